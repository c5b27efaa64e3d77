// Engine events: an auto-reset signal with timed waits and an optional timer thread that sets it
// periodically or once. Waits are measured on the monotonic clock.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_EVENT_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_EVENT_WRAPPER_H

#include <pthread.h>

#include <cstdint>

namespace vxe_engine {

class ThreadWrapper;

// Wait results.
enum EventTypeWrapper : int { kEventSignaled = 1, kEventError = 2, kEventTimeout = 3 };
// The wait time that means "no time-out".
constexpr unsigned long kEventInfinite = 0xFFFFFFFFul;

class EventWrapper {
 public:
  // A new event (down), or null when it cannot be set up.
  static EventWrapper *Create();
  virtual ~EventWrapper() = default;
  // Set: up, every waiter wakes. Reset: down. Both true unless the lock fails.
  virtual bool Set() = 0;
  virtual bool Reset() = 0;
  // Waits until the event is up (then makes it down again: 1), for at most uiMaxTimeMs (3), or
  // fails (2).
  virtual int Wait(unsigned long uiMaxTimeMs) = 0;
  // Starts a timer that sets this event every uiTimeMs (periodic) or once after uiTimeMs.
  // Restarting a one-shot timer stores the new period; a running periodic timer refuses (false).
  virtual bool StartTimer(bool bPeriodic, unsigned long uiTimeMs) = 0;
  // Stops the timer thread (true, also without a timer); false when it did not end in time.
  virtual bool StopTimer() = 0;
};

// A condition variable on the monotonic clock, its mutex and the timer.
//
// Threads: any thread may Set, Reset, Wait and start or stop the timer; the timer thread runs
// Process only.
class EventLinux : public EventWrapper {
 public:
  static EventLinux *Create();
  ~EventLinux() override;
  EventLinux(const EventLinux &) = delete;
  EventLinux &operator=(const EventLinux &) = delete;

  bool Set() override;
  bool Reset() override;
  int Wait(unsigned long uiMaxTimeMs) override;
  bool StartTimer(bool bPeriodic, unsigned long uiTimeMs) override;
  bool StopTimer() override;

  // Waits until the absolute monotonic time llDeadlineNs (system clock; negative: no deadline)
  // for the event; the event is down afterwards in every case. 1 signalled, 2 error, 3 timed
  // out.
  int WaitUntil(int64_t llDeadlineNs);

  // The timer thread's function.
  static int Run(void *pObject);

 private:
  EventLinux() = default;
  int Construct();
  bool Process();

  pthread_cond_t m_stCond;
  pthread_mutex_t m_stMutex;
  bool m_bCondReady = false;
  bool m_bMutexReady = false;
  // Guarded by m_stMutex.
  int m_iState = 2;              // 1 up, 2 down
  uint64_t m_ullGeneration = 0;  // counts Set calls, so every waiter present at one wakes
  // The timer thread and its event: created and deleted by the owner's thread (StartTimer,
  // StopTimer); the timer thread only reads them.
  ThreadWrapper *m_pTimerThread = nullptr;
  EventLinux *m_pTimerEvent = nullptr;
  // Timer settings, guarded by m_stMutex: start 0 means "not started" (the next pass restarts).
  bool m_bTimerStarted = false;
  int64_t m_llStartNs = 0;
  bool m_bPeriodic = false;
  uint64_t m_ullPeriodMs = 0;
  uint64_t m_ullCount = 0;  // periods waited since the start time
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_EVENT_WRAPPER_H
