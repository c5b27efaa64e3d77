#include "engine/channel/core/vie_encoder.h"

#include <cstdarg>
#include <cstring>

#include "engine/channel/core/vie_defines.h"
#include "engine/coding/generic_encoder.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/process_thread.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// The 90 kHz RTP clock ticks per millisecond.
constexpr int64_t kRtpTicksPerMs = 90;
// A data channel drops at most this many first frames, and only within the window after its
// encoder was built.
constexpr int32_t kStartupDropFrames = 20;
constexpr int64_t kStartupDropWindowMs = 399;
// The RTP header limit on contributing sources.
constexpr int kMaxCsrcs = 15;
// The hook record's code word for pictures and its raw type for payloads.
constexpr uint32_t kHookPictureCode = 23;
constexpr uint32_t kHookPayloadRawType = 99;
// The maximum payload length the quality-mode callback starts with.
constexpr uint32_t kInitialMaxPayload = 1380;

void *EncMalloc(uint64_t, uint32_t uiSize) {
  return Malloc(uiSize);
}

void EncFree(uint64_t, void *pBlock) {
  Free(pBlock);
}

void EncLog(uint64_t, int32_t iLevel, const char *pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  TraceCodecLibraryLine(iLevel, pszFormat, ap);
  va_end(ap);
}

uint16_t ClampU16(uint32_t uiValue) {
  return uiValue > 0xFFFFu ? static_cast<uint16_t>(0xFFFFu) : static_cast<uint16_t>(uiValue);
}

uint64_t I420Bytes(uint32_t uiWidth, uint32_t uiHeight) {
  return static_cast<uint64_t>(uiWidth) * uiHeight * 3 / 2;
}

}  // namespace

#define ENC_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), TraceId(), __VA_ARGS__)

// ---- Quality-mode callback ----------------------------------------------------------------------

ViEEncoder::QMTestVideoSettingsCallback::QMTestVideoSettingsCallback(
    channel::VideoProcessingModule *pVpm, VideoCodingModule *pVcm, uint32_t uiNumberOfCores,
    uint32_t uiMaxPayloadLength)
    : _vpm(pVpm),
      _vcm(pVcm),
      _numberOfCores(uiNumberOfCores),
      _maxPayloadLength(uiMaxPayloadLength) {}

int ViEEncoder::QMTestVideoSettingsCallback::SetVideoQMSettings(uint32_t uiFrameRate,
                                                                uint32_t uiWidth,
                                                                uint32_t uiHeight) {
  VideoCodingModule *pVcm = _vcm.load();
  channel::VideoProcessingModule *pVpm = _vpm.load();
  if (pVcm == nullptr || pVpm == nullptr) return -1;
  uint32_t uiEncWidth = uiWidth;
  uint32_t uiEncHeight = uiHeight;
  (void)pVcm->GetEncResizeResolution(uiWidth, uiHeight, 1, uiEncWidth, uiEncHeight);
  return pVpm->SetTargetResolution(uiEncWidth, uiEncHeight, uiFrameRate);
}

// ---- Construction and destruction ---------------------------------------------------------------

