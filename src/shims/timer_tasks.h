// Named timer tasks: a stand-in for the platform's dispatch timer sources.
//
// A task is a callable that first runs start seconds after it was registered and then, when it
// repeats, every interval seconds until it is cancelled; a one-shot task runs once and is then
// forgotten. Each task has a thread of its own, so a slow task delays only itself and a task
// never runs twice at the same time. Tasks registered as not asynchronous stand for the
// platform's main queue: they never run at the same time as one another (a main-queue task still
// waiting for the queue does not count as running, so a main-queue task may cancel it without
// waiting for itself). A fire that comes while the task still runs is merged into one, as a
// dispatch timer does.
//
// Names are the decimal numbers 0, 1, 2, ... in order of registration and are never given out
// twice by one runner, so cancelling one task can never stop or replace another.
//
// Every method may be called from any thread, also from inside a task (a task may cancel
// itself). Cancel returns once the task is no longer running (waiting at most the runner's
// cancel wait; a task that runs longer is left to finish on its own thread). The runner's state
// is shared with its task threads and lives until the last of them has left, so a task that
// outlasts the destructor's bounded wait finds nothing freed under it.
#ifndef LUMORA_SHIMS_TIMER_TASKS_H
#define LUMORA_SHIMS_TIMER_TASKS_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lumora {
namespace shims {

class TimerTaskRunner {
 public:
  using Task = std::function<void()>;
  static constexpr int kCancelWaitMs = 10000;
  static constexpr double kMaxSeconds = 1.0e7;  // longest start delay or interval accepted

  // iCancelWaitMs bounds each wait of Cancel and of the destructor (below 0 counts as 0).
  explicit TimerTaskRunner(int iCancelWaitMs = kCancelWaitMs);
  // Cancels every task (see Cancel), then waits (bounded) for threads of tasks that ended by
  // themselves to leave.
  ~TimerTaskRunner();
  TimerTaskRunner(const TimerTaskRunner &) = delete;
  TimerTaskRunner &operator=(const TimerTaskRunner &) = delete;

  // Registers and starts a task. Returns its name, or "" (nothing created) for an empty task, a
  // start below 0, an interval not above 0 for a repeating task (a one-shot task may have 0),
  // a value that is not finite or above kMaxSeconds, or when the task's thread cannot start.
  std::string Exec(Task task, double dStartSeconds, double dIntervalSeconds, bool bRepeats,
                   bool bAsync);

  // Stops and forgets the task; an empty or unknown name does nothing. False when the task still
  // ran after the cancel wait: whatever it reads must then outlive it.
  bool Cancel(const std::string &name);

  // The number of tasks registered and not yet cancelled or finished.
  size_t LiveTasks();

  // Internal to timer_tasks.cpp: one task, and the state the runner shares with the task threads.
  struct Entry;
  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;  // held by the runner and by every task thread
};

}  // namespace shims
}  // namespace lumora

#endif  // LUMORA_SHIMS_TIMER_TASKS_H
