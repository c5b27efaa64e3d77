// The pixel-format conversion library against libyuv (exact for copies, crops, rotations and
// format changes) and against libyuv and ffmpeg for scaling (PSNR, printed as a table).
#include <gtest/gtest.h>
#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/channel/processing/video_conversion.h"
#include "processing_test_util.h"

namespace vxe_engine {
namespace {

using processing_test::Bytes;
using processing_test::I420Size;
using processing_test::PatternI420;
using processing_test::Psnr;
using processing_test::RandomBytes;

// Plane pointers of a packed I420 frame.
struct Planes {
  uint8_t *y, *u, *v;
  int sy, sc;
};
Planes PlanesOf(Bytes &b, uint32_t w, uint32_t h) {
  uint8_t *p = b.data();
  const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
  return {p, p + luma, p + luma + chroma, static_cast<int>(w), static_cast<int>(w / 2)};
}

// ---- Frame-path formats and rotations, exact against libyuv ----

struct RotateCase {
  const char *pszName;
  uint32_t w, h;
  int iRotation;  // as the engine gives it
  libyuv::RotationMode eMode;
};
const RotateCase kRotateCases[] = {
    {"Upright", 64, 36, 0, libyuv::kRotate0},
    {"Clockwise", 64, 36, 90, libyuv::kRotate90},
    {"HalfTurn", 64, 36, 180, libyuv::kRotate180},
    {"AntiClockwise", 64, 36, -90, libyuv::kRotate270},
    {"AntiClockwiseAs270", 48, 20, 270, libyuv::kRotate270},
    {"OddChromaWidth", 36, 18, 90, libyuv::kRotate90},
};

class ConversionRotate : public ::testing::TestWithParam<RotateCase> {};

// The engine's own NV12 converter (type 17) matches libyuv's NV12ToI420Rotate byte for byte.
TEST_P(ConversionRotate, OwnNv12MatchesLibyuv) {
  const RotateCase &c = GetParam();
  const Bytes src = RandomBytes(I420Size(c.w, c.h), 17);
  Bytes got(I420Size(c.w, c.h), 0xEE), want(I420Size(c.w, c.h), 0xEE);
  const bool bQuarter = c.eMode == libyuv::kRotate90 || c.eMode == libyuv::kRotate270;
  const uint32_t ow = bQuarter ? c.h : c.w, oh = bQuarter ? c.w : c.h;
  Planes p = PlanesOf(want, ow, oh);
  ASSERT_EQ(libyuv::NV12ToI420Rotate(src.data(), c.w, src.data() + c.w * c.h, c.w, p.y, p.sy, p.u,
                                     p.sc, p.v, p.sc, c.w, c.h, c.eMode),
            0);
  EXPECT_EQ(ConvertToI420(kVideoTypeNV12Own, src.data(), c.w, c.h, got.data(), 0, c.iRotation),
            static_cast<int>(I420Size(c.w, c.h)));
  EXPECT_EQ(got, want);
}

// NV21 is NV12 with the chroma pair reversed: the same rotation with U and V exchanged.
TEST_P(ConversionRotate, OwnNv21MatchesLibyuv) {
  const RotateCase &c = GetParam();
  const Bytes src = RandomBytes(I420Size(c.w, c.h), 21);
  Bytes got(I420Size(c.w, c.h)), want(I420Size(c.w, c.h));
  const bool bQuarter = c.eMode == libyuv::kRotate90 || c.eMode == libyuv::kRotate270;
  const uint32_t ow = bQuarter ? c.h : c.w, oh = bQuarter ? c.w : c.h;
  Planes p = PlanesOf(want, ow, oh);
  ASSERT_EQ(libyuv::NV12ToI420Rotate(src.data(), c.w, src.data() + c.w * c.h, c.w, p.y, p.sy, p.v,
                                     p.sc, p.u, p.sc, c.w, c.h, c.eMode),
            0);
  int iRc = -2;
  switch (c.eMode) {
    case libyuv::kRotate0:
      iRc = ConvertNV21ToI420(src.data(), got.data(), c.w, c.h);
      break;
    case libyuv::kRotate90:
      iRc = ConvertNV21ToI420AndRotateClockwise(src.data(), got.data(), c.w, c.h);
      break;
    case libyuv::kRotate180:
      iRc = ConvertNV21ToI420AndRotate180(src.data(), got.data(), c.w, c.h);
      break;
    default:
      iRc = ConvertNV21ToI420AndRotateAntiClockwise(src.data(), got.data(), c.w, c.h);
      break;
  }
  EXPECT_EQ(iRc, static_cast<int>(I420Size(c.w, c.h)));
  EXPECT_EQ(got, want);
}

// YV12 (type 9) through the engine's own rotations equals libyuv's I420Rotate of the same
// planes with U and V exchanged.
TEST_P(ConversionRotate, Yv12MatchesLibyuv) {
  const RotateCase &c = GetParam();
  Bytes src = RandomBytes(I420Size(c.w, c.h), 9);
  Bytes got(I420Size(c.w, c.h)), want(I420Size(c.w, c.h));
  const bool bQuarter = c.eMode == libyuv::kRotate90 || c.eMode == libyuv::kRotate270;
  const uint32_t ow = bQuarter ? c.h : c.w, oh = bQuarter ? c.w : c.h;
  Planes s = PlanesOf(src, c.w, c.h);  // as YV12: s.u holds V, s.v holds U
  Planes p = PlanesOf(want, ow, oh);
  ASSERT_EQ(libyuv::I420Rotate(s.y, s.sy, s.v, s.sc, s.u, s.sc, p.y, p.sy, p.u, p.sc, p.v, p.sc,
                               c.w, c.h, c.eMode),
            0);
  EXPECT_EQ(ConvertToI420(kVideoTypeYV12, src.data(), c.w, c.h, got.data(), 0, c.iRotation),
            static_cast<int>(I420Size(c.w, c.h)));
  EXPECT_EQ(got, want);
}

// Types 1, 12 and 13 go through libyuv's ConvertToI420 with the rotation.
TEST_P(ConversionRotate, LibyuvTypesRotate) {
  const RotateCase &c = GetParam();
  Bytes src = RandomBytes(I420Size(c.w, c.h), 1);
  Bytes got(I420Size(c.w, c.h)), want(I420Size(c.w, c.h));
  const bool bQuarter = c.eMode == libyuv::kRotate90 || c.eMode == libyuv::kRotate270;
  const uint32_t ow = bQuarter ? c.h : c.w, oh = bQuarter ? c.w : c.h;
  Planes s = PlanesOf(src, c.w, c.h);
  Planes p = PlanesOf(want, ow, oh);
  ASSERT_EQ(libyuv::I420Rotate(s.y, s.sy, s.u, s.sc, s.v, s.sc, p.y, p.sy, p.u, p.sc, p.v, p.sc,
                               c.w, c.h, c.eMode),
            0);
  EXPECT_EQ(ConvertToI420(kVideoTypeI420, src.data(), c.w, c.h, got.data(), 0, c.iRotation),
            static_cast<int>(I420Size(c.w, c.h)));
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionRotate, ::testing::ValuesIn(kRotateCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Packed 4:2:2: luma exact, chroma the first row of each row pair (libyuv's 4:2:2 planes).
TEST(ConversionPacked, Yuy2AndUyvyTakeChromaFromTheFirstRowOfEachPair) {
  const uint32_t w = 40, h = 14;
  for (bool bUyvy : {false, true}) {
    SCOPED_TRACE(bUyvy ? "UYVY" : "YUY2");
    const Bytes src = RandomBytes(static_cast<size_t>(w) * h * 2, bUyvy ? 10 : 8);
    Bytes y(w * h), u(w / 2 * h), v(w / 2 * h);
    ASSERT_EQ(bUyvy ? libyuv::UYVYToI422(src.data(), w * 2, y.data(), w, u.data(), w / 2, v.data(),
                                         w / 2, w, h)
                    : libyuv::YUY2ToI422(src.data(), w * 2, y.data(), w, u.data(), w / 2, v.data(),
                                         w / 2, w, h),
              0);
    Bytes want;
    want.insert(want.end(), y.begin(), y.end());
    for (const Bytes *pPlane : {&u, &v}) {
      for (uint32_t r = 0; r < h; r += 2) {
        want.insert(want.end(), pPlane->begin() + r * (w / 2), pPlane->begin() + (r + 1) * (w / 2));
      }
    }
    Bytes got(I420Size(w, h));
    EXPECT_EQ(
        ConvertToI420(bUyvy ? kVideoTypeUYVY : kVideoTypeYUY2, src.data(), w, h, got.data(), 0, 0),
        static_cast<int>(w * (h / 2) * 3));
    EXPECT_EQ(got, want);
    // Interlaced: every second row is rebuilt from its neighbours; the last one is kept.
    Bytes inter(I420Size(w, h));
    EXPECT_GT(ConvertToI420(bUyvy ? kVideoTypeUYVY : kVideoTypeYUY2, src.data(), w, h, inter.data(),
                            1, 0),
              0);
    for (uint32_t r = 0; r < h; ++r) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t ucWant = y[r * w + x];
        if (r % 2 == 1 && r + 1 < h) {
          ucWant = static_cast<uint8_t>((y[(r - 1) * w + x] + y[(r + 1) * w + x]) / 2);
        }
        ASSERT_EQ(inter[r * w + x], ucWant) << "row " << r << " column " << x;
      }
    }
    EXPECT_TRUE(std::equal(inter.begin() + w * h, inter.end(), want.begin() + w * h));
  }
}

// The encoder adapter's strided NV12 converter drops the row padding, as libyuv does.
TEST(ConversionNv12, StridedSourceDropsRowPadding) {
  const uint32_t w = 30, h = 10, stride = 48;
  const Bytes src = RandomBytes(static_cast<size_t>(stride) * h * 3 / 2, 5);
  Bytes want(I420Size(w, h)), got(I420Size(w, h), 0xEE);
  Planes p = PlanesOf(want, w, h);
  ASSERT_EQ(libyuv::NV12ToI420(src.data(), stride, src.data() + stride * h, stride, p.y, p.sy, p.u,
                               p.sc, p.v, p.sc, w, h),
            0);
  EXPECT_EQ(H264_ConvertNV12ToI420(src.data(), src.data() + stride * h, got.data(), stride, w, h),
            0);
  EXPECT_EQ(got, want);
  EXPECT_EQ(H264_ConvertNV12ToI420(src.data(), src.data() + stride * h, got.data(), w - 2, w, h),
            -1);
}

// RGB24 and RGB565: luma exact against libyuv (the same BT.601 video-range formula); chroma by
// its own formula, within one step of libyuv, which averages the pixels before converting.
TEST(ConversionRgb, LumaExactChromaCloseToLibyuv) {
  const uint32_t w = 32, h = 16;
  for (bool b565 : {false, true}) {
    SCOPED_TRACE(b565 ? "RGB565" : "RGB24");
    const Bytes src = RandomBytes(static_cast<size_t>(w) * h * (b565 ? 2 : 3), 3);
    Bytes want(I420Size(w, h)), got(I420Size(w, h));
    Planes p = PlanesOf(want, w, h);
    ASSERT_EQ(b565 ? libyuv::RGB565ToI420(src.data(), w * 2, p.y, p.sy, p.u, p.sc, p.v, p.sc, w, h)
                   : libyuv::RGB24ToI420(src.data(), w * 3, p.y, p.sy, p.u, p.sc, p.v, p.sc, w, h),
              0);
    EXPECT_EQ(ConvertToI420(b565 ? kVideoTypeRGB565 : kVideoTypeRGB24, src.data(), w, h, got.data(),
                            0, 90),
              static_cast<int>(I420Size(w, h)));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + w * h, want.begin()));
    int iWorst = 0;
    for (size_t i = w * h; i < got.size(); ++i)
      iWorst = std::max(iWorst, std::abs(got[i] - want[i]));
    EXPECT_LE(iWorst, 2);
  }
}

// Known answers of the RGB-to-YUV formula: white, black and the primaries.
TEST(ConversionRgb, FormulaKnownAnswers) {
  struct Px {
    uint8_t b, g, r, y, u, v;
  };
  const Px kCases[] = {{255, 255, 255, 235, 128, 128},
                       {0, 0, 0, 16, 128, 128},
                       {0, 0, 255, 82, 90, 240},
                       {0, 255, 0, 144, 54, 34},
                       {255, 0, 0, 41, 240, 110}};
  for (const Px &c : kCases) {
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
    Bytes src;
    for (int i = 0; i < 4; ++i)
      src.insert(src.end(), {c.b, c.g, c.r});
    Bytes got(I420Size(2, 2));
    ASSERT_EQ(ConvertRGB24ToI420(2, 2, src.data(), got.data()), 6);
    EXPECT_EQ(got[0], c.y);
    EXPECT_EQ(got[4], c.u);
    EXPECT_EQ(got[5], c.v);
  }
}

// 4:4:4 and 4:2:2 planes to 4:2:0 equal libyuv's box-filtered conversions.
TEST(ConversionPlanar, I444AndI422MatchLibyuv) {
  const uint32_t w = 24, h = 10;
  for (bool b444 : {true, false}) {
    SCOPED_TRACE(b444 ? "I444" : "I422");
    const uint32_t cw = b444 ? w : w / 2;
    Bytes src = RandomBytes(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * h, 44);
    const uint8_t *pU = src.data() + w * h, *pV = pU + cw * h;
    Bytes want(I420Size(w, h)), got(I420Size(w, h));
    Planes p = PlanesOf(want, w, h);
    ASSERT_EQ(b444 ? libyuv::I444ToI420(src.data(), w, pU, cw, pV, cw, p.y, p.sy, p.u, p.sc, p.v,
                                        p.sc, w, h)
                   : libyuv::I422ToI420(src.data(), w, pU, cw, pV, cw, p.y, p.sy, p.u, p.sc, p.v,
                                        p.sc, w, h),
              0);
    EXPECT_EQ(b444 ? ConvertI444ToI420(src.data(), got.data(), w, h)
                   : ConvertI422ToI420(src.data(), got.data(), w, h),
              static_cast<int>(I420Size(w, h)));
    EXPECT_EQ(got, want);
  }
}

// ---- Dispatch, sizes and codes ----

TEST(ConversionDispatch, ResultCodesAndSizes) {
  EXPECT_EQ(CalcBufferSize(kVideoTypeI420, 1280, 720), 1382400u);
  EXPECT_EQ(CalcBufferSize(kVideoTypeRGB24, 1280, 720), 2764800u);
  EXPECT_EQ(CalcBufferSize(static_cast<VideoType>(99), 1280, 720), 3686400u);
  EXPECT_EQ(RawVideoTypeToVplibVideoType(16), kVideoTypeUnknown);
  EXPECT_EQ(RawVideoTypeToVplibVideoType(11), kVideoTypeNV12);
  EXPECT_EQ(RawVideoTypeToVplibVideoType(0), kVideoTypeI420);
  Bytes src(I420Size(16, 8)), dst(I420Size(16, 8));
  struct Code {
    VideoType eType;
    int iRotation;
    int iWant;
  };
  const Code kCodes[] = {{kVideoTypeNV12Own, 45, 0}, {kVideoTypeYV12, 45, -1},
                         {kVideoTypeIYUV, 0, -1},    {kVideoTypeARGB, 0, 0},
                         {kVideoTypeRGBAMac, 0, 0},  {kVideoTypeNV12, 45, -1},
                         {kVideoTypeMJPG, 0, -1}};
  for (const Code &c : kCodes) {
    SCOPED_TRACE(testing::Message() << "type " << c.eType << " rotation " << c.iRotation);
    EXPECT_EQ(ConvertToI420(c.eType, src.data(), 16, 8, dst.data(), 0, c.iRotation), c.iWant);
  }
  EXPECT_EQ(ConvertToI420(kVideoTypeI420, src.data(), 0, 8, dst.data(), 0, 0), -1);
  EXPECT_EQ(ConvertToI420(kVideoTypeI420, nullptr, 16, 8, dst.data(), 0, 0), -1);
}

// ---- Geometry: crops, pads and mirrors ----

struct CropCase {
  const char *pszName;
  uint32_t sw, sh, dw, dh;
  uint32_t left, top;  // crop (source larger) or pad (source smaller) before the picture
};
const CropCase kCropCases[] = {
    {"SixRowsOffFourTopTwoBottom", 1280, 720, 1280, 714, 0, 4},
    {"PadSixteenColumnsEightEachSide", 640, 360, 656, 360, 8, 0},
    {"PadTenColumnsSixLeftFourRight", 640, 360, 650, 360, 6, 0},
    {"CropBothSides", 320, 240, 256, 200, 32, 20},
    {"CropWidthPadHeight", 320, 180, 300, 200, 10, 10},
    {"Equal", 64, 32, 64, 32, 0, 0},
};

class ConversionCrop : public ::testing::TestWithParam<CropCase> {};

// The centred crop equals libyuv's cropping conversion at the stated offsets; a pad keeps the
// picture at the stated offsets and paints the border luma 0, chroma 127.
TEST_P(ConversionCrop, CentredCropOrPad) {
  const CropCase &c = GetParam();
  Bytes src = PatternI420(c.sw, c.sh);
  Bytes got(I420Size(c.dw, c.dh), 0xEE);
  ASSERT_EQ(ConvertI420ToI420(src.data(), c.sw, c.sh, got.data(), c.dw, c.dh),
            static_cast<int>(c.dw * (c.dh / 2) * 3));
  for (int plane = 0; plane < 3; ++plane) {
    const uint32_t s = plane == 0 ? 0 : 1;
    const uint32_t sw = c.sw >> s, sh = c.sh >> s, dw = c.dw >> s, dh = c.dh >> s;
    const uint32_t ox = c.left >> s, oy = c.top >> s;
    const uint8_t *ps = src.data() + (plane == 0 ? 0 : c.sw * c.sh + (plane - 1) * sw * sh);
    const uint8_t *pd = got.data() + (plane == 0 ? 0 : c.dw * c.dh + (plane - 1) * dw * dh);
    for (uint32_t y = 0; y < dh; ++y) {
      for (uint32_t x = 0; x < dw; ++x) {
        // Map the destination sample to the source one: crop adds, pad subtracts the offset.
        const int64_t sx = c.sw >= c.dw ? int64_t(x) + ox : int64_t(x) - ox;
        const int64_t sy = c.sh >= c.dh ? int64_t(y) + oy : int64_t(y) - oy;
        const bool bIn = sx >= 0 && sy >= 0 && sx < int64_t(sw) && sy < int64_t(sh);
        const uint8_t ucWant = bIn ? ps[sy * sw + sx] : (plane == 0 ? 0 : 127);
        ASSERT_EQ(pd[y * dw + x], ucWant) << "plane " << plane << " at " << x << "," << y;
      }
    }
  }
  // Pure crops also against libyuv's cropping conversion.
  if (c.sw >= c.dw && c.sh >= c.dh) {
    Bytes want(I420Size(c.dw, c.dh));
    Planes p = PlanesOf(want, c.dw, c.dh);
    ASSERT_EQ(
        libyuv::ConvertToI420(src.data(), src.size(), p.y, p.sy, p.u, p.sc, p.v, p.sc, c.left,
                              c.top, c.sw, c.sh, c.dw, c.dh, libyuv::kRotate0, libyuv::FOURCC_I420),
        0);
    EXPECT_EQ(got, want);
    // The in-place centre cut agrees when its offsets are the plain halves.
    if (c.left == (c.sw - c.dw) / 2 && c.top == (c.sh - c.dh) / 2 && c.left % 2 == 0 &&
        c.top % 2 == 0) {
      Bytes cut = src;
      EXPECT_EQ(CutI420Frame(cut.data(), c.sw, c.sh, c.dw, c.dh), int(c.dw * c.dh * 3 / 2));
      cut.resize(I420Size(c.dw, c.dh));
      EXPECT_EQ(cut, want);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionCrop, ::testing::ValuesIn(kCropCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ConversionGeometry, CutRefusesGrowthAndZeroSizes) {
  Bytes frame(I420Size(16, 16));
  EXPECT_EQ(CutI420Frame(frame.data(), 16, 16, 18, 16), -1);
  EXPECT_EQ(CutI420Frame(frame.data(), 16, 16, 0, 16), -1);
  EXPECT_EQ(CutI420Frame(frame.data(), 16, 16, 16, 16), 384);
  EXPECT_EQ(ConvertI420ToI420(frame.data(), 0, 16, frame.data(), 16, 16), -1);
}

// Mirrors against libyuv: left-right is I420Mirror, up-down a copy with a negative height (in
// place too).
TEST(ConversionGeometry, MirrorsMatchLibyuv) {
  for (uint32_t w : {2u, 14u, 64u}) {
    SCOPED_TRACE(w);
    const uint32_t h = 10;
    Bytes src = RandomBytes(I420Size(w, h), w);
    Bytes want(I420Size(w, h)), got(I420Size(w, h));
    Planes s = PlanesOf(src, w, h), p = PlanesOf(want, w, h);
    ASSERT_EQ(
        libyuv::I420Mirror(s.y, s.sy, s.u, s.sc, s.v, s.sc, p.y, p.sy, p.u, p.sc, p.v, p.sc, w, h),
        0);
    EXPECT_EQ(MirrorI420LeftRight(src.data(), got.data(), w, h), 0);
    EXPECT_EQ(got, want);
    ASSERT_EQ(libyuv::I420Copy(s.y, s.sy, s.u, s.sc, s.v, s.sc, p.y, p.sy, p.u, p.sc, p.v, p.sc, w,
                               -static_cast<int>(h)),
              0);
    Bytes inPlace = src;
    EXPECT_EQ(MirrorI420UpDown(inPlace.data(), inPlace.data(), w, h), 0);
    EXPECT_EQ(inPlace, want);
  }
  Bytes b(6);
  EXPECT_EQ(MirrorI420LeftRight(b.data(), b.data(), 0, 2), -1);
}

// ---- Scaling ----

// The in-place enlargers against the rule written out plainly (out of place): originals at
// twice (or 3/2 of) their place, the new samples the truncated mean of their neighbours, the
// last column and row repeating.
TEST(ConversionScale, InPlaceEnlargersFollowTheNeighbourRule) {
  for (bool bDouble : {true, false}) {
    SCOPED_TRACE(bDouble ? "Up2" : "Up3_2");
    const uint32_t w = 24, h = 16;
    const uint32_t ow = bDouble ? 2 * w : w / 2 * 3, oh = bDouble ? 2 * h : h / 2 * 3;
    const Bytes src = RandomBytes(I420Size(w, h), 32);
    auto Map = [&](uint32_t o, uint32_t n, uint32_t *a, uint32_t *b) {
      if (bDouble) {
        *a = o / 2;
        *b = (o % 2 == 1 && o / 2 + 1 < n) ? o / 2 + 1 : o / 2;
      } else {
        const uint32_t groups[3][2] = {{0, 0}, {0, 1}, {1, 1}};
        *a = 2 * (o / 3) + groups[o % 3][0];
        *b = 2 * (o / 3) + groups[o % 3][1];
      }
    };
    Bytes want;
    for (int plane = 0; plane < 3; ++plane) {
      const uint32_t s = plane == 0 ? 0 : 1;
      const uint32_t pw = w >> s, ph = h >> s;
      const uint8_t *pin = src.data() + (plane == 0 ? 0 : w * h + (plane - 1) * pw * ph);
      for (uint32_t y = 0; y < (oh >> s); ++y) {
        for (uint32_t x = 0; x < (ow >> s); ++x) {
          uint32_t ya, yb, xa, xb;
          Map(y, ph, &ya, &yb);
          Map(x, pw, &xa, &xb);
          want.push_back(static_cast<uint8_t>(
              (pin[ya * pw + xa] + pin[ya * pw + xb] + pin[yb * pw + xa] + pin[yb * pw + xb]) / 4));
        }
      }
    }
    // A buffer large enough: worked in place. One too small: replaced by a new[] block.
    for (bool bRoom : {true, false}) {
      SCOPED_TRACE(bRoom ? "room" : "replaced");
      const size_t cap = bRoom ? I420Size(ow, oh) : src.size();
      uint8_t *pucFrame = new uint8_t[cap];
      std::memcpy(pucFrame, src.data(), src.size());
      uint32_t uiOutW = 0, uiOutH = 0;
      const int iRc = bDouble ? ScaleI420Up2(w, h, pucFrame, cap, uiOutW, uiOutH)
                              : ScaleI420Up3_2(w, h, pucFrame, cap, uiOutW, uiOutH);
      EXPECT_EQ(iRc, static_cast<int>(I420Size(ow, oh)));
      EXPECT_EQ(uiOutW, ow);
      EXPECT_EQ(uiOutH, oh);
      EXPECT_EQ(Bytes(pucFrame, pucFrame + I420Size(ow, oh)), want);
      delete[] pucFrame;
    }
  }
  uint8_t *pucSmall = new uint8_t[I420Size(6, 6)];
  uint32_t a = 0, b = 0;
  EXPECT_EQ(ScaleI420Up3_2(6, 6, pucSmall, I420Size(6, 6), a, b), -1);  // not a multiple of 4
  EXPECT_EQ(ScaleI420Up2(6, 6, pucSmall, 10, a, b), -1);                // capacity below input
  delete[] pucSmall;
}

TEST(ConversionScale, QuarterIsTheTruncatedBoxMean) {
  const uint32_t w = 8, h = 4;
  Bytes frame = RandomBytes(I420Size(w, h), 4);
  const Bytes src = frame;
  EXPECT_EQ(ScaleI420FrameQuarter(w, h, frame.data()), static_cast<int>(h * (w / 2) * 3));
  for (uint32_t y = 0; y < h / 2; ++y) {
    for (uint32_t x = 0; x < w / 2; ++x) {
      const int iSum = src[2 * y * w + 2 * x] + src[2 * y * w + 2 * x + 1] +
                       src[(2 * y + 1) * w + 2 * x] + src[(2 * y + 1) * w + 2 * x + 1];
      EXPECT_EQ(frame[y * (w / 2) + x], iSum / 4);
    }
  }
}

// PSNR of the engine's scalers against libyuv and ffmpeg on the same ffmpeg test picture.
TEST(ConversionScale, PsnrAgainstLibyuvAndFfmpeg) {
  ASSERT_TRUE(processing_test::HaveFfmpeg()) << "ffmpeg is required (scripts/test installs it)";
  processing_test::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  struct ScaleCase {
    const char *pszName;
    uint32_t w, h, dw, dh;
    libyuv::FilterMode eLibyuv;
    const char *pszFfmpeg;
    double dMinPsnr;
  };
  const ScaleCase kCases[] = {
      {"ScaleI420FrameQuarter", 1280, 720, 640, 360, libyuv::kFilterBox, "area", 38.0},
      {"ScaleI420Up2", 640, 360, 1280, 720, libyuv::kFilterBilinear, "bilinear", 30.0},
      {"ScaleI420Up3_2", 640, 360, 960, 540, libyuv::kFilterBilinear, "bilinear", 30.0},
  };
  std::printf("\n%-22s %-11s %-11s %13s %13s\n", "scaler", "from", "to", "vs libyuv dB",
              "vs ffmpeg dB");
  for (const ScaleCase &c : kCases) {
    SCOPED_TRACE(c.pszName);
    Bytes src = processing_test::FfmpegTestPicture(dir, c.w, c.h);
    ASSERT_EQ(src.size(), I420Size(c.w, c.h));
    const size_t outSize = I420Size(c.dw, c.dh);
    uint8_t *pucFrame = new uint8_t[std::max(outSize, src.size())];
    std::memcpy(pucFrame, src.data(), src.size());
    uint32_t ow = 0, oh = 0;
    const size_t cap = std::max(outSize, src.size());
    int iRc = -1;
    if (c.dw < c.w) {
      iRc = ScaleI420FrameQuarter(c.w, c.h, pucFrame);
    } else if (c.dw == 2 * c.w) {
      iRc = ScaleI420Up2(c.w, c.h, pucFrame, cap, ow, oh);
    } else {
      iRc = ScaleI420Up3_2(c.w, c.h, pucFrame, cap, ow, oh);
    }
    ASSERT_GT(iRc, 0);
    Bytes got(pucFrame, pucFrame + outSize);
    delete[] pucFrame;
    Bytes lib(outSize);
    Planes s = PlanesOf(src, c.w, c.h), p = PlanesOf(lib, c.dw, c.dh);
    ASSERT_EQ(libyuv::I420Scale(s.y, s.sy, s.u, s.sc, s.v, s.sc, c.w, c.h, p.y, p.sy, p.u, p.sc,
                                p.v, p.sc, c.dw, c.dh, c.eLibyuv),
              0);
    const Bytes ff = processing_test::FfmpegScale(dir, src, c.w, c.h, c.dw, c.dh, c.pszFfmpeg);
    ASSERT_EQ(ff.size(), outSize);
    const double dLib = Psnr(got.data(), lib.data(), outSize);
    const double dFf = Psnr(got.data(), ff.data(), outSize);
    std::printf("%-22s %4ux%-6u %4ux%-6u %13.2f %13.2f\n", c.pszName, c.w, c.h, c.dw, c.dh, dLib,
                dFf);
    EXPECT_GE(dLib, c.dMinPsnr);
    EXPECT_GE(dFf, c.dMinPsnr);
  }
}

// ---- I420 to other formats ----

// Y 16, U 128, V 0 is R 0, G 104, B 0 by the BT.601 formula, in every output layout.
TEST(ConversionFromI420, KnownAnswerInEveryLayout) {
  Bytes src = {16, 16, 16, 16, 128, 0};  // 2 x 2
  Bytes out(16, 0xEE);
  ASSERT_EQ(ConvertI420ToRGB24(src.data(), out.data(), 2, 2), 12);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0, 104, 0}));  // B, G, R
  ASSERT_EQ(ConvertI420ToARGB(src.data(), out.data(), 2, 2, 0), 16);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 104, 0, 255}));
  ASSERT_EQ(ConvertI420ToRGBAMac(src.data(), out.data(), 2, 2, 2), 16);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{255, 0, 104, 0}));
  ASSERT_EQ(ConvertI420ToRGBAIPhone(src.data(), out.data(), 2, 2, 2), 16);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{0, 104, 0, 255}));
  ASSERT_EQ(ConvertI420ToRGB565(src.data(), out.data(), 2, 2), 8);
  EXPECT_EQ(out[0] | (out[1] << 8), (104 >> 2) << 5);
  ASSERT_EQ(ConvertI420ToARGB4444(src.data(), out.data(), 2, 2, 0), 8);
  EXPECT_EQ(out[0] | (out[1] << 8), 0xF000 | ((104 >> 4) << 4));
  ASSERT_EQ(ConvertI420ToARGB1555(src.data(), out.data(), 2, 2, 0), 8);
  EXPECT_EQ(out[0] | (out[1] << 8), 0x8000 | ((104 >> 3) << 5));
  EXPECT_EQ(ConvertI420ToARGBMac(src.data(), out.data(), 2, 2, 1), -1);  // stride below width
  EXPECT_EQ(ConvertI420ToRGB24(src.data(), out.data(), 0, 2), -1);
  EXPECT_EQ(ConvertFromI420(kVideoTypeMJPG, src.data(), 2, 2, out.data(), 0, 0), 0);
}

