// The video processing module: the display-resolution table, surface and pixel-buffer frames,
// decimation through the module, mirroring, the frame-rate callback, argument checks, frame
// statistics and the interpolator record.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/processing/interpolator.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/channel/processing/video_processing.h"
#include "processing_test_util.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;
using channel::VideoProcessingModule;
using channel::VPMFramePreprocessor;
using processing_test::Bytes;
using processing_test::FillFrame;
using processing_test::FrameBytes;
using processing_test::I420Size;
using processing_test::RandomBytes;

std::atomic<int64_t> g_llNowMs{1700000000000};
int64_t FakeNow() {
  return g_llNowMs.load();
}

// A module per test on a clock that moves 100 ms for every frame offered (no frame is early).
class PreprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel::SetProcessingClock(FakeNow);
    m_pModule = VideoProcessingModule::Create(0x10005);
    ASSERT_NE(m_pModule, nullptr);
  }
  void TearDown() override {
    VideoProcessingModule::Destroy(m_pModule);
    channel::SetProcessingClock(nullptr);
  }
  int Offer(const VideoFrame &stFrame, VideoFrame **ppOut, int iMode = 1) {
    g_llNowMs += 100;
    return m_pModule->PreprocessFrame(&stFrame, ppOut, iMode);
  }
  VideoProcessingModule *m_pModule = nullptr;
};

// A surface object that counts its references and records what the module told it.
class FakeSurface : public VideoSurface, public channel::ViESurfaceOutput {
 public:
  void AddRef() override { ++m_iRefs; }
  void Release() override { --m_iRefs; }
  void SetOutputSize(uint32_t w, uint32_t h) override {
    m_uiW = w;
    m_uiH = h;
  }
  void SetMirror(int iMirror) override { m_iMirror = iMirror; }
  std::atomic<int> m_iRefs{1};
  uint32_t m_uiW = 0, m_uiH = 0;
  int m_iMirror = -1;
};

struct TableCase {
  const char *pszName;
  uint32_t tw, th;  // target given to SetTargetResolution
  int iRow;         // expected table row
  uint32_t iw, ih;  // input picture
  uint32_t ow, oh;  // picture produced
  uint32_t dw, dh;  // display size handed on (_targetWidth/_targetHeight)
};
const TableCase kTableCases[] = {
    {"Row0", 1920, 1088, 0, 1920, 1080, 1920, 1080, 1920, 1080},
    {"Row0Portrait", 1088, 1920, 0, 1080, 1920, 1080, 1920, 1080, 1920},
    {"Row10", 1366, 784, 10, 1366, 768, 1366, 768, 1366, 768},
    {"Row4ScaledDown", 640, 368, 4, 1280, 720, 640, 360, 640, 360},
    {"NoRowScaledStraight", 1366, 768, -1, 1920, 1080, 1366, 768, 1366, 768},
};

class PreprocessTable : public PreprocessTest, public ::testing::WithParamInterface<TableCase> {};

