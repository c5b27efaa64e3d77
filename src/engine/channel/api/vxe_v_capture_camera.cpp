// Camera enumeration, capture state and statistics, preview, processing and cursor settings, the
// entries this platform does not support, and the render entries (the engine renders nothing).
//
// Threads: the camera-count and camera-enumeration entries, the fixed answers, the unsupported
// entries and the render entries take no lock; the others run under the interface lock. The two
// trace times are only read and written under that lock.
#include <cstring>

#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_entry.h"
#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/api/vxe_v_internal_ops.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_scoped_lock.h"

using vxe_engine::CaptureCapability;
using vxe_engine::kTraceError;
using vxe_engine::kTraceKindApi;
using vxe_engine::kTraceWarning;
using vxe_engine::Trace;

namespace {

constexpr int kNoId = -1;
constexpr int kMaxCameraCount = 100;
constexpr uint32_t kMaxDisplayMode = 2;

uint64_t g_ulLastStateTraceMs = 0;
uint64_t g_ulLastCapChrTraceMs = 0;

#define CAM_FAIL(...) VXE_TRACE(kTraceKindApi, kTraceError, kNoId, __VA_ARGS__)

vxe_engine::ViECapture *Capture() {
  return g_stVideoEngineCtx.pstViECapture;
}

// Lock, start check and handle validation; the body runs with a valid capture handle.
template <class Body>
uint32_t WithCapture(void *hCapHandle, const char *pcFunc, Body body) {
  if (!VxeEngineStarted()) return VxeNotInited();
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  Trace::FuncIn(pcFunc);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  const uint32_t uiRet = body(static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle));
  if (uiRet == 0) Trace::FuncOut(pcFunc);
  return uiRet;
}

// Only the engine's lock-free part: after the lock (the body is run under it).
template <class Body>
uint32_t WithEngineLock(const char *pcFunc, Body body) {
  if (!VxeEngineStarted()) return VxeNotInited();
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  Trace::FuncIn(pcFunc);
  const uint32_t uiRet = body();
  if (uiRet == 0) Trace::FuncOut(pcFunc);
  return uiRet;
}

uint32_t FormatOf(uint32_t uiRawType) {
  uint32_t uiCode = VXE_V_IMAGE_NONE;
  (void)VXE_Video_RawVideoTypeConversionFrom(static_cast<int32_t>(uiRawType), &uiCode);
  return uiCode;
}

// The camera id of a caller's record, bounded by its buffer: an empty id or one that fills the
// whole buffer without a terminator is refused.
bool CameraIdValid(const _VXE_V_CAMERA_INFO *pstCamera) {
  return pstCamera->szCameraID[0] != '\0' &&
         memchr(pstCamera->szCameraID, '\0', VXE_V_CAMERA_ID_LEN) != nullptr;
}

// The state fields GetState and GetChrStatistics share: capture size and rate from the stored
// parameters, output size, rate and format from the engine's current capability.
uint32_t CameraState(STRU_CAPTURE_HANDLE *pstCap, _VXE_V_CAPTURE_STATE *pstState) {
  CaptureCapability stCap;
  const int iRet = Capture()->CurrentDeviceCfgCap(static_cast<int>(pstCap->uiCaptureId), &stCap);
  if (iRet != 0) {
    CAM_FAIL("CurrentDeviceCfgCap() failed!");
    return static_cast<uint32_t>(iRet);
  }
  pstState->uiCapWidth = pstCap->stParams.uiWidth;
  pstState->uiCapHeight = pstCap->stParams.uiHeight;
  pstState->uiCapFrameRate = pstCap->stParams.uiFrameRate;
  pstState->eCapFormat = FormatOf(stCap.rawType);
  pstState->uiOutWidth = stCap.width;
  pstState->uiOutHeight = stCap.height;
  pstState->uiOutFrameRate = stCap.maxFPS;
  return 0;
}

