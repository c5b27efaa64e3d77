// The TLS control channel to the receiver (port 4999): socket and TLS 1.2 set-up, the one send
// operation every control message goes through, the receive thread that cuts the stream into
// messages and runs their handlers, the heartbeat, and the close.
//
// Threads: the channel is opened on the HTTP select thread (inside the granted authorisation
// reply), messages are sent from the main, timer and receive threads, the receive thread reads,
// and the close runs on the main thread (tear-down) or the app's thread (shut-down). The TLS
// connection is used only under g_stCtrlTlsLock; the close is serialised by its own lock; the
// status words are atomics. Notifications and close requests go through the queues.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/common_api.h"
#include "common/util/byte_reader.h"
#include "media/media_api.h"
#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

constexpr uint16_t kFirstCtrlType = 20000;
constexpr uint16_t kEndCtrlType = 40004;
constexpr uint16_t kMsgConnect = 20000;
constexpr uint16_t kMsgHeartbeat = 20003;
constexpr uint16_t kReplyConnect = 21000;
constexpr uint16_t kReplyHeartbeat = 21003;
constexpr uint16_t kReceiverQuit = 21005;
constexpr uint16_t kConfState = 21014;
constexpr uint16_t kVersionInfo = 31000;
constexpr uint16_t kReverseCtrl = 36102;
constexpr uint16_t kConfUpdate = 40001;
constexpr uint16_t kConfSetResult = 40002;
constexpr uint16_t kConfQueryResult = 40003;
constexpr uint32_t kVersionInfoLen = 324;
constexpr uint32_t kVersionTextLen = 64;
constexpr uint32_t kConnectAccepted = 1;
constexpr int kConnectWaitMs = 5000;
constexpr int kHandshakeWaitMs = 6000;
constexpr int kWriteWaitMs =
    1000;  // a stalled peer holds a sender (the timer thread too) this long
constexpr int kReadPollMs = 1000;
constexpr uint32_t kReadRoundMax = 2048;
constexpr uint32_t kRecvSleepMs = 5;
constexpr uint32_t kKeepAliveMs = 2000;
constexpr uint32_t kMaxHeartMisses = 3;  // the fourth tick without a message closes
constexpr char kCipher[] = "ECDHE-RSA-AES256-GCM-SHA384";
constexpr size_t kMaxCaFiles = 32;
constexpr char kPemSuffix[] = ".pem";
constexpr int kSockBuf = 32768;

struct SslFree {
  void operator()(SSL *p) const { SSL_free(p); }
};
struct SslCtxFree {
  void operator()(SSL_CTX *p) const { SSL_CTX_free(p); }
};

struct CtrlChannel {
  // Taken by a writer over a whole frame, before the TLS lock (never after it).
  PlaxMutex stWriteLock;
  PlaxMutex stTlsLock;  // guards pstSsl and pstCtx (g_stCtrlTlsLock)
  SSL *pstSsl = nullptr;
  SSL_CTX *pstCtx = nullptr;
  // Counts every open and close of pstSsl (under stTlsLock): a writer that waited for the peer
  // tells its own session from a new one that happens to sit at the same address.
  uint64_t ulTlsGeneration = 0;
  PlaxMutex stCloseLock;  // serialises the open and close steps below
  std::atomic<int> iSocket{-1};
  PLAX_THREAD_T stThread{};
  bool bThread = false;  // under stCloseLock
  std::atomic<uint32_t> bRecRun{0};
  std::atomic<PLAX_TIMER_H> hKeepAlive{nullptr};
  std::atomic<uint32_t> uiHeartMiss{0};
  std::atomic<uint32_t> bHeartResponse{0};
  // The connection generation the channel was opened for, shifted up by one, with bit 0 set once
  // its loss was reported: one word, so that a report raised on an earlier connection (by a
  // sender or a heartbeat tick that outlived it) can neither take the current one's report nor
  // report anything itself.
  std::atomic<uint64_t> ulLossState{0};
  ProjectionClientCtrlBuffer stBuffer;  // the receive thread only
};

CtrlChannel g_stChannel;

// ---- Socket I/O without SIGPIPE: a BIO over send(MSG_NOSIGNAL) and recv ---------------------

