// The software encoder path: NV12 pixel buffers through the coding module and the adapter into
// an Annex B stream that ffmpeg decodes; key frames on request, size changes, the thread-count
// rule and the input limits.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "coding_test_util.h"
#include "engine/coding/h264_encoder.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/wrappers/sys_info.h"

namespace {

using coding_test::MakeNv12;
using coding_test::PixelFrame;
using coding_test::RecordingTransport;
using enc_test::Picture;
using enc_test::TempDir;
using namespace vxe_engine;

VideoCodec SoftCodec(uint16_t usW, uint16_t usH) {
  VideoCodec c{};
  EXPECT_EQ(0, VideoCodingModule::Codec(kVideoCodecH264Soft, &c));
  c.width = usW;
  c.height = usH;
  c.startBitrate = 6000;
  c.maxBitrate = 12000;
  c.maxFramerate = 30;
  c.specific.h264.quality = 1;
  return c;
}

// Owns a send module with a recording transport, started with a software codec.
struct SendModule {
  RecordingTransport transport;
  VideoCodingModule *pModule = nullptr;
  explicit SendModule(const VideoCodec &c) {
    pModule = VideoCodingModule::Create(7, kVcmChannelSend);
    pModule->RegisterTransportCallback(&transport);
    EXPECT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
    EXPECT_EQ(0, pModule->SetSessionStarting(1));
  }
  ~SendModule() { VideoCodingModule::Destroy(pModule); }
  // Hands one picture over and waits until the frame came out.
  int Send(const Picture &pic, uint32_t uiTs, size_t uiExpectFrames) {
    PixelFrame pf(MakeNv12(pic), static_cast<uint32_t>(pic.iW), static_cast<uint32_t>(pic.iH),
                  uiTs);
    const int iRet = pModule->AddVideoFrame(pf.frame, nullptr, nullptr);
    if (iRet == 0 && uiExpectFrames > 0) {
      EXPECT_TRUE(transport.WaitFor(uiExpectFrames));
    }
    return iRet;
  }
};

struct SizeCase {
  int iW;
  int iH;
  int iFrames;
};

class SoftwareStreamTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SoftwareStreamTest, EveryFrameDecodesCloseToTheSource) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg missing";
  const SizeCase sc = GetParam();
  TempDir dir;
  std::string err;
  const std::vector<Picture> src = enc_test::Render(
      dir, "testsrc2=size=" + std::to_string(sc.iW) + "x" + std::to_string(sc.iH) + ":rate=30",
      sc.iW, sc.iH, sc.iFrames, &err);
  ASSERT_EQ(static_cast<size_t>(sc.iFrames), src.size()) << err;

  SendModule m(SoftCodec(static_cast<uint16_t>(sc.iW), static_cast<uint16_t>(sc.iH)));
  for (int i = 0; i < sc.iFrames; ++i)
    ASSERT_EQ(0, m.Send(src[static_cast<size_t>(i)], 3000u * i, static_cast<size_t>(i) + 1));
  const auto frames = m.transport.Frames();
  ASSERT_EQ(static_cast<size_t>(sc.iFrames), frames.size());
  EXPECT_EQ(kVideoFrameKey, frames[0].eType);
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(3000u * i, frames[i].uiTimeStamp);
    EXPECT_EQ(static_cast<uint32_t>(sc.iW), frames[i].uiWidth);
    EXPECT_EQ(0, frames[i].iPacketSizeMode);
    ASSERT_GE(frames[i].bytes.size(), 4u);
    EXPECT_EQ(std::string("\0\0\0\1", 4), frames[i].bytes.substr(0, 4)) << "frame " << i;
  }
  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, m.transport.Stream(), true, true, sc.iW, sc.iH, &decoded, &err))
      << err;
  ASSERT_EQ(src.size(), decoded.size());
  for (size_t i = 0; i < src.size(); ++i)
    EXPECT_GT(enc_test::Psnr(src[i], decoded[i]), 30.0) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, SoftwareStreamTest,
                         ::testing::Values(SizeCase{1280, 720, 8}, SizeCase{1920, 1080, 5}),
                         [](const ::testing::TestParamInfo<SizeCase> &i) {
                           return std::to_string(i.param.iW) + "x" + std::to_string(i.param.iH);
                         });