uint32_t StartedCamera(STRU_CAPTURE_HANDLE *pstCap, bool bAllowSpecial, const char *pcWhat) {
  const bool bType = pstCap->eCaptureType == VXE_V_CAPTURE_CAMERA ||
                     (bAllowSpecial && pstCap->eCaptureType == VXE_V_CAPTURE_SPECIAL);
  if (!bType) {
    CAM_FAIL("Capture channel(%p) not support %s with capture type(%d)!",
             static_cast<void *>(pstCap), pcWhat, static_cast<int>(pstCap->eCaptureType));
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstCap->bStarted == 0) {
    CAM_FAIL("Capture channel(%p)  is not start!", static_cast<void *>(pstCap));
    return VXE_V_ERR_NOT_STARTED;
  }
  return 0;
}

uint32_t Unsupported(const char *pcText) {
  CAM_FAIL("%s", pcText);
  return VXE_V_ERR_NOT_SUPPORTED;
}

}  // namespace

// ---- State and statistics ------------------------------------------------------------------

uint32_t VXE_V_Capture_GetState(void *hCapHandle, _VXE_V_CAPTURE_STATE *pstState) {
  if (pstState == nullptr) {
    CAM_FAIL("pstState is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
    uint32_t uiRet = StartedCamera(pstCap, false, "GetState");
    if (uiRet == 0) uiRet = CameraState(pstCap, pstState);
    if (uiRet == 0 && VxeStatTraceDue(&g_ulLastStateTraceMs))
      Trace::ChrParamOutput(1, "cap %ux%u@%u, out %ux%u@%u, format %u", pstState->uiCapWidth,
                            pstState->uiCapHeight, pstState->uiCapFrameRate, pstState->uiOutWidth,
                            pstState->uiOutHeight, pstState->uiOutFrameRate, pstState->eCapFormat);
    return uiRet;
  });
}

uint32_t VXE_V_Capture_GetStateEx(void *hCapHandle, _VXE_V_CAPTURE_STATE_EX *pstState) {
  if (pstState == nullptr) {
    CAM_FAIL("pstState is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
    uint32_t uiRet = StartedCamera(pstCap, true, "GetState");
    if (uiRet != 0) return uiRet;
    if (pstCap->eCaptureType == VXE_V_CAPTURE_CAMERA) {
      _VXE_V_CAPTURE_STATE stState = {};
      uiRet = CameraState(pstCap, &stState);
      if (uiRet != 0) return uiRet;
      pstState->uiCapWidth = stState.uiCapWidth;
      pstState->uiCapHeight = stState.uiCapHeight;
      pstState->uiCapFrameRate = stState.uiCapFrameRate;
      pstState->eCapFormat = stState.eCapFormat;
      pstState->uiOutWidth = stState.uiOutWidth;
      pstState->uiOutHeight = stState.uiOutHeight;
      pstState->uiOutFrameRate = stState.uiOutFrameRate;
    } else {
      vxe_engine::CaptureState stEngine;
      const int iRet =
          Capture()->CurrentCaptureState(static_cast<int>(pstCap->uiCaptureId), &stEngine);
      if (iRet != 0) return static_cast<uint32_t>(iRet);
      VideoCapture_StateExOf(stEngine, pstState);
    }
    if (VxeStatTraceDue(&g_ulLastStateTraceMs))
      Trace::ChrParamOutput(1, "cap %ux%u@%u, out %ux%u@%u, format %u", pstState->uiCapWidth,
                            pstState->uiCapHeight, pstState->uiCapFrameRate, pstState->uiOutWidth,
                            pstState->uiOutHeight, pstState->uiOutFrameRate, pstState->eCapFormat);
    return 0;
  });
}

