#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <sys/time.h>

#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int32_t kProcessIntervalMs = 10;
constexpr uint16_t kMaxMtu = 2000;
constexpr uint16_t kDefaultMaxDataPayload = 1952;
constexpr uint32_t kStatisticsPrintMs = 1001;
constexpr uint32_t kJitterReportGapMs = 200;
constexpr uint32_t kRtcpByeFlag = 0x8;  // the RTCP sender's BYE flag

#define MOD_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), m_iId, __VA_ARGS__)

}  // namespace

std::atomic<uint32_t> g_bEnableZudORU{0};

void SetEngineZudORUMode(uint32_t uiMode) {
  g_bEnableZudORU.store(uiMode);
}

// ---- QVGG application data -------------------------------------------------------------------

void EncodeExtendRRApp(const ExtendRRReport &stReport, uint8_t aucOut[kQvggDataBytes]) {
  aucOut[0] = 0;
  aucOut[1] = stReport.ucResidualLoss;
  aucOut[2] = stReport.ucResidualFrameLoss;
  aucOut[3] = static_cast<uint8_t>(stReport.usMaxContinuousLoss);
  aucOut[4] = static_cast<uint8_t>(stReport.usLostInTwoFrames);
  aucOut[5] = static_cast<uint8_t>(stReport.usLostInThreeFrames);
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 6, stReport.usReceiveKbit);
}

void EncodeJitterApp(uint8_t ucLossRate, uint16_t usJitter, uint16_t usAudioBw, uint16_t usVideoBw,
                     uint8_t aucOut[kQvggDataBytes]) {
  aucOut[0] = 0;
  aucOut[1] = ucLossRate;
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 2, usJitter);
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 4, usAudioBw);
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 6, usVideoBw);
}

// Four 16-bit values in network byte order (the low 16 bits of each).
void EncodeNetStateApp(int iState, int iLost, int iReceiveRate, int iMaxReceiveRate,
                       uint8_t aucOut[kQvggDataBytes]) {
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 0, static_cast<uint16_t>(iState));
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 2, static_cast<uint16_t>(iLost));
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 4, static_cast<uint16_t>(iReceiveRate));
  ModuleRTPUtility::AssignUWord16ToBuffer(aucOut + 6, static_cast<uint16_t>(iMaxReceiveRate));
}

// ---- Creation -------------------------------------------------------------------------------

ModuleRtpRtcpImpl *RtpRtcp::CreateRtpRtcp(int32_t iId, int iAudio, int32_t iChannelType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "CreateRtpRtcp(video)");
  return new (std::nothrow) ModuleRtpRtcpImpl(iId, iAudio, iChannelType);
}

void RtpRtcp::DestroyRtpRtcp(RtpRtcp *pModule) {
  if (pModule == nullptr) return;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "DestroyRtpRtcp()");
  delete pModule;
}

ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(int32_t iId, int iAudio, int32_t iChannelType)
    : TMMBRHelp(iAudio),
      m_iId(iId),
      m_iChannelType(iChannelType),
      m_rtpSender(iId, iAudio, iChannelType),
      m_rtcpSender(iId),
      m_uiLastProcessMs(ModuleRTPUtility::GetTimeInMS()) {
  m_rtcpSender.SetSSRC(m_rtpSender.SSRC());
  MOD_TRACE(kTraceDebug, "created, SSRC:0x%x", m_rtpSender.SSRC());
}

ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl() {
  MOD_TRACE(kTraceDebug, "deleted");
  (void)DeRegisterDefaultModule();
  // Every child loses its parent; each is taken off the list before it is told.
  for (int iGuard = 0; iGuard < 1 << 16; ++iGuard) {
    ModuleRtpRtcpImpl *pChild = nullptr;
    {
      CriticalSectionScoped lockA(&m_lockTree);
      CriticalSectionScoped lockB(&m_lockChildren);
      ListItem *pItem = m_children.First();
      if (pItem == nullptr) break;
      pChild = static_cast<ModuleRtpRtcpImpl *>(pItem->GetItem());
      (void)m_children.Erase(pItem);
    }
    if (pChild != nullptr) (void)pChild->DeRegisterDefaultModuleOnlyIf(this);
  }
}

