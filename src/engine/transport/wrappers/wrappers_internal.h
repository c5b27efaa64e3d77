// Shared by the engine wrappers only: a mutex and a condition variable on the monotonic clock.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_WRAPPERS_INTERNAL_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_WRAPPERS_INTERNAL_H

#include <pthread.h>

#include <cstdint>

namespace vxe_engine {

// The monotonic system clock (never the injectable engine clock): real bounds on real waits.
int64_t SystemMonotonicNs();

// Initialises a condition variable that measures deadlines on the monotonic clock; 0 or the
// system's error.
int InitMonotonicCond(pthread_cond_t *pstCond);

// Waits on the condition until the monotonic deadline; the mutex must be held. 0 when woken,
// ETIMEDOUT at the deadline, another error number otherwise.
int WaitCondUntil(pthread_cond_t *pstCond, pthread_mutex_t *pstMutex, int64_t llDeadlineNs);

// Holds a plain pthread mutex for the guard's lifetime; Locked() tells whether it was taken.
class PthreadLock {
 public:
  explicit PthreadLock(pthread_mutex_t *pstMutex)
      : m_pstMutex(pstMutex), m_bLocked(pthread_mutex_lock(pstMutex) == 0) {}
  ~PthreadLock() {
    if (m_bLocked) (void)pthread_mutex_unlock(m_pstMutex);
  }
  PthreadLock(const PthreadLock &) = delete;
  PthreadLock &operator=(const PthreadLock &) = delete;
  bool Locked() const { return m_bLocked; }

 private:
  pthread_mutex_t *m_pstMutex;
  bool m_bLocked;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_WRAPPERS_INTERNAL_H
