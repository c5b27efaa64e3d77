// The reader/writer discipline of the engine's managers (channel manager, input manager): every
// sub-interface operation that looks up a managed object holds a read scope for as long as it
// uses the object; a manager removes objects only under a write scope.
//
// Scopes of one thread on one manager do not nest a write scope inside a read scope (the lock is
// not recursive). A read scope on the input manager may hold a read scope on the channel manager
// and the other way round: both are shared acquisitions.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_MANAGER_BASE_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_MANAGER_BASE_H

namespace vxe_engine {

class RWLockWrapper;

class ViEManagerBase {
 public:
  ViEManagerBase();
  virtual ~ViEManagerBase();
  ViEManagerBase(const ViEManagerBase &) = delete;
  ViEManagerBase &operator=(const ViEManagerBase &) = delete;

  // False when the lock could not be created (memory short); such a manager must not be used.
  bool IsValid() const { return m_pInstanceLock != nullptr; }

  // Prefer the scopes below; these exist for the scopes and for code that must hand a lock over.
  void ReadLockManager() const;
  void ReleaseLockManager() const;
  void WriteLockManager();
  void ReleaseWriteLockManager();

 private:
  RWLockWrapper *m_pInstanceLock;
};

// Holds the manager's lock shared for its lifetime and counts the managed-item scopes open on it.
class ViEManagerScopedBase {
 public:
  explicit ViEManagerScopedBase(const ViEManagerBase &stManager);
  ~ViEManagerScopedBase();
  ViEManagerScopedBase(const ViEManagerScopedBase &) = delete;
  ViEManagerScopedBase &operator=(const ViEManagerScopedBase &) = delete;

  int ItemCount() const { return m_iRefCount; }

 protected:
  const ViEManagerBase *m_pManager;

 private:
  friend class ViEManagedItemScopedBase;
  int m_iRefCount = 0;  // the owning thread only
};

// Holds the manager's lock exclusive for its lifetime.
class ViEManagerWriteScoped {
 public:
  explicit ViEManagerWriteScoped(ViEManagerBase &stManager);
  ~ViEManagerWriteScoped();
  ViEManagerWriteScoped(const ViEManagerWriteScoped &) = delete;
  ViEManagerWriteScoped &operator=(const ViEManagerWriteScoped &) = delete;

 private:
  ViEManagerBase *m_pManager;
};

// One managed item in use under a read scope: adds 1 to the scope's count for its lifetime.
class ViEManagedItemScopedBase {
 public:
  explicit ViEManagedItemScopedBase(ViEManagerScopedBase &stScope);
  ~ViEManagedItemScopedBase();
  ViEManagedItemScopedBase(const ViEManagedItemScopedBase &) = delete;
  ViEManagedItemScopedBase &operator=(const ViEManagedItemScopedBase &) = delete;

 protected:
  ViEManagerScopedBase *m_pScope;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_MANAGER_BASE_H
