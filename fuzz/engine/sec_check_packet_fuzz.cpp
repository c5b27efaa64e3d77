// The receive side's reader of SEC check packets on arbitrary payloads, each in a buffer of
// exactly its size; an accepted packet's parity span must lie inside the RBSP it was read into,
// and the fields must be within the limits the reader promises.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "engine/transport/rtp_rtcp/receiver_fec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  std::vector<uint8_t> payload(pData, pData + uiSize);
  std::vector<uint8_t> rbsp(uiSize);
  vxe_engine::SecCheckPacketInfo info{};
  const int iResult = vxe_engine::ReadSecCheckPacket(payload.data(), payload.size(), rbsp.data(),
                                                     rbsp.size(), &info);
  if (iResult != vxe_engine::kSecReadOk) return 0;
  const uint8_t *pEnd = rbsp.data() + rbsp.size();
  if (info.pParity < rbsp.data() || info.uiParityLength > static_cast<size_t>(pEnd - info.pParity))
    abort();
  if (info.ucMediaCount == 0 || info.ucMediaCount > 40) abort();
  volatile uint8_t ucSum = 0;
  for (uint32_t i = 0; i < info.uiParityLength; ++i)
    ucSum = static_cast<uint8_t>(ucSum + info.pParity[i]);
  return 0;
}
