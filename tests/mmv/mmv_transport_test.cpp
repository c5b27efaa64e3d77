// A channel's transport on 127.0.0.1: the port-pair pre-open, adoption by a channel, the
// keep-alive packet and thread, the packet send path with its EC packet, type of service, the
// secure-tunnel count, media security and address masking in logs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "mmv/mmv_test_util.h"

namespace {

constexpr const char *kLoopback = "127.0.0.1";

// A UDP socket bound to an ephemeral port on 127.0.0.1.
struct Receiver {
  Receiver() {
    iSock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)bind(iSock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr));
    socklen_t uiLen = sizeof(stAddr);
    (void)getsockname(iSock, reinterpret_cast<sockaddr *>(&stAddr), &uiLen);
    usPort = ntohs(stAddr.sin_port);
  }
  ~Receiver() { close(iSock); }
  // One datagram within uiWaitMs, or an empty vector.
  std::vector<uint8_t> Take(int iWaitMs = 2000) {
    pollfd stPoll = {iSock, POLLIN, 0};
    if (poll(&stPoll, 1, iWaitMs) != 1) return {};
    uint8_t aucBuf[2048];
    const ssize_t iLen = recv(iSock, aucBuf, sizeof(aucBuf), 0);
    if (iLen < 0) return {};
    return std::vector<uint8_t>(aucBuf, aucBuf + iLen);
  }
  int iSock = -1;
  uint16_t usPort = 0;
};

// Two receivers on consecutive ports, as a peer's RTP and RTCP.
struct PeerPair {
  PeerPair() {
    for (int iTry = 0; iTry < 50 && !bOk; ++iTry) {
      rtp = std::make_unique<Receiver>();
      rtcp = std::make_unique<Receiver>();
      close(rtcp->iSock);
      rtcp->iSock = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in stAddr = {};
      stAddr.sin_family = AF_INET;
      stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      stAddr.sin_port = htons(static_cast<uint16_t>(rtp->usPort + 1));
      bOk = rtp->usPort < 0xFFFF &&
            bind(rtcp->iSock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) == 0;
      rtcp->usPort = static_cast<uint16_t>(rtp->usPort + 1);
    }
  }
  std::unique_ptr<Receiver> rtp;
  std::unique_ptr<Receiver> rtcp;
  bool bOk = false;
};

tagMMVPREOPENPARAMS PreOpenRecord(const char *pcAddr, uint16_t usPort, uint32_t uiRange) {
  tagMMVPREOPENPARAMS stPre = {};
  (void)snprintf(stPre.acAddr, sizeof(stPre.acAddr), "%s", pcAddr);
  stPre.usPort = usPort;
  stPre.uiRange = uiRange;
  stPre.bMainVdieo = 1;
  return stPre;
}

