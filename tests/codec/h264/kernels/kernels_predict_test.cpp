// Intra predictors of the portable table against known answers. On a neighbour edge that rises
// linearly along its path (left column bottom to top, corner, top row left to right) the
// standard's two- and three-tap filters reduce to simple positions on that path, which gives each
// directional mode a closed form; DC, plane and the 8x8 edge filter are checked on the cases the
// standard's formulas make easy to compute by hand.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "codec/h264/kernels/kernels_test_util.h"

namespace {

using kernels_test::PortableTable;

constexpr int32_t kStride = QV264E_FDEC_STRIDE;

// Value at path position k: k = x + 1 for the top sample x (k = 0 is the corner), k = -(y + 1)
// for the left sample y. Steps of 6 keep every two-tap average exact.
int32_t PathValue(int32_t k) {
  return 100 + 6 * k;
}
int32_t Avg2(int32_t a, int32_t b) {
  return (a + b + 1) >> 1;
}

// A reconstruction buffer with the linear path around a block at row 1, column 1.
struct LinearNeighbours {
  alignas(16) uint8_t aucBuf[18 * kStride];
  uint8_t *pucBlock = aucBuf + kStride + 1;
  explicit LinearNeighbours(int32_t iSize) {
    memset(aucBuf, 0, sizeof(aucBuf));
    for (int32_t x = -1; x < 2 * iSize; ++x)
      pucBlock[x - kStride] = static_cast<uint8_t>(PathValue(x + 1));
    for (int32_t y = 0; y < iSize; ++y)
      pucBlock[y * kStride - 1] = static_cast<uint8_t>(PathValue(-(y + 1)));
  }
};

// The same path as an 8x8 edge array: left y at 14 - y, corner at 15, top x at 16 + x.
void LinearEdge(uint8_t aucEdge[QV264E_EDGE_SIZE]) {
  memset(aucEdge, 0, QV264E_EDGE_SIZE);
  for (int32_t x = -1; x < 16; ++x)
    aucEdge[16 + x] = static_cast<uint8_t>(PathValue(x + 1));
  for (int32_t y = 0; y < 8; ++y)
    aucEdge[14 - y] = static_cast<uint8_t>(PathValue(-(y + 1)));
}

using Expect = std::function<int32_t(int32_t x, int32_t y, int32_t n)>;

struct DirectionalCase {
  const char *pszName;
  int32_t iMode;
  Expect expect;
};

const DirectionalCase kDirectionalCases[] = {
    {"Vertical", QV264E_I4_PRED_V, [](int32_t x, int32_t, int32_t) { return PathValue(x + 1); }},
    {"Horizontal", QV264E_I4_PRED_H,
     [](int32_t, int32_t y, int32_t) { return PathValue(-(y + 1)); }},
    {"DiagonalDownLeft", QV264E_I4_PRED_DDL,
     [](int32_t x, int32_t y, int32_t n) {
       // the last sample weighs the final top sample three times: (T[2n-2] + 3 T[2n-1] + 2) >> 2
       return (x == n - 1 && y == n - 1) ? (PathValue(2 * n - 1) + 3 * PathValue(2 * n) + 2) >> 2
                                         : PathValue(x + y + 2);
     }},
    {"DiagonalDownRight", QV264E_I4_PRED_DDR,
     [](int32_t x, int32_t y, int32_t) { return PathValue(x - y); }},
    {"VerticalRight", QV264E_I4_PRED_VR,
     [](int32_t x, int32_t y, int32_t) {
       const int32_t z = 2 * x - y;
       const int32_t t = x - (y >> 1);
       if (z >= 0) return (z & 1) ? PathValue(t) : Avg2(PathValue(t), PathValue(t + 1));
       return z == -1 ? PathValue(0) : PathValue(-(y - 2 * x - 1));
     }},
    {"HorizontalDown", QV264E_I4_PRED_HD,
     [](int32_t x, int32_t y, int32_t) {
       const int32_t z = 2 * y - x;
       const int32_t l = y - (x >> 1);
       if (z >= 0) return (z & 1) ? PathValue(-l) : Avg2(PathValue(-l), PathValue(-l - 1));
       return z == -1 ? PathValue(0) : PathValue(x - 2 * y - 1);
     }},
    {"VerticalLeft", QV264E_I4_PRED_VL,
     [](int32_t x, int32_t y, int32_t) {
       const int32_t t = x + (y >> 1);
       return (y & 1) ? PathValue(t + 2) : Avg2(PathValue(t + 1), PathValue(t + 2));
     }},
    {"HorizontalUp", QV264E_I4_PRED_HU,
     [](int32_t x, int32_t y, int32_t n) {
       const int32_t z = x + 2 * y;
       const int32_t l = y + (x >> 1);
       if (z < 2 * n - 3)
         return (z & 1) ? PathValue(-l - 2) : Avg2(PathValue(-l - 1), PathValue(-l - 2));
       if (z == 2 * n - 3) return (PathValue(-(n - 1)) + 3 * PathValue(-n) + 2) >> 2;
       return PathValue(-n);
     }},
};

class DirectionalPrediction : public ::testing::TestWithParam<DirectionalCase> {};

TEST_P(DirectionalPrediction, FourByFourFollowsTheEdge) {
  const DirectionalCase &c = GetParam();
  const QV264E_FXN_TABLE t = PortableTable();
  LinearNeighbours nb(4);
  t.predict_4x4[c.iMode](nb.pucBlock);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(nb.pucBlock[y * kStride + x], c.expect(x, y, 4)) << "x " << x << " y " << y;
    }
  }
}

