#include "engine/transport/rtp_rtcp/rtp_sender_video.h"

#include <cmath>
#include <cstring>
#include <new>

#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr uint8_t kNalSei = 6;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kStapA = 24;      // RFC 6184 aggregation packet type
constexpr uint8_t kFuA = 28;        // RFC 6184 fragmentation unit type
constexpr uint8_t kFuStart = 0x80;  // S bit of the FU header
constexpr uint8_t kFuEnd = 0x40;    // E bit of the FU header
constexpr uint16_t kStapSizeBytes = 2;
constexpr int kMinPacketsPerFrame = 8;
constexpr uint16_t kMinTargetMtu = 64;
constexpr uint16_t kSmallPictureMtu = 500;
constexpr uint16_t kVerySmallPictureMtu = 400;
constexpr uint64_t kTraceEvery = 63;
constexpr uint8_t kFirPacket[4] = {0x80, 192, 0x00, 0x01};  // RFC 2032 FIR, length one word
// Room for the longest header: 12 bytes, 15 CSRCs, the orientation extension.
constexpr uint16_t kMaxHeaderBytes = 12 + 60 + 8;

#define VID_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), m_iId, __VA_ARGS__)

struct NameType {
  const char *pszName;
  uint32_t uiCompare;
  RtpVideoCodecTypes eType;
};
const NameType kPayloadNames[] = {
    {"H263-1998", 9, kRtpH2631998Video},
    {"H263_2000", 9, kRtpH2631998Video},
    {"H263", 4, kRtpH263Video},
    {"MP4V-ES", 7, kRtpMpeg4Video},
    {"I420", 4, kRtpNoVideo},
    {"H264", 4, kRtpH264Video},
    {"H265", 4, kRtpH265Video},
};

}  // namespace

// The walk over one frame's NAL units.
struct RTPSenderVideo::FrameCursor {
  FrameType eFrameType;
  const H264Info *pInfo;
  uint16_t usNalIndex;
  int8_t cPayloadType;
  uint32_t uiCaptureTimeStamp;
  int iRemaining;
  const uint8_t *pCursor;
  uint16_t usHeaderLength;
  uint16_t usRotation;
  uint8_t ucCamera;
  uint8_t ucFlip;

  uint32_t UnitSize() const { return pInfo->payloadSize[usNalIndex]; }
  uint8_t UnitType() const { return pInfo->type[usNalIndex]; }
  uint8_t UnitNri() const { return pInfo->NRI[usNalIndex]; }
  const uint8_t *Unit() const { return pCursor + pInfo->startCodeSize[usNalIndex]; }
  // Moves past the current unit.
  void Advance() {
    const int iUnit = static_cast<int>(pInfo->startCodeSize[usNalIndex] + UnitSize());
    iRemaining -= iUnit;
    if (iRemaining > 0) pCursor += iUnit;
    ++usNalIndex;
  }
};

RTPSenderVideo::RTPSenderVideo(int32_t iId, RTPSenderInterface *pSender, int32_t)
    : m_iId(iId),
      m_pSender(pSender),
      m_sink(pSender),
      m_pFec(new (std::nothrow) FecGroupSender(iId, &m_sink)) {
  (void)Init();
}

RTPSenderVideo::~RTPSenderVideo() = default;

int32_t RTPSenderVideo::Init() {
  CriticalSectionScoped lock(&m_lock);
  m_eH264Mode.store(kH264StapAMode);
  m_iSendParameterSets.store(1);
  m_ullFrames = m_ullSumMs = 0;
  m_uiMaxMs = 0;
  m_uiMinMs = 100000;
  m_uiAverageMs = m_uiLastMs = 0;
  m_llLastAverageMs = 0;
  // The protection switches and payload types return to off; the SEC method and the
  // multi-frame number stay.
  m_settings.bXor = m_settings.bSec = false;
  m_settings.ucRed = m_settings.ucFec = 0xFF;
  m_bSettingsChanged = true;
  m_bFecInitPending = true;
  // The rates now, so that rates set after Init and before the next frame are kept.
  if (m_pFec) m_pFec->InitRates();
  return 0;
}

