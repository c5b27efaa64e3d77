// Prints the event timer's wake-up lateness (median and p99) at the 10 ms and 33 ms cadences
// over a bounded run, and the trace's delivered lines per second from four threads.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/trace.h"

using namespace vxe_engine;
using Clock = std::chrono::steady_clock;

namespace {

void TimerLateness(unsigned long uiPeriodMs, int iPeriods) {
  std::unique_ptr<EventWrapper> event(EventWrapper::Create());
  std::vector<double> lateUs;
  lateUs.reserve(static_cast<size_t>(iPeriods));
  const auto start = Clock::now();
  if (!event->StartTimer(true, uiPeriodMs)) {
    std::printf("timer %lu ms: could not start\n", uiPeriodMs);
    return;
  }
  for (int i = 1; i <= iPeriods; ++i) {
    if (event->Wait(uiPeriodMs * 10) != kEventSignaled) continue;
    const auto due = start + std::chrono::milliseconds(uiPeriodMs * static_cast<unsigned>(i));
    lateUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - due).count());
  }
  (void)event->StopTimer();
  if (lateUs.empty()) return;
  std::sort(lateUs.begin(), lateUs.end());
  const double dMedian = lateUs[lateUs.size() / 2];
  const double dP99 = lateUs[std::min(lateUs.size() - 1, lateUs.size() * 99 / 100)];
  std::printf("event timer %2lu ms: %zu wake-ups, lateness median %.0f us, p99 %.0f us\n",
              uiPeriodMs, lateUs.size(), dMedian, dP99);
}

class CountingCallback : public TraceCallback {
 public:
  void Print(int, TraceLevel, char *, int, int iFlag) override {
    if (iFlag == 1) ++m_ullQueued;
  }
  std::atomic<unsigned long long> m_ullQueued{0};
};

void TraceThroughput() {
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 50000;
  CountingCallback callback;
  Trace::CreateTrace();
  (void)Trace::SetTraceCallback(&callback);
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) {
        VXE_TRACE(kTraceKindKeyEvent, kTraceInfo, t, "bench line %d of thread %d", i, t);
      }
    });
  }
  for (auto &th : threads)
    th.join();
  Trace::Flush();
  const double dSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  (void)Trace::SetTraceCallback(nullptr);
  Trace::ReturnTrace();
  const unsigned long long ullDelivered = callback.m_ullQueued.load();
  std::printf(
      "trace, %d threads: %d lines traced, %llu delivered (%.1f%%), %.0f delivered lines/s, "
      "%.0f traced lines/s\n",
      kThreads, kThreads * kLinesPerThread, ullDelivered,
      100.0 * static_cast<double>(ullDelivered) / (kThreads * kLinesPerThread),
      static_cast<double>(ullDelivered) / dSeconds, kThreads * kLinesPerThread / dSeconds);
}

}  // namespace

int main() {
  TimerLateness(10, 300);
  TimerLateness(33, 100);
  TraceThroughput();
  return 0;
}
