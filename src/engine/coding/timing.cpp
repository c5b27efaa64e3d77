#include "engine/coding/timing.h"

#include <algorithm>

#include "engine/coding/receive_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// A tick or millisecond count held in a double as the 32-bit value it stands for (wrapping);
// 0 when it is not finite or far out of range.
uint32_t WrapToU32(double dValue) {
  if (!(dValue > -9.0e18 && dValue < 9.0e18)) return 0;
  return static_cast<uint32_t>(static_cast<int64_t>(dValue));
}

}  // namespace

// ---- VCMCodecTimer ----

void VCMCodecTimer::Reset() {
  _maxDecodeMs = 0;
  _skipFirst = 1;
  _windowMax = 0;
  for (MaxEntry &e : _maxHistory)
    e = {0, -1};
}

int32_t VCMCodecTimer::StopTimer(int64_t llStartTimeMs, int64_t llNowMs) {
  const int32_t iTime = static_cast<int32_t>(llNowMs - llStartTimeMs);
  MaxFilter(iTime, llNowMs);
  return iTime;
}

void VCMCodecTimer::MaxFilter(int32_t iDecodeTimeMs, int64_t llNowMs) {
  if (_skipFirst != 0) {
    _skipFirst = 0;
    return;
  }
  UpdateMaxHistory(iDecodeTimeMs, llNowMs);
  ProcessHistory(llNowMs);
}

void VCMCodecTimer::UpdateMaxHistory(int32_t iDecodeTimeMs, int64_t llNowMs) {
  if (_maxHistory[0].timeMs >= 0 && llNowMs - _maxHistory[0].timeMs <= 999) {
    _windowMax = std::max(_windowMax, iDecodeTimeMs);
    return;
  }
  if (_maxHistory[0].timeMs != -1) {
    _maxHistory[2] = _maxHistory[1];
    _maxHistory[1] = _maxHistory[0];
  }
  if (_windowMax == 0) _windowMax = iDecodeTimeMs;
  _maxHistory[0] = {_windowMax, llNowMs};
  _windowMax = 0;
}

void VCMCodecTimer::ProcessHistory(int64_t llNowMs) {
  _maxDecodeMs = _windowMax;
  for (const MaxEntry &e : _maxHistory) {
    if (e.timeMs == -1 || llNowMs - e.timeMs > 3000) break;
    _maxDecodeMs = std::max(_maxDecodeMs, e.maxMs);
  }
}

// ---- VCMTimestampExtrapolator ----

VCMTimestampExtrapolator::VCMTimestampExtrapolator(int iVcmId, int iId)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()), _traceIds{iVcmId, iId} {
  Reset(-1);
}

VCMTimestampExtrapolator::~VCMTimestampExtrapolator() {
  delete _lock;
}

void VCMTimestampExtrapolator::Reset(int64_t llNowMs) {
  CriticalSectionScoped stGuard(_lock);
  ResetLocked(llNowMs);
}

void VCMTimestampExtrapolator::SetClock(VcmClock pfnClock, void *pContext) {
  CriticalSectionScoped stGuard(_lock);
  _clock = pfnClock != nullptr ? pfnClock : VcmWallClock;
  _clockContext = pContext;
  ResetLocked(-1);
}

void VCMTimestampExtrapolator::ResetLocked(int64_t llNowMs) {
  if (llNowMs < 0) llNowMs = _clock(_clockContext);
  _startTime = _preMs = llNowMs;
  w[0] = 90.0;
  w[1] = 0.0;
  _cov[0][0] = 1.0;
  _cov[0][1] = 0.0;
  _cov[1][0] = 0.0;
  _cov[1][1] = _offsetVarReset;
  _startTS = 0;
  _wrapArounds = 0;
  _lastTs = 0;
  _packetCount = 0;
  g1 = g2 = 0.0;
  _firstUpdate = 1;
  prw[0] = prw[1] = 0.0;
  _lastUpdateTs = _prevUpdateTs = 0;
  lastPktTime = _prevPktTime = 0;
  _updateFlag = 0;
  _noUpdateTimestamp = 0;
}

void VCMTimestampExtrapolator::CheckForWrapArounds(uint32_t uiTs) {
  if (_lastTs == 0) {
    _lastTs = uiTs;
    return;
  }
  if (uiTs<_lastTs &&static_cast<int32_t>(uiTs - _lastTs)> 0)
    _wrapArounds++;
  else if (uiTs > _lastTs && static_cast<int32_t>(_lastTs - uiTs) > 0)
    _wrapArounds--;
  _lastTs = uiTs;
}

