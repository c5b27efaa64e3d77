#include "engine/coding/h264_encoder.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/coding/generic_encoder.h"
#include "engine/coding/video_coding_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {

namespace {

constexpr int kId = 0;
constexpr unsigned long kThreadWaitMs = 5000;
constexpr uint32_t kRestoreValue = 0xFFFF;

void *QV264_Malloc(uint64_t, uint32_t uiSize) {
  return Malloc(uiSize);
}

void QV264_Free(uint64_t, void *pBlock) {
  Free(pBlock);
}

void QV264_Log(uint64_t, int32_t iLevel, const char *pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  TraceCodecLibraryLine(iLevel, pszFormat, ap);
  va_end(ap);
}

uint32_t Round16(uint32_t uiValue) {
  return (uiValue + 15u) & ~15u;
}

// Whether a pixel buffer of uiBufW x uiBufH is scaled to give a uiW x uiH picture: not when it is
// that size, or one odd row or column more (the picture leaves that row or column out).
bool NeedsScaling(uint32_t uiBufW, uint32_t uiBufH, uint32_t uiW, uint32_t uiH) {
  return (uiBufW & ~1u) != uiW || (uiBufH & ~1u) != uiH;
}

// The NV12 picture of uiBufW x uiBufH as an I420 picture of uiW x uiH (both even) at pucDst. A
// buffer that needs scaling is scaled whole; its chroma goes through pucScratch (uiW x uiH / 2
// bytes). 0 or libyuv's result.
int ConvertNv12(const uint8_t *pucY, int iStrideY, const uint8_t *pucUV, int iStrideUV,
                uint32_t uiBufW, uint32_t uiBufH, uint8_t *pucDst, uint32_t uiW, uint32_t uiH,
                uint8_t *pucScratch) {
  uint8_t *pucDstU = pucDst + uiW * uiH;
  uint8_t *pucDstV = pucDstU + uiW * uiH / 4;
  const int iW = static_cast<int>(uiW);
  const int iH = static_cast<int>(uiH);
  if (!NeedsScaling(uiBufW, uiBufH, uiW, uiH)) {
    return libyuv::NV12ToI420(pucY, iStrideY, pucUV, iStrideUV, pucDst, iW, pucDstU, iW / 2,
                              pucDstV, iW / 2, iW, iH);
  }
  const int iBufW = static_cast<int>(uiBufW);
  const int iBufH = static_cast<int>(uiBufH);
  libyuv::ScalePlane(pucY, iStrideY, iBufW, iBufH, pucDst, iW, iW, iH, libyuv::kFilterBox);
  const int iRet = libyuv::UVScale(pucUV, iStrideUV, (iBufW + 1) / 2, (iBufH + 1) / 2, pucScratch,
                                   iW, iW / 2, iH / 2, libyuv::kFilterBox);
  if (iRet != 0) return iRet;
  libyuv::SplitUVPlane(pucScratch, iW, pucDstU, iW / 2, pucDstV, iW / 2, iW / 2, iH / 2);
  return 0;
}

}  // namespace

std::atomic<uint64_t> H264Encoder::s_uiEncodeKeyFrames{0};
std::atomic<uint64_t> H264Encoder::s_uiEncodeDeltaFrames{0};
std::atomic<uint64_t> H264Encoder::s_uiEncodeBytesOut{0};
std::atomic<uint32_t> H264Encoder::s_uiEncOverTimeMs{0};

H264Encoder::H264Encoder()
    : m_pCodecLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pPoolLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pQueueLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pSliceLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pEvent(EventWrapper::Create()) {
  if (m_pEvent == nullptr) VXE_TRACE(kTraceKindModule, kTraceError, kId, "EventLinux Create error");
  for (uint32_t i = 0; i < kPoolImages; ++i) {
    std::unique_ptr<PoolImage> pImage(new (std::nothrow) PoolImage());
    if (!pImage) continue;
    pImage->image._rawType = kRawTypePixelBuffer;
    pImage->image._frameWord3 = 1;
    pImage->image._surfaceType = 5;
    GrowPoolImage(pImage.get(), kPoolWidth * kPoolHeight * 3 / 2);
    m_vPool.push_back(pImage.get());
    m_vAll.push_back(std::move(pImage));
  }
}

H264Encoder::~H264Encoder() {
  Release();
  delete m_pThread;
  for (SliceBuffer &s : m_astSlices)
    Free(s.pucData);
  for (auto &pImage : m_vAll)
    AlignFree(reinterpret_cast<const char *>(pImage->pucBlock));
  delete m_pEvent;
  delete m_pSliceLock;
  delete m_pQueueLock;
  delete m_pPoolLock;
  delete m_pCodecLock;
}

bool H264Encoder::GrowPoolImage(PoolImage *pImage, uint32_t uiBytes) {
  if (pImage->uiCapacity >= uiBytes) return true;
  uint8_t *pucBlock = static_cast<uint8_t *>(AlignMalloc(uiBytes));
  if (pucBlock == nullptr) return false;
  AlignFree(reinterpret_cast<const char *>(pImage->pucBlock));
  pImage->pucBlock = pucBlock;
  pImage->uiCapacity = uiBytes;
  pImage->image._buffer = pucBlock;
  pImage->image._allocated = uiBytes;
  return true;
}

void AppPrintf(const char *, ...) {}

void *AppMalloc(uint32_t uiSize, uint32_t uiAlignment) {
  uint64_t ullSize = uiSize;
  if (uiAlignment > 1) ullSize = (ullSize + uiAlignment - 1) / uiAlignment * uiAlignment;
  if (ullSize > 0xFFFFFFFFull) return nullptr;
  return Malloc(static_cast<uint32_t>(ullSize));
}

void AppFree(void *pBlock) {
  Free(pBlock);
}

int H264Encoder::VersionStatic(char *pszBuffer, int iLength) {
  static const char kVersion[] = "QV/H264 version 1.0.0\n";
  const int iNeed = static_cast<int>(sizeof(kVersion) - 1);
  if (pszBuffer == nullptr || iLength < iNeed) return kVcmParameterError;
  memcpy(pszBuffer, kVersion, static_cast<size_t>(iNeed));
  return iNeed;
}

int H264Encoder::ChooseThreadCount(uint32_t uiWidth, uint32_t uiHeight, int32_t iSliceBytes) {
  if (iSliceBytes != 0) return 1;
  const bool bLandscape = uiWidth >= 960 && uiHeight >= 540;
  const bool bPortrait = uiWidth >= 540 && uiWidth < 960 && uiHeight >= 960;
  if (!bLandscape && !bPortrait) return 1;
  int iCpus = 0;
  SysInfoGetIos::GetCPUNum(&iCpus);
  VXE_TRACE(kTraceKindGeneral, kTraceError, kId, "cpu num %d", iCpus);
  if (iCpus == 2 || iCpus == 4) return 2;
  if (iCpus >= 6) return 4;
  return 1;
}

