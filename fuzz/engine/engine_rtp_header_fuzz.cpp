// Any bytes into the engine's RTP header parser, with the orientation element id taken from the
// first byte: it accepts or refuses, never reads outside the buffer, and an accepted header
// never claims more bytes than the packet has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/utility/rtp_utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize == 0) return 0;
  const uint8_t ucCvoId = pData[0] & 0x0F;
  vxe_engine::ModuleRTPUtility::RTPHeaderParser parser(pData + 1,
                                                       static_cast<uint32_t>(uiSize - 1));
  vxe_engine::VxeRTPHeader header = {};
  (void)parser.RTCP();
  if (parser.Parse(header, ucCvoId) == 1 && header.headerLength > uiSize - 1) abort();
  return 0;
}
