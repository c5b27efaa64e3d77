// The receive side of the RTP/RTCP module: the packet entry with its RTP/RTCP demultiplexing and
// retransmission-stream rewriting, the forwarders to the RTP receiver, the receiver registries
// of decode channels and the receive side's periodic work.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/util/byte_reader.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define RCV_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), m_iId, __VA_ARGS__)

constexpr uint16_t kMinIncomingPacket = 8;  // the shortest RTCP packet: header and one SSRC
constexpr uint8_t kRtpVersion = 2;
constexpr uint16_t kModulePacketOverhead = 48;
constexpr uint16_t kOriginalSeqBytes = 2;  // RFC 4588: the original sequence number
constexpr size_t kSeqOffset = 2;           // RTP header: sequence number
constexpr size_t kSsrcOffset = 8;          // RTP header: SSRC
constexpr size_t kPayloadTypeOffset = 1;   // RTP header: marker and payload type
constexpr uint8_t kMarkerBit = 0x80;
constexpr size_t kCnameRoom = 256;
constexpr uint32_t kFrameRateWindowMs = 1000;

}  // namespace

// ---- What the RTP receiver asks of the module ----------------------------------------------

void ModuleRtpRtcpImpl::ReceiverOwner::ExtendRTPNextFrame(int iPending) {
  m_module.ExtendRTPNextFrame(iPending);
}

int32_t ModuleRtpRtcpImpl::ReceiverOwner::MinRTT(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt) {
  return m_module.RtcpSideMinRtt(uiRemoteSsrc, pusMinRtt);
}

int32_t ModuleRtpRtcpImpl::ReceiverOwner::SetRemoteSSRC(uint32_t uiSsrc) {
  return m_module.SetRemoteSSRC(uiSsrc);
}

int32_t ModuleRtpRtcpImpl::ReceiverOwner::GetRemoteSSRC(uint32_t &uiSsrc, int &iValid) {
  return m_module.GetRemoteSSRC(uiSsrc, iValid);
}

int32_t ModuleRtpRtcpImpl::ReceiverOwner::GetTmmbrStatusByChennel() {
  return m_module.GetTmmbrStatusByChennel();
}

// ---- Settings and forwarders ------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::InitReceiver() {
  RCV_TRACE(kTraceDebug, "InitReceiver()");
  for (auto &word : m_auiAudioNtp)
    word.store(0);
  m_rtpReceiver.Init();
  // The sender's payload limit was computed with the module's overhead, which therefore stays:
  // the receiver is given the same figure.
  uint16_t usOverhead = kModulePacketOverhead;
  {
    CriticalSectionScoped lock(&m_lockTree);
    usOverhead = m_usPacketOverhead;
  }
  m_rtpReceiver.SetPacketOverHead(usOverhead);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetPeriodicDeadOrAliveStatus(int iEnable, uint8_t ucSampleTimeSeconds) {
  if (iEnable != 0) {
    RCV_TRACE(kTraceDebug, "SetPeriodicDeadOrAliveStatus(enable, %d)", ucSampleTimeSeconds);
  } else {
    RCV_TRACE(kTraceDebug, "SetPeriodicDeadOrAliveStatus(disable)");
  }
  if (ucSampleTimeSeconds == 0) {
    RCV_TRACE(kTraceError, "sampleTimeSeconds == 0");
    return -1;
  }
  m_uiDeadOrAliveTimeoutMs.store(uint32_t{ucSampleTimeSeconds} * 1000u);
  m_uiDeadOrAliveLastMs.store(ModuleRTPUtility::GetTimeInMS());
  m_iDeadOrAliveActive.store(iEnable);
  return 0;
}

int32_t ModuleRtpRtcpImpl::PeriodicDeadOrAliveStatus(int &iEnable, uint8_t &ucSampleTimeSeconds) {
  RCV_TRACE(kTraceDebug, "PeriodicDeadOrAliveStatus()");
  iEnable = m_iDeadOrAliveActive.load();
  ucSampleTimeSeconds = static_cast<uint8_t>(m_uiDeadOrAliveTimeoutMs.load() / 1000u);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetPacketTimeout(uint32_t uiRtpTimeoutMs, uint32_t uiRtcpTimeoutMs) {
  RCV_TRACE(kTraceDebug, "SetPacketTimeout(%u,%u)", uiRtpTimeoutMs, uiRtcpTimeoutMs);
  if (m_rtpReceiver.SetPacketTimeout(uiRtpTimeoutMs) != 0) return -1;
  return RtcpSideSetPacketTimeout(uiRtcpTimeoutMs);
}

int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const char *pszName, int8_t cPayloadType,
                                                  uint32_t uiFrequency, uint8_t ucChannels,
                                                  uint32_t uiRate) {
  RCV_TRACE(kTraceDebug, "payloadName:%s payloadType:%d frequency:%u channels:%u rate:%u",
            pszName != nullptr ? pszName : "", cPayloadType, uiFrequency, ucChannels, uiRate);
  return m_rtpReceiver.RegisterReceivePayload(pszName, cPayloadType, uiFrequency, ucChannels,
                                              uiRate);
}

