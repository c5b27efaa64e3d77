// Media optimisation: the frame dropper's patterns, the image-type and decision tables of the
// resolution and frame-rate selection, the split of the network rate between encoder and
// protection, the held loss, and the coding module driven by scripted network traces.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "coding_test_util.h"
#include "engine/coding/content_metrics.h"
#include "engine/coding/frame_dropper.h"
#include "engine/coding/media_optimization.h"
#include "engine/coding/qm_select.h"
#include "engine/coding/video_coding_module.h"

namespace {

using namespace vxe_engine;

std::atomic<int64_t> g_llNowMs{1000000};
int64_t FakeNow() {
  return g_llNowMs.load();
}
void Advance(int64_t llMs) {
  g_llNowMs += llMs;
}

// ---- frame dropper ---------------------------------------------------------------------------

struct DropPattern {
  float fRatio;
  const char *pszPattern;  // D: dropped, K: kept, for consecutive frames
};

class DropPatternTest : public ::testing::TestWithParam<DropPattern> {};

TEST_P(DropPatternTest, RatioGivesItsPattern) {
  const DropPattern &c = GetParam();
  int iCount = 0;
  std::string got;
  const std::string want = c.pszPattern;
  for (size_t i = 0; i < want.size(); ++i)
    got += VCMFrameDropper::DropByRatio(c.fRatio, iCount) != 0 ? 'D' : 'K';
  EXPECT_EQ(want, got) << "ratio " << c.fRatio;
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, DropPatternTest,
    ::testing::Values(DropPattern{0.75f, "DDDKDDDKDDDK"}, DropPattern{0.25f, "DKKKDKKKDKKK"},
                      DropPattern{0.5f, "DKDKDK"}, DropPattern{0.9f, "DDDDDDDDDKDDDDDDDDDK"},
                      DropPattern{0.2f, "DKKKKDKKKK"}, DropPattern{0.0f, "KKKKKK"}));

TEST(FrameDropperTest, OverflowingBucketDropsAndARoomyOneDoesNot) {
  // 100 kbit/s at 10 fps leaks 10 kbit per frame; frames of 30 kbit overflow it.
  VCMFrameDropper tight;
  tight.SetRates(100.0f, 10.0f);
  int iDropped = 0;
  for (int i = 0; i < 100; ++i) {
    tight.Leak(10);
    if (tight.DropFrame() != 0) {
      ++iDropped;
      continue;
    }
    tight.Fill(30000 / 8, true);
  }
  EXPECT_GT(iDropped, 40);
  EXPECT_LT(iDropped, 90);

  VCMFrameDropper roomy;
  roomy.SetRates(1000.0f, 10.0f);
  for (int i = 0; i < 100; ++i) {
    roomy.Leak(10);
    EXPECT_EQ(0, roomy.DropFrame()) << "frame " << i;
    roomy.Fill(30000 / 8, true);
  }

  VCMFrameDropper off;
  off.SetRates(100.0f, 10.0f);
  off.Enable(0);
  for (int i = 0; i < 50; ++i) {
    off.Leak(10);
    EXPECT_EQ(0, off.DropFrame());
    off.Fill(30000 / 8, true);
  }
}

TEST(FrameDropperTest, KeyFrameAddsOnlyWhatExceedsTheAverageAndSpreadsTheRest) {
  VCMFrameDropper d;
  d.SetRates(10000.0f, 30.0f);
  d.Fill(300000 / 8, false);  // the first key frame sets the average: nothing above it
  EXPECT_FLOAT_EQ(0.0f, d.Accumulator());
  EXPECT_GE(d.KeyFrameCount(), 1);
  d.Fill(400000 / 8, false);  // average 0.9 x 300 + 0.1 x 400 = 310
  EXPECT_NEAR(90.0f, d.Accumulator(), 0.01f);
  const int iSpread = d.KeyFrameCount();
  d.Leak(30);
  EXPECT_EQ(iSpread - 1, d.KeyFrameCount());
}

TEST(FrameDropperTest, LowerRateShrinksAFullBucket) {
  VCMFrameDropper d;
  d.SetRates(1000.0f, 10.0f);
  d.Fill(800000 / 8, true);
  d.SetRates(400.0f, 0.0f);
  EXPECT_NEAR(800.0f * 400.0f / 1000.0f, d.Accumulator(), 0.01f);
  EXPECT_FLOAT_EQ(400.0f, d.AccumulatorMax());
}

// ---- image types and decisions --------------------------------------------------------------

struct ImageTypeCase {
  uint32_t uiW, uiH;
  uint8_t ucType;
  float fRatio;
  uint32_t uiMaxRate;
};

class ImageTypeTest : public ::testing::TestWithParam<ImageTypeCase> {};

TEST_P(ImageTypeTest, TypeRatioAndMaximumRate) {
  const ImageTypeCase &c = GetParam();
  EXPECT_EQ(c.ucType, VcmImageType(c.uiW, c.uiH));
  EXPECT_NEAR(c.fRatio, VcmSizeRatio(c.uiW, c.uiH), 0.01f);
  EXPECT_EQ(c.uiMaxRate, VcmMaxRateOfSize(c.uiW, c.uiH));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageTypeTest,
                         ::testing::Values(ImageTypeCase{1280, 720, 6, 1.0f, 2400},
                                           ImageTypeCase{1920, 1080, 8, 1.0f, 3600},
                                           ImageTypeCase{1024, 768, 5, 1.024f, 2150},
                                           ImageTypeCase{640, 360, 2, 1.227f, 773},
                                           ImageTypeCase{320, 180, 1, 0.9f, 378},
                                           ImageTypeCase{160, 120, 0, 1.0f, 210},
                                           ImageTypeCase{320, 240, 1, 1.0f, 420},
                                           ImageTypeCase{640, 480, 3, 1.0f, 810},
                                           ImageTypeCase{3840, 2160, 8, 1.5f, 5400},
                                           ImageTypeCase{96, 96, 0, 0.576f, 120}));

struct ResizeCase {
  uint16_t usLastFactor;
  float fAvgRate;
  float fPercent;
  uint16_t usWant;
};

class ResizeDecisionTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeDecisionTest, SizeFactorFromTheAverageRate) {
  const ResizeCase &c = GetParam();
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, 1280, 720, 0, 0));
  q.EnableARSCtrlFrameSize(1);
  q.SetLastDecision(c.usLastFactor, 15);
  q.SetAverageTargetRate(c.fAvgRate, c.fPercent);
  q.ChooseResolution(0);
  EXPECT_EQ(c.usWant, q.Decision().resizeTimes)
      << "last " << c.usLastFactor << " avg " << c.fAvgRate;
}

