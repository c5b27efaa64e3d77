// The frame encoding loop: input planes, frame buffers, frame type, parameter sets, the slice
// loop over macroblock rows with slice headers and slice ends, and the border extension of the
// reconstructed picture. With several threads every thread context codes one band of macroblock
// rows as its own slices, the calling thread the first band.
#include <string.h>

#include <sched.h>

#include <atomic>
#include <new>

#include "codec/h264/encoder_internal.h"
#include "platform/plax.h"

// The pool's bound on one wait, in milliseconds (thread_pool.cpp).
extern std::atomic<uint32_t> g_uiQv264PoolWaitMs;

// The rows of a frame-wide job: the next row to claim and, per macroblock row, the macroblocks
// done; per band, how many of its rows are coded for good. Every word that threads write is on
// its own cache line.
struct QV264E_ROW_SYNC {
  struct alignas(64) Row {
    std::atomic<int32_t> iDone;
  };
  const QV264E_CTX *pMain;
  alignas(64) std::atomic<int32_t> iNext;
  // Set when the frame's bands will not all be coded, or a wait outlasted the pool's bound: the
  // waiting rows stop, and the frame fails.
  alignas(64) std::atomic<int32_t> bAbort;
  uint64_t ullDeadlineUs;  // the end of the pool's wait bound for this job
  int32_t bFrameFailed;    // the calling thread only: this frame's pre-analysis round was cut short
  Row aBandCoded[kQv264eMaxThreads];
  // Per band, the luma row down to which the half-sample tiles ahead of it are all built (the
  // deblocking threads' help; the next one starts there instead of scanning built tiles again).
  Row aHpelBuiltTo[kQv264eMaxThreads];
  alignas(64) int32_t iRows;
  int32_t aiBandFirstRow[kQv264eMaxThreads + 1];  // band k: rows [k], [k + 1]
  int32_t iBands;
  Row *pRows;
  // The input copy left to the rounds (unaligned or padded input with workers): the caller's
  // planes and the luma layout (chroma: half of each). In the pre-analysis round each row group
  // copies the luma of its strips (32 luma rows each) and builds them into the half-resolution
  // picture before it costs its blocks; each band copies its own chroma rows before it codes
  // them.
  int32_t bInputCopy;
  const uint8_t *apucSrc[3];
  int32_t iSrcPitch;
  int32_t iCopyW;
  int32_t iCopyH;
  int32_t iCopyPadW;
  int32_t iInputStrips;
  // The pre-analysis: its pictures and the sums of every thread's blocks.
  alignas(64) QV264E_FRAME *pLowresCur;
  const QV264E_FRAME *pLowresPrev;
  std::atomic<int64_t> allSums[4];
};

QV264E_ROW_SYNC *QV264E_NewRowSync(QV264E_CTX *pCtx) {
  // A row for every macroblock row of a picture that fits the maximum in either orientation.
  const int32_t iLongSide = pCtx->iMaxWidthAligned > pCtx->iMaxHeightAligned
                                ? pCtx->iMaxWidthAligned
                                : pCtx->iMaxHeightAligned;
  const int32_t iRows = iLongSide / 16 + 1;
  void *pMem = QV264E_MmMalloc(&pCtx->stMM, static_cast<uint32_t>(sizeof(QV264E_ROW_SYNC)), 64);
  void *pRowMem = QV264E_MmMalloc(
      &pCtx->stMM,
      static_cast<uint32_t>(sizeof(QV264E_ROW_SYNC::Row)) * static_cast<uint32_t>(iRows), 64);
  if (pMem == nullptr || pRowMem == nullptr) return nullptr;
  QV264E_ROW_SYNC *pSync = new (pMem) QV264E_ROW_SYNC();
  pSync->iRows = iRows;
  pSync->pRows = new (pRowMem) QV264E_ROW_SYNC::Row[iRows]();
  return pSync;
}

namespace {

constexpr int32_t kMaxFrameNumBits = 16;
constexpr int32_t kIdrPicIdModulo = 65536;
constexpr int32_t kDesktopMinRate = 160000;  // bit/s: the smallest rate a desktop budget uses

int32_t RoundUp16(int32_t iValue) {
  return (iValue + 15) / 16 * 16;
}

uint32_t LumaPlaneBytes(int32_t iW, int32_t iH) {
  return static_cast<uint32_t>(iW + 2 * kQv264eLumaBorder) *
         static_cast<uint32_t>(iH + 2 * kQv264eLumaBorder);
}

int32_t ChromaRows(int32_t iCodedHeight) {
  return RoundUp16(iCodedHeight / 2 + 2 * kQv264eChromaBorder);
}

uint32_t ChromaPlaneBytes(int32_t iW, int32_t iH) {
  return static_cast<uint32_t>(iW + 4 * kQv264eChromaBorder) *
         static_cast<uint32_t>(ChromaRows(iH));
}

void AllocFrame(QV264E_CTX *pCtx, QV264E_FRAME *pF) {
  QV264E_MEM_MANAGE *pMM = &pCtx->stMM;
  const int32_t iW = pCtx->iMaxWidthAligned;
  const int32_t iH = pCtx->iMaxHeightAligned;
  // The planes hold a picture that fits the maximum in either orientation.
  const uint32_t uiLuma = LumaPlaneBytes(iW, iH);
  const uint32_t uiChromaA = ChromaPlaneBytes(iW, iH);
  const uint32_t uiChromaB = ChromaPlaneBytes(iH, iW);
  const uint32_t uiMbs = static_cast<uint32_t>((iW / 16) * (iH / 16));
  const uint32_t uiAlign = static_cast<uint32_t>(pCtx->iAlign);
  pF->pucLumaBuf = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiLuma, uiAlign));
  pF->pucChromaBuf = static_cast<uint8_t *>(
      QV264E_MmMalloc(pMM, uiChromaA > uiChromaB ? uiChromaA : uiChromaB, uiAlign));
  pF->pcMbType = static_cast<int8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
  pF->pucMbQp = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
  pF->pucMbT8x8 = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
  pF->pucMbNeigh = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
  pF->pcMbRef = static_cast<int8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
  pF->psMbMv = static_cast<int16_t *>(QV264E_MmMalloc(pMM, uiMbs * 8 * sizeof(int16_t), 16));
  pF->pucMbNnz = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiMbs * 16, 16));
  pF->psMbCbp = static_cast<int16_t *>(QV264E_MmMalloc(pMM, uiMbs * sizeof(int16_t), 16));
  for (uint8_t *&pucHpel : pF->apucHpelBuf)
    pucHpel = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiLuma, uiAlign));
  const uint32_t uiBands =
      static_cast<uint32_t>(((iW > iH ? iW : iH) + 2 * kQv264eLumaBorder) / kQv264eHpelBand + 1);
  pF->iHpelTiles = static_cast<int32_t>(uiBands * kQv264eHpelBand / kQv264eHpelTile + 1);
  pF->iHpelFlags = static_cast<int32_t>(uiBands) * pF->iHpelTiles;
  pF->pucHpelBands =
      static_cast<uint8_t *>(QV264E_MmMalloc(pMM, static_cast<uint32_t>(pF->iHpelFlags), 16));
  const uint32_t uiHalf = static_cast<uint32_t>((iW > iH ? iW : iH) / 2 + 2 * kQv264eLowresBorder);
  pF->pucLowresBuf = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, (uiHalf + 16) * uiHalf, uiAlign));
  pF->psLowresMv = static_cast<int16_t *>(QV264E_MmMalloc(pMM, uiMbs * 2 * sizeof(int16_t), 16));
  pF->pucIntraHint = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiMbs, 16));
  pF->iKey = -1;
}

void PointFrame(const QV264E_CTX *pCtx, QV264E_FRAME *pF) {
  if (pF->pucLumaBuf == nullptr) return;
  pF->pucY = pF->pucLumaBuf + kQv264eLumaBorder * pCtx->stFrm.iRefPitchY + kQv264eLumaBorder;
  pF->pucLowres =
      pF->pucLowresBuf == nullptr
          ? nullptr
          : pF->pucLowresBuf + kQv264eLowresBorder * pCtx->stFrm.iLowresPitch + kQv264eLowresBorder;
  for (int32_t i = 0; i < 3; ++i) {
    pF->apucHpel[i] =
        pF->apucHpelBuf[i] == nullptr
            ? nullptr
            : pF->apucHpelBuf[i] + kQv264eLumaBorder * pCtx->stFrm.iRefPitchY + kQv264eLumaBorder;
  }
  pF->pucUV =
      pF->pucChromaBuf + kQv264eChromaBorder * pCtx->stFrm.iRefPitchC + 2 * kQv264eChromaBorder;
}

