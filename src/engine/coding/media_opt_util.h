#ifndef LUMORA_ENGINE_CODING_MEDIA_OPT_UTIL_H
#define LUMORA_ENGINE_CODING_MEDIA_OPT_UTIL_H

// Loss-protection methods: retransmission, table-driven check packets and their hybrid, plus the
// intra-refresh methods. Losses are /255 bytes, protection factors are check packets per media
// packet x 255, rates are kbit/s. No locks: media optimisation calls them under its own lock.

#include <cstdint>

#include "engine/coding/content_metrics.h"
#include "engine/coding/video_coding_defines.h"

namespace vxe_engine {

// Protection method kinds; the intra methods carry kinds from 3 on and never take part in
// selection.
enum VCMProtectionMethodEnum : uint32_t {
  kNACK = 0,
  kFEC = 1,
  kNackFec = 2,
  kIntraRequest = 3,
  kPeriodicIntra = 4,
  kMbIntraRefresh = 5
};

// Check-packet codes.
enum VCMFecTypes : uint32_t { kXorFec = 0, kRsFec = 1, kStndFec = 2 };

// Applies protection decisions to the RTP sender.
class VCMProtectionCallback {
 public:
  virtual ~VCMProtectionCallback() = default;
  virtual int ProtectionRequest(uint8_t ucDelta, uint8_t ucNrd, uint8_t ucKey, int iNack) = 0;
  virtual int SetTargetMtu(uint16_t usMtu) = 0;
  virtual int SetTargetMediaNum(uint8_t ucMedia, uint8_t ucMediaNrd, uint8_t ucMediaKey) = 0;
  virtual int SetTargetMultiFrameNum(uint8_t ucFrames) = 0;
  virtual int SetFecDecisionCause(uint8_t ucLoss, uint8_t ucContinue) = 0;
};

// Every figure one protection decision works from.
struct VCMProtectionParameters {
  uint32_t rtt = 0;
  float lossPr = 0.0f;
  float bitRate = 0.0f;
  float packetsPerFrame = 0.0f;
  float packetsPerFrameKey = 0.0f;
  float frameRate = 0.0f;
  float keyFrameSize = 0.0f;
  uint8_t fecRateDelta = 0;
  uint8_t fecRateKey = 0;
  float residualPacketLoss = 0.0f;
  uint32_t fecType = 0;
  uint32_t enableMultiframe = 0;
  uint16_t codecWidth = 0, codecHeight = 0;
  uint8_t continueLossNum = 0;
  uint8_t continuePacketLossMaxIn2Frame = 0;
  uint8_t continuePacketLossMaxIn3Frame = 0;
  uint32_t enableLayer = 0;
  uint8_t referenceLayerNum = 0;
  float lenRatio = 1.0f;
};

// The protection-side quality helper each method owns: it reads the content levels of its
// content buffer, remembers the figures of the last factor decision and leaves the factor as it
// is.
class VCMQmRobustness : public VCMQmMethod {
 public:
  uint8_t AdjustFecFactor(uint8_t ucCodeRateDelta, float fTotalRate, float fFrameRate,
                          uint32_t uiRtt, uint8_t ucPacketLoss);
  int SetUepProtection(uint8_t ucCodeRate, float fLoss, uint8_t ucPacketLoss, int iFrameType);
  void Reset();

 private:
  float _prevTotalRate = 0.0f;
  uint32_t _prevRttTime = 0;
  uint8_t _prevPacketLoss = 0;
  uint8_t _prevCodeRateDelta = 0;
};

class VCMProtectionMethod {
 public:
  VCMProtectionMethod(VCMProtectionMethodEnum eKind, uint32_t uiId);
  virtual ~VCMProtectionMethod();
  VCMProtectionMethod(const VCMProtectionMethod &) = delete;
  VCMProtectionMethod &operator=(const VCMProtectionMethod &) = delete;

