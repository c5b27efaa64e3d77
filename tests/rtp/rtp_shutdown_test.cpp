// Faults of the send side, each reproduced: shut-down while a producer thread is inside the
// stack, shut-down with live instances followed by a new start, a flood of junk datagrams while
// video is paced, a packet larger than a datagram, and the credit a late paced send releases.
// Every test starts and stops the stack itself.
#include <atomic>
#include <thread>
#include <vector>

#include "rtp_link_util.h"

namespace {

using rtptest::InstanceHolder;

int32_t Discard(void *, RtpHandle, uint32_t uiDir, RtpBuffer **, RtpNwAddress *, RtpNwAddress *) {
  return uiDir == TRANSPORT_IO_SEND ? 0 : 1;
}

class RtpShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RtpInit(), 0u); }
  void TearDown() override { RtpDeInit(); }

  RtpHandle Create(RtpInstanceType eType, RtpInstanceDir eDir) {
    RtpHandle h = 0;
    EXPECT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), eType, eDir, &h), 0u);
    return h;
  }

  PlaxMutex m_lock{true};
};

// Producers check only a ready flag, so shut-down can come while one is inside an allocation, a
// send or a free: it must finish, and every call after shut-down fails cleanly.
TEST_F(RtpShutdownTest, ShutDownWhileProducersAreInsideTheStack) {
  RtpHandle trans = Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV);
  RtpHandle rtp = Create(RTP_INSTANCE_RTP, RTP_DIR_SEND);
  ASSERT_EQ(TransportRegSendRecv(trans, Discard), 0u);
  ASSERT_EQ(RtpConfigTransport(rtp, trans), 0u);
  ASSERT_EQ(RtpConfigCache(rtp, RTP_CACHE_NACK), 0u);
  std::atomic<bool> bStop{false};
  std::atomic<uint32_t> uiSent{0};
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 2000000 && !bStop.load(); ++i) {
        RtpBuffer *pstBuf = rtptest::MakePacket();
        if (pstBuf == nullptr) continue;
        if (RtpSendBuffer(rtp, pstBuf, 15) == 0)
          uiSent.fetch_add(1);
        else
          RtpFreeBuffer(pstBuf);
      }
    });
  }
  for (int i = 0; i < 2000 && uiSent.load() < 3000; ++i) {
    TransportSendData2Network(trans, 0);
    PLAX_SleepMs(1);
  }
  rtptest::EnableTrace(true);
  rtptest::TraceLog::Get().Clear();
  RtpDeInit();  // the producers are still running
  EXPECT_FALSE(rtptest::TraceLog::Get().Contains("buffer pools kept"))
      << "every buffer came back and the pools were released";
  rtptest::EnableTrace(false);
  EXPECT_EQ(RtpApiAllocBuffer(0), nullptr) << "allocation fails after shut-down";
  EXPECT_EQ(RtpSendBuffer(rtp, nullptr, 15), 1u);
  TransportSendData2Network(trans, 0);  // a stale transport handle is refused
  bStop.store(true);
  for (std::thread &t : producers)
    t.join();
  EXPECT_GT(uiSent.load(), 0u);
  RtpDestoryInstance(&rtp);  // stale: only traced
  EXPECT_EQ(RtpInit(), 0u) << "the stack starts again";
}

// Shut-down releases live instances: the transport's socket is closed (its port can be bound
// again), queued packets are freed without touching the released pools, and a new start has a
// clean table.
TEST_F(RtpShutdownTest, ShutDownWithLiveInstancesThenStartAgain) {
  RtpHandle trans = Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV);
  RtpHandle rtcp = Create(RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV);
  RtpHandle rtp = Create(RTP_INSTANCE_RTP, RTP_DIR_SEND);
  RtpNwAddress stLocal = rtptest::LoopbackAddr(0);
  ASSERT_EQ(TransportSetLocalAddr(trans, &stLocal, 0, 0), 0u);
  const uint16_t usPort = ntohs(stLocal.usPort);
  ASSERT_EQ(RtpConfigTransport(rtp, trans), 0u);
  ASSERT_EQ(RtcpConfigTransport(rtcp, trans), 0u);
  ASSERT_EQ(RtcpAttachRtpChannel(rtcp, rtp), 0u);
  ASSERT_EQ(RtpConfigCache(rtp, RTP_CACHE_NACK), 0u);
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(RtpSendBuffer(rtp, rtptest::MakePacket(), 15), 0u);
  RtcpNetworkFeedback(rtcp);

  RtpDeInit();
  RtpDestoryInstance(&rtp);  // after shut-down: a stale handle, nothing is freed twice
  RtpDestoryInstance(&trans);
  EXPECT_EQ(RtpUtilCheckLocalPort(AF_INET, IPPROTO_UDP, usPort), 0u) << "the socket is closed";
  const int iFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in st{};
  st.sin_family = AF_INET;
  st.sin_port = htons(usPort);
  st.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(iFd, reinterpret_cast<sockaddr *>(&st), sizeof(st)), 0) << "port " << usPort;
  close(iFd);

  ASSERT_EQ(RtpInit(), 0u);
  char acText[256] = {0};
  RtpPrintContext(acText, sizeof(acText));
  EXPECT_STREQ(acText, "Total=0\r\n");
  InstanceHolder again(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  EXPECT_NE(again.handle, 0u);
  EXPECT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &rtcp), 0u);
  RtpDestoryInstance(&rtcp);
}