bool H264Encoder::EnsureEncodedBuffer(uint32_t uiBytes) {
  if (m_stEncoded._buffer != nullptr && m_stEncoded._size >= uiBytes) return true;
  uint8_t *pucBuffer = static_cast<uint8_t *>(Malloc(uiBytes));
  if (pucBuffer == nullptr) return false;
  Free(m_stEncoded._buffer);
  m_stEncoded._buffer = pucBuffer;
  m_stEncoded._size = uiBytes;
  m_stEncoded._length = 0;
  return true;
}

int H264Encoder::SendControlLocked() {
  const uint32_t uiRet = IQV264E_Control(m_hEncoder, IQV264E_CTRL_SET, &m_stCtrl);
  if (uiRet == IQV264E_OK) {
    m_stSentCtrl = m_stCtrl;
    m_bCtrlSent = true;
  }
  return static_cast<int>(uiRet);
}

int H264Encoder::InitEncode(const VideoCodec *pInst, int iNumberOfCores, uint32_t,
                            int iUseRefSettings) {
  if (pInst == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "inst == NULL");
    return kVcmParameterError;
  }
  if (pInst->maxFramerate < 1 || pInst->maxFramerate > 60) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "inst->maxFramerate:%d", pInst->maxFramerate);
    return kVcmParameterError;
  }
  if (pInst->width == 0 || pInst->height == 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "inst->width:%d,inst->height:%d", pInst->width,
              pInst->height);
    return kVcmParameterError;
  }
  if (iNumberOfCores < 1) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "numberOfCores:%d", iNumberOfCores);
    return kVcmParameterError;
  }
  const VideoCodecH264 &h = pInst->specific.h264;
  int32_t aiRefs[3] = {1, 0, 0};
  if (iUseRefSettings != 0) {
    aiRefs[0] = h.shortTermRefCount;
    aiRefs[1] = h.longTermRefCount;
    aiRefs[2] = h.longTermRefInterval;
  }
  if (h.multilayerMode == 3 && aiRefs[0] <= 1) aiRefs[0] = 2;

  bool bRebuilt = false;
  {
    CriticalSectionScoped lock(m_pCodecLock);
    m_bLtrMode = iUseRefSettings != 0;
    const VideoCodecH264 &o = m_stSettings.specific.h264;
    const bool bUnchanged =
        m_hEncoder != nullptr && h.maxWidth == o.maxWidth && h.maxHeight == o.maxHeight &&
        memcmp(aiRefs, m_aiRefs, sizeof(aiRefs)) == 0 && pInst->width == m_stSettings.width &&
        pInst->height == m_stSettings.height && h.quality == o.quality &&
        h.keyFrameMaxInterval == o.keyFrameMaxInterval && h.sliceBytes == o.sliceBytes &&
        h.profile == o.profile && h.rcType == o.rcType && h.cabac == o.cabac &&
        h.dct8x8 == o.dct8x8 && h.swCtrlWord == o.swCtrlWord && h.peakRatio == o.peakRatio &&
        h.swCtrlFloat == o.swCtrlFloat && h.intraRefresh == o.intraRefresh &&
        pInst->specialMode == m_stSettings.specialMode;
    const int iThreads =
        ChooseThreadCount(pInst->width, pInst->height, static_cast<int32_t>(h.sliceBytes));
    bRebuilt = !bUnchanged || iThreads != m_stInit.iThreadNum;
    if (bRebuilt) {
      // Release stops the encoding thread; it must not wait for the thread under this lock.
      m_pCodecLock->Leave();
      const int iRet = Release();
      m_pCodecLock->Enter();
      if (iRet < 0) {
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "h264 enc release failed!");
        return iRet;
      }
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "marker use %d instead of %d thread for %dx%d",
                iThreads, m_stInit.iThreadNum, pInst->width, pInst->height);
      m_stInit.iThreadNum = iThreads;
    }
    memcpy(m_aiRefs, aiRefs, sizeof(aiRefs));

    uint32_t uiWidth = pInst->width;
    uint32_t uiHeight = pInst->height;
    if (h.maxWidth != 0 && uiWidth > h.maxWidth) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "change inst->width:%d to iMaxValue:%d",
                uiWidth, h.maxWidth);
      uiWidth = h.maxWidth;
    }
    if (h.maxHeight != 0 && uiHeight > h.maxHeight) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "change inst->height:%d to iMaxValue:%d",
                uiHeight, h.maxHeight);
      uiHeight = h.maxHeight;
    }

    m_stInit.ullUserData = reinterpret_cast<uint64_t>(this);
    m_stInit.iMaxWidth = h.maxWidth;
    m_stInit.iMaxHeight = h.maxHeight;
    m_stInit.iRefNum = h.refNum == 0 ? 1 : static_cast<int32_t>(h.refNum);
    m_stInit.MallocFxn = QV264_Malloc;
    m_stInit.FreeFxn = QV264_Free;
    m_stInit.LogFxn = QV264_Log;
    m_stInit.StreamFxn = OutputStream;
    m_stInit.iShortTermRefFrmCnt = aiRefs[0];
    m_stInit.iLongTermRefFrmCnt = aiRefs[1];
    m_stInit.iLongTermRefFrmInterval = aiRefs[2];

    tagIQV264E_CTRL_PARAM &c = m_stCtrl;
    c.iQuality = static_cast<int8_t>(h.quality);
    c.iImgWidth = static_cast<int32_t>(uiWidth);
    c.iImgHeight = static_cast<int32_t>(uiHeight);
    c.iImgStride = c.iImgWidth;
    if (pInst->startBitrate <= pInst->maxBitrate) {
      c.iBitRate = static_cast<int32_t>(pInst->startBitrate);
      c.iMaxBitRate = static_cast<int32_t>(pInst->maxBitrate);
    } else if (h.rcType == 1 && m_hEncoder != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId,
                "set VBR bitrate failed !inst->maxBitrate:%d,inst->startBitrate:%d,use old bitrate",
                pInst->maxBitrate, pInst->startBitrate);
    } else {
      c.iBitRate = static_cast<int32_t>(pInst->startBitrate);
      c.iMaxBitRate = static_cast<int32_t>(pInst->startBitrate);
    }
    c.fFrameRate = static_cast<float>(pInst->maxFramerate);
    c.iKeyInterval = static_cast<int32_t>(h.keyFrameMaxInterval);
    c.iSliceBytes = static_cast<int32_t>(h.sliceBytes);
    c.eProfile = static_cast<int32_t>(h.profile);
    c.eRcType = static_cast<int32_t>(h.rcType);
    c.bCabac = static_cast<int32_t>(h.cabac);
    c.bDct8x8 = static_cast<int32_t>(h.dct8x8);
    c.bFmo = static_cast<int32_t>(h.swCtrlWord);
    c.iMIR = static_cast<int32_t>(h.intraRefresh);
    c.fPeakRatio = h.peakRatio;
    c.fSkipThresh = h.swCtrlFloat;
    const uint32_t uiLayers = h.multilayerMode;
    const bool bLayered = uiLayers >= 1 && uiLayers <= 3;
    c.iHierarchical_flag = bLayered ? 1 : 0;
    c.svc_extension_flag = static_cast<int32_t>(h.svc);
    c.temporallayer_num = bLayered ? (uiLayers == 3 ? 3 : 2) : 0;
    c.iSmallPFrame = bLayered ? (uiLayers == 2 ? 2 : 1) : 0;
    c.iLayerRcMode = uiLayers == 3 ? 3 : 0;  // the encoder-ratio word
    c.iDesktopShare = static_cast<int32_t>(h.desktopShare);
    c.bSkip = static_cast<int32_t>(h.skip);
    c.iMinQP = 0;
    c.iMaxQP = 0;
    c.isFastEncode = 0;
    c.isAdaptQPmax = 0;
    c.iFMEThresh = 20;
    c.isEnhanceRegion = 0;
    m_uiSpecialMode = pInst->specialMode;
    m_stSettings = *pInst;

    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "_ctrlCfg: fFrameRate:%f, maxFramerate:%d, iImgWidth:%d, iImgHeight:%d, "
              "iMaxWidth:%d, iMaxHeight:%d, iMaxBitRate:%d, iBitRate:%d, isFastEncode:%d, "
              "eRcType:%d",
              static_cast<double>(c.fFrameRate), pInst->maxFramerate, c.iImgWidth, c.iImgHeight,
              m_stInit.iMaxWidth, m_stInit.iMaxHeight, c.iMaxBitRate, c.iBitRate, c.isFastEncode,
              c.eRcType);
    if (m_stInit.iMaxWidth == 0) m_stInit.iMaxWidth = c.iImgWidth;
    if (m_stInit.iMaxHeight == 0) m_stInit.iMaxHeight = c.iImgHeight;

    if (bRebuilt) {
      const uint64_t ullBytes = static_cast<uint64_t>(m_stInit.iMaxWidth) *
                                static_cast<uint64_t>(m_stInit.iMaxHeight) * 2;
      if (ullBytes == 0 || ullBytes > 0x7FFFFFEFull ||
          !EnsureEncodedBuffer(static_cast<uint32_t>(ullBytes))) {
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "_encodedImage size:%d fail !",
                  static_cast<int>(ullBytes));
        return kVcmNoMemory;
      }
      uint32_t uiRet = IQV264E_Create(&m_hEncoder, &m_stInit);
      if ((uiRet == IQV264E_ERR_MAX_WIDTH || uiRet == IQV264E_ERR_MAX_HEIGHT) &&
          (m_stInit.iMaxWidth > c.iImgWidth || m_stInit.iMaxHeight > c.iImgHeight)) {
        // The library cannot hold the configured maximum: the picture's own size is the
        // maximum, and a larger picture later rebuilds the handle.
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId,
                  "maximum %dx%d refused (0x%x), using the picture size %dx%d", m_stInit.iMaxWidth,
                  m_stInit.iMaxHeight, uiRet, c.iImgWidth, c.iImgHeight);
        m_stInit.iMaxWidth = c.iImgWidth;
        m_stInit.iMaxHeight = c.iImgHeight;
        uiRet = IQV264E_Create(&m_hEncoder, &m_stInit);
      }
      if (uiRet != IQV264E_OK) {
        m_hEncoder = nullptr;
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Create Failed! Return Code:0x%x",
                  uiRet);
        return -1;
      }
      m_bCtrlSent = false;
    }
    tagIQV264E_VERSION stVersion{};
    const uint32_t uiVer = IQV264E_GetVersion(&stVersion);
    if (uiVer != IQV264E_OK) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_GetVersion Failed! Return Code:0x%x",
                uiVer);
      return -1;
    }
    VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, kId,
              "CodecVersion:%s, ReleaseTime:%s, uiCompileVersion:%d", stVersion.CodecVersion,
              stVersion.ReleaseTime, stVersion.uiCompileVersion);
    const int iCtrl = SendControlLocked();
    if (iCtrl != 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Control Failed! Return Code:0x%x",
                static_cast<uint32_t>(iCtrl));
      return -1;
    }
    // A new handle starts its stream with a key frame; new rates or a new frame rate on the
    // handle in use are coded into the next frames as they come, without one.
    if (bRebuilt) m_iKeyRequest = 1;
    m_bInited = true;
  }
  if (bRebuilt) {
    delete m_pThread;
    m_pThread =
        ThreadWrapper::CreateThread(EncodingThreadFunc, this, kHighPriority, "H264EncodingThread");
    unsigned int uiId = 0;
    if (m_pThread == nullptr || !m_pThread->Start(uiId)) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "Create Thread _encodingProcessThread Failed");
      m_bInited = false;
      return -1;
    }
  }
  return 0;
}