uint32_t VXE_V_Capture_GetChrStatistics(void *hCapHandle, VXE_V_CAP_CHR_STATISTICS *pstStatistics) {
  if (pstStatistics == nullptr) {
    CAM_FAIL("pstState is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!VxeEngineStarted()) return VxeNotInited();
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!VxeEngineStarted()) return VxeNotInited();
  Trace::ChrFuncIn(__func__);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle);
  uint32_t uiRet = StartedCamera(pstCap, false, "GetChrStatistics");
  if (uiRet != 0) return uiRet;
  _VXE_V_CAPTURE_STATE stState = {};
  uiRet = CameraState(pstCap, &stState);
  if (uiRet != 0) return uiRet;
  pstStatistics->eCapFormat = stState.eCapFormat;
  pstStatistics->uiCapWidth = stState.uiCapWidth;
  pstStatistics->uiCapHeight = stState.uiCapHeight;
  pstStatistics->uiCapFrameRate = stState.uiCapFrameRate;
  pstStatistics->uiOutWidth = stState.uiOutWidth;
  pstStatistics->uiOutHeight = stState.uiOutHeight;
  vxe_engine::VXE_V_CAP_VIE_CHR_STATISTICS stEngine;
  const int iRet = Capture()->GetChrCapStatistics(static_cast<int>(pstCap->uiCaptureId), &stEngine);
  if (iRet != 0) {
    pstStatistics->uiOutCapFrames = 0;
    pstStatistics->uiCapOvertimeCnt = 0;
    CAM_FAIL("GetChrCapStatistics() failed!");
    return static_cast<uint32_t>(iRet);
  }
  pstStatistics->uiOutCapFrames = stEngine.ullFrameCount;
  pstStatistics->uiCapOvertimeCnt = stEngine.ullLongIntervalCount;
  if (VxeStatTraceDue(&g_ulLastCapChrTraceMs))
    Trace::ChrParamOutput(1, "uiOutCapFrames:%llu, uiCapOvertimeCnt:%llu",
                          static_cast<unsigned long long>(pstStatistics->uiOutCapFrames),
                          static_cast<unsigned long long>(pstStatistics->uiCapOvertimeCnt));
  Trace::ChrFuncOut(__func__);
  return 0;
}

// ---- Settings ------------------------------------------------------------------------------

uint32_t VXE_V_Capture_SetChrParams(void *hCapHandle, const _VXE_V_CAP_CHR_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    CAM_FAIL("pstCapParams is NULL, hCapHandle(%p)", hCapHandle);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
    Trace::ParamInput(1, "uiCapOverTimeInterval:%u", pstParams->uiCapOverTimeInterval);
    if (pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ||
        pstCap->eCaptureType == VXE_V_CAPTURE_SPECIAL) {
      CAM_FAIL("eCaptureType (%d) is not support!, hCapHandle(%p)",
               static_cast<int>(pstCap->eCaptureType), hCapHandle);
      return VXE_V_ERR_INVALID_HANDLE;
    }
    _VXE_V_CAP_CHR_PARAMS stCopy = *pstParams;
    const int iRet = Capture()->SetChrCapStatistics(static_cast<int>(pstCap->uiCaptureId), &stCopy);
    if (iRet != 0) {
      CAM_FAIL("SetChrCapStatistics failed!");
      return static_cast<uint32_t>(iRet);
    }
    return 0;
  });
}

uint32_t VXE_V_Capture_SetVideoPreview(void *hCapHandle, void *pView) {
  if (pView == nullptr) {
    CAM_FAIL("pView is NULL, hCapHandle(%p)", hCapHandle);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
    if (pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ||
        pstCap->eCaptureType == VXE_V_CAPTURE_SPECIAL) {
      CAM_FAIL("eCaptureType (%d)!, hCapHandle(%p)", static_cast<int>(pstCap->eCaptureType),
               hCapHandle);
      return VXE_V_ERR_INVALID_HANDLE;
    }
    const int iRet = Capture()->SetCapturePreview(static_cast<int>(pstCap->uiCaptureId), pView);
    if (iRet != 0) {
      CAM_FAIL("Capture handle(%p) SetCapturePreview failed!!", hCapHandle);
      return static_cast<uint32_t>(iRet);
    }
    return 0;
  });
}

uint32_t VXE_V_Capture_SetPreviewDisplayMode(void *hCapHandle, uint32_t eDisplayMode) {
  if (eDisplayMode > kMaxDisplayMode) {
    CAM_FAIL("eDisplayMode :%d is not in [%d, %d]", static_cast<int>(eDisplayMode), 0,
             static_cast<int>(kMaxDisplayMode));
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
    if (pstCap->bStarted != 0) {
      CAM_FAIL("hCapHandle(%p) has started already!", hCapHandle);
      return VXE_V_ERR_ALREADY_STARTED;
    }
    Trace::ParamConfig(1, "Set DisplayMode:%u", eDisplayMode);
    VXE_TRACE(kTraceKindApi, kTraceWarning, kNoId, "%s: display mode accepted without effect",
              __func__);
    return 0;
  });
}

