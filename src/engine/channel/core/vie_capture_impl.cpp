#include "engine/channel/core/vie_capture_impl.h"

#include <algorithm>

#include "engine/channel/core/device_monitor.h"
#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_impl_checks.h"
#include "engine/channel/core/vie_encoder.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr ViEInterfaceSlot kSlot = ViEInterfaceSlot::kCapture;

// The capturer results StartCapture returns as its own result, and what it returns for them.
constexpr int kCapturerNotStarted = -3;
constexpr int kCapturerAlreadyStarted = -2;

bool IsCaptureId(int iId) {
  return iId >= kViECaptureIdBase && iId <= kViECaptureIdMax;
}

// The length a hook is shown for a pushed picture: an I420 picture of its size, but never more
// than the bytes the caller handed in (a pixel-buffer picture carries only its reference).
uint32_t HookLengthOf(const CaptureCapability &stCapability) {
  const uint64_t ullI420 = static_cast<uint64_t>(stCapability.width) * stCapability.height * 3 / 2;
  return static_cast<uint32_t>(std::min<uint64_t>(ullI420, stCapability.dataLength));
}

}  // namespace

ViECapture *ViECapture::GetInterface(VideoEngine *pVie) {
  return ViEGetInterface<ViECaptureImpl>(pVie);
}

ViECaptureImpl::ViECaptureImpl() : m_pHookLock(CriticalSectionWrapper::CreateCriticalSection()) {
  RegisterInterfaceCount(kSlot, this);
  ViETraceInterfaceCtor(*this, ViETextsOf(kSlot));
}

ViECaptureImpl::~ViECaptureImpl() {
  ViETraceInterfaceDtor(*this, ViETextsOf(kSlot));
  delete m_pHookLock;
  m_pHookLock = nullptr;
}

int ViECaptureImpl::Release() {
  return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot));
}

// The capture lookup: the capturer under the input-manager scope `stScope`, opened here for the
// rest of the operation; an unknown capture id is traced with `fmt` and stored as 12301.

#define CAPTURE_LOOKUP(pCapturer, iCaptureId, iTraceId, fmt)                    \
  ViEInputManagerScoped stScope(InputManager());                                \
  ViECapturer *pCapturer = stScope.Capture(iCaptureId);                         \
  do {                                                                          \
    if (pCapturer == nullptr) {                                                 \
      VXE_TRACE(kTraceKindGeneral, kTraceError, (iTraceId), fmt, (iCaptureId)); \
      SetLastError(kViECaptureDeviceDoesNotExist);                              \
      return -1;                                                                \
    }                                                                           \
  } while (0)

#define CAPTURE_LOOKUP_STD(pCapturer, iCaptureId)                        \
  CAPTURE_LOOKUP(pCapturer, iCaptureId, ViEId(InstanceId(), iCaptureId), \
                 "Capture device %d doesn't exist")
#define CAPTURE_LOOKUP_BLANK(pCapturer, iCaptureId)                      \
  CAPTURE_LOOKUP(pCapturer, iCaptureId, ViEId(InstanceId(), iCaptureId), \
                 " Capture device %d doesn't exist")

#define CAPTURE_INIT_TEXT "ViE instance %d not initialized"

int ViECaptureImpl::RefreshCaptureDevices() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  return InputManager().RefreshCaptureDevices();
}

int ViECaptureImpl::NumberOfCaptureDevices() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  return InputManager().NumberOfCaptureDevices();
}

int ViECaptureImpl::GetCaptureDevice(unsigned uiListNumber, char *pszName, unsigned uiNameLength,
                                     char *pszUniqueId, unsigned uiUniqueIdLength) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(listNumber: %d)",
            static_cast<int>(uiListNumber));
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  return InputManager().GetDeviceName(uiListNumber, pszName, uiNameLength, pszUniqueId,
                                      uiUniqueIdLength);
}

