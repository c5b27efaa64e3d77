#include "engine/coding/h264_ioshard_driver.h"

#include <sys/time.h>
#include <time.h>

#include <cstring>

#include <libyuv/convert_from_argb.h>

#include "engine/coding/video_coding_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int kId = 0;
constexpr int kResetRateProperty = 1;
constexpr int kResetEntropy = 2;
constexpr int kResetTimeouts = 3;
const uint8_t kStartCode4[4] = {0, 0, 0, 1};
const uint8_t kStartCode3[3] = {0, 0, 1};

CMTime MakeTime(int64_t llValue, int32_t iScale) {
  CMTime t{};
  t.value = llValue;
  t.timescale = iScale;
  t.flags = kCMTimeFlags_Valid;
  return t;
}

OSStatus SetIntProperty(VTCompressionSessionRef session, VTPropertyKey eKey, int64_t llValue) {
  return VTSessionSetProperty(session, eKey, &llValue, 1);
}

double WallSeconds() {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// Appends bytes to a block of uiCapacity bytes that holds *puiUsed; false when they do not fit.
bool Append(uint8_t *pucBlock, uint32_t uiCapacity, uint32_t *puiUsed, const uint8_t *pucData,
            uint32_t uiLength) {
  if (uiLength > uiCapacity - *puiUsed) return false;
  memcpy(pucBlock + *puiUsed, pucData, uiLength);
  *puiUsed += uiLength;
  return true;
}

}  // namespace

std::atomic<H264_Ioshard_Encoder_Driver *> H264_Ioshard_Encoder_Driver::s_pIoshardThis{nullptr};

H264_Ioshard_Encoder_Driver::H264_Ioshard_Encoder_Driver()
    : m_pSessionLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pBufferLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pEncodeDoneEvent(EventWrapper::Create()),
      m_pSendEvent(EventWrapper::Create()),
      m_pSendFinishEvent(EventWrapper::Create()) {
  s_pIoshardThis = this;
  m_pThread = ThreadWrapper::CreateThread(SendingProcessThreadFunc, this, kHighPriority,
                                          "Encoder_encodingProcessThreadStatus");
  unsigned int uiId = 0;
  if (m_pThread == nullptr || !m_pThread->Start(uiId))
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "Create Thread _encodingProcessThread Failed");
}

H264_Ioshard_Encoder_Driver::~H264_Ioshard_Encoder_Driver() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "~H264_Ioshard_Encoder_Driver");
  DeleteSession();
  Release();
  if (m_pThread != nullptr) {
    m_pThread->SetNotAlive();
    if (m_pSendEvent != nullptr) m_pSendEvent->Set();
    if (m_pThread->Stop())
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "_sendingProcessThread stop");
    else
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "_sendingProcessThread stop failed!!!");
    delete m_pThread;
  }
  H264_Ioshard_Encoder_Driver *pSelf = this;
  s_pIoshardThis.compare_exchange_strong(pSelf, nullptr);
  delete m_pSendFinishEvent;
  delete m_pSendEvent;
  delete m_pEncodeDoneEvent;
  delete m_pBufferLock;
  delete m_pSessionLock;
}

uint64_t H264_Ioshard_Encoder_Driver::SystemTimeNanos() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

double H264_Ioshard_Encoder_Driver::AverageBitRateFactor(uint32_t uiBitrate) {
  if (uiBitrate <= 2000000) return 1.1;
  if (uiBitrate <= 4000000) return 1.05;
  if (uiBitrate <= 6000000) return 0.95;
  if (uiBitrate <= 8000000) return 0.85;
  return 0.8;
}

void H264_Ioshard_Encoder_Driver::MarkReset(int iReason) {
  m_iNeedResetReason = iReason;
  m_bNeedReset = true;
}

void H264_Ioshard_Encoder_Driver::ReleasePixelBuffer() {
  CVBufferRelease(m_pPixelBuffer);
  m_pPixelBuffer = nullptr;
}

bool H264_Ioshard_Encoder_Driver::AllocateBlocks() {
  const uint64_t ullSize = static_cast<uint64_t>(m_uiWidth) * m_uiHeight * 2;
  if (ullSize == 0 || ullSize > 0x7FFFFFEFull) return false;
  const uint32_t uiSize = static_cast<uint32_t>(ullSize);
  uint8_t *pucImage = static_cast<uint8_t *>(Malloc(uiSize));
  uint8_t *pucSend = static_cast<uint8_t *>(Malloc(uiSize));
  if (pucImage == nullptr || pucSend == nullptr) {
    Free(pucImage);
    Free(pucSend);
    return false;
  }
  CriticalSectionScoped lock(m_pBufferLock);
  Free(m_stEncoded._buffer);
  Free(m_pucSendData);
  m_stEncoded._buffer = pucImage;
  m_stEncoded._size = uiSize;
  m_stEncoded._length = 0;
  m_pucSendData = pucSend;
  m_uiBufferSize = uiSize;
  m_bFrameReady = false;
  return true;
}

