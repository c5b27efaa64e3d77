// A channel's transport: the RTP/RTCP socket pair (pre-opened, adopted or opened by the channel),
// its options, the packet send path, the RTP keep-alive thread, the secure-tunnel bookkeeping,
// the remote address change and the media-security entries. Every entry runs on the media task
// unless its comment says otherwise. Address texts are masked in every log line.
#include <arpa/inet.h>
#include <sys/time.h>

#include <cstring>

#include "mmv/mmv_internal.h"
#include "platform/plax_scoped_lock.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kSockBufSize = 500000;     // bytes; receive and send buffers
constexpr uint32_t kStgSockBufSize = 250000;  // bytes; the secure tunnel buffers itself
constexpr long kSockTimeOutSec = 3;           // send and receive time-outs of both sockets
constexpr uint32_t kKeepAliveTickMs = 50;
constexpr uint64_t kKeepAliveStartTicks = 600;  // the first 30 s ...
constexpr uint64_t kKeepAliveStartPeriod = 20;  // ... one keep-alive a second
// Above one tick's two sends (RTP and RTCP), each of which may block for the send time-out.
constexpr uint32_t kKeepAliveStopBoundMs = 2 * kSockTimeOutSec * 1000 + 1000;
constexpr uint32_t kSlowSendMs = 200;  // a send slower than this is logged
constexpr uint64_t kEcEveryPkts = 100;
constexpr uint64_t kRtpLogEveryPkts = 500;
constexpr uint64_t kRtpErrLogEvery = 200;
constexpr uint32_t kQosMax = 63;  // DSCP
constexpr uint32_t kPortMax = 0xFFFF;

// The RTP keep-alive packet: RTP version 2, payload type 120, sequence, timestamp and SSRC 0.
constexpr uint8_t kKeepAlivePkt[12] = {0x80, 0x78, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The EC packet: 0x40 0x61, six zero bytes, then the SSRC of the packet that triggered it.
constexpr uint8_t kEcPktHead[8] = {0x40, 0x61, 0, 0, 0, 0, 0, 0};
constexpr size_t kEcPktLen = 12;

// Guards the remote addresses of every socket record and each channel's pointer to its record:
// the media task changes them (and frees a record only after clearing the pointer under the lock)
// while the keep-alive threads, the pull threads and the engine's sending threads read them. The
// pull and sending threads send while they hold it, so that a record is not freed, nor its
// descriptors closed, in the middle of a send.
PLAX_MUTEX_S g_stAddrLock = PLAX_MUTEX_INITIALIZER;

std::atomic<uint32_t> g_uiStgSubTunnelInitCount{0};

void FillAddr(sockaddr_in *pstAddr, const char *pcAddr, uint16_t usPort) {
  memset(pstAddr, 0, sizeof(*pstAddr));
  pstAddr->sin_family = AF_INET;
  pstAddr->sin_port = htons(usPort);
  pstAddr->sin_addr.s_addr = PLAX_InetAddr(pcAddr);
}

const sockaddr *Sa(const sockaddr_in *pstAddr) {
  return reinterpret_cast<const sockaddr *>(pstAddr);
}

// The masked form of an address text; "" when it is not an address.
struct MaskedAddr {
  explicit MaskedAddr(const char *pcAddr) {
    (void)orv_filter_ipaddr_str(pcAddr, acText, sizeof(acText));
  }
  char acText[kMaskedAddrLen] = {};
};

struct MaskedSockAddr {
  explicit MaskedSockAddr(const sockaddr_in &stAddr) {
    char acDotted[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &stAddr.sin_addr, acDotted, sizeof(acDotted)) != nullptr)
      (void)orv_filter_ipaddr_str(acDotted, acText, sizeof(acText));
  }
  char acText[kMaskedAddrLen] = {};
};

void CloseSock(int *piSock) {
  if (*piSock < 0) return;
  (void)MediaCloseSock(kMediaIndexVideo, *piSock);
  *piSock = -1;
}

