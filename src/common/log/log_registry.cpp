// The log registry: one log object per path, the handle-based C functions and LogOne_Open/Close.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "common/log/log_internal.h"

namespace lumora {
namespace common {
namespace {

struct Entry {
  std::shared_ptr<LogFile> log;
  uint32_t uiHandle = 0;  // 0: not opened through LogOne_StartLog
  bool bObject = false;   // handed out by LogOne_Open: must stay alive
};

// Lock order: the registry's mutex, then a log's own mutex; a log never calls back into the
// registry. Closing a file happens after the registry's mutex is released.
struct Registry {
  PlaxMutex mutex;  // guards the fields below
  std::map<std::string, Entry> byPath;
  std::map<uint32_t, std::shared_ptr<LogFile>> byHandle;
  uint32_t uiNextHandle = 1;
};

Registry &TheRegistry() {
  static Registry *pRegistry = new Registry();  // never destroyed: logs may run until exit
  return *pRegistry;
}

bool UsablePath(const char *pcPath) {
  if (pcPath == nullptr || pcPath[0] == '\0') return false;
  return strnlen(pcPath, LOG_PATH_MAX + 1) <= LOG_PATH_MAX;
}

// Finds or creates the entry of a normalised path. Null when the file cannot be opened.
Entry *FindOrOpenLocked(Registry *pReg, const std::string &path) {
  auto it = pReg->byPath.find(path);
  if (it != pReg->byPath.end()) return &it->second;
  auto log = std::make_shared<LogFile>(path);
  if (log->Open() != LOG_OK) return nullptr;
  Entry &entry = pReg->byPath[path];
  entry.log = std::move(log);
  return &entry;
}

uint32_t NextHandleLocked(Registry *pReg) {
  uint32_t uiHandle = pReg->uiNextHandle;
  while (uiHandle == 0 || pReg->byHandle.count(uiHandle) != 0)
    ++uiHandle;
  pReg->uiNextHandle = uiHandle + 1;
  return uiHandle;
}

}  // namespace
}  // namespace common
}  // namespace lumora

using lumora::common::Entry;
using lumora::common::LogFile;
using lumora::common::Registry;

extern "C" uint32_t LogOne_StartLog(const tagLOG_START_PARAM *pstParam) {
  if (pstParam == nullptr || !lumora::common::UsablePath(pstParam->pcFilePath)) return 0;
  try {
    const std::string path = lumora::common::NormaliseLogPath(pstParam->pcFilePath);
    Registry &reg = lumora::common::TheRegistry();
    PlaxScopedLock lock(reg.mutex.Get());
    Entry *pEntry = lumora::common::FindOrOpenLocked(&reg, path);
    if (pEntry == nullptr) return 0;
    if (pEntry->uiHandle == 0) {
      const uint32_t uiHandle = lumora::common::NextHandleLocked(&reg);
      reg.byHandle[uiHandle] = pEntry->log;
      pEntry->uiHandle = uiHandle;
    }
    LogFile &log = *pEntry->log;
    (void)log.SetMaxSizeKB(pstParam->uiMaxSizeKB);
    const uint32_t uiCount = pstParam->uiFileCount == 0 ? 1 : pstParam->uiFileCount;
    (void)log.SetFileCount(uiCount > LOG_MAX_FILE_COUNT ? LOG_MAX_FILE_COUNT : uiCount);
    (void)log.SetPrintLevel(std::min<uint32_t>(pstParam->uiLevel, E_LOG_DEBUG));
    log.Resume();
    return pEntry->uiHandle;
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

extern "C" void LogOne_OutputV(uint32_t uiHandle, const char *pcTag, uint32_t uiLevel,
                               const char *pcFunc, const char *pcFile, uint32_t uiLine,
                               const char *pcFormat, va_list args) {
  if (uiHandle == 0 || pcFormat == nullptr) return;
  std::shared_ptr<LogFile> log;
  {
    Registry &reg = lumora::common::TheRegistry();
    PlaxScopedLock lock(reg.mutex.Get());
    auto it = reg.byHandle.find(uiHandle);
    if (it == reg.byHandle.end()) return;
    log = it->second;  // keeps the log alive while this line is written
  }
  log->TraceOutV(pcTag, pcFunc, pcFile, static_cast<int>(uiLine), uiLevel, pcFormat, args);
}

extern "C" void LogOne_Outputf(uint32_t uiHandle, const char *pcTag, uint32_t uiLevel,
                               const char *pcFunc, const char *pcFile, uint32_t uiLine,
                               const char *pcFormat, ...) {
  va_list args;
  va_start(args, pcFormat);
  LogOne_OutputV(uiHandle, pcTag, uiLevel, pcFunc, pcFile, uiLine, pcFormat, args);
  va_end(args);
}

extern "C" int LogOne_CloseLog(uint32_t uiHandle) {
  std::shared_ptr<LogFile> closing;
  {
    Registry &reg = lumora::common::TheRegistry();
    PlaxScopedLock lock(reg.mutex.Get());
    auto it = reg.byHandle.find(uiHandle);
    if (it == reg.byHandle.end()) return LOG_ERR_HANDLE;
    std::shared_ptr<LogFile> log = it->second;
    reg.byHandle.erase(it);
    auto entry = reg.byPath.find(log->Path());
    if (entry != reg.byPath.end()) {
      entry->second.uiHandle = 0;
      if (entry->second.bObject) {
        log->Pause();  // an object holder may still write: keep it, silenced
        return LOG_OK;
      }
      reg.byPath.erase(entry);
    }
    closing = std::move(log);
  }
  closing->Close();  // joins the archive worker outside the registry's lock
  return LOG_OK;
}

LogOne *LogOne_Open(const char *pcFilePath) {
  if (!lumora::common::UsablePath(pcFilePath)) return nullptr;
  try {
    const std::string path = lumora::common::NormaliseLogPath(pcFilePath);
    Registry &reg = lumora::common::TheRegistry();
    PlaxScopedLock lock(reg.mutex.Get());
    Entry *pEntry = lumora::common::FindOrOpenLocked(&reg, path);
    if (pEntry == nullptr) return nullptr;
    pEntry->bObject = true;
    pEntry->log->Resume();
    return pEntry->log.get();
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void LogOne_Close(LogOne *&rpLog) {
  if (rpLog != nullptr) rpLog->Pause();
}
