// The capture object of a channel: an engine capture channel of the external-input kind, sized from
// the channel, connected to its encoder channel, started with the frame-pull thread that feeds it,
// stopped and closed again; the device change and the capture capability queries.
#include <sched.h>

#include "mmv/mmv_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kCapOverTimeInterval = 33;
constexpr uint32_t kLocalRenderFps = 15;
constexpr uint32_t kMaxCameraCaps = 60;
constexpr uint32_t kCrcMask = 0x7FFFFFFFu;

bool Has(uint64_t ulWord, uint64_t ulBit) {
  return (ulWord & ulBit) != 0;
}

// Picture size a data or vel-aux source reports (0 x 0 when it has no size function).
void AskSourceSize(MMVChannelInstance *pstMmv, int *piWidth, int *piHeight) {
  *piWidth = 0;
  *piHeight = 0;
  if (pstMmv->pfnSecondDevice != nullptr) {
    (void)pstMmv->pfnSecondDevice(piWidth, piHeight);
  } else if (pstMmv->pfnDataCapture != nullptr) {
    (void)pstMmv->pfnDataCapture(nullptr, piWidth, piHeight);
  }
}

void SetCaptureSize(MMVChannelInstance *pstMmv) {
  switch (pstMmv->enCaptureType) {
    case MMV_CAPTURE_DATA:
    case MMV_CAPTURE_VELAUX: {
      int iWidth = 0;
      int iHeight = 0;
      AskSourceSize(pstMmv, &iWidth, &iHeight);
      const int iEncWidth = static_cast<int>(pstMmv->uiEncWidth);
      const int iEncHeight = static_cast<int>(pstMmv->uiEncHeight);
      pstMmv->uiCaptureWidth = static_cast<uint32_t>(iWidth > iEncWidth ? iWidth : iEncWidth);
      pstMmv->uiCaptureHeight = static_cast<uint32_t>(iHeight > iEncHeight ? iHeight : iEncHeight);
      pstMmv->uiCaptureFrameRate = pstMmv->uiEncFrameRate.load();
      MMV_LOGI("data size:%d x %d, rate %d", static_cast<int>(pstMmv->uiCaptureWidth.load()),
               static_cast<int>(pstMmv->uiCaptureHeight.load()),
               static_cast<int>(pstMmv->uiCaptureFrameRate));
      break;
    }
    case MMV_CAPTURE_EMPTY:
      break;
    default:
      if (Has(pstMmv->ulOpenSwitch, MMV_PART_LOCAL_VIDEO)) {
        pstMmv->uiCaptureWidth = pstMmv->uiEncWidth;
        pstMmv->uiCaptureHeight = pstMmv->uiEncHeight;
        pstMmv->uiCaptureFrameRate = pstMmv->uiEncFrameRate.load();
        MMV_LOGI("capture is using ENCODER size:%dx%d %dfps", static_cast<int>(pstMmv->uiEncWidth),
                 static_cast<int>(pstMmv->uiEncHeight),
                 static_cast<int>(pstMmv->uiEncFrameRate.load()));
      } else {
        pstMmv->uiCaptureWidth = static_cast<uint32_t>(pstMmv->stLocalRender.stRect.ulWidth);
        pstMmv->uiCaptureHeight = static_cast<uint32_t>(pstMmv->stLocalRender.stRect.ulHeight);
        pstMmv->uiCaptureFrameRate = kLocalRenderFps;
        MMV_LOGI("capture is using LCLRENDER size:%dx%d",
                 static_cast<int>(pstMmv->uiCaptureWidth.load()),
                 static_cast<int>(pstMmv->uiCaptureHeight.load()));
      }
      break;
  }
}

// The connected flag records only a connection the engine made, so a refused one is tried again by
// the next open of the capture or of the encoder.
void ConnectCaptureToEncoderImpl(MMVChannelInstance *pstMmv) {
  if (pstMmv->hCapture == nullptr || pstMmv->hEncChannel == nullptr || pstMmv->bCapConnected) {
    return;
  }
  MMV_LOGI("VXE_V_Capture_Connect hCapture:%x hEncChannel:%x",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hCapture)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
  const uint32_t uiRet = VXE_V_Capture_Connect(pstMmv->hCapture, pstMmv->hEncChannel);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Capture_Connect(capture,encoder):ret(%d)", static_cast<int>(uiRet));
    return;
  }
  MMV_LOGI("VXE_V_Capture_Connect ok");
  pstMmv->bCapConnected = 1;
}

