// Threads, mutexes (static, recursive), condition variables and semaphores.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

namespace {

constexpr int kThreads = 16;

// Releases every waiting thread at once, so that they race on their first call.
class StartGate {
 public:
  void Wait() {
    m_iArrived.fetch_add(1);
    while (!m_bOpen.load())
      sched_yield();
  }
  void OpenWhenAllArrived(int iCount) {
    while (m_iArrived.load() < iCount)
      sched_yield();
    m_bOpen.store(true);
  }

 private:
  std::atomic<int> m_iArrived{0};
  std::atomic<bool> m_bOpen{false};
};

struct ContentionRun {
  PLAX_MUTEX_S *pstMutex;
  StartGate *pGate;
  long lCounter;  // guarded by *pstMutex
  int iIncrements;
  std::atomic<int> iLockFailures{0};
};

void *ContendingWorker(void *pArg) {
  auto *pRun = static_cast<ContentionRun *>(pArg);
  pRun->pGate->Wait();
  for (int i = 0; i < pRun->iIncrements; ++i) {
    if (PLAX_MutexLock(pRun->pstMutex) != 0) {
      pRun->iLockFailures.fetch_add(1);
      continue;
    }
    const long lValue = pRun->lCounter;  // a torn update shows up as a lost increment
    sched_yield();
    pRun->lCounter = lValue + 1;
    (void)PLAX_MutexUnLock(pRun->pstMutex);
  }
  return nullptr;
}

// Every round uses a fresh statically declared mutex that the threads lock for the first time
// together, so its initialisation on first lock runs under contention.
TEST(StaticMutex, FirstLockRaceAndContention) {
  constexpr int kRounds = 20;
  constexpr int kIncrements = 200;
  const PLAX_MUTEX_S stFresh = PLAX_MUTEX_INITIALIZER;
  std::vector<PLAX_MUTEX_S> mutexes(kRounds, stFresh);
  for (int iRound = 0; iRound < kRounds; ++iRound) {
    SCOPED_TRACE(iRound);
    StartGate gate;
    ContentionRun run{&mutexes[iRound], &gate, 0, kIncrements};
    PLAX_THREAD_T astThreads[kThreads];
    for (auto &stThread : astThreads) {
      ASSERT_EQ(PLAX_PthreadCreate(&stThread, nullptr, ContendingWorker, &run), 0);
    }
    gate.OpenWhenAllArrived(kThreads);
    for (auto &stThread : astThreads)
      ASSERT_EQ(PLAX_PthreadJoin(stThread, nullptr), 0);
    EXPECT_EQ(run.iLockFailures.load(), 0);
    EXPECT_EQ(run.lCounter, static_cast<long>(kThreads) * kIncrements);
    EXPECT_EQ(PLAX_MutexDestroy(&mutexes[iRound]), 0);
  }
}

TEST(StaticMutex, GlobalDeclarationWorksWithoutInit) {
  static PLAX_MUTEX_S s_stMutex = PLAX_MUTEX_INITIALIZER;
  {
    PlaxScopedLock lock(&s_stMutex);
    EXPECT_TRUE(lock.IsLocked());
  }
  EXPECT_EQ(PLAX_MutexLock(&s_stMutex), 0);  // the guard released it
  EXPECT_EQ(PLAX_MutexUnLock(&s_stMutex), 0);
}

struct RecursiveRun {
  PLAX_MUTEX_S *pstMutex;
  std::atomic<bool> bAcquired{false};
};

void *LockOnce(void *pArg) {
  auto *pRun = static_cast<RecursiveRun *>(pArg);
  if (PLAX_MutexLock(pRun->pstMutex) == 0) {
    pRun->bAcquired.store(true);
    (void)PLAX_MutexUnLock(pRun->pstMutex);
  }
  return nullptr;
}

TEST(RecursiveMutex, OwnerRelocksAndOthersWaitForTheLastUnlock) {
  PLAX_MUTEX_S stMutex;
  memset(&stMutex, 0, sizeof(stMutex));
  ASSERT_EQ(PLAX_MutexInitRecursive(&stMutex, 0), 0);
  ASSERT_EQ(PLAX_MutexLock(&stMutex), 0);
  ASSERT_EQ(PLAX_MutexLock(&stMutex), 0);
  ASSERT_EQ(PLAX_MutexLock(&stMutex), 0);

  RecursiveRun run{&stMutex};
  PLAX_THREAD_T stThread;
  ASSERT_EQ(PLAX_PthreadCreate(&stThread, nullptr, LockOnce, &run), 0);
  EXPECT_EQ(PLAX_MutexUnLock(&stMutex), 0);
  EXPECT_EQ(PLAX_MutexUnLock(&stMutex), 0);
  PLAX_SleepMs(50);
  EXPECT_FALSE(run.bAcquired.load());  // still held once
  EXPECT_EQ(PLAX_MutexUnLock(&stMutex), 0);
  ASSERT_EQ(PLAX_PthreadJoin(stThread, nullptr), 0);
  EXPECT_TRUE(run.bAcquired.load());
  EXPECT_EQ(PLAX_MutexDestroy(&stMutex), 0);
}

TEST(Mutex, ArgumentAndStateErrors) {
  EXPECT_EQ(PLAX_MutexLock(nullptr), -1);
  EXPECT_EQ(PLAX_MutexUnLock(nullptr), -1);
  EXPECT_EQ(PLAX_MutexDestroy(nullptr), -1);
  EXPECT_EQ(PLAX_MutexInit(nullptr, nullptr), -1);
  EXPECT_EQ(PLAX_MutexInitRecursive(nullptr, 0), -1);

  PLAX_MUTEX_S stZeroed;  // neither initialised nor static: refused, not undefined behaviour
  memset(&stZeroed, 0, sizeof(stZeroed));
  EXPECT_NE(PLAX_MutexLock(&stZeroed), 0);
  EXPECT_NE(PLAX_MutexUnLock(&stZeroed), 0);
  EXPECT_EQ(PLAX_MutexDestroy(&stZeroed), -1);

  PLAX_MUTEX_S stStatic = PLAX_MUTEX_INITIALIZER;
  EXPECT_EQ(PLAX_MutexDestroy(&stStatic), 0);  // never locked: nothing to destroy

  PLAX_MUTEX_S stPlain;
  ASSERT_EQ(PLAX_MutexInit(&stPlain, nullptr), 0);
  EXPECT_EQ(PLAX_MutexLock(&stPlain), 0);
  EXPECT_EQ(PLAX_MutexUnLock(&stPlain), 0);
  EXPECT_EQ(PLAX_MutexDestroy(&stPlain), 0);
  EXPECT_NE(PLAX_MutexLock(&stPlain), 0);  // destroyed
}

struct Mailbox {
  PLAX_MUTEX_S stMutex = PLAX_MUTEX_INITIALIZER;
  PLAX_COND_S stCond;
  int iValue = 0;  // guarded by stMutex
};

void *Producer(void *pArg) {
  auto *pBox = static_cast<Mailbox *>(pArg);
  PLAX_SleepMs(10);
  (void)PLAX_MutexLock(&pBox->stMutex);
  pBox->iValue = 42;
  (void)PLAX_PthreadCondSignal(&pBox->stCond);
  (void)PLAX_MutexUnLock(&pBox->stMutex);
  return nullptr;
}

TEST(Condition, WaitWakesOnSignal) {
  Mailbox box;
  ASSERT_EQ(PLAX_PthreadCondInit(&box.stCond, nullptr), 0);
  PLAX_THREAD_T stThread;
  ASSERT_EQ(PLAX_MutexLock(&box.stMutex), 0);
  ASSERT_EQ(PLAX_PthreadCreate(&stThread, nullptr, Producer, &box), 0);
  while (box.iValue == 0)
    ASSERT_EQ(PLAX_PthreadCondWait(&box.stCond, &box.stMutex), 0);
  EXPECT_EQ(box.iValue, 42);
  EXPECT_EQ(PLAX_MutexUnLock(&box.stMutex), 0);
  ASSERT_EQ(PLAX_PthreadJoin(stThread, nullptr), 0);

  EXPECT_EQ(PLAX_PthreadCondInit(nullptr, nullptr), -1);
  EXPECT_EQ(PLAX_PthreadCondWait(nullptr, &box.stMutex), -1);
  EXPECT_EQ(PLAX_PthreadCondWait(&box.stCond, nullptr), -1);
  EXPECT_EQ(PLAX_PthreadCondSignal(nullptr), -1);
  EXPECT_EQ(PLAX_PthreadCondBroadcast(nullptr), -1);
  EXPECT_EQ(PLAX_PthreadCondBroadcast(&box.stCond), 0);
  EXPECT_EQ(PLAX_PthreadCondDestroy(&box.stCond), 0);
  EXPECT_EQ(PLAX_MutexDestroy(&box.stMutex), 0);
}

TEST(Semaphore, TimesOutThenCountsPosts) {
  PLAX_SEM_S stSem;
  ASSERT_EQ(PLAX_SemInit(&stSem, 0, 0), 0);
  const uint64_t ulStart = PLAX_GetMonoTimeUs();
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 50), ETIMEDOUT);
  EXPECT_GE(PLAX_GetMonoTimeUs() - ulStart, 50000u);     // it did wait the whole time-out
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 0), ETIMEDOUT);  // 0 polls

  EXPECT_EQ(PLAX_SemPost(&stSem), 0);
  EXPECT_EQ(PLAX_SemPost(&stSem), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 0), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 0), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 10), ETIMEDOUT);
  EXPECT_EQ(PLAX_SemDestroy(&stSem), 0);
  EXPECT_EQ(PLAX_SemDestroy(&stSem), -1);  // already destroyed
  EXPECT_EQ(PLAX_SemPost(&stSem), -1);
}

