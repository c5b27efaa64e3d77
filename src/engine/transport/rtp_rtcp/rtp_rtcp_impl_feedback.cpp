// The feedback side of the RTP/RTCP module: received RTCP, retransmission and key-frame requests
// in both directions, TMMBR limits and the chain that turns a new network estimate into the
// encoder's target rate.
#include <algorithm>
#include <vector>

#include "engine/transport/rtp_rtcp/rtcp_utility.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define FB_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), m_iId, __VA_ARGS__)

constexpr uint16_t kMinPacketLength = 8;    // a header and one SSRC; anything shorter is junk
constexpr uint16_t kMaxNackListSize = 256;  // NACK_PACKETS_MAX_SIZE: what one request carries
constexpr uint32_t kNackWaitUnknownRttMs = 100;
constexpr uint32_t kNackShortRttMs = 100;  // up to here the wait is 1.5 RTT + 5 ms
constexpr uint32_t kRtpTriggerGapMs = 300;
constexpr uint8_t kLossUnknown = 255;      // a jitter report that measured nothing
constexpr uint16_t kDelayUnknown = 65535;  // the same for the delay
constexpr int kNackMethodRtcp = 2;

}  // namespace

// ---- Received RTCP --------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::IncomingRtcpPacket(const uint8_t *pPacket, uint16_t usLength) {
  if (pPacket == nullptr || usLength < kMinPacketLength) {
    FB_TRACE(kTraceError,
             "IncomingPacket invalid buffer or length. incomingPacketLength:%d incomingPacket:0x%p",
             usLength, static_cast<const void *>(pPacket));
    return -1;
  }
  FB_TRACE(kTraceDebug, "Incoming Rtcp Packet(packetLength:%u)", usLength);
  RTCPUtility::RTCPParserV2 parser(pPacket, usLength, 1);
  if (!parser.IsValid()) {
    VXE_TRACE_LIMITED(m_traceBadHeader, FB_TRACE, kTraceError,
                      "IncomingPacket invalid RTCP packet");
    return -1;
  }
  RTCPHelp::RTCPPacketInformation info;
  info.ResetRTCPPacketInformation();
  const int32_t iResult = m_rtcpReceiver.IncomingRTCPPacket(info, &parser);
  // The report blocks taken describe our stream under our SSRC; a new one restarts the remote's
  // sequence space in the estimate.
  int iChanged = 0;
  if (info.reportBlock != 0) {
    const uint32_t uiLocal = SSRC();
    const uint32_t uiLast = m_uiLastLocalSsrc.exchange(uiLocal);
    if (uiLast != uiLocal) {
      iChanged = 1;
      FB_TRACE(kTraceDebug, "last SSRC %u new %u changed %u", uiLast, uiLocal, 1u);
    }
  }
  if (iResult == 0) m_rtcpReceiver.TriggerCallbacksFromRTCPPacket(info, iChanged);
  return iResult;
}

int32_t ModuleRtpRtcpImpl::RegisterIncomingRTCPCallback(RtcpFeedback *pFeedback) {
  FB_TRACE(kTraceDebug, "RegisterIncomingRTCPCallback(incomingMessagesCallback:0x%p)",
           static_cast<void *>(pFeedback));
  return m_rtcpReceiver.RegisterIncomingRTCPCallback(pFeedback);
}

int32_t ModuleRtpRtcpImpl::RegisterIDRRequestRec(IDRReqReceive &receiver) {
  return m_rtcpReceiver.RegisterIDRRequestRec(receiver);
}

int32_t ModuleRtpRtcpImpl::DeregisterIDRRequestRec() {
  return m_rtcpReceiver.DeregisterIDRRequestRec();
}

void ModuleRtpRtcpImpl::ProcessFeedbackAt(uint32_t uiNowMs) {
  m_rtcpReceiver.PacketTimeoutAt(uiNowMs);
  m_networkFeedback.ProcessUpdateNetstatus();
  // Stale TMMBR entries go; the walk itself is left to the scene mode, which is never set here.
  (void)m_rtcpReceiver.UpdateRTCPReceiveInformationTimersAt(uiNowMs);
}

// ---- RTCP settings and information ----------------------------------------------------------

RTCPMethod ModuleRtpRtcpImpl::RTCP() {
  FB_TRACE(kTraceDebug, "RTCP()");
  {
    CriticalSectionScoped lock(&m_lockReceivers);
    if (!m_rtcpReceivers.empty()) return m_rtcpSender.Status();
  }
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    if (m_pBorrowedRtcpSender != nullptr) return m_pBorrowedRtcpSender->Status();
  }
  if (m_rtcpSender.Status() != kRtcpOff) return m_rtcpReceiver.Status();
  FB_TRACE(kTraceInfo, "Rtcp is Off");
  return kRtcpOff;
}

int32_t ModuleRtpRtcpImpl::SetCNAME(const char *pszName) {
  FB_TRACE(kTraceDebug, "SetCNAME");
  return m_rtcpSender.SetCNAME(pszName);
}

int32_t ModuleRtpRtcpImpl::CNAME(char *pszOut) {
  FB_TRACE(kTraceDebug, "CNAME()");
  return m_rtcpSender.CNAME(pszOut);
}

int32_t ModuleRtpRtcpImpl::AddMixedCNAME(uint32_t uiSsrc, const char *pszName) {
  FB_TRACE(kTraceDebug, "AddMixedCNAME(SSRC:%u)", uiSsrc);
  return m_rtcpSender.AddMixedCNAME(uiSsrc, pszName);
}

int32_t ModuleRtpRtcpImpl::RemoveMixedCNAME(uint32_t uiSsrc) {
  FB_TRACE(kTraceDebug, "RemoveMixedCNAME(SSRC:%u)", uiSsrc);
  return m_rtcpSender.RemoveMixedCNAME(uiSsrc);
}

int32_t ModuleRtpRtcpImpl::RemoteCNAME(uint32_t uiRemoteSsrc, char *pszOut) {
  FB_TRACE(kTraceDebug, "RemoteCNAME(SSRC:%u)", uiRemoteSsrc);
  return m_rtcpReceiver.CNAME(uiRemoteSsrc, pszOut);
}

