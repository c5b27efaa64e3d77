#include "engine/channel/core/video_capture_impl.h"

#include <cstring>
#include <new>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_packet_util.h"
#include "engine/channel/processing/video_conversion.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

using Frame = channel::VideoFrame;

namespace {

// Interval clock of the module (monotonic, so a wall-clock step cannot stall the reports).
int64_t NowUs() {
  return EngineNowNs() / 1000;
}

constexpr int64_t kFrameRateReportUs = 1000999;
constexpr int64_t kStatusPeriodUs = 999999;
constexpr int64_t kAlarmCheckPeriodUs = 999999;
constexpr int64_t kFrameRateWindowUs = 2000999;
constexpr int kFrameRateMaxCount = 88;
constexpr uint32_t kLowFpsLimit = 4;
constexpr uint32_t kLowFpsSecondsBeforeError = 5;
constexpr int64_t kLongProcessingUs = 10000;
// Surface types: 0 pixels, 2 and 3 an owned platform object instead of pixels, 4 borrowed.
constexpr uint32_t kSurfacePixels = 0;
constexpr uint32_t kSurfaceBorrowed = 4;
// Codec type the data callback is told for the module's own encoded pictures.
constexpr uint32_t kCodecTypeEncodedDelivery = 2;
// The largest picture side product: 4 bytes a pixel stay within the frame buffer limit.
constexpr uint64_t kMaxPixels = Frame::kMaxBufferSize / 4;

bool SizeOk(uint32_t uiWidth, uint32_t uiHeight) {
  return uiWidth != 0 && uiHeight != 0 && static_cast<uint64_t>(uiWidth) * uiHeight <= kMaxPixels;
}

}  // namespace

VideoCaptureModule *VideoCaptureModule::Create(int iId, VideoCaptureExternal *&pExternal) {
  VideoCaptureImpl *pImpl = new (std::nothrow) VideoCaptureImpl(iId);
  if (pImpl == nullptr) return nullptr;
  if (!pImpl->Valid()) {
    delete pImpl;
    return nullptr;
  }
  pExternal = pImpl;
  return pImpl;
}

void VideoCaptureModule::Destroy(VideoCaptureModule *pModule) {
  delete pModule;
}

VideoCaptureImpl::VideoCaptureImpl(int iId)
    : _id(iId),
      _apiCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _captureCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _frameCallbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _targetRateCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _captureFrame(new (std::nothrow) channel::VideoFrame()),
      _scratchFrame(new (std::nothrow) channel::VideoFrame()),
      _lastProcessUs(NowUs()),
      _lastFrameRateReportUs(_lastProcessUs),
      _lastStatusUs(_lastProcessUs),
      _decimator(new (std::nothrow) channel::VPMVideoDecimator(4)),
      _dropDecimator(new (std::nothrow) channel::VPMVideoDecimator(4)) {
  _requestedCapability.width = 640;
  _requestedCapability.height = 480;
  _requestedCapability.maxFPS = 30;
  _alarmCheckTimeUs = _lastProcessUs;
}

bool VideoCaptureImpl::Valid() const {
  return _apiCritSect != nullptr && _captureCritSect != nullptr &&
         _frameCallbackCritSect != nullptr && _targetRateCritSect != nullptr &&
         _captureFrame != nullptr && _scratchFrame != nullptr && _decimator != nullptr &&
         _dropDecimator != nullptr;
}

VideoCaptureImpl::~VideoCaptureImpl() {
  DeRegisterCaptureDataCallback();
  DeRegisterCaptureCallback();
  {
    CriticalSectionScoped stLock(_targetRateCritSect);
    _targetRates.clear();
  }
  delete _decimator;
  delete _dropDecimator;
  delete[] _deviceName;
  if (_hookFile != nullptr) fclose(_hookFile);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id), "go out ~VideoCaptureImpl()");
  if (_startImage != nullptr) DropFrameSurface(*_startImage);
  delete _startImage;
  DropFrameSurface(*_captureFrame);
  delete _captureFrame;
  delete _scratchFrame;
  delete _apiCritSect;
  delete _captureCritSect;
  delete _frameCallbackCritSect;
  delete _targetRateCritSect;
}