TEST_P(PreprocessTable, FindsTheRowAndHandsOnTheDisplaySize) {
  const TableCase &c = GetParam();
  const bool bPortrait = c.tw < c.th;
  EXPECT_EQ(bPortrait ? VPMFramePreprocessor::SearchFromAlignResolution(c.th, c.tw)
                      : VPMFramePreprocessor::SearchFromAlignResolution(c.tw, c.th),
            c.iRow);
  ASSERT_EQ(m_pModule->SetTargetResolution(c.tw, c.th, 30), 0);
  VideoFrame in;
  FillFrame(in, RandomBytes(I420Size(c.iw, c.ih), c.tw), c.iw, c.ih);
  VideoFrame *pOut = nullptr;
  ASSERT_EQ(Offer(in, &pOut), 0);
  ASSERT_NE(pOut, nullptr);
  EXPECT_EQ(pOut->_width, c.ow);
  EXPECT_EQ(pOut->_height, c.oh);
  EXPECT_EQ(pOut->_targetWidth, c.dw);
  EXPECT_EQ(pOut->_targetHeight, c.dh);
  EXPECT_EQ(pOut->_length, I420Size(c.ow, c.oh));
  EXPECT_EQ(pOut->_rawType, static_cast<uint32_t>(kVideoI420));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreprocessTable, ::testing::ValuesIn(kTableCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(PreprocessTableRows, AlignedHeightsGainSixteenWhenAlreadyAligned) {
  EXPECT_EQ(VPMFramePreprocessor::AlignedHeight(1080), 1088u);
  EXPECT_EQ(VPMFramePreprocessor::AlignedHeight(630), 640u);
  EXPECT_EQ(VPMFramePreprocessor::AlignedHeight(90), 96u);
  EXPECT_EQ(VPMFramePreprocessor::AlignedHeight(768), 784u);
  EXPECT_EQ(VPMFramePreprocessor::SearchFromAlignResolution(1366, 768), -1);
}

// Surface frames: no pixel is touched; the surface is told the display size (portrait swapped)
// or, for metadata, the plain target; the module holds its own reference until the next surface
// frame or its destruction. A pixel frame after a surface frame is processed normally.
TEST_F(PreprocessTest, SurfaceFramesPassThroughWithTheirOutputSize) {
  FakeSurface stSurface;
  ASSERT_EQ(m_pModule->SetTargetResolution(1088, 1920, 30), 0);
  ASSERT_EQ(m_pModule->EnableMirrorLeftRight(1), 0);
  VideoFrame in;
  in._surface = &stSurface;
  in._surfaceType = 4;  // borrowed: the test owns the surface
  in._width = in._targetWidth = 1080;
  in._height = in._targetHeight = 1920;
  in._captureTimeUs = 1234;
  VideoFrame *pOut = nullptr;
  ASSERT_EQ(Offer(in, &pOut), 0);
  EXPECT_EQ(pOut->_surface, &stSurface);
  EXPECT_EQ(stSurface.m_uiW, 1080u);
  EXPECT_EQ(stSurface.m_uiH, 1920u);
  EXPECT_EQ(stSurface.m_iMirror, 1);
  EXPECT_EQ(pOut->_captureTimeUs, 1234);
  EXPECT_EQ(m_pModule->DecimatedWidth(0), 1080u);
  in._isMetaData = 1;
  ASSERT_EQ(Offer(in, &pOut), 0);
  EXPECT_EQ(stSurface.m_uiW, 1088u);
  EXPECT_EQ(stSurface.m_uiH, 1920u);
  EXPECT_EQ(stSurface.m_iRefs.load(), 1);
  in._surface = nullptr;
  in._surfaceType = 0;

  // An owning surface: the module takes a reference and gives it back.
  FakeSurface stOwned;
  VideoFrame owned;
  owned._surface = &stOwned;
  owned._surfaceType = 2;
  owned._width = 1080;
  owned._height = 1920;
  ASSERT_EQ(Offer(owned, &pOut), 0);
  EXPECT_EQ(stOwned.m_iRefs.load(), 2);

  // Then pixels: the held surface goes, the picture is scaled and mirrored.
  ASSERT_EQ(m_pModule->EnableMirrorLeftRight(0), 0);
  VideoFrame pixels;
  FillFrame(pixels, RandomBytes(I420Size(1080, 1920), 7), 1080, 1920);
  ASSERT_EQ(Offer(pixels, &pOut), 0);
  EXPECT_EQ(stOwned.m_iRefs.load(), 1);
  EXPECT_EQ(pOut->_surface, nullptr);
  EXPECT_EQ(pOut->_length, I420Size(1080, 1920));
  owned._surface = nullptr;  // the test's own reference stays with the test
  owned._surfaceType = 0;
}

// Pixel-buffer frames carry no pixels: handed on as they are, reference untouched, not counted
// by the decimator.
TEST_F(PreprocessTest, PixelBufferFramesSkipPreprocessing) {
  CVPixelBufferRef pBuffer = nullptr;
  ASSERT_EQ(
      CVPixelBufferCreate(1280, 720, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuffer),
      kCVReturnSuccess);
  {
    VideoFrame in;
    ASSERT_EQ(in.SetPixelBuffer(pBuffer), 0);
    in._width = 1280;
    in._height = 720;
    ASSERT_EQ(m_pModule->SetTargetResolution(640, 368, 30), 0);
    ASSERT_EQ(m_pModule->EnableMirrorLeftRight(1), 0);
    for (int i = 0; i < 3; ++i) {
      VideoFrame *pOut = nullptr;
      ASSERT_EQ(m_pModule->PreprocessFrame(&in, &pOut, 1), 0);  // no clock step: none dropped
      EXPECT_EQ(pOut, &in);
      EXPECT_EQ(pOut->PixelBuffer(), pBuffer);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    }
    EXPECT_EQ(static_cast<channel::VideoProcessingModuleImpl *>(m_pModule)->DroppedFrames(), 0u);
  }
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  CVBufferRelease(pBuffer);
}

// Mirroring equals libyuv's I420Mirror of the unmirrored picture.
TEST_F(PreprocessTest, MirrorMatchesLibyuv) {
  ASSERT_EQ(m_pModule->SetTargetResolution(640, 368, 30), 0);
  VideoFrame in;
  FillFrame(in, RandomBytes(I420Size(1280, 720), 9), 1280, 720);
  VideoFrame *pOut = nullptr;
  ASSERT_EQ(Offer(in, &pOut), 0);
  Bytes plain = FrameBytes(*pOut);
  ASSERT_EQ(m_pModule->EnableMirrorLeftRight(1), 0);
  ASSERT_EQ(Offer(in, &pOut), 0);
  const uint32_t w = 640, h = 360;
  Bytes want(I420Size(w, h));
  uint8_t *s = plain.data(), *d = want.data();
  ASSERT_EQ(libyuv::I420Mirror(s, w, s + w * h, w / 2, s + w * h * 5 / 4, w / 2, d, w, d + w * h,
                               w / 2, d + w * h * 5 / 4, w / 2, w, h),
            0);
  EXPECT_EQ(FrameBytes(*pOut), want);
  EXPECT_EQ(pOut->_targetWidth, w);
}

// Decimation through the module: result 1 for a dropped frame, *out untouched, each drop
// counted and its line thinned.
TEST_F(PreprocessTest, DropsReturnOneAndAreCounted) {
  channel_test::TraceLines lines;
  ASSERT_EQ(m_pModule->SetTargetResolution(320, 180, 15), 0);
  VideoFrame in;
  FillFrame(in, RandomBytes(I420Size(320, 180), 11), 320, 180);
  std::string pattern;
  uint32_t uiDrops = 0;
  for (int i = 0; i < 1200; ++i) {
    VideoFrame *pOut = nullptr;
    const int iRc = m_pModule->PreprocessFrame(&in, &pOut, 1);
    ASSERT_TRUE(iRc == 0 || iRc == 1) << iRc;
    if (iRc == 1) {
      EXPECT_EQ(pOut, nullptr);
      ++uiDrops;
    }
    if (i < 10) pattern += iRc == 1 ? 'D' : 'K';
    g_llNowMs += 33;
  }
  EXPECT_EQ(pattern, "KKDKDKDKDK");
  EXPECT_EQ(static_cast<channel::VideoProcessingModuleImpl *>(m_pModule)->DroppedFrames(), uiDrops);
  EXPECT_LE(lines.Count("New Drop frame due to frame rate"), uiDrops / 512 + 1);
  EXPECT_GE(lines.Count("_inComeRate:"), 30u);  // one line a second of frames
}

class RecordingRateCb : public channel::SetTargetFramerateCB {
 public:
  int SetTargetFramerate(int iId, int iRate) override {
    calls.push_back({iId, iRate});
    return 0;
  }
  std::vector<std::pair<int, int>> calls;
};

TEST_F(PreprocessTest, FrameRateCallbackGetsPendingRateAndZeroOnRemoval) {
  ASSERT_EQ(m_pModule->SetTargetResolution(640, 360, 25), 0);
  RecordingRateCb first, second;
  ASSERT_EQ(m_pModule->RegisterFramerateCB(&first), 0);
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0], std::make_pair(5, 25));  // the channel id: low half of the id word
  ASSERT_EQ(m_pModule->SetTargetResolution(640, 360, 20), 0);
  EXPECT_EQ(first.calls.back(), std::make_pair(5, 20));
  ASSERT_EQ(m_pModule->RegisterFramerateCB(nullptr), 0);
  EXPECT_EQ(first.calls.back(), std::make_pair(5, 0));
  ASSERT_EQ(m_pModule->RegisterFramerateCB(&second), 0);
  EXPECT_TRUE(second.calls.empty());
}

