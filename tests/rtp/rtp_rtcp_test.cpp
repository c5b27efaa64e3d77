// RTCP instance and ARQ packets against a plain UDP peer on loopback, with datagrams written from
// the documented layouts: NACKs answered only for the sender they name, TMMBR rates, PSFB, the
// compound walk, NACK packing, the ARQ probe, echo and request, and the round-trip range check.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "rtp/rtp_internal.h"
#include "rtp_link_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rtptest::InstanceHolder;
using rtptest::TraceLog;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

void Put16(Bytes *p, uint32_t v) {
  p->push_back(static_cast<uint8_t>(v >> 8));
  p->push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes *p, uint32_t v) {
  Put16(p, v >> 16);
  Put16(p, v & 0xFFFFu);
}
uint32_t Get32(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

// An RTCP packet: header with count/format, type and the body (a multiple of 4 bytes).
Bytes Rtcp(uint32_t uiCount, uint32_t uiType, const Bytes &body) {
  Bytes b{static_cast<uint8_t>(0x80 | uiCount), static_cast<uint8_t>(uiType)};
  Put16(&b, static_cast<uint32_t>(body.size() / 4));
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes Arq(uint8_t ucKind, uint32_t uiState, uint32_t uiTime, uint32_t uiSeq, uint32_t uiMask,
          size_t ulSize = 84) {
  Bytes b(ulSize, 0);
  b[0] = ucKind;
  std::memcpy(&b[1], "ARQ", 3);
  b[4] = 0;
  b[5] = 84;
  for (int i = 0; i < 4; ++i) {
    if (ulSize > 27u) b[24 + i] = static_cast<uint8_t>(uiState >> (24 - 8 * i));
    if (ulSize > 31u) b[28 + i] = static_cast<uint8_t>(uiTime >> (24 - 8 * i));
    if (ulSize > 35u) b[32 + i] = static_cast<uint8_t>(uiSeq >> (24 - 8 * i));
    if (ulSize > 39u) b[36 + i] = static_cast<uint8_t>(uiMask >> (24 - 8 * i));
  }
  return b;
}

std::vector<std::pair<RtpHandle, uint32_t>> g_tmmb;
uint32_t g_uiFir = 0;
RtpHandle g_firTarget = 0;
uint32_t g_uiNotified = 0;

void OnTmmb(void *, const RtpHandle *pHandles, const uint32_t *puiKbps, uint32_t uiCount) {
  for (uint32_t i = 0; i < uiCount; ++i)
    g_tmmb.emplace_back(pHandles[i], puiKbps[i]);
}
void OnFir(void *, RtpHandle rtp) {
  ++g_uiFir;
  g_firTarget = rtp;
}
int32_t OnRtcp(void *, RtpHandle, uint32_t uiEvent, RtpBuffer *) {
  if (uiEvent == RTP_STREAM_EVENT_RECV) ++g_uiNotified;
  return 0;
}

// The streams a NACK flood asks for (RtpRtcpTest::NackFloodWithinThePeerRate).
constexpr uint32_t kFloodScreen = 1;
constexpr uint32_t kFloodSound = 2;
constexpr uint32_t kFloodMouse = 4;
constexpr uint32_t kFloodAll = kFloodScreen | kFloodSound | kFloodMouse;

class RtpRtcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tmmb.clear();
    g_uiFir = 0;
    g_firTarget = 0;
    g_uiNotified = 0;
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
    m_video.handle = Sender(0xA1A1A1A1u);
  }
  void TearDown() override { RtpConfigMaxResendRate(5); }

  RtpHandle Sender(uint32_t uiSsrc) {
    RtpHandle h = 0;
    EXPECT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &h), 0u);
    EXPECT_EQ(RtpConfigTransport(h, m_trans.handle), 0u);
    EXPECT_EQ(RtpSetSsrcValue(h, uiSsrc, 0), 0u);
    EXPECT_EQ(RtpSetMaxRetransNum(h, 4), 0u);
    EXPECT_EQ(RtcpAttachRtpChannel(m_rtcp.handle, h), 0u);
    EXPECT_EQ(RtpConfigCache(h, RTP_CACHE_NACK), 0u);
    return h;
  }
  // Sends packets 1 to uiCount on the video instance and discards them at the peer.
  void SendVideo(uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i)
      ASSERT_EQ(RtpSendBuffer(m_video.handle, rtptest::MakePacket(), 15), 0u);
    TransportSendData2Network(m_trans.handle, 0);
    (void)m_peer.RecvAll();
  }
  void Deliver(const Bytes &datagram) {
    ASSERT_TRUE(m_peer.SendTo(datagram, ntohs(m_local.usPort)));
    PLAX_SleepMs(1);
    TransportReadDataFromNetwork(m_trans.handle);
  }
  // NACKs for the packets usFirst .. usFirst + uiCount - 1 of the video instance (17 packets an
  // entry, at most the entries one packet carries).
  void NackRange(uint16_t usFirst, uint32_t uiCount) {
    while (uiCount > 0) {
      Bytes body;
      Put32(&body, 0x12345678);
      Put32(&body, 0xA1A1A1A1u);
      for (uint32_t e = 0; e < RTCP_MAX_ENTRIES && uiCount > 0; ++e) {
        const uint32_t uiBits = std::min<uint32_t>(uiCount, 17);
        Put16(&body, usFirst);
        Put16(&body, (1u << (uiBits - 1)) - 1);
        usFirst = static_cast<uint16_t>(usFirst + uiBits);
        uiCount -= uiBits;
      }
      Deliver(Rtcp(RTCP_FMT_NACK, RTCP_PT_RTPFB, body));
    }
  }
  // The RTP sequence numbers the stack sends, 2 ms of the pacing budget a call, read after each
  // call so that the peer's socket never overflows; ends once three calls sent nothing.
  std::vector<uint32_t> SentPaced() {
    std::vector<uint32_t> seqs;
    for (int i = 0, iIdle = 0; i < 2000 && iIdle < 3; ++i) {
      TransportSendData2Network(m_trans.handle, 2000);
      PLAX_SleepMs(1);
      const std::vector<uint32_t> got = RtpSequences(m_peer.RecvAll());
      iIdle = got.empty() ? iIdle + 1 : 0;
      seqs.insert(seqs.end(), got.begin(), got.end());
    }
    return seqs;
  }
  // The datagrams the stack sends now (paced queue included).
  std::vector<Bytes> Sent() {
    TransportSendData2Network(m_trans.handle, 0);
    PLAX_SleepMs(1);
    return m_peer.RecvAll();
  }
  static std::vector<uint32_t> RtpSequences(const std::vector<Bytes> &datagrams) {
    std::vector<uint32_t> seqs;
    for (const Bytes &d : datagrams) {
      RtpHeader st{};
      if (d.size() > 12 && d[1] < 200 && RtpHdrReadRtphdr(d.data(), 12, &st) == 0)
        seqs.push_back(st.usSequence);
    }
    return seqs;
  }

  void NackFloodWithinThePeerRate(bool bFlip, uint32_t uiFlooded);

  PlaxMutex m_lock{true};
  rtptest::UdpPeer m_peer;
  RtpNwAddress m_local{};
  InstanceHolder m_trans, m_rtcp, m_video;
};

