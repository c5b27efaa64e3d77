// The receive side's clock: wall-clock milliseconds (seconds x 1000 + microseconds / 1000).
#ifndef LUMORA_ENGINE_CODING_RECEIVE_CLOCK_H
#define LUMORA_ENGINE_CODING_RECEIVE_CLOCK_H

#include <cstdint>

namespace vxe_engine {

int64_t VcmNowMs();

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_RECEIVE_CLOCK_H