int32_t ModuleRtpRtcpImpl::DeRegisterReceivePayload(int8_t cPayloadType) {
  RCV_TRACE(kTraceDebug, "DeRegisterReceivePayload(%d)", cPayloadType);
  return m_rtpReceiver.DeRegisterReceivePayload(cPayloadType);
}

bool ModuleRtpRtcpImpl::RegisteredRecePT(int8_t cPayloadType) {
  RCV_TRACE(kTraceDebug, "payloadType:%d", cPayloadType);
  return m_rtpReceiver.RegisteredRecePT(cPayloadType) != 0;
}

int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const char *pszName, uint32_t uiFrequency,
                                              uint8_t ucChannels, int8_t *pcPayloadType,
                                              uint32_t uiRate) {
  RCV_TRACE(kTraceDebug, "ReceivePayloadType()");
  return m_rtpReceiver.ReceivePayloadType(pszName, uiFrequency, ucChannels, pcPayloadType, uiRate);
}

int32_t ModuleRtpRtcpImpl::ReceivePayload(int8_t cPayloadType, char *pszName,
                                          uint32_t *puiFrequency, uint8_t *pucChannels,
                                          uint32_t *puiRate) {
  const int32_t iResult =
      m_rtpReceiver.ReceivePayload(cPayloadType, pszName, puiFrequency, pucChannels, puiRate);
  RCV_TRACE(kTraceDebug, "payloadType:%d payloadName:%s frequency:0x%x channels:0x%x rate:0x%x",
            cPayloadType, iResult == 0 && pszName != nullptr ? pszName : "",
            iResult == 0 && puiFrequency != nullptr ? *puiFrequency : 0,
            iResult == 0 && pucChannels != nullptr ? *pucChannels : 0,
            iResult == 0 && puiRate != nullptr ? *puiRate : 0);
  return iResult;
}

int32_t ModuleRtpRtcpImpl::RemotePayload(char *pszName, int8_t *pcPayloadType,
                                         uint32_t *puiFrequency, uint8_t *pucChannels) {
  const int32_t iResult =
      m_rtpReceiver.RemotePayload(pszName, pcPayloadType, puiFrequency, pucChannels);
  RCV_TRACE(kTraceDebug, "payloadName:%s payloadType:0x%x frequency:0x%x channels:0x%x",
            iResult == 0 && pszName != nullptr ? pszName : "",
            iResult == 0 && pcPayloadType != nullptr ? *pcPayloadType : 0,
            iResult == 0 && puiFrequency != nullptr ? *puiFrequency : 0,
            iResult == 0 && pucChannels != nullptr ? *pucChannels : 0);
  return iResult;
}

int32_t ModuleRtpRtcpImpl::RemotePayloadType(uint8_t *pucPayloadType) {
  return m_rtpReceiver.RemotePayloadType(pucPayloadType);
}

int32_t ModuleRtpRtcpImpl::SSRCFilter(uint32_t &uiSsrc) {
  RCV_TRACE(kTraceDebug, "SSRCFilter()");
  return m_rtpReceiver.SSRCFilter(uiSsrc);
}

int32_t ModuleRtpRtcpImpl::SetSSRCFilter(int iEnable, uint32_t uiSsrc) {
  if (iEnable != 0) {
    RCV_TRACE(kTraceDebug, "SetSSRCFilter(enable, 0x%x)", uiSsrc);
  } else {
    RCV_TRACE(kTraceDebug, "SetSSRCFilter(disable)");
  }
  return m_rtpReceiver.SetSSRCFilter(iEnable, uiSsrc);
}

uint32_t ModuleRtpRtcpImpl::RemoteTimestamp() {
  RCV_TRACE(kTraceDebug, "RemoteTimestamp()");
  return m_rtpReceiver.TimeStamp();
}

int32_t ModuleRtpRtcpImpl::EstimatedRemoteTimeStamp(uint32_t &uiTimestamp) {
  RCV_TRACE(kTraceDebug, "EstimatedRemoteTimeStamp()");
  return m_rtpReceiver.EstimatedRemoteTimeStamp(uiTimestamp);
}

uint32_t ModuleRtpRtcpImpl::RemoteSSRC() {
  RCV_TRACE(kTraceDebug, "RemoteSSRC()");
  return m_rtpReceiver.SSRC();
}

int32_t ModuleRtpRtcpImpl::RemoteCSRCs(uint32_t puiCsrcs[kRtpCsrcSize]) {
  RCV_TRACE(kTraceDebug, "RemoteCSRCs()");
  return m_rtpReceiver.CSRCs(puiCsrcs);
}

uint32_t ModuleRtpRtcpImpl::ReceivedVideoCodec() {
  return m_rtpReceiver.VideoCodecType();
}

int32_t ModuleRtpRtcpImpl::RegisterIncomingDataCallback(RtpData *pCallback) {
  RCV_TRACE(kTraceDebug, "RegisterIncomingDataCallback(incomingDataCallback:0x%x)",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pCallback)));
  return m_rtpReceiver.RegisterIncomingDataCallback(pCallback);
}

int32_t ModuleRtpRtcpImpl::RegisterIncomingRTPCallback(RtpFeedback *pCallback) {
  RCV_TRACE(kTraceDebug, "RegisterIncomingRTPCallback(incomingMessagesCallback:0x%x)",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pCallback)));
  return m_rtpReceiver.RegisterIncomingRTPCallback(pCallback);
}

