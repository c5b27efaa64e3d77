// Clocks, sleeping and the last system error.
#include "platform/plax.h"

#include <errno.h>
#include <string.h>

#include "platform/plax_internal.h"

namespace {

constexpr uint64_t kNsPerSec = 1000000000ull;

uint64_t ReadClockNs(clockid_t clockId) {
  struct timespec stNow = {};
  (void)clock_gettime(clockId, &stNow);
  return static_cast<uint64_t>(stNow.tv_sec) * kNsPerSec + static_cast<uint64_t>(stNow.tv_nsec);
}

}  // namespace

uint64_t PlaxMonoTimeNs() {
  return ReadClockNs(CLOCK_MONOTONIC);
}

void PlaxSleepUntilMonoNs(uint64_t ulDeadlineNs) {
  struct timespec stDeadline = {};
  stDeadline.tv_sec = static_cast<time_t>(ulDeadlineNs / kNsPerSec);
  stDeadline.tv_nsec = static_cast<long>(ulDeadlineNs % kNsPerSec);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &stDeadline, nullptr) == EINTR) {
  }
}

void PlaxMonoDeadline(uint32_t uiTimeOutMs, struct timespec *pstDeadline) {
  const uint64_t ulNs = PlaxMonoTimeNs() + static_cast<uint64_t>(uiTimeOutMs) * 1000000ull;
  pstDeadline->tv_sec = static_cast<time_t>(ulNs / kNsPerSec);
  pstDeadline->tv_nsec = static_cast<long>(ulNs % kNsPerSec);
}

extern "C" {

uint64_t PLAX_GetMonoTimeUs(void) {
  return PlaxMonoTimeNs() / 1000u;
}

uint32_t PLAX_GetSysRunTime(void) {
  return static_cast<uint32_t>(PlaxMonoTimeNs() / 1000000u);  // wraps modulo 2^32 ms
}

uint64_t PLAX_GetSystemTime(void) {
  struct timespec stNow = {};
  if (clock_gettime(CLOCK_REALTIME, &stNow) != 0 || stNow.tv_sec < 0) return 0;
  return static_cast<uint64_t>(stNow.tv_sec) * 1000u +
         static_cast<uint64_t>(stNow.tv_nsec) / 1000000u;
}

int PLAX_GetTime(struct tm *pstTime) {
  if (pstTime == nullptr) return -1;
  const time_t tNow = time(nullptr);
  return gmtime_r(&tNow, pstTime) != nullptr ? 0 : -1;
}

int PLAX_SleepNs(uint64_t ulNs) {
  PlaxSleepUntilMonoNs(PlaxMonoTimeNs() + ulNs);
  return 0;
}

int PLAX_SleepMs(uint32_t uiMs) {
  return PLAX_SleepNs(static_cast<uint64_t>(uiMs) * 1000000ull);
}

int PLAX_GetLastErr(void) {
  return errno;
}

int PLAX_GetLastSocketErr(void) {
  return errno;
}

const char *PLAX_StrError(int iErr) {
  static thread_local char s_acText[128];
  // The GNU strerror_r may return a static text instead of filling the buffer.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  return strerror_r(iErr, s_acText, sizeof(s_acText));
#else
  if (strerror_r(iErr, s_acText, sizeof(s_acText)) != 0) {
    (void)snprintf(s_acText, sizeof(s_acText), "Unknown error %d", iErr);
  }
  return s_acText;
#endif
}

}  // extern "C"
