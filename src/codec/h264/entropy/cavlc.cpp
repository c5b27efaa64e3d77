// CAVLC entropy coder: the macroblock layer of intra macroblocks and the CAVLC residual blocks,
// with the code tables of ITU-T H.264 (coeff_token, total_zeros, run_before, coded block
// pattern mapping).
#include <string.h>

#include "codec/h264/entropy/cavlc_tables.h"
#include "codec/h264/encoder_internal.h"

namespace {

// coeff_token table of a block by its nC (0 to 16; chroma DC takes its own table).
constexpr uint8_t kTokenTableOfNc[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};

int32_t CoeffTokenTable(const QV264E_MBCACHE *pCache, int32_t iPos) {
  if (iPos == -1) return kCavlcChromaDcTable;
  const int32_t iGrid = iPos == -2 ? kNnzScan[0] : kNnzScan[iPos];
  const int32_t iA = pCache->aucNnz[iGrid - 1];
  const int32_t iB = pCache->aucNnz[iGrid - 8];
  const bool bA = iA != kNnzUnavailable;
  const bool bB = iB != kNnzUnavailable;
  int32_t iNc = 0;
  if (bA && bB) {
    iNc = (iA + iB + 1) >> 1;
  } else if (bA) {
    iNc = iA;
  } else if (bB) {
    iNc = iB;
  }
  return iNc < 16 ? kTokenTableOfNc[iNc] : 3;
}

// The residual writer's bits go to one of two sinks with the same Put: the checked one is the
// writer itself, which drops an element once the buffer is nearly full; the fast one is a copy
// of the writer's state in locals, used when the buffer has room for the largest block, so that
// no element needs the check and the state stays in registers across the block.
struct CheckedBits {
  QV264E_BITWRITER *pBw;
  void Put(uint32_t uiValue, int32_t iBits) { QV264E_BwPut(pBw, uiValue, iBits); }
  void Finish() {}
};

struct FastBits {
  QV264E_BITWRITER *pBw;
  uint64_t ullAcc;  // pending bits; bits above the iBits lowest are stale and never stored
  int32_t iBits;
  uint8_t *pucCur;

  explicit FastBits(QV264E_BITWRITER *pWriter)
      : pBw(pWriter), ullAcc(pWriter->ullAcc), iBits(pWriter->iAccBits), pucCur(pWriter->pucCur) {}
  // uiValue < 2^iLen and iLen <= 32, as every code of the block is.
  void Put(uint32_t uiValue, int32_t iLen) {
    ullAcc = (ullAcc << iLen) | uiValue;
    iBits += iLen;
    if (iBits >= 32) {
      iBits -= 32;
      QV264E_BwStoreWord(pucCur, static_cast<uint32_t>(ullAcc >> iBits));
      pucCur += 4;
    }
  }
  void Finish() {
    pBw->ullAcc = ullAcc & ((uint64_t{1} << iBits) - 1u);
    pBw->iAccBits = iBits;
    pBw->pucCur = pucCur;
  }
};

// The most a residual block writes: coeff_token with three signs (19 bits), 16 levels of at
// most 36 bits (the longest escape of a 16-bit level: level_prefix 19 and a 16-bit suffix),
// total_zeros (9) and 15 run_before codes (11 each): 769 bits, rounded up.
constexpr int32_t kMaxResidualBytes = 128;

// One level: level_prefix (that many zeros and a one) and level_suffix, as one code where it
// fits 32 bits.
template <class Bits>
void WriteLevel(Bits &bits, int32_t iLevelCode, int32_t iSuffixLength) {
  int32_t iEscape = 0;
  if (iSuffixLength == 0) {
    if (iLevelCode < 14) {
      bits.Put(1, iLevelCode + 1);
      return;
    }
    if (iLevelCode < 30) {
      bits.Put(static_cast<uint32_t>(16 + iLevelCode - 14), 19);  // level_prefix 14, 4 bits
      return;
    }
    iEscape = iLevelCode - 30;
  } else {
    if (iLevelCode < (15 << iSuffixLength)) {
      const uint32_t uiSuffix = static_cast<uint32_t>(iLevelCode & ((1 << iSuffixLength) - 1));
      bits.Put((1u << iSuffixLength) | uiSuffix, (iLevelCode >> iSuffixLength) + 1 + iSuffixLength);
      return;
    }
    iEscape = iLevelCode - (15 << iSuffixLength);
  }
  if (iEscape < 4096) {
    bits.Put(static_cast<uint32_t>(4096 + iEscape), 28);  // level_prefix 15, 12 bits
    return;
  }
  // Extended escape: level_prefix 16 and up with a (prefix - 3)-bit suffix.
  int32_t iPrefix = 16;
  while (iEscape - ((1 << (iPrefix - 3)) - 4096) >= (1 << (iPrefix - 3)))
    ++iPrefix;
  bits.Put(0, iPrefix);
  bits.Put(1, 1);
  bits.Put(static_cast<uint32_t>(iEscape - ((1 << (iPrefix - 3)) - 4096)), iPrefix - 3);
}

// Bit i set when coefficient i is non-zero, for iCount (at most 16) coefficients: four at a
// time from a 64-bit word where the platform is little-endian (each 16-bit lane's top bit is set
// when the lane is non-zero, and one multiply gathers the four top bits), one at a time else.
uint32_t NonZeroMask(const int16_t *psCoef, int32_t iCount) {
  uint32_t uiMask = 0;
  int32_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 4 <= iCount; i += 4) {
    uint64_t ullWord = 0;
    memcpy(&ullWord, psCoef + i, sizeof(ullWord));
    constexpr uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
    const uint64_t ullTop = (((ullWord & kLow15) + kLow15) | ullWord) & ~kLow15;
    // Lane k's bit moves from 16k + 15 to 45 + k; no two partial products meet.
    const uint64_t ullGathered = ((ullTop >> 15) * 0x0000200040008001ull) >> 45;
    uiMask |= static_cast<uint32_t>(ullGathered & 0xFu) << i;
  }
#endif
  for (; i < iCount; ++i)
    uiMask |= static_cast<uint32_t>(psCoef[i] != 0) << i;
  return uiMask;
}

