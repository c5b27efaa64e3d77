// CABAC entropy coder: the arithmetic coder with its byte output (carries into held 0xFF bytes),
// the context initialisation of a slice, and the macroblock layer of I and P slices with the
// binarisations and context selection of ITU-T H.264 clause 9.3.
#include <string.h>

#include "codec/h264/encoder_internal.h"
#include "codec/h264/entropy/cabac_tables.h"

static_assert(kQv264eCabacContexts == kCabacContextCount, "one state per context index");

namespace {

// Context indices of the syntax elements.
constexpr int32_t kCtxMbTypeI = 3;
constexpr int32_t kCtxSkipP = 11;
constexpr int32_t kCtxMbTypeP = 14;
constexpr int32_t kCtxMbTypeIInP = 17;
constexpr int32_t kCtxSubMbTypeP = 21;
constexpr int32_t kCtxMvdX = 40;
constexpr int32_t kCtxMvdY = 47;
constexpr int32_t kCtxRefIdx = 54;
constexpr int32_t kCtxQpDelta = 60;
constexpr int32_t kCtxChromaMode = 64;
constexpr int32_t kCtxPrevIntraFlag = 68;
constexpr int32_t kCtxRemIntraMode = 69;
constexpr int32_t kCtxCbpLuma = 73;
constexpr int32_t kCtxCbpChroma = 77;
constexpr int32_t kCtxTransform8x8 = 399;

// Residual block categories.
constexpr int32_t kCatLumaDc = 0;
constexpr int32_t kCatLumaAc = 1;
constexpr int32_t kCatLuma4x4 = 2;
constexpr int32_t kCatChromaDc = 3;
constexpr int32_t kCatChromaAc = 4;
constexpr int32_t kCatLuma8x8 = 5;

// One byte of low when queue allows: a byte of 0xFF is held, any other settles the held ones
// (0x00 after a carry, else 0xFF) and follows them.
inline void PutByte(QV264E_CABAC *c) {
  if (c->iQueue < 0) return;
  const int32_t iOut = c->iLow >> (c->iQueue + 10);
  c->iLow &= (0x400 << c->iQueue) - 1;
  c->iQueue -= 8;
  if ((iOut & 0xFF) == 0xFF) {
    ++c->iOutstanding;
    return;
  }
  if (c->pucCur + c->iOutstanding + 1 >= c->pucEnd) {
    c->iOutstanding = 0;  // the buffer is full: the output stops
    return;
  }
  const int32_t iCarry = iOut >> 8;
  // A carry cannot reach past the held bytes into the slice header: the interval never exceeds
  // the probability 1 that the first byte of the slice data stands for.
  if (iCarry != 0 && c->pucCur > c->pucStart) ++c->pucCur[-1];
  for (; c->iOutstanding > 0; --c->iOutstanding)
    *c->pucCur++ = static_cast<uint8_t>(0xFF + iCarry);
  *c->pucCur++ = static_cast<uint8_t>(iOut);
}

inline void Renorm(QV264E_CABAC *c) {
  const int32_t iShift = kCabacRenormShift[c->iRange >> 3];
  c->iRange <<= iShift;
  c->iLow <<= iShift;
  c->iQueue += iShift;
  PutByte(c);
}

inline void Bin(QV264E_CABAC *c, int32_t iCtx, int32_t iBin) {
  QV264E_CabacEncodeDecision(c, iCtx, iBin);
}

inline void Bypass(QV264E_CABAC *c, int32_t iBin) {
  QV264E_CabacEncodeBypass(c, iBin);
}

// Exp-Golomb suffix of order k in bypass bins.
void BypassExpGolomb(QV264E_CABAC *c, int32_t iValue, int32_t iK) {
  while (iValue >= (1 << iK)) {
    Bypass(c, 1);
    iValue -= 1 << iK;
    ++iK;
  }
  Bypass(c, 0);
  while (iK-- > 0)
    Bypass(c, (iValue >> iK) & 1);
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

// The left and top macroblocks' row records, null when unavailable.
struct Neighbours {
  const QV264E_MBROWINFO *pLeft;
  const QV264E_MBROWINFO *pTop;
};

Neighbours NeighboursOf(const QV264E_CTX *pCtx) {
  const int32_t iX = pCtx->stMb.iMbX;
  Neighbours n{nullptr, nullptr};
  if (pCtx->stMb.ucNeigh & kNeighLeft) n.pLeft = &pCtx->stMb.apstRow[0][iX - 1];
  if (pCtx->stMb.ucNeigh & kNeighTop) n.pTop = &pCtx->stMb.apstRow[1][iX];
  return n;
}

bool IsIntraType(int32_t iType) {
  return iType <= kMbIPcm;
}

// ---------------------------------------------------------------------------------------------
// Residual blocks
// ---------------------------------------------------------------------------------------------
// coded_block_flag term of a neighbour block from its non-zero count in the cache grid.
int32_t CbfTerm(uint8_t ucNnz, bool bIntra) {
  if (ucNnz == kNnzUnavailable) return bIntra ? 1 : 0;
  return ucNnz != 0 ? 1 : 0;
}

// Significance map and levels of one block of iCount coefficients; iCbfCtx is the
// coded_block_flag context, -1 for a block that carries none (8x8).
void WriteBlock(QV264E_CABAC *c, int32_t iCat, int32_t iCbfCtx, const int16_t *psCoef,
                int32_t iCount) {
  int32_t iLast = -1;
  for (int32_t i = iCount - 1; i >= 0; --i) {
    if (psCoef[i] != 0) {
      iLast = i;
      break;
    }
  }
  if (iCbfCtx >= 0) {
    Bin(c, iCbfCtx, iLast >= 0 ? 1 : 0);
    if (iLast < 0) return;
  }
  const int32_t iSig = kCabacSigOffset[iCat];
  const int32_t iLastBase = kCabacLastOffset[iCat];
  for (int32_t i = 0; i < iCount - 1; ++i) {
    int32_t iSigCtx = iSig + i;
    int32_t iLastCtx = iLastBase + i;
    if (iCat == kCatLuma8x8) {
      iSigCtx = iSig + kCabacSig8x8[i];
      iLastCtx = iLastBase + kCabacLast8x8[i];
    } else if (iCat == kCatChromaDc) {
      iSigCtx = iSig + (i < 2 ? i : 2);
      iLastCtx = iLastBase + (i < 2 ? i : 2);
    }
    const int32_t bSig = psCoef[i] != 0 ? 1 : 0;
    Bin(c, iSigCtx, bSig);
    if (bSig) {
      Bin(c, iLastCtx, i == iLast ? 1 : 0);
      if (i == iLast) break;
    }
  }
  const int32_t iAbsBase = kCabacAbsOffset[iCat];
  const int32_t iGt1Max = iCat == kCatChromaDc ? 8 : 9;
  int32_t iState = 0;
  for (int32_t i = iLast; i >= 0; --i) {
    const int32_t iLevel = psCoef[i];
    if (iLevel == 0) continue;
    const int32_t iAbsM1 = (iLevel < 0 ? -iLevel : iLevel) - 1;
    const int32_t iCtx1 = iAbsBase + kCabacAbsLevel1Ctx[iState];
    if (iAbsM1 == 0) {
      Bin(c, iCtx1, 0);
    } else {
      Bin(c, iCtx1, 1);
      const int32_t iGt1 = kCabacAbsLevelGt1Ctx[iState];
      const int32_t iCtxGt1 = iAbsBase + (iGt1 > iGt1Max ? iGt1Max : iGt1);
      const int32_t iPrefix = iAbsM1 < 14 ? iAbsM1 : 14;
      for (int32_t k = 1; k < iPrefix; ++k)
        Bin(c, iCtxGt1, 1);
      if (iAbsM1 < 14) {
        Bin(c, iCtxGt1, 0);
      } else {
        BypassExpGolomb(c, iAbsM1 - 14, 0);
      }
    }
    Bypass(c, iLevel < 0 ? 1 : 0);
    iState = kCabacAbsLevelTransition[iAbsM1 == 0 ? 0 : 1][iState];
  }
}

// A 4x4 block (luma 4x4 or AC, chroma AC) at its non-zero grid position.
void WriteBlock4x4(QV264E_CABAC *c, const QV264E_MBCACHE *pCache, bool bIntra, int32_t iCat,
                   int32_t iGridPos, const int16_t *psCoef, int32_t iCount) {
  const int32_t iInc = CbfTerm(pCache->aucNnz[iGridPos - 1], bIntra) +
                       2 * CbfTerm(pCache->aucNnz[iGridPos - 8], bIntra);
  WriteBlock(c, iCat, kCabacCbfOffset[iCat] + iInc, psCoef, iCount);
}

// DC blocks: the neighbour's term is its DC bit (bit 8 luma, 9 Cb, 10 Cr of its pattern); the
// luma DC bit is set only in intra 16x16 macroblocks.
int32_t DcTerm(const QV264E_MBROWINFO *pN, int32_t iBit, bool bIntra) {
  if (pN == nullptr) return bIntra ? 1 : 0;
  return (pN->sCbp >> iBit) & 1;
}

void WriteLumaResidual(QV264E_CTX *pCtx, QV264E_CABAC *c, bool bIntra) {
  const QV264E_MB_CTX &mb = pCtx->stMb;
  const QV264E_COEFS *pC = mb.pstCoefs;
  const QV264E_MBCACHE *pCache = &mb.stCache;
  if (mb.iMbType == kMbI16x16) {
    const Neighbours n = NeighboursOf(pCtx);
    const int32_t iInc = DcTerm(n.pLeft, 8, true) + 2 * DcTerm(n.pTop, 8, true);
    WriteBlock(c, kCatLumaDc, kCabacCbfOffset[kCatLumaDc] + iInc, pC->asLumaDc, 16);
    if (mb.iCbpLuma == 0) return;
    for (int32_t iBlk = 0; iBlk < 16; ++iBlk) {
      WriteBlock4x4(c, pCache, true, kCatLumaAc, kNnzScan[iBlk], pC->asLuma[iBlk] + 1, 15);
    }
    return;
  }
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    if (((mb.iCbpLuma >> iQuad) & 1) == 0) continue;
    if (mb.bTransform8x8) {
      WriteBlock(c, kCatLuma8x8, -1, pC->asLuma8x8[iQuad], 64);
      continue;
    }
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t iBlk = 4 * iQuad + j;
      WriteBlock4x4(c, pCache, bIntra, kCatLuma4x4, kNnzScan[iBlk], pC->asLuma[iBlk], 16);
    }
  }
}

