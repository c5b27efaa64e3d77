// The module's reader of the "QVGG" APP reports (extended RR, net state, jitter), reached two
// ways: straight, with any subtype, name and length, and inside a compound packet behind an RR,
// with the APP length word as given. A child module reads them and its estimates climb to the
// parent and on to an encoder stand-in: no read past the data, no overflow on any length.
//
// Input: byte 0 the subtype (low five bits) and the path (bit 7: compound), byte 1 picks the name
// (even: "QVGG"), the rest is the APP data.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

using namespace vxe_engine;

namespace {

constexpr uint32_t kQvgg = 0x51564747;
constexpr uint32_t kPeer = 0x11223344;

class NullEncoder : public RtpVideoFeedback {
 public:
  void OnReceivedIntraFrameRequest(int32_t, uint8_t) override {}
  void OnNetworkChanged(int32_t, uint32_t uiBitrate, uint32_t, uint8_t, uint8_t, uint16_t, uint16_t,
                        uint16_t, uint8_t, uint16_t, uint16_t, uint16_t, int) override {
    // The parent clamps to its ARS maximum; the jitter path only ever cuts.
    if (uiBitrate > 2000000) abort();
  }
};

void PutU32(std::vector<uint8_t> &out, uint32_t v) {
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize < 2 || uiSize > 0x10000 + 2) return 0;
  ModuleRtpRtcpImpl *pParent = RtpRtcp::CreateRtpRtcp(1, 0, 2);
  ModuleRtpRtcpImpl *pChild = RtpRtcp::CreateRtpRtcp(2, 0, 0);
  if (pParent == nullptr || pChild == nullptr) abort();
  NullEncoder encoder;
  (void)pChild->RegisterDefaultModule(pParent);
  (void)pChild->SetSendingStatus(1);
  (void)pChild->SetRTCPStatus(kRtcpCompound);
  (void)pParent->RegisterIncomingVideoCallback(&encoder);
  (void)pParent->SetARSBitrateRange(500000, 2000000, 100000);

  const uint8_t ucSubType = pData[0] & 0x1F;
  const uint32_t uiName = (pData[1] & 1) == 0 ? kQvgg : 0x41424344u;
  const uint8_t *pBody = pData + 2;
  const size_t uiBody = uiSize - 2;
  if ((pData[0] & 0x80) == 0) {
    pChild->OnReceivedAPPReport(ucSubType, uiName, static_cast<uint16_t>(uiBody), pBody);
  } else if (uiBody >= 2) {
    // RR from the peer, then an APP packet whose length word comes from the input.
    std::vector<uint8_t> pkt = {0x80, 201, 0, 1};
    PutU32(pkt, kPeer);
    pkt.push_back(static_cast<uint8_t>(0x80 | ucSubType));
    pkt.push_back(204);
    pkt.push_back(pBody[0]);
    pkt.push_back(pBody[1]);
    PutU32(pkt, kPeer);
    PutU32(pkt, uiName);
    pkt.insert(pkt.end(), pBody + 2, pBody + uiBody);
    const size_t uiLen = std::min<size_t>(pkt.size(), 0xFFFF);
    (void)pChild->IncomingRtcpPacket(pkt.data(), static_cast<uint16_t>(uiLen));
  }
  (void)pChild->ProcessAt(1000);

  (void)pParent->RegisterIncomingVideoCallback(nullptr);
  (void)pChild->DeRegisterDefaultModule();
  RtpRtcp::DestroyRtpRtcp(pChild);
  RtpRtcp::DestroyRtpRtcp(pParent);
  return 0;
}
