#include "engine/channel/processing/video_processing.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "engine/channel/processing/processing_clock.h"
#include "engine/channel/processing/video_conversion.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {
namespace channel {

namespace {

// The display resolutions, searched in this order.
constexpr unsigned kResolutions[VPMFramePreprocessor::kResolutionRows][2] = {
    {1920, 1080}, {1120, 630}, {960, 540},   {800, 450},  {640, 360}, {480, 270}, {320, 180},
    {160, 90},    {1600, 900}, {1400, 1050}, {1366, 768}, {800, 450}, {480, 360}, {160, 120}};

// Frequent lines of the frame path go out once every 512 events.
constexpr uint32_t kTraceMask = 511;
// Shared by every module; it only thins a trace.
std::atomic<uint32_t> g_uiSurfaceTraceCount{0};

constexpr int64_t kRateWindowMs = 1000;

uint64_t I420Bytes(uint32_t w, uint32_t h) {
  return static_cast<uint64_t>(w) * h + 2 * static_cast<uint64_t>(w / 2) * (h / 2);
}

// Drops the surface a module frame holds: released when the frame owns a reference to it,
// only forgotten when it is borrowed (surface type 4).
void DropSurface(VideoFrame &stFrame) {
  stFrame.ReleaseSurface(stFrame._surfaceType != VideoFrame::kSurfaceBorrowed);
}

// Copies h rows of w bytes between two buffers of rows w bytes apart.
int PreProcess_Copy2d2d(uint8_t *pucDst, size_t uiDstRoom, const uint8_t *pucSrc, uint32_t w,
                        uint32_t h) {
  for (uint32_t y = 0; y < h; ++y) {
    const size_t uiOffset = static_cast<size_t>(y) * w;
    if (w != 0 && memcpy_s(pucDst + uiOffset, uiDstRoom - uiOffset, pucSrc + uiOffset, w) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "memcpy_s fails.");
      return -1;
    }
  }
  return 0;
}

}  // namespace

// ---- VideoProcessingModule ----

VideoProcessingModule *VideoProcessingModule::Create(int iId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "VideoProcessingModule::Create()");
  VideoProcessingModuleImpl *pModule = new (std::nothrow) VideoProcessingModuleImpl(iId);
  if (pModule != nullptr && !pModule->Valid()) {
    delete pModule;
    return nullptr;
  }
  return pModule;
}

void VideoProcessingModule::Destroy(VideoProcessingModule *pModule) {
  if (pModule == nullptr) return;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "VideoProcessingModule::destroy()");
  delete pModule;
}

int VideoProcessingModule::GetFrameStats(FrameStats &stStats, const VideoFrame &stFrame) {
  if (stFrame._buffer != nullptr &&
      static_cast<uint64_t>(stFrame._width) * stFrame._height > stFrame._length) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Invalid frame size");
    return -3;
  }
  return GetFrameStats(stStats, stFrame._buffer, stFrame._width, stFrame._height);
}

int VideoProcessingModule::GetFrameStats(FrameStats &stStats, const uint8_t *pucFrame,
                                         unsigned uiWidth, unsigned uiHeight) {
  if (pucFrame == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Null frame pointer");
    return -3;
  }
  if (uiWidth == 0 || uiHeight == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Invalid frame size");
    return -3;
  }
  ClearFrameStats(stStats);
  const uint64_t ullArea = static_cast<uint64_t>(uiWidth) * uiHeight;
  uint8_t ucShift = 0;
  if (ullArea >= 307200) {
    ucShift = 3;
  } else if (ullArea >= 101376) {
    ucShift = 2;
  } else if (ullArea >= 25344) {
    ucShift = 1;
  }
  stStats.subsampleWidthShift = ucShift;
  stStats.subsampleHeightShift = ucShift;
  const unsigned uiStep = 1u << ucShift;
  for (unsigned y = 0; y < uiHeight; y += uiStep) {
    const uint8_t *pucRow = pucFrame + static_cast<size_t>(y) * uiWidth;
    for (unsigned x = 0; x < uiWidth; x += uiStep) {
      ++stStats.histogram[pucRow[x]];
      stStats.lumaSum += pucRow[x];
    }
  }
  stStats.sampledPixels = static_cast<uint32_t>(ullArea >> (2 * ucShift));
  stStats.meanLuma =
      stStats.sampledPixels > 1 ? stStats.lumaSum / stStats.sampledPixels : stStats.lumaSum;
  return 0;
}

