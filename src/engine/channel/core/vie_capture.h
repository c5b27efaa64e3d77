// The capture sub-interface of the engine: capture devices (allocation, release, parameters,
// start and stop), their connection to channel encoders, frames pushed in by the caller, data
// hooks and observers. Devices are the input manager's capturers, found by capture id (4097 to
// 4351). Operations return 0 or -1 and store an engine error code on failure unless their comment
// says otherwise; an unknown capture id stores 12301.
//
// Threads: the C interface serialises every call with its API mutex (ViECaptureIncomingFrame runs
// on the caller's frame thread inside the same mutex). Each call holds the input manager's read
// scope while it uses a capturer.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_H

#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/vxe_v_api.h"

namespace vxe_engine {

class VideoEngine;
class VideoCaptureModule;
class DataHook;

class ViECapture {
 public:
  // The engine's capture sub-interface with its count raised, or null for a null engine.
  static ViECapture *GetInterface(VideoEngine *pVie);

  virtual int Release() = 0;
  // Device list (12000 before Init); the input manager's results.
  virtual int RefreshCaptureDevices() = 0;
  virtual int NumberOfCaptureDevices() = 0;
  virtual int GetCaptureDevice(unsigned uiListNumber, char *pszName, unsigned uiNameLength,
                               char *pszUniqueId, unsigned uiUniqueIdLength) = 0;
  // 0; 12306 (already allocated) or 12311 (module creation failed) returned and stored; -1 with
  // the manager's code for any other failure.
  virtual int AllocateCaptureDevice(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                    int &iCaptureId, int iOption) = 0;
  // A device fed by pushed frames: 0; -1 with the manager's code.
  virtual int AllocateExternalCaptureDevice(int &iCaptureId, ViEExternalCapture *&pExternal) = 0;
  virtual int AllocateCaptureDevice(VideoCaptureModule &stModule, int &iCaptureId) = 0;
  virtual int AllocateScreenCaptureDevice(int &iCaptureId) = 0;
  // The input manager's result; -1 with 12301 for an unknown id.
  virtual int ReleaseCaptureDevice(int iCaptureId) = 0;
  // 0; -1 with 12301, 12302 (no such channel or encoder), 12300 (encoder already fed) or 12313.
  virtual int ConnectCaptureDevice(int iCaptureId, int iChannel) = 0;
  // 0; -1 with 12302, 12303 (nothing connected) or 12313.
  virtual int DisconnectCaptureDevice(int iChannel) = 0;
  virtual int SetDeinterleave(int iCaptureId, int iMode) = 0;
  // 0; 12312 or 12310 returned (not stored) for the capturer's -3 and -2; -1 with 12313 else.
  virtual int StartCapture(int iCaptureId) = 0;
  virtual int SetCaptureParams(int iCaptureId, CaptureCapability &stCapability) = 0;
  virtual int GetCaptureParams(int iCaptureId, CaptureCapability &stCapability) = 0;
  virtual int SetCaptureProcessParams(int iCaptureId, CaptureProcessParams &stParams) = 0;
  virtual int SetCaptureCursorParams(int iCaptureId, CaptureCursorParams stParams) = 0;
  virtual int SetCaptureScale(int iCaptureId, float fScale) = 0;
  virtual int SetCaptureMoveSateCallback(int iCaptureId, int (*pfnCallback)(unsigned int)) = 0;
  virtual int SetCapturePreview(int iCaptureId, void *pView) = 0;
  virtual int StopCapture(int iCaptureId) = 0;
  virtual int SetRotateCapturedFrames(int iCaptureId, RotateCapturedFrame eRotation) = 0;
  virtual int RotateCamera(int iCaptureId, int iFixedLayout, int iRotatePreview) = 0;
  // Always 0.
  virtual int OpenFlashLight(int iCaptureId, int iOn) = 0;
  virtual int QueryCameraCapability(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                    unsigned uiWidth, unsigned uiHeight, unsigned &uiFrameRate) = 0;
  virtual int NumberOfCapabilities(const char *pszUniqueId, unsigned uiUniqueIdLength) = 0;
  virtual int GetCaptureCapability(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                   unsigned uiIndex, CaptureCapability &stCapability) = 0;
  virtual int ShowCaptureSettingsDialogBox(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                           const char *pszTitle, void *pParent, unsigned uiX,
                                           unsigned uiY) = 0;
  virtual int GetOrientation(const unsigned char *pucUniqueId,
                             RotateCapturedFrame &eOrientation) = 0;
  // 0; -1 with 12308 (one already registered), 12309 (none registered) or 12313.
  virtual int RegisterObserver(int iCaptureId, ViECaptureObserver &stObserver) = 0;
  virtual int DeregisterObserver(int iCaptureId) = 0;
  virtual int RegisterDevChangedObserver(VideoCaptureDeviceChange &stObserver) = 0;
  virtual int DeRegisterDevChangedObserver() = 0;
  // The device's name, or null for an unknown id.
  virtual const char *CurrentDeviceName(int iCaptureId) const = 0;
  virtual int CurrentDeviceCfgCap(int iCaptureId, CaptureCapability *pCapability) = 0;
  virtual int CurrentCaptureState(int iCaptureId, CaptureState *pState) = 0;
  virtual int GetChrCapStatistics(int iCaptureId, VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) = 0;
  virtual int SetChrCapStatistics(int iCaptureId, _VXE_V_CAP_CHR_PARAMS *pParams) = 0;
  virtual int SetCapDevCfgStatus(int iCaptureId, int iStatus) = 0;
  virtual int AllocateCaptureDevice(VieVideoCaptureExternal *pExternal, int &iCaptureId) = 0;
  // One pushed frame: the two input hooks of this interface see it first, then the capturer
  // takes it; the capturer's result (-1 with 12301 for an unknown id).
  virtual int ViECaptureIncomingFrame(int iCaptureId, unsigned char *pucData,
                                      CaptureCapability stCapability) = 0;
  virtual int RegisterCapDataHook(int iCaptureId, DataHook &stHook) = 0;
  virtual int RegisterCapFirFrame(int iCaptureId, CapFirFrame &stCallback) = 0;
  virtual int DeregisterCapFirFrame(int iCaptureId) = 0;
  virtual int DeregisterCapDataHook(int iCaptureId) = 0;
  virtual int SetCapOutPreRecord(int iCaptureId, DataHook *pHook) = 0;
  // iWhere 1: the hook (null clears) is this interface's own and sees the frames pushed into
  // every device; any other value hands it to the capturer.
  virtual int SetCapInputDataHook(int iCaptureId, DataHook *pHook, int iWhere) = 0;
  virtual int SetCapInputPreRecord(int iCaptureId, DataHook *pHook, int iWhere) = 0;
  virtual int EnableCVO(int iCaptureId, int iEnable) = 0;
  virtual int EnableMetaData(int iCaptureId, int iEnable) = 0;

 protected:
  ViECapture() = default;
  virtual ~ViECapture() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_H
