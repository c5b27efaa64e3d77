// The module's statistics records: the receive-session summary and time, and the CHR send and
// receive records, fed by the project's own sender and by packets written from RFC 3550 (RTP,
// RR), RFC 5104 (FIR) and RFC 2032 (H.261 FIR). Records start filled with a marker byte so that
// a field the module must leave alone is told apart from one it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int8_t kPt = 96;
constexpr uint32_t kRemote = 0x11223344;  // the remote sender's SSRC
constexpr uint32_t kLocal = 0x55667788;   // the module's own
constexpr uint8_t kMark = 0xA5;
constexpr uint16_t kMark16 = 0xA5A5;
constexpr uint32_t kMark32 = 0xA5A5A5A5u;

struct ModuleDeleter {
  void operator()(ModuleRtpRtcpImpl *p) const { RtpRtcp::DestroyRtpRtcp(p); }
};
using ModulePtr = std::unique_ptr<ModuleRtpRtcpImpl, ModuleDeleter>;

template <class T>
T Marked() {
  T t;
  std::memset(&t, kMark, sizeof t);
  return t;
}

ModulePtr NewReceiver(int32_t iChannelType = 0) {
  ModulePtr rx(RtpRtcp::CreateRtpRtcp(20, 0, iChannelType));
  EXPECT_EQ(rx->InitReceiver(), 0);
  EXPECT_EQ(rx->RegisterReceivePayload("H264", kPt, 90000, 1, 0), 0);
  return rx;
}

ModulePtr NewSender(RecordingTransport &transport) {
  ModulePtr tx(RtpRtcp::CreateRtpRtcp(21, 0, 0));
  EXPECT_EQ(tx->InitSender(), 0);
  EXPECT_EQ(tx->SetSSRC(kLocal), 0);
  EXPECT_EQ(tx->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
  EXPECT_EQ(tx->RegisterSendTransport(&transport), 0);
  return tx;
}

int32_t Feed(ModuleRtpRtcpImpl &m, const Bytes &p, int iIsRtcp = 0) {
  return m.IncomingPacket(p.data(), static_cast<uint16_t>(p.size()), iIsRtcp);
}

// One Annex B frame: start code, a slice NAL header (IDR or not, H.264 7.3.1), filler.
Bytes Frame(bool bIdr, size_t uiBytes) {
  Bytes f(uiBytes, 0x5A);
  const uint8_t aucHead[] = {0, 0, 0, 1, static_cast<uint8_t>(bIdr ? 0x65 : 0x41)};
  std::copy(std::begin(aucHead), std::end(aucHead), f.begin());
  return f;
}

// A report block computation with the reset flag, as the periodic RTCP report makes it.
void Report(ModuleRtpRtcpImpl &rx) {
  uint8_t ucFraction = 0;
  uint32_t uiCumulative = 0, uiExtended = 0, uiJitter = 0;
  (void)rx.ReportBlockStatistics(&ucFraction, &uiCumulative, &uiExtended, &uiJitter, 0);
}

const Bytes kSlice = {0x41, 0x9A, 1, 2, 3};

}  // namespace

// ---- The receive-session summary -------------------------------------------------------------

