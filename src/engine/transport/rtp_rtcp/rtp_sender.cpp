#include "engine/transport/rtp_rtcp/rtp_sender.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/transport/rtp_rtcp/rtp_sender_video.h"
#include "engine/transport/rtp_rtcp/ssrc_database.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr uint16_t kMinMaxPayloadLength = 100;
constexpr uint16_t kDefaultPacketOverHead = 100;
constexpr uint8_t kRtpVersionByte = 0x80;  // version 2, no padding, no extension, no CSRC
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint16_t kOneByteHeaderProfile = 0xBEDE;  // RFC 5285
constexpr uint16_t kCvoHeaderBytes = 8;
constexpr uint64_t kTraceEvery = 255;
constexpr int64_t kPacketRateWindowMs = 1000;

// The last RTP time stamp any sender of the process wrote.
std::atomic<uint32_t> g_uiLastRtpTimestamp{0};

#define SND_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), m_iId, __VA_ARGS__)

}  // namespace

RTPSender::RTPSender(int32_t iId, int, int32_t iSecArgument)
    : m_iId(iId), m_pSsrcDb(SSRCDatabase::GetSSRCDatabase()), m_history(iId, 0) {
  m_uiSsrc = m_pSsrcDb->CreateSSRC();
  m_uiSsrcRtx = m_pSsrcDb->CreateSSRC();
  m_history.SetRtxSsrc(m_uiSsrcRtx);
  (void)m_history.SetMaxPacketLength(m_usConfiguredMaxPayloadLength);
  m_history.SetTransport(&m_resendMain);
  m_history.SetRtxTransport(&m_resendRtx);
  m_llRateStartMs = m_llRateLastMs = EngineNowMs();
  m_pVideo.reset(new (std::nothrow) RTPSenderVideo(iId, this, iSecArgument));
  SND_TRACE(kTraceDebug, "created");
}

RTPSender::~RTPSender() {
  if (m_uiRemoteSSRC != 0) (void)m_pSsrcDb->ReturnSSRC(m_uiRemoteSSRC);
  (void)m_pSsrcDb->ReturnSSRC(m_uiSsrc);
  (void)m_pSsrcDb->ReturnSSRC(m_uiSsrcRtx);
  SSRCDatabase::ReturnSSRCDatabase();
  for (MapItem *pItem = m_payloads.First(); pItem != nullptr; pItem = m_payloads.First()) {
    delete static_cast<ModuleRTPUtility::Payload *>(pItem->GetItem());
    (void)m_payloads.Erase(pItem);
  }
  SND_TRACE(kTraceDebug, "deleted");
}

// A fresh random start; 65535 is never used as a start value.
uint16_t RTPSender::DrawSequenceNumber() {
  const uint16_t usSeq = m_random.SecurityRand();
  return usSeq == 0xFFFF ? 0 : usSeq;
}

int32_t RTPSender::Init(uint32_t uiRemoteSSRC) {
  SND_TRACE(kTraceDebug, "remoteSSRC: %u", uiRemoteSSRC);
  {
    CriticalSectionScoped lock(&m_sendLock);
    m_iSsrcForced = 0;
    m_iStartTimestampForced = 0;
    m_iStartTimestampDrawn = 0;
    if (uiRemoteSSRC != 0) {
      if (uiRemoteSSRC == m_uiSsrc) m_uiSsrc = m_pSsrcDb->CreateSSRC();
      m_uiRemoteSSRC = uiRemoteSSRC;
      (void)m_pSsrcDb->RegisterSSRC(uiRemoteSSRC);
      if (uiRemoteSSRC == m_uiSsrcRtx) m_uiSsrcRtx = m_pSsrcDb->CreateSSRC();
    }
    m_usSequenceNumber = DrawSequenceNumber();
    m_usRtxSequenceNumber = DrawSequenceNumber();
    m_uiFirstSequenceNumber = m_usSequenceNumber;
    m_uiPacketsSent = m_uiPrevPacketsSent = m_uiPayloadBytesSent = 0;
    m_ullFramesOffered = m_ullBytesOffered = m_ullPacketsSent64 = 0;
    m_ullBytesSent64 = m_ullRedBytes64 = m_ullNackBytes64 = m_ullRateLastFrames = 0;
    m_uiFrameRate = 0;
    m_usPacketOverHead = kDefaultPacketOverHead;
    m_iSessionStarting = 0;
    m_usArqAckCount = 0;
    for (MapItem *pItem = m_payloads.First(); pItem != nullptr; pItem = m_payloads.First()) {
      delete static_cast<ModuleRTPUtility::Payload *>(pItem->GetItem());
      (void)m_payloads.Erase(pItem);
    }
    std::memset(m_auiCsrcs, 0, sizeof m_auiCsrcs);
    m_iStorePackets = 0;
    Bitrate::Init();
    m_fecRate.Init();
    m_nackRate.Init();
  }
  m_history.SetRtxSsrc(SSRCRtx());
  (void)m_history.SetStorePacketsStatus(false, 0);
  if (m_pVideo) (void)m_pVideo->Init();
  return 0;
}

uint32_t RTPSender::SSRC() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiSsrc;
}

uint32_t RTPSender::SSRCRtx() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiSsrcRtx;
}

