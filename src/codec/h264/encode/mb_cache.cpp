// Macroblock neighbour state: the per-thread macroblock buffers, the neighbour cache refilled
// before every macroblock, the row records saved after it, and the hand-over to the entropy
// coder.
#include <string.h>

#include <initializer_list>

#include "codec/h264/encoder_internal.h"

const uint8_t kBlk4x4X[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const uint8_t kBlk4x4Y[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

// Non-zero grid (6 rows of 8): luma at rows 2..5, columns 4..7 (coding order below); Cb at
// rows 1..2 and Cr at rows 4..5, columns 1..2; then the luma, Cb and Cr DC flags.
const uint8_t kNnzScan[16 + 8 + 3] = {
    2 * 8 + 4, 2 * 8 + 5, 3 * 8 + 4, 3 * 8 + 5, 2 * 8 + 6, 2 * 8 + 7, 3 * 8 + 6,
    3 * 8 + 7, 4 * 8 + 4, 4 * 8 + 5, 5 * 8 + 4, 5 * 8 + 5, 4 * 8 + 6, 4 * 8 + 7,
    5 * 8 + 6, 5 * 8 + 7, 1 * 8 + 1, 1 * 8 + 2, 2 * 8 + 1, 2 * 8 + 2, 4 * 8 + 1,
    4 * 8 + 2, 5 * 8 + 1, 5 * 8 + 2, 1 * 8 + 3, 0,         3 * 8 + 0};

// Intra-mode grid (5 rows of 6): own modes at rows 1..4, columns 1..4.
const uint8_t kModeScan[16] = {1 * 6 + 1, 1 * 6 + 2, 2 * 6 + 1, 2 * 6 + 2, 1 * 6 + 3, 1 * 6 + 4,
                               2 * 6 + 3, 2 * 6 + 4, 3 * 6 + 1, 3 * 6 + 2, 4 * 6 + 1, 4 * 6 + 2,
                               3 * 6 + 3, 3 * 6 + 4, 4 * 6 + 3, 4 * 6 + 4};

namespace {

QV264E_MBROWINFO *RowAt(QV264E_CTX *pCtx, int32_t iRow, int32_t iX) {
  return &pCtx->stMb.apstRow[iRow][iX];
}

void FillUnavailable(QV264E_MBCACHE *pCache) {
  for (int32_t i = 0; i < 4; ++i)
    pCache->aiNeighType[i] = -1;
  memset(pCache->aucNnz, kNnzUnavailable, sizeof(pCache->aucNnz));
  memset(pCache->acIntraMode, -1, sizeof(pCache->acIntraMode));
  for (int32_t i = 0; i < 5; ++i)
    pCache->acRef[i] = -2;
  memset(pCache->asMv, 0, sizeof(pCache->asMv));
  memset(pCache->asMvd, 0, sizeof(pCache->asMvd));
}

// One vector as one 4-byte copy.
void CopyMv(int16_t *psDst, const int16_t *psSrc) {
  memcpy(psDst, psSrc, 2 * sizeof(int16_t));
}

// The row records of the macroblocks around the current one are read through pointers taken
// once: the cache is written byte by byte, and every such store could change the row table
// for the compiler.
struct NeighbourRows {
  const QV264E_MBROWINFO *pAbove;  // the record above the current macroblock (row 1)
  const QV264E_MBROWINFO *pLeft;   // the record left of it (row 0); null in the first column
};

NeighbourRows RowsAround(const QV264E_CTX *pCtx) {
  const int32_t iX = pCtx->stMb.iMbX;
  return {pCtx->stMb.apstRow[1] + iX, iX > 0 ? pCtx->stMb.apstRow[0] + iX - 1 : nullptr};
}

// References, edge vectors and vector differences of the available neighbours (P slices).
void InterSliceUpdateCache(QV264E_MBCACHE *pCache, uint8_t ucF, const NeighbourRows &rows) {
  if (ucF & kNeighTopLeft) {
    const QV264E_MBROWINFO *p = rows.pAbove - 1;
    pCache->acRef[0] = p->cRef;
    CopyMv(pCache->asMv[0], p->asMv[3]);
  }
  if (ucF & kNeighTop) {
    const QV264E_MBROWINFO *p = rows.pAbove;
    pCache->acRef[1] = p->cRef;
    // The bottom two quadrants of the macroblock above sit side by side in both records.
    memcpy(pCache->asMv[1], p->asMv[2], 2 * sizeof(pCache->asMv[1]));
    memcpy(pCache->asMvd[1], p->asMvd[2], 2 * sizeof(pCache->asMvd[1]));
  }
  if (ucF & kNeighTopRight) {
    const QV264E_MBROWINFO *p = rows.pAbove + 1;
    pCache->acRef[2] = p->cRef;
    CopyMv(pCache->asMv[3], p->asMv[2]);
  }
  if (ucF & kNeighLeft) {
    const QV264E_MBROWINFO *p = rows.pLeft;
    pCache->acRef[3] = p->cRef;
    CopyMv(pCache->asMv[4], p->asMv[1]);
    CopyMv(pCache->asMv[8], p->asMv[3]);
    CopyMv(pCache->asMvd[4], p->asMvd[1]);
    CopyMv(pCache->asMvd[8], p->asMvd[3]);
  }
  pCache->acRef[4] = -2;
}

void RefillCache(QV264E_CTX *pCtx) {
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  FillUnavailable(pCache);
  const uint8_t ucF = pCtx->stMb.ucNeigh;
  const NeighbourRows rows = RowsAround(pCtx);
  if (ucF & kNeighTopLeft) pCache->aiNeighType[0] = rows.pAbove[-1].iType;
  if (ucF & kNeighTopRight) pCache->aiNeighType[2] = rows.pAbove[1].iType;
  if (ucF & kNeighTop) {
    const QV264E_MBROWINFO *pTop = rows.pAbove;
    pCache->aiNeighType[1] = pTop->iType;
    memcpy(pCache->aucNnz + 1 * 8 + 4, pTop->aucNnzLuma + 12, 4);
    memcpy(pCache->acIntraMode + 1, pTop->acIntraModes + 12, 4);
    pCache->aucNnz[0 * 8 + 1] = pTop->aucNnzChroma[2];
    pCache->aucNnz[0 * 8 + 2] = pTop->aucNnzChroma[3];
    pCache->aucNnz[3 * 8 + 1] = pTop->aucNnzChroma[4 + 2];
    pCache->aucNnz[3 * 8 + 2] = pTop->aucNnzChroma[4 + 3];
  }
  if (ucF & kNeighLeft) {
    const QV264E_MBROWINFO *pLeft = rows.pLeft;
    pCache->aiNeighType[3] = pLeft->iType;
    for (int32_t i = 0; i < 4; ++i) {
      pCache->aucNnz[(2 + i) * 8 + 3] = pLeft->aucNnzLuma[i * 4 + 3];
      pCache->acIntraMode[(1 + i) * 6] = pLeft->acIntraModes[i * 4 + 3];
    }
    pCache->aucNnz[1 * 8 + 0] = pLeft->aucNnzChroma[1];
    pCache->aucNnz[2 * 8 + 0] = pLeft->aucNnzChroma[3];
    pCache->aucNnz[4 * 8 + 0] = pLeft->aucNnzChroma[4 + 1];
    pCache->aucNnz[5 * 8 + 0] = pLeft->aucNnzChroma[4 + 3];
  }
  if (pCtx->stSlice.iSliceType == kSliceP) InterSliceUpdateCache(pCache, ucF, rows);
  // The DC flag positions belong to the current macroblock.
  pCache->aucNnz[kNnzScan[24]] = 0;
  pCache->aucNnz[kNnzScan[25]] = 0;
  pCache->aucNnz[kNnzScan[26]] = 0;
}

// Neighbour masks of the blocks whose masks depend on the macroblock's neighbours.
void SetEdgeBlockMasks(QV264E_CTX *pCtx) {
  const uint8_t ucF = pCtx->stMb.ucNeigh;
  const bool bTop = (ucF & kNeighTop) != 0;
  const bool bLeft = (ucF & kNeighLeft) != 0;
  const uint8_t ucM0 = static_cast<uint8_t>((ucF & (kNeighLeft | kNeighTop | kNeighTopLeft)) |
                                            (bTop ? kNeighTopRight : 0));
  const uint8_t ucM1 = static_cast<uint8_t>(kNeighLeft | (ucF & kNeighTopRight) |
                                            (bTop ? (kNeighTop | kNeighTopLeft) : 0));
  const uint8_t ucM2 =
      static_cast<uint8_t>(kNeighTop | kNeighTopRight | (bLeft ? (kNeighLeft | kNeighTopLeft) : 0));
  const uint8_t ucM14 =
      static_cast<uint8_t>(kNeighLeft | (bTop ? (kNeighTop | kNeighTopLeft | kNeighTopRight) : 0));
  pCtx->stMb.aucMask8x8[0] = ucM0;
  pCtx->stMb.aucMask4x4[0] = ucM0;
  pCtx->stMb.aucMask8x8[1] = ucM1;
  pCtx->stMb.aucMask4x4[5] = ucM1;
  pCtx->stMb.aucMask8x8[2] = ucM2;
  pCtx->stMb.aucMask4x4[2] = ucM2;
  pCtx->stMb.aucMask4x4[8] = ucM2;
  pCtx->stMb.aucMask4x4[10] = ucM2;
  pCtx->stMb.aucMask4x4[1] = ucM14;
  pCtx->stMb.aucMask4x4[4] = ucM14;
}

// The state before the first macroblock of a slice.
void StartPrevAtSlice(QV264E_CTX *pCtx) {
  pCtx->stMb.iPrevType = kMbP;
  pCtx->stMb.iPrevQp = pCtx->stSlice.iSliceQp;
  pCtx->stMb.iPrevQpDelta = 0;
  pCtx->stMb.iPrevCbp = 0;
}

// The macroblock's QP, its difference to the previous one, the chroma QP and the lambda.
void SetMbQp(QV264E_CTX *pCtx, int32_t iQp) {
  pCtx->stMb.iQp = iQp;
  // mb_qp_delta is sent wrapped into -26..25; the decoder wraps the sum back into 0..51.
  int32_t iDelta = iQp - pCtx->stMb.iPrevQp;
  if (iDelta > 25) iDelta -= 52;
  if (iDelta < -26) iDelta += 52;
  pCtx->stMb.iQpDelta = iDelta;
  int32_t iQpc = iQp + pCtx->stPps.iChromaQpIndexOffset;
  iQpc = iQpc < 0 ? 0 : (iQpc > 51 ? 51 : iQpc);
  pCtx->stMb.iChromaQp = kChromaQpTable[iQpc];
  pCtx->stMb.iLambda = kQpLambda[iQp];
}

// The macroblock's source samples into the source block: 16 luma rows of 16, then 8 rows that
// hold a Cb row and a Cr row of 8 side by side. Fixed-size copies compile to single vector loads
// and stores, cheaper than three calls of a row-copy kernel.
void CopySource(QV264E_CTX *pCtx) {
  const int32_t iX = pCtx->stMb.iMbX;
  const int32_t iY = pCtx->stMb.iMbY;
  const ptrdiff_t iPitchY = pCtx->stFrm.aiInPitch[0];
  const ptrdiff_t iPitchU = pCtx->stFrm.aiInPitch[1];
  const ptrdiff_t iPitchV = pCtx->stFrm.aiInPitch[2];
  const uint8_t *pucY = pCtx->stFrm.apucIn[0] + 16 * iY * iPitchY + 16 * iX;
  const uint8_t *pucU = pCtx->stFrm.apucIn[1] + 8 * iY * iPitchU + 8 * iX;
  const uint8_t *pucV = pCtx->stFrm.apucIn[2] + 8 * iY * iPitchV + 8 * iX;
  uint8_t *pucDst = pCtx->stMb.pucSrcBlk;
  for (int32_t r = 0; r < 16; ++r)
    memcpy(pucDst + kSrcLuma + r * kSrcPitch, pucY + r * iPitchY, 16);
  for (int32_t r = 0; r < 8; ++r) {
    memcpy(pucDst + kSrcCb + r * kSrcPitch, pucU + r * iPitchU, 8);
    memcpy(pucDst + kSrcCr + r * kSrcPitch, pucV + r * iPitchV, 8);
  }
}

// How many macroblocks ahead the source and reference rows are asked for: by then they have left
// the cache since the pre-analysis passed.
constexpr int32_t kAheadMbs = 4;

// Asks for the cache lines of a row span of up to 64 bytes (iBytes) starting at pucRow, in iRows
// rows: the lines of its first and of its last byte, so that the span is covered whatever the
// alignment. The prefetches are inlined into the caller on purpose: a function that does nothing
// but prefetch has no effect the compiler must keep, and GCC drops calls to it altogether.
__attribute__((always_inline)) inline void PrefetchSpan(const uint8_t *pucRow, ptrdiff_t iPitch,
                                                        int32_t iRows, int32_t iBytes) {
  for (int32_t r = 0; r < iRows; ++r) {
    __builtin_prefetch(pucRow + r * iPitch);
    __builtin_prefetch(pucRow + r * iPitch + iBytes - 1);
  }
}

// Asks for the lines the macroblocks a few to the right will read first (at the end of a row, the
// first ones of the next row): their source rows and, in a P slice, the co-sited rows of the first
// reference (a vector's area around them is mostly on the same lines). A 64-byte span holds 4
// macroblocks of luma and of interleaved reference chroma, and 8 of each source chroma plane, so
// the spans are asked for once per 4 (or 8) macroblocks instead of row by row for every one.
__attribute__((always_inline)) inline void PrefetchAhead(const QV264E_CTX *pCtx) {
  const int32_t iW = pCtx->stFrm.iMbWidth;
  int32_t iX = pCtx->stMb.iMbX + kAheadMbs;
  int32_t iY = pCtx->stMb.iMbY;
  if (iX >= iW) {
    iX -= iW;
    ++iY;
    // A picture narrower than the look-ahead has no span to ask for in the next row either.
    if (iY >= pCtx->stFrm.iMbHeight || iX >= iW) return;
  }
  if ((iX & 3) != 0) return;
  const int32_t iLeft = iW - iX;  // macroblocks from the span's start to the row's end
  const int32_t iBytes = iLeft >= 4 ? 64 : 16 * iLeft;
  const ptrdiff_t iPitchY = pCtx->stFrm.aiInPitch[0];
  PrefetchSpan(pCtx->stFrm.apucIn[0] + 16 * iY * iPitchY + 16 * iX, iPitchY, 16, iBytes);
  if ((iX & 7) == 0) {
    const int32_t iBytesC = iLeft >= 8 ? 64 : 8 * iLeft;
    for (int32_t iPlane = 1; iPlane < 3; ++iPlane) {
      const ptrdiff_t iPitchC = pCtx->stFrm.aiInPitch[iPlane];
      PrefetchSpan(pCtx->stFrm.apucIn[iPlane] + 8 * iY * iPitchC + 8 * iX, iPitchC, 8, iBytesC);
    }
  }
  const QV264E_FRAME *pRef = pCtx->stFrm.apstRef[0];
  if (pCtx->stSlice.iSliceType != kSliceP || pRef == nullptr) return;
  const ptrdiff_t iRefPitchY = pCtx->stFrm.iRefPitchY;
  PrefetchSpan(pRef->pucY + 16 * iY * iRefPitchY + 16 * iX, iRefPitchY, 16, iBytes);
  const ptrdiff_t iRefPitchC = pCtx->stFrm.iRefPitchC;
  PrefetchSpan(pRef->pucUV + 8 * iY * iRefPitchC + 16 * iX, iRefPitchC, 8, iBytes);
}

}  // namespace

void QV264E_InitMB(QV264E_CTX *pCtx) {
  QV264E_MEM_MANAGE *pMM = &pCtx->stMM;
  pCtx->stMb.pucSrcBlk = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, kSrcBlkBytes, 32));
  pCtx->stMb.pucRecBlk = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, kRecBlkBytes, 32));
  pCtx->stMb.pstCoefs = static_cast<QV264E_COEFS *>(QV264E_MmMalloc(pMM, sizeof(QV264E_COEFS), 32));
  pCtx->stMb.psDctScratch = static_cast<int16_t *>(QV264E_MmMalloc(pMM, 512, 32));
  pCtx->stMb.psDcScratch = static_cast<int16_t *>(QV264E_MmMalloc(pMM, 32, 32));
  pCtx->stMb.pstSave4x4 =
      static_cast<QV264E_INTRA_SAVE *>(QV264E_MmMalloc(pMM, sizeof(QV264E_INTRA_SAVE), 32));
  pCtx->stMb.pstSave8x8 =
      static_cast<QV264E_INTRA_SAVE *>(QV264E_MmMalloc(pMM, sizeof(QV264E_INTRA_SAVE), 32));
  const int32_t iMbW = pCtx->iMaxWidthAligned / 16;
  const int32_t iMbH = pCtx->iMaxHeightAligned / 16;
  const int32_t iCount = iMbW > iMbH ? iMbW : iMbH;
  pCtx->stMb.iRowInfoCount = iCount;
  const uint32_t uiRefs = static_cast<uint32_t>(pCtx->iRefNum + 1);
  for (int32_t i = 0; i < 2; ++i) {
    pCtx->stMb.apstRow[i] = static_cast<QV264E_MBROWINFO *>(
        QV264E_MmMalloc(pMM, static_cast<uint32_t>(iCount) * sizeof(QV264E_MBROWINFO), 16));
    pCtx->stMb.apuiBestMv[i] = static_cast<uint32_t *>(
        QV264E_MmMalloc(pMM, static_cast<uint32_t>(iCount) * uiRefs * sizeof(uint32_t), 16));
  }
}