uint16_t RTPSenderVideo::FECPacketOverhead() const {
  CriticalSectionScoped lock(const_cast<CriticalSectionLinux *>(&m_lock));
  if (m_settings.bXor) return static_cast<uint16_t>(ForwardErrorCorrection::PacketOverhead() + 1);
  if (m_settings.bSec) return ForwardErrorCorrectionSEC::PacketOverheadSEC();
  return 0;
}

int32_t RTPSenderVideo::SetGenericFECStatus(int iEnable, uint8_t ucRedPayloadType,
                                            uint8_t ucFecPayloadType) {
  CriticalSectionScoped lock(&m_lock);
  m_settings.bXor = iEnable != 0;
  if (iEnable != 0) m_settings.bSec = false;
  m_settings.ucRed = ucRedPayloadType;
  m_settings.ucFec = ucFecPayloadType;
  m_bSettingsChanged = true;
  return 0;
}

int32_t RTPSenderVideo::SetGenericSECStatus(int iEnable, uint32_t uiMethod, uint32_t uiMultiFrame) {
  CriticalSectionScoped lock(&m_lock);
  m_settings.bSec = iEnable != 0;
  if (iEnable != 0) m_settings.bXor = false;
  if (uiMethod == 31 || uiMethod == 32) m_settings.uiSecMethod = uiMethod;
  m_settings.uiMultiFrame = uiMultiFrame;
  m_bSettingsChanged = true;
  return 0;
}

int32_t RTPSenderVideo::GenericFECStatus(int &iEnabled, uint8_t &ucRedPayloadType,
                                         uint8_t &ucFecPayloadType) const {
  CriticalSectionScoped lock(const_cast<CriticalSectionLinux *>(&m_lock));
  iEnabled = (m_settings.bXor || m_settings.bSec) ? 1 : 0;
  ucRedPayloadType = m_settings.ucRed;
  ucFecPayloadType = m_settings.ucFec;
  return 0;
}

int32_t RTPSenderVideo::GenericSECStatus(int &iEnabled, uint32_t &uiMethod,
                                         uint32_t &uiMultiFrame) const {
  {
    CriticalSectionScoped lock(const_cast<CriticalSectionLinux *>(&m_lock));
    iEnabled = m_settings.bSec ? 1 : 0;
    uiMethod = m_settings.uiSecMethod;
  }
  uiMultiFrame = m_ucMultiFrameInForce.load();
  return 0;
}

int32_t RTPSenderVideo::ChangeSECFactor(int iFactor) {
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "_ChangeSECFactor %d ", iFactor);
  CriticalSectionScoped lock(&m_lock);
  m_settings.iSecFactor = iFactor;
  m_bSettingsChanged = true;
  return 0;
}

void RTPSenderVideo::SetCurrentMultiFrameNum(uint8_t ucNum) {
  VID_TRACE(kTraceInfo, "#fec# set newMultiFrameNum to %d", ucNum);
  (void)m_pSender->SetTargetMultiFrameNum(ucNum);
}

int32_t RTPSenderVideo::SetFECCodeRate(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) {
  if (!m_pFec) return -1;
  m_pFec->SetFECCodeRate(ucKey, ucDelta, ucNrd, EngineNowMs());
  return 0;
}

int32_t RTPSenderVideo::GetFECCodeRate(VieStatusType eType, uint8_t &ucKey, uint8_t &ucDelta,
                                       uint8_t &ucNrd) {
  if (!m_pFec) return -1;
  return m_pFec->GetFECCodeRate(static_cast<FecRateQuery>(eType), EngineNowMs(), ucKey, ucDelta,
                                ucNrd);
}

void RTPSenderVideo::GetFECCodeMaxRateAndNum(uint8_t &ucMaxRate, uint8_t &ucMaxCheckPackets) const {
  ucMaxRate = ucMaxCheckPackets = 0;
  if (m_pFec) m_pFec->GetFECCodeMaxRateAndNum(ucMaxRate, ucMaxCheckPackets);
}

