// Render timing: the current delay's bounded steps toward the target, the decode-time filter and
// the time-stamp extrapolator's start-up mapping and reset after a long gap.
#include <gtest/gtest.h>

#include "engine/coding/receive_clock.h"
#include "engine/coding/timing.h"

namespace {

using namespace vxe_engine;

TEST(TimingTest, CurrentDelayMovesTowardTheTargetInBoundedSteps) {
  VCMTiming t;
  t.SetRequiredDelay(100);
  t.UpdateCurrentDelay(90000u);
  EXPECT_EQ(t.CurrentDelayMs(), 110u) << "the first step takes the target at once";
  t.SetRequiredDelay(200);
  t.UpdateCurrentDelay(90000u + 2700u);
  EXPECT_EQ(t.CurrentDelayMs(), 113u) << "30 ms of media allow 3 ms";
  t.UpdateCurrentDelay(90000u + 2700u + 899u);
  EXPECT_EQ(t.CurrentDelayMs(), 113u);
  t.UpdateCurrentDelay(90000u + 2700u + 1800u);
  EXPECT_EQ(t.CurrentDelayMs(), 115u) << "the short step counted toward the next one";
  // Across the time-stamp wrap: 512 ticks allow nothing, and the next step counts from before
  // the wrap: 1536 ticks allow 1 ms.
  VCMTiming w;
  w.SetRequiredDelay(10);
  w.UpdateCurrentDelay(0xFFFFFF00u);
  w.SetRequiredDelay(500);
  w.UpdateCurrentDelay(0x00000100u);
  EXPECT_EQ(w.CurrentDelayMs(), 20u);
  w.UpdateCurrentDelay(0x00000500u);
  EXPECT_EQ(w.CurrentDelayMs(), 21u);
}

TEST(TimingTest, MinimumTotalDelayRaisesOnlyTheSteps) {
  VCMTiming t;
  t.SetRequiredDelay(20);
  t.SetMinimumTotalDelay(300);
  EXPECT_EQ(t.TargetVideoDelay(), 30u);
  t.UpdateCurrentDelay(1000u);
  EXPECT_EQ(t.CurrentDelayMs(), 300u);
  EXPECT_EQ(t.MaxWaitingTime(1000, 2000), 0u);
  EXPECT_FALSE(t.EnoughTimeToDecode(1));
  EXPECT_TRUE(t.EnoughTimeToDecode(2));
}

TEST(TimingTest, CodecTimerSkipsTheFirstSampleAndKeepsRecentWindows) {
  VCMCodecTimer c;
  c.MaxFilter(50, 1000);
  EXPECT_EQ(c.RequiredDecodeTimeMs(kVideoFrameKey), 0);
  c.MaxFilter(20, 1100);
  EXPECT_EQ(c.RequiredDecodeTimeMs(kVideoFrameKey), 20);
  c.MaxFilter(30, 2200);  // a new window
  EXPECT_EQ(c.RequiredDecodeTimeMs(kVideoFrameKey), 30);
  c.MaxFilter(5, 6000);  // older windows have aged out
  EXPECT_EQ(c.RequiredDecodeTimeMs(kVideoFrameKey), 5);
}

TEST(TimingTest, ExtrapolatorStartUpMappingAndResetAfterAGap) {
  VCMTimestampExtrapolator e;
  e.Reset(1000);
  EXPECT_EQ(e.ExtrapolateLocalTime(9000, 1000), -1);
  e.Update(1000, 90000, 0);
  e.Update(1033, 92970, 0);
  EXPECT_EQ(e.ExtrapolateLocalTime(92970 + 9000, 1040), 1033 + 100);
  // Ten seconds without an update: the fit starts again at the wall clock of this update.
  VCMTimestampExtrapolator g;
  const int64_t llNow = VcmNowMs();
  g.Update(llNow - 20000, 90000, 0);
  g.Update(llNow - 19967, 92970, 0);
  g.Update(llNow, 500000, 0);
  const uint32_t uiTs = g.ExtrapolateTimestamp(llNow);
  EXPECT_GE(uiTs, 500000u - 90u * 1000u);
  EXPECT_LE(uiTs, 500000u + 90u * 1000u);
}

}  // namespace
