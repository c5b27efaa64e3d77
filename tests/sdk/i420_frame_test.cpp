// The I420 frame: its serialised form (known answers written from the format description),
// the parse's refusals, rotation by angle, the even-size helpers and the RGBA conversion's
// bounds.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/util/byte_reader.h"
#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_internal.h"

namespace {

using lumora::sdk::ZOLTI420Frame;
using lumora::sdk::ZOLTSize;
using lumora::sdk::ZOLTVideoUtil;
using lumora::sdk::ZOLTYUVConverter;

void Fill(const ZOLTI420Frame &frame) {
  for (int i = 0; i < frame.i420DataLength(); ++i)
    frame.data()[i] = static_cast<uint8_t>(i * 5 + 1);
}

// A serialised header followed by uiBody bytes.
std::vector<uint8_t> Serialised(int32_t iW, int32_t iH, int32_t iLen, size_t uiBody) {
  std::vector<uint8_t> out(20 + uiBody, 0x7E);
  ByteWriter w(out.data(), out.size());
  EXPECT_TRUE(w.WriteU32Le(static_cast<uint32_t>(iW)) && w.WriteU32Le(static_cast<uint32_t>(iH)) &&
              w.WriteU32Le(static_cast<uint32_t>(iLen)) && w.WriteU64Le(99));
  return out;
}

TEST(I420Frame, SixteenByEightSerialisesToTheDocumentedBytes) {
  auto frame = ZOLTI420Frame::initWithWidth(16, 8);
  ASSERT_TRUE(frame);
  Fill(*frame);
  frame->setTimetag(7);
  EXPECT_EQ(frame->i420DataLength(), 192);
  EXPECT_EQ(frame->dataOfPlane(1) - frame->data(), 128);
  EXPECT_EQ(frame->dataOfPlane(2) - frame->data(), 160);
  const std::vector<uint8_t> bytes = frame->bytes();
  ASSERT_EQ(bytes.size(), 212u);
  const std::vector<uint8_t> header = {16, 0, 0, 0, 8, 0, 0, 0, 192, 0,
                                       0,  0, 7, 0, 0, 0, 0, 0, 0,   0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), header);
  EXPECT_EQ(std::memcmp(bytes.data() + 20, frame->dataOfPlane(0), 128), 0);  // Y at 20
  EXPECT_EQ(std::memcmp(bytes.data() + 148, frame->dataOfPlane(1), 32), 0);  // U at 148
  EXPECT_EQ(std::memcmp(bytes.data() + 180, frame->dataOfPlane(2), 32), 0);  // V at 180
  EXPECT_EQ(frame->convertToI420Data(), bytes);

  auto parsed = ZOLTI420Frame::initWithBuffer(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->width(), 16);
  EXPECT_EQ(parsed->height(), 8);
  EXPECT_EQ(parsed->timetag(), 0u) << "the time tag is not read";
  EXPECT_EQ(std::memcmp(parsed->data(), frame->data(), 192), 0);

  std::vector<std::vector<uint8_t>> parts;
  std::vector<unsigned> indexes;
  frame->getBytesQueue([&](const std::vector<uint8_t> &part, unsigned uiIndex) {
    parts.push_back(part);
    indexes.push_back(uiIndex);
  });
  ASSERT_EQ(indexes, (std::vector<unsigned>{0, 1, 2, 3}));
  EXPECT_EQ(parts[0], header);
  EXPECT_EQ(parts[1].size(), 128u);
  EXPECT_EQ(parts[2].size(), 32u);
  EXPECT_EQ(parts[3].size(), 32u);
  frame->getBytesQueue(nullptr);  // no callback: no calls, no crash
}