int32_t RTPSender::SetSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_sendLock);
  if (uiSsrc == m_uiSsrc && m_iSsrcForced != 0) return 0;
  m_iSsrcForced = 1;
  (void)m_pSsrcDb->ReturnSSRC(m_uiSsrc);
  (void)m_pSsrcDb->RegisterSSRC(uiSsrc);
  m_uiSsrc = uiSsrc;
  // A new SSRC starts the stream again; the first sequence number follows the redraw so that
  // the statistics name the one the stream really started with.
  if (m_iSequenceNumberForced == 0) {
    m_usSequenceNumber = DrawSequenceNumber();
    m_uiFirstSequenceNumber = m_usSequenceNumber;
  }
  return 0;
}

uint32_t RTPSender::GenerateNewSSRC() {
  CriticalSectionScoped lock(&m_sendLock);
  if (m_iSsrcForced != 0) return 0;
  m_uiSsrc = m_pSsrcDb->CreateSSRC();
  return m_uiSsrc;
}

void RTPSender::SetCSRCStatus(int iInclude) {
  CriticalSectionScoped lock(&m_sendLock);
  m_iIncludeCsrcs = iInclude;
}

int32_t RTPSender::SetCSRCs(const uint32_t *puiList, uint8_t ucCount) {
  SND_TRACE(kTraceInfo, "arrOfCSRC:%p arrLength:%d", static_cast<const void *>(puiList), ucCount);
  if (ucCount > kRtpCsrcSize) {
    SND_TRACE(kTraceError, "arrLength(%u) > kRtpCsrcSize(%d)", ucCount, kRtpCsrcSize);
    return -1;
  }
  if (puiList == nullptr && ucCount != 0) return -1;
  CriticalSectionScoped lock(&m_sendLock);
  for (uint8_t i = 0; i < ucCount; ++i)
    m_auiCsrcs[i] = puiList[i];
  m_ucCsrcs = ucCount;
  return 0;
}

int32_t RTPSender::CSRCs(uint32_t *puiOut) const {
  SND_TRACE(kTraceInfo, "arrOfCSRC:%p", static_cast<const void *>(puiOut));
  if (puiOut == nullptr) {
    SND_TRACE(kTraceError, "arrOfCSRC == NULL");
    return -1;
  }
  CriticalSectionScoped lock(&m_sendLock);
  for (uint8_t i = 0; i < m_ucCsrcs && i < kRtpCsrcSize; ++i)
    puiOut[i] = m_auiCsrcs[i];
  return m_ucCsrcs;
}

int32_t RTPSender::SetSequenceNumber(uint16_t usSeq) {
  CriticalSectionScoped lock(&m_sendLock);
  m_iSequenceNumberForced = 1;
  m_usSequenceNumber = usSeq;
  m_uiFirstSequenceNumber = usSeq;
  return 0;
}

uint16_t RTPSender::SequenceNumber() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_usSequenceNumber;
}

void RTPSender::ResetSequenceNumber(uint16_t usSeq) {
  CriticalSectionScoped lock(&m_sendLock);
  m_usSequenceNumber = usSeq;
}

uint16_t RTPSender::IncrementSequenceNumber() {
  CriticalSectionScoped lock(&m_sendLock);
  return m_usSequenceNumber++;
}

int32_t RTPSender::SetStartTimestamp(uint32_t uiTimestamp, int iForce) {
  CriticalSectionScoped lock(&m_sendLock);
  if (iForce != 0) {
    m_iStartTimestampForced = iForce;
    m_uiStartTimestamp = uiTimestamp;
  } else if (m_iStartTimestampForced == 0) {
    m_uiStartTimestamp = uiTimestamp;
  }
  return 0;
}

uint32_t RTPSender::StartTimestamp() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiStartTimestamp;
}

uint32_t RTPSender::Timestamp() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiTimestamp;
}

uint32_t RTPSender::LastRTPTimestamp() {
  return g_uiLastRtpTimestamp.load();
}

int32_t RTPSender::SetSendingStatus(int iEnabled) {
  SND_TRACE(kTraceInfo, "enabled:%d", iEnabled);
  if (iEnabled != 0) {
    // Drawn once per Init: a restart of sending (a codec change) keeps the stream's clock, so
    // that the time stamps go on following the capture time instead of leaping ahead.
    CriticalSectionScoped lock(&m_sendLock);
    if (m_iStartTimestampForced == 0 && m_iStartTimestampDrawn == 0)
      m_uiStartTimestamp = ModuleRTPUtility::CurrentRTP(90000);
    m_iStartTimestampDrawn = 1;
    return 0;
  }
  CriticalSectionScoped lock(&m_sendLock);
  if (m_iSsrcForced == 0) {
    (void)m_pSsrcDb->ReturnSSRC(m_uiSsrc);
    m_uiSsrc = m_pSsrcDb->CreateSSRC();
  }
  return 0;
}

int32_t RTPSender::SetSendingMediaStatus(int iEnabled) {
  CriticalSectionScoped lock(&m_sendLock);
  m_iSendingMedia = iEnabled;
  return 0;
}

int RTPSender::SendingMedia() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_iSendingMedia;
}

