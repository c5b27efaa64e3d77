// Shared ring files: mapping, the producer's appends, the consumer's takes, the last-frame slot.
#include "sdk/bridge/mmps_ring.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"
#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {
namespace {

// Header field offsets (see "lumora/mmps.h").
constexpr size_t kOffCapacity = 0;
constexpr size_t kOffExtra = 8;
constexpr size_t kOffWrite = 16;
constexpr size_t kOffRead = 24;
constexpr size_t kOffSlotSeq = 32;
static_assert(sizeof(mmps_t) == MMPS_HEADER_SIZE, "the ring header is 48 bytes");
static_assert(offsetof(mmps_t, capacity) == kOffCapacity, "capacity at 0");
static_assert(offsetof(mmps_t, extra_size) == kOffExtra, "extra size at 8");
static_assert(offsetof(mmps_t, write_count) == kOffWrite, "write counter at 16");
static_assert(offsetof(mmps_t, read_count) == kOffRead, "read counter at 24");
static_assert(offsetof(mmps_t, last_frame_seq) == kOffSlotSeq, "slot sequence word at 32");
static_assert(sizeof(y_uv_data_t) == 40, "the frame descriptor is 40 bytes");

// Last-frame slot offsets inside the extra area.
constexpr uint64_t kSlotFlag = 0;
constexpr uint64_t kSlotLength = 8;
constexpr uint64_t kSlotDescriptor = 16;
constexpr uint64_t kSlotPayload = 56;
constexpr uint64_t kSlotValid = 1;

constexpr uint64_t kWord = 8;
constexpr uint32_t kLastFrameCopyAttempts = 8;

// ---- counters: each has one writer; the other side reads it with acquire ordering ----

uint64_t *Counter(const MmpsRingView &view, size_t uiOffset) {
  return reinterpret_cast<uint64_t *>(view.pBase + uiOffset);  // the mapping is page aligned
}
uint64_t LoadAcquire(const MmpsRingView &view, size_t uiOffset) {
  return __atomic_load_n(Counter(view, uiOffset), __ATOMIC_ACQUIRE);
}
uint64_t LoadOwn(const MmpsRingView &view, size_t uiOffset) {
  return __atomic_load_n(Counter(view, uiOffset), __ATOMIC_RELAXED);
}
void StoreRelease(const MmpsRingView &view, size_t uiOffset, uint64_t ulValue) {
  __atomic_store_n(Counter(view, uiOffset), ulValue, __ATOMIC_RELEASE);
}

uint8_t *RingArea(const MmpsRingView &view) {
  return view.pBase + MMPS_HEADER_SIZE;
}
uint8_t *ExtraArea(const MmpsRingView &view) {
  return RingArea(view) + view.ulCapacity;
}
// Bytes addressable unbroken from the ring area's start: ring area plus extra area.
uint64_t Span(const MmpsRingView &view) {
  return view.ulCapacity + view.ulExtra;
}

// The slot's valid flag; its address is 8-byte aligned whenever the capacity is at least 8. On a
// smaller ring it is reached byte by byte: its low byte (the flag is 0 or 1, in little-endian
// order) carries the ordering, the other bytes are always 0.
uint64_t LoadFlag(const MmpsRingView &view) {
  uint8_t *p = ExtraArea(view) + kSlotFlag;
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0)
    return __atomic_load_n(reinterpret_cast<uint64_t *>(p), __ATOMIC_ACQUIRE);
  uint64_t ulValue = __atomic_load_n(p, __ATOMIC_ACQUIRE);
  for (unsigned i = 1; i < sizeof(ulValue); ++i)
    ulValue |= static_cast<uint64_t>(__atomic_load_n(p + i, __ATOMIC_RELAXED)) << (8 * i);
  return ulValue;
}
// Clearing the flag is a read-modify-write with acquire ordering, so that no byte of the new
// frame written after it can be seen before it; setting it is a release store after the frame.
void ClearFlag(const MmpsRingView &view) {
  uint8_t *p = ExtraArea(view) + kSlotFlag;
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0) {
    (void)__atomic_exchange_n(reinterpret_cast<uint64_t *>(p), 0, __ATOMIC_ACQ_REL);
    return;
  }
  for (unsigned i = 1; i < sizeof(uint64_t); ++i)
    __atomic_store_n(p + i, 0, __ATOMIC_RELAXED);
  (void)__atomic_exchange_n(p, 0, __ATOMIC_ACQ_REL);
}
void SetFlagValid(const MmpsRingView &view) {
  uint8_t *p = ExtraArea(view) + kSlotFlag;
  if (reinterpret_cast<uintptr_t>(p) % alignof(uint64_t) == 0) {
    __atomic_store_n(reinterpret_cast<uint64_t *>(p), kSlotValid, __ATOMIC_RELEASE);
    return;
  }
  for (unsigned i = 1; i < sizeof(uint64_t); ++i)
    __atomic_store_n(p + i, 0, __ATOMIC_RELAXED);
  __atomic_store_n(p, static_cast<uint8_t>(kSlotValid), __ATOMIC_RELEASE);
}

