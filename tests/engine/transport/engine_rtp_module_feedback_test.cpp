// The module's feedback side fed compound RTCP packets that rtcp_craft.py writes from the RFC
// 3550/4585/5104 layouts: NACK lists answered from the resend history, the remote's key-frame
// requests reaching the encoder and our own requests with the automatic cycle, the TMMBR walk
// over a parent's children, QVGG APP reports, and scripted loss traces whose estimates reach the
// encoder through OnNetworkChanged inside the configured range, clamped by the parent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/engine_test_clock.h"
#include "engine/transport/rtcp_craft_runner.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/utility/rtp_utility.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kPeer = 0x11223344;   // SENDER of rtcp_craft.py
constexpr uint32_t kLocal = 0x55667788;  // MEDIA: the module's own SSRC
constexpr int8_t kPt = 96;

std::string g_craftError;  // why rtcp_craft.py gave nothing, when it did

std::map<std::string, Bytes> LoadModulePackets() {
  return rtcp_craft::NamedPackets("module", &g_craftError);
}

const std::map<std::string, Bytes> &Packets() {
  static const std::map<std::string, Bytes> s_packets = LoadModulePackets();
  return s_packets;
}

struct ModuleDeleter {
  void operator()(ModuleRtpRtcpImpl *p) const { RtpRtcp::DestroyRtpRtcp(p); }
};
using ModulePtr = std::unique_ptr<ModuleRtpRtcpImpl, ModuleDeleter>;

// The encoder side: what OnNetworkChanged and the intra-frame requests deliver.
class EncoderObserver : public RtpVideoFeedback {
 public:
  struct Change {
    uint32_t uiBitrate, uiMaxBitrate;
    uint8_t ucLoss;
    uint16_t usMaxLossNum, usTmmbrMin, usTmmbrMax;
    int iFromTmmbr;
  };
  void OnReceivedIntraFrameRequest(int32_t, uint8_t ucValue) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_intra.push_back(ucValue);
  }
  void OnNetworkChanged(int32_t, uint32_t uiBitrate, uint32_t uiMaxBitrate, uint8_t ucLoss, uint8_t,
                        uint16_t usMaxLossNum, uint16_t, uint16_t, uint8_t, uint16_t,
                        uint16_t usTmmbrMin, uint16_t usTmmbrMax, int iFromTmmbr) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changes.push_back(
        {uiBitrate, uiMaxBitrate, ucLoss, usMaxLossNum, usTmmbrMin, usTmmbrMax, iFromTmmbr});
  }
  std::vector<Change> Changes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_changes;
  }
  std::vector<uint8_t> Intra() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_intra;
  }

 private:
  std::mutex m_mutex;
  std::vector<Change> m_changes;
  std::vector<uint8_t> m_intra;
};

ModulePtr NewModule(int32_t iId, int32_t iChannelType) {
  ModulePtr m(RtpRtcp::CreateRtpRtcp(iId, 0, iChannelType));
  if (!m) return m;
  EXPECT_EQ(m->InitSender(), 0);
  EXPECT_EQ(m->SetSSRC(kLocal), 0);
  EXPECT_EQ(m->SetRTCPStatus(kRtcpCompound), 0);
  return m;
}

int32_t Feed(ModuleRtpRtcpImpl &m, const std::string &name) {
  const Bytes &b = Packets().at(name);
  return m.IncomingRtcpPacket(b.data(), static_cast<uint16_t>(b.size()));
}

// The encoder's module (the parent) with one channel module (the child) that sends and receives
// the remote's RTCP; the encoder observes the parent.
class FeedbackTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Packets().empty()) << g_craftError;
    m_parent = NewModule(1, 2);
    m_child = NewModule(2, 0);
    ASSERT_TRUE(m_parent && m_child);
    ASSERT_EQ(m_child->RegisterDefaultModule(m_parent.get()), 0);
    ASSERT_EQ(m_child->SetSendingStatus(1), 0);
    ASSERT_EQ(m_parent->RegisterIncomingVideoCallback(&m_encoder), 0);
    m_clock.AdvanceMs(1000);  // past the first jitter-report gate
  }
  void TearDown() override {
    if (m_parent) (void)m_parent->RegisterIncomingVideoCallback(nullptr);
    if (m_child) (void)m_child->DeRegisterDefaultModule();
  }

  ManualEngineClock m_clock;
  EncoderObserver m_encoder;
  ModulePtr m_parent;
  ModulePtr m_child;
};

}  // namespace

// ---- Received packets: entry checks ---------------------------------------------------------

