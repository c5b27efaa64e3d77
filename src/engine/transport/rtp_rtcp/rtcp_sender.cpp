#include "engine/transport/rtp_rtcp/rtcp_sender.h"

#include <cstring>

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
  return 0;
}

void RTCPSender::SetSSRC(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_lock);
  m_uiSsrc = uiSsrc;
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
  CriticalSectionScoped lock(&m_lock);
  m_eMethod = eMethod;
  return 0;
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

int32_t RTCPSender::SendRTCP(uint32_t, int32_t, uint16_t) {
  return 0;
}

}  // namespace vxe_engine