void QV264E_SetSliceBlockMasks(QV264E_CTX *pCtx) {
  constexpr uint8_t kNoTopRight = kNeighLeft | kNeighTop | kNeighTopLeft;
  constexpr uint8_t kAll = kNoTopRight | kNeighTopRight;
  pCtx->stMb.aucMask8x8[3] = kNoTopRight;
  for (int32_t iBlk : {3, 7, 11, 13, 15})
    pCtx->stMb.aucMask4x4[iBlk] = kNoTopRight;
  for (int32_t iBlk : {6, 9, 12, 14})
    pCtx->stMb.aucMask4x4[iBlk] = kAll;
}

void QV264E_MBUpdateInfo(QV264E_CTX *pCtx, int32_t iX, int32_t iY, int32_t iMbIdx, int32_t iQp) {
  pCtx->stMb.iMbIdx = iMbIdx;
  pCtx->stMb.iMbX = iX;
  pCtx->stMb.iMbY = iY;
  pCtx->stMb.iRecOffsetY = 16 * iY * pCtx->stFrm.iRefPitchY + 16 * iX;
  pCtx->stMb.iRecOffsetC = 8 * iY * pCtx->stFrm.iRefPitchC + 16 * iX;

  if (iMbIdx == pCtx->stSlice.iSliceFirstMb) {
    StartPrevAtSlice(pCtx);
  } else {
    pCtx->stMb.iPrevType = pCtx->stMb.iMbType;
    pCtx->stMb.iPrevQp = pCtx->stMb.iQp;
    pCtx->stMb.iPrevQpDelta = pCtx->stMb.iQpDelta;
    pCtx->stMb.iPrevCbp = pCtx->stMb.iCbp;
  }
  SetMbQp(pCtx, iQp);

  const int32_t iW = pCtx->stFrm.iMbWidth;
  const int32_t iFirst = pCtx->stSlice.iSliceFirstMb;
  uint8_t ucF = 0;
  if (iX > 0 && iMbIdx - 1 >= iFirst) ucF |= kNeighLeft;
  if (iMbIdx - iW >= iFirst) ucF |= kNeighTop;
  if (iX < iW - 1 && iMbIdx - iW + 1 >= iFirst) ucF |= kNeighTopRight;
  if (iX > 0 && iMbIdx - iW - 1 >= iFirst) ucF |= kNeighTopLeft;
  pCtx->stMb.ucNeigh = ucF;

  int32_t iT8 = 0;
  if ((ucF & kNeighLeft) && RowAt(pCtx, 0, iX - 1)->ucT8x8) ++iT8;
  if ((ucF & kNeighTop) && RowAt(pCtx, 1, iX)->ucT8x8) ++iT8;
  pCtx->stMb.iT8x8Ctx = iT8;

  RefillCache(pCtx);
  SetEdgeBlockMasks(pCtx);
  CopySource(pCtx);
  PrefetchAhead(pCtx);
}

