// Calls made through a registered pointer (a callback, a child module) after the lock that
// guards the pointer was released. Whoever withdraws the pointer waits, bounded, until the calls
// through it on other threads have returned; the object behind it may be freed afterwards. A
// call on the withdrawing thread itself (a callback that withdraws itself) is not waited for.
//
// The pattern: under the registration lock read the pointer and Begin a call through it; release
// the lock; call; End. To withdraw: under the registration lock clear the pointer; release the
// lock; WaitIdle. A Begin is thus never made through a pointer that WaitIdle has seen withdrawn.
//
// Threads: any.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_IN_FLIGHT_CALLS_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_IN_FLIGHT_CALLS_H

#include <pthread.h>

#include <cstdint>
#include <vector>

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

class InFlightCalls {
 public:
  // How long a withdrawal waits for running calls at most.
  static constexpr uint32_t kDefaultWaitMs = 5000;

  InFlightCalls();
  ~InFlightCalls();
  InFlightCalls(const InFlightCalls &) = delete;
  InFlightCalls &operator=(const InFlightCalls &) = delete;

  // A call through pTarget starts / ends on the calling thread.
  void Begin(const void *pTarget);
  void End(const void *pTarget);
  // Waits until no other thread is inside a call through pTarget, for at most uiMaxMs; false
  // (traced) when calls were still running then, or when the tracker could not be set up or
  // locked (nothing is known then).
  bool WaitIdle(const void *pTarget, uint32_t uiMaxMs = kDefaultWaitMs);

 private:
  struct Call {
    const void *pTarget;
    pthread_t thread;
  };
  bool BusyLocked(const void *pTarget) const;

  pthread_mutex_t m_stMutex;
  pthread_cond_t m_stCond;
  bool m_bReady = false;
  std::vector<Call> m_calls;  // under m_stMutex
};

// Begins a call in its constructor and ends it in its destructor.
class InFlightCall {
 public:
  InFlightCall(InFlightCalls &calls, const void *pTarget) : m_calls(calls), m_pTarget(pTarget) {}
  ~InFlightCall() { m_calls.End(m_pTarget); }
  InFlightCall(const InFlightCall &) = delete;
  InFlightCall &operator=(const InFlightCall &) = delete;

 private:
  InFlightCalls &m_calls;
  const void *m_pTarget;
};

// One registered callback pointer, called without the lock that guards it.
template <class T>
class CallbackSlot {
 public:
  // Replaces the pointer; returns once calls through the old one on other threads have ended
  // (bounded, see InFlightCalls): false when they were still running then, so the caller must
  // not free the old callback.
  bool Set(T *pCallback) {
    T *pOld = nullptr;
    {
      CriticalSectionScoped lock(&m_lock);
      pOld = m_pCallback;
      m_pCallback = pCallback;
    }
    return pOld == nullptr || pOld == pCallback || m_calls.WaitIdle(pOld);
  }
  bool Registered() {
    CriticalSectionScoped lock(&m_lock);
    return m_pCallback != nullptr;
  }
  // fn(T &) with the registered callback, no lock held; false (fn not called) when none is.
  template <class Fn>
  bool Call(Fn fn) {
    T *pCallback = nullptr;
    {
      CriticalSectionScoped lock(&m_lock);
      pCallback = m_pCallback;
      if (pCallback == nullptr) return false;
      m_calls.Begin(pCallback);
    }
    InFlightCall call(m_calls, pCallback);
    fn(*pCallback);
    return true;
  }

 private:
  CriticalSectionLinux m_lock;  // guards the pointer
  T *m_pCallback = nullptr;
  InFlightCalls m_calls;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_IN_FLIGHT_CALLS_H
