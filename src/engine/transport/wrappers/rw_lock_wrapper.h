// A reader/writer lock (not recursive). Each operation returns the system call's result.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_RW_LOCK_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_RW_LOCK_WRAPPER_H

#include <pthread.h>

namespace vxe_engine {

class RWLockWrapper {
 public:
  // A new initialised lock owned by the caller; null only when memory is short.
  static RWLockWrapper *CreateRWLock();
  virtual ~RWLockWrapper() = default;
  virtual int AcquireLockExclusive() = 0;
  virtual int ReleaseLockExclusive() = 0;
  virtual int AcquireLockShared() = 0;
  virtual int ReleaseLockShared() = 0;
  virtual int Init() = 0;
};

class RWLockLinux : public RWLockWrapper {
 public:
  RWLockLinux() = default;
  ~RWLockLinux() override;
  RWLockLinux(const RWLockLinux &) = delete;
  RWLockLinux &operator=(const RWLockLinux &) = delete;
  int AcquireLockExclusive() override { return pthread_rwlock_wrlock(&m_stLock); }
  int ReleaseLockExclusive() override { return pthread_rwlock_unlock(&m_stLock); }
  int AcquireLockShared() override { return pthread_rwlock_rdlock(&m_stLock); }
  int ReleaseLockShared() override { return pthread_rwlock_unlock(&m_stLock); }
  int Init() override;

 private:
  pthread_rwlock_t m_stLock = PTHREAD_RWLOCK_INITIALIZER;
  bool m_bInit = false;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_RW_LOCK_WRAPPER_H