bool VCMTimestampExtrapolator::DelayChangeDetection(double dError, int iTrace) {
  dError = std::max(std::min(dError, _errorClamp), -_errorClamp);
  g1 = std::max(g1 + dError - _driftAllowance, 0.0);
  g2 = std::min(g2 + dError + _driftAllowance, 0.0);
  if (g1 > _alarmLevel || g2 < -_alarmLevel) {
    if (iTrace != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug,
                static_cast<int32_t>((static_cast<uint32_t>(_traceIds[0]) << 16) +
                                     static_cast<uint32_t>(_traceIds[1])),
                "g1=%f g2=%f alarm=1", g1, g2);
    }
    g1 = g2 = 0.0;
    return true;
  }
  if (iTrace != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug,
              static_cast<int32_t>((static_cast<uint32_t>(_traceIds[0]) << 16) +
                                   static_cast<uint32_t>(_traceIds[1])),
              "g1=%f g2=%f alarm=0", g1, g2);
  }
  return false;
}

void VCMTimestampExtrapolator::Update(int64_t llTMs, uint32_t uiTs, int iTrace) {
  CriticalSectionScoped stGuard(_lock);
  const int32_t iId = static_cast<int32_t>((static_cast<uint32_t>(_traceIds[0]) << 16) +
                                           static_cast<uint32_t>(_traceIds[1]));
  const int64_t d = llTMs - _preMs;
  if (d >= 10001) {
    ResetLocked(-1);
  } else {
    if (_updateFlag != 0 && d >= 13) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId,
                "timestamp:0x%x tMs:%lld preMs:%lld updataFlag:%d", uiTs,
                static_cast<long long>(llTMs), static_cast<long long>(_preMs), _updateFlag);
      _updateFlag = 0;
    } else if (_updateFlag == 2) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId, "timestamp:0x%x updataFlag:%d", uiTs,
                _updateFlag);
      _preMs = llTMs;
      return;
    }
    if (d >= 301 && _packetCount != 0) {
      _updateFlag = 1;
      _noUpdateTimestamp = uiTs;
    }
    _preMs = llTMs;
  }
  prw[0] = w[0];
  prw[1] = w[1];
  _prevPktTime = lastPktTime;
  lastPktTime = llTMs;
  _prevUpdateTs = _lastUpdateTs;
  _lastUpdateTs = uiTs;
  const int32_t iPrevWraps = _wrapArounds;
  const uint32_t uiPrevTs = _lastTs;
  CheckForWrapArounds(uiTs);
  const int32_t iWrapsSince = _wrapArounds - iPrevWraps;
  if (iWrapsSince == 0 && uiPrevTs != 0 && uiTs < uiPrevTs) return;
  const double t = static_cast<double>(llTMs - _startTime);
  if (_firstUpdate != 0) {
    w[1] = -w[0] * t;
    _startTS = uiTs;
    _firstUpdate = 0;
  }
  w[1] -= iWrapsSince * 4294967295.0;
  const double dResidual =
      (static_cast<double>(uiTs) - static_cast<double>(_startTS)) - w[0] * t - w[1];
  if (DelayChangeDetection(dResidual, iTrace) && _packetCount >= _startupPackets) {
    _cov[1][1] = _offsetVarReset;
  }
  const double dLambda = _forget;
  double K0 = _cov[0][0] * t + _cov[0][1];
  double K1 = _cov[1][0] * t + _cov[1][1];
  const double S = dLambda + t * K0 + K1;
  K0 /= S;
  K1 /= S;
  w[0] += K0 * dResidual;
  w[1] += K1 * dResidual;
  double c[2][2];
  for (int j = 0; j < 2; j++) {
    c[0][j] = (_cov[0][j] - (K0 * t * _cov[0][j] + K0 * _cov[1][j])) / dLambda;
    c[1][j] = (_cov[1][j] - (K1 * t * _cov[0][j] + K1 * _cov[1][j])) / dLambda;
  }
  std::copy(&c[0][0], &c[0][0] + 4, &_cov[0][0]);
  if (_packetCount < _startupPackets) _packetCount++;
  if (_updateFlag != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId,
              "timestamp:0x%x lastPktTime:%lld w[0]=%f w[1]=%f _updateFlag:%d prw[0]:%f prw[1]:%f",
              uiTs, static_cast<long long>(lastPktTime), w[0], w[1], _updateFlag, prw[0], prw[1]);
  }
  if (iTrace != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "w[0]=%f w[1]=%f ts=%u tMs=%u", w[0], w[1], uiTs,
              WrapToU32(t));
  }
}

