// Render timing on the receive side: the decode-time filter, the extrapolator that maps RTP
// time stamps to local time, and the timing that combines them into render times and delays.
#ifndef LUMORA_ENGINE_CODING_TIMING_H
#define LUMORA_ENGINE_CODING_TIMING_H

#include <cstdint>

#include "engine/coding/receive_clock.h"
#include "engine/coding/video_codec_types.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

class VCMCodecTimer {
 public:
  VCMCodecTimer() { Reset(); }
  virtual ~VCMCodecTimer() = default;
  void Reset();
  int32_t StopTimer(int64_t llStartTimeMs, int64_t llNowMs);
  void MaxFilter(int32_t iDecodeTimeMs, int64_t llNowMs);
  int32_t RequiredDecodeTimeMs(FrameType) const { return _maxDecodeMs; }

 private:
  struct MaxEntry {
    int32_t maxMs;
    int64_t timeMs;
  };
  void UpdateMaxHistory(int32_t iDecodeTimeMs, int64_t llNowMs);
  void ProcessHistory(int64_t llNowMs);

  int32_t _maxDecodeMs = 0;
  int32_t _skipFirst = 1;
  int32_t _windowMax = 0;
  MaxEntry _maxHistory[3];
};

class VCMTimestampExtrapolator {
 public:
  VCMTimestampExtrapolator(int iVcmId = 0, int iId = 0);
  ~VCMTimestampExtrapolator();
  VCMTimestampExtrapolator(const VCMTimestampExtrapolator &) = delete;
  VCMTimestampExtrapolator &operator=(const VCMTimestampExtrapolator &) = delete;
  void Reset(int64_t llNowMs = -1);
  void Update(int64_t llTMs, uint32_t uiTs90khz, int iTrace = 1);
  uint32_t ExtrapolateTimestamp(int64_t llTMs) const;
  int64_t ExtrapolateLocalTime(uint32_t uiTs90khz, int64_t llReferenceMs);
  int CheckJudgeCorrect(uint32_t uiTs90khz, int64_t llNowMs);
  // The clock a reset to "now" reads.
  void SetClock(VcmClock pfnClock, void *pContext);

 private:
  void ResetLocked(int64_t llNowMs);
  void CheckForWrapArounds(uint32_t uiTs);
  bool DelayChangeDetection(double dError, int iTrace);

  CriticalSectionWrapper *_lock;
  int _traceIds[2];
  double w[2] = {90.0, 0.0};
  double _cov[2][2] = {{1.0, 0.0}, {0.0, 1e10}};
  int64_t _startTime = 0;
  int64_t _preMs = 0;
  uint32_t _startTS = 0;
  int32_t _wrapArounds = 0;
  uint32_t _lastTs = 0;
  double _forget = 1.0;
  int _firstUpdate = 1;
  uint32_t _packetCount = 0;
  uint32_t _startupPackets = 5;
  double g1 = 0.0;
  double g2 = 0.0;
  double _alarmLevel = 60000.0;
  double _driftAllowance = 6600.0;
  double _errorClamp = 7000.0;
  double _offsetVarReset = 1e10;
  double prw[2] = {0.0, 0.0};
  uint32_t _lastUpdateTs = 0;
  uint32_t _prevUpdateTs = 0;
  int64_t lastPktTime = 0;
  int64_t _prevPktTime = 0;
  uint32_t _updateFlag = 0;
  uint32_t _noUpdateTimestamp = 0;
  VcmClock _clock = VcmWallClock;
  void *_clockContext = nullptr;
};

class VCMTiming {
 public:
  VCMTiming(int iVcmId = 0, int iTimingId = 0, VCMTiming *pMasterTiming = nullptr);
  ~VCMTiming();
  VCMTiming(const VCMTiming &) = delete;
  VCMTiming &operator=(const VCMTiming &) = delete;

  void Reset(int64_t llNowMs = -1);
  void ResetDecodeTime();
  void SetRenderDelay(uint32_t uiMs);
  void SetMinimumTotalDelay(uint32_t uiMs);
  void SetRequiredDelay(uint32_t uiMs);
  void UpdateCurrentDelay(uint32_t uiFrameTimestamp);
  void UpdateCurrentDelay(int64_t llRenderTimeMs, int64_t llActualDecodeTimeMs);
  uint32_t TargetVideoDelay() const;
  int32_t MaxDecodeTimeMs(FrameType eType = kVideoFrameNonRef) const;
  int32_t StopDecodeTimer(uint32_t uiTimeStamp, int64_t llStartTimeMs, int64_t llNowMs);
  void IncomingTimestamp(uint32_t uiTimeStamp, int64_t llLastPacketTimeMs);
  int64_t RenderTimeMs(uint32_t uiFrameTimestamp, int64_t llNowMs, int64_t llReferenceMs,
                       int iComplement);
  uint32_t MaxWaitingTime(int64_t llRenderTimeMs, int64_t llNowMs) const;
  bool EnoughTimeToDecode(uint32_t uiAvailableMs) const;
  int32_t CurrentDeltaTime(int64_t llRenderTimeMs, int64_t llNowMs) const;
  int64_t GetCurTime(int64_t llNowMs) const;
  uint32_t CurrentDelayMs() const;
  // The clock of the extrapolator's resets (the master timing's extrapolator only).
  void SetClock(VcmClock pfnClock, void *pContext);

 private:
  uint32_t TargetDelayInternal() const;
  int32_t TraceId() const {
    return static_cast<int32_t>((static_cast<uint32_t>(_traceIds[0]) << 16) +
                                static_cast<uint32_t>(_traceIds[1]));
  }

  CriticalSectionWrapper *_lock;
  int _traceIds[2];
  int _master;
  VCMTimestampExtrapolator *_tsExtrapolator;
  VCMCodecTimer _codecTimer;
  uint32_t _renderDelayMs = 10;
  uint32_t _minTotalDelayMs = 0;
  uint32_t _requiredDelayMs = 0;
  uint32_t _currentDelayMs = 0;
  uint32_t _lastDelayUpdateTs = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_TIMING_H
