// Macroblock analysis, intra decisions: intra 16x16, 8x8 and 4x4 luma modes and the chroma mode
// by distortion plus lambda-weighted mode bits, with early exits.
#include <string.h>

#include "codec/h264/encoder_internal.h"

namespace {

constexpr int32_t kNoCost = 0x7FFFFFFF;
constexpr int32_t kIntraThreshold = 0x3FFFFFFF;

// Signalled 16x16 and chroma mode of each internal mode (the DC variants are DC).
constexpr int32_t kI16Signalled[QV264E_I16_PRED_MODES] = {0, 1, 2, 3, 2, 2, 2};
constexpr int32_t kChromaSignalled[QV264E_CHROMA_PRED_MODES] = {0, 1, 2, 3, 0, 0, 0};
// Signalled 4x4/8x8 mode of each internal mode.
constexpr int8_t kI4Signalled[QV264E_I4_PRED_MODES] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 2, 2};

struct ModeList {
  int32_t iCount;
  int32_t aiMode[9];
};

// Modes a 4x4 or 8x8 block may use when it lacks its left or top neighbour.
ModeList PartialModes(uint8_t ucMask) {
  const bool bL = (ucMask & kNeighLeft) != 0;
  const bool bT = (ucMask & kNeighTop) != 0;
  if (bL && !bT) return {3, {QV264E_I4_PRED_DC_LEFT, QV264E_I4_PRED_H, QV264E_I4_PRED_HU}};
  if (bT && !bL) {
    return {4, {QV264E_I4_PRED_DC_TOP, QV264E_I4_PRED_V, QV264E_I4_PRED_DDL, QV264E_I4_PRED_VL}};
  }
  return {1, {QV264E_I4_PRED_DC_128}};
}

// The modes tried after vertical, horizontal and DC when left and top are available.
ModeList PrunedModes(uint8_t ucMask, bool bVerticalBetter) {
  if ((ucMask & kNeighTopLeft) == 0) {
    if (bVerticalBetter) return {2, {QV264E_I4_PRED_DDL, QV264E_I4_PRED_VL}};
    return {1, {QV264E_I4_PRED_HU}};
  }
  if (bVerticalBetter) {
    return {4, {QV264E_I4_PRED_DDL, QV264E_I4_PRED_DDR, QV264E_I4_PRED_VR, QV264E_I4_PRED_VL}};
  }
  return {3, {QV264E_I4_PRED_DDR, QV264E_I4_PRED_HD, QV264E_I4_PRED_HU}};
}

int32_t LumaOffsetRec(int32_t iBlock) {
  return kRecLuma + 4 * kBlk4x4Y[iBlock] * kRecPitch + 4 * kBlk4x4X[iBlock];
}
int32_t LumaOffsetSrc(int32_t iBlock) {
  return kSrcLuma + 4 * kBlk4x4Y[iBlock] * kSrcPitch + 4 * kBlk4x4X[iBlock];
}

// Comparison kernels of the intra blocks at the context's quality level.
struct IntraCmp {
  QV264E_PixelCmpFxn p16x16;
  QV264E_PixelCmpFxn p8x8;
  QV264E_PixelCmpFxn p4x4;
  QV264E_PixelCmpFxn pChroma;
};

IntraCmp CmpOf(const QV264E_CTX *pCtx) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  if (pCtx->iAnalyseQuality > 2) {
    return {k.satd[QV264E_PIXEL_16x16], k.sa8d[QV264E_PIXEL_8x8], k.satd[QV264E_PIXEL_4x4],
            k.satd[QV264E_PIXEL_8x8]};
  }
  return {k.sad[QV264E_PIXEL_16x16], k.sad[QV264E_PIXEL_8x8], k.sad[QV264E_PIXEL_4x4],
          k.sad[QV264E_PIXEL_8x8]};
}

void SetBlockModes(QV264E_MBCACHE *pCache, int32_t iBlock4x4, int32_t iCount, int8_t cMode) {
  for (int32_t i = 0; i < iCount; ++i)
    pCache->acIntraMode[kModeScan[iBlock4x4 + i]] = cMode;
}