bool VideoCaptureImpl::TraceNow() {
  return (_traceCounter++ & _traceMask) == 0;
}

// Registrations.

template <class T>
int32_t VideoCaptureImpl::SetCallback(T *&pSlot, T *pValue) {
  CriticalSectionScoped stApi(_apiCritSect);
  CriticalSectionScoped stLock(_captureCritSect);
  pSlot = pValue;
  return 0;
}

int32_t VideoCaptureImpl::RegisterCaptureDataCallback(VideoCaptureDataCallback &stCallback) {
  return SetCallback(_dataCallback, &stCallback);
}

int32_t VideoCaptureImpl::DeRegisterCaptureDataCallback() {
  return SetCallback<VideoCaptureDataCallback>(_dataCallback, nullptr);
}

int32_t VideoCaptureImpl::RegisterCaptureCallback(VideoCaptureFeedBack &stCallback) {
  return SetCallback(_feedback, &stCallback);
}

int32_t VideoCaptureImpl::DeRegisterCaptureCallback() {
  return SetCallback<VideoCaptureFeedBack>(_feedback, nullptr);
}

int32_t VideoCaptureImpl::RegisterCaptureFrameCallback(VideoCaptureDataCallback &stCallback,
                                                       uint32_t uiFrameType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id),
            "RegisterCaptureFrameCallback, frame_type %u", uiFrameType);
  CriticalSectionScoped stLock(_frameCallbackCritSect);
  _frameCallbacks.emplace(uiFrameType, &stCallback);  // an existing entry stays
  return 0;
}

int32_t VideoCaptureImpl::DeRegisterCaptureFrameCallback(uint32_t uiFrameType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id),
            "DeRegisterCaptureFrameCallback frametype=%u", uiFrameType);
  CriticalSectionScoped stLock(_frameCallbackCritSect);
  _frameCallbacks.erase(uiFrameType);
  return 0;
}

int32_t VideoCaptureImpl::DeliverCaptureFrame(uint32_t uiCodecType) {
  CriticalSectionScoped stLock(_frameCallbackCritSect);
  auto it = _frameCallbacks.find(uiCodecType);
  if (it == _frameCallbacks.end()) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(0, _id),
              "VideoCaptureImpl::DeliverCaptureFrame not find callback frame_type=%u", uiCodecType);
    return -1;
  }
  CriticalSectionScoped stCapture(_captureCritSect);
  it->second->OnIncomingCapturedFrame(_id, *_captureFrame, uiCodecType);
  return 0;
}

int32_t VideoCaptureImpl::DeliverEncodedFrame() {
  CriticalSectionScoped stLock(_captureCritSect);
  if (_dataCallback == nullptr) return -1;
  _dataCallback->OnIncomingCapturedFrame(_id, *_captureFrame, kCodecTypeEncodedDelivery);
  return 0;
}

// Settings and queries.

int32_t VideoCaptureImpl::StartCapture(const VideoCaptureCapability &stCapability) {
  CriticalSectionScoped stLock(_captureCritSect);
  _requestedCapability = stCapability;
  return -1;
}

VideoCaptureCapability VideoCaptureImpl::CurrentDeviceCfgCap() {
  CriticalSectionScoped stLock(_captureCritSect);
  return _cfgCap;
}

int32_t VideoCaptureImpl::CurrentCaptureState(CaptureState *) {
  return 0;
}

int32_t VideoCaptureImpl::GetChrCapStatistics(VXE_V_CAP_VIE_CHR_STATISTICS *pStatistics) {
  if (pStatistics == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id), "NULL == pCapStatistics");
    return -1;
  }
  CriticalSectionScoped stLock(_captureCritSect);
  pStatistics->ullFrameCount = _frameCount;
  pStatistics->ullLongIntervalCount = _longIntervalCount;
  return 0;
}

