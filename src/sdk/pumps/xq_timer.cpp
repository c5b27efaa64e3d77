#include "sdk/pumps/xq_timer.h"

namespace lumora {
namespace sdk {

shims::TimerTaskRunner &XQTimer::Runner() {
  // Lives to process exit: tasks may still be cancelled from static destructors of the app.
  static shims::TimerTaskRunner *s_pRunner = new shims::TimerTaskRunner();
  return *s_pRunner;
}

std::string XQTimer::execTask(Task task, double dStart, double dInterval, bool bRepeats,
                              bool bAsync) {
  return Runner().Exec(std::move(task), dStart, dInterval, bRepeats, bAsync);
}

bool XQTimer::cancelTask(const std::string &name) {
  return Runner().Cancel(name);
}

}  // namespace sdk
}  // namespace lumora
