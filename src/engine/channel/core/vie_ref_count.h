// The reference count of one engine sub-interface. Increment, decrement and reset run under the
// count's own lock; GetCount reads without it (the count is atomic).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_REF_COUNT_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_REF_COUNT_H

#include <atomic>
#include <cstdint>

namespace vxe_engine {

class CriticalSectionWrapper;

class ViERefCount {
 public:
  ViERefCount();
  ~ViERefCount();
  ViERefCount(const ViERefCount &) = delete;
  ViERefCount &operator=(const ViERefCount &) = delete;

  ViERefCount &operator++();
  // May take the count below 0 (an over-release is reported, not repaired).
  ViERefCount &operator--();
  void Reset();
  int GetCount() const { return m_iCount.load(); }
  bool IsValid() const { return m_pCrit != nullptr; }

 private:
  std::atomic<int32_t> m_iCount{0};
  CriticalSectionWrapper *m_pCrit;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_REF_COUNT_H
