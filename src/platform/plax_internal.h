// Declarations shared by the platform runtime's own files only.
#ifndef LUMORA_PLATFORM_PLAX_INTERNAL_H
#define LUMORA_PLATFORM_PLAX_INTERNAL_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include "platform/plax.h"

// Monotonic time in nanoseconds.
uint64_t PlaxMonoTimeNs();

// Sleeps until the monotonic clock reaches ulDeadlineNs (resumed when interrupted).
void PlaxSleepUntilMonoNs(uint64_t ulDeadlineNs);

// The monotonic-clock deadline uiTimeOutMs from now, for waits on conditions that were made
// with the monotonic clock (PlaxInitMonoCond).
void PlaxMonoDeadline(uint32_t uiTimeOutMs, struct timespec *pstDeadline);

// Initialises a condition whose timed waits use the monotonic clock; 0 or the system's error.
int PlaxInitMonoCond(pthread_cond_t *pstCond);

#endif  // LUMORA_PLATFORM_PLAX_INTERNAL_H
