// Receive path against a plain UDP peer that writes RTP packets from the documented layout: the
// malformed and repeated datagrams, the NACK list built from the gaps, the bounded request rate
// on a sparse stream, and in-order delivery giving up a requested gap once the window passed.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "rtp_link_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rtptest::InstanceHolder;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

constexpr uint32_t kSsrc = 0x0C0FFEE0u;

Bytes Keyed(uint32_t uiKey, const Bytes &body) {
  Bytes b(2 + body.size());
  b[0] = static_cast<uint8_t>(uiKey >> 8);
  b[1] = static_cast<uint8_t>(uiKey);
  std::copy(body.begin(), body.end(), b.begin() + 2);
  return b;
}

Bytes RtpPacket(uint16_t usSeq, uint8_t ucVersion = 2, size_t ulLen = 60) {
  Bytes b(ulLen, 0xAB);
  b[0] = static_cast<uint8_t>(ucVersion << 6);
  b[1] = 96;
  b[2] = static_cast<uint8_t>(usSeq >> 8);
  b[3] = static_cast<uint8_t>(usSeq);
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = 0;
    b[8 + i] = static_cast<uint8_t>(kSsrc >> (24 - 8 * i));
  }
  return b;
}

struct NackEntry {
  uint16_t usPid;
  uint16_t usMask;
  bool operator==(const NackEntry &o) const { return usPid == o.usPid && usMask == o.usMask; }
};

class RtpReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_peer.Ok());
    PLAX_MUTEX_S *pstLock = m_lock.Get();
    ASSERT_EQ(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV,
                                &m_trans.handle),
              0u);
    m_local = rtptest::LoopbackAddr(0);
    ASSERT_EQ(TransportSetLocalAddr(m_trans.handle, &m_local, 0, 0), 0u);
    ASSERT_EQ(TransportSetRemoteAddr(m_trans.handle, &m_peer.Addr(), 16), 0u);
    ASSERT_EQ(
        RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, &m_rtcp.handle),
        0u);
    ASSERT_EQ(RtcpConfigTransport(m_rtcp.handle, m_trans.handle), 0u);
    ASSERT_EQ(RtcpConfigTransportMultiplex(m_rtcp.handle, 3, rtptest::kRtcpKey, 2), 0u);
    ASSERT_EQ(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_RECV, &m_recv.handle),
              0u);
    ASSERT_EQ(RtpConfigTransport(m_recv.handle, m_trans.handle), 0u);
    ASSERT_EQ(RtcpAttachRtpChannel(m_rtcp.handle, m_recv.handle), 0u);
    ASSERT_EQ(RtpConfigCache(m_recv.handle, RTP_CACHE_NACK), 0u);
    ASSERT_EQ(RtpConfigTransportMultiplex(m_recv.handle, rtptest::kVideoKey, 2), 0u);
  }

  void Deliver(const std::vector<uint16_t> &seqs) {
    for (uint16_t s : seqs)
      ASSERT_TRUE(m_peer.SendTo(Keyed(rtptest::kVideoKey, RtpPacket(s)), ntohs(m_local.usPort)));
    PLAX_SleepMs(1);
    TransportReadDataFromNetwork(m_trans.handle);
  }
  // One 2 ms drive round; returns the NACK entries the receiver sent in it.
  std::vector<NackEntry> Tick() {
    TransportTicks(m_trans.handle, 2000);
    TransportSendData2Network(m_trans.handle, 2000);
    PLAX_SleepMs(1);
    std::vector<NackEntry> entries;
    for (const Bytes &d : m_peer.RecvAll()) {
      if (d.size() < 2 + 8 + 12 || d[1] != rtptest::kRtcpKey) continue;
      RtcpPacketRecord stRec{};
      const uint32_t uiN =
          RtpHdrReadNack(d.data() + 10, static_cast<uint32_t>(d.size() - 10), &stRec);
      EXPECT_EQ(stRec.u.stFb.uiMediaSsrc, uiN != 0 ? kSsrc : 0u);
      for (uint32_t i = 0; i < uiN; ++i)
        entries.push_back(
            {stRec.u.stFb.u.astNack[i].usPacketId, stRec.u.stFb.u.astNack[i].usBitmask});
    }
    return entries;
  }

  PlaxMutex m_lock{true};
  rtptest::UdpPeer m_peer;
  RtpNwAddress m_local{};
  InstanceHolder m_trans, m_rtcp, m_recv;
};

