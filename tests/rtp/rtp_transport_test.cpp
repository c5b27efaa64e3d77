// UDP transports on loopback: socket set-up, send instances with multiplex keys, pacing against
// the budget, demultiplexing, redirects, raw sends and the crypto work queue.
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtp_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rtptest::InstanceHolder;
using rtptest::TraceLog;
using rtptest::UdpPeer;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

constexpr int32_t kTickUs = 2000;  // the projection client drives the stack every 2 ms
constexpr int64_t kOverheadBytes = 42;

int64_t Cost(size_t ulLen) {
  return (static_cast<int64_t>(ulLen) + kOverheadBytes) * 8000;
}

uint16_t Be16(const Bytes &b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t Be32(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A pool buffer holding an RTP packet of uiLen bytes whose payload repeats ucFill.
RtpBuffer *MakeRtp(uint16_t usSeq, uint32_t uiTs, uint32_t uiSsrc, uint32_t uiLen, uint8_t ucFill,
                   uint8_t ucPt = 96) {
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return nullptr;
  RtpHeader stHdr{2, 0, 0, 0, 0, ucPt, usSeq, uiTs, uiSsrc};
  RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
  std::memset(pstBuf->pucData + 12, ucFill, uiLen - 12);
  pstBuf->uiLength = uiLen;
  return pstBuf;
}

Bytes RtpBytes(uint16_t usSeq, uint32_t uiSsrc, size_t ulPayload) {
  Bytes b(12 + ulPayload, 0x33);
  RtpHeader stHdr{2, 0, 0, 0, 0, 96, usSeq, 0, uiSsrc};
  RtpHdrWriteRtphdr(b.data(), 12, &stHdr);
  return b;
}

Bytes Keyed(uint16_t usKey, const Bytes &body) {
  Bytes b(2 + body.size());
  b[0] = static_cast<uint8_t>(usKey >> 8);
  b[1] = static_cast<uint8_t>(usKey);
  for (size_t i = 0; i < body.size(); ++i)
    b[2 + i] = body[i];
  return b;
}

// What custom receive ports were offered and took.
struct Offer {
  RtpHandle port;
  Bytes data;
  bool bTaken;
};
std::vector<Offer> g_offers;
std::map<RtpHandle, uint32_t> g_onlySsrc;  // a port that takes only this SSRC

int32_t RecordingRecv(RtpHandle port, RtpBuffer *pstBuf) {
  Bytes data(pstBuf->pucData, pstBuf->pucData + pstBuf->uiLength);
  bool bTake = true;
  const auto it = g_onlySsrc.find(port);
  if (it != g_onlySsrc.end()) bTake = data.size() >= 12 && Be32(data, 8) == it->second;
  g_offers.push_back({port, data, bTake});
  return bTake ? 0 : 1;
}

class RtpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_offers.clear();
    g_onlySsrc.clear();
    ASSERT_TRUE(m_peer.Ok());
    ASSERT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV,
                                &m_trans.handle),
              0u);
    m_local = rtptest::LoopbackAddr(0);
    ASSERT_EQ(TransportSetLocalAddr(m_trans.handle, &m_local, 0, 0), 0u);
    ASSERT_NE(m_local.usPort, 0u) << "the bound port is written back";
    ASSERT_EQ(TransportSetRemoteAddr(m_trans.handle, &m_peer.Addr(), 16), 0u);
  }

  uint16_t LocalPort() const { return ntohs(m_local.usPort); }

  // A send instance on the transport with a 2-byte key and a pacing rate.
  RtpHandle AddSender(uint32_t uiKey, uint32_t uiKbps, uint32_t uiBurst = 0) {
    auto holder = std::make_unique<InstanceHolder>();
    EXPECT_EQ(
        RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &holder->handle),
        0u);
    EXPECT_EQ(RtpConfigTransport(holder->handle, m_trans.handle), 0u);
    EXPECT_EQ(RtpConfigTransportMultiplex(holder->handle, uiKey, 2), 0u);
    if (uiKbps != 0) {
      EXPECT_EQ(RtpSetBandwidth(holder->handle, uiKbps), 0u);
    }
    if (uiBurst != 0) {
      EXPECT_EQ(RtpSetBurstyBandwidth(holder->handle, uiBurst), 0u);
    }
    m_rtp.push_back(std::move(holder));
    return m_rtp.back()->handle;
  }

  // A receive-only port with the recording function, optionally found by a 2-byte key.
  RtpHandle AddReceiver(int64_t lKey = -1) {
    auto holder = std::make_unique<InstanceHolder>();
    EXPECT_EQ(
        RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_RECV, &holder->handle),
        0u);
    EXPECT_EQ(TransportAttach(m_trans.handle, holder->handle, RecordingRecv, nullptr, nullptr), 0u);
    if (lKey >= 0) {
      EXPECT_EQ(TransportConfigMulitplex(m_trans.handle, holder->handle, 2,
                                         static_cast<uint32_t>(lKey), 2),
                0u);
    }
    m_receivers.push_back(holder->handle);
    m_rtp.push_back(std::move(holder));
    return m_receivers.back();
  }

  void TearDown() override {
    for (RtpHandle h : m_receivers)
      TransportDettach(m_trans.handle, h);
  }

  // Reads from the network until uiCount offers were made or a bounded number of tries passed.
  void ReadUntilOffers(size_t ulCount) {
    for (int i = 0; i < 200 && g_offers.size() < ulCount; ++i) {
      TransportReadDataFromNetwork(m_trans.handle);
      if (g_offers.size() < ulCount) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string Print() {
    char acText[4096] = {0};
    TransportPrintNwInstance(acText, sizeof(acText));
    return acText;
  }

  PlaxMutex m_lock{true};
  UdpPeer m_peer;
  InstanceHolder m_trans;
  std::vector<std::unique_ptr<InstanceHolder>> m_rtp;
  std::vector<RtpHandle> m_receivers;
  RtpNwAddress m_local{};
};

// ---------------------------------------------------------------------------------------------
// Socket set-up
// ---------------------------------------------------------------------------------------------

TEST_F(RtpTransportTest, ABoundPortCannotBeSharedAndRebindingTheSameAddressKeepsIt) {
  // No SO_REUSEADDR: neither another transport nor a plain socket asking for reuse gets the port.
  InstanceHolder other;
  ASSERT_EQ(RtpCreateInstance(nullptr, m_lock.Get(), RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV,
                              &other.handle),
            0u);
  RtpNwAddress stSame = rtptest::LoopbackAddr(LocalPort());
  EXPECT_EQ(TransportSetLocalAddr(other.handle, &stSame, 0, 0), 1u)
      << "the bind result is reported";

  const int iFd = socket(AF_INET, SOCK_DGRAM, 0);
  const int iOn = 1;
  setsockopt(iFd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn));
  sockaddr_in stAddr{};
  stAddr.sin_family = AF_INET;
  stAddr.sin_port = htons(LocalPort());
  inet_pton(AF_INET, "127.0.0.1", &stAddr.sin_addr);
  EXPECT_NE(bind(iFd, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)), 0);
  close(iFd);

  // The same request again changes nothing and reports the bound address.
  RtpNwAddress stAgain = rtptest::LoopbackAddr(0);
  EXPECT_EQ(TransportSetLocalAddr(m_trans.handle, &stAgain, 0, 0), 0u);
  EXPECT_EQ(ntohs(stAgain.usPort), LocalPort());
  RtpHandle found = 0;
  RtpNwAddress stRequested = rtptest::LoopbackAddr(0);
  EXPECT_EQ(TransportGetByAddr(&stRequested, &found), 0u);
  EXPECT_EQ(found, m_trans.handle);

  RtpNwAddress stBad{};
  stBad.usFamily = 77;
  EXPECT_EQ(TransportSetLocalAddr(other.handle, &stBad, 0, 0), 1u);
  EXPECT_NE(Print().find("Socket=-1"), std::string::npos) << "no socket is left open";
}

