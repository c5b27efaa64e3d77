// The RTP receiver's statistics: order and wrap decisions, RFC 3550 loss and jitter over a
// synthetic stream with loss, reordering and a sequence wrap, the loss-rate counters, the
// largest continuous loss, the delay trend and the extended feedback.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <vector>

#include "engine/transport/rtp_rtcp/rtp_receiver.h"

using namespace vxe_engine;

namespace {

class TestOwner : public RTPReceiverOwner {
 public:
  void ExtendRTPNextFrame(int iPending) override {
    if (iPending == 1) ++m_iExtends;
  }
  int32_t MinRTT(uint32_t, uint16_t *pusMinRtt) override {
    *pusMinRtt = m_usMinRtt;
    return 0;
  }
  std::atomic<int> m_iExtends{0};
  uint16_t m_usMinRtt = 0;
};

VxeRTPHeader Header(uint16_t usSeq, uint32_t uiTs) {
  VxeRTPHeader h = {};
  h.sequenceNumber = usSeq;
  h.timestamp = uiTs;
  h.headerLength = 12;
  return h;
}

struct ReceiverFixture : public ::testing::Test {
  TestOwner owner;
  RTPReceiver receiver{7, owner};
  uint32_t uiNowMs = 1000000;
  uint32_t uiNow90 = 500000000;

  void Feed(uint16_t usSeq, uint32_t uiTs, uint16_t usBytes = 1000, int iRetransmitted = 0) {
    const VxeRTPHeader h = Header(usSeq, uiTs);
    receiver.UpdateStatisticsAt(&h, usBytes, iRetransmitted, uiNowMs, uiNow90);
  }
  void Advance(uint32_t uiMs) {
    uiNowMs += uiMs;
    uiNow90 += uiMs * 90;
  }
  struct Report {
    int32_t iResult;
    uint8_t ucFraction;
    uint32_t uiCumulative, uiExtended, uiJitter, uiMaxJitter;
    int32_t iMissing;
  };
  Report Stats(int iReset = 1) {
    Report r = {};
    r.iResult = receiver.StatisticsAt(&r.ucFraction, &r.uiCumulative, &r.uiExtended, &r.uiJitter,
                                      &r.uiMaxJitter, &r.iMissing, iReset, uiNowMs);
    return r;
  }
};

// ---- order ----------------------------------------------------------------------------------

struct OrderCase {
  uint16_t usMax, usSeq;
  bool bInOrder;
};
const OrderCase kOrderCases[] = {
    {100, 101, true},     {100, 65000, true}, {100, 65300, false},   {100, 99, false},
    {100, 50, false},     {65500, 3, true},   {65500, 65400, false}, {65500, 65000, true},
    {65500, 65501, true}, {300, 43, true},    {300, 44, false},
};

class InOrderTest : public ReceiverFixture, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(InOrderTest, Decides) {
  Feed(GetParam().usMax, 0);
  EXPECT_EQ(receiver.InOrderPacket(GetParam().usSeq), GetParam().bInOrder)
      << GetParam().usMax << " then " << GetParam().usSeq;
}
INSTANTIATE_TEST_SUITE_P(Cases, InOrderTest, ::testing::ValuesIn(kOrderCases));

// ---- a synthetic stream ---------------------------------------------------------------------

// 2000 packets from 65000 (wrapping after 536), three per frame at 30 frames/s, every 10th
// dropped, a run of 40 dropped, and every 50th pair swapped.
TEST_F(ReceiverFixture, StreamWithLossReorderAndWrapGivesReportBlocks) {
  receiver.EnableStatsPktLossRate(1);
  constexpr int kPackets = 2000;
  constexpr uint16_t kFirst = 65000;
  std::set<int> dropped;
  for (int i = 0; i < kPackets; ++i)
    if ((i % 10 == 5) || (i >= 1200 && i < 1240)) dropped.insert(i);
  std::vector<int> order;
  for (int i = 0; i < kPackets; ++i)
    order.push_back(i);
  for (int i = 60; i + 1 < kPackets; i += 50)
    std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(i + 1)]);

  int iFirstHalfEnd = 400;  // report after the packets in order[0..400)
  uint32_t uiLostFirst = 0;
  for (size_t k = 0; k < order.size(); ++k) {
    const int i = order[k];
    if (k == static_cast<size_t>(iFirstHalfEnd)) {
      for (int j = 0; j < iFirstHalfEnd; ++j)
        uiLostFirst += dropped.count(j) != 0 ? 1 : 0;
      const Report r = Stats();
      ASSERT_EQ(r.iResult, 0);
      // Packets 0..399 of the stream; the highest seen is index 399.
      EXPECT_EQ(r.iMissing, static_cast<int32_t>(uiLostFirst));
      EXPECT_EQ(r.uiExtended, static_cast<uint32_t>(kFirst + 399));
      EXPECT_EQ(r.ucFraction, uiLostFirst * 255 / 400);
    }
    if (i % 3 == 0 && k > 0) Advance(33);
    if (dropped.count(i) != 0) continue;
    Feed(static_cast<uint16_t>(kFirst + i), static_cast<uint32_t>(i / 3) * 3000);
  }
  const uint32_t uiLostAll = static_cast<uint32_t>(dropped.size());
  const Report r = Stats();
  ASSERT_EQ(r.iResult, 0);
  EXPECT_EQ(r.iMissing, static_cast<int32_t>(uiLostAll - uiLostFirst));
  EXPECT_EQ(r.uiCumulative, uiLostAll);
  const uint32_t uiLast = (kFirst + kPackets - 1) & 0xFFFF;
  EXPECT_EQ(r.uiExtended, (1u << 16) | uiLast);
  EXPECT_EQ(r.ucFraction, (uiLostAll - uiLostFirst) * 255 / (kPackets - 400));
  // Only the swapped pairs that cross a frame boundary move a frame's arrival: the jitter stays
  // well below one frame interval (2970 ticks).
  EXPECT_LT(r.uiJitter, 2970u / 4);

  // The loss-rate counter over the whole wrapped stream.
  EXPECT_NEAR(receiver.GetPktLossRate(), 100.0 * uiLostAll / kPackets, 0.01);
  // The batches examined so far hold both sides of the wrap: sorted, the jump from the low
  // numbers to those below 65536 is above 32766 and gives way to the second largest gap, one
  // dropped packet. The run of 40 is still in the kept half.
  EXPECT_EQ(receiver.MaxContinuousLoss(), 1u);
  // Non-reset query returns the last report.
  const Report again = Stats(0);
  EXPECT_EQ(again.iResult, 0);
  EXPECT_EQ(again.uiCumulative, uiLostAll);
}

