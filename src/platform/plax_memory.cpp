// Memory with caller file and line, and the plain string helpers.
#include "platform/plax.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

extern "C" {

void *PLAX_MemTypeMallocD(uint32_t uiSize, uint32_t uiMemType, int iLine, const char *pcFile) {
  (void)iLine;
  (void)pcFile;
  if (uiSize == 0) return nullptr;
  if (uiMemType == PLAX_MEM_TYPE_ALIGNED) {
    void *pBlock = nullptr;
    if (posix_memalign(&pBlock, PLAX_MEM_ALIGNMENT, uiSize) != 0) return nullptr;
    return pBlock;  // posix_memalign blocks are released with free() like the others
  }
  return malloc(uiSize);
}

void *PLAX_MemTypeMallocS(uint32_t uiSize, uint8_t ucFill, uint32_t uiMemType, int iLine,
                          const char *pcFile) {
  void *pBlock = PLAX_MemTypeMallocD(uiSize, uiMemType, iLine, pcFile);
  if (pBlock != nullptr) memset(pBlock, ucFill, uiSize);
  return pBlock;
}

int PLAX_MemTypeFreeD(void *pBlock, uint32_t uiMemType, int iLine, const char *pcFile) {
  (void)uiMemType;
  (void)iLine;
  (void)pcFile;
  free(pBlock);
  return 0;
}

int PLAX_MemCmp(const void *pA, const void *pB, uint32_t uiLen) {
  return memcmp(pA, pB, uiLen);
}

uint32_t PLAX_StrLen(const char *pcText) {
  if (pcText == nullptr) return 0;
  return static_cast<uint32_t>(strlen(pcText));
}

int PLAX_StrCmp(const char *pcA, const char *pcB) {
  return strcmp(pcA, pcB);
}

char *PLAX_StrStr(const char *pcText, const char *pcPart) {
  return const_cast<char *>(strstr(pcText, pcPart));
}

int PLAX_StrToInt32(const char *pcText, int32_t *piValue) {
  if (pcText == nullptr || piValue == nullptr) return 1;
  char *pcEnd = nullptr;
  const int iSavedErrno = errno;
  errno = 0;
  const long long llValue = strtoll(pcText, &pcEnd, 0);  // base 0: decimal, 0x hex, 0 octal
  const bool bRange = errno == ERANGE;
  errno = iSavedErrno;
  if (pcEnd == pcText) return 1;  // no digit
  if (bRange || llValue < INT32_MIN || llValue > INT32_MAX) return 1;
  *piValue = static_cast<int32_t>(llValue);
  return 0;
}

}  // extern "C"