ViEEncoder::ViEEncoder(int engineId, int channelId, uint32_t numberOfCores,
                       ProcessThread &moduleProcessThread)
    : _engineId(engineId),
      _channelId(channelId),
      _numberOfCores(numberOfCores),
      _vcm(VideoCodingModule::Create(ViEId(engineId, channelId), kVcmChannelSend)),
      _vpm(channel::VideoProcessingModule::Create(ViEId(engineId, channelId))),
      _callbackCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _dataCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _encOutputCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _motionCritsect(CriticalSectionWrapper::CreateCriticalSection()),
      _moduleProcessThread(moduleProcessThread) {
  ENC_TRACE(kTraceDebug, "(engineId: %d) 0x%p - Constructor", engineId, static_cast<void *>(this));
  std::memset(&_sendCodec, 0, sizeof(_sendCodec));
  const int iId = ViEId(engineId, channelId);
  _rtpRtcp = RtpRtcp::CreateRtpRtcp(iId, 0, 2);
  if (_vcm != nullptr) (void)_vcm->InitializeSender();
  if (_vpm != nullptr) {
    (void)_vpm->EnableTemporalDecimation(1);
    (void)_vpm->EnableContentAnalysis(0);
  }
  if (_vcm == nullptr || _moduleProcessThread.RegisterModule(_vcm) != 0)
    ENC_TRACE(kTraceError, "%s: _moduleProcessThread.RegisterModule(&_vcm) failure", "ViEEncoder");
  if (_rtpRtcp != nullptr) {
    (void)_rtpRtcp->InitSender();
    (void)_rtpRtcp->RegisterIncomingVideoCallback(this);
    (void)_rtpRtcp->RegisterIncomingRTCPCallback(this);
  }
  if (_rtpRtcp == nullptr || _moduleProcessThread.RegisterModule(_rtpRtcp) != 0)
    ENC_TRACE(kTraceError, "%s: _moduleProcessThread.RegisterModule(&_rtpRtcp) failure",
              "ViEEncoder");
  _qmCallback = new (std::nothrow)
      QMTestVideoSettingsCallback(_vpm, _vcm, _numberOfCores, kInitialMaxPayload);
  if (_vcm != nullptr) {
    (void)_vcm->RegisterTransportCallback(this);
    (void)_vcm->RegisterSendStatisticsCallback(this);
    (void)_vcm->RegisterVideoQMCallback(_qmCallback);
  }
  _encoderCreateTimeMs = EngineNowMs();
}

ViEEncoder::~ViEEncoder() {
  ENC_TRACE(kTraceDebug, "ViEEncoder Destructor 0x%p, engineId: %d", static_cast<void *>(this),
            _engineId);
  _deliveredFrames.store(0);
  bool bKeepRtpModule = false;
  if (_rtpRtcp != nullptr && _rtpRtcp->NumberChildModules() != 0) {
    // Child modules still point at this module as their parent: it must outlive them, so it is
    // left behind. Everything that could call back into this object goes now.
    ENC_TRACE(kTraceError, "Channels still attached %d, leaking memory",
              _rtpRtcp->NumberChildModules());
    bKeepRtpModule = true;
  }
  {
    CriticalSectionScoped lock(_motionCritsect);
    if (_motionhandle != nullptr) (void)IQV264PreA_Delete(_motionhandle);
    _motionhandle = nullptr;
  }
  if (_vcm != nullptr) (void)_moduleProcessThread.DeRegisterModule(_vcm);
  if (_vpm != nullptr) (void)_moduleProcessThread.DeRegisterModule(_vpm);
  if (_rtpRtcp != nullptr) {
    (void)_moduleProcessThread.DeRegisterModule(_rtpRtcp);
    (void)_rtpRtcp->RegisterIncomingVideoCallback(nullptr);
    (void)_rtpRtcp->RegisterIncomingRTCPCallback(nullptr);
  }
  // The coding module goes first: its encoder thread is the one that calls SendData.
  VideoCodingModule::Destroy(_vcm);
  channel::VideoProcessingModule::Destroy(_vpm);
  if (!bKeepRtpModule) RtpRtcp::DestroyRtpRtcp(_rtpRtcp);
  delete _callbackCritsect;
  delete _dataCritsect;
  delete _encOutputCritsect;
  delete _motionCritsect;
  delete _qmCallback;
}

int ViEEncoder::TraceId() const {
  return ViEId(_engineId, _channelId);
}

bool ViEEncoder::ThinnedTrace() {
  return (_traceCount.fetch_add(1) & _traceMask) == 0;
}

// ---- Codec set-up -------------------------------------------------------------------------------

int ViEEncoder::SetEncoder(const VideoCodec &codec, int keepCodec) {
  ENC_TRACE(kTraceInfo, "CodecType: %d, width: %u, height: %u", codec.codecType, codec.width,
            codec.height);
  if (_vcm == nullptr || _vpm == nullptr || _rtpRtcp == nullptr) {
    ENC_TRACE(kTraceError, "encoder modules missing");
    return -1;
  }
  if (ApplyCodec(codec, keepCodec) == 0) return 0;
  // A failed step leaves the modules half changed: the last accepted codec goes back in, so the
  // RTP module, pre-processing and the coding module agree with what GetCodecType reports.
  VideoCodec previous;
  {
    CriticalSectionScoped lock(_dataCritsect);
    previous = _sendCodec;
  }
  if (previous.codecType == 0) {
    ENC_TRACE(kTraceError,
              "SetEncoder failed and no earlier codec exists: frames are dropped "
              "until a codec is accepted");
    return -1;
  }
  if (ApplyCodec(previous, 0) != 0) {
    ENC_TRACE(kTraceError,
              "SetEncoder failed and the previous codec (type %d, %ux%u) could not "
              "be restored",
              previous.codecType, previous.width, previous.height);
    return -1;
  }
  ENC_TRACE(kTraceWarning, "SetEncoder failed; the previous codec (type %d, %ux%u) stays",
            previous.codecType, previous.width, previous.height);
  return -1;
}