TEST_F(ReceiverFixture, ContinuousLossOfARunWithoutWrap) {
  for (int i = 0; i < 1500; ++i) {
    if (i >= 300 && i < 400) continue;
    if (i % 3 == 0) Advance(33);
    Feed(static_cast<uint16_t>(1000 + i), static_cast<uint32_t>(i / 3) * 3000);
  }
  EXPECT_EQ(receiver.MaxContinuousLoss(), 100);
}

TEST_F(ReceiverFixture, ContinuousLossBatchesKeepTheLastHalf) {
  for (int i = 0; i < 100; ++i)
    receiver.CalcContinuePacketLoss(static_cast<uint16_t>(i), 0, nullptr);
  for (int i = 200; i < 1123; ++i)
    receiver.CalcContinuePacketLoss(static_cast<uint16_t>(i), 0, nullptr);
  EXPECT_EQ(receiver.MaxContinuousLoss(), 0);  // 1023 entries: not processed yet
  receiver.CalcContinuePacketLoss(1123, 0, nullptr);
  EXPECT_EQ(receiver.MaxContinuousLoss(), 100);
  // A flush processes what is left (512 entries: nothing examined) and keeps them.
  receiver.CalcContinuePacketLoss(0, 1, nullptr);
  EXPECT_EQ(receiver.MaxContinuousLoss(), 100);
}

// ---- report arithmetic ----------------------------------------------------------------------

TEST_F(ReceiverFixture, ReportRefusalsAndSilence) {
  Report r = Stats();
  EXPECT_EQ(r.iResult, -1);  // no packet yet
  Feed(500, 0);
  EXPECT_EQ(Stats(0).iResult, -1);  // no report yet
  EXPECT_EQ(receiver.StatisticsAt(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, uiNowMs),
            -1);
  Advance(20);
  Feed(501, 3000);
  r = Stats();
  EXPECT_EQ(r.iResult, 0);
  EXPECT_EQ(r.iMissing, 0);
  // Nothing new: 0 until the last packet is 10 s old, then 255.
  Advance(9999 - 20 + 20);
  EXPECT_EQ(Stats().ucFraction, 0);
  Advance(1);
  EXPECT_EQ(Stats().ucFraction, 255);
}

