#include "engine/transport/wrappers/engine_clock.h"

#include <atomic>
#include <ctime>

namespace vxe_engine {

namespace {

std::atomic<const EngineClock *> g_pEngineClock{nullptr};

int64_t MonotonicNs() {
  struct timespec stNow = {};
  (void)clock_gettime(CLOCK_MONOTONIC, &stNow);
  return static_cast<int64_t>(stNow.tv_sec) * 1000000000 + stNow.tv_nsec;
}

}  // namespace

int64_t EngineNowNs() {
  const EngineClock *pClock = g_pEngineClock.load(std::memory_order_acquire);
  return pClock != nullptr ? pClock->NowNs() : MonotonicNs();
}

void SetEngineClock(const EngineClock *pClock) {
  g_pEngineClock.store(pClock, std::memory_order_release);
}

}  // namespace vxe_engine
