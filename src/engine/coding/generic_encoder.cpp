#include "engine/coding/generic_encoder.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/h264/parser/iqv264dref_api.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint64_t kFrameRefUserWord = 0xC0FFEE;
// The reference label is the fifth 32-bit word of the tracker's output record.
constexpr int kRefLabelWord = 4;
constexpr uint8_t kRefLabelParseError = 255;

bool CountingNalType(uint8_t ucHeader) {
  switch (ucHeader & 0x1F) {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 14:
    case 20:
      return true;
    default:
      return false;
  }
}

// Packet-size mode of the packetiser: 2 for the smallest pictures (144 lines), 1 for pictures at
// most 480 x 360, else 0.
int PacketSizeMode(uint32_t uiWidth, uint32_t uiHeight) {
  if (uiWidth < 481 && uiHeight < 361) return uiHeight == 144 ? 2 : 1;
  return 0;
}

}  // namespace

void *VXE_Malloc(uint64_t, uint32_t uiSize) {
  return Malloc(uiSize);
}

void VXE_Free(uint64_t, void *pBlock) {
  Free(pBlock);
}

void TraceCodecLibraryLine(int32_t iLevel, const char *pszFormat, va_list ap) {
  char szText[2048];
  memset(szText, 0, sizeof(szText));
  const int iLen = vsnprintf(szText, sizeof(szText), pszFormat, ap);
  if (iLen < 0 || iLevel < 0 || iLevel > 3) return;
  Trace::Add(nullptr, 0, nullptr, kTraceKindGeneral, static_cast<TraceLevel>(iLevel), 0, "%s",
             szText);
}

void VXE_Log(uint64_t, int32_t iLevel, const char *pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  TraceCodecLibraryLine(iLevel, pszFormat, ap);
  va_end(ap);
}

// ---- VCMEncodedFrameCallback ---------------------------------------------------------------

VCMEncodedFrameCallback::VCMEncodedFrameCallback(int iId)
    : m_iId(iId), m_pRefLock(CriticalSectionWrapper::CreateCriticalSection()) {}

VCMEncodedFrameCallback::~VCMEncodedFrameCallback() {
  if (m_pFrameRef != nullptr) IQV264DRef_Delete(m_pFrameRef);
  m_pFrameRef = nullptr;
  m_uiFrameCount = 0;
  m_uiEncodedBytes = 0;
  delete m_pRefLock;
}

bool VCMEncodedFrameCallback::HasFrameRef() {
  CriticalSectionScoped lock(m_pRefLock);
  return m_pFrameRef != nullptr;
}

int VCMEncodedFrameCallback::ReadOneNal(const uint8_t *pucData, int iLength) {
  if (pucData == nullptr || iLength <= 0) return 0;
  bool bSeen = false;
  int i = 0;
  while (i + 2 < iLength) {
    if (pucData[i] != 0 || pucData[i + 1] != 0) {
      ++i;
      continue;
    }
    int iCode = 0;
    if (pucData[i + 2] == 1)
      iCode = 3;
    else if (i + 3 < iLength && pucData[i + 2] == 0 && pucData[i + 3] == 1)
      iCode = 4;
    if (iCode == 0) {
      ++i;
      continue;
    }
    const int iHeader = i + iCode;
    if (iHeader < iLength && CountingNalType(pucData[iHeader])) {
      if (bSeen) return i;
      bSeen = true;
    }
    i = iHeader;
  }
  return 0;
}

namespace {
// The NAL header after a start code at position 0 or 1; -1 for a start code elsewhere, -2 when
// none is found (the header is then the first byte).
int HeaderIndex(const uint8_t *pucData, uint32_t uiLength) {
  for (uint32_t i = 0; i + 2 < uiLength; ++i) {
    if (pucData[i] == 0 && pucData[i + 1] == 0 && pucData[i + 2] == 1)
      return i <= 1 ? static_cast<int>(i + 3) : -1;
  }
  return -2;
}
}  // namespace