// Row order: the plain forms write the bottom row first, the _EX forms the top row first; RGB
// against libyuv within rounding of its own fixed-point coefficients.
TEST(ConversionFromI420, RowOrderAndCloseToLibyuv) {
  const uint32_t w = 16, h = 8;
  Bytes src = RandomBytes(I420Size(w, h), 77);
  for (size_t i = 0; i < w * h; ++i)
    src[i] = static_cast<uint8_t>(16 + src[i] % 220);
  Bytes top(w * h * 3), bottom(w * h * 3), lib(w * h * 3);
  ASSERT_EQ(ConvertI420ToRGB24_EX(src.data(), top.data(), w, h), int(w * h * 3));
  ASSERT_EQ(ConvertI420ToRGB24(src.data(), bottom.data(), w, h), int(w * h * 3));
  for (uint32_t y = 0; y < h; ++y) {
    EXPECT_TRUE(std::equal(top.begin() + y * w * 3, top.begin() + (y + 1) * w * 3,
                           bottom.begin() + (h - 1 - y) * w * 3));
  }
  Planes s = PlanesOf(src, w, h);
  ASSERT_EQ(libyuv::I420ToRGB24(s.y, s.sy, s.u, s.sc, s.v, s.sc, lib.data(), w * 3, w, h), 0);
  int iWorst = 0;
  for (size_t i = 0; i < lib.size(); ++i)
    iWorst = std::max(iWorst, std::abs(top[i] - lib[i]));
  EXPECT_LE(iWorst, 3);
}