uint32_t VCMTimestampExtrapolator::ExtrapolateTimestamp(int64_t llTMs) const {
  CriticalSectionScoped stGuard(_lock);
  if (_packetCount == 0) return 0;
  if (_packetCount < _startupPackets) {
    return WrapToU32(static_cast<double>(llTMs - _preMs) * 90.0 + _lastTs + 0.5);
  }
  return WrapToU32(w[0] * static_cast<double>(llTMs - _startTime) + w[1] + _startTS + 0.5);
}

int64_t VCMTimestampExtrapolator::ExtrapolateLocalTime(uint32_t uiTs, int64_t llReferenceMs) {
  CriticalSectionScoped stGuard(_lock);
  const int32_t iId = static_cast<int32_t>((static_cast<uint32_t>(_traceIds[0]) << 16) +
                                           static_cast<uint32_t>(_traceIds[1]));
  if (_packetCount == 0) return -1;
  const int64_t llSincePre = llReferenceMs - _preMs;
  if (_packetCount < _startupPackets) {
    const int64_t llResult =
        _preMs + static_cast<int64_t>(static_cast<uint32_t>(uiTs - _lastTs) / 90.0 + 0.5);
    if (_updateFlag == 1 && llSincePre >= 1 && llSincePre <= 12) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId,
                "timestamp:0x%x nowMs:%lld _preMs:%lld _updateFlag:%d _packetCount:%d", uiTs,
                static_cast<long long>(llReferenceMs), static_cast<long long>(_preMs), _updateFlag,
                _packetCount);
      _updateFlag = 2;
      w[0] = prw[0];
      w[1] = prw[1];
    }
    return llResult;
  }
  if (w[0] < 0.001) return _startTime;
  if (_updateFlag == 1 && llSincePre >= 1 && llSincePre <= 12) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId,
              "timestamp:0x%x nowMs:%lld _preMs:%lld _updateFlag:%d", uiTs,
              static_cast<long long>(llReferenceMs), static_cast<long long>(_preMs), _updateFlag);
    _updateFlag = 2;
    w[0] = prw[0];
    w[1] = prw[1];
  }
  if (_updateFlag == 2) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId,
              "timestamp:0x%x _noUpdateTimestamp:0x%x _updateFlag:2", uiTs, _noUpdateTimestamp);
  }
  if (w[0] < 0.001) return _startTime;
  const double dDiff = static_cast<double>(uiTs) - static_cast<double>(_startTS);
  return static_cast<int64_t>((dDiff - w[1]) / w[0] + static_cast<double>(_startTime) + 0.5);
}

int VCMTimestampExtrapolator::CheckJudgeCorrect(uint32_t uiTs, int64_t llNowMs) {
  CriticalSectionScoped stGuard(_lock);
  if (_lastUpdateTs == 0 || _prevUpdateTs == 0) return 1;
  if (2u * ((_lastUpdateTs - _prevUpdateTs) / 90u) >=
      static_cast<uint32_t>(lastPktTime - _prevPktTime)) {
    return 1;
  }
  if ((uiTs - _lastUpdateTs) / 90u <= 2u * static_cast<uint32_t>(llNowMs - _prevPktTime)) return 1;
  w[0] = prw[0];
  w[1] = prw[1];
  return 0;
}

// ---- VCMTiming ----

VCMTiming::VCMTiming(int iVcmId, int iTimingId, VCMTiming *pMasterTiming)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()),
      _traceIds{iVcmId, iTimingId},
      _master(pMasterTiming == nullptr ? 1 : 0),
      _tsExtrapolator(pMasterTiming == nullptr ? new VCMTimestampExtrapolator(iVcmId, iTimingId)
                                               : pMasterTiming->_tsExtrapolator) {}

VCMTiming::~VCMTiming() {
  if (_master != 0) delete _tsExtrapolator;
  delete _lock;
}