// The residual block from its non-zero mask (not 0): levels from the highest frequency down,
// coeff_token with the trailing-ones signs, the other levels, total_zeros and the runs.
template <class Bits>
int32_t WriteCoefficients(Bits &bits, int32_t iTable, bool bChromaDc, const int16_t *psCoef,
                          int32_t iCount, uint32_t uiMask) {
  int32_t aiLevel[16];
  int32_t aiRun[16];  // zeros below each level, down to the next level
  int32_t iTotal = 0;
  const int32_t iLast = 31 - __builtin_clz(uiMask);  // the last non-zero position
  int32_t iPrev = iLast;
  uint32_t uiLeft = uiMask & ~(1u << iPrev);
  while (uiLeft != 0) {
    const int32_t iNext = 31 - __builtin_clz(uiLeft);
    aiLevel[iTotal] = psCoef[iPrev];
    aiRun[iTotal++] = iPrev - iNext - 1;
    uiLeft &= ~(1u << iNext);
    iPrev = iNext;
  }
  aiLevel[iTotal] = psCoef[iPrev];  // the lowest level; the zeros below it are never sent
  aiRun[iTotal++] = 0;
  const int32_t iZerosTotal = iLast + 1 - iTotal;

  uint32_t uiTrailing = 0;  // unsigned: an index of the token table
  uint32_t uiSigns = 0;
  const uint32_t uiMaxTrailing = iTotal < 3 ? static_cast<uint32_t>(iTotal) : 3u;
  while (uiTrailing < uiMaxTrailing && (aiLevel[uiTrailing] == 1 || aiLevel[uiTrailing] == -1)) {
    uiSigns = (uiSigns << 1) | (aiLevel[uiTrailing] < 0 ? 1u : 0u);
    ++uiTrailing;
  }
  const int32_t iTrailing = static_cast<int32_t>(uiTrailing);
  // coeff_token and the trailing-ones signs in one write.
  const CavlcCode &token = kCavlcCoeffToken[iTable][iTotal][uiTrailing & 3u];  // at most 3
  bits.Put((static_cast<uint32_t>(token.usCode) << iTrailing) | uiSigns,
           token.ucLength + iTrailing);

  int32_t iSuffixLength = (iTotal > 10 && iTrailing < 3) ? 1 : 0;
  for (int32_t i = iTrailing; i < iTotal; ++i) {
    const int32_t iLevel = aiLevel[i];
    int32_t iLevelCode = iLevel > 0 ? 2 * iLevel - 2 : -2 * iLevel - 1;
    if (i == iTrailing && iTrailing < 3) iLevelCode -= 2;
    WriteLevel(bits, iLevelCode, iSuffixLength);
    if (iSuffixLength == 0) iSuffixLength = 1;
    const int32_t iAbs = iLevel < 0 ? -iLevel : iLevel;
    if (iAbs > (3 << (iSuffixLength - 1)) && iSuffixLength < 6) ++iSuffixLength;
  }

  if (iTotal < iCount) {
    const CavlcCode &tz = bChromaDc ? kCavlcTotalZerosDc[iTotal - 1][iZerosTotal]
                                    : kCavlcTotalZeros[iTotal - 1][iZerosTotal];
    bits.Put(tz.usCode, tz.ucLength);
  }
  int32_t iZerosLeft = iZerosTotal;
  for (int32_t i = 0; i < iTotal - 1 && iZerosLeft > 0; ++i) {
    const int32_t iRow = iZerosLeft > 7 ? 7 : iZerosLeft;
    const CavlcCode &rb = kCavlcRunBefore[iRow - 1][aiRun[i]];
    bits.Put(rb.usCode, rb.ucLength);
    iZerosLeft -= aiRun[i];
  }
  bits.Finish();
  return iTotal;
}

