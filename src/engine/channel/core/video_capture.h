// The engine's interface to a capture source (VideoCaptureModule) and the interfaces around it:
// the data callback that receives the module's pictures (a capturer), the feedback object for
// frame-rate and no-picture reports, and the external-frame input through which pictures enter
// a module. Operations a module does not implement keep the defaults below (nothing done; 0 or
// null).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIDEO_CAPTURE_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIDEO_CAPTURE_H

#include <cstdint>

#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/core/vie_data_hook.h"
#include "engine/channel/core/vie_frame_provider_base.h"
#include "engine/channel/processing/video_processing.h"
#include "engine/coding/video_codec_types.h"
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {

// Receives a module's pictures. OnIncomingCapturedFrame may swap the frame's content with a
// record of its own (the module gets that record back and keeps using it).
class VideoCaptureDataCallback {
 public:
  virtual void OnIncomingCapturedFrame(int iId, channel::VideoFrame &stFrame,
                                       uint32_t uiCodecType) = 0;
  virtual int capGetEncFrameRate(int &iRate) = 0;
  virtual void IncomingFrameRemind(int &iRemind, VFrameInfo &stInfo) = 0;
  virtual ~VideoCaptureDataCallback() = default;
};

class VideoCaptureFeedBack {
 public:
  virtual void OnCaptureFrameRate(int iId, uint32_t uiFrameRate) = 0;
  virtual void OnNoPictureAlarm(int iId, CaptureAlarm eAlarm) = 0;
  virtual ~VideoCaptureFeedBack() = default;
};

// Pictures handed into a module. data/length are the caller's and are not kept; for a surface
// type other than 0 and 4 the capability's surface reference passes to the module (it is
// released on every refusal).
class VideoCaptureExternal {
 public:
  virtual int32_t IncomingFrame(uint8_t *pucData, int32_t iLength,
                                const VideoCaptureCapability &stCapability, int iDeinterleave,
                                int64_t llCaptureTimeMs, int iMetaData) = 0;
  virtual void capGetEncodeFrameRate(int &iRate) = 0;
  virtual int capDropFrame() = 0;
  virtual ~VideoCaptureExternal() = default;
};

class SurfaceCallBack {
 public:
  virtual ~SurfaceCallBack() = default;
  virtual int32_t SurfaceCreated(void *) { return 0; }
  virtual int32_t SurfaceDestroyed(void *) { return 0; }
  virtual void SurfaceChanged(void *, int, int) {}
};

// The target-frame-rate side is the one the channel encoder takes (processing module's interface).
class VideoCaptureModule : public Module,
                           public channel::SetTargetFramerateCB,
                           public SurfaceCallBack {
 public:
  // A new module over its external-frame input (written to pExternal), or null.
  static VideoCaptureModule *Create(int iId, VideoCaptureExternal *&pExternal);
  // Deletes the module; null is ignored.
  static void Destroy(VideoCaptureModule *pModule);

  ~VideoCaptureModule() override = default;

  virtual int32_t RegisterCaptureDataCallback(VideoCaptureDataCallback &stCallback) = 0;
  virtual int32_t DeRegisterCaptureDataCallback() = 0;
  virtual int32_t RegisterCaptureFrameCallback(VideoCaptureDataCallback &stCallback,
                                               uint32_t uiFrameType) = 0;
  virtual int32_t DeRegisterCaptureFrameCallback(uint32_t uiFrameType) = 0;
  virtual int32_t RegisterCaptureCallback(VideoCaptureFeedBack &stCallback) = 0;
  virtual int32_t DeRegisterCaptureCallback() = 0;

  virtual int32_t SetDeinterleave(int) { return 0; }
  virtual int32_t SetInputDataHook(DataHook *) { return 0; }
  virtual int32_t SetInputPreRecord(DataHook *) { return 0; }

  virtual int32_t StartCapture(const VideoCaptureCapability &stCapability) = 0;
  virtual int32_t StopCapture() { return 0; }
  virtual int32_t StopFrameCapture() { return 0; }

  virtual int32_t SetDeviceImage(const channel::VideoFrame &stFrame, int iFrameRate) = 0;
  virtual int32_t SetCaptureParams(uint32_t, uint32_t, uint32_t) { return 0; }
  virtual int32_t DynamicSetCaptureParams(const VideoCaptureCapability &) { return 0; }

  virtual const char *CurrentDeviceName() const = 0;
  virtual VideoCaptureCapability CurrentDeviceCfgCap() = 0;
  virtual int32_t CurrentCaptureState(CaptureState *pState) = 0;
  virtual int32_t GetChrCapStatistics(VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) = 0;
  virtual int32_t SetChrCapStatistics(const _VXE_V_CAP_CHR_PARAMS *pParams) = 0;
  virtual bool CaptureStarted() { return false; }
  virtual int32_t CaptureSettings(VideoCaptureCapability &) { return 0; }

  virtual int32_t SetCaptureRotation(uint32_t uiRotationCode, int iCvo) = 0;
  virtual int32_t SetCaptureRotationCVO(uint32_t, int) { return 0; }
  virtual int32_t SetCaptureCursorParams(const CaptureCursorParams &) { return 0; }
  virtual int32_t SetCaptureScale(float) { return 0; }
  virtual int32_t SetCaptureMoveSateCallback(int (*)(unsigned int)) { return 0; }
  virtual int32_t SetCapturePreview(void *) { return 0; }
  virtual int32_t OpenFlashLight(int) { return 0; }
  virtual int32_t RotateCamera(int, int) { return 0; }
  virtual int32_t GetCameraOrientation(const char *) { return 0; }
  virtual int32_t ConfigConnectEncType(uint32_t) { return 0; }

  virtual VideoCaptureCapability *GetCaptureOutCapability() { return nullptr; }
  virtual VideoEncoder *GetEncodeInterface(const VideoCodec &) { return nullptr; }
  virtual int32_t ReleaseEncodeInterface(const VideoCodec &) { return 0; }

  virtual int32_t EnableFrameRateCallback(bool bEnable) = 0;
  virtual int32_t EnableNoPictureAlarm(bool bEnable) = 0;
  virtual int32_t EnableCVO(int iEnable) = 0;
  virtual SpecialSourceModule *GetSpecialSourceModule() { return nullptr; }

  // The module's own release: below 0 means the holder destroys it with Destroy.
  virtual int32_t ReleaseModule() { return -1; }
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIDEO_CAPTURE_H