void VideoProcessingModule::ClearFrameStats(FrameStats &stStats) {
  stStats = FrameStats{};
}

bool VideoProcessingModule::ValidFrameStats(const FrameStats &stStats) {
  return stStats.sampledPixels != 0;
}

// ---- VPMFramePreprocessor ----

VPMFramePreprocessor::VPMFramePreprocessor() {
  _contentMetrics = new (std::nothrow) VideoContentMetrics();
  _spatialResampler = new (std::nothrow) VPMSimpleSpatialResampler();
  _decimator = new (std::nothrow) VPMVideoDecimator(4);
}

VPMFramePreprocessor::~VPMFramePreprocessor() {
  delete _contentMetrics;
  delete _spatialResampler;
  delete _decimator;
  // The three frames release their surfaces and free their buffers as frames.
}

void VPMFramePreprocessor::SetUpResampleCallback(ViEUpResample *pCallback) {
  if (_spatialResampler != nullptr) _spatialResampler->SetUpResampleCallback(pCallback);
}

int VPMFramePreprocessor::RegisterFramerateCB(SetTargetFramerateCB *pCallback) {
  if (pCallback != nullptr) {
    if (_pendingFrameRate != 0) {
      pCallback->SetTargetFramerate(static_cast<int>(_moduleId & 0xFFFF),
                                    static_cast<int>(_pendingFrameRate));
    }
  } else if (_framerateCb != nullptr) {
    _framerateCb->SetTargetFramerate(static_cast<int>(_moduleId & 0xFFFF), 0);
    _pendingFrameRate = 0;
  }
  _framerateCb = pCallback;
  return 0;
}

int VPMFramePreprocessor::EnableMirrorLeftRight(int iEnable) {
  _mirrorLeftRight = iEnable;
  return 0;
}

void VPMFramePreprocessor::Reset() {
  _frameCount = 0;
  _frameCount2 = 0;
  if (_decimator != nullptr) _decimator->Reset();
  if (_contentMetrics != nullptr) *_contentMetrics = VideoContentMetrics{};
  if (_spatialResampler != nullptr) _spatialResampler->Reset();
  _enableCA = 0;
}

int VPMFramePreprocessor::EnableTemporalDecimation(int iEnable) {
  if (_decimator == nullptr) return -1;
  _decimator->EnableTemporalDecimation(iEnable);
  return 0;
}

int VPMFramePreprocessor::SetTargetResolution(unsigned uiWidth, unsigned uiHeight,
                                              unsigned uiFrameRate) {
  if (uiWidth == 0 || uiHeight == 0 || uiFrameRate == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId),
              "Invaild argument. width:%u height:%u frameRate:%u", uiWidth, uiHeight, uiFrameRate);
    return -3;
  }
  if (_spatialResampler == nullptr || _decimator == nullptr) return -1;
  const int iRc = _spatialResampler->SetTargetFrameSize(uiWidth, uiHeight);
  if (iRc < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId),
              "SetTargetResolution failed!width:%u height:%u frameRate:%u", uiWidth, uiHeight,
              uiFrameRate);
    return iRc;
  }
  _targetFrameWidth = uiWidth;
  _targetFrameHeight = uiHeight;
  if (_framerateCb != nullptr) {
    _framerateCb->SetTargetFramerate(static_cast<int>(_moduleId & 0xFFFF),
                                     static_cast<int>(uiFrameRate));
  } else {
    _pendingFrameRate = uiFrameRate;
  }
  const int iRate = uiFrameRate > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(uiFrameRate);
  const int iDec = _decimator->SetTargetFrameRate(iRate);
  if (iDec < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId),
              "SetTargetFrameRate frameRate:%u failed!", uiFrameRate);
    return iDec;
  }
  return 0;
}