Bytes Nack(uint32_t uiMediaSsrc, uint16_t usPid, uint16_t usMask) {
  Bytes body;
  Put32(&body, 0x12345678);
  Put32(&body, uiMediaSsrc);
  Put16(&body, usPid);
  Put16(&body, usMask);
  return Rtcp(RTCP_FMT_NACK, RTCP_PT_RTPFB, body);
}

TEST_F(RtpRtcpTest, NackIsAnsweredOnlyByTheSenderItNames) {
  InstanceHolder audio(Sender(0xB2B2B2B2u));
  SendVideo(120);
  Deliver(Nack(0xC3C3C3C3u, 100, 0x0005));
  EXPECT_TRUE(RtpSequences(Sent()).empty()) << "an unknown media SSRC resends nothing";
  Deliver(Nack(0xA1A1A1A1u, 100, 0x0005));
  EXPECT_EQ(RtpSequences(Sent()), (std::vector<uint32_t>{100, 101, 103}));
  TransportTicks(m_trans.handle, 1000);  // the period's history slot is refreshed by the tick
  uint32_t uiRun = 0;
  EXPECT_EQ(RtpGetRecoverInfo(m_video.handle, &uiRun, 1), 1u);
  EXPECT_EQ(uiRun, 2u);
}

// The first packet of a burst is the oldest in the cache; after its resend it must be back in
// the cache, so that a lost resend can be repaired: within one round up to the maximum of four.
TEST_F(RtpRtcpTest, OldestPacketCanBeResentAgainAfterItsResend) {
  SendVideo(10);
  for (int iRequest = 0; iRequest < 4; ++iRequest) {
    SCOPED_TRACE(iRequest);
    Deliver(Nack(0xA1A1A1A1u, 1, 0x0000));
    EXPECT_EQ(RtpSequences(Sent()), (std::vector<uint32_t>{1}));
  }
  RtpCacheInfo stCache{};
  ASSERT_EQ(RtpGetCacheInfo(m_video.handle, &stCache), 0u);
  EXPECT_EQ(stCache.uiHeld, 10u);
  EXPECT_EQ(stCache.uiLatePackets, 0u) << "no resend came back as late";
}