TEST(EngineModuleFeedbackEntry, RefusesWhatIsNotACompoundPacket) {
  ModulePtr m = NewModule(3, 2);
  ASSERT_TRUE(m);
  const uint8_t aucRr[8] = {0x80, 201, 0, 1, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(m->IncomingRtcpPacket(nullptr, 8), -1);
  EXPECT_EQ(m->IncomingRtcpPacket(aucRr, 7), -1) << "shorter than a header and an SSRC";
  const uint8_t aucV1[8] = {0x40, 201, 0, 1, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(m->IncomingRtcpPacket(aucV1, 8), -1) << "version 1";
  const uint8_t aucLong[8] = {0x80, 201, 0, 9, 0x11, 0x22, 0x33, 0x44};
  // A first block whose length runs past the end is refused whole.
  EXPECT_EQ(m->IncomingRtcpPacket(aucLong, 8), -1);
  EXPECT_EQ(m->TMMBRReceived(0, 0, nullptr, 0), -1) << "no remote sender known";
  EXPECT_EQ(m->IncomingRtcpPacket(aucRr, 8), 0) << "an empty RR";
  EXPECT_EQ(m->TMMBRReceived(0, 0, nullptr, 0), 0) << "the remote is known, with no limit";
}

// The RTCP method reaches the receiver too; the remote's CNAME and sender report are read back.
TEST(EngineModuleFeedbackEntry, SettingsAndWhatTheRemoteReported) {
  ASSERT_FALSE(Packets().empty()) << g_craftError;
  ModulePtr m = NewModule(3, 2);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->RTCP(), kRtcpCompound);
  EXPECT_EQ(m->GetRtcpReceiver()->Status(), kRtcpCompound);
  ASSERT_EQ(m->SetRemoteSSRC(kPeer), 0);
  ASSERT_EQ(Feed(*m, "Rr"), 0);
  EXPECT_EQ(m->GetLastLocalSSRC(), kLocal) << "the report block referred to our SSRC";
  RTCPReportBlock block;
  RTCPExtendedReportBlock ext = {};
  ASSERT_EQ(m->RemoteRTCPStat(kPeer, &block, &ext), 0);
  EXPECT_EQ(block.extendedHighSeqNum, 100u);
  uint16_t usRtt = 1, usAvg = 1;
  ASSERT_EQ(m->RTT(kPeer, &usRtt, &usAvg, nullptr, nullptr), 0);
  EXPECT_EQ(usRtt, 0) << "no sender report of ours to time against";
  ASSERT_EQ(m->SetRTCPStatus(kRtcpOff), 0);
  EXPECT_EQ(m->RTCP(), kRtcpOff);
  EXPECT_EQ(m->RTT(kPeer, &usRtt, nullptr, nullptr, nullptr), -1);
}

// The module's share of the send-session summary: the sender's rate and protection figures, the
// answered requests; a zero interval leaves the sender's figures out.
TEST(EngineModuleFeedbackEntry, SenderSessionInfo) {
  ModulePtr m = NewModule(3, 0);
  ASSERT_TRUE(m);
  RecordingTransport transport;
  ASSERT_EQ(m->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
  ASSERT_EQ(m->RegisterSendTransport(&transport), 0);
  Bytes idr(4005, 0x41);  // one IDR unit: start code, NAL header, 4000 bytes
  const uint8_t aucHead[] = {0, 0, 0, 1, 0x65};
  std::copy(std::begin(aucHead), std::end(aucHead), idr.begin());
  ASSERT_EQ(
      m->SendOutgoingData(kVideoFrameKey, kPt, 3000, idr.data(), static_cast<uint32_t>(idr.size())),
      0);
  STRU_SESSION_SEND_INFO info = {};
  info.usTxTimeInterval = 7;
  ASSERT_EQ(m->GetSenderSessionInfo(0, info), 0);
  EXPECT_EQ(info.usTxBrTotal, 0);
  ASSERT_EQ(m->GetSenderSessionInfo(1000, info), 0);
  size_t uiBytes = 0;
  for (const Bytes &p : transport.Packets())
    uiBytes += p.size();
  EXPECT_EQ(info.usTxBrTotal, uiBytes * 8 / 1000) << "kbit/s over one second";
  EXPECT_EQ(info.usTxArqCnt, 0);
  EXPECT_EQ(info.usTxTimeInterval, 7) << "the session length is the C interface's to fill";
}

// ---- NACK -----------------------------------------------------------------------------------

class FeedbackNack : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Packets().empty()) << g_craftError;
    m_module = NewModule(4, 2);
    ASSERT_TRUE(m_module);
    ASSERT_EQ(m_module->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
    ASSERT_EQ(m_module->RegisterSendTransport(&m_transport), 0);
    ASSERT_EQ(m_module->SetH264PacketizationMode(kH264NonAggregateMode), 0);
    ASSERT_EQ(m_module->SetStorePacketsStatus(1, 100), 0);
  }
  std::vector<Bytes> SendFrameFrom(uint16_t usFirstSeq) {
    EXPECT_EQ(m_module->SetSequenceNumber(usFirstSeq), 0);
    Bytes frame = {0, 0, 0, 1, 0x65};
    for (size_t i = 0; i < 6000; ++i)
      frame.push_back(static_cast<uint8_t>(0x10 + i % 200));
    m_transport.Clear();
    EXPECT_EQ(m_module->SendOutgoingData(kVideoFrameKey, kPt, 3000, frame.data(),
                                         static_cast<uint32_t>(frame.size())),
              0);
    std::vector<Bytes> sent = m_transport.Packets();
    m_transport.Clear();
    return sent;
  }
  const Bytes *BySeq(const std::vector<Bytes> &sent, uint16_t usSeq) {
    for (const Bytes &b : sent)
      if (RtpSeq(b) == usSeq) return &b;
    return nullptr;
  }

  RecordingTransport m_transport;
  ModulePtr m_module;
};

