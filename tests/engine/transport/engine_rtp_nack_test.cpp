// Retransmission through the module: a NACK list answered from the sender's history, plain and
// as RTX packets (RFC 4588), once per round trip, within the byte-rate cap, and a key-frame
// request for a packet the history no longer has. Also the protection settings as the module
// reports them and the check packets it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/engine_test_clock.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

struct ModuleDeleter {
  void operator()(ModuleRtpRtcpImpl *p) const { RtpRtcp::DestroyRtpRtcp(p); }
};
using ModulePtr = std::unique_ptr<ModuleRtpRtcpImpl, ModuleDeleter>;

class KeyFrameCountingTransport : public RecordingTransport {
 public:
  void OnReceivedIntraFrameRequest() override { ++iKeyFrameRequests; }
  std::atomic<int> iKeyFrameRequests{0};
};

// One IDR unit of iBytes (no start-code emulation inside).
Bytes IdrFrame(size_t uiBytes) {
  Bytes frame = {0, 0, 0, 1, 0x65};
  for (size_t i = 0; i < uiBytes; ++i)
    frame.push_back(static_cast<uint8_t>(0x10 + i % 200));
  return frame;
}

class NackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_module.reset(RtpRtcp::CreateRtpRtcp(7, 0, 2));
    ASSERT_NE(m_module, nullptr);
    ASSERT_EQ(m_module->InitSender(), 0);
    ASSERT_EQ(m_module->RegisterSendPayload("H264", kPt, 90000, 1, 0), 0);
    ASSERT_EQ(m_module->RegisterSendTransport(&m_transport), 0);
    ASSERT_EQ(m_module->SetH264PacketizationMode(kH264NonAggregateMode), 0);
    ASSERT_EQ(m_module->SetStorePacketsStatus(1, 100), 0);
  }
  // Sends one key frame; the packets the transport got for it.
  std::vector<Bytes> SendFrame(size_t uiBytes) {
    m_transport.Clear();
    const Bytes frame = IdrFrame(uiBytes);
    EXPECT_EQ(m_module->SendOutgoingData(kVideoFrameKey, kPt, 3000, frame.data(),
                                         static_cast<uint32_t>(frame.size())),
              0);
    std::vector<Bytes> sent = m_transport.Packets();
    m_transport.Clear();
    return sent;
  }
  int32_t Nack(std::vector<uint16_t> seqs, uint16_t usRtt = 1000) {
    return m_module->OnReceivedNACK(static_cast<uint16_t>(seqs.size()), seqs.data(), usRtt);
  }

  static constexpr int8_t kPt = 96;
  KeyFrameCountingTransport m_transport;
  ModulePtr m_module;
};

}  // namespace

// Each listed packet goes again unchanged, once per round trip: a repeat within the round trip is
// skipped and the rest of the list still answered.
TEST_F(NackTest, ResendsEachPacketOncePerRoundTrip) {
  const std::vector<Bytes> sent = SendFrame(6000);
  ASSERT_GE(sent.size(), 4u);
  const uint32_t uiPacketsBefore = m_module->PacketCountSent();
  ASSERT_EQ(Nack({RtpSeq(sent[1]), RtpSeq(sent[3])}), 0);
  std::vector<Bytes> resent = m_transport.Packets();
  ASSERT_EQ(resent.size(), 2u);
  EXPECT_EQ(resent[0], sent[1]);
  EXPECT_EQ(resent[1], sent[3]);
  EXPECT_EQ(m_module->PacketCountSent(), uiPacketsBefore + 2);

  m_transport.Clear();
  ASSERT_EQ(Nack({RtpSeq(sent[1]), RtpSeq(sent[2])}), 0);
  resent = m_transport.Packets();
  ASSERT_EQ(resent.size(), 1u) << "packet 1 was resent within the round trip";
  EXPECT_EQ(resent[0], sent[2]);
  EXPECT_EQ(m_transport.iKeyFrameRequests.load(), 0);
}

