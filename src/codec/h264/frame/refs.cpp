// The short-term reference store: a sliding window of reconstructed pictures ordered by picture
// order count, the newest first. Entries are exchanged whole, so no picture is ever copied.
#include "codec/h264/encoder_internal.h"

void QV264E_RefListReset(QV264E_FRAME *pStore, int32_t iCount) {
  for (int32_t i = 0; i < iCount; ++i) {
    pStore[i].iKey = -1;
    pStore[i].iLongIdx = -1;
    pStore[i].iMarking = 0;
  }
}

QV264E_FRAME *QV264E_RefListGetBuf(QV264E_FRAME *pStore, int32_t iKey, int32_t bRefFlag,
                                   int32_t iCount, QV264E_FRAME **papRefs, int32_t *piRefs) {
  *piRefs = 0;
  if (iCount <= 0) return nullptr;
  // The key goes into the first empty entry, or replaces the last (the oldest) one.
  int32_t iSlot = iCount - 1;
  for (int32_t i = 0; i < iCount; ++i) {
    if (pStore[i].iKey == -1) {
      iSlot = i;
      break;
    }
  }
  pStore[iSlot].iKey = iKey;
  // Largest key first; equal keys keep their order.
  for (int32_t i = 0; i < iCount - 1; ++i) {
    int32_t iMax = i;
    for (int32_t j = i + 1; j < iCount; ++j) {
      if (pStore[j].iKey > pStore[iMax].iKey) iMax = j;
    }
    if (iMax != i) {
      const QV264E_FRAME stTmp = pStore[iMax];
      for (int32_t j = iMax; j > i; --j)
        pStore[j] = pStore[j - 1];
      pStore[i] = stTmp;
    }
  }
  QV264E_FRAME *pRec = nullptr;
  for (int32_t i = 0; i < iCount; ++i) {
    QV264E_FRAME *pF = &pStore[i];
    if (pF->iKey == iKey && pRec == nullptr) {
      pRec = pF;
    } else if (pF->iKey != -1 && pF->iKey < iKey) {
      papRefs[(*piRefs)++] = pF;
    }
  }
  if (pRec != nullptr && !bRefFlag) pRec->iKey = -1;
  return pRec;
}

namespace {

constexpr int32_t kMarkShort = 1;
constexpr int32_t kMarkLong = 3;

// Short-term entries other than the working one, largest key first (empty entries last).
void SortShort(QV264E_FRAME *pStore, int32_t iCount) {
  for (int32_t i = 0; i < iCount - 1; ++i) {
    int32_t iMax = i;
    for (int32_t j = i + 1; j < iCount; ++j) {
      if (pStore[j].iKey > pStore[iMax].iKey) iMax = j;
    }
    if (iMax != i) {
      const QV264E_FRAME stTmp = pStore[iMax];
      for (int32_t j = iMax; j > i; --j)
        pStore[j] = pStore[j - 1];
      pStore[i] = stTmp;
    }
  }
}

int32_t ShortCount(const QV264E_CTX *pCtx) {
  return pCtx->iShortTermRefFrmCnt < kQv264eMaxRefs ? pCtx->iShortTermRefFrmCnt : kQv264eMaxRefs;
}

int32_t LongCount(const QV264E_CTX *pCtx) {
  return pCtx->iLongTermRefFrmCnt < kQv264eMaxRefs ? pCtx->iLongTermRefFrmCnt : kQv264eMaxRefs;
}

// The newest long-term entry is the frame's natural predecessor in the pattern: use it.
bool ChainTest(QV264E_CTX *pCtx) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const int32_t iL = LongCount(pCtx);
  if (iL <= 0) return false;
  const int32_t iPos = f.iLtrWritePos == 0 ? iL - 1 : f.iLtrWritePos - 1;
  const int32_t k = f.astLong[iPos].iKey;
  if (k < 0) return false;
  const int32_t iSmall = pCtx->stParam.iSmallPFrame;
  const bool bThree = (pCtx->stParam.iHierarchical == 1 || pCtx->stParam.iSvc == 1) &&
                      pCtx->stParam.iTemporalLayerNum == 3;
  const int32_t iPoc = f.iPoc;
  if (iPoc == k + 2 || (iPoc == k + 4 && (iSmall == 1 || iSmall == 2)) ||
      (iPoc == k + 6 && iSmall == 2) || (iPoc == k + 8 && bThree)) {
    f.bUseLtr = 1;
    f.iLtrPos = iPos;
    return true;
  }
  return false;
}