// A u64 at an unbroken offset of ring + extra area; the caller has checked the range.
uint64_t ReadWordAt(const MmpsRingView &view, uint64_t ulOffset) {
  uint64_t ulValue = 0;
  std::memcpy(&ulValue, RingArea(view) + ulOffset, sizeof(ulValue));
  return ulValue;
}

// The newest video record located through the start word at unbroken ring offset ulTail: the
// start it names, or the first check it failed (with the value that failed).
struct VideoRecordCheck {
  uint64_t ulStart = 0;
  const char *pszWhy = nullptr;  // null: every check passed
  uint64_t ulValue = 0;
};

VideoRecordCheck Failed(const char *pszWhy, uint64_t ulValue) {
  VideoRecordCheck stCheck;
  stCheck.pszWhy = pszWhy;
  stCheck.ulValue = ulValue;
  return stCheck;
}

VideoRecordCheck CheckVideoRecordAt(const MmpsRingView &view, uint64_t ulWrite, uint64_t ulRead,
                                    uint64_t ulTail) {
  if (kWord > Span(view) || ulTail > Span(view) - kWord) return Failed("start word offset", ulTail);
  const uint64_t ulStart = ReadWordAt(view, ulTail);
  // The newest record ends at the write counter and starts no earlier than the read counter.
  if (ulStart < ulRead || ulStart >= ulWrite) return Failed("record start", ulStart);
  const uint64_t ulLen = ulWrite - ulStart;  // <= capacity, as write - read is
  if (ulLen < kVideoRecordOverhead) return Failed("record length", ulLen);
  const uint64_t ulOff = ulStart & (view.ulCapacity - 1);
  if (ulLen > Span(view) - ulOff) return Failed("record end", ulOff + ulLen);
  // The record's trailing start word is the word the search read.
  if (ulOff + ulLen - kWord != ulTail) return Failed("trailing start word offset", ulTail);
  const uint64_t ulStatedLen = ReadWordAt(view, ulOff);
  if (ulStatedLen != ulLen) return Failed("length word", ulStatedLen);
  VideoRecordCheck stCheck;
  stCheck.ulStart = ulStart;
  return stCheck;
}

// ---- the two-piece copy ----

struct Pieces {
  int iFirst = 0;
  int iSecond = 0;
  bool Ok() const { return iFirst == 0 && iSecond == 0; }
};

// memcpy_s refuses a destination size of 0; a piece of length 0 is no copy.
int CopyPiece(void *pDst, const void *pSrc, uint64_t ulLen) {
  if (ulLen == 0) return 0;
  return memcpy_s(pDst, static_cast<size_t>(ulLen), pSrc, static_cast<size_t>(ulLen));
}

// Copies ulLen (<= capacity) bytes into the ring at counter value ulCounter.
Pieces CopyIn(const MmpsRingView &view, uint64_t ulCounter, const void *pSrc, uint64_t ulLen) {
  const uint64_t ulOff = ulCounter & (view.ulCapacity - 1);
  const uint64_t ulFirst = ulLen < view.ulCapacity - ulOff ? ulLen : view.ulCapacity - ulOff;
  const uint8_t *p = static_cast<const uint8_t *>(pSrc);
  Pieces res;
  res.iFirst = CopyPiece(RingArea(view) + ulOff, p, ulFirst);
  res.iSecond = CopyPiece(RingArea(view), p + ulFirst, ulLen - ulFirst);
  return res;
}

