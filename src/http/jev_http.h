/*
 * HTTP/1.1 client and its TLS layer (JEV_HTTP_, JEV_HTTPS_).
 *
 * The TLS layer builds parameter objects (JEV_HTTPS_CtlPara): protocol versions, trusted CA
 * files, peer verification with a certificate callback, cipher suites. Once finalised, an
 * object holds a client TLS context and its setters refuse to change it.
 *
 * An HTTP session is addressed by a JEV_HTTP_HANDLE. Its owner sets the request line and
 * headers, connects asynchronously, queues the request head and body, and learns of progress
 * through its state callback (tagJEV_HTTP_E_CLTSTATE). Every socket and TLS operation runs on
 * the client's one select thread, which also calls the state callbacks, one at a time; a
 * callback may call any function of this header but JEV_HTTP_ClientUnInit. Redirects are not
 * followed: a 3xx response is delivered like any other. Responses are framed by Content-Length,
 * chunked transfer coding or the closing of the connection (over TLS only an orderly close with
 * close_notify completes such a body); a body is held whole (at most JEV_HTTP_MAX_BODY_LEN bytes)
 * until it is read. A response must answer a request: bytes that arrive while no request awaits
 * its response, and faulty framing (a transfer coding beside Content-Length, or in a response
 * older than HTTP/1.1), end the connection with states 13 and 14.
 *
 * Result codes: 0 success; 0x2200xxxx from the HTTP client, 0x2201xxxx from the TLS layer.
 * Every function may be called from any thread unless its comment says otherwise.
 */
#ifndef LUMORA_HTTP_JEV_HTTP_H
#define LUMORA_HTTP_JEV_HTTP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------------------------ */
/* Result codes                                                                               */
/* ------------------------------------------------------------------------------------------ */

#define JEV_HTTP_OK 0u

/* HTTP client */
#define JEV_HTTP_ERR_FAILED 0x22000001u         /* an operating-system call failed */
#define JEV_HTTP_ERR_PARA 0x22000002u           /* bad argument */
#define JEV_HTTP_ERR_NOMEM 0x22000003u          /* no memory */
#define JEV_HTTP_ERR_INVALID_HANDLE 0x22000004u /* no session has this handle */
#define JEV_HTTP_ERR_NOT_INIT 0x22000005u       /* JEV_HTTP_ClientInit has not been called */
#define JEV_HTTP_ERR_BUSY 0x22000006u           /* the session is already connected or connecting */
#define JEV_HTTP_ERR_RESOLVE 0x22000007u        /* the URL's host could not be resolved */
#define JEV_HTTP_ERR_NO_URL 0x22000008u         /* no request line has been set */
#define JEV_HTTP_ERR_NO_SSL_PARA 0x22000009u    /* an https URL without TLS parameters */
#define JEV_HTTP_ERR_NOT_CONNECTED 0x2200000au  /* the session has no connection */
#define JEV_HTTPS_ERR_CA_LIST_REFUSED 0x2200000bu /* no usable CA file name in the directory */
#define JEV_HTTP_ERR_BAD_URL 0x2200000cu          /* not an http or https URL this client can use */
#define JEV_HTTP_ERR_TOO_LARGE 0x2200000du        /* request head or queued data over its limit */
#define JEV_HTTP_ERR_CALLBACK_RUNNING 0x2200000eu /* a state callback of the session still runs */
#define JEV_HTTP_ERR_NO_RESPONSE 0x22000011u      /* no response has been received */
#define JEV_HTTP_ERR_TLS_NOT_INIT 0x22000012u     /* JEV_HTTPS_Init has not been called */
#define JEV_HTTP_ERR_NO_FREE_HANDLE 0x22000019u   /* every session slot is in use */
#define JEV_HTTP_ERR_BUF_TOO_SMALL 0x22000021u    /* a caller's buffer cannot hold the result */

