#include <cerrno>
#include <new>

#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/event_wrapper.h"
#include "engine/transport/wrappers/thread_wrapper.h"
#include "engine/transport/wrappers/wrappers_internal.h"

namespace vxe_engine {

namespace {

constexpr int kStateUp = 1;
constexpr int kStateDown = 2;
// The timer thread re-reads the engine clock at least this often while it waits for a deadline,
// so an installed test clock is followed; with the system clock one wait usually suffices.
constexpr int64_t kTimerSliceMs = 20;

}  // namespace

EventWrapper *EventWrapper::Create() {
  return EventLinux::Create();
}

EventLinux *EventLinux::Create() {
  EventLinux *pEvent = new (std::nothrow) EventLinux();
  if (pEvent == nullptr) return nullptr;
  if (pEvent->Construct() != 0) {
    delete pEvent;
    return nullptr;
  }
  return pEvent;
}

int EventLinux::Construct() {
  m_bMutexReady = pthread_mutex_init(&m_stMutex, nullptr) == 0;
  if (!m_bMutexReady) return -1;
  m_bCondReady = InitMonotonicCond(&m_stCond) == 0;
  return m_bCondReady ? 0 : -1;
}

EventLinux::~EventLinux() {
  (void)StopTimer();
  if (m_bCondReady) (void)pthread_cond_destroy(&m_stCond);
  if (m_bMutexReady) (void)pthread_mutex_destroy(&m_stMutex);
}

bool EventLinux::Set() {
  PthreadLock lock(&m_stMutex);
  if (!lock.Locked()) return false;
  m_iState = kStateUp;
  ++m_ullGeneration;
  (void)pthread_cond_broadcast(&m_stCond);
  return true;
}

bool EventLinux::Reset() {
  PthreadLock lock(&m_stMutex);
  if (!lock.Locked()) return false;
  m_iState = kStateDown;
  return true;
}

// Every waiter present at a Set wakes with 1 (the first one takes the event down again); a
// wake-up of the condition without a Set (spurious) goes back to waiting until the deadline.
int EventLinux::Wait(unsigned long uiMaxTimeMs) {
  if (uiMaxTimeMs == kEventInfinite) return WaitUntil(-1);
  return WaitUntil(SystemMonotonicNs() + static_cast<int64_t>(uiMaxTimeMs) * 1000000);
}

int EventLinux::WaitUntil(int64_t llDeadlineNs) {
  PthreadLock lock(&m_stMutex);
  if (!lock.Locked()) return kEventError;
  const uint64_t ullGeneration = m_ullGeneration;
  int iResult = kEventSignaled;
  while (m_iState != kStateUp && m_ullGeneration == ullGeneration) {
    const int iErr = llDeadlineNs < 0 ? pthread_cond_wait(&m_stCond, &m_stMutex)
                                      : WaitCondUntil(&m_stCond, &m_stMutex, llDeadlineNs);
    if (iErr == ETIMEDOUT) {
      if (m_iState != kStateUp && m_ullGeneration == ullGeneration) iResult = kEventTimeout;
      break;
    }
    if (iErr != 0 && iErr != EINTR) {
      iResult = kEventError;
      break;
    }
  }
  m_iState = kStateDown;
  return iResult;
}

bool EventLinux::StartTimer(bool bPeriodic, unsigned long uiTimeMs) {
  if (m_pTimerThread != nullptr) {
    {
      PthreadLock lock(&m_stMutex);
      if (m_bPeriodic) return false;
      m_ullPeriodMs = uiTimeMs;
      m_bTimerStarted = false;  // the next pass restarts from now
    }
    return m_pTimerEvent->Set();  // wakes the timer thread
  }

  EventLinux *pTimerEvent = EventLinux::Create();
  if (pTimerEvent == nullptr) return false;
  ThreadWrapper *pThread = ThreadWrapper::CreateThread(&EventLinux::Run, this, kRealtimePriority,
                                                       "VXE_event_timer_thread");
  if (pThread == nullptr) {
    delete pTimerEvent;
    return false;
  }
  {
    PthreadLock lock(&m_stMutex);
    m_bPeriodic = bPeriodic;
    m_ullPeriodMs = uiTimeMs;
    m_bTimerStarted = false;
    m_ullCount = 0;
  }
  m_pTimerEvent = pTimerEvent;
  m_pTimerThread = pThread;
  unsigned int uiId = 0;
  if (pThread->Start(uiId)) return true;
  // A thread that never confirmed its start does not run the timer: safe to delete both.
  m_pTimerThread = nullptr;
  m_pTimerEvent = nullptr;
  delete pThread;
  delete pTimerEvent;
  return false;
}

bool EventLinux::StopTimer() {
  if (m_pTimerThread == nullptr) return true;
  m_pTimerThread->SetNotAlive();
  (void)m_pTimerEvent->Set();
  if (!m_pTimerThread->Stop()) return false;
  delete m_pTimerThread;
  delete m_pTimerEvent;
  m_pTimerThread = nullptr;
  m_pTimerEvent = nullptr;
  PthreadLock lock(&m_stMutex);
  m_bTimerStarted = false;
  m_ullCount = 0;
  return true;
}

int EventLinux::Run(void *pObject) {
  return static_cast<EventLinux *>(pObject)->Process() ? 1 : 0;
}

// One timer pass: wait for the next deadline, counted from the start time (not from the previous
// expiry, so a periodic timer does not drift), then set this event.
bool EventLinux::Process() {
  int64_t llDeadlineNs = 0;
  uint64_t ullCount = 0;
  bool bPeriodic = false;
  {
    PthreadLock lock(&m_stMutex);
    if (!lock.Locked()) return false;
    if (!m_bTimerStarted) {
      m_bTimerStarted = true;
      m_llStartNs = EngineNowNs();
      m_ullCount = 1;
    } else {
      ++m_ullCount;
    }
    ullCount = m_ullCount;
    bPeriodic = m_bPeriodic;
    llDeadlineNs = m_llStartNs + static_cast<int64_t>(ullCount * m_ullPeriodMs) * 1000000;
  }
  for (;;) {
    const int64_t llLeftNs = llDeadlineNs - EngineNowNs();
    if (llLeftNs <= 0) break;
    int64_t llSliceMs = (llLeftNs + 999999) / 1000000;
    if (llSliceMs > kTimerSliceMs) llSliceMs = kTimerSliceMs;
    const int iWait = m_pTimerEvent->Wait(static_cast<unsigned long>(llSliceMs));
    if (iWait == kEventSignaled) return true;  // restarted or stopping
    if (iWait == kEventError) return false;
  }
  if (bPeriodic || ullCount == 1) (void)Set();
  return true;
}

}  // namespace vxe_engine
