// Slices of the reference-stream parser: the slice header, picture order counts, lost-slice
// detection, the decoded picture buffer with its reference marking, reference list 0 and the
// delivery of pictures for output.
//
// The marking of a non-IDR reference picture (its memory management commands and the sliding
// window) runs once the picture is complete, that is when the first slice of the next picture
// arrives: every slice of a picture then sees the same references, as a decoder's do.
#include <string.h>

#include "codec/h264/parser/parser_internal.h"
#include "platform/plax.h"

namespace {

constexpr int32_t kMarkUsed = 3;
constexpr int32_t kStateDelivered = 1;
constexpr int32_t kStateNotNeeded = 2;
constexpr int32_t kStateFree = kStateDelivered | kStateNotNeeded;

#define SLICE_FAIL(pObj, code, ...) \
  do {                              \
    DREF_LOG(pObj, __VA_ARGS__);    \
    return (code);                  \
  } while (0)

int32_t Sat32(int64_t llV) {
  return llV > INT32_MAX ? INT32_MAX : (llV < INT32_MIN ? INT32_MIN : static_cast<int32_t>(llV));
}

bool IsFree(const tag_PICTRUE_DATA &p) {
  return p.iShortMark == 0 && p.iLongMark == 0 && p.iState == kStateFree;
}

bool IsRef(const tag_PICTRUE_DATA &p) {
  return p.iShortMark == kMarkUsed || p.iLongMark == kMarkUsed;
}

void Unmark(tag_PICTRUE_DATA *p) {
  p->iShortMark = 0;
  p->iLongMark = 0;
  p->bIsRef = 0;
  p->bIsLong = 0;
  p->iState |= kStateNotNeeded;
}

void MakeLong(tag_PICTRUE_DATA *p, int32_t iIdx) {
  p->iShortMark = 0;
  p->iLongMark = kMarkUsed;
  p->bIsRef = 1;
  p->bIsLong = 1;
  p->iLongTermFrameIdx = iIdx;
  p->iLongTermPicNum = iIdx;
}

void MakeFree(tag_PICTRUE_DATA *p) {
  Unmark(p);
  p->iState = kStateFree;
}

tag_PICTRUE_DATA *Records(tag_DECODER_OBJECT *pObj) {
  return pObj->stCommon.pstDpb->pstRecords;
}

int32_t RecordCount(const tag_DECODER_OBJECT *pObj) {
  const tagDBP_BUFFER *pDpb = pObj->stCommon.pstDpb;
  return pDpb->pstRecords != nullptr ? pDpb->iCount : 0;
}

// FrameNumWrap and PicNum of every short-term reference against frame_num iCurFrameNum.
void UpdatePicNums(tag_DECODER_OBJECT *pObj, int32_t iCurFrameNum) {
  const int32_t iMax = pObj->stCommon.iMaxFrameNum;
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    tag_PICTRUE_DATA &p = pRec[i];
    if (p.iShortMark == kMarkUsed) {
      p.iFrameNumWrap = p.iFrameNum > iCurFrameNum ? p.iFrameNum - iMax : p.iFrameNum;
      p.iPicNum = p.iFrameNumWrap;
    }
    if (p.iLongMark == kMarkUsed) p.iLongTermPicNum = p.iLongTermFrameIdx;
  }
}

tag_PICTRUE_DATA *FindShort(tag_DECODER_OBJECT *pObj, int32_t iPicNum,
                            const tag_PICTRUE_DATA *pSkip) {
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    if (&pRec[i] != pSkip && pRec[i].iShortMark == kMarkUsed && pRec[i].iPicNum == iPicNum)
      return &pRec[i];
  }
  return nullptr;
}

tag_PICTRUE_DATA *FindLong(tag_DECODER_OBJECT *pObj, int32_t iLongPicNum,
                           const tag_PICTRUE_DATA *pSkip) {
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    if (&pRec[i] != pSkip && pRec[i].iLongMark == kMarkUsed &&
        pRec[i].iLongTermPicNum == iLongPicNum)
      return &pRec[i];
  }
  return nullptr;
}

void UnmarkLongIndex(tag_DECODER_OBJECT *pObj, int32_t iIdx, const tag_PICTRUE_DATA *pKeep) {
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    if (&pRec[i] != pKeep && pRec[i].iLongMark == kMarkUsed && pRec[i].iLongTermFrameIdx == iIdx)
      Unmark(&pRec[i]);
  }
}

