#include "engine/channel/core/vie_manager_base.h"

#include "engine/transport/wrappers/rw_lock_wrapper.h"

namespace vxe_engine {

ViEManagerBase::ViEManagerBase() : m_pInstanceLock(RWLockWrapper::CreateRWLock()) {}

ViEManagerBase::~ViEManagerBase() {
  delete m_pInstanceLock;
}

void ViEManagerBase::ReadLockManager() const {
  if (m_pInstanceLock != nullptr) m_pInstanceLock->AcquireLockShared();
}

void ViEManagerBase::ReleaseLockManager() const {
  if (m_pInstanceLock != nullptr) m_pInstanceLock->ReleaseLockShared();
}

void ViEManagerBase::WriteLockManager() {
  if (m_pInstanceLock != nullptr) m_pInstanceLock->AcquireLockExclusive();
}

void ViEManagerBase::ReleaseWriteLockManager() {
  if (m_pInstanceLock != nullptr) m_pInstanceLock->ReleaseLockExclusive();
}

ViEManagerScopedBase::ViEManagerScopedBase(const ViEManagerBase &stManager)
    : m_pManager(&stManager) {
  m_pManager->ReadLockManager();
}

ViEManagerScopedBase::~ViEManagerScopedBase() {
  m_pManager->ReleaseLockManager();
}

ViEManagerWriteScoped::ViEManagerWriteScoped(ViEManagerBase &stManager) : m_pManager(&stManager) {
  m_pManager->WriteLockManager();
}

ViEManagerWriteScoped::~ViEManagerWriteScoped() {
  m_pManager->ReleaseWriteLockManager();
}

ViEManagedItemScopedBase::ViEManagedItemScopedBase(ViEManagerScopedBase &stScope)
    : m_pScope(&stScope) {
  ++m_pScope->m_iRefCount;
}

ViEManagedItemScopedBase::~ViEManagedItemScopedBase() {
  --m_pScope->m_iRefCount;
}

}  // namespace vxe_engine
