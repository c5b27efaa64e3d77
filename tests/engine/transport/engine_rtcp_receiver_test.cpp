// The RTCP receiver fed compound packets that rtcp_craft.py writes from the RFC layouts: report
// blocks and round-trip times, CNAMEs, NACK lists, key-frame requests, TMMBR candidates and the
// TMMBN bounding set, APP and XR data, and the callbacks each one raises.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/rtp_rtcp/rtcp_receiver.h"
#include "engine/transport/rtcp_craft_runner.h"

using namespace vxe_engine;
using namespace vxe_engine::RTCPUtility;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kPeer = 0x11223344;
constexpr uint32_t kLocal = 0x55667788;
constexpr uint32_t kOther = 0x99AABBCC;

std::string g_craftError;  // why rtcp_craft.py gave nothing, when it did

std::map<std::string, Bytes> LoadPackets() {
  return rtcp_craft::NamedPackets("receiver", &g_craftError);
}

class RecordingOwner : public RTCPReceiverOwner {
 public:
  uint32_t SendTimeOfSendReport(uint32_t uiLastSr) override {
    lastSrAsked = uiLastSr;
    return sendTime;
  }
  void OnPacketLossStatisticsUpdate(uint8_t ucFraction, int32_t iExtended, uint8_t ucResidual,
                                    uint16_t, uint16_t usRate, uint8_t, uint16_t usRtt, uint16_t,
                                    uint16_t, uint16_t usMax, uint32_t uiCum, uint32_t,
                                    int32_t) override {
    ++lossUpdates;
    fraction = ucFraction;
    extended = iExtended;
    residual = ucResidual;
    rate = usRate;
    rtt = usRtt;
    maxSeq = usMax;
    cumulative = uiCum;
  }
  void EnableFeedbackReceivedBitrateBYAPP(int iEnable) override { appFeedback.push_back(iEnable); }
  void OnReceivedNTP() override { ++ntp; }
  void OnRequestSendReport() override { ++srRequests; }
  void OnReceivedNACK(uint16_t usCount, const uint16_t *pusSeqs) override {
    nacks.assign(pusSeqs, pusSeqs + usCount);
  }
  void OnReceivedTMMBR() override { ++tmmbr; }
  void OnReceivedIntraFrameRequest(uint8_t ucValue) override { intra.push_back(ucValue); }
  void OnReceivedSliceLossIndication(uint8_t) override {}
  void OnReceivedReferencePictureSelectionIndication(uint64_t) override {}
  void OnReceivedAPPReport(uint8_t ucSub, uint32_t uiName, uint16_t usLen,
                           const uint8_t *pData) override {
    appSub = ucSub;
    appName = uiName;
    appData.assign(pData, pData + usLen);
  }

  uint32_t sendTime = 0, lastSrAsked = 0;
  int lossUpdates = 0, extended = 0, ntp = 0, srRequests = 0, tmmbr = 0;
  uint8_t fraction = 0, residual = 0;
  uint16_t rate = 0, rtt = 0, maxSeq = 0;
  uint32_t cumulative = 0;
  std::vector<int> appFeedback;
  std::vector<uint16_t> nacks;
  std::vector<uint8_t> intra;
  uint8_t appSub = 0;
  uint32_t appName = 0;
  Bytes appData;
};

class RecordingFeedback : public RtcpFeedback {
 public:
  void OnSendReportReceived(int32_t, uint32_t) override { ++sr; }
  void OnReceiveReportReceived(int32_t, uint32_t) override { ++rr; }
  void OnRTCPPacketTimeout(int32_t) override { ++timeouts; }
  void OnXRVoIPMetricReceived(int32_t, const RTCPVoIPMetric *, const char *pBlock) override {
    xr.assign(pBlock, pBlock + 28);
  }
  int sr = 0, rr = 0, timeouts = 0;
  std::string xr;
};

class Idr : public IDRReqReceive {
 public:
  void IDRRequestRec() override { ++calls; }
  int calls = 0;
};

class RtcpReceiverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_packets = LoadPackets(); }
  void SetUp() override {
    ASSERT_FALSE(s_packets.empty()) << g_craftError;
    receiver.SetRTCPStatus(kRtcpCompound);
    receiver.SetSSRC(kLocal);
    receiver.SetRemoteSSRC(kPeer);
    receiver.RegisterIncomingRTCPCallback(&feedback);
  }
  RTCPHelp::RTCPPacketInformation Feed(const std::string &name, uint32_t uiNowMs = 100000) {
    const Bytes &b = s_packets.at(name);
    RTCPParserV2 parser(b.data(), b.size(), 1);
    RTCPHelp::RTCPPacketInformation info;
    EXPECT_EQ(receiver.IncomingRTCPPacketAt(info, &parser, uiNowMs, 1, 1u << 30), 0);
    receiver.TriggerCallbacksFromRTCPPacket(info, 0);
    return info;
  }

  static std::map<std::string, Bytes> s_packets;
  RecordingOwner owner;
  RecordingFeedback feedback;
  RTCPReceiver receiver{3, owner};
};
std::map<std::string, Bytes> RtcpReceiverTest::s_packets;

TEST_F(RtcpReceiverTest, SenderReportGivesRttSenderInfoAndCname) {
  owner.sendTime = 1000;  // our report left at 1000 ms; the NTP now is 1 s + 250 ms
  const auto info = Feed("SrWithBlockAndCname");
  EXPECT_NE(info.rtcpPacketTypeFlags & kRtcpSr, 0u);
  EXPECT_EQ(owner.lastSrAsked, 0x00010000u);
  // 1250 - 1000 - (0x1000 / 65536 s = 62 ms)
  uint16_t usRtt = 0, usAvg = 0, usMin = 0, usMax = 0;
  ASSERT_EQ(receiver.RTT(kPeer, &usRtt, &usAvg, &usMin, &usMax), 0);
  EXPECT_EQ(usRtt, 188);
  EXPECT_EQ(usAvg, 188);
  EXPECT_EQ(usMin, 188);
  EXPECT_EQ(usMax, 188);
  EXPECT_EQ(owner.lossUpdates, 1);
  EXPECT_EQ(owner.rtt, 188);
  EXPECT_EQ(owner.fraction, 64);
  EXPECT_EQ(owner.cumulative, 12u);
  EXPECT_EQ(owner.maxSeq, 5000);
  EXPECT_EQ(owner.ntp, 1);
  EXPECT_EQ(feedback.sr, 1);
  RTCPSenderInfo si;
  ASSERT_EQ(receiver.SenderInfoReceived(&si), 0);
  EXPECT_EQ(si.NTPseconds, 1u);
  EXPECT_EQ(si.RTPtimeStamp, 90000u);
  char szName[257] = {};
  ASSERT_EQ(receiver.CNAME(kPeer, szName), 0);
  EXPECT_STREQ(szName, "user@10.0.0.1");

  // A report whose last-SR matches nothing sent: RTT untouched, reported 0, and the
  // negative arithmetic case gives 1.
  owner.sendTime = 0;
  (void)Feed("SrWithBlockAndCname");
  EXPECT_EQ(owner.rtt, 0);
  ASSERT_EQ(receiver.RTT(kPeer, &usRtt, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(usRtt, 188);
  owner.sendTime = 1240;
  (void)Feed("SrWithBlockAndCname");
  EXPECT_EQ(owner.rtt, 1);
}

TEST_F(RtcpReceiverTest, ReportBlocksAboutOthersAndExtendedBlocks) {
  (void)Feed("RrTwoBlocksOneAboutUs");
  RTCPReportBlock block;
  RTCPExtendedReportBlock ext = {};
  ASSERT_EQ(receiver.StatisticsReceived(kPeer, &block, &ext), 0);
  EXPECT_EQ(block.fractionLost, 64);  // only the block about us is kept
  EXPECT_EQ(ext.residualPacketLoss, 9);
  EXPECT_EQ(ext.maxLostInOneFrame, 33);
  EXPECT_EQ(ext.receiveBitrateKbps, 1000);
  EXPECT_EQ(owner.extended, 1);
  EXPECT_EQ(owner.rate, 1000);
  EXPECT_EQ(owner.appFeedback, std::vector<int>{0});
  // A single block is stored whatever source it is about.
  (void)Feed("RrSingleBlockAboutOther");
  ASSERT_EQ(receiver.StatisticsReceived(kOther, &block, &ext), 0);
  EXPECT_EQ(block.fractionLost, 128);
  // In SSRC order: 64 from the peer, then 128: 32 + 128 = 160.
  EXPECT_EQ(receiver.GetFractionLostInReport(), 160);
  EXPECT_EQ(receiver.StatisticsReceived(kPeer, nullptr, &ext), -1);
}

TEST_F(RtcpReceiverTest, NackListsAndStrangers) {
  (void)Feed("NackFromStranger");
  EXPECT_TRUE(owner.nacks.empty());
  EXPECT_EQ(feedback.rr, 1);  // every packet without an SR
  (void)Feed("Pli");          // makes the peer known
  const auto info = Feed("NackOnly");
  EXPECT_NE(info.rtcpPacketTypeFlags & kRtcpNack, 0u);
  EXPECT_EQ(owner.nacks, (std::vector<uint16_t>{65535, 0, 1000, 1001, 1016}));
  EXPECT_EQ(feedback.rr, 3);
}

TEST_F(RtcpReceiverTest, KeyFrameRequests) {
  Idr idr;
  receiver.RegisterIDRRequestRec(idr);
  receiver.SetIsReceivingRtcp(1);
  (void)Feed("Pli");
  EXPECT_EQ(owner.intra, std::vector<uint8_t>{255});
  EXPECT_EQ(receiver.GetIsReceivePLI(), 1);
  EXPECT_EQ(idr.calls, 0);  // PLI alone does not call the channel's IDR receiver
  auto info = Feed("Fir7", 200000);
  EXPECT_NE(info.rtcpPacketTypeFlags & kRtcpFir, 0u);
  EXPECT_EQ(idr.calls, 1);
  EXPECT_EQ(receiver.GetRcvFirRequestCount(), 1u);
  info = Feed("Fir7", 201000);  // the same sequence number: no new request
  EXPECT_EQ(info.rtcpPacketTypeFlags & kRtcpFir, 0u);
  EXPECT_EQ(owner.intra.size(), 2u);
  receiver.SetIsReceivingRtcp(0);  // re-arms
  receiver.SetIsReceivingRtcp(1);
  EXPECT_EQ(receiver.GetIsReceiveFIR(), 1);
}

TEST_F(RtcpReceiverTest, TmmbrCandidatesTimeOutAndTmmbnBoundingSet) {
  (void)Feed("Tmmbr", 100000);
  EXPECT_EQ(owner.tmmbr, 1);
  EXPECT_EQ(receiver.TMMBRReceived(0, 0, nullptr), 1);
  TMMBRSet cand;
  cand.VerifyAndAllocateSet(4);
  ASSERT_EQ(receiver.TMMBRReceivedAt(4, 0, &cand, 125000), 1);
  EXPECT_EQ(cand.ptrTmmbrSet[0], 1000000u);
  EXPECT_EQ(cand.ptrPacketOHSet[0], 40u);
  EXPECT_EQ(cand.ptrSsrcSet[0], kPeer);
  EXPECT_EQ(receiver.TMMBRReceivedAt(4, 0, &cand, 125001), 0);  // 25001 ms: removed
  EXPECT_EQ(receiver.TMMBRReceived(0, 0, nullptr), 0);

  (void)Feed("Tmmbn");
  TMMBRSet bounding;
  TMMBRSet *pOut = &bounding;
  int iOwner = 0;
  ASSERT_EQ(receiver.BoundingSet(iOwner, pOut), 1);
  EXPECT_EQ(iOwner, 1);
  EXPECT_EQ(bounding.ptrTmmbrSet[0], 1000u);  // kbit/s
}

TEST_F(RtcpReceiverTest, AppXrSrRequestAndBye) {
  (void)Feed("AppQvgg");
  EXPECT_EQ(owner.appSub, 20);
  EXPECT_EQ(owner.appName, 0x51564747u);
  EXPECT_EQ(owner.appData, (Bytes{0, 5, 6, 44, 1, 2, 0x12, 0x34}));
  (void)Feed("XrVoip");
  ASSERT_EQ(feedback.xr.size(), 28u);
  EXPECT_EQ(static_cast<uint8_t>(feedback.xr[0]), 10);    // loss rate
  EXPECT_EQ(static_cast<uint8_t>(feedback.xr[4]), 0x01);  // burst duration 300, big-endian
  EXPECT_EQ(static_cast<uint8_t>(feedback.xr[5]), 0x2C);
  EXPECT_EQ(static_cast<uint8_t>(feedback.xr[26]), 0x00);  // JB abs max 240
  EXPECT_EQ(static_cast<uint8_t>(feedback.xr[27]), 240);
  (void)Feed("SrRequest");
  EXPECT_EQ(owner.srRequests, 1);
  (void)Feed("SrWithBlockAndCname");
  (void)Feed("Bye");
  char szName[257] = {};
  ASSERT_EQ(receiver.CNAME(kPeer, szName), 0);
  EXPECT_STREQ(szName, "");
  uint16_t usRtt = 7;
  ASSERT_EQ(receiver.RTT(kPeer, &usRtt, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(usRtt, 0);  // its report block went with the BYE
  // The timer pass drops the sender once it has been silent, then deletes it.
  EXPECT_TRUE(receiver.UpdateRTCPReceiveInformationTimersAt(100000 + 25001));
  EXPECT_FALSE(receiver.UpdateRTCPReceiveInformationTimersAt(100000 + 25002));
  EXPECT_EQ(receiver.TMMBRReceived(0, 0, nullptr), -1);  // no sender left
}

TEST_F(RtcpReceiverTest, OnePacketTimeoutPerSilence) {
  receiver.SetPacketTimeout(5000);
  (void)Feed("Pli", 10000);
  receiver.PacketTimeoutAt(15000);
  EXPECT_EQ(feedback.timeouts, 0);
  receiver.PacketTimeoutAt(15001);
  receiver.PacketTimeoutAt(30000);
  EXPECT_EQ(feedback.timeouts, 1);
}

// The receive path walking packets while another thread queries, re-registers the callback and
// runs the timers: every shared field goes through the receiver's locks.
TEST_F(RtcpReceiverTest, ConcurrentWalksQueriesAndTimers) {
  owner.sendTime = 1000;
  std::thread walker([this] {
    const char *kNames[] = {"SrWithBlockAndCname", "NackOnly", "Tmmbr", "Bye", "AppQvgg"};
    for (int i = 0; i < 300; ++i) {
      const Bytes &b = s_packets.at(kNames[i % 5]);
      RTCPParserV2 parser(b.data(), b.size(), 1);
      RTCPHelp::RTCPPacketInformation info;
      (void)receiver.IncomingRTCPPacketAt(info, &parser, 100000 + static_cast<uint32_t>(i), 1,
                                          1u << 30);
      receiver.TriggerCallbacksFromRTCPPacket(info, 0);
    }
  });
  RecordingFeedback other;
  for (int i = 0; i < 300; ++i) {
    uint16_t usRtt = 0;
    (void)receiver.RTT(kPeer, &usRtt, nullptr, nullptr, nullptr);
    RTCPReportBlock block;
    RTCPExtendedReportBlock ext = {};
    (void)receiver.StatisticsReceived(0, &block, &ext);
    (void)receiver.GetFractionLostInReport();
    TMMBRSet cand;
    cand.VerifyAndAllocateSet(4);
    (void)receiver.TMMBRReceivedAt(4, 0, &cand, 100000 + static_cast<uint32_t>(i));
    (void)receiver.UpdateRTCPReceiveInformationTimersAt(100000 + static_cast<uint32_t>(i) * 200);
    receiver.RegisterIncomingRTCPCallback(i % 2 == 0 ? &other : &feedback);
    receiver.PacketTimeoutAt(static_cast<uint32_t>(i) * 100);
  }
  walker.join();
  receiver.RegisterIncomingRTCPCallback(nullptr);
}

// A flood of new sources (RFC 3550 RR + SDES, one per SSRC) keeps at most the cap of senders
// and names; the known ones keep working.
TEST(RtcpReceiverFlood, NewSourcesBeyondTheCapAreIgnored) {
  RecordingOwner owner;
  RTCPReceiver r(1, owner);
  r.SetRTCPStatus(kRtcpCompound);
  r.SetSSRC(kLocal);
  const uint32_t kSources = RTCPReceiver::kMaxRemoteSources + 100;
  for (uint32_t i = 0; i < kSources; ++i) {
    const uint32_t ssrc = 0x10000 + i;
    const uint8_t s0 = static_cast<uint8_t>(ssrc >> 24), s1 = static_cast<uint8_t>(ssrc >> 16),
                  s2 = static_cast<uint8_t>(ssrc >> 8), s3 = static_cast<uint8_t>(ssrc);
    const Bytes pkt = {0x80, 201, 0, 1, s0, s1, s2, s3,                 // RR, no blocks
                       0x81, 202, 0, 2, s0, s1, s2, s3, 1, 1, 'a', 0};  // SDES CNAME "a"
    RTCPParserV2 parser(pkt.data(), pkt.size(), 0);
    RTCPHelp::RTCPPacketInformation info;
    ASSERT_EQ(r.IncomingRTCPPacketAt(info, &parser, 1000, 1, 0), 0);
  }
  char szName[257] = {};
  ASSERT_EQ(r.CNAME(0x10000, szName), 0);
  EXPECT_STREQ(szName, "a");
  ASSERT_EQ(r.CNAME(0x10000 + kSources - 1, szName), 0);
  EXPECT_STREQ(szName, "");
}

// RR of one source + an SDES CNAME chunk of one character (RFC 3550 6.4.2, 6.5); the name may
// belong to another source than the report.
Bytes RrWithCname(uint32_t uiRrSsrc, uint32_t uiCnameSsrc, char cName) {
  auto be = [](uint32_t v, int i) { return static_cast<uint8_t>(v >> (24 - 8 * i)); };
  return {0x80,
          201,
          0,
          1,
          be(uiRrSsrc, 0),
          be(uiRrSsrc, 1),
          be(uiRrSsrc, 2),
          be(uiRrSsrc, 3),
          0x81,
          202,
          0,
          2,
          be(uiCnameSsrc, 0),
          be(uiCnameSsrc, 1),
          be(uiCnameSsrc, 2),
          be(uiCnameSsrc, 3),
          1,
          1,
          static_cast<uint8_t>(cName),
          0};
}

void FeedAt(RTCPReceiver &r, const Bytes &pkt, uint32_t uiNowMs) {
  RTCPParserV2 parser(pkt.data(), pkt.size(), 0);
  RTCPHelp::RTCPPacketInformation info;
  ASSERT_EQ(r.IncomingRTCPPacketAt(info, &parser, uiNowMs, 1, 0), 0);
}

// A flood of made-up senders filled the tables for good (entries went only with a BYE): once
// they have been silent past the time-out, a later remote is taken again, whether the timer
// pass has run or the new sender arrives at the full table first. Names that came alone (SDES
// without a report) age out the same way.
TEST(RtcpReceiverFlood, SilentSourcesMakeRoomForLaterRemotes) {
  for (bool bTimerPass : {false, true}) {
    SCOPED_TRACE(bTimerPass ? "timer pass" : "full table");
    RecordingOwner owner;
    RTCPReceiver r(1, owner);
    r.SetRTCPStatus(kRtcpCompound);
    r.SetSSRC(kLocal);
    // Made-up senders whose names are those of yet other made-up sources: both tables fill.
    for (uint32_t i = 0; i < RTCPReceiver::kMaxRemoteSources; ++i)
      FeedAt(r, RrWithCname(0x10000 + i, 0x20000 + i, 'x'), 1000);
    char szName[257] = {};
    FeedAt(r, RrWithCname(kPeer, kPeer, 'a'), 2000);  // the tables are full: ignored
    ASSERT_EQ(r.CNAME(kPeer, szName), 0);
    EXPECT_STREQ(szName, "");
    const uint32_t uiLater = 1000 + RTCPReceiver::kTmmbrTimeoutMs + 1;
    if (bTimerPass) {
      EXPECT_TRUE(r.UpdateRTCPReceiveInformationTimersAt(uiLater));
    }
    FeedAt(r, RrWithCname(kPeer, kPeer, 'a'), uiLater);
    FeedAt(r, RrWithCname(kPeer, kOther, 'b'), uiLater);
    ASSERT_EQ(r.CNAME(kPeer, szName), 0);
    EXPECT_STREQ(szName, "a");
    ASSERT_EQ(r.CNAME(kOther, szName), 0);
    EXPECT_STREQ(szName, "b");
    ASSERT_EQ(r.CNAME(0x20000, szName), 0);
    EXPECT_STREQ(szName, "") << "an old name without a sender of its own goes";
    EXPECT_EQ(r.TMMBRReceivedAt(0, 0, nullptr, uiLater), 0);  // the new remote is known
  }
}

// SR + one report block for us (RFC 3550 6.4.1), the sender's NTP time 0.
Bytes SrWithBlock() {
  Bytes b = {0x81, 200, 0, 12, 0x11, 0x22, 0x33, 0x44};  // 13 words
  b.insert(b.end(), 20, 0);                              // NTP 0, RTP time, counts
  const Bytes block = {0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0, 0, 0, 10,
                       0,    0,    0,    0,    0, 0, 0, 1, 0, 0, 0, 0};
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

// The one-way delay of a remote's sender report can be anything: a first report that puts it
// near -2^31 ms and a second near +2^31 ms overflowed 32-bit arithmetic (undefined; the
// variation came out as 64536). The variation is clamped to its 16-bit range.
TEST(RtcpReceiverReportBlock, DelayVariationFromExtremeSenderTimesIsClamped) {
  RecordingOwner owner;
  owner.sendTime = 1000;
  RTCPReceiver r(1, owner);
  r.SetRTCPStatus(kRtcpCompound);
  r.SetSSRC(kLocal);
  r.SetRemoteSSRC(kPeer);
  const Bytes sr = SrWithBlock();
  // Arrival NTP seconds: 2147484000 ms wraps to a one-way delay of -2147483296 ms, 2147483000 ms
  // stays +2147483000 ms.
  struct {
    uint32_t uiArrivalSec;
    uint16_t usVariation;
  } const kSteps[] = {{2147484, 0}, {2147483, 0xFFFF}, {2147484, 0}};
  for (const auto &step : kSteps) {
    SCOPED_TRACE(step.uiArrivalSec);
    RTCPParserV2 parser(sr.data(), sr.size(), 0);
    RTCPHelp::RTCPPacketInformation info;
    ASSERT_EQ(r.IncomingRTCPPacketAt(info, &parser, 5000, step.uiArrivalSec, 0), 0);
    EXPECT_NE(info.rtcpPacketTypeFlags & kRtcpSr, 0u);
    EXPECT_EQ(info.delayVariation, step.usVariation);
  }
}

TEST(RtcpPacketInformation, NackAndAppLimits) {
  RTCPHelp::RTCPPacketInformation info;
  info.ResetNACKPacketIdArray();
  for (int i = 0; i < 300; ++i)
    info.AddNACKPacket(static_cast<uint16_t>(i));
  EXPECT_EQ(info.nackSequenceNumbers.size(), 256u);
  const Bytes chunk(40000, 1);
  info.AddApplicationData(chunk.data(), 40000);
  info.AddApplicationData(chunk.data(), 40000);  // would pass 65535: refused
  EXPECT_EQ(info.applicationData.size(), 40000u);
}

TEST(RtcpReceiverOff, RttRefusedWhileOff) {
  RecordingOwner owner;
  RTCPReceiver r(1, owner);
  uint16_t usRtt = 9;
  EXPECT_EQ(r.RTT(kPeer, &usRtt, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(usRtt, 0);
  RTCPSenderInfo si;
  EXPECT_EQ(r.SenderInfoReceived(&si), -1);
  EXPECT_EQ(r.ResetRTT(kPeer), -1);
}

}  // namespace