// 1280x720: full size 2400 (down below 400); half 640x360 773 (down below 128.8, back above
// 193.3); quarter 320x180 378 (back above 94.5).
INSTANTIATE_TEST_SUITE_P(
    Rates, ResizeDecisionTest,
    ::testing::Values(ResizeCase{1, 300, 12.5f, 2}, ResizeCase{1, 100, 4.0f, 4},
                      ResizeCase{1, 500, 20.0f, 1}, ResizeCase{2, 300, 12.5f, 1},
                      ResizeCase{2, 150, 6.0f, 2}, ResizeCase{2, 100, 4.0f, 4},
                      ResizeCase{4, 50, 2.0f, 4}, ResizeCase{4, 150, 6.0f, 2},
                      ResizeCase{4, 250, 10.0f, 1}, ResizeCase{4, 100, 60.0f, 1},
                      ResizeCase{3, 100, 4.0f, 1}));

TEST(ResizeDecisionTest, WithoutSizeControlTheFullSizeStays) {
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, 1280, 720, 0, 0));
  q.SetLastDecision(1, 15);
  q.SetAverageTargetRate(100, 4.0f);
  q.ChooseResolution(0);
  EXPECT_EQ(1, q.Decision().resizeTimes);
}

struct FrameRateCase {
  uint32_t uiEffectPriority;
  uint16_t usResize;
  uint16_t usLast;
  float fAvgRate;
  uint16_t usWant;
};

class FrameRateDecisionTest : public ::testing::TestWithParam<FrameRateCase> {};

TEST_P(FrameRateDecisionTest, FrameRateFromTheAverageRate) {
  const FrameRateCase &c = GetParam();
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 30.0f, 1280, 720, c.uiEffectPriority, 0));
  q.EnableARSCtrlFrameRate(1);
  q.MutableDecision().resizeTimes = c.usResize;
  q.SetLastDecision(c.usResize, c.usLast);
  q.SetAverageTargetRate(c.fAvgRate, 10.0f);
  q.ChooseFramerate();
  q.checkDecision();
  EXPECT_EQ(c.usWant, q.Decision().frameRate) << "avg " << c.fAvgRate << " last " << c.usLast;
}

// 1280x720 full: budget 80 kbit per frame, 8-fps band 640..960. Half size: 773 / 30 = 25.
INSTANTIATE_TEST_SUITE_P(
    Rates, FrameRateDecisionTest,
    ::testing::Values(FrameRateCase{0, 1, 8, 700, 8},     // inside the 8-fps band
                      FrameRateCase{0, 1, 15, 700, 13},   // ... but at most 2 below the last
                      FrameRateCase{0, 1, 4, 300, 4},     // below the band: 300 / 80 + 1
                      FrameRateCase{0, 1, 17, 1500, 17},  // 1500 / 92 + 1
                      FrameRateCase{0, 1, 30, 2400, 30},  // above 25 budgets, capped at 30
                      FrameRateCase{0, 1, 10, 2400, 12},  // rising by at most 2
                      FrameRateCase{2, 1, 8, 400, 8},     // half the maximum: band 320..480
                      FrameRateCase{0, 2, 30, 1000, 30},  // half size, rich rate
                      FrameRateCase{0, 1, 1, 10, 1}));    // never below 1

TEST(QmResolutionTest, RateCapFollowsSizeAndFrameRate) {
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 10.0f, 1280, 720, 0, 0));
  EXPECT_EQ(1600u, q.checkRateOnceMore(5000));
  EXPECT_EQ(1000u, q.checkRateOnceMore(1000));
  VCMQmResolution full;
  ASSERT_EQ(0, full.Initialize(1000.0f, 15.0f, 1280, 720, 0, 0));
  EXPECT_EQ(2400u, full.checkRateOnceMore(5000));
}

TEST(QmResolutionTest, OutOfRangeSettingsAreRefusedAndNothingIsDecided) {
  VCMQmResolution q;
  EXPECT_EQ(-4, q.Initialize(1000.0f, 60.0f, 1280, 720, 0, 0));
  EXPECT_EQ(-4, q.Initialize(1000.0f, 15.0f, 64, 720, 0, 0));
  EXPECT_EQ(-4, q.Initialize(1000.0f, 15.0f, 1280, 4000, 0, 0));
  VCMResolutionScale *pScale = nullptr;
  EXPECT_EQ(-7, q.SelectResolution(&pScale));
  EXPECT_EQ(nullptr, pScale);
}

TEST(QmResolutionTest, FrameRateRangeIsKeptOnlyWithFrameRateControlAndInOrder) {
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(2000.0f, 30.0f, 1280, 720, 0, 0));
  q.SetARSFramerateRange(10, 5);  // ignored: no frame-rate control yet
  q.EnableARSCtrlFrameRate(1);
  q.SetARSFramerateRange(5, 10);  // ignored: min above max
  q.SetLastDecision(1, 30);
  q.SetAverageTargetRate(2400, 100.0f);
  q.ChooseFramerate();
  EXPECT_EQ(30, q.Decision().frameRate);
  q.SetARSFramerateRange(12, 5);
  q.ChooseFramerate();
  EXPECT_EQ(12, q.Decision().frameRate);
}

// ---- frame-size list -------------------------------------------------------------------------

TEST(QmResolutionNewTest, StepsDownAtOnceAndUpAfterSevenUpdates) {
  VCMResolutionScope s = {};
  const uint16_t w[] = {320, 640, 1280}, h[] = {240, 480, 720};
  for (int i = 0; i < 3; ++i) {
    s.widthList[i] = w[i];
    s.heigthList[i] = h[i];
    s.minFrameRate[i] = 5;
    s.maxFrameRate[i] = i == 2 ? 30 : 15;
  }
  s.listSize = 3;
  VCMQmResolutionNew q;
  q.SetScope(s);
  q.SetResolution(1280, 720);
  uint16_t usW = 0, usH = 0;
  uint8_t ucFps = 0;
  q.SelectResolution(2000, usW, usH, ucFps);
  EXPECT_EQ(1280, usW);
  EXPECT_EQ(720, usH);
  EXPECT_EQ(24, ucFps);                      // 2000 / (80 x 2.1 / 2) + 1
  q.SelectResolution(100, usW, usH, ucFps);  // neither 1280x720 nor 640x480 carry 5 fps
  EXPECT_EQ(320, usW);
  EXPECT_EQ(5, ucFps);
  for (int i = 0; i < 6; ++i) {
    q.SelectResolution(1000, usW, usH, ucFps);
    EXPECT_EQ(320, usW) << "update " << i;
    EXPECT_EQ(15, ucFps);
  }
  q.SelectResolution(1000, usW, usH, ucFps);
  EXPECT_EQ(640, usW);
  EXPECT_EQ(480, usH);
}

