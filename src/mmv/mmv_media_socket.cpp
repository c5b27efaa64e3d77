// The media socket layer of the channel's RTP/RTCP sockets: plain UDP sockets of the platform,
// addressed by a stream index (1 video, 2 data) whose socket type (normal, qsn, stg) is kept
// here. The secure-tunnel operations have no tunnel provider on this platform: they accept and do
// nothing. Any thread; the type words are atomic.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "mmv/mmv_internal.h"

namespace {

constexpr uint32_t kStreamCount = 3;  // index 0 is unused; 1 video, 2 data
std::atomic<uint32_t> g_auiType[kStreamCount];
std::atomic<uint32_t> g_abInited[kStreamCount];

bool ValidIndex(uint32_t uiIndex) {
  return uiIndex > 0 && uiIndex < kStreamCount;
}

}  // namespace

int MediaSocket(uint32_t uiIndex, int iFamily, int iType, int iProtocol) {
  if (!ValidIndex(uiIndex)) return -1;
  return socket(iFamily, iType, iProtocol);
}

int MediaBind(uint32_t uiIndex, int iSock, const sockaddr *pstAddr, uint32_t uiLen) {
  if (!ValidIndex(uiIndex) || iSock < 0 || pstAddr == nullptr) return -1;
  return bind(iSock, pstAddr, uiLen);
}

int MediaCloseSock(uint32_t uiIndex, int iSock) {
  if (!ValidIndex(uiIndex) || iSock < 0) return -1;
  return close(iSock);
}

int MediaSendTo(uint32_t uiIndex, int iSock, const void *pvData, uint32_t uiLen, int iFlags,
                const sockaddr *pstAddr, uint32_t uiAddrLen) {
  if (!ValidIndex(uiIndex) || iSock < 0 || pvData == nullptr || pstAddr == nullptr) return -1;
  return static_cast<int>(sendto(iSock, pvData, uiLen, iFlags | MSG_NOSIGNAL, pstAddr, uiAddrLen));
}

int MediaSetSockOpt(uint32_t uiIndex, int iSock, int iLevel, int iOption, const void *pvValue,
                    uint32_t uiLen) {
  if (!ValidIndex(uiIndex) || iSock < 0 || pvValue == nullptr) return -1;
  return setsockopt(iSock, iLevel, iOption, pvValue, uiLen);
}

int MediaGetSockName(uint32_t uiIndex, int iSock, sockaddr *pstAddr, uint32_t *puiLen) {
  if (!ValidIndex(uiIndex) || iSock < 0 || pstAddr == nullptr || puiLen == nullptr) return -1;
  socklen_t uiLen = *puiLen;
  const int iRet = getsockname(iSock, pstAddr, &uiLen);
  if (iRet == 0) *puiLen = uiLen;
  return iRet;
}

uint32_t MediaGetType(uint32_t uiIndex) {
  return ValidIndex(uiIndex) ? g_auiType[uiIndex].load() : kMediaSockNormal;
}

uint32_t MediaIsInited(uint32_t uiIndex) {
  return ValidIndex(uiIndex) ? g_abInited[uiIndex].load() : 0;
}

int MediaSockInit(uint32_t uiIndex, uint32_t uiType, const char * /*pcName*/) {
  if (!ValidIndex(uiIndex) || uiType > kMediaSockOther) return -1;
  g_auiType[uiIndex].store(uiType);
  g_abInited[uiIndex].store(1);
  return 0;
}

int MediaSockUninit(uint32_t uiIndex) {
  if (!ValidIndex(uiIndex)) return -1;
  g_abInited[uiIndex].store(0);
  g_auiType[uiIndex].store(kMediaSockNormal);
  return 0;
}

int MediaSockSetType(uint32_t uiIndex, uint32_t uiType) {
  if (!ValidIndex(uiIndex) || uiType > kMediaSockOther) return -1;
  g_auiType[uiIndex].store(uiType);
  return 0;
}

int MediaStgBindTunnel(uint32_t uiIndex, uint32_t /*uiTunnels*/) {
  return ValidIndex(uiIndex) ? 0 : -1;
}

int MediaStgUnBindTunnel(uint32_t uiIndex) {
  return ValidIndex(uiIndex) ? 0 : -1;
}

uint32_t MediaStgGetTunnelBufSize(uint32_t /*uiIndex*/) {
  return 0;  // no tunnel, nothing buffered
}
