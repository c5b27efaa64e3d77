// The capture channels of the VXE_V_ C interface: create, delete, parameters, start and stop,
// encoder connections and the frame entry, over the engine's capture sub-interface.
//
// Threads: every entry takes the interface lock (gstGlobalInfo.stApiMutex) for all the work that
// reads a handle; VXE_V_Capture_InputData runs on the video channel module's capture thread and
// the other entries on its control threads. The process-wide frame counters are atomics read
// only by traces.
#include <atomic>
#include <cstring>
#include <new>

#include "engine/channel/api/vxe_v_callback_adapters.h"
#include "engine/channel/api/vxe_v_capture_internal.h"
#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/core/vie_rtp_rtcp.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_scoped_lock.h"
#include "shims/cv_pixel_buffer.h"

using vxe_engine::CaptureCapability;
using vxe_engine::kTraceDebug;
using vxe_engine::kTraceError;
using vxe_engine::kTraceInfo;
using vxe_engine::kTraceKindApi;
using vxe_engine::kTraceKindGeneral;
using vxe_engine::kTraceKindModule;
using vxe_engine::kTraceWarning;
using vxe_engine::Trace;

namespace {

constexpr const char *kTagArg = "Dfx_0_Bs_Cap";   // argument and state errors
constexpr const char *kTagFail = "Dfx_1_Bs_Cap";  // engine failures
constexpr int kNoId = -1;

// Engine results the capture entries map.
constexpr int kEngineAlreadyAllocated = 12306;
constexpr int kEngineModuleFailed = 12311;
constexpr int kEngineOpenFailed = 12312;
constexpr int kEngineCameraInUse = 12310;
constexpr uint32_t kEngineNotConnected = 12303;

// Range checks of sizes and rates.
constexpr uint32_t kMinSide = 90;
constexpr uint32_t kMaxWidth = 3840;
constexpr uint32_t kMaxHeight = 2160;
constexpr uint64_t kMinArea = 90ull * 90ull;
constexpr uint64_t kMaxArea = 3840ull * 2160ull;
constexpr uint32_t kMinFps = 2;
constexpr uint32_t kMaxFps = 60;
constexpr uint32_t kRawCodec = 23;          // codec type of raw pictures
constexpr uint32_t kTraceSampleMask = 511;  // routine frame traces: one call in 512

std::atomic<uint32_t> g_uiInputFrameCounter{0};
std::atomic<uint32_t> g_uiInputTraceCounter{0};

#define CAP_FAIL(kind, ...) VXE_TRACE((kind), kTraceError, kNoId, __VA_ARGS__)

vxe_engine::ViECapture *Capture() {
  return g_stVideoEngineCtx.pstViECapture;
}

bool EngineStarted() {
  return gstGlobalInfo.bEngineInited.load() != 0;
}

uint32_t NotInited(const char *pcFunc) {
  VXE_TRACE(kTraceKindApi, kTraceError, kNoId, "%s %s VXE Video Engine is not inited!", pcFunc,
            kTagArg);
  return VXE_V_ERR_NOT_INITED;
}

bool AreaInRange(uint32_t uiWidth, uint32_t uiHeight) {
  const uint64_t ulArea = static_cast<uint64_t>(uiWidth) * uiHeight;
  return ulArea >= kMinArea && ulArea <= kMaxArea;
}

// Width, height and frame rate of camera parameters.
uint32_t CheckCaptureRange(const STRU_CAPTURE_HANDLE *pstCap, const _VXE_V_CAPTURE_PARAMS *p) {
  const bool bArea = AreaInRange(p->uiWidth, p->uiHeight);
  if (!((p->uiWidth >= kMinSide && p->uiWidth <= kMaxWidth) || bArea)) {
    CAP_FAIL(kTraceKindApi, "Capture channel(%p): input width(%d) is invalid!Range[%d, %d]",
             static_cast<const void *>(pstCap), static_cast<int>(p->uiWidth), kMinSide, kMaxWidth);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!((p->uiHeight >= kMinSide && p->uiHeight <= kMaxHeight) || bArea)) {
    CAP_FAIL(kTraceKindApi, "Capture channel(%p): input height(%d) is invalid!Range[%d, %d]",
             static_cast<const void *>(pstCap), static_cast<int>(p->uiHeight), kMinSide,
             kMaxHeight);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (p->uiFrameRate < kMinFps || p->uiFrameRate > kMaxFps) {
    CAP_FAIL(kTraceKindApi, "Capture channel(%p): input fps(%d) is invalid!Range[%d, %d]",
             static_cast<const void *>(pstCap), static_cast<int>(p->uiFrameRate), kMinFps, kMaxFps);
    return VXE_V_ERR_INVALID_PARAM;
  }
  return 0;
}

// The camera's capabilities, in index order, must match or cover the request.
uint32_t VideoCapture_CheckCapability(STRU_CAPTURE_HANDLE *pstCap, const _VXE_V_CAPTURE_PARAMS *p) {
  if (p == nullptr) {
    CAP_FAIL(kTraceKindApi, "pstCapParams is NULL, hCapHandle(%p)", static_cast<void *>(pstCap));
    return VXE_V_ERR_INVALID_PARAM;
  }
  const char *pcId = pstCap->stCameraInfo.szCameraID;
  const int iCount = Capture()->NumberOfCapabilities(pcId, VXE_V_CAMERA_ID_LEN);
  for (int i = 0; i < iCount; ++i) {
    CaptureCapability stCap;
    if (Capture()->GetCaptureCapability(pcId, VXE_V_CAMERA_ID_LEN, static_cast<unsigned>(i),
                                        stCap) != 0) {
      CAP_FAIL(kTraceKindApi, "GetCaptureCapability() failed!");
      return VXE_V_ERR_NOT_SUPPORTED;
    }
    const bool bMatch = (stCap.width == p->uiWidth && stCap.height == p->uiHeight) ||
                        (stCap.width == p->uiHeight && stCap.height == p->uiWidth);
    const bool bCover = (p->uiWidth >= stCap.width && p->uiHeight >= stCap.height) ||
                        (p->uiWidth >= stCap.height && p->uiHeight >= stCap.width);
    if (bMatch) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0xFFFF,
                " VideoCapture_CheckCapability RET_SUCCESS!");
      return 0;
    }
    if (bCover) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0xFFFF,
                " Capabality isn't stardard capability,it would switch to the best match "
                "capability in the base!");
      return 0;
    }
  }
  return VXE_V_ERR_INVALID_PARAM;
}

