// liblumora_e2e.so bundles the subsystem libraries and the recording media stand-in. Its only
// code of its own is the test entry below, which lets the suite hand the 8-digit decoder a list
// of local addresses of its choosing, so that the decoding is checked on any host (one with only
// a loopback interface has no address of its own).
#include "projection/projection_internal.h"

extern "C" __attribute__((visibility("default"))) uint32_t LumoraE2eDecodeWithLocalAddresses(
    const char *pcCode, const char (*paacLocalIps)[PROJECTION_IP_TEXT_LEN], uint32_t uiLocalNum,
    LumoraDiscoverResult *pstResult) {
  return ProjectionCodeDecode(pcCode, paacLocalIps, uiLocalNum, pstResult);
}
