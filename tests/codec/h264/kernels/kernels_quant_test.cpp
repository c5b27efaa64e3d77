// Quantisation kernels of the portable table: quantiser sign and nonzero results, the scaling
// rules at the QP boundaries, decimation scores, the last-coefficient finders, the chroma DC
// optimiser and the motion-vector cost filler.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>

#include "codec/h264/kernels/kernels_test_util.h"

namespace {

using kernels_test::PortableTable;

TEST(Quantiser, SignZeroAndNonzeroResults) {
  const QV264E_FXN_TABLE t = PortableTable();
  uint16_t ausMf[64];
  uint16_t ausBias[64];
  for (uint16_t &v : ausMf)
    v = 13107;  // about 1/5 with the >> 16
  for (uint16_t &v : ausBias)
    v = 2;  // bias x mf stays below 65536
  int16_t asDct[64] = {};
  asDct[3] = 5;
  asDct[7] = -5;
  asDct[9] = 50;
  EXPECT_NE(t.quant_4x4(asDct, ausMf, ausBias), 0);
  EXPECT_EQ(asDct[0], 0);  // zero stays zero
  EXPECT_EQ(asDct[3], 1);  // (5 + 2) x 13107 >> 16
  EXPECT_EQ(asDct[7], -1);
  EXPECT_EQ(asDct[9], 10);  // (50 + 2) x 13107 >> 16
  int16_t asZero[64] = {};
  EXPECT_EQ(t.quant_4x4(asZero, ausMf, ausBias), 0);
  EXPECT_EQ(t.quant_8x8(asZero, ausMf, ausBias), 0);
  asZero[63] = -30000;
  EXPECT_NE(t.quant_8x8(asZero, ausMf, ausBias), 0);
  EXPECT_EQ(asZero[63], -6000);

  int16_t asFour[4][16] = {};
  asFour[2][15] = 200;  // only the third block has a level
  EXPECT_EQ(t.quant_4x4x4(asFour, ausMf, ausBias), 4);
  asFour[0][0] = 1;  // quantises to 0: (1 + 2) x 13107 >> 16
  asFour[3][1] = -9;
  EXPECT_EQ(t.quant_4x4x4(asFour, ausMf, ausBias), 8 | 4);

  int16_t asDc[16] = {};
  EXPECT_EQ(t.quant_4x4_dc(asDc, 13107, 2), 0);
  EXPECT_EQ(t.quant_2x2_dc(asDc, 13107, 2), 0);
  asDc[1] = -100;
  EXPECT_EQ(t.quant_2x2_dc(asDc, 13107, 2), 1);
  EXPECT_EQ(asDc[1], -20);
  asDc[15] = 100;
  asDc[1] = 0;
  EXPECT_EQ(t.quant_4x4_dc(asDc, 13107, 2), 1);
  EXPECT_EQ(asDc[15], 20);
}

// The block quantisers against ((|c| + bias) x mf) >> 16 formed in 32 bits and stored in 16,
// also where |c| + bias passes 65535 and where the product passes 32 bits: the largest
// coefficients, multipliers and biases, of either sign, and a spread of ordinary ones.
TEST(Quantiser, MatchesTheWideFormulaAtTheExtremes) {
  const QV264E_FXN_TABLE t = PortableTable();
  const int16_t kCoefs[] = {0, 1, -1, 2, -2, 100, -100, 4095, -4096, 16384, -16384, 32767, -32768};
  const uint16_t kMfs[] = {1, 2, 13107, 32768, 65535};
  const uint16_t kBiases[] = {0, 1, 10922, 32767, 65535};
  for (uint16_t usMf : kMfs) {
    for (uint16_t usBias : kBiases) {
      int16_t asDct[64];
      int16_t asWant[64];
      uint16_t ausMf[64];
      uint16_t ausBias[64];
      for (int32_t i = 0; i < 64; ++i) {
        const int16_t sCoef = kCoefs[i % 13];
        ausMf[i] = static_cast<uint16_t>(usMf - (i & 1));
        ausBias[i] = static_cast<uint16_t>(usBias - (i & 2) * (usBias > 1 ? 1 : 0));
        asDct[i] = static_cast<int16_t>(i % 26 < 13 ? sCoef : -sCoef);
        const int32_t iCoef = asDct[i];
        const uint32_t uiAbs = static_cast<uint32_t>(iCoef > 0 ? iCoef : -iCoef);
        const int32_t iLevel =
            static_cast<int32_t>(((static_cast<uint64_t>(ausBias[i]) + uiAbs) * ausMf[i]) >> 16);
        asWant[i] = static_cast<int16_t>(iCoef > 0 ? iLevel : -iLevel);
      }
      int16_t asFour[4][16];
      memcpy(asFour, asDct, sizeof(asFour));
      int16_t as4x4[16];
      memcpy(as4x4, asDct, sizeof(as4x4));
      t.quant_8x8(asDct, ausMf, ausBias);
      t.quant_4x4(as4x4, ausMf, ausBias);
      t.quant_4x4x4(asFour, ausMf, ausBias);
      for (int32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(asDct[i], asWant[i]) << "8x8 mf " << usMf << " bias " << usBias << " at " << i;
        ASSERT_EQ(asFour[i / 16][i % 16], asWant[i]) << "4x4x4 at " << i;
        if (i < 16) {
          ASSERT_EQ(as4x4[i], asWant[i]) << "4x4 at " << i;
        }
      }
    }
  }
}

// Scaling: 4x4 rounds below QP 24 and shifts left from it; the chroma DC rule has no rounding
// term (QP 29, q = 4: >> 1) and multiplies unshifted at QP 30 (q = 5).
TEST(Dequantiser, ShiftsAndRoundsAtTheQpBoundaries) {
  const QV264E_FXN_TABLE t = PortableTable();
  int32_t aiScale4[6][16];
  int32_t aiScale8[6][64];
  for (int32_t r = 0; r < 6; ++r) {
    for (int32_t i = 0; i < 16; ++i)
      aiScale4[r][i] = 10 * (r + 1) + i;
    for (int32_t i = 0; i < 64; ++i)
      aiScale8[r][i] = 20 * (r + 1) + i;
  }
  const struct {
    int32_t iQp;
    int32_t iLevel;
    int32_t iExpect4;    // position 1 of the 4x4 table
    int32_t iExpect8;    // position 1 of the 8x8 table
    int32_t iExpectDc;   // dequant_4x4_dc, position-0 factor
    int32_t iExpect2x2;  // dequant_2x2_dc
  } cases[] = {
      // QP 0: q 0, r 0. 4x4: (3 x 11 + 8) >> 4; 8x8: (3 x 21 + 32) >> 6; DC: (3 x 10 + 32) >> 6
      {0, 3, (3 * 11 + 8) >> 4, (3 * 21 + 32) >> 6, (3 * 10 + 32) >> 6, (3 * 10) >> 5},
      {0, -3, (-3 * 11 + 8) >> 4, (-3 * 21 + 32) >> 6, (-3 * 10 + 32) >> 6, (-3 * 10) >> 5},
      // QP 24: q 4, r 0: 4x4 unshifted, 8x8 and DC still rounded by >> 2
      {24, 7, 7 * 11, (7 * 21 + 2) >> 2, (7 * 10 + 2) >> 2, (7 * 10) >> 1},
      // QP 29: q 4, r 5; QP 30: q 5, r 0
      {29, 5, 5 * 61, (5 * 121 + 2) >> 2, (5 * 60 + 2) >> 2, (5 * 60) >> 1},
      {30, 5, 5 * 11 * 2, (5 * 21 + 1) >> 1, (5 * 10 + 1) >> 1, 5 * 10},
      // QP 51: q 8, r 3
      {51, -2, -2 * 41 * 16, -2 * 81 * 4, -2 * 40 * 4, -2 * (40 << 3)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("QP " + std::to_string(c.iQp) + " level " + std::to_string(c.iLevel));
    int16_t as4[16] = {0, static_cast<int16_t>(c.iLevel)};
    int16_t as8[64] = {0, static_cast<int16_t>(c.iLevel)};
    int16_t asDc[16] = {static_cast<int16_t>(c.iLevel)};
    int16_t as2x2[4] = {static_cast<int16_t>(c.iLevel)};
    t.dequant_4x4(as4, aiScale4, c.iQp);
    t.dequant_8x8(as8, aiScale8, c.iQp);
    t.dequant_4x4_dc(asDc, aiScale4, c.iQp);
    t.dequant_2x2_dc(as2x2, aiScale4, c.iQp);
    EXPECT_EQ(as4[1], c.iExpect4);
    EXPECT_EQ(as4[0], 0);
    EXPECT_EQ(as8[1], c.iExpect8);
    EXPECT_EQ(asDc[0], c.iExpectDc);
    EXPECT_EQ(as2x2[0], c.iExpect2x2);
  }
}

// ---- decimation and last coefficient -------------------------------------------------------

struct DecimateCase {
  const char *pszName;
  int32_t aiPos[4];  // positions of the nonzero levels (-1 ends)
  int32_t aiLevel[4];
  int32_t iScore15;
  int32_t iScore16;
  int32_t iScore64;
};

const DecimateCase kDecimateCases[] = {
    {"AllZero", {-1}, {0}, 0, 0, 0},
    {"OneAtPositionZero", {0, -1}, {1}, 0, 3, 3},
    {"MinusOneAtPositionZero", {0, -1}, {-1}, 0, 3, 3},
    {"AnyTwoScoresNine", {5, -1}, {2}, 9, 9, 9},
    {"MinusTwoScoresNine", {5, -1}, {-2}, 9, 9, 9},
    // Zeros in front of each +-1: 1 (from position 0; none from position 1), 0, 5.
    {"Runs", {1, 2, 8, -1}, {1, -1, 1}, 3 + 3 + 1, 2 + 3 + 1, 3 + 3 + 2},
    {"LongRunScoresNothingIn4x4", {14, -1}, {1}, 0, 0, 1},
    {"Run23In8x8", {15, -1}, {-1}, 0, 0, 1},
};

class Decimate : public ::testing::TestWithParam<DecimateCase> {};

TEST_P(Decimate, ScoresTheRunsOfSmallLevels) {
  const DecimateCase &c = GetParam();
  const QV264E_FXN_TABLE t = PortableTable();
  int16_t asLevel[64] = {};
  for (int32_t i = 0; i < 4 && c.aiPos[i] >= 0; ++i)
    asLevel[c.aiPos[i]] = static_cast<int16_t>(c.aiLevel[i]);
  EXPECT_EQ(t.decimate_score15(asLevel), c.iScore15);
  EXPECT_EQ(t.decimate_score16(asLevel), c.iScore16);
  EXPECT_EQ(t.decimate_score64(asLevel), c.iScore64);
}

INSTANTIATE_TEST_SUITE_P(Cases, Decimate, ::testing::ValuesIn(kDecimateCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(Decimate, EightByEightRunsReachTheirTableBoundaries) {
  const QV264E_FXN_TABLE t = PortableTable();
  const struct {
    int32_t iRun;
    int32_t iScore;
  } cases[] = {{3, 3}, {4, 2}, {11, 2}, {12, 1}, {23, 1}, {24, 0}, {62, 0}};
  for (const auto &c : cases) {
    int16_t asLevel[64] = {};
    asLevel[c.iRun] = 1;
    EXPECT_EQ(t.decimate_score64(asLevel), c.iScore) << "run " << c.iRun;
  }
}

TEST(CoeffLast, FindsTheLastNonzeroOfEachCategory) {
  const int32_t aiCount[6] = {16, 15, 16, 4, 15, 64};  // by residual block category
  for (int32_t iCat = 0; iCat < 6; ++iCat) {
    SCOPED_TRACE(iCat);
    int16_t asLevel[65] = {};
    asLevel[aiCount[iCat]] = 9;  // one past the block: never looked at
    EXPECT_EQ(QV264E_coeff_last[iCat](asLevel), -1);
    asLevel[0] = -1;
    EXPECT_EQ(QV264E_coeff_last[iCat](asLevel), 0);
    asLevel[aiCount[iCat] - 1] = 1;
    EXPECT_EQ(QV264E_coeff_last[iCat](asLevel), aiCount[iCat] - 1);
  }
}

// ---- chroma DC optimiser -------------------------------------------------------------------

TEST(OptimizeChromaDc, LeavesLevelsThatAddNothingAlone) {
  const QV264E_FXN_TABLE t = PortableTable();
  // F = 16 << 0: t x 16 >> 5 = t / 2; outputs 32 + t/2 stay in 0..63 while |t| < 64.
  int16_t asDct[4] = {3, -2, 1, 0};
  EXPECT_EQ(t.optimize_chroma_2x2_dc(asDct, 16), 0);
  EXPECT_EQ(asDct[0], 3);
  EXPECT_EQ(asDct[1], -2);
  EXPECT_EQ(asDct[2], 1);
  EXPECT_EQ(asDct[3], 0);
}

// With a large factor the outputs leave 0..63; every level that can shrink without changing any
// output's bits 6 and above does, the rest stay and the result is 1.
TEST(OptimizeChromaDc, TrimsLevelsWithoutChangingTheReconstruction) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(3);
  auto reconstruct = [](const int16_t *d, int32_t f, int32_t *out) {
    const int32_t tt[4] = {d[0] + d[1] + d[2] + d[3], d[0] + d[1] - d[2] - d[3],
                           d[0] - d[1] + d[2] - d[3], d[0] - d[1] - d[2] + d[3]};
    for (int32_t k = 0; k < 4; ++k)
      out[k] = static_cast<int16_t>(((tt[k] * f) >> 5) + 32) >> 6;
  };
  for (int32_t iRound = 0; iRound < 200; ++iRound) {
    int16_t asDct[4];
    for (int16_t &v : asDct)
      v = static_cast<int16_t>(static_cast<int32_t>(rng() % 9) - 4);
    const int32_t iFactor = 16 * (10 + static_cast<int32_t>(rng() % 20)) << (rng() % 4);
    int16_t asBefore[4];
    memcpy(asBefore, asDct, sizeof(asDct));
    int32_t aiOrig[4];
    reconstruct(asBefore, iFactor, aiOrig);
    const int32_t iResult = t.optimize_chroma_2x2_dc(asDct, iFactor);
    int32_t aiAfter[4];
    reconstruct(asDct, iFactor, aiAfter);
    SCOPED_TRACE(iRound);
    const bool bContributes = aiOrig[0] | aiOrig[1] | aiOrig[2] | aiOrig[3];
    if (!bContributes) {
      EXPECT_EQ(iResult, 0);
      EXPECT_EQ(memcmp(asDct, asBefore, sizeof(asDct)), 0);
      continue;
    }
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(aiAfter[k], aiOrig[k]);            // the reconstruction is unchanged
      EXPECT_LE(abs(asDct[k]), abs(asBefore[k]));  // levels only shrink
      EXPECT_TRUE(asDct[k] == 0 || (asDct[k] > 0) == (asBefore[k] > 0));  // never flip sign
    }
    EXPECT_EQ(iResult, (asDct[0] | asDct[1] | asDct[2] | asDct[3]) != 0 ? 1 : 0);
  }
}

// ---- motion-vector costs -------------------------------------------------------------------

TEST(FloatLog2, FillsSymmetricCostsNearTwoLog2) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::vector<int16_t> costs(2 * 8192 + 1, 0x5555);
  int16_t *psCentre = costs.data() + 8192;
  for (int32_t iLambda : {1, 6, 91}) {
    SCOPED_TRACE(iLambda);
    const float fOffset = static_cast<float>(iLambda) * 1.718f + 0.5f;
    t.float_log2(psCentre, iLambda, fOffset);
    EXPECT_EQ(psCentre[0], 0x5555);  // the centre belongs to the caller
    for (int32_t v = 1; v <= 8192; ++v) {
      ASSERT_EQ(psCentre[v], psCentre[-v]) << v;
      const double dExact = iLambda * 2 * log2(v + 1.0) + fOffset;
      // The table keeps five decimals of 2 log2(1 + k/128) and drops the bits below those 7.
      ASSERT_NEAR(psCentre[v], dExact, 1 + iLambda * 0.03) << v;
    }
    // v = 1: x = 2 is exactly 2^1, so the cost is lambda x 2 + offset, truncated.
    EXPECT_EQ(psCentre[1], static_cast<int32_t>(iLambda * 2 + fOffset));
  }
}

}  // namespace