int ViEEncoder::ApplyCodec(const VideoCodec &codec, int keepCodec) {
  if (_rtpRtcp->SetSendBitrate(codec.startBitrate * 1000u, ClampU16(codec.minBitrate),
                               ClampU16(codec.maxBitrate)) != 0) {
    ENC_TRACE(kTraceError,
              "Could not set RTP module bitrates. startBitrate: %d, minBitrateKbit: %d, "
              "maxBitrateKbit: %d",
              codec.startBitrate, codec.minBitrate, codec.maxBitrate);
    return -1;
  }
  if (_vpm->SetTargetResolution(codec.width, codec.height, codec.maxFramerate) != 0) {
    ENC_TRACE(kTraceError, "Could not set VPM target dimensions");
    return -1;
  }
  // The payload name is a fixed 32-byte field that need not be terminated.
  char szName[sizeof(codec.plName) + 1] = {};
  std::memcpy(szName, codec.plName, sizeof(codec.plName));
  (void)_rtpRtcp->DeRegisterSendPayload(static_cast<int8_t>(codec.plType));
  if (_rtpRtcp->RegisterSendPayload(szName, static_cast<int8_t>(codec.plType), 0, 1, 0) != 0) {
    ENC_TRACE(kTraceError, "Could register RTP module video payload");
    return -1;
  }
  const uint16_t usMaxPayload = _rtpRtcp->MaxDataPayloadLength();
  if (keepCodec == 0) {
    if (_qmCallback != nullptr) _qmCallback->SetMaxPayloadLength(usMaxPayload);
    if (_vcm->RegisterSendCodec(&codec, _numberOfCores, usMaxPayload) != 0) {
      ENC_TRACE(kTraceError, "Could not register send codec");
      return -1;
    }
    uint32_t uiEncWidth = codec.width;
    uint32_t uiEncHeight = codec.height;
    (void)_vcm->GetEncResizeResolution(codec.width, codec.height, 1, uiEncWidth, uiEncHeight);
    if (_vpm->SetTargetResolution(uiEncWidth, uiEncHeight, codec.maxFramerate) != 0) {
      ENC_TRACE(kTraceError,
                "Could not set VPM target dimensions. width: %d height: %d maxFramerate: %d",
                codec.width, codec.height, codec.maxFramerate);
      return -1;
    }
    if (codec.codecType == kVideoCodecH264Hard && VideoCodingModule::IsSupportHardCodec() != 0) {
      CriticalSectionScoped lock(_motionCritsect);
      RecreateMotionHandleLocked(uiEncWidth, uiEncHeight);
    }
    (void)_vpm->SetTargetCodecType(codec.codecType);
    CriticalSectionScoped lock(_dataCritsect);
    _sendCodec = codec;
  }
  if (_rtpRtcp->Sending() == 0 && _rtpRtcp->SetSendingStatus(1) != 0) {
    ENC_TRACE(kTraceError, "Could start RTP module sending");
    return -1;
  }
  return 0;
}

void ViEEncoder::RecreateMotionHandleLocked(uint32_t width, uint32_t height) {
  if (_motionhandle != nullptr) (void)IQV264PreA_Delete(_motionhandle);
  _motionhandle = nullptr;
  tagIQV264PreA_INIT_PARAM stInit{};
  stInit.ullUserData = 0;
  stInit.iMaxWidth = static_cast<int32_t>(width);
  stInit.iMaxHeight = static_cast<int32_t>(height);
  stInit.MallocFxn = EncMalloc;
  stInit.FreeFxn = EncFree;
  stInit.LogFxn = EncLog;
  IQV264PreA_HANDLE hNew = nullptr;
  const uint32_t uiRet = IQV264PreA_Create(&hNew, &stInit);
  _motionhandle = uiRet == 0 ? hNew : nullptr;
  _preaWidth = width;
  _preaHeight = height;
  ENC_TRACE(kTraceInfo, "_motionhandle %x,ret %d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(_motionhandle)),
            static_cast<int>(uiRet));
}

