#include "engine/channel/core/vie_capturer.h"

#include <libyuv/convert.h>
#include <libyuv/video_common.h>

#include <cstring>
#include <new>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_packet_util.h"
#include "engine/channel/processing/video_conversion.h"
#include "engine/channel/processing/video_processing.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

using Frame = channel::VideoFrame;

namespace {

// Frequent lines on the frame path go out once every 512 events.
constexpr uint32_t kTraceMask = 511;
// The largest picture side product a push may describe: 4 bytes a pixel must stay inside the
// frame buffer limit, so no size computed from it overflows 32 bits.
constexpr uint64_t kMaxPixels = Frame::kMaxBufferSize / 4;

bool Every512(std::atomic<uint32_t> &uiCounter) {
  return (uiCounter.fetch_add(1) & kTraceMask) == 0;
}

std::atomic<uint32_t> g_uiNotStartedTraces{0};
std::atomic<uint32_t> g_uiDeliverTraces{0};

// Source formats whose conversion honours a rotation (a quarter turn gives an h x w picture).
bool ConversionRotates(VideoType eType) {
  return eType == kVideoTypeI420 || eType == kVideoTypeYV12 || eType == kVideoTypeNV12 ||
         eType == kVideoTypeNV21 || eType == kVideoTypeNV12Own || eType == kVideoTypeARGB;
}

// Bytes of an I420 picture whose chroma planes have the rounded-up half sizes: the room the 32-bit
// conversion works in before it packs them to the engine's rounded-down layout.
uint64_t RoundedUpI420Bytes(uint32_t uiWidth, uint32_t uiHeight) {
  return static_cast<uint64_t>(uiWidth) * uiHeight +
         2 * static_cast<uint64_t>((uiWidth + 1) / 2) * ((uiHeight + 1) / 2);
}

// 32-bit pixels (bytes B, G, R, A in memory: the platform's 32BGRA screen layout) to I420 with
// a rotation, in the engine's packed layout (chroma planes of (w/2) x (h/2)); pucDst holds
// uiCapacity bytes, at least RoundedUpI420Bytes. The I420 length, or -1.
int ConvertArgbToI420(const uint8_t *pucSrc, uint32_t uiWidth, uint32_t uiHeight, uint8_t *pucDst,
                      uint32_t uiCapacity, int iRotation) {
  if (RoundedUpI420Bytes(uiWidth, uiHeight) > uiCapacity) return -1;
  libyuv::RotationMode eMode = libyuv::kRotate0;
  if (iRotation == kRotateClockwise) {
    eMode = libyuv::kRotate90;
  } else if (iRotation == kRotate180) {
    eMode = libyuv::kRotate180;
  } else if (iRotation == kRotateAntiClockwise) {
    eMode = libyuv::kRotate270;
  }
  const bool bQuarter = eMode == libyuv::kRotate90 || eMode == libyuv::kRotate270;
  const uint32_t uiOutW = bQuarter ? uiHeight : uiWidth;
  const uint32_t uiOutH = bQuarter ? uiWidth : uiHeight;
  const uint32_t uiLuma = uiOutW * uiOutH;
  // The converter's chroma: one sample per started 2x2 block.
  const uint32_t uiFullW = (uiOutW + 1) / 2, uiFullH = (uiOutH + 1) / 2;
  uint8_t *pucU = pucDst + uiLuma;
  uint8_t *pucV = pucU + uiFullW * uiFullH;
  const int iRc = libyuv::ConvertToI420(
      pucSrc, static_cast<size_t>(uiWidth) * uiHeight * 4, pucDst, static_cast<int>(uiOutW), pucU,
      static_cast<int>(uiFullW), pucV, static_cast<int>(uiFullW), 0, 0, static_cast<int>(uiWidth),
      static_cast<int>(uiHeight), static_cast<int>(uiWidth), static_cast<int>(uiHeight), eMode,
      libyuv::FOURCC_ARGB);
  if (iRc != 0) return -1;
  // An odd side: keep the samples of whole blocks, row by row towards the start (each row moves
  // down, never onto a row not yet moved), U first, then V behind it.
  const uint32_t uiHalfW = uiOutW / 2, uiHalfH = uiOutH / 2;
  if (uiHalfW != uiFullW || uiHalfH != uiFullH) {
    for (uint32_t uiPlane = 0; uiPlane < 2; ++uiPlane) {
      const uint32_t uiFrom = uiLuma + uiPlane * uiFullW * uiFullH;
      const uint32_t uiTo = uiLuma + uiPlane * uiHalfW * uiHalfH;
      for (uint32_t y = 0; y < uiHalfH; ++y) {
        const uint32_t uiDst = uiTo + y * uiHalfW;
        if (uiHalfW != 0 && memmove_s(pucDst + uiDst, uiCapacity - uiDst,
                                      pucDst + uiFrom + y * uiFullW, uiHalfW) != 0) {
          return -1;
        }
      }
    }
  }
  return static_cast<int>(CalcBufferSize(kVideoTypeI420, uiOutW, uiOutH));
}

int64_t NowUs() {
  return ViEWallClockUs();
}

}  // namespace

// Construction and factories.

ViECapturer::ViECapturer(int iCaptureId, int iEngineId, ProcessThread &stThread, Loop eLoop,
                         VieVideoCaptureExternal *pSource)
    : ViEFrameProviderBase(iCaptureId, iEngineId),
      _processThread(stThread),
      _pullSource(pSource),
      _loop(eLoop),
      _deliverCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _captureCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _encodeCallbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _observerCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _encoderCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _captureEvent(EventWrapper::Create()),
      _codedFrameEvent(EventWrapper::Create()),
      _incomingFrame(new (std::nothrow) channel::VideoFrame()),
      _codedFrame(new (std::nothrow) channel::VideoFrame()),
      _deliverFrame(new (std::nothrow) channel::VideoFrame()) {
  _captureThread = ThreadWrapper::CreateThread(
      ViECaptureThreadFunction, this, eLoop == Loop::kPull ? kHighPriority : kRealtimePriority,
      "ViECaptureThread");
  if (eLoop == Loop::kPull) _isExternal.store(true);
  memset(&_codecSettings, 0, sizeof(_codecSettings));
}

bool ViECapturer::Valid() const {
  return _deliverCritSect != nullptr && _captureCritSect != nullptr &&
         _encodeCallbackCritSect != nullptr && _observerCritSect != nullptr &&
         _encoderCritSect != nullptr && _captureEvent != nullptr && _codedFrameEvent != nullptr &&
         _incomingFrame != nullptr && _codedFrame != nullptr && _deliverFrame != nullptr &&
         _captureThread != nullptr && _providerCritSect != nullptr && _deliveryCritSect != nullptr;
}

