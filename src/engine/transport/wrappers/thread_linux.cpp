#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/trace.h"
#include "engine/transport/wrappers/wrappers_internal.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr size_t kThreadStackBytes = 1024 * 1024;
constexpr int kTimeSharingPolicy = SCHED_OTHER;
// The priority the engine asks for; clamped into the time-sharing range (a single value here).
constexpr int kRequestedPriority = 40;
constexpr unsigned kRunTraceEvery = 1000;
constexpr const char *kTraceThreadName = "Trace";

std::atomic<unsigned long> g_uiStartWaitMs{ThreadLinux::kStartWaitMs};
std::atomic<unsigned long> g_uiStopWaitMs{ThreadLinux::kStopWaitMs};
std::atomic<void (*)()> g_pfnStartHook{nullptr};

}  // namespace

void ThreadLinux::SetWaitLimitsForTest(unsigned long uiStartMs, unsigned long uiStopMs) {
  g_uiStartWaitMs.store(uiStartMs != 0 ? uiStartMs : kStartWaitMs);
  g_uiStopWaitMs.store(uiStopMs != 0 ? uiStopMs : kStopWaitMs);
}

void ThreadLinux::SetStartHookForTest(void (*pfnHook)()) {
  g_pfnStartHook.store(pfnHook);
}

// What the running thread uses. The thread holds its own reference, so the block outlives the
// ThreadLinux object when the owner deletes it early.
struct ThreadLinuxShared {
  ThreadLinuxShared() {
    m_bReady = pthread_mutex_init(&m_stMutex, nullptr) == 0;
    m_bReady = InitMonotonicCond(&m_stCond) == 0 && m_bReady;
  }
  ~ThreadLinuxShared() {
    (void)pthread_cond_destroy(&m_stCond);
    (void)pthread_mutex_destroy(&m_stMutex);
  }
  ThreadLinuxShared(const ThreadLinuxShared &) = delete;
  ThreadLinuxShared &operator=(const ThreadLinuxShared &) = delete;

  bool m_bReady = false;
  void *m_pObject = nullptr;
  char m_szName[kThreadMaxNameLength] = {};
  bool m_bNameSet = false;
  std::atomic<bool> m_bAlive{false};
  pthread_mutex_t m_stMutex;
  pthread_cond_t m_stCond;  // signalled when the thread runs and when it ends
  // Guarded by m_stMutex.
  ThreadRunFunction m_pfnRun = nullptr;
  bool m_bRunning = false;    // the thread confirmed its start
  bool m_bAbandoned = false;  // Start gave up waiting: the thread must not call the function
  bool m_bDead = true;        // the loop has ended, or never began
  int m_iPolicy = -1;         // scheduling as read back by the new thread
  int m_iPriority = -1;

  const char *NameOrNull() const { return m_bNameSet ? m_szName : nullptr; }
};

ThreadWrapper *ThreadWrapper::CreateThread(ThreadRunFunction pfnRun, void *pObject,
                                           ThreadPriority ePriority, const char *pszName) {
  return ThreadLinux::Create(pfnRun, pObject, ePriority, pszName);
}

ThreadWrapper *ThreadLinux::Create(ThreadRunFunction pfnRun, void *pObject,
                                   ThreadPriority ePriority, const char *pszName) {
  ThreadLinux *pThread = new (std::nothrow) ThreadLinux(pfnRun, pObject, ePriority, pszName);
  if (pThread == nullptr) return nullptr;
  if (pThread->Construct() != 0) {
    delete pThread;
    return nullptr;
  }
  return pThread;
}

ThreadLinux::ThreadLinux(ThreadRunFunction pfnRun, void *pObject, ThreadPriority ePriority,
                         const char *pszName)
    : m_pShared(new (std::nothrow) ThreadLinuxShared()), m_ePriority(ePriority) {
  if (!m_pShared) return;
  m_pShared->m_pfnRun = pfnRun;
  m_pShared->m_pObject = pObject;
  if (pszName != nullptr) {
    m_pShared->m_bNameSet = true;
    const int iErr =
        strncpy_s(m_pShared->m_szName, kThreadMaxNameLength, pszName, kThreadMaxNameLength);
    if (iErr != 0) {
      m_pShared->m_szName[0] = '\0';
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "strncpy_s failed, err = %d\n", iErr);
    }
  }
}