// Rows [iFirstRow, iEndRow) of a copy padded to the right by iPadW samples and below by
// repeating the last row: the same bytes as QV264E_CopyPlanePad writes there.
void CopyPlaneRows(uint8_t *pucDst, const uint8_t *pucSrc, int32_t iSrcPitch, int32_t iWidth,
                   int32_t iHeight, int32_t iPadW, int32_t iFirstRow, int32_t iEndRow) {
  const int32_t iDstPitch = iWidth + iPadW;
  for (int32_t y = iFirstRow; y < iEndRow; ++y) {
    const int32_t iSrcRow = y < iHeight ? y : iHeight - 1;
    uint8_t *pucRow = pucDst + static_cast<ptrdiff_t>(y) * iDstPitch;
    memcpy(pucRow, pucSrc + static_cast<ptrdiff_t>(iSrcRow) * iSrcPitch,
           static_cast<size_t>(iWidth));
    memset(pucRow + iWidth, pucRow[iWidth - 1], static_cast<size_t>(iPadW));
  }
}

// Copies the input into the internal planes, or with workers leaves the copy of the luma plane to
// the pre-analysis round, which is the first to read it, and that of a band's chroma rows to the
// band, the only one to read them.
void CopyInput(QV264E_CTX *pCtx, const uint8_t *const apucSrc[3], int32_t iSrcPitch, int32_t iWidth,
               int32_t iHeight, int32_t iPadW, int32_t iPadH) {
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  if (pCtx->iThreadNum >= 2 && pCtx->pstPool != nullptr && pSync != nullptr) {
    pSync->bInputCopy = 1;
    for (int32_t i = 0; i < 3; ++i)
      pSync->apucSrc[i] = apucSrc[i];
    pSync->iSrcPitch = iSrcPitch;
    pSync->iCopyW = iWidth;
    pSync->iCopyH = iHeight;
    pSync->iCopyPadW = iPadW;
    return;
  }
  QV264E_CopyPlanePad(pCtx->stFrm.apucInternal[0], apucSrc[0], iSrcPitch, iWidth, iHeight, iPadW,
                      iPadH);
  for (int32_t i = 1; i < 3; ++i) {
    QV264E_CopyPlanePad(pCtx->stFrm.apucInternal[i], apucSrc[i], iSrcPitch / 2, iWidth / 2,
                        iHeight / 2, iPadW / 2, iPadH / 2);
  }
}

void SetInputPlanes(QV264E_CTX *pCtx, const tagIQV264E_INARGS *pstIn) {
  const QV264E_PARAMS &p = pCtx->stParam;
  const uint8_t *apucSrc[3] = {pstIn->pucY, pstIn->pucU, pstIn->pucV};
  if (pCtx->pstRowSync != nullptr) pCtx->pstRowSync->bInputCopy = 0;
  if (pCtx->stFrm.bPad) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : copy frame\n");
    const int32_t iPadW = (16 - p.iWidth % 16) % 16;
    const int32_t iPadH = (16 - p.iHeight % 16) % 16;
    CopyInput(pCtx, apucSrc, p.iStride, p.iWidth, p.iHeight, iPadW, iPadH);
    pCtx->stFrm.apucIn[0] = pCtx->stFrm.apucInternal[0];
    pCtx->stFrm.apucIn[1] = pCtx->stFrm.apucInternal[1];
    pCtx->stFrm.apucIn[2] = pCtx->stFrm.apucInternal[2];
    pCtx->stFrm.aiInPitch[0] = pCtx->stFrm.iCodedWidth;
    pCtx->stFrm.aiInPitch[1] = pCtx->stFrm.iCodedWidth / 2;
    pCtx->stFrm.aiInPitch[2] = pCtx->stFrm.iCodedWidth / 2;
    return;
  }
  const bool bAligned = reinterpret_cast<uintptr_t>(apucSrc[0]) % 16 == 0 &&
                        reinterpret_cast<uintptr_t>(apucSrc[1]) % 8 == 0 &&
                        reinterpret_cast<uintptr_t>(apucSrc[2]) % 8 == 0;
  if (bAligned) {
    for (int32_t i = 0; i < 3; ++i)
      pCtx->stFrm.apucIn[i] = apucSrc[i];
    pCtx->stFrm.aiInPitch[0] = p.iStride;
    pCtx->stFrm.aiInPitch[1] = p.iStride / 2;
    pCtx->stFrm.aiInPitch[2] = p.iStride / 2;
    return;
  }
  // Unaligned input is copied row by row into packed planes, which are then coded at pitch
  // width: the caller's pitch may be larger than the width.
  CopyInput(pCtx, apucSrc, p.iStride, p.iWidth, p.iHeight, 0, 0);
  for (int32_t i = 0; i < 3; ++i)
    pCtx->stFrm.apucIn[i] = pCtx->stFrm.apucInternal[i];
  pCtx->stFrm.aiInPitch[0] = p.iWidth;
  pCtx->stFrm.aiInPitch[1] = p.iWidth / 2;
  pCtx->stFrm.aiInPitch[2] = p.iWidth / 2;
}

void WriteParameterSets(QV264E_CTX *pCtx, int64_t *pllBits) {
  int64_t llBits = 0;
  QV264E_StartNal(pCtx, kNalSps, 3);
  QV264E_WriteSPS(&pCtx->stBw, &pCtx->stSps);
  QV264E_EndNal(pCtx, 0, &llBits);
  *pllBits = llBits;
  QV264E_StartNal(pCtx, kNalPps, 3);
  QV264E_WritePPS(&pCtx->stBw, &pCtx->stPps);
  QV264E_EndNal(pCtx, 0, &llBits);
  *pllBits += llBits;
}

void WritePrefixNal(QV264E_CTX *pCtx) {
  QV264E_StartNal(pCtx, kNalPrefix, pCtx->stFrm.iFrameNalRefIdc);
  QV264E_BITWRITER *pBw = &pCtx->stBw;
  QV264E_BwPut1(pBw, 1);                                            // svc_extension_flag
  QV264E_BwPut1(pBw, pCtx->stFrm.iFrameType == kFrameKey ? 1 : 0);  // idr_flag
  QV264E_BwPut(pBw, 0, 6);                                          // priority_id
  QV264E_BwPut1(pBw, 1);                                            // no_inter_layer_pred_flag
  QV264E_BwPut(pBw, 0, 3);                                          // dependency_id
  QV264E_BwPut(pBw, 0, 4);                                          // quality_id
  QV264E_BwPut(pBw, static_cast<uint32_t>(pCtx->stFrm.iTemporalId), 3);
  QV264E_BwPut1(pBw, 0);    // use_ref_base_pic_flag
  QV264E_BwPut1(pBw, 0);    // discardable_flag
  QV264E_BwPut1(pBw, 1);    // output_flag
  QV264E_BwPut(pBw, 3, 2);  // reserved_three_2bits
  if (pCtx->stFrm.iFrameNalRefIdc != 0) {
    QV264E_BwPut1(pBw, 0);  // store_ref_base_pic_flag
    QV264E_BwPut1(pBw, 0);  // additional_prefix_nal_unit_extension_flag
  }
  QV264E_BwTrailing(pBw);
  int64_t llBits = 0;
  QV264E_EndNal(pCtx, 0, &llBits);
  pCtx->stFrm.llFrameBits += llBits;
}

void WriteSliceHeader(QV264E_CTX *pCtx, int32_t iX, int32_t iY, int32_t iSliceNum,
                      int32_t iSliceQp) {
  const bool bKey = pCtx->stFrm.iFrameType == kFrameKey;
  pCtx->stSlice.iSliceType = bKey ? kSliceI : kSliceP;
  pCtx->stSlice.iSliceNum = iSliceNum;
  pCtx->stSlice.iSliceQp = iSliceQp;
  pCtx->stSlice.iSliceFirstMb = iX + iY * pCtx->stFrm.iMbWidth;
  pCtx->stSlice.iSkipRun = 0;
  // A second pass over the band reuses the prefix NAL unit already handed over.
  if (pCtx->stParam.iSvc == 1 && !pCtx->stSlice.bPrefixSent) WritePrefixNal(pCtx);
  pCtx->stSlice.bPrefixSent = 0;
  QV264E_StartNal(pCtx, bKey ? kNalIdr : kNalSlice, pCtx->stFrm.iFrameNalRefIdc);
  QV264E_BITWRITER *pBw = &pCtx->stBw;
  QV264E_BwUe(pBw, static_cast<uint32_t>(pCtx->stSlice.iSliceFirstMb));
  QV264E_BwUe(pBw, static_cast<uint32_t>(pCtx->stSlice.iSliceType + 5));
  QV264E_BwUe(pBw, 0);  // pic_parameter_set_id
  QV264E_BwPut(pBw, static_cast<uint32_t>(pCtx->stFrm.iFrameNum), pCtx->stSps.iLog2MaxFrameNum);
  if (bKey) QV264E_BwUe(pBw, static_cast<uint32_t>(pCtx->stFrm.iIdrPicId));
  QV264E_BwPut(pBw, static_cast<uint32_t>(pCtx->stFrm.iPoc) & 0xFFFFu, pCtx->stSps.iLog2MaxPocLsb);
  if (!bKey) {
    const int32_t iActive = pCtx->stFrm.iRefsActive > 1 ? pCtx->stFrm.iRefsActive : 1;
    QV264E_BwPut1(pBw, 1);  // num_ref_idx_active_override_flag
    QV264E_BwUe(pBw, static_cast<uint32_t>(iActive - 1));
    QV264E_WriteRefListModification(pCtx, pBw);
  }
  QV264E_WriteRefMarking(pCtx, pBw);
  if (pCtx->stPps.bCabac && !bKey) QV264E_BwUe(pBw, 0);  // cabac_init_idc
  QV264E_BwSe(pBw, iSliceQp - 26);
  QV264E_BwUe(pBw, 0);  // disable_deblocking_filter_idc
  QV264E_BwSe(pBw, 0);  // slice_alpha_c0_offset_div2
  QV264E_BwSe(pBw, 0);  // slice_beta_offset_div2
  pCtx->pstEntropy->StartSlice(pCtx);
}