TEST_F(ReceiverFixture, HundredExpectedNinetyReceived) {
  for (int i = 0; i < 100; ++i) {
    Advance(10);
    if (i % 10 == 3) continue;
    Feed(static_cast<uint16_t>(2000 + i), static_cast<uint32_t>(i) * 900);
  }
  const Report r = Stats();
  EXPECT_EQ(r.iMissing, 10);
  EXPECT_EQ(r.ucFraction, 25);
  // Duplicates beyond what was expected give no negative loss.
  Feed(2099, 99 * 900);
  Feed(2099, 99 * 900);
  EXPECT_EQ(Stats().iMissing, 0);
}

// A stream whose first sequence number is 0 restarted its statistics on the second packet (a
// maximum of 0 was taken for "nothing yet"), so the loss of packet 1 went uncounted.
TEST_F(ReceiverFixture, FirstSequenceNumberZeroIsAFirstPacketLikeAnyOther) {
  Feed(0, 0);
  Advance(20);
  Feed(2, 3000);
  Advance(20);
  Feed(3, 6000);
  const Report r = Stats();
  EXPECT_EQ(r.iMissing, 1);
  EXPECT_EQ(r.uiCumulative, 1u);
  EXPECT_EQ(r.uiExtended, 3u);
  EXPECT_EQ(r.ucFraction, 255 / 4);  // 1 of 4 expected (RFC 3550 A.3)
  // After a statistics reset the next packet starts them again, whatever its number.
  receiver.ResetStatistics();
  Advance(20);
  Feed(0, 9000);
  Advance(20);
  Feed(1, 12000);
  const Report again = Stats();
  EXPECT_EQ(again.iMissing, 0);
  EXPECT_EQ(again.uiExtended, 1u);
}

// Expected packets counted on extended numbers can pass 2^24: missing x 255 overflowed 32 bits
// and the fraction lost came out near 76 instead of nearly all (255 x missing / expected).
TEST_F(ReceiverFixture, FractionLostOfAHugeGapDoesNotWrap) {
  uint16_t usSeq = 1;
  for (int i = 0; i < 600; ++i) {  // each step 40,000 numbers on: about 24 million expected
    Advance(10);
    Feed(usSeq, static_cast<uint32_t>(i) * 900);
    usSeq = static_cast<uint16_t>(usSeq + 40000);
  }
  const Report r = Stats();
  ASSERT_EQ(r.iResult, 0);
  EXPECT_GT(r.iMissing, 16843009) << "more missing than a 32-bit product x 255 holds";
  EXPECT_GE(r.ucFraction, 254);
}

struct JitterStep {
  int32_t iTransitTicks;  // extra arrival delay of the frame, 90 kHz
  uint32_t uiReported;
};

TEST_F(ReceiverFixture, JitterFollowsTransitDifferences) {
  const JitterStep kSteps[] = {{0, 0}, {900, 56}, {0, 52}, {450000, 52}};
  Feed(10, 0);
  uint32_t uiTs = 0;
  uint16_t usSeq = 10;
  for (const JitterStep &s : kSteps) {
    Advance(33);
    uiTs += 2970;
    uiNow90 += static_cast<uint32_t>(s.iTransitTicks);
    Feed(++usSeq, uiTs);
    EXPECT_EQ(Stats().uiJitter, s.uiReported);
  }
}

// ---- delay trend ----------------------------------------------------------------------------

TEST(DelayTrend, PidTerms) {
  TestOwner owner;
  RTPReceiver r(1, owner);
  struct Case {
    int h[5];
    int iTrend;
  } kCases[] = {
      {{100, 100, 100, 100, 100}, 0}, {{1000, 0, 0, 0, 0}, 500}, {{0, 1000, 0, 0, 0}, -250}};
  for (const Case &c : kCases) {
    r.SetDelayHistoryForTest(c.h, 5);
    EXPECT_EQ(r.GetJitterTrend_PID(), c.iTrend);
  }
  const int kFlat[] = {150, 150, 150, 150, 150};
  r.SetDelayHistoryForTest(kFlat, 5);
  EXPECT_EQ(r.GetTargetJitterTrend_PID(), 0);
}

