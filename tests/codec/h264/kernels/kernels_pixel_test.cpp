// Pixel comparison kernels of the portable table against known answers: uniform differences,
// the Hadamard definitions of SATD and SA8D, the multi-candidate and intra three-mode forms, and
// the variance kernels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "codec/h264/kernels/kernels_test_util.h"

namespace {

using kernels_test::BlockSize;
using kernels_test::kPartitions;
using kernels_test::PortableTable;

// Hadamard SATD by its definition: for each 4x4 block, T = H D H^T and SATD = sum |T| / 2.
uint32_t SatdByDefinition(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB, int32_t iWidth, int32_t iHeight, int32_t iN) {
  // Sylvester Hadamard matrix of order iN (4 or 8): H[i][j] = (-1)^popcount(i & j).
  auto h = [](int32_t i, int32_t j) { return (__builtin_popcount(i & j) & 1) ? -1 : 1; };
  uint32_t uiTotal = 0;
  for (int32_t by = 0; by < iHeight; by += iN) {
    for (int32_t bx = 0; bx < iWidth; bx += iN) {
      for (int32_t u = 0; u < iN; ++u) {
        for (int32_t v = 0; v < iN; ++v) {
          int32_t iT = 0;
          for (int32_t y = 0; y < iN; ++y) {
            for (int32_t x = 0; x < iN; ++x) {
              const int32_t d =
                  pucA[(by + y) * iStrideA + bx + x] - pucB[(by + y) * iStrideB + bx + x];
              iT += h(u, y) * d * h(v, x);
            }
          }
          uiTotal += static_cast<uint32_t>(abs(iT));
        }
      }
    }
  }
  return uiTotal;
}

// ---- uniform differences -------------------------------------------------------------------

struct UniformCase {
  const char *pszName;
  uint8_t ucA;
  uint8_t ucB;
};
const UniformCase kUniformCases[] = {
    {"Identical", 77, 77}, {"PlusOne", 101, 100}, {"MinusOne", 100, 101}, {"Maximal", 255, 0}};

class PixelUniform
    : public ::testing::TestWithParam<std::tuple<UniformCase, int32_t /*partition*/>> {};

// A = B + d everywhere: only the DC Hadamard coefficient is nonzero (16d per 4x4, 64d per 8x8).
TEST_P(PixelUniform, MetricsFollowFromTheDifference) {
  const UniformCase &c = std::get<0>(GetParam());
  const int32_t iPart = std::get<1>(GetParam());
  const BlockSize &size = kPartitions[iPart];
  const QV264E_FXN_TABLE t = PortableTable();
  kernels_test::Plane a(37, 20);
  kernels_test::Plane b(23, 20);
  memset(a.data.data(), c.ucA, a.data.size());
  memset(b.data.data(), c.ucB, b.data.size());
  const uint32_t d = static_cast<uint32_t>(abs(c.ucA - c.ucB));
  const uint32_t n = static_cast<uint32_t>(size.iWidth * size.iHeight);
  const uint8_t *pucA = a.At(3, 1);
  const uint8_t *pucB = b.At(1, 2);
  EXPECT_EQ(t.sad[iPart](pucA, a.iStride, pucB, b.iStride), n * d);
  EXPECT_EQ(t.ssd[iPart](pucA, a.iStride, pucB, b.iStride), n * d * d);
  EXPECT_EQ(t.satd[iPart](pucA, a.iStride, pucB, b.iStride), (n / 16) * 8 * d);
  if (iPart < QV264E_SA8D_SIZES) {
    EXPECT_EQ(t.sa8d[iPart](pucA, a.iStride, pucB, b.iStride), ((n / 64) * 64 * d + 2) >> 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelUniform,
    ::testing::Combine(::testing::ValuesIn(kUniformCases),
                       ::testing::Range(0, static_cast<int32_t>(QV264E_PIXEL_SIZES))),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).pszName) + "_" +
             kPartitions[std::get<1>(info.param)].pszName;
    });

TEST(PixelMetrics, MaximalDifferenceOn16x16MatchesTheStatedBounds) {
  const QV264E_FXN_TABLE t = PortableTable();
  uint8_t aucA[16 * 16];
  uint8_t aucB[16 * 16];
  memset(aucA, 255, sizeof(aucA));
  memset(aucB, 0, sizeof(aucB));
  EXPECT_EQ(t.sad[QV264E_PIXEL_16x16](aucA, 16, aucB, 16), 65280u);
  EXPECT_EQ(t.ssd[QV264E_PIXEL_16x16](aucA, 16, aucB, 16), 16646400u);
  EXPECT_EQ(t.satd[QV264E_PIXEL_16x16](aucA, 16, aucB, 16), 32640u);
}