int32_t RTPSender::RegisterPayload(const char *pszName, int8_t cPayloadType, uint32_t uiFrequency,
                                   uint8_t ucChannels, uint32_t uiRate) {
  if (pszName == nullptr) {
    SND_TRACE(kTraceError, "invalid argument");
    return -1;
  }
  SND_TRACE(kTraceInfo, "payloadName:%s payloadNumber:%d frequency:%u channels:%u rate:%u", pszName,
            cPayloadType, uiFrequency, ucChannels, uiRate);
  CriticalSectionScoped lock(&m_sendLock);
  MapItem *pItem = m_payloads.Find(cPayloadType);
  if (pItem != nullptr) {
    const auto *pPayload = static_cast<const ModuleRTPUtility::Payload *>(pItem->GetItem());
    SND_TRACE(kTraceInfo, "NULL != item payloadName[%s], payloadNumber[%d]", pPayload->name,
              cPayloadType);
    const size_t uiLen = strnlen(pPayload->name, sizeof pPayload->name);
    if (uiLen == std::strlen(pszName) &&
        ModuleRTPUtility::StringCompare(pPayload->name, pszName, static_cast<uint32_t>(uiLen))) {
      return 0;
    }
    SND_TRACE(kTraceError, "Failed.");
    return -1;
  }
  ModuleRTPUtility::Payload *pPayload = nullptr;
  if (RTPSenderVideo::RegisterVideoPayload(pszName, cPayloadType, uiRate, pPayload) != 0) {
    return -1;
  }
  if (m_payloads.Insert(cPayloadType, pPayload) != 0) {
    delete pPayload;
    return -1;
  }
  SND_TRACE(kTraceInfo, "Insert payload: payloadNumber[%d], payload->name[%s], videoCodecType[%d]",
            cPayloadType, pPayload->name, static_cast<int>(pPayload->videoCodecType));
  m_cPayloadType = -1;
  return 0;
}

int32_t RTPSender::DeRegisterSendPayload(int8_t cPayloadType) {
  SND_TRACE(kTraceInfo, "payloadType:%d", cPayloadType);
  CriticalSectionScoped lock(&m_sendLock);
  MapItem *pItem = m_payloads.Find(cPayloadType);
  if (pItem == nullptr) {
    SND_TRACE(kTraceWarning, "Not need to DeRegisterSendPayload, payloadType:%d is not find.",
              cPayloadType);
    return -1;
  }
  delete static_cast<ModuleRTPUtility::Payload *>(pItem->GetItem());
  (void)m_payloads.Erase(pItem);
  if (m_cPayloadType == cPayloadType) m_cPayloadType = -1;  // never left pointing at a gone record
  return 0;
}

int8_t RTPSender::SendPayloadType() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_cPayloadType;
}

int32_t RTPSender::CheckPayloadType(int8_t cPayloadType, RtpVideoCodecTypes &eType) {
  CriticalSectionScoped lock(&m_sendLock);
  if (cPayloadType < 0) {
    SND_TRACE(kTraceError, "invalid payloadType (%d)", cPayloadType);
    return -1;
  }
  if (cPayloadType == m_cPayloadType) {
    eType = m_pVideo->VideoCodecType();
    return 0;
  }
  MapItem *pItem = m_payloads.Find(cPayloadType);
  if (pItem == nullptr) {
    SND_TRACE(kTraceError, "payloadType:%d not registered", cPayloadType);
    return -1;
  }
  const auto *pPayload = static_cast<const ModuleRTPUtility::Payload *>(pItem->GetItem());
  m_cPayloadType = cPayloadType;
  m_pVideo->SetVideoCodecType(pPayload->videoCodecType);
  m_pVideo->SetMaxConfiguredBitrateVideo(pPayload->maxRate);
  eType = pPayload->videoCodecType;
  return 0;
}

RtpVideoCodecTypes RTPSender::VideoCodecType() const {
  return m_pVideo->VideoCodecType();
}

int32_t RTPSender::SetMaxPayloadLength(uint16_t usMaxPayloadLength, uint16_t usPacketOverHead) {
  SND_TRACE(kTraceInfo, "maxPayloadLength:%u packetOverHead:%u", usMaxPayloadLength,
            usPacketOverHead);
  if (usMaxPayloadLength < kMinMaxPayloadLength || usMaxPayloadLength > kIpPacketSize) {
    SND_TRACE(kTraceError, "Invalid argument. maxPayloadLength:%d packetOverHead:%u",
              usMaxPayloadLength, usPacketOverHead);
    return -1;
  }
  // The history's slots hold the largest packet allowed; larger slots are allocated afresh.
  (void)m_history.SetMaxPacketLength(usMaxPayloadLength);
  CriticalSectionScoped lock(&m_sendLock);
  m_usMaxPayloadLength = usMaxPayloadLength;
  m_usConfiguredMaxPayloadLength = usMaxPayloadLength;
  m_usPacketOverHead = usPacketOverHead;
  SND_TRACE(kTraceInfo, "SetMaxPayloadLength to %d.", usMaxPayloadLength);
  return 0;
}

int32_t RTPSender::SetTargetMtu(uint16_t usMtu) {
  if (usMtu > kIpPacketSize) {
    SND_TRACE(kTraceError, "invalid argument maxPayloadLength:%d > IP_PACKET_SIZE:%d", usMtu,
              kIpPacketSize);
    return -1;
  }
  CriticalSectionScoped lock(&m_sendLock);
  m_usMaxPayloadLength = usMtu;
  return 0;
}

