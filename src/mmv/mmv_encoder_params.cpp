// Encoder parameter intake: the channel's own copy of its encoder settings, filled from the open
// record, changed by the codec change and the channel update, and pushed into the engine again by
// the two re-application steps; key-frame and TMMBR entries.
#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kArqPktStoreTime = 1000;  // ms the engine keeps sent packets for resending
constexpr uint32_t kNoKeyInterval = 0xFFFFFFFFu;
constexpr uint32_t kArsBitRateMin = 32;
constexpr uint32_t kArsBitRateMax = 10000;
constexpr uint32_t kBweFloor = 64;
constexpr uint32_t kHdrExtIdMin = 1;
constexpr uint32_t kHdrExtIdMax = 14;

uint32_t Bit(uint64_t ulWord, uint64_t ulBit) {
  return (ulWord & ulBit) != 0 ? 1 : 0;
}

// Copies up to MMV_RESOLUTION_MAX levels of a caller's table, or clears the channel's table.
void TakeResolutionLevels(MMVChannelInstance *pstMmv, uint32_t uiNum,
                          const MMVResolutionLevel *pstLevels) {
  if (uiNum > MMV_RESOLUTION_MAX) {
    MMV_LOGE("err>resolution level count %u above %u", uiNum, MMV_RESOLUTION_MAX);
    uiNum = MMV_RESOLUTION_MAX;
  }
  pstMmv->uiResolutionAdjNum = uiNum;
  if (uiNum != 0) {
    (void)memcpy_s(pstMmv->astResolution, sizeof(pstMmv->astResolution), pstLevels,
                   sizeof(pstMmv->astResolution));
  } else {
    (void)memset_s(pstMmv->astResolution, sizeof(pstMmv->astResolution), 0,
                   sizeof(pstMmv->astResolution));
  }
}

int32_t CodecNumberFromName(const char *pcName) {
  if (PLAX_StrCmp(pcName, "H264") == 0) return 0;
  if (PLAX_StrCmp(pcName, "H264_HW") == 0) return 4;
  return -1;
}

}  // namespace

void SetBasicEncoderParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams) {
  const tagMMVCODEC &stCodec = pstParams->stEncoder;
  char acName[MMV_CODEC_NAME_LEN];
  if (strcpy_s(acName, sizeof(acName), stCodec.acCodecName) != 0) acName[0] = '\0';
  const int32_t iCodNo = CodecNumberFromName(acName);
  if (iCodNo < 0) MMV_LOGE(" err>encoder uiPayloadType is unknown");
  if (stCodec.bSvc != 0) {
    pstMmv->uiSvcIndex = stCodec.uiSvcIndex;
  } else {
    pstMmv->uiEncWidth = stCodec.uiWidth;
    pstMmv->uiEncHeight = stCodec.uiHeight;
    pstMmv->uiMinWidth = stCodec.uiMinWidth;
    pstMmv->uiMinHeight = stCodec.uiMinHeight;
    pstMmv->uiEncFrameRate = stCodec.usFrameRate;
    pstMmv->uiMinFramerate = stCodec.uiMinFramerate;
  }
  pstMmv->iEncCodNo = iCodNo;
  MMV_LOGI(" pstMmv->iEncCodNo %d bitrate %u codename [%s]", iCodNo, stCodec.uiBitRate, acName);
  pstMmv->uiReqCamWidth = stCodec.uiCamWidth;
  pstMmv->uiReqCamHeight = stCodec.uiCamHeight;
  pstMmv->uiReqCamFps = stCodec.uiCamFps;
  pstMmv->uiEncBitrate = stCodec.uiBitRate;
  pstMmv->bClarity = stCodec.uiTailWord2;
  pstMmv->bIsVirtual = stCodec.bIsVirtual;
  pstMmv->uiAuxEncQuality = stCodec.uiTailWord1;
  pstMmv->bPeerIsMCU = stCodec.bPeerIsMCU;
  pstMmv->bPeerIsKdX0 = stCodec.bPeerIsKdX0;
  pstMmv->bEnableCrop = stCodec.uiTailWord3;
  pstMmv->uiEncMinBitrate = stCodec.uiEncMinBitrate;
  pstMmv->uiEncMaxBitrate = stCodec.uiEncMaxBitrate;
  pstMmv->uiLineBandwidth = stCodec.uiLineBandwidth;
  pstMmv->uiSendPayloadType = stCodec.uiPayloadType;
  TakeResolutionLevels(pstMmv, stCodec.uiResolutionAdjNum, stCodec.astResolution);
  pstMmv->uiProfile = stCodec.uiProfile;
  pstMmv->ucPacketMode = stCodec.ucPacketMode;
  pstMmv->uiSendFecType = stCodec.uiSendFecType;
  pstMmv->bHDEncoder = stCodec.usHDCodec != 0 ? 1 : 0;
  MMV_LOGI("ucKeyInterval:%u, uiEncFrameRate:%u", static_cast<unsigned>(stCodec.ucKeyInterval),
           pstMmv->uiEncFrameRate.load());
  pstMmv->uiKeyFrameInterval = stCodec.ucKeyInterval != 0 ? stCodec.ucKeyInterval : kNoKeyInterval;
  // Private FEC needs two distinct payload types, both different from the stream's: the values
  // held from the previous open decide (both 0 on a fresh channel).
  if (pstMmv->uiSendFecType == 1 && (pstMmv->uiSendPayloadType == pstMmv->uiFecPayloadType1 ||
                                     pstMmv->uiSendPayloadType == pstMmv->uiFecPayloadType2 ||
                                     pstMmv->uiFecPayloadType1 == pstMmv->uiFecPayloadType2)) {
    pstMmv->uiSendFecType = 0;
  }
  pstMmv->bUseRTP = pstParams->auiOpenWord4[3];
  pstMmv->uiDataRawType = pstParams->stOpenBlock.uiDataRawType;
  MMV_LOGI(
      "uiEncMaxBitrate:%u, uiEncMinBitrate:%u, uiMinFramerate:%u, uiProfile:%u,           "
      "ucPacketMode:%u, uiSendFecType:%u, bHDEncoder:%u, uiKeyFrameInterval:%u, bPeerIsMCU:%u, "
      "bPeerIsKdX0:%u           bUseRTP %u, bIsInConf %u",
      pstMmv->uiEncMaxBitrate, pstMmv->uiEncMinBitrate, pstMmv->uiMinFramerate,
      pstMmv->uiProfile.load(), static_cast<unsigned>(pstMmv->ucPacketMode), pstMmv->uiSendFecType,
      pstMmv->bHDEncoder, pstMmv->uiKeyFrameInterval, pstMmv->bPeerIsMCU, pstMmv->bPeerIsKdX0,
      pstMmv->bUseRTP, pstMmv->bIsInConf);
}

void SetProtectionParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams) {
  const tagMMVCODEC &stCodec = pstParams->stEncoder;
  pstMmv->bIsEnableARQ = stCodec.bIsEnableARQ;
  pstMmv->uiFecPayloadType1 = stCodec.uiFecParam1;
  pstMmv->uiFecPayloadType2 = stCodec.uiFecParam2;
  pstMmv->fFecLossRate = stCodec.fLossRate;
  pstMmv->uiArqPktStoreTime = kArqPktStoreTime;
}

void SetOtherParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams,
                   uint64_t /*ulSwitch*/) {
  const tagMMVTRANS &stTrans = pstParams->stTrans;
  const uint64_t ulOption = stTrans.ulOption;
  pstMmv->ulTransOption = ulOption;
  const uint32_t bShaping = Bit(ulOption, MMV_TRANS_OPT_ARS_DATA_SHAPING);
  pstMmv->bSupportNack = stTrans.bSupportNack;
  pstMmv->bEnableEmptyFrame = stTrans.bEnableEmptyFrame;
  pstMmv->uiForceIdrInfo = stTrans.uiForceIdrInfo;
  MMV_LOGI("enForceIdrInfo:%d[0:auto, 1:open, 2:close]", static_cast<int>(stTrans.uiForceIdrInfo));
  pstMmv->bInfoIdrPermit = 1;
  pstMmv->bEnableArs = Bit(ulOption, MMV_TRANS_OPT_ARS);
  pstMmv->bArsCtrlFec = Bit(ulOption, MMV_TRANS_OPT_ARS_CTRL_FEC);
  pstMmv->bArsCtrlFrameSize = Bit(ulOption, MMV_TRANS_OPT_ARS_CTRL_SIZE);
  pstMmv->bArsCtrlFrameRate = Bit(ulOption, MMV_TRANS_OPT_ARS_CTRL_FPS);
  pstMmv->bVideoRateSubAux = 0;
  pstMmv->uiCaptureRotation = pstParams->stDevice.uiRotation;
  pstMmv->iQos = static_cast<int32_t>(stTrans.uiQos);
  pstMmv->pfnCallback = reinterpret_cast<MMVEventCallback>(pstParams->pfnEvent);
  pstMmv->pvUserData = reinterpret_cast<void *>(pstParams->pUserData);
  pstMmv->uiCallId = pstParams->uiCallId;
  pstMmv->enMediaType = pstParams->enMediaType;
  pstMmv->bLocalStgMode = pstParams->stOpenBlock.uiLocalStgMode;
  pstMmv->bRemoteStgMode = pstParams->stOpenBlock.uiRemoteStgMode;
  pstMmv->uiQualityMode = pstParams->stOpenBlock.uiQualityMode;
  pstMmv->uiRtpHdrExtId = pstParams->stOpenBlock.uiRtpHdrExtId;
  pstMmv->uiKeepAliveInterval = pstParams->uiKeepAliveInterval;
  pstMmv->bTmmbrEnabled = pstParams->bTmmbrEnabled;
  pstMmv->uiTmmbrValue1 = pstParams->uiTmmbrValue1;
  pstMmv->uiTmmbrValue2 = pstParams->uiTmmbrValue2;
  pstMmv->uiSceneWord = pstParams->uiSceneWord;
  MMV_LOGI("iEncCodNo(%d) bArsDataShaping(%d)", pstMmv->iEncCodNo, static_cast<int>(bShaping));
  const bool bHdrExt =
      pstMmv->uiRtpHdrExtId >= kHdrExtIdMin && pstMmv->uiRtpHdrExtId <= kHdrExtIdMax;
  pstMmv->bArsDataShaping = (bHdrExt && pstMmv->iEncCodNo == 0) ? bShaping : 0;
  MMV_LOGI(
      "bEnableArs:%u, bArsCtrlFec:%u, bArsCtrlFrameSize:%u, bArsCtrlFrameRate:%u, "
      "uiRtpHdrExtId:%u bArsDataShaping%d",
      pstMmv->bEnableArs, pstMmv->bArsCtrlFec, pstMmv->bArsCtrlFrameSize, pstMmv->bArsCtrlFrameRate,
      pstMmv->uiRtpHdrExtId, static_cast<int>(pstMmv->bArsDataShaping));
}

void SetBweParam(MMVChannelInstance *pstMmv) {
  _VXE_V_BWE_PARAMS stBwe = {};
  if (pstMmv->uiLineBandwidth == 0) MMV_LOGI("linebandwidth(%u)", pstMmv->uiLineBandwidth);
  if (pstMmv->enCaptureType != MMV_CAPTURE_CAMERA && pstMmv->enCaptureType != MMV_CAPTURE_PICTURE) {
    MMV_LOGI("pstMmv->enCaptureType (%d)", static_cast<int>(pstMmv->enCaptureType));
    return;
  }
  const uint32_t uiBw = pstMmv->uiLineBandwidth > kBweFloor + kBweFloor
                            ? pstMmv->uiLineBandwidth - kBweFloor
                            : kBweFloor;
  stBwe.uiBitRate = uiBw;
  stBwe.uiMaxBitRate = uiBw;
  stBwe.uiMinBitRate = kBweFloor;
  stBwe.uiStgMode = (pstMmv->bLocalStgMode == 1 || pstMmv->bRemoteStgMode == 1) ? 1 : 0;
  MMV_LOGI("bweBitRate(%u), bweMaxBiteRate(%u), bweMinBitRate(%u), stgMode(%d)", stBwe.uiBitRate,
           stBwe.uiMaxBitRate, stBwe.uiMinBitRate, static_cast<int>(stBwe.uiStgMode));
  if (VXE_V_Engine_SetBWEParam(&stBwe) != 0) MMV_LOGE("VXE_V_Engine_SetBWEParam Error");
}