// Creates and binds one socket on the given address; -1 when either step fails.
int OpenBoundSock(uint32_t uiIndex, const sockaddr_in &stAddr, const char *pcWhat, int *piBindRet) {
  int iSock = MediaSocket(uiIndex, AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (iSock == -1)
    MMV_LOGE("err>socket %s err", pcWhat);
  else
    MMV_LOGI("socket %s ok", pcWhat);
  *piBindRet = MediaBind(kMediaIndexVideo, iSock, Sa(&stAddr), sizeof(stAddr));
  if (*piBindRet < 0) {
    MMV_LOGE("err>bind error:ret(%d)", *piBindRet);
    CloseSock(&iSock);
    return -1;
  }
  MMV_LOGI("bind ok");
  return iSock;
}

uint64_t NowMs() {
  return PLAX_GetSystemTime();
}

void SetSockTimeOut(int iSock, int iOption, const char *pcFail, const char *pcOk) {
  timeval stTime = {};
  stTime.tv_sec = kSockTimeOutSec;
  if (MediaSetSockOpt(kMediaIndexVideo, iSock, SOL_SOCKET, iOption, &stTime, sizeof(stTime)) != 0) {
    MMV_LOGE(pcFail, PLAX_GetLastSocketErr());
    return;
  }
  MMV_LOGI(pcOk, static_cast<int>(kSockTimeOutSec));
}

// Sets the channel's record pointer (media task).
void SetChannelSocket(MMVChannelInstance *pstMmv, MMVMediaSocket *pstSock) {
  PlaxScopedLock lock(&g_stAddrLock);
  pstMmv->pstMediaSocket = pstSock;
}

// Sends the keep-alive packet on both sockets of a record; the caller holds the address lock.
void SendEmptyLocked(const MMVMediaSocket *pstSock) {
  (void)MediaSendTo(kMediaIndexVideo, pstSock->iRtpSock, kKeepAlivePkt, sizeof(kKeepAlivePkt), 0,
                    Sa(&pstSock->stRemoteRtpAddr), 16);
  (void)MediaSendTo(kMediaIndexVideo, pstSock->iRtcpSock, kKeepAlivePkt, sizeof(kKeepAlivePkt), 0,
                    Sa(&pstSock->stRemoteRtcpAddr), 16);
}

void SetRemoteAddrs(MMVMediaSocket *pstSock, const char *pcAddr, uint16_t usPort) {
  sockaddr_in stRtp;
  sockaddr_in stRtcp;
  FillAddr(&stRtp, pcAddr, usPort);
  FillAddr(&stRtcp, pcAddr, static_cast<uint16_t>(usPort + 1));
  PlaxScopedLock lock(&g_stAddrLock);
  pstSock->stRemoteRtpAddr = stRtp;
  pstSock->stRemoteRtcpAddr = stRtcp;
}

// The keep-alive loop: one packet a second for the first 30 s, then one every interval.
void KeepAliveBody(MmvWorker *pstWorker) {
  MMVChannelInstance *pstMmv = pstWorker->pstMmv;
  // The channel and its record are reached only inside the gate, which is left for the sleep.
  MmvWorkerGate gate(pstWorker);
  if (!gate.Held()) return;
  const uint64_t ulPeriod = MmvKeepAliveTicks(pstMmv->uiKeepAliveInterval);
  uint64_t ulTick = 0;
  bool bStartPhase = true;
  while (!pstWorker->IsStopping()) {
    if (bStartPhase && ulTick <= kKeepAliveStartTicks) {
      if (ulTick % kKeepAliveStartPeriod == 0) VideoSendEmptyOnChannel(pstMmv);
      if (ulTick == kKeepAliveStartTicks) {
        bStartPhase = false;
        ulTick = 0;
      }
    } else if (ulTick % ulPeriod == 0) {
      VideoSendEmptyOnChannel(pstMmv);
    }
    ++ulTick;
    (void)gate.Leave();
    (void)PLAX_SleepMs(kKeepAliveTickMs);
    if (!gate.Enter()) return;
  }
}

// The checks of the media-security disable entries: 2 not initialised, 4 null, 1 not listed.
uint32_t CheckSrtpEntry(void *hMmv) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr) {
    MMV_LOGE("hMmv is null!");
    return MMV_ERR_PARAM;
  }
  return MmvCheckListed(static_cast<MMVChannelInstance *>(hMmv));
}

}  // namespace

uint64_t MmvKeepAliveTicks(uint32_t uiIntervalSec) {
  // 64-bit: an interval of more than 4294967 s overflows 32 bits; 0 would divide by zero.
  const uint64_t ulTicks = static_cast<uint64_t>(uiIntervalSec) * 1000u / kKeepAliveTickMs;
  return ulTicks == 0 ? 1 : ulTicks;
}

uint32_t orv_filter_ipaddr_str(const char *pcAddr, char *pcOut, uint32_t uiOutSize) {
  constexpr size_t kWorkLen = 46;
  if (pcAddr == nullptr || pcOut == nullptr || uiOutSize < kWorkLen) return 1;
  memset(pcOut, 0, uiOutSize);
  const size_t uiLen = strnlen(pcAddr, kWorkLen);
  if (uiLen < 7 || uiLen > 45) return 1;
  const bool bV6 = memchr(pcAddr, ':', uiLen) != nullptr;
  const bool bV4 = !bV6 && memchr(pcAddr, '.', uiLen) != nullptr;
  if (!bV4 && !bV6) return 1;
  if (bV4 && uiLen > 15) return 1;
  if (bV6 && uiLen < 15) return 1;
  const char cSep = bV4 ? '.' : ':';
  const size_t uiMaxParts = bV4 ? 4 : 10;
  const size_t uiMaxPartLen = bV4 ? 3 : 4;
  char aacPart[10][5] = {};
  size_t uiParts = 0;
  size_t i = 0;
  while (i < uiLen && uiParts < uiMaxParts) {
    while (i < uiLen && pcAddr[i] == cSep)
      ++i;
    if (i == uiLen) break;
    size_t uiStart = i;
    while (i < uiLen && pcAddr[i] != cSep)
      ++i;
    if (i - uiStart > uiMaxPartLen) return 1;
    memcpy(aacPart[uiParts], pcAddr + uiStart, i - uiStart);
    ++uiParts;
  }
  int iRet = -1;
  if (bV4 && uiParts == 4)
    iRet = sprintf_s(pcOut, uiOutSize, "%s.%s.%s.%s", aacPart[0], "**", "**", aacPart[3]);
  else if (bV6 && uiParts == 8)
    iRet = sprintf_s(pcOut, uiOutSize, "%s:%s:%s:%s:%s:%s:%s:%s", aacPart[0], aacPart[1], "****",
                     "****", "****", "****", aacPart[6], aacPart[7]);
  else if (bV6 && uiParts == 10)
    iRet =
        sprintf_s(pcOut, uiOutSize, "%s:%s:%s:%s:%s:%s:%s:%s:%s:%s", aacPart[0], aacPart[1], "****",
                  "****", "****", "****", aacPart[6], aacPart[7], aacPart[8], aacPart[9]);
  else
    return 1;
  return iRet < 0 ? 1 : 0;
}

void SetTransParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams) {
  const tagMMVTRANS &stTrans = pstParams->stTrans;
  pstMmv->bEnableIPV6 = stTrans.uiIpType == 23 ? 1 : 0;
  if (strncpy_s(pstMmv->acLocalAddr, sizeof(pstMmv->acLocalAddr), stTrans.acLocalAddr,
                sizeof(stTrans.acLocalAddr) - 1) != 0 ||
      strncpy_s(pstMmv->acRemoteAddr, sizeof(pstMmv->acRemoteAddr), stTrans.acRemoteAddr,
                sizeof(stTrans.acRemoteAddr) - 1) != 0)
    MMV_LOGE("strcpy_s fail!");
  pstMmv->usLocalPort = stTrans.usLocalPort;
  pstMmv->usRemotePort = stTrans.usRemotePort;
  pstMmv->ulTransOption = stTrans.ulOption;
  pstMmv->uiMtu = stTrans.uiMtu;
  memset(pstMmv->aulSendTiming, 0, sizeof(pstMmv->aulSendTiming));
}

uint32_t SetOtherSocketParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams,
                             uint64_t ulSwitch) {
  if (pstMmv->enCaptureType == MMV_CAPTURE_VELAUX) {
    MMV_LOGI("vel encoder not need socket");
    return 0;
  }
  auto *pstPre = reinterpret_cast<MMVMediaSocket *>(static_cast<uintptr_t>(pstParams->pSocket));
  if (pstPre != nullptr) {
    MaskedSockAddr stRtp(pstPre->stLocalRtpAddr);
    MaskedSockAddr stRtcp(pstPre->stLocalRtcpAddr);
    MMV_LOGI("socket(rtp:%08x %s %d, rtcp:%08x %s %d)", static_cast<unsigned>(pstPre->iRtpSock),
             stRtp.acText, ntohs(pstPre->stLocalRtpAddr.sin_port),
             static_cast<unsigned>(pstPre->iRtcpSock), stRtcp.acText,
             ntohs(pstPre->stLocalRtcpAddr.sin_port));
    pstMmv->bExtSocket = 1;
    SetChannelSocket(pstMmv, pstPre);
    MaskedAddr stRemote(pstMmv->acRemoteAddr);
    MMV_LOGI("remote addr=%s:%u", stRemote.acText, static_cast<unsigned>(pstMmv->usRemotePort));
    SetRemoteAddrs(pstPre, pstMmv->acRemoteAddr, pstMmv->usRemotePort);
  } else {
    MMV_LOGE("err>no socket input");
    pstMmv->bExtSocket = 0;
    if (VideoOpenMediaSocket(pstMmv) != 1) {
      MMV_LOGE("err>VideoOpenMediaSocket()");
      return 1;
    }
    MMV_LOGI("VideoOpenMediaSocket ok(%x,%x)",
             static_cast<unsigned>(pstMmv->pstMediaSocket->iRtpSock),
             static_cast<unsigned>(pstMmv->pstMediaSocket->iRtcpSock));
  }
  MMVMediaSocket *pstSock = pstMmv->pstMediaSocket;
  const uint32_t uiType = MediaGetType(kMediaIndexVideo);
  if (uiType != kMediaSockQsn) {
    const uint32_t uiBuf = uiType == kMediaSockStg ? kStgSockBufSize : kSockBufSize;
    if (MediaSetSockOpt(kMediaIndexVideo, pstSock->iRtpSock, SOL_SOCKET, SO_RCVBUF, &uiBuf,
                        sizeof(uiBuf)) != 0)
      MMV_LOGE("err>SO_RCVBUF");
    if (MediaSetSockOpt(kMediaIndexVideo, pstSock->iRtpSock, SOL_SOCKET, SO_SNDBUF, &uiBuf,
                        sizeof(uiBuf)) != 0)
      MMV_LOGE("err>SO_SNDBUF");
    SetSockTimeOut(pstSock->iRtpSock, SO_SNDTIMEO, "err>rtp SO_SNDTIMEO :ret(%d)",
                   "send rtp timeout:%d");
    SetSockTimeOut(pstSock->iRtcpSock, SO_SNDTIMEO, "err>rtcp SO_SNDTIMEO :ret(%d)",
                   "send rtcp timeout:%d");
    SetSockTimeOut(pstSock->iRtpSock, SO_RCVTIMEO, "err>rtp SO_RCVTIMEO :ret(%d)",
                   "recv rtp timeout:%d");
    SetSockTimeOut(pstSock->iRtcpSock, SO_RCVTIMEO, "err>rtcp SO_RCVTIMEO :ret(%d)",
                   "recv rtcp timeout:%d");
  }
  if ((ulSwitch & MMV_PART_LOCAL_VIDEO) != 0) (void)VideoSetQos(pstMmv);
  MMV_LOGI("RETURN");
  return 0;
}