// The remote's generic NACK (PID and bitmask) is answered packet by packet from the history.
TEST_F(FeedbackNack, ListedPacketsAreResentUnchanged) {
  const std::vector<Bytes> sent = SendFrameFrom(1000);
  ASSERT_GE(sent.size(), 5u);
  ASSERT_EQ(Feed(*m_module, "Nack"), 0);
  const std::vector<Bytes> resent = m_transport.Packets();
  ASSERT_EQ(resent.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const uint16_t usSeq = static_cast<uint16_t>(1000 + (i == 2 ? 3 : i));
    SCOPED_TRACE(usSeq);
    ASSERT_NE(BySeq(sent, usSeq), nullptr);
    EXPECT_EQ(resent[i], *BySeq(sent, usSeq));
  }
}

TEST_F(FeedbackNack, ListAcrossTheSequenceWrap) {
  const std::vector<Bytes> sent = SendFrameFrom(65534);
  ASSERT_EQ(Feed(*m_module, "NackWrap"), 0);
  const std::vector<Bytes> resent = m_transport.Packets();
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_EQ(RtpSeq(resent[0]), 65535);
  EXPECT_EQ(RtpSeq(resent[1]), 0);
  EXPECT_EQ(resent[1], *BySeq(sent, 0));
}

TEST_F(FeedbackNack, ListForAnotherStreamOrWithoutHistoryIsNotAnswered) {
  (void)SendFrameFrom(1000);
  ASSERT_EQ(Feed(*m_module, "NackToOther"), 0);
  EXPECT_TRUE(m_transport.Packets().empty());
  ASSERT_EQ(m_module->SetStorePacketsStatus(0, 0), 0);
  ASSERT_EQ(Feed(*m_module, "Nack"), 0);
  EXPECT_TRUE(m_transport.Packets().empty()) << "no history kept";
}

// Our own NACK requests: the same request is not repeated within the wait time (100 ms while no
// round trip is known), an over-long list asks for a key frame instead, NACK off refuses.
TEST_F(FeedbackNack, SendNackWaitsAndRefuses) {
  const RTCPSender &rtcp = *m_module->GetRtcpSender();
  const uint16_t aList[] = {10, 11, 15};
  EXPECT_EQ(m_module->SendNACKAt(aList, 3, 5000), -1) << "NACK off";
  ASSERT_EQ(m_module->SetNACKStatus(2), 0);
  EXPECT_EQ(m_module->NACK(), 2);
  const uint32_t uiBefore = rtcp.RequestCount();
  EXPECT_EQ(m_module->SendNACKAt(aList, 3, 6000), 0);
  EXPECT_EQ(rtcp.RequestCount(), uiBefore + 1);
  EXPECT_EQ(rtcp.LastRequest().uiFlags, static_cast<uint32_t>(kRtcpNack));
  EXPECT_EQ(rtcp.LastRequest().nackList, std::vector<uint16_t>({10, 11, 15}));
  EXPECT_EQ(m_module->SendNACKAt(aList, 3, 6100), 0);
  EXPECT_EQ(rtcp.RequestCount(), uiBefore + 1) << "the same request within 100 ms";
  const uint16_t aOther[] = {10, 16};
  EXPECT_EQ(m_module->SendNACKAt(aOther, 2, 6100), 0);
  EXPECT_EQ(rtcp.RequestCount(), uiBefore + 2) << "a new last entry goes at once";
  EXPECT_EQ(m_module->SendNACKAt(aOther, 2, 6201), 0);
  EXPECT_EQ(rtcp.RequestCount(), uiBefore + 3) << "after the wait";

  EXPECT_EQ(m_module->SendNACKAt(aList, 0, 7000), -1) << "an empty list has nothing to ask";
  ASSERT_EQ(m_module->SetKeyFrameRequestMethod(kKeyFrameReqFirRtcp), 0);
  const std::vector<uint16_t> tooLong(257, 1);
  EXPECT_EQ(m_module->SendNACKAt(tooLong.data(), 257, 8000), -1);
  EXPECT_EQ(rtcp.LastRequest().uiFlags, static_cast<uint32_t>(kRtcpFir))
      << "a key frame is asked for instead";
  ASSERT_EQ(m_module->SetNACKStatus(1), 0);
  EXPECT_EQ(m_module->SendNACKAt(aOther, 2, 9000), -1) << "not an RTCP NACK method";
}

