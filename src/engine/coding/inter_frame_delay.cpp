#include "engine/coding/inter_frame_delay.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/coding/receive_clock.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

int64_t VcmNowMs() {
  struct timeval stNow;
  gettimeofday(&stNow, nullptr);
  return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000;
}

int64_t VcmWallClock(void *) {
  return VcmNowMs();
}

void VcmRealSleep(void *, uint32_t uiMs) {
  TickTime::SleepMS(static_cast<int>(uiMs));
}

namespace {

int32_t TraceId(const int32_t *pIds) {
  return static_cast<int32_t>(static_cast<uint32_t>(pIds[0]) << 16) + pIds[1];
}

}  // namespace

// ---- VCMInterFrameDelay ----

VCMInterFrameDelay::VCMInterFrameDelay() {
  Reset();
}

void VCMInterFrameDelay::Reset() {
  _resetTimeMs = VcmNowMs();
  _wrapArounds = 0;
  _lastTimestamp = 0;
  _lastArrivalMs = 0;
  _timeStampDiffMs = 0;
}

void VCMInterFrameDelay::CheckForWrapArounds(uint32_t uiTimestamp) {
  if (uiTimestamp < _lastTimestamp) {
    if (static_cast<int32_t>(uiTimestamp - _lastTimestamp) > 0) _wrapArounds++;
  } else if (static_cast<int32_t>(_lastTimestamp - uiTimestamp) > 0) {
    _wrapArounds--;
  }
}

bool VCMInterFrameDelay::CalculateDelay(uint32_t uiTimestamp, int64_t *pDelay,
                                        int64_t llCurrentWallClock) {
  if (pDelay == nullptr) return false;
  if (llCurrentWallClock < 0) llCurrentWallClock = VcmNowMs();
  if (_lastArrivalMs == 0) {
    _lastTimestamp = uiTimestamp;
    _lastArrivalMs = llCurrentWallClock;
    *pDelay = 0;
    return true;
  }
  const int32_t iPrevWraps = _wrapArounds;
  CheckForWrapArounds(uiTimestamp);
  const int32_t iWrapsSince = _wrapArounds - iPrevWraps;
  if ((iWrapsSince == 0 && uiTimestamp < _lastTimestamp) || iWrapsSince < 0) {
    *pDelay = 0;
    return false;
  }
  const double dTicks = static_cast<double>(uiTimestamp) + iWrapsSince * 4294967296.0 -
                        static_cast<double>(_lastTimestamp);
  _timeStampDiffMs = static_cast<int64_t>(dTicks / 90.0 + 0.5);
  *pDelay = (llCurrentWallClock - _lastArrivalMs) - _timeStampDiffMs;
  _lastTimestamp = uiTimestamp;
  _lastArrivalMs = llCurrentWallClock;
  return true;
}

uint32_t VCMInterFrameDelay::CurrentTimeStampDiffMs() const {
  return _timeStampDiffMs > 0 ? static_cast<uint32_t>(_timeStampDiffMs) : 0;
}

// ---- VCMRttFilter ----

VCMRttFilter::VCMRttFilter(int32_t iVcmId, int32_t iReceiverId) : _traceIds{iVcmId, iReceiverId} {
  Reset();
}

VCMRttFilter &VCMRttFilter::operator=(const VCMRttFilter &rOther) {
  if (this == &rOther) return *this;
  _traceIds[0] = rOther._traceIds[0];
  _traceIds[1] = rOther._traceIds[1];
  _started = rOther._started;
  avgRtt = rOther.avgRtt;
  varRtt = rOther.varRtt;
  maxRtt = rOther.maxRtt;
  _sampleCount = rOther._sampleCount;
  _jumpRun = rOther._jumpRun;
  _driftRun = rOther._driftRun;
  std::copy(rOther._jumpSamples, rOther._jumpSamples + kRunLength, _jumpSamples);
  std::copy(rOther._driftSamples, rOther._driftSamples + kRunLength, _driftSamples);
  return *this;
}

void VCMRttFilter::Reset() {
  _started = 0;
  avgRtt = 0.0;
  varRtt = 0.0;
  maxRtt = 0;
  _sampleCount = 1;
  _jumpRun = 0;
  _driftRun = 0;
  std::fill(_jumpSamples, _jumpSamples + kRunLength, 0u);
  std::fill(_driftSamples, _driftSamples + kRunLength, 0u);
}