void EndSlice(QV264E_CTX *pCtx) {
  pCtx->pstEntropy->EndSlice(pCtx);
}

uint32_t CodeMacroblock(QV264E_CTX *pCtx) {
  QV264E_AnalyseMB(pCtx);
  QV264E_EncodeMB(pCtx);
  return QV264E_WriteMb(pCtx);
}

// The context's band has its first iRows rows coded for good: the deblocking rows waiting on
// them may go on.
void PublishBandRows(const QV264E_CTX *pCtx, int32_t iRows) {
  pCtx->pstRowSync->aBandCoded[pCtx->iThreadIdx].iDone.store(iRows, std::memory_order_release);
}

// The context's band is done (coded, or given up): no deblocking row waits on it any longer.
void MarkBandCoded(const QV264E_CTX *pCtx) {
  PublishBandRows(pCtx, pCtx->iBandEndRow - pCtx->iBandFirstRow);
}

// Desktop-share mode without a slice size: a band coded as one slice that spent more than the
// budget is coded again.
bool DesktopPassApplies(const QV264E_PARAMS &p) {
  return p.iDesktopShare == 1 && p.iSliceBytes == 0;
}

// The bits a band's slice of iBytes bytes counts as spent against the budget.
int64_t DesktopSpentBits(int64_t llBytes) {
  return 8 * llBytes + 8;
}

// Desktop-share mode: the bits the one slice of a band may spend before a second pass is due.
int64_t DesktopBudget(const QV264E_CTX *pCtx) {
  const QV264E_PARAMS &p = pCtx->stParam;
  const int64_t llRate = p.iBitRate > kDesktopMinRate ? p.iBitRate : kDesktopMinRate;
  return static_cast<int64_t>(static_cast<int32_t>(p.fPeakRatio)) * llRate * 11 / 10;
}

// Whether a second pass may code a band of this frame again. The slice's bit writer never holds
// more than the raw buffer, so a budget above what that spends rules the pass out.
bool DesktopPassPossible(const QV264E_CTX *pCtx) {
  return DesktopPassApplies(pCtx->stParam) &&
         DesktopSpentBits(pCtx->uiRawSize) > DesktopBudget(pCtx);
}

// Desktop-share mode: when the one slice of the band spends more than the budget, the QP that
// brings the budget (grown by 144/128 per step) up to the bits spent; the frame QP when no
// second pass is due.
int32_t DesktopRetryQp(const QV264E_CTX *pCtx, int64_t llSpent) {
  int64_t llBudget = DesktopBudget(pCtx);
  if (llSpent <= llBudget) return pCtx->stFrm.iFrameQp;
  const int32_t iMinQp = static_cast<int32_t>(pCtx->stRc.fMinQp);
  const int32_t iMaxQp = static_cast<int32_t>(pCtx->stRc.fMaxQp);
  int32_t iQ = pCtx->stFrm.iFrameQp;
  while (iQ < iMaxQp && iQ > iMinQp && llBudget < llSpent) {
    llBudget = llBudget * 144 / 128;
    ++iQ;
  }
  return iQ < iMinQp ? iMinQp : (iQ > iMaxQp ? iMaxQp : iQ);
}

// Codes the band's macroblocks into slices and ends the last one; its NAL unit is left open. A
// macroblock that cannot be written stops the band with its code, the open slice unfinished.
uint32_t CodeBand(QV264E_CTX *pCtx, int32_t iFirstRow, int32_t iEndRow) {
  const int32_t iW = pCtx->stFrm.iMbWidth;
  const int32_t iFrameQp = pCtx->stFrm.iFrameQp;
  const int32_t iRawLimit = static_cast<int32_t>(pCtx->uiRawSize) - kQv264eSliceGuardBytes;
  const int32_t iSliceLimit = pCtx->stParam.iSliceLimit;
  QV264E_SetSliceBlockMasks(pCtx);
  QV264E_RcBandStart(&pCtx->stRc, iFirstRow, iEndRow, pCtx->iThreadNum);
  WriteSliceHeader(pCtx, 0, iFirstRow, 0, iFrameQp);
  int32_t iMbsInSlice = 0;
  for (int32_t y = iFirstRow; y < iEndRow; ++y) {
    for (int32_t x = 0; x < iW; ++x) {
      const int32_t iIdx = y * iW + x;
      const int32_t iQp =
          QV264E_RcMBStart(&pCtx->stRc, pCtx->stFrm.bRefFlag, pCtx->stFrm.pcMbQpOffset[iIdx]);
      QV264E_MBUpdateInfo(pCtx, x, y, iIdx, iQp);
      QV264E_ENTROPY_STATE stBefore;
      pCtx->pstEntropy->Save(pCtx, &stBefore);
      const int32_t iIntraBefore = pCtx->stFrm.iIntraMbCount;
      const int32_t iBytesBefore = pCtx->pstEntropy->Bytes(pCtx);
      uint32_t uiRet = CodeMacroblock(pCtx);
      if (uiRet != IQV264E_OK) return uiRet;
      const int32_t iBytes = pCtx->pstEntropy->Bytes(pCtx);
      const bool bFull = iBytes >= iRawLimit;
      const bool bLimit = iBytes >= iSliceLimit &&
                          pCtx->stSlice.iSliceNum < kQv264eSliceCountLimit - 1 && iMbsInSlice >= 2;
      // The rate control counts whole bytes of the entropy coder: a row's sum is exact.
      int64_t llMbBits = 8 * static_cast<int64_t>(iBytes - iBytesBefore);
      if ((bFull || bLimit) && iMbsInSlice > 0) {
        // The macroblock does not fit: close the slice before it and code it again in a new one,
        // from the state it was first coded in (its first decision counts for nothing).
        pCtx->pstEntropy->Restore(pCtx, &stBefore);
        pCtx->stFrm.iIntraMbCount = iIntraBefore;
        EndSlice(pCtx);
        int64_t llBits = 0;
        QV264E_EndNal(pCtx, 1, &llBits);
        pCtx->stFrm.llFrameBits += llBits;
        WriteSliceHeader(pCtx, x, y, pCtx->stSlice.iSliceNum + 1, iFrameQp);
        QV264E_MBUpdateInfo(pCtx, x, y, iIdx, iFrameQp);
        QV264E_InvalidLeftMbInfo(pCtx, iFrameQp);
        const int32_t iRestart = pCtx->pstEntropy->Bytes(pCtx);
        uiRet = CodeMacroblock(pCtx);
        if (uiRet != IQV264E_OK) return uiRet;
        llMbBits = 8 * static_cast<int64_t>(pCtx->pstEntropy->Bytes(pCtx) - iRestart);
        iMbsInSlice = 0;
      }
      QV264E_RcMBEnd(&pCtx->stRc, llMbBits, x, y);
      QV264E_MBSaveInfo(pCtx);
      pCtx->stSlice.iSliceLastMb = iIdx;
      ++iMbsInSlice;
      pCtx->stSlice.iSkipRun = (pCtx->stMb.iMbType == kMbPSkip) ? pCtx->stSlice.iSkipRun + 1 : 0;
    }
    QV264E_MBLineUpdate(pCtx);
    if (pCtx->bPublishRows) PublishBandRows(pCtx, y + 1 - iFirstRow);
  }
  EndSlice(pCtx);
  return IQV264E_OK;
}