int ViECaptureImpl::AllocateCaptureDevice(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                          int &iCaptureId, int iOption) {
  VXE_TRACE(kTraceKindApi, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT, kTraceKindApi)) return -1;
  const int iResult =
      InputManager().CreateCaptureDevice(pszUniqueId, uiUniqueIdLength, iCaptureId, iOption);
  if (iResult == 0) return 0;
  VXE_TRACE(kTraceKindApi, kTraceError, ViEId(InstanceId()),
            "CreateCaptureDevice failed, result:%d", iResult);
  SetLastError(iResult);
  if (iResult == kViECaptureDeviceAlreadyAllocated || iResult == kViECaptureDeviceUnableToCreate)
    return iResult;
  return -1;
}

int ViECaptureImpl::AllocateExternalCaptureDevice(int &iCaptureId, ViEExternalCapture *&pExternal) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  const int iResult = InputManager().CreateExternalCaptureDevice(pExternal, iCaptureId);
  if (iResult == 0) return 0;
  SetLastError(iResult);
  return -1;
}

int ViECaptureImpl::AllocateCaptureDevice(VideoCaptureModule &stModule, int &iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  const int iResult = InputManager().CreateCaptureDevice(stModule, iCaptureId);
  if (iResult == 0) return 0;
  SetLastError(iResult);
  return -1;
}

int ViECaptureImpl::AllocateScreenCaptureDevice(int &iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  const int iResult = InputManager().CreateScreenCaptureDevice(iCaptureId);
  if (iResult == 0) return 0;
  SetLastError(iResult);
  return -1;
}

int ViECaptureImpl::ReleaseCaptureDevice(int iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  { CAPTURE_LOOKUP(pCapturer, iCaptureId, ViEId(InstanceId()), "Capture device %d doesn't exist"); }
  // Destruction takes the manager's lock exclusive: the scope above is closed.
  return InputManager().DestroyCaptureDevice(iCaptureId);
}

int ViECaptureImpl::ConnectCaptureDevice(int iCaptureId, int iChannel) {
  const int iId = ViEId(InstanceId(), iChannel);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "(captureId: %d, videoChannel: %d)", iCaptureId,
            iChannel);
  // Every operation that holds both managers takes the channel manager first: a writer queued
  // on either lock then cannot close a cycle between two readers.
  ViEChannelManagerScoped stChannelScope(ChannelManager());
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  ViEEncoder *pEncoder = stChannelScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Channel %d doesn't exist", iChannel);
    SetLastError(kViECaptureDeviceInvalidChannelId);
    return -1;
  }
  VideoCaptureModule *pModule = pCapturer->GetVideoCaptureModule();
  if (pModule != nullptr) {
    pModule->ConfigConnectEncType(static_cast<uint32_t>(pEncoder->GetCodecType()));
  }
  SpecialSourceModule *pSpecial = pCapturer->GetSpecialSourceModule();
  if (pSpecial != nullptr) pEncoder->RegSpecialSource(pSpecial);
  if (stScope.FrameProvider(pEncoder) != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId,
              "Channel %d already connected to a capture device.", iChannel);
    SetLastError(kViECaptureDeviceAlreadyConnected);
    return -1;
  }
  VideoCodec stCodec{};
  const bool bPreEncoded = pEncoder->GetEncoder(stCodec) == 0 &&
                           pCapturer->PreEncodeToViEEncoder(stCodec, *pEncoder, iChannel) == 0;
  if (!bPreEncoded && pCapturer->RegisterFrameCallback(iChannel, pEncoder) != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  pEncoder->RegisterFramerateCB(pModule);
  return 0;
}

int ViECaptureImpl::DisconnectCaptureDevice(int iChannel) {
  const int iId = ViEId(InstanceId(), iChannel);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "(videoChannel: %d)", iChannel);
  ViEChannelManagerScoped stChannelScope(ChannelManager());
  ViEEncoder *pEncoder = stChannelScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()), "Channel %d doesn't exist",
              iChannel);
    SetLastError(kViECaptureDeviceInvalidChannelId);
    return -1;
  }
  ViEInputManagerScoped stScope(InputManager());
  ViEFrameProviderBase *pProvider = stScope.FrameProvider(pEncoder);
  if (pProvider == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId, "No capture device connected to channel %d",
              iChannel);
    SetLastError(kViECaptureDeviceNotConnected);
    return -1;
  }
  if (!IsCaptureId(pProvider->Id())) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId, " No capture device connected to channel %d",
              iChannel);
    SetLastError(kViECaptureDeviceNotConnected);
    return -1;
  }
  if (pProvider->DeregisterFrameCallback(pEncoder) != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  pEncoder->RegisterFramerateCB(nullptr);
  pEncoder->SetEncSrc(-1);
  return 0;
}

