// The worker pool of the frame loop: n - 1 threads that take queued jobs, three blocking lists
// (free job records, queued jobs, finished jobs) and the job records themselves. The calling
// thread is the pool's thread 0 and codes its own band beside the workers.
//
// Every wait on a list is bounded: a worker idle between frames wakes at the bound to look at
// the exit flag, and the calling thread gives up on a list after the bound with a log line and
// an error. A job that the queued list refuses runs on the calling thread instead and is
// finished like a worker's, so that no band is lost.
#include <errno.h>
#include <sched.h>

#include <atomic>

#include "codec/h264/encoder_internal.h"
#include "platform/plax.h"

// Test hooks, declared by the pool's tests: the bound of one list wait, and the number of
// coming pushes onto a queued list that fail as a thread-library error would.
std::atomic<uint32_t> g_uiQv264PoolWaitMs{30000};
std::atomic<int32_t> g_iQv264PoolFailQueuedPushes{0};

namespace {

// A condition whose wait ends at a deadline, over a semaphore: waiters count themselves under
// the list's mutex, and a broadcast (with the mutex held) posts once for every counted waiter.
// A post that races with a time-out only wakes a later waiter early, which looks again.
struct TimedCond {
  PLAX_SEM_S stSem;
  int32_t iWaiters;
};

constexpr int32_t kNotLocked = -2;  // the wait could not take the mutex back

uint64_t NowMs() {
  return PLAX_GetMonoTimeUs() / 1000u;
}

}  // namespace

struct QV264E_SYNC_LIST {
  void *apItems[kQv264eMaxThreads + 1];  // null-terminated
  int32_t iCapacity;
  int32_t iCount;
  std::atomic<int32_t> iCountSeen;  // iCount, stored under the mutex, for a look without it
  int32_t bReady;                   // mutex and conditions are initialised
  PLAX_MUTEX_S stMutex;
  TimedCond stFilled;
  TimedCond stEmptied;
};

struct QV264E_JOB {
  uint32_t (*pfnRun)(void *pArg);
  void *pArg;
  uint32_t uiResult;
};

struct QV264E_THREADPOOL {
  QV264E_CTX *pstCtx;  // the main context: its log
  int32_t bExit;       // read and written under the queued list's mutex
  int32_t bFailed;     // the calling thread only: a wait ran out, no job is queued any more
  int32_t iThreads;
  int32_t iStarted;  // worker threads running (handles 1 .. iStarted)
  int32_t iExited;   // the calling thread only: workers whose end the exit semaphore reported
  int32_t bExitSemReady;
  PLAX_SEM_S stExited;  // posted by each worker as its last act
  PLAX_THREAD_T ahThread[kQv264eMaxThreads];
  QV264E_SYNC_LIST stFree;
  QV264E_SYNC_LIST stQueued;
  QV264E_SYNC_LIST stDone;
  QV264E_JOB astJobs[kQv264eMaxThreads];
};

namespace {

void *Worker(void *pArg);

int32_t InitCond(TimedCond *pCond) {
  pCond->iWaiters = 0;
  return PLAX_SemInit(&pCond->stSem, 0, 0) == 0 ? 0 : -1;
}

// With the mutex held: 0 when woken (the caller looks again), ETIMEDOUT at the deadline, another
// error from the semaphore; the mutex is held again on return unless the result is kNotLocked.
int32_t TimedWait(TimedCond *pCond, PLAX_MUTEX_S *pMutex, uint64_t ullDeadlineMs) {
  const uint64_t ullNow = NowMs();
  if (ullNow >= ullDeadlineMs) return ETIMEDOUT;
  ++pCond->iWaiters;
  PLAX_MutexUnLock(pMutex);
  const int32_t iRet =
      PLAX_SemWaitTimeOut(&pCond->stSem, static_cast<uint32_t>(ullDeadlineMs - ullNow));
  if (PLAX_MutexLock(pMutex) != 0) return kNotLocked;
  if (iRet != 0) {
    // Not woken: leave the count, or take the post a broadcast made for this waiter meanwhile.
    if (pCond->iWaiters > 0) {
      --pCond->iWaiters;
    } else {
      PLAX_SemWaitTimeOut(&pCond->stSem, 0);
    }
  }
  return iRet;
}

// With the mutex held.
void Broadcast(TimedCond *pCond) {
  for (; pCond->iWaiters > 0; --pCond->iWaiters)
    PLAX_SemPost(&pCond->stSem);
}

uint64_t Deadline() {
  return NowMs() + g_uiQv264PoolWaitMs.load();
}

void DestroyList(QV264E_SYNC_LIST *pList) {
  if (!pList->bReady) return;
  PLAX_SemDestroy(&pList->stFilled.stSem);
  PLAX_SemDestroy(&pList->stEmptied.stSem);
  PLAX_MutexDestroy(&pList->stMutex);
  pList->bReady = 0;
}

// Removes item i under the list's lock; the later items shift down.
void *TakeAt(QV264E_SYNC_LIST *pList, int32_t i) {
  void *pItem = pList->apItems[i];
  for (int32_t k = i; k < pList->iCount; ++k)
    pList->apItems[k] = pList->apItems[k + 1];
  --pList->iCount;
  pList->iCountSeen.store(pList->iCount, std::memory_order_release);
  return pItem;
}

// How long a thread that has just ended a job, or waits for one to end, looks again before it
// sleeps: waking a sleeping thread takes tens of microseconds, and the frame loop queues the next
// round's jobs, or a worker ends its band, well within this.
constexpr uint64_t kSpinUs = 200;

// Returns once the list holds an item or the spin time is over, without taking its mutex.
void SpinWhileEmpty(const QV264E_SYNC_LIST *pList) {
  const uint64_t ullEnd = PLAX_GetMonoTimeUs() + kSpinUs;
  while (pList->iCountSeen.load(std::memory_order_acquire) == 0 && PLAX_GetMonoTimeUs() < ullEnd)
    sched_yield();
}

}  // namespace