int32_t SignalledI4(int32_t iMode) {
  return iMode >= QV264E_I4_PRED_DC_LEFT ? 2 : iMode;
}
int32_t SignalledI16(int32_t iMode) {
  return iMode >= QV264E_I16_PRED_DC_LEFT ? 2 : iMode;
}
int32_t SignalledChroma(int32_t iMode) {
  return iMode >= QV264E_CHROMA_PRED_DC_LEFT ? 0 : iMode;
}

// The writer only reads the macroblock state: a macroblock written again (in a new slice after
// a size limit) sends the same difference.
void WriteQpDelta(const QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  QV264E_BwSe(pBw, pCtx->stMb.iQpDelta);
}

void WriteChromaResidual(QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  const QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  if (pCtx->stMb.iCbpChroma == 0) return;
  QV264E_CavlcWriteResidual(&pCtx->stMb.stCache, pBw, -1, pC->asCbDc, 4);
  QV264E_CavlcWriteResidual(&pCtx->stMb.stCache, pBw, -1, pC->asCrDc, 4);
  if (pCtx->stMb.iCbpChroma != 2) return;
  for (int32_t i = 0; i < 8; ++i) {
    QV264E_CavlcWriteResidual(&pCtx->stMb.stCache, pBw, 16 + i, pC->asChromaAc[i] + 1, 15);
  }
}

// Splits each coded 8x8 block into the four interleaved 4x4 groups that CAVLC writes, and puts
// their real counts into the cache so that later blocks predict nC from them.
void Split8x8(QV264E_CTX *pCtx) {
  QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t iBlk = 4 * iQuad + j;
      int32_t iNz = 0;
      for (int32_t k = 0; k < 16; ++k) {
        const int16_t sCoef =
            (pCtx->stMb.iCbpLuma >> iQuad) & 1 ? pC->asLuma8x8[iQuad][4 * k + j] : 0;
        pC->asLuma[iBlk][k] = sCoef;
        iNz += sCoef != 0;
      }
      pCtx->stMb.stCache.aucNnz[kNnzScan[iBlk]] = static_cast<uint8_t>(iNz);
    }
  }
}

void WriteIntraNxN(QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  const QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  QV264E_BwUe(pBw, pCtx->stSlice.iSliceType == kSliceI ? 0 : 5);
  if (pCtx->stPps.bTransform8x8) QV264E_BwPut1(pBw, pCtx->stMb.bTransform8x8);
  const int32_t iStep = pCtx->stMb.bTransform8x8 ? 4 : 1;
  for (int32_t iBlk = 0; iBlk < 16; iBlk += iStep) {
    const int32_t iMode = pCtx->stMb.bTransform8x8 ? SignalledI4(pCtx->stMb.acI8Mode[iBlk / 4])
                                                   : SignalledI4(pCtx->stMb.acI4Mode[iBlk]);
    // The predicted mode comes from the neighbours' signalled modes in the cache.
    const int32_t iPred = QV264E_GetPredPredModeI4x4(pCache, iBlk);
    if (iMode == iPred) {
      QV264E_BwPut1(pBw, 1);
    } else {
      QV264E_BwPut1(pBw, 0);
      QV264E_BwPut(pBw, static_cast<uint32_t>(iMode < iPred ? iMode : iMode - 1), 3);
    }
  }
  QV264E_BwUe(pBw, static_cast<uint32_t>(SignalledChroma(pCtx->stMb.iChromaMode)));
  const int32_t iCbp = pCtx->stMb.iCbpLuma | (pCtx->stMb.iCbpChroma << 4);
  QV264E_BwUe(pBw, kCavlcIntraCbpCode[iCbp]);
  if (iCbp == 0) return;
  WriteQpDelta(pCtx, pBw);
  if (pCtx->stMb.bTransform8x8) Split8x8(pCtx);
  const QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    if (((pCtx->stMb.iCbpLuma >> iQuad) & 1) == 0) continue;
    for (int32_t j = 0; j < 4; ++j) {
      QV264E_CavlcWriteResidual(pCache, pBw, 4 * iQuad + j, pC->asLuma[4 * iQuad + j], 16);
    }
  }
  WriteChromaResidual(pCtx, pBw);
}