const std::vector<uint8_t> kKeepAlive = {0x80, 0x78, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

class MmvTransportTest : public MmvTest {
 protected:
  void TearDown() override {
    for (MMVChannelInstance *pstMmv : m_channels) {
      mmvStopRTPKeepAliveThread(pstMmv);
      if (pstMmv->bExtSocket == 0) (void)VideoCloseMediaSocket(pstMmv);
      pstMmv->pstMediaSocket = nullptr;
    }
    for (void *hPre : m_preOpened)
      EXPECT_EQ(MMVPostClose(hPre), MMV_OK);
    MmvTest::TearDown();
  }
  // A free pair pre-opened on 127.0.0.1 from an ephemeral-looking port.
  void *PreOpen(tagMMVPREOPENPARAMS *pstPre) {
    void *hPre = nullptr;
    if (MMVPreOpen(&hPre, pstPre) != MMV_OK) return nullptr;
    m_preOpened.push_back(hPre);
    return hPre;
  }
  // A data-capture channel that adopted a pre-open pair and sends to the peer.
  MMVChannelInstance *AdoptingChannel(const PeerPair &peer, void **phPre) {
    tagMMVPREOPENPARAMS stPre = PreOpenRecord(kLoopback, 42000, 2000);
    *phPre = PreOpen(&stPre);
    if (*phPre == nullptr) return nullptr;
    MMVChannelInstance *pstMmv = NewChannel();
    pstMmv->enCaptureType = MMV_CAPTURE_DATA;
    tagMMVOPENPARAMS stParams;
    (void)snprintf(stParams.stTrans.acLocalAddr, MMV_ADDR_LEN, "%s", kLoopback);
    (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "%s", kLoopback);
    stParams.stTrans.usLocalPort = stPre.usPort;
    stParams.stTrans.usRemotePort = peer.rtp->usPort;
    stParams.pSocket = reinterpret_cast<uintptr_t>(*phPre);
    SetTransParam(pstMmv, &stParams);
    if (SetOtherSocketParam(pstMmv, &stParams, 0) != 0) return nullptr;
    return pstMmv;
  }
  std::vector<void *> m_preOpened;
};

TEST(MmvAddrMask, MasksTheMiddleParts) {
  const struct {
    const char *pszIn;
    uint32_t uiSize;
    uint32_t uiRet;
    const char *pszOut;
  } kCases[] = {
      {"192.168.1.20", 46, 0, "192.**.**.20"},
      {"10.0.0.1", 46, 0, "10.**.**.1"},
      {"1.2.3.4.5", 46, 0, "1.**.**.4"},
      {"fe80:0:0:0:0:0:0:1", 46, 0, "fe80:0:****:****:****:****:0:1"},
      {"fe80::1", 46, 1, ""},
      {"1.2.3", 46, 1, ""},
      {"1234.1.1.1", 46, 1, ""},
      {"localhost", 46, 1, ""},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pszIn);
    char acOut[64];
    memset(acOut, 'x', sizeof(acOut));
    EXPECT_EQ(orv_filter_ipaddr_str(c.pszIn, acOut, c.uiSize), c.uiRet);
    EXPECT_STREQ(acOut, c.pszOut);
  }
  char acOut[45];
  memset(acOut, 'x', sizeof(acOut));
  EXPECT_EQ(orv_filter_ipaddr_str("10.0.0.1", acOut, sizeof(acOut)), 1u);
  EXPECT_EQ(acOut[0], 'x');  // too small: untouched
  EXPECT_EQ(orv_filter_ipaddr_str(nullptr, acOut, 46), 1u);
}

TEST(MmvKeepAlive, TickArithmeticNeverDividesByZeroOrOverflows) {
  EXPECT_EQ(MmvKeepAliveTicks(0), 1u);
  EXPECT_EQ(MmvKeepAliveTicks(1), 20u);
  EXPECT_EQ(MmvKeepAliveTicks(15), 300u);
  // 32-bit arithmetic would wrap at intervals above 4294967 s.
  EXPECT_EQ(MmvKeepAliveTicks(0xFFFFFFFFu), 0xFFFFFFFFull * 20u);
  EXPECT_EQ(MmvKeepAliveTicks(4294968u), 4294968ull * 20u);
}

TEST_F(MmvTransportTest, PreOpenChecksAndOddRanges) {
  void *hPre = nullptr;
  tagMMVPREOPENPARAMS stPre = PreOpenRecord(kLoopback, 43000, 0);
  EXPECT_EQ(MMVPreOpen(&hPre, &stPre), MMV_ERR_PARAM);
  EXPECT_EQ(MMVPreOpen(nullptr, &stPre), MMV_ERR_PARAM);
  stPre.uiRange = 0x80000000u;  // negative as the signed range it is
  EXPECT_EQ(MMVPreOpen(&hPre, &stPre), MMV_ERR_PARAM);
  stPre = PreOpenRecord("", 43000, 10);
  EXPECT_EQ(MMVPreOpen(&hPre, &stPre), MMV_ERR_PARAM);

  stPre = PreOpenRecord(kLoopback, 43000, 1);
  EXPECT_EQ(MMVPreOpen(&hPre, &stPre), MMV_ERR_FAILED);
  EXPECT_EQ(stPre.uiRange, 0u);
  EXPECT_TRUE(MmvLogHas("MMVPreOpen err:no port can be used"));
  EXPECT_EQ(hPre, nullptr);

  stPre = PreOpenRecord(kLoopback, 43100, 3);
  MmvClearRecords();
  void *hGot = PreOpen(&stPre);
  EXPECT_EQ(stPre.uiRange, 2u);
  if (hGot == nullptr) {  // the one pair may be taken on a busy machine: then one try only
    EXPECT_EQ(MmvLogHas("for:2"), false);
  } else {
    EXPECT_EQ(stPre.usPort, 43100u);
  }
}