void WriteChromaResidual(QV264E_CTX *pCtx, QV264E_CABAC *c, bool bIntra) {
  const QV264E_MB_CTX &mb = pCtx->stMb;
  if (mb.iCbpChroma == 0) return;
  const QV264E_COEFS *pC = mb.pstCoefs;
  const Neighbours n = NeighboursOf(pCtx);
  for (int32_t iPlane = 0; iPlane < 2; ++iPlane) {
    const int32_t iBit = 9 + iPlane;
    const int32_t iInc = DcTerm(n.pLeft, iBit, bIntra) + 2 * DcTerm(n.pTop, iBit, bIntra);
    WriteBlock(c, kCatChromaDc, kCabacCbfOffset[kCatChromaDc] + iInc,
               iPlane == 0 ? pC->asCbDc : pC->asCrDc, 4);
  }
  if (mb.iCbpChroma != 2) return;
  for (int32_t i = 0; i < 8; ++i) {
    WriteBlock4x4(c, &mb.stCache, bIntra, kCatChromaAc, kNnzScan[16 + i], pC->asChromaAc[i] + 1,
                  15);
  }
}

// ---------------------------------------------------------------------------------------------
// Macroblock layer
// ---------------------------------------------------------------------------------------------
void WriteQpDelta(QV264E_CTX *pCtx, QV264E_CABAC *c) {
  const int32_t iDelta = pCtx->stMb.iQpDelta;
  const int32_t iMapped = iDelta > 0 ? 2 * iDelta - 1 : -2 * iDelta;
  int32_t iCtx = kCtxQpDelta + (pCtx->stMb.iPrevQpDelta != 0 ? 1 : 0);
  for (int32_t i = 0; i < iMapped; ++i) {
    Bin(c, iCtx, 1);
    iCtx = kCtxQpDelta + (i == 0 ? 2 : 3);
  }
  Bin(c, iCtx, 0);
}

