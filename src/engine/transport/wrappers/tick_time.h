// Small platform pieces of the engine: sleeping and calendar time, heap blocks with and without
// 16-byte alignment, and a random source over /dev/urandom with a clock-based fallback.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_TICK_TIME_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_TICK_TIME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vxe_engine {

// Calendar time of the wall clock in local time.
struct TIME_INFO {
  int32_t iYear;
  int32_t iMonth;   // 1..12
  int32_t iUnused;  // never filled
  int32_t iDay;     // 1..31
  int32_t iHour;
  int32_t iMinute;
  int32_t iSecond;
  int32_t iMillisecond;  // 0..999
};
static_assert(sizeof(TIME_INFO) == 32, "eight 32-bit fields");

class TickTime {
 public:
  static void SleepMS(int iMs);
  // Fills the record from the wall clock; when the local conversion fails only the millisecond
  // field is written.
  static void AllPlatformGetCurrentTime(TIME_INFO &stTime);
};

// Null for size 0 or when memory is short. Large blocks are mapped on their own and given back
// to the system when freed; a block is freed only with Free, never with free().
void *Malloc(uint32_t uiSize);
void Free(const void *pBlock);
// A 16-byte-aligned block, freed only with AlignFree.
// Null when uiSize exceeds 0x7FFFFFEF or memory is short.
void *AlignMalloc(uint32_t uiSize);
void AlignFree(const char *pBlock);

// Random values; one owner thread per object.
class Random {
 public:
  explicit Random(uint32_t uiUnused = 0);
  virtual ~Random();
  Random(const Random &) = delete;
  Random &operator=(const Random &) = delete;
  // Fills the value (up to its 2 bytes from the stream, else from the clock); true.
  bool Random_(void *pBuffer, size_t uiLength);
  uint16_t SecurityRand();
  // Closes the stream so that the clock-based fallback is used (tests).
  void CloseSourceForTest();

 private:
  void Fallback();

  uint16_t m_usValue = 0;
  FILE *m_pStream = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_TICK_TIME_H