TEST(PixelMetrics, Satd8x4IsTheSumOfItsTwo4x4Halves) {
  const QV264E_FXN_TABLE t = PortableTable();
  uint8_t aucA[4 * 8];
  uint8_t aucB[4 * 8];
  memset(aucB, 40, sizeof(aucB));
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x)
      aucA[y * 8 + x] = static_cast<uint8_t>(x < 4 ? 40 : 41);
  }
  EXPECT_EQ(t.satd[QV264E_PIXEL_8x4](aucA, 8, aucB, 8), 8u);
}

// SATD and SA8D of random blocks (random strides, odd offsets) against the Hadamard definition;
// SA8D rounds once over the whole partition.
TEST(PixelMetrics, SatdAndSa8dEqualTheHadamardDefinition) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(7);
  for (int32_t iRound = 0; iRound < 40; ++iRound) {
    kernels_test::Plane a(41, 24);
    kernels_test::Plane b(19, 24);
    kernels_test::Fill(&rng, &a.data, kernels_test::kFillRandom);
    kernels_test::Fill(&rng, &b.data, kernels_test::kFillRandom);
    for (int32_t iPart = 0; iPart < QV264E_PIXEL_SIZES; ++iPart) {
      const BlockSize &size = kPartitions[iPart];
      SCOPED_TRACE(std::string(size.pszName) + " round " + std::to_string(iRound));
      const uint8_t *pucA = a.At(1 + iRound % 5, 3);
      const uint8_t *pucB = b.At(2, 1 + iRound % 3);
      EXPECT_EQ(
          t.satd[iPart](pucA, a.iStride, pucB, b.iStride),
          SatdByDefinition(pucA, a.iStride, pucB, b.iStride, size.iWidth, size.iHeight, 4) / 2);
      if (iPart < QV264E_SA8D_SIZES) {
        EXPECT_EQ(
            t.sa8d[iPart](pucA, a.iStride, pucB, b.iStride),
            (SatdByDefinition(pucA, a.iStride, pucB, b.iStride, size.iWidth, size.iHeight, 8) +
             2) >>
                2);
      }
    }
  }
}

// Every candidate score equals the single-candidate metric of that size (source pitch 16).
TEST(PixelMetrics, MultiCandidateScoresEqualSingleMetrics) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(11);
  uint8_t aucSrc[16 * 16];
  for (uint8_t &v : aucSrc)
    v = static_cast<uint8_t>(rng());
  kernels_test::Plane ref(53, 40);
  kernels_test::Fill(&rng, &ref.data, kernels_test::kFillRandom);
  const uint8_t *apucRef[4] = {ref.At(1, 1), ref.At(5, 2), ref.At(30, 17), ref.At(3, 20)};
  for (int32_t iPart = 0; iPart < QV264E_PIXEL_SIZES; ++iPart) {
    SCOPED_TRACE(kPartitions[iPart].pszName);
    int32_t aiScores[4];
    const struct {
      QV264E_PixelCmpX3Fxn pfnX3;
      QV264E_PixelCmpX4Fxn pfnX4;
      QV264E_PixelCmpFxn pfnOne;
    } families[] = {{t.sad_x3[iPart], t.sad_x4[iPart], t.sad[iPart]},
                    {t.satd_x3[iPart], t.satd_x4[iPart], t.satd[iPart]}};
    for (const auto &f : families) {
      f.pfnX4(aucSrc, apucRef[0], apucRef[1], apucRef[2], apucRef[3], ref.iStride, aiScores);
      for (int32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(aiScores[k], static_cast<int32_t>(f.pfnOne(aucSrc, 16, apucRef[k], ref.iStride)));
      }
      f.pfnX3(aucSrc, apucRef[3], apucRef[3], apucRef[3], ref.iStride, aiScores);
      const int32_t iOne = static_cast<int32_t>(f.pfnOne(aucSrc, 16, apucRef[3], ref.iStride));
      EXPECT_EQ(aiScores[0], iOne);
      EXPECT_EQ(aiScores[1], iOne);
      EXPECT_EQ(aiScores[2], iOne);
    }
  }
}

// ---- intra three-mode costs ----------------------------------------------------------------

struct IntraX3Case {
  const char *pszName;
  int32_t iEntry;
  bool bSatd;
};
const IntraX3Case kIntraX3Cases[] = {
    {"Sad16x16", QV264E_INTRA_X3_16x16, false},   {"Sad4x4", QV264E_INTRA_X3_4x4, false},
    {"SadChroma", QV264E_INTRA_X3_CHROMA, false}, {"Satd16x16", QV264E_INTRA_X3_16x16, true},
    {"Satd4x4", QV264E_INTRA_X3_4x4, true},       {"SatdChroma", QV264E_INTRA_X3_CHROMA, true}};

