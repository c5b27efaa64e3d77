// The receive side's clock: wall-clock milliseconds (seconds x 1000 + microseconds / 1000).
#ifndef LUMORA_ENGINE_CODING_RECEIVE_CLOCK_H
#define LUMORA_ENGINE_CODING_RECEIVE_CLOCK_H

#include <cstdint>

namespace vxe_engine {

int64_t VcmNowMs();

// The clock a receive-side object reads, in ms, and the sleep it waits with; both replaceable so
// that scripted traces can drive them.
using VcmClock = int64_t (*)(void *pContext);
using VcmSleep = void (*)(void *pContext, uint32_t uiMs);

int64_t VcmWallClock(void *pContext);
void VcmRealSleep(void *pContext, uint32_t uiMs);

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_RECEIVE_CLOCK_H
