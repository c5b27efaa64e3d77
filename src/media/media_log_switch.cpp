// The media log switch: three process-wide log channels, each writing to its own file log or to
// a host print function, and the service log that follows the same convention.
#include <atomic>
#include <cstring>

#include "media/media_internal.h"
#include "platform/plax_securec.h"

namespace {

struct MediaLogChannelInfo {
  const char *pcTag;
  const char *pcFileName;
};

constexpr MediaLogChannelInfo kChannelInfo[MEDIA_LOG_COUNT] = {
    {"OrvAudio", "orv_audio.log"},
    {"OrvVideo", "orv_video.log"},
    {"OrvVideoTrace", "orv_videotrace.log"},
};

// One channel. Read by every logging thread without a lock, written by the switch operations;
// a log object is never destroyed (closing only pauses it), so a racing line reaches a paused
// log, the new sink, or nowhere.
struct MediaLogChannel {
  std::atomic<LogOne *> pLog{nullptr};
  std::atomic<LogPrintCallback> pfnFunc{nullptr};
  std::atomic<uint32_t> uiMode{0};
};

MediaLogChannel g_astMediaLog[MEDIA_LOG_COUNT];

// The service log's sink.
MediaLogChannel g_stServiceLog;

MediaLogChannel *Channel(uint32_t uiIndex) {
  return uiIndex < MEDIA_LOG_COUNT ? &g_astMediaLog[uiIndex] : nullptr;
}

void WriteBy(const MediaLogChannel &rChan, const _LogBasicInfo *pstInfo, uint32_t uiLevel,
             const char *pcFile, va_list args) {
  if (pstInfo == nullptr || pstInfo->pcFormat == nullptr) return;
  const LogPrintCallback pfnFunc = rChan.pfnFunc.load(std::memory_order_acquire);
  if (rChan.uiMode.load(std::memory_order_acquire) == 1 && pfnFunc != nullptr) {
    WriteLogV(pfnFunc, pstInfo, args);
    return;
  }
  LogOne *pLog = rChan.pLog.load(std::memory_order_acquire);
  if (pLog == nullptr) return;
  pLog->TraceOutV("", pstInfo->pcFunction, pcFile, pstInfo->iLine, uiLevel, pstInfo->pcFormat,
                  args);
}

}  // namespace

bool MediaLogPathIsSafe(const char *pcPath) {
  if (pcPath == nullptr || pcPath[0] == '\0') return false;
  const size_t uLen = strnlen(pcPath, LOG_PATH_MAX);
  if (uLen >= LOG_PATH_MAX) return false;
  size_t uSegStart = 0;
  for (size_t i = 0; i <= uLen; ++i) {
    const unsigned char ch = static_cast<unsigned char>(pcPath[i]);
    if (i < uLen && (ch < 0x20 || ch == 0x7F)) return false;
    if (i == uLen || ch == '/' || ch == '\\') {
      if (i - uSegStart == 2 && pcPath[uSegStart] == '.' && pcPath[uSegStart + 1] == '.') {
        return false;
      }
      uSegStart = i + 1;
    }
  }
  return true;
}

