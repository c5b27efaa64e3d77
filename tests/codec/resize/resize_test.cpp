// The image resizer through its C interface: result codes of every entry point, the fit and
// crop geometry (borders, window offsets), output compared with libyuv's own I420Scale of the
// same region, tap counts, and the caller's records and memory left as they were.
#include <gtest/gtest.h>
#include <libyuv/scale.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/resize/resize_api.h"

namespace {

// An I420 frame in one 16-aligned buffer; each plane starts 16-aligned, with canary bytes
// after the last one.
struct Frame {
  uint32_t uiW = 0;
  uint32_t uiH = 0;
  uint32_t uiStride = 0;
  std::vector<uint8_t> buf;
  size_t uiOffY = 0, uiOffU = 0, uiOffV = 0, uiEnd = 0;

  Frame(uint32_t w, uint32_t h, uint32_t stride) : uiW(w), uiH(h), uiStride(stride) {
    const size_t luma = size_t{stride} * h;
    const size_t chroma = size_t{stride / 2} * ((h + 1) / 2);
    auto up = [](size_t v) { return (v + 15) / 16 * 16; };
    buf.assign(luma + 2 * chroma + 256, 0xA5);
    const size_t base =
        up(reinterpret_cast<uintptr_t>(buf.data())) - reinterpret_cast<uintptr_t>(buf.data());
    uiOffY = base;
    uiOffU = up(uiOffY + luma + reinterpret_cast<uintptr_t>(buf.data())) -
             reinterpret_cast<uintptr_t>(buf.data());
    uiOffV = up(uiOffU + chroma + reinterpret_cast<uintptr_t>(buf.data())) -
             reinterpret_cast<uintptr_t>(buf.data());
    uiEnd = uiOffV + chroma;
    buf.resize(uiEnd + 64, 0xA5);
  }
  uint8_t *Y() { return buf.data() + uiOffY; }
  uint8_t *U() { return buf.data() + uiOffU; }
  uint8_t *V() { return buf.data() + uiOffV; }
  uint32_t CStride() const { return uiStride / 2; }
  tagRESIZE_PLANES Planes() { return {Y(), U(), V()}; }
  // A picture with detail in every plane (a pattern a box filter cannot hide).
  void Paint(uint32_t uiSeed) {
    for (uint32_t y = 0; y < uiH; ++y)
      for (uint32_t x = 0; x < uiW; ++x)
        Y()[size_t{y} * uiStride + x] = static_cast<uint8_t>((x * 7 + y * 13 + uiSeed) ^ (x * y));
    for (uint32_t y = 0; y < uiH / 2; ++y)
      for (uint32_t x = 0; x < uiW / 2; ++x) {
        U()[size_t{y} * CStride() + x] = static_cast<uint8_t>(x * 3 + y + uiSeed);
        V()[size_t{y} * CStride() + x] = static_cast<uint8_t>(255 - x - y * 5);
      }
  }
  bool CanaryIntact() const {
    for (size_t i = uiEnd; i < buf.size(); ++i) {
      if (buf[i] != 0xA5) return false;
    }
    return true;
  }
};

// A block for one instance, with canary bytes after it.
struct Block {
  std::vector<uint8_t> mem;
  uint32_t uiSize = 0;
  explicit Block(uint32_t size) : mem(size + 64, 0x5A), uiSize(size) {}
  void *Get() { return mem.data(); }
  bool CanaryIntact() const {
    for (size_t i = uiSize; i < mem.size(); ++i) {
      if (mem[i] != 0x5A) return false;
    }
    return true;
  }
};

struct Geometry {
  uint32_t uiType, uiSrcW, uiSrcH, uiSrcStride, uiDstW, uiDstH, uiDstStride, uiAspect;
};

uint32_t Query(const Geometry &g, uint32_t *puiSize) {
  return RESIZE_QuerryMem(g.uiType, g.uiSrcW, g.uiSrcH, g.uiSrcStride, g.uiDstW, g.uiDstH,
                          g.uiDstStride, puiSize, g.uiAspect);
}

uint32_t Create(const Geometry &g, Block *pBlock, RESIZE_HANDLE *ph) {
  return RESIZE_Create(ph, 0, g.uiType, g.uiSrcW, g.uiSrcH, g.uiSrcStride, g.uiDstW, g.uiDstH,
                       g.uiDstStride, pBlock->Get(), pBlock->uiSize, nullptr, g.uiAspect);
}

struct CodeCase {
  const char *pszName;
  Geometry g;
  uint32_t uiExpected;  // of the size query and of creation
};

void PrintTo(const CodeCase &c, std::ostream *os) {
  *os << c.pszName;
}

const CodeCase kCodeCases[] = {
    {"Stretch1080pTo720p", {0, 1920, 1080, 1920, 1280, 720, 1280, 0}, 0},
    {"Type7", {7, 1920, 1080, 1920, 1280, 720, 1280, 0}, RESIZE_ERR_PARAM},
    {"DstWidth3856", {0, 1920, 1080, 1920, 3856, 720, 3856, 0}, RESIZE_ERR_PARAM},
    {"DstWidth3840", {0, 1920, 1080, 1920, 3840, 2160, 3840, 0}, 0},
    {"DstHeight2178", {0, 1920, 1080, 1920, 1280, 2178, 1280, 0}, RESIZE_ERR_PARAM},
    {"SrcWidth16", {0, 16, 64, 16, 64, 64, 64, 0}, RESIZE_ERR_PARAM},
    {"SrcWidth7696", {0, 7696, 64, 7696, 64, 64, 64, 0}, RESIZE_ERR_PARAM},
    {"SrcStrideBelowWidth", {0, 640, 480, 624, 320, 240, 320, 0}, RESIZE_ERR_PARAM},
    {"SrcStrideBeyondInt", {0, 640, 480, 0x80000000u, 320, 240, 320, 0}, RESIZE_ERR_PARAM},
    {"Type6NotTwice", {6, 640, 360, 640, 1200, 720, 1200, 0}, RESIZE_ERR_PARAM},
    {"Type6Twice", {6, 320, 180, 320, 640, 360, 640, 0}, 0},
    {"OddStridesStaged", {4, 1366, 767, 1366, 1000, 563, 1000, 1}, 0},
    {"SincRowsTo16", {5, 64, 7680, 64, 64, 16, 64, 0}, RESIZE_ERR_FILTER},
    // Fit makes the picture 996 wide, 1008 once rounded: scaled in place from column 4 it would
    // run past each 1008-byte row, so the geometry is refused; staged it is copied back at 996.
    {"FitRoundedPastRow", {2, 640, 480, 640, 1000, 746, 1008, 1}, RESIZE_ERR_PARAM},
    {"FitRoundedStaged", {2, 640, 480, 640, 1000, 746, 1000, 1}, 0},
};

class ResizeCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ResizeCodes, QueryAndCreate) {
  const CodeCase &cc = GetParam();
  uint32_t uiSize = 0;
  const uint32_t uiQuery = Query(cc.g, &uiSize);
  if (cc.uiExpected == RESIZE_ERR_FILTER) {
    ASSERT_EQ(uiQuery, 0u);  // the limits pass; only the filter table fails
  } else {
    ASSERT_EQ(uiQuery, cc.uiExpected);
  }
  if (uiQuery != 0) return;
  ASSERT_GT(uiSize, 1024u);
  // One byte short: refused, block and handle untouched.
  Block shortBlock(uiSize - 1);
  RESIZE_HANDLE h = reinterpret_cast<RESIZE_HANDLE>(0x1234);
  EXPECT_EQ(Create(cc.g, &shortBlock, &h), RESIZE_ERR_BLOCK_SIZE);
  EXPECT_EQ(h, reinterpret_cast<RESIZE_HANDLE>(0x1234));
  for (uint8_t b : shortBlock.mem)
    ASSERT_EQ(b, 0x5A);
  Block block(uiSize);
  EXPECT_EQ(Create(cc.g, &block, &h), cc.uiExpected);
  if (cc.uiExpected != 0) return;
  const uintptr_t uBlock = reinterpret_cast<uintptr_t>(block.Get());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h), (uBlock + 15) / 16 * 16);
  EXPECT_TRUE(block.CanaryIntact());
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeCodes, ::testing::ValuesIn(kCodeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(Resize, NullArguments) {
  uint32_t uiSize = 0;
  EXPECT_EQ(RESIZE_QuerryMem(0, 640, 480, 640, 320, 240, 320, nullptr, 0), RESIZE_ERR_NULL_ARG);
  Block block(1 << 20);
  RESIZE_HANDLE h = nullptr;
  EXPECT_EQ(RESIZE_Create(nullptr, 0, 0, 640, 480, 640, 320, 240, 320, block.Get(), block.uiSize,
                          nullptr, 0),
            RESIZE_ERR_NULL_HANDLE);
  EXPECT_EQ(
      RESIZE_Create(&h, 0, 0, 640, 480, 640, 320, 240, 320, nullptr, block.uiSize, nullptr, 0),
      RESIZE_ERR_NULL_ARG);
  ASSERT_EQ(RESIZE_QuerryMem(0, 640, 480, 640, 320, 240, 320, &uiSize, 0), 0u);
  ASSERT_EQ(
      RESIZE_Create(&h, 0, 0, 640, 480, 640, 320, 240, 320, block.Get(), block.uiSize, nullptr, 0),
      0u);
  uint32_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(RESIZE_GetTapCount(nullptr, &a, &b, &c, &d), RESIZE_ERR_NULL_HANDLE);
  EXPECT_EQ(RESIZE_GetTapCount(h, nullptr, &b, &c, &d), RESIZE_ERR_NULL_ARG);
  std::vector<uint8_t> zeros(4096, 0);
  void *pNotCreated =
      reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(zeros.data()) + 15) / 16 * 16);
  EXPECT_EQ(RESIZE_GetTapCount(pNotCreated, &a, &b, &c, &d), RESIZE_ERR_NOT_CREATED);

  Frame src(640, 480, 640);
  Frame dst(320, 240, 320);
  tagRESIZE_PLANES s = src.Planes();
  tagRESIZE_PLANES t = dst.Planes();
  EXPECT_EQ(RESIZE_Zoom(nullptr, &s, &t, 0), RESIZE_ERR_NULL_HANDLE);
  EXPECT_EQ(RESIZE_Zoom(pNotCreated, &s, &t, 0), RESIZE_ERR_NOT_CREATED);
  EXPECT_EQ(RESIZE_Zoom(h, nullptr, &t, 0), RESIZE_ERR_NULL_PLANE);
  tagRESIZE_PLANES bad = t;
  bad.pucV = nullptr;
  EXPECT_EQ(RESIZE_Zoom(h, &s, &bad, 0), RESIZE_ERR_NULL_PLANE);
  EXPECT_EQ(RESIZE_Zoom_Gray(h, &s, &bad, 0), 0u);  // the gray variant reads only Y
  // Misaligned planes are refused before anything is written.
  const std::vector<uint8_t> before = dst.buf;
  bad = s;
  bad.pucY += 8;
  EXPECT_EQ(RESIZE_Zoom(h, &bad, &t, 1), RESIZE_ERR_ALIGNMENT);
  bad = t;
  bad.pucU += 4;
  EXPECT_EQ(RESIZE_Zoom(h, &s, &bad, 1), RESIZE_ERR_ALIGNMENT);
  EXPECT_EQ(dst.buf, before);
}