uint32_t EncoderSetParams(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  const uint32_t uiBasic = EncoderSetBasicParams(pstMmv);
  MMV_LOGI("EncoderSetBasicParams result:%u", uiBasic);
  const uint32_t uiFec = EncoderSetFecParams(pstMmv);
  MMV_LOGI("EncoderSetFecParams result:%u", uiFec);
  return uiFec;
}

void GetBitrateScope(uint32_t *puiMax, uint32_t *puiMin, const MMVChannelInstance *pstMmv,
                     uint32_t bUseEncoderRange) {
  uint32_t uiMax = bUseEncoderRange != 0 ? pstMmv->uiEncMaxBitrate : pstMmv->uiArsMaxBitrate;
  uint32_t uiMin = bUseEncoderRange != 0 ? pstMmv->uiEncMinBitrate : pstMmv->uiArsMinBitrate;
  const uint32_t uiNum = pstMmv->uiResolutionAdjNum < MMV_RESOLUTION_MAX
                             ? pstMmv->uiResolutionAdjNum
                             : MMV_RESOLUTION_MAX;
  for (uint32_t i = 0; i < uiNum; ++i) {
    if (pstMmv->astResolution[i].uiMaxBitRate > uiMax)
      uiMax = pstMmv->astResolution[i].uiMaxBitRate;
    if (pstMmv->astResolution[i].uiMinBitRate < uiMin)
      uiMin = pstMmv->astResolution[i].uiMinBitRate;
  }
  *puiMax = uiMax;
  *puiMin = uiMin;
}

uint32_t EncoderSetArsParams(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  const bool bFecOn = pstMmv->uiSendFecType != 0 && pstMmv->uiSendFecType != 6;
  VXE_V_ARS_PARAMS stArs = {};
  stArs.bCtrlResolution = pstMmv->bArsCtrlFrameSize != 0 ? 1 : 0;
  stArs.bMotiondetect = 0;
  stArs.bCtrlFrameRate = pstMmv->bArsCtrlFrameRate != 0 ? 1 : 0;
  stArs.bCtrlFec = (bFecOn && pstMmv->bArsCtrlFec != 0) ? 1 : 0;
  stArs.bDateTrafficShaping = pstMmv->bArsDataShaping != 0 ? 1 : 0;
  uint32_t uiMax = pstMmv->uiEncMaxBitrate;
  if (uiMax < kArsBitRateMin) uiMax = kArsBitRateMin;
  if (uiMax > kArsBitRateMax) uiMax = kArsBitRateMax;
  uint32_t uiScopeMax = 0;
  uint32_t uiMin = 0;
  GetBitrateScope(&uiScopeMax, &uiMin, pstMmv, 1);
  if (uiMin < kArsBitRateMin) uiMin = kArsBitRateMin;
  if (uiMin > uiMax) uiMin = uiMax;
  stArs.uiMaxBitRate = uiMax;
  stArs.uiMinBitRate = uiMin;
  stArs.uiMaxFrameRate = pstMmv->uiEncFrameRate.load();
  uint32_t uiMinFps = pstMmv->uiMinFramerate < 1 ? 1 : pstMmv->uiMinFramerate;
  if (uiMinFps > stArs.uiMaxFrameRate) uiMinFps = stArs.uiMaxFrameRate;
  stArs.uiMinFrameRate = uiMinFps;
  uint32_t bEnable = pstMmv->bEnableArs;
  if (pstMmv->enCaptureType == MMV_CAPTURE_DATA && pstMmv->bIsVirtual != 0) bEnable = 0;
  MMV_LOGI(
      "VXE_V_Encoder_SetArsParams, hEncChannel:%x, bEnableArs:%d, bCtrlResolution:%d, "
      "bCtrlFrameRate:%d, bCtrlFec:%d, bitrate scope[%u, %u], framerate scope[%u, %u], "
      "bDataShaping:%d, bMotiondetect:%d",
      static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)),
      static_cast<int>(bEnable), static_cast<int>(stArs.bCtrlResolution),
      static_cast<int>(stArs.bCtrlFrameRate), static_cast<int>(stArs.bCtrlFec), stArs.uiMinBitRate,
      stArs.uiMaxBitRate, stArs.uiMinFrameRate, stArs.uiMaxFrameRate,
      static_cast<int>(stArs.bDateTrafficShaping), static_cast<int>(stArs.bMotiondetect));
  const uint32_t uiRet = VXE_V_Encoder_SetArsParams(pstMmv->hEncChannel, bEnable, &stArs);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetArsParams:ret(%d)", static_cast<int>(uiRet));
    return 1;
  }
  MMV_LOGI("VXE_V_Encoder_SetArsParams ok");
  return 0;
}