uint16_t RTPSender::MaxPayloadLength() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_usMaxPayloadLength;
}

uint16_t RTPSender::ConfiguredMaxPayloadLength() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_usConfiguredMaxPayloadLength;
}

uint16_t RTPSender::PacketOverHead() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_usPacketOverHead;
}

uint16_t RTPSender::MaxDataPayloadLength() const {
  return static_cast<uint16_t>(MaxPayloadLength() - RTPHeaderLength() -
                               m_pVideo->FECPacketOverhead());
}

uint16_t RTPSender::RTPHeaderLength() const {
  CriticalSectionScoped lock(&m_sendLock);
  return static_cast<uint16_t>(12 + (m_iIncludeCsrcs != 0 ? 4 * m_ucCsrcs : 0));
}

int32_t RTPSender::SendOutgoingData(FrameType eFrameType, int8_t cPayloadType,
                                    uint32_t uiCaptureTimeStamp, const uint8_t *pData,
                                    uint32_t uiSize, uint32_t uiPacketSizeMode, uint16_t usRotation,
                                    uint8_t ucCamera, uint8_t ucFlip) {
  {
    CriticalSectionScoped lock(&m_sendLock);
    if ((m_ullTraceCounter++ & kTraceEvery) == 0) {
      SND_TRACE(kTraceDebug,
                "frameType:%d payloadType:%d captureTimeStamp:%u payloadData:%p payloadSize:%u",
                eFrameType, cPayloadType, uiCaptureTimeStamp, static_cast<const void *>(pData),
                uiSize);
    }
    if (m_iSendingMedia == 0) {
      SND_TRACE(kTraceWarning, "_sendingMedia:%d", m_iSendingMedia);
      return 0;
    }
  }
  if (!m_pVideo) return -1;
  RtpVideoCodecTypes eType = kRtpNoVideo;
  if (CheckPayloadType(cPayloadType, eType) != 0) {
    SND_TRACE(kTraceError, "invalid argument failed to find payloadType:%d", cPayloadType);
    return -1;
  }
  {
    CriticalSectionScoped lock(&m_sendLock);
    ++m_ullFramesOffered;
    m_ullBytesOffered += uint64_t{RTPHeaderLength()} + uiSize;
  }
  return m_pVideo->SendVideo(eType, eFrameType, cPayloadType, uiCaptureTimeStamp, pData, uiSize,
                             uiPacketSizeMode, usRotation, ucCamera, ucFlip);
}

int32_t RTPSender::SendToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                                 uint16_t usRtpHeaderLength, int bLastPacket, int bDoNotStore,
                                 int bKeyFrame) {
  const int iTotal = usPayloadLength + usRtpHeaderLength;
  if (iTotal > ConfiguredMaxPayloadLength()) {
    SND_TRACE(kTraceWarning, "rtp packet length=%d is more than maxPayloadLength=%d", iTotal,
              ConfiguredMaxPayloadLength());
  }
  if (bDoNotStore == 0 && pPacket != nullptr) {
    // Refused copies (larger than the slots) are traced by the history; the packet still goes.
    (void)m_history.Store(pPacket, static_cast<uint16_t>(iTotal), usPayloadLength,
                          ModuleRTPUtility::GetTimeInMS(), bKeyFrame != 0);
  }
  int iResult = -1;
  Transport *pTransport = BeginTransportCall(false);
  if (pTransport != nullptr) {
    InFlightCall call(m_transportCalls, pTransport);
    iResult = pTransport->SendPacket(m_iId, pPacket, iTotal, bLastPacket, bKeyFrame, 0);
  }
  if (iResult < 1) {
    SND_TRACE(kTraceError,
              "Failed. buffer:0x%p length:%u rtpLength:%u lastPkt:%d dontStore:%d bKeyFrame:%d",
              static_cast<const void *>(pPacket), usPayloadLength, usRtpHeaderLength, bLastPacket,
              bDoNotStore, bKeyFrame);
    return -1;
  }
  CriticalSectionScoped lock(&m_sendLock);
  Bitrate::Update(iResult);
  m_uiPrevPacketsSent = m_uiPacketsSent;
  ++m_uiPacketsSent;
  ++m_ullPacketsSent64;
  m_ullBytesSent64 += static_cast<uint64_t>(iResult);
  if (m_uiPacketsSent == 1) m_llRateStartMs = m_llRateLastMs = EngineNowMs();
  if (iResult > usRtpHeaderLength) m_uiPayloadBytesSent += iResult - usRtpHeaderLength;
  return 0;
}

