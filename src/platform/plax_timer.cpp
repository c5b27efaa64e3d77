// The relative timer service: one timer thread, a 10 ms tick and a 1024-slot wheel.
//
// Timers live in a fixed table of PLAX_TIMER_MAX records. A handle carries the record's index
// and its generation, so a freed (or never issued) handle is recognised and refused instead of
// touching memory. Every record field is guarded by g_stMutex, always taken through
// PlaxScopedLock. The timer thread takes the due timers of each tick off the wheel and runs
// their callbacks one at a time without the lock. PLAX_FreeRelTimer never waits: a record whose
// callback runs is only marked (its handle is refused from then on), and the timer thread
// releases it once the callback returns.
#include "platform/plax.h"

#include <errno.h>

#include "platform/plax_internal.h"
#include "platform/plax_scoped_lock.h"

namespace {

constexpr uint64_t kTickNs = static_cast<uint64_t>(PLAX_TIMER_TICK_MS) * 1000000ull;
constexpr int32_t kNoLink = -1;
constexpr int32_t kDueList = static_cast<int32_t>(PLAX_TIMER_WHEEL_SLOTS);  // after the slots
constexpr int32_t kListCount = kDueList + 1;
// A timer thread that fell this far behind (a stopped process, a slow emulator) skips the
// missed ticks instead of firing every periodic timer many times in a row.
constexpr uint64_t kMaxCatchUpTicks = 100;
constexpr unsigned kIndexBits = 11;  // PLAX_TIMER_MAX + 1 < 2^11
static_assert(PLAX_TIMER_MAX + 1 < (1u << kIndexBits), "timer index must fit its handle bits");

struct TimerRecord {
  bool bInUse;
  bool bRunning;      // the callback runs on the timer thread now
  bool bFreePending;  // freed while running: released when the callback returns
  bool bRestarted;    // started again while running: already back on the wheel
  uint32_t uiGeneration;
  uint32_t uiMode;
  PLAX_TIMER_FUNC pfnCallback;
  void *pArg;
  uint32_t uiPeriodTicks;
  uint32_t uiRounds;  // full turns of the wheel still to wait
  int32_t iList;      // slot, kDueList, or kNoLink
  int32_t iPrev;
  int32_t iNext;
};

// The service state; guarded by g_stMutex (a static platform mutex: it can fail to lock only
// when the system cannot initialise it, and the service then refuses the call).
PLAX_MUTEX_S g_stMutex = PLAX_MUTEX_INITIALIZER;
bool g_bStarted = false;
uint64_t g_ulCurTick = 0;  // the last tick processed
int32_t g_aiHeads[kListCount];
int32_t g_iFreeHead = kNoLink;
TimerRecord g_astTimers[PLAX_TIMER_MAX];

uintptr_t GenerationMask() {
  return UINTPTR_MAX >> kIndexBits;
}

PLAX_TIMER_H MakeHandle(int32_t iIndex) {
  const uintptr_t uiGen = g_astTimers[iIndex].uiGeneration & GenerationMask();
  const uintptr_t uiValue = (uiGen << kIndexBits) | static_cast<uintptr_t>(iIndex + 1);
  return reinterpret_cast<PLAX_TIMER_H>(uiValue);
}

// The index of a live timer's handle, or kNoLink. Called with the lock held.
int32_t FindTimer(PLAX_TIMER_H hTimer) {
  const uintptr_t uiValue = reinterpret_cast<uintptr_t>(hTimer);
  const uintptr_t uiIndex = uiValue & ((1u << kIndexBits) - 1);
  if (uiIndex == 0 || uiIndex > PLAX_TIMER_MAX) return kNoLink;
  const int32_t iIndex = static_cast<int32_t>(uiIndex - 1);
  const TimerRecord &stRec = g_astTimers[iIndex];
  if (!stRec.bInUse || stRec.bFreePending) return kNoLink;
  if ((stRec.uiGeneration & GenerationMask()) != (uiValue >> kIndexBits)) return kNoLink;
  return iIndex;
}

void Unlink(int32_t iIndex) {
  TimerRecord &stRec = g_astTimers[iIndex];
  if (stRec.iList == kNoLink) return;
  if (stRec.iPrev != kNoLink) {
    g_astTimers[stRec.iPrev].iNext = stRec.iNext;
  } else {
    g_aiHeads[stRec.iList] = stRec.iNext;
  }
  if (stRec.iNext != kNoLink) g_astTimers[stRec.iNext].iPrev = stRec.iPrev;
  stRec.iList = kNoLink;
  stRec.iPrev = kNoLink;
  stRec.iNext = kNoLink;
}

void PushFront(int32_t iList, int32_t iIndex) {
  TimerRecord &stRec = g_astTimers[iIndex];
  stRec.iList = iList;
  stRec.iPrev = kNoLink;
  stRec.iNext = g_aiHeads[iList];
  if (stRec.iNext != kNoLink) g_astTimers[stRec.iNext].iPrev = iIndex;
  g_aiHeads[iList] = iIndex;
}

// Puts the timer on the wheel to fire uiTicks ticks after the current one.
void Arm(int32_t iIndex, uint32_t uiTicks) {
  const uint64_t ulFireTick = g_ulCurTick + uiTicks;
  g_astTimers[iIndex].uiRounds = (uiTicks - 1) / PLAX_TIMER_WHEEL_SLOTS;
  PushFront(static_cast<int32_t>(ulFireTick % PLAX_TIMER_WHEEL_SLOTS), iIndex);
}

void Release(int32_t iIndex) {
  TimerRecord &stRec = g_astTimers[iIndex];
  Unlink(iIndex);
  const uint32_t uiGeneration = stRec.uiGeneration + 1;
  stRec = TimerRecord{};
  stRec.uiGeneration = uiGeneration;
  stRec.iList = kNoLink;
  stRec.iPrev = kNoLink;
  stRec.iNext = g_iFreeHead;
  g_iFreeHead = iIndex;
}

// Moves the timers due at the current tick to the due list. Called with the lock held.
void CollectDue() {
  const int32_t iSlot = static_cast<int32_t>(g_ulCurTick % PLAX_TIMER_WHEEL_SLOTS);
  int32_t iIndex = g_aiHeads[iSlot];
  while (iIndex != kNoLink) {
    TimerRecord &stRec = g_astTimers[iIndex];
    const int32_t iNext = stRec.iNext;
    if (stRec.uiRounds > 0) {
      --stRec.uiRounds;
    } else {
      Unlink(iIndex);
      PushFront(kDueList, iIndex);
    }
    iIndex = iNext;
  }
}

// Drops the service lock for its lifetime and takes it back at the end: the timer thread runs a
// callback without the lock. Used only where the lock is held.
class UnlockedScope {
 public:
  UnlockedScope() { (void)PLAX_MutexUnLock(&g_stMutex); }
  ~UnlockedScope() { (void)PLAX_MutexLock(&g_stMutex); }
  UnlockedScope(const UnlockedScope &) = delete;
  UnlockedScope &operator=(const UnlockedScope &) = delete;
};

// Runs every due callback of the current tick. Called with the lock held; drops it around
// each callback.
void RunDue() {
  while (g_aiHeads[kDueList] != kNoLink) {
    const int32_t iIndex = g_aiHeads[kDueList];
    Unlink(iIndex);
    TimerRecord &stRec = g_astTimers[iIndex];
    stRec.bRunning = true;
    stRec.bRestarted = false;
    const PLAX_TIMER_FUNC pfnCallback = stRec.pfnCallback;
    void *const pArg = stRec.pArg;
    {
      UnlockedScope unlocked;
      (void)pfnCallback(pArg);  // its result carries no meaning for the service
    }
    stRec.bRunning = false;
    if (stRec.bFreePending) {
      Release(iIndex);
    } else if (stRec.uiMode == PLAX_TIMER_MODE_PERIODIC && !stRec.bRestarted) {
      Arm(iIndex, stRec.uiPeriodTicks);  // from the tick it was due: no drift
    }
  }
}

void *TimerThread(void *) {
  uint64_t ulNextNs = PlaxMonoTimeNs() + kTickNs;
  for (;;) {
    PlaxSleepUntilMonoNs(ulNextNs);
    const uint64_t ulNowNs = PlaxMonoTimeNs();
    if (ulNowNs >= ulNextNs + kMaxCatchUpTicks * kTickNs) {
      ulNextNs = ulNowNs;  // too far behind: skip the missed ticks
    }
    PlaxScopedLock lock(&g_stMutex);
    if (!lock.IsLocked()) {
      ulNextNs = ulNowNs + kTickNs;  // try again on the next tick
      continue;
    }
    while (ulNextNs <= ulNowNs) {
      ++g_ulCurTick;
      CollectDue();
      RunDue();
      ulNextNs += kTickNs;
    }
  }
  return nullptr;
}

// Starts the timer thread once. Called with the lock held; false when it cannot start (a later
// call tries again).
bool EnsureStarted() {
  if (g_bStarted) return true;
  for (int32_t i = 0; i < kListCount; ++i)
    g_aiHeads[i] = kNoLink;
  g_iFreeHead = kNoLink;
  for (int32_t i = static_cast<int32_t>(PLAX_TIMER_MAX) - 1; i >= 0; --i) {
    g_astTimers[i] = TimerRecord{};
    g_astTimers[i].iList = kNoLink;
    g_astTimers[i].iPrev = kNoLink;
    g_astTimers[i].iNext = g_iFreeHead;
    g_iFreeHead = i;
  }
  pthread_t stThread;
  if (pthread_create(&stThread, nullptr, TimerThread, nullptr) != 0) return false;
  (void)pthread_detach(stThread);  // serves the process until it ends
  g_bStarted = true;
  return true;
}

uint32_t PeriodToTicks(uint32_t uiPeriodMs) {
  return uiPeriodMs / PLAX_TIMER_TICK_MS + (uiPeriodMs % PLAX_TIMER_TICK_MS != 0 ? 1u : 0u);
}

}  // namespace

