// Macroblock transform coding, intra and chroma paths: residual transform, quantisation,
// zig-zag into the coefficient store, reconstruction in the macroblock's reconstruction block,
// non-zero counts and the coded block pattern.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "codec/h264/encoder_internal.h"

namespace {

int32_t LumaOffsetRec(int32_t iBlock) {
  return kRecLuma + 4 * kBlk4x4Y[iBlock] * kRecPitch + 4 * kBlk4x4X[iBlock];
}
int32_t LumaOffsetSrc(int32_t iBlock) {
  return kSrcLuma + 4 * kBlk4x4Y[iBlock] * kSrcPitch + 4 * kBlk4x4X[iBlock];
}

int32_t CountNonZero(const int16_t *psCoef, int32_t iCount) {
  int32_t iNz = 0;
  for (int32_t i = 0; i < iCount; ++i)
    iNz += psCoef[i] != 0;
  return iNz;
}

// The DC quantiser works on Hadamard outputs twice the size of a 4x4 block's DC step.
int32_t DcMf(const uint16_t *pusMf) {
  return pusMf[0] >> 1;
}
int32_t DcBias(const uint16_t *pusBias) {
  return pusBias[0] << 1;
}

void EncodeIntra16x16(QV264E_CTX *pCtx) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iQp = pCtx->stMb.iQp;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + kRecLuma;
  int16_t(*asDct)[16] = reinterpret_cast<int16_t(*)[16]>(pCtx->stMb.psDctScratch);
  int16_t *psDc = pCtx->stMb.psDcScratch;  // coefficient layout: block (x, y) at 4x + y

  k.predict_16x16[pCtx->stMb.iI16Mode](pucRec);
  k.sub16x16_dct(asDct, pCtx->stMb.pucSrcBlk + kSrcLuma, pucRec);
  for (int32_t i = 0; i < 16; ++i) {
    psDc[4 * kBlk4x4X[i] + kBlk4x4Y[i]] = asDct[i][0];
    asDct[i][0] = 0;
  }
  const uint16_t *pusMf = pQ->aausMf4[kQuantIntraY][iQp];
  const uint16_t *pusBias = pQ->aausBias4[kQuantIntraY][iQp];
  bool bAc = false;
  pCtx->stMb.iCbpLuma = 0;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    const int32_t iMask =
        k.quant_4x4x4(reinterpret_cast<int16_t(*)[16]>(asDct[4 * iQuad]), pusMf, pusBias);
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t iBlk = 4 * iQuad + j;
      int16_t *psField = pC->asLuma[iBlk];
      if ((iMask >> j) & 1) {
        psField[0] = 0;
        k.zigzag_scan_4x4ac_frame(psField + 1, asDct[iBlk]);
        k.dequant_4x4(asDct[iBlk], pQ->aaiDequant4[kQuantIntraY], iQp);
        const int32_t iNz = CountNonZero(psField + 1, 15);
        pCache->aucNnz[kNnzScan[iBlk]] = static_cast<uint8_t>(iNz);
        bAc = bAc || iNz > 0;
      } else {
        memset(psField, 0, 16 * sizeof(int16_t));
        pCache->aucNnz[kNnzScan[iBlk]] = 0;
      }
    }
  }
  if (bAc) pCtx->stMb.iCbpLuma = 15;

  k.dct4x4dc(psDc);
  const bool bDc = k.quant_4x4_dc(psDc, DcMf(pusMf), DcBias(pusBias)) != 0;
  pCache->aucNnz[kNnzScan[24]] = bDc ? 1 : 0;
  if (bDc) {
    k.zigzag_scan_4x4_frame(pC->asLumaDc, psDc);
    k.idct4x4dc(psDc);
    k.dequant_4x4_dc(psDc, pQ->aaiDequant4[kQuantIntraY], iQp);
    for (int32_t i = 0; i < 16; ++i)
      asDct[i][0] = psDc[4 * kBlk4x4X[i] + kBlk4x4Y[i]];
  } else {
    memset(pC->asLumaDc, 0, sizeof(pC->asLumaDc));
  }
  if (bAc) {
    k.add16x16_idct(pucRec, asDct);
  } else if (bDc) {
    int16_t asRaster[16];
    for (int32_t i = 0; i < 16; ++i)
      asRaster[4 * kBlk4x4Y[i] + kBlk4x4X[i]] = asDct[i][0];
    k.add16x16_idct_dc(pucRec, asRaster);
  }
}