TEST(QmResolutionNewTest, FirstEntryIsTakenEvenWhenItCannotCarryItsMinimum) {
  VCMResolutionScope s = {};
  s.widthList[0] = 1920;
  s.heigthList[0] = 1080;
  s.minFrameRate[0] = 20;
  s.maxFrameRate[0] = 30;
  s.listSize = 1;
  VCMQmResolutionNew q;
  q.SetScope(s);
  uint16_t usW = 0, usH = 0;
  uint8_t ucFps = 0;
  q.SelectResolution(50, usW, usH, ucFps);
  EXPECT_EQ(1920, usW);
  EXPECT_EQ(20, ucFps);
}

class QmRecorder : public VCMQMSettingsCallback {
 public:
  std::vector<std::array<uint32_t, 3>> calls;
  int SetVideoQMSettings(uint32_t f, uint32_t w, uint32_t h) override {
    calls.push_back({f, w, h});
    return 0;
  }
};

// ---- rate split ------------------------------------------------------------------------------

struct SplitCase {
  VideoCodecType eType;
  uint32_t uiW, uiH;
  uint8_t ucDelta;
  int iArsBitRate;
  uint32_t uiBandwidth;
  uint32_t uiTarget;
  uint32_t uiFec;
};

class RateSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RateSplitTest, TargetAndProtectionShare) {
  const SplitCase &c = GetParam();
  VCMMediaOptimization mo(1, &FakeNow);
  mo.RegisterVideoQMCallback(nullptr);
  mo.SetEncodingData(c.eType, 0, 15, 500, c.uiW, c.uiH, 0, 0);
  mo.SetInitFecFactor(0, c.ucDelta, 0);
  mo.EnableARSCtrlBitRate(c.iArsBitRate);
  uint8_t ucLoss = 0;
  EXPECT_EQ(c.uiTarget, mo.SetTargetRates(c.uiBandwidth, &ucLoss, 0, 0, 0, 50))
      << c.uiBandwidth << " kbit/s, delta factor " << int(c.ucDelta);
  EXPECT_EQ(c.uiFec, mo.FecBitRate());
}

INSTANTIATE_TEST_SUITE_P(Cases, RateSplitTest,
                         ::testing::Values(
                             // 1000 x 51 / 306 = 166 to protection.
                             SplitCase{kVideoCodecH264Soft, 1920, 1080, 51, 1, 1000, 834, 166},
                             // Below 128 kbit/s protection is planned on 90 %: 90 x 51 / 306 = 15.
                             SplitCase{kVideoCodecH264Soft, 1920, 1080, 51, 1, 100, 85, 15},
                             // One check packet per media packet: half the rate.
                             SplitCase{kVideoCodecH264Soft, 1920, 1080, 255, 1, 1000, 500, 500},
                             SplitCase{kVideoCodecH264Soft, 1920, 1080, 0, 1, 5, 10, 0},
                             SplitCase{kVideoCodecH263, 1920, 1080, 0, 0, 3000, 2000, 0},
                             SplitCase{kVideoCodecH263, 1920, 1080, 0, 0, 5, 12, 0},
                             // The size's useful maximum caps the encoder: 640x360 carries 773.
                             SplitCase{kVideoCodecH264Soft, 640, 360, 0, 1, 5000, 773, 0},
                             SplitCase{kVideoCodecH265Soft, 640, 360, 0, 0, 50000, 50000, 0},
                             SplitCase{kVideoCodecH264Soft, 640, 360, 0, 0, 50000, 30000, 0}));

TEST(MediaOptimizationTest, FixedSizeModeSwitchesTo320x240) {
  struct Qm : VCMQMSettingsCallback {
    std::vector<std::array<uint32_t, 3>> calls;
    int SetVideoQMSettings(uint32_t f, uint32_t w, uint32_t h) override {
      calls.push_back({f, w, h});
      return 0;
    }
  } qm;
  VCMMediaOptimization mo(1, &FakeNow);
  mo.RegisterVideoQMCallback(&qm);
  mo.SetEncodingData(kVideoCodecH264Soft, 0, 15, 300, 1280, 720, 0, 1);
  uint8_t ucLoss = 0;
  mo.SetTargetRates(300, &ucLoss, 0, 0, 0, 50);
  ASSERT_EQ(1u, qm.calls.size());
  EXPECT_EQ(320u, qm.calls[0][1]);
  EXPECT_EQ(240u, qm.calls[0][2]);
  uint32_t uiW = 0, uiH = 0;
  mo.AppliedSettings(nullptr, &uiW, &uiH);
  EXPECT_EQ(320u, uiW);
  EXPECT_EQ(240u, uiH);
}

TEST(MediaOptimizationTest, RefusedSettingsAreReportedAndTheRestIsKept) {
  VCMMediaOptimization mo(1, &FakeNow);
  mo.SetEncodingData(kVideoCodecH264Soft, 0, 60, 800, 1280, 720, 0, 0);
  EXPECT_EQ(-4, mo.LastEncodingDataResult());
  EXPECT_EQ(60u, mo.ConfiguredFrameRate());
  mo.SetEncodingData(kVideoCodecH264Soft, 0, 30, 800, 1280, 720, 0, 0);
  EXPECT_EQ(0, mo.LastEncodingDataResult());
}

TEST(MediaOptimizationTest, ProtectionMethodsAreSwitchedOnceEach) {
  VCMMediaOptimization mo(1, &FakeNow);
  mo.EnableFEC(1);
  mo.EnableFEC(1);
  mo.EnableNack(1);
  EXPECT_TRUE(mo.IsFecEnabled());
  EXPECT_TRUE(mo.IsNackEnabled());
  EXPECT_FALSE(mo.IsNackFecEnabled());
  mo.EnableFEC(0);
  EXPECT_FALSE(mo.IsFecEnabled());
  mo.EnableFEC(0);
  EXPECT_TRUE(mo.IsNackEnabled());
}

TEST(MediaOptimizationTest, CpuCheckStartsFromTheNetRateAndReportsOnlyAFrameRateChange) {
  QmRecorder qm;
  VCMMediaOptimization mo(1, &FakeNow);
  mo.RegisterVideoQMCallback(&qm);
  mo.SetEncodingData(kVideoCodecH264Soft, 0, 30, 800, 1280, 720, 0, 0);
  mo.SetInitFecFactor(0, 51, 0);
  uint8_t ucLoss = 0;
  uint32_t uiRate = 0;
  // Without frame-rate control nothing changes: -1, but the figures are still given.
  EXPECT_EQ(-1, mo.CheckEncoderParasOnlyByCpuLoading(&ucLoss, &uiRate));
  EXPECT_EQ(800u * 255u / 306u, uiRate);
  EXPECT_FALSE(mo.IsCPUChangedFps());

  VCMMediaOptimization moFps(2, &FakeNow);
  moFps.RegisterVideoQMCallback(&qm);
  moFps.EnableARSCtrlFrameRate(1);
  moFps.SetEncodingData(kVideoCodecH264Soft, 0, 30, 300, 1280, 720, 0, 0);
  // The first decision runs at once: 300 kbit/s cannot carry 30 fps at 1280x720.
  EXPECT_EQ(0, moFps.CheckEncoderParasOnlyByCpuLoading(&ucLoss, &uiRate));
  EXPECT_TRUE(moFps.IsCPUChangedFps());
  EXPECT_EQ(28u, moFps.TargetFrameRate());  // at most 2 below the configured 30 per decision
  ASSERT_FALSE(qm.calls.empty());
  EXPECT_EQ(28u, qm.calls.back()[0]);
}