int VCMEncodedFrameCallback::CalcFrameNRI(const uint8_t *pucData, uint32_t uiLength) {
  if (pucData == nullptr || uiLength == 0) return 0;
  int iHeader = HeaderIndex(pucData, uiLength);
  if (iHeader == -1) return 0;
  if (iHeader == -2) iHeader = 0;
  if (static_cast<uint32_t>(iHeader) >= uiLength) return 0;
  const uint8_t ucHeader = pucData[iHeader];
  const int iType = ucHeader & 0x1F;
  if (iType == 5 || iType == 8) return 3;
  return (ucHeader >> 5) & 0x3;
}

int VCMEncodedFrameCallback::CalcFrameTID(const uint8_t *pucData, uint32_t uiLength) {
  if (pucData == nullptr || uiLength == 0) return 0;
  int iHeader = HeaderIndex(pucData, uiLength);
  if (iHeader == -1) return 0;
  if (iHeader == -2) iHeader = 0;
  if (static_cast<uint32_t>(iHeader) + 1 >= uiLength) return 0;
  const int iValue = (pucData[iHeader + 1] + 7) % 8;
  return iValue > 2 ? 0 : 2 - iValue;
}

int VCMEncodedFrameCallback::CreateFrameRef() {
  CriticalSectionScoped lock(m_pRefLock);
  if (m_pFrameRef != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "CreateFrameRef Already Created: %p.",
              m_pFrameRef);
    return 0;
  }
  const VideoCodecType eType = m_eCodecType.load();
  if (eType != kVideoCodecH264Soft && eType != kVideoCodecH264Hard) return 0;
  tagIQV264DRef_INIT_PARAM stInit{};
  stInit.ullUserData = kFrameRefUserWord;
  stInit.MallocFxn = VXE_Malloc;
  stInit.FreeFxn = VXE_Free;
  stInit.LogFxn = VXE_Log;
  IQV264DREF_HANDLE hRef = nullptr;
  const uint32_t uiRet = IQV264DRef_Create(&hRef, &stInit);
  if (uiRet != IQV264DREF_OK) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "CreateFrameRef Err: %x.", uiRet);
    return -1;
  }
  m_pFrameRef = hRef;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "CreateFrameRef Done, Handle = %p.", m_pFrameRef);
  return 0;
}

int VCMEncodedFrameCallback::DeleteFrameRef() {
  CriticalSectionScoped lock(m_pRefLock);
  const VideoCodecType eType = m_eCodecType.load();
  if (m_pFrameRef == nullptr || (eType != kVideoCodecH264Soft && eType != kVideoCodecH264Hard))
    return 0;
  const uint32_t uiRet = IQV264DRef_Delete(m_pFrameRef);
  m_pFrameRef = nullptr;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "IQV264DRef_Delete Done.");
  return static_cast<int>(uiRet);
}

bool VCMEncodedFrameCallback::CheckReference(EncodedImage &stImage) {
  CriticalSectionScoped lock(m_pRefLock);
  if (m_pFrameRef != nullptr && stImage._buffer != nullptr && stImage._length > 0 &&
      stImage._length <= stImage._size) {
    // The tracker removes emulation prevention in place: it reads a copy.
    std::vector<uint8_t> copy(stImage._buffer, stImage._buffer + stImage._length);
    int iOffset = 0;
    const int iTotal = static_cast<int>(copy.size());
    while (iOffset < iTotal) {
      const int iRemaining = iTotal - iOffset;
      int iUnit = ReadOneNal(copy.data() + iOffset, iRemaining);
      if (iUnit == 0) iUnit = iRemaining;
      tagIQV264DRef_INARGS stIn{};
      stIn.pStream = copy.data() + iOffset;
      stIn.iStreamSize = iUnit;
      stIn.bSingleNal = 1;
      tagIQV264DRef_OUTARGS stOut{};
      const uint32_t uiRet = IQV264DRef_Decode(m_pFrameRef, &stIn, &stOut);
      if (uiRet == IQV264DREF_OK) {
        stImage._refNri = static_cast<uint8_t>(stOut.aiValue[kRefLabelWord]);
      } else if (uiRet == IQV264DREF_ERR_LOST_SLICE) {
        stImage._sliceLost = 1;
        stImage._refNri = static_cast<uint8_t>(stOut.aiValue[kRefLabelWord]);
        VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, m_iId, "IQV264DRef_LOSE_SLICE.");
        return false;
      } else {
        stImage._refNri = kRefLabelParseError;
      }
      iOffset += iUnit;
    }
  }
  return true;
}

