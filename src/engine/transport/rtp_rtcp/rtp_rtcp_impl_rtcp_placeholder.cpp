// Stand-in for the module's RTCP side on this branch: the RTCP entry refuses every packet and
// the receive side's questions to the RTCP receiver have no answer yet.
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

namespace vxe_engine {

int32_t ModuleRtpRtcpImpl::IncomingRtcpPacket(const uint8_t *, uint16_t) {
  return -1;
}

int32_t ModuleRtpRtcpImpl::RtcpSideRemoteCNAME(uint32_t, char *) {
  return -1;
}

int32_t ModuleRtpRtcpImpl::RtcpSideMinRtt(uint32_t, uint16_t *pusMinRtt) {
  if (pusMinRtt != nullptr) *pusMinRtt = 0;
  return -1;
}

int32_t ModuleRtpRtcpImpl::RtcpSideSetPacketTimeout(uint32_t) {
  return 0;
}

int32_t ModuleRtpRtcpImpl::RtcpSideRegisterVideoCallback(RtpVideoFeedback *) {
  return 0;
}

uint32_t ModuleRtpRtcpImpl::RtcpSideLastReceived() {
  return 0;
}

}  // namespace vxe_engine