ViECapturer *ViECapturer::CreateViECapture(int iCaptureId, int iEngineId,
                                           VideoCaptureModule &stModule, ProcessThread &stThread) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(iEngineId, iCaptureId),
            "CreateViECapture captureId %d engineId %d", iCaptureId, iEngineId);
  ViECapturer *pCapturer =
      new (std::nothrow) ViECapturer(iCaptureId, iEngineId, stThread, Loop::kPush, nullptr);
  if (pCapturer == nullptr) return nullptr;
  if (!pCapturer->Valid() || pCapturer->Init(stModule) != 0) {
    delete pCapturer;
    return nullptr;
  }
  return pCapturer;
}

ViECapturer *ViECapturer::CreateViECapture(int iCaptureId, int iEngineId,
                                           const char *pszDeviceUniqueId, uint32_t uiIdLength,
                                           ProcessThread &stThread, int *piResult,
                                           int iCameraMode) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(iEngineId, iCaptureId),
            "CreateViECapture captureId %d engineId %d", iCaptureId, iEngineId);
  ViECapturer *pCapturer =
      new (std::nothrow) ViECapturer(iCaptureId, iEngineId, stThread, Loop::kPush, nullptr);
  if (pCapturer == nullptr) return nullptr;
  const int iResult =
      pCapturer->Valid() ? pCapturer->Init(pszDeviceUniqueId, uiIdLength, iCameraMode) : -1;
  if (piResult != nullptr) *piResult = iResult;
  if (iResult != 0) {
    delete pCapturer;
    return nullptr;
  }
  return pCapturer;
}

ViECapturer *ViECapturer::CreateViECapture(int iCaptureId, int iEngineId,
                                           VieVideoCaptureExternal *pSource,
                                           ProcessThread &stThread) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(iEngineId, iCaptureId),
            "CreateViECapture captureId %d engineId %d", iCaptureId, iEngineId);
  ViECapturer *pCapturer =
      new (std::nothrow) ViECapturer(iCaptureId, iEngineId, stThread, Loop::kPull, pSource);
  if (pCapturer != nullptr && !pCapturer->Valid()) {
    delete pCapturer;
    return nullptr;
  }
  return pCapturer;
}

ViECapturer *ViECapturer::CreateViECapture(int iCaptureId, int iEngineId, ProcessThread &stThread) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(iEngineId, iCaptureId),
            "CreateViECapture captureId %d engineId %d", iCaptureId, iEngineId);
  ViECapturer *pCapturer =
      new (std::nothrow) ViECapturer(iCaptureId, iEngineId, stThread, Loop::kPush, nullptr);
  if (pCapturer != nullptr && !pCapturer->Valid()) {
    delete pCapturer;
    return nullptr;
  }
  return pCapturer;
}

ViECapturer *ViECapturer::CreateViECapture(int iCaptureId, int iEngineId, ProcessThread &stThread,
                                           int) {
  return CreateViECapture(iCaptureId, iEngineId, stThread);
}

int ViECapturer::StartThread() {
  unsigned int uiThreadId = 0;
  if (!_captureThread->Start(uiThreadId)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Could not start _vieCaptureThread");
    return -1;
  }
  _threadStarted = true;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "thread started: %u", uiThreadId);
  return 0;
}

int ViECapturer::Init(VideoCaptureModule &stModule) {
  _captureModule = &stModule;
  stModule.RegisterCaptureDataCallback(*this);
  if (_processThread.RegisterModule(&stModule) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "RegisterModule failed!");
    return -1;
  }
  return StartThread();
}

int ViECapturer::Init(const char *pszDeviceUniqueId, uint32_t uiIdLength, int iCameraMode) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "cameraMode:%d", iCameraMode);
  if (StartThread() != 0) return -1;
  if (pszDeviceUniqueId == nullptr) {
    if (uiIdLength == 0) _isExternal.store(true);
    return 0;
  }
  // This engine makes no capture module from a device id.
  VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "_captureModule is NULL!");
  return -1;
}

ViECapturer::~ViECapturer() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Begin---- -->(captureId: %d, engineId: %d)",
            _id, _engineId);
  {
    CriticalSectionScoped stLock(_deliverCritSect);
    _stopThread.store(true);
    if (_captureThread != nullptr) _captureThread->SetNotAlive();
    if (_captureEvent != nullptr) _captureEvent->Set();
  }
  if (_captureModule != nullptr) {
    _processThread.DeRegisterModule(_captureModule);
    _captureModule->DeRegisterCaptureDataCallback();
    if (_frameType != 0) _captureModule->DeRegisterCaptureFrameCallback(_frameType);
  }
  bool bThreadEnded = true;
  if (_captureThread != nullptr && _threadStarted) bThreadEnded = _captureThread->Stop();
  if (bThreadEnded) {
    delete _captureThread;
    _captureThread = nullptr;
    delete _captureEvent;
    _captureEvent = nullptr;
    delete _codedFrameEvent;
    _codedFrameEvent = nullptr;
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Not able to stop capture thread for device %d, leaking", _id);
  }
  if (_captureModule != nullptr && _captureModule->ReleaseModule() < 0) {
    VideoCaptureModule::Destroy(_captureModule);
  }
  _captureModule = nullptr;
  channel::VideoProcessingModule::Destroy(_imageProcModule);
  _imageProcModule = nullptr;
  delete[] _pullBuffer;
  _pullBuffer = nullptr;
  // Frames release any reference they still hold (a borrowed surface is only forgotten).
  for (Frame *pFrame : {_incomingFrame, _codedFrame, _deliverFrame}) {
    if (pFrame != nullptr) DropFrameSurface(*pFrame);
  }
  delete _incomingFrame;
  delete _codedFrame;
  delete _deliverFrame;
  delete _deliverCritSect;
  delete _captureCritSect;
  delete _encodeCallbackCritSect;
  delete _observerCritSect;
  delete _encoderCritSect;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "End------ <--");
}

// Control.

int ViECapturer::Start() {
  if (Started()) return 0;
  if (_isExternal.load()) {
    if (_pullSource != nullptr) {
      CriticalSectionScoped stLock(_captureCritSect);
      _inputWidth = _requestedCapability.width;
      _inputHeight = _requestedCapability.height;
      _inputRawType = _requestedCapability.rawType;
    }
    _started.store(true);
    return 0;
  }
  if (_captureModule == nullptr) return -1;
  VideoCaptureCapability stCapability;
  stCapability.width = _requestedCapability.width;
  stCapability.height = _requestedCapability.height;
  stCapability.maxFPS = _requestedCapability.maxFPS;
  stCapability.rawType = _requestedCapability.rawType;
  stCapability.codecType = _frameType != 0 ? _frameType : kCaptureCodecRaw;
  stCapability.surfType = 5;
  stCapability.fastMotionState = 1;
  const int iResult = _captureModule->StartCapture(stCapability);
  if (iResult == 0) _started.store(true);
  return iResult;
}

