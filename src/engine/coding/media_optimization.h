#ifndef LUMORA_ENGINE_CODING_MEDIA_OPTIMIZATION_H
#define LUMORA_ENGINE_CODING_MEDIA_OPTIMIZATION_H

#include <cstdint>

#include "engine/coding/frame_dropper.h"
#include "engine/coding/media_opt_util.h"
#include "engine/coding/qm_select.h"
#include "engine/coding/video_codec_types.h"
#include "engine/coding/video_coding_defines.h"

namespace vxe_engine {

class CriticalSectionWrapper;

// Loss filtering, the protection methods and their selection, and the protection rate drawn
// from the initial protection factors. Not locked: media optimisation calls it under its own
// lock. Every object holds its own loss-hold counter, so channels do not disturb each other's
// held loss.
class VCMLossProtectionLogic {
 public:
  explicit VCMLossProtectionLogic(int iId = 0);
  ~VCMLossProtectionLogic();
  VCMLossProtectionLogic(const VCMLossProtectionLogic &) = delete;
  VCMLossProtectionLogic &operator=(const VCMLossProtectionLogic &) = delete;
  // Deletes every method and clears the selection.
  void Reset(int64_t llNowMs);
  void UpdateBitRate(float fKbps) { _bitRate = fKbps; }
  void UpdateRtt(uint32_t uiRtt) { _rtt = uiRtt; }
  void UpdateFrameRate(float fRate) { _frameRate = fRate; }
  void UpdateFrameSize(uint16_t usWidth, uint16_t usHeight);
  void UpdateFecType(uint32_t uiCode) { _fecType = uiCode; }
  void EnableMultiframeSEC(uint32_t uiOn) { _multiframe = uiOn; }
  void UpdateLossPr(uint8_t ucLoss, int64_t llNowMs);
  void UpdatePacketsPerFrame(float fPackets, int64_t llNowMs);
  void UpdatePacketsPerFrameKey(float fPackets, int64_t llNowMs);
  void UpdateKeyFrameSize(float fKbit) { _keyFrameSize = fKbit; }
  void UpdateResidualPacketLoss(float fLoss) { _residualPacketLoss = fLoss; }
  void UpdateFilteredLossPr(uint8_t ucLoss) { _lossPr = ucLoss / 255.0f; }
  // Filtered loss (/255): the recent per-second maximum while check packets are selected.
  uint8_t FilteredLoss(int64_t llNowMs) const;
  uint8_t MaxFilteredLossPr(int64_t llNowMs) const {
    return _lossHistory.MaxFilteredLossPr(llNowMs);
  }
  uint8_t AverageFilteredLossPr(int64_t llNowMs, int iWindowMs) const {
    return _lossHistory.AverageFilteredLossPr(llNowMs, iWindowMs);
  }
  // Follows a rising loss at once, a falling one only after 20 update seconds and then by 5 %
  // per second. Returns the loss handed to the protection decision (twice the held loss).
  float UpdateCurrentParameter(int64_t llNowMs);
  void SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd);
  uint8_t InitDeltaFactor() const { return _fecRateDelta; }
  uint8_t InitKeyFactor() const { return _fecRateKey; }
  uint8_t InitNrdFactor() const { return _fecRateNrd; }
  // Protection rate (kbit/s) the initial delta factor costs at the current bit rate.
  uint32_t GetRedundantBitrateByinitFecrate() const;
  void SetContinueLossNums(uint8_t uc1, uint8_t uc2, uint8_t uc3);
  uint8_t ContinueLossNum(int iFrames) const {
    return _continueLoss[iFrames < 1 ? 0 : (iFrames > 3 ? 2 : iFrames - 1)];
  }
  void EnableMultilayerReference(int iOn) { _enableLayer = iOn != 0 ? 1 : 0; }
  void SetReferenceLayerNum(uint8_t ucNum) { _referenceLayerNum = ucNum; }
  void SetFrameLengthRatio(float fRatio) { _lenRatio = fRatio; }
  bool HasMethod(VCMProtectionMethodEnum eKind) const { return Find(eKind) != nullptr; }
  // 1: the method joins the list and the list owns it; 0: refused (NULL, or its kind is held
  // already), and it stays with the caller.
  int AddMethod(VCMProtectionMethod *pMethod);
  // 1: the method of that kind was deleted; 0: there was none.
  int RemoveMethod(VCMProtectionMethodEnum eKind);
  VCMProtectionMethod *FindMethod(VCMProtectionMethodEnum eKind) const;
  VCMProtectionMethod *SelectedMethod() const { return _selectedMethod; }
  // The largest rate any held method costs, kbit/s.
  float HighestOverhead() const;
  // Rebuilds the parameter block and lets every method decide; the argument is unused.
  int UpdateMethod(int64_t llNowMs, VCMProtectionMethod *pUnused = nullptr);
  // A configured loss (percent) for the initial factors; acts only when pMethod is NULL.
  int SetIniteLossRate(uint32_t uiFecMethod, float fLossRatePercent, uint16_t usFrameSize,
                       VCMProtectionMethod *pMethod = nullptr);
  void ClearLossProtections();
  const VCMProtectionParameters &CurrentParameters() const { return _currentParameters; }
  float HeldLoss() const { return _fLastlossPr; }