int VPMFramePreprocessor::SetEnable16BitCrop(int8_t cEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, static_cast<int>(_moduleId), "iEnable16BitCrop:%d",
            cEnable);
  _enable16BitCrop = static_cast<uint8_t>(cEnable);
  return 0;
}

int VPMFramePreprocessor::SetTargetCodecType(VideoCodecType eType) {
  _targetCodecType = static_cast<int32_t>(eType);
  return _spatialResampler != nullptr ? _spatialResampler->SetTargetCodecType(eType) : -1;
}

int VPMFramePreprocessor::SetMaxFrameRate(unsigned uiFrameRate) {
  if (uiFrameRate == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId), "maxFrameRate == 0");
    return -3;
  }
  if (_decimator == nullptr) return -1;
  _maxFrameRate = uiFrameRate;
  return _decimator->SetMaxFrameRate(uiFrameRate);
}

uint32_t VPMFramePreprocessor::DecimatedFrameRate() {
  return _decimator != nullptr ? _decimator->DecimatedFrameRate() : 0;
}

uint32_t VPMFramePreprocessor::TargetFrameRate() {
  return _decimator != nullptr ? static_cast<uint32_t>(_decimator->TargetFrameRate()) : 0;
}

uint32_t VPMFramePreprocessor::DecimatedWidth(int) {
  return _spatialResampler != nullptr ? _spatialResampler->OutputWidth() : 0;
}

uint32_t VPMFramePreprocessor::DecimatedHeight(int) {
  return _spatialResampler != nullptr ? _spatialResampler->OutputHeight() : 0;
}

void VPMFramePreprocessor::SetInputFrameResampleMode(VideoFrameResampling eMode) {
  if (_spatialResampler != nullptr) _spatialResampler->SetInputFrameResampleMode(eMode);
}

int VPMFramePreprocessor::EnableContentAnalysis(int iEnable) {
  _enableCA = iEnable;
  return 0;
}

int VPMFramePreprocessor::SearchFromAlignResolution(unsigned uiWidth, unsigned uiAlignedHeight) {
  for (int i = 0; i < kResolutionRows; ++i) {
    if (kResolutions[i][0] == uiWidth && AlignedHeight(kResolutions[i][1]) == uiAlignedHeight) {
      return i;
    }
  }
  return -1;
}

void VPMFramePreprocessor::ResolutionRow(int iRow, unsigned *puiWidth, unsigned *puiHeight) {
  if (iRow < 0 || iRow >= kResolutionRows) {
    *puiWidth = *puiHeight = 0;
    return;
  }
  *puiWidth = kResolutions[iRow][0];
  *puiHeight = kResolutions[iRow][1];
}