int ViECapturer::Stop() {
  {
    CriticalSectionScoped stLock(_deliverCritSect);
    _lastDeliveredWidth = 0;
    _lastDeliveredHeight = 0;
  }
  if (_isExternal.load()) {
    _started.store(false);
    return 0;
  }
  if (_captureModule == nullptr) return -1;
  const int iResult =
      _frameType != 0 ? _captureModule->StopFrameCapture() : _captureModule->StopCapture();
  if (iResult == 0) _started.store(false);
  return iResult;
}

bool ViECapturer::Started() {
  if (_isExternal.load()) return _started.load();
  return _captureModule != nullptr && _captureModule->CaptureStarted();
}

bool ViECapturer::CaptureCapabilityFixed() const {
  return _requestedCapability.width != 0 && _requestedCapability.height != 0 &&
         _requestedCapability.maxFPS != 0;
}

// Pushed pictures.

int ViECapturer::ViECaptureIncomingFrame(const uint8_t *pucData, CaptureCapability stCapability) {
  CriticalSectionScoped stLock(_captureCritSect);
  if (!_started.load()) {
    if (Every512(g_uiNotStartedTraces)) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Capture has not stared !");
    }
    return 1;
  }
  if (pucData == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "pushed picture without data");
    return -1;
  }
  if (stCapability.rawType == kVideoPixelBuffer) {
    // The data is the caller's 8-byte pixel-buffer reference.
    if (stCapability.dataLength < Frame::kReferenceBytes) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "uiDataLen:%u is less than :%u",
                stCapability.dataLength, Frame::kReferenceBytes);
      return -1;
    }
    CVPixelBufferRef pBuffer = nullptr;
    memcpy(&pBuffer, pucData, sizeof(pBuffer));
    // A picture still waiting here is replaced: its reference goes now.
    DropFrameSurface(*_incomingFrame);
    if (_incomingFrame->SetPixelBuffer(pBuffer) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Failed to allocate frame buffer.");
      return -1;
    }
    CVBufferRelease(pBuffer);  // the frame's own retain stands for the caller's reference now
    StampNow(*_incomingFrame);
    _incomingFrame->_isMetaData = 0;
    _incomingFrame->_width = stCapability.width;
    _incomingFrame->_height = stCapability.height;
    _captureEvent->Set();
    return 0;
  }
  if (stCapability.width == 0 || stCapability.height == 0 ||
      static_cast<uint64_t>(stCapability.width) * stCapability.height > kMaxPixels) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "picture size %ux%u refused",
              stCapability.width, stCapability.height);
    return -1;
  }
  const VideoType eType = RawVideoTypeToVplibVideoType(stCapability.rawType);
  _frameLength = CalcBufferSize(eType, stCapability.width, stCapability.height);
  if (stCapability.dataLength < _frameLength) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "uiDataLen:%u is less than :%u",
              stCapability.dataLength, _frameLength);
    return -1;
  }
  if (ViECaptureConvertFrame(pucData, stCapability) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "ViECaptureConvertFrame failed!");
    return -1;
  }
  _captureEvent->Set();
  return 0;
}

int ViECapturer::ToSourceRotation(int *piDegrees) const {
  switch (_rotationCode.load()) {
    case kRotationCode0:
      *piDegrees = kRotateNone;
      return 0;
    case kRotationCode90:
      *piDegrees = kRotateAntiClockwise;
      return 0;
    case kRotationCode180:
      *piDegrees = kRotate180;
      return 0;
    case kRotationCode270:
      *piDegrees = kRotateClockwise;
      return 0;
    default:
      return -1;
  }
}

int ViECapturer::ViECaptureConvertFrame(const uint8_t *pucData,
                                        const CaptureCapability &stCapability) {
  const uint32_t uiWidth = stCapability.width;
  const uint32_t uiHeight = stCapability.height;
  if (uiWidth == 0 || uiHeight == 0 || static_cast<uint64_t>(uiWidth) * uiHeight > kMaxPixels) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Wrong incoming frame length.");
    return -1;
  }
  const VideoType eType = RawVideoTypeToVplibVideoType(stCapability.rawType);
  const uint32_t uiSourceSize = CalcBufferSize(eType, uiWidth, uiHeight);
  if (_frameLength != 0 && uiSourceSize > _frameLength) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Wrong incoming frame length.");
    return -1;
  }
  Frame &stFrame = *_incomingFrame;
  // Converted pixels replace whatever waits here; a reference or surface it held goes first, so
  // the converted picture is never taken for a pixel-buffer picture.
  DropFrameSurface(stFrame);
  stFrame.SetRawType(kVideoI420);
  uint32_t uiI420Size = CalcBufferSize(kVideoTypeI420, uiWidth, uiHeight);
  // The 32-bit conversion needs room for its rounded-up chroma (bounded by kMaxPixels).
  if (eType == kVideoTypeARGB && uiI420Size != 0)
    uiI420Size = static_cast<uint32_t>(RoundedUpI420Bytes(uiWidth, uiHeight));
  if (uiI420Size == 0 || stFrame.VerifyAndAllocate(uiI420Size) != 0 || stFrame._buffer == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Failed to allocate frame buffer.");
    return -1;
  }
  int iRotation = 0;
  if (ToSourceRotation(&iRotation) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "convertedRotation=%u.is invalid!",
              _rotationCode.load());
    return -1;
  }
  const bool bRotates = ConversionRotates(eType);
  if (iRotation != 0 && !bRotates && !_rotateWarned.exchange(true)) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "rawvideotype:%d not support rotate:%d",
              static_cast<int>(eType), iRotation);
  }
  const int iLength =
      eType == kVideoTypeARGB
          ? ConvertArgbToI420(pucData, uiWidth, uiHeight, stFrame._buffer, stFrame._size, iRotation)
          : ConvertToI420(eType, pucData, uiWidth, uiHeight, stFrame._buffer, 0, iRotation);
  if (iLength <= 0) {
    // The buffer may hold part of this picture now: nothing in it is delivered.
    stFrame._length = 0;
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Failed to convert capture frame from type %d to I420", static_cast<int>(eType));
    return -1;
  }
  if (static_cast<uint32_t>(iLength) <= stFrame._size)
    stFrame._length = static_cast<uint32_t>(iLength);
  StampNow(stFrame);
  stFrame._isMetaData = 0;
  const bool bQuarter = iRotation == kRotateClockwise || iRotation == kRotateAntiClockwise;
  stFrame._width = (bQuarter && bRotates) ? uiHeight : uiWidth;
  stFrame._height = (bQuarter && bRotates) ? uiWidth : uiHeight;
  return 0;
}

// Pictures handed over back to back (as the first ones after a stall are) can be taken within one
// millisecond. Two pictures with one time stamp would be taken for one by the receiver, so a
// stamp that does not move on from the last one is put 1 ms after it. A clock set back by more
// than the catch-up window is taken as it stands.
void ViECapturer::StampNow(Frame &stFrame) {
  const int64_t llNowUs = NowUs();
  int64_t llMs = llNowUs / 1000;
  if (llMs <= _lastStampMs && _lastStampMs - llMs < kStampCatchUpMs) llMs = _lastStampMs + 1;
  _lastStampMs = llMs;
  stFrame._renderTimeMs = llMs;
  stFrame._timeStamp = static_cast<uint64_t>(llMs) * 90;
  stFrame._captureTimeUs = llNowUs;
}