// A zero interval is refused by the module and by its RTP receiver, and nothing is written.
TEST(EngineModuleStats, ZeroRecvIntervalIsRefusedAndLeavesTheRecordAlone) {
  ModulePtr rx = NewReceiver();
  for (uint16_t i = 1; i <= 10; ++i)
    ASSERT_EQ(Feed(*rx, Rtp(i, i * 3000u, kRemote, kPt, true, kSlice)), 0);
  Report(*rx);
  STRU_SESSION_RECV_INFO info = Marked<STRU_SESSION_RECV_INFO>();
  const STRU_SESSION_RECV_INFO before = info;
  EXPECT_EQ(rx->GetRecvSessionInfo(0, info), -1);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  EXPECT_EQ(rx->GetRtpReceiver()->GetRecvSessionInfo(0, info), -1);
  EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

// Fifty frames from the project's own sender, received by a second module, read over several
// session lengths: frames per second and kbit/s over the interval, held at their 8- and 16-bit
// tops for a short interval rather than wrapped.
struct IntervalCase {
  const char *pszName;
  uint32_t uiIntervalMs;
  uint8_t ucFps;
  bool bRateHeld;  // the kbit/s figure is beyond 16 bits
};
const IntervalCase kIntervals[] = {
    {"TwoSeconds", 2000, 25, false},      // 50 frames in 2,000 ms
    {"ThreeSeconds", 3000, 16, false},    // 16.7 truncated
    {"OneSecond", 1000, 50, false},       //
    {"TenthOfASecond", 100, 255, false},  // 500 held at 255
    {"OneMillisecond", 1, 255, true},
};

class RecvSessionFromOurSender : public ::testing::TestWithParam<IntervalCase> {
 protected:
  void SetUp() override {
    ModulePtr tx = NewSender(m_transport);
    for (uint32_t i = 0; i < 50; ++i) {
      const Bytes f = Frame(i == 0, 400);
      ASSERT_EQ(tx->SendOutgoingData(i == 0 ? kVideoFrameKey : kVideoFrameRef, kPt, 3000 * i,
                                     f.data(), static_cast<uint32_t>(f.size())),
                0);
    }
    for (const Bytes &p : m_transport.Packets()) {
      ASSERT_EQ(Feed(*m_rx, p), 0);
      m_uiBytes += p.size();
    }
    Report(*m_rx);
  }

  RecordingTransport m_transport;
  ModulePtr m_rx = NewReceiver();
  size_t m_uiBytes = 0;
};

TEST_P(RecvSessionFromOurSender, FiguresOverTheInterval) {
  const IntervalCase &c = GetParam();
  STRU_SESSION_RECV_INFO info = Marked<STRU_SESSION_RECV_INFO>();
  ASSERT_EQ(m_rx->GetRecvSessionInfo(c.uiIntervalMs, info), 0);
  EXPECT_EQ(info.ucRxFps, c.ucFps);
  const size_t uiKbit = m_uiBytes * 8 / c.uiIntervalMs;
  ASSERT_EQ(uiKbit > 65535, c.bRateHeld);
  EXPECT_EQ(info.usRxBrTotal, c.bRateHeld ? 65535u : uiKbit);
  EXPECT_EQ(info.ucRxLostRate, 0) << "nothing lost";
  EXPECT_EQ(info.ucTxLostRateByRtcp, 0) << "no report from the remote";
  EXPECT_EQ(info.usTxMaxRTT, 0);
  EXPECT_EQ(info.usRxJBMaxDepth, 0);
  EXPECT_EQ(info.usRxMaxPktInterval, 0);
  EXPECT_EQ(info.usRxFecUnrecovered, 0);
  // The caller's and the jitter buffer's fields.
  EXPECT_EQ(info.usRxTimeInterval, kMark16);
  EXPECT_EQ(info.usRxBrRaw, kMark16);
  EXPECT_EQ(info.ucRxMaxFecRate, kMark);
  EXPECT_EQ(info.ucRxMaxFecNum, kMark);
  for (uint16_t us : info.ausRxLostNum)
    EXPECT_EQ(us, kMark16);
}

INSTANTIATE_TEST_SUITE_P(Intervals, RecvSessionFromOurSender, ::testing::ValuesIn(kIntervals),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The session loss rate over every report made (x255), from crafted streams: a report after
// each batch, then packets that no report has counted yet.
struct LossCase {
  const char *pszName;
  std::vector<std::vector<uint16_t>> reported;
  std::vector<uint16_t> unreported;
  uint8_t ucLossRate;
};

std::vector<uint16_t> Seqs(uint16_t usFirst, int iCount, std::vector<uint16_t> skip = {}) {
  std::vector<uint16_t> out;
  for (int i = 0; i < iCount; ++i) {
    const uint16_t us = static_cast<uint16_t>(usFirst + i);
    if (std::find(skip.begin(), skip.end(), us) == skip.end()) out.push_back(us);
  }
  return out;
}

const std::vector<uint16_t> kTenGone = {3, 9, 20, 21, 22, 40, 55, 70, 88, 99};

const LossCase kLossCases[] = {
    {"NothingReceived", {}, {}, 0},
    {"NothingExpectedWithoutAReport", {}, Seqs(1, 100, kTenGone), 0},
    {"TenOfAHundredLost", {Seqs(1, 100, kTenGone)}, {}, 25},
    // 10 + 30 missing of 200 expected.
    {"TwoReports", {Seqs(1, 100, kTenGone), Seqs(101, 100, Seqs(120, 30))}, {}, 51},
    {"AcrossTheWrap", {Seqs(65500, 100, {65510, 65511, 65535, 0, 1, 2, 10, 20, 30, 50})}, {}, 25},
    {"AllLostButTheEnds", {Seqs(1, 100, Seqs(2, 98))}, {}, 249},
    // Duplicates and a late packet: more received than expected is no loss.
    {"DuplicatesAreNoLoss",
     {[] {
       std::vector<uint16_t> v = Seqs(1, 50);
       const std::vector<uint16_t> again = Seqs(1, 10);
       v.insert(v.end(), again.begin(), again.end());
       return v;
     }()},
     {},
     0},
};

class RecvSessionLoss : public ::testing::TestWithParam<LossCase> {};

TEST_P(RecvSessionLoss, RateOverEveryReport) {
  const LossCase &c = GetParam();
  ModulePtr rx = NewReceiver();
  for (const auto &batch : c.reported) {
    for (uint16_t us : batch)
      ASSERT_EQ(Feed(*rx, Rtp(us, us * 3000u, kRemote, kPt, true, kSlice)), 0);
    Report(*rx);
  }
  for (uint16_t us : c.unreported)
    ASSERT_EQ(Feed(*rx, Rtp(us, us * 3000u, kRemote, kPt, true, kSlice)), 0);
  STRU_SESSION_RECV_INFO info = Marked<STRU_SESSION_RECV_INFO>();
  ASSERT_EQ(rx->GetRecvSessionInfo(1000, info), 0);
  EXPECT_EQ(info.ucRxLostRate, c.ucLossRate);
}

INSTANTIATE_TEST_SUITE_P(Streams, RecvSessionLoss, ::testing::ValuesIn(kLossCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Nothing starts a receive session: its time stays 0 on every channel type, also while the send
// session runs (a running part counted from no start would be the whole wall clock).
TEST(EngineModuleStats, RecvSessionTimeIsNotTheWallClockWhileASessionRuns) {
  for (int32_t iType : {0, 1, 2}) {
    SCOPED_TRACE(iType);
    ModulePtr m = NewReceiver(iType);
    ASSERT_EQ(m->SetSessionStartingAt(1, 1000000), 0);
    uint32_t uiRecv = 1;
    ASSERT_EQ(m->GetRecvSessionTimeIntervalAt(uiRecv, 1005000), 0);
    EXPECT_EQ(uiRecv, 0u);
    ASSERT_EQ(m->GetRecvSessionTimeInterval(uiRecv), 0);
    EXPECT_EQ(uiRecv, 0u);
    uint32_t uiSend = 0;
    ASSERT_EQ(m->GetSenderSessionTimeIntervalAt(uiSend, 1005000), 0);
    EXPECT_EQ(uiSend, iType == 0 ? 5000u : 0u) << "the send side runs on channel type 0 only";
  }
}

// ---- CHR records -------------------------------------------------------------------------------

// The send record from the module's own sender: first sequence number and packets as the wire
// shows them, frames and bytes offered (one 12-byte header each), protection rates in whole per
// cent, no FIR sent. A transport that refuses packets leaves the packet count alone.
TEST(EngineModuleStats, ChrSendRecordMatchesTheWire) {
  RecordingTransport transport;
  ModulePtr tx = NewSender(transport);
  ASSERT_EQ(tx->SetGenericSECStatus(1, 32, 1), 0);
  size_t uiOffered = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    const Bytes f = Frame(i == 0, 1500 + 1000 * i);
    uiOffered += 12 + f.size();
    ASSERT_EQ(tx->SendOutgoingData(i == 0 ? kVideoFrameKey : kVideoFrameRef, kPt, 3000 * i,
                                   f.data(), static_cast<uint32_t>(f.size())),
              0);
  }
  const std::vector<Bytes> sent = transport.Packets();
  ASSERT_GE(sent.size(), 6u);
  EXPECT_EQ(tx->GetChrSndRTPRTCPStatistics(nullptr), -1);

  struct RateCase {
    uint8_t aucRates[3];
    uint32_t auiPercent[3];
  };
  const RateCase kRates[] = {{{255, 128, 51}, {100, 50, 20}}, {{64, 1, 0}, {25, 0, 0}}};
  for (const RateCase &r : kRates) {
    SCOPED_TRACE(r.aucRates[0]);
    ASSERT_EQ(tx->SetFECCodeRate(r.aucRates[0], r.aucRates[1], r.aucRates[2]), 0);
    VXE_V_ENC_CHR_RTPRTCP_STATISTICS stats = Marked<VXE_V_ENC_CHR_RTPRTCP_STATISTICS>();
    ASSERT_EQ(tx->GetChrSndRTPRTCPStatistics(&stats), 0);
    EXPECT_EQ(stats.uiFirstSendSeq, RtpSeq(sent.front()));
    EXPECT_EQ(stats.uiPacketsSent, sent.size());
    EXPECT_EQ(stats.uiSendFrameCounts, 3u);
    EXPECT_EQ(stats.uiEncBytesOut, uiOffered);
    EXPECT_EQ(stats.fKeyRedundanceRate, r.auiPercent[0]);
    EXPECT_EQ(stats.fRefRedundanceRate, r.auiPercent[1]);
    EXPECT_EQ(stats.fNoRefRedundanceRate, r.auiPercent[2]);
    EXPECT_EQ(stats.uiSendFirRequestCount, 0u);
    EXPECT_NE(stats.uiMaxChannelEncodeDelay, kMark32) << "the packetiser's delays are written";
    EXPECT_NE(stats.uiCurrentChannelEncodeDelay, kMark32);
  }

  transport.SetFail(1);
  const Bytes f = Frame(false, 800);
  (void)tx->SendOutgoingData(kVideoFrameRef, kPt, 9000, f.data(), static_cast<uint32_t>(f.size()));
  VXE_V_ENC_CHR_RTPRTCP_STATISTICS stats = {};
  ASSERT_EQ(tx->GetChrSndRTPRTCPStatistics(&stats), 0);
  EXPECT_EQ(stats.uiSendFrameCounts, 4u) << "offered";
  EXPECT_EQ(stats.uiPacketsSent, sent.size()) << "refused packets were not sent";
}

// Regression: the record's byte counts and rate estimate were never filled, so the call-history
// report showed 0 bytes sent and no send rates. The bytes of every packet the transport took are
// counted, with the check packets and the resends among them counted again on their own; the
// estimate is the module's available send rate in kbit/s.
TEST(EngineModuleStats, ChrSendRecordCountsTheBytesOnTheWire) {
  RecordingTransport transport;
  ModulePtr tx = NewSender(transport);
  ASSERT_EQ(tx->SetStorePacketsStatus(1, 100), 0);
  ASSERT_EQ(tx->SetSendBitrate(600000, 100, 1000), 0);
  auto Total = [](const std::vector<Bytes> &packets) {
    uint64_t ull = 0;
    for (const Bytes &b : packets)
      ull += b.size();
    return ull;
  };
  auto Read = [&]() {
    VXE_V_ENC_CHR_RTPRTCP_STATISTICS st = Marked<VXE_V_ENC_CHR_RTPRTCP_STATISTICS>();
    EXPECT_EQ(tx->GetChrSndRTPRTCPStatistics(&st), 0);
    return st;
  };
  // Media only.
  for (uint32_t i = 0; i < 2; ++i) {
    const Bytes f = Frame(i == 0, 3000);
    ASSERT_EQ(tx->SendOutgoingData(i == 0 ? kVideoFrameKey : kVideoFrameRef, kPt, 3000 * i,
                                   f.data(), static_cast<uint32_t>(f.size())),
              0);
  }
  const uint64_t ullMedia = Total(transport.Packets());
  VXE_V_ENC_CHR_RTPRTCP_STATISTICS st = Read();
  EXPECT_EQ(st.uiBytesSent, ullMedia);
  EXPECT_EQ(st.uiRedBytesOut, 0u);
  EXPECT_EQ(st.uiNackBytesOut, 0u);
  EXPECT_EQ(st.uiEstimateBitrate, 600u);
  // With check packets: they are sent, and counted among the bytes and on their own.
  ASSERT_EQ(tx->SetGenericSECStatus(1, 32, 1), 0);
  ASSERT_EQ(tx->SetFECCodeRate(255, 255, 255), 0);
  transport.Clear();
  const Bytes f = Frame(false, 3000);
  ASSERT_EQ(
      tx->SendOutgoingData(kVideoFrameRef, kPt, 9000, f.data(), static_cast<uint32_t>(f.size())),
      0);
  const std::vector<Bytes> protectedFrame = transport.Packets();
  st = Read();
  EXPECT_EQ(st.uiBytesSent, ullMedia + Total(protectedFrame));
  EXPECT_GT(st.uiRedBytesOut, 0u);
  EXPECT_LT(st.uiRedBytesOut, Total(protectedFrame));
  // A resend: its bytes are counted among the bytes sent and as retransmitted bytes.
  const uint64_t ullBefore = st.uiBytesSent;
  const uint64_t ullRed = st.uiRedBytesOut;
  transport.Clear();
  const uint16_t usSeq = RtpSeq(protectedFrame.front());
  ASSERT_EQ(tx->OnReceivedNACK(1, &usSeq, 1000), 0);
  const std::vector<Bytes> resent = transport.Packets();
  ASSERT_EQ(resent.size(), 1u);
  st = Read();
  EXPECT_EQ(st.uiNackBytesOut, Total(resent));
  EXPECT_EQ(st.uiBytesSent, ullBefore + Total(resent));
  EXPECT_EQ(st.uiRedBytesOut, ullRed);
  // A new session starts the counts again.
  ASSERT_EQ(tx->InitSender(), 0);
  st = Read();
  EXPECT_EQ(st.uiBytesSent, 0u);
  EXPECT_EQ(st.uiRedBytesOut, 0u);
  EXPECT_EQ(st.uiNackBytesOut, 0u);
}

// The receive record: the remote's FIR and H.261 FIR counted by the RTCP side, the bytes of a
// received check packet, the video part's decode delays; bytes 20-23 are not written.
TEST(EngineModuleStats, ChrReceiveRecordFromCraftedPackets) {
  ModulePtr rx = NewReceiver();
  ASSERT_EQ(rx->SetSSRC(kLocal), 0);
  ASSERT_EQ(rx->SetRTCPStatus(kRtcpCompound), 0);
  ASSERT_EQ(rx->SetReceiveFECMethod(kFecMethodSecRs), 0);
  EXPECT_EQ(rx->GetChrRcvRtpRtcpSpecialStatistics(nullptr), -1);

  // RR without blocks (RFC 3550 6.4.2), then FIR (RFC 5104 4.3.1: PSFB 206, FMT 4, media SSRC
  // 0, one FCI entry naming us with sequence number 7).
  const Bytes rr = {0x80, 201, 0, 1, 0x11, 0x22, 0x33, 0x44};
  Bytes fir = rr;
  const uint8_t aucFir[] = {0x84, 206, 0,    4,    0x11, 0x22, 0x33, 0x44, 0, 0,
                            0,    0,   0x55, 0x66, 0x77, 0x88, 7,    0,    0, 0};
  fir.insert(fir.end(), std::begin(aucFir), std::end(aucFir));
  ASSERT_EQ(Feed(*rx, fir, 1), 0);
  // The H.261 FIR of RFC 2032 5.2.1: PT 192, the sender's SSRC.
  Bytes h261 = rr;
  const uint8_t aucH261[] = {0x80, 192, 0, 1, 0x11, 0x22, 0x33, 0x44};
  h261.insert(h261.end(), std::begin(aucH261), std::end(aucH261));
  ASSERT_EQ(Feed(*rx, h261, 1), 0);

  // A SEC check packet (an SEI unit led by 0xAC) and a media packet.
  const Bytes check = Rtp(10, 0, kRemote, kPt, false, Bytes{0x06, 0xAC, 1, 2, 3, 0x80});
  ASSERT_EQ(Feed(*rx, check), 0);
  ASSERT_EQ(Feed(*rx, Rtp(11, 0, kRemote, kPt, true, kSlice)), 0);

  VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS stats =
      Marked<VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS>();
  ASSERT_EQ(rx->GetChrRcvRtpRtcpSpecialStatistics(&stats), 0);
  EXPECT_EQ(stats.uiMaxChannelDecodeDelay, 0u);
  EXPECT_EQ(stats.uiMinChannelDecodeDelay, 100000u);
  EXPECT_EQ(stats.uiMeanChannelDecodeDelay, 0u);
  EXPECT_EQ(stats.uiCurrentChannelDecodeDelay, 0u);
  EXPECT_EQ(stats.uiRcvFirRequestCount, 2u);
  EXPECT_EQ(stats.uiRcvRedBytes, check.size());
  EXPECT_EQ(stats.uiRcvReserved, 0u);
  const auto *pBytes = reinterpret_cast<const uint8_t *>(&stats);
  for (size_t i = 20; i < 24; ++i)
    EXPECT_EQ(pBytes[i], kMark) << i;
}

// ---- Threads
// -------------------------------------------------------------------------------------

// The readers run on API threads while packets arrive and frames go out; a reader sees the
// send counters only grow.
TEST(EngineModuleStats, ReadersBesideTheSendAndReceivePaths) {
  RecordingTransport transport;
  ModulePtr tx = NewSender(transport);
  ModulePtr rx = NewReceiver();
  std::thread receiving([&] {
    for (uint16_t i = 1; i <= 400; ++i)
      (void)Feed(*rx, Rtp(i, i * 3000u, kRemote, kPt, true, kSlice));
  });
  std::thread sending([&] {
    for (uint32_t i = 0; i < 100; ++i) {
      const Bytes f = Frame(i == 0, 2000);
      (void)tx->SendOutgoingData(i == 0 ? kVideoFrameKey : kVideoFrameRef, kPt, 3000 * i, f.data(),
                                 static_cast<uint32_t>(f.size()));
    }
  });
  uint64_t ullLastPackets = 0;
  for (int i = 0; i < 400; ++i) {
    STRU_SESSION_RECV_INFO info = {};
    EXPECT_EQ(rx->GetRecvSessionInfo(1000, info), 0);
    VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS rcv = {};
    EXPECT_EQ(rx->GetChrRcvRtpRtcpSpecialStatistics(&rcv), 0);
    uint32_t uiRecv = 0;
    EXPECT_EQ(rx->GetRecvSessionTimeInterval(uiRecv), 0);
    if (i % 8 == 0) Report(*rx);
    VXE_V_ENC_CHR_RTPRTCP_STATISTICS snd = {};
    EXPECT_EQ(tx->GetChrSndRTPRTCPStatistics(&snd), 0);
    EXPECT_GE(snd.uiPacketsSent, ullLastPackets);
    ullLastPackets = snd.uiPacketsSent;
  }
  receiving.join();
  sending.join();
  VXE_V_ENC_CHR_RTPRTCP_STATISTICS snd = {};
  ASSERT_EQ(tx->GetChrSndRTPRTCPStatistics(&snd), 0);
  EXPECT_EQ(snd.uiPacketsSent, transport.Packets().size());
  EXPECT_EQ(snd.uiSendFrameCounts, 100u);
}
