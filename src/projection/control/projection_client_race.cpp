// Candidate receiver addresses and the connect race among them for the control port: every
// candidate gets a non-blocking connect at once, and the candidates whose connection stands
// (socket error 0) in the first round that has any decide; the last of them in list order wins.
// All race sockets are closed again: the control channel is opened afresh to the winner.
//
// Runs on the main thread (connect request). poll() has no descriptor-number limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "projection/projection_internal.h"

namespace {

constexpr int kRaceWaitMs = 3000;

struct RaceSlot {
  int iFd = -1;
  bool bPending = false;
  bool bConnected = false;
};

socklen_t AddrLen(const ProjectionClientAddrInfo &stAddr) {
  return stAddr.uiFamily == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

void StartConnect(const ProjectionClientAddrInfo &stAddr, RaceSlot *pstSlot) {
  if (stAddr.uiFamily != AF_INET && stAddr.uiFamily != AF_INET6) return;  // an empty candidate
  const int iFd = PLAX_Socket(static_cast<int>(stAddr.uiFamily), SOCK_STREAM, 0);
  if (iFd < 0) {
    PC_LOG_ERR("ctrl tcp socket create fail: 0x%x", static_cast<unsigned>(PLAX_GetLastErr()));
    return;
  }
  pstSlot->iFd = iFd;
  int iOn = 1;
  if (PLAX_IoctlSocket(iFd, PLAX_FIONBIO, &iOn) != 0) {
    PC_LOG_ERR("PLAX_IoctlSocket PLAX_FIONBIO failed, iRet:%d", -1);
    return;
  }
  const int iRet =
      PLAX_Connect(iFd, reinterpret_cast<const sockaddr *>(&stAddr.stSockAddr), AddrLen(stAddr));
  const int iErr = PLAX_GetLastErr();
  if (iRet == 0) {
    pstSlot->bConnected = true;
  } else if (iErr == EINPROGRESS || iErr == EINTR) {
    pstSlot->bPending = true;
  }
}

bool LocalAddressText(int iFd, char *pcOut, uint32_t uiSize) {
  sockaddr_storage stLocal{};
  socklen_t uiLen = sizeof(stLocal);
  if (PLAX_GetSockName(iFd, reinterpret_cast<sockaddr *>(&stLocal), &uiLen) != 0) {
    PC_LOG_ERR("PLAX_GetSockName err:%d", PLAX_GetLastErr());
    return false;
  }
  const void *pvAddr =
      stLocal.ss_family == AF_INET6
          ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(&stLocal)->sin6_addr)
          : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(&stLocal)->sin_addr);
  if (inet_ntop(stLocal.ss_family, pvAddr, pcOut, uiSize) == nullptr) {
    PC_LOG_ERR("inet_ntop err");
    return false;
  }
  return true;
}

}  // namespace

uint32_t ProjectionClientGetAddrByHostName(const char *pcAddr, uint32_t uiPort,
                                           ProjectionClientAddrInfo *pstOut) {
  if (pcAddr == nullptr || pstOut == nullptr || uiPort > 0xFFFFu) return PROJECTION_E_FAILED;
  *pstOut = ProjectionClientAddrInfo{};
  in6_addr stV6{};
  in_addr stV4{};
  if (inet_pton(AF_INET6, pcAddr, &stV6) == 1) {
    auto *pstSock = reinterpret_cast<sockaddr_in6 *>(&pstOut->stSockAddr);
    pstSock->sin6_family = AF_INET6;
    pstSock->sin6_port = htons(static_cast<uint16_t>(uiPort));
    pstSock->sin6_addr = stV6;
    pstOut->uiFamily = AF_INET6;
    if (inet_ntop(AF_INET6, &stV6, pstOut->acAddr, sizeof(pstOut->acAddr)) == nullptr ||
        snprintf_s(pstOut->acUrlHost, sizeof(pstOut->acUrlHost), sizeof(pstOut->acUrlHost) - 1,
                   "[%s]", pstOut->acAddr) < 0) {
      PC_LOG_ERR("input addr is error");
      *pstOut = ProjectionClientAddrInfo{};
      return PROJECTION_E_FAILED;
    }
    return PROJECTION_E_OK;
  }
  if (inet_pton(AF_INET, pcAddr, &stV4) == 1) {
    auto *pstSock = reinterpret_cast<sockaddr_in *>(&pstOut->stSockAddr);
    pstSock->sin_family = AF_INET;
    pstSock->sin_port = htons(static_cast<uint16_t>(uiPort));
    pstSock->sin_addr = stV4;
    pstOut->uiFamily = AF_INET;
    if (inet_ntop(AF_INET, &stV4, pstOut->acAddr, sizeof(pstOut->acAddr)) == nullptr ||
        strcpy_s(pstOut->acUrlHost, sizeof(pstOut->acUrlHost), pstOut->acAddr) != PLAX_EOK) {
      PC_LOG_ERR("input addr is error");
      *pstOut = ProjectionClientAddrInfo{};
      return PROJECTION_E_FAILED;
    }
    return PROJECTION_E_OK;
  }
  if (strnlen(pcAddr, PROJECTION_IP_TEXT_LEN + 1) <= PROJECTION_IP_TEXT_LEN &&
      inet_aton(pcAddr, &stV4) != 0) {
    PC_LOG_ERR("host name InetAddr fail, ret: 0x%x", ntohl(stV4.s_addr));
  }
  return PROJECTION_E_FAILED;
}

