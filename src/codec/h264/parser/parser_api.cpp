// The reference-stream parser's entry points: creation, one NAL unit per decode call, deletion.
#include "codec/h264/parser/iqv264dref_api.h"

#include "codec/h264/parser/parser_internal.h"
#include "platform/plax.h"

namespace {

constexpr int32_t kMinStreamSize = 6;
constexpr uint32_t kObjectAlign = 16;

// A three-byte start code at p[i]; the caller keeps i + 2 inside the buffer.
bool StartCodeAt(const uint8_t *p, int32_t i) {
  return p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1;
}

int32_t StripTrailingZeros(const uint8_t *p, int32_t iLen) {
  while (iLen > 0 && p[iLen - 1] == 0)
    --iLen;
  return iLen;
}

// Finds the NAL unit in the given bytes: its first byte and length (0 for an empty unit).
bool LocateNal(uint8_t *pucData, int32_t iSize, bool bSingle, uint8_t **ppucNal, int32_t *piLen) {
  if (bSingle) {
    if (StartCodeAt(pucData, 0)) {
      *ppucNal = pucData + 3;
      *piLen = iSize - 3;
      return true;
    }
    if (pucData[0] == 0 && StartCodeAt(pucData, 1)) {
      *ppucNal = pucData + 4;
      *piLen = StripTrailingZeros(pucData + 4, iSize - 4);
      return true;
    }
    return false;
  }
  int32_t iFirst = -1;
  for (int32_t i = 0; i + 2 < iSize; ++i) {
    if (StartCodeAt(pucData, i)) {
      iFirst = i;
      break;
    }
  }
  if (iFirst < 0) return false;
  const bool bFourBytes = iFirst > 0 && pucData[iFirst - 1] == 0;
  const int32_t iStart = iFirst + 3;
  int32_t iNext = -1;
  for (int32_t i = iStart; i + 2 < iSize; ++i) {
    if (StartCodeAt(pucData, i)) {
      iNext = i;
      break;
    }
  }
  if (iNext < 0) return false;
  *ppucNal = pucData + iStart;
  *piLen = bFourBytes ? StripTrailingZeros(pucData + iStart, iNext - iStart) : iNext - iStart;
  return true;
}

tag_DECODER_OBJECT *ObjectOf(IQV264DREF_HANDLE h) {
  return static_cast<tag_DECODER_OBJECT *>(h);
}

uint32_t CopyStored(tag_DECODER_OBJECT *pObj, tagIQV264DRef_OUTARGS *pOut) {
  pObj->aiStoredOut[IQV264DREF_OUT_IDR] = 3;
  return static_cast<uint32_t>(
      memcpy_s(pOut->aiValue, sizeof(pOut->aiValue), pObj->aiStoredOut, sizeof(pObj->aiStoredOut)));
}

uint32_t DecodeSps(tag_DECODER_OBJECT *pObj, tagIQV264DRef_OUTARGS *pOut) {
  int32_t iId = 0;
  const uint32_t uiRc = decode_sps_nal(pObj, &iId);
  if (uiRc != 0) return uiRc;
  const tagSPS &sps = pObj->astSps[iId];
  pObj->bSpsParsed = 1;
  pObj->aiStoredOut[IQV264DREF_OUT_WIDTH] =
      16 * sps.iWidthMbs - 2 * (sps.aiCrop[0] + sps.aiCrop[1]);
  pObj->aiStoredOut[IQV264DREF_OUT_HEIGHT] =
      16 * sps.iHeightMbs - 2 * (sps.aiCrop[2] + sps.aiCrop[3]);
  return CopyStored(pObj, pOut);
}

uint32_t DecodePps(tag_DECODER_OBJECT *pObj, tagIQV264DRef_OUTARGS *pOut) {
  const uint32_t uiRc = decode_pps_nal(pObj);
  if (uiRc != 0) return uiRc;
  pObj->bPpsParsed = 1;
  return CopyStored(pObj, pOut);
}

uint32_t DecodeSlice(tag_DECODER_OBJECT *pObj, tagIQV264DRef_OUTARGS *pOut, int32_t iType) {
  if (pObj->bSpsParsed == 0) return IQV264DREF_ERR_NO_SPS;
  if (pObj->bPpsParsed == 0) return IQV264DREF_ERR_NO_PPS;
  int32_t bProcessed = 0;
  uint32_t uiRc = decode_slice_nal(pObj, &bProcessed);
  int32_t *piOut = pOut->aiValue;
  piOut[IQV264DREF_OUT_POC] = pObj->iLastPoc;
  piOut[IQV264DREF_OUT_IDR] = iType == kNalIdr ? 3 : 0;
  piOut[IQV264DREF_OUT_QP] = pObj->iLastQp;
  piOut[IQV264DREF_OUT_FRAME_NUM] = pObj->iLastFrameNum;
  if (uiRc != 0 && uiRc != kDrefSliceSkipped) return uiRc;
  uiRc = get_decode_output(pObj);
  if (uiRc != 0) return uiRc;
  piOut[IQV264DREF_OUT_REF_COUNT] = pObj->iRefListLen;
  memset_s(piOut + IQV264DREF_OUT_REF_POC, sizeof(int32_t) * IQV264DREF_OUT_REF_POCS, 0,
           sizeof(int32_t) * IQV264DREF_OUT_REF_POCS);
  for (int32_t i = 0; i < pObj->iRefListLen && i < IQV264DREF_OUT_REF_POCS; ++i)
    piOut[IQV264DREF_OUT_REF_POC + i] = pObj->apstRefList[i]->iPoc;
  if (bProcessed == 0) return 0;
  // The picture must have the cropped size of the last sequence parameter set parsed.
  const tagSPS &sps = pObj->astSps[pObj->astPps[pObj->stSlice.iPpsId].iSpsId];
  const tag_PICTRUE_DATA *pPic = pObj->stCommon.pstCurPic;
  const int32_t iW = pPic->iWidth - 2 * (sps.aiCrop[0] + sps.aiCrop[1]);
  const int32_t iH = pPic->iHeight - 2 * (sps.aiCrop[2] + sps.aiCrop[3]);
  if (iW != pObj->aiStoredOut[IQV264DREF_OUT_WIDTH] ||
      iH != pObj->aiStoredOut[IQV264DREF_OUT_HEIGHT]) {
    DREF_LOG(pObj, "IQV264DRef_Decode : picture size %dx%d differs from the sps %dx%d!\n", iW, iH,
             pObj->aiStoredOut[IQV264DREF_OUT_WIDTH], pObj->aiStoredOut[IQV264DREF_OUT_HEIGHT]);
    return IQV264DREF_ERR_NAL;
  }
  return 0;
}

}  // namespace

