// The readers of every HTTPS reply the client gets: the receiver's session, password and
// authorisation replies and the lookup service's reply. The first byte picks the reader; every
// text field read must come out terminated within its field.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "projection/https/projection_https_internal.h"

namespace {

void CheckTerminated(const char *pcField, size_t uiSize) {
  if (strnlen(pcField, uiSize) == uiSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  if (uiSize == 0) return 0;
  const char *pcText = reinterpret_cast<const char *>(pucData + 1);
  const size_t uiLen = uiSize - 1;
  switch (pucData[0] % 4) {
    case 0: {
      ProjectionClientSessionReply stReply{};
      (void)ProjectionClientReadSessionReply(pcText, uiLen, &stReply);
      CheckTerminated(stReply.acSessionId, sizeof(stReply.acSessionId));
      CheckTerminated(stReply.acSiteName, sizeof(stReply.acSiteName));
      if (stReply.bGood == 1 && stReply.acSessionId[0] == '\0') __builtin_trap();
      break;
    }
    case 1: {
      ProjectionClientPasswordReply stReply{};
      (void)ProjectionClientReadPasswordReply(pcText, uiLen, &stReply);
      break;
    }
    case 2: {
      ProjectionClientAuthReply stReply{};
      (void)ProjectionClientReadAuthReply(pcText, uiLen, &stReply);
      CheckTerminated(stReply.acTransmitId, sizeof(stReply.acTransmitId));
      CheckTerminated(stReply.acNewSessionId, sizeof(stReply.acNewSessionId));
      CheckTerminated(stReply.acControlId, sizeof(stReply.acControlId));
      CheckTerminated(stReply.acKey, sizeof(stReply.acKey));
      CheckTerminated(stReply.acIv, sizeof(stReply.acIv));
      uint8_t aucKey[PROJECTION_KEY_LEN];
      uint8_t aucIv[PROJECTION_IV_LEN];
      (void)ProjectionClientDecodeSessionKeys(stReply.acKey, stReply.acIv, uiLen & 1u, aucKey,
                                              aucIv);
      break;
    }
    default: {
      LumoraDiscoverResult stResult{};
      (void)ProjectionClientReadLookupReply(pcText, uiLen, &stResult);
      CheckTerminated(stResult.address[0], sizeof(stResult.address[0]));
      CheckTerminated(stResult.password, sizeof(stResult.password));
      if (stResult.addressNum != 1) __builtin_trap();
      break;
    }
  }
  return 0;
}