// The capture thread.

int ViECapturer::ViECaptureThreadFunction(void *pObject) {
  return static_cast<ViECapturer *>(pObject)->ViECaptureProcess() ? 1 : 0;
}

bool ViECapturer::ViECaptureProcess() {
  if (_stopThread.load()) return false;
  if (_loop == Loop::kPull && _started.load()) {
    if (ViECaptureGetFrame() != 0) {
      TickTime::SleepMS(1);
      return true;
    }
  }
  PushLoopPass();
  return !_stopThread.load();
}

void ViECapturer::PushLoopPass() {
  const int iWait = _captureEvent->Wait(kCaptureWaitMs);
  if (_stopThread.load()) return;
  if (iWait == kEventTimeout) {
    if (++_noDataCount >= kNoDataReportCount) {
      VXE_TRACE(kTraceKindStats, kTraceInfo, TraceId(), "CAP_ERROR:No capture data in 5s");
      _noDataReports.fetch_add(1);
      _noDataCount = 0;
    }
    return;
  }
  if (iWait != kEventSignaled) return;
  bool bDeliver = false;
  {
    CriticalSectionScoped stLock(_captureCritSect);
    if (_incomingFrame->_length != 0 || _incomingFrame->_surface != nullptr) {
      DropFrameSurface(*_deliverFrame);
      _deliverFrame->SwapFrame(*_incomingFrame);
      _incomingFrame->_length = 0;
      DropFrameSurface(*_incomingFrame);
      bDeliver = true;
    }
  }
  if (bDeliver) {
    DeliverI420Frame(*_deliverFrame);
    FinishDelivery(*_deliverFrame);
  }
  bool bCoded = false;
  {
    CriticalSectionScoped stLock(_captureCritSect);
    if (_codedFrame->_length != 0) {
      DropFrameSurface(*_deliverFrame);
      _deliverFrame->SwapFrame(*_codedFrame);
      _codedFrame->_length = 0;
      _codedFrameEvent->Set();
      bCoded = true;
    }
  }
  if (bCoded) {
    DeliverCodedFrame(*_deliverFrame);
    FinishDelivery(*_deliverFrame);
  }
  _noDataCount = 0;
}

void ViECapturer::FinishDelivery(Frame &stFrame) {
  // A consumer that kept the reference took it out of the frame; what is left is still ours.
  DropFrameSurface(stFrame);
  stFrame._length = 0;
}

int ViECapturer::ViECaptureGetFrame() {
  if (_pullSource == nullptr) return 0;
  uint32_t uiSize = 0;
  uint32_t uiInputWidth = 0;
  uint32_t uiInputHeight = 0;
  uint32_t uiInputRawType = 0;
  {
    CriticalSectionScoped stLock(_captureCritSect);
    uiSize = _frameLength;
    uiInputWidth = _inputWidth;
    uiInputHeight = _inputHeight;
    uiInputRawType = _inputRawType;
  }
  if (_pullBuffer == nullptr || uiSize == 0) {
    // Nothing to read into before capture parameters set a size.
    return -1;
  }
  VideoCaptureCapability stCapability;
  if (_pullSource->GetFrame(_pullBuffer, uiSize, stCapability) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "there is no frame from app !");
    return -1;
  }
  if (stCapability.rawType != uiInputRawType) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Config rawType(%u) != callback rawType(%u)!", uiInputRawType, stCapability.rawType);
    return -1;
  }
  if (stCapability.width > uiInputWidth) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Config _inputWidth(%u) < callback width(%u)!", uiInputWidth, stCapability.width);
    return -1;
  }
  if (stCapability.height > uiInputHeight) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Config _inputHeight(%u) != callback height(%u)!", uiInputHeight,
              stCapability.height);
    return -1;
  }
  CaptureCapability stCap;
  stCap.width = stCapability.width;
  stCap.height = stCapability.height;
  stCap.rawType = stCapability.rawType;
  CriticalSectionScoped stLock(_captureCritSect);
  if (ViECaptureConvertFrame(_pullBuffer, stCap) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "ViECaptureConvertFrame failed");
    return -1;
  }
  _captureEvent->Set();
  return 0;
}

void ViECapturer::ShowHook(DataHook *pHook, Frame &stFrame, bool bReadBack) {
  HookParams stParams;
  stParams.rawType = 0;
  stParams.codecType = kCaptureCodecRaw;
  stParams.width = stFrame._width;
  stParams.height = stFrame._height;
  stParams.buffer = stFrame._buffer;
  stParams.size = stFrame._size;
  stParams.length = stFrame._length;
  pHook->OutputHookData(&stParams);
  if (!bReadBack || stFrame._surfaceType != Frame::kSurfaceNone) return;
  if (stParams.length > stFrame._size) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "capture hook returned length %u beyond %u bytes", stParams.length, stFrame._size);
    return;
  }
  stFrame._length = stParams.length;
  // A new picture size must fit the bytes the hook left; otherwise the old size stays.
  const uint64_t ullNeed = static_cast<uint64_t>(stParams.width) * stParams.height * 3 / 2;
  if (stParams.width == 0 || stParams.height == 0 || ullNeed > stFrame._length) {
    if (stParams.width != stFrame._width || stParams.height != stFrame._height) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
                "capture hook size %ux%u does not fit %u bytes", stParams.width, stParams.height,
                stFrame._length);
    }
    return;
  }
  stFrame._width = stParams.width;
  stFrame._height = stParams.height;
}

void ViECapturer::DeliverI420Frame(Frame &stFrame) {
  if (stFrame._surfaceType != Frame::kSurfaceNone) {
    CriticalSectionScoped stLock(_deliverCritSect);
    DeliverFrame(stFrame, 0, nullptr);
    _lastDeliveredWidth = stFrame._width;
    _lastDeliveredHeight = stFrame._height;
    return;
  }
  // A pixel-buffer picture holds a reference, not I420 pixels: hooks and the effect filter, which
  // work on pixels, do not see it.
  const bool bPixels = !stFrame.IsPixelBufferFrame();
  if (bPixels) {
    (void)_capDataHook.Call([&](DataHook &rHook) { ShowHook(&rHook, stFrame, true); });
    (void)_capPreRecordHook.Call([&](DataHook &rHook) { ShowHook(&rHook, stFrame, false); });
  }
  bool bSizeChanged = false;
  {
    CriticalSectionScoped stLock(_deliverCritSect);
    if (bPixels && _effectFilter != nullptr) {
      _effectFilter->Transform(static_cast<int>(stFrame._length), stFrame._buffer,
                               static_cast<unsigned>(stFrame._timeStamp & 0xFFFFFFFFu),
                               stFrame._width, stFrame._height);
    }
    if (Every512(g_uiDeliverTraces)) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
                "vie_capturer->DeliverFrame() _isMetaData %u", stFrame._isMetaData);
    }
    const uint32_t uiWidth = stFrame._width;
    const uint32_t uiHeight = stFrame._height;
    DeliverFrame(stFrame, 0, nullptr);
    bSizeChanged = uiWidth != _lastDeliveredWidth || uiHeight != _lastDeliveredHeight;
    _lastDeliveredWidth = uiWidth;
    _lastDeliveredHeight = uiHeight;
  }
  // The notice leads to the application's callback: it is made with no section held.
  if (bSizeChanged && _capFirFrame.Registered()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "_capFirFrame->NotifyCapFirFrame();");
    (void)_capFirFrame.Call([](CapFirFrame &rTarget) { rTarget.NotifyCapFirFrame(); });
  }
}

