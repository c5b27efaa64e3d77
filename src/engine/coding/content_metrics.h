// Per-frame content measures and their averages, and the content levels the quality selectors
// derive from them. Nothing in this system measures content yet, so the averages stay empty and
// the levels at their start values unless a caller feeds frames in.
#ifndef LUMORA_ENGINE_CODING_CONTENT_METRICS_H
#define LUMORA_ENGINE_CODING_CONTENT_METRICS_H

#include <cstdint>

namespace vxe_engine {

// One frame's content measures: twelve 32-bit words, the first eight floats.
struct VideoContentMetrics {
  float motionMagnitude = 0.0f;
  float zeroMotionShare = 0.0f;
  float spatialErr = 0.0f;
  float spatialErrH = 0.0f;
  float spatialErrV = 0.0f;
  float sixthMeasure = 0.0f;
  float coherenceNumerator = 0.0f;    // the seventh measure
  float coherenceDenominator = 0.0f;  // the eighth measure
  uint32_t extra[4] = {};             // carried along unchanged
};
static_assert(sizeof(VideoContentMetrics) == 48, "twelve 32-bit words");

// Averages of the content measures: a recursive long-term one and a uniform short-term one.
// Not locked: media optimisation calls it under its own lock.
class VCMContentMetricsProcessing {
 public:
  void Reset();
  // The frame rate sets the recursive weight: 1000 / (rate x 5000), 1 for rate 0.
  void UpdateFrameRate(uint32_t uiFrameRate);
  // The long-term average, or null (traced) when no frame was averaged.
  const VideoContentMetrics *LongTermAvgData() const;
  // The uniform averages of motion magnitude and spatial error, or null (traced) without frames.
  const VideoContentMetrics *ShortTermAvgData();
  void ResetShortTermAvgData();
  // A null record does nothing.
  void UpdateRecursiveAvg(const VideoContentMetrics *pMetrics);
  void UpdateUniformAvg(const VideoContentMetrics *pMetrics);
  uint32_t FrameRate() const { return _frameRate; }

 private:
  VideoContentMetrics _recursiveAvg;
  VideoContentMetrics _uniformAvg;
  uint32_t _frameRate = 0;
  float _recAvgFactor = 1.0f / 150.0f;
  uint32_t _frameCntRecursiveAvg = 0;
  uint32_t _frameCntUniformAvg = 0;
  float _avgMotionLevel = 0.0f;   // uniform sum of the motion magnitude
  float _avgSpatialLevel = 0.0f;  // uniform sum of the spatial error
};

// A content measure turned into a level: 0 low, 1 high, 2 medium (the start value).
struct VCMContentLevel {
  float value = 0.0f;
  int level = 2;
};

// The content buffer of a quality selector and the levels read from it.
class VCMQmMethod {
 public:
  // Copies the measures; null does nothing.
  void UpdateContent(const VideoContentMetrics *pMetrics);
  // Motion and spatial back to value 0, level 2.
  void ResetQM();
  // Motion level from the motion magnitude: 0 below 0.04, 2 up to 0.075, 1 above.
  void MotionNFD();
  // Spatial level from the mean of the three spatial errors, the thresholds scaled by 0.9 for
  // image types 4 and above: 1 above 0.035, 0 below 0.025, else 2.
  void Spatial(uint8_t ucImageType);
  // Motion level from the moving share (static content above 95 % still): 0 below 0.4, 1 above
  // 0.7, else 2.
  void Motion();
  // Coherence quotient of the seventh and eighth measures (10 when the eighth is not
  // positive), at most 10; level 1 from 1 on.
  void Coherence();
  const VideoContentMetrics &Content() const { return _content; }
  const VCMContentLevel &MotionLevel() const { return _motion; }
  const VCMContentLevel &SpatialLevel() const { return _spatial; }
  const VCMContentLevel &CoherenceLevel() const { return _coherence; }
  uint32_t StaticContent() const { return _staticContent; }

 protected:
  VideoContentMetrics _content;
  VCMContentLevel _motion;
  VCMContentLevel _spatial;
  VCMContentLevel _coherence;
  uint32_t _staticContent = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_CONTENT_METRICS_H