uint32_t VideoOpenMediaSocket(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>VideoOpenMediaSocket, input param is null");
    return 0;
  }
  if (pstMmv->bExtSocket != 0 || pstMmv->pstMediaSocket != nullptr) {
    MMV_LOGE("err>VideoOpenMediaSocket, sockets should not open");
    return 0;
  }
  auto *pstSock = static_cast<MMVMediaSocket *>(PLAX_MemMallocSetNull(sizeof(MMVMediaSocket)));
  if (pstSock == nullptr) {
    MMV_LOGE("MediaSocket malloc fail!");
    return 0;
  }
  FillAddr(&pstSock->stLocalRtpAddr, pstMmv->acLocalAddr, pstMmv->usLocalPort);
  FillAddr(&pstSock->stLocalRtcpAddr, pstMmv->acLocalAddr,
           static_cast<uint16_t>(pstMmv->usLocalPort + 1));
  FillAddr(&pstSock->stRemoteRtpAddr, pstMmv->acRemoteAddr, pstMmv->usRemotePort);
  FillAddr(&pstSock->stRemoteRtcpAddr, pstMmv->acRemoteAddr,
           static_cast<uint16_t>(pstMmv->usRemotePort + 1));
  int iBind = 0;
  pstSock->iRtpSock = MediaSocket(kMediaIndexVideo, AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (pstSock->iRtpSock == -1)
    MMV_LOGE("err>VideoOpenMediaSocket, socket RTP err");
  else
    MMV_LOGI("VideoOpenMediaSocket, socket RTP ok");
  iBind = MediaBind(kMediaIndexVideo, pstSock->iRtpSock, Sa(&pstSock->stLocalRtpAddr), 16);
  if (iBind < 0)
    MMV_LOGE("err>VideoOpenMediaSocket, bind RTP err ret(%d)", iBind);
  else
    MMV_LOGI("VideoOpenMediaSocket, bind RTP ok");
  pstSock->iRtcpSock = MediaSocket(kMediaIndexVideo, AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (pstSock->iRtcpSock == -1)
    MMV_LOGE("err>VideoOpenMediaSocket, socket RTCP err ret(%d)", pstSock->iRtcpSock);
  else
    MMV_LOGI("VideoOpenMediaSocket, socket RTCP ok");
  iBind = MediaBind(kMediaIndexVideo, pstSock->iRtcpSock, Sa(&pstSock->stLocalRtcpAddr), 16);
  if (iBind < 0)
    MMV_LOGE("err>VideoOpenMediaSocket, bind RTCP err ret(%d)", iBind);
  else
    MMV_LOGI("VideoOpenMediaSocket, bind RTCP ok");
  SetChannelSocket(pstMmv, pstSock);
  MMV_LOGI("VideoOpenMediaSocket(%p,%d,%d)", static_cast<void *>(pstMmv), pstSock->iRtpSock,
           pstSock->iRtcpSock);
  MMV_LOGD("RETURN");
  return 1;
}

uint32_t VideoCloseMediaSocket(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>VideoCloseMediaSocket, input param is null");
    return 0;
  }
  if (pstMmv->bExtSocket != 0 || pstMmv->pstMediaSocket == nullptr) {
    MMV_LOGE("err>VideoCloseMediaSocket, sockets should not close");
    return 0;
  }
  MMVMediaSocket *pstSock = pstMmv->pstMediaSocket;
  SetChannelSocket(pstMmv, nullptr);  // no other thread reaches the record from here on
  if (pstSock->iRtpSock != -1) {
    MMV_LOGE("err>VideoCloseMediaSocket, closesocket RTP");
    CloseSock(&pstSock->iRtpSock);
  }
  if (pstSock->iRtcpSock != -1) {
    MMV_LOGE("err>VideoCloseMediaSocket, closesocket RTCP");
    CloseSock(&pstSock->iRtcpSock);
  }
  (void)PLAX_MemFree(pstSock);
  MMV_LOGI("RETURN");
  return 1;
}

void VideoReleaseAdoptedSocket(MMVChannelInstance *pstMmv) {
  if (pstMmv->bExtSocket == 0) return;
  SetChannelSocket(pstMmv, nullptr);
  pstMmv->bExtSocket = 0;
  MMV_LOGI("adopted sockets given back to their owner");
}

void VideoSendEmptyOnChannel(MMVChannelInstance *pstMmv) {
  PlaxScopedLock lock(&g_stAddrLock);
  if (pstMmv->pstMediaSocket != nullptr) SendEmptyLocked(pstMmv->pstMediaSocket);
}