TEST_P(DirectionalPrediction, EightByEightFollowsTheEdgeArray) {
  const DirectionalCase &c = GetParam();
  const QV264E_FXN_TABLE t = PortableTable();
  uint8_t aucEdge[QV264E_EDGE_SIZE];
  LinearEdge(aucEdge);
  alignas(16) uint8_t aucDst[8 * kStride];
  memset(aucDst, 0xA5, sizeof(aucDst));
  t.predict_8x8[c.iMode](aucDst, aucEdge);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(aucDst[y * kStride + x], c.expect(x, y, 8)) << "x " << x << " y " << y;
    }
    for (int32_t x = 8; x < kStride; ++x)
      ASSERT_EQ(aucDst[y * kStride + x], 0xA5);  // canary
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, DirectionalPrediction, ::testing::ValuesIn(kDirectionalCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- DC and plane --------------------------------------------------------------------------

uint8_t *BlockIn(uint8_t *pucBuf) {
  return pucBuf + kStride + 1;
}

void SetNeighbours(uint8_t *pucBlock, int32_t iSize, int32_t iTop, int32_t iLeft, int32_t iCorner) {
  for (int32_t x = 0; x < 2 * iSize; ++x)
    pucBlock[x - kStride] = static_cast<uint8_t>(iTop);
  for (int32_t y = 0; y < iSize; ++y)
    pucBlock[y * kStride - 1] = static_cast<uint8_t>(iLeft);
  pucBlock[-kStride - 1] = static_cast<uint8_t>(iCorner);
}

void ExpectFilled(const uint8_t *pucBlock, int32_t iSize, int32_t iValue) {
  for (int32_t y = 0; y < iSize; ++y) {
    for (int32_t x = 0; x < iSize; ++x) {
      ASSERT_EQ(pucBlock[y * kStride + x], iValue) << "x " << x << " y " << y;
    }
  }
}

// Top all 40, left all 90: each DC variant averages only its own neighbours.
TEST(DcPrediction, VariantsAverageTheirNeighbours) {
  const QV264E_FXN_TABLE t = PortableTable();
  alignas(16) uint8_t aucBuf[18 * kStride];
  uint8_t *pucBlock = BlockIn(aucBuf);
  const struct {
    const char *pszName;
    QV264E_PredictFxn pfn;
    int32_t iSize;
    int32_t iExpected;
  } cases[] = {{"16x16 DC", t.predict_16x16[QV264E_I16_PRED_DC], 16, 65},
               {"16x16 left", t.predict_16x16[QV264E_I16_PRED_DC_LEFT], 16, 90},
               {"16x16 top", t.predict_16x16[QV264E_I16_PRED_DC_TOP], 16, 40},
               {"16x16 128", t.predict_16x16[QV264E_I16_PRED_DC_128], 16, 128},
               {"4x4 DC", t.predict_4x4[QV264E_I4_PRED_DC], 4, 65},
               {"4x4 left", t.predict_4x4[QV264E_I4_PRED_DC_LEFT], 4, 90},
               {"4x4 top", t.predict_4x4[QV264E_I4_PRED_DC_TOP], 4, 40},
               {"4x4 128", t.predict_4x4[QV264E_I4_PRED_DC_128], 4, 128},
               {"chroma left", t.predict_8x8c[QV264E_CHROMA_PRED_DC_LEFT], 8, 90},
               {"chroma top", t.predict_8x8c[QV264E_CHROMA_PRED_DC_TOP], 8, 40},
               {"chroma 128", t.predict_8x8c[QV264E_CHROMA_PRED_DC_128], 8, 128}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pszName);
    memset(aucBuf, 0, sizeof(aucBuf));
    SetNeighbours(pucBlock, c.iSize, 40, 90, 7);
    c.pfn(pucBlock);
    ExpectFilled(pucBlock, c.iSize, c.iExpected);
  }
  uint8_t aucEdge[QV264E_EDGE_SIZE];
  memset(aucEdge, 0, sizeof(aucEdge));
  memset(aucEdge + 7, 90, 8);   // left
  memset(aucEdge + 16, 40, 8);  // top
  const struct {
    int32_t iMode;
    int32_t iExpected;
  } edge_cases[] = {{QV264E_I4_PRED_DC, 65},
                    {QV264E_I4_PRED_DC_LEFT, 90},
                    {QV264E_I4_PRED_DC_TOP, 40},
                    {QV264E_I4_PRED_DC_128, 128}};
  for (const auto &c : edge_cases) {
    SCOPED_TRACE(c.iMode);
    alignas(16) uint8_t aucDst[8 * kStride];
    t.predict_8x8[c.iMode](aucDst, aucEdge);
    ExpectFilled(aucDst, 8, c.iExpected);
  }
}