TEST_F(MmvTransportTest, PreOpenSkipsATakenPairAndWritesThePortBack) {
  Receiver taken;  // holds an RTP port; the pre-open starts on it
  tagMMVPREOPENPARAMS stPre = PreOpenRecord(kLoopback, taken.usPort, 40);
  void *hPre = PreOpen(&stPre);
  ASSERT_NE(hPre, nullptr);
  EXPECT_GE(stPre.usPort, taken.usPort + 2);
  EXPECT_EQ((stPre.usPort - taken.usPort) % 2, 0);
  auto *pstSock = static_cast<MMVMediaSocket *>(hPre);
  EXPECT_EQ(ntohs(pstSock->stLocalRtpAddr.sin_port), stPre.usPort);
  EXPECT_EQ(ntohs(pstSock->stLocalRtcpAddr.sin_port), stPre.usPort + 1);
  EXPECT_EQ(pstSock->stLocalRtpAddr.sin_family, AF_INET);  // the platform's layout
  for (const std::string &line : MmvLogLines())
    EXPECT_EQ(line.find(kLoopback), std::string::npos) << line;
}

// A 16-bit offset never reaches a range above 65535; the search must end all the same.
TEST_F(MmvTransportTest, RegressionPortSearchEndsForAHugeRange) {
  void *hPre = nullptr;
  tagMMVPREOPENPARAMS stPre = PreOpenRecord("192.0.2.1", 64000, 0x7FFFFFFEu);  // not local
  EXPECT_EQ(MMVPreOpen(&hPre, &stPre), MMV_ERR_FAILED);
  EXPECT_EQ(hPre, nullptr);
  stPre = PreOpenRecord(kLoopback, 0xFFFF, 100);  // no RTCP port above 65535
  EXPECT_EQ(MMVPreOpen(&hPre, &stPre), MMV_ERR_FAILED);
}