int H264Encoder::Encode(const RawImage &stImage, const CodecSpecificInfo *, VideoFrameType &eType,
                        int iSkip) {
  static std::atomic<uint32_t> s_uiCounter{0};
  uint32_t uiCount = ++s_uiCounter;
  if (uiCount > 10000 && uiCount % 60 == 0) s_uiCounter = uiCount = 0;
  if (uiCount % 60 == 0)
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kId,
              "inputImage width %d, inputImage height %d, _buffer %p counter:%d\n", stImage._width,
              stImage._height, static_cast<void *>(stImage._buffer), uiCount);
  if (!m_bInited.load()) return kVcmUninitialized;
  if (stImage._buffer == nullptr) return kVcmParameterError;
  EncodedImageCallback *pCallback = m_pCallback.load();
  if (pCallback == nullptr) return kVcmUninitialized;

  // Only a pixel-buffer frame carries a reference: the bytes of any other frame are pixels and
  // are never read as one.
  CVPixelBufferRef pPixel =
      IsPixelBufferRawType(stImage._rawType)
          ? static_cast<CVPixelBufferRef>(PixelBufferOf(stImage._buffer, stImage._size))
          : nullptr;
  const OSType uiFormat = pPixel != nullptr ? CVPixelBufferGetPixelFormatType(pPixel) : 0;
  const uint32_t uiBufW =
      pPixel != nullptr ? static_cast<uint32_t>(CVPixelBufferGetWidth(pPixel)) : 0;
  const uint32_t uiBufH =
      pPixel != nullptr ? static_cast<uint32_t>(CVPixelBufferGetHeight(pPixel)) : 0;
  if (pPixel == nullptr || (uiFormat != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
                            uiFormat != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "not an NV12 pixel buffer: raw type %u",
              stImage._rawType);
    return kVcmParameterError;
  }
  // The picture is coded at the size the frame claims (the display size), which must be even and
  // within the input limits; a pixel buffer of another size is scaled to it.
  const uint32_t uiWidth = stImage._width;
  const uint32_t uiHeight = stImage._height;
  if (uiWidth == 0 || uiHeight == 0 || uiBufW == 0 || uiBufH == 0 || (uiWidth & 1u) != 0 ||
      (uiHeight & 1u) != 0 || uiWidth > kMaxInputWidth || uiHeight > kMaxInputHeight ||
      uiWidth * uiHeight > kMaxInputPixels) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "frame %ux%u refused: pixel buffer %ux%u, limit %ux%u even", stImage._width,
              stImage._height, uiBufW, uiBufH, kMaxInputWidth, kMaxInputHeight);
    return kVcmParameterError;
  }

  if (uiWidth == m_uiRefusedWidth.load() && uiHeight == m_uiRefusedHeight.load()) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "frame %ux%u refused: the encoder cannot take it",
              uiWidth, uiHeight);
    return kVcmParameterError;
  }
  if (pCallback->IsRecordNeedIDR() != 0 || eType == kKeyFrame) m_iKeyRequest = 1;
  if (m_iLastFrameType.load() == kKeyFrame) eType = kKeyFrame;

  {
    CriticalSectionScoped lock(m_pCodecLock);
    if (Round16(uiWidth) != Round16(static_cast<uint32_t>(m_stCtrl.iImgWidth)) ||
        Round16(uiHeight) != Round16(static_cast<uint32_t>(m_stCtrl.iImgHeight))) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
                "_ctrlCfg.iImgWidth =%d, _ctrlCfg.iImgHeight = %d!", m_stCtrl.iImgWidth,
                m_stCtrl.iImgHeight);
      // The encoding thread rebuilds the handle for the new macroblock count.
    }
  }

  PoolImage *pImage = nullptr;
  {
    CriticalSectionScoped lock(m_pPoolLock);
    if (!m_vPool.empty()) {
      pImage = m_vPool.back();
      m_vPool.pop_back();
    }
  }
  if (pImage == nullptr) {
    CVBufferRelease(pPixel);
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "imagePoolList is empty!");
    return 0;
  }
  const uint32_t uiBytes = uiWidth * uiHeight * 3 / 2;
  // A scaled picture's chroma passes through the room behind the picture.
  const bool bScale = NeedsScaling(uiBufW, uiBufH, uiWidth, uiHeight);
  const uint32_t uiScratch = bScale ? uiWidth * uiHeight / 2 : 0;
  if (!GrowPoolImage(pImage, uiBytes + uiScratch)) {
    ReturnToPool(pImage);
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "no memory for a %ux%u picture", uiWidth,
              uiHeight);
    return kVcmNoMemory;
  }
  RawImage &dst = pImage->image;
  dst._width = uiWidth;
  dst._height = uiHeight;
  dst._frameWord0 = stImage._frameWord0;
  dst._frameWord1 = stImage._frameWord1;
  dst._timeStamp = stImage._timeStamp;
  dst._renderTimeMs = stImage._renderTimeMs;
  dst._captureWord = stImage._captureWord;
  dst._rotation = stImage._rotation;
  dst._camera = stImage._camera;
  dst._flip = stImage._flip;
  dst._frameWord2 = stImage._frameWord2;
  dst._size = uiBytes;

  CVPixelBufferLockBaseAddress(pPixel, kCVPixelBufferLock_ReadOnly);
  const uint8_t *pucY = static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pPixel, 0));
  const uint8_t *pucUV =
      static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pPixel, 1));
  const int iStrideY = static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(pPixel, 0));
  const int iStrideUV = static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(pPixel, 1));
  const int iConv = (pucY == nullptr || pucUV == nullptr)
                        ? -1
                        : ConvertNv12(pucY, iStrideY, pucUV, iStrideUV, uiBufW, uiBufH, dst._buffer,
                                      uiWidth, uiHeight, dst._buffer + uiBytes);
  CVPixelBufferUnlockBaseAddress(pPixel, kCVPixelBufferLock_ReadOnly);
  if (iConv != 0) {
    ReturnToPool(pImage);
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "NV12 conversion failed: %d", iConv);
    return kVcmParameterError;
  }
  CVBufferRelease(pPixel);

  {
    CriticalSectionScoped lock(m_pQueueLock);
    m_dQueue.push_back(pImage);
  }
  m_iPendingSkip = iSkip;
  if (m_pEvent != nullptr) m_pEvent->Set();
  return 0;
}

