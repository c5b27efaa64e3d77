// Packet masks of the XOR FEC code: for k media packets (1..48) and f FEC packets (1..k), f rows
// of 2 bytes (k <= 16) or 6 bytes (k > 16); bit (7 - i % 8) of byte i / 8 of row r is set when
// FEC packet r covers media packet i. Every row covers at least one packet, every media packet is
// covered by some row, and no bit at or beyond k is set.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_PACKET_MASKS_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_PACKET_MASKS_H

#include <cstdint>

namespace vxe_engine {
namespace internal {

constexpr uint32_t kMaxMediaPackets = 48;
constexpr uint32_t kMaskBufferBytes = 288;  // 48 rows of 6 bytes

inline uint16_t MaskRowBytes(uint32_t uiMediaCount) {
  return uiMediaCount > 16 ? 6 : 2;
}

// Writes the f rows for k media packets into the buffer (at least f x row width bytes). With
// important packets (m > 0), the first min(m, f) rows cover only the first m media packets and
// the rest come from the entry for all k. Arguments outside 1 <= f <= k <= 48 write nothing.
void GeneratePacketMasks(uint32_t uiMediaCount, uint32_t uiFecCount, uint32_t uiImportantCount,
                         uint8_t *pMasks);
// The important-packet rows alone: min(m, f) rows of the entry for m media packets, each placed
// at the start of a row of uiRowBytes.
void ImportantPacketProtection(uint16_t usFecCount, uint16_t usImportantCount, uint16_t usRowBytes,
                               uint8_t *pMasks);

}  // namespace internal
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FEC_PACKET_MASKS_H