void RTPSenderVideo::ApplyProtectionSettings() {
  if (!m_pFec) return;
  ProtectionSettings settings;
  bool bInit = false;
  {
    CriticalSectionScoped lock(&m_lock);
    if (!m_bSettingsChanged) return;
    settings = m_settings;
    bInit = m_bFecInitPending;
    m_bSettingsChanged = m_bFecInitPending = false;
  }
  if (bInit) {
    (void)m_pFec->SetGenericFECStatus(false, 0xFF, 0xFF);  // both switches off, as Init leaves them
    m_applied.bXor = m_applied.bSec = false;
    m_applied.ucRed = m_applied.ucFec = 0xFF;
  }
  // Only a change is applied: enabling frees what the protection step still buffers.
  if (settings.bXor != m_applied.bXor || settings.bSec != m_applied.bSec ||
      settings.ucRed != m_applied.ucRed || settings.ucFec != m_applied.ucFec ||
      settings.uiSecMethod != m_applied.uiSecMethod) {
    if (settings.bSec) {
      (void)m_pFec->SetGenericFECStatus(false, settings.ucRed, settings.ucFec);
      (void)m_pFec->SetGenericSECStatus(true, settings.uiSecMethod, settings.uiMultiFrame);
    } else {
      (void)m_pFec->SetGenericSECStatus(false, settings.uiSecMethod, settings.uiMultiFrame);
      (void)m_pFec->SetGenericFECStatus(settings.bXor, settings.ucRed, settings.ucFec);
    }
  }
  m_applied = settings;
  m_pFec->SetSecFactor(settings.iSecFactor);
}

void RTPSenderVideo::SetVideoCodecType(RtpVideoCodecTypes eType) {
  CriticalSectionScoped lock(&m_lock);
  m_eVideoType = eType;
}

RtpVideoCodecTypes RTPSenderVideo::VideoCodecType() {
  CriticalSectionScoped lock(&m_lock);
  return m_eVideoType;
}

int32_t RTPSenderVideo::RegisterVideoPayload(const char *pszName, int8_t, uint32_t uiMaxBitRate,
                                             ModuleRTPUtility::Payload *&pOut) {
  if (pszName == nullptr) return -1;
  const NameType *pMatch = nullptr;
  for (const NameType &entry : kPayloadNames) {
    if (ModuleRTPUtility::StringCompare(pszName, entry.pszName, entry.uiCompare) != 0) {
      pMatch = &entry;
      break;
    }
  }
  if (pMatch == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "payloadName is invaild");
    return -1;
  }
  auto *pPayload = new (std::nothrow) ModuleRTPUtility::Payload();
  if (pPayload == nullptr) return -1;
  std::memset(pPayload, 0, sizeof *pPayload);
  if (strncpy_s(pPayload->name, sizeof pPayload->name, pszName, sizeof pPayload->name - 1) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "memcpy_s failed");
    delete pPayload;
    return -1;
  }
  pPayload->videoCodecType = pMatch->eType;
  pPayload->maxRate = uiMaxBitRate;
  pOut = pPayload;
  return 0;
}

int32_t RTPSenderVideo::SetH264PacketizationMode(H264Packetization eMode) {
  VID_TRACE(kTraceInfo, "mode %d", static_cast<int>(eMode));
  m_eH264Mode.store(eMode);
  return 0;
}

int32_t RTPSenderVideo::SetH264SendModeNALU_PPS_SPS(int iValue) {
  m_iSendParameterSets.store(iValue == 0 ? 1 : 0);
  return 0;
}

int32_t RTPSenderVideo::GetChannelEncodeDelay(uint32_t &uiMax, uint32_t &uiMin, uint32_t &uiAverage,
                                              uint32_t &uiLast) const {
  CriticalSectionScoped lock(const_cast<CriticalSectionLinux *>(&m_lock));
  uiMax = m_uiMaxMs;
  uiMin = m_uiMinMs;
  uiAverage = m_uiAverageMs;
  uiLast = m_uiLastMs;
  return 0;
}

