// Named timer tasks: argument checks, one-shot and repeating runs, cancellation (also from inside
// a task) and names that are never given out twice.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/pumps/xq_timer.h"
#include "shims/timer_tasks.h"

using lumora::sdk::XQTimer;
using lumora::shims::TimerTaskRunner;

namespace {

// Waits (bounded) until the predicate holds.
template <class P>
bool WaitUntil(P pred, int iMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct RejectCase {
  const char *pszName;
  bool bTask;
  double dStart;
  double dInterval;
  bool bRepeats;
};
const RejectCase kRejects[] = {
    {"NoTask", false, 0.0, 0.1, true},
    {"NegativeStart", true, -0.001, 0.1, true},
    {"RepeatingIntervalZero", true, 0.0, 0.0, true},
    {"RepeatingIntervalNegative", true, 0.0, -1.0, true},
    {"StartNotANumber", true, std::nan(""), 0.1, false},
    {"IntervalInfinite", true, 0.0, HUGE_VAL, true},
};

class TimerReject : public ::testing::TestWithParam<RejectCase> {};

TEST_P(TimerReject, ReturnsAnEmptyNameAndCreatesNothing) {
  const RejectCase &c = GetParam();
  TimerTaskRunner runner;
  std::atomic<int> runs{0};
  TimerTaskRunner::Task task;
  if (c.bTask) task = [&] { ++runs; };
  EXPECT_EQ(runner.Exec(task, c.dStart, c.dInterval, c.bRepeats, true), "");
  EXPECT_EQ(runner.LiveTasks(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerReject, ::testing::ValuesIn(kRejects),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(TimerTasks, OneShotWithIntervalZeroRunsOnceAndItsNameIsFreed) {
  TimerTaskRunner runner;
  std::atomic<int> runs{0};
  const std::string name = runner.Exec([&] { ++runs; }, 0.0, 0.0, false, true);
  EXPECT_EQ(name, "0");
  ASSERT_TRUE(WaitUntil([&] { return runner.LiveTasks() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(runs.load(), 1);
  runner.Cancel(name);  // already forgotten: nothing happens
}

TEST(TimerTasks, RepeatingTaskRunsUntilCancelledAndNeverAfterCancelReturns) {
  TimerTaskRunner runner;
  std::atomic<int> runs{0};
  std::atomic<bool> bInside{false};
  std::atomic<bool> bOverlap{false};
  const std::string name = runner.Exec(
      [&] {
        if (bInside.exchange(true)) bOverlap = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // longer than the interval
        ++runs;
        bInside = false;
      },
      0.0, 0.001, true, true);
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 5; }));
  runner.Cancel(name);
  const int iAtCancel = runs.load();
  EXPECT_FALSE(bInside.load());  // Cancel returned after the running call ended
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(runs.load(), iAtCancel);
  EXPECT_FALSE(bOverlap.load());
  EXPECT_EQ(runner.LiveTasks(), 0u);
}

TEST(TimerTasks, StartDelayHoldsTheFirstRunBack) {
  TimerTaskRunner runner;
  std::atomic<int> runs{0};
  const std::string name = runner.Exec([&] { ++runs; }, 30.0, 1.0, true, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(runs.load(), 0);
  runner.Cancel(name);  // wakes the waiting task at once
  EXPECT_EQ(runner.LiveTasks(), 0u);
}

// Regression: names counted from the live tasks came back after a cancel, so a new task took a
// live task's name and cancelling it stopped the wrong one.
TEST(TimerTasks, NamesAreNeverReusedSoCancelStopsOnlyItsOwnTask) {
  TimerTaskRunner runner;
  std::atomic<int> a{0}, b{0}, c{0};
  const std::string nameA = runner.Exec([&] { ++a; }, 0.0, 0.002, true, true);
  const std::string nameB = runner.Exec([&] { ++b; }, 0.0, 0.002, true, true);
  runner.Cancel(nameA);
  const std::string nameC = runner.Exec([&] { ++c; }, 0.0, 0.002, true, true);
  const std::set<std::string> names = {nameA, nameB, nameC};
  EXPECT_EQ(names.size(), 3u);
  runner.Cancel(nameC);
  const int iB = b.load();
  ASSERT_TRUE(WaitUntil([&] { return b.load() > iB + 2; }));  // B still runs
  runner.Cancel(nameB);
}

TEST(TimerTasks, TaskCancellingItselfFromInsideStops) {
  TimerTaskRunner runner;
  std::atomic<int> runs{0};
  std::string name;
  std::atomic<bool> bNameSet{false};
  name = runner.Exec(
      [&] {
        if (!bNameSet.load()) return;
        ++runs;
        runner.Cancel(name);
      },
      0.0, 0.001, true, true);
  bNameSet = true;
  ASSERT_TRUE(WaitUntil([&] { return runner.LiveTasks() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.load(), 1);
}

TEST(TimerTasks, MainQueueTasksNeverRunTogether) {
  TimerTaskRunner runner;
  std::atomic<int> inside{0};
  std::atomic<bool> bOverlap{false};
  std::atomic<int> runs{0};
  auto task = [&] {
    if (inside.fetch_add(1) != 0) bOverlap = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    inside.fetch_sub(1);
    ++runs;
  };
  const std::string n1 = runner.Exec(task, 0.0, 0.001, true, false);
  const std::string n2 = runner.Exec(task, 0.0, 0.001, true, false);
  ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 20; }));
  runner.Cancel(n1);
  runner.Cancel(n2);
  EXPECT_FALSE(bOverlap.load());
}

TEST(TimerTasks, DestroyingTheRunnerStopsItsTasks) {
  std::atomic<int> runs{0};
  {
    TimerTaskRunner runner;
    runner.Exec([&] { ++runs; }, 0.0, 0.001, true, true);
    ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 1; }));
  }
  const int iAfter = runs.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(runs.load(), iAfter);
}

struct Target {
  std::atomic<int> calls{0};
  void Tick() { ++calls; }
};

TEST(XQTimerTest, SelectorFormHoldsTheTargetAndRefusesAbsentArguments) {
  auto target = std::make_shared<Target>();
  EXPECT_FALSE(XQTimer::execTask(std::shared_ptr<Target>(), &Target::Tick, 0.0, 0.001, true, true)
                   .has_value());
  EXPECT_FALSE(
      XQTimer::execTask(target, static_cast<void (Target::*)()>(nullptr), 0.0, 0.001, true, true)
          .has_value());
  const std::weak_ptr<Target> weak = target;
  const auto name = XQTimer::execTask(target, &Target::Tick, 0.0, 0.001, true, true);
  ASSERT_TRUE(name.has_value());
  target.reset();
  EXPECT_FALSE(weak.expired());  // the task keeps its target
  ASSERT_TRUE(WaitUntil([&] {
    auto t = weak.lock();
    return t && t->calls.load() >= 3;
  }));
  XQTimer::cancelTask(*name);
  EXPECT_TRUE(WaitUntil([&] { return weak.expired(); }));
}

}  // namespace
