// Receive-side estimators: the inter-frame delay (how much later a frame arrived than its RTP
// time stamp says), the round-trip filter and the Kalman jitter estimator built on both.
#ifndef LUMORA_ENGINE_CODING_INTER_FRAME_DELAY_H
#define LUMORA_ENGINE_CODING_INTER_FRAME_DELAY_H

#include <cstdint>

namespace vxe_engine {

class VCMInterFrameDelay {
 public:
  VCMInterFrameDelay();
  void Reset();
  // Delay of this frame against the previous one in ms; false for a reordered frame (delay 0,
  // nothing stored). A negative wall clock means now.
  bool CalculateDelay(uint32_t uiTimestamp, int64_t *pDelay, int64_t llCurrentWallClock);
  uint32_t CurrentTimeStampDiffMs() const;

 private:
  void CheckForWrapArounds(uint32_t uiTimestamp);

  int64_t _resetTimeMs = 0;
  int32_t _wrapArounds = 0;
  uint32_t _lastTimestamp = 0;
  int64_t _lastArrivalMs = 0;
  int64_t _timeStampDiffMs = 0;
};

class VCMRttFilter {
 public:
  VCMRttFilter(int32_t iVcmId = 0, int32_t iReceiverId = 0);
  VCMRttFilter &operator=(const VCMRttFilter &rOther);
  VCMRttFilter(const VCMRttFilter &) = default;
  void Reset();
  void Update(uint32_t uiRttMs);
  uint32_t RttMs() const;

 private:
  bool JumpDetection(uint32_t uiRttMs);
  bool DriftDetection(uint32_t uiRttMs);
  void ShortRttFilter(const uint32_t *pBuf, uint32_t uiLength);

  static constexpr int kRunLength = 5;
  int32_t _traceIds[2];
  int32_t _started = 0;
  double avgRtt = 0.0;
  double varRtt = 0.0;
  uint32_t maxRtt = 0;
  uint32_t _sampleCount = 1;
  uint32_t _sampleCountMax = 35;
  double _jumpDevs = 2.5;
  double _driftDevs = 3.5;
  int32_t _jumpRun = 0;
  int32_t _driftRun = 0;
  int32_t _runLength = kRunLength;
  uint32_t _jumpSamples[kRunLength] = {};
  uint32_t _driftSamples[kRunLength] = {};
};

class VCMJitterEstimator {
 public:
  VCMJitterEstimator(int32_t iVcmId = 0, int32_t iReceiverId = 0);
  VCMJitterEstimator(const VCMJitterEstimator &) = default;
  // Copies everything but the Kalman state and the noise variance, which keep their values.
  VCMJitterEstimator &operator=(const VCMJitterEstimator &rOther);
  void Reset();
  void UpdateEstimate(int64_t llFrameDelayMs, uint32_t uiFrameSizeBytes, int iIncompleteFrame);
  void FrameNacked();
  void ResetNackCount() { _nackCount = 0; }
  void UpdateRtt(uint32_t uiRttMs) { _rttEstimate.Update(uiRttMs); }
  void UpdateMaxFrameSize(uint32_t uiBytes);
  double GetJitterEstimate(double dRttMultiplier);

 private:
  void EstimateRandomJitter(double d, int iIncomplete);
  void KalmanEstimateChannel(int64_t llDelay, int32_t iDeltaFS);
  double CalculateEstimate();
  double NoiseThreshold() const;
  double DeviationFromExpectedDelay(int64_t llDelay, int32_t iDeltaFS) const;

  double _theta[2];
  double _noiseVar;
  int32_t _traceIds[2];
  const double _sizeForget = 0.97;
  const double _peakDecay = 0.9999;
  const uint32_t _noiseCountMax = 400;
  const double _thetaFloor = 1e-6;
  const int32_t _nackThreshold = 3;
  const int32_t _delayOutlierDevs = 15;
  const uint32_t _sizeOutlierDevs = 3;
  const double _noiseDevs = 2.33;
  const double _noiseOffsetMs = 30.0;
  double _thetaCovariance[2][2];
  double _processNoise[2][2];
  double _meanFrameSize;
  double _frameSizeVar;
  double _maxFrameSize;
  uint32_t _startSizeSum;
  uint32_t _startSizeCount;
  double _lastEstimate;
  uint32_t _lastFrameSize;
  double _noiseMean;
  uint32_t _noiseCount;
  double _smoothedEstimate;
  uint32_t _warmupCount;
  int32_t _nackCount;
  VCMRttFilter _rttEstimate;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_INTER_FRAME_DELAY_H