void Search(QV264E_CTX *pCtx, int32_t iKey) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  for (int32_t i = 0; i < LongCount(pCtx); ++i) {
    if (f.astLong[i].iKey != -1 && f.astLong[i].iKey == iKey) {
      f.iLtrPos = i;
      return;
    }
  }
  if (!ChainTest(pCtx)) {
    f.bUseLtr = 0;
    f.iLtrPos = -1;
  }
}

// PicNum of a short-term picture seen from the current one (frame_num wraps).
int32_t PicNum(const QV264E_CTX *pCtx, int32_t iFrameNum) {
  const int32_t iMax = 1 << pCtx->stSps.iLog2MaxFrameNum;
  return iFrameNum > pCtx->stFrm.iFrameNum ? iFrameNum - iMax : iFrameNum;
}

}  // namespace

void QV264E_CheckLTRParam(QV264E_CTX *pCtx, const tagIQV264E_INARGS *pstIn) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const QV264E_PARAMS &p = pCtx->stParam;
  int32_t iKey = pstIn->iLTRFIdxArray[0];
  f.iLtrPos = -1;
  if (iKey == -1) f.bUseLtr = 0;
  const int32_t iG = (p.iHierarchical == 1 || p.iSvc == 1) ? p.iTemporalLayerNum : 1;
  if (iG != 2 && iG != 3) {
    if (f.bUseLtr) {
      Search(pCtx, iKey);
    } else {
      ChainTest(pCtx);
    }
    return;
  }
  // Only reference frames of the base layer are marked or used: a request on another layer
  // waits for the next base-layer frame.
  const bool bBase = iG == 3 ? f.iFrameNalRefIdc == 2 : f.bRefFlag != 0;
  if (bBase) {
    f.bMarkLtr = f.bMarkLtr || f.bDeferMark;
    f.bDeferMark = 0;
  } else if (f.bMarkLtr) {
    f.bDeferMark = 1;
    f.bMarkLtr = 0;
  }
  if (f.bUseLtr && bBase) {
    f.bDeferUse = 0;
    f.iDeferKey = -1;
    Search(pCtx, iKey);
  } else if (f.bDeferUse && bBase) {
    f.bUseLtr = 1;
    iKey = f.iDeferKey;
    f.bDeferUse = 0;
    f.iDeferKey = -1;
    Search(pCtx, iKey);
  } else if (!f.bUseLtr) {
    ChainTest(pCtx);
  } else {
    f.bDeferUse = 1;
    f.iDeferKey = iKey;
    f.bUseLtr = 0;
    ChainTest(pCtx);
  }
}

QV264E_FRAME *QV264E_LTRF_GetDecFrm(QV264E_CTX *pCtx) {
  QV264E_FRAME *pRec = &pCtx->stFrm.astShort[ShortCount(pCtx)];
  pRec->iKey = pCtx->stFrm.iPoc;
  pRec->iLongIdx = pCtx->stFrm.iLtrWritePos;
  return pRec;
}

void QV264E_LTRF_GetRefList(QV264E_CTX *pCtx) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const int32_t iS = ShortCount(pCtx);
  SortShort(f.astShort, iS);
  int32_t iShort = 0;
  while (iShort < iS && f.astShort[iShort].iKey != -1)
    ++iShort;
  // Without a short-term picture (every one since the key was kept long-term) the newest
  // long-term picture is the predecessor.
  if (!f.bUseLtr && iShort == 0) {
    const int32_t iL = LongCount(pCtx);
    f.bUseLtr = 1;
    f.iLtrPos = f.iLtrWritePos == 0 ? iL - 1 : f.iLtrWritePos - 1;
  }
  if (f.bUseLtr) {
    f.apstRef[0] = &f.astLong[f.iLtrPos % LongCount(pCtx)];
    f.bAnchor = 0;
  } else {
    int32_t iStart = 0;
    if (f.bAnchor && f.iFrameNalRefIdc == 2 && iShort >= 2) iStart = 1;
    if (f.bAnchor && f.iFrameNalRefIdc == 3) iStart = iShort > 3 ? 3 : iShort - 1;
    f.apstRef[0] = &f.astShort[iStart];
    f.bAnchor = iStart > 0 ? 1 : 0;
  }
  f.iRefsAvailable = 1;
  // Where the picture will be filed, and what it pushes out.
  f.iSaveSlot = iShort < iS ? iShort : iS - 1;
  f.iEvictNum = (f.bRefFlag && !f.bMarkLtr && iShort == iS) ? f.astShort[iS - 1].iFrameNum : -1;
  f.bRaiseMaxLtIdx = (f.bRefFlag && f.bMarkLtr && LongCount(pCtx) > 1 && !f.bMaxLtIdxSet) ? 1 : 0;
}

