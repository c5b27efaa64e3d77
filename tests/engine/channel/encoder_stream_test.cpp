// The channel encoder's whole frame path with the coding module's real software encoder:
// pixel-buffer frames delivered through DeliverFrame come out of the encoder's RTP module as
// RTP/H.264 packets; the test reassembles them from RFC 6184 alone and ffmpeg decodes the stream
// frame for frame. I420 frames take the pre-processing path first: an external encoder hands
// them on to a second software encoder as NV12, so the decoded size shows what pre-processing
// made of them.
#include <gtest/gtest.h>

#include <thread>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/encoder_test_util.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/coding/h264_encoder.h"

namespace vxe_engine {
namespace {

using encoder_test::Bytes;
using encoder_test::PacketSink;
using encoder_test::Picture;

constexpr int kFrames = 12;

// The processing clock of the I420 test: pictures arrive 33 ms apart, as from a camera, however
// fast the test delivers them, so the frame-rate decimation keeps each one.
std::atomic<int64_t> g_llProcessingMs{5000000};
int64_t ProcessingTestNow() {
  return g_llProcessingMs.load();
}

std::vector<Picture> Source(const enc_test::TempDir &dir, int iW, int iH) {
  std::string err;
  std::vector<Picture> src = enc_test::Render(
      dir, "testsrc2=size=" + std::to_string(iW) + "x" + std::to_string(iH) + ":rate=30", iW, iH,
      kFrames, &err);
  EXPECT_EQ(src.size(), static_cast<size_t>(kFrames)) << err;
  return src;
}

// Takes I420 pictures from the coding module and encodes each with a software encoder of its
// own, turned into an NV12 pixel buffer first (the software encoder takes pixel buffers only).
class I420ToPixelBufferEncoder : public VideoEncoder {
 public:
  int InitEncode(const VideoCodec *pSettings, int iCores, uint32_t uiMaxPayload,
                 int iUseRef) override {
    return m_inner.InitEncode(pSettings, iCores, uiMaxPayload, iUseRef);
  }
  int Encode(const RawImage &img, const CodecSpecificInfo *pInfo, VideoFrameType &eKind,
             int iDrop) override {
    if (IsPixelBufferRawType(img._rawType) || img._buffer == nullptr ||
        static_cast<uint64_t>(img._width) * img._height * 3 / 2 > img._size)
      return kVcmParameterError;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_sizes.emplace_back(img._width, img._height);
    }
    Picture pic;
    pic.iW = static_cast<int32_t>(img._width);
    pic.iH = static_cast<int32_t>(img._height);
    pic.data.assign(img._buffer, img._buffer + static_cast<size_t>(pic.iW) * pic.iH * 3 / 2);
    CVPixelBufferRef pBuf = coding_test::MakeNv12(pic);
    if (pBuf == nullptr) return kVcmNoMemory;
    uint8_t aucRef[sizeof(void *)] = {};
    SetPixelBufferOf(aucRef, sizeof(aucRef), pBuf);
    RawImage nv = img;
    nv._buffer = aucRef;
    nv._size = sizeof(aucRef);
    nv._allocated = sizeof(aucRef);
    nv._rawType = kRawTypePixelBuffer;
    const int iRet = m_inner.Encode(nv, pInfo, eKind, iDrop);
    if (iRet != 0) CVBufferRelease(pBuf);  // not taken: still ours
    return iRet;
  }
  int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) override {
    return m_inner.RegisterEncodeCompleteCallback(pCallback);
  }
  int Release() override { return m_inner.Release(); }
  int Reset() override { return m_inner.Reset(); }
  int SetPacketLoss(uint32_t uiLoss) override { return m_inner.SetPacketLoss(uiLoss); }
  int SetRates(uint32_t uiKbit, uint32_t uiFps) override { return m_inner.SetRates(uiKbit, uiFps); }

  std::vector<std::pair<uint32_t, uint32_t>> Sizes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sizes;
  }

 private:
  H264Encoder m_inner;
  std::mutex m_mutex;
  std::vector<std::pair<uint32_t, uint32_t>> m_sizes;
};

struct StreamRig {
  std::unique_ptr<ProcessThread, void (*)(ProcessThread *)> thread{
      ProcessThread::CreateProcessThread(), ProcessThread::DestroyProcessThread};
  std::unique_ptr<ViEEncoder> encoder;
  PacketSink sink;