// ---- The tree ---------------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::RegisterDefaultModule(ModuleRtpRtcpImpl *pModule) {
  MOD_TRACE(kTraceDebug, "RegisterDefaultModule(module:0x%p)", static_cast<void *>(pModule));
  if (pModule == nullptr) {
    MOD_TRACE(kTraceError, "module == NULL");
    return -1;
  }
  if (pModule == this) return -1;  // a module cannot be its own parent
  ModuleRtpRtcpImpl *pOld = nullptr;
  {
    CriticalSectionScoped lock(&m_lockTree);
    pOld = m_pDefaultModule;
    m_pDefaultModule = pModule;
  }
  // The parents are called without this module's lock held.
  if (pOld != nullptr && pOld != pModule) (void)pOld->DeRegisterChildModule(this);
  if (pOld != pModule) (void)pModule->RegisterChildModule(this);
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeRegisterDefaultModule() {
  ModuleRtpRtcpImpl *pOld = nullptr;
  {
    CriticalSectionScoped lock(&m_lockTree);
    pOld = m_pDefaultModule;
    m_pDefaultModule = nullptr;
  }
  if (pOld != nullptr) (void)pOld->DeRegisterChildModule(this);
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeRegisterDefaultModuleOnlyIf(ModuleRtpRtcpImpl *pParent) {
  CriticalSectionScoped lock(&m_lockTree);
  if (m_pDefaultModule == pParent) m_pDefaultModule = nullptr;
  return 0;
}

int32_t ModuleRtpRtcpImpl::RegisterDefaultModuleOnly(ModuleRtpRtcpImpl *pModule) {
  CriticalSectionScoped lock(&m_lockTree);
  m_pDefaultModule = pModule;
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeRegisterDefaultModuleOnly() {
  CriticalSectionScoped lock(&m_lockTree);
  m_pDefaultModule = nullptr;
  return 0;
}

int ModuleRtpRtcpImpl::DefaultModuleRegistered() {
  CriticalSectionScoped lock(&m_lockTree);
  if (m_pDefaultModule == nullptr) {
    MOD_TRACE(kTraceWarning, "defaultModule is null");
    return 0;
  }
  return 1;
}

uint32_t ModuleRtpRtcpImpl::NumberChildModules() {
  CriticalSectionScoped lockA(&m_lockTree);
  CriticalSectionScoped lockB(&m_lockChildren);
  return m_children.GetSize();
}

int32_t ModuleRtpRtcpImpl::RegisterChildModule(ModuleRtpRtcpImpl *pModule) {
  if (pModule == nullptr) return -1;
  CriticalSectionScoped lockA(&m_lockTree);
  CriticalSectionScoped lockB(&m_lockChildren);
  for (ListItem *p = m_children.First(); p != nullptr; p = m_children.Next(p)) {
    if (p->GetItem() == pModule) return 0;  // already a child
  }
  return m_children.PushFront(pModule);
}

int32_t ModuleRtpRtcpImpl::DeRegisterChildModule(ModuleRtpRtcpImpl *pModule) {
  int32_t iResult = 0;
  {
    CriticalSectionScoped lockA(&m_lockTree);
    CriticalSectionScoped lockB(&m_lockChildren);
    for (ListItem *p = m_children.First(); p != nullptr; p = m_children.Next(p)) {
      if (p->GetItem() == pModule) {
        iResult = m_children.Erase(p);
        break;
      }
    }
  }
  // The child may be freed once this returns: calls into it on other threads end first.
  if (pModule != nullptr && !m_childCalls.WaitIdle(pModule)) return -1;
  return iResult;
}

bool ModuleRtpRtcpImpl::BeginChildCall(ModuleRtpRtcpImpl *pChild) {
  CriticalSectionScoped lockB(&m_lockChildren);
  for (ListItem *p = m_children.First(); p != nullptr; p = m_children.Next(p)) {
    if (p->GetItem() == pChild) {
      m_childCalls.Begin(pChild);
      return true;
    }
  }
  return false;
}

// ---- Periodic work ----------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::TimeUntilNextProcess() {
  return TimeUntilNextProcessAt(ModuleRTPUtility::GetTimeInMS());
}

int32_t ModuleRtpRtcpImpl::TimeUntilNextProcessAt(uint32_t uiNowMs) const {
  return static_cast<int32_t>(m_uiLastProcessMs + kProcessIntervalMs - uiNowMs);
}

int32_t ModuleRtpRtcpImpl::Process() {
  return ProcessAt(ModuleRTPUtility::GetTimeInMS());
}

int32_t ModuleRtpRtcpImpl::ProcessAt(uint32_t uiNowMs) {
  m_uiLastProcessMs = uiNowMs;
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    RTPSender *pSender = m_pBorrowedRtpSender != nullptr ? m_pBorrowedRtpSender : &m_rtpSender;
    (void)pSender->ProcessPackets();
  }
  m_rtpSender.ProcessBitrate();
  ProcessFeedbackAt(uiNowMs);  // RTCP time-outs, the net-status estimate, stale remote state
  ProcessReceiveSide(uiNowMs);
  if (uiNowMs - m_uiLastStatisticsPrintMs >= kStatisticsPrintMs) {
    m_uiLastStatisticsPrintMs = uiNowMs;
    if (m_iChannelType == 0) {
      uint8_t ucLoss = 0, ucConti = 0;
      (void)m_rtpSender.GetFECChoiceCause(ucLoss, ucConti);
      uint8_t ucKeyRate = 0, ucDeltaRate = 0, ucNrdRate = 0;
      (void)m_rtpSender.GetFECCodeRate(kVieStatusCurrent, ucKeyRate, ucDeltaRate, ucNrdRate);
      MOD_TRACE(kTraceInfo,
                "Enc_Status:SendBytes:%d SendPackets=%d SendBitrate=%d KeyFrameFecRate=%d "
                "NonKeyFrameFecRate=%d FilterLoss=%d ContiLoss=%d",
                static_cast<int>(m_rtpSender.Bytes()),
                static_cast<int>(m_rtpSender.Packets(kVieStatusCurrent)),
                static_cast<int>(m_rtpSender.BitrateLast(kVieStatusCurrent) / 1000), ucKeyRate,
                ucDeltaRate, ucLoss, ucConti);
    }
  }
  // Lock C is held only for the decisions and the sends: the statistics below take lock D, which
  // the receiver registrations hold while they read the RTCP method (under C).
  bool bSendReport = false;
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    // The periodic report goes only through a lent RTCP sender whose RTCP is on.
    bSendReport =
        DecoderGetRTCPStatus() != 0 && m_pBorrowedRtcpSender->TimeToSendRTCPReportAt(uiNowMs) != 0;
  }
  // ZudORU on: no report, no jitter or net-state APP report and no loss-rate check.
  if (g_bEnableZudORU.load() == 1) return 0;
  if (bSendReport) {
    const uint16_t usRtt = m_hooks.RttToRemote();
    {
      CriticalSectionScoped lock(&m_lockRtcp);
      if (m_pBorrowedRtcpSender != nullptr) {
        (void)m_pBorrowedRtcpSender->SendRTCP(kRtcpReport, m_iId, usRtt);
      } else {
        (void)m_rtcpSender.SendRTCP(kRtcpReport, 0, usRtt);
      }
    }
    if (m_iExtendedRRApp.load() != 0) {
      RTCPExtendedReportBlock block = {};
      if (ExtendRtcpReportBlockStatistics(&block, m_iId & 0xFFFF) == 0) {
        const ExtendRRReport stReport = {block.residualPacketLoss,   block.residualFrameLoss,
                                         block.maxLostInOneFrame,    block.maxLostInTwoFrames,
                                         block.maxLostInThreeFrames, block.receiveBitrateKbps};
        MOD_TRACE(kTraceInfo,
                  "#RTP extention# send RTCP APP_extendRR!!resiLoss %u resiFrameLoss %u         "
                  "MaxContiloss %u RecvBitrate %u lostPktIn2Frm %d lostPktIn3Frm %d",
                  stReport.ucResidualLoss, stReport.ucResidualFrameLoss,
                  stReport.usMaxContinuousLoss, stReport.usReceiveKbit, stReport.usLostInTwoFrames,
                  stReport.usLostInThreeFrames);
        (void)SendExtendRRAPPReport(stReport);
      }
    } else {
      MOD_TRACE(kTraceInfo, "#RTP extention# remote version is old,extend RTCP RR block!");
    }
  }
  bool bJitterReport = false;
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    bJitterReport =
        m_iJitterReportPending != 0 && CanSendImmediateRTCPRR(uiNowMs) && m_iTsMode.load() != 0;
  }
  if (bJitterReport) {
    uint8_t ucLoss = 0;
    uint16_t usJitter = 0, usAudio = 0, usVideo = 0;
    (void)GetRTPExtendHeader(ucLoss, usJitter, usAudio, usVideo);
    (void)SendJitterAPPReport(ucLoss, usJitter, usAudio, usVideo);
  }
  ProcessReceiveReports(uiNowMs);
  return 0;
}

