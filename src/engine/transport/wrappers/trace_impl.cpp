#include "engine/transport/wrappers/trace_impl.h"

#include <pthread.h>

#include <cstdarg>
#include <cstring>
#include <new>

#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr const char *kLevelLetters[] = {"E", "W", "I", "D"};
constexpr int kFuncSeparatorLength = 86;
constexpr unsigned long kWriterWaitMs = 1000;
constexpr unsigned long kWriterBackgroundWaitMs = 50000;
constexpr size_t kSettingDirBytes = 256;
constexpr int kNameMax = 1024;

std::atomic<uint32_t> g_uiLevelFilter{0};

// Set while this thread is inside an immediate delivery: a line the receiver traces from there is
// queued only, so a receiver that traces an error cannot recurse into itself.
thread_local bool t_bInDelivery = false;

// The reference count and the instance, under the process-wide reference lock.
CriticalSectionWrapper &ReferenceLock() {
  static CriticalSectionLinux s_lock;
  return s_lock;
}
int64_t g_llReferences = 0;
TraceImpl *g_pInstance = nullptr;

// The stored settings, under their own lock.
CriticalSectionWrapper &SettingsLock() {
  static CriticalSectionLinux s_lock;
  return s_lock;
}
char g_szLogDir[kSettingDirBytes] = {};
char g_szHookDir[kSettingDirBytes] = {};
int g_iHookSwitches = 0;

const char *LevelLetter(TraceLevel eLevel) {
  return eLevel <= kTraceDebug ? kLevelLetters[eLevel] : "?";
}

const char *AfterLast(const char *pszText, char cSep) {
  const char *pszAt = std::strrchr(pszText, cSep);
  return pszAt != nullptr ? pszAt + 1 : pszText;
}

unsigned long long ThreadIdValue() {
  return static_cast<unsigned long long>(pthread_self());
}

// Takes a reference for one delivery and gives it back.
class TraceReference {
 public:
  TraceReference() : m_pTrace(TraceImpl::StaticInstance(kTraceAddIfPresent)) {}
  ~TraceReference() {
    if (m_pTrace != nullptr) (void)TraceImpl::StaticInstance(kTraceRelease);
  }
  TraceReference(const TraceReference &) = delete;
  TraceReference &operator=(const TraceReference &) = delete;
  TraceImpl *Get() const { return m_pTrace; }

 private:
  TraceImpl *m_pTrace;
};

// Length of what a bounded format wrote (it may report -1 for a cut text).
int WrittenLength(const char *pszBuffer) {
  return static_cast<int>(std::strlen(pszBuffer));
}

void DeliverLine(int iKind, TraceLevel eLevel, char *pszLine) {
  TraceReference ref;
  if (ref.Get() == nullptr) return;
  ref.Get()->AddImpl(iKind, eLevel, pszLine, WrittenLength(pszLine));
}

void ParamLine(int iKind, int iLabelled, const char *pszLabel, const char *pszFormat,
               va_list args) {
  char szLine[kTraceLineBufferBytes] = {};
  (void)snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength, "%-15s ",
                   iLabelled == 1 ? pszLabel : " ");
  const int iPrefix = WrittenLength(szLine);
  if (pszFormat != nullptr) {
    (void)vsnprintf_s(szLine + iPrefix, sizeof szLine - iPrefix, kTraceMaxLineLength - iPrefix,
                      pszFormat, args);
  }
  DeliverLine(iKind, kTraceInfo, szLine);
}

void FuncLine(int iKind, const char *pszName, bool bIn) {
  TIME_INFO stTime = {};
  TickTime::AllPlatformGetCurrentTime(stTime);
  char szLine[kTraceLineBufferBytes] = {};
  if (bIn) {
    char szSeparator[kFuncSeparatorLength + 1];
    std::memset(szSeparator, '-', kFuncSeparatorLength);
    szSeparator[kFuncSeparatorLength] = '\0';
    (void)snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength,
                     "%s\r\n%02d-%02d %02d:%02d:%02d.%03d t:0x%04llx %s: %s", szSeparator,
                     stTime.iMonth, stTime.iDay, stTime.iHour, stTime.iMinute, stTime.iSecond,
                     stTime.iMillisecond, ThreadIdValue(), "Fxn IN",
                     pszName != nullptr ? AfterLast(pszName, ':') : "");
  } else {
    (void)snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength, "%02d-%02d %02d:%02d:%02d.%03d %s",
                     stTime.iMonth, stTime.iDay, stTime.iHour, stTime.iMinute, stTime.iSecond,
                     stTime.iMillisecond, "Fxn Out");
  }
  DeliverLine(iKind, kTraceInfo, szLine);
}