int32_t ModuleRtpRtcpImpl::RegisterIncomingVideoCallback(RtpVideoFeedback *pCallback) {
  RCV_TRACE(kTraceDebug, "RegisterIncomingVideoCallback(incomingMessagesCallback:0x%x)",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pCallback)));
  (void)RtcpSideRegisterVideoCallback(pCallback);
  return m_rtpReceiver.RegisterIncomingVideoCallback(pCallback);
}

int32_t ModuleRtpRtcpImpl::IncomingAudioNTP(uint32_t uiA, uint32_t uiB, uint32_t uiC,
                                            uint32_t uiD) {
  m_auiAudioNtp[0].store(uiA);
  m_auiAudioNtp[1].store(uiB);
  m_auiAudioNtp[2].store(uiC);
  m_auiAudioNtp[3].store(uiD);
  return 0;
}

void ModuleRtpRtcpImpl::ReceivedAudioNTP(uint32_t auiOut[4]) const {
  for (int i = 0; i < 4; ++i)
    auiOut[i] = m_auiAudioNtp[i].load();
}

int32_t ModuleRtpRtcpImpl::SetRecvCVOID(uint8_t ucId) {
  RCV_TRACE(kTraceInfo, "SetRecvCVOID(%d)", ucId);
  m_ucRecvCvoId.store(ucId);
  return m_rtpReceiver.SetCVOID(ucId);
}

int32_t ModuleRtpRtcpImpl::SetReceiveFECMethod(FECMethod eMethod) {
  RCV_TRACE(kTraceDebug, "fecMethod %d", static_cast<int>(eMethod));
  return m_rtpReceiver.SetReceiveFECMethod(eMethod);
}

int32_t ModuleRtpRtcpImpl::EnableDecComplementVideo(int iType) {
  return m_rtpReceiver.EnableDecComplementVideo(iType);
}

int32_t ModuleRtpRtcpImpl::SetNetworkType(uint32_t uiType) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "set net type to %u", uiType);
  m_rtpReceiver.SetNetworkType(uiType);
  return 0;
}

// ---- The packet entry -------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::IncomingPacket(const uint8_t *pPacket, uint16_t usLength, int iIsRtcp) {
  if (pPacket == nullptr || usLength < kMinIncomingPacket) {
    VXE_TRACE_LIMITED(
        m_traceBadBuffer, RCV_TRACE, kTraceError,
        "IncomingPacket invalid buffer or length. incomingPacketLength:%d incomingPacket:0x%x",
        usLength, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pPacket)));
    return -1;
  }
  const lumora::ByteReader in(pPacket, usLength);
  uint8_t aucFirst[4] = {};
  (void)in.PeekBytes(aucFirst, sizeof(aucFirst));
  if ((aucFirst[0] >> 6) != kRtpVersion) {
    VXE_TRACE_LIMITED(m_traceBadVersion, RCV_TRACE, kTraceError,
                      "IncomingPacket invalid RTP version!1st %u 2nd %u 3rd %u 4th %u", aucFirst[0],
                      aucFirst[1], aucFirst[2], aucFirst[3]);
    return -1;
  }
  if (iIsRtcp != 0) {
    RCV_TRACE(kTraceDebug, "Incoming Rtcp Packet(packetLength:%u)", usLength);
    return IncomingRtcpPacket(pPacket, usLength);
  }
  return IncomingRtpPacket(pPacket, usLength, ModuleRTPUtility::GetTimeInMS());
}