// ---------------------------------------------------------------------------------------------
// Send instances on loopback
// ---------------------------------------------------------------------------------------------

TEST_F(RtpTransportTest, TenThousandKeyedPacketsArriveInOrderAndWhole) {
  constexpr uint16_t kVideoKey = 0x002A;  // serial 5, video RTP
  constexpr uint16_t kAudioKey = 0x0028;  // serial 5, audio RTP
  const RtpHandle video = AddSender(kVideoKey, 32768, 65536);
  const RtpHandle audio = AddSender(kAudioKey, 9216);
  const uint32_t uiVideoSsrc = RtpGetSSRC(video);
  const uint32_t uiAudioSsrc = RtpGetSSRC(audio);
  ASSERT_NE(uiVideoSsrc, uiAudioSsrc);

  constexpr int kPerStream = 5000;
  constexpr int kBatch = 50;
  std::vector<Bytes> got;
  got.reserve(2 * kPerStream);
  uint64_t ulQueuedBytes = 0;
  int64_t lMillibits = 0;
  for (int iStart = 0; iStart < kPerStream; iStart += kBatch) {
    for (int i = iStart; i < iStart + kBatch; ++i) {
      const uint32_t uiVideoLen = 1000 + static_cast<uint32_t>(i % 400);
      RtpBuffer *pstVideo =
          MakeRtp(static_cast<uint16_t>(60000 + i), 3000u * static_cast<uint32_t>(i), 0x1111,
                  uiVideoLen, static_cast<uint8_t>(i));
      ASSERT_EQ(RtpSendBuffer(video, pstVideo, RTP_SEND_TIMESTAMP | RTP_SEND_SSRC), 0u) << i;
      RtpBuffer *pstAudio = MakeRtp(7, 0, 0x2222, 312, static_cast<uint8_t>(i), 97);
      ASSERT_EQ(
          RtpSendBuffer(audio, pstAudio, RTP_SEND_SEQUENCE | RTP_SEND_TIMESTAMP | RTP_SEND_SSRC),
          0u);
      ulQueuedBytes += uiVideoLen + 312 + 4;
    }
    const size_t ulWant = static_cast<size_t>(2 * (iStart + kBatch));
    for (int iTick = 0; iTick < 1000 && got.size() < ulWant; ++iTick) {
      lMillibits += TransportSendData2Network(m_trans.handle, kTickUs);
      for (Bytes &d : m_peer.RecvAll())
        got.push_back(std::move(d));
    }
    ASSERT_EQ(got.size(), ulWant) << "packets were lost or stuck";
  }

  int iVideo = 0;
  int iAudio = 0;
  uint64_t ulWireBytes = 0;
  int64_t lCost = 0;
  for (const Bytes &d : got) {
    ASSERT_GE(d.size(), 14u);
    ulWireBytes += d.size();
    lCost += Cost(d.size() - 2);
    const uint16_t usKey = Be16(d, 0);
    EXPECT_EQ(d[2] >> 6, 2);
    if (usKey == kVideoKey) {
      SCOPED_TRACE(iVideo);
      EXPECT_EQ(d.size(), 2u + 1000u + static_cast<uint32_t>(iVideo % 400));
      EXPECT_EQ(Be16(d, 4), static_cast<uint16_t>(60000 + iVideo)) << "the producer's numbers";
      EXPECT_EQ(Be32(d, 6), 3000u * static_cast<uint32_t>(iVideo)) << "the running timestamp";
      EXPECT_EQ(Be32(d, 10), uiVideoSsrc);
      EXPECT_EQ(d[3] & 0x7F, 96);
      EXPECT_EQ(d.back(), static_cast<uint8_t>(iVideo));
      ++iVideo;
    } else {
      ASSERT_EQ(usKey, kAudioKey);
      SCOPED_TRACE(iAudio);
      EXPECT_EQ(Be16(d, 4), static_cast<uint16_t>(iAudio + 1)) << "the stack's own numbers";
      EXPECT_EQ(Be32(d, 6), 0u);
      EXPECT_EQ(Be32(d, 10), uiAudioSsrc);
      EXPECT_EQ(d[3] & 0x7F, 97);
      EXPECT_EQ(d.back(), static_cast<uint8_t>(iAudio));
      ++iAudio;
    }
  }
  EXPECT_EQ(iVideo, kPerStream);
  EXPECT_EQ(iAudio, kPerStream);
  EXPECT_EQ(RtpGetMaxSeq(video), 60000u + kPerStream - 1u);
  EXPECT_EQ(RtpGetMaxSeq(audio), static_cast<uint32_t>(kPerStream));
  EXPECT_EQ(ulWireBytes, ulQueuedBytes);
  EXPECT_EQ(TransportBytes(m_trans.handle, 1), ulWireBytes) << "the byte counter includes the keys";
  EXPECT_EQ(TransportPeriodNum(m_trans.handle, 1), 2u * kPerStream);
  EXPECT_EQ(TransportPeriodNum(m_trans.handle, 1), 0u);
  EXPECT_EQ(lMillibits, lCost) << "the returned cost leaves out the keys";
}