uint32_t EncodeSlices(QV264E_CTX *pCtx, int32_t iFirstRow, int32_t iEndRow) {
  const QV264E_RC stRcSaved = pCtx->stRc;
  uint32_t uiRet = CodeBand(pCtx, iFirstRow, iEndRow);
  if (uiRet != IQV264E_OK) return uiRet;
  // The second pass needs the whole band in the open slice: a slice already handed over (the
  // raw buffer guard closed one) cannot be taken back.
  if (DesktopPassApplies(pCtx->stParam) && pCtx->stSlice.iSliceNum == 0) {
    const int64_t llSpent = DesktopSpentBits(QV264E_BwBytes(&pCtx->stBw));
    const int32_t iQ = DesktopRetryQp(pCtx, llSpent);
    if (iQ > pCtx->stFrm.iFrameQp) {
      pCtx->stRc = stRcSaved;
      pCtx->stFrm.iFrameQp = iQ;
      pCtx->stRc.fQp = static_cast<float>(iQ);
      pCtx->stRc.iQp = iQ;
      pCtx->stFrm.iIntraMbCount = 0;
      pCtx->stSlice.bPrefixSent = 1;
      uiRet = CodeBand(pCtx, iFirstRow, iEndRow);
      if (uiRet != IQV264E_OK) return uiRet;
    }
  }
  int64_t llBits = 0;
  QV264E_EndNal(pCtx, 1, &llBits);
  pCtx->stFrm.llFrameBits += llBits;
  return IQV264E_OK;
}

// True while a wait may go on; past the pool's bound it gives the frame up for every thread.
// The clock is read only once every 64 turns of a wait.
bool KeepWaiting(QV264E_ROW_SYNC *pSync, int32_t iSpin) {
  if (pSync->bAbort.load(std::memory_order_relaxed) != 0) return false;
  if ((iSpin & 63) == 63 && PLAX_GetMonoTimeUs() > pSync->ullDeadlineUs) {
    pSync->bAbort.store(1, std::memory_order_relaxed);
    return false;
  }
  return true;
}

// Waits until row iRow has iCount macroblocks done and returns the count it saw, or -1 when the
// frame was given up. The row is claimed by a thread that is inside the same job and only waits
// on the rows above it (and, when deblocking behind the bands, on bands that are being coded), so
// the wait ends unless that thread is held up past the pool's bound.
int32_t WaitRow(QV264E_ROW_SYNC *pSync, int32_t iRow, int32_t iCount) {
  int32_t iDone = pSync->pRows[iRow].iDone.load(std::memory_order_acquire);
  for (int32_t iSpin = 0; iDone < iCount; ++iSpin) {
    if (!KeepWaiting(pSync, iSpin)) return -1;
    if (iSpin >= 64) sched_yield();
    iDone = pSync->pRows[iRow].iDone.load(std::memory_order_acquire);
  }
  return iDone;
}

// How long a wait for a band yields and looks again before it sleeps, as the pool's own waits.
constexpr uint64_t kBandSpinUs = 200;

// Waits until band iBand has iRows rows coded for good; false when the frame was given up. A row
// takes tens of microseconds and a band milliseconds. A sleep, however short, ends tens of
// microseconds late (the system's timer slack), so the wait yields the processor and looks again
// while the one row it still needs is being coded and for the first 200 us; beyond that it
// sleeps in small steps instead of holding a core.
bool WaitBandRows(QV264E_ROW_SYNC *pSync, int32_t iBand, int32_t iRows) {
  const uint64_t ullSpinEnd = PLAX_GetMonoTimeUs() + kBandSpinUs;
  for (int32_t iSpin = 0;; ++iSpin) {
    const int32_t iDone = pSync->aBandCoded[iBand].iDone.load(std::memory_order_acquire);
    if (iDone >= iRows) return true;
    if (!KeepWaiting(pSync, iSpin)) return false;
    if (iSpin < 64 || iDone + 1 >= iRows || PLAX_GetMonoTimeUs() < ullSpinEnd) {
      sched_yield();
    } else {
      PLAX_SleepNs(20000);
    }
  }
}

// While a deblocking row waits for band iBand to have iRows rows coded for good, its thread
// builds the half-sample tiles of the references that the bands still coding will read further
// down, from a few rows below the rows they have coded: a tile's samples do not depend on the
// thread that filters it, and a band finds the tiles it needs already built. Returns once the
// band has the rows, nothing is left to build, or the frame was given up.
void BuildHpelAhead(QV264E_ROW_SYNC *pSync, int32_t iBand, int32_t iRows) {
  const QV264E_CTX *pMain = pSync->pMain;
  // Only the quarter-sample search reads the tiles; without published rows a band's progress is
  // not known.
  if (pMain->bPublishRows == 0 || pMain->bSubPel == 0 || pMain->stParam.isFastEncode != 0 ||
      pMain->stFrm.iRefsActive == 0) {
    return;
  }
  // A macroblock's search mostly reads tiles within two rows of it: three rows below the first row
  // not yet coded, the band is seldom about to build the same tiles.
  constexpr int32_t kRowsAhead = 3;
  constexpr int32_t kStepCols = 2 * kQv264eHpelTile;  // claimed and filtered at once
  // Every column a vector can reach (the tiles' own bound clips the range).
  const int32_t iLeft = -kQv264eLumaBorder;
  const int32_t iRight = pMain->stFrm.iCodedWidth + kQv264eLumaBorder;
  for (int32_t b = iBand; b < pSync->iBands; ++b) {
    const int32_t iFirst = pSync->aiBandFirstRow[b];
    const int32_t iEnd = pSync->aiBandFirstRow[b + 1];
    const int32_t iCoded = pSync->aBandCoded[b].iDone.load(std::memory_order_acquire);
    std::atomic<int32_t> &iBuiltTo = pSync->aHpelBuiltTo[b].iDone;
    const int32_t iAhead = 16 * (iFirst + iCoded + kRowsAhead);
    const int32_t iBuilt = iBuiltTo.load(std::memory_order_relaxed);
    for (int32_t y = iAhead > iBuilt ? iAhead : iBuilt; y < 16 * iEnd; y += kQv264eHpelBand) {
      for (int32_t x = iLeft; x < iRight; x += kStepCols) {
        if (pSync->aBandCoded[iBand].iDone.load(std::memory_order_acquire) >= iRows ||
            pSync->bAbort.load(std::memory_order_relaxed) != 0) {
          return;
        }
        for (int32_t r = 0; r < pMain->stFrm.iRefsActive; ++r) {
          QV264E_EnsureHpelArea(pMain, pMain->stFrm.apstRef[r], y, y + kQv264eHpelBand - 1, x,
                                x + kStepCols - 1);
        }
      }
      // Every tile of this row is built (or being built by the thread that claimed it).
      int32_t iSeen = iBuiltTo.load(std::memory_order_relaxed);
      while (
          iSeen < y + kQv264eHpelBand &&
          !iBuiltTo.compare_exchange_weak(iSeen, y + kQv264eHpelBand, std::memory_order_relaxed)) {
      }
    }
  }
}

// Blocks a wavefront row hands on at once. A block of the pre-analysis takes about as long as
// moving a cache line between cores, so a row that published every block, and a row below that
// read that word before every block, would spend as much on the hand-over as on the blocks.
constexpr int32_t kWavefrontStep = 8;

// Runs fnBlock over the macroblocks of the row groups it claims, iGroupRows rows each (fewer in
// the last), one group after the other. The group's first row takes each macroblock once the row
// above the group has done the two above and right of it; each later row follows the row above
// it one macroblock behind, which this thread has just done. fnRowReady is called with the first
// row before a claimed group starts and may stop the rows by returning false. The group's last
// row publishes its count every kWavefrontStep blocks and at its end, and the first row reads the
// count of the row above again only when what it last saw is not enough.
template <typename Fn, typename Ready>
void WavefrontRows(QV264E_ROW_SYNC *pSync, int32_t iGroupRows, const Fn &fnBlock,
                   const Ready &fnRowReady) {
  const int32_t iW = pSync->pMain->stFrm.iMbWidth;
  const int32_t iH = pSync->pMain->stFrm.iMbHeight;
  const int32_t iGroups = (iH + iGroupRows - 1) / iGroupRows;
  for (int32_t g = pSync->iNext.fetch_add(1); g < iGroups; g = pSync->iNext.fetch_add(1)) {
    const int32_t iFirst = g * iGroupRows;
    const int32_t iEnd = iFirst + iGroupRows < iH ? iFirst + iGroupRows : iH;
    if (!fnRowReady(iFirst)) return;
    int32_t iAbove = iFirst > 0 ? 0 : iW;  // the count of the row above the group last seen
    for (int32_t t = 0; t < iW + iEnd - 1 - iFirst; ++t) {
      for (int32_t y = iFirst; y < iEnd; ++y) {
        const int32_t x = t - (y - iFirst);
        if (x < 0 || x >= iW) continue;
        if (y == iFirst) {
          const int32_t iNeed = x + 2 < iW ? x + 2 : iW;
          if (iAbove < iNeed) {
            iAbove = WaitRow(pSync, y - 1, iNeed);
            if (iAbove < 0) return;
          }
        }
        fnBlock(x, y);
        if (y == iEnd - 1 && ((x + 1) % kWavefrontStep == 0 || x + 1 == iW))
          pSync->pRows[y].iDone.store(x + 1, std::memory_order_release);
      }
    }
  }
}