int32_t ModuleRtpRtcpImpl::IncomingRtpPacket(const uint8_t *pPacket, uint16_t usLength,
                                             uint32_t uiNowMs) {
  VxeRTPHeader header = {};
  const ModuleRTPUtility::RTPHeaderParser parser(pPacket, usLength);
  if (parser.Parse(header, m_ucRecvCvoId.load()) != 1 ||
      size_t{header.headerLength} + header.paddingLength > usLength) {
    VXE_TRACE_LIMITED(m_traceBadHeader, RCV_TRACE, kTraceError,
                      "IncomingPacket invalid RTP header");
    return -1;
  }
  const ReTransMissionMode eRtxMode = m_eRtxMode.load();
  const size_t uiPayload = size_t{usLength} - header.headerLength - header.paddingLength;
  if (eRtxMode == kRtxSecondTransport) {
    // The original sequence number sits in front of the payload.
    lumora::ByteReader payload(pPacket + header.headerLength, uiPayload);
    uint16_t usOsn = 0;
    if (!payload.ReadU16(&usOsn)) {
      VXE_TRACE_LIMITED(m_traceBadHeader, RCV_TRACE, kTraceError,
                        "IncomingPacket retransmission of %u bytes without its sequence number",
                        usLength);
      return -1;
    }
    RCV_TRACE(kTraceDebug, "ww osn:%d", usOsn);
  }
  uint8_t aucRewritten[kRtxBufferBytes];
  const uint8_t *pData = pPacket;
  uint16_t usDataLength = usLength;
  if (eRtxMode == kRtxOwnSsrc && IsRtx(pPacket, usLength, header) != 0) {
    if (Rtx2Ori(aucRewritten, sizeof(aucRewritten), &usDataLength, pPacket, usLength, header) != 0)
      return -1;
    pData = aucRewritten;
  }
  {
    CriticalSectionScoped lock(&m_lockReceivePath);
    // The last kReceivedTimestamps time stamps, to tell a new frame from another packet of one.
    const int iKept = std::min(m_iReceivedFrameCount, kReceivedTimestamps);
    const uint32_t *pBegin = m_auiReceivedTimestamps;
    const uint32_t *pEnd = pBegin + iKept;
    if (std::find(pBegin, pEnd, header.timestamp) == pEnd) {
      // The ring has its own slot, and the count holds at its top: a flood of new time stamps
      // with no periodic reset in between can neither overflow it nor index outside the ring.
      m_auiReceivedTimestamps[m_uiReceivedTimestampSlot] = header.timestamp;
      m_uiReceivedTimestampSlot = (m_uiReceivedTimestampSlot + 1) % kReceivedTimestamps;
      if (m_iReceivedFrameCount < INT32_MAX) ++m_iReceivedFrameCount;
      if (m_ullSessionFrames < UINT64_MAX) ++m_ullSessionFrames;
    }
  }
  {
    CriticalSectionScoped lock(&m_lockReceiveEstimator);
    m_receiveEstimator.incomingPacket(uiNowMs, usDataLength, header);
  }
  if (eRtxMode == kRtxSecondTransport)
    header.headerLength = static_cast<uint16_t>(header.headerLength + kOriginalSeqBytes);
  return m_rtpReceiver.IncomingRTPPacket(&header, pData, usDataLength);
}

int ModuleRtpRtcpImpl::IsRtx(const uint8_t *pPacket, uint16_t usLength,
                             const VxeRTPHeader &header) {
  const uint32_t uiRemote = m_rtpReceiver.SSRC();
  if (header.ssrc == uiRemote) return 0;
  if (m_bRtxSsrcKnown.load() && header.ssrc == m_uiRtxSsrc.load()) {
    RCV_TRACE(kTraceDebug, "the pkt is rtx,ssrc:%x", header.ssrc);
    return 1;
  }
  char szCurrent[kCnameRoom] = {};
  if (RtcpSideRemoteCNAME(header.ssrc, szCurrent) != 0) {
    VXE_TRACE_LIMITED(m_traceNoCname, RCV_TRACE, kTraceError,
                      "cannot get the cname of cur pkt(ssrc:%x)", header.ssrc);
    return 0;
  }
  char szOriginal[kCnameRoom] = {};
  if (RtcpSideRemoteCNAME(uiRemote, szOriginal) != 0 ||
      std::strncmp(szCurrent, szOriginal, kCnameRoom) != 0) {
    VXE_TRACE_LIMITED(m_traceOtherCname, RCV_TRACE, kTraceError,
                      "ssrcOri:%x, current pkt.ssrc:%x, cNameOri:%s, cur pkt.cName:%s", uiRemote,
                      header.ssrc, szOriginal, szCurrent);
    return 0;
  }
  if (pPacket == nullptr || size_t{header.headerLength} + header.paddingLength > usLength) return 0;
  lumora::ByteReader payload(pPacket + header.headerLength,
                             size_t{usLength} - header.headerLength - header.paddingLength);
  uint16_t usOsn = 0;
  if (!payload.ReadU16(&usOsn) || isInNackList(usOsn) == 0) return 0;
  m_uiRtxSsrc.store(header.ssrc);
  m_bRtxSsrcKnown.store(true);
  return 1;
}

int32_t ModuleRtpRtcpImpl::Rtx2Ori(uint8_t *pOut, int iOutSize, uint16_t *pusOutLength,
                                   const uint8_t *pPacket, uint16_t usLength,
                                   VxeRTPHeader &header) {
  if (pOut == nullptr || pusOutLength == nullptr || pPacket == nullptr || iOutSize <= 0) return -1;
  const size_t uiHeader = header.headerLength;
  if (uiHeader + kOriginalSeqBytes + header.paddingLength > usLength) {
    VXE_TRACE_LIMITED(m_traceRtxUnfit, RCV_TRACE, kTraceError,
                      "rtx packet of %u bytes too short for header %u and its sequence number",
                      usLength, header.headerLength);
    return -1;
  }
  const size_t uiOut = size_t{usLength} - kOriginalSeqBytes;
  if (uiOut > static_cast<size_t>(iOutSize)) {
    VXE_TRACE_LIMITED(m_traceRtxUnfit, RCV_TRACE, kTraceError,
                      "rtx packet of %u bytes does not fit the rewrite buffer of %d", usLength,
                      iOutSize);
    return -1;
  }
  lumora::ByteReader in(pPacket, usLength);
  const uint8_t *pHeaderBytes = nullptr;
  const uint8_t *pRest = nullptr;
  uint16_t usOsn = 0;
  (void)(in.ReadSpan(&pHeaderBytes, uiHeader) && in.ReadU16(&usOsn) &&
         in.ReadSpan(&pRest, in.Remaining()));
  const size_t uiRest = uiOut - uiHeader;
  const uint32_t uiRemote = m_rtpReceiver.SSRC();
  lumora::ByteWriter out(pOut, static_cast<size_t>(iOutSize));
  bool bOk = out.WriteBytes(pHeaderBytes, uiHeader) &&
             (uiRest == 0 || out.WriteBytes(pRest, uiRest)) && out.PutU16(kSeqOffset, usOsn) &&
             out.PutU32(kSsrcOffset, uiRemote);
  const int16_t sRtxPt = m_sRtxPayloadType.load();
  uint8_t ucOriginalPt = 0;
  if (sRtxPt >= 0 && sRtxPt == header.payloadType && RemotePayloadType(&ucOriginalPt) == 0) {
    const uint8_t ucByte1 =
        static_cast<uint8_t>(ucOriginalPt | (header.markerBit != 0 ? kMarkerBit : 0));
    bOk = bOk && out.PutU8(kPayloadTypeOffset, ucByte1);
    header.payloadType = ucOriginalPt;
  } else {
    VXE_TRACE_LIMITED(m_traceRtxPayloadType, RCV_TRACE, kTraceError,
                      "_rtx_pt:%d, header_pt:%d, diff!", sRtxPt, header.payloadType);
  }
  if (!bOk) return -1;
  header.sequenceNumber = usOsn;
  header.originalSequenceNumber = usOsn;
  header.ssrc = uiRemote;
  *pusOutLength = static_cast<uint16_t>(uiOut);
  return 0;
}