 private:
  static constexpr int kMaxMethods = 6;
  VCMProtectionMethod *Find(VCMProtectionMethodEnum eKind) const;
  const int _id;
  VCMProtectionMethod *_selectedMethod = nullptr;
  VCMProtectionMethod *_methodList[kMaxMethods] = {};
  int _methodCount = 0;
  VCMProtectionParameters _currentParameters;
  VCMLossHistory _lossHistory;
  float _keyFrameSize = 0.0f;
  float _residualPacketLoss = 0.0f;
  uint32_t _rtt = 0;
  int64_t _lastParamTime = 0;
  float _fLastlossPr = 0.0f;
  float _lossPr = 0.0f;
  float _bitRate = 0.0f;
  float _frameRate = 0.0f;
  uint8_t _fecRateKey = 0, _fecRateDelta = 0, _fecRateNrd = 0;
  int64_t _lastLossTime = 0, _lastPacketTime = 0, _lastPacketKeyTime = 0;
  VCMExpFilter _lossFilter{0.9999f};
  VCMExpFilter _packetsPerFrame{0.9999f};
  VCMExpFilter _packetsPerFrameKey{0.9999f};
  uint32_t _fecType = 0;
  uint32_t _multiframe = 0;
  uint16_t _codecWidth = 0, _codecHeight = 0;
  uint8_t _continueLoss[3] = {3, 3, 3};
  uint32_t _enableLayer = 0;
  uint8_t _referenceLayerNum = 0;
  float _lenRatio = 1.0f;
  int32_t _holdCounter = 0;
};

// The rate brain of one coding module: splits the network rate between the encoder and
// protection, measures input and output, decides resolution and frame rate, drops frames.
// Threads: every call takes the object's own lock; the callbacks (protection, QM settings,
// encoder settings) are called after it is released.
class VCMMediaOptimization : public VCMMediaOptimizationInterface {
 public:
  using ClockFn = int64_t (*)();
  explicit VCMMediaOptimization(int iId = 0, ClockFn pfnClock = nullptr);
  ~VCMMediaOptimization() override;
  VCMMediaOptimization(const VCMMediaOptimization &) = delete;
  VCMMediaOptimization &operator=(const VCMMediaOptimization &) = delete;