// The creating thread's cancellation state is left alone: the engine never cancels a thread.
int ThreadLinux::Construct() {
  if (!m_pShared || !m_pShared->m_bReady) return -1;
  if (pthread_attr_init(&m_stAttr) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "Thread attribute initial failed");
    return -1;
  }
  m_bAttrReady = true;
  return 0;
}

ThreadLinux::~ThreadLinux() {
  // A thread that still runs ends after its current call; it holds its own share of the state.
  if (m_pShared) m_pShared->m_bAlive.store(false);
  if (m_bJoinPending) {
    // An ended loop is joined; a thread still inside its function (a Stop that timed out, or no
    // Stop) is let go and cleans up after itself.
    bool bDead = false;
    {
      PthreadLock lock(&m_pShared->m_stMutex);
      bDead = m_pShared->m_bDead;
    }
    if (bDead && !pthread_equal(pthread_self(), m_stHandle)) {
      (void)pthread_join(m_stHandle, nullptr);
    } else {
      (void)pthread_detach(m_stHandle);
    }
    m_bJoinPending = false;
  }
  if (m_bAttrReady) (void)pthread_attr_destroy(&m_stAttr);
}

void ThreadLinux::SetNotAlive() {
  m_pShared->m_bAlive.store(false);
}

bool ThreadLinux::SetAffinity(const int *, unsigned int) {
  return false;
}

bool ThreadLinux::Shutdown() {
  SetNotAlive();
  return true;
}

bool ThreadLinux::Start(unsigned int &) {
  ThreadLinuxShared &stShared = *m_pShared;
  {
    PthreadLock lock(&stShared.m_stMutex);
    if (stShared.m_pfnRun == nullptr) return false;
    if (!stShared.m_bDead || m_bCreated) return false;  // one start per object
  }
  // Joinable: Stop joins an ended thread, so nothing of it (its stack, its thread-local storage)
  // is still being freed by the C library while the owner goes on to tear down.
  const int iDetach = pthread_attr_setdetachstate(&m_stAttr, PTHREAD_CREATE_JOINABLE);
  const int iStack = pthread_attr_setstacksize(&m_stAttr, kThreadStackBytes);
  const int iScope = pthread_attr_setscope(&m_stAttr, PTHREAD_SCOPE_SYSTEM);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "pthread_attr_setstacksize result1=%d",
            iDetach | iStack);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "pthread_attr_setscope result=%d", iScope);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "set thread attr policy name=%s policy=%d",
            stShared.m_szName, 1);

  auto *pArg = new (std::nothrow) std::shared_ptr<ThreadLinuxShared>(m_pShared);
  int iCreate = pArg == nullptr ? ENOMEM : 0;
  if (iCreate == 0 && (iDetach | iStack | iScope) == 0) {
    stShared.m_bAlive.store(true);
    iCreate = pthread_create(&m_stHandle, &m_stAttr, &ThreadLinux::StartRoutine, pArg);
  }
  if (iCreate != 0 || (iDetach | iStack | iScope) != 0) {
    delete pArg;
    stShared.m_bAlive.store(false);
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "pthread_create failed name=%s result=%d ",
              stShared.m_szName, iCreate != 0 ? iCreate : (iDetach | iStack | iScope));
    return false;
  }
  m_bCreated = true;
  m_bJoinPending = true;

  int iPolicy = -1, iPriority = -1;
  {
    PthreadLock lock(&stShared.m_stMutex);
    const int64_t llDeadline =
        SystemMonotonicNs() + static_cast<int64_t>(g_uiStartWaitMs.load()) * 1000000;
    while (!stShared.m_bRunning) {
      const int iWait = WaitCondUntil(&stShared.m_stCond, &stShared.m_stMutex, llDeadline);
      if (iWait != 0 && iWait != EINTR) break;
    }
    if (!stShared.m_bRunning) {
      // Given up: the thread, should it run later, ends without calling the function.
      stShared.m_bAbandoned = true;
      stShared.m_pfnRun = nullptr;
      stShared.m_bAlive.store(false);
      (void)pthread_detach(m_stHandle);  // it ends by itself, whenever it runs
      m_bJoinPending = false;
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "thread start not confirmed name=%s",
                stShared.m_szName);
      return false;
    }
    iPolicy = stShared.m_iPolicy;
    iPriority = stShared.m_iPriority;
  }
  if (m_ePriority < kLowPriority || m_ePriority > kRealtimePriority) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "setThreadPriority policy failed!");
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "Thread info: name=%s policy=%d prio=%d minPri=%d maxPri=%d", stShared.m_szName,
            iPolicy, iPriority, sched_get_priority_min(kTimeSharingPolicy),
            sched_get_priority_max(kTimeSharingPolicy));
  return true;
}