void WriteChromaMode(QV264E_CTX *pCtx, QV264E_CABAC *c) {
  const Neighbours n = NeighboursOf(pCtx);
  auto term = [](const QV264E_MBROWINFO *pN) {
    return pN != nullptr && IsIntraType(pN->iType) && pN->ucChromaMode != 0 ? 1 : 0;
  };
  const int32_t iMode = SignalledChroma(pCtx->stMb.iChromaMode);
  Bin(c, kCtxChromaMode + term(n.pLeft) + term(n.pTop), iMode > 0 ? 1 : 0);
  if (iMode > 0) Bin(c, kCtxChromaMode + 3, iMode > 1 ? 1 : 0);
  if (iMode > 1) Bin(c, kCtxChromaMode + 3, iMode > 2 ? 1 : 0);
}

void WriteCbp(QV264E_CTX *pCtx, QV264E_CABAC *c) {
  const Neighbours n = NeighboursOf(pCtx);
  const int32_t iLuma = pCtx->stMb.iCbpLuma;
  // The term is 1 when the neighbouring 8x8 block is not coded; unavailable counts as coded.
  auto lumaTerm = [](const QV264E_MBROWINFO *pN, int32_t iQuad) {
    return pN != nullptr && ((pN->sCbp >> iQuad) & 1) == 0 ? 1 : 0;
  };
  auto ownTerm = [iLuma](int32_t iQuad) { return ((iLuma >> iQuad) & 1) == 0 ? 1 : 0; };
  const int32_t aiInc[4] = {
      lumaTerm(n.pLeft, 1) + 2 * lumaTerm(n.pTop, 2),
      ownTerm(0) + 2 * lumaTerm(n.pTop, 3),
      lumaTerm(n.pLeft, 3) + 2 * ownTerm(0),
      ownTerm(2) + 2 * ownTerm(1),
  };
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad)
    Bin(c, kCtxCbpLuma + aiInc[iQuad], (iLuma >> iQuad) & 1);
  const int32_t iChroma = pCtx->stMb.iCbpChroma;
  auto chromaTerm = [](const QV264E_MBROWINFO *pN, int32_t iMin) {
    if (pN == nullptr || pN->iType == kMbPSkip) return 0;
    return ((pN->sCbp >> 4) & 3) >= iMin ? 1 : 0;
  };
  Bin(c, kCtxCbpChroma + chromaTerm(n.pLeft, 1) + 2 * chromaTerm(n.pTop, 1), iChroma != 0 ? 1 : 0);
  if (iChroma != 0) {
    Bin(c, kCtxCbpChroma + 4 + chromaTerm(n.pLeft, 2) + 2 * chromaTerm(n.pTop, 2),
        iChroma == 2 ? 1 : 0);
  }
}

