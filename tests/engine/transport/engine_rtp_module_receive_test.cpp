// The module's receive side: packets from the project's own sender and packets written from
// RFC 3550 / 4588 / 2198 / 6184 through IncomingPacket, with loss, reordering, sequence wrap,
// retransmissions and protection packets, the callbacks and the receive statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/rtp_rtcp/rtcp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"
#include "engine/transport/wrappers/in_flight_calls.h"
#include "engine/transport/wrappers/trace.h"
#include "engine_rtp_test_util.h"
#include "engine_test_clock.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int8_t kPt = 96;
constexpr uint32_t kRemoteSsrc = 0x11223344;

struct ModuleDeleter {
  void operator()(ModuleRtpRtcpImpl *p) const { RtpRtcp::DestroyRtpRtcp(p); }
};
using ModulePtr = std::unique_ptr<ModuleRtpRtcpImpl, ModuleDeleter>;

class Sink : public RtpData {
 public:
  int32_t OnReceivedPayloadData(const uint8_t *p, uint16_t n, const VxeRTPHeader *h) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    payloads.emplace_back(p, p + n);
    headers.push_back(*h);
    return 0;
  }
  int32_t GetNackList(uint16_t *pList, uint16_t usRoom) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    const size_t n = std::min<size_t>(nack.size(), usRoom);
    std::copy(nack.begin(), nack.begin() + static_cast<long>(n), pList);
    return static_cast<int32_t>(n);
  }
  std::vector<uint16_t> Seqs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint16_t> out;
    for (const auto &h : headers)
      out.push_back(h.sequenceNumber);
    return out;
  }
  std::mutex m_mutex;
  std::vector<Bytes> payloads;
  std::vector<VxeRTPHeader> headers;
  std::vector<uint16_t> nack;
};

class Events : public RtpFeedback {
 public:
  void OnPacketTimeout(int32_t) override { ++timeouts; }
  void OnIncomingSSRCChanged(int32_t, uint32_t uiSsrc) override { ssrcs.push_back(uiSsrc); }
  void OnIncomingCSRCChanged(int32_t, uint32_t uiCsrc, int iAdded) override {
    csrcs.push_back({uiCsrc, iAdded});
  }
  int timeouts = 0;
  std::vector<uint32_t> ssrcs;
  std::vector<std::pair<uint32_t, int>> csrcs;
};

const Bytes kSlice = {0x41, 0x9A, 1, 2, 3};  // a non-IDR slice NAL unit (H.264 7.3.1)
const Bytes kIdr = {0x65, 0x88, 4, 5, 6};    // an IDR slice NAL unit

ModulePtr NewReceiver(Sink *pSink) {
  ModulePtr rx(RtpRtcp::CreateRtpRtcp(10, 0, 0));
  EXPECT_EQ(rx->InitReceiver(), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("H264", kPt, 90000, 1, 0), 0);
  if (pSink != nullptr) {
    EXPECT_EQ(rx->RegisterIncomingDataCallback(pSink), 0);
  }
  return rx;
}

int32_t Feed(ModulePtr &rx, const Bytes &p, int iIsRtcp = 0) {
  return rx->IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), iIsRtcp);
}

}  // namespace

// ---- Demultiplexing and refusals
// -----------------------------------------------------------------

struct RefusalCase {
  const char *pszName;
  Bytes packet;
};
const RefusalCase kRefusals[] = {
    {"SevenBytes", Bytes(7, 0x80)},
    {"VersionOne", Bytes{0x40, 0x60, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x41}},
    {"ShorterThanFixedHeader", Bytes{0x80, 0x60, 0, 1, 0, 0, 0, 0, 0x11, 0x22}},
    {"CsrcCountPastEnd", Bytes{0x82, 0x60, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 1}},
    {"ExtensionPastEnd",
     Bytes{0x90, 0x60, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0xBE, 0xDE, 0, 4, 0x10, 0}},
    // The padding count (last byte) claims more bytes than the packet has after its header.
    {"PaddingPastHeader", Bytes{0xA0, 0x60, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x41, 200}},
    {"UnregisteredPayloadType", Rtp(1, 0, kRemoteSsrc, 97, true, kSlice)},
};

class ReceiveRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReceiveRefusal, IsRefusedAndChangesNothing) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  EXPECT_EQ(Feed(rx, GetParam().packet), -1);
  rx->GetRtpReceiver()->FlushFrames();
  EXPECT_TRUE(sink.payloads.empty());
  EXPECT_EQ(rx->GetRtpReceiver()->PacketCountReceived(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceiveRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EngineRtpModuleReceive, NullPacketIsRefused) {
  ModulePtr rx = NewReceiver(nullptr);
  EXPECT_EQ(rx->IncomingPacket(nullptr, 100, 0), -1);
}

// ---- RTCP written from RFC 3550 / 4585 ---------------------------------------------------------

void PutU16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes &b, uint32_t v) {
  PutU16(b, static_cast<uint16_t>(v >> 16));
  PutU16(b, static_cast<uint16_t>(v));
}
// An RTCP header: version 2, the count field, the packet type and the length in words minus one.
Bytes RtcpHeader(uint8_t ucCount, uint8_t ucType, uint16_t usWords) {
  Bytes b;
  b.push_back(static_cast<uint8_t>(0x80 | ucCount));
  b.push_back(ucType);
  PutU16(b, usWords);
  return b;
}
// An RR without report blocks (RFC 3550 6.4.2).
Bytes RtcpRr(uint32_t uiSender) {
  Bytes b = RtcpHeader(0, 201, 1);
  PutU32(b, uiSender);
  return b;
}
// A generic NACK (RFC 4585 6.2.1): PID and the bitmask of the 16 following losses.
Bytes RtcpNack(uint32_t uiSender, uint32_t uiMedia, uint16_t usPid, uint16_t usBlp) {
  Bytes b = RtcpHeader(1, 205, 3);
  PutU32(b, uiSender);
  PutU32(b, uiMedia);
  PutU16(b, usPid);
  PutU16(b, usBlp);
  return b;
}
// SDES with one CNAME chunk per SSRC (RFC 3550 6.5), each chunk padded with null octets.
Bytes RtcpSdes(const std::vector<std::pair<uint32_t, std::string>> &chunks) {
  Bytes body;
  for (const auto &chunk : chunks) {
    PutU32(body, chunk.first);
    body.push_back(1);
    body.push_back(static_cast<uint8_t>(chunk.second.size()));
    body.insert(body.end(), chunk.second.begin(), chunk.second.end());
    do {
      body.push_back(0);
    } while (body.size() % 4 != 0);
  }
  Bytes b =
      RtcpHeader(static_cast<uint8_t>(chunks.size()), 202, static_cast<uint16_t>(body.size() / 4));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr uint32_t kOwnSsrc = 0x55667788;

// One module that both sends (with a resend history) and receives: its peer's RTP and the peer's
// RTCP go through the same IncomingPacket, told apart by the caller's flag alone.
class ModuleBothWays : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module = NewReceiver(&m_sink);
    ASSERT_EQ(m_module->InitSender(), 0);
    ASSERT_EQ(m_module->SetSSRC(kOwnSsrc), 0);
    ASSERT_EQ(m_module->SetRTCPStatus(kRtcpCompound), 0);
    ASSERT_EQ(m_module->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
    ASSERT_EQ(m_module->RegisterSendTransport(&m_ownTransport), 0);
    ASSERT_EQ(m_module->SetH264PacketizationMode(kH264NonAggregateMode), 0);
    ASSERT_EQ(m_module->SetStorePacketsStatus(1, 100), 0);
    m_peer.reset(RtpRtcp::CreateRtpRtcp(1, 0, 2));
    ASSERT_EQ(m_peer->InitSender(), 0);
    ASSERT_EQ(m_peer->SetSSRC(kRemoteSsrc), 0);
    ASSERT_EQ(m_peer->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
    ASSERT_EQ(m_peer->RegisterSendTransport(&m_peerTransport), 0);
    ASSERT_EQ(m_peer->SetH264PacketizationMode(kH264SingleMode), 0);
    ASSERT_EQ(m_peer->SetSequenceNumber(100), 0);
  }
  // A key frame of several FU-A packets from our own sender, starting at usFirstSeq.
  std::vector<Bytes> SendOwnFrame(uint16_t usFirstSeq) {
    EXPECT_EQ(m_module->SetSequenceNumber(usFirstSeq), 0);
    Bytes frame = {0, 0, 0, 1, 0x65};
    for (size_t i = 0; i < 6000; ++i)
      frame.push_back(static_cast<uint8_t>(i % 251));
    EXPECT_EQ(m_module->SendOutgoingData(kVideoFrameKey, kPt, 3000, frame.data(),
                                         static_cast<uint32_t>(frame.size())),
              0);
    std::vector<Bytes> sent = m_ownTransport.Packets();
    m_ownTransport.Clear();
    return sent;
  }
  // iFrames single-NAL frames from the peer: its packets.
  std::vector<Bytes> PeerFrames(int iFrames) {
    for (int f = 0; f < iFrames; ++f) {
      Bytes frame = {0, 0, 0, 1};
      const Bytes &nal = f == 0 ? kIdr : kSlice;
      frame.insert(frame.end(), nal.begin(), nal.end());
      EXPECT_EQ(m_peer->SendOutgoingData(f == 0 ? kVideoFrameKey : kVideoFrameRef, kPt,
                                         static_cast<uint32_t>(f) * 3000, frame.data(),
                                         static_cast<uint32_t>(frame.size())),
                0);
    }
    std::vector<Bytes> sent = m_peerTransport.Packets();
    m_peerTransport.Clear();
    return sent;
  }
  // Registers the observer for a 2 s period at 15 %, then feeds the peer's stream with 2 of its
  // 10 packets lost (20 %).
  void ObserveLossOfTwoInTen(RtpRtcpPktLossRate &observer) {
    ASSERT_EQ(m_module->SetRTPPktLossRateParams(2, 15.0f), 0);
    ASSERT_EQ(m_module->RegisterRTPPktLossRate(observer), 0);
    std::vector<Bytes> peer = PeerFrames(12);
    peer.erase(peer.begin() + 6);
    peer.erase(peer.begin() + 3);
    for (const Bytes &p : peer)
      ASSERT_EQ(Feed(m_module, p), 0);
  }

  Sink m_sink;
  RecordingTransport m_ownTransport;
  RecordingTransport m_peerTransport;
  ModulePtr m_module;
  ModulePtr m_peer;
};

// The RTP branch: the peer's stream (one packet lost) reaches the receive statistics and the
// data counters; the RTCP branch: the peer's compound RR + NACK reaches the resend history and
// the listed packets go out again unchanged.
TEST_F(ModuleBothWays, RtpReachesTheStatisticsAndRtcpNackReachesAResend) {
  const std::vector<Bytes> own = SendOwnFrame(1000);
  ASSERT_GE(own.size(), 4u);
  std::vector<Bytes> peer = PeerFrames(10);
  ASSERT_EQ(peer.size(), 10u);
  peer.erase(peer.begin() + 4);
  for (const Bytes &p : peer)
    ASSERT_EQ(Feed(m_module, p, 0), 0);
  EXPECT_EQ(m_module->RemoteSSRC(), kRemoteSsrc);
  EXPECT_EQ(m_module->GetRtpReceiver()->PacketCountReceived(), 9u);
  uint32_t uiSent = 0, uiBits = 0, uiPackets = 0;
  ASSERT_EQ(m_module->DataCountersRTP(kVieStatusCurrent, &uiSent, &uiBits, &uiPackets), 0);
  uint8_t ucFraction = 0;
  uint32_t uiCumulative = 0, uiExtended = 0, uiJitter = 0;
  ASSERT_EQ(m_module->ReportBlockStatistics(&ucFraction, &uiCumulative, &uiExtended, &uiJitter, 0),
            0);
  EXPECT_EQ(uiCumulative, 1u);
  EXPECT_EQ(uiExtended, 109u);
  EXPECT_EQ(ucFraction, 1 * 255 / 10);
  // The same figures without a reset once a report was taken.
  uint32_t uiMaxJitter = 0;
  RTCPExtendedReportBlock block = {};
  ASSERT_EQ(m_module->StatisticsRTP(&ucFraction, &uiCumulative, &uiExtended, &uiJitter, &block,
                                    &uiMaxJitter),
            0);
  EXPECT_EQ(uiCumulative, 1u);
  EXPECT_EQ(uiExtended, 109u);

  // 1000, 1001 and 1003 (PID 1000, bits 0 and 2).
  const Bytes nack = Concat(RtcpRr(kRemoteSsrc), RtcpNack(kRemoteSsrc, kOwnSsrc, 1000, 0x0005));
  EXPECT_EQ(Feed(m_module, nack, 0), -1) << "not RTP: refused by the RTP branch";
  EXPECT_TRUE(m_ownTransport.Packets().empty());
  ASSERT_EQ(Feed(m_module, nack, 1), 0);
  const std::vector<Bytes> resent = m_ownTransport.Packets();
  ASSERT_EQ(resent.size(), 3u);
  EXPECT_EQ(resent[0], own[0]);
  EXPECT_EQ(resent[1], own[1]);
  EXPECT_EQ(resent[2], own[3]);
  // The peer's RTP flagged as RTCP never reaches the RTP receiver.
  m_ownTransport.Clear();
  const uint32_t uiBefore = m_module->GetRtpReceiver()->PacketCountReceived();
  (void)Feed(m_module, peer[0], 1);  // the RTCP parser skips a packet type it does not know
  EXPECT_EQ(m_module->GetRtpReceiver()->PacketCountReceived(), uiBefore);
  EXPECT_TRUE(m_ownTransport.Packets().empty());
}

// RTX mode 1 learns the retransmission stream from the CNAMEs the peer's SDES announced: a packet
// of an unknown SSRC with the main stream's CNAME, naming a sequence number the sink misses,
// comes out as the original packet; a different CNAME is not the retransmission stream.
TEST_F(ModuleBothWays, RtxStreamIsLearntFromTheSdesCnames) {
  constexpr uint32_t kRtxSsrc = 0x0BADF00D;
  constexpr uint32_t kOtherSsrc = 0x0C0FFEE0;
  ASSERT_EQ(m_module->SetRtxMode(kRtxOwnSsrc, 0), 0);
  ASSERT_EQ(Feed(m_module, Rtp(500, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  const Bytes sdes = Concat(RtcpRr(kRemoteSsrc), RtcpSdes({{kRemoteSsrc, "peer@host"},
                                                           {kRtxSsrc, "peer@host"},
                                                           {kOtherSsrc, "someone-else"}}));
  ASSERT_EQ(Feed(m_module, sdes, 1), 0);
  m_sink.nack = {501};
  const Bytes other = Rtp(9, 3000, kOtherSsrc, kPt, true, Bytes{0x01, 0xF5, 0x41, 7});
  const Bytes rtx = Rtp(8, 3000, kRtxSsrc, kPt, true, Bytes{0x01, 0xF5, 0x41, 9});
  for (const Bytes *p : {&other, &rtx}) {
    VxeRTPHeader header = {};
    ASSERT_EQ(ModuleRTPUtility::RTPHeaderParser(p->data(), static_cast<uint32_t>(p->size()))
                  .Parse(header, 255),
              1);
    EXPECT_EQ(m_module->IsRtx(p->data(), static_cast<uint16_t>(p->size()), header),
              p == &rtx ? 1 : 0);
  }
  ASSERT_EQ(Feed(m_module, rtx), 0);
  m_module->GetRtpReceiver()->FlushFrames();
  const std::vector<uint16_t> seqs = m_sink.Seqs();
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(seqs[1], 501);
  EXPECT_EQ(m_sink.payloads[1], (Bytes{0x41, 9}));
}

class LossRateObserver : public RtpRtcpPktLossRate {
 public:
  int32_t RtpPktLossRate() override { return ++calls; }
  std::atomic<int> calls{0};
};

// The loss-rate report: after its period the received loss rate (2 of 10 lost: 20 %) is reported
// when it reaches the threshold, and each report starts a new period; deregistered, nothing.
TEST_F(ModuleBothWays, LossRateReportAfterItsPeriod) {
  LossRateObserver observer;
  ASSERT_NO_FATAL_FAILURE(ObserveLossOfTwoInTen(observer));
  const uint32_t uiNow = ModuleRTPUtility::GetTimeInMS();
  ASSERT_EQ(m_module->ProcessAt(uiNow + 1000), 0);
  EXPECT_EQ(observer.calls.load(), 0) << "within the period";
  ASSERT_EQ(m_module->ProcessAt(uiNow + 2500), 0);
  EXPECT_EQ(observer.calls.load(), 1);
  ASSERT_EQ(m_module->ProcessAt(uiNow + 3000), 0);
  EXPECT_EQ(observer.calls.load(), 1) << "a new period began";

  // Below the threshold: the period passes without a report.
  ASSERT_EQ(m_module->SetRTPPktLossRateParams(-1, 50.0f), 0);
  for (const Bytes &p : PeerFrames(4))
    ASSERT_EQ(Feed(m_module, p), 0);
  ASSERT_EQ(m_module->ProcessAt(uiNow + 6000), 0);
  EXPECT_EQ(observer.calls.load(), 1);

  ASSERT_EQ(m_module->DeregisterRTPPktLossRate(), 0);
  ASSERT_EQ(m_module->ProcessAt(uiNow + 20000), 0);
  EXPECT_EQ(observer.calls.load(), 1);
}

// The periodic report through a lent RTCP sender is followed by the extended-RR APP report of the
// receive figures, unless the remote reads the extended block in its RR. (Nothing is received, so
// neither the jitter nor the net-state report comes after it.)
TEST_F(ModuleBothWays, PeriodicReportCarriesTheExtendedRrApp) {
  RTCPSender lent(77);
  ASSERT_EQ(lent.Init(), 0);
  ASSERT_EQ(lent.SetRTCPStatus(kRtcpCompound), 0);
  ASSERT_EQ(m_module->RegisterRtcpSender(&lent), 0);
  const uint32_t uiNow = ModuleRTPUtility::GetTimeInMS();
  const uint32_t uiBefore = lent.RequestCount();
  ASSERT_EQ(m_module->ProcessAt(uiNow + 100000), 0);
  ASSERT_GE(lent.RequestCount(), uiBefore + 2);
  EXPECT_EQ(lent.LastRequest().uiFlags, uint32_t{kRtcpApp});
  uint8_t aucApp[64] = {};
  ASSERT_EQ(lent.BuildAPP(aucApp, sizeof aucApp), 20);
  EXPECT_EQ(aucApp[0], 0x80 | kAppSubTypeExtendRR);
  EXPECT_EQ(aucApp[1], 204);
  EXPECT_EQ(ModuleRTPUtility::BufferToUWord32(aucApp + 8), kQvggName);

  m_module->EnableFeedbackReceivedBitrateBYAPP(0);
  const uint32_t uiReports = lent.RequestCount();
  ASSERT_EQ(m_module->ProcessAt(uiNow + 300000), 0);
  ASSERT_GE(lent.RequestCount(), uiReports + 1);
  EXPECT_EQ(lent.LastRequest().uiFlags & uint32_t{kRtcpApp}, 0u);
  ASSERT_EQ(m_module->DeregisterRtcpSender(), 0);
}

// The engine-wide ZudORU switch: while it is on, Process sends no periodic report (nor the APP
// report after it), no jitter report, and makes no loss-rate check; its timers and statistics go
// on. Switched off again, the same module reports as before.
TEST_F(ModuleBothWays, ZudOruModeSkipsReportsAndLossRateChecks) {
  struct SwitchOff {
    ~SwitchOff() { SetEngineZudORUMode(0); }
  } switchOff;
  RTCPSender lent(78);
  ASSERT_EQ(lent.Init(), 0);
  ASSERT_EQ(lent.SetRTCPStatus(kRtcpCompound), 0);
  ASSERT_EQ(m_module->RegisterRtcpSender(&lent), 0);
  LossRateObserver observer;
  ASSERT_NO_FATAL_FAILURE(ObserveLossOfTwoInTen(observer));
  const uint32_t uiNow = ModuleRTPUtility::GetTimeInMS();
  const uint32_t uiBefore = lent.RequestCount();

  SetEngineZudORUMode(1);
  EXPECT_EQ(g_bEnableZudORU.load(), 1u);
  m_module->ExtendRTPNextFrame(1);
  ASSERT_EQ(m_module->ProcessAt(uiNow + 100000), 0);
  EXPECT_EQ(lent.RequestCount(), uiBefore) << "nothing is sent in ZudORU mode";
  EXPECT_EQ(observer.calls.load(), 0) << "no loss-rate check in ZudORU mode";
  uint32_t uiBps = 0, uiFps = 0;
  EXPECT_EQ(m_module->GetRecvBitrate(uiBps, uiFps), 0);  // the statistics still answer

  SetEngineZudORUMode(0);
  ASSERT_EQ(m_module->ProcessAt(uiNow + 200000), 0);
  EXPECT_GE(lent.RequestCount(), uiBefore + 2) << "the report and its APP report";
  EXPECT_EQ(observer.calls.load(), 1);
  ASSERT_EQ(m_module->DeregisterRTPPktLossRate(), 0);
  ASSERT_EQ(m_module->DeregisterRtcpSender(), 0);
}

// The receive queries: the peer's SR (RFC 3550 6.4.1) gives the middle 32 bits of its NTP time,
// the sequence queries follow the stream, the resets clear it; a decode channel that is not
// registered is refused once receivers are registered.
TEST_F(ModuleBothWays, ReceiveQueriesAndResets) {
  const std::vector<Bytes> peer = PeerFrames(3);
  for (const Bytes &p : peer)
    ASSERT_EQ(Feed(m_module, p), 0);
  EXPECT_EQ(m_module->RemoteSequenceNumber(), 102);
  uint32_t uiExtended = 0;
  ASSERT_EQ(m_module->ReportBlockSeqNum(&uiExtended, 0), 0);
  EXPECT_EQ(uiExtended, 102u);

  Bytes sr = RtcpHeader(0, 200, 6);
  PutU32(sr, kRemoteSsrc);
  PutU32(sr, 0xE1234567);  // NTP seconds
  PutU32(sr, 0x89ABCDEF);  // NTP fraction
  PutU32(sr, 6000);        // RTP time stamp
  PutU32(sr, 3);
  PutU32(sr, 30);
  ASSERT_EQ(Feed(m_module, sr, 1), 0);
  // The stream goes on after the report (each packet names the remote to the RTCP side again):
  // the report is kept.
  for (const Bytes &p : PeerFrames(2))
    ASSERT_EQ(Feed(m_module, p), 0);
  uint32_t uiArrivalSec = 0, uiArrivalFrac = 0, uiLastSr = 0;
  ASSERT_EQ(m_module->LastReceivedNTP(uiArrivalSec, uiArrivalFrac, uiLastSr, 0), 0);
  EXPECT_EQ(uiLastSr, 0x456789ABu);
  EXPECT_NE(uiArrivalSec, 0u);
  uint32_t uiNtpSec = 0, uiNtpFrac = 0, uiRtp = 0;
  m_module->GetNtpInfo(uiNtpSec, uiNtpFrac, uiRtp);
  EXPECT_EQ(uiNtpSec, 0xE1234567u);
  EXPECT_EQ(uiRtp, 6000u);
  EXPECT_EQ(m_module->GetFractionLostInReport(0), 0) << "no report block yet";
  uint32_t uiBps = 1, uiFps = 1;
  ASSERT_EQ(m_module->GetRecvBitrate(uiBps, uiFps), 0);
  EXPECT_EQ(uiFps, static_cast<uint32_t>(m_module->ReceivedFrameRate()));

  ASSERT_EQ(m_module->ResetReceiveDataCountersRTP(), 0);
  EXPECT_EQ(m_module->GetRtpReceiver()->PacketCountReceived(), 0u);
  ASSERT_EQ(m_module->ResetStatisticsRTP(), 0);
  uint8_t ucFraction = 0;
  uint32_t uiCumulative = 0, uiJitter = 0;
  EXPECT_EQ(m_module->ReportBlockStatistics(&ucFraction, &uiCumulative, &uiExtended, &uiJitter, 0),
            -1)
      << "nothing received since the reset";

  ModulePtr dec = NewReceiver(nullptr);
  ASSERT_EQ(m_module->RegisterRtpReceiver(5, dec->GetRtpReceiver()), 0);
  ASSERT_EQ(m_module->RegisterRtcpReceiver(5, dec->GetRtcpReceiver()), 0);
  EXPECT_EQ(m_module->ReportBlockSeqNum(&uiExtended, 6), -1);
  EXPECT_EQ(m_module->ReportBlockStatistics(&ucFraction, &uiCumulative, &uiExtended, &uiJitter, 6),
            -1);
  RTCPExtendedReportBlock block = {};
  EXPECT_EQ(m_module->ExtendRtcpReportBlockStatistics(&block, 6), -1);
  EXPECT_EQ(m_module->LastReceivedNTP(uiArrivalSec, uiArrivalFrac, uiLastSr, 6), -1);
  EXPECT_EQ(m_module->ExtendRtcpReportBlockStatistics(&block, 5), 0);
  uint8_t ucLoss = 0;
  uint16_t usJitter = 0, usAudio = 0, usVideo = 0;
  EXPECT_EQ(m_module->GetRTPExtendHeader(ucLoss, usJitter, usAudio, usVideo), -1)
      << "no decode channel under channel 0";
  ASSERT_EQ(m_module->DeregisterRtcpReceiver(5), 0);
  ASSERT_EQ(m_module->DeregisterRtpReceiver(5), 0);
}

// A lent RTCP sender with a TMMBR content for this channel answers 0, one without -1; the
// decode channels' RTCP receivers get the module's SSRC and method, and lose them again.
TEST_F(ModuleBothWays, TmmbrStatusAndRtcpReceiverRegistry) {
  EXPECT_EQ(m_module->GetTmmbrStatusByChennel(), -1);
  RTCPSender lent(77);
  ASSERT_EQ(lent.Init(), 0);
  ASSERT_EQ(m_module->RegisterRtcpSender(&lent), 0);
  EXPECT_EQ(m_module->GetTmmbrStatusByChennel(), -1);
  ASSERT_EQ(lent.SetRemoteSSRC(kRemoteSsrc, 10), 0);
  EXPECT_EQ(m_module->GetTmmbrStatusByChennel(), 0);
  ASSERT_EQ(m_module->DeregisterRtcpSender(), 0);

  ModulePtr dec = NewReceiver(nullptr);
  RTCPReceiver *pDec = dec->GetRtcpReceiver();
  ASSERT_EQ(m_module->RegisterRtcpReceiver(3, pDec), 0);
  EXPECT_EQ(m_module->GetRtcpReceiver(3), pDec);
  EXPECT_EQ(pDec->Status(), kRtcpCompound);
  ASSERT_EQ(m_module->SetSSRC(0x01020304), 0);
  ASSERT_EQ(m_module->SetRTCPStatus(kRtcpNonCompound), 0);
  EXPECT_EQ(pDec->Status(), kRtcpNonCompound);
  EXPECT_EQ(m_module->RTCP(), kRtcpNonCompound);
  ASSERT_EQ(m_module->DeregisterRtcpReceiver(3), 0);
  EXPECT_EQ(pDec->Status(), kRtcpOff);
}

// ---- A stream from the project's own sender ---------------------------------------------------

// Ten frames of three NAL units from our RTPSender, starting six packets before the sequence
// wrap; one packet lost, two swapped. The sink gets every received payload once, frames in
// order and each frame's packets in sequence order; the report block counts the one loss.
TEST(EngineRtpModuleReceive, OwnSenderStreamWithLossReorderingAndWrap) {
  RecordingTransport transport;
  ModulePtr tx(RtpRtcp::CreateRtpRtcp(1, 0, 2));
  ASSERT_EQ(tx->InitSender(), 0);
  ASSERT_EQ(tx->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
  ASSERT_EQ(tx->RegisterSendTransport(&transport), 0);
  ASSERT_EQ(tx->SetH264PacketizationMode(kH264SingleMode), 0);
  ASSERT_EQ(tx->SetSequenceNumber(65530), 0);
  for (uint32_t f = 0; f < 10; ++f) {
    Bytes frame;
    for (int n = 0; n < 3; ++n) {
      frame.insert(frame.end(), {0, 0, 0, 1});
      const Bytes &nal = f == 0 ? kIdr : kSlice;
      frame.insert(frame.end(), nal.begin(), nal.end());
      frame.push_back(static_cast<uint8_t>(f * 3 + n));
    }
    ASSERT_EQ(tx->SendOutgoingData(f == 0 ? kVideoFrameKey : kVideoFrameRef, kPt, f * 3000,
                                   frame.data(), static_cast<uint32_t>(frame.size())),
              0);
  }
  std::vector<Bytes> packets = transport.Packets();
  ASSERT_EQ(packets.size(), 30u);
  const uint16_t usLost = RtpSeq(packets[10]);
  packets.erase(packets.begin() + 10);
  std::swap(packets[15], packets[16]);

  Sink sink;
  Events events;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(rx->RegisterIncomingRTPCallback(&events), 0);
  for (const Bytes &p : packets)
    ASSERT_EQ(Feed(rx, p), 0);
  rx->GetRtpReceiver()->FlushFrames();

  ASSERT_EQ(sink.payloads.size(), 29u);
  std::vector<uint16_t> expected;
  for (int i = 0; i < 30; ++i)
    if (static_cast<uint16_t>(65530 + i) != usLost)
      expected.push_back(static_cast<uint16_t>(65530 + i));
  EXPECT_EQ(sink.Seqs(), expected);
  // Each payload is the NAL unit the sender was given.
  EXPECT_EQ(sink.payloads[0][0], 0x65);
  EXPECT_EQ(sink.payloads.back()[0], 0x41);
  EXPECT_EQ(sink.payloads.back().back(), 29);

  EXPECT_EQ(rx->RemoteSSRC(), tx->SSRC());
  EXPECT_EQ(events.ssrcs, std::vector<uint32_t>{tx->SSRC()});
  uint8_t ucPt = 0;
  EXPECT_EQ(rx->RemotePayloadType(&ucPt), 0);
  EXPECT_EQ(ucPt, kPt);
  EXPECT_EQ(rx->GetRtpReceiver()->GetIsIDRCome(), 1);
  EXPECT_EQ(rx->ReceivedFrameCount(), 10);
  EXPECT_EQ(rx->RemoteTimestamp(), RtpTs(packets.back()));

  uint8_t ucFraction = 0;
  uint32_t uiCumulative = 0, uiExtended = 0, uiJitter = 0, uiMaxJitter = 0;
  ASSERT_EQ(rx->GetRtpReceiver()->Statistics(&ucFraction, &uiCumulative, &uiExtended, &uiJitter,
                                             &uiMaxJitter, 1),
            0);
  EXPECT_EQ(uiCumulative, 1u);
  EXPECT_EQ(uiExtended, (1u << 16) | static_cast<uint16_t>(65530 + 29));
  EXPECT_EQ(ucFraction, 1 * 255 / 30);
}

// A packet of a frame already handed on (a late retransmission) still reaches the sink, and a
// duplicate of a buffered packet does not reach it twice.
TEST(EngineRtpModuleReceive, LateAndDuplicatePackets) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(Feed(rx, Rtp(100, 0, kRemoteSsrc, kPt, false, kIdr)), 0);
  ASSERT_EQ(Feed(rx, Rtp(100, 0, kRemoteSsrc, kPt, false, kIdr)), 0);
  ASSERT_EQ(Feed(rx, Rtp(102, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  ASSERT_EQ(Feed(rx, Rtp(103, 3000, kRemoteSsrc, kPt, true, kSlice)), 0);
  rx->GetRtpReceiver()->FlushFrames();
  EXPECT_EQ(sink.Seqs(), (std::vector<uint16_t>{100, 102, 103}));
  ASSERT_EQ(Feed(rx, Rtp(101, 0, kRemoteSsrc, kPt, false, kSlice)), 0);
  EXPECT_EQ(sink.Seqs(), (std::vector<uint16_t>{100, 102, 103, 101}));
}

// A late copy of a packet already handed on, whether it went on with its frame or late itself,
// is not handed on again (across the sequence-number wrap too); a late packet not seen before
// still is, also one further back than the remembered span.
TEST(EngineRtpModuleReceive, LateCopiesOfDeliveredPacketsAreNotHandedOnAgain) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(Feed(rx, Rtp(65534, 0, kRemoteSsrc, kPt, false, kIdr)), 0);
  ASSERT_EQ(Feed(rx, Rtp(0, 0, kRemoteSsrc, kPt, true, kSlice)), 0);  // 65535 is lost
  ASSERT_EQ(Feed(rx, Rtp(1, 3000, kRemoteSsrc, kPt, true, kSlice)), 0);
  rx->GetRtpReceiver()->FlushFrames();
  ASSERT_EQ(sink.Seqs(), (std::vector<uint16_t>{65534, 0, 1}));
  ASSERT_EQ(Feed(rx, Rtp(65535, 0, kRemoteSsrc, kPt, false, kSlice)), 0);
  ASSERT_EQ(sink.Seqs(), (std::vector<uint16_t>{65534, 0, 1, 65535}));
  for (const uint16_t usSeq : {65535, 65534, 0})
    ASSERT_EQ(Feed(rx, Rtp(usSeq, 0, kRemoteSsrc, kPt, usSeq == 0, kSlice)), 0);
  ASSERT_EQ(Feed(rx, Rtp(1, 3000, kRemoteSsrc, kPt, true, kSlice)), 0);
  rx->GetRtpReceiver()->FlushFrames();
  EXPECT_EQ(sink.Seqs(), (std::vector<uint16_t>{65534, 0, 1, 65535}));
  // Late packets far ahead of and far behind what is remembered are not known to have gone.
  ASSERT_EQ(Feed(rx, Rtp(30000, 0, kRemoteSsrc, kPt, false, kSlice)), 0);
  ASSERT_EQ(Feed(rx, Rtp(1000, 0, kRemoteSsrc, kPt, false, kSlice)), 0);
  ASSERT_EQ(Feed(rx, Rtp(30000, 0, kRemoteSsrc, kPt, false, kSlice)), 0);
  EXPECT_EQ(sink.Seqs(), (std::vector<uint16_t>{65534, 0, 1, 65535, 30000, 1000}));
}

// A frame with a lost packet waits for it, then goes on as it is once its wait is over; the
// frames behind it follow in time-stamp order, and the after-recovery counters record the loss.
TEST(EngineRtpModuleReceive, IncompleteFrameGoesAfterItsWait) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  RTPReceiver &r = *rx->GetRtpReceiver();
  const auto feedAt = [&r](const Bytes &p, uint32_t uiNowMs) {
    VxeRTPHeader h = {};
    ASSERT_EQ(
        ModuleRTPUtility::RTPHeaderParser(p.data(), static_cast<uint32_t>(p.size())).Parse(h, 255),
        1);
    ASSERT_EQ(r.ReceivePacketAt(h, p.data(), static_cast<uint16_t>(p.size()), 0, uiNowMs), 0);
  };
  feedAt(Rtp(10, 0, kRemoteSsrc, kPt, false, kIdr), 1000);
  feedAt(Rtp(12, 0, kRemoteSsrc, kPt, true, kSlice), 1000);  // 11 is lost
  feedAt(Rtp(13, 3000, kRemoteSsrc, kPt, true, kSlice), 1100);
  EXPECT_TRUE(sink.payloads.empty());
  EXPECT_EQ(r.BufferedFrames(), 2);
  feedAt(Rtp(14, 6000, kRemoteSsrc, kPt, true, kSlice), 1199);
  EXPECT_TRUE(sink.payloads.empty());
  feedAt(Rtp(15, 9000, kRemoteSsrc, kPt, true, kSlice), 1200);
  EXPECT_EQ(sink.Seqs(), (std::vector<uint16_t>{10, 12, 13, 14, 15}));
  EXPECT_EQ(r.BufferedFrames(), 0);
  uint32_t uiFrames = 0, uiReceived = 0, uiPackets = 0, uiLost = 0;
  r.GetStatisticAfterFec(&uiFrames, &uiReceived, &uiPackets, &uiLost);
  EXPECT_EQ(uiFrames, 4u);
  EXPECT_EQ(uiReceived, 3u);
  EXPECT_EQ(uiPackets, 5u);
  EXPECT_EQ(uiLost, 1u);
}

// A flood of packets of one frame without an end is bounded: once more packets are held than
// the limit, the frame goes on as it is and the rest of it follows packet by packet.
TEST(EngineRtpModuleReceive, AFloodOfOneFrameIsBounded) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  const size_t uiFlood = RTPReceiverVideo::kMaxBufferedPackets + 52;
  for (size_t i = 0; i < uiFlood; ++i)
    ASSERT_EQ(Feed(rx, Rtp(static_cast<uint16_t>(i), 0, kRemoteSsrc, kPt, false, kSlice)), 0);
  EXPECT_EQ(rx->GetRtpReceiver()->BufferedFrames(), 0);
  EXPECT_EQ(sink.payloads.size(), uiFlood);
}

// A flood of packets each with a new time stamp and no frame end: the frames' protection
// records are reused, so the allocations stay within the frame table however long it runs.
TEST(EngineRtpModuleReceive, AFloodOfNewTimeStampsReusesTheFrameRecords) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  const uint64_t ullBefore = ReceiverFEC::ConstructedCount();
  constexpr uint32_t kFlood = 5000;
  for (uint32_t i = 0; i < kFlood; ++i)
    ASSERT_EQ(Feed(rx, Rtp(static_cast<uint16_t>(i), 3000 * i, kRemoteSsrc, kPt, false, kSlice)),
              0);
  EXPECT_LE(ReceiverFEC::ConstructedCount() - ullBefore,
            static_cast<uint64_t>(RTPReceiverVideo::kMaxFrames) + 1);
  EXPECT_LE(rx->GetRtpReceiver()->BufferedFrames(), RTPReceiverVideo::kMaxFrames);
  rx->GetRtpReceiver()->FlushFrames();
  EXPECT_EQ(sink.payloads.size(), kFlood);
}

// ---- Retransmissions ----------------------------------------------------------------------------

// RFC 4588: a 100-byte retransmission with a 12-byte header becomes the 98-byte original with
// the original sequence number, the main SSRC and the original payload type, marker kept.
TEST(EngineRtpModuleReceive, Rtx2OriRewritesTheOriginalPacket) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(Feed(rx, Rtp(500, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  ASSERT_EQ(rx->SetRtxPayLoadTpye(107), 0);
  Bytes payload = {0x01, 0xF3};  // original sequence number 499
  for (int i = 0; i < 86; ++i)
    payload.push_back(static_cast<uint8_t>(i));
  const Bytes rtx = Rtp(7, 0, 0x55667788, 107, true, payload);
  ASSERT_EQ(rtx.size(), 100u);
  ModuleRTPUtility::RTPHeaderParser parser(rtx.data(), static_cast<uint32_t>(rtx.size()));
  VxeRTPHeader header = {};
  ASSERT_EQ(parser.Parse(header, 255), 1);
  uint8_t out[ModuleRtpRtcpImpl::kRtxBufferBytes];
  uint16_t usLen = 0;
  ASSERT_EQ(
      rx->Rtx2Ori(out, sizeof(out), &usLen, rtx.data(), static_cast<uint16_t>(rtx.size()), header),
      0);
  ASSERT_EQ(usLen, 98u);
  const Bytes original(out, out + usLen);
  EXPECT_EQ(RtpSeq(original), 499);
  EXPECT_EQ(RtpSsrc(original), kRemoteSsrc);
  EXPECT_EQ(original[1], 0x80 | kPt);
  EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), payload.begin() + 2));
  EXPECT_EQ(header.sequenceNumber, 499);
  EXPECT_EQ(header.originalSequenceNumber, 499);
  EXPECT_EQ(header.ssrc, kRemoteSsrc);
  EXPECT_EQ(header.payloadType, kPt);

  // An unexpected payload type is still rewritten (sequence number and SSRC), byte 1 as received.
  VxeRTPHeader other = header;
  ModuleRTPUtility::RTPHeaderParser(rtx.data(), static_cast<uint32_t>(rtx.size()))
      .Parse(other, 255);
  other.payloadType = 108;
  ASSERT_EQ(
      rx->Rtx2Ori(out, sizeof(out), &usLen, rtx.data(), static_cast<uint16_t>(rtx.size()), other),
      0);
  EXPECT_EQ(out[1], rtx[1]);
  EXPECT_EQ(other.sequenceNumber, 499);
}

// The rewrite checks lengths before it copies: a retransmission too large for the 1500-byte
// buffer, or too short to carry the original sequence number, is refused and nothing is written.
TEST(EngineRtpModuleReceive, Rtx2OriRefusesWhatDoesNotFit) {
  ModulePtr rx = NewReceiver(nullptr);
  struct Case {
    const char *pszName;
    size_t uiPayload;
  };
  for (const Case &c : {Case{"OneByteOverTheBuffer", 1491}, Case{"FarOverTheBuffer", 4000},
                        Case{"NoSequenceNumber", 1}, Case{"EmptyPayload", 0}}) {
    SCOPED_TRACE(c.pszName);
    const Bytes rtx = Rtp(7, 0, 0x55667788, 107, false, Bytes(c.uiPayload, 0xAB));
    VxeRTPHeader header = {};
    ASSERT_EQ(ModuleRTPUtility::RTPHeaderParser(rtx.data(), static_cast<uint32_t>(rtx.size()))
                  .Parse(header, 255),
              1);
    std::vector<uint8_t> out(ModuleRtpRtcpImpl::kRtxBufferBytes + 16, 0xEE);
    uint16_t usLen = 0;
    EXPECT_EQ(rx->Rtx2Ori(out.data(), ModuleRtpRtcpImpl::kRtxBufferBytes, &usLen, rtx.data(),
                          static_cast<uint16_t>(rtx.size()), header),
              -1);
    EXPECT_EQ(usLen, 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xEE; }));
  }
  // Exactly full is accepted: 1502 bytes in, 1500 out.
  const Bytes rtx = Rtp(7, 0, 0x55667788, 107, false, Bytes(1490, 0xAB));
  VxeRTPHeader header = {};
  ASSERT_EQ(ModuleRTPUtility::RTPHeaderParser(rtx.data(), static_cast<uint32_t>(rtx.size()))
                .Parse(header, 255),
            1);
  uint8_t out[ModuleRtpRtcpImpl::kRtxBufferBytes];
  uint16_t usLen = 0;
  EXPECT_EQ(
      rx->Rtx2Ori(out, sizeof(out), &usLen, rtx.data(), static_cast<uint16_t>(rtx.size()), header),
      0);
  EXPECT_EQ(usLen, 1500u);
}