// A request refused while NACK was off (or with a method that is not RTCP NACK) does not hold
// back the same request made once NACK is on.
TEST_F(FeedbackNack, RefusedRequestDoesNotHoldBackTheNextOne) {
  const RTCPSender &rtcp = *m_module->GetRtcpSender();
  const uint16_t aList[] = {10, 11, 15};
  EXPECT_EQ(m_module->SendNACKAt(aList, 3, 5000), -1) << "NACK off";
  ASSERT_EQ(m_module->SetNACKStatus(1), 0);
  EXPECT_EQ(m_module->SendNACKAt(aList, 3, 5010), -1) << "not an RTCP NACK method";
  ASSERT_EQ(m_module->SetNACKStatus(2), 0);
  const uint32_t uiBefore = rtcp.RequestCount();
  EXPECT_EQ(m_module->SendNACKAt(aList, 3, 5020), 0);
  EXPECT_EQ(rtcp.RequestCount(), uiBefore + 1);
  EXPECT_EQ(rtcp.LastRequest().nackList, std::vector<uint16_t>({10, 11, 15}));
}

// ---- Key-frame requests ---------------------------------------------------------------------

// The remote's PLI and FIR reach the encoder behind the parent as a request for a key frame.
TEST_F(FeedbackTree, RemoteKeyFrameRequestsReachTheEncoder) {
  ASSERT_EQ(Feed(*m_child, "Rr"), 0);
  ASSERT_EQ(Feed(*m_child, "Pli"), 0);
  ASSERT_EQ(Feed(*m_child, "Fir"), 0);
  ASSERT_EQ(Feed(*m_child, "H261Fir"), 0);
  EXPECT_EQ(m_encoder.Intra(), std::vector<uint8_t>({255, 255, 255}));
  EXPECT_EQ(m_child->GetRtcpReceiver()->GetRcvFirRequestCount(), 2u);
}

