// Feeds arbitrary text to sscanf_s (with fixed formats and with a set built from the input)
// and to PLAX_StrToInt32. Every text destination sits in a buffer that is exactly its declared
// size, so that AddressSanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/plax.h"

namespace {

void ScanWithFixedFormats(const char *pcText) {
  int iA = 0;
  unsigned int uiB = 0;
  long long llC = 0;
  unsigned char ucD = 0;
  short sE = 0;
  int iN = 0;
  char acSmall[4];
  char acLarge[32];
  char acChars[3];
  (void)sscanf_s(pcText, "%d %x %s", &iA, &uiB, acSmall, 4u);
  (void)sscanf_s(pcText, "tmpKey=%[^&]&%n", acLarge, 32u, &iN);
  (void)sscanf_s(pcText, "%3c%lli%hhu", acChars, 3u, &llC, &ucD);
  (void)sscanf_s(pcText, "%*[a-z]%hd%%%o %2[]0-9-]", &sE, &uiB, acSmall, 4u);
  (void)sscanf_s(pcText, " %i,%u;%31s", &iA, &uiB, acLarge, 32u);
  (void)sscanf_s(pcText, "%[^=]=%1s", acLarge, 32u, acSmall, 1u);
}

// A set conversion whose member list comes from the input (without '%', so that the format
// asks for exactly the two arguments given).
void ScanWithInputSet(const uint8_t *pucData, size_t ulSize, const char *pcText) {
  std::vector<char> format = {'%', '['};
  for (size_t i = 0; i < ulSize && i < 16; ++i) {
    if (pucData[i] != '%' && pucData[i] != 0) format.push_back(static_cast<char>(pucData[i]));
  }
  format.push_back(']');
  format.push_back('\0');
  std::vector<char> dest(7);
  (void)sscanf_s(pcText, format.data(), dest.data(), static_cast<unsigned>(dest.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t ulSize) {
  std::vector<char> text(pucData, pucData + ulSize);
  text.push_back('\0');
  ScanWithFixedFormats(text.data());
  ScanWithInputSet(pucData, ulSize, text.data());
  int32_t iValue = 0;
  (void)PLAX_StrToInt32(text.data(), &iValue);
  return 0;
}