// In RTX mode 1 a packet of an unknown SSRC whose CNAME is unknown is not the retransmission
// stream: it is taken as it is (and, being of another SSRC, becomes the remote stream).
TEST(EngineRtpModuleReceive, RtxModeOneWithoutCnameIsNotRtx) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(rx->SetRtxMode(kRtxOwnSsrc, 0), 0);
  sink.nack = {499};
  ASSERT_EQ(Feed(rx, Rtp(500, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  const Bytes rtx = Rtp(7, 0, 0x55667788, kPt, true, Bytes{0x01, 0xF3, 0x41, 1});
  VxeRTPHeader header = {};
  ASSERT_EQ(ModuleRTPUtility::RTPHeaderParser(rtx.data(), static_cast<uint32_t>(rtx.size()))
                .Parse(header, 255),
            1);
  EXPECT_EQ(rx->IsRtx(rtx.data(), static_cast<uint16_t>(rtx.size()), header), 0);
  EXPECT_EQ(rx->isInNackList(499), 1);
  EXPECT_EQ(rx->isInNackList(498), 0);
}

// RTX mode 2: the original sequence number travels in front of the payload and is skipped as
// part of the header; a packet too short to carry it is refused.
TEST(EngineRtpModuleReceive, RtxModeTwoSkipsTheOriginalSequenceNumber) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(rx->SetRtxMode(kRtxSecondTransport, 0), 0);
  Bytes payload = {0x01, 0xF3};
  payload.insert(payload.end(), kSlice.begin(), kSlice.end());
  ASSERT_EQ(Feed(rx, Rtp(500, 0, kRemoteSsrc, kPt, true, payload)), 0);
  EXPECT_EQ(Feed(rx, Rtp(501, 3000, kRemoteSsrc, kPt, true, Bytes{0x01})), -1);
  rx->GetRtpReceiver()->FlushFrames();
  ASSERT_EQ(sink.payloads.size(), 1u);
  EXPECT_EQ(sink.payloads[0], kSlice);
}

// A flood of packets that the packet entry refuses (junk) or cannot place (unknown SSRCs in RTX
// mode 1) gives each error line once, then at most once a second with the count held back.
class ErrorLines : public TraceCallback {
 public:
  void Print(int, TraceLevel eLevel, char *pszText, int iLength, int iFlag) override {
    if (iFlag != 0 || eLevel != kTraceError) return;  // the lines delivered at once
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(pszText, static_cast<size_t>(iLength));
  }
  size_t With(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const auto &l) {
      return l.find(text) != std::string::npos;
    }));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