TEST(SoftwareModuleTest, KeyFrameRequestMakesTheNextFrameAnIdr) {
  SendModule m(SoftCodec(640, 360));
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(0, m.Send(coding_test::Gradient(640, 360, i), i, i + 1));
  ASSERT_EQ(0, m.pModule->FrameTypeRequest(kVideoFrameKey));
  ASSERT_EQ(0, m.Send(coding_test::Gradient(640, 360, 3), 3, 4));
  ASSERT_EQ(0, m.Send(coding_test::Gradient(640, 360, 4), 4, 5));
  const auto frames = m.transport.Frames();
  ASSERT_EQ(5u, frames.size());
  const std::vector<int> forced = coding_test::NalTypes(frames[3].bytes);
  ASSERT_GE(forced.size(), 3u);
  EXPECT_EQ(7, forced[0]);
  EXPECT_EQ(8, forced[1]);
  EXPECT_EQ(5, forced[2]);
  EXPECT_EQ(kVideoFrameKey, frames[3].eType);
}

TEST(SoftwareModuleTest, SizeChangeMidSessionDecodesAndOversizeFrameIsRefused) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg missing";
  SendModule m(SoftCodec(640, 360));
  ASSERT_EQ(0, m.Send(coding_test::Gradient(640, 360, 0), 0, 1));
  ASSERT_EQ(0, m.Send(coding_test::Gradient(640, 360, 1), 1, 2));
  // A frame beyond the adapter's limits is refused and its pixel buffer released.
  CVPixelBufferRef pHuge = MakeNv12(coding_test::Gradient(4096, 2160, 0));
  CVPixelBufferRetain(pHuge);
  {
    PixelFrame pf(pHuge, 4096, 2160, 2);
    EXPECT_EQ(kVcmParameterError, m.pModule->AddVideoFrame(pf.frame, nullptr, nullptr));
  }
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pHuge));
  CVBufferRelease(pHuge);
  ASSERT_EQ(0, m.Send(coding_test::Gradient(1280, 720, 3), 3, 3));
  ASSERT_EQ(0, m.Send(coding_test::Gradient(1280, 720, 4), 4, 4));
  const auto frames = m.transport.Frames();
  ASSERT_EQ(4u, frames.size());
  EXPECT_EQ(kVideoFrameKey, frames[2].eType);
  EXPECT_EQ(1280u, frames[2].uiWidth);
  TempDir dir;
  std::string err;
  std::vector<Picture> small, large;
  ASSERT_TRUE(
      enc_test::Decode(dir, frames[0].bytes + frames[1].bytes, true, true, 640, 360, &small, &err))
      << err;
  ASSERT_TRUE(
      enc_test::Decode(dir, frames[2].bytes + frames[3].bytes, true, true, 1280, 720, &large, &err))
      << err;
  ASSERT_EQ(2u, small.size());
  ASSERT_EQ(2u, large.size());
  EXPECT_GT(enc_test::Psnr(coding_test::Gradient(640, 360, 1), small[1]), 30.0);
  EXPECT_GT(enc_test::Psnr(coding_test::Gradient(1280, 720, 4), large[1]), 30.0);
}

TEST(SoftwareModuleTest, FrameBeforeTheSessionStartsIsRefusedAndReleased) {
  VideoCodingModule *pModule = VideoCodingModule::Create(1, kVcmChannelSend);
  VideoCodec c = SoftCodec(640, 360);
  ASSERT_EQ(0, pModule->RegisterSendCodec(&c, 1, 0));
  CVPixelBufferRef pBuf = MakeNv12(coding_test::Gradient(640, 360, 0));
  CVPixelBufferRetain(pBuf);
  {
    PixelFrame pf(pBuf, 640, 360, 0);
    EXPECT_EQ(kVcmUninitialized, pModule->AddVideoFrame(pf.frame, nullptr, nullptr));
    EXPECT_EQ(nullptr, pf.Buffer());
  }
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuf));
  CVBufferRelease(pBuf);
  VideoCodingModule::Destroy(pModule);
}

// ---- the adapter on its own ------------------------------------------------------------------