// ---- Sending ------------------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::InitSender() {
  MOD_TRACE(kTraceInfo, "InitSender()");
  m_iCollision.store(0);
  (void)m_rtpSender.Init(m_rtpReceiver.SSRC());  // the sender avoids the remote's SSRC
  const int32_t iResult = m_rtcpSender.Init();
  m_rtcpReceiver.SetSSRC(m_rtpSender.SSRC());
  m_rtcpSender.SetSSRC(m_rtpSender.SSRC());
  m_rtcpSender.SetSSRCRtx(m_rtpSender.SSRCRtx());
  return iResult;
}

int32_t ModuleRtpRtcpImpl::RegisterSendTransport(Transport *pTransport) {
  return m_rtpSender.RegisterSendTransport(pTransport);
}

int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const char *pszName, int8_t cPayloadType,
                                               uint32_t uiFrequency, uint8_t ucChannels,
                                               uint32_t uiRate) {
  return m_rtpSender.RegisterPayload(pszName, cPayloadType, uiFrequency, ucChannels, uiRate);
}

int32_t ModuleRtpRtcpImpl::DeRegisterSendPayload(int8_t cPayloadType) {
  MOD_TRACE(kTraceInfo, "DeRegisterSendPayload(%d)", cPayloadType);
  return m_rtpSender.DeRegisterSendPayload(cPayloadType);
}

int32_t ModuleRtpRtcpImpl::SetSendingStatus(int iSending) {
  if (iSending != 0) MOD_TRACE(kTraceInfo, "SetSendingStatus(sending)");
  if (m_rtcpSender.Sending() == iSending) return 0;
  const int32_t iResult = m_rtcpSender.SetSendingStatus(iSending);
  m_iCollision.store(0);
  (void)m_rtpSender.SetSendingStatus(iSending);
  m_rtcpSender.SetSSRC(m_rtpSender.SSRC());
  GiveRtcpReceiversSSRC(m_rtpSender.SSRC());
  return iResult;
}

int ModuleRtpRtcpImpl::Sending() const {
  return m_rtcpSender.Sending();
}

int32_t ModuleRtpRtcpImpl::SetSendingMediaStatus(int iSending) {
  return m_rtpSender.SetSendingMediaStatus(iSending);
}

int ModuleRtpRtcpImpl::SendingMedia() {
  int iFirst = -1;
  const bool bChildren = ForEachChild([&iFirst](ModuleRtpRtcpImpl &child) {
    if (iFirst < 0) iFirst = child.m_rtpSender.SendingMedia() != 0 ? 1 : 0;
  });
  return bChildren ? iFirst : m_rtpSender.SendingMedia();
}

// With children the frame goes through every child's own sender, newest child first.
int32_t ModuleRtpRtcpImpl::SendOutgoingData(FrameType eFrameType, int8_t cPayloadType,
                                            uint32_t uiTimeStamp, const uint8_t *pData,
                                            uint32_t uiSize, uint32_t uiPacketSizeMode,
                                            uint16_t usRotation, uint8_t ucCamera, uint8_t ucFlip) {
  int32_t iResult = -1;
  const bool bChildren = ForEachChild([&](ModuleRtpRtcpImpl &child) {
    iResult =
        child.m_rtpSender.SendOutgoingData(eFrameType, cPayloadType, uiTimeStamp, pData, uiSize,
                                           uiPacketSizeMode, usRotation, ucCamera, ucFlip);
  });
  if (bChildren) return iResult;
  return m_rtpSender.SendOutgoingData(eFrameType, cPayloadType, uiTimeStamp, pData, uiSize,
                                      uiPacketSizeMode, usRotation, ucCamera, ucFlip);
}

int32_t ModuleRtpRtcpImpl::SetMaxTransferUnit(uint16_t usMtu) {
  MOD_TRACE(kTraceInfo, "SetMaxTransferUnit(%u)", usMtu);
  if (usMtu > kMaxMtu) {
    MOD_TRACE(kTraceWarning, "Invalid in argument to SetMaxTransferUnit(%u)", usMtu);
    return -1;
  }
  uint16_t usOverhead = 0;
  {
    CriticalSectionScoped lock(&m_lockTree);
    usOverhead = m_usPacketOverhead;
  }
  if (usMtu <= usOverhead) return -1;  // no room for any payload
  return m_rtpSender.SetMaxPayloadLength(static_cast<uint16_t>(usMtu - usOverhead), usOverhead);
}

int32_t ModuleRtpRtcpImpl::SetTransportOverhead(int bTcp, int bIpv6,
                                                uint8_t ucAuthenticationOverhead) {
  MOD_TRACE(kTraceInfo, "SetTransportOverhead(TCP:%d, IPV6:%d authenticationOverhead:%u)", bTcp,
            bIpv6, ucAuthenticationOverhead);
  const uint16_t usNew = static_cast<uint16_t>((bIpv6 != 0 ? 40 : 20) + (bTcp != 0 ? 20 : 8) +
                                               ucAuthenticationOverhead);
  uint16_t usOld = 0;
  {
    CriticalSectionScoped lock(&m_lockTree);
    usOld = m_usPacketOverhead;
    if (usNew == usOld) return 0;
  }
  // The packet size on the wire stays: the payload limit moves by the change in overhead.
  const int iPayload = m_rtpSender.MaxPayloadLength() + usOld - usNew;
  if (iPayload <= 0 || iPayload > 0xFFFF) return -1;
  const int32_t iResult = m_rtpSender.SetMaxPayloadLength(static_cast<uint16_t>(iPayload), usNew);
  if (iResult == 0) {
    CriticalSectionScoped lock(&m_lockTree);
    m_usPacketOverhead = usNew;
  }
  return iResult;
}

uint16_t ModuleRtpRtcpImpl::MaxPayloadLength() const {
  return m_rtpSender.MaxPayloadLength();
}

uint16_t ModuleRtpRtcpImpl::MaxDataPayloadLength() {
  uint16_t usMin = kDefaultMaxDataPayload;
  (void)ForEachChild([&usMin](ModuleRtpRtcpImpl &child) {
    const uint16_t usChild = child.MaxDataPayloadLength();
    if (usChild < usMin) usMin = usChild;
  });
  const uint16_t usOwn = m_rtpSender.MaxDataPayloadLength();
  if (usOwn < usMin) usMin = usOwn;
  MOD_TRACE(kTraceDebug, "DataPayloadLength %d", usMin);
  return usMin;
}