// memory_management_control_operation 1 to 6 for the picture pCur.
void ExecuteMmco(tag_DECODER_OBJECT *pObj, tag_PICTRUE_DATA *pCur, int32_t iOp, int32_t iV1,
                 int32_t iV2, int32_t *pbMmco5) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  const int32_t iCurPicNum = pCur->iFrameNum;
  tag_PICTRUE_DATA *pRec = Records(pObj);
  switch (iOp) {
    case 1: {
      tag_PICTRUE_DATA *p = FindShort(pObj, Sat32(int64_t{iCurPicNum} - iV1 - 1), pCur);
      if (p != nullptr) Unmark(p);
      break;
    }
    case 2: {
      tag_PICTRUE_DATA *p = FindLong(pObj, iV1, pCur);
      if (p != nullptr) Unmark(p);
      break;
    }
    case 3: {
      tag_PICTRUE_DATA *p = FindShort(pObj, Sat32(int64_t{iCurPicNum} - iV1 - 1), pCur);
      if (p == nullptr) break;
      UnmarkLongIndex(pObj, iV2, p);
      MakeLong(p, iV2);
      break;
    }
    case 4:
      c->iMaxLongTermFrameIdx = iV1 - 1;
      for (int32_t i = 0; i < RecordCount(pObj); ++i) {
        if (&pRec[i] != pCur && pRec[i].iLongMark == kMarkUsed &&
            pRec[i].iLongTermFrameIdx > c->iMaxLongTermFrameIdx)
          Unmark(&pRec[i]);
      }
      break;
    case 5:
      for (int32_t i = 0; i < RecordCount(pObj); ++i) {
        if (&pRec[i] != pCur) Unmark(&pRec[i]);
      }
      c->iMaxLongTermFrameIdx = -1;
      *pbMmco5 = 1;
      break;
    case 6:
      UnmarkLongIndex(pObj, iV2, pCur);
      MakeLong(pCur, iV2);
      break;
    default:
      break;
  }
}

// Unmarks references while those other than pCur number at least num_ref_frames.
uint32_t SlidingWindow(tag_DECODER_OBJECT *pObj, const tag_PICTRUE_DATA *pCur) {
  const int32_t iLimit = pObj->iSeqNumRefFrames > 1 ? pObj->iSeqNumRefFrames : 1;
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (;;) {
    int32_t iRefs = 0;
    tag_PICTRUE_DATA *pShort = nullptr;
    tag_PICTRUE_DATA *pLong = nullptr;
    for (int32_t i = 0; i < RecordCount(pObj); ++i) {
      tag_PICTRUE_DATA &p = pRec[i];
      if (&p == pCur || !IsRef(p)) continue;
      ++iRefs;
      if (p.iShortMark == kMarkUsed &&
          (pShort == nullptr || p.iFrameNumWrap < pShort->iFrameNumWrap))
        pShort = &p;
      if (p.iLongMark == kMarkUsed && (pLong == nullptr || p.iFrameNumWrap < pLong->iFrameNumWrap))
        pLong = &p;
    }
    if (iRefs < iLimit) return 0;
    tag_PICTRUE_DATA *pOut = pShort != nullptr ? pShort : pLong;
    if (pOut == nullptr)
      SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : sliding window failed!\n");
    Unmark(pOut);
  }
}

// Ends the current picture: the marking of a non-IDR reference picture, then the state for the
// next picture's POC.
uint32_t CompletePicture(tag_DECODER_OBJECT *pObj) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  tag_PICTRUE_DATA *pCur = c->pstCurPic;
  if (pCur == nullptr || c->bCurComplete != 0) return 0;
  c->bCurComplete = 1;
  int32_t bMmco5 = 0;
  uint32_t uiRc = 0;
  tagPENDING_MARK &m = c->stPending;
  if (m.bPending != 0) {
    m.bPending = 0;
    UpdatePicNums(pObj, pCur->iFrameNum);
    for (int32_t i = 0; m.bAdaptive != 0 && i < m.iMmcoCount; ++i)
      ExecuteMmco(pObj, pCur, m.aiMmco[i], m.aiMmcoValue1[i], m.aiMmcoValue2[i], &bMmco5);
    uiRc = SlidingWindow(pObj, pCur);
    if (pCur->iLongMark != kMarkUsed) {
      pCur->iShortMark = kMarkUsed;
      pCur->bIsRef = 1;
    }
  }
  if (bMmco5 != 0) {
    // The picture counts as frame_num 0 and POC 0 from here on.
    pCur->iPoc = 0;
    pCur->iFrameNum = 0;
    pCur->iFrameNumWrap = 0;
    pCur->iPicNum = 0;
    c->iPrevPocMsb = 0;
    c->iPrevPocLsb = 0;
    c->iPrevFrameNumOffset = 0;
    c->iPrevFrameNum = 0;
    c->iPrevRefFrameNum = 0;
    c->bFlush = 1;
    c->bFlushByIdr = 0;
  } else {
    if (c->iCurNalRefIdc != 0) {
      c->iPrevPocMsb = c->iCurPocMsb;
      c->iPrevPocLsb = c->iCurPocLsb;
    }
    c->iPrevFrameNumOffset = c->iCurFrameNumOffset;
    c->iPrevFrameNum = pCur->iFrameNum;
  }
  c->iPrevPoc = pCur->iPoc;
  return uiRc;
}

