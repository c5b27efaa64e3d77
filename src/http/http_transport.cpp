// The select thread: connects, TLS handshakes, writes of queued request data, responses, and
// the state callbacks. See http_transport.h for who touches what.
#include "http/http_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include "platform/plax_scoped_lock.h"

namespace lumora_http {

bool IsLocalNetworkAddress(const char *pcText) {
  uint8_t aucV4[4] = {};
  uint8_t aucV6[16] = {};
  const uint8_t *pV4 = nullptr;
  if (PLAX_Inet_Pton(AF_INET, pcText, aucV4) == 1) {
    pV4 = aucV4;
  } else if (PLAX_Inet_Pton(AF_INET6, pcText, aucV6) == 1) {
    static const uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(aucV6, kMappedPrefix, sizeof(kMappedPrefix)) == 0) {
      pV4 = aucV6 + 12;
    } else {
      return (aucV6[0] & 0xFE) == 0xFC || (aucV6[0] == 0xFE && (aucV6[1] & 0xC0) == 0x80);
    }
  } else {
    return false;
  }
  return pV4[0] == 10 || (pV4[0] == 172 && (pV4[1] & 0xF0) == 16) ||
         (pV4[0] == 192 && pV4[1] == 168) || (pV4[0] == 169 && pV4[1] == 254);
}

