// Declarations shared by the HTTP client's own files only.
#ifndef LUMORA_HTTP_HTTP_INTERNAL_H
#define LUMORA_HTTP_HTTP_INTERNAL_H

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/common_api.h"
#include "http/jev_http.h"

namespace lumora_http {

// ---- Logging ------------------------------------------------------------------------------

// The log the HTTP and TLS layers write to (0: none).
extern std::atomic<uint32_t> g_uiLogHandle;

#define HTTP_LOG(level, tag, ...)                                                         \
  do {                                                                                    \
    const uint32_t uiLog_ = ::lumora_http::g_uiLogHandle.load(std::memory_order_relaxed); \
    if (uiLog_ != 0)                                                                      \
      LogOne_Outputf(uiLog_, (tag), (level), __func__, __FILE__, __LINE__, __VA_ARGS__);  \
  } while (0)

#define HTTP_LOG_ERR(...) HTTP_LOG(E_LOG_ERROR, "HTTP", __VA_ARGS__)
#define HTTP_LOG_WARN(...) HTTP_LOG(E_LOG_WARN, "HTTP", __VA_ARGS__)
#define HTTP_LOG_INFO(...) HTTP_LOG(E_LOG_INFO, "HTTP", __VA_ARGS__)
#define HTTP_LOG_DBG(...) HTTP_LOG(E_LOG_DEBUG, "HTTP", __VA_ARGS__)
#define HTTPS_LOG_ERR(...) HTTP_LOG(E_LOG_ERROR, "HTTPS", __VA_ARGS__)
#define HTTPS_LOG_INFO(...) HTTP_LOG(E_LOG_INFO, "HTTPS", __VA_ARGS__)
#define HTTPS_LOG_DBG(...) HTTP_LOG(E_LOG_DEBUG, "HTTPS", __VA_ARGS__)

// Returns (code) from the calling function after logging the failed condition once.
#define HTTP_ENSURE(cond, code)                                              \
  do {                                                                       \
    if (!(cond)) {                                                           \
      HTTP_LOG_ERR("%s failed -> 0x%x", #cond, static_cast<unsigned>(code)); \
      return (code);                                                         \
    }                                                                        \
  } while (0)
#define HTTPS_ENSURE(cond, code)                                              \
  do {                                                                        \
    if (!(cond)) {                                                            \
      HTTPS_LOG_ERR("%s failed -> 0x%x", #cond, static_cast<unsigned>(code)); \
      return (code);                                                          \
    }                                                                         \
  } while (0)
#define HTTP_GUARD(call)                    \
  do {                                      \
    const uint32_t uiRc_ = (call);          \
    if (uiRc_ != JEV_HTTP_OK) return uiRc_; \
  } while (0)

// ---- OpenSSL owners -----------------------------------------------------------------------

template <class T, void (*Free)(T *)>
struct CFree {
  void operator()(T *p) const { Free(p); }
};
using UniqueSslCtx = std::unique_ptr<SSL_CTX, CFree<SSL_CTX, SSL_CTX_free>>;
using UniqueSsl = std::unique_ptr<SSL, CFree<SSL, SSL_free>>;

// ---- TLS layer services for the sessions --------------------------------------------------

// What a session keeps of a finalised parameter object: its own reference to the TLS context
// and the certificate callback.
struct TlsClientConfig {
  UniqueSslCtx ctx;
  JEV_HTTPS_PFN_VERIFY pfnVerify = nullptr;
};

// True once JEV_HTTPS_Init has succeeded.
bool HttpsIsStarted();

// The process-wide handshake time-out in seconds.
uint32_t HttpsHandshakeTimeoutSec();

// Copies the TLS context (one more reference) and callback of a finalised parameter object.
// JEV_HTTPS_ERR_PARA for an unknown object, JEV_HTTPS_ERR_NOT_FINALISED.
uint32_t HttpsTakeClientConfig(JEV_HTTPS_CtlPara *pstPara, TlsClientConfig *pOut);

// Binds the connection's configuration to an SSL object so that the certificate callback can be
// found during its handshake; pConfig must outlive the SSL object.
bool HttpsBindConfig(SSL *pSsl, const TlsClientConfig *pConfig);

// Logs and clears OpenSSL's error queue of the calling thread (tag "HTTPS").
void HttpsLogErrors(const char *pcWhat);

// ---- Requests ------------------------------------------------------------------------------

// An http or https URL taken apart.
struct HttpUrl {
  bool bTls = false;
  bool bHostIsAddress = false;  // an IPv4 or IPv6 literal (no SNI is sent for it)
  char acHost[256] = {};        // without the brackets of an IPv6 literal
  char acAuthority[272] = {};   // host and port as written, for the Host line
  uint16_t usPort = 0;
  char acTarget[JEV_HTTP_MAX_URL_LEN + 2] = {};  // path and query ("/" when empty)
};

// True for an address text of the local network, where the receivers are: IPv4 private
// (10/8, 172.16/12, 192.168/16) and link-local (169.254/16), IPv6 unique-local (fc00::/7) and
// link-local (fe80::/10), IPv4-mapped ones included. With verification on, such a peer's
// certificate chain is checked but not its address.
bool IsLocalNetworkAddress(const char *pcText);

// Takes an http or https URL apart; JEV_HTTP_ERR_BAD_URL when it is not one this client uses.
uint32_t ParseHttpUrl(const char *pcUrl, HttpUrl *pOut);

bool IsKnownMethod(const char *pcMethod);
bool IsKnownVersion(const char *pcVersion);
// A header name is an HTTP token; a value holds no CR, LF or other control character but HTAB.
bool IsValidHeaderName(const char *pcName, size_t uiLen);
bool IsValidHeaderValue(const char *pcValue, size_t uiLen);

}  // namespace lumora_http

#endif  // LUMORA_HTTP_HTTP_INTERNAL_H