class RecordingCallback : public EncodedImageCallback {
 public:
  int Encoded(EncodedImage &img, const CodecSpecificInfo *,
              const RTPFragmentationHeader *) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back({VCMEncodedFrame::ConvertFrameType(img._frameType), img._timeStamp,
                        std::string(reinterpret_cast<const char *>(img._buffer), img._length), 0,
                        img._width, img._height});
    m_cond.notify_all();
    return 0;
  }
  int TranmistRawImage(const RawImage &) override { return 0; }
  int IsRecordNeedIDR() override { return 0; }
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(60), [&] { return m_frames.size() >= n; });
  }
  std::vector<coding_test::SentFrame> Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<coding_test::SentFrame> m_frames;
};

RawImage PixelImage(uint8_t *pucWord, CVPixelBufferRef pBuf, uint32_t uiW, uint32_t uiH) {
  SetPixelBufferOf(pucWord, sizeof(void *), pBuf);
  RawImage img;
  img._buffer = pucWord;
  img._size = sizeof(void *);
  img._width = uiW;
  img._height = uiH;
  img._rawType = kRawTypePixelBuffer;
  return img;
}

int EncodeOne(H264Encoder &enc, const Picture &pic, uint32_t uiClaimW, uint32_t uiClaimH,
              VideoFrameType eKind = kDeltaFrame) {
  uint8_t aucWord[sizeof(void *)];
  CVPixelBufferRef pBuf = MakeNv12(pic);
  RawImage img = PixelImage(aucWord, pBuf, uiClaimW, uiClaimH);
  const int iRet = enc.Encode(img, nullptr, eKind, 0);
  if (iRet != 0) CVBufferRelease(pBuf);  // refused: the reference stays the caller's
  return iRet;
}

int ExpectedThreads(int iW, int iH, uint32_t uiSliceBytes) {
  if (uiSliceBytes != 0) return 1;
  const bool bBig = (iW >= 960 && iH >= 540) || (iW >= 540 && iW < 960 && iH >= 960);
  if (!bBig) return 1;
  int iCpus = 0;
  SysInfoGetIos::GetCPUNum(&iCpus);
  if (iCpus == 2 || iCpus == 4) return 2;
  return iCpus >= 6 ? 4 : 1;
}

struct ThreadCase {
  int iW;
  int iH;
  uint32_t uiSliceBytes;
};

class AdapterThreadTest : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(AdapterThreadTest, ThreadCountFollowsSizeAndSliceBudget) {
  const ThreadCase tc = GetParam();
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(static_cast<uint16_t>(tc.iW), static_cast<uint16_t>(tc.iH));
  c.specific.h264.sliceBytes = tc.uiSliceBytes;
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  EXPECT_EQ(ExpectedThreads(tc.iW, tc.iH, tc.uiSliceBytes), enc.ThreadCount());
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(tc.iW, tc.iH, 1), tc.iW, tc.iH));
  ASSERT_TRUE(cb.WaitFor(1));
  EXPECT_EQ(kVideoFrameKey, cb.Frames()[0].eType);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AdapterThreadTest,
                         ::testing::Values(ThreadCase{640, 360, 0}, ThreadCase{958, 540, 0},
                                           ThreadCase{960, 540, 0}, ThreadCase{540, 960, 0},
                                           ThreadCase{1280, 720, 1200}));

TEST(AdapterTest, SizeChangeRebuildsAndStartsWithAKeyFrameThatDecodes) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg missing";
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(640, 360);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  ASSERT_EQ(1, enc.ThreadCount());
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(640, 360, i), 640, 360));
    ASSERT_TRUE(cb.WaitFor(static_cast<size_t>(i) + 1));
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(1280, 720, i), 1280, 720));
    ASSERT_TRUE(cb.WaitFor(static_cast<size_t>(i) + 3));
  }
  const auto frames = cb.Frames();
  ASSERT_EQ(4u, frames.size());
  EXPECT_EQ(kVideoFrameKey, frames[2].eType);
  EXPECT_EQ(1280u, frames[2].uiWidth);
  EXPECT_EQ(ExpectedThreads(1280, 720, 0), enc.ThreadCount());
  EXPECT_EQ(1280, enc.ControlRecord().iImgWidth);
  TempDir dir;
  std::string err;
  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, frames[2].bytes + frames[3].bytes, true, true, 1280, 720,
                               &decoded, &err))
      << err;
  ASSERT_EQ(2u, decoded.size());
  EXPECT_GT(enc_test::Psnr(coding_test::Gradient(1280, 720, 1), decoded[1]), 30.0);
}