// Deblocks the rows it claims behind the bands, each macroblock two behind the row above. The row
// below a row is predicted from the row before it is filtered, so a row waits until the row below
// it in its band is coded for good (the band's last row: the whole band). Without published rows
// that is once the band's last pass has ended, since a second pass codes its rows again. A row is
// final once the row below is filtered, which changes its lowest samples: the thread that ends a
// row fills the borders of the row above (and of its own row when it is the last), while those
// rows are in its cache. Returns the time spent waiting for bands.
uint64_t DeblockBehindBands(QV264E_ROW_SYNC *pSync) {
  const QV264E_CTX *pMain = pSync->pMain;
  uint64_t ullWaitUs = 0;
  int32_t iBand = 0;
  WavefrontRows(
      pSync, 1,
      [pMain](int32_t x, int32_t y) {
        QV264E_LoopFilterMb(pMain, x, y);
        if (x != pMain->stFrm.iMbWidth - 1) return;
        QV264E_FRAME *pRec = pMain->stFrm.pstRec;
        if (y > 0) QV264E_ExtendBorderRows(pMain, pRec, y - 1, y);
        if (y == pMain->stFrm.iMbHeight - 1) QV264E_ExtendBorderRows(pMain, pRec, y, y + 1);
      },
      [pSync, &iBand, &ullWaitUs](int32_t y) {
        while (iBand + 1 < pSync->iBands && y >= pSync->aiBandFirstRow[iBand + 1])
          ++iBand;
        const int32_t iFirst = pSync->aiBandFirstRow[iBand];
        const int32_t iBandRows = pSync->aiBandFirstRow[iBand + 1] - iFirst;
        const int32_t iNeed = y + 2 - iFirst < iBandRows ? y + 2 - iFirst : iBandRows;
        if (pSync->aBandCoded[iBand].iDone.load(std::memory_order_acquire) >= iNeed) return true;
        BuildHpelAhead(pSync, iBand, iNeed);
        const uint64_t ullStart = PLAX_GetMonoTimeUs();
        const bool bCoded = WaitBandRows(pSync, iBand, iNeed);
        ullWaitUs += PLAX_GetMonoTimeUs() - ullStart;
        return bCoded;
      });
  return ullWaitUs;
}

// The chroma rows of the band's macroblock rows [iFirstRow, iEndRow), when the copy of the input
// is left to the rounds: the band reads them first, while the copy is in its cache.
void CopyBandChroma(const QV264E_ROW_SYNC *pSync, int32_t iFirstRow, int32_t iEndRow) {
  if (!pSync->bInputCopy) return;
  const QV264E_CTX *pMain = pSync->pMain;
  for (int32_t c = 1; c < 3; ++c) {
    CopyPlaneRows(pMain->stFrm.apucInternal[c], pSync->apucSrc[c], pSync->iSrcPitch / 2,
                  pSync->iCopyW / 2, pSync->iCopyH / 2, pSync->iCopyPadW / 2, 8 * iFirstRow,
                  8 * iEndRow);
  }
}

// A worker's band and then, on a worker thread, its share of the deblocking behind the bands.
// Run on the calling thread (the pool could not queue it) it leaves the deblocking to the
// others, which would otherwise wait here for the calling thread's own band.
uint32_t EncodeBandJob(void *pArg) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(pArg);
  const uint64_t ullStart = PLAX_GetMonoTimeUs();
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  CopyBandChroma(pSync, pCtx->iBandFirstRow, pCtx->iBandEndRow);
  const uint32_t uiRet = EncodeSlices(pCtx, pCtx->iBandFirstRow, pCtx->iBandEndRow);
  uint64_t ullWaitUs = 0;
  if (pCtx->bDeblockInBand) {
    MarkBandCoded(pCtx);
    if (qv264_threadpool_on_worker()) ullWaitUs = DeblockBehindBands(pSync);
  }
  const uint64_t ullJob = PLAX_GetMonoTimeUs() - ullStart;
  pCtx->ullJobUs = ullJob > ullWaitUs ? ullJob - ullWaitUs : 0;
  return uiRet;
}

// Rows a pre-analysis thread claims at once. A block reads much of what the blocks above it read
// (rows of both half-resolution pictures) and the vectors they found: claimed one at a time, the
// rows would fetch all of it from the core that did the row above.
constexpr int32_t kPreAnalysisGroupRows = 4;

constexpr int32_t kInputStripRows = 32;  // luma rows: 16 rows of the half-resolution picture

static_assert((16 * kPreAnalysisGroupRows) % kInputStripRows == 0,
              "a row group holds whole input strips");

// Copies the input's luma (when left to this round) and builds the half-resolution picture of
// the strips that the row group from macroblock row iFirstRow covers. The group's thread then
// finds them in its own cache; the group below reads only their last row, once this group's
// rows are under way.
void BuildGroupStrips(const QV264E_ROW_SYNC *pSync, int32_t iFirstRow) {
  const QV264E_CTX *pMain = pSync->pMain;
  const int32_t iH = pMain->stFrm.iCodedHeight;
  constexpr int32_t kStripsPerGroup = 16 * kPreAnalysisGroupRows / kInputStripRows;
  const int32_t iFirst = 16 * iFirstRow / kInputStripRows;
  const int32_t iEnd = iFirst + kStripsPerGroup < pSync->iInputStrips ? iFirst + kStripsPerGroup
                                                                      : pSync->iInputStrips;
  for (int32_t i = iFirst; i < iEnd; ++i) {
    const int32_t iY0 = i * kInputStripRows;
    const int32_t iY1 = iY0 + kInputStripRows < iH ? iY0 + kInputStripRows : iH;
    if (pSync->bInputCopy) {
      CopyPlaneRows(pMain->stFrm.apucInternal[0], pSync->apucSrc[0], pSync->iSrcPitch,
                    pSync->iCopyW, pSync->iCopyH, pSync->iCopyPadW, iY0, iY1);
    }
    QV264E_BuildLowresRows(pMain, pSync->pLowresCur, iY0 / 2, iY1 / 2);
  }
}

// Costs the pre-analysis blocks of the row groups it claims, each row two blocks behind the one
// above, each group's input strips built before its rows start.
uint32_t LowresRowsJob(void *pArg) {
  QV264E_CTX *pCtx = static_cast<QV264E_CTX *>(pArg);
  const uint64_t ullStart = PLAX_GetMonoTimeUs();
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  const QV264E_CTX *pMain = pSync->pMain;
  QV264E_LOWRES_SUMS stSums{};
  WavefrontRows(
      pSync, kPreAnalysisGroupRows,
      [pMain, pSync, &stSums](int32_t x, int32_t y) {
        QV264E_LowresCostBlock(pMain, pSync->pLowresCur, pSync->pLowresPrev, x, y, &stSums);
      },
      [pSync](int32_t iFirstRow) {
        BuildGroupStrips(pSync, iFirstRow);
        return true;
      });
  if (pSync->bAbort.load(std::memory_order_relaxed) != 0) {
    pCtx->ullJobUs = PLAX_GetMonoTimeUs() - ullStart;
    return IQV264E_ERR_THREAD_NUM;
  }
  pSync->allSums[0].fetch_add(stSums.llMotion);
  pSync->allSums[1].fetch_add(stSums.llComplexity);
  pSync->allSums[2].fetch_add(stSums.llIntraTotal);
  pSync->allSums[3].fetch_add(stSums.llIntraBetter);
  pCtx->ullJobUs = PLAX_GetMonoTimeUs() - ullStart;
  return IQV264E_OK;
}

// Makes the shared rows ready for a frame-wide job: nothing claimed, nothing done. The workers
// see it through the pool's queue.
void ResetRows(QV264E_CTX *pCtx) {
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  pSync->pMain = pCtx;
  pSync->iNext.store(0, std::memory_order_relaxed);
  pSync->bAbort.store(0, std::memory_order_relaxed);
  pSync->ullDeadlineUs =
      PLAX_GetMonoTimeUs() + static_cast<uint64_t>(g_uiQv264PoolWaitMs.load()) * 1000;
  for (int32_t y = 0; y < pCtx->stFrm.iMbHeight && y < pSync->iRows; ++y)
    pSync->pRows[y].iDone.store(0, std::memory_order_relaxed);
}

// Runs pfnRun on every thread over the shared rows, the calling thread included; false when a
// worker did not finish within the pool's bound (it may still be inside the rows). A job the pool
// could not queue leaves its rows to the others: the rows are claimed, not assigned.
bool RunRowJobs(QV264E_CTX *pCtx, uint32_t (*pfnRun)(void *)) {
  const int32_t iN = pCtx->iThreadNum;
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  ResetRows(pCtx);
  int32_t iQueued = 1;
  for (int32_t k = 1; k < iN; ++k) {
    pCtx->apThreadCtx[k]->pstRowSync = pSync;
    if (qv264_threadpool_run(pCtx->pstPool, pfnRun, pCtx->apThreadCtx[k]) != 0) break;
    ++iQueued;
  }
  bool bOk = pfnRun(pCtx) == IQV264E_OK;
  pCtx->aullThreadJobUs[0] += pCtx->ullJobUs;
  const uint64_t ullWaitStart = PLAX_GetMonoTimeUs();
  for (int32_t k = 1; k < iQueued; ++k) {
    if (qv264_threadpool_wait(pCtx->pstPool, pCtx->apThreadCtx[k]) != IQV264E_OK) {
      bOk = false;
      continue;
    }
    pCtx->aullThreadJobUs[k] += pCtx->apThreadCtx[k]->ullJobUs;
  }
  pCtx->ullPoolWaitUs += PLAX_GetMonoTimeUs() - ullWaitStart;
  // A wait given up stops the rows of every thread, so the round's results are short.
  return bOk && pSync->bAbort.load(std::memory_order_relaxed) == 0;
}