// Picture order count of the slice's picture, by the decoding process for its POC type.
void ComputePoc(tag_DECODER_OBJECT *pObj, const tagSPS &sps, const tagPPS &pps, bool bIdr,
                int32_t iNalRefIdc, int32_t *piPoc, int32_t *piMsb, int32_t *piOffset) {
  const tagCOMMON_OBJ *c = &pObj->stCommon;
  const tagSLICE_HEADER &sh = pObj->stSlice;
  *piMsb = 0;
  *piOffset = 0;
  if (sps.iPocType == 0) {
    const int64_t llMaxLsb = int64_t{1} << sps.iLog2MaxPocLsb;
    const int64_t llPrevMsb = bIdr ? 0 : c->iPrevPocMsb;
    const int64_t llPrevLsb = bIdr ? 0 : c->iPrevPocLsb;
    const int64_t llLsb = sh.iPocLsb;
    int64_t llMsb = llPrevMsb;
    if (llLsb < llPrevLsb && llPrevLsb - llLsb >= llMaxLsb / 2) {
      llMsb = llPrevMsb + llMaxLsb;
    } else if (llLsb > llPrevLsb && llLsb - llPrevLsb > llMaxLsb / 2) {
      llMsb = llPrevMsb - llMaxLsb;
    }
    const int64_t llTop = llMsb + llLsb;
    const int64_t llBottom = llTop + (pps.bBottomFieldPicOrder != 0 ? sh.iDeltaPocBottom : 0);
    *piMsb = Sat32(llMsb);
    *piPoc = Sat32(llTop < llBottom ? llTop : llBottom);
    return;
  }
  const int64_t llMaxFrameNum = int64_t{1} << sps.iLog2MaxFrameNum;
  int64_t llOffset = 0;
  if (!bIdr) {
    llOffset = c->iPrevFrameNumOffset;
    if (c->iPrevFrameNum > sh.iFrameNum) llOffset += llMaxFrameNum;
  }
  *piOffset = Sat32(llOffset);
  if (sps.iPocType == 2) {
    int64_t llPoc = 0;
    if (!bIdr) llPoc = 2 * (llOffset + sh.iFrameNum) - (iNalRefIdc == 0 ? 1 : 0);
    *piPoc = Sat32(llPoc);
    return;
  }
  const int32_t iCycle = sps.iNumRefFramesInPocCycle;
  int64_t llAbs = iCycle != 0 ? llOffset + sh.iFrameNum : 0;
  if (iNalRefIdc == 0 && llAbs > 0) --llAbs;
  int64_t llExpected = 0;
  if (llAbs > 0) {
    int64_t llDeltaCycle = 0;
    for (int32_t i = 0; i < iCycle; ++i)
      llDeltaCycle += sps.aiOffsetForRefFrame[i];
    const int64_t llCycles = (llAbs - 1) / iCycle;
    const int64_t llInCycle = (llAbs - 1) % iCycle;
    llExpected = llCycles * llDeltaCycle;
    for (int64_t i = 0; i <= llInCycle; ++i)
      llExpected += sps.aiOffsetForRefFrame[i];
  }
  if (iNalRefIdc == 0) llExpected += sps.iOffsetForNonRefPic;
  const int64_t llTop = llExpected + sh.aiDeltaPoc[0];
  const int64_t llBottom = llTop + sps.iOffsetForTopToBottomField + sh.aiDeltaPoc[1];
  *piPoc = Sat32(llTop < llBottom ? llTop : llBottom);
}

uint32_t ParseRefPicListReordering(tag_DECODER_OBJECT *pObj) {
  tagBIT_STREAM *pBs = &pObj->stBs;
  tagSLICE_HEADER &sh = pObj->stSlice;
  sh.bReorderFlag = static_cast<int32_t>(bs_read_1_bits(pBs));
  if (sh.bReorderFlag == 0) return 0;
  const int32_t iMaxCommands = sh.iNumRefIdxL0ActiveMinus1 + 2;  // the end command included
  for (int32_t iRead = 0; iRead < iMaxCommands; ++iRead) {
    const uint32_t uiIdc = ue_v(pBs);
    if (pBs->bError != 0 || uiIdc > 3 || (uiIdc == 3 && iRead == 0)) break;
    if (uiIdc == 3) return 0;
    const uint32_t uiValue = ue_v(pBs);
    if (uiIdc < 2 && uiValue >= static_cast<uint32_t>(pObj->stCommon.iMaxFrameNum)) break;
    if (uiValue > INT32_MAX) break;
    sh.aiReorderIdc[sh.iReorderCount] = static_cast<int32_t>(uiIdc);
    sh.aiReorderValue[sh.iReorderCount] = static_cast<int32_t>(uiValue);
    ++sh.iReorderCount;
  }
  SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : ref_pic_list_reordering failed!\n");
}

