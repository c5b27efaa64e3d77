// Holds back a line that outside input can repeat at will (one per junk datagram): the first of
// a run goes out, then at most one per interval, carrying how many like it were held back since.
//
// Threads: any.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_LIMITER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_LIMITER_H

#include <cstdint>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/engine_clock.h"

namespace vxe_engine {

class TraceLimiter {
 public:
  static constexpr uint32_t kDefaultIntervalMs = 1000;

  explicit TraceLimiter(uint32_t uiIntervalMs = kDefaultIntervalMs)
      : m_llIntervalMs(uiIntervalMs) {}
  TraceLimiter(const TraceLimiter &) = delete;
  TraceLimiter &operator=(const TraceLimiter &) = delete;

  // True when this occurrence is to be traced; *puiHeld is then the number held back before it.
  bool Allow(uint32_t *puiHeld) {
    const int64_t llNowMs = EngineNowMs();
    CriticalSectionScoped lock(&m_lock);
    if (m_bStarted && llNowMs - m_llLastMs < m_llIntervalMs) {
      if (m_uiHeld < UINT32_MAX) ++m_uiHeld;
      return false;
    }
    m_bStarted = true;
    m_llLastMs = llNowMs;
    *puiHeld = m_uiHeld;
    m_uiHeld = 0;
    return true;
  }

 private:
  const int64_t m_llIntervalMs;
  CriticalSectionLinux m_lock;  // guards the three fields below
  bool m_bStarted = false;
  int64_t m_llLastMs = 0;
  uint32_t m_uiHeld = 0;
};

}  // namespace vxe_engine

// Traces a line through traceMacro (a VXE_TRACE-like macro taking level and format) when the
// limiter lets it through, with the held-back count appended when there was one.
#define VXE_TRACE_LIMITED(limiter, traceMacro, level, format, ...)                   \
  do {                                                                               \
    uint32_t uiHeld_ = 0;                                                            \
    if ((limiter).Allow(&uiHeld_)) {                                                 \
      if (uiHeld_ == 0) {                                                            \
        traceMacro(level, format, ##__VA_ARGS__);                                    \
      } else {                                                                       \
        traceMacro(level, format " (%u like it held back)", ##__VA_ARGS__, uiHeld_); \
      }                                                                              \
    }                                                                                \
  } while (0)

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_LIMITER_H
