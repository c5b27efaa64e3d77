// A channel's open and close by switch (settings intake, capture source, renders, sockets, local
// and remote video, worker threads), and its start, stop and part-by-part video control. Media
// task thread only.
#include <cstring>

#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kEventLocalOpened = 0;
constexpr uint32_t kEventLocalClosed = 1;
constexpr uint32_t kEventLocalStarted = 2;
constexpr uint32_t kEventLocalStopped = 3;
constexpr uint32_t kEventRemoteOpened = 4;
constexpr uint32_t kEventRemoteClosed = 5;
constexpr uint32_t kEventRemoteStarted = 6;
constexpr uint32_t kEventRemoteStopped = 7;
constexpr uint32_t kCtrlOpen = 0x100;
constexpr uint32_t kCtrlClose = 0x200;
constexpr uint32_t kCtrlStart = 0x400;
constexpr uint32_t kCtrlStop = 0x800;

uint32_t MapDisplay(uint32_t uiDisplay) {
  return uiDisplay <= 2 ? uiDisplay : 1;
}

void SetRenderParams(MmvRenderSettings *pstTo, const tagMMVRENDER &stFrom, const char *pcSide) {
  pstTo->pRender = stFrom.pRender;
  pstTo->stRect = stFrom.stRect;
  pstTo->uiMirror = stFrom.uiMirror;
  pstTo->uiRotate = stFrom.uiRotate;
  pstTo->uiDisplay = MapDisplay(stFrom.uiDisplay);
  if (strncpy_s(pstTo->acText, sizeof(pstTo->acText), stFrom.acImagePath,
                sizeof(stFrom.acImagePath) - 1) != 0)
    MMV_LOGE("strcpy_s fail!");
  MMV_LOGI("[%s]DisplayType:%u [0:NONE, 1:PAD, 2:CROP, 3:ORIG]", pcSide, pstTo->uiDisplay.load());
}

// Chooses the capture type of a device part (the vel-aux send function wins when bReadVelAux).
void ChooseCaptureType(MMVChannelInstance *pstMmv, const tagMMVDEVICE &stDev, bool bReadVelAux) {
  const uint32_t uiOld = pstMmv->enCaptureType;
  if (stDev.uiFlag == MMV_DEVICE_CAMERA) {
    pstMmv->enCaptureType = MMV_CAPTURE_CAMERA;
    pstMmv->uiCaptureId = static_cast<uint32_t>(stDev.ulDeviceId);
    pstMmv->uiCaptureWidth = 0;
    pstMmv->uiCaptureHeight = 0;
    pstMmv->uiCaptureFrameRate = 0;
  } else if (stDev.uiFlag == MMV_DEVICE_FILE && strcmp(stDev.acFileName, "empty") == 0) {
    pstMmv->enCaptureType = MMV_CAPTURE_EMPTY;
  } else if (stDev.uiFlag == MMV_DEVICE_FILE && stDev.acFileName[0] != '\0') {
    pstMmv->enCaptureType = MMV_CAPTURE_PICTURE;
    if (strncpy_s(pstMmv->acCaptureFile, sizeof(pstMmv->acCaptureFile), stDev.acFileName,
                  sizeof(stDev.acFileName) - 1) != 0)
      MMV_LOGE("strcpy_s fail!");
    MMV_LOGI("pstMmv->acCaptureFile: %s", pstMmv->acCaptureFile);
  } else if (stDev.uiFlag == MMV_DEVICE_DATA) {
    pstMmv->enCaptureType =
        (!bReadVelAux && uiOld == MMV_CAPTURE_VELAUX) ? MMV_CAPTURE_VELAUX : MMV_CAPTURE_DATA;
    pstMmv->pfnDataCapture = reinterpret_cast<MMVDataCaptureFunc>(stDev.ulDeviceId);
    pstMmv->pfnSecondDevice = reinterpret_cast<MMVResolutionFunc>(stDev.pfnResolution);
  } else {
    pstMmv->enCaptureType = MMV_CAPTURE_DEFAULT;
  }
  if (bReadVelAux && stDev.pfnVelAuxSend != 0) {
    pstMmv->enCaptureType = MMV_CAPTURE_VELAUX;
    pstMmv->pfnVelAuxSend = reinterpret_cast<MMVVelAuxSendFunc>(stDev.pfnVelAuxSend);
    MMV_LOGI("VelAuxSendFunc:%u", static_cast<unsigned>(stDev.pfnVelAuxSend));
  }
}