extern "C" uint32_t IQV264DRef_Create(IQV264DREF_HANDLE *phDecoder,
                                      const tagIQV264DRef_INIT_PARAM *pstInit) {
  if (phDecoder == nullptr) return IQV264DREF_ERR_NULL_HANDLE;
  if (pstInit == nullptr) return IQV264DREF_ERR_NULL_ARGS;
  const uint64_t ullUser = pstInit->ullUserData;
  const IQV264DREF_LOG_FXN LogFxn = pstInit->LogFxn;
  if (pstInit->MallocFxn == nullptr) {
    if (LogFxn != nullptr)
      LogFxn(ullUser, 0, "IQV264DRef_Create : pstInitParam->MallocFxn is NULL !\n");
    return IQV264DREF_ERR_MALLOC_FXN;
  }
  if (pstInit->FreeFxn == nullptr) {
    if (LogFxn != nullptr)
      LogFxn(ullUser, 0, "IQV264DRef_Create : pstInitParam->FreeFxn is NULL !\n");
    return IQV264DREF_ERR_FREE_FXN;
  }
  auto *pObj = static_cast<tag_DECODER_OBJECT *>(
      QV264D_align_malloc(pstInit->MallocFxn, ullUser,
                          static_cast<uint32_t>(sizeof(tag_DECODER_OBJECT)), kObjectAlign));
  if (pObj == nullptr) {
    if (LogFxn != nullptr) LogFxn(ullUser, 0, "IQV264DRef_Create : p_dec_obj malloc failed!\n");
    return IQV264DREF_ERR_MALLOC;
  }
  init_mm(&pObj->stMM, ullUser, pstInit->MallocFxn, pstInit->FreeFxn);
  pObj->ullUserData = ullUser;
  pObj->LogFxn = LogFxn;
  auto *pDpb = static_cast<tagDBP_BUFFER *>(
      mm_malloc(&pObj->stMM, static_cast<uint32_t>(sizeof(tagDBP_BUFFER)), 16));
  if (pDpb == nullptr) {
    DREF_LOG(pObj, "IQV264DRef_Create : p_dpb malloc failed!\n");
    mm_destroy(&pObj->stMM);
    QV264D_align_free(pstInit->FreeFxn, ullUser, pObj);
    if (LogFxn != nullptr) LogFxn(ullUser, 0, "IQV264DRef_Create : Failed...\n");
    return IQV264DREF_ERR_MALLOC;
  }
  pObj->stCommon.pstDpb = pDpb;
  pObj->stCommon.iMaxLongTermFrameIdx = -1;
  pObj->stCommon.iMaxFrameNum = 16;
  pObj->uiState = IQV264DREF_STATE_CREATED;
  *phDecoder = pObj;
  DREF_LOG(pObj, "IQV264DRef_Create : p_dec_obj = %p.\n", static_cast<void *>(pObj));
  return 0;
}

