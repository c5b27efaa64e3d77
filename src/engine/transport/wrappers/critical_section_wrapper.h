// The engine's lock: a recursive critical section (the same thread may enter it again and must
// leave as often as it entered), and a scoped guard over it.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_CRITICAL_SECTION_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_CRITICAL_SECTION_WRAPPER_H

#include "platform/plax.h"

namespace vxe_engine {

class CriticalSectionWrapper {
 public:
  // A new recursive critical section owned by the caller; null only when memory is short.
  static CriticalSectionWrapper *CreateCriticalSection();
  virtual ~CriticalSectionWrapper() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// The recursive platform mutex behind CriticalSectionWrapper.
class CriticalSectionLinux : public CriticalSectionWrapper {
 public:
  CriticalSectionLinux();
  ~CriticalSectionLinux() override;
  CriticalSectionLinux(const CriticalSectionLinux &) = delete;
  CriticalSectionLinux &operator=(const CriticalSectionLinux &) = delete;
  void Enter() override;
  void Leave() override;

 private:
  PLAX_MUTEX_S m_stMutex = PLAX_MUTEX_INITIALIZER;
  bool m_bValid = false;
};

// Enters the section for the guard's lifetime; a null section is a no-op.
class CriticalSectionScoped {
 public:
  explicit CriticalSectionScoped(CriticalSectionWrapper *pSection) : m_pSection(pSection) {
    if (m_pSection != nullptr) m_pSection->Enter();
  }
  ~CriticalSectionScoped() {
    if (m_pSection != nullptr) m_pSection->Leave();
  }
  CriticalSectionScoped(const CriticalSectionScoped &) = delete;
  CriticalSectionScoped &operator=(const CriticalSectionScoped &) = delete;

 private:
  CriticalSectionWrapper *m_pSection;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_CRITICAL_SECTION_WRAPPER_H