/* TLS layer */
#define JEV_HTTPS_ERR_PARA 0x22010001u           /* bad argument */
#define JEV_HTTPS_ERR_INIT 0x22010002u           /* the TLS library could not be started */
#define JEV_HTTPS_ERR_NOMEM 0x22010003u          /* no memory */
#define JEV_HTTPS_ERR_FINALISED 0x22010004u      /* the parameter object is finalised */
#define JEV_HTTPS_ERR_CTX 0x22010005u            /* the TLS context could not be built */
#define JEV_HTTPS_ERR_VERSION 0x22010006u        /* the protocol versions were refused */
#define JEV_HTTPS_ERR_CIPHER 0x22010007u         /* no cipher suite of the list is usable */
#define JEV_HTTPS_ERR_NO_CA 0x22010008u          /* verification on, but no CA certificate loaded */
#define JEV_HTTPS_ERR_NOT_FINALISED 0x22010009u  /* the parameter object is not finalised yet */
#define JEV_HTTPS_ERR_DIR_UNREADABLE 0x22010015u /* the CA directory cannot be read */

/* JEV_HTTP_ClientStop's result when the session had no connection and was destroyed at once. */
#define JEV_HTTP_STOP_DESTROYED 1u

/* ------------------------------------------------------------------------------------------ */
/* Limits                                                                                     */
/* ------------------------------------------------------------------------------------------ */

#define JEV_HTTP_MAX_SESSIONS 256u          /* sessions that may exist at once */
#define JEV_HTTP_MAX_URL_LEN 2048u          /* characters of a URL */
#define JEV_HTTP_MAX_HEADERS 64u            /* request headers of one session */
#define JEV_HTTP_MAX_HEADER_LEN 4096u       /* characters of one header name or value */
#define JEV_HTTP_MAX_BODY_PIECE 65536u      /* bytes JEV_HTTP_ClientSendBody takes per call */
#define JEV_HTTP_MAX_BODY_LEN 1048576u      /* bytes of a received body */
#define JEV_HTTPS_MAX_CA_FILES 10u          /* CA files taken from a directory */
#define JEV_HTTPS_MAX_PATH_LEN 255u         /* characters of a CA file's or DH file's path */
#define JEV_HTTPS_MAX_CIPHERS 128u          /* entries of a cipher-suite list */
#define JEV_HTTPS_HANDSHAKE_TIMEOUT_MIN 3u  /* seconds */
#define JEV_HTTPS_HANDSHAKE_TIMEOUT_MAX 60u /* seconds */
#define JEV_HTTPS_HANDSHAKE_TIMEOUT_DEFAULT 3u

/* Protocol bits of JEV_HTTPS_SetSslVersion. SSL 3 and TLS 1.3 are always off, and TLS 1.0 and
 * 1.1 are refused: only TLS 1.2 is spoken. */
#define JEV_HTTPS_PROTO_TLS1_0 0x04u
#define JEV_HTTPS_PROTO_TLS1_1 0x08u
#define JEV_HTTPS_PROTO_TLS1_2 0x10u

/* Verification modes of JEV_HTTPS_SetVerifyMode. */
#define JEV_HTTPS_VERIFY_NONE 0
#define JEV_HTTPS_VERIFY_PEER 1

/* ------------------------------------------------------------------------------------------ */
/* TLS layer                                                                                  */
/* ------------------------------------------------------------------------------------------ */

/* JEV_HTTP_SetLogHandle: the log (a handle from LogOne_StartLog) that the HTTP client and its
 * TLS layer write their lines to, under the tags "HTTP" and "HTTPS"; 0, the default, writes
 * none. Lines never hold header values, bodies or keys. Returns 0. */
uint32_t JEV_HTTP_SetLogHandle(uint32_t uiLogHandle);

/* A TLS parameter object; opaque. */
typedef struct tagJEV_HTTPS_CtlPara JEV_HTTPS_CtlPara;