// The resizer's output must equal libyuv's box-filter scale of the expected source window into
// the expected destination window; everything else of the destination is border or untouched.
struct ZoomCase {
  const char *pszName;
  Geometry g;
  // Source window (luma) that is scaled, and destination window it lands in.
  uint32_t uiWinX, uiWinY, uiWinW, uiWinH;
  uint32_t uiOutX, uiOutY, uiOutW, uiOutH;
  bool bGray = false;
};

void PrintTo(const ZoomCase &c, std::ostream *os) {
  *os << c.pszName;
}

const ZoomCase kZoomCases[] = {
    // 640x360 picture with 60-row borders: Y from 640 x 60, U and V from 640 x 15.
    {"Fit1280x720Into640x480",
     {2, 1280, 720, 1280, 640, 480, 640, 1},
     0,
     0,
     1280,
     720,
     0,
     60,
     640,
     360},
    // Borders left and right: 960 columns of picture from column 160.
    {"Fit640x480Into1280x720",
     {4, 640, 480, 640, 1280, 720, 1280, 1},
     0,
     0,
     640,
     480,
     160,
     0,
     960,
     720},
    // A 720x720 window from column 280 (U and V from 140).
    {"Crop1280x720Into480x480",
     {2, 1280, 720, 1280, 480, 480, 480, 2},
     280,
     0,
     720,
     720,
     0,
     0,
     480,
     480},
    // The source is narrower: a 1920x1080 window from row 60 (U and V from row 30).
    {"Crop1920x1200Into1280x720",
     {0, 1920, 1200, 1920, 1280, 720, 1280, 2},
     0,
     60,
     1920,
     1080,
     0,
     0,
     1280,
     720},
    {"Stretch1920x1080To1280x720",
     {0, 1920, 1080, 1920, 1280, 720, 1280, 0},
     0,
     0,
     1920,
     1080,
     0,
     0,
     1280,
     720},
    {"Stretch2560x1440To1920x1080",
     {3, 2560, 1440, 2560, 1920, 1080, 1920, 0},
     0,
     0,
     2560,
     1440,
     0,
     0,
     1920,
     1080},
    {"EqualSizesCopy", {1, 640, 360, 640, 640, 360, 640, 0}, 0, 0, 640, 360, 0, 0, 640, 360},
    // Destination stride wider than the picture: the borders stay inside each row.
    {"FitIntoPaddedRows", {2, 1280, 720, 1280, 640, 480, 704, 1}, 0, 0, 1280, 720, 0, 60, 640, 360},
    {"GrayFit", {2, 1280, 720, 1280, 640, 480, 640, 1}, 0, 0, 1280, 720, 0, 60, 640, 360, true},
    {"GrayCrop", {2, 1280, 720, 1280, 480, 480, 480, 2}, 280, 0, 720, 720, 0, 0, 480, 480, true},
};

class ResizeZoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ResizeZoom, MatchesLibyuvOnTheWindow) {
  const ZoomCase &zc = GetParam();
  const Geometry &g = zc.g;
  uint32_t uiSize = 0;
  ASSERT_EQ(Query(g, &uiSize), 0u);
  Block block(uiSize);
  RESIZE_HANDLE h = nullptr;
  ASSERT_EQ(Create(g, &block, &h), 0u);
  Frame src(g.uiSrcW, g.uiSrcH, g.uiSrcStride);
  src.Paint(3);
  const std::vector<uint8_t> srcBefore = src.buf;
  Frame dst(g.uiDstW, g.uiDstH, g.uiDstStride);
  tagRESIZE_PLANES s = src.Planes();
  tagRESIZE_PLANES t = dst.Planes();
  const tagRESIZE_PLANES sCopy = s;
  const tagRESIZE_PLANES tCopy = t;
  const uint32_t uiRc =
      zc.bGray ? RESIZE_Zoom_Gray(h, &s, &t, g.uiAspect) : RESIZE_Zoom(h, &s, &t, g.uiAspect);
  ASSERT_EQ(uiRc, 0u);
  // The caller's records are left as they were, in every mode.
  EXPECT_EQ(memcmp(&s, &sCopy, sizeof(s)), 0);
  EXPECT_EQ(memcmp(&t, &tCopy, sizeof(t)), 0);
  EXPECT_TRUE(dst.CanaryIntact());
  EXPECT_TRUE(block.CanaryIntact());
  EXPECT_EQ(src.buf, srcBefore);  // widths here are multiples of 16: no padding in place