int32_t VideoCaptureImpl::SetChrCapStatistics(const _VXE_V_CAP_CHR_PARAMS *pParams) {
  if (pParams == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id), "NULL == pCapStatistics");
    return -1;
  }
  CriticalSectionScoped stLock(_captureCritSect);
  _intervalThresholdMs = pParams->uiCapOverTimeInterval;
  return 0;
}

int32_t VideoCaptureImpl::SetCaptureRotation(uint32_t uiRotationCode, int) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id), "rotation:%u", uiRotationCode);
  CriticalSectionScoped stApi(_apiCritSect);
  CriticalSectionScoped stLock(_captureCritSect);
  switch (uiRotationCode) {
    case kRotationCode0:
      _rotateDegrees = 180;
      break;
    case kRotationCode90:
      _rotateDegrees = -90;
      break;
    case kRotationCode180:
      _rotateDegrees = 0;
      break;
    case kRotationCode270:
      _rotateDegrees = 90;
      break;
    default:
      break;
  }
  return 0;
}

int32_t VideoCaptureImpl::EnableFrameRateCallback(bool bEnable) {
  CriticalSectionScoped stLock(_captureCritSect);
  _frameRateCallbackOn = bEnable;
  if (bEnable) _lastFrameRateReportUs = NowUs();
  return 0;
}

int32_t VideoCaptureImpl::EnableNoPictureAlarm(bool bEnable) {
  CriticalSectionScoped stLock(_captureCritSect);
  _noPictureAlarmOn = bEnable;
  return 0;
}

int32_t VideoCaptureImpl::EnableCVO(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id), "EnableCVO %d", iEnable);
  CriticalSectionScoped stLock(_captureCritSect);
  _cvo = iEnable;
  return 0;
}

int32_t VideoCaptureImpl::GetCVO(int &iEnable) const {
  CriticalSectionScoped stLock(_captureCritSect);
  iEnable = _cvo;
  return 0;
}

int32_t VideoCaptureImpl::SetDeviceImage(const Frame &stFrame, int iFrameRate) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id), "SetDeviceImage, frameRate %d",
            iFrameRate);
  CriticalSectionScoped stApi(_apiCritSect);
  CriticalSectionScoped stLock(_captureCritSect);
  if (iFrameRate < 1 || iFrameRate > 60) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
              "SetDeviceImage Invalid parameter. frameRate %d", iFrameRate);
    return -1;
  }
  if (_startImage == nullptr) _startImage = new (std::nothrow) channel::VideoFrame();
  if (_startImage == nullptr || _startImage->CopyFrame(stFrame) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
              "could not copy frame newFrame to videoFrame ");
    return -1;
  }
  _startImageIntervalMs = 1000 / iFrameRate;
  _lastStartImageTimeUs = NowUs();
  return 0;
}

int VideoCaptureImpl::SetTargetFramerate(int iRequesterId, int iFrameRate) {
  CriticalSectionScoped stLock(_targetRateCritSect);
  _targetRates.erase(iRequesterId);
  if (iFrameRate != 0) _targetRates[iRequesterId] = iFrameRate;
  int iTarget = 0;
  for (const auto &entry : _targetRates) {
    if (entry.second > iTarget) iTarget = entry.second;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(0, _id), "target framerate:%d", iTarget);
  if (iTarget != 0) {
    CriticalSectionScoped stCapture(_captureCritSect);
    _decimator->SetTargetFrameRate(iTarget);
  }
  return 0;
}

int VideoCaptureImpl::TargetFrameRate() const {
  CriticalSectionScoped stLock(_captureCritSect);
  return _decimator->TargetFrameRate();
}

void VideoCaptureImpl::capGetEncodeFrameRate(int &iRate) {
  CriticalSectionScoped stLock(_captureCritSect);
  iRate = 0;
  if (_dataCallback != nullptr) _dataCallback->capGetEncFrameRate(iRate);
}

int VideoCaptureImpl::capDropFrame() {
  CriticalSectionScoped stLock(_captureCritSect);
  _dropDecimator->UpdateIncomingFrameRate();
  return _dropDecimator->DropFrameNew() != 0 ? 1 : 0;
}