uint32_t ParseDecRefPicMarking(tag_DECODER_OBJECT *pObj, bool bIdr) {
  tagBIT_STREAM *pBs = &pObj->stBs;
  tagSLICE_HEADER &sh = pObj->stSlice;
  if (bIdr) {
    sh.bNoOutputOfPriorPics = static_cast<int32_t>(bs_read_1_bits(pBs));
    sh.bLongTermReference = static_cast<int32_t>(bs_read_1_bits(pBs));
    return 0;
  }
  sh.bAdaptiveMarking = static_cast<int32_t>(bs_read_1_bits(pBs));
  if (sh.bAdaptiveMarking == 0) return 0;
  for (int32_t iRead = 0; iRead < kDrefMaxMmco - 1; ++iRead) {
    const uint32_t uiOp = ue_v(pBs);
    if (pBs->bError != 0 || uiOp > 6) break;
    if (uiOp == 0) return 0;
    uint32_t uiV1 = 0;
    uint32_t uiV2 = 0;
    if (uiOp == 1 || uiOp == 3 || uiOp == 2 || uiOp == 4) uiV1 = ue_v(pBs);
    if (uiOp == 3 || uiOp == 6) uiV2 = ue_v(pBs);
    if (uiV1 > INT32_MAX || uiV2 > INT32_MAX) break;
    sh.aiMmco[sh.iMmcoCount] = static_cast<int32_t>(uiOp);
    sh.aiMmcoValue1[sh.iMmcoCount] = static_cast<int32_t>(uiV1);
    sh.aiMmcoValue2[sh.iMmcoCount] = static_cast<int32_t>(uiV2);
    ++sh.iMmcoCount;
  }
  SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : dec_ref_pic_marking failed!\n");
}

