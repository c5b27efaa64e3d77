// The encoder's per-frame pre-analysis: a half-resolution copy of the input luma, and for every
// 8x8 block of it (one macroblock of the picture) an inter cost from a small whole-sample motion
// search against the previous reference's copy and an intra cost; from them the intra share, the
// mean motion, the high-motion and scene-change flags, and per macroblock a start vector for the
// full-resolution search.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "codec/h264/encoder_internal.h"

namespace {

constexpr int32_t kBorder = kQv264eLowresBorder;
constexpr int32_t kIterations = 16;
constexpr int32_t kZeroGoodEnough = 64;

int32_t Median(int32_t a, int32_t b, int32_t c) {
  const int32_t iMin = a < b ? (a < c ? a : c) : (b < c ? b : c);
  const int32_t iMax = a > b ? (a > c ? a : c) : (b > c ? b : c);
  return a + b + c - iMin - iMax;
}

}  // namespace

// Half-resolution luma of the input into the frame's plane, borders repeated.
void QV264E_BuildLowresRows(const QV264E_CTX *pCtx, QV264E_FRAME *pF, int32_t iFirstRow,
                            int32_t iEndRow) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const uint8_t *pucSrc = pCtx->stFrm.apucIn[0];
  const int32_t iSrcPitch = pCtx->stFrm.aiInPitch[0];
  const int32_t iW = pCtx->stFrm.iCodedWidth / 2;
  const int32_t iH = pCtx->stFrm.iCodedHeight / 2;
  const int32_t iPitch = pCtx->stFrm.iLowresPitch;
  uint8_t *pucDst = pF->pucLowres;
  iEndRow = iEndRow < iH ? iEndRow : iH;
  if (iFirstRow >= iEndRow) return;
  // The kernel leaves the last 16 columns and the last row to this loop (its SIMD member reads
  // ahead of both).
  const int32_t iKernelW = iW > 16 ? iW - 16 : 0;
  const int32_t iKernelEnd = iEndRow < iH - 1 ? iEndRow : iH - 1;
  if (iKernelW > 0 && iKernelEnd > iFirstRow) {
    k.frame_init_lowres_core(pucSrc + static_cast<ptrdiff_t>(2 * iFirstRow) * iSrcPitch,
                             pucDst + static_cast<ptrdiff_t>(iFirstRow) * iPitch, iSrcPitch, iPitch,
                             iKernelW, iKernelEnd - iFirstRow);
  }
  auto One = [&](int32_t x, int32_t y) {
    const uint8_t *r0 = pucSrc + static_cast<ptrdiff_t>(2 * y) * iSrcPitch + 2 * x;
    const uint8_t *r1 = r0 + iSrcPitch;
    pucDst[y * iPitch + x] =
        static_cast<uint8_t>((((r0[0] + r1[0] + 1) >> 1) + ((r0[1] + r1[1] + 1) >> 1) + 1) >> 1);
  };
  for (int32_t y = iFirstRow; y < iKernelEnd; ++y) {
    for (int32_t x = iKernelW; x < iW; ++x)
      One(x, y);
  }
  if (iEndRow == iH) {
    for (int32_t x = 0; x < iW; ++x)
      One(x, iH - 1);
  }
  for (int32_t y = iFirstRow; y < iEndRow; ++y) {
    uint8_t *pucRow = pucDst + static_cast<ptrdiff_t>(y) * iPitch;
    memset(pucRow - kBorder, pucRow[0], kBorder);
    memset(pucRow + iW, pucRow[iW - 1], kBorder);
  }
  // The rows above and below repeat the first and last row, borders included.
  for (int32_t y = 1; y <= kBorder && iFirstRow == 0; ++y) {
    memcpy(pucDst - static_cast<ptrdiff_t>(y) * iPitch - kBorder, pucDst - kBorder,
           static_cast<size_t>(iW + 2 * kBorder));
  }
  for (int32_t y = 1; y <= kBorder && iEndRow == iH; ++y) {
    memcpy(pucDst + static_cast<ptrdiff_t>(iH - 1 + y) * iPitch - kBorder,
           pucDst + static_cast<ptrdiff_t>(iH - 1) * iPitch - kBorder,
           static_cast<size_t>(iW + 2 * kBorder));
  }
}

void QV264E_BuildLowres(QV264E_CTX *pCtx, QV264E_FRAME *pF) {
  QV264E_BuildLowresRows(pCtx, pF, 0, pCtx->stFrm.iCodedHeight / 2);
}

namespace {

struct BlockSearch {
  const uint8_t *pucSrc;  // the block at pitch 16
  const uint8_t *pucRef;  // the co-sited block of the previous half-resolution plane
  int32_t iPitch;
  const int16_t *psCost;
  int32_t iMvpX;  // quarter samples
  int32_t iMvpY;
  int32_t iMinX, iMaxX, iMinY, iMaxY;  // whole samples
};

int32_t VectorCost(const BlockSearch &b, int32_t iX, int32_t iY) {
  return b.psCost[4 * iX - b.iMvpX] + b.psCost[4 * iY - b.iMvpY];
}

// Whole-sample diamond: up, down, left, right; the current position keeps ties, then the
// earlier direction.
void Diamond(const QV264E_FXN_TABLE &k, const BlockSearch &b, int32_t *piX, int32_t *piY,
             int32_t *piCost) {
  for (int32_t i = 0; i < kIterations; ++i) {
    const uint8_t *p = b.pucRef + static_cast<ptrdiff_t>(*piY) * b.iPitch + *piX;
    int32_t aiScore[4];
    k.sad_x4[QV264E_PIXEL_8x8](b.pucSrc, p - b.iPitch, p + b.iPitch, p - 1, p + 1, b.iPitch,
                               aiScore);
    static const int32_t kDx[4] = {0, 0, -1, 1};
    static const int32_t kDy[4] = {-1, 1, 0, 0};
    int32_t iBest = -1;
    int32_t iBestCost = *piCost;
    for (int32_t d = 0; d < 4; ++d) {
      const int32_t iX = *piX + kDx[d];
      const int32_t iY = *piY + kDy[d];
      const int32_t iCost = aiScore[d] + VectorCost(b, iX, iY);
      if (iCost < iBestCost) {
        iBestCost = iCost;
        iBest = d;
      }
    }
    if (iBest < 0) return;
    const int32_t iX = *piX + kDx[iBest];
    const int32_t iY = *piY + kDy[iBest];
    if (iX < b.iMinX || iX > b.iMaxX || iY < b.iMinY || iY > b.iMaxY) return;
    *piX = iX;
    *piY = iY;
    *piCost = iBestCost;
  }
}

// The rate control's QP window for the frame from what the pre-analysis measured: in constant-QP
// control a complexity jump of 1.8 times opens the maximum by 5 for the frame; in VBR without
// the caller's limits the window follows the intra share and, for desktop sharing, the frame's
// complexity and a counter of quiet frames.
void SetQpWindow(QV264E_CTX *pCtx, int32_t iComplexity, bool bFirst) {
  const QV264E_PARAMS &p = pCtx->stParam;
  QV264E_RC &rc = pCtx->stRc;
  const bool bLimits = p.bQpLimits != 0;
  if (p.iRcType == 0) {
    const int32_t iPrev = pCtx->iPrevComplexity;
    pCtx->iPrevComplexity = iComplexity;
    if (bLimits) {
      rc.fMaxQp = p.fMaxQp;
    } else if (iPrev > 0 && iComplexity > 1.8 * iPrev) {
      rc.fMaxQp = 51.0f;  // the usual 48 opened by 5, at most 51
    } else {
      rc.fMaxQp = 48.0f;
    }
    return;
  }
  if (p.iRcType != 1 || bLimits) return;
  const double dShare = pCtx->stFrm.dIntraShare;
  if (p.iDesktopShare != 1) {
    rc.fMinQp = dShare > 0.95 ? 22.0f : 26.0f;
    rc.fMaxQp = dShare > 0.95 ? 44.0f : 45.0f;
    return;
  }
  const int32_t iMbs = pCtx->stFrm.iMbCount;
  pCtx->fQuietFrames = iComplexity < 1.5 * iMbs ? pCtx->fQuietFrames + 0.5f : 0.0f;
  const int32_t iInterior = (pCtx->stFrm.iMbWidth - 2) * (pCtx->stFrm.iMbHeight - 2);
  const int32_t iO = iInterior > 0 ? iComplexity / iInterior : 0;
  int32_t iExtra = 0;
  if (p.isAdaptQPmax && iO > 200) iExtra = (3 * iO / 200 - 3) < 10 ? 3 * iO / 200 - 3 : 10;
  int32_t iMax = 39 + iExtra;
  int32_t iMin = 13;
  if (bFirst) {
    iMax = 38 + iExtra;
    iMin = 26;
  } else if (dShare > 0.8 || iO > 100) {
    iMin = 31;
  } else if (pCtx->stFrm.bHighMotion) {
    iMax = 45;
    iMin = 26;
  }
  const float fMax = static_cast<float>(iMax) - pCtx->fQuietFrames;
  rc.fMinQp = static_cast<float>(iMin);
  rc.fMaxQp = fMax > rc.fMinQp ? fMax : rc.fMinQp;
}

}  // namespace