void AddLine(const char *pszFile, int iLine, const char *pszFunction, int iKind, TraceLevel eLevel,
             const char *pszFormat, va_list args) {
  if (pszFormat == nullptr) return;
  const uint32_t uiThreshold =
      (eLevel == kTraceError && iKind != kTraceKindApi) ? 2u : static_cast<uint32_t>(iKind);
  if (iKind != kTraceKindKeyEvent && g_uiLevelFilter.load() < uiThreshold) return;
  TraceReference ref;
  if (ref.Get() == nullptr) return;

  char szLine[kTraceLineBufferBytes] = {};
  int iPrefix = 0;
  if (pszFile != nullptr) {
    TIME_INFO stTime = {};
    TickTime::AllPlatformGetCurrentTime(stTime);
    const char *pszShortFile = AfterLast(pszFile, '/');
    const char *pszShortFunction = pszFunction != nullptr ? AfterLast(pszFunction, ':') : "";
    const char *pszLetter = LevelLetter(eLevel);
    int iResult = 0;
    if (iKind == kTraceKindApi && eLevel == kTraceDebug) {
      iResult =
          snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength,
                     "%02d-%02d %02d:%02d:%02d.%03d t:0x%04llx <%s:%d>Call Function:%s ",
                     stTime.iMonth, stTime.iDay, stTime.iHour, stTime.iMinute, stTime.iSecond,
                     stTime.iMillisecond, ThreadIdValue(), pszShortFile, iLine, pszShortFunction);
    } else if (iKind == kTraceKindApi) {
      iResult = snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength,
                           "%s:%02d-%02d %02d:%02d:%02d.%03d t:0x%04llx %s:", pszLetter,
                           stTime.iMonth, stTime.iDay, stTime.iHour, stTime.iMinute, stTime.iSecond,
                           stTime.iMillisecond, ThreadIdValue(), pszShortFunction);
    } else if (iKind == kTraceKindStats && eLevel == kTraceInfo) {
      iResult =
          snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength,
                     "%s:%02d-%02d %02d:%02d:%02d.%03d  ", pszLetter, stTime.iMonth, stTime.iDay,
                     stTime.iHour, stTime.iMinute, stTime.iSecond, stTime.iMillisecond);
    } else if (iKind == kTraceKindStats) {
      iResult = snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength,
                           "%s:%02d-%02d %02d:%02d:%02d.%03d t:0x%04llx ", pszLetter, stTime.iMonth,
                           stTime.iDay, stTime.iHour, stTime.iMinute, stTime.iSecond,
                           stTime.iMillisecond, ThreadIdValue());
    } else {
      iResult =
          snprintf_s(szLine, sizeof szLine, kTraceMaxLineLength,
                     "%s:%02d-%02d %02d:%02d:%02d.%03d t:0x%04llx <%s:%d::%s>", pszLetter,
                     stTime.iMonth, stTime.iDay, stTime.iHour, stTime.iMinute, stTime.iSecond,
                     stTime.iMillisecond, ThreadIdValue(), pszShortFile, iLine, pszShortFunction);
    }
    if (iResult < 0) {
      Trace::Add(__FILE__, __LINE__, __func__, kTraceKindGeneral, kTraceError, -1,
                 "snprintf_s failed");
    }
    iPrefix = WrittenLength(szLine);
  }
  if (iPrefix < kTraceMaxLineLength &&
      vsnprintf_s(szLine + iPrefix, sizeof szLine - iPrefix, kTraceMaxLineLength - iPrefix,
                  pszFormat, args) < 0 &&
      WrittenLength(szLine + iPrefix) < kTraceMaxLineLength - iPrefix) {
    // A cut text is expected; anything else is a formatting error.
    Trace::Add(__FILE__, __LINE__, __func__, kTraceKindGeneral, kTraceError, -1,
               "vsnprintf_s failed");
  }
  ref.Get()->AddImpl(iKind, eLevel, szLine, WrittenLength(szLine));
}

}  // namespace