int BioWrite(BIO *pstBio, const char *pcData, int iLen) {
  const int iFd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(pstBio)));
  const ssize_t lSent = send(iFd, pcData, static_cast<size_t>(iLen), MSG_NOSIGNAL);
  BIO_clear_retry_flags(pstBio);
  if (lSent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(pstBio);
  }
  return static_cast<int>(lSent);
}

int BioRead(BIO *pstBio, char *pcOut, int iLen) {
  const int iFd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(pstBio)));
  const ssize_t lRead = recv(iFd, pcOut, static_cast<size_t>(iLen), 0);
  BIO_clear_retry_flags(pstBio);
  if (lRead < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(pstBio);
  }
  return static_cast<int>(lRead);
}

long BioCtrl(BIO *, int iCmd, long, void *) {
  return iCmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO *pstBio) {
  BIO_set_init(pstBio, 1);
  return 1;
}

BIO_METHOD *NoSigpipeMethod() {
  static BIO_METHOD *s_pstMethod = [] {
    BIO_METHOD *pstMethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lumora ctrl");
    if (pstMethod != nullptr) {
      (void)BIO_meth_set_write(pstMethod, BioWrite);
      (void)BIO_meth_set_read(pstMethod, BioRead);
      (void)BIO_meth_set_ctrl(pstMethod, BioCtrl);
      (void)BIO_meth_set_create(pstMethod, BioCreate);
    }
    return pstMethod;
  }();
  return s_pstMethod;
}

// Waits for the socket's events at most iWaitMs; true when one came.
bool WaitSocket(int iFd, short sEvents, int iWaitMs) {
  pollfd stPoll{iFd, sEvents, 0};
  int iRet = 0;
  do {
    iRet = poll(&stPoll, 1, iWaitMs);
  } while (iRet < 0 && errno == EINTR);
  return iRet > 0;
}

// ---- Loss of the connection -----------------------------------------------------------------

uint64_t LossStateOf(uint32_t uiGeneration) {
  return static_cast<uint64_t>(uiGeneration) << 1;
}

bool ChannelLost() {
  return (g_stChannel.ulLossState.load() & 1u) != 0;
}

// The generation of the channel now open (or last opened).
uint32_t ChannelGeneration() {
  return static_cast<uint32_t>(g_stChannel.ulLossState.load() >> 1);
}

// Reports the loss of the connection of generation uiGeneration once: share status 3 with the
// reason, and the close request for that connection. Nothing for a connection that is not the
// channel's any more.
void ReportLoss(uint32_t uiReason, uint32_t uiGeneration) {
  uint64_t ulOpen = LossStateOf(uiGeneration);
  if (!g_stChannel.ulLossState.compare_exchange_strong(ulOpen, ulOpen | 1u)) {
    if ((ulOpen >> 1) != uiGeneration) {
      PC_LOG_INFO("loss of connection %u reported after it ended", uiGeneration);
    }
    return;
  }
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  const uint32_t uiStatus = pstTcp != nullptr ? pstTcp->nVelStatus.load()
                                              : static_cast<uint32_t>(PROJECTION_C_STATUS_FREE);
  if (uiStatus == PROJECTION_C_STATUS_DISCONNECTING) {
    PC_LOG_DEBUG("velclient is disconnecting now.");
    return;
  }
  if (uiStatus <= PROJECTION_C_STATUS_CONNECTING) {
    // Still connecting (or already closed): the attempt sees the loss
    // (ProjectionClientCtrlChannelLost) and reports its own failure, once. The share start-up
    // (token and verify) comes after the connect and is reported like any later loss.
    PC_LOG_ERR("ctrl channel lost while connecting");
    return;
  }
  // The loss is the last word of the connection: a play still starting on it hears nothing else.
  ProjectionClientShareConnectionEnds(false);
  // Conference requests still waiting are answered all the same, before the loss is told.
  ProjectionClientConferenceConnectionEnds(uiGeneration);
  uint32_t uiRet = ProjectionClientRequestClose(uiGeneration);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("send msg fail: %u", uiRet);
  uiRet = ProjectionClientNotifyShareStatus(LUMORA_SERV_NO_CONNECTION, uiReason);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify share status fail: %u", uiRet);
}

constexpr uint32_t kReasonLost = 2;
constexpr uint32_t kReasonReceiverEnded = 3;

