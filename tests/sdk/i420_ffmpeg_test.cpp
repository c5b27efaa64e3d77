// Pixel conversions, rotations, crops and scales of the frame helpers against ffmpeg's own
// conversion of the same picture: bit-exact where the operation is lossless, a high PSNR where
// two implementations may round differently.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk_test_util.h"

namespace {

using lumora::sdk::ZOLTI420Frame;
using lumora::sdk::ZOLTYUVConverter;
using FramePtr = std::shared_ptr<ZOLTI420Frame>;

// Planes of a frame packed without gaps: ffmpeg's rawvideo yuv420p (chroma rounded up).
std::vector<uint8_t> Planes(const ZOLTI420Frame &frame) {
  return std::vector<uint8_t>(frame.data(), frame.data() + frame.i420DataLength());
}

// A smooth picture in BGRA bytes (rows of width x 4 bytes).
std::vector<uint8_t> SmoothBgra(int iW, int iH) {
  std::vector<uint8_t> px(static_cast<size_t>(iW) * iH * 4);
  for (int y = 0; y < iH; ++y) {
    for (int x = 0; x < iW; ++x) {
      uint8_t *p = &px[(static_cast<size_t>(y) * iW + x) * 4];
      p[0] = static_cast<uint8_t>(128 + 80 * std::sin((x + y) / 9.0));  // B
      p[1] = static_cast<uint8_t>(40 + 160 * x / iW);                   // G
      p[2] = static_cast<uint8_t>(40 + 160 * y / iH);                   // R
      p[3] = 255;
    }
  }
  return px;
}

CVPixelBufferRef BgraBuffer(int iW, int iH, const std::vector<uint8_t> &px) {
  CVPixelBufferRef buffer = nullptr;
  if (CVPixelBufferCreate(iW, iH, kCVPixelFormatType_32BGRA, &buffer) != kCVReturnSuccess)
    return nullptr;
  uint8_t *pBase = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
  const size_t uiRow = CVPixelBufferGetBytesPerRow(buffer);
  for (int y = 0; y < iH; ++y)
    std::memcpy(pBase + y * uiRow, &px[static_cast<size_t>(y) * iW * 4],
                static_cast<size_t>(iW) * 4);
  return buffer;
}

FramePtr RandomFrame(int iW, int iH, unsigned uiSeed) {
  FramePtr frame = ZOLTI420Frame::initWithWidth(iW, iH);
  std::mt19937 rng(uiSeed);
  for (int i = 0; frame && i < frame->i420DataLength(); ++i)
    frame->data()[i] = static_cast<uint8_t>(rng());
  return frame;
}

class FfmpegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sdktest::HaveProgram(sdktest::kFfmpeg)) GTEST_FAIL() << "no ffmpeg";
  }
  // ffmpeg's conversion of the bytes; empty when ffmpeg fails.
  std::vector<uint8_t> Ffmpeg(const std::vector<uint8_t> &in, const char *pszIn, int iW, int iH,
                              const std::string &filter, const char *pszOut) {
    const std::string inPath = m_dir.File("in.raw");
    const std::string outPath = m_dir.File("out.raw");
    if (!sdktest::WriteFile(inPath, in)) return {};
    if (!sdktest::FfmpegConvert(inPath, pszIn, iW, iH, filter, pszOut, outPath)) return {};
    return sdktest::ReadFile(outPath);
  }
  sdktest::TempDir m_dir;
};

struct Size {
  int iW;
  int iH;
};
const Size kSizes[] = {{64, 48}, {33, 17}, {16, 30}};

TEST_F(FfmpegTest, RotationsAreBitExact) {
  const struct {
    uint16_t usAngle;
    const char *pszFilter;
  } kRotations[] = {{90, "transpose=clock"}, {180, "hflip,vflip"}, {270, "transpose=cclock"}};
  for (const Size &size : kSizes) {
    const FramePtr frame = RandomFrame(size.iW, size.iH, 5);
    ASSERT_TRUE(frame);
    for (const auto &rot : kRotations) {
      SCOPED_TRACE(std::to_string(size.iW) + "x" + std::to_string(size.iH) + " by " +
                   std::to_string(rot.usAngle));
      const FramePtr ours = ZOLTYUVConverter::i420RotationWithFrameRotate(rot.usAngle, frame);
      ASSERT_TRUE(ours);
      const std::vector<uint8_t> ref =
          Ffmpeg(Planes(*frame), "yuv420p", size.iW, size.iH, rot.pszFilter, "yuv420p");
      ASSERT_FALSE(ref.empty());
      EXPECT_EQ(Planes(*ours), ref);
    }
  }
}

