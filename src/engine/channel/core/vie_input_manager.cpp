#include "engine/channel/core/vie_input_manager.h"

#include <cstring>
#include <new>

#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {
// Bytes of a device name and of a unique id as the device information gives them.
constexpr uint32_t kDeviceNameLength = 256;
constexpr uint32_t kDeviceUniqueIdLength = 1024;
// Lookups accept one id past the pool (the pool's own bound is 4112).
constexpr int kCaptureLookupMax = kViECaptureIdBase + kViEMaxCaptureDevices;
}  // namespace

ViEInputManager::ViEInputManager(int iEngineId)
    : _engineId(iEngineId), _mapCritSect(CriticalSectionWrapper::CreateCriticalSection()) {
  for (bool &bFree : _freeCaptureIds)
    bFree = true;
  for (bool &bFree : _freeFileIds)
    bFree = true;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "ViEInputManager::ViEInputManager");
}

ViEInputManager::~ViEInputManager() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "ViEInputManager Destructor");
  while (MapItem *pItem = _vieCaptures.First()) {
    ViECapturer *pCapturer = static_cast<ViECapturer *>(pItem->GetItem());
    _vieCaptures.Erase(pItem);
    delete pCapturer;
  }
  delete _mapCritSect;
}

int ViEInputManager::TraceId() const {
  return ViEId(_engineId);
}

void ViEInputManager::SetModuleProcessThread(ProcessThread *pThread) {
  _moduleProcessThread = pThread;
}

bool ViEInputManager::CaptureIdUsable(int iCaptureId) const {
  // The id must be one a lookup can find, and not one a device already has: inserting it again
  // would lose that device.
  if (_moduleProcessThread == nullptr) return false;
  if (iCaptureId < kViECaptureIdBase || iCaptureId > kCaptureLookupMax) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "captureId %d out of range", iCaptureId);
    return false;
  }
  if (_vieCaptures.Find(iCaptureId) != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "captureId %d already in use", iCaptureId);
    return false;
  }
  return true;
}

int ViEInputManager::Adopt(int iCaptureId, ViECapturer *pCapturer) {
  if (pCapturer == nullptr || _vieCaptures.Insert(iCaptureId, pCapturer) != 0) {
    delete pCapturer;
    ReturnCaptureId(iCaptureId);
    return -1;
  }
  if (iCaptureId < kViECaptureIdBase + kViEMaxCaptureDevices) {
    _freeCaptureIds[iCaptureId - kViECaptureIdBase] = false;  // the pool must not hand it out
  }
  return 0;
}

void ViEInputManager::SetCaptureDeviceInfo(VideoCaptureDeviceInfo *pInfo) {
  CriticalSectionScoped stLock(_mapCritSect);
  _captureDeviceInfo = pInfo;
}

int ViEInputManager::RefreshCaptureDevices() {
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr) return -1;
  return _captureDeviceInfo->Refresh();
}

int ViEInputManager::NumberOfCaptureDevices() {
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr) return 0;
  return static_cast<int>(_captureDeviceInfo->NumberOfDevices());
}

int ViEInputManager::GetDeviceName(uint32_t uiNumber, char *pszName, uint32_t uiNameLength,
                                   char *pszUniqueId, uint32_t uiUniqueIdLength) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "(deviceNumber: %u)", uiNumber);
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr || pszName == nullptr || pszUniqueId == nullptr) return -1;
  return _captureDeviceInfo->GetDeviceName(uiNumber, pszName, uiNameLength, pszUniqueId,
                                           uiUniqueIdLength);
}

int ViEInputManager::NumberOfCaptureCapabilities(const char *pszUniqueId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "deviceUniqueIdUTF8:%s",
            pszUniqueId != nullptr ? pszUniqueId : "");
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr || pszUniqueId == nullptr) return -1;
  return _captureDeviceInfo->NumberOfCapabilities(pszUniqueId);
}

int ViEInputManager::GetCaptureCapability(const char *pszUniqueId, uint32_t uiNumber,
                                          CaptureCapability &stCapability) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
            "(deviceUniqueIdUTF8: %s, deviceCapabilityNumber: %u)",
            pszUniqueId != nullptr ? pszUniqueId : "", uiNumber);
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr || pszUniqueId == nullptr) return -1;
  VideoCaptureCapability stDevice;
  const int iResult = _captureDeviceInfo->GetCapability(pszUniqueId, uiNumber, stDevice);
  if (iResult != 0) return iResult;
  stCapability.width = stDevice.width;
  stCapability.height = stDevice.height;
  stCapability.maxFPS = stDevice.maxFPS;
  stCapability.rawType = stDevice.rawType;
  stCapability.codecType = stDevice.codecType;
  return 0;
}

