// Module options, capability queries, the log switch of the two video logs, the preparation of the
// engine's log settings, and the entries that have no effect in this send-only system.
#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kLogPathMax = 260;  // a directory of this length or more is refused
constexpr uint32_t kAppStateMax = 2;
constexpr uint32_t kCodecTableMax = 16;

}  // namespace

void SetLogInitParams(const tagMMVINITPARAMS *pstInitParams, _VXE_V_INIT_PARAMS *pstVxeParams) {
  if (pstInitParams == nullptr || pstVxeParams == nullptr) {
    MMV_LOGE("input params is invalid!");
    return;
  }
  MmvModule &mod = Mmv();
  MMV_LOGI("log level for VXE:%d", static_cast<int>(mod.uiVxeLogLevel));
  pstVxeParams->eLogLevel = VideoLogLevelToEngine(mod.uiVxeLogLevel);
  pstVxeParams->uiLogSize = (mod.uiVxeLogSize << 20) + 1;
  const char *pcPath = pstInitParams->pcLogPath;
  const uint32_t uiLen = pcPath != nullptr ? PLAX_StrLen(pcPath) : 0;
  if (uiLen != 0 && uiLen < kLogPathMax) {
    MMV_LOGI("VXE log path ok");
    char acWork[kLogPathMax + 1] = {};
    if (strcpy_s(acWork, sizeof(acWork), pcPath) != 0) MMV_LOGE("strcpy_s fail!");
    if (acWork[uiLen - 1] != '/' && strncat_s(acWork, sizeof(acWork), "/", 1) != 0) {
      MMV_LOGE("str cat fail!");
    }
    if (sprintf_s(pstVxeParams->acLogDir, sizeof(pstVxeParams->acLogDir), "%s", acWork) < 0) {
      MMV_LOGE("sprintf fail!");
      pstVxeParams->acLogDir[0] = '\0';
    }
  } else {
    MMV_LOGE("err>VXE log path err");
    pstVxeParams->acLogDir[0] = '\0';
  }
  (void)memcpy_s(mod.szVxeLogPath, sizeof(mod.szVxeLogPath), pstVxeParams->acLogDir,
                 sizeof(pstVxeParams->acLogDir));
}

uint32_t VideoGetCameraCount(uint32_t *puiCount) {
  if (puiCount != nullptr) *puiCount = Mmv().uiCameraCount;
  return 0;
}

extern "C" {

uint32_t MMVSetBackgrounded(uint32_t bBackgrounded) {
  Mmv().bBackgrounded = bBackgrounded;
  MMV_LOGI("MMVSetBackground : %d", static_cast<int>(bBackgrounded));
  return MMV_OK;
}

uint32_t MMVSetAppState(uint32_t uiState) {
  if (uiState > kAppStateMax) {
    MMV_LOGE("MMVSetAppState(%u) is error", uiState);
    return MMV_ERR_FAILED;
  }
  return VXE_V_Engine_SetAppState(uiState);
}

uint32_t MMVSetCHRCollectDuration(uint32_t uiSeconds) {
  if (Mmv().bInited.load() == 0) return MMV_ERR_NOT_INIT;
  Mmv().uiCHRCollectDuration = uiSeconds;
  MMV_LOGI("uiDuration: %u", uiSeconds);
  return MMV_OK;
}

uint32_t MMVSetEnableECPkt(uint32_t bEnable) {
  MMV_LOGI("MMVSetEnableECPkt(%u)", bEnable);
  Mmv().bEnableECPkt = bEnable;
  return MMV_OK;
}

uint32_t MMVSetNeedRemainFrame(void *hMmv, uint32_t uiNeed, uint32_t bDataRender) {
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  // The remote render handle is read from the instance only once it is known to be listed.
  if (pstMmv == nullptr || CheckInstance(pstMmv) == 0 || pstMmv->stRemoteRender.pRender == 0) {
    MMV_LOGE("pstMmv is null");
    return MMV_ERR_NULL_HANDLE;
  }
  MmvModule &mod = Mmv();
  MMV_LOGI("Video Render:%0x Data Render:%0x,  Mmv RenHandle [%0x]",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(mod.hVideoRender)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(mod.hDataRender)),
           static_cast<unsigned>(pstMmv->stRemoteRender.pRender));
  void *hRender = bDataRender != 0 ? mod.hDataRender : mod.hVideoRender;
  const uint32_t uiRet =
      VXE_V_Render_SetHighExtAttribute(hRender, VXE_V_RENDER_NEED_REMAIN_FRAME, &uiNeed);
  if (uiRet != 0) {
    MMV_LOGE("VXE_V_Render_SetHighExtAttribute failed , RenHandle [%0x], ulNeedRemainFrame [%u]",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(hRender)), uiNeed);
    return MMV_ERR_FAILED;
  }
  return MMV_OK;
}