// RTX with its own SSRC: the RTX payload type, the RTX SSRC, its own sequence numbers, and the
// original sequence number in front of the original payload.
TEST_F(NackTest, RtxPacketCarriesTheOriginalSequenceNumber) {
  ASSERT_EQ(m_module->SetRtxPayLoadTpye(97), 0);
  ASSERT_EQ(m_module->SetRtxMode(kRtxOwnSsrc, 1), 0);
  EXPECT_EQ(m_module->RtxMode(), kRtxOwnSsrc);
  const std::vector<Bytes> sent = SendFrame(3000);
  ASSERT_GE(sent.size(), 3u);
  ASSERT_EQ(Nack({RtpSeq(sent[0]), RtpSeq(sent[2])}), 0);
  const std::vector<Bytes> rtx = m_transport.Packets();
  ASSERT_EQ(rtx.size(), 2u);
  const uint32_t uiRtxSsrc = m_module->GetRtpSender()->SSRCRtx();
  for (size_t i = 0; i < rtx.size(); ++i) {
    const Bytes &orig = sent[i * 2];
    const Bytes &pkt = rtx[i];
    ASSERT_EQ(pkt.size(), orig.size() + 2);
    EXPECT_EQ(pkt[1] & 0x7F, 97);
    EXPECT_EQ(pkt[1] & 0x80, orig[1] & 0x80);
    EXPECT_EQ(RtpSsrc(pkt), uiRtxSsrc);
    EXPECT_NE(RtpSsrc(pkt), RtpSsrc(orig));
    EXPECT_EQ(RtpTs(pkt), RtpTs(orig));
    EXPECT_EQ((pkt[12] << 8) | pkt[13], RtpSeq(orig));
    EXPECT_TRUE(std::equal(orig.begin() + 12, orig.end(), pkt.begin() + 14));
  }
  EXPECT_EQ(static_cast<uint16_t>(RtpSeq(rtx[1]) - RtpSeq(rtx[0])), 1);
}

// RTX keeping the SSRC goes to the second transport, and without one nothing is sent.
TEST_F(NackTest, RtxOnTheSecondTransport) {
  ASSERT_EQ(m_module->SetRtxMode(kRtxSecondTransport, 1), 0);
  const std::vector<Bytes> sent = SendFrame(3000);
  ASSERT_EQ(Nack({RtpSeq(sent[0])}), 0);
  EXPECT_TRUE(m_transport.Packets().empty()) << "no second transport registered";

  RecordingTransport second;
  ASSERT_EQ(m_module->RegisterSendTransportRtx(&second), 0);
  ASSERT_EQ(Nack({RtpSeq(sent[1])}), 0);
  const std::vector<Bytes> rtx = second.Packets();
  ASSERT_EQ(rtx.size(), 1u);
  EXPECT_EQ(RtpSsrc(rtx[0]), RtpSsrc(sent[1]));
  EXPECT_EQ((rtx[0][12] << 8) | rtx[0][13], RtpSeq(sent[1]));
  EXPECT_TRUE(m_transport.Packets().empty());
  ASSERT_EQ(m_module->RegisterSendTransportRtx(nullptr), 0);
}

// A packet the history never had turns into a key-frame request through the transport, and the
// rest of the list is not answered.
TEST_F(NackTest, MissFallsBackToKeyFrameRequest) {
  const std::vector<Bytes> sent = SendFrame(3000);
  const uint16_t usMissing = static_cast<uint16_t>(RtpSeq(sent[0]) - 1000);
  ASSERT_EQ(Nack({usMissing, RtpSeq(sent[1])}), 0);
  EXPECT_EQ(m_transport.iKeyFrameRequests.load(), 1);
  EXPECT_TRUE(m_transport.Packets().empty());
}

// With a send target the resent bytes of the last second stay within the target's byte rate:
// once an answer went over it, the next list is not answered.
TEST_F(NackTest, ResendsStayWithinTheByteRateCap) {
  const std::vector<Bytes> sent = SendFrame(6000);
  ASSERT_GE(sent.size(), 4u);
  m_module->GetRtpSender()->SetTargetSendBitrate(8000);  // 1000 bytes per second
  ASSERT_EQ(Nack({RtpSeq(sent[0]), RtpSeq(sent[1])}), 0);
  EXPECT_EQ(m_transport.Packets().size(), 2u) << "nothing resent yet in the last second";
  m_transport.Clear();
  ASSERT_EQ(Nack({RtpSeq(sent[2])}), 0);
  EXPECT_TRUE(m_transport.Packets().empty()) << "over the cap";

  m_module->GetRtpSender()->SetTargetSendBitrate(0);  // no cap
  ASSERT_EQ(Nack({RtpSeq(sent[2])}), 0);
  EXPECT_EQ(m_transport.Packets().size(), 1u);
}

