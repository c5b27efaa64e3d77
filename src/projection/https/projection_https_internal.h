// Declarations shared by the HTTPS side of the projection client (src/projection/https/): the
// HTTPS client wrapper, the readers of the receiver's and the lookup service's replies, and the
// handshake steps. Only the projection client's own files include this header.
//
// Threads: the wrapper's state callback, its event subscribers and the reply readers run on the
// HTTP client's select thread; the handshake steps run on the main thread (connect message) and
// on the timer thread (authorisation polls, verify timer); the waits poll atomic status words.
#ifndef LUMORA_PROJECTION_HTTPS_PROJECTION_HTTPS_INTERNAL_H
#define LUMORA_PROJECTION_HTTPS_PROJECTION_HTTPS_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "http/jev_http.h"
#include "projection/projection_internal.h"

// ---- HTTPS client wrapper ------------------------------------------------------------------

// Events a user of the wrapper can subscribe to.
enum TagProjectionCHttpEventId : uint32_t {
  PROJECTION_HTTP_EVENT_SEND = 0,        // the whole request has gone out
  PROJECTION_HTTP_EVENT_RECV = 1,        // a reply (good or failed) is there
  PROJECTION_HTTP_EVENT_CLOSE = 2,       // the session was closed
  PROJECTION_HTTP_EVENT_CONNECTED = 3,   // connected
  PROJECTION_HTTP_EVENT_UNUSED = 4,      // never raised
  PROJECTION_HTTP_EVENT_CONN_FAIL = 5,   // the connection failed
  PROJECTION_HTTP_EVENT_INTERRUPT = 6,   // the connection broke
  PROJECTION_HTTP_EVENT_DISCONNECT = 7,  // disconnected
  PROJECTION_HTTP_EVENT_COUNT = 8,
};

using ProjectionClientHttpEventFn = int (*)(uint32_t uiHandle, void *pUser, int iState);
using ProjectionClientVerifyFn = int (*)(ProjectionClientCertfileInfo *pstInfo);

#define PROJECTION_HTTP_SEND_BUF_LEN 1048576u  // request bodies up to 1 MiB
#define PROJECTION_HTTP_RECV_BUF_LEN 4096u     // reply bodies up to 4 KiB
#define PROJECTION_HTTP_SESSION_TIMEOUT 300u
#define PROJECTION_HTTP_HANDSHAKE_TIMEOUT_S 9u

// One HTTPS client towards one peer (the receiver, or the lookup service). The owner keeps it
// for the life of the client. Connect, Send and the session calls run on the owner's threads
// (main and timer thread); HttpCallback and everything it calls run on the HTTP select thread.
// The class-wide settings (module switch, verify callback, cipher list) are set during start-up,
// before any session exists.
class ProjectionClientHttpsClient {
 public:
  ProjectionClientHttpsClient();
  ~ProjectionClientHttpsClient();
  ProjectionClientHttpsClient(const ProjectionClientHttpsClient &) = delete;
  ProjectionClientHttpsClient &operator=(const ProjectionClientHttpsClient &) = delete;

  uint32_t Init();
  void UnInit();
  static void SetHttpClientModule(uint32_t uiValue);
  static void RegistVerifyCallBack(ProjectionClientVerifyFn pfnVerify);
  static uint32_t SetVelCCipherListToHttpsClient(const int *piIds, uint32_t uiCount);

  uint32_t CreatCtlHandle(uint8_t ucVerify, const char *pcCaDir);
  uint32_t CreatClientSession(uint8_t ucVerify, const char *pcCaDir);
  void CloseClientSession();
  uint32_t GetHttpHandle() const { return m_uiHttpHandle.load(); }
  int SubscribeEvent(uint32_t uiId, ProjectionClientHttpEventFn pfnEvent, void *pUser);

  uint32_t Connect(const char *pcUrl, uint32_t uiWaitMs);
  uint32_t DisConnect();
  uint32_t Stop();
  uint32_t SetRequestLine(const char *pcMethod, const char *pcUrl, const char *pcVersion);
  uint32_t SetHeader(const char *pcName, const char *pcValue);
  uint32_t InitDefaultHeader();
  uint32_t Send(const char *pcBody, uint32_t uiLength);
  // Copies the last reply body (at most uiSize bytes) to pcDest; the count, or 0xFFFFFFFF when
  // nothing was received. Select thread (inside an event subscriber).
  uint32_t Recv(char *pcDest, uint32_t uiSize);

  uint32_t GetReturnCode() const { return m_uiReturnCode.load(); }
  void InitReturnCode() { m_uiReturnCode.store(0); }
  uint32_t GetEndFlag() const { return m_uiEndFlag.load(); }
  void SetEndFlag(uint32_t uiValue) { m_uiEndFlag.store(uiValue); }
  uint32_t GetConnectionStatus() const { return m_uiConnectionStatus.load(); }
  // True while a request has gone out and its reply (or its failure) has not arrived: a second
  // request on the same connection must wait, since the peer answers one at a time.
  bool RequestOutstanding() const { return m_bOutstanding.load(); }