void WriteIntraNxN(QV264E_CTX *pCtx, QV264E_CABAC *c, int32_t iTypeInc) {
  QV264E_MB_CTX &mb = pCtx->stMb;
  if (pCtx->stSlice.iSliceType == kSliceI) {
    Bin(c, kCtxMbTypeI + iTypeInc, 0);
  } else {
    Bin(c, kCtxMbTypeP, 1);
    Bin(c, kCtxMbTypeIInP, 0);
  }
  if (pCtx->stPps.bTransform8x8) Bin(c, kCtxTransform8x8 + mb.iT8x8Ctx, mb.bTransform8x8);
  const int32_t iStep = mb.bTransform8x8 ? 4 : 1;
  for (int32_t iBlk = 0; iBlk < 16; iBlk += iStep) {
    const int32_t iMode =
        mb.bTransform8x8 ? SignalledI4(mb.acI8Mode[iBlk / 4]) : SignalledI4(mb.acI4Mode[iBlk]);
    const int32_t iPred = QV264E_GetPredPredModeI4x4(&mb.stCache, iBlk);
    if (iMode == iPred) {
      Bin(c, kCtxPrevIntraFlag, 1);
      continue;
    }
    Bin(c, kCtxPrevIntraFlag, 0);
    const int32_t iRem = iMode < iPred ? iMode : iMode - 1;
    for (int32_t k = 0; k < 3; ++k)
      Bin(c, kCtxRemIntraMode, (iRem >> k) & 1);
  }
  WriteChromaMode(pCtx, c);
  WriteCbp(pCtx, c);
  if (mb.iCbpLuma == 0 && mb.iCbpChroma == 0) return;
  WriteQpDelta(pCtx, c);
  WriteLumaResidual(pCtx, c, true);
  WriteChromaResidual(pCtx, c, true);
}