void VideoOpenDevice(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams,
                     uint64_t *pulSwitch, bool bFirstOpen) {
  const tagMMVDEVICE &stDev = pstParams->stDevice;
  if (bFirstOpen) {
    pstMmv->hCapture = nullptr;
    ChooseCaptureType(pstMmv, stDev, true);
    pstMmv->uiNoCap = stDev.uiNoCap;
    return;
  }
  const uint32_t uiOld = pstMmv->enCaptureType;
  pstMmv->uiNoCap = stDev.uiNoCap;
  if (uiOld == MMV_CAPTURE_PICTURE && stDev.uiFlag == MMV_DEVICE_FILE &&
      strncmp(stDev.acFileName, pstMmv->acCaptureFile, sizeof(pstMmv->acCaptureFile)) == 0) {
    MMV_LOGI("same picture");
    return;
  }
  if (uiOld == MMV_CAPTURE_DATA && stDev.uiFlag == MMV_DEVICE_DATA) return;
  pstMmv->ulOpenSwitch &= ~MMV_PART_CAPTURE;
  if (CloseCapture(pstMmv) != 1) MMV_LOGE("err>CloseCapture");
  *pulSwitch |= MMV_PART_CAPTURE;
  ChooseCaptureType(pstMmv, stDev, false);
  MMV_LOGI("capture change:from %d to %d", static_cast<int>(uiOld),
           static_cast<int>(pstMmv->enCaptureType));
}

void SetLocalPreviewParam(MMVChannelInstance *pstMmv) {
  pstMmv->ulOpenSwitch = 0;
  if (pstMmv->stLocalRender.pRender != 0 && pstMmv->stRemoteRender.pRender != 0) {
    pstMmv->stRemoteRender.pRender = 0;
  } else if (pstMmv->stRemoteRender.pRender != 0) {
    pstMmv->stLocalRender.pRender = pstMmv->stRemoteRender.pRender;
    pstMmv->stLocalRender.stRect = pstMmv->stRemoteRender.stRect;
    pstMmv->stRemoteRender.pRender = 0;
  }
  pstMmv->ulOpenSwitch |= MMV_PART_CAPTURE | MMV_PART_PREVIEW;
  MMV_LOGI("video preview,open switch:%x", static_cast<unsigned>(pstMmv->ulOpenSwitch));
}

