// Local time texts for log lines and log file names.
#include <time.h>

#include <cstdio>

#include "common/common_internal.h"

namespace lumora {
namespace common {

namespace {
bool NowLocal(struct tm *pstTm, long *plMs) {
  struct timespec stNow {};
  if (clock_gettime(CLOCK_REALTIME, &stNow) != 0) return false;
  const time_t tSec = stNow.tv_sec;
  if (localtime_r(&tSec, pstTm) == nullptr) return false;
  *plMs = stNow.tv_nsec / 1000000L;
  return true;
}
}  // namespace

size_t FormatLocalTime(char *pcOut, size_t uiSize, bool bZone) {
  if (pcOut == nullptr || uiSize == 0) return 0;
  pcOut[0] = '\0';
  struct tm stTm {};
  long lMs = 0;
  if (!NowLocal(&stTm, &lMs)) return 0;
  int iLen = snprintf_s(pcOut, uiSize, uiSize - 1, "%04d-%02d-%02d %02d:%02d:%02d.%03ld",
                        stTm.tm_year + 1900, stTm.tm_mon + 1, stTm.tm_mday, stTm.tm_hour,
                        stTm.tm_min, stTm.tm_sec, lMs);
  if (iLen < 0) return 0;
  if (bZone) {
    const long lOffsetMin = stTm.tm_gmtoff / 60;
    const long lAbs = lOffsetMin < 0 ? -lOffsetMin : lOffsetMin;
    const int iZone = snprintf_s(pcOut + iLen, uiSize - static_cast<size_t>(iLen),
                                 uiSize - static_cast<size_t>(iLen) - 1, " %c%02ld:%02ld",
                                 lOffsetMin < 0 ? '-' : '+', lAbs / 60, lAbs % 60);
    if (iZone > 0) iLen += iZone;
  }
  return static_cast<size_t>(iLen);
}

void FormatFileStamp(char *pcOut, size_t uiSize) {
  if (pcOut == nullptr || uiSize == 0) return;
  pcOut[0] = '\0';
  struct tm stTm {};
  long lMs = 0;
  if (!NowLocal(&stTm, &lMs)) return;
  (void)snprintf_s(pcOut, uiSize, uiSize - 1, "%04d%02d%02d%02d%02d%02d%03ld", stTm.tm_year + 1900,
                   stTm.tm_mon + 1, stTm.tm_mday, stTm.tm_hour, stTm.tm_min, stTm.tm_sec, lMs);
}

}  // namespace common
}  // namespace lumora