// All neighbours 200 except T4..T7 = 100: quadrants 200, 100 / 200, (400 + 800 + 4) >> 3 = 150.
TEST(DcPrediction, ChromaQuadrantsUseTheirOwnNeighbours) {
  const QV264E_FXN_TABLE t = PortableTable();
  alignas(16) uint8_t aucBuf[18 * kStride];
  uint8_t *pucBlock = BlockIn(aucBuf);
  memset(aucBuf, 0, sizeof(aucBuf));
  SetNeighbours(pucBlock, 8, 200, 200, 200);
  for (int32_t x = 4; x < 8; ++x)
    pucBlock[x - kStride] = 100;
  t.predict_8x8c[QV264E_CHROMA_PRED_DC](pucBlock);
  const int32_t aiQuadrant[4] = {200, 100, 200, 150};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(pucBlock[y * kStride + x], aiQuadrant[(y / 4) * 2 + x / 4]) << x << "," << y;
    }
  }
}

// 16x16 plane prediction on a steep gradient clips to 0 and 255; on flat neighbours both plane
// predictors are flat.
TEST(PlanePrediction, ClipsSteepGradientsAndKeepsFlatAreasFlat) {
  const QV264E_FXN_TABLE t = PortableTable();
  alignas(16) uint8_t aucBuf[18 * kStride];
  uint8_t *pucBlock = BlockIn(aucBuf);
  memset(aucBuf, 0, sizeof(aucBuf));
  // Top and left are 0 for their first half and 255 for the second: H = V = 36 x 255.
  for (int32_t i = 0; i < 16; ++i) {
    pucBlock[i - kStride] = static_cast<uint8_t>(i < 8 ? 0 : 255);
    pucBlock[i * kStride - 1] = static_cast<uint8_t>(i < 8 ? 0 : 255);
  }
  t.predict_16x16[QV264E_I16_PRED_P](pucBlock);
  EXPECT_EQ(pucBlock[0], 0);                               // (8160 - 14 x 717 + 16) >> 5 < 0
  EXPECT_EQ(pucBlock[15 * kStride + 15], 255);             // (8160 + 16 x 717 + 16) >> 5 > 255
  EXPECT_EQ(pucBlock[7 * kStride + 7], (8160 + 16) >> 5);  // the centre sample is a / 32
  for (int32_t iSize : {16, 8}) {
    SCOPED_TRACE(iSize);
    SetNeighbours(pucBlock, iSize, 77, 77, 77);
    (iSize == 16 ? t.predict_16x16[QV264E_I16_PRED_P]
                 : t.predict_8x8c[QV264E_CHROMA_PRED_P])(pucBlock);
    ExpectFilled(pucBlock, iSize, 77);
  }
}