int ViECaptureImpl::SetDeinterleave(int iCaptureId, int iMode) {
  CAPTURE_LOOKUP(pCapturer, iCaptureId, 0, " Capture device %d doesn't exist");
  pCapturer->SetVieDeinterleave(iMode);
  return 0;
}

int ViECaptureImpl::StartCapture(int iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  const int iResult = pCapturer->Start();
  if (iResult == 0) return 0;
  VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iCaptureId),
            "Capture device %d Start(captureCapability) fail!", iCaptureId);
  if (iResult == kCapturerNotStarted) return kViECaptureDeviceNotStarted;
  if (iResult == kCapturerAlreadyStarted) return kViECaptureDeviceAlreadyStarted;
  SetLastError(kViECaptureDeviceUnknownError);
  return -1;
}

int ViECaptureImpl::SetCaptureParams(int iCaptureId, CaptureCapability &stCapability) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  const CaptureCapability stCopy = stCapability;
  if (pCapturer->SetCaptureParam(stCopy) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iCaptureId),
              "Capture device %d SetCaptureParam(captureCapability) fail!", iCaptureId);
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::GetCaptureParams(int iCaptureId, CaptureCapability &stCapability) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->GetCaptureParam(stCapability);
}

// The four process settings share one failure text and store no code.
#define CAPTURE_PROCESS_RESULT(call)                                             \
  do {                                                                           \
    if ((call) != 0) {                                                           \
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iCaptureId), \
                "Capture %d SetProcessParams fail!", iCaptureId);                \
      return -1;                                                                 \
    }                                                                            \
    return 0;                                                                    \
  } while (0)

int ViECaptureImpl::SetCaptureProcessParams(int iCaptureId, CaptureProcessParams &stParams) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  CAPTURE_PROCESS_RESULT(pCapturer->SetProcessParams(stParams));
}

int ViECaptureImpl::SetCaptureCursorParams(int iCaptureId, CaptureCursorParams stParams) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  CAPTURE_PROCESS_RESULT(pCapturer->SetCaptureCursorParams(stParams));
}

int ViECaptureImpl::SetCaptureScale(int iCaptureId, float fScale) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  CAPTURE_PROCESS_RESULT(pCapturer->SetCaptureScale(fScale));
}

int ViECaptureImpl::SetCaptureMoveSateCallback(int iCaptureId, int (*pfnCallback)(unsigned int)) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  CAPTURE_PROCESS_RESULT(pCapturer->SetCaptureMoveSateCallback(pfnCallback));
}

#undef CAPTURE_PROCESS_RESULT

int ViECaptureImpl::SetCapturePreview(int iCaptureId, void *pView) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  if (pCapturer->SetCapturePreview(pView) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iCaptureId),
              "Capture device %d SetCapturePreview(pView%p) fail!", iCaptureId, pView);
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::StopCapture(int iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(captureId: %d)", iCaptureId);
  CAPTURE_LOOKUP_BLANK(pCapturer, iCaptureId);
  if (pCapturer->Stop() != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::SetRotateCapturedFrames(int iCaptureId, RotateCapturedFrame eRotation) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "(rotation: %d)",
            static_cast<int>(eRotation));
  CAPTURE_LOOKUP_BLANK(pCapturer, iCaptureId);
  if (pCapturer->SetRotateCapturedFrames(eRotation) != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::RotateCamera(int iCaptureId, int iFixedLayout, int iRotatePreview) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()),
            "bFixedLayout:%d bRotatePreview:%d", iFixedLayout, iRotatePreview);
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  pCapturer->RotateCamera(iFixedLayout, iRotatePreview);
  return 0;
}

int ViECaptureImpl::OpenFlashLight(int, int) {
  return 0;
}

