#include "engine/transport/rtp_rtcp/rtcp_receiver.h"

#include <algorithm>
#include <cstring>

#include "common/util/byte_reader.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

using namespace RTCPUtility;
using RTCPHelp::RTCPPacketInformation;
using RTCPHelp::RTCPReceiveInformation;

namespace {

#define RTCPR_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

constexpr ptrdiff_t kMaxTmmbBytes = 1608;  // 200 entries of 8 bytes and a header
constexpr uint8_t kSceneMode = 0;          // the engine's scene mode; only 0 is ever set

}  // namespace

// ---- RTCPHelp -------------------------------------------------------------------------------

namespace RTCPHelp {

void RTCPPacketInformation::ResetRTCPPacketInformation() {
  *this = RTCPPacketInformation();
}

void RTCPPacketInformation::ResetNACKPacketIdArray() {
  nackSequenceNumbers.clear();
  nackSequenceNumbers.reserve(kMaxNackItems);
}

void RTCPPacketInformation::AddNACKPacket(uint16_t usSeq) {
  if (nackSequenceNumbers.size() < kMaxNackItems) nackSequenceNumbers.push_back(usSeq);
}

void RTCPPacketInformation::AddApplicationData(const uint8_t *pData, uint16_t usLength) {
  if (pData == nullptr || usLength == 0) return;
  if (applicationData.size() + usLength > 0xFFFF) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, -1,
              "APP data of %u bytes after %u refused: the total exceeds 65535", usLength,
              static_cast<unsigned>(applicationData.size()));
    return;
  }
  applicationData.insert(applicationData.end(), pData, pData + usLength);
}

void RTCPPacketInformation::AddVoIPMetric(const RTCPVoIPMetric &stMetric) {
  VoIPMetric.reset(new (std::nothrow) RTCPVoIPMetric(stMetric));
}

void RTCPPacketInformation::AddReportInfo(uint8_t ucFractionLost, uint16_t usRtt, uint16_t usAvgRtt,
                                          uint16_t usDelayVariation, uint32_t uiExtendedHighSeq,
                                          uint32_t uiJitter, uint32_t uiCumulativeLost) {
  reportBlock = 1;
  fractionLost = ucFractionLost;
  rtt = usRtt;
  avgRtt = usAvgRtt;
  delayVariation = usDelayVariation;
  extendedHighSeqNum = uiExtendedHighSeq;
  jitter = uiJitter;
  cumulativeLost = uiCumulativeLost;
}

void RTCPPacketInformation::AddExtendedReportInfo(uint8_t ucResidualLoss,
                                                  uint16_t usMaxContinuousLoss,
                                                  uint16_t usReceiveBitrate,
                                                  uint8_t ucResidualFrameLoss) {
  extendedReportBlock = 1;
  residualLoss = ucResidualLoss;
  maxContinuousLoss = usMaxContinuousLoss;
  receiveBitrate = usReceiveBitrate;
  residualFrameLoss = ucResidualFrameLoss;
}

void RTCPReceiveInformation::VerifyAndAllocateTMMBRSet(uint32_t uiCount) {
  if (uiCount <= TmmbrSet.sizeOfSet()) return;
  TmmbrSet.ptrTmmbrSet.resize(uiCount, 0);
  TmmbrSet.ptrPacketOHSet.resize(uiCount, 0);
  TmmbrSet.ptrSsrcSet.resize(uiCount, 0);
  tmmbrSetTimeouts.resize(uiCount, 0);
}

void RTCPReceiveInformation::InsertTMMBRItem(uint32_t uiSenderSsrc, uint32_t uiBitrate,
                                             uint32_t uiOverhead, uint32_t uiNowMs) {
  for (uint32_t i = 0; i < TmmbrSet.lengthOfSet; ++i) {
    if (TmmbrSet.ptrSsrcSet[i] != uiSenderSsrc) continue;
    TmmbrSet.ptrTmmbrSet[i] = uiBitrate;
    TmmbrSet.ptrPacketOHSet[i] = uiOverhead;
    tmmbrSetTimeouts[i] = uiNowMs;
    return;
  }
  const uint32_t n = TmmbrSet.lengthOfSet;
  VerifyAndAllocateTMMBRSet(n + 1);
  TmmbrSet.ptrTmmbrSet[n] = uiBitrate;
  TmmbrSet.ptrPacketOHSet[n] = uiOverhead;
  TmmbrSet.ptrSsrcSet[n] = uiSenderSsrc;
  tmmbrSetTimeouts[n] = uiNowMs;
  TmmbrSet.lengthOfSet = n + 1;
}

int32_t RTCPReceiveInformation::GetTMMBRSet(uint32_t uiSourceIdx, uint32_t uiTargetIdx,
                                            TMMBRSet *pCandidates, uint32_t uiNowMs) {
  if (pCandidates == nullptr || uiSourceIdx >= TmmbrSet.lengthOfSet ||
      uiTargetIdx >= pCandidates->sizeOfSet())
    return -1;
  if (uiNowMs - tmmbrSetTimeouts[uiSourceIdx] <= RTCPReceiver::kTmmbrTimeoutMs) {
    pCandidates->ptrTmmbrSet[uiTargetIdx] = TmmbrSet.ptrTmmbrSet[uiSourceIdx];
    pCandidates->ptrPacketOHSet[uiTargetIdx] = TmmbrSet.ptrPacketOHSet[uiSourceIdx];
    pCandidates->ptrSsrcSet[uiTargetIdx] = TmmbrSet.ptrSsrcSet[uiSourceIdx];
    return 0;
  }
  // Timed out: the later entries move down.
  for (uint32_t i = uiSourceIdx; i + 1 < TmmbrSet.lengthOfSet; ++i) {
    TmmbrSet.ptrTmmbrSet[i] = TmmbrSet.ptrTmmbrSet[i + 1];
    TmmbrSet.ptrPacketOHSet[i] = TmmbrSet.ptrPacketOHSet[i + 1];
    TmmbrSet.ptrSsrcSet[i] = TmmbrSet.ptrSsrcSet[i + 1];
    tmmbrSetTimeouts[i] = tmmbrSetTimeouts[i + 1];
  }
  --TmmbrSet.lengthOfSet;
  return -1;
}

}  // namespace RTCPHelp

// ---- RTCPReceiver ---------------------------------------------------------------------------

RTCPReceiver::RTCPReceiver(int32_t iId, RTCPReceiverOwner &owner) : m_iId(iId), m_owner(owner) {
  RTCPR_TRACE(kTraceDebug, "%s created", "");
}

