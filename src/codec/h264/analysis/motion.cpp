// Motion estimation and compensation of P macroblocks: vector limits, predictors, the skip
// probe, candidate start points, the integer diamond search, half- and quarter-sample
// refinement, the choice between references, skip, inter and intra, and the quarter-sample
// prediction of luma and chroma.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "codec/h264/encoder_internal.h"

namespace {

constexpr int32_t kNoCost = 0x7FFFFFFF;
constexpr int32_t kMvRange = 512;      // quarter samples: at most 128 samples away
constexpr int32_t kMvOutside = 24;     // samples a block may reach outside the picture
constexpr int32_t kWindowInset = 20;   // quarter samples between the limits and the window
constexpr int32_t kDiamondSteps = 16;  // full-sample search steps
constexpr int32_t kMaxCandidates = 8;

int32_t Clip(int32_t iValue, int32_t iLo, int32_t iHi) {
  return iValue < iLo ? iLo : (iValue > iHi ? iHi : iValue);
}

int32_t Median(int32_t a, int32_t b, int32_t c) {
  const int32_t iMin = a < b ? (a < c ? a : c) : (b < c ? b : c);
  const int32_t iMax = a > b ? (a > c ? a : c) : (b > c ? b : c);
  return a + b + c - iMin - iMax;
}

uint32_t PackMv(QV264E_MV stMv) {
  return static_cast<uint32_t>(static_cast<uint16_t>(stMv.sX)) |
         (static_cast<uint32_t>(static_cast<uint16_t>(stMv.sY)) << 16);
}

QV264E_MV UnpackMv(uint32_t uiMv) {
  return {static_cast<int16_t>(uiMv & 0xFFFFu), static_cast<int16_t>(uiMv >> 16)};
}

// Exp-Golomb length of a reference index as the slice codes it.
int32_t RefBits(int32_t iRef, int32_t iActive) {
  if (iActive <= 1) return 0;
  if (iActive == 2) return 1;
  return QV264E_UeSize(static_cast<uint32_t>(iRef));
}

// The vector cost of mv against the predictor, from the QP's table.
struct MvCost {
  const int16_t *psTable;
  QV264E_MV stMvp;
  int32_t operator()(int32_t iX, int32_t iY) const {
    return psTable[iX - stMvp.sX] + psTable[iY - stMvp.sY];
  }
};

// The full-sample search window of the limits.
struct Window {
  int32_t iMinX;
  int32_t iMaxX;
  int32_t iMinY;
  int32_t iMaxY;
};

Window WindowOf(const QV264E_MV_LIMITS &l) {
  return {(l.iMinX + kWindowInset + 3) >> 2, (l.iMaxX - kWindowInset) >> 2,
          (l.iMinY + kWindowInset + 3) >> 2, (l.iMaxY - kWindowInset) >> 2};
}

bool Inside(const Window &w, int32_t iX, int32_t iY) {
  return iX >= w.iMinX && iX <= w.iMaxX && iY >= w.iMinY && iY <= w.iMaxY;
}

// Full-sample luma of reference pRef at the macroblock plus (iX, iY) samples.
const uint8_t *FullPel(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, int32_t iX, int32_t iY) {
  return pRef->pucY + pCtx->stMb.iRecOffsetY + static_cast<ptrdiff_t>(iY) * pCtx->stFrm.iRefPitchY +
         iX;
}

// Partition sizes by pixel-size index, and each partition's offset in the macroblock.
constexpr int32_t kPartW[QV264E_PIXEL_SIZES] = {16, 16, 8, 8, 8, 4, 4};
constexpr int32_t kPartH[QV264E_PIXEL_SIZES] = {16, 8, 16, 8, 4, 8, 4};

// Search state of one partition and reference.
struct Search {
  const QV264E_FRAME *pRef;
  MvCost cost;
  Window win;
  int32_t iBestX;  // full samples
  int32_t iBestY;
  int32_t iBestCost;
  int32_t iSize = QV264E_PIXEL_16x16;
  int32_t iOffX = 0;  // partition offset in the macroblock, samples
  int32_t iOffY = 0;
};

const uint8_t *SrcOf(const QV264E_CTX *pCtx, const Search &s) {
  return pCtx->stMb.pucSrcBlk + s.iOffY * kSrcPitch + s.iOffX;
}

const uint8_t *RefOf(const QV264E_CTX *pCtx, const Search &s, int32_t iX, int32_t iY) {
  return FullPel(pCtx, s.pRef, iX + s.iOffX, iY + s.iOffY);
}

QV264E_PixelCmpFxn CmpOf(const QV264E_CTX *pCtx, int32_t iSize) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  return pCtx->iAnalyseQuality > 2 ? k.satd[iSize] : k.sad[iSize];
}

// Moves the search to the first strictly cheapest of n neighbours (scores with the vector cost
// added); false when none beats the current best.
bool MoveToBest(Search *pS, const int32_t *aiScore, const int32_t *aiDx, const int32_t *aiDy,
                int32_t iCount) {
  const int32_t x = pS->iBestX;
  const int32_t y = pS->iBestY;
  int32_t iBest = -1;
  int32_t iBestCost = pS->iBestCost;
  for (int32_t i = 0; i < iCount; ++i) {
    const int32_t iCost = aiScore[i] + pS->cost(4 * (x + aiDx[i]), 4 * (y + aiDy[i]));
    if (iCost < iBestCost) {
      iBestCost = iCost;
      iBest = i;
    }
  }
  if (iBest < 0) return false;
  pS->iBestX = x + aiDx[iBest];
  pS->iBestY = y + aiDy[iBest];
  pS->iBestCost = iBestCost;
  return true;
}

// Small-diamond descent from the current best, at most kDiamondSteps steps; stops when the
// centre is best or after a move out of the window.
void DiamondSearch(const QV264E_CTX *pCtx, Search *pS) {
  const QV264E_PixelCmpX4Fxn pX4 = pCtx->stFxn.cmp_x4[pS->iSize];
  const int32_t iPitch = pCtx->stFrm.iRefPitchY;
  const uint8_t *pucSrc = SrcOf(pCtx, *pS);
  for (int32_t iStep = 0; iStep < kDiamondSteps; ++iStep) {
    const uint8_t *pucC = RefOf(pCtx, *pS, pS->iBestX, pS->iBestY);
    int32_t aiScore[4];
    pX4(pucSrc, pucC - iPitch, pucC + iPitch, pucC - 1, pucC + 1, iPitch, aiScore);
    static const int32_t kDx[4] = {0, 0, -1, 1};
    static const int32_t kDy[4] = {-1, 1, 0, 0};
    if (!MoveToBest(pS, aiScore, kDx, kDy, 4)) return;
    if (!Inside(pS->win, pS->iBestX, pS->iBestY)) return;
  }
}