void H264Encoder::ReturnToPool(PoolImage *pImage) {
  CriticalSectionScoped lock(m_pPoolLock);
  m_vPool.push_back(pImage);
}

int H264Encoder::EncodingThreadFunc(void *pObject) {
  return static_cast<H264Encoder *>(pObject)->EncodingProcess() ? 1 : 0;
}

bool H264Encoder::EncodingProcess() {
  const int iWait = m_pEvent != nullptr ? m_pEvent->Wait(kThreadWaitMs) : kEventError;
  if (iWait == kEventError)
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "pthread_wait error:%d", iWait);
  if (!m_bInited.load()) return true;
  PoolImage *pImage = nullptr;
  {
    CriticalSectionScoped lock(m_pQueueLock);
    if (m_dQueue.empty()) return true;
    pImage = m_dQueue.front();
    m_dQueue.pop_front();
  }
  bool bDeliver = false;
  bool bRequestedKey = false;
  bool bKeepRunning = true;
  {
    CriticalSectionScoped lock(m_pCodecLock);
    bKeepRunning = EncodeImageLocked(pImage, &bDeliver, &bRequestedKey);
  }
  if (bDeliver) Deliver(pImage, bRequestedKey);
  ReturnToPool(pImage);
  return bKeepRunning;
}

bool H264Encoder::EncodeImageLocked(PoolImage *pImage, bool *pbDeliver, bool *pbRequestedKey) {
  const RawImage &img = pImage->image;
  const int32_t iW = static_cast<int32_t>(img._width);
  const int32_t iH = static_cast<int32_t>(img._height);
  if (m_hEncoder == nullptr) return true;
  if (iW != m_stCtrl.iImgWidth || iH != m_stCtrl.iImgHeight) {
    const int iThreads = ChooseThreadCount(img._width, img._height, m_stCtrl.iSliceBytes);
    const bool bNewMbCount =
        Round16(img._width) != Round16(static_cast<uint32_t>(m_stCtrl.iImgWidth)) ||
        Round16(img._height) != Round16(static_cast<uint32_t>(m_stCtrl.iImgHeight));
    if (iThreads != m_stInit.iThreadNum || bNewMbCount) {
      const tagIQV264E_INIT_PARAM stOldInit = m_stInit;
      const tagIQV264E_CTRL_PARAM stOldCtrl = m_stCtrl;
      const uint32_t uiDel = IQV264E_Delete(m_hEncoder);
      m_hEncoder = nullptr;
      if (uiDel != IQV264E_OK)
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "H264Enc_Delete Failed! Return Code:0x%x",
                  uiDel);
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "marker use %d instead of %d thread for %dx%d",
                iThreads, m_stInit.iThreadNum, iW, iH);
      m_stInit.iThreadNum = iThreads;
      if (bNewMbCount) {
        m_stInit.iMaxWidth = iW;
        m_stInit.iMaxHeight = iH;
      }
      m_stCtrl.iImgWidth = iW;
      m_stCtrl.iImgHeight = iH;
      m_stCtrl.iImgStride = iW;
      m_stCtrl.isEnhanceRegion = 0;
      // The joined frame must hold the largest frame of the new size.
      const uint64_t ullBytes = static_cast<uint64_t>(m_stInit.iMaxWidth) * m_stInit.iMaxHeight * 2;
      if (!EnsureEncodedBuffer(static_cast<uint32_t>(ullBytes))) {
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "_encodedImage size:%d fail !",
                  static_cast<int>(ullBytes));
        return false;
      }
      uint32_t uiCreate = IQV264E_Create(&m_hEncoder, &m_stInit);
      if (uiCreate != IQV264E_OK) {
        m_hEncoder = nullptr;
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Create Failed! Return Code:0x%x",
                  uiCreate);
        // A size the library cannot take is refused from now on; the previous configuration
        // keeps encoding.
        m_uiRefusedWidth = img._width;
        m_uiRefusedHeight = img._height;
        m_stInit = stOldInit;
        m_stCtrl = stOldCtrl;
        uiCreate = IQV264E_Create(&m_hEncoder, &m_stInit);
        if (uiCreate != IQV264E_OK) {
          m_hEncoder = nullptr;
          return false;
        }
        m_bCtrlSent = false;
        return SendControlLocked() == 0;
      }
      const int iCtrl = SendControlLocked();
      if (iCtrl != 0) {
        VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Control Failed! Return Code:0x%x",
                  static_cast<uint32_t>(iCtrl));
        return false;
      }
    } else {
      const int32_t aiOld[3] = {m_stCtrl.iImgWidth, m_stCtrl.iImgHeight, m_stCtrl.iImgStride};
      m_stCtrl.iImgWidth = iW;
      m_stCtrl.iImgHeight = iH;
      m_stCtrl.iImgStride = iW;
      if (SendControlLocked() != 0) {
        VXE_TRACE(kTraceKindModule, kTraceError, kId,
                  "IQV264E_Control fail! iImgWidth[%d] > iImgHeight[%d]", iW, iH);
        m_stCtrl.iImgWidth = aiOld[0];
        m_stCtrl.iImgHeight = aiOld[1];
        m_stCtrl.iImgStride = aiOld[2];
        return true;
      }
    }
    m_iKeyRequest = 1;
  }

  m_stCtrl.bSkip = m_iPendingSkip.exchange(0) != 0 ? 1 : 0;
  if (!m_bCtrlSent || memcmp(&m_stCtrl, &m_stSentCtrl, sizeof(m_stCtrl)) != 0) {
    if (SendControlLocked() != 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "IQV264E_Control fail! iImgWidth[%d] > iImgHeight[%d]", m_stCtrl.iImgWidth,
                m_stCtrl.iImgHeight);
      return true;
    }
  }

  tagIQV264E_INARGS stIn{};
  stIn.pucY = img._buffer;
  stIn.pucU = img._buffer + img._width * img._height;
  stIn.pucV = img._buffer + img._width * img._height * 5 / 4;
  bool bUsedLtr = false;
  if (m_bLtrRequest && m_bLtrMode) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Build ref,0x%x", img._timeStamp);
    stIn.bCurFrmUseLTR = 1;
    for (int32_t &i : stIn.iLTRFIdxArray)
      i = -1;
    stIn.iLTRFIdxArray[0] = m_sLtrIndex;
    int32_t aiLong[IQV264E_LTR_INDEX_COUNT];
    if (IQV264E_GetLongIndex(m_hEncoder, aiLong) == IQV264E_OK)
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Encode Index[0:8]:%d,%d,%d,%d,%d,%d,%d,%d,%d",
                aiLong[0], aiLong[1], aiLong[2], aiLong[3], aiLong[4], aiLong[5], aiLong[6],
                aiLong[7], aiLong[8]);
    bUsedLtr = true;
  } else {
    m_bLtrRequest = false;
    for (int32_t &i : stIn.iLTRFIdxArray)
      i = -1;
  }
  if (m_iKeyRequest.load() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Request enc Key Frame! CurTickMs:%ld ",
              static_cast<long>(VcmWallClockMs()));
    stIn.bForceKeyFrame = 1;
  }
  tagIQV264E_OUTARGS stOut{};
  ClearSlices();
  const int64_t llStart = VcmWallClockMs();
  const uint32_t uiRet = IQV264E_Encode(m_hEncoder, &stIn, &stOut);
  const int64_t llEnd = VcmWallClockMs();
  m_dMotion0 = stOut.dIntraShare;
  m_dMotion1 = stOut.dMeanMotion;
  if (stOut.iStreamLen > kMaxStreamLen) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId,
              "stOutArgs.iStreamLen is :%d > MAX_STREAMLEN:%d!", stOut.iStreamLen, kMaxStreamLen);
    m_iKeyRequest = 1;
    ClearSlices();
    return true;
  }
  if (uiRet != IQV264E_OK) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Encode Failed! Return Code:0x%x", uiRet);
    ClearSlices();
    return true;
  }
  UpdateEncodeTime(llStart, llEnd);
  m_stEncoded._length = CopySliceData(m_stInit.iThreadNum < 1 ? 1 : m_stInit.iThreadNum);
  if (bUsedLtr) {
    *pbRequestedKey = true;
    m_bLtrRequest = false;
    m_sLtrIndex = -1;
  }
  if (m_stEncoded._length == 0) return true;

  VideoFrameType eType = kDeltaFrame;
  bool bUpdateLast = true;
  if (stOut.eFrmType == 2 || stOut.eFrmType == 3) {
    eType = kKeyFrame;
    m_iKeyRequest = 0;
  } else if (stOut.eFrmType == 1) {
    eType = kDeltaFrame;
  } else if (stOut.eFrmType == 0) {
    eType =
        IsReferenceFrame(m_stEncoded._buffer, m_stEncoded._length) ? kRefDeltaFrame : kDeltaFrame;
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "IQV264E_Encode! err stOutArgs.eFrmType:%d",
              stOut.eFrmType);
    bUpdateLast = false;
  }
  if (bUpdateLast) m_iLastFrameType = eType;
  if (eType == kKeyFrame)
    ++s_uiEncodeKeyFrames;
  else
    ++s_uiEncodeDeltaFrames;
  s_uiEncodeBytesOut += m_stEncoded._length;
  if (m_uiSpecialMode == 1 && m_stCtrl.iBitRate == 10 && m_stCtrl.fFrameRate == 1.0f)
    eType = kSpecialFrame;
  m_stEncoded._frameType = eType;
  *pbDeliver = true;
  return true;
}