int32_t ModuleRtpRtcpImpl::RemoteNTP(uint32_t *puiNtpSec, uint32_t *puiNtpFrac,
                                     uint32_t *puiArrivalSec, uint32_t *puiArrivalFrac) {
  FB_TRACE(kTraceDebug, "RemoteNTP()");
  return m_rtcpReceiver.NTP(puiNtpSec, puiNtpFrac, puiArrivalSec, puiArrivalFrac);
}

int32_t ModuleRtpRtcpImpl::RTT(uint32_t uiRemoteSsrc, uint16_t *pusRtt, uint16_t *pusAvg,
                               uint16_t *pusMin, uint16_t *pusMax) {
  FB_TRACE(kTraceDebug, "remoteSSRC:%u", uiRemoteSsrc);
  return m_rtcpReceiver.RTT(uiRemoteSsrc, pusRtt, pusAvg, pusMin, pusMax);
}

int32_t ModuleRtpRtcpImpl::ResetRTT(uint32_t uiRemoteSsrc) {
  FB_TRACE(kTraceDebug, "ResetRTT(SSRC:%u)", uiRemoteSsrc);
  return m_rtcpReceiver.ResetRTT(uiRemoteSsrc);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(RTCPSenderInfo *pInfo) {
  FB_TRACE(kTraceDebug, "RemoteRTCPStat()");
  return m_rtcpReceiver.SenderInfoReceived(pInfo);
}

int32_t ModuleRtpRtcpImpl::RemoteRTCPStat(uint32_t uiRemoteSsrc, RTCPReportBlock *pBlock,
                                          RTCPExtendedReportBlock *pExtended) {
  FB_TRACE(kTraceDebug, "remoteSSRC:%u", uiRemoteSsrc);
  return m_rtcpReceiver.StatisticsReceived(uiRemoteSsrc, pBlock, pExtended);
}

int32_t ModuleRtpRtcpImpl::SendRTCP(uint32_t uiPacketTypeFlags) {
  FB_TRACE(kTraceDebug, "SendRTCP(0x%x)", uiPacketTypeFlags);
  return m_rtcpSender.SendRTCP(uiPacketTypeFlags, 0, nullptr, 0, 0, 0);
}

int32_t ModuleRtpRtcpImpl::SetRTCPVoIPMetrics(const RTCPVoIPMetric *pMetric) {
  FB_TRACE(kTraceDebug, "SetRTCPVoIPMetrics()");
  return m_rtcpSender.SetRTCPVoIPMetrics(pMetric);
}

// The RTCP sender keeps no sender-report history (it sends none), so no send time is known and
// no round trip is computed from the remote's report blocks.
uint32_t ModuleRtpRtcpImpl::SendTimeOfSendReport(uint32_t) {
  return 0;
}

void ModuleRtpRtcpImpl::OnRequestSendReport() {
  CriticalSectionScoped lock(&m_lockRtcp);
  (void)SendRtcpInUseLocked(kRtcpSr, 0, nullptr, 0, 0);
}

void ModuleRtpRtcpImpl::EnableFeedbackReceivedBitrateBYAPP(int iEnable) {
  m_iExtendedRRApp.store(iEnable);
  CriticalSectionScoped lock(&m_lockRtcp);
  RTCPSender *pSender = m_pBorrowedRtcpSender != nullptr ? m_pBorrowedRtcpSender : &m_rtcpSender;
  pSender->ExtendRtcpReport(iEnable == 0 ? 1 : 0);
}

int32_t ModuleRtpRtcpImpl::SendRtcpInUseLocked(uint32_t uiFlags, uint16_t usNackCount,
                                               const uint16_t *pusNackList, uint16_t usRtt,
                                               uint64_t ullPictureId) {
  if (m_pBorrowedRtcpSender != nullptr) {
    return m_pBorrowedRtcpSender->SendRTCP(uiFlags, usNackCount, pusNackList, usRtt, ullPictureId,
                                           m_iId);
  }
  return m_rtcpSender.SendRTCP(uiFlags, usNackCount, pusNackList, usRtt, ullPictureId, 0);
}

ModuleRtpRtcpImpl *ModuleRtpRtcpImpl::DefaultModule() const {
  CriticalSectionScoped lock(&m_lockTree);
  return m_pDefaultModule;
}

uint16_t ModuleRtpRtcpImpl::AverageRttToRemote() {
  uint16_t usRtt = 0, usAvg = 0;
  if (m_rtcpReceiver.RTT(m_rtpReceiver.SSRC(), &usRtt, &usAvg, nullptr, nullptr) != 0) {
    return 0;
  }
  return usAvg;
}

// ---- NACK -----------------------------------------------------------------------------------

int ModuleRtpRtcpImpl::NACK() {
  FB_TRACE(kTraceDebug, "NACK()");
  int iChildMethod = 0;
  const bool bChildren = ForEachChild([&iChildMethod](ModuleRtpRtcpImpl &child) {
    if (iChildMethod == 0) iChildMethod = child.NACK();
  });
  if (bChildren && iChildMethod != 0) return iChildMethod;
  CriticalSectionScoped lock(&m_lockRtcp);
  return m_iNackMethod;
}

int32_t ModuleRtpRtcpImpl::SetNACKStatus(int iMethod) {
  FB_TRACE(kTraceDebug, "SetNACKStatus(%u)", static_cast<unsigned>(iMethod));
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    m_iNackMethod = iMethod;
  }
  // The receiver tells the registered decode channels (their NACK-status callbacks) itself.
  m_rtpReceiver.SetNACKStatus(iMethod);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SendNACK(const uint16_t *pusList, uint16_t usSize) {
  return SendNACKAt(pusList, usSize, ModuleRTPUtility::GetTimeInMS());
}

int32_t ModuleRtpRtcpImpl::SendNACKAt(const uint16_t *pusList, uint16_t usSize, uint32_t uiNowMs) {
  FB_TRACE(kTraceDebug, "SendNACK(size:%u)", usSize);
  if (usSize > kMaxNackListSize) {
    FB_TRACE(kTraceError, "size(%u) > NACK_PACKETS_MAX_SIZE.", usSize);
    (void)RequestKeyFrame(kVideoFrameKey);
    return -1;
  }
  // The suppression below reads the last entry: an empty list has none to ask for.
  if (pusList == nullptr || usSize == 0) {
    FB_TRACE(kTraceError, "SendNACK: empty list (list:%p size:%u)",
             static_cast<const void *>(pusList), usSize);
    return -1;
  }
  const uint32_t uiRtt = AverageRttToRemote();
  uint32_t uiWaitMs = kNackWaitUnknownRttMs;
  if (3 * uiRtt / 2 != 0) uiWaitMs = uiRtt <= kNackShortRttMs ? 3 * uiRtt / 2 + 5 : uiRtt + 30;
  const uint16_t usLast = pusList[usSize - 1];
  CriticalSectionScoped lock(&m_lockRtcp);
  if (uiNowMs - m_uiLastNackMs <= uiWaitMs && m_usLastNackSeq == usLast) return 0;
  if (m_iNackMethod == 0) {
    FB_TRACE(kTraceError, "Nack is off.");
    return -1;
  }
  if (m_iNackMethod != kNackMethodRtcp) {
    FB_TRACE(kTraceError, "Failed. nackMethod:%d", m_iNackMethod);
    return -1;
  }
  // Only a request that goes out holds back its repeats: one refused while NACK was off must
  // go once NACK is on.
  m_uiLastNackMs = uiNowMs;
  m_usLastNackSeq = usLast;
  if (m_pBorrowedRtcpSender != nullptr) {
    (void)m_pBorrowedRtcpSender->SendRTCP(kRtcpNack, usSize, pusList, 0, 0, m_iId & 0xFFFF);
    return 0;
  }
  FB_TRACE(kTraceWarning, "Build Rtcp report for ARQ");
  return m_rtcpSender.SendRTCP(kRtcpNack, usSize, pusList, 0, 0, 0);
}

// The sender is chosen under lock C; the resends go to the transport without it.
int32_t ModuleRtpRtcpImpl::OnReceivedNACK(uint16_t usSize, const uint16_t *pusList) {
  RTPSender *pSender = nullptr;
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    pSender = m_pBorrowedRtpSender != nullptr ? m_pBorrowedRtpSender : &m_rtpSender;
  }
  if (pSender->StorePackets() == 0 || usSize == 0 || pusList == nullptr) return 0;
  return pSender->OnReceivedNACK(usSize, pusList, AverageRttToRemote());
}