void WriteIntra16x16(QV264E_CTX *pCtx, QV264E_CABAC *c, int32_t iTypeInc) {
  const QV264E_MB_CTX &mb = pCtx->stMb;
  const int32_t iPred = SignalledI16(mb.iI16Mode);
  const int32_t iChroma = mb.iCbpChroma;
  if (pCtx->stSlice.iSliceType == kSliceI) {
    Bin(c, kCtxMbTypeI + iTypeInc, 1);
    QV264E_CabacEncodeTerminal(c, 0);
    Bin(c, kCtxMbTypeI + 3, mb.iCbpLuma != 0 ? 1 : 0);
    Bin(c, kCtxMbTypeI + 4, iChroma != 0 ? 1 : 0);
    if (iChroma != 0) Bin(c, kCtxMbTypeI + 5, iChroma == 2 ? 1 : 0);
    Bin(c, kCtxMbTypeI + 6, iPred >> 1);
    Bin(c, kCtxMbTypeI + 7, iPred & 1);
  } else {
    Bin(c, kCtxMbTypeP, 1);
    Bin(c, kCtxMbTypeIInP, 1);
    QV264E_CabacEncodeTerminal(c, 0);
    Bin(c, kCtxMbTypeIInP + 1, mb.iCbpLuma != 0 ? 1 : 0);
    Bin(c, kCtxMbTypeIInP + 2, iChroma != 0 ? 1 : 0);
    if (iChroma != 0) Bin(c, kCtxMbTypeIInP + 2, iChroma == 2 ? 1 : 0);
    Bin(c, kCtxMbTypeIInP + 3, iPred >> 1);
    Bin(c, kCtxMbTypeIInP + 3, iPred & 1);
  }
  WriteChromaMode(pCtx, c);
  WriteQpDelta(pCtx, c);
  WriteLumaResidual(pCtx, c, true);
  WriteChromaResidual(pCtx, c, true);
}

// One vector difference component: prefix of at most 9 ones (contexts by the neighbours' sum,
// then +3 .. +6), the third-order Exp-Golomb suffix and the sign as bypass bins.
void WriteMvdComponent(QV264E_CABAC *c, int32_t iBase, int32_t iSum, int32_t iValue) {
  const int32_t iAbs = iValue < 0 ? -iValue : iValue;
  const int32_t iFirst = iBase + (iSum < 3 ? 0 : (iSum <= 32 ? 1 : 2));
  const int32_t iPrefix = iAbs < 9 ? iAbs : 9;
  for (int32_t i = 0; i <= iPrefix && i < 9; ++i) {
    const int32_t iCtx = i == 0 ? iFirst : iBase + (i + 2 < 6 ? i + 2 : 6);
    Bin(c, iCtx, i < iPrefix ? 1 : 0);
  }
  if (iAbs >= 9) BypassExpGolomb(c, iAbs - 9, 3);
  if (iAbs != 0) Bypass(c, iValue < 0 ? 1 : 0);
}