// ---- held loss -------------------------------------------------------------------------------

TEST(LossProtectionLogicTest, FallingLossIsHeldTwentySecondsPerChannel) {
  // Two channels updated in turn: the second one's steady loss must not restart the first
  // one's hold.
  VCMLossProtectionLogic falling, steady;
  int64_t llNow = 5000000;
  falling.Reset(llNow);
  steady.Reset(llNow);
  falling.UpdateLossPr(51, llNow);  // 0.2
  steady.UpdateLossPr(20, llNow);
  EXPECT_NEAR(0.4f, falling.UpdateCurrentParameter(llNow), 1e-4f);
  steady.UpdateCurrentParameter(llNow);
  for (int s = 1; s <= 20; ++s) {
    llNow += 1000;
    falling.UpdateLossPr(0, llNow);
    EXPECT_NEAR(0.4f, falling.UpdateCurrentParameter(llNow), 1e-4f) << "second " << s;
    steady.UpdateLossPr(20, llNow);
    steady.UpdateCurrentParameter(llNow);
  }
  llNow += 1000;
  falling.UpdateLossPr(0, llNow);
  EXPECT_LT(falling.UpdateCurrentParameter(llNow), 0.4f - 1e-3f);
}

TEST(LossProtectionLogicTest, RisingLossIsFollowedAtOnce) {
  VCMLossProtectionLogic l;
  int64_t llNow = 5000000;
  l.Reset(llNow);
  l.UpdateLossPr(10, llNow);
  l.UpdateCurrentParameter(llNow);
  llNow += 500;
  l.UpdateLossPr(200, llNow);
  EXPECT_GT(l.UpdateCurrentParameter(llNow), 2.0f * 10.0f / 255.0f);
}

// ---- the coding module driven by network traces ----------------------------------------------

// Records every rate the module sets; refuses them while told to.
class RateEncoder : public VideoEncoder {
 public:
  std::vector<std::pair<uint32_t, uint32_t>> rates;
  std::vector<uint32_t> losses;
  int iRefuse = 0;
  int iRefuseInit = 0;
  std::vector<std::array<uint32_t, 3>> inits;
  int InitEncode(const VideoCodec *pCodec, int, uint32_t, int) override {
    inits.push_back({pCodec->width, pCodec->height, pCodec->maxFramerate});
    return iRefuseInit != 0 ? -1 : 0;
  }
  int Encode(const RawImage &img, const CodecSpecificInfo *, VideoFrameType &, int) override {
    CVBufferRelease(static_cast<CVPixelBufferRef>(PixelBufferOf(img._buffer, img._size)));
    return 0;
  }
  int RegisterEncodeCompleteCallback(EncodedImageCallback *) override { return 0; }
  int Release() override { return 0; }
  int Reset() override { return 0; }
  int SetPacketLoss(uint32_t uiLoss) override {
    losses.push_back(uiLoss);
    return 0;
  }
  int SetRates(uint32_t uiRate, uint32_t uiFps) override {
    rates.emplace_back(uiRate, uiFps);
    return iRefuse != 0 ? -1 : 0;
  }
};

struct TracedModule {
  RateEncoder enc;
  QmRecorder qm;
  coding_test::RecordingTransport transport;
  VideoCodingModule *pModule =
      VideoCodingModule::Create(4, kVcmChannelSend, new VCMMediaOptimization(4, &FakeNow));
  TracedModule(uint32_t uiW, uint32_t uiH, uint32_t uiFps, int iInternalSource = 0) {
    VideoCodec c{};
    VideoCodingModule::Codec(kVideoCodecH264Soft, &c);
    c.plType = 99;
    c.width = static_cast<uint16_t>(uiW);
    c.height = static_cast<uint16_t>(uiH);
    c.maxFramerate = static_cast<uint8_t>(uiFps);
    c.startBitrate = 800;
    pModule->RegisterTransportCallback(&transport);
    EXPECT_EQ(0, pModule->RegisterExternalEncoder(&enc, 99, iInternalSource));
    EXPECT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
    EXPECT_EQ(0, pModule->SetSessionStarting(1));
    pModule->EnableARS(1);
  }
  ~TracedModule() { VideoCodingModule::Destroy(pModule); }
};

struct TraceStep {
  uint32_t uiBandwidth;
  uint8_t ucLoss;
  uint32_t uiRtt;
  uint16_t usContLoss;
  uint32_t uiWantRate;
};

TEST(CodingModuleTraceTest, NetworkTraceSetsTheEncoderRates) {
  TracedModule m(1280, 720, 15);
  ASSERT_EQ(0, m.pModule->SetInitFecFactor(60, 51, 0));
  // 1280x720 at 15 fps carries at most 2400 kbit/s; a sixth of the rate goes to protection.
  const TraceStep trace[] = {
      {1000, 0, 40, 0, 834}, {3000, 10, 60, 2, 2400}, {100, 30, 200, 5, 85},
      {50, 60, 400, 8, 43},  {1200, 0, 30, 0, 1000},  {1200, 255, 30, 40, 1000},
  };
  size_t uiSteps = 0;
  for (const TraceStep &s : trace) {
    Advance(1000);
    ASSERT_GE(m.pModule->SetChannelParameters(s.uiBandwidth, s.ucLoss, 0, s.usContLoss, 0, 0, 0,
                                              s.uiRtt, 0, 0),
              0);
    ++uiSteps;
    ASSERT_EQ(uiSteps, m.enc.rates.size());
    EXPECT_EQ(s.uiWantRate, m.enc.rates.back().first) << "step " << uiSteps;
  }
  // The first update uses the configured frame rate.
  EXPECT_EQ(15u, m.enc.rates.front().second);
  EXPECT_EQ(uiSteps, m.enc.losses.size());
}

TEST(CodingModuleTraceTest, WithoutArsOnlyAForcedUpdateReachesTheEncoder) {
  TracedModule m(640, 360, 15);
  m.pModule->EnableARS(0);
  EXPECT_EQ(0, m.pModule->SetChannelParameters(500, 0, 0, 0, 0, 0, 0, 50, 0, 0));
  EXPECT_TRUE(m.enc.rates.empty());
  EXPECT_EQ(0, m.pModule->SetChannelParameters(500, 0, 0, 0, 0, 0, 0, 50, 1, 0));
  ASSERT_EQ(1u, m.enc.rates.size());
  EXPECT_EQ(500u, m.enc.rates[0].first);
}

