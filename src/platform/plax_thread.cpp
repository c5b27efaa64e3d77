// Threads, mutexes, condition variables and semaphores.
#include "platform/plax.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "platform/plax_internal.h"
#include "platform/plax_scoped_lock.h"

namespace {

// The body of a platform mutex: the system mutex in the first 64 bytes, the initialisation
// state in the last word.
constexpr size_t kStateWord = 8;
static_assert(sizeof(pthread_mutex_t) <= kStateWord * sizeof(uint64_t),
              "the system mutex must fit the platform mutex body");
static_assert(alignof(pthread_mutex_t) <= alignof(uint64_t), "platform mutex alignment");

constexpr uint64_t kStateNone = 0;
constexpr uint64_t kStateInitialising = 1;
constexpr uint64_t kStateReady = 2;

constexpr uint32_t kInitMarker2 = 0x494E4954u;  // "INIT": initialised by a call, not static
constexpr uint32_t kSemMagic = 0x53454D41u;     // "SEMA"

pthread_mutex_t *SystemMutex(PLAX_MUTEX_S *pstMutex) {
  return reinterpret_cast<pthread_mutex_t *>(&pstMutex->aulBody[0]);
}

uint64_t LoadState(const PLAX_MUTEX_S *pstMutex) {
  return __atomic_load_n(&pstMutex->aulBody[kStateWord], __ATOMIC_ACQUIRE);
}

void StoreState(PLAX_MUTEX_S *pstMutex, uint64_t ulState) {
  __atomic_store_n(&pstMutex->aulBody[kStateWord], ulState, __ATOMIC_RELEASE);
}

bool IsStatic(const PLAX_MUTEX_S *pstMutex) {
  return pstMutex->uiMarker1 == PLAX_MUTEX_STATIC_MARKER1 &&
         pstMutex->uiMarker2 == PLAX_MUTEX_STATIC_MARKER2;
}

// Finishes a successful initialisation made by a call.
void MarkInitialised(PLAX_MUTEX_S *pstMutex) {
  pstMutex->uiMarker1 = PLAX_MUTEX_STATIC_MARKER1;
  pstMutex->uiMarker2 = kInitMarker2;
  StoreState(pstMutex, kStateReady);
}

bool SemReady(const PLAX_SEM_S *pstSem) {
  return pstSem != nullptr && pstSem->uiMagic == kSemMagic;
}

// The system mutex inside a platform mutex that has been initialised (or null when it is
// neither initialised nor statically declared); a static one is initialised here, race-free.
pthread_mutex_t *MutexReady(PLAX_MUTEX_S *pstMutex) {
  for (;;) {
    const uint64_t ulState = LoadState(pstMutex);
    if (ulState == kStateReady) return SystemMutex(pstMutex);
    if (!IsStatic(pstMutex)) return nullptr;
    if (ulState == kStateInitialising) {
      sched_yield();  // another thread is initialising it right now
      continue;
    }
    uint64_t ulExpected = kStateNone;
    if (!__atomic_compare_exchange_n(&pstMutex->aulBody[kStateWord], &ulExpected,
                                     kStateInitialising, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE)) {
      continue;
    }
    if (pthread_mutex_init(SystemMutex(pstMutex), nullptr) != 0) {
      StoreState(pstMutex, kStateNone);
      return nullptr;
    }
    StoreState(pstMutex, kStateReady);
    return SystemMutex(pstMutex);
  }
}

}  // namespace

int PlaxInitMonoCond(pthread_cond_t *pstCond) {
  pthread_condattr_t stAttr;
  int iRet = pthread_condattr_init(&stAttr);
  if (iRet != 0) return iRet;
  iRet = pthread_condattr_setclock(&stAttr, CLOCK_MONOTONIC);
  if (iRet == 0) iRet = pthread_cond_init(pstCond, &stAttr);
  (void)pthread_condattr_destroy(&stAttr);
  return iRet;
}