int VPMFramePreprocessor::PreprocessFrame(const VideoFrame *pFrame, VideoFrame **ppOut,
                                          int iResizeMode) {
  if (pFrame == nullptr || ppOut == nullptr || pFrame->_width == 0 || pFrame->_height == 0) {
    return -3;
  }
  if (_spatialResampler == nullptr || _decimator == nullptr || _contentMetrics == nullptr) {
    return -1;  // construction ran short of memory
  }
  // A pixel-buffer reference is the picture itself: nothing here touches it.
  if (pFrame->_rawType == kVideoPixelBuffer) {
    *ppOut = const_cast<VideoFrame *>(pFrame);
    return 0;
  }
  const int iId = static_cast<int>(_moduleId);
  const int64_t llNowMs = ProcessingNowMs();
  if (_rateWindowStartMs == 0) _rateWindowStartMs = llNowMs;
  if (llNowMs - _rateWindowStartMs > kRateWindowMs) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId,
              "_inComeRate:%2d, _oldRate:%2d, _newRate:%2d, TargetFrameRate:%2d",
              static_cast<int>(_inComeRate), static_cast<int>(_oldRate), static_cast<int>(_newRate),
              _decimator->TargetFrameRate());
    _rateWindowStartMs = llNowMs;
    _inComeRate = _oldRate = _newRate = 0;
  }
  _decimator->UpdateIncomingFrameRate();
  ++_inComeRate;
  if (_decimator->DropFrameNew() != 0) {
    // Counted by the decimator; the line goes out for the first drop and every 512th.
    if ((_dropTraceCount++ & kTraceMask) == 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId, "New Drop frame due to frame rate");
    }
    return 1;
  }
  ++_newRate;

  const bool bPortrait = _targetFrameWidth < _targetFrameHeight;
  if (_targetFrameWidth != _searchedWidth || _targetFrameHeight != _searchedHeight) {
    _searchIndex = bPortrait ? SearchFromAlignResolution(_targetFrameHeight, _targetFrameWidth)
                             : SearchFromAlignResolution(_targetFrameWidth, _targetFrameHeight);
    _searchedWidth = _targetFrameWidth;
    _searchedHeight = _targetFrameHeight;
  }
  unsigned uiDw = 0, uiDh = 0;
  ResolutionRow(_searchIndex, &uiDw, &uiDh);
  if (bPortrait) {
    const unsigned uiSwap = uiDw;
    uiDw = uiDh;
    uiDh = uiSwap;
  }
  if ((g_uiSurfaceTraceCount.fetch_add(1, std::memory_order_relaxed) & kTraceMask) == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId, "frame->GetSurfaceType() = %d,_searchIndex = %d",
              static_cast<int>(pFrame->_surfaceType), _searchIndex);
  }

  if (pFrame->_surfaceType != VideoFrame::kSurfaceNone) {
    const bool bTable = _searchIndex != -1 && pFrame->_isMetaData == 0;
    const uint32_t uiOutW = bTable ? uiDw : _targetFrameWidth;
    const uint32_t uiOutH = bTable ? uiDh : _targetFrameHeight;
    DropSurface(_resampledFrame);
    if (_resampledFrame.CopyFrame(*pFrame) != 0) return -1;
    _resampledFrame._targetWidth = uiOutW;
    _resampledFrame._targetHeight = uiOutH;
    _spatialResampler->SetOutputWidth(uiOutW);
    _spatialResampler->SetOutputHeight(uiOutH);
    ViESurfaceOutput *pOutput = dynamic_cast<ViESurfaceOutput *>(_resampledFrame._surface);
    if (pOutput != nullptr) {
      pOutput->SetOutputSize(uiOutW, uiOutH);
      pOutput->SetMirror(_mirrorLeftRight);
    }
    _resampledFrame._captureTimeUs = pFrame->_captureTimeUs;
    *ppOut = &_resampledFrame;
    return 0;
  }

  // A surface still held from an earlier surface frame was handed on with that frame; the
  // output must own memory again before pixels go into it.
  if (_resampledFrame._surfaceType != VideoFrame::kSurfaceNone) DropSurface(_resampledFrame);
  int iResult = 0;
  if (_searchIndex == -1) {
    iResult = _spatialResampler->ResampleFrame(*pFrame, _resampledFrame, iResizeMode);
  } else {
    iResult = _spatialResampler->SetTargetFrameSize(uiDw, uiDh);
    iResult += _spatialResampler->ResampleFrame(*pFrame, _alignedFrame, iResizeMode);
    if (iResult != 0) return iResult;
    if (_enable16BitCrop != 0) {
      iResult = CopyAligned(*pFrame);
      if (iResult != 0) return iResult;
      _resampledFrame._targetWidth = uiDw;
      _resampledFrame._targetHeight = uiDh;
    } else {
      iResult = bPortrait
                    ? _spatialResampler->SetTargetFrameSize(_targetFrameHeight, _targetFrameWidth)
                    : _spatialResampler->SetTargetFrameSize(_targetFrameWidth, _targetFrameHeight);
      iResult += _spatialResampler->ResampleFrame(_alignedFrame, _resampledFrame, 1);
    }
  }
  if (iResult != 0) return iResult;
  if (_mirrorLeftRight == 0) {
    *ppOut = &_resampledFrame;
    return 0;
  }
  return Mirror(ppOut);
}

