// A hand-driven engine clock for tests.
#ifndef LUMORA_TESTS_ENGINE_TRANSPORT_ENGINE_TEST_CLOCK_H
#define LUMORA_TESTS_ENGINE_TRANSPORT_ENGINE_TEST_CLOCK_H

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>

#include "engine/transport/wrappers/engine_clock.h"

class ManualEngineClock : public vxe_engine::EngineClock {
 public:
  ManualEngineClock() { vxe_engine::SetEngineClock(this); }
  ~ManualEngineClock() override { vxe_engine::SetEngineClock(nullptr); }
  int64_t NowNs() const override { return m_llNowNs.load(); }
  void AdvanceMs(int64_t llMs) { m_llNowNs.fetch_add(llMs * 1000000); }

 private:
  std::atomic<int64_t> m_llNowNs{1000000000};
};

// Waits (bounded, polling every millisecond) until pred holds; its final value.
template <class Pred>
bool WaitFor(Pred pred, int iMaxMs = 5000) {
  for (int i = 0; i < iMaxMs; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

#endif  // LUMORA_TESTS_ENGINE_TRANSPORT_ENGINE_TEST_CLOCK_H