TEST_F(FfmpegTest, Nv12BufferToFrameAndBackAreBitExact) {
  for (const Size &size : kSizes) {
    SCOPED_TRACE(std::to_string(size.iW) + "x" + std::to_string(size.iH));
    const FramePtr frame = RandomFrame(size.iW, size.iH, 9);
    ASSERT_TRUE(frame);
    CVPixelBufferRef nv12 = ZOLTYUVConverter::i420FrameToPixelBuffer(frame);
    ASSERT_NE(nv12, nullptr);
    // The buffer's planes without their row padding: ffmpeg's rawvideo nv12.
    std::vector<uint8_t> packed;
    for (size_t plane = 0; plane < 2; ++plane) {
      const uint8_t *pBase =
          static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(nv12, plane));
      const size_t uiRow = CVPixelBufferGetBytesPerRowOfPlane(nv12, plane);
      const size_t uiBytes = CVPixelBufferGetWidthOfPlane(nv12, plane) * (plane == 0 ? 1 : 2);
      for (size_t y = 0; y < CVPixelBufferGetHeightOfPlane(nv12, plane); ++y)
        packed.insert(packed.end(), pBase + y * uiRow, pBase + y * uiRow + uiBytes);
    }
    EXPECT_EQ(packed, Ffmpeg(Planes(*frame), "yuv420p", size.iW, size.iH, "", "nv12"));
    const FramePtr back = ZOLTYUVConverter::pixelBufferToI420(nv12);
    ASSERT_TRUE(back);
    EXPECT_EQ(Planes(*back), Ffmpeg(packed, "nv12", size.iW, size.iH, "", "yuv420p"));
    EXPECT_EQ(Planes(*back), Planes(*frame));
    CVBufferRelease(nv12);
  }
}

TEST_F(FfmpegTest, BgraBufferToFrameMatchesFfmpegClosely) {
  for (const Size &size : kSizes) {
    SCOPED_TRACE(std::to_string(size.iW) + "x" + std::to_string(size.iH));
    const std::vector<uint8_t> px = SmoothBgra(size.iW, size.iH);
    CVPixelBufferRef bgra = BgraBuffer(size.iW, size.iH, px);
    ASSERT_NE(bgra, nullptr);
    const FramePtr ours = ZOLTYUVConverter::pixelBufferToI420(bgra);
    CVBufferRelease(bgra);
    ASSERT_TRUE(ours);
    const std::vector<uint8_t> ref = Ffmpeg(px, "bgra", size.iW, size.iH, "", "yuv420p");
    ASSERT_EQ(ref.size(), static_cast<size_t>(ours->i420DataLength()));
    const size_t uiLuma = static_cast<size_t>(size.iW) * size.iH;
    const double dLuma = sdktest::Psnr(ours->data(), ref.data(), uiLuma);
    // For an odd side the last chroma column (row) covers one pixel: libyuv takes that pixel,
    // ffmpeg blends it with a neutral one. Compare the chroma samples both compute alike.
    const size_t uiCw = (size.iW + 1) / 2;
    const size_t uiCh = (size.iH + 1) / 2;
    std::vector<uint8_t> oursUv, refUv;
    for (size_t plane = 0; plane < 2; ++plane) {
      const size_t uiBase = uiLuma + plane * uiCw * uiCh;
      for (size_t y = 0; y < static_cast<size_t>(size.iH / 2); ++y) {
        for (size_t x = 0; x < static_cast<size_t>(size.iW / 2); ++x) {
          oursUv.push_back(ours->data()[uiBase + y * uiCw + x]);
          refUv.push_back(ref[uiBase + y * uiCw + x]);
        }
      }
    }
    const double dChroma = sdktest::Psnr(oursUv.data(), refUv.data(), refUv.size());
    std::printf("BGRA %dx%d: Y %.1f dB, UV %.1f dB\n", size.iW, size.iH, dLuma, dChroma);
    EXPECT_GT(dLuma, 45.0);
    EXPECT_GT(dChroma, 38.0);
  }
}