int H264_Ioshard_Encoder_Driver::CheckSettings(const VideoCodec *pSettings, int iNumberOfCores) {
  if (pSettings == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "settings == NULL");
    return kVcmParameterError;
  }
  if (pSettings->maxFramerate < 1 || pSettings->maxFramerate > 60) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "settings->maxFramerate:%d < 1 || settings->maxFramerate > 60",
              pSettings->maxFramerate);
    return kVcmParameterError;
  }
  if (pSettings->maxBitrate != 0 && pSettings->maxBitrate < pSettings->startBitrate) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "settings->startBitrate:%d > settings->maxBitrate:%d", pSettings->startBitrate,
              pSettings->maxBitrate);
    return kVcmParameterError;
  }
  if (pSettings->width == 0 || pSettings->height == 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "settings->width:%d < 1 || settings->height:%d < 1", pSettings->width,
              pSettings->height);
    return kVcmParameterError;
  }
  if (iNumberOfCores < 1) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "numberOfCores:%d < 1", iNumberOfCores);
    return kVcmParameterError;
  }
  return 0;
}

int H264_Ioshard_Encoder_Driver::InitEncode(const VideoCodec *pSettings, int iNumberOfCores,
                                            uint32_t, int) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "InitEncode");
  const int iCheck = CheckSettings(pSettings, iNumberOfCores);
  if (iCheck != 0) return iCheck;
  const int iRel = Release();
  if (iRel < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "h264 enc release failed!");
    return iRel;
  }
  CriticalSectionScoped lock(m_pSessionLock);
  m_uiBitrate = pSettings->startBitrate * 1000u;
  m_uiFrameRate = pSettings->maxFramerate;
  m_uiWidth = pSettings->width;
  m_uiHeight = pSettings->height;
  m_uiKeyFrameMaxInterval = pSettings->specific.h264.keyFrameMaxInterval;
  m_uiProfile = pSettings->specific.h264.profile;
  m_uiCabac = pSettings->specific.h264.cabac;
  m_uiMaxBitrate = pSettings->maxBitrate * 1000u;
  m_uiIsInConf = pSettings->isInConf;
  m_uiMaxSliceSize = m_uiIsInConf != 0 ? kSliceLimitInConf : kSliceLimit;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "isInConf = %d, maxSliceSize = %d.", m_uiIsInConf,
            m_uiMaxSliceSize.load());
  m_dStartTime = WallSeconds();
  m_ullLastTimeNs = SystemTimeNanos();
  m_iInFrameCount = 0;
  m_iTimeoutCount = 0;
  m_iCreateFailCount = 0;
  m_iForceKeyNext = 0;
  m_stEncoded._sliceLost = 0;
  m_stEncoded._refNri = 0;
  if (!AllocateBlocks()) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "frame blocks for %ux%u failed", m_uiWidth,
              m_uiHeight);
    return kVcmNoMemory;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "initencode: [m_width %d m_height %d]", m_uiWidth,
            m_uiHeight);
  if (m_pSession == nullptr || m_usSessionWidth != pSettings->width ||
      m_usSessionHeight != pSettings->height || m_eSessionCodecType != pSettings->codecType) {
    DeleteSession();
    if (CreateSession() != 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "createSession failed");
      return -1;
    }
    m_usSessionWidth = pSettings->width;
    m_usSessionHeight = pSettings->height;
    m_eSessionCodecType = pSettings->codecType;
  }
  m_iSkipLevel = 0;
  m_dPolicyBytes.clear();
  m_dPolicyRefNri.clear();
  SetSessionParameters();
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "setSessionParameters ok!");
  return 0;
}

int H264_Ioshard_Encoder_Driver::CreateSession() {
  CriticalSectionScoped lock(m_pSessionLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "createSession enter");
  m_bIsNeedStop = true;
  VTCompressionSessionRef pSession = nullptr;
  const OSStatus iStatus = VTCompressionSessionCreate(
      nullptr, static_cast<int32_t>(m_uiWidth), static_cast<int32_t>(m_uiHeight),
      kCMVideoCodecType_H264, 1, nullptr, nullptr, VtCallbackFunction, this, &pSession);
  if (iStatus != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "VVTCompressionSessionCreate error %d", iStatus);
    ++m_iCreateFailCount;
    // No session: the next Encode tries again, until the failure limit refuses it.
    m_bIsNeedStop = false;
    MarkReset(iStatus);
  } else {
    m_pSession = pSession;
    m_usSessionWidth = static_cast<uint16_t>(m_uiWidth);
    m_usSessionHeight = static_cast<uint16_t>(m_uiHeight);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "VVTCompressionSessionCreate  Success, _compressionSession:%p, _msparam.m_width:%d, "
              "_msparam.m_height:%d",
              static_cast<void *>(m_pSession), m_uiWidth, m_uiHeight);
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "createSession end");
  return iStatus;
}