// Codes one chroma plane; returns 2 when AC was kept, 1 when only DC, 0 when nothing. Inter AC
// that scores below 7 is dropped when decimation is on.
int32_t EncodeChromaPlane(QV264E_CTX *pCtx, int32_t iPlane, bool bInter, bool bDcOnly) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iQpc = pCtx->stMb.iChromaQp;
  const int32_t iList = bInter ? (iPlane == 0 ? kQuantInterCb : kQuantInterCr)
                               : (iPlane == 0 ? kQuantIntraCb : kQuantIntraCr);
  const uint16_t *pusMf = pQ->aausMf4[iList][iQpc];
  const uint16_t *pusBias = pQ->aausBias4[iList][iQpc];
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + (iPlane == 0 ? kRecCb : kRecCr);
  const uint8_t *pucSrc = pCtx->stMb.pucSrcBlk + (iPlane == 0 ? kSrcCb : kSrcCr);
  int16_t(*asDct)[16] = reinterpret_cast<int16_t(*)[16]>(pCtx->stMb.psDctScratch);
  int16_t asDc[4];  // raster order of the four blocks in, 2u + v order after the transform

  k.sub8x8_dct(asDct, pucSrc, pucRec);
  for (int32_t i = 0; i < 4; ++i) {
    asDc[i] = asDct[i][0];
    asDct[i][0] = 0;
  }
  bool bAc = false;
  int32_t iNzMask = 0;
  int32_t iScore = 0;
  for (int32_t i = 0; i < 4; ++i) {
    int16_t *psField = pC->asChromaAc[4 * iPlane + i];
    const int32_t iPos = kNnzScan[16 + 4 * iPlane + i];
    if (bDcOnly) {
      memset(asDct[i], 0, 16 * sizeof(int16_t));
      memset(psField, 0, 16 * sizeof(int16_t));
      pCache->aucNnz[iPos] = 0;
    } else if (k.quant_4x4(asDct[i], pusMf, pusBias) != 0) {
      psField[0] = 0;
      k.zigzag_scan_4x4ac_frame(psField + 1, asDct[i]);
      const int32_t iNz = CountNonZero(psField + 1, 15);
      pCache->aucNnz[iPos] = static_cast<uint8_t>(iNz);
      bAc = bAc || iNz > 0;
      iNzMask |= 1 << i;
      if (bInter && pCtx->bDecimate) iScore += k.decimate_score15(psField);  // DC cleared above
    } else {
      memset(psField, 0, 16 * sizeof(int16_t));
      pCache->aucNnz[iPos] = 0;
    }
  }
  if (bAc && bInter && pCtx->bDecimate && iScore < 7) {
    for (int32_t i = 0; i < 4; ++i) {
      memset(pC->asChromaAc[4 * iPlane + i], 0, 16 * sizeof(int16_t));
      memset(asDct[i], 0, 16 * sizeof(int16_t));
      pCache->aucNnz[kNnzScan[16 + 4 * iPlane + i]] = 0;
    }
    bAc = false;
    iNzMask = 0;
  }
  for (int32_t i = 0; i < 4; ++i) {
    if ((iNzMask >> i) & 1) k.dequant_4x4(asDct[i], pQ->aaiDequant4[iList], iQpc);
  }
  k.dct2x2dc(asDc);
  bool bDc = k.quant_2x2_dc(asDc, DcMf(pusMf), DcBias(pusBias)) != 0;
  if (bDc && !bAc && bInter && pCtx->bDecimate) {
    // A DC alone is kept only when its scale is large or it changes the reconstruction.
    const int32_t iScale = pQ->aaiDequant4[iList][iQpc % 6][0] << (iQpc / 6);
    if (iScale <= 2048 && k.optimize_chroma_2x2_dc(asDc, iScale) == 0) bDc = false;
  }
  int16_t *psDcField = iPlane == 0 ? pC->asCbDc : pC->asCrDc;
  pCache->aucNnz[kNnzScan[25 + iPlane]] = bDc ? 1 : 0;
  if (bDc) {
    k.zigzag_scan_2x2dc_frame(psDcField, asDc);
    k.dct2x2dc(asDc);  // the 2x2 transform is its own inverse: back to raster order
    k.dequant_2x2_dc(asDc, pQ->aaiDequant4[iList], iQpc);
    for (int32_t i = 0; i < 4; ++i)
      asDct[i][0] = asDc[i];
  } else {
    memset(psDcField, 0, 4 * sizeof(int16_t));
  }
  if (bAc) {
    k.add8x8_idct(pucRec, asDct);
  } else if (bDc) {
    k.add8x8_idct_dc(pucRec, asDc);
  }
  return bAc ? 2 : (bDc ? 1 : 0);
}