void VideoCaptureImpl::IncomingFrameRemind(int &iRemind, int iA, int iWidth, int iHeight, int iC,
                                           int iD) {
  CriticalSectionScoped stLock(_captureCritSect);
  _decimator->UpdateIncomingFrameRate();
  if (_decimator->DropFrameNew() != 0 || _decimator->DropFrame() != 0) {
    iRemind = 1;
    return;
  }
  if (_dataCallback == nullptr) return;
  VFrameInfo stInfo;
  stInfo.usLead = static_cast<uint16_t>(iA);
  stInfo.usWidth = static_cast<uint16_t>(iWidth);
  stInfo.usHeight = static_cast<uint16_t>(iHeight);
  stInfo.iValue1 = iC;
  stInfo.iValue2 = iD;
  _dataCallback->IncomingFrameRemind(iRemind, stInfo);
}

void VideoCaptureImpl::SetHookStaff() {
  const char *pszDir = Trace::GetHookFilePath();
  if (pszDir == nullptr) pszDir = "";
  TIME_INFO stTime = {};
  TickTime::AllPlatformGetCurrentTime(stTime);
  char szPath[512] = {};
  const int iLen = snprintf(szPath, sizeof(szPath), "%s/convertOut_cid_%x_%d_%d_%d_%d_%d.yuv",
                            pszDir, static_cast<unsigned>(_id), stTime.iMonth, stTime.iDay,
                            stTime.iHour, stTime.iMinute, stTime.iSecond);
  if (iLen <= 0 || static_cast<size_t>(iLen) >= sizeof(szPath)) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id), "open _convertOut(%s) file failed!",
              pszDir);
    return;
  }
  if (_hookFile != nullptr) fclose(_hookFile);
  _hookFile = fopen(szPath, "wb");
  if (_hookFile == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id), "open _convertOut(%s) file failed!",
              szPath);
  }
}

// Pictures.

void VideoCaptureImpl::ReleaseSourceSurface(const VideoCaptureCapability &stCapability) {
  if (stCapability.surfType != kSurfacePixels && stCapability.surfType != kSurfaceBorrowed &&
      stCapability.surface != nullptr) {
    stCapability.surface->Release();
  }
}

void VideoCaptureImpl::RecordArrival(const VideoCaptureCapability &stCapability, int64_t llNowUs) {
  _cfgCap = stCapability;
  _cfgCap.surface = nullptr;  // a description only; the object is not kept here
  ++_frameCount;
  if (_lastIncomingUs != 0 && (llNowUs - _lastIncomingUs) / 1000 > _intervalThresholdMs) {
    ++_longIntervalCount;
  }
  _lastIncomingUs = llNowUs;
  memmove(&_incomingTimes[1], &_incomingTimes[0],
          sizeof(_incomingTimes) - sizeof(_incomingTimes[0]));
  _incomingTimes[0] = llNowUs;
}

int32_t VideoCaptureImpl::DeliverToCallback(const VideoCaptureCapability &stCapability,
                                            uint32_t uiCodecType, int64_t llCaptureTimeMs,
                                            int64_t llStartUs) {
  const int64_t llRenderMs = llCaptureTimeMs != 0 ? llCaptureTimeMs : ViEWallClockMs();
  if (llRenderMs == _lastRenderTimeMs) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id),
              "Current time is the same as _lastRenderTime(%lld)",
              static_cast<long long>(_lastRenderTimeMs));
    DropFrameSurface(*_captureFrame);
    return 0;
  }
  _captureFrame->_renderTimeMs = llRenderMs;
  _lastRenderTimeMs = llRenderMs;
  _captureFrame->_captureTimeUs = stCapability.captureTimeUs;
  if (TraceNow()) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(0, _id), "Start process this frame[%lld]",
              static_cast<long long>(llRenderMs));
  }
  if (_dataCallback != nullptr)
    _dataCallback->OnIncomingCapturedFrame(_id, *_captureFrame, uiCodecType);
  const int64_t llSpentUs = NowUs() - llStartUs;
  if (llSpentUs > kLongProcessingUs) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id),
              "Too long processing time of Incoming frame: %ums",
              static_cast<unsigned>(llSpentUs / 1000));
  }
  return 0;
}