int H264_Ioshard_Encoder_Driver::SetSessionParameters() {
  CriticalSectionScoped lock(m_pSessionLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "setSessionParameters enter setparamsCount %d",
            m_iSetparamsCount++);
  if (m_pSession == nullptr) return -1;
  m_bIsNeedStop = true;
  OSStatus iStatus = SetIntProperty(m_pSession, kVTCompressionPropertyKey_MaxKeyFrameInterval,
                                    m_uiKeyFrameMaxInterval);
  if (iStatus != 0)
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "VTSessionSetProperty kVTCompressionPropertyKey_MaxKeyFrameInterval error %d",
              iStatus);
  SetIntProperty(m_pSession, kVTCompressionPropertyKey_AllowFrameReordering, 0);
  const double dFactor = AverageBitRateFactor(m_uiBitrate);
  const uint32_t uiAverage = static_cast<uint32_t>(dFactor * m_uiBitrate);
  iStatus = SetIntProperty(m_pSession, kVTCompressionPropertyKey_AverageBitRate, uiAverage);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
            "VTSessionSetProperty kVTCompressionPropertyKey_AverageBitRate error %d,averageFactor "
            "is: %f, dynamic averageBitRateRef %u, m_bitrate is %u",
            iStatus, dFactor, uiAverage, m_uiBitrate);
  iStatus = SetIntProperty(m_pSession, kVTCompressionPropertyKey_ExpectedFrameRate, m_uiFrameRate);
  if (iStatus != 0)
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "VTSessionSetProperty kVTCompressionPropertyKey_ExpectedFrameRate error %d, "
              "expectedFrame is: %d",
              iStatus, m_uiFrameRate);
  SetIntProperty(m_pSession, kVTCompressionPropertyKey_RealTime, 1);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
            "VTSessionSetProperty kVTCompressionPropertyKey_ProfileLevel is %d", m_uiProfile);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
            "VTSessionSetProperty kVTCompressionPropertyKey_H264EntropyMode is %d", m_uiCabac);
  const int64_t llLevel = m_uiProfile == 66    ? kVTProfileLevel_H264_Baseline_AutoLevel
                          : m_uiProfile == 100 ? kVTProfileLevel_H264_High_AutoLevel
                                               : kVTProfileLevel_H264_Main_AutoLevel;
  SetIntProperty(m_pSession, kVTCompressionPropertyKey_ProfileLevel, llLevel);
  if (m_uiCabac == 0) {
    iStatus = SetIntProperty(m_pSession, kVTCompressionPropertyKey_H264EntropyMode,
                             kVTH264EntropyMode_CAVLC);
    if (iStatus != 0)
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "VTSessionSetProperty kVTCompressionPropertyKey_H264EntropyMode error %d", iStatus);
  }
  VTCompressionSessionPrepareToEncodeFrames(m_pSession);
  m_bIsNeedStop = false;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "setSessionParameters end");
  return 0;
}

void H264_Ioshard_Encoder_Driver::DeleteSession() {
  CriticalSectionScoped lock(m_pSessionLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "deleteSession enter, needresetReason:%d",
            m_iNeedResetReason.load());
  m_bIsNeedStop = true;
  // A delivery in progress ends within its own bounded wait; give it a few of those.
  for (int i = 0; i < 10 && m_bIsSending.load(); ++i) {
    if (m_pSendFinishEvent == nullptr || m_pSendFinishEvent->Wait(kSendWaitMs) != kEventSignaled)
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "Waiting for isSending == 0 ...");
  }
  if (m_pSession != nullptr) {
    if (m_iNeedResetReason.load() == kVTInvalidSessionErr) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
                "Reset Reasion is:%d, not need VTCompressionSessionCompleteFrames",
                m_iNeedResetReason.load());
    } else {
      const OSStatus iStatus = VTCompressionSessionCompleteFrames(m_pSession, CMTimeInvalid());
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
                "End VTCompressionSessionCompleteFrames, _compressionSession:%p",
                static_cast<void *>(m_pSession));
      if (iStatus != 0) {
        VXE_TRACE(kTraceKindModule, kTraceError, kId,
                  "VTCompressionSessionCompleteFrames  delete error, err:%d", iStatus);
        if (iStatus != kVTInvalidSessionErr) VTCompressionSessionInvalidate(m_pSession);
      } else {
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
                  "VTCompressionSessionCompleteFrames  Success");
        VTCompressionSessionInvalidate(m_pSession);
      }
    }
    VTCompressionSessionRelease(m_pSession);
    m_pSession = nullptr;
    m_usSessionWidth = 0;
    m_usSessionHeight = 0;
    m_eSessionCodecType = kVideoCodecUnknown;
  }
  m_iNeedResetReason = 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "deleteSession end, needresetReason:%d", 0);
}