TEST_F(PreprocessTest, RefusesZeroArgumentsAndBadFrames) {
  ASSERT_EQ(m_pModule->SetTargetResolution(640, 360, 25), 0);
  EXPECT_EQ(m_pModule->SetMaxFrameRate(0), -3);
  EXPECT_EQ(m_pModule->SetTargetResolution(0, 360, 25), -3);
  EXPECT_EQ(m_pModule->SetTargetResolution(640, 0, 25), -3);
  EXPECT_EQ(m_pModule->SetTargetResolution(640, 360, 0), -3);
  EXPECT_EQ(m_pModule->TargetFrameRate(), 25u);
  EXPECT_EQ(m_pModule->SetMaxFrameRate(10), 0);
  EXPECT_EQ(m_pModule->TargetFrameRate(), 10u);
  VideoFrame *pOut = nullptr;
  EXPECT_EQ(m_pModule->PreprocessFrame(nullptr, &pOut, 1), -3);
  VideoFrame empty;
  EXPECT_EQ(Offer(empty, &pOut), -3);
  // A frame that claims a picture larger than its buffer is refused, not read.
  VideoFrame liar;
  FillFrame(liar, RandomBytes(1000, 1), 640, 360);
  EXPECT_EQ(Offer(liar, &pOut), -3);
  EXPECT_EQ(pOut, nullptr);
}

