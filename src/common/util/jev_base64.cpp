// Base64 over OpenSSL's block encoder and decoder, with this library's decoder rules in front.
#include "common/util/jev_base64.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "common/common_internal.h"

namespace {

// Maps one character of the accepted alphabet to the standard one. Returns 0 for characters
// that are skipped (CR, LF, '='), -1 for characters that are refused.
int MapSymbol(char c, char *pcOut) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
      c == '/') {
    *pcOut = c;
    return 1;
  }
  if (c == '-') {  // the URL-safe alphabet, accepted as an alias
    *pcOut = '+';
    return 1;
  }
  if (c == '_') {
    *pcOut = '/';
    return 1;
  }
  if (c == '\r' || c == '\n' || c == '=') return 0;
  return -1;
}

// Wipes the text before it goes back to the allocator: decoded inputs are often secrets.
struct CleanseFree {
  size_t uiSize;
  void operator()(void *p) const {
    if (p != nullptr) OPENSSL_cleanse(p, uiSize);
    (void)PLAX_MemFree(p);
  }
};

// A result block: its size in a header in front of the bytes handed out, so that
// JEV_BASE64Free can wipe the whole block (a decoded text often holds a password).
constexpr size_t kResultHeader = alignof(std::max_align_t);
static_assert(kResultHeader >= sizeof(size_t), "the header holds the block size");

void *AllocResult(size_t uiSize) {
  const size_t uiBlock = kResultHeader + uiSize;  // fits: the sizes stay below 2^31
  uint8_t *pBlock = static_cast<uint8_t *>(PLAX_MemMalloc(static_cast<uint32_t>(uiBlock)));
  if (pBlock == nullptr) return nullptr;
  std::memcpy(pBlock, &uiBlock, sizeof(uiBlock));
  return pBlock + kResultHeader;
}

void FreeResult(void *pResult) {
  if (pResult == nullptr) return;
  uint8_t *pBlock = static_cast<uint8_t *>(pResult) - kResultHeader;
  size_t uiBlock = 0;
  std::memcpy(&uiBlock, pBlock, sizeof(uiBlock));
  OPENSSL_cleanse(pBlock, uiBlock);
  (void)PLAX_MemFree(pBlock);
}

struct ResultFree {
  void operator()(void *p) const { FreeResult(p); }
};
template <class T>
using UniqueResult = std::unique_ptr<T, ResultFree>;

}  // namespace

extern "C" uint32_t JEV_BASE64Encode(const uint8_t *pucData, uint32_t ulLength, char **ppcText) {
  if (ppcText == nullptr) return 0;
  *ppcText = nullptr;
  if (pucData == nullptr || ulLength == 0 || ulLength > JEV_BASE64_MAX_INPUT) return 0;
  const uint32_t ulTextLen = (ulLength + 2) / 3 * 4;  // fits: the input is at most 2^29
  UniqueResult<char> text(static_cast<char *>(AllocResult(ulTextLen + 1)));
  if (!text) return 0;
  const int iWritten = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.get()), pucData,
                                       static_cast<int>(ulLength));
  if (iWritten != static_cast<int>(ulTextLen)) return 0;
  text.get()[ulTextLen] = '\0';
  *ppcText = text.release();
  return ulTextLen;
}

extern "C" uint32_t JEV_BASE64Decode(const char *pcText, uint32_t ulLength, uint8_t **ppucData) {
  if (ppucData == nullptr) return 0;
  *ppucData = nullptr;
  if (pcText == nullptr || ulLength == 0 || ulLength > JEV_BASE64_MAX_INPUT) return 0;

  // Standard symbols only, padded to whole groups of four for the block decoder.
  const size_t uiClean = static_cast<size_t>(ulLength) + 4;
  std::unique_ptr<char, CleanseFree> clean(static_cast<char *>(PLAX_MemMalloc(uiClean)),
                                           CleanseFree{uiClean});
  if (!clean) return 0;
  uint32_t ulSymbols = 0;
  for (uint32_t i = 0; i < ulLength; ++i) {
    char cMapped = 0;
    const int iKind = MapSymbol(pcText[i], &cMapped);
    if (iKind < 0) return 0;
    if (iKind > 0) clean.get()[ulSymbols++] = cMapped;
  }
  const uint32_t ulTail = ulSymbols % 4;
  if (ulSymbols == 0 || ulTail == 1) return 0;  // one leftover symbol holds no whole byte
  const uint32_t ulPad = ulTail == 0 ? 0 : 4 - ulTail;
  for (uint32_t i = 0; i < ulPad; ++i)
    clean.get()[ulSymbols + i] = '=';
  const uint32_t ulGroups = (ulSymbols + ulPad) / 4;

  const uint32_t ulMax = ulGroups * 3;
  UniqueResult<uint8_t> out(static_cast<uint8_t *>(AllocResult(ulMax + 1)));
  if (!out) return 0;
  const int iDecoded = EVP_DecodeBlock(out.get(), reinterpret_cast<unsigned char *>(clean.get()),
                                       static_cast<int>(ulGroups * 4));
  if (iDecoded != static_cast<int>(ulMax)) return 0;  // wiped as it is freed
  const uint32_t ulDecoded = ulMax - ulPad;  // the block decoder counts padding as zero bytes
  out.get()[ulDecoded] = 0;
  *ppucData = out.release();
  return ulDecoded;
}

extern "C" void JEV_BASE64Free(void *ppResult) {
  if (ppResult == nullptr) return;
  void **ppBlock = static_cast<void **>(ppResult);
  FreeResult(*ppBlock);
  *ppBlock = nullptr;
}