// Inter luma with the 4x4 transform: quadrants whose levels score at most 3, or all luma when
// the macroblock scores below 6, are dropped when decimation is on.
void EncodeInterLuma(QV264E_CTX *pCtx) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iQp = pCtx->stMb.iQp;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + kRecLuma;
  int16_t(*asDct)[16] = reinterpret_cast<int16_t(*)[16]>(pCtx->stMb.psDctScratch);
  const uint16_t *pusMf = pQ->aausMf4[kQuantInterY][iQp];
  const uint16_t *pusBias = pQ->aausBias4[kQuantInterY][iQp];
  const bool bDecimate = pCtx->bDecimate != 0;
  int32_t aiMask[4];
  int32_t aiScore[4];
  int32_t iTotal = 0;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    // A quadrant too close to its prediction for any level to survive needs no transform.
    const int32_t iOff = 8 * (iQuad >> 1) * kRecPitch + 8 * (iQuad & 1);
    if (QV264E_InterQuadIsZero(pCtx, pucRec, iQuad)) {
      aiMask[iQuad] = 0;
    } else {
      k.sub8x8_dct(asDct + 4 * iQuad,
                   pCtx->stMb.pucSrcBlk + kSrcLuma + 8 * (iQuad >> 1) * kSrcPitch + 8 * (iQuad & 1),
                   pucRec + iOff);
      aiMask[iQuad] =
          k.quant_4x4x4(reinterpret_cast<int16_t(*)[16]>(asDct[4 * iQuad]), pusMf, pusBias);
    }
    aiScore[iQuad] = 0;
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t iBlk = 4 * iQuad + j;
      int16_t *psField = pC->asLuma[iBlk];
      if ((aiMask[iQuad] >> j) & 1) {
        k.zigzag_scan_4x4_frame(psField, asDct[iBlk]);
        pCache->aucNnz[kNnzScan[iBlk]] = static_cast<uint8_t>(CountNonZero(psField, 16));
        if (bDecimate) aiScore[iQuad] += k.decimate_score16(psField);
      } else {
        memset(psField, 0, 16 * sizeof(int16_t));
        pCache->aucNnz[kNnzScan[iBlk]] = 0;
      }
    }
    if (bDecimate && aiScore[iQuad] <= 3) aiMask[iQuad] = 0;
    iTotal += aiScore[iQuad];
  }
  if (bDecimate && iTotal < 6) {
    for (int32_t &iMask : aiMask)
      iMask = 0;
  }
  pCtx->stMb.iCbpLuma = 0;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    if (aiMask[iQuad] == 0) {
      for (int32_t j = 0; j < 4; ++j) {
        memset(pC->asLuma[4 * iQuad + j], 0, 16 * sizeof(int16_t));
        pCache->aucNnz[kNnzScan[4 * iQuad + j]] = 0;
      }
      continue;
    }
    pCtx->stMb.iCbpLuma |= 1 << iQuad;
    for (int32_t j = 0; j < 4; ++j) {
      const int32_t iBlk = 4 * iQuad + j;
      if (((aiMask[iQuad] >> j) & 1) == 0) continue;
      k.dequant_4x4(asDct[iBlk], pQ->aaiDequant4[kQuantInterY], iQp);
      k.add4x4_idct(pucRec + 4 * kBlk4x4Y[iBlk] * kRecPitch + 4 * kBlk4x4X[iBlk], asDct[iBlk]);
    }
  }
}

