// Named timer tasks: a stand-in for the platform's dispatch timer sources.
//
// A task is a callable that first runs start seconds after it was registered and then, when it
// repeats, every interval seconds until it is cancelled; a one-shot task runs once and is then
// forgotten. Each task has a thread of its own, so a slow task delays only itself and a task
// never runs twice at the same time. Tasks registered as not asynchronous stand for the
// platform's main queue: they never run at the same time as one another. A fire that comes while
// the task still runs is merged into one, as a dispatch timer does.
//
// Names are the decimal numbers 0, 1, 2, ... in order of registration and are never given out
// twice by one runner, so cancelling one task can never stop or replace another.
//
// Every method may be called from any thread, also from inside a task (a task may cancel
// itself). Cancel returns once the task is no longer running (waiting at most kCancelWaitMs; a
// task that runs longer is left to finish on its own thread).
#ifndef LUMORA_SHIMS_TIMER_TASKS_H
#define LUMORA_SHIMS_TIMER_TASKS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace lumora {
namespace shims {

class TimerTaskRunner {
 public:
  using Task = std::function<void()>;
  static constexpr int kCancelWaitMs = 10000;
  static constexpr double kMaxSeconds = 1.0e7;  // longest start delay or interval accepted

  TimerTaskRunner() = default;
  // Cancels every task (see Cancel).
  ~TimerTaskRunner();
  TimerTaskRunner(const TimerTaskRunner &) = delete;
  TimerTaskRunner &operator=(const TimerTaskRunner &) = delete;

  // Registers and starts a task. Returns its name, or "" (nothing created) for an empty task, a
  // start below 0, an interval not above 0 for a repeating task (a one-shot task may have 0),
  // a value that is not finite or above kMaxSeconds, or when the task's thread cannot start.
  std::string Exec(Task task, double dStartSeconds, double dIntervalSeconds, bool bRepeats,
                   bool bAsync);

  // Stops and forgets the task; an empty or unknown name does nothing. False when the task still
  // ran after kCancelWaitMs: whatever it reads must then outlive it.
  bool Cancel(const std::string &name);

  // The number of tasks registered and not yet cancelled or finished.
  size_t LiveTasks();

 private:
  struct Entry;
  static void Run(TimerTaskRunner *pRunner, std::shared_ptr<Entry> entry);
  void Forget(const std::string &name, const Entry *pEntry);
  static bool StopAndWait(const std::shared_ptr<Entry> &entry);

  std::mutex m_mutex;  // guards the two fields below
  std::map<std::string, std::shared_ptr<Entry>> m_tasks;
  uint64_t m_ulNextName = 0;
  // Held while a main-queue (not asynchronous) task runs.
  std::mutex m_mainQueue;
  // Counts task threads still inside Run, so that the destructor can wait for them.
  std::mutex m_threadsMutex;
  std::condition_variable m_threadsDone;
  size_t m_uiThreads = 0;
};

}  // namespace shims
}  // namespace lumora

#endif  // LUMORA_SHIMS_TIMER_TASKS_H
