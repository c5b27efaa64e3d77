// The engine's capture module: a periodic module that takes pictures through its external-frame
// input, measures and limits their rate, brings raw pixels to one I420 capture frame (rotation,
// de-interleaving, CVO) and hands that frame to the registered data callback (a capturer). It
// reports the capture frame rate and a no-picture alarm to its feedback object, repeats a start
// image while no picture arrives and writes a status line each second.
//
// Threads: pictures arrive on the caller's thread; Process runs on the module process thread;
// both work under _captureCritSect, and registrations take _apiCritSect first. The data callback
// is called on the arriving (or the processing) thread with _captureCritSect held, since the
// capture frame it receives belongs to the module; a callback must not call back into the module
// from another thread while it runs.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIDEO_CAPTURE_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIDEO_CAPTURE_IMPL_H

#include <cstdint>
#include <cstdio>
#include <map>

#include "engine/channel/core/video_capture.h"
#include "engine/channel/processing/video_decimator.h"

namespace vxe_engine {

class CriticalSectionWrapper;

class VideoCaptureImpl : public VideoCaptureModule, public VideoCaptureExternal {
 public:
  // Arrival times kept for the frame-rate measurement.
  static constexpr int kFrameRateCountHistorySize = 90;

  explicit VideoCaptureImpl(int iId);
  ~VideoCaptureImpl() override;
  VideoCaptureImpl(const VideoCaptureImpl &) = delete;
  VideoCaptureImpl &operator=(const VideoCaptureImpl &) = delete;

  // False when a section, a decimator or a frame could not be created.
  bool Valid() const;

  // Module.
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t RegisterCaptureDataCallback(VideoCaptureDataCallback &stCallback) override;
  int32_t DeRegisterCaptureDataCallback() override;
  int32_t RegisterCaptureFrameCallback(VideoCaptureDataCallback &stCallback,
                                       uint32_t uiFrameType) override;
  int32_t DeRegisterCaptureFrameCallback(uint32_t uiFrameType) override;
  int32_t RegisterCaptureCallback(VideoCaptureFeedBack &stCallback) override;
  int32_t DeRegisterCaptureCallback() override;

  // Stores the capability; nothing starts: -1.
  int32_t StartCapture(const VideoCaptureCapability &stCapability) override;
  // Frame rate 1..60; the start image is repeated every 1000 / rate ms while no picture comes.
  int32_t SetDeviceImage(const channel::VideoFrame &stFrame, int iFrameRate) override;

  const char *CurrentDeviceName() const override { return _deviceName; }
  VideoCaptureCapability CurrentDeviceCfgCap() override;
  int32_t CurrentCaptureState(CaptureState *pState) override;
  int32_t GetChrCapStatistics(VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) override;
  int32_t SetChrCapStatistics(const _VXE_V_CAP_CHR_PARAMS *pParams) override;
  // Codes 0, 5, 10, 15 give 180, -90, 0 and 90 degrees; other codes leave the rotation. 0.
  int32_t SetCaptureRotation(uint32_t uiRotationCode, int iCvo) override;
  int32_t SetCaptureCursorParams(const CaptureCursorParams &) override { return 0; }
  int32_t SetCaptureScale(float) override { return 0; }
  int32_t SetCaptureMoveSateCallback(int (*)(unsigned int)) override { return 0; }
  VideoCaptureCapability *GetCaptureOutCapability() override { return nullptr; }
  VideoEncoder *GetEncodeInterface(const VideoCodec &) override { return nullptr; }
  int32_t EnableFrameRateCallback(bool bEnable) override;
  int32_t EnableNoPictureAlarm(bool bEnable) override;
  int32_t EnableCVO(int iEnable) override;
  int32_t GetCVO(int &iEnable) const;
  SpecialSourceModule *GetSpecialSourceModule() override { return nullptr; }