// The macroblock as the first of a slice: no neighbours, the slice QP before it.
void QV264E_InvalidLeftMbInfo(QV264E_CTX *pCtx, int32_t iQp) {
  StartPrevAtSlice(pCtx);
  SetMbQp(pCtx, iQp);
  pCtx->stMb.ucNeigh = 0;
  pCtx->stMb.iT8x8Ctx = 0;
  RefillCache(pCtx);
  SetEdgeBlockMasks(pCtx);
}

constexpr uint8_t kUnavailableEdge = 128;

void QV264E_MBUpdateInfo_UpLeftEdge(QV264E_CTX *pCtx) {
  const int32_t iPitchY = pCtx->stFrm.iRefPitchY;
  const int32_t iPitchC = pCtx->stFrm.iRefPitchC;
  const uint8_t *pucY = pCtx->stFrm.pstRec->pucY + pCtx->stMb.iRecOffsetY;
  const uint8_t *pucUV = pCtx->stFrm.pstRec->pucUV + pCtx->stMb.iRecOffsetC;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk;
  const bool bRight = pCtx->stMb.iMbX < pCtx->stFrm.iMbWidth - 1;

  // The first row of a band below the top has the band above as its neighbour, which another
  // thread writes at the same time: nothing of it is read (the slice starts there, so none of it
  // is available to prediction), and the top edge is a fixed value.
  const bool bAbove =
      pCtx->iThreadNum < 2 || pCtx->stMb.iMbY == 0 || pCtx->stMb.iMbY != pCtx->iBandFirstRow;
  uint8_t *pucL = pucRec + kRecLuma;
  for (int32_t i = 0; i < 16; ++i)
    pucL[i * kRecPitch - 1] = pucY[i * iPitchY - 1];
  uint8_t *pucCb = pucRec + kRecCb;
  uint8_t *pucCr = pucRec + kRecCr;
  for (int32_t i = 0; i < 8; ++i) {
    pucCb[i * kRecPitch - 1] = pucUV[i * iPitchC - 2];
    pucCr[i * kRecPitch - 1] = pucUV[i * iPitchC - 1];
  }
  if (!bAbove) {
    memset(pucL - kRecPitch - 1, kUnavailableEdge, 1 + 16 + 8);
    memset(pucCb - kRecPitch - 1, kUnavailableEdge, 1 + 8);
    memset(pucCr - kRecPitch - 1, kUnavailableEdge, 1 + 8);
    return;
  }
  memcpy(pucL - kRecPitch, pucY - iPitchY, 16);
  if (bRight) memcpy(pucL - kRecPitch + 16, pucY - iPitchY + 16, 8);
  pucL[-kRecPitch - 1] = pCtx->stMb.iMbX > 0 ? pucY[-iPitchY - 1] : pucY[-iPitchY];

  const uint8_t *pucAbove = pucUV - iPitchC;
  for (int32_t i = 0; i < 8; ++i) {
    pucCb[i - kRecPitch] = pucAbove[2 * i];
    pucCr[i - kRecPitch] = pucAbove[2 * i + 1];
  }
  if (pCtx->stMb.iMbX > 0) {
    pucCb[-kRecPitch - 1] = pucAbove[-2];
    pucCr[-kRecPitch - 1] = pucAbove[-1];
  } else {
    pucCb[-kRecPitch - 1] = pucAbove[0];
    pucCr[-kRecPitch - 1] = pucAbove[1];
  }
}