// Inter luma with the 8x8 transform: each quadrant's 64 levels scored at once, with the same
// thresholds as the 4x4 path; a kept quadrant counts 1 in each of its four positions.
void EncodeInterLuma8x8(QV264E_CTX *pCtx) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  const int32_t iQp = pCtx->stMb.iQp;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + kRecLuma;
  int16_t(*asDct)[64] = reinterpret_cast<int16_t(*)[64]>(pCtx->stMb.psDctScratch);
  const bool bDecimate = pCtx->bDecimate != 0;
  k.sub16x16_dct8(asDct, pCtx->stMb.pucSrcBlk + kSrcLuma, pucRec);
  bool abKeep[4];
  int32_t iTotal = 0;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    int16_t *psField = pC->asLuma8x8[iQuad];
    abKeep[iQuad] = k.quant_8x8(asDct[iQuad], pQ->aausMf8[1][iQp], pQ->aausBias8[1][iQp]) != 0;
    if (!abKeep[iQuad]) {
      memset(psField, 0, 64 * sizeof(int16_t));
      continue;
    }
    k.zigzag_scan_8x8_frame(psField, asDct[iQuad]);
    if (bDecimate) {
      const int32_t iScore = k.decimate_score64(psField);
      iTotal += iScore;
      if (iScore <= 3) abKeep[iQuad] = false;
    }
  }
  if (bDecimate && iTotal < 6) {
    for (bool &b : abKeep)
      b = false;
  }
  pCtx->stMb.iCbpLuma = 0;
  for (int32_t iQuad = 0; iQuad < 4; ++iQuad) {
    if (abKeep[iQuad]) {
      pCtx->stMb.iCbpLuma |= 1 << iQuad;
      k.dequant_8x8(asDct[iQuad], pQ->aaiDequant8[1], iQp);
      k.add8x8_idct8(pucRec + 8 * (iQuad >> 1) * kRecPitch + 8 * (iQuad & 1), asDct[iQuad]);
    } else {
      memset(pC->asLuma8x8[iQuad], 0, 64 * sizeof(int16_t));
    }
    for (int32_t i = 0; i < 4; ++i)
      pCache->aucNnz[kNnzScan[4 * iQuad + i]] = abKeep[iQuad] ? 1 : 0;
  }
}

// A chroma plane with nothing coded: the prediction stays.
void ClearChromaPlane(QV264E_CTX *pCtx, int32_t iPlane) {
  QV264E_COEFS *pC = pCtx->stMb.pstCoefs;
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  for (int32_t i = 0; i < 4; ++i) {
    memset(pC->asChromaAc[4 * iPlane + i], 0, 16 * sizeof(int16_t));
    pCache->aucNnz[kNnzScan[16 + 4 * iPlane + i]] = 0;
  }
  memset(iPlane == 0 ? pC->asCbDc : pC->asCrDc, 0, 4 * sizeof(int16_t));
  pCache->aucNnz[kNnzScan[25 + iPlane]] = 0;
}

void UpdatePattern(QV264E_CTX *pCtx) {
  pCtx->stMb.iCbp = pCtx->stMb.iCbpLuma | (pCtx->stMb.iCbpChroma << 4);
}

void RestoreCandidate(QV264E_CTX *pCtx, const QV264E_INTRA_SAVE *pSave) {
  memcpy(pCtx->stMb.pucRecBlk + kRecLuma - 8, pSave->aucRec, sizeof(pSave->aucRec));
  for (int32_t i = 0; i < 16; ++i)
    pCtx->stMb.stCache.aucNnz[kNnzScan[i]] = pSave->aucNnz[i];
  pCtx->stMb.iCbpLuma = pSave->iCbpLuma;
}

}  // namespace

void QV264E_PredictI4x4(QV264E_CTX *pCtx, int32_t iBlock, int32_t iMode) {
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + LumaOffsetRec(iBlock);
  const uint8_t ucMask = pCtx->stMb.aucMask4x4[iBlock];
  if ((ucMask & kNeighTop) && !(ucMask & kNeighTopRight)) {
    // The standard's substitute for missing top-right samples: the last top sample.
    memset(pucRec - kRecPitch + 4, pucRec[-kRecPitch + 3], 4);
  }
  if (iMode >= 0) pCtx->stFxn.predict_4x4[iMode](pucRec);
}

