// Packetises access units with the engine's own RTP sender (STAP-A and FU-A, 300-byte
// packets) into a recording transport. Kept apart from the receive-side test because the
// transport layer's frame kinds share names with the coding layer's.
#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"
#include <string>
#include <vector>

namespace recv_test {

std::vector<std::vector<uint8_t>> PacketiseWithOwnSender(const std::vector<std::string> &units);

std::vector<std::vector<uint8_t>> PacketiseWithOwnSender(const std::vector<std::string> &units) {
  using namespace vxe_engine;
  RecordingTransport transport;
  RTPSender sender(1, 0, 0);
  if (sender.Init(0) != 0 || sender.RegisterPayload("H264", 96, 90000, 1, 4000000) != 0 ||
      sender.RegisterSendTransport(&transport) != 0 || sender.SetMaxPayloadLength(300, 28) != 0 ||
      sender.SetH264PacketizationMode(kH264StapAMode) != 0 || sender.SetSendingStatus(1) != 0) {
    return {};
  }
  for (size_t i = 0; i < units.size(); i++) {
    const std::string &u = units[i];
    sender.SendOutgoingData(kVideoFrameKey, 96, static_cast<uint32_t>(i) * 6000,
                            reinterpret_cast<const uint8_t *>(u.data()),
                            static_cast<uint32_t>(u.size()));
  }
  return transport.Packets();
}

}  // namespace recv_test