// Our requests in automatic mode: FIR first; a remote that sent H.261 FIRs is asked that way; a
// remote that keeps answering inside 2 s restarts the cycle three times, then the module settles
// on FIR; one that does not answer in time gets H.261 FIRs for good.
TEST(EngineModuleFeedbackKeyFrame, AutomaticCycleFollowsTheRemote) {
  ASSERT_FALSE(Packets().empty()) << g_craftError;
  ManualEngineClock clock;
  ModulePtr m = NewModule(5, 0);
  ASSERT_TRUE(m);
  const RTCPSender &rtcp = *m->GetRtcpSender();
  ASSERT_EQ(m->SetKeyFrameRequestMethod(kKeyFrameReqAuto), 0);
  ASSERT_EQ(m->RequestKeyFrame(kVideoFrameKey), 0);
  EXPECT_EQ(rtcp.LastRequest().uiFlags, static_cast<uint32_t>(kRtcpFir));
  for (int iCycle = 1; iCycle <= 3; ++iCycle) {
    SCOPED_TRACE(iCycle);
    m->SetIsIDRComedFlag(1);
    clock.AdvanceMs(500);
    ASSERT_EQ(m->RequestKeyFrame(kVideoFrameKey), 0);
    EXPECT_EQ(m->KeyFrameRequestMethodInUse(), kKeyFrameReqAuto);
    EXPECT_EQ(m->GetIsIDRCome(), 0) << "a new cycle clears the flag";
  }
  m->SetIsIDRComedFlag(1);
  clock.AdvanceMs(500);
  ASSERT_EQ(m->RequestKeyFrame(kVideoFrameKey), 0);
  EXPECT_EQ(m->KeyFrameRequestMethodInUse(), kKeyFrameReqFirRtcp);

  ModulePtr slow = NewModule(6, 0);
  ASSERT_TRUE(slow);
  ASSERT_EQ(slow->SetKeyFrameRequestMethod(kKeyFrameReqAuto), 0);
  ASSERT_EQ(slow->RequestKeyFrame(kVideoFrameKey), 0);
  clock.AdvanceMs(2100);
  ASSERT_EQ(slow->RequestKeyFrame(kVideoFrameKey), 0);
  EXPECT_EQ(slow->KeyFrameRequestMethodInUse(), kKeyFrameReqFirH261);
  EXPECT_EQ(slow->GetRtcpSender()->LastRequest().uiFlags, static_cast<uint32_t>(kRtcpFirH261));

  ModulePtr h261 = NewModule(7, 0);
  ASSERT_TRUE(h261);
  ASSERT_EQ(Feed(*h261, "Rr"), 0);
  ASSERT_EQ(Feed(*h261, "H261Fir"), 0);
  ASSERT_EQ(h261->SetKeyFrameRequestMethod(kKeyFrameReqAuto), 0);
  ASSERT_EQ(h261->RequestKeyFrame(kVideoFrameKey), 0);
  EXPECT_EQ(h261->KeyFrameRequestMethodInUse(), kKeyFrameReqFirH261);
  EXPECT_EQ(h261->GetRtcpSender()->LastRequest().uiFlags, static_cast<uint32_t>(kRtcpFirH261));
}

// ---- The rate walk --------------------------------------------------------------------------

struct WalkCase {
  const char *pszName;
  uint32_t uiChildEstimate;  // the sending child's new estimate
  uint32_t uiOtherTarget;    // a second child's target (0: none), sending or not
  bool bOtherSending;
  uint32_t uiArsMin, uiArsMax;
  uint32_t uiExpected, uiExpectedMax;
};

class FeedbackWalk : public FeedbackTree, public ::testing::WithParamInterface<WalkCase> {};