int VideoSetQos(MMVChannelInstance *pstMmv) {
  if (pstMmv == nullptr) {
    MMV_LOGE("err>input is null");
    return -1;
  }
  if (pstMmv->iQos < 0 || pstMmv->iQos > static_cast<int32_t>(kQosMax)) {
    MMV_LOGE("err>qos not right:%d", pstMmv->iQos);
    return -1;
  }
  if (pstMmv->pstMediaSocket == nullptr) {
    MMV_LOGE("err>socket is null");
    return -1;
  }
  MMV_LOGI("socket qos: %d", pstMmv->iQos);
  const int iTos = pstMmv->iQos << 2;
  const int iRtp = MediaSetSockOpt(kMediaIndexVideo, pstMmv->pstMediaSocket->iRtpSock, IPPROTO_IP,
                                   IP_TOS, &iTos, sizeof(iTos));
  const int iRtcp = MediaSetSockOpt(kMediaIndexVideo, pstMmv->pstMediaSocket->iRtcpSock, IPPROTO_IP,
                                    IP_TOS, &iTos, sizeof(iTos));
  if (iRtp == 0 && iRtcp == 0) return 0;
  MMV_LOGE("err>failed to set qos:rtp ret(%d), rtcp ret(%d)", iRtp, iRtcp);
  return -1;
}

void VideoClearQos() {
  MMV_LOGI("socket qos clear");
}

void mmvStartRTPKeepAliveThread(MMVChannelInstance *pstMmv) {
  if (pstMmv->pstKeepAlive != nullptr || pstMmv->pstMediaSocket == nullptr ||
      pstMmv->uiKeepAliveInterval == 0)
    return;
  MMV_LOGI("bexit(%d) keepAlive timer(%u)", 0, pstMmv->uiKeepAliveInterval);
  pstMmv->pstKeepAlive = MmvWorkerStart(pstMmv, KeepAliveBody);
  if (pstMmv->pstKeepAlive == nullptr) MMV_LOGE("err>keep-alive thread not started");
}

void mmvStopRTPKeepAliveThread(MMVChannelInstance *pstMmv) {
  if (pstMmv->pstKeepAlive == nullptr) return;
  MMV_LOGI("bexit(%d) thread handle(%p)", 1, static_cast<void *>(pstMmv->pstKeepAlive));
  if (MmvWorkerStop(pstMmv->pstKeepAlive, kKeepAliveStopBoundMs) != 0)
    MMV_LOGE("err>keep-alive thread did not end in %u ms", kKeepAliveStopBoundMs);
  pstMmv->pstKeepAlive = nullptr;
}

uint32_t VideoGetSsrc(const uint8_t *pucPkt, uint32_t uiLen, uint32_t bIsRtcp) {
  if (pucPkt == nullptr) {
    MMV_LOGE("pucPktBuf(%x) is null ssrc is 0", 0u);
    return 0;
  }
  const uint32_t uiMin = bIsRtcp != 0 ? 8 : 12;
  if (uiLen < uiMin) {
    if (bIsRtcp != 0)
      MMV_LOGE("RTCP uiPktLen(%u) < 8 ssrc is 0", uiLen);
    else
      MMV_LOGE("RTP uiPktLen(%u) < 12 ssrc is 0", uiLen);
    return 0;
  }
  uint32_t uiSsrc = 0;
  memcpy(&uiSsrc, pucPkt + (bIsRtcp != 0 ? 4 : 8), sizeof(uiSsrc));  // as it lies in the packet
  return uiSsrc;
}

void VideoSendECPacket(int iSock, const sockaddr_in *pstPeer, uint32_t uiSsrc) {
  if (iSock < 0 || pstPeer == nullptr || Mmv().bEnableECPkt.load() == 0) return;
  uint8_t aucPkt[kEcPktLen];
  memcpy(aucPkt, kEcPktHead, sizeof(kEcPktHead));
  if (memcpy_s(aucPkt + sizeof(kEcPktHead), kEcPktLen - sizeof(kEcPktHead), &uiSsrc,
               sizeof(uiSsrc)) != 0) {
    MMV_LOGE("mem cpy fail!");
    return;
  }
  (void)MediaSendTo(kMediaIndexVideo, iSock, aucPkt, kEcPktLen, 0, Sa(pstPeer), 16);
}