extern "C" {

LogOne *MediaLogGetHandle(uint32_t uiIndex) {
  const MediaLogChannel *pChan = Channel(uiIndex);
  return pChan == nullptr ? nullptr : pChan->pLog.load(std::memory_order_acquire);
}

LogPrintCallback MediaLogGetFunc(uint32_t uiIndex) {
  const MediaLogChannel *pChan = Channel(uiIndex);
  return pChan == nullptr ? nullptr : pChan->pfnFunc.load(std::memory_order_acquire);
}

uint32_t MediaLogGetMode(uint32_t uiIndex) {
  const MediaLogChannel *pChan = Channel(uiIndex);
  return pChan == nullptr ? 0 : pChan->uiMode.load(std::memory_order_acquire);
}

const char *MediaLogGetTag(uint32_t uiIndex) {
  return uiIndex < MEDIA_LOG_COUNT ? kChannelInfo[uiIndex].pcTag : nullptr;
}

int MediaLogUpdateParams(uint32_t uiIndex, int iLevel, int iMaxSizeKB) {
  MediaLogChannel *pChan = Channel(uiIndex);
  if (pChan == nullptr) return -1;
  if (pChan->uiMode.load() == 1) return 0;
  LogOne *pLog = pChan->pLog.load();
  if (pLog == nullptr) return -1;
  (void)pLog->SetPrintLevel(static_cast<uint32_t>(iLevel));
  const int iSize = iMaxSizeKB > kMediaLogMaxSizeKB ? kMediaLogMaxSizeKB : iMaxSizeKB;
  (void)pLog->SetMaxSizeKB(static_cast<uint32_t>(iSize));
  return 0;
}

void MediaLogFlushLogToFile(uint32_t uiIndex) {
  LogOne *pLog = MediaLogGetHandle(uiIndex);
  if (pLog != nullptr) (void)pLog->FlushLogToFile();
}

int MediaLogSwitch(uint32_t uiIndex, bool bOn, const char *pcDir, int iMaxSizeKB, int iFileCount,
                   int iLevel, int iPause, const void *pvFunc, int iMode) {
  MediaLogChannel *pChan = Channel(uiIndex);
  if (pChan == nullptr) return -1;
  if (!bOn) {
    LogOne *pLog = pChan->pLog.exchange(nullptr);
    if (pLog != nullptr) LogOne_Close(pLog);
    pChan->pfnFunc.store(nullptr);
    return 0;  // the mode stays as it was
  }
  if (iMode == 1) {
    // The host hands its print function over as an untyped pointer.
    pChan->pfnFunc.store(reinterpret_cast<LogPrintCallback>(const_cast<void *>(pvFunc)));
    pChan->uiMode.store(1);
    return 0;
  }
  pChan->uiMode.store(0);
  if (pcDir == nullptr || pcDir[0] == '\0') return -1;
  if (!MediaLogPathIsSafe(pcDir)) return -1;  // a caller's directory never leaves its tree

  LogOne *pOpen = pChan->pLog.load();
  if (pOpen != nullptr) {
    // An open log keeps its path, size and count; only level and pause apply.
    if (iLevel != -1) (void)pOpen->SetPrintLevel(static_cast<uint32_t>(iLevel));
    if (iPause != -1) {
      if (iPause == 1) {
        pOpen->Pause();
      } else {
        pOpen->Resume();
      }
    }
    return 0;
  }

  char acPath[LOG_PATH_MAX] = {};
  const size_t uDirLen = strlen(pcDir);
  const char *pcSep = pcDir[uDirLen - 1] == '/' ? "" : "/";
  if (sprintf_s(acPath, sizeof(acPath), "%s%s%s", pcDir, pcSep, kChannelInfo[uiIndex].pcFileName) <
      0) {
    return -1;  // longer than the log library takes
  }

  LogOne *pLog = LogOne_Open(acPath);
  if (pLog == nullptr) return 0;  // the channel stays without a log; its lines are dropped
  (void)pLog->SetMaxSizeKB(static_cast<uint32_t>(iMaxSizeKB));
  (void)pLog->SetFileCount(static_cast<uint32_t>(iFileCount));
  (void)pLog->SetPrintLevel(iLevel == -1 ? static_cast<uint32_t>(E_LOG_INFO)
                                         : static_cast<uint32_t>(iLevel));
  pChan->pLog.store(pLog);
  return 0;
}

}  // extern "C"

void MediaLogWrite(uint32_t uiIndex, const _LogBasicInfo *pstInfo, uint32_t uiLevel,
                   const char *pcFile, ...) {
  const MediaLogChannel *pChan = Channel(uiIndex);
  if (pChan == nullptr) return;
  va_list args;
  va_start(args, pcFile);
  WriteBy(*pChan, pstInfo, uiLevel, pcFile, args);
  va_end(args);
}

void MediaServiceLogSet(LogOne *pLog, LogPrintCallback pfnFunc, uint32_t uiMode) {
  g_stServiceLog.pLog.store(pLog);
  g_stServiceLog.pfnFunc.store(pfnFunc);
  g_stServiceLog.uiMode.store(uiMode);
}

LogOne *MediaServiceLogGetHandle() {
  return g_stServiceLog.pLog.load();
}

void MediaServiceLogWrite(const _LogBasicInfo *pstInfo, uint32_t uiLevel, const char *pcFile, ...) {
  va_list args;
  va_start(args, pcFile);
  WriteBy(g_stServiceLog, pstInfo, uiLevel, pcFile, args);
  va_end(args);
}