// Odd sizes keep their last chroma column and row: a 5 x 4 picture has 3 x 2 chroma samples,
// as ffmpeg's yuv420p and libyuv lay them out.
TEST(I420Frame, OddWidthKeepsItsChroma) {
  auto frame = ZOLTI420Frame::initWithWidth(5, 4);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->i420DataLength(), 20 + 6 + 6);
  EXPECT_EQ(frame->strideOfPlane(0), 5u);
  EXPECT_EQ(frame->strideOfPlane(1), 3u);
  EXPECT_EQ(frame->strideOfPlane(2), 3u);
  EXPECT_EQ(frame->rowsOfPlane(1), 2);
  EXPECT_EQ(frame->bytes().size(), 52u);
  auto oddRows = ZOLTI420Frame::initWithWidth(4, 5);
  ASSERT_TRUE(oddRows);
  EXPECT_EQ(oddRows->i420DataLength(), 20 + 6 + 6);
  EXPECT_EQ(oddRows->rowsOfPlane(2), 3);
  EXPECT_EQ(frame->dataOfPlane(3), nullptr);
  EXPECT_EQ(frame->strideOfPlane(-1), 0u);
  frame->freeData();
  EXPECT_EQ(frame->data(), nullptr);
  EXPECT_EQ(frame->width(), 0);
  EXPECT_EQ(frame->i420DataLength(), 0);
}

struct ParseCase {
  const char *pszName;
  std::vector<uint8_t> bytes;
  bool bBufferOk;  // initWithBuffer:Length: gives a frame
  bool bDataOk;    // initWithData: gives a frame
};

std::vector<ParseCase> ParseCases() {
  return {
      {"NineteenBytes", std::vector<uint8_t>(19, 0), false, false},
      {"HeaderOnlyEmptyPicture", Serialised(0, 0, 0, 0), false, false},
      {"Width5001", Serialised(5001, 2, 10002 + 2 * 2501, 10002 + 2 * 2501), false, true},
      {"Height5001", Serialised(2, 5001, 10002 + 2 * 2501, 10002 + 2 * 2501), false, true},
      {"DataLength100Over110Bytes", Serialised(8, 8, 100, 90), false, false},
      {"NegativeDataLength", Serialised(8, 8, -1, 96), false, false},
      {"DataLengthBelowThePlanes", Serialised(8, 8, 95, 96), false, false},
      {"NegativeWidth", Serialised(-8, 8, 96, 96), false, false},
      {"SizeOverflowingThirtyTwoBits", Serialised(0x10000, 0x10000, 96, 96), false, false},
      {"EightByEight", Serialised(8, 8, 96, 96), true, true},
      {"LongerBufferThanStated", Serialised(8, 8, 96, 200), true, true},
      {"StatedLongerThanPlanes", Serialised(8, 8, 120, 120), true, true},
  };
}

class I420Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(I420Parse, GivesAFrameOnlyForAWholeHeaderAndPlanes) {
  const ParseCase &c = GetParam();
  EXPECT_EQ(static_cast<bool>(ZOLTI420Frame::initWithBuffer(c.bytes.data(), c.bytes.size())),
            c.bBufferOk);
  EXPECT_EQ(static_cast<bool>(ZOLTI420Frame::initWithData(c.bytes)), c.bDataOk);
}