int32_t RTPSenderVideo::SendVideo(RtpVideoCodecTypes eVideoType, FrameType eFrameType,
                                  int8_t cPayloadType, uint32_t uiCaptureTimeStamp,
                                  const uint8_t *pData, uint32_t uiSize, uint32_t uiPacketSizeMode,
                                  uint16_t usRotation, uint8_t ucCamera, uint8_t ucFlip) {
  if (uiSize == 0 || pData == nullptr) {
    VID_TRACE(kTraceWarning, "SendVideo faild, payloadSize == 0!");
    return -1;
  }
  ApplyProtectionSettings();
  if (m_pFec) {
    m_pFec->BeginFrameOfKind(eFrameType, m_pSender->GetTargetMultiframeNum());
    m_ucMultiFrameInForce.store(m_pFec->MultiFrameInForce());
  }
  int32_t iResult = 0;
  switch (eVideoType) {
    case kRtpH264Video:
      iResult = SendH264(eFrameType, cPayloadType, uiCaptureTimeStamp, pData, uiSize,
                         uiPacketSizeMode, usRotation, ucCamera, ucFlip);
      break;
    case kRtpNoVideo:
      iResult = SendGeneric(cPayloadType, uiCaptureTimeStamp, pData, uiSize);
      break;
    case kRtpH263Video:
      iResult = -1;
      break;
    default:
      VID_TRACE(kTraceError, "videoType:%d not support, or type error!", eVideoType);
      iResult = -1;
      break;
  }
  if (iResult < 0) {
    VID_TRACE(kTraceError, "videoType:%d Error:%d", eVideoType, iResult);
    return iResult;
  }
  return 0;
}

bool RTPSenderVideo::Skipped(uint8_t ucType) const {
  return ucType == kNalSei ||
         ((ucType == kNalSps || ucType == kNalPps) && m_iSendParameterSets.load() == 0);
}

void RTPSenderVideo::SkipUnit(FrameCursor &c) {
  c.Advance();
}

int32_t RTPSenderVideo::BuildHeader(FrameCursor &c, uint8_t *pBuffer, int bMarker) {
  return m_pSender->BuildRTPheader(pBuffer, static_cast<int16_t>(kIpPacketSize), c.cPayloadType,
                                   bMarker, c.uiCaptureTimeStamp, c.usRotation, c.ucCamera,
                                   c.ucFlip, c.eFrameType == kVideoFrameKey ? 1 : 0, 1, 1);
}