// The pull thread ends within a pass and a frame interval (at most a second) unless the
// application's capture function keeps it: the stop waits that long and then leaves the thread to
// end by itself, without the channel.
constexpr uint32_t kPullStopBoundMs = 2000;

void PullThreadBody(MmvWorker *pstWorker) {
  (void)MMVActiveCapture(pstWorker);
}

void JoinCaptureThread(MMVChannelInstance *pstMmv) {
  if (!pstMmv->bCaptureThreadValid) return;
  pstMmv->bCaptureThreadExit = 1;
  if (MmvWorkerStop(pstMmv->pstCaptureWorker, kPullStopBoundMs) != 0)
    MMV_LOGE("err>capture thread did not end in %u ms, left to end by itself", kPullStopBoundMs);
  pstMmv->pstCaptureWorker = nullptr;
  pstMmv->bCaptureThreadValid = 0;
}

// CRC-32 step with the reflected polynomial 0xEDB88320, no final inversion.
uint32_t VideoCrc32(const uint8_t *pucData, uint32_t uiLen, uint32_t uiCrc) {
  static uint32_t s_auiTable[256];
  static bool s_bTableReady = [] {
    for (uint32_t uiByte = 0; uiByte < 256; ++uiByte) {
      uint32_t uiValue = uiByte;
      for (int iBit = 0; iBit < 8; ++iBit) {
        uiValue = (uiValue & 1) != 0 ? (uiValue >> 1) ^ 0xEDB88320u : uiValue >> 1;
      }
      s_auiTable[uiByte] = uiValue;
    }
    return true;
  }();
  (void)s_bTableReady;
  for (uint32_t uiIndex = 0; uiIndex < uiLen; ++uiIndex) {
    uiCrc = (uiCrc >> 8) ^ s_auiTable[(uiCrc ^ pucData[uiIndex]) & 0xFFu];
  }
  return uiCrc;
}

}  // namespace

void ConnectCaptureToEncoder(MMVChannelInstance *pstMmv) {
  ConnectCaptureToEncoderImpl(pstMmv);
}

int OpenCapture(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kOpen, MMV_PART_CAPTURE);
  const bool bOpened = stCase.bStatus;
  const bool bOpening = stCase.bSwitch;
  if (!bOpened && !bOpening) {
    MMV_LOGD("RETURN");
    return 1;
  }
  if (!bOpened) {
    _VXE_V_CAMERA_INFO stCamera;
    (void)memset_s(&stCamera, sizeof(stCamera), 0, sizeof(stCamera));
    if (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA) {
      MMV_LOGI("VXE_V_Engine_EnumCamera:uiCaptureId(%d)", static_cast<int>(pstMmv->uiCaptureId));
      const uint32_t uiEnum = VXE_V_Engine_EnumCamera(pstMmv->uiCaptureId, &stCamera);
      MMV_LOGI("VXE_V_Engine_EnumCamera:ret(%d)", static_cast<int>(uiEnum));
      if (uiEnum != 0) {
        MMV_LOGE("err>capture change:from %d to %d", static_cast<int>(pstMmv->enCaptureType),
                 static_cast<int>(MMV_CAPTURE_DEFAULT));
        pstMmv->enCaptureType = MMV_CAPTURE_DEFAULT;
      } else {
        stCamera.szCameraName[VXE_V_CAMERA_NAME_LEN - 1] = '\0';
        stCamera.szCameraID[VXE_V_CAMERA_ID_LEN - 1] = '\0';
        MMV_LOGI("stCaptureName:%s, ID:%s", stCamera.szCameraName, stCamera.szCameraID);
      }
    }
    MMV_LOGI("VXE_V_Capture_Create:");
    void *hCapture = nullptr;
    const uint32_t uiRet = VXE_V_Capture_Create(&hCapture, nullptr, 0);
    if (uiRet != 0 || hCapture == nullptr) {
      MmvRaiseEvent(pstMmv, MMV_ERROR_START_SEND_ERROR, nullptr, 0);
      MMV_LOGE("err>VXE_V_Capture_Create:ret(%d)", static_cast<int>(uiRet));
      return 0;
    }
    pstMmv->hCapture = hCapture;
    MMV_LOGI("VXE_V_Capture_Create ok! pstMmv->hCapture:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(hCapture)));
    pstMmv->ulOpenStatus |= MMV_PART_CAPTURE;
  }
  SetCaptureSize(pstMmv);
  if (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA) {
    const uint32_t uiSet = CaptureSetParams(pstMmv);
    if (uiSet != 0) MMV_LOGE("err>CaptureSetParams:ret(%d)", static_cast<int>(uiSet));
  }
  ConnectCaptureToEncoderImpl(pstMmv);
  if (pstMmv->stLocalRender.pRender == 0 && Mmv().pfnLocalFrame.load() != nullptr &&
      (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA ||
       pstMmv->enCaptureType == MMV_CAPTURE_PICTURE)) {
    (void)RegisterLocalFrameCallback(pstMmv);
  }
  MMV_LOGD("RETURN");
  return 1;
}

