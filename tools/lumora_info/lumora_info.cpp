// Prints the version line of the library it is linked with.
#include <cstdio>

#include "lumora_build_version.h"

int main() {
  std::printf("Lumora %s (liblumora.so, %s)\n", LUMORA_BUILD_VERSION,
#if defined(__aarch64__)
              "arm64"
#else
              "x86-64"
#endif
  );
  return 0;
}