int32_t Intra16x16(QV264E_CTX *pCtx, const IntraCmp &cmp) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const uint8_t ucF = pCtx->stMb.ucNeigh;
  const int32_t iLambda = pCtx->stMb.iLambda;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + kRecLuma;
  const uint8_t *pucSrc = pCtx->stMb.pucSrcBlk + kSrcLuma;
  int32_t iBest = kNoCost;
  int32_t iBestMode = QV264E_I16_PRED_DC_128;
  auto Try = [&](int32_t iMode, int32_t iCost) {
    if (iCost < iBest) {
      iBest = iCost;
      iBestMode = iMode;
    }
  };
  auto TryPredicted = [&](int32_t iMode) {
    k.predict_16x16[iMode](pucRec);
    const int32_t iBits = QV264E_UeSize(static_cast<uint32_t>(kI16Signalled[iMode]));
    Try(iMode,
        static_cast<int32_t>(cmp.p16x16(pucSrc, kSrcPitch, pucRec, kRecPitch)) + iLambda * iBits);
  };
  const bool bL = (ucF & kNeighLeft) != 0;
  const bool bT = (ucF & kNeighTop) != 0;
  if (bL && bT) {
    int32_t aiScore[3];
    k.intra_cmp_x3[QV264E_INTRA_X3_16x16](pucSrc, pucRec, aiScore);
    Try(QV264E_I16_PRED_V, aiScore[0] + iLambda);
    Try(QV264E_I16_PRED_H, aiScore[1] + 3 * iLambda);
    Try(QV264E_I16_PRED_DC, aiScore[2] + 3 * iLambda);
    if (ucF & kNeighTopLeft) TryPredicted(QV264E_I16_PRED_P);
  } else if (bL) {
    TryPredicted(QV264E_I16_PRED_DC_LEFT);
    TryPredicted(QV264E_I16_PRED_H);
  } else if (bT) {
    TryPredicted(QV264E_I16_PRED_DC_TOP);
    TryPredicted(QV264E_I16_PRED_V);
  } else {
    TryPredicted(QV264E_I16_PRED_DC_128);
  }
  pCtx->stMb.iI16Mode = iBestMode;
  return iBest;
}