  // The reference: libyuv on the same window.
  Frame ref(zc.uiOutW, zc.uiOutH, zc.uiOutW);
  libyuv::I420Scale(src.Y() + size_t{zc.uiWinY} * src.uiStride + zc.uiWinX,
                    static_cast<int>(src.uiStride),
                    src.U() + size_t{zc.uiWinY / 2} * src.CStride() + zc.uiWinX / 2,
                    static_cast<int>(src.CStride()),
                    src.V() + size_t{zc.uiWinY / 2} * src.CStride() + zc.uiWinX / 2,
                    static_cast<int>(src.CStride()), static_cast<int>(zc.uiWinW),
                    static_cast<int>(zc.uiWinH), ref.Y(), static_cast<int>(ref.uiStride), ref.U(),
                    static_cast<int>(ref.CStride()), ref.V(), static_cast<int>(ref.CStride()),
                    static_cast<int>(zc.uiOutW), static_cast<int>(zc.uiOutH), libyuv::kFilterBox);
  const bool bFit = g.uiAspect == RESIZE_ASPECT_FIT;
  const int iPlanes = zc.bGray ? 1 : 3;
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE("plane " + std::to_string(p));
    const uint32_t sh = p == 0 ? 0 : 1;
    uint8_t *pDst = p == 0 ? dst.Y() : (p == 1 ? dst.U() : dst.V());
    const uint8_t *pRef = p == 0 ? ref.Y() : (p == 1 ? ref.U() : ref.V());
    const uint32_t uiDstStride = p == 0 ? dst.uiStride : dst.CStride();
    const uint32_t uiRefStride = p == 0 ? ref.uiStride : ref.CStride();
    const uint8_t ucBorder = p == 0 ? 16 : 128;
    int iBad = 0;
    for (uint32_t y = 0; y < (g.uiDstH >> sh) && iBad < 5; ++y) {
      for (uint32_t x = 0; x < (dst.uiStride >> sh) && iBad < 5; ++x) {
        const uint8_t v = pDst[size_t{y} * uiDstStride + x];
        const bool bIn = x >= (zc.uiOutX >> sh) && x < ((zc.uiOutX + zc.uiOutW) >> sh) &&
                         y >= (zc.uiOutY >> sh) && y < ((zc.uiOutY + zc.uiOutH) >> sh);
        uint8_t want = 0xA5;  // untouched
        if (p >= iPlanes) {
          want = 0xA5;
        } else if (x >= (g.uiDstW >> sh)) {
          want = 0xA5;  // the padding of a row is not the picture's
        } else if (bIn) {
          want = pRef[size_t{y - (zc.uiOutY >> sh)} * uiRefStride + x - (zc.uiOutX >> sh)];
        } else if (bFit) {
          want = ucBorder;
        }
        if (v != want) {
          ++iBad;
          ADD_FAILURE() << "(" << x << ", " << y << "): " << int(v) << " vs " << int(want);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeZoom, ::testing::ValuesIn(kZoomCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Sizes whose strides or heights need staging: the output is libyuv's scale of the picture
// padded to W x H (right columns and the bottom row repeated), copied back row by row.
TEST(Resize, StagedGeometryMatchesPaddedScale) {
  const Geometry g{4, 1366, 767, 1366, 1000, 563, 1000, 0};
  uint32_t uiSize = 0;
  ASSERT_EQ(Query(g, &uiSize), 0u);
  Block block(uiSize);
  RESIZE_HANDLE h = nullptr;
  ASSERT_EQ(Create(g, &block, &h), 0u);
  Frame src(1366, 767, 1366);
  src.Paint(9);
  Frame dst(1000, 563, 1000);
  tagRESIZE_PLANES s = src.Planes();
  tagRESIZE_PLANES t = dst.Planes();
  ASSERT_EQ(RESIZE_Zoom(h, &s, &t, 0), 0u);
  EXPECT_TRUE(dst.CanaryIntact());
  EXPECT_TRUE(block.CanaryIntact());

  const uint32_t W = 1376, H = 768, w = 1008, hh = 564;
  Frame pad(W, H, W);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      pad.Y()[size_t{y} * W + x] =
          src.Y()[size_t{y < 767 ? y : 766} * 1366 + (x < 1366 ? x : 1365)];
  for (uint32_t y = 0; y < H / 2; ++y)
    for (uint32_t x = 0; x < W / 2; ++x) {
      const size_t from = size_t{y < 383 ? y : 382} * 683 + (x < 683 ? x : 682);
      pad.U()[size_t{y} * (W / 2) + x] = src.U()[from];
      pad.V()[size_t{y} * (W / 2) + x] = src.V()[from];
    }
  Frame ref(w, hh, w);
  libyuv::I420Scale(pad.Y(), W, pad.U(), W / 2, pad.V(), W / 2, W, H, ref.Y(), w, ref.U(), w / 2,
                    ref.V(), w / 2, w, hh, libyuv::kFilterBox);
  for (uint32_t y = 0; y < 563; ++y)
    ASSERT_EQ(memcmp(dst.Y() + size_t{y} * 1000, ref.Y() + size_t{y} * w, 1000), 0) << y;
  for (uint32_t y = 0; y < 281; ++y) {
    ASSERT_EQ(memcmp(dst.U() + size_t{y} * 500, ref.U() + size_t{y} * (w / 2), 500), 0) << y;
    ASSERT_EQ(memcmp(dst.V() + size_t{y} * 500, ref.V() + size_t{y} * (w / 2), 500), 0) << y;
  }
}

TEST(Resize, FitWithRoundedWidthStaysInsideRows) {
  const Geometry g{2, 640, 480, 640, 1000, 746, 1000, 1};
  uint32_t uiSize = 0;
  ASSERT_EQ(Query(g, &uiSize), 0u);
  Block block(uiSize);
  RESIZE_HANDLE h = nullptr;
  ASSERT_EQ(Create(g, &block, &h), 0u);
  Frame src(640, 480, 640);
  src.Paint(1);
  Frame dst(1000, 746, 1000);
  tagRESIZE_PLANES s = src.Planes();
  tagRESIZE_PLANES t = dst.Planes();
  ASSERT_EQ(RESIZE_Zoom(h, &s, &t, 1), 0u);
  EXPECT_TRUE(dst.CanaryIntact());
  EXPECT_TRUE(block.CanaryIntact());
  for (uint32_t y = 0; y < 746; ++y) {
    for (uint32_t x = 0; x < 4; ++x)
      ASSERT_EQ(dst.Y()[size_t{y} * 1000 + x], 16) << x << ", " << y;
  }
}

struct TapCase {
  const char *pszName;
  Geometry g;
  uint32_t auiTaps[4];  // luma horizontal, chroma horizontal, luma vertical, chroma vertical
};

void PrintTo(const TapCase &c, std::ostream *os) {
  *os << c.pszName;
}

// Enlarging: kernel width + 1. Reducing 2:1 with the linear kernel: five taps, the outer one of
// weight 0 trimmed. Nearest: one tap.
const TapCase kTapCases[] = {
    {"Type0Enlarge", {0, 640, 360, 640, 1280, 720, 1280, 0}, {5, 3, 5, 3}},
    {"Type4Enlarge", {4, 640, 360, 640, 1280, 720, 1280, 0}, {5, 5, 5, 5}},
    {"Type5Enlarge", {5, 640, 360, 640, 1280, 720, 1280, 0}, {7, 7, 7, 7}},
    {"Type2Enlarge", {2, 640, 360, 640, 1280, 720, 1280, 0}, {3, 3, 3, 3}},
    {"Type1Nearest", {1, 1920, 1080, 1920, 640, 360, 640, 0}, {1, 1, 1, 1}},
    {"Type2Halve", {2, 1280, 720, 1280, 640, 360, 640, 0}, {4, 4, 4, 4}},
};

class ResizeTaps : public ::testing::TestWithParam<TapCase> {};

TEST_P(ResizeTaps, Counts) {
  const TapCase &tc = GetParam();
  uint32_t uiSize = 0;
  ASSERT_EQ(Query(tc.g, &uiSize), 0u);
  Block block(uiSize);
  RESIZE_HANDLE h = nullptr;
  ASSERT_EQ(Create(tc.g, &block, &h), 0u);
  uint32_t a[4] = {};
  ASSERT_EQ(RESIZE_GetTapCount(h, &a[0], &a[1], &a[2], &a[3]), 0u);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(a[i], tc.auiTaps[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, ResizeTaps, ::testing::ValuesIn(kTapCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace
