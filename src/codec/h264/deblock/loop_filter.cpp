// In-loop deblocking of a reconstructed reference picture from its per-macroblock arrays, the
// border extension of the picture, and the half-sample planes that motion search and
// compensation read.
#include <stdlib.h>
#include <string.h>
#include <sched.h>

#include "codec/h264/encoder_internal.h"

namespace {

// Alpha and beta of the standard by index, and tC0 by index and strength 1..3.
constexpr uint8_t kAlpha[52] = {0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                0,  0,  0,  4,   4,   5,   6,   7,   8,   9,   10,  12,  13,
                                15, 17, 20, 22,  25,  28,  32,  36,  40,  45,  50,  56,  63,
                                71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
constexpr uint8_t kBeta[52] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
    6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
constexpr int8_t kTc0[52][3] = {
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 0},  {0, 0, 0},   {0, 0, 0},   {0, 0, 0},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},   {0, 0, 1},  {0, 0, 1},   {0, 0, 1},   {0, 0, 1},
    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},   {1, 1, 1},  {1, 1, 1},   {1, 1, 1},   {1, 1, 2},
    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},   {1, 2, 3},  {1, 2, 3},   {2, 2, 3},   {2, 2, 4},
    {2, 3, 4},    {2, 3, 4},    {3, 3, 5},   {3, 4, 6},  {3, 4, 6},   {4, 5, 7},   {4, 5, 8},
    {4, 6, 9},    {5, 7, 10},   {6, 8, 11},  {6, 8, 13}, {7, 10, 14}, {8, 11, 16}, {9, 12, 18},
    {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

bool IsIntra(int32_t iType) {
  return iType <= kMbIPcm;
}

int32_t ChromaQp(const QV264E_CTX *pCtx, int32_t iQp) {
  int32_t iQpc = iQp + pCtx->stPps.iChromaQpIndexOffset;
  iQpc = iQpc < 0 ? 0 : (iQpc > 51 ? 51 : iQpc);
  return kChromaQpTable[iQpc];
}

// The data of one macroblock the strengths need.
struct MbView {
  int32_t iType;
  int32_t iRef;
  const int16_t *psMv;  // 4 quadrants x (x, y), raster order
  uint8_t aucNz[16];    // 16 counts, raster order (8x8 transform: per quadrant pattern bit)
};

MbView ViewOf(const QV264E_FRAME *pF, int32_t iIdx) {
  MbView v{};
  v.iType = pF->pcMbType[iIdx];
  v.iRef = pF->pcMbRef[iIdx];
  v.psMv = pF->psMbMv + 8 * iIdx;
  memcpy(v.aucNz, pF->pucMbNnz + 16 * iIdx, 16);
  if (pF->pucMbT8x8[iIdx]) {
    // With the 8x8 transform a 4x4 block counts as coded when its quadrant is.
    const int32_t iCbp = pF->psMbCbp[iIdx];
    for (int32_t i = 0; i < 16; ++i) {
      const int32_t iQuad = (i / 8) * 2 + (i % 4) / 2;
      v.aucNz[i] = static_cast<uint8_t>((iCbp >> iQuad) & 1);
    }
  }
  return v;
}

bool MotionDiffers(const MbView &p, int32_t iQuadP, const MbView &q, int32_t iQuadQ) {
  if (p.iRef != q.iRef) return true;
  const int16_t *a = p.psMv + 2 * iQuadP;
  const int16_t *b = q.psMv + 2 * iQuadQ;
  return abs(a[0] - b[0]) >= 4 || abs(a[1] - b[1]) >= 4;
}

// Strengths of the four segments of one edge. bVertical: the edge at column 4 * iEdge (segments
// down the rows), else the edge at row 4 * iEdge. pP is the macroblock left of or above the
// edge (the current one for inner edges).
void EdgeStrength(const MbView &q, const MbView &p, bool bMbEdge, bool bVertical, int32_t iEdge,
                  int8_t acBs[4]) {
  if (IsIntra(q.iType) || IsIntra(p.iType)) {
    memset(acBs, bMbEdge ? 4 : 3, 4);
    return;
  }
  for (uint32_t s = 0; s < 4; ++s) {
    // Raster positions of the 4x4 blocks on either side of the segment (never negative: the
    // quadrant arithmetic below is on unsigned values).
    const uint32_t uiEdge = static_cast<uint32_t>(iEdge);
    const uint32_t uiQBlk = bVertical ? s * 4 + uiEdge : uiEdge * 4 + s;
    const uint32_t uiPBlk = bMbEdge ? (bVertical ? s * 4 + 3 : 12 + s)
                                    : (bVertical ? s * 4 + uiEdge - 1 : (uiEdge - 1) * 4 + s);
    if (q.aucNz[uiQBlk] != 0 || p.aucNz[uiPBlk] != 0) {
      acBs[s] = 2;
      continue;
    }
    const int32_t iQQuad = static_cast<int32_t>((uiQBlk / 8) * 2 + (uiQBlk % 4) / 2);
    const int32_t iPQuad = static_cast<int32_t>((uiPBlk / 8) * 2 + (uiPBlk % 4) / 2);
    acBs[s] = MotionDiffers(p, iPQuad, q, iQQuad) ? 1 : 0;
  }
}

bool AnyStrength(const int8_t acBs[4]) {
  return acBs[0] | acBs[1] | acBs[2] | acBs[3];
}

// Filters one luma and, when iChromaEdge >= 0, the matching chroma edge.
void FilterEdge(const QV264E_CTX *pCtx, uint8_t *pucY, uint8_t *pucUV, bool bVertical,
                const int8_t acBs[4], int32_t iQp, int32_t iQpc, bool bChroma) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const int32_t iPitchY = pCtx->stFrm.iRefPitchY;
  const int32_t iPitchC = pCtx->stFrm.iRefPitchC;
  const int32_t iAlpha = kAlpha[iQp];
  const int32_t iBeta = kBeta[iQp];
  if (iAlpha != 0 && iBeta != 0) {
    if (acBs[0] == 4) {
      (bVertical ? k.deblock_h_luma_intra : k.deblock_v_luma_intra)(pucY, iPitchY, iAlpha, iBeta);
    } else {
      int8_t acTc[4];
      for (int32_t s = 0; s < 4; ++s)
        acTc[s] = acBs[s] == 0 ? -1 : kTc0[iQp][acBs[s] - 1];
      (bVertical ? k.deblock_h_luma : k.deblock_v_luma)(pucY, iPitchY, iAlpha, iBeta, acTc);
    }
  }
  if (!bChroma) return;
  const int32_t iAlphaC = kAlpha[iQpc];
  const int32_t iBetaC = kBeta[iQpc];
  if (iAlphaC == 0 || iBetaC == 0) return;
  if (acBs[0] == 4) {
    (bVertical ? k.deblock_h_chroma_intra : k.deblock_v_chroma_intra)(pucUV, iPitchC, iAlphaC,
                                                                      iBetaC);
  } else {
    int8_t acTc[4];
    for (int32_t s = 0; s < 4; ++s)
      acTc[s] = acBs[s] == 0 ? -1 : kTc0[iQpc][acBs[s] - 1];
    (bVertical ? k.deblock_h_chroma : k.deblock_v_chroma)(pucUV, iPitchC, iAlphaC, iBetaC, acTc);
  }
}

// An inter macroblock without luma coefficients whose four quadrants share one vector: every
// edge inside it has strength 0, and so has an edge to another such macroblock with the same
// reference and a vector less than one sample apart.
bool IsFlat(const QV264E_FRAME *pF, int32_t iIdx) {
  if (IsIntra(pF->pcMbType[iIdx])) return false;
  if (pF->pucMbT8x8[iIdx]) {
    if ((pF->psMbCbp[iIdx] & 15) != 0) return false;
  } else {
    uint64_t aull[2];
    memcpy(aull, pF->pucMbNnz + 16 * iIdx, sizeof(aull));
    if ((aull[0] | aull[1]) != 0) return false;
  }
  uint32_t aui[4];
  memcpy(aui, pF->psMbMv + 8 * iIdx, sizeof(aui));
  return aui[0] == aui[1] && aui[0] == aui[2] && aui[0] == aui[3];
}

bool FlatPairNeedsNoFilter(const QV264E_FRAME *pF, int32_t iQ, int32_t iP) {
  if (pF->pcMbRef[iQ] != pF->pcMbRef[iP]) return false;
  const int16_t *a = pF->psMbMv + 8 * iQ;
  const int16_t *b = pF->psMbMv + 8 * iP;
  return abs(a[0] - b[0]) < 4 && abs(a[1] - b[1]) < 4;
}

void FilterMb(const QV264E_CTX *pCtx, const QV264E_FRAME *pF, int32_t iX, int32_t iY) {
  const int32_t iW = pCtx->stFrm.iMbWidth;
  const int32_t iIdx = iY * iW + iX;
  const bool bFlat = IsFlat(pF, iIdx);
  if (bFlat) {
    // Only the macroblock edges can need filtering, and only towards a macroblock that differs.
    const bool bLeft =
        iX == 0 || (IsFlat(pF, iIdx - 1) && FlatPairNeedsNoFilter(pF, iIdx, iIdx - 1));
    const bool bTop =
        iY == 0 || (IsFlat(pF, iIdx - iW) && FlatPairNeedsNoFilter(pF, iIdx, iIdx - iW));
    if (bLeft && bTop) return;
  }
  const MbView q = ViewOf(pF, iIdx);
  const bool bT8x8 = pF->pucMbT8x8[iIdx] != 0;
  const int32_t iQp = pF->pucMbQp[iIdx];
  const int32_t iQpc = ChromaQp(pCtx, iQp);
  uint8_t *pucY = pF->pucY + static_cast<ptrdiff_t>(16 * iY) * pCtx->stFrm.iRefPitchY + 16 * iX;
  uint8_t *pucUV = pF->pucUV + static_cast<ptrdiff_t>(8 * iY) * pCtx->stFrm.iRefPitchC + 16 * iX;
  const bool bSkip = q.iType == kMbPSkip || bFlat;
  for (int32_t iDir = 0; iDir < 2; ++iDir) {
    const bool bVertical = iDir == 0;
    for (int32_t iEdge = 0; iEdge < 4; ++iEdge) {
      if (iEdge > 0 && (bSkip || (bT8x8 && iEdge != 2))) continue;
      const bool bMbEdge = iEdge == 0;
      if (bMbEdge && (bVertical ? iX == 0 : iY == 0)) continue;
      int8_t acBs[4];
      int32_t iEdgeQp = iQp;
      int32_t iEdgeQpc = iQpc;
      if (bMbEdge) {
        const int32_t iNeighbour = bVertical ? iIdx - 1 : iIdx - iW;
        const MbView p = ViewOf(pF, iNeighbour);
        EdgeStrength(q, p, true, bVertical, 0, acBs);
        const int32_t iQpP = pF->pucMbQp[iNeighbour];
        iEdgeQp = (iQp + iQpP + 1) >> 1;
        iEdgeQpc = (iQpc + ChromaQp(pCtx, iQpP) + 1) >> 1;
      } else {
        EdgeStrength(q, q, false, bVertical, iEdge, acBs);
      }
      if (!AnyStrength(acBs)) continue;
      uint8_t *pucEdgeY = bVertical ? pucY + 4 * iEdge : pucY + 4 * iEdge * pCtx->stFrm.iRefPitchY;
      uint8_t *pucEdgeUV =
          bVertical ? pucUV + 4 * iEdge : pucUV + 2 * iEdge * pCtx->stFrm.iRefPitchC;
      FilterEdge(pCtx, pucEdgeY, pucEdgeUV, bVertical, acBs, iEdgeQp, iEdgeQpc,
                 iEdge == 0 || iEdge == 2);
    }
  }
}

}  // namespace

bool QV264E_LoopFilterWanted(const QV264E_CTX *pCtx) {
  return pCtx->stFrm.bRefFlag && pCtx->stParam.iKeyInterval != 1 && pCtx->stFrm.iMbHeight != 0;
}

void QV264E_LoopFilterMb(const QV264E_CTX *pCtx, int32_t iX, int32_t iY) {
  FilterMb(pCtx, pCtx->stFrm.pstRec, iX, iY);
}

void QV264E_LoopFilterFrame(QV264E_CTX *pCtx) {
  if (!QV264E_LoopFilterWanted(pCtx)) return;
  const QV264E_FRAME *pF = pCtx->stFrm.pstRec;
  for (int32_t y = 0; y < pCtx->stFrm.iMbHeight; ++y) {
    for (int32_t x = 0; x < pCtx->stFrm.iMbWidth; ++x)
      FilterMb(pCtx, pF, x, y);
  }
  pCtx->stFrm.bLoopFilter = 1;
}

namespace {

// Copies the first visible row (left border included) iAbove times upwards and the last one
// iBelow times downwards.
void ExtendRows(uint8_t *pucFirst, int32_t iPitch, int32_t iRows, int32_t iSide, int32_t iAbove,
                int32_t iBelow) {
  const uint8_t *pucTop = pucFirst - iSide;
  const uint8_t *pucBottom = pucFirst + static_cast<ptrdiff_t>(iRows - 1) * iPitch - iSide;
  for (int32_t y = 1; y <= iAbove; ++y) {
    memcpy(pucFirst - static_cast<ptrdiff_t>(y) * iPitch - iSide, pucTop,
           static_cast<size_t>(iPitch));
  }
  for (int32_t y = 1; y <= iBelow; ++y) {
    memcpy(pucFirst + static_cast<ptrdiff_t>(iRows - 1 + y) * iPitch - iSide, pucBottom,
           static_cast<size_t>(iPitch));
  }
}

}  // namespace

// Repeats the edge samples of macroblock rows [iFirstMbRow, iEndMbRow) into the side borders of
// the reconstructed planes, and the first and last rows (side borders included) into the top and
// bottom borders when the range holds them.
void QV264E_ExtendBorderRows(const QV264E_CTX *pCtx, QV264E_FRAME *pF, int32_t iFirstMbRow,
                             int32_t iEndMbRow) {
  const int32_t iPitchY = pCtx->stFrm.iRefPitchY;
  const int32_t iW = pCtx->stFrm.iCodedWidth;
  const int32_t iH = pCtx->stFrm.iCodedHeight;
  const int32_t iMbRows = pCtx->stFrm.iMbHeight;
  iFirstMbRow = iFirstMbRow < 0 ? 0 : iFirstMbRow;
  iEndMbRow = iEndMbRow > iMbRows ? iMbRows : iEndMbRow;
  if (iFirstMbRow >= iEndMbRow) return;
  for (int32_t y = 16 * iFirstMbRow; y < 16 * iEndMbRow; ++y) {
    uint8_t *pucRow = pF->pucY + static_cast<ptrdiff_t>(y) * iPitchY;
    memset(pucRow - kQv264eLumaBorder, pucRow[0], kQv264eLumaBorder);
    memset(pucRow + iW, pucRow[iW - 1], kQv264eLumaBorder);
  }
  const int32_t iAbove = iFirstMbRow == 0 ? kQv264eLumaBorder : 0;
  const int32_t iBelow = iEndMbRow == iMbRows ? kQv264eLumaBorder : 0;
  ExtendRows(pF->pucY, iPitchY, iH, kQv264eLumaBorder, iAbove, iBelow);
  const int32_t iPitchC = pCtx->stFrm.iRefPitchC;
  const int32_t iCw = iW;  // bytes of interleaved Cb/Cr per row
  const int32_t iCh = iH / 2;
  const int32_t iSide = 2 * kQv264eChromaBorder;
  for (int32_t y = 8 * iFirstMbRow; y < 8 * iEndMbRow; ++y) {
    uint8_t *pucRow = pF->pucUV + static_cast<ptrdiff_t>(y) * iPitchC;
    for (int32_t i = 1; i <= kQv264eChromaBorder; ++i) {
      pucRow[-2 * i] = pucRow[0];
      pucRow[-2 * i + 1] = pucRow[1];
      pucRow[iCw + 2 * (i - 1)] = pucRow[iCw - 2];
      pucRow[iCw + 2 * (i - 1) + 1] = pucRow[iCw - 1];
    }
  }
  ExtendRows(pF->pucUV, iPitchC, iCh, iSide, iFirstMbRow == 0 ? kQv264eChromaBorder : 0,
             iEndMbRow == iMbRows ? kQv264eChromaBorder : 0);
}

void QV264E_ExtendBorders(QV264E_CTX *pCtx, QV264E_FRAME *pF) {
  QV264E_ExtendBorderRows(pCtx, pF, 0, pCtx->stFrm.iMbHeight);
}

namespace {

// A tile's flag: unbuilt, being filtered by one band, or built. With several bands the first
// that needs a tile claims and filters it, and a band that finds it claimed waits for it; a
// sample's value does not depend on the band that filters it.
constexpr uint8_t kHpelUnbuilt = 0;
constexpr uint8_t kHpelClaimed = 1;
constexpr uint8_t kHpelBuilt = 2;

bool ClaimTile(uint8_t *pucFlag) {
  uint8_t ucExpected = kHpelUnbuilt;
  return __atomic_compare_exchange_n(pucFlag, &ucExpected, kHpelClaimed, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED);
}

}  // namespace

void QV264E_ResetHpelPlanes(QV264E_CTX * /*pCtx*/, QV264E_FRAME *pF) {
  if (pF->pucHpelBands == nullptr) return;
  memset(pF->pucHpelBands, 0, static_cast<size_t>(pF->iHpelFlags));
}

void QV264E_EnsureHpelArea(const QV264E_CTX *pCtx, const QV264E_FRAME *pF, int32_t iFirstRow,
                           int32_t iLastRow, int32_t iFirstCol, int32_t iLastCol) {
  // Every position a vector inside the limits can read: 24 samples and the block's quarter
  // neighbour beyond the picture; the taps of the outermost position stay inside the 32-sample
  // border. Tiles are filtered the first time a prediction needs them; a sample's value does
  // not depend on the tile that computes it.
  constexpr int32_t kMargin = 26;
  const int32_t iPitch = pCtx->stFrm.iRefPitchY;
  const int32_t iLeft = -kMargin;
  const int32_t iRight = pCtx->stFrm.iCodedWidth + kMargin;  // one past the last column
  const int32_t iTop = -kMargin;
  const int32_t iBottom = pCtx->stFrm.iCodedHeight + kMargin;  // one past the last row
  iFirstCol = iFirstCol < iLeft ? iLeft : iFirstCol;
  iLastCol = iLastCol >= iRight ? iRight - 1 : iLastCol;
  if (iLastCol < iFirstCol) return;
  const int32_t iFirstBand = (iFirstRow + kQv264eLumaBorder) / kQv264eHpelBand;
  const int32_t iLastBand = (iLastRow + kQv264eLumaBorder) / kQv264eHpelBand;
  const int32_t iFirstTile = (iFirstCol - iLeft) / kQv264eHpelTile;
  const int32_t iLastTile = (iLastCol - iLeft) / kQv264eHpelTile;
  for (int32_t iBand = iFirstBand; iBand <= iLastBand; ++iBand) {
    int32_t iRow0 = iBand * kQv264eHpelBand - kQv264eLumaBorder;
    int32_t iRow1 = iRow0 + kQv264eHpelBand;
    iRow0 = iRow0 < iTop ? iTop : iRow0;
    iRow1 = iRow1 > iBottom ? iBottom : iRow1;
    uint8_t *pucFlags = pF->pucHpelBands + static_cast<ptrdiff_t>(iBand) * pF->iHpelTiles;
    for (int32_t iTile = iFirstTile; iTile <= iLastTile; ++iTile) {
      if (__atomic_load_n(&pucFlags[iTile], __ATOMIC_ACQUIRE) == kHpelBuilt) continue;
      if (!ClaimTile(&pucFlags[iTile])) {
        // Another band is filtering it: its samples are ready in a moment.
        for (int32_t iSpin = 0; __atomic_load_n(&pucFlags[iTile], __ATOMIC_ACQUIRE) != kHpelBuilt;
             ++iSpin) {
          if (iSpin >= 64) sched_yield();
        }
        continue;
      }
      // Neighbouring unbuilt tiles are claimed and filtered in one call.
      int32_t iEnd = iTile + 1;
      while (iEnd <= iLastTile && ClaimTile(&pucFlags[iEnd]))
        ++iEnd;
      const int32_t iCol0 = iLeft + iTile * kQv264eHpelTile;
      int32_t iCol1 = iLeft + iEnd * kQv264eHpelTile;
      iCol1 = iCol1 > iRight ? iRight : iCol1;
      if (iRow1 > iRow0) {
        const ptrdiff_t iStart = static_cast<ptrdiff_t>(iRow0) * iPitch + iCol0;
        int16_t asScratch[kQv264eMaxStride + 2 * kQv264eLumaBorder + 8];
        pCtx->stFxn.hpel_filter(pF->apucHpel[0] + iStart, pF->apucHpel[1] + iStart,
                                pF->apucHpel[2] + iStart, pF->pucY + iStart, iPitch, iCol1 - iCol0,
                                iRow1 - iRow0, asScratch);
      }
      for (int32_t t = iTile; t < iEnd; ++t)
        __atomic_store_n(&pucFlags[t], kHpelBuilt, __ATOMIC_RELEASE);
      iTile = iEnd - 1;
    }
  }
}