int H264_Ioshard_Encoder_Driver::Release() {
  {
    CriticalSectionScoped lock(m_pSessionLock);
    ReleasePixelBuffer();
  }
  CriticalSectionScoped lock(m_pBufferLock);
  Free(m_stEncoded._buffer);
  Free(m_pucSendData);
  m_stEncoded._buffer = nullptr;
  m_stEncoded._size = 0;
  m_stEncoded._length = 0;
  m_pucSendData = nullptr;
  m_uiBufferSize = 0;
  m_bFrameReady = false;
  return 0;
}

int H264_Ioshard_Encoder_Driver::Reset() {
  m_bIsNeedStop = true;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Reset Enter");
  Release();
  const int iCreate = CreateSession();
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Reset createSession ret:%d", iCreate);
  const int iParams = iCreate == 0 ? SetSessionParameters() : -1;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Reset setSessionParameters ret:%d", iParams);
  m_bIsNeedStop = false;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "Reset Exit");
  return iCreate;
}

int H264_Ioshard_Encoder_Driver::RegisterEncodeCompleteCallback(EncodedImageCallback *pCallback) {
  m_pCallback = pCallback;
  return 0;
}

int H264_Ioshard_Encoder_Driver::SetCabac(int iCabac) {
  CriticalSectionScoped lock(m_pSessionLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "SetCabac:newCabac:%d m_cabac:%d", iCabac,
            m_uiCabac);
  if (static_cast<uint32_t>(iCabac) != m_uiCabac) {
    m_uiCabac = static_cast<uint32_t>(iCabac);
    MarkReset(kResetEntropy);
  }
  return 0;
}

int H264_Ioshard_Encoder_Driver::SetRates(uint32_t uiBitRateKbit, uint32_t uiFrameRate) {
  if (uiFrameRate != 0xFFFFFFFFu && (uiFrameRate < 1 || uiFrameRate > 30))
    return kVcmParameterError;
  CriticalSectionScoped lock(m_pSessionLock);
  m_bIsNeedStop = true;
  const uint32_t uiOldRate = m_uiFrameRate;
  const uint32_t uiOldBitrate = m_uiBitrate;
  OSStatus iRateStatus = 0;
  OSStatus iBitStatus = 0;
  if (uiFrameRate != 0xFFFFFFFFu && uiFrameRate != m_uiFrameRate) {
    m_uiFrameRate = uiFrameRate;
    iRateStatus =
        SetIntProperty(m_pSession, kVTCompressionPropertyKey_ExpectedFrameRate, uiFrameRate);
    if (iRateStatus != 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "VTSessionSetProperty kVTCompressionPropertyKey_ExpectedFrameRate error "
                "%d,newFrameRate %u",
                iRateStatus, uiFrameRate);
      MarkReset(kResetRateProperty);
    }
  }
  uint64_t ullNew = static_cast<uint64_t>(uiBitRateKbit) * 1000u;
  if (m_uiMaxBitrate != 0 && ullNew > m_uiMaxBitrate) ullNew = m_uiMaxBitrate;
  if (ullNew > 0xFFFFFFFFull) ullNew = 0xFFFFFFFFull;
  const uint32_t uiNew = static_cast<uint32_t>(ullNew);
  if (uiNew != m_uiBitrate) {
    m_uiBitrate = uiNew;
    const int64_t allLimits[2] = {uiNew / 8, 1};
    iBitStatus =
        VTSessionSetProperty(m_pSession, kVTCompressionPropertyKey_DataRateLimits, allLimits, 2);
    if (iBitStatus != 0) {
      VXE_TRACE(
          kTraceKindModule, kTraceError, kId,
          "VTSessionSetProperty kVTCompressionPropertyKey_DataRateLimits error %d, newBitRate %u",
          iBitStatus, uiNew);
      MarkReset(kResetRateProperty);
    }
  }
  m_bIsNeedStop = false;
  const int iSum = iRateStatus + iBitStatus;
  if (iSum != 0) {
    m_uiFrameRate = uiOldRate;
    m_uiBitrate = uiOldBitrate;
  }
  return iSum;
}