uint32_t ProjectionClientGetAvailableConnectAddr(const ProjectionClientAddrInfo *pstList,
                                                 uint32_t uiCount,
                                                 ProjectionClientAddrInfo *pstWinner,
                                                 char *pcLocalAddr, uint32_t uiLocalSize) {
  if (pstList == nullptr || pstWinner == nullptr || pcLocalAddr == nullptr || uiLocalSize == 0 ||
      uiCount == 0 || uiCount > LUMORA_MAX_ADDR_NUM) {
    PC_LOG_ERR("input addrlist is WUX_NULL_PTR");
    return PROJECTION_E_FAILED;
  }
  RaceSlot astSlots[LUMORA_MAX_ADDR_NUM];
  for (uint32_t i = 0; i < uiCount; ++i)
    StartConnect(pstList[i], &astSlots[i]);

  const uint64_t ulDeadline = PLAX_GetMonoTimeUs() / 1000 + kRaceWaitMs;
  bool bAny = false;
  for (uint32_t i = 0; i < uiCount; ++i)
    bAny = bAny || astSlots[i].bConnected;
  // Each round waits for the pending candidates; it ends the race once one stands, or when
  // nothing is pending any more, or at the deadline.
  while (!bAny) {
    pollfd astPoll[LUMORA_MAX_ADDR_NUM] = {};
    uint32_t auiIndex[LUMORA_MAX_ADDR_NUM] = {};
    nfds_t uiPolled = 0;
    for (uint32_t i = 0; i < uiCount; ++i) {
      if (!astSlots[i].bPending) continue;
      astPoll[uiPolled].fd = astSlots[i].iFd;
      astPoll[uiPolled].events = POLLOUT;
      auiIndex[uiPolled++] = i;
    }
    const uint64_t ulNow = PLAX_GetMonoTimeUs() / 1000;
    if (uiPolled == 0 || ulNow >= ulDeadline) break;
    const int iRet = poll(astPoll, uiPolled, static_cast<int>(ulDeadline - ulNow));
    if (iRet < 0 && PLAX_GetLastErr() != EINTR) {
      PC_LOG_ERR("PLAX_Select failed iRet:%d errorno:0x%x", iRet,
                 static_cast<unsigned>(PLAX_GetLastErr()));
      break;
    }
    if (iRet == 0) {
      PC_LOG_ERR("PLAX_Select timeOut iRet:%d errorno:0x%x", iRet, 0u);
      break;
    }
    for (nfds_t k = 0; k < uiPolled && iRet > 0; ++k) {
      if (astPoll[k].revents == 0) continue;
      RaceSlot &stSlot = astSlots[auiIndex[k]];
      stSlot.bPending = false;
      int iErr = 0;
      socklen_t uiLen = sizeof(iErr);
      // A refused connect also reports writable: only a socket without error has connected.
      if (getsockopt(stSlot.iFd, SOL_SOCKET, SO_ERROR, &iErr, &uiLen) == 0 && iErr == 0) {
        stSlot.bConnected = true;
        bAny = true;
      }
    }
  }
  int iChoice = -1;
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (!astSlots[i].bConnected) continue;
    PC_LOG_INFO("socket socketList[%u]%d can write", i, astSlots[i].iFd);
    iChoice = static_cast<int>(i);
  }
  PC_LOG_INFO("avaIndex[%d]", iChoice);
  uint32_t uiRet = PROJECTION_E_FAILED;
  if (iChoice >= 0) {
    (void)memset_s(pcLocalAddr, uiLocalSize, 0, uiLocalSize);
    if (LocalAddressText(astSlots[iChoice].iFd, pcLocalAddr, uiLocalSize)) {
      *pstWinner = pstList[iChoice];
      uiRet = PROJECTION_E_OK;
    }
  }
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (astSlots[i].iFd >= 0) (void)PLAX_CloseSocket(astSlots[i].iFd);
  }
  return uiRet;
}