void H264Encoder::Deliver(PoolImage *pImage, bool bRequestedKey) {
  const RawImage &img = pImage->image;
  m_stEncoded._isRequestedKey = bRequestedKey ? 1 : 0;
  // Width first, as the hardware encoder stores it.
  m_stEncoded._width = img._width;
  m_stEncoded._height = img._height;
  m_stEncoded._timeStamp = img._timeStamp;
  m_stEncoded._rotation = img._rotation;
  m_stEncoded._camera = img._camera;
  m_stEncoded._flip = img._flip;
  m_stEncoded._sliceLost = 0;
  EncodedImageCallback *pCallback = m_pCallback.load();
  if (pCallback != nullptr) {
    pCallback->TranmistRawImage(img);
    const int iRet = pCallback->Encoded(m_stEncoded, nullptr, nullptr);
    if (iRet < 0)
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "_encodedCompleteCallback->Encoded(_encodedImage, NULL, NULL) is %d", iRet);
    // A frame the reference tracker found broken makes the next one a key frame.
    if (m_stEncoded._sliceLost != 0) m_iKeyRequest = 1;
  }
  m_stEncoded._length = 0;
}

void H264Encoder::ClearSlices() {
  CriticalSectionScoped lock(m_pSliceLock);
  for (SliceBuffer &s : m_astSlices)
    s.uiUsed = 0;
}