/* The certificate callback: with verification on (mode 1), called during a handshake for each
 * certificate of the peer's chain with OpenSSL's pre-verification result (1 passed, 0 failed)
 * and the X509_STORE_CTX of the check; it runs on the select thread. It returns 1 to accept the
 * certificate, 0 to end the handshake. A certificate that failed pre-verification ends the
 * handshake whatever the callback returns (verification fails closed). With verification off
 * (mode 0) it is not called. */
typedef int (*JEV_HTTPS_PFN_VERIFY)(int iPreVerify, void *pvStoreCtx);

/* JEV_HTTPS_Init: starts the TLS layer (reference-counted); must precede JEV_HTTP_ClientInit.
 * Returns 0, or JEV_HTTPS_ERR_INIT when the TLS library cannot be started. */
uint32_t JEV_HTTPS_Init(void);

/* JEV_HTTPS_Uninit: does nothing; the TLS layer stays started for the life of the process.
 * Returns 0. */
uint32_t JEV_HTTPS_Uninit(void);

/* JEV_HTTPS_CreateCtlPara: creates an empty, unfinalised parameter object into *ppstPara (TLS
 * 1.2 only, verification off, no CA files, OpenSSL's default cipher suites). Returns 0,
 * JEV_HTTPS_ERR_PARA for a null argument or JEV_HTTPS_ERR_NOMEM. The caller owns the object and
 * releases it with JEV_HTTPS_DestroyCtlPara. */
uint32_t JEV_HTTPS_CreateCtlPara(JEV_HTTPS_CtlPara **ppstPara);

/* JEV_HTTPS_SetSslVersion: the protocol versions of the JEV_HTTPS_PROTO_ bits; only
 * JEV_HTTPS_PROTO_TLS1_2 is accepted. Returns 0; JEV_HTTPS_ERR_PARA for an unknown object, no
 * bit or a bit other than the three; JEV_HTTPS_ERR_VERSION for any set with the TLS 1.0 or 1.1
 * bit (OpenSSL's default security level fails every handshake with them, and lowering it would
 * weaken TLS 1.2 too); JEV_HTTPS_ERR_FINALISED. */
uint32_t JEV_HTTPS_SetSslVersion(JEV_HTTPS_CtlPara *pstPara, uint32_t uiProtoBits);

/* JEV_HTTPS_SetTrustCaFileListInDir: trusts the files of directory pcDir whose names end in
 * "pem" (any letter case), in directory order, at most JEV_HTTPS_MAX_CA_FILES; each path is the
 * directory, "/" and the name, at most JEV_HTTPS_MAX_PATH_LEN characters (longer ones are
 * skipped). Turns peer verification on. The files are loaded by JEV_HTTPS_FinalCtlPara.
 * Returns 0; JEV_HTTPS_ERR_PARA (unknown object, null directory); JEV_HTTPS_ERR_FINALISED;
 * JEV_HTTPS_ERR_DIR_UNREADABLE; JEV_HTTPS_ERR_CA_LIST_REFUSED when no file name qualifies (the
 * object is then unchanged). pcDir is only read during the call. */
uint32_t JEV_HTTPS_SetTrustCaFileListInDir(JEV_HTTPS_CtlPara *pstPara, const char *pcDir);

/* JEV_HTTPS_SetVerifyCallBackEx: stores the certificate callback (null removes it). Returns 0,
 * JEV_HTTPS_ERR_PARA (unknown object) or JEV_HTTPS_ERR_FINALISED. */
uint32_t JEV_HTTPS_SetVerifyCallBackEx(JEV_HTTPS_CtlPara *pstPara, JEV_HTTPS_PFN_VERIFY pfnVerify);

/* JEV_HTTPS_SetVerifyMode: JEV_HTTPS_VERIFY_NONE (no peer verification) or
 * JEV_HTTPS_VERIFY_PEER. Returns 0, JEV_HTTPS_ERR_PARA (unknown object, other mode) or
 * JEV_HTTPS_ERR_FINALISED. */
