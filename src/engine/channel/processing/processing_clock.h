// The wall clock of the processing classes (the decimator's arrival times and the
// preprocessor's one-second rate window): the time of day in milliseconds. Tests install a
// clock of their own to drive arrivals by hand.
#ifndef LUMORA_ENGINE_CHANNEL_PROCESSING_PROCESSING_CLOCK_H
#define LUMORA_ENGINE_CHANNEL_PROCESSING_PROCESSING_CLOCK_H

#include <cstdint>

namespace vxe_engine {
namespace channel {

using ProcessingNowMsFn = int64_t (*)();

// Seconds of the time of day x 1000 plus its microseconds / 1000 (or the installed clock).
int64_t ProcessingNowMs();
// Installs pfnNow (null restores the time of day). Any thread may read the clock meanwhile; the
// function must stay valid while processing objects run.
void SetProcessingClock(ProcessingNowMsFn pfnNow);

}  // namespace channel
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_PROCESSING_PROCESSING_CLOCK_H
