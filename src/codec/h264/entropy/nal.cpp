// NAL units and parameter sets: the two NAL buffers of a thread context, Annex B framing with
// emulation prevention, and the sequence and picture parameter sets this encoder sends.
#include "codec/h264/encoder_internal.h"

namespace {

constexpr int32_t kLog2MaxPocLsb = 16;
constexpr int32_t kLog2MaxMvLength = 16;
constexpr int32_t kLevel1b = 9;  // level_idc value that stands for level 1b

// Level by bit rate (kbit/s, at most) and picture macroblocks (at most); the first row that
// holds wins, and every larger picture or rate gets level 5.1.
struct LevelRow {
  int32_t iMaxKbps;
  int32_t iMaxMbs;
  int32_t iLevelIdc;
};
constexpr LevelRow kLevelRows[] = {
    {64, 99, 10},      {128, 99, kLevel1b}, {192, 396, 11},      {384, 396, 12},
    {768, 396, 13},    {2000, 396, 20},     {4000, 792, 21},     {4000, 1620, 22},
    {10000, 1620, 30}, {14000, 3600, 31},   {20000, 5120, 32},   {20000, 8192, 40},
    {50000, 8192, 41}, {50000, 8704, 42},   {135000, 22080, 50},
};
constexpr int32_t kLevelDefault = 51;

// Largest macroblock rate (per second) of each level, in level order.
struct LevelLimit {
  int32_t iLevelIdc;
  int32_t iMaxMbps;
};
constexpr LevelLimit kLevelLimits[] = {
    {10, 1485},   {kLevel1b, 1485}, {11, 3000},   {12, 6000},
    {13, 11880},  {20, 11880},      {21, 19800},  {22, 20250},
    {30, 40500},  {31, 108000},     {32, 216000}, {40, 245760},
    {41, 245760}, {42, 522240},     {50, 589824}, {kLevelDefault, 983040},
};

uint32_t RoundUp(uint32_t uiValue, uint32_t uiTo) {
  return (uiValue + uiTo - 1) / uiTo * uiTo;
}

}  // namespace

int32_t QV264E_LevelFor(int32_t iBitRateKbps, int32_t iWidth, int32_t iHeight, float fFrameRate) {
  const int32_t iMbs = ((iWidth + 15) / 16) * ((iHeight + 15) / 16);
  int32_t iLevel = kLevelDefault;
  for (const LevelRow &row : kLevelRows) {
    if (iBitRateKbps <= row.iMaxKbps && iMbs <= row.iMaxMbs) {
      iLevel = row.iLevelIdc;
      break;
    }
  }
  // The level's macroblock rate must carry the frame rate: a small picture at a high rate needs
  // a higher level than its size and bit rate alone give.
  const double dMbps = static_cast<double>(iMbs) * fFrameRate;
  bool bFrom = false;
  for (const LevelLimit &lim : kLevelLimits) {
    bFrom = bFrom || lim.iLevelIdc == iLevel;
    if (!bFrom) continue;
    if (dMbps <= lim.iMaxMbps || lim.iLevelIdc == kLevelDefault) return lim.iLevelIdc;
  }
  return iLevel;
}

// Temporal layer of a P frame from its distance to the layer restart point.
void QV264E_CalcTemporalId(QV264E_CTX *pCtx) {
  QV264E_FRAME_CTX &f = pCtx->stFrm;
  const QV264E_PARAMS &p = pCtx->stParam;
  const int32_t iG = p.iTemporalLayerNum;
  const int32_t iD = (f.iPoc - f.iLayerRestartPoc) / 2;
  const int32_t iL = iG == 2 ? 1 + p.iSmallPFrame : (iG >= 1 && iG <= 8 ? 1 << (iG - 1) : 0);
  const int32_t i = iL > 0 ? iD % iL : iD;
  // temporal_id, nal_ref_idc, reference, anchor.
  struct Layer {
    int32_t iTid;
    int32_t iRef;
    int32_t bRef;
    int32_t bAnchor;
  };
  Layer l{0, f.iFrameNalRefIdc, f.bRefFlag, 0};
  if (iG == 4) {
    if (i % 2 == 1) {
      l = {3, 0, 0, 0};
    } else if (i % 4 == 2) {
      l = {2, 1, 1, 0};
    } else if (i % 8 == 4) {
      l = {1, 2, 1, 1};
    } else {
      l = {0, 3, 1, 1};
    }
  } else if (iG == 3) {
    if (i % 2 == 1) {
      l = {2, 0, 0, 0};
    } else if (i % 4 == 2) {
      l = {1, 1, 1, 0};
    } else {
      l = {0, 2, 1, 1};
    }
  } else if (iG == 2) {
    l = (i % 2 == 1 || i == 2) ? Layer{i, 0, 0, 0} : Layer{0, 2, 1, 0};
  }
  f.iTemporalId = l.iTid;
  f.iFrameNalRefIdc = l.iRef;
  f.bRefFlag = l.bRef;
  f.bAnchor = l.bAnchor;
}