void DestroyPreRecords(STRU_CAPTURE_HANDLE *pstCap) {
  const int iId = static_cast<int>(pstCap->uiCaptureId);
  const int iExternal = pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ? 1 : 0;
  if (pstCap->pstInPreRecord != nullptr) {
    (void)Capture()->SetCapInputPreRecord(iId, nullptr, iExternal);
    delete pstCap->pstInPreRecord;
    pstCap->pstInPreRecord = nullptr;
  }
  // A dumper or notifier the engine would not let go stays for the deletion to free after the
  // device.
  if (pstCap->pstOutPreRecord != nullptr && Capture()->SetCapOutPreRecord(iId, nullptr) == 0) {
    delete pstCap->pstOutPreRecord;
    pstCap->pstOutPreRecord = nullptr;
  }
  if (pstCap->pstFirstFrame != nullptr && Capture()->DeregisterCapFirFrame(iId) == 0) {
    delete pstCap->pstFirstFrame;
    pstCap->pstFirstFrame = nullptr;
  }
}

// Releases the pixel-buffer reference a refused 301 frame carries. The frame's own fields were
// checked by the caller only as far as they were; a null or short data pointer holds no reference.
void ReleaseRefusedPixelBuffer(const _VXE_V_FRAME *pstFrame) {
  if (pstFrame == nullptr || pstFrame->eFormat != VXE_V_IMAGE_PIXEL_BUFFER ||
      pstFrame->pcData == nullptr || pstFrame->uiDataLen < sizeof(CVPixelBufferRef))
    return;
  CVPixelBufferRef pBuffer = nullptr;
  memcpy(&pBuffer, pstFrame->pcData, sizeof(pBuffer));
  CVBufferRelease(pBuffer);
}

uint32_t InputDataLocked(STRU_CAPTURE_HANDLE *pstCap, _VXE_V_FRAME *pstFrame) {
  if (!EngineStarted()) return NotInited(__func__);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(pstCap);
  if (uiValid != 0) return uiValid;
  if (pstCap->eCaptureType != VXE_V_CAPTURE_EXTERNAL) {
    CAP_FAIL(kTraceKindModule, "Current capture type(%d) is not VXE_V_CAPTURE_EXTERNAL!",
             static_cast<int>(pstCap->eCaptureType));
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstCap->bStarted == 0) {
    CAP_FAIL(kTraceKindModule, "Capture channel(%p) has not started!", static_cast<void *>(pstCap));
    return VXE_V_ERR_NOT_STARTED;
  }
  CaptureCapability stCap;
  stCap.width = pstFrame->uiWidth;
  stCap.height = pstFrame->uiHeight;
  stCap.maxFPS = 0;
  int32_t iRawType = 99;
  (void)RawVideoTypeConversionTo(pstFrame->eFormat, &iRawType);  // an unknown code leaves 99
  stCap.rawType = static_cast<uint32_t>(iRawType);
  stCap.codecType = kRawCodec;
  stCap.dataLength = pstFrame->uiDataLen;
  // A JPEG picture is handed on as its I420 size, but never as more than the caller's bytes:
  // the input hooks and dumps read that many bytes of the caller's buffer.
  if (pstFrame->eFormat == VXE_V_IMAGE_JPEG && g_sceneMode.load() != 3) {
    const uint64_t ulI420 = static_cast<uint64_t>(pstFrame->uiWidth) * pstFrame->uiHeight * 3 / 2;
    if (ulI420 < pstFrame->uiDataLen) stCap.dataLength = static_cast<uint32_t>(ulI420);
  }
  const int iRet = Capture()->ViECaptureIncomingFrame(static_cast<int>(pstCap->uiCaptureId),
                                                      pstFrame->pcData, stCap);
  if (iRet != 0) {
    CAP_FAIL(kTraceKindModule, "Input data to Video capture(%p) failed!",
             static_cast<void *>(pstCap));
    return static_cast<uint32_t>(iRet);
  }
  return 0;
}

}  // namespace

// ---- Helpers ---------------------------------------------------------------------------------