// Every sample of both plane predictors against the standard's formula in 32 bits, on the
// steepest neighbourhoods in both directions (the gradients' extremes) and on random ones.
TEST(PlanePrediction, EverySampleMatchesTheFormulaAtTheGradientExtremes) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(21);
  for (int32_t iSize : {16, 8}) {
    const int32_t iHalf = iSize / 2;
    const int32_t iScale = iSize == 16 ? 5 : 34;
    for (int32_t iCase = 0; iCase < 20; ++iCase) {
      SCOPED_TRACE(std::to_string(iSize) + " case " + std::to_string(iCase));
      alignas(16) uint8_t aucBuf[18 * kStride];
      uint8_t *pucBlock = BlockIn(aucBuf);
      memset(aucBuf, 0, sizeof(aucBuf));
      for (int32_t i = -1; i < iSize; ++i) {
        // Cases 0..3: top and left each rising or falling from 0 to 255 across the middle.
        const uint8_t ucLow = 0;
        const uint8_t ucHigh = 255;
        const bool bSecond = i >= iHalf;
        const uint8_t ucTop = iCase < 4 ? ((bSecond != ((iCase & 1) != 0)) ? ucHigh : ucLow)
                                        : static_cast<uint8_t>(rng());
        const uint8_t ucLeft = iCase < 4 ? ((bSecond != ((iCase & 2) != 0)) ? ucHigh : ucLow)
                                         : static_cast<uint8_t>(rng());
        pucBlock[i - kStride] = ucTop;
        if (i >= 0) pucBlock[i * kStride - 1] = ucLeft;
      }
      auto Top = [&](int32_t x) { return static_cast<int32_t>(pucBlock[x - kStride]); };
      auto Left = [&](int32_t y) { return static_cast<int32_t>(pucBlock[y * kStride - 1]); };
      int32_t iH = 0;
      int32_t iV = 0;
      for (int32_t k = 1; k <= iHalf; ++k) {
        iH += k * (Top(iHalf - 1 + k) - Top(iHalf - 1 - k));
        iV += k * (Left(iHalf - 1 + k) - Left(iHalf - 1 - k));
      }
      const int32_t iA = 16 * (Left(iSize - 1) + Top(iSize - 1));
      const int32_t iB = (iScale * iH + 32) >> 6;
      const int32_t iC = (iScale * iV + 32) >> 6;
      std::vector<int32_t> expected(iSize * iSize);
      for (int32_t y = 0; y < iSize; ++y) {
        for (int32_t x = 0; x < iSize; ++x) {
          const int32_t iValue = (iA + iB * (x - iHalf + 1) + iC * (y - iHalf + 1) + 16) >> 5;
          expected[y * iSize + x] = iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue);
        }
      }
      (iSize == 16 ? t.predict_16x16[QV264E_I16_PRED_P]
                   : t.predict_8x8c[QV264E_CHROMA_PRED_P])(pucBlock);
      for (int32_t y = 0; y < iSize; ++y) {
        for (int32_t x = 0; x < iSize; ++x)
          ASSERT_EQ(pucBlock[y * kStride + x], expected[y * iSize + x]) << x << "," << y;
      }
    }
  }
}

// ---- 8x8 edge filter -----------------------------------------------------------------------

