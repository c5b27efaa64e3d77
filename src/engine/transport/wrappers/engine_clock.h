// The clock behind every engine interval (timer deadlines, CPU sampling spacing, trace prefixes):
// the system's monotonic clock, so a step of the wall clock cannot stall or rush a timer. Tests
// install a clock of their own to drive time by hand.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_ENGINE_CLOCK_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_ENGINE_CLOCK_H

#include <cstdint>

namespace vxe_engine {

class EngineClock {
 public:
  virtual ~EngineClock() = default;
  // Nanoseconds from an arbitrary origin; never goes backwards.
  virtual int64_t NowNs() const = 0;
};

// Reads the installed clock (the monotonic system clock unless a test installed one).
int64_t EngineNowNs();
inline int64_t EngineNowMs() {
  return EngineNowNs() / 1000000;
}

// Installs pClock for every engine interval; null restores the monotonic system clock. The clock
// must outlive every engine object that may read it; any thread may read it meanwhile.
void SetEngineClock(const EngineClock *pClock);

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_ENGINE_CLOCK_H