// One step over the eight surrounding points; moves to the first strictly cheapest.
void FastSearch(const QV264E_CTX *pCtx, Search *pS) {
  const QV264E_PixelCmpX4Fxn pX4 = pCtx->stFxn.cmp_x4[pS->iSize];
  const int32_t iPitch = pCtx->stFrm.iRefPitchY;
  const uint8_t *pucSrc = SrcOf(pCtx, *pS);
  const uint8_t *pucC = RefOf(pCtx, *pS, pS->iBestX, pS->iBestY);
  int32_t aiScore[8];
  pX4(pucSrc, pucC - iPitch, pucC + iPitch, pucC - 1, pucC + 1, iPitch, aiScore);
  pX4(pucSrc, pucC - iPitch - 1, pucC + iPitch - 1, pucC - iPitch + 1, pucC + iPitch + 1, iPitch,
      aiScore + 4);
  static const int32_t kDx[8] = {0, 0, -1, 1, -1, -1, 1, 1};
  static const int32_t kDy[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
  MoveToBest(pS, aiScore, kDx, kDy, 8);
}

// Candidates of reference iRef: the predictor, zero, and the best 16x16 vectors of the left,
// top and top-left neighbours that were searched.
int32_t GetCandidateMvs(const QV264E_CTX *pCtx, QV264E_MV stMvp, int32_t iRef, QV264E_MV *pList) {
  int32_t iCount = 0;
  pList[iCount++] = stMvp;
  pList[iCount++] = QV264E_MV{0, 0};
  const int16_t *psPre = pCtx->stFrm.pstRec->psLowresMv + 2 * pCtx->stMb.iMbIdx;
  if (psPre[0] != 0 || psPre[1] != 0) {
    pList[iCount++] = {static_cast<int16_t>(Clip(2 * psPre[0], -kMvRange, kMvRange)),
                       static_cast<int16_t>(Clip(2 * psPre[1], -kMvRange, kMvRange))};
  }
  const int32_t iSlots = pCtx->iRefNum + 1;
  const int32_t iX = pCtx->stMb.iMbX;
  const uint8_t ucF = pCtx->stMb.ucNeigh;
  const QV264E_MBROWINFO *pCur = pCtx->stMb.apstRow[0];
  const QV264E_MBROWINFO *pUp = pCtx->stMb.apstRow[1];
  if ((ucF & kNeighLeft) && pCur[iX - 1].iType != kMbPSkip) {
    pList[iCount++] = UnpackMv(pCtx->stMb.apuiBestMv[0][(iX - 1) * iSlots + iRef]);
  }
  if ((ucF & kNeighTop) && pUp[iX].iType != kMbPSkip) {
    pList[iCount++] = UnpackMv(pCtx->stMb.apuiBestMv[1][iX * iSlots + iRef]);
  }
  if ((ucF & kNeighTopLeft) && pUp[iX - 1].iType != kMbPSkip) {
    pList[iCount++] = UnpackMv(pCtx->stMb.apuiBestMv[1][(iX - 1) * iSlots + iRef]);
  }
  // Temporal candidates: the vectors the first reference stored for this macroblock and the one
  // below, scaled by the distances in picture order.
  const QV264E_FRAME *pCol = pCtx->stFrm.apstRef[0];
  if (pCol->iFrameType == kFrameKey) return iCount;
  const int32_t iNum = 256 * (pCtx->stFrm.iPoc - pCtx->stFrm.apstRef[iRef]->iKey);
  for (int32_t iDy = 0; iDy < 2; ++iDy) {
    const int32_t iRow = pCtx->stMb.iMbY + iDy;
    if (iRow >= pCtx->stFrm.iMbHeight) break;
    const int32_t iIdx = iRow * pCtx->stFrm.iMbWidth + iX;
    const int32_t iColRef = pCol->pcMbRef[iIdx];
    if (pCol->pcMbType[iIdx] <= kMbIPcm || iColRef < 0 || iColRef >= pCol->iRefCount) continue;
    const int32_t iDen = pCol->iKey - pCol->aiRefKeys[iColRef];
    const int32_t iFactor = iDen == 0 ? 0 : (iDen == -1 ? -iNum : iNum / iDen);
    const int16_t *psMv = pCol->psMbMv + 8 * iIdx;
    pList[iCount++] = {static_cast<int16_t>(Clip((psMv[0] * iFactor) >> 8, -kMvRange, kMvRange)),
                       static_cast<int16_t>(Clip((psMv[1] * iFactor) >> 8, -kMvRange, kMvRange))};
  }
  return iCount;
}

// Scores n blocks of one stride against the search's source block, four or three to a call (six
// as two threes), the one or two left over one by one.
void ScoreBlocks(const QV264E_CTX *pCtx, const Search &s, const uint8_t *const *ppucRef,
                 int32_t iStride, int32_t iCount, int32_t *piScore) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const uint8_t *pucSrc = SrcOf(pCtx, s);
  int32_t i = 0;
  for (; iCount - i >= 4 && iCount - i != 6; i += 4) {
    k.cmp_x4[s.iSize](pucSrc, ppucRef[i], ppucRef[i + 1], ppucRef[i + 2], ppucRef[i + 3], iStride,
                      piScore + i);
  }
  for (; iCount - i >= 3; i += 3)
    k.cmp_x3[s.iSize](pucSrc, ppucRef[i], ppucRef[i + 1], ppucRef[i + 2], iStride, piScore + i);
  const QV264E_PixelCmpFxn pCmp = CmpOf(pCtx, s.iSize);
  for (; i < iCount; ++i)
    piScore[i] = static_cast<int32_t>(pCmp(pucSrc, kSrcPitch, ppucRef[i], iStride));
}

// The cheapest candidate, rounded down to full samples and clipped to the window, becomes the
// start of the search; duplicates are evaluated once.
void GetMeStartPointQPel(const QV264E_CTX *pCtx, Search *pS, const QV264E_MV *pList,
                         int32_t iCount) {
  int32_t aiX[kMaxCandidates];
  int32_t aiY[kMaxCandidates];
  const uint8_t *apucRef[kMaxCandidates] = {};
  int32_t iSeen = 0;
  for (int32_t i = 0; i < iCount; ++i) {
    const int32_t iX = Clip(pList[i].sX >> 2, pS->win.iMinX, pS->win.iMaxX);
    const int32_t iY = Clip(pList[i].sY >> 2, pS->win.iMinY, pS->win.iMaxY);
    bool bDup = false;
    for (int32_t j = 0; j < iSeen && !bDup; ++j)
      bDup = aiX[j] == iX && aiY[j] == iY;
    if (bDup) continue;
    aiX[iSeen] = iX;
    aiY[iSeen] = iY;
    apucRef[iSeen] = RefOf(pCtx, *pS, iX, iY);
    ++iSeen;
  }
  int32_t aiScore[kMaxCandidates];
  ScoreBlocks(pCtx, *pS, apucRef, pCtx->stFrm.iRefPitchY, iSeen, aiScore);
  pS->iBestCost = kNoCost;
  for (int32_t i = 0; i < iSeen; ++i) {
    const int32_t iCost = aiScore[i] + pS->cost(4 * aiX[i], 4 * aiY[i]);
    if (iCost < pS->iBestCost) {
      pS->iBestCost = iCost;
      pS->iBestX = aiX[i];
      pS->iBestY = aiY[i];
    }
  }
}