uint32_t TraceLevelFilterValue() {
  return g_uiLevelFilter.load();
}

// ---- Reference counting --------------------------------------------------------------------

TraceImpl *TraceImpl::StaticInstance(TraceCount eOperation) {
  CriticalSectionWrapper &lock = ReferenceLock();
  CriticalSectionScoped guard(&lock);
  switch (eOperation) {
    case kTraceAddAndCreate:
      if (++g_llReferences == 1) {
        TraceImpl *pNew = CreateTrace();
        if (pNew != nullptr && !pNew->IsValid()) {
          if (pNew->StopThread()) delete pNew;
          pNew = nullptr;
        }
        g_pInstance = pNew;
      }
      return g_pInstance;
    case kTraceAddIfPresent:
      // Lines traced while the object is being built (on the building thread) find no instance.
      if (g_llReferences == 0 || g_pInstance == nullptr) return nullptr;
      ++g_llReferences;
      return g_pInstance;
    case kTraceRelease:
      if (g_llReferences == 0) return nullptr;
      if (--g_llReferences == 0 && g_pInstance != nullptr) {
        TraceImpl *pOld = g_pInstance;
        g_pInstance = nullptr;
        lock.Leave();
        // A writer that did not end in time keeps its object: it is never freed under it.
        if (pOld->StopThread()) delete pOld;
        g_uiLevelFilter.store(0);
        lock.Enter();
      }
      return nullptr;
  }
  return nullptr;
}

TraceImpl *TraceImpl::CreateTrace() {
  return new (std::nothrow) TraceLinux();
}

// ---- The trace object ----------------------------------------------------------------------

TraceImpl::TraceImpl()
    : m_pCallbackLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pEvent(EventWrapper::Create()),
      m_pQueueLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pTextBlock(
          new (std::nothrow) char[kTraceQueueCount * kTraceQueueEntries * kTraceQueueTextBytes]),
      m_pSysInfo(SysInfoGetWrapper::CreateSysInfoGet()) {
  if (m_pCallbackLock == nullptr || m_pEvent == nullptr || m_pQueueLock == nullptr ||
      m_pTextBlock == nullptr || m_pSysInfo == nullptr) {
    m_bStopped = true;
    return;
  }
  m_pThread =
      ThreadWrapper::CreateThread(&TraceImpl::TraceProcThread, this, kHighestPriority, "Trace");
  unsigned int uiId = 0;
  if (m_pThread == nullptr || !m_pThread->Start(uiId)) {
    // An unconfirmed start never runs the function: the thread object can go.
    delete m_pThread;
    m_pThread = nullptr;
    m_bStopped = true;
    return;
  }
  m_bValid = true;
}

TraceImpl::~TraceImpl() {
  (void)StopThread();
  delete m_pThread;
  delete m_pEvent;
  delete m_pCallbackLock;
  delete m_pQueueLock;
  delete m_pSysInfo;
  delete[] m_pTextBlock;
}

// The writer is asked to end and woken; it is never cancelled (a cancelled writer could hold a
// lock forever). The callback lock is taken once afterwards so no delivery is still running.
bool TraceImpl::StopThread() {
  if (m_bStopped) return true;
  m_pThread->SetNotAlive();
  (void)m_pEvent->Set();
  if (!m_pThread->Stop()) return false;
  m_bStopped = true;
  CriticalSectionScoped lock(m_pCallbackLock);
  return true;
}

int TraceImpl::SetTraceCallbackImpl(TraceCallback *pCallback) {
  CriticalSectionScoped lock(m_pCallbackLock);
  m_pCallback = pCallback;
  m_bHasCallback.store(pCallback != nullptr);
  return 0;
}