int ViEInputManager::QueryCameraCapability(const char *pszUniqueId, uint32_t uiWidth,
                                           uint32_t uiHeight, uint32_t &uiFrameRate) {
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr || pszUniqueId == nullptr) {
    uiFrameRate = 0;
    return -1;
  }
  VideoCaptureCapability stRequested;
  stRequested.width = uiWidth;
  stRequested.height = uiHeight;
  stRequested.maxFPS = 30;
  VideoCaptureCapability stResulting;
  if (_captureDeviceInfo->GetBestMatchedCapability(pszUniqueId, stRequested, stResulting) < 0) {
    uiFrameRate = 0;
    return -1;
  }
  uiFrameRate = stResulting.maxFPS;
  return 0;
}

int ViEInputManager::GetOrientation(const char *pszUniqueId, RotateCapturedFrame &eOrientation) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "deviceUniqueIdUTF8:%s",
            pszUniqueId != nullptr ? pszUniqueId : "");
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr || pszUniqueId == nullptr) return -1;
  uint32_t uiCode = 0;
  const int iResult = _captureDeviceInfo->GetOrientation(pszUniqueId, uiCode);
  if (iResult != 0) return iResult;
  switch (uiCode) {
    case kRotationCode0:
      eOrientation = RotateCapturedFrame_0;
      break;
    case kRotationCode90:
      eOrientation = RotateCapturedFrame_90;
      break;
    case kRotationCode180:
      eOrientation = RotateCapturedFrame_180;
      break;
    case kRotationCode270:
      eOrientation = RotateCapturedFrame_270;
      break;
    default:
      break;  // an unknown code leaves the result untouched
  }
  return 0;
}

int ViEInputManager::DisplayCaptureSettingsDialogBox(const char *pszUniqueId, const char *pszTitle,
                                                     void *pParent, uint32_t uiX, uint32_t uiY) {
  CriticalSectionScoped stLock(_mapCritSect);
  if (_captureDeviceInfo == nullptr || pszUniqueId == nullptr) return -1;
  return _captureDeviceInfo->DisplayCaptureSettingsDialogBox(pszUniqueId, pszTitle, pParent, uiX,
                                                             uiY);
}

int ViEInputManager::CreateCaptureDevice(const char *pszUniqueId, uint32_t uiIdLength,
                                         int &iCaptureId, int iMode) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Begin---- -->");
  CriticalSectionScoped stLock(_mapCritSect);
  if (pszUniqueId == nullptr) return kViECaptureDeviceUnknownError;
  for (MapItem *pItem = _vieCaptures.First(); pItem != nullptr; pItem = _vieCaptures.Next(pItem)) {
    if (pItem->GetId() < kViECaptureIdBase || pItem->GetId() > kViECaptureIdMax) continue;
    ViECapturer *pCapturer = static_cast<ViECapturer *>(pItem->GetItem());
    if (pCapturer == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "_vieFrameProvider vieCapture is NULL!");
      return -1;
    }
    const char *pszName = pCapturer->CurrentDeviceName();
    if (pszName != nullptr && strncmp(pszName, pszUniqueId, strlen(pszName)) == 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "CaptureDevice:%s AlreadyAllocated!",
                pszName);
      return kViECaptureDeviceAlreadyAllocated;
    }
  }
  bool bFound = false;
  const uint32_t uiDevices =
      _captureDeviceInfo != nullptr ? _captureDeviceInfo->NumberOfDevices() : 0;
  const size_t uiWanted = strnlen(pszUniqueId, kDeviceUniqueIdLength + 1);
  for (uint32_t uiDevice = 0; uiDevice < uiDevices && !bFound; ++uiDevice) {
    char szName[kDeviceNameLength] = {};
    char szId[kDeviceUniqueIdLength] = {};
    if (_captureDeviceInfo->GetDeviceName(uiDevice, szName, sizeof(szName), szId, sizeof(szId)) !=
        0) {
      continue;
    }
    szId[sizeof(szId) - 1] = '\0';
    if (uiWanted > kDeviceUniqueIdLength) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "Capture device uniqueName length(%zu) > maxUniqueNameLen(%u)", uiWanted,
                kDeviceUniqueIdLength);
      continue;
    }
    if (strncmp(szId, pszUniqueId, uiWanted) == 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
                " Capture device was found by unique ID: %s", pszUniqueId);
      bFound = true;
    }
  }
  if (!bFound) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "Capture device NOT found by unique ID: %s", pszUniqueId);
    return kViECaptureDeviceDoesNotExist;
  }
  if (!CaptureIdUsable(iCaptureId)) return kViECaptureDeviceUnknownError;
  int iResult = 0;
  ViECapturer *pCapturer = ViECapturer::CreateViECapture(
      iCaptureId, _engineId, pszUniqueId, uiIdLength, *_moduleProcessThread, &iResult, iMode);
  if (Adopt(iCaptureId, pCapturer) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " Could not create capture module for %s",
              pszUniqueId);
    return (iResult == -2 || iResult == 111) ? kViECaptureDeviceUnableToCreate
                                             : kViECaptureDeviceUnknownError;
  }
  return 0;
}