RTCPReceiver::~RTCPReceiver() {
  RTCPR_TRACE(kTraceDebug, "deleted");
}

RTCPMethod RTCPReceiver::Status() {
  CriticalSectionScoped lock(&m_lock);
  return m_eMethod;
}

int32_t RTCPReceiver::SetRTCPStatus(RTCPMethod eMethod) {
  CriticalSectionScoped lock(&m_lock);
  m_eMethod = eMethod;
  return 0;
}

void RTCPReceiver::SetSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  m_uiSsrc = uiSsrc;
}

// The module names the remote again for every RTP packet while its RTCP sender keeps no TMMBR
// content for the channel: the same remote keeps its last sender report.
int32_t RTCPReceiver::SetRemoteSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  if (uiSsrc == m_uiRemoteSsrc.load()) return 0;
  m_remoteSenderInfo = RTCPSenderInfo();
  m_uiSrArrivalSec = m_uiSrArrivalFrac = 0;
  m_uiRemoteSsrc.store(uiSsrc);
  return 0;
}

int32_t RTCPReceiver::RegisterIncomingRTCPCallback(RtcpFeedback *pFeedback) {
  CriticalSectionScoped lock(&m_feedbackLock);
  m_pRtcpFeedback = pFeedback;
  return 0;
}

int32_t RTCPReceiver::RegisterIncomingVideoCallback(RtpVideoFeedback *pFeedback) {
  CriticalSectionScoped lock(&m_feedbackLock);
  m_pVideoFeedback = pFeedback;
  return 0;
}

int32_t RTCPReceiver::RegisterIDRRequestRec(IDRReqReceive &receiver) {
  m_pIdrReceiver.store(&receiver);
  return 0;
}

int32_t RTCPReceiver::DeregisterIDRRequestRec() {
  m_pIdrReceiver.store(nullptr);
  return 0;
}

int32_t RTCPReceiver::SetIsReceivingRtcp(int iReceiving) {
  m_iReceivingRtcp.store(iReceiving);
  if (iReceiving == 0) m_iIdrArmed.store(1);
  return 0;
}

uint32_t RTCPReceiver::LastReceived() {
  CriticalSectionScoped lock(&m_lock);
  return m_uiLastReceived;
}

int32_t RTCPReceiver::SetPacketTimeout(uint32_t uiTimeoutMs) {
  CriticalSectionScoped lock(&m_lock);
  m_uiPacketTimeoutMs = uiTimeoutMs;
  return 0;
}

void RTCPReceiver::PacketTimeout() {
  PacketTimeoutAt(ModuleRTPUtility::GetTimeInMS());
}

void RTCPReceiver::PacketTimeoutAt(uint32_t uiNowMs) {
  {
    CriticalSectionScoped lock(&m_lock);
    if (m_uiPacketTimeoutMs == 0 || m_uiLastReceived == 0) return;
    if (uiNowMs - m_uiLastReceived <= m_uiPacketTimeoutMs) return;
    m_uiLastReceived = 0;
  }
  CriticalSectionScoped lock(&m_feedbackLock);
  if (m_pRtcpFeedback != nullptr) m_pRtcpFeedback->OnRTCPPacketTimeout(m_iId);
}

RTCPReceiveInformation *RTCPReceiver::FindReceiveInfo(uint32_t uiSsrc) {
  const auto it = m_receiveInfo.find(uiSsrc);
  return it != m_receiveInfo.end() ? it->second.get() : nullptr;
}

RTCPHelp::RTCPReportBlockInformation *RTCPReceiver::FindReportBlockLocked(uint32_t uiSsrc) {
  if (uiSsrc == 0 && !m_reportBlocks.empty()) return m_reportBlocks.begin()->second.get();
  const auto it = m_reportBlocks.find(uiSsrc);
  if (it != m_reportBlocks.end()) return it->second.get();
  RTCPR_TRACE(kTraceInfo, "Not found ReportBlockInfoItem. remoteSSRC: 0x%x", uiSsrc);
  return nullptr;
}

int32_t RTCPReceiver::IncomingRTCPPacket(RTCPPacketInformation &info, RTCPParserV2 *pParser) {
  uint32_t uiSec = 0, uiFrac = 0;
  (void)ModuleRTPUtility::CurrentNTP(uiSec, uiFrac);
  return IncomingRTCPPacketAt(info, pParser, ModuleRTPUtility::GetTimeInMS(), uiSec, uiFrac);
}

int32_t RTCPReceiver::IncomingRTCPPacketAt(RTCPPacketInformation &info, RTCPParserV2 *pParser,
                                           uint32_t uiNowMs, uint32_t uiNtpSec,
                                           uint32_t uiNtpFrac) {
  if (pParser == nullptr) return -1;
  CriticalSectionScoped lock(&m_lock);
  m_uiLastReceived = uiNowMs;
  Walk w{info, *pParser, uiNowMs, uiNtpSec, uiNtpFrac};
  // Every handler takes at least one step; the walk itself is bounded by the packet's length.
  const ptrdiff_t llMaxSteps = 2 * std::max<ptrdiff_t>(pParser->LengthLeft(), 0) + 16;
  RTCPItemKind e = pParser->Begin();
  for (ptrdiff_t i = 0; e != kRtcpNotValidCode && i < llMaxSteps; ++i) {
    VXE_TRACE(kTraceKindModule, kTraceInfo, -1, "pktType:%d", static_cast<int>(e));
    switch (e) {
      case kRtcpSrCode:
      case kRtcpRrCode:
        HandleSenderReceiverReport(w);
        break;
      case kRtcpSdesCode:
        HandleSDES(w);
        break;
      case kRtcpByeCode:
        HandleBYE(w);
        break;
      case kRtcpRtpfbNackCode:
        HandleNACK(w);
        break;
      case kRtcpPsfbPliCode:
        HandlePLI(w);
        break;
      case kRtcpPsfbSliCode:
        HandleSLI(w);
        break;
      case kRtcpPsfbRpsiCode:
        HandleRPSI(w);
        break;
      case kRtcpRtpfbTmmbrCode:
        HandleTMMBR(w);
        break;
      case kRtcpRtpfbTmmbnCode:
        HandleTMMBN(w);
        break;
      case kRtcpPsfbFirCode:
        HandleFIR(w);
        break;
      case kRtcpH261FirCode:
        HandleH261FIR(w);
        break;
      case kRtcpRtpfbSrReqCode:
        info.rtcpPacketTypeFlags |= kRtcpSrReq;
        (void)pParser->Iterate();
        break;
      case kRtcpXrVoipMetricCode:
        HandleXR(w);
        break;
      case kRtcpAppCode:
        HandleAPP(w);
        break;
      default:
        (void)pParser->Iterate();
        break;
    }
    e = pParser->PacketType();
  }
  return 0;
}