// A worker context takes the main context's whole frame-level state (parameters, stores and
// their list, rate control, pre-analysis, kernels) and keeps its own memory, NAL buffers and
// macroblock state.
void PrepareWorker(const QV264E_CTX *pMain, QV264E_CTX *pW, int32_t iIdx) {
  const QV264E_MEM_MANAGE stMM = pW->stMM;
  uint8_t *const pucRaw = pW->pucRawBuf;
  uint8_t *const pucNal = pW->pucNalBuf;
  const uint32_t uiRaw = pW->uiRawSize;
  const uint32_t uiNal = pW->uiNalSize;
  const QV264E_MB_CTX stMb = pW->stMb;
  *pW = *pMain;
  pW->stMM = stMM;
  pW->pucRawBuf = pucRaw;
  pW->pucNalBuf = pucNal;
  pW->uiRawSize = uiRaw;
  pW->uiNalSize = uiNal;
  pW->stMb = stMb;
  pW->iThreadIdx = iIdx;
  pW->pstPool = nullptr;
  pW->llStreamBytes = 0;
  pW->stFrm.llFrameBits = 0;
  pW->stFrm.iIntraMbCount = 0;
  pW->stRc.fQpSum = 0.0f;
}

}  // namespace

int32_t QV264E_LowresFrameCostBands(QV264E_CTX *pCtx, QV264E_FRAME *pCur,
                                    const QV264E_FRAME *pPrev) {
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  pSync->iInputStrips = (pCtx->stFrm.iCodedHeight + kInputStripRows - 1) / kInputStripRows;
  pSync->pLowresCur = pCur;
  pSync->pLowresPrev = pPrev;
  for (std::atomic<int64_t> &a : pSync->allSums)
    a.store(0, std::memory_order_relaxed);
  // A round cut short (a worker that outlasted the pool's wait, or a wait given up behind a
  // held-up thread) fails the frame in the band coding that follows, so the figures of a short
  // run are never used.
  if (!RunRowJobs(pCtx, LowresRowsJob)) {
    pSync->bFrameFailed = 1;
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
               "IQV264E_Encode : the pre-analysis did not finish on every thread!\n");
  }
  QV264E_LOWRES_SUMS stSums{};
  stSums.llMotion = pSync->allSums[0].load();
  stSums.llComplexity = pSync->allSums[1].load();
  stSums.llIntraTotal = pSync->allSums[2].load();
  stSums.llIntraBetter = pSync->allSums[3].load();
  return QV264E_LowresFrameFinish(pCtx, pPrev == nullptr, stSums);
}

namespace {

// Codes the frame's bands: the workers' on the pool, the first on the calling thread; then hands
// every band's NAL units to the caller in band order and gathers the workers' counts.
uint32_t EncodeBands(QV264E_CTX *pCtx) {
  const int32_t iN = pCtx->iThreadNum;
  const int32_t iRows = pCtx->stFrm.iMbHeight / iN;
  // A worker whose band outlasted the pool's wait may still be inside its context and the
  // reference planes: nothing of them is touched again.
  if (pCtx->pstPool != nullptr && qv264_threadpool_failed(pCtx->pstPool))
    return IQV264E_ERR_THREAD_NUM;
  if (pCtx->pstRowSync->bFrameFailed != 0) return IQV264E_ERR_THREAD_NUM;
  pCtx->bHoldNals = 1;
  pCtx->uiNalUsed = 0;
  pCtx->iHeldNals = 0;
  pCtx->bNalDropped = 0;
  pCtx->iBandFirstRow = 0;
  pCtx->iBandEndRow = iN > 1 ? iRows : pCtx->stFrm.iMbHeight;
  // Deblocking runs in the same jobs, row by row behind the bands, on every thread.
  QV264E_ROW_SYNC *pSync = pCtx->pstRowSync;
  pCtx->bDeblockInBand = QV264E_LoopFilterWanted(pCtx) ? 1 : 0;
  // Only the desktop second pass codes a band again.
  pCtx->bPublishRows = pCtx->bDeblockInBand && !DesktopPassPossible(pCtx) ? 1 : 0;
  ResetRows(pCtx);
  pSync->iBands = iN;
  for (int32_t k = 0; k < iN; ++k) {
    pSync->aiBandFirstRow[k] = k * iRows;
    pSync->aBandCoded[k].iDone.store(0, std::memory_order_relaxed);
    pSync->aHpelBuiltTo[k].iDone.store(0, std::memory_order_relaxed);
  }
  pSync->aiBandFirstRow[iN] = pCtx->stFrm.iMbHeight;
  // The last band, which takes the rows left over, is queued first: the calling thread prepares
  // each worker's context before it queues it, and the bands queued later start later. Bands
  // [iFirstQueued, iN) are queued.
  int32_t iFirstQueued = iN;
  for (int32_t k = iN - 1; k >= 1; --k) {
    QV264E_CTX *pW = pCtx->apThreadCtx[k];
    PrepareWorker(pCtx, pW, k);
    pW->iBandFirstRow = k * iRows;
    pW->iBandEndRow = k == iN - 1 ? pCtx->stFrm.iMbHeight : (k + 1) * iRows;
    if (qv264_threadpool_run(pCtx->pstPool, EncodeBandJob, pW) != 0) break;
    iFirstQueued = k;
  }
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : slices encoding!\n");
  const uint64_t ullBandStart = PLAX_GetMonoTimeUs();
  uint32_t uiRet = IQV264E_ERR_THREAD_NUM;
  if (iFirstQueued == 1) {
    CopyBandChroma(pSync, 0, pCtx->iBandEndRow);
    uiRet = EncodeSlices(pCtx, 0, pCtx->iBandEndRow);
  }
  if (pCtx->bDeblockInBand) {
    MarkBandCoded(pCtx);
    // A frame that goes nowhere needs no filtering, and the deblocking rows must not wait for
    // bands that no thread codes.
    if (uiRet != IQV264E_OK) {
      pSync->bAbort.store(1, std::memory_order_relaxed);
    } else {
      pCtx->ullPoolWaitUs += DeblockBehindBands(pSync);
    }
  }
  pCtx->aullThreadJobUs[0] += PLAX_GetMonoTimeUs() - ullBandStart;
  const uint64_t ullWaitStart = PLAX_GetMonoTimeUs();
  for (int32_t k = iFirstQueued; k < iN; ++k) {
    const uint32_t uiBand = qv264_threadpool_wait(pCtx->pstPool, pCtx->apThreadCtx[k]);
    if (uiRet == IQV264E_OK) uiRet = uiBand;
    pCtx->aullThreadJobUs[k] += pCtx->apThreadCtx[k]->ullJobUs;
  }
  pCtx->ullPoolWaitUs += PLAX_GetMonoTimeUs() - ullWaitStart;
  if (uiRet == IQV264E_OK && pCtx->bDeblockInBand &&
      pSync->bAbort.load(std::memory_order_relaxed) != 0) {
    // A deblocking wait outlasted the pool's bound: rows of the picture may be left unfiltered.
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
               "IQV264E_Encode : deblocking did not finish on every thread!\n");
    uiRet = IQV264E_ERR_THREAD_NUM;
  }
  pCtx->bHoldNals = 0;
  for (int32_t k = 0; k < iN && uiRet == IQV264E_OK; ++k) {
    if (pCtx->apThreadCtx[k]->bNalDropped == 0) continue;
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
               "IQV264E_Encode : band %d held %d NAL units and had no room for another, the frame "
               "is dropped!\n",
               k, pCtx->apThreadCtx[k]->iHeldNals);
    uiRet = IQV264E_ERR_BAND_OUTPUT;
  }
  if (uiRet != IQV264E_OK) return uiRet;
  for (int32_t k = 0; k < iN; ++k) {
    QV264E_CTX *pW = pCtx->apThreadCtx[k];
    for (int32_t i = 0; i < pW->iHeldNals && pCtx->StreamFxn != nullptr; ++i)
      pCtx->StreamFxn(pCtx->ullUserData, k, &pW->astHeldNal[i]);
    if (k == 0) continue;
    pCtx->stFrm.llFrameBits += pW->stFrm.llFrameBits;
    pCtx->stFrm.iIntraMbCount += pW->stFrm.iIntraMbCount;
    pCtx->llStreamBytes += pW->llStreamBytes;
    pCtx->stRc.fQpSum += pW->stRc.fQpSum;
  }
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_INFO, "Debug log : frame size %d\n",
             static_cast<int32_t>(pCtx->llStreamBytes));
  return IQV264E_OK;
}

}  // namespace