int H264_Ioshard_Encoder_Driver::Encode(const RawImage &stImage, const CodecSpecificInfo *,
                                        VideoFrameType &eKind, int) {
  const uint32_t uiTrace = ++m_uiPeriodTrace;
  if ((uiTrace & 7u) == 0)
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kId,
              "EncodeFrame::inputImage width %d, inputImage height %d, _buffer %p, "
              "bufferLength:%d, counter:%d isNeedStop:%d isSending:%d\n",
              stImage._width, stImage._height, static_cast<void *>(stImage._buffer), stImage._size,
              uiTrace, m_bIsNeedStop.load() ? 1 : 0, m_bIsSending.load() ? 1 : 0);
  // Asked before the session lock is taken: the callback belongs to the layer above.
  EncodedImageCallback *pCallback = m_pCallback.load();
  const bool bRecordNeedsIdr = pCallback != nullptr && pCallback->IsRecordNeedIDR() != 0;
  CriticalSectionScoped lock(m_pSessionLock);
  if (m_bIsNeedStop.load() || m_bIsSending.load()) return 1;
  if (stImage._buffer == nullptr) return kVcmParameterError;
  if (pCallback == nullptr) return kVcmUninitialized;
  if (m_iCreateFailCount >= kMaxCreateFailures) return kVcmEncoderNotCreated;
  if (stImage._width == 0 || stImage._height == 0) return kVcmParameterError;
  // Only platform pixel buffers are encoded: this system has no pixel buffer of its own to copy
  // other pictures into.
  CVPixelBufferRef pPixel =
      IsPixelBufferRawType(stImage._rawType)
          ? static_cast<CVPixelBufferRef>(PixelBufferOf(stImage._buffer, stImage._size))
          : nullptr;
  if (pPixel == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "raw type %u is not a pixel buffer",
              stImage._rawType);
    return kVcmParameterError;
  }

  if (stImage._width != m_uiWidth || stImage._height != m_uiHeight || m_bNeedReset.load()) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "orignal width = %d, height = %d,inputImage width %d, inputImage height %d\n",
              m_uiWidth, m_uiHeight, stImage._width, stImage._height);
    DeleteSession();
    const uint32_t uiOldW = m_uiWidth;
    const uint32_t uiOldH = m_uiHeight;
    m_uiWidth = stImage._width;
    m_uiHeight = stImage._height;
    m_bNeedReset = false;
    m_pSessionLock->Leave();
    const int iReset = Reset();
    m_pSessionLock->Enter();
    if (iReset != 0) {
      m_uiWidth = uiOldW;
      m_uiHeight = uiOldH;
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "ios hard encoder reset err ");
      return -1;
    }
    if (!AllocateBlocks()) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "frame blocks for %ux%u failed", m_uiWidth,
                m_uiHeight);
      MarkReset(kVTAllocationFailedErr);
      return kVcmNoMemory;
    }
    m_eSessionCodecType = kVideoCodecH264Hard;
  }

  ++m_iInFrameCount;
  if (eKind != kKeyFrame && m_iForceKeyNext.load() != 1 &&
      ((m_iSkipLevel == 2 && (m_iInFrameCount - 1) % 2 == 0) ||
       (m_iSkipLevel == 3 && m_iInFrameCount % 3 != 0))) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "Skip Current Frame Due to BW bellow 3M Policy! skipLevel %d inFrameCount: %d.",
              m_iSkipLevel, m_iInFrameCount);
    CVBufferRelease(pPixel);
    return 0;
  }
  m_pPixelBuffer = pPixel;

  const uint64_t ullNowNs = SystemTimeNanos();
  const CMTime stPts = MakeTime(static_cast<int64_t>(ullNowNs / 1000), 1000000);
  m_ullLastTimeNs = ullNowNs;
  const int64_t llDurationMs =
      m_uiFrameRate == 0 ? 0 : static_cast<int64_t>(m_fDurationFactor * (1000.0f / m_uiFrameRate));
  const CMTime stDuration = MakeTime(llDurationMs, 1000);
  {
    CriticalSectionScoped bufferLock(m_pBufferLock);
    m_stEncoded._width = stImage._width;
    m_stEncoded._height = stImage._height;
    m_stEncoded._timeStamp = stImage._timeStamp;
    m_stEncoded._rotation = stImage._rotation;
    m_stEncoded._camera = stImage._camera;
    m_stEncoded._flip = stImage._flip;
    m_bFrameReady = false;
  }
  ++m_iFramesInEncode;
  int bForce = 0;
  if (bRecordNeedsIdr || eKind == kKeyFrame || m_iForceKeyNext.load() == 1) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "[White] Inner Force Frame: %d", 1);
    bForce = 1;
    m_iForceKeyNext = 0;
  }
  if (m_pEncodeDoneEvent != nullptr) m_pEncodeDoneEvent->Reset();
  const OSStatus iSubmit = VTCompressionSessionEncodeFrame(
      m_pSession, m_pPixelBuffer, stPts, stDuration, bForce, m_pPixelBuffer, nullptr);
  if (iSubmit != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "VTCompressionSessionEncodeFrame error %d",
              iSubmit);
    MarkReset(iSubmit);
  }
  --m_iFramesInEncode;

  const int iWait =
      m_pEncodeDoneEvent != nullptr ? m_pEncodeDoneEvent->Wait(kEncodeWaitMs) : kEventError;
  if (iWait == kEventSignaled) {
    if (iSubmit != 0)
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "VTCompressionSessionEncodeFrame error2 %d,_encodeImage.length %d", iSubmit, 0);
    m_iTimeoutCount = 0;
    bool bReady = false;
    {
      CriticalSectionScoped bufferLock(m_pBufferLock);
      bReady = m_bFrameReady;
    }
    if (!bReady) {
      // The session dropped the frame or reported an error: nothing to deliver, the picture was
      // not taken.
      m_pPixelBuffer = nullptr;
      return iSubmit != 0 ? iSubmit : 1;
    }
    m_bIsSending = true;
    if (m_pSendFinishEvent != nullptr) m_pSendFinishEvent->Reset();
    if (m_pSendEvent != nullptr) m_pSendEvent->Set();
    m_pSessionLock->Leave();
    if (m_pSendFinishEvent == nullptr || m_pSendFinishEvent->Wait(kEncodeWaitMs) != kEventSignaled)
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "_sendFinishEvent time out %d",
                static_cast<int>(kEncodeWaitMs));
    m_pSessionLock->Enter();
    if (iSubmit == 0) {
      ReleasePixelBuffer();
      return 0;
    }
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "VTCompressionSessionEncodeFrame error1 %d,_encodeImage.length %d", iSubmit, 0);
    m_pPixelBuffer = nullptr;
    return iSubmit;
  }
  ++m_iTimeoutCount;
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId,
            "VTCompressionSessionEncodeFrame timeout count:%d", m_iTimeoutCount);
  if (m_iTimeoutCount > kMaxTimeouts) {
    MarkReset(kResetTimeouts);
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "VTCompressionSessionCompleteFrames error:%d %d times, gebine reset", 0,
              m_iTimeoutCount);
  }
  const OSStatus iComplete = VTCompressionSessionCompleteFrames(m_pSession, stDuration);
  m_pPixelBuffer = nullptr;
  if (iComplete != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "VTCompressionSessionCompleteFrames error:%d",
              iComplete);
    MarkReset(iComplete);
    m_iTimeoutCount = 0;
    return iSubmit != 0 ? iSubmit : iComplete;
  }
  return 1;
}

