#include "engine/channel/core/vie_ref_count.h"

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

ViERefCount::ViERefCount() : m_pCrit(CriticalSectionWrapper::CreateCriticalSection()) {}

ViERefCount::~ViERefCount() {
  delete m_pCrit;
}

ViERefCount &ViERefCount::operator++() {
  CriticalSectionScoped lock(m_pCrit);
  m_iCount.fetch_add(1);
  return *this;
}

ViERefCount &ViERefCount::operator--() {
  CriticalSectionScoped lock(m_pCrit);
  m_iCount.fetch_sub(1);
  return *this;
}

void ViERefCount::Reset() {
  CriticalSectionScoped lock(m_pCrit);
  m_iCount.store(0);
}

}  // namespace vxe_engine
