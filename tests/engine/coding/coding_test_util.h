// Helpers of the coding layer's tests: NV12 pixel-buffer frames made from I420 pictures, a
// packetization callback that records every encoded frame, and a trace receiver that records
// every line.
#ifndef LUMORA_TESTS_ENGINE_CODING_CODING_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CODING_CODING_TEST_UTIL_H

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "codec/h264/encoder/encoder_test_util.h"
#include "engine/coding/video_coding_defines.h"
#include "engine/transport/wrappers/trace.h"
#include "shims/cv_pixel_buffer.h"

namespace coding_test {

using enc_test::Picture;

// An NV12 ('420v') pixel buffer holding the I420 picture; the caller owns one reference.
inline CVPixelBufferRef MakeNv12(const Picture &pic) {
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(static_cast<size_t>(pic.iW), static_cast<size_t>(pic.iH),
                          kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuf) != 0)
    return nullptr;
  CVPixelBufferLockBaseAddress(pBuf, 0);
  uint8_t *pucY = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 0));
  uint8_t *pucUV = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 1));
  const size_t uiStrideY = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 0);
  const size_t uiStrideUV = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 1);
  for (int y = 0; y < pic.iH; ++y)
    memcpy(pucY + y * uiStrideY, pic.Y() + static_cast<size_t>(y) * pic.iW,
           static_cast<size_t>(pic.iW));
  for (int y = 0; y < pic.iH / 2; ++y) {
    for (int x = 0; x < pic.iW / 2; ++x) {
      pucUV[y * uiStrideUV + 2 * x] = pic.U()[y * (pic.iW / 2) + x];
      pucUV[y * uiStrideUV + 2 * x + 1] = pic.V()[y * (pic.iW / 2) + x];
    }
  }
  CVPixelBufferUnlockBaseAddress(pBuf, 0);
  return pBuf;
}

// A flat grey-ish picture with a gradient, for tests that need a picture but no ffmpeg.
inline Picture Gradient(int iW, int iH, int iSeed) {
  Picture p;
  p.iW = iW;
  p.iH = iH;
  p.data.resize(static_cast<size_t>(iW) * iH * 3 / 2);
  for (int y = 0; y < iH; ++y) {
    for (int x = 0; x < iW; ++x)
      p.data[static_cast<size_t>(y) * iW + x] = static_cast<uint8_t>((x + y + iSeed * 7) & 0xFF);
  }
  for (size_t i = static_cast<size_t>(iW) * iH; i < p.data.size(); ++i)
    p.data[i] = 128;
  return p;
}

// An engine frame that carries one reference to the pixel buffer in its data word.
struct PixelFrame {
  uint8_t aucData[sizeof(void *)] = {};
  vxe_engine::VideoFrame frame;

  PixelFrame(CVPixelBufferRef pBuf, uint32_t uiW, uint32_t uiH, uint32_t uiTimeStamp) {
    vxe_engine::SetPixelBufferOf(aucData, sizeof(aucData), pBuf);
    frame.pBuffer = aucData;
    frame.uiLength = sizeof(aucData);
    frame.uiAllocated = sizeof(aucData);
    frame.uiWidth = frame.uiWidth2 = uiW;
    frame.uiHeight = frame.uiHeight2 = uiH;
    frame.uiTimeStamp = uiTimeStamp;
    frame.uiRawType = vxe_engine::kRawTypePixelBuffer;
  }
  ~PixelFrame() { frame.ReleaseSurface(); }
  CVPixelBufferRef Buffer() const {
    return static_cast<CVPixelBufferRef>(vxe_engine::PixelBufferOf(aucData, sizeof(aucData)));
  }
};

struct SentFrame {
  vxe_engine::FrameType eType;
  uint32_t uiTimeStamp;
  std::string bytes;
  int iPacketSizeMode;
  uint32_t uiWidth;
  uint32_t uiHeight;
};

// Records every frame handed to packetization; any thread.
class RecordingTransport : public vxe_engine::VCMPacketizationCallback {
 public:
  int SendData(vxe_engine::FrameType eFrameType, uint8_t, uint32_t uiTimeStamp, uint32_t,
               const uint8_t *pucPayload, uint16_t, uint8_t, uint8_t, uint32_t uiLength,
               const vxe_engine::RTPFragmentationHeader *, int iMode, const void *, int *, uint32_t,
               uint32_t uiWidth, uint32_t uiHeight) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back({eFrameType, uiTimeStamp,
                        std::string(reinterpret_cast<const char *>(pucPayload), uiLength), iMode,
                        uiWidth, uiHeight});
    m_cond.notify_all();
    return m_iResult;
  }
  int TranmistRawImage(const vxe_engine::RawImage &) override { return 0; }
  int RecordNeedIDR() override { return m_iNeedIdr; }

  // Waits (bounded) until n frames arrived; true when they did.
  bool WaitFor(size_t n, int iMs = 20000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(iMs),
                           [&] { return m_frames.size() >= n; });
  }
  std::vector<SentFrame> Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }
  std::string Stream() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string s;
    for (const auto &f : m_frames)
      s += f.bytes;
    return s;
  }
  void SetResult(int iResult) { m_iResult = iResult; }
  void SetNeedIdr(int iNeed) { m_iNeedIdr = iNeed; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<SentFrame> m_frames;
  int m_iResult = 0;
  int m_iNeedIdr = 0;
};

// Installs itself as the engine trace's receiver for its lifetime and keeps every line.
class TraceRecorder : public vxe_engine::TraceCallback {
 public:
  TraceRecorder() {
    vxe_engine::Trace::CreateTrace();
    vxe_engine::Trace::SetLevelFilter(4);
    vxe_engine::Trace::SetTraceCallback(this);
  }
  ~TraceRecorder() override {
    vxe_engine::Trace::SetTraceCallback(nullptr);
    vxe_engine::Trace::ReturnTrace();
  }
  // Every line comes through the queue (flag 1); error lines also come at once (flag 0), which
  // are not kept twice.
  void Print(int, vxe_engine::TraceLevel, char *pszText, int iLength, int iFlag) override {
    if (iFlag == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(pszText, static_cast<size_t>(iLength));
  }
  size_t Count(const std::string &text) {
    vxe_engine::Trace::Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const auto &l : m_lines) {
      if (l.find(text) != std::string::npos) ++n;
    }
    return n;
  }
  std::string Find(const std::string &text) {
    vxe_engine::Trace::Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto &l : m_lines) {
      if (l.find(text) != std::string::npos) return l;
    }
    return "";
  }
  std::string FindLast(const std::string &text) {
    vxe_engine::Trace::Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
      if (it->find(text) != std::string::npos) return *it;
    }
    return "";
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// NAL unit types of an Annex B stream in order.
inline std::vector<int> NalTypes(const std::string &stream) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      types.push_back(static_cast<uint8_t>(stream[i + 3]) & 0x1F);
      i += 2;
    }
  }
  return types;
}

}  // namespace coding_test

#endif  // LUMORA_TESTS_ENGINE_CODING_CODING_TEST_UTIL_H