TEST(DelayTrend, ChangedValueAgainstThe30SecondMinimum) {
  TestOwner owner;
  RTPReceiver r(1, owner);
  const int64_t llStart = 1LL << 40;
  const int kMin[] = {100};
  r.SetDelayHistoryForTest(kMin, 1);
  (void)r.CalJitterChangedValueAt(llStart);      // opens a window at the start
  (void)r.CalJitterChangedValueAt(llStart + 1);  // current window minimum 100
  struct Case {
    int h[5];
    int iIs3G;
    int iResult;
  } kCases[] = {
      {{240, 240, 240, 240, 240}, 0, 30},
      {{300, 0, 0, 0, 0}, 0, -70},  // trend 300 (clamped at the table's top row)
      {{600, 610, 600, 600, 610}, 0, -10},
      {{490, 490, 490, 490, 490}, 1, 30},
      {{500, 500, 500, 500, 500}, 1, -10},
      {{1100, 1100, 1100, 1100, 1100}, 1, -30},
  };
  int64_t llNow = llStart + 30001 + 1;  // the previous window's minimum is now 100
  for (const Case &c : kCases) {
    r.SetNetworkType(c.iIs3G != 0 ? 1 : 0);
    r.SetDelayHistoryForTest(c.h, 5);
    EXPECT_EQ(r.CalJitterChangedValueAt(llNow), c.iResult) << c.h[0];
    ++llNow;
  }
}

TEST(DelayTrend, SecondTable) {
  struct Case {
    int iTrend, iTarget, iResult;
  } kCases[] = {{250, 250, -100}, {150, 250, -60}, {50, 250, -30},  {0, 250, 0},
                {250, 100, -50},  {150, 1, -20},   {1, 200, -10},   {-5, 200, 0},
                {250, 0, 0},      {150, -99, 20},  {50, -50, 40},   {0, 0, 60},
                {250, -100, 20},  {0, -300, 20},   {-50, -100, 50}, {-51, -100, 100}};
  for (const Case &c : kCases)
    EXPECT_EQ(RTPReceiver::CalJitterChangedValue(c.iTrend, c.iTarget), c.iResult)
        << c.iTrend << "/" << c.iTarget;
}

TEST_F(ReceiverFixture, CloseFramesHoldTheRate) {
  Feed(1, 0);
  uint32_t uiTs = 0;
  // Frames spaced 40 ms in time stamps but arriving 11 ms apart: three close frames.
  for (int i = 0; i < 3; ++i) {
    uiNow90 += 1079;
    uiTs += 3600;
    Feed(static_cast<uint16_t>(2 + i), uiTs);
  }
  EXPECT_EQ(receiver.JitterChangedValue(), -10);
  EXPECT_GE(owner.m_iExtends.load(), 1);
}

TEST_F(ReceiverFixture, FirstDelaySampleIsTakenWholeThenFiltered) {
  receiver.EnableStatsPktLossRateNQ(1);
  float fLoss = 0;
  uint32_t uiDelay = 0;
  Feed(1, 0);
  Advance(100);  // a time stamp 1 ms on, arriving 100 ms later: a delay of 99 ms
  Feed(2, 90);
  ASSERT_EQ(receiver.UpdateNetQualityReport(fLoss, uiDelay), 0);
  EXPECT_EQ(uiDelay, 99u);
  Advance(100);  // 200 ms after the first for 2 ms of time stamps: 198, filtered with 99
  Feed(3, 180);
  ASSERT_EQ(receiver.UpdateNetQualityReport(fLoss, uiDelay), 0);
  EXPECT_EQ(uiDelay, 118u);  // (int)(0.2 x 198 + 0.8 x 99)
  uint16_t usDelay = 0;
  (void)receiver.GetJitterChangedValue(usDelay);
  EXPECT_EQ(usDelay, 130);  // below the low limit over a 30 s minimum of 0: +30
}