extern "C" uint32_t IQV264DRef_Decode(IQV264DREF_HANDLE hDecoder,
                                      const tagIQV264DRef_INARGS *pstInArgs,
                                      tagIQV264DRef_OUTARGS *pstOutArgs) {
  if (hDecoder == nullptr) return IQV264DREF_ERR_NULL_HANDLE;
  tag_DECODER_OBJECT *pObj = ObjectOf(hDecoder);
  if (pObj->uiState != IQV264DREF_STATE_CREATED) return IQV264DREF_ERR_STATE;
  if (pstInArgs == nullptr) {
    DREF_LOG(pObj, "IQV264DRef_Decode : pstInArgs is NULL !\n");
    return IQV264DREF_ERR_NULL_ARGS;
  }
  if (pstOutArgs == nullptr) {
    DREF_LOG(pObj, "IQV264DRef_Decode : pstOutArgs is NULL !\n");
    return IQV264DREF_ERR_NULL_ARGS;
  }
  if (pstInArgs->pStream == nullptr) {
    DREF_LOG(pObj, "IQV264DRef_Decode : pstInArgs->pStream is NULL !\n");
    return IQV264DREF_ERR_NULL_STREAM;
  }
  if (pstInArgs->iStreamSize < kMinStreamSize) {
    DREF_LOG(pObj, "IQV264DRef_Decode : pstInArgs->iStreamSize is too small !\n");
    return IQV264DREF_ERR_STREAM_SIZE;
  }
  uint8_t *pucNal = nullptr;
  int32_t iLen = 0;
  if (!LocateNal(pstInArgs->pStream, pstInArgs->iStreamSize, pstInArgs->bSingleNal == 1, &pucNal,
                 &iLen))
    return IQV264DREF_ERR_NAL;
  int32_t *piOut = pstOutArgs->aiValue;
  if (iLen <= 0) {
    piOut[IQV264DREF_OUT_NAL_TYPE] = -1;
    return IQV264DREF_ERR_NAL;
  }
  const int32_t iType = pucNal[0] & 0x1F;
  tagCOMMON_OBJ *c = &pObj->stCommon;
  c->iForbiddenBit = pucNal[0] >> 7;
  c->iNalRefIdc = (pucNal[0] >> 5) & 3;
  c->iNalType = iType;
  piOut[IQV264DREF_OUT_NAL_TYPE] = iType;
  const bool bAccepted = (iType >= 1 && iType <= 12) || iType == 14;
  if (!bAccepted) {
    if (c->iNalRefIdc != 0)
      DREF_LOG(pObj, "IQV264DRef_Decode :ref nal type err,waiting for I slice!\n");
    return IQV264DREF_ERR_NAL;
  }
  uint32_t uiRc = 0;
  if (iType == kNalSps || iType == kNalPps || iType == kNalSlice || iType == kNalIdr) {
    const int32_t iRbsp = ebsp_to_rbsp(pucNal + 1, iLen - 1);
    bs_init(&pObj->stBs, pucNal + 1, iRbsp);
    if (iType == kNalSps) {
      uiRc = DecodeSps(pObj, pstOutArgs);
    } else if (iType == kNalPps) {
      uiRc = DecodePps(pObj, pstOutArgs);
    } else {
      uiRc = DecodeSlice(pObj, pstOutArgs, iType);
    }
  }
  piOut[IQV264DREF_OUT_NAL_TYPE] = iType;
  return uiRc;
}

extern "C" uint32_t IQV264DRef_Delete(IQV264DREF_HANDLE hDecoder) {
  if (hDecoder == nullptr) return IQV264DREF_ERR_NULL_HANDLE;
  tag_DECODER_OBJECT *pObj = ObjectOf(hDecoder);
  if (pObj->uiState != IQV264DREF_STATE_CREATED) return IQV264DREF_ERR_STATE;
  pObj->uiState = 0;
  const IQV264DREF_FREE_FXN FreeFxn = pObj->stMM.FreeFxn;
  const uint64_t ullUser = pObj->ullUserData;
  mm_destroy(&pObj->stMM);
  QV264D_align_free(FreeFxn, ullUser, pObj);
  return 0;
}