TEST(Semaphore, InitialCountAndNullRecord) {
  PLAX_SEM_S stSem;
  ASSERT_EQ(PLAX_SemInit(&stSem, 1, 2), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 0), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 0), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 0), ETIMEDOUT);
  EXPECT_EQ(PLAX_SemDestroy(&stSem), 0);
  EXPECT_EQ(PLAX_SemInit(nullptr, 0, 0), -1);
  EXPECT_EQ(PLAX_SemPost(nullptr), -1);
  EXPECT_EQ(PLAX_SemWaitTimeOut(nullptr, 1), -1);
  EXPECT_EQ(PLAX_SemDestroy(nullptr), -1);
}

void *PostLater(void *pArg) {
  PLAX_SleepMs(20);
  (void)PLAX_SemPost(static_cast<PLAX_SEM_S *>(pArg));
  return nullptr;
}

TEST(Semaphore, PostFromAnotherThreadEndsTheWait) {
  PLAX_SEM_S stSem;
  ASSERT_EQ(PLAX_SemInit(&stSem, 0, 0), 0);
  PLAX_THREAD_T stThread;
  ASSERT_EQ(PLAX_PthreadCreate(&stThread, nullptr, PostLater, &stSem), 0);
  EXPECT_EQ(PLAX_SemWaitTimeOut(&stSem, 10000), 0);
  ASSERT_EQ(PLAX_PthreadJoin(stThread, nullptr), 0);
  EXPECT_EQ(PLAX_SemDestroy(&stSem), 0);
}