TEST_F(RtpShutdownTest, NothingIsCreatedAfterShutDown) {
  RtpDeInit();
  RtpHandle h = 0;
  EXPECT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &h), 1u);
  EXPECT_EQ(h, 0u);
  ASSERT_EQ(RtpInit(), 0u);
}

// One receive call takes at most 256 datagrams; the rest wait for the next call.
TEST_F(RtpShutdownTest, OneReadHandlesABoundedNumberOfDatagrams) {
  InstanceHolder trans(Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV));
  RtpNwAddress stLocal = rtptest::LoopbackAddr(0);
  ASSERT_EQ(TransportSetLocalAddr(trans.handle, &stLocal, 0, 0), 0u);
  rtptest::UdpPeer peer;
  ASSERT_TRUE(peer.Ok());
  ASSERT_EQ(TransportSetRemoteAddr(trans.handle, &peer.Addr(), 16), 0u);
  const std::vector<uint8_t> junk(60, 0x42);
  for (int i = 0; i < 600; ++i)
    ASSERT_TRUE(peer.SendTo(junk, ntohs(stLocal.usPort)));
  (void)TransportPeriodNum(trans.handle, 2);
  std::vector<uint32_t> perCall;
  for (int i = 0; i < 4; ++i) {
    TransportReadDataFromNetwork(trans.handle);
    perCall.push_back(TransportPeriodNum(trans.handle, 2));
  }
  EXPECT_EQ(perCall, (std::vector<uint32_t>{256, 256, 88, 0}));
  EXPECT_EQ(TransportForeignDrops(trans.handle), 0u) << "the peer's datagrams are not foreign";
}

// Junk from other hosts while video is paced to the peer: the junk is dropped before it is
// handled, every video packet is accepted and reaches the peer.
TEST_F(RtpShutdownTest, JunkFloodFromOtherHostsDoesNotDisturbPacedVideo) {
  InstanceHolder trans(Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV));
  InstanceHolder video(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  RtpNwAddress stLocal = rtptest::LoopbackAddr(0);
  ASSERT_EQ(TransportSetLocalAddr(trans.handle, &stLocal, 0, 0), 0u);
  rtptest::UdpPeer peer;
  ASSERT_TRUE(peer.Ok());
  ASSERT_EQ(TransportSetRemoteAddr(trans.handle, &peer.Addr(), 16), 0u);
  ASSERT_EQ(RtpConfigTransport(video.handle, trans.handle), 0u);
  ASSERT_EQ(RtpConfigCache(video.handle, RTP_CACHE_NACK), 0u);
  ASSERT_EQ(RtpSetBandwidth(video.handle, 32768), 0u);

  constexpr uint32_t kJunkPerSender = 20000;
  constexpr uint32_t kVideoPackets = 2000;
  std::atomic<bool> bDone{false};
  std::vector<std::thread> flooders;
  for (int t = 0; t < 3; ++t) {
    flooders.emplace_back([&] {
      rtptest::UdpPeer junkSender("127.0.0.3");
      if (!junkSender.Ok()) return;
      const std::vector<uint8_t> junk(60, 0x5A);
      for (uint32_t i = 0; i < kJunkPerSender && !bDone.load(); ++i)
        (void)junkSender.SendTo(junk, ntohs(stLocal.usPort));
    });
  }
  std::atomic<uint32_t> uiRefused{0};
  std::thread producer([&] {
    for (uint32_t i = 0; i < kVideoPackets; ++i) {
      RtpBuffer *pstBuf = rtptest::MakePacket(1200);
      if (pstBuf == nullptr || RtpSendBuffer(video.handle, pstBuf, 15) != 0) {
        uiRefused.fetch_add(1);
        RtpFreeBuffer(pstBuf);
      }
      if (i % 8 == 7) PLAX_SleepMs(1);
    }
  });
  uint32_t uiReceived = 0;
  uint32_t uiLast = RtpUtilUsec();
  for (int i = 0; i < 5000 && uiReceived < kVideoPackets; ++i) {
    PLAX_SleepMs(1);
    const uint32_t uiNow = RtpUtilUsec();
    const auto iElapsed = static_cast<int32_t>(RtpUtilUsecDif(uiNow, uiLast));
    uiLast = uiNow;
    TransportSendData2Network(trans.handle, iElapsed);
    TransportReadDataFromNetwork(trans.handle);
    TransportTicks(trans.handle, static_cast<uint32_t>(iElapsed));
    uiReceived += static_cast<uint32_t>(peer.RecvAll().size());
  }
  bDone.store(true);
  producer.join();
  for (std::thread &t : flooders)
    t.join();
  EXPECT_EQ(uiRefused.load(), 0u) << "the queue never filled";
  EXPECT_EQ(uiReceived, kVideoPackets);
  EXPECT_GT(TransportForeignDrops(trans.handle), 0u);
  char acText[2048] = {0};
  RtpPrintInstance(trans.handle, acText, sizeof(acText));
  EXPECT_NE(std::strstr(acText, "RxDrop=0"), nullptr) << "no junk reached the ports: " << acText;
  EXPECT_NE(std::strstr(acText, "ForeignDrop="), nullptr);
}