  void Reset() override;
  void SetEncodingData(VideoCodecType eType, uint32_t uiMaxBitrate, uint32_t uiMaxFramerate,
                       uint32_t uiStartBitrate, uint32_t uiWidth, uint32_t uiHeight,
                       uint32_t uiEffectPriority, uint32_t uiUsing360p) override;
  // -4 when the resolution selector refuses the size or frame rate (the rest is kept).
  int LastEncodingDataResult();
  void SetMtu(uint32_t uiMtu) override;
  void UpdateIncomingFrameRate() override;
  uint32_t InputFrameRate() override;
  int DropFrame() override;
  void SetDropFrameNew(int iDrop) override;
  void SetEncDropFrame(int iDrop) override;
  void UpdateWithEncodedData(uint32_t uiLength, FrameType eType) override;
  void SentRates(float *pfBitRateKbit, float *pfFrameRate) override;
  int SentRatesOfStatus(int iStatus, float *pfBitRateKbit, float *pfFrameRate,
                        uint32_t *puiIntervalMs) override;
  // fps = frames x 1000 / interval, kbit/s = bytes x 8 / interval, truncated and held at the
  // top of their 8 and 16 bits; -1 (traced) for an interval of 0.
  int GetEncodingFpsAndRate(uint32_t uiIntervalMs, uint8_t &rucFps, uint16_t &rusKbps) override;
  uint32_t GetCpuPayload() override;
  void CodedSize(uint32_t *puiWidth, uint32_t *puiHeight) override;
  void SentFrameCount(VCMFrameCount &stCount) override;
  uint32_t SetTargetRates(uint32_t uiBandwidth, uint8_t *pucLossRate, uint16_t usContLoss,
                          uint16_t usIn2, uint16_t usIn3, uint32_t uiRtt) override;
  uint32_t SetTargetRatesNew(uint32_t uiBandwidth, uint8_t *pucLossRate, uint16_t usContLoss,
                             uint16_t usIn2, uint16_t usIn3, uint32_t uiRtt) override;
  uint32_t TargetFrameRate() override;
  uint32_t ConfiguredFrameRate() override;
  int SetSessionStarting(int iStarting) override;
  void RegisterProtectionCallback(VCMProtectionCallback *pProtection,
                                  VCMEncoderSettingCallback *pSettings) override;
  void RegisterVideoQMCallback(VCMQMSettingsCallback *pCallback) override;

