#include "engine/transport/rtp_rtcp/rtcp_sender.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint8_t kRtcpVersionBits = 0x80;  // version 2
constexpr uint8_t kRtcpAppType = 204;       // RFC 3550 APP
constexpr uint8_t kMaxSubType = 31;         // five bits

}  // namespace

RTCPSender::RTCPSender(int32_t iId) : m_iId(iId) {}

int32_t RTCPSender::Init() {
  CriticalSectionScoped lock(&m_lock);
  m_iSending = 0;
  m_eMethod = kRtcpOff;
  m_ucCsrcs = 0;
  m_bAppSet = false;
  m_usAppLength = 0;
  m_uiNextRtcpMs = 0;
  m_uiSsrc = 0;
  m_uiRemoteSsrc = 0;
  m_iCameraDelayMs = 0;
  m_iTmmbr = 0;
  m_default.iSendTmmbn = 0;
  std::memset(m_szCname, 0, sizeof m_szCname);
  return 0;
}

void RTCPSender::SetSSRC(uint32_t uiSsrc) {
  SetSSRCAt(uiSsrc, ModuleRTPUtility::GetTimeInMS());
}

uint32_t RTCPSender::SSRC() const {
  CriticalSectionScoped lock(&m_lock);
  return m_uiSsrc;
}

void RTCPSender::SetSSRCRtx(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  m_uiSsrcRtx = uiSsrc;
}

int32_t RTCPSender::SetSendingStatus(int iSending) {
  CriticalSectionScoped lock(&m_lock);
  m_iSending = iSending;
  return 0;
}

int RTCPSender::Sending() const {
  CriticalSectionScoped lock(&m_lock);
  return m_iSending;
}

RTCPMethod RTCPSender::Status() const {
  CriticalSectionScoped lock(&m_lock);
  return m_eMethod;
}

int32_t RTCPSender::SetRTCPStatus(RTCPMethod eMethod) {
  return SetRTCPStatusAt(eMethod, ModuleRTPUtility::GetTimeInMS());
}

int32_t RTCPSender::SetCSRCs(const uint32_t *puiCsrcs, uint8_t ucCount) {
  if (ucCount > kRtpCsrcSize || (puiCsrcs == nullptr && ucCount != 0)) return -1;
  CriticalSectionScoped lock(&m_lock);
  for (uint8_t i = 0; i < ucCount; ++i)
    m_auiCsrcs[i] = puiCsrcs[i];
  m_ucCsrcs = ucCount;
  return 0;
}

int32_t RTCPSender::SetApplicationSpecificData(uint8_t ucSubType, uint32_t uiName,
                                               const uint8_t *pData, uint16_t usLength) {
  if (ucSubType > kMaxSubType || pData == nullptr || usLength % 4 != 0 || usLength > kMaxAppData) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "invalid APP data subType:%u length:%u",
              ucSubType, usLength);
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  m_ucAppSubType = ucSubType;
  m_uiAppName = uiName;
  std::memcpy(m_aucAppData, pData, usLength);
  m_usAppLength = usLength;
  m_bAppSet = true;
  return 0;
}

// V=2, P=0, subtype | PT=204 | length in words minus one | SSRC | name | data.
int32_t RTCPSender::BuildAPP(uint8_t *pOut, uint32_t uiCapacity) const {
  CriticalSectionScoped lock(&m_lock);
  if (!m_bAppSet || pOut == nullptr) return -1;
  lumora::ByteWriter out(pOut, uiCapacity);
  const uint16_t usWords = static_cast<uint16_t>((12 + m_usAppLength) / 4 - 1);
  const bool bOk = out.WriteU8(static_cast<uint8_t>(kRtcpVersionBits | m_ucAppSubType)) &&
                   out.WriteU8(kRtcpAppType) && out.WriteU16(usWords) && out.WriteU32(m_uiSsrc) &&
                   out.WriteU32(m_uiAppName) && out.WriteBytes(m_aucAppData, m_usAppLength);
  return bOk ? static_cast<int32_t>(out.Size()) : -1;
}