// A peer flooding NACKs on a paced stream: resends take only their share of each tick's budget
// while fresh packets wait, every requested packet is still resent, and the hold-back is traced.
TEST_F(RtpRtcpTest, NackFloodLeavesFreshVideoItsShareOfTheBudget) {
  constexpr int32_t kTickUs = 2000;
  constexpr uint32_t kKbps = 8000;  // 2000 bytes per tick: about eight 242-byte packets
  constexpr uint32_t kFresh = 40;
  ASSERT_EQ(RtpSetBandwidth(m_video.handle, kKbps), 0u);
  SendVideo(120);
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  for (uint32_t i = 0; i < kFresh; ++i)
    ASSERT_EQ(RtpSendBuffer(m_video.handle, rtptest::MakePacket(), 15), 0u);
  for (uint16_t usPid = 1; usPid < 100; usPid += 17)
    Deliver(Nack(0xA1A1A1A1u, usPid, 0xFFFF));  // 6 x 17 = 102 resends queued
  uint32_t uiResent = 0;
  uint32_t uiFresh = 0;
  for (int iTick = 0; iTick < 200 && (uiResent < 102 || uiFresh < kFresh); ++iTick) {
    TransportTicks(m_trans.handle, kTickUs);
    TransportSendData2Network(m_trans.handle, kTickUs);
    PLAX_SleepMs(1);
    uint32_t uiTickResent = 0;
    uint32_t uiTickFresh = 0;
    for (uint32_t uiSeq : RtpSequences(m_peer.RecvAll()))
      ++(uiSeq <= 120 ? uiTickResent : uiTickFresh);
    if (uiFresh + uiTickFresh < kFresh) {  // fresh packets waited the whole tick
      SCOPED_TRACE(iTick);
      EXPECT_GE(uiTickFresh, 5u) << "fresh packets get most of every tick while they wait";
      EXPECT_LE(uiTickResent, 3u) << "a quarter of the budget, overdrawn by one packet at most";
    }
    uiResent += uiTickResent;
    uiFresh += uiTickFresh;
  }
  EXPECT_EQ(uiFresh, kFresh);
  EXPECT_EQ(uiResent, 102u) << "every NACKed packet is still answered";
  EXPECT_TRUE(TraceLog::Get().Contains("Resends held back for fresh data resend="));
  rtptest::EnableTrace(false);
}

// With the peer's rate set, a NACK flood is answered within that rate, not the far higher pacing
// rate: the resends stay within one window's credit plus the rate (and their guaranteed quarter);
// fresh packets are never held and count against the rate too; every requested packet still goes.
// With bFlip the peer changes its rate (1000 and 1001 kbit/s in turn) at every tick: a change
// keeps the credit as it stands instead of granting a new window.
TEST_F(RtpRtcpTest, NackFloodIsCountedAgainstThePeerRate) {
  NackFloodWithinThePeerRate(false, kFloodScreen);
}

TEST_F(RtpRtcpTest, NackFloodIsCountedAgainstThePeerRateThatFlipsEveryTick) {
  NackFloodWithinThePeerRate(true, kFloodScreen);
}

