#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {
namespace {
std::atomic<bool> g_bQuiet{false};
}  // namespace

void SdkConsoleSetQuiet(bool bQuiet) {
  g_bQuiet.store(bQuiet);
}

void SdkConsole(const char *pszFormat, ...) {
  if (g_bQuiet.load(std::memory_order_relaxed)) return;
  char acLine[1024];
  va_list args;
  va_start(args, pszFormat);
  const int iLen = std::vsnprintf(acLine, sizeof(acLine), pszFormat, args);
  va_end(args);
  if (iLen < 0) return;
  std::fprintf(stderr, "%s\n", acLine);  // one call, so lines of two threads do not interleave
}

}  // namespace sdk
}  // namespace lumora
