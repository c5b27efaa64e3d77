// The relative timer service. Time-based checks count firings over bounded runs with generous
// bounds; nothing here asserts how fast the machine is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/plax.h"

namespace {

// Polls until pred() holds or about uiMaxMs passed.
template <class Pred>
bool WaitFor(Pred pred, uint32_t uiMaxMs = 3000) {
  for (uint32_t i = 0; i < uiMaxMs / 5; ++i) {
    if (pred()) return true;
    PLAX_SleepMs(5);
  }
  return pred();
}

std::atomic<int> g_iBarrierCalls{0};

int NoteBarrier(void *) {
  g_iBarrierCalls.fetch_add(1);
  return 0;
}

// A freed timer's callback that was already running may still be returning. The timer thread
// runs callbacks one at a time, so once a timer started now has fired, every callback that ran
// before has returned and its argument may go out of scope.
void WaitForRunningCallbacks() {
  const int iBefore = g_iBarrierCalls.load();
  PLAX_TIMER_H hBarrier = PLAX_CreateRelTimer(NoteBarrier, PLAX_TIMER_MODE_ONESHOT);
  ASSERT_NE(hBarrier, nullptr);
  ASSERT_EQ(PLAX_StartRelTimer(hBarrier, 10, nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return g_iBarrierCalls.load() > iBefore; }));
  EXPECT_EQ(PLAX_FreeRelTimer(hBarrier), 0);
}

struct Counter {
  std::atomic<int> iCalls{0};
  std::atomic<uint64_t> ulFirstUs{0};
  std::atomic<uint64_t> ulLastUs{0};
};

int CountCall(void *pArg) {
  auto *pCounter = static_cast<Counter *>(pArg);
  const uint64_t ulNow = PLAX_GetMonoTimeUs();
  if (pCounter->iCalls.fetch_add(1) == 0) pCounter->ulFirstUs.store(ulNow);
  pCounter->ulLastUs.store(ulNow);
  return 0;
}

TEST(RelTimer, PeriodicFiresAtItsPeriodWithoutDrift) {
  constexpr uint32_t kPeriodMs = 20;
  Counter counter;
  PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(CountCall, PLAX_TIMER_MODE_PERIODIC);
  ASSERT_NE(hTimer, nullptr);
  const uint64_t ulStartUs = PLAX_GetMonoTimeUs();
  ASSERT_EQ(PLAX_StartRelTimer(hTimer, kPeriodMs, &counter), 0);
  PLAX_SleepMs(1200);
  ASSERT_EQ(PLAX_FreeRelTimer(hTimer), 0);
  const uint64_t ulElapsedUs = PLAX_GetMonoTimeUs() - ulStartUs;
  WaitForRunningCallbacks();
  const int iCalls = counter.iCalls.load();

  // Firings over the run: one per period, give or take a few at the ends.
  const double dExpected = static_cast<double>(ulElapsedUs) / (kPeriodMs * 1000.0);
  EXPECT_NEAR(iCalls, dExpected, 3 + dExpected / 10);
  // The span from the first to the last firing is (calls - 1) periods: a timer re-armed from
  // the time its callback ran (instead of the tick it was due) would drift behind.
  ASSERT_GE(iCalls, 10);
  const double dSpanMs =
      static_cast<double>(counter.ulLastUs.load() - counter.ulFirstUs.load()) / 1000.0;
  EXPECT_NEAR(dSpanMs, (iCalls - 1) * static_cast<double>(kPeriodMs), 2 * 10 + dSpanMs / 10);
}

// The firing times of a periodic timer; written by the timer thread, read once the timer is
// freed and its callbacks have returned.
struct FiringLog {
  static constexpr int kMax = 64;
  std::atomic<int> iCalls{0};
  uint64_t aulAtUs[kMax] = {};
};