// Chooses the best mode of one 4x4 (b8x8 false) or 8x8 block given its predicted mode; returns
// its cost (distortion, less 3 lambda for the predicted mode).
int32_t BestBlockMode(QV264E_CTX *pCtx, const IntraCmp &cmp, int32_t iBlock, bool b8x8,
                      int32_t iPredMode, uint8_t *pucEdge, int32_t *piMode) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const int32_t iLambda3 = 3 * pCtx->stMb.iLambda;
  const uint8_t ucMask = b8x8 ? pCtx->stMb.aucMask8x8[iBlock / 4] : pCtx->stMb.aucMask4x4[iBlock];
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + LumaOffsetRec(iBlock);
  const uint8_t *pucSrc = pCtx->stMb.pucSrcBlk + LumaOffsetSrc(iBlock);
  const int32_t iStopBelow = b8x8 ? 0 : 1;
  QV264E_PixelCmpFxn pCmp = b8x8 ? cmp.p8x8 : cmp.p4x4;

  if (b8x8) {
    const int32_t iRequest = ((ucMask & kNeighLeft) ? QV264E_EDGE_LEFT : 0) |
                             ((ucMask & kNeighTop) ? (QV264E_EDGE_TOP | QV264E_EDGE_TOPRIGHT) : 0);
    if (iRequest != 0) k.predict_8x8_filter(pucRec, pucEdge, ucMask, iRequest);
  } else {
    QV264E_PredictI4x4(pCtx, iBlock, -1);  // fills an unavailable top-right from the top row
  }

  int32_t iBest = kNoCost;
  int32_t iBestMode = QV264E_I4_PRED_DC_128;
  auto CostOf = [&](int32_t iMode, int32_t iDist) {
    return kI4Signalled[iMode] == iPredMode ? iDist - iLambda3 : iDist;
  };
  auto Consider = [&](int32_t iMode, int32_t iDist) {
    const int32_t iCost = CostOf(iMode, iDist);
    if (iCost < iBest) {
      iBest = iCost;
      iBestMode = iMode;
    }
  };
  auto Evaluate = [&](int32_t iMode) {
    if (b8x8) {
      k.predict_8x8[iMode](pucRec, pucEdge);
    } else {
      k.predict_4x4[iMode](pucRec);
    }
    Consider(iMode, static_cast<int32_t>(pCmp(pucSrc, kSrcPitch, pucRec, kRecPitch)));
  };

  const bool bL = (ucMask & kNeighLeft) != 0;
  const bool bT = (ucMask & kNeighTop) != 0;
  if (bL && bT) {
    int32_t aiScore[3];
    // The source block sits in the macroblock source buffer, whose pitch the kernel assumes.
    if (b8x8) {
      k.intra_cmp_x3[QV264E_INTRA_X3_8x8](pucSrc, pucEdge, aiScore);
    } else {
      k.intra_cmp_x3[QV264E_INTRA_X3_4x4](pucSrc, pucRec, aiScore);
    }
    Consider(QV264E_I4_PRED_DC, aiScore[2]);
    Consider(QV264E_I4_PRED_H, aiScore[1]);
    Consider(QV264E_I4_PRED_V, aiScore[0]);
    if (iBest >= iStopBelow) {
      const bool bVert =
          CostOf(QV264E_I4_PRED_V, aiScore[0]) < CostOf(QV264E_I4_PRED_H, aiScore[1]);
      const ModeList list = PrunedModes(ucMask, bVert);
      for (int32_t i = 0; i < list.iCount && iBest >= iStopBelow; ++i)
        Evaluate(list.aiMode[i]);
    }
  } else {
    const ModeList list = PartialModes(ucMask);
    for (int32_t i = 0; i < list.iCount && iBest >= iStopBelow; ++i)
      Evaluate(list.aiMode[i]);
  }
  *piMode = iBestMode;
  return iBest;
}

void SaveCandidate(QV264E_CTX *pCtx, QV264E_INTRA_SAVE *pSave) {
  memcpy(pSave->aucRec, pCtx->stMb.pucRecBlk + kRecLuma - 8, sizeof(pSave->aucRec));
  for (int32_t i = 0; i < 16; ++i)
    pSave->aucNnz[i] = pCtx->stMb.stCache.aucNnz[kNnzScan[i]];
  pSave->iCbpLuma = pCtx->stMb.iCbpLuma;
}

int32_t Intra8x8(QV264E_CTX *pCtx, const IntraCmp &cmp, int32_t iLimit, int32_t iCost16) {
  const int32_t iLambda = pCtx->stMb.iLambda;
  uint8_t aucEdge[QV264E_EDGE_SIZE] = {};
  // The 8x8 total starts where the 4x4 total does (40 lambda): starting it at 4 lambda gave the
  // 8x8 blocks a head start of about 70 lambda, and the 8x8 transform then cost bits at equal
  // quality on natural content instead of saving them.
  int32_t iTotal = 40 * iLambda;
  pCtx->stMb.iCbpLuma = 0;
  pCtx->stMb.bTransform8x8 = 1;
  for (int32_t iB = 0; iB < 4; ++iB) {
    const int32_t iBlock = 4 * iB;
    const int32_t iPred = QV264E_GetPredPredModeI4x4(&pCtx->stMb.stCache, iBlock);
    int32_t iMode = QV264E_I4_PRED_DC;
    const int32_t iCost = BestBlockMode(pCtx, cmp, iBlock, true, iPred, aucEdge, &iMode);
    iTotal += iCost + 3 * iLambda;
    pCtx->stMb.acI8Mode[iB] = static_cast<int8_t>(iMode);
    SetBlockModes(&pCtx->stMb.stCache, iBlock, 4, kI4Signalled[iMode]);
    if (iTotal > (iLimit < iCost16 ? iLimit : iCost16)) {
      pCtx->stMb.bTransform8x8 = 0;
      return kNoCost;
    }
    if (iB < 3) {
      QV264E_PredictI8x8(pCtx, iBlock, iMode, aucEdge);
      QV264E_EncodeI8x8(pCtx, iBlock, pCtx->stMb.iQp);
    }
  }
  pCtx->stMb.bTransform8x8 = 0;
  return iTotal;
}