void QV264E_LowresCostBlock(const QV264E_CTX *pCtx, QV264E_FRAME *pCur, const QV264E_FRAME *pPrev,
                            int32_t x, int32_t y, QV264E_LOWRES_SUMS *pSums) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const int32_t iC = pCtx->stFrm.iMbWidth;
  const int32_t iR = pCtx->stFrm.iMbHeight;
  const int32_t iPitch = pCtx->stFrm.iLowresPitch;
  const int16_t *psCost = pCtx->pstQuant->apsMvCost[12];
  alignas(16) uint8_t aucSrc[8 * QV264E_FENC_STRIDE];
  alignas(16) uint8_t aucRec[9 * QV264E_FDEC_STRIDE];
  const int32_t iIdx = y * iC + x;
  const uint8_t *pucBlk = pCur->pucLowres + static_cast<ptrdiff_t>(8 * y) * iPitch + 8 * x;
  for (int32_t r = 0; r < 8; ++r)
    memcpy(aucSrc + r * QV264E_FENC_STRIDE, pucBlk + r * iPitch, 8);
  int32_t iInter = 0x7FFFFFFF;
  int16_t *psMv = pCur->psLowresMv + 2 * iIdx;
  psMv[0] = psMv[1] = 0;
  if (pPrev != nullptr) {
    // Predictor: median of left, top and top-right (top-left at the right edge); a missing
    // neighbour counts as zero.
    int32_t aiLeft[2] = {0, 0};
    int32_t aiTop[2] = {0, 0};
    int32_t aiTopRight[2] = {0, 0};
    if (x > 0) {
      aiLeft[0] = psMv[-2];
      aiLeft[1] = psMv[-1];
    }
    const int32_t iTrX = x + 1 < iC ? x + 1 : x - 1;
    if (y > 0) {
      const int16_t *psAbove = psMv - 2 * iC;
      aiTop[0] = psAbove[0];
      aiTop[1] = psAbove[1];
      if (iTrX >= 0) {
        aiTopRight[0] = psAbove[2 * (iTrX - x)];
        aiTopRight[1] = psAbove[2 * (iTrX - x) + 1];
      }
    }
    // Kept in registers for the zero test below: read back from the record, the two halves
    // would be loaded as one word right after two separate stores, which stalls.
    const int32_t iMvpX = Median(aiLeft[0], aiTop[0], aiTopRight[0]);
    const int32_t iMvpY = Median(aiLeft[1], aiTop[1], aiTopRight[1]);
    BlockSearch b{aucSrc,     pPrev->pucLowres + static_cast<ptrdiff_t>(8 * y) * iPitch + 8 * x,
                  iPitch,     psCost,
                  iMvpX,      iMvpY,
                  -4 - 8 * x, 8 * (iC - x) - 4,
                  -4 - 8 * y, 8 * (iR - y) - 4};
    // The search reads the reference at pitch 16 for the source only; the x4 kernel takes
    // the source at the macroblock pitch.
    int32_t iBx = 0;
    int32_t iBy = 0;
    int32_t iCost = static_cast<int32_t>(
                        k.sad[QV264E_PIXEL_8x8](aucSrc, QV264E_FENC_STRIDE, b.pucRef, iPitch)) +
                    VectorCost(b, 0, 0);
    const bool bZeroPred = (iMvpX | iMvpY) == 0;
    if (!(bZeroPred && iCost < kZeroGoodEnough)) {
      // Start at the predictor when it beats zero.
      const int32_t iPx = iMvpX >> 2;
      const int32_t iPy = iMvpY >> 2;
      if (!bZeroPred && iPx >= b.iMinX && iPx <= b.iMaxX && iPy >= b.iMinY && iPy <= b.iMaxY) {
        const uint8_t *p = b.pucRef + static_cast<ptrdiff_t>(iPy) * iPitch + iPx;
        const int32_t iPredCost =
            static_cast<int32_t>(k.sad[QV264E_PIXEL_8x8](aucSrc, QV264E_FENC_STRIDE, p, iPitch)) +
            VectorCost(b, iPx, iPy);
        if (iPredCost < iCost) {
          iBx = iPx;
          iBy = iPy;
          iCost = iPredCost;
        }
      }
      Diamond(k, b, &iBx, &iBy, &iCost);
    }
    const bool bZero = iBx == 0 && iBy == 0;
    iInter = iCost - VectorCost(b, iBx, iBy) + (bZero ? -2 : 3);
    iInter = iInter < 1 ? 1 : iInter;
    psMv[0] = static_cast<int16_t>(4 * iBx);
    psMv[1] = static_cast<int16_t>(4 * iBy);
    pSums->llMotion += abs(4 * iBx) + abs(4 * iBy);
  }
  // Intra: the cheapest of DC, horizontal and vertical from the block's top row and left
  // column, plus 5.
  // The kernel builds its predictions inside the block and reads only these edges: the row
  // above (top-left included) and the column to the left.
  memcpy(aucRec + 7, pucBlk - iPitch - 1, 9);
  for (int32_t r = 0; r < 8; ++r)
    aucRec[(r + 1) * QV264E_FDEC_STRIDE + 7] = pucBlk[r * iPitch - 1];
  int32_t aiScore[3];
  k.intra_sad_x3[QV264E_INTRA_X3_CHROMA](aucSrc, aucRec + QV264E_FDEC_STRIDE + 8, aiScore);
  int32_t iIntra = aiScore[0] < aiScore[1] ? aiScore[0] : aiScore[1];
  iIntra = (iIntra < aiScore[2] ? iIntra : aiScore[2]) + 5;
  // The hint in 64-bit arithmetic: the inter cost of a key frame is the largest integer.
  pCur->pucIntraHint[iIdx] =
      (pCtx->stFrm.bUseLtr || iIntra < 3 * static_cast<int64_t>(iInter)) ? 1 : 0;
  // The block's cost, once: the cheaper of intra and inter (a key frame's inter cost is the
  // largest integer), doubled with long-term references.
  const int64_t llMin = iIntra < iInter ? iIntra : iInter;
  const int64_t llCost = pCtx->stFrm.bUseLtr ? 2 * llMin : llMin;
  if (pCtx->stFrm.piMbCost != nullptr) {
    // The rate control's macroblock complexity, for every block.
    pCtx->stFrm.piMbCost[iIdx] = static_cast<int32_t>(llCost < 0x7FFFFFFF ? llCost : 0x7FFFFFFF);
  }
  const bool bInterior = x > 0 && y > 0 && x < iC - 1 && y < iR - 1;
  if (bInterior) {
    pSums->llIntraBetter += iIntra < iInter ? 1 : 0;
    pSums->llComplexity += llCost;
    pSums->llIntraTotal += iIntra;
  }
}