struct OversizeCase {
  const char *pcName;
  uint32_t uiKeyWidth;
  uint32_t uiLength;
  uint32_t uiResult;
};
const OversizeCase kOversize[] = {
    {"LargestDatagram", 0, 65507, 0},  {"OneOver", 0, 65508, 1},
    {"LargestWithKey", 2, 65505, 0},   {"OverWithKey", 2, 65506, 1},
    {"ThreeMegabytes", 0, 3145000, 1},
};

class RtpOversize : public RtpShutdownTest, public ::testing::WithParamInterface<OversizeCase> {};

// A packet that no datagram can carry is refused at the call and costs no pacing budget.
TEST_P(RtpOversize, RefusedAtTheCall) {
  const OversizeCase &c = GetParam();
  InstanceHolder trans(Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV));
  InstanceHolder rtp(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  ASSERT_EQ(TransportRegSendRecv(trans.handle, Discard), 0u);
  ASSERT_EQ(RtpConfigTransport(rtp.handle, trans.handle), 0u);
  if (c.uiKeyWidth != 0) {
    ASSERT_EQ(RtpConfigTransportMultiplex(rtp.handle, 7, c.uiKeyWidth), 0u);
  }
  RtpBuffer *pstBuf = RtpApiAllocBuffer(2);
  ASSERT_NE(pstBuf, nullptr);
  const RtpHeader stHdr{2, 0, 0, 0, 0, 96, 1, 0, 1};
  RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
  pstBuf->uiLength = c.uiLength;
  EXPECT_EQ(RtpSendBuffer(rtp.handle, pstBuf, 15), c.uiResult);
  if (c.uiResult != 0) {
    RtpFreeBuffer(pstBuf);
    EXPECT_EQ(TransportSendData2Network(trans.handle, 2000), 0) << "nothing charged";
  } else {
    EXPECT_GT(TransportSendData2Network(trans.handle, 0), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpOversize, ::testing::ValuesIn(kOversize),
                         [](const auto &info) { return std::string(info.param.pcName); });

// After a stall, one late paced send releases at most one burst window (10 ms at the burst rate
// plus the packet that overdraws it), not the whole stall's credit.
TEST_F(RtpShutdownTest, LateSendReleasesAtMostOneBurstWindow) {
  InstanceHolder trans(Create(RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV));
  InstanceHolder audio(Create(RTP_INSTANCE_RTP, RTP_DIR_SEND));
  ASSERT_EQ(TransportRegSendRecv(trans.handle, Discard), 0u);
  ASSERT_EQ(RtpConfigTransport(audio.handle, trans.handle), 0u);
  ASSERT_EQ(RtpSetBandwidth(audio.handle, 9216), 0u);
  for (int i = 0; i < 1000; ++i)
    ASSERT_EQ(RtpSendBuffer(audio.handle, rtptest::MakePacket(1000), 15), 0u);
  const int64_t lPacket = (1000 + 42) * 8000;
  const int64_t lTick = TransportSendData2Network(trans.handle, 2000);
  EXPECT_LE(lTick, 9216LL * 2000 + lPacket) << "a normal tick is unchanged";
  const int64_t lLate = TransportSendData2Network(trans.handle, 500000);
  EXPECT_GT(lLate, 0);
  EXPECT_LE(lLate, 9216LL * 10000 + lPacket);
  const int64_t lNext = TransportSendData2Network(trans.handle, 2000);
  EXPECT_LE(lNext, 9216LL * 2000 + lPacket);
}

}  // namespace
