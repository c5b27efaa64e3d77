// Any bytes into the RTCP compound parser, with the reduced-size flag from the first byte: the
// walk never reads outside the buffer, ends within a bounded number of steps, and every record
// it yields stays within its fixed sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/rtp_rtcp/rtcp_utility.h"

using namespace vxe_engine::RTCPUtility;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize == 0) return 0;
  const int iReduced = pData[0] & 1;
  RTCPParserV2 parser(pData + 1, uiSize - 1, iReduced);
  // Each step takes at least one byte or ends the walk; a step may also yield a record without
  // moving, at most once per packet header.
  const size_t uiMaxSteps = 2 * uiSize + 8;
  size_t uiSteps = 0;
  for (RTCPItemKind e = parser.Begin(); e != kRtcpNotValidCode; e = parser.Iterate()) {
    if (++uiSteps > uiMaxSteps) abort();
    const RTCPPacket &p = parser.Packet();
    if (e == kRtcpAppItemCode && p.APP.Size > kRtcpAppDataSize) abort();
  }
  RTCPPacketIterator it(pData, uiSize);
  size_t uiHeaders = 0;
  for (const RTCPCommonHeader *h = it.Begin(); h != nullptr; h = it.Iterate())
    if (++uiHeaders > uiSize / 4 + 1) abort();
  return 0;
}