int ModuleRtpRtcpImpl::isInNackList(uint16_t usSeq) {
  uint16_t ausList[kNackListRoom] = {};
  // Through the receiver's slot, so that withdrawing the callback waits for this call too.
  const int32_t iCount = m_rtpReceiver.DataCallbackNackList(ausList, kNackListRoom);
  if (iCount <= 0) return 0;
  const uint16_t *pEnd = ausList + std::min<int32_t>(iCount, kNackListRoom);
  const uint16_t *pBegin = ausList;
  return std::find(pBegin, pEnd, usSeq) != pEnd ? 1 : 0;
}

int32_t ModuleRtpRtcpImpl::ReceivedFrameCount() const {
  CriticalSectionScoped lock(&m_lockReceivePath);
  return m_iReceivedFrameCount;
}

int32_t ModuleRtpRtcpImpl::ReceivedFrameRate() const {
  CriticalSectionScoped lock(&m_lockReceivePath);
  return m_iReceivedFrameRate;
}

uint64_t ModuleRtpRtcpImpl::SessionFrameCount() const {
  CriticalSectionScoped lock(&m_lockReceivePath);
  return m_ullSessionFrames;
}

void ModuleRtpRtcpImpl::SetSessionFrameCountForTest(uint64_t ullFrames) {
  CriticalSectionScoped lock(&m_lockReceivePath);
  m_ullSessionFrames = ullFrames;
}

// ---- Periodic work -----------------------------------------------------------------------------

void ModuleRtpRtcpImpl::ProcessReceiveSide(uint32_t uiNowMs) {
  m_rtpReceiver.PacketTimeoutAt(uiNowMs);
  m_rtpReceiver.ProcessBitrate();
  if (m_iDeadOrAliveActive.load() != 0) {
    const uint32_t uiTimeout = m_uiDeadOrAliveTimeoutMs.load();
    const uint32_t uiDue = m_uiDeadOrAliveLastMs.load() + uiTimeout;
    if (static_cast<int32_t>(uiNowMs - uiDue) > 0) {
      m_uiDeadOrAliveLastMs.store(uiDue);
      const uint32_t uiRtcpLast = RtcpSideLastReceived();
      const int iRtcpAlive =
          uiRtcpLast == 0 || static_cast<int32_t>(uiRtcpLast + uiTimeout - uiNowMs) > 0 ? 1 : 0;
      m_rtpReceiver.ProcessDeadOrAlive(iRtcpAlive, uiNowMs);
    }
  }
  {
    CriticalSectionScoped lock(&m_lockReceivePath);
    const int32_t iElapsed = static_cast<int32_t>(uiNowMs - m_uiLastFrameRateMs);
    if (iElapsed >= static_cast<int32_t>(kFrameRateWindowMs)) {
      m_iReceivedFrameRate = static_cast<int32_t>(int64_t{m_iReceivedFrameCount} * 1000 / iElapsed);
      m_iReceivedFrameCount = 0;
      m_uiReceivedTimestampSlot = 0;
      m_uiLastFrameRateMs = uiNowMs;
    }
  }
  m_rtpReceiver.CountReceivedBytesAt(uiNowMs);
}

// ---- Receive statistics ------------------------------------------------------------------------

RTPReceiver *ModuleRtpRtcpImpl::RtpReceiverForChannelLocked(int iChannelId) {
  if (m_rtpReceivers.empty()) return &m_rtpReceiver;
  const auto found = m_rtpReceivers.find(iChannelId);
  return found != m_rtpReceivers.end() ? found->second : nullptr;
}