// ---- TMMBR ----------------------------------------------------------------------------------

int ModuleRtpRtcpImpl::TMMBR() {
  FB_TRACE(kTraceDebug, "TMMBR()");
  return m_rtcpSender.TMMBR();
}

int32_t ModuleRtpRtcpImpl::SetTMMBRStatus(int iEnable) {
  FB_TRACE(kTraceDebug, iEnable != 0 ? "SetTMMBRStatus(enable)" : "SetTMMBRStatus(disable)");
  return m_rtcpSender.SetTMMBRStatus(iEnable);
}

int32_t ModuleRtpRtcpImpl::SetTMMBN(const TMMBRSet *pSet, uint32_t uiMaxBitrateKbit,
                                    int32_t iChannel) {
  FB_TRACE(kTraceDebug, "SetTMMBN()");
  return m_rtcpSender.SetTMMBN(pSet, uiMaxBitrateKbit, iChannel);
}

int32_t ModuleRtpRtcpImpl::RequestTMMBR(uint32_t uiBandwidthKbit, uint32_t uiOverhead,
                                        int32_t iChannel) {
  FB_TRACE(kTraceDebug, "RequestTMMBR()");
  return m_rtcpSender.RequestTMMBR(uiBandwidthKbit, uiOverhead, iChannel);
}

int32_t ModuleRtpRtcpImpl::TMMBRReceived(uint32_t uiSize, uint32_t uiAccumulated,
                                         TMMBRSet *pCandidates, int32_t iChannel) {
  FB_TRACE(kTraceDebug, "size:%u accNumCandidates:%u", uiSize, uiAccumulated);
  CriticalSectionScoped lock(&m_lockReceivers);
  if (m_rtcpReceivers.empty())
    return m_rtcpReceiver.TMMBRReceived(uiSize, uiAccumulated, pCandidates);
  const auto found = m_rtcpReceivers.find(iChannel);
  if (found == m_rtcpReceivers.end()) {
    FB_TRACE(kTraceError, "GetRtcpReceiver failed. channelId:%d", static_cast<int>(iChannel));
    return -1;
  }
  return found->second->TMMBRReceived(uiSize, uiAccumulated, pCandidates);
}

int32_t ModuleRtpRtcpImpl::BoundingSet(int &iOwner, TMMBRSet *&pSet, int32_t iChannel) {
  CriticalSectionScoped lock(&m_lockReceivers);
  if (m_rtcpReceivers.empty()) return m_rtcpReceiver.BoundingSet(iOwner, pSet);
  const auto found = m_rtcpReceivers.find(iChannel);
  if (found == m_rtcpReceivers.end()) {
    FB_TRACE(kTraceError, "pRtcpReceiver is null.");
    return -1;
  }
  return found->second->BoundingSet(iOwner, pSet);
}

int32_t ModuleRtpRtcpImpl::GetTmmbrStatusByChennel() {
  CriticalSectionScoped lock(&m_lockRtcp);
  const RTCPSender *pSender =
      m_pBorrowedRtcpSender != nullptr ? m_pBorrowedRtcpSender : &m_rtcpSender;
  return pSender->HasTmmbrContent(m_iId & 0xFFFF) ? 0 : -1;
}

// The request would be capped at the receive payload's configured maximum; no receive payload
// carries one here, so the estimate itself is asked for.
int32_t ModuleRtpRtcpImpl::OnBandwidthEstimateUpdate(uint16_t usKbit) {
  if (m_rtcpSender.TMMBR() == 0) return 0;
  return m_rtcpSender.RequestTMMBR(usKbit, 0, 0);
}