struct SchedSeen {
  int iPolicy = -1;
  PLAX_THREAD_T stSelf;
};

void *ReportScheduling(void *pArg) {
  auto *pSeen = static_cast<SchedSeen *>(pArg);
  struct sched_param stParam;
  (void)pthread_getschedparam(pthread_self(), &pSeen->iPolicy, &stParam);
  pSeen->stSelf = PLAX_PthreadSelf();
  return pArg;
}

TEST(Thread, RealTimeAttributesRunAsOrdinaryThread) {
  pthread_attr_t stAttr;
  ASSERT_EQ(pthread_attr_init(&stAttr), 0);
  struct sched_param stParam = {};
  stParam.sched_priority = 10;
  ASSERT_EQ(pthread_attr_setinheritsched(&stAttr, PTHREAD_EXPLICIT_SCHED), 0);
  ASSERT_EQ(pthread_attr_setschedpolicy(&stAttr, SCHED_FIFO), 0);
  ASSERT_EQ(pthread_attr_setschedparam(&stAttr, &stParam), 0);
  SchedSeen seen;
  PLAX_THREAD_T stThread;
  ASSERT_EQ(PLAX_PthreadCreate(&stThread, &stAttr, ReportScheduling, &seen), 0);
  void *pResult = nullptr;
  ASSERT_EQ(PLAX_PthreadJoin(stThread, &pResult), 0);
  EXPECT_EQ(pResult, &seen);
  EXPECT_EQ(seen.iPolicy, SCHED_OTHER);
  EXPECT_TRUE(pthread_equal(seen.stSelf, stThread));
  (void)pthread_attr_destroy(&stAttr);
}

TEST(Thread, ArgumentErrorsLeaveHandleUntouched) {
  EXPECT_EQ(PLAX_PthreadCreate(nullptr, nullptr, ReportScheduling, nullptr), EINVAL);
  PLAX_THREAD_T stThread = PLAX_PthreadSelf();
  EXPECT_EQ(PLAX_PthreadCreate(&stThread, nullptr, nullptr, nullptr), EINVAL);
  EXPECT_TRUE(pthread_equal(stThread, PLAX_PthreadSelf()));
}

std::atomic<int> g_iDetachedDone{0};

void *DetachSelf(void *) {
  const int iRet = PLAX_PthreadDetach(PLAX_PthreadSelf());
  g_iDetachedDone.store(iRet == 0 ? 1 : -1);
  return nullptr;
}

TEST(Thread, WorkerDetachesItself) {
  PLAX_THREAD_T stThread;
  ASSERT_EQ(PLAX_PthreadCreate(&stThread, nullptr, DetachSelf, nullptr), 0);
  for (int i = 0; i < 500 && g_iDetachedDone.load() == 0; ++i)
    PLAX_SleepMs(10);
  EXPECT_EQ(g_iDetachedDone.load(), 1);
}

void *RecordThreadId(void *pArg) {
  *static_cast<uint32_t *>(pArg) = PLAX_GetThreadId();
  return nullptr;
}

TEST(Thread, IdIsTheKernelThreadIdAndDiffersPerThread) {
  const uint32_t uiMine = PLAX_GetThreadId();
  EXPECT_EQ(uiMine, static_cast<uint32_t>(syscall(SYS_gettid)));
  EXPECT_EQ(PLAX_GetThreadId(), uiMine);
  uint32_t uiOther = 0;
  PLAX_THREAD_T stThread;
  ASSERT_EQ(PLAX_PthreadCreate(&stThread, nullptr, RecordThreadId, &uiOther), 0);
  ASSERT_EQ(PLAX_PthreadJoin(stThread, nullptr), 0);
  EXPECT_NE(uiOther, 0u);
  EXPECT_NE(uiOther, uiMine);
}

}  // namespace
