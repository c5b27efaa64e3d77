#include "engine/transport/wrappers/tick_time.h"

#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint32_t kAlignMaxSize = 0x7FFFFFEFu;

// Every block starts with a header of this size that holds the length of the block's own
// mapping, or 0 for a block of the C heap; the header keeps the caller's part 16-byte aligned.
constexpr size_t kHeaderBytes = 16;
// Blocks from this size on (the encoder's pictures and work buffers, the pool images) get a
// mapping of their own, given back to the system when freed. From the C heap they would be
// carved out of the per-thread pool of the short-lived engine thread that set the encoder up,
// and that pool keeps the freed memory after the share ends: each new share, on new threads,
// would then take tens of megabytes more.
constexpr size_t kOwnMappingBytes = 128 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnMappings = false;  // the sanitizer's heap checks every block's bounds
#else
constexpr bool kOwnMappings = true;
#endif

void *AllocateBlock(size_t uiSize) {
  const size_t uiTotal = uiSize + kHeaderBytes;
  unsigned char *pucBase = nullptr;
  size_t uiMapped = 0;
  if (kOwnMappings && uiTotal >= kOwnMappingBytes) {
    void *pMap = mmap(nullptr, uiTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMap == MAP_FAILED) return nullptr;
    pucBase = static_cast<unsigned char *>(pMap);
    uiMapped = uiTotal;
  } else {
    pucBase = static_cast<unsigned char *>(std::malloc(uiTotal));
    if (pucBase == nullptr) return nullptr;
  }
  std::memcpy(pucBase, &uiMapped, sizeof uiMapped);
  return pucBase + kHeaderBytes;
}

void FreeBlock(const void *pBlock) {
  if (pBlock == nullptr) return;
  auto *pucBase =
      const_cast<unsigned char *>(static_cast<const unsigned char *>(pBlock)) - kHeaderBytes;
  size_t uiMapped = 0;
  std::memcpy(&uiMapped, pucBase, sizeof uiMapped);
  if (uiMapped != 0) {
    (void)munmap(pucBase, uiMapped);
    return;
  }
  std::free(pucBase);
}

constexpr int kFallbackCounterWrap = 1000;

// Shared by every Random; a lost update only repeats a value.
std::atomic<int> g_iFallbackCounter{0};

}  // namespace

void TickTime::SleepMS(int iMs) {
  if (iMs <= 0) return;
  (void)usleep(static_cast<useconds_t>(iMs) * 1000);
}

void TickTime::AllPlatformGetCurrentTime(TIME_INFO &stTime) {
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  stTime.iMillisecond = static_cast<int32_t>(stNow.tv_usec / 1000);
  const time_t tSeconds = stNow.tv_sec;
  struct tm stLocal = {};
  if (localtime_r(&tSeconds, &stLocal) == nullptr) return;
  stTime.iYear = stLocal.tm_year + 1900;
  stTime.iMonth = stLocal.tm_mon + 1;
  stTime.iDay = stLocal.tm_mday;
  stTime.iHour = stLocal.tm_hour;
  stTime.iMinute = stLocal.tm_min;
  stTime.iSecond = stLocal.tm_sec;
}

void *Malloc(uint32_t uiSize) {
  return uiSize == 0 ? nullptr : AllocateBlock(uiSize);
}

void Free(const void *pBlock) {
  FreeBlock(pBlock);
}

void *AlignMalloc(uint32_t uiSize) {
  if (uiSize > kAlignMaxSize) return nullptr;
  return AllocateBlock(uiSize);  // every block is 16-byte aligned behind its header
}

void AlignFree(const char *pBlock) {
  FreeBlock(pBlock);
}

Random::Random(uint32_t) {
  m_pStream = std::fopen("/dev/urandom", "rb");
  if (m_pStream == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "Fail to open /dev/urandom. Will be set to zero");
  }
}

Random::~Random() {
  if (m_pStream != nullptr) (void)std::fclose(m_pStream);
}

void Random::CloseSourceForTest() {
  if (m_pStream != nullptr) (void)std::fclose(m_pStream);
  m_pStream = nullptr;
}

void Random::Fallback() {
  int iCounter = g_iFallbackCounter.load();
  iCounter = iCounter >= kFallbackCounterWrap ? 0 : iCounter + 1;
  g_iFallbackCounter.store(iCounter);
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  const int64_t llMs = static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000;
  m_usValue = static_cast<uint16_t>(llMs + iCounter);
}

bool Random::Random_(void *pBuffer, size_t uiLength) {
  if (pBuffer == nullptr || uiLength == 0) return true;
  if (m_pStream != nullptr) {
    if (std::fread(pBuffer, 1, uiLength, m_pStream) == uiLength) {
      std::memcpy(&m_usValue, pBuffer, uiLength < sizeof m_usValue ? uiLength : sizeof m_usValue);
      return true;
    }
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "read /dev/urandom Fail.");
    (void)std::fclose(m_pStream);
    m_pStream = nullptr;
  }
  auto *pOut = static_cast<unsigned char *>(pBuffer);
  for (size_t i = 0; i < uiLength; i += sizeof m_usValue) {
    Fallback();
    const size_t uiPart = uiLength - i < sizeof m_usValue ? uiLength - i : sizeof m_usValue;
    std::memcpy(pOut + i, &m_usValue, uiPart);
  }
  return true;
}

uint16_t Random::SecurityRand() {
  uint16_t usValue = 0;
  (void)Random_(&usValue, sizeof usValue);
  m_usValue = usValue;
  return m_usValue;
}

}  // namespace vxe_engine
