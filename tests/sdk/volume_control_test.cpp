// The phone-volume stand-in: key presses within 0..1, and an observer subscription that ends
// only once no call of its observers still runs.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "shims/volume_control.h"

using lumora::shims::FakeVolumeControl;
using lumora::shims::VolumeChangeInfo;

namespace {

TEST(FakeVolume, KeysStepWithinTheRangeAndPostExplicitChanges) {
  FakeVolumeControl control;
  std::vector<VolumeChangeInfo> seen;
  control.AddObservers([&](const VolumeChangeInfo &info) { seen.push_back(info); }, {});
  control.SetOutputVolume(0.97f);
  control.PressVolumeUp();
  control.SetOutputVolume(0.02f);
  control.PressVolumeDown();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FLOAT_EQ(seen[0].fVolume, 1.0f);
  EXPECT_FLOAT_EQ(seen[1].fVolume, 0.0f);
  EXPECT_EQ(seen[0].reason, "ExplicitVolumeChange");
  EXPECT_EQ(seen[0].category, "Audio/Video");
  control.SetOutputVolume(-3.0f);
  EXPECT_FLOAT_EQ(control.OutputVolume(), 0.0f);
}

TEST(FakeVolume, RemoveWaitsForARunningObserverAndStopsLaterCalls) {
  FakeVolumeControl control;
  std::atomic<bool> bInside{false};
  std::atomic<bool> bDone{false};
  std::atomic<int> calls{0};
  const uint64_t ulToken = control.AddObservers(
      [&](const VolumeChangeInfo &) {
        ++calls;
        bInside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bDone = true;
      },
      {});
  std::thread poster([&] { control.PressVolumeUp(); });
  while (!bInside.load())
    std::this_thread::yield();
  EXPECT_TRUE(control.RemoveObservers(ulToken));
  EXPECT_TRUE(bDone.load());  // the running call ended before the removal returned
  poster.join();
  control.PressVolumeUp();
  control.PostRouteChange(1);
  EXPECT_EQ(calls.load(), 1);
}

// A removal whose wait runs out while an observer call still runs says so.
TEST(FakeVolume, ARemovalThatTimesOutIsNoSuccess) {
  FakeVolumeControl control;
  std::atomic<bool> bInside{false};
  std::atomic<bool> bRelease{false};
  const uint64_t ulToken = control.AddObservers(
      [&](const VolumeChangeInfo &) {
        bInside = true;
        for (int i = 0; i < 800 && !bRelease.load(); ++i)  // at most 8 s
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      },
      {});
  std::thread poster([&] { control.PressVolumeUp(); });
  for (int i = 0; i < 500 && !bInside.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(bInside.load());
  EXPECT_FALSE(control.RemoveObservers(ulToken));
  bRelease = true;
  poster.join();
}

TEST(FakeVolume, ObserverMayRemoveItselfWithoutWaitingForItself) {
  FakeVolumeControl control;
  uint64_t ulToken = 0;
  std::atomic<int> calls{0};
  ulToken = control.AddObservers({}, [&](int) {
    ++calls;
    control.RemoveObservers(ulToken);
  });
  control.PostRouteChange(2);
  control.PostRouteChange(2);
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