int32_t ModuleRtpRtcpImpl::StatisticsRTP(uint8_t *pucFractionLost, uint32_t *puiCumulativeLost,
                                         uint32_t *puiExtendedMax, uint32_t *puiJitter,
                                         RTCPExtendedReportBlock *pExtended,
                                         uint32_t *puiMaxJitter) {
  RCV_TRACE(kTraceDebug, "StatisticsRTP()");
  CriticalSectionScoped lock(&m_lockRtcp);
  const RTCPSender *pSender =
      m_pBorrowedRtcpSender != nullptr ? m_pBorrowedRtcpSender : &m_rtcpSender;
  const int iReset = pSender->Status() == kRtcpOff ? 1 : 0;
  const int32_t iResult = m_rtpReceiver.Statistics(pucFractionLost, puiCumulativeLost,
                                                   puiExtendedMax, puiJitter, puiMaxJitter, iReset);
  if (pExtended != nullptr) (void)m_rtpReceiver.GetRTCPExtendBlockInfo(pExtended, iReset);
  if (iResult == -1) {
    if (pucFractionLost != nullptr) *pucFractionLost = 0;
    if (puiCumulativeLost != nullptr) *puiCumulativeLost = 0;
    if (puiExtendedMax != nullptr) *puiExtendedMax = 0;
    if (puiJitter != nullptr) *puiJitter = 0;
    if (pExtended != nullptr) {
      pExtended->residualPacketLoss = 0;
      pExtended->maxLostInOneFrame = 0;
      pExtended->residualFrameLoss = 0;
    }
    RCV_TRACE(kTraceWarning, "StatisticsRTP() no statisitics availble");
  }
  return iResult;
}

int32_t ModuleRtpRtcpImpl::ReportBlockStatistics(uint8_t *pucFractionLost,
                                                 uint32_t *puiCumulativeLost,
                                                 uint32_t *puiExtendedMax, uint32_t *puiJitter,
                                                 int iChannelId) {
  RCV_TRACE(kTraceDebug, "ReportBlockStatistics()");
  CriticalSectionScoped lock(&m_lockReceivers);
  RTPReceiver *pReceiver = RtpReceiverForChannelLocked(iChannelId);
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceWarning, "Could not find decode channel(%d) connect with encode channel(%d)",
              iChannelId, m_iId & 0xFFFF);
    return -1;
  }
  uint32_t uiMaxJitter = 0;
  int32_t iMissing = 0;
  return pReceiver->Statistics(pucFractionLost, puiCumulativeLost, puiExtendedMax, puiJitter,
                               &uiMaxJitter, &iMissing, 1);
}

int32_t ModuleRtpRtcpImpl::ExtendRtcpReportBlockStatistics(RTCPExtendedReportBlock *pBlock,
                                                           int iChannelId) {
  RCV_TRACE(kTraceDebug, "ExtendRtcpReportBlockStatistics()");
  CriticalSectionScoped lock(&m_lockReceivers);
  RTPReceiver *pReceiver = RtpReceiverForChannelLocked(iChannelId);
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceError, "ExtendRtcpReportBlockStatistics()");
    return -1;
  }
  (void)pReceiver->GetRTCPExtendBlockInfo(pBlock, 1);
  return 0;
}

int32_t ModuleRtpRtcpImpl::GetRTPExtendHeader(uint8_t &ucLossRate, uint16_t &usJitter,
                                              uint16_t &usAudioKbit, uint16_t &usVideoKbit) {
  CriticalSectionScoped lock(&m_lockReceivers);
  RTPReceiver *pReceiver = RtpReceiverForChannelLocked(0);
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceError,
              "RTP extention!Could not find decode channel connect with encode channel(%d)",
              m_iId & 0xFFFF);
    return -1;
  }
  return pReceiver->GetRTPExtendHeader(ucLossRate, usJitter, usAudioKbit, usVideoKbit);
}

RTCPReceiver *ModuleRtpRtcpImpl::RtcpReceiverForChannelLocked(int iChannelId) {
  if (m_rtcpReceivers.empty()) return &m_rtcpReceiver;
  const auto found = m_rtcpReceivers.find(iChannelId);
  return found != m_rtcpReceivers.end() ? found->second : nullptr;
}

int32_t ModuleRtpRtcpImpl::ReportBlockSeqNum(uint32_t *puiExtendedMax, int iChannelId) {
  RCV_TRACE(kTraceDebug, "ReportBlockSeqNum()");
  CriticalSectionScoped lock(&m_lockReceivers);
  RTPReceiver *pReceiver = RtpReceiverForChannelLocked(iChannelId);
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceWarning, "ReportBlockSeqNum()");
    return -1;
  }
  return pReceiver->StatisticsSeqNum(puiExtendedMax);
}

uint8_t ModuleRtpRtcpImpl::GetFractionLostInReport(uint32_t uiChannelId) {
  RCV_TRACE(kTraceDebug, "GetFractionLostInReport()");
  CriticalSectionScoped lock(&m_lockReceivers);
  RTCPReceiver *pReceiver = RtcpReceiverForChannelLocked(static_cast<int>(uiChannelId));
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceError, "GetFractionLostInReport()");
    return 0;
  }
  return pReceiver->GetFractionLostInReport();
}