int ViEInputManager::CreateCaptureDevice(VideoCaptureModule &stModule, int &iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Begin---- -->");
  CriticalSectionScoped stLock(_mapCritSect);
  if (!CaptureIdUsable(iCaptureId)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " Could attach capture module.");
    return kViECaptureDeviceUnknownError;
  }
  ViECapturer *pCapturer =
      ViECapturer::CreateViECapture(iCaptureId, _engineId, stModule, *_moduleProcessThread);
  if (Adopt(iCaptureId, pCapturer) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " Could attach capture module.");
    return kViECaptureDeviceUnknownError;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "End------ <--(captureId:%d)", iCaptureId);
  return 0;
}

int ViEInputManager::CreateExternalCaptureDevice(ViEExternalCapture *&pExternal, int &iCaptureId) {
  ViECapturer *pCapturer = AddExternalCapturer(iCaptureId, nullptr);
  if (pCapturer == nullptr) return kViECaptureDeviceUnknownError;
  pExternal = pCapturer;
  return 0;
}

int ViEInputManager::CreateExternalCaptureDevice(VieVideoCaptureExternal *pSource,
                                                 int &iCaptureId) {
  if (pSource == nullptr) return kViECaptureDeviceUnknownError;  // a pull capturer needs its source
  return AddExternalCapturer(iCaptureId, pSource) != nullptr ? 0 : kViECaptureDeviceUnknownError;
}

ViECapturer *ViEInputManager::AddExternalCapturer(int iCaptureId,
                                                  VieVideoCaptureExternal *pSource) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "CreateExternalCaptureDevice");
  CriticalSectionScoped stLock(_mapCritSect);
  ViECapturer *pCapturer = nullptr;
  if (CaptureIdUsable(iCaptureId)) {
    // Pushed pictures (no source) or a pull source.
    pCapturer =
        pSource == nullptr
            ? ViECapturer::CreateViECapture(iCaptureId, _engineId, nullptr, 0,
                                            *_moduleProcessThread, nullptr, 0)
            : ViECapturer::CreateViECapture(iCaptureId, _engineId, pSource, *_moduleProcessThread);
    if (Adopt(iCaptureId, pCapturer) != 0) pCapturer = nullptr;
  }
  if (pCapturer == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              " Could not create capture module for external capture.");
    return nullptr;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), " captureId: %d)", iCaptureId);
  return pCapturer;
}

int ViEInputManager::CreateScreenCaptureDevice(int &iCaptureId) {
  CriticalSectionScoped stLock(_mapCritSect);
  // Screen capture modules are not available on this platform.
  ReturnCaptureId(iCaptureId);
  VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " Could attach capture module.");
  return kViECaptureDeviceUnknownError;
}

int ViEInputManager::DestroyCaptureDevice(int iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Begin---- -->(captureId: %d)", iCaptureId);
  ViECapturer *pCapturer = nullptr;
  {
    ViEManagerWriteScoped stWrite(*this);
    CriticalSectionScoped stLock(_mapCritSect);
    MapItem *pItem = _vieCaptures.Find(iCaptureId);
    pCapturer = pItem != nullptr ? static_cast<ViECapturer *>(pItem->GetItem()) : nullptr;
    if (pCapturer == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
                "(captureId: %d) - No such capture device id", iCaptureId);
      return -1;
    }
    const int iCallbacks = pCapturer->NumberOfRegistersFrameCallbacks();
    if (iCallbacks > 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "(captureId: %d) - %u registered callbacks when destroying capture device",
                iCaptureId, static_cast<unsigned>(iCallbacks));
    }
    _vieCaptures.Erase(pItem);
    ReturnCaptureId(iCaptureId);
  }
  delete pCapturer;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "End------ <--(captureId: %d)", iCaptureId);
  return 0;
}