uint32_t JEV_HTTPS_SetVerifyMode(JEV_HTTPS_CtlPara *pstPara, int iMode);

/* JEV_HTTPS_SetCipherList: copies uiCount cipher-suite ids in OpenSSL's 32-bit form
 * (0x03000000 plus the IANA number, for example 0x0300C02F). A count of 0 changes nothing and
 * returns 0. pcDhFile names a DH-parameter file or is null; a client never uses DH parameters
 * (the server chooses the group), so the path is only checked for length and otherwise
 * ignored. Returns 0; JEV_HTTPS_ERR_PARA (unknown object, null ids with a count, more than
 * JEV_HTTPS_MAX_CIPHERS, an id without the 0x03000000 mark, a path over
 * JEV_HTTPS_MAX_PATH_LEN); JEV_HTTPS_ERR_NOMEM; JEV_HTTPS_ERR_FINALISED. piIds is only read
 * during the call. */
uint32_t JEV_HTTPS_SetCipherList(JEV_HTTPS_CtlPara *pstPara, const int *piIds, uint32_t uiCount,
                                 const char *pcDhFile);

/* JEV_HTTPS_SetSslShakeHandTimeOut: the process-wide TLS handshake time-out in seconds
 * (JEV_HTTPS_HANDSHAKE_TIMEOUT_MIN..MAX, default 3); it applies to handshakes that start after
 * the call. Returns 0 or JEV_HTTPS_ERR_PARA. */
uint32_t JEV_HTTPS_SetSslShakeHandTimeOut(uint32_t uiSeconds);

/* JEV_HTTPS_FinalCtlPara: finalises the object and builds its client TLS context: TLS 1.2,
 * the cipher list, renegotiation refused, peer verification off (mode 0) or on with the stored
 * callback and a chain depth of 10 (mode 1; see JEV_HTTP_ClientConnectTo for the peer's name).
 * Returns 0; JEV_HTTPS_ERR_PARA (unknown object); JEV_HTTPS_ERR_FINALISED (already finalised);
 * JEV_HTTPS_ERR_CTX, JEV_HTTPS_ERR_VERSION, JEV_HTTPS_ERR_CIPHER (no id of the list is known);
 * JEV_HTTPS_ERR_NO_CA (mode 1 and no CA file could be loaded). On failure the object stays
 * unfinalised and may be changed. */
uint32_t JEV_HTTPS_FinalCtlPara(JEV_HTTPS_CtlPara *pstPara);

/* JEV_HTTPS_DestroyCtlPara: unregisters and releases the object; the pointer is invalid after
 * the call. Sessions it was attached to keep their own reference to its TLS context. Returns
 * 0, or JEV_HTTPS_ERR_PARA for an unknown object (null included). */
uint32_t JEV_HTTPS_DestroyCtlPara(JEV_HTTPS_CtlPara *pstPara);

/* ------------------------------------------------------------------------------------------ */
/* HTTP sessions                                                                              */
/* ------------------------------------------------------------------------------------------ */

typedef uint32_t JEV_HTTP_HANDLE; /* never 0 */

/* Session states passed to the state callback. */
typedef enum tagJEV_HTTP_E_CLTSTATE {
  JEV_HTTP_CLTSTATE_CONNECTED = 0,       /* the connection (and its TLS handshake) stands */
  JEV_HTTP_CLTSTATE_CONNECT_FAILED = 1,  /* the connection or its handshake failed */
  JEV_HTTP_CLTSTATE_SEND_DONE = 2,       /* all queued head and body bytes have been written */
  JEV_HTTP_CLTSTATE_RECV_DONE = 10,      /* a complete response has been received */
  JEV_HTTP_CLTSTATE_RECV_FAILED = 11,    /* the connection failed while a response was awaited */
  JEV_HTTP_CLTSTATE_INTERRUPTED = 12,    /* the peer closed the connection or it broke */
  JEV_HTTP_CLTSTATE_PROCESS_FAILED = 13, /* a response could not be parsed; then 14 follows */
  JEV_HTTP_CLTSTATE_DISCONNECTED = 14,   /* the connection was closed by this side */
  JEV_HTTP_CLTSTATE_CLOSED = 15          /* the session is stopped; its handle is gone after */
} JEV_HTTP_E_CLTSTATE;

