// The worker pool of the frame loop: n - 1 threads that take queued jobs, three blocking lists
// (free job records, queued jobs, finished jobs) and the job records themselves. The calling
// thread is the pool's thread 0 and codes its own band beside the workers.
#include "codec/h264/encoder_internal.h"
#include "platform/plax.h"

struct QV264E_SYNC_LIST {
  void *apItems[kQv264eMaxThreads + 1];  // null-terminated
  int32_t iCapacity;
  int32_t iCount;
  int32_t bReady;  // mutex and conditions are initialised
  PLAX_MUTEX_S stMutex;
  PLAX_COND_S stFilled;
  PLAX_COND_S stEmptied;
};

struct QV264E_JOB {
  uint32_t (*pfnRun)(void *pArg);
  void *pArg;
  uint32_t uiResult;
};

struct QV264E_THREADPOOL {
  int32_t bExit;  // read and written under the queued list's mutex
  int32_t iThreads;
  int32_t iStarted;  // worker threads running (handles 1 .. iStarted)
  PLAX_THREAD_T ahThread[kQv264eMaxThreads];
  QV264E_SYNC_LIST stFree;
  QV264E_SYNC_LIST stQueued;
  QV264E_SYNC_LIST stDone;
  QV264E_JOB astJobs[kQv264eMaxThreads];
};

namespace {

void *Worker(void *pArg);

void DestroyList(QV264E_SYNC_LIST *pList) {
  if (!pList->bReady) return;
  PLAX_PthreadCondDestroy(&pList->stFilled);
  PLAX_PthreadCondDestroy(&pList->stEmptied);
  PLAX_MutexDestroy(&pList->stMutex);
  pList->bReady = 0;
}

// Removes item i under the list's lock; the later items shift down.
void *TakeAt(QV264E_SYNC_LIST *pList, int32_t i) {
  void *pItem = pList->apItems[i];
  for (int32_t k = i; k < pList->iCount; ++k)
    pList->apItems[k] = pList->apItems[k + 1];
  --pList->iCount;
  return pItem;
}

}  // namespace

int32_t qv264_sync_frame_list_init(QV264E_SYNC_LIST *pList, int32_t iCapacity) {
  if (iCapacity < 1 || iCapacity > kQv264eMaxThreads) return -1;
  pList->iCapacity = iCapacity;
  pList->iCount = 0;
  for (void *&pItem : pList->apItems)
    pItem = nullptr;
  if (PLAX_MutexInit(&pList->stMutex, nullptr) != 0) return -1;
  if (PLAX_PthreadCondInit(&pList->stFilled, nullptr) != 0) {
    PLAX_MutexDestroy(&pList->stMutex);
    return -1;
  }
  if (PLAX_PthreadCondInit(&pList->stEmptied, nullptr) != 0) {
    PLAX_PthreadCondDestroy(&pList->stFilled);
    PLAX_MutexDestroy(&pList->stMutex);
    return -1;
  }
  pList->bReady = 1;
  return 0;
}

int32_t qv264_sync_frame_list_push(QV264E_SYNC_LIST *pList, void *pItem) {
  int32_t iRet = PLAX_MutexLock(&pList->stMutex);
  if (iRet != 0) return iRet;
  while (pList->iCount == pList->iCapacity) {
    iRet = PLAX_PthreadCondWait(&pList->stEmptied, &pList->stMutex);
    if (iRet != 0) {
      PLAX_MutexUnLock(&pList->stMutex);
      return iRet;
    }
  }
  pList->apItems[pList->iCount++] = pItem;
  pList->apItems[pList->iCount] = nullptr;
  PLAX_MutexUnLock(&pList->stMutex);
  PLAX_PthreadCondBroadcast(&pList->stFilled);
  return 0;
}

void *qv264_sync_frame_list_pop(QV264E_SYNC_LIST *pList) {
  if (PLAX_MutexLock(&pList->stMutex) != 0) return nullptr;
  while (pList->iCount == 0) {
    if (PLAX_PthreadCondWait(&pList->stFilled, &pList->stMutex) != 0) {
      PLAX_MutexUnLock(&pList->stMutex);
      return nullptr;
    }
  }
  void *pItem = TakeAt(pList, pList->iCount - 1);
  PLAX_PthreadCondBroadcast(&pList->stEmptied);
  PLAX_MutexUnLock(&pList->stMutex);
  return pItem;
}

