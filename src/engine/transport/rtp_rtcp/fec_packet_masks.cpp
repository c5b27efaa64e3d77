// The mask table. The entries up to four media packets are fixed; beyond them row r of the entry
// (k, f) covers the media packets i with i mod f = r, so that a burst of up to f consecutive
// losses falls into f different rows and stays recoverable.
#include "engine/transport/rtp_rtcp/fec_packet_masks.h"

#include <cstring>

namespace vxe_engine {
namespace internal {

namespace {

// Entries for k = 1..4, rows as strings over the media packets; [k - 1][f - 1].
const char *const kSmallMasks[4][4][4] = {
    {{"1"}},
    {{"11"}, {"11", "10"}},
    {{"111"}, {"110", "101"}, {"110", "101", "011"}},
    {{"1111"}, {"1110", "1101"}, {"1100", "1011", "0110"}, {"1100", "1010", "0011", "0101"}},
};

bool Covers(uint32_t k, uint32_t f, uint32_t r, uint32_t i) {
  if (k <= 4) return kSmallMasks[k - 1][f - 1][r][i] == '1';
  return i % f == r;
}

// Writes entry [k - 1][f - 1] with rows of uiRowBytes, starting at row uiFirstRow.
void WriteEntry(uint32_t k, uint32_t f, uint32_t uiRowBytes, uint32_t uiFirstRow, uint8_t *pMasks) {
  for (uint32_t r = 0; r < f; ++r) {
    uint8_t *pRow = pMasks + (uiFirstRow + r) * uiRowBytes;
    std::memset(pRow, 0, uiRowBytes);
    for (uint32_t i = 0; i < k; ++i) {
      if (Covers(k, f, r, i)) pRow[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
  }
}

}  // namespace

void ImportantPacketProtection(uint16_t usFecCount, uint16_t usImportantCount, uint16_t usRowBytes,
                               uint8_t *pMasks) {
  if (pMasks == nullptr || usImportantCount == 0 || usImportantCount > kMaxMediaPackets ||
      usFecCount == 0)
    return;
  const uint32_t uiRows = usImportantCount < usFecCount ? usImportantCount : usFecCount;
  const uint32_t uiOwnBytes = MaskRowBytes(usImportantCount);
  if (uiOwnBytes > usRowBytes) return;
  uint8_t own[kMaskBufferBytes];
  WriteEntry(usImportantCount, uiRows, uiOwnBytes, 0, own);
  for (uint32_t r = 0; r < uiRows; ++r) {
    uint8_t *pRow = pMasks + r * usRowBytes;
    std::memset(pRow, 0, usRowBytes);
    std::memcpy(pRow, own + r * uiOwnBytes, uiOwnBytes);
  }
}

void GeneratePacketMasks(uint32_t uiMediaCount, uint32_t uiFecCount, uint32_t uiImportantCount,
                         uint8_t *pMasks) {
  if (pMasks == nullptr || uiMediaCount == 0 || uiMediaCount > kMaxMediaPackets ||
      uiFecCount == 0 || uiFecCount > uiMediaCount || uiImportantCount > uiMediaCount)
    return;
  const uint16_t usRowBytes = MaskRowBytes(uiMediaCount);
  if (uiImportantCount == 0 || (uiFecCount == 1 && uiImportantCount == 1)) {
    WriteEntry(uiMediaCount, uiFecCount, usRowBytes, 0, pMasks);
    return;
  }
  ImportantPacketProtection(static_cast<uint16_t>(uiFecCount),
                            static_cast<uint16_t>(uiImportantCount), usRowBytes, pMasks);
  if (uiFecCount > uiImportantCount)
    WriteEntry(uiMediaCount, uiFecCount - uiImportantCount, usRowBytes, uiImportantCount, pMasks);
}

}  // namespace internal
}  // namespace vxe_engine