// Copies ulLen (<= capacity) bytes out of the ring from counter value ulCounter.
Pieces CopyOut(const MmpsRingView &view, uint64_t ulCounter, void *pDst, uint64_t ulLen) {
  const uint64_t ulOff = ulCounter & (view.ulCapacity - 1);
  const uint64_t ulFirst = ulLen < view.ulCapacity - ulOff ? ulLen : view.ulCapacity - ulOff;
  uint8_t *p = static_cast<uint8_t *>(pDst);
  Pieces res;
  res.iFirst = CopyPiece(p, RingArea(view) + ulOff, ulFirst);
  res.iSecond = CopyPiece(p + ulFirst, RingArea(view), ulLen - ulFirst);
  return res;
}

void PrintPieces(const Pieces &res) {
  std::printf("memcpy_s res1 is %d res2 is %d\n", res.iFirst, res.iSecond);
}

// True when the counters can describe a ring of this capacity: the write counter not behind
// the read counter, and at most capacity bytes held. Logs them when they cannot.
bool CountersInRange(const MmpsRingView &view, uint64_t ulWrite, uint64_t ulRead) {
  if (ulWrite >= ulRead && ulWrite - ulRead <= view.ulCapacity) return true;
  SdkConsole("mmps: counters out of range (write %llu, read %llu, capacity %llu)",
             static_cast<unsigned long long>(ulWrite), static_cast<unsigned long long>(ulRead),
             static_cast<unsigned long long>(view.ulCapacity));
  return false;
}

// Both counters as the consumer sees them; kSdkErrCorrupt when they are out of range.
int ConsumerCounters(const MmpsRingView &view, uint64_t *pulWrite, uint64_t *pulRead) {
  const uint64_t ulWrite = LoadAcquire(view, kOffWrite);
  const uint64_t ulRead = LoadOwn(view, kOffRead);
  if (!CountersInRange(view, ulWrite, ulRead)) {
    StoreRelease(view, kOffRead, ulWrite);  // skip whatever the ring claims to hold
    return kSdkErrCorrupt;
  }
  *pulWrite = ulWrite;
  *pulRead = ulRead;
  return kSdkOk;
}

// Free bytes as the producer sees them; kSdkErrCorrupt (nothing changed) for bad counters.
int ProducerFree(const MmpsRingView &view, uint64_t *pulWrite, uint64_t *pulFree) {
  const uint64_t ulWrite = LoadOwn(view, kOffWrite);
  const uint64_t ulRead = LoadAcquire(view, kOffRead);
  if (!CountersInRange(view, ulWrite, ulRead)) return kSdkErrCorrupt;
  *pulWrite = ulWrite;
  *pulFree = view.ulCapacity - (ulWrite - ulRead);
  return kSdkOk;
}

// Skips everything held after a malformed record and reports it.
int SkipHeld(const MmpsRingView &view, uint64_t ulWrite, const char *pszWhy, uint64_t ulValue) {
  SdkConsole("mmps: bad record skipped (%s: %llu)", pszWhy,
             static_cast<unsigned long long>(ulValue));
  StoreRelease(view, kOffRead, ulWrite);
  return kSdkErrCorrupt;
}

// ---- the registry of this process's mappings ----

struct RingEntry {
  MmpsRingView view;
  uint64_t ulMapLength = 0;
  uint64_t ulBadRecords = 0;
  // The ring file, kept open so that each call can see whether the other process shrank it
  // below the mapping (a read past the file's end would kill the process with SIGBUS).
  int iFd = -1;
  bool bShrunkLogged = false;  // the refusal is logged once per shrinking
};

PLAX_MUTEX_S g_registryMutex = PLAX_MUTEX_INITIALIZER;  // guards g_registry
std::map<const mmps_t *, RingEntry> g_registry;

int Register(mmps_t *pRing, const RingEntry &entry) {
  PlaxScopedLock lock(&g_registryMutex);
  if (!lock.IsLocked()) return kSdkErrInvalidParam;
  try {
    g_registry[pRing] = entry;
  } catch (...) {
    return kSdkErrNoMemory;
  }
  return kSdkOk;
}