uint32_t MMVGetIsSupportH264HW(int *piIsSupport) {
  if (piIsSupport == nullptr) return MMV_ERR_NOT_INIT;
  *piIsSupport = static_cast<int>(Mmv().bIsSupportH264HW.load());
  MMV_LOGI("MMVGetIsSupportH264HW IsSupport: %d", *piIsSupport);
  return MMV_OK;
}

uint32_t MMVVideoGetVxevPolicy(void) {
  uint32_t uiCount = 0;
  (void)VXE_V_Engine_GetCodecCount(&uiCount);
  if (uiCount > kCodecTableMax) uiCount = kCodecTableMax;
  _VXE_V_CODEC_CAPABILITY astCaps[kCodecTableMax] = {};
  for (uint32_t uiIndex = 0; uiIndex < uiCount; ++uiIndex) {
    if (VXE_V_Engine_EnumCodec(uiIndex, &astCaps[uiIndex]) != 0) continue;
    MMV_LOGI("CodecCapbility = ");
    if (astCaps[uiIndex].eCodecType == VXE_V_ENCODER_H264_HW) return 1;
  }
  return 0;
}

uint32_t MMVGetEncoderCap(int *piCap) {
  int iCap = 0;
  const uint32_t uiRet = VXE_V_Engine_GetEncoderCapability(&iCap);
  if (piCap != nullptr) *piCap = iCap;
  return uiRet;
}

uint32_t MMVVideoSetWindowsDesktopCapturePort(uint32_t uiPort) {
  return VXE_V_Capture_SetWindowsDesktopCapturePort(uiPort);
}

uint32_t MMVSetDesktopCaptureMouseShape(uint32_t uiShape) {
  MMV_LOGI("MMVSetDesktopCaptureMouseShape : %d", static_cast<int>(uiShape));
  return VXE_V_Capture_SetWindowsDesktopCaptureMouseShape(uiShape);
}

uint32_t MMVLogSwitch(uint32_t bOn, const char *pcDir, uint32_t uiSizeKB, uint32_t uiFileNum,
                      uint32_t uiLevel, uint32_t bPause, void *pfnLog, uint32_t uiMode) {
  uint32_t uiRet = MMV_OK;
  if (MmvLogSwitch(MMV_LOG_VIDEO, bOn != 0, pcDir, uiSizeKB, uiFileNum, uiLevel, bPause, pfnLog,
                   uiMode) != 0) {
    MMV_LOGW("MediaLogSwitch MEDIA_LOG_VIDEO fail");
    uiRet = MMV_ERR_FAILED;
  }
  if (MmvLogSwitch(MMV_LOG_VIDEOTRACE, bOn != 0, pcDir, uiSizeKB, uiFileNum, uiLevel, bPause,
                   pfnLog, uiMode) != 0) {
    MMV_LOGW("MediaLogSwitch MEDIA_LOG_VIDEOTRACE fail");
    uiRet = MMV_ERR_FAILED;
  }
  MMV_LOGD("RETURN");
  return uiRet;
}

void MMVSetSporadicAntiPkt(uint32_t) {}
void MMVSetH264CIFEncFmt(uint32_t) {}
void MMVSetSecCloseTime(uint32_t) {}
void MMVSetMultiSliceMode(uint32_t) {}
void MMVSetRtpFlowCtrlMode(uint32_t) {}
void MMVSetDelayedPktMode(uint32_t) {}
void MMVSetReDecMode(uint32_t) {}
void MMVSetSuperDecMode(uint32_t) {}
void MMVSetDecArtifactFreezeCtrlMode(uint32_t) {}
void MMVSetAuxDelayPktMode(uint32_t) {}
void MMVSetAuxRemotePort(uint32_t, uint32_t) {}
void MMVSetSendQos(uint32_t) {}
void MMVideoTouchEvent(void) {}
uint32_t MMVSetReqIdrUpdateDataWin(uint32_t) {
  return MMV_OK;
}
uint32_t MMVSetLinkedInfo(void *, uint32_t, void *) {
  return MMV_OK;
}
uint32_t MMVSetEncoderMaxCap(void *, uint32_t, uint32_t, uint32_t, uint32_t) {
  return MMV_OK;
}
uint32_t MMVSvcSetSsrcRange(uint32_t, void *) {
  return MMV_OK;
}
uint32_t MMVSetLineBandWidth(uint32_t, uint32_t) {
  return MMV_OK;
}
uint32_t MMVGetNoStream(uint32_t, uint32_t *) {
  return MMV_OK;
}
uint32_t MMVSetRmtAuxDetectAddr(uint32_t, void *, uint32_t, uint32_t) {
  return MMV_OK;
}
uint32_t MMVGetHdEncoderMaxCount(uint32_t *puiCount) {
  if (puiCount != nullptr) *puiCount = 0;
  return MMV_OK;
}

}  // extern "C"
