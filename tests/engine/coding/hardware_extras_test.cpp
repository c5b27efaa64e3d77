// The hardware encoder's helpers that nothing drives yet: the shared settings check, the
// frame-skip policy and the skipping it causes, CompleteFrame, the QP spread test and the
// packed-pixel to I420 conversion; and the software adapter's decoder memory hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "engine/coding/h264_encoder.h"
#include "engine/coding/h264_ioshard_channel.h"
#include "engine/coding/video_coding_module.h"
#include "fake_compression_session.h"

namespace {

using namespace vxe_engine;

VideoCodec HardCodec(uint32_t uiKbps, uint8_t ucFps) {
  VideoCodec c{};
  EXPECT_EQ(0, VideoCodingModule::Codec(kVideoCodecH264Hard, &c));
  c.width = 320;
  c.height = 240;
  c.startBitrate = uiKbps;
  c.maxBitrate = uiKbps;
  c.maxFramerate = ucFps;
  return c;
}

class NullSink : public EncodedImageCallback {
 public:
  int Encoded(EncodedImage &, const CodecSpecificInfo *, const RTPFragmentationHeader *) override {
    return 0;
  }
  int TranmistRawImage(const RawImage &) override { return 0; }
  int IsRecordNeedIDR() override { return 0; }
};

// One pixel-buffer picture; the driver owns the reference when it answers 0.
int Submit(VideoEncoder &enc, VideoFrameType eKind) {
  CVPixelBufferRef pBuf = nullptr;
  CVPixelBufferCreate(320, 240, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuf);
  uint8_t aucWord[sizeof(void *)];
  SetPixelBufferOf(aucWord, sizeof(aucWord), pBuf);
  RawImage img;
  img._buffer = aucWord;
  img._size = sizeof(aucWord);
  img._width = 320;
  img._height = 240;
  img._rawType = kRawTypePixelBuffer;
  const int iRet = enc.Encode(img, nullptr, eKind, 0);
  if (iRet != 0) CVBufferRelease(pBuf);
  return iRet;
}

size_t Submissions() {
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  return fake_vt::Get().submissions.size();
}

int Completes() {
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  return fake_vt::Get().iCompletes;
}

struct HardDriver {
  fake_vt::Installed fake;
  NullSink sink;
  H264_Ioshard_Encoder_Channel channel;
  HardDriver(uint32_t uiKbps, uint8_t ucFps) {
    const VideoCodec c = HardCodec(uiKbps, ucFps);
    channel.RegisterEncodeCompleteCallback(&sink);
    EXPECT_EQ(0, channel.InitEncode(&c, 1, 1440, 0));
  }
  H264_Ioshard_Encoder_Driver &D() { return *channel.Driver(); }
};

// ---------------------------------------------------------------------------------------------
// The settings check shared by the channel and the driver.

struct SettingsCase {
  const char *pszName;
  std::function<void(VideoCodec &)> mutate;
  int iCores;
};

const SettingsCase kBadSettings[] = {
    {"FrameRateZero", [](VideoCodec &c) { c.maxFramerate = 0; }, 1},
    {"FrameRate61", [](VideoCodec &c) { c.maxFramerate = 61; }, 1},
    {"StartAboveMax", [](VideoCodec &c) { c.maxBitrate = c.startBitrate - 1; }, 1},
    {"WidthZero", [](VideoCodec &c) { c.width = 0; }, 1},
    {"HeightZero", [](VideoCodec &c) { c.height = 0; }, 1},
    {"NoCores", [](VideoCodec &) {}, 0},
};

class HardwareSettingsTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(HardwareSettingsTest, ChannelAndDriverRefuseBeforeTouchingThePlatform) {
  fake_vt::Installed fake;
  VideoCodec c = HardCodec(1500, 30);
  GetParam().mutate(c);
  H264_Ioshard_Encoder_Channel channel;
  EXPECT_EQ(kVcmParameterError, channel.InitEncode(&c, GetParam().iCores, 1440, 0));
  EXPECT_EQ(kVcmParameterError, channel.Driver()->InitEncode(&c, GetParam().iCores, 1440, 0));
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  EXPECT_EQ(0, fake_vt::Get().iCreates);
}

INSTANTIATE_TEST_SUITE_P(Cases, HardwareSettingsTest, ::testing::ValuesIn(kBadSettings),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(HardwareSettingsTest, NullSettingsAndMaxBitrateZeroAreHandled) {
  EXPECT_EQ(kVcmParameterError, H264_Ioshard_Encoder_Driver::CheckSettings(nullptr, 1));
  VideoCodec c = HardCodec(1500, 60);
  c.maxBitrate = 0;  // no maximum
  EXPECT_EQ(0, H264_Ioshard_Encoder_Driver::CheckSettings(&c, 1));
}

// ---------------------------------------------------------------------------------------------
// The frame-skip policy. Thresholds at 30 frames/s: a window of 30 frames at level 0, 15 at
// level 2, 10 at level 3; the peak factor is 1.8 up to 3 Mbit/s, 2.1 up to 7 Mbit/s.

struct PolicyStep {
  int iFrames;
  uint32_t uiBytes;
  uint8_t ucRefNri;
  uint32_t uiNewFps;  // applied with SetRates before the frames; 0: none
};

struct PolicyCase {
  const char *pszName;
  uint32_t uiKbps;
  std::vector<PolicyStep> steps;
  int iLevel;
};

// 1.5 Mbit/s x 1.8 = 2.7 Mbit per window: 12000 bytes x 30 frames = 2.88 Mbit exceed it.
const PolicyCase kPolicyCases[] = {
    {"WindowNotFullStaysNormal", 1500, {{29, 100000, 0, 0}}, 0},
    {"FullWindowBelowPeakStaysNormal", 1500, {{30, 11000, 0, 0}}, 0},
    {"FullWindowAbovePeakSkipsEveryOther", 1500, {{30, 12000, 0, 0}}, 2},
    {"LowRateSecondOverloadSkipsTwoOfThree", 1500, {{30, 12000, 0, 0}, {15, 24000, 0, 0}}, 3},
    {"LowRateThirdOverloadReturnsToNormal",
     1500,
     {{30, 12000, 0, 0}, {15, 24000, 0, 0}, {10, 36000, 0, 0}},
     0},
    {"WindowRestartsAfterALevelChange", 1500, {{30, 12000, 0, 0}, {14, 24000, 0, 0}}, 2},
    // 4 Mbit/s x 2.1 = 8.4 Mbit: 36000 bytes x 30 = 8.64 Mbit.
    {"HighRateOverloadRaisesOnlyOnce", 4000, {{30, 36000, 0, 0}, {15, 72000, 0, 0}}, 2},
    // 3 Mbit/s is not below 3 Mbit/s: 24000 bytes x 30 = 5.76 Mbit > 5.4 Mbit.
    {"ThreeMbitIsNotALowRate", 3000, {{30, 24000, 0, 0}, {15, 48000, 0, 0}}, 2},
    {"QuietWindowReturnsToNormal", 1500, {{30, 12000, 0, 0}, {15, 1000, 0, 0}}, 0},
    // 15 x 20 = 300 reference labels is not below 35 x 8 = 280.
    {"ManyReferenceLabelsKeepSkipping", 1500, {{30, 12000, 0, 0}, {15, 1000, 20, 0}}, 2},
    // Below 1.2 x 1.5 Mbit in the whole window, but 0.96 Mbit (not below 0.9) in its last 8.
    {"BusyLastHalfKeepsSkipping", 1500, {{30, 12000, 0, 0}, {7, 100, 0, 0}, {8, 15000, 0, 0}}, 2},
    {"LowFrameRateReturnsToNormal", 1500, {{30, 12000, 0, 0}, {1, 12000, 0, 4}}, 0},
};

class SkipPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(SkipPolicyTest, LevelFollowsTheWindowedBits) {
  const PolicyCase &pc = GetParam();
  HardDriver d(pc.uiKbps, 30);
  for (const PolicyStep &step : pc.steps) {
    if (step.uiNewFps != 0) {
      ASSERT_EQ(0, d.channel.SetRates(pc.uiKbps, step.uiNewFps));
    }
    EncodedImage frame;
    frame._length = step.uiBytes;
    frame._refNri = step.ucRefNri;
    for (int i = 0; i < step.iFrames; ++i)
      d.D().SetEncodeParamsPolicy(frame);
  }
  EXPECT_EQ(pc.iLevel, d.D().SkipLevel());
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipPolicyTest, ::testing::ValuesIn(kPolicyCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct SkipCase {
  const char *pszName;
  int iOverloads;                     // full overloaded windows fed to the policy
  std::vector<VideoFrameType> kinds;  // pictures submitted after that
  std::vector<int> submitted;         // 1 where the picture reaches the session
};

const SkipCase kSkipCases[] = {
    {"NormalEncodesEverything", 0, {kRefDeltaFrame, kRefDeltaFrame, kRefDeltaFrame}, {1, 1, 1}},
    {"LevelTwoSkipsEveryOther",
     1,
     {kRefDeltaFrame, kRefDeltaFrame, kRefDeltaFrame, kRefDeltaFrame},
     {0, 1, 0, 1}},
    {"LevelThreeKeepsEveryThird",
     2,
     {kRefDeltaFrame, kRefDeltaFrame, kRefDeltaFrame, kRefDeltaFrame, kRefDeltaFrame,
      kRefDeltaFrame},
     {0, 0, 1, 0, 0, 1}},
    {"KeyRequestIsNeverSkipped", 1, {kKeyFrame, kRefDeltaFrame, kRefDeltaFrame}, {1, 1, 0}},
};

class SkipEffectTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipEffectTest, EncodeSkipsPicturesByTheLevel) {
  const SkipCase &sc = GetParam();
  HardDriver d(1500, 30);
  EncodedImage frame;
  frame._length = 12000;
  for (int i = 0; i < 30; ++i)
    d.D().SetEncodeParamsPolicy(frame);
  frame._length = 24000;
  for (int i = 0; i < 15 * (sc.iOverloads - 1); ++i)
    d.D().SetEncodeParamsPolicy(frame);
  if (sc.iOverloads == 0) {
    // A fresh InitEncode starts at the normal level whatever the policy said.
    const VideoCodec c = HardCodec(1500, 30);
    ASSERT_EQ(0, d.channel.InitEncode(&c, 1, 1440, 0));
  }
  ASSERT_EQ(sc.iOverloads == 0 ? 0 : sc.iOverloads + 1, d.D().SkipLevel());
  for (size_t i = 0; i < sc.kinds.size(); ++i) {
    SCOPED_TRACE(i);
    const size_t uiBefore = Submissions();
    VideoFrameType eKind = sc.kinds[i];
    EXPECT_EQ(0, Submit(d.channel, eKind));
    EXPECT_EQ(static_cast<size_t>(sc.submitted[i]), Submissions() - uiBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipEffectTest, ::testing::ValuesIn(kSkipCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------------------------
// CompleteFrame

TEST(HardwareCompleteFrameTest, FlushesTheSessionAndLeavesItEncoding) {
  HardDriver d(1500, 30);
  EXPECT_EQ(0, d.D().CompleteFrame());
  EXPECT_EQ(1, Completes());
  // The driver accepts pictures again afterwards.
  EXPECT_EQ(0, Submit(d.channel, kKeyFrame));
  EXPECT_EQ(1u, Submissions());
}

TEST(HardwareCompleteFrameTest, WithoutASessionAnswersZero) {
  H264_Ioshard_Encoder_Driver driver;  // the production stand-in: no session is ever made
  EXPECT_EQ(0, driver.CompleteFrame());
}

// ---------------------------------------------------------------------------------------------
// CalcQpSd

struct QpCase {
  const char *pszName;
  std::vector<int> values;
  int iExpected;
};

const QpCase kQpCases[] = {
    {"TooFewValues", {10, 40, 10}, 0},
    {"BothGroupsSpread", {10, 20, 30, 40, 10, 20, 30, 40}, 0},
    {"OddPositionsFlat", {30, 10, 30, 40, 31, 20, 30, 50}, 1},
    {"EvenPositionsFlat", {10, 30, 40, 30, 20, 31, 50, 30}, 1},
    // The variance of {0, 2} is 1; of {0, 2, 4, 2} exactly 2.
    {"VarianceOneIsBelowTwo", {0, 0, 2, 4}, 1},
    {"VarianceTwoIsNotBelowTwo", {0, 0, 2, 2, 4, 4, 2, 2}, 0},
    // Odd count: first, third and fifth values {0, 4, 8} (variance 32/3) and {0, 8} (16).
    {"OddCountUsesEveryValue", {0, 0, 4, 8, 8}, 0},
    {"OddCountLastValueCounts", {5, 0, 5, 8, 100}, 0},
    // {0, 3, 3} has a variance of exactly 2 over its three values.
    {"OddCountAveragesOverThree", {0, 0, 3, 100, 3}, 0},
    {"NegativeValues", {-10, 5, -10, 25, -11, 45, -10, 65}, 1},
};

class CalcQpSdTest : public ::testing::TestWithParam<QpCase> {};

TEST_P(CalcQpSdTest, FlagsAFlatGroup) {
  const QpCase &qc = GetParam();
  EXPECT_EQ(qc.iExpected, CalcQpSd(qc.values.data(), static_cast<int>(qc.values.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, CalcQpSdTest, ::testing::ValuesIn(kQpCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(CalcQpSdTest, NullValuesGiveZero) {
  EXPECT_EQ(0, CalcQpSd(nullptr, 8));
}

// ---------------------------------------------------------------------------------------------
// ConvertRGBAtoYUV420_HW against the BT.601 video-range formulas written out:
//   Y  =  16 + ( 65.481 R + 128.553 G +  24.966 B) / 255
//   Cb = 128 + (-37.797 R -  74.203 G + 112.000 B) / 255
//   Cr = 128 + (112.000 R -  93.786 G -  18.214 B) / 255
// with each chroma sample taken over its 2 x 2 pixels.

struct Rgb {
  double r, g, b;
};

double LumaOf(const Rgb &p) {
  return 16.0 + (65.481 * p.r + 128.553 * p.g + 24.966 * p.b) / 255.0;
}
double CbOf(const Rgb &p) {
  return 128.0 + (-37.797 * p.r - 74.203 * p.g + 112.0 * p.b) / 255.0;
}
double CrOf(const Rgb &p) {
  return 128.0 + (112.0 * p.r - 93.786 * p.g - 18.214 * p.b) / 255.0;
}

// Checks a converted picture of packed blue, green, red, alpha bytes against the formulas.
void ExpectBt601(const std::vector<uint8_t> &src, int iW, int iH, double dLumaTol,
                 double dChromaTol) {
  std::vector<uint8_t> dst(static_cast<size_t>(iW) * iH * 3 / 2, 0xAA);
  ASSERT_EQ(1, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), iW, iH));
  auto At = [&](int x, int y) {
    const uint8_t *p = &src[(static_cast<size_t>(y) * iW + x) * 4];
    return Rgb{static_cast<double>(p[2]), static_cast<double>(p[1]), static_cast<double>(p[0])};
  };
  double dWorstY = 0, dWorstC = 0;
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x)
      dWorstY =
          std::max(dWorstY, std::fabs(dst[static_cast<size_t>(y) * iW + x] - LumaOf(At(x, y))));
  const uint8_t *pucCb = dst.data() + static_cast<size_t>(iW) * iH;
  const uint8_t *pucCr = pucCb + static_cast<size_t>(iW) * iH / 4;
  for (int y = 0; y < iH / 2; ++y) {
    for (int x = 0; x < iW / 2; ++x) {
      Rgb avg{0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const Rgb p = At(2 * x + k % 2, 2 * y + k / 2);
        avg.r += p.r / 4;
        avg.g += p.g / 4;
        avg.b += p.b / 4;
      }
      const size_t uiAt = static_cast<size_t>(y) * (iW / 2) + x;
      dWorstC = std::max(dWorstC, std::fabs(pucCb[uiAt] - CbOf(avg)));
      dWorstC = std::max(dWorstC, std::fabs(pucCr[uiAt] - CrOf(avg)));
    }
  }
  EXPECT_LE(dWorstY, dLumaTol);
  EXPECT_LE(dWorstC, dChromaTol);
}

struct ColourCase {
  const char *pszName;
  uint8_t aucBgra[4];
  uint8_t aucYuv[3];  // rounded from the formulas
};

const ColourCase kColours[] = {
    {"Black", {0, 0, 0, 255}, {16, 128, 128}},
    {"White", {255, 255, 255, 255}, {235, 128, 128}},
    {"Red", {0, 0, 255, 255}, {81, 90, 240}},
    {"Green", {0, 255, 0, 255}, {145, 54, 34}},
    {"Blue", {255, 0, 0, 255}, {41, 240, 110}},
    {"AlphaIgnored", {128, 128, 128, 0}, {126, 128, 128}},
};

class RgbaConvertTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(RgbaConvertTest, FlatColourMatchesTheFormula) {
  const ColourCase &cc = GetParam();
  const int iW = 8, iH = 4;
  std::vector<uint8_t> src;
  for (int i = 0; i < iW * iH; ++i)
    src.insert(src.end(), cc.aucBgra, cc.aucBgra + 4);
  std::vector<uint8_t> dst(iW * iH * 3 / 2 + 16, 0xAA);
  ASSERT_EQ(1, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), iW, iH));
  for (int i = 0; i < iW * iH; ++i)
    EXPECT_NEAR(cc.aucYuv[0], dst[i], 1) << "luma " << i;
  for (int i = 0; i < iW * iH / 4; ++i) {
    EXPECT_NEAR(cc.aucYuv[1], dst[iW * iH + i], 1) << "cb " << i;
    EXPECT_NEAR(cc.aucYuv[2], dst[iW * iH * 5 / 4 + i], 1) << "cr " << i;
  }
  // Nothing past the three planes is written.
  for (size_t i = iW * iH * 3 / 2; i < dst.size(); ++i)
    EXPECT_EQ(0xAA, dst[i]);
}

INSTANTIATE_TEST_SUITE_P(Cases, RgbaConvertTest, ::testing::ValuesIn(kColours),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(RgbaConvertTest, NoisyPictureFollowsTheFormula) {
  const int iW = 64, iH = 36;
  std::mt19937 rng(25);
  std::vector<uint8_t> src(static_cast<size_t>(iW) * iH * 4);
  for (auto &b : src)
    b = static_cast<uint8_t>(rng());
  ExpectBt601(src, iW, iH, 1.0, 2.0);
}

TEST(RgbaConvertTest, BadArgumentsFail) {
  std::vector<uint8_t> src(16 * 16 * 4), dst(16 * 16 * 3 / 2);
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(nullptr, dst.data(), 16, 16));
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(src.data(), nullptr, 16, 16));
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), 0, 16));
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), 15, 16));
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), 16, 15));
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), -16, 16));
  EXPECT_EQ(0, ConvertRGBAtoYUV420_HW(src.data(), dst.data(), 32768, 32768));
}

// ---------------------------------------------------------------------------------------------
// The decoder hooks of the software adapter.

TEST(DecoderHooksTest, AppMallocRoundsUpToTheAlignment) {
  struct Case {
    uint32_t uiSize, uiAlign, uiUsable;
  };
  for (const Case &c :
       {Case{10, 16, 16}, Case{16, 16, 16}, Case{17, 8, 24}, Case{5, 0, 5}, Case{5, 1, 5}}) {
    SCOPED_TRACE(c.uiSize);
    uint8_t *p = static_cast<uint8_t *>(AppMalloc(c.uiSize, c.uiAlign));
    ASSERT_NE(nullptr, p);
    memset(p, 0x5A, c.uiUsable);  // the sanitizer build catches a block smaller than this
    AppFree(p);
  }
  EXPECT_EQ(nullptr, AppMalloc(0, 16));
  EXPECT_EQ(nullptr, AppMalloc(0xFFFFFFF0u, 64));  // the rounded size leaves 32 bits
  AppFree(nullptr);
  AppPrintf("%s %d", "nothing", 1);
}

}  // namespace