void VCMRttFilter::Update(uint32_t uiRttMs) {
  if (_started == 0) {
    if (uiRttMs == 0) return;
    _started = 1;
  }
  uiRttMs = std::min(uiRttMs, 3000u);
  double f = 0.0;
  if (_sampleCount >= 2) f = static_cast<double>(_sampleCount - 1) / _sampleCount;
  _sampleCount = std::min(_sampleCount + 1, _sampleCountMax);
  const double dOldAvg = avgRtt;
  const double dOldVar = varRtt;
  avgRtt = f * avgRtt + (1 - f) * uiRttMs;
  varRtt = f * varRtt + (1 - f) * (uiRttMs - avgRtt) * (uiRttMs - avgRtt);
  maxRtt = std::max(maxRtt, uiRttMs);
  if (!JumpDetection(uiRttMs)) {
    // An unconfirmed jump: the sample does not move the long-time filter.
    avgRtt = dOldAvg;
    varRtt = dOldVar;
  } else {
    DriftDetection(uiRttMs);
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(_traceIds),
            "RttFilter Update: sample=%u avgRtt=%f varRtt=%f maxRtt=%u", uiRttMs, avgRtt, varRtt,
            maxRtt);
}

bool VCMRttFilter::JumpDetection(uint32_t uiRttMs) {
  const double dDiffFromAvg = avgRtt - uiRttMs;
  if (std::fabs(dDiffFromAvg) > _jumpDevs * std::sqrt(varRtt)) {
    const int iDiffSign = dDiffFromAvg >= 0 ? 1 : -1;
    const int iJumpSign = _jumpRun >= 0 ? 1 : -1;
    if (iDiffSign != iJumpSign) _jumpRun = 0;
    if (std::abs(_jumpRun) < _runLength) {
      _jumpSamples[std::abs(_jumpRun)] = uiRttMs;
      _jumpRun += iDiffSign;
    }
    if (std::abs(_jumpRun) >= _runLength) {
      ShortRttFilter(_jumpSamples, static_cast<uint32_t>(std::abs(_jumpRun)));
      _sampleCount = _runLength + 1;
      _jumpRun = 0;
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(_traceIds), "Detected an RTT jump");
    } else {
      return false;
    }
  } else {
    _jumpRun = 0;
  }
  return true;
}

bool VCMRttFilter::DriftDetection(uint32_t uiRttMs) {
  if (maxRtt - avgRtt > _driftDevs * std::sqrt(varRtt)) {
    if (_driftRun < _runLength) {
      _driftSamples[_driftRun] = uiRttMs;
      _driftRun++;
    }
    if (_driftRun >= _runLength) {
      ShortRttFilter(_driftSamples, static_cast<uint32_t>(_driftRun));
      _sampleCount = _runLength + 1;
      _driftRun = 0;
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(_traceIds), "Detected an RTT drift");
    }
  } else {
    _driftRun = 0;
  }
  return true;
}

void VCMRttFilter::ShortRttFilter(const uint32_t *pBuf, uint32_t uiLength) {
  if (uiLength == 0) return;
  maxRtt = 0;
  avgRtt = 0;
  for (uint32_t i = 0; i < uiLength; i++) {
    maxRtt = std::max(maxRtt, pBuf[i]);
    avgRtt += pBuf[i];
  }
  avgRtt /= uiLength;
}

uint32_t VCMRttFilter::RttMs() const {
  return static_cast<uint32_t>(maxRtt + 0.5);
}

// ---- VCMJitterEstimator ----

VCMJitterEstimator::VCMJitterEstimator(int32_t iVcmId, int32_t iReceiverId)
    : _traceIds{iVcmId, iReceiverId}, _rttEstimate(iVcmId, iReceiverId) {
  Reset();
}

VCMJitterEstimator &VCMJitterEstimator::operator=(const VCMJitterEstimator &rOther) {
  if (this == &rOther) return *this;
  std::copy(&rOther._thetaCovariance[0][0], &rOther._thetaCovariance[0][0] + 4,
            &_thetaCovariance[0][0]);
  std::copy(&rOther._processNoise[0][0], &rOther._processNoise[0][0] + 4, &_processNoise[0][0]);
  _traceIds[0] = rOther._traceIds[0];
  _traceIds[1] = rOther._traceIds[1];
  _meanFrameSize = rOther._meanFrameSize;
  _frameSizeVar = rOther._frameSizeVar;
  _maxFrameSize = rOther._maxFrameSize;
  _startSizeSum = rOther._startSizeSum;
  _startSizeCount = rOther._startSizeCount;
  _lastEstimate = rOther._lastEstimate;
  _lastFrameSize = rOther._lastFrameSize;
  _noiseMean = rOther._noiseMean;
  _noiseCount = rOther._noiseCount;
  _smoothedEstimate = rOther._smoothedEstimate;
  _warmupCount = rOther._warmupCount;
  _nackCount = rOther._nackCount;
  _rttEstimate = rOther._rttEstimate;
  return *this;
}