int LogFiring(void *pArg) {
  auto *pLog = static_cast<FiringLog *>(pArg);
  const int iCall = pLog->iCalls.load();
  if (iCall < FiringLog::kMax) pLog->aulAtUs[iCall] = PLAX_GetMonoTimeUs();
  pLog->iCalls.store(iCall + 1);
  return 0;
}

// The k-th firing belongs at start + k periods. Over fifty periods the typical (median) firing
// stays within two ticks of that: a period a tick too short or too long, or one that drifts,
// moves the later firings by hundreds of milliseconds. The median keeps a few firings delayed by
// a busy machine from deciding the result.
TEST(RelTimer, PeriodicFiringsStayWithinTwoTicksOfTheirSchedule) {
  constexpr uint32_t kPeriodMs = 20;
  constexpr int kPeriods = 50;
  static_assert(kPeriods <= FiringLog::kMax, "the log holds every firing");
  FiringLog log;
  PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(LogFiring, PLAX_TIMER_MODE_PERIODIC);
  ASSERT_NE(hTimer, nullptr);
  const uint64_t ulStartUs = PLAX_GetMonoTimeUs();
  ASSERT_EQ(PLAX_StartRelTimer(hTimer, kPeriodMs, &log), 0);
  const bool bAll = WaitFor([&] { return log.iCalls.load() >= kPeriods; }, 10000);
  ASSERT_EQ(PLAX_FreeRelTimer(hTimer), 0);
  WaitForRunningCallbacks();
  ASSERT_TRUE(bAll) << log.iCalls.load();

  std::vector<double> lateMs;
  for (int k = 0; k < kPeriods; ++k) {
    const double dAtMs = static_cast<double>(log.aulAtUs[k] - ulStartUs) / 1000.0;
    lateMs.push_back(dAtMs - (k + 1) * static_cast<double>(kPeriodMs));
  }
  const std::vector<double> byFiring = lateMs;
  std::nth_element(lateMs.begin(), lateMs.begin() + kPeriods / 2, lateMs.end());
  const double dMedianMs = lateMs[kPeriods / 2];
  const double dTwoTicksMs = 2.0 * PLAX_TIMER_TICK_MS;
  EXPECT_LE(dMedianMs, dTwoTicksMs) << "first " << byFiring.front() << " last " << byFiring.back();
  EXPECT_GE(dMedianMs, -dTwoTicksMs) << "first " << byFiring.front() << " last " << byFiring.back();
}

TEST(RelTimer, PeriodIsRoundedUpToWholeTicks) {
  Counter counter;
  PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(CountCall, PLAX_TIMER_MODE_PERIODIC);
  ASSERT_NE(hTimer, nullptr);
  const uint64_t ulStartUs = PLAX_GetMonoTimeUs();
  ASSERT_EQ(PLAX_StartRelTimer(hTimer, 25, &counter), 0);  // three ticks: every 30 ms
  PLAX_SleepMs(900);
  ASSERT_EQ(PLAX_FreeRelTimer(hTimer), 0);
  const double dExpected = static_cast<double>(PLAX_GetMonoTimeUs() - ulStartUs) / 30000.0;
  WaitForRunningCallbacks();
  EXPECT_NEAR(counter.iCalls.load(), dExpected, 3 + dExpected / 10);
}

TEST(RelTimer, OneShotFiresOnceAndCanBeStartedAgain) {
  Counter counter;
  PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(CountCall, PLAX_TIMER_MODE_ONESHOT);
  ASSERT_NE(hTimer, nullptr);
  ASSERT_EQ(PLAX_StartRelTimer(hTimer, 30, &counter), 0);
  ASSERT_TRUE(WaitFor([&] { return counter.iCalls.load() >= 1; }));
  PLAX_SleepMs(100);
  EXPECT_EQ(counter.iCalls.load(), 1);
  ASSERT_EQ(PLAX_StartRelTimer(hTimer, 30, &counter), 0);  // still allocated after firing
  ASSERT_TRUE(WaitFor([&] { return counter.iCalls.load() >= 2; }));
  PLAX_SleepMs(100);
  EXPECT_EQ(counter.iCalls.load(), 2);
  EXPECT_EQ(PLAX_FreeRelTimer(hTimer), 0);
  WaitForRunningCallbacks();
}