int32_t VideoCaptureImpl::ConvertRaw(const uint8_t *pucData, uint32_t uiLength,
                                     const VideoCaptureCapability &stCapability,
                                     int iDeinterleave) {
  const uint32_t uiWidth = stCapability.width;
  const uint32_t uiHeight = stCapability.height;
  const VideoType eType = RawVideoTypeToVplibVideoType(stCapability.rawType);
  const uint32_t uiExpected =
      SizeOk(uiWidth, uiHeight) ? CalcBufferSize(eType, uiWidth, uiHeight) : 0;
  if (pucData == nullptr || uiExpected == 0 || uiLength != uiExpected) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
              "Wrong incoming frame length. size%u, videoFrameLength:%u ", uiExpected, uiLength);
    return -1;
  }
  const uint32_t uiI420 = CalcBufferSize(kVideoTypeI420, uiWidth, uiHeight);
  DropFrameSurface(*_captureFrame);
  _captureFrame->SetRawType(kVideoI420);
  if (_captureFrame->VerifyAndAllocate(uiI420) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id), "Failed to allocate frame buffer.");
    return -1;
  }
  int iDegrees = 0;
  switch (stCapability.eRotation) {
    case kRotationCode90:
      iDegrees = 90;
      break;
    case kRotationCode180:
      iDegrees = 180;
      break;
    case kRotationCode270:
      iDegrees = 270;
      break;
    default:
      break;
  }
  _rotateDegrees = iDegrees;
  _captureFrame->_rotation = static_cast<uint16_t>(stCapability.eRotation);
  const bool bRotatable = eType == kVideoTypeI420 || eType == kVideoTypeYV12 ||
                          eType == kVideoTypeNV12 || eType == kVideoTypeNV12Own;
  if (iDegrees != 0 && !bRotatable && !_rotateWarned) {
    _rotateWarned = true;
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id),
              "raw video type:%d not support rotate:%d", static_cast<int>(eType), iDegrees);
  }
  int iResult = 0;
  if (iDegrees == 0) {
    iResult = ConvertToI420(eType, pucData, uiWidth, uiHeight, _captureFrame->_buffer, 0, 0);
  } else {
    // Unrotated into the scratch frame, then turned from there into the capture frame.
    _scratchFrame->SetRawType(kVideoI420);
    if (_scratchFrame->VerifyAndAllocate(uiI420) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id), "Failed to allocate frame buffer.");
      return -1;
    }
    iResult = ConvertToI420(eType, pucData, uiWidth, uiHeight, _scratchFrame->_buffer, 0, 0);
    if (iResult > 0) {
      iResult = ConvertToI420(kVideoTypeI420, _scratchFrame->_buffer, uiWidth, uiHeight,
                              _captureFrame->_buffer, 0, iDegrees);
      _captureFrame->_rotation = 0;
    }
  }
  if (iResult <= 0) {
    _captureFrame->_length = 0;
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
              "Failed to convert capture frame from type %d to I420", static_cast<int>(eType));
    return -1;
  }
  _captureFrame->SetLength(static_cast<uint32_t>(iResult));
  const bool bQuarter = iDegrees == 90 || iDegrees == 270;
  const uint32_t uiOutW = bQuarter ? uiHeight : uiWidth;
  const uint32_t uiOutH = bQuarter ? uiWidth : uiHeight;
  if (iDeinterleave == 1) {
    // Each even row of every plane is copied onto the row below it.
    uint8_t *pucPlane = _captureFrame->_buffer;
    const uint32_t auiW[3] = {uiOutW, uiOutW / 2, uiOutW / 2};
    const uint32_t auiH[3] = {uiOutH, uiOutH / 2, uiOutH / 2};
    for (int p = 0; p < 3; ++p) {
      for (uint32_t y = 0; y + 1 < auiH[p]; y += 2) {
        memcpy(pucPlane + static_cast<size_t>(y + 1) * auiW[p],
               pucPlane + static_cast<size_t>(y) * auiW[p], auiW[p]);
      }
      pucPlane += static_cast<size_t>(auiW[p]) * auiH[p];
    }
  }
  _captureFrame->_width = uiOutW;
  _captureFrame->_height = uiOutH;
  return 0;
}