// The peer's rate is one for the transport: whichever streams the peer floods with NACKs, the
// resends of all of them together stay within it (a stream's own pacing rate is far higher).
struct PeerFloodCase {
  const char *pcName;
  uint32_t uiFlooded;  // kFloodScreen, kFloodSound, kFloodMouse
  bool bFlip;
};
const PeerFloodCase kPeerFloods[] = {
    {"Sound", kFloodSound, false},
    {"Mouse", kFloodMouse, false},
    {"ScreenAndSound", kFloodScreen | kFloodSound, false},
    {"AllThree", kFloodAll, false},
    {"AllThreeRateFlippedEveryTick", kFloodAll, true},
};

class RtpPeerFlood : public RtpRtcpTest, public ::testing::WithParamInterface<PeerFloodCase> {};

TEST_P(RtpPeerFlood, ResendsOfEveryStreamShareThePeerRate) {
  NackFloodWithinThePeerRate(GetParam().bFlip, GetParam().uiFlooded);
}

INSTANTIATE_TEST_SUITE_P(Streams, RtpPeerFlood, ::testing::ValuesIn(kPeerFloods),
                         [](const auto &info) { return std::string(info.param.pcName); });

void RtpRtcpTest::NackFloodWithinThePeerRate(bool bFlip, uint32_t uiFlooded) {
  constexpr int32_t kTickUs = 2000;
  constexpr int64_t kPeerKbps = 1000;
  constexpr int64_t kTopKbps = kPeerKbps + 1;           // the higher of the flipped rates
  constexpr int64_t kWindowCredit = kTopKbps * 100000;  // millibits
  constexpr uint32_t kSent = 120;
  constexpr uint32_t kFresh = 10;  // per stream, handed in at tick 20
  // The share's three streams, paced as the projection client paces them.
  InstanceHolder audio(Sender(0xB2B2B2B2u));
  InstanceHolder mouse(Sender(0xC3C3C3C3u));
  const struct {
    RtpHandle handle;
    uint32_t uiSsrc;
    uint32_t uiPaceKbps;
    uint32_t uiBit;
  } kStreams[] = {{m_video.handle, 0xA1A1A1A1u, 32768, kFloodScreen},
                  {audio.handle, 0xB2B2B2B2u, 9216, kFloodSound},
                  {mouse.handle, 0xC3C3C3C3u, 9216, kFloodMouse}};
  uint32_t uiAsked = 0;
  for (const auto &stream : kStreams) {
    ASSERT_EQ(RtpSetBandwidth(stream.handle, stream.uiPaceKbps), 0u);
    for (uint32_t i = 0; i < kSent; ++i)
      ASSERT_EQ(RtpSendBuffer(stream.handle, rtptest::MakePacket(), 15), 0u);
  }
  (void)Sent();
  ASSERT_EQ(TransportSetPeerBandwidth(m_trans.handle, static_cast<uint32_t>(kPeerKbps)), 0u);
  EXPECT_EQ(TransportSetPeerBandwidth(m_rtcp.handle, 1000), 1u) << "another kind";
  for (const auto &stream : kStreams) {
    if ((uiFlooded & stream.uiBit) == 0) continue;
    for (uint16_t usPid = 1; usPid < 100; usPid += 17)
      Deliver(Nack(stream.uiSsrc, usPid, 0xFFFF));  // 6 x 17 = 102 resends queued
    uiAsked += 102;
  }
  uint32_t uiResent = 0;
  uint32_t uiFresh = 0;
  int64_t lSent = 0;  // millibits of the resends, every stream's together
  int64_t lLargest = 0;
  for (int iTick = 1; iTick <= 800 && (uiResent < uiAsked || uiFresh < 3 * kFresh); ++iTick) {
    if (iTick == 20) {
      for (const auto &stream : kStreams)
        for (uint32_t i = 0; i < kFresh; ++i)
          ASSERT_EQ(RtpSendBuffer(stream.handle, rtptest::MakePacket(), 15), 0u);
    }
    if (bFlip) {
      ASSERT_EQ(
          TransportSetPeerBandwidth(m_trans.handle, static_cast<uint32_t>(kPeerKbps + iTick % 2)),
          0u);
    }
    TransportTicks(m_trans.handle, kTickUs);
    TransportSendData2Network(m_trans.handle, kTickUs);
    PLAX_SleepMs(1);
    const std::vector<Bytes> sent = m_peer.RecvAll();
    uint32_t uiTickFresh = 0;
    for (const Bytes &d : sent) {
      RtpHeader st{};
      if (d.size() <= 12 || RtpHdrReadRtphdr(d.data(), 12, &st) != 0) continue;
      if (st.usSequence > kSent) {  // fresh packets may exceed the rate, the resends then wait
        ++uiFresh;
        if (st.uiSsrc == kStreams[0].uiSsrc) ++uiTickFresh;
        continue;
      }
      ++uiResent;
      const int64_t lCost = (static_cast<int64_t>(d.size()) + 42) * 8 * 1000;
      lSent += lCost;
      lLargest = std::max(lLargest, lCost);
    }
    if (iTick == 20) {
      // The screen's pacing rate has room for them all in one tick (the others' may not).
      EXPECT_EQ(uiTickFresh, kFresh) << "fresh packets do not wait for the resends";
    }
    SCOPED_TRACE(iTick);
    // The shared credit and the resends' quarter may each be overdrawn by one packet.
    const int64_t lAllowed = kWindowCredit + kTopKbps * kTickUs * iTick * 125 / 100 + 2 * lLargest;
    ASSERT_LE(lSent, lAllowed) << "resends beyond the peer's rate";
  }
  EXPECT_EQ(uiFresh, 3 * kFresh);
  EXPECT_EQ(uiResent, uiAsked) << "every NACKed packet is still answered";
}

