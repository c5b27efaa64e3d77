// The product library's start and shut-down (LumoraInitialize, LumoraUninitialize) over the real
// media control service, video channel module and engine: after the shut-down no thread of the
// media side is left, however many cycles ran.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "engine/transport/thread_names.h"
#include "lumora/lumora.h"

namespace {

void Notify(uint32_t, uint32_t, uint32_t, const void *) {}

LumoraAppInfo AppInfo() {
  LumoraAppInfo stInfo{};
  std::snprintf(stInfo.appInfo, sizeof(stInfo.appInfo), "%s", "lifecycle");
  std::snprintf(stInfo.exePath, sizeof(stInfo.exePath), "%s", "/usr/bin/true");
  return stInfo;
}

int Count() {
  return vxe_engine::CountProcessThreads();
}

TEST(ClientShutDown, LeavesNoMediaThreadBehind) {
  // A sanitizer runtime starts a helper thread of its own with the process's first thread: one
  // is made and joined before the count, so that the helper is in it.
  std::thread([] {}).join();
  const int iBefore = Count();
  ASSERT_GT(iBefore, 0);
  const LumoraAppInfo stInfo = AppInfo();
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, Notify));
  const int iRunning = Count();
  EXPECT_GT(iRunning, iBefore);
  ASSERT_EQ(LUMORA_OK, LumoraUninitialize());
  // Two services serve the rest of the process once started: the client's message-bus loop and
  // the platform's timer tick. Every other thread of the start-up (the client's, the media
  // task, the video module's and the engine's) ends with the shut-down.
  constexpr int kProcessLifetimeThreads = 2;
  const int iAfterFirst =
      vxe_engine::CountSettledAt(Count, iBefore + kProcessLifetimeThreads, 5000);
  EXPECT_EQ(iAfterFirst, iBefore + kProcessLifetimeThreads);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, Notify));
    ASSERT_EQ(LUMORA_OK, LumoraUninitialize());
    EXPECT_EQ(vxe_engine::CountSettledAt(Count, iAfterFirst, 5000), iAfterFirst) << "cycle " << i;
  }
}

}  // namespace