TEST_F(RtpReceiveTest, MalformedAndRepeatedDatagramsAreCounted) {
  Deliver({1, 2});
  ASSERT_TRUE(m_peer.SendTo(Keyed(rtptest::kVideoKey, RtpPacket(3, 2, 12)), ntohs(m_local.usPort)));
  ASSERT_TRUE(m_peer.SendTo(Keyed(rtptest::kVideoKey, RtpPacket(3, 1)), ntohs(m_local.usPort)));
  Deliver({2});  // a repeat of the highest
  RtpErrorInfo stErr{};
  ASSERT_EQ(RtpGetErrorInfo(m_recv.handle, &stErr), 0u);
  EXPECT_EQ(stErr.uiMalformed, 3u);
  EXPECT_EQ(RtpGetSSRC(m_recv.handle), kSsrc) << "the sender's SSRC is adopted";
  EXPECT_EQ(RtpGetMaxSeq(m_recv.handle), 2u);
}

// A packet older than everything the receive cache keeps repairs nothing: it is counted late, not
// recovered, however often a sender repeats it.
TEST_F(RtpReceiveTest, PacketsBelowTheWindowAreLateNotRecovered) {
  std::vector<uint16_t> seqs;
  for (uint16_t s = 100; s <= 110; ++s)
    seqs.push_back(s);
  Deliver(seqs);
  Deliver({90, 91, 90, 92});
  RtpNetworkInfo stNet{};
  ASSERT_EQ(RtpGetNetworkInfo(m_recv.handle, &stNet, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(stNet.uiRecoverCount, 0u);
  EXPECT_EQ(stNet.uiRecoverBytes, 0u);
  RtpCacheInfo stCache{};
  ASSERT_EQ(RtpGetCacheInfo(m_recv.handle, &stCache), 0u);
  EXPECT_EQ(stCache.uiLatePackets, 4u);
  EXPECT_EQ(stCache.uiHeld, 11u);
}

// Gaps become NACK entries merged by the generic NACK bitmask: 10 and 12 share one entry, 30 is
// too far above 10 for its mask; a long gap fills one mask and goes on in the next entry.
TEST_F(RtpReceiveTest, GapsAreRequestedAsMergedNackEntries) {
  std::vector<uint16_t> seqs{9, 11};
  for (uint16_t s = 13; s <= 29; ++s)
    seqs.push_back(s);
  seqs.push_back(31);
  Deliver(seqs);
  EXPECT_EQ(Tick(), (std::vector<NackEntry>{{10, 0x0002}, {30, 0}}));
  Deliver({60});
  EXPECT_EQ(Tick(), (std::vector<NackEntry>{{32, 0xFFFF}, {49, 0x03FF}}));
}

// On a sparse stream (one packet per 100 ms) a missing index is asked for again only once a
// round trip and a margin have passed, not at every tick.
TEST_F(RtpReceiveTest, SparseStreamDoesNotRequestAtEveryTick) {
  ASSERT_EQ(RtpUpdateJitterBuffer(m_recv.handle, 400), 0u);
  Deliver({1, 2});
  for (int i = 0; i < 50; ++i)
    (void)Tick();  // 100 ms of ticks: the average gap is long
  Deliver({4});
  uint32_t uiRequests = 0;
  const uint32_t uiStart = RtpUtilMsTime();
  for (int i = 0; i < 50; ++i)
    for (const NackEntry &e : Tick())
      if (e.usPid == 3) ++uiRequests;
  const uint32_t uiSpentMs = RtpUtilMsTime() - uiStart;
  EXPECT_GE(uiRequests, 1u);
  // The default round trip is 60 ms, so a request at most every 75 ms (plus the first).
  EXPECT_LE(uiRequests, 1u + uiSpentMs / 75) << "over " << uiSpentMs << " ms";
}

// In order: packet 3 waits while the gap at 2 is inside the window; once the window has passed
// it is delivered and the requested 2 is counted as given up; 2 is never delivered afterwards.
TEST_F(RtpReceiveTest, InOrderGivesUpARequestedGapOnceTheWindowPassed) {
  Deliver({1});
  (void)Tick();
  Deliver({3});
  (void)Tick();  // requests 2
  RtpBuffer *pstBuf = nullptr;
  ASSERT_EQ(RtpRecvBuffer(m_recv.handle, &pstBuf, RTP_RECV_IN_ORDER), 0u);
  EXPECT_EQ(RtpBufferSeqNum(pstBuf), 1u);
  {
    PlaxScopedLock lock(m_lock.Get());
    RtpFreeBuffer(pstBuf);
  }
  EXPECT_EQ(RtpRecvBuffer(m_recv.handle, &pstBuf, RTP_RECV_IN_ORDER), 1u) << "waiting for 2";
  // The stream goes on (a stopped stream is emptied once its window passes).
  std::vector<uint32_t> delivered;
  for (uint16_t s = 4; s < 200 && delivered.empty(); ++s) {
    Deliver({s});
    TransportTicks(m_trans.handle, 2000);
    if (RtpRecvBuffer(m_recv.handle, &pstBuf, RTP_RECV_IN_ORDER) == 0) {
      delivered.push_back(RtpBufferSeqNum(pstBuf));
      PlaxScopedLock lock(m_lock.Get());
      RtpFreeBuffer(pstBuf);
    }
  }
  EXPECT_EQ(delivered, (std::vector<uint32_t>{3}));
  Deliver({2});  // too late: never delivered
  for (int i = 0; i < 8 && RtpRecvBuffer(m_recv.handle, &pstBuf, RTP_RECV_AT_ONCE) == 0; ++i) {
    EXPECT_NE(RtpBufferSeqNum(pstBuf), 2u);
    PlaxScopedLock lock(m_lock.Get());
    RtpFreeBuffer(pstBuf);
  }
  RtpNetworkInfo stInfo{};
  (void)RtpGetNetworkInfo(m_recv.handle, &stInfo, 0xFFFFFFFFu);
  EXPECT_EQ(stInfo.uiGivenUp, 1u);
  char acDump[8192] = {0};
  RtpPrintInstance(m_recv.handle, acDump, sizeof(acDump));
  EXPECT_NE(std::string(acDump).find("Nack"), std::string::npos) << acDump;
}

// A sender that jumps far ahead gets placeholders for the newest 1024 missing indices only.
TEST_F(RtpReceiveTest, LongGapTracksOnlyItsNewestIndices) {
  Deliver({1, 3001});
  char acDump[8192] = {0};
  RtpPrintInstance(m_recv.handle, acDump, sizeof(acDump));
  std::cmatch m;
  ASSERT_TRUE(std::regex_search(acDump, m, std::regex(R"(Queue\s*=\s*(\d+))"))) << acDump;
  EXPECT_EQ(std::stoul(m[1]), 1024u);
  const std::vector<NackEntry> entries = Tick();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().usPid, 3001 - 1024);
}

int32_t g_iRecoveryAnswer = -1;
int32_t ChooseRecovery(void *, RtpHandle, RtpBuffer *, uint32_t *puiList, uint32_t uiCapacity) {
  if (g_iRecoveryAnswer < 0 || uiCapacity < 2) return g_iRecoveryAnswer;
  puiList[0] = 5;
  puiList[1] = 99;
  return 2;
}

// The application may choose which sequence numbers are requested; -1 leaves it to the stack.
TEST_F(RtpReceiveTest, ApplicationChoosesTheRequestedIndices) {
  rtptest::EnableTrace(true);
  rtptest::TraceLog::Get().Clear();
  ASSERT_EQ(RtpSetCreateRecvRecovery(m_recv.handle, ChooseRecovery), 0u);
  Deliver({1, 3, 6});
  g_iRecoveryAnswer = 2;
  EXPECT_EQ(Tick(), (std::vector<NackEntry>{{5, 0}}));
  EXPECT_TRUE(rtptest::TraceLog::Get().Contains("user=99 not in recover list"));
  g_iRecoveryAnswer = -1;
  EXPECT_EQ(Tick(), (std::vector<NackEntry>{{2, 0x0002}})) << "2 and 4; 5 was asked for just now";
  rtptest::EnableTrace(false);
}

}  // namespace