ViECapturer *ViEInputManager::ViECapturePtr(int iCaptureId) const {
  if (iCaptureId < kViECaptureIdBase || iCaptureId > kCaptureLookupMax) return nullptr;
  CriticalSectionScoped stLock(_mapCritSect);
  MapItem *pItem = _vieCaptures.Find(iCaptureId);
  return pItem != nullptr ? static_cast<ViECapturer *>(pItem->GetItem()) : nullptr;
}

ViEFrameProviderBase *ViEInputManager::ViEFrameProvider(const ViEFrameCallback *pCallback) const {
  CriticalSectionScoped stLock(_mapCritSect);
  for (MapItem *pItem = _vieCaptures.First(); pItem != nullptr; pItem = _vieCaptures.Next(pItem)) {
    ViECapturer *pCapturer = static_cast<ViECapturer *>(pItem->GetItem());
    if (pCapturer != nullptr && pCapturer->IsFrameCallbackRegistered(pCallback)) return pCapturer;
  }
  return nullptr;
}

ViEFrameProviderBase *ViEInputManager::ViEFrameProvider(int iProviderId) const {
  CriticalSectionScoped stLock(_mapCritSect);
  MapItem *pItem = _vieCaptures.Find(iProviderId);
  if (pItem == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "mapItem == NULL");
    return nullptr;
  }
  return static_cast<ViECapturer *>(pItem->GetItem());
}

void ViEInputManager::GetViECaptures(MapWrapper &stOut) {
  CriticalSectionScoped stLock(_mapCritSect);
  for (MapItem *pItem = _vieCaptures.First(); pItem != nullptr; pItem = _vieCaptures.Next(pItem)) {
    stOut.Insert(pItem->GetId(), pItem->GetItem());
  }
}

void ViEInputManager::GetChannelNum(int *, int *piCaptures) {
  CriticalSectionScoped stLock(_mapCritSect);
  if (piCaptures != nullptr) *piCaptures = static_cast<int>(_vieCaptures.Size());
}

bool ViEInputManager::GetFreeCaptureId(int &iCaptureId) {
  CriticalSectionScoped stLock(_mapCritSect);
  for (int i = 0; i < kViEMaxCaptureDevices; ++i) {
    if (!_freeCaptureIds[i]) continue;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "freecaptureId:%d", i);
    _freeCaptureIds[i] = false;
    iCaptureId = kViECaptureIdBase + i;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "new id:%d", iCaptureId);
    return true;
  }
  return false;
}

void ViEInputManager::ReturnCaptureId(int iCaptureId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "captureId:%d", iCaptureId);
  CriticalSectionScoped stLock(_mapCritSect);
  if (iCaptureId >= kViECaptureIdBase && iCaptureId < kViECaptureIdBase + kViEMaxCaptureDevices) {
    _freeCaptureIds[iCaptureId - kViECaptureIdBase] = true;
  }
}

bool ViEInputManager::GetFreeFileId(int &iFileId) {
  CriticalSectionScoped stLock(_mapCritSect);
  for (int i = 0; i < kViEMaxFilePlayers; ++i) {
    if (!_freeFileIds[i]) continue;
    _freeFileIds[i] = false;
    iFileId = kViEFileIdBase + i;
    return true;
  }
  return false;
}

void ViEInputManager::ReturnFileId(int iFileId) {
  CriticalSectionScoped stLock(_mapCritSect);
  if (iFileId >= kViEFileIdBase && iFileId < kViEFileIdBase + kViEMaxFilePlayers) {
    _freeFileIds[iFileId - kViEFileIdBase] = true;
  }
}

ViEInputManagerScoped::ViEInputManagerScoped(const ViEInputManager &stManager)
    : ViEManagerScopedBase(stManager) {}

ViEInputManagerScoped::ViEInputManagerScoped(const ViEInputManager *pManager)
    : ViEManagerScopedBase(*pManager) {}

const ViEInputManager *ViEInputManagerScoped::Manager() const {
  return static_cast<const ViEInputManager *>(m_pManager);
}

ViECapturer *ViEInputManagerScoped::Capture(int iCaptureId) const {
  return Manager()->ViECapturePtr(iCaptureId);
}

ViEFrameProviderBase *ViEInputManagerScoped::FrameProvider(
    const ViEFrameCallback *pCallback) const {
  return Manager()->ViEFrameProvider(pCallback);
}

ViEFrameProviderBase *ViEInputManagerScoped::FrameProvider(int iProviderId) const {
  return Manager()->ViEFrameProvider(iProviderId);
}

}  // namespace vxe_engine
