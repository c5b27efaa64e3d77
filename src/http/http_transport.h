// The HTTP client's sessions and its select thread.
//
// Threads: the API functions (any thread) change a session's request settings and queue data
// under the transport mutex. The select thread owns every socket and TLS object: it starts
// connects, runs handshakes, writes queued data, parses responses and calls the state
// callbacks, never with the mutex held.
//
// Lifetime: a session whose phase is kIdle is touched only under the mutex and may be destroyed
// by JEV_HTTP_ClientStop on any thread. Any other phase is left only by the select thread, and
// only it destroys such a session (after state 15), so it may hold one without the mutex until
// it makes it idle; it never touches the session after that.
//
// Callbacks: the select thread runs one at a time and marks the handle whose callback runs
// (m_uiDelivering), in the same step as its decision to call it. Stop and Disconnect from
// another thread wait until that mark is gone and the session is closed (or destroyed), so no
// callback of the session can run after they return. Called on the select thread (from a
// callback) they mute the session instead: no further callback is delivered to it.
#ifndef LUMORA_HTTP_HTTP_TRANSPORT_H
#define LUMORA_HTTP_HTTP_TRANSPORT_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "http/http_internal.h"
#include "http/http_response_parser.h"
#include "platform/plax.h"

namespace lumora_http {

enum class Phase {
  kIdle,           // no connection
  kConnectQueued,  // ConnectTo has resolved the address; the select thread starts the connect
  kConnecting,     // TCP connect in progress
  kHandshaking,    // TLS handshake in progress
  kConnected
};

// One request header; the value is wiped when it is cleared or destroyed.
struct HeaderField {
  HeaderField() = default;
  ~HeaderField() { Clear(); }
  HeaderField(const HeaderField &) = delete;
  HeaderField &operator=(const HeaderField &) = delete;
  void Clear();

  std::unique_ptr<char[]> name;
  std::unique_ptr<char[]> value;
  size_t uiNameLen = 0;
  size_t uiValueLen = 0;
};

// What only the select thread touches: the socket, the TLS object and the bytes in flight.
struct Connection {
  int iFd = -1;
  bool bTls = false;
  TlsClientConfig tls;  // this connection's reference to its TLS context
  UniqueSsl ssl;
  bool bFatal = false;        // a TLS error: no close_notify may be sent
  bool bWantWrite = false;    // the handshake or a read waits until the socket is writable
  uint64_t ulDeadlineUs = 0;  // connect or handshake deadline
  ByteBuffer inflight;        // bytes taken from the send queue, being written
  bool bReadPending = false;  // TLS holds decrypted bytes not read yet
  HttpResponseParser parser{JEV_HTTP_MAX_BODY_LEN};
};

struct Session {
  uint32_t uiHandle = 0;
  JEV_HTTP_PFN_STATE pfnState = nullptr;
  void *pvUser = nullptr;

  // Guarded by the transport mutex.
  Phase enPhase = Phase::kIdle;
  bool bStopRequested = false;
  bool bCloseRequested = false;
  bool bMuted = false;        // stopped or disconnected from a callback: nothing more is delivered
  uint32_t uiCloseCount = 0;  // connections closed so far (Disconnect waits for the next)
  uint32_t uiTimeout = 0;
  bool bHaveRequestLine = false;
  char acMethod[8] = {};
  char acVersion[9] = {};
  HttpUrl url;
  HeaderField headers[JEV_HTTP_MAX_HEADERS];
  uint32_t uiHeaderCount = 0;
  TlsClientConfig tls;  // attached parameters; copied into the connection at connect
  struct sockaddr_storage stAddr = {};
  socklen_t uiAddrLen = 0;
  bool bConnectTls = false;
  char acPeerHost[256] = {};    // the URL's host, checked against the peer's certificate
  bool bPeerIsAddress = false;  // the host is an IPv4 or IPv6 literal (no SNI)
  ByteBuffer sendQueue;
  bool bSendOutstanding = false;  // bytes were queued since the last state 2
  uint32_t uiAwaiting = 0;        // requests sent whose responses have not arrived
  bool bNextNoBody = false;       // the last request was HEAD
  bool bHaveResponse = false;
  uint32_t uiStatus = 0;
  char acRespVersion[16] = {};
  char acRespReason[HttpResponseParser::kMaxReasonLen + 1] = {};
  ByteBuffer body;

