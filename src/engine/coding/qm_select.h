#ifndef LUMORA_ENGINE_CODING_QM_SELECT_H
#define LUMORA_ENGINE_CODING_QM_SELECT_H

#include <cstdint>

#include "engine/coding/content_metrics.h"

namespace vxe_engine {

// Image types by pixel count: 0 (up to 160x120 class) .. 8 (1080p class).
constexpr int kVcmImageTypes = 9;
uint8_t VcmImageType(uint32_t uiWidth, uint32_t uiHeight);
// Maximum useful rate (kbit/s) of an image type, normal and complement-video.
uint32_t VcmMaxRateOfType(uint8_t ucType);
uint32_t VcmComplementMaxRateOfType(uint8_t ucType);
// Correction of the type's rate for a size that is not the type's reference size.
float VcmSizeRatio(uint32_t uiWidth, uint32_t uiHeight);
// truncated ratio x maximum rate of the size's type.
uint32_t VcmMaxRateOfSize(uint32_t uiWidth, uint32_t uiHeight);

// A resolution and frame-rate decision.
struct VCMResolutionScale {
  uint16_t appliedResizeTimes = 1;  // width divisor
  uint16_t resizeTimes = 1;         // height divisor (and width, unless told apart)
  uint16_t frameRate = 1;
  uint32_t bUsing360p = 0;     // fixed-size mode: 480x352 or 320x240
  uint32_t bChangeTo240P = 0;  // in fixed-size mode: 320x240
};

// Size divisor and frame rate from the rate environment gathered between decisions.
// Not locked: media optimisation calls it under its own lock.
class VCMQmResolution : public VCMQmMethod {
 public:
  VCMQmResolution();
  int Initialize(float fBitRate, float fUserFrameRate, uint32_t uiWidth, uint32_t uiHeight,
                 uint32_t uiEffectPriority, uint32_t uiUsing360p);
  void UpdateEnvionment(float fTargetBitRate, float fSentBitRate, float fIncomingFrameRate,
                        uint8_t ucFractionLost, uint32_t uiCpuLoad);
  void UpdateEncodedSize(int64_t llBytes);
  // 0 with *ppOut set; -7 before Initialize; -20 without a decision.
  int SelectResolution(VCMResolutionScale **ppOut);
  uint32_t checkRateOnceMore(uint32_t uiRate) const;
  uint8_t getNewImageType() const;
  uint8_t GetInitialImageType() const;
  void CleanEnvionment();
  void Reset();
  void EnableARSCtrlFrameSize(int iOn);
  void EnableARSCtrlFrameRate(int iOn);
  void EnableComplementVideoARS(int iOn);
  void SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin);
  // Caps a rate at the maximum of the working size; while the instant CPU load is above the
  // threshold a rate beyond the maximum gets 0.8 x the maximum instead.
  uint32_t CheckInRate(uint32_t uiRate) const;
  // Moves the CPU red-line frame rate by the average CPU load: down by 1 (2 when the last
  // average was above the threshold too) and not below 1 while the load is above the
  // threshold; otherwise, while it is below the decided frame rate, up by 1 (2 when the last
  // average was below the threshold) every second call, at most the user's maximum (the
  // configured frame rate without frame-rate control). A load outside 1..100 changes nothing.
  void AdjustCpuloadRedline();
  uint32_t RedLineFps() const { return _redLineFps; }
  // True when one value is more than twice the other.
  static bool checkDiff(float fA, float fB);
  // The motion and spatial levels of the content buffer (the spatial one for the native size).
  void ComputeContentReduct();
  // Hooks of the decision without rules of their own: 0, and nothing.
  int DecisionByCodecStatus() const { return 0; }
  void CheckCPULoad() {}
  // Copies the decision into the last-decision fields: rate share, frame rate, size factor and
  // the CPU figures.
  void RecordHistory();
  // Size divisors from the spatial errors of the content buffer: both 2 when 0.6 x the rate is
  // above the target; unchanged for wide content whose horizontal error is the lowest; both 2
  // when the horizontal error is about the largest; the height alone halved when the vertical
  // error is clearly the lowest; otherwise unchanged.
  void SelectSpatialDirectionMode(float fRate);
  // truncated size ratio x maximum rate of the image type.
  uint32_t GetMaxbitrateForCurImageType(uint8_t ucType) const;
  float LastTargetRatePercent() const { return _lastTargetRatePercent; }
  uint32_t LastAvgCpuLoad() const { return _lastAvgCpuLoad; }
  uint32_t LastFirstHistoryFps() const { return _lastFirstHistoryFps; }
  uint16_t LastFrameRateSet() const { return _lastFrameRateSet; }
  uint16_t LastResizeFactor() const { return _lastResizeFactor; }
  static void SetCpuThreshold(uint32_t uiThreshold);
  static uint32_t GetCpuThreshold();
  float GetPerFrameBandwidth() const { return _perFrameBandwidth; }
  uint32_t GetQMBChangeTo240P() const { return _qm.bChangeTo240P; }
  bool Initialized() const { return _initialized != 0; }

