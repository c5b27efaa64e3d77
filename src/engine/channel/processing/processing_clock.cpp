#include "engine/channel/processing/processing_clock.h"

#include <sys/time.h>

#include <atomic>

namespace vxe_engine {
namespace channel {

namespace {

std::atomic<ProcessingNowMsFn> g_pfnNow{nullptr};

int64_t TimeOfDayMs() {
  struct timeval stNow {};
  gettimeofday(&stNow, nullptr);
  return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000;
}

}  // namespace

int64_t ProcessingNowMs() {
  const ProcessingNowMsFn pfnNow = g_pfnNow.load();
  return pfnNow != nullptr ? pfnNow() : TimeOfDayMs();
}

void SetProcessingClock(ProcessingNowMsFn pfnNow) {
  g_pfnNow.store(pfnNow);
}

}  // namespace channel
}  // namespace vxe_engine