uint32_t FindCapbDeletedInVideoEngine(const void *hCapHandle) {
  if (!EngineStarted()) {
    VXE_TRACE(kTraceKindApi, kTraceError, kNoId, "%s VXE Video Engine is not inited!", kTagArg);
    return VXE_V_ERR_NOT_INITED;
  }
  if (hCapHandle == nullptr) {
    VXE_TRACE(kTraceKindApi, kTraceError, kNoId, "%s hCapHandle is NULL!", kTagArg);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  for (uint32_t i = 0; i < VXE_MAX_CAPTURE_NUM; ++i) {
    const STRU_CAPTURE_HANDLE *pstCap = g_stVideoEngineCtx.apstCapHandle[i];
    if (pstCap == hCapHandle && pstCap->uiMarker == VXE_CAPTURE_HANDLE_MARKER) return 0;
  }
  VXE_TRACE(kTraceKindApi, kTraceError, kNoId,
            "%s hCapHandle(%p) has been deleted by another thread, or hCapHandle is not invalid "
            "capture handle.",
            kTagArg, hCapHandle);
  return VXE_V_ERR_INVALID_HANDLE;
}

uint32_t FindEncFreeIndex(const STRU_CAPTURE_HANDLE *pstCap) {
  for (uint32_t i = 0; i < VXE_MAX_CAPTURE_CONNECT_ENC; ++i)
    if (pstCap->astConnectEnc[i].pstEncHandle == nullptr) return i;
  return VXE_MAX_CAPTURE_CONNECT_ENC;
}

uint32_t FindEncIndex(const STRU_CAPTURE_HANDLE *pstCap,
                      const STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  for (uint32_t i = 0; i < VXE_MAX_CAPTURE_CONNECT_ENC; ++i)
    if (pstEnc != nullptr && pstCap->astConnectEnc[i].pstEncHandle == pstEnc) return i;
  return VXE_MAX_CAPTURE_CONNECT_ENC;
}

int32_t VideoCapture_GetCaptureId(const STRU_CAPTURE_HANDLE *pstCap) {
  return pstCap == nullptr ? -1 : static_cast<int32_t>(pstCap->uiCaptureId);
}

uint32_t VideoCapture_Stop_Internal(STRU_CAPTURE_HANDLE *pstCap) {
  if (pstCap->bStarted == 0) {
    VXE_TRACE(kTraceKindApi, kTraceWarning, kNoId, "hCapHandle(%p) has not started before!",
              static_cast<void *>(pstCap));
    return 0;
  }
  const int iRet = Capture()->StopCapture(static_cast<int>(pstCap->uiCaptureId));
  if (iRet != 0) {
    CAP_FAIL(kTraceKindApi, "Capture handle(%p) stop failed!!", static_cast<void *>(pstCap));
    return static_cast<uint32_t>(iRet);
  }
  if (pstCap->pstInPreRecord != nullptr) (void)pstCap->pstInPreRecord->Reset();
  if (pstCap->pstOutPreRecord != nullptr) (void)pstCap->pstOutPreRecord->Reset();
  pstCap->bStarted = 0;
  return 0;
}

uint32_t VideoCapture_Disconnect_Internal(STRU_CAPTURE_HANDLE *pstCap,
                                          STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  uint32_t uiRet = FindCapbDeletedInVideoEngine(pstCap);
  if (uiRet != 0) return uiRet;
  uiRet = FindEncbDeletedInVideoEngine(pstEnc, __func__);
  if (uiRet != 0) return uiRet;
  const uint32_t uiIndex = FindEncIndex(pstCap, pstEnc);
  if (uiIndex >= VXE_MAX_CAPTURE_CONNECT_ENC) {
    CAP_FAIL(kTraceKindApi, "%s hEncHandle(%p) is not connect with capHandle(%p)!", kTagArg,
             static_cast<void *>(pstEnc), static_cast<void *>(pstCap));
    return kEngineNotConnected;
  }
  const int iRet = Capture()->DisconnectCaptureDevice(pstEnc->iVEngineChnId);
  if (iRet != 0) {
    CAP_FAIL(kTraceKindApi, "%s DisconnectCaptureDevice(CapHandle:%p, EncHandle:%p) failed!",
             kTagFail, static_cast<void *>(pstCap), static_cast<void *>(pstEnc));
    return static_cast<uint32_t>(iRet);
  }
  DeregisterConnectCap(pstEnc);
  pstCap->astConnectEnc[uiIndex].pstEncHandle = nullptr;
  if (pstCap->uiConnectEncNum > 0) --pstCap->uiConnectEncNum;
  return 0;
}

uint32_t VideoCapture_Delete_Internal(STRU_CAPTURE_HANDLE **ppstCap) {
  if (ppstCap == nullptr) return VXE_V_ERR_INVALID_HANDLE;
  STRU_CAPTURE_HANDLE *pstCap = *ppstCap;
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(pstCap);
  if (uiValid != 0) return uiValid;
  uint32_t uiSlot = VXE_MAX_CAPTURE_NUM;
  for (uint32_t i = 0; i < VXE_MAX_CAPTURE_NUM; ++i)
    if (g_stVideoEngineCtx.apstCapHandle[i] == pstCap) uiSlot = i;
  if (uiSlot == VXE_MAX_CAPTURE_NUM) {
    CAP_FAIL(kTraceKindApi, "The capture handle=%p not save in the videoengine!",
             static_cast<void *>(pstCap));
    return VXE_V_ERR_NO_RESOURCE;
  }
  if (pstCap->bStarted != 0 && VideoCapture_Stop_Internal(pstCap) != 0)
    CAP_FAIL(kTraceKindApi, "Stop capture channel failed, handle=%p!", static_cast<void *>(pstCap));
  DestroyPreRecords(pstCap);
  (void)VideoCapture_CaptureOutput_DeregisterHook(pstCap);
  (void)VideoCapture_CaptureInput_DeregisterHook(
      pstCap, pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL ? 1 : 0);
  for (uint32_t i = 0; i < VXE_MAX_CAPTURE_CONNECT_ENC && pstCap->uiConnectEncNum != 0; ++i) {
    STRU_ENCODER_CHANNEL_HANDLE *pstEnc = pstCap->astConnectEnc[i].pstEncHandle;
    if (pstEnc == nullptr) continue;
    if (VideoCapture_Disconnect_Internal(pstCap, pstEnc) != 0) {
      // The engine keeps its link, but the encoder must not point at a freed capture handle.
      if (FindEncbDeletedInVideoEngine(pstEnc, __func__) == 0) DeregisterConnectCap(pstEnc);
      pstCap->astConnectEnc[i].pstEncHandle = nullptr;
    }
  }
  const int iRet = Capture()->ReleaseCaptureDevice(static_cast<int>(pstCap->uiCaptureId));
  // What the engine refused to let go above is freed now that the device and its capture thread
  // are gone.
  delete pstCap->pstCapOutputHook;
  pstCap->pstCapOutputHook = nullptr;
  delete pstCap->pstCapInputHook;
  pstCap->pstCapInputHook = nullptr;
  delete pstCap->pstFirstFrame;
  pstCap->pstFirstFrame = nullptr;
  delete pstCap->pstOutPreRecord;
  pstCap->pstOutPreRecord = nullptr;
  g_stVideoEngineCtx.apstCapHandle[uiSlot] = nullptr;
  if (g_stVideoEngineCtx.uiCapHandleNum > 0) --g_stVideoEngineCtx.uiCapHandleNum;
  pstCap->uiMarker = 0;
  delete pstCap;
  *ppstCap = nullptr;
  return static_cast<uint32_t>(iRet);
}

// ---- Entries ---------------------------------------------------------------------------------

uint32_t VXE_V_Capture_Create(void **phCapHandle, const _VXE_V_CAMERA_INFO *pstCameraInfo,
                              int szCameraType) {
  if (phCapHandle == nullptr) {
    CAP_FAIL(kTraceKindApi, "%s phCapHandle is NULL!", kTagArg);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  Trace::ParamInput(1, "pstCameraInfo:%p, szCameraType:%d, AndroidCameraType:%d",
                    static_cast<const void *>(pstCameraInfo), szCameraType, szCameraType);
  if (szCameraType != 0)
    VXE_TRACE(kTraceKindApi, kTraceWarning, kNoId,
              "szCameraType param only android platform has supported, other platform change to "
              "default!");
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  const uint32_t uiSlot = VXE_Video_Channel_FindFreeIndex(
      reinterpret_cast<void *const *>(stEngine.apstCapHandle), VXE_MAX_CAPTURE_NUM);
  if (uiSlot >= VXE_MAX_CAPTURE_NUM) {
    CAP_FAIL(kTraceKindApi, "%s No free capture channel id to create a new capture channel!",
             kTagArg);
    return VXE_V_ERR_NO_RESOURCE;
  }
  const uint32_t eType = pstCameraInfo != nullptr ? VXE_V_CAPTURE_CAMERA : VXE_V_CAPTURE_EXTERNAL;
  const uint32_t uiLimit =
      eType == VXE_V_CAPTURE_CAMERA ? VXE_MAX_CAMERA_CAPTURE_NUM : VXE_MAX_EXTERNAL_CAPTURE_NUM;
  uint32_t uiSameType = 0;
  for (uint32_t i = 0; i < VXE_MAX_CAPTURE_NUM; ++i)
    if (stEngine.apstCapHandle[i] != nullptr && stEngine.apstCapHandle[i]->eCaptureType == eType)
      ++uiSameType;
  if (uiSameType >= uiLimit) {
    CAP_FAIL(kTraceKindApi,
             "%s no free eCaptureType(%d) cature channel to create,the most can be created is:%d  ",
             kTagArg, static_cast<int>(eType), static_cast<int>(uiLimit));
    return VXE_V_ERR_NO_RESOURCE;
  }
  STRU_CAPTURE_HANDLE *pstCap = new (std::nothrow) STRU_CAPTURE_HANDLE();
  vxe_engine::DataPreRecode *pstIn = new (std::nothrow) vxe_engine::DataPreRecode();
  vxe_engine::DataPreRecode *pstOut = new (std::nothrow) vxe_engine::DataPreRecode();
  if (pstCap != nullptr) pstCap->pstGate.reset(new (std::nothrow) vxe_engine::CallbackGate());
  if (pstCap == nullptr || pstIn == nullptr || pstOut == nullptr || pstCap->pstGate == nullptr) {
    delete pstCap;
    delete pstIn;
    delete pstOut;
    CAP_FAIL(kTraceKindApi, "%s malloc() failed! pstCapHandle is NULL!", kTagFail);
    return VXE_V_ERR_NO_MEMORY;
  }
  pstCap->uiMarker = VXE_CAPTURE_HANDLE_MARKER;
  pstCap->pstEngine = &stEngine;
  int iCaptureId = static_cast<int>(VXE_CAPTURE_ID_BASE + uiSlot);
  uint32_t uiRet = 0;
  if (eType == VXE_V_CAPTURE_CAMERA) {
    pstCap->stCameraInfo = *pstCameraInfo;
    // The id is read within its buffer only, whatever the caller left after it.
    pstCap->stCameraInfo.szCameraID[VXE_V_CAMERA_ID_LEN - 1] = '\0';
    pstCap->stCameraInfo.szCameraName[VXE_V_CAMERA_NAME_LEN - 1] = '\0';
    const int iRet = Capture()->AllocateCaptureDevice(pstCap->stCameraInfo.szCameraID,
                                                      VXE_V_CAMERA_ID_LEN, iCaptureId, 0);
    uiRet = (iRet == kEngineAlreadyAllocated || iRet == kEngineModuleFailed)
                ? VXE_V_ERR_CAPTURE_ALLOCATE
                : static_cast<uint32_t>(iRet);
  } else {
    vxe_engine::ViEExternalCapture *pExternal = nullptr;
    uiRet = static_cast<uint32_t>(Capture()->AllocateExternalCaptureDevice(iCaptureId, pExternal));
  }
  if (uiRet != 0) {
    delete pstCap;
    delete pstIn;
    delete pstOut;
    *phCapHandle = nullptr;
    CAP_FAIL(kTraceKindApi, "%s Allocate CaptureDevice(eCaptureType:%d) failed!", kTagFail,
             static_cast<int>(eType));
    return uiRet;
  }
  pstIn->SetHookCallback(0, 0);
  pstOut->SetHookCallback(0, 0);
  pstCap->pstInPreRecord = pstIn;
  pstCap->pstOutPreRecord = pstOut;
  pstCap->eCaptureType = eType;
  pstCap->uiCaptureId = static_cast<uint32_t>(iCaptureId);
  pstCap->uiConnectEncNum = 0;
  stEngine.apstCapHandle[uiSlot] = pstCap;
  ++stEngine.uiCapHandleNum;
  *phCapHandle = pstCap;
  Trace::ParamOutput(1, "hCapHandle:%p, uiCaptureId:%u", static_cast<void *>(pstCap),
                     pstCap->uiCaptureId);
  Trace::FuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Capture_Delete(void *hCapHandle) {
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  Trace::ParamInput(1, "hCapHandle:%p", hCapHandle);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle);
  // The callback's stack runs through the capturer, whose thread the deletion stops.
  const std::shared_ptr<vxe_engine::CallbackGate> pGate = pstCap->pstGate;
  if (pGate->InsideOnThisThread()) {
    CAP_FAIL(kTraceKindApi, "Capture channel(%p) cannot be deleted from its own callback",
             hCapHandle);
    return VXE_V_ERR_NOT_SUPPORTED;
  }
  // No callback of the capture may run while it is freed; a running one may be waiting for the
  // lock, so the wait releases it and the handle is looked up again afterwards.
  if (!VxeDrainCallbacks(pGate)) {
    if (FindCapbDeletedInVideoEngine(hCapHandle) == 0) pGate->Open();  // still in use: it stays
    return VXE_V_ERR_ENGINE;
  }
  const uint32_t uiFind = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiFind != 0) return uiFind;
  const uint32_t uiRet = VideoCapture_Delete_Internal(&pstCap);
  Trace::FuncOut(__func__);
  return uiRet;
}

uint32_t VXE_V_Capture_SetParams(void *hCapHandle, _VXE_V_CAPTURE_PARAMS *pstCapParams) {
  if (pstCapParams == nullptr) {
    CAP_FAIL(kTraceKindApi, "pstCapParams is NULL, hCapHandle(%p)", hCapHandle);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle);
  Trace::ParamInput(1,
                    "uiWidth:%u, uiHeight:%u, uiFrameRate:%u, eRotationType:%u, "
                    "eCaptureSource:%u, eCaptureType:%u",
                    pstCapParams->uiWidth, pstCapParams->uiHeight, pstCapParams->uiFrameRate,
                    pstCapParams->eRotationType, pstCapParams->eCaptureSource,
                    pstCap->eCaptureType);
  const int iId = static_cast<int>(pstCap->uiCaptureId);
  if (pstCap->eCaptureType == VXE_V_CAPTURE_EXTERNAL) {
    CAP_FAIL(kTraceKindApi, "eCaptureType (%d) is not support!, hCapHandle(%p)",
             static_cast<int>(pstCap->eCaptureType), hCapHandle);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  CaptureCapability stCap;
  stCap.width = pstCapParams->uiWidth;
  stCap.height = pstCapParams->uiHeight;
  stCap.maxFPS = pstCapParams->uiFrameRate;
  if (pstCap->eCaptureType == VXE_V_CAPTURE_SPECIAL) {
    const uint32_t uiRange = CheckCaptureRange(pstCap, pstCapParams);
    if (uiRange != 0) return uiRange;
    const int iRet = Capture()->SetCaptureParams(iId, stCap);
    if (iRet != 0) {
      CAP_FAIL(kTraceKindApi, "Capture handle(%p) SetParams failed!!", hCapHandle);
      return static_cast<uint32_t>(iRet);
    }
    pstCap->stParams = *pstCapParams;
    pstCap->bParamsSet = 1;
    Trace::FuncOut(__func__);
    return 0;
  }
  if (pstCapParams->eCaptureSource != 1) pstCapParams->eCaptureSource = 0;
  if (pstCap->eCaptureType == VXE_V_CAPTURE_CAMERA) {
    const uint32_t uiScene = g_sceneMode.load();
    if (uiScene != 3 && uiScene != 4 && VideoCapture_CheckCapability(pstCap, pstCapParams) != 0) {
      CAP_FAIL(kTraceKindApi,
               "CaptureCapability [width(%d), height(%d)] is invalid,Larger than the biggest "
               "supported capability!  ",
               static_cast<int>(pstCapParams->uiWidth), static_cast<int>(pstCapParams->uiHeight));
      return VXE_V_ERR_INVALID_PARAM;
    }
    const uint32_t uiRange = CheckCaptureRange(pstCap, pstCapParams);
    if (uiRange != 0) return uiRange;
  }
  stCap.uiWord1 = pstCapParams->eCaptureSource;
  int iRet = Capture()->SetCaptureParams(iId, stCap);
  if (iRet != 0) {
    CAP_FAIL(kTraceKindApi, "Capture handle(%p) SetParams failed!!", hCapHandle);
    return static_cast<uint32_t>(iRet);
  }
  uint32_t uiRotation = pstCapParams->eRotationType;
  if (uiRotation != 0 && uiRotation != 90 && uiRotation != 180 && uiRotation != 270) {
    uiRotation = 0;
    Trace::ParamConfig(1, "pstCapParams->eRotationType:%u", uiRotation);
  }
  iRet = Capture()->SetRotateCapturedFrames(
      iId, static_cast<vxe_engine::RotateCapturedFrame>(static_cast<int>(uiRotation)));
  if (iRet != 0) {
    CAP_FAIL(kTraceKindApi, "Capture handle(%p) SetRotateCapturedFrames failed!!", hCapHandle);
    return static_cast<uint32_t>(iRet);
  }
  pstCap->stParams = *pstCapParams;
  pstCap->bParamsSet = 1;
  Trace::FuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Capture_GetParams(void *hCapHandle, _VXE_V_CAPTURE_PARAMS *pstCapParams) {
  if (pstCapParams == nullptr) {
    CAP_FAIL(kTraceKindApi, "pstCapParams is NULL, hCapHandle(%p)", hCapHandle);
    return VXE_V_ERR_INVALID_PARAM;
  }
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  const STRU_CAPTURE_HANDLE *pstCap = static_cast<const STRU_CAPTURE_HANDLE *>(hCapHandle);
  if (pstCap->bParamsSet == 0) {
    CAP_FAIL(kTraceKindApi, "VXE_V_Capture_SetParams first");
    return VXE_V_ERR_NOT_READY;
  }
  *pstCapParams = pstCap->stParams;
  Trace::FuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Capture_Start(void *hCapHandle) {
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  Trace::ParamInput(1, "hCapHandle:%p", hCapHandle);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle);
  if (pstCap->bStarted != 0) {
    VXE_TRACE(kTraceKindApi, kTraceWarning, kNoId, "hCapHandle(%p) has started already!",
              hCapHandle);
    return 0;
  }
  if (pstCap->eCaptureType == VXE_V_CAPTURE_CAMERA && pstCap->bParamsSet == 0) {
    CAP_FAIL(kTraceKindApi, "%s hCapHandle(%p) has not set params!", kTagArg, hCapHandle);
    return VXE_V_ERR_NOT_READY;
  }
  const int iId = static_cast<int>(pstCap->uiCaptureId);
  const int iRet = Capture()->StartCapture(iId);
  if (iRet == kEngineOpenFailed) {
    CAP_FAIL(kTraceKindApi, "%s Capture handle(%p), open camera failed!!", kTagFail, hCapHandle);
    return VXE_V_ERR_CAMERA_OPEN;
  }
  if (iRet == kEngineCameraInUse) {
    CAP_FAIL(kTraceKindApi, "%s Capture handle(%p), camera has used!!", kTagFail, hCapHandle);
    return VXE_V_ERR_CAMERA_IN_USE;
  }
  if (iRet != 0) {
    CAP_FAIL(kTraceKindApi, "%s Capture handle(%p) start failed!!", kTagFail, hCapHandle);
    return static_cast<uint32_t>(iRet);
  }
  pstCap->bStarted = 1;
  if (pstCap->eCaptureType == VXE_V_CAPTURE_CAMERA) {
    CaptureCapability stCap;
    const int iCfg = Capture()->CurrentDeviceCfgCap(iId, &stCap);
    if (iCfg != 0) {
      CAP_FAIL(kTraceKindApi, "%s CurrentDeviceCfgCap() failed!", kTagFail);
      return static_cast<uint32_t>(iCfg);
    }
    Trace::ParamOutput(1, "width:%u, height:%u, rawType:%u, maxFPS:%u", stCap.width, stCap.height,
                       stCap.rawType, stCap.maxFPS);
  }
  Trace::FuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Capture_Stop(void *hCapHandle) {
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  Trace::ParamInput(1, "hCapHandle:%p", hCapHandle);
  const uint32_t uiValid = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiValid != 0) return uiValid;
  const uint32_t uiRet = VideoCapture_Stop_Internal(static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle));
  Trace::FuncOut(__func__);
  return uiRet;
}

uint32_t VXE_V_Capture_Connect(void *hCapHandle, void *hEncHandle) {
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  Trace::ParamInput(1, "hCapHandle:%p, hEncHandle:%p", hCapHandle, hEncHandle);
  uint32_t uiRet = FindCapbDeletedInVideoEngine(hCapHandle);
  if (uiRet != 0) return uiRet;
  uiRet = FindEncbDeletedInVideoEngine(hEncHandle, __func__);
  if (uiRet != 0) return uiRet;
  STRU_CAPTURE_HANDLE *pstCap = static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle);
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle);
  if (pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTCP) {
    CAP_FAIL(kTraceKindApi, "pstEncChannelHandle(%p) is VXE_V_ONLY_RTCP status channel!",
             hEncHandle);
    return VXE_V_ERR_INVALID_HANDLE;
  }
  if (pstCap->uiConnectEncNum >= VXE_MAX_CAPTURE_CONNECT_ENC) {
    CAP_FAIL(kTraceKindApi, "%s pstCapHandle(%p) just support connect %d!", kTagArg, hCapHandle,
             static_cast<int>(VXE_MAX_CAPTURE_CONNECT_ENC));
    return VXE_V_ERR_NO_RESOURCE;
  }
  // An encoder keeps the one source it has: a second connection is left as a no-op that
  // succeeds (the engine would refuse the second device and keep the first connection too).
  if (pstEnc->hCapHandle != nullptr) {
    (void)RegisterConnectCap(pstCap, pstEnc);  // refuses, and says which capture it has
    CAP_FAIL(kTraceKindApi, "%s RegisterConnectCap(CapHandle:%p, EncHandle:%p) failed!", kTagArg,
             hCapHandle, hEncHandle);
    return 0;
  }
  const int iId = static_cast<int>(pstCap->uiCaptureId);
  const int iRet = Capture()->ConnectCaptureDevice(iId, pstEnc->iVEngineChnId);
  if (iRet != 0) {
    CAP_FAIL(kTraceKindApi, "%s ConnectCaptureDevice(CapHandle:%p, EncHandle:%p) failed!", kTagFail,
             hCapHandle, hEncHandle);
    return static_cast<uint32_t>(iRet);
  }
  if (RegisterConnectCap(pstCap, pstEnc) != 0) {
    CAP_FAIL(kTraceKindApi, "%s RegisterConnectCap(CapHandle:%p, EncHandle:%p) failed!", kTagArg,
             hCapHandle, hEncHandle);
    return 0;
  }
  const uint32_t uiFree = FindEncFreeIndex(pstCap);
  if (uiFree >= VXE_MAX_CAPTURE_CONNECT_ENC) {
    DeregisterConnectCap(pstEnc);
    CAP_FAIL(kTraceKindApi, "%s FreeIndex %d must be small than %d !", kTagArg,
             static_cast<int>(uiFree), static_cast<int>(VXE_MAX_CAPTURE_CONNECT_ENC));
    return VXE_V_ERR_ALREADY_CONNECTED;
  }
  pstCap->astConnectEnc[uiFree].pstEncHandle = pstEnc;
  ++pstCap->uiConnectEncNum;
  const float fScale = pstEnc->stEncParams.eCodecType == VXE_V_ENCODER_H264_SW ? 0.5f : 1.0f;
  const int iScale = Capture()->SetCaptureScale(iId, fScale);
  if (iScale != 0) CAP_FAIL(kTraceKindApi, "Set ScaleFactor failed, ret: %d", iScale);
  int iCvo = 0;
  if (g_stVideoEngineCtx.pstViERtpRtcp != nullptr &&
      g_stVideoEngineCtx.pstViERtpRtcp->GetCVO(pstEnc->iVEngineChnId, &iCvo) == 0 && iCvo != 0)
    (void)Capture()->EnableCVO(iId, iCvo);
  Trace::FuncOut(__func__);
  return 0;
}