void CountBad(const mmps_t *pRing) {
  PlaxScopedLock lock(&g_registryMutex);
  const auto it = g_registry.find(pRing);
  if (it != g_registry.end()) ++it->second.ulBadRecords;
}

uint64_t NextPowerOfTwo(uint64_t ulValue) {
  uint64_t ulPow = 1;
  while (ulPow < ulValue)
    ulPow <<= 1;
  return ulPow;
}

// Counts a corrupt result of a view function against the ring, and passes the code on.
int Counted(const mmps_t *pRing, int iResult) {
  if (iResult == kSdkErrCorrupt) CountBad(pRing);
  return iResult;
}

}  // namespace

// ---- view forms ----

int MmpsViewHeldBytes(const MmpsRingView &view, uint64_t *pulHeld) {
  if (view.pBase == nullptr || pulHeld == nullptr) return kSdkErrInvalidParam;
  uint64_t ulWrite = 0;
  uint64_t ulRead = 0;
  SDK_GUARD(ConsumerCounters(view, &ulWrite, &ulRead));
  *pulHeld = ulWrite - ulRead;
  return kSdkOk;
}

int MmpsViewTakeNewestVideoRecord(const MmpsRingView &view, MmpsVideoRecord *pOut) {
  if (view.pBase == nullptr || pOut == nullptr) return kSdkErrInvalidParam;
  uint64_t ulWrite = 0;
  uint64_t ulRead = 0;
  SDK_GUARD(ConsumerCounters(view, &ulWrite, &ulRead));
  if (ulWrite == ulRead) return kSdkErrEmpty;
  // The start word of the newest record, read unbroken at ring offset (write - 8). A record
  // that ran on past the ring's end into the extra area has its start word where it really
  // ends, at ring offset capacity + (write & mask) - 8; a producer may also have left a copy
  // at (write - 8) & mask. Both places are tried, under the same checks.
  if (ulWrite < kWord) return SkipHeld(view, ulWrite, "write counter", ulWrite);
  const uint64_t ulMask = view.ulCapacity - 1;
  const uint64_t ulWrapped = (ulWrite - kWord) & ulMask;
  const uint64_t ulUnwrapped = view.ulCapacity + (ulWrite & ulMask) - kWord;
  VideoRecordCheck stCheck = CheckVideoRecordAt(view, ulWrite, ulRead, ulWrapped);
  if (stCheck.pszWhy != nullptr && ulUnwrapped != ulWrapped) {
    const VideoRecordCheck stEnd = CheckVideoRecordAt(view, ulWrite, ulRead, ulUnwrapped);
    if (stEnd.pszWhy == nullptr) stCheck = stEnd;
  }
  if (stCheck.pszWhy != nullptr) return SkipHeld(view, ulWrite, stCheck.pszWhy, stCheck.ulValue);
  const uint64_t ulOff = stCheck.ulStart & ulMask;
  const uint64_t ulLen = ulWrite - stCheck.ulStart;
  const uint64_t ulAngleWord = ReadWordAt(view, ulOff + kWord);

  StoreRelease(view, kOffRead, stCheck.ulStart);  // the newest record stays held for the next tick
  pOut->pFrame = RingArea(view) + ulOff + 2 * kWord;
  pOut->ulFrameLength = ulLen - kVideoRecordOverhead;
  pOut->usAngle = static_cast<uint16_t>(ulAngleWord & 0xFFFF);
  pOut->ulStart = stCheck.ulStart;
  return kSdkOk;
}

int MmpsViewReadStream(const MmpsRingView &view, void *pDst, uint64_t ulLen) {
  if (view.pBase == nullptr || (pDst == nullptr && ulLen != 0)) return kSdkErrInvalidParam;
  if (ulLen > view.ulCapacity) return kSdkErrInvalidParam;
  uint64_t ulWrite = 0;
  uint64_t ulRead = 0;
  SDK_GUARD(ConsumerCounters(view, &ulWrite, &ulRead));
  if (ulWrite - ulRead < ulLen) return kSdkErrEmpty;
  const Pieces res = CopyOut(view, ulRead, pDst, ulLen);
  if (!res.Ok()) {
    PrintPieces(res);
    return kSdkErrCopy;
  }
  StoreRelease(view, kOffRead, ulRead + ulLen);
  return kSdkOk;
}