void VCMTiming::Reset(int64_t) {
  CriticalSectionScoped stGuard(_lock);
  _tsExtrapolator->Reset(-1);
  _codecTimer.Reset();
  _renderDelayMs = 10;
  _minTotalDelayMs = 0;
  _requiredDelayMs = 0;
  _currentDelayMs = 0;
  _lastDelayUpdateTs = 0;
}

void VCMTiming::SetClock(VcmClock pfnClock, void *pContext) {
  CriticalSectionScoped stGuard(_lock);
  if (_master != 0) _tsExtrapolator->SetClock(pfnClock, pContext);
}

void VCMTiming::ResetDecodeTime() {
  CriticalSectionScoped stGuard(_lock);
  _codecTimer.Reset();
}

void VCMTiming::SetRenderDelay(uint32_t uiMs) {
  CriticalSectionScoped stGuard(_lock);
  _renderDelayMs = uiMs;
}

void VCMTiming::SetMinimumTotalDelay(uint32_t uiMs) {
  CriticalSectionScoped stGuard(_lock);
  _minTotalDelayMs = uiMs;
}

void VCMTiming::SetRequiredDelay(uint32_t uiMs) {
  CriticalSectionScoped stGuard(_lock);
  if (uiMs != _requiredDelayMs) {
    if (_master != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Desired jitter buffer level: %u ms",
                uiMs);
    }
    _requiredDelayMs = uiMs;
  }
}

int32_t VCMTiming::MaxDecodeTimeMs(FrameType eType) const {
  const int32_t iEstimate = _codecTimer.RequiredDecodeTimeMs(eType);
  if (iEstimate < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Negative maximum decode time: %d",
              iEstimate);
    return -1;
  }
  return iEstimate;
}

uint32_t VCMTiming::TargetDelayInternal() const {
  return _requiredDelayMs + static_cast<uint32_t>(MaxDecodeTimeMs()) + _renderDelayMs;
}

uint32_t VCMTiming::TargetVideoDelay() const {
  CriticalSectionScoped stGuard(_lock);
  return TargetDelayInternal();
}

uint32_t VCMTiming::CurrentDelayMs() const {
  CriticalSectionScoped stGuard(_lock);
  return _currentDelayMs;
}

void VCMTiming::UpdateCurrentDelay(uint32_t uiFrameTimestamp) {
  CriticalSectionScoped stGuard(_lock);
  const uint32_t uiTarget = std::max(TargetDelayInternal(), _minTotalDelayMs);
  if (_currentDelayMs == 0) {
    _currentDelayMs = uiTarget;
    _lastDelayUpdateTs = uiFrameTimestamp;
    return;
  }
  if (uiTarget == _currentDelayMs) {
    _lastDelayUpdateTs = uiFrameTimestamp;
    return;
  }
  int64_t llAllowed;
  if (uiFrameTimestamp <= 0xFFFE && _lastDelayUpdateTs >= 0xFFFF0001u) {
    llAllowed = (static_cast<int64_t>(uiFrameTimestamp) + 4294967296LL - _lastDelayUpdateTs) / 900;
  } else {
    llAllowed = static_cast<uint32_t>(uiFrameTimestamp - _lastDelayUpdateTs) / 900;
  }
  if (llAllowed == 0) return;
  int64_t llStep = static_cast<int64_t>(uiTarget) - static_cast<int64_t>(_currentDelayMs);
  llStep = std::max(std::min(llStep, llAllowed), -llAllowed);
  _currentDelayMs = static_cast<uint32_t>(static_cast<int64_t>(_currentDelayMs) + llStep);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
            "#time# timestamp %u UpdateCurrentDelay %d by timestamp", uiFrameTimestamp,
            static_cast<int>(llStep));
  _lastDelayUpdateTs = uiFrameTimestamp;
}

void VCMTiming::UpdateCurrentDelay(int64_t llRenderTimeMs, int64_t llActualDecodeTimeMs) {
  CriticalSectionScoped stGuard(_lock);
  const int64_t llLate = llActualDecodeTimeMs - llRenderTimeMs + MaxDecodeTimeMs() + _renderDelayMs;
  if (llLate < 0) return;
  const int64_t llTarget = std::max(TargetDelayInternal(), _minTotalDelayMs);
  _currentDelayMs = static_cast<uint32_t>(std::min(_currentDelayMs + llLate, llTarget));
}

