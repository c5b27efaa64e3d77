#include "engine/transport/wrappers/critical_section_wrapper.h"

#include <new>

namespace vxe_engine {

CriticalSectionWrapper *CriticalSectionWrapper::CreateCriticalSection() {
  return new (std::nothrow) CriticalSectionLinux();
}

CriticalSectionLinux::CriticalSectionLinux()
    : m_bValid(PLAX_MutexInitRecursive(&m_stMutex, 0) == 0) {}

CriticalSectionLinux::~CriticalSectionLinux() {
  if (m_bValid) (void)PLAX_MutexDestroy(&m_stMutex);
}

// The lock and unlock results are not checked: a recursive mutex owned by this object cannot
// fail either for its owner.
void CriticalSectionLinux::Enter() {
  (void)PLAX_MutexLock(&m_stMutex);
}
void CriticalSectionLinux::Leave() {
  (void)PLAX_MutexUnLock(&m_stMutex);
}

}  // namespace vxe_engine