/* The state callback: session handle, the user pointer given at creation, the new state. It
 * runs on the client's select thread. */
typedef void (*JEV_HTTP_PFN_STATE)(uint32_t uiHandle, void *pvUser, JEV_HTTP_E_CLTSTATE enState);

/* A host-name resolver: writes the numeric address text (IPv4 or IPv6) of pcHost into pcAddr
 * (uiAddrSize bytes) and returns 0, or non-zero when it cannot. */
typedef int (*JEV_HTTP_PFN_RESOLVE)(const char *pcHost, char *pcAddr, uint32_t uiAddrSize);

/* JEV_HTTP_ClientInit: starts the HTTP client (reference-counted); the first reference starts
 * the select thread and keeps pfnResolve (null: the system resolver) for every session.
 * Returns 0; JEV_HTTP_ERR_TLS_NOT_INIT before JEV_HTTPS_Init; JEV_HTTP_ERR_FAILED or
 * JEV_HTTP_ERR_NOMEM when the select thread cannot start. */
uint32_t JEV_HTTP_ClientInit(JEV_HTTP_PFN_RESOLVE pfnResolve);

/* JEV_HTTP_ClientUnInit: drops one reference; the last one closes every session's connection,
 * destroys the sessions (without further callbacks) and joins the select thread. Must not be
 * called from a state callback. Returns 0 or JEV_HTTP_ERR_NOT_INIT. */
uint32_t JEV_HTTP_ClientUnInit(void);

/* JEV_HTTP_ClientCreat: creates a session into *puiHandle; pfnState is called with pvUser for
 * each state. Returns 0; JEV_HTTP_ERR_PARA (null handle or callback); JEV_HTTP_ERR_NOT_INIT;
 * JEV_HTTP_ERR_NOMEM; JEV_HTTP_ERR_NO_FREE_HANDLE. pvUser is stored and must stay valid until
 * JEV_HTTP_ClientStop has succeeded (or, when Stop was called from one of the session's own
 * callbacks, until that callback has returned). */
uint32_t JEV_HTTP_ClientCreat(JEV_HTTP_HANDLE *puiHandle, JEV_HTTP_PFN_STATE pfnState,
                              void *pvUser);

/* JEV_HTTP_ClientSetSslCtrlHandle: attaches finalised TLS parameters to the session (used for
 * https URLs); the session takes its own reference to their TLS context and callback, so the
 * object may be destroyed afterwards. It applies to the next connect. Returns 0;
 * JEV_HTTP_ERR_INVALID_HANDLE; JEV_HTTPS_ERR_PARA (unknown object);
 * JEV_HTTPS_ERR_NOT_FINALISED. */
uint32_t JEV_HTTP_ClientSetSslCtrlHandle(JEV_HTTP_HANDLE uiHandle, JEV_HTTPS_CtlPara *pstPara);

/* JEV_HTTP_ClientSetTimeout: stores the session's time-out value; nothing reads it. Returns 0
 * or JEV_HTTP_ERR_INVALID_HANDLE. */
uint32_t JEV_HTTP_ClientSetTimeout(JEV_HTTP_HANDLE uiHandle, uint32_t uiTimeout);

/* JEV_HTTP_ClientSetRequestLine: sets the method (GET, HEAD, POST, CONNECT, DELETE, PUT or
 * GETS, sent as given), the URL ("http://" or "https://", host or [IPv6 address], optional
 * port, path and query) and the version (HTTP/0.9, HTTP/1.0 or HTTP/1.1). The request line
 * sent is method, path and version. Returns 0; JEV_HTTP_ERR_INVALID_HANDLE; JEV_HTTP_ERR_PARA
 * (null text, other method or version); JEV_HTTP_ERR_BAD_URL (another scheme, no host, a bad
 * port, user information, white space or control characters, over JEV_HTTP_MAX_URL_LEN). */