struct RefusedCase {
  const char *pszName;
  int iBufW;
  int iBufH;
  uint32_t uiClaimW;
  uint32_t uiClaimH;
};

class AdapterRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AdapterRefusalTest, FrameIsRefusedWithoutTouchingTheReference) {
  const RefusedCase rc = GetParam();
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(640, 360);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  uint8_t aucWord[sizeof(void *)];
  CVPixelBufferRef pBuf = MakeNv12(coding_test::Gradient(rc.iBufW, rc.iBufH, 0));
  ASSERT_NE(nullptr, pBuf);
  RawImage img = PixelImage(aucWord, pBuf, rc.uiClaimW, rc.uiClaimH);
  VideoFrameType eKind = kDeltaFrame;
  EXPECT_EQ(kVcmParameterError, enc.Encode(img, nullptr, eKind, 0));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuf));
  CVBufferRelease(pBuf);
  // The adapter still encodes an ordinary frame afterwards.
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(640, 360, 0), 640, 360));
  EXPECT_TRUE(cb.WaitFor(1));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AdapterRefusalTest,
    ::testing::Values(RefusedCase{"wider_than_3840", 3856, 2160, 3856, 2160},
                      RefusedCase{"more_than_3840x2160", 3840, 2176, 3840, 2176},
                      RefusedCase{"claims_an_odd_size", 641, 360, 641, 360},
                      RefusedCase{"claims_no_size", 640, 360, 0, 360},
                      RefusedCase{"claims_past_3840x2160", 640, 360, 3840, 2176}),
    [](const ::testing::TestParamInfo<RefusedCase> &i) { return std::string(i.param.pszName); });

// A luma ramp over the whole picture, the same at any size: a picture scaled whole matches the
// ramp at its new size, a cut-out of it does not.
Picture Ramp(int iW, int iH) {
  Picture p = coding_test::Gradient(iW, iH, 0);
  for (int y = 0; y < iH; ++y) {
    for (int x = 0; x < iW; ++x)
      p.data[static_cast<size_t>(y) * iW + x] =
          static_cast<uint8_t>(16 + 180 * x / (iW - 1) + 40 * y / (iH - 1));
  }
  return p;
}

// The top-left iW x iH of a picture.
Picture TopLeft(const Picture &src, int iW, int iH) {
  Picture p = coding_test::Gradient(iW, iH, 0);
  for (int y = 0; y < iH; ++y)
    memcpy(&p.data[static_cast<size_t>(y) * iW], &src.data[static_cast<size_t>(y) * src.iW],
           static_cast<size_t>(iW));
  for (int y = 0; y < iH / 2; ++y) {
    for (int x = 0; x < iW / 2; ++x) {
      p.data[static_cast<size_t>(iW) * iH + y * (iW / 2) + x] = src.U()[y * (src.iW / 2) + x];
      p.data[static_cast<size_t>(iW) * iH * 5 / 4 + y * (iW / 2) + x] =
          src.V()[y * (src.iW / 2) + x];
    }
  }
  return p;
}

struct FitCase {
  const char *pszName;
  int iBufW;
  int iBufH;
  uint32_t uiClaimW;  // the display size the frame claims
  uint32_t uiClaimH;
  bool bScaled;  // else the buffer's odd last row or column is left out
};

class AdapterFitTest : public ::testing::TestWithParam<FitCase> {};