void WriteInter(QV264E_CTX *pCtx, QV264E_CABAC *c) {
  QV264E_MB_CTX &mb = pCtx->stMb;
  const QV264E_MBCACHE *pCache = &mb.stCache;
  static const int32_t kPos16x16[1] = {5};
  static const int32_t kPos16x8[2] = {5, 9};
  static const int32_t kPos8x16[2] = {5, 6};
  static const int32_t kPos8x8[4] = {5, 6, 9, 10};
  const int32_t *piPos = kPos16x16;
  int32_t iParts = 1;
  Bin(c, kCtxMbTypeP, 0);
  switch (mb.iPartition) {
    case kPart16x8:
      Bin(c, kCtxMbTypeP + 1, 1);
      Bin(c, kCtxMbTypeP + 3, 1);
      piPos = kPos16x8, iParts = 2;
      break;
    case kPart8x16:
      Bin(c, kCtxMbTypeP + 1, 1);
      Bin(c, kCtxMbTypeP + 3, 0);
      piPos = kPos8x16, iParts = 2;
      break;
    case kPart8x8:
      Bin(c, kCtxMbTypeP + 1, 0);
      Bin(c, kCtxMbTypeP + 2, 1);
      piPos = kPos8x8, iParts = 4;
      for (int32_t i = 0; i < 4; ++i)
        Bin(c, kCtxSubMbTypeP, 1);  // one 8x8 partition
      break;
    default:
      Bin(c, kCtxMbTypeP + 1, 0);
      Bin(c, kCtxMbTypeP + 2, 0);
      break;
  }
  if (pCtx->stFrm.iRefsActive > 1) {
    // Every partition carries the macroblock's reference. The neighbours' terms: left and top
    // macroblocks from the cache, partitions of this macroblock from its own reference.
    const int32_t iOwn = mb.iRef > 0 ? 1 : 0;
    const int32_t iLeft = pCache->acRef[3] > 0 ? 1 : 0;
    const int32_t iTop = pCache->acRef[1] > 0 ? 1 : 0;
    for (int32_t i = 0; i < iParts; ++i) {
      const int32_t iPos = piPos[i];
      const int32_t iA = (iPos == 5 || iPos == 9) ? iLeft : iOwn;
      const int32_t iB = (iPos == 5 || iPos == 6) ? iTop : iOwn;
      int32_t iCtx = kCtxRefIdx + iA + 2 * iB;
      for (int32_t k = 0; k < mb.iRef; ++k) {
        Bin(c, iCtx, 1);
        iCtx = kCtxRefIdx + (k == 0 ? 4 : 5);
      }
      Bin(c, iCtx, 0);
    }
  }
  for (int32_t i = 0; i < iParts; ++i) {
    const int32_t iPos = piPos[i];
    for (int32_t iComp = 0; iComp < 2; ++iComp) {
      const int32_t iA = pCache->asMvd[iPos - 1][iComp];
      const int32_t iB = pCache->asMvd[iPos - 4][iComp];
      const int32_t iSum = (iA < 0 ? -iA : iA) + (iB < 0 ? -iB : iB);
      WriteMvdComponent(c, iComp == 0 ? kCtxMvdX : kCtxMvdY, iSum, pCache->asMvd[iPos][iComp]);
    }
  }
  WriteCbp(pCtx, c);
  if (pCtx->stPps.bTransform8x8 && mb.iCbpLuma != 0)
    Bin(c, kCtxTransform8x8 + mb.iT8x8Ctx, mb.bTransform8x8);
  if (mb.iCbpLuma == 0 && mb.iCbpChroma == 0) return;
  WriteQpDelta(pCtx, c);
  WriteLumaResidual(pCtx, c, false);
  WriteChromaResidual(pCtx, c, false);
}

// The end-of-slice decision 0 before every macroblock but the slice's first, the skip flag in P
// slices, then the macroblock layer; a type the coder cannot write is refused first, with
// nothing coded.
uint32_t CabacWriteMbLayer(QV264E_CTX *pCtx) {
  const int32_t iType = pCtx->stMb.iMbType;
  const bool bP = pCtx->stSlice.iSliceType == kSliceP;
  const int32_t iPart = pCtx->stMb.iPartition;
  const bool bKnown =
      iType == kMbI4x4 || iType == kMbI8x8 || iType == kMbI16x16 || iType == kMbPSkip ||
      (iType == kMbP && (iPart == kPart16x16 || iPart == kPart16x8 || iPart == kPart8x16)) ||
      (iType == kMbP8x8 && iPart == kPart8x8);
  if (!bKnown || (iType >= kMbP && !bP)) return IQV264E_ERR_MB_TYPE;
  if (pCtx->stMb.iMbIdx != pCtx->stSlice.iSliceFirstMb)
    QV264E_CabacEncodeTerminal(&pCtx->stCabac, 0);
  if (bP) {
    QV264E_CabacWriteMbSkip(pCtx, iType == kMbPSkip ? 1 : 0);
    if (iType == kMbPSkip) return IQV264E_OK;
  }
  QV264E_CabacWriteMB(pCtx, &pCtx->stCabac);
  return IQV264E_OK;
}