uint32_t CaptureSetParams(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("pstMmv is null!");
    return MMV_ERR_PARAM;
  }
  _VXE_V_CAPTURE_PARAMS stParams = {};
  stParams.uiWidth = pstMmv->uiCaptureWidth;
  stParams.uiHeight = pstMmv->uiCaptureHeight;
  stParams.uiFrameRate = pstMmv->uiCaptureFrameRate;
  _VXE_V_CAPTURE_PARAMS stOld = {};
  (void)VXE_V_Capture_GetParams(pstMmv->hCapture, &stOld);
  MMV_LOGI("old resolution is %ux%u@%ufps", stOld.uiWidth, stOld.uiHeight, stOld.uiFrameRate);
  if ((stParams.uiHeight > stOld.uiHeight || stParams.uiWidth > stOld.uiWidth ||
       stParams.uiFrameRate > stOld.uiFrameRate) &&
      Has(pstMmv->ulStartStatus, MMV_PART_CAPTURE)) {
    MMV_LOGI("resolution change bigger! need restart");
    MMV_LOGI("resolution change bigger! but not need restart for ios");
  }
  MMV_LOGI("Capture Rotation choose %d, Rotation:%d, iRet:%d",
           static_cast<int>(pstMmv->uiCaptureRotation), 0, 0);
  MMV_LOGI("Capture Param is %ux%u @%ufps, CaptureSource %d", stParams.uiWidth, stParams.uiHeight,
           stParams.uiFrameRate, static_cast<int>(stParams.eCaptureSource));
  const uint32_t uiRet = VXE_V_Capture_SetParams(pstMmv->hCapture, &stParams);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Capture_SetParams:%d", static_cast<int>(uiRet));
  } else {
    MMV_LOGI("VXE_V_Capture_SetParams ok");
  }
  _VXE_V_CAP_CHR_PARAMS stChr = {kCapOverTimeInterval};
  const uint32_t uiChr = VXE_V_Capture_SetChrParams(pstMmv->hCapture, &stChr);
  if (uiChr != 0) MMV_LOGW("err>VXE_V_Capture_SetChrParams:%d", static_cast<int>(uiChr));
  return 0;
}

int CloseCapture(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kClose, MMV_PART_CAPTURE);
  const bool bOpened = stCase.bStatus;
  const bool bOpening = stCase.bSwitch;
  if (!bOpened || bOpening) {
    MMV_LOGD("RETURN");
    return 1;
  }
  (void)DeRegisterLocalFrameCallback(pstMmv);
  pstMmv->ulStartSwitch &= ~MMV_PART_CAPTURE;
  const int iStop = StopCapture(pstMmv);
  if (iStop != 1) MMV_LOGE("err>StopCapture:ret(%d)", iStop);
  if (EngineCaptureClose(pstMmv) != 1) return 0;
  pstMmv->ulOpenStatus &= ~MMV_PART_CAPTURE;
  MMV_LOGD("RETURN");
  return 1;
}