int ViEEncoder::GetEncoder(VideoCodec &codec) {
  if (_vcm == nullptr) return -1;
  VideoCodec current;
  std::memset(&current, 0, sizeof(current));
  const int iRet = _vcm->SendCodec(&current);
  // Before the first registration the coding module answers a record without a codec type.
  if (iRet == kVcmUninitialized ||
      (iRet == 0 && (current.codecType == 0 || current.codecType == kVideoCodecUnknown))) {
    ENC_TRACE(kTraceWarning, "encoder has not created!");
    return 0;
  }
  if (iRet != 0) {
    ENC_TRACE(kTraceError, "Could not get VCM send codec");
    return -1;
  }
  codec = current;
  return 0;
}

int ViEEncoder::GetCodecType() {
  CriticalSectionScoped lock(_dataCritsect);
  return static_cast<int>(_sendCodec.codecType);
}

ModuleRtpRtcpImpl *ViEEncoder::SendRtpRtcpModule() {
  ENC_TRACE(kTraceInfo, "SendRtpRtcpModule");
  return _rtpRtcp;
}

// ---- Frame path ---------------------------------------------------------------------------------

void ViEEncoder::DropFrame(channel::VideoFrame &frame) {
  frame.ReleaseSurface(true);
  ENC_TRACE(kTraceError, "Capture deliver frame to encoder, drop frame!");
}

HookParams ViEEncoder::PictureHookParams(const channel::VideoFrame &frame) {
  HookParams stParams;
  stParams.rawType = 0;
  stParams.codecType = kHookPictureCode;
  stParams.width = frame._width;
  stParams.height = frame._height;
  stParams.buffer = frame._buffer;
  stParams.size = frame._size;
  stParams.length = frame._length;
  return stParams;
}

void ViEEncoder::ToCodingFrame(channel::VideoFrame &in, VideoFrame *out) {
  out->pBuffer = in._buffer;
  out->pSurface = in._surface;
  out->uiAllocated = in._size;
  out->uiLength = in._length;
  out->uiTimeStamp = static_cast<uint32_t>(in._timeStamp);
  out->llRenderTimeMs = in._renderTimeMs;
  out->uiCaptureWord = static_cast<uint32_t>(in._captureTimeUs);
  out->uiWidth = in._width;
  out->uiHeight = in._height;
  out->uiWidth2 = in._targetWidth;
  out->uiHeight2 = in._targetHeight;
  out->usRotation = in._rotation;
  out->ucCamera = in._flag1;
  out->ucFlip = in._flag2;
  out->uiFrameWord = in._fastMotionState;
  out->uiRawType = in._rawType;
  out->uiRawTypeNext = in._isMetaData;
  out->uiSurfaceType = in._surfaceType;
}