// Slice data start: cabac_alignment_one_bit up to the byte boundary, the contexts for the
// slice's type and QP (cabac_init_idc 0), and the coder at the aligned position.
void CabacStartSlice(QV264E_CTX *pCtx) {
  QV264E_BITWRITER *pBw = &pCtx->stBw;
  if (!QV264E_BwAligned(pBw)) QV264E_BwPut(pBw, 0xFF, 8 - pBw->iAccBits % 8);
  QV264E_BwFlushBytes(pBw);
  QV264E_CabacContextInit(pCtx->stCabac.aucState, pCtx->stSlice.iSliceType, pCtx->stSlice.iSliceQp,
                          0);
  QV264E_CabacEncodeInit(&pCtx->stCabac, pBw->pucCur, pBw->pucEnd);
}

// end_of_slice_flag 1 and the flush; the bit writer goes on behind the slice data.
void CabacEndSlice(QV264E_CTX *pCtx) {
  QV264E_CabacEncodeTerminal(&pCtx->stCabac, 1);
  QV264E_CabacEncodeFlush(&pCtx->stCabac);
  pCtx->stBw.pucCur = pCtx->stCabac.pucCur;
  pCtx->stBw.ullAcc = 0;
  pCtx->stBw.iAccBits = 0;
}

// The size the slice would have if it ended now: the bytes written and held, the bits still in
// low and the ten bits of the terminating bin and the flush, up to the byte boundary.
int32_t CabacBytes(const QV264E_CTX *pCtx) {
  const QV264E_CABAC &c = pCtx->stCabac;
  return static_cast<int32_t>(c.pucCur - pCtx->stBw.pucStart) + c.iOutstanding +
         (c.iQueue + 8 + 10 + 7) / 8;
}

int64_t CabacPosOf(const QV264E_CTX *pCtx) {
  return QV264E_CabacPos(&pCtx->stCabac);
}

void CabacSave(const QV264E_CTX *pCtx, QV264E_ENTROPY_STATE *pState) {
  pState->stBw = pCtx->stBw;
  pState->stCabac = pCtx->stCabac;
  const QV264E_CABAC &c = pCtx->stCabac;
  pState->ucLastByte = c.pucCur > c.pucStart ? c.pucCur[-1] : 0;
}

void CabacRestore(QV264E_CTX *pCtx, const QV264E_ENTROPY_STATE *pState) {
  pCtx->stBw = pState->stBw;
  pCtx->stCabac = pState->stCabac;
  QV264E_CABAC &c = pCtx->stCabac;
  if (c.pucCur > c.pucStart) c.pucCur[-1] = pState->ucLastByte;
}

const QV264E_ENTROPY kCabac = {CabacWriteMbLayer, CabacEndSlice, CabacBytes,  CabacStartSlice,
                               CabacPosOf,        CabacSave,     CabacRestore};

}  // namespace

void QV264E_CabacWriteMbSkip(QV264E_CTX *pCtx, int32_t bSkip) {
  const Neighbours n = NeighboursOf(pCtx);
  const int32_t iInc = (n.pLeft != nullptr && !n.pLeft->ucSkipped ? 1 : 0) +
                       (n.pTop != nullptr && !n.pTop->ucSkipped ? 1 : 0);
  Bin(&pCtx->stCabac, kCtxSkipP + iInc, bSkip ? 1 : 0);
}

void QV264E_CabacWriteMB(QV264E_CTX *pCtx, QV264E_CABAC *c) {
  const Neighbours n = NeighboursOf(pCtx);
  // I slices: the first mb_type bin counts the neighbours that are not intra NxN.
  const int32_t iTypeInc = (n.pLeft != nullptr && n.pLeft->iType != kMbI4x4 ? 1 : 0) +
                           (n.pTop != nullptr && n.pTop->iType != kMbI4x4 ? 1 : 0);
  switch (pCtx->stMb.iMbType) {
    case kMbI4x4:
    case kMbI8x8:
      WriteIntraNxN(pCtx, c, iTypeInc);
      break;
    case kMbI16x16:
      WriteIntra16x16(pCtx, c, iTypeInc);
      break;
    default:
      WriteInter(pCtx, c);
      break;
  }
}

