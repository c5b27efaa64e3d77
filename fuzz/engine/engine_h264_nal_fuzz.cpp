// Any bytes as one access unit into the NAL splitter: the units it reports must lie inside the
// buffer and cover it exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/transport/rtp_rtcp/h264_information.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  if (uiSize > (1u << 20)) return 0;
  static vxe_engine::H264Information s_info(0);
  s_info.Reset();
  const vxe_engine::H264Info *pInfo = nullptr;
  if (s_info.GetInfo(pData, static_cast<uint32_t>(uiSize), pInfo) != 0) return 0;
  size_t uiCovered = 0;
  for (int i = 0; i < pInfo->numNALUs; ++i) {
    uiCovered += pInfo->startCodeSize[i] + size_t{pInfo->payloadSize[i]};
    if (uiCovered > uiSize || pInfo->payloadSize[i] == 0) abort();
  }
  if (uiCovered != uiSize) abort();
  return 0;
}