int32_t RTCPSender::SendRTCP(uint32_t uiPacketTypeFlags, int32_t iId, uint16_t usRtt) {
  return SendRTCP(uiPacketTypeFlags, 0, nullptr, usRtt, 0, iId);
}

int32_t RTCPSender::SendRTCP(uint32_t uiPacketTypeFlags, uint16_t usNackCount,
                             const uint16_t *pusNackList, uint16_t usRtt, uint64_t ullPictureId,
                             int32_t iId) {
  Request req;
  req.uiFlags = uiPacketTypeFlags;
  if (pusNackList != nullptr) {
    req.nackList.assign(pusNackList, pusNackList + std::min(usNackCount, kRtcpMaxNackItems));
  }
  req.usRtt = usRtt;
  req.ullPictureId = ullPictureId;
  req.iChannelId = iId;
  CriticalSectionScoped lock(&m_lock);
  m_lastRequest = std::move(req);
  ++m_uiRequestCount;
  return 0;
}

RTCPSender::Request RTCPSender::LastRequest() const {
  CriticalSectionScoped lock(&m_lock);
  return m_lastRequest;
}

uint32_t RTCPSender::RequestCount() const {
  CriticalSectionScoped lock(&m_lock);
  return m_uiRequestCount;
}

void RTCPSender::SetLocalSSRC(uint32_t uiSsrc) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "set local ssrc 0x%x", uiSsrc);
  CriticalSectionScoped lock(&m_lock);
  m_uiLocalSsrc = uiSsrc;
}

int32_t RTCPSender::GetTxArqCnt(uint16_t &usOut) const {
  usOut = 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "_usTxArqCnt: %d", usOut);
  return 0;
}

void RTCPSender::ExtendRtcpReport(int iExtend) {
  m_iExtendRtcpReport.store(iExtend);
}

int32_t RTCPSender::SetRTCPVoIPMetrics(const RTCPUtility::RTCPPacketXRVOIPMetricItem *pMetric) {
  if (pMetric == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "SetRTCPVoIPMetrics: null metric");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  m_voipMetric = *pMetric;
  m_iVoIPMetric = 1;
  return 0;
}

int32_t RTCPSender::UpdateOverUseState(const RateControlInput &input, int &iFirstOverUse,
                                       int32_t iChannelId) {
  CriticalSectionScoped lock(&m_lock);
  if (m_contents.empty()) return m_default.rateControl.Update(input, iFirstOverUse);
  const auto it = m_contents.find(iChannelId);
  if (it == m_contents.end() || !it->second) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Could not found TmmbrContent");
    return -1;
  }
  return it->second->rateControl.Update(input, iFirstOverUse);
}

int RTCPSender::TimeToSendRTCPReport(int) {
  return TimeToSendRTCPReportAt(ModuleRTPUtility::GetTimeInMS());
}

int RTCPSender::TimeToSendRTCPReportAt(uint32_t uiNowMs) const {
  CriticalSectionScoped lock(&m_lock);
  if (m_eMethod == kRtcpOff) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId, "Rtcp is off");
    return 0;
  }
  if (uiNowMs > m_uiNextRtcpMs) return 1;
  return uiNowMs < 0xFFFFu && m_uiNextRtcpMs > 0xFFFF0000u ? 1 : 0;  // the clock wrapped
}

void RTCPSender::DelayNextRound(uint32_t uiMs) {
  CriticalSectionScoped lock(&m_lock);
  m_uiNextRtcpMs += uiMs;
}

uint32_t RTCPSender::NextRtcpTime() const {
  CriticalSectionScoped lock(&m_lock);
  return m_uiNextRtcpMs;
}

int32_t RTCPSender::SetRTCPStatusAt(RTCPMethod eMethod, uint32_t uiNowMs) {
  CriticalSectionScoped lock(&m_lock);
  if (eMethod != kRtcpOff) m_uiNextRtcpMs = uiNowMs + 500;
  m_eMethod = eMethod;
  return 0;
}

void RTCPSender::SetSSRCAt(uint32_t uiSsrc, uint32_t uiNowMs) {
  CriticalSectionScoped lock(&m_lock);
  if (m_uiSsrc != 0) m_uiNextRtcpMs = uiNowMs + 100;
  m_uiSsrc = uiSsrc;
}