int32_t qv264_sync_frame_list_init(QV264E_SYNC_LIST *pList, int32_t iCapacity) {
  if (iCapacity < 1 || iCapacity > kQv264eMaxThreads) return -1;
  pList->iCapacity = iCapacity;
  pList->iCount = 0;
  pList->iCountSeen.store(0, std::memory_order_relaxed);
  for (void *&pItem : pList->apItems)
    pItem = nullptr;
  if (PLAX_MutexInit(&pList->stMutex, nullptr) != 0) return -1;
  if (InitCond(&pList->stFilled) != 0) {
    PLAX_MutexDestroy(&pList->stMutex);
    return -1;
  }
  if (InitCond(&pList->stEmptied) != 0) {
    PLAX_SemDestroy(&pList->stFilled.stSem);
    PLAX_MutexDestroy(&pList->stMutex);
    return -1;
  }
  pList->bReady = 1;
  return 0;
}

// 0, the thread library's error, or ETIMEDOUT when the list stayed full for the whole bound.
int32_t qv264_sync_frame_list_push(QV264E_SYNC_LIST *pList, void *pItem) {
  int32_t iRet = PLAX_MutexLock(&pList->stMutex);
  if (iRet != 0) return iRet;
  const uint64_t ullDeadline = Deadline();
  while (pList->iCount == pList->iCapacity) {
    iRet = TimedWait(&pList->stEmptied, &pList->stMutex, ullDeadline);
    if (iRet == kNotLocked) return iRet;
    if (iRet != 0 && pList->iCount == pList->iCapacity) {
      PLAX_MutexUnLock(&pList->stMutex);
      return iRet;
    }
  }
  pList->apItems[pList->iCount++] = pItem;
  pList->apItems[pList->iCount] = nullptr;
  pList->iCountSeen.store(pList->iCount, std::memory_order_release);
  Broadcast(&pList->stFilled);
  PLAX_MutexUnLock(&pList->stMutex);
  return 0;
}

// The newest item, or null on a thread-library error or when the list stayed empty for the
// whole bound.
void *qv264_sync_frame_list_pop(QV264E_SYNC_LIST *pList) {
  if (PLAX_MutexLock(&pList->stMutex) != 0) return nullptr;
  const uint64_t ullDeadline = Deadline();
  while (pList->iCount == 0) {
    const int32_t iRet = TimedWait(&pList->stFilled, &pList->stMutex, ullDeadline);
    if (iRet == kNotLocked) return nullptr;
    if (iRet != 0 && pList->iCount == 0) {
      PLAX_MutexUnLock(&pList->stMutex);
      return nullptr;
    }
  }
  void *pItem = TakeAt(pList, pList->iCount - 1);
  Broadcast(&pList->stEmptied);
  PLAX_MutexUnLock(&pList->stMutex);
  return pItem;
}

