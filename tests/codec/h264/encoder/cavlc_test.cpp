// CAVLC residual coding against a worked example, and the code tables' integrity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include <string>
#include <vector>

#include "codec/h264/entropy/cavlc_tables.h"
#include "codec/h264/encoder_internal.h"

namespace {

std::string Bits(const QV264E_BITWRITER &bw) {
  std::string s;
  for (const uint8_t *p = bw.pucStart; p < bw.pucCur; ++p) {
    for (int32_t b = 7; b >= 0; --b)
      s += ((*p >> b) & 1) ? '1' : '0';
  }
  for (int32_t b = bw.iAccBits - 1; b >= 0; --b)
    s += ((bw.ullAcc >> b) & 1) ? '1' : '0';
  return s;
}

QV264E_MBCACHE IsolatedBlock() {
  QV264E_MBCACHE cache{};
  memset(cache.aucNnz, kNnzUnavailable, sizeof(cache.aucNnz));
  return cache;
}

// The 4x4 block 0 3 -1 0 / 0 -1 1 0 / 1 0 0 0 / 0 0 0 0 in zig-zag order, nC 0: five
// coefficients, three trailing ones, total_zeros 3.
TEST(CavlcResidual, WorkedExample) {
  const int16_t asCoef[16] = {0, 3, 0, 1, -1, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  uint8_t aucBuf[64] = {};
  QV264E_BITWRITER bw;
  QV264E_BwInit(&bw, aucBuf, sizeof(aucBuf));
  const QV264E_MBCACHE cache = IsolatedBlock();
  EXPECT_EQ(QV264E_CavlcWriteResidual(&cache, &bw, 0, asCoef, 16), 5);
  EXPECT_EQ(Bits(bw), "000010001110010111101101");
}

// nC from the neighbours' counts: both available average (rounded up), one available is taken.
TEST(CavlcResidual, TableFollowsNeighbourCounts) {
  const int16_t asCoef[16] = {1};  // TotalCoeff 1, TrailingOnes 1, total_zeros 0
  struct Case {
    int32_t iLeft;
    int32_t iTop;
    const char *pszBits;  // coeff_token, sign, total_zeros
  };
  const Case kCases[] = {
      {kNnzUnavailable, kNnzUnavailable,
       "01"
       "0"
       "1"},  // nC 0
      {3, kNnzUnavailable,
       "10"
       "0"
       "1"},  // nC 3
      {5, 4,
       "1110"
       "0"
       "1"},  // nC (5 + 4 + 1) / 2 = 5
      {kNnzUnavailable, 9,
       "000001"
       "0"
       "1"},  // nC 9: fixed-length token
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.pszBits);
    QV264E_MBCACHE cache = IsolatedBlock();
    cache.aucNnz[kNnzScan[0] - 1] = static_cast<uint8_t>(c.iLeft);
    cache.aucNnz[kNnzScan[0] - 8] = static_cast<uint8_t>(c.iTop);
    uint8_t aucBuf[16] = {};
    QV264E_BITWRITER bw;
    QV264E_BwInit(&bw, aucBuf, sizeof(aucBuf));
    QV264E_CavlcWriteResidual(&cache, &bw, 0, asCoef, 16);
    EXPECT_EQ(Bits(bw), c.pszBits);
  }
}

// A transcription slip in a code table shows as a code that is a prefix of another.
bool PrefixFree(const std::vector<CavlcCode> &codes) {
  for (size_t i = 0; i < codes.size(); ++i) {
    for (size_t j = 0; j < codes.size(); ++j) {
      if (i == j || codes[i].ucLength > codes[j].ucLength) continue;
      const int32_t iShift = codes[j].ucLength - codes[i].ucLength;
      if ((codes[j].usCode >> iShift) == codes[i].usCode) return false;
    }
  }
  return true;
}

TEST(CavlcTables, EveryTableIsPrefixFree) {
  for (int32_t t = 0; t < 5; ++t) {
    SCOPED_TRACE(t);
    std::vector<CavlcCode> codes;
    for (const auto &row : kCavlcCoeffToken[t]) {
      for (const CavlcCode &c : row) {
        if (c.ucLength != 0) codes.push_back(c);
      }
    }
    EXPECT_EQ(codes.size(), t == kCavlcChromaDcTable ? 14u : 62u);
    EXPECT_TRUE(PrefixFree(codes));
  }
  for (int32_t i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(
        PrefixFree(std::vector<CavlcCode>(kCavlcTotalZeros[i], kCavlcTotalZeros[i] + 16 - i)));
  }
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(
        PrefixFree(std::vector<CavlcCode>(kCavlcTotalZerosDc[i], kCavlcTotalZerosDc[i] + 4 - i)));
  }
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t n = i < 6 ? i + 2 : 15;
    EXPECT_TRUE(PrefixFree(std::vector<CavlcCode>(kCavlcRunBefore[i], kCavlcRunBefore[i] + n)));
  }
  std::vector<bool> seenIntra(48), seenInter(48);
  for (int32_t cbp = 0; cbp < 48; ++cbp) {
    seenIntra[kCavlcIntraCbpCode[cbp]] = true;
    seenInter[kCavlcInterCbpCode[cbp]] = true;
  }
  EXPECT_EQ(std::count(seenIntra.begin(), seenIntra.end(), true), 48);
  EXPECT_EQ(std::count(seenInter.begin(), seenInter.end(), true), 48);
}

// A macroblock type that no coder writes fails with its code and leaves the slice's bits as they
// were, also the pending skip run; an inter type in an I slice is just as unwritable.
struct UnwritableCase {
  int32_t iSliceType;
  int32_t iMbType;
};

class CavlcUnwritable : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(CavlcUnwritable, FailsWithoutWriting) {
  auto ctx = std::make_unique<QV264E_CTX>();
  uint8_t aucBuf[64] = {};
  QV264E_BwInit(&ctx->stBw, aucBuf, sizeof(aucBuf));
  QV264E_BwPut(&ctx->stBw, 5, 3);
  ctx->stSlice.iSliceType = GetParam().iSliceType;
  ctx->stMb.iMbType = GetParam().iMbType;
  ctx->stSlice.iSkipRun = 3;
  ctx->pstEntropy = QV264E_GetEntropy(0);
  EXPECT_EQ(QV264E_WriteMb(ctx.get()), IQV264E_ERR_MB_TYPE);
  EXPECT_EQ(Bits(ctx->stBw), "101");
}

INSTANTIATE_TEST_SUITE_P(Types, CavlcUnwritable,
                         ::testing::Values(UnwritableCase{kSliceI, kMbIPcm},
                                           UnwritableCase{kSliceP, kMbIPcm},
                                           UnwritableCase{kSliceP, 7}, UnwritableCase{kSliceP, -1},
                                           UnwritableCase{kSliceI, kMbP},
                                           UnwritableCase{kSliceI, kMbPSkip},
                                           UnwritableCase{kSliceI, 1000}));

}  // namespace