struct PaceCase {
  const char *pcName;
  uint32_t uiKbps;
  uint32_t uiBurst;
  uint32_t uiPacketLen;
};

class RtpPacing : public RtpTransportTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(RtpPacing, BytesSentMatchTheBudgetWithinOnePacket) {
  const PaceCase &c = GetParam();
  const RtpHandle rtp = AddSender(0x0102, c.uiKbps, c.uiBurst);
  const int64_t lRt = static_cast<int64_t>(c.uiKbps) * kTickUs;
  const int64_t lBt = static_cast<int64_t>(c.uiBurst) * kTickUs;
  constexpr int kTicks = 400;  // a bounded run of 0.8 s of ticks
  uint16_t usSeq = 0;
  int64_t lSent = 0;
  int64_t lOnWire = 0;
  int iQueued = 0;
  int iArrived = 0;
  for (int iTick = 0; iTick < kTicks; ++iTick) {
    while (iQueued - iArrived < 64) {  // keep the port backlogged
      ASSERT_EQ(RtpSendBuffer(rtp, MakeRtp(usSeq++, 0, 1, c.uiPacketLen, 0), RTP_SEND_SSRC), 0u);
      ++iQueued;
    }
    const int64_t lThis = TransportSendData2Network(m_trans.handle, kTickUs);
    if (iTick == 0 && c.uiKbps == c.uiBurst) {
      // 16,000,000 millibits of budget; each packet costs (len + 42) x 8000: ceil(budget/cost).
      const int64_t lPackets = (lRt + Cost(c.uiPacketLen) - 1) / Cost(c.uiPacketLen);
      EXPECT_EQ(lThis, lPackets * Cost(c.uiPacketLen));
    }
    lSent += lThis;
    for (const Bytes &d : m_peer.RecvAll()) {
      lOnWire += Cost(d.size() - 2);
      ++iArrived;
    }
  }
  // Whatever was left of the queue is the stack's, freed with the instance.
  const int64_t lBudget = kTicks * lRt;
  EXPECT_GE(lSent, lBudget);
  EXPECT_LT(lSent, lBudget + lBt + Cost(c.uiPacketLen));
  EXPECT_EQ(lOnWire, lSent) << "every millibit counted went out on the socket";
}