int32_t QV264E_CabacContextInit(uint8_t *pucState, int32_t iSliceType, int32_t iSliceQp,
                                int32_t iCabacInitIdc) {
  if (iSliceType != kSliceI && iCabacInitIdc != 0) return -1;
  const int8_t(*pTable)[2] = iSliceType == kSliceI ? kCabacContextInitI : kCabacContextInitP;
  const int32_t iQp = iSliceQp < 0 ? 0 : (iSliceQp > 51 ? 51 : iSliceQp);
  for (int32_t i = 0; i < kCabacContextCount; ++i) {
    int32_t iState = ((pTable[i][0] * iQp) >> 4) + pTable[i][1];
    iState = iState < 1 ? 1 : (iState > 126 ? 126 : iState);
    pucState[i] = static_cast<uint8_t>(iState);
  }
  return 0;
}

void QV264E_CabacEncodeInit(QV264E_CABAC *pCabac, uint8_t *pucCur, uint8_t *pucEnd) {
  pCabac->iLow = 0;
  pCabac->iRange = 510;
  pCabac->iQueue = -9;
  pCabac->iOutstanding = 0;
  pCabac->pucStart = pucCur;
  pCabac->pucCur = pucCur;
  pCabac->pucEnd = pucEnd;
}

void QV264E_CabacEncodeDecision(QV264E_CABAC *pCabac, int32_t iCtx, int32_t iBin) {
  const int32_t iState = pCabac->aucState[iCtx];
  const int32_t iLps = kCabacRangeLps[iState][(pCabac->iRange >> 6) & 3];
  pCabac->iRange -= iLps;
  if (iBin != (iState >> 6)) {
    pCabac->iLow += pCabac->iRange;
    pCabac->iRange = iLps;
  }
  pCabac->aucState[iCtx] = kCabacTransition[iBin & 1][iState];
  Renorm(pCabac);
}

void QV264E_CabacEncodeBypass(QV264E_CABAC *pCabac, int32_t iBin) {
  pCabac->iLow <<= 1;
  if (iBin) pCabac->iLow += pCabac->iRange;
  pCabac->iQueue += 1;
  PutByte(pCabac);
}

void QV264E_CabacEncodeTerminal(QV264E_CABAC *pCabac, int32_t iBin) {
  pCabac->iRange -= 2;
  if (iBin) {
    pCabac->iLow += pCabac->iRange;
    pCabac->iLow <<= 7;
    pCabac->iRange = 2 << 7;
    pCabac->iQueue += 7;
    PutByte(pCabac);
  } else {
    Renorm(pCabac);
  }
}

void QV264E_CabacEncodeFlush(QV264E_CABAC *pCabac) {
  // The last three bits of the code: the two top bits of the 10-bit interval base, then the stop
  // bit in place of the third; the bits below are dropped and zero bits fill the last byte.
  pCabac->iLow = ((pCabac->iLow | 0x80) & ~0x7F) << 3;
  pCabac->iQueue += 3;
  PutByte(pCabac);
  PutByte(pCabac);
  if (pCabac->iQueue > -8) {
    pCabac->iLow <<= -pCabac->iQueue;
    pCabac->iQueue = 0;
    PutByte(pCabac);
  }
  for (; pCabac->iOutstanding > 0 && pCabac->pucCur < pCabac->pucEnd; --pCabac->iOutstanding)
    *pCabac->pucCur++ = 0xFF;
  pCabac->iOutstanding = 0;
}

int64_t QV264E_CabacPos(const QV264E_CABAC *pCabac) {
  return pCabac->iQueue +
         8 * (static_cast<int64_t>(pCabac->pucCur - pCabac->pucStart) + pCabac->iOutstanding);
}

const QV264E_ENTROPY *QV264E_GetCabac() {
  return &kCabac;
}

const QV264E_ENTROPY *QV264E_GetEntropy(int32_t bCabac) {
  return bCabac ? &kCabac : QV264E_GetCavlc();
}
