// Declarations shared by the files of the app-facing SDK layer; no other subsystem includes it.
#ifndef LUMORA_SDK_SDK_INTERNAL_H
#define LUMORA_SDK_SDK_INTERNAL_H

#include <cstdint>

namespace lumora {
namespace sdk {

// Result codes of the layer's internal C++ functions (0 is success). The controller's own
// methods return -1 for an argument they reject, which is kSdkErrInvalidParam here too.
constexpr int kSdkOk = 0;
constexpr int kSdkErrInvalidParam = -1;
constexpr int kSdkErrEmpty = -2;     // nothing to take (ring or queue empty)
constexpr int kSdkErrCorrupt = -3;   // shared data failed its checks; it was skipped
constexpr int kSdkErrNoMemory = -4;  // an allocation failed
constexpr int kSdkErrFull = -5;      // no room (ring or queue full)
constexpr int kSdkErrConvert = -6;   // a pixel conversion, scale or rotation failed
constexpr int kSdkErrCopy = -7;      // a bounded copy failed
constexpr int kSdkErrIo = -8;        // a file or system call failed

// Writes one line to the console (standard error), the way the platform's console log does.
void SdkConsole(const char *pszFormat, ...) __attribute__((format(printf, 1, 2)));
// Silences SdkConsole (for the fuzz targets, which feed malformed input by the million).
void SdkConsoleSetQuiet(bool bQuiet);

}  // namespace sdk
}  // namespace lumora

// Guards for functions that return the codes above; a failure is logged once where it is found.
#define SDK_ENSURE(cond, code)                                                   \
  do {                                                                           \
    if (!(cond)) {                                                               \
      ::lumora::sdk::SdkConsole("%s: %s failed -> %d", __func__, #cond, (code)); \
      return (code);                                                             \
    }                                                                            \
  } while (0)
#define SDK_GUARD(call)       \
  do {                        \
    const int rc_ = (call);   \
    if (rc_ != 0) return rc_; \
  } while (0)

#endif  // LUMORA_SDK_SDK_INTERNAL_H