void ViECapturer::DeliverCodedFrame(Frame &stFrame) {
  EncodedImage stImage;
  stImage._width = stFrame._width;
  stImage._height = stFrame._height;
  stImage._timeStamp = static_cast<uint32_t>(stFrame._renderTimeMs & 0xFFFFFFFF) * 90u;
  stImage._buffer = stFrame._buffer;
  stImage._length = stFrame._length;
  stImage._size = stFrame._size;
  stImage._frameType =
      VideoCodingModule::IsH264KeyFrame(stFrame._buffer, static_cast<int>(stFrame._length)) != 0
          ? kKeyFrame
          : kRefDeltaFrame;
  CriticalSectionScoped stLock(_encodeCallbackCritSect);
  if (_encodeCompleteCallback == nullptr) return;
  if (_firstCodedFrame) {
    _firstCodedFrame = false;
    RawImage stRaw;
    VideoFrameType eType = kKeyFrame;
    Encode(stRaw, nullptr, eType, 0);
  }
  _encodeCompleteCallback->Encoded(stImage, nullptr, nullptr);
}

// Pictures from a capture module.

void ViECapturer::OnIncomingCapturedFrame(int, Frame &stFrame, uint32_t uiCodecType) {
  if (uiCodecType == kCaptureCodecRaw) {
    CriticalSectionScoped stLock(_captureCritSect);
    DropFrameSurface(*_incomingFrame);
    _incomingFrame->SwapFrame(stFrame);
    _captureEvent->Set();
    return;
  }
  {
    CriticalSectionScoped stLock(_captureCritSect);
    if (_codedFrame->_length == 0) {
      _codedFrame->SwapFrame(stFrame);
      _captureEvent->Set();
      return;
    }
  }
  _codedFrameEvent->Reset();
  if (_codedFrameEvent->Wait(kCodedFrameWaitMs) == kEventTimeout) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "wait timeout");
  }
  CriticalSectionScoped stLock(_captureCritSect);
  if (_codedFrame->_length == 0) {
    _codedFrame->SwapFrame(stFrame);
    _captureEvent->Set();
  }
}

int ViECapturer::capGetEncFrameRate(int &iRate) {
  return GetEncodeFrameRate(iRate);
}

void ViECapturer::IncomingFrameRemind(int &iRemind, VFrameInfo &stInfo) {
  const uint32_t uiCode = _rotationCode.load();
  if (_cvoEnabled.load() == 0 && (uiCode == kRotationCode0 || uiCode == kRotationCode180)) {
    const uint16_t usWidth = stInfo.usWidth;
    stInfo.usWidth = stInfo.usHeight;
    stInfo.usHeight = usWidth;
  }
  ViEFrameProviderBase::IncomingFrameRemind(iRemind, stInfo);
}

int ViECapturer::IncomingFrame(uint8_t *pucFrame, uint32_t uiLength, uint16_t usWidth,
                               uint16_t usHeight, uint32_t uiRawType, uint64_t ullCaptureTime) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
            "ExternalCapture::IncomingFrame width %u, height %u, captureTime %u", usWidth, usHeight,
            static_cast<unsigned>(ullCaptureTime));
  if (_externalCaptureModule == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "_externalCaptureModule is NULL");
    return -1;
  }
  VideoCaptureCapability stCapability;
  stCapability.width = usWidth;
  stCapability.height = usHeight;
  stCapability.rawType = uiRawType;
  stCapability.codecType = kCaptureCodecRaw;
  stCapability.surfType = 5;
  stCapability.fastMotionState = 1;
  return _externalCaptureModule->IncomingFrame(pucFrame, static_cast<int32_t>(uiLength),
                                               stCapability, 0,
                                               static_cast<int64_t>(ullCaptureTime), 0);
}

// Consumers.

int ViECapturer::DeregisterFrameCallback(const ViEFrameCallback *pCallback) {
  if (pCallback == nullptr) return -1;
  if (pCallback == _vieEncoder) return 0;
  return ViEFrameProviderBase::DeregisterFrameCallback(pCallback);
}

bool ViECapturer::IsFrameCallbackRegistered(const ViEFrameCallback *pCallback) {
  if (pCallback != nullptr && pCallback == _vieEncoder) return true;
  return ViEFrameProviderBase::IsFrameCallbackRegistered(pCallback);
}

int ViECapturer::FrameCallbackChanged() {
  if (_captureModule == nullptr || _capDevCfgStatus.load() == 0 || !Started() || EncoderActive() ||
      CaptureCapabilityFixed()) {
    return 0;
  }
  const VideoCaptureCapability stCurrent = _captureModule->CurrentDeviceCfgCap();
  int iWidth = 0;
  int iHeight = 0;
  int iFrameRate = 0;
  GetBestFormat(iWidth, iHeight, iFrameRate);
  if (iWidth == 0 || iHeight == 0 || iFrameRate == 0) return 0;
  if (static_cast<uint32_t>(iWidth) != stCurrent.width ||
      static_cast<uint32_t>(iHeight) != stCurrent.height ||
      static_cast<uint32_t>(iFrameRate) != stCurrent.maxFPS ||
      stCurrent.codecType != kCaptureCodecRaw) {
    Stop();
    Start();
  }
  return 0;
}

// Settings.

