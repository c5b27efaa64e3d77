// Engine threads, events and their timer: start and stop, a start given up late, stop time-outs,
// waits, and timers that keep time against a hand-driven clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/rw_lock_wrapper.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/engine_test_clock.h"
#include "engine/transport/thread_names.h"

using namespace vxe_engine;

namespace {

struct Counter {
  std::atomic<int> iCalls{0};
  std::atomic<int> iStopAfter{-1};  // return 0 at this call count
  std::atomic<bool> bBlock{false};
};

int CountingRun(void *pObject) {
  Counter *pCounter = static_cast<Counter *>(pObject);
  const int iCall = ++pCounter->iCalls;
  while (pCounter->bBlock.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  return iCall == pCounter->iStopAfter.load() ? 0 : 1;
}

class WaitLimits {
 public:
  WaitLimits(unsigned long uiStart, unsigned long uiStop) {
    ThreadLinux::SetWaitLimitsForTest(uiStart, uiStop);
  }
  ~WaitLimits() {
    ThreadLinux::SetWaitLimitsForTest(0, 0);
    ThreadLinux::SetStartHookForTest(nullptr);
  }
};

}  // namespace

TEST(EngineThread, RunsUntilStoppedAndStopReportsTheEnd) {
  Counter counter;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(&CountingRun, &counter, kNormalPriority, "TestThread"));
  ASSERT_NE(thread, nullptr);
  unsigned int uiId = 0;
  ASSERT_TRUE(thread->Start(uiId));
  EXPECT_TRUE(WaitFor([&] { return counter.iCalls.load() >= 5; }));
  EXPECT_TRUE(thread->Stop());
  const int iAfterStop = counter.iCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(counter.iCalls.load(), iAfterStop) << "the function ran after Stop returned";
  EXPECT_FALSE(thread->SetAffinity(nullptr, 0));
}

TEST(EngineThread, FunctionThatReturnsZeroRunsOnceAndStopsAtOnce) {
  Counter counter;
  counter.iStopAfter = 1;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(&CountingRun, &counter, kHighPriority, nullptr));
  unsigned int uiId = 0;
  ASSERT_TRUE(thread->Start(uiId));
  EXPECT_TRUE(thread->Stop());
  EXPECT_EQ(counter.iCalls.load(), 1);
}

TEST(EngineThread, StartWithoutFunctionFailsAndSecondStartIsRefused) {
  std::unique_ptr<ThreadWrapper> none(
      ThreadWrapper::CreateThread(nullptr, nullptr, kNormalPriority, "none"));
  ASSERT_NE(none, nullptr);
  unsigned int uiId = 0;
  EXPECT_FALSE(none->Start(uiId));
  EXPECT_TRUE(none->Stop());  // nothing ever ran

  Counter counter;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(&CountingRun, &counter, kNormalPriority, "twice"));
  ASSERT_TRUE(thread->Start(uiId));
  EXPECT_FALSE(thread->Start(uiId));
  EXPECT_TRUE(thread->Stop());
}

TEST(EngineThread, OverlongNameStillMakesAWorkingThread) {
  Counter counter;
  const std::string name(80, 'n');
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(&CountingRun, &counter, kLowPriority, name.c_str()));
  ASSERT_NE(thread, nullptr);
  unsigned int uiId = 0;
  ASSERT_TRUE(thread->Start(uiId));
  EXPECT_TRUE(WaitFor([&] { return counter.iCalls.load() >= 1; }));
  EXPECT_TRUE(thread->Stop());
}

// The system name is there as soon as Start returns: tools and tests that list threads by name
// rely on it.
// Many starts, because the window in which a thread could still be nameless is short.
TEST(EngineThread, AStartedThreadAlreadyCarriesItsSystemName) {
  int iNameless = 0;
  for (int i = 0; i < 100; ++i) {
    Counter counter;
    std::unique_ptr<ThreadWrapper> thread(
        ThreadWrapper::CreateThread(&CountingRun, &counter, kLowPriority, "NamedAtStartThread"));
    ASSERT_NE(thread, nullptr);
    unsigned int uiId = 0;
    ASSERT_TRUE(thread->Start(uiId));
    if (CountThreadsNamed("NamedAtStartThread") != 1) ++iNameless;
    ASSERT_TRUE(thread->Stop());
    // A stopped thread is still on its way out of the process when Stop returns: it would be
    // counted with the next one, and the listing can pass over a thread while another leaves.
    // The next start waits until this one is gone.
    ASSERT_EQ(ThreadsNamedSettledAt("NamedAtStartThread", 0), 0);
  }
  EXPECT_EQ(iNameless, 0);
}