class IntraCostX3 : public ::testing::TestWithParam<IntraX3Case> {};

// Scores are the metric of each mode's prediction, in the standard's mode order; the last mode
// built (luma DC, chroma vertical) stays in the block.
TEST_P(IntraCostX3, ScoresEachPredictionAndLeavesTheLastOne) {
  const IntraX3Case &c = GetParam();
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(c.iEntry * 2 + (c.bSatd ? 1 : 0));
  alignas(16) uint8_t aucRec[20 * QV264E_FDEC_STRIDE];
  alignas(16) uint8_t aucSrc[16 * QV264E_FENC_STRIDE];
  for (uint8_t &v : aucRec)
    v = static_cast<uint8_t>(rng());
  for (uint8_t &v : aucSrc)
    v = static_cast<uint8_t>(rng());
  uint8_t *pucBlock = aucRec + 2 * QV264E_FDEC_STRIDE + 4;
  const bool bChroma = c.iEntry == QV264E_INTRA_X3_CHROMA;
  const int32_t iSize = c.iEntry == QV264E_INTRA_X3_16x16 ? 16 : (bChroma ? 8 : 4);
  const int32_t iPart =
      iSize == 16 ? QV264E_PIXEL_16x16 : (iSize == 8 ? QV264E_PIXEL_8x8 : QV264E_PIXEL_4x4);
  QV264E_PredictFxn apfnModes[3];
  if (iSize == 16) {
    apfnModes[0] = t.predict_16x16[QV264E_I16_PRED_V];
    apfnModes[1] = t.predict_16x16[QV264E_I16_PRED_H];
    apfnModes[2] = t.predict_16x16[QV264E_I16_PRED_DC];
  } else if (bChroma) {
    apfnModes[0] = t.predict_8x8c[QV264E_CHROMA_PRED_DC];
    apfnModes[1] = t.predict_8x8c[QV264E_CHROMA_PRED_H];
    apfnModes[2] = t.predict_8x8c[QV264E_CHROMA_PRED_V];
  } else {
    apfnModes[0] = t.predict_4x4[QV264E_I4_PRED_V];
    apfnModes[1] = t.predict_4x4[QV264E_I4_PRED_H];
    apfnModes[2] = t.predict_4x4[QV264E_I4_PRED_DC];
  }
  alignas(16) uint8_t aucExpectRec[sizeof(aucRec)];
  int32_t aiExpected[3];
  for (int32_t k = 0; k < 3; ++k) {
    memcpy(aucExpectRec, aucRec, sizeof(aucRec));
    uint8_t *pucPred = aucExpectRec + (pucBlock - aucRec);
    for (int32_t j = 0; j <= k; ++j)
      apfnModes[j](pucPred);
    uint32_t uiScore;
    if (!c.bSatd) {
      uiScore = t.sad[iPart](aucSrc, QV264E_FENC_STRIDE, pucPred, QV264E_FDEC_STRIDE);
    } else if (bChroma) {  // two 8x4 SATDs
      uiScore = t.satd[QV264E_PIXEL_8x4](aucSrc, QV264E_FENC_STRIDE, pucPred, QV264E_FDEC_STRIDE) +
                t.satd[QV264E_PIXEL_8x4](aucSrc + 4 * QV264E_FENC_STRIDE, QV264E_FENC_STRIDE,
                                         pucPred + 4 * QV264E_FDEC_STRIDE, QV264E_FDEC_STRIDE);
    } else {
      uiScore = t.satd[iPart](aucSrc, QV264E_FENC_STRIDE, pucPred, QV264E_FDEC_STRIDE);
    }
    aiExpected[k] = static_cast<int32_t>(uiScore);
  }
  int32_t aiScores[3] = {-1, -1, -1};
  (c.bSatd ? t.intra_satd_x3 : t.intra_sad_x3)[c.iEntry](aucSrc, pucBlock, aiScores);
  EXPECT_EQ(aiScores[0], aiExpected[0]);
  EXPECT_EQ(aiScores[1], aiExpected[1]);
  EXPECT_EQ(aiScores[2], aiExpected[2]);
  EXPECT_EQ(memcmp(aucRec, aucExpectRec, sizeof(aucRec)), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, IntraCostX3, ::testing::ValuesIn(kIntraX3Cases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The 8x8 entries predict from the edge array into their own buffer: the block is untouched and
// the scores are SAD and the single-block SA8D of V, H and DC.
TEST(IntraCostX3, EightByEightScoresFromTheEdgeAndLeavesTheBlock) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(5);
  uint8_t aucEdge[QV264E_EDGE_SIZE];
  alignas(16) uint8_t aucSrc[16 * QV264E_FENC_STRIDE];
  for (uint8_t &v : aucEdge)
    v = static_cast<uint8_t>(rng());
  for (uint8_t &v : aucSrc)
    v = static_cast<uint8_t>(rng());
  const int32_t aiModes[3] = {QV264E_I4_PRED_V, QV264E_I4_PRED_H, QV264E_I4_PRED_DC};
  for (bool bSatd : {false, true}) {
    SCOPED_TRACE(bSatd ? "satd" : "sad");
    int32_t aiScores[3];
    uint8_t aucEdgeCopy[QV264E_EDGE_SIZE];
    memcpy(aucEdgeCopy, aucEdge, sizeof(aucEdge));
    (bSatd ? t.intra_satd_x3 : t.intra_sad_x3)[QV264E_INTRA_X3_8x8](aucSrc, aucEdge, aiScores);
    EXPECT_EQ(memcmp(aucEdgeCopy, aucEdge, sizeof(aucEdge)), 0);
    for (int32_t k = 0; k < 3; ++k) {
      alignas(16) uint8_t aucPred[8 * QV264E_FDEC_STRIDE] = {};
      t.predict_8x8[aiModes[k]](aucPred, aucEdge);
      const uint32_t uiExpected =
          bSatd ? t.sa8d[QV264E_PIXEL_8x8](aucSrc, QV264E_FENC_STRIDE, aucPred, QV264E_FDEC_STRIDE)
                : t.sad[QV264E_PIXEL_8x8](aucSrc, QV264E_FENC_STRIDE, aucPred, QV264E_FDEC_STRIDE);
      EXPECT_EQ(aiScores[k], static_cast<int32_t>(uiExpected)) << "mode " << k;
    }
  }
}

TEST(IntraCostX3, TrailingEntriesAreEmpty) {
  const QV264E_FXN_TABLE t = PortableTable();
  for (int32_t i = QV264E_INTRA_X3_4x4 + 1; i < QV264E_INTRA_X3_SLOTS; ++i) {
    EXPECT_EQ(t.intra_sad_x3[i], nullptr);
    EXPECT_EQ(t.intra_satd_x3[i], nullptr);
    EXPECT_EQ(t.intra_cmp_x3[i], nullptr);
  }
}

// ---- variance ------------------------------------------------------------------------------

TEST(PixelVariance, ChromaOffsetByAConstantHasNoVariance) {
  const QV264E_FXN_TABLE t = PortableTable();
  for (int32_t c : {1, 5, -7}) {
    SCOPED_TRACE(c);
    alignas(16) uint8_t aucSrc[8 * QV264E_FENC_STRIDE];
    alignas(16) uint8_t aucRec[8 * QV264E_FDEC_STRIDE];
    std::mt19937 rng(static_cast<uint32_t>(c + 10));
    for (uint8_t &v : aucRec)
      v = static_cast<uint8_t>(20 + rng() % 200);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        aucSrc[y * 16 + x] = static_cast<uint8_t>(aucRec[y * 32 + x] + c);  // Cb off by c
        aucSrc[y * 16 + 8 + x] = aucRec[y * 32 + 16 + x];                   // Cr identical
      }
    }
    int32_t aiSsd[2] = {-1, -1};
    EXPECT_EQ(t.var2_8x8(aucSrc, aucRec, aiSsd), 0);
    EXPECT_EQ(aiSsd[0], 64 * c * c);
    EXPECT_EQ(aiSsd[1], 0);
  }
}

TEST(PixelVariance, SumsAndBands) {
  const QV264E_FXN_TABLE t = PortableTable();
  kernels_test::Plane p(24, 16);
  memset(p.data.data(), 200, p.data.size());
  EXPECT_EQ(t.var_16x16(p.At(3, 0), p.iStride), 256u * 200 + ((256ull * 40000) << 32));
  EXPECT_EQ(t.var_8x8(p.At(1, 2), p.iStride), 64u * 200 + ((64ull * 40000) << 32));
  EXPECT_EQ(t.bands_16x16(p.At(0, 0), p.iStride), 0);  // no sample in a band
  for (int32_t i = 0; i < 200; ++i)
    *p.At(i % 16, i / 16) = static_cast<uint8_t>(i % 2 ? 16 : 143);
  EXPECT_EQ(t.bands_16x16(p.At(0, 0), p.iStride), 1);  // 200 samples in the bands
  memset(p.data.data(), 17, p.data.size());
  EXPECT_EQ(t.bands_16x16(p.At(0, 0), p.iStride), 0);  // 256 is above the upper count
}

}  // namespace