// With the history off a NACK list resends nothing.
TEST_F(NackTest, HistoryOffResendsNothing) {
  ASSERT_EQ(m_module->SetStorePacketsStatus(0, 0), 0);
  const std::vector<Bytes> sent = SendFrame(3000);
  ASSERT_EQ(Nack({RtpSeq(sent[0])}), 0);
  EXPECT_TRUE(m_transport.Packets().empty());
  EXPECT_EQ(m_transport.iKeyFrameRequests.load(), 0);
}

// SEC through the module: the status reads back, and a protected frame is followed by check
// packets (SEI units) numbered right after its media; the sender's statistics see them.
TEST_F(NackTest, SecProtectionThroughTheModule) {
  ASSERT_EQ(m_module->SetGenericSECStatus(1, 32, 1), 0);
  ASSERT_EQ(m_module->SetFECCodeRate(128, 64, 0), 0);
  int iOn = 0;
  uint32_t uiMethod = 0, uiMulti = 0;
  ASSERT_EQ(m_module->GenericSECStatus(iOn, uiMethod, uiMulti), 0);
  EXPECT_EQ(iOn, 1);
  EXPECT_EQ(uiMethod, 32u);
  uint8_t ucKey = 0, ucDelta = 0, ucNrd = 0;
  ASSERT_EQ(m_module->GetFECCodeRate(kVieStatusCurrent, ucKey, ucDelta, ucNrd), 0);
  EXPECT_EQ(ucKey, 128);
  EXPECT_EQ(ucDelta, 64);

  const std::vector<Bytes> sent = SendFrame(8000);
  size_t uiMedia = 0, uiChecks = 0;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(static_cast<uint16_t>(RtpSeq(sent[i]) - RtpSeq(sent[i - 1])), 1) << i;
    }
    const bool bCheck = (sent[i][12] & 0x1F) == 6 && sent[i][13] == 0xAC;
    if (bCheck) {
      ++uiChecks;
    } else {
      EXPECT_EQ(uiChecks, 0u) << "media after a check packet";
      ++uiMedia;
    }
  }
  ASSERT_GE(uiMedia, 8u);
  EXPECT_EQ(uiChecks, (uiMedia * 128 + 128) / 256);
  uint16_t usRate = 0, usAcks = 0;
  uint8_t ucMaxRate = 0, ucMaxChecks = 0;
  ASSERT_EQ(
      m_module->GetRtpSender()->GetSenderSessionInfo(1000, usRate, ucMaxRate, ucMaxChecks, usAcks),
      0);
  EXPECT_EQ(ucMaxRate, 128);
  EXPECT_EQ(ucMaxChecks, uiChecks);

  // Switched off, the next frame goes without check packets.
  ASSERT_EQ(m_module->SetGenericSECStatus(0, 32, 1), 0);
  for (const Bytes &pkt : SendFrame(8000))
    EXPECT_FALSE((pkt[12] & 0x1F) == 6) << "check packet with protection off";
}

// Check packets for media packets at the default largest payload are sent whole (a 1500-byte
// limit left them empty) and kept like media: a NACK for one resends it instead of asking for a
// key frame.
TEST_F(NackTest, CheckPacketsOfTheLargestPayloadAreSentAndResent) {
  ASSERT_EQ(m_module->SetGenericSECStatus(1, 32, 1), 0);
  ASSERT_EQ(m_module->SetFECCodeRate(255, 255, 0), 0);
  const std::vector<Bytes> sent = SendFrame(20000);
  size_t uiLargestMedia = 0;
  std::vector<const Bytes *> checks;
  for (const Bytes &pkt : sent) {
    if ((pkt[12] & 0x1F) == 6 && pkt[13] == 0xAC) {
      checks.push_back(&pkt);
    } else {
      uiLargestMedia = std::max(uiLargestMedia, pkt.size());
    }
  }
  ASSERT_GT(uiLargestMedia, 1500u);
  ASSERT_FALSE(checks.empty());
  for (const Bytes *pCheck : checks)
    EXPECT_GT(pCheck->size(), uiLargestMedia) << "a check covers the longest media packet";
  const Bytes &check = *checks.back();
  ASSERT_EQ(Nack({RtpSeq(check)}), 0);
  const std::vector<Bytes> resent = m_transport.Packets();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0], check);
  EXPECT_EQ(m_transport.iKeyFrameRequests.load(), 0);
}

