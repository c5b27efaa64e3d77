#include "sdk/controller/controller_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/common_api.h"
#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {
namespace {
std::atomic<uint32_t> g_uiMask{kCtlLogError | kCtlLogWarn | kCtlLogInfo};
std::atomic<uint32_t> g_uiFileHandle{0};

const char *LevelName(uint32_t uiLevel) {
  switch (uiLevel) {
    case kCtlLogError:
      return "ERROR";
    case kCtlLogWarn:
      return "WARN";
    case kCtlLogInfo:
      return "INFO";
    default:
      return "DEBUG";
  }
}

uint32_t LibraryLevel(uint32_t uiLevel) {
  switch (uiLevel) {
    case kCtlLogError:
      return E_LOG_ERROR;
    case kCtlLogWarn:
      return E_LOG_WARN;
    case kCtlLogInfo:
      return E_LOG_INFO;
    default:
      return E_LOG_DEBUG;
  }
}
}  // namespace

void CtlLogSetMask(uint32_t uiMask) {
  g_uiMask.store(uiMask);
}

uint32_t CtlLogMask() {
  return g_uiMask.load();
}

bool CtlLogAddFileLogger(const char *pszDir) {
  if (pszDir == nullptr || pszDir[0] == '\0') return false;
  const std::string path = std::string(pszDir) + "/" + kCtlLogFileName;
  tagLOG_START_PARAM param{path.c_str(), kCtlLogFileMaxKb, kCtlLogFileCount, E_LOG_DEBUG};
  const uint32_t uiHandle = LogOne_StartLog(&param);
  if (uiHandle == 0) return false;
  g_uiFileHandle.store(uiHandle);
  return true;
}

void CtlLog(uint32_t uiLevel, const char *pszFunc, const char *pszFormat, ...) {
  if ((g_uiMask.load(std::memory_order_relaxed) & uiLevel) == 0) return;
  char acText[1024];
  va_list args;
  va_start(args, pszFormat);
  const int iLen = std::vsnprintf(acText, sizeof(acText), pszFormat, args);
  va_end(args);
  if (iLen < 0) return;
  SdkConsole("[Lumora][%s][%s] %s", LevelName(uiLevel), pszFunc, acText);
  const uint32_t uiHandle = g_uiFileHandle.load();
  if (uiHandle != 0)
    LogOne_Outputf(uiHandle, "SDK", LibraryLevel(uiLevel), pszFunc, nullptr, 0, "%s", acText);
}

}  // namespace sdk
}  // namespace lumora