void ModuleRtpRtcpImpl::OnReceivedTMMBR() {
  FB_TRACE(kTraceDebug, "TMMBR received; the bounding set is updated in scene mode 1 only");
}

// The bounding set of every TMMBR this module (or, for a parent, each child) received, announced
// back as TMMBN and turned into a bandwidth estimate.
int32_t ModuleRtpRtcpImpl::UpdateTMMBR(int32_t iChannel) {
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (pParent != nullptr) return pParent->UpdateTMMBR(m_iId & 0xFFFF);
  TMMBRSet *pCandidates = nullptr;
  uint32_t uiCount = 0;
  if (!HasChildrenNow()) {
    const int32_t iCount = m_rtcpReceiver.TMMBRReceived(0, 0, nullptr);
    uiCount = iCount > 0 ? static_cast<uint32_t>(iCount) : 0;
    pCandidates = VerifyAndAllocateCandidateSet(uiCount);
    if (uiCount != 0) (void)m_rtcpReceiver.TMMBRReceived(uiCount, 0, pCandidates);
  } else {
    (void)ForEachChild([&](ModuleRtpRtcpImpl &child) {
      const int32_t iCount = child.TMMBRReceived(0, 0, nullptr, iChannel);
      if (iCount > 0) uiCount += static_cast<uint32_t>(iCount);
    });
    pCandidates = VerifyAndAllocateCandidateSet(uiCount);
    uint32_t uiAccumulated = 0;
    (void)ForEachChild([&](ModuleRtpRtcpImpl &child) {
      if (uiAccumulated >= uiCount) return;
      const int32_t iFilled = child.TMMBRReceived(uiCount, uiAccumulated, pCandidates, iChannel);
      if (iFilled > static_cast<int32_t>(uiAccumulated))
        uiAccumulated = static_cast<uint32_t>(iFilled);
    });
  }
  if (pCandidates == nullptr) {
    FB_TRACE(kTraceError, "candidateSet == NULL");
    return -1;
  }
  TMMBRSet *pBounding = nullptr;
  const int32_t iBound = FindTMMBRBoundingSet(pBounding);
  if (iBound == -1) {
    FB_TRACE(kTraceWarning, "Failed to find TMMBR bounding set.");
    return -1;
  }
  const uint32_t uiMaxKbit = m_rtpSender.MaxConfiguredBitrateVideo() / 1000;
  if (!ForEachChild([&](ModuleRtpRtcpImpl &child) {
        (void)child.SetTMMBN(pBounding, uiMaxKbit, iChannel);
      })) {
    (void)m_rtcpSender.SetTMMBN(pBounding, uiMaxKbit, iChannel);
  }
  if (iBound <= 0 || pBounding == nullptr) return 0;
  uint32_t uiMinKbit = 0, uiMaxKbitEstimate = 0;
  if (CalcMinMaxBitRate(m_rtpSender.PacketRate(), static_cast<uint32_t>(iBound), uiMinKbit,
                        uiMaxKbitEstimate) == 0) {
    OnReceivedBandwidthEstimateUpdate(
        static_cast<uint16_t>(std::min<uint32_t>(uiMinKbit, 0xFFFF)),
        static_cast<uint16_t>(std::min<uint32_t>(uiMaxKbitEstimate, 0xFFFF)));
    FB_TRACE(kTraceDebug, "Set TMMBR request min:%d kbps max:%d kbps, channel: %d",
             static_cast<int>(uiMinKbit), static_cast<int>(uiMaxKbitEstimate), iChannel);
  }
  return 0;
}

void ModuleRtpRtcpImpl::OnReceivedBandwidthEstimateUpdate(uint16_t usMinKbit, uint16_t usMaxKbit) {
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (pParent != nullptr) return pParent->OnReceivedBandwidthEstimateUpdate(usMinKbit, usMaxKbit);
  uint32_t uiBitrate = 0;
  NetworkEstimate st;
  if (m_bwe.UpdateBandwidthEstimate(usMinKbit, usMaxKbit, uiBitrate, st.ucLossRate, st.usRtt) !=
      0) {
    return;
  }
  UpdateBandwidthManagement(uiBitrate, uiBitrate, st, usMinKbit, usMaxKbit, 1);
  (void)SetCalcMinBrKbit(uiBitrate / 1000);
  if (!HasChildrenNow() && uiBitrate != 0) m_rtpSender.SetTargetSendBitrate(uiBitrate);
}

int32_t ModuleRtpRtcpImpl::OnOverUseStateUpdate(const RateControlInput &input) {
  const uint16_t usRtt = m_hooks.RttToRemote();
  CriticalSectionScoped lock(&m_lockRtcp);
  RTCPSender *pSender = m_pBorrowedRtcpSender != nullptr ? m_pBorrowedRtcpSender : &m_rtcpSender;
  int iFirstOverUse = 0;
  const int32_t iResult = pSender->UpdateOverUseState(input, iFirstOverUse, m_iId & 0xFFFF);
  if (iFirstOverUse != 0 && pSender->Status() == kRtcpNonCompound) {
    (void)SendRtcpInUseLocked(kRtcpTmmbr, 0, nullptr, usRtt, 0);
  }
  return iResult;
}

// ---- Key-frame requests ---------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::SetKeyFrameRequestMethod(int32_t iMethod) {
  return m_keyFrameRequester.SetKeyFrameRequestMethod(iMethod);
}

int32_t ModuleRtpRtcpImpl::EnablePLI(int iEnable) {
  return m_keyFrameRequester.EnablePLI(iEnable);
}

// The requester's own lock covers the whole request; lock C is taken inside it only to send.
int32_t ModuleRtpRtcpImpl::RequestKeyFrame(FrameType eFrameType) {
  return m_keyFrameRequester.RequestKeyFrame(static_cast<int>(eFrameType));
}

int32_t ModuleRtpRtcpImpl::SendRTCPSliceLossIndication(uint8_t ucPictureId) {
  FB_TRACE(kTraceDebug, "SendRTCPSliceLossIndication (pictureID:%d)", ucPictureId);
  return m_rtcpSender.SendRTCP(kRtcpSli, 0, nullptr, 0, ucPictureId, 0);
}