namespace {

void *Worker(void *pArg) {
  QV264E_THREADPOOL *pPool = static_cast<QV264E_THREADPOOL *>(pArg);
  QV264E_SYNC_LIST *pQueued = &pPool->stQueued;
  for (;;) {
    if (PLAX_MutexLock(&pQueued->stMutex) != 0) return nullptr;
    while (pQueued->iCount == 0 && !pPool->bExit) {
      if (PLAX_PthreadCondWait(&pQueued->stFilled, &pQueued->stMutex) != 0) {
        PLAX_MutexUnLock(&pQueued->stMutex);
        return nullptr;
      }
    }
    if (pPool->bExit) {
      PLAX_MutexUnLock(&pQueued->stMutex);
      return nullptr;
    }
    QV264E_JOB *pJob = static_cast<QV264E_JOB *>(TakeAt(pQueued, 0));
    PLAX_PthreadCondBroadcast(&pQueued->stEmptied);
    PLAX_MutexUnLock(&pQueued->stMutex);
    pJob->uiResult = pJob->pfnRun(pJob->pArg);
    if (qv264_sync_frame_list_push(&pPool->stDone, pJob) != 0) return nullptr;
  }
}

}  // namespace

int32_t qv264_threadpool_init(QV264E_CTX *pCtx, QV264E_THREADPOOL **ppPool, int32_t iThreads) {
  *ppPool = nullptr;
  if (iThreads < 2 || iThreads > kQv264eMaxThreads) return -1;
  QV264E_THREADPOOL *pPool =
      static_cast<QV264E_THREADPOOL *>(QV264E_MmMalloc(&pCtx->stMM, sizeof(QV264E_THREADPOOL), 16));
  if (pPool == nullptr) return -1;
  pPool->iThreads = iThreads;
  if (qv264_sync_frame_list_init(&pPool->stFree, iThreads) != 0 ||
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

int32_t qv264_threadpool_run(QV264E_THREADPOOL *pPool, uint32_t (*pfnRun)(void *), void *pArg) {
  QV264E_JOB *pJob = static_cast<QV264E_JOB *>(qv264_sync_frame_list_pop(&pPool->stFree));
  if (pJob == nullptr) return -1;
  pJob->pfnRun = pfnRun;
  pJob->pArg = pArg;
  pJob->uiResult = 0;
  return qv264_sync_frame_list_push(&pPool->stQueued, pJob);
}

uint32_t qv264_threadpool_wait(QV264E_THREADPOOL *pPool, void *pArg) {
  QV264E_SYNC_LIST *pDone = &pPool->stDone;
  if (PLAX_MutexLock(&pDone->stMutex) != 0) return IQV264E_ERR_THREAD_NUM;
  QV264E_JOB *pJob = nullptr;
  while (pJob == nullptr) {
    for (int32_t i = 0; i < pDone->iCount; ++i) {
      if (static_cast<QV264E_JOB *>(pDone->apItems[i])->pArg == pArg) {
        pJob = static_cast<QV264E_JOB *>(TakeAt(pDone, i));
        break;
      }
    }
    if (pJob == nullptr && PLAX_PthreadCondWait(&pDone->stFilled, &pDone->stMutex) != 0) {
      PLAX_MutexUnLock(&pDone->stMutex);
      return IQV264E_ERR_THREAD_NUM;
    }
  }
  PLAX_PthreadCondBroadcast(&pDone->stEmptied);
  PLAX_MutexUnLock(&pDone->stMutex);
  const uint32_t uiResult = pJob->uiResult;
  qv264_sync_frame_list_push(&pPool->stFree, pJob);
  return uiResult;
}

void qv264_threadpool_delete(QV264E_THREADPOOL *pPool) {
  if (pPool == nullptr) return;
  if (pPool->stQueued.bReady && PLAX_MutexLock(&pPool->stQueued.stMutex) == 0) {
    pPool->bExit = 1;
    PLAX_PthreadCondBroadcast(&pPool->stQueued.stFilled);
    PLAX_MutexUnLock(&pPool->stQueued.stMutex);
  }
  for (int32_t i = 1; i <= pPool->iStarted; ++i)
    PLAX_PthreadJoin(pPool->ahThread[i], nullptr);
  pPool->iStarted = 0;
  DestroyList(&pPool->stFree);
  DestroyList(&pPool->stQueued);
  DestroyList(&pPool->stDone);
}