int ModifyEncoder(MMVChannelInstance *pstMmv, const tagMMVCODEC *pstCodec) {
  if (pstMmv == nullptr || pstMmv->hEncChannel == nullptr) {
    MMV_LOGE("pstMmv or hEncChannel is null!");
    return 0;
  }
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  const uint32_t uiFps = pstCodec->usFrameRate;
  const uint32_t uiBitRate = pstCodec->uiBitRate;
  const uint32_t uiMinBitRate = pstCodec->uiEncMinBitrate;
  const uint32_t uiMaxBitRate = pstCodec->uiEncMaxBitrate;
  const uint32_t uiWidth = pstCodec->uiWidth;
  const uint32_t uiHeight = pstCodec->uiHeight;
  const uint32_t uiMinWidth = pstCodec->uiMinWidth;
  const uint32_t uiMinHeight = pstCodec->uiMinHeight;
  uint32_t uiMinFps = pstMmv->uiMinFramerate;
  const uint64_t ulMask = pstCodec->ulCodecWord;
  if ((ulMask & MMV_CODEC_CHANGE_MIN_FPS) != 0 && pstCodec->uiMinFramerate > 1) {
    uiMinFps = pstCodec->uiMinFramerate;
  }
  if ((ulMask & MMV_CODEC_CHANGE_HD) != 0) {
    const uint32_t bHd = pstCodec->usHDCodec != 0 ? 1 : 0;
    if (bHd != pstMmv->bHDEncoder) {
      MMV_LOGI("hd accelerate change from %d to %d", static_cast<int>(pstMmv->bHDEncoder),
               static_cast<int>(bHd));
      pstMmv->bHDEncoder = bHd;
    } else {
      MMV_LOGI("hd accelerate doesn't change");
    }
  }
  if ((ulMask & MMV_CODEC_CHANGE_CODEC) != 0) {
    char acName[MMV_CODEC_NAME_LEN];
    if (strcpy_s(acName, sizeof(acName), pstCodec->acCodecName) != 0) acName[0] = '\0';
    const int32_t iCodNo = CodecNumberFromName(acName);
    if (iCodNo >= 0) pstMmv->iEncCodNo = iCodNo;
    pstMmv->uiSendPayloadType = pstCodec->uiPayloadType;
  }
  if (uiWidth == pstMmv->uiEncWidth && uiHeight == pstMmv->uiEncHeight &&
      uiFps == pstMmv->uiEncFrameRate.load() && uiBitRate == pstMmv->uiEncBitrate &&
      uiMinBitRate == pstMmv->uiEncMinBitrate && uiMaxBitRate == pstMmv->uiEncMaxBitrate &&
      uiMinWidth == pstMmv->uiMinWidth && uiMinHeight == pstMmv->uiMinHeight &&
      uiMinFps == pstMmv->uiMinFramerate) {
    MMV_LOGE("err>nothing different");
    return 1;
  }
  pstMmv->uiEncWidth = uiWidth;
  pstMmv->uiEncHeight = uiHeight;
  pstMmv->uiEncFrameRate = uiFps;
  pstMmv->uiEncBitrate = uiBitRate;
  pstMmv->uiEncMinBitrate = uiMinBitRate;
  pstMmv->uiEncMaxBitrate = uiMaxBitRate;
  pstMmv->uiMinWidth = uiMinWidth;
  pstMmv->uiMinHeight = uiMinHeight;
  pstMmv->uiMinFramerate = uiMinFps;
  uint32_t uiRet = EncoderSetParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetParams:ret(%d)", static_cast<int>(uiRet));
  uiRet = EncoderSetArsParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetArsParams:ret(%d)", static_cast<int>(uiRet));
  MMV_LOGD("RETURN");
  return 1;
}