TEST(CodingModuleTraceTest, RefusedRateIsReported) {
  TracedModule m(640, 360, 15);
  m.enc.iRefuse = 1;
  EXPECT_LT(m.pModule->SetChannelParameters(500, 0, 0, 0, 0, 0, 0, 50, 0, 0), 0);
}

TEST(CodingModuleTraceTest, FrameSizeListSwitchesResolutionWithTheRate) {
  TracedModule m(1280, 720, 30);
  ASSERT_EQ(0, m.pModule->RegisterVideoQMCallback(&m.qm));
  const uint32_t w[] = {320, 640, 1280}, h[] = {240, 480, 720}, lo[] = {5, 5, 5},
                 hi[] = {15, 15, 30};
  EXPECT_EQ(-1, m.pModule->SetARSFramesizeRange(8, w, h, lo, hi));
  EXPECT_EQ(-1, m.pModule->SetARSFramesizeRange(3, w, nullptr, lo, hi));
  const uint32_t wBad[] = {320, 0, 1280}, loBad[] = {5, 20, 5};
  EXPECT_EQ(-1, m.pModule->SetARSFramesizeRange(3, wBad, h, lo, hi));
  EXPECT_EQ(-1, m.pModule->SetARSFramesizeRange(3, w, h, loBad, hi));
  ASSERT_EQ(0, m.pModule->SetARSFramesizeRange(3, w, h, lo, hi));
  ASSERT_EQ(0, m.pModule->SetChannelParameters(2000, 0, 0, 0, 0, 0, 0, 50, 0, 0));
  ASSERT_FALSE(m.qm.calls.empty());
  EXPECT_EQ(1280u, m.qm.calls.back()[1]);
  EXPECT_EQ(24u, m.qm.calls.back()[0]);
  EXPECT_EQ(2000u, m.enc.rates.back().first);
  EXPECT_EQ(24u, m.enc.rates.back().second);
  ASSERT_EQ(0, m.pModule->SetChannelParameters(100, 0, 0, 0, 0, 0, 0, 50, 0, 0));
  EXPECT_EQ(320u, m.qm.calls.back()[1]);
  EXPECT_EQ(240u, m.qm.calls.back()[2]);
  EXPECT_EQ(5u, m.enc.rates.back().second);
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(0, m.pModule->SetChannelParameters(1000, 0, 0, 0, 0, 0, 0, 50, 0, 0));
  EXPECT_EQ(640u, m.qm.calls.back()[1]);
  EXPECT_EQ(480u, m.qm.calls.back()[2]);
}

TEST(CodingModuleTraceTest, EncoderWithItsOwnSourceIsReconfiguredAndARefusalIsReported) {
  TracedModule m(1280, 720, 30, 1);
  const uint32_t w[] = {320, 1280}, h[] = {240, 720}, lo[] = {5, 5}, hi[] = {15, 60};
  ASSERT_EQ(0, m.pModule->SetARSFramesizeRange(2, w, h, lo, hi));
  const size_t uiBefore = m.enc.inits.size();
  ASSERT_EQ(0, m.pModule->SetChannelParameters(4000, 0, 0, 0, 0, 0, 0, 50, 0, 0));
  ASSERT_EQ(uiBefore + 1, m.enc.inits.size());
  EXPECT_EQ(1280u, m.enc.inits.back()[0]);
  EXPECT_EQ(51u, m.enc.inits.back()[2]);  // 4000 / 80 + 1: above 30 as the list allows
  VideoCodec stSent{};
  ASSERT_EQ(0, m.pModule->SendCodec(&stSent));
  EXPECT_EQ(51u, stSent.maxFramerate);
  m.enc.iRefuseInit = 1;
  EXPECT_LT(m.pModule->SetChannelParameters(4000, 0, 0, 0, 0, 0, 0, 50, 0, 0), 0);
}

TEST(CodingModuleTraceTest, ProtectionModesReachMediaOptimization) {
  VCMMediaOptimization *pMo = new VCMMediaOptimization(5, &FakeNow);
  VideoCodingModule *pModule = VideoCodingModule::Create(5, kVcmChannelSend, pMo);
  ASSERT_NE(nullptr, pModule);
  EXPECT_EQ(0, pModule->SetVideoProtection(4, 1));
  EXPECT_TRUE(pMo->IsFecEnabled());
  EXPECT_EQ(0, pModule->SetVideoProtection(0, 1));
  EXPECT_TRUE(pMo->IsNackEnabled());
  EXPECT_EQ(0, pModule->SetVideoProtection(5, 1));
  EXPECT_TRUE(pMo->IsNackFecEnabled());
  EXPECT_EQ(0, pModule->SetVideoProtection(1, 0));
  EXPECT_FALSE(pMo->IsNackEnabled());
  EXPECT_EQ(0, pModule->SetVideoProtection(4, 0));
  EXPECT_EQ(0, pModule->SetFecType(32));
  EXPECT_TRUE(pMo->IsFecEnabled());
  VideoCodingModule::Destroy(pModule);
}

// ---- sent and encoded figures ----------------------------------------------------------------

// Two status steps: 10 frames of 1000 bytes at 10 fps, then, two seconds later, 10 frames of
// 3000 bytes at 20 fps. Each step samples the last second's sent rate and the input frame rate,
// and the module reports the current, average, minimum or maximum as asked.
TEST(CodingModuleStatusTest, CurrentRateFollowsItsStatusType) {
  g_llNowMs = 2000000;
  VCMMediaOptimization *pMo = new VCMMediaOptimization(6, &FakeNow);
  VideoCodingModule *pModule = VideoCodingModule::Create(6, kVcmChannelSend, pMo);
  ASSERT_NE(nullptr, pModule);
  auto phase = [&](int iFrames, int64_t llStepMs, uint32_t uiBytes) {
    for (int i = 0; i < iFrames; ++i) {
      if (i > 0) Advance(llStepMs);
      pMo->UpdateIncomingFrameRate();
      pMo->UpdateWithEncodedData(uiBytes, kVideoFrameRef);
    }
    pMo->UpdateEncodeStatus();
  };
  phase(10, 100, 1000);
  Advance(2100);
  phase(10, 50, 3000);
  struct Want {
    VieStatusType eType;
    int iFrameRate, iBitRate;
  } const wants[] = {{kVieStatusCurrent, 20, 240},
                     {kVieStatusAverage, 15, 160},
                     {kVieStatusMin, 10, 80},
                     {kVieStatusMax, 20, 240}};
  for (const Want &w : wants) {
    SCOPED_TRACE(static_cast<int>(w.eType));
    int iFrameRate = -100, iBitRate = -100;
    uint32_t uiUnused = 0;
    EXPECT_EQ(0, pModule->GetCurRate(w.eType, iFrameRate, iBitRate, uiUnused));
    EXPECT_EQ(w.iFrameRate, iFrameRate);
    EXPECT_EQ(w.iBitRate, iBitRate);
  }
  int iFrameRate = -100, iBitRate = -100;
  uint32_t uiUnused = 0;
  EXPECT_EQ(-1, pModule->GetCurRate(static_cast<VieStatusType>(4), iFrameRate, iBitRate, uiUnused));
  EXPECT_EQ(-100, iFrameRate);
  EXPECT_EQ(-100, iBitRate);
  VideoCodingModule::Destroy(pModule);
}