// Parses the slice header into pObj->stSlice; *piSpsId gets the sequence parameter set in use.
uint32_t decode_slice_header(tag_DECODER_OBJECT *pObj, bool bIdr, int32_t iNalRefIdc,
                             int32_t *piSpsId) {
  tagBIT_STREAM *pBs = &pObj->stBs;
  tagCOMMON_OBJ *c = &pObj->stCommon;
  tagSLICE_HEADER &sh = pObj->stSlice;
  sh = tagSLICE_HEADER{};
  const uint32_t uiFirstMb = ue_v(pBs);
  uint32_t uiType = ue_v(pBs);
  if (uiType > 4) uiType -= 5;
  if (pBs->bError != 0 || (uiType != kSliceP && uiType != kSliceI))
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
               "decode_slice_header : slice_type is not i or p slice!\n");
  sh.iSliceType = static_cast<int32_t>(uiType);
  const uint32_t uiPpsId = ue_v(pBs);
  if (pBs->bError != 0 || uiPpsId >= kDrefMaxParamSets || pObj->astPps[uiPpsId].bValid == 0)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : pps_id exceeds 15!\n");
  sh.iPpsId = static_cast<int32_t>(uiPpsId);
  const tagPPS &pps = pObj->astPps[uiPpsId];
  const tagSPS &sps = pObj->astSps[pps.iSpsId];
  if (sps.bValid == 0)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : sps of the pps is missing!\n");
  if (pObj->iSlicesSinceSps > 0 && pps.iSpsId != pObj->iPrevSliceSpsId)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : more than 1 sps in one frame!\n");
  *piSpsId = pps.iSpsId;
  c->iMaxFrameNum = 1 << sps.iLog2MaxFrameNum;
  sh.iFrameNum = static_cast<int32_t>(bs_read_n_bits(pBs, sps.iLog2MaxFrameNum));
  pObj->iLastFrameNum = sh.iFrameNum;
  if (c->bSeenPicture == 0 && sh.iFrameNum != 0) {
    c->iPrevRefFrameNum = sh.iFrameNum - 1;
    c->iPrevFrameNum = sh.iFrameNum - 1;
  }
  if (bIdr) {
    if (sh.iFrameNum != 0)
      SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                 "decode_slice_header : frame_num must be 0 when idr slice!\n");
    sh.iIdrPicId = static_cast<int32_t>(ue_v(pBs) & 0xFFFFu);
  }
  if (sps.iPocType == 0) {
    c->iMaxPocLsb = 1 << sps.iLog2MaxPocLsb;
    sh.iPocLsb = static_cast<int32_t>(bs_read_n_bits(pBs, sps.iLog2MaxPocLsb));
    if (pps.bBottomFieldPicOrder != 0) sh.iDeltaPocBottom = se_v32bit(pBs);
  } else if (sps.iPocType == 1 && sps.bDeltaPicOrderAlwaysZero == 0) {
    sh.aiDeltaPoc[0] = se_v32bit(pBs);
    if (sh.aiDeltaPoc[0] < 0)
      SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                 "decode_slice_header : delta_pic_order_cnt is minus when pic_order_cnt_type "
                 "equal to 1!\n");
    if (pps.bBottomFieldPicOrder != 0) sh.aiDeltaPoc[1] = se_v32bit(pBs);
  }
  if (pps.bRedundantPicCntPresent != 0 && ue_v(pBs) != 0)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
               "decode_slice_header : don't support redundant slice!\n");
  uint64_t ullL0 = static_cast<uint64_t>(pps.iNumRefIdxL0DefaultMinus1);
  const uint64_t ullL1 = static_cast<uint64_t>(pps.iNumRefIdxL1DefaultMinus1);
  const uint64_t ullRefFrames = static_cast<uint64_t>(sps.iNumRefFrames);
  if (sh.iSliceType == kSliceP) {
    if (bs_read_1_bits(pBs) != 0) {
      ullL0 = ue_v(pBs);
      if (ullL0 + 1 > ullRefFrames)
        SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                   "decode_slice_header : num_ref_idx_l0_active_minus1 exceeds num_ref_frames - "
                   "1!\n");
    } else {
      if (ullL0 > 15)
        SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                   "decode_slice_header : num_ref_idx_l0_active_minus1 exceeds 15!\n");
      if (ullL0 + 1 > ullRefFrames)
        SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                   "decode_slice_header : num_ref_idx_l0_active_minus1 exceeds num_ref_frames - "
                   "1!\n");
    }
  }
  if (ullL0 > 15 || ullL1 > 15)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
               "decode_slice_header : num_ref_idx_l0/l1_active_minus1 exceeds 15!\n");
  sh.iNumRefIdxL0ActiveMinus1 = static_cast<int32_t>(ullL0);
  sh.iNumRefIdxL1ActiveMinus1 = static_cast<int32_t>(ullL1);
  if (sh.iSliceType == kSliceP) {
    const uint32_t uiRc = ParseRefPicListReordering(pObj);
    if (uiRc != 0) return uiRc;
  }
  if (iNalRefIdc != 0) {
    const uint32_t uiRc = ParseDecRefPicMarking(pObj, bIdr);
    if (uiRc != 0) return uiRc;
  }
  if (pps.bCabac != 0 && sh.iSliceType == kSliceP && ue_v(pBs) > 2)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : cabac_init_idc exceeds 2!\n");
  const int64_t llQp = 26 + int64_t{pps.iPicInitQpMinus26} + se_v(pBs);
  pObj->iLastQp = static_cast<int32_t>(llQp < 0 ? 0 : (llQp > 51 ? 51 : llQp));
  sh.iSliceQp = pObj->iLastQp;
  if (llQp < 0 || llQp > 51)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
               "decode_slice_header : slice_qp is exceeds range [0,51]!\n");
  if (pps.bDeblockingControl != 0) {
    const uint32_t uiIdc = ue_v(pBs);
    if (uiIdc > 2)
      SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                 "decode_slice_header : disable_deblocking_filter_idc exceeds 2 !\n");
    if (uiIdc != 1) {
      const int32_t iAlpha = se_v(pBs);
      if (iAlpha < -6 || iAlpha > 6)
        SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                   "decode_slice_header : slice_alpha_c0_offset_div2 exceeds range [-6,6]!\n");
      const int32_t iBeta = se_v(pBs);
      if (iBeta < -6 || iBeta > 6)
        SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                   "decode_slice_header : slice_beta_offset_div_2 exceeds range [-6,6]!\n");
    }
  }
  if (pBs->bError != 0)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : bit stream exhausted!\n");
  if (static_cast<uint64_t>(uiFirstMb) >= static_cast<uint64_t>(sps.iWidthMbs) * sps.iHeightMbs)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
               "decode_slice_header : first_mb_in_slice exceeds pic_mb_count!\n");
  sh.iFirstMb = static_cast<int32_t>(uiFirstMb);
  return 0;
}

// True when the slice depends on a reference picture that never passed through the parser.
bool SliceLost(tag_DECODER_OBJECT *pObj, bool bIdr, int32_t iNalRefIdc, int32_t iPoc) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  const tagSLICE_HEADER &sh = pObj->stSlice;
  if (bIdr) return false;
  const int32_t iFn = sh.iFrameNum;
  const int32_t iPrevRef = c->iPrevRefFrameNum;
  if (iNalRefIdc == 0 && c->iNonRefMode == kNonRefUnknown) {
    const int64_t llStep = int64_t{iPoc} - c->iPrevPoc;
    const bool bPocStep = llStep == 1 || llStep == 2;
    if (bPocStep && iFn == iPrevRef) {
      c->iNonRefMode = kNonRefKeep;
    } else if (bPocStep && iFn == iPrevRef + 1) {
      c->iNonRefMode = kNonRefAdvance;
    }
  }
  const bool bInOrder = iFn == iPrevRef || iFn == (iPrevRef + 1) % c->iMaxFrameNum;
  if (!bInOrder) {
    // A slice that starts its list from a long-term reference recovers from the loss.
    return !(sh.bReorderFlag != 0 && sh.iReorderCount > 0 && sh.aiReorderIdc[0] == 2);
  }
  return c->iNonRefMode == kNonRefKeep && iNalRefIdc == 0 && iFn != iPrevRef;
}

