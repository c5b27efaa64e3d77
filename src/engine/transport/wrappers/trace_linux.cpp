#include <pthread.h>

#include <cstring>
#include <ctime>

#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace_impl.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr int64_t kMaxShownSeconds = 99999;
constexpr int64_t kImplausibleSeconds = int64_t{1} << 28;

#ifdef NDEBUG
constexpr const char *kBuildMode = "R";
#else
constexpr const char *kBuildMode = "D";
#endif

int64_t EngineSeconds() {
  return EngineNowNs() / 1000000000;
}

}  // namespace

TraceLinux::TraceLinux() {
  Init();
}

TraceLinux::~TraceLinux() {
  (void)StopThread();
}

void TraceLinux::Init() {
  m_llPrevApiSeconds = EngineSeconds();
  m_llPrevDebugSeconds = m_llPrevApiSeconds;
}

int32_t TraceLinux::AddThreadId(char *pszOut) const {
  if (pszOut == nullptr) return 0;
  const int iLen = snprintf_s(pszOut, kTraceLineBufferBytes, kTraceLineBufferBytes - 1, "%10llu; ",
                              static_cast<unsigned long long>(pthread_self()));
  return iLen < 0 ? 0 : iLen;
}

int32_t TraceLinux::AddTime(char *pszOut, TraceLevel eLevel) {
  if (pszOut == nullptr) return 0;
  const time_t tNow = time(nullptr);
  struct tm stUtc = {};
  (void)gmtime_r(&tNow, &stUtc);
  const int64_t llNow = EngineSeconds();
  int64_t &llPrev = eLevel == kTraceDebug ? m_llPrevDebugSeconds : m_llPrevApiSeconds;
  int64_t llDiff = llNow - llPrev;
  llPrev = llNow;
  if (llDiff < 0 || llDiff >= kImplausibleSeconds) llDiff = 0;
  if (llDiff > kMaxShownSeconds) llDiff = kMaxShownSeconds;
  const int iLen = snprintf_s(
      pszOut, kTraceLineBufferBytes, kTraceLineBufferBytes - 1, "(%2u:%2u:%2u:%3u |%5lu) ",
      static_cast<unsigned>(stUtc.tm_hour), static_cast<unsigned>(stUtc.tm_min),
      static_cast<unsigned>(stUtc.tm_sec), 0u, static_cast<unsigned long>(llDiff));
  return iLen < 0 ? 0 : iLen;
}

int32_t TraceLinux::AddBuildInfo(char *pszOut) const {
  if (pszOut == nullptr) return 0;
  const int iLen = snprintf_s(pszOut, kTraceLineBufferBytes, kTraceLineBufferBytes - 1,
                              "Build info: %s %s %s", __DATE__, __TIME__, kBuildMode);
  return iLen < 0 ? 0 : iLen + 1;
}

int32_t TraceLinux::AddDateTimeInfo(char *pszOut) const {
  if (pszOut == nullptr) return 0;
  const time_t tNow = time(nullptr);
  char szDate[64] = {};
  if (ctime_r(&tNow, szDate) == nullptr) return 0;
  const size_t uiLen = std::strlen(szDate);
  if (uiLen > 0 && szDate[uiLen - 1] == '\n') szDate[uiLen - 1] = '\0';
  const int iLen = snprintf_s(pszOut, kTraceLineBufferBytes, kTraceLineBufferBytes - 1,
                              "Local Date: %s", szDate);
  return iLen < 0 ? 0 : iLen + 1;
}

}  // namespace vxe_engine