int32_t ModuleRtpRtcpImpl::EnableCVO(int iEnable, uint8_t ucId) {
  int32_t iResult = -1;
  const bool bChildren = ForEachChild(
      [&](ModuleRtpRtcpImpl &child) { iResult = child.m_rtpSender.EnableCVO(iEnable, ucId); });
  return bChildren ? iResult : m_rtpSender.EnableCVO(iEnable, ucId);
}

void ModuleRtpRtcpImpl::GiveRtcpReceiversSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lockReceivers);
  if (m_rtcpReceivers.empty()) {
    m_rtcpReceiver.SetSSRC(uiSsrc);
    return;
  }
  for (auto &entry : m_rtcpReceivers)
    entry.second->SetSSRC(uiSsrc);
}

uint32_t ModuleRtpRtcpImpl::SSRC() const {
  return m_rtpSender.SSRC();
}

int32_t ModuleRtpRtcpImpl::SetSSRC(uint32_t uiSsrc) {
  if (m_rtpSender.SetSSRC(uiSsrc) != 0) return -1;
  GiveRtcpReceiversSSRC(uiSsrc);
  m_rtcpSender.SetSSRC(uiSsrc);
  return 0;
}

#define VXE_FAN_OUT(call)                                                    \
  do {                                                                       \
    if (ForEachChild([&](ModuleRtpRtcpImpl &child) { (void)child.call; })) { \
      return 0;                                                              \
    }                                                                        \
    return m_rtpSender.call;                                                 \
  } while (0)

int32_t ModuleRtpRtcpImpl::SetH264PacketizationMode(H264Packetization eMode) {
  VXE_FAN_OUT(SetH264PacketizationMode(eMode));
}

int32_t ModuleRtpRtcpImpl::SetH264SendModeNALU_PPS_SPS(int iValue) {
  VXE_FAN_OUT(SetH264SendModeNALU_PPS_SPS(iValue));
}

int32_t ModuleRtpRtcpImpl::SetTargetMediaNum(uint8_t ucNormal, uint8_t ucNrd, uint8_t ucKey) {
  VXE_FAN_OUT(SetTargetMediaNum(ucNormal, ucNrd, ucKey));
}

int32_t ModuleRtpRtcpImpl::SetTargetMultiFrameNum(uint8_t ucNum) {
  VXE_FAN_OUT(SetTargetMultiFrameNum(ucNum));
}

int32_t ModuleRtpRtcpImpl::SetTargetMtu(uint16_t usMtu) {
  VXE_FAN_OUT(SetTargetMtu(usMtu));
}

int32_t ModuleRtpRtcpImpl::SetFECChoiceCause(uint16_t usLoss, uint8_t ucContiNum) {
  VXE_FAN_OUT(SetFECChoiceCause(usLoss, ucContiNum));
}

int32_t ModuleRtpRtcpImpl::SetFECCodeRate(uint8_t ucKeyRate, uint8_t ucDeltaRate,
                                          uint8_t ucNrdRate) {
  MOD_TRACE(kTraceInfo, "SetFECCodeRate(%u, %u, %u)", ucKeyRate, ucDeltaRate, ucNrdRate);
  VXE_FAN_OUT(SetFECCodeRate(ucKeyRate, ucDeltaRate, ucNrdRate));
}

#undef VXE_FAN_OUT

// ---- Protection and retransmission ------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::RegisterSendTransportRtx(Transport *pTransport) {
  MOD_TRACE(kTraceInfo, "RegisterSendTransport(0x%p)", static_cast<void *>(pTransport));
  return m_rtpSender.RegisterSendTransportRtx(pTransport);
}

int32_t ModuleRtpRtcpImpl::SetStorePacketsStatus(int iEnable, uint16_t usNumberToStore) {
  if (iEnable != 0)
    MOD_TRACE(kTraceInfo, "SetStorePacketsStatus(enable, numberToStore:%d)", usNumberToStore);
  else
    MOD_TRACE(kTraceInfo, "SetStorePacketsStatus(disable)");
  return m_rtpSender.SetStorePacketsStatus(iEnable, usNumberToStore);
}

int32_t ModuleRtpRtcpImpl::SetGenericFECStatus(int iEnable, uint8_t ucRedPayloadType,
                                               uint8_t ucFecPayloadType) {
  if (iEnable != 0)
    MOD_TRACE(kTraceInfo, "SetGenericFECStatus(enable, %u)", ucRedPayloadType);
  else
    MOD_TRACE(kTraceInfo, "SetGenericFECStatus(disable)");
  return m_rtpSender.SetGenericFECStatus(iEnable, ucRedPayloadType, ucFecPayloadType);
}

int32_t ModuleRtpRtcpImpl::SetGenericSECStatus(int iEnable, uint32_t uiMethod,
                                               uint32_t uiMultiFrame) {
  if (iEnable != 0)
    MOD_TRACE(kTraceInfo, "SetGenericFECStatus(enable, fecMethod %d, enableMultilFrame %d )",
              static_cast<int>(uiMethod), static_cast<int>(uiMultiFrame));
  else
    MOD_TRACE(kTraceInfo, "SetGenericFECStatus(disable)");
  return m_rtpSender.SetGenericSECStatus(iEnable, uiMethod, uiMultiFrame);
}

int32_t ModuleRtpRtcpImpl::ChangeSECFactor(int iFactor) {
  return m_rtpSender.ChangeSECFactor(iFactor);
}

int32_t ModuleRtpRtcpImpl::SetArqMaxStorePktTime(uint16_t usMs) {
  MOD_TRACE(kTraceInfo, "arqMaxStorePktTime %d", usMs);
  return m_rtpSender.SetArqMaxStorePktTime(static_cast<int16_t>(usMs));
}

int32_t ModuleRtpRtcpImpl::SetRtxPayLoadTpye(int8_t cPayloadType) {
  m_sRtxPayloadType.store(cPayloadType);
  return m_rtpSender.SetRtxPayLoadTpye(cPayloadType);
}

int32_t ModuleRtpRtcpImpl::SetRtxMode(ReTransMissionMode eMode, int iIsSender) {
  MOD_TRACE(kTraceError, "ww _id:%d, _channelType:%d, _rtxMode:%d, isSender:%d ", m_iId,
            m_iChannelType, static_cast<int>(eMode), iIsSender);
  m_eRtxMode.store(eMode);
  if (iIsSender == 0) return 0;  // the receive side keeps its own mode
  return m_rtpSender.SetRtxMode(eMode);
}