void QV264E_CopyPlanePad(uint8_t *pucDst, const uint8_t *pucSrc, int32_t iSrcPitch, int32_t iWidth,
                         int32_t iHeight, int32_t iPadW, int32_t iPadH) {
  const int32_t iDstPitch = iWidth + iPadW;
  for (int32_t y = 0; y < iHeight; ++y) {
    uint8_t *pucRow = pucDst + static_cast<ptrdiff_t>(y) * iDstPitch;
    memcpy(pucRow, pucSrc + static_cast<ptrdiff_t>(y) * iSrcPitch, static_cast<size_t>(iWidth));
    memset(pucRow + iWidth, pucRow[iWidth - 1], static_cast<size_t>(iPadW));
  }
  const uint8_t *pucLast = pucDst + static_cast<ptrdiff_t>(iHeight - 1) * iDstPitch;
  for (int32_t y = 0; y < iPadH; ++y) {
    memcpy(pucDst + static_cast<ptrdiff_t>(iHeight + y) * iDstPitch, pucLast,
           static_cast<size_t>(iDstPitch));
  }
}

void QV264E_InitFrame(QV264E_CTX *pCtx) {
  QV264E_MEM_MANAGE *pMM = &pCtx->stMM;
  const uint32_t uiLuma = static_cast<uint32_t>(pCtx->iMaxWidthAligned) *
                          static_cast<uint32_t>(pCtx->iMaxHeightAligned);
  const uint32_t uiAlign = static_cast<uint32_t>(pCtx->iAlign);
  pCtx->stFrm.apucInternal[0] = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiLuma, uiAlign));
  pCtx->stFrm.apucInternal[1] = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiLuma / 4, uiAlign));
  pCtx->stFrm.apucInternal[2] = static_cast<uint8_t *>(QV264E_MmMalloc(pMM, uiLuma / 4, uiAlign));
  pCtx->stFrm.pcMbQpOffset = static_cast<int8_t *>(QV264E_MmMalloc(pMM, uiLuma / 256, 16));
  pCtx->stFrm.piMbCost =
      static_cast<int32_t *>(QV264E_MmMalloc(pMM, uiLuma / 256 * sizeof(int32_t), 16));
  for (int32_t i = 0; i < pCtx->iShortTermRefFrmCnt + 1 && i < kQv264eMaxStoreEntries; ++i) {
    AllocFrame(pCtx, &pCtx->stFrm.astShort[i]);
  }
  for (int32_t i = 0; i < pCtx->iLongTermRefFrmCnt && i < kQv264eMaxRefs; ++i) {
    AllocFrame(pCtx, &pCtx->stFrm.astLong[i]);
  }
}

void QV264E_SetFrame(QV264E_CTX *pCtx) {
  const QV264E_PARAMS &p = pCtx->stParam;
  pCtx->stFrm.bPad = (p.iWidth % 16 != 0 || p.iHeight % 16 != 0 || p.iStride % 16 != 0) ? 1 : 0;
  pCtx->stFrm.iCodedWidth = pCtx->stFrm.bPad ? RoundUp16(p.iWidth) : p.iWidth;
  pCtx->stFrm.iCodedHeight = pCtx->stFrm.bPad ? RoundUp16(p.iHeight) : p.iHeight;
  pCtx->stFrm.iLumaPitchIn = pCtx->stFrm.bPad ? pCtx->stFrm.iCodedWidth : p.iStride;
  pCtx->stFrm.iChromaWidth = pCtx->stFrm.iCodedWidth / 2;
  pCtx->stFrm.iChromaPitchIn = pCtx->stFrm.iLumaPitchIn / 2;
  pCtx->stFrm.iMbWidth = pCtx->stFrm.iCodedWidth / 16;
  pCtx->stFrm.iMbHeight = pCtx->stFrm.iCodedHeight / 16;
  pCtx->stFrm.iMbCount = pCtx->stFrm.iMbWidth * pCtx->stFrm.iMbHeight;
  pCtx->pstEntropy = QV264E_GetEntropy(p.bCabac);
  pCtx->stFrm.iRefPitchY = pCtx->stFrm.iCodedWidth + 2 * kQv264eLumaBorder;
  pCtx->stFrm.iRefPitchC = pCtx->stFrm.iRefPitchY;
  pCtx->stFrm.iLowresPitch = RoundUp16(pCtx->stFrm.iCodedWidth / 2 + 2 * kQv264eLowresBorder);
  for (int32_t i = 0; i < 5; ++i)
    pCtx->stFrm.adIntraShareHist[i] = pCtx->stFrm.adMotionHist[i] = 0.0;
  pCtx->stFrm.dIntraShare = 1.0;
  pCtx->iPrevComplexity = 0;
  pCtx->fQuietFrames = 0.0f;
  pCtx->stFrm.dMeanMotion = 0.0;
  pCtx->stFrm.ullFrameCounter = 0;
  pCtx->stFrm.llLastKeyFrame = 0;
  pCtx->stFrm.iFrameNum = 0;
  pCtx->stFrm.iGroupCounter = -1;
  // The first set-up starts idr_pic_id over. A later one keeps it running: the frame after it is
  // an IDR picture, and two IDR pictures in a row must carry different idr_pic_id values.
  if (pCtx->uiState == IQV264E_STATE_CREATED) pCtx->stFrm.iIdrPicId = -1;
  pCtx->stParam.bLayersChanged = 0;
  for (QV264E_FRAME &f : pCtx->stFrm.astShort) {
    f.iKey = -1;
    PointFrame(pCtx, &f);
  }
  for (QV264E_FRAME &f : pCtx->stFrm.astLong) {
    f.iKey = -1;
    PointFrame(pCtx, &f);
  }
}

