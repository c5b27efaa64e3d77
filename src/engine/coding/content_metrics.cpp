#include "engine/coding/content_metrics.h"

#include <algorithm>
#include <iterator>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

void VCMContentMetricsProcessing::Reset() {
  _recursiveAvg = VideoContentMetrics();
  _uniformAvg = VideoContentMetrics();
  _frameRate = 0;
  _recAvgFactor = 1.0f / 150.0f;
  _frameCntRecursiveAvg = 0;
  _frameCntUniformAvg = 0;
  _avgMotionLevel = 0.0f;
  _avgSpatialLevel = 0.0f;
}

void VCMContentMetricsProcessing::UpdateFrameRate(uint32_t uiFrameRate) {
  _frameRate = uiFrameRate;
  _recAvgFactor = uiFrameRate == 0 ? 1.0f : 1000.0f / (static_cast<float>(uiFrameRate) * 5000.0f);
}

const VideoContentMetrics *VCMContentMetricsProcessing::LongTermAvgData() const {
  if (_frameCntRecursiveAvg == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "LongTermAvgData no frame incoming!!");
    return nullptr;
  }
  return &_recursiveAvg;
}

const VideoContentMetrics *VCMContentMetricsProcessing::ShortTermAvgData() {
  if (_frameCntUniformAvg == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "ShortTermAvgData no frame incoming!!");
    return nullptr;
  }
  const float fCount = static_cast<float>(_frameCntUniformAvg);
  _uniformAvg.motionMagnitude = _avgMotionLevel / fCount;
  _uniformAvg.spatialErr = _avgSpatialLevel / fCount;
  return &_uniformAvg;
}

void VCMContentMetricsProcessing::ResetShortTermAvgData() {
  _avgMotionLevel = 0.0f;
  _avgSpatialLevel = 0.0f;
  _frameCntUniformAvg = 0;
}

void VCMContentMetricsProcessing::UpdateRecursiveAvg(const VideoContentMetrics *pMetrics) {
  if (pMetrics == nullptr) return;
  const float w = _frameCntRecursiveAvg == 0 ? 1.0f : _recAvgFactor;
  VideoContentMetrics &a = _recursiveAvg;
  const VideoContentMetrics &m = *pMetrics;
  a.motionMagnitude = (1.0f - w) * a.motionMagnitude + w * m.motionMagnitude;
  a.zeroMotionShare = (1.0f - w) * a.zeroMotionShare + w * m.zeroMotionShare;
  a.spatialErr = (1.0f - w) * a.spatialErr + w * m.spatialErr;
  a.spatialErrH = (1.0f - w) * a.spatialErrH + w * m.spatialErrH;
  a.spatialErrV = (1.0f - w) * a.spatialErrV + w * m.spatialErrV;
  a.sixthMeasure = (1.0f - w) * a.sixthMeasure + w * m.sixthMeasure;
  // The coherence pair only means something where part of the picture stands still.
  if (m.zeroMotionShare > 0.1f) {
    a.coherenceNumerator =
        (1.0f - _recAvgFactor) * a.coherenceNumerator + _recAvgFactor * m.coherenceNumerator;
    a.coherenceDenominator = (1.0f - w) * a.coherenceDenominator + w * m.coherenceDenominator;
  }
  std::copy(std::begin(m.extra), std::end(m.extra), std::begin(a.extra));
  _frameCntRecursiveAvg++;
}

void VCMContentMetricsProcessing::UpdateUniformAvg(const VideoContentMetrics *pMetrics) {
  if (pMetrics == nullptr) return;
  _frameCntUniformAvg++;
  _avgMotionLevel += pMetrics->motionMagnitude;
  _avgSpatialLevel += pMetrics->spatialErr;
}

void VCMQmMethod::UpdateContent(const VideoContentMetrics *pMetrics) {
  if (pMetrics == nullptr) return;
  _content = *pMetrics;
}

void VCMQmMethod::ResetQM() {
  _motion = VCMContentLevel();
  _spatial = VCMContentLevel();
}

void VCMQmMethod::MotionNFD() {
  _motion.value = _content.motionMagnitude;
  if (_motion.value < 0.04f)
    _motion.level = 0;
  else if (_motion.value <= 0.075f)
    _motion.level = 2;
  else
    _motion.level = 1;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS--MotionNFD---,_motion.value:%f,_motion.level:%d", _motion.value, _motion.level);
}

void VCMQmMethod::Spatial(uint8_t ucImageType) {
  const VideoContentMetrics &c = _content;
  _spatial.value = (c.spatialErr + c.spatialErrH + c.spatialErrV) / 3.0f;
  const float s = ucImageType >= 4 ? 0.9f : 1.0f;
  if (_spatial.value > s * 0.035f)
    _spatial.level = 1;
  else if (_spatial.value < s * 0.025f)
    _spatial.level = 0;
  else
    _spatial.level = 2;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS--Spatial---,_spatial.value:%f,spatialErr:%f,spatialErrH:%f,spatialErrV:%f,"
            "_spatial.level:%d",
            _spatial.value, c.spatialErr, c.spatialErrH, c.spatialErrV, _spatial.level);
}

void VCMQmMethod::Motion() {
  const float fShare = _content.zeroMotionShare;
  _staticContent = fShare > 0.95f ? 1 : 0;
  _motion.value = _staticContent != 0 ? 0.0f : (1.0f - fShare) * _content.motionMagnitude;
  if (_motion.value < 0.4f)
    _motion.level = 0;
  else if (_motion.value > 0.7f)
    _motion.level = 1;
  else
    _motion.level = 2;
}

void VCMQmMethod::Coherence() {
  const float fDen = _content.coherenceDenominator;
  const float fValue = fDen > 0.0f ? _content.coherenceNumerator / fDen : 10.0f;
  _coherence.value = std::min(fValue, 10.0f);
  _coherence.level = _coherence.value >= 1.0f ? 1 : 0;
}

}  // namespace vxe_engine
