#include "shims/app_state.h"

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> g_iAppState{UI_APPLICATION_STATE_ACTIVE};
}  // namespace

extern "C" int UIApplicationSetState(int iState) {
  if (iState < UI_APPLICATION_STATE_ACTIVE || iState > UI_APPLICATION_STATE_BACKGROUND) {
    return EINVAL;
  }
  g_iAppState.store(iState);
  return 0;
}

extern "C" int UIApplicationGetState(void) {
  return g_iAppState.load();
}
