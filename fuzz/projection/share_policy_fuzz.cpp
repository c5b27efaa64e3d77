// The saved share-policy file's text, as read from disk (any bytes, any length).
#include <cstddef>
#include <cstdint>

#include "projection/projection_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  ProjectionClientSharePolicyFile stPolicy{};
  const uint32_t uiRet =
      ProjectionClientParseSharePolicy(reinterpret_cast<const char *>(pucData), uiSize, &stPolicy);
  if (uiRet == PROJECTION_E_OK && (stPolicy.eShareQuaity > 2 || stPolicy.bIsShareAudio > 1)) {
    __builtin_trap();  // a value outside its range must never be taken
  }
  return 0;
}