int32_t VCMTiming::StopDecodeTimer(uint32_t uiTimeStamp, int64_t llStartTimeMs, int64_t llNowMs) {
  CriticalSectionScoped stGuard(_lock);
  const int32_t iTime = _codecTimer.StopTimer(llStartTimeMs, llNowMs);
  if (iTime < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Codec timer error: %d", iTime);
    return iTime;
  }
  if (_master != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              "Frame decoded: timeStamp=%u decTime=%d maxDecTime=%u, at %u", uiTimeStamp, iTime,
              static_cast<uint32_t>(MaxDecodeTimeMs()), static_cast<uint32_t>(llNowMs));
  }
  return 0;
}

void VCMTiming::IncomingTimestamp(uint32_t uiTimeStamp, int64_t llLastPacketTimeMs) {
  CriticalSectionScoped stGuard(_lock);
  _tsExtrapolator->Update(llLastPacketTimeMs, uiTimeStamp, _master);
}

int64_t VCMTiming::RenderTimeMs(uint32_t uiFrameTimestamp, int64_t llNowMs, int64_t llReferenceMs,
                                int iComplement) {
  CriticalSectionScoped stGuard(_lock);
  int64_t llEst = _tsExtrapolator->ExtrapolateLocalTime(uiFrameTimestamp, llReferenceMs);
  if (llEst - llNowMs >= 10001) {
    bool bFail = true;
    if (_tsExtrapolator->CheckJudgeCorrect(uiFrameTimestamp, llNowMs) == 0) {
      llEst = _tsExtrapolator->ExtrapolateLocalTime(uiFrameTimestamp,
                                                    iComplement != 0 ? 0 : llReferenceMs);
      bFail = llEst - llNowMs >= 10001;
    }
    if (bFail) {
      if (_master != 0) {
        VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
                  iComplement != 0 ? "Timestamp arrived 4 seconds early, reset statistics,"
                                     "frameTimestamp 0x%x,estimatedCompleteTimeMs %lld"
                                   : "Timestamp arrived 2 seconds early, reset statistics,"
                                     "frameTimestamp 0x%x,estimatedCompleteTimeMs %lld",
                  uiFrameTimestamp, static_cast<long long>(llEst));
      }
      return -1;
    }
  }
  if (_master != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              "ExtrapolateLocalTime(%u)=%u ms,_currentDelayMs %d", uiFrameTimestamp,
              static_cast<uint32_t>(llEst), _currentDelayMs);
  }
  const int64_t llRender = (llEst == -1 ? llNowMs : llEst) + _currentDelayMs;
  if (llRender >= 0 && _master != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              "Render frame %u at %u. Render delay %u, required delay %u, max decode time %u, "
              "min total delay %u",
              uiFrameTimestamp, static_cast<uint32_t>(llRender), _renderDelayMs, _requiredDelayMs,
              static_cast<uint32_t>(MaxDecodeTimeMs()), _minTotalDelayMs);
  }
  return llRender;
}

uint32_t VCMTiming::MaxWaitingTime(int64_t llRenderTimeMs, int64_t llNowMs) const {
  CriticalSectionScoped stGuard(_lock);
  const int64_t llWait = llRenderTimeMs - llNowMs - MaxDecodeTimeMs() - _renderDelayMs;
  return llWait < 0 ? 0 : static_cast<uint32_t>(llWait);
}

bool VCMTiming::EnoughTimeToDecode(uint32_t uiAvailableMs) const {
  CriticalSectionScoped stGuard(_lock);
  int32_t iEstimate = MaxDecodeTimeMs();
  if (iEstimate < 0) return true;
  if (iEstimate == 0) iEstimate = 1;
  return static_cast<uint32_t>(iEstimate) < uiAvailableMs;
}

int32_t VCMTiming::CurrentDeltaTime(int64_t llRenderTimeMs, int64_t llNowMs) const {
  CriticalSectionScoped stGuard(_lock);
  return static_cast<int32_t>(llRenderTimeMs - llNowMs - MaxDecodeTimeMs() - _renderDelayMs);
}

int64_t VCMTiming::GetCurTime(int64_t llNowMs) const {
  CriticalSectionScoped stGuard(_lock);
  return llNowMs + MaxDecodeTimeMs() + _renderDelayMs;
}

}  // namespace vxe_engine
