// Bounds-checked copy, move, fill, text and formatting functions.
#include "platform/plax.h"

#include <stdio.h>
#include <string.h>

namespace {

bool SizeIsBad(size_t ulDestMax) {
  return ulDestMax == 0 || ulDestMax > PLAX_SECUREC_MAX_SIZE;
}

// True when [pA, pA + ulLenA) and [pB, pB + ulLenB) share a byte. Compared as integers so that
// no pointer past an object is formed.
bool Overlaps(const void *pA, size_t ulLenA, const void *pB, size_t ulLenB) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(pA);
  const uintptr_t b = reinterpret_cast<uintptr_t>(pB);
  if (ulLenA == 0 || ulLenB == 0) return false;
  return a < b ? (b - a) < ulLenA : (a - b) < ulLenB;
}

int FailZero(void *pDest, size_t ulDestMax, int iCode) {
  memset(pDest, 0, ulDestMax);
  return iCode;
}

int FailEmpty(char *pcDest, int iCode) {
  pcDest[0] = '\0';
  return iCode;
}

// Copies ulLen characters of pcSrc to pcDest + ulOffset and terminates; the caller has checked
// that ulOffset + ulLen < ulDestMax and that the areas do not overlap.
void CopyText(char *pcDest, size_t ulOffset, const char *pcSrc, size_t ulLen) {
  memcpy(pcDest + ulOffset, pcSrc, ulLen);
  pcDest[ulOffset + ulLen] = '\0';
}

// memcpy_s and memmove_s: the same checks, then a copy that may or may not let the areas overlap.
int CopyBytes(void *pDest, size_t ulDestMax, const void *pSrc, size_t ulCount, bool bMayOverlap) {
  if (SizeIsBad(ulDestMax)) return PLAX_EOK_RANGE;
  if (pDest == nullptr) return PLAX_EOK_INVAL;
  if (ulCount == 0) return PLAX_EOK;
  if (pSrc == nullptr) return FailZero(pDest, ulDestMax, PLAX_EOK_NOSRC);
  if (ulCount > ulDestMax) return FailZero(pDest, ulDestMax, PLAX_EOK_NOFIT);
  if (bMayOverlap) {
    memmove(pDest, pSrc, ulCount);
    return PLAX_EOK;
  }
  if (Overlaps(pDest, ulCount, pSrc, ulCount)) return FailZero(pDest, ulDestMax, PLAX_EOK_OVERLAP);
  memcpy(pDest, pSrc, ulCount);
  return PLAX_EOK;
}

// Appends at most ulCount characters of pcSrc to the text in pcDest.
int AppendText(char *pcDest, size_t ulDestMax, const char *pcSrc, size_t ulCount) {
  if (SizeIsBad(ulDestMax)) return PLAX_EOK_RANGE;
  if (pcDest == nullptr) return PLAX_EOK_INVAL;
  if (pcSrc == nullptr) return FailEmpty(pcDest, PLAX_EOK_NOSRC);
  const size_t ulDestLen = strnlen(pcDest, ulDestMax);
  if (ulDestLen == ulDestMax) return FailEmpty(pcDest, PLAX_EOK_NOFIT);  // no terminator
  const size_t ulRoom = ulDestMax - ulDestLen;  // >= 1, the terminator's place included
  const size_t ulSrcLen = strnlen(pcSrc, ulCount < ulRoom ? ulCount : ulRoom);
  if (ulSrcLen >= ulRoom) return FailEmpty(pcDest, PLAX_EOK_NOFIT);
  if (Overlaps(pcDest, ulDestLen + ulSrcLen + 1, pcSrc, ulSrcLen + 1)) {
    return FailEmpty(pcDest, PLAX_EOK_OVERLAP);
  }
  CopyText(pcDest, ulDestLen, pcSrc, ulSrcLen);
  return PLAX_EOK;
}

}  // namespace