uint32_t QV264E_RawBufferSize(int32_t iMaxWidthAligned, int32_t iMaxHeightAligned) {
  const uint64_t ullSize = static_cast<uint64_t>(iMaxWidthAligned) *
                           static_cast<uint64_t>(RoundUp(iMaxHeightAligned, 16)) * 3u / 2u;
  return ullSize < kQv264eMinNalBuffer ? kQv264eMinNalBuffer : static_cast<uint32_t>(ullSize);
}

// Emulation prevention can add one byte per two payload bytes; the start code and the header
// byte come on top. The output buffer is sized for that worst case.
uint32_t QV264E_NalBufferSize(uint32_t uiRawSize) {
  return uiRawSize + uiRawSize / 2u + 16u;
}

void QV264E_InitNal(QV264E_CTX *pCtx) {
  const uint32_t uiRaw = QV264E_RawBufferSize(pCtx->iMaxWidthAligned, pCtx->iMaxHeightAligned);
  // With several threads a band holds its slice and small units such as prefix NAL units; a
  // second slice closed by the raw buffer guard needs a second worst-case share.
  const uint32_t uiNal = QV264E_NalBufferSize(uiRaw) * (pCtx->iThreadNum >= 2 ? 2u : 1u);
  pCtx->pucRawBuf = static_cast<uint8_t *>(QV264E_MmMalloc(&pCtx->stMM, uiRaw, 16));
  pCtx->pucNalBuf = static_cast<uint8_t *>(QV264E_MmMalloc(&pCtx->stMM, uiNal, 16));
  pCtx->uiRawSize = uiRaw;
  pCtx->uiNalSize = uiNal;
}

void QV264E_StartNal(QV264E_CTX *pCtx, int32_t iNalType, int32_t iNalRefIdc) {
  pCtx->iNalType = iNalType;
  pCtx->iNalRefIdc = iNalRefIdc;
  QV264E_BwInit(&pCtx->stBw, pCtx->pucRawBuf, pCtx->uiRawSize);
}

int64_t QV264E_EscapeNal(const uint8_t *pucRaw, uint32_t uiRawLen, uint8_t *pucOut,
                         uint32_t uiOutCap) {
  uint32_t uiOut = 0;
  int32_t iZeros = 0;
  for (uint32_t i = 0; i < uiRawLen; ++i) {
    const uint8_t ucByte = pucRaw[i];
    if (iZeros >= 2 && ucByte <= 3) {
      if (uiOut >= uiOutCap) return -1;
      pucOut[uiOut++] = 0x03;
      iZeros = 0;
    }
    if (uiOut >= uiOutCap) return -1;
    pucOut[uiOut++] = ucByte;
    iZeros = (ucByte == 0) ? iZeros + 1 : 0;
  }
  return uiOut;
}

