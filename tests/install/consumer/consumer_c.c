/* The C side of the consumer: the C interface's headers compile as C and link as C. */
#include <stdio.h>
#include <string.h>

#include "lumora/lumora.h"
#include "lumora/mmps.h"

int consumer_c_version(char *pcOut, unsigned int uiSize) {
  if (LumoraGetSdkVersion(pcOut, uiSize) != LUMORA_OK) return 1;
  /* A buffer that is too short is refused, as documented. */
  char acShort[4];
  if (LumoraGetSdkVersion(acShort, sizeof(acShort)) != LUMORA_E_PARAM) return 2;
  return 0;
}
