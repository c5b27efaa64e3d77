#include "shims/timer_tasks.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <new>
#include <thread>

#include "platform/plax_scoped_lock.h"
#include "shims/shim_signal.h"

namespace lumora {
namespace shims {

using Clock = std::chrono::steady_clock;

// One task. The fields above the mutex are written before its thread starts and only read after.
struct TimerTaskRunner::Entry {
  std::string name;
  Task task;
  Clock::duration start;
  Clock::duration interval;
  bool bRepeats = false;
  bool bAsync = false;
  PlaxMutex mutex;  // guards the four fields below
  bool bCancelled = false;
  bool bRunning = false;
  bool bFinished = false;
  std::thread::id thread;  // the task's thread, written by that thread before its first wait
  ShimSignal wake;         // posted by a cancel: the thread stops waiting for its next fire
  ShimSignal done;         // posted by the thread when a cancelled task no longer runs
};

// The runner's state. The runner and every task thread hold it, so it goes with the last of
// them: a thread that outlives the destructor's bounded wait still finds its locks.
struct TimerTaskRunner::Shared {
  explicit Shared(int iWaitMs) : iCancelWaitMs(iWaitMs < 0 ? 0 : iWaitMs) {}
  const int iCancelWaitMs;
  PlaxMutex mutex;  // guards the four fields below
  std::map<std::string, std::shared_ptr<Entry>> tasks;
  uint64_t ulNextName = 0;
  size_t uiThreads = 0;         // task threads still inside Run
  bool bThreadsWaited = false;  // the destructor waits for uiThreads to reach 0
  ShimSignal threadsDone;       // posted when the last thread leaves while the destructor waits
  PlaxMutex mainQueue;          // held while a main-queue (not asynchronous) task runs
};

namespace {

using Entry = TimerTaskRunner::Entry;
using Shared = TimerTaskRunner::Shared;

Clock::duration ToDuration(double dSeconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
}

bool InRange(double d) {
  return std::isfinite(d) && d >= 0.0 && d <= TimerTaskRunner::kMaxSeconds;
}

// Waits until the next fire; false once the task is cancelled.
bool WaitForFire(Entry &entry, Clock::time_point next) {
  for (;;) {
    {
      PlaxScopedLock lock(entry.mutex.Get());
      if (entry.bCancelled) return false;
    }
    const uint32_t uiMs = ShimSignal::MsUntil(next);
    if (uiMs == 0) return true;
    entry.wake.WaitMs(uiMs);
  }
}

// Runs the task once unless it was cancelled before; false when it is cancelled (before or
// while it ran).
bool RunUnlessCancelled(Entry &entry) {
  {
    PlaxScopedLock lock(entry.mutex.Get());
    if (entry.bCancelled) return false;
    entry.bRunning = true;
  }
  entry.task();  // outside the lock: the task may call the runner, also to cancel itself
  bool bCancelled = false;
  {
    PlaxScopedLock lock(entry.mutex.Get());
    entry.bRunning = false;
    bCancelled = entry.bCancelled;
  }
  if (bCancelled) entry.done.Post();
  return !bCancelled;
}

// Marks the task cancelled and waits (at most iWaitMs) until it no longer runs.
bool StopAndWait(Entry &entry, int iWaitMs) {
  {
    PlaxScopedLock lock(entry.mutex.Get());
    entry.bCancelled = true;
    if (entry.thread == std::this_thread::get_id()) return true;  // a task cancelling itself
  }
  entry.wake.Post();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(iWaitMs);
  for (;;) {
    {
      PlaxScopedLock lock(entry.mutex.Get());
      if (entry.bFinished || !entry.bRunning) return true;
    }
    const uint32_t uiMs = ShimSignal::MsUntil(deadline);
    if (uiMs == 0) break;
    entry.done.WaitMs(uiMs);
  }
  std::fprintf(stderr, "timer task %s still runs after %d ms; left to finish\n", entry.name.c_str(),
               iWaitMs);
  return false;
}

// The task's thread: waits for each fire, runs the task, and leaves once it is cancelled or a
// one-shot task has run.
void Run(std::shared_ptr<Shared> shared, std::shared_ptr<Entry> entry) {
  {
    PlaxScopedLock lock(entry->mutex.Get());
    entry->thread = std::this_thread::get_id();
  }
  Clock::time_point next = Clock::now() + entry->start;
  bool bSelfEnded = false;
  while (WaitForFire(*entry, next)) {
    bool bLive = false;
    if (entry->bAsync) {
      bLive = RunUnlessCancelled(*entry);
    } else {
      // The main queue is taken before the task counts as running: a main-queue task that
      // cancels this one then does not wait for it.
      PlaxScopedLock main(shared->mainQueue.Get());
      bLive = RunUnlessCancelled(*entry);
    }
    if (!bLive) break;
    if (!entry->bRepeats) {
      bSelfEnded = true;
      break;
    }
    next += entry->interval;
    const Clock::time_point now = Clock::now();
    if (next <= now) next = now + entry->interval;  // missed fires merge into one
  }
  bool bCancelled = false;
  {
    PlaxScopedLock lock(entry->mutex.Get());
    entry->bFinished = true;
    bCancelled = entry->bCancelled;
  }
  if (bCancelled) entry->done.Post();
  bool bLastWaited = false;
  {
    PlaxScopedLock lock(shared->mutex.Get());
    if (bSelfEnded) {
      auto it = shared->tasks.find(entry->name);
      if (it != shared->tasks.end() && it->second == entry) shared->tasks.erase(it);
    }
    --shared->uiThreads;
    bLastWaited = shared->uiThreads == 0 && shared->bThreadsWaited;
  }
  if (bLastWaited) shared->threadsDone.Post();
}

}  // namespace

TimerTaskRunner::TimerTaskRunner(int iCancelWaitMs)
    : m_shared(new (std::nothrow) Shared(iCancelWaitMs)) {}

TimerTaskRunner::~TimerTaskRunner() {
  if (!m_shared) return;
  Shared &shared = *m_shared;
  std::map<std::string, std::shared_ptr<Entry>> tasks;
  {
    PlaxScopedLock lock(shared.mutex.Get());
    tasks.swap(shared.tasks);
    shared.bThreadsWaited = true;
  }
  for (auto &item : tasks)
    (void)StopAndWait(*item.second, shared.iCancelWaitMs);
  // Threads of tasks that ended by themselves may still be leaving Run.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(shared.iCancelWaitMs);
  size_t uiLeft = 0;
  for (;;) {
    {
      PlaxScopedLock lock(shared.mutex.Get());
      uiLeft = shared.uiThreads;
    }
    if (uiLeft == 0) return;
    const uint32_t uiMs = ShimSignal::MsUntil(deadline);
    if (uiMs == 0) break;
    shared.threadsDone.WaitMs(uiMs);
  }
  // Nothing is freed under them: each holds the shared state until it leaves.
  std::fprintf(stderr, "timer runner freed while %zu task threads still run; they keep its state\n",
               uiLeft);
}

std::string TimerTaskRunner::Exec(Task task, double dStartSeconds, double dIntervalSeconds,
                                  bool bRepeats, bool bAsync) {
  if (!m_shared || !task || !InRange(dStartSeconds) || !InRange(dIntervalSeconds)) return "";
  if (bRepeats && dIntervalSeconds <= 0.0) return "";
  std::shared_ptr<Entry> entry(new (std::nothrow) Entry());
  if (!entry) return "";
  entry->task = std::move(task);
  entry->start = ToDuration(dStartSeconds);
  entry->interval = ToDuration(dIntervalSeconds);
  entry->bRepeats = bRepeats;
  entry->bAsync = bAsync;
  Shared &shared = *m_shared;
  PlaxScopedLock lock(shared.mutex.Get());
  entry->name = std::to_string(shared.ulNextName);
  try {
    shared.tasks[entry->name] = entry;
    ++shared.uiThreads;
    std::thread worker(&Run, m_shared, entry);
    worker.detach();  // the entry's flags tell when it is done; Cancel waits on them
  } catch (const std::exception &) {
    --shared.uiThreads;
    shared.tasks.erase(entry->name);
    return "";
  }
  ++shared.ulNextName;
  return entry->name;
}

bool TimerTaskRunner::Cancel(const std::string &name) {
  if (name.empty() || !m_shared) return true;
  std::shared_ptr<Entry> entry;
  {
    PlaxScopedLock lock(m_shared->mutex.Get());
    auto it = m_shared->tasks.find(name);
    if (it == m_shared->tasks.end()) return true;
    entry = it->second;
    m_shared->tasks.erase(it);
  }
  // Outside the runner's lock: the task itself may call the runner.
  return StopAndWait(*entry, m_shared->iCancelWaitMs);
}

size_t TimerTaskRunner::LiveTasks() {
  if (!m_shared) return 0;
  PlaxScopedLock lock(m_shared->mutex.Get());
  return m_shared->tasks.size();
}

}  // namespace shims
}  // namespace lumora