int32_t ModuleRtpRtcpImpl::LastReceivedNTP(uint32_t &uiArrivalSec, uint32_t &uiArrivalFrac,
                                           uint32_t &uiLastSr, int iChannelId) {
  CriticalSectionScoped lock(&m_lockReceivers);
  RTCPReceiver *pReceiver = RtcpReceiverForChannelLocked(iChannelId);
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceError, "decode channel(%d) is not connect with encode channel(%d)", iChannelId,
              m_iId & 0xFFFF);
    return -1;
  }
  uint32_t uiNtpSec = 0, uiNtpFrac = 0;
  (void)pReceiver->NTP(&uiNtpSec, &uiNtpFrac, &uiArrivalSec, &uiArrivalFrac);
  uiLastSr = (uiNtpSec << 16) | (uiNtpFrac >> 16);
  return 0;
}

void ModuleRtpRtcpImpl::GetNtpInfo(uint32_t &uiNtpSec, uint32_t &uiNtpFrac, uint32_t &uiRtp) {
  m_rtcpReceiver.GetNtpInfo(uiNtpSec, uiNtpFrac, uiRtp);
}

int32_t ModuleRtpRtcpImpl::ResetStatisticsRTP() {
  RCV_TRACE(kTraceDebug, "ResetStatisticsRTP()");
  m_rtpReceiver.ResetStatistics();
  return 0;
}

int32_t ModuleRtpRtcpImpl::ResetReceiveDataCountersRTP() {
  RCV_TRACE(kTraceDebug, "ResetReceiveDataCountersRTP()");
  m_rtpReceiver.ResetDataCounters();
  return 0;
}

uint16_t ModuleRtpRtcpImpl::RemoteSequenceNumber() {
  RCV_TRACE(kTraceDebug, "RemoteSequenceNumber()");
  return m_rtpReceiver.SequenceNumber();
}

uint32_t ModuleRtpRtcpImpl::BitrateReceivedNow() {
  return m_rtpReceiver.ReceivedBitrateNow();
}

int32_t ModuleRtpRtcpImpl::GetRecvBitrate(uint32_t &uiBps, uint32_t &uiFps) {
  uiBps = m_rtpReceiver.ReceivedBitrateLast();
  const int32_t iFps = ReceivedFrameRate();
  uiFps = iFps > 0 ? static_cast<uint32_t>(iFps) : 0;
  return 0;
}

int32_t ModuleRtpRtcpImpl::EnableStatsPktLossRateNQ(int iEnable) {
  m_rtpReceiver.EnableStatsPktLossRateNQ(iEnable);
  return 0;
}

int32_t ModuleRtpRtcpImpl::UpdateNetQualityReport(float &fLoss, uint32_t &uiJitter) {
  (void)m_rtpReceiver.UpdateNetQualityReport(fLoss, uiJitter);
  return 0;
}

