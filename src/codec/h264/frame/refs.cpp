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
