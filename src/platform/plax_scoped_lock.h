// Scoped guard over the platform mutex, for C++ code of every subsystem.
#ifndef LUMORA_PLATFORM_PLAX_SCOPED_LOCK_H
#define LUMORA_PLATFORM_PLAX_SCOPED_LOCK_H

#include "platform/plax.h"

// Locks the mutex for the lifetime of the guard. A failed lock (null or uninitialised mutex) is
// reported by IsLocked() and then nothing is unlocked at the end.
class PlaxScopedLock {
 public:
  explicit PlaxScopedLock(PLAX_MUTEX_S *pstMutex)
      : m_pstMutex(pstMutex), m_bLocked(PLAX_MutexLock(pstMutex) == 0) {}
  ~PlaxScopedLock() {
    if (m_bLocked) (void)PLAX_MutexUnLock(m_pstMutex);
  }
  PlaxScopedLock(const PlaxScopedLock &) = delete;
  PlaxScopedLock &operator=(const PlaxScopedLock &) = delete;

  bool IsLocked() const { return m_bLocked; }

 private:
  PLAX_MUTEX_S *m_pstMutex;
  bool m_bLocked;
};

// A platform mutex owned by an object: initialised in the constructor (recursive on request),
// destroyed in the destructor. Get() gives the handle for PlaxScopedLock and condition waits.
class PlaxMutex {
 public:
  explicit PlaxMutex(bool bRecursive = false) {
    m_iInitResult =
        bRecursive ? PLAX_MutexInitRecursive(&m_stMutex, 0) : PLAX_MutexInit(&m_stMutex, nullptr);
  }
  ~PlaxMutex() {
    if (m_iInitResult == 0) (void)PLAX_MutexDestroy(&m_stMutex);
  }
  PlaxMutex(const PlaxMutex &) = delete;
  PlaxMutex &operator=(const PlaxMutex &) = delete;

  PLAX_MUTEX_S *Get() { return &m_stMutex; }
  bool IsValid() const { return m_iInitResult == 0; }

 private:
  PLAX_MUTEX_S m_stMutex = PLAX_MUTEX_INITIALIZER;
  int m_iInitResult = -1;
};

#endif  // LUMORA_PLATFORM_PLAX_SCOPED_LOCK_H
