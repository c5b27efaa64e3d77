// The spatial resampler: orientation, the crop/halve and exact-enlargement paths, the scaler
// path against the image resizer called directly and against ffmpeg (PSNR table), scaler reuse,
// the H.263 sizes, and what an output frame keeps from its last use.
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstdio>
#include <string>
#include <vector>

#include "codec/resize/resize_api.h"
#include "engine/channel/processing/spatial_resampler.h"
#include "engine/channel/processing/video_conversion.h"
#include "processing_test_util.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;
using channel::VPMSimpleSpatialResampler;
using processing_test::Bytes;
using processing_test::FillFrame;
using processing_test::FrameBytes;
using processing_test::I420Size;
using processing_test::PatternI420;
using processing_test::Psnr;
using processing_test::RandomBytes;

class CountingUpResample : public ViEUpResample {
 public:
  int UpResample() override { return ++m_iCalls; }
  int m_iCalls = 0;
};

// A 1280 x 720 input with target 720 x 1280 and resize mode 1: the target turns to the input's
// orientation and the frame is copied unchanged; mode 4 keeps the portrait target and scales
// into it with borders.
TEST(Resampler, TargetFollowsTheInputOrientationExceptModesFourAndFive) {
  const Bytes picture = RandomBytes(I420Size(1280, 720), 1);
  VideoFrame in, out;
  FillFrame(in, picture, 1280, 720);
  VPMSimpleSpatialResampler stCopy;
  ASSERT_EQ(stCopy.SetTargetFrameSize(720, 1280), 0);
  ASSERT_EQ(stCopy.ResampleFrame(in, out, 1), 0);
  EXPECT_EQ(FrameBytes(out), picture);
  EXPECT_EQ(out._width, 1280u);
  EXPECT_EQ(stCopy.TargetWidth(channel::kResamplerStatusCurrent), 1280u);
  EXPECT_EQ(stCopy.OutputHeight(), 720u);

  VPMSimpleSpatialResampler stFit;
  ASSERT_EQ(stFit.SetTargetFrameSize(720, 1280), 0);
  VideoFrame fit;
  ASSERT_EQ(stFit.ResampleFrame(in, fit, 4), 0);
  EXPECT_EQ(fit._width, 720u);
  EXPECT_EQ(fit._height, 1280u);
  EXPECT_EQ(fit._length, I420Size(720, 1280));
  // Fit: the picture is 720 x 405 in the middle; the rows above and below are black.
  for (uint32_t y : {0u, 100u, 1279u})
    EXPECT_EQ(fit._buffer[y * 720 + 360], 16) << y;
  EXPECT_NE(Bytes(fit._buffer + 640 * 720, fit._buffer + 641 * 720), Bytes(720, 16));
}

// Resampling mode 0 (no scaler): crop to a multiple of the target and halve, or enlarge by an
// exact factor, or centre-pad when no factor fits.
struct CropCase {
  const char *pszName;
  uint32_t iw, ih, tw, th;
  uint32_t uiHalvings;  // 0 for the enlargements and the pad
  uint32_t uiDoublings;
};
const CropCase kCropCases[] = {
    {"HalveOnce", 1280, 720, 640, 360, 1, 0},
    {"FactorFourHalveTwice", 2560, 1440, 640, 360, 2, 0},
    {"CropThenHalve", 1300, 740, 640, 360, 1, 0},
    {"DoubleOnce", 640, 360, 1280, 720, 0, 1},
    {"DoubleTwice", 320, 180, 1280, 720, 0, 2},
    {"NoFactorPads", 480, 270, 1280, 720, 0, 0},
};

class ResamplerCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(ResamplerCrop, ProducesTheTargetFromTheHelpers) {
  const CropCase &c = GetParam();
  const Bytes picture = PatternI420(c.iw, c.ih);
  VideoFrame in, out;
  FillFrame(in, picture, c.iw, c.ih);
  VPMSimpleSpatialResampler stRes;
  stRes.SetInputFrameResampleMode(channel::kNoRescaling);
  ASSERT_EQ(stRes.SetTargetFrameSize(c.tw, c.th), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 1), 0);
  EXPECT_EQ(out._width, c.tw);
  EXPECT_EQ(out._height, c.th);
  EXPECT_EQ(out._length, I420Size(c.tw, c.th));
  EXPECT_EQ(out._rawType, static_cast<uint32_t>(kVideoI420));
  EXPECT_EQ(FrameBytes(in), picture);  // the input is never written
  // The same steps through the conversion functions, which the conversion test checks
  // against libyuv.
  Bytes want(I420Size(c.tw << c.uiHalvings, c.th << c.uiHalvings) + 64);
  if (c.uiDoublings == 0) {
    ASSERT_GT(ConvertI420ToI420(picture.data(), c.iw, c.ih, want.data(), c.tw << c.uiHalvings,
                                c.th << c.uiHalvings),
              0);
    for (uint32_t i = c.uiHalvings; i > 0; --i) {
      ASSERT_GT(ScaleI420FrameQuarter(c.tw << i, c.th << i, want.data()), 0);
    }
  } else {
    uint8_t *pucFrame = new uint8_t[I420Size(c.tw, c.th)];
    std::copy(picture.begin(), picture.end(), pucFrame);
    uint32_t w = c.iw, h = c.ih;
    for (uint32_t i = 0; i < c.uiDoublings; ++i) {
      ASSERT_GT(ScaleI420Up2(w, h, pucFrame, I420Size(c.tw, c.th), w, h), 0);
    }
    want.assign(pucFrame, pucFrame + I420Size(c.tw, c.th));
    delete[] pucFrame;
  }
  want.resize(I420Size(c.tw, c.th));
  EXPECT_EQ(FrameBytes(out), want);
  if (c.uiHalvings == 1 && c.iw == 2 * c.tw) {
    // One halving is a box filter: within rounding of libyuv's.
    Bytes lib(I420Size(c.tw, c.th));
    const uint8_t *s = picture.data();
    uint8_t *p = lib.data();
    ASSERT_EQ(libyuv::I420Scale(s, c.iw, s + c.iw * c.ih, c.iw / 2, s + c.iw * c.ih * 5 / 4,
                                c.iw / 2, c.iw, c.ih, p, c.tw, p + c.tw * c.th, c.tw / 2,
                                p + c.tw * c.th * 5 / 4, c.tw / 2, c.tw, c.th, libyuv::kFilterBox),
              0);
    EXPECT_GE(Psnr(out._buffer, lib.data(), lib.size()), 50.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResamplerCrop, ::testing::ValuesIn(kCropCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(Resampler, ExactFactorEightIsRefused) {
  VideoFrame in, out;
  FillFrame(in, PatternI420(160, 90), 160, 90);
  VPMSimpleSpatialResampler stRes;
  stRes.SetInputFrameResampleMode(channel::kNoRescaling);
  ASSERT_EQ(stRes.SetTargetFrameSize(1280, 720), 0);
  EXPECT_EQ(stRes.ResampleFrame(in, out, 1), -1);
}

// The scaler path equals the image resizer run directly on aligned planes, also for an input
// whose chroma planes do not sit on 8-byte boundaries (34 x 18: luma 612 bytes); the input
// frame stays packed and unchanged.
TEST(Resampler, ScalerPathMatchesTheResizerOnUnalignedChroma) {
  for (auto size : {std::pair<uint32_t, uint32_t>{34, 18}, {1280, 720}}) {
    const uint32_t iw = size.first, ih = size.second, tw = iw == 34 ? 64 : 960,
                   th = iw == 34 ? 32 : 540;
    SCOPED_TRACE(testing::Message() << iw << "x" << ih);
    const Bytes picture = RandomBytes(I420Size(iw, ih), iw);
    VideoFrame in, out;
    FillFrame(in, picture, iw, ih);
    VPMSimpleSpatialResampler stRes;
    ASSERT_EQ(stRes.SetTargetFrameSize(tw, th), 0);
    ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
    EXPECT_EQ(FrameBytes(in), picture);
    ASSERT_EQ(out._length, I420Size(tw, th));
    // The resizer on separate 16-byte-aligned planes (the same type and fit).
    auto Plane = [](size_t n) { return std::vector<uint8_t>(n + 16); };
    auto Align = [](std::vector<uint8_t> &v) {
      return reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(v.data()) + 15) &
                                         ~uintptr_t{15});
    };
    std::vector<uint8_t> sy = Plane(iw * ih), su = Plane(iw * ih / 4), sv = Plane(iw * ih / 4);
    std::vector<uint8_t> dy = Plane(tw * th), du = Plane(tw * th / 4), dv = Plane(tw * th / 4);
    const size_t luma = iw * ih, chroma = (iw / 2) * (ih / 2);
    std::copy(picture.begin(), picture.begin() + luma, Align(sy));
    std::copy(picture.begin() + luma, picture.begin() + luma + chroma, Align(su));
    std::copy(picture.begin() + luma + chroma, picture.end(), Align(sv));
    Bytes want;
    for (uint32_t uiType : {4u, 2u}) {  // the resampler's choice depends on the machine's load
      uint32_t uiMem = 0;
      ASSERT_EQ(RESIZE_QuerryMem(uiType, iw, ih, iw, tw, th, tw, &uiMem, 0), 0u);
      std::vector<uint8_t> block(uiMem + 16);
      RESIZE_HANDLE h = nullptr;
      ASSERT_EQ(
          RESIZE_Create(&h, 0, uiType, iw, ih, iw, tw, th, tw, Align(block), uiMem, nullptr, 0),
          0u);
      const tagRESIZE_PLANES src = {Align(sy), Align(su), Align(sv)};
      const tagRESIZE_PLANES dst = {Align(dy), Align(du), Align(dv)};
      ASSERT_EQ(RESIZE_Zoom(h, &src, &dst, 0), 0u);
      Bytes candidate(Align(dy), Align(dy) + tw * th);
      candidate.insert(candidate.end(), Align(du), Align(du) + tw * th / 4);
      candidate.insert(candidate.end(), Align(dv), Align(dv) + tw * th / 4);
      if (candidate == FrameBytes(out)) want = candidate;
    }
    EXPECT_FALSE(want.empty()) << "the resampler's output differs from the resizer's";
  }
}

// The scaler path against ffmpeg on its test picture, as a table.
TEST(Resampler, ScalerPsnrAgainstFfmpeg) {
  ASSERT_TRUE(processing_test::HaveFfmpeg()) << "ffmpeg is required (scripts/test installs it)";
  processing_test::TempDir dir;
  struct Case {
    uint32_t iw, ih, tw, th;
    double dMin;
  };
  const Case kCases[] = {{1280, 720, 960, 540, 30.0},
                         {1280, 720, 640, 360, 33.0},
                         {1920, 1080, 1280, 720, 30.0},
                         {1280, 720, 1920, 1080, 30.0},
                         // The resizer scales to the width rounded up to 16 (1376) and keeps
                         // the first 1366 columns: the picture is stretched by 10 columns.
                         {1920, 1080, 1366, 768, 22.0}};
  std::printf("\n%-12s %-12s %14s %14s\n", "from", "to", "vs ffmpeg area", "vs bicubic");
  for (const Case &c : kCases) {
    SCOPED_TRACE(testing::Message() << c.iw << "x" << c.ih << " -> " << c.tw << "x" << c.th);
    const Bytes picture = processing_test::FfmpegTestPicture(dir, c.iw, c.ih);
    ASSERT_EQ(picture.size(), I420Size(c.iw, c.ih));
    VideoFrame in, out;
    FillFrame(in, picture, c.iw, c.ih);
    VPMSimpleSpatialResampler stRes;
    ASSERT_EQ(stRes.SetTargetFrameSize(c.tw, c.th), 0);
    ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
    const Bytes area = processing_test::FfmpegScale(dir, picture, c.iw, c.ih, c.tw, c.th, "area");
    const Bytes cubic =
        processing_test::FfmpegScale(dir, picture, c.iw, c.ih, c.tw, c.th, "bicubic");
    ASSERT_EQ(area.size(), out._length);
    ASSERT_EQ(cubic.size(), out._length);
    const double dArea = Psnr(out._buffer, area.data(), area.size());
    const double dCubic = Psnr(out._buffer, cubic.data(), cubic.size());
    std::printf("%4ux%-7u %4ux%-7u %14.2f %14.2f\n", c.iw, c.ih, c.tw, c.th, dArea, dCubic);
    EXPECT_GE(std::max(dArea, dCubic), c.dMin);
  }
}

// The scaler instance is made once for a run of frames of the same sizes and modes, and again
// when the resize mode changes; the up-resample notice comes once, on the first enlargement.
TEST(Resampler, ScalerReuseAndOneUpResampleNotice) {
  CountingUpResample stNotice;
  VPMSimpleSpatialResampler stRes;
  stRes.SetUpResampleCallback(&stNotice);
  VideoFrame in, out;
  FillFrame(in, RandomBytes(I420Size(640, 360), 2), 640, 360);
  ASSERT_EQ(stRes.SetTargetFrameSize(320, 180), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  EXPECT_EQ(stRes.ScalerCreations(), 1u);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 3), 0);
  EXPECT_EQ(stRes.ScalerCreations(), 2u);
  EXPECT_EQ(stNotice.m_iCalls, 0);
  ASSERT_EQ(stRes.SetTargetFrameSize(960, 540), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  EXPECT_EQ(stNotice.m_iCalls, 1);
  EXPECT_EQ(stRes.ScalerCreations(), 3u);
  EXPECT_EQ(out._width, 960u);
  // A crop-path frame in between does not make the scaler reuse an instance of another size.
  stRes.SetInputFrameResampleMode(channel::kNoRescaling);
  ASSERT_EQ(stRes.SetTargetFrameSize(320, 180), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  stRes.SetInputFrameResampleMode(channel::kBiLinear);
  ASSERT_EQ(stRes.SetTargetFrameSize(960, 540), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  EXPECT_EQ(out._length, I420Size(960, 540));
}

TEST(Resampler, H263ForcesACifSize) {
  VPMSimpleSpatialResampler stRes;
  stRes.SetTargetCodecType(kVideoCodecH263);
  ASSERT_EQ(stRes.SetTargetFrameSize(704, 576), 0);
  VideoFrame in, out;
  FillFrame(in, RandomBytes(I420Size(640, 480), 3), 640, 480);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  EXPECT_EQ(out._width, 352u);
  EXPECT_EQ(out._height, 288u);
  VideoFrame small;
  FillFrame(small, RandomBytes(I420Size(120, 90), 3), 120, 90);
  EXPECT_EQ(stRes.ResampleFrame(small, out, 0), -3);
}

// Regression: the CIF size chosen for one small input was written into the stored target, so
// every later frame, however large, came out at that size.
TEST(Resampler, H263SmallInputDoesNotPinLaterFrames) {
  VPMSimpleSpatialResampler stRes;
  stRes.SetTargetCodecType(kVideoCodecH263);
  ASSERT_EQ(stRes.SetTargetFrameSize(704, 576), 0);
  struct Step {
    uint32_t uiInW, uiInH, uiOutW, uiOutH;
  };
  const Step kSteps[] = {
      {400, 300, 352, 288}, {1280, 960, 704, 576}, {200, 150, 176, 144}, {800, 600, 704, 576}};
  VideoFrame out;
  for (const Step &st : kSteps) {
    SCOPED_TRACE(std::to_string(st.uiInW) + "x" + std::to_string(st.uiInH));
    VideoFrame in;
    FillFrame(in, RandomBytes(I420Size(st.uiInW, st.uiInH), 5), st.uiInW, st.uiInH);
    ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
    EXPECT_EQ(out._width, st.uiOutW);
    EXPECT_EQ(out._height, st.uiOutH);
    EXPECT_EQ(out._length, I420Size(st.uiOutW, st.uiOutH));
    EXPECT_EQ(stRes.OutputWidth(), st.uiOutW);
    EXPECT_EQ(stRes.TargetWidth(0), 704u);
    EXPECT_EQ(stRes.TargetHeight(0), 576u);
  }
}

TEST(Resampler, RefusesBadTargetsAndInputs) {
  VPMSimpleSpatialResampler stRes;
  EXPECT_EQ(stRes.SetTargetFrameSize(0, 360), -3);
  VideoFrame in, out;
  FillFrame(in, RandomBytes(I420Size(64, 32), 4), 64, 32);
  EXPECT_EQ(stRes.ResampleFrame(in, out, 0), -3);  // no target yet
  ASSERT_EQ(stRes.SetTargetFrameSize(32, 16), 0);
  // A frame that claims more picture than it holds is not read.
  VideoFrame shortFrame;
  FillFrame(shortFrame, RandomBytes(100, 4), 64, 32);
  EXPECT_EQ(stRes.ResampleFrame(shortFrame, out, 0), -3);
  // A pixel-buffer reference is not a picture.
  CVPixelBufferRef pBuffer = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuffer),
            kCVReturnSuccess);
  VideoFrame ref;
  ASSERT_EQ(ref.SetPixelBuffer(pBuffer), 0);
  ref._width = 64;
  ref._height = 32;
  EXPECT_EQ(stRes.ResampleFrame(ref, out, 0), -3);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
  ref.ReleaseSurface(true);
  CVBufferRelease(pBuffer);
  // Pass-through: target sizes are ignored and frames are copied.
  stRes.SetInputFrameResampleMode(channel::kPassThrough);
  EXPECT_EQ(stRes.SetTargetFrameSize(0, 0), 0);
  ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
  EXPECT_EQ(FrameBytes(out), FrameBytes(in));
}

// Regression: an output frame whose last content was a pixel-buffer reference kept raw type 16
// after pixels were written into it, so the picture would later be taken for a reference (and
// the reference was never released). Every path now releases the reference exactly once and
// marks the output I420.
TEST(Resampler, ConvertedOutputDropsAStaleReference) {
  struct PathCase {
    const char *pszName;
    int32_t eMode;
    uint32_t tw, th;
  };
  const PathCase kPaths[] = {{"Copy", channel::kBiLinear, 64, 32},
                             {"Scaler", channel::kBiLinear, 32, 16},
                             {"Crop", channel::kNoRescaling, 32, 16},
                             {"Enlarge", channel::kNoRescaling, 128, 64},
                             {"PassThrough", channel::kPassThrough, 64, 32}};
  for (const PathCase &c : kPaths) {
    SCOPED_TRACE(c.pszName);
    CVPixelBufferRef pBuffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(64, 32, kCVPixelFormatType_32BGRA, &pBuffer), kCVReturnSuccess);
    VideoFrame in, out;
    FillFrame(in, RandomBytes(I420Size(64, 32), 5), 64, 32);
    ASSERT_EQ(out.SetPixelBuffer(pBuffer), 0);
    ASSERT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    VPMSimpleSpatialResampler stRes;
    ASSERT_EQ(stRes.SetTargetFrameSize(c.tw, c.th), 0);
    stRes.SetInputFrameResampleMode(static_cast<channel::VideoFrameResampling>(c.eMode));
    ASSERT_EQ(stRes.ResampleFrame(in, out, 0), 0);
    EXPECT_EQ(out._rawType, static_cast<uint32_t>(kVideoI420));
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
    EXPECT_EQ(out.PixelBuffer(), nullptr);
    CVBufferRelease(pBuffer);
  }
}

}  // namespace
}  // namespace vxe_engine