void QV264E_PredictI8x8(QV264E_CTX *pCtx, int32_t iBlock, int32_t iMode, uint8_t *pucEdge) {
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + LumaOffsetRec(iBlock);
  pCtx->stFxn.predict_8x8[iMode](pucRec, pucEdge);
}

void QV264E_EncodeI4x4(QV264E_CTX *pCtx, int32_t iBlock, int32_t iQp) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + LumaOffsetRec(iBlock);
  int16_t *psDct = pCtx->stMb.psDctScratch;
  int16_t *psField = pCtx->stMb.pstCoefs->asLuma[iBlock];
  k.sub4x4_dct(psDct, pCtx->stMb.pucSrcBlk + LumaOffsetSrc(iBlock), pucRec);
  if (k.quant_4x4(psDct, pQ->aausMf4[kQuantIntraY][iQp], pQ->aausBias4[kQuantIntraY][iQp]) != 0) {
    k.zigzag_scan_4x4_frame(psField, psDct);
    k.dequant_4x4(psDct, pQ->aaiDequant4[kQuantIntraY], iQp);
    k.add4x4_idct(pucRec, psDct);
    pCtx->stMb.stCache.aucNnz[kNnzScan[iBlock]] = static_cast<uint8_t>(CountNonZero(psField, 16));
    pCtx->stMb.iCbpLuma |= 1 << (iBlock / 4);
  } else {
    memset(psField, 0, 16 * sizeof(int16_t));
    pCtx->stMb.stCache.aucNnz[kNnzScan[iBlock]] = 0;
  }
}

void QV264E_EncodeI8x8(QV264E_CTX *pCtx, int32_t iBlock, int32_t iQp) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  const int32_t iQuad = iBlock / 4;
  uint8_t *pucRec = pCtx->stMb.pucRecBlk + LumaOffsetRec(iBlock);
  int16_t *psDct = pCtx->stMb.psDctScratch;
  int16_t *psField = pCtx->stMb.pstCoefs->asLuma8x8[iQuad];
  k.sub8x8_dct8(psDct, pCtx->stMb.pucSrcBlk + LumaOffsetSrc(iBlock), pucRec);
  const bool bNz = k.quant_8x8(psDct, pQ->aausMf8[0][iQp], pQ->aausBias8[0][iQp]) != 0;
  if (bNz) {
    k.zigzag_scan_8x8_frame(psField, psDct);
    k.dequant_8x8(psDct, pQ->aaiDequant8[0], iQp);
    k.add8x8_idct8(pucRec, psDct);
    pCtx->stMb.iCbpLuma |= 1 << iQuad;
  } else {
    memset(psField, 0, 64 * sizeof(int16_t));
  }
  for (int32_t i = 0; i < 4; ++i)
    pCtx->stMb.stCache.aucNnz[kNnzScan[iBlock + i]] = bNz ? 1 : 0;
}

void QV264E_EncodeChroma(QV264E_CTX *pCtx, int32_t bInter) {
  bool abDcOnly[2] = {false, false};
  bool abNothing[2] = {false, false};
  if (bInter && pCtx->bDecimate && pCtx->stMb.iQp >= 18) {
    // Quick test: a residual whose variance is small codes no chroma AC, and a plane below the
    // threshold nothing at all.
    const int32_t iThresh = (QV264E_ChromaLambda2(pCtx->stMb.iQp) + 32) >> 6;
    int32_t aiVar[2];
    const int32_t iTotal =
        pCtx->stFxn.var2_8x8(pCtx->stMb.pucSrcBlk + kSrcCb, pCtx->stMb.pucRecBlk + kRecCb, aiVar);
    if (iTotal < 4 * iThresh) {
      for (int32_t i = 0; i < 2; ++i) {
        abDcOnly[i] = true;
        abNothing[i] = aiVar[i] <= iThresh;
      }
    }
  }
  int32_t aiResult[2];
  for (int32_t i = 0; i < 2; ++i) {
    if (abNothing[i]) {
      ClearChromaPlane(pCtx, i);
      aiResult[i] = 0;
    } else {
      aiResult[i] = EncodeChromaPlane(pCtx, i, bInter != 0, abDcOnly[i]);
    }
  }
  pCtx->stMb.iCbpChroma = aiResult[0] > aiResult[1] ? aiResult[0] : aiResult[1];
}

