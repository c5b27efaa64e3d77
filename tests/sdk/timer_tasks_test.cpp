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

// Regression: the destructor's bounded wait could run out under a task that still ran; the
// runner's locks were then freed, and the task's thread used them once the task ended.
struct OutlastCase {
  const char *pszName;
  bool bRepeats;
  bool bAsync;
};
const OutlastCase kOutlastCases[] = {
    {"OneShotAsync", false, true},
    {"RepeatingAsync", true, true},
    {"RepeatingMainQueue", true, false},
};

class TimerOutlast : public ::testing::TestWithParam<OutlastCase> {};

TEST_P(TimerOutlast, TaskEndingAfterTheDestructorFindsTheRunnerStateAlive) {
  const OutlastCase &c = GetParam();
  auto bInside = std::make_shared<std::atomic<bool>>(false);
  auto bRelease = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<std::atomic<bool>> taskAlive = bInside;
  {
    TimerTaskRunner runner(20);  // every wait of the runner gives up after 20 ms
    const std::string name = runner.Exec(
        [bInside, bRelease] {
          *bInside = true;
          (void)WaitUntil([&] { return bRelease->load(); });
        },
        0.0, c.bRepeats ? 0.001 : 0.0, c.bRepeats, c.bAsync);
    ASSERT_FALSE(name.empty());
    ASSERT_TRUE(WaitUntil([&] { return bInside->load(); }));
  }  // both waits of the destructor run out while the task still runs
  bInside.reset();
  *bRelease = true;  // the task ends now, after its runner
  // The task (and with it the entry that held it) goes once its thread has left the runner's
  // code; under the sanitizers a lock freed under the thread fails here.
  EXPECT_TRUE(WaitUntil([&] { return taskAlive.expired(); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerOutlast, ::testing::ValuesIn(kOutlastCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Regression: a main-queue task counted as running while it still waited for the main queue,
// so a main-queue task cancelling it waited for itself until the bounded wait ran out.
TEST(TimerTasks, MainQueueTaskCancelsAnotherWaitingForTheMainQueueAtOnce) {
  TimerTaskRunner runner;
  std::atomic<int> otherRuns{0};
  std::atomic<int> cancelResult{-1};
  const std::string other = runner.Exec([&] { ++otherRuns; }, 0.01, 0.0, false, false);
  ASSERT_FALSE(other.empty());
  const std::string first = runner.Exec(
      [&] {
        // Holds the main queue past the other task's fire, then cancels it.
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        cancelResult = runner.Cancel(other) ? 1 : 0;
      },
      0.0, 0.0, false, false);
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(WaitUntil([&] { return cancelResult.load() != -1; }, 20000));
  EXPECT_EQ(cancelResult.load(), 1);
  ASSERT_TRUE(WaitUntil([&] { return runner.LiveTasks() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(otherRuns.load(), 0);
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
