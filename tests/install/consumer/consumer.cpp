// A consumer of the installed library: includes every public header and calls the harmless
// version query from C++ and from C; prints the version and exits 0 when both agree.
#include <cstdio>
#include <cstring>

#include "lumora/lumora.h"
#include "lumora/lumora_service_controller.h"
#include "lumora/mmps.h"

extern "C" int consumer_c_version(char *pcOut, unsigned int uiSize);

int main() {
  char acCpp[64] = {};
  char acC[64] = {};
  if (LumoraGetSdkVersion(acCpp, sizeof(acCpp)) != LUMORA_OK) {
    std::fprintf(stderr, "LumoraGetSdkVersion failed\n");
    return 1;
  }
  const int iC = consumer_c_version(acC, sizeof(acC));
  if (iC != 0) {
    std::fprintf(stderr, "C consumer failed: %d\n", iC);
    return 1;
  }
  if (std::strcmp(acCpp, acC) != 0 || std::strncmp(acCpp, "LumoraSDK ", 10) != 0) {
    std::fprintf(stderr, "unexpected versions: '%s' '%s'\n", acCpp, acC);
    return 1;
  }
  std::printf("%s\n", acCpp);
  return 0;
}