void QV264E_MBSaveInfo(QV264E_CTX *pCtx) {
  QV264E_MBROWINFO *pRow = RowAt(pCtx, 0, pCtx->stMb.iMbX);
  const QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iType = pCtx->stMb.iMbType;
  pRow->iType = iType;
  pRow->sCbp = static_cast<int16_t>(pCtx->stMb.iCbp);
  pRow->ucQp = static_cast<uint8_t>(pCtx->stMb.iQp);
  if (pCtx->stSlice.iSliceType == kSliceI) {
    pRow->ucT8x8 = static_cast<uint8_t>(pCtx->stMb.bTransform8x8);
  } else if (iType == kMbI4x4) {
    pRow->ucT8x8 = static_cast<uint8_t>(pCtx->stMb.bTransform8x8);
  } else {
    pRow->ucT8x8 = static_cast<uint8_t>((pCtx->stMb.iCbpLuma != 0) ? pCtx->stMb.bTransform8x8 : 0);
  }
  // The cache grids hold the macroblock's own blocks in raster rows (luma counts at rows 2..5,
  // columns 4..7; modes at rows 1..4, columns 1..4; Cb and Cr at rows 1..2 and 4..5, columns
  // 1..2), so the coding-order scans come down to row copies.
  for (int32_t r = 0; r < 4; ++r)
    memcpy(pRow->aucNnzLuma + 4 * r, pCache->aucNnz + (2 + r) * 8 + 4, 4);
  if (iType == kMbI4x4) {
    for (int32_t r = 0; r < 4; ++r)
      memcpy(pRow->acIntraModes + 4 * r, pCache->acIntraMode + (1 + r) * 6 + 1, 4);
  } else {
    memset(pRow->acIntraModes, 2, sizeof(pRow->acIntraModes));
  }
  memcpy(pRow->aucNnzChroma + 0, pCache->aucNnz + 1 * 8 + 1, 2);
  memcpy(pRow->aucNnzChroma + 2, pCache->aucNnz + 2 * 8 + 1, 2);
  memcpy(pRow->aucNnzChroma + 4, pCache->aucNnz + 4 * 8 + 1, 2);
  memcpy(pRow->aucNnzChroma + 6, pCache->aucNnz + 5 * 8 + 1, 2);
  static const int32_t kQuadrantPos[4] = {5, 6, 9, 10};
  if (iType > kMbIPcm) {
    pRow->cRef = pCache->acRef[4];
    for (int32_t i = 0; i < 4; ++i) {
      CopyMv(pRow->asMv[i], pCache->asMv[kQuadrantPos[i]]);
      if (iType == kMbPSkip) {
        pRow->asMvd[i][0] = pRow->asMvd[i][1] = 0;
      } else {
        CopyMv(pRow->asMvd[i], pCache->asMvd[kQuadrantPos[i]]);
      }
    }
  } else {
    pRow->cRef = -1;
    memset(pRow->asMv, 0, sizeof(pRow->asMv));
    memset(pRow->asMvd, 0, sizeof(pRow->asMvd));
  }
  pRow->ucChromaMode = 0;
  pRow->ucSkipped = static_cast<uint8_t>(iType == kMbPSkip);
  if (pCtx->stPps.bCabac) {
    // CABAC contexts of the macroblocks below and to the right: the signalled chroma mode and the
    // coded luma, Cb and Cr DC blocks (bits 8, 9, 10 of the pattern).
    if (iType == kMbI4x4 || iType == kMbI16x16) {
      const int32_t iMode = pCtx->stMb.iChromaMode;
      pRow->ucChromaMode = static_cast<uint8_t>(iMode >= QV264E_CHROMA_PRED_DC_LEFT ? 0 : iMode);
    }
    int32_t iDcBits = 0;
    for (int32_t i = 0; i < 3; ++i)
      iDcBits |= (pCache->aucNnz[kNnzScan[24 + i]] != 0 ? 1 : 0) << (8 + i);
    pRow->sCbp = static_cast<int16_t>(pRow->sCbp | iDcBits);
  }

  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  uint8_t *pucY = pCtx->stFrm.pstRec->pucY + pCtx->stMb.iRecOffsetY;
  uint8_t *pucUV = pCtx->stFrm.pstRec->pucUV + pCtx->stMb.iRecOffsetC;
  k.mc_copy_w16(pucY, pCtx->stFrm.iRefPitchY, pCtx->stMb.pucRecBlk + kRecLuma, kRecPitch, 16);
  k.store_interleave_chroma(pucUV, pCtx->stFrm.iRefPitchC, pCtx->stMb.pucRecBlk + kRecCb,
                            pCtx->stMb.pucRecBlk + kRecCr, 8);

  if (pCtx->stFrm.bRefFlag) {
    QV264E_FRAME *pF = pCtx->stFrm.pstRec;
    const int32_t iIdx = pCtx->stMb.iMbIdx;
    pF->pcMbType[iIdx] = static_cast<int8_t>(iType);
    pF->pucMbQp[iIdx] = static_cast<uint8_t>(pCtx->stMb.iQp);
    pF->pucMbT8x8[iIdx] = pRow->ucT8x8;
    pF->pucMbNeigh[iIdx] = pCtx->stMb.ucNeigh;
    pF->pcMbRef[iIdx] = pRow->cRef;
    memcpy(pF->psMbMv + 8 * iIdx, pRow->asMv, sizeof(pRow->asMv));
    memcpy(pF->pucMbNnz + 16 * iIdx, pRow->aucNnzLuma, 16);
    if (pCtx->stParam.bDct8x8) pF->psMbCbp[iIdx] = pRow->sCbp;
  }
}

void QV264E_MBLineUpdate(QV264E_CTX *pCtx) {
  QV264E_MBROWINFO *pRow = pCtx->stMb.apstRow[0];
  pCtx->stMb.apstRow[0] = pCtx->stMb.apstRow[1];
  pCtx->stMb.apstRow[1] = pRow;
  uint32_t *puiMv = pCtx->stMb.apuiBestMv[0];
  pCtx->stMb.apuiBestMv[0] = pCtx->stMb.apuiBestMv[1];
  pCtx->stMb.apuiBestMv[1] = puiMv;
}

uint32_t QV264E_WriteMb(QV264E_CTX *pCtx) {
  if (pCtx->stMb.iMbType == kMbI8x8) pCtx->stMb.iMbType = kMbI4x4;
  return pCtx->pstEntropy->WriteMb(pCtx);
}