  static void HttpCallback(uint32_t uiHandle, void *pUser, JEV_HTTP_E_CLTSTATE enState);
  static int HttpsVerifyCallBack(int iPreVerify, void *pvStoreCtx);

 private:
  uint32_t SetCtlHandleForSslNet();
  uint32_t SendBody();
  uint32_t GetBody();
  uint32_t GetHttpResponse();
  void Raise(uint32_t uiId, uint32_t uiHandle, int iState);
  void DestroyCtlHandle();

  struct EventEntry {
    uint32_t uiSubscribed = 0;
    ProjectionClientHttpEventFn pfnEvent = nullptr;
    void *pUser = nullptr;
  };

  uint8_t *m_pucSendBuf = nullptr;  // PROJECTION_HTTP_SEND_BUF_LEN + 1 bytes
  uint8_t *m_pucRcvBuf = nullptr;   // PROJECTION_HTTP_RECV_BUF_LEN + 1 bytes; the last stays 0
  std::atomic<uint32_t> m_uiLastState{0};
  PlaxMutex m_sendLock;  // guards the three send counters below (owner's threads, select thread)
  uint32_t m_uiBodyLen = 0;
  uint32_t m_uiRemaining = 0;
  uint32_t m_uiSendPos = 0;
  uint32_t m_uiRcvLen = 0;  // select thread only
  std::atomic<uint32_t> m_uiReturnCode{0};
  std::atomic<uint32_t> m_uiEndFlag{0};
  std::atomic<uint32_t> m_uiHttpHandle{0};
  std::atomic<bool> m_bOutstanding{false};
  EventEntry m_astEvents[PROJECTION_HTTP_EVENT_COUNT];  // written at start-up only
  std::atomic<uint32_t> m_uiConnectionStatus{0};        // 0 not connected, 1 connected, 2 failed
  JEV_HTTPS_CtlPara *m_pstCtlPara = nullptr;            // owner's threads only
};

// ---- Reply readers (pure: no state, no logging of values) ----------------------------------

#define PROJECTION_ID_LEN 65u  // session, control and transmit identifiers: 64 characters
#define PROJECTION_SITE_NAME_LEN 512u
#define PROJECTION_KEY_TEXT_LEN 64u  // key text: 63 characters
#define PROJECTION_IV_TEXT_LEN 32u   // IV text: 31 characters
#define PROJECTION_KEY_LEN 32u
#define PROJECTION_IV_LEN 16u
#define PROJECTION_RETRY_ABSENT 255u

// The session reply's verdict and the values read from a good one.
struct ProjectionClientSessionReply {
  uint32_t bGood;
  uint32_t uiHandshakeCode;  // set for a failed reply when the receiver named a reason
  uint32_t bHasSiteName;
  uint32_t uiUseStandEncrypt;  // 0 when absent
  uint32_t uiSupportRemote;    // 1 when absent
  uint32_t uiServerFeature;    // 0 when absent
  uint32_t uiAesMode;          // 0 CBC (also when absent), 1 OFB
  char acSessionId[PROJECTION_ID_LEN];
  char acSiteName[PROJECTION_SITE_NAME_LEN];
};

// The handshake codes a refused session reply sets (mapped to the app's statuses by the caller).
#define PROJECTION_HS_WEB_DENY 13u
#define PROJECTION_HS_UPGRADING 6u
#define PROJECTION_HS_BUSY 4u
#define PROJECTION_HS_LOCKED 14u
#define PROJECTION_HS_FIELD_MISSING 2u

// ProjectionClientReadSessionReply: reads uiLen bytes of a session reply (a JSON object; need
// not be terminated). Always fills *pstOut (zeroed first); the verdict is pstOut->bGood.
// Returns 0, or 18 for null arguments.
uint32_t ProjectionClientReadSessionReply(const char *pcText, size_t uiLen,
                                          ProjectionClientSessionReply *pstOut);

// The password reply: good when "success" is non-zero; a refusal's error id and retry count.
struct ProjectionClientPasswordReply {
  uint32_t bGood;
  uint32_t uiErrorId;     // 0 when absent
  uint32_t uiRetryCount;  // PROJECTION_RETRY_ABSENT when absent
};
uint32_t ProjectionClientReadPasswordReply(const char *pcText, size_t uiLen,
                                           ProjectionClientPasswordReply *pstOut);