void TraceImpl::AddImpl(int iKind, TraceLevel eLevel, char *pszLine, int iLength) {
  if (iLength > kTraceMaxLineLength) iLength = kTraceMaxLineLength;
  if (!m_bHasCallback.load()) return;
  if ((iKind == kTraceKindApi || eLevel == kTraceError) && !t_bInDelivery) {
    // Only immediate deliveries take the callback lock: other lines are queued while the writer
    // delivers the other queue.
    CriticalSectionScoped lock(m_pCallbackLock);
    if (m_pCallback == nullptr) return;
    {
      // The receiver gets its own copy with two spare bytes, so what it writes there (a line
      // feed and a terminator) cannot change the queued copy.
      char szCopy[kTraceLineBufferBytes + 2] = {};
      std::memcpy(szCopy, pszLine, static_cast<size_t>(iLength));
      t_bInDelivery = true;
      m_pCallback->Print(iKind, eLevel, szCopy, iLength, 0);
      t_bInDelivery = false;
    }
  }
  AddMessageToList(pszLine, iLength, eLevel, iKind);
  (void)m_pEvent->Set();
}

void TraceImpl::AddMessageToList(const char *pszText, int iLength, TraceLevel eLevel, int iKind) {
  if (iLength < 0) return;
  if (iLength > kTraceMaxLineLength) iLength = kTraceMaxLineLength;
  CriticalSectionScoped lock(m_pQueueLock);
  const int iQueue = m_ucActive;
  int iEntry = m_ausCount[iQueue];
  if (iEntry >= kTraceQueueEntries) {
    if (m_bHasCallback.load()) return;  // dropped until the next drain
    constexpr int kKeepFrom = 750;
    constexpr int kKept = kTraceQueueEntries - kKeepFrom;
    for (int i = 0; i < kKept; ++i) {
      m_aiKind[iQueue][i] = m_aiKind[iQueue][kKeepFrom + i];
      m_aiLevel[iQueue][i] = m_aiLevel[iQueue][kKeepFrom + i];
      m_ausLength[iQueue][i] = m_ausLength[iQueue][kKeepFrom + i];
      std::memcpy(Slot(iQueue, i), Slot(iQueue, kKeepFrom + i), kTraceQueueTextBytes);
    }
    iEntry = kKept;
  }
  m_aiKind[iQueue][iEntry] = iKind;
  m_aiLevel[iQueue][iEntry] = static_cast<int32_t>(eLevel);
  m_ausLength[iQueue][iEntry] = static_cast<uint16_t>(iLength);
  std::memcpy(Slot(iQueue, iEntry), pszText, static_cast<size_t>(iLength));
  m_ausCount[iQueue] = static_cast<uint16_t>(iEntry + 1);
  if (m_ausCount[iQueue] == kTraceQueueEntries - 1) {
    const int iLast = kTraceQueueEntries - 1;
    const size_t uiMissingLen = std::strlen(kTraceMissingText);
    m_aiKind[iQueue][iLast] = kTraceKindMissing;
    m_aiLevel[iQueue][iLast] = kTraceError;
    m_ausLength[iQueue][iLast] = static_cast<uint16_t>(uiMissingLen);
    std::memcpy(Slot(iQueue, iLast), kTraceMissingText, uiMissingLen);
    m_ausCount[iQueue] = kTraceQueueEntries;
  }
}

bool TraceImpl::WriteToFile() {
  CriticalSectionScoped callbackLock(m_pCallbackLock);
  int iQueue = 0, iCount = 0;
  {
    CriticalSectionScoped queueLock(m_pQueueLock);
    iQueue = m_ucActive;
    iCount = m_ausCount[iQueue];
    m_ausCount[iQueue] = 0;
    m_ucActive = static_cast<uint8_t>(1 - iQueue);
  }
  // The drained queue is no longer active: producers write the other one meanwhile, and a second
  // drain waits for the callback lock.
  char szLine[kTraceLineBufferBytes + 2];
  for (int i = 0; i < iCount && m_pCallback != nullptr; ++i) {
    const int iLength = m_ausLength[iQueue][i];
    std::memcpy(szLine, Slot(iQueue, i), static_cast<size_t>(iLength));
    szLine[iLength] = '\0';
    m_pCallback->Print(m_aiKind[iQueue][i], static_cast<TraceLevel>(m_aiLevel[iQueue][i]), szLine,
                       iLength, 1);
  }
  return iCount > 0;
}