void H264_Ioshard_Encoder_Driver::VtCallbackFunction(void *pOutputRefCon, void *, OSStatus iStatus,
                                                     uint32_t uiInfoFlags,
                                                     VTEncodedFrameRef frame) {
  H264_Ioshard_Encoder_Driver *pDriver = static_cast<H264_Ioshard_Encoder_Driver *>(pOutputRefCon);
  if (pDriver != nullptr) pDriver->VtCallback(iStatus, uiInfoFlags, frame);
}

void H264_Ioshard_Encoder_Driver::VtCallback(OSStatus iStatus, uint32_t uiInfoFlags,
                                             VTEncodedFrameRef frame) {
  CriticalSectionScoped lock(m_pBufferLock);
  if (m_stEncoded._buffer == nullptr || m_pucSendData == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "NULL == _encodedImage._buffer || NULL == _senddata");
    return;
  }
  m_bFrameReady = false;
  if ((uiInfoFlags & kVTEncodeInfo_FrameDropped) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, kId, "drop this frame");
  }
  if (iStatus != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "vtCallback error %d", iStatus);
    MarkReset(iStatus);
    if (m_pEncodeDoneEvent != nullptr) m_pEncodeDoneEvent->Set();
    return;
  }
  if (frame == nullptr) {
    // A dropped frame carries no data: the waiting Encode learns that at once.
    if (m_pEncodeDoneEvent != nullptr) m_pEncodeDoneEvent->Set();
    return;
  }
  int bDepends = 1;
  const bool bKey = VTEncodedFrameGetDependsOnOthers(frame, &bDepends) == 1 && bDepends == 0;
  const uint32_t uiCapacity = m_uiBufferSize;
  const uint32_t uiSliceLimit = m_uiMaxSliceSize.load();
  uint32_t uiUsed = 0;
  bool bOk = true;
  if (bKey) {
    for (size_t uiIndex = 0; uiIndex < 2 && bOk; ++uiIndex) {
      const uint8_t *pucSet = nullptr;
      size_t uiSetSize = 0;
      if (VTEncodedFrameGetH264ParameterSetAtIndex(frame, uiIndex, &pucSet, &uiSetSize) != 0 ||
          uiSetSize > uiCapacity) {
        bOk = false;
        break;
      }
      bOk = Append(m_pucSendData, uiCapacity, &uiUsed, kStartCode4, 4) &&
            Append(m_pucSendData, uiCapacity, &uiUsed, pucSet, static_cast<uint32_t>(uiSetSize));
    }
  }
  const uint8_t *pucData = nullptr;
  size_t uiTotal = 0;
  if (bOk && VTEncodedFrameGetDataPointer(frame, &pucData, &uiTotal) != 0) bOk = false;
  if (bOk && uiTotal >= uiSliceLimit) {
    VXE_TRACE(kTraceKindModule, kTraceError, kId,
              "length err lastsize_mpeg:%d size:%d M_slicesize.a:%d", 0, static_cast<int>(uiTotal),
              uiSliceLimit);
    bOk = false;
  }
  size_t uiOffset = 0;
  bool bFirst = true;
  while (bOk && uiOffset < uiTotal) {
    if (uiTotal - uiOffset < 4) {
      bOk = false;
      break;
    }
    const uint32_t uiUnit = (static_cast<uint32_t>(pucData[uiOffset]) << 24) |
                            (static_cast<uint32_t>(pucData[uiOffset + 1]) << 16) |
                            (static_cast<uint32_t>(pucData[uiOffset + 2]) << 8) |
                            static_cast<uint32_t>(pucData[uiOffset + 3]);
    uiOffset += 4;
    if (uiUnit >= uiSliceLimit || uiUnit > uiTotal - uiOffset) {
      VXE_TRACE(kTraceKindModule, kTraceError, kId,
                "length err lastsize_mpeg:%d size:%d M_slicesize.a:%d", static_cast<int>(uiUnit),
                static_cast<int>(uiTotal), uiSliceLimit);
      bOk = false;
      break;
    }
    const bool bFour = bFirst || (uiUnit + 4 == uiTotal);
    bOk = Append(m_pucSendData, uiCapacity, &uiUsed, bFour ? kStartCode4 : kStartCode3,
                 bFour ? 4 : 3) &&
          Append(m_pucSendData, uiCapacity, &uiUsed, pucData + uiOffset, uiUnit);
    uiOffset += uiUnit;
    bFirst = false;
  }
  if (!bOk || uiUsed == 0) {
    if (bOk == false && uiUsed > 0)
      VXE_TRACE(kTraceKindModule, kTraceError, kId, "frame of %zu bytes does not fit %u bytes",
                uiTotal, uiCapacity);
    if (m_pEncodeDoneEvent != nullptr) m_pEncodeDoneEvent->Set();
    return;
  }
  memcpy(m_stEncoded._buffer, m_pucSendData, uiUsed);
  m_stEncoded._length = uiUsed;
  m_stEncoded._frameType = bKey ? kKeyFrame : kRefDeltaFrame;
  m_bFrameReady = true;
  if (m_pEncodeDoneEvent != nullptr) m_pEncodeDoneEvent->Set();
}