TEST_F(MmvTransportTest, AdoptedSocketsSendKeepAliveAndPacketsToThePeer) {
  PeerPair peer;
  ASSERT_TRUE(peer.bOk);
  void *hPre = nullptr;
  MMVChannelInstance *pstMmv = AdoptingChannel(peer, &hPre);
  ASSERT_NE(pstMmv, nullptr);
  EXPECT_EQ(pstMmv->bExtSocket, 1u);
  EXPECT_EQ(pstMmv->pstMediaSocket, hPre);
  EXPECT_EQ(VideoOpenMediaSocket(pstMmv), 0u);
  EXPECT_TRUE(MmvLogHas("err>VideoOpenMediaSocket, sockets should not open"));
  EXPECT_EQ(VideoCloseMediaSocket(pstMmv), 0u);  // adopted: its owner closes it

  MMVSendEmptyPacket(hPre);
  EXPECT_EQ(peer.rtp->Take(), kKeepAlive);
  EXPECT_EQ(peer.rtcp->Take(), kKeepAlive);

  // The first RTP packet is preceded by an EC packet carrying its SSRC bytes unchanged.
  ASSERT_EQ(MMVSetEnableECPkt(1), MMV_OK);
  const uint8_t aucRtp[16] = {0x80, 0x60, 0, 1, 0, 0, 0, 9, 0x12, 0x34, 0x56, 0x78, 1, 2, 3, 4};
  VideoEncoderSendProc(reinterpret_cast<uintptr_t>(pstMmv), 0, aucRtp, sizeof(aucRtp), 0);
  EXPECT_EQ(peer.rtp->Take(),
            (std::vector<uint8_t>{0x40, 0x61, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(peer.rtp->Take(), std::vector<uint8_t>(aucRtp, aucRtp + sizeof(aucRtp)));
  VideoEncoderSendProc(reinterpret_cast<uintptr_t>(pstMmv), 0, aucRtp, sizeof(aucRtp), 0);
  EXPECT_EQ(peer.rtp->Take().size(), sizeof(aucRtp));  // no EC packet for the second
  const uint8_t aucRtcp[8] = {0x80, 0xC8, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD};
  VideoEncoderSendProc(reinterpret_cast<uintptr_t>(pstMmv), 1, aucRtcp, sizeof(aucRtcp), 0);
  EXPECT_EQ(peer.rtcp->Take(),
            (std::vector<uint8_t>{0x40, 0x61, 0, 0, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD}));
  EXPECT_EQ(peer.rtcp->Take().size(), sizeof(aucRtcp));
  ASSERT_EQ(MMVSetEnableECPkt(0), MMV_OK);
  EXPECT_EQ(pstMmv->ulRtpSendCount.load(), 2);
  EXPECT_EQ(pstMmv->ulRtcpSendCount.load(), 1);

  // The remote address moves: later packets go to the new peer.
  PeerPair moved;
  ASSERT_TRUE(moved.bOk);
  tagMMVTRANS stTrans;
  (void)snprintf(stTrans.acRemoteAddr, MMV_ADDR_LEN, "%s", kLoopback);
  stTrans.usRemotePort = moved.rtp->usPort;
  EXPECT_EQ(MMVSetRemoteAddr(pstMmv, &stTrans), MMV_OK);
  MMVSendEmptyPacket(hPre);
  EXPECT_EQ(moved.rtp->Take(), kKeepAlive);
  EXPECT_EQ(moved.rtcp->Take(), kKeepAlive);
  for (const std::string &line : MmvLogLines())
    EXPECT_EQ(line.find(kLoopback), std::string::npos) << line;
  EXPECT_TRUE(MmvLogHas("remote addr=127.**.**.1:"));
}

TEST_F(MmvTransportTest, KeepAliveThreadSendsAtOnceAndStopsJoined) {
  PeerPair peer;
  ASSERT_TRUE(peer.bOk);
  void *hPre = nullptr;
  MMVChannelInstance *pstMmv = AdoptingChannel(peer, &hPre);
  ASSERT_NE(pstMmv, nullptr);
  pstMmv->uiKeepAliveInterval = 0;
  mmvStartRTPKeepAliveThread(pstMmv);
  EXPECT_EQ(pstMmv->pstKeepAlive, nullptr);  // no interval: no thread
  pstMmv->uiKeepAliveInterval = 15;
  mmvStartRTPKeepAliveThread(pstMmv);
  ASSERT_NE(pstMmv->pstKeepAlive, nullptr);
  MmvWorker *pstFirst = pstMmv->pstKeepAlive;
  mmvStartRTPKeepAliveThread(pstMmv);  // running: nothing new
  EXPECT_EQ(pstMmv->pstKeepAlive, pstFirst);
  EXPECT_EQ(peer.rtp->Take(), kKeepAlive);  // the first at once
  EXPECT_EQ(peer.rtcp->Take(), kKeepAlive);
  mmvStopRTPKeepAliveThread(pstMmv);
  EXPECT_EQ(pstMmv->pstKeepAlive, nullptr);
  EXPECT_FALSE(MmvLogHas("did not end"));
  mmvStopRTPKeepAliveThread(pstMmv);  // stopped: nothing to do
}

TEST_F(MmvTransportTest, OwnSocketsQosAndClose) {
  PeerPair peer;
  ASSERT_TRUE(peer.bOk);
  MMVChannelInstance *pstMmv = NewChannel();
  pstMmv->enCaptureType = MMV_CAPTURE_DATA;
  tagMMVOPENPARAMS stParams;
  (void)snprintf(stParams.stTrans.acLocalAddr, MMV_ADDR_LEN, "%s", kLoopback);
  (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "%s", kLoopback);
  stParams.stTrans.usLocalPort = 0;  // ephemeral RTP; RTCP then tries port 1 and may fail
  stParams.stTrans.usRemotePort = peer.rtp->usPort;
  SetTransParam(pstMmv, &stParams);
  pstMmv->iQos = 46;
  ASSERT_EQ(SetOtherSocketParam(pstMmv, &stParams, MMV_PART_LOCAL_VIDEO), 0u);
  ASSERT_NE(pstMmv->pstMediaSocket, nullptr);
  EXPECT_EQ(pstMmv->bExtSocket, 0u);
  int iTos = 0;
  socklen_t uiLen = sizeof(iTos);
  ASSERT_EQ(getsockopt(pstMmv->pstMediaSocket->iRtpSock, IPPROTO_IP, IP_TOS, &iTos, &uiLen), 0);
  EXPECT_EQ(iTos, 184);
  pstMmv->iQos = 64;
  EXPECT_EQ(VideoSetQos(pstMmv), -1);
  EXPECT_TRUE(MmvLogHas("err>qos not right:64"));
  MMVSendEmptyPacket(pstMmv->pstMediaSocket);
  EXPECT_EQ(peer.rtp->Take(), kKeepAlive);
  EXPECT_EQ(VideoCloseMediaSocket(pstMmv), 1u);
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);
  EXPECT_EQ(VideoCloseMediaSocket(pstMmv), 0u);
}

TEST_F(MmvTransportTest, VelAuxChannelOpensNoSockets) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  EXPECT_EQ(SetOtherSocketParam(pstMmv, &stParams, MMV_PART_LOCAL_VIDEO), 0u);
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);
  tagMMVTRANS stTrans;
  EXPECT_EQ(MMVSetRemoteAddr(pstMmv, &stTrans), MMV_ERR_FAILED);  // nothing to set it on
}

