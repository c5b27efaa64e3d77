// Definitions shared by the forward-error-correction codes: the media packet record both encoders
// read and write, and the few RTP header facts they need. The codes see packets only as bytes.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_INTERNAL_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_INTERNAL_H

#include <cstdint>

namespace vxe_engine {

// Room of one packet record: the largest RTP packet the packetiser builds, with its padding.
constexpr int kFecPacketDataBytes = 2000;

// One RTP packet as sent (12-byte fixed header first), or one XOR FEC payload.
struct FecPacketRecord {
  uint16_t length;
  uint8_t data[kFecPacketDataBytes];
};

namespace fec_rtp {

constexpr int kFixedHeaderBytes = 12;     // version .. SSRC (RFC 3550)
constexpr uint8_t kCsrcCountMask = 0x0F;  // byte 0: CSRC count
constexpr uint8_t kMarkerBit = 0x80;      // byte 1: marker

// Offset of the payload: the fixed header plus the CSRC list (a header extension is not skipped:
// the codes run only on packets whose payload follows the CSRC list).
inline int PayloadOffset(const FecPacketRecord &packet) {
  return kFixedHeaderBytes + 4 * (packet.data[0] & kCsrcCountMask);
}
inline bool Marker(const FecPacketRecord &packet) {
  return (packet.data[1] & kMarkerBit) != 0;
}

}  // namespace fec_rtp

// H.264 NAL facts the group marking needs.
namespace fec_nal {

constexpr uint8_t kTypeMask = 0x1F;
constexpr uint8_t kNriMask = 0x60;
constexpr uint8_t kTypeSei = 6;
constexpr uint8_t kTypeFuA = 28;
constexpr uint8_t kFuReservedBit = 0x20;  // FU header bit that receivers ignore (RFC 6184)

}  // namespace fec_nal

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_INTERNAL_H