int ViECapturer::SetCaptureParam(CaptureCapability stCapability) {
  if (_captureModule == nullptr) return -1;
  const VideoType eType = RawVideoTypeToVplibVideoType(stCapability.rawType);
  if (static_cast<uint64_t>(stCapability.width) * stCapability.height > kMaxPixels) return -1;
  const uint32_t uiSize = CalcBufferSize(eType, stCapability.width, stCapability.height);
  if (uiSize == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "size:%u <= 0", uiSize);
    return -1;
  }
  {
    CriticalSectionScoped stLock(_captureCritSect);
    if (uiSize > _frameLength) {
      uint8_t *pucNew = new (std::nothrow) uint8_t[uiSize];
      if (pucNew == nullptr) return -1;
      delete[] _pullBuffer;
      _pullBuffer = pucNew;
      _frameLength = uiSize;
    }
  }
  if (Started() && (stCapability.width != _requestedCapability.width ||
                    stCapability.height != _requestedCapability.height)) {
    _requestedCapability = stCapability;
    VideoCaptureCapability stDynamic;
    if (EncoderActive()) {
      stDynamic.width = _codecSettings.width;
      stDynamic.height = _codecSettings.height;
      stDynamic.maxFPS = _codecSettings.maxFramerate;
      stDynamic.codecType = _codecSettings.codecType;
      stDynamic.rawType = kVideoI420;
    } else if (CaptureCapabilityFixed()) {
      stDynamic.width = _requestedCapability.width;
      stDynamic.height = _requestedCapability.height;
      stDynamic.maxFPS = _requestedCapability.maxFPS;
      stDynamic.rawType = _requestedCapability.rawType;
      stDynamic.surfType = _requestedCapability.uiWord0;
    } else {
      int iWidth = 0;
      int iHeight = 0;
      int iFrameRate = 0;
      GetBestFormat(iWidth, iHeight, iFrameRate);
      stDynamic.width = iWidth != 0 ? static_cast<uint32_t>(iWidth) : 352;
      stDynamic.height = iHeight != 0 ? static_cast<uint32_t>(iHeight) : 288;
      stDynamic.maxFPS = iFrameRate != 0 ? static_cast<uint32_t>(iFrameRate) : 30;
      stDynamic.rawType = kVideoI420;
      stDynamic.codecType = kCaptureCodecRaw;
    }
    stDynamic.eRotation = stCapability.uiWord1;
    return _captureModule->DynamicSetCaptureParams(stDynamic);
  }
  _requestedCapability = stCapability;
  _captureModule->SetCaptureParams(stCapability.width, stCapability.height, stCapability.maxFPS);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "no need to DynamicSetCaptureParams ");
  return 0;
}

namespace {

// Bytes of an I420 picture of uiWidth x uiHeight (odd sizes round their chroma up), or 0 when it
// would not fit a frame buffer.
uint32_t I420Bytes(uint32_t uiWidth, uint32_t uiHeight) {
  const uint64_t ullBytes = RoundedUpI420Bytes(uiWidth, uiHeight);
  return ullBytes <= channel::VideoFrame::kMaxBufferSize ? static_cast<uint32_t>(ullBytes) : 0;
}

// Copies uiRows rows of uiWidth bytes from a packed plane into a wider one at column uiColumn.
bool CopyPlaneRows(uint8_t *pucDst, uint32_t uiDstWidth, uint32_t uiColumn, const uint8_t *pucSrc,
                   uint32_t uiWidth, uint32_t uiRows) {
  for (uint32_t y = 0; y < uiRows; ++y) {
    if (memcpy_s(pucDst + static_cast<size_t>(y) * uiDstWidth + uiColumn, uiDstWidth - uiColumn,
                 pucSrc + static_cast<size_t>(y) * uiWidth, uiWidth) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

int ViECapturer::SetCaptureDeviceImage(const channel::VideoFrame &stFrame) {
  if (_captureModule == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "_captureModule is NULL");
    return -1;
  }
  constexpr uint32_t kDefaultImageRate = 30;  // the engine's frame rate when none is asked for
  const uint32_t uiRate = _requestedCapability.maxFPS;
  const int iRate = static_cast<int>(uiRate >= 1 && uiRate <= 60 ? uiRate : kDefaultImageRate);
  const uint32_t uiWidth = stFrame._width;
  const uint32_t uiHeight = stFrame._height;
  if (uiWidth % 16 == 0) return _captureModule->SetDeviceImage(stFrame, iRate);
  const uint32_t uiSourceBytes = I420Bytes(uiWidth, uiHeight);
  if (stFrame._surfaceType != channel::VideoFrame::kSurfaceNone || stFrame.IsPixelBufferFrame() ||
      stFrame._buffer == nullptr || uiHeight == 0 || uiSourceBytes == 0 ||
      stFrame._length < uiSourceBytes) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "device image %ux%u (%u bytes) is not an I420 picture", uiWidth, uiHeight,
              stFrame._length);
    return -1;
  }
  const uint32_t uiPadWidth = (uiWidth + 15u) & ~15u;
  const uint32_t uiPadHeight = (uiHeight + 1u) & ~1u;
  const uint32_t uiPadBytes = I420Bytes(uiPadWidth, uiPadHeight);
  channel::VideoFrame stPadded;
  if (uiPadWidth < uiWidth || uiPadBytes == 0 || stPadded.VerifyAndAllocate(uiPadBytes) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "could not pad device image %ux%u",
              uiWidth, uiHeight);
    return -1;
  }
  const uint32_t uiPadLuma = uiPadWidth * uiPadHeight;
  (void)memset_s(stPadded._buffer, uiPadBytes, 0, uiPadLuma);  // black luma
  (void)memset_s(stPadded._buffer + uiPadLuma, uiPadBytes - uiPadLuma, 128,
                 uiPadBytes - uiPadLuma);  // neutral chroma
  // The luma column is even so that the chroma rows stay under their luma pairs.
  const uint32_t uiColumn = ((uiPadWidth - uiWidth) / 2) & ~1u;
  const uint32_t uiChromaWidth = (uiWidth + 1) / 2;
  const uint32_t uiChromaRows = (uiHeight + 1) / 2;
  const uint32_t uiPadChromaWidth = uiPadWidth / 2;
  const uint32_t uiPadChromaBytes = uiPadChromaWidth * (uiPadHeight / 2);
  const uint8_t *pucSrcU = stFrame._buffer + static_cast<size_t>(uiWidth) * uiHeight;
  const uint8_t *pucSrcV = pucSrcU + static_cast<size_t>(uiChromaWidth) * uiChromaRows;
  uint8_t *pucDstU = stPadded._buffer + uiPadLuma;
  if (!CopyPlaneRows(stPadded._buffer, uiPadWidth, uiColumn, stFrame._buffer, uiWidth, uiHeight) ||
      !CopyPlaneRows(pucDstU, uiPadChromaWidth, uiColumn / 2, pucSrcU, uiChromaWidth,
                     uiChromaRows) ||
      !CopyPlaneRows(pucDstU + uiPadChromaBytes, uiPadChromaWidth, uiColumn / 2, pucSrcV,
                     uiChromaWidth, uiChromaRows)) {
    return -1;
  }
  stPadded._length = uiPadBytes;
  stPadded._width = stPadded._targetWidth = uiPadWidth;
  stPadded._height = stPadded._targetHeight = uiPadHeight;
  stPadded._timeStamp = stFrame._timeStamp;
  stPadded._renderTimeMs = stFrame._renderTimeMs;
  stPadded.SetRawType(kVideoI420);
  return _captureModule->SetDeviceImage(stPadded, iRate);
}