  // The steps of a decision, reachable for the decision tables.
  void ChooseResolution(int64_t llNowMs);
  void ChooseFramerate();
  void checkDecision();
  const VCMResolutionScale &Decision() const { return _qm; }
  VCMResolutionScale &MutableDecision() { return _qm; }
  void SetAverageTargetRate(float fAvg, float fPercent) {
    _avgTargetRate = fAvg;
    _targetRatePercent = fPercent;
  }
  void SetCpuLoads(uint32_t uiInstant, uint32_t uiAverage) {
    _instantCpuLoad = uiInstant;
    _avgCpuLoad = uiAverage;
  }
  void SetLastDecision(uint16_t usResize, uint16_t usFrameRate) {
    _lastResizeFactor = usResize;
    _lastFrameRateSet = usFrameRate;
  }

 private:
  uint8_t UpdateBitrateRation(uint32_t uiWidth, uint32_t uiHeight);
  bool canDownsizeResolution(uint8_t ucType, float fAvg) const;
  bool canBackToResolution(uint8_t ucType, float fAvg) const;
  void ComputeCodecStatusPara();
  // Average of the non-zero CPU entries among the history entries filled since the last clean.
  void UpdateCPULoad();

  uint32_t _nativeWidth = 0, _nativeHeight = 0, _width = 0, _height = 0;
  float _MaxBitrateRatio = 1.0f;
  float _aspectRatio = 0.0f;
  uint8_t _imageType = 0;
  uint16_t _maxRateForCurrentSTmax = 0;
  uint32_t _usrMaxFrameRate = 30, _usrMinFrameRate = 1;
  uint32_t _effectPriority = 0;
  uint32_t _initialized = 0;

  float _targetBitRate = 0, _userFrameRate = 0, _incomingFrameRate = 0;
  float _perFrameBandwidthAvg = 0, _bufferLevel = 0, _perFrameBandwidth = 0;
  float _sumTargetRate = 0, _sumIncomingFrameRate = 0, _sumRateMisMatch = 0;
  float _sumRateMisMatchSgn = 0, _sumPacketLoss = 0;
  int64_t _sumEncodedBytes = 0;
  uint32_t _frameCnt = 0, _updateRateCnt = 0, _lowBufferCnt = 0;
  uint32_t _enableFrameSize = 0, _enableFrameRate = 0, _enableComplementVideo = 0;
  VCMResolutionScale _qm;
  float _targetRatePercent = 0;
  float _lastTargetRatePercent = 0;
  float _contentFactor = 1.0f;
  float _lastContentFactor = 1.0f;
  uint16_t _lastFrameRateSet = 0, _lastResizeFactor = 1;
  uint32_t _instantCpuLoad = 90;
  struct CpuSample {
    uint16_t cpuLoad;
    uint16_t frameRate;
  } _cpuHistory[20] = {};
  uint32_t _avgCpuLoad = 0;
  uint32_t _firstHistoryFps = 0;  // frame rate of the first history entry
  uint32_t _lastAvgCpuLoad = 0;
  uint32_t _lastFirstHistoryFps = 0;
  uint32_t _redLineFps = 0;  // the configured frame rate from Initialize on
  uint32_t _redLineCheckFlag = 0;
  uint32_t _exceedTimes = 0;
  float _avgTargetRate = 0;
  uint32_t _followNewRate = 1;
  float ratioBufferLow = 0, rateMisMatch = 0, _avgMMSgn = 0;
  int64_t _last240PChangeTime;
  uint32_t _goodTargetRateMark = 0;
  int64_t _toGoodTargetRateTime = 0;
};

// A list of at most seven sizes with frame-rate ranges.
struct VCMResolutionScope {
  uint16_t widthList[7];
  uint16_t heigthList[7];
  uint16_t minFrameRate[7];
  uint16_t maxFrameRate[7];
  uint8_t listSize;
  uint8_t spare;
};

// Walks a configured size list one step at a time by the frame rate each size could carry.
class VCMQmResolutionNew {
 public:
  void SetScope(const VCMResolutionScope &stScope);
  void SetResolution(uint16_t usWidth, uint16_t usHeight);
  void SelectResolution(uint16_t usBitRate, uint16_t &usWidth, uint16_t &usHeight,
                        uint8_t &ucFrameRate);
  static uint32_t CalSuitableFrameRate(uint32_t uiWidth, uint32_t uiHeight, float fRate);
  uint8_t CurrentEntry() const { return _curListNO; }

 private:
  void InitCurListNO();
  VCMResolutionScope _scope = {};
  uint8_t _curListNO = 0;
  uint8_t _upSwitchCount = 0;
  uint16_t _heigth = 0, _width = 0;
  uint16_t _lastWidth = 0, _lastHeight = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_QM_SELECT_H