// The packet callback of a channel that sends through its own sockets (engine sending thread).
void VideoEncoderSendProc(uint64_t uiUserID, int iType, const uint8_t *pucData, uint32_t uiLength,
                          int /*iFlag*/) {
  auto *pstMmv = reinterpret_cast<MMVChannelInstance *>(static_cast<uintptr_t>(uiUserID));
  PlaxScopedLock lock(&g_stAddrLock);
  const MMVMediaSocket *pstSock = pstMmv != nullptr ? pstMmv->pstMediaSocket : nullptr;
  if (pstSock == nullptr || pucData == nullptr) {
    MMV_LOGE("err>pstMmv(%x),pstMediaSocket or pucPktBuf(%x) is null",
             static_cast<unsigned>(uiUserID),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pucData)));
    return;
  }
  const sockaddr_in stRtp = pstSock->stRemoteRtpAddr;
  const sockaddr_in stRtcp = pstSock->stRemoteRtcpAddr;
  if (iType == 0) {
    const uint64_t ulCount = static_cast<uint64_t>(pstMmv->ulRtpSendCount.load());
    if (ulCount % kEcEveryPkts == 0)
      VideoSendECPacket(pstSock->iRtpSock, &stRtp, VideoGetSsrc(pucData, uiLength, 0));
    const uint64_t ulStart = NowMs();
    const int iRet =
        MediaSendTo(kMediaIndexVideo, pstSock->iRtpSock, pucData, uiLength, 0, Sa(&stRtp), 16);
    const uint64_t ulUsed = NowMs() - ulStart;
    MaskedSockAddr stPeer(stRtp);
    if (ulUsed > kSlowSendMs) {
      MMV_LOGE("RTP sendto use %llu ms", static_cast<unsigned long long>(ulUsed));
      MMV_LOGE("send no:%d,len:%d,ip:%s,port:%d, iRet:%d", static_cast<int>(ulCount),
               static_cast<int>(uiLength), stPeer.acText, ntohs(stRtp.sin_port), iRet);
    }
    if (ulCount % kRtpLogEveryPkts == 0) {
      MMV_LOGI("%s", MmvCaptureTypeText(pstMmv->enCaptureType));
      MMV_LOGI("send no:%d,len:%d,ip:%s,port:%d, iRet:%d", static_cast<int>(ulCount),
               static_cast<int>(uiLength), stPeer.acText, ntohs(stRtp.sin_port), iRet);
    }
    pstMmv->ulRtpSendCount.fetch_add(1);
    if (iRet < 0) {
      const int64_t lErr = pstMmv->ulRtpSendErrCount.fetch_add(1);
      if (static_cast<uint64_t>(lErr) % kRtpErrLogEvery == 0)
        MMV_LOGE("err>SendRtp -- iRet:%d, send:%lld, err:%lld", iRet,
                 static_cast<long long>(ulCount + 1), static_cast<long long>(lErr + 1));
    }
    return;
  }
  if (static_cast<uint64_t>(pstMmv->ulRtcpSendCount.load()) % kEcEveryPkts == 0)
    VideoSendECPacket(pstSock->iRtcpSock, &stRtcp, VideoGetSsrc(pucData, uiLength, 1));
  const uint64_t ulStart = NowMs();
  const int iRet =
      MediaSendTo(kMediaIndexVideo, pstSock->iRtcpSock, pucData, uiLength, 0, Sa(&stRtcp), 16);
  const uint64_t ulUsed = NowMs() - ulStart;
  if (ulUsed > kSlowSendMs)
    MMV_LOGE("RTCP sendto use %llu ms iRet:%d", static_cast<unsigned long long>(ulUsed), iRet);
  if (iRet < 0) MMV_LOGE("err>SendRtcp  -- iRet:%d, sendto", iRet);
  pstMmv->ulRtcpSendCount.fetch_add(1);
}

int VideoStgGetSockLen(uint64_t uiUserID) {
  auto *pstMmv = reinterpret_cast<MMVChannelInstance *>(static_cast<uintptr_t>(uiUserID));
  if (pstMmv == nullptr) {
    MMV_LOGE("err>pstMmv(%x) is null", 0u);
    return 0;
  }
  const uint32_t uiIndex =
      pstMmv->enCaptureType == MMV_CAPTURE_DATA ? kMediaIndexData : kMediaIndexVideo;
  return static_cast<int>(MediaStgGetTunnelBufSize(uiIndex));
}