// ---- Receiving --------------------------------------------------------------------------------

void LogIfFailed(uint32_t uiRet) {
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("server message not notified: %u", uiRet);
}

void ConferenceState(uint32_t uiState, uint32_t uiAux) {
  LogIfFailed(ProjectionClientNotifyConferenceState(uiState, uiAux));
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return;
  if (pstTcp->udwConfState.exchange(uiState) != uiState && uiState != 0) {
    const uint32_t uiRet =
        ProjectionClientUpdateMediaChannel(pstTcp->udwMediaSessionId.load(), uiState);
    if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("update media channel fail: 0x%x", uiRet);
  }
  (void)MEDIA_SetVelConfState(uiState);
}

// The version record: u32 system type, 64 bytes of version text, 256 bytes of download address.
void VersionInfo(const uint8_t *pucBody, uint32_t uiLen) {
  if (pucBody == nullptr || uiLen < kVersionInfoLen) {
    PC_LOG_ERR("GetDataLen: %u, VersionSize: %u", uiLen, kVersionInfoLen);
    return;
  }
  lumora::ByteReader stReader(pucBody, uiLen);
  uint32_t uiSysType = 0;
  char acVersion[kVersionTextLen + 1] = {};
  if (!stReader.ReadU32Le(&uiSysType) || !stReader.ReadBytes(acVersion, kVersionTextLen)) return;
  PC_LOG_DEBUG("pVerInfo->sysType:[%u], pVerInfo->versionInfo:[%s]", uiSysType, acVersion);
  // The app's body is the 64-byte text field; its last byte is kept a terminator.
  acVersion[kVersionTextLen - 1] = '\0';
  LogIfFailed(ProjectionClientNotifyUpgradeInfo(0, acVersion, kVersionTextLen));
}

// pUser: the receive thread's connection generation.
bool OnServerMessage(const ProjectionClientCtrlMsg &stMsg, void *pUser) {
  const uint32_t uiGeneration = *static_cast<const uint32_t *>(pUser);
  // Any message counts as a sign of life for the heartbeat.
  g_stChannel.uiHeartMiss.store(0);
  g_stChannel.bHeartResponse.store(1);
  // Once the loss is reported the connection is being closed: nothing more a receiver that has
  // quit sends (a capability reply, a share confirmation) starts anything against it.
  if (ChannelLost()) return true;
  switch (stMsg.usType) {
    case kReplyConnect:
      if (!stMsg.bCommand) return false;
      if (stMsg.uiValue1 != kConnectAccepted) {
        PC_LOG_ERR("Connect failed, reason: %u[4: busy]", stMsg.uiValue2);
        ReportLoss(kReasonReceiverEnded, uiGeneration);  // the receiver refused the channel
      }
      return true;
    case kReplyHeartbeat:
      return true;
    case kReceiverQuit:
      PC_LOG_INFO("ProjectionClientQuitConnection start");
      ReportLoss(kReasonReceiverEnded, uiGeneration);
      return true;
    case kConfUpdate:
      LogIfFailed(ProjectionClientNotifyConferenceUpdate(stMsg.pucBody, stMsg.uiBodyLen));
      return true;
    case kConfSetResult:
      LogIfFailed(
          ProjectionClientConferenceSetAnswered(uiGeneration, stMsg.pucBody, stMsg.uiBodyLen));
      return true;
    case kConfQueryResult:
      LogIfFailed(
          ProjectionClientConferenceQueryAnswered(uiGeneration, stMsg.pucBody, stMsg.uiBodyLen));
      return true;
    case kConfState:
      if (stMsg.bCommand) ConferenceState(stMsg.uiValue1, stMsg.uiValue2);
      return true;
    case kVersionInfo:
      VersionInfo(stMsg.pucBody, stMsg.uiBodyLen);
      return true;
    case kReverseCtrl:
      return true;  // reverse-control data is not used
    default:
      if (ProjectionClientOnShareMessage(stMsg)) return true;
      PC_LOG_WARN("server message %u not handled", stMsg.usType);
      return false;
  }
}