// A requested packet is resent only while it is younger than the cache keeps packets: one that
// is older when asked for is not queued, and one that grows too old while it waits is dropped.
TEST_F(RtpRtcpTest, ResendsOlderThanTheCacheWindowAreDropped) {
  struct Group {
    uint32_t uiAgeMs;  // the packets' age when they are asked for
    bool bResent;
  };
  const Group kGroups[] = {{2500, false}, {1800, false}, {0, true}};
  constexpr uint32_t kPerGroup = 20;
  std::vector<std::pair<RtpBuffer *, uint32_t>> sent;
  std::vector<uint32_t> expected;
  for (const Group &g : kGroups) {
    for (uint32_t i = 0; i < kPerGroup; ++i) {
      RtpBuffer *pstBuf = rtptest::MakePacket();
      ASSERT_NE(pstBuf, nullptr);
      ASSERT_EQ(RtpSendBuffer(m_video.handle, pstBuf, 15), 0u);
      sent.emplace_back(pstBuf, g.uiAgeMs);
      if (g.bResent) expected.push_back(static_cast<uint32_t>(sent.size()));
    }
  }
  (void)Sent();
  // The stack stamps each packet with the time it took it; moving the stamp back ages it without
  // waiting (the packets stay in the cache, which the ticks alone age).
  for (const auto &[pstBuf, uiAgeMs] : sent)
    pstBuf->uiQueueTime -= uiAgeMs;
  NackRange(1, static_cast<uint32_t>(sent.size()));
  PLAX_SleepMs(300);  // the 1800 ms old packets pass the 2000 ms window while they wait
  TransportTicks(m_trans.handle, 1000);
  EXPECT_EQ(SentPaced(), expected);
}