extern "C" {

uint32_t MMVPreOpen(void **phPreOpen, tagMMVPREOPENPARAMS *pstParams) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (phPreOpen == nullptr || pstParams == nullptr || pstParams->acAddr[0] == '\0' ||
      static_cast<int32_t>(pstParams->uiRange) <= 0) {
    MMV_LOGE("param is invalid!");
    return MMV_ERR_PARAM;
  }
  char acAddr[MMV_ADDR_LEN] = {};
  memcpy(acAddr, pstParams->acAddr, sizeof(acAddr) - 1);
  MaskedAddr stMasked(acAddr);
  MMV_LOGI("addr:%s, port:%u, range:%u bMainVdieo:%d", stMasked.acText,
           static_cast<unsigned>(pstParams->usPort), pstParams->uiRange,
           static_cast<int>(pstParams->bMainVdieo));
  pstParams->uiRange &= ~1u;
  auto *pstSock = static_cast<MMVMediaSocket *>(PLAX_MemMallocSetNull(sizeof(MMVMediaSocket)));
  if (pstSock == nullptr) {
    MMV_LOGE("err>MediaSocket malloc fail!");
    return MMV_ERR_NO_MEMORY;
  }
  const uint32_t uiIndex = pstParams->bMainVdieo != 0 ? kMediaIndexVideo : kMediaIndexData;
  const uint32_t uiBase = pstParams->usPort;
  // A 32-bit offset, and only pairs whose RTCP port still is a port: the search always ends.
  for (uint32_t i = 0; i < pstParams->uiRange && uiBase + i + 1 <= kPortMax; i += 2) {
    MMV_LOGI("for:%d", static_cast<int>(i));
    FillAddr(&pstSock->stLocalRtpAddr, acAddr, static_cast<uint16_t>(uiBase + i));
    FillAddr(&pstSock->stLocalRtcpAddr, acAddr, static_cast<uint16_t>(uiBase + i + 1));
    int iRtpBind = 0;
    int iRtcpBind = 0;
    pstSock->iRtpSock = OpenBoundSock(uiIndex, pstSock->stLocalRtpAddr, "RTP", &iRtpBind);
    pstSock->iRtcpSock = OpenBoundSock(uiIndex, pstSock->stLocalRtcpAddr, "RTCP", &iRtcpBind);
    if (pstSock->iRtpSock >= 0 && pstSock->iRtcpSock >= 0) {
      pstParams->usPort = static_cast<uint16_t>(uiBase + i);
      *phPreOpen = pstSock;
      if (MediaGetType(kMediaIndexVideo) == kMediaSockStg) {
        sockaddr_in stBound = {};
        uint32_t uiLen = sizeof(stBound);
        if (MediaGetSockName(kMediaIndexVideo, pstSock->iRtpSock,
                             reinterpret_cast<sockaddr *>(&stBound), &uiLen) == 0) {
          char acDotted[INET_ADDRSTRLEN] = {};
          (void)inet_ntop(AF_INET, &stBound.sin_addr, acDotted, sizeof(acDotted));
          MaskedAddr stBoundMasked(acDotted);
          MMV_LOGI("stg fd:%d, addr(%s, %d)", pstSock->iRtpSock, stBoundMasked.acText,
                   ntohs(stBound.sin_port));
          if (strcpy_s(pstParams->acAddr, sizeof(pstParams->acAddr), acDotted) != 0)
            MMV_LOGE("strcpy_s fail!");
        }
      }
      MaskedAddr stFinal(pstParams->acAddr);
      MMV_LOGI("MMVPreOpen(%s,%d) hPmmv(%p)", stFinal.acText, pstParams->usPort,
               static_cast<void *>(pstSock));
      MMV_LOGI("RETURN");
      return MMV_OK;
    }
    if (pstSock->iRtpSock >= 0) {
      MMV_LOGE("err>rtcp bind error:ret(%d), close rtp socket", iRtcpBind);
      CloseSock(&pstSock->iRtpSock);
    } else if (pstSock->iRtcpSock >= 0) {
      MMV_LOGE("err>rtp bind error:ret(%d), close rtcp socket", iRtpBind);
      CloseSock(&pstSock->iRtcpSock);
    } else {
      MMV_LOGE("err>rtp & rtcp bind error rtp ret:%d, rtcp ret:%d", iRtpBind, iRtcpBind);
    }
  }
  (void)PLAX_MemFree(pstSock);
  MMV_LOGE("MMVPreOpen err:no port can be used");
  return MMV_ERR_FAILED;
}

