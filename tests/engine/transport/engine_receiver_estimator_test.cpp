// The receive-side rate estimator over synthetic RTP arrivals: abnormal jumps, empty windows,
// late packets of lost numbers, and a scripted clean-then-lossy stream whose states, handed to
// the sender estimator, lower the send rate.
#include <gtest/gtest.h>

#include "engine/transport/rtp_rtcp/receiver_bitrate_estimator.h"
#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"

using namespace vxe_engine;

namespace {

VxeRTPHeader Header(uint16_t usSeq, uint32_t uiTs) {
  VxeRTPHeader h = {};
  h.sequenceNumber = usSeq;
  h.timestamp = uiTs;
  return h;
}

struct NetState {
  int iState = -1, iLost = -1, iRate = -1, iMax = -1;
};

NetState Take(ReceiverBitrateEstimator &e) {
  NetState s;
  e.getCurrentNetState(s.iState, s.iLost, s.iRate, s.iMax);
  return s;
}

TEST(ReceiverEstimator, EmptyWindowReportsTen) {
  ReceiverBitrateEstimator e(1);
  EXPECT_EQ(e.hasNewState(5000), 0);  // nothing received yet
  const NetState s = Take(e);
  EXPECT_EQ(s.iState, 10);
  EXPECT_EQ(s.iLost, 0);
  EXPECT_EQ(s.iRate, 16);
}

TEST(ReceiverEstimator, SixAbnormalJumpsReinitialise) {
  ReceiverBitrateEstimator e(1);
  e.incomingPacket(1000, 1000, Header(100, 0));
  uint16_t usSeq = 100;
  for (int i = 0; i < 6; ++i) {
    usSeq = static_cast<uint16_t>(usSeq + 100);  // a jump of more than 64
    e.incomingPacket(1010 + static_cast<uint32_t>(i), 1000, Header(usSeq, 0));
  }
  EXPECT_EQ(e.hasNewState(1020), 1);
  EXPECT_EQ(Take(e).iState, 10);
  EXPECT_EQ(e.hasNewState(1030), 0);  // started over: no first packet yet
}

TEST(ReceiverEstimator, LatePacketsOfLostNumbersAreCountedBack) {
  ReceiverBitrateEstimator e(1);
  e.incomingPacket(1000, 1000, Header(10, 0));
  e.incomingPacket(1010, 1000, Header(14, 0));  // 11..13 missing
  EXPECT_EQ(e.LostEntries(), 3u);
  e.incomingPacket(1020, 1000, Header(12, 0));  // late: found and erased
  EXPECT_EQ(e.LostEntries(), 2u);
  e.incomingPacket(1030, 1000, Header(15, 0));  // in order after 14: no new gap
  EXPECT_EQ(e.LostEntries(), 2u);
}

// 30 frames/s, 10 packets of 1200 bytes per frame (about 2.9 Mbit/s), clean for 8 s and then 20 %
// loss. States go to the sender estimator every window.
TEST(ReceiverEstimator, CleanThenLossyStreamLowersTheSendRate) {
  ReceiverBitrateEstimator rx(1);
  SenderBitrateEstimator tx(2);
  tx.SetSendBitrate(2500, 200, 4000);
  uint16_t usSeq = 1;
  uint32_t uiNow = 100000;
  int iCleanStates = 0, iReduceStates = 0, iWorstLost = 0;
  int iRateBeforeLoss = 0, iLowestInLoss = 1 << 30;
  for (int frame = 0; frame < 30 * 16; ++frame) {
    const bool bLossy = frame >= 30 * 8;
    for (int p = 0; p < 10; ++p) {
      const bool bDrop = bLossy && (p % 5 == 2);
      if (!bDrop)
        rx.incomingPacket(uiNow, 1200, Header(usSeq, static_cast<uint32_t>(frame) * 3000));
      ++usSeq;
    }
    uiNow += 33;
    if (rx.hasNewState(uiNow) == 1) {
      const NetState s = Take(rx);
      ASSERT_GE(s.iRate, 16);
      tx.reciveNetState(s.iState, s.iLost, s.iRate, s.iMax);
      if (!bLossy) {
        iCleanStates += s.iState <= 1 ? 1 : 0;
        iRateBeforeLoss = tx.getCurBitrate();
        EXPECT_EQ(s.iLost, 0);
        EXPECT_NEAR(s.iRate, 10 * 1200 * 8 * 30 / 1000, 600);
      } else {
        iReduceStates += s.iState >= 5 ? 1 : 0;
        iWorstLost = std::max(iWorstLost, s.iLost);
        iLowestInLoss = std::min(iLowestInLoss, tx.getCurBitrate());
      }
    }
  }
  EXPECT_GT(iCleanStates, 5);
  EXPECT_GE(iReduceStates, 1);
  EXPECT_NEAR(iWorstLost, 20, 3);
  // The onset of loss cuts the send rate; a loss that then holds steady becomes the background
  // level and the rate may climb again, never outside the range.
  EXPECT_LT(iLowestInLoss, iRateBeforeLoss);
  EXPECT_GE(iLowestInLoss, 200);
  EXPECT_LE(tx.getCurBitrate(), 4000);
}

}  // namespace