int32_t RTPSender::BuildRTPheader(uint8_t *pBuffer, int16_t, int8_t cPayloadType, int bMarker,
                                  uint32_t uiCaptureTimeStamp, int bTimeStampProvided,
                                  int bIncrementSequence) {
  if (pBuffer == nullptr) return -1;
  CriticalSectionScoped lock(&m_sendLock);
  if (m_iIncludeCsrcs != 0 && m_ucCsrcs > kRtpCsrcSize) {
    SND_TRACE(kTraceError, "_CSRCs%d > kRtpCsrcSize %d", m_ucCsrcs, kRtpCsrcSize);
    return -1;
  }
  pBuffer[0] = kRtpVersionByte;
  pBuffer[1] = static_cast<uint8_t>(cPayloadType) | (bMarker != 0 ? kMarkerBit : 0);
  m_uiTimestamp =
      bTimeStampProvided != 0 ? m_uiStartTimestamp + uiCaptureTimeStamp : m_uiTimestamp + 1;
  g_uiLastRtpTimestamp.store(m_uiTimestamp);
  ModuleRTPUtility::AssignUWord16ToBuffer(pBuffer + 2, m_usSequenceNumber);
  ModuleRTPUtility::AssignUWord32ToBuffer(pBuffer + 4, m_uiTimestamp);
  ModuleRTPUtility::AssignUWord32ToBuffer(pBuffer + 8, m_uiSsrc);
  int32_t iLength = 12;
  if (m_iIncludeCsrcs != 0 && m_ucCsrcs > 0) {
    for (uint8_t i = 0; i < m_ucCsrcs; ++i) {
      ModuleRTPUtility::AssignUWord32ToBuffer(pBuffer + iLength, m_auiCsrcs[i]);
      iLength += 4;
    }
    pBuffer[0] = static_cast<uint8_t>(pBuffer[0] | m_ucCsrcs);
  }
  if (bIncrementSequence != 0) ++m_usSequenceNumber;
  return iLength;
}

int32_t RTPSender::BuildRTPheader(uint8_t *pBuffer, int16_t sCapacity, int8_t cPayloadType,
                                  int bMarker, uint32_t uiCaptureTimeStamp, uint16_t usRotation,
                                  uint8_t ucCamera, uint8_t ucFlip, int bForceCVO,
                                  int bTimeStampProvided, int bIncrementSequence) {
  CriticalSectionScoped lock(&m_sendLock);
  int32_t iLength = BuildRTPheader(pBuffer, sCapacity, cPayloadType, bMarker, uiCaptureTimeStamp,
                                   bTimeStampProvided, 0);
  if (iLength < 0) return iLength;
  const bool bChanged =
      usRotation != m_usCvoRotation || ucCamera != m_ucCvoCamera || ucFlip != m_ucCvoFlip;
  if (bMarker != 0 && m_iCvoOn != 0 && (bForceCVO != 0 || bChanged)) {
    m_usCvoRotation = usRotation;
    m_ucCvoCamera = ucCamera;
    m_ucCvoFlip = ucFlip;
    // One-word one-byte-header extension: id, length 0 (one byte), C F R1 R0, two pad bytes.
    uint8_t *p = pBuffer + iLength;
    pBuffer[0] |= kExtensionBit;
    ModuleRTPUtility::AssignUWord16ToBuffer(p, kOneByteHeaderProfile);
    ModuleRTPUtility::AssignUWord16ToBuffer(p + 2, 1);
    p[4] = static_cast<uint8_t>(m_ucCvoId << 4);
    p[5] = static_cast<uint8_t>(((ucCamera & 1) << 3) | ((ucFlip & 1) << 2) |
                                ((usRotation % 360) / 90));
    p[6] = 0;
    p[7] = 0;
    iLength += kCvoHeaderBytes;
  }
  if (bIncrementSequence != 0) ++m_usSequenceNumber;
  return iLength;
}

int32_t RTPSender::EnableCVO(int iEnable, uint8_t ucId) {
  SND_TRACE(kTraceInfo, "EnableCVO enable:%d ,id:%d", iEnable, ucId);
  CriticalSectionScoped lock(&m_sendLock);
  m_iCvoEnabled = iEnable;
  m_iCvoOn = iEnable != 0 ? 1 : 0;
  m_ucCvoId = ucId & 0x0F;
  return 0;
}

int32_t RTPSender::GetCVO(int *piEnabled) const {
  if (piEnabled == nullptr) return -1;
  CriticalSectionScoped lock(&m_sendLock);
  *piEnabled = m_iCvoEnabled;
  return 0;
}

Transport *RTPSender::BeginTransportCall(bool bRtx) {
  CriticalSectionScoped lock(&m_transportLock);
  Transport *pTransport = bRtx ? m_pTransportRtx : m_pTransport;
  if (pTransport != nullptr) m_transportCalls.Begin(pTransport);
  return pTransport;
}

int32_t RTPSender::ReplaceTransport(Transport **ppSlot, Transport *pTransport) {
  Transport *pOld = nullptr;
  {
    CriticalSectionScoped lock(&m_transportLock);
    pOld = *ppSlot;
    *ppSlot = pTransport;
  }
  // The old transport may be freed once this returns 0.
  if (pOld == nullptr || pOld == pTransport || m_transportCalls.WaitIdle(pOld)) return 0;
  SND_TRACE(kTraceError, "a send was still inside the replaced transport %p",
            static_cast<void *>(pOld));
  return -1;
}

int32_t RTPSender::RegisterSendTransport(Transport *pTransport) {
  return ReplaceTransport(&m_pTransport, pTransport);
}

int32_t RTPSender::RegisterSendTransportRtx(Transport *pTransport) {
  SND_TRACE(kTraceInfo, "register transport:%p", static_cast<void *>(pTransport));
  return ReplaceTransport(&m_pTransportRtx, pTransport);
}