uint32_t MMVPostClose(void *hPreOpen) {
  MMV_LOGI("MMVPostClose(%08X)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hPreOpen)));
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hPreOpen == nullptr) {
    MMV_LOGE("hPMMV is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  auto *pstSock = static_cast<MMVMediaSocket *>(hPreOpen);
  CloseSock(&pstSock->iRtpSock);
  CloseSock(&pstSock->iRtcpSock);
  (void)PLAX_MemFree(pstSock);
  MMV_LOGI("RETURN");
  return MMV_OK;
}

void MMVSendEmptyPacket(void *hPreOpen) {
  if (hPreOpen == nullptr) {
    MMV_LOGE("hPMMV is null!");
    return;
  }
  PlaxScopedLock lock(&g_stAddrLock);
  SendEmptyLocked(static_cast<const MMVMediaSocket *>(hPreOpen));
}

uint32_t MMVInitTunnel(uint32_t uiType) {
  MMV_LOGI("MMVInitTunnel:%u", uiType);
  MMV_LOGI("enType:%d(0:normal, 1:qsn, 2:stg)", static_cast<int>(uiType));
  int iRet = 0;
  if (MediaIsInited(kMediaIndexVideo) != 0) {
    iRet = MediaSockSetType(kMediaIndexVideo, uiType);
    if (iRet == 0) MMV_LOGI("MediaSockSetType ok");
  } else {
    iRet = MediaSockInit(kMediaIndexVideo, uiType, "MMVInit");
    if (iRet == 0) MMV_LOGI("MediaSockInit ok");
  }
  if (iRet != 0) {
    MMV_LOGE("err>MMVInitTunnel error");
    return MMV_ERR_FAILED;
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVStgInitSubTunnel(void) {
  if (MediaGetType(kMediaIndexVideo) != kMediaSockStg) return MMV_OK;
  const uint32_t uiCount = g_uiStgSubTunnelInitCount.load();
  if (uiCount == 0xFFFFFFFFu) {
    MMV_LOGE("err->g_uiStgSubTunnelInitCount is max");
    return MMV_ERR_FAILED;
  }
  if (uiCount == 0) {
    MMV_LOGI("stg bind 0 video tunnels return:%d", MediaStgBindTunnel(kMediaIndexVideo, 0));
    MMV_LOGI("stg bind 0 data tunnels return:%d", MediaStgBindTunnel(kMediaIndexData, 0));
  } else {
    MMV_LOGI("no need start & bind tunnels InitCount:%d", static_cast<int>(uiCount));
  }
  g_uiStgSubTunnelInitCount.store(uiCount + 1);
  return MMV_OK;
}

uint32_t MMVStgUninitSubTunnel(void) {
  if (MediaGetType(kMediaIndexVideo) != kMediaSockStg) return MMV_OK;
  const uint32_t uiCount = g_uiStgSubTunnelInitCount.load();
  if (uiCount == 0) {
    MMV_LOGE("err->g_uiStgSubTunnelInitCount is 0");
    return MMV_ERR_FAILED;
  }
  if (uiCount == 1) {
    MMV_LOGI("stg unbind data tunnels return:%d", MediaStgUnBindTunnel(kMediaIndexData));
    MMV_LOGI("stg unbind video tunnels return:%d", MediaStgUnBindTunnel(kMediaIndexVideo));
  } else {
    MMV_LOGI("no need stop & unbind tunnels InitCount:%d", static_cast<int>(uiCount));
  }
  g_uiStgSubTunnelInitCount.store(uiCount - 1);
  return MMV_OK;
}

uint32_t MMVStgBindSubTunnel(uint32_t bData, uint32_t uiTunnels) {
  if (MediaGetType(kMediaIndexVideo) != kMediaSockStg) return MMV_OK;
  if (bData != 0)
    MMV_LOGI("stg bind %d data tunnels return:%d", static_cast<int>(uiTunnels),
             MediaStgBindTunnel(kMediaIndexData, uiTunnels));
  else
    MMV_LOGI("stg bind %d video tunnels return:%d", static_cast<int>(uiTunnels),
             MediaStgBindTunnel(kMediaIndexVideo, uiTunnels));
  return MMV_OK;
}

uint32_t MMVSetRemoteAddr(void *hMmv, tagMMVTRANS *pstTrans) {
  MMV_LOGI("SetRemoteAddr(%x,%x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstTrans)));
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr || pstTrans == nullptr) {
    MMV_LOGE("hMmv or pstTrans is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  const uint32_t uiListed = MmvCheckListed(pstMmv);
  if (uiListed != MMV_OK) return uiListed;
  if (pstMmv->pstMediaSocket == nullptr) {
    MMV_LOGE("err>no socket to set the remote address on");
    return MMV_ERR_FAILED;
  }
  char acRemote[MMV_ADDR_LEN] = {};
  memcpy(acRemote, pstTrans->acRemoteAddr, sizeof(acRemote) - 1);
  SetRemoteAddrs(pstMmv->pstMediaSocket, acRemote, pstTrans->usRemotePort);
  MaskedAddr stMasked(acRemote);
  MMV_LOGI("SetRemoteAddr(%s,%d) success", stMasked.acText, pstTrans->usRemotePort);
  return MMV_OK;
}

uint32_t MMVModifyTrans(void *hMmv, tagMMVTRANS *pstTrans) {
  MMV_LOGI("enter(%08x,%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstTrans)));
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVSetRecvMultiplexMode(uint32_t, uint32_t, uint32_t, uint32_t) {
  return MMV_OK;
}

uint32_t MMVSetClientKeepAlive(uint32_t, uint32_t, uint32_t, uint8_t, void *) {
  return MMV_OK;
}

uint32_t MMVEnableSrtpInfo(void *hMmv, tagMMVSRTPPARAMS *pstSrtpParams, uint32_t bIsSend) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (hMmv == nullptr || pstSrtpParams == nullptr) {
    MMV_LOGE("hMmv or pstSrtpParams is null!");
    return MMV_ERR_PARAM;
  }
  MMV_LOGI("MMVEnableSrtpInfo(%08x,%08x) bIsSend(%d) updateflag(%d)",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstSrtpParams)),
           static_cast<int>(bIsSend), static_cast<int>(pstSrtpParams->bUpdate));
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  const uint32_t uiListed = MmvCheckListed(pstMmv);
  if (uiListed != MMV_OK) return uiListed;
  // The engine takes no media-security settings from this module: the key is not copied
  // anywhere, only the send state is noted.
  if (bIsSend != 0 && (pstSrtpParams->bUpdate != 0 || pstMmv->bSrtpSend == 0)) {
    MMV_LOGI("VXE_V_Encoder_SetSrtpParams: hEncChannel:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
    pstMmv->bSrtpSend = 1;
    MMV_LOGI("VXE_V_Encoder_SetSrtcpParams: hEncChannel:%x",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstMmv->hEncChannel)));
  }
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVDisableSrtpSend(void *hMmv) {
  MMV_LOGI("MMVDisableSrtpSend(%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)));
  const uint32_t uiCheck = CheckSrtpEntry(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  MMV_LOGI("VXE_V_Encoder_SetSrtpParams:");
  MMV_LOGI("VXE_V_Encoder_SetSrtcpParams:");
  pstMmv->bSrtpSend = 0;
  MMV_LOGI("RETURN");
  return MMV_OK;
}

uint32_t MMVDisableSrtpRecv(void *hMmv) {
  MMV_LOGI("MMVDisableSrtpRecv(%08x)", static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)));
  const uint32_t uiCheck = CheckSrtpEntry(hMmv);
  if (uiCheck != MMV_OK) return uiCheck;
  MMV_LOGI("RETURN");
  return MMV_OK;
}

}  // extern "C"