void WriteIntra16x16(QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  const QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iType = 1 + SignalledI16(pCtx->stMb.iI16Mode) + 4 * pCtx->stMb.iCbpChroma +
                        (pCtx->stMb.iCbpLuma == 15 ? 12 : 0) +
                        (pCtx->stSlice.iSliceType == kSliceI ? 0 : 5);
  QV264E_BwUe(pBw, static_cast<uint32_t>(iType));
  QV264E_BwUe(pBw, static_cast<uint32_t>(SignalledChroma(pCtx->stMb.iChromaMode)));
  WriteQpDelta(pCtx, pBw);
  const QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  QV264E_CavlcWriteResidual(pCache, pBw, -2, pC->asLumaDc, 16);
  if (pCtx->stMb.iCbpLuma != 0) {
    for (int32_t iBlk = 0; iBlk < 16; ++iBlk) {
      QV264E_CavlcWriteResidual(pCache, pBw, iBlk, pC->asLuma[iBlk] + 1, 15);
    }
  }
  WriteChromaResidual(pCtx, pBw);
}

// Inter macroblocks: type (16x16 0, 16x8 1, 8x16 2, 8x8 3, or 4 when the reference is 0), for
// 8x8 four sub-macroblock types 0, the reference index of every partition when more than one
// reference is active (none for type 4), the vector differences in partition order, the inter
// pattern and the residual. Every partition carries the macroblock's one reference.
void WriteInter(QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  const QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  int32_t iType = 0;
  int32_t iParts = 1;
  const int32_t *piPos = nullptr;  // cache positions of the partitions' first quadrants
  static const int32_t kPos16x16[1] = {5};
  static const int32_t kPos16x8[2] = {5, 9};
  static const int32_t kPos8x16[2] = {5, 6};
  static const int32_t kPos8x8[4] = {5, 6, 9, 10};
  switch (pCtx->stMb.iPartition) {
    case kPart16x8:
      iType = 1, iParts = 2, piPos = kPos16x8;
      break;
    case kPart8x16:
      iType = 2, iParts = 2, piPos = kPos8x16;
      break;
    case kPart8x8:
      iType = pCtx->stMb.iRef == 0 ? 4 : 3, iParts = 4, piPos = kPos8x8;
      break;
    default:
      piPos = kPos16x16;
      break;
  }
  QV264E_BwUe(pBw, static_cast<uint32_t>(iType));
  if (iParts == 4) {
    for (int32_t i = 0; i < 4; ++i)
      QV264E_BwUe(pBw, 0);  // sub_mb_type: one 8x8 partition
  }
  const int32_t iActive = pCtx->stFrm.iRefsActive;
  if (iType != 4) {
    for (int32_t i = 0; i < iParts; ++i) {
      if (iActive == 2) {
        QV264E_BwPut1(pBw, pCtx->stMb.iRef == 0 ? 1 : 0);
      } else if (iActive > 2) {
        QV264E_BwUe(pBw, static_cast<uint32_t>(pCtx->stMb.iRef));
      }
    }
  }
  for (int32_t i = 0; i < iParts; ++i) {
    QV264E_BwSe(pBw, pCache->asMvd[piPos[i]][0]);
    QV264E_BwSe(pBw, pCache->asMvd[piPos[i]][1]);
  }
  const int32_t iCbp = pCtx->stMb.iCbpLuma | (pCtx->stMb.iCbpChroma << 4);
  QV264E_BwUe(pBw, kCavlcInterCbpCode[iCbp]);
  if (pCtx->stPps.bTransform8x8 && pCtx->stMb.iCbpLuma != 0) {
    QV264E_BwPut1(pBw, static_cast<uint32_t>(pCtx->stMb.bTransform8x8));
  }
  if (iCbp == 0) return;
  WriteQpDelta(pCtx, pBw);
  if (pCtx->stMb.bTransform8x8) Split8x8(pCtx);
  const QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    if (((pCtx->stMb.iCbpLuma >> iQuad) & 1) == 0) continue;
    for (int32_t j = 0; j < 4; ++j) {
      QV264E_CavlcWriteResidual(pCache, pBw, 4 * iQuad + j, pC->asLuma[4 * iQuad + j], 16);
    }
  }
  WriteChromaResidual(pCtx, pBw);
}

}  // namespace