// Rebuilds the picture buffer when the sequence's size or reference count changed.
uint32_t ConfigureSequence(tag_DECODER_OBJECT *pObj, const tagSPS &sps, bool *pbRebuilt) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  tagDBP_BUFFER *pDpb = c->pstDpb;
  const int32_t iMbs = sps.iWidthMbs * sps.iHeightMbs;
  const int32_t iWanted = sps.iNumRefFrames + 1;
  *pbRebuilt = false;
  if (iMbs == pObj->iSeqMbs && sps.iNumRefFrames == pObj->iSeqNumRefFrames &&
      pDpb->pstRecords != nullptr && pDpb->iCount >= iWanted)
    return 0;
  mm_free(&pObj->stMM, pDpb->pstRecords);
  pDpb->pstRecords = nullptr;
  pDpb->iCount = 0;
  c->pstCurPic = nullptr;
  c->stPending.bPending = 0;
  pObj->iRefListLen = 0;
  pObj->iSeqMbs = 0;  // until the new buffer stands, the next slice builds it again
  pObj->stMM.iValid = 1;
  const uint32_t uiBytes = static_cast<uint32_t>(sizeof(tag_PICTRUE_DATA)) * iWanted;
  auto *pRec = static_cast<tag_PICTRUE_DATA *>(mm_malloc(&pObj->stMM, uiBytes, 16));
  if (pRec == nullptr)
    SLICE_FAIL(pObj, IQV264DREF_ERR_MALLOC, "decode_slice_header : configure_sequence failed!\n");
  for (int32_t i = 0; i < iWanted; ++i)
    pRec[i].iState = kStateFree;
  pDpb->pstRecords = pRec;
  pDpb->iCount = iWanted;
  pObj->iSeqMbs = iMbs;
  pObj->iSeqNumRefFrames = sps.iNumRefFrames;
  pObj->iSeqWidth = 16 * sps.iWidthMbs;
  pObj->iSeqHeight = 16 * sps.iHeightMbs;
  pObj->iDpbSize = iWanted;
  c->bFlush = 0;
  *pbRebuilt = true;
  return 0;
}

tag_PICTRUE_DATA *FirstFree(tag_DECODER_OBJECT *pObj) {
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    if (IsFree(pRec[i])) return &pRec[i];
  }
  return nullptr;
}

bool DeliverWaitingNonReference(tag_DECODER_OBJECT *pObj) {
  tag_PICTRUE_DATA *pRec = Records(pObj);
  tag_PICTRUE_DATA *pBest = nullptr;
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    tag_PICTRUE_DATA &p = pRec[i];
    if (IsRef(p) || (p.iState & kStateDelivered) != 0) continue;
    if (pBest == nullptr || p.iPoc < pBest->iPoc) pBest = &p;
  }
  if (pBest == nullptr) return false;
  pBest->iState = kStateFree;
  pBest->bIsRef = 0;
  return true;
}

uint32_t SetUpPicture(tag_DECODER_OBJECT *pObj, bool bIdr, int32_t iNalRefIdc, int32_t iPoc,
                      int32_t iMsb, int32_t iOffset) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  const tagSLICE_HEADER &sh = pObj->stSlice;
  tag_PICTRUE_DATA *pRec = Records(pObj);
  if (bIdr) {
    for (int32_t i = 0; i < RecordCount(pObj); ++i)
      MakeFree(&pRec[i]);
  }
  tag_PICTRUE_DATA *pPic = FirstFree(pObj);
  // Pictures that a failed slice left waiting hold records that no reference needs: they are
  // delivered, smallest POC first, until one record is free.
  while (pPic == nullptr && DeliverWaitingNonReference(pObj))
    pPic = FirstFree(pObj);
  if (pPic == nullptr)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : no free picture buffer!\n");
  *pPic = tag_PICTRUE_DATA{};
  pPic->iPoc = iPoc;
  pPic->iFrameNum = sh.iFrameNum;
  pPic->iFrameNumWrap = sh.iFrameNum;
  pPic->iPicNum = sh.iFrameNum;
  pPic->bIsRef = iNalRefIdc != 0 ? 1 : 0;
  pPic->iState = iNalRefIdc != 0 ? 0 : kStateNotNeeded;
  pPic->iWidth = pObj->iSeqWidth;
  pPic->iHeight = pObj->iSeqHeight;
  c->pstCurPic = pPic;
  c->bCurComplete = 0;
  c->iCurPocMsb = iMsb;
  c->iCurPocLsb = sh.iPocLsb;
  c->iCurFrameNumOffset = iOffset;
  c->iCurNalRefIdc = iNalRefIdc;
  c->bCurIdr = bIdr ? 1 : 0;
  c->bSeenPicture = 1;
  c->stPending.bPending = 0;
  if (iNalRefIdc == 0) return 0;
  c->iPrevRefFrameNum = sh.iFrameNum;
  if (bIdr) {
    if (sh.bLongTermReference != 0) {
      MakeLong(pPic, 0);
      c->iMaxLongTermFrameIdx = 0;
    } else {
      pPic->iShortMark = kMarkUsed;
      c->iMaxLongTermFrameIdx = -1;
    }
    c->bFlush = 1;
    c->bFlushByIdr = 1;
    return 0;
  }
  tagPENDING_MARK &m = c->stPending;
  m.bPending = 1;
  m.bAdaptive = sh.bAdaptiveMarking;
  m.iMmcoCount = sh.iMmcoCount;
  for (int32_t i = 0; i < sh.iMmcoCount; ++i) {
    m.aiMmco[i] = sh.aiMmco[i];
    m.aiMmcoValue1[i] = sh.aiMmcoValue1[i];
    m.aiMmcoValue2[i] = sh.aiMmcoValue2[i];
  }
  return 0;
}

