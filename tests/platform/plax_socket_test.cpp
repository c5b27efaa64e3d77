// Socket wrappers on 127.0.0.1: datagrams, select, descriptor sets, options, addresses, and a
// send to a closed peer that must not raise SIGPIPE.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/plax.h"

namespace {

// A UDP socket bound to 127.0.0.1 on a port the system picks; closed at the end.
class LoopbackUdp {
 public:
  LoopbackUdp() {
    m_iFd = PLAX_Socket(AF_INET, SOCK_DGRAM, 0);
    if (m_iFd < 0) return;
    struct sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_addr.s_addr = PLAX_InetAddr("127.0.0.1");
    if (PLAX_Bind(m_iFd, reinterpret_cast<struct sockaddr *>(&stAddr), sizeof(stAddr)) != 0) return;
    socklen_t uiLen = sizeof(m_stAddr);
    m_bOk = PLAX_GetSockName(m_iFd, reinterpret_cast<struct sockaddr *>(&m_stAddr), &uiLen) == 0;
  }
  ~LoopbackUdp() {
    if (m_iFd >= 0) (void)PLAX_CloseSocket(m_iFd);
  }
  LoopbackUdp(const LoopbackUdp &) = delete;
  LoopbackUdp &operator=(const LoopbackUdp &) = delete;

  bool Ok() const { return m_bOk; }
  int Fd() const { return m_iFd; }
  const struct sockaddr *Addr() const {
    return reinterpret_cast<const struct sockaddr *>(&m_stAddr);
  }
  uint16_t Port() const { return ntohs(m_stAddr.sin_port); }