// At most kRtpResendQueueMax resends wait; the requests that waited longest give way first. The
// drops are traced once, then counted at the statistics period's end.
TEST_F(RtpRtcpTest, ResendQueueDropsTheLongestWaitingBeyondItsBound) {
  constexpr uint32_t kAsked = kRtpResendQueueMax + 66;
  ASSERT_EQ(RtpSetBandwidth(m_video.handle, 8000), 0u);
  for (uint32_t i = 0; i < kAsked + 10; ++i)
    ASSERT_EQ(RtpSendBuffer(m_video.handle, rtptest::MakePacket(), 15), 0u);
  ASSERT_EQ(SentPaced().size(), kAsked + 10);
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  NackRange(1, kAsked);
  std::vector<uint32_t> expected;
  for (uint32_t uiSeq = kAsked - kRtpResendQueueMax + 1; uiSeq <= kAsked; ++uiSeq)
    expected.push_back(uiSeq);
  EXPECT_EQ(SentPaced(), expected);
  TransportTicks(m_trans.handle, 1100000);  // the statistics period ends
  EXPECT_EQ(TraceLog::Get().Count("Resend dropped seq="), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Resends dropped 66 times in the period"));
  rtptest::EnableTrace(false);
}

// Pool-0 buffers taken and held by the test, returned at its end.
class HeldBuffers {
 public:
  ~HeldBuffers() { ReleaseDownTo(0); }
  // Takes buffers until at most uiFree are left (bounded by the pool's size).
  void TakeUntilFree(uint32_t uiFree) {
    for (uint32_t i = 0; i < RtpBufferPoolSize(0) && RtpBufferPoolFree(0) > uiFree; ++i) {
      RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
      if (pstBuf == nullptr) break;
      m_held.push_back(pstBuf);
    }
  }
  void ReleaseDownTo(size_t ulKept) {
    while (m_held.size() > ulKept) {
      RtpApiFreeBuffer(m_held.back());
      m_held.pop_back();
    }
  }

 private:
  std::vector<RtpBuffer *> m_held;
};

// Queued resends hold pool buffers: when the pool runs down to its reserve (a quarter), they are
// dropped so that fresh packets get buffers, and no new request is queued until it recovers.
TEST_F(RtpRtcpTest, ResendsGiveWayToFreshPacketsWhenThePoolRunsShort) {
  const uint32_t uiReserve = RtpBufferPoolSize(0) / 4;
  SendVideo(200);
  NackRange(1, 100);  // queued, not yet sent
  {
    HeldBuffers held;
    held.TakeUntilFree(0);
    ASSERT_EQ(RtpBufferPoolFree(0), 0u);
    TransportTicks(m_trans.handle, 1000);
    RtpBuffer *pstFresh = RtpApiAllocBuffer(0);
    EXPECT_NE(pstFresh, nullptr) << "the queued resends kept the buffers fresh packets need";
    RtpApiFreeBuffer(pstFresh);
    held.ReleaseDownTo(0);
    held.TakeUntilFree(uiReserve - 10);
    ASSERT_EQ(RtpBufferPoolFree(0), uiReserve - 10);
    NackRange(101, 100);  // below the reserve: answered by nothing
  }
  EXPECT_TRUE(SentPaced().empty());
  NackRange(101, 100);  // the pool has recovered
  EXPECT_EQ(SentPaced().size(), 100u);
}

// Clearing the instance's lists (what a stopped share does) also ends the resends it queued.
TEST_F(RtpRtcpTest, ClearingTheListsEndsTheQueuedResends) {
  SendVideo(50);
  NackRange(1, 50);
  RtpHandle video = m_video.handle;
  RtpComClearAllList(&video);
  EXPECT_TRUE(SentPaced().empty());
  NackRange(1, 50);
  EXPECT_TRUE(SentPaced().empty()) << "the cache was emptied too";
  ASSERT_EQ(RtpSendBuffer(m_video.handle, rtptest::MakePacket(), 15), 0u);
  EXPECT_EQ(SentPaced(), (std::vector<uint32_t>{51}));
}

TEST_F(RtpRtcpTest, ArqRequestIsAnsweredUnderTheResendLimit) {
  SendVideo(120);
  RtpConfigMaxResendRate(50);
  Deliver(Arq(1, 0, 0, 100, 0x5));
  EXPECT_EQ(RtpSequences(Sent()), (std::vector<uint32_t>{100, 102}));
  RtpConfigMaxResendRate(0);  // any request ratio is at the limit
  Deliver(Arq(1, 0, 0, 110, 0x3));
  EXPECT_TRUE(RtpSequences(Sent()).empty());
}

TEST_F(RtpRtcpTest, ArqProbeEchoAndRoundTripRange) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  Deliver(Arq(0, 0, 0x01020304, 0, 0));
  std::vector<Bytes> out = Sent();
  ASSERT_EQ(out.size(), 1u) << "exactly one echo";
  EXPECT_EQ(out[0], Arq(0, 1, 0x01020304, 0, 0)) << "state 1, the time unchanged";

  Deliver(Arq(0, 1, RtpUtilMsTime() - 30, 0, 0));
  const uint32_t uiRtt = RtcpTtl(m_rtcp.handle);
  EXPECT_GE(uiRtt, 30u);
  EXPECT_LT(uiRtt, 60u);
  EXPECT_TRUE(TraceLog::Get().Contains("ARQ ttl="));
  Deliver(Arq(0, 1, RtpUtilMsTime() - 5000, 0, 0));
  EXPECT_EQ(RtcpTtl(m_rtcp.handle), uiRtt) << "a round trip of 5 s is not believed";

  TraceLog::Get().Clear();
  for (size_t ulSize : {83u, 85u})
    Deliver(Arq(0, 0, 1, 0, 0, ulSize));
  EXPECT_TRUE(TraceLog::Get().Contains("Wrong ARQ format"));
  EXPECT_TRUE(Sent().empty());
  rtptest::EnableTrace(false);
}