std::atomic<bool> g_bReleaseLateThread{false};
void SlowStartHook() {
  for (int i = 0; i < 5000 && !g_bReleaseLateThread.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A thread that starts only after Start gave up must never call its function, even though its
// owner deleted the thread object (and the object the function would use) at once.
TEST(EngineThread, LateStartAfterDeletionNeverRunsTheFunction) {
  WaitLimits limits(30, 0);
  g_bReleaseLateThread = false;
  ThreadLinux::SetStartHookForTest(&SlowStartHook);
  auto pCounter = std::make_unique<Counter>();
  Counter *pRaw = pCounter.get();
  ThreadWrapper *pThread = ThreadWrapper::CreateThread(&CountingRun, pRaw, kNormalPriority, "late");
  ASSERT_NE(pThread, nullptr);
  unsigned int uiId = 0;
  EXPECT_FALSE(pThread->Start(uiId));
  delete pThread;
  ThreadLinux::SetStartHookForTest(nullptr);
  const int iCallsBefore = pRaw->iCalls.load();
  g_bReleaseLateThread = true;  // the late thread now reaches its start
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(iCallsBefore, 0);
  EXPECT_EQ(pRaw->iCalls.load(), 0);
}

TEST(EngineThread, StopTimesOutWhileTheFunctionBlocksAndSucceedsLater) {
  WaitLimits limits(0, 40);
  Counter counter;
  counter.bBlock = true;
  std::unique_ptr<ThreadWrapper> thread(
      ThreadWrapper::CreateThread(&CountingRun, &counter, kNormalPriority, "blocked"));
  unsigned int uiId = 0;
  ASSERT_TRUE(thread->Start(uiId));
  ASSERT_TRUE(WaitFor([&] { return counter.iCalls.load() >= 1; }));
  EXPECT_FALSE(thread->Stop());
  counter.bBlock = false;
  ThreadLinux::SetWaitLimitsForTest(0, 0);
  EXPECT_TRUE(thread->Stop());
  EXPECT_EQ(counter.iCalls.load(), 1);
}

// What a thread leaves to the C library at its end (its thread-local storage, its stack) is done
// with when Stop returns: the owner may tear down at once. A thread-local object whose destructor
// takes a while stands for it.
std::atomic<bool> g_bThreadLocalGone{false};
struct SlowThreadLocal {
  ~SlowThreadLocal() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    g_bThreadLocalGone = true;
  }
  int iTouched = 0;
};
int RunOnceWithThreadLocal(void *) {
  thread_local SlowThreadLocal stLocal;
  ++stLocal.iTouched;
  return 0;
}

TEST(EngineThread, StopReturnsOnceTheThreadHasFullyEnded) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    g_bThreadLocalGone = false;
    std::unique_ptr<ThreadWrapper> thread(
        ThreadWrapper::CreateThread(&RunOnceWithThreadLocal, nullptr, kNormalPriority, "tls"));
    ASSERT_NE(thread, nullptr);
    unsigned int uiId = 0;
    ASSERT_TRUE(thread->Start(uiId));
    EXPECT_TRUE(thread->Stop());
    EXPECT_TRUE(g_bThreadLocalGone.load()) << "the thread was still ending";
    EXPECT_TRUE(thread->Stop()) << "a second Stop finds the thread ended";
  }
}

TEST(EngineEvent, WaitResultsAndAutoReset) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->Wait(0), kEventTimeout);
  EXPECT_EQ(event->Wait(5), kEventTimeout);
  EXPECT_TRUE(event->Set());
  EXPECT_EQ(event->Wait(0), kEventSignaled);
  EXPECT_EQ(event->Wait(0), kEventTimeout) << "a signalled wait leaves the event down";
  EXPECT_TRUE(event->Set());
  EXPECT_TRUE(event->Reset());
  EXPECT_EQ(event->Wait(0), kEventTimeout);
  EXPECT_TRUE(event->StopTimer()) << "no timer running";
}