int32_t QV264E_LowresFrameFinish(QV264E_CTX *pCtx, bool bIntraOnly,
                                 const QV264E_LOWRES_SUMS &stSums) {
  const int32_t iC = pCtx->stFrm.iMbWidth;
  const int32_t iR = pCtx->stFrm.iMbHeight;
  const int32_t iInterior = (iC - 2) * (iR - 2);
  pCtx->stFrm.dIntraShare =
      iInterior > 0 ? static_cast<double>(stSums.llIntraBetter) / iInterior : 1.0;
  if (!bIntraOnly) {
    const double dHalfArea =
        4.0 * (pCtx->stFrm.iCodedWidth / 2) * (pCtx->stFrm.iCodedHeight / 2) / 101376.0;
    pCtx->stFrm.dMeanMotion = (static_cast<double>(stSums.llMotion) / 4.0) / sqrt(dHalfArea) /
                              static_cast<double>(iC * iR);
  }
  int64_t llFrame = bIntraOnly ? stSums.llIntraTotal : stSums.llComplexity;
  llFrame = llFrame < 1 ? 1 : (llFrame > 0x7FFFFFFF ? 0x7FFFFFFF : llFrame);
  return static_cast<int32_t>(llFrame);
}

int32_t QV264E_LowresFrameCost(QV264E_CTX *pCtx, QV264E_FRAME *pCur, const QV264E_FRAME *pPrev) {
  QV264E_LOWRES_SUMS stSums{};
  for (int32_t y = 0; y < pCtx->stFrm.iMbHeight; ++y) {
    for (int32_t x = 0; x < pCtx->stFrm.iMbWidth; ++x)
      QV264E_LowresCostBlock(pCtx, pCur, pPrev, x, y, &stSums);
  }
  return QV264E_LowresFrameFinish(pCtx, pPrev == nullptr, stSums);
}