int VCMEncodedFrameCallback::Encoded(EncodedImage &stImage, const CodecSpecificInfo *,
                                     const RTPFragmentationHeader *pFragmentation) {
  const FrameType eKind = VCMEncodedFrame::ConvertFrameType(stImage._frameType);
  m_llLastEncodedMs = VcmWallClockMs();
  ++m_uiFrameCount;

  if (!CheckReference(stImage)) return 0;

  VCMPacketizationCallback *pTransport = m_pTransport.load();
  if (pTransport == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "VCM_UNINITIALIZED");
    return kVcmUninitialized;
  }
  const int iMode = PacketSizeMode(stImage._width, stImage._height);
  int iNeedDropFrame = 0;
  const int iRet = pTransport->SendData(
      eKind, m_ucPayloadType.load(), stImage._timeStamp, stImage._isRequestedKey, stImage._buffer,
      stImage._rotation, stImage._camera, stImage._flip, stImage._length, pFragmentation, iMode,
      nullptr, &iNeedDropFrame, stImage._size, stImage._width, stImage._height);
  VCMMediaOptimizationInterface *pMediaOpt = m_pMediaOpt.load();
  if (iNeedDropFrame != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "bNeedDropFrame = %d", iNeedDropFrame);
    if (pMediaOpt != nullptr) pMediaOpt->SetDropFrameNew(1);
  }
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "SendData failed. Error: %d", iRet);
    return iRet;
  }
  m_uiEncodedBytes = stImage._length;
  if (pMediaOpt != nullptr) pMediaOpt->UpdateWithEncodedData(stImage._length, eKind);
  if (m_iInternalSource.load() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Signal to encoder to drop next frame");
    return pMediaOpt != nullptr ? pMediaOpt->DropFrame() : 0;
  }
  return 0;
}

int VCMEncodedFrameCallback::TranmistRawImage(const RawImage &stImage) {
  VCMPacketizationCallback *pTransport = m_pTransport.load();
  return pTransport != nullptr ? pTransport->TranmistRawImage(stImage) : 0;
}

int VCMEncodedFrameCallback::IsRecordNeedIDR() {
  VCMPacketizationCallback *pTransport = m_pTransport.load();
  return pTransport != nullptr ? pTransport->RecordNeedIDR() : 0;
}

// ---- VCMGenericEncoder ---------------------------------------------------------------------

std::atomic<uint32_t> VCMGenericEncoder::s_uiEncOverTimeIntervalMs{0};

VCMGenericEncoder::VCMGenericEncoder(VideoEncoder &rEncoder, int iId, int iInternalSource)
    : m_iId(iId), m_rEncoder(rEncoder), m_iInternalSource(iInternalSource) {}

void VCMGenericEncoder::ClearResetCounters() {
  m_uiFramesSinceReset = 0;
  m_uiKeyFramesSinceReset = 0;
}

int VCMGenericEncoder::InitEncode(const VideoCodec *pSettings, int iNumberOfCores,
                                  uint32_t uiMaxPayloadSize, int iUseRefSettings) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "InitEncode");
  if (pSettings == nullptr) return kVcmParameterError;
  m_uiBitRate = pSettings->startBitrate;
  m_uiFrameRate = pSettings->maxFramerate;
  m_eCodecType = pSettings->codecType;
  if (m_pCallback != nullptr) m_pCallback->SetCodecType(m_eCodecType);
  ClearResetCounters();
  const uint64_t ullMs = static_cast<uint64_t>(pSettings->keyInterval) * 1000u;
  uint64_t ullInterval = ullMs > 0xFFFFFFFFull ? pSettings->keyInterval : ullMs;
  if (ullInterval > 0x7FFFFFFFull) ullInterval = 0x7FFFFFFFull;
  m_uiKeyIntervalMs = static_cast<uint32_t>(ullInterval);
  m_llLastKeyTimeMs = VcmWallClockMs();
  m_llLastEncodeCallMs = 0;
  m_uiMaxBitrate = pSettings->maxBitrate;
  m_uiMinBitrate = pSettings->minBitrate;
  if (m_pCallback != nullptr) {
    const int iRet = m_pCallback->CreateFrameRef();
    if (iRet != 0)
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "CreateFrameRef Failure! iRet:%d", iRet);
  }
  return m_rEncoder.InitEncode(pSettings, iNumberOfCores, uiMaxPayloadSize, iUseRefSettings);
}