int32_t RTPSenderVideo::SendH264(FrameType eFrameType, int8_t cPayloadType,
                                 uint32_t uiCaptureTimeStamp, const uint8_t *pData, uint32_t uiSize,
                                 uint32_t uiPacketSizeMode, uint16_t usRotation, uint8_t ucCamera,
                                 uint8_t ucFlip) {
  const uint16_t usHeader = m_pSender->RTPHeaderLength();
  int iTarget = 0;
  switch (eFrameType) {
    case kVideoFrameRef:
      iTarget = m_pSender->GetTargetMediaNum();
      break;
    case kVideoFrameNonRef:
      iTarget = m_pSender->GetTargetMediaNumNRD();
      break;
    case kVideoFrameKey:
      iTarget = m_pSender->GetTargetMediaNumKeyFrm();
      if (iTarget > 2) iTarget -= 2;
      break;
    default:
      VID_TRACE(kTraceWarning,
                "#sendvideo# SendH264: unknown frametype %d send packet number to zero!!",
                eFrameType);
      break;
  }
  const H264Packetization eMode = m_eH264Mode.load();
  const uint16_t usConfigured = m_pSender->ConfiguredMaxPayloadLength();
  if (eMode == kH264StapAMode || eMode == kH264NonAggregateMode) {
    // Every frame goes out in at least max(n, 8) packets of about equal size, never larger than
    // the configured maximum.
    const int iDivisor = iTarget > kMinPacketsPerFrame ? iTarget : kMinPacketsPerFrame;
    const float fPerPacket = std::ceil(static_cast<float>(uiSize + 19) / iDivisor);
    const int iBudget =
        static_cast<int>(fPerPacket + FECPacketOverhead() + usHeader + kSrtpReserve);
    if (iBudget != usConfigured) {
      int iMtu = iBudget < usConfigured ? iBudget : usConfigured;
      if (iMtu <= kMinTargetMtu) iMtu = kMinTargetMtu;
      (void)m_pSender->SetTargetMtu(static_cast<uint16_t>(iMtu));
    }
    if (uiPacketSizeMode == 2) (void)m_pSender->SetTargetMtu(kVerySmallPictureMtu);
    if (uiPacketSizeMode == 1) (void)m_pSender->SetTargetMtu(kSmallPictureMtu);
  } else {
    (void)m_pSender->SetTargetMtu(usConfigured);
  }
  if (m_pInfo && m_pInfo->Type() == kRtpH264Video) {
    m_pInfo->Reset();
  } else {
    m_pInfo.reset(new (std::nothrow) H264Information(0));
    if (!m_pInfo) return -1;
  }
  const H264Info *pInfo = nullptr;
  if (m_pInfo->GetInfo(pData, uiSize, pInfo) != 0) {
    VID_TRACE(kTraceWarning, "h264Information->GetInfo() failed!");
    return -1;
  }
  if ((m_ullTraceCounter++ & kTraceEvery) == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
              "Mode[%d] switch[%d] Size[%d] Nalu[%d] payLen[%d] maxLen[%d]", eMode, 0,
              static_cast<int>(uiSize), static_cast<int>(pInfo->payloadSize[0]),
              m_pSender->MaxPayloadLength(), 1998 - usHeader);
  }
  const int64_t llStartMs = EngineNowMs();
  // The single-NAL limit of this frame: the packet budget, not the largest buffer, so no
  // packet leaves larger than the MTU the budget allows.
  const int iSingleLimit = static_cast<int>(m_pSender->MaxPayloadLength()) - usHeader -
                           FECPacketOverhead() - kSrtpReserve;

  FrameCursor c = {eFrameType,
                   pInfo,
                   0,
                   cPayloadType,
                   uiCaptureTimeStamp,
                   static_cast<int>(uiSize),
                   pData,
                   usHeader,
                   usRotation,
                   ucCamera,
                   ucFlip};
  int iForceFUA = 0;
  // Each pass consumes at least one unit, so the loop ends within the frame's unit count.
  for (int iGuard = 0; c.iRemaining > 0 && c.usNalIndex < pInfo->numNALUs; ++iGuard) {
    if (iGuard > 2 * KMaxNumberOfNALUs) return -1;
    int32_t iResult = 0;
    switch (eMode) {
      case kH264SingleMode:
        if (static_cast<int>(c.UnitSize()) > iSingleLimit) {
          VID_TRACE(kTraceWarning, "ptrH264Info->payloadSize[idxNALU] is :%d > maxPayloadLen:%d!",
                    static_cast<int>(c.UnitSize()), iSingleLimit);
          iResult = SendH264_FU_A(c);
          if (iResult < 0) VID_TRACE(kTraceWarning, "SendH264_FU_A faild!");
        } else {
          iResult = SendH264_SingleMode(c);
          if (iResult < 0) VID_TRACE(kTraceWarning, "SendH264_SingleMode faild!");
        }
        break;
      case kH264StapAMode:
      case kH264NonAggregateMode:
        if (iForceFUA != 0) {
          iResult = SendH264_FU_A(c);
          iForceFUA = 0;
          if (iResult < 0) VID_TRACE(kTraceWarning, "SendH264_FU_A faild!");
        } else {
          iResult = SendH264_STAP_A(c, iForceFUA);
          if (iResult < 0) VID_TRACE(kTraceWarning, "SendH264_STAP_A faild!");
        }
        break;
      case kH264StapBMode:
        VID_TRACE(kTraceError, "Not supported. _h264Mode:%d", eMode);
        return -1;
      default:
        VID_TRACE(kTraceError, "default,Not supported other Mode");
        return -1;
    }
    if (iResult < 0) return -1;
  }

  const int64_t llNowMs = EngineNowMs();
  CriticalSectionScoped lock(&m_lock);
  ++m_ullFrames;
  m_uiLastMs = static_cast<uint32_t>(llNowMs - llStartMs);
  if (m_uiLastMs > m_uiMaxMs) m_uiMaxMs = m_uiLastMs;
  if (m_uiLastMs < m_uiMinMs) m_uiMinMs = m_uiLastMs;
  m_ullSumMs += m_uiLastMs;
  if (m_ullFrames == 1) m_llLastAverageMs = llStartMs;
  if (llNowMs - m_llLastAverageMs > 1000) {
    m_uiAverageMs = static_cast<uint32_t>(static_cast<double>(m_ullSumMs) / m_ullFrames + 0.5);
    m_llLastAverageMs = llStartMs;
  }
  return 0;
}