void QV264E_EncodeIntra(QV264E_CTX *pCtx) {
  const QV264E_FXN_TABLE &k = pCtx->stFxn;
  switch (pCtx->stMb.iMbType) {
    case kMbI8x8: {
      pCtx->stMb.bTransform8x8 = 1;
      RestoreCandidate(pCtx, pCtx->stMb.pstSave8x8);
      uint8_t aucEdge[QV264E_EDGE_SIZE] = {};
      const int32_t iMode = pCtx->stMb.acI8Mode[3];
      const uint8_t ucMask = pCtx->stMb.aucMask8x8[3];
      k.predict_8x8_filter(pCtx->stMb.pucRecBlk + LumaOffsetRec(12), aucEdge, ucMask,
                           QV264E_PredI8x8Neighbors[iMode]);
      QV264E_PredictI8x8(pCtx, 12, iMode, aucEdge);
      QV264E_EncodeI8x8(pCtx, 12, pCtx->stMb.iQp);
      break;
    }
    case kMbI4x4:
      pCtx->stMb.bTransform8x8 = 0;
      RestoreCandidate(pCtx, pCtx->stMb.pstSave4x4);
      QV264E_PredictI4x4(pCtx, 15, pCtx->stMb.acI4Mode[15]);
      QV264E_EncodeI4x4(pCtx, 15, pCtx->stMb.iQp);
      break;
    default:
      pCtx->stMb.bTransform8x8 = 0;
      EncodeIntra16x16(pCtx);
      break;
  }
  k.predict_8x8c[pCtx->stMb.iChromaMode](pCtx->stMb.pucRecBlk + kRecCb);
  k.predict_8x8c[pCtx->stMb.iChromaMode](pCtx->stMb.pucRecBlk + kRecCr);
  QV264E_EncodeChroma(pCtx, 0);
  UpdatePattern(pCtx);
}

void QV264E_EncodeMB(QV264E_CTX *pCtx) {
  QV264E_MBCACHE *pCache = &pCtx->stMb.stCache;
  if (pCtx->stMb.iMbType == kMbPSkip) {
    if (!pCtx->stMb.bSkipPredReady) QV264E_MbMcP(pCtx, 0, pCtx->stMb.stMv);
    pCtx->stMb.iCbpLuma = 0;
    pCtx->stMb.iCbpChroma = 0;
    pCtx->stMb.iCbp = 0;
    QV264E_ClearOwnNnz(pCache);
    pCtx->stMb.iQp = pCtx->stMb.iPrevQp;
    pCtx->stMb.iQpDelta = 0;
    return;
  }
  if (pCtx->stMb.iMbType == kMbP || pCtx->stMb.iMbType == kMbP8x8) {
    QV264E_MbMcPartitions(pCtx);
    if (pCtx->stMb.bTransform8x8) {
      EncodeInterLuma8x8(pCtx);
    } else {
      EncodeInterLuma(pCtx);
    }
    QV264E_EncodeChroma(pCtx, 1);
    UpdatePattern(pCtx);
    if (pCtx->stMb.iCbp == 0 && pCtx->stMb.iPartition == kPart16x16 && pCtx->stMb.iRef == 0 &&
        pCtx->stMb.bSkipMvValid && pCtx->stMb.stMv.sX == pCtx->stMb.stSkipMv.sX &&
        pCtx->stMb.stMv.sY == pCtx->stMb.stSkipMv.sY) {
      pCtx->stMb.iMbType = kMbPSkip;
      pCtx->stMb.bTransform8x8 = 0;
      for (int32_t iPos : {5, 6, 9, 10}) {
        pCache->asMvd[iPos][0] = 0;
        pCache->asMvd[iPos][1] = 0;
      }
    }
  } else {
    QV264E_EncodeIntra(pCtx);
  }
  if (pCtx->stMb.iMbType != kMbI16x16 && pCtx->stMb.iCbpLuma == 0 && pCtx->stMb.iCbpChroma == 0) {
    // Nothing coded: no QP change can be sent, the macroblock keeps the previous QP.
    pCtx->stMb.iQp = pCtx->stMb.iPrevQp;
    pCtx->stMb.iQpDelta = 0;
  }
}

