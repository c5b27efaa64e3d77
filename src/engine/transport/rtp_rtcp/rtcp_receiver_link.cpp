#include "engine/transport/rtp_rtcp/rtcp_receiver.h"

namespace vxe_engine {

void LinkRtcpReceiver(RTCPReceiver *pReceiver, uint32_t uiSsrc, int iMethod) {
  if (pReceiver == nullptr) return;
  pReceiver->SetSSRC(uiSsrc);
  (void)pReceiver->SetRTCPStatus(static_cast<RTCPMethod>(iMethod));
}

}  // namespace vxe_engine