int VCMGenericEncoder::Encode(const VideoFrame &stFrame, const CodecSpecificInfo *pInfo,
                              FrameType &eFrameType, int iDropFlag) {
  RawImage stRaw;
  stRaw._width = stFrame.uiWidth;
  stRaw._height = stFrame.uiHeight;
  stRaw._frameWord0 = stFrame.uiWidth2;
  stRaw._frameWord1 = stFrame.uiHeight2;
  stRaw._timeStamp = stFrame.uiTimeStamp;
  stRaw._renderTimeMs = stFrame.llRenderTimeMs;
  stRaw._captureWord = stFrame.uiCaptureWord;
  stRaw._buffer = stFrame.pBuffer;
  stRaw._size = stFrame.uiLength;
  stRaw._allocated = stFrame.uiAllocated;
  stRaw._rotation = stFrame.usRotation;
  stRaw._camera = stFrame.ucCamera;
  stRaw._flip = stFrame.ucFlip;
  stRaw._frameWord2 = stFrame.uiFrameWord;
  stRaw._rawType = stFrame.uiRawType;
  stRaw._frameWord3 = stFrame.uiRawTypeNext;
  stRaw._surfaceType = stFrame.uiSurfaceType;
  stRaw._surface = stFrame.pSurface;

  const int64_t llStart = VcmWallClockMs();
  if (m_llLastEncodeCallMs != 0 &&
      llStart - m_llLastEncodeCallMs > static_cast<int64_t>(s_uiEncOverTimeIntervalMs.load()))
    ++m_uiOverIntervalCount;
  m_llLastEncodeCallMs = llStart;

  // A key interval of 0 asks for no periodic key frames (only the encoder's first frame).
  if (m_uiKeyIntervalMs != 0 && llStart - m_llLastKeyTimeMs >= m_uiKeyIntervalMs)
    eFrameType = kVideoFrameKey;

  VideoFrameType eKind = VCMEncodedFrame::ConvertFrameType(eFrameType);
  const int iRet = m_rEncoder.Encode(stRaw, pInfo, eKind, iDropFlag);

  ++m_uiEncodeCount;
  const int64_t llElapsed = VcmWallClockMs() - llStart;
  m_uiLastEncodeMs = llElapsed > 0 ? static_cast<uint32_t>(llElapsed) : 0;
  m_uiTotalEncodeMs += m_uiLastEncodeMs;
  if (m_uiLastEncodeMs > m_uiMaxEncodeMs) m_uiMaxEncodeMs = m_uiLastEncodeMs;
  if (m_uiLastEncodeMs < m_uiMinEncodeMs) m_uiMinEncodeMs = m_uiLastEncodeMs;
  m_uiAvgEncodeMs = m_uiTotalEncodeMs / m_uiEncodeCount;
  ++m_uiFramesSinceReset;

  if (eKind == kKeyFrame) {
    m_llLastKeyTimeMs = llStart;
    ++m_uiKeyFrameCount;
    ++m_uiKeyFramesSinceReset;
  }
  return iRet;
}

int VCMGenericEncoder::Release() {
  ClearResetCounters();
  // The encoder stops delivering first, so the tracker is never deleted under a running
  // delivery.
  const int iRet = m_rEncoder.Release();
  if (m_pCallback != nullptr) {
    const int iDel = m_pCallback->DeleteFrameRef();
    if (iDel != 0)
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "DeleteFrameRef Failure, iRet:%d", iDel);
  }
  m_pCallback = nullptr;
  m_uiBitRate = 0;
  m_uiFrameRate = 0;
  return iRet;
}

int VCMGenericEncoder::ReleaseClearinnerparas() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "ReleaseClearinnerparas");
  m_pCallback = nullptr;
  m_uiBitRate = 0;
  m_uiFrameRate = 0;
  return 0;
}

int VCMGenericEncoder::Reset() {
  ClearResetCounters();
  m_pCallback = nullptr;
  m_uiBitRate = 0;
  m_uiFrameRate = 0;
  return m_rEncoder.Reset();
}