int32_t RTCPSender::SetCNAME(const char *pszName) {
  if (pszName == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "invalid argument");
    return -1;
  }
  const size_t uiLen = strnlen(pszName, kRtcpCnameSize);
  if (uiLen >= static_cast<size_t>(kRtcpCnameSize)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "invalid argument, too long cName, length:%d > RTCP_CNAME_SIZE:%d",
              static_cast<int>(uiLen), kRtcpCnameSize);
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  std::memcpy(m_szCname, pszName, uiLen + 1);
  return 0;
}

int32_t RTCPSender::CNAME(char *pszOut) const {
  if (pszOut == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "invalid argument");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  std::memcpy(pszOut, m_szCname, kRtcpCnameSize);
  return 0;
}

int32_t RTCPSender::AddMixedCNAME(uint32_t uiSsrc, const char *pszName) {
  if (pszName == nullptr ||
      strnlen(pszName, kRtcpCnameSize) >= static_cast<size_t>(kRtcpCnameSize)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "invalid argument");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  if (m_mixedCnames.count(uiSsrc) == 0 && m_mixedCnames.size() >= kRtcpMaxMixedCnames) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Error.");
    return -1;
  }
  m_mixedCnames[uiSsrc] = pszName;
  return 0;
}

int32_t RTCPSender::RemoveMixedCNAME(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  if (m_mixedCnames.erase(uiSsrc) == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Error. SSRC:%u", uiSsrc);
    return -1;
  }
  return 0;
}

namespace {

template <class Block>
int32_t AddBlock(std::map<uint32_t, Block> &blocks, uint32_t uiSsrc, const Block *pBlock,
                 int32_t iId, const char *pszWhat) {
  if (pBlock == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "invalid argument");
    return -1;
  }
  if (blocks.count(uiSsrc) == 0 && blocks.size() >= kRtcpMaxReportBlocks) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId,
              "invalid argument, %s.Size():%d >= RTCP_MAX_REPORT_BLOCKS:%d", pszWhat,
              static_cast<int>(blocks.size()), static_cast<int>(kRtcpMaxReportBlocks));
    return -1;
  }
  blocks[uiSsrc] = *pBlock;
  return 0;
}

template <class Block>
int32_t RemoveBlock(std::map<uint32_t, Block> &blocks, uint32_t uiSsrc, int32_t iId) {
  if (blocks.erase(uiSsrc) == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Failed. SSRC:%u", uiSsrc);
    return -1;
  }
  return 0;
}

}  // namespace

int32_t RTCPSender::AddReportBlock(uint32_t uiSsrc, const RTCPReportBlock *pBlock) {
  CriticalSectionScoped lock(&m_lock);
  return AddBlock(m_reportBlocks, uiSsrc, pBlock, m_iId, "_reportBlocks");
}

int32_t RTCPSender::RemoveReportBlock(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  return RemoveBlock(m_reportBlocks, uiSsrc, m_iId);
}

int32_t RTCPSender::AddExtendedReportBlock(uint32_t uiSsrc, const RTCPExtendedReportBlock *pBlock) {
  CriticalSectionScoped lock(&m_lock);
  return AddBlock(m_extendedBlocks, uiSsrc, pBlock, m_iId, "_extendedReportBlocks");
}

int32_t RTCPSender::RemoveExtendedReportBlock(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  return RemoveBlock(m_extendedBlocks, uiSsrc, m_iId);
}

uint32_t RTCPSender::ReportBlockCount() const {
  CriticalSectionScoped lock(&m_lock);
  return static_cast<uint32_t>(m_reportBlocks.size());
}

int32_t RTCPSender::SetCameraDelay(int32_t iDelayMs) {
  if (iDelayMs < -1000 || iDelayMs > 1000) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "invalid argument, delay can't be larger than 1 sec");
    return -1;
  }
  CriticalSectionScoped lock(&m_lock);
  m_iCameraDelayMs = iDelayMs;
  return 0;
}

int32_t RTCPSender::SetRtcpMinInterval(uint32_t uiMs) {
  CriticalSectionScoped lock(&m_lock);
  if (uiMs < 1000) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "use 1000ms as the min interval");
    uiMs = 1000;
  }
  m_uiMinIntervalMs = uiMs;
  return 0;
}