extern "C" {

int memcpy_s(void *dest, size_t destMax, const void *src, size_t count) {
  return CopyBytes(dest, destMax, src, count, false);
}

int memmove_s(void *dest, size_t destMax, const void *src, size_t count) {
  return CopyBytes(dest, destMax, src, count, true);
}

int memset_s(void *dest, size_t destMax, int c, size_t count) {
  if (SizeIsBad(destMax)) return PLAX_EOK_RANGE;
  if (dest == nullptr) return PLAX_EOK_INVAL;
  if (count > destMax) {
    memset(dest, c, destMax);
    return PLAX_EOK_NOFIT;
  }
  memset(dest, c, count);
  return PLAX_EOK;
}

int strcpy_s(char *dest, size_t destMax, const char *src) {
  if (SizeIsBad(destMax)) return PLAX_EOK_RANGE;
  if (dest == nullptr) return PLAX_EOK_INVAL;
  if (src == nullptr) return FailEmpty(dest, PLAX_EOK_NOSRC);
  const size_t ulLen = strnlen(src, destMax);
  if (ulLen == destMax) return FailEmpty(dest, PLAX_EOK_NOFIT);
  if (Overlaps(dest, ulLen + 1, src, ulLen + 1)) return FailEmpty(dest, PLAX_EOK_OVERLAP);
  CopyText(dest, 0, src, ulLen);
  return PLAX_EOK;
}

int strncpy_s(char *dest, size_t destMax, const char *src, size_t count) {
  if (SizeIsBad(destMax)) return PLAX_EOK_RANGE;
  if (dest == nullptr) return PLAX_EOK_INVAL;
  if (src == nullptr) return FailEmpty(dest, PLAX_EOK_NOSRC);
  if (count == 0) return FailEmpty(dest, PLAX_EOK);
  const size_t ulLen = strnlen(src, count < destMax ? count : destMax);
  if (ulLen >= destMax) return FailEmpty(dest, PLAX_EOK_NOFIT);
  if (Overlaps(dest, ulLen + 1, src, ulLen)) return FailEmpty(dest, PLAX_EOK_OVERLAP);
  CopyText(dest, 0, src, ulLen);
  return PLAX_EOK;
}

int strcat_s(char *dest, size_t destMax, const char *src) {
  return AppendText(dest, destMax, src, PLAX_SECUREC_MAX_SIZE);
}

int strncat_s(char *dest, size_t destMax, const char *src, size_t count) {
  if (count == 0 && !SizeIsBad(destMax) && dest != nullptr && src != nullptr &&
      strnlen(dest, destMax) < destMax) {
    return PLAX_EOK;
  }
  return AppendText(dest, destMax, src, count);
}

int vsprintf_s(char *dest, size_t destMax, const char *format, va_list argList) {
  if (SizeIsBad(destMax) || dest == nullptr) return -1;
  if (format == nullptr) return FailEmpty(dest, -1);
  const int iRet = vsnprintf(dest, destMax, format, argList);
  if (iRet < 0 || static_cast<size_t>(iRet) >= destMax) return FailEmpty(dest, -1);
  return iRet;
}

int sprintf_s(char *dest, size_t destMax, const char *format, ...) {
  va_list argList;
  va_start(argList, format);
  const int iRet = vsprintf_s(dest, destMax, format, argList);
  va_end(argList);
  return iRet;
}

int vsnprintf_s(char *dest, size_t destMax, size_t count, const char *format, va_list argList) {
  if (SizeIsBad(destMax) || dest == nullptr) return -1;
  if (format == nullptr) return FailEmpty(dest, -1);
  // At most count characters and the terminator, never more than the destination holds.
  const size_t ulLimit = count < destMax ? count + 1 : destMax;
  const int iRet = vsnprintf(dest, ulLimit, format, argList);
  if (iRet < 0) return FailEmpty(dest, -1);
  if (static_cast<size_t>(iRet) >= ulLimit) return -1;  // cut: the cut text stays
  return iRet;
}

int snprintf_s(char *dest, size_t destMax, size_t count, const char *format, ...) {
  va_list argList;
  va_start(argList, format);
  const int iRet = vsnprintf_s(dest, destMax, count, format, argList);
  va_end(argList);
  return iRet;
}

char *strtok_s(char *str, const char *delim, char **context) {
  if (delim == nullptr || context == nullptr) return nullptr;
  char *pcNext = str != nullptr ? str : *context;
  if (pcNext == nullptr) return nullptr;
  pcNext += strspn(pcNext, delim);
  if (*pcNext == '\0') {
    *context = pcNext;
    return nullptr;
  }
  char *pcEnd = pcNext + strcspn(pcNext, delim);
  if (*pcEnd != '\0') *pcEnd++ = '\0';
  *context = pcEnd;
  return pcNext;
}

}  // extern "C"