int32_t Intra4x4(QV264E_CTX *pCtx, const IntraCmp &cmp, int32_t iLimit, int32_t iStartTotal) {
  const int32_t iLambda = pCtx->stMb.iLambda;
  int32_t iTotal = iStartTotal;
  pCtx->stMb.iCbpLuma = 0;
  for (int32_t iBlock = 0; iBlock < 16; ++iBlock) {
    const int32_t iPred = QV264E_GetPredPredModeI4x4(&pCtx->stMb.stCache, iBlock);
    int32_t iMode = QV264E_I4_PRED_DC;
    const int32_t iCost = BestBlockMode(pCtx, cmp, iBlock, false, iPred, nullptr, &iMode);
    iTotal += iCost + 3 * iLambda;
    pCtx->stMb.acI4Mode[iBlock] = static_cast<int8_t>(iMode);
    SetBlockModes(&pCtx->stMb.stCache, iBlock, 1, kI4Signalled[iMode]);
    if (iTotal > iLimit) return kNoCost;
    if (iBlock < 15) {
      QV264E_PredictI4x4(pCtx, iBlock, iMode);
      QV264E_EncodeI4x4(pCtx, iBlock, pCtx->stMb.iQp);
    }
  }
  return iTotal;
}

}  // namespace

// Luma intra decision; returns the best intra cost (kNoCost when intra was abandoned).
int32_t QV264E_FastILumaAnalyse(QV264E_CTX *pCtx, int32_t iThreshold, int32_t bFastIn) {
  const bool bFast = bFastIn != 0;
  const IntraCmp cmp = CmpOf(pCtx);
  const int32_t iLambda = pCtx->stMb.iLambda;
  const bool bISlice = pCtx->stSlice.iSliceType == kSliceI;
  const int32_t iCost16 = Intra16x16(pCtx, cmp);
  int32_t iBest = iCost16;
  int32_t iBestType = kMbI16x16;
  if (iCost16 > 2 * static_cast<int64_t>(iThreshold) && (!bFast || !bISlice)) {
    pCtx->stMb.iMbType = kMbI16x16;
    return kNoCost;
  }
  if (!bFast) {
    const bool bTry8x8 = bISlice ? pCtx->bIntra8x8InI != 0 : pCtx->stFrm.bIntra8x8InPFrame != 0;
    if (bTry8x8) {
      const int32_t iCost8 = Intra8x8(pCtx, cmp, iThreshold, iCost16);
      if (iCost8 < iCost16) {
        iBest = iCost8;
        iBestType = kMbI8x8;
        SaveCandidate(pCtx, pCtx->stMb.pstSave8x8);
      }
      if (iBest > static_cast<int64_t>(iThreshold) * 5 / 4) {
        pCtx->stMb.iMbType = iBestType;
        return iBest;
      }
    }
  }
  const bool bTry4x4 = bISlice ? pCtx->bIntra4x4InI != 0 : pCtx->stFrm.bIntra4x4InPFrame != 0;
  if (bTry4x4) {
    const int32_t iStart = bFast ? 24 * iLambda : 40 * iLambda;
    const int32_t iLimit = bFast ? (iThreshold < iCost16 ? iThreshold : iCost16)
                                 : (iThreshold < iBest ? iThreshold : iBest);
    const int32_t iCost4 = Intra4x4(pCtx, cmp, iLimit, iStart);
    const bool bWins =
        bFast ? iCost4 <= iCost16 : (iCost4 < iBest || (iCost4 == iBest && iBestType == kMbI8x8));
    if (iCost4 != kNoCost && bWins) {
      iBest = iCost4;
      iBestType = kMbI4x4;
      SaveCandidate(pCtx, pCtx->stMb.pstSave4x4);
    }
  }
  pCtx->stMb.iMbType = iBestType;
  return iBest;
}