// Packed and semi-planar outputs equal libyuv's, and NV12 goes back to the same I420.
TEST(ConversionFromI420, PackedAndSemiPlanarMatchLibyuv) {
  const uint32_t w = 20, h = 6;
  Bytes src = RandomBytes(I420Size(w, h), 78);
  Planes s = PlanesOf(src, w, h);
  Bytes got(w * h * 2), want(w * h * 2);
  ASSERT_EQ(ConvertI420ToYUY2(src.data(), got.data(), w, h, 0), int(w * h * 2));
  ASSERT_EQ(libyuv::I420ToYUY2(s.y, s.sy, s.u, s.sc, s.v, s.sc, want.data(), w * 2, w, h), 0);
  EXPECT_EQ(got, want);
  ASSERT_EQ(ConvertI420ToUYVY(src.data(), got.data(), w, h, 0), int(w * h * 2));
  ASSERT_EQ(libyuv::I420ToUYVY(s.y, s.sy, s.u, s.sc, s.v, s.sc, want.data(), w * 2, w, h), 0);
  EXPECT_EQ(got, want);
  Bytes nv(I420Size(w, h)), nvLib(I420Size(w, h)), back(I420Size(w, h));
  for (bool b21 : {false, true}) {
    ASSERT_EQ(b21 ? ConvertI420ToNV21(src.data(), nv.data(), w, h)
                  : ConvertI420ToNV12(src.data(), nv.data(), w, h),
              int(I420Size(w, h)));
    ASSERT_EQ(b21 ? libyuv::I420ToNV21(s.y, s.sy, s.u, s.sc, s.v, s.sc, nvLib.data(), w,
                                       nvLib.data() + w * h, w, w, h)
                  : libyuv::I420ToNV12(s.y, s.sy, s.u, s.sc, s.v, s.sc, nvLib.data(), w,
                                       nvLib.data() + w * h, w, w, h),
              0);
    EXPECT_EQ(nv, nvLib);
    ASSERT_GT(b21 ? ConvertNV21ToI420(nv.data(), back.data(), w, h)
                  : ConvertNV12ToI420(nv.data(), back.data(), w, h),
              0);
    EXPECT_EQ(back, src);
  }
  Bytes yv(I420Size(w, h));
  ASSERT_EQ(ConvertFromI420(kVideoTypeYV12, src.data(), w, h, yv.data(), 0, 0),
            int(I420Size(w, h)));
  ASSERT_EQ(ConvertYV12ToI420(yv.data(), w, h, back.data()), int(I420Size(w, h)));
  EXPECT_EQ(back, src);
}