int32_t VideoCaptureImpl::IncomingFrame(uint8_t *pucData, int32_t iLength,
                                        const VideoCaptureCapability &stCapability,
                                        int iDeinterleave, int64_t llCaptureTimeMs, int iMetaData) {
  const int64_t llStartUs = NowUs();
  CriticalSectionScoped stLock(_captureCritSect);
  if (TraceNow()) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(0, _id),
              "width %u, height %u, eRotation %u, rawType %u, codecType %u, maxFPS %u, "
              "fastMotionState %u, rotate %d, bMetaData %d, videoFrameLength %d, surfType %u",
              stCapability.width, stCapability.height, stCapability.eRotation, stCapability.rawType,
              stCapability.codecType, stCapability.maxFPS, stCapability.fastMotionState,
              _rotateDegrees, iMetaData, iLength, stCapability.surfType);
  }
  RecordArrival(stCapability, llStartUs);
  const uint32_t uiLength = iLength > 0 ? static_cast<uint32_t>(iLength) : 0;
  if (stCapability.codecType != kCaptureCodecRaw) {
    if (stCapability.surfType != kSurfacePixels || pucData == nullptr ||
        _captureFrame->CopyBuffer(pucData, uiLength) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
                "Failed to copy captured frame of length:%d error:%d", iLength, -1);
      ReleaseSourceSurface(stCapability);
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
                "Capture deliver frame to encoder, drop frame!");
      return -1;
    }
    _captureFrame->_width = stCapability.width;
    _captureFrame->_height = stCapability.height;
  } else {
    if (TraceNow()) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(0, _id),
                "IncomingFrame  come in codecType==kVideoCodecUnknown");
    }
    _decimator->UpdateIncomingFrameRate();
    if (_decimator->DropFrameNew() != 0) {
      ReleaseSourceSurface(stCapability);
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id),
                "Drop kVideoCodecUnknown frame due to frame rate in capture module");
      return 0;
    }
    if (stCapability.surfType == 2 || stCapability.surfType == 3) {
      // The picture is the platform object; the module keeps the caller's reference.
      DropFrameSurface(*_captureFrame);
      _captureFrame->SetRawType(stCapability.rawType);
      _captureFrame->_length = 0;  // the buffer stays allocated but holds nothing
      _captureFrame->_surface = stCapability.surface;
      _captureFrame->_surfaceType = stCapability.surfType;
      _captureFrame->_width = stCapability.width;
      _captureFrame->_height = stCapability.height;
      _captureFrame->_rotation = static_cast<uint16_t>(stCapability.eRotation);
      _captureFrame->_fastMotionState = stCapability.fastMotionState;
    } else if (stCapability.surfType == kSurfaceBorrowed) {
      DropFrameSurface(*_captureFrame);
      _captureFrame->_surface = stCapability.surface;
      _captureFrame->_surfaceType = kSurfaceBorrowed;
      _captureFrame->_width = stCapability.width;
      _captureFrame->_height = stCapability.height;
      _captureFrame->_rotation = static_cast<uint16_t>(stCapability.eRotation);
      _captureFrame->_rawType = stCapability.rawType;
      _captureFrame->_fastMotionState = stCapability.fastMotionState;
      _captureFrame->_renderTimeMs = ViEWallClockMs();
      _captureFrame->_captureTimeUs = ViEWallClockUs();
      _captureFrame->_isMetaData = 0;
    } else if (stCapability.surfType == kSurfacePixels) {
      if (ConvertRaw(pucData, uiLength, stCapability, iDeinterleave) != 0) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
                  "Capture deliver frame to encoder, drop frame!");
        return -1;
      }
    }
  }
  return DeliverToCallback(stCapability, stCapability.codecType, llCaptureTimeMs, llStartUs);
}

