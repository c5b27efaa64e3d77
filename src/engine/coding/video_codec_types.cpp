#include "engine/coding/video_codec_types.h"

#include <sys/time.h>

#include <cmath>

namespace vxe_engine {

RTPFragmentationHeader::~RTPFragmentationHeader() {
  delete[] fragmentationOffset;
  delete[] fragmentationLength;
  delete[] fragmentationTimeDiff;
  delete[] fragmentationPlType;
  fragmentationOffset = nullptr;
  fragmentationLength = nullptr;
  fragmentationTimeDiff = nullptr;
  fragmentationPlType = nullptr;
}

FrameType VCMEncodedFrame::ConvertFrameType(VideoFrameType eType) {
  static const FrameType kTable[] = {kVideoFrameKey, kVideoFrameNonRef, kVideoFrameKind5,
                                     kVideoFrameRef, kVideoFrameNonRef, kVideoFrameSpecial};
  const uint32_t uiIndex = static_cast<uint32_t>(eType);
  return uiIndex < sizeof(kTable) / sizeof(kTable[0]) ? kTable[uiIndex] : kVideoFrameNonRef;
}

VideoFrameType VCMEncodedFrame::ConvertFrameType(FrameType eType) {
  const uint32_t uiValue = static_cast<uint32_t>(eType);
  if (uiValue >= 3 && uiValue <= 6) return static_cast<VideoFrameType>(uiValue - 3);
  return kDeltaFrame;
}

int VideoEncoder::GetResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint8_t ucTimes,
                                      uint32_t &uiOutWidth, uint32_t &uiOutHeight) {
  if (ucTimes == 0) return kVcmParameterError;
  uiOutWidth = uiWidth / ucTimes;
  uiOutHeight = uiHeight / ucTimes;
  return 0;
}

int64_t VcmWallClockMs() {
  struct timeval stNow {};
  gettimeofday(&stNow, nullptr);
  return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000;
}

VCMProcessTimer::VCMProcessTimer(uint32_t uiPeriodMs)
    : m_uiPeriod(uiPeriodMs), m_llLatestMs(VcmWallClockMs()) {}

uint32_t VCMProcessTimer::TimeUntilProcess() const {
  const int64_t llLeft = m_llLatestMs + m_uiPeriod - VcmWallClockMs();
  if (llLeft <= 0) return 0;
  return static_cast<uint32_t>(llLeft);
}

void VCMProcessTimer::Processed() {
  m_llLatestMs = VcmWallClockMs();
}

VCMExpFilter::VCMExpFilter(float fAlpha, float fMax) : m_fAlpha(fAlpha), m_fMax(fMax) {}

void VCMExpFilter::Reset(float fAlpha) {
  m_fAlpha = fAlpha;
  m_fFiltered = -1.0f;
}

float VCMExpFilter::Apply(float fExponent, float fSample) {
  if (m_fFiltered == -1.0f) {
    m_fFiltered = fSample;
    return m_fFiltered;
  }
  const float fA = fExponent == 1.0f ? m_fAlpha : std::pow(m_fAlpha, fExponent);
  m_fFiltered = fA * m_fFiltered + (1.0f - fA) * fSample;
  if (m_fMax != -1.0f && m_fFiltered > m_fMax) m_fFiltered = m_fMax;
  return m_fFiltered;
}

}  // namespace vxe_engine