int ViECaptureImpl::QueryCameraCapability(const char *pszUniqueId, unsigned, unsigned uiWidth,
                                          unsigned uiHeight, unsigned &uiFrameRate) {
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  uint32_t uiRate = uiFrameRate;
  const int iResult = InputManager().QueryCameraCapability(pszUniqueId, uiWidth, uiHeight, uiRate);
  uiFrameRate = uiRate;
  return iResult;
}

int ViECaptureImpl::NumberOfCapabilities(const char *pszUniqueId, unsigned uiUniqueIdLength) {
  if (pszUniqueId != nullptr && uiUniqueIdLength != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(InstanceId()), "captureDeviceName:%.*s",
              static_cast<int>(uiUniqueIdLength), pszUniqueId);
  }
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  return InputManager().NumberOfCaptureCapabilities(pszUniqueId);
}

int ViECaptureImpl::GetCaptureCapability(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                         unsigned uiIndex, CaptureCapability &stCapability) {
  if (pszUniqueId != nullptr && uiUniqueIdLength != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "captureDeviceName:%.*s",
              static_cast<int>(uiUniqueIdLength), pszUniqueId);
  }
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  if (InputManager().GetCaptureCapability(pszUniqueId, uiIndex, stCapability) != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::ShowCaptureSettingsDialogBox(const char *pszUniqueId, unsigned,
                                                 const char *pszTitle, void *pParent, unsigned uiX,
                                                 unsigned uiY) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()),
            "captureId (captureDeviceName: %s)", pszUniqueId != nullptr ? pszUniqueId : "");
  return InputManager().DisplayCaptureSettingsDialogBox(pszUniqueId, pszTitle, pParent, uiX, uiY);
}

int ViECaptureImpl::GetOrientation(const unsigned char *pucUniqueId,
                                   RotateCapturedFrame &eOrientation) {
  const char *pszUniqueId = reinterpret_cast<const char *>(pucUniqueId);
  if (pszUniqueId != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "captureDeviceName:%s",
              pszUniqueId);
  }
  if (ViERefuseUninitialized(*this, " - ViE instance %d not initialized")) return -1;
  if (pszUniqueId == nullptr || InputManager().GetOrientation(pszUniqueId, eOrientation) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()), "GetOrientation failed");
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::RegisterObserver(int iCaptureId, ViECaptureObserver &stObserver) {
  CAPTURE_LOOKUP_BLANK(pCapturer, iCaptureId);
  if (pCapturer->IsObserverRegistered()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iCaptureId),
              "Observer already registered");
    SetLastError(kViECaptureObserverAlreadyRegistered);
    return -1;
  }
  if (pCapturer->RegisterObserver(stObserver) != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::DeregisterObserver(int iCaptureId) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  if (!pCapturer->IsObserverRegistered()) {
    SetLastError(kViECaptureObserverNotRegistered);
    return -1;
  }
  if (pCapturer->DeRegisterObserver() != 0) {
    SetLastError(kViECaptureDeviceUnknownError);
    return -1;
  }
  return 0;
}

int ViECaptureImpl::RegisterDevChangedObserver(VideoCaptureDeviceChange &stObserver) {
  DeviceMonitorImpl *pMonitor = DeviceMonitor();
  if (pMonitor == nullptr) return -1;
  return pMonitor->RegisterDeviceChangeCallback(stObserver);
}

int ViECaptureImpl::DeRegisterDevChangedObserver() {
  DeviceMonitorImpl *pMonitor = DeviceMonitor();
  if (pMonitor == nullptr) return -1;
  return pMonitor->DeregisterDeviceChangeCallback();
}

const char *ViECaptureImpl::CurrentDeviceName(int iCaptureId) const {
  ViEInputManagerScoped stScope(InputManager());
  ViECapturer *pCapturer = stScope.Capture(iCaptureId);
  if (pCapturer == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iCaptureId),
              "Capture device %d doesn't exist", iCaptureId);
    SetLastError(kViECaptureDeviceDoesNotExist);
    return nullptr;
  }
  return pCapturer->CurrentDeviceName();
}

int ViECaptureImpl::CurrentDeviceCfgCap(int iCaptureId, CaptureCapability *pCapability) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->CurrentDeviceCfgCap(pCapability);
}

