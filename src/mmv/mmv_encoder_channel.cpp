// The encoder channel object of a channel: creation and configuration of the engine's encoder
// channel in a fixed order, start, stop and release, and the engine steps they use.
#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kResizeModeData = 1;
constexpr uint32_t kResizeModeVelAux = 0;
constexpr uint32_t kResizeModeDefault = 2;

bool Has(uint64_t ulWord, uint64_t ulBit) {
  return (ulWord & ulBit) != 0;
}

void SetStgModeAttribute(MMVChannelInstance *pstMmv) {
  const uint32_t auiStg[2] = {pstMmv->bLocalStgMode == 1 ? 1u : 0u,
                              pstMmv->bRemoteStgMode == 1 ? 1u : 0u};
  const uint32_t uiRet =
      VXE_V_Encoder_SetHighExtAttribute(pstMmv->hEncChannel, VXE_V_ENCODER_STG_MODE, auiStg);
  if (uiRet != 0) {
    MMV_LOGE(
        "err>VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_STG_MODE) ret(%d) local(%d) "
        "remote(%d)",
        static_cast<int>(uiRet), static_cast<int>(auiStg[0]), static_cast<int>(auiStg[1]));
  } else {
    MMV_LOGI("VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_STG_MODE) ok local(%d) remote(%d)",
             static_cast<int>(auiStg[0]), static_cast<int>(auiStg[1]));
  }
}

uint32_t PreProcessResizeMode(const MMVChannelInstance *pstMmv) {
  if (pstMmv->enCaptureType == MMV_CAPTURE_DATA) return kResizeModeData;
  if (pstMmv->enCaptureType == MMV_CAPTURE_VELAUX) return kResizeModeVelAux;
  return pstMmv->uiResizeMode != 0 ? pstMmv->uiResizeMode : kResizeModeDefault;
}

}  // namespace