int EngineCaptureClose(MMVChannelInstance *pstMmv) {
  if (pstMmv->hCapture != nullptr && pstMmv->hEncChannel != nullptr) {
    const uint32_t uiRet = VXE_V_Capture_Disconnect(pstMmv->hCapture, pstMmv->hEncChannel);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Capture_Disconnect(capture,encoder):ret(%d)", static_cast<int>(uiRet));
    }
    pstMmv->bCapConnected = 0;
  }
  if (pstMmv->hCapture == nullptr) return 1;
  const uint32_t uiRet = VXE_V_Capture_Delete(pstMmv->hCapture);
  if (uiRet != 0) MMV_LOGE("err>VXE_V_Capture_Delete:ret(%d)", static_cast<int>(uiRet));
  // While the engine still holds the capture the handle is kept, so that a later close can
  // release it.
  if (MmvEngineKeepsObject(uiRet)) return 0;
  pstMmv->hCapture = nullptr;
  pstMmv->bCapConnected = 0;
  return 1;
}

int StartCapture(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kStart, MMV_PART_CAPTURE);
  const bool bStarted = stCase.bStatus;
  const bool bStarting = stCase.bSwitch;
  if (bStarted && bStarting) {
    if (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA) {
      if (Mmv().bBackgrounded != 0) {
        MMV_LOGI("backgrounded,do not call CaptureSetParams");
        Mmv().bBackgrounded = 0;
        return 1;
      }
      MMV_LOGI("CaptureSetParams:");
      const uint32_t uiSet = CaptureSetParams(pstMmv);
      if (uiSet != 0) {
        MMV_LOGE("err>CaptureSetParams:%d", static_cast<int>(uiSet));
      } else {
        MMV_LOGI("CaptureSetParams ok");
      }
    }
    MMV_LOGD("RETURN");
    return 1;
  }
  if (!bStarting) {
    MMV_LOGD("RETURN");
    return 1;
  }
  if (pstMmv->enCaptureType == MMV_CAPTURE_CAMERA) {
    const uint32_t uiSet = CaptureSetParams(pstMmv);
    if (uiSet != 0) MMV_LOGE("err>CaptureSetParams:ret(%d)", static_cast<int>(uiSet));
  }
  if (pstMmv->hCapture == nullptr) {
    MMV_LOGD("RETURN");
    return 1;
  }
  if (pstMmv->enCaptureType != MMV_CAPTURE_EMPTY) {
    const uint32_t uiSet = CaptureSetParams(pstMmv);
    MMV_LOGI("CaptureSetParams:ret(%d)", static_cast<int>(uiSet));
    MMV_LOGI("VXE_V_Capture_Start hCapture:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hCapture)));
    const uint32_t uiRet = VXE_V_Capture_Start(pstMmv->hCapture);
    if (uiRet != 0) {
      MMV_LOGE("err>VXE_V_Capture_Start:ret(%d)", static_cast<int>(uiRet));
      MmvRaiseEvent(pstMmv, MMV_ERROR_START_SEND_ERROR, nullptr, 0);
      return 0;
    }
    MMV_LOGI("VXE_V_Capture_Start ok");
  }
  if (pstMmv->uiNoCap == 0 && pstMmv->enCaptureType != MMV_CAPTURE_CAMERA &&
      !pstMmv->bCaptureThreadValid) {
    pstMmv->bCaptureThreadExit = 0;
    pstMmv->pstCaptureWorker = MmvWorkerStart(pstMmv, PullThreadBody);
    if (pstMmv->pstCaptureWorker != nullptr) {
      pstMmv->bCaptureThreadValid = 1;
    } else {
      MMV_LOGE("err>capture thread not created");
    }
    MMV_LOGI("pstMmv->hCaptureThread:0x%x", static_cast<unsigned>(pstMmv->bCaptureThreadValid));
  }
  pstMmv->ulStartStatus |= MMV_PART_CAPTURE;
  MMV_LOGD("RETURN");
  return 1;
}

int StopCapture(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  const MmvCase stCase = MmvLogCase(pstMmv, MmvStep::kStop, MMV_PART_CAPTURE);
  const bool bStarted = stCase.bStatus;
  const bool bStarting = stCase.bSwitch;
  if (!bStarted || bStarting) {
    MMV_LOGD("RETURN");
    return 1;
  }
  if (pstMmv->hCapture != nullptr) {
    if (pstMmv->enCaptureType != MMV_CAPTURE_EMPTY) {
      MMV_LOGI("VXE_V_Capture_Stop:");
      const uint32_t uiRet = VXE_V_Capture_Stop(pstMmv->hCapture);
      if (uiRet != 0) {
        MMV_LOGE("err>VXE_V_Capture_Stop:%d", static_cast<int>(uiRet));
      } else {
        MMV_LOGI("VXE_V_Capture_Stop ok");
      }
    }
    MMV_LOGI("hCaptureThread is %x, enCaptureType is %d",
             static_cast<unsigned>(pstMmv->bCaptureThreadValid),
             static_cast<int>(pstMmv->enCaptureType));
    if (pstMmv->enCaptureType != MMV_CAPTURE_CAMERA) JoinCaptureThread(pstMmv);
    CaptureRefreshView(pstMmv, 0);
  }
  pstMmv->bCapFirstFrame = 0;
  MMV_LOGI("bCapFirstFrame:%d", 0);
  pstMmv->ulStartStatus &= ~MMV_PART_CAPTURE;
  MMV_LOGD("RETURN");
  return 1;
}