  // External-frame input (see the algorithms in the source).
  int32_t IncomingScreenCaptureFrame(uint8_t *pucData, int32_t iLength,
                                     const VideoCaptureCapability &stCapability,
                                     int64_t llCaptureTimeMs, int iMetaData);
  int32_t IncomingFrame(uint8_t *pucData, int32_t iLength,
                        const VideoCaptureCapability &stCapability, int iDeinterleave,
                        int64_t llCaptureTimeMs, int iMetaData) override;
  void IncomingFrameRemind(int &iRemind, int iA, int iWidth, int iHeight, int iC, int iD);
  void capGetEncodeFrameRate(int &iRate) override;
  int capDropFrame() override;
  // Requester's frame rate (0 removes its request); the largest request becomes the target.
  int SetTargetFramerate(int iRequesterId, int iFrameRate) override;
  // The target frame rate the raw-picture decimator now works to.
  int TargetFrameRate() const;

  // The frame of the given codec type to the frame callback registered for it.
  int32_t DeliverCaptureFrame(uint32_t uiCodecType);
  // The capture frame to the data callback as codec type 2.
  int32_t DeliverEncodedFrame();
  // Opens the converted-output dump file in the engine's hook directory.
  void SetHookStaff();
  void ClearMemory() {}

  // The measured arrival rate at llNowUs (tests and the status line).
  uint32_t CalculateFrameRate(int64_t llNowUs);
  // The rotation now applied, in degrees.
  int RotateDegrees() const { return _rotateDegrees; }

 private:
  int32_t SetCaptureFrameParams(const uint8_t *pucData, uint32_t uiLength,
                                const VideoCaptureCapability &stCapability, int iMetaData);
  // Releases the caller's surface reference of a refused picture (surface types other than 0, 4).
  static void ReleaseSourceSurface(const VideoCaptureCapability &stCapability);
  // Render time and delivery (step 5 of IncomingFrame); 0, or 0 with the picture dropped.
  int32_t DeliverToCallback(const VideoCaptureCapability &stCapability, uint32_t uiCodecType,
                            int64_t llCaptureTimeMs, int64_t llStartUs);
  int32_t ConvertRaw(const uint8_t *pucData, uint32_t uiLength,
                     const VideoCaptureCapability &stCapability, int iDeinterleave);
  void RecordArrival(const VideoCaptureCapability &stCapability, int64_t llNowUs);
  bool TraceNow();
  // Sets a registration under _apiCritSect, then _captureCritSect; 0.
  template <class T>
  int32_t SetCallback(T *&pSlot, T *pValue);

  int _id;
  char *_deviceName = nullptr;
  char _devicePosition[32] = {};
  CriticalSectionWrapper *_apiCritSect;
  CriticalSectionWrapper *_captureCritSect;
  CriticalSectionWrapper *_frameCallbackCritSect;
  CriticalSectionWrapper *_targetRateCritSect;

  // Guarded by _captureCritSect.
  VideoCaptureCapability _requestedCapability;
  VideoCaptureCapability _cfgCap;
  channel::VideoFrame *_captureFrame;
  channel::VideoFrame *_scratchFrame;  // rotated conversions go through it
  channel::VideoFrame *_startImage = nullptr;
  int64_t _startImageIntervalMs = 0;
  int64_t _lastStartImageTimeUs = 0;
  VideoCaptureDataCallback *_dataCallback = nullptr;
  VideoCaptureFeedBack *_feedback = nullptr;
  bool _frameRateCallbackOn = false;
  bool _noPictureAlarmOn = false;
  int _pictureState = 1;
  int64_t _incomingTimes[kFrameRateCountHistorySize] = {};
  int64_t _lastProcessUs;
  int64_t _lastFrameRateReportUs;
  int64_t _lastStatusUs;
  int64_t _alarmCheckTimeUs = 0;
  uint32_t _lowFpsCount = 0;
  int _rotateDegrees = 0;
  bool _rotateWarned = false;
  int _cvo = 0;
  int64_t _lastRenderTimeMs = -1;
  channel::VPMVideoDecimator *_decimator;
  channel::VPMVideoDecimator *_dropDecimator;
  uint64_t _frameCount = 0;
  uint64_t _longIntervalCount = 0;
  uint32_t _intervalThresholdMs = 0;
  int64_t _lastIncomingUs = 0;
  uint32_t _traceCounter = 0;
  uint32_t _traceMask = 511;
  FILE *_hookFile = nullptr;

  // Guarded by _frameCallbackCritSect.
  std::map<uint32_t, VideoCaptureDataCallback *> _frameCallbacks;
  // Guarded by _targetRateCritSect.
  std::map<int, int> _targetRates;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIDEO_CAPTURE_IMPL_H