struct SelfRestart {
  PLAX_TIMER_H hTimer = nullptr;
  std::atomic<int> iCalls{0};
  std::atomic<int> iStartFailures{0};
};

int RestartUntilFive(void *pArg) {
  auto *pRun = static_cast<SelfRestart *>(pArg);
  if (pRun->iCalls.fetch_add(1) + 1 < 5 && PLAX_StartRelTimer(pRun->hTimer, 10, pArg) != 0) {
    pRun->iStartFailures.fetch_add(1);
  }
  return 0;
}

TEST(RelTimer, OneShotRestartedFromItsCallback) {
  SelfRestart run;
  run.hTimer = PLAX_CreateRelTimer(RestartUntilFive, PLAX_TIMER_MODE_ONESHOT);
  ASSERT_NE(run.hTimer, nullptr);
  ASSERT_EQ(PLAX_StartRelTimer(run.hTimer, 10, &run), 0);
  ASSERT_TRUE(WaitFor([&] { return run.iCalls.load() >= 5; }));
  PLAX_SleepMs(100);
  EXPECT_EQ(run.iCalls.load(), 5);
  EXPECT_EQ(run.iStartFailures.load(), 0);
  EXPECT_EQ(PLAX_FreeRelTimer(run.hTimer), 0);
  WaitForRunningCallbacks();
}

TEST(RelTimer, PeriodsBeyondOneWheelTurnWaitForTheirTurns) {
  // 1024 ticks is one turn of the wheel: these land on slots that come round within 300 ms,
  // and must not fire before their turns have passed.
  Counter longCounters[3];
  const uint32_t auiPeriods[3] = {10240, 10300, 20490};
  PLAX_TIMER_H ahTimers[3];
  for (int i = 0; i < 3; ++i) {
    ahTimers[i] = PLAX_CreateRelTimer(CountCall, PLAX_TIMER_MODE_ONESHOT);
    ASSERT_NE(ahTimers[i], nullptr);
    ASSERT_EQ(PLAX_StartRelTimer(ahTimers[i], auiPeriods[i], &longCounters[i]), 0);
  }
  Counter shortCounter;
  PLAX_TIMER_H hShort = PLAX_CreateRelTimer(CountCall, PLAX_TIMER_MODE_PERIODIC);
  ASSERT_NE(hShort, nullptr);
  ASSERT_EQ(PLAX_StartRelTimer(hShort, 10, &shortCounter), 0);
  PLAX_SleepMs(300);
  EXPECT_GT(shortCounter.iCalls.load(), 0);  // the wheel turns
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(auiPeriods[i]);
    EXPECT_EQ(longCounters[i].iCalls.load(), 0);
    EXPECT_EQ(PLAX_FreeRelTimer(ahTimers[i]), 0);
  }
  EXPECT_EQ(PLAX_FreeRelTimer(hShort), 0);
  WaitForRunningCallbacks();
}

int DoNothing(void *) {
  return 0;
}

TEST(RelTimer, AtMost2000TimersExist) {
  std::vector<PLAX_TIMER_H> timers;
  // No other test keeps a timer alive; a timer freed while its callback ran is released by
  // the timer thread a moment later, so a short shortfall is waited out.
  WaitFor([&] {
    while (timers.size() <= PLAX_TIMER_MAX) {
      PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(DoNothing, PLAX_TIMER_MODE_PERIODIC);
      if (hTimer == nullptr) break;
      timers.push_back(hTimer);
    }
    return timers.size() >= PLAX_TIMER_MAX;
  });
  ASSERT_EQ(timers.size(), PLAX_TIMER_MAX);
  EXPECT_EQ(PLAX_CreateRelTimer(DoNothing, PLAX_TIMER_MODE_ONESHOT), nullptr);
  // A freed slot can be created again.
  ASSERT_EQ(PLAX_FreeRelTimer(timers.back()), 0);
  timers.back() = PLAX_CreateRelTimer(DoNothing, PLAX_TIMER_MODE_ONESHOT);
  ASSERT_NE(timers.back(), nullptr);
  for (PLAX_TIMER_H hTimer : timers)
    EXPECT_EQ(PLAX_FreeRelTimer(hTimer), 0);
}