namespace {

void WorkerLoop(QV264E_THREADPOOL *pPool) {
  QV264E_SYNC_LIST *pQueued = &pPool->stQueued;
  for (;;) {
    SpinWhileEmpty(pQueued);
    if (PLAX_MutexLock(&pQueued->stMutex) != 0) return;
    // Idle between frames: each bound ends one wait, and the exit flag is looked at again.
    while (pQueued->iCount == 0 && !pPool->bExit) {
      const int32_t iRet = TimedWait(&pQueued->stFilled, &pQueued->stMutex, Deadline());
      if (iRet == kNotLocked) return;
      if (iRet != 0 && iRet != ETIMEDOUT) {
        PLAX_MutexUnLock(&pQueued->stMutex);
        return;
      }
    }
    if (pPool->bExit) {
      PLAX_MutexUnLock(&pQueued->stMutex);
      return;
    }
    QV264E_JOB *pJob = static_cast<QV264E_JOB *>(TakeAt(pQueued, 0));
    Broadcast(&pQueued->stEmptied);
    PLAX_MutexUnLock(&pQueued->stMutex);
    pJob->uiResult = pJob->pfnRun(pJob->pArg);
    if (qv264_sync_frame_list_push(&pPool->stDone, pJob) != 0) return;
  }
}

thread_local bool t_bPoolWorker = false;

void *Worker(void *pArg) {
  QV264E_THREADPOOL *pPool = static_cast<QV264E_THREADPOOL *>(pArg);
  t_bPoolWorker = true;
  WorkerLoop(pPool);
  PLAX_SemPost(&pPool->stExited);
  return nullptr;
}

}  // namespace

int32_t qv264_threadpool_init(QV264E_CTX *pCtx, QV264E_THREADPOOL **ppPool, int32_t iThreads) {
  *ppPool = nullptr;
  if (iThreads < 2 || iThreads > kQv264eMaxThreads) return -1;
  QV264E_THREADPOOL *pPool =
      static_cast<QV264E_THREADPOOL *>(QV264E_MmMalloc(&pCtx->stMM, sizeof(QV264E_THREADPOOL), 16));
  if (pPool == nullptr) return -1;
  pPool->pstCtx = pCtx;
  pPool->bExit = 0;
  pPool->bFailed = 0;
  pPool->iThreads = iThreads;
  pPool->iStarted = 0;
  pPool->iExited = 0;
  pPool->bExitSemReady = PLAX_SemInit(&pPool->stExited, 0, 0) == 0 ? 1 : 0;
  if (!pPool->bExitSemReady || qv264_sync_frame_list_init(&pPool->stFree, iThreads) != 0 ||
      qv264_sync_frame_list_init(&pPool->stQueued, iThreads) != 0 ||
      qv264_sync_frame_list_init(&pPool->stDone, iThreads) != 0) {
    qv264_threadpool_delete(pPool);
    return -1;
  }
  for (QV264E_JOB &job : pPool->astJobs) {
    if (&job - pPool->astJobs >= iThreads) break;
    if (qv264_sync_frame_list_push(&pPool->stFree, &job) != 0) {
      qv264_threadpool_delete(pPool);
      return -1;
    }
  }
  for (int32_t i = 1; i < iThreads; ++i) {
    if (PLAX_PthreadCreate(&pPool->ahThread[i], nullptr, Worker, pPool) != 0) {
      qv264_threadpool_delete(pPool);
      return -1;
    }
    pPool->iStarted = i;
  }
  *ppPool = pPool;
  return 0;
}

bool qv264_threadpool_on_worker() {
  return t_bPoolWorker;
}

bool qv264_threadpool_failed(const QV264E_THREADPOOL *pPool) {
  return pPool->bFailed != 0;
}

// 0 when the job is queued or, refused by the queue, was run here with its result kept for
// qv264_threadpool_wait; -1 when the pool failed before or no job record came free in time.
int32_t qv264_threadpool_run(QV264E_THREADPOOL *pPool, uint32_t (*pfnRun)(void *), void *pArg) {
  if (pPool->bFailed != 0) return -1;
  QV264E_JOB *pJob = static_cast<QV264E_JOB *>(qv264_sync_frame_list_pop(&pPool->stFree));
  if (pJob == nullptr) {
    QV264E_LOG(pPool->pstCtx, IQVVIDEO_ALG_LOG_ERROR,
               "worker pool: no free job record within %u ms\n", g_uiQv264PoolWaitMs.load());
    pPool->bFailed = 1;
    return -1;
  }
  pJob->pfnRun = pfnRun;
  pJob->pArg = pArg;
  pJob->uiResult = 0;
  int32_t iRet = 0;
  if (g_iQv264PoolFailQueuedPushes.load() > 0 && g_iQv264PoolFailQueuedPushes.fetch_sub(1) > 0) {
    iRet = EAGAIN;
  } else {
    iRet = qv264_sync_frame_list_push(&pPool->stQueued, pJob);
  }
  if (iRet == 0) return 0;
  QV264E_LOG(pPool->pstCtx, IQVVIDEO_ALG_LOG_WARNING,
             "worker pool: queueing a job failed (%d), it runs on the calling thread\n", iRet);
  pJob->uiResult = pfnRun(pArg);
  if (qv264_sync_frame_list_push(&pPool->stDone, pJob) == 0) return 0;
  QV264E_LOG(pPool->pstCtx, IQVVIDEO_ALG_LOG_ERROR, "worker pool: keeping a job's result failed\n");
  if (qv264_sync_frame_list_push(&pPool->stFree, pJob) != 0) pPool->bFailed = 1;
  return -1;
}