TEST_F(ReceiverFixture, ALongerGapRestartsTheCloseFrameCount) {
  Feed(1, 0);
  const uint32_t kGaps[] = {1079, 1079, 1080, 1079, 1079};
  uint32_t uiTs = 0;
  uint16_t usSeq = 1;
  for (uint32_t uiGap : kGaps) {
    uiNow90 += uiGap;
    uiTs += 1080;
    Feed(++usSeq, uiTs);
  }
  EXPECT_EQ(receiver.JitterChangedValue(), 30);
  EXPECT_EQ(owner.m_iExtends.load(), 0);
}

// ---- feedback and counters ------------------------------------------------------------------

TEST_F(ReceiverFixture, FreshReceiverFeedback) {
  uint8_t ucLoss = 1;
  uint16_t usDelay = 0, usAudio = 0, usVideo = 1;
  ASSERT_EQ(receiver.GetRTPExtendHeader(ucLoss, usDelay, usAudio, usVideo), 0);
  EXPECT_EQ(ucLoss, 0);
  EXPECT_EQ(usDelay, 100);
  EXPECT_EQ(usAudio, 30);
  EXPECT_EQ(usVideo, 0);
  float fLoss = 0;
  uint32_t uiJitter = 0;
  EXPECT_EQ(receiver.UpdateNetQualityReport(fLoss, uiJitter), -1);
  uint32_t uiFilter = 0, uiTs = 0;
  EXPECT_EQ(receiver.SSRCFilter(uiFilter), -1);
  EXPECT_EQ(receiver.EstimatedRemoteTimeStamp(uiTs), -1);
  VxeRTPHeader h = Header(5, 5);
  EXPECT_EQ(receiver.IncomingRTPPacket(&h, nullptr, 100), -1);  // no packet bytes: refused
  EXPECT_EQ(receiver.PacketCountReceived(), 0u);
}

TEST_F(ReceiverFixture, LatestLossIsCachedForHalfASecond) {
  receiver.SetNACKStatus(1);
  Feed(100, 0);
  for (int i = 1; i <= 10; ++i)
    if (i != 4 && i != 8) Feed(static_cast<uint16_t>(100 + i), static_cast<uint32_t>(i) * 3000);
  uint8_t ucLoss = 0;
  const int64_t llT = int64_t{uiNowMs} + (1LL << 33);
  ASSERT_EQ(receiver.GetLatestLossrateAt(ucLoss, llT), 0);
  EXPECT_EQ(ucLoss, 2 * 255 / 10);
  Feed(111, 11 * 3000);
  Feed(130, 30 * 3000);
  ASSERT_EQ(receiver.GetLatestLossrateAt(ucLoss, llT + 499), 0);
  EXPECT_EQ(ucLoss, 2 * 255 / 10);  // cached
  ASSERT_EQ(receiver.GetLatestLossrateAt(ucLoss, llT + 500), 0);
  EXPECT_EQ(ucLoss, 18 * 255 / 20);
}

TEST_F(ReceiverFixture, RatesAndAverages) {
  Feed(1, 0, 500);
  for (int i = 2; i <= 11; ++i) {
    Advance(100);
    Feed(static_cast<uint16_t>(i), static_cast<uint32_t>(i) * 9000, 500);
  }
  receiver.CountReceivedBytesAt(uiNowMs);
  uint32_t uiBits = 0, uiPackets = 0;
  ASSERT_EQ(receiver.DataCounters(kVieStatusCurrent, &uiBits, &uiPackets), 0);
  EXPECT_EQ(uiBits, 5500u * 8);  // 5500 bytes over 1000 ms
  EXPECT_EQ(uiPackets, 11u);
  ASSERT_EQ(receiver.DataCounters(kVieStatusAverage, &uiBits, &uiPackets), 0);
  EXPECT_EQ(uiBits, 5500u * 8);
  uiBits = 7;
  EXPECT_EQ(receiver.DataCounters(static_cast<VieStatusType>(4), &uiBits, &uiPackets), 0);
  EXPECT_EQ(uiBits, 7u);
  EXPECT_EQ(receiver.ByteCountReceived(), 5500u);
}