void VCMJitterEstimator::Reset() {
  _theta[0] = 1.0 / (512000.0 / 8.0);
  _theta[1] = 0.0;
  _noiseVar = 4.0;
  _thetaCovariance[0][0] = 1e-4;
  _thetaCovariance[0][1] = 0.0;
  _thetaCovariance[1][0] = 0.0;
  _thetaCovariance[1][1] = 100.0;
  _processNoise[0][0] = 2.5e-10;
  _processNoise[0][1] = 0.0;
  _processNoise[1][0] = 0.0;
  _processNoise[1][1] = 1e-10;
  _meanFrameSize = 500.0;
  _frameSizeVar = 100.0;
  _maxFrameSize = 500.0;
  _startSizeSum = 0;
  _startSizeCount = 0;
  _lastEstimate = -1.0;
  _lastFrameSize = 0;
  _noiseMean = 0.0;
  _noiseCount = 1;
  _smoothedEstimate = 0.0;
  _warmupCount = 0;
  _nackCount = 0;
  _rttEstimate.Reset();
}

void VCMJitterEstimator::UpdateEstimate(int64_t llFrameDelayMs, uint32_t uiFrameSizeBytes,
                                        int iIncompleteFrame) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(_traceIds),
            "Jitter estimate: frameSize=%d frameDelayMS=%d , incompleteFrame:%d",
            static_cast<int>(uiFrameSizeBytes), static_cast<int>(llFrameDelayMs), iIncompleteFrame);
  if (uiFrameSizeBytes == 0) return;
  if (_startSizeCount < 5) {
    _startSizeSum += uiFrameSizeBytes;
    _startSizeCount++;
  } else if (_startSizeCount == 5) {
    _meanFrameSize = static_cast<double>(_startSizeSum) / 5.0;
    _startSizeCount++;
  }
  const double dSize = uiFrameSizeBytes;
  if (iIncompleteFrame == 0 || dSize > _meanFrameSize) {
    const double dAvg = _sizeForget * _meanFrameSize + (1 - _sizeForget) * dSize;
    if (dSize < _meanFrameSize + 2 * std::sqrt(_frameSizeVar)) _meanFrameSize = dAvg;
    const double dVar =
        _sizeForget * _frameSizeVar + (1 - _sizeForget) * (dSize - dAvg) * (dSize - dAvg);
    _frameSizeVar = std::max(dVar, 1.0);
  }
  _maxFrameSize = std::max(_peakDecay * _maxFrameSize, dSize);
  const int32_t iDeltaFS =
      static_cast<int32_t>(uiFrameSizeBytes) - static_cast<int32_t>(_lastFrameSize);
  const uint32_t uiPrevSize = _lastFrameSize;
  _lastFrameSize = uiFrameSizeBytes;
  if (uiPrevSize == 0) return;
  const double dDeviation = DeviationFromExpectedDelay(llFrameDelayMs, iDeltaFS);
  if (std::fabs(dDeviation) < _delayOutlierDevs * std::sqrt(_noiseVar) ||
      dSize > _meanFrameSize + _sizeOutlierDevs * std::sqrt(_frameSizeVar)) {
    EstimateRandomJitter(dDeviation, iIncompleteFrame);
    if ((iIncompleteFrame == 0 || dDeviation >= 0.0) && iDeltaFS > -0.25 * _maxFrameSize) {
      KalmanEstimateChannel(llFrameDelayMs, iDeltaFS);
    }
  } else {
    const int iSign = dDeviation >= 0 ? 1 : -1;
    EstimateRandomJitter(iSign * _delayOutlierDevs * std::sqrt(_noiseVar), iIncompleteFrame);
  }
  if (_warmupCount < 30) {
    _warmupCount++;
  } else {
    _smoothedEstimate = CalculateEstimate();
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(_traceIds),
            "Framesize : max=%f average=%f  theta=(%f, %f)   mean=%f =%f  estimate: %f RTT: %u",
            _maxFrameSize, _meanFrameSize, _theta[0], _theta[1], _noiseMean, _noiseVar,
            _lastEstimate, _rttEstimate.RttMs());
}

