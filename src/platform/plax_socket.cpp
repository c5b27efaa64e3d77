// Socket wrappers.
#include "platform/plax.h"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool FdInSetRange(int iFd) {
  return iFd >= 0 && iFd < PLAX_FD_SETSIZE;
}

static_assert(sizeof(PLAX_FD_SET_S) == 128, "descriptor sets hold 1024 descriptors");

#ifdef MSG_NOSIGNAL
constexpr int kNoSigPipe = MSG_NOSIGNAL;  // a peer that went away must not kill the process
#else
constexpr int kNoSigPipe = 0;
#endif

}  // namespace

extern "C" {

int PLAX_Socket(int iFamily, int iType, int iProtocol) {
  return socket(iFamily, iType, iProtocol);
}

int ORV_Socket_Get_AF_INET6(void) {
  return AF_INET6;
}

int PLAX_Bind(int iFd, const struct sockaddr *pstAddr, socklen_t uiAddrLen) {
  if (pstAddr == nullptr) return -1;
  return bind(iFd, pstAddr, uiAddrLen);
}

int PLAX_Connect(int iFd, const struct sockaddr *pstAddr, socklen_t uiAddrLen) {
  if (pstAddr == nullptr) return -1;
  return connect(iFd, pstAddr, uiAddrLen);
}

int PLAX_IoctlSocket(int iFd, unsigned long ulRequest, void *pArg) {
  if (pArg == nullptr) return -1;
  return ioctl(iFd, ulRequest, pArg);
}

int PLAX_SetSockOpt(int iFd, int iLevel, int iOption, const void *pValue, socklen_t uiValueLen) {
  if (pValue == nullptr) return -1;
#ifndef SO_NOSIGPIPE
  // Sends of this runtime never raise SIGPIPE, so the option has nothing left to do here.
  if (iLevel == SOL_SOCKET && iOption == PLAX_SO_NOSIGPIPE) return 0;
#endif
  return setsockopt(iFd, iLevel, iOption, pValue, uiValueLen) == 0 ? 0 : -1;
}

int PLAX_Select(int iMaxFdPlusOne, PLAX_FD_SET_S *pstRead, PLAX_FD_SET_S *pstWrite,
                PLAX_FD_SET_S *pstError, struct timeval *pstTimeOut) {
  if (iMaxFdPlusOne < 0 || iMaxFdPlusOne > PLAX_FD_SETSIZE) {
    errno = EINVAL;
    return -1;
  }
  return select(iMaxFdPlusOne, pstRead, pstWrite, pstError, pstTimeOut);
}

void PLAX_FD_ZERO(PLAX_FD_SET_S *pstSet) {
  if (pstSet != nullptr) FD_ZERO(pstSet);
}

void PLAX_FD_SET(int iFd, PLAX_FD_SET_S *pstSet) {
  if (pstSet != nullptr && FdInSetRange(iFd)) FD_SET(iFd, pstSet);
}

void PLAX_FD_CLR(int iFd, PLAX_FD_SET_S *pstSet) {
  if (pstSet != nullptr && FdInSetRange(iFd)) FD_CLR(iFd, pstSet);
}

int PLAX_FD_ISSET(int iFd, const PLAX_FD_SET_S *pstSet) {
  if (pstSet == nullptr || !FdInSetRange(iFd)) return 0;
  return FD_ISSET(iFd, pstSet) ? 1 : 0;
}

int PLAX_Sendto(int iFd, const void *pData, uint32_t uiLen, int iFlags,
                const struct sockaddr *pstTo, socklen_t uiToLen) {
  if (pData == nullptr) return 0;
  const ssize_t lSent = pstTo != nullptr
                            ? sendto(iFd, pData, uiLen, iFlags | kNoSigPipe, pstTo, uiToLen)
                            : send(iFd, pData, uiLen, iFlags | kNoSigPipe);
  return static_cast<int>(lSent);
}

int PLAX_Recvfrom(int iFd, void *pBuf, uint32_t uiSize, int iFlags, struct sockaddr *pstFrom,
                  socklen_t *puiFromLen) {
  if (pBuf == nullptr) return 0;
  if (pstFrom == nullptr || puiFromLen == nullptr) {
    return static_cast<int>(recvfrom(iFd, pBuf, uiSize, iFlags, nullptr, nullptr));
  }
  return static_cast<int>(recvfrom(iFd, pBuf, uiSize, iFlags, pstFrom, puiFromLen));
}

int PLAX_GetSockName(int iFd, struct sockaddr *pstAddr, socklen_t *puiAddrLen) {
  if (pstAddr == nullptr || puiAddrLen == nullptr) return -1;
  return getsockname(iFd, pstAddr, puiAddrLen);
}

int PLAX_CloseSocket(int iFd) {
  return close(iFd);
}

int PLAX_Inet_Pton(int iFamily, const char *pcText, void *pDst) {
  if (pcText == nullptr || pDst == nullptr) return 0;
  return inet_pton(iFamily, pcText, pDst) == 1 ? 1 : 0;
}

const char *PLAX_Inet_Ntop(int iFamily, const void *pSrc, char *pcText, socklen_t uiSize) {
  if (pSrc == nullptr || pcText == nullptr) return nullptr;
  return inet_ntop(iFamily, pSrc, pcText, uiSize);
}

uint32_t PLAX_InetAddr(const char *pcText) {
  if (pcText == nullptr) return 0;
  struct in_addr stAddr = {};
  if (inet_pton(AF_INET, pcText, &stAddr) != 1) return INADDR_NONE;
  return stAddr.s_addr;
}

}  // extern "C"
