// The channel encoder: the send-side glue of one video channel. It consumes the capturer's frames
// (ViEFrameCallback), runs each through the channel's video processing module and into its video
// coding module, and hands every encoded payload the coding module returns to its own RTP/RTCP
// module. The channel installs that module as the default (parent) module of its own, so the
// packets leave through the channel's sender.
//
// It also carries the settings the sub-interfaces pass down (codec, protection, ARS, hooks,
// pre-processing) and the feedback the modules report back (protection requests, rate
// statistics, network changes, intra-frame and reference requests).
//
// Threads:
// - DeliverFrame: the capturer's delivery thread, inside the provider's delivery section.
// - SendData, TranmistRawImage, RecordNeedIDR: the encoder's output thread.
// - ProtectionRequest, SetTargetMtu, SetTargetMediaNum, SetTargetMultiFrameNum,
//   SetFecDecisionCause, SendStatistics: the coding module's threads (process call, encoder
//   output).
// - OnNetworkChanged, OnSLIReceived, OnRPSIReceived: the RTP/RTCP module's threads.
// - OnReceivedIntraFrameRequest: whichever thread asks (RTCP input, the channel's sender).
// - Everything else: the threads of the engine's interfaces.
//
// Locks (all recursive engine critical sections; none held while the coding or RTP/RTCP modules
// are called; _dataCritsect is taken inside _encOutputCritsect to copy the codec for the output
// hook, never the other way round):
// - _callbackCritsect: the effect filter, the codec observer, and the encoder input and
//   pre-record hook pointers. It is held around each call through the filter and the observer.
// - _encOutputCritsect: the output hook pointer.
//   The hooks lead to the application's callbacks, which may call back into the engine, so they
//   are called with no lock held: each call is tracked (_hookCalls), and replacing or removing a
//   hook waits, bounded, until no call on another thread is inside it; then the caller may free
//   it.
// - _dataCritsect: _sendCodec, the drop-after-key counter and the intra-request time.
// - _motionCritsect: the pre-analysis instance and its size (replaced by SetEncoder on an
//   interface thread while the capture thread analyses).
// Every other field shared between threads is a std::atomic.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCODER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCODER_H

#include <atomic>
#include <cstdint>

#include "codec/h264/iqv264e_api.h"
#include "engine/channel/core/vie_data_hook.h"
#include "engine/channel/core/vie_effect_filter.h"
#include "engine/channel/core/vie_frame_provider_base.h"
#include "engine/channel/vxe_v_api.h"
#include "engine/channel/processing/spatial_resampler.h"
#include "engine/channel/processing/video_processing.h"
#include "engine/coding/media_opt_util.h"
#include "engine/coding/video_coding_defines.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/rtp_rtcp/rtcp_receiver.h"
#include "engine/transport/rtp_rtcp/rtp_receiver_video.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/wrappers/in_flight_calls.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class ProcessThread;

// Told of the channel encoder's send statistics (nothing in this system registers one).
class ViEEncoderObserver {
 public:
  // The rate report: the channel, the sent frame rate and the sent bit rate.
  virtual void OutgoingRate(int iChannelId, unsigned uiFrameRate, unsigned uiBitRate) = 0;
  virtual ~ViEEncoderObserver() = default;
};

// Told of each new target rate while ARS is on (the channel implements it and lowers its
// sender's pacing rate): the target in bit/s and the encoder's two ARS switches.
class SendTargetBitrate {
 public:
  virtual int SetTargetBitrate(unsigned int uiBits, int iArsEnabled, int iComplementVideoArs) = 0;
  virtual ~SendTargetBitrate() = default;
};