// With children: a child with protection on makes the answer "on"; the figures are the own
// sender's.
int32_t ModuleRtpRtcpImpl::GenericFECStatus(int &iEnable, uint8_t &ucRedPayloadType,
                                            uint8_t &ucFecPayloadType) {
  MOD_TRACE(kTraceInfo, "GenericFECStatus()");
  bool bChildOn = false;
  (void)ForEachChild([&bChildOn](ModuleRtpRtcpImpl &child) {
    if (bChildOn) return;
    int iOn = 0;
    uint8_t ucRed = 0, ucFec = 0;
    if (child.GenericFECStatus(iOn, ucRed, ucFec) == 0 && iOn != 0) bChildOn = true;
  });
  const int32_t iResult = m_rtpSender.GenericFECStatus(iEnable, ucRedPayloadType, ucFecPayloadType);
  if (bChildOn) iEnable = 1;
  return iResult;
}

int32_t ModuleRtpRtcpImpl::GenericSECStatus(int &iEnable, uint32_t &uiMethod,
                                            uint32_t &uiMultiFrame) {
  MOD_TRACE(kTraceInfo, "GenericSECStatus()");
  bool bChildOn = false;
  (void)ForEachChild([&bChildOn](ModuleRtpRtcpImpl &child) {
    if (bChildOn) return;
    int iOn = 0;
    uint32_t uiM = 0, uiF = 0;
    if (child.GenericSECStatus(iOn, uiM, uiF) == 0 && iOn != 0) bChildOn = true;
  });
  const int32_t iResult = m_rtpSender.GenericSECStatus(iEnable, uiMethod, uiMultiFrame);
  if (bChildOn) iEnable = 1;
  return iResult;
}

int32_t ModuleRtpRtcpImpl::GetFECCodeRate(VieStatusType eType, uint8_t &ucKey, uint8_t &ucDelta,
                                          uint8_t &ucNrd) {
  return m_rtpSender.GetFECCodeRate(eType, ucKey, ucDelta, ucNrd);
}

int32_t ModuleRtpRtcpImpl::GetFECChoiceCause(uint8_t &ucLoss, uint8_t &ucContiNum) {
  return m_rtpSender.GetFECChoiceCause(ucLoss, ucContiNum);
}

int32_t ModuleRtpRtcpImpl::OnReceivedNACK(uint16_t usSize, const uint16_t *pList,
                                          uint16_t usAvgRtt) {
  if (m_rtpSender.StorePackets() == 0 || usSize == 0 || pList == nullptr) return 0;
  return m_rtpSender.OnReceivedNACK(usSize, pList, usAvgRtt);
}

// ---- Statistics -------------------------------------------------------------------------------

uint32_t ModuleRtpRtcpImpl::BitrateSent() {
  uint32_t uiMax = 0;
  const bool bChildren = ForEachChild([&uiMax](ModuleRtpRtcpImpl &child) {
    const uint32_t uiChild = child.BitrateSent();
    if (uiChild > uiMax) uiMax = uiChild;
  });
  if (bChildren) return uiMax;
  CriticalSectionScoped lock(&m_lockRtcp);
  const RTPSender *pSender = m_pBorrowedRtpSender != nullptr ? m_pBorrowedRtpSender : &m_rtpSender;
  return pSender->BitrateLast(kVieStatusCurrent);
}

// The total, its check-packet and retransmission shares, and the rest as video; with children
// the figures of the child that sends the most.
void ModuleRtpRtcpImpl::BitrateSent(uint32_t *puiTotal, uint32_t *puiVideo, uint32_t *puiFec,
                                    uint32_t *puiNack) {
  uint32_t uiTotal = 0, uiFec = 0, uiNack = 0;
  const bool bChildren = ForEachChild([&](ModuleRtpRtcpImpl &child) {
    uint32_t uiT = 0, uiF = 0, uiN = 0;
    child.BitrateSent(&uiT, nullptr, &uiF, &uiN);
    if (uiT >= uiTotal) {
      uiTotal = uiT;
      uiFec = uiF;
      uiNack = uiN;
    }
  });
  if (!bChildren) {
    uiTotal = m_rtpSender.BitrateLast(kVieStatusCurrent);
    uiFec = m_rtpSender.FecBitrateLast();
    uiNack = m_rtpSender.NackBitrateLast();
  }
  const uint32_t uiSide = uiFec + uiNack;
  if (puiTotal != nullptr) *puiTotal = uiTotal;
  if (puiVideo != nullptr) *puiVideo = uiTotal > uiSide ? uiTotal - uiSide : 0;
  if (puiFec != nullptr) *puiFec = uiFec;
  if (puiNack != nullptr) *puiNack = uiNack;
}

int32_t ModuleRtpRtcpImpl::DataCountersRTP(VieStatusType eType, uint32_t *puiPacketsSent,
                                           uint32_t *puiBitsReceived,
                                           uint32_t *puiPacketsReceived) {
  if (puiPacketsSent != nullptr) {
    CriticalSectionScoped lock(&m_lockRtcp);
    const RTPSender *pSender =
        m_pBorrowedRtpSender != nullptr ? m_pBorrowedRtpSender : &m_rtpSender;
    *puiPacketsSent = pSender->Packets(eType);
  }
  return m_rtpReceiver.DataCounters(eType, puiBitsReceived, puiPacketsReceived);
}

int32_t ModuleRtpRtcpImpl::ResetSendDataCountersRTP() {
  MOD_TRACE(kTraceInfo, "ResetSendDataCountersRTP()");
  m_rtpSender.ResetDataCounters();
  return 0;
}

uint32_t ModuleRtpRtcpImpl::PacketCountSent() const {
  return m_rtpSender.SendPacketsNum();
}

uint32_t ModuleRtpRtcpImpl::ByteCountSent() const {
  return m_rtpSender.Bytes();
}

// ---- RTCP and the QVGG reports -----------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::SetRTCPStatus(RTCPMethod eMethod) {
  MOD_TRACE(kTraceDebug, "SetRTCPStatus(%d)", static_cast<int>(eMethod));
  CriticalSectionScoped lock(&m_lockReceivers);
  if (m_rtcpReceivers.empty()) {
    (void)m_rtcpSender.SetRTCPStatus(eMethod);
    return m_rtcpReceiver.SetRTCPStatus(eMethod);
  }
  if (m_rtcpSender.SetRTCPStatus(eMethod) == 0) {
    for (auto &entry : m_rtcpReceivers)
      (void)entry.second->SetRTCPStatus(eMethod);
  }
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRTCPApplicationSpecificData(uint8_t ucSubType, uint32_t uiName,
                                                          const uint8_t *pData, uint16_t usLength) {
  CriticalSectionScoped lock(&m_lockRtcp);
  RTCPSender *pSender = m_pBorrowedRtcpSender != nullptr ? m_pBorrowedRtcpSender : &m_rtcpSender;
  return pSender->SetApplicationSpecificData(ucSubType, uiName, pData, usLength);
}