// Reference list 0 of a P slice: initialised and reordered by the standard's processes.
uint32_t BuildRefList(tag_DECODER_OBJECT *pObj) {
  const tagSLICE_HEADER &sh = pObj->stSlice;
  tagCOMMON_OBJ *c = &pObj->stCommon;
  const tag_PICTRUE_DATA *pCur = c->pstCurPic;
  UpdatePicNums(pObj, sh.iFrameNum);
  pObj->iRefListLen = 0;
  if (sh.iSliceType != kSliceP) return 0;
  tag_PICTRUE_DATA *apShort[kDrefMaxDpb];
  tag_PICTRUE_DATA *apLong[kDrefMaxDpb];
  int32_t iShort = 0;
  int32_t iLong = 0;
  tag_PICTRUE_DATA *pRec = Records(pObj);
  for (int32_t i = 0; i < RecordCount(pObj) && i < kDrefMaxDpb; ++i) {
    if (&pRec[i] == pCur) continue;
    if (pRec[i].iShortMark == kMarkUsed) apShort[iShort++] = &pRec[i];
    if (pRec[i].iLongMark == kMarkUsed) apLong[iLong++] = &pRec[i];
  }
  // Insertion sorts: short-term by descending PicNum, long-term by ascending LongTermPicNum.
  for (int32_t i = 1; i < iShort; ++i) {
    for (int32_t j = i; j > 0 && apShort[j - 1]->iPicNum < apShort[j]->iPicNum; --j) {
      tag_PICTRUE_DATA *p = apShort[j];
      apShort[j] = apShort[j - 1];
      apShort[j - 1] = p;
    }
  }
  for (int32_t i = 1; i < iLong; ++i) {
    for (int32_t j = i; j > 0 && apLong[j - 1]->iLongTermPicNum > apLong[j]->iLongTermPicNum; --j) {
      tag_PICTRUE_DATA *p = apLong[j];
      apLong[j] = apLong[j - 1];
      apLong[j - 1] = p;
    }
  }
  const int32_t iActive = sh.iNumRefIdxL0ActiveMinus1 + 1;
  tag_PICTRUE_DATA **ppList = pObj->apstRefList;
  for (int32_t i = 0; i < kDrefMaxListLen; ++i)
    ppList[i] = nullptr;
  int32_t iLen = 0;
  for (int32_t i = 0; i < iShort && iLen < iActive; ++i)
    ppList[iLen++] = apShort[i];
  for (int32_t i = 0; i < iLong && iLen < iActive; ++i)
    ppList[iLen++] = apLong[i];
  if (iLen == 0)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "decode_slice_header : ref list is empty!\n");

  const int32_t iMaxFrameNum = c->iMaxFrameNum;
  const int32_t iCurPicNum = sh.iFrameNum;
  int32_t iPred = iCurPicNum;
  int32_t iRefIdx = 0;
  for (int32_t k = 0; k < sh.iReorderCount && iRefIdx < iActive; ++k) {
    const int32_t iIdc = sh.aiReorderIdc[k];
    tag_PICTRUE_DATA *pPic = nullptr;
    if (iIdc < 2) {
      const int32_t iDiff = sh.aiReorderValue[k] + 1;
      int32_t iNoWrap = iIdc == 0 ? iPred - iDiff : iPred + iDiff;
      if (iIdc == 0 && iNoWrap < 0) iNoWrap += iMaxFrameNum;
      if (iIdc == 1 && iNoWrap >= iMaxFrameNum) iNoWrap -= iMaxFrameNum;
      iPred = iNoWrap;
      const int32_t iPicNum = iNoWrap > iCurPicNum ? iNoWrap - iMaxFrameNum : iNoWrap;
      pPic = FindShort(pObj, iPicNum, pCur);
    } else {
      pPic = FindLong(pObj, sh.aiReorderValue[k], pCur);
    }
    if (pPic == nullptr)
      SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE,
                 "decode_slice_header : reordering names no reference picture!\n");
    for (int32_t i = iActive; i > iRefIdx; --i)
      ppList[i] = ppList[i - 1];
    ppList[iRefIdx++] = pPic;
    int32_t iOut = iRefIdx;
    for (int32_t i = iRefIdx; i <= iActive; ++i) {
      if (ppList[i] != pPic) ppList[iOut++] = ppList[i];
    }
    for (int32_t i = iOut; i <= iActive; ++i)
      ppList[i] = nullptr;
  }
  ppList[iActive] = nullptr;
  iLen = 0;
  while (iLen < iActive && ppList[iLen] != nullptr)
    ++iLen;
  pObj->iRefListLen = iLen;
  return 0;
}

}  // namespace

