#include "engine/transport/wrappers/in_flight_calls.h"

#include <algorithm>

#include "engine/transport/wrappers/trace.h"
#include "engine/transport/wrappers/wrappers_internal.h"

namespace vxe_engine {

InFlightCalls::InFlightCalls() {
  if (pthread_mutex_init(&m_stMutex, nullptr) != 0) return;
  if (InitMonotonicCond(&m_stCond) != 0) {
    (void)pthread_mutex_destroy(&m_stMutex);
    return;
  }
  m_bReady = true;
}

InFlightCalls::~InFlightCalls() {
  if (!m_bReady) return;
  (void)pthread_cond_destroy(&m_stCond);
  (void)pthread_mutex_destroy(&m_stMutex);
}

void InFlightCalls::Begin(const void *pTarget) {
  if (!m_bReady) return;
  PthreadLock lock(&m_stMutex);
  if (lock.Locked()) m_calls.push_back(Call{pTarget, pthread_self()});
}

void InFlightCalls::End(const void *pTarget) {
  if (!m_bReady) return;
  PthreadLock lock(&m_stMutex);
  if (!lock.Locked()) return;
  const pthread_t self = pthread_self();
  const auto it = std::find_if(m_calls.begin(), m_calls.end(), [&](const Call &call) {
    return call.pTarget == pTarget && pthread_equal(call.thread, self) != 0;
  });
  if (it == m_calls.end()) return;
  m_calls.erase(it);
  (void)pthread_cond_broadcast(&m_stCond);
}

bool InFlightCalls::BusyLocked(const void *pTarget) const {
  const pthread_t self = pthread_self();
  return std::any_of(m_calls.begin(), m_calls.end(), [&](const Call &call) {
    return call.pTarget == pTarget && pthread_equal(call.thread, self) == 0;
  });
}

bool InFlightCalls::WaitIdle(const void *pTarget, uint32_t uiMaxMs) {
  if (pTarget == nullptr) return true;
  if (!m_bReady) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "calls through %p not tracked", pTarget);
    return false;
  }
  const int64_t llDeadlineNs = SystemMonotonicNs() + int64_t{uiMaxMs} * 1000000;
  bool bIdle = true;
  {
    PthreadLock lock(&m_stMutex);
    if (!lock.Locked()) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "calls through %p: lock failed", pTarget);
      return false;
    }
    while (BusyLocked(pTarget)) {
      if (WaitCondUntil(&m_stCond, &m_stMutex, llDeadlineNs) != 0 &&
          SystemMonotonicNs() >= llDeadlineNs) {
        bIdle = !BusyLocked(pTarget);
        break;
      }
    }
  }
  if (!bIdle) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "calls through %p still running after %u ms",
              pTarget, uiMaxMs);
  }
  return bIdle;
}

}  // namespace vxe_engine