  StreamRig() {
    EXPECT_EQ(0, thread->Start());  // the modules run on the process thread as in a channel
    encoder.reset(new ViEEncoder(0, 5, 1, *thread));  // instance 0: see EncoderRig
    EXPECT_EQ(0, encoder->SendRtpRtcpModule()->RegisterSendTransport(&sink));
  }
  ~StreamRig() {
    encoder.reset();
    (void)thread->Stop();
  }
};

TEST(EncoderStream, PixelBufferFramesLeaveAsRtpAndFfmpegDecodesEveryFrame) {
  ASSERT_TRUE(enc_test::HaveFfmpeg()) << "ffmpeg is missing";
  enc_test::TempDir dir;
  constexpr int kW = 320, kH = 240;
  const std::vector<Picture> src = Source(dir, kW, kH);
  ASSERT_EQ(src.size(), static_cast<size_t>(kFrames));

  StreamRig rig;
  ASSERT_EQ(0, rig.encoder->SetEncoder(encoder_test::SoftCodec(kW, kH, 96), 0));
  ASSERT_EQ(0, rig.encoder->SetSessionStarting(1));
  std::vector<CVPixelBufferRef> buffers;
  for (int i = 0; i < kFrames; ++i) {
    channel::VideoFrame frame;
    buffers.push_back(encoder_test::FillPixelFrame(frame, src[i], 1000 + i * 33));
    int iMotion = -1;
    EXPECT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
    // The time stamp the coding module received: the render time on the 90 kHz clock.
    EXPECT_EQ(frame._timeStamp, static_cast<uint64_t>((1000 + i * 33) * 90));
    frame.ReleaseSurface(true);
    // One frame at a time: the software encoder keeps a pool of two pictures.
    ASSERT_TRUE(rig.sink.WaitFrames(static_cast<size_t>(i + 1))) << "frame " << i;
  }
  rig.encoder.reset();  // joins the encoder thread: every buffer is given back
  for (CVPixelBufferRef pBuf : buffers) {
    EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuf));  // only the test's own reference is left
    CVBufferRelease(pBuf);
  }

  const std::vector<Bytes> packets = rig.sink.Packets();
  ASSERT_FALSE(packets.empty());
  std::vector<uint32_t> frameStamps;
  for (const Bytes &p : packets) {
    EXPECT_EQ(96, encoder_test::PayloadType(p));
    if ((p[1] & 0x80) != 0) frameStamps.push_back(encoder_test::Timestamp(p));
  }
  ASSERT_EQ(frameStamps.size(), static_cast<size_t>(kFrames));
  for (size_t i = 1; i < frameStamps.size(); ++i)
    EXPECT_EQ(frameStamps[i] - frameStamps[i - 1], 33u * 90u) << "frame " << i;

  std::string stream, why;
  ASSERT_TRUE(encoder_test::Depacketise(packets, &stream, &why)) << why;
  std::vector<Picture> decoded;
  std::string err;
  ASSERT_TRUE(enc_test::Decode(dir, stream, true, true, kW, kH, &decoded, &err)) << err;
  ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i)
    EXPECT_GT(enc_test::Psnr(decoded[i], src[i]), 30.0) << "frame " << i;
}

