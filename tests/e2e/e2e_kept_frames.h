// The e2e libraries' frames handed in through LumoraSendVideoData with a reference the suite
// keeps, so that the suite sees from the pixel buffers' retain counts whether the client and the
// media stand-in released theirs. Any thread may call; one process-wide set.
#ifndef LUMORA_TESTS_E2E_E2E_KEPT_FRAMES_H
#define LUMORA_TESTS_E2E_E2E_KEPT_FRAMES_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "lumora/lumora.h"
#include "shims/cv_pixel_buffer.h"

namespace lumora_e2e {

class KeptFrames {
 public:
  static KeptFrames &Instance() {
    static KeptFrames frames;
    return frames;
  }

  // A fresh NV12 (full range) buffer of the given size, handed to LumoraSendVideoData (which takes
  // over one reference) while the suite keeps another. The interface's result, or 1 when no buffer.
  uint32_t Send(uint32_t uiWidth, uint32_t uiHeight) {
    CVPixelBufferRef pFrame = nullptr;
    if (CVPixelBufferCreate(uiWidth, uiHeight, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                            &pFrame) != kCVReturnSuccess) {
      return 1;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_vecFrames.push_back(CVPixelBufferRetain(pFrame));
    }
    return LumoraSendVideoData(pFrame, uiWidth * uiHeight * 3 / 2, uiWidth, uiHeight);
  }

  // The kept frames that someone besides the suite still holds.
  uint32_t Held() {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t uiHeld = 0;
    for (CVPixelBufferRef p : m_vecFrames)
      uiHeld += CVPixelBufferGetRetainCount(p) > 1 ? 1u : 0u;
    return uiHeld;
  }

  // Drops the suite's references; returns how many frames were still held by others before.
  uint32_t Drop() {
    std::vector<CVPixelBufferRef> vecFrames;
    const uint32_t uiHeld = Held();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      vecFrames.swap(m_vecFrames);
    }
    for (CVPixelBufferRef p : vecFrames)
      CVBufferRelease(p);
    return uiHeld;
  }

 private:
  std::mutex m_mutex;  // guards m_vecFrames
  std::vector<CVPixelBufferRef> m_vecFrames;
};

}  // namespace lumora_e2e

#endif  // LUMORA_TESTS_E2E_E2E_KEPT_FRAMES_H
