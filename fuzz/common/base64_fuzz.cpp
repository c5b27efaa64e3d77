// Decodes arbitrary text; whatever decodes must encode back to the same bytes and decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/common_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  if (uiSize > 1u << 20) return 0;
  uint8_t *pucBytes = nullptr;
  const uint32_t uiLen = JEV_BASE64Decode(reinterpret_cast<const char *>(pucData),
                                          static_cast<uint32_t>(uiSize), &pucBytes);
  if (uiLen == 0) {
    if (pucBytes != nullptr) abort();  // a refusal leaves no output
    return 0;
  }
  char *pcText = nullptr;
  const uint32_t uiTextLen = JEV_BASE64Encode(pucBytes, uiLen, &pcText);
  if (uiTextLen == 0) abort();
  uint8_t *pucAgain = nullptr;
  const uint32_t uiAgain = JEV_BASE64Decode(pcText, uiTextLen, &pucAgain);
  if (uiAgain != uiLen || std::memcmp(pucAgain, pucBytes, uiLen) != 0) abort();
  JEV_BASE64Free(&pucAgain);
  JEV_BASE64Free(&pcText);
  JEV_BASE64Free(&pucBytes);
  return 0;
}