  // 1: decision made; 0: this method refuses the conditions.
  virtual int UpdateParameters(const VCMProtectionParameters *pParams) = 0;
  // lossRate in percent; frameSize in kbit per frame.
  virtual int SetIniteLossRate(uint32_t uiFecMethod, float fLossRate, uint16_t usFrameSize);
  virtual float RequiredBitRate() { return _efficiency; }
  virtual uint8_t RequiredPacketLossER() { return _lossER; }
  virtual uint8_t RequiredProtectionFactorK() { return _protectionFactorK; }
  virtual uint8_t RequiredProtectionFactorD() { return _protectionFactorD; }
  virtual uint8_t RequiredProtectionFactorNRD() { return _protectionFactorNRD; }
  virtual uint16_t GetMaxPayLoadSize() { return _maxPayloadSize; }
  virtual uint8_t GetTagetMediaNum() { return _targetMediaNum; }
  virtual uint8_t GetTagetMediaNumNRD() { return _targetMediaNumNRD; }
  virtual uint8_t GetTagetMediaNumKeyFrm() { return _targetMediaNumKey; }
  virtual uint8_t GetTagetMultiFrameNum() { return _targetMultiFrameNum; }
  virtual uint8_t GetFilterLoss() { return _filterLoss; }
  virtual uint8_t GetMaxContinueNum() { return _maxContinueNum; }
  virtual int RegisterEncoderSettingCallback(VCMEncoderSettingCallback *pCallback);
  // Switches the encoder's low-rate strategy before each update; 0 without a callback.
  virtual int PreparingForUpdateParameters(const VCMProtectionParameters *pParams);

  // 1 for 300..1500 bytes, else 0 with the size unchanged.
  int SetMaxPayLoadSize(int iSize);
  // True when pOther is NULL or scores higher.
  bool BetterThan(const VCMProtectionMethod *pOther) const;
  // Hands one frame's content measures to the robustness helper; null does nothing.
  void UpdateContentMetrics(const VideoContentMetrics *pMetrics);
  const VCMQmRobustness &Robustness() const { return *_qmRobustness; }
  VCMProtectionMethodEnum Type() const { return _type; }
  float Score() const { return _score; }

 protected:
  uint8_t _targetMediaNum = 0;
  uint8_t _targetMediaNumNRD = 0;
  uint8_t _targetMediaNumKey = 0;
  uint8_t _targetMultiFrameNum = 1;
  uint8_t _filterLoss = 0;
  uint8_t _maxContinueNum = 4;
  VCMEncoderSettingCallback *_encoderSettingCallback = nullptr;
  uint8_t _lossER = 0;
  uint8_t _protectionFactorK = 0;
  uint8_t _protectionFactorD = 0;
  uint8_t _protectionFactorNRD = 0;
  float _residualPacketLoss = 0.0f;
  float _scaleProtKey = 2.0f;
  uint16_t _maxPayloadSize = 1440;
  VCMQmRobustness *_qmRobustness;
  uint32_t _useUepProtectionK = 0;
  uint32_t _useUepProtectionD = 1;
  uint32_t _bPeriodKeyFrame = 0;
  float _efficiency = 0.0f;
  float _score = 0.0f;
  VCMProtectionMethodEnum _type;
  uint32_t _id;
};

class VCMNackMethod : public VCMProtectionMethod {
 public:
  VCMNackMethod(uint16_t usRttLimitMs, uint32_t uiId)
      : VCMProtectionMethod(kNACK, uiId), _NACK_MAX_RTT(usRttLimitMs), _id(uiId) {}
  int UpdateParameters(const VCMProtectionParameters *pParams) override;
  bool EffectivePacketLoss(uint8_t ucLoss, uint16_t usRtt);
  uint16_t MaxRttNack() const { return _NACK_MAX_RTT; }

 private:
  uint16_t _NACK_MAX_RTT;
  uint32_t _id;
};

class VCMFecMethod : public VCMProtectionMethod {
 public:
  explicit VCMFecMethod(uint32_t uiId) : VCMProtectionMethod(kFEC, uiId), _id(uiId) {}
  int UpdateParameters(const VCMProtectionParameters *pParams) override;
  int SetIniteLossRate(uint32_t uiFecMethod, float fLossRate, uint16_t usFrameSize) override;

