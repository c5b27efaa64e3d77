// ViECaptureImpl: the engine object's implementation of ViECapture (vie_capture.h).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_IMPL_H

#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class ViECapturer;

class ViECaptureImpl : public virtual ViESharedData, public ViECapture, public ViERefCount {
 public:
  int Release() override;
  int RefreshCaptureDevices() override;
  int NumberOfCaptureDevices() override;
  int GetCaptureDevice(unsigned uiListNumber, char *pszName, unsigned uiNameLength,
                       char *pszUniqueId, unsigned uiUniqueIdLength) override;
  int AllocateCaptureDevice(const char *pszUniqueId, unsigned uiUniqueIdLength, int &iCaptureId,
                            int iOption) override;
  int AllocateExternalCaptureDevice(int &iCaptureId, ViEExternalCapture *&pExternal) override;
  int AllocateCaptureDevice(VideoCaptureModule &stModule, int &iCaptureId) override;
  int AllocateScreenCaptureDevice(int &iCaptureId) override;
  int ReleaseCaptureDevice(int iCaptureId) override;
  int ConnectCaptureDevice(int iCaptureId, int iChannel) override;
  int DisconnectCaptureDevice(int iChannel) override;
  int SetDeinterleave(int iCaptureId, int iMode) override;
  int StartCapture(int iCaptureId) override;
  int SetCaptureParams(int iCaptureId, CaptureCapability &stCapability) override;
  int GetCaptureParams(int iCaptureId, CaptureCapability &stCapability) override;
  int SetCaptureProcessParams(int iCaptureId, CaptureProcessParams &stParams) override;
  int SetCaptureCursorParams(int iCaptureId, CaptureCursorParams stParams) override;
  int SetCaptureScale(int iCaptureId, float fScale) override;
  int SetCaptureMoveSateCallback(int iCaptureId, int (*pfnCallback)(unsigned int)) override;
  int SetCapturePreview(int iCaptureId, void *pView) override;
  int StopCapture(int iCaptureId) override;
  int SetRotateCapturedFrames(int iCaptureId, RotateCapturedFrame eRotation) override;
  int RotateCamera(int iCaptureId, int iFixedLayout, int iRotatePreview) override;
  int OpenFlashLight(int iCaptureId, int iOn) override;
  int QueryCameraCapability(const char *pszUniqueId, unsigned uiUniqueIdLength, unsigned uiWidth,
                            unsigned uiHeight, unsigned &uiFrameRate) override;
  int NumberOfCapabilities(const char *pszUniqueId, unsigned uiUniqueIdLength) override;
  int GetCaptureCapability(const char *pszUniqueId, unsigned uiUniqueIdLength, unsigned uiIndex,
                           CaptureCapability &stCapability) override;
  int ShowCaptureSettingsDialogBox(const char *pszUniqueId, unsigned uiUniqueIdLength,
                                   const char *pszTitle, void *pParent, unsigned uiX,
                                   unsigned uiY) override;
  int GetOrientation(const unsigned char *pucUniqueId, RotateCapturedFrame &eOrientation) override;
  int RegisterObserver(int iCaptureId, ViECaptureObserver &stObserver) override;
  int DeregisterObserver(int iCaptureId) override;
  int RegisterDevChangedObserver(VideoCaptureDeviceChange &stObserver) override;
  int DeRegisterDevChangedObserver() override;
  const char *CurrentDeviceName(int iCaptureId) const override;
  int CurrentDeviceCfgCap(int iCaptureId, CaptureCapability *pCapability) override;
  int CurrentCaptureState(int iCaptureId, CaptureState *pState) override;
  int GetChrCapStatistics(int iCaptureId, VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) override;
  int SetChrCapStatistics(int iCaptureId, _VXE_V_CAP_CHR_PARAMS *pParams) override;
  int SetCapDevCfgStatus(int iCaptureId, int iStatus) override;
  int AllocateCaptureDevice(VieVideoCaptureExternal *pExternal, int &iCaptureId) override;
  int ViECaptureIncomingFrame(int iCaptureId, unsigned char *pucData,
                              CaptureCapability stCapability) override;
  int RegisterCapDataHook(int iCaptureId, DataHook &stHook) override;
  int RegisterCapFirFrame(int iCaptureId, CapFirFrame &stCallback) override;
  int DeregisterCapFirFrame(int iCaptureId) override;
  int DeregisterCapDataHook(int iCaptureId) override;
  int SetCapOutPreRecord(int iCaptureId, DataHook *pHook) override;
  int SetCapInputDataHook(int iCaptureId, DataHook *pHook, int iWhere) override;
  int SetCapInputPreRecord(int iCaptureId, DataHook *pHook, int iWhere) override;
  int EnableCVO(int iCaptureId, int iEnable) override;
  int EnableMetaData(int iCaptureId, int iEnable) override;

 protected:
  ViECaptureImpl();
  ~ViECaptureImpl() override;

 private:
  // Where 1: the hook becomes this interface's *ppSlot; else the capturer's (pfnForward).
  int SetInputHook(int iCaptureId, DataHook *pHook, int iWhere, DataHook **ppSlot,
                   int (ViECapturer::*pfnForward)(DataHook *));

  // The two input hooks see every frame pushed through ViECaptureIncomingFrame, into any device
  // (not owned; the caller keeps them alive until it clears them).
  CriticalSectionWrapper *m_pHookLock;  // owned; guards the two fields below
  DataHook *m_pInputDataHook = nullptr;
  DataHook *m_pInputPreRecord = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURE_IMPL_H
