#include "engine/transport/wrappers/wrappers_internal.h"

#include <ctime>

namespace vxe_engine {

int64_t SystemMonotonicNs() {
  struct timespec stNow = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &stNow);
  return static_cast<int64_t>(stNow.tv_sec) * 1000000000 + stNow.tv_nsec;
}

int InitMonotonicCond(pthread_cond_t *pstCond) {
  pthread_condattr_t stAttr;
  int iErr = pthread_condattr_init(&stAttr);
  if (iErr != 0) return iErr;
  iErr = pthread_condattr_setclock(&stAttr, CLOCK_MONOTONIC);
  if (iErr == 0) iErr = pthread_cond_init(pstCond, &stAttr);
  (void)pthread_condattr_destroy(&stAttr);
  return iErr;
}

int WaitCondUntil(pthread_cond_t *pstCond, pthread_mutex_t *pstMutex, int64_t llDeadlineNs) {
  if (llDeadlineNs < 0) llDeadlineNs = 0;
  struct timespec stDeadline = {};
  stDeadline.tv_sec = static_cast<time_t>(llDeadlineNs / 1000000000);
  stDeadline.tv_nsec = static_cast<long>(llDeadlineNs % 1000000000);
  return pthread_cond_timedwait(pstCond, pstMutex, &stDeadline);
}

}  // namespace vxe_engine