struct SelfFree {
  PLAX_TIMER_H hTimer = nullptr;
  std::atomic<int> iCalls{0};
  std::atomic<int> iFreeResult{-100};
};

int FreeItself(void *pArg) {
  auto *pRun = static_cast<SelfFree *>(pArg);
  pRun->iCalls.fetch_add(1);
  pRun->iFreeResult.store(PLAX_FreeRelTimer(pRun->hTimer));
  return 0;
}

TEST(RelTimer, FreeFromInsideTheCallbackStopsIt) {
  SelfFree run;
  run.hTimer = PLAX_CreateRelTimer(FreeItself, PLAX_TIMER_MODE_PERIODIC);
  ASSERT_NE(run.hTimer, nullptr);
  ASSERT_EQ(PLAX_StartRelTimer(run.hTimer, 10, &run), 0);
  ASSERT_TRUE(WaitFor([&] { return run.iCalls.load() >= 1; }));
  PLAX_SleepMs(100);
  EXPECT_EQ(run.iCalls.load(), 1);  // not re-armed
  EXPECT_EQ(run.iFreeResult.load(), 0);
  EXPECT_EQ(PLAX_FreeRelTimer(run.hTimer), EINVAL);  // the handle died with the free
  WaitForRunningCallbacks();
}

// A callback that waits (bounded) for a lock held by the thread that frees its timer.
struct GatedCallback {
  PLAX_SEM_S stLock;  // a binary lock: count 0 while the test holds it
  std::atomic<int> iEntered{0};
  std::atomic<int> iGotLock{0};
  std::atomic<int> iCompleted{0};
};

int TakeTheLock(void *pArg) {
  auto *pRun = static_cast<GatedCallback *>(pArg);
  pRun->iEntered.fetch_add(1);
  if (PLAX_SemWaitTimeOut(&pRun->stLock, 5000) == 0) {
    pRun->iGotLock.fetch_add(1);
    (void)PLAX_SemPost(&pRun->stLock);
  }
  pRun->iCompleted.fetch_add(1);
  return 0;
}

TEST(RelTimer, FreeUnderALockTheRunningCallbackWaitsForReturnsAtOnce) {
  GatedCallback run;
  ASSERT_EQ(PLAX_SemInit(&run.stLock, 0, 0), 0);  // this thread holds the lock
  PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(TakeTheLock, PLAX_TIMER_MODE_PERIODIC);
  ASSERT_NE(hTimer, nullptr);
  ASSERT_EQ(PLAX_StartRelTimer(hTimer, 10, &run), 0);
  ASSERT_TRUE(WaitFor([&] { return run.iEntered.load() >= 1; }));
  ASSERT_EQ(PLAX_FreeRelTimer(hTimer), 0);
  EXPECT_EQ(run.iCompleted.load(), 0);  // returned while the callback still waited
  EXPECT_EQ(PLAX_StartRelTimer(hTimer, 10, &run), EINVAL);  // the handle died at once
  EXPECT_EQ(PLAX_FreeRelTimer(hTimer), EINVAL);
  ASSERT_EQ(PLAX_SemPost(&run.stLock), 0);  // unlock: the callback goes on and completes
  ASSERT_TRUE(WaitFor([&] { return run.iCompleted.load() >= 1; }));
  WaitForRunningCallbacks();
  EXPECT_EQ(run.iGotLock.load(), 1);
  EXPECT_EQ(run.iEntered.load(), 1);  // the periodic timer was not re-armed after it
  EXPECT_EQ(run.iCompleted.load(), 1);
  EXPECT_EQ(PLAX_SemDestroy(&run.stLock), 0);
}