struct EncodingCase {
  const char *name;
  uint32_t uiIntervalMs;
  int iResult;
  uint8_t ucFps;
  uint16_t usKbps;
};

// 20 frames of 1500 bytes went into the encoder: 240 kbit.
const EncodingCase kEncodingCases[] = {
    {"OneSecond", 1000, 0, 20, 240},
    {"FourSeconds", 4000, 0, 5, 60},
    {"TruncatedNotRounded", 3000, 0, 6, 80},
    {"ShortIntervalHoldsAtTheTopOfEightAndSixteenBits", 1, 0, 255, 65535},
    {"ZeroIntervalIsRefused", 0, -1, 77, 77},
};

class EncodingFpsAndRateTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingFpsAndRateTest, CountsSinceTheStartOverTheSessionTime) {
  const EncodingCase &c = GetParam();
  VCMMediaOptimization *pMo = new VCMMediaOptimization(7, &FakeNow);
  VideoCodingModule *pModule = VideoCodingModule::Create(7, kVcmChannelSend, pMo);
  ASSERT_NE(nullptr, pModule);
  for (int i = 0; i < 20; ++i) {
    Advance(50);
    pMo->UpdateIncomingFrameRate();
    pMo->UpdateWithEncodedData(1500, i == 0 ? kVideoFrameKey : kVideoFrameRef);
  }
  uint8_t ucFps = 77;
  uint16_t usKbps = 77;
  EXPECT_EQ(c.iResult, pModule->GetEncodingFpsAndRate(c.uiIntervalMs, ucFps, usKbps));
  EXPECT_EQ(c.ucFps, ucFps);
  EXPECT_EQ(c.usKbps, usKbps);
  VideoCodingModule::Destroy(pModule);
}

INSTANTIATE_TEST_SUITE_P(Intervals, EncodingFpsAndRateTest, ::testing::ValuesIn(kEncodingCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CodingModuleStatusTest, CpuLoadingIsTheThresholdOfTheQualityDecisions) {
  VideoCodingModule *pModule = VideoCodingModule::Create(8, kVcmChannelSend);
  ASSERT_NE(nullptr, pModule);
  const uint32_t uiOld = VCMQmResolution::GetCpuThreshold();
  VCMQmResolution::SetCpuThreshold(75);
  EXPECT_EQ(75u, static_cast<VideoCodingModuleImpl *>(pModule)->GetCpuLoading());
  VCMQmResolution::SetCpuThreshold(uiOld);
  VideoCodingModule::Destroy(pModule);
}

// ---- content measures ------------------------------------------------------------------------

VideoContentMetrics Metrics(float fMotion, float fZero, float fSpatial, float fH, float fV,
                            float fNum = 0.0f, float fDen = 0.0f) {
  VideoContentMetrics m;
  m.motionMagnitude = fMotion;
  m.zeroMotionShare = fZero;
  m.spatialErr = fSpatial;
  m.spatialErrH = fH;
  m.spatialErrV = fV;
  m.coherenceNumerator = fNum;
  m.coherenceDenominator = fDen;
  return m;
}

TEST(ContentMetricsTest, RecursiveAverageWeighsByTheFrameRateAndUniformOneIsAPlainMean) {
  VCMContentMetricsProcessing p;
  EXPECT_EQ(nullptr, p.LongTermAvgData());
  EXPECT_EQ(nullptr, p.ShortTermAvgData());
  p.UpdateFrameRate(10);  // weight 1000 / (10 x 5000) = 0.02
  const VideoContentMetrics a = Metrics(1.0f, 0.5f, 0.2f, 0.3f, 0.4f, 2.0f, 4.0f);
  const VideoContentMetrics b = Metrics(2.0f, 0.05f, 0.4f, 0.5f, 0.6f, 8.0f, 8.0f);
  p.UpdateRecursiveAvg(&a);
  p.UpdateUniformAvg(&a);
  const VideoContentMetrics *pLong = p.LongTermAvgData();
  ASSERT_NE(nullptr, pLong);
  EXPECT_FLOAT_EQ(1.0f, pLong->motionMagnitude) << "the first frame is taken whole";
  // The seventh measure always keeps the old value's share, even on the first frame.
  EXPECT_FLOAT_EQ(0.02f * 2.0f, pLong->coherenceNumerator);
  EXPECT_FLOAT_EQ(4.0f, pLong->coherenceDenominator);
  p.UpdateRecursiveAvg(&b);
  p.UpdateUniformAvg(&b);
  pLong = p.LongTermAvgData();
  EXPECT_FLOAT_EQ(0.98f * 1.0f + 0.02f * 2.0f, pLong->motionMagnitude);
  EXPECT_FLOAT_EQ(0.98f * 0.4f + 0.02f * 0.6f, pLong->spatialErrV);
  EXPECT_FLOAT_EQ(0.02f * 2.0f, pLong->coherenceNumerator)
      << "a moving frame leaves the coherence pair";
  EXPECT_FLOAT_EQ(4.0f, pLong->coherenceDenominator);
  const VideoContentMetrics *pShort = p.ShortTermAvgData();
  ASSERT_NE(nullptr, pShort);
  EXPECT_FLOAT_EQ(1.5f, pShort->motionMagnitude);
  EXPECT_FLOAT_EQ(0.3f, pShort->spatialErr);
  p.ResetShortTermAvgData();
  EXPECT_EQ(nullptr, p.ShortTermAvgData());
  EXPECT_NE(nullptr, p.LongTermAvgData());
  p.UpdateRecursiveAvg(nullptr);
  p.Reset();
  EXPECT_EQ(nullptr, p.LongTermAvgData());
}

struct LevelCase {
  const char *name;
  VideoContentMetrics m;
  uint8_t ucImageType;
  int iMotion, iSpatial;
};

const LevelCase kLevelCases[] = {
    {"StillAndFlat", Metrics(0.03f, 0, 0.02f, 0.02f, 0.02f), 0, 0, 0},
    {"MediumBoth", Metrics(0.05f, 0, 0.03f, 0.03f, 0.03f), 0, 2, 2},
    {"MotionAtItsMediumTop", Metrics(0.075f, 0, 0.03f, 0.03f, 0.03f), 0, 2, 2},
    {"BusyBoth", Metrics(0.08f, 0, 0.04f, 0.04f, 0.04f), 0, 1, 1},
    {"SpatialIsTheMeanOfThree", Metrics(0.05f, 0, 0.09f, 0.0f, 0.0f), 0, 2, 2},
    {"LargeImagesLowerTheThresholds", Metrics(0.05f, 0, 0.033f, 0.033f, 0.033f), 4, 2, 1},
    {"SmallImagesKeepThem", Metrics(0.05f, 0, 0.033f, 0.033f, 0.033f), 3, 2, 2},
};

class ContentLevelTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(ContentLevelTest, LevelsFromTheSelectorsContentBuffer) {
  const LevelCase &c = GetParam();
  VCMQmResolution q;
  q.UpdateContent(&c.m);
  q.UpdateContent(nullptr);  // keeps what it holds
  q.MotionNFD();
  q.Spatial(c.ucImageType);
  EXPECT_EQ(c.iMotion, q.MotionLevel().level);
  EXPECT_EQ(c.iSpatial, q.SpatialLevel().level);
  q.ResetQM();
  EXPECT_EQ(2, q.MotionLevel().level);
  EXPECT_EQ(0.0f, q.SpatialLevel().value);
}

INSTANTIATE_TEST_SUITE_P(Levels, ContentLevelTest, ::testing::ValuesIn(kLevelCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ContentLevelTest, StillShareAndCoherence) {
  VCMQmResolution q;
  VideoContentMetrics m = Metrics(1.0f, 0.96f, 0, 0, 0, 3.0f, 0.0f);
  q.UpdateContent(&m);
  q.Motion();
  q.Coherence();
  EXPECT_EQ(1u, q.StaticContent());
  EXPECT_EQ(0, q.MotionLevel().level);
  EXPECT_FLOAT_EQ(10.0f, q.CoherenceLevel().value) << "no positive eighth measure";
  m = Metrics(1.0f, 0.2f, 0, 0, 0, 1.0f, 4.0f);
  q.UpdateContent(&m);
  q.Motion();
  q.Coherence();
  EXPECT_FLOAT_EQ(0.8f, q.MotionLevel().value);
  EXPECT_EQ(1, q.MotionLevel().level);
  EXPECT_EQ(0, q.CoherenceLevel().level);
}

// ---- CPU-load rules --------------------------------------------------------------------------

struct InRateCase {
  const char *name;
  uint32_t uiInstantLoad;
  uint32_t uiRate;
  uint32_t uiWant;
};

// 1280x720 at 15 fps: a maximum of 2400 kbit/s; the threshold is 90.
const InRateCase kInRateCases[] = {
    {"BelowTheMaximum", 50, 1000, 1000},
    {"CappedAtTheMaximum", 50, 5000, 2400},
    {"AtTheThresholdStillCapped", 90, 5000, 2400},
    {"BusyCpuCutsARateBeyondTheMaximum", 95, 5000, 1920},
    {"BusyCpuLeavesARateWithinIt", 95, 2000, 2000},
};

class CheckInRateTest : public ::testing::TestWithParam<InRateCase> {};

TEST_P(CheckInRateTest, CapsByTheSizeAndTheCpuLoad) {
  const InRateCase &c = GetParam();
  VCMQmResolution::SetCpuThreshold(90);
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, 1280, 720, 0, 0));
  q.UpdateEnvionment(1000.0f, 1000000.0f, 15.0f, 0, 50);
  VCMResolutionScale *pScale = nullptr;
  q.SelectResolution(&pScale);
  q.SetCpuLoads(c.uiInstantLoad, 50);
  EXPECT_EQ(c.uiWant, q.CheckInRate(c.uiRate));
}

