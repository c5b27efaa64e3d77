// The temporal decimator's drop decisions on a hand-driven clock (printed as a table of drop
// patterns), its rate measurement, its limits, and the drop count that replaced a trace line per
// dropped frame.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/channel/processing/video_decimator.h"

namespace vxe_engine {
namespace {

using channel::VPMVideoDecimator;

// The processing clock, driven by hand (a wall-clock value far from 0).
int64_t g_llNowMs = 1700000000000;
int64_t FakeNow() {
  return g_llNowMs;
}

class DecimatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_llNowMs = 1700000000000;
    channel::SetProcessingClock(FakeNow);
  }
  void TearDown() override { channel::SetProcessingClock(nullptr); }

  // One frame at the current time: 'K' kept, 'D' dropped.
  static char Offer(VPMVideoDecimator &stDec) {
    stDec.UpdateIncomingFrameRate();
    return stDec.DropFrameNew() != 0 ? 'D' : 'K';
  }
};

struct PatternCase {
  friend void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.pszName; }
  const char *pszName;
  int iTarget;
  std::vector<int> intervalsMs;  // gaps before frames 2, 3, ... (repeated to fill the count)
  int iFrames;
  const char *pszPattern;
};
const PatternCase kPatterns[] = {
    // 1000/15 = 66 ms a kept frame: the first two kept, then dropped and kept in turn.
    {"Target15Every33ms", 15, {33}, 12, "KKDKDKDKDKDK"},
    // 1000/30 = 33 ms: every frame of a 33 ms source is kept.
    {"Target30Every33ms", 30, {33}, 12, "KKKKKKKKKKKK"},
    // A 30 fps source (33/34/33 ms) at target 10: the second frame is early (the first set the
    // expectation 40 ms on), then one in three.
    {"Target10From30fps", 10, {33, 34, 33}, 13, "KDKDDKDDKDDKD"},
    // 60 fps source to 30: every second frame.
    {"Target30From60fps", 30, {16, 17}, 10, "KKDKDKDKDK"},
    // A source at the target rate never loses a frame.
    {"Target5Every200ms", 5, {200}, 6, "KKKKKK"},
};