struct CallCount {
  std::atomic<int> iCalls{0};
};

int NoteCall(void *pArg) {
  static_cast<CallCount *>(pArg)->iCalls.fetch_add(1);
  return 0;
}

// Freed at different points of a tick: at most the one callback that was already running when
// the free returned is seen after it, and none once that has returned.
TEST(RelTimer, NoCallbackStartsAfterFreeReturns) {
  constexpr int kRounds = 40;
  std::vector<CallCount> counts(kRounds);  // outlive the timers even if the service is wrong
  int aiAtFree[kRounds] = {};
  for (int i = 0; i < kRounds; ++i) {
    PLAX_TIMER_H hTimer = PLAX_CreateRelTimer(NoteCall, PLAX_TIMER_MODE_PERIODIC);
    ASSERT_NE(hTimer, nullptr);
    ASSERT_EQ(PLAX_StartRelTimer(hTimer, 10, &counts[i]), 0);
    PLAX_SleepMs(static_cast<uint32_t>(i % 4) * 7);
    ASSERT_EQ(PLAX_FreeRelTimer(hTimer), 0);
    aiAtFree[i] = counts[i].iCalls.load();
  }
  WaitForRunningCallbacks();
  int aiSettled[kRounds] = {};
  int iTotalCalls = 0;
  for (int i = 0; i < kRounds; ++i) {
    SCOPED_TRACE(i);
    aiSettled[i] = counts[i].iCalls.load();
    EXPECT_LE(aiSettled[i] - aiAtFree[i], 1);
    iTotalCalls += aiSettled[i];
  }
  EXPECT_GT(iTotalCalls, 0);  // some frees did meet timers that had fired
  PLAX_SleepMs(60);
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(counts[i].iCalls.load(), aiSettled[i]) << i;
}

TEST(RelTimer, BadHandlesAndArguments) {
  EXPECT_EQ(PLAX_CreateRelTimer(nullptr, PLAX_TIMER_MODE_PERIODIC), nullptr);
  EXPECT_EQ(PLAX_CreateRelTimer(DoNothing, 2), nullptr);
  EXPECT_EQ(PLAX_StartRelTimer(nullptr, 10, nullptr), EINVAL);
  EXPECT_EQ(PLAX_FreeRelTimer(nullptr), EINVAL);
  EXPECT_EQ(PLAX_FreeRelTimer(reinterpret_cast<PLAX_TIMER_H>(uintptr_t{0x7FF})), EINVAL);

  PLAX_TIMER_H hOld = PLAX_CreateRelTimer(DoNothing, PLAX_TIMER_MODE_ONESHOT);
  ASSERT_NE(hOld, nullptr);
  EXPECT_EQ(PLAX_StartRelTimer(hOld, 0, nullptr), EINVAL);
  ASSERT_EQ(PLAX_FreeRelTimer(hOld), 0);
  // The record is reused with a new handle; the stale one stays refused.
  PLAX_TIMER_H hNew = PLAX_CreateRelTimer(DoNothing, PLAX_TIMER_MODE_ONESHOT);
  ASSERT_NE(hNew, nullptr);
  EXPECT_NE(hNew, hOld);
  EXPECT_EQ(PLAX_StartRelTimer(hOld, 10, nullptr), EINVAL);
  EXPECT_EQ(PLAX_FreeRelTimer(hOld), EINVAL);
  EXPECT_EQ(PLAX_StartRelTimer(hNew, 10, nullptr), 0);
  EXPECT_EQ(PLAX_FreeRelTimer(hNew), 0);
}

}  // namespace