int32_t RTPSender::GetSocketUnsentDataLen() {
  Transport *pTransport = BeginTransportCall(false);
  if (pTransport == nullptr) return -1;
  InFlightCall call(m_transportCalls, pTransport);
  return pTransport->GetSocketUnsentDataLen();
}

int32_t RTPSender::SetStorePacketsStatus(int iEnable, uint16_t usCount) {
  {
    CriticalSectionScoped lock(&m_sendLock);
    m_iStorePackets = iEnable;
  }
  return m_history.SetStorePacketsStatus(iEnable != 0, usCount);
}

int RTPSender::StorePackets() const {
  return m_history.StorePackets() ? 1 : 0;
}

int32_t RTPSender::SetArqMaxStorePktTime(int16_t sMs) {
  m_history.SetArqMaxStorePktTime(sMs);
  return 0;
}

int32_t RTPSender::SetRtxPayLoadTpye(int8_t cPayloadType) {
  m_history.SetRtxPayloadType(cPayloadType);
  return 0;
}

int32_t RTPSender::SetRtxMode(ReTransMissionMode eMode) {
  m_history.SetRtxMode(eMode);
  return 0;
}

int32_t RTPSender::OnReceivedNACK(uint16_t usCount, const uint16_t *pSequenceNumbers,
                                  uint16_t usAvgRtt) {
  if (usCount != 0 && pSequenceNumbers == nullptr) return -1;
  m_history.OnReceivedNACK(usCount, pSequenceNumbers, usAvgRtt, ModuleRTPUtility::GetTimeInMS());
  return 0;
}

int32_t RTPSender::ReSendToNetwork(uint16_t usPacketId, uint32_t uiMinResendTime) {
  return m_history.ReSendToNetwork(usPacketId, uiMinResendTime, ModuleRTPUtility::GetTimeInMS());
}

int RTPSender::ResendPath::SendPacket(const uint8_t *pPacket, int iLength) {
  int iResult = -1;
  {
    Transport *pTransport = m_pOwner->BeginTransportCall(m_bRtx);
    if (pTransport == nullptr) {
      if (m_bRtx)
        VXE_TRACE(kTraceKindGeneral, kTraceError, m_pOwner->m_iId, "_transportRtx is null");
      return -1;
    }
    InFlightCall call(m_pOwner->m_transportCalls, pTransport);
    iResult = pTransport->SendPacket(m_pOwner->m_iId, pPacket, iLength, 0, 0, 1);
  }
  if (iResult < 1) return iResult;
  CriticalSectionScoped lock(&m_pOwner->m_sendLock);
  m_pOwner->Bitrate::Update(iResult);
  m_pOwner->m_nackRate.Update(iResult);
  m_pOwner->m_uiPrevPacketsSent = m_pOwner->m_uiPacketsSent;
  ++m_pOwner->m_uiPacketsSent;
  ++m_pOwner->m_ullPacketsSent64;
  m_pOwner->m_ullBytesSent64 += static_cast<uint64_t>(iResult);
  m_pOwner->m_ullNackBytes64 += static_cast<uint64_t>(iResult);
  if (iResult > 12) m_pOwner->m_uiPayloadBytesSent += static_cast<uint32_t>(iResult - 12);
  return iResult;
}

void RTPSender::ResendPath::OnReceivedIntraFrameRequest() {
  Transport *pTransport = m_pOwner->BeginTransportCall(false);
  if (pTransport == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_pOwner->m_iId, "_transport == NULL.");
    return;
  }
  InFlightCall call(m_pOwner->m_transportCalls, pTransport);
  VXE_TRACE(kTraceKindGeneral, kTraceError, m_pOwner->m_iId,
            "RecRTCP_Nack_Log: OnReceivedIntraFrameRequest()");
  pTransport->OnReceivedIntraFrameRequest();
}

int32_t RTPSender::SetGenericFECStatus(int iEnable, uint8_t ucRedPayloadType,
                                       uint8_t ucFecPayloadType) {
  return m_pVideo ? m_pVideo->SetGenericFECStatus(iEnable, ucRedPayloadType, ucFecPayloadType) : -1;
}

int32_t RTPSender::SetGenericSECStatus(int iEnable, uint32_t uiMethod, uint32_t uiMultiFrame) {
  return m_pVideo ? m_pVideo->SetGenericSECStatus(iEnable, uiMethod, uiMultiFrame) : -1;
}

int32_t RTPSender::GenericFECStatus(int &iEnabled, uint8_t &ucRedPayloadType,
                                    uint8_t &ucFecPayloadType) const {
  return m_pVideo ? m_pVideo->GenericFECStatus(iEnabled, ucRedPayloadType, ucFecPayloadType) : -1;
}

int32_t RTPSender::GenericSECStatus(int &iEnabled, uint32_t &uiMethod,
                                    uint32_t &uiMultiFrame) const {
  return m_pVideo ? m_pVideo->GenericSECStatus(iEnabled, uiMethod, uiMultiFrame) : -1;
}

int32_t RTPSender::ChangeSECFactor(int iFactor) {
  return m_pVideo ? m_pVideo->ChangeSECFactor(iFactor) : -1;
}