int32_t RTPSenderVideo::SendH264_SingleMode(FrameCursor &c) {
  const int iLimit = static_cast<int>(m_pSender->MaxPayloadLength()) - c.usHeaderLength -
                     FECPacketOverhead() - kSrtpReserve;
  if (static_cast<int>(c.UnitSize()) > iLimit) {
    VID_TRACE(kTraceWarning, "nal size:%d > maxPayloadLen:%d!", static_cast<int>(c.UnitSize()),
              iLimit);
    return -3;
  }
  if (Skipped(c.UnitType())) {
    SkipUnit(c);
    return 0;
  }
  uint8_t aucPacket[kIpPacketSize];
  const uint32_t uiSize = c.UnitSize();
  const uint8_t *pUnit = c.Unit();
  const uint8_t ucNri = c.UnitNri();
  const int iRemainingAfter =
      c.iRemaining - static_cast<int>(uiSize + c.pInfo->startCodeSize[c.usNalIndex]);
  const int32_t iHeader = BuildHeader(c, aucPacket, iRemainingAfter == 0 ? 1 : 0);
  if (iHeader < 0 || iHeader + uiSize > kIpPacketSize) return -1;
  std::memcpy(aucPacket + iHeader, pUnit, uiSize);
  // The forbidden bit cleared, the NRI as the splitter chose it.
  aucPacket[iHeader] = static_cast<uint8_t>((aucPacket[iHeader] & 0x1F) | ucNri);
  c.Advance();
  if (SendVideoPacket(c.eFrameType, aucPacket, kIpPacketSize, static_cast<uint16_t>(uiSize),
                      static_cast<uint16_t>(iHeader)) == -1) {
    VID_TRACE(kTraceError,
              "SendVideoPacket failed. frameType:%d payloadBytesInPacket:%u rtpHeaderLength:%u",
              c.eFrameType, uiSize, static_cast<unsigned>(iHeader));
    return -1;
  }
  return 0;
}

int32_t RTPSenderVideo::SendH264_STAP_A(FrameCursor &c, int &iForceFUA) {
  const int iLimit = static_cast<int>(m_pSender->MaxPayloadLength()) - c.usHeaderLength -
                     FECPacketOverhead() - kSrtpReserve - 3;
  if (static_cast<int>(c.UnitSize()) > iLimit) {
    iForceFUA = 1;
    return 0;
  }
  if (m_eH264Mode.load() == kH264NonAggregateMode) {
    VID_TRACE(kTraceDebug, "Send STAP_A pkt using SingleMode or FU, _h264Mode:%d ",
              m_eH264Mode.load());
    return SendH264_SingleMode(c);  // fits: the larger case was handed to FU-A above
  }
  uint8_t aucPacket[kIpPacketSize];
  uint8_t aucUnits[kIpPacketSize];
  int iAggregated = 0;
  uint8_t ucNri = 0;
  while (c.iRemaining > 0 && c.usNalIndex < c.pInfo->numNALUs) {
    const uint8_t ucType = c.UnitType();
    if (Skipped(ucType)) {
      SkipUnit(c);
      continue;
    }
    const int iSize = static_cast<int>(c.UnitSize());
    const bool bParameterSet = ucType == kNalSps || ucType == kNalPps;
    // Parameter sets always join the aggregate; any other unit that would overfill it ends it.
    if (iAggregated + iSize + kStapSizeBytes > iLimit && !bParameterSet) break;
    if (iAggregated + iSize + kStapSizeBytes >
        static_cast<int>(sizeof aucUnits) - kMaxHeaderBytes) {
      break;  // never beyond the packet buffer
    }
    ModuleRTPUtility::AssignUWord16ToBuffer(aucUnits + iAggregated, static_cast<uint16_t>(iSize));
    std::memcpy(aucUnits + iAggregated + kStapSizeBytes, c.Unit(), static_cast<size_t>(iSize));
    if (c.UnitNri() > ucNri) ucNri = c.UnitNri();
    iAggregated += iSize + kStapSizeBytes;
    c.Advance();
  }
  if (iAggregated == 0) return 0;  // the next pass fragments the unit that did not fit
  const int32_t iHeader = BuildHeader(c, aucPacket, c.iRemaining <= 0 ? 1 : 0);
  if (iHeader < 0 || iHeader + 1 + iAggregated > kIpPacketSize) return -1;
  aucPacket[iHeader] = static_cast<uint8_t>(ucNri | kStapA);
  std::memcpy(aucPacket + iHeader + 1, aucUnits, static_cast<size_t>(iAggregated));
  if (SendVideoPacket(c.eFrameType, aucPacket, kIpPacketSize,
                      static_cast<uint16_t>(iAggregated + 1),
                      static_cast<uint16_t>(iHeader)) == -1) {
    VID_TRACE(kTraceError,
              "SendVideoPacket failed. frameType:%d payloadLength:%u rtpHeaderLength:%u",
              c.eFrameType, static_cast<unsigned>(iAggregated + 1), static_cast<unsigned>(iHeader));
    return -1;
  }
  return 0;
}

