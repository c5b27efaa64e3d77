// One capture device of the engine (ViECapturer), known by its capture id. It is a frame
// provider: pictures are pushed in (ViECaptureIncomingFrame, the path every screen frame takes
// here), delivered by a capture module (OnIncomingCapturedFrame) or pulled from a pull source;
// raw pixels are brought to I420 on the pushing thread, a platform pixel buffer is carried
// through untouched, and the capturer's own thread "ViECaptureThread" hands each picture to the
// registered consumers (normally a channel encoder).
//
// Frames: _incomingFrame is filled by the pushing thread, _deliverFrame is the one the capture
// thread delivers, _codedFrame holds an encoded picture from a capture module. They are handed
// over by swapping records under _captureCritSect, never by copying pixels. A pushed picture that
// arrives before the thread has taken the previous one replaces it: only the newest waiting
// picture is delivered.
//
// Pixel-buffer pictures (raw type 16): a successful push (result 0) takes over the caller's one
// reference; any other result leaves it with the caller. The capturer releases a reference that
// a newer picture replaces before delivery, and after each delivery releases whatever reference
// the consumers left in the delivered frame (a consumer that keeps it takes it with
// VideoFrame::TakePixelBuffer, the fan-out rule of ViEFrameProviderBase). So every pushed
// reference is released exactly once.
//
// Threads: the engine's interfaces call the control and registration methods; the pushing thread
// calls ViECaptureIncomingFrame; the capture thread delivers. Sections (recursive):
// _deliverCritSect (delivery of I420 pictures, the effect filter, the start of destruction),
// _captureCritSect (the three frames and the started word),
// _encodeCallbackCritSect, _observerCritSect, _encoderCritSect. Lock order: _deliverCritSect,
// then the provider's sections; _captureCritSect is never held while consumers run. The data hooks
// and the size-change target are called with none of them held (each in its own CallbackSlot).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURER_H

#include <atomic>
#include <cstdint>

#include "engine/channel/core/video_capture.h"
#include "engine/channel/core/vie_capture_defines.h"
#include "engine/channel/core/vie_data_hook.h"
#include "engine/channel/core/vie_frame_provider_base.h"
#include "engine/coding/video_codec_types.h"
#include "engine/transport/wrappers/in_flight_calls.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class EventWrapper;
class ProcessThread;
class ThreadWrapper;
class ViEEncoder;
class VideoCodingModule;
namespace channel {
class VideoProcessingModule;
}  // namespace channel