// Regression: a pixel buffer whose size differed from the size its frame claims (an iPad screen
// scaled for a conference, an odd side made even) was refused and nothing was coded.
TEST_P(AdapterFitTest, PictureIsCodedAtTheClaimedSizeFromTheWholeBuffer) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg missing";
  const FitCase fc = GetParam();
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(static_cast<uint16_t>(fc.uiClaimW), static_cast<uint16_t>(fc.uiClaimH));
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  const int iW = static_cast<int>(fc.uiClaimW);
  const int iH = static_cast<int>(fc.uiClaimH);
  const Picture src =
      fc.bScaled ? Ramp(fc.iBufW, fc.iBufH) : coding_test::Gradient(fc.iBufW, fc.iBufH, 0);
  ASSERT_EQ(0, EncodeOne(enc, src, fc.uiClaimW, fc.uiClaimH));
  ASSERT_TRUE(cb.WaitFor(1));
  const auto frames = cb.Frames();
  EXPECT_EQ(fc.uiClaimW, frames[0].uiWidth);
  EXPECT_EQ(fc.uiClaimH, frames[0].uiHeight);
  TempDir dir;
  std::string err;
  std::vector<Picture> decoded;
  ASSERT_TRUE(enc_test::Decode(dir, frames[0].bytes, true, true, iW, iH, &decoded, &err)) << err;
  ASSERT_EQ(1u, decoded.size());
  const Picture expect = fc.bScaled ? Ramp(iW, iH) : TopLeft(src, iW, iH);
  EXPECT_GT(enc_test::Psnr(expect, decoded[0]), 34.0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AdapterFitTest,
    ::testing::Values(FitCase{"odd_width_and_height", 91, 91, 90, 90, false},
                      FitCase{"odd_height", 1280, 721, 1280, 720, false},
                      FitCase{"ipad_landscape_to_1440x1080", 2732, 2048, 1440, 1080, true},
                      FitCase{"ipad_portrait_to_1080x1440", 2048, 2732, 1080, 1440, true},
                      FitCase{"odd_ipad_to_1350x1080", 2503, 2000, 1350, 1080, true},
                      FitCase{"strip_scaled_up", 640, 360, 1280, 720, true}),
    [](const ::testing::TestParamInfo<FitCase> &i) { return std::string(i.param.pszName); });

// A raw picture (not a pixel buffer) is refused without its bytes being taken for a reference:
// bytes that look like a pointer used to be followed as one.
TEST(AdapterTest, RawPicturesAreRefusedWithoutReadingThemAsAReference) {
  RecordingCallback cb;
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(64, 64);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  std::vector<uint8_t> vecI420(64 * 64 * 3 / 2, 0xA5);  // 0xA5A5... is no valid address
  RawImage img;
  img._buffer = vecI420.data();
  img._size = static_cast<uint32_t>(vecI420.size());
  img._width = 64;
  img._height = 64;
  for (uint32_t uiRawType : {0u, 1u, 100u}) {
    img._rawType = uiRawType;
    VideoFrameType eKind = kDeltaFrame;
    EXPECT_EQ(kVcmParameterError, enc.Encode(img, nullptr, eKind, 0)) << uiRawType;
  }
}

TEST(AdapterTest, FrameLargerThanThePoolImagesIsEncodedNotOverrun) {
  // 2880 x 1800 needs more than the preallocated 2560 x 1440 images hold.
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(1280, 720);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(1280, 720, 0), 1280, 720));
  ASSERT_TRUE(cb.WaitFor(1));
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(2880, 1800, 0), 2880, 1800));
  ASSERT_TRUE(cb.WaitFor(2));
  const auto frames = cb.Frames();
  EXPECT_EQ(2880u, frames[1].uiWidth);
  EXPECT_EQ(1800u, frames[1].uiHeight);
  EXPECT_EQ(kVideoFrameKey, frames[1].eType);
}

TEST(AdapterTest, SizeTheLibraryCannotTakeIsDroppedThenRefusedAndEncodingGoesOn) {
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(1280, 720);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  // 3840 x 2160 passes the adapter's own limits but not the library's macroblock limit.
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(3840, 2160, 0), 3840, 2160));
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(1280, 720, 1), 1280, 720));
  ASSERT_TRUE(cb.WaitFor(1));
  EXPECT_EQ(1280u, cb.Frames()[0].uiWidth);
  EXPECT_EQ(kVcmParameterError, EncodeOne(enc, coding_test::Gradient(3840, 2160, 0), 3840, 2160));
  ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(1280, 720, 2), 1280, 720));
  ASSERT_TRUE(cb.WaitFor(2));
  EXPECT_EQ(2u, cb.Frames().size());
}

struct InitCase {
  const char *pszName;
  int iFrameRate;
  int iWidth;
  int iCores;
};

class AdapterInitTest : public ::testing::TestWithParam<InitCase> {};

