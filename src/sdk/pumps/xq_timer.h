// XQTimer: named timer tasks of the process (the video pump runs on one), over the shims' timer
// task runner. Names are never given out twice, so cancelling one task stops no other.
#ifndef LUMORA_SDK_PUMPS_XQ_TIMER_H
#define LUMORA_SDK_PUMPS_XQ_TIMER_H

#include <memory>
#include <optional>
#include <string>

#include "shims/timer_tasks.h"

namespace lumora {
namespace sdk {

class XQTimer {
 public:
  using Task = shims::TimerTaskRunner::Task;

  // Registers a task that first runs after dStart seconds and then, when bRepeats, every
  // dInterval seconds; bAsync runs it off the main queue. Returns its name, or "" when the task
  // is empty, dStart < 0, or dInterval <= 0 for a repeating task.
  static std::string execTask(Task task, double dStart, double dInterval, bool bRepeats,
                              bool bAsync);

  // The same for a member function of a target, which the task holds strongly. Returns none
  // for a null target or selector.
  template <class T>
  static std::optional<std::string> execTask(std::shared_ptr<T> target, void (T::*selector)(),
                                             double dStart, double dInterval, bool bRepeats,
                                             bool bAsync) {
    if (!target || selector == nullptr) return std::nullopt;
    return execTask([target, selector] { ((*target).*selector)(); }, dStart, dInterval, bRepeats,
                    bAsync);
  }

  // Stops and forgets the task; an empty or unknown name does nothing. Returns once the task no
  // longer runs (unless called from the task itself); false when it still ran after the wait.
  static bool cancelTask(const std::string &name);

  // The process's runner (for tests: its live task count).
  static shims::TimerTaskRunner &Runner();
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_PUMPS_XQ_TIMER_H
