#include "engine/transport/wrappers/tick_time.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint32_t kAlignBytes = 16;
constexpr uint32_t kAlignMaxSize = 0x7FFFFFEFu;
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
  return uiSize == 0 ? nullptr : std::malloc(uiSize);
}

void Free(const void *pBlock) {
  std::free(const_cast<void *>(pBlock));
}

void *AlignMalloc(uint32_t uiSize) {
  if (uiSize > kAlignMaxSize) return nullptr;
  auto *pRaw = static_cast<unsigned char *>(std::malloc(size_t{uiSize} + kAlignBytes));
  if (pRaw == nullptr) return nullptr;
  const uintptr_t uiAddress = reinterpret_cast<uintptr_t>(pRaw);
  const unsigned char ucDistance =
      static_cast<unsigned char>(kAlignBytes - uiAddress % kAlignBytes);
  unsigned char *pBlock = pRaw + ucDistance;
  pBlock[-1] = ucDistance;
  return pBlock;
}

void AlignFree(const char *pBlock) {
  if (pBlock == nullptr) return;
  const auto *pAligned = reinterpret_cast<const unsigned char *>(pBlock);
  std::free(const_cast<unsigned char *>(pAligned - pAligned[-1]));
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