int32_t ModuleRtpRtcpImpl::SendRTCPReferencePictureSelection(uint64_t ullPictureId) {
  return m_rtcpSender.SendRTCP(kRtcpRpsi, 0, nullptr, 0, ullPictureId, 0);
}

void ModuleRtpRtcpImpl::OnReceivedIntraFrameRequest(uint8_t ucValue) {
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (pParent != nullptr) return pParent->OnReceivedIntraFrameRequest(ucValue);
  m_rtcpReceiver.OnReceivedIntraFrameRequest(ucValue);
}

void ModuleRtpRtcpImpl::OnReceivedSliceLossIndication(uint8_t ucPictureId) {
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (pParent != nullptr) return pParent->OnReceivedSliceLossIndication(ucPictureId);
  m_rtcpReceiver.OnReceivedSliceLossIndication(ucPictureId);
}

void ModuleRtpRtcpImpl::OnReceivedReferencePictureSelectionIndication(uint64_t ullPictureId) {
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (pParent != nullptr) {
    return pParent->OnReceivedReferencePictureSelectionIndication(ullPictureId);
  }
  m_rtcpReceiver.OnReceivedReferencePictureSelectionIndication(ullPictureId);
}

int32_t ModuleRtpRtcpImpl::SendKeyFrame() {
  FB_TRACE(kTraceDebug, "SendKeyFrame()");
  OnReceivedIntraFrameRequest(0);
  return 0;
}

// An RTCP sender here has no transport of its own, so a lent one has nothing to send a FIR
// through either: nothing is sent and nothing counted.
int32_t ModuleRtpRtcpImpl::SendFir() {
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRefIndex(const int16_t *psIndexes, int16_t sCount, uint32_t uiValue) {
  CriticalSectionScoped lock(&m_lockRtcp);
  if (m_pBorrowedRtcpSender != nullptr)
    (void)m_pBorrowedRtcpSender->SetRefIndex(psIndexes, sCount, uiValue);
  return 0;
}

// ---- Network estimates ----------------------------------------------------------------------

void ModuleRtpRtcpImpl::OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                                            const uint8_t *pData) {
  m_networkFeedback.OnReceivedAPPReport(ucSubType, uiName, usLength, pData);
}

void ModuleRtpRtcpImpl::ReceiveNewEstNetState(int iState, int iLost, int iRecBitrate,
                                              int iMaxRecBitrate) {
  m_networkFeedback.ReceiveNewEstNetState(iState, iLost, iRecBitrate, iMaxRecBitrate);
}

void ModuleRtpRtcpImpl::OnPacketLossStatisticsUpdate(
    uint8_t ucFractionLost, int32_t iExtendRtcp, uint8_t ucResidualLoss,
    uint16_t usMaxContinuousLoss, uint16_t usRecvBitrate10k, uint8_t ucResidualFrameLoss,
    uint16_t usRtt, uint16_t usUnused, uint16_t usSingleDelay, uint32_t uiMaxSeq,
    uint32_t uiCumulativeLost, uint32_t uiJitter, int iSsrcChanged) {
  m_networkFeedback.OnPacketLossStatisticsUpdate(
      ucFractionLost, iExtendRtcp, ucResidualLoss, usMaxContinuousLoss, usRecvBitrate10k,
      ucResidualFrameLoss, usRtt, usUnused, usSingleDelay, uiMaxSeq, uiCumulativeLost, uiJitter,
      iSsrcChanged);
}

int32_t ModuleRtpRtcpImpl::ChangeNetParametesByNewEstimatedBW(const NetworkEstimate &stEstimate) {
  return ChangeNetParametes(stEstimate, 1);
}

int32_t ModuleRtpRtcpImpl::ChangeNetParametesByNewEstimatedBW2(const NetworkEstimate &stEstimate) {
  return ChangeNetParametes(stEstimate, 2);
}

int32_t ModuleRtpRtcpImpl::ChangeNetParametes(const NetworkEstimate &stEstimate, int iVariant) {
  FB_TRACE(kTraceInfo, "#BWE# enter!");
  if (HasChildrenNow()) return ParentNetworkChange(stEstimate, iVariant);
  if (stEstimate.uiBitrate == 0) return 0;
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    RTPSender *pSender = m_pBorrowedRtpSender != nullptr ? m_pBorrowedRtpSender : &m_rtpSender;
    pSender->SetTargetSendBitrate(stEstimate.uiBitrate);
  }
  // Up to the parent with no lock of this module held.
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (pParent != nullptr) {
    (void)pParent->ChangeNetParametes(stEstimate, iVariant);
    m_bwe.AllowJitterReaction();
  }
  return 0;
}

int32_t ModuleRtpRtcpImpl::ParentNetworkChange(const NetworkEstimate &st, int iVariant) {
  FB_TRACE(kTraceInfo,
           "#BWE# change net paras!!newbitrate %u lossrate %u rtt %u avgresiPacketloss %u "
           "maxLossNum %u             lostNum2Frm %d lostNum3Frm %d avgresiFrameloss %u now %u",
           st.uiBitrate / 1000, st.ucLossRate, st.usRtt, st.ucAvgResidualPacketLoss,
           st.usMaxLossNum, st.usLostIn2Frames, st.usLostIn3Frames, st.ucAvgResidualFrameLoss,
           ModuleRTPUtility::GetTimeInMS());
  uint32_t uiRate = 0xFFFFFFFFu;
  uint32_t uiLargest = 0;
  (void)ForEachChild([&](ModuleRtpRtcpImpl &child) {
    if (child.Sending() == 0) return;
    const uint32_t uiChild = uint32_t{child.m_rtpSender.TargetSendBitrateKbit()} * 1000u;
    uiRate = std::min(uiRate, uiChild);
    uiLargest = std::max(uiLargest, uiChild);
  });
  (void)m_bwe.SetSendBitrate(uiRate / 1000, 0, 0);
  if (uiLargest == 0) return 0;
  const uint32_t uiArsMin = m_uiArsMinBps.load();
  const uint32_t uiArsMax = m_uiArsMaxBps.load();
  if (uiRate < uiArsMin) uiRate = uiArsMin;
  if (uiArsMax != 0 && uiArsMax < uiRate) uiRate = uiArsMax;
  CooperateAudioAndVideoBitrate(ModuleRTPUtility::GetTimeInMS(), uiRate);
  UpdateBandwidthManagement(uiRate, uiLargest, st, 0, 0, iVariant == 2 ? -1 : 0);
  return 0;
}