int32_t VideoCaptureImpl::SetCaptureFrameParams(const uint8_t *pucData, uint32_t uiLength,
                                                const VideoCaptureCapability &stCapability,
                                                int iMetaData) {
  if (pucData != nullptr && uiLength > 0 && _captureFrame->CopyBuffer(pucData, uiLength) != 0) {
    return -1;
  }
  _captureFrame->_isMetaData = static_cast<uint32_t>(iMetaData);
  _captureFrame->_width = stCapability.width;
  _captureFrame->_height = stCapability.height;
  uint16_t usRotation = 0;
  if (_cvo != 0) {
    switch (_rotateDegrees) {
      case 180:
        usRotation = 180;
        break;
      case 90:
        usRotation = 90;
        break;
      case -90:
        usRotation = 270;
        break;
      default:
        break;
    }
  }
  _captureFrame->_rotation = usRotation;
  return 0;
}

int32_t VideoCaptureImpl::IncomingScreenCaptureFrame(uint8_t *pucData, int32_t iLength,
                                                     const VideoCaptureCapability &stCapability,
                                                     int64_t llCaptureTimeMs, int iMetaData) {
  const int64_t llStartUs = NowUs();
  CriticalSectionScoped stLock(_captureCritSect);
  RecordArrival(stCapability, llStartUs);
  if (stCapability.codecType == kCaptureCodecRaw) {
    _decimator->UpdateIncomingFrameRate();
    if (_decimator->DropFrameNew() != 0) {
      ReleaseSourceSurface(stCapability);
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id),
                "Drop kVideoCodecUnknown frame due to frame rate in capture module");
      return 0;
    }
  }
  const uint32_t uiLength = iLength > 0 ? static_cast<uint32_t>(iLength) : 0;
  if (_captureFrame->VerifyAndAllocate(uiLength) != 0 ||
      SetCaptureFrameParams(pucData, uiLength, stCapability, iMetaData) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id), "Failed to allocate frame buffer.");
    ReleaseSourceSurface(stCapability);
    return -1;
  }
  const int64_t llRenderMs = llCaptureTimeMs != 0 ? llCaptureTimeMs : ViEWallClockMs();
  if (llRenderMs == _lastRenderTimeMs) {
    DropFrameSurface(*_captureFrame);
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
              "Capture deliver frame to encoder, drop frame!");
    return 0;
  }
  _captureFrame->_timeStamp = static_cast<uint64_t>(llRenderMs) * 90;
  _captureFrame->_renderTimeMs = llRenderMs;
  _lastRenderTimeMs = llRenderMs;
  _captureFrame->_captureTimeUs = stCapability.captureTimeUs;
  if (_dataCallback != nullptr) {
    _dataCallback->OnIncomingCapturedFrame(_id, *_captureFrame, stCapability.codecType);
  }
  const int64_t llSpentUs = NowUs() - llStartUs;
  if (llSpentUs > kLongProcessingUs) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, ViEId(0, _id),
              "Too long processing time of Incoming frame: %ums",
              static_cast<unsigned>(llSpentUs / 1000));
  }
  return 0;
}

// Periodic work.

uint32_t VideoCaptureImpl::CalculateFrameRate(int64_t llNowUs) {
  int iCount = 0;
  int64_t llOldest = 0;
  for (int i = 1; i < kFrameRateCountHistorySize && iCount < kFrameRateMaxCount; ++i) {
    if (_incomingTimes[i] == 0 || llNowUs - _incomingTimes[i] > kFrameRateWindowUs) break;
    llOldest = _incomingTimes[i];
    ++iCount;
  }
  if (iCount > 0 && llNowUs - llOldest >= 1000) {
    const double dSpanMs = static_cast<double>(llNowUs - llOldest) / 1000.0;
    return static_cast<uint32_t>(iCount * 1000.0 / dSpanMs + 0.5);
  }
  return static_cast<uint32_t>(iCount);
}