  void EnableNack(int iOn) override { SwitchMethod(kNACK, iOn); }
  void EnableFEC(int iOn) override { SwitchMethod(kFEC, iOn); }
  void EnableNackFEC(int iOn) override { SwitchMethod(kNackFec, iOn); }
  void SetFecCode(uint32_t uiCode) override;
  void EnableMultiframeSEC(uint32_t uiOn) override;
  int SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) override;
  void EnableARSCtrlFec(int iOn) override;
  void EnableProtectionType(int iOn) override;
  void EnableARSCtrlBitRate(int iOn) override;
  void EnableARSCtrlFrameSize(int iOn) override;
  void EnableARSCtrlFrameRate(int iOn) override;
  void EnableComplementVideoARS(int iOn) override;
  void SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin) override;
  void UpdateEncodeStatus() override;
  int CheckEncoderParasOnlyByCpuLoading(uint8_t *pucLoss, uint32_t *puiBitRate) override;
  bool IsCPUChangedFps() override;
  bool IsQMDecitionMaxInternalTimeup() override;
  float GetPerFrameBitrate() override;

  // A configured loss (percent) for the initial factors of the held methods; the selected
  // method's factors go to the protection callback. 0.
  int SetCodecFECLossRate(uint32_t uiFecMethod, float fLossRate, uint16_t usFrameSize) override;
  void EnableFrameDropper(int iOn) override;
  void SetSkipFrameFlag(char cFlag) override;
  bool IsNackEnabled();
  bool IsFecEnabled();
  bool IsNackFecEnabled();
  uint32_t FecBitRate();
  uint8_t FilteredLoss();
  // The size and frame rate of the last applied decision.
  void AppliedSettings(uint32_t *puiFrameRate, uint32_t *puiWidth, uint32_t *puiHeight);

 private:
  struct PendingQm {
    bool bValid = false;
    uint32_t uiFrameRate = 0;
    uint16_t usResizeTimes = 1;
    uint32_t bUsing360p = 0, bChangeTo240P = 0;
  };
  // A method's decision as handed to the protection callback, after the lock.
  struct PendingProtection {
    bool bValid = false;
    VCMProtectionCallback *pCallback = nullptr;
    uint8_t ucKey = 0, ucDelta = 0, ucNrd = 0;
    uint16_t usMtu = 0;
    uint8_t ucMedia = 0, ucMediaNrd = 0, ucMediaKey = 0;
    uint8_t ucFilterLoss = 0, ucMaxContinue = 0, ucMultiFrame = 0;
    int iNack = 0;
  };
  PendingProtection TakeMethodDecision(VCMProtectionMethod *pMethod, bool bFrameSizeList = false);
  static void ApplyPendingProtection(const PendingProtection &stIn);
  void SwitchMethod(VCMProtectionMethodEnum eKind, int iOn);
  int64_t Now() const { return m_pfnClock(); }
  float ProcessIncomingFrameRate(int64_t llNowMs, bool bUpdateStats);
  void UpdateBitRateEstimate(int64_t llBytes, int64_t llNowMs);
  float SentFrameRateLocked();
  // The statistic of a status (0 current, 1 average, 2 minimum, 3 maximum).
  float SentFrameRate(int iStatus);
  float SentBitRate(uint32_t &ruiIntervalMs, int iStatus);
  uint8_t GetContinuelossNum(uint16_t usInput);
  float GetFrameLengthRatio() const;
  void DecideEncoderParameters(int64_t llNowMs);
  void SelectQuality(int64_t llNowMs);
  // The QM settings callback is reached through the pending decision, after the lock.
  void ApplyPendingQm(const PendingQm &stPending);
  PendingQm TakePendingQm();

  const int m_iId;
  ClockFn m_pfnClock;
  CriticalSectionWrapper *m_pLock;
  // Everything below is guarded by m_pLock.
  uint32_t _effectPriority = 0;
  uint32_t _maxBitRate = 0;
  VideoCodecType _sendCodecType = kVideoCodecUnknown;
  uint16_t _codecWidth = 0, _codecHeight = 0;
  float _userFrameRate = 0.0f;
  VCMFrameDropper _frameDropper;
  VCMLossProtectionLogic _lossProtLogic;
  uint32_t _fecBitRate = 0;
  uint8_t _fractionLost = 0;
  uint32_t _mtu = 1440;
  uint32_t _prevTargetBitRate = 0;
  uint32_t _targetBitRate = 100;
  uint32_t _netBitRate = 0;
  float _incomingFrameRate = 0.0f;
  static constexpr int kFrameTimes = 90;
  int64_t _incomingFrameTimes[kFrameTimes];
  uint32_t _enableQm = 1;
  uint32_t _forceSelectQuality = 1;
  VCMProtectionCallback *_videoProtectionCallback = nullptr;
  VCMQMSettingsCallback *_videoQMSettingsCallback = nullptr;
  VCMEncoderSettingCallback *_encoderSettingCallback = nullptr;
  static constexpr int kSamples = 60;
  struct Sample {
    int64_t llBytes;
    int64_t llTimeMs;
  } _encodedFrameSamples[kSamples];
  float _sentBitRate = 0.0f;
  float _sentMin = 0.0f, _sentMax = 0.0f, _sentAvg = 0.0f;
  int64_t _sentSum = 0, _sentCount = 0;
  float _inMin = -1.0f, _inMax = -1.0f, _inAvg = -1.0f;
  int64_t _inSum = 0, _inCount = 0;
  VCMFrameCount _sentFrameCount = {0, 0};
  VCMContentMetricsProcessing _content;
  VCMQmResolution _qmResolution;
  int64_t _lastQMUpdateTime = 0, _lastChangeTime = 0, _lastDecisionTime = 0;
  uint32_t _arsCtrlFec = 0;
  uint32_t _enableProtectionType = 0;
  uint32_t _arsCtrlBitRate = 1;
  uint8_t _lastResizeTimes = 0;
  uint8_t _LastFps = 0;
  uint32_t _lastTargetBitRate = 0;
  uint32_t _lastTo320x240 = 0;
  uint8_t _filteredLoss = 0;
  int32_t _refFrameLengths[10];
  int _refIndex = 0;
  int32_t _nrdFrameLengths[10];
  int _nrdIndex = 0;
  uint32_t _innerFecType = 0;
  uint32_t _bEnableMultiframeSEC = 1;
  uint32_t _fpsChanged = 0;
  uint32_t _cpuChangedFps = 0;
  uint32_t _bStarting = 0;
  float _encodedFrames = 0.0f, _encodedBytes = 0.0f;
  int64_t _statsStartTime = 0;
  uint32_t _dropFrameNew = 0;
  uint32_t _encDropFrame = 0;
  char _skipFrameFlag = 0;
  uint32_t _appliedWidth = 0, _appliedHeight = 0;
  int _encodingDataResult = 0;
  PendingQm _pendingQm;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_MEDIA_OPTIMIZATION_H
