// CAVLC residual coding against a worked example, and the code tables' integrity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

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

// The residual writer against a plain transcription of the standard's residual_block_cavlc,
// with level_prefix found from the ranges that the decoding formula gives each prefix: random
// blocks of every kind (luma 4x4 and DC with 16 coefficients, AC with 15, chroma DC with 4),
// every coeff_token table, levels from +-1 to the 16-bit extremes (escapes and extended
// escapes). Written with room to spare (the writer keeps its state in registers) and into a
// buffer just short of that room (every element through the checked writer): both give the
// reference bits.
std::string BitsOf(uint32_t uiValue, int32_t iLen) {
  std::string s;
  for (int32_t b = iLen - 1; b >= 0; --b)
    s += ((uiValue >> b) & 1) ? '1' : '0';
  return s;
}

std::string Code(const CavlcCode &c) {
  return BitsOf(c.usCode, c.ucLength);
}

std::string ReferenceLevel(int32_t iLevelCode, int32_t iSuffixLength) {
  for (int32_t iPrefix = 0; iPrefix < 32; ++iPrefix) {
    int32_t iSize = iSuffixLength;
    if (iPrefix == 14 && iSuffixLength == 0) iSize = 4;
    if (iPrefix >= 15) iSize = iPrefix == 15 ? 12 : iPrefix - 3;
    int64_t llBase = static_cast<int64_t>(std::min(15, iPrefix)) << iSuffixLength;
    if (iPrefix >= 15 && iSuffixLength == 0) llBase += 15;
    if (iPrefix >= 16) llBase += (int64_t{1} << (iPrefix - 3)) - 4096;
    if (iLevelCode >= llBase && iLevelCode < llBase + (int64_t{1} << iSize)) {
      return std::string(static_cast<size_t>(iPrefix), '0') + "1" +
             BitsOf(static_cast<uint32_t>(iLevelCode - llBase), iSize);
    }
  }
  ADD_FAILURE() << "no level_prefix for level code " << iLevelCode;
  return "";
}

std::string ReferenceResidual(const QV264E_MBCACHE &cache, int32_t iPos, const int16_t *psCoef,
                              int32_t iCount) {
  int32_t iTable = kCavlcChromaDcTable;
  if (iPos != -1) {
    const int32_t iGrid = kNnzScan[iPos == -2 ? 0 : iPos];
    const int32_t iA = cache.aucNnz[iGrid - 1];
    const int32_t iB = cache.aucNnz[iGrid - 8];
    int32_t iNc = 0;
    if (iA != kNnzUnavailable && iB != kNnzUnavailable) {
      iNc = (iA + iB + 1) / 2;
    } else if (iA != kNnzUnavailable) {
      iNc = iA;
    } else if (iB != kNnzUnavailable) {
      iNc = iB;
    }
    iTable = iNc < 2 ? 0 : iNc < 4 ? 1 : iNc < 8 ? 2 : 3;
  }
  std::vector<int32_t> levels;  // highest frequency first
  std::vector<int32_t> runs;    // zeros below each level, down to the next one
  for (int32_t i = iCount - 1; i >= 0; --i) {
    if (psCoef[i] == 0) {
      if (!runs.empty()) ++runs.back();
      continue;
    }
    levels.push_back(psCoef[i]);
    runs.push_back(0);
  }
  const int32_t iTotal = static_cast<int32_t>(levels.size());
  int32_t iTrailing = 0;
  while (iTrailing < std::min(iTotal, 3) && std::abs(levels[static_cast<size_t>(iTrailing)]) == 1)
    ++iTrailing;
  std::string s = Code(kCavlcCoeffToken[iTable][iTotal][iTrailing]);
  if (iTotal == 0) return s;
  for (int32_t i = 0; i < iTrailing; ++i)
    s += levels[static_cast<size_t>(i)] < 0 ? "1" : "0";
  int32_t iSuffixLength = iTotal > 10 && iTrailing < 3 ? 1 : 0;
  for (int32_t i = iTrailing; i < iTotal; ++i) {
    const int32_t iLevel = levels[static_cast<size_t>(i)];
    int32_t iLevelCode = iLevel > 0 ? 2 * iLevel - 2 : -2 * iLevel - 1;
    if (i == iTrailing && iTrailing < 3) iLevelCode -= 2;
    s += ReferenceLevel(iLevelCode, iSuffixLength);
    if (iSuffixLength == 0) iSuffixLength = 1;
    if (std::abs(iLevel) > (3 << (iSuffixLength - 1)) && iSuffixLength < 6) ++iSuffixLength;
  }
  int32_t iZerosLeft = 0;  // total_zeros: every zero below the highest level
  for (int32_t iRun : runs)
    iZerosLeft += iRun;
  if (iTotal < iCount) {
    s += Code(iPos == -1 ? kCavlcTotalZerosDc[iTotal - 1][iZerosLeft]
                         : kCavlcTotalZeros[iTotal - 1][iZerosLeft]);
  }
  for (int32_t i = 0; i + 1 < iTotal && iZerosLeft > 0; ++i) {
    const int32_t iRun = runs[static_cast<size_t>(i)];
    s += Code(kCavlcRunBefore[std::min(iZerosLeft, 7) - 1][iRun]);
    iZerosLeft -= iRun;
  }
  return s;
}