// A child's estimate sets its sender's rate and climbs to the parent, which hands the encoder
// the smallest rate of its sending children, clamped to the ARS range, and the largest beside it.
TEST_P(FeedbackWalk, ParentClampsTheSmallestSendingChild) {
  const WalkCase &c = GetParam();
  ModulePtr other;
  if (c.uiOtherTarget != 0) {
    other = NewModule(9, 0);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->RegisterDefaultModule(m_parent.get()), 0);
    if (c.bOtherSending) {
      ASSERT_EQ(other->SetSendingStatus(1), 0);
    }
  }
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, c.uiArsMax, c.uiArsMin), 0);
  if (other) (void)other->SetSendBitrate(c.uiOtherTarget, 0, 0);
  NetworkEstimate st;
  st.uiBitrate = c.uiChildEstimate;
  st.ucLossRate = 12;
  ASSERT_EQ(m_child->ChangeNetParametesByNewEstimatedBW(st), 0);
  EXPECT_EQ(m_child->GetRtpSender()->TargetSendBitrateKbit(), c.uiChildEstimate / 1000);
  const auto changes = m_encoder.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].uiBitrate, c.uiExpected);
  EXPECT_EQ(changes[0].uiMaxBitrate, c.uiExpectedMax);
  EXPECT_EQ(changes[0].ucLoss, 12);
  EXPECT_EQ(changes[0].iFromTmmbr, 0);
  if (other) (void)other->DeRegisterDefaultModule();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FeedbackWalk,
    ::testing::Values(
        WalkCase{"RaisedToTheArsMinimum", 300000, 0, false, 400000, 2000000, 400000, 300000},
        WalkCase{"CutToTheArsMaximum", 3000000, 0, false, 400000, 2000000, 2000000, 3000000},
        WalkCase{"InsideTheRange", 900000, 0, false, 400000, 2000000, 900000, 900000},
        WalkCase{"NoMaximum", 3000000, 0, false, 100000, 0, 3000000, 3000000},
        WalkCase{"SmallestSendingChild", 900000, 700000, true, 100000, 0, 700000, 900000},
        WalkCase{"SilentChildIgnored", 900000, 200000, false, 100000, 0, 900000, 900000}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(FeedbackTree, ZeroEstimateAndSilentChildrenTellTheEncoderNothing) {
  NetworkEstimate st;
  ASSERT_EQ(m_child->ChangeNetParametesByNewEstimatedBW(st), 0);
  ASSERT_EQ(m_child->SetSendingStatus(0), 0);
  st.uiBitrate = 800000;
  ASSERT_EQ(m_child->ChangeNetParametesByNewEstimatedBW(st), 0);
  EXPECT_TRUE(m_encoder.Changes().empty());
}

// ---- Scripted reports drive the estimate ----------------------------------------------------

// Receiver reports with the extended block, one per net-status period, through the child: every
// counted period gives the encoder a new rate inside the configured range, in bounded steps; a
// clean path lets it climb, sustained loss brings it down.
TEST_F(FeedbackTree, LossTraceReachesTheEncoderInsideItsLimits) {
  constexpr uint32_t kMin = 150000, kMax = 1500000;
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, kMax, kMin), 0);
  ASSERT_EQ(m_child->SetSendBitrate(500000, 0, 0), 0);
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, kMax, kMin), 0);
  uint32_t uiPrev = 500000, uiPeak = 0;
  size_t uiSeen = 0;
  for (int i = 0; i < 50; ++i) {
    char acName[16];
    std::snprintf(acName, sizeof acName, "Trace%02d", i);
    SCOPED_TRACE(acName);
    m_clock.AdvanceMs(1600);
    ASSERT_EQ(Feed(*m_child, acName), 0);
    ASSERT_EQ(m_child->ProcessAt(ModuleRTPUtility::GetTimeInMS()), 0);
    const auto changes = m_encoder.Changes();
    if (changes.size() == uiSeen) continue;  // a report held back for a later period
    ASSERT_EQ(changes.size(), uiSeen + 1);
    uiSeen = changes.size();
    const uint32_t uiNow = changes.back().uiBitrate;
    EXPECT_GE(uiNow, kMin);
    EXPECT_LE(uiNow, kMax);
    EXPECT_LE(uiNow, uiPrev + 120000) << "no rise beyond the quick step";
    EXPECT_EQ(changes.back().uiBitrate,
              uint32_t{m_child->GetRtpSender()->TargetSendBitrateKbit()} * 1000u)
        << "the child's sender follows the estimate";
    if (i < 30) uiPeak = std::max(uiPeak, uiNow);
    if (i >= 30) {
      EXPECT_EQ(changes.back().ucLoss, 64);
    }
    uiPrev = uiNow;
  }
  EXPECT_GE(uiSeen, 40u) << "nearly every period reaches the encoder";
  EXPECT_GT(uiPeak, 600000u) << "a clean path lets the rate climb";
  EXPECT_LT(uiPrev, uiPeak) << "sustained loss brings it down";
}

// The parent runs no estimate of its own: its children's reports feed theirs.
TEST_F(FeedbackTree, ParentLeavesReportsToItsChildren) {
  for (int i = 0; i < 5; ++i) {
    char acName[16];
    std::snprintf(acName, sizeof acName, "Trace%02d", i);
    m_clock.AdvanceMs(1600);
    ASSERT_EQ(Feed(*m_parent, acName), 0);
    ASSERT_EQ(m_parent->ProcessAt(ModuleRTPUtility::GetTimeInMS()), 0);
  }
  EXPECT_EQ(m_parent->GetBandwidthManagement()->GetRTCPRRReportTimes(), 0);
  EXPECT_TRUE(m_encoder.Changes().empty());
}

// The receive-session summary carries the loss of our stream as the remote's reports tell it:
// over the whole trace 1,500 of 15,100 packets (the highest sequence number 15,100, counted from
// 0), 25/255; no round trip is measured. A module without reports says 0.
TEST_F(FeedbackTree, RecvSessionInfoCarriesTheReportedLoss) {
  STRU_SESSION_RECV_INFO info = {};
  ASSERT_EQ(m_child->GetRecvSessionInfo(1000, info), 0);
  EXPECT_EQ(info.ucTxLostRateByRtcp, 0);
  for (int i = 0; i < 50; ++i) {
    char acName[16];
    std::snprintf(acName, sizeof acName, "Trace%02d", i);
    m_clock.AdvanceMs(1600);
    ASSERT_EQ(Feed(*m_child, acName), 0);
    ASSERT_EQ(m_child->ProcessAt(ModuleRTPUtility::GetTimeInMS()), 0);
  }
  info.usTxMaxRTT = 7;
  ASSERT_EQ(m_child->GetRecvSessionInfo(1000, info), 0);
  EXPECT_EQ(info.ucTxLostRateByRtcp, 1500 * 255 / 15100);
  EXPECT_EQ(info.usTxMaxRTT, 0);
}