int32_t QV264E_FastIChromaAnalyse(QV264E_CTX *pCtx) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const IntraCmp cmp = CmpOf(pCtx);
  const uint8_t ucF = pCtx->stMb.ucNeigh;
  const int32_t iLambda = pCtx->stMb.iLambda;
  uint8_t *pucCb = pCtx->stMb.pucRecBlk + kRecCb;
  uint8_t *pucCr = pCtx->stMb.pucRecBlk + kRecCr;
  const uint8_t *pucSrcCb = pCtx->stMb.pucSrcBlk + kSrcCb;
  const uint8_t *pucSrcCr = pCtx->stMb.pucSrcBlk + kSrcCr;
  int32_t iBest = kNoCost;
  int32_t iBestMode = QV264E_CHROMA_PRED_DC_128;
  auto Bits = [&](int32_t iMode) {
    return iLambda * QV264E_UeSize(static_cast<uint32_t>(kChromaSignalled[iMode]));
  };
  auto Try = [&](int32_t iMode, int32_t iCost) {
    if (iCost < iBest) {
      iBest = iCost;
      iBestMode = iMode;
    }
  };
  auto TryPredicted = [&](int32_t iMode) {
    k.predict_8x8c[iMode](pucCb);
    k.predict_8x8c[iMode](pucCr);
    const int32_t iDist = static_cast<int32_t>(cmp.pChroma(pucSrcCb, kSrcPitch, pucCb, kRecPitch) +
                                               cmp.pChroma(pucSrcCr, kSrcPitch, pucCr, kRecPitch));
    Try(iMode, iDist + Bits(iMode));
  };
  const bool bL = (ucF & kNeighLeft) != 0;
  const bool bT = (ucF & kNeighTop) != 0;
  if (bL && bT) {
    int32_t aiCb[3];
    int32_t aiCr[3];
    k.intra_cmp_x3[QV264E_INTRA_X3_CHROMA](pucSrcCb, pucCb, aiCb);
    k.intra_cmp_x3[QV264E_INTRA_X3_CHROMA](pucSrcCr, pucCr, aiCr);
    Try(QV264E_CHROMA_PRED_V, aiCb[2] + aiCr[2] + Bits(QV264E_CHROMA_PRED_V));
    Try(QV264E_CHROMA_PRED_H, aiCb[1] + aiCr[1] + Bits(QV264E_CHROMA_PRED_H));
    Try(QV264E_CHROMA_PRED_DC, aiCb[0] + aiCr[0] + Bits(QV264E_CHROMA_PRED_DC));
    if (ucF & kNeighTopLeft) TryPredicted(QV264E_CHROMA_PRED_P);
  } else if (bL) {
    TryPredicted(QV264E_CHROMA_PRED_DC_LEFT);
    TryPredicted(QV264E_CHROMA_PRED_H);
  } else if (bT) {
    TryPredicted(QV264E_CHROMA_PRED_DC_TOP);
    TryPredicted(QV264E_CHROMA_PRED_V);
  } else {
    TryPredicted(QV264E_CHROMA_PRED_DC_128);
  }
  pCtx->stMb.iChromaMode = iBestMode;
  return iBest;
}