int32_t ModuleRtpRtcpImpl::SendJitterAPPReport(uint8_t ucLossRate, uint16_t usJitter,
                                               uint16_t usAudioBw, uint16_t usVideoBw) {
  MOD_TRACE(kTraceInfo,
            "#RTP extention# send RTCP appitem!!get lossrate %u jitter %u AudioBW %u "
            "VideoBW %u",
            ucLossRate, usJitter, usAudioBw, usVideoBw);
  uint8_t aucData[kQvggDataBytes];
  EncodeJitterApp(ucLossRate, usJitter, usAudioBw, usVideoBw, aucData);
  CriticalSectionScoped lock(&m_lockRtcp);
  if (SetRTCPApplicationSpecificData(kAppSubTypeJitter, kQvggName, aucData, kQvggDataBytes) != 0) {
    return -1;
  }
  return SendAppLocked();
}

int32_t ModuleRtpRtcpImpl::SendExtendRRAPPReport(const ExtendRRReport &stReport) {
  uint8_t aucData[kQvggDataBytes];
  EncodeExtendRRApp(stReport, aucData);
  CriticalSectionScoped lock(&m_lockRtcp);
  if (SetRTCPApplicationSpecificData(kAppSubTypeExtendRR, kQvggName, aucData, kQvggDataBytes) !=
      0) {
    return -1;
  }
  return SendAppLocked();
}

int32_t ModuleRtpRtcpImpl::SendNewEstNetState(int iState, int iLost, int iReceiveRate,
                                              int iMaxReceiveRate) {
  MOD_TRACE(kTraceWarning, "state:%d, lost:%d, recBitrate:%d, maxRecBitrate:%d ", iState, iLost,
            iReceiveRate, iMaxReceiveRate);
  uint8_t aucData[kQvggDataBytes];
  EncodeNetStateApp(iState, iLost, iReceiveRate, iMaxReceiveRate, aucData);
  CriticalSectionScoped lock(&m_lockRtcp);
  if (SetRTCPApplicationSpecificData(kAppSubTypeNetState, kQvggName, aucData, kQvggDataBytes) !=
      0) {
    return -1;
  }
  return SendAppLocked();
}

int32_t ModuleRtpRtcpImpl::SendAppLocked() {
  if (m_pBorrowedRtcpSender != nullptr) return m_pBorrowedRtcpSender->SendRTCP(kRtcpApp, m_iId);
  return m_rtcpSender.SendRTCP(kRtcpApp, 0);
}

bool ModuleRtpRtcpImpl::CanSendImmediateRTCPRR(uint32_t uiNowMs) {
  CriticalSectionScoped lock(&m_lockRtcp);
  m_iJitterReportPending = 0;  // a refused report is dropped, not retried
  if (m_uiLastJitterReportMs == 0) {
    MOD_TRACE(kTraceInfo, "#RTP extention# first send app rtcp report at time %u", uiNowMs);
    m_uiLastJitterReportMs = uiNowMs;
    return true;
  }
  if (uiNowMs - m_uiLastJitterReportMs > kJitterReportGapMs) {
    MOD_TRACE(kTraceInfo, "#RTP extention# lasttime %u now %u", m_uiLastJitterReportMs, uiNowMs);
    m_uiLastJitterReportMs = uiNowMs;
    return true;
  }
  // The 32-bit clock wrapped since the last report.
  if (uiNowMs <= 0x7FFFFFFEu && m_uiLastJitterReportMs >= 0x80000000u) {
    MOD_TRACE(kTraceInfo, "#RTP extention# lasttime %lld now %lld",
              static_cast<long long>(m_uiLastJitterReportMs), static_cast<long long>(uiNowMs));
    m_uiLastJitterReportMs = uiNowMs;
    return true;
  }
  return false;
}

void ModuleRtpRtcpImpl::ExtendRTPNextFrame(int iValue) {
  CriticalSectionScoped lock(&m_lockRtcp);
  m_iJitterReportPending = iValue;
}

// ---- Sender identity ---------------------------------------------------------------------------

uint32_t ModuleRtpRtcpImpl::StartTimestamp() const {
  MOD_TRACE(kTraceDebug, "StartTimestamp()");
  return m_rtpSender.StartTimestamp();
}

int32_t ModuleRtpRtcpImpl::SetStartTimestamp(uint32_t uiTimestamp) {
  MOD_TRACE(kTraceDebug, "SetStartTimestamp(%d)", static_cast<int>(uiTimestamp));
  return m_rtpSender.SetStartTimestamp(uiTimestamp, 1);
}

uint16_t ModuleRtpRtcpImpl::SequenceNumber() const {
  MOD_TRACE(kTraceDebug, "SequenceNumber()");
  return m_rtpSender.SequenceNumber();
}

int32_t ModuleRtpRtcpImpl::SetSequenceNumber(uint16_t usSeq) {
  MOD_TRACE(kTraceDebug, "SetSequenceNumber(%d)", usSeq);
  return m_rtpSender.SetSequenceNumber(usSeq);
}

int32_t ModuleRtpRtcpImpl::CSRCs(uint32_t *puiOut) const {
  MOD_TRACE(kTraceDebug, "CSRCs()");
  return m_rtpSender.CSRCs(puiOut);
}

int32_t ModuleRtpRtcpImpl::SetCSRCs(const uint32_t *puiCsrcs, uint8_t ucCount) {
  MOD_TRACE(kTraceDebug, "SetCSRCs(arrLength:%d)", ucCount);
  if (ForEachChild([&](ModuleRtpRtcpImpl &child) { (void)child.SetCSRCs(puiCsrcs, ucCount); })) {
    return 0;
  }
  for (uint8_t i = 0; puiCsrcs != nullptr && i < ucCount; ++i) {
    MOD_TRACE(kTraceDebug, "\tidx:%d CSRC:%u", i, puiCsrcs[i]);
  }
  (void)m_rtcpSender.SetCSRCs(puiCsrcs, ucCount);
  return m_rtpSender.SetCSRCs(puiCsrcs, ucCount);
}

void ModuleRtpRtcpImpl::SetCSRCStatus(int iInclude) {
  m_rtpSender.SetCSRCStatus(iInclude);
}

int8_t ModuleRtpRtcpImpl::SendPayloadType() const {
  return m_rtpSender.SendPayloadType();
}

RtpVideoCodecTypes ModuleRtpRtcpImpl::SendVideoCodec() const {
  return m_rtpSender.VideoCodecType();
}

int32_t ModuleRtpRtcpImpl::GetCVO(int *piEnabled) const {
  return m_rtpSender.GetCVO(piEnabled);
}