class DecimatorPattern : public DecimatorTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(DecimatorPattern, DropsAsExpected) {
  const PatternCase &c = GetParam();
  VPMVideoDecimator stDec(4);
  ASSERT_EQ(stDec.SetTargetFrameRate(c.iTarget), 0);
  std::string pattern;
  for (int i = 0; i < c.iFrames; ++i) {
    if (i > 0) g_llNowMs += c.intervalsMs[(i - 1) % c.intervalsMs.size()];
    pattern += Offer(stDec);
  }
  std::printf("%-20s target %2d fps: %s\n", c.pszName, c.iTarget, pattern.c_str());
  EXPECT_EQ(pattern, c.pszPattern);
  uint32_t uiDrops = 0;
  for (char ch : pattern)
    uiDrops += ch == 'D';
  EXPECT_EQ(stDec.DroppedFrames(), uiDrops);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimatorPattern, ::testing::ValuesIn(kPatterns),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A one-second pause is "incoming slowly": kept, the next expected arrival 400/T after it; a
// clock jump back by 10 s is "incoming time abnormal!": kept, expectations restart from it.
TEST_F(DecimatorTest, PausesAndClockJumpsKeepTheFrame) {
  channel_test::TraceLines lines;
  VPMVideoDecimator stDec(4);
  ASSERT_EQ(stDec.SetTargetFrameRate(15), 0);
  EXPECT_EQ(Offer(stDec), 'K');
  g_llNowMs += 33;
  EXPECT_EQ(Offer(stDec), 'K');
  g_llNowMs += 1000;
  EXPECT_EQ(Offer(stDec), 'K');  // late: expected time := now + 400/15 = now + 26
  g_llNowMs += 20;
  EXPECT_EQ(Offer(stDec), 'D');  // before now + 26
  g_llNowMs += 10;
  EXPECT_EQ(Offer(stDec), 'K');  // at or after it
  EXPECT_GE(lines.Count("incoming slowly"), 1u);
  g_llNowMs -= 10000;
  EXPECT_EQ(Offer(stDec), 'K');
  EXPECT_EQ(lines.Count("incoming time abnormal!"), 1u);
  g_llNowMs += 33;
  EXPECT_EQ(Offer(stDec), 'D');  // the new expectation is 66 ms after the jumped frame
  g_llNowMs += 33;
  EXPECT_EQ(Offer(stDec), 'K');
}

// The incoming rate: n arrivals within 2 s after the newest one over their span.
TEST_F(DecimatorTest, IncomingRateOverTheLastTwoSeconds) {
  VPMVideoDecimator stDec(4);
  EXPECT_EQ(Offer(stDec), 'K');
  EXPECT_FLOAT_EQ(stDec.IncomingFrameRate(), 0.0f);  // no earlier arrival
  // 29 more arrivals 50 ms apart: the oldest of the 29 earlier ones is 1450 ms back.
  for (int i = 0; i < 29; ++i) {
    g_llNowMs += 50;
    stDec.UpdateIncomingFrameRate();
  }
  EXPECT_FLOAT_EQ(stDec.IncomingFrameRate(), 20.0f);
  EXPECT_EQ(stDec.InputFrameRate(), 20u);
  ASSERT_EQ(stDec.SetTargetFrameRate(15), 0);
  EXPECT_EQ(stDec.DecimatedFrameRate(), 15u);
  stDec.EnableTemporalDecimation(0);
  EXPECT_EQ(stDec.DecimatedFrameRate(), 20u);
  // Two and a half seconds later nothing is inside the window.
  g_llNowMs += 2500;
  EXPECT_EQ(stDec.InputFrameRate(), 0u);
}

TEST_F(DecimatorTest, RateLimits) {
  VPMVideoDecimator stDec(4);
  EXPECT_EQ(stDec.SetMaxFrameRate(20), 0);
  EXPECT_EQ(stDec.SetTargetFrameRate(25), 0);
  EXPECT_EQ(stDec.TargetFrameRate(), 20);
  EXPECT_EQ(stDec.SetMaxFrameRate(30), 0);
  EXPECT_EQ(stDec.SetTargetFrameRate(25), 0);
  EXPECT_EQ(stDec.SetMaxFrameRate(10), 0);
  EXPECT_EQ(stDec.TargetFrameRate(), 10);
  EXPECT_EQ(stDec.SetMaxFrameRate(0), -3);
  EXPECT_EQ(stDec.SetTargetFrameRate(0), -3);
  EXPECT_EQ(stDec.TargetFrameRate(), 10);
  stDec.Reset();
  EXPECT_EQ(stDec.TargetFrameRate(), 60);
}

// Regression: a fast source used to cost one trace line per dropped frame. Every drop is
// counted; the line goes out for the first drop and then once every 512.
TEST_F(DecimatorTest, DropsAreCountedNotTracedOneByOne) {
  channel_test::TraceLines lines;
  VPMVideoDecimator stDec(4);
  ASSERT_EQ(stDec.SetTargetFrameRate(10), 0);
  uint32_t uiDrops = 0;
  for (int i = 0; i < 3000; ++i) {
    uiDrops += Offer(stDec) == 'D';
    g_llNowMs += 8;  // a 125 fps source
  }
  EXPECT_GT(uiDrops, 2500u);
  EXPECT_EQ(stDec.DroppedFrames(), uiDrops);
  const size_t uiLines = lines.Count("incoming quickly, drop frame!");
  EXPECT_GE(uiLines, 1u);
  EXPECT_LE(uiLines, uiDrops / 512 + 1);
}

// The older overshoot rule keeps frames while it has no measured rate or decimation is off;
// an input below the target is never thinned.
TEST_F(DecimatorTest, OvershootRuleKeepsWithoutRateOrBelowTarget) {
  VPMVideoDecimator stDec(4);
  EXPECT_EQ(stDec.DropFrame(), 0);  // no rate measured yet
  ASSERT_EQ(stDec.SetTargetFrameRate(30), 0);
  for (int i = 0; i < 40; ++i) {
    g_llNowMs += 50;
    stDec.UpdateIncomingFrameRate();
  }
  ASSERT_EQ(stDec.InputFrameRate(), 20u);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(stDec.DropFrame(), 0);
  ASSERT_EQ(stDec.SetTargetFrameRate(10), 0);
  stDec.EnableTemporalDecimation(0);
  EXPECT_EQ(stDec.DropFrame(), 0);
}

}  // namespace
}  // namespace vxe_engine
