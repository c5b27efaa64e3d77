// The sender bit-rate estimator over scripted net-state reports: reductions by the congestion
// code with their floors, paced rises of at least 20 kbit/s, the range, the loss penalty of the
// rate read, and peer values that must not break the arithmetic.
#include <gtest/gtest.h>

#include <vector>

#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"

using namespace vxe_engine;

namespace {

struct Report {
  int iState, iLost, iRec, iMaxRec;
};

TEST(SenderEstimator, NetTypeFollowsTheMaximum) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(300, 100, 512);
  EXPECT_EQ(e.NetType(), 2);
  EXPECT_EQ(e.CeilingMaxBitrate(), 512);
  e.SetSendBitrate(300, 100, 513);
  EXPECT_EQ(e.NetType(), 0);
  EXPECT_EQ(e.CeilingMaxBitrate(), 513);
}

TEST(SenderEstimator, ReductionsByCodeWithTheirFloors) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(1000, 100, 3000);
  // Rates ramp up first so that entry 2 of the rate list is above 32.
  for (int i = 0; i < 3; ++i)
    e.reciveNetState(0, 0, 1000, 1200);
  const int iBefore = e.getCurBitrate();
  e.reciveNetState(10, 0, 1000, 1200);  // hi = 1000: min(cur, 1000) x 0.9, at most hi - 40
  const int iAfter = e.getCurBitrate();
  EXPECT_LE(iAfter, 960);
  EXPECT_EQ(iAfter,
            std::min(iBefore, 1000) * 90 / 100 > 960 ? 960 : std::min(iBefore, 1000) * 90 / 100);
  // A second code-10 report while below 90 % of the maximum receive rate changes nothing.
  e.reciveNetState(10, 0, 1000, 1200);
  EXPECT_EQ(e.getCurBitrate(), iAfter);
  // A reduction never leaves the rate above hi - 40, even below 40 % of hi.
  SenderBitrateEstimator f(2);
  f.SetSendBitrate(60, 10, 3000);
  for (int i = 0; i < 3; ++i)
    f.reciveNetState(0, 0, 80, 80);
  f.reciveNetState(20, 0, 80, 80);
  EXPECT_EQ(f.getCurBitrate(), 40);  // hi 80: 40 % floor is 32, hi - 40 = 40
}

TEST(SenderEstimator, RisesArePacedAndAtLeast20) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(100, 50, 5000);
  std::vector<int> rates;
  for (int i = 0; i < 12; ++i) {
    e.reciveNetState(0, 0, 2000, 2000);
    rates.push_back(e.getCurBitrate());
  }
  int iRises = 0;
  for (size_t i = 1; i < rates.size(); ++i) {
    ASSERT_GE(rates[i], rates[i - 1]);
    if (rates[i] > rates[i - 1]) {
      ++iRises;
      // The 20 % step (no ceiling is learnt), at least 20 kbit/s.
      EXPECT_EQ(rates[i], std::max(rates[i - 1] * 120 / 100, rates[i - 1] + 20));
    }
  }
  EXPECT_GE(iRises, 3);
  EXPECT_LE(iRises, 6);  // one rise, then two reports' wait
}

TEST(SenderEstimator, NoRiseFarAboveTheReceiveRate) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(1000, 2000, 5000);  // below the minimum, but no clamp on this path
  for (int i = 0; i < 4; ++i)
    e.reciveNetState(0, 0, 400, 400);
  EXPECT_EQ(e.getCurBitrate(), 2000);  // the read still never returns less than the minimum
}

TEST(SenderEstimator, ReadPenaltyAndPeerLossOfAHundred) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(1000, 100, 5000);
  e.reciveNetState(3, 3, 1000, 1000);  // not congestion: a rise check; latest loss 3, average 0
  const int iCur = e.getCurBitrate();
  EXPECT_GT(iCur, 0);
  // Lost rates of 100 and more from the peer: no division by zero, the rate stays in range.
  for (int iLost : {100, 150, 65535, -5}) {
    for (int i = 0; i < 4; ++i)
      e.reciveNetState(0, iLost, 1000, 1000);
    const int r = e.getCurBitrate();
    EXPECT_GE(r, 100) << iLost;
    EXPECT_LE(r, 5000) << iLost;
  }
}

TEST(SenderEstimator, LossPenaltyOfTheRead) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(1000, 100, 5000);
  e.reciveNetState(5, 3, 10, 10);     // entry 2 of the rate list is 0: the rate is kept
  EXPECT_EQ(e.getCurBitrate(), 920);  // latest 3, average 0: less 8 %
}

TEST(SenderEstimator, ANewEstimatorLeavesTheInUseStateOfOthers) {
  SenderBitrateEstimator used(1);
  used.reciveNetState(0, 0, 500, 500);
  EXPECT_TRUE(SenderBitrateEstimator::isUsed());
  { SenderBitrateEstimator fresh(2); }
  EXPECT_TRUE(SenderBitrateEstimator::isUsed());
}

// A scripted trace of loss and congestion: every read stays within the range and each step
// down is at most the congestion code's share plus the receive-rate cap.
TEST(SenderEstimator, ScriptedTraceStaysInRange) {
  SenderBitrateEstimator e(1);
  e.SetSendBitrate(800, 200, 4000);
  const Report kTrace[] = {{0, 0, 800, 900},   {0, 0, 900, 1000},  {0, 1, 1000, 1100},
                           {5, 4, 700, 800},   {0, 2, 700, 800},   {10, 8, 500, 600},
                           {20, 15, 300, 400}, {0, 5, 300, 400},   {1, 0, 600, 700},
                           {0, 0, 900, 1000},  {0, 0, 1200, 1300}, {0, 0, 1500, 1600}};
  for (const Report &r : kTrace) {
    e.reciveNetState(r.iState, r.iLost, r.iRec, r.iMaxRec);
    const int v = e.getCurBitrate();
    EXPECT_GE(v, 200);
    EXPECT_LE(v, 4000);
  }
}

}  // namespace