int32_t ModuleRtpRtcpImpl::SetCameraDelay(int32_t iDelayMs) {
  MOD_TRACE(kTraceDebug, "SetCameraDelay(%d)", iDelayMs);
  if (ForEachChild([&](ModuleRtpRtcpImpl &child) { (void)child.SetCameraDelay(iDelayMs); })) {
    return 0;
  }
  return m_rtcpSender.SetCameraDelay(iDelayMs);
}

int32_t ModuleRtpRtcpImpl::GetSocketUnsentDataLen() {
  int32_t iResult = -1;
  (void)ForEachChild(
      [&](ModuleRtpRtcpImpl &child) { iResult = child.m_rtpSender.GetSocketUnsentDataLen(); });
  return iResult;
}

int32_t ModuleRtpRtcpImpl::SetTSMode(int iMode) {
  m_iTsMode.store(iMode);
  return 0;
}

// ---- Borrowed senders --------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::RegisterRtpSender(RTPSender *pSender) {
  CriticalSectionScoped lock(&m_lockRtcp);
  m_pBorrowedRtpSender = pSender;
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeregisterRtpSender() {
  return RegisterRtpSender(nullptr);
}

int32_t ModuleRtpRtcpImpl::RegisterRtcpSender(RTCPSender *pSender) {
  CriticalSectionScoped lock(&m_lockRtcp);
  m_pBorrowedRtcpSender = pSender;
  return 0;
}

int32_t ModuleRtpRtcpImpl::DeregisterRtcpSender() {
  return RegisterRtcpSender(nullptr);
}

int32_t ModuleRtpRtcpImpl::DecoderGetRTCPStatus() {
  CriticalSectionScoped lock(&m_lockRtcp);
  if (m_pBorrowedRtcpSender == nullptr) return 0;
  return static_cast<int32_t>(m_pBorrowedRtcpSender->Status());
}

// ---- Recording ---------------------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::SetRecordCodecInfo(const uint8_t *pRecord, uint32_t uiSize) {
  if (pRecord == nullptr && uiSize != 0) {
    MOD_TRACE(kTraceError, "SetRecordCodecInfo: null record of %u bytes", uiSize);
    return -1;
  }
  CriticalSectionScoped lock(&m_lockRecord);
  m_uiCodecRecordBytes = std::min(uiSize, kCodecRecordBytes);
  std::memset(m_aucCodecRecord, 0, sizeof(m_aucCodecRecord));
  if (m_uiCodecRecordBytes != 0) std::memcpy(m_aucCodecRecord, pRecord, m_uiCodecRecordBytes);
  return 0;
}

uint32_t ModuleRtpRtcpImpl::RecordCodecInfo(uint8_t aucOut[kCodecRecordBytes]) const {
  CriticalSectionScoped lock(&m_lockRecord);
  std::memcpy(aucOut, m_aucCodecRecord, kCodecRecordBytes);
  return m_uiCodecRecordBytes;
}

int32_t ModuleRtpRtcpImpl::RecordOutgoingData(FrameType, int8_t, uint32_t, const uint8_t *,
                                              uint32_t) {
  // No recorder is attached, so there is never a pending raw image to free.
  CriticalSectionScoped lock(&m_lockRecord);
  return 0;
}

// ---- RTCP settings and bandwidth share ---------------------------------------------------------

int32_t ModuleRtpRtcpImpl::AddRTCPReportBlock(uint32_t uiSsrc, const RTCPReportBlock *pBlock) {
  MOD_TRACE(kTraceDebug, "SSRC:%u", uiSsrc);
  return m_rtcpSender.AddReportBlock(uiSsrc, pBlock);
}

int32_t ModuleRtpRtcpImpl::RemoveRTCPReportBlock(uint32_t uiSsrc) {
  MOD_TRACE(kTraceDebug, "SSRC:%u", uiSsrc);
  return m_rtcpSender.RemoveReportBlock(uiSsrc);
}

int32_t ModuleRtpRtcpImpl::AddRTCPExtendedReportBlock(uint32_t uiSsrc,
                                                      const RTCPExtendedReportBlock *pBlock) {
  MOD_TRACE(kTraceDebug, "SSRC:%u", uiSsrc);
  return m_rtcpSender.AddExtendedReportBlock(uiSsrc, pBlock);
}

int32_t ModuleRtpRtcpImpl::RemoveRTCPExtendedReportBlock(uint32_t uiSsrc) {
  MOD_TRACE(kTraceDebug, "SSRC:%u", uiSsrc);
  return m_rtcpSender.RemoveExtendedReportBlock(uiSsrc);
}

int32_t ModuleRtpRtcpImpl::SetRtcpMinInterval(uint32_t uiMs) {
  return m_rtcpSender.SetRtcpMinInterval(uiMs);
}

uint32_t ModuleRtpRtcpImpl::GetSendBitrate(uint32_t &uiBps, VieStatusType eType) const {
  uiBps = m_rtpSender.BitrateLast(eType);
  return uiBps;
}

int32_t ModuleRtpRtcpImpl::GetRemoteSSRC(uint32_t &uiSsrc, int &iBorrowed) {
  {
    CriticalSectionScoped lock(&m_lockRtcp);
    iBorrowed = m_pBorrowedRtcpSender != nullptr ? 1 : 0;
  }
  return m_rtcpSender.GetRemoteSSRC(uiSsrc, iBorrowed);
}