// The receive thread updating while the process thread counts rates and an application thread
// reads reports, feedback and loss rates.
TEST_F(ReceiverFixture, ConcurrentUpdatesAndReads) {
  receiver.EnableStatsPktLossRate(1);
  receiver.EnableStatsPktLossRateNQ(1);
  std::thread feeder([this] {
    uint32_t uiMs = 1000, ui90 = 90000;
    for (int i = 0; i < 2000; ++i) {
      uiMs += 10;
      ui90 += 900;
      const VxeRTPHeader h =
          Header(static_cast<uint16_t>(60000 + i), static_cast<uint32_t>(i / 3) * 2700);
      receiver.UpdateStatisticsAt(&h, 1000, 0, uiMs, ui90);
    }
  });
  for (int i = 0; i < 500; ++i) {
    (void)Stats(i % 3 == 0 ? 1 : 0);
    receiver.CountReceivedBytesAt(1000 + i * 40);
    receiver.ProcessBitrate();
    uint8_t ucLoss = 0;
    uint16_t usDelay = 0, usAudio = 0, usVideo = 0;
    (void)receiver.GetRTPExtendHeader(ucLoss, usDelay, usAudio, usVideo);
    (void)receiver.GetPktLossRate();
    float fLoss = 0;
    uint32_t uiJitter = 0;
    (void)receiver.UpdateNetQualityReport(fLoss, uiJitter);
    (void)receiver.GetJitterTrend_PID();
    RTCPExtendedReportBlock block = {};
    (void)receiver.GetRTCPExtendBlockInfo(&block, 1);
  }
  feeder.join();
  EXPECT_EQ(receiver.PacketCountReceived(), 2000u);
}

// ---- loss-rate counters ---------------------------------------------------------------------

TEST(StatsPktLostRateTest, WindowsWithAndWithoutWrap) {
  StatsPktLostRate plain(1);
  for (uint16_t s : {10, 11, 13, 14, 15, 17, 18, 19})
    plain.StatsPktNum(s);
  EXPECT_FLOAT_EQ(plain.GetPktLossRate(), 20.0f);
  EXPECT_EQ(plain.GetPktLossCnt(), 2u);

  StatsPktLostRate wrapped(1);
  for (uint16_t s : {65530, 65531, 65532, 65534, 65535, 0, 1, 2, 4, 5})
    wrapped.StatsPktNum(s);
  EXPECT_NEAR(wrapped.GetPktLossRate(), 100.0f * 2 / 12, 0.01);
  // A late packet from before the wrap is counted, but does not move the maximum back.
  wrapped.StatsPktNum(65533);
  EXPECT_NEAR(wrapped.GetPktLossRate(), 100.0f * 1 / 12, 0.01);

  StatsPktLostRate empty(1);
  EXPECT_EQ(empty.GetPktLossRate(), 0.0f);
  EXPECT_EQ(empty.GetPktLossCnt(), 0u);
}

TEST(StatsPktLostRateTest, ResetsAndDisabled) {
  StatsPktLostRate c(1);
  c.StatsPktNum(90);
  c.StatsPktNum(99);
  c.ResetPktLossRate(0);  // the next window starts at 100
  c.StatsPktNum(100);
  c.StatsPktNum(101);
  EXPECT_EQ(c.GetPktLossRate(), 0.0f);
  c.ResetPktLossRate(1);
  c.StatsPktNum(500);
  c.StatsPktNum(504);
  EXPECT_NEAR(c.GetPktLossRate(), 60.0f, 0.01);
  c.EnableStatsPktLossRate(0);
  c.ResetPktLossRate(1);  // disabled: nothing changes
  c.StatsPktNum(505);
  EXPECT_NEAR(c.GetPktLossRate(), 60.0f, 0.01);
}

TEST_F(ReceiverFixture, NetQualityReportGivesTheLargestDelayOnce) {
  receiver.EnableStatsPktLossRateNQ(1);
  Feed(1, 0);
  Advance(33);
  uiNow90 += 90 * 50;  // 50 ms late
  Feed(2, 2970);
  float fLoss = 1;
  uint32_t uiJitter = 0;
  ASSERT_EQ(receiver.UpdateNetQualityReport(fLoss, uiJitter), 0);
  EXPECT_EQ(fLoss, 0.0f);
  EXPECT_EQ(uiJitter, 50u);
  ASSERT_EQ(receiver.UpdateNetQualityReport(fLoss, uiJitter), 0);
  EXPECT_EQ(uiJitter, 0u);
}

}  // namespace