int ViECapturer::GetCaptureParam(CaptureCapability &stCapability) {
  stCapability = _requestedCapability;
  return 0;
}

int ViECapturer::SetRotateCapturedFrames(RotateCapturedFrame eRotation) {
  uint32_t uiCode = kRotationCode0;
  switch (eRotation) {
    case RotateCapturedFrame_90:
      uiCode = kRotationCode90;
      break;
    case RotateCapturedFrame_180:
      uiCode = kRotationCode180;
      break;
    case RotateCapturedFrame_270:
      uiCode = kRotationCode270;
      break;
    default:
      break;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "rotation:%d", static_cast<int>(eRotation));
  _rotationCode.store(uiCode);
  if (_captureModule != nullptr) _captureModule->SetCaptureRotation(uiCode, _cvoEnabled.load());
  return 0;
}

int ViECapturer::EnableCVO(int iEnable) {
  if (_isExternal.load() || _captureModule == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "external capture not support cvo");
    return -1;
  }
  _cvoEnabled.store(iEnable);
  _captureModule->SetCaptureRotation(_rotationCode.load(), iEnable);
  return _captureModule->EnableCVO(iEnable);
}

// Forwarding to the capture module.

int ViECapturer::SetVieDeinterleave(int iMode) {
  return _captureModule != nullptr ? _captureModule->SetDeinterleave(iMode) : 0;
}

int ViECapturer::SetInputDataHook(DataHook *pHook) {
  return _captureModule != nullptr ? _captureModule->SetInputDataHook(pHook) : 0;
}

int ViECapturer::SetInputPreRecord(DataHook *pHook) {
  return _captureModule != nullptr ? _captureModule->SetInputPreRecord(pHook) : 0;
}

int ViECapturer::SetCaptureCursorParams(const CaptureCursorParams &stParams) {
  return _captureModule != nullptr ? _captureModule->SetCaptureCursorParams(stParams) : 0;
}

int ViECapturer::SetCaptureScale(float fScale) {
  return _captureModule != nullptr ? _captureModule->SetCaptureScale(fScale) : 0;
}

int ViECapturer::SetCaptureMoveSateCallback(int (*pfnCallback)(unsigned int)) {
  return _captureModule != nullptr ? _captureModule->SetCaptureMoveSateCallback(pfnCallback) : 0;
}

int ViECapturer::SetCapturePreview(void *pView) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "pView (%p)", pView);
  return _captureModule != nullptr ? _captureModule->SetCapturePreview(pView) : 0;
}

const char *ViECapturer::CurrentDeviceName() {
  if (_captureModule == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "_captureModule is NULL");
    return nullptr;
  }
  return _captureModule->CurrentDeviceName();
}

int ViECapturer::CurrentDeviceCfgCap(CaptureCapability *pCapability) {
  if (pCapability == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "pstVideoCaptureCap is NULL");
    return -1;
  }
  if (_isExternal.load()) {
    pCapability->width = _inputWidth;
    pCapability->height = _inputHeight;
    pCapability->rawType = _inputRawType;
    pCapability->codecType = kCaptureCodecRaw;
    return 0;
  }
  VideoCaptureCapability *pModuleCap =
      _captureModule != nullptr ? _captureModule->GetCaptureOutCapability() : nullptr;
  if (pModuleCap == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "pstVideoCaptureCap is NULL");
    return -1;
  }
  pCapability->width = pModuleCap->width;
  pCapability->height = pModuleCap->height;
  pCapability->rawType = pModuleCap->rawType;
  pCapability->maxFPS = _requestedCapability.maxFPS;
  return 0;
}

int ViECapturer::CurrentCaptureState(CaptureState *pState) {
  if (_isExternal.load()) return -1;
  if (pState == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "pstVideoCaptureCap is NULL");
    return -1;
  }
  if (_captureModule == nullptr) return -1;
  CaptureState stState;
  _captureModule->CurrentCaptureState(&stState);
  *pState = stState;
  return 0;
}

int ViECapturer::GetChrCapStatistics(VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) {
  return _captureModule != nullptr ? _captureModule->GetChrCapStatistics(pStatistics) : 0;
}

int ViECapturer::SetChrCapStatistics(const _VXE_V_CAP_CHR_PARAMS *pParams) {
  return _captureModule != nullptr ? _captureModule->SetChrCapStatistics(pParams) : 0;
}

int ViECapturer::OpenFlashLight(int iOpen) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "bOpenFlashLight:%d ", iOpen);
  return _captureModule != nullptr ? _captureModule->OpenFlashLight(iOpen) : 0;
}

int ViECapturer::RotateCamera(int iFixedLayout, int iRotatePreview) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "bFixedLayout:%d bRotatePreview:%d",
            iFixedLayout, iRotatePreview);
  return _captureModule != nullptr ? _captureModule->RotateCamera(iFixedLayout, iRotatePreview) : 0;
}

int ViECapturer::GetCameraOrientation(const char *pszDeviceUniqueId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "GetCameraOrientation deviceUniqueIdUTF8:%s",
            pszDeviceUniqueId != nullptr ? pszDeviceUniqueId : "");
  return _captureModule != nullptr ? _captureModule->GetCameraOrientation(pszDeviceUniqueId) : 0;
}

SpecialSourceModule *ViECapturer::GetSpecialSourceModule() {
  return _captureModule != nullptr ? _captureModule->GetSpecialSourceModule() : nullptr;
}

// Hooks and observers.

namespace {

// 0 once the replaced callback is no longer called on another thread, else -1 (traced): the caller
// must then not free it.
template <class T>
int ReplaceInSlot(CallbackSlot<T> &slot, T *pCallback, int iTraceId, const char *pcWhat) {
  if (slot.Set(pCallback)) return 0;
  VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "the replaced %s is still running", pcWhat);
  return -1;
}

}  // namespace

int ViECapturer::RegisterCapDataHook(DataHook &stHook) {
  return ReplaceInSlot(_capDataHook, &stHook, TraceId(), "capture data hook");
}

int ViECapturer::DeregisterCapDataHook() {
  return ReplaceInSlot<DataHook>(_capDataHook, nullptr, TraceId(), "capture data hook");
}

int ViECapturer::SetCapOutPreRecord(DataHook *pHook) {
  return ReplaceInSlot(_capPreRecordHook, pHook, TraceId(), "capture pre-record hook");
}

int ViECapturer::RegisterCapFirFrame(CapFirFrame &stCallback) {
  return ReplaceInSlot(_capFirFrame, &stCallback, TraceId(), "size-change target");
}

int ViECapturer::DeregisterCapFirFrame() {
  return ReplaceInSlot<CapFirFrame>(_capFirFrame, nullptr, TraceId(), "size-change target");
}

