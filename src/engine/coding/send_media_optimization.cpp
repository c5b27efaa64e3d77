#include <cstring>

#include "engine/coding/video_coding_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {

void *PixelBufferOf(const uint8_t *pucData, uint32_t uiLength) {
  if (pucData == nullptr || uiLength < sizeof(void *)) return nullptr;
  void *pRef = nullptr;
  memcpy(&pRef, pucData, sizeof(pRef));
  return pRef;
}

void SetPixelBufferOf(uint8_t *pucData, uint32_t uiLength, void *pPixelBuffer) {
  if (pucData == nullptr || uiLength < sizeof(void *)) return;
  memcpy(pucData, &pPixelBuffer, sizeof(pPixelBuffer));
}

void VideoFrame::ReleaseSurface() {
  if (IsPixelBufferRawType(uiRawType)) {
    CVBufferRelease(static_cast<CVPixelBufferRef>(PixelBufferOf(pBuffer, uiLength)));
    SetPixelBufferOf(pBuffer, uiLength, nullptr);
  }
  pSurface = nullptr;
  uiSurfaceType = 0;
}

void VideoFrame::DropReferences() {
  pSurface = nullptr;
  uiSurfaceType = 0;
  if (IsPixelBufferRawType(uiRawType)) SetPixelBufferOf(pBuffer, uiLength, nullptr);
}

VCMSendMediaOptimization::VCMSendMediaOptimization()
    : m_pLock(CriticalSectionWrapper::CreateCriticalSection()) {}

VCMSendMediaOptimization::~VCMSendMediaOptimization() {
  delete m_pLock;
}

void VCMSendMediaOptimization::Reset() {
  CriticalSectionScoped lock(m_pLock);
  m_iSentCount = 0;
  m_iInCount = 0;
  m_stCount = {0, 0};
}

void VCMSendMediaOptimization::SetEncodingData(VideoCodecType, uint32_t uiMaxBitrate,
                                               uint32_t uiMaxFramerate, uint32_t, uint32_t uiWidth,
                                               uint32_t uiHeight, uint32_t, uint32_t) {
  CriticalSectionScoped lock(m_pLock);
  m_uiMaxBitrate = uiMaxBitrate;
  m_uiFrameRate = uiMaxFramerate;
  m_uiWidth = uiWidth;
  m_uiHeight = uiHeight;
}

void VCMSendMediaOptimization::Prune(int64_t llNowMs) {
  int iKeep = 0;
  for (int i = 0; i < m_iSentCount; ++i) {
    if (llNowMs - m_allSentMs[i] > 1000) continue;
    m_allSentMs[iKeep] = m_allSentMs[i];
    m_auiSentBytes[iKeep] = m_auiSentBytes[i];
    ++iKeep;
  }
  m_iSentCount = iKeep;
  iKeep = 0;
  for (int i = 0; i < m_iInCount; ++i) {
    if (llNowMs - m_allInMs[i] > 1000) continue;
    m_allInMs[iKeep++] = m_allInMs[i];
  }
  m_iInCount = iKeep;
}

void VCMSendMediaOptimization::UpdateIncomingFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = VcmWallClockMs();
  Prune(llNow);
  if (m_iInCount < kWindow) m_allInMs[m_iInCount++] = llNow;
}

uint32_t VCMSendMediaOptimization::InputFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  Prune(VcmWallClockMs());
  return static_cast<uint32_t>(m_iInCount);
}

void VCMSendMediaOptimization::UpdateWithEncodedData(uint32_t uiLength, FrameType eType) {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = VcmWallClockMs();
  Prune(llNow);
  if (m_iSentCount < kWindow) {
    m_allSentMs[m_iSentCount] = llNow;
    m_auiSentBytes[m_iSentCount] = uiLength;
    ++m_iSentCount;
  }
  if (eType == kVideoFrameKey)
    ++m_stCount.numKeyFrames;
  else
    ++m_stCount.numDeltaFrames;
}

void VCMSendMediaOptimization::SentRates(float *pfBitRateKbit, float *pfFrameRate) {
  CriticalSectionScoped lock(m_pLock);
  Prune(VcmWallClockMs());
  uint64_t ullBytes = 0;
  for (int i = 0; i < m_iSentCount; ++i)
    ullBytes += m_auiSentBytes[i];
  if (pfBitRateKbit != nullptr) *pfBitRateKbit = static_cast<float>(ullBytes) * 8.0f / 1000.0f;
  if (pfFrameRate != nullptr) *pfFrameRate = static_cast<float>(m_iSentCount);
}

void VCMSendMediaOptimization::CodedSize(uint32_t *puiWidth, uint32_t *puiHeight) {
  CriticalSectionScoped lock(m_pLock);
  if (puiWidth != nullptr) *puiWidth = m_uiWidth;
  if (puiHeight != nullptr) *puiHeight = m_uiHeight;
}

void VCMSendMediaOptimization::SentFrameCount(VCMFrameCount &stCount) {
  CriticalSectionScoped lock(m_pLock);
  stCount = m_stCount;
}

uint32_t VCMSendMediaOptimization::SetTargetRates(uint32_t uiBandwidth, uint8_t *, uint16_t,
                                                  uint16_t, uint16_t, uint32_t) {
  CriticalSectionScoped lock(m_pLock);
  if (m_uiMaxBitrate != 0 && uiBandwidth > m_uiMaxBitrate) return m_uiMaxBitrate;
  return uiBandwidth;
}

uint32_t VCMSendMediaOptimization::TargetFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  return m_uiFrameRate;
}

}  // namespace vxe_engine