struct TmmbCase {
  const char *pcName;
  uint32_t uiExp;
  uint32_t uiMantissa;
  uint32_t uiKbps;
};
const TmmbCase kTmmb[] = {
    {"Exp10", 10, 9216, 9216},
    {"Exp0", 0, 100000, 100},
    {"Exp20NoOverflow", 20, 100000, 102400000},
    {"HugeIsCapped", 63, 0x1FFFF, 0xFFFFFFFFu},
};

class RtpTmmb : public RtpRtcpTest, public ::testing::WithParamInterface<TmmbCase> {};

TEST_P(RtpTmmb, RateOfTheEntry) {
  const TmmbCase &c = GetParam();
  ASSERT_EQ(RtcpSetTmmbrNotify(m_rtcp.handle, OnTmmb), 0u);
  Bytes body;
  Put32(&body, 1);
  Put32(&body, 0);
  Put32(&body, 0xA1A1A1A1u);
  Put32(&body, c.uiExp << 26 | c.uiMantissa << 9 | 28);
  Deliver(Rtcp(RTCP_FMT_TMMBR, RTCP_PT_RTPFB, body));
  ASSERT_EQ(g_tmmb.size(), 1u);
  EXPECT_EQ(g_tmmb[0].first, m_video.handle);
  EXPECT_EQ(g_tmmb[0].second, c.uiKbps);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpTmmb, ::testing::ValuesIn(kTmmb),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST_F(RtpRtcpTest, FirForAnUnknownSsrcGoesToTheOnlySender) {
  ASSERT_EQ(RtcpSetFirNotify(m_rtcp.handle, OnFir), 0u);
  Bytes body;
  Put32(&body, 1);
  Put32(&body, 0);
  Put32(&body, 0xDEADBEEFu);
  Put32(&body, 0x07000000u);
  const Bytes fir = Rtcp(RTCP_FMT_FIR, RTCP_PT_PSFB, body);
  Deliver(fir);
  EXPECT_EQ(g_uiFir, 1u);
  EXPECT_EQ(g_firTarget, m_video.handle);
  InstanceHolder audio(Sender(0xB2B2B2B2u));
  Deliver(fir);
  EXPECT_EQ(g_uiFir, 1u) << "with two senders an unknown SSRC names none";
}

TEST_F(RtpRtcpTest, CompoundWalkStopsAtNothingButMalformedPackets) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  ASSERT_EQ(RtcpSetStreamNotify(m_rtcp.handle, OnRtcp), 0u);
  Bytes sr;
  for (int i = 0; i < 6; ++i)
    Put32(&sr, 0x1000u + static_cast<uint32_t>(i));
  Bytes datagram = Rtcp(0, RTCP_PT_SR, sr);
  const Bytes sdes = Rtcp(0, RTCP_PT_SDES, Bytes{});
  const Bytes unknown = Rtcp(0, 210, Bytes(4, 0));
  datagram.insert(datagram.end(), sdes.begin(), sdes.end());
  datagram.insert(datagram.end(), unknown.begin(), unknown.end());
  datagram.push_back(0x80);  // a truncated fourth packet ends the walk
  Deliver(datagram);
  EXPECT_EQ(g_uiNotified, 3u);
  EXPECT_TRUE(TraceLog::Get().Contains("Unkown 210"));
  rtptest::EnableTrace(false);
}