int H264_Ioshard_Encoder_Driver::SendingProcessThreadFunc(void *pObject) {
  return static_cast<H264_Ioshard_Encoder_Driver *>(pObject)->SendingProcess() ? 1 : 0;
}

bool H264_Ioshard_Encoder_Driver::SendingProcess() {
  if (m_pSendEvent == nullptr || m_pSendEvent->Wait(kSendWaitMs) != kEventSignaled) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kId, "sendThread no data!!!!!");
    return true;
  }
  const uint32_t uiTrace = ++m_uiPeriodTrace;
  if ((uiTrace & 7u) == 0)
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, kId,
              "_encodingProcessThread:encodeImagCount:%d sendCount:%d", m_iFramesInEncode.load(),
              m_iSendingCount.load());
  ++m_iSendingCount;
  EncodedImage stImage;
  bool bHave = false;
  {
    CriticalSectionScoped lock(m_pBufferLock);
    if (m_bFrameReady && m_stEncoded._buffer != nullptr && m_stEncoded._length > 0) {
      stImage = m_stEncoded;
      m_vDeliver.assign(m_stEncoded._buffer, m_stEncoded._buffer + m_stEncoded._length);
      m_stEncoded._length = 0;
      m_bFrameReady = false;
      bHave = true;
    }
  }
  if (bHave) {
    stImage._buffer = m_vDeliver.data();
    stImage._size = static_cast<uint32_t>(m_vDeliver.size());
    stImage._sliceLost = 0;
    EncodedImageCallback *pCallback = m_pCallback.load();
    if (pCallback != nullptr) pCallback->Encoded(stImage, nullptr, nullptr);
    m_iForceKeyNext = stImage._sliceLost != 0 ? 1 : 0;
  }
  --m_iSendingCount;
  m_bIsSending = false;
  if (m_pSendFinishEvent != nullptr) m_pSendFinishEvent->Set();
  return true;
}

int H264_Ioshard_Encoder_Driver::CompleteFrame() {
  CriticalSectionScoped lock(m_pSessionLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "CompleteFrame enter");
  m_bIsNeedStop = true;
  const OSStatus iStatus = VTCompressionSessionCompleteFrames(m_pSession, CMTimeInvalid());
  if (iStatus != 0)
    VXE_TRACE(kTraceKindModule, kTraceError, kId, "VTCompressionSessionCompleteFrames  delete %d",
              iStatus);
  else
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "VTCompressionSessionCompleteFrames  Success");
  m_bIsNeedStop = false;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId, "CompleteFrame end");
  return 0;
}