void *ThreadLinux::StartRoutine(void *pArg) {
  std::shared_ptr<ThreadLinuxShared> pShared(
      std::move(*static_cast<std::shared_ptr<ThreadLinuxShared> *>(pArg)));
  delete static_cast<std::shared_ptr<ThreadLinuxShared> *>(pArg);
  ThreadLinuxShared &stShared = *pShared;

  // The time-sharing policy at the requested priority clamped into its range.
  const int iMin = sched_get_priority_min(kTimeSharingPolicy);
  const int iMax = sched_get_priority_max(kTimeSharingPolicy);
  struct sched_param stParam = {};
  stParam.sched_priority =
      kRequestedPriority < iMin ? iMin : (kRequestedPriority > iMax ? iMax : kRequestedPriority);
  (void)pthread_setschedparam(pthread_self(), kTimeSharingPolicy, &stParam);
  int iPolicy = -1;
  struct sched_param stRead = {};
  if (pthread_getschedparam(pthread_self(), &iPolicy, &stRead) != 0) iPolicy = -1;

  void (*pfnHook)() = g_pfnStartHook.load();
  if (pfnHook != nullptr) pfnHook();

  // The system's name of the thread too (at most 15 characters), for debuggers and /proc. It is
  // set before the starter learns that the thread runs, so a started thread always carries it.
  const char *pszName = stShared.NameOrNull();
  if (pszName != nullptr) {
    char acShort[16] = {};
    (void)snprintf(acShort, sizeof(acShort), "%.15s", pszName);
    (void)pthread_setname_np(pthread_self(), acShort);
  }

  ThreadRunFunction pfnRun = nullptr;
  {
    PthreadLock lock(&stShared.m_stMutex);
    if (stShared.m_bAbandoned) return nullptr;
    stShared.m_bDead = false;
    stShared.m_bRunning = true;
    stShared.m_iPolicy = iPolicy;
    stShared.m_iPriority = stRead.sched_priority;
    pfnRun = stShared.m_pfnRun;
    (void)pthread_cond_broadcast(&stShared.m_stCond);
  }
  if (pszName != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "THREAD:Thread with name:%s started ", pszName);
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "THREAD:Thread without name started");
  }

  unsigned uiCalls = 0;
  do {
    if (pfnRun == nullptr || pfnRun(stShared.m_pObject) == 0) stShared.m_bAlive.store(false);
    if (++uiCalls == kRunTraceEvery) {
      uiCalls = 0;
      if (pszName != nullptr) {
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "THREAD:Thread with name:%s run ", pszName);
      } else {
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "THREAD:Thread without name run");
      }
    }
  } while (stShared.m_bAlive.load());

  // The trace writer ends without a line: the trace is being taken down around it.
  const bool bTraceThread = pszName != nullptr && std::strcmp(pszName, kTraceThreadName) == 0;
  if (!bTraceThread) {
    if (pszName != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "THREAD:Thread with name:%s stopped", pszName);
    } else {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "THREAD:Thread without name stopped");
    }
  }
  PthreadLock lock(&stShared.m_stMutex);
  stShared.m_bDead = true;
  (void)pthread_cond_broadcast(&stShared.m_stCond);
  return nullptr;
}

bool ThreadLinux::Stop() {
  ThreadLinuxShared &stShared = *m_pShared;
  stShared.m_bAlive.store(false);
  bool bDead = false;
  {
    PthreadLock lock(&stShared.m_stMutex);
    const int64_t llDeadline =
        SystemMonotonicNs() + static_cast<int64_t>(g_uiStopWaitMs.load()) * 1000000;
    while (!stShared.m_bDead) {
      const int iWait = WaitCondUntil(&stShared.m_stCond, &stShared.m_stMutex, llDeadline);
      if (iWait != 0 && iWait != EINTR) break;
    }
    bDead = stShared.m_bDead;
  }
  // The loop has ended: the thread only returns now, so the join is short. A thread stopping
  // itself is joined by the destructor's detach instead.
  if (bDead && m_bJoinPending && !pthread_equal(pthread_self(), m_stHandle)) {
    (void)pthread_join(m_stHandle, nullptr);
    m_bJoinPending = false;
  }
  return bDead;
}

}  // namespace vxe_engine