uint32_t H264Encoder::CopySliceData(int iSlices) {
  CriticalSectionScoped lock(m_pSliceLock);
  uint32_t uiLength = 0;
  for (int i = 0; i < iSlices && i < kMaxSlices; ++i) {
    SliceBuffer &s = m_astSlices[i];
    if (s.uiUsed > m_stEncoded._size - uiLength) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "i [%d] encoder data too large _slicesData0[i]._nalSize [%d]\n", i, s.uiUsed);
      break;
    }
    if (s.uiUsed > 0) memcpy(m_stEncoded._buffer + uiLength, s.pucData, s.uiUsed);
    uiLength += s.uiUsed;
    s.uiUsed = 0;
  }
  for (SliceBuffer &s : m_astSlices)
    s.uiUsed = 0;
  return uiLength;
}

void H264Encoder::OutputStream(uint64_t ullUser, int32_t iSliceIndex, const tagIQV264E_NAL *pNal) {
  H264Encoder *pSelf = reinterpret_cast<H264Encoder *>(ullUser);
  if (pSelf == nullptr || pNal == nullptr || pNal->pucData == nullptr || pNal->iSize < 1) return;
  if (iSliceIndex < 0 || iSliceIndex >= kMaxSlices) return;
  CriticalSectionScoped lock(pSelf->m_pSliceLock);
  SliceBuffer &s = pSelf->m_astSlices[iSliceIndex];
  const uint32_t uiSize = static_cast<uint32_t>(pNal->iSize);
  if (s.pucData == nullptr) {
    s.pucData = static_cast<uint8_t *>(Malloc(uiSize));
    if (s.pucData == nullptr) return;
    s.uiAllocated = uiSize;
    s.uiUsed = 0;
  } else if (s.uiAllocated - s.uiUsed < uiSize) {
    const uint64_t ullGrown = static_cast<uint64_t>(s.uiAllocated) + uiSize;
    if (ullGrown > 0x7FFFFFEFull) return;
    uint8_t *pucNew = static_cast<uint8_t *>(Malloc(static_cast<uint32_t>(ullGrown)));
    if (pucNew == nullptr) return;
    memcpy(pucNew, s.pucData, s.uiUsed);
    Free(s.pucData);
    s.pucData = pucNew;
    s.uiAllocated = static_cast<uint32_t>(ullGrown);
  }
  memcpy(s.pucData + s.uiUsed, pNal->pucData, uiSize);
  s.uiUsed += uiSize;
}

int H264Encoder::IsReferenceFrame(const uint8_t *pucData, uint32_t uiLength) {
  if (pucData == nullptr || uiLength < 5) return 0;
  const bool bFour = pucData[0] == 0 && pucData[1] == 0 && pucData[2] == 0 && pucData[3] == 1;
  const uint8_t ucHeader = bFour ? pucData[4] : pucData[3];
  const int iRef = (ucHeader & 0x60) != 0 ? 1 : 0;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, kId, "ref naluhead %u isRef %d", ucHeader, iRef);
  return iRef;
}

void H264Encoder::UpdateEncodeTime(int64_t llStart, int64_t llEnd) {
  const uint32_t uiD = llEnd > llStart ? static_cast<uint32_t>(llEnd - llStart) : 0;
  if (uiD > s_uiEncOverTimeMs.load()) ++m_ullOverTimeCount;
  m_uiWindowSum += uiD;
  ++m_uiWindowCount;
  m_ullTotalSum += uiD;
  ++m_ullTotalCount;
  if (!m_bWindowStarted) {
    m_bWindowStarted = true;
    m_llWindowStart = llStart;
    m_uiMinMean = m_uiMaxMean = uiD;
  }
  if (!m_bFirstWindowDone) {
    m_uiWindowMean = m_uiWindowSum / m_uiWindowCount;
    m_uiTotalMean = static_cast<uint32_t>(m_ullTotalSum / m_ullTotalCount);
    m_uiMinMean = m_uiMaxMean = m_uiWindowMean;
  }
  if (llEnd - m_llWindowStart > 1000) {
    m_llWindowStart = llEnd;
    m_uiWindowMean = m_uiWindowCount == 0 ? 0 : m_uiWindowSum / m_uiWindowCount;
    m_uiTotalMean = static_cast<uint32_t>(m_ullTotalSum / m_ullTotalCount);
    m_uiWindowSum = 0;
    m_uiWindowCount = 0;
    m_bFirstWindowDone = true;
    if (m_uiWindowMean < m_uiMinMean) m_uiMinMean = m_uiWindowMean;
    if (m_uiWindowMean > m_uiMaxMean) m_uiMaxMean = m_uiWindowMean;
  }
}