  void CheckFramesize(VCMFecTypes eCode, uint16_t &usFrameSize);
  uint8_t GetTargetPacketNum(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                             uint8_t ucLoss);
  uint8_t GetProtectionFactor(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                              uint8_t ucLoss);
  uint8_t GetResidulPktLoss(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                            uint8_t ucLoss);
  uint8_t GetMultiFrameNum(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize,
                           uint8_t ucLoss);
  // Factors from the code-rate table (the hybrid method's source).
  bool ProtectionFactor(const VCMProtectionParameters *pParams);
  bool EffectivePacketLoss(const VCMProtectionParameters *pParams);
  // A share of the whole rate turned into a share of the media rate.
  uint8_t ConvertFECRate(uint8_t ucRate) const;
  uint8_t BoostCodeRateKey(uint8_t ucPacketFrameDelta, uint8_t ucPacketFrameKey) const;
  float ResidualPacketLoss() const { return _residualPacketLoss; }
  uint8_t MaxMultiframeNum() const { return _maxMultiframeNum; }
  uint32_t MultiframeOn() const { return _enableMultiframe; }

 private:
  friend class VCMNackFecMethod;
  // Points at the table entry for the lookup, or NULL after a traced refusal.
  const uint8_t *Entry(VCMFecTypes eCode, uint8_t ucContinue, uint16_t usFrameSize, uint8_t ucLoss);

  uint32_t _id;
  uint32_t _fecType = 0;
  uint32_t _enableMultiframe = 1;
  uint8_t _maxMultiframeNum = 3;
};

class VCMNackFecMethod : public VCMProtectionMethod {
 public:
  explicit VCMNackFecMethod(uint32_t uiId) : VCMProtectionMethod(kNackFec, uiId), _id(uiId) {}
  int UpdateParameters(const VCMProtectionParameters *pParams) override;
  bool ProtectionFactor(const VCMProtectionParameters *) { return true; }
  bool EffectivePacketLoss(const VCMProtectionParameters *) { return true; }

 private:
  uint32_t _id;
};

class VCMIntraReqMethod : public VCMProtectionMethod {
 public:
  VCMIntraReqMethod(uint32_t uiMaxRtt, uint32_t uiId)
      : VCMProtectionMethod(kIntraRequest, uiId), _IREQ_MAX_RTT(uiMaxRtt), _id(uiId) {}
  int UpdateParameters(const VCMProtectionParameters *pParams) override;

 private:
  uint32_t _IREQ_MAX_RTT;
  uint32_t _id;
};

class VCMPeriodicIntraMethod : public VCMProtectionMethod {
 public:
  explicit VCMPeriodicIntraMethod(uint32_t uiId) : VCMProtectionMethod(kPeriodicIntra, uiId) {}
  int UpdateParameters(const VCMProtectionParameters *pParams) override;
};

class VCMMbIntraRefreshMethod : public VCMProtectionMethod {
 public:
  VCMMbIntraRefreshMethod(uint32_t uiMinRate, uint32_t uiId)
      : VCMProtectionMethod(kMbIntraRefresh, uiId), _MBREF_MIN_BITRATE(uiMinRate), _id(uiId) {}
  int UpdateParameters(const VCMProtectionParameters *pParams) override;
  float RequiredBitRate() override { return 0.0f; }

 private:
  uint32_t _MBREF_MIN_BITRATE;
  uint32_t _id;
};

// Per-second loss maxima, newest first, for the loss the check-packet method plans with.
class VCMLossHistory {
 public:
  static constexpr int kSize = 30;
  void Reset();
  void Update(uint8_t ucLoss, int64_t llNowMs);
  uint8_t MaxFilteredLossPr(int64_t llNowMs) const;
  uint8_t AverageFilteredLossPr(int64_t llNowMs, int iWindowMs) const;

 private:
  struct Sample {
    uint8_t loss;
    int64_t timeMs;
  };
  Sample _history[kSize] = {};
  uint8_t _shortMaxLoss = 0;
};

// Table access for tests and tools.
namespace fec_tables {
// Code-rate table entry for rate row 0..49 and loss 0..128.
uint8_t CodeRate(int iRow, int iLoss);
// Round-trip scaling (x 1/4096) for 0..99 ms.
uint16_t RttScale(int iRttMs);
}  // namespace fec_tables

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_MEDIA_OPT_UTIL_H