void OpenLocalVideo(MMVChannelInstance *pstMmv) {
  MMV_LOGI("Enter OpenLocalVideo(%08x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)));
  int iRet = OpenCapture(pstMmv);
  if (iRet != 1) MMV_LOGE("err>OpenLocalVideo-OpenCapture:%d", iRet);
  iRet = OpenEncoder(pstMmv);
  if (iRet != 1) MMV_LOGE("err>OpenLocalVideo-OpenEncoder:%d", iRet);
  MmvRaiseEvent(pstMmv, kEventLocalOpened, nullptr, 0);
  MMV_LOGI("RETURN");
}

void OpenRemoteVideo(MMVChannelInstance *pstMmv) {
  MMV_LOGI("Enter OpenRemoteVideo(%08x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)));
  MmvRaiseEvent(pstMmv, kEventRemoteOpened, nullptr, 0);
  MMV_LOGI("RETURN");
}

void CloseLocalVideo(MMVChannelInstance *pstMmv) {
  MMV_LOGI("Enter CloseLocalVideo(%08x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)));
  if (CloseCapture(pstMmv) != 1) MMV_LOGE("CloseLocalVideo: err>CloseCapture");
  if (CloseEncoder(pstMmv) != 1) MMV_LOGE("CloseLocalVideo: err>CloseEncoder");
  MmvRaiseEvent(pstMmv, kEventLocalClosed, nullptr, 0);
  MMV_LOGI("RETURN");
}

void CloseRemoteVideo(MMVChannelInstance *pstMmv) {
  MMV_LOGI("Enter CloseRemoteVideo(%08x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)));
  const uint32_t uiRet = VXE_V_Engine_SetMsgCallback(reinterpret_cast<uintptr_t>(pstMmv),
                                                     VXE_V_MSG_BITRATE_REPORT, nullptr, nullptr);
  if (uiRet != 0) {
    MMV_LOGE("unregister VXE_V_Engine_SetMsgCallback VXE_V_MSG_BITRATE_REPORT err : %d",
             static_cast<int>(uiRet));
    return;
  }
  MMV_LOGI("unregister VXE_V_Engine_SetMsgCallback VXE_V_MSG_BITRATE_REPORT OK");
  MmvRaiseEvent(pstMmv, kEventRemoteClosed, nullptr, 0);
  MMV_LOGI("RETURN");
}

void CodecConnection(MMVChannelInstance *pstMmv, bool bOpen) {
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  if (!bOpen || pstMmv->hEncChannel == nullptr) {
    MMV_LOGI("RETURN");
    return;
  }
  uint32_t uiRet = EncoderSetRtcpParams(pstMmv, 0);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetRtcpParams:ret(%d)", static_cast<int>(uiRet));
  uiRet = EncoderSetArsParams(pstMmv);
  if (uiRet != 0) MMV_LOGE("err>EncoderSetArsParams:ret(%d)", static_cast<int>(uiRet));
  const uint32_t uiCap = pstMmv->enCaptureType;
  if (pstMmv->bIsVirtual != 0 &&
      (uiCap == MMV_CAPTURE_DATA || uiCap == MMV_CAPTURE_CAMERA || uiCap == MMV_CAPTURE_PICTURE)) {
    pstMmv->ulStartSwitch |= MMV_PART_LOCAL_VIDEO;
    (void)StartEncoder(pstMmv);
    MMV_LOGI("force StartEncoder");
  }
  MMV_LOGI("RETURN");
}

// A local preview has one address for both ends and neither codec part of the projection stream
// (which leaves through the vel-aux send function and carries no addresses at all).
bool IsPreview(const tagMMVOPENPARAMS &stParams) {
  return strncmp(stParams.stTrans.acLocalAddr, stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN) == 0 &&
         stParams.stEncoder.bVelAuxCodec == 0 && stParams.stDecoder.bVelAuxCodec == 0;
}

void LogOpenRecord(const tagMMVOPENPARAMS &stParams, uint64_t ulSwitch) {
  const tagMMVDEVICE &stDev = stParams.stDevice;
  if (stDev.uiFlag == MMV_DEVICE_CAMERA)
    MMV_LOGI("device(ID:%u, rotation:%u)", static_cast<unsigned>(stDev.ulDeviceId),
             stDev.uiRotation);
  else if (stDev.uiFlag == MMV_DEVICE_FILE)
    MMV_LOGI("device(file:%.*s)", static_cast<int>(sizeof(stDev.acFileName)), stDev.acFileName);
  else if (stDev.uiFlag == MMV_DEVICE_DATA)
    MMV_LOGI("device(data:%u)", static_cast<unsigned>(stDev.ulDeviceId));
  else
    MMV_LOGI("device(unknown type:%d)", static_cast<int>(stDev.uiFlag));
  MMV_LOGI(" nocap=%d", static_cast<int>(stDev.uiNoCap));
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0)
    MMV_LOGI(
        "encoder(name:%.*s,payload:%d,size:%dx%d,bIsVirtual(%d)bSvc(%d))",
        static_cast<int>(sizeof(stParams.stEncoder.acCodecName)), stParams.stEncoder.acCodecName,
        static_cast<int>(stParams.stEncoder.uiPayloadType),
        static_cast<int>(stParams.stEncoder.uiWidth), static_cast<int>(stParams.stEncoder.uiHeight),
        static_cast<int>(stParams.stEncoder.bIsVirtual), static_cast<int>(stParams.stEncoder.bSvc));
  char acLocal[MMV_ADDR_LEN] = {};
  char acRemote[MMV_ADDR_LEN] = {};
  memcpy(acLocal, stParams.stTrans.acLocalAddr, sizeof(acLocal) - 1);
  memcpy(acRemote, stParams.stTrans.acRemoteAddr, sizeof(acRemote) - 1);
  char acLocalMasked[kMaskedAddrLen] = {};
  char acRemoteMasked[kMaskedAddrLen] = {};
  (void)orv_filter_ipaddr_str(acLocal, acLocalMasked, sizeof(acLocalMasked));
  (void)orv_filter_ipaddr_str(acRemote, acRemoteMasked, sizeof(acRemoteMasked));
  MMV_LOGI("trans(local[%s:%d],remote[%s:%d],ipType[%d],qos:%d,uiMtu:%d)", acLocalMasked,
           stParams.stTrans.usLocalPort, acRemoteMasked, stParams.stTrans.usRemotePort,
           static_cast<int>(stParams.stTrans.uiIpType), static_cast<int>(stParams.stTrans.uiQos),
           static_cast<int>(stParams.stTrans.uiMtu));
}

uint32_t CheckSwitchEntry(void *hMmv, const char *pcNullText, uint32_t uiNullCode) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr) {
    MMV_LOGE("%s", pcNullText);
    return uiNullCode;
  }
  return MmvCheckListed(static_cast<MMVChannelInstance *>(hMmv));
}

}  // namespace