namespace {

// Frames the RBSP in the raw buffer as a NAL unit in the output buffer and fills pstNal with
// its bytes, length, type and nal_ref_idc. Returns the NAL unit's length in bytes.
int32_t BuildNal(QV264E_CTX *pCtx, int32_t iStartCodeBytes, tagIQV264E_NAL *pstNal,
                 uint32_t uiOffset) {
  QV264E_BITWRITER *pBw = &pCtx->stBw;
  QV264E_BwFlushBytes(pBw);
  if (pBw->iAccBits > 0 && pBw->pucCur < pBw->pucEnd) {
    // A partial byte is stored as it is, its free bits zero.
    *pBw->pucCur++ = static_cast<uint8_t>(pBw->ullAcc << (8 - pBw->iAccBits));
    pBw->ullAcc = 0;
    pBw->iAccBits = 0;
  }
  const uint32_t uiPayload = static_cast<uint32_t>(pBw->pucCur - pBw->pucStart);
  uint8_t *pucOut = pCtx->pucNalBuf + uiOffset;
  const uint32_t uiCap = pCtx->uiNalSize - uiOffset;
  uint32_t uiPos = 0;
  for (int32_t i = 0; i < iStartCodeBytes - 1; ++i)
    pucOut[uiPos++] = 0x00;
  pucOut[uiPos++] = 0x01;
  pucOut[uiPos++] = static_cast<uint8_t>(((pCtx->iNalRefIdc & 3) << 5) | (pCtx->iNalType & 0x1F));
  int64_t llEscaped = QV264E_EscapeNal(pBw->pucStart, uiPayload, pucOut + uiPos, uiCap - uiPos);
  if (llEscaped < 0) {
    // Cannot happen with the worst-case buffer size; keep the header only rather than overrun.
    QV264E_LOG(pCtx, IQVVIDEO_ALG_LOG_ERROR, "QV264E_EndNal : NAL unit of %u bytes does not fit!\n",
               uiPayload);
    llEscaped = 0;
  }
  const int32_t iSize = static_cast<int32_t>(uiPos + static_cast<uint32_t>(llEscaped));
  pstNal->pucData = pucOut;
  pstNal->iSize = iSize;
  pstNal->eNalType = pCtx->iNalType;
  pstNal->iNalRefIdc = pCtx->iNalRefIdc;
  return iSize;
}

}  // namespace

void QV264E_EndNal(QV264E_CTX *pCtx, int32_t iKind, int64_t *pllBits) {
  const int32_t iStart = (iKind == 1 && pCtx->stSlice.iSliceNum > 0) ? 3 : 4;
  const bool bParamSet = pCtx->iNalType >= kNalSei && pCtx->iNalType <= kNalPps;
  // Parameter sets go out at once; a band's own units wait for the other bands, behind the held
  // ones. A unit that does not fit there cannot go out from a worker thread out of band order:
  // it is dropped and the band is marked, so that the frame fails as a whole instead of going
  // out with a slice missing (the buffer holds two worst-case slices, so this needs a band
  // larger than two raw pictures).
  const bool bHold = pCtx->bHoldNals != 0 && !bParamSet;
  if (bHold) {
    const uint32_t uiWorst =
        QV264E_NalBufferSize(static_cast<uint32_t>(QV264E_BwBytes(&pCtx->stBw)) + 1u);
    if (pCtx->iHeldNals >= kQv264eMaxHeldNals || pCtx->uiNalSize - pCtx->uiNalUsed < uiWorst) {
      // No log here: this may be a worker thread, and the calling thread logs the failed frame.
      if (pllBits != nullptr) *pllBits = 0;
      pCtx->bNalDropped = 1;
      return;
    }
  }
  tagIQV264E_NAL *pstNal = bHold ? &pCtx->astHeldNal[pCtx->iHeldNals] : &pCtx->stNal;
  const uint32_t uiOffset = bHold ? pCtx->uiNalUsed : 0;
  const int32_t iSize = BuildNal(pCtx, iStart, pstNal, uiOffset);
  pstNal->ullFrameNum = pCtx->stFrm.ullFrameCounter;
  pstNal->bFirstInPart = (bParamSet || pCtx->stSlice.iSliceNum == 0) ? 1 : 0;
  pstNal->bFrameEnd = 0;
  if (bParamSet) pstNal->bFrameEnd = 1;
  if (iKind == 1 && pCtx->iNalType != kNalPrefix &&
      pCtx->stSlice.iSliceLastMb == pCtx->stFrm.iMbCount - 1) {
    pstNal->bFrameEnd = 1;
  }
  pCtx->llStreamBytes += iSize;
  if (pllBits != nullptr) *pllBits = static_cast<int64_t>(iSize) * 8;
  if (bHold) {
    pCtx->uiNalUsed += static_cast<uint32_t>(iSize);
    ++pCtx->iHeldNals;
    return;
  }
  if (pCtx->StreamFxn != nullptr) {
    pCtx->StreamFxn(pCtx->ullUserData, pCtx->iThreadIdx, pstNal);
  }
}

void QV264E_EndSpsPpsNal(QV264E_CTX *pCtx, tagIQV264E_NAL *pstOut) {
  BuildNal(pCtx, 4, pstOut, 0);
  pstOut->ullFrameNum = 0;
  pstOut->bFirstInPart = 1;
  pstOut->bFrameEnd = 1;
}