// The fixed and general padders, bottom rows, the half-width and third scalers, the NV12
// rectangle copy.
TEST(ConversionHelpers, PaddersScalersAndRectangles) {
  const Bytes qvga = PatternI420(320, 240);
  Bytes cif(I420Size(352, 288));
  ASSERT_EQ(PadI420Frame(static_cast<uint32_t>(qvga.size()), qvga.data(), cif.data(), 1),
            int(I420Size(352, 288)));
  // Margins 32 and 48: left 16, top 24 rounded down to 16.
  EXPECT_EQ(cif[16 * 352 + 16], qvga[0]);
  EXPECT_EQ(cif[16 * 352 + 15], 0);
  EXPECT_EQ(cif[15 * 352 + 16], 0);
  EXPECT_EQ(cif[352 * 288], 127);
  EXPECT_EQ(PadI420Frame(1000, qvga.data(), cif.data(), 1), -1);
  EXPECT_EQ(PadI420Frame(static_cast<uint32_t>(qvga.size()), qvga.data(), cif.data(), 0), -1);
  const Bytes qqvga = PatternI420(160, 120);
  Bytes qcif(I420Size(176, 144));
  ASSERT_EQ(PadI420Frame(static_cast<uint32_t>(qqvga.size()), qqvga.data(), qcif.data(), 1),
            int(I420Size(176, 144)));
  EXPECT_EQ(PadI420Frame(qvga.data(), cif.data(), 320, 240, 300, 288), -1);

  Bytes frame = PatternI420(16, 8);
  const Bytes before = frame;
  frame.resize(I420Size(16, 12));
  uint32_t uiNew = 0;
  ASSERT_EQ(PadI420BottomRows(frame.data(), static_cast<uint32_t>(frame.size()), 16, 8, 4, uiNew),
            0);
  EXPECT_EQ(uiNew, I420Size(16, 12));
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 128, frame.begin()));
  EXPECT_EQ(Bytes(frame.begin() + 128, frame.begin() + 192), Bytes(64, 0));
  EXPECT_TRUE(std::equal(before.begin() + 128, before.begin() + 160, frame.begin() + 192));
  EXPECT_EQ(Bytes(frame.begin() + 224, frame.begin() + 240), Bytes(16, 127));
  EXPECT_EQ(PadI420BottomRows(frame.data(), 10, 16, 8, 4, uiNew), -1);
  EXPECT_EQ(PadI420BottomRows(frame.data(), 1000, 16, 8, -2, uiNew), -1);

  // Narrow then widen: originals survive at even columns.
  Bytes wide = PatternI420(16, 4);
  const Bytes orig = wide;
  ASSERT_EQ(ScaleI420DownHalfFrame(16, 4, wide.data()), int(I420Size(8, 4)));
  EXPECT_EQ(wide[0], (orig[0] + orig[1]) / 2);
  ASSERT_EQ(ScaleI420UpHalfFrame(16, 4, wide.data()), int(I420Size(16, 4)));
  EXPECT_EQ(wide[2], (orig[2] + orig[3]) / 2);
  EXPECT_EQ(wide[1], (wide[0] + wide[2]) / 2);

  uint8_t *pucThird = new uint8_t[I420Size(12, 12)];
  for (size_t i = 0; i < I420Size(12, 12); ++i)
    pucThird[i] = static_cast<uint8_t>(i % 9 * 10);
  uint32_t ow = 0, oh = 0;
  ASSERT_EQ(ScaleI420Down1_3(12, 12, pucThird, I420Size(12, 12), ow, oh), int(I420Size(4, 4)));
  EXPECT_EQ(ow, 4u);
  EXPECT_EQ(oh, 4u);
  EXPECT_EQ(ScaleI420Down1_3(12, 9, pucThird, I420Size(12, 12), ow, oh), -1);  // 9/3 is odd
  delete[] pucThird;

  const uint32_t stride = 8, rows = 4;
  Bytes nv = RandomBytes(stride * rows * 3 / 2, 12);
  Bytes rect(64);
  // Luma rows 1..2 and chroma rows 0..1, four bytes each.
  ASSERT_EQ(ConvertNV12ToNV12(nv.data(), stride, rows, 2, 1, 5, 2, rect.data()), 16);
  EXPECT_TRUE(std::equal(rect.begin(), rect.begin() + 4, nv.begin() + stride + 2));
  EXPECT_TRUE(std::equal(rect.begin() + 8, rect.begin() + 12, nv.begin() + stride * rows + 2));
  EXPECT_EQ(ConvertNV12ToNV12(nv.data(), stride, rows, 5, 1, 2, 2, rect.data()), -1);
  EXPECT_EQ(ConvertNV12ToNV12(nv.data(), stride, rows, 0, 0, 8, 0, rect.data()), -1);

  const uint8_t rowsIn[8] = {10, 20, 30, 41, 11, 21, 31, 40};
  uint8_t half[4], box[2];
  HalfRow_C(rowsIn, 4, half, 4);
  EXPECT_EQ(half[0], 11);
  EXPECT_EQ(half[3], 41);
  ScaleRowDown2Box_C(rowsIn, 4, box, 2);
  EXPECT_EQ(box[0], (10 + 20 + 11 + 21 + 2) / 4);
}

}  // namespace
}  // namespace vxe_engine