uint32_t decode_slice_nal(tag_DECODER_OBJECT *pObj, int32_t *pbProcessed) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  *pbProcessed = 0;
  if (c->bFlush != 0) return kDrefSliceSkipped;
  if (c->iForbiddenBit != 0)
    SLICE_FAIL(pObj, IQV264DREF_ERR_NAL, "decode_slice_nal : forbidden_bit is not 0!\n");
  const bool bIdr = c->iNalType == kNalIdr;
  const int32_t iNalRefIdc = c->iNalRefIdc;
  if (bIdr) {
    c->iPrevFrameNum = 0;
    c->iPrevRefFrameNum = 0;
    c->iNonRefMode = kNonRefUnknown;
  }
  int32_t iSpsId = 0;
  uint32_t uiRc = decode_slice_header(pObj, bIdr, iNalRefIdc, &iSpsId);
  if (uiRc != 0) return uiRc;
  const tagSLICE_HEADER &sh = pObj->stSlice;
  const tagPPS &pps = pObj->astPps[sh.iPpsId];
  const tagSPS &sps = pObj->astSps[iSpsId];

  // A slice starts a picture when it says so, or when it cannot belong to the current one.
  const tag_PICTRUE_DATA *pCur = c->pstCurPic;
  bool bNewPic = sh.iFirstMb == 0 || pCur == nullptr || c->bCurComplete != 0 ||
                 pCur->iFrameNum != sh.iFrameNum || c->bCurIdr != (bIdr ? 1 : 0);
  if (bNewPic) {
    uiRc = CompletePicture(pObj);
    if (uiRc != 0) return uiRc;
  }
  int32_t iPoc = 0;
  int32_t iMsb = 0;
  int32_t iOffset = 0;
  ComputePoc(pObj, sps, pps, bIdr, iNalRefIdc, &iPoc, &iMsb, &iOffset);
  pObj->iLastPoc = iPoc;
  if (SliceLost(pObj, bIdr, iNalRefIdc, iPoc)) return IQV264DREF_ERR_LOST_SLICE;

  bool bRebuilt = false;
  uiRc = ConfigureSequence(pObj, sps, &bRebuilt);
  if (uiRc != 0) return uiRc;
  if (bRebuilt || bNewPic) {
    uiRc = SetUpPicture(pObj, bIdr, iNalRefIdc, iPoc, iMsb, iOffset);
    if (uiRc != 0) return uiRc;
  }
  uiRc = BuildRefList(pObj);
  if (uiRc != 0) return uiRc;
  pObj->iPrevSliceSpsId = iSpsId;
  ++pObj->iSlicesSinceSps;
  *pbProcessed = 1;
  return 0;
}

uint32_t get_decode_output(tag_DECODER_OBJECT *pObj) {
  tagCOMMON_OBJ *c = &pObj->stCommon;
  tag_PICTRUE_DATA *pCur = c->pstCurPic;
  if (RecordCount(pObj) == 0 || pCur == nullptr)
    SLICE_FAIL(pObj, IQV264DREF_ERR_SLICE, "get_decode_output : no picture to output!\n");
  tag_PICTRUE_DATA *pRec = Records(pObj);
  tag_PICTRUE_DATA *pBest = nullptr;
  int32_t iWaiting = 0;
  const bool bFlush = c->bFlush != 0;
  for (int32_t i = 0; i < RecordCount(pObj); ++i) {
    tag_PICTRUE_DATA &p = pRec[i];
    if (IsFree(p) || (p.iState & kStateDelivered) != 0) continue;
    if (bFlush && &p == pCur) continue;
    ++iWaiting;
    if (pBest == nullptr || p.iPoc < pBest->iPoc) pBest = &p;
  }
  if (bFlush) {
    const bool bIdrFlush = c->bFlushByIdr != 0;
    if (iWaiting == 0 || (iWaiting == 1 && !bIdrFlush)) {
      c->bFlush = 0;
      c->bFlushByIdr = 0;
    }
    if (iWaiting == 0) pBest = pCur;
  } else if (pBest == nullptr) {
    pBest = pCur;  // everything was delivered: the current picture again
  }
  pBest->iState |= kStateDelivered;
  return 0;
}