void H264Encoder::GetiMotionState(double *pd0, double *pd1) {
  CriticalSectionScoped lock(m_pCodecLock);
  if (pd0 != nullptr) *pd0 = m_dMotion0;
  if (pd1 != nullptr) *pd1 = m_dMotion1;
}

int H264Encoder::RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) {
  m_pCallback = pCallback;
  return 0;
}

int H264Encoder::GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) {
  if (pStats == nullptr) return kVcmParameterError;
  CriticalSectionScoped lock(m_pCodecLock);
  pStats->uiEncFrameCounts =
      static_cast<uint32_t>(s_uiEncodeKeyFrames.load() + s_uiEncodeDeltaFrames.load());
  pStats->uiEncBytesOut = s_uiEncodeBytesOut.load();
  pStats->uiEncMaxBitRateSet = static_cast<uint32_t>(m_stCtrl.iMaxBitRate);
  pStats->uiEncCurrentBitRateSet = static_cast<uint32_t>(m_stCtrl.iBitRate);
  pStats->uiMaxEncodeDelay = m_uiMaxMean;
  pStats->uiMinEncodeDelay = m_uiMinMean;
  pStats->uiMeanEncodeDelay = m_uiTotalMean;
  pStats->uiCurrentEncodeDelay = m_uiWindowMean;
  pStats->uiSndFirFrameCount = static_cast<uint32_t>(s_uiEncodeKeyFrames.load());
  pStats->uiEncOverTimeCnt = m_ullOverTimeCount;
  return 0;
}

int H264Encoder::Release() {
  m_bInited = false;
  if (m_pThread != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Set encodingProcessThread not alive");
    m_pThread->SetNotAlive();
    if (m_pEvent != nullptr) m_pEvent->Set();
    m_pThread->Stop();
    delete m_pThread;
    m_pThread = nullptr;
  }
  {
    CriticalSectionScoped lock(m_pQueueLock);
    m_dQueue.clear();
  }
  {
    CriticalSectionScoped lock(m_pPoolLock);
    m_vPool.clear();
    for (auto &pImage : m_vAll)
      m_vPool.push_back(pImage.get());
  }
  CriticalSectionScoped lock(m_pCodecLock);
  Free(m_stEncoded._buffer);
  m_stEncoded._buffer = nullptr;
  m_stEncoded._size = 0;
  m_stEncoded._length = 0;
  m_bKeySaved = false;
  m_bQualitySaved = false;
  if (m_hEncoder != nullptr) {
    const uint32_t uiRet = IQV264E_Delete(m_hEncoder);
    if (uiRet != IQV264E_OK) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "H264Enc_Delete Failed! Return Code:0x%x",
                uiRet);
      return kVcmNoMemory;
    }
    m_hEncoder = nullptr;
  }
  return 0;
}

int H264Encoder::Reset() {
  if (!m_bInited.load()) return kVcmUninitialized;
  CriticalSectionScoped lock(m_pCodecLock);
  if (m_hEncoder != nullptr) {
    const uint32_t uiDel = IQV264E_Delete(m_hEncoder);
    if (uiDel != IQV264E_OK) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "H264Enc_Delete Failed! Return Code:0x%x",
                uiDel);
      return kVcmNoMemory;
    }
    m_hEncoder = nullptr;
  }
  const uint32_t uiCreate = IQV264E_Create(&m_hEncoder, &m_stInit);
  if (uiCreate != IQV264E_OK) {
    m_hEncoder = nullptr;
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "H264Enc_Create Failed! Return Code:0x%x",
              uiCreate);
    return -1;
  }
  const int iCtrl = SendControlLocked();
  if (iCtrl != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Control Failed! Return Code:0x%x",
              static_cast<uint32_t>(iCtrl));
    return -1;
  }
  m_iKeyRequest = 1;
  return 0;
}

void H264Encoder::SetNextFrameRef(short sIndex) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "next frame will be ref");
  CriticalSectionScoped lock(m_pCodecLock);
  m_sLtrIndex = sIndex;
  m_bLtrRequest = true;
}

