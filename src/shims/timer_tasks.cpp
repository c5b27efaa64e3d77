#include "shims/timer_tasks.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace lumora {
namespace shims {

using Clock = std::chrono::steady_clock;

struct TimerTaskRunner::Entry {
  std::string name;
  Task task;
  Clock::duration start;
  Clock::duration interval;
  bool bRepeats = false;
  bool bAsync = false;
  std::mutex mutex;  // guards the three flags below
  std::condition_variable cond;
  bool bCancelled = false;
  bool bRunning = false;
  bool bFinished = false;
  std::thread::id thread;  // written before the thread starts its loop, read under mutex
};

namespace {
Clock::duration ToDuration(double dSeconds) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
}
bool InRange(double d) {
  return std::isfinite(d) && d >= 0.0 && d <= TimerTaskRunner::kMaxSeconds;
}
}  // namespace

TimerTaskRunner::~TimerTaskRunner() {
  std::map<std::string, std::shared_ptr<Entry>> tasks;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    tasks.swap(m_tasks);
  }
  for (auto &item : tasks)
    StopAndWait(item.second);
  // Threads of tasks that ended by themselves may still be leaving Run.
  std::unique_lock<std::mutex> lock(m_threadsMutex);
  m_threadsDone.wait_for(lock, std::chrono::milliseconds(kCancelWaitMs),
                         [&] { return m_uiThreads == 0; });
}

std::string TimerTaskRunner::Exec(Task task, double dStartSeconds, double dIntervalSeconds,
                                  bool bRepeats, bool bAsync) {
  if (!task || !InRange(dStartSeconds) || !InRange(dIntervalSeconds)) return "";
  if (bRepeats && dIntervalSeconds <= 0.0) return "";
  auto entry = std::make_shared<Entry>();
  entry->task = std::move(task);
  entry->start = ToDuration(dStartSeconds);
  entry->interval = ToDuration(dIntervalSeconds);
  entry->bRepeats = bRepeats;
  entry->bAsync = bAsync;
  std::lock_guard<std::mutex> lock(m_mutex);
  entry->name = std::to_string(m_ulNextName);
  {
    std::lock_guard<std::mutex> threads(m_threadsMutex);
    ++m_uiThreads;
  }
  try {
    std::thread worker(&TimerTaskRunner::Run, this, entry);
    {
      std::lock_guard<std::mutex> entryLock(entry->mutex);
      entry->thread = worker.get_id();
    }
    worker.detach();  // the entry's flags tell when it is done; Cancel waits on them
  } catch (const std::system_error &) {
    std::lock_guard<std::mutex> threads(m_threadsMutex);
    --m_uiThreads;
    return "";
  }
  ++m_ulNextName;
  m_tasks[entry->name] = entry;
  return entry->name;
}

void TimerTaskRunner::Run(TimerTaskRunner *pRunner, std::shared_ptr<Entry> entry) {
  Clock::time_point next = Clock::now() + entry->start;
  bool bSelfEnded = false;
  {
    std::unique_lock<std::mutex> lock(entry->mutex);
    while (true) {
      if (entry->cond.wait_until(lock, next, [&] { return entry->bCancelled; })) break;
      entry->bRunning = true;
      lock.unlock();
      if (entry->bAsync) {
        entry->task();
      } else {
        std::lock_guard<std::mutex> main(pRunner->m_mainQueue);
        entry->task();
      }
      lock.lock();
      entry->bRunning = false;
      entry->cond.notify_all();
      if (!entry->bRepeats) {
        bSelfEnded = !entry->bCancelled;
        break;
      }
      next += entry->interval;
      const Clock::time_point now = Clock::now();
      if (next <= now) next = now + entry->interval;  // missed fires merge into one
    }
    entry->bFinished = true;
    entry->cond.notify_all();
  }
  if (bSelfEnded) pRunner->Forget(entry->name, entry.get());
  std::lock_guard<std::mutex> threads(pRunner->m_threadsMutex);
  --pRunner->m_uiThreads;
  pRunner->m_threadsDone.notify_all();
}

void TimerTaskRunner::Forget(const std::string &name, const Entry *pEntry) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_tasks.find(name);
  if (it != m_tasks.end() && it->second.get() == pEntry) m_tasks.erase(it);
}

bool TimerTaskRunner::StopAndWait(const std::shared_ptr<Entry> &entry) {
  std::unique_lock<std::mutex> lock(entry->mutex);
  entry->bCancelled = true;
  entry->cond.notify_all();
  if (entry->thread == std::this_thread::get_id()) return true;  // a task cancelling itself
  if (!entry->cond.wait_for(lock, std::chrono::milliseconds(kCancelWaitMs),
                            [&] { return entry->bFinished || !entry->bRunning; })) {
    std::fprintf(stderr, "timer task %s still runs after %d ms; left to finish\n",
                 entry->name.c_str(), kCancelWaitMs);
    return false;
  }
  return true;
}

bool TimerTaskRunner::Cancel(const std::string &name) {
  if (name.empty()) return true;
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_tasks.find(name);
    if (it == m_tasks.end()) return true;
    entry = it->second;
    m_tasks.erase(it);
  }
  return StopAndWait(entry);  // outside the runner's lock: the task itself may call the runner
}

size_t TimerTaskRunner::LiveTasks() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks.size();
}

}  // namespace shims
}  // namespace lumora