uint32_t VXE_V_Capture_SetProcessParams(void *hCapHandle,
                                        const _VXE_V_CAPTURE_PROCESS_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    CAM_FAIL("pstParams is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  int iRet = 0;
  const uint32_t uiRet =
      WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
        Trace::ParamInput(1,
                          "hEncHandle:%p, bDenoise:%u, bContrastEnhancement:%u, "
                          "bMultFrameDenoise:%u",
                          hCapHandle, pstParams->bDenoise, pstParams->bContrastEnhancement,
                          pstParams->bMultFrameDenoise);
        vxe_engine::CaptureProcessParams stEngine = VideoCapture_ProcessParams(*pstParams);
        iRet = Capture()->SetCaptureProcessParams(static_cast<int>(pstCap->uiCaptureId), stEngine);
        return 0;
      });
  if (uiRet != 0) return uiRet;
  if (iRet != 0) {
    CAM_FAIL("Capture handle(%p) SetParams failed!!", hCapHandle);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

uint32_t VXE_V_Capture_SetMouseTransportMode(void *hCapHandle, uint32_t isIndependent,
                                             uint32_t mouseCapRate, VXE_V_MOUSE_CALLBACK callback) {
  if (isIndependent != 0 && callback == nullptr) {
    CAM_FAIL("callback is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  int iRet = 0;
  const uint32_t uiRet =
      WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
        Trace::ParamInput(1, "isIndependent:%u, mouseCapRate:%u", isIndependent, mouseCapRate);
        const vxe_engine::CaptureCursorParams stEngine =
            VideoCapture_CursorParams(isIndependent, mouseCapRate, callback);
        iRet = Capture()->SetCaptureCursorParams(static_cast<int>(pstCap->uiCaptureId), stEngine);
        return 0;
      });
  if (uiRet != 0) return uiRet;
  if (iRet != 0) {
    CAM_FAIL("Capture handle(%p) SetParams failed!!", hCapHandle);
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

uint32_t VXE_V_Capture_SetMoveSateCallback(void *hCapHandle, VXE_V_MOVE_STATE_CALLBACK callback) {
  if (callback == nullptr) {
    CAM_FAIL("MoveStateCallback is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithCapture(hCapHandle, __func__, [&](STRU_CAPTURE_HANDLE *pstCap) -> uint32_t {
    const int iRet =
        Capture()->SetCaptureMoveSateCallback(static_cast<int>(pstCap->uiCaptureId), callback);
    if (iRet != 0) {
      CAM_FAIL("Capture handle(%p) SetParams failed!!", hCapHandle);
      return static_cast<uint32_t>(iRet);
    }
    return 0;
  });
}

uint32_t VXE_V_Capture_SetMouseState(void *hCapHandle, uint32_t isHide) {
  return WithEngineLock(__func__, [&]() -> uint32_t {
    Trace::ParamInput(1, "hCapHandle:%p, isHide:%u", hCapHandle, isHide);
    VXE_TRACE(kTraceKindApi, kTraceWarning, kNoId, "%s: mouse state accepted without effect",
              __func__);
    return 0;
  });
}

// ---- Cameras -------------------------------------------------------------------------------

uint32_t VXE_V_Engine_GetCameraCount(uint32_t *puiCount) {
  if (puiCount == nullptr) {
    CAM_FAIL("puiCount is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  // Under the interface lock: the engine's end releases the capture interface.
  VXE_V_LOCK_STARTED();
  if (Capture() == nullptr) return VxeNotInited();
  const int iCount = Capture()->NumberOfCaptureDevices();
  *puiCount = static_cast<uint32_t>(iCount);
  if (iCount < 0 || iCount > kMaxCameraCount) {
    CAM_FAIL("GetCameraCount failed!,*puiCount:%d", iCount);
    return static_cast<uint32_t>(iCount);
  }
  return 0;
}

uint32_t VXE_V_Engine_EnumCamera(uint32_t uiIndex, _VXE_V_CAMERA_INFO *pstCamera) {
  VXE_V_REQUIRE_STARTED();
  if (pstCamera == nullptr) {
    CAM_FAIL("pstCamera is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  // Under the interface lock: the engine's end releases the capture interface.
  VXE_V_LOCK_STARTED();
  if (Capture() == nullptr) return VxeNotInited();
  memset(pstCamera, 0, sizeof(*pstCamera));
  const int iRet =
      Capture()->GetCaptureDevice(uiIndex, pstCamera->szCameraName, VXE_V_CAMERA_NAME_LEN,
                                  pstCamera->szCameraID, VXE_V_CAMERA_ID_LEN);
  if (iRet != 0) {
    CAM_FAIL("Get device index(%d) failed!", static_cast<int>(uiIndex));
    return static_cast<uint32_t>(iRet);
  }
  // The texts end inside their buffers whatever the device reported.
  pstCamera->szCameraName[VXE_V_CAMERA_NAME_LEN - 1] = '\0';
  pstCamera->szCameraID[VXE_V_CAMERA_ID_LEN - 1] = '\0';
  return 0;
}

uint32_t VXE_V_Engine_GetCapabilityCount(const _VXE_V_CAMERA_INFO *pstCameraInfo,
                                         int *piCapabilityCount) {
  if (pstCameraInfo == nullptr) {
    CAM_FAIL("pstCamera is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (piCapabilityCount == nullptr) {
    CAM_FAIL("piCapabilityCount is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!CameraIdValid(pstCameraInfo)) {
    CAM_FAIL("input captureID is invalid!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEngineLock(__func__, [&]() -> uint32_t {
    const int iCount =
        Capture()->NumberOfCapabilities(pstCameraInfo->szCameraID, VXE_V_CAMERA_ID_LEN);
    if (iCount < 0) {
      *piCapabilityCount = 0;
      CAM_FAIL("GetCapabilityCount() failed!");
      return static_cast<uint32_t>(iCount);
    }
    *piCapabilityCount = iCount;
    return 0;
  });
}

uint32_t VXE_V_Engine_EnumCapability(const _VXE_V_CAMERA_INFO *pstCameraInfo, int iIndex,
                                     _VXE_V_CAPTURE_CAPABILITY *pstCaptureCapbility) {
  if (pstCameraInfo == nullptr) {
    CAM_FAIL("pstCamera is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstCaptureCapbility == nullptr) {
    CAM_FAIL("pstCaptureCapbility is NULL!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!CameraIdValid(pstCameraInfo)) {
    CAM_FAIL("input captureID is invalid!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEngineLock(__func__, [&]() -> uint32_t {
    CaptureCapability stCap;
    if (iIndex < 0 ||
        Capture()->GetCaptureCapability(pstCameraInfo->szCameraID, VXE_V_CAMERA_ID_LEN,
                                        static_cast<unsigned>(iIndex), stCap) != 0) {
      CAM_FAIL("GetCaptureCapability() failed!");
      return VXE_V_ERR_NOT_SUPPORTED;
    }
    pstCaptureCapbility->uiWidth = stCap.width;
    pstCaptureCapbility->uiHeight = stCap.height;
    pstCaptureCapbility->uiCapFps = stCap.maxFPS;
    pstCaptureCapbility->eRawType = FormatOf(stCap.rawType);
    return 0;
  });
}

uint32_t VXE_V_Engine_GetOrientation(const _VXE_V_CAMERA_INFO *pstCamera, int *piOrientation) {
  if (piOrientation == nullptr) {
    CAM_FAIL("piOrientation is NULL!\n");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (pstCamera == nullptr) {
    CAM_FAIL("pstCamera is NULL!\n");
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (memchr(pstCamera->szCameraID, '\0', VXE_V_CAMERA_ID_LEN) == nullptr) {
    CAM_FAIL("input captureID is invalid!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  return WithEngineLock(__func__, [&]() -> uint32_t {
    vxe_engine::RotateCapturedFrame eOrientation = vxe_engine::RotateCapturedFrame_0;
    const int iRet = Capture()->GetOrientation(
        reinterpret_cast<const unsigned char *>(pstCamera->szCameraID), eOrientation);
    if (iRet != 0) {
      CAM_FAIL(" getOrientation fail!");
      return static_cast<uint32_t>(iRet);
    }
    *piOrientation = static_cast<int>(eOrientation);
    return 0;
  });
}

// ---- Fixed answers and unsupported entries -------------------------------------------------

uint32_t VXE_V_Capture_SetStartImage(void *, const _VXE_V_FRAME *) {
  return 0;
}

// No snapshot exists to hand out: said as such rather than as a success with nothing written.
uint32_t VXE_V_Capture_GetSnapshot(void *, _VXE_V_FRAME *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}

void VXE_V_Capture_TouchEvent(void *, int32_t, int32_t) {}

void CreateThreadShowMouse(void) {}

uint32_t VXE_V_Capture_FixLayout(void *, uint32_t) {
  return Unsupported("only support for android");
}
uint32_t VXE_V_Capture_SetWindowsDesktopGdi(uint32_t) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Capture_SetWindowsDesktopCapturePort(uint32_t) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Capture_SetWindowsDesktopCaptureMouseShape(uint32_t) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Capture_GetWindowsDesktopCaptureInfo(void *) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Capture_SetDeinterleave(void *, uint32_t) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Engine_QueryCameraCapability(const _VXE_V_CAMERA_INFO *, void *) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Capture_OpenFlashLight(void *, uint32_t) {
  return Unsupported("not support on current platform");
}
uint32_t VXE_V_Capture_ShowSettingsDialogBox(void *, void *) {
  return Unsupported("only support for Windows");
}

// ---- Render entries --------------------------------------------------------------------------

uint32_t VXE_V_Render_UseIndex(uint32_t) {
  return 0;
}
uint32_t VXE_V_Render_Create(void **, void *) {
  return 0;
}
uint32_t VXE_V_Render_Delete(void *) {
  return 0;
}
uint32_t VideoRender_Delete_Internal(void **) {
  return 0;
}
uint32_t VXE_V_Render_SetSurface(void *, void *) {
  return 0;
}
uint32_t VXE_V_Render_SetMode(void *, uint32_t) {
  return 0;
}
uint32_t VXE_V_Render_AddStream(void *, void *) {
  return 0;
}
uint32_t VXE_V_Render_Start(void *) {
  return 0;
}
uint32_t VXE_V_Render_RemoveStream(void *, void *) {
  return 0;
}
uint32_t VXE_V_Render_Stop(void *) {
  return 0;
}
uint32_t VXE_V_Render_SetParams(void *, const void *) {
  return 0;
}
// Nothing is rendered, so there are no parameters or snapshots to hand out.
uint32_t VXE_V_Render_GetParams(void *, void *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
uint32_t VXE_V_Render_SetStartImage(void *, const _VXE_V_FRAME *) {
  return 0;
}
uint32_t VXE_V_Render_DisplayImage(void *, const _VXE_V_FRAME *) {
  return 0;
}
uint32_t VXE_V_Render_SetTimeOutImage(void *, const _VXE_V_FRAME *, uint32_t) {
  return 0;
}
uint32_t VXE_V_Render_GetSnapshot(void *, _VXE_V_FRAME *) {
  return VXE_V_ERR_NOT_SUPPORTED;
}
uint32_t VXE_V_Render_SetFrameCallBack(void *, uint64_t, void *) {
  return 0;
}
uint32_t VXE_V_Render_SetHighExtAttribute(void *, uint32_t, const void *) {
  return 0;
}
uint32_t VXE_V_Render_SetRegion(void *, const void *) {
  CAM_FAIL("Not supported");
  return VXE_V_ERR_INVALID_PARAM;
}
uint32_t VXE_V_Render_STBSetLayer(void *, uint32_t) {
  CAM_FAIL("Not supported");
  return VXE_V_ERR_INVALID_PARAM;
}
uint32_t VXE_V_Render_GetRegion(void *, void *) {
  return Unsupported("func used for windows!");
}
uint32_t VXE_V_Render_FixLayout(void *, uint32_t) {
  return Unsupported("VXE_V_Render_FixLayout belongs to another client product");
}
uint32_t VXE_V_Render_SetScaleRate(void *, float fScaleRate) {
  CAM_FAIL("VXE_V_Render_SetScaleRate not supported, fScaleRate:%f",
           static_cast<double>(fScaleRate));
  return VXE_V_ERR_NOT_SUPPORTED;
}