// One read round: at most kReadRoundMax bytes under the TLS lock. 0 goes on, 1 closes.
uint32_t ReadRound(uint32_t uiGeneration) {
  uint8_t aucBuf[PROJECTION_CTRL_BUF_LEN];
  size_t uiGot = 0;
  int iErr = SSL_ERROR_NONE;
  {
    PlaxScopedLock lock(g_stChannel.stTlsLock.Get());
    if (g_stChannel.pstSsl == nullptr) return PROJECTION_E_FAILED;
    while (uiGot < kReadRoundMax) {
      const int iRead =
          SSL_read(g_stChannel.pstSsl, aucBuf + uiGot, static_cast<int>(sizeof(aucBuf) - uiGot));
      if (iRead <= 0) {
        iErr = SSL_get_error(g_stChannel.pstSsl, iRead);
        break;
      }
      uiGot += static_cast<size_t>(iRead);
    }
  }
  if (uiGot != 0) {
    const uint32_t uiRet = g_stChannel.stBuffer.Add(aucBuf, uiGot, OnServerMessage, &uiGeneration);
    ProjectionClientWipe(aucBuf, uiGot);
    if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ctrl stream broken, closing");
    return uiRet;
  }
  if (iErr == SSL_ERROR_WANT_READ || iErr == SSL_ERROR_WANT_WRITE) return PROJECTION_E_OK;
  PC_LOG_ERR("Ssl error, SsErr=%d SockErr=%d", iErr, errno);
  return PROJECTION_E_FAILED;
}

// pArg: the connection generation of the channel the thread reads (each channel has its own
// thread, joined by the close before another channel is opened).
void *ThreadRecvCtrlPacket(void *pArg) {
  const auto uiGeneration = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pArg));
  PC_LOG_INFO("Thread recv ctrl packet enter");
  ProjectionClientMarkLiveThread();
  g_stChannel.stBuffer.Reset();
  ProjectionClientShareReset();
  while (g_stChannel.bRecRun.load() != 0) {
    const int iFd = g_stChannel.iSocket.load();
    if (iFd < 0) break;
    bool bReadable = false;
    {
      // Bytes TLS already holds need no wait.
      PlaxScopedLock lock(g_stChannel.stTlsLock.Get());
      bReadable = g_stChannel.pstSsl != nullptr && SSL_pending(g_stChannel.pstSsl) > 0;
    }
    if (!bReadable) bReadable = WaitSocket(iFd, POLLIN, kReadPollMs);
    if (bReadable && ReadRound(uiGeneration) != PROJECTION_E_OK) {
      PC_LOG_ERR("rec ctrl socket close: %d ", iFd);
      ReportLoss(kReasonLost, uiGeneration);
      break;
    }
    (void)PLAX_SleepMs(kRecvSleepMs);
  }
  ProjectionClientUnmarkLiveThread();
  PC_LOG_INFO("[thread]delete RecvTcpPack thread");
  return nullptr;
}

// ---- TLS set-up -------------------------------------------------------------------------------

bool EndsWithPem(const char *pcName) {
  const size_t uiLen = strlen(pcName);
  return uiLen > sizeof(kPemSuffix) - 1 &&
         strcmp(pcName + uiLen - (sizeof(kPemSuffix) - 1), kPemSuffix) == 0;
}

// Loads the ".pem" files of the directory as trusted CAs; the number loaded.
size_t LoadCaFiles(SSL_CTX *pstCtx, const char *pcDir) {
  if (pcDir[0] == '\0') return 0;
  PLAX_DIR_H hDir = PLAX_OpenDir(pcDir);
  if (hDir == nullptr) {
    PC_LOG_ERR("ca directory cannot be read");
    return 0;
  }
  size_t uiLoaded = 0;
  size_t uiSeen = 0;
  PLAX_DIRENT_S stEntry{};
  PLAX_DIRENT_S *pstEntry = nullptr;
  while (uiSeen < kMaxCaFiles && PLAX_ReadDir_S(hDir, &stEntry, &pstEntry) == 0 &&
         pstEntry != nullptr) {
    const char *acName = pstEntry->d_name;
    if (!EndsWithPem(acName)) continue;
    ++uiSeen;
    char acPath[512];
    if (snprintf_s(acPath, sizeof(acPath), sizeof(acPath) - 1, "%s/%s", pcDir, acName) < 0) {
      PC_LOG_ERR("get ca file error:%d", -1);
      continue;
    }
    if (SSL_CTX_load_verify_locations(pstCtx, acPath, nullptr) == 1) {
      ++uiLoaded;
    } else {
      PC_LOG_ERR("ca file %s refused", acName);
      ERR_clear_error();
    }
  }
  (void)PLAX_CloseDir(hDir);
  return uiLoaded;
}