void QuarterSources(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv, int32_t iOffX,
                    int32_t iOffY, int32_t iSize, const uint8_t **ppucA, const uint8_t **ppucB);

// Scores up to four quarter-sample vectors of the search: whole and half positions are compared
// in their plane without a copy, quarter positions through the average of their two planes,
// built in one prediction buffer each.
void ScoreQuarter(const QV264E_CTX *pCtx, const Search &s, const QV264E_MV *pMv, int32_t iCount,
                  uint8_t (*paucPred)[16 * kRecPitch], int32_t *piScore) {
  if (iCount == 0) return;
  const int32_t iPitch = pCtx->stFrm.iRefPitchY;
  const uint8_t *apucRef[4] = {};
  int32_t aiStride[4] = {};
  for (int32_t i = 0; i < iCount; ++i) {
    const uint8_t *pucA = nullptr;
    const uint8_t *pucB = nullptr;
    QuarterSources(pCtx, s.pRef, pMv[i], s.iOffX, s.iOffY, s.iSize, &pucA, &pucB);
    if (pucB == nullptr) {
      apucRef[i] = pucA;
      aiStride[i] = iPitch;
    } else {
      pCtx->stFxn.avg[s.iSize](paucPred[i], kRecPitch, pucA, iPitch, pucB, iPitch, 32);
      apucRef[i] = paucPred[i];
      aiStride[i] = kRecPitch;
    }
  }
  bool bOneStride = true;
  for (int32_t i = 1; i < iCount; ++i)
    bOneStride = bOneStride && aiStride[i] == aiStride[0];
  if (bOneStride) {
    ScoreBlocks(pCtx, s, apucRef, aiStride[0], iCount, piScore);
    return;
  }
  for (int32_t i = 0; i < iCount; ++i)
    ScoreBlocks(pCtx, s, apucRef + i, aiStride[i], 1, piScore + i);
}

// Half-sample diamond (one step) then quarter-sample four-point search around the full-sample
// best; the result stays inside the limits.
QV264E_MV SubPelRefine(const QV264E_CTX *pCtx, Search *pS) {
  alignas(16) uint8_t aaucPred[4][16 * kRecPitch];
  const QV264E_MV_LIMITS &l = pCtx->stMb.stMvLimits;
  QV264E_MV stBest = {static_cast<int16_t>(4 * pS->iBestX), static_cast<int16_t>(4 * pS->iBestY)};
  int32_t iBestCost = pS->iBestCost;
  for (int32_t iStep : {2, 1}) {
    const QV264E_MV stCentre = stBest;
    // Ties: the half-sample step keeps up, down, left, right; the quarter-sample step right,
    // left, down, up.
    const bool bHalf = iStep == 2;
    const int32_t aiDx[4] = {bHalf ? 0 : 1, bHalf ? 0 : -1, bHalf ? -2 : 0, bHalf ? 2 : 0};
    const int32_t aiDy[4] = {bHalf ? -2 : 0, bHalf ? 2 : 0, bHalf ? 0 : 1, bHalf ? 0 : -1};
    QV264E_MV astMv[4];
    int32_t iCount = 0;
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t iX = stCentre.sX + aiDx[i];
      const int32_t iY = stCentre.sY + aiDy[i];
      if (iX < l.iMinX || iX > l.iMaxX || iY < l.iMinY || iY > l.iMaxY) continue;
      astMv[iCount++] = {static_cast<int16_t>(iX), static_cast<int16_t>(iY)};
    }
    int32_t aiScore[4];
    ScoreQuarter(pCtx, *pS, astMv, iCount, aaucPred, aiScore);
    for (int32_t i = 0; i < iCount; ++i) {
      const int32_t iCost = aiScore[i] + pS->cost(astMv[i].sX, astMv[i].sY);
      if (iCost < iBestCost) {
        iBestCost = iCost;
        stBest = astMv[i];
      }
    }
  }
  pS->iBestCost = iBestCost;
  return stBest;
}

QV264E_MV ClipMv(QV264E_MV stMv, const QV264E_MV_LIMITS &l) {
  return {static_cast<int16_t>(Clip(stMv.sX, l.iMinX, l.iMaxX)),
          static_cast<int16_t>(Clip(stMv.sY, l.iMinY, l.iMaxY))};
}

// Predicts a block of chroma at the luma vector into the reconstruction block.
void McChromaBlock(QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const uint8_t *pucSrc = pRef->pucUV + pCtx->stMb.iRecOffsetC;
  uint8_t *pucCb = pCtx->stMb.pucRecBlk + kRecCb;
  if (stMv.sX == 0 && stMv.sY == 0) {
    k.load_deinterleave_chroma_fdec(pucCb, pucSrc, pCtx->stFrm.iRefPitchC, 8);
  } else {
    k.mc_chroma(pucCb, pucCb + (kRecCr - kRecCb), kRecPitch, pucSrc, pCtx->stFrm.iRefPitchC,
                stMv.sX, stMv.sY, 8, 8);
  }
}

// The skip vector is usable only when it lies inside the limits: a skipped macroblock takes its
// vector from the neighbours, so the encoder cannot clip it.
bool SkipMvInside(const QV264E_CTX *pCtx) {
  const QV264E_MV_LIMITS &l = pCtx->stMb.stMvLimits;
  const QV264E_MV v = pCtx->stMb.stSkipMv;
  return v.sX >= l.iMinX && v.sX <= l.iMaxX && v.sY >= l.iMinY && v.sY <= l.iMaxY;
}

bool NeighbourSkipped(const QV264E_MBCACHE &c) {
  for (int32_t i = 0; i < 4; ++i) {
    if (c.aiNeighType[i] == kMbPSkip) return true;
  }
  return false;
}

// Partitions of a partition code: pixel-size index, count and offsets, in coding order.
struct PartLayout {
  int32_t iSize;
  int32_t iCount;
  int32_t aiX[4];
  int32_t aiY[4];
};

const PartLayout &LayoutOf(int32_t iPartition) {
  static const PartLayout k16x16 = {QV264E_PIXEL_16x16, 1, {0}, {0}};
  static const PartLayout k16x8 = {QV264E_PIXEL_16x8, 2, {0, 0}, {0, 8}};
  static const PartLayout k8x16 = {QV264E_PIXEL_8x16, 2, {0, 8}, {0, 0}};
  static const PartLayout k8x8 = {QV264E_PIXEL_8x8, 4, {0, 8, 0, 8}, {0, 0, 8, 8}};
  switch (iPartition) {
    case kPart16x8:
      return k16x8;
    case kPart8x16:
      return k8x16;
    case kPart8x8:
      return k8x8;
    default:
      return k16x16;
  }
}