int VPMFramePreprocessor::CopyAligned(const VideoFrame &stFrame) {
  const uint32_t w = _alignedFrame._width, h = _alignedFrame._height;
  const uint64_t ullBytes = I420Bytes(w, h);
  const uint64_t ullNeed = static_cast<uint64_t>(w) * h * 3 / 2 + 16;
  if (_alignedFrame._buffer == nullptr || _alignedFrame._length < ullBytes) return -1;
  if (_resampledFrame._size < ullNeed &&
      (ullNeed > VideoFrame::kMaxBufferSize ||
       _resampledFrame.VerifyAndAllocate(static_cast<uint32_t>(ullNeed)) != 0)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId),
              "VerifyAndAllocate() failed!size=%d", static_cast<int>(ullNeed));
    return -1;
  }
  _resampledFrame.SetRawType(kVideoI420);  // pixels replace whatever the buffer held
  const size_t uiLuma = static_cast<size_t>(w) * h;
  const size_t uiChroma = static_cast<size_t>(w / 2) * (h / 2);
  uint8_t *pucDst = _resampledFrame._buffer;
  const uint8_t *pucSrc = _alignedFrame._buffer;
  const size_t uiRoom = _resampledFrame._size;
  if (PreProcess_Copy2d2d(pucDst, uiRoom, pucSrc, w, h) != 0 ||
      PreProcess_Copy2d2d(pucDst + uiLuma, uiRoom - uiLuma, pucSrc + uiLuma, w / 2, h / 2) != 0 ||
      PreProcess_Copy2d2d(pucDst + uiLuma + uiChroma, uiRoom - uiLuma - uiChroma,
                          pucSrc + uiLuma + uiChroma, w / 2, h / 2) != 0) {
    return -1;
  }
  _resampledFrame._width = w;
  _resampledFrame._height = h;
  const uint64_t ullLength = static_cast<uint64_t>(w) * h * 3 / 2;
  if (ullLength <= _resampledFrame._size)
    _resampledFrame._length = static_cast<uint32_t>(ullLength);
  _resampledFrame._timeStamp = stFrame._timeStamp;
  _resampledFrame._captureTimeUs = stFrame._captureTimeUs;
  _resampledFrame._renderTimeMs = _alignedFrame._renderTimeMs;
  return 0;
}

int VPMFramePreprocessor::Mirror(VideoFrame **ppOut) {
  const uint32_t uiSize = _resampledFrame._size;
  const uint32_t w = _resampledFrame._width, h = _resampledFrame._height;
  if (_mirroredFrame._surfaceType != VideoFrame::kSurfaceNone || uiSize == 0 ||
      _resampledFrame._length < I420Bytes(w, h) || _mirroredFrame.VerifyAndAllocate(uiSize) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId),
              "VerifyAndAllocate() failed!size=%d", static_cast<int>(uiSize));
    return -1;
  }
  _mirroredFrame.SetRawType(kVideoI420);
  const int iRc = MirrorI420LeftRight(_resampledFrame._buffer, _mirroredFrame._buffer, w, h);
  if (iRc != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, static_cast<int>(_moduleId),
              "inFrame=%p, outFrame=%p, width=%d, height=%d",
              static_cast<void *>(_resampledFrame._buffer),
              static_cast<void *>(_mirroredFrame._buffer), static_cast<int>(w),
              static_cast<int>(h));
    return iRc;
  }
  _mirroredFrame._width = _mirroredFrame._targetWidth = w;
  _mirroredFrame._height = _mirroredFrame._targetHeight = h;
  _mirroredFrame._renderTimeMs = _resampledFrame._renderTimeMs;
  _mirroredFrame._timeStamp = _resampledFrame._timeStamp;
  _mirroredFrame._captureTimeUs = _resampledFrame._captureTimeUs;
  if (_resampledFrame._length <= _mirroredFrame._size)
    _mirroredFrame._length = _resampledFrame._length;
  *ppOut = &_mirroredFrame;
  return 0;
}