int32_t RTPSender::SetFECCodeRate(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) {
  return m_pVideo ? m_pVideo->SetFECCodeRate(ucKey, ucDelta, ucNrd) : -1;
}

int32_t RTPSender::GetFECCodeRate(VieStatusType eType, uint8_t &ucKey, uint8_t &ucDelta,
                                  uint8_t &ucNrd) {
  return m_pVideo ? m_pVideo->GetFECCodeRate(eType, ucKey, ucDelta, ucNrd) : -1;
}

void RTPSender::NoteProtectionBytes(uint32_t uiBytes) {
  CriticalSectionScoped lock(&m_sendLock);
  m_fecRate.Update(static_cast<int>(uiBytes));
  m_ullRedBytes64 += uiBytes;
}

uint32_t RTPSender::FecBitrateLast() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_fecRate.BitrateLast(kVieStatusCurrent);
}

uint32_t RTPSender::NackBitrateLast() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_nackRate.BitrateLast(kVieStatusCurrent);
}

void RTPSender::SetTargetSendBitrate(uint32_t uiBps) {
  m_history.SetTargetSendKbps(uiBps / 1000);
  CriticalSectionScoped lock(&m_sendLock);
  m_usTargetSendBitrateKbit = static_cast<uint16_t>(uiBps / 1000);
}

uint16_t RTPSender::TargetSendBitrateKbit() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_usTargetSendBitrateKbit;
}

uint16_t RTPSender::ActualSendBitrateKbit() const {
  CriticalSectionScoped lock(&m_sendLock);
  return static_cast<uint16_t>(Bitrate::BitrateNow() / 1000);
}

void RTPSender::ProcessBitrate() {
  CriticalSectionScoped lock(&m_sendLock);
  Bitrate::Process();
  m_fecRate.Process();
  m_nackRate.Process();
}

uint32_t RTPSender::ProcessPackets() {
  return ProcessPacketsAt(EngineNowMs());
}

uint32_t RTPSender::ProcessPacketsAt(int64_t llNowMs) {
  CriticalSectionScoped lock(&m_sendLock);
  if (llNowMs - m_llRateLastMs <= kPacketRateWindowMs) return m_uiPacketsSent;
  m_uiRateCurrent = static_cast<uint32_t>(int64_t{m_uiPacketsSent - m_uiRateLastCount} * 1000 /
                                          (llNowMs - m_llRateLastMs));
  if (m_llRateLastMs == m_llRateStartMs) {
    m_uiRateMax = m_uiRateMin = m_uiRateAverage = m_uiRateCurrent;
  } else {
    if (m_uiRateMin == 0) m_uiRateMin = m_uiRateCurrent;
    if (m_uiRateCurrent > m_uiRateMax) m_uiRateMax = m_uiRateCurrent;
    if (m_uiRateCurrent < m_uiRateMin) m_uiRateMin = m_uiRateCurrent;
    m_uiRateAverage =
        static_cast<uint32_t>(int64_t{m_uiPacketsSent} * 1000 / (llNowMs - m_llRateStartMs));
  }
  m_uiFrameRate =
      static_cast<uint32_t>(static_cast<int64_t>(m_ullFramesOffered - m_ullRateLastFrames) * 1000 /
                            (llNowMs - m_llRateLastMs));
  m_ullRateLastFrames = m_ullFramesOffered;
  m_uiRateLastCount = m_uiPacketsSent;
  m_llRateLastMs = llNowMs;
  return m_uiPacketsSent;
}

void RTPSender::ResetDataCounters() {
  CriticalSectionScoped lock(&m_sendLock);
  m_uiPacketsSent = m_uiPrevPacketsSent = m_uiPayloadBytesSent = 0;
}

uint32_t RTPSender::Packets(VieStatusType eType) const {
  CriticalSectionScoped lock(&m_sendLock);
  switch (eType) {
    case kVieStatusCurrent:
      return m_uiRateCurrent;
    case kVieStatusAverage:
      return m_uiRateAverage;
    case kVieStatusMin:
      return m_uiRateMin;
    case kVieStatusMax:
      return m_uiRateMax;
  }
  return 0;
}

uint32_t RTPSender::SendPacketsNum() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiPacketsSent;
}

uint32_t RTPSender::Bytes() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiPayloadBytesSent;
}

uint32_t RTPSender::FirstSequenceNumber() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_uiFirstSequenceNumber;
}

uint64_t RTPSender::FramesOffered() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_ullFramesOffered;
}

uint64_t RTPSender::BytesOffered() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_ullBytesOffered;
}

void RTPSender::SetSenderSessionStarting(int iStarting) {
  SND_TRACE(kTraceInfo, "isStarting %d", iStarting);
  CriticalSectionScoped lock(&m_sendLock);
  m_iSessionStarting = iStarting;
  Bitrate::SetBitRateSessionStarting(iStarting);
}