int ViECapturer::RegisterEffectFilter(ViEEffectFilter *pFilter) {
  CriticalSectionScoped stLock(_deliverCritSect);
  if (pFilter == nullptr) {
    if (_effectFilter == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
                "no effect filter added for capture device %d", _id);
      return -1;
    }
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "deregister effect filter for device %d",
              _id);
    _effectFilter = nullptr;
    return 0;
  }
  if (_effectFilter != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "effect filter already added for capture device %d", _id);
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "register effect filter for device %d", _id);
  _effectFilter = pFilter;
  return 0;
}

int ViECapturer::RegisterObserver(ViECaptureObserver &stObserver) {
  {
    CriticalSectionScoped stLock(_observerCritSect);
    if (_observer != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "Observer already registered");
      return -1;
    }
    _observer = &stObserver;
  }
  if (_captureModule != nullptr) {
    _captureModule->RegisterCaptureCallback(*this);
    _captureModule->EnableFrameRateCallback(true);
    _captureModule->EnableNoPictureAlarm(true);
  }
  return 0;
}

int ViECapturer::DeRegisterObserver() {
  {
    CriticalSectionScoped stLock(_observerCritSect);
    if (_observer == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No observer registered");
      return -1;
    }
  }
  if (_captureModule != nullptr) {
    _captureModule->EnableFrameRateCallback(false);
    _captureModule->EnableNoPictureAlarm(false);
    _captureModule->DeRegisterCaptureCallback();
  }
  CriticalSectionScoped stLock(_observerCritSect);
  _observer = nullptr;
  return 0;
}

bool ViECapturer::IsObserverRegistered() {
  CriticalSectionScoped stLock(_observerCritSect);
  return _observer != nullptr;
}

void ViECapturer::OnCaptureFrameRate(int iId, uint32_t uiFrameRate) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "id:%d frameRate:%u", iId, uiFrameRate);
  CriticalSectionScoped stLock(_observerCritSect);
  if (_observer != nullptr) _observer->CapturedFrameRate(_id, static_cast<uint8_t>(uiFrameRate));
}

void ViECapturer::OnNoPictureAlarm(int, CaptureAlarm eAlarm) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "OnNoPictureAlarm:%d",
            static_cast<int>(eAlarm));
  CriticalSectionScoped stLock(_observerCritSect);
  if (_observer != nullptr) _observer->NoPictureAlarm(_id, eAlarm != AlarmRaised ? false : true);
}

int ViECapturer::SetProcessParams(const CaptureProcessParams &stParams) {
  _processFlag = stParams.uiDenoise;
  if (_processFlag == 0 && _imageProcModule == nullptr) {
    _imageProcModule = channel::VideoProcessingModule::Create(ViEId(_engineId, _id));
  }
  return 0;
}

int ViECapturer::IncImageProcRefCount() {
  if (_imageProcModule == nullptr) {
    _imageProcModule = channel::VideoProcessingModule::Create(ViEId(_engineId, _id));
    if (_imageProcModule == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
                "could not create video processing module");
      return -1;
    }
  }
  ++_imageProcRefCount;
  return 0;
}

int ViECapturer::DecImageProcRefCount() {
  if (_imageProcRefCount > 0) --_imageProcRefCount;
  if (_imageProcRefCount == 0) {
    channel::VideoProcessingModule::Destroy(_imageProcModule);
    _imageProcModule = nullptr;
  }
  return 0;
}

// Pass-through encoder.

int ViECapturer::PreEncodeToViEEncoder(const VideoCodec &, ViEEncoder &, int) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "PreEncodeToViEEncoder(captureDeviceId: %d)",
            _id);
  if (_vieEncoder != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
              "(captureDeviceId: %d Capture device already encoding)", _id);
    return -1;
  }
  if (_isExternal.load()) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "encoder is External!");
    return -1;
  }
  // No capture module of this engine encodes by itself.
  return -1;
}

int ViECapturer::InitEncode(const VideoCodec *pSettings, int iNumberOfCores,
                            uint32_t uiMaxPayloadSize, int iUseRefSettings) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "InitEncode(captureDeviceId: %d)", _id);
  CriticalSectionScoped stLock(_encoderCritSect);
  if (_encodeInterface == nullptr || pSettings == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "not encoder registered or codecSettings is NULL");
    return -1;
  }
  return _encodeInterface->InitEncode(pSettings, iNumberOfCores, uiMaxPayloadSize, iUseRefSettings);
}

int ViECapturer::Encode(const RawImage &stImage, const CodecSpecificInfo *pInfo,
                        VideoFrameType &eFrameType, int iDropFlag) {
  CriticalSectionScoped stLock(_encoderCritSect);
  if (_encodeInterface == nullptr) return kVcmUninitialized;
  VideoFrameType eKind = kKeyFrame;
  if (eFrameType == kAltRefFrame) {
    eKind = kKeyFrame;
  } else if (eFrameType == kKeyFrame) {
    eKind = kRefDeltaFrame;
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "wrong frame type(%d)",
              static_cast<int>(eFrameType));
    return kVcmParameterError;
  }
  return _encodeInterface->Encode(stImage, pInfo, eKind, iDropFlag);
}

int ViECapturer::RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) {
  {
    // Not nested with the callback section: delivery holds that one while it calls Encode.
    CriticalSectionScoped stLock(_encoderCritSect);
    if (_encodeInterface == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No encoder registered");
      return kVcmUninitialized;
    }
  }
  CriticalSectionScoped stCallbackLock(_encodeCallbackCritSect);
  _encodeCompleteCallback = pCallback;
  return 0;
}

int ViECapturer::Release() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Release(captureDeviceId: %d)", _id);
  {
    CriticalSectionScoped stLock(_encodeCallbackCritSect);
    _encodeCompleteCallback = nullptr;
    _firstCodedFrame = true;
  }
  {
    CriticalSectionScoped stLock(_encoderCritSect);
    if (_encodeInterface != nullptr && _captureModule != nullptr) {
      _captureModule->ReleaseEncodeInterface(_codecSettings);
    }
    _encodeInterface = nullptr;
  }
  if (_vieEncoder != nullptr) {
    ViEFrameCallback *pEncoder = _vieEncoder;
    _vieEncoder = nullptr;
    RegisterFrameCallback(_vieEncoderObserverId, pEncoder);
  }
  return 0;
}

int ViECapturer::SetPacketLoss(uint32_t uiLoss) {
  CriticalSectionScoped stLock(_encoderCritSect);
  if (_encodeInterface == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No encoder registered");
    return kVcmUninitialized;
  }
  return _encodeInterface->SetPacketLoss(uiLoss);
}

int ViECapturer::SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) {
  CriticalSectionScoped stLock(_encoderCritSect);
  if (_encodeInterface == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "No encoder registered");
    return kVcmUninitialized;
  }
  return _encodeInterface->SetRates(uiBitRateKbit, uiFrameRate);
}

}  // namespace vxe_engine