void RTCPReceiver::SkipItems(Walk &w, RTCPItemKind eItem) {
  RTCPItemKind e = w.parser.Iterate();
  while (e == eItem)
    e = w.parser.Iterate();
}

void RTCPReceiver::HandleSenderReceiverReport(Walk &w) {
  const RTCPItemKind eCode = w.parser.PacketType();
  const RTCPPacket &p = w.parser.Packet();
  const bool bSr = eCode == kRtcpSrCode;
  const uint32_t uiSender = bSr ? p.SR.SenderSSRC : p.RR.SenderSSRC;
  const uint8_t ucBlocks = bSr ? p.SR.NumberOfReportBlocks : p.RR.NumberOfReportBlocks;
  if (m_receiveInfo.count(uiSender) == 0 && m_receiveInfo.size() >= kMaxRemoteSources)
    (void)DropSilentSourcesLocked(w.uiNowMs);
  if (m_receiveInfo.count(uiSender) == 0 && m_receiveInfo.size() >= kMaxRemoteSources) {
    RTCPR_TRACE(kTraceWarning, "sender 0x%x ignored: %u senders already known", uiSender,
                static_cast<unsigned>(m_receiveInfo.size()));
    RTCPItemKind e = w.parser.Iterate();
    while (e == kRtcpReportBlockItemCode || e == kRtcpExtendedReportBlockItemCode)
      e = w.parser.Iterate();
    return;
  }
  w.info.remoteSSRC = uiSender;
  auto &slot = m_receiveInfo[uiSender];
  if (!slot) slot.reset(new (std::nothrow) RTCPReceiveInformation());
  const uint32_t uiRemote = m_uiRemoteSsrc.load();
  if (bSr) {
    RTCPR_TRACE(kTraceDebug, "Received SR(%d). SSRC:0x%x, from SSRC:0x%x, to us %d.", m_iId,
                m_uiSsrc, uiSender, uiSender == uiRemote ? 1 : 0);
    if (uiSender == uiRemote) {
      w.info.rtcpPacketTypeFlags |= kRtcpSr;
      m_remoteSenderInfo.NTPseconds = p.SR.NTPMostSignificant;
      m_remoteSenderInfo.NTPfraction = p.SR.NTPLeastSignificant;
      m_remoteSenderInfo.RTPtimeStamp = p.SR.RTPTimestamp;
      m_remoteSenderInfo.sendPacketCount = p.SR.SenderPacketCount;
      m_remoteSenderInfo.sendOctetCount = p.SR.SenderOctetCount;
      m_uiSrArrivalSec = w.uiNtpSec;
      m_uiSrArrivalFrac = w.uiNtpFrac;
    } else {
      w.info.rtcpPacketTypeFlags |= kRtcpRr;
    }
  } else {
    RTCPR_TRACE(kTraceDebug, "Received RR(%d). SSRC:0x%x, from SSRC:0x%x", m_iId, m_uiSsrc,
                uiSender);
    w.info.rtcpPacketTypeFlags |= kRtcpRr;
  }
  if (slot) slot->lastTimeReceived = w.uiNowMs;
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpReportBlockItemCode || e == kRtcpExtendedReportBlockItemCode) {
    if (e == kRtcpReportBlockItemCode) {
      const RTCPPacketReportBlockItem item = w.parser.Packet().ReportBlockItem;
      HandleReportBlock(w, item, uiSender, ucBlocks);
    } else {
      HandleExtendedReportBlock(w, w.parser.Packet().ExtendedReportBlockItem, uiSender);
    }
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleReportBlock(Walk &w, const RTCPPacketReportBlockItem &item,
                                     uint32_t uiSender, uint8_t ucBlocks) {
  if (ucBlocks >= 2 && m_uiSsrc != 0 && item.SSRC != m_uiSsrc) {
    RTCPR_TRACE(kTraceInfo,
                "extendedReportBlock == NULL, rtcpPacket.ReportBlockItem.SSRC:0x%x, SSRC:0x%x",
                item.SSRC, m_uiSsrc);
    return;
  }
  // The module is asked without our lock held.
  m_lock.Leave();
  const uint32_t uiSendTime = m_owner.SendTimeOfSendReport(item.LastSR);
  m_lock.Enter();
  auto &slot = m_reportBlocks[uiSender];
  if (!slot) slot.reset(new (std::nothrow) RTCPHelp::RTCPReportBlockInformation());
  if (!slot) {
    RTCPR_TRACE(kTraceInfo, "reportBlock == NULL, from SSRC:0x%x", uiSender);
    return;
  }
  RTCPHelp::RTCPReportBlockInformation &rb = *slot;
  rb.remoteReceiveBlock.fractionLost = item.FractionLost;
  rb.remoteReceiveBlock.cumulativeLost = item.CumulativeNumOfPacketsLost;
  rb.remoteReceiveBlock.extendedHighSeqNum = item.ExtendedHighestSequenceNumber;
  rb.remoteReceiveBlock.jitter = item.Jitter;
  rb.remoteReceiveBlock.lastSR = item.LastSR;
  rb.remoteReceiveBlock.delaySinceLastSR = item.DelayLastSR;
  rb.remoteMaxJitter = std::max(rb.remoteMaxJitter, item.Jitter);
  if (m_uiSsrc == 0 || item.SSRC != m_uiSsrc) return;

  const uint32_t uiNow = ModuleRTPUtility::ConvertNTPTimeToMS(w.uiNtpSec, w.uiNtpFrac);
  uint16_t usRttNow = 0;
  if (uiSendTime != 0) {
    const uint32_t uiDlsr = item.DelayLastSR;
    int32_t iRtt = static_cast<int32_t>(uiNow - uiSendTime - (uiDlsr >> 16) * 1000 -
                                        (((uiDlsr & 0xFFFF) * 1000) >> 16));
    if (iRtt < 1) iRtt = 1;
    const uint16_t usRtt = static_cast<uint16_t>(std::min<int32_t>(iRtt, 0xFFFF));
    rb.maxRTT = std::max(rb.maxRTT, usRtt);
    if (rb.minRTT == 0 || usRtt < rb.minRTT) rb.minRTT = usRtt;
    rb.RTT = usRtt;
    if (rb.numAverageCalcs == 0) {
      rb.avgRTT = usRtt;
    } else {
      const float n = static_cast<float>(rb.numAverageCalcs);
      rb.avgRTT = static_cast<uint16_t>(n / (n + 1) * rb.avgRTT + 1 / (n + 1) * usRtt + 0.5f);
    }
    ++rb.numAverageCalcs;
    usRttNow = usRtt;
    if ((w.info.rtcpPacketTypeFlags & kRtcpSr) != 0) {
      const int32_t iD = static_cast<int32_t>(
          uiNow - ModuleRTPUtility::ConvertNTPTimeToMS(m_remoteSenderInfo.NTPseconds,
                                                       m_remoteSenderInfo.NTPfraction));
      if (iD < rb.minOneWayDelay) rb.minOneWayDelay = iD;
      // The remote's times may lie anywhere: the difference is taken in 64 bits and clamped.
      const int64_t llVariation = static_cast<int64_t>(iD) - rb.minOneWayDelay;
      rb.delayVariation =
          static_cast<uint16_t>(std::min<int64_t>(std::max<int64_t>(llVariation, 0), 0xFFFF));
    } else {
      rb.delayVariation = 0;
    }
  }
  RTCPR_TRACE(kTraceDebug, " Received report block(%d), from SSRC:0x%x, RTT:%d, loss:%d", m_iId,
              uiSender, usRttNow, item.FractionLost);
  w.info.AddReportInfo(item.FractionLost, usRttNow, rb.avgRTT, rb.delayVariation,
                       item.ExtendedHighestSequenceNumber, item.Jitter,
                       item.CumulativeNumOfPacketsLost);
}

void RTCPReceiver::HandleExtendedReportBlock(Walk &w, const RTCPPacketExtendedReportBlockItem &item,
                                             uint32_t uiSender) {
  if (m_uiSsrc == 0 || item.SSRC != m_uiSsrc) return;
  auto &slot = m_extended[uiSender];
  if (!slot) slot.reset(new (std::nothrow) RTCPHelp::RTCPExtendedReportBlockInformation());
  if (!slot) {
    RTCPR_TRACE(kTraceInfo, "extendedReportBlock == NULL, from SSRC:0x%x", uiSender);
    return;
  }
  // The wire block's residual loss, largest loss in a frame and receive rate; its ratio byte is
  // carried as the residual frame loss.
  slot->block.residualPacketLoss = item.ResidualLoss;
  slot->block.maxLostInOneFrame = item.MaxLossInFrame;
  slot->block.receiveBitrateKbps = item.ReceiveRateKbps;
  slot->block.residualFrameLoss = item.Ratio;
  w.info.AddExtendedReportInfo(item.ResidualLoss, item.MaxLossInFrame, item.ReceiveRateKbps,
                               item.Ratio);
}

void RTCPReceiver::HandleSDES(Walk &w) {
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpSdesChunkCode) {
    const RTCPPacketSDESCName &c = w.parser.Packet().CName;
    if (m_cnames.count(c.SenderSSRC) == 0 && m_cnames.size() >= kMaxRemoteSources)
      (void)DropSilentSourcesLocked(w.uiNowMs);
    if (m_cnames.count(c.SenderSSRC) == 0 && m_cnames.size() >= kMaxRemoteSources) {
      RTCPR_TRACE(kTraceWarning, "CNAME of 0x%x ignored: %u names already known", c.SenderSSRC,
                  static_cast<unsigned>(m_cnames.size()));
      e = w.parser.Iterate();
      continue;
    }
    auto &slot = m_cnames[c.SenderSSRC];
    if (!slot) slot.reset(new (std::nothrow) RTCPCnameInformation());
    if (slot) {
      std::memcpy(slot->name, c.CName, c.CNameLength);
      slot->length = c.CNameLength;
      m_cnameTimes[c.SenderSSRC] = w.uiNowMs;
    }
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleBYE(Walk &w) {
  const uint32_t uiSsrc = w.parser.Packet().BYE.SenderSSRC;
  m_reportBlocks.erase(uiSsrc);
  RTCPReceiveInformation *pInfo = FindReceiveInfo(uiSsrc);
  if (pInfo != nullptr) pInfo->readyForDelete = 1;
  m_cnames.erase(uiSsrc);
  m_cnameTimes.erase(uiSsrc);
  SkipItems(w, kRtcpByeCode);
}

void RTCPReceiver::HandleNACK(Walk &w) {
  const RTCPPacketFeedback fb = w.parser.Packet().NACK;
  if (FindReceiveInfo(fb.SenderSSRC) == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Not found ReceiveInfo.SenderSSRC:0x%x", fb.SenderSSRC);
    return SkipItems(w, kRtcpRtpfbNackItemCode);
  }
  if (fb.MediaSSRC != m_uiSsrc) {
    RTCPR_TRACE(kTraceInfo, "NACK report is Not to us, _SSRC: 0x%x != ReceiveInfo.MediaSSRC:0x%x",
                m_uiSsrc, fb.MediaSSRC);
    return SkipItems(w, kRtcpRtpfbNackItemCode);
  }
  w.info.ResetNACKPacketIdArray();
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpRtpfbNackItemCode) {
    const RTCPPacketRTPFBNACKItem &item = w.parser.Packet().NACKItem;
    w.info.AddNACKPacket(item.PacketID);
    for (int i = 1; i <= 16; ++i)
      if ((item.BitMask & (1u << (i - 1))) != 0)
        w.info.AddNACKPacket(static_cast<uint16_t>(item.PacketID + i));
    w.info.rtcpPacketTypeFlags |= kRtcpNack;
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandlePLI(Walk &w) {
  const RTCPPacketFeedback fb = w.parser.Packet().PLI;
  (void)w.parser.Iterate();
  if (FindReceiveInfo(fb.SenderSSRC) == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Not found ReceiveInfo.SenderSSRC:%d", fb.SenderSSRC);
    return;
  }
  if (fb.MediaSSRC != m_uiSsrc) {
    RTCPR_TRACE(kTraceWarning, "PLI report is Not to us, _SSRC: 0x%x != ReceiveInfo.MediaSSRC:0x%x",
                m_uiSsrc, fb.MediaSSRC);
    return;
  }
  m_iPliReceived.store(1);
  w.info.rtcpPacketTypeFlags |= kRtcpPli;
}

void RTCPReceiver::HandleSLI(Walk &w) {
  const RTCPPacketFeedback fb = w.parser.Packet().SLI;
  if (FindReceiveInfo(fb.SenderSSRC) == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Not found ReceiveInfo.SenderSSRC:%d", fb.SenderSSRC);
    return SkipItems(w, kRtcpPsfbSliItemCode);
  }
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpPsfbSliItemCode) {
    w.info.rtcpPacketTypeFlags |= kRtcpSli;
    w.info.sliPictureId = w.parser.Packet().SLIItem.PictureId;
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleRPSI(Walk &w) {
  const uint32_t uiSender = w.parser.Packet().RPSI.SenderSSRC;
  if (FindReceiveInfo(uiSender) == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Not found ReceiveInfo.SenderSSRC:%d", uiSender);
    return SkipItems(w, kRtcpPsfbRpsiCode);
  }
  bool bFirst = true;
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpPsfbRpsiCode) {
    const RTCPPacketPSFBRPSI &r = w.parser.Packet().RPSI;
    if (bFirst) {
      bFirst = false;
      w.info.rtcpPacketTypeFlags |= kRtcpRpsi;
      if (r.NumberOfValidBits % 8 == 0) {
        const int iBytes = std::min<int>(r.NumberOfValidBits / 8, kRtcpRpsiDataSize);
        uint64_t ullId = 0;
        for (int i = 0; i < iBytes; ++i)
          ullId = (ullId << 7) | (r.NativeBitString[i] & 0x7F);
        w.info.rpsiPictureId = ullId;
      }
    }
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleTMMBR(Walk &w) {
  const RTCPPacketFeedback fb = w.parser.Packet().TMMBR;
  const uint32_t uiKey = fb.MediaSSRC != 0 ? fb.MediaSSRC : fb.SenderSSRC;
  RTCPReceiveInformation *pInfo = FindReceiveInfo(uiKey);
  if (pInfo == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Not found ReceiveInfo.SenderSSRC:%d", uiKey);
    return SkipItems(w, kRtcpRtpfbTmmbrItemCode);
  }
  const ptrdiff_t llLeft = w.parser.LengthLeft();
  if (llLeft >= kMaxTmmbBytes) {
    RTCPR_TRACE(kTraceWarning, "maxNumOfTMMBRBlocks(%d) > 200", static_cast<int>(llLeft / 8));
    return SkipItems(w, kRtcpRtpfbTmmbrItemCode);
  }
  pInfo->VerifyAndAllocateTMMBRSet(static_cast<uint32_t>(llLeft / 8));
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpRtpfbTmmbrItemCode) {
    const RTCPPacketRTPFBTMMBRItem &item = w.parser.Packet().TMMBRItem;
    if (item.SSRC == m_uiSsrc && item.MaxTotalMediaBitRate != 0) {
      pInfo->InsertTMMBRItem(fb.SenderSSRC, item.MaxTotalMediaBitRate, item.MeasuredOverhead,
                             w.uiNowMs);
      w.info.rtcpPacketTypeFlags |= kRtcpTmmbr;
    }
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleTMMBN(Walk &w) {
  const uint32_t uiSender = w.parser.Packet().TMMBN.SenderSSRC;
  RTCPReceiveInformation *pInfo = FindReceiveInfo(uiSender);
  if (pInfo == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Not found ReceiveInfo.SenderSSRC:%d", uiSender);
    return SkipItems(w, kRtcpRtpfbTmmbnItemCode);
  }
  const ptrdiff_t llLeft = w.parser.LengthLeft();
  if (llLeft >= kMaxTmmbBytes) {
    RTCPR_TRACE(kTraceWarning, "maxNumOfTMMBNBlocks(%d) > 200", static_cast<int>(llLeft / 8));
    return SkipItems(w, kRtcpRtpfbTmmbnItemCode);
  }
  TMMBRSet &set = pInfo->TmmbnBoundingSet;
  pInfo->VerifyAndAllocateBoundingSet(static_cast<uint32_t>(llLeft / 8));
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpRtpfbTmmbnItemCode) {
    const RTCPPacketRTPFBTMMBRItem &item = w.parser.Packet().TMMBNItem;
    if (set.lengthOfSet < set.sizeOfSet()) {
      set.ptrTmmbrSet[set.lengthOfSet] = item.MaxTotalMediaBitRate;
      set.ptrPacketOHSet[set.lengthOfSet] = item.MeasuredOverhead;
      set.ptrSsrcSet[set.lengthOfSet] = item.SSRC;
      ++set.lengthOfSet;
    }
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleFIR(Walk &w) {
  const uint32_t uiSender = w.parser.Packet().FIR.SenderSSRC;
  RTCPReceiveInformation *pInfo = FindReceiveInfo(uiSender);
  if (pInfo == nullptr) {
    RTCPR_TRACE(kTraceWarning, "received fir pkt,sender_ssrc:0x%x not in ssrc_map!", uiSender);
    return SkipItems(w, kRtcpPsfbFirItemCode);
  }
  m_iFirReceived.store(1);
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpPsfbFirItemCode) {
    const RTCPPacketPSFBFIRItem &item = w.parser.Packet().FIRItem;
    if (item.CommandSequenceNumber != pInfo->lastFIRSequenceNumber &&
        w.uiNowMs - pInfo->lastFIRRequest >= kMinFirIntervalMs) {
      pInfo->lastFIRRequest = w.uiNowMs;
      pInfo->lastFIRSequenceNumber = item.CommandSequenceNumber;
      w.info.rtcpPacketTypeFlags |= kRtcpFir;
    }
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::HandleH261FIR(Walk &w) {
  const uint32_t uiSender = w.parser.Packet().H261FIR.SSRC;
  (void)w.parser.Iterate();
  RTCPReceiveInformation *pInfo = FindReceiveInfo(uiSender);
  if (pInfo == nullptr) {
    RTCPR_TRACE(kTraceWarning, "received h261 fir pkt,sender_ssrc:0x%x not in ssrc_map!", uiSender);
    return;
  }
  if (w.uiNowMs - pInfo->lastH261FirTime >= kMinFirIntervalMs) {
    w.info.rtcpPacketTypeFlags |= kRtcpFirH261;
    pInfo->lastH261FirTime = w.uiNowMs;
    RTCPR_TRACE(kTraceInfo, "received h261 fir pkt,will handle it(sender_ssrc:0x%x)!", uiSender);
  }
  m_iH261FirReceived.store(1);
  RTCPR_TRACE(kTraceInfo, "received h261 fir pkt!");
}

void RTCPReceiver::HandleXR(Walk &w) {
  const RTCPVoIPMetric metric = w.parser.Packet().XRVOIPMetricItem;
  (void)w.parser.Iterate();
  if (metric.SSRC != m_uiSsrc) return;
  w.info.AddVoIPMetric(metric);
  w.info.rtcpPacketTypeFlags |= kRtcpXrVoipMetric;
}

void RTCPReceiver::HandleAPP(Walk &w) {
  w.info.rtcpPacketTypeFlags |= kRtcpApp;
  w.info.applicationSubType = w.parser.Packet().APP.SubType;
  w.info.applicationName = w.parser.Packet().APP.Name;
  RTCPItemKind e = w.parser.Iterate();
  while (e == kRtcpAppItemCode) {
    const RTCPPacketAPP &a = w.parser.Packet().APP;
    w.info.AddApplicationData(a.Data, a.Size);
    e = w.parser.Iterate();
  }
}

void RTCPReceiver::TriggerCallbacksFromRTCPPacket(RTCPPacketInformation &info, int32_t iChannelId) {
  const uint32_t uiFlags = info.rtcpPacketTypeFlags;
  RTCPR_TRACE(kTraceInfo,
              "rtcpPacketTypeFlags:0x%x kRtcpSr:0x%x, kRtcpRr:0x%x, kRtcpFir:0x%x, "
              "kRtcpFirH261:0x%x, kRtcpApp:0x%x ",
              uiFlags, kRtcpSr, kRtcpRr, kRtcpFir, kRtcpFirH261, kRtcpApp);
  if ((uiFlags & (kRtcpSr | kRtcpRr)) != 0 && info.reportBlock != 0) {
    RTCPR_TRACE(kTraceInfo,
                "#BWE# received RTCP_RR,extend RTCP_RR %d maxSeq %u cumulativePacketLostNum %d",
                info.extendedReportBlock, info.extendedHighSeqNum & 0xFFFF,
                static_cast<int>(info.cumulativeLost));
    m_owner.OnPacketLossStatisticsUpdate(
        info.fractionLost, info.extendedReportBlock, info.residualLoss, info.maxContinuousLoss,
        info.receiveBitrate, info.residualFrameLoss, info.rtt, info.avgRtt, info.delayVariation,
        static_cast<uint16_t>(info.extendedHighSeqNum), info.cumulativeLost, info.jitter,
        iChannelId);
    int iNewState = -1;
    {
      CriticalSectionScoped lock(&m_lock);
      if (info.extendedReportBlock != 0 && m_iAppFeedbackState == 1) {
        m_iAppFeedbackState = 0;
        iNewState = 0;
      } else if (info.extendedReportBlock == 0 && m_iAppFeedbackState == 0) {
        m_iAppFeedbackState = 1;
        iNewState = 1;
      }
    }
    if (iNewState >= 0) m_owner.EnableFeedbackReceivedBitrateBYAPP(iNewState);
  }
  if ((uiFlags & kRtcpSr) != 0) m_owner.OnReceivedNTP();
  if ((uiFlags & kRtcpSrReq) != 0) m_owner.OnRequestSendReport();
  if ((uiFlags & kRtcpNack) != 0 && !info.nackSequenceNumbers.empty()) {
    RTCPR_TRACE(kTraceDebug, "SIG [RTCP] Incoming NACK to id:%d", m_iId);
    m_owner.OnReceivedNACK(static_cast<uint16_t>(info.nackSequenceNumbers.size()),
                           info.nackSequenceNumbers.data());
  }
  if ((uiFlags & kRtcpTmmbr) != 0) {
    RTCPR_TRACE(kTraceDebug, "SIG [RTCP] Incoming TMMBR to id:%d", m_iId);
    m_owner.OnReceivedTMMBR();
  }
  if ((uiFlags & (kRtcpPli | kRtcpFir | kRtcpFirH261)) != 0) {
    RTCPR_TRACE(kTraceWarning,
                "IDR_REQUEST:Receive Fir or FirH261 packet, rtcpPacketTypeFlags:0x%x", uiFlags);
    if ((uiFlags & (kRtcpFir | kRtcpFirH261)) != 0) m_uiFirRequests.fetch_add(1);
    const bool bPli = (uiFlags & kRtcpPli) != 0;
    IDRReqReceive *pIdr = m_pIdrReceiver.load();
    if (m_iReceivingRtcp.load() == 1 && m_iIdrArmed.load() == 1 && pIdr != nullptr) {
      if (kSceneMode == 1 || !bPli) {
        if (kSceneMode != 1) RTCPR_TRACE(kTraceInfo, "IDR_REQUEST:Receive Fir or FirH261 packet");
        pIdr->IDRRequestRec();
        m_iIdrArmed.store(0);
      }
    }
    if (bPli) {
      RTCPR_TRACE(kTraceDebug, "SIG [RTCP] Incoming PLI to id:%d", m_iId);
    } else {
      RTCPR_TRACE(kTraceDebug, "SIG [RTCP] Incoming FIR to id:%d", m_iId);
    }
    m_owner.OnReceivedIntraFrameRequest(255);
  }
  if ((uiFlags & kRtcpSli) != 0) m_owner.OnReceivedSliceLossIndication(info.sliPictureId);
  if ((uiFlags & kRtcpRpsi) != 0)
    m_owner.OnReceivedReferencePictureSelectionIndication(info.rpsiPictureId);
  if ((uiFlags & kRtcpApp) != 0) {
    m_owner.OnReceivedAPPReport(info.applicationSubType, info.applicationName,
                                static_cast<uint16_t>(info.applicationData.size()),
                                info.applicationData.data());
  }
  CriticalSectionScoped lock(&m_feedbackLock);
  if (m_pRtcpFeedback == nullptr) return;
  if ((uiFlags & kRtcpSr) != 0) {
    m_pRtcpFeedback->OnSendReportReceived(m_iId, info.remoteSSRC);
  } else {
    m_pRtcpFeedback->OnReceiveReportReceived(m_iId, info.remoteSSRC);
  }
  if ((uiFlags & kRtcpXrVoipMetric) != 0 && info.VoIPMetric) {
    const RTCPVoIPMetric &v = *info.VoIPMetric;
    char acBlock[28] = {};
    lumora::ByteWriter out(acBlock, sizeof acBlock);
    (void)(out.WriteU8(v.lossRate) && out.WriteU8(v.discardRate) && out.WriteU8(v.burstDensity) &&
           out.WriteU8(v.gapDensity) && out.WriteU16(v.burstDuration) &&
           out.WriteU16(v.gapDuration) && out.WriteU16(v.roundTripDelay) &&
           out.WriteU16(v.endSystemDelay) && out.WriteU8(v.signalLevel) &&
           out.WriteU8(v.noiseLevel) && out.WriteU8(v.RERL) && out.WriteU8(v.Gmin) &&
           out.WriteU8(v.Rfactor) && out.WriteU8(v.extRfactor) && out.WriteU8(v.MOSLQ) &&
           out.WriteU8(v.MOSCQ) && out.WriteU8(v.RXconfig) && out.WriteU8(0) &&
           out.WriteU16(v.JBnominal) && out.WriteU16(v.JBmax) && out.WriteU16(v.JBabsMax));
    m_pRtcpFeedback->OnXRVoIPMetricReceived(m_iId, info.VoIPMetric.get(), acBlock);
  }
  if ((uiFlags & kRtcpApp) != 0) {
    m_pRtcpFeedback->OnApplicationDataReceived(m_iId, info.applicationSubType, info.applicationName,
                                               static_cast<uint16_t>(info.applicationData.size()),
                                               info.applicationData.data());
  }
}

// ---- queries --------------------------------------------------------------------------------

int32_t RTCPReceiver::RTT(uint32_t uiRemoteSsrc, uint16_t *pRtt, uint16_t *pAvg, uint16_t *pMin,
                          uint16_t *pMax) {
  CriticalSectionScoped lock(&m_lock);
  if (m_eMethod == kRtcpOff) {
    if (pRtt) *pRtt = 0;
    RTCPR_TRACE(kTraceError, "Rtcp is off");
    return -1;
  }
  const RTCPHelp::RTCPReportBlockInformation *p = FindReportBlockLocked(uiRemoteSsrc);
  if (p == nullptr)
    RTCPR_TRACE(kTraceWarning, "failed to GetReportBlockInformation(0x%x)", uiRemoteSsrc);
  if (pRtt) *pRtt = p ? p->RTT : 0;
  if (pAvg) *pAvg = p ? p->avgRTT : 0;
  if (pMin) *pMin = p ? p->minRTT : 0;
  if (pMax) *pMax = p ? p->maxRTT : 0;
  return 0;
}

int32_t RTCPReceiver::ResetRTT(uint32_t uiRemoteSsrc) {
  CriticalSectionScoped lock(&m_lock);
  RTCPHelp::RTCPReportBlockInformation *p = FindReportBlockLocked(uiRemoteSsrc);
  if (p == nullptr) {
    RTCPR_TRACE(kTraceError, "failed to GetReportBlockInformation(0x%x)", uiRemoteSsrc);
    return -1;
  }
  p->RTT = p->minRTT = p->maxRTT = p->avgRTT = 0;
  return 0;
}

int32_t RTCPReceiver::StatisticsReceived(uint32_t uiRemoteSsrc, RTCPReportBlock *pBlock,
                                         RTCPExtendedReportBlock *pExtended) {
  if (pBlock == nullptr || pExtended == nullptr) {
    RTCPR_TRACE(kTraceError,
                "invalid argument, receiveBlock:0x%x  == NULL || extendedReceiveBlock:0x%x == NULL",
                static_cast<unsigned>(pBlock != nullptr),
                static_cast<unsigned>(pExtended != nullptr));
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  const RTCPHelp::RTCPReportBlockInformation *p = FindReportBlockLocked(uiRemoteSsrc);
  if (p == nullptr) {
    RTCPR_TRACE(kTraceWarning, "Has not received rtcp sr/rr packet currently!, remoteSSRC 0x%x",
                uiRemoteSsrc);
    return -1;
  }
  *pBlock = p->remoteReceiveBlock;
  const auto it =
      uiRemoteSsrc == 0 && !m_extended.empty() ? m_extended.begin() : m_extended.find(uiRemoteSsrc);
  if (it == m_extended.end()) {
    RTCPR_TRACE(kTraceInfo, "Has not received rtcp RR extend block currently!, remoteSSRC 0x%x",
                uiRemoteSsrc);
    return 0;
  }
  *pExtended = it->second->block;
  return 0;
}

int32_t RTCPReceiver::SenderInfoReceived(RTCPSenderInfo *pInfo) {
  if (pInfo == nullptr) {
    RTCPR_TRACE(kTraceError, "invalid argument");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  if (m_uiSrArrivalSec == 0) {
    RTCPR_TRACE(kTraceWarning, "No received SR");
    return -1;
  }
  *pInfo = m_remoteSenderInfo;
  return 0;
}

int32_t RTCPReceiver::NTP(uint32_t *pNtpSec, uint32_t *pNtpFrac, uint32_t *pArrivalSec,
                          uint32_t *pArrivalFrac) {
  CriticalSectionScoped lock(&m_lock);
  if (pNtpSec) *pNtpSec = m_remoteSenderInfo.NTPseconds;
  if (pNtpFrac) *pNtpFrac = m_remoteSenderInfo.NTPfraction;
  if (pArrivalSec) *pArrivalSec = m_uiSrArrivalSec;
  if (pArrivalFrac) *pArrivalFrac = m_uiSrArrivalFrac;
  return 0;
}

void RTCPReceiver::GetNtpInfo(uint32_t &uiNtpSec, uint32_t &uiNtpFrac, uint32_t &uiRtp) {
  CriticalSectionScoped lock(&m_lock);
  uiNtpSec = m_remoteSenderInfo.NTPseconds;
  uiNtpFrac = m_remoteSenderInfo.NTPfraction;
  uiRtp = m_remoteSenderInfo.RTPtimeStamp;
}

int32_t RTCPReceiver::CNAME(uint32_t uiRemoteSsrc, char *pszOut) {
  if (pszOut == nullptr) {
    RTCPR_TRACE(kTraceError, "invalid argument");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  const auto it = m_cnames.find(uiRemoteSsrc);
  if (it == m_cnames.end()) {
    pszOut[0] = 0;
    RTCPR_TRACE(kTraceWarning, "ssrc: 0x%x has not cName!", uiRemoteSsrc);
    return 0;
  }
  std::memcpy(pszOut, it->second->name, it->second->length);
  pszOut[it->second->length] = 0;
  return 0;
}

uint8_t RTCPReceiver::GetFractionLostInReport() {
  CriticalSectionScoped lock(&m_lock);
  uint8_t s = 0;
  for (const auto &kv : m_reportBlocks)
    s = static_cast<uint8_t>(s / 2 + kv.second->remoteReceiveBlock.fractionLost);
  return s;
}

int32_t RTCPReceiver::TMMBRReceived(uint32_t uiSize, uint32_t uiAccumulated,
                                    TMMBRSet *pCandidates) {
  return TMMBRReceivedAt(uiSize, uiAccumulated, pCandidates, ModuleRTPUtility::GetTimeInMS());
}

int32_t RTCPReceiver::TMMBRReceivedAt(uint32_t uiSize, uint32_t uiAccumulated,
                                      TMMBRSet *pCandidates, uint32_t uiNowMs) {
  CriticalSectionScoped lock(&m_lock);
  if (m_receiveInfo.empty()) {
    RTCPR_TRACE(kTraceError, "Not found ReceiveInfoItem.");
    return -1;
  }
  uint32_t n = uiAccumulated;
  if (pCandidates == nullptr) {
    for (const auto &kv : m_receiveInfo) {
      if (!kv.second) {
        RTCPR_TRACE(kTraceError, "failed to get RTCPReceiveInformation");
        return -1;
      }
      n += kv.second->TmmbrSet.lengthOfSet;
    }
    return static_cast<int32_t>(n);
  }
  for (auto &kv : m_receiveInfo) {
    if (n >= uiSize) break;
    if (!kv.second) return 0;
    for (uint32_t i = 0; i < kv.second->TmmbrSet.lengthOfSet && n < uiSize; ++i)
      if (kv.second->GetTMMBRSet(i, n, pCandidates, uiNowMs) == 0) ++n;
  }
  return static_cast<int32_t>(n);
}

int32_t RTCPReceiver::BoundingSet(int &iOwner, TMMBRSet *&pOut) {
  CriticalSectionScoped lock(&m_lock);
  RTCPReceiveInformation *pInfo = FindReceiveInfo(m_uiRemoteSsrc.load());
  if (pInfo == nullptr || pInfo->TmmbnBoundingSet.lengthOfSet == 0 || pOut == nullptr) {
    RTCPR_TRACE(kTraceError, "Failed. receiveInfoItem == NULL");
    return -1;
  }
  const TMMBRSet &src = pInfo->TmmbnBoundingSet;
  pOut->VerifyAndAllocateSet(src.lengthOfSet + 1);
  for (uint32_t i = 0; i < src.lengthOfSet; ++i) {
    pOut->ptrTmmbrSet[i] = src.ptrTmmbrSet[i];
    pOut->ptrPacketOHSet[i] = src.ptrPacketOHSet[i];
    pOut->ptrSsrcSet[i] = src.ptrSsrcSet[i];
    if (src.ptrSsrcSet[i] == m_uiSsrc) iOwner = 1;
  }
  return static_cast<int32_t>(src.lengthOfSet);
}

bool RTCPReceiver::UpdateRTCPReceiveInformationTimers() {
  return UpdateRTCPReceiveInformationTimersAt(ModuleRTPUtility::GetTimeInMS());
}

bool RTCPReceiver::UpdateRTCPReceiveInformationTimersAt(uint32_t uiNowMs) {
  CriticalSectionScoped lock(&m_lock);
  return DropSilentSourcesLocked(uiNowMs);
}

bool RTCPReceiver::DropSilentSourcesLocked(uint32_t uiNowMs) {
  bool bDropped = false;
  for (auto it = m_receiveInfo.begin(); it != m_receiveInfo.end();) {
    RTCPReceiveInformation *p = it->second.get();
    const uint32_t uiSsrc = it->first;
    const bool bSilent = p == nullptr || (p->lastTimeReceived != 0 &&
                                          uiNowMs - p->lastTimeReceived > kTmmbrTimeoutMs);
    if (bSilent) {
      // A sender silent past the time-out goes whole, so that made-up senders cannot hold the
      // table; one that speaks again is taken as new.
      RTCPR_TRACE(kTraceInfo, "sender 0x%x silent, dropped", uiSsrc);
      m_reportBlocks.erase(uiSsrc);
      m_extended.erase(uiSsrc);
      m_cnames.erase(uiSsrc);
      m_cnameTimes.erase(uiSsrc);
      it = m_receiveInfo.erase(it);
      bDropped = true;
      continue;
    }
    if (p->lastTimeReceived == 0 && p->readyForDelete != 0) {
      it = m_receiveInfo.erase(it);
      continue;
    }
    ++it;
  }
  // Names that came without a report of their sender go by their own age.
  for (auto it = m_cnameTimes.begin(); it != m_cnameTimes.end();) {
    if (uiNowMs - it->second > kTmmbrTimeoutMs && m_receiveInfo.count(it->first) == 0) {
      m_cnames.erase(it->first);
      it = m_cnameTimes.erase(it);
      continue;
    }
    ++it;
  }
  return bDropped;
}

void RTCPReceiver::OnReceivedIntraFrameRequest(uint8_t ucValue) {
  CriticalSectionScoped lock(&m_feedbackLock);
  if (m_pVideoFeedback != nullptr) m_pVideoFeedback->OnReceivedIntraFrameRequest(m_iId, ucValue);
}

void RTCPReceiver::OnReceivedSliceLossIndication(uint8_t ucPictureId) {
  CriticalSectionScoped lock(&m_feedbackLock);
  if (m_pRtcpFeedback != nullptr) m_pRtcpFeedback->OnSLIReceived(m_iId, ucPictureId);
}

void RTCPReceiver::OnReceivedReferencePictureSelectionIndication(uint64_t ullPictureId) {
  CriticalSectionScoped lock(&m_feedbackLock);
  if (m_pRtcpFeedback != nullptr) m_pRtcpFeedback->OnRPSIReceived(m_iId, ullPictureId);
}

void RTCPReceiver::UpdateBandwidthEstimate(uint16_t usKbit) {
  CriticalSectionScoped lock(&m_feedbackLock);
  if (m_pRtcpFeedback != nullptr) m_pRtcpFeedback->OnTMMBRReceived(m_iId, usKbit);
}

}  // namespace vxe_engine