int32_t RTPSender::GetSenderSessionInfo(uint32_t uiInterval, uint16_t &usTxBitRate,
                                        uint8_t &ucMaxFecRate, uint8_t &ucMaxFecNumber,
                                        uint16_t &usArqAckCount) {
  uint8_t ucFecRate = 0, ucFecNumber = 0;
  if (m_pVideo) m_pVideo->GetFECCodeMaxRateAndNum(ucFecRate, ucFecNumber);
  const uint16_t usAcks = m_history.ArqAckCount();
  CriticalSectionScoped lock(&m_sendLock);
  if (uiInterval == 0) {
    SND_TRACE(kTraceError,
              "senderTimeInterval == 0, could not get the session info, _usTRxBrTotal %f",
              static_cast<double>(Bitrate::BytesTotal()));
    return -1;
  }
  usTxBitRate = Bitrate::SessionKbit(uiInterval);
  ucMaxFecRate = ucFecRate;
  ucMaxFecNumber = ucFecNumber;
  usArqAckCount = usAcks;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0xFFFF,
            "usTxBrTotal:%d ucTxMaxFecRate:%d ucTxMaxFecNum:%d usAckARQCnt:%d", usTxBitRate,
            ucMaxFecRate, ucMaxFecNumber, usArqAckCount);
  return 0;
}

int32_t RTPSender::GetChrSndRTPRTCPStatistics(VXE_V_ENC_CHR_RTPRTCP_STATISTICS &stStats) {
  {
    CriticalSectionScoped lock(&m_sendLock);
    stStats.uiFirstSendSeq = m_uiFirstSequenceNumber;
    stStats.uiPacketsSent = m_ullPacketsSent64;
    stStats.uiEncBytesOut = m_ullBytesOffered;
    stStats.uiSendFrameCounts = m_ullFramesOffered;
    stStats.uiBytesSent = m_ullBytesSent64;
    stStats.uiRedBytesOut = m_ullRedBytes64;
    stStats.uiNackBytesOut = m_ullNackBytes64;
    stStats.uiActualImageFrameRate = m_uiFrameRate;
  }
  stStats.fKeyRedundanceRate = stStats.fRefRedundanceRate = stStats.fNoRefRedundanceRate = 0;
  if (!m_pVideo) return 0;
  // The packetiser keeps its rates in 1/255 units; the record takes whole per cent.
  uint8_t aucRates[3] = {};
  if (m_pVideo->GetFECCodeRate(kVieStatusCurrent, aucRates[0], aucRates[1], aucRates[2]) == 0) {
    stStats.fKeyRedundanceRate = static_cast<uint32_t>(aucRates[0] / 255.0 * 100.0);
    stStats.fRefRedundanceRate = static_cast<uint32_t>(aucRates[1] / 255.0 * 100.0);
    stStats.fNoRefRedundanceRate = static_cast<uint32_t>(aucRates[2] / 255.0 * 100.0);
  }
  (void)m_pVideo->GetChannelEncodeDelay(
      stStats.uiMaxChannelEncodeDelay, stStats.uiMinChannelEncodeDelay,
      stStats.uiMeanChannelEncodeDelay, stStats.uiCurrentChannelEncodeDelay);
  return 0;
}

int32_t RTPSender::SetTargetMediaNum(uint8_t ucNormal, uint8_t ucNrd, uint8_t ucKey) {
  CriticalSectionScoped lock(&m_sendLock);
  m_aucTargetMedia[0] = ucNormal;
  m_aucTargetMedia[1] = ucNrd;
  m_aucTargetMedia[2] = ucKey;
  return 0;
}

int32_t RTPSender::SetTargetMultiFrameNum(uint8_t ucNum) {
  CriticalSectionScoped lock(&m_sendLock);
  m_ucTargetMultiFrame = ucNum;
  return 0;
}

uint8_t RTPSender::GetTargetMediaNum() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_aucTargetMedia[0];
}

uint8_t RTPSender::GetTargetMediaNumNRD() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_aucTargetMedia[1];
}

uint8_t RTPSender::GetTargetMediaNumKeyFrm() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_aucTargetMedia[2];
}

uint8_t RTPSender::GetTargetMultiframeNum() const {
  CriticalSectionScoped lock(&m_sendLock);
  return m_ucTargetMultiFrame;
}

int32_t RTPSender::SetFECChoiceCause(uint16_t usLoss, uint8_t ucContiNum) {
  SND_TRACE(kTraceDebug, "SetFECChoiceCause: loss %d contiNum %d", usLoss, ucContiNum);
  CriticalSectionScoped lock(&m_sendLock);
  m_ucFecChoiceLoss = static_cast<uint8_t>(usLoss);
  m_ucFecChoiceContiNum = ucContiNum;
  return 0;
}

int32_t RTPSender::GetFECChoiceCause(uint8_t &ucLoss, uint8_t &ucContiNum) const {
  CriticalSectionScoped lock(&m_sendLock);
  ucLoss = m_ucFecChoiceLoss;
  ucContiNum = m_ucFecChoiceContiNum;
  return 0;
}

int32_t RTPSender::SetH264PacketizationMode(H264Packetization eMode) {
  return m_pVideo->SetH264PacketizationMode(eMode);
}

int32_t RTPSender::SetH264SendModeNALU_PPS_SPS(int iValue) {
  return m_pVideo->SetH264SendModeNALU_PPS_SPS(iValue);
}

int32_t RTPSender::SendRTPIntraRequest() {
  return m_pVideo->SendRTPIntraRequest();
}

uint32_t RTPSender::MaxConfiguredBitrateVideo() const {
  return m_pVideo->MaxConfiguredBitrateVideo();
}

}  // namespace vxe_engine