extern "C" {

PLAX_TIMER_H PLAX_CreateRelTimerM(PLAX_TIMER_FUNC pfnCallback, uint32_t uiMode, int iLine,
                                  const char *pcFile) {
  (void)iLine;
  (void)pcFile;
  if (pfnCallback == nullptr) return nullptr;
  if (uiMode != PLAX_TIMER_MODE_PERIODIC && uiMode != PLAX_TIMER_MODE_ONESHOT) return nullptr;
  PlaxScopedLock lock(&g_stMutex);
  if (!lock.IsLocked() || !EnsureStarted() || g_iFreeHead == kNoLink) return nullptr;
  const int32_t iIndex = g_iFreeHead;
  TimerRecord &stRec = g_astTimers[iIndex];
  g_iFreeHead = stRec.iNext;
  stRec.iNext = kNoLink;
  stRec.bInUse = true;
  stRec.uiMode = uiMode;
  stRec.pfnCallback = pfnCallback;
  return MakeHandle(iIndex);
}

int PLAX_StartRelTimer(PLAX_TIMER_H hTimer, uint32_t uiPeriodMs, void *pArg) {
  if (uiPeriodMs == 0) return EINVAL;
  PlaxScopedLock lock(&g_stMutex);
  const int32_t iIndex = lock.IsLocked() && g_bStarted ? FindTimer(hTimer) : kNoLink;
  if (iIndex == kNoLink) return EINVAL;
  TimerRecord &stRec = g_astTimers[iIndex];
  Unlink(iIndex);
  stRec.pArg = pArg;
  stRec.uiPeriodTicks = PeriodToTicks(uiPeriodMs);
  if (stRec.bRunning) stRec.bRestarted = true;
  Arm(iIndex, stRec.uiPeriodTicks);
  return 0;
}

int PLAX_FreeRelTimer(PLAX_TIMER_H hTimer) {
  PlaxScopedLock lock(&g_stMutex);
  const int32_t iIndex = lock.IsLocked() && g_bStarted ? FindTimer(hTimer) : kNoLink;
  if (iIndex == kNoLink) return EINVAL;
  TimerRecord &stRec = g_astTimers[iIndex];
  if (!stRec.bRunning) {
    Release(iIndex);
    return 0;
  }
  // Its callback runs now: the timer thread releases the record when the callback returns. The
  // caller may hold a lock that the callback waits for, so nothing here waits.
  Unlink(iIndex);
  stRec.bFreePending = true;
  return 0;
}

}  // extern "C"