INSTANTIATE_TEST_SUITE_P(Cases, I420Parse, ::testing::ValuesIn(ParseCases()),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(I420Frame, RefusesSizesWithoutPixelsOrOverflowing) {
  EXPECT_FALSE(ZOLTI420Frame::initWithWidth(0, 4));
  EXPECT_FALSE(ZOLTI420Frame::initWithWidth(4, -2));
  EXPECT_FALSE(ZOLTI420Frame::initWithWidth(46341, 46341)) << "x 1.5 passes 2^31";
  EXPECT_TRUE(ZOLTI420Frame::initWithWidth(1, 1));
}

TEST(I420Rotation, ZeroIsTheSameObjectAndOtherAnglesRotate) {
  auto frame = ZOLTI420Frame::initWithWidth(1280, 720);
  ASSERT_TRUE(frame);
  Fill(*frame);
  EXPECT_EQ(ZOLTYUVConverter::i420RotationWithFrameRotate(0, frame).get(), frame.get());
  const auto r90 = ZOLTYUVConverter::i420RotationWithFrameRotate(90, frame);
  ASSERT_TRUE(r90);
  EXPECT_EQ(r90->width(), 720);
  EXPECT_EQ(r90->height(), 1280);
  const auto r180 = ZOLTYUVConverter::i420RotationWithFrameRotate(180, frame);
  ASSERT_TRUE(r180);
  EXPECT_EQ(r180->width(), 1280);
  // 45 and 270 both rotate by 270 degrees.
  const auto r45 = ZOLTYUVConverter::i420RotationWithFrameRotate(45, frame);
  const auto r270 = ZOLTYUVConverter::i420RotationWithFrameRotate(270, frame);
  ASSERT_TRUE(r45 && r270);
  EXPECT_EQ(r45->width(), 720);
  EXPECT_EQ(std::memcmp(r45->data(), r270->data(), static_cast<size_t>(r270->i420DataLength())), 0);
  EXPECT_NE(std::memcmp(r90->data(), r270->data(), static_cast<size_t>(r270->i420DataLength())), 0);
  EXPECT_FALSE(ZOLTYUVConverter::i420RotationWithFrameRotate(90, nullptr));
}

TEST(I420Rotation, OrientationCodes) {
  const int aiExpected[] = {0, 90, 180, 270, 0, 0};
  for (uint8_t uc = 0; uc < 6; ++uc) {
    SCOPED_TRACE(uc);
    EXPECT_EQ(ZOLTYUVConverter::rotateMode(uc), aiExpected[uc]);
  }
  EXPECT_EQ(ZOLTYUVConverter::rotateMode(255), 0);
}

TEST(I420Scale, TruncatesTheSizeAndRefusesOnesWithoutPixels) {
  auto frame = ZOLTI420Frame::initWithWidth(64, 36);
  ASSERT_TRUE(frame);
  Fill(*frame);
  const auto scaled = ZOLTYUVConverter::I420ScaleWithSourceI420Frame(frame, 31.9f, 17.5f);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width(), 31);
  EXPECT_EQ(scaled->height(), 17);
  EXPECT_FALSE(ZOLTYUVConverter::I420ScaleWithSourceI420Frame(frame, 0.5f, 10.0f));
  EXPECT_FALSE(ZOLTYUVConverter::I420ScaleWithSourceI420Frame(frame, -4.0f, 10.0f));
  EXPECT_FALSE(ZOLTYUVConverter::I420ScaleWithSourceI420Frame(nullptr, 4.0f, 4.0f));
}

struct SizeCase {
  const char *pszName;
  int iOp;  // 0 divided by two, 1 dimens, 2 enhanced
  ZOLTSize in;
  float fRatio;
  ZOLTSize out;
};
const SizeCase kSizeCases[] = {
    {"EvenNegative", 0, {7, -7}, 0, {6, -6}},
    {"DimensHalf", 1, {1080, 1920}, 0.5f, {960, 1920}},
    {"DimensThreeQuarters", 1, {1080, 1920}, 0.75f, {1080, 1440}},
    {"DimensRatioAboveOne", 1, {1080, 1920}, 1.5f, {1080, 1920}},
    {"DimensRatioZeroUnrounded", 1, {1081, 1921}, 0, {1081, 1921}},
    {"DimensLandscape", 1, {1920, 1080}, 0.5f, {1920, 960}},
    {"EnhancedSixteenByNine", 2, {1080, 1920}, 0.5625f, {1080, 1920}},
    {"EnhancedSquareQuotient", 2, {1200, 1000}, 1.0f, {1200, 1000}},
    {"EnhancedSquareSearch", 2, {1000, 1200}, 1.0f, {1000, 1000}},
    {"EnhancedOddSidesRounded", 2, {1081, 1921}, 1.5f, {1080, 1920}},
    {"EnhancedNoMatch", 2, {3, 3}, 0.5f, {0, 0}},
    {"EnhancedSearchDown", 2, {64, 120}, 0.5625f, {54, 96}},
};

class EvenSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(EvenSizes, MatchTheDocumentedResults) {
  const SizeCase &c = GetParam();
  ZOLTSize got;
  if (c.iOp == 0) got = ZOLTVideoUtil::calculateDiemnsDividedByTwo(c.in.width, c.in.height);
  if (c.iOp == 1) got = ZOLTVideoUtil::outputVideoDimens(c.in, c.fRatio);
  if (c.iOp == 2) got = ZOLTVideoUtil::outputVideoDimensEnhanced(c.in, c.fRatio);
  EXPECT_EQ(got.width, c.out.width);
  EXPECT_EQ(got.height, c.out.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, EvenSizes, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(RgbaConvert, FourByFourFillsTwentyFourBytesAndNoMore) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0x80);
  std::vector<uint8_t> dst(24 + 8, 0xEE);
  ASSERT_EQ(ZOLTYUVConverter::rgbaDataConvertYUV420P(rgba.data(), rgba.size(), dst.data(), 24,
                                                     CGSize{4, 4}),
            0);
  for (size_t i = 24; i < dst.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dst[i], 0xEE) << "nothing past V (Y 0..15, U 16..19, V 20..23)";
  }
  EXPECT_NE(dst[16], 0xEE);
  EXPECT_NE(dst[23], 0xEE);
  using lumora::sdk::kSdkErrInvalidParam;
  EXPECT_EQ(ZOLTYUVConverter::rgbaDataConvertYUV420P(rgba.data(), rgba.size(), dst.data(), 23,
                                                     CGSize{4, 4}),
            kSdkErrInvalidParam);
  EXPECT_EQ(ZOLTYUVConverter::rgbaDataConvertYUV420P(rgba.data(), 63, dst.data(), 24, CGSize{4, 4}),
            kSdkErrInvalidParam);
  EXPECT_EQ(ZOLTYUVConverter::rgbaDataConvertYUV420P(rgba.data(), rgba.size(), dst.data(), 24,
                                                     CGSize{0.5, 4}),
            kSdkErrInvalidParam);
}

TEST(PixelBufferPaths, FrameToPixelBufferToSampleBufferKeepsSizesAndOwnership) {
  auto frame = ZOLTI420Frame::initWithWidth(33, 17);
  ASSERT_TRUE(frame);
  Fill(*frame);
  CVPixelBufferRef pixelBuffer = frame->convertToPixelBuffer();
  ASSERT_NE(pixelBuffer, nullptr);
  EXPECT_EQ(CVPixelBufferGetWidth(pixelBuffer), 33u);
  EXPECT_EQ(CVPixelBufferGetPixelFormatType(pixelBuffer),
            static_cast<OSType>(kCVPixelFormatType_420YpCbCr8BiPlanarFullRange));
  CVPixelBufferRetain(pixelBuffer);  // our own reference, besides the one handed over
  CMSampleBufferRef sample = ZOLTYUVConverter::pixelBufferToSampleBuffer(pixelBuffer);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(CMSampleBufferGetImageBuffer(sample), pixelBuffer);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pixelBuffer), 2u) << "ours and the sample buffer's";
  int bDisplay = 0;
  EXPECT_TRUE(CMSampleBufferGetFirstSampleAttachment(
      sample, kCMSampleAttachmentKey_DisplayImmediately, &bDisplay));
  EXPECT_EQ(bDisplay, 1);
  const CMTime pts = CMSampleBufferGetPresentationTimeStamp(sample);
  EXPECT_EQ(pts.timescale, 1000000000);
  EXPECT_GT(pts.value, 1600000000LL * 1000000000LL) << "wall-clock time since 1970";
  EXPECT_FALSE(CMSampleBufferGetDuration(sample).flags & kCMTimeFlags_Valid);
  CMSampleBufferRelease(sample);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pixelBuffer), 1u);
  CVBufferRelease(pixelBuffer);

  CMSampleBufferRef direct = frame->convertToSampleBuffer();
  ASSERT_NE(direct, nullptr);
  CMSampleBufferRelease(direct);
  EXPECT_EQ(ZOLTYUVConverter::pixelBufferToSampleBuffer(nullptr), nullptr);
  EXPECT_FALSE(ZOLTYUVConverter::pixelBufferToI420(nullptr));
}

TEST(PixelBufferPaths, UnsupportedFormatGivesNoFrame) {
  CVPixelBufferRef planar = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(16, 16, kCVPixelFormatType_420YpCbCr8Planar, &planar),
            kCVReturnSuccess);
  EXPECT_FALSE(ZOLTYUVConverter::pixelBufferToI420(planar));
  EXPECT_FALSE(ZOLTYUVConverter::pixelBufferToI420WithCrop(planar, 0.5625f, CGSize{16, 16}, 0));
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(planar, 0), kCVReturnUnlockFailed)
      << "every path unlocked what it locked";
  CVBufferRelease(planar);
}

}  // namespace