// The authorisation reply. bDecided is 0 for a reply without "auth" (the receiver has not
// decided yet). Every text field is empty when absent, empty or too long for its field; the
// matching bit of uiBadFields then says which.
enum ProjectionClientAuthField : uint32_t {
  PROJECTION_AUTH_REASON = 1u << 0,
  PROJECTION_AUTH_TRANSMIT_ID = 1u << 1,
  PROJECTION_AUTH_CONTROL_ID = 1u << 2,
  PROJECTION_AUTH_KEY = 1u << 3,
  PROJECTION_AUTH_IV = 1u << 4,
  PROJECTION_AUTH_SERIAL = 1u << 5,
  PROJECTION_AUTH_NEW_SESSION_ID = 1u << 6,
};
struct ProjectionClientAuthReply {
  uint32_t bDecided;
  uint32_t uiAuth;
  uint32_t uiReason;
  uint32_t uiRetryCount;  // PROJECTION_RETRY_ABSENT when absent
  uint32_t uiSerial;
  uint32_t uiBadFields;  // ProjectionClientAuthField bits of missing or unusable fields
  char acNewSessionId[PROJECTION_ID_LEN];
  char acTransmitId[PROJECTION_ID_LEN];
  char acControlId[PROJECTION_ID_LEN];
  char acKey[PROJECTION_KEY_TEXT_LEN];
  char acIv[PROJECTION_IV_TEXT_LEN];
};
// The caller wipes pstOut once used: it holds the key and IV texts.
uint32_t ProjectionClientReadAuthReply(const char *pcText, size_t uiLen,
                                       ProjectionClientAuthReply *pstOut);

// ProjectionClientDecodeSessionKeys: the 32 key bytes and 16 IV bytes from their texts: base64
// when bStandEncrypt is 1 (each must decode to exactly 32 and 16 bytes), else the first 32 and
// 16 characters of texts at least that long. Returns 0 with both outputs written, or 1 (nothing
// written). No intermediate copy outlives the call.
uint32_t ProjectionClientDecodeSessionKeys(const char *pcKeyText, const char *pcIvText,
                                           uint32_t bStandEncrypt,
                                           uint8_t (&aucKey)[PROJECTION_KEY_LEN],
                                           uint8_t (&aucIv)[PROJECTION_IV_LEN]);

// The lookup service's reply: "key=value" pairs separated by '&'. Fills *pstResult (zeroed
// first; addressNum 1) from "IPAddress", "tmpKey" (base64 password) and "resultCode".
// Returns 0; 1 when a value is present but unusable (too long, bad base64, not a number), with
// what could be read left in *pstResult; 18 for null arguments.
uint32_t ProjectionClientReadLookupReply(const char *pcText, size_t uiLen,
                                         LumoraDiscoverResult *pstResult);

// ApHash: the device hash of the lookup request.
uint32_t ApHash(const uint8_t *pucData, uint32_t uiLength);

// ---- Handshake (receiver) -------------------------------------------------------------------

// Which reply the HTTPS manager awaits (HttpsResponseType).
enum ProjectionClientResponseType : uint32_t {
  PROJECTION_RESP_SESSION = 0,
  PROJECTION_RESP_PASSWORD = 1,
  PROJECTION_RESP_PLAIN = 2,
  PROJECTION_RESP_AUTH = 3,
  PROJECTION_RESP_NONE = 19,
};

ProjectionClientHttpsClient *ProjectionClientGetReceiverHttpsClient(void);
uint32_t ProjectionClientDataRecvProc(const char *pcText, uint32_t uiSize);
uint32_t ProjectionClientSessionIDRecvProc(const char *pcText, uint32_t uiSize);
uint32_t ProjectionClientCertificateRecvProc(const char *pcText, uint32_t uiSize);
uint32_t ProjectionClientAuthRecvProc(const char *pcText, uint32_t uiSize);
uint32_t ProjectionClientSetRequestParam(const char *pcUrl);
uint32_t ProjectionClientQueryAuthRst(uint32_t uiWaitMs);
uint32_t StarTimerForAuthRet(void);
void ProjectionClientCloseAuthTimer(void);
uint32_t StartTimerforVerify(void);
void ProjectionClientCloseVerifyTimer(void);
int HttpVerifyIssuerInfo(ProjectionClientCertfileInfo *pstInfo);
uint32_t ProjectionClientCodeCfgUserAgent(char *pcOut, uint32_t uiSize);

// One failed connection attempt reaches the app once: the first failure of an attempt posts its
// error notification and asks for the close, later ones of the same attempt only log.
void ProjectionClientAttemptBegin(void);
void ProjectionClientAttemptFail(uint32_t uiStatus);
// ProjectionClientCloseConnection: asks the main thread to tear the connection down (interface
// message 14), once per attempt.
void ProjectionClientCloseConnection(void);

#endif  // LUMORA_PROJECTION_HTTPS_PROJECTION_HTTPS_INTERNAL_H
