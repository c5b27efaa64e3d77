// The JEV_HTTP_ session functions: request settings and queued data under the transport mutex;
// the select thread (http_transport.cpp) does the network work.
#include <cstring>
#include <new>

#include "http/http_internal.h"
#include "http/http_transport.h"
#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

using namespace lumora_http;

namespace {

// Bytes that may wait in one session's send queue: a full request head (64 headers of the
// longest size) or several body pieces.
constexpr size_t kMaxQueuedBytes = 2u * 1024 * 1024;
// How long Stop and Disconnect wait for a state callback of the session that is still running.
// Far longer than any callback of this system takes; past it they report
// JEV_HTTP_ERR_CALLBACK_RUNNING rather than success.
constexpr uint32_t kCallbackWaitMs = 60000;
constexpr uint32_t kWaitStepMs = 2;

// Copies a caller's text into a new NUL-terminated buffer.
std::unique_ptr<char[]> CopyText(const char *pcText, size_t uiLen) {
  std::unique_ptr<char[]> copy(new (std::nothrow) char[uiLen + 1]);
  if (!copy) return nullptr;
  if (uiLen != 0 && memcpy_s(copy.get(), uiLen + 1, pcText, uiLen) != 0) return nullptr;
  copy[uiLen] = '\0';
  return copy;
}

bool AppendText(ByteBuffer *pOut, const char *pcText, size_t uiLen) {
  return pOut->Append(reinterpret_cast<const uint8_t *>(pcText), uiLen, kMaxQueuedBytes);
}
bool AppendText(ByteBuffer *pOut, const char *pcText) {
  return AppendText(pOut, pcText, std::strlen(pcText));
}

// The request line, the Host line and the headers in the order set, then the empty line.
bool BuildHead(const Session &session, ByteBuffer *pOut) {
  bool bOk = AppendText(pOut, session.acMethod) && AppendText(pOut, " ") &&
             AppendText(pOut, session.url.acTarget) && AppendText(pOut, " ") &&
             AppendText(pOut, session.acVersion) && AppendText(pOut, "\r\nHost: ") &&
             AppendText(pOut, session.url.acAuthority) && AppendText(pOut, "\r\n");
  for (uint32_t i = 0; bOk && i < session.uiHeaderCount; ++i) {
    const HeaderField &field = session.headers[i];
    bOk = AppendText(pOut, field.name.get(), field.uiNameLen) && AppendText(pOut, ": ") &&
          AppendText(pOut, field.value.get(), field.uiValueLen) && AppendText(pOut, "\r\n");
  }
  return bOk && AppendText(pOut, "\r\n");
}

// Waits (bounded) until bDone(transport) holds; checked under the transport mutex. False when
// the wait ran out.
template <class Pred>
bool WaitUntil(uint32_t uiMaxMs, Pred bDone) {
  Transport &transport = GetTransport();
  const uint64_t ulDeadlineUs = PLAX_GetMonoTimeUs() + static_cast<uint64_t>(uiMaxMs) * 1000;
  while (true) {
    {
      PlaxScopedLock lock(transport.Mutex());
      if (bDone(transport)) return true;
    }
    if (PLAX_GetMonoTimeUs() >= ulDeadlineUs) break;
    PLAX_SleepMs(kWaitStepMs);
  }
  HTTP_LOG_WARN("a state callback still runs after %u ms", uiMaxMs);
  return false;
}

}  // namespace

#define HTTP_FIND_SESSION(pSession, uiHandle)              \
  Session *pSession = GetTransport().FindLocked(uiHandle); \
  do {                                                     \
    if (pSession == nullptr) {                             \
      HTTP_LOG_ERR("no session 0x%x", uiHandle);           \
      return JEV_HTTP_ERR_INVALID_HANDLE;                  \
    }                                                      \
  } while (0)