TEST(EngineRtpModuleReceive, AFloodOfJunkGivesABoundedNumberOfErrorLines) {
  ManualEngineClock clock;
  ErrorLines lines;
  Trace::CreateTrace();
  ASSERT_EQ(Trace::SetTraceCallback(&lines), 0);
  ASSERT_EQ(Trace::SetLevelFilter(2), 0);
  {
    Sink sink;
    ModulePtr rx = NewReceiver(&sink);
    ASSERT_EQ(rx->SetRtxMode(kRtxOwnSsrc, 0), 0);
    ASSERT_EQ(Feed(rx, Rtp(1, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
    const Bytes version1 = {0x40, 0x60, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x41};
    constexpr uint32_t kFlood = 3000;
    const auto flood = [&](uint32_t uiBase) {
      for (uint32_t i = 0; i < kFlood; ++i) {
        (void)Feed(rx, Rtp(static_cast<uint16_t>(uiBase + i), 3000 * (uiBase + i),
                           0x0BAD0000 + uiBase + i, kPt, true, kSlice));
        (void)Feed(rx, version1);
      }
    };
    flood(0);
    EXPECT_EQ(lines.With("cannot get the cname of cur pkt"), 1u);
    EXPECT_EQ(lines.With("IncomingPacket invalid RTP version"), 1u);
    clock.AdvanceMs(TraceLimiter::kDefaultIntervalMs + 1);
    flood(kFlood);
    EXPECT_EQ(lines.With("cannot get the cname of cur pkt"), 2u);
    EXPECT_EQ(lines.With("IncomingPacket invalid RTP version"), 2u);
    EXPECT_EQ(lines.With("invalid RTP version!1st 64 2nd 96 3rd 0 4th 1 (2999 like it held back)"),
              1u);
    EXPECT_EQ(lines.With("(3000 like it held back)"), 1u) << "the main stream's first packet too";
    EXPECT_LE(lines.With(""), 10u) << "12,000 packets, a handful of lines";
  }
  Trace::Flush();
  EXPECT_EQ(Trace::SetLevelFilter(0), 0);
  EXPECT_EQ(Trace::SetTraceCallback(nullptr), 0);
  Trace::ReturnTrace();
}

// ---- Protection packets ------------------------------------------------------------------------

// With SEC on, a check packet (SEI 0x06 followed by 0xAC) is counted and never reaches the
// decoder; with XOR FEC, a RED block of the FEC type is held back and a RED media block is
// handed on without its RED header (RFC 2198, one primary block).
TEST(EngineRtpModuleReceive, CheckPacketsAreHeldBackAndRedIsUnwrapped) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(rx->SetReceiveFECMethod(kFecMethodSecRs), 0);
  const Bytes check = Rtp(10, 0, kRemoteSsrc, kPt, false, Bytes{0x06, 0xAC, 1, 2, 3, 0x80});
  ASSERT_EQ(Feed(rx, check), 0);
  ASSERT_EQ(Feed(rx, Rtp(11, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  rx->GetRtpReceiver()->FlushFrames();
  EXPECT_EQ(sink.Seqs(), std::vector<uint16_t>{11});
  EXPECT_EQ(rx->GetRtpReceiver()->GetRcvRedBytes(), check.size());

  Sink xorSink;
  ModulePtr xrx = NewReceiver(&xorSink);
  ASSERT_EQ(xrx->RegisterReceivePayload("red", 116, 90000, 1, 0), 0);
  ASSERT_EQ(xrx->RegisterReceivePayload("ULPFEC", 117, 90000, 1, 0), 0);
  ASSERT_EQ(xrx->SetReceiveFECMethod(kFecMethodXor), 0);
  Bytes red = {kPt};
  red.insert(red.end(), kSlice.begin(), kSlice.end());
  ASSERT_EQ(Feed(xrx, Rtp(20, 0, kRemoteSsrc, 116, true, red)), 0);
  ASSERT_EQ(Feed(xrx, Rtp(21, 0, kRemoteSsrc, 116, false, Bytes{117, 0, 1, 2, 3})), 0);
  xrx->GetRtpReceiver()->FlushFrames();
  ASSERT_EQ(xorSink.payloads.size(), 1u);
  EXPECT_EQ(xorSink.payloads[0], kSlice);
  EXPECT_EQ(xorSink.headers[0].payloadType, kPt);
}

// ---- Registry, identity and callbacks -----------------------------------------------------------

TEST(EngineRtpModuleReceive, PayloadRegistryRules) {
  ModulePtr rx(RtpRtcp::CreateRtpRtcp(10, 0, 0));
  ASSERT_EQ(rx->InitReceiver(), 0);
  RTPReceiver &r = *rx->GetRtpReceiver();
  EXPECT_EQ(rx->RegisterReceivePayload("H264", 96, 90000, 1, 1000), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("h264", 96, 90000, 1, 2000), 0);
  ModuleRTPUtility::Payload stPayload = {};
  ASSERT_EQ(r.PayloadTypeToPayload(96, stPayload), 0);
  EXPECT_EQ(stPayload.maxRate, 2000u);
  EXPECT_EQ(static_cast<uint32_t>(stPayload.videoCodecType), kReceiveCodecH264);
  EXPECT_EQ(rx->RegisterReceivePayload("VP8", 96, 90000, 1, 0), -1);
  EXPECT_EQ(rx->RegisterReceivePayload("VP8", 98, 90000, 1, 0), -1);
  EXPECT_EQ(rx->RegisterReceivePayload("RED", 117, 90000, 1, 0), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("red", 116, 90000, 1, 0), 0);
  EXPECT_FALSE(rx->RegisteredRecePT(117));
  EXPECT_EQ(r.REDPayloadType(), 116);
  EXPECT_EQ(rx->RegisterReceivePayload("ULPFEC", 127, 90000, 1, 0), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("H265", 97, 90000, 1, 0), 0);
  EXPECT_FALSE(rx->RegisteredRecePT(127));
  int8_t cPt = 0;
  EXPECT_EQ(rx->ReceivePayloadType("h265", 0, 0, &cPt, 0), 0);
  EXPECT_EQ(cPt, 97);
  EXPECT_EQ(rx->ReceivePayloadType("H26", 0, 0, &cPt, 0), -1);
  char szName[ModuleRTPUtility::kPayloadNameSize] = {};
  uint32_t uiFrequency = 0;
  uint8_t ucChannels = 0;
  EXPECT_EQ(rx->ReceivePayload(97, szName, &uiFrequency, &ucChannels, nullptr), 0);
  EXPECT_STREQ(szName, "H265");
  EXPECT_EQ(uiFrequency, 90000u);
  EXPECT_EQ(ucChannels, 1);
  EXPECT_EQ(rx->DeRegisterReceivePayload(97), 0);
  EXPECT_EQ(rx->DeRegisterReceivePayload(97), -1);
  EXPECT_EQ(rx->RegisterReceivePayload(nullptr, 99, 90000, 1, 0), -1);
  EXPECT_EQ(rx->RegisterReceivePayload("H264", -1, 90000, 1, 0), -1);
  // Nothing received yet: no remote payload.
  EXPECT_EQ(rx->RemotePayload(szName, &cPt, &uiFrequency, &ucChannels), -1);
}

TEST(EngineRtpModuleReceive, SsrcCsrcFilterAndTimeoutCallbacks) {
  Sink sink;
  Events events;
  ModulePtr rx = NewReceiver(&sink);
  ASSERT_EQ(rx->RegisterIncomingRTPCallback(&events), 0);
  ASSERT_EQ(rx->SetPacketTimeout(500, 0), 0);
  ASSERT_EQ(Feed(rx, Rtp(1, 0, kRemoteSsrc, kPt, true, kSlice, {7, 8})), 0);
  ASSERT_EQ(Feed(rx, Rtp(2, 3000, kRemoteSsrc, kPt, true, kSlice, {8, 9})), 0);
  ASSERT_EQ(Feed(rx, Rtp(3, 6000, kRemoteSsrc + 1, kPt, true, kSlice, {8, 9})), 0);
  EXPECT_EQ(events.ssrcs, (std::vector<uint32_t>{kRemoteSsrc, kRemoteSsrc + 1}));
  const std::vector<std::pair<uint32_t, int>> kCsrcs = {{7, 1}, {8, 1}, {9, 1}, {7, 0}};
  EXPECT_EQ(events.csrcs, kCsrcs);
  uint32_t auiCsrcs[kRtpCsrcSize] = {};
  EXPECT_EQ(rx->RemoteCSRCs(auiCsrcs), 2);
  EXPECT_EQ(auiCsrcs[1], 9u);

  ASSERT_EQ(rx->SetSSRCFilter(1, kRemoteSsrc + 1), 0);
  uint32_t uiFilter = 0;
  EXPECT_EQ(rx->SSRCFilter(uiFilter), 0);
  EXPECT_EQ(uiFilter, kRemoteSsrc + 1);
  const size_t uiBefore =
      sink.payloads.size() + static_cast<size_t>(rx->GetRtpReceiver()->BufferedFrames());
  ASSERT_EQ(Feed(rx, Rtp(4, 9000, 0x0BADBAD0, kPt, true, kSlice)), 0);
  EXPECT_EQ(sink.payloads.size() + static_cast<size_t>(rx->GetRtpReceiver()->BufferedFrames()),
            uiBefore);
  EXPECT_EQ(rx->RemoteSSRC(), kRemoteSsrc + 1);

  const uint32_t uiNow = ModuleRTPUtility::GetTimeInMS();
  rx->GetRtpReceiver()->PacketTimeoutAt(uiNow + 400);
  EXPECT_EQ(events.timeouts, 0);
  rx->GetRtpReceiver()->PacketTimeoutAt(uiNow + 10000);
  EXPECT_EQ(events.timeouts, 1);
  rx->GetRtpReceiver()->PacketTimeoutAt(uiNow + 20000);
  EXPECT_EQ(events.timeouts, 1);  // once per silence
}

// The receiver's callbacks run with none of its locks held: a CSRC callback that waits for
// another thread which goes through the receiver's callbacks (a packet time-out, a payload for
// the decoder) sees that thread finish.
class WaitingEvents : public RtpFeedback {
 public:
  explicit WaitingEvents(RTPReceiver &receiver) : m_receiver(receiver) {}
  void OnPacketTimeout(int32_t) override { ++m_iTimeouts; }
  void OnIncomingCSRCChanged(int32_t, uint32_t, int) override {
    if (m_other.valid()) return;
    m_other = std::async(std::launch::async, [this] {
      m_receiver.PacketTimeoutAt(ModuleRTPUtility::GetTimeInMS() + 100000);
      const VxeRTPHeader header = {};
      (void)m_receiver.CallbackOfReceivedPayloadData(kSlice.data(), 5, &header);
    });
    m_bOtherFinished = m_other.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  }
  RTPReceiver &m_receiver;
  std::future<void> m_other;
  std::atomic<int> m_iTimeouts{0};
  bool m_bOtherFinished = false;
};

TEST(EngineRtpModuleReceive, CsrcCallbackRunsWithoutTheReceiversLocks) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  WaitingEvents events(*rx->GetRtpReceiver());
  ASSERT_EQ(rx->RegisterIncomingRTPCallback(&events), 0);
  ASSERT_EQ(rx->SetPacketTimeout(500, 0), 0);
  ASSERT_EQ(Feed(rx, Rtp(1, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  ASSERT_EQ(Feed(rx, Rtp(2, 3000, kRemoteSsrc, kPt, true, kSlice, {7})), 0);
  ASSERT_TRUE(events.m_other.valid());
  events.m_other.wait();
  EXPECT_TRUE(events.m_bOtherFinished);
  EXPECT_EQ(events.m_iTimeouts.load(), 1);
  EXPECT_GE(sink.payloads.size(), 1u);
  ASSERT_EQ(rx->RegisterIncomingRTPCallback(nullptr), 0);
}

// Withdrawing a callback returns only once a running call through it (one that takes long) has
// ended, so that the caller may free it right after.

// A callback call that stays inside until released.
struct HeldCall {
  void Hold() {
    m_bInside = true;
    (void)WaitFor([this] { return m_bRelease.load(); }, 3000);
    m_bInside = false;
  }
  std::atomic<bool> m_bInside{false};
  std::atomic<bool> m_bRelease{false};
};

// With held's call inside on another thread, withdraw() must not return until it is released.
void ExpectWithdrawalWaitsForTheCall(HeldCall &held, const std::function<int32_t()> &withdraw) {
  ASSERT_TRUE(WaitFor([&] { return held.m_bInside.load(); }));
  std::atomic<bool> bWithdrawn{false};
  std::thread withdrawer([&] {
    EXPECT_EQ(withdraw(), 0);
    EXPECT_FALSE(held.m_bInside.load()) << "withdrawn while its call was running";
    bWithdrawn = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bWithdrawn.load());
  held.m_bRelease = true;
  withdrawer.join();
  EXPECT_TRUE(bWithdrawn.load());
}

class SlowEvents : public RtpFeedback {
 public:
  void OnPacketTimeout(int32_t) override { m_held.Hold(); }
  HeldCall m_held;
};

TEST(EngineRtpModuleReceive, WithdrawingACallbackWaitsForItsRunningCall) {
  ModulePtr rx = NewReceiver(nullptr);
  auto events = std::make_unique<SlowEvents>();
  ASSERT_EQ(rx->RegisterIncomingRTPCallback(events.get()), 0);
  ASSERT_EQ(rx->SetPacketTimeout(500, 0), 0);
  ASSERT_EQ(Feed(rx, Rtp(1, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  std::thread timeout(
      [&] { rx->GetRtpReceiver()->PacketTimeoutAt(ModuleRTPUtility::GetTimeInMS() + 100000); });
  ExpectWithdrawalWaitsForTheCall(events->m_held,
                                  [&] { return rx->RegisterIncomingRTPCallback(nullptr); });
  events->m_held.m_bRelease = true;  // also when the wait above failed
  timeout.join();
  events.reset();
}

// The RTX check asks the data callback for its NACK list; withdrawing the callback meanwhile
// waits for that call as for a payload delivery (it returned at once, and the module went on
// inside a callback its owner had freed).
class SlowNackSink : public Sink {
 public:
  int32_t GetNackList(uint16_t *pList, uint16_t usRoom) override {
    m_held.Hold();
    return Sink::GetNackList(pList, usRoom);
  }
  HeldCall m_held;
};

TEST(EngineRtpModuleReceive, WithdrawingTheDataCallbackWaitsForItsNackListCall) {
  auto sink = std::make_unique<SlowNackSink>();
  sink->nack = {499};
  ModulePtr rx = NewReceiver(sink.get());
  ASSERT_EQ(rx->SetRtxMode(kRtxOwnSsrc, 0), 0);
  std::atomic<int> iInList{-1};
  std::thread rtx([&] { iInList = rx->isInNackList(499); });
  ExpectWithdrawalWaitsForTheCall(sink->m_held,
                                  [&] { return rx->RegisterIncomingDataCallback(nullptr); });
  sink->m_held.m_bRelease = true;
  rtx.join();
  EXPECT_EQ(iInList.load(), 1);
  sink.reset();
  EXPECT_EQ(rx->isInNackList(499), 0);  // no callback: nothing is listed
}

// A withdrawal whose wait runs out while the call is still inside reports it: the caller must
// not free the callback then.
TEST(EngineRtpModuleReceive, AWithdrawalThatTimesOutIsNoSuccess) {
  struct Held {
    std::atomic<bool> bInside{false};
    std::atomic<bool> bRelease{false};
  } held;
  CallbackSlot<Held> slot;
  ASSERT_TRUE(slot.Set(&held));
  std::thread call([&] {
    (void)slot.Call([](Held &h) {
      h.bInside = true;
      (void)WaitFor([&h] { return h.bRelease.load(); }, 8000);
    });
  });
  ASSERT_TRUE(WaitFor([&] { return held.bInside.load(); }));
  EXPECT_FALSE(slot.Set(nullptr)) << "the call was still running after the wait";
  held.bRelease = true;
  call.join();
}

TEST(EngineRtpModuleReceive, DeadOrAliveSettings) {
  ModulePtr rx = NewReceiver(nullptr);
  EXPECT_EQ(rx->SetPeriodicDeadOrAliveStatus(1, 0), -1);
  ASSERT_EQ(rx->SetPeriodicDeadOrAliveStatus(1, 3), 0);
  int iEnable = 0;
  uint8_t ucSeconds = 0;
  ASSERT_EQ(rx->PeriodicDeadOrAliveStatus(iEnable, ucSeconds), 0);
  EXPECT_EQ(iEnable, 1);
  EXPECT_EQ(ucSeconds, 3);
  // With a feedback registered the timer moves the receiver to "no packet" and back to alive.
  Events events;
  ASSERT_EQ(rx->RegisterIncomingRTPCallback(&events), 0);
  const uint32_t uiNow = ModuleRTPUtility::GetTimeInMS();
  ASSERT_EQ(rx->ProcessAt(uiNow + 3500), 0);
  EXPECT_EQ(rx->GetRtpReceiver()->DeadOrAliveState(), 1);
  ASSERT_EQ(Feed(rx, Rtp(1, 0, kRemoteSsrc, kPt, true, kSlice)), 0);
  rx->GetRtpReceiver()->ProcessDeadOrAlive(1, ModuleRTPUtility::GetTimeInMS());
  EXPECT_EQ(rx->GetRtpReceiver()->DeadOrAliveState(), 2);
}

class NackStatus : public RtcpVideoCallback {
 public:
  int32_t SetNackStatusCallback(int iEnable) override {
    calls.push_back(iEnable);
    return iResult;
  }
  std::vector<int> calls;
  int32_t iResult = 0;
};

// Decode channels' receivers registered with a module: each is told the NACK state on the way in
// and out, a missing one is an error, and the NACK-status callback goes to the registered ones.
TEST(EngineRtpModuleReceive, ReceiverRegistry) {
  ModulePtr rx = NewReceiver(nullptr);
  ModulePtr dec = NewReceiver(nullptr);
  RTPReceiver *pDec = dec->GetRtpReceiver();
  NackStatus own;
  ASSERT_EQ(pDec->RegisterSetNackStatusCallback(&own), 0);
  EXPECT_EQ(rx->RegisterRtpReceiver(5, pDec), 0);
  EXPECT_EQ(own.calls, std::vector<int>{0});
  EXPECT_EQ(rx->GetRtpReceiver(5), pDec);
  EXPECT_EQ(rx->GetRtpReceiver(6), nullptr);
  EXPECT_EQ(rx->DeregisterRtpReceiver(5), 0);
  EXPECT_EQ(own.calls, (std::vector<int>{0, 0}));
  EXPECT_EQ(rx->DeregisterRtpReceiver(5), -1);
  EXPECT_EQ(rx->GetRtcpReceiver(3), nullptr);
  EXPECT_EQ(rx->DeregisterRtcpReceiver(3), -1);

  NackStatus shared;
  ASSERT_EQ(rx->RegisterRtpReceiver(5, pDec), 0);
  ASSERT_EQ(rx->RegisterSetNackStatusCallback(&shared), 0);
  EXPECT_EQ(pDec->SetNACKStatusCallback(1), 0);
  EXPECT_EQ(shared.calls, std::vector<int>{1});
  shared.iResult = 3;
  EXPECT_EQ(pDec->SetNACKStatusCallback(0), -1);
  // Without a callback the receiver only warns.
  ASSERT_EQ(pDec->DeregisterSetNackStatusCallback(), 0);
  EXPECT_EQ(pDec->SetNACKStatusCallback(1), 0);
  EXPECT_EQ(rx->DeregisterRtpReceiver(5), 0);
}

// ---- Video receiver settings -------------------------------------------------------------------

class NetworkCallback : public RtpVideoFeedback {
 public:
  void OnReceivedIntraFrameRequest(int32_t, uint8_t) override {}
  void OnNetworkChanged(int32_t, uint32_t uiBitrate, uint32_t, uint8_t, uint8_t, uint16_t, uint16_t,
                        uint16_t, uint8_t, uint16_t, uint16_t, uint16_t, int) override {
    bitrates.push_back(uiBitrate);
  }
  std::vector<uint32_t> bitrates;
};

TEST(EngineRtpModuleReceive, VideoReceiverSettingsAndRelays) {
  ModulePtr rx = NewReceiver(nullptr);
  RTPReceiver &r = *rx->GetRtpReceiver();
  ASSERT_EQ(rx->SetReceiveFECMethod(kFecMethodXor), 0);
  ASSERT_EQ(rx->SetReceiveFECMethod(kFecMethodSecRs), 0);
  int iSec = 0, iXor = 0;
  FECMethod eMethod = kFecMethodNone;
  r.ReceiveFECStatus(iSec, eMethod, iXor);
  EXPECT_EQ(iSec, 1);
  EXPECT_EQ(eMethod, kFecMethodSecRs);
  EXPECT_EQ(iXor, 0);
  ASSERT_EQ(rx->SetReceiveFECMethod(kFecMethodNone), 0);
  r.ReceiveFECStatus(iSec, eMethod, iXor);
  EXPECT_EQ(iSec + iXor, 0);

  EXPECT_EQ(r.getMaxlostnumInnerFrame(1), 0);
  uint32_t a = 9, b = 9, c = 9, d = 9;
  r.GetChannelDecodeDelay(a, b, c, d);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 100000u);
  EXPECT_EQ(c + d, 0u);
  EXPECT_EQ(BitRateBPS(0x4000 | 5), 5000u);  // e = 1: 5 x 10^3

  NetworkCallback callback;
  ASSERT_EQ(rx->RegisterIncomingVideoCallback(&callback), 0);
  r.UpdateBandwidthManagement(600000, 0, 10, 0, 0, 0, 0, 0, 50, 0, 0, 0);
  r.UpdateBandwidthManagement2(640000, 0, 10, 0, 0, 0, 0, 0, 50, 0, 0);
  EXPECT_EQ(callback.bitrates, (std::vector<uint32_t>{600000, 640000}));
  // While a sender bit-rate estimator has reports, only the second relay reaches the encoder.
  {
    SenderBitrateEstimator estimator(1);
    estimator.reciveNetState(0, 0, 500, 800);
    ASSERT_TRUE(SenderBitrateEstimator::isUsed());
    r.UpdateBandwidthManagement(300000, 0, 10, 0, 0, 0, 0, 0, 50, 0, 0, 0);
    r.UpdateBandwidthManagement2(320000, 0, 10, 0, 0, 0, 0, 0, 50, 0, 0);
  }
  EXPECT_EQ(callback.bitrates, (std::vector<uint32_t>{600000, 640000, 320000}));
}

// Distinct time stamps count frames (more than the 60 remembered ones too); the periodic work
// turns the count into a rate once a second has passed and starts counting again.
TEST(EngineRtpModuleReceive, ReceivedFramesAndFrameRate) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  const uint32_t uiStart = ModuleRTPUtility::GetTimeInMS();
  for (uint16_t i = 0; i < 140; ++i)
    ASSERT_EQ(Feed(rx, Rtp(i, (i / 2u) * 3000u, kRemoteSsrc, kPt, i % 2 == 1, kSlice)), 0);
  EXPECT_EQ(rx->ReceivedFrameCount(), 70);
  EXPECT_EQ(rx->SessionFrameCount(), 70u);
  ASSERT_EQ(rx->ProcessAt(uiStart + 9000), 0);  // 70 frames in 9 to 10 s
  EXPECT_EQ(rx->ReceivedFrameRate(), 7);
  EXPECT_EQ(rx->ReceivedFrameCount(), 0);
  EXPECT_EQ(rx->SessionFrameCount(), 70u);
}

// The session's frame count keeps counting past 2^24 (where a float counter stops), and the
// receive summary's frame rate holds at its 8-bit top.
TEST(EngineRtpModuleReceive, SessionFrameCountKeepsCountingPastTwoToThe24) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  rx->SetSessionFrameCountForTest(uint64_t{1} << 24);
  ASSERT_EQ(Feed(rx, Rtp(1, 3000, kRemoteSsrc, kPt, true, kSlice)), 0);
  ASSERT_EQ(Feed(rx, Rtp(2, 6000, kRemoteSsrc, kPt, true, kSlice)), 0);
  EXPECT_EQ(rx->SessionFrameCount(), (uint64_t{1} << 24) + 2);
  STRU_SESSION_RECV_INFO stInfo = {};
  ASSERT_EQ(rx->GetRecvSessionInfo(1000, stInfo), 0);
  EXPECT_EQ(stInfo.ucRxFps, 255);
  rx->SetSessionFrameCountForTest(50);
  ASSERT_EQ(rx->GetRecvSessionInfo(2000, stInfo), 0);
  EXPECT_EQ(stInfo.ucRxFps, 25);
}

// ---- Threads ------------------------------------------------------------------------------------

// Packets arrive on one thread while the process thread runs and an API thread registers and
// queries: nothing races (run under ThreadSanitizer) and every packet is accounted for.
TEST(EngineRtpModuleReceive, ReceiveProcessAndQueriesOnThreeThreads) {
  Sink sink;
  ModulePtr rx = NewReceiver(&sink);
  std::atomic<bool> bStop{false};
  std::thread process([&] {
    while (!bStop.load())
      (void)rx->Process();
  });
  std::thread api([&] {
    for (int i = 0; i < 200 && !bStop.load(); ++i) {
      (void)rx->RegisterReceivePayload("ULPFEC", 127, 90000, 1, 0);
      (void)rx->SetReceiveFECMethod(i % 2 == 0 ? kFecMethodXor : kFecMethodSecStnd);
      (void)rx->RemoteSSRC();
      uint8_t ucPt = 0;
      (void)rx->RemotePayloadType(&ucPt);
      (void)rx->SetSSRCFilter(0, 0);
    }
  });
  for (uint16_t i = 0; i < 600; ++i)
    ASSERT_EQ(Feed(rx, Rtp(i, (i / 3u) * 3000u, kRemoteSsrc, kPt, i % 3 == 2, kSlice)), 0);
  bStop.store(true);
  process.join();
  api.join();
  rx->GetRtpReceiver()->FlushFrames();
  EXPECT_EQ(sink.payloads.size(), 600u);
}

// Both branches of the packet entry on one thread, Process (with a lent RTCP sender, so the
// report, extended-RR and loss-rate steps run) on another, and the registrations, RTCP settings
// and receive queries on a third: no lock-order inversion, nothing lost.
TEST_F(ModuleBothWays, BothBranchesProcessAndRegistrationsOnThreeThreads) {
  const std::vector<Bytes> own = SendOwnFrame(1000);
  ASSERT_GE(own.size(), 2u);
  RTCPSender lent(77);
  ASSERT_EQ(lent.Init(), 0);
  ASSERT_EQ(lent.SetRTCPStatus(kRtcpCompound), 0);
  ASSERT_EQ(m_module->RegisterRtcpSender(&lent), 0);
  LossRateObserver observer;
  ModulePtr dec = NewReceiver(nullptr);
  const Bytes nack = Concat(RtcpRr(kRemoteSsrc), RtcpNack(kRemoteSsrc, kOwnSsrc, 1000, 0x0001));
  const std::vector<Bytes> peer = PeerFrames(300);
  std::atomic<bool> bStop{false};
  std::thread process([&] {
    uint32_t uiNow = ModuleRTPUtility::GetTimeInMS();
    while (!bStop.load()) {
      uiNow += 700;
      (void)m_module->ProcessAt(uiNow);
    }
  });
  std::thread api([&] {
    for (int i = 0; i < 200 && !bStop.load(); ++i) {
      (void)m_module->RegisterRTPPktLossRate(observer);
      (void)m_module->SetRTPPktLossRateParams(1, 0.0f);
      (void)m_module->RegisterRtcpReceiver(3, dec->GetRtcpReceiver());
      (void)m_module->RegisterRtpReceiver(3, dec->GetRtpReceiver());
      (void)m_module->SetRTCPStatus(i % 2 == 0 ? kRtcpCompound : kRtcpNonCompound);
      (void)m_module->SetSSRC(kOwnSsrc);
      RTCPExtendedReportBlock block = {};
      (void)m_module->ExtendRtcpReportBlockStatistics(&block, 3);
      (void)m_module->GetTmmbrStatusByChennel();
      (void)m_module->DeregisterRtpReceiver(3);
      (void)m_module->DeregisterRtcpReceiver(3);
      (void)m_module->DeregisterRTPPktLossRate();
    }
  });
  for (size_t i = 0; i < peer.size(); ++i) {
    ASSERT_EQ(Feed(m_module, peer[i]), 0);
    if (i % 10 == 0) (void)Feed(m_module, nack, 1);
  }
  bStop.store(true);
  process.join();
  api.join();
  m_module->GetRtpReceiver()->FlushFrames();
  EXPECT_EQ(m_sink.payloads.size(), peer.size());
  EXPECT_FALSE(m_ownTransport.Packets().empty()) << "the NACKs were answered";
  ASSERT_EQ(m_module->DeregisterRtcpSender(), 0);
}