void QV264E_GenerateSPS(QV264E_CTX *pCtx) {
  const QV264E_PARAMS &p = pCtx->stParam;
  QV264E_SPS *pSps = &pCtx->stSps;
  *pSps = QV264E_SPS{};
  const int32_t iLevel = p.iLevelOverride != 0 ? p.iLevelOverride : p.iLevel;
  pSps->iProfileIdc = p.iProfile;
  pSps->bConstraintSet0 = p.iProfile == IQV264E_PROFILE_BASELINE ? 1 : 0;
  pSps->bConstraintSet3 = (iLevel == kLevel1b && p.iProfile != IQV264E_PROFILE_HIGH) ? 1 : 0;
  pSps->iLevelIdc = (iLevel == kLevel1b && p.iProfile != IQV264E_PROFILE_HIGH) ? 11 : iLevel;
  pSps->iChromaFormatIdc = 1;

  const int32_t iWidthMbs = (p.iWidth + 15) / 16;
  const int32_t iHeightMbs = (p.iHeight + 15) / 16;
  const int32_t iRefs = pCtx->iShortTermRefFrmCnt + pCtx->iLongTermRefFrmCnt;
  int32_t iF = iRefs + 1;
  if (p.iKeyInterval == 0 && iRefs < iWidthMbs - 1) iF = iWidthMbs - 1;
  int32_t iK = 4;
  while ((1 << iK) <= iF)
    ++iK;
  if (pCtx->iLongTermRefFrmCnt > 0) iK = 16;
  pSps->iLog2MaxFrameNum = iK;
  pSps->iPocType = 0;
  pSps->iLog2MaxPocLsb = kLog2MaxPocLsb;
  pSps->iNumRefFrames = iRefs;
  pSps->bGapsInFrameNumAllowed = (p.iHierarchical == 1 || p.iSvc == 1) ? 1 : 0;
  pSps->iWidthMbs = iWidthMbs;
  pSps->iHeightMbs = iHeightMbs;
  pSps->bFrameMbsOnly = 1;
  pSps->bDirect8x8Inference = 1;
  pSps->bFrameCropping = (p.iWidth % 16 != 0 || p.iHeight % 16 != 0) ? 1 : 0;
  pSps->iCropRight = (iWidthMbs * 16 - p.iWidth) / 2;
  pSps->iCropBottom = (iHeightMbs * 16 - p.iHeight) / 2;
  pSps->bVui = 1;
  pSps->bBitstreamRestriction = 1;
  pSps->iLog2MaxMvLength = kLog2MaxMvLength;
  pSps->iNumReorderFrames = 0;
  pSps->iMaxDecFrameBuffering = iRefs + 1;
}

void QV264E_GeneratePPS(QV264E_CTX *pCtx) {
  const QV264E_PARAMS &p = pCtx->stParam;
  QV264E_PPS *pPps = &pCtx->stPps;
  *pPps = QV264E_PPS{};
  pPps->bCabac = p.bCabac;
  pPps->iNumRefIdxL0DefaultMinus1 = pCtx->iShortTermRefFrmCnt + pCtx->iLongTermRefFrmCnt - 1;
  pPps->iChromaQpIndexOffset = p.iQuality < 3 ? 4 : 0;
  pPps->bDeblockingControl = 1;
  pPps->bTransform8x8 = p.bDct8x8;
  pPps->iSecondChromaQpIndexOffset = pPps->iChromaQpIndexOffset;
}