uint32_t QV264E_EncodeFrame(QV264E_CTX *pCtx, const tagIQV264E_INARGS *pstIn,
                            tagIQV264E_OUTARGS *pstOut) {
  const uint64_t ullFrameStart = PLAX_GetMonoTimeUs();
  for (uint64_t &ull : pCtx->aullThreadJobUs)
    ull = 0;
  pCtx->ullPoolWaitUs = 0;
  if (pCtx->pstRowSync != nullptr) pCtx->pstRowSync->bFrameFailed = 0;
  pCtx->llStreamBytes = 0;
  pCtx->stFrm.llFrameBits = 0;
  pCtx->stFrm.iIntraMbCount = 0;
  SetInputPlanes(pCtx, pstIn);

  // Frame type.
  const QV264E_PARAMS &p = pCtx->stParam;
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const bool bLongMode = pCtx->iLongTermRefFrmCnt > 0;
  ++f.iGroupCounter;
  f.llCurFrame = static_cast<int64_t>(f.ullFrameCounter);
  const bool bKey = (p.iKeyInterval >= 1 && f.iGroupCounter >= p.iKeyInterval) ||
                    pstIn->bForceKeyFrame != 0 || f.iGroupCounter == 0;
  if (bKey) {
    f.iGroupCounter = 0;
    f.llLastKeyFrame = f.llCurFrame;
  }
  f.iFrameType = bKey ? kFrameKey : kFrameP;
  f.iPoc = static_cast<int32_t>(2 * (f.llCurFrame - f.llLastKeyFrame));
  // A key frame restarts the layer pattern as a change of the layer settings does.
  if (p.bLayersChanged || bKey) f.iLayerRestartPoc = f.iPoc;

  f.iTemporalId = 0;
  f.bRefFlag = 1;
  f.iFrameNalRefIdc = 2;
  f.bAnchor = 0;
  f.bUseLtr = bLongMode ? pstIn->bCurFrmUseLTR : 0;
  f.bMarkLtr = bLongMode ? pstIn->bCurFrmMarkLTR : 0;
  f.iLtrPos = -1;
  f.iEvictNum = -1;
  f.bRaiseMaxLtIdx = 0;
  f.bLoopFilter = 0;
  if (bKey) {
    f.bUseLtr = 0;
    f.bMarkLtr = 1;
    f.iLtrWritePos = 0;
    f.bDeferMark = 0;
    f.bDeferUse = 0;
    f.iDeferKey = -1;
    f.bMaxLtIdxSet = 0;
    QV264E_RefListReset(f.astShort, kQv264eMaxStoreEntries);
    QV264E_RefListReset(f.astLong, kQv264eMaxRefs);
  }
  if (!bKey && (p.iHierarchical == 1 || p.iSvc == 1) && p.iTemporalLayerNum != 1)
    QV264E_CalcTemporalId(pCtx);
  // frame_num: one above the last reference picture's (0 for a key frame).
  if (bKey) {
    f.iFrameNum = 0;
    f.iPrevRefFrameNum = 0;
  } else {
    f.iFrameNum = (f.iPrevRefFrameNum + 1) % (1 << pCtx->stSps.iLog2MaxFrameNum);
    if (f.bRefFlag) f.iPrevRefFrameNum = f.iFrameNum;
  }
  const int32_t iStore = pCtx->iShortTermRefFrmCnt + 1 < kQv264eMaxStoreEntries
                             ? pCtx->iShortTermRefFrmCnt + 1
                             : kQv264eMaxStoreEntries;
  int32_t iRefs = 0;
  if (bLongMode) {
    if (!bKey) QV264E_CheckLTRParam(pCtx, pstIn);
    f.pstRec = QV264E_LTRF_GetDecFrm(pCtx);
    if (!bKey) {
      QV264E_LTRF_GetRefList(pCtx);
      iRefs = 1;
    }
  } else {
    f.pstRec = QV264E_RefListGetBuf(f.astShort, f.iPoc, f.bRefFlag, iStore, f.apstRef, &iRefs);
    // A layer anchor predicts from the previous picture of its own layer: the second reference
    // back (nal_ref_idc 2) or the fourth (3), or the oldest the store holds when it holds fewer.
    int32_t iStart = 0;
    if (f.bAnchor && iRefs > 0) iStart = f.iFrameNalRefIdc == 3 ? 3 : 1;
    if (iStart > iRefs - 1) iStart = iRefs > 0 ? iRefs - 1 : 0;
    for (int32_t i = 0; i + iStart < iRefs; ++i)
      f.apstRef[i] = f.apstRef[i + iStart];
    iRefs -= iStart;
    f.bAnchor = iStart > 0 ? 1 : 0;
  }
  f.iRefsAvailable = iRefs;
  f.pstRec->iFrameType = f.iFrameType;
  f.pstRec->iMarking = (bLongMode && f.bMarkLtr) ? 3 : (f.bRefFlag ? 1 : 0);
  if (!bLongMode) f.pstRec->iLongIdx = -1;
  f.pstRec->iRefCount = 0;

  // The level's vertical vector range in quarter samples.
  const int32_t iLevel = pCtx->stSps.iLevelIdc;
  const bool bLevel1 = iLevel <= 10 || (iLevel == 11 && pCtx->stSps.bConstraintSet3);
  pCtx->iLevelMvRangeY = bLevel1 ? 256 : (iLevel <= 20 ? 512 : (iLevel <= 30 ? 1024 : 2048));

  int64_t llHeaderBits = 0;
  if (bKey) {
    WriteParameterSets(pCtx, &llHeaderBits);
    f.iRefsActive = 0;
    f.iIdrPicId = (f.iIdrPicId + 1) % kIdrPicIdModulo;
  } else {
    f.iIdrPicId = -1;
    f.iRefsActive = iRefs < pCtx->iRefNum ? iRefs : pCtx->iRefNum;
    f.pstRec->iRefCount = f.iRefsActive;
    for (int32_t i = 0; i < f.iRefsActive; ++i)
      f.pstRec->aiRefKeys[i] = f.apstRef[i]->iKey;
  }
  static_assert(kMaxFrameNumBits <= 16, "frame_num is written in at most 16 bits");

  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : get list buffer and update frame\n");
  QV264E_PreAnalyse(pCtx, bKey);
  // Intra sizes in P slices: not on high-motion frames unless they change scene (or, for 4x4,
  // desktop sharing under rate-control type 1); at quality 0 only on scene changes.
  const bool bExempt = pCtx->stFrm.bSceneChange || pCtx->stFrm.bUseLtr;
  pCtx->stFrm.bIntra8x8InPFrame = pCtx->bIntra8x8InP && (!pCtx->stFrm.bHighMotion || bExempt);
  const bool bDesktopVbr = p.iRcType == 1 && p.iDesktopShare == 1;
  pCtx->stFrm.bIntra4x4InPFrame =
      pCtx->iAnalyseQuality == 0
          ? pCtx->stFrm.bSceneChange
          : (pCtx->bIntra4x4InP && (!pCtx->stFrm.bHighMotion || bExempt || bDesktopVbr));
  pCtx->stFrm.llFrameBits = llHeaderBits;
  if (!pCtx->stParam.bSkip) {
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : frame RC starting!\n");
    pCtx->stFrm.iFrameQp =
        QV264E_RcFrameStart(pCtx, &pCtx->stRc, pCtx->stFrm.iFrameType, llHeaderBits);
  } else {
    pCtx->stFrm.iFrameQp = pCtx->stRc.iFrameQp;
  }
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : slices encoding!\n");
  const uint32_t uiRet =
      pCtx->iThreadNum >= 2 ? EncodeBands(pCtx) : EncodeSlices(pCtx, 0, pCtx->stFrm.iMbHeight);
  if (uiRet != IQV264E_OK) {
    // Nothing of the frame may be used: the open slice is dropped and no picture refers to it.
    if (uiRet != IQV264E_ERR_BAND_OUTPUT) {  // that one is logged where it was found
      QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR,
                 "IQV264E_Encode : macroblock %d has type %d, which cannot be coded!\n",
                 pCtx->stMb.iMbIdx, pCtx->stMb.iMbType);
    }
    QV264E_RefListReset(pCtx->stFrm.astShort, kQv264eMaxStoreEntries);
    pCtx->stFrm.iGroupCounter = -1;
    *pstOut = tagIQV264E_OUTARGS{};
    pstOut->ullUserData = pCtx->ullUserData;
    pstOut->iCurLongIndex = -1;
    return uiRet;
  }
  QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_DEBUG, "Debug log : frame RC end!\n");
  if (pCtx->iThreadNum >= 2 && pCtx->bDeblockInBand) {
    // Done row by row behind the bands, the borders with them; a worker that did not finish in
    // time failed the frame.
    pCtx->stFrm.bLoopFilter = 1;
  } else {
    QV264E_LoopFilterFrame(pCtx);
    QV264E_ExtendBorders(pCtx, pCtx->stFrm.pstRec);
  }
  // Only a picture that a later P frame may predict from needs its half-sample planes.
  if (pCtx->stFrm.bRefFlag && p.iKeyInterval != 1) QV264E_ResetHpelPlanes(pCtx, pCtx->stFrm.pstRec);
  if (p.iMIR > 0) {
    int32_t &iCounter = pCtx->stParam.iMirCounter;
    ++iCounter;
    if (iCounter == p.iMIR || iCounter == pCtx->stFrm.iMbCount || bKey) iCounter = 0;
  }
  if (!pCtx->stParam.bSkip) QV264E_RcFrameEnd(&pCtx->stRc, pCtx->stFrm.llFrameBits);
  pCtx->stFrm.pstRec->iFrameNum = pCtx->stFrm.iFrameNum;
  const bool bKept = bLongMode && f.bRefFlag && f.bMarkLtr;

  ++pCtx->stFrm.ullFrameCounter;
  pCtx->stParam.bLayersChanged = 0;
  pCtx->uiState = IQV264E_STATE_ENCODING;

  *pstOut = tagIQV264E_OUTARGS{};
  pstOut->ullUserData = pCtx->ullUserData;
  pstOut->eFrmType = bKey ? IQV264E_FRAME_IDR : IQV264E_FRAME_P;
  pstOut->iStreamLen = static_cast<int32_t>(pCtx->llStreamBytes);
  pstOut->iCurLongIndex = bKept ? f.iPoc : -1;
  pstOut->bCurFrmIsLTR = bKept ? 1 : 0;
  pstOut->bUsedLTR = (!bKey && f.bUseLtr) ? 1 : 0;
  pstOut->dIntraShare = pCtx->stFrm.dIntraShare;
  pstOut->dMeanMotion = pCtx->stFrm.dMeanMotion;
  pstOut->pucRecY = pCtx->stFrm.pstRec->pucY;
  pstOut->pucRecUV = pCtx->stFrm.pstRec->pucUV;
  pstOut->iRecStrideY = pCtx->stFrm.iRefPitchY;
  pstOut->iRecStrideUV = pCtx->stFrm.iRefPitchC;
  if (bLongMode) QV264E_LTRF_SaveDecFrm(pCtx);
  if (pCtx->iThreadNum >= 2) {
    const uint64_t ullFrame = PLAX_GetMonoTimeUs() - ullFrameStart;
    uint64_t ullIdle = pCtx->ullPoolWaitUs;  // the calling thread's waits for the workers
    for (int32_t k = 1; k < pCtx->iThreadNum; ++k) {
      const uint64_t ullBusy = pCtx->aullThreadJobUs[k];
      ullIdle += ullBusy < ullFrame ? ullFrame - ullBusy : 0;
    }
    pCtx->ullStatFrameUs += ullFrame;
    pCtx->ullStatIdleUs += ullIdle;
    ++pCtx->uiStatFrames;
  }
  return 0;
}