const PaceCase kPaceCases[] = {
    {"Audio8000TwoPacketsPerTick", 8000, 8000, 1400},
    {"Video32768Burst65536", 32768, 65536, 1200},
    {"Mouse9216", 9216, 9216, 200},
};

INSTANTIATE_TEST_SUITE_P(Cases, RtpPacing, ::testing::ValuesIn(kPaceCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST_F(RtpTransportTest, PortsAreServedInAscendingRateOrderAndZeroElapsedSendsAll) {
  const RtpHandle a = AddSender(0x0001, 0);
  const RtpHandle b = AddSender(0x0002, 0);
  const RtpHandle c = AddSender(0x0003, 0);
  ASSERT_EQ(RtpSetBandwidth(a, 100), 0u);
  ASSERT_EQ(RtpSetBandwidth(b, 50), 0u);
  ASSERT_EQ(RtpSetBandwidth(c, 100), 0u);
  for (RtpHandle h : {a, b, c})
    for (uint16_t i = 0; i < 3; ++i)
      ASSERT_EQ(RtpSendBuffer(h, MakeRtp(i, 0, 1, 100, 0), 0), 0u);
  EXPECT_GT(TransportSendData2Network(m_trans.handle, 0), 0);
  std::vector<uint16_t> keys;
  for (const Bytes &d : m_peer.RecvAll())
    keys.push_back(Be16(d, 0));
  const std::vector<uint16_t> expect = {2, 2, 2, 3, 3, 3, 1, 1, 1};
  EXPECT_EQ(keys, expect);
  EXPECT_NE(Print().find("Bitrate=50  kbps"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Receive side
// ---------------------------------------------------------------------------------------------

TEST_F(RtpTransportTest, KeysDemultiplexToTheirOwnPortOnly) {
  const RtpHandle first = AddReceiver(0x0102);
  const RtpHandle second = AddReceiver(0x0202);  // same bucket (low byte 0x02), another key
  ASSERT_TRUE(m_peer.SendTo(Keyed(0x0102, RtpBytes(1, 0xA, 20)), LocalPort()));
  ASSERT_TRUE(m_peer.SendTo(Keyed(0x0202, RtpBytes(2, 0xB, 20)), LocalPort()));
  ASSERT_TRUE(m_peer.SendTo(Keyed(0x0302, RtpBytes(3, 0xC, 20)), LocalPort()));
  ReadUntilOffers(2);
  for (int i = 0; i < 20 && Print().find("RxNum=3") == std::string::npos; ++i) {
    TransportReadDataFromNetwork(m_trans.handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(g_offers.size(), 2u) << "the packet of the unknown key is offered to nobody";
  EXPECT_EQ(g_offers[0].port, first);
  EXPECT_EQ(g_offers[0].data, RtpBytes(1, 0xA, 20)) << "the key is stripped";
  EXPECT_EQ(g_offers[1].port, second);
  const std::string text = Print();
  EXPECT_NE(text.find("RxNum=3 TxDrop=0 RxDrop=1"), std::string::npos) << text;
  EXPECT_NE(text.find("RecvMultilplex=514 Len=2"), std::string::npos) << text;
}

TEST_F(RtpTransportTest, WithoutKeysTheFirstPacketOfAnSsrcTeachesItsPort) {
  const RtpHandle picky = AddReceiver();
  const RtpHandle any = AddReceiver();
  g_onlySsrc[picky] = 0xAAAA;
  ASSERT_TRUE(m_peer.SendTo(RtpBytes(1, 0xBBBB, 8), LocalPort()));
  ReadUntilOffers(2);
  ASSERT_EQ(g_offers.size(), 2u);
  EXPECT_EQ(g_offers[0].port, picky);
  EXPECT_FALSE(g_offers[0].bTaken);
  EXPECT_EQ(g_offers[1].port, any);
  EXPECT_TRUE(g_offers[1].bTaken);
  // The second packet of that SSRC goes straight to the learnt port.
  ASSERT_TRUE(m_peer.SendTo(RtpBytes(2, 0xBBBB, 8), LocalPort()));
  ReadUntilOffers(3);
  ASSERT_EQ(g_offers.size(), 3u);
  EXPECT_EQ(g_offers[2].port, any);
  // Another SSRC that shares the low byte is not taken for the learnt one.
  ASSERT_TRUE(m_peer.SendTo(RtpBytes(3, 0xAABB, 8), LocalPort()));
  ReadUntilOffers(4);
  ASSERT_GE(g_offers.size(), 4u);
  EXPECT_EQ(g_offers[3].port, picky) << "offered from the start of the receive list";
}

Bytes Redirect(uint16_t usKind, uint16_t usValue16) {
  Bytes b(84);
  RtpHdrWriteRedirect(b.data(), 84, 0, 0, 0, usKind, usValue16);
  return b;
}

TEST_F(RtpTransportTest, RedirectFromThePeersHostMovesTheStream) {
  const RtpHandle rtp = AddSender(0x0001, 0);
  UdpPeer moved;
  UdpPeer otherHost("127.0.0.2");
  ASSERT_TRUE(moved.Ok());
  auto sendAndSeeWhere = [&]() -> int {
    EXPECT_EQ(RtpSendBuffer(rtp, MakeRtp(1, 0, 1, 40, 0), 0), 0u);
    TransportSendData2Network(m_trans.handle, 0);
    for (int i = 0; i < 50; ++i) {
      if (!m_peer.RecvAll().empty()) return 0;
      if (!moved.RecvAll().empty()) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
  };
  auto deliver = [&](UdpPeer &from, const Bytes &pkt) {
    ASSERT_TRUE(from.SendTo(pkt, LocalPort()));
    for (int i = 0; i < 5; ++i) {
      TransportReadDataFromNetwork(m_trans.handle);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  deliver(moved, Redirect(2, 0));  // another kind: discarded
  EXPECT_EQ(sendAndSeeWhere(), 0);
  deliver(moved, Redirect(1, 7));  // bytes 16-17 not 0: discarded
  EXPECT_EQ(sendAndSeeWhere(), 0);
  if (otherHost.Ok()) {
    deliver(otherHost, Redirect(1, 0));  // another host may not move the stream
    EXPECT_EQ(sendAndSeeWhere(), 0);
  }
  Bytes longer = Redirect(1, 0);
  longer.push_back(0);  // 85 bytes: not a redirect, and nobody's packet
  deliver(moved, longer);
  EXPECT_EQ(sendAndSeeWhere(), 0);
  deliver(moved, Redirect(1, 0));
  EXPECT_EQ(sendAndSeeWhere(), 1) << "the remote port follows the redirect";
  EXPECT_TRUE(g_offers.empty()) << "a redirect is not delivered to any port";
}

TEST_F(RtpTransportTest, RawSendsGoStraightToTheSocket) {
  UdpPeer other;
  const Bytes probe = {0x00, 'A', 'R', 'Q', 1, 2, 3};
  EXPECT_EQ(TransportSendRaw(m_trans.handle, probe.data(), static_cast<uint32_t>(probe.size())),
            0u);
  EXPECT_EQ(TransportSendRawto(m_trans.handle, probe.data(), 3, &other.Addr()), 0u);
  EXPECT_EQ(TransportSendRaw(m_trans.handle, nullptr, 4), 1u);
  std::vector<Bytes> got;
  for (int i = 0; i < 50 && got.empty(); ++i) {
    got = m_peer.RecvAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], probe) << "no key, whatever the width";
  Bytes three;
  for (int i = 0; i < 50 && !other.Recv(&three); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(three, Bytes(probe.begin(), probe.begin() + 3));
}

// ---------------------------------------------------------------------------------------------
// Crypto work queue
// ---------------------------------------------------------------------------------------------

struct CryptoUser {
  int iMode = 0;  // 0 done at once, 1 refuse, 2 finish later, 3 fail
  uint32_t *puiPending = nullptr;
  int iCalls = 0;
};

void XorCrypto(RtpHandle, void *pUser, uint32_t, RtpBuffer *pstIn, RtpBuffer *pstOut,
               uint32_t *puiState) {
  auto *pstUser = static_cast<CryptoUser *>(pUser);
  ++pstUser->iCalls;
  if (pstUser->iMode == 1) return;
  std::memcpy(pstOut->pucData, pstIn->pucData, 12);
  for (uint32_t i = 12; i < pstIn->uiLength; ++i)
    pstOut->pucData[i] = pstIn->pucData[i] ^ 0xFF;
  pstOut->uiLength = pstIn->uiLength;
  if (pstUser->iMode == 2) {
    pstUser->puiPending = puiState;
    __atomic_store_n(puiState, TRANSPORT_CRYPTO_WORKING, __ATOMIC_RELEASE);
    return;
  }
  __atomic_store_n(puiState, pstUser->iMode == 3 ? 5u : TRANSPORT_CRYPTO_DONE, __ATOMIC_RELEASE);
}

TEST_F(RtpTransportTest, EncryptionQueueSendsResultsAndDropsRefusals) {
  const RtpHandle rtp = AddSender(0x0009, 0);
  CryptoUser user;
  ASSERT_EQ(TransportSetEncryption(m_trans.handle, TRANSPORT_CRYPTO_ENCRYPT, &user, XorCrypto), 0u);
  EXPECT_EQ(TransportSetEncryption(m_trans.handle, 3, &user, XorCrypto), 1u);
  auto sendOne = [&](uint8_t ucFill) {
    ASSERT_EQ(RtpSendBuffer(rtp, MakeRtp(ucFill, 0, 1, 30, ucFill), 0), 0u);
  };
  auto drain = [&]() {
    std::vector<Bytes> all;
    for (int i = 0; i < 20; ++i) {
      for (Bytes &d : m_peer.RecvAll())
        all.push_back(d);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return all;
  };

  sendOne(0x0F);
  TransportSendData2Network(m_trans.handle, 0);
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].back(), 0xF0) << "the encrypted copy goes out";
  EXPECT_EQ(Be16(got[0], 0), 0x0009) << "with the key in front";

  user.iMode = 1;  // refused: dropped and counted
  sendOne(1);
  TransportSendData2Network(m_trans.handle, 0);
  EXPECT_TRUE(drain().empty());
  user.iMode = 3;  // failed result: dropped and counted
  sendOne(2);
  TransportSendData2Network(m_trans.handle, 0);
  EXPECT_TRUE(drain().empty());
  EXPECT_NE(Print().find("EncryptErr=2"), std::string::npos) << Print();

  user.iMode = 2;  // finishes later: nothing leaves until the state says done
  sendOne(0x3C);
  TransportSendData2Network(m_trans.handle, 0);
  EXPECT_TRUE(drain().empty());
  EXPECT_NE(Print().find("WaitEncrypt=1"), std::string::npos);
  ASSERT_NE(user.puiPending, nullptr);
  __atomic_store_n(user.puiPending, TRANSPORT_CRYPTO_DONE, __ATOMIC_RELEASE);
  // Results leave in order, one for each packet pulled: the finished one goes with the next.
  user.iMode = 0;
  sendOne(0x55);
  TransportSendData2Network(m_trans.handle, 0);
  got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].back(), 0xC3);
  EXPECT_NE(Print().find("WaitEncrypt=1"), std::string::npos);

  // Removing the function drops whatever is still pending; nothing leaks (checked under ASan).
  user.iMode = 2;
  sendOne(4);
  TransportSendData2Network(m_trans.handle, 0);
  EXPECT_EQ(TransportSetEncryption(m_trans.handle, TRANSPORT_CRYPTO_ENCRYPT, nullptr, nullptr), 0u);
  EXPECT_NE(Print().find("WorkIdle=64"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// External I/O and handles
// ---------------------------------------------------------------------------------------------

std::vector<Bytes> g_externalSent;
std::vector<Bytes> g_externalInbox;
bool g_bExternalOverlong = false;  // the next buffer handed in claims a byte past its data area

int32_t ExternalIo(void *, RtpHandle, uint32_t uiDir, RtpBuffer **ppstBuf, RtpNwAddress *pstPeer,
                   RtpNwAddress *) {
  if (uiDir == TRANSPORT_IO_SEND) {
    g_externalSent.emplace_back((*ppstBuf)->pucData, (*ppstBuf)->pucData + (*ppstBuf)->uiLength);
    return 0;
  }
  if (g_externalInbox.empty()) return 1;
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return 1;
  std::memcpy(pstBuf->pucData, g_externalInbox.front().data(), g_externalInbox.front().size());
  pstBuf->uiLength = static_cast<uint32_t>(g_externalInbox.front().size());
  if (g_bExternalOverlong) pstBuf->uiLength = RtpBufferCapacity(pstBuf) + 1;
  g_bExternalOverlong = false;
  g_externalInbox.erase(g_externalInbox.begin());
  *pstPeer = rtptest::LoopbackAddr(9);
  *ppstBuf = pstBuf;
  return 0;
}

TEST_F(RtpTransportTest, ExternalIoReplacesTheSocket) {
  g_externalSent.clear();
  g_externalInbox = {Keyed(0x0707, RtpBytes(5, 1, 4)), Keyed(0x0707, RtpBytes(6, 1, 4))};
  const RtpHandle rtp = AddSender(0x0707, 0);
  const RtpHandle rx = AddReceiver(0x0707);
  ASSERT_EQ(TransportRegSendRecv(m_trans.handle, ExternalIo), 0u);
  ASSERT_EQ(RtpSendBuffer(rtp, MakeRtp(3, 0, 1, 20, 0xEE), 0), 0u);
  TransportSendData2Network(m_trans.handle, 0);
  ASSERT_EQ(g_externalSent.size(), 1u);
  EXPECT_EQ(Be16(g_externalSent[0], 0), 0x0707);
  EXPECT_TRUE(m_peer.RecvAll().empty());
  TransportReadDataFromNetwork(m_trans.handle);
  ASSERT_EQ(g_offers.size(), 2u);
  EXPECT_EQ(g_offers[1].port, rx);
  EXPECT_EQ(Be16(g_offers[1].data, 2), 6);
  EXPECT_NE(Print().find("TransMode=External"), std::string::npos);
  ASSERT_EQ(TransportRegSendRecv(m_trans.handle, nullptr), 0u);
}

TEST_F(RtpTransportTest, ExternalBufferLongerThanItsDataAreaIsDropped) {
  g_externalInbox = {Keyed(0x0707, RtpBytes(5, 1, 4)), Keyed(0x0707, RtpBytes(6, 1, 4))};
  g_bExternalOverlong = true;
  const RtpHandle rx = AddReceiver(0x0707);
  ASSERT_EQ(TransportRegSendRecv(m_trans.handle, ExternalIo), 0u);
  TransportReadDataFromNetwork(m_trans.handle);
  ASSERT_EQ(g_offers.size(), 1u) << "only the datagram within its buffer is offered";
  EXPECT_EQ(g_offers[0].port, rx);
  EXPECT_EQ(Be16(g_offers[0].data, 2), 6);
  const std::string text = Print();
  EXPECT_NE(text.find("RxNum=1 TxDrop=0 RxDrop=1"), std::string::npos) << text;
  ASSERT_EQ(TransportRegSendRecv(m_trans.handle, nullptr), 0u);
}

// The socket is read into 2560-byte pool buffers: a longer datagram arrives cut short and must not
// pass for a whole packet, in the batch read and in the blocking one-datagram read alike.
class RtpLongDatagram : public RtpTransportTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RtpLongDatagram, LongerThanTheReceiveBufferIsDroppedAndCounted) {
  const bool bBlocking = GetParam();
  const RtpHandle rx = AddReceiver(0x0909);
  if (bBlocking) TransportSetBlock(m_trans.handle, 1);
  const size_t aulPayload[] = {2560 - 2 - 12, 2561 - 2 - 12, 9000, 20};  // whole datagram lengths
  for (size_t ulPayload : aulPayload)  // 2560, 2561, 9014 and 34 bytes
    ASSERT_TRUE(m_peer.SendTo(Keyed(0x0909, RtpBytes(7, 0xD, ulPayload)), LocalPort()));
  for (int i = 0; i < 200 && (g_offers.size() < 2 || TransportTruncatedDrops(m_trans.handle) < 2);
       ++i) {
    TransportReadDataFromNetwork(m_trans.handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  TransportSetBlock(m_trans.handle, 0);
  ASSERT_EQ(g_offers.size(), 2u) << "only the datagrams that fit are offered";
  EXPECT_EQ(g_offers[0].port, rx);
  EXPECT_EQ(g_offers[0].data.size(), 2558u) << "a datagram of exactly 2560 bytes is whole";
  EXPECT_EQ(g_offers[1].data.size(), 32u);
  EXPECT_EQ(TransportTruncatedDrops(m_trans.handle), 2u);
  EXPECT_NE(Print().find("TruncDrop=2"), std::string::npos) << Print();
}

INSTANTIATE_TEST_SUITE_P(Reads, RtpLongDatagram, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Blocking" : "Batch"; });

TEST_F(RtpTransportTest, InvalidHandlesAndMissingPortsAreRefused) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  const RtpHandle rtp = AddSender(0x0001, 0);
  EXPECT_EQ(TransportAttach(m_trans.handle, rtp, nullptr, nullptr, nullptr), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Port already in use"));
  EXPECT_EQ(TransportSetBitrate(m_trans.handle, 0x1234, 100), 1u);
  EXPECT_EQ(TransportSetBursty(m_trans.handle, 0x1234, 100), 1u);
  EXPECT_EQ(TransportConfigMulitplex(m_trans.handle, rtp, 1, 5, 3), 1u) << "widths are 2 or 4";
  EXPECT_EQ(TransportSetRemoteAddr(0, &m_peer.Addr(), 0), 1u);
  EXPECT_EQ(TransportSendData2Network(0, 2000), 0);
  TransportReadDataFromNetwork(0);
  TransportTicks(rtp, 2000);  // another kind: silently nothing
  EXPECT_EQ(TransportBytes(m_trans.handle, 9), 0u);
  const RtpHandle aPorts[] = {rtp, 0x4242};
  UdpPeer own;
  EXPECT_EQ(TransportSetSpecifyAddr(m_trans.handle, aPorts, 2, &own.Addr()), 0u);
  EXPECT_EQ(RtpSendBuffer(rtp, MakeRtp(1, 0, 1, 16, 0), 0), 0u);
  TransportSendData2Network(m_trans.handle, 0);
  Bytes d;
  for (int i = 0; i < 50 && !own.Recv(&d); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(d.size(), 18u) << "the port sends to its own peer";
  EXPECT_NE(Print().find(" Peer=127.0.0.1:"), std::string::npos);
  rtptest::EnableTrace(false);
}

}  // namespace