// Protection switched, rates set, statistics read and NACK lists answered from other threads
// while frames go out: every frame is sent and nothing races (run under ThreadSanitizer).
TEST_F(NackTest, SettingsAndNacksWhileSending) {
  std::atomic<bool> bDone{false};
  std::thread config([&] {
    for (int i = 0; i < 200 && !bDone.load(); ++i) {
      (void)m_module->SetGenericSECStatus(i % 2, i % 4 < 2 ? 32 : 31, 1 + i % 3);
      (void)m_module->SetTargetMultiFrameNum(static_cast<uint8_t>(1 + i % 3));
      (void)m_module->SetFECCodeRate(static_cast<uint8_t>(i), 64, 32);
      uint16_t usRate = 0, usAcks = 0;
      uint8_t ucMax = 0, ucNum = 0;
      (void)m_module->GetRtpSender()->GetSenderSessionInfo(1000, usRate, ucMax, ucNum, usAcks);
      int iOn = 0;
      uint32_t uiMethod = 0, uiMulti = 0;
      (void)m_module->GenericSECStatus(iOn, uiMethod, uiMulti);
      uint32_t uiTotal = 0, uiVideo = 0, uiFec = 0, uiNack = 0;
      m_module->BitrateSent(&uiTotal, &uiVideo, &uiFec, &uiNack);
      const uint16_t usSeq = static_cast<uint16_t>(m_module->GetRtpSender()->SequenceNumber() - 3);
      (void)Nack({usSeq}, 0);
    }
  });
  const Bytes frame = IdrFrame(5000);
  for (int f = 0; f < 100; ++f) {
    EXPECT_EQ(m_module->SendOutgoingData(f % 10 == 0 ? kVideoFrameKey : kVideoFrameRef, kPt,
                                         3000u * static_cast<uint32_t>(f), frame.data(),
                                         static_cast<uint32_t>(frame.size())),
              0);
  }
  bDone.store(true);
  config.join();
}

// The sent rate split: check packets and resends in their own shares, the rest video, the four
// in the proportions of the bytes that went out in the window.
TEST_F(NackTest, BitrateSentSplitsProtectionAndResends) {
  m_module->GetRtpSender()->ProcessBitrate();  // a fresh window from here
  ASSERT_EQ(m_module->SetGenericSECStatus(1, 32, 1), 0);
  ASSERT_EQ(m_module->SetFECCodeRate(128, 128, 0), 0);
  const std::vector<Bytes> sent = SendFrame(8000);
  uint64_t ullMedia = 0, ullChecks = 0;
  for (const Bytes &pkt : sent)
    ((pkt[12] & 0x1F) == 6 ? ullChecks : ullMedia) += pkt.size();
  ASSERT_GT(ullChecks, 0u);
  ASSERT_EQ(Nack({RtpSeq(sent[0]), RtpSeq(sent[1])}), 0);
  uint64_t ullResent = 0;
  for (const Bytes &pkt : m_transport.Packets())
    ullResent += pkt.size();
  ASSERT_GT(ullResent, 0u);

  uint32_t uiTotal = 0, uiVideo = 0, uiFec = 0, uiNack = 0;
  // The window closes once a second has passed (bounded wait).
  ASSERT_TRUE(WaitFor(
      [&] {
        m_module->GetRtpSender()->ProcessBitrate();
        m_module->BitrateSent(&uiTotal, &uiVideo, &uiFec, &uiNack);
        return uiTotal > 0;
      },
      3000));
  EXPECT_EQ(uiTotal, uiVideo + uiFec + uiNack);
  const double dBytes = static_cast<double>(ullMedia + ullChecks + ullResent);
  EXPECT_NEAR(static_cast<double>(uiFec) / uiTotal, ullChecks / dBytes, 0.01);
  EXPECT_NEAR(static_cast<double>(uiNack) / uiTotal, ullResent / dBytes, 0.01);
  EXPECT_EQ(m_module->BitrateSent(), uiTotal);
}