int ViECaptureImpl::CurrentCaptureState(int iCaptureId, CaptureState *pState) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->CurrentCaptureState(pState);
}

int ViECaptureImpl::GetChrCapStatistics(int iCaptureId, VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->GetChrCapStatistics(pStatistics);
}

int ViECaptureImpl::SetChrCapStatistics(int iCaptureId, _VXE_V_CAP_CHR_PARAMS *pParams) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->SetChrCapStatistics(pParams);
}

int ViECaptureImpl::SetCapDevCfgStatus(int iCaptureId, int iStatus) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  pCapturer->SetCapDevCfgStatus(iStatus);
  return 0;
}

int ViECaptureImpl::AllocateCaptureDevice(VieVideoCaptureExternal *pExternal, int &iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, CAPTURE_INIT_TEXT)) return -1;
  const int iResult = InputManager().CreateExternalCaptureDevice(pExternal, iCaptureId);
  if (iResult == 0) return 0;
  SetLastError(iResult);
  return -1;
}

int ViECaptureImpl::ViECaptureIncomingFrame(int iCaptureId, unsigned char *pucData,
                                            CaptureCapability stCapability) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  if (pucData != nullptr) {
    // Held while the hooks run, so that clearing a hook returns only once no call through it is
    // in progress and its owner may free it.
    CriticalSectionScoped stLock(m_pHookLock);
    for (DataHook *pHook : {m_pInputDataHook, m_pInputPreRecord}) {
      if (pHook == nullptr) continue;
      HookParams stParams;
      stParams.rawType = stCapability.rawType;
      stParams.codecType = 0;
      stParams.width = stCapability.width;
      stParams.height = stCapability.height;
      stParams.buffer = pucData;
      stParams.size = 0;
      stParams.length = HookLengthOf(stCapability);
      pHook->OutputHookData(&stParams);
    }
  }
  return pCapturer->ViECaptureIncomingFrame(pucData, stCapability);
}

int ViECaptureImpl::RegisterCapDataHook(int iCaptureId, DataHook &stHook) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->RegisterCapDataHook(stHook);
}

int ViECaptureImpl::RegisterCapFirFrame(int iCaptureId, CapFirFrame &stCallback) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->RegisterCapFirFrame(stCallback);
}

int ViECaptureImpl::DeregisterCapFirFrame(int iCaptureId) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->DeregisterCapFirFrame();
}

int ViECaptureImpl::DeregisterCapDataHook(int iCaptureId) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->DeregisterCapDataHook();
}

int ViECaptureImpl::SetCapOutPreRecord(int iCaptureId, DataHook *pHook) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->SetCapOutPreRecord(pHook);
}

int ViECaptureImpl::SetCapInputDataHook(int iCaptureId, DataHook *pHook, int iWhere) {
  return SetInputHook(iCaptureId, pHook, iWhere, &m_pInputDataHook, &ViECapturer::SetInputDataHook);
}

int ViECaptureImpl::SetCapInputPreRecord(int iCaptureId, DataHook *pHook, int iWhere) {
  return SetInputHook(iCaptureId, pHook, iWhere, &m_pInputPreRecord,
                      &ViECapturer::SetInputPreRecord);
}

int ViECaptureImpl::SetInputHook(int iCaptureId, DataHook *pHook, int iWhere, DataHook **ppSlot,
                                 int (ViECapturer::*pfnForward)(DataHook *)) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  if (iWhere == 1) {
    CriticalSectionScoped stLock(m_pHookLock);
    *ppSlot = pHook;
    return 0;
  }
  (pCapturer->*pfnForward)(pHook);
  return 0;
}

int ViECaptureImpl::EnableCVO(int iCaptureId, int iEnable) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->EnableCVO(iEnable);
}

int ViECaptureImpl::EnableMetaData(int iCaptureId, int iEnable) {
  CAPTURE_LOOKUP_STD(pCapturer, iCaptureId);
  return pCapturer->EnableMetaData(iEnable);
}

#undef CAPTURE_LOOKUP_BLANK
#undef CAPTURE_LOOKUP_STD
#undef CAPTURE_LOOKUP
#undef CAPTURE_INIT_TEXT

}  // namespace vxe_engine