uint32_t VXE_V_Capture_Disconnect(void *hCapHandle, void *hEncHandle) {
  if (!EngineStarted()) return NotInited(__func__);
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  if (!EngineStarted()) return NotInited(__func__);
  Trace::FuncIn(__func__);
  Trace::ParamInput(1, "hCapHandle:%p, hEncHandle:%p", hCapHandle, hEncHandle);
  const uint32_t uiRet =
      VideoCapture_Disconnect_Internal(static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle),
                                       static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle));
  Trace::FuncOut(__func__);
  return uiRet;
}

uint32_t VXE_V_Capture_InputData(void *hCapHandle, _VXE_V_FRAME *pstFrame) {
  // The frame counter restarts at a multiple of 60 once it has passed 9999.
  const uint32_t uiOld = g_uiInputFrameCounter.fetch_add(1);
  if ((uiOld + 1) % 60 == 0 && uiOld > 9999) g_uiInputFrameCounter.store(0);
  if (pstFrame == nullptr || pstFrame->pcData == nullptr || pstFrame->uiDataLen == 0) {
    CAP_FAIL(kTraceKindModule, "pstFrame is NULL or pcData is NULL or uiDataLen = 0!");
    return VXE_V_ERR_INVALID_PARAM;
  }
  const uint32_t uiTrace = g_uiInputTraceCounter.fetch_add(1);
  const bool bSampled = (uiTrace & kTraceSampleMask) == 0;
  if (bSampled)
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kNoId,
              "start Format:%d,uiDataLen:%d,w:%d, h:%d ! counter %d",
              static_cast<int>(pstFrame->eFormat), static_cast<int>(pstFrame->uiDataLen),
              static_cast<int>(pstFrame->uiWidth), static_cast<int>(pstFrame->uiHeight),
              static_cast<int>(uiTrace));
  uint32_t uiRet = 0;
  if (!EngineStarted()) {
    uiRet = NotInited(__func__);
  } else if (hCapHandle == nullptr) {
    CAP_FAIL(kTraceKindModule, "hCapHandle is NULL!");
    uiRet = VXE_V_ERR_INVALID_HANDLE;
  } else if (!AreaInRange(pstFrame->uiWidth, pstFrame->uiHeight)) {
    CAP_FAIL(kTraceKindModule,
             "Capture channel(%p): input width(%d) or height(%d) is invalid!Range[%d*%d, %d*%d]",
             hCapHandle, static_cast<int>(pstFrame->uiWidth), static_cast<int>(pstFrame->uiHeight),
             kMinSide, kMinSide, kMaxWidth, kMaxHeight);
    uiRet = VXE_V_ERR_INVALID_PARAM;
  } else if (!((pstFrame->eFormat >= 100 && pstFrame->eFormat <= 203) ||
               pstFrame->eFormat == VXE_V_IMAGE_JPEG ||
               pstFrame->eFormat == VXE_V_IMAGE_PIXEL_BUFFER)) {
    CAP_FAIL(kTraceKindModule, "Capture channel(%p): input rawType(%d) is invalid!", hCapHandle,
             static_cast<int>(pstFrame->eFormat));
    uiRet = VXE_V_ERR_INVALID_PARAM;
  } else if (pstFrame->eFormat == VXE_V_IMAGE_PIXEL_BUFFER &&
             pstFrame->uiDataLen < sizeof(CVPixelBufferRef)) {
    // The engine reads an 8-byte reference at pcData; a shorter buffer cannot hold one.
    CAP_FAIL(kTraceKindModule, "Capture channel(%p): uiDataLen:%u is less than :%d", hCapHandle,
             pstFrame->uiDataLen, static_cast<int>(sizeof(CVPixelBufferRef)));
    uiRet = VXE_V_ERR_INVALID_PARAM;
  } else {
    PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
    uiRet = InputDataLocked(static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle), pstFrame);
    if (bSampled && uiRet != VXE_V_ERR_INVALID_HANDLE && uiRet != VXE_V_ERR_NOT_INITED)
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, kNoId,
                "handle(%p),id(%d),Format:%d,uiDataLen:%d,w:%d, h:%d !", hCapHandle,
                VideoCapture_GetCaptureId(static_cast<STRU_CAPTURE_HANDLE *>(hCapHandle)),
                static_cast<int>(pstFrame->eFormat), static_cast<int>(pstFrame->uiDataLen),
                static_cast<int>(pstFrame->uiWidth), static_cast<int>(pstFrame->uiHeight));
  }
  if (uiRet != 0) {
    CAP_FAIL(kTraceKindModule, "Input data to Video capture(%p) failed, err = %d.", hCapHandle,
             static_cast<int>(uiRet));
    // Every refusal hands the pixel-buffer reference back: the engine did not take it.
    ReleaseRefusedPixelBuffer(pstFrame);
  }
  return uiRet;
}

