// Declarations shared by the files of the common library only.
#ifndef LUMORA_COMMON_COMMON_INTERNAL_H
#define LUMORA_COMMON_COMMON_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/plax.h"

namespace lumora {
namespace common {

// Frees a block of the platform allocator.
struct PlaxFree {
  void operator()(void *p) const { (void)PLAX_MemFree(p); }
};
template <class T>
using UniquePlax = std::unique_ptr<T, PlaxFree>;

// Writes the local time as "YYYY-MM-DD hh:mm:ss.mmm" and, when bZone is set, " +hh:mm" (the
// local offset from UTC) into pcOut; always terminated. Returns the length written.
size_t FormatLocalTime(char *pcOut, size_t uiSize, bool bZone);

// The local time as "YYYYMMDDhhmmssmmm" (17 digits) for file names; always terminated.
void FormatFileStamp(char *pcOut, size_t uiSize);

}  // namespace common
}  // namespace lumora

#endif  // LUMORA_COMMON_COMMON_INTERNAL_H
