// Local decoding of any typed projection code (any bytes, terminated at the first NUL).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "projection/projection_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  static const char kLocal[3][PROJECTION_IP_TEXT_LEN] = {"10.0.0.1", "192.168.1.20", "nodots"};
  const std::string strCode(reinterpret_cast<const char *>(pucData), uiSize);
  LumoraDiscoverResult stResult{};
  const uint32_t uiRet = ProjectionCodeDecode(strCode.c_str(), kLocal, 3, &stResult);
  if (uiRet == PROJECTION_E_OK) {
    if (stResult.addressNum > LUMORA_MAX_ADDR_NUM) __builtin_trap();
    for (uint32_t i = 0; i < stResult.addressNum; ++i) {
      if (strnlen(stResult.address[i], LUMORA_ADDR_LEN) == LUMORA_ADDR_LEN) __builtin_trap();
    }
    if (strnlen(stResult.password, sizeof(stResult.password)) == sizeof(stResult.password)) {
      __builtin_trap();
    }
  }
  if (uiSize >= 9) {
    uint64_t ulValue = 0;
    std::memcpy(&ulValue, pucData, sizeof(ulValue));
    char acText[LUMORA_DISCOVER_PASSWORD_LEN];
    (void)ProjectionCodePasswordText(ulValue, pucData[8] % 70, acText, sizeof(acText));
  }
  return 0;
}