uint32_t JEV_HTTP_ClientSetRequestLine(JEV_HTTP_HANDLE uiHandle, const char *pcMethod,
                                       const char *pcUrl, const char *pcVersion);

/* JEV_HTTP_ClientDelAllHeader: deletes every request header (values wiped first). Returns 0 or
 * JEV_HTTP_ERR_INVALID_HANDLE. */
uint32_t JEV_HTTP_ClientDelAllHeader(JEV_HTTP_HANDLE uiHandle);

/* JEV_HTTP_ClientSetHeader: appends a request header; headers are sent in the order set, after
 * the Host line. Returns 0; JEV_HTTP_ERR_INVALID_HANDLE; JEV_HTTP_ERR_PARA (null text, an empty
 * name, a name that is not an HTTP token, CR, LF or NUL in the value, over
 * JEV_HTTP_MAX_HEADER_LEN); JEV_HTTP_ERR_TOO_LARGE (more than JEV_HTTP_MAX_HEADERS);
 * JEV_HTTP_ERR_NOMEM. */
uint32_t JEV_HTTP_ClientSetHeader(JEV_HTTP_HANDLE uiHandle, const char *pcName,
                                  const char *pcValue);

/* JEV_HTTP_ClientConnectTo: resolves the URL's host and starts an asynchronous connect (with a
 * TLS handshake for an https URL) whose outcome arrives as state 0 or 1. With verification on
 * (mode 1) the peer's certificate must chain to a trusted CA and name the peer as the URL does:
 * a host name must match its subject alternative names (or common name), without partial
 * wildcards, and an address literal must be one of its IP addresses - except an address of the
 * local network (IPv4 10/8, 172.16/12, 192.168/16, 169.254/16; IPv6 fc00::/7, fe80::/10),
 * where the receivers are: their certificates are checked on the chain only. Returns 0;
 * JEV_HTTP_ERR_INVALID_HANDLE; JEV_HTTP_ERR_NO_URL; JEV_HTTP_ERR_NO_SSL_PARA;
 * JEV_HTTP_ERR_BUSY (already connected or connecting); JEV_HTTP_ERR_RESOLVE. */
uint32_t JEV_HTTP_ClientConnectTo(JEV_HTTP_HANDLE uiHandle);

/* JEV_HTTP_ClientSendHead: queues the request line, the Host line and the headers; state 2
 * follows once they (and any body queued behind them) are written. The previous response is
 * dropped. Returns 0; JEV_HTTP_ERR_INVALID_HANDLE; JEV_HTTP_ERR_NO_URL;
 * JEV_HTTP_ERR_NOT_CONNECTED; JEV_HTTP_ERR_TOO_LARGE; JEV_HTTP_ERR_NOMEM. */
uint32_t JEV_HTTP_ClientSendHead(JEV_HTTP_HANDLE uiHandle);

/* JEV_HTTP_ClientSendBody: queues up to JEV_HTTP_MAX_BODY_PIECE bytes of pData (fewer when
 * much is still queued) and writes the count taken to *puiSent; state 2 follows once they are
 * written. The caller sends the rest on later calls. Returns 0; JEV_HTTP_ERR_INVALID_HANDLE;
 * JEV_HTTP_ERR_PARA (null count, null data with a length); JEV_HTTP_ERR_NOT_CONNECTED;
 * JEV_HTTP_ERR_NOMEM. pData is only read during the call. */
uint32_t JEV_HTTP_ClientSendBody(JEV_HTTP_HANDLE uiHandle, const void *pData, uint32_t uiLen,
                                 uint32_t *puiSent);