// Nothing is received here, so no remote sender is ever known: only the own sending counts.
int32_t ModuleRtpRtcpImpl::GetParticipants(uint32_t *puiSenders, uint32_t *puiParticipants) const {
  if (puiSenders != nullptr) *puiSenders = m_rtcpSender.Sending() != 0 ? 1 : 0;
  if (puiParticipants != nullptr) *puiParticipants = 2;
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRtcpBwParams(uint32_t uiSenderBw, uint32_t uiReceiverBw) {
  {
    CriticalSectionScoped lock(&m_lockRtcpBw);
    m_uiSenderRtcpBw = uiSenderBw;
    m_uiReceiverRtcpBw = uiReceiverBw;
  }
  (void)CalcRtcpBw();
  return 0;
}

int32_t ModuleRtpRtcpImpl::CalcRtcpBw() {
  uint32_t uiSenders = 0, uiParticipants = 0;
  (void)GetParticipants(&uiSenders, &uiParticipants);
  CriticalSectionScoped lock(&m_lockRtcpBw);
  const uint32_t uiS = m_uiSenderRtcpBw, uiR = m_uiReceiverRtcpBw;
  if (uiSenders == 0) {
    MOD_TRACE(kTraceError, "GetParticipants senders is 0");
    return -1;
  }
  uint32_t uiBw = 0;
  if (uiS == 0) {
    uiBw = uiR / 2;
  } else if (static_cast<float>(uiSenders) / 2.0f >=
             static_cast<float>(uiS) / static_cast<float>(uint64_t{uiS} + uiR)) {
    uiBw = static_cast<uint32_t>((uint64_t{uiS} + uiR) / 2);
  } else if (m_rtcpSender.Sending() != 0) {
    uiBw = uiS / uiSenders;
  } else {
    if (uiParticipants <= uiSenders) {
      MOD_TRACE(kTraceError, "participants(%d) is less than/equal to senders(%d)",
                static_cast<int>(uiParticipants), static_cast<int>(uiSenders));
      return -1;
    }
    uiBw = uiR / (uiParticipants - uiSenders);
  }
  m_uiRtcpBw = uiBw;
  MOD_TRACE(kTraceInfo, "calc rtcp bw:%d", static_cast<int>(uiBw));
  return 0;
}

uint32_t ModuleRtpRtcpImpl::GetRtcpBw() const {
  CriticalSectionScoped lock(&m_lockRtcpBw);
  return m_uiRtcpBw;
}

void ModuleRtpRtcpImpl::OnSSRCChanged() {
  ModuleRtpRtcpImpl *pParent = nullptr;
  {
    CriticalSectionScoped lock(&m_lockTree);
    pParent = m_pDefaultModule;
  }
  MOD_TRACE(kTraceInfo, " on ssrcChanged, _defaultModule:%p", static_cast<void *>(pParent));
  if (pParent != nullptr) (void)pParent->CalcRtcpBw();
}

// ---- Remote SSRC and sessions ------------------------------------------------------------------

int32_t ModuleRtpRtcpImpl::SetRemoteSSRC(uint32_t uiRemoteSsrc) {
  CriticalSectionScoped lock(&m_lockRtcp);
  RTCPSender *pRtcp = m_pBorrowedRtcpSender != nullptr ? m_pBorrowedRtcpSender : &m_rtcpSender;
  MOD_TRACE(kTraceInfo,
            m_pBorrowedRtcpSender != nullptr ? "SetRemoteSSRC(0x%x) to encoder channel!"
                                             : "SetRemoteSSRC(0x%x) to local dec channel!",
            uiRemoteSsrc);
  (void)pRtcp->SetRemoteSSRC(uiRemoteSsrc, m_iId & 0xFFFF);
  (void)m_rtcpReceiver.SetRemoteSSRC(uiRemoteSsrc);
  // The remote took our SSRC: pick a new one, once per sending period.
  RTPSender *pRtp = m_pBorrowedRtpSender != nullptr ? m_pBorrowedRtpSender : &m_rtpSender;
  if (pRtp->SSRC() == uiRemoteSsrc && m_iCollision.load() == 0) {
    m_iCollision.store(1);
    const uint32_t uiNewSsrc = pRtp->GenerateNewSSRC();
    if (uiNewSsrc != 0) {
      if (pRtcp->Status() != kRtcpOff) (void)pRtcp->SendRTCP(kRtcpByeFlag, m_iId);
      pRtcp->SetSSRC(uiNewSsrc);
      m_rtcpReceiver.SetSSRC(uiNewSsrc);
    }
  }
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetSessionStarting(int iStarting) {
  return SetSessionStartingAt(iStarting, WallClockMs());
}

int32_t ModuleRtpRtcpImpl::SetSessionStartingAt(int iStarting, int64_t llNowMs) {
  MOD_TRACE(kTraceDebug, "_channelType:%d, isStarting:%d", static_cast<int>(m_iChannelType),
            iStarting);
  m_iSessionStarted.store(iStarting);
  if (m_iChannelType != 0) {
    MOD_TRACE(kTraceDebug, "_channelType:%d", static_cast<int>(m_iChannelType));
    return 0;
  }
  {
    CriticalSectionScoped lock(&m_lockSession);
    if (iStarting == 1) {
      m_llSendSessionStartMs = llNowMs;
    } else {
      // The session time is a 16-bit figure in the reports.
      m_uiTxTimeIntervalMs += static_cast<uint32_t>(llNowMs - m_llSendSessionStartMs) & 0xFFFFu;
    }
  }
  m_rtpSender.SetSenderSessionStarting(iStarting);
  return 0;
}

int32_t ModuleRtpRtcpImpl::GetSenderSessionTimeInterval(uint32_t &uiOut) const {
  return GetSenderSessionTimeIntervalAt(uiOut, WallClockMs());
}

int32_t ModuleRtpRtcpImpl::GetSenderSessionTimeIntervalAt(uint32_t &uiOut, int64_t llNowMs) const {
  CriticalSectionScoped lock(&m_lockSession);
  uiOut = m_uiTxTimeIntervalMs;
  // Only channel type 0 records a start; elsewhere a running part would be the whole clock.
  if (m_iSessionStarted.load() == 1 && m_iChannelType == 0) {
    uiOut += static_cast<uint32_t>(llNowMs - m_llSendSessionStartMs);
  }
  MOD_TRACE(kTraceDebug,
            "senderTimeInterval: %u _usTxTimeInterval: %d now %lld _sendSessionStartTime %lld",
            uiOut, static_cast<int>(m_uiTxTimeIntervalMs), static_cast<long long>(llNowMs),
            static_cast<long long>(m_llSendSessionStartMs));
  return 0;
}

int32_t ModuleRtpRtcpImpl::GetRecvSessionTimeInterval(uint32_t &uiOut) const {
  return GetRecvSessionTimeIntervalAt(uiOut, WallClockMs());
}

int32_t ModuleRtpRtcpImpl::GetRecvSessionTimeIntervalAt(uint32_t &uiOut, int64_t llNowMs) const {
  CriticalSectionScoped lock(&m_lockSession);
  uiOut = m_uiRxTimeIntervalMs;
  // The started flag is the send side's; without a recorded receive start a running part would
  // be the whole wall clock.
  if (m_iSessionStarted.load() == 1 && m_llRecvSessionStartMs != 0) {
    uiOut += static_cast<uint32_t>(llNowMs - m_llRecvSessionStartMs);
  }
  MOD_TRACE(kTraceDebug,
            "recvTimeInterval: %u _usTxTimeInterval: %d now %lld _sendSessionStartTime %lld", uiOut,
            static_cast<int>(m_uiRxTimeIntervalMs), static_cast<long long>(llNowMs),
            static_cast<long long>(m_llRecvSessionStartMs));
  return 0;
}

int64_t ModuleRtpRtcpImpl::WallClockMs() {
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000;
}

}  // namespace vxe_engine