TEST_F(FfmpegTest, RgbaBytesToPlanarMatchFfmpegClosely) {
  // libyuv's RGBA order is A, B, G, R in memory, which ffmpeg calls abgr.
  const int iW = 40;
  const int iH = 22;
  std::vector<uint8_t> px = SmoothBgra(iW, iH);
  for (size_t i = 0; i < px.size(); i += 4) {  // B G R A -> A B G R
    const uint8_t b = px[i], g = px[i + 1], r = px[i + 2];
    px[i] = 255;
    px[i + 1] = b;
    px[i + 2] = g;
    px[i + 3] = r;
  }
  std::vector<uint8_t> ours(static_cast<size_t>(iW) * iH * 3 / 2);
  ASSERT_EQ(ZOLTYUVConverter::rgbaDataConvertYUV420P(px.data(), px.size(), ours.data(), ours.size(),
                                                     CGSize{double(iW), double(iH)}),
            0);
  const std::vector<uint8_t> ref = Ffmpeg(px, "abgr", iW, iH, "", "yuv420p");
  ASSERT_EQ(ref.size(), ours.size());
  const double dPsnr = sdktest::Psnr(ours.data(), ref.data(), ref.size());
  std::printf("RGBA %dx%d: %.1f dB\n", iW, iH, dPsnr);
  EXPECT_GT(dPsnr, 45.0);
}

TEST_F(FfmpegTest, NearestScaleMatchesFfmpegClosely) {
  // A smooth picture, so that the two scalers' sample positions differ by little.
  const std::vector<uint8_t> px = SmoothBgra(96, 64);
  CVPixelBufferRef bgra = BgraBuffer(96, 64, px);
  ASSERT_NE(bgra, nullptr);
  const FramePtr frame = ZOLTYUVConverter::pixelBufferToI420(bgra);
  CVBufferRelease(bgra);
  ASSERT_TRUE(frame);
  const FramePtr ours = ZOLTYUVConverter::I420ScaleWithSourceI420Frame(frame, 48.7f, 32.2f);
  ASSERT_TRUE(ours);
  ASSERT_EQ(ours->width(), 48);
  ASSERT_EQ(ours->height(), 32);
  const std::vector<uint8_t> ref =
      Ffmpeg(Planes(*frame), "yuv420p", 96, 64, "scale=48:32:flags=neighbor", "yuv420p");
  ASSERT_EQ(ref.size(), static_cast<size_t>(ours->i420DataLength()));
  const double dPsnr = sdktest::Psnr(ours->data(), ref.data(), ref.size());
  std::printf("nearest scale: %.1f dB\n", dPsnr);
  EXPECT_GT(dPsnr, 40.0);
}

TEST_F(FfmpegTest, CropAndRotateAreBitExactAgainstFfmpegsCrop) {
  // 64 x 120 cropped to 9:16 gives 54 x 96 at (6, 12): (64 - 54) / 2 = 5 is odd and becomes 6.
  const std::vector<uint8_t> px = SmoothBgra(64, 120);
  CVPixelBufferRef bgra = BgraBuffer(64, 120, px);
  ASSERT_NE(bgra, nullptr);
  const FramePtr full = ZOLTYUVConverter::pixelBufferToI420(bgra);
  ASSERT_TRUE(full);
  const struct {
    uint8_t ucOrientation;
    const char *pszFilter;
    int iW;
    int iH;
  } kCases[] = {{0, "crop=54:96:6:12", 54, 96},
                {1, "crop=54:96:6:12,transpose=clock", 96, 54},
                {2, "crop=54:96:6:12,hflip,vflip", 54, 96},
                {3, "crop=54:96:6:12,transpose=cclock", 96, 54}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pszFilter);
    const FramePtr ours =
        ZOLTYUVConverter::pixelBufferToI420WithCrop(bgra, 0.5625f, CGSize{54, 96}, c.ucOrientation);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->width(), c.iW);
    EXPECT_EQ(ours->height(), c.iH);
    EXPECT_EQ(Planes(*ours), Ffmpeg(Planes(*full), "yuv420p", 64, 120, c.pszFilter, "yuv420p"));
  }

  // Target width 108: twice the crop, scaled bilinearly.
  const FramePtr scaled =
      ZOLTYUVConverter::pixelBufferToI420WithCrop(bgra, 0.5625f, CGSize{108, 192}, 0);
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->width(), 108);
  EXPECT_EQ(scaled->height(), 192);
  const std::vector<uint8_t> ref = Ffmpeg(
      Planes(*full), "yuv420p", 64, 120, "crop=54:96:6:12,scale=108:192:flags=bilinear", "yuv420p");
  ASSERT_EQ(ref.size(), static_cast<size_t>(scaled->i420DataLength()));
  const double dPsnr = sdktest::Psnr(scaled->data(), ref.data(), ref.size());
  std::printf("crop + bilinear scale: %.1f dB\n", dPsnr);
  EXPECT_GT(dPsnr, 45.0);

  // A crop ratio that leaves no even size is refused instead of dividing by zero.
  EXPECT_FALSE(ZOLTYUVConverter::pixelBufferToI420WithCrop(bgra, 0.5625f, CGSize{1, 1}, 0));
  CVBufferRelease(bgra);
}

}  // namespace