uint32_t SslConnect(int iFd) {
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) {
    PC_LOG_ERR("get pstHttpClientGlbMngr err");
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("ssl connect enter");
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    PC_LOG_ERR("ctrl tls context fail");
    return PROJECTION_E_FAILED;
  }
  if (SSL_CTX_set_cipher_list(ctx.get(), kCipher) != 1) {
    PC_LOG_ERR("ctrl cipher list refused");
    return PROJECTION_E_FAILED;
  }
  stCfg.caCertpath[sizeof(stCfg.caCertpath) - 1] = '\0';
  const size_t uiCas = LoadCaFiles(ctx.get(), stCfg.caCertpath);
  // Verification on (the peer bit of the setting) fails closed: without a trusted CA no
  // receiver can pass.
  if ((stCfg.verifyMode & SSL_VERIFY_PEER) != 0) {
    if (uiCas == 0) {
      PC_LOG_ERR("verify mode on without a CA file");
      return PROJECTION_E_FAILED;
    }
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_verify_depth(ctx.get(), 5);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx.get()));
  BIO *pstBio = NoSigpipeMethod() != nullptr ? BIO_new(NoSigpipeMethod()) : nullptr;
  if (!ssl || pstBio == nullptr) {
    BIO_free(pstBio);
    return PROJECTION_E_FAILED;
  }
  BIO_set_data(pstBio, reinterpret_cast<void *>(static_cast<intptr_t>(iFd)));
  SSL_set_bio(ssl.get(), pstBio, pstBio);  // the connection owns the BIO now
  const uint64_t ulDeadline = PLAX_GetMonoTimeUs() / 1000 + kHandshakeWaitMs;
  for (;;) {  // bounded by the deadline
    const int iRet = SSL_connect(ssl.get());
    if (iRet == 1) break;
    const int iErr = SSL_get_error(ssl.get(), iRet);
    const uint64_t ulNow = PLAX_GetMonoTimeUs() / 1000;
    if ((iErr != SSL_ERROR_WANT_READ && iErr != SSL_ERROR_WANT_WRITE) || ulNow >= ulDeadline ||
        !WaitSocket(iFd, iErr == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                    static_cast<int>(ulDeadline - ulNow))) {
      PC_LOG_ERR("SSL_connect err %d, verify %ld", iErr, SSL_get_verify_result(ssl.get()));
      ERR_clear_error();
      return PROJECTION_E_FAILED;
    }
  }
  PlaxScopedLock lock(g_stChannel.stTlsLock.Get());
  g_stChannel.pstCtx = ctx.release();
  g_stChannel.pstSsl = ssl.release();
  ++g_stChannel.ulTlsGeneration;
  PC_LOG_INFO("ssl connect end");
  return PROJECTION_E_OK;
}

