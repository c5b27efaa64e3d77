// The channel's worker threads (keep-alive, statistics, key-frame request): start, bounded stop
// and the shared ownership of a worker between its owner and its thread.
#include <new>

#include "mmv/mmv_internal.h"

namespace {

constexpr uint32_t kWorkerSleepStepMs = 10;  // a stop is noticed within this

void ReleaseWorker(MmvWorker *pstWorker) {
  if (pstWorker->uiRefs.fetch_sub(1) != 1) return;
  (void)PLAX_SemDestroy(&pstWorker->stExitSem);
  delete pstWorker;
}

void *WorkerMain(void *pvArg) {
  auto *pstWorker = static_cast<MmvWorker *>(pvArg);
  pstWorker->pfnBody(pstWorker);
  (void)PLAX_SemPost(&pstWorker->stExitSem);
  ReleaseWorker(pstWorker);
  return nullptr;
}

}  // namespace

MmvWorker *MmvWorkerStart(MMVChannelInstance *pstMmv, MmvWorkerBody pfnBody) {
  auto *pstWorker = new (std::nothrow) MmvWorker();
  if (pstWorker == nullptr) return nullptr;
  pstWorker->pstMmv = pstMmv;
  pstWorker->pfnBody = pfnBody;
  if (!pstWorker->stGate.IsValid()) {
    delete pstWorker;
    return nullptr;
  }
  if (PLAX_SemInit(&pstWorker->stExitSem, 0, 0) != 0) {
    delete pstWorker;
    return nullptr;
  }
  if (PLAX_PthreadCreate(&pstWorker->hThread, nullptr, WorkerMain, pstWorker) != 0) {
    (void)PLAX_SemDestroy(&pstWorker->stExitSem);
    delete pstWorker;
    return nullptr;
  }
  return pstWorker;
}

int MmvWorkerStop(MmvWorker *pstWorker, uint32_t uiBoundMs) {
  if (pstWorker == nullptr) return 0;
  pstWorker->bStop.store(1);
  const int iWait = PLAX_SemWaitTimeOut(&pstWorker->stExitSem, uiBoundMs);
  if (iWait == 0) {
    (void)PLAX_PthreadJoin(pstWorker->hThread, nullptr);
  } else {
    {
      // Waits for a body inside its gate: short, as only the module's and the engine's own work
      // runs there (its log lines wait until it leaves).
      PlaxScopedLock lock(pstWorker->stGate.Get());
      pstWorker->bAbandoned = true;
    }
    (void)PLAX_PthreadDetach(pstWorker->hThread);
  }
  ReleaseWorker(pstWorker);
  return iWait == 0 ? 0 : 1;
}

bool MmvWorkerSleep(MmvWorker *pstWorker, uint32_t uiMs) {
  while (uiMs > 0) {
    if (pstWorker->IsStopping()) return false;
    const uint32_t uiStep = uiMs < kWorkerSleepStepMs ? uiMs : kWorkerSleepStepMs;
    (void)PLAX_SleepMs(uiStep);
    uiMs -= uiStep;
  }
  return !pstWorker->IsStopping();
}

bool MmvWorkerGate::Enter() {
  if (m_bHeld) return true;
  if (PLAX_MutexLock(m_pstWorker->stGate.Get()) != 0) return false;
  if (m_pstWorker->bAbandoned) {
    (void)PLAX_MutexUnLock(m_pstWorker->stGate.Get());
    return false;
  }
  m_bHeld = true;
  MmvLogHold();
  return true;
}

bool MmvWorkerGate::Leave() {
  if (!m_bHeld) return false;
  m_bHeld = false;
  (void)PLAX_MutexUnLock(m_pstWorker->stGate.Get());
  return MmvLogRelease();
}

bool MmvWorkerGate::LeaveForCall() {
  if (!m_bHeld) return false;
  if (!Leave()) return true;
  if (!Enter()) return false;  // given up on while the lines were written
  (void)Leave();               // nothing was written in between
  return true;
}