int ViEEncoder::DeliverFrame(int, channel::VideoFrame &frame, int numCSRCs, const unsigned *CSRCs,
                             int *imotion) {
  if (_vcm == nullptr || _vpm == nullptr || _rtpRtcp == nullptr || _paused.load() != 0 ||
      _rtpRtcp->SendingMedia() <= 0) {
    DropFrame(frame);
    return 0;
  }
  _deliveredFrames.fetch_add(1);

  bool bStartupDrop = false;
  if (_bDataChannel.load() == 1) {
    const int64_t llNow = EngineNowMs();
    const int64_t llGap = llNow - _encoderCreateTimeMs;
    if (llGap <= kStartupDropWindowMs && dropNumByDelay.load() < kStartupDropFrames) {
      const int32_t iCount = dropNumByDelay.fetch_add(1) + 1;
      ENC_TRACE(kTraceWarning,
                "_bDataChannel [%d] encoder create time [%lld] now [%lld]  the gap is [%lld] is "
                "smaller than 300, drop this frame, dropNumByDelay:[%d]!",
                1, static_cast<long long>(_encoderCreateTimeMs), static_cast<long long>(llNow),
                static_cast<long long>(llGap), iCount);
      bStartupDrop = true;
    }
  }
  const bool bAfterKey = _dropNextFrame.exchange(0) != 0;
  if (bStartupDrop || bAfterKey) {
    ENC_TRACE(kTraceDebug, "Dropping frame %llu after a key fame",
              static_cast<unsigned long long>(frame._timeStamp));
    DropFrame(frame);
    return 0;
  }

  // The filter works on pixels; a pixel-buffer frame's buffer holds a reference instead.
  if (!frame.IsPixelBufferFrame() && frame._surfaceType == channel::VideoFrame::kSurfaceNone) {
    CriticalSectionScoped lock(_callbackCritsect);
    if (_effectFilter != nullptr)
      (void)_effectFilter->Transform(static_cast<int>(frame._length), frame._buffer,
                                     static_cast<uint32_t>(frame._timeStamp), frame._width,
                                     frame._height);
  }

  if (numCSRCs >= 1 && CSRCs != nullptr) {
    int iCount = numCSRCs;
    if (iCount > kMaxCsrcs) {
      ENC_TRACE(kTraceWarning, "%d CSRCs given, %d kept", numCSRCs, kMaxCsrcs);
      iCount = kMaxCsrcs;
    }
    uint32_t auiCsrcs[kMaxCsrcs] = {};
    const uint32_t uiSsrc = _rtpRtcp->SSRC();
    for (int i = 0; i < iCount; ++i)
      auiCsrcs[i] = CSRCs[i] == 1 ? uiSsrc : CSRCs[i];
    (void)_rtpRtcp->SetCSRCs(auiCsrcs, static_cast<uint8_t>(iCount));
  }

  if (ThinnedTrace()) ENC_TRACE(kTraceInfo, "come in vie_encoder->DeliverFrame g_sceneMode:%d:", 0);

  frame._timeStamp = static_cast<uint64_t>(frame._renderTimeMs * kRtpTicksPerMs);

  channel::VideoFrame *out = &frame;
  if (!frame.IsPixelBufferFrame()) {
    const int iRet = _vpm->PreprocessFrame(&frame, &out, _resizeMode.load());
    if (iRet == 1) {
      if (ThinnedTrace()) ENC_TRACE(kTraceDebug, "Capture deliver frame to encoder, drop frame!");
      DropFrame(frame);
      return 0;
    }
    if (iRet != 0) {
      ENC_TRACE(kTraceError, "Error preprocessing frame %u, ret  [%d]",
                static_cast<uint32_t>(frame._timeStamp), iRet);
      DropFrame(frame);
      return 0;
    }
    if (out == nullptr) {
      DropFrame(frame);
      return 0;
    }
  }

  // The hooks are called with no lock held (they lead to the application's callbacks, which may
  // call back into the engine); their removal waits for the calls begun here.
  DataHook *pInputHook = nullptr;
  DataHook *pInPreRecord = nullptr;
  {
    CriticalSectionScoped lock(_callbackCritsect);
    pInputHook = _encInputHook;
    pInPreRecord = _encInPreRecord;
    if (pInputHook != nullptr) _hookCalls.Begin(pInputHook);
    if (pInPreRecord != nullptr) _hookCalls.Begin(pInPreRecord);
  }
  if (pInputHook != nullptr) {
    InFlightCall call(_hookCalls, pInputHook);
    HookParams stParams = PictureHookParams(*out);
    pInputHook->OutputHookData(&stParams);
    // What the hook changed is taken back only where it still describes a picture inside the
    // buffer; a pixel-buffer frame's length and size cover its reference and stay as they are.
    if (!out->IsPixelBufferFrame() && out->_surfaceType == channel::VideoFrame::kSurfaceNone) {
      if (stParams.length <= out->_size) out->_length = stParams.length;
      if (I420Bytes(stParams.width, stParams.height) <= out->_length) {
        out->_width = out->_targetWidth = stParams.width;
        out->_height = out->_targetHeight = stParams.height;
      } else {
        ENC_TRACE(kTraceError, "input hook size %ux%u refused: %u bytes in the picture",
                  stParams.width, stParams.height, out->_length);
      }
    }
  }
  if (pInPreRecord != nullptr) {
    InFlightCall call(_hookCalls, pInPreRecord);
    HookParams stParams = PictureHookParams(*out);
    pInPreRecord->OutputHookData(&stParams);
  }

  const channel::VideoContentMetrics *pMetrics = _vpm->ContentMetrics();
  out->_rotation = frame._rotation;
  out->_fastMotionState = frame._fastMotionState;

  // Without a child module the RTP module answers -1: nothing is waiting in a socket then.
  const int32_t iUnsent = _rtpRtcp->GetSocketUnsentDataLen();
  (void)_vcm->SetSocketUnsentDataLen(iUnsent > 0 ? static_cast<uint32_t>(iUnsent) : 0u);

  if (imotion != nullptr && _motionDetect.load() != 0 &&
      out->_surfaceType == channel::VideoFrame::kSurfaceNone && *imotion == -1) {
    const int iLevel = MotionAnalyze(out);
    if (iLevel != 0) ENC_TRACE(kTraceInfo, "motionlevel %d", iLevel);
    *imotion = iLevel;
  }

  VideoFrame stCoding;
  ToCodingFrame(*out, &stCoding);
  const int iRet = _vcm->AddVideoFrame(stCoding, pMetrics, nullptr);
  if (iRet == 0) _codedSize.store(static_cast<uint64_t>(out->_width) << 32 | out->_height);
  if (iRet != 0) {
    if (imotion != nullptr)
      ENC_TRACE(kTraceError, "Error encoding frame %u, *imotion:%d",
                static_cast<uint32_t>(out->_timeStamp), *imotion);
    else
      ENC_TRACE(kTraceError, "imotion is nullptr");
  }
  return 0;
}