// Writes the whole frame or fails, within kWriteWaitMs. Writers take turns under the write lock
// (a frame is never interleaved with another); the TLS lock is held only around each SSL_write,
// never while waiting for a stalled peer to take bytes, so that the receive thread goes on
// reading the receiver's messages (and the heartbeat's answers) meanwhile.
uint32_t SslSend(const uint8_t *pucData, size_t uiLen) {
  PlaxScopedLock write(g_stChannel.stWriteLock.Get());
  int iErr = SSL_ERROR_NONE;
  bool bOk = true;
  SSL *pstSsl = nullptr;
  uint64_t ulGeneration = 0;
  uint32_t uiConnGeneration = 0;
  {
    // The channel's generation is stored before its TLS connection is, and the TLS connection
    // is cleared before the next channel is made: read together they name one connection.
    PlaxScopedLock lock(g_stChannel.stTlsLock.Get());
    pstSsl = g_stChannel.pstSsl;
    ulGeneration = g_stChannel.ulTlsGeneration;
    uiConnGeneration = ChannelGeneration();
  }
  if (pstSsl == nullptr) return PROJECTION_E_NO_TLS;
  const int iFd = g_stChannel.iSocket.load();
  const uint64_t ulDeadline = PLAX_GetMonoTimeUs() / 1000 + kWriteWaitMs;
  size_t uiDone = 0;
  while (uiDone < uiLen) {
    int iRet = 0;
    {
      PlaxScopedLock lock(g_stChannel.stTlsLock.Get());
      if (g_stChannel.ulTlsGeneration != ulGeneration) {
        // Closed (and maybe reopened) meanwhile: whoever closed it ends that connection, so
        // this is no loss to report.
        PC_LOG_INFO("ctrl channel closed while a frame was written");
        return PROJECTION_E_FAILED;
      }
      // A write that has to be repeated is repeated with the same bytes, as TLS requires.
      iRet = SSL_write(pstSsl, pucData + uiDone, static_cast<int>(uiLen - uiDone));
      if (iRet <= 0) iErr = SSL_get_error(pstSsl, iRet);
    }
    if (iRet > 0) {
      uiDone += static_cast<size_t>(iRet);
      continue;
    }
    const uint64_t ulNow = PLAX_GetMonoTimeUs() / 1000;
    if ((iErr != SSL_ERROR_WANT_READ && iErr != SSL_ERROR_WANT_WRITE) || ulNow >= ulDeadline ||
        !WaitSocket(iFd, iErr == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                    static_cast<int>(ulDeadline - ulNow))) {
      bOk = false;
      break;
    }
  }
  if (bOk) return PROJECTION_E_OK;
  PC_LOG_ERR("SSL_write failed SslErr=%d SockErr=%d ", iErr, errno);
  ERR_clear_error();
  ReportLoss(kReasonLost, uiConnGeneration);
  return PROJECTION_E_FAILED;
}

// pArg: the connection generation of the channel the heartbeat was started for.
int KeepAliveTimerProc(void *pArg) {
  const auto uiGeneration = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pArg));
  if (g_stChannel.ulLossState.load() != LossStateOf(uiGeneration)) return 0;  // lost or ended
  if (g_stChannel.bHeartResponse.load() == 0) {
    const uint32_t uiMiss = g_stChannel.uiHeartMiss.fetch_add(1) + 1;
    PC_LOG_WARN("Not receive the response of heart beat %u times!", uiMiss);
    if (uiMiss > kMaxHeartMisses) {
      ReportLoss(kReasonLost, uiGeneration);
      return 0;
    }
  }
  if (ProjectionClientSentTlsCtrlMessage(kMsgHeartbeat, 0, 0, nullptr) != PROJECTION_E_OK) {
    PC_LOG_ERR("SendCtrlMessageToDev[%u] send heart failed", kMsgHeartbeat);
  }
  g_stChannel.bHeartResponse.store(0);
  return 0;
}

void FreeKeepAlive() {
  PLAX_TIMER_H hTimer = g_stChannel.hKeepAlive.exchange(nullptr);
  if (hTimer == nullptr) return;
  const int iRet = PLAX_FreeRelTimer(hTimer);
  if (iRet != 0) PC_LOG_ERR("PLAX_FreeRelTimer keepalivetimer fail: %d", iRet);
}

}  // namespace