extern "C" {

/* ---- threads ---- */

int PLAX_PthreadCreate(PLAX_THREAD_T *pstThread, const PLAX_THREAD_ATTR_S *pstAttr,
                       PLAX_THREAD_FUNC pfnStart, void *pArg) {
  if (pstThread == nullptr || pfnStart == nullptr) return EINVAL;
  pthread_t stThread;
  if (pstAttr == nullptr) {
    const int iRet = pthread_create(&stThread, nullptr, pfnStart, pArg);
    if (iRet == 0) *pstThread = stThread;
    return iRet;
  }
  // Keep the caller's detach state and stack, but always ordinary time-sharing scheduling.
  int iDetach = PTHREAD_CREATE_JOINABLE;
  size_t ulStack = 0;
  size_t ulGuard = 0;
  int iRet = pthread_attr_getdetachstate(pstAttr, &iDetach);
  if (iRet == 0) iRet = pthread_attr_getstacksize(pstAttr, &ulStack);
  if (iRet == 0) iRet = pthread_attr_getguardsize(pstAttr, &ulGuard);
  if (iRet != 0) return iRet;
  pthread_attr_t stAttr;
  iRet = pthread_attr_init(&stAttr);
  if (iRet != 0) return iRet;
  struct sched_param stParam = {};
  stParam.sched_priority = 0;
  iRet = pthread_attr_setdetachstate(&stAttr, iDetach);
  if (iRet == 0) iRet = pthread_attr_setstacksize(&stAttr, ulStack);
  if (iRet == 0) iRet = pthread_attr_setguardsize(&stAttr, ulGuard);
  if (iRet == 0) iRet = pthread_attr_setinheritsched(&stAttr, PTHREAD_EXPLICIT_SCHED);
  if (iRet == 0) iRet = pthread_attr_setschedpolicy(&stAttr, SCHED_OTHER);
  if (iRet == 0) iRet = pthread_attr_setschedparam(&stAttr, &stParam);
  if (iRet == 0) iRet = pthread_create(&stThread, &stAttr, pfnStart, pArg);
  (void)pthread_attr_destroy(&stAttr);
  if (iRet == 0) *pstThread = stThread;
  return iRet;
}

int PLAX_PthreadJoin(PLAX_THREAD_T stThread, void **ppResult) {
  return pthread_join(stThread, ppResult);
}

PLAX_THREAD_T PLAX_PthreadSelf(void) {
  return pthread_self();
}

int PLAX_PthreadDetach(PLAX_THREAD_T stThread) {
  return pthread_detach(stThread);
}

uint32_t PLAX_GetThreadId(void) {
#if defined(__linux__)
  return static_cast<uint32_t>(syscall(SYS_gettid));
#elif defined(__APPLE__)
  uint64_t ulId = 0;
  (void)pthread_threadid_np(nullptr, &ulId);
  return static_cast<uint32_t>(ulId);
#else
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pthread_self()));
#endif
}

/* ---- mutexes ---- */

int PLAX_MutexInit(PLAX_MUTEX_S *pstMutex, const pthread_mutexattr_t *pstAttr) {
  if (pstMutex == nullptr) return -1;
  const int iRet = pthread_mutex_init(SystemMutex(pstMutex), pstAttr);
  if (iRet != 0) return iRet;
  MarkInitialised(pstMutex);
  return 0;
}

int PLAX_MutexInitRecursive(PLAX_MUTEX_S *pstMutex, uint32_t uiAttr) {
  (void)uiAttr;
  if (pstMutex == nullptr) return -1;
  pthread_mutexattr_t stAttr;
  if (pthread_mutexattr_init(&stAttr) != 0) return -1;
  int iRet = pthread_mutexattr_settype(&stAttr, PTHREAD_MUTEX_RECURSIVE);
  if (iRet == 0) iRet = pthread_mutex_init(SystemMutex(pstMutex), &stAttr);
  (void)pthread_mutexattr_destroy(&stAttr);
  if (iRet != 0) return -1;
  MarkInitialised(pstMutex);
  return 0;
}

int PLAX_MutexDestroy(PLAX_MUTEX_S *pstMutex) {
  if (pstMutex == nullptr) return -1;
  const uint64_t ulState = LoadState(pstMutex);
  if (ulState == kStateNone && IsStatic(pstMutex)) return 0;  // never locked: nothing to free
  if (ulState != kStateReady) return -1;
  if (pthread_mutex_destroy(SystemMutex(pstMutex)) != 0) return -1;
  StoreState(pstMutex, kStateNone);
  return 0;
}