int ViEEncoder::MotionAnalyze(channel::VideoFrame *frame) {
  if (frame == nullptr) return 0;
  double m0 = 0.0;
  double m1 = 0.0;
  bool bAnalysed = false;
  const uint32_t w = frame->_width;
  const uint32_t h = frame->_height;
  // The planes are read as I420 from the buffer: only a whole picture of its size qualifies.
  const bool bWholePicture = !frame->IsPixelBufferFrame() && frame->_buffer != nullptr && w != 0 &&
                             h != 0 && I420Bytes(w, h) <= frame->_length;
  {
    CriticalSectionScoped lock(_motionCritsect);
    if (_motionhandle != nullptr && bWholePicture) {
      if (w != _preaWidth || h != _preaHeight) {
        const uint32_t uiOldW = _preaWidth;
        const uint32_t uiOldH = _preaHeight;
        RecreateMotionHandleLocked(w, h);
        ENC_TRACE(kTraceInfo, "prea_width %d, prea_height %d Width %d,Height %d ", uiOldW, uiOldH,
                  w, h);
      }
      if (_motionhandle != nullptr) {
        tagIQV264E_INARGS stIn{};
        stIn.pucY = frame->_buffer;
        stIn.pucU = frame->_buffer + static_cast<size_t>(w) * h;
        stIn.pucV = frame->_buffer + static_cast<size_t>(w) * h * 5 / 4;
        bAnalysed = IQV264_PreAnalyse(_motionhandle, &stIn, &m0, &m1) == 0;
      }
    }
  }
  if (!bAnalysed && _vcm != nullptr) (void)_vcm->GetVideoMotion(&m0, &m1);
  if (m0 < 0.35) {
    if (m1 < 0.1) return 0;
    if (m1 < 0.5) return 1;
    if (m1 < 1.5) return 2;
    if (m1 < 4.0) return 3;
    return 4;
  }
  if (m0 < 0.75) {
    if (m1 > 4.0) return 4;
    if (m1 > 1.5) return 3;
    return 2;
  }
  return 4;
}