void VCMJitterEstimator::FrameNacked() {
  if (_nackCount < _nackThreshold) _nackCount++;
}

void VCMJitterEstimator::UpdateMaxFrameSize(uint32_t uiBytes) {
  if (_maxFrameSize < uiBytes) _maxFrameSize = uiBytes;
}

double VCMJitterEstimator::DeviationFromExpectedDelay(int64_t llDelay, int32_t iDeltaFS) const {
  return static_cast<double>(llDelay) - (_theta[0] * iDeltaFS + _theta[1]);
}

void VCMJitterEstimator::EstimateRandomJitter(double d, int iIncomplete) {
  const double dAlpha = static_cast<double>(_noiseCount - 1) / _noiseCount;
  _noiseCount = std::min(_noiseCount + 1, _noiseCountMax);
  const double dMean = dAlpha * _noiseMean + (1 - dAlpha) * d;
  const double dVar = dAlpha * _noiseVar + (1 - dAlpha) * (d - _noiseMean) * (d - _noiseMean);
  if (iIncomplete == 0 || dVar > _noiseVar) {
    _noiseMean = dMean;
    _noiseVar = dVar;
  }
  if (_noiseVar < 1.0) _noiseVar = 1.0;
}

void VCMJitterEstimator::KalmanEstimateChannel(int64_t llDelay, int32_t iDeltaFS) {
  for (int i = 0; i < 2; i++) {
    for (int j = 0; j < 2; j++)
      _thetaCovariance[i][j] += _processNoise[i][j];
  }
  double dMh[2];
  dMh[0] = _thetaCovariance[0][0] * iDeltaFS + _thetaCovariance[0][1];
  dMh[1] = _thetaCovariance[1][0] * iDeltaFS + _thetaCovariance[1][1];
  if (_maxFrameSize < 1.0) return;
  double dSigma =
      (300.0 * std::exp(-std::fabs(static_cast<double>(iDeltaFS)) / _maxFrameSize) + 1) *
      std::sqrt(_noiseVar);
  if (dSigma < 1.0) dSigma = 1.0;
  const double dH = iDeltaFS * dMh[0] + dMh[1] + dSigma;
  if (std::fabs(dH) < 1e-9) return;
  const double dK0 = dMh[0] / dH;
  const double dK1 = dMh[1] / dH;
  const double dResidual = static_cast<double>(llDelay) - (iDeltaFS * _theta[0] + _theta[1]);
  _theta[0] += dK0 * dResidual;
  _theta[1] += dK1 * dResidual;
  if (_theta[0] < _thetaFloor) _theta[0] = _thetaFloor;
  const double t00 = _thetaCovariance[0][0];
  const double t01 = _thetaCovariance[0][1];
  _thetaCovariance[0][0] = (1 - dK0 * iDeltaFS) * t00 - dK0 * _thetaCovariance[1][0];
  _thetaCovariance[0][1] = (1 - dK0 * iDeltaFS) * t01 - dK0 * _thetaCovariance[1][1];
  _thetaCovariance[1][0] = _thetaCovariance[1][0] * (1 - dK1) - dK1 * iDeltaFS * t00;
  _thetaCovariance[1][1] = _thetaCovariance[1][1] * (1 - dK1) - dK1 * iDeltaFS * t01;
}

double VCMJitterEstimator::NoiseThreshold() const {
  return std::max(_noiseDevs * std::sqrt(_noiseVar) - _noiseOffsetMs, 1.0);
}

double VCMJitterEstimator::CalculateEstimate() {
  double dEstimate = _theta[0] * (_maxFrameSize - _meanFrameSize) + NoiseThreshold();
  if (dEstimate < 1.0) dEstimate = _lastEstimate <= 0.01 ? 1.0 : _lastEstimate;
  if (dEstimate > 10000.0) dEstimate = 10000.0;
  _lastEstimate = dEstimate;
  return dEstimate;
}

double VCMJitterEstimator::GetJitterEstimate(double dRttMultiplier) {
  double dJitter = std::max(CalculateEstimate(), _smoothedEstimate);
  if (_nackCount >= _nackThreshold) dJitter += _rttEstimate.RttMs() * dRttMultiplier;
  return dJitter;
}

}  // namespace vxe_engine