TEST_P(AdapterInitTest, BadSettingsAreRefusedAndLeaveItUninitialised) {
  const InitCase ic = GetParam();
  H264Encoder enc;
  VideoCodec c = SoftCodec(static_cast<uint16_t>(ic.iWidth), 360);
  c.maxFramerate = static_cast<uint8_t>(ic.iFrameRate);
  EXPECT_EQ(kVcmParameterError, enc.InitEncode(&c, ic.iCores, 1440, 0));
  EXPECT_FALSE(enc.Initialised());
  EXPECT_EQ(kVcmParameterError, enc.InitEncode(nullptr, 1, 1440, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, AdapterInitTest,
    ::testing::Values(InitCase{"framerate_0", 0, 640, 1}, InitCase{"framerate_61", 61, 640, 1},
                      InitCase{"width_0", 30, 0, 1}, InitCase{"no_cores", 30, 640, 0}),
    [](const ::testing::TestParamInfo<InitCase> &i) { return std::string(i.param.pszName); });

TEST(AdapterTest, RatesAreLimitedAndRestorableSettersRoundTrip) {
  H264Encoder enc;
  EXPECT_EQ(kVcmUninitialized, enc.SetRates(1000, 30));
  VideoCodec c = SoftCodec(640, 360);
  c.startBitrate = 2000;
  c.maxBitrate = 4000;
  c.specific.h264.keyFrameMaxInterval = 120;
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  EXPECT_EQ(0, enc.SetRates(5000, 0xFFFFFFFFu));
  EXPECT_EQ(4000, enc.ControlRecord().iBitRate);
  EXPECT_EQ(30.0f, enc.ControlRecord().fFrameRate);
  EXPECT_EQ(kVcmParameterError, enc.SetRates(1000, 61));
  EXPECT_EQ(0, enc.SetKeyFramePeriod(50));
  EXPECT_EQ(50, enc.ControlRecord().iKeyInterval);
  EXPECT_EQ(0, enc.SetKeyFramePeriod(0xFFFF));
  EXPECT_EQ(120, enc.ControlRecord().iKeyInterval);
  EXPECT_EQ(kVcmParameterError, enc.SetKeyFramePeriod(301));
  EXPECT_EQ(kVcmParameterError, enc.SetCodecQuality(5));
}

// A settings call again on a running adapter, as the channel makes one for every new rate the
// receiver asks for: only a call that rebuilds the handle starts again with a key frame.
struct ReinitCase {
  const char *pszName;
  void (*pfnChange)(VideoCodec &);
  bool bKeyNext;
};

class AdapterReinitTest : public ::testing::TestWithParam<ReinitCase> {};

TEST_P(AdapterReinitTest, OnlyARebuiltHandleStartsWithAKeyFrame) {
  const ReinitCase tc = GetParam();
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(640, 360);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(640, 360, i), 640, 360));
    ASSERT_TRUE(cb.WaitFor(static_cast<size_t>(i) + 1));
  }
  tc.pfnChange(c);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  EXPECT_EQ(static_cast<int32_t>(c.startBitrate), enc.ControlRecord().iBitRate);
  EXPECT_EQ(static_cast<float>(c.maxFramerate), enc.ControlRecord().fFrameRate);
  for (int i = 2; i < 4; ++i) {
    ASSERT_EQ(0, EncodeOne(enc, coding_test::Gradient(c.width, c.height, i), c.width, c.height));
    ASSERT_TRUE(cb.WaitFor(static_cast<size_t>(i) + 1));
  }
  const auto frames = cb.Frames();
  ASSERT_EQ(4u, frames.size());
  EXPECT_EQ(kVideoFrameKey, frames[0].eType);
  EXPECT_NE(kVideoFrameKey, frames[1].eType);
  EXPECT_EQ(tc.bKeyNext, frames[2].eType == kVideoFrameKey);
  EXPECT_NE(kVideoFrameKey, frames[3].eType);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, AdapterReinitTest,
    ::testing::Values(
        ReinitCase{"same_settings", [](VideoCodec &) {}, false},
        ReinitCase{"lower_rate", [](VideoCodec &c) { c.startBitrate = 1500; }, false},
        ReinitCase{"lower_rate_and_ceiling",
                   [](VideoCodec &c) {
                     c.startBitrate = 800;
                     c.maxBitrate = 1064;
                   },
                   false},
        ReinitCase{"lower_frame_rate", [](VideoCodec &c) { c.maxFramerate = 15; }, false},
        ReinitCase{"new_size",
                   [](VideoCodec &c) {
                     c.width = 800;
                     c.height = 448;
                   },
                   true},
        ReinitCase{"new_quality", [](VideoCodec &c) { c.specific.h264.quality = 2; }, true}),
    [](const ::testing::TestParamInfo<ReinitCase> &i) { return std::string(i.param.pszName); });