void QV264E_LTRF_SaveDecFrm(QV264E_CTX *pCtx) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  if (!f.bRefFlag) return;
  QV264E_FRAME *pWork = &f.astShort[ShortCount(pCtx)];
  QV264E_FRAME *pDst = nullptr;
  if (f.bMarkLtr) {
    pWork->iMarking = kMarkLong;
    pDst = &f.astLong[f.iLtrWritePos];
    f.iLtrWritePos = (f.iLtrWritePos + 1) % LongCount(pCtx);
  } else {
    pWork->iMarking = kMarkShort;
    pDst = &f.astShort[f.iSaveSlot];
  }
  const QV264E_FRAME stTmp = *pDst;
  *pDst = *pWork;
  *pWork = stTmp;
  pWork->iKey = -1;
  pWork->iMarking = 0;
  pWork->iLongIdx = -1;
  f.pstRec = pDst;
  if (f.bRaiseMaxLtIdx) f.bMaxLtIdxSet = 1;
}

void QV264E_WriteRefListModification(const QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  const QV264E_FRAME_CTX &f = pCtx->stFrm;
  if (!f.bUseLtr && !f.bAnchor) {
    QV264E_BwPut1(pBw, 0);  // ref_pic_list_modification_flag_l0
    return;
  }
  QV264E_BwPut1(pBw, 1);
  int32_t iPred = f.iFrameNum;
  const int32_t iActive = f.iRefsActive > 1 ? f.iRefsActive : 1;
  for (int32_t i = 0; i < iActive; ++i) {
    const QV264E_FRAME *pRef = f.apstRef[i];
    if (f.bUseLtr) {
      QV264E_BwUe(pBw, 2);  // modification_of_pic_nums_idc: long_term_pic_num
      QV264E_BwUe(pBw, static_cast<uint32_t>(pRef->iLongIdx % LongCount(pCtx)));
      continue;
    }
    // The difference to the previous entry names the very picture the encoder predicts from.
    const int32_t iPicNum = PicNum(pCtx, pRef->iFrameNum);
    const int32_t iDiff = iPred - iPicNum;
    QV264E_BwUe(pBw, iDiff > 0 ? 0u : 1u);
    QV264E_BwUe(pBw, static_cast<uint32_t>((iDiff > 0 ? iDiff : -iDiff) - 1));
    iPred = iPicNum;
  }
  QV264E_BwUe(pBw, 3);
}

void QV264E_WriteRefMarking(const QV264E_CTX *pCtx, QV264E_BITWRITER *pBw) {
  const QV264E_FRAME_CTX &f = pCtx->stFrm;
  if (f.iFrameNalRefIdc == 0) return;
  const bool bLong = pCtx->iLongTermRefFrmCnt > 0;
  if (f.iFrameType == kFrameKey) {
    QV264E_BwPut1(pBw, bLong ? 1u : 0u);  // no_output_of_prior_pics_flag
    QV264E_BwPut1(pBw, bLong ? 1u : 0u);  // long_term_reference_flag
    return;
  }
  // Long-term mode marks explicitly what the encoder's stores do: a kept picture goes to its
  // long-term position (the maximum index raised first), any other reference pushes out the
  // oldest short-term picture once the short-term store is full. Otherwise the sliding window
  // removes nothing and is enough.
  const bool bOps = bLong && (f.bMarkLtr || f.iEvictNum >= 0);
  QV264E_BwPut1(pBw, bOps ? 1u : 0u);  // adaptive_ref_pic_marking_mode_flag
  if (!bOps) return;
  if (f.bMarkLtr) {
    if (f.bRaiseMaxLtIdx) {
      QV264E_BwUe(pBw, 4);
      QV264E_BwUe(pBw, static_cast<uint32_t>(LongCount(pCtx)));  // max_long_term_frame_idx_plus1
    }
    QV264E_BwUe(pBw, 6);
    QV264E_BwUe(pBw, static_cast<uint32_t>(f.iLtrWritePos));  // long_term_frame_idx
  } else {
    QV264E_BwUe(pBw, 1);
    QV264E_BwUe(pBw, static_cast<uint32_t>(f.iFrameNum - PicNum(pCtx, f.iEvictNum) - 1));
  }
  QV264E_BwUe(pBw, 0);
}