int32_t VideoCaptureImpl::TimeUntilNextProcess() {
  CriticalSectionScoped stLock(_captureCritSect);
  const int64_t llNowUs = NowUs();
  int64_t llLeft = 1000 - (llNowUs - _lastProcessUs) / 1000;
  if (_startImage != nullptr && _startImageIntervalMs > 0) {
    const int64_t llLastPicture =
        _incomingTimes[0] > _lastStartImageTimeUs ? _incomingTimes[0] : _lastStartImageTimeUs;
    const int64_t llImageLeft = _startImageIntervalMs - (llNowUs - llLastPicture) / 1000;
    if (llImageLeft < llLeft) llLeft = llImageLeft;
  }
  return llLeft < 0 ? 0 : static_cast<int32_t>(llLeft);
}

int32_t VideoCaptureImpl::Process() {
  CriticalSectionScoped stLock(_captureCritSect);
  const int64_t llNowUs = NowUs();
  _lastProcessUs = llNowUs;
  if (_noPictureAlarmOn && _feedback != nullptr) {
    if (_incomingTimes[0] == _alarmCheckTimeUs && _pictureState == 1) {
      _pictureState = 0;
      _feedback->OnNoPictureAlarm(_id, AlarmRaised);
    } else if (_incomingTimes[0] != 0 && _incomingTimes[0] != _alarmCheckTimeUs &&
               _pictureState != 1) {
      _pictureState = 1;
      _feedback->OnNoPictureAlarm(_id, AlarmCleared);
    }
  }
  if (llNowUs - _lastFrameRateReportUs > kFrameRateReportUs) {
    if (_frameRateCallbackOn && _feedback != nullptr) {
      _feedback->OnCaptureFrameRate(_id, _decimator->InputFrameRate());
    }
    _lastFrameRateReportUs = llNowUs;
  }
  if (llNowUs - _lastStatusUs > kStatusPeriodUs) {
    _lastStatusUs = llNowUs;
    const uint32_t uiIncoming = _decimator->InputFrameRate();
    VXE_TRACE(kTraceKindStats, kTraceInfo, ViEId(0, _id),
              "%s:Carema ID:%s, CurrentDevicePosition:%s RotateFrame:%d Width:%u Height:%u "
              "inputFps:%u DecimatedFps:%u RawType:%u",
              "Cap_Status", _deviceName != nullptr ? _deviceName : "", _devicePosition,
              _rotateDegrees, _cfgCap.width, _cfgCap.height, uiIncoming,
              CalculateFrameRate(llNowUs), _cfgCap.rawType);
    if (uiIncoming <= kLowFpsLimit) {
      if (++_lowFpsCount > kLowFpsSecondsBeforeError) {
        VXE_TRACE(kTraceKindStats, kTraceError, ViEId(0, _id), "CAP_ERROR:Fps is smaller than 5");
      }
    } else {
      _lowFpsCount = 0;
    }
  }
  if (llNowUs - _alarmCheckTimeUs > kAlarmCheckPeriodUs) _alarmCheckTimeUs = _incomingTimes[0];
  if (_startImage != nullptr && _startImageIntervalMs > 0) {
    const int64_t llLastPicture =
        _incomingTimes[0] > _lastStartImageTimeUs ? _incomingTimes[0] : _lastStartImageTimeUs;
    if ((llNowUs - llLastPicture) / 1000 >= _startImageIntervalMs) {
      if (_captureFrame->CopyFrame(*_startImage) != 0) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(0, _id),
                  "could not copy frame _startImage to _captureFrame ");
        return -1;
      }
      _lastStartImageTimeUs = llNowUs;
      _captureFrame->_renderTimeMs = ViEWallClockMs();
      if (_dataCallback != nullptr) {
        _dataCallback->OnIncomingCapturedFrame(_id, *_captureFrame, kCaptureCodecRaw);
      }
    }
  }
  return 0;
}

}  // namespace vxe_engine