int TraceImpl::TraceProcThread(void *pObject) {
  return static_cast<TraceImpl *>(pObject)->Process() ? 1 : 0;
}

bool TraceImpl::Process() {
  unsigned char ucState = kAppStateActive;
  (void)m_pSysInfo->GetAppState(&ucState);
  const unsigned long uiWait =
      ucState == kAppStateBackground ? kWriterBackgroundWaitMs : kWriterWaitMs;
  if (m_pEvent->Wait(uiWait) == kEventSignaled) (void)WriteToFile();
  return true;
}

namespace {

// The position of the extension's '.', searched from the end down to the second character; the
// name's length when there is none.
int ExtensionStart(const char *pszName, int iLen) {
  for (int i = iLen - 1; i >= 1; --i) {
    if (pszName[i] == '.') return i;
  }
  return iLen;
}

int NumberedName(const char *pszName, int iBaseLen, int iExt, char *pszOut, uint32_t uiNumber) {
  char szBase[kNameMax + 1] = {};
  std::memcpy(szBase, pszName, static_cast<size_t>(iBaseLen));
  (void)snprintf_s(pszOut, kNameMax, kNameMax - 1, "%s_%u%s", szBase, uiNumber, pszName + iExt);
  return 1;
}

}  // namespace

int TraceImpl::CreateFileName(const char *pszName, char *pszOut, uint32_t uiNumber) {
  if (pszName == nullptr || pszOut == nullptr) return 0;
  const int iLen = static_cast<int>(std::strlen(pszName));
  if (iLen > kNameMax) return 0;
  const int iExt = ExtensionStart(pszName, iLen);
  return NumberedName(pszName, iExt, iExt, pszOut, uiNumber);
}

int TraceImpl::UpdateFileName(const char *pszName, char *pszOut, uint32_t uiNumber) {
  if (pszName == nullptr || pszOut == nullptr) return 0;
  const int iLen = static_cast<int>(std::strlen(pszName));
  if (iLen > kNameMax) return 0;
  const int iExt = ExtensionStart(pszName, iLen);
  int iUnderscore = 0;  // without one the result starts with the underscore
  for (int i = iExt - 1; i >= 1; --i) {
    if (pszName[i] == '_') {
      iUnderscore = i;
      break;
    }
  }
  return NumberedName(pszName, iUnderscore, iExt, pszOut, uiNumber);
}

// ---- The static front end ------------------------------------------------------------------

void Trace::CreateTrace() {
  (void)TraceImpl::StaticInstance(kTraceAddAndCreate);
}

void Trace::ReturnTrace() {
  (void)TraceImpl::StaticInstance(kTraceRelease);
}

void Trace::Add(const char *pszFile, int iLine, const char *pszFunction, int iKind,
                TraceLevel eLevel, int, const char *pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  AddLine(pszFile, iLine, pszFunction, iKind, eLevel, pszFormat, args);
  va_end(args);
}

void Trace::AddEx(const char *pszFile, int iLine, const char *pszFunction, int iKind, int iLevel,
                  int, const char *pszFormat, ...) {
  if (iLevel < 0 || iLevel > static_cast<int>(kTraceDebug)) return;
  va_list args;
  va_start(args, pszFormat);
  AddLine(pszFile, iLine, pszFunction, iKind, static_cast<TraceLevel>(iLevel), pszFormat, args);
  va_end(args);
}

void Trace::FuncIn(const char *pszName) {
  FuncLine(kTraceKindApi, pszName, true);
}
void Trace::FuncOut(const char *pszName) {
  FuncLine(kTraceKindApi, pszName, false);
}
void Trace::ChrFuncIn(const char *pszName) {
  FuncLine(kTraceKindStats, pszName, true);
}
void Trace::ChrFuncOut(const char *pszName) {
  FuncLine(kTraceKindStats, pszName, false);
}