int MmpsViewDataGet(const MmpsRingView &view, mmps_data_t **ppOut, uint64_t *pulLen) {
  if (view.pBase == nullptr || ppOut == nullptr || pulLen == nullptr) return kSdkErrInvalidParam;
  uint64_t ulWrite = 0;
  uint64_t ulRead = 0;
  SDK_GUARD(ConsumerCounters(view, &ulWrite, &ulRead));
  if (ulWrite == ulRead) return kSdkErrEmpty;
  const uint64_t ulHeld = ulWrite - ulRead;
  if (ulHeld < kWord) return SkipHeld(view, ulWrite, "bytes held", ulHeld);
  uint64_t ulLen = 0;
  const Pieces resLen = CopyOut(view, ulRead, &ulLen, kWord);
  if (!resLen.Ok()) {
    std::printf("memcpy_s res1 is %d res2 is %d, res3 is %d, res4 is %d\n", resLen.iFirst,
                resLen.iSecond, 0, 0);
    return kSdkErrCopy;
  }
  // A length the ring does not hold cannot be a record; leaving it would stall the ring for good.
  if (ulLen < kWord || ulLen > ulHeld) return SkipHeld(view, ulWrite, "length word", ulLen);
  if (ulLen > MMPS_DATA_MAX_LENGTH) return kSdkErrFull;  // left in place: the next call meets it
  void *pBuf = std::malloc(static_cast<size_t>(ulLen));
  if (pBuf == nullptr) {
    SdkConsole("mmps_data_get: no memory for %llu bytes", static_cast<unsigned long long>(ulLen));
    return kSdkErrNoMemory;
  }
  const Pieces resBody = CopyOut(view, ulRead, pBuf, ulLen);
  if (!resBody.Ok()) {
    std::printf("memcpy_s res1 is %d res2 is %d, res3 is %d, res4 is %d\n", resLen.iFirst,
                resLen.iSecond, resBody.iFirst, resBody.iSecond);
    std::free(pBuf);
    return kSdkErrCopy;
  }
  StoreRelease(view, kOffRead, ulRead + ulLen);
  *ppOut = static_cast<mmps_data_t *>(pBuf);
  *pulLen = ulLen;
  return kSdkOk;
}

int MmpsViewPointLastFrame(const MmpsRingView &view, const void **ppSlot) {
  if (view.pBase == nullptr || ppSlot == nullptr) return kSdkErrInvalidParam;
  if (view.ulExtra < kSlotPayload) return kSdkErrEmpty;  // no slot fits
  if (LoadFlag(view) != kSlotValid) return kSdkErrEmpty;
  const uint8_t *pSlot = ExtraArea(view);
  uint64_t ulLen = 0;
  std::memcpy(&ulLen, pSlot + kSlotLength, sizeof(ulLen));
  if (ulLen < MMPS_YUV_RECORD_HEADER || ulLen > view.ulExtra - MMPS_LAST_FRAME_SLOT_OVERHEAD) {
    SdkConsole("mmps_yuv_point_last_frame: bad slot length %llu",
               static_cast<unsigned long long>(ulLen));
    return kSdkErrCorrupt;
  }
  *ppSlot = pSlot + kSlotLength;
  return kSdkOk;
}