void QV264E_WriteSPS(QV264E_BITWRITER *pBw, const QV264E_SPS *pSps) {
  QV264E_BwPut(pBw, static_cast<uint32_t>(pSps->iProfileIdc), 8);
  QV264E_BwPut1(pBw, pSps->bConstraintSet0);
  QV264E_BwPut1(pBw, pSps->bConstraintSet1);
  QV264E_BwPut1(pBw, pSps->bConstraintSet2);
  QV264E_BwPut1(pBw, pSps->bConstraintSet3);
  QV264E_BwPut(pBw, 0, 4);  // constraint_set4_flag, constraint_set5_flag, reserved_zero_2bits
  QV264E_BwPut(pBw, static_cast<uint32_t>(pSps->iLevelIdc), 8);
  QV264E_BwUe(pBw, pSps->iSpsId);
  if (pSps->iProfileIdc == IQV264E_PROFILE_HIGH) {
    QV264E_BwUe(pBw, pSps->iChromaFormatIdc);
    QV264E_BwUe(pBw, 0);    // bit_depth_luma_minus8
    QV264E_BwUe(pBw, 0);    // bit_depth_chroma_minus8
    QV264E_BwPut1(pBw, 0);  // qpprime_y_zero_transform_bypass_flag
    QV264E_BwPut1(pBw, 0);  // seq_scaling_matrix_present_flag
  }
  QV264E_BwUe(pBw, pSps->iLog2MaxFrameNum - 4);
  QV264E_BwUe(pBw, pSps->iPocType);
  QV264E_BwUe(pBw, pSps->iLog2MaxPocLsb - 4);
  QV264E_BwUe(pBw, pSps->iNumRefFrames);
  QV264E_BwPut1(pBw, pSps->bGapsInFrameNumAllowed);
  QV264E_BwUe(pBw, pSps->iWidthMbs - 1);
  QV264E_BwUe(pBw, pSps->iHeightMbs - 1);
  QV264E_BwPut1(pBw, pSps->bFrameMbsOnly);
  QV264E_BwPut1(pBw, pSps->bDirect8x8Inference);
  QV264E_BwPut1(pBw, pSps->bFrameCropping);
  if (pSps->bFrameCropping) {
    QV264E_BwUe(pBw, pSps->iCropLeft);
    QV264E_BwUe(pBw, pSps->iCropRight);
    QV264E_BwUe(pBw, pSps->iCropTop);
    QV264E_BwUe(pBw, pSps->iCropBottom);
  }
  QV264E_BwPut1(pBw, pSps->bVui);
  if (pSps->bVui) {
    QV264E_BwPut1(pBw, 0);  // aspect_ratio_info_present_flag
    QV264E_BwPut1(pBw, 0);  // overscan_info_present_flag
    QV264E_BwPut1(pBw, 0);  // video_signal_type_present_flag
    QV264E_BwPut1(pBw, 0);  // chroma_loc_info_present_flag
    QV264E_BwPut1(pBw, 0);  // timing_info_present_flag
    QV264E_BwPut1(pBw, 0);  // nal_hrd_parameters_present_flag
    QV264E_BwPut1(pBw, 0);  // vcl_hrd_parameters_present_flag
    QV264E_BwPut1(pBw, 0);  // pic_struct_present_flag
    QV264E_BwPut1(pBw, pSps->bBitstreamRestriction);
    if (pSps->bBitstreamRestriction) {
      QV264E_BwPut1(pBw, 1);  // motion_vectors_over_pic_boundaries_flag
      QV264E_BwUe(pBw, 0);    // max_bytes_per_pic_denom
      QV264E_BwUe(pBw, 0);    // max_bits_per_mb_denom
      QV264E_BwUe(pBw, pSps->iLog2MaxMvLength);
      QV264E_BwUe(pBw, pSps->iLog2MaxMvLength);
      QV264E_BwUe(pBw, pSps->iNumReorderFrames);
      QV264E_BwUe(pBw, pSps->iMaxDecFrameBuffering);
    }
  }
  QV264E_BwTrailing(pBw);
}

void QV264E_WritePPS(QV264E_BITWRITER *pBw, const QV264E_PPS *pPps) {
  QV264E_BwUe(pBw, pPps->iPpsId);
  QV264E_BwUe(pBw, pPps->iSpsId);
  QV264E_BwPut1(pBw, pPps->bCabac);
  QV264E_BwPut1(pBw, 0);  // bottom_field_pic_order_in_frame_present_flag
  QV264E_BwUe(pBw, 0);    // num_slice_groups_minus1
  QV264E_BwUe(pBw, pPps->iNumRefIdxL0DefaultMinus1);
  QV264E_BwUe(pBw, 0);      // num_ref_idx_l1_default_active_minus1
  QV264E_BwPut1(pBw, 0);    // weighted_pred_flag
  QV264E_BwPut(pBw, 0, 2);  // weighted_bipred_idc
  QV264E_BwSe(pBw, 0);      // pic_init_qp_minus26
  QV264E_BwSe(pBw, 0);      // pic_init_qs_minus26
  QV264E_BwSe(pBw, pPps->iChromaQpIndexOffset);
  QV264E_BwPut1(pBw, pPps->bDeblockingControl);
  QV264E_BwPut1(pBw, 0);  // constrained_intra_pred_flag
  QV264E_BwPut1(pBw, 0);  // redundant_pic_cnt_present_flag
  if (pPps->bTransform8x8) {
    QV264E_BwPut1(pBw, 1);  // transform_8x8_mode_flag
    QV264E_BwPut1(pBw, 0);  // pic_scaling_matrix_present_flag: flat matrices
    QV264E_BwSe(pBw, pPps->iSecondChromaQpIndexOffset);
  }
  QV264E_BwTrailing(pBw);
}