TEST(AdapterTest, ThreadCountChangeWhileFramesAreEncoded) {
  // The handle is rebuilt between two frames, never under a running encode.
  RecordingCallback cb;  // outlives the encoder, whose thread may still call it
  H264Encoder enc;
  enc.RegisterEncodeCompleteCallback(&cb);
  VideoCodec c = SoftCodec(1280, 720);
  ASSERT_EQ(0, enc.InitEncode(&c, 1, 1440, 0));
  std::atomic<bool> bStop{false};
  std::thread changer([&] {
    for (int i = 0; i < 6 && !bStop.load(); ++i) {
      enc.SetH264ThreadNumber(i % 2 == 0 ? 2 : 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  size_t uiAccepted = 0;
  for (int i = 0; i < 8; ++i) {
    if (EncodeOne(enc, coding_test::Gradient(1280, 720, i), 1280, 720) == 0) ++uiAccepted;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  bStop = true;
  changer.join();
  enc.Release();
  EXPECT_GT(cb.Frames().size(), 0u);
  EXPECT_EQ(8u, uiAccepted);
}

}  // namespace

namespace {

// A transport that asks for key frames and new rates from inside the delivery, as a channel
// reacting to feedback would.
class ReenteringTransport : public coding_test::RecordingTransport {
 public:
  std::atomic<vxe_engine::VideoCodingModule *> pModule{nullptr};
  int SendData(vxe_engine::FrameType eType, uint8_t ucPt, uint32_t uiTs, uint32_t uiReq,
               const uint8_t *p, uint16_t usRot, uint8_t ucCam, uint8_t ucFlip, uint32_t uiLen,
               const vxe_engine::RTPFragmentationHeader *pFrag, int iMode, const void *pHdr,
               int *piDrop, uint32_t uiSize, uint32_t uiW, uint32_t uiH) override {
    vxe_engine::VideoCodingModule *pM = pModule.load();
    if (pM != nullptr) pM->FrameTypeRequest(vxe_engine::kVideoFrameKey);
    return RecordingTransport::SendData(eType, ucPt, uiTs, uiReq, p, usRot, ucCam, ucFlip, uiLen,
                                        pFrag, iMode, pHdr, piDrop, uiSize, uiW, uiH);
  }
};

TEST(SoftwareModuleTest, CallsFromSeveralThreadsWhileFramesFlowThenShutDown) {
  ReenteringTransport transport;
  VideoCodingModule *pModule = VideoCodingModule::Create(11, kVcmChannelSend);
  pModule->RegisterTransportCallback(&transport);
  VideoCodec c = SoftCodec(640, 360);
  ASSERT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
  ASSERT_EQ(0, pModule->SetSessionStarting(1));
  pModule->EnableARS(1);
  transport.pModule = pModule;
  std::atomic<bool> bStop{false};
  std::thread feeder([&] {
    for (int i = 0; i < 30 && !bStop.load(); ++i) {
      PixelFrame pf(MakeNv12(coding_test::Gradient(640, 360, i)), 640, 360,
                    static_cast<uint32_t>(i));
      pModule->AddVideoFrame(pf.frame, nullptr, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::thread control([&] {
    for (int i = 0; i < 30 && !bStop.load(); ++i) {
      pModule->SetChannelParameters(1000 + 100 * i, 0, 0, 0, 0, 0, 0, 50, 1, 0);
      pModule->SetThreadNumber(i % 2 == 0 ? 2 : 1);
      VXE_V_ENC_CHR_ENCODE_STATISTICS stats{};
      pModule->GetChrEncoderStatistics(&stats);
      std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
  });
  std::thread process([&] {
    for (int i = 0; i < 60 && !bStop.load(); ++i) {
      pModule->Process();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  feeder.join();
  control.join();
  process.join();
  transport.pModule = nullptr;
  EXPECT_GT(transport.Frames().size(), 0u);
  VideoCodingModule::Destroy(pModule);
}

}  // namespace