// The video part holds its callback lock while the video feedback runs, so that a new
// registration waits for a running call; the first variant stays quiet while the send
// estimator steers the rate.
void ModuleRtpRtcpImpl::UpdateBandwidthManagement(uint32_t uiBitrate, uint32_t uiMaxBitrate,
                                                  const NetworkEstimate &st, uint16_t usTmmbrMin,
                                                  uint16_t usTmmbrMax, int iFinal) {
  if (iFinal < 0) {
    m_rtpReceiver.UpdateBandwidthManagement2(
        uiBitrate, uiMaxBitrate, st.ucLossRate, st.ucAvgResidualPacketLoss, st.usMaxLossNum,
        st.usLostIn2Frames, st.usLostIn3Frames, st.ucAvgResidualFrameLoss, st.usRtt, usTmmbrMin,
        usTmmbrMax);
    return;
  }
  m_rtpReceiver.UpdateBandwidthManagement(
      uiBitrate, uiMaxBitrate, st.ucLossRate, st.ucAvgResidualPacketLoss, st.usMaxLossNum,
      st.usLostIn2Frames, st.usLostIn3Frames, st.ucAvgResidualFrameLoss, st.usRtt, usTmmbrMin,
      usTmmbrMax, iFinal);
}

int32_t ModuleRtpRtcpImpl::changeEncBitrateOnly(uint32_t uiBps) {
  if (uiBps == 0) return 0;
  UpdateBandwidthManagement(uiBps, 0, NetworkEstimate(), 0, 0, 0);
  FB_TRACE(kTraceInfo, "#RTP extention# changeEncBitrateOnly to %d",
           static_cast<int>(uiBps / 1000));
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetARSBitrateRange(uint32_t uiStartBps, uint32_t uiMaxBps,
                                              uint32_t uiMinBps) {
  m_uiArsMaxBps.store(uiMaxBps);
  m_uiArsMinBps.store(uiMinBps);
  (void)ForEachChild([&](ModuleRtpRtcpImpl &child) {
    (void)child.SetARSBitrateRange(uiStartBps, uiMaxBps, uiMinBps);
  });
  const auto ToKbit16 = [](uint32_t uiBps) {
    return static_cast<uint16_t>(std::min<uint32_t>(uiBps / 1000, 0xFFFF));
  };
  (void)m_bwe.SetSendBitrate(uiStartBps / 1000, ToKbit16(uiMinBps), ToKbit16(uiMaxBps));
  m_sendEstimator.SetSendBitrate(static_cast<int>(uiStartBps / 1000),
                                 static_cast<int>(uiMinBps / 1000),
                                 static_cast<int>(uiMaxBps / 1000));
  return 0;
}

int32_t ModuleRtpRtcpImpl::EnableARSCtrlBandWidth(int iEnable) {
  (void)ForEachChild(
      [iEnable](ModuleRtpRtcpImpl &child) { (void)child.EnableARSCtrlBandWidth(iEnable); });
  m_bwe.EnableBandWidth(iEnable);
  return 0;
}

void ModuleRtpRtcpImpl::CooperateAudioAndVideoBitrate(uint32_t, uint32_t &uiVideoBps) {
  FB_TRACE(kTraceInfo, "#Audio_callback# AudioCB is NULL!!input video kbps %u", uiVideoBps);
}

int32_t ModuleRtpRtcpImpl::triggerBandWidthEstimateByRTP(uint8_t ucLossRate, uint16_t usDelay,
                                                         uint16_t usAudioKbit,
                                                         uint16_t usVideoKbit) {
  const uint32_t uiNow = static_cast<uint32_t>(EngineNowMs());
  const uint32_t uiElapsed = uiNow - m_uiLastRtpTriggerMs.load();
  if (uiElapsed <= kRtpTriggerGapMs || ucLossRate == kLossUnknown || usDelay == kDelayUnknown) {
    FB_TRACE(kTraceInfo, "#RTP extention#! trigger failed!time internal %d lossrate %u delay %u",
             static_cast<int>(uiElapsed), ucLossRate, usDelay);
    return 0;
  }
  uint32_t uiBitrate = 0;
  (void)m_bwe.UpdateRTPExtendInfo(ucLossRate, usDelay, usAudioKbit, usVideoKbit, uiBitrate);
  ModuleRtpRtcpImpl *pParent = DefaultModule();
  if (uiBitrate != 0 && pParent != nullptr) (void)pParent->changeEncBitrateOnly(uiBitrate);
  m_uiLastRtpTriggerMs.store(uiNow);
  FB_TRACE(kTraceInfo,
           "#RTP extention#! trigger success!lossrate %d delay %d recvAudio %d recvVideo %d "
           "newbitrate %u",
           ucLossRate, usDelay, usAudioKbit, usVideoKbit, uiBitrate);
  return 0;
}

uint32_t ModuleRtpRtcpImpl::NetBandWidth() {
  if (SenderBitrateEstimator::isUsed()) {
    return static_cast<uint32_t>(std::max(m_sendEstimator.getCurBitrate(), 0)) * 1000u;
  }
  return m_bwe.AvailableBandwidth();
}

int32_t ModuleRtpRtcpImpl::SetSendBitrate(uint32_t uiStartBps, uint16_t usMinKbps,
                                          uint16_t usMaxKbps) {
  FB_TRACE(kTraceDebug, "SetSendBitrate start:%ubit/s min:%uKbit/s max:%uKbit/s", uiStartBps,
           usMinKbps, usMaxKbps);
  (void)ForEachChild([&](ModuleRtpRtcpImpl &child) {
    (void)child.SetSendBitrate(uiStartBps, usMinKbps, usMaxKbps);
  });
  m_rtpSender.SetTargetSendBitrate(uiStartBps);
  m_sendEstimator.SetSendBitrate(static_cast<int>(uiStartBps / 1000));
  return m_bwe.SetStartBitrate(uiStartBps / 1000);
}

int32_t ModuleRtpRtcpImpl::SetNetworkTypeLocal(uint32_t uiType) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "set net type to %u", uiType);
  m_bwe.SetNetworkType(uiType);
  return 0;
}