// The job's result, or IQV264E_ERR_THREAD_NUM on a thread-library error or when the job did not
// finish within the bound (the pool then takes no more jobs).
uint32_t qv264_threadpool_wait(QV264E_THREADPOOL *pPool, void *pArg) {
  QV264E_SYNC_LIST *pDone = &pPool->stDone;
  if (PLAX_MutexLock(&pDone->stMutex) != 0) return IQV264E_ERR_THREAD_NUM;
  const uint64_t ullDeadline = Deadline();
  const uint64_t ullSpinEnd = PLAX_GetMonoTimeUs() + kSpinUs;
  QV264E_JOB *pJob = nullptr;
  int32_t iRet = 0;
  for (bool bTimedOut = false;;) {
    for (int32_t i = 0; i < pDone->iCount; ++i) {
      if (static_cast<QV264E_JOB *>(pDone->apItems[i])->pArg == pArg) {
        pJob = static_cast<QV264E_JOB *>(TakeAt(pDone, i));
        break;
      }
    }
    if (pJob != nullptr || bTimedOut) break;
    if (PLAX_GetMonoTimeUs() < ullSpinEnd) {
      // The job may end in a moment: look again after giving the processor away once.
      PLAX_MutexUnLock(&pDone->stMutex);
      sched_yield();
      if (PLAX_MutexLock(&pDone->stMutex) != 0) {
        iRet = kNotLocked;
        break;
      }
      continue;
    }
    iRet = TimedWait(&pDone->stFilled, &pDone->stMutex, ullDeadline);
    if (iRet == ETIMEDOUT) bTimedOut = true;  // one last look
    if (iRet != 0 && iRet != ETIMEDOUT) break;
  }
  if (pJob == nullptr) {
    if (iRet != kNotLocked) PLAX_MutexUnLock(&pDone->stMutex);
    pPool->bFailed = 1;
    QV264E_LOG(pPool->pstCtx, IQVVIDEO_ALG_LOG_ERROR,
               "worker pool: a job did not finish within %u ms (%d)\n", g_uiQv264PoolWaitMs.load(),
               iRet);
    return IQV264E_ERR_THREAD_NUM;
  }
  Broadcast(&pDone->stEmptied);
  PLAX_MutexUnLock(&pDone->stMutex);
  const uint32_t uiResult = pJob->uiResult;
  if (qv264_sync_frame_list_push(&pPool->stFree, pJob) != 0) pPool->bFailed = 1;
  return uiResult;
}

// 0 once every worker has ended and the pool is torn down. A worker still inside a job when the
// wait bound runs out (a band that never ends) is not joined: -1 with a log line, and the pool,
// its lists and whatever the job uses stay in place for that worker; a later call waits again.
int32_t qv264_threadpool_delete(QV264E_THREADPOOL *pPool) {
  if (pPool == nullptr) return 0;
  if (pPool->stQueued.bReady && PLAX_MutexLock(&pPool->stQueued.stMutex) == 0) {
    pPool->bExit = 1;
    Broadcast(&pPool->stQueued.stFilled);
    PLAX_MutexUnLock(&pPool->stQueued.stMutex);
  }
  const uint64_t ullDeadline = Deadline();
  while (pPool->iExited < pPool->iStarted) {
    const uint64_t ullNow = NowMs();
    const uint32_t uiLeft = ullNow < ullDeadline ? static_cast<uint32_t>(ullDeadline - ullNow) : 0;
    if (PLAX_SemWaitTimeOut(&pPool->stExited, uiLeft) != 0) break;
    ++pPool->iExited;
  }
  if (pPool->iExited < pPool->iStarted) {
    QV264E_LOG(pPool->pstCtx, IQVVIDEO_ALG_LOG_ERROR,
               "worker pool: %d of %d workers still busy after %u ms, left running\n",
               pPool->iStarted - pPool->iExited, pPool->iStarted, g_uiQv264PoolWaitMs.load());
    return -1;
  }
  for (int32_t i = 1; i <= pPool->iStarted; ++i)
    PLAX_PthreadJoin(pPool->ahThread[i], nullptr);
  pPool->iStarted = 0;
  pPool->iExited = 0;
  DestroyList(&pPool->stFree);
  DestroyList(&pPool->stQueued);
  DestroyList(&pPool->stDone);
  if (pPool->bExitSemReady) PLAX_SemDestroy(&pPool->stExited);
  pPool->bExitSemReady = 0;
  return 0;
}