int MmpsViewCopyLastFrame(const MmpsRingView &view, void *pDst, uint64_t ulCap, uint64_t *pulLen) {
  if (view.pBase == nullptr || pDst == nullptr || pulLen == nullptr) return kSdkErrInvalidParam;
  if (view.ulExtra < kSlotPayload) return kSdkErrEmpty;  // no slot fits
  const uint8_t *pSlot = ExtraArea(view);
  uint64_t *pSeq = Counter(view, kOffSlotSeq);
  for (uint32_t uiAttempt = 0; uiAttempt < kLastFrameCopyAttempts; ++uiAttempt) {
    const uint64_t ulSeqBefore = __atomic_load_n(pSeq, __ATOMIC_ACQUIRE);
    if ((ulSeqBefore & 1) != 0) {
      (void)PLAX_SleepMs(1);  // being rewritten
      continue;
    }
    if (LoadFlag(view) != kSlotValid) return kSdkErrEmpty;
    uint64_t ulLen = 0;
    std::memcpy(&ulLen, pSlot + kSlotLength, sizeof(ulLen));
    if (ulLen < MMPS_YUV_RECORD_HEADER || ulLen > view.ulExtra - MMPS_LAST_FRAME_SLOT_OVERHEAD) {
      // A length read during a rewrite is retried; a stable bad one is refused.
      if (__atomic_fetch_or(pSeq, 0, __ATOMIC_ACQ_REL) != ulSeqBefore) continue;
      return kSdkErrCorrupt;
    }
    if (ulLen > ulCap) return kSdkErrFull;
    std::memcpy(pDst, pSlot + kSlotLength, static_cast<size_t>(ulLen));
    // A read-modify-write of the sequence word keeps the copy's reads before it (release) and
    // the flag's reread after it (acquire).
    const uint64_t ulSeqAfter = __atomic_fetch_or(pSeq, 0, __ATOMIC_ACQ_REL);
    if (ulSeqAfter == ulSeqBefore && LoadFlag(view) == kSlotValid) {
      *pulLen = ulLen;
      return kSdkOk;
    }
  }
  return kSdkErrEmpty;  // rewritten during every attempt
}

// ---- handle forms ----

int MmpsGetView(const mmps_t *pRing, MmpsRingView *pOut) {
  if (pRing == nullptr || pOut == nullptr) return kSdkErrInvalidParam;
  PlaxScopedLock lock(&g_registryMutex);
  const auto it = g_registry.find(pRing);
  if (it == g_registry.end()) return kSdkErrInvalidParam;
  RingEntry &entry = it->second;
  struct stat st {};
  if (fstat(entry.iFd, &st) != 0 || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) < entry.ulMapLength) {
    if (!entry.bShrunkLogged) {
      SdkConsole("mmps: ring file holds %lld bytes, less than the %llu mapped: refused",
                 static_cast<long long>(st.st_size),
                 static_cast<unsigned long long>(entry.ulMapLength));
      entry.bShrunkLogged = true;
    }
    return kSdkErrIo;
  }
  entry.bShrunkLogged = false;
  *pOut = entry.view;
  return kSdkOk;
}

int MmpsResetCounters(mmps_t *pRing) {
  MmpsRingView view;
  SDK_GUARD(MmpsGetView(pRing, &view));
  StoreRelease(view, kOffRead, 0);
  StoreRelease(view, kOffWrite, 0);
  return kSdkOk;
}

int MmpsHeldBytes(mmps_t *pRing, uint64_t *pulHeld) {
  MmpsRingView view;
  SDK_GUARD(MmpsGetView(pRing, &view));
  return Counted(pRing, MmpsViewHeldBytes(view, pulHeld));
}

int MmpsTakeNewestVideoRecord(mmps_t *pRing, MmpsVideoRecord *pOut) {
  MmpsRingView view;
  SDK_GUARD(MmpsGetView(pRing, &view));
  return Counted(pRing, MmpsViewTakeNewestVideoRecord(view, pOut));
}

int MmpsCopyLastFrame(mmps_t *pRing, void *pDst, uint64_t ulCap, uint64_t *pulLen) {
  MmpsRingView view;
  SDK_GUARD(MmpsGetView(pRing, &view));
  return Counted(pRing, MmpsViewCopyLastFrame(view, pDst, ulCap, pulLen));
}

int MmpsReadStream(mmps_t *pRing, void *pDst, uint64_t ulLen) {
  MmpsRingView view;
  SDK_GUARD(MmpsGetView(pRing, &view));
  return Counted(pRing, MmpsViewReadStream(view, pDst, ulLen));
}

}  // namespace sdk
}  // namespace lumora

using lumora::sdk::MmpsRingView;
using namespace lumora::sdk;