// Cache grid position of the quadrant holding sample (x, y) of the macroblock.
int32_t QuadrantPos(int32_t iX, int32_t iY) {
  return 5 + (iX >= 8 ? 1 : 0) + (iY >= 8 ? 4 : 0);
}

// A neighbour of a partition for its predictor.
struct Neighbour {
  bool bAvail;
  int32_t iRef;
  int32_t iX;
  int32_t iY;
};

// The neighbour at grid position iPos: positions 5, 6, 9, 10 are the current macroblock (with
// the reference being searched), the others the neighbours' edges.
Neighbour NeighbourAt(const QV264E_MBCACHE *pCache, int32_t iPos, int32_t iCurRef) {
  static const int32_t kRefOf[12] = {0, 1, 1, 2, 3, -1, -1, -1, 3, -1, -1, -1};
  const int16_t *ps = pCache->asMv[iPos];
  if (kRefOf[iPos] < 0) return {true, iCurRef, ps[0], ps[1]};
  const int32_t iRef = pCache->acRef[kRefOf[iPos]];
  return {iRef != -2, iRef, ps[0], ps[1]};
}

// The standard's predictor from A, B, C (D when C is unavailable); iDirectional 1 takes A, 2 B
// and 3 C when that neighbour alone is asked for and uses the reference.
QV264E_MV PredictFrom(Neighbour a, Neighbour b, Neighbour c, const Neighbour &d, int32_t iRef,
                      int32_t iDirectional) {
  if (!c.bAvail) c = d;
  if (!b.bAvail && !c.bAvail && a.bAvail) {
    b = a;
    c = a;
  }
  const Neighbour *apN[3] = {&a, &b, &c};
  if (iDirectional > 0 && apN[iDirectional - 1]->bAvail && apN[iDirectional - 1]->iRef == iRef) {
    return {static_cast<int16_t>(apN[iDirectional - 1]->iX),
            static_cast<int16_t>(apN[iDirectional - 1]->iY)};
  }
  const int32_t iMatches =
      (a.bAvail && a.iRef == iRef) + (b.bAvail && b.iRef == iRef) + (c.bAvail && c.iRef == iRef);
  if (iMatches == 1) {
    const Neighbour &n = (a.bAvail && a.iRef == iRef) ? a : ((b.bAvail && b.iRef == iRef) ? b : c);
    return {static_cast<int16_t>(n.iX), static_cast<int16_t>(n.iY)};
  }
  const int32_t iAx = a.bAvail ? a.iX : 0, iAy = a.bAvail ? a.iY : 0;
  const int32_t iBx = b.bAvail ? b.iX : 0, iBy = b.bAvail ? b.iY : 0;
  const int32_t iCx = c.bAvail ? c.iX : 0, iCy = c.bAvail ? c.iY : 0;
  return {static_cast<int16_t>(Median(iAx, iBx, iCx)), static_cast<int16_t>(Median(iAy, iBy, iCy))};
}

// Predictor of partition i of a partition code, from the cache (earlier partitions' vectors
// already in their quadrants).
QV264E_MV GetMVP(const QV264E_MBCACHE *pCache, int32_t iPartition, int32_t i, int32_t iRef) {
  auto N = [&](int32_t iPos) { return NeighbourAt(pCache, iPos, iRef); };
  const Neighbour kNone = {false, -1, 0, 0};
  switch (iPartition) {
    case kPart16x8:
      if (i == 0) return PredictFrom(N(4), N(1), N(3), N(0), iRef, 2);
      return PredictFrom(N(8), N(5), kNone, N(4), iRef, 1);
    case kPart8x16:
      if (i == 0) return PredictFrom(N(4), N(1), N(2), N(0), iRef, 1);
      return PredictFrom(N(5), N(2), N(3), N(1), iRef, 3);
    case kPart8x8:
      switch (i) {
        case 0:
          return PredictFrom(N(4), N(1), N(2), N(0), iRef, 0);
        case 1:
          return PredictFrom(N(5), N(2), N(3), N(1), iRef, 0);
        case 2:
          return PredictFrom(N(8), N(5), N(6), N(4), iRef, 0);
        default:
          return PredictFrom(N(9), N(6), kNone, N(5), iRef, 0);
      }
    default:
      return PredictFrom(N(4), N(1), N(3), N(0), iRef, 0);
  }
}

void SetQuadrants(QV264E_MBCACHE *pCache, int32_t iPartition, int32_t i, QV264E_MV stMv,
                  QV264E_MV stMvd) {
  const PartLayout &lay = LayoutOf(iPartition);
  const int32_t iX0 = lay.aiX[i];
  const int32_t iY0 = lay.aiY[i];
  for (int32_t y = iY0; y < iY0 + kPartH[lay.iSize]; y += 8) {
    for (int32_t x = iX0; x < iX0 + kPartW[lay.iSize]; x += 8) {
      const int32_t iPos = QuadrantPos(x, y);
      pCache->asMv[iPos][0] = stMv.sX;
      pCache->asMv[iPos][1] = stMv.sY;
      pCache->asMvd[iPos][0] = stMvd.sX;
      pCache->asMvd[iPos][1] = stMvd.sY;
    }
  }
}

// The inter decision into the context and the cache: one vector in all four quadrants.
void PMBSaveCache(QV264E_CTX *pCtx, int32_t iType, int32_t iRef, QV264E_MV stMv, QV264E_MV stMvp,
                  int32_t iPartition = kPart16x16) {
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  pCtx->stMb.iMbType = iType;
  pCtx->stMb.iPartition = iPartition;
  pCtx->stMb.bTransform8x8 = 0;
  pCtx->stMb.iRef = iRef;
  pCtx->stMb.stMv = stMv;
  pCtx->stMb.stMvp = stMvp;
  QV264E_SetOwnIntraModes(pCache, 2);
  pCache->acRef[4] = static_cast<int8_t>(iRef);
  if (iPartition != kPart16x16) return;  // the partitions' quadrants are already in the cache
  const int16_t sDx = iType == kMbPSkip ? 0 : static_cast<int16_t>(stMv.sX - stMvp.sX);
  const int16_t sDy = iType == kMbPSkip ? 0 : static_cast<int16_t>(stMv.sY - stMvp.sY);
  for (int32_t iPos : {5, 6, 9, 10}) {
    pCache->asMv[iPos][0] = stMv.sX;
    pCache->asMv[iPos][1] = stMv.sY;
    pCache->asMvd[iPos][0] = sDx;
    pCache->asMvd[iPos][1] = sDy;
  }
}

}  // namespace