namespace {

// An open whose encoding parameters the engine refused (a size it does not take) left undone the
// settings that need them, and the engine refused the start. Once an update brings parameters it
// takes, those settings are made and a start that was asked for runs, so the stream flows.
void FinishRefusedOpen(MMVChannelInstance *pstMmv) {
  MMV_LOGI("encoder parameters taken after a refused open: finishing the open");
  uint32_t uiRet = EncoderSetFecParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetFecParams:ret(%d)", static_cast<int>(uiRet));
  uiRet = EncoderSetArsParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetArsParams:ret(%d)", static_cast<int>(uiRet));
  if (pstMmv->iEncCodNo == 0 || pstMmv->iEncCodNo == 4) {
    uiRet = EncoderSetH264Params(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetH264Params:ret(%d)", static_cast<int>(uiRet));
  }
  const bool bOpened = (pstMmv->ulOpenStatus & MMV_PART_LOCAL_VIDEO) != 0;
  const bool bStartWanted = (pstMmv->ulStartSwitch & MMV_PART_LOCAL_VIDEO) != 0;
  if (!bOpened || !bStartWanted) return;
  const int iRet = StartEncoder(pstMmv);  // does nothing when the encoder runs already
  if (iRet != 1) MMV_LOGE("err>StartEncoder error ret(%d)", iRet);
}

}  // namespace

int UpdateVideoChnEncoderParams(MMVChannelInstance *pstMmv, const tagMMVCHANPARAMS *pstChan) {
  if (pstMmv == nullptr || pstMmv->hEncChannel == nullptr) {
    MMV_LOGE("pstMmv or hEncChannel is null!");
    return 0;
  }
  const bool bHadParams = pstMmv->bEncParamsTaken != 0;
  pstMmv->uiEncWidth = pstChan->uiWidth;
  pstMmv->uiEncHeight = pstChan->uiHeight;
  pstMmv->uiCaptureWidth = pstChan->uiWidth;
  pstMmv->uiCaptureHeight = pstChan->uiHeight;
  pstMmv->uiEncFrameRate = pstChan->usFrameRate;
  pstMmv->uiCaptureFrameRate = pstChan->usFrameRate;
  pstMmv->uiEncBitrate = pstChan->uiBitRate;
  pstMmv->uiEncMinBitrate = pstChan->uiMinBitrate;
  pstMmv->uiEncMaxBitrate = pstChan->uiMaxBitrate;
  pstMmv->uiMinFramerate = pstChan->uiMinFramerate;
  pstMmv->bVideoRateSubAux = pstChan->uiChanWord;
  pstMmv->bTmmbrEnabled = pstChan->bTmmbrEnabled;
  pstMmv->uiLineBandwidth = pstChan->uiLineBandwidth;
  TakeResolutionLevels(pstMmv, pstChan->uiResolutionNum, pstChan->astResolution);
  MMV_LOGI("pstMmv->bVideoRateSubAux (%d), uiEncWidth %u, uiEncHeight %u",
           static_cast<int>(pstMmv->bVideoRateSubAux), pstMmv->uiEncWidth, pstMmv->uiEncHeight);
  if (pstMmv->bVideoRateSubAux == 1) {
    uint32_t uiRet = EncoderSetBasicParams(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetParams:ret(%d)", static_cast<int>(uiRet));
    uiRet = EncoderSetArsParams(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetArsParams:ret(%d)", static_cast<int>(uiRet));
  } else {
    uint32_t uiRet = EncoderSetArsParams(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetArsParams:ret(%d)", static_cast<int>(uiRet));
    uiRet = EncoderSetBasicParams(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetParams:ret(%d)", static_cast<int>(uiRet));
  }
  if (!bHadParams && pstMmv->bEncParamsTaken != 0) FinishRefusedOpen(pstMmv);
  MMV_LOGD("RETURN");
  return 1;
}

void EngineEncoderForceKeyFrame(void *hEncChannel) {
  const uint32_t uiRet = VXE_V_Encoder_ForceKeyFrame(hEncChannel);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_ForceKeyFrame err ret:%d", static_cast<int>(uiRet));
    return;
  }
  MMV_LOGI("VXE_V_Encoder_ForceKeyFrame ok");
}

extern "C" {

uint32_t MMVModifyCodec(void *hMmv, tagMMVCODEC *pstCodec, uint64_t ulSwitch) {
  MMV_LOGI("Enter(%08x,%08x,%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstCodec)),
           static_cast<unsigned>(ulSwitch));
  uint32_t uiRet = MmvCheckEntry(hMmv);
  if (uiRet != MMV_OK) return uiRet;
  if (pstCodec == nullptr) {
    MMV_LOGE("pstCodec is null!");
    return MMV_ERR_PARAM;
  }
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiRet = MmvCheckListed(pstMmv);
  if (uiRet != MMV_OK) return uiRet;
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  if ((ulSwitch & MMV_PART_CAPTURE) != 0) {
    const int iRet = ModifyEncoder(pstMmv, pstCodec);
    if (iRet != 1) {
      MMV_LOGE("err>OnModifyEncoder:ret(%d)", iRet);
      return MMV_ERR_FAILED;
    }
  }
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVUpdateChanParams(void *hMmv, tagMMVCHANPARAMS *pstChanParams, uint64_t ulSwitch) {
  MMV_LOGI("Enter(%08x,%08x,%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstChanParams)),
           static_cast<unsigned>(ulSwitch));
  uint32_t uiRet = MmvCheckEntry(hMmv);
  if (uiRet != MMV_OK) return uiRet;
  if (pstChanParams == nullptr) {
    MMV_LOGE("pstChanParams is null!");
    return MMV_ERR_PARAM;
  }
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiRet = MmvCheckListed(pstMmv);
  if (uiRet != MMV_OK) return uiRet;
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) == 0) return MMV_OK;
  const int iRet = UpdateVideoChnEncoderParams(pstMmv, pstChanParams);
  if (iRet != 1) {
    MMV_LOGE("err>UpdateChnEncoderParams:ret(%d)", iRet);
    return MMV_ERR_FAILED;
  }
  const uint32_t uiSet = CaptureSetParams(pstMmv);
  if (uiSet != 0) {
    MMV_LOGE("err>CaptureSetParams:ret(%d)", static_cast<int>(uiSet));
    return MMV_ERR_FAILED;
  }
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVSendKeyFrame(void *hMmv) {
  uint32_t uiRet = MmvCheckEntry(hMmv);
  if (uiRet != MMV_OK) return uiRet;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiRet = MmvCheckListed(pstMmv);
  if (uiRet != MMV_OK) return uiRet;
  MMV_LOGI("MMVSendKeyFrame(%08x) mediatype is %d",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<int>(pstMmv->enMediaType));
  if (pstMmv->bInfoIdrPermit.load() == 0) {
    MMV_LOGI("do not send IDR requested by sip info");
    return MMV_OK;
  }
  EngineEncoderForceKeyFrame(pstMmv->hEncChannel);
  return MMV_OK;
}

uint32_t MMVRecvTmmbr(void *hMmv, uint32_t uiValue) {
  uint32_t uiRet = MmvCheckEntry(hMmv);
  if (uiRet != MMV_OK) return uiRet;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiRet = MmvCheckListed(pstMmv);
  if (uiRet != MMV_OK) return uiRet;
  MMV_LOGD("tmmbr value %u, enabled %u, last %u", uiValue, pstMmv->bTmmbrEnabled,
           pstMmv->uiLastTmmbrRate.load());
  return MMV_OK;
}

}  // extern "C"