// ---- QVGG APP reports -----------------------------------------------------------------------

// Net state (big-endian words): the send estimator's rate reaches the encoder with 10 % as 25/255,
// and from then on the periodic estimate stays quiet while the estimator is in use.
TEST_F(FeedbackTree, NetStateReportSteersTheEncoder) {
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, 2000000, 100000), 0);
  ASSERT_EQ(Feed(*m_child, "AppNetState"), 0);
  auto changes = m_encoder.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].ucLoss, 25);
  EXPECT_GE(changes[0].uiBitrate, 100000u);
  EXPECT_LE(changes[0].uiBitrate, 2000000u);
  EXPECT_EQ(m_child->NetBandWidth(), changes[0].uiBitrate) << "the estimator's rate is in use";
  for (int i = 0; i < 4; ++i) {
    char acName[16];
    std::snprintf(acName, sizeof acName, "Trace%02d", i);
    m_clock.AdvanceMs(1600);
    ASSERT_EQ(Feed(*m_child, acName), 0);
    ASSERT_EQ(m_child->ProcessAt(ModuleRTPUtility::GetTimeInMS()), 0);
  }
  EXPECT_EQ(m_encoder.Changes().size(), 1u);
}

// Regression: the writer put the net-state words in network byte order while the reader took
// them little-endian, so 10 % lost arrived as 2,560 % (255/255). What one module writes, another
// reads back as written.
TEST_F(FeedbackTree, NetStateWrittenByAModuleReadsBackTheSame) {
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, 2000000, 100000), 0);
  ModulePtr remote = NewModule(11, 0);
  ASSERT_TRUE(remote);
  ASSERT_EQ(remote->SendNewEstNetState(0, 10, 400, 500), 0);
  uint8_t aucApp[64] = {};
  const int32_t iLength = remote->GetRtcpSender()->BuildAPP(aucApp, sizeof aucApp);
  ASSERT_EQ(iLength, 20);
  ASSERT_EQ(m_child->IncomingRtcpPacket(aucApp, static_cast<uint16_t>(iLength)), 0);
  const auto changes = m_encoder.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].ucLoss, 25) << "10 % as 25/255";
}

// Jitter report: a low jitter cuts the child's estimate at once and the encoder gets the rate
// directly; a second report within 300 ms is refused; malformed reports change nothing.
TEST_F(FeedbackTree, JitterReportChangesTheEncoderRateOnly) {
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, 2000000, 100000), 0);
  ASSERT_EQ(Feed(*m_child, "AppJitterLong"), 0);
  ASSERT_EQ(Feed(*m_child, "AppOtherName"), 0);
  ASSERT_EQ(Feed(*m_child, "AppExtendRRShort"), 0);
  EXPECT_TRUE(m_encoder.Changes().empty());
  EXPECT_EQ(m_child->GetBandwidthManagement()->GetRtcpExtendRRInfoTimes(), 0);
  ASSERT_EQ(Feed(*m_child, "AppJitter"), 0);
  auto changes = m_encoder.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].uiBitrate, 400000u) << "jitter below 40 cuts 500 kbit/s to 80 %";
  EXPECT_EQ(changes[0].uiMaxBitrate, 0u);
  m_clock.AdvanceMs(200);
  ASSERT_EQ(Feed(*m_child, "AppJitter"), 0);
  EXPECT_EQ(m_encoder.Changes().size(), 1u) << "within 300 ms";
  ASSERT_EQ(Feed(*m_child, "AppExtendRR"), 0);
  EXPECT_EQ(m_child->GetBandwidthManagement()->GetRtcpExtendRRInfoTimes(), 1);
}

// ---- TMMBR ----------------------------------------------------------------------------------