// ---- Session figures ------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::GetSenderSessionInfo(uint32_t uiIntervalMs,
                                                STRU_SESSION_SEND_INFO &stInfo) {
  uint16_t usArq = 0;
  (void)m_rtcpSender.GetTxArqCnt(usArq);
  FB_TRACE(kTraceDebug, "_usTxArqCnt: %d", usArq);
  uint16_t usTotal = 0, usAcks = 0;
  uint8_t ucFecRate = 0, ucFecNum = 0;
  // An interval of 0 is refused by the sender, which then leaves its figures out.
  const int32_t iResult =
      m_rtpSender.GetSenderSessionInfo(uiIntervalMs, usTotal, ucFecRate, ucFecNum, usAcks);
  stInfo.usTxArqCnt = usArq;
  if (iResult == 0) {
    stInfo.usTxBrTotal = usTotal;
    stInfo.ucTxMaxFecRate = ucFecRate;
    stInfo.ucTxMaxFecNum = ucFecNum;
    stInfo.usAckARQCnt = usAcks;
  }
  FB_TRACE(kTraceInfo,
           "usTxBrTotal:%d,ucTxMaxFecRate:%d,ucTxMaxFecNum:%d,usTxArqCnt:%d,usAckARQCnt:%d,"
           "usTxTimeInterval:%d",
           stInfo.usTxBrTotal, stInfo.ucTxMaxFecRate, stInfo.ucTxMaxFecNum, stInfo.usTxArqCnt,
           stInfo.usAckARQCnt, stInfo.usTxTimeInterval);
  return 0;
}

int32_t ModuleRtpRtcpImpl::GetRecvSessionInfo(uint32_t uiIntervalMs,
                                              STRU_SESSION_RECV_INFO &stInfo) {
  if (uiIntervalMs == 0) {
    FB_TRACE(kTraceError, "recvTimeInterval == 0, could not get recv session info.");
    return -1;
  }
  // Whole frames a second, held at the 8-bit figure's top: a short interval over a long session
  // must not wrap.
  const uint64_t ullFrames = SessionFrameCount();
  const uint64_t ullFps = ullFrames * 1000u / uiIntervalMs;
  stInfo.ucRxFps = ullFps >= 255u ? uint8_t{255} : static_cast<uint8_t>(ullFps);
  (void)m_rtpReceiver.GetRecvSessionInfo(uiIntervalMs, stInfo);
  (void)m_bwe.GetLossAndRtt(stInfo.usTxMaxRTT, stInfo.ucTxLostRateByRtcp);
  uint32_t uiRxIntervalMs = 0;
  int64_t llStartMs = 0;
  {
    CriticalSectionScoped lock(&m_lockSession);
    uiRxIntervalMs = m_uiRxTimeIntervalMs;
    llStartMs = m_llRecvSessionStartMs;
  }
  FB_TRACE(kTraceInfo,
           "recvTimeInterval:%u _ucRxFps:%f, usRxTimeInterval:%d,_usRxTimeInterval:%d, "
           "_recvSessionStartTime:%lld, NowTime:%lld",
           uiIntervalMs, static_cast<double>(ullFrames) * 1000.0 / uiIntervalMs,
           stInfo.usRxTimeInterval, static_cast<int>(uiRxIntervalMs),
           static_cast<long long>(llStartMs), static_cast<long long>(WallClockMs() / 1000));
  return 0;
}

int32_t ModuleRtpRtcpImpl::GetChrSndRTPRTCPStatistics(VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats) {
  if (pStats == nullptr) {
    FB_TRACE(kTraceError, "pstChrStatistics == NULL");
    return -1;
  }
  (void)m_rtpSender.GetChrSndRTPRTCPStatistics(*pStats);
  pStats->uiSendFirRequestCount = static_cast<uint32_t>(m_rtcpSender.GetSndFirRequestCount());
  pStats->uiEstimateBitrate = NetBandWidth() / 1000;  // bit/s to the record's kbit/s
  return 0;
}

int32_t ModuleRtpRtcpImpl::GetChrRcvRtpRtcpSpecialStatistics(
    VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS *pStats) {
  if (pStats == nullptr) {
    FB_TRACE(kTraceError, "pstChrStatistics == NULL");
    return -1;
  }
  pStats->uiRcvFirRequestCount = m_rtcpReceiver.GetRcvFirRequestCount();
  return m_rtpReceiver.GetChrRcvRtpRtcpSpecialStatistics(*pStats);
}

int32_t ModuleRtpRtcpImpl::SetLocalSSRC(uint32_t uiSsrc) {
  FB_TRACE(kTraceDebug, "SetLocalSSRC(%d)", static_cast<int>(uiSsrc));
  m_rtcpSender.SetLocalSSRC(uiSsrc);
  return 0;
}

// ---- What the receive side asks of the RTCP receiver ----------------------------------------

int32_t ModuleRtpRtcpImpl::RtcpSideRemoteCNAME(uint32_t uiSsrc, char *pszOut) {
  return m_rtcpReceiver.CNAME(uiSsrc, pszOut) == 0 && pszOut[0] != '\0' ? 0 : -1;
}

int32_t ModuleRtpRtcpImpl::RtcpSideMinRtt(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt) {
  return m_rtcpReceiver.RTT(uiRemoteSsrc, nullptr, nullptr, pusMinRtt, nullptr);
}

int32_t ModuleRtpRtcpImpl::RtcpSideSetPacketTimeout(uint32_t uiTimeoutMs) {
  return m_rtcpReceiver.SetPacketTimeout(uiTimeoutMs);
}

