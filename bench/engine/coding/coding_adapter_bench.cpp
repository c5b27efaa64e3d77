// Prints, per 1920x1080 frame, the software encoder adapter's input cost (its Encode call: the
// NV12-to-I420 conversion into a pool image and the hand-off to the encoding thread), a bare
// libyuv NV12ToI420 of the same frames for comparison, and the time from the hand-off to the
// encoded frame's delivery (the encode itself), so that the adapter's share of the frame time
// shows.
#include <libyuv/convert.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/coding/h264_encoder.h"
#include "engine/coding/video_coding_defines.h"
#include "engine/coding/video_coding_module.h"
#include "shims/cv_pixel_buffer.h"

namespace {

using namespace vxe_engine;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kFrames = 60;

double Us(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

class Delivered : public EncodedImageCallback {
 public:
  int Encoded(EncodedImage &img, const CodecSpecificInfo *,
              const RTPFragmentationHeader *) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_iCount;
    m_ullBytes += img._length;
    m_last = Clock::now();
    m_cond.notify_all();
    return 0;
  }
  int TranmistRawImage(const RawImage &) override { return 0; }
  int IsRecordNeedIDR() override { return 0; }
  bool WaitFor(int n, Clock::time_point *pAt) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const bool bOk = m_cond.wait_for(lock, std::chrono::seconds(20), [&] { return m_iCount >= n; });
    *pAt = m_last;
    return bOk;
  }
  uint64_t Bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ullBytes;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  int m_iCount = 0;
  uint64_t m_ullBytes = 0;
  Clock::time_point m_last;
};

CVPixelBufferRef MakeFrame(int iSeed) {
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                          &pBuf) != 0)
    return nullptr;
  CVPixelBufferLockBaseAddress(pBuf, 0);
  for (size_t plane = 0; plane < 2; ++plane) {
    uint8_t *p = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, plane));
    const size_t uiStride = CVPixelBufferGetBytesPerRowOfPlane(pBuf, plane);
    const size_t uiRows = CVPixelBufferGetHeightOfPlane(pBuf, plane);
    for (size_t y = 0; y < uiRows; ++y)
      for (size_t x = 0; x < uiStride; ++x)
        p[y * uiStride + x] = static_cast<uint8_t>(x + y * 3 + iSeed * 5);
  }
  CVPixelBufferUnlockBaseAddress(pBuf, 0);
  return pBuf;
}

}  // namespace

int main() {
  std::vector<CVPixelBufferRef> frames;
  for (int i = 0; i < 8; ++i)
    frames.push_back(MakeFrame(i));

  // Baseline: libyuv alone into a buffer of the adapter's image layout.
  std::vector<uint8_t> i420(size_t{kWidth} * kHeight * 3 / 2);
  const Clock::time_point tc0 = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    CVPixelBufferRef p = frames[static_cast<size_t>(i) % frames.size()];
    libyuv::NV12ToI420(static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(p, 0)),
                       static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(p, 0)),
                       static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(p, 1)),
                       static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(p, 1)), i420.data(),
                       kWidth, i420.data() + kWidth * kHeight, kWidth / 2,
                       i420.data() + kWidth * kHeight * 5 / 4, kWidth / 2, kWidth, kHeight);
  }
  const double dConvertUs = Us(tc0, Clock::now()) / kFrames;

  VideoCodec c{};
  VideoCodingModule::Codec(kVideoCodecH264Soft, &c);
  c.width = kWidth;
  c.height = kHeight;
  c.startBitrate = 8000;
  c.maxBitrate = 12000;
  c.specific.h264.quality = 1;
  H264Encoder enc;
  Delivered out;
  enc.RegisterEncodeCompleteCallback(&out);
  if (enc.InitEncode(&c, 1, 1440, 0) != 0) {
    printf("InitEncode failed\n");
    return 1;
  }
  double dAdapterUs = 0.0;
  double dEncodeUs = 0.0;
  for (int i = 0; i < kFrames; ++i) {
    CVPixelBufferRef p = CVPixelBufferRetain(frames[static_cast<size_t>(i) % frames.size()]);
    uint8_t aucWord[sizeof(void *)];
    SetPixelBufferOf(aucWord, sizeof(aucWord), p);
    RawImage img;
    img._buffer = aucWord;
    img._size = sizeof(aucWord);
    img._width = kWidth;
    img._height = kHeight;
    img._rawType = kRawTypePixelBuffer;
    VideoFrameType eKind = kDeltaFrame;
    const Clock::time_point t0 = Clock::now();
    if (enc.Encode(img, nullptr, eKind, 0) != 0) {
      CVBufferRelease(p);
      printf("Encode failed\n");
      return 1;
    }
    const Clock::time_point t1 = Clock::now();
    Clock::time_point tDone;
    if (!out.WaitFor(i + 1, &tDone)) {
      printf("no output\n");
      return 1;
    }
    dAdapterUs += Us(t0, t1);
    dEncodeUs += Us(t1, tDone);
  }
  dAdapterUs /= kFrames;
  dEncodeUs /= kFrames;
  printf("software adapter, %ux%u NV12, %d frames, %d encoder threads\n", kWidth, kHeight, kFrames,
         enc.ThreadCount());
  printf("  adapter input (NV12->I420 into the pool image + hand-off): %8.1f us/frame\n",
         dAdapterUs);
  printf("  libyuv NV12ToI420 alone (baseline):                        %8.1f us/frame\n",
         dConvertUs);
  printf("  encode (hand-off to delivered frame):                      %8.1f us/frame\n",
         dEncodeUs);
  printf("  adapter share of the frame time:                           %8.1f %%\n",
         100.0 * dAdapterUs / (dAdapterUs + dEncodeUs));
  printf("  mean encoded frame: %llu bytes\n",
         static_cast<unsigned long long>(out.Bytes() / kFrames));
  enc.Release();
  for (CVPixelBufferRef p : frames)
    CVBufferRelease(p);
  return 0;
}
