// Prints the version line of the library it is linked with.
#include <cstdio>

#include "lumora/lumora.h"

int main() {
  char acVersion[LUMORA_VERSION_TEXT_LEN] = {0};
  const uint32_t uiRet = LumoraGetSdkVersion(acVersion, sizeof(acVersion));
  if (uiRet != 0) {
    std::fprintf(stderr, "LumoraGetSdkVersion failed: %u\n", uiRet);
    return 1;
  }
  std::printf("%s (%s, liblumora.so)\n", acVersion,
#if defined(__aarch64__)
              "arm64"
#else
              "x86-64"
#endif
  );
  return 0;
}
