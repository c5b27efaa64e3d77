// The module's log calls: every line goes through the media log hooks that the media control
// service installs (MMVSetMediaLogHooks). The hooks are plain function pointers read by any
// thread that logs, so each is kept as an atomic. A worker thread's lines written while it holds
// its gate are kept on that thread and written once it has left the gate.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>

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

// The lines a thread keeps while it holds a worker's gate: a pass through the gate writes a few;
// beyond this many they are counted, not kept.
constexpr uint32_t kMmvHeldLinesMax = 32;

struct HeldLine {
  uint32_t uiIndex;
  uint32_t uiLevel;
  const char *pcFunc;  // __func__ of the call: static storage
  int iLine;
  char acText[kMmvLogLineMax];
};

// One thread's kept lines; only that thread touches it.
struct HeldLines {
  bool bHolding = false;
  uint32_t uiCount = 0;
  uint32_t uiDropped = 0;
  std::unique_ptr<HeldLine[]> lines;  // allocated at the thread's first hold
};

HeldLines &Held() {
  thread_local HeldLines t_held;
  return t_held;
}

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
  HeldLines &held = Held();
  if (held.bHolding && held.uiCount >= kMmvHeldLinesMax) {
    ++held.uiDropped;
    return;
  }
  HeldLine *pstKept = held.bHolding ? &held.lines[held.uiCount] : nullptr;
  char acLine[kMmvLogLineMax];
  char *pcText = pstKept != nullptr ? pstKept->acText : acLine;
  va_list args;
  va_start(args, pcFormat);
  const int iLen = vsnprintf(pcText, kMmvLogLineMax, pcFormat, args);
  va_end(args);
  if (iLen < 0) return;
  if (pstKept == nullptr) {
    pfnWrite(uiIndex, uiLevel, pcFunc, iLine, acLine);
    return;
  }
  pstKept->uiIndex = uiIndex;
  pstKept->uiLevel = uiLevel;
  pstKept->pcFunc = pcFunc;
  pstKept->iLine = iLine;
  ++held.uiCount;
}

void MmvLogHold() {
  HeldLines &held = Held();
  if (!held.lines) held.lines.reset(new (std::nothrow) HeldLine[kMmvHeldLinesMax]);
  held.bHolding = held.lines != nullptr;  // without room the lines are written at once
}

bool MmvLogRelease() {
  HeldLines &held = Held();
  held.bHolding = false;
  const uint32_t uiCount = held.uiCount;
  const uint32_t uiDropped = held.uiDropped;
  held.uiCount = 0;
  held.uiDropped = 0;
  auto pfnWrite = Hooks().pfnWrite.load();
  if (pfnWrite != nullptr) {
    for (uint32_t i = 0; i < uiCount; ++i) {
      const HeldLine &rLine = held.lines[i];
      pfnWrite(rLine.uiIndex, rLine.uiLevel, rLine.pcFunc, rLine.iLine, rLine.acText);
    }
  }
  if (uiDropped != 0)
    MmvLog(MMV_LOG_VIDEO, kMmvLogWarn, __func__, __LINE__,
           "%u line(s) not written: more than %u in one pass", uiDropped, kMmvHeldLinesMax);
  return uiCount != 0 || uiDropped != 0;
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