int32_t RTPSenderVideo::SendH264_FU_A(FrameCursor &c) {
  const int iMax = m_pSender->MaxPayloadLength();
  const int iOther = c.usHeaderLength + FECPacketOverhead() + kSrtpReserve;
  if (iOther + 3 >= iMax) {
    VID_TRACE(
        kTraceError,
        "srcLen[%d] dstLen[%d] rtpHeaderLength[%d] maxPayloadLength[%d] other[%d][%d][%d][%d]",
        static_cast<int>(c.UnitSize()), 0, c.usHeaderLength, iMax, FECPacketOverhead(),
        kSrtpReserve, 3, 0);
    Trace::Flush();
    return -1;
  }
  int iFragment = iMax - iOther - 3;
  if (iFragment == 0) iFragment = 1;
  // A unit whose payload fits one fragment goes as a single NAL unit: a fragment never carries
  // both the start and the end bit.
  if (static_cast<int>(c.UnitSize()) <= iFragment + 1) return SendH264_SingleMode(c);
  if (c.UnitType() == kNalSei) {
    SkipUnit(c);
    return 0;
  }
  const uint8_t ucIndicator = static_cast<uint8_t>(c.UnitNri() | kFuA);
  const uint8_t ucType = c.UnitType();
  const uint8_t *pPayload = c.Unit() + 1;  // the NAL header byte is not sent
  int iLeft = static_cast<int>(c.UnitSize()) - 1;
  const int iRemainingAfter =
      c.iRemaining - static_cast<int>(c.UnitSize() + c.pInfo->startCodeSize[c.usNalIndex]);
  bool bFirst = true;
  uint8_t aucPacket[kIpPacketSize];
  // Bounded by the fragment count fixed before the loop: a bound that shrank with iLeft dropped
  // a short last fragment.
  const int iFragments = iLeft / iFragment + 1;
  for (int iGuard = 0; iLeft > 0 && iGuard < iFragments; ++iGuard) {
    const bool bLast = iLeft <= iFragment;
    const int iThis = bLast ? iLeft : iFragment;
    const int32_t iHeader = BuildHeader(c, aucPacket, bLast && iRemainingAfter == 0 ? 1 : 0);
    if (iHeader < 0) return -1;
    int iCopy = iThis;
    if (iHeader + 2 + iCopy > kIpPacketSize) {
      iCopy = kIpPacketSize - iHeader - 2;
      VID_TRACE(kTraceError,
                "srcLen[%d] dstLen[%d] rtpHeaderLength[%d] maxPayloadLength[%d] "
                "other[%d][%d][%d][%d]",
                iThis, iCopy, static_cast<int>(iHeader), iMax, FECPacketOverhead(), kSrtpReserve, 3,
                0);
    }
    aucPacket[iHeader] = ucIndicator;
    aucPacket[iHeader + 1] =
        static_cast<uint8_t>(ucType | (bFirst ? kFuStart : 0) | (bLast ? kFuEnd : 0));
    std::memcpy(aucPacket + iHeader + 2, pPayload, static_cast<size_t>(iCopy));
    if (SendVideoPacket(c.eFrameType, aucPacket, kIpPacketSize, static_cast<uint16_t>(iCopy + 2),
                        static_cast<uint16_t>(iHeader)) == -1) {
      VID_TRACE(kTraceError,
                "SendVideoPacket failed. frameType:%d payloadLength:%u rtpHeaderLength:%u",
                c.eFrameType, static_cast<unsigned>(iCopy + 2), static_cast<unsigned>(iHeader));
      return -1;
    }
    pPayload += iThis;
    iLeft -= iThis;
    bFirst = false;
  }
  c.Advance();
  return 0;
}

