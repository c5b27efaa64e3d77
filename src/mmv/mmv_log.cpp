// The module's log calls: every line goes through the media log hooks that the media control
// service installs (MMVSetMediaLogHooks). The hooks are plain function pointers read by any
// thread that logs, so each is kept as an atomic.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "mmv/mmv_internal.h"

namespace {

struct MediaLogHooks {
  std::atomic<decltype(tagMMVMEDIALOGHOOKS::pfnWrite)> pfnWrite{nullptr};
  std::atomic<decltype(tagMMVMEDIALOGHOOKS::pfnSwitch)> pfnSwitch{nullptr};
  std::atomic<decltype(tagMMVMEDIALOGHOOKS::pfnGetMode)> pfnGetMode{nullptr};
  std::atomic<decltype(tagMMVMEDIALOGHOOKS::pfnUpdateParams)> pfnUpdateParams{nullptr};
  std::atomic<decltype(tagMMVMEDIALOGHOOKS::pfnFlush)> pfnFlush{nullptr};
};

MediaLogHooks &Hooks() {
  static MediaLogHooks s_hooks;
  return s_hooks;
}

// One formatted line; longer texts are cut.
constexpr size_t kMmvLogLineMax = 1024;

}  // namespace

extern "C" void MMVSetMediaLogHooks(const tagMMVMEDIALOGHOOKS *pstHooks) {
  MediaLogHooks &hooks = Hooks();
  hooks.pfnWrite = pstHooks != nullptr ? pstHooks->pfnWrite : nullptr;
  hooks.pfnSwitch = pstHooks != nullptr ? pstHooks->pfnSwitch : nullptr;
  hooks.pfnGetMode = pstHooks != nullptr ? pstHooks->pfnGetMode : nullptr;
  hooks.pfnUpdateParams = pstHooks != nullptr ? pstHooks->pfnUpdateParams : nullptr;
  hooks.pfnFlush = pstHooks != nullptr ? pstHooks->pfnFlush : nullptr;
}

void MmvLog(uint32_t uiIndex, uint32_t uiLevel, const char *pcFunc, int iLine, const char *pcFormat,
            ...) {
  auto pfnWrite = Hooks().pfnWrite.load();
  if (pfnWrite == nullptr || pcFormat == nullptr) return;
  char acLine[kMmvLogLineMax];
  va_list args;
  va_start(args, pcFormat);
  const int iLen = vsnprintf(acLine, sizeof(acLine), pcFormat, args);
  va_end(args);
  if (iLen < 0) return;
  pfnWrite(uiIndex, uiLevel, pcFunc, iLine, acLine);
}

uint32_t MmvLogGetMode(uint32_t uiIndex) {
  auto pfn = Hooks().pfnGetMode.load();
  return pfn != nullptr ? pfn(uiIndex) : 0;
}

int MmvLogUpdateParams(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiSizeKB) {
  auto pfn = Hooks().pfnUpdateParams.load();
  return pfn != nullptr ? pfn(uiIndex, uiLevel, uiSizeKB) : -1;
}

void MmvLogFlush(uint32_t uiIndex) {
  auto pfn = Hooks().pfnFlush.load();
  if (pfn != nullptr) pfn(uiIndex);
}

int MmvLogSwitch(uint32_t uiIndex, uint32_t bOn, const char *pcDir, uint32_t uiSizeKB,
                 uint32_t uiFileNum, uint32_t uiLevel, uint32_t bPause, void *pfnLog,
                 uint32_t uiMode) {
  auto pfn = Hooks().pfnSwitch.load();
  if (pfn == nullptr) return -1;
  return pfn(uiIndex, bOn, pcDir, uiSizeKB, uiFileNum, uiLevel, bPause, pfnLog, uiMode);
}