int32_t QV264E_CavlcWriteResidual(const QV264E_MBCACHE *pCache, QV264E_BITWRITER *pBw, int32_t iPos,
                                  const int16_t *psCoef, int32_t iCount) {
  const int32_t iTable = CoeffTokenTable(pCache, iPos);
  if (iCount > 16) iCount = 16;  // a block holds at most 16 coefficients
  const uint32_t uiMask = NonZeroMask(psCoef, iCount);
  if (uiMask == 0) {
    const CavlcCode &code = kCavlcCoeffToken[iTable][0][0];
    QV264E_BwPut(pBw, code.usCode, code.ucLength);
    return 0;
  }
  if (pBw->pucEnd - pBw->pucCur - pBw->iAccBits / 8 >
      kQv264eBitWriterGuardBytes + kMaxResidualBytes) {
    FastBits bits(pBw);
    return WriteCoefficients(bits, iTable, iPos == -1, psCoef, iCount, uiMask);
  }
  CheckedBits bits{pBw};
  return WriteCoefficients(bits, iTable, iPos == -1, psCoef, iCount, uiMask);
}

uint32_t QV264E_CavlcWriteMb(QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  switch (pCtx->stMb.iMbType) {
    case kMbI4x4:
    case kMbI8x8:
      WriteIntraNxN(pCtx, pBw);
      return IQV264E_OK;
    case kMbI16x16:
      WriteIntra16x16(pCtx, pBw);
      return IQV264E_OK;
    case kMbP:
      if (pCtx->stMb.iPartition != kPart16x16 && pCtx->stMb.iPartition != kPart16x8 &&
          pCtx->stMb.iPartition != kPart8x16) {
        return IQV264E_ERR_MB_TYPE;
      }
      WriteInter(pCtx, pBw);
      return IQV264E_OK;
    case kMbP8x8:
      if (pCtx->stMb.iPartition != kPart8x8) return IQV264E_ERR_MB_TYPE;
      WriteInter(pCtx, pBw);
      return IQV264E_OK;
    default:
      return IQV264E_ERR_MB_TYPE;
  }
}

namespace {

// A skipped macroblock writes nothing; in P slices the pending skip run goes in front of any
// other, once the macroblock can be written.
uint32_t CavlcWriteMbLayer(QV264E_CTX *pCtx) {
  const int32_t iType = pCtx->stMb.iMbType;
  const bool bKnown = iType == kMbI4x4 || iType == kMbI8x8 || iType == kMbI16x16 || iType == kMbP ||
                      iType == kMbP8x8 || iType == kMbPSkip;
  if (!bKnown || (iType >= kMbP && pCtx->stSlice.iSliceType != kSliceP)) return IQV264E_ERR_MB_TYPE;
  if (iType == kMbPSkip) return IQV264E_OK;
  const QV264E_BITWRITER stBefore = pCtx->stBw;
  if (pCtx->stSlice.iSliceType == kSliceP) {
    QV264E_BwUe(&pCtx->stBw, static_cast<uint32_t>(pCtx->stSlice.iSkipRun));
  }
  const uint32_t uiRet = QV264E_CavlcWriteMb(pCtx, &pCtx->stBw);
  if (uiRet != IQV264E_OK) pCtx->stBw = stBefore;
  return uiRet;
}

// The slice end: the pending skip run, then rbsp_slice_trailing_bits.
void CavlcEndSlice(QV264E_CTX *pCtx) {
  if (pCtx->stSlice.iSkipRun > 0)
    QV264E_BwUe(&pCtx->stBw, static_cast<uint32_t>(pCtx->stSlice.iSkipRun));
  QV264E_BwTrailing(&pCtx->stBw);
}

int32_t CavlcBytes(const QV264E_CTX *pCtx) {
  return QV264E_BwBytes(&pCtx->stBw);
}

void CavlcStartSlice(QV264E_CTX *) {}

int64_t CavlcPos(const QV264E_CTX *pCtx) {
  return QV264E_BwPos(&pCtx->stBw);
}

void CavlcSave(const QV264E_CTX *pCtx, QV264E_ENTROPY_STATE *pState) {
  pState->stBw = pCtx->stBw;
}

void CavlcRestore(QV264E_CTX *pCtx, const QV264E_ENTROPY_STATE *pState) {
  pCtx->stBw = pState->stBw;
}

const QV264E_ENTROPY kCavlc = {CavlcWriteMbLayer, CavlcEndSlice, CavlcBytes,  CavlcStartSlice,
                               CavlcPos,          CavlcSave,     CavlcRestore};

}  // namespace

const QV264E_ENTROPY *QV264E_GetCavlc() {
  return &kCavlc;
}