class CavlcResidualReference : public ::testing::TestWithParam<size_t> {};

TEST_P(CavlcResidualReference, RandomBlocksMatch) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> buf(GetParam());
  struct Kind {
    int32_t iPos;
    int32_t iCount;
  };
  const Kind kKinds[] = {{0, 16}, {5, 16}, {-2, 16}, {3, 15}, {17, 15}, {-1, 4}};
  for (int32_t iRound = 0; iRound < 3000; ++iRound) {
    const Kind &kind = kKinds[iRound % 6];
    QV264E_MBCACHE cache{};
    for (uint8_t &uc : cache.aucNnz)
      uc = static_cast<uint8_t>(rng() % 5 == 0 ? kNnzUnavailable : rng() % 17);
    // Density and size of the levels vary by round: sparse small blocks to full blocks of
    // 16-bit extremes.
    const uint32_t uiDensity = 1 + rng() % 8;
    const uint32_t uiScale = rng() % 4;
    int16_t asCoef[16] = {};
    for (int32_t i = 0; i < kind.iCount; ++i) {
      if (rng() % 8 >= uiDensity) continue;
      int32_t iMag = 1;
      switch (uiScale) {
        case 0:
          iMag = 1 + static_cast<int32_t>(rng() % 2);
          break;
        case 1:
          iMag = 1 + static_cast<int32_t>(rng() % 40);
          break;
        case 2:
          iMag = 1 + static_cast<int32_t>(rng() % 3000);
          break;
        default:
          iMag = 1 + static_cast<int32_t>(rng() % 32768);
          break;
      }
      asCoef[i] = static_cast<int16_t>(rng() % 2 ? -iMag : std::min(iMag, 32767));
    }
    SCOPED_TRACE(iRound);
    const std::string expected = ReferenceResidual(cache, kind.iPos, asCoef, kind.iCount);
    QV264E_BITWRITER bw;
    QV264E_BwInit(&bw, buf.data(), static_cast<uint32_t>(buf.size()));
    QV264E_BwPut(&bw, 0x15, static_cast<int32_t>(rng() % 6));  // any alignment
    const std::string prefix = Bits(bw);
    int32_t iTotal = 0;
    for (int32_t i = 0; i < kind.iCount; ++i)
      iTotal += asCoef[i] != 0;
    EXPECT_EQ(QV264E_CavlcWriteResidual(&cache, &bw, kind.iPos, asCoef, kind.iCount), iTotal);
    ASSERT_EQ(Bits(bw), prefix + expected);
  }
}

// 4096 bytes: room for any block; 130: the checked writer, which still has room for the largest.
INSTANTIATE_TEST_SUITE_P(Room, CavlcResidualReference,
                         ::testing::Values(size_t{4096}, size_t{130}));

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