INSTANTIATE_TEST_SUITE_P(Loads, CheckInRateTest, ::testing::ValuesIn(kInRateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CpuRedLineTest, FallsUnderLoadAndClimbsBackEverySecondCallWithinTheCap) {
  VCMQmResolution::SetCpuThreshold(90);
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, 1280, 720, 0, 0));
  const struct {
    uint32_t uiLoad;
    uint32_t uiWant;
  } steps[] = {
      {95, 14},             // above the threshold: down by one
      {95, 12},             // and again, after an average above it: by two
      {0, 12},              // an abnormal figure changes nothing
      {101, 12},            // neither does one above 100
      {50, 12},             // below: the first of two calls waits
      {50, 14},             // the second climbs by two (the last average was below)
      {50, 14},  {50, 15},  // held at the configured 15 without frame-rate control
      {50, 15},  {50, 15},
  };
  for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    SCOPED_TRACE(i);
    q.SetCpuLoads(50, steps[i].uiLoad);
    q.AdjustCpuloadRedline();
    EXPECT_EQ(steps[i].uiWant, q.RedLineFps());
  }
  for (int i = 0; i < 40; ++i) {
    q.SetCpuLoads(50, 100);
    q.AdjustCpuloadRedline();
  }
  EXPECT_EQ(1u, q.RedLineFps()) << "never below one";
}

TEST(CpuRedLineTest, InitializeStartsTheRedLineAtTheConfiguredFrameRate) {
  const struct {
    float fUserFrameRate;
    uint32_t uiWant;
  } kCases[] = {{15.0f, 15}, {30.0f, 30}, {7.9f, 7}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.fUserFrameRate);
    VCMQmResolution q;
    ASSERT_EQ(0, q.Initialize(1000.0f, c.fUserFrameRate, 1280, 720, 0, 0));
    EXPECT_EQ(c.uiWant, q.RedLineFps());
  }
  // A refused start leaves it alone.
  VCMQmResolution q;
  EXPECT_EQ(-4, q.Initialize(1000.0f, 60.0f, 1280, 720, 0, 0));
  EXPECT_EQ(0u, q.RedLineFps());
}

// ---- decision helpers ------------------------------------------------------------------------

TEST(QmDecisionHelpers, CheckDiffIsTrueBeyondTwiceEitherWay) {
  const struct {
    float a, b;
    bool bWant;
  } kCases[] = {{1.0f, 2.0f, false}, {1.0f, 2.01f, true}, {2.01f, 1.0f, true},
                {4.0f, 2.0f, false}, {0.0f, 0.0f, false}, {0.5f, 0.0f, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(c.bWant, VCMQmResolution::checkDiff(c.a, c.b));
  }
}

TEST(QmDecisionHelpers, ContentReductLevelsUseTheNativeImageType) {
  // A mean spatial error of 0.033 is high only for image types 4 and above.
  const VideoContentMetrics m = Metrics(0.08f, 0, 0.033f, 0.033f, 0.033f);
  const struct {
    uint32_t w, h;
    int iSpatial;
  } kCases[] = {{1280, 720, 1}, {640, 480, 2}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.w);
    VCMQmResolution q;
    ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, c.w, c.h, 0, 0));
    q.UpdateContent(&m);
    q.ComputeContentReduct();
    EXPECT_EQ(1, q.MotionLevel().level);
    EXPECT_EQ(c.iSpatial, q.SpatialLevel().level);
  }
  VCMQmResolution q;
  EXPECT_EQ(0, q.DecisionByCodecStatus());
}