  // The select thread only.
  Connection conn;
};

class Transport {
 public:
  // Reference-counted start and stop (JEV_HTTP_ClientInit / UnInit).
  uint32_t Start(JEV_HTTP_PFN_RESOLVE pfnResolve);
  uint32_t Stop();

  PLAX_MUTEX_S *Mutex() { return &m_stMutex; }
  // The session of a handle, or null (also while it is stopping). Caller holds the mutex.
  Session *FindLocked(uint32_t uiHandle);
  bool RunningLocked() const { return m_uiRefs != 0; }
  // Adds a session to the table. Caller holds the mutex.
  uint32_t AddLocked(std::unique_ptr<Session> session, uint32_t *puiHandle);
  // Removes an idle session from the table and hands it back. Caller holds the mutex.
  std::unique_ptr<Session> RemoveLocked(Session *pSession);
  // True when the handle names no session any more (used by waits).
  bool GoneLocked(uint32_t uiHandle);
  // True while the select thread is inside a state callback of the handle.
  bool DeliveringLocked(uint32_t uiHandle) const { return m_uiDelivering == uiHandle; }
  // Resolves a host to a socket address (numeric hosts without the resolver).
  uint32_t Resolve(const char *pcHost, uint16_t usPort, struct sockaddr_storage *pstAddr,
                   socklen_t *puiLen);
  // Wakes the select thread so that it sees new requests.
  void Wake();
  static bool OnSelectThread();

 private:
  static void *ThreadMain(void *pArg);
  void ClosePipe();
  void Run();
  // One round of the select thread: takes the API's requests, polls, does the I/O.
  void Round();
  // The connect steps. Each returns false once it has made the session idle (or destroyed it);
  // the caller then never touches the session again.
  bool StartConnect(Session *pSession);
  bool ContinueConnect(Session *pSession);
  bool TcpConnected(Session *pSession);
  bool ContinueHandshake(Session *pSession);
  bool ConnectFailed(Session *pSession, const char *pcWhy);
  bool Connected(Session *pSession);
  // Reading and writing of a connected session; false as above.
  bool DoRead(Session *pSession);
  bool DoWrite(Session *pSession);
  bool HandleBytes(Session *pSession, const uint8_t *pData, size_t uiLen);
  // How a connection ended: the peer's orderly close (a TCP end, or TLS close_notify), a TLS
  // stream cut without close_notify (a body delimited by the close is then incomplete), or an
  // error.
  enum class EofKind { kClean, kTruncated, kError };
  bool HandleEof(Session *pSession, EofKind enKind);
  // Closes the connection after bytes that break the protocol (states 13 and 14).
  bool ProtocolError(Session *pSession);
  // Publishes the parsed response (status, texts and, when asked, the body) to the API.
  void StoreResponse(Session *pSession, bool bWithBody);
  // Closes the connection and makes the session idle, then raises enState; a stopping session
  // gets state 15 instead and is destroyed.
  void EndConnection(Session *pSession, JEV_HTTP_E_CLTSTATE enState);
  static void CloseConnection(Connection *pConn);
  // Calls the state callback without the mutex, marking the handle as being delivered to;
  // nothing for a muted session.
  void Raise(const Session *pSession, JEV_HTTP_E_CLTSTATE enState);
  // Calls the callback of a handle already marked as being delivered to, then clears the mark.
  void Deliver(JEV_HTTP_PFN_STATE pfnState, void *pvUser, uint32_t uiHandle,
               JEV_HTTP_E_CLTSTATE enState);

  PLAX_MUTEX_S m_stMutex = PLAX_MUTEX_INITIALIZER;  // guards the fields below and the sessions
  uint32_t m_uiRefs = 0;
  Session *m_apSessions[JEV_HTTP_MAX_SESSIONS] = {};
  uint16_t m_ausGeneration[JEV_HTTP_MAX_SESSIONS] = {};
  JEV_HTTP_PFN_RESOLVE m_pfnResolve = nullptr;
  uint32_t m_uiDelivering = 0;  // the handle whose callback runs now, 0 for none
  int m_iWakeRead = -1;         // the select thread's wake-up pipe
  int m_iWakeWrite = -1;

  PLAX_MUTEX_S m_stStartMutex = PLAX_MUTEX_INITIALIZER;  // serialises Start and Stop
  PLAX_THREAD_T m_stThread{};
  std::atomic<bool> m_bExit{false};
};

Transport &GetTransport();

}  // namespace lumora_http

#endif  // LUMORA_HTTP_HTTP_TRANSPORT_H
