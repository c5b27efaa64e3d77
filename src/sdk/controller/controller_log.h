// The controller's log: a console logger and, after setLog, a file logger over the log
// library, both behind one level mask (1 error, 2 warning, 4 info, 8 debug; 7 at start).
#ifndef LUMORA_SDK_CONTROLLER_CONTROLLER_LOG_H
#define LUMORA_SDK_CONTROLLER_CONTROLLER_LOG_H

#include <cstdint>

namespace lumora {
namespace sdk {

constexpr uint32_t kCtlLogError = 1;
constexpr uint32_t kCtlLogWarn = 2;
constexpr uint32_t kCtlLogInfo = 4;
constexpr uint32_t kCtlLogDebug = 8;

// The file the file logger writes in its directory; rolled at 1 MiB, at most 5 files kept.
constexpr const char *kCtlLogFileName = "lumora_sdk.log";
constexpr uint32_t kCtlLogFileMaxKb = 1024;
constexpr uint32_t kCtlLogFileCount = 5;

void CtlLogSetMask(uint32_t uiMask);
uint32_t CtlLogMask();
// Opens (or re-opens) the file logger in the directory; false when it cannot be opened.
bool CtlLogAddFileLogger(const char *pszDir);
// Writes one line of the level (one of the bits above) when the mask admits it.
void CtlLog(uint32_t uiLevel, const char *pszFunc, const char *pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace sdk
}  // namespace lumora

#define CTL_LOG_ERR(...) ::lumora::sdk::CtlLog(::lumora::sdk::kCtlLogError, __func__, __VA_ARGS__)
#define CTL_LOG_WARN(...) ::lumora::sdk::CtlLog(::lumora::sdk::kCtlLogWarn, __func__, __VA_ARGS__)
#define CTL_LOG_INFO(...) ::lumora::sdk::CtlLog(::lumora::sdk::kCtlLogInfo, __func__, __VA_ARGS__)
#define CTL_LOG_DBG(...) ::lumora::sdk::CtlLog(::lumora::sdk::kCtlLogDebug, __func__, __VA_ARGS__)

#endif  // LUMORA_SDK_CONTROLLER_CONTROLLER_LOG_H