TEST_F(RtpRtcpTest, FeedbackBuilders) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  EXPECT_EQ(RtcpSendPSFB(m_rtcp.handle, m_video.handle, 2), 0u);
  EXPECT_TRUE(TraceLog::Get().Contains("Unsupported type 2"));
  std::vector<Bytes> out = Sent();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 28u) << "the SR alone";
  EXPECT_EQ(out[0][1], RTCP_PT_SR);

  // 40 recovery entries go out as two NACK packets of 32 and 8 entries behind an RR.
  RtpRecoveryList stList{};
  stList.uiCount = 40;
  for (uint32_t i = 0; i < 40; ++i)
    stList.astEntries[i] = {70000 + 20 * i, 0x8001};
  ASSERT_EQ(RtcpNackReqRecovery(m_rtcp.handle, m_video.handle, &stList), 0u);
  out = Sent();
  ASSERT_EQ(out.size(), 2u);
  std::vector<uint32_t> entries;
  for (const Bytes &d : out) {
    ASSERT_EQ(d[1], RTCP_PT_RR);
    RtcpPacketRecord stRec{};
    const uint32_t uiN = RtpHdrReadNack(d.data() + 8, static_cast<uint32_t>(d.size() - 8), &stRec);
    entries.push_back(uiN);
    EXPECT_EQ(stRec.u.stFb.uiMediaSsrc, 0xA1A1A1A1u);
    EXPECT_EQ(stRec.u.stFb.u.astNack[0].usBitmask, 0x8001);
  }
  EXPECT_EQ(entries, (std::vector<uint32_t>{32, 8}));
  EXPECT_EQ(Get32(out[0], 20), (70000u & 0xFFFFu) << 16 | 0x8001u) << "low 16 bits of the index";
  EXPECT_EQ(RtcpNackReqRecovery(m_rtcp.handle, 0, &stList), 1u);
  EXPECT_EQ(RtcpNackReqRecovery(m_rtcp.handle, m_video.handle, nullptr), 1u);
  rtptest::EnableTrace(false);
}

// The peer's receiver report about the video stream sets its loss; the periods of the statistics
// roll with the ticks.
TEST_F(RtpRtcpTest, ReportBlockLossAndStatisticsPeriods) {
  SendVideo(100);
  Bytes rr;
  Put32(&rr, 0x55555555u);  // reporter
  Put32(&rr, 0xA1A1A1A1u);  // about the video stream
  Put32(&rr, 64u << 24 | 7);
  for (int i = 0; i < 4; ++i)
    Put32(&rr, 0);
  Deliver(Rtcp(1, RTCP_PT_RR, rr));
  TransportTicks(m_trans.handle, 500000);
  RtpNetworkInfo stInfo{};
  EXPECT_EQ(RtpGetNetworkInfo(m_video.handle, &stInfo, 1), 500u) << "the current period's ms";
  EXPECT_FLOAT_EQ(stInfo.fLoss, 25.0f) << "fraction 64 of 256";
  EXPECT_EQ(stInfo.uiPackets, 100u);
  EXPECT_EQ(RtpGetNetworkInfo(m_video.handle, &stInfo, 0), 0u);
  EXPECT_EQ(RtpGetNetworkInfo(m_video.handle, &stInfo, 0xFFFFFFFFu), 0xFFFFFFFFu);
  EXPECT_EQ(stInfo.uiLost, 7u) << "the cumulative loss of the report";
  TransportTicks(m_trans.handle, 600000);  // the first period ends
  EXPECT_GE(RtpGetNetworkInfo(m_video.handle, &stInfo, 1), 1u);
  EXPECT_EQ(stInfo.uiPackets, 0u);
  EXPECT_EQ(RtpGetNetworkInfo(m_video.handle, &stInfo, 2), 1100u);
  EXPECT_EQ(stInfo.uiPackets, 100u);
  EXPECT_EQ(stInfo.uiBytesA, 100u * rtptest::kPayloadBytes);
  EXPECT_EQ(RtpGetNetworkInfo(m_rtcp.handle, &stInfo, 1), 0u) << "not an RTP instance";

  char acDump[8192] = {0};
  InstanceHolder plain;
  ASSERT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &plain.handle),
            0u);
  RtpPrintInstance(plain.handle, acDump, sizeof(acDump));
  const std::string dump(acDump);
  EXPECT_EQ(dump.find("JbInfo1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("-1"), std::string::npos) << "DiscardNum without a cache";
  RtpPrintInstance(m_video.handle, acDump, sizeof(acDump));
  EXPECT_NE(std::string(acDump).find("JbInfo2"), std::string::npos);
  EXPECT_TRUE(std::regex_search(acDump, std::regex(R"(Loss\s*=\s*25\.0%)"))) << acDump;
}

}  // namespace