// ---- The loss-rate report ----------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::SetRTPPktLossRateParams(int iStatPeriod, float fThreshold) {
  RCV_TRACE(kTraceInfo, "statPeriod:%d pktLossRate:%f", iStatPeriod,
            static_cast<double>(fThreshold));
  {
    CriticalSectionScoped lock(&m_lockReceivers);
    if (iStatPeriod > 0) m_iStatPeriodS = iStatPeriod;
    if (fThreshold >= 0.0f) m_fPktLossRateThreshold = fThreshold;  // NaN is not taken
  }
  m_rtpReceiver.ResetPktLossRate(1);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RegisterRTPPktLossRate(RtpRtcpPktLossRate &observer) {
  RCV_TRACE(kTraceInfo, "&RtpPktLossRate:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&observer)));
  CriticalSectionScoped lockObserver(&m_lockLossRateObserver);
  m_pRtpPktLossRate = &observer;
  m_rtpReceiver.EnableStatsPktLossRate(1);
  m_rtpReceiver.ResetPktLossRate(1);
  CriticalSectionScoped lock(&m_lockReceivers);
  m_uiLastLossRateUpdateMs = ModuleRTPUtility::GetTimeInMS();
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeregisterRTPPktLossRate() {
  CriticalSectionScoped lockObserver(&m_lockLossRateObserver);
  RCV_TRACE(kTraceInfo, "_pRtpPktLossRate:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pRtpPktLossRate)));
  m_pRtpPktLossRate = nullptr;
  m_rtpReceiver.EnableStatsPktLossRate(0);
  CriticalSectionScoped lock(&m_lockReceivers);
  m_iStatPeriodS = kDefaultStatPeriodS;
  m_fPktLossRateThreshold = kDefaultPktLossRateThreshold;
  return 0;
}

// Lock order: the observer lock, then D; the observer runs under its own lock only.
void ModuleRtpRtcpImpl::ProcessReceiveReports(uint32_t uiNowMs) {
  {
    CriticalSectionScoped lockObserver(&m_lockLossRateObserver);
    if (m_pRtpPktLossRate != nullptr) {
      bool bDue = false;
      int iPeriod = 0;
      float fThreshold = 0;
      uint32_t uiLast = 0;
      {
        CriticalSectionScoped lock(&m_lockReceivers);
        iPeriod = m_iStatPeriodS;
        fThreshold = m_fPktLossRateThreshold;
        uiLast = m_uiLastLossRateUpdateMs;
        bDue = int64_t{static_cast<int32_t>(uiNowMs - uiLast)} > int64_t{iPeriod} * 1000;
      }
      if (bDue) {
        const float fRate = m_rtpReceiver.GetPktLossRate();
        if (fRate >= fThreshold) (void)m_pRtpPktLossRate->RtpPktLossRate();
        RCV_TRACE(kTraceDebug,
                  "_statPeriod:%d _lastProcessTime:%u _lastUpdateTimeMS:%u curPktLossRate:%f "
                  "_pktLossRateThreshold:%f!",
                  iPeriod, uiNowMs, uiLast, static_cast<double>(fRate),
                  static_cast<double>(fThreshold));
        {
          CriticalSectionScoped lock(&m_lockReceivers);
          m_uiLastLossRateUpdateMs = uiNowMs;
        }
        m_rtpReceiver.ResetPktLossRate(0);
      }
    }
  }
  // The receive estimator's new net state goes to the remote as the net-state APP report.
  int iState = 0, iLost = 0, iRate = 0, iMaxRate = 0;
  bool bNewState = false;
  {
    CriticalSectionScoped lock(&m_lockReceiveEstimator);
    if (m_receiveEstimator.hasNewState(uiNowMs) != 0) {
      m_receiveEstimator.getCurrentNetState(iState, iLost, iRate, iMaxRate);
      bNewState = true;
    }
  }
  if (bNewState) (void)SendNewEstNetState(iState, iLost, iRate, iMaxRate);
}

// ---- Receivers of decode channels -------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::RegisterRtpReceiver(int iChannelId, RTPReceiver *pReceiver) {
  RCV_TRACE(kTraceDebug, "channelId:%d", iChannelId);
  {
    CriticalSectionScoped lock(&m_lockReceivers);
    m_rtpReceivers.erase(iChannelId);
    if (pReceiver != nullptr) m_rtpReceivers[iChannelId] = pReceiver;
  }
  // The channel's NACK-status callback is called without the registry lock.
  if (pReceiver != nullptr) (void)pReceiver->SetNACKStatusCallback(m_rtpReceiver.NACK() == 2);
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeregisterRtpReceiver(int iChannelId) {
  RTPReceiver *pReceiver = nullptr;
  {
    CriticalSectionScoped lock(&m_lockReceivers);
    auto found = m_rtpReceivers.find(iChannelId);
    if (found != m_rtpReceivers.end()) {
      pReceiver = found->second;
      m_rtpReceivers.erase(found);
    }
  }
  if (pReceiver == nullptr) {
    RCV_TRACE(kTraceError, "Could not found the receiver.channelId:%d", iChannelId);
    return -1;
  }
  (void)pReceiver->SetNACKStatusCallback(0);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RegisterRtcpReceiver(int iChannelId, RTCPReceiver *pReceiver) {
  CriticalSectionScoped lock(&m_lockReceivers);
  m_rtcpReceivers.erase(iChannelId);
  if (pReceiver == nullptr) return 0;
  pReceiver->SetSSRC(SSRC());
  (void)pReceiver->SetRTCPStatus(RTCP());
  m_rtcpReceivers[iChannelId] = pReceiver;
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeregisterRtcpReceiver(int iChannelId) {
  CriticalSectionScoped lock(&m_lockReceivers);
  auto found = m_rtcpReceivers.find(iChannelId);
  if (found == m_rtcpReceivers.end()) {
    RCV_TRACE(kTraceError, "Could not found the receiver.channelId:%d", iChannelId);
    return -1;
  }
  found->second->SetSSRC(0);
  (void)found->second->SetRTCPStatus(kRtcpOff);
  m_rtcpReceivers.erase(found);
  return 0;
}

RTPReceiver *ModuleRtpRtcpImpl::GetRtpReceiver(int iChannelId) {
  CriticalSectionScoped lock(&m_lockReceivers);
  auto found = m_rtpReceivers.find(iChannelId);
  if (found == m_rtpReceivers.end()) {
    RCV_TRACE(kTraceError, "Could not found the receiver.channelId:%d", iChannelId);
    return nullptr;
  }
  return found->second;
}

RTCPReceiver *ModuleRtpRtcpImpl::GetRtcpReceiver(int iChannelId) {
  CriticalSectionScoped lock(&m_lockReceivers);
  auto found = m_rtcpReceivers.find(iChannelId);
  if (found == m_rtcpReceivers.end()) {
    RCV_TRACE(kTraceError, "Could not found the receiver.channelId:%d", iChannelId);
    return nullptr;
  }
  return found->second;
}

int32_t ModuleRtpRtcpImpl::RegisterSetNackStatusCallback(RtcpVideoCallback *pCallback) {
  CriticalSectionScoped lock(&m_lockReceivers);
  if (m_rtpReceivers.empty()) return m_rtpReceiver.RegisterSetNackStatusCallback(pCallback);
  for (auto &entry : m_rtpReceivers)
    (void)entry.second->RegisterSetNackStatusCallback(pCallback);
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeregisterSetNackStatusCallback() {
  return m_rtpReceiver.DeregisterSetNackStatusCallback();
}

}  // namespace vxe_engine