TEST(EncoderStream, I420FramesArePreprocessedToTheCodecSizeBeforeEncoding) {
  ASSERT_TRUE(enc_test::HaveFfmpeg()) << "ffmpeg is missing";
  enc_test::TempDir dir;
  constexpr int kSrcW = 640, kSrcH = 480, kW = 320, kH = 240;
  const std::vector<Picture> src = Source(dir, kSrcW, kSrcH);
  ASSERT_EQ(src.size(), static_cast<size_t>(kFrames));

  channel::SetProcessingClock(ProcessingTestNow);
  struct ClockReset {
    ~ClockReset() { channel::SetProcessingClock(nullptr); }
  } clockReset;
  I420ToPixelBufferEncoder external;  // outlives the encoder
  StreamRig rig;
  const VideoCodec codec = encoder_test::SoftCodec(kW, kH, 97);
  ASSERT_EQ(0, rig.encoder->RegisterExternalEncoder(&external, codec.plType, 0));
  ASSERT_EQ(0, rig.encoder->SetEncoder(codec, 0));
  ASSERT_EQ(0, rig.encoder->SetSessionStarting(1));
  for (int i = 0; i < kFrames; ++i) {
    channel::VideoFrame frame;
    encoder_test::FillI420Frame(frame, src[i], 2000 + i * 33);
    g_llProcessingMs.fetch_add(33);
    int iMotion = -1;
    EXPECT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
    ASSERT_TRUE(rig.sink.WaitFrames(static_cast<size_t>(i + 1))) << "frame " << i;
  }
  rig.encoder.reset();

  // Every picture reached the encoder at the codec's size.
  const auto sizes = external.Sizes();
  ASSERT_EQ(sizes.size(), static_cast<size_t>(kFrames));
  for (const auto &s : sizes) {
    EXPECT_EQ(s.first, static_cast<uint32_t>(kW));
    EXPECT_EQ(s.second, static_cast<uint32_t>(kH));
  }
  std::string stream, why;
  ASSERT_TRUE(encoder_test::Depacketise(rig.sink.Packets(), &stream, &why)) << why;
  std::vector<Picture> decoded;
  std::string err;
  ASSERT_TRUE(enc_test::Decode(dir, stream, true, true, kW, kH, &decoded, &err)) << err;
  ASSERT_EQ(decoded.size(), static_cast<size_t>(kFrames));
  // ffmpeg's own scaling of the source is the reference for the pre-processed pictures.
  const std::vector<Picture> scaled = [&] {
    std::string e;
    return enc_test::Render(dir, "testsrc2=size=640x480:rate=30", kW, kH, kFrames, &e);
  }();
  ASSERT_EQ(scaled.size(), static_cast<size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i)
    EXPECT_GT(enc_test::Psnr(decoded[i], scaled[i]), 24.0) << "frame " << i;
}

// The software encoder hands its payloads over on its own thread while the interface threads
// pause, restart, request key frames and swap the output hook: every payload either goes out or
// is refused as a whole, and the run ends with the stream intact.
TEST(EncoderStream, PayloadHandOverOnTheEncoderThreadRacesSafelyWithSettings) {
  constexpr int kW = 160, kH = 128, kRun = 40;
  StreamRig rig;
  ASSERT_EQ(0, rig.encoder->SetEncoder(encoder_test::SoftCodec(kW, kH, 96), 0));
  ASSERT_EQ(0, rig.encoder->SetSessionStarting(1));
  class CountingHook : public DataHook {
   public:
    void OutputHookData(HookParams *p) override {
      if (p->length > p->size) bad.store(true);
      ++calls;
    }
    std::atomic<int> calls{0};
    std::atomic<bool> bad{false};
  } hook;
  std::atomic<bool> bStop{false};
  std::thread api([&] {
    for (int i = 0; i < 2000 && !bStop.load(); ++i) {
      (void)rig.encoder->RegisterEncOutputDataHook(hook);
      if (i % 7 == 0) rig.encoder->Pause();
      rig.encoder->OnReceivedIntraFrameRequest(0, static_cast<uint8_t>(i % 2 == 0 ? 0 : 255));
      // A codec change while the hook is set and payloads flow: the coding module replaces the
      // encoder's settings under its send lock.
      if (i % 97 == 0)
        (void)rig.encoder->SetEncoder(encoder_test::SoftCodec(i % 2 == 0 ? kW : 176, kH, 96), 0);
      (void)rig.encoder->DropDeltaAfterKey(1);
      (void)rig.encoder->DropDeltaAfterKey(0);
      rig.encoder->Restart();
      (void)rig.encoder->DeregisterEncOutputDataHook();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  size_t uiFrames = 0;
  for (int i = 0; i < kRun; ++i) {
    channel::VideoFrame frame;
    CVPixelBufferRef pBuf =
        encoder_test::FillPixelFrame(frame, coding_test::Gradient(kW, kH, i), 100 + i * 33);
    int iMotion = -1;
    (void)rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion);
    frame.ReleaseSurface(true);
    CVBufferRelease(pBuf);
    // Bounded wait for this frame's packets; a paused or dropped frame sends none.
    (void)rig.sink.WaitFrames(uiFrames + 1, 200);
    uiFrames = rig.sink.Frames();
  }
  bStop.store(true);
  api.join();
  rig.encoder->Restart();
  rig.encoder.reset();
  EXPECT_FALSE(hook.bad.load());
  EXPECT_GT(uiFrames, 0u);
  std::string stream, why;
  ASSERT_TRUE(encoder_test::Depacketise(rig.sink.Packets(), &stream, &why)) << why;
}

}  // namespace
}  // namespace vxe_engine