TEST_F(MmvTransportTest, SsrcNeedsAWholeHeader) {
  const uint8_t aucPkt[12] = {0x80, 0x60, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(VideoGetSsrc(aucPkt, 11, 0), 0u);
  EXPECT_TRUE(MmvLogHas("RTP uiPktLen(11) < 12 ssrc is 0"));
  uint32_t uiWant = 0;
  memcpy(&uiWant, aucPkt + 8, 4);
  EXPECT_EQ(VideoGetSsrc(aucPkt, 12, 0), uiWant);
  EXPECT_EQ(VideoGetSsrc(aucPkt, 7, 1), 0u);
  EXPECT_EQ(VideoGetSsrc(nullptr, 12, 0), 0u);
  VideoEncoderSendProc(0, 0, aucPkt, 12, 0);  // no channel: logged, nothing sent
  MMVSendEmptyPacket(nullptr);
  EXPECT_TRUE(MmvLogHas("hPMMV is null!"));
}

TEST_F(MmvTransportTest, SecureTunnelCountNestsAndRefusesBelowZero) {
  ASSERT_EQ(MMVInitTunnel(2), MMV_OK);
  EXPECT_EQ(MMVStgUninitSubTunnel(), MMV_ERR_FAILED);
  EXPECT_EQ(MMVStgInitSubTunnel(), MMV_OK);
  EXPECT_TRUE(MmvLogHas("stg bind 0 video tunnels return:0"));
  EXPECT_EQ(MMVStgInitSubTunnel(), MMV_OK);
  MmvClearRecords();
  EXPECT_EQ(MMVStgUninitSubTunnel(), MMV_OK);  // 2 -> 1: nothing unbound
  EXPECT_FALSE(MmvLogHas("stg unbind"));
  EXPECT_EQ(MMVStgUninitSubTunnel(), MMV_OK);
  EXPECT_TRUE(MmvLogHas("stg unbind video tunnels return:0"));
  EXPECT_EQ(MMVStgBindSubTunnel(1, 3), MMV_OK);
  EXPECT_TRUE(MmvLogHas("stg bind 3 data tunnels return:0"));
  ASSERT_EQ(MMVInitTunnel(1), MMV_OK);
  EXPECT_EQ(MMVStgUninitSubTunnel(), MMV_OK);  // not stg: nothing to do
  ASSERT_EQ(MMVInitTunnel(0), MMV_OK);
}

TEST_F(MmvTransportTest, MediaSecurityNotesOnlyTheSendState) {
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVSRTPPARAMS stSrtp;
  stSrtp.uiMasterKeyLen = 30;
  memset(stSrtp.aucMasterKey, 0xA5, sizeof(stSrtp.aucMasterKey));
  EXPECT_EQ(MMVEnableSrtpInfo(pstMmv, &stSrtp, 0), MMV_OK);
  EXPECT_EQ(pstMmv->bSrtpSend, 0u);
  EXPECT_EQ(MMVEnableSrtpInfo(pstMmv, &stSrtp, 1), MMV_OK);
  EXPECT_EQ(pstMmv->bSrtpSend, 1u);
  EXPECT_EQ(MMVDisableSrtpSend(pstMmv), MMV_OK);
  EXPECT_EQ(pstMmv->bSrtpSend, 0u);
  EXPECT_EQ(MMVEnableSrtpInfo(nullptr, &stSrtp, 1), MMV_ERR_PARAM);
  EXPECT_EQ(MMVDisableSrtpSend(nullptr), MMV_ERR_PARAM);
  EXPECT_EQ(MMVDisableSrtpRecv(nullptr), MMV_ERR_PARAM);
  for (const std::string &line : MmvLogLines())
    EXPECT_EQ(line.find("a5a5"), std::string::npos) << line;
}

}  // namespace
