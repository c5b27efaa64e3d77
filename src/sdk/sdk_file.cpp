#include "sdk/sdk_file.h"

#include <cstddef>
#include <cstdint>

namespace lumora {
namespace sdk {

bool IsUtf8(const std::string &bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    size_t uiMore = 0;
    uint32_t uiCode = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xC2 && c <= 0xDF) {
      uiMore = 1;
      uiCode = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      uiMore = 2;
      uiCode = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      uiMore = 3;
      uiCode = c & 0x07;
    } else {
      return false;
    }
    if (uiMore > bytes.size() - i - 1) return false;
    for (size_t k = 1; k <= uiMore; ++k) {
      const uint8_t cc = static_cast<uint8_t>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      uiCode = (uiCode << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
    if ((uiMore == 2 && uiCode < 0x800) || (uiMore == 3 && uiCode < 0x10000) ||
        (uiCode >= 0xD800 && uiCode <= 0xDFFF) || uiCode > 0x10FFFF)
      return false;
    i += uiMore + 1;
  }
  return true;
}

}  // namespace sdk
}  // namespace lumora
