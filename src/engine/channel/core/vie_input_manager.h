// The engine's input manager: every capture device of one engine instance. It keeps the map from
// capture id to ViECapturer, creates and destroys capturers, hands out capture and file ids, and
// fronts the platform's capture-device information (never supplied in this system: the device
// operations then answer "no device"). Lookups go through ViEInputManagerScoped, which holds the
// manager's lock shared; DestroyCaptureDevice takes it exclusively, so no scoped user can hold a
// capturer while it is deleted.
//
// Threads: any engine-interface thread. _mapCritSect guards the map and the id flags; the
// capturer is deleted after both locks are released.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_INPUT_MANAGER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_INPUT_MANAGER_H

#include <cstdint>

#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_manager_base.h"
#include "engine/transport/wrappers/map_wrapper.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class ProcessThread;
class VideoCaptureModule;
class ViECapturer;
class ViEFrameCallback;
class ViEFrameProviderBase;

class ViEInputManager : public ChannelNumGet, public ViEManagerBase {
 public:
  explicit ViEInputManager(int iEngineId);
  // Deletes every capturer still in the map.
  ~ViEInputManager() override;

  // The shared module process thread (not owned) that capture modules are registered with.
  void SetModuleProcessThread(ProcessThread *pThread);
  ProcessThread *ModuleProcessThread() const { return _moduleProcessThread; }
  int EngineId() const { return _engineId; }
  // Device information (tests; not owned, may be null).
  void SetCaptureDeviceInfo(VideoCaptureDeviceInfo *pInfo);

  // Device information; without one: 0 devices, -1 for the rest.
  int RefreshCaptureDevices();
  int NumberOfCaptureDevices();
  int GetDeviceName(uint32_t uiNumber, char *pszName, uint32_t uiNameLength, char *pszUniqueId,
                    uint32_t uiUniqueIdLength);
  int NumberOfCaptureCapabilities(const char *pszUniqueId);
  int GetCaptureCapability(const char *pszUniqueId, uint32_t uiNumber,
                           CaptureCapability &stCapability);
  int QueryCameraCapability(const char *pszUniqueId, uint32_t uiWidth, uint32_t uiHeight,
                            uint32_t &uiFrameRate);
  int GetOrientation(const char *pszUniqueId, RotateCapturedFrame &eOrientation);
  int DisplayCaptureSettingsDialogBox(const char *pszUniqueId, const char *pszTitle, void *pParent,
                                      uint32_t uiX, uint32_t uiY);

  // Creation of a device under the caller's capture id (4097..4113, not in use; the C interface
  // picks 4097 + its slot): 0, or an engine capture code (12301 unknown device, 12306
  // already allocated, 12311 module creation failed, 12313 any other failure); a failed creation
  // gives its id back.
  int CreateCaptureDevice(const char *pszUniqueId, uint32_t uiIdLength, int &iCaptureId, int iMode);
  int CreateCaptureDevice(VideoCaptureModule &stModule, int &iCaptureId);
  int CreateExternalCaptureDevice(ViEExternalCapture *&pExternal, int &iCaptureId);
  int CreateExternalCaptureDevice(VieVideoCaptureExternal *pSource, int &iCaptureId);
  int CreateScreenCaptureDevice(int &iCaptureId);
  // 0, or -1 for an unknown id.
  int DestroyCaptureDevice(int iCaptureId);

  void GetViECaptures(MapWrapper &stOut);
  void GetChannelNum(int *piChannels, int *piCaptures) override;

  // Capture and file ids (4097..4112, 8192..8194).
  bool GetFreeCaptureId(int &iCaptureId);
  void ReturnCaptureId(int iCaptureId);
  bool GetFreeFileId(int &iFileId);
  void ReturnFileId(int iFileId);

 private:
  friend class ViEInputManagerScoped;

  // Lookups for the scope.
  ViECapturer *ViECapturePtr(int iCaptureId) const;
  ViEFrameProviderBase *ViEFrameProvider(const ViEFrameCallback *pCallback) const;
  ViEFrameProviderBase *ViEFrameProvider(int iProviderId) const;
  int TraceId() const;
  // Under _mapCritSect: the id is in the lookup range and not taken.
  bool CaptureIdUsable(int iCaptureId) const;
  // Makes and enters an external capturer (pushed pictures without a source); null on failure.
  ViECapturer *AddExternalCapturer(int iCaptureId, VieVideoCaptureExternal *pSource);
  // Under _mapCritSect: enters the capturer, or deletes it and gives the id back (-1).
  int Adopt(int iCaptureId, ViECapturer *pCapturer);

  int _engineId;
  CriticalSectionWrapper *_mapCritSect;
  // Guarded by _mapCritSect.
  MapWrapper _vieCaptures;  // capture id -> ViECapturer
  VideoCaptureDeviceInfo *_captureDeviceInfo = nullptr;
  ProcessThread *_moduleProcessThread = nullptr;
  bool _freeCaptureIds[kViEMaxCaptureDevices];
  bool _freeFileIds[kViEMaxFilePlayers];
};

// Holds the input manager's lock shared for its lifetime; the capturers it returns stay valid
// while it lives.
class ViEInputManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViEInputManagerScoped(const ViEInputManager &stManager);
  explicit ViEInputManagerScoped(const ViEInputManager *pManager);

  ViECapturer *Capture(int iCaptureId) const;
  // The first capturer (ascending capture id) at which the consumer is registered, or null.
  ViEFrameProviderBase *FrameProvider(const ViEFrameCallback *pCallback) const;
  ViEFrameProviderBase *FrameProvider(int iProviderId) const;

 private:
  const ViEInputManager *Manager() const;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_INPUT_MANAGER_H