void QV264E_PreAnalyse(QV264E_CTX *pCtx, bool bIntraOnly) {
  QV264E_FRAME *pCur = pCtx->stFrm.pstRec;
  const QV264E_FRAME *pPrev = bIntraOnly ? nullptr : pCtx->stFrm.apstRef[0];
  // With workers the picture is built strip by strip in the same round as its costs.
  const bool bThreads = pCtx->iThreadNum >= 2 && pCtx->pstPool != nullptr;
  if (!bThreads) QV264E_BuildLowres(pCtx, pCur);
  const int32_t iComplexity = bThreads ? QV264E_LowresFrameCostBands(pCtx, pCur, pPrev)
                                       : QV264E_LowresFrameCost(pCtx, pCur, pPrev);
  // The coefficient-threshold switch: a frame analysed at quality 3 turns decimation off for the
  // rest of the encoder's life.
  if (pCtx->iAnalyseQuality >= 3) pCtx->bDecimate = 0;
  // Histories of the last four frames steer the macroblock analysis.
  for (int32_t i = 4; i > 0; --i) {
    pCtx->stFrm.adIntraShareHist[i] = pCtx->stFrm.adIntraShareHist[i - 1];
    pCtx->stFrm.adMotionHist[i] = pCtx->stFrm.adMotionHist[i - 1];
  }
  pCtx->stFrm.adIntraShareHist[0] = pCtx->stFrm.dIntraShare;
  pCtx->stFrm.adMotionHist[0] = pCtx->stFrm.dMeanMotion;
  double dShares = 0.0;
  double dMotion = 0.0;
  for (int32_t i = 0; i < 4; ++i) {
    dShares += pCtx->stFrm.adIntraShareHist[i];
    dMotion += pCtx->stFrm.adMotionHist[i];
  }
  pCtx->stFrm.bHighMotion = (dShares > 3.0 || dMotion > 30.0) ? 1 : 0;
  pCtx->stFrm.iComplexity = iComplexity;
  SetQpWindow(pCtx, iComplexity, bIntraOnly);
  pCtx->stFrm.bSceneChange = (!bIntraOnly && pCtx->stFrm.dIntraShare > 0.85) ? 1 : 0;
}