 private:
  int m_iFd = -1;
  bool m_bOk = false;
  struct sockaddr_in m_stAddr = {};
};

TEST(Socket, DatagramRoundTripWithSelectAndSource) {
  LoopbackUdp sender, receiver;
  ASSERT_TRUE(sender.Ok());
  ASSERT_TRUE(receiver.Ok());
  const char acMsg[] = "hello";
  ASSERT_EQ(PLAX_Sendto(sender.Fd(), acMsg, sizeof(acMsg), 0, receiver.Addr(),
                        sizeof(struct sockaddr_in)),
            static_cast<int>(sizeof(acMsg)));

  PLAX_FD_SET_S stRead;
  PLAX_FD_ZERO(&stRead);
  PLAX_FD_SET(receiver.Fd(), &stRead);
  struct timeval stTimeOut = {5, 0};
  ASSERT_EQ(PLAX_Select(receiver.Fd() + 1, &stRead, nullptr, nullptr, &stTimeOut), 1);
  EXPECT_EQ(PLAX_FD_ISSET(receiver.Fd(), &stRead), 1);

  char acBuf[32] = {};
  struct sockaddr_in stFrom = {};
  socklen_t uiFromLen = sizeof(stFrom);
  ASSERT_EQ(PLAX_Recvfrom(receiver.Fd(), acBuf, sizeof(acBuf), 0,
                          reinterpret_cast<struct sockaddr *>(&stFrom), &uiFromLen),
            static_cast<int>(sizeof(acMsg)));
  EXPECT_STREQ(acBuf, "hello");
  EXPECT_EQ(uiFromLen, sizeof(stFrom));
  EXPECT_EQ(ntohs(stFrom.sin_port), sender.Port());
  char acText[INET_ADDRSTRLEN];
  ASSERT_NE(PLAX_Inet_Ntop(AF_INET, &stFrom.sin_addr, acText, sizeof(acText)), nullptr);
  EXPECT_STREQ(acText, "127.0.0.1");
}

TEST(Socket, NonBlockingReceiveAndZeroTimeOutPoll) {
  LoopbackUdp udp;
  ASSERT_TRUE(udp.Ok());
  int iOn = 1;
  ASSERT_EQ(PLAX_IoctlSocket(udp.Fd(), PLAX_FIONBIO, &iOn), 0);
  char acBuf[8];
  EXPECT_EQ(PLAX_Recvfrom(udp.Fd(), acBuf, sizeof(acBuf), 0, nullptr, nullptr), -1);
  const int iErr = PLAX_GetLastSocketErr();
  EXPECT_TRUE(iErr == EAGAIN || iErr == EWOULDBLOCK) << iErr;

  PLAX_FD_SET_S stRead;
  PLAX_FD_ZERO(&stRead);
  PLAX_FD_SET(udp.Fd(), &stRead);
  struct timeval stPoll = {0, 0};
  EXPECT_EQ(PLAX_Select(udp.Fd() + 1, &stRead, nullptr, nullptr, &stPoll), 0);
  EXPECT_EQ(PLAX_FD_ISSET(udp.Fd(), &stRead), 0);
  EXPECT_EQ(PLAX_IoctlSocket(udp.Fd(), PLAX_FIONBIO, nullptr), -1);
}

TEST(Socket, DescriptorSetsRefuseDescriptorsOutsideTheSet) {
  PLAX_FD_SET_S stSet;
  PLAX_FD_ZERO(&stSet);
  PLAX_FD_SET(1024, &stSet);  // would write past the 128-byte set
  PLAX_FD_SET(-1, &stSet);
  PLAX_FD_SET_S stEmpty;
  PLAX_FD_ZERO(&stEmpty);
  EXPECT_EQ(memcmp(&stSet, &stEmpty, sizeof(stSet)), 0);
  EXPECT_EQ(PLAX_FD_ISSET(1024, &stSet), 0);
  PLAX_FD_SET(1023, &stSet);
  EXPECT_EQ(PLAX_FD_ISSET(1023, &stSet), 1);
  PLAX_FD_CLR(1023, &stSet);
  EXPECT_EQ(PLAX_FD_ISSET(1023, &stSet), 0);
  PLAX_FD_CLR(5000, &stSet);
  // Null sets are ignored.
  PLAX_FD_ZERO(nullptr);
  PLAX_FD_SET(3, nullptr);
  PLAX_FD_CLR(3, nullptr);
  EXPECT_EQ(PLAX_FD_ISSET(3, nullptr), 0);

  struct timeval stPoll = {0, 0};
  errno = 0;
  EXPECT_EQ(PLAX_Select(PLAX_FD_SETSIZE + 1, &stSet, nullptr, nullptr, &stPoll), -1);
  EXPECT_EQ(PLAX_GetLastSocketErr(), EINVAL);
}

TEST(Socket, OptionsAndNullArguments) {
  LoopbackUdp udp;
  ASSERT_TRUE(udp.Ok());
  const int iSize = 32768;
  EXPECT_EQ(PLAX_SetSockOpt(udp.Fd(), PLAX_SOL_SOCKET, PLAX_SO_RCVBUF, &iSize, sizeof(iSize)), 0);
  EXPECT_EQ(PLAX_SetSockOpt(udp.Fd(), PLAX_SOL_SOCKET, PLAX_SO_SNDBUF, &iSize, sizeof(iSize)), 0);
  const struct timeval stTimeOut = {3, 0};
  EXPECT_EQ(
      PLAX_SetSockOpt(udp.Fd(), PLAX_SOL_SOCKET, PLAX_SO_RCVTIMEO, &stTimeOut, sizeof(stTimeOut)),
      0);
  const int iOn = 1;
  EXPECT_EQ(PLAX_SetSockOpt(udp.Fd(), PLAX_SOL_SOCKET, PLAX_SO_NOSIGPIPE, &iOn, sizeof(iOn)), 0);
  EXPECT_EQ(PLAX_SetSockOpt(udp.Fd(), PLAX_SOL_SOCKET, PLAX_SO_RCVBUF, nullptr, sizeof(iSize)), -1);

  char acBuf[4];
  EXPECT_EQ(PLAX_Sendto(udp.Fd(), nullptr, 4, 0, udp.Addr(), sizeof(struct sockaddr_in)), 0);
  EXPECT_EQ(PLAX_Recvfrom(udp.Fd(), nullptr, sizeof(acBuf), 0, nullptr, nullptr), 0);
  EXPECT_EQ(PLAX_Bind(udp.Fd(), nullptr, 16), -1);
  EXPECT_EQ(PLAX_Connect(udp.Fd(), nullptr, 16), -1);
  socklen_t uiLen = 16;
  EXPECT_EQ(PLAX_GetSockName(udp.Fd(), nullptr, &uiLen), -1);
  struct sockaddr_in stAddr;
  EXPECT_EQ(PLAX_GetSockName(udp.Fd(), reinterpret_cast<struct sockaddr *>(&stAddr), nullptr), -1);
}

TEST(Socket, SendToClosedPeerFailsWithoutSigpipe) {
  const int iListen = PLAX_Socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(iListen, 0);
  struct sockaddr_in stAddr = {};
  stAddr.sin_family = AF_INET;
  stAddr.sin_addr.s_addr = PLAX_InetAddr("127.0.0.1");
  ASSERT_EQ(PLAX_Bind(iListen, reinterpret_cast<struct sockaddr *>(&stAddr), sizeof(stAddr)), 0);
  ASSERT_EQ(listen(iListen, 1), 0);
  socklen_t uiLen = sizeof(stAddr);
  ASSERT_EQ(PLAX_GetSockName(iListen, reinterpret_cast<struct sockaddr *>(&stAddr), &uiLen), 0);

  const int iClient = PLAX_Socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(iClient, 0);
  ASSERT_EQ(PLAX_Connect(iClient, reinterpret_cast<struct sockaddr *>(&stAddr), sizeof(stAddr)), 0);
  const int iPeer = accept(iListen, nullptr, nullptr);
  ASSERT_GE(iPeer, 0);
  ASSERT_EQ(PLAX_CloseSocket(iPeer), 0);

  // The first send may still be accepted; once the reset arrives the next ones fail. With the
  // default SIGPIPE disposition a send without MSG_NOSIGNAL would end this test process here.
  const char acData[256] = {};
  int iRet = 0;
  for (int i = 0; i < 50 && iRet >= 0; ++i) {
    iRet = PLAX_Sendto(iClient, acData, sizeof(acData), 0, nullptr, 0);
    if (iRet >= 0) PLAX_SleepMs(10);
  }
  EXPECT_EQ(iRet, -1);
  const int iErr = PLAX_GetLastSocketErr();
  EXPECT_TRUE(iErr == EPIPE || iErr == ECONNRESET) << iErr;
  EXPECT_EQ(PLAX_CloseSocket(iClient), 0);
  EXPECT_EQ(PLAX_CloseSocket(iListen), 0);
}

TEST(Address, TextConversions) {
  struct in_addr stV4;
  EXPECT_EQ(PLAX_Inet_Pton(AF_INET, "192.168.1.20", &stV4), 1);
  EXPECT_EQ(stV4.s_addr, htonl(0xC0A80114u));
  EXPECT_EQ(PLAX_Inet_Pton(AF_INET, "192.168.1", &stV4), 0);
  EXPECT_EQ(PLAX_Inet_Pton(AF_INET, nullptr, &stV4), 0);
  EXPECT_EQ(PLAX_Inet_Pton(AF_INET, "1.2.3.4", nullptr), 0);
  EXPECT_EQ(PLAX_Inet_Pton(12345, "1.2.3.4", &stV4), 0);  // unknown family

  struct in6_addr stV6;
  ASSERT_EQ(PLAX_Inet_Pton(ORV_Socket_Get_AF_INET6(), "::1", &stV6), 1);
  char acText[INET6_ADDRSTRLEN];
  ASSERT_NE(PLAX_Inet_Ntop(ORV_Socket_Get_AF_INET6(), &stV6, acText, sizeof(acText)), nullptr);
  EXPECT_STREQ(acText, "::1");
  EXPECT_EQ(PLAX_Inet_Ntop(AF_INET, &stV4, acText, 4), nullptr);  // too small
  EXPECT_EQ(PLAX_Inet_Ntop(AF_INET, nullptr, acText, sizeof(acText)), nullptr);
  EXPECT_EQ(ORV_Socket_Get_AF_INET6(), AF_INET6);

  EXPECT_EQ(PLAX_InetAddr("127.0.0.1"), htonl(0x7F000001u));
  EXPECT_EQ(PLAX_InetAddr("10.0.0.300"), 0xFFFFFFFFu);
  EXPECT_EQ(PLAX_InetAddr("not an address"), 0xFFFFFFFFu);
  EXPECT_EQ(PLAX_InetAddr(nullptr), 0u);
}

}  // namespace