extern "C" {

uint32_t JEV_HTTP_ClientInit(JEV_HTTP_PFN_RESOLVE pfnResolve) {
  HTTP_LOG_DBG("enter");
  HTTP_ENSURE(HttpsIsStarted(), JEV_HTTP_ERR_TLS_NOT_INIT);
  return GetTransport().Start(pfnResolve);
}

uint32_t JEV_HTTP_ClientUnInit(void) {
  HTTP_LOG_DBG("enter");
  return GetTransport().Stop();
}

uint32_t JEV_HTTP_ClientCreat(JEV_HTTP_HANDLE *puiHandle, JEV_HTTP_PFN_STATE pfnState,
                              void *pvUser) {
  HTTP_LOG_DBG("enter");
  HTTP_ENSURE(puiHandle != nullptr && pfnState != nullptr, JEV_HTTP_ERR_PARA);
  std::unique_ptr<Session> session(new (std::nothrow) Session());
  HTTP_ENSURE(session != nullptr, JEV_HTTP_ERR_NOMEM);
  session->pfnState = pfnState;
  session->pvUser = pvUser;
  Transport &transport = GetTransport();
  PlaxScopedLock lock(transport.Mutex());
  HTTP_ENSURE(transport.RunningLocked(), JEV_HTTP_ERR_NOT_INIT);
  uint32_t uiHandle = 0;
  HTTP_GUARD(transport.AddLocked(std::move(session), &uiHandle));
  *puiHandle = uiHandle;
  HTTP_LOG_INFO("session 0x%x created", uiHandle);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientSetSslCtrlHandle(JEV_HTTP_HANDLE uiHandle, JEV_HTTPS_CtlPara *pstPara) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  TlsClientConfig config;
  HTTP_GUARD(HttpsTakeClientConfig(pstPara, &config));
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  pSession->tls = std::move(config);  // the previous reference is dropped
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientSetTimeout(JEV_HTTP_HANDLE uiHandle, uint32_t uiTimeout) {
  HTTP_LOG_DBG("enter, session 0x%x, %u", uiHandle, uiTimeout);
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  pSession->uiTimeout = uiTimeout;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientSetRequestLine(JEV_HTTP_HANDLE uiHandle, const char *pcMethod,
                                       const char *pcUrl, const char *pcVersion) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  HTTP_ENSURE(pcMethod != nullptr && pcUrl != nullptr && pcVersion != nullptr, JEV_HTTP_ERR_PARA);
  HTTP_ENSURE(IsKnownMethod(pcMethod), JEV_HTTP_ERR_PARA);
  HTTP_ENSURE(IsKnownVersion(pcVersion), JEV_HTTP_ERR_PARA);
  std::unique_ptr<HttpUrl> url(new (std::nothrow) HttpUrl());
  HTTP_ENSURE(url != nullptr, JEV_HTTP_ERR_NOMEM);
  HTTP_GUARD(ParseHttpUrl(pcUrl, url.get()));
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  HTTP_ENSURE(strcpy_s(pSession->acMethod, sizeof(pSession->acMethod), pcMethod) == 0 &&
                  strcpy_s(pSession->acVersion, sizeof(pSession->acVersion), pcVersion) == 0,
              JEV_HTTP_ERR_PARA);
  pSession->url = *url;
  pSession->bHaveRequestLine = true;
  HTTP_LOG_INFO("session 0x%x: %s %s port %u%s", uiHandle, pcMethod, url->acHost, url->usPort,
                url->bTls ? " over TLS" : "");
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientDelAllHeader(JEV_HTTP_HANDLE uiHandle) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  for (uint32_t i = 0; i < pSession->uiHeaderCount; ++i)
    pSession->headers[i].Clear();
  pSession->uiHeaderCount = 0;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientSetHeader(JEV_HTTP_HANDLE uiHandle, const char *pcName,
                                  const char *pcValue) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  HTTP_ENSURE(pcName != nullptr && pcValue != nullptr, JEV_HTTP_ERR_PARA);
  const size_t uiNameLen = strnlen(pcName, JEV_HTTP_MAX_HEADER_LEN + 1);
  const size_t uiValueLen = strnlen(pcValue, JEV_HTTP_MAX_HEADER_LEN + 1);
  HTTP_ENSURE(IsValidHeaderName(pcName, uiNameLen), JEV_HTTP_ERR_PARA);
  HTTP_ENSURE(IsValidHeaderValue(pcValue, uiValueLen), JEV_HTTP_ERR_PARA);
  std::unique_ptr<char[]> name = CopyText(pcName, uiNameLen);
  std::unique_ptr<char[]> value = CopyText(pcValue, uiValueLen);
  HTTP_ENSURE(name != nullptr && value != nullptr, JEV_HTTP_ERR_NOMEM);
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  HTTP_ENSURE(pSession->uiHeaderCount < JEV_HTTP_MAX_HEADERS, JEV_HTTP_ERR_TOO_LARGE);
  HeaderField &field = pSession->headers[pSession->uiHeaderCount++];
  field.name = std::move(name);
  field.value = std::move(value);
  field.uiNameLen = uiNameLen;
  field.uiValueLen = uiValueLen;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientConnectTo(JEV_HTTP_HANDLE uiHandle) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  Transport &transport = GetTransport();
  char acHost[sizeof(HttpUrl::acHost)] = {};
  uint16_t usPort = 0;
  bool bTls = false;
  bool bHostIsAddress = false;
  {
    PlaxScopedLock lock(transport.Mutex());
    HTTP_FIND_SESSION(pSession, uiHandle);
    HTTP_ENSURE(pSession->bHaveRequestLine, JEV_HTTP_ERR_NO_URL);
    HTTP_ENSURE(pSession->enPhase == Phase::kIdle, JEV_HTTP_ERR_BUSY);
    HTTP_ENSURE(!pSession->url.bTls || pSession->tls.ctx != nullptr, JEV_HTTP_ERR_NO_SSL_PARA);
    HTTP_ENSURE(strcpy_s(acHost, sizeof(acHost), pSession->url.acHost) == 0, JEV_HTTP_ERR_PARA);
    usPort = pSession->url.usPort;
    bTls = pSession->url.bTls;
    bHostIsAddress = pSession->url.bHostIsAddress;
  }
  // Resolution may block; it runs without the mutex.
  struct sockaddr_storage stAddr = {};
  socklen_t uiAddrLen = 0;
  HTTP_GUARD(transport.Resolve(acHost, usPort, &stAddr, &uiAddrLen));
  {
    PlaxScopedLock lock(transport.Mutex());
    HTTP_FIND_SESSION(pSession, uiHandle);
    HTTP_ENSURE(pSession->enPhase == Phase::kIdle, JEV_HTTP_ERR_BUSY);
    pSession->stAddr = stAddr;
    pSession->uiAddrLen = uiAddrLen;
    pSession->bConnectTls = bTls;
    (void)strcpy_s(pSession->acPeerHost, sizeof(pSession->acPeerHost), acHost);
    pSession->bPeerIsAddress = bHostIsAddress;
    pSession->enPhase = Phase::kConnectQueued;
  }
  HTTP_LOG_INFO("session 0x%x connects to %s port %u", uiHandle, acHost, usPort);
  transport.Wake();
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientSendHead(JEV_HTTP_HANDLE uiHandle) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  Transport &transport = GetTransport();
  {
    PlaxScopedLock lock(transport.Mutex());
    HTTP_FIND_SESSION(pSession, uiHandle);
    HTTP_ENSURE(pSession->bHaveRequestLine, JEV_HTTP_ERR_NO_URL);
    HTTP_ENSURE(pSession->enPhase == Phase::kConnected, JEV_HTTP_ERR_NOT_CONNECTED);
    ByteBuffer head;
    if (!BuildHead(*pSession, &head)) {
      HTTP_LOG_ERR("session 0x%x request head over %u bytes or no memory", uiHandle,
                   static_cast<unsigned>(kMaxQueuedBytes));
      return JEV_HTTP_ERR_TOO_LARGE;
    }
    HTTP_ENSURE(pSession->sendQueue.Append(head.Data(), head.Size(), kMaxQueuedBytes),
                JEV_HTTP_ERR_TOO_LARGE);
    pSession->bHaveResponse = false;  // a new request: the previous response is gone
    pSession->body.Wipe();
    ++pSession->uiAwaiting;
    pSession->bNextNoBody = std::strcmp(pSession->acMethod, "HEAD") == 0;
    pSession->bSendOutstanding = true;
  }
  transport.Wake();
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientSendBody(JEV_HTTP_HANDLE uiHandle, const void *pData, uint32_t uiLen,
                                 uint32_t *puiSent) {
  HTTP_LOG_DBG("enter, session 0x%x, %u bytes", uiHandle, uiLen);
  HTTP_ENSURE(puiSent != nullptr && (pData != nullptr || uiLen == 0), JEV_HTTP_ERR_PARA);
  Transport &transport = GetTransport();
  size_t uiTake = 0;
  {
    PlaxScopedLock lock(transport.Mutex());
    HTTP_FIND_SESSION(pSession, uiHandle);
    HTTP_ENSURE(pSession->enPhase == Phase::kConnected, JEV_HTTP_ERR_NOT_CONNECTED);
    const size_t uiRoom = kMaxQueuedBytes - pSession->sendQueue.Size();
    uiTake = uiLen < JEV_HTTP_MAX_BODY_PIECE ? uiLen : JEV_HTTP_MAX_BODY_PIECE;
    if (uiTake > uiRoom) uiTake = uiRoom;
    HTTP_ENSURE(
        pSession->sendQueue.Append(static_cast<const uint8_t *>(pData), uiTake, kMaxQueuedBytes),
        JEV_HTTP_ERR_NOMEM);
    if (uiTake != 0) pSession->bSendOutstanding = true;
    *puiSent = static_cast<uint32_t>(uiTake);
  }
  if (uiTake != 0) transport.Wake();
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientGetStatusLine(JEV_HTTP_HANDLE uiHandle, char *pcReason,
                                      uint32_t uiReasonSize, uint32_t *puiStatus, char *pcVersion,
                                      uint32_t uiVersionSize) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  HTTP_ENSURE(puiStatus != nullptr, JEV_HTTP_ERR_PARA);
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  HTTP_ENSURE(pSession->bHaveResponse, JEV_HTTP_ERR_NO_RESPONSE);
  HTTP_ENSURE(pcReason == nullptr || std::strlen(pSession->acRespReason) < uiReasonSize,
              JEV_HTTP_ERR_BUF_TOO_SMALL);
  HTTP_ENSURE(pcVersion == nullptr || std::strlen(pSession->acRespVersion) < uiVersionSize,
              JEV_HTTP_ERR_BUF_TOO_SMALL);
  if (pcReason != nullptr) (void)strcpy_s(pcReason, uiReasonSize, pSession->acRespReason);
  if (pcVersion != nullptr) (void)strcpy_s(pcVersion, uiVersionSize, pSession->acRespVersion);
  *puiStatus = pSession->uiStatus;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientGetBody(JEV_HTTP_HANDLE uiHandle, void *pBuf, uint32_t uiSize,
                                uint32_t *puiLen) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  HTTP_ENSURE(pBuf != nullptr && puiLen != nullptr, JEV_HTTP_ERR_PARA);
  PlaxScopedLock lock(GetTransport().Mutex());
  HTTP_FIND_SESSION(pSession, uiHandle);
  HTTP_ENSURE(pSession->bHaveResponse, JEV_HTTP_ERR_NO_RESPONSE);
  const size_t uiBody = pSession->body.Size();
  if (uiBody > uiSize) {
    HTTP_LOG_ERR("session 0x%x body of %u bytes does not fit %u", uiHandle,
                 static_cast<unsigned>(uiBody), uiSize);
    return JEV_HTTP_ERR_BUF_TOO_SMALL;
  }
  if (uiBody != 0) {
    HTTP_ENSURE(memcpy_s(pBuf, uiSize, pSession->body.Data(), uiBody) == 0, JEV_HTTP_ERR_PARA);
  }
  pSession->body.Wipe();
  *puiLen = static_cast<uint32_t>(uiBody);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTP_ClientDisconnect(JEV_HTTP_HANDLE uiHandle) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  Transport &transport = GetTransport();
  const bool bOnSelectThread = Transport::OnSelectThread();
  uint32_t uiCloseCount = 0;
  {
    PlaxScopedLock lock(transport.Mutex());
    HTTP_FIND_SESSION(pSession, uiHandle);
    HTTP_ENSURE(pSession->enPhase != Phase::kIdle, JEV_HTTP_ERR_NOT_CONNECTED);
    pSession->bCloseRequested = true;
    // From a callback nothing can wait: the session hears nothing more of this connection.
    if (bOnSelectThread) pSession->bMuted = true;
    uiCloseCount = pSession->uiCloseCount;
  }
  transport.Wake();
  if (bOnSelectThread) return JEV_HTTP_OK;  // closed right after the callback returns
  // Until the connection is closed and its state 14 has been delivered.
  const bool bDone = WaitUntil(kCallbackWaitMs, [uiHandle, uiCloseCount](Transport &t) {
    const Session *pSession = t.FindLocked(uiHandle);
    return (pSession == nullptr || pSession->uiCloseCount != uiCloseCount) &&
           !t.DeliveringLocked(uiHandle);
  });
  return bDone ? JEV_HTTP_OK : JEV_HTTP_ERR_CALLBACK_RUNNING;
}

uint32_t JEV_HTTP_ClientStop(JEV_HTTP_HANDLE uiHandle) {
  HTTP_LOG_DBG("enter, session 0x%x", uiHandle);
  Transport &transport = GetTransport();
  const bool bOnSelectThread = Transport::OnSelectThread();
  std::unique_ptr<Session> gone;
  {
    PlaxScopedLock lock(transport.Mutex());
    HTTP_FIND_SESSION(pSession, uiHandle);
    if (pSession->enPhase == Phase::kIdle) {
      gone = transport.RemoveLocked(pSession);
    } else {
      pSession->bStopRequested = true;
      // From a callback nothing can wait: the session hears nothing more, not even state 15.
      if (bOnSelectThread) pSession->bMuted = true;
    }
  }
  if (gone) {
    HTTP_LOG_INFO("session 0x%x destroyed", uiHandle);
    gone.reset();
    // A last callback of the session may still be returning; its user data must outlive it.
    // On the select thread no callback of it can run but the caller's own.
    if (bOnSelectThread) return JEV_HTTP_STOP_DESTROYED;
    const bool bDone = WaitUntil(
        kCallbackWaitMs, [uiHandle](Transport &t) { return !t.DeliveringLocked(uiHandle); });
    return bDone ? JEV_HTTP_STOP_DESTROYED : JEV_HTTP_ERR_CALLBACK_RUNNING;
  }
  transport.Wake();
  if (bOnSelectThread) return JEV_HTTP_OK;  // destroyed right after the callback returns
  // Until state 15 has been delivered and the session destroyed.
  const bool bDone =
      WaitUntil(kCallbackWaitMs, [uiHandle](Transport &t) { return t.GoneLocked(uiHandle); });
  return bDone ? JEV_HTTP_OK : JEV_HTTP_ERR_CALLBACK_RUNNING;
}

}  // extern "C"