extern "C" {

uint32_t MMVOpenWithSwitch(void *hMmv, tagMMVOPENPARAMS *pstParams, uint64_t ulSwitchIn) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr || pstParams == nullptr) {
    MMV_LOGE("pstMmv or pstParams is null!");
    return MMV_ERR_PARAM;
  }
  uint64_t ulSwitch = ulSwitchIn & 0xFFFFFFFFull;
  MMV_LOGI("Enter switch:%x,enMediaType is %d callid is %d", static_cast<unsigned>(ulSwitch),
           static_cast<int>(pstParams->enMediaType), static_cast<int>(pstParams->uiCallId));
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  const uint32_t uiListed = MmvCheckListed(pstMmv);
  if (uiListed != MMV_OK) return uiListed;
  if (pstParams->stDevice.uiFlag == MMV_DEVICE_CAMERA &&
      pstParams->stDevice.ulDeviceId >= Mmv().uiCameraCount)
    pstParams->stDevice.ulDeviceId = 0;
  const bool bPreview = IsPreview(*pstParams);
  LogOpenRecord(*pstParams, ulSwitch);
  const tagMMVCODEC &stDec = pstParams->stDecoder;
  const bool bH265Pt34 = strncmp(stDec.acCodecName, "H265", sizeof(stDec.acCodecName)) == 0 &&
                         stDec.uiPayloadType == 34;
  if (!bPreview && (ulSwitch & MMV_PART_REMOTE_VIDEO) != 0 && !bH265Pt34 && stDec.bSvc == 0) {
    if (stDec.usDecPtNum == 0 && pstParams->stTrans.bEnableRtcpIFrame == 1) {
      MMV_LOGE("err>decoder pt num is 0");
      return MMV_ERR_FAILED;
    }
    char acList[84] = {};
    const uint32_t uiNum = stDec.usDecPtNum < MMV_DEC_PT_MAX ? stDec.usDecPtNum : MMV_DEC_PT_MAX;
    for (uint32_t i = 0; i < uiNum; ++i) {
      char acOne[8];
      (void)sprintf_s(acOne, sizeof(acOne), "%u ", static_cast<unsigned>(stDec.ausDecPt[i]));
      (void)strncat_s(acList, sizeof(acList), acOne, sizeof(acList) - strlen(acList) - 1);
    }
    MMV_LOGI("decoder pt:%s", acList);
  }
  const bool bFirstOpen = pstMmv->enCaptureType == MMV_CAPTURE_NONE;
  MMV_LOGI("pstDevice->uiFlag(%d), pstMmv->enCaptureType(%d) bFirstOpen (%d)",
           static_cast<int>(pstParams->stDevice.uiFlag), static_cast<int>(pstMmv->enCaptureType),
           bFirstOpen ? 1 : 0);
  VideoOpenDevice(pstMmv, pstParams, &ulSwitch, bFirstOpen);
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0 || bPreview)
    SetRenderParams(&pstMmv->stLocalRender, pstParams->stLocalRender, "local");
  if ((ulSwitch & MMV_PART_REMOTE_VIDEO) != 0)
    SetRenderParams(&pstMmv->stRemoteRender, pstParams->stRemoteRender, "remote");
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0) {
    MMV_LOGI("Set encoder!");
    SetBasicEncoderParam(pstMmv, pstParams);
    SetProtectionParam(pstMmv, pstParams);
  }
  SetTransParam(pstMmv, pstParams);
  SetOtherParam(pstMmv, pstParams, ulSwitch);
  SetBweParam(pstMmv);
  pstMmv->bPreview = bPreview ? 1 : 0;
  if (bPreview) {
    SetLocalPreviewParam(pstMmv);
  } else {
    pstMmv->ulOpenSwitch = 0xFFFFFFFFull;
    MMV_LOGI("NOT video preview,open switch:%x", static_cast<unsigned>(pstMmv->ulOpenSwitch));
  }
  if (pstMmv->enMediaType == MMV_VEL_AUX)
    pstMmv->ulOpenSwitch = ulSwitch;
  else
    pstMmv->ulOpenSwitch |= ulSwitch;
  MMV_LOGI("open switch:%x, start switch:%x", static_cast<unsigned>(pstMmv->ulOpenSwitch),
           static_cast<unsigned>(pstMmv->ulStartSwitch));
  if (bFirstOpen) {
    pstMmv->ulOpenStatus = 0;
    pstMmv->ulStartStatus = 0;
  }
  MMV_LOGI("opened status:%x, started status:%x", static_cast<unsigned>(pstMmv->ulOpenStatus),
           static_cast<unsigned>(pstMmv->ulStartStatus.load()));
  if (!bPreview) {
    const uint32_t uiRet = SetOtherSocketParam(pstMmv, pstParams, ulSwitch);
    if (uiRet != 0) {
      MMV_LOGE("err>SetOtherSocketParam fail:ret(%d)", static_cast<int>(uiRet));
      return MMV_ERR_FAILED;
    }
  }
  if ((ulSwitch & MMV_PART_REMOTE_VIDEO) != 0 && stDec.bSvc == 0) OpenRemoteVideo(pstMmv);
  if (((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0 || bPreview) && pstParams->stEncoder.bSvc == 0) {
    OpenLocalVideo(pstMmv);
    if (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA ||
        pstMmv->enCaptureType == MMV_CAPTURE_PICTURE) {
      if (pstMmv->bIsVirtual != 0)
        mmvStartRTPKeepAliveThread(pstMmv);
      else
        mmvStopRTPKeepAliveThread(pstMmv);
    }
  }
  CodecConnection(pstMmv, true);
  if (!bPreview) {
    CreateNetThread(pstMmv);
    CreateIFrameThread(pstMmv);
  }
  MMV_LOGI("Leave (%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)));
  return MMV_OK;
}

uint32_t MMVCloseWithSwitch(void *hMmv, uint32_t uiSwitch) {
  const uint32_t uiCheck = CheckSwitchEntry(hMmv, "hMmv is null!", MMV_ERR_NULL_HANDLE);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  MMV_LOGI("input switch:%x mediatype:%d[1:video 2:aux 4:vel-aux]", uiSwitch,
           static_cast<int>(pstMmv->enMediaType));
  const bool bEncoder = (uiSwitch & MMV_PART_LOCAL_VIDEO) != 0;
  const bool bDecoder = (uiSwitch & MMV_PART_REMOTE_VIDEO) != 0;
  MMV_LOGI("bEncoder:%x, bDecoder:%x", bEncoder ? 4u : 0u, bDecoder ? 8u : 0u);
  if ((bEncoder && pstMmv->hDecChannel == nullptr) ||
      (bDecoder && pstMmv->hEncChannel == nullptr) || (bEncoder && bDecoder)) {
    MMV_LOGI("DeleteThread!Recv,Net,IDR!");
    DeleteThread(pstMmv);
  }
  pstMmv->ulOpenSwitch &= static_cast<uint64_t>(~uiSwitch);
  MMV_LOGI("open switch:%x", static_cast<unsigned>(pstMmv->ulOpenSwitch));
  CodecConnection(pstMmv, false);
  mmvStopRTPKeepAliveThread(pstMmv);
  if (bEncoder || pstMmv->bPreview == 1) {
    MMV_LOGI("close encoder!");
    CloseLocalVideo(pstMmv);
  }
  if (bDecoder) {
    MMV_LOGI("close decoder!");
    CloseRemoteVideo(pstMmv);
  }
  if (pstMmv->bPreview == 0 && pstMmv->enCaptureType != MMV_CAPTURE_VELAUX) {
    if (pstMmv->bExtSocket == 0)
      MMV_LOGI("VideoCloseMediaSocket(%d)", static_cast<int>(VideoCloseMediaSocket(pstMmv)));
    else
      VideoReleaseAdoptedSocket(pstMmv);  // its owner closes it, possibly before a re-open
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVStartWithSwitch(void *hMmv, uint64_t ulSwitch) {
  MMV_LOGI("Enter(%08x) ulSwitch %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(ulSwitch));
  const uint32_t uiCheck = CheckSwitchEntry(hMmv, "hMmv is null!", MMV_ERR_NULL_HANDLE);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  const uint64_t ulOld = pstMmv->ulStartSwitch;
  pstMmv->ulStartSwitch = ulOld | ulSwitch;
  MMV_LOGI("start switch(%08x | %08x = %08x)", static_cast<unsigned>(ulOld),
           static_cast<unsigned>(ulSwitch), static_cast<unsigned>(pstMmv->ulStartSwitch));
  if ((ulSwitch & MMV_PART_REMOTE_VIDEO) != 0)
    MmvRaiseEvent(pstMmv, kEventRemoteStarted, nullptr, 0);
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0 || pstMmv->bPreview == 1) {
    int iRet = StartEncoder(pstMmv);
    if (iRet != 1) MMV_LOGE("err>StartEncoder error ret(%d)", iRet);
    iRet = StartCapture(pstMmv);
    if (iRet == 1) {
      if (pstMmv->hCapture != nullptr) CaptureRefreshView(pstMmv, 1);
    } else {
      MMV_LOGE("err>StartCapture error ret(%d)", iRet);
    }
    MmvRaiseEvent(pstMmv, kEventLocalStarted, nullptr, 0);
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVStopWithSwitch(void *hMmv, uint64_t ulSwitch) {
  MMV_LOGI("Enter(%08x) ulSwitch %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(ulSwitch));
  const uint32_t uiCheck = CheckSwitchEntry(hMmv, "pstMmv is null!", MMV_ERR_NULL_HANDLE);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  const uint64_t ulOld = pstMmv->ulStartSwitch;
  pstMmv->ulStartSwitch = ulOld & ~ulSwitch;
  MMV_LOGI("stop switch(%08x | %08x = %08x)", static_cast<unsigned>(~ulOld),
           static_cast<unsigned>(ulSwitch), static_cast<unsigned>(~pstMmv->ulStartSwitch));
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0) {
    int iRet = StopEncoder(pstMmv);
    if (iRet != 1) MMV_LOGE("err>StopEncoder error ret(%d)", iRet);
    iRet = StopCapture(pstMmv);
    if (iRet != 1) MMV_LOGE("err>StopCapture error ret(%d)", iRet);
    MmvRaiseEvent(pstMmv, kEventLocalStopped, nullptr, 0);
  }
  if ((ulSwitch & MMV_PART_REMOTE_VIDEO) != 0)
    MmvRaiseEvent(pstMmv, kEventRemoteStopped, nullptr, 0);
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVVideoControl(void *hMmv, uint32_t uiControl) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  MMV_LOGI("pstMmv is %x, channelSwitch is %x",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)), uiControl);
  if (hMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  const uint32_t uiListed = MmvCheckListed(pstMmv);
  if (uiListed != MMV_OK) return uiListed;
  if (pstMmv->pstNetWorker == nullptr && pstMmv->pstIFrameWorker == nullptr) {
    MMV_LOGE("never opened yet");
    return MMV_ERR_FAILED;
  }
  auto Has = [uiControl](uint32_t uiBit) { return (uiControl & uiBit) != 0; };
  auto Fail = []() {
    MMV_LOGI("RETURN");
    return MMV_ERR_FAILED;
  };
  if (Has(kCtrlStop)) {
    if (Has(MMV_PART_CAPTURE)) {
      pstMmv->ulStartSwitch &= ~MMV_PART_CAPTURE;
      if (StopCapture(pstMmv) == 0) return Fail();
    }
    if (Has(MMV_PART_LOCAL_VIDEO)) {
      pstMmv->ulStartSwitch &= ~MMV_PART_LOCAL_VIDEO;
      if (StopEncoder(pstMmv) == 0) return Fail();
    }
    if (Has(MMV_PART_PREVIEW)) pstMmv->ulStartSwitch &= ~MMV_PART_PREVIEW;
    if (Has(MMV_PART_STATUS)) pstMmv->ulStartSwitch &= ~MMV_PART_STATUS;
  }
  if (Has(kCtrlClose)) {
    if (Has(MMV_PART_PREVIEW)) pstMmv->ulOpenSwitch &= ~MMV_PART_PREVIEW;
    if (Has(MMV_PART_STATUS)) pstMmv->ulOpenSwitch &= ~MMV_PART_STATUS;
    if (Has(MMV_PART_LOCAL_VIDEO)) {
      pstMmv->ulOpenSwitch &= ~MMV_PART_LOCAL_VIDEO;
      if (CloseEncoder(pstMmv) == 0) return Fail();
    }
    if (Has(MMV_PART_CAPTURE)) {
      pstMmv->ulOpenSwitch &= ~MMV_PART_CAPTURE;
      if (CloseCapture(pstMmv) == 0) return Fail();
    }
  }
  if (Has(kCtrlOpen)) {
    if (Has(MMV_PART_CAPTURE)) {
      pstMmv->ulOpenSwitch |= MMV_PART_CAPTURE;
      if (OpenCapture(pstMmv) == 0) return Fail();
    }
    if (Has(MMV_PART_LOCAL_VIDEO)) {
      pstMmv->ulOpenSwitch |= MMV_PART_LOCAL_VIDEO;
      if (OpenEncoder(pstMmv) == 0) return Fail();
    }
    if (Has(MMV_PART_STATUS)) pstMmv->ulOpenSwitch |= MMV_PART_STATUS;
  }
  if (Has(kCtrlStart)) {
    if (Has(MMV_PART_STATUS)) pstMmv->ulStartSwitch |= MMV_PART_STATUS;
    if (Has(MMV_PART_PREVIEW)) {
      if (ReStartCapture(pstMmv) == 0) MMV_LOGE("ReStartCapture err!");
      pstMmv->ulStartSwitch |= MMV_PART_PREVIEW;
    }
    if (Has(MMV_PART_LOCAL_VIDEO)) {
      pstMmv->ulStartSwitch |= MMV_PART_LOCAL_VIDEO;
      if (StartEncoder(pstMmv) == 0) return Fail();
    }
    if (Has(MMV_PART_CAPTURE)) {
      pstMmv->ulStartSwitch |= MMV_PART_CAPTURE;
      const int iRet = StartCapture(pstMmv);
      if (pstMmv->hCapture != nullptr) CaptureRefreshView(pstMmv, 1);
      if (iRet == 0) return Fail();
    }
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

}  // extern "C"