// Each child heard one remote's limit; the parent's walk gathers both, announces the bounding
// set to every child as TMMBN and hands the tighter limit to the encoder as a TMMBR estimate.
TEST_F(FeedbackTree, TmmbrWalkOverTheChildren) {
  ModulePtr other = NewModule(9, 0);
  ASSERT_TRUE(other);
  ASSERT_EQ(other->RegisterDefaultModule(m_parent.get()), 0);
  ASSERT_EQ(m_parent->SetSendBitrate(1200000, 0, 0), 0);
  ASSERT_EQ(Feed(*m_child, "Tmmbr1000"), 0);
  ASSERT_EQ(Feed(*other, "Tmmbr600"), 0);
  EXPECT_TRUE(m_encoder.Changes().empty()) << "a received TMMBR alone starts no walk";
  EXPECT_EQ(m_child->TMMBRReceived(0, 0, nullptr, 0), 1);

  ASSERT_EQ(m_child->UpdateTMMBR(0), 0) << "a child hands the walk to its parent";
  const auto changes = m_encoder.Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].iFromTmmbr, 1);
  EXPECT_EQ(changes[0].usTmmbrMin, 600);
  EXPECT_EQ(changes[0].uiBitrate, 600000u);
  EXPECT_EQ(m_parent->GetTmmbrCalcBrkbit(), 600u);
  for (ModuleRtpRtcpImpl *pChild : {m_child.get(), other.get()}) {
    const TMMBRSet *pSet = pChild->GetRtcpSender()->BoundingSetToSend(0);
    ASSERT_NE(pSet, nullptr);
    ASSERT_EQ(pSet->lengthOfSet, 1u);
    EXPECT_EQ(pSet->ptrTmmbrSet[0], 600000u);
  }
  (void)other->DeRegisterDefaultModule();
}

// No limit received: an empty bounding set is announced and no estimate made.
TEST(EngineModuleFeedbackTmmbr, StandaloneWithoutCandidatesAnnouncesNothing) {
  ModulePtr m = NewModule(8, 0);
  ASSERT_TRUE(m);
  EncoderObserver encoder;
  ASSERT_EQ(m->RegisterIncomingVideoCallback(&encoder), 0);
  EXPECT_EQ(m->UpdateTMMBR(0), 0);
  EXPECT_TRUE(encoder.Changes().empty());
  const TMMBRSet *pSet = m->GetRtcpSender()->BoundingSetToSend(0);
  EXPECT_TRUE(pSet == nullptr || pSet->lengthOfSet == 0);
  (void)m->RegisterIncomingVideoCallback(nullptr);
}

// The receive side's over-use signal: the first over-use asks the remote for a TMMBR when RTCP
// is reduced-size, a continuing one does not ask again.
TEST(EngineModuleFeedbackTmmbr, FirstOverUseAsksForTmmbr) {
  ModulePtr m = NewModule(12, 0);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->SetRTCPStatus(kRtcpNonCompound), 0);
  const RTCPSender &rtcp = *m->GetRtcpSender();
  RateControlInput input;
  input._incomingBitRate = 800000;
  EXPECT_GE(m->OnOverUseStateUpdate(input), 0);
  EXPECT_EQ(rtcp.RequestCount(), 0u);
  input._bwState = kBwOverusing;
  EXPECT_GE(m->OnOverUseStateUpdate(input), 0);
  EXPECT_EQ(rtcp.RequestCount(), 1u);
  EXPECT_EQ(rtcp.LastRequest().uiFlags, static_cast<uint32_t>(kRtcpTmmbr));
  EXPECT_GE(m->OnOverUseStateUpdate(input), 0);
  EXPECT_EQ(rtcp.RequestCount(), 1u) << "still over-using: no new request";
}

// ---- Threads --------------------------------------------------------------------------------

// Reports through the child on one thread while another re-registers the encoder and the process
// thread runs the estimate: no race, no deadlock between the child's and the parent's locks.
TEST_F(FeedbackTree, ReportsWhileTheTreeIsConfigured) {
  ASSERT_EQ(m_parent->SetARSBitrateRange(500000, 2000000, 100000), 0);
  std::atomic<bool> bStop{false};
  std::thread config([&] {
    for (int i = 0; i < 200 && !bStop.load(); ++i) {
      (void)m_parent->RegisterIncomingVideoCallback(i % 2 == 0 ? nullptr : &m_encoder);
      (void)m_parent->SetARSBitrateRange(500000, 2000000, 100000 + i);
      (void)m_child->SetNACKStatus(i % 3);
    }
  });
  std::thread process([&] {
    for (int i = 0; i < 200 && !bStop.load(); ++i)
      (void)m_child->ProcessAt(ModuleRTPUtility::GetTimeInMS());
  });
  for (int i = 0; i < 50; ++i) {
    char acName[16];
    std::snprintf(acName, sizeof acName, "Trace%02d", i);
    m_clock.AdvanceMs(400);
    ASSERT_EQ(Feed(*m_child, acName), 0);
    ASSERT_EQ(Feed(*m_child, "Fir"), 0);
    NetworkEstimate st;
    st.uiBitrate = 600000;
    (void)m_child->ChangeNetParametesByNewEstimatedBW(st);
  }
  bStop.store(true);
  config.join();
  process.join();
  (void)m_parent->RegisterIncomingVideoCallback(&m_encoder);
}