void QV264E_SetMvLimits(QV264E_CTX *pCtx) {
  const int32_t iX = pCtx->stMb.iMbX;
  const int32_t iY = pCtx->stMb.iMbY;
  QV264E_MV_LIMITS &l = pCtx->stMb.stMvLimits;
  l.iMinX = -4 * (16 * iX + kMvOutside);
  l.iMinX = l.iMinX < -kMvRange ? -kMvRange : l.iMinX;
  l.iMaxX = 4 * (16 * (pCtx->stFrm.iMbWidth - iX - 1) + kMvOutside);
  l.iMaxX = l.iMaxX > kMvRange ? kMvRange : l.iMaxX;
  l.iMinY = -4 * (16 * iY + kMvOutside);
  l.iMinY = l.iMinY < -kMvRange ? -kMvRange : l.iMinY;
  l.iMaxY = 4 * (16 * (pCtx->stFrm.iMbHeight - iY - 1) + kMvOutside);
  l.iMaxY = l.iMaxY > kMvRange ? kMvRange : l.iMaxY;
  // The level bounds the vertical component further on small levels.
  const int32_t iR = pCtx->iLevelMvRangeY;
  if (l.iMinY < -iR) l.iMinY = -iR;
  if (l.iMaxY > iR - 1) l.iMaxY = iR - 1;
}

QV264E_MV QV264E_Get16x16MVP(const QV264E_MBCACHE *pCache, int32_t iRef) {
  // A: left (its top-right quadrant), B: top (bottom-left), C: top-right (bottom-left), or D:
  // top-left (bottom-right) when C is unavailable.
  int32_t iRefA = pCache->acRef[3];
  int32_t iRefB = pCache->acRef[1];
  int32_t iRefC = pCache->acRef[2];
  const int16_t *psA = pCache->asMv[4];
  const int16_t *psB = pCache->asMv[1];
  const int16_t *psC = pCache->asMv[3];
  if (iRefC == -2) {
    iRefC = pCache->acRef[0];
    psC = pCache->asMv[0];
  }
  if (iRefB == -2 && iRefC == -2 && iRefA != -2) {
    return {psA[0], psA[1]};
  }
  const int32_t iMatches = (iRefA == iRef) + (iRefB == iRef) + (iRefC == iRef);
  if (iMatches == 1) {
    const int16_t *ps = iRefA == iRef ? psA : (iRefB == iRef ? psB : psC);
    return {ps[0], ps[1]};
  }
  return {static_cast<int16_t>(Median(psA[0], psB[0], psC[0])),
          static_cast<int16_t>(Median(psA[1], psB[1], psC[1]))};
}

QV264E_MV QV264E_GetSkipMv(const QV264E_MBCACHE *pCache) {
  const int32_t iRefA = pCache->acRef[3];
  const int32_t iRefB = pCache->acRef[1];
  if (iRefA == -2 || iRefB == -2) return {0, 0};
  if (iRefA == 0 && pCache->asMv[4][0] == 0 && pCache->asMv[4][1] == 0) return {0, 0};
  if (iRefB == 0 && pCache->asMv[1][0] == 0 && pCache->asMv[1][1] == 0) return {0, 0};
  return QV264E_Get16x16MVP(pCache, 0);
}

void QV264E_McLuma(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv,
                   uint8_t *pucDst) {
  QV264E_McLumaPart(pCtx, pRef, stMv, pucDst, 0, 0, QV264E_PIXEL_16x16);
}

namespace {

// The one or two reference blocks whose (rounded) average is the quarter-sample prediction of a
// partition; the second is null when one plane holds the prediction itself.
void QuarterSources(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv, int32_t iOffX,
                    int32_t iOffY, int32_t iSize, const uint8_t **ppucA, const uint8_t **ppucB) {
  const int32_t iPitch = pCtx->stFrm.iRefPitchY;
  const ptrdiff_t iOffset = pCtx->stMb.iRecOffsetY +
                            static_cast<ptrdiff_t>((stMv.sY >> 2) + iOffY) * iPitch +
                            (stMv.sX >> 2) + iOffX;
  const uint8_t *pucF = pRef->pucY + iOffset;
  const uint8_t *pucH = pRef->apucHpel[0] + iOffset;
  const uint8_t *pucV = pRef->apucHpel[1] + iOffset;
  const uint8_t *pucC = pRef->apucHpel[2] + iOffset;
  const int32_t iFx = stMv.sX & 3;
  const int32_t iFy = stMv.sY & 3;
  if ((iFx | iFy) != 0) {
    // Rows of the half-sample planes this block reads (one more below for fractions of 3).
    const int32_t iRow = 16 * pCtx->stMb.iMbY + iOffY + (stMv.sY >> 2);
    const int32_t iCol = 16 * pCtx->stMb.iMbX + iOffX + (stMv.sX >> 2);
    QV264E_EnsureHpelArea(pCtx, pRef, iRow, iRow + kPartH[iSize], iCol, iCol + kPartW[iSize]);
  }
  // The one or two samples of each quarter position: fractions 0 and 2 read one plane, 1 and 3
  // average the two nearest (3 reads one sample right or one row lower).
  const uint8_t *pucA = nullptr;
  const uint8_t *pucB = nullptr;
  switch (iFy * 4 + iFx) {
    case 0:
      pucA = pucF;
      break;
    case 1:
      pucA = pucF;
      pucB = pucH;
      break;
    case 2:
      pucA = pucH;
      break;
    case 3:
      pucA = pucH;
      pucB = pucF + 1;
      break;
    case 4:
      pucA = pucF;
      pucB = pucV;
      break;
    case 5:
      pucA = pucH;
      pucB = pucV;
      break;
    case 6:
      pucA = pucH;
      pucB = pucC;
      break;
    case 7:
      pucA = pucH;
      pucB = pucV + 1;
      break;
    case 8:
      pucA = pucV;
      break;
    case 9:
      pucA = pucV;
      pucB = pucC;
      break;
    case 10:
      pucA = pucC;
      break;
    case 11:
      pucA = pucC;
      pucB = pucV + 1;
      break;
    case 12:
      pucA = pucV;
      pucB = pucF + iPitch;
      break;
    case 13:
      pucA = pucV;
      pucB = pucH + iPitch;
      break;
    case 14:
      pucA = pucC;
      pucB = pucH + iPitch;
      break;
    default:
      pucA = pucH + iPitch;
      pucB = pucV + 1;
      break;
  }
  *ppucA = pucA;
  *ppucB = pucB;
}

}  // namespace

void QV264E_McLumaPart(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv,
                       uint8_t *pucDst, int32_t iOffX, int32_t iOffY, int32_t iSize) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const int32_t iPitch = pCtx->stFrm.iRefPitchY;
  const uint8_t *pucA = nullptr;
  const uint8_t *pucB = nullptr;
  QuarterSources(pCtx, pRef, stMv, iOffX, iOffY, iSize, &pucA, &pucB);
  if (pucB == nullptr) {
    (kPartW[iSize] == 16 ? k.mc_copy_w16 : k.mc_copy_w8)(pucDst, kRecPitch, pucA, iPitch,
                                                         kPartH[iSize]);
  } else {
    k.avg[iSize](pucDst, kRecPitch, pucA, iPitch, pucB, iPitch, 32);
  }
}