#define VXE_PARAM_FUNCTION(name, kind, label)                   \
  void Trace::name(int iLabelled, const char *pszFormat, ...) { \
    va_list args;                                               \
    va_start(args, pszFormat);                                  \
    ParamLine((kind), iLabelled, (label), pszFormat, args);     \
    va_end(args);                                               \
  }
VXE_PARAM_FUNCTION(ParamInput, kTraceKindApi, "In:")
VXE_PARAM_FUNCTION(ParamOutput, kTraceKindApi, "Out:")
VXE_PARAM_FUNCTION(ParamConfig, kTraceKindApi, "Conf:")
VXE_PARAM_FUNCTION(ChrParamInput, kTraceKindStats, "arguments In:")
VXE_PARAM_FUNCTION(ChrParamOutput, kTraceKindStats, "Out:")
#undef VXE_PARAM_FUNCTION

void Trace::Flush() {
  TraceReference ref;
  if (ref.Get() != nullptr) (void)ref.Get()->WriteToFile();
}

int Trace::SetTraceCallback(TraceCallback *pCallback) {
  TraceReference ref;
  if (ref.Get() == nullptr) return -1;
  return ref.Get()->SetTraceCallbackImpl(pCallback);
}

int Trace::SetLevelFilter(uint32_t uiFilter) {
  g_uiLevelFilter.store(uiFilter);
  return 0;
}

int Trace::LevelFilter(uint32_t &uiFilter) {
  uiFilter = g_uiLevelFilter.load();
  return 0;
}

int Trace::SetLogFilePath(const char *pszDir) {
  if (pszDir == nullptr) return 0;
  CriticalSectionScoped lock(&SettingsLock());
  (void)strncpy_s(g_szLogDir, sizeof g_szLogDir, pszDir, sizeof g_szLogDir - 1);
  return 0;
}

const char *Trace::GetLogFilePath() {
  return g_szLogDir;
}

int Trace::SetHookParams(int iSwitches, const char *pszDir) {
  CriticalSectionScoped lock(&SettingsLock());
  g_iHookSwitches = iSwitches;
  if (pszDir != nullptr) {
    (void)strncpy_s(g_szHookDir, sizeof g_szHookDir, pszDir, sizeof g_szHookDir - 1);
  }
  return 0;
}

int Trace::GetHookParams() {
  CriticalSectionScoped lock(&SettingsLock());
  return g_iHookSwitches;
}

const char *Trace::GetHookFilePath() {
  return g_szHookDir;
}

// ---- Debug points --------------------------------------------------------------------------

trace_debug_point::trace_debug_point(const char *pszClassName, const char *pszFunctionName,
                                     int iPrintMode)
    : m_iPrintMode(iPrintMode) {
  if ((pszClassName != nullptr && strncpy_s(m_szClassName, sizeof m_szClassName, pszClassName,
                                            sizeof m_szClassName - 1) != 0) ||
      (pszFunctionName != nullptr &&
       strncpy_s(m_szFunctionName, sizeof m_szFunctionName, pszFunctionName,
                 sizeof m_szFunctionName - 1) != 0)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "memcpy_s failed");
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "Creat a debug point: %s-%s    PrintMode %s",
            m_szClassName, m_szFunctionName, m_iPrintMode != 0 ? "enable" : "disable");
}

int trace_debug_point::RecordFrameInfo(uint32_t, int64_t, uint32_t, uint16_t, uint8_t) {
  return 0;
}

int trace_debug_point::ConnectInnerTSAndRtpTS(uint32_t uiInnerTimestamp, uint32_t uiRtpTimestamp) {
  if (m_iPrintMode != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
              "-+-class %s -+-func %s -+- connect InnerTimestamp %u and RtpTimestamp %u",
              m_szClassName, m_szFunctionName, uiInnerTimestamp, uiRtpTimestamp);
  }
  return 0;
}

void TraceProcessMemoryInfo(const char *, int, const char *) {}

}  // namespace vxe_engine