struct FilterFixture {
  alignas(16) uint8_t aucBuf[10 * kStride];
  uint8_t *pucBlock = aucBuf + kStride + 8;
  uint8_t aucEdge[QV264E_EDGE_SIZE];
  int32_t T(int32_t x) const { return pucBlock[x - kStride]; }
  int32_t L(int32_t y) const { return pucBlock[y * kStride - 1]; }
  int32_t C() const { return pucBlock[-kStride - 1]; }
  explicit FilterFixture(uint32_t uiSeed) {
    std::mt19937 rng(uiSeed);
    for (uint8_t &v : aucBuf)
      v = static_cast<uint8_t>(rng());
    memset(aucEdge, 0xEE, sizeof(aucEdge));
  }
};

int32_t Avg3(int32_t a, int32_t b, int32_t c) {
  return (a + 2 * b + c + 2) >> 2;
}

TEST(EdgeFilter, AllNeighboursAvailable) {
  const QV264E_FXN_TABLE t = PortableTable();
  FilterFixture f(1);
  t.predict_8x8_filter(f.pucBlock, f.aucEdge, QV264E_NEIGHBOUR_TOPLEFT | QV264E_NEIGHBOUR_TOPRIGHT,
                       QV264E_EDGE_LEFT | QV264E_EDGE_TOP | QV264E_EDGE_TOPRIGHT);
  EXPECT_EQ(f.aucEdge[15], Avg3(f.T(0), f.C(), f.L(0)));
  EXPECT_EQ(f.aucEdge[14], Avg3(f.C(), f.L(0), f.L(1)));
  for (int32_t i = 1; i <= 6; ++i)
    EXPECT_EQ(f.aucEdge[14 - i], Avg3(f.L(i - 1), f.L(i), f.L(i + 1)));
  EXPECT_EQ(f.aucEdge[7], (f.L(6) + 3 * f.L(7) + 2) >> 2);
  EXPECT_EQ(f.aucEdge[16], Avg3(f.C(), f.T(0), f.T(1)));
  for (int32_t i = 1; i <= 14; ++i)
    EXPECT_EQ(f.aucEdge[16 + i], Avg3(f.T(i - 1), f.T(i), f.T(i + 1)));
  EXPECT_EQ(f.aucEdge[31], (f.T(14) + 3 * f.T(15) + 2) >> 2);
  EXPECT_EQ(f.aucEdge[32], f.aucEdge[31]);
  EXPECT_EQ(f.aucEdge[6], 0xEE);  // nothing outside 7..32
  EXPECT_EQ(f.aucEdge[33], 0xEE);
}

TEST(EdgeFilter, MissingTopRightRepeatsTheLastTopSample) {
  const QV264E_FXN_TABLE t = PortableTable();
  FilterFixture f(2);
  t.predict_8x8_filter(f.pucBlock, f.aucEdge, QV264E_NEIGHBOUR_TOPLEFT,
                       QV264E_EDGE_TOP | QV264E_EDGE_TOPRIGHT);
  EXPECT_EQ(f.aucEdge[23], (f.T(6) + 3 * f.T(7) + 2) >> 2);
  for (int32_t i = 24; i <= 32; ++i)
    EXPECT_EQ(f.aucEdge[i], f.T(7)) << i;
  for (int32_t i = 7; i <= 15; ++i)
    EXPECT_EQ(f.aucEdge[i], 0xEE) << i;  // left not requested
}

TEST(EdgeFilter, MissingTopLeftUsesTheFirstSampleTwice) {
  const QV264E_FXN_TABLE t = PortableTable();
  FilterFixture f(3);
  t.predict_8x8_filter(f.pucBlock, f.aucEdge, QV264E_NEIGHBOUR_TOPRIGHT,
                       QV264E_EDGE_LEFT | QV264E_EDGE_TOP);
  EXPECT_EQ(f.aucEdge[14], (3 * f.L(0) + f.L(1) + 2) >> 2);
  EXPECT_EQ(f.aucEdge[16], (3 * f.T(0) + f.T(1) + 2) >> 2);
  EXPECT_EQ(f.aucEdge[23], Avg3(f.T(6), f.T(7), f.T(8)));
  for (int32_t i = 24; i <= 32; ++i)
    EXPECT_EQ(f.aucEdge[i], 0xEE) << i;  // top-right not requested
}

}  // namespace
