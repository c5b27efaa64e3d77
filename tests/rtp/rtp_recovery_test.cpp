// A sender and a receiver on loopback with the stack's test loss on first transmissions: the
// receiver asks by NACK or by ARQ, the sender resends from its cache, and in-order delivery yields
// every packet once and in order; unanswered losses are given up, not delivered late. The
// statistics and the dump match what was sent and dropped. Round-trip times from SR/RR and from
// an ARQ probe agree with the loop's own measurement.
#include <regex>
#include <string>
#include <vector>

#include "rtp_link_util.h"

namespace {

using rtptest::LoopbackLink;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

constexpr uint32_t kPackets = 600;
constexpr uint32_t kFirstIndex =
    65443;  // the stream crosses the 16-bit wrap; first and last arrive
constexpr uint32_t kPerRound = 4;
constexpr uint32_t kRoundUs = 2000;
constexpr uint32_t kMaxRounds = 5000;  // about 10 s at worst

struct LossCase {
  const char *pcName;
  uint32_t uiRecvKind;
  uint32_t uiSendKind;
  uint32_t uiBlockRate;
  uint32_t uiPeriodicRate;
};

// The first transmissions the stack's test loss drops, for the stream's indices.
uint32_t DroppedBy(const LossCase &c, uint32_t uiIndex) {
  if (c.uiBlockRate != 0 && uiIndex % 100 < c.uiBlockRate) return 1;
  if (c.uiPeriodicRate != 0 && uiIndex % (100 / c.uiPeriodicRate) == 1) return 1;
  return 0;
}

const LossCase kCases[] = {
    {"NackBlock10", RTP_CACHE_NACK, RTP_CACHE_NACK, 10, 0},
    {"NackBurst30", RTP_CACHE_NACK, RTP_CACHE_NACK, 30, 0},
    {"NackEveryFourth", RTP_CACHE_NACK, RTP_CACHE_NACK, 0, 25},
    {"ArqBlock10", RTP_CACHE_ARQ, RTP_CACHE_NACK, 10, 0},
    {"ArqBurst30", RTP_CACHE_ARQ, RTP_CACHE_NACK, 30, 0},
    {"NackUnanswered", RTP_CACHE_NACK, RTP_CACHE_NONE, 10, 0},
};

uint32_t DumpValue(const std::string &text, const std::string &name) {
  std::smatch m;
  const std::regex re(name + R"(\s*=\s*(-?\d+))");
  return std::regex_search(text, m, re) ? static_cast<uint32_t>(std::stoul(m[1])) : 0xFFFFFFFFu;
}

class RtpRecoveryTest : public ::testing::TestWithParam<LossCase> {
 protected:
  void TearDown() override {
    RtpConfigTestLostRate(0);
    RtpConfigTestContinuousLostRate(0);
    RtpConfigMaxResendRate(5);
  }
};

TEST_P(RtpRecoveryTest, InOrderDeliveryYieldsEveryPacketOnce) {
  const LossCase &c = GetParam();
  LoopbackLink link;
  ASSERT_TRUE(link.Open(c.uiRecvKind, c.uiSendKind));
  ASSERT_EQ(RtpSetOriginalSeqNum(link.m_send.handle, kFirstIndex - 1), 0u);
  // A window wide enough for a slow (sanitised) run to repair every gap.
  ASSERT_EQ(RtpUpdateJitterBuffer(link.m_recv.handle, 400), 0u);
  RtpConfigMaxResendRate(60);  // ARQ answers and requests stay enabled at these loss rates
  RtpConfigTestContinuousLostRate(c.uiBlockRate);
  RtpConfigTestLostRate(c.uiPeriodicRate);

  uint32_t uiDropped = 0;
  for (uint32_t i = 0; i < kPackets; ++i)
    uiDropped += DroppedBy(c, kFirstIndex + i);
  const bool bAnswered = c.uiSendKind != RTP_CACHE_NONE;

  std::vector<uint32_t> delivered;
  uint32_t uiQueued = 0;
  uint32_t uiLast = RtpUtilUsec();
  for (uint32_t r = 0; r < kMaxRounds; ++r) {
    for (uint32_t k = 0; k < kPerRound && uiQueued < kPackets; ++k, ++uiQueued) {
      RtpBuffer *pstBuf = rtptest::MakePacket();
      ASSERT_NE(pstBuf, nullptr);
      ASSERT_EQ(RtpSendBuffer(link.m_send.handle, pstBuf, 15), 0u);
    }
    PLAX_SleepMs(1);
    const uint32_t uiNow = RtpUtilUsec();
    link.Pump(static_cast<uint32_t>(RtpUtilUsecDif(uiNow, uiLast)));
    uiLast = uiNow;
    link.Drain(RTP_RECV_IN_ORDER, &delivered);
    const uint32_t uiExpect = bAnswered ? kPackets : kPackets - uiDropped;
    if (delivered.size() >= uiExpect && uiQueued == kPackets) break;
  }

  const uint32_t uiExpect = bAnswered ? kPackets : kPackets - uiDropped;
  ASSERT_EQ(delivered.size(), uiExpect);
  ASSERT_EQ(delivered.front(), kFirstIndex);
  uint32_t uiSkipped = 0;
  for (size_t i = 1; i < delivered.size(); ++i) {
    ASSERT_GT(delivered[i], delivered[i - 1]) << "in order and never twice, at " << i;
    uiSkipped += delivered[i] - delivered[i - 1] - 1;
    if (bAnswered) {
      ASSERT_EQ(delivered[i], delivered[i - 1] + 1);
    }
  }
  EXPECT_EQ(uiSkipped, bAnswered ? 0u : uiDropped) << "unanswered losses are never delivered late";

  RtpNetworkInfo stRecv{};
  ASSERT_EQ(RtpGetNetworkInfo(link.m_recv.handle, &stRecv, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(stRecv.uiExpected, kPackets);
  EXPECT_EQ(stRecv.uiLost, uiDropped) << "loss counts the first transmissions that were dropped";
  EXPECT_EQ(stRecv.uiRecoverCount, bAnswered ? uiDropped : 0u);
  EXPECT_EQ(stRecv.uiGivenUp, bAnswered ? 0u : uiDropped);

  char acDump[8192] = {0};
  ASSERT_GT(RtpPrintInstance(link.m_recv.handle, acDump, sizeof(acDump)), 0u);
  const std::string dump(acDump);
  EXPECT_EQ(DumpValue(dump, "RecvNum"), stRecv.uiPackets) << dump;
  EXPECT_EQ(DumpValue(dump, "RecvLost"), uiDropped) << dump;
  EXPECT_EQ(DumpValue(dump, "RecoverNum"), stRecv.uiRecoverCount) << dump;
  EXPECT_EQ(DumpValue(dump, "TimeoutNum"), stRecv.uiGivenUp) << dump;
  EXPECT_EQ(DumpValue(dump, "SwhProc"), delivered.size() - 1) << "packets taken after the first";
  EXPECT_EQ(DumpValue(dump, "FristSeq"), kFirstIndex) << dump;
  EXPECT_EQ(DumpValue(dump, "MaxSeq"), kFirstIndex + kPackets - 1) << dump;

  RtpNetworkInfo stSend{};
  ASSERT_EQ(RtpGetNetworkInfo(link.m_send.handle, &stSend, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_GE(stSend.uiPackets, kPackets + (bAnswered ? uiDropped : 0u))
      << "every packet and every resend is counted as sent";
  char acSendDump[8192] = {0};
  ASSERT_GT(RtpPrintInstance(link.m_send.handle, acSendDump, sizeof(acSendDump)), 0u);
  const std::string sendDump(acSendDump);
  EXPECT_EQ(DumpValue(sendDump, "SendNum"), stSend.uiPackets) << sendDump;
  EXPECT_EQ(DumpValue(sendDump, "RecoverNum"), stSend.uiPackets - kPackets)
      << "resent packets that came back into the cache";
  EXPECT_NE(sendDump.find(bAnswered ? "JbInfo1" : "DataQue"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Loss, RtpRecoveryTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// Round trips: an SR answered by the receiver's report, and an ARQ probe echoed by the sender,
// each with the peer reading a few ms late; the stack's value matches the loop's measurement.
TEST(RtpRoundTripTest, ReportsAndArqProbeMeasureTheLoopbackRoundTrip) {
  LoopbackLink link;
  ASSERT_TRUE(link.Open(RTP_CACHE_NACK));
  constexpr uint32_t kHoldMs = 4;
  // A few packets so that the receive instance knows the sender's SSRC.
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(RtpSendBuffer(link.m_send.handle, rtptest::MakePacket(), 15), 0u);
  link.Pump(2000);
  PLAX_SleepMs(2);
  link.Pump(2000);

  RtcpNetworkFeedback(link.m_sendRtcp.handle);
  const uint32_t uiT0 = RtpUtilUsec();
  TransportSendData2Network(link.m_sendTrans.handle, 0);
  PLAX_SleepMs(kHoldMs);
  TransportReadDataFromNetwork(link.m_recvTrans.handle);
  const uint32_t uiT1 = RtpUtilUsec();
  PLAX_SleepMs(kHoldMs);  // held at the receiver: DLSR takes it out
  RtcpNetworkFeedback(link.m_recvRtcp.handle);
  const uint32_t uiT2 = RtpUtilUsec();
  TransportSendData2Network(link.m_recvTrans.handle, 0);
  PLAX_SleepMs(kHoldMs);
  TransportReadDataFromNetwork(link.m_sendTrans.handle);
  const uint32_t uiT3 = RtpUtilUsec();
  const double dMeasured = (RtpUtilUsecDif(uiT1, uiT0) + RtpUtilUsecDif(uiT3, uiT2)) / 1000.0;
  const uint32_t uiReportRtt = RtcpTtl(link.m_sendRtcp.handle);
  EXPECT_NE(uiReportRtt, 60u) << "the default was replaced";
  EXPECT_NEAR(uiReportRtt, dMeasured, 3.0);

  const uint32_t uiP0 = RtpUtilUsec();
  ASSERT_EQ(RtcpArqReqTTL(link.m_recvRtcp.handle), 0u);
  PLAX_SleepMs(kHoldMs);
  TransportReadDataFromNetwork(link.m_sendTrans.handle);  // echoes at once
  PLAX_SleepMs(kHoldMs);
  TransportReadDataFromNetwork(link.m_recvTrans.handle);
  const double dProbe = RtpUtilUsecDif(RtpUtilUsec(), uiP0) / 1000.0;
  const uint32_t uiArqRtt = RtcpTtl(link.m_recvRtcp.handle);
  EXPECT_NE(uiArqRtt, 60u);
  // Each way is held against the loop it measured itself: two loops taken one after the other
  // differ by however long the scheduler kept the test waiting, so they are not compared.
  EXPECT_NEAR(uiArqRtt, dProbe, 3.0);
}

}  // namespace