// The 4x4 transform weighs a residual sample by at most 1, 2 or 4 (both frequencies even, one
// odd, both odd: the position's quantiser class), so a coefficient is at most that weight times
// the block's SAD, and the SAD of an 8x8 quadrant bounds each of its blocks'. Per QP the largest
// SAD for which (bias + weight x SAD) x multiplier stays below 2^16 at every position.
void QV264E_InitZeroSad(QV264E_CTX *pCtx) {
  const QV264E_QUANT *pQ = pCtx->pstQuant;
  for (int32_t iQp = 0; iQp < kQv264eQpCount; ++iQp) {
    int32_t iBound = 0x7FFFFFFF;
    for (int32_t iPos = 0; iPos < 16 && pQ != nullptr; ++iPos) {
      const int32_t iMf = pQ->aausMf4[kQuantInterY][iQp][iPos];
      const int32_t iRoom = 65535 / (iMf > 0 ? iMf : 1) - pQ->aausBias4[kQuantInterY][iQp][iPos];
      const int32_t iWeight = 1 << ((iPos & 1) + ((iPos >> 2) & 1));
      const int32_t iSad = iRoom < 0 ? -1 : iRoom / iWeight;
      iBound = iSad < iBound ? iSad : iBound;
    }
    pCtx->aiZeroSadInter[iQp] = pQ != nullptr ? iBound : -1;
  }
}

bool QV264E_InterQuadIsZero(const QV264E_CTX *pCtx, const uint8_t *pucPred, int32_t iQuad) {
  const int32_t iBound = pCtx->aiZeroSadInter[pCtx->stMb.iQp];
  if (iBound < 0) return false;
  const int32_t iX = 8 * (iQuad & 1);
  const int32_t iY = 8 * (iQuad >> 1);
  const uint32_t uiSad =
      pCtx->stFxn.sad[QV264E_PIXEL_8x8](pCtx->stMb.pucSrcBlk + kSrcLuma + iY * kSrcPitch + iX,
                                        kSrcPitch, pucPred + iY * kRecPitch + iX, kRecPitch);
  return uiSad <= static_cast<uint32_t>(iBound);
}

bool QV264E_InterBlockIsZero(const QV264E_CTX *pCtx, const uint8_t *pucPred, int32_t iBlk) {
  const int32_t iBound = pCtx->aiZeroSadInter[pCtx->stMb.iQp];
  if (iBound < 0) return false;
  const int32_t iX = 4 * kBlk4x4X[iBlk];
  const int32_t iY = 4 * kBlk4x4Y[iBlk];
  const uint32_t uiSad =
      pCtx->stFxn.sad[QV264E_PIXEL_4x4](pCtx->stMb.pucSrcBlk + kSrcLuma + iY * kSrcPitch + iX,
                                        kSrcPitch, pucPred + iY * kRecPitch + iX, kRecPitch);
  return uiSad <= static_cast<uint32_t>(iBound);
}

namespace {

int32_t ChromaLambda2Of(int32_t iQp) {
  const double d = floor(230.4 * pow(2.0, (iQp - 12) / 3.0));
  return d > 134217727.0 ? 134217727 : static_cast<int32_t>(d);
}

struct ChromaLambda2Table {
  int32_t aiValue[kQv264eQpCount];
  ChromaLambda2Table() {
    for (int32_t iQp = 0; iQp < kQv264eQpCount; ++iQp)
      aiValue[iQp] = ChromaLambda2Of(iQp);
  }
};

}  // namespace

// Asked for by every skip probe and chroma block: the table is built once.
int32_t QV264E_ChromaLambda2(int32_t iQp) {
  static const ChromaLambda2Table s_table;
  if (iQp < 0 || iQp >= kQv264eQpCount) return ChromaLambda2Of(iQp);
  return s_table.aiValue[iQp];
}