int32_t RTPSenderVideo::SendGeneric(int8_t cPayloadType, uint32_t uiCaptureTimeStamp,
                                    const uint8_t *pData, uint32_t uiSize) {
  const uint16_t usHeader = m_pSender->RTPHeaderLength();
  const int iBudget = static_cast<int>(m_pSender->MaxPayloadLength()) - (kSrtpReserve + usHeader) -
                      FECPacketOverhead();
  if (iBudget <= 0) return -1;
  uint8_t aucPacket[kIpPacketSize];
  uint32_t uiLeft = uiSize;
  while (uiLeft > 0) {
    const uint32_t uiThis = uiLeft > static_cast<uint32_t>(iBudget) ? iBudget : uiLeft;
    const int bMarker = uiThis == uiLeft ? 1 : 0;
    const int32_t iHeader =
        m_pSender->BuildRTPheader(aucPacket, static_cast<int16_t>(kIpPacketSize), cPayloadType,
                                  bMarker, uiCaptureTimeStamp, 1, 1);
    if (iHeader != usHeader) {
      VID_TRACE(kTraceWarning, "_rtpSender.BuildRTPheader() != rtpHeaderLength!");
      return -1;
    }
    std::memcpy(aucPacket + iHeader, pData, uiThis);
    if (SendVideoPacket(kVideoFrameKey, aucPacket, kIpPacketSize, static_cast<uint16_t>(uiThis),
                        static_cast<uint16_t>(iHeader)) == -1) {
      VID_TRACE(kTraceWarning, "SendVideoPacket faild!");
      return -1;
    }
    pData += uiThis;
    uiLeft -= uiThis;
  }
  return 0;
}

int32_t RTPSenderVideo::SendRTPIntraRequest() {
  uint8_t aucPacket[8];
  std::memcpy(aucPacket, kFirPacket, sizeof kFirPacket);
  ModuleRTPUtility::AssignUWord32ToBuffer(aucPacket + 4, m_pSender->SSRC());
  return m_pSender->SendToNetwork(aucPacket, 0, 8, 0, 0, 1);
}

// Every media packet passes the protection step, which sends it at once or with its group.
int32_t RTPSenderVideo::SendVideoPacket(FrameType eFrameType, const uint8_t *pPacket, uint16_t,
                                        uint16_t usPayloadLength, uint16_t usRtpHeaderLength) {
  if (pPacket == nullptr) return -1;
  if (m_pFec)
    return m_pFec->SendVideoPacket(eFrameType, pPacket, usPayloadLength, usRtpHeaderLength);
  const int bMarker = (pPacket[1] & 0x80) != 0 ? 1 : 0;
  return m_pSender->SendToNetwork(pPacket, usPayloadLength, usRtpHeaderLength, bMarker, 0,
                                  eFrameType == kVideoFrameKey ? 1 : 0);
}

int RTPSenderVideo::SenderSink::SendToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                                              uint16_t usHeaderLength, bool bLastPacket,
                                              bool bKeyFrame) {
  return m_pSender->SendToNetwork(pPacket, usPayloadLength, usHeaderLength, bLastPacket ? 1 : 0, 0,
                                  bKeyFrame ? 1 : 0);
}

int RTPSenderVideo::SenderSink::SendCheckToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                                                   uint16_t usHeaderLength, bool bLastPacket,
                                                   bool bKeyFrame) {
  const int iResult =
      SendToNetwork(pPacket, usPayloadLength, usHeaderLength, bLastPacket, bKeyFrame);
  if (iResult == 0) m_pSender->NoteProtectionBytes(uint32_t{usPayloadLength} + usHeaderLength);
  return iResult;
}

}  // namespace vxe_engine
