// The over-use detector over synthetic frame arrivals (steady, then each frame later than the
// last) and the remote rate control's decrease, hold and increase rules.
#include <gtest/gtest.h>

#include "engine/transport/rtp_rtcp/overuse_detector.h"

using namespace vxe_engine;

namespace {

VxeRTPHeader Header(uint32_t uiTs) {
  VxeRTPHeader h = {};
  h.timestamp = uiTs;
  return h;
}

// Frames of 10 packets every 33 ms (3000 ticks); with iExtraMs, each frame arrives that much
// later than the one before it (a growing queue).
BandwidthUsage Feed(OverUseDetector &d, int iFrames, int iExtraMs, int64_t &llNow, uint32_t &uiTs) {
  for (int f = 0; f < iFrames; ++f) {
    for (int p = 0; p < 10; ++p)
      (void)d.UpdateAt(Header(uiTs), 1000, llNow + p);
    uiTs += 3000;
    llNow += 33 + iExtraMs;
  }
  return d.State();
}

TEST(OverUseDetector, NormalThenOverUseOnAGrowingQueue) {
  OverUseDetector d;
  int64_t llNow = 10000;
  uint32_t uiTs = 0xFFFFF000u;  // the time stamps wrap during the steady part
  EXPECT_EQ(Feed(d, 100, 0, llNow, uiTs), kBwNormal);
  EXPECT_EQ(Feed(d, 60, 8, llNow, uiTs), kBwOverusing);
  d.Reset();
  EXPECT_EQ(d.State(), kBwNormal);
  EXPECT_DOUBLE_EQ(d.NoiseVar(), 500.0);
}

TEST(OverUseDetector, OldTimestampsAreIgnored) {
  OverUseDetector d;
  EXPECT_EQ(d.UpdateAt(Header(9000), 100, 1000), 0);
  EXPECT_EQ(d.UpdateAt(Header(12000), 100, 1033), 1);  // completes the first frame
  EXPECT_EQ(d.UpdateAt(Header(9000), 100, 1040), 0);   // older: ignored
  EXPECT_EQ(d.UpdateAt(Header(12000), 100, 1041), 0);  // same frame
}

TEST(RemoteRateControl, DecreaseHoldAndBoundedIncrease) {
  RemoteRateControl rc;
  EXPECT_EQ(rc.SetConfiguredBitRates(2000, 1000), -1);
  ASSERT_EQ(rc.SetConfiguredBitRates(50000, 2000000), 0);
  EXPECT_EQ(rc.CurrentBitRate(), 2000000u);
  int iFirst = 0;
  int64_t llNow = 1000;
  // No new input: the stored rate stands.
  EXPECT_EQ(rc.TargetBitRateAt(50, llNow), 2000000u);
  // Over-use at 800 kbit/s: 0.9 x the incoming rate, then hold.
  rc.UpdateAt({kBwOverusing, 800000, 1.0}, iFirst, llNow);
  EXPECT_EQ(iFirst, 1);
  EXPECT_EQ(rc.TargetBitRateAt(50, llNow), 720000u);
  EXPECT_EQ(rc.State(), kRcHold);
  // Normal again: increases, each step small and never above 1.5 x the incoming rate.
  uint32_t uiLast = 720000;
  for (int i = 0; i < 50; ++i) {
    llNow += 100;
    rc.UpdateAt({kBwNormal, 800000, 1.0}, iFirst, llNow);
    const uint32_t r = rc.TargetBitRateAt(50, llNow);
    EXPECT_GE(r, uiLast);
    EXPECT_LE(r, 1200000u);
    uiLast = r;
  }
  EXPECT_GT(uiLast, 720000u);
}

}  // namespace