int OpenEncoder(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  if (!Has(pstMmv->ulOpenSwitch, MMV_PART_LOCAL_VIDEO)) {
    MMV_LOGI("not Opened, not Opening");
    MMV_LOGD("RETURN");
    return 1;
  }
  MMV_LOGI("not Opened, Opening");
  if (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA && pstMmv->hCapture != nullptr) {
    if (pstMmv->iEncCodNo == 0) {
      if (pstMmv->uiEncWidth > pstMmv->uiCaptureWidth) {
        MMV_LOGI("(H264)change encoder width from %d to %d", static_cast<int>(pstMmv->uiEncWidth),
                 static_cast<int>(pstMmv->uiCaptureWidth.load()));
        pstMmv->uiEncWidth = pstMmv->uiCaptureWidth;
      }
      if (pstMmv->uiEncHeight > pstMmv->uiCaptureHeight) {
        MMV_LOGI("(H264)change encoder height from %d to %d", static_cast<int>(pstMmv->uiEncHeight),
                 static_cast<int>(pstMmv->uiCaptureHeight.load()));
        pstMmv->uiEncHeight = pstMmv->uiCaptureHeight;
      }
    }
    if (pstMmv->uiEncFrameRate.load() > pstMmv->uiCaptureFrameRate) {
      MMV_LOGI("change encoder framerate from %d to %d",
               static_cast<int>(pstMmv->uiEncFrameRate.load()),
               static_cast<int>(pstMmv->uiCaptureFrameRate));
      pstMmv->uiEncFrameRate = pstMmv->uiCaptureFrameRate;
    }
  }
  if (pstMmv->hEncChannel == nullptr) {
    MMV_LOGI("VXE_V_Encoder_Create:");
    void *hEnc = nullptr;
    const uint32_t uiRet = VXE_V_Encoder_Create(&hEnc, g_bExternalSend, VXE_V_DATATYPE_RTP_RTCP);
    if (uiRet != 0 || hEnc == nullptr) {
      MMV_LOGE("err>VXE_V_Encoder_Create:ret(%d)", static_cast<int>(uiRet));
      return 0;
    }
    pstMmv->hEncChannel = hEnc;
    pstMmv->bEncParamsTaken = 0;
    MMV_LOGI("VXE_V_Encoder_Create ok hEncChannel: %x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(hEnc)));
    SetStgModeAttribute(pstMmv);
    const uint32_t uiCrop = pstMmv->bEnableCrop;
    const uint32_t uiCropRet =
        VXE_V_Encoder_SetHighExtAttribute(pstMmv->hEncChannel, VXE_V_ENCODER_16BIT_CROP, &uiCrop);
    MMV_LOGI("VXE_V_Encoder_SetHighExtAttribute(VXE_V_ENCODER_16BIT_CROP) bEnableCrop(%d) ret(%d) ",
             static_cast<int>(uiCrop), static_cast<int>(uiCropRet));
  }
  (void)RegisterEncoderChannelHooks(pstMmv);
  if (pstMmv->bLocalStgMode == 1 || pstMmv->bRemoteStgMode == 1) {
    const uint32_t uiRet =
        VXE_V_Engine_SetMsgCallback(reinterpret_cast<uintptr_t>(pstMmv), VXE_V_MSG_SENDER_TMMBR,
                                    pstMmv->hEncChannel, NotifyFromVxe);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Engine_SetMsgCallback(VXE_V_MSG_SENDER_TMMBR) err ret(%d)!userId:%p",
               static_cast<int>(uiRet), static_cast<void *>(pstMmv));
    } else {
      MMV_LOGI("VXE_V_Engine_SetMsgCallback(VXE_V_MSG_SENDER_TMMBR) ok!userId:%p",
               static_cast<void *>(pstMmv));
    }
  }
  uint32_t uiRet = EncoderSetParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetParams:ret(%d)", static_cast<int>(uiRet));
  MMV_LOGE("code %u", static_cast<unsigned>(pstMmv->iEncCodNo));
  if (pstMmv->iEncCodNo == 0 || pstMmv->iEncCodNo == 4) {
    uiRet = EncoderSetH264Params(pstMmv);
    if (uiRet != 0) MMV_LOGE("err>EncoderSetH264Params:ret(%d)", static_cast<int>(uiRet));
  }
  MMV_LOGI("g_bExternalSend %d", static_cast<int>(g_bExternalSend));
  uiRet = EncoderSetSendParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetSendParams:ret(%d)", static_cast<int>(uiRet));
  _VXE_V_PREPROCESS_PARAMS stPre = {0, 0, PreProcessResizeMode(pstMmv)};
  MMV_LOGI("VXE_V_Encoder_SetPreProcessParams hEncChannel:%x, eResizeMode:%u",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)),
           stPre.eResizeMode);
  uiRet = VXE_V_Encoder_SetPreProcessParams(pstMmv->hEncChannel, &stPre);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_SetPreProcessParams:ret(%d)", static_cast<int>(uiRet));
  } else {
    MMV_LOGI("VXE_V_Encoder_SetPreProcessParams ok");
  }
  ConnectCaptureToEncoder(pstMmv);
  pstMmv->ulOpenStatus |= MMV_PART_LOCAL_VIDEO;
  MMV_LOGD("RETURN");
  return 1;
}