int PLAX_MutexLock(PLAX_MUTEX_S *pstMutex) {
  if (pstMutex == nullptr) return -1;
  pthread_mutex_t *pstSys = MutexReady(pstMutex);
  if (pstSys == nullptr) return EINVAL;
  return pthread_mutex_lock(pstSys);
}

int PLAX_MutexUnLock(PLAX_MUTEX_S *pstMutex) {
  if (pstMutex == nullptr) return -1;
  if (LoadState(pstMutex) != kStateReady) return EINVAL;
  return pthread_mutex_unlock(SystemMutex(pstMutex));
}

/* ---- condition variables ---- */

int PLAX_PthreadCondInit(PLAX_COND_S *pstCond, const pthread_condattr_t *pstAttr) {
  if (pstCond == nullptr) return -1;
  return pthread_cond_init(pstCond, pstAttr) == 0 ? 0 : -1;
}

int PLAX_PthreadCondDestroy(PLAX_COND_S *pstCond) {
  if (pstCond == nullptr) return -1;
  return pthread_cond_destroy(pstCond) == 0 ? 0 : -1;
}

int PLAX_PthreadCondWait(PLAX_COND_S *pstCond, PLAX_MUTEX_S *pstMutex) {
  if (pstCond == nullptr || pstMutex == nullptr) return -1;
  if (LoadState(pstMutex) != kStateReady) return -1;
  return pthread_cond_wait(pstCond, SystemMutex(pstMutex));
}

int PLAX_PthreadCondSignal(PLAX_COND_S *pstCond) {
  if (pstCond == nullptr) return -1;
  return pthread_cond_signal(pstCond);
}

int PLAX_PthreadCondBroadcast(PLAX_COND_S *pstCond) {
  if (pstCond == nullptr) return -1;
  return pthread_cond_broadcast(pstCond);
}

/* ---- semaphores ---- */

int PLAX_SemInit(PLAX_SEM_S *pstSem, int iShared, uint32_t uiInitCount) {
  (void)iShared;
  if (pstSem == nullptr) return -1;
  int iRet = PLAX_MutexInit(&pstSem->stMutex, nullptr);
  if (iRet != 0) return iRet;
  iRet = PlaxInitMonoCond(&pstSem->stCond);
  if (iRet != 0) {
    (void)PLAX_MutexDestroy(&pstSem->stMutex);
    return iRet;
  }
  pstSem->uiCount = uiInitCount;
  pstSem->uiMagic = kSemMagic;
  return 0;
}

int PLAX_SemPost(PLAX_SEM_S *pstSem) {
  if (!SemReady(pstSem)) return -1;
  PlaxScopedLock lock(&pstSem->stMutex);
  if (!lock.IsLocked()) return -1;
  if (pstSem->uiCount == UINT32_MAX) return EOVERFLOW;
  ++pstSem->uiCount;
  return pthread_cond_signal(&pstSem->stCond);
}

int PLAX_SemWaitTimeOut(PLAX_SEM_S *pstSem, uint32_t uiTimeOutMs) {
  if (!SemReady(pstSem)) return -1;
  struct timespec stDeadline;
  PlaxMonoDeadline(uiTimeOutMs, &stDeadline);
  PlaxScopedLock lock(&pstSem->stMutex);
  if (!lock.IsLocked()) return -1;
  while (pstSem->uiCount == 0) {
    const int iRet =
        pthread_cond_timedwait(&pstSem->stCond, SystemMutex(&pstSem->stMutex), &stDeadline);
    if (iRet != 0 && pstSem->uiCount == 0) return iRet;  // ETIMEDOUT at the deadline
  }
  --pstSem->uiCount;
  return 0;
}

int PLAX_SemDestroy(PLAX_SEM_S *pstSem) {
  if (!SemReady(pstSem)) return -1;
  if (pthread_cond_destroy(&pstSem->stCond) != 0) return -1;
  if (PLAX_MutexDestroy(&pstSem->stMutex) != 0) return -1;
  pstSem->uiMagic = 0;
  return 0;
}

}  // extern "C"