/* JEV_HTTP_ClientGetStatusLine: the received response's status code into *puiStatus and,
 * when the buffers are given, its reason phrase and version as NUL-terminated texts. Returns 0;
 * JEV_HTTP_ERR_INVALID_HANDLE; JEV_HTTP_ERR_PARA (null status); JEV_HTTP_ERR_NO_RESPONSE;
 * JEV_HTTP_ERR_BUF_TOO_SMALL (a text and its terminator do not fit; nothing is written). */
uint32_t JEV_HTTP_ClientGetStatusLine(JEV_HTTP_HANDLE uiHandle, char *pcReason,
                                      uint32_t uiReasonSize, uint32_t *puiStatus, char *pcVersion,
                                      uint32_t uiVersionSize);

/* JEV_HTTP_ClientGetBody: copies the received body into pBuf, sets *puiLen and clears the
 * session's copy (a later call gives length 0). Returns 0; JEV_HTTP_ERR_INVALID_HANDLE;
 * JEV_HTTP_ERR_PARA (null buffer or length); JEV_HTTP_ERR_NO_RESPONSE;
 * JEV_HTTP_ERR_BUF_TOO_SMALL (the body is longer than uiSize; nothing is copied and the body is
 * kept). No terminator is added. */
uint32_t JEV_HTTP_ClientGetBody(JEV_HTTP_HANDLE uiHandle, void *pBuf, uint32_t uiSize,
                                uint32_t *puiLen);

/* JEV_HTTP_ClientDisconnect: closes the session's connection; the session stays and may
 * connect again.
 * - Called from another thread, it waits until the connection is closed and state 14 has been
 *   delivered and has returned, so no callback of the session runs when it returns 0 (until the
 *   session connects again). A callback of the session that is running meanwhile, however long
 *   it takes, is waited for; only after 60 s of waiting does the call give up with
 *   JEV_HTTP_ERR_CALLBACK_RUNNING (the connection still closes, and state 14 still follows).
 * - Called from a state callback (the select thread), it marks the connection for closing and
 *   returns 0 at once; the connection closes right after the callback returns, and no further
 *   callback of this connection is delivered, not even state 14.
 * Returns 0, JEV_HTTP_ERR_INVALID_HANDLE, JEV_HTTP_ERR_NOT_CONNECTED or
 * JEV_HTTP_ERR_CALLBACK_RUNNING. */
uint32_t JEV_HTTP_ClientDisconnect(JEV_HTTP_HANDLE uiHandle);

/* JEV_HTTP_ClientStop: stops the session; its handle is refused at once. Success means that no
 * callback of the session runs or can run again, so the caller may free the user pointer:
 * - Called from another thread with a connection (or a connect under way): the connection is
 *   closed, state 15 is delivered as the session's last callback, the session is destroyed, and
 *   then the call returns 0. A callback of the session that is running meanwhile, however long
 *   it takes, is waited for first.
 * - Without a connection: the session is destroyed at once, without a callback, and the result
 *   is JEV_HTTP_STOP_DESTROYED, after a last callback of the session that may still be running
 *   (its state 14, say) has returned.
 * - Called from a state callback (the select thread), of this session or another: the session
 *   is marked and the call returns 0 (JEV_HTTP_STOP_DESTROYED without a connection) at once; no
 *   further callback of the session is delivered, not even state 15, and the session is closed
 *   and destroyed right after the running callback returns.
 * From another thread the wait for a running callback gives up after 60 s with
 * JEV_HTTP_ERR_CALLBACK_RUNNING: the stop still completes once the callback returns (with state
 * 15 when there was a connection), and the user pointer must stay valid until then. Returns 0,
 * JEV_HTTP_STOP_DESTROYED, JEV_HTTP_ERR_INVALID_HANDLE or JEV_HTTP_ERR_CALLBACK_RUNNING. */
uint32_t JEV_HTTP_ClientStop(JEV_HTTP_HANDLE uiHandle);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_HTTP_JEV_HTTP_H */