TEST(EngineEvent, OneSetWakesEveryWaiter) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  std::atomic<int> iWoken{0};
  std::atomic<int> iWaiting{0};
  auto waiter = [&] {
    ++iWaiting;
    if (event->Wait(5000) == kEventSignaled) ++iWoken;
  };
  std::thread a(waiter), b(waiter);
  ASSERT_TRUE(WaitFor([&] { return iWaiting.load() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // both inside Wait
  EXPECT_TRUE(event->Set());
  a.join();
  b.join();
  EXPECT_EQ(iWoken.load(), 2);
}

// Counts the event's signals while the test drives the clock; each step of one period must give
// exactly one signal, however long the whole run, so nothing drifts.
class EngineEventTimer : public ::testing::Test {
 protected:
  void SetUp() override { m_event.reset(EventWrapper::Create()); }
  void TearDown() override {
    EXPECT_TRUE(m_event->StopTimer());
    m_event.reset();
  }
  // Advances the clock by llMs and returns whether the event was set within the bound.
  bool StepAndExpectSignal(int64_t llMs) {
    m_clock.AdvanceMs(llMs);
    return m_event->Wait(2000) == kEventSignaled;
  }
  bool NoSignalWithin(unsigned long uiMs) { return m_event->Wait(uiMs) == kEventTimeout; }

  ManualEngineClock m_clock;
  std::unique_ptr<EventWrapper> m_event;
};

TEST_F(EngineEventTimer, PeriodicTimerFiresOncePerPeriodWithoutDrift) {
  ASSERT_TRUE(m_event->StartTimer(true, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // first pass takes its start
  EXPECT_TRUE(NoSignalWithin(30)) << "the clock has not moved";
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(StepAndExpectSignal(10));
    ASSERT_TRUE(NoSignalWithin(2)) << "more than one signal for one period";
  }
  // Half periods: a signal only every second step.
  for (int i = 0; i < 10; ++i) {
    m_clock.AdvanceMs(5);
    if (i % 2 == 0) {
      EXPECT_TRUE(NoSignalWithin(40));
    } else {
      EXPECT_EQ(m_event->Wait(2000), kEventSignaled);
    }
  }
  EXPECT_FALSE(m_event->StartTimer(true, 20)) << "a running periodic timer refuses";
}

TEST_F(EngineEventTimer, OneShotTimerFiresOnceAndRestartsWithTheNewPeriod) {
  ASSERT_TRUE(m_event->StartTimer(false, 30));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(NoSignalWithin(30));
  EXPECT_TRUE(StepAndExpectSignal(30));
  m_clock.AdvanceMs(300);
  EXPECT_TRUE(NoSignalWithin(60)) << "a one-shot timer fires once";
  ASSERT_TRUE(m_event->StartTimer(false, 50));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  m_clock.AdvanceMs(40);
  EXPECT_TRUE(NoSignalWithin(40));
  EXPECT_TRUE(StepAndExpectSignal(10));
}

TEST(EngineEventTimerRealClock, PeriodicTimerKeepsCountOverABoundedRun) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  ASSERT_TRUE(event->StartTimer(true, 10));
  int iSignals = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(500)) {
    if (event->Wait(100) == kEventSignaled) ++iSignals;
  }
  EXPECT_TRUE(event->StopTimer());
  // About 50 periods; deadlines from the start time make lost signals impossible except by
  // coalescing under heavy load, so the count stays near the figure (generous bounds).
  EXPECT_GE(iSignals, 20);
  EXPECT_LE(iSignals, 52);
}

TEST(EngineLocks, CriticalSectionIsRecursiveAndRwLockShares) {
  std::unique_ptr<CriticalSectionWrapper> section(CriticalSectionWrapper::CreateCriticalSection());
  section->Enter();
  section->Enter();
  section->Leave();
  section->Leave();
  std::atomic<bool> bEntered{false};
  std::thread other([&] {
    section->Enter();
    bEntered = true;
    section->Leave();
  });
  other.join();
  EXPECT_TRUE(bEntered.load());

  std::unique_ptr<RWLockWrapper> lock(RWLockWrapper::CreateRWLock());
  ASSERT_EQ(lock->AcquireLockShared(), 0);
  std::atomic<int> iSharedInOther{-1};
  std::thread reader([&] {
    iSharedInOther = lock->AcquireLockShared();
    (void)lock->ReleaseLockShared();
  });
  reader.join();
  EXPECT_EQ(iSharedInOther.load(), 0) << "two readers at once";
  EXPECT_EQ(lock->ReleaseLockShared(), 0);
  EXPECT_EQ(lock->AcquireLockExclusive(), 0);
  EXPECT_EQ(lock->ReleaseLockExclusive(), 0);
}