int StartEncoder(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kStart, MMV_PART_LOCAL_VIDEO);
  const bool bStarted = stCase.bStatus;
  const bool bStarting = stCase.bSwitch;
  if (bStarted || !bStarting) {
    MMV_LOGD("RETURN");
    return 1;
  }
  if (pstMmv->hEncChannel != nullptr) {
    if (EngineEncoderStart(pstMmv) != 0) return 0;
    if (pstMmv->pfnCallback != nullptr) {
      tagMMVCODECINFOEVENT stInfo = {};
      stInfo.uiCodecType = 1;
      const char *pcName = "Unknown";
      if (pstMmv->iEncCodNo == 0) {
        pcName = "H264";
      } else if (pstMmv->iEncCodNo == 4) {
        pcName = "H264_HW";
      } else {
        MMV_LOGE("err>wrong codec type:%d", pstMmv->iEncCodNo);
      }
      if (strcpy_s(stInfo.acCodecName, sizeof(stInfo.acCodecName), pcName) != 0) {
        MMV_LOGE("strcpy_s fail!");
      }
      MmvRaiseEvent(pstMmv, MMV_CODEC_INFO, &stInfo, sizeof(stInfo));
    }
  }
  pstMmv->ulRtpSendCount = 0;
  pstMmv->ulRtcpSendCount = 0;
  pstMmv->ulRtpSendErrCount = 0;
  pstMmv->ulStartStatus |= MMV_PART_LOCAL_VIDEO;
  MMV_LOGD("RETURN");
  return 1;
}

int StopEncoder(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kStop, MMV_PART_LOCAL_VIDEO);
  const bool bStarted = stCase.bStatus;
  const bool bStarting = stCase.bSwitch;
  if (!bStarted || bStarting) {
    MMV_LOGD("RETURN");
    return 1;
  }
  if (pstMmv->hEncChannel != nullptr) {
    EngineStopEncoder(pstMmv->hEncChannel);
    EngineStopArs(pstMmv);
  }
  pstMmv->ulStartStatus &= ~MMV_PART_LOCAL_VIDEO;
  MMV_LOGD("RETURN");
  return 1;
}

int CloseEncoder(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kClose, MMV_PART_LOCAL_VIDEO);
  const bool bOpened = stCase.bStatus;
  const bool bOpening = stCase.bSwitch;
  if (!bOpened || bOpening) {
    MMV_LOGD("RETURN");
    return 1;
  }
  pstMmv->ulStartSwitch &= ~MMV_PART_LOCAL_VIDEO;
  const int iStop = StopEncoder(pstMmv);
  if (iStop != 1) MMV_LOGE("err>StopEncoder:ret(%d)", iStop);
  if (pstMmv->hCapture != nullptr && pstMmv->hEncChannel != nullptr) {
    MMV_LOGI("VXE_V_Capture_Disconnect hCapture:%x hEncChannel:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hCapture)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
    const uint32_t uiRet = VXE_V_Capture_Disconnect(pstMmv->hCapture, pstMmv->hEncChannel);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Capture_Disconnect(capture,encoder):ret(%d)", static_cast<int>(uiRet));
    } else {
      MMV_LOGI("VXE_V_Capture_Disconnect ok");
    }
    pstMmv->bCapConnected = 0;
  }
  if (pstMmv->hEncChannel != nullptr) {
    (void)DeregisterEncoderChannelHooks(pstMmv);
    MMV_LOGI("VXE_V_Encoder_Delete hEncChannel:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
    const uint32_t uiRet = VXE_V_Encoder_Delete(pstMmv->hEncChannel);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Encoder_Delete:ret(%d)", static_cast<int>(uiRet));
    } else {
      MMV_LOGI("VXE_V_Encoder_Delete ok");
    }
    // While the engine still holds the channel, and with it the packet callback whose user id is
    // this instance, the handle and the opened bit stay so that the close can be repeated.
    if (MmvEngineKeepsObject(uiRet)) return 0;
    pstMmv->hEncChannel = nullptr;
  }
  pstMmv->ulOpenStatus &= ~MMV_PART_LOCAL_VIDEO;
  MMV_LOGD("RETURN");
  return 1;
}

uint32_t EngineEncoderStart(MMVChannelInstance *pstMmv) {
  const uint32_t uiRet = VXE_V_Encoder_Start(pstMmv->hEncChannel);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_Start:%d", static_cast<int>(uiRet));
    MmvRaiseEvent(pstMmv, MMV_ERROR_START_SEND_ERROR, nullptr, 0);
    return uiRet;
  }
  return 0;
}