namespace {

// Writes the decision of an intra macroblock into the context and the neighbour cache.
void IMBSaveCache(QV264E_CTX *pCtx) {
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  pCache->acRef[4] = -1;
  memset(pCache->asMvd, 0, sizeof(pCache->asMvd));
  switch (pCtx->stMb.iMbType) {
    case kMbI4x4:
      for (int32_t i = 0; i < 16; ++i) {
        pCache->acIntraMode[kModeScan[i]] = kI4Signalled[pCtx->stMb.acI4Mode[i]];
      }
      break;
    case kMbI8x8:
      for (int32_t i = 0; i < 4; ++i)
        SetBlockModes(pCache, 4 * i, 4, kI4Signalled[pCtx->stMb.acI8Mode[i]]);
      break;
    default:
      QV264E_SetOwnIntraModes(pCache, static_cast<int8_t>(kI16Signalled[pCtx->stMb.iI16Mode]));
      break;
  }
}

}  // namespace

void QV264E_InitAnalysis(QV264E_CTX *pCtx) {
  const QV264E_PARAMS &p = pCtx->stParam;
  const int32_t iQuality = p.isFastEncode ? 0 : p.iQuality;
  pCtx->iAnalyseQuality = iQuality;
  pCtx->bIntra4x4InI = 1;
  pCtx->bIntra8x8InI = p.bDct8x8 ? 1 : 0;
  pCtx->bIntra8x8InP = (p.bDct8x8 && iQuality != 0) ? 1 : 0;
  pCtx->bIntra4x4InP = (iQuality >= 1) ? 1 : 0;
  // Desktop sharing under rate-control type 1 keeps vectors at full samples.
  pCtx->bSubPel = (p.iRcType == 1 && p.iDesktopShare == 1) ? 0 : 1;
  QV264E_InitZeroSad(pCtx);
  QV264E_FXN_TABLE &k = pCtx->stFxn;
  for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i) {
    k.cmp_x3[i] = iQuality > 2 ? k.satd_x3[i] : k.sad_x3[i];
    k.cmp_x4[i] = iQuality > 2 ? k.satd_x4[i] : k.sad_x4[i];
  }
  if (iQuality > 2) {
    for (int32_t i = 0; i < 4; ++i)
      k.intra_cmp_x3[i] = k.intra_satd_x3[i];
  } else {
    for (int32_t i = 0; i < QV264E_INTRA_X3_SLOTS; ++i)
      k.intra_cmp_x3[i] = k.intra_sad_x3[i];
  }
}

int32_t QV264E_GetPredPredModeI4x4(const QV264E_MBCACHE *pCache, int32_t iBlock) {
  const int32_t iPos = kModeScan[iBlock];
  const int32_t iLeft = pCache->acIntraMode[iPos - 1];
  const int32_t iTop = pCache->acIntraMode[iPos - 6];
  if (iLeft < 0 || iTop < 0) return 2;
  return iLeft < iTop ? iLeft : iTop;
}

void QV264E_AnalyseMB(QV264E_CTX *pCtx) {
  pCtx->stMb.bTransform8x8 = 0;
  pCtx->stMb.iPartition = 0;
  const bool bFast = pCtx->stParam.isFastEncode != 0;
  if (pCtx->stSlice.iSliceType == kSliceP) {
    QV264E_SetMvLimits(pCtx);
    const int32_t iPeriod = pCtx->stParam.iMIR;
    const bool bRefresh = iPeriod > 0 && pCtx->stParam.iMirCounter == pCtx->stMb.iMbIdx % iPeriod;
    const bool bIntra = bRefresh || (!bFast && pCtx->stFrm.bSceneChange);
    if (!bIntra && QV264E_AnalysePMB(pCtx) != 0) return;
    if (bIntra) {
      QV264E_MBUpdateInfo_UpLeftEdge(pCtx);
      QV264E_FastILumaAnalyse(pCtx, bFast ? kNoCost : kIntraThreshold, bFast);
      QV264E_FastIChromaAnalyse(pCtx);
    }
  } else {
    QV264E_MBUpdateInfo_UpLeftEdge(pCtx);
    QV264E_FastILumaAnalyse(pCtx, bFast ? kNoCost : kIntraThreshold, bFast);
    QV264E_FastIChromaAnalyse(pCtx);
  }
  IMBSaveCache(pCtx);
  ++pCtx->stFrm.iIntraMbCount;
}
