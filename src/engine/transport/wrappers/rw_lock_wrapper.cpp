#include "engine/transport/wrappers/rw_lock_wrapper.h"

#include <new>

namespace vxe_engine {

RWLockWrapper *RWLockWrapper::CreateRWLock() {
  RWLockLinux *pLock = new (std::nothrow) RWLockLinux();
  if (pLock != nullptr) (void)pLock->Init();  // the static initialiser already made it usable
  return pLock;
}

int RWLockLinux::Init() {
  if (m_bInit) return 0;
  const int iErr = pthread_rwlock_init(&m_stLock, nullptr);
  m_bInit = iErr == 0;
  return iErr;
}

RWLockLinux::~RWLockLinux() {
  (void)pthread_rwlock_destroy(&m_stLock);
}

}  // namespace vxe_engine