int32_t ModuleRtpRtcpImpl::RtcpSideRegisterVideoCallback(RtpVideoFeedback *pCallback) {
  return m_rtcpReceiver.RegisterIncomingVideoCallback(pCallback);
}

uint32_t ModuleRtpRtcpImpl::RtcpSideLastReceived() {
  return m_rtcpReceiver.LastReceived();
}

// ---- The hooks ------------------------------------------------------------------------------

uint32_t ModuleRtpRtcpImpl::FeedbackHooks::SendTimeOfSendReport(uint32_t uiLastSr) {
  return m_module.SendTimeOfSendReport(uiLastSr);
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnPacketLossStatisticsUpdate(
    uint8_t ucFractionLost, int32_t iExtended, uint8_t ucResidualLoss, uint16_t usMaxContinuousLoss,
    uint16_t usReceiveBitrate, uint8_t ucResidualFrameLoss, uint16_t usRtt, uint16_t usAvgRtt,
    uint16_t usDelayVariation, uint16_t usExtendedMax, uint32_t uiCumulativeLost, uint32_t uiJitter,
    int32_t iSsrcChanged) {
  m_module.OnPacketLossStatisticsUpdate(ucFractionLost, iExtended, ucResidualLoss,
                                        usMaxContinuousLoss, usReceiveBitrate, ucResidualFrameLoss,
                                        usRtt, usAvgRtt, usDelayVariation, usExtendedMax,
                                        uiCumulativeLost, uiJitter, iSsrcChanged);
}

void ModuleRtpRtcpImpl::FeedbackHooks::EnableFeedbackReceivedBitrateBYAPP(int iEnable) {
  m_module.EnableFeedbackReceivedBitrateBYAPP(iEnable);
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedNTP() {
  m_module.OnReceivedNTP();
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnRequestSendReport() {
  m_module.OnRequestSendReport();
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedNACK(uint16_t usCount, const uint16_t *pusSeqs) {
  (void)m_module.OnReceivedNACK(usCount, pusSeqs);
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedTMMBR() {
  m_module.OnReceivedTMMBR();
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedIntraFrameRequest(uint8_t ucValue) {
  m_module.OnReceivedIntraFrameRequest(ucValue);
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedSliceLossIndication(uint8_t ucPictureId) {
  m_module.OnReceivedSliceLossIndication(ucPictureId);
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedReferencePictureSelectionIndication(
    uint64_t ullPictureId) {
  m_module.OnReceivedReferencePictureSelectionIndication(ullPictureId);
}

void ModuleRtpRtcpImpl::FeedbackHooks::OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName,
                                                           uint16_t usLength,
                                                           const uint8_t *pData) {
  m_module.OnReceivedAPPReport(ucSubType, uiName, usLength, pData);
}

uint32_t ModuleRtpRtcpImpl::FeedbackHooks::BitrateSent() {
  return m_module.BitrateSent();
}

bool ModuleRtpRtcpImpl::FeedbackHooks::HasChildren() {
  return m_module.HasChildrenNow();
}

void ModuleRtpRtcpImpl::FeedbackHooks::TriggerBandWidthEstimateByRTP(uint8_t ucLossRate,
                                                                     uint16_t usJitter,
                                                                     uint16_t usAudioBandwidth,
                                                                     uint16_t usVideoBandwidth) {
  (void)m_module.triggerBandWidthEstimateByRTP(ucLossRate, usJitter, usAudioBandwidth,
                                               usVideoBandwidth);
}

void ModuleRtpRtcpImpl::FeedbackHooks::ChangeNetParametesByNewEstimatedBW(
    const NetworkEstimate &stEstimate) {
  (void)m_module.ChangeNetParametesByNewEstimatedBW(stEstimate);
}

void ModuleRtpRtcpImpl::FeedbackHooks::ChangeNetParametesByNewEstimatedBW2(
    const NetworkEstimate &stEstimate) {
  (void)m_module.ChangeNetParametesByNewEstimatedBW2(stEstimate);
}

int ModuleRtpRtcpImpl::FeedbackHooks::SendRtcpKeyFrameRequest(uint32_t uiFlags, uint16_t usRtt) {
  CriticalSectionScoped lock(&m_module.m_lockRtcp);
  return m_module.SendRtcpInUseLocked(uiFlags, 0, nullptr, usRtt, 0);
}

int ModuleRtpRtcpImpl::FeedbackHooks::SendRTPIntraRequest() {
  RTPSender *pSender = nullptr;
  {
    CriticalSectionScoped lock(&m_module.m_lockRtcp);
    pSender = m_module.m_pBorrowedRtpSender != nullptr ? m_module.m_pBorrowedRtpSender
                                                       : &m_module.m_rtpSender;
  }
  return pSender->SendRTPIntraRequest();
}

uint16_t ModuleRtpRtcpImpl::FeedbackHooks::RttToRemote() {
  uint16_t usRtt = 0;
  RTCPReceiver &receiver = m_module.m_rtcpReceiver;
  if (receiver.RTT(m_module.m_rtpReceiver.SSRC(), &usRtt, nullptr, nullptr, nullptr) != 0) return 0;
  return usRtt;
}

int ModuleRtpRtcpImpl::FeedbackHooks::GetIsReceivePLI() {
  return m_module.m_rtcpReceiver.GetIsReceivePLI();
}

int ModuleRtpRtcpImpl::FeedbackHooks::GetIsReceiveFIR() {
  return m_module.m_rtcpReceiver.GetIsReceiveFIR();
}

int ModuleRtpRtcpImpl::FeedbackHooks::GetIsReceiveFIRH261() {
  return m_module.m_rtcpReceiver.GetIsReceiveFIRH261();
}

void ModuleRtpRtcpImpl::FeedbackHooks::SetIsIDRComedFlag(int iValue) {
  m_module.SetIsIDRComedFlag(iValue);
}

int ModuleRtpRtcpImpl::FeedbackHooks::GetIsIDRCome() {
  return m_module.GetIsIDRCome();
}

}  // namespace vxe_engine