namespace {

// Longer than the owner's own connect wait (9 s in the projection client), so that a silent
// peer is given up by the owner first.
constexpr uint64_t kConnectTimeoutUs = 10ull * 1000 * 1000;
// Longest poll; deadlines are checked at least this often.
constexpr int kPollMaxWaitMs = 100;
constexpr size_t kReadChunk = 16384;
// Reads and write batches per session and round, so that one busy peer cannot starve others.
constexpr int kMaxReadsPerRound = 64;
constexpr int kMaxWriteBatchesPerRound = 16;

thread_local bool t_bSelectThread = false;

Transport g_transport;

uint64_t NowUs() {
  return PLAX_GetMonoTimeUs();
}

void SetCloseOnExec(int iFd) {
  const int iFlags = fcntl(iFd, F_GETFD);
  if (iFlags >= 0) (void)fcntl(iFd, F_SETFD, iFlags | FD_CLOEXEC);
}

bool FillNumericAddress(const char *pcText, uint16_t usPort, struct sockaddr_storage *pstAddr,
                        socklen_t *puiLen) {
  struct sockaddr_storage stAddr = {};
  auto *pstIn4 = reinterpret_cast<struct sockaddr_in *>(&stAddr);
  if (PLAX_Inet_Pton(AF_INET, pcText, &pstIn4->sin_addr) == 1) {
    pstIn4->sin_family = AF_INET;
    pstIn4->sin_port = htons(usPort);
    *pstAddr = stAddr;
    *puiLen = sizeof(struct sockaddr_in);
    return true;
  }
  auto *pstIn6 = reinterpret_cast<struct sockaddr_in6 *>(&stAddr);
  if (PLAX_Inet_Pton(AF_INET6, pcText, &pstIn6->sin6_addr) == 1) {
    pstIn6->sin6_family = AF_INET6;
    pstIn6->sin6_port = htons(usPort);
    *pstAddr = stAddr;
    *puiLen = sizeof(struct sockaddr_in6);
    return true;
  }
  return false;
}

// True when the TLS stream ended without close_notify: a TCP end that OpenSSL reports in one
// of its forms (they differ across versions). Anything after the last complete record may be
// missing.
bool IsTlsCut(int iSslError, int iRet) {
  if (iSslError == SSL_ERROR_SYSCALL && iRet == 0 && ERR_peek_error() == 0) return true;
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
  if (iSslError == SSL_ERROR_SSL &&
      ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
    return true;
#endif
  return false;
}

// With verification on, the peer's certificate must also name the peer as the URL gave it: its
// host name, or its address unless that is one of the local network (the receivers, which
// present certificates for their chain only).
bool CheckPeerName(SSL *pSsl, const char *pcHost, bool bIsAddress) {
  if ((SSL_get_verify_mode(pSsl) & SSL_VERIFY_PEER) == 0) return true;
  X509_VERIFY_PARAM *pParam = SSL_get0_param(pSsl);
  if (!bIsAddress) {
    X509_VERIFY_PARAM_set_hostflags(pParam, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(pParam, pcHost, 0) == 1;
  }
  if (IsLocalNetworkAddress(pcHost)) {
    HTTPS_LOG_INFO("peer %s is on the local network: its chain is verified, not its address",
                   pcHost);
    return true;
  }
  return X509_VERIFY_PARAM_set1_ip_asc(pParam, pcHost) == 1;
}

}  // namespace

Transport &GetTransport() {
  return g_transport;
}

void HeaderField::Clear() {
  if (value) (void)memset_s(value.get(), uiValueLen + 1, 0, uiValueLen + 1);
  name.reset();
  value.reset();
  uiNameLen = 0;
  uiValueLen = 0;
}

bool Transport::OnSelectThread() {
  return t_bSelectThread;
}

void Transport::ClosePipe() {
  PlaxScopedLock lock(&m_stMutex);
  if (m_iWakeRead >= 0) (void)close(m_iWakeRead);
  if (m_iWakeWrite >= 0) (void)close(m_iWakeWrite);
  m_iWakeRead = -1;
  m_iWakeWrite = -1;
}

// ---- Start and stop -----------------------------------------------------------------------

uint32_t Transport::Start(JEV_HTTP_PFN_RESOLVE pfnResolve) {
  PlaxScopedLock start(&m_stStartMutex);
  {
    PlaxScopedLock lock(&m_stMutex);
    if (m_uiRefs != 0) {
      ++m_uiRefs;
      return JEV_HTTP_OK;
    }
    m_pfnResolve = pfnResolve;
  }
  int aiPipe[2] = {-1, -1};
  if (pipe(aiPipe) != 0) {
    HTTP_LOG_ERR("wake-up pipe failed: %d", PLAX_GetLastErr());
    return JEV_HTTP_ERR_FAILED;
  }
  for (int iFd : aiPipe) {
    SetCloseOnExec(iFd);
    int iOn = 1;
    (void)PLAX_IoctlSocket(iFd, PLAX_FIONBIO, &iOn);
  }
  {
    PlaxScopedLock lock(&m_stMutex);
    m_iWakeRead = aiPipe[0];
    m_iWakeWrite = aiPipe[1];
  }
  m_bExit.store(false);
  const int iRc = PLAX_PthreadCreate(&m_stThread, nullptr, ThreadMain, this);
  if (iRc != 0) {
    HTTP_LOG_ERR("select thread could not start: %d", iRc);
    ClosePipe();
    return iRc == ENOMEM || iRc == EAGAIN ? JEV_HTTP_ERR_NOMEM : JEV_HTTP_ERR_FAILED;
  }
  PlaxScopedLock lock(&m_stMutex);
  m_uiRefs = 1;
  HTTP_LOG_INFO("HTTP client started");
  return JEV_HTTP_OK;
}

uint32_t Transport::Stop() {
  HTTP_ENSURE(!OnSelectThread(), JEV_HTTP_ERR_BUSY);
  PlaxScopedLock start(&m_stStartMutex);
  {
    PlaxScopedLock lock(&m_stMutex);
    HTTP_ENSURE(m_uiRefs != 0, JEV_HTTP_ERR_NOT_INIT);
    if (--m_uiRefs != 0) return JEV_HTTP_OK;
  }
  m_bExit.store(true);
  Wake();
  (void)PLAX_PthreadJoin(m_stThread, nullptr);

  // The thread is gone: what is left is closed and destroyed without callbacks.
  std::unique_ptr<Session> apLeft[JEV_HTTP_MAX_SESSIONS];
  {
    PlaxScopedLock lock(&m_stMutex);
    for (uint32_t i = 0; i < JEV_HTTP_MAX_SESSIONS; ++i) {
      apLeft[i].reset(m_apSessions[i]);
      m_apSessions[i] = nullptr;
    }
  }
  uint32_t uiLeft = 0;
  for (auto &session : apLeft) {
    if (!session) continue;
    // No close_notify: this thread has no shield against SIGPIPE, and nobody waits for it.
    session->conn.bFatal = true;
    CloseConnection(&session->conn);
    session.reset();
    ++uiLeft;
  }
  ClosePipe();
  HTTP_LOG_INFO("HTTP client stopped, %u sessions destroyed", uiLeft);
  return JEV_HTTP_OK;
}

// ---- Session table ------------------------------------------------------------------------

Session *Transport::FindLocked(uint32_t uiHandle) {
  const uint32_t uiSlot = (uiHandle & 0xFFFFu);
  if (uiSlot == 0 || uiSlot > JEV_HTTP_MAX_SESSIONS) return nullptr;
  Session *pSession = m_apSessions[uiSlot - 1];
  if (pSession == nullptr || pSession->uiHandle != uiHandle || pSession->bStopRequested)
    return nullptr;
  return pSession;
}

bool Transport::GoneLocked(uint32_t uiHandle) {
  const uint32_t uiSlot = (uiHandle & 0xFFFFu);
  if (uiSlot == 0 || uiSlot > JEV_HTTP_MAX_SESSIONS) return true;
  const Session *pSession = m_apSessions[uiSlot - 1];
  return pSession == nullptr || pSession->uiHandle != uiHandle;
}

uint32_t Transport::AddLocked(std::unique_ptr<Session> session, uint32_t *puiHandle) {
  for (uint32_t i = 0; i < JEV_HTTP_MAX_SESSIONS; ++i) {
    if (m_apSessions[i] != nullptr) continue;
    if (++m_ausGeneration[i] == 0) m_ausGeneration[i] = 1;  // a handle never repeats at once
    session->uiHandle = (static_cast<uint32_t>(m_ausGeneration[i]) << 16) | (i + 1);
    *puiHandle = session->uiHandle;
    m_apSessions[i] = session.release();
    return JEV_HTTP_OK;
  }
  HTTP_LOG_ERR("all %u sessions are in use", JEV_HTTP_MAX_SESSIONS);
  return JEV_HTTP_ERR_NO_FREE_HANDLE;
}

std::unique_ptr<Session> Transport::RemoveLocked(Session *pSession) {
  const uint32_t uiSlot = (pSession->uiHandle & 0xFFFFu);
  if (uiSlot == 0 || uiSlot > JEV_HTTP_MAX_SESSIONS || m_apSessions[uiSlot - 1] != pSession)
    return nullptr;
  m_apSessions[uiSlot - 1] = nullptr;
  return std::unique_ptr<Session>(pSession);
}

uint32_t Transport::Resolve(const char *pcHost, uint16_t usPort, struct sockaddr_storage *pstAddr,
                            socklen_t *puiLen) {
  if (FillNumericAddress(pcHost, usPort, pstAddr, puiLen)) return JEV_HTTP_OK;
  JEV_HTTP_PFN_RESOLVE pfnResolve = nullptr;
  {
    PlaxScopedLock lock(&m_stMutex);
    pfnResolve = m_pfnResolve;
  }
  if (pfnResolve != nullptr) {
    char acAddr[INET6_ADDRSTRLEN + 1] = {};
    if (pfnResolve(pcHost, acAddr, sizeof(acAddr)) != 0) {
      HTTP_LOG_ERR("resolver refused host %s", pcHost);
      return JEV_HTTP_ERR_RESOLVE;
    }
    acAddr[sizeof(acAddr) - 1] = '\0';
    HTTP_ENSURE(FillNumericAddress(acAddr, usPort, pstAddr, puiLen), JEV_HTTP_ERR_RESOLVE);
    return JEV_HTTP_OK;
  }
  struct addrinfo stHints = {};
  stHints.ai_family = AF_UNSPEC;
  stHints.ai_socktype = SOCK_STREAM;
  struct addrinfo *pstList = nullptr;
  const int iRc = getaddrinfo(pcHost, nullptr, &stHints, &pstList);
  if (iRc != 0 || pstList == nullptr) {
    HTTP_LOG_ERR("host %s not resolved: %s", pcHost, gai_strerror(iRc));
    return JEV_HTTP_ERR_RESOLVE;
  }
  uint32_t uiRc = JEV_HTTP_ERR_RESOLVE;
  for (const struct addrinfo *p = pstList; p != nullptr; p = p->ai_next) {
    if ((p->ai_family != AF_INET && p->ai_family != AF_INET6) || p->ai_addrlen > sizeof(*pstAddr))
      continue;
    struct sockaddr_storage stAddr = {};
    (void)memcpy_s(&stAddr, sizeof(stAddr), p->ai_addr, p->ai_addrlen);
    if (p->ai_family == AF_INET) {
      reinterpret_cast<struct sockaddr_in *>(&stAddr)->sin_port = htons(usPort);
    } else {
      reinterpret_cast<struct sockaddr_in6 *>(&stAddr)->sin6_port = htons(usPort);
    }
    *pstAddr = stAddr;
    *puiLen = static_cast<socklen_t>(p->ai_addrlen);
    uiRc = JEV_HTTP_OK;
    break;
  }
  freeaddrinfo(pstList);
  return uiRc;
}

void Transport::Wake() {
  // Under the mutex, so that the pipe cannot be closed (and its number reused) meanwhile.
  PlaxScopedLock lock(&m_stMutex);
  if (m_iWakeWrite < 0) return;
  const uint8_t ucByte = 1;
  (void)!write(m_iWakeWrite, &ucByte, 1);  // a full pipe already wakes the thread
}

// ---- The select thread --------------------------------------------------------------------

void *Transport::ThreadMain(void *pArg) {
  // A write to a socket the peer has closed must fail with EPIPE, not end the process; every
  // socket write of this client happens on this thread.
  sigset_t stSet;
  sigemptyset(&stSet);
  sigaddset(&stSet, SIGPIPE);
  (void)pthread_sigmask(SIG_BLOCK, &stSet, nullptr);
  t_bSelectThread = true;
  static_cast<Transport *>(pArg)->Run();
  return nullptr;
}

void Transport::Run() {
  HTTP_LOG_DBG("select thread runs");
  while (!m_bExit.load())
    Round();
  HTTP_LOG_DBG("select thread ends");
}

void Transport::Raise(const Session *pSession, JEV_HTTP_E_CLTSTATE enState) {
  {
    PlaxScopedLock lock(&m_stMutex);
    if (pSession->bMuted) {
      HTTP_LOG_DBG("session 0x%x state %d not delivered: stopped from a callback",
                   pSession->uiHandle, static_cast<int>(enState));
      return;
    }
    m_uiDelivering = pSession->uiHandle;
  }
  Deliver(pSession->pfnState, pSession->pvUser, pSession->uiHandle, enState);
}

void Transport::Deliver(JEV_HTTP_PFN_STATE pfnState, void *pvUser, uint32_t uiHandle,
                        JEV_HTTP_E_CLTSTATE enState) {
  HTTP_LOG_DBG("session 0x%x state %d", uiHandle, static_cast<int>(enState));
  pfnState(uiHandle, pvUser, enState);
  PlaxScopedLock lock(&m_stMutex);
  m_uiDelivering = 0;
}

void Transport::Round() {
  Session *apActive[JEV_HTTP_MAX_SESSIONS];
  uint32_t uiActive = 0;
  {
    PlaxScopedLock lock(&m_stMutex);
    for (Session *pSession : m_apSessions) {
      if (pSession != nullptr && pSession->enPhase != Phase::kIdle) apActive[uiActive++] = pSession;
    }
  }

  // Requests of the API: stop, disconnect, connect.
  for (uint32_t i = 0; i < uiActive; ++i) {
    Session *pSession = apActive[i];
    bool bStop = false;
    bool bClose = false;
    Phase enPhase = Phase::kIdle;
    {
      PlaxScopedLock lock(&m_stMutex);
      bStop = pSession->bStopRequested;
      bClose = pSession->bCloseRequested;
      pSession->bCloseRequested = false;
      enPhase = pSession->enPhase;
    }
    if (bStop || bClose) {
      HTTP_LOG_INFO("session 0x%x %s", pSession->uiHandle, bStop ? "stops" : "disconnects");
      EndConnection(pSession, JEV_HTTP_CLTSTATE_DISCONNECTED);
      apActive[i] = nullptr;
      continue;
    }
    if (enPhase == Phase::kConnectQueued && !StartConnect(pSession)) apActive[i] = nullptr;
  }

  // Poll set: the wake-up pipe, then one entry per session with a socket.
  struct pollfd astFds[1 + JEV_HTTP_MAX_SESSIONS];
  Session *apPolled[1 + JEV_HTTP_MAX_SESSIONS];
  nfds_t uiFds = 0;
  int iWakeRead = -1;
  {
    PlaxScopedLock lock(&m_stMutex);
    iWakeRead = m_iWakeRead;  // closed only after this thread has ended
  }
  astFds[uiFds] = {iWakeRead, POLLIN, 0};
  apPolled[uiFds++] = nullptr;
  int iWaitMs = kPollMaxWaitMs;
  const uint64_t ulNow = NowUs();
  for (uint32_t i = 0; i < uiActive; ++i) {
    Session *pSession = apActive[i];
    if (pSession == nullptr) continue;
    Connection &conn = pSession->conn;
    Phase enPhase = Phase::kIdle;
    {
      PlaxScopedLock lock(&m_stMutex);
      enPhase = pSession->enPhase;
      if (enPhase == Phase::kConnected && conn.inflight.Empty() && !pSession->sendQueue.Empty())
        conn.inflight.Swap(&pSession->sendQueue);
    }
    if (conn.iFd < 0) continue;
    short sEvents = 0;
    if (enPhase == Phase::kConnecting) {
      sEvents = POLLOUT;
    } else if (enPhase == Phase::kHandshaking) {
      sEvents = conn.bWantWrite ? POLLOUT : POLLIN;
    } else {
      sEvents = POLLIN;
      if (!conn.inflight.Empty() || conn.bWantWrite) sEvents |= POLLOUT;
      if (conn.bReadPending) iWaitMs = 0;
    }
    if (enPhase == Phase::kConnecting || enPhase == Phase::kHandshaking) {
      const uint64_t ulLeftUs = conn.ulDeadlineUs > ulNow ? conn.ulDeadlineUs - ulNow : 0;
      const uint64_t ulLeftMs = (ulLeftUs + 999) / 1000;
      if (ulLeftMs < static_cast<uint64_t>(iWaitMs)) iWaitMs = static_cast<int>(ulLeftMs);
    }
    astFds[uiFds] = {conn.iFd, sEvents, 0};
    apPolled[uiFds++] = pSession;
  }

  const int iReady = poll(astFds, uiFds, iWaitMs);
  if (iReady < 0 && errno != EINTR) {
    HTTP_LOG_ERR("poll failed: %d", errno);
    PLAX_SleepMs(10);  // never spin on a persistent failure
    return;
  }
  if (iReady > 0 && (astFds[0].revents & POLLIN) != 0) {
    uint8_t aucDrain[64];
    while (read(astFds[0].fd, aucDrain, sizeof(aucDrain)) > 0) {
    }
  }

  const uint64_t ulAfter = NowUs();
  for (nfds_t i = 1; i < uiFds; ++i) {
    Session *pSession = apPolled[i];
    Connection &conn = pSession->conn;
    const short sRevents = iReady > 0 ? astFds[i].revents : 0;
    Phase enPhase = Phase::kIdle;
    {
      PlaxScopedLock lock(&m_stMutex);
      enPhase = pSession->enPhase;
    }
    // The deadline holds whatever the peer sends: a peer that trickles bytes cannot keep a
    // connect or handshake open past it.
    if (enPhase == Phase::kConnecting) {
      if (ulAfter >= conn.ulDeadlineUs) {
        ConnectFailed(pSession, "connect timed out");
      } else if (sRevents != 0) {
        ContinueConnect(pSession);
      }
    } else if (enPhase == Phase::kHandshaking) {
      if (ulAfter >= conn.ulDeadlineUs) {
        ConnectFailed(pSession, "TLS handshake timed out");
      } else if (sRevents != 0) {
        ContinueHandshake(pSession);
      }
    } else if (enPhase == Phase::kConnected) {
      if ((sRevents != 0 || conn.bReadPending) && !DoRead(pSession)) continue;
      (void)DoWrite(pSession);
    }
  }
}

// ---- Connecting ---------------------------------------------------------------------------

bool Transport::StartConnect(Session *pSession) {
  Connection &conn = pSession->conn;
  struct sockaddr_storage stAddr = {};
  socklen_t uiAddrLen = 0;
  {
    PlaxScopedLock lock(&m_stMutex);
    stAddr = pSession->stAddr;
    uiAddrLen = pSession->uiAddrLen;
    conn.bTls = pSession->bConnectTls;
    if (conn.bTls && pSession->tls.ctx != nullptr && SSL_CTX_up_ref(pSession->tls.ctx.get()) == 1) {
      conn.tls.ctx.reset(pSession->tls.ctx.get());
      conn.tls.pfnVerify = pSession->tls.pfnVerify;
    }
    pSession->enPhase = Phase::kConnecting;
  }
  if (conn.bTls && conn.tls.ctx == nullptr) return ConnectFailed(pSession, "no TLS context");
  const int iFd = PLAX_Socket(stAddr.ss_family, SOCK_STREAM, 0);
  if (iFd < 0) return ConnectFailed(pSession, "socket failed");
  conn.iFd = iFd;
  SetCloseOnExec(iFd);
  int iOn = 1;
  if (PLAX_IoctlSocket(iFd, PLAX_FIONBIO, &iOn) != 0) {
    return ConnectFailed(pSession, "non-blocking mode refused");
  }
  (void)PLAX_SetSockOpt(iFd, PLAX_SOL_SOCKET, PLAX_SO_NOSIGPIPE, &iOn, sizeof(iOn));
  conn.ulDeadlineUs = NowUs() + kConnectTimeoutUs;
  if (PLAX_Connect(iFd, reinterpret_cast<const struct sockaddr *>(&stAddr), uiAddrLen) == 0) {
    return TcpConnected(pSession);
  }
  const int iErr = PLAX_GetLastSocketErr();
  if (iErr != EINPROGRESS && iErr != EINTR) {
    HTTP_LOG_ERR("session 0x%x connect: %d", pSession->uiHandle, iErr);
    return ConnectFailed(pSession, "connect refused");
  }
  return true;
}

bool Transport::ContinueConnect(Session *pSession) {
  int iErr = 0;
  socklen_t uiLen = sizeof(iErr);
  if (getsockopt(pSession->conn.iFd, SOL_SOCKET, SO_ERROR, &iErr, &uiLen) != 0) iErr = errno;
  if (iErr != 0) {
    HTTP_LOG_ERR("session 0x%x connect: %d", pSession->uiHandle, iErr);
    return ConnectFailed(pSession, "connect failed");
  }
  return TcpConnected(pSession);
}

bool Transport::TcpConnected(Session *pSession) {
  Connection &conn = pSession->conn;
  if (!conn.bTls) return Connected(pSession);
  char acHost[sizeof(pSession->acPeerHost)] = {};
  bool bIsAddress = false;
  {
    PlaxScopedLock lock(&m_stMutex);
    (void)strcpy_s(acHost, sizeof(acHost), pSession->acPeerHost);
    bIsAddress = pSession->bPeerIsAddress;
  }
  ERR_clear_error();
  UniqueSsl ssl(SSL_new(conn.tls.ctx.get()));
  if (!ssl || SSL_set_fd(ssl.get(), conn.iFd) != 1 || !HttpsBindConfig(ssl.get(), &conn.tls) ||
      (!bIsAddress && SSL_set_tlsext_host_name(ssl.get(), acHost) != 1) ||
      !CheckPeerName(ssl.get(), acHost, bIsAddress)) {
    HttpsLogErrors("TLS set-up");
    return ConnectFailed(pSession, "TLS set-up failed");
  }
  SSL_set_mode(ssl.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  conn.ssl = std::move(ssl);
  conn.bWantWrite = true;  // the ClientHello goes out first
  conn.ulDeadlineUs = NowUs() + static_cast<uint64_t>(HttpsHandshakeTimeoutSec()) * 1000 * 1000;
  {
    PlaxScopedLock lock(&m_stMutex);
    pSession->enPhase = Phase::kHandshaking;
  }
  return ContinueHandshake(pSession);
}

bool Transport::ContinueHandshake(Session *pSession) {
  Connection &conn = pSession->conn;
  ERR_clear_error();
  const int iRet = SSL_connect(conn.ssl.get());  // may call the certificate callback
  if (iRet == 1) {
    HTTPS_LOG_INFO("session 0x%x TLS %s, %s", pSession->uiHandle, SSL_get_version(conn.ssl.get()),
                   SSL_get_cipher_name(conn.ssl.get()));
    conn.bWantWrite = false;
    return Connected(pSession);
  }
  const int iErr = SSL_get_error(conn.ssl.get(), iRet);
  if (iErr == SSL_ERROR_WANT_READ || iErr == SSL_ERROR_WANT_WRITE) {
    conn.bWantWrite = iErr == SSL_ERROR_WANT_WRITE;
    return true;
  }
  conn.bFatal = true;
  const long lVerify = SSL_get_verify_result(conn.ssl.get());
  HTTPS_LOG_ERR("session 0x%x TLS handshake failed: ssl error %d, verify result %ld (%s)",
                pSession->uiHandle, iErr, lVerify, X509_verify_cert_error_string(lVerify));
  HttpsLogErrors("SSL_connect");
  return ConnectFailed(pSession, "TLS handshake failed");
}

bool Transport::ConnectFailed(Session *pSession, const char *pcWhy) {
  HTTP_LOG_ERR("session 0x%x: %s", pSession->uiHandle, pcWhy);
  EndConnection(pSession, JEV_HTTP_CLTSTATE_CONNECT_FAILED);
  return false;
}

bool Transport::Connected(Session *pSession) {
  {
    PlaxScopedLock lock(&m_stMutex);
    pSession->enPhase = Phase::kConnected;
  }
  HTTP_LOG_INFO("session 0x%x connected", pSession->uiHandle);
  Raise(pSession, JEV_HTTP_CLTSTATE_CONNECTED);
  return true;
}

// ---- Reading ------------------------------------------------------------------------------

bool Transport::DoRead(Session *pSession) {
  Connection &conn = pSession->conn;
  uint8_t aucBuf[kReadChunk];
  for (int i = 0; i < kMaxReadsPerRound; ++i) {
    if (conn.bTls) {
      ERR_clear_error();
      const int iRet = SSL_read(conn.ssl.get(), aucBuf, sizeof(aucBuf));
      if (iRet > 0) {
        conn.bWantWrite = false;
        if (!HandleBytes(pSession, aucBuf, static_cast<size_t>(iRet))) return false;
        continue;
      }
      const int iErr = SSL_get_error(conn.ssl.get(), iRet);
      if (iErr == SSL_ERROR_WANT_READ) {
        conn.bWantWrite = false;
        conn.bReadPending = false;
        return true;
      }
      if (iErr == SSL_ERROR_WANT_WRITE) {
        conn.bWantWrite = true;
        conn.bReadPending = false;
        return true;
      }
      if (iErr == SSL_ERROR_ZERO_RETURN) return HandleEof(pSession, EofKind::kClean);
      if (IsTlsCut(iErr, iRet)) {
        // After a bare TCP end OpenSSL has failed the connection: it must not be shut down.
        conn.bFatal = true;
        ERR_clear_error();
        HTTPS_LOG_INFO("session 0x%x TLS stream ended without close_notify", pSession->uiHandle);
        return HandleEof(pSession, EofKind::kTruncated);
      }
      conn.bFatal = true;
      HTTPS_LOG_ERR("session 0x%x TLS read failed: ssl error %d", pSession->uiHandle, iErr);
      HttpsLogErrors("SSL_read");
      return HandleEof(pSession, EofKind::kError);
    }
    const int iRet = PLAX_Recvfrom(conn.iFd, aucBuf, sizeof(aucBuf), 0, nullptr, nullptr);
    if (iRet > 0) {
      if (!HandleBytes(pSession, aucBuf, static_cast<size_t>(iRet))) return false;
      continue;
    }
    if (iRet == 0) return HandleEof(pSession, EofKind::kClean);
    const int iErr = PLAX_GetLastSocketErr();
    if (iErr == EAGAIN || iErr == EWOULDBLOCK) {
      conn.bReadPending = false;
      return true;
    }
    if (iErr == EINTR) continue;
    HTTP_LOG_ERR("session 0x%x read failed: %d", pSession->uiHandle, iErr);
    return HandleEof(pSession, EofKind::kError);
  }
  // The round's share is used up; TLS may still hold decrypted bytes that poll cannot see.
  conn.bReadPending = conn.bTls && SSL_has_pending(conn.ssl.get()) == 1;
  return true;
}

void Transport::StoreResponse(Session *pSession, bool bWithBody) {
  HttpResponseParser &parser = pSession->conn.parser;
  PlaxScopedLock lock(&m_stMutex);
  pSession->bHaveResponse = true;
  pSession->uiStatus = parser.Status();
  (void)strcpy_s(pSession->acRespVersion, sizeof(pSession->acRespVersion), parser.Version());
  (void)strcpy_s(pSession->acRespReason, sizeof(pSession->acRespReason), parser.Reason());
  pSession->body.Wipe();
  if (bWithBody) pSession->body = std::move(parser.Body());
}

bool Transport::HandleBytes(Session *pSession, const uint8_t *pData, size_t uiLen) {
  HttpResponseParser &parser = pSession->conn.parser;
  ByteReader in(pData, uiLen);
  while (true) {
    if (!parser.Started()) {
      bool bNoBody = false;
      uint32_t uiAwaiting = 0;
      {
        PlaxScopedLock lock(&m_stMutex);
        bNoBody = pSession->bNextNoBody;
        uiAwaiting = pSession->uiAwaiting;
      }
      if (uiAwaiting == 0) {
        HTTP_LOG_ERR("session 0x%x: %u bytes that answer no request", pSession->uiHandle,
                     static_cast<unsigned>(in.Remaining()));
        return ProtocolError(pSession);
      }
      parser.Reset(bNoBody);
    }
    const HttpResponseParser::Result enResult = parser.Feed(&in);
    if (enResult == HttpResponseParser::Result::kNeedMore) return true;
    if (enResult == HttpResponseParser::Result::kError) {
      HTTP_LOG_ERR("session 0x%x response refused: error %d, status %u", pSession->uiHandle,
                   static_cast<int>(parser.GetError()), parser.Status());
      // The status, when it was read, stays available to the owner's failure handling.
      if (parser.Status() != 0) StoreResponse(pSession, false);
      return ProtocolError(pSession);
    }
    HTTP_LOG_INFO("session 0x%x response %u, %u body bytes", pSession->uiHandle, parser.Status(),
                  static_cast<unsigned>(parser.Body().Size()));
    StoreResponse(pSession, true);
    {
      PlaxScopedLock lock(&m_stMutex);
      if (pSession->uiAwaiting != 0) --pSession->uiAwaiting;
    }
    parser.Reset(false);
    Raise(pSession, JEV_HTTP_CLTSTATE_RECV_DONE);
    if (in.Empty()) return true;
  }
}

bool Transport::ProtocolError(Session *pSession) {
  Raise(pSession, JEV_HTTP_CLTSTATE_PROCESS_FAILED);
  EndConnection(pSession, JEV_HTTP_CLTSTATE_DISCONNECTED);
  return false;
}

bool Transport::HandleEof(Session *pSession, EofKind enKind) {
  HttpResponseParser &parser = pSession->conn.parser;
  bool bAwaiting = false;
  {
    PlaxScopedLock lock(&m_stMutex);
    bAwaiting = pSession->uiAwaiting != 0;
  }
  // A body delimited by the close is complete only after an orderly close: over TLS, a stream
  // cut without close_notify may have lost its end.
  const HttpResponseParser::Result enResult = parser.Started() && enKind == EofKind::kClean
                                                  ? parser.FinishAtEof()
                                                  : HttpResponseParser::Result::kNeedMore;
  if (enResult == HttpResponseParser::Result::kComplete) {
    HTTP_LOG_INFO("session 0x%x response %u, %u body bytes up to the close", pSession->uiHandle,
                  parser.Status(), static_cast<unsigned>(parser.Body().Size()));
    StoreResponse(pSession, true);
    Raise(pSession, JEV_HTTP_CLTSTATE_RECV_DONE);
  } else if (bAwaiting || parser.Started()) {
    HTTP_LOG_ERR("session 0x%x connection ended before the response was complete%s",
                 pSession->uiHandle,
                 enKind == EofKind::kTruncated ? " (TLS stream cut without close_notify)" : "");
    Raise(pSession, JEV_HTTP_CLTSTATE_RECV_FAILED);
  }
  HTTP_LOG_INFO("session 0x%x connection %s", pSession->uiHandle,
                enKind == EofKind::kError ? "broke" : "closed by the peer");
  EndConnection(pSession, JEV_HTTP_CLTSTATE_INTERRUPTED);
  return false;
}

// ---- Writing ------------------------------------------------------------------------------

bool Transport::DoWrite(Session *pSession) {
  Connection &conn = pSession->conn;
  for (int iBatch = 0; iBatch < kMaxWriteBatchesPerRound; ++iBatch) {
    while (!conn.inflight.Empty()) {
      const size_t uiSize = conn.inflight.Size();
      const int iLen = uiSize > INT_MAX ? INT_MAX : static_cast<int>(uiSize);
      if (conn.bTls) {
        ERR_clear_error();
        const int iRet = SSL_write(conn.ssl.get(), conn.inflight.Data(), iLen);
        if (iRet > 0) {
          conn.inflight.Consume(static_cast<size_t>(iRet));
          continue;
        }
        const int iErr = SSL_get_error(conn.ssl.get(), iRet);
        if (iErr == SSL_ERROR_WANT_WRITE || iErr == SSL_ERROR_WANT_READ) return true;
        conn.bFatal = true;
        HTTPS_LOG_ERR("session 0x%x TLS write failed: ssl error %d", pSession->uiHandle, iErr);
        HttpsLogErrors("SSL_write");
        return HandleEof(pSession, EofKind::kError);
      }
      const int iRet =
          PLAX_Sendto(conn.iFd, conn.inflight.Data(), static_cast<uint32_t>(iLen), 0, nullptr, 0);
      if (iRet > 0) {
        conn.inflight.Consume(static_cast<size_t>(iRet));
        continue;
      }
      const int iErr = PLAX_GetLastSocketErr();
      if (iRet < 0 && (iErr == EAGAIN || iErr == EWOULDBLOCK)) return true;
      if (iRet < 0 && iErr == EINTR) continue;
      HTTP_LOG_ERR("session 0x%x write failed: %d", pSession->uiHandle, iErr);
      return HandleEof(pSession, EofKind::kError);
    }
    bool bDone = false;
    {
      PlaxScopedLock lock(&m_stMutex);
      if (!pSession->sendQueue.Empty()) {
        conn.inflight.Swap(&pSession->sendQueue);
        continue;
      }
      bDone = pSession->bSendOutstanding;
      pSession->bSendOutstanding = false;
    }
    if (bDone) Raise(pSession, JEV_HTTP_CLTSTATE_SEND_DONE);
    return true;
  }
  return true;
}

// ---- Closing ------------------------------------------------------------------------------

void Transport::CloseConnection(Connection *pConn) {
  if (pConn->ssl) {
    if (!pConn->bFatal && SSL_is_init_finished(pConn->ssl.get()) == 1) {
      (void)SSL_shutdown(pConn->ssl.get());  // one close_notify, without waiting for the peer's
    }
    ERR_clear_error();
    pConn->ssl.reset();
  }
  if (pConn->iFd >= 0) (void)PLAX_CloseSocket(pConn->iFd);
  pConn->iFd = -1;
  pConn->bTls = false;
  pConn->tls.ctx.reset();
  pConn->tls.pfnVerify = nullptr;
  pConn->bFatal = false;
  pConn->bWantWrite = false;
  pConn->bReadPending = false;
  pConn->ulDeadlineUs = 0;
  pConn->inflight.Wipe();
  pConn->parser.Reset(false);
}

void Transport::EndConnection(Session *pSession, JEV_HTTP_E_CLTSTATE enState) {
  CloseConnection(&pSession->conn);
  bool bStop = false;
  const JEV_HTTP_PFN_STATE pfnState = pSession->pfnState;
  void *pvUser = pSession->pvUser;
  const uint32_t uiHandle = pSession->uiHandle;
  bool bDeliver = false;
  {
    PlaxScopedLock lock(&m_stMutex);
    bStop = pSession->bStopRequested;
    if (!bStop) {
      pSession->enPhase = Phase::kIdle;
      pSession->bCloseRequested = false;
      pSession->uiAwaiting = 0;
      pSession->bSendOutstanding = false;
      pSession->sendQueue.Wipe();
      ++pSession->uiCloseCount;
      // A disconnect from a callback ends the muting with the connection: a new connection
      // reports its states again.
      bDeliver = !pSession->bMuted;
      pSession->bMuted = false;
      // Marked in the same step, so that a Stop that destroys the idle session waits for
      // this callback before it returns to its caller.
      if (bDeliver) m_uiDelivering = uiHandle;
    }
  }
  if (!bStop) {
    // Idle now: another thread may destroy the session, so only the copies are used.
    if (bDeliver) Deliver(pfnState, pvUser, uiHandle, enState);
    return;
  }
  // Stopping: state 15 is the last callback, and the session is destroyed right after it.
  Raise(pSession, JEV_HTTP_CLTSTATE_CLOSED);
  HTTP_LOG_INFO("session 0x%x destroyed", pSession->uiHandle);
  std::unique_ptr<Session> gone;
  PlaxScopedLock lock(&m_stMutex);
  gone = RemoveLocked(pSession);
}

}  // namespace lumora_http