int ViEEncoder::SendData(FrameType frameType, uint8_t payloadType, uint32_t timeStamp, uint32_t,
                         const uint8_t *payload, uint16_t extra16, uint8_t extraA, uint8_t extraB,
                         uint32_t payloadLength, const RTPFragmentationHeader *, int extra32,
                         const void *, int *, uint32_t hookSize, uint32_t, uint32_t) {
  if (_paused.load() != 0) {
    ENC_TRACE(kTraceWarning, "Paused, don't send this packet");
    return 0;
  }
  if (frameType == kVideoFrameKey) {
    CriticalSectionScoped lock(_dataCritsect);
    if (_dropDeltaAfterKeyCount != 0) {
      ENC_TRACE(kTraceDebug, "Sending key frame, drop next frame");
      _dropNextFrame.store(1);
    }
  }
  uint32_t uiLength = payloadLength;
  DataHook *pOutputHook = nullptr;
  {
    CriticalSectionScoped lock(_encOutputCritsect);
    if (payload != nullptr) pOutputHook = _encOutputHook;
    if (pOutputHook != nullptr) _hookCalls.Begin(pOutputHook);
  }
  if (pOutputHook != nullptr) {
    // Called with no lock held, as the input hooks are.
    InFlightCall call(_hookCalls, pOutputHook);
    // The codec last accepted, from the encoder's own copy: asking the coding module here
    // would take its send lock on the encoder's output thread, which the coding module may
    // hold while it waits for that very thread (an encoder being replaced or deleted).
    VideoCodec current;
    {
      CriticalSectionScoped dataLock(_dataCritsect);
      current = _sendCodec;
    }
    HookParams stParams;
    stParams.rawType = kHookPayloadRawType;
    stParams.codecType = current.codecType;
    stParams.width = current.width;
    stParams.height = current.height;
    // The encoder's output buffer is its own and writable; the hook may edit it in place.
    stParams.buffer = const_cast<uint8_t *>(payload);
    stParams.size = hookSize >= payloadLength ? hookSize : payloadLength;
    stParams.length = payloadLength;
    if (ThinnedTrace())
      ENC_TRACE(kTraceDebug, "rawType:%d, pBuf:%p, uiDataLen:%d", kHookPayloadRawType,
                static_cast<const void *>(payload), payloadLength);
    pOutputHook->OutputHookData(&stParams);
    if (stParams.length <= stParams.size)
      uiLength = stParams.length;
    else
      ENC_TRACE(kTraceError, "output hook length %u refused: room %u", stParams.length,
                stParams.size);
  }
  return _rtpRtcp->SendOutgoingData(frameType, static_cast<int8_t>(payloadType), timeStamp, payload,
                                    uiLength, static_cast<uint32_t>(extra32), extra16, extraA,
                                    extraB);
}

int ViEEncoder::TranmistRawImage(const RawImage &) {
  _rtpRtcp->TranmistRawImage();
  return 0;
}

int ViEEncoder::RecordNeedIDR() {
  return _rtpRtcp->IsRecordNeedIDR();
}

void ViEEncoder::Pause() {
  ENC_TRACE(kTraceInfo, "Pause");
  _paused.store(1);
}

void ViEEncoder::Restart() {
  ENC_TRACE(kTraceInfo, "Restart");
  _paused.store(0);
}

int ViEEncoder::DropDeltaAfterKey(int enable) {
  ENC_TRACE(kTraceInfo, "(%d)", enable);
  CriticalSectionScoped lock(_dataCritsect);
  if (enable != 0) {
    ++_dropDeltaAfterKeyCount;
    return 0;
  }
  if (_dropDeltaAfterKeyCount <= 0) {
    _dropDeltaAfterKeyCount = 0;
    ENC_TRACE(kTraceInfo, "Called too many times");
    return -1;
  }
  --_dropDeltaAfterKeyCount;
  return 0;
}

void ViEEncoder::DelayChanged(int, int frameDelay) {
  ENC_TRACE(kTraceDebug, "%u", static_cast<unsigned>(frameDelay));
  if (_rtpRtcp != nullptr) (void)_rtpRtcp->SetCameraDelay(frameDelay);
}

int ViEEncoder::GetPreferedFrameSettings(int &width, int &height, int &frameRate) {
  ENC_TRACE(kTraceInfo, "GetPreferedFrameSettings");
  VideoCodec current;
  std::memset(&current, 0, sizeof(current));
  if (_vcm == nullptr || _vcm->SendCodec(&current) != 0) {
    ENC_TRACE(kTraceError, "Could not get VCM send codec");
    return -1;
  }
  width = current.width;
  height = current.height;
  frameRate = current.maxFramerate;
  return 0;
}

void ViEEncoder::GetEncRealSetFrameRate(int &frameRate) {
  GetRealSetFrameRate(frameRate);
}

void ViEEncoder::GetRealSetFrameRate(int &frameRate) {
  frameRate = _qmCallback != nullptr ? _qmCallback->RealSetFrameRate() : 0;
}

}  // namespace vxe_engine