int H264Encoder::SetRates(uint32_t uiNewBitRateKbit, uint32_t uiFrameRate) {
  if (!m_bInited.load()) return kVcmUninitialized;
  if (uiFrameRate != 0xFFFFFFFFu && (uiFrameRate < 1 || uiFrameRate > 60))
    return kVcmParameterError;
  CriticalSectionScoped lock(m_pCodecLock);
  const int32_t iOldBit = m_stCtrl.iBitRate;
  const int32_t iOldMax = m_stCtrl.iMaxBitRate;
  const float fOldRate = m_stCtrl.fFrameRate;
  if (uiFrameRate == 0xFFFFFFFFu)
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "0xFFFFFFFF == newFrameRate => _ctrlCfg.iBitRate change kbps(%d) to kbps(%d)",
              m_stCtrl.iBitRate, uiNewBitRateKbit);
  if (m_stCtrl.iMaxBitRate >= 1 && uiNewBitRateKbit > static_cast<uint32_t>(m_stCtrl.iMaxBitRate)) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "newBitRateKbit(%d)>_ctrlCfg.iMaxBitRate(%d),Limit _ctrlCfg.iBitRate to "
              "_ctrlCfg.iMaxBitRate",
              uiNewBitRateKbit, m_stCtrl.iMaxBitRate);
    m_stCtrl.iBitRate = m_stCtrl.iMaxBitRate;
  } else {
    m_stCtrl.iBitRate = static_cast<int32_t>(uiNewBitRateKbit);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              " newBitRateKbit:%d, Updating _ctrlCfg.iMaxBitRate = %d and  _ctrlCfg.iBitRate = %d",
              uiNewBitRateKbit, m_stCtrl.iMaxBitRate, m_stCtrl.iBitRate);
  }
  if (uiFrameRate != 0xFFFFFFFFu && static_cast<float>(uiFrameRate) != m_stCtrl.fFrameRate)
    m_stCtrl.fFrameRate = static_cast<float>(uiFrameRate);
  if (m_uiSpecialMode == 2 && m_stCtrl.temporallayer_num == 3) {
    // With the frame rate kept, the configured one divides the rate.
    const float fRate = m_stCtrl.fFrameRate > 0.0f ? m_stCtrl.fFrameRate : 1.0f;
    const float b = static_cast<float>(uiNewBitRateKbit) / fRate;
    const int64_t llPixels = static_cast<int64_t>(m_stCtrl.iImgWidth) * m_stCtrl.iImgHeight;
    struct RatioRow {
      int64_t llPixels;
      float fOne;  // above: 1 (0 = never)
      float fTwo;  // above: 2
    };
    static const RatioRow kRows[] = {{129600, 0, 23}, {230400, 0, 29},  {360000, 0, 35},
                                     {518400, 0, 41}, {705600, 52, 49}, {921600, 75, 65}};
    for (const RatioRow &r : kRows) {
      if (r.llPixels != llPixels) continue;
      if (r.fOne > 0 && b > r.fOne)
        m_stCtrl.iLayerRcMode = 1;
      else if (b > r.fTwo)
        m_stCtrl.iLayerRcMode = 2;
      else
        m_stCtrl.iLayerRcMode = 3;
    }
  }
  VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, kId,
            "newBitRateKbit:%u, newFrameRate:%u, iLastCfgBitRate:%u, iLastCfgFrameRate:%u, "
            "ctrlWidth:%d, ctrlHeight:%d, encRatio:%u",
            uiNewBitRateKbit, uiFrameRate, static_cast<uint32_t>(iOldBit),
            static_cast<uint32_t>(fOldRate), m_stCtrl.iImgWidth, m_stCtrl.iImgHeight,
            static_cast<uint32_t>(m_stCtrl.iLayerRcMode));
  const int iCtrl = SendControlLocked();
  if (iCtrl != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Control Failed! Return Code:0x%x",
              static_cast<uint32_t>(iCtrl));
    m_stCtrl.iBitRate = iOldBit;
    m_stCtrl.iMaxBitRate = iOldMax;
    m_stCtrl.fFrameRate = fOldRate;
    return -1;
  }
  return 0;
}

int H264Encoder::RestorableSet(uint32_t uiValue, uint32_t uiMax, bool *pbSaved, int32_t *piSaved,
                               int32_t *piField, bool bQuality) {
  if (!m_bInited.load()) return kVcmUninitialized;
  if (uiValue != kRestoreValue && uiValue > uiMax) return kVcmParameterError;
  CriticalSectionScoped lock(m_pCodecLock);
  if (!*pbSaved) {
    *pbSaved = true;
    *piSaved = *piField;
  }
  const int32_t iOld = *piField;
  int32_t iNew = static_cast<int32_t>(uiValue);
  if (uiValue == kRestoreValue) {
    iNew = *piSaved;
    *pbSaved = false;
  }
  if (iNew == iOld) return 0;
  *piField = iNew;
  const int iCtrl = SendControlLocked();
  if (bQuality)
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "#H264_soft# change quality,old %u new %u result %u", static_cast<uint32_t>(iOld),
              static_cast<uint32_t>(iNew), static_cast<uint32_t>(iCtrl));
  if (iCtrl != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "#H264_soft# IQV264E_Control Failed! Return Code:0x%x", static_cast<uint32_t>(iCtrl));
    *piField = iOld;
    return -1;
  }
  return 0;
}

int H264Encoder::SetKeyFramePeriod(uint32_t uiPeriod) {
  return RestorableSet(uiPeriod, 300, &m_bKeySaved, &m_iKeySaved, &m_stCtrl.iKeyInterval, false);
}

int H264Encoder::SetCodecQuality(uint32_t uiQuality) {
  return RestorableSet(uiQuality, 4, &m_bQualitySaved, &m_iQualitySaved, &m_stCtrl.iQuality, true);
}

int H264Encoder::SetChrSoftEncParams(VXE_V_ENC_CHR_SOFT_ENCODE_PARAMS *pParams) {
  if (pParams != nullptr) s_uiEncOverTimeMs = pParams->uiEncOverTimeInterval;
  return 0;
}

int H264Encoder::EnableH264FaseMode(int iOn) {
  if (!m_bInited.load()) return kVcmUninitialized;
  CriticalSectionScoped lock(m_pCodecLock);
  m_stCtrl.isFastEncode = iOn;
  if (iOn != 0) {
    m_stCtrl.iQuality = 0;
    m_stCtrl.bCabac = 0;
    m_stCtrl.bDct8x8 = 0;
  }
  const int iCtrl = SendControlLocked();
  if (iCtrl != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Control Failed! Return Code:0x%x",
              static_cast<uint32_t>(iCtrl));
    return -1;
  }
  return 0;
}

int H264Encoder::SetH264ThreadNumber(int iCount) {
  if (!m_bInited.load()) return kVcmUninitialized;
  // The encoding thread holds the same lock for its whole encode: the handle is re-created
  // between two frames.
  CriticalSectionScoped lock(m_pCodecLock);
  m_stInit.iThreadNum = iCount;
  if (m_hEncoder != nullptr) {
    const uint32_t uiDel = IQV264E_Delete(m_hEncoder);
    m_hEncoder = nullptr;
    if (uiDel != IQV264E_OK) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Delete_VXE falied! Return Code:0x%x",
                uiDel);
      return -1;
    }
  }
  const uint32_t uiCreate = IQV264E_Create(&m_hEncoder, &m_stInit);
  if (uiCreate != IQV264E_OK) {
    m_hEncoder = nullptr;
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Create_VXE falied! Return Code:0x%x",
              uiCreate);
    return -1;
  }
  if (iCount > 1) {
    m_stCtrl.iQuality = 0;
    m_stCtrl.bCabac = 0;
    m_stCtrl.bDct8x8 = 0;
    m_stCtrl.isFastEncode = 1;
  }
  const int iCtrl = SendControlLocked();
  if (iCtrl != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "IQV264E_Control Failed! Return Code:0x%x",
              static_cast<uint32_t>(iCtrl));
    return -1;
  }
  m_iKeyRequest = 1;
  return 0;
}

int H264Encoder::ThreadCount() {
  CriticalSectionScoped lock(m_pCodecLock);
  return m_stInit.iThreadNum;
}

tagIQV264E_CTRL_PARAM H264Encoder::ControlRecord() {
  CriticalSectionScoped lock(m_pCodecLock);
  return m_stCtrl;
}

}  // namespace vxe_engine