void EngineStopEncoder(void *hEncChannel) {
  const uint32_t uiRet = VXE_V_Encoder_Stop(hEncChannel);
  if (uiRet != 0) MMV_LOGE("err>VXE_V_Encoder_Stop:%d", static_cast<int>(uiRet));
}

void EngineStopArs(MMVChannelInstance *pstMmv) {
  MMV_LOGI("stop Ars");
  uint32_t bEnable = 0;
  VXE_V_ARS_PARAMS stArs = {};
  uint32_t uiRet = VXE_V_Encoder_GetArsParams(pstMmv->hEncChannel, &bEnable, &stArs);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Encoder_GetArsParams failed:ret(%d)", static_cast<int>(uiRet));
    return;
  }
  MMV_LOGI("VXE_V_Encoder_GetArsParams ok");
  if (bEnable == 0) return;
  uiRet = VXE_V_Encoder_SetArsParams(pstMmv->hEncChannel, 0, &stArs);
  if (uiRet != 0) {
    MMV_LOGE("err>stop ars failed:ret(%d)", static_cast<int>(uiRet));
    return;
  }
  MMV_LOGI("stop ars ok");
}

namespace {

// Sets (or with null removes) the vel-aux channel's output hook: RTP packets with bUseRTP, else
// encoded frames.
int SetEncoderOutputHook(MMVChannelInstance *pstMmv, VXE_V_HOOK_CALLBACK fxnHook,
                         const char *pcError) {
  if (pstMmv->enCaptureType != MMV_CAPTURE_VELAUX) return 0;
  const _VXE_V_DATA_HOOK_PID ePID =
      pstMmv->bUseRTP != 0 ? VXE_V_HOOK_SEND : VXE_V_HOOK_ENCODER_OUTPUT;
  const uint32_t uiRet = VXE_V_DFX_SetHookCallback(
      pstMmv->hEncChannel, reinterpret_cast<uintptr_t>(pstMmv), ePID, fxnHook);
  if (uiRet != 0) {
    MMV_LOGE("%s", pcError);
    return 1;
  }
  return 0;
}

int SetLocalFrameHook(MMVChannelInstance *pstMmv, VXE_V_HOOK_CALLBACK fxnHook) {
  const uint32_t uiRet = VXE_V_DFX_SetHookCallback(
      pstMmv->hCapture, reinterpret_cast<uintptr_t>(pstMmv), VXE_V_HOOK_CAPTURE_OUTPUT, fxnHook);
  if (uiRet != 0) {
    MMV_LOGE("Return : %d", static_cast<int>(uiRet));
    return 1;
  }
  return 0;
}

}  // namespace

int RegisterEncoderChannelHooks(MMVChannelInstance *pstMmv) {
  if (pstMmv->enCaptureType != MMV_CAPTURE_VELAUX) return 0;
  // The counters restart before the hook can run: the encoder channel is not started yet.
  pstMmv->uiVelAuxTimeStamp = 0;
  pstMmv->uiVelAuxFrameCount = 0;
  if (SetEncoderOutputHook(pstMmv, HookEncoderOutput, "Register HookEncoderOutput err!") != 0)
    return 1;
  MMV_LOGI("Register HookEncoderOutput ok[usertp:%u]!", pstMmv->bUseRTP);
  return 0;
}

int DeregisterEncoderChannelHooks(MMVChannelInstance *pstMmv) {
  return SetEncoderOutputHook(pstMmv, nullptr, "Deregister HookEncoderOutput err");
}

int RegisterLocalFrameCallback(MMVChannelInstance *pstMmv) {
  return SetLocalFrameHook(pstMmv, CallbackLocalFrame);
}

int DeRegisterLocalFrameCallback(MMVChannelInstance *pstMmv) {
  return SetLocalFrameHook(pstMmv, nullptr);
}