void QV264E_MbMcP(QV264E_CTX *pCtx, int32_t iRef, QV264E_MV stMv) {
  const QV264E_FRAME *pRef = pCtx->stFrm.apstRef[iRef];
  QV264E_McLuma(pCtx, pRef, stMv, pCtx->stMb.pucRecBlk + kRecLuma);
  McChromaBlock(pCtx, pRef, stMv);
}

void QV264E_MbMcPartitions(QV264E_CTX *pCtx) {
  if (pCtx->stMb.iPartition == kPart16x16) {
    QV264E_MbMcP(pCtx, pCtx->stMb.iRef, pCtx->stMb.stMv);
    return;
  }
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_FRAME *pRef = pCtx->stFrm.apstRef[pCtx->stMb.iRef];
  const PartLayout &lay = LayoutOf(pCtx->stMb.iPartition);
  for (int32_t i = 0; i < lay.iCount; ++i) {
    const int32_t iOffX = lay.aiX[i];
    const int32_t iOffY = lay.aiY[i];
    const int16_t *psMv = pCtx->stMb.stCache.asMv[QuadrantPos(iOffX, iOffY)];
    const QV264E_MV stMv = {psMv[0], psMv[1]};
    QV264E_McLumaPart(pCtx, pRef, stMv, pCtx->stMb.pucRecBlk + kRecLuma + iOffY * kRecPitch + iOffX,
                      iOffX, iOffY, lay.iSize);
    const uint8_t *pucSrc = pRef->pucUV + pCtx->stMb.iRecOffsetC +
                            static_cast<ptrdiff_t>(iOffY / 2) * pCtx->stFrm.iRefPitchC + iOffX;
    uint8_t *pucCb = pCtx->stMb.pucRecBlk + kRecCb + (iOffY / 2) * kRecPitch + iOffX / 2;
    k.mc_chroma(pucCb, pucCb + (kRecCr - kRecCb), kRecPitch, pucSrc, pCtx->stFrm.iRefPitchC,
                stMv.sX, stMv.sY, kPartW[lay.iSize] / 2, kPartH[lay.iSize] / 2);
  }
}

int32_t QV264E_ProbeSkipMbP(QV264E_CTX *pCtx) {
  pCtx->stMb.bSkipPredReady = 0;
  if (!pCtx->stMb.bSkipMvValid) return 0;
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  const QV264E_FRAME *pRef = pCtx->stFrm.apstRef[0];
  uint8_t *pucRec = pCtx->stMb.pucRecBlk;
  QV264E_McLuma(pCtx, pRef, pCtx->stMb.stSkipMv, pucRec + kRecLuma);
  if (pCtx->stParam.bSkip) return 1;

  int16_t(*asDct)[16] = reinterpret_cast<int16_t(*)[16]>(pCtx->stMb.psDctScratch);
  int16_t asLevel[16];
  const int32_t iQp = pCtx->stMb.iQp;
  // A quadrant or block too small for any level to survive scores 0 without its transform, and
  // the blocks are transformed one by one, so that the probe stops at the first block that
  // takes the score above 5.
  const uint16_t *pusMf = pQ->aausMf4[kQuantInterY][iQp];
  const uint16_t *pusBias = pQ->aausBias4[kQuantInterY][iQp];
  int32_t iScore = 0;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    if (QV264E_InterQuadIsZero(pCtx, pucRec + kRecLuma, iQuad)) continue;
    for (int32_t iBlk = 4 * iQuad; iBlk < 4 * iQuad + 4; ++iBlk) {
      if (QV264E_InterBlockIsZero(pCtx, pucRec + kRecLuma, iBlk)) continue;
      const int32_t iX = 4 * kBlk4x4X[iBlk];
      const int32_t iY = 4 * kBlk4x4Y[iBlk];
      k.sub4x4_dct(asDct[iBlk], pCtx->stMb.pucSrcBlk + kSrcLuma + iY * kSrcPitch + iX,
                   pucRec + kRecLuma + iY * kRecPitch + iX);
      if (k.quant_4x4(asDct[iBlk], pusMf, pusBias) == 0) continue;
      k.zigzag_scan_4x4_frame(asLevel, asDct[iBlk]);
      iScore += k.decimate_score16(asLevel);
      if (iScore > 5) return 0;
    }
  }

  McChromaBlock(pCtx, pRef, pCtx->stMb.stSkipMv);
  const int32_t iThresh = (QV264E_ChromaLambda2(pCtx->stMb.iChromaQp) + 32) >> 6;
  const int32_t iQpc = pCtx->stMb.iChromaQp;
  for (int32_t iPlane = 0; iPlane < 2; ++iPlane) {
    const uint8_t *pucSrc = pCtx->stMb.pucSrcBlk + (iPlane == 0 ? kSrcCb : kSrcCr);
    const uint8_t *pucPred = pucRec + (iPlane == 0 ? kRecCb : kRecCr);
    const int32_t iList = iPlane == 0 ? kQuantInterCb : kQuantInterCr;
    const uint16_t *pusMf = pQ->aausMf4[iList][iQpc];
    const uint16_t *pusBias = pQ->aausBias4[iList][iQpc];
    const int32_t iSsd =
        static_cast<int32_t>(k.ssd[QV264E_PIXEL_8x8](pucSrc, kSrcPitch, pucPred, kRecPitch));
    if (iSsd < iThresh) continue;
    k.sub8x8_dct(asDct, pucSrc, pucPred);
    int16_t asDc[4];
    for (int32_t i = 0; i < 4; ++i) {
      asDc[i] = asDct[i][0];
      asDct[i][0] = 0;
    }
    k.dct2x2dc(asDc);
    if (k.quant_2x2_dc(asDc, pusMf[0] >> 1, pusBias[0] << 1) != 0) return 0;
    if (iSsd < 4 * iThresh) continue;
    int32_t iAcScore = 0;
    for (int32_t i = 0; i < 4; ++i) {
      if (k.quant_4x4(asDct[i], pusMf, pusBias) == 0) continue;
      // The scorer reads the AC levels at positions 1..15 behind a cleared DC.
      asLevel[0] = 0;
      k.zigzag_scan_4x4ac_frame(asLevel + 1, asDct[i]);
      iAcScore += k.decimate_score15(asLevel);
      if (iAcScore > 6) return 0;
    }
  }
  pCtx->stMb.bSkipPredReady = 1;
  return 1;
}

