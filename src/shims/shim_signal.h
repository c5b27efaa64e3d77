// A wake-up signal for the stand-ins' bounded waits, over the platform semaphore.
//
// A waiter keeps its state under a platform mutex, checks it, and when it has to wait calls
// WaitMs outside that mutex; the other side changes the state under the mutex and then posts. A
// post that finds nobody waiting is kept for the next wait, so a wake-up between the check and
// the wait is never lost; a waiter re-checks its state after every return of WaitMs.
#ifndef LUMORA_SHIMS_SHIM_SIGNAL_H
#define LUMORA_SHIMS_SHIM_SIGNAL_H

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/plax.h"

namespace lumora {
namespace shims {

class ShimSignal {
 public:
  ShimSignal() : m_bValid(PLAX_SemInit(&m_stSem, 0, 0) == 0) {}
  ~ShimSignal() {
    if (m_bValid) (void)PLAX_SemDestroy(&m_stSem);
  }
  ShimSignal(const ShimSignal &) = delete;
  ShimSignal &operator=(const ShimSignal &) = delete;

  void Post() {
    if (m_bValid) (void)PLAX_SemPost(&m_stSem);
  }
  // Returns once posted or after at most uiMs milliseconds (a semaphore that could not be made
  // sleeps the time out, so a waiter's loop never spins).
  void WaitMs(uint32_t uiMs) {
    if (m_bValid) {
      (void)PLAX_SemWaitTimeOut(&m_stSem, uiMs);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(uiMs));
  }

  // Milliseconds left until the deadline, rounded up (a wait never ends early by a fraction),
  // at most uiCapMs: a caller waiting longer simply waits again.
  template <class Clock, class Duration>
  static uint32_t MsUntil(const std::chrono::time_point<Clock, Duration> &deadline,
                          uint32_t uiCapMs = kMaxWaitMs) {
    const auto now = Clock::now();
    if (deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return left > static_cast<int64_t>(uiCapMs) ? uiCapMs : static_cast<uint32_t>(left);
  }
  static constexpr uint32_t kMaxWaitMs = 60000;

 private:
  PLAX_SEM_S m_stSem{};
  bool m_bValid;
};

}  // namespace shims
}  // namespace lumora

#endif  // LUMORA_SHIMS_SHIM_SIGNAL_H