void CaptureRefreshView(MMVChannelInstance *pstMmv, uint32_t bAddView) {
  MMV_LOGI("pstMmv:%u, bAddView:%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv)),
           bAddView);
  if (pstMmv == nullptr || pstMmv->pfnCallback == nullptr) return;
  uint32_t uiData = bAddView;
  if (pstMmv->bPreview != 0) {
    MMV_LOGI("MMV_NEED_REFRESH_CAMERA_VIEW_PREVIEW, addview:%d, Preview:%d",
             static_cast<int>(bAddView), static_cast<int>(pstMmv->bPreview));
    MmvRaiseEvent(pstMmv, MMV_NEED_REFRESH_CAMERA_VIEW_PREVIEW, &uiData, sizeof(uiData));
    return;
  }
  MMV_LOGI("MMV_NEED_REFRESH_CAMERA_VIEW, addview:%d", static_cast<int>(bAddView));
  MmvRaiseEvent(pstMmv, MMV_NEED_REFRESH_CAMERA_VIEW, &uiData, sizeof(uiData));
}

int ReStartCapture(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv is null");
    return 0;
  }
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  if (pstMmv->enCaptureType != MMV_CAPTURE_CAMERA) return 1;
  if (pstMmv->bCapFirstFrame.load() != 0) {
    MMV_LOGI("bCapFirstFrame:%d", static_cast<int>(pstMmv->bCapFirstFrame.load()));
    return 1;
  }
  if (pstMmv->hCapture == nullptr) {
    MMV_LOGW("capture handle is null");
    return 0;
  }
  MMV_LOGI("VXE_V_Capture_Stop:");
  uint32_t uiRet = VXE_V_Capture_Stop(pstMmv->hCapture);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Capture_Stop:%d", static_cast<int>(uiRet));
    return 0;
  }
  MMV_LOGI("VXE_V_Capture_Stop ok");
  MMV_LOGI("VXE_V_Capture_Start:");
  uiRet = VXE_V_Capture_Start(pstMmv->hCapture);
  if (uiRet != 0) {
    MMV_LOGE("err>VXE_V_Capture_Start:ret(%d)", static_cast<int>(uiRet));
    return 0;
  }
  MMV_LOGI("VXE_V_Capture_Start ok");
  return 1;
}

// The platform's time-constraint class (period 0, computation 5 ms, constraint 10 ms, not
// preemptible) has no counterpart that an unprivileged Linux process may use: real-time policies
// need CAP_SYS_NICE. The calling thread therefore keeps normal time-sharing scheduling; nothing is
// raised, and the pull thread only paces itself to the encoder frame rate.
void move_pthread_to_realtime_scheduling_class() {}