// ---- VideoProcessingModuleImpl ----

VideoProcessingModuleImpl::VideoProcessingModuleImpl(int32_t iId)
    : _id(iId), _mutex(CriticalSectionWrapper::CreateCriticalSection()) {
  _framePreProcessor.SetModuleId(static_cast<uint32_t>(iId));
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "Created");
}

VideoProcessingModuleImpl::~VideoProcessingModuleImpl() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, _id, "Destroyed");
  delete _mutex;
}

int32_t VideoProcessingModuleImpl::Id() const {
  CriticalSectionScoped lock(_mutex);
  return _id;
}

void VideoProcessingModuleImpl::Reset() {
  CriticalSectionScoped lock(_mutex);
  _framePreProcessor.Reset();
}

int VideoProcessingModuleImpl::EnableTemporalDecimation(int iEnable) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.EnableTemporalDecimation(iEnable);
}

int VideoProcessingModuleImpl::SetTargetResolution(unsigned uiWidth, unsigned uiHeight,
                                                   unsigned uiFrameRate) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.SetTargetResolution(uiWidth, uiHeight, uiFrameRate);
}

int VideoProcessingModuleImpl::SetEnable16BitCrop(int8_t cEnable) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.SetEnable16BitCrop(cEnable);
}

int VideoProcessingModuleImpl::SetTargetCodecType(VideoCodecType eType) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.SetTargetCodecType(eType);
}

int VideoProcessingModuleImpl::SetMaxFrameRate(unsigned uiFrameRate) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.SetMaxFrameRate(uiFrameRate);
}

uint32_t VideoProcessingModuleImpl::DecimatedFrameRate() {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.DecimatedFrameRate();
}

uint32_t VideoProcessingModuleImpl::TargetFrameRate() {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.TargetFrameRate();
}

uint32_t VideoProcessingModuleImpl::DecimatedWidth(int iStatus) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.DecimatedWidth(iStatus);
}

uint32_t VideoProcessingModuleImpl::DecimatedHeight(int iStatus) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.DecimatedHeight(iStatus);
}

void VideoProcessingModuleImpl::SetInputFrameResampleMode(VideoFrameResampling eMode) {
  CriticalSectionScoped lock(_mutex);
  _framePreProcessor.SetInputFrameResampleMode(eMode);
}

int VideoProcessingModuleImpl::PreprocessFrame(const VideoFrame *pFrame, VideoFrame **ppOut,
                                               int iResizeMode) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.PreprocessFrame(pFrame, ppOut, iResizeMode);
}

VideoContentMetrics *VideoProcessingModuleImpl::ContentMetrics() {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.ContentMetrics();
}

int VideoProcessingModuleImpl::EnableContentAnalysis(int iEnable) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.EnableContentAnalysis(iEnable);
}

void VideoProcessingModuleImpl::SetUpResampleCallback(ViEUpResample *pCallback) {
  CriticalSectionScoped lock(_mutex);
  _framePreProcessor.SetUpResampleCallback(pCallback);
}

int VideoProcessingModuleImpl::RegisterFramerateCB(SetTargetFramerateCB *pCallback) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.RegisterFramerateCB(pCallback);
}

int VideoProcessingModuleImpl::EnableMirrorLeftRight(int iEnable) {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.EnableMirrorLeftRight(iEnable);
}

uint32_t VideoProcessingModuleImpl::DroppedFrames() {
  CriticalSectionScoped lock(_mutex);
  return _framePreProcessor.DroppedFrames();
}

}  // namespace channel
}  // namespace vxe_engine