int VCMGenericEncoder::RegisterEncodeCallback(VCMEncodedFrameCallback *pCallback) {
  m_pCallback = pCallback;
  if (pCallback != nullptr) {
    pCallback->SetCodecType(m_eCodecType == kVideoCodecUnknown ? kVideoCodecH264Soft
                                                               : m_eCodecType);
    pCallback->SetInternalSource(m_iInternalSource);
  }
  return m_rEncoder.RegisterEncodeCompleteCallback(pCallback);
}

int VCMGenericEncoder::SetRates(uint32_t uiNewBitRate, uint32_t uiFrameRate) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "newBitRate: %d frameRate: %d", uiNewBitRate,
            uiFrameRate);
  const int iRet = m_rEncoder.SetRates(uiNewBitRate, uiFrameRate);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "SetRates failed. error: %d", iRet);
    return iRet;
  }
  m_uiBitRate = uiNewBitRate;
  m_uiFrameRate = uiFrameRate;
  m_uiLastSetBitrate = uiNewBitRate;
  return iRet;
}

int VCMGenericEncoder::SetEncInitBitrate(int iBitrate) {
  return m_rEncoder.SetRates(static_cast<uint32_t>(iBitrate), 0xFFFFFFFFu);
}

int VCMGenericEncoder::SetChrEncoderParams(_VXE_V_ENC_VCM_CHR_PARAMS *pParams) {
  if (pParams == nullptr) return kVcmParameterError;
  s_uiEncOverTimeIntervalMs = pParams->uiEncOverTimeIntervalMs;
  if (m_eCodecType == kVideoCodecH264Soft) m_rEncoder.SetChrSoftEncParams(pParams->pstSoftParams);
  return 0;
}

int VCMGenericEncoder::GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) {
  if (pStats == nullptr) return kVcmParameterError;
  if (m_eCodecType == kVideoCodecH264Soft) {
    m_rEncoder.GetChrEncoderStatistics(pStats);
  } else {
    pStats->uiEncCurrentBitRateSet = m_uiLastSetBitrate;
    pStats->uiEncMaxBitRateSet = m_uiMaxBitrate;
    pStats->uiEncFrameCounts = m_uiFramesSinceReset;
    pStats->uiMaxEncodeDelay = 0;
    pStats->uiMinEncodeDelay = 0;
    pStats->uiSndFirFrameCount = m_uiKeyFrameCount;
  }
  pStats->uiOverIntervalCount = m_uiOverIntervalCount;
  return 0;
}

int VCMGenericEncoder::SetCabac(int iCabac) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "SetCabac:newCabac  %d", iCabac);
  m_rEncoder.SetCabac(iCabac);
  return 0;
}

int VCMGenericEncoder::CodecConfigParameters(uint8_t *pucBuffer, int iSize) {
  const int iRet = m_rEncoder.CodecConfigParameters(pucBuffer, iSize);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "CodecConfigParameters failed. error: %d",
              iRet);
    return iRet;
  }
  return 0;
}

int VCMGenericEncoder::GetResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint8_t ucTimes,
                                           uint32_t &uiOutWidth, uint32_t &uiOutHeight) {
  if (ucTimes == 0) {
    uiOutWidth = uiWidth;
    uiOutHeight = uiHeight;
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "#fec# resize time is zero!!!!");
    return -1;
  }
  return m_rEncoder.GetResizeResolution(uiWidth, uiHeight, ucTimes, uiOutWidth, uiOutHeight);
}

int VCMGenericEncoder::RequestFrame(FrameType eFrameType) {
  RawImage stImage;
  stImage._rawType = kRawTypePixelBuffer;
  stImage._frameWord3 = 1;
  stImage._surfaceType = 5;
  VideoFrameType eKind = VCMEncodedFrame::ConvertFrameType(eFrameType);
  return m_rEncoder.Encode(stImage, nullptr, eKind, 0);
}

void VCMGenericEncoder::EncodeTimes(int &iMax, int &iMin, int &iAverage, int &iLast) const {
  iMax = static_cast<int>(m_uiMaxEncodeMs);
  iMin = m_uiEncodeCount == 0 ? 0 : static_cast<int>(m_uiMinEncodeMs);
  iAverage = static_cast<int>(m_uiAvgEncodeMs);
  iLast = static_cast<int>(m_uiLastEncodeMs);
}

}  // namespace vxe_engine