extern "C" {

mmps_t *mmps_init(const char *path, uint64_t length, uint64_t extra) {
  if (path == nullptr) return nullptr;
  if (length > MMPS_MAX_AREA_SIZE || extra > MMPS_MAX_AREA_SIZE) {
    SdkConsole("mmps_init: sizes too large (%llu, %llu)", static_cast<unsigned long long>(length),
               static_cast<unsigned long long>(extra));
    return nullptr;
  }
  const uint64_t ulCapacity = NextPowerOfTwo(length == 0 ? 1 : length);
  const uint64_t ulMapLen = MMPS_HEADER_SIZE + ulCapacity + extra;

  const int iFd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (iFd < 0) {
    SdkConsole("mmps_init: open failed (errno %d)", errno);
    return nullptr;
  }
  struct stat st {};
  // An existing file is only ever grown: the other process may map more of it than this one.
  if (fstat(iFd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (static_cast<uint64_t>(st.st_size) < ulMapLen &&
       ftruncate(iFd, static_cast<off_t>(ulMapLen)) != 0) ||
      fsync(iFd) != 0) {
    SdkConsole("mmps_init: sizing the file to %llu bytes failed (errno %d)",
               static_cast<unsigned long long>(ulMapLen), errno);
    close(iFd);
    return nullptr;
  }
  void *pMap =
      mmap(nullptr, static_cast<size_t>(ulMapLen), PROT_READ | PROT_WRITE, MAP_SHARED, iFd, 0);
  if (pMap == MAP_FAILED) {
    SdkConsole("mmps_init: mapping %llu bytes failed (errno %d)",
               static_cast<unsigned long long>(ulMapLen), errno);
    close(iFd);
    return nullptr;
  }
  mmps_t *pRing = static_cast<mmps_t *>(pMap);
  RingEntry entry;
  entry.view.pBase = static_cast<uint8_t *>(pMap);
  entry.view.ulCapacity = ulCapacity;
  entry.view.ulExtra = extra;
  entry.ulMapLength = ulMapLen;
  entry.iFd = iFd;
  if (Register(pRing, entry) != kSdkOk) {
    munmap(pMap, static_cast<size_t>(ulMapLen));
    close(iFd);
    return nullptr;
  }
  pRing->capacity = ulCapacity;
  pRing->extra_size = extra;
  return pRing;
}

int mmps_release(mmps_t *ring) {
  RingEntry entry;
  {
    PlaxScopedLock lock(&g_registryMutex);
    const auto it = g_registry.find(ring);
    if (ring == nullptr || it == g_registry.end()) return -1;
    entry = it->second;
    g_registry.erase(it);
  }
  (void)close(entry.iFd);
  return munmap(entry.view.pBase, static_cast<size_t>(entry.ulMapLength)) == 0 ? 0 : -1;
}

uint64_t mmps_yuv_put(mmps_t *ring, const y_uv_data_t *descriptor, const void *payload,
                      uint64_t length) {
  MmpsRingView view;
  if (MmpsGetView(ring, &view) != kSdkOk || descriptor == nullptr) return 0;
  if (length < MMPS_YUV_RECORD_HEADER) return 0;
  const uint64_t ulPayload = length - MMPS_YUV_RECORD_HEADER;
  if (payload == nullptr && ulPayload != 0) return 0;
  uint64_t ulWrite = 0;
  uint64_t ulFree = 0;
  if (Counted(ring, ProducerFree(view, &ulWrite, &ulFree)) != kSdkOk) return 0;
  if (length > ulFree) return 0;
  const Pieces resLen = CopyIn(view, ulWrite, &length, kWord);
  const Pieces resDesc = CopyIn(view, ulWrite + kWord, descriptor, sizeof(*descriptor));
  const Pieces resBody = CopyIn(view, ulWrite + MMPS_YUV_RECORD_HEADER, payload, ulPayload);
  bool bOk = true;
  for (const Pieces &res : {resLen, resDesc, resBody}) {
    if (res.Ok()) continue;
    PrintPieces(res);
    bOk = false;
  }
  if (!bOk) return 0;  // nothing is published: the write counter stays
  StoreRelease(view, kOffWrite, ulWrite + length);
  return length;
}

int mmps_yuv_save_last_frame(mmps_t *ring, const y_uv_data_t *descriptor, const void *payload,
                             uint64_t length) {
  MmpsRingView view;
  if (MmpsGetView(ring, &view) != kSdkOk || descriptor == nullptr) return -1;
  if (length < MMPS_YUV_RECORD_HEADER) return -1;
  const uint64_t ulPayload = length - MMPS_YUV_RECORD_HEADER;
  if (payload == nullptr && ulPayload != 0) return -1;
  if (view.ulExtra < MMPS_LAST_FRAME_SLOT_OVERHEAD ||
      length > view.ulExtra - MMPS_LAST_FRAME_SLOT_OVERHEAD) {
    SdkConsole("mmps_yuv_save_last_frame: frame of %llu bytes does not fit the %llu-byte slot",
               static_cast<unsigned long long>(length),
               static_cast<unsigned long long>(view.ulExtra));
    return -1;
  }
  // Sequence word odd while the slot is rewritten, even when it is stable (see "lumora/mmps.h").
  uint64_t *pSeq = Counter(view, kOffSlotSeq);
  const uint64_t ulOdd = (LoadOwn(view, kOffSlotSeq) + 1) | 1;
  // Acquire on this and on the flag's clearing: no byte of the new frame is seen before them.
  (void)__atomic_exchange_n(pSeq, ulOdd, __ATOMIC_ACQ_REL);
  ClearFlag(view);
  uint8_t *pSlot = ExtraArea(view);
  const int iRes1 = CopyPiece(pSlot + kSlotLength, &length, kWord);
  const int iRes2 = CopyPiece(pSlot + kSlotDescriptor, descriptor, sizeof(*descriptor));
  const int iRes3 = CopyPiece(pSlot + kSlotPayload, payload, ulPayload);
  int iRet = 0;
  if (iRes1 != 0 || iRes2 != 0 || iRes3 != 0) {
    std::printf("memcpy_s res1 is %d res2 is %d res3 is %d\n", iRes1, iRes2, iRes3);
    iRet = iRes1 != 0 ? iRes1 : (iRes2 != 0 ? iRes2 : iRes3);  // the flag stays 0
  } else {
    SetFlagValid(view);
  }
  __atomic_store_n(pSeq, ulOdd + 1, __ATOMIC_RELEASE);
  return iRet;
}

const void *mmps_yuv_point_last_frame(mmps_t *ring) {
  MmpsRingView view;
  if (MmpsGetView(ring, &view) != kSdkOk) return nullptr;
  const void *pSlot = nullptr;
  if (Counted(ring, MmpsViewPointLastFrame(view, &pSlot)) != kSdkOk) return nullptr;
  return pSlot;
}

uint64_t mmps_data_put(mmps_t *ring, const mmps_data_t *record) {
  MmpsRingView view;
  if (MmpsGetView(ring, &view) != kSdkOk || record == nullptr) return 0;
  const uint64_t ulLen = record->length;
  if (ulLen < kWord) return 0;
  uint64_t ulWrite = 0;
  uint64_t ulFree = 0;
  if (Counted(ring, ProducerFree(view, &ulWrite, &ulFree)) != kSdkOk) return 0;
  if (ulLen > ulFree) return 0;
  const Pieces res = CopyIn(view, ulWrite, record, ulLen);
  if (!res.Ok()) {
    PrintPieces(res);
    return 0;
  }
  StoreRelease(view, kOffWrite, ulWrite + ulLen);
  return ulLen;
}

uint64_t mmps_data_get(mmps_t *ring, mmps_data_t **out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  MmpsRingView view;
  if (MmpsGetView(ring, &view) != kSdkOk) return 0;
  mmps_data_t *pRecord = nullptr;
  uint64_t ulLen = 0;
  if (Counted(ring, MmpsViewDataGet(view, &pRecord, &ulLen)) != kSdkOk) return 0;
  *out = pRecord;
  return ulLen;
}

uint64_t mmps_bad_records(const mmps_t *ring) {
  PlaxScopedLock lock(&g_registryMutex);
  const auto it = g_registry.find(ring);
  return it != g_registry.end() ? it->second.ulBadRecords : 0;
}

}  // extern "C"