// ---- Message notifiers -----------------------------------------------------------------------

uint32_t VideoEngine_RegisterDeviceChangeCB(uint64_t uiUserID, VXE_V_MSG_CALLBACK fxnMsg) {
  return VxeWithdrawCallback(
      [](std::shared_ptr<vxe_engine::CallbackGate> *ppGate) {
        if (!EngineStarted()) return NotInited("VideoEngine_RegisterDeviceChangeCB");
        const vxe_engine::VideoCaptureDeviceChangeImpl *pstOld =
            g_stVideoEngineCtx.pstDevChangeCallback;
        *ppGate = pstOld != nullptr ? pstOld->Gate() : nullptr;
        return 0u;
      },
      [&] { return VideoEngine_ReplaceDeviceChangeCB(uiUserID, fxnMsg); });
}

uint32_t VideoEngine_ReplaceDeviceChangeCB(uint64_t uiUserID, VXE_V_MSG_CALLBACK fxnMsg) {
  STRU_VIDEO_ENGINE &stEngine = g_stVideoEngineCtx;
  if (stEngine.pstDevChangeCallback != nullptr) {
    // The monitor may be calling the old notifier: it is freed only once the monitor has let it
    // go, and otherwise left (traced) rather than freed under a running call.
    if (Capture() == nullptr || Capture()->DeRegisterDevChangedObserver() == 0) {
      delete stEngine.pstDevChangeCallback;
    } else {
      VXE_TRACE(kTraceKindGeneral, kTraceError, kNoId, "device-change notifier %p still in use",
                static_cast<void *>(stEngine.pstDevChangeCallback));
    }
    stEngine.pstDevChangeCallback = nullptr;
  }
  if (fxnMsg == nullptr || Capture() == nullptr) return 0;
  std::shared_ptr<vxe_engine::CallbackGate> pGate(new (std::nothrow) vxe_engine::CallbackGate());
  vxe_engine::VideoCaptureDeviceChangeImpl *pstNotifier =
      pGate == nullptr
          ? nullptr
          : new (std::nothrow)
                vxe_engine::VideoCaptureDeviceChangeImpl(fxnMsg, uiUserID, std::move(pGate));
  if (pstNotifier == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, kNoId, "no memory for the device-change notifier");
    return VXE_V_ERR_NO_MEMORY;
  }
  stEngine.pstDevChangeCallback = pstNotifier;
  (void)Capture()->RegisterDevChangedObserver(*pstNotifier);
  return 0;
}