uint32_t ProjectionClientCreateTcpChannel(void) {
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstHttps == nullptr || pstTcp == nullptr) {
    PC_LOG_ERR("get tcp param fail");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock close(g_stChannel.stCloseLock.Get());
  if (g_stChannel.iSocket.load() >= 0) return PROJECTION_E_FAILED;  // one channel at a time
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_CONNECTING);
  uint32_t uiFamily = 0;
  {
    PlaxScopedLock lock(pstHttps->stTextLock.Get());
    uiFamily = pstHttps->stSelected.uiFamily;
  }
  const int iFd = PLAX_Socket(static_cast<int>(uiFamily), SOCK_STREAM, 0);
  if (iFd < 0) {
    PC_LOG_ERR("ctrl tcp socket create fail: 0x%x", static_cast<unsigned>(PLAX_GetLastErr()));
    return PROJECTION_E_NO_SOCKET;
  }
  int iOn = 1;
  if (PLAX_IoctlSocket(iFd, PLAX_FIONBIO, &iOn) != 0 ||
      setsockopt(iFd, SOL_SOCKET, SO_RCVBUF, &kSockBuf, sizeof(kSockBuf)) != 0 ||
      setsockopt(iFd, SOL_SOCKET, SO_SNDBUF, &kSockBuf, sizeof(kSockBuf)) != 0) {
    PC_LOG_ERR("set socket option error");
    (void)PLAX_CloseSocket(iFd);
    return PROJECTION_E_NO_SOCKET;
  }
  g_stChannel.ulLossState.store(LossStateOf(ProjectionClientConnGeneration()));
  g_stChannel.iSocket.store(iFd);
  PC_LOG_INFO("pstTcpClientGlbMngr->nVelStatus = %u", pstTcp->nVelStatus.load());
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientRequestCtrlConnect(void) {
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  ProjectionClientGlbCfg stCfg{};
  if (pstHttps == nullptr || ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) {
    PC_LOG_ERR("get pstHttpClientGlbMngr err");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock close(g_stChannel.stCloseLock.Get());
  const int iFd = g_stChannel.iSocket.load();
  if (iFd < 0) return PROJECTION_E_NO_SOCKET;
  ProjectionClientAddrInfo stAddr{};
  {
    PlaxScopedLock lock(pstHttps->stTextLock.Get());
    stAddr = pstHttps->stSelected;
  }
  const socklen_t uiLen = stAddr.uiFamily == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  const int iRet = PLAX_Connect(iFd, reinterpret_cast<const sockaddr *>(&stAddr.stSockAddr), uiLen);
  int iErr = 0;
  socklen_t uiErrLen = sizeof(iErr);
  if ((iRet != 0 && PLAX_GetLastErr() != EINPROGRESS) ||
      !WaitSocket(iFd, POLLOUT, kConnectWaitMs) ||
      getsockopt(iFd, SOL_SOCKET, SO_ERROR, &iErr, &uiErrLen) != 0 || iErr != 0) {
    PC_LOG_ERR("ctrl tcp socket WaitSocketWriteable fail: %d", iErr);
    return PROJECTION_E_FAILED;
  }
  if (SslConnect(iFd) != PROJECTION_E_OK) {
    PC_LOG_ERR("ctrl Tls connect  error");
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("ctrl tls established");
  stCfg.acVelCltName[sizeof(stCfg.acVelCltName) - 1] = '\0';
  const uint32_t uiNameLen = static_cast<uint32_t>(strlen(stCfg.acVelCltName)) + 1;
  if (ProjectionClientSentTlsCtrlMessage(kMsgConnect, 0, uiNameLen, stCfg.acVelCltName) !=
      PROJECTION_E_OK) {
    PC_LOG_ERR("SendCtrlMessageToDev[%u] send connect failed", kMsgConnect);
    return PROJECTION_E_FAILED;
  }
  if (!g_stChannel.bThread) {
    g_stChannel.bRecRun.store(1);
    PC_LOG_INFO("ctrl receive thread create");
    void *pGeneration = reinterpret_cast<void *>(static_cast<uintptr_t>(ChannelGeneration()));
    const int iThread =
        PLAX_PthreadCreate(&g_stChannel.stThread, nullptr, ThreadRecvCtrlPacket, pGeneration);
    if (iThread != 0) {
      g_stChannel.bRecRun.store(0);
      PC_LOG_ERR("ctrl receive thread create fail : 0x%x", static_cast<unsigned>(iThread));
      return PROJECTION_E_FAILED;
    }
    g_stChannel.bThread = true;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientStartHeartbeat(void) {
  if (g_stChannel.iSocket.load() < 0) return PROJECTION_E_NO_SOCKET;
  PLAX_TIMER_H hNew = PLAX_CreateRelTimer(KeepAliveTimerProc, PLAX_TIMER_MODE_PERIODIC);
  if (hNew == nullptr) {
    PC_LOG_ERR("createreltimer keepalive fail");
    return PROJECTION_E_NO_SOCKET;
  }
  PLAX_TIMER_H hOld = g_stChannel.hKeepAlive.exchange(hNew);
  if (hOld != nullptr) (void)PLAX_FreeRelTimer(hOld);
  g_stChannel.uiHeartMiss.store(0);
  g_stChannel.bHeartResponse.store(0);
  const int iRet = PLAX_StartRelTimer(
      hNew, kKeepAliveMs, reinterpret_cast<void *>(static_cast<uintptr_t>(ChannelGeneration())));
  if (iRet != 0) {
    PC_LOG_ERR("StartRelTimer keepalive fail: 0x%x", static_cast<unsigned>(iRet));
    FreeKeepAlive();
    return PROJECTION_E_NO_SOCKET;
  }
  const uint32_t uiRet = ProjectionClientSentTlsCtrlMessage(kMsgHeartbeat, 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("SendCtrlMessageToDev[%u] send heart failed: 0x%x", kMsgHeartbeat, uiRet);
    return uiRet;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSentTlsCtrlMessage(uint16_t usType, uint16_t usParam, uint32_t uiBodyLen,
                                            const void *pBody) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  if (usType < kFirstCtrlType || usType >= kEndCtrlType) return PROJECTION_E_CTRL_TYPE;
  const int iFd = g_stChannel.iSocket.load();
  if (iFd < 0) {
    PC_LOG_ERR("ctrl socket is invalid");
    return PROJECTION_E_NO_SOCKET;
  }
  PC_LOG_DEBUG(" Send [%u] [%u] to endpoint, socketid: %d len %u", usType, usParam, iFd, uiBodyLen);
  char acTransmitId[PROJECTION_CTRL_TRANSMIT_ID_FIELD] = {};
  uint32_t uiSerial = 0;
  {
    PlaxScopedLock lock(pstTcp->stKeyLock.Get());
    (void)memcpy_s(acTransmitId, sizeof(acTransmitId), pstTcp->acTransmitId,
                   sizeof(pstTcp->acTransmitId));
    uiSerial = pstTcp->udwSerial;
  }
  acTransmitId[sizeof(acTransmitId) - 1] = '\0';
  std::vector<uint8_t> frame;
  const uint32_t uiRet =
      ProjectionClientBuildCtrlFrame(uiSerial, usType, usParam, acTransmitId,
                                     pstTcp->bUseStandEncrypt.load(), pBody, uiBodyLen, &frame);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Encrypt failed: %u", uiRet);
    return uiRet;
  }
  return SslSend(frame.data(), frame.size());
}

bool ProjectionClientCtrlChannelLost(void) {
  return ChannelLost();
}

uint32_t ProjectionClientCloseTcpConnect(void) {
  PC_LOG_INFO("Close tcp enter");
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  PlaxScopedLock close(g_stChannel.stCloseLock.Get());
  pstTcp->udwLastConfState.store(0);
  pstTcp->udwLastAuxState.store(0);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);
  g_stChannel.bRecRun.store(0);
  g_stChannel.bHeartResponse.store(0);
  g_stChannel.uiHeartMiss.store(0);
  if (g_stChannel.bThread) {
    const int iRet = PLAX_PthreadJoin(g_stChannel.stThread, nullptr);
    if (iRet != 0)
      PC_LOG_ERR("PLAX_PthreadJoin CtrlRecThread fail : 0x%x", static_cast<unsigned>(iRet));
    g_stChannel.bThread = false;
  }
  FreeKeepAlive();
  (void)ProjectionClientFreeRealtimeFrameTimer();  // shut-down asks for a tick still inside
  const int iFd = g_stChannel.iSocket.exchange(-1);
  {
    PlaxScopedLock lock(g_stChannel.stTlsLock.Get());
    if (g_stChannel.pstSsl != nullptr) {
      (void)SSL_shutdown(g_stChannel.pstSsl);
      ERR_clear_error();
      SSL_free(g_stChannel.pstSsl);
      g_stChannel.pstSsl = nullptr;
      ++g_stChannel.ulTlsGeneration;
    }
    SSL_CTX_free(g_stChannel.pstCtx);
    g_stChannel.pstCtx = nullptr;
  }
  if (iFd >= 0) {
    (void)PLAX_CloseSocket(iFd);
    PC_LOG_INFO("Close ctrl socket success");
  }
  g_stChannel.stBuffer.Reset();
  ProjectionClientTcpWipeSession();
  PC_LOG_INFO("Close ctrl tcp success");
  return PROJECTION_E_OK;
}