// Settings from another thread while frames are processed: serialised by the module's section.
TEST_F(PreprocessTest, SettingsWhileProcessing) {
  VideoFrame in;
  FillFrame(in, RandomBytes(I420Size(640, 360), 13), 640, 360);
  ASSERT_EQ(m_pModule->SetTargetResolution(320, 180, 30), 0);
  std::atomic<bool> bStop{false};
  std::thread settings([&] {
    for (int i = 0; i < 200 && !bStop.load(); ++i) {
      m_pModule->SetTargetResolution(i % 2 ? 320 : 480, i % 2 ? 180 : 272, 30);
      m_pModule->EnableMirrorLeftRight(i % 3 == 0);
    }
  });
  for (int i = 0; i < 200; ++i) {
    VideoFrame *pOut = nullptr;
    const int iRc = Offer(in, &pOut);
    ASSERT_EQ(iRc, 0);
    ASSERT_LE(I420Size(pOut->_width, pOut->_height), pOut->_length);
  }
  bStop = true;
  settings.join();
}

TEST(PreprocessStats, SamplesOnAGrid) {
  const Bytes luma(176 * 144, 100);
  VideoProcessingModule::FrameStats stats;
  ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, luma.data(), 176, 144), 0);
  EXPECT_EQ(stats.subsampleWidthShift, 1);
  EXPECT_EQ(stats.sampledPixels, 6336u);
  EXPECT_EQ(stats.histogram[100], 6336u);
  EXPECT_EQ(stats.meanLuma, 100u);
  EXPECT_TRUE(VideoProcessingModule::ValidFrameStats(stats));
  const Bytes vga(640 * 480, 7);
  ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, vga.data(), 640, 480), 0);
  EXPECT_EQ(stats.subsampleHeightShift, 3);
  EXPECT_EQ(stats.sampledPixels, 640u * 480 / 64);
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(stats, nullptr, 176, 144), -3);
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(stats, luma.data(), 0, 144), -3);
  VideoFrame shortFrame;
  FillFrame(shortFrame, Bytes(100, 1), 176, 144);
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(stats, shortFrame), -3);
  VideoProcessingModule::ClearFrameStats(stats);
  EXPECT_FALSE(VideoProcessingModule::ValidFrameStats(stats));
}

TEST(PreprocessInterpolator, SetAcceptsEqualPlanarTypesOnly) {
  channel::interpolator stInterp;
  for (VideoType eType : {kVideoTypeI420, kVideoTypeIYUV, kVideoTypeYV12}) {
    EXPECT_EQ(stInterp.Set(640, 360, 320, 180, eType, eType, channel::kBilinear), 0);
    EXPECT_EQ(stInterp.isSet, 1u);
  }
  EXPECT_EQ(stInterp.Set(640, 360, 320, 180, kVideoTypeI420, kVideoTypeYV12, channel::kBilinear),
            -1);
  EXPECT_EQ(stInterp.isSet, 0u);
  EXPECT_EQ(stInterp.Set(0, 360, 320, 180, kVideoTypeI420, kVideoTypeI420, channel::kBilinear), -1);
  EXPECT_EQ(stInterp.Method(channel::kBilinear), 1);
  EXPECT_EQ(stInterp.Method(static_cast<channel::interpolatorType>(3)), 0);
}

}  // namespace
}  // namespace vxe_engine