extern "C" {

uint32_t MMVModifyDevice(void *hMmv, tagMMVDEVICE *pstDevice) {
  MMV_LOGI("Enter(%08x,%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstDevice)));
  uint32_t uiRet = MmvCheckEntry(hMmv);
  if (uiRet != MMV_OK) return uiRet;
  if (pstDevice == nullptr) {
    MMV_LOGE("pstDevice is null!");
    return MMV_ERR_PARAM;
  }
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  uiRet = MmvCheckListed(pstMmv);
  if (uiRet != MMV_OK) return uiRet;
  MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
  MMV_LOGI("ulChannelStarted: 0x%x pstDevice->uiFlag:%d",
           static_cast<unsigned>(pstMmv->ulStartStatus), static_cast<int>(pstDevice->uiFlag));
  const uint32_t uiOldRotation = pstMmv->uiCaptureRotation;
  if (pstDevice->uiRotation != uiOldRotation) MMV_LOGI("uiOldRotation: %u", uiOldRotation);

  bool bChange = false;
  if (Has(pstDevice->uiFlag, MMV_DEVICE_CAMERA)) {
    if (pstMmv->enCaptureType != MMV_CAPTURE_CAMERA) {
      MMV_LOGI("current type(%d) change to camera", static_cast<int>(pstMmv->enCaptureType));
      bChange = true;
    } else if (pstDevice->ulDeviceId != pstMmv->uiCaptureId ||
               pstDevice->uiDeviceWord != pstMmv->uniDeviceId) {
      MMV_LOGI("camera id %u -> %u, device id %u -> %u", pstMmv->uiCaptureId,
               static_cast<unsigned>(pstDevice->ulDeviceId), pstMmv->uniDeviceId,
               pstDevice->uiDeviceWord);
      bChange = true;
    }
  } else if (Has(pstDevice->uiFlag, MMV_DEVICE_DATA)) {
    if (pstMmv->enCaptureType != MMV_CAPTURE_DATA) {
      MMV_LOGI("current type(%d) change to data", static_cast<int>(pstMmv->enCaptureType));
      bChange = true;
    }
  } else if (Has(pstDevice->uiFlag, MMV_DEVICE_FILE)) {
    pstDevice->acFileName[MMV_NAME_LEN - 1] = '\0';
    MMV_LOGI("pstDevice->acFileInName: %s", pstDevice->acFileName);
    bChange = true;
  }

  if (bChange) {
    const uint64_t ulOpenSwitch = pstMmv->ulOpenSwitch;
    const uint64_t ulStartSwitch = pstMmv->ulStartSwitch;
    pstMmv->ulStartSwitch &= ~(MMV_PART_PREVIEW | MMV_PART_CAPTURE);
    int iRet = StopCapture(pstMmv);
    if (iRet != 1) MMV_LOGE("err>StopCapture:ret(%d)", iRet);
    pstMmv->ulOpenSwitch &= ~MMV_PART_CAPTURE;
    iRet = CloseCapture(pstMmv);
    if (iRet != 1) MMV_LOGE("err>CloseCapture:ret(%d)", iRet);

    if (Has(pstDevice->uiFlag, MMV_DEVICE_CAMERA)) {
      pstMmv->enCaptureType = MMV_CAPTURE_CAMERA;
      pstMmv->uiCaptureId = static_cast<uint32_t>(pstDevice->ulDeviceId);
      pstMmv->uniDeviceId = pstDevice->uiDeviceWord;
      pstMmv->uiCaptureWidth = 0;
      pstMmv->uiCaptureHeight = 0;
      pstMmv->uiCaptureFrameRate = 0;
      pstMmv->uiCaptureRotation = pstDevice->uiRotation;
      MMV_LOGI("pstDevice->uiVideoOrient:%u", pstDevice->uiRotation);
    } else if (pstDevice->uiFlag == MMV_DEVICE_FILE) {
      if (pstDevice->acFileName[0] == '\0') {
        pstMmv->enCaptureType = MMV_CAPTURE_DEFAULT;
      } else if (PLAX_StrCmp(pstDevice->acFileName, "empty") == 0) {
        pstMmv->enCaptureType = MMV_CAPTURE_EMPTY;
      } else {
        pstMmv->enCaptureType = MMV_CAPTURE_PICTURE;
        if (strcpy_s(pstMmv->acCaptureFile, sizeof(pstMmv->acCaptureFile), pstDevice->acFileName) !=
            0) {
          MMV_LOGE("strcpy_s fail!");
        }
        MMV_LOGI("pstMmv->acCaptureFile: %s", pstMmv->acCaptureFile);
      }
    } else if (pstDevice->uiFlag == MMV_DEVICE_DATA) {
      pstMmv->enCaptureType = MMV_CAPTURE_DATA;
      pstMmv->pfnDataCapture = reinterpret_cast<MMVDataCaptureFunc>(pstDevice->ulDeviceId);
      pstMmv->pfnSecondDevice = reinterpret_cast<MMVResolutionFunc>(pstDevice->pfnResolution);
    } else {
      pstMmv->enCaptureType = MMV_CAPTURE_DEFAULT;
    }
    MMV_LOGI("new capture type:%d OpenCapture Rotation:%d", static_cast<int>(pstMmv->enCaptureType),
             static_cast<int>(pstMmv->uiCaptureRotation));

    if (Has(ulOpenSwitch, MMV_PART_CAPTURE)) {
      pstMmv->ulOpenSwitch |= MMV_PART_CAPTURE;
      if (OpenCapture(pstMmv) != 1) MMV_LOGE("err>OpenCapture:ret(%d)", 0);
    }
    if (Has(ulStartSwitch, MMV_PART_CAPTURE)) {
      pstMmv->ulStartSwitch |= MMV_PART_CAPTURE;
      if (StartCapture(pstMmv) != 1) {
        MMV_LOGE("err>StartCapture:%d", 0);
      } else if (pstMmv->hCapture != nullptr) {
        CaptureRefreshView(pstMmv, 1);
      }
    }
    if (Has(ulStartSwitch, MMV_PART_PREVIEW)) pstMmv->ulStartSwitch |= MMV_PART_PREVIEW;
  }

  if (Has(pstDevice->uiFlag, MMV_DEVICE_CAMERA) && pstDevice->uiRotation != uiOldRotation) {
    MMV_LOGI("Rotation old:%u, new:%u", uiOldRotation, pstDevice->uiRotation);
    pstMmv->uiCaptureRotation = pstDevice->uiRotation;
    const uint32_t uiSet = CaptureSetParams(pstMmv);
    if (uiSet != 0) MMV_LOGE("err>CaptureSetParams:ret(%d)", static_cast<int>(uiSet));
  }
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVGetCaptureCount(uint32_t *puiCount) {
  if (puiCount == nullptr) {
    MMV_LOGE("err>input error");
    return MMV_ERR_PARAM;
  }
  *puiCount = 0;
  return MMV_OK;
}

uint32_t MMVGetCaptureCapsCount(tagMMVCAPTUREINFO *pstCaptureInfo) {
  MMV_LOGI("MMVGetCaptureCapsCount(%08x)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstCaptureInfo)));
  if (pstCaptureInfo == nullptr) {
    MMV_LOGE("pstCaptureInfo is null!");
    return MMV_ERR_PARAM;
  }
  _VXE_V_CAMERA_INFO stCamera;
  (void)memset_s(&stCamera, sizeof(stCamera), 0, sizeof(stCamera));
  const uint32_t uiEnum = VXE_V_Engine_EnumCamera(pstCaptureInfo->uiIndex, &stCamera);
  if (uiEnum != 0) {
    MMV_LOGE("err>VXE_V_Engine_EnumCamera:ret(%d)", static_cast<int>(uiEnum));
    return MMV_ERR_FAILED;
  }
  MMV_LOGI("VXE_V_Engine_EnumCamera ok");
  stCamera.szCameraName[VXE_V_CAMERA_NAME_LEN - 1] = '\0';
  stCamera.szCameraID[VXE_V_CAMERA_ID_LEN - 1] = '\0';
  if (strcpy_s(pstCaptureInfo->acName, sizeof(pstCaptureInfo->acName), stCamera.szCameraName) !=
          0 ||
      strcpy_s(pstCaptureInfo->acId, sizeof(pstCaptureInfo->acId), stCamera.szCameraID) != 0) {
    MMV_LOGE("strcpy_s fail!");
  }
  int iCount = 0;
  const uint32_t uiRet = VXE_V_Engine_GetCapabilityCount(&stCamera, &iCount);
  if (uiRet != 0 || iCount <= 0) {
    MMV_LOGE("err>VXE_V_Engine_GetCapabilityCount:ret(%d), count:%d", static_cast<int>(uiRet),
             iCount);
    return MMV_OK;
  }
  uint32_t uiCount = static_cast<uint32_t>(iCount);
  MMV_LOGI("VXE_V_Engine_GetCapabilityCount ret:%d, count:%u", static_cast<int>(uiRet), uiCount);
  if (uiCount > kMaxCameraCaps) {
    MMV_LOGE("err>camera caps num change:%d to %d", static_cast<int>(uiCount),
             static_cast<int>(kMaxCameraCaps));
    uiCount = kMaxCameraCaps;
  }
  pstCaptureInfo->uiCapsCount = uiCount;
  MMV_LOGI("MMVGetCaptureCapsCount(%d, %s, %d)", static_cast<int>(pstCaptureInfo->uiIndex),
           pstCaptureInfo->acName, static_cast<int>(uiCount));
  MMV_LOGD("RETURN");
  return MMV_OK;
}

uint32_t MMVEnumCaptureCaps(uint32_t uiCamera, uint32_t uiCapability,
                            tagMMVCAPTURECAPABILITY *pstCaps) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (pstCaps == nullptr) {
    MMV_LOGE("pstCaps is null!");
    return MMV_ERR_PARAM;
  }
  MMV_LOGI("MMVEnumCaptureCaps(camera:%u, capability:%u)", uiCamera, uiCapability);
  _VXE_V_CAMERA_INFO stCamera;
  (void)memset_s(&stCamera, sizeof(stCamera), 0, sizeof(stCamera));
  const uint32_t uiEnum = VXE_V_Engine_EnumCamera(uiCamera, &stCamera);
  if (uiEnum != 0) {
    MMV_LOGE("err>VXE_V_Engine_EnumCamera:ret(%d)", static_cast<int>(uiEnum));
    return MMV_ERR_FAILED;
  }
  _VXE_V_CAPTURE_CAPABILITY stCap = {};
  const uint32_t uiRet =
      VXE_V_Engine_EnumCapability(&stCamera, static_cast<int>(uiCapability), &stCap);
  if (uiRet == 0) {
    pstCaps->uiWidth = stCap.uiWidth;
    pstCaps->uiHeight = stCap.uiHeight;
    pstCaps->uiFrameRate = stCap.uiCapFps;
  } else {
    MMV_LOGE("err>VXE_V_Engine_EnumCapability:ret(%d)", static_cast<int>(uiRet));
  }
  MMV_LOGI("VXE_V_Engine_EnumCapability:%ux%u@%ufps, type:%u, index: %d, %dx%d@%d", stCap.uiWidth,
           stCap.uiHeight, stCap.uiCapFps, stCap.eRawType, static_cast<int>(uiCapability),
           static_cast<int>(pstCaps->uiWidth), static_cast<int>(pstCaps->uiHeight),
           static_cast<int>(pstCaps->uiFrameRate));
  return MMV_OK;
}

uint32_t MMVGetCaptureCaps(uint32_t uiIndex, tagMMVCAPTURECAPS *pstDeviceCaps) {
  if (pstDeviceCaps == nullptr) {
    MMV_LOGE("pstDeviceCaps is null!");
    return MMV_ERR_PARAM;
  }
  pstDeviceCaps->acName[0] = '\0';
  _VXE_V_CAMERA_INFO stCamera;
  (void)memset_s(&stCamera, sizeof(stCamera), 0, sizeof(stCamera));
  const uint32_t uiEnum = VXE_V_Engine_EnumCamera(uiIndex, &stCamera);
  if (uiEnum != 0) {
    MMV_LOGE("VXE_V_Engine_EnumCamera fail! ret(%d)", static_cast<int>(uiEnum));
    return MMV_ERR_FAILED;
  }
  stCamera.szCameraName[VXE_V_CAMERA_NAME_LEN - 1] = '\0';
  if (strcpy_s(pstDeviceCaps->acName, sizeof(pstDeviceCaps->acName), stCamera.szCameraName) != 0) {
    MMV_LOGE("strcpy_s fail!");
  }
  stCamera.szCameraID[VXE_V_CAMERA_ID_LEN - 1] = '\0';
  pstDeviceCaps->uiDeviceId = MMVGetDeviceIDFromName(stCamera.szCameraID);
  pstDeviceCaps->uiIndex = 0;
  MMV_LOGI("index(%u)name(%s)ID(%u)", uiIndex, pstDeviceCaps->acName, pstDeviceCaps->uiDeviceId);
  return MMV_OK;
}

uint32_t MMVGetDeviceIDFromName(const char *pcName) {
  if (pcName == nullptr || pcName[0] == '\0') {
    MMV_LOGE("GetDeviceIDFromName, DeviceName=NULL");
    return 0;
  }
  const uint32_t uiId =
      VideoCrc32(reinterpret_cast<const uint8_t *>(pcName), PLAX_StrLen(pcName), 0xFFFFFFFFu) &
      kCrcMask;
  if (uiId == 0) MMV_LOGI("GetDeviceIDFromName, iDeviceID = 0");
  return uiId;
}

}  // extern "C"