class ViEEncoder : public ViEFrameCallback,
                   public RtpVideoFeedback,
                   public RtcpFeedback,
                   public VCMPacketizationCallback,
                   public VCMProtectionCallback,
                   public VCMSendStatisticsCallback {
 public:
  // The coding module's quality-mode callback: a new frame rate and size from media
  // optimisation become the processing module's target resolution.
  class QMTestVideoSettingsCallback : public VCMQMSettingsCallback {
   public:
    QMTestVideoSettingsCallback(channel::VideoProcessingModule *pVpm, VideoCodingModule *pVcm,
                                uint32_t uiNumberOfCores, uint32_t uiMaxPayloadLength);
    ~QMTestVideoSettingsCallback() override = default;

    // The coding module's encoding size for width x height becomes the processing module's
    // target resolution at frameRate; the processing module's result.
    int SetVideoQMSettings(uint32_t uiFrameRate, uint32_t uiWidth, uint32_t uiHeight) override;
    void RegisterVPM(channel::VideoProcessingModule *pVpm) { _vpm.store(pVpm); }
    void RegisterVCM(VideoCodingModule *pVcm) { _vcm.store(pVcm); }
    void SetMaxPayloadLength(uint32_t uiLength) { _maxPayloadLength.store(uiLength); }
    uint32_t MaxPayloadLength() const { return _maxPayloadLength.load(); }
    // Nothing writes it: always 0.
    int RealSetFrameRate() const { return _realSetFrameRate.load(); }

   private:
    std::atomic<channel::VideoProcessingModule *> _vpm;
    std::atomic<VideoCodingModule *> _vcm;
    [[maybe_unused]] uint32_t _numberOfCores;  // kept as the callback was given it
    std::atomic<uint32_t> _maxPayloadLength;
    std::atomic<int> _realSetFrameRate{0};
  };

  ViEEncoder(int engineId, int channelId, uint32_t numberOfCores,
             ProcessThread &moduleProcessThread);
  ~ViEEncoder() override;
  ViEEncoder(const ViEEncoder &) = delete;
  ViEEncoder &operator=(const ViEEncoder &) = delete;

  // ---- Frame path ------------------------------------------------------------------------------

  // ViEFrameCallback. The result is always 0: a refused frame has its surface released and is
  // traced.
  int DeliverFrame(int id, channel::VideoFrame &frame, int numCSRCs, const unsigned *CSRCs,
                   int *imotion) override;
  // The RTP/RTCP module's SetCameraDelay(frameDelay) (the result is not reported).
  void DelayChanged(int id, int frameDelay) override;
  // The quality-mode callback's real set frame rate (0), or 0 without a callback.
  void GetEncRealSetFrameRate(int &frameRate) override;
  // The coding module's send codec's width, height and maximum frame rate; 0, or -1 when the
  // coding module has no send codec (outputs untouched).
  int GetPreferedFrameSettings(int &width, int &height, int &frameRate) override;
  void ProviderDestroyed(int) override {}

  // The codec set-up: RTP bit rates, processing target, payload registration, then (keepCodec 0)
  // the coding module's send codec, the encoding size and the pre-analysis instance; starts the
  // RTP module sending. 0, or -1 at the first failing step (traced), after which the last
  // accepted codec (if any) is applied again so that the RTP module, the processing module and
  // the coding module agree with GetCodecType and GetEncoder; a pause the caller set stays.
  int SetEncoder(const VideoCodec &codec, int keepCodec);
  // The coding module's current send codec: 0 (codec written); 0 with the codec untouched when no
  // encoder was created yet; -1 on another failure.
  int GetEncoder(VideoCodec &codec);
  // The codec type of the last accepted codec (0 before any).
  int GetCodecType();
  // The encoder's own RTP/RTCP module (owned by the encoder); the channel makes it its default
  // module.
  ModuleRtpRtcpImpl *SendRtpRtcpModule();

  // VCMPacketizationCallback: one encoded payload from the coding module. The RTP module's
  // SendOutgoingData result, or 0 while paused (the payload is dropped).
  int SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp, uint32_t captureTime,
               const uint8_t *payload, uint16_t extra16, uint8_t extraA, uint8_t extraB,
               uint32_t payloadLength, const RTPFragmentationHeader *fragmentation, int extra32,
               const void *videoHeader, int *dropFlag, uint32_t hookSize, uint32_t spare1,
               uint32_t spare2) override;
  int TranmistRawImage(const RawImage &image) override;
  int RecordNeedIDR() override;

  // Pause stops both frame delivery and payload hand-over until Restart.
  void Pause();
  void Restart();
  // Counts enabling and disabling calls; while the count is positive, the frame after each sent
  // key frame is dropped. 0, or -1 for a disable with the count already 0 (it stays 0).
  int DropDeltaAfterKey(int enable);
  // The motion level 0 to 4 of an I420 picture.
  int MotionAnalyze(channel::VideoFrame *frame);
  void GetRealSetFrameRate(int &frameRate);

  // ---- Settings and feedback -------------------------------------------------------------------

  static uint8_t NumberOfCodecs();
  static uint32_t IsSupportHardCodec();
  // Each of the next five: 0, or -1 after a failure trace.
  int GetCodec(uint8_t listIndex, VideoCodec &codec);
  int EnableH264ComplexityControlQP(int bControlQP);
  int EnableH264FastMode(int bFastMode);
  int SetH264ThreadNumber(int iThreadNumber);
  int RegisterExternalEncoder(VideoEncoder *encoder, uint8_t pltype, int internalSource);
  // Deregisters the external encoder of pltype and, when it served the send codec, puts the
  // built-in encoder back; 0 or -1.
  int DeRegisterExternalEncoder(uint8_t pltype);
  // The coding module's codec configuration (at most 128 bytes); 0 with the length, or -1 with
  // length 0.
  int GetCodecConfigParameters(uint8_t *buffer, uint8_t &length);
  // The key and delta frame counts sent so far; 0.
  int SendCodecStatistics(uint32_t &keyFrames, uint32_t &deltaFrames);
  // The mode every later pre-processing call uses; 0.
  int SetResizeMode(int mode);
  int ScaleInputImage(int enable);

  // Protection. UpdateProtectionMethod applies the RTP module's FEC and NACK state to the coding
  // module after every FEC, SEC or NACK change and after a codec change; 0 or -1.
  int UpdateProtectionMethod();
  int ViEEncSetEncInitBitrate(int iInitBitrate);
  int SetFecType(FECMethod fecType);
  int EnableMultiFrameSEC(uint32_t enable);
  int SetVieEncodeFECLossRate(FECMethod fecType, float lossRate, uint16_t value);

  // VCMProtectionCallback: always 0 (a failure is traced).
  int ProtectionRequest(uint8_t deltaFECRate, uint8_t nrdFECRate, uint8_t keyFECRate,
                        int nack) override;
  int SetTargetMtu(uint16_t mtu) override;
  int SetTargetMediaNum(uint8_t media, uint8_t mediaNRD, uint8_t keyFrm) override;
  int SetTargetMultiFrameNum(uint8_t num) override;
  int SetFecDecisionCause(uint8_t filterLoss, uint8_t maxContinueLoss) override;

  // VCMSendStatisticsCallback: the rate report to the codec observer; 0.
  int SendStatistics(uint32_t bitRate, uint32_t frameRate) override;

  // RtcpFeedback.
  void OnSLIReceived(int32_t id, uint8_t pictureId) override;
  void OnRPSIReceived(int32_t id, uint64_t pictureId) override;

  // RtpVideoFeedback. An intra request within 500 ms of the last honoured one is dropped.
  void OnReceivedIntraFrameRequest(int32_t id, uint8_t frameType) override;
  void OnNetworkChanged(int32_t id, uint32_t targetBitrateBps, uint32_t maxBitrateBps,
                        uint8_t fractionLost, uint8_t residualPacketLoss,
                        uint16_t continuePacketLossMax, uint16_t in2Frm, uint16_t in3Frm,
                        uint8_t residuaFrameLoss, uint16_t rttMs, uint16_t bwEstMinKbit,
                        uint16_t bwEstMaxKbit, int extra) override;
  // The coding module's SetChannelParameters result (the feedback interface has no result).
  int NetworkChanged(uint32_t targetBitrateBps, uint32_t maxBitrateBps, uint8_t fractionLost,
                     uint8_t residualPacketLoss, uint16_t continuePacketLossMax, uint16_t in2Frm,
                     uint16_t in3Frm, uint8_t residuaFrameLoss, uint16_t rttMs,
                     uint16_t bwEstMinKbit, uint16_t bwEstMaxKbit, int extra);
  int OnReceivedDropFrameRequest(int value);

  int SendKeyFrame();
  int OnReceivedRefFrameRequest(int16_t ref);

  // Codec observer and effect filter: set one (-1 when one is already set) or clear with null
  // (-1 when none is set).
  int RegisterCodecObserver(ViEEncoderObserver *observer);
  int RegisterEffectFilter(ViEEffectFilter *filter);

  // ARS and coding-module switches (the coding module's results unless stated).
  int EnableARS(int enable);
  int EnableMotionDetect(int enable);  // stored; 0
  int EnableEmptyFrame(int enable);
  int EnableProtectionType(int enable);
  int EnableCA(int enable);  // 0
  int EnableARSCtrlSize(int enable);
  int EnableARSCtrlFps(int enable);
  int EnableARSCtrlBR(int enable);
  int EnableARSCtrlFec(int enable);
  int EnableComplementVideoARS(int enable);
  int SetARSBitrateRange(uint32_t startBitrate, uint32_t maxBitrate, uint32_t minBitrate);
  int SetARSFramerateRange(uint32_t maxFramerate, uint32_t minFramerate);
  int SetARSFramesizeRange(uint32_t count, uint32_t *widths, uint32_t *heights, uint32_t *minRates,
                           uint32_t *maxRates);
  // 0, or -1 for a null record.
  int SetChrEncoderParams(int type, _VXE_V_ENC_VCM_CHR_PARAMS *params);

  // The target bit rate corrected for RTP header overhead, then the coding module's
  // SetSendCodec(codec) (its result); codec's target rate is rewritten.
  int SetEncoderCb(VideoCodec &codec, uint32_t packetRate);

  // Statistics.
  int GetCurEncStatus(VieStatusType type, uint32_t &width, uint32_t &height, uint32_t &a,
                      uint32_t &b, uint32_t &c);
  int GetEncChrDelay(uint32_t &maxDelay, uint32_t &minDelay, uint32_t &meanDelay,
                     uint32_t &lastDelay);  // 0
  // The channel's record of the C interface: picture size, delivered frames, the set and ARS
  // rates, then the coding module's figures; 0, or -1 for a null record.
  int GetChrEncoderStatistics(::VXE_V_ENC_CHR_ENCODE_STATISTICS *stats);
  int GetEncodingFpsAndRate(uint32_t intervalMs, uint8_t &fps, uint16_t &rateKbps,
                            uint16_t &ackIFrames);

  // Hooks. The objects must stay valid until deregistered; a deregistration waits for a call in
  // progress. All 0.
  int RegisterEncInputDataHook(DataHook &hook);
  int DeregisterEncInputDataHook();
  int RegisterEncOutputDataHook(DataHook &hook);
  int DeregisterEncOutputDataHook();
  int SetEncInPreRecord(DataHook *hook);
  int SetEncOutPreRecord(DataHook *hook);

  // Processing-module settings.
  int SetImageScaleType(channel::VideoFrameResampling mode);  // 0
  int SetUpResampleCallback(ViEUpResample *callback);         // 0
  int EnableMirrorLeftRight(int enable);                      // 0
  int RegisterFramerateCB(channel::SetTargetFramerateCB *callback);
  void SetEnable16BitCrop(int8_t enable);

  // Coding-module pass-throughs (their results).
  int SetSessionStarting(int starting);
  int SetConferenceStatus(int status);
  int ResetEncoder();
  int GetVideoCodecSps(uint8_t *buffer, uint32_t size, uint32_t *length);
  int RegSpecialSource(SpecialSourceModule *source);
  int StopEncoding();
  void SetSkipFrameFlag(int8_t flag);
  void SetChannelDataType(int type);

  // Encoder source: -1, 0 or 1 (0); anything else -1 with the old value kept.
  int SetEncSrc(int src);
  int GetEncSrc(int *src);  // 0
  // Null clears; 0.
  int SetTargetBitrateCb(SendTargetBitrate *callback);
  void SetChannelSnapshot(int snapshot);
  void MarkRtpExtHeaderFlag(int flag);
  void MarkChannelType(uint8_t type);

 private:
  // The size of the pictures encoded (see vie_encoder_settings.cpp).
  void PictureSize(VieStatusType type, uint32_t &width, uint32_t &height);
  // The trace id word of this encoder.
  int TraceId() const;
  void DropFrame(channel::VideoFrame &frame);
  // Builds the coding module's frame over the channel frame (no pixels are copied); the coding
  // module then owns the pixel-buffer reference of a raw type 16 frame.
  static void ToCodingFrame(channel::VideoFrame &in, VideoFrame *out);
  // The hook record of a picture: raw type 0, code word 23, its size, buffer, capacity, length.
  static HookParams PictureHookParams(const channel::VideoFrame &frame);
  // The steps of SetEncoder after the trace; the failure trace is written here.
  int ApplyCodec(const VideoCodec &codec, int keepCodec);
  // Replaces the pre-analysis instance by one for width x height (null when creation fails).
  void RecreateMotionHandleLocked(uint32_t width, uint32_t height);
  bool ThinnedTrace();
  // 0 for a zero result of an H.264 option, else -1 after the failure trace.
  int H264OptionResult(int iResult);
  // Stores pHook in *ppSlot (guarded by pLock) and waits for the calls through the old hook on
  // other threads: 0, or -1 when one was still running after the bound (the old hook must then
  // not be freed).
  int ReplaceHook(CriticalSectionWrapper *pLock, DataHook **ppSlot, DataHook *pHook);

  int _engineId;
  int _channelId;
  uint32_t _numberOfCores;
  VideoCodingModule *_vcm;                     // owned
  channel::VideoProcessingModule *_vpm;        // owned
  CriticalSectionWrapper *_callbackCritsect;   // owned
  CriticalSectionWrapper *_dataCritsect;       // owned
  CriticalSectionWrapper *_encOutputCritsect;  // owned
  CriticalSectionWrapper *_motionCritsect;     // owned
  ProcessThread &_moduleProcessThread;
  ModuleRtpRtcpImpl *_rtpRtcp = nullptr;               // owned
  QMTestVideoSettingsCallback *_qmCallback = nullptr;  // owned

  // Under _dataCritsect.
  static constexpr int64_t kNoIntraRequest = INT64_MIN;
  VideoCodec _sendCodec;
  int32_t _dropDeltaAfterKeyCount = 0;
  int64_t _timeLastIntraRequestMs = kNoIntraRequest;

  // Under _callbackCritsect.
  ViEEncoderObserver *_codecObserver = nullptr;
  ViEEffectFilter *_effectFilter = nullptr;
  DataHook *_encInputHook = nullptr;
  DataHook *_encInPreRecord = nullptr;

  // Under _encOutputCritsect.
  DataHook *_encOutputHook = nullptr;
  InFlightCalls _hookCalls;  // calls through the hooks, made without their locks

  // Under _motionCritsect.
  IQV264PreA_HANDLE _motionhandle = nullptr;
  uint32_t _preaWidth = 0;
  uint32_t _preaHeight = 0;

  std::atomic<int32_t> _paused{0};
  std::atomic<int32_t> _dropNextFrame{0};
  std::atomic<int32_t> dropNumByDelay{0};
  int64_t _encoderCreateTimeMs = 0;  // written once at construction
  std::atomic<int32_t> _bDataChannel{0};
  std::atomic<int32_t> _fecEnabled{0};
  std::atomic<int32_t> _nackEnabled{0};
  std::atomic<int32_t> _sliReceived{0};
  std::atomic<uint8_t> _sliPictureId{0};
  std::atomic<int32_t> _rpsiReceived{0};
  std::atomic<uint64_t> _rpsiPictureId{0};
  std::atomic<int32_t> _encSrc{-1};
  std::atomic<DataHook *> _encOutPreRecord{nullptr};  // only stored
  std::atomic<int32_t> _arsEnabled{0};
  std::atomic<int32_t> _complementVideoArs{0};
  std::atomic<SendTargetBitrate *> _targetBitrateCb{nullptr};
  std::atomic<uint16_t> _usAckIFrameCnt{0};
  std::atomic<int32_t> _resizeMode{1};
  std::atomic<int32_t> _channelSnapshot{0};
  std::atomic<uint64_t> _deliveredFrames{0};
  // The size of the last picture the coding module took, width in the high word (0: none yet).
  std::atomic<uint64_t> _codedSize{0};
  std::atomic<int32_t> _rtpExtHeader{0};
  std::atomic<uint8_t> _channelType{0};
  std::atomic<int32_t> _motionDetect{0};
  std::atomic<uint64_t> _traceCount{0};
  static constexpr uint64_t _traceMask = 511;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_ENCODER_H