void H264_Ioshard_Encoder_Driver::SetEncodeParamsPolicy(const EncodedImage &stFrame) {
  CriticalSectionScoped lock(m_pSessionLock);
  if (m_uiFrameRate <= 4) {
    m_iSkipLevel = 0;
    return;
  }
  // About one second of frames at the rate that is left after skipping.
  const size_t uiWindow = m_iSkipLevel == 3   ? (m_uiFrameRate + 1) / 3
                          : m_iSkipLevel == 2 ? (m_uiFrameRate + 1) / 2
                                              : m_uiFrameRate;
  const size_t uiHalf = (uiWindow + 1) / 2;
  m_dPolicyBytes.push_back(stFrame._length);
  m_dPolicyRefNri.push_back(stFrame._refNri);
  while (m_dPolicyBytes.size() > uiWindow) {
    m_dPolicyBytes.pop_front();
    m_dPolicyRefNri.pop_front();
  }
  if (m_dPolicyBytes.size() < uiWindow) return;
  const double dPeak = m_uiBitrate <= 3000000 ? 1.8 : m_uiBitrate <= 7000000 ? 2.1 : 2.5;
  const bool bLowRate = m_uiBitrate < 3000000;
  uint64_t ullBits = 0;
  uint64_t ullHalfBits = 0;
  uint32_t uiRefSum = 0;
  for (size_t i = 0; i < m_dPolicyBytes.size(); ++i) {
    const uint64_t ullFrameBits = static_cast<uint64_t>(m_dPolicyBytes[i]) * 8u;
    ullBits += ullFrameBits;
    if (i >= m_dPolicyBytes.size() - uiHalf) ullHalfBits += ullFrameBits;
    uiRefSum += m_dPolicyRefNri[i];
  }
  const int iOld = m_iSkipLevel;
  if (static_cast<double>(ullBits) > dPeak * m_uiBitrate) {
    if (m_iSkipLevel == 0)
      m_iSkipLevel = 2;
    else if (bLowRate)
      m_iSkipLevel = m_iSkipLevel == 2 ? 3 : 0;
  } else if (static_cast<double>(ullBits) < 1.2 * m_uiBitrate &&
             static_cast<double>(ullHalfBits) < 0.6 * m_uiBitrate && uiRefSum < 35u * uiHalf &&
             m_iSkipLevel > 0) {
    m_iSkipLevel = 0;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, kId,
              "[setEncodeParamsPolicy]SkipLevel return normal is: %d!", m_iSkipLevel);
  }
  if (m_iSkipLevel != iOld) {
    m_dPolicyBytes.clear();
    m_dPolicyRefNri.clear();
  }
}

int H264_Ioshard_Encoder_Driver::SkipLevel() {
  CriticalSectionScoped lock(m_pSessionLock);
  return m_iSkipLevel;
}

int CalcQpSd(const int *piValues, int iCount) {
  if (piValues == nullptr || iCount < 4) return 0;
  // Index 0, 2, 4, ... are the first, third, fifth ... values.
  double adSum[2] = {0, 0};
  double adSquares[2] = {0, 0};
  for (int i = 0; i < iCount; ++i) {
    const double d = piValues[i];
    adSum[i % 2] += d;
    adSquares[i % 2] += d * d;
  }
  const int iHalf = iCount / 2;
  const int aiCount[2] = {iCount - iHalf, iHalf};
  for (int g = 0; g < 2; ++g) {
    const double dMean = adSum[g] / aiCount[g];
    if (adSquares[g] / aiCount[g] - dMean * dMean < 2.0) return 1;
  }
  return 0;
}

int ConvertRGBAtoYUV420_HW(const uint8_t *pucSrc, uint8_t *pucDst, int iWidth, int iHeight) {
  if (pucSrc == nullptr || pucDst == nullptr || iWidth <= 0 || iHeight <= 0 || iWidth % 2 != 0 ||
      iHeight % 2 != 0)
    return 0;
  // Row bytes and the source size must stay within an int.
  if (static_cast<int64_t>(iWidth) * iHeight * 4 > 0x7FFFFFFF) return 0;
  const size_t uiLuma = static_cast<size_t>(iWidth) * static_cast<size_t>(iHeight);
  uint8_t *pucCb = pucDst + uiLuma;
  uint8_t *pucCr = pucCb + uiLuma / 4;
  // The engine's byte order blue, green, red, alpha is libyuv's "ARGB"; its conversion is BT.601
  // video range.
  return libyuv::ARGBToI420(pucSrc, iWidth * 4, pucDst, iWidth, pucCb, iWidth / 2, pucCr,
                            iWidth / 2, iWidth, iHeight) == 0
             ? 1
             : 0;
}

uint32_t H264_Ioshard_Encoder_Driver::BitrateBps() {
  CriticalSectionScoped lock(m_pSessionLock);
  return m_uiBitrate;
}

uint32_t H264_Ioshard_Encoder_Driver::FrameRate() {
  CriticalSectionScoped lock(m_pSessionLock);
  return m_uiFrameRate;
}

int H264_Ioshard_Encoder_Driver::TimeoutCount() {
  CriticalSectionScoped lock(m_pSessionLock);
  return m_iTimeoutCount;
}

int H264_Ioshard_Encoder_Driver::CreateFailCount() {
  CriticalSectionScoped lock(m_pSessionLock);
  return m_iCreateFailCount;
}

}  // namespace vxe_engine