int32_t QV264E_AnalysePMB(QV264E_CTX *pCtx) {
  const bool bFast = pCtx->stParam.isFastEncode != 0;
  const QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iLambda = pCtx->stMb.iLambda;
  const int32_t iActive = pCtx->stFrm.iRefsActive;

  // Skip vector and probe.
  pCtx->stMb.bSkipPredReady = 0;
  pCtx->stMb.stSkipMv = QV264E_GetSkipMv(pCache);
  pCtx->stMb.bSkipMvValid = SkipMvInside(pCtx) ? 1 : 0;
  const QV264E_MV stSkip = pCtx->stMb.stSkipMv;
  int32_t iProbe = -1;  // not run
  const bool bSkipMode = pCtx->stParam.bSkip != 0;
  if (NeighbourSkipped(*pCache) || bSkipMode) {
    iProbe = QV264E_ProbeSkipMbP(pCtx);
    const bool bAllSkipped = pCache->aiNeighType[3] == kMbPSkip &&
                             pCache->aiNeighType[1] == kMbPSkip &&
                             pCache->aiNeighType[2] == kMbPSkip;
    if (iProbe == 1 && (bAllSkipped || bSkipMode || bFast)) {
      PMBSaveCache(pCtx, kMbPSkip, 0, stSkip, stSkip);
      return 1;
    }
  }

  // Integer search per reference.
  const int16_t *psCostTable = pCtx->pstQuant->apsMvCost[pCtx->stMb.iQp];
  const Window win = WindowOf(pCtx->stMb.stMvLimits);
  const int32_t iSlots = pCtx->iRefNum + 1;
  Search best{};
  best.iBestCost = kNoCost;
  QV264E_MV aLastList[kMaxCandidates];
  int32_t iLastCount = 0;
  int32_t iBestRef = 0;
  int32_t iBestRefCost = 0;
  for (int32_t r = 0; r < iActive; ++r) {
    const int32_t iRefCost = iLambda * RefBits(r, iActive);
    const QV264E_MV stMvp = r == 0 ? QV264E_Get16x16MVP(pCache, 0) : QV264E_Get16x16MVP(pCache, r);
    Search s{pCtx->stFrm.apstRef[r], MvCost{psCostTable, stMvp}, win, 0, 0, kNoCost};
    QV264E_MV aList[kMaxCandidates];
    const int32_t iCount = GetCandidateMvs(pCtx, stMvp, r, aList);
    GetMeStartPointQPel(pCtx, &s, aList, iCount);
    for (int32_t i = 0; i < iCount; ++i)
      aLastList[i] = aList[i];
    iLastCount = iCount;
    if (bFast) {
      FastSearch(pCtx, &s);
    } else {
      DiamondSearch(pCtx, &s);
    }
    const QV264E_MV stFull = {static_cast<int16_t>(4 * s.iBestX),
                              static_cast<int16_t>(4 * s.iBestY)};
    pCtx->stMb.apuiBestMv[0][pCtx->stMb.iMbX * iSlots + r] = PackMv(stFull);
    if (s.iBestCost + iRefCost < best.iBestCost + iBestRefCost || r == 0) {
      best = s;
      iBestRef = r;
      iBestRefCost = iRefCost;
    }
    if (bFast && r == 0 && iProbe < 0) {
      // Fast mode: a cheap search result at the skip vector is probed for a skip at once.
      const int32_t iDist = s.iBestCost - s.cost(stFull.sX, stFull.sY);
      const int32_t iNear = abs(stFull.sX - stSkip.sX) + abs(stFull.sY - stSkip.sY);
      if (iDist < 300 * iLambda && iNear <= 1) {
        iProbe = QV264E_ProbeSkipMbP(pCtx);
        if (iProbe == 1) {
          PMBSaveCache(pCtx, kMbPSkip, 0, stSkip, stSkip);
          return 1;
        }
      }
    }
  }
  const int32_t iInterCost = best.iBestCost + iBestRefCost;

  // A search result at the skip vector is probed for a skip before intra is considered: on
  // still content intra prediction from the reconstruction often scores as well as the
  // unchanged reference, and only the skip costs nothing to send.
  QV264E_MV stMv = {static_cast<int16_t>(4 * best.iBestX), static_cast<int16_t>(4 * best.iBestY)};
  const bool bNearSkip = abs(stMv.sX - stSkip.sX) <= 3 && abs(stMv.sY - stSkip.sY) <= 3;
  if (bNearSkip && iBestRef == 0) {
    if (iProbe < 0) iProbe = QV264E_ProbeSkipMbP(pCtx);
    if (iProbe == 1) {
      PMBSaveCache(pCtx, kMbPSkip, 0, stSkip, stSkip);
      return 1;
    }
  }

  // Intra check against the best inter cost.
  const bool bIntraCheck = !bFast || (iInterCost - iBestRefCost > 500 &&
                                      pCtx->stFrm.pstRec->pucIntraHint[pCtx->stMb.iMbIdx] != 0);
  if (bIntraCheck) {
    QV264E_MBUpdateInfo_UpLeftEdge(pCtx);
    const int32_t iIntra = QV264E_FastILumaAnalyse(pCtx, iInterCost, bFast ? 1 : 0);
    if (iIntra < iInterCost) {
      QV264E_FastIChromaAnalyse(pCtx);
      return 0;
    }
  }

  // Partitions below 16x16 at the highest quality.
  int32_t iPartition = kPart16x16;
  int32_t iWinCost = iInterCost;
  QV264E_MBCACHE *pMbCache = &pCtx->stMb.stCache;
  QV264E_MV astFull[4] = {stMv, stMv, stMv, stMv};  // full-sample vectors of the partitions
  // The distortion at each of those vectors, which the refinement starts from.
  const int32_t iDist16 = best.iBestCost - best.cost(stMv.sX, stMv.sY);
  int32_t aiDist[4] = {iDist16, iDist16, iDist16, iDist16};
  if (pCtx->iAnalyseQuality > 2 && !bFast) {
    const QV264E_FRAME *pRef = pCtx->stFrm.apstRef[iBestRef];
    const int32_t iRefBits = iLambda * RefBits(iBestRef, iActive);
    struct Found {
      int32_t iCost;  // distortion plus vector cost
      int32_t iDist;
      QV264E_MV stMv;
    };
    auto SearchPart = [&](int32_t iPart, int32_t i, const QV264E_MV *pList, int32_t iCount,
                          int32_t *piMvCost) {
      const PartLayout &lay = LayoutOf(iPart);
      const QV264E_MV stMvp = GetMVP(pMbCache, iPart, i, iBestRef);
      Search s{pRef,      MvCost{psCostTable, stMvp}, win, 0, 0, kNoCost, lay.iSize, lay.aiX[i],
               lay.aiY[i]};
      GetMeStartPointQPel(pCtx, &s, pList, iCount);
      DiamondSearch(pCtx, &s);
      const QV264E_MV stFull = {static_cast<int16_t>(4 * s.iBestX),
                                static_cast<int16_t>(4 * s.iBestY)};
      SetQuadrants(pMbCache, iPart, i, stFull, QV264E_MV{0, 0});
      *piMvCost = s.cost(stFull.sX, stFull.sY);
      return Found{s.iBestCost, s.iBestCost - *piMvCost, stFull};
    };
    pMbCache->acRef[4] = static_cast<int8_t>(iBestRef);
    // 8x8: the predictor, the best 16x16 vector and the next entries of the 16x16 candidates.
    QV264E_MV a8[4];
    int32_t aiDist8[4];
    int32_t aiMvCost8[4];
    int32_t iCost8 = -iRefBits;
    for (int32_t i = 0; i < 4; ++i) {
      QV264E_MV aList[kMaxCandidates];
      int32_t iCount = 0;
      aList[iCount++] = GetMVP(pMbCache, kPart8x8, i, iBestRef);
      aList[iCount++] = stMv;
      for (int32_t j = 0; j < i && 2 + j < iLastCount; ++j)
        aList[iCount++] = aLastList[2 + j];
      const auto r = SearchPart(kPart8x8, i, aList, iCount, &aiMvCost8[i]);
      iCost8 += r.iCost + iRefBits + iLambda;
      a8[i] = r.stMv;
      aiDist8[i] = r.iDist;
    }
    int32_t iBest = iInterCost;
    int32_t aiTotal[3] = {kNoCost, kNoCost, iCost8};  // 8x16, 16x8, 8x8
    QV264E_MV a16x8[2] = {};
    QV264E_MV a8x16[2] = {};
    int32_t aiDist16x8[2] = {};
    int32_t aiDist8x16[2] = {};
    if (iCost8 < iInterCost + aiMvCost8[1] + aiMvCost8[2]) {
      const int32_t aiPairQuads[2][2][2] = {{{0, 1}, {2, 3}}, {{0, 2}, {1, 3}}};
      for (int32_t iShape = 0; iShape < 2; ++iShape) {
        const int32_t iPart = iShape == 0 ? kPart16x8 : kPart8x16;
        QV264E_MV *pOut = iShape == 0 ? a16x8 : a8x16;
        int32_t *piDistOut = iShape == 0 ? aiDist16x8 : aiDist8x16;
        QV264E_MV aList[kMaxCandidates];
        int32_t iCount = 0;
        int32_t iTotal = 0;
        for (int32_t i = 0; i < 2; ++i) {
          aList[iCount++] = GetMVP(pMbCache, iPart, i, iBestRef);
          aList[iCount++] = stMv;
          aList[iCount++] = a8[aiPairQuads[iShape][i][0]];
          aList[iCount++] = a8[aiPairQuads[iShape][i][1]];
          int32_t iMvCost = 0;
          const auto r = SearchPart(iPart, i, aList, iCount, &iMvCost);
          iTotal += r.iCost + iRefBits;
          pOut[i] = r.stMv;
          piDistOut[i] = r.iDist;
        }
        aiTotal[iShape == 0 ? 1 : 0] = iTotal;
      }
    }
    // Equal totals keep 16x16, then 8x16, then 16x8, then 8x8.
    const int32_t aiCodes[3] = {kPart8x16, kPart16x8, kPart8x8};
    for (int32_t i = 0; i < 3; ++i) {
      if (aiTotal[i] < iBest) {
        iBest = aiTotal[i];
        iPartition = aiCodes[i];
      }
    }
    iWinCost = iBest;
    if (iPartition == kPart8x8) {
      for (int32_t i = 0; i < 4; ++i) {
        astFull[i] = a8[i];
        aiDist[i] = aiDist8[i];
      }
    } else if (iPartition == kPart16x8 || iPartition == kPart8x16) {
      const bool b16x8 = iPartition == kPart16x8;
      for (int32_t i = 0; i < 2; ++i) {
        astFull[i] = b16x8 ? a16x8[i] : a8x16[i];
        aiDist[i] = b16x8 ? aiDist16x8[i] : aiDist8x16[i];
      }
    }
  }

  // Final vectors in partition order: each predictor from the partitions before it, then the
  // fractional refinement unless the cost is already low.
  const PartLayout &lay = LayoutOf(iPartition);
  const int32_t iFmeThresh = pCtx->stParam.iFMEThresh * (pCtx->stMb.iQp + 10);
  const bool bRefine = pCtx->bSubPel && !bFast && !(iWinCost < iFmeThresh);
  pMbCache->acRef[4] = static_cast<int8_t>(iBestRef);
  QV264E_MV astMv[4];
  QV264E_MV astMvp[4];
  for (int32_t i = 0; i < lay.iCount; ++i) {
    const QV264E_MV stMvp = GetMVP(pMbCache, iPartition, i, iBestRef);
    Search s{pCtx->stFrm.apstRef[iBestRef],
             MvCost{psCostTable, stMvp},
             win,
             astFull[i].sX >> 2,
             astFull[i].sY >> 2,
             0,
             lay.iSize,
             lay.aiX[i],
             lay.aiY[i]};
    QV264E_MV stOut = astFull[i];
    if (bRefine) {
      // The search already measured the distortion at this vector; only the predictor changed.
      s.iBestCost = aiDist[i] + s.cost(astFull[i].sX, astFull[i].sY);
      stOut = SubPelRefine(pCtx, &s);
    }
    stOut = ClipMv(stOut, pCtx->stMb.stMvLimits);
    astMv[i] = stOut;
    astMvp[i] = stMvp;
    SetQuadrants(pMbCache, iPartition, i, stOut,
                 QV264E_MV{static_cast<int16_t>(stOut.sX - stMvp.sX),
                           static_cast<int16_t>(stOut.sY - stMvp.sY)});
  }
  if (iPartition == kPart16x16) {
    PMBSaveCache(pCtx, kMbP, iBestRef, astMv[0], astMvp[0]);
  } else {
    PMBSaveCache(pCtx, iPartition == kPart8x8 ? kMbP8x8 : kMbP, iBestRef, astMv[0], astMvp[0],
                 iPartition);
  }
  if (pCtx->stParam.bDct8x8 && !bFast) {
    // The 8x8 transform when the residual's 8x8 Hadamard cost is below its 4x4 one.
    const QV264E_FXN_TABLE &k = pCtx->stFxn;
    QV264E_MbMcPartitions(pCtx);
    const uint8_t *pucSrc = pCtx->stMb.pucSrcBlk + kSrcLuma;
    const uint8_t *pucPred = pCtx->stMb.pucRecBlk + kRecLuma;
    const uint32_t uiSa8d = k.sa8d[QV264E_PIXEL_16x16](pucSrc, kSrcPitch, pucPred, kRecPitch);
    const uint32_t uiSatd = k.satd[QV264E_PIXEL_16x16](pucSrc, kSrcPitch, pucPred, kRecPitch);
    pCtx->stMb.bTransform8x8 = uiSa8d < uiSatd ? 1 : 0;
  }
  return 1;
}