TEST(QmDecisionHelpers, SelectResolutionRecordsItsDecisionAsTheLastOne) {
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, 1280, 720, 0, 0));
  q.EnableARSCtrlFrameRate(1);
  for (uint32_t uiLoad : {40u, 0u, 80u})  // a zero load does not count in the average
    q.UpdateEnvionment(300.0f, 300000.0f, 15.0f, 0, uiLoad);
  VCMResolutionScale *pScale = nullptr;
  ASSERT_EQ(0, q.SelectResolution(&pScale));
  ASSERT_NE(nullptr, pScale);
  EXPECT_EQ(pScale->frameRate, q.LastFrameRateSet());
  EXPECT_EQ(pScale->resizeTimes, q.LastResizeFactor());
  EXPECT_EQ(60u, q.LastAvgCpuLoad());
  EXPECT_EQ(15u, q.LastFirstHistoryFps()) << "the frame rate in force at the first sample";
  // 300 kbit/s of a 2400 kbit/s maximum.
  EXPECT_FLOAT_EQ(12.5f, q.LastTargetRatePercent());
}

struct DirectionCase {
  const char *name;
  uint32_t w, h;
  float fRate;  // the target is 1000
  float fErr, fErrH, fErrV;
  uint16_t usWidthDivisor, usHeightDivisor;
};

const DirectionCase kDirectionCases[] = {
    {"RateWellAboveTheTargetHalvesBoth", 640, 480, 1700.0f, 0.03f, 0.03f, 0.03f, 2, 2},
    {"RateAtTheLimitDoesNot", 640, 480, 1666.0f, 0.04f, 0.03f, 0.035f, 1, 1},
    {"WideAndSmoothestHorizontallyKeepsItsSize", 1280, 720, 1000.0f, 0.029f, 0.028f, 0.03f, 1, 1},
    {"NarrowWithTheSameErrorsHalvesBoth", 640, 480, 1000.0f, 0.029f, 0.028f, 0.03f, 2, 2},
    {"HorizontalErrorAboutTheLargestHalvesBoth", 640, 480, 1000.0f, 0.03f, 0.03f, 0.03f, 2, 2},
    {"VerticalErrorClearlyLowestHalvesTheHeight", 640, 480, 1000.0f, 0.03f, 0.03f, 0.02f, 1, 2},
    {"NoClearDirectionKeepsTheRecord", 640, 480, 1000.0f, 0.04f, 0.03f, 0.035f, 1, 1},
};

class SpatialDirectionTest : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(SpatialDirectionTest, DivisorsFollowTheSpatialErrors) {
  const DirectionCase &c = GetParam();
  VCMQmResolution q;
  ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, c.w, c.h, 0, 0));
  const VideoContentMetrics m = Metrics(0, 0, c.fErr, c.fErrH, c.fErrV);
  q.UpdateContent(&m);
  q.SelectSpatialDirectionMode(c.fRate);
  EXPECT_EQ(c.usWidthDivisor, q.Decision().appliedResizeTimes);
  EXPECT_EQ(c.usHeightDivisor, q.Decision().resizeTimes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpatialDirectionTest, ::testing::ValuesIn(kDirectionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(QmDecisionHelpers, MaxBitrateOfAnImageTypeCarriesTheSizeRatio) {
  const struct {
    uint32_t w, h;
    uint8_t ucType;
    uint32_t uiWant;
  } kCases[] = {
      {1280, 720, 6, 2400},  // ratio 1.0
      {1280, 720, 2, 630},
      {1024, 768, 5, 2150},  // ratio 786432 / 691200 x 0.9 = 1.024
      {1024, 768, 8, 3686},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type " << int{c.ucType});
    VCMQmResolution q;
    ASSERT_EQ(0, q.Initialize(1000.0f, 15.0f, c.w, c.h, 0, 0));
    EXPECT_EQ(c.uiWant, q.GetMaxbitrateForCurImageType(c.ucType));
  }
}

// ---- the protection side's content levels --------------------------------------------------

TEST(QmRobustnessTest, ContentMetricsReachTheHelperAndSetItsLevels) {
  VCMFecMethod method(1);
  const VideoContentMetrics m = Metrics(0.08f, 0, 0.04f, 0.04f, 0.04f);
  method.UpdateContentMetrics(&m);
  method.UpdateContentMetrics(nullptr);  // keeps what it holds
  EXPECT_FLOAT_EQ(0.08f, method.Robustness().Content().motionMagnitude);
  VCMQmRobustness helper;
  helper.UpdateContent(&m);
  EXPECT_EQ(77, helper.AdjustFecFactor(77, 500.0f, 15.0f, 40, 20)) << "the factor is unchanged";
  EXPECT_EQ(1, helper.MotionLevel().level);
  EXPECT_EQ(1, helper.SpatialLevel().level);
  helper.Reset();
  EXPECT_EQ(2, helper.MotionLevel().level);
  EXPECT_EQ(2, helper.SpatialLevel().level);
}

// ---- threads ---------------------------------------------------------------------------------

TEST(MediaOptimizationTest, OutputThreadAndRateUpdatesShareTheObjectSafely) {
  VCMMediaOptimization mo(1);
  mo.SetEncodingData(kVideoCodecH264Soft, 0, 30, 800, 1280, 720, 0, 0);
  std::thread output([&] {
    for (int i = 0; i < 2000; ++i) {
      mo.UpdateWithEncodedData(3000 + i % 500, i % 30 == 0 ? kVideoFrameKey : kVideoFrameRef);
      mo.UpdateIncomingFrameRate();
      mo.DropFrame();
    }
  });
  for (int i = 0; i < 500; ++i) {
    uint8_t ucLoss = static_cast<uint8_t>(i % 40);
    mo.SetTargetRates(200 + (i % 20) * 100, &ucLoss, 2, 3, 4, 50);
    float fBit = 0, fFrame = 0;
    mo.SentRates(&fBit, &fFrame);
    uint8_t ucCpuLoss = 0;
    uint32_t uiCpuRate = 0;
    mo.CheckEncoderParasOnlyByCpuLoading(&ucCpuLoss, &uiCpuRate);
  }
  output.join();
  VCMFrameCount stCount{0, 0};
  mo.SentFrameCount(stCount);
  EXPECT_GT(stCount.numKeyFrames + stCount.numDeltaFrames, 0u);
}

}  // namespace