uint32_t RTCPSender::GetRtcpMinInterval() const {
  CriticalSectionScoped lock(&m_lock);
  return m_uiMinIntervalMs;
}

int RTCPSender::TMMBR() const {
  CriticalSectionScoped lock(&m_lock);
  return m_iTmmbr;
}

int32_t RTCPSender::SetTMMBRStatus(int iEnable) {
  CriticalSectionScoped lock(&m_lock);
  m_iTmmbr = iEnable;
  return 0;
}

int32_t RTCPSender::SetRemoteSSRC(uint32_t uiSsrc, int32_t iChannelId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "ssrc:0x%x", uiSsrc);
  CriticalSectionScoped lock(&m_lock);
  if (iChannelId == (m_iId & 0xFFFF)) {
    m_uiRemoteSsrc = uiSsrc;
    return 0;
  }
  std::unique_ptr<TmmbrContent> pContent(new (std::nothrow) TmmbrContent());
  if (!pContent) return -1;
  pContent->uiRemoteSsrc = uiSsrc;
  m_contents[iChannelId] = std::move(pContent);
  return 0;
}

int32_t RTCPSender::GetRemoteSSRC(uint32_t &uiOut, int iReset) {
  CriticalSectionScoped lock(&m_lock);
  uiOut = m_uiRemoteSsrc;
  if (iReset != 0) m_uiRemoteSsrc = 0;
  return 0;
}

int32_t RTCPSender::SetTMMBN(const TMMBRSet *pSet, uint32_t uiMaxKbit, int32_t iChannelId) {
  CriticalSectionScoped lock(&m_lock);
  if (!m_contents.empty()) {
    auto it = m_contents.find(iChannelId);
    if (it != m_contents.end()) {
      if (it->second->help.SetTMMBRBoundingSetToSend(pSet, uiMaxKbit) == 0) {
        it->second->iSendTmmbn = 1;
      }
      return 0;
    }
    if (iChannelId != (m_iId & 0xFFFF)) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Could not found TmmbrContent");
      return -1;
    }
  }
  if (m_default.help.SetTMMBRBoundingSetToSend(pSet, uiMaxKbit) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Failed. maxBitrateKbit:%u", uiMaxKbit);
    return -1;
  }
  m_default.iSendTmmbn = 1;
  return 0;
}

bool RTCPSender::HasTmmbrContent(int32_t iChannelId) const {
  CriticalSectionScoped lock(&m_lock);
  const auto it = m_contents.find(iChannelId);
  return it != m_contents.end() && it->second != nullptr;
}

int RTCPSender::SendTMMBN(int32_t iChannelId) const {
  CriticalSectionScoped lock(&m_lock);
  auto it = m_contents.find(iChannelId);
  return it != m_contents.end() ? it->second->iSendTmmbn : m_default.iSendTmmbn;
}

int32_t RTCPSender::RequestTMMBR(uint32_t uiEstimatedBw, uint32_t uiPacketOverhead,
                                 int32_t iChannelId) {
  CriticalSectionScoped lock(&m_lock);
  if (m_iTmmbr == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Failed. estimatedBW:%u packetOH:%u",
              uiEstimatedBw, uiPacketOverhead);
    return -1;
  }
  TmmbrContent *pContent = &m_default;
  auto it = m_contents.find(iChannelId);
  if (it != m_contents.end()) {
    pContent = it->second.get();
  } else if (!m_contents.empty() && iChannelId != (m_iId & 0xFFFF)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId, "Could not found TmmbrContent");
    return -1;
  }
  pContent->uiRequestBw = uiEstimatedBw;
  pContent->uiRequestOverhead = uiPacketOverhead;
  return 0;
}

const TMMBRSet *RTCPSender::BoundingSetToSend(int32_t iChannelId) {
  CriticalSectionScoped lock(&m_lock);
  auto it = m_contents.find(iChannelId);
  return it != m_contents.end() ? it->second->help.BoundingSetToSend()
                                : m_default.help.BoundingSetToSend();
}

}  // namespace vxe_engine
