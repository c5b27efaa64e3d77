// The temporal decimator: keeps the frame rate that reaches the encoder at or below the target.
// For each captured frame the preprocessor records the arrival (UpdateIncomingFrameRate) and then
// asks DropFrameNew whether to drop it; the decimator also measures the incoming rate over the
// last 2 seconds. DropFrame is the older overshoot rule of the camera capture path.
//
// Every frame DropFrameNew drops is counted (DroppedFrames); its trace line goes out for the
// first drop and then once every 512, so a fast source cannot flood the trace.
//
// Threads: no lock of its own; the preprocessor calls it under its module lock.
#ifndef LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_DECIMATOR_H
#define LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_DECIMATOR_H

#include <cstdint>

namespace vxe_engine {
namespace channel {

class VPMVideoDecimator {
 public:
  // Arrival times kept (entry 0 the newest).
  static constexpr int kFrameCountHistory = 90;
  // The measuring window.
  static constexpr int64_t kFrameHistoryWindowMs = 2000;

  explicit VPMVideoDecimator(int iWarmUp);
  ~VPMVideoDecimator() = default;
  VPMVideoDecimator(const VPMVideoDecimator &) = delete;
  VPMVideoDecimator &operator=(const VPMVideoDecimator &) = delete;

  // Counts, rates and arrivals back to their start; the expected arrival time, the warm-up
  // count, the statistics counter, the last rate and the drop count stay.
  void Reset();
  // Read only by DropFrame and DecimatedFrameRate.
  void EnableTemporalDecimation(int iEnable);
  // 0, or -3 (state unchanged) for 0. The target is lowered to the maximum when higher.
  int SetMaxFrameRate(uint32_t uiRate);
  // 0, or -3 (unchanged) for 0; the target becomes the smaller of the rate and the maximum.
  int SetTargetFrameRate(int iRate);
  int TargetFrameRate() const { return m_iTargetFrameRate; }
  // Records one arrival at the current time and re-measures the incoming rate.
  void UpdateIncomingFrameRate();
  // 1 drop, 0 keep, for the frame whose arrival was just recorded.
  int DropFrameNew();
  // 1 drop, 0 keep, by the overshoot rule.
  int DropFrame();
  // Re-measure now; the rounded incoming rate.
  uint32_t InputFrameRate();
  // Re-measure now; with decimation on the smaller of target and incoming rate.
  uint32_t DecimatedFrameRate();
  // The last measured incoming rate, rounded.
  uint32_t GetincomingFps() const;
  // Measures the incoming rate at llNowMs from the arrival times.
  void ProcessIncomingFrameRate(int64_t llNowMs);

  // Frames DropFrameNew dropped since construction.
  uint32_t DroppedFrames() const { return m_uiDroppedFrames; }
  // The measured incoming rate, unrounded.
  float IncomingFrameRate() const { return m_fIncomingFrameRate; }

 private:
  int32_t m_iOvershootModifier = 0;
  int32_t m_iDropCount = 0;
  int32_t m_iKeepCount = 0;
  int32_t m_iTargetFrameRate = 60;
  float m_fIncomingFrameRate = 0.0f;
  int32_t m_iMaxFrameRate = 60;
  int64_t m_allIncomingFrameTimes[kFrameCountHistory] = {};
  int64_t m_llShouldArriveTime = 0;
  int32_t m_iEnableTemporalDecimation = 1;
  int32_t m_iInitNum;
  int32_t m_iStatCount = 0;
  float m_fLastIncomingFrameRate = 0.0f;
  uint32_t m_uiDroppedFrames = 0;
  uint32_t m_uiSlowFrames = 0;
};

}  // namespace channel
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_PROCESSING_VIDEO_DECIMATOR_H