class ViECapturer : public ViEFrameProviderBase,
                    public ViEExternalCapture,
                    protected VideoCaptureDataCallback,
                    protected VideoEncoder,
                    protected VideoCaptureFeedBack {
 public:
  // Waits of the capture thread, and the number of empty waits after which it reports that no
  // capture data came (about 5.1 s).
  static constexpr unsigned long kCaptureWaitMs = 100;
  static constexpr uint16_t kNoDataReportCount = 51;
  // How long a module's encoded picture waits for the capture thread to free the coded slot.
  static constexpr unsigned long kCodedFrameWaitMs = 5000;
  // How far behind the last picture's stamp the clock may be for a new stamp to follow it.
  static constexpr int64_t kStampCatchUpMs = 1000;

  // Factories (each traces "CreateViECapture"); null on failure, the capturer then deleted.
  // Over a capture module (taken over: it is destroyed with the capturer), registered with the
  // process thread, capture thread started.
  static ViECapturer *CreateViECapture(int iCaptureId, int iEngineId, VideoCaptureModule &stModule,
                                       ProcessThread &stThread);
  // By device id; a null id with length 0 gives an external capture device (pictures pushed),
  // capture thread started. A device id needs a capture module, which this engine cannot make
  // from an id: null.
  static ViECapturer *CreateViECapture(int iCaptureId, int iEngineId, const char *pszDeviceUniqueId,
                                       uint32_t uiIdLength, ProcessThread &stThread, int *piResult,
                                       int iCameraMode);
  // A pull-source capturer (external); its thread is made but not started.
  static ViECapturer *CreateViECapture(int iCaptureId, int iEngineId,
                                       VieVideoCaptureExternal *pSource, ProcessThread &stThread);
  // A bare capturer (nothing initialised, thread not started).
  static ViECapturer *CreateViECapture(int iCaptureId, int iEngineId, ProcessThread &stThread);
  static ViECapturer *CreateViECapture(int iCaptureId, int iEngineId, ProcessThread &stThread,
                                       int iSurfaceType);

  // Ends and joins the capture thread (bounded), releases every reference still held.
  ~ViECapturer() override;

  // False when a section, an event, the thread or a frame could not be made.
  bool Valid() const;

  // Control. Start: 0 (also when already started); a module capturer returns the module's
  // StartCapture result. Stop: 0 for an external capturer; the module's result otherwise.
  int Start();
  int Stop();
  bool Started();
  bool EncoderActive() const { return _vieEncoder != nullptr; }
  bool CaptureCapabilityFixed() const;

  // Pushed picture: 0 accepted; 1 not started (ignored); -1 refused (short data, a failed
  // conversion, no memory, a pixel-buffer picture without its 8-byte reference). See the file
  // comment for pixel-buffer ownership; raw bytes stay the caller's.
  int ViECaptureIncomingFrame(const uint8_t *pucData, CaptureCapability stCapability);

  int SetCaptureParam(CaptureCapability stCapability);
  // Hands the capture module a start image (an I420 picture in plain memory). A picture whose
  // width is not a multiple of 16 is padded first: width up to the next multiple of 16, height
  // up to even, black borders, the rows centred. The module repeats it at the requested frame
  // rate (30 when none is set). -1 without a module, for a picture it cannot read, or the
  // module's refusal.
  int SetCaptureDeviceImage(const channel::VideoFrame &stFrame);
  // The capturer renders nothing: -1.
  int SetLocalRender(void *, int) { return -1; }
  int GetCaptureParam(CaptureCapability &stCapability);
  // 90, 180, 270 give codes 5, 10, 15; anything else 0.
  int SetRotateCapturedFrames(RotateCapturedFrame eRotation);
  int EnableCVO(int iEnable);
  int EnableMetaData(int) { return 0; }

  // Provider overrides.
  int DeregisterFrameCallback(const ViEFrameCallback *pCallback) override;
  bool IsFrameCallbackRegistered(const ViEFrameCallback *pCallback) override;
  int FrameCallbackChanged() override;

  // ViEExternalCapture.
  int IncomingFrame(uint8_t *pucFrame, uint32_t uiLength, uint16_t usWidth, uint16_t usHeight,
                    uint32_t uiRawType, uint64_t ullCaptureTime) override;
  void capGetEncodeFrameRate(int &iRate) override { iRate = 0; }
  int capDropFrame(int) override { return 0; }

  // Forwarded to the capture module (0 / null without one, unless stated).
  int SetVieDeinterleave(int iMode);
  int SetInputDataHook(DataHook *pHook);
  int SetInputPreRecord(DataHook *pHook);
  int SetCaptureCursorParams(const CaptureCursorParams &stParams);
  int SetCaptureScale(float fScale);
  int SetCaptureMoveSateCallback(int (*pfnCallback)(unsigned int));
  int SetCapturePreview(void *pView);
  const char *CurrentDeviceName();
  int CurrentDeviceCfgCap(CaptureCapability *pCapability);
  int CurrentCaptureState(CaptureState *pState);
  int GetChrCapStatistics(VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics);
  int SetChrCapStatistics(const _VXE_V_CAP_CHR_PARAMS *pParams);
  int OpenFlashLight(int iOpen);
  int RotateCamera(int iFixedLayout, int iRotatePreview);
  int GetCameraOrientation(const char *pszDeviceUniqueId);
  SpecialSourceModule *GetSpecialSourceModule();
  VideoCaptureModule *GetVideoCaptureModule() { return _captureModule; }

  // Hooks and observers.
  int RegisterCapDataHook(DataHook &stHook);
  int DeregisterCapDataHook();
  int SetCapOutPreRecord(DataHook *pHook);
  int RegisterCapFirFrame(CapFirFrame &stCallback);
  int DeregisterCapFirFrame();
  int RegisterEffectFilter(ViEEffectFilter *pFilter);
  int RegisterObserver(ViECaptureObserver &stObserver);
  int DeRegisterObserver();
  bool IsObserverRegistered();
  void SetCapDevCfgStatus(int iStatus) { _capDevCfgStatus.store(iStatus); }
  int SetProcessParams(const CaptureProcessParams &stParams);
  int IncImageProcRefCount();
  int DecImageProcRefCount();
  int FrameToRender(channel::VideoFrame &) { return 0; }

  // Pass-through encoder for capture modules that encode themselves.
  int PreEncodeToViEEncoder(const VideoCodec &stCodec, ViEEncoder &stEncoder, int iObserverId);

  // The capture thread's pass (push or pull loop); exposed for the thread function only.
  bool ViECaptureProcess();

  // Module-side callbacks (also reachable through the protected bases).
  void OnIncomingCapturedFrame(int iId, channel::VideoFrame &stFrame,
                               uint32_t uiCodecType) override;
  int capGetEncFrameRate(int &iRate) override;
  void IncomingFrameRemind(int &iRemind, VFrameInfo &stInfo) override;
  void OnCaptureFrameRate(int iId, uint32_t uiFrameRate) override;
  void OnNoPictureAlarm(int iId, CaptureAlarm eAlarm) override;

  // VideoEncoder.
  int InitEncode(const VideoCodec *pSettings, int iNumberOfCores, uint32_t uiMaxPayloadSize,
                 int iUseRefSettings) override;
  int Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo, VideoFrameType &eFrameType,
             int iDropFlag) override;
  int RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) override;
  int Release() override;
  int Reset() override { return 0; }
  int SetPacketLoss(uint32_t uiLoss) override;
  void SetNextFrameRef(short) override {}
  int SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) override;

  // Tests: the number of empty-wait reports the capture thread wrote.
  uint32_t NoDataReports() const { return _noDataReports.load(); }

 private:
  enum class Loop { kPush, kPull };
  ViECapturer(int iCaptureId, int iEngineId, ProcessThread &stThread, Loop eLoop,
              VieVideoCaptureExternal *pSource);
  int Init(VideoCaptureModule &stModule);
  int Init(const char *pszDeviceUniqueId, uint32_t uiIdLength, int iCameraMode);
  int StartThread();
  static int ViECaptureThreadFunction(void *pObject);

  // Conversion of one raw picture into _incomingFrame (under _captureCritSect); 0 or -1.
  int ViECaptureConvertFrame(const uint8_t *pucData, const CaptureCapability &stCapability);
  // Stamps a picture taken now (under _captureCritSect).
  void StampNow(channel::VideoFrame &stFrame);
  int ViECaptureGetFrame();
  void PushLoopPass();
  void DeliverI420Frame(channel::VideoFrame &stFrame);
  void DeliverCodedFrame(channel::VideoFrame &stFrame);
  // After a delivery: what the consumers left in the frame is released.
  static void FinishDelivery(channel::VideoFrame &stFrame);
  void ShowHook(DataHook *pHook, channel::VideoFrame &stFrame, bool bReadBack);
  int ToSourceRotation(int *piDegrees) const;

  ProcessThread &_processThread;
  VideoCaptureModule *_captureModule = nullptr;
  VideoCaptureExternal *_externalCaptureModule = nullptr;  // never set in this engine
  VieVideoCaptureExternal *_pullSource;
  const Loop _loop;

  CriticalSectionWrapper *_deliverCritSect;
  CriticalSectionWrapper *_captureCritSect;
  CriticalSectionWrapper *_encodeCallbackCritSect;
  CriticalSectionWrapper *_observerCritSect;
  CriticalSectionWrapper *_encoderCritSect;

  ThreadWrapper *_captureThread = nullptr;
  bool _threadStarted = false;
  EventWrapper *_captureEvent;
  EventWrapper *_codedFrameEvent;

  // Guarded by _captureCritSect.
  channel::VideoFrame *_incomingFrame;
  channel::VideoFrame *_codedFrame;
  uint32_t _frameLength = 0;
  uint8_t *_pullBuffer = nullptr;
  int64_t _lastStampMs = 0;  // the render time of the last picture stamped
  // The capture thread only (outside the section while it delivers).
  channel::VideoFrame *_deliverFrame;

  std::atomic<bool> _isExternal{false};
  std::atomic<bool> _started{false};
  std::atomic<bool> _stopThread{false};
  std::atomic<uint32_t> _rotationCode{0};
  std::atomic<int> _cvoEnabled{0};
  std::atomic<bool> _rotateWarned{false};
  std::atomic<int> _capDevCfgStatus{0};
  uint32_t _inputWidth = 0;  // set by Start, read by the pull loop after it
  uint32_t _inputHeight = 0;
  uint32_t _inputRawType = 0;
  CaptureCapability _requestedCapability;  // the engine interfaces only
  // The capture thread (delivery) and Stop (reset), under _deliverCritSect.
  uint32_t _lastDeliveredWidth = 0;
  uint32_t _lastDeliveredHeight = 0;
  uint16_t _noDataCount = 0;  // the capture thread only
  std::atomic<uint32_t> _noDataReports{0};

  // Set by the engine interfaces, called on the capture thread with no lock held (they lead to
  // the application's callbacks); replacing or removing one waits, bounded, until no call on
  // another thread is inside it, so the caller may then free it.
  CallbackSlot<DataHook> _capDataHook;
  CallbackSlot<DataHook> _capPreRecordHook;
  CallbackSlot<CapFirFrame> _capFirFrame;
  // Guarded by _deliverCritSect.
  ViEEffectFilter *_effectFilter = nullptr;
  // Guarded by _observerCritSect.
  ViECaptureObserver *_observer = nullptr;
  uint32_t _frameType = 0;

  // Pass-through encoder state.
  ViEFrameCallback *_vieEncoder = nullptr;  // never set: no module here encodes
  int _vieEncoderObserverId = -1;
  VideoCodec _codecSettings{};
  VideoEncoder *_encodeInterface = nullptr;                 // under _encoderCritSect
  EncodedImageCallback *_encodeCompleteCallback = nullptr;  // under _encodeCallbackCritSect
  bool _firstCodedFrame = true;

  channel::VideoProcessingModule *_imageProcModule = nullptr;
  int _imageProcRefCount = 0;
  uint32_t _processFlag = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CAPTURER_H
