// The TLS layer: start-up, the process-wide handshake time-out, and TLS parameter objects that
// are finalised into OpenSSL client contexts.
//
// Parameter objects are registered in one list so that every function can tell a live object
// from a stale or foreign pointer; the registry mutex guards the list and every object's fields,
// and each setter holds it for its whole (short) run.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

#include "http/http_internal.h"
#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

struct tagJEV_HTTPS_CtlPara {
  JEV_HTTPS_CtlPara *pstPrev = nullptr;  // registry links
  JEV_HTTPS_CtlPara *pstNext = nullptr;
  bool bFinal = false;
  uint32_t uiProtoBits = JEV_HTTPS_PROTO_TLS1_2;
  int iVerifyMode = JEV_HTTPS_VERIFY_NONE;
  JEV_HTTPS_PFN_VERIFY pfnVerify = nullptr;
  uint32_t uiCaCount = 0;
  char aacCaFiles[JEV_HTTPS_MAX_CA_FILES][JEV_HTTPS_MAX_PATH_LEN + 1] = {};
  uint32_t uiCipherCount = 0;
  std::unique_ptr<int[]> cipherIds;
  lumora_http::UniqueSslCtx ctx;  // set once finalised
};

namespace lumora_http {

std::atomic<uint32_t> g_uiLogHandle{0};

namespace {

constexpr int kVerifyDepth = 10;               // longest peer chain accepted
constexpr uint32_t kCipherMark = 0x03000000u;  // OpenSSL's mark of a TLS cipher-suite id
constexpr uint32_t kCipherMaskIana = 0x0000FFFFu;
constexpr size_t kCipherTextMax = 8192;  // colon-separated names of at most 128 suites
constexpr uint32_t kAllProtoBits =
    JEV_HTTPS_PROTO_TLS1_0 | JEV_HTTPS_PROTO_TLS1_1 | JEV_HTTPS_PROTO_TLS1_2;

PLAX_MUTEX_S g_stRegistryMutex = PLAX_MUTEX_INITIALIZER;
JEV_HTTPS_CtlPara *g_pstRegistry = nullptr;  // guarded by g_stRegistryMutex

std::atomic<uint32_t> g_uiInitCount{0};
std::atomic<int> g_iConfigIndex{-1};  // SSL ex-data slot of the connection's TlsClientConfig
std::atomic<uint32_t> g_uiHandshakeTimeoutSec{JEV_HTTPS_HANDSHAKE_TIMEOUT_DEFAULT};

// The registered object at pstPara, or null. Caller holds g_stRegistryMutex.
JEV_HTTPS_CtlPara *FindLocked(const JEV_HTTPS_CtlPara *pstPara) {
  if (pstPara == nullptr) return nullptr;
  for (JEV_HTTPS_CtlPara *p = g_pstRegistry; p != nullptr; p = p->pstNext) {
    if (p == pstPara) return p;
  }
  return nullptr;
}

// Finds a registered, unfinalised object for a setter.
uint32_t FindChangeable(JEV_HTTPS_CtlPara *pstPara, JEV_HTTPS_CtlPara **ppOut) {
  JEV_HTTPS_CtlPara *p = FindLocked(pstPara);
  HTTPS_ENSURE(p != nullptr, JEV_HTTPS_ERR_PARA);
  HTTPS_ENSURE(!p->bFinal, JEV_HTTPS_ERR_FINALISED);
  *ppOut = p;
  return JEV_HTTP_OK;
}

bool EndsWithPem(const char *pcName) {
  const size_t uiLen = std::strlen(pcName);
  if (uiLen < 3) return false;
  const char *pcTail = pcName + (uiLen - 3);
  return std::tolower(static_cast<unsigned char>(pcTail[0])) == 'p' &&
         std::tolower(static_cast<unsigned char>(pcTail[1])) == 'e' &&
         std::tolower(static_cast<unsigned char>(pcTail[2])) == 'm';
}

// Protocol bits: known and present (else JEV_HTTPS_ERR_PARA), and TLS 1.2 alone. TLS 1.0 and 1.1
// are refused with JEV_HTTPS_ERR_VERSION: OpenSSL's default security level fails every
// handshake with them, and lowering it would weaken TLS 1.2 as well.
uint32_t CheckProtoBits(uint32_t uiBits) {
  HTTPS_ENSURE(uiBits != 0 && (uiBits & ~kAllProtoBits) == 0, JEV_HTTPS_ERR_PARA);
  HTTPS_ENSURE(uiBits == JEV_HTTPS_PROTO_TLS1_2, JEV_HTTPS_ERR_VERSION);
  return JEV_HTTP_OK;
}

// The certificate check of every handshake with verification on. The session's callback sees
// each certificate; a certificate that failed pre-verification always ends the handshake.
int VerifyTrampoline(int iPreVerify, X509_STORE_CTX *pstStore) {
  SSL *pSsl = static_cast<SSL *>(
      X509_STORE_CTX_get_ex_data(pstStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const int iIndex = g_iConfigIndex.load();
  const TlsClientConfig *pConfig =
      (pSsl != nullptr && iIndex >= 0)
          ? static_cast<const TlsClientConfig *>(SSL_get_ex_data(pSsl, iIndex))
          : nullptr;
  int iResult = iPreVerify;
  if (pConfig != nullptr && pConfig->pfnVerify != nullptr) {
    iResult = pConfig->pfnVerify(iPreVerify, pstStore);
  }
  const int iDepth = X509_STORE_CTX_get_error_depth(pstStore);
  if (iPreVerify != 1) {
    const int iErr = X509_STORE_CTX_get_error(pstStore);
    HTTPS_LOG_ERR("certificate at depth %d failed verification: %d (%s), callback %d", iDepth, iErr,
                  X509_verify_cert_error_string(iErr), iResult);
    return 0;
  }
  if (iResult == 0) {
    HTTPS_LOG_ERR("certificate at depth %d refused by the callback", iDepth);
    X509_STORE_CTX_set_error(pstStore, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

// Turns the stored cipher ids into OpenSSL's names and installs them.
uint32_t ApplyCiphers(SSL_CTX *pCtx, const int *piIds, uint32_t uiCount) {
  UniqueSsl probe(SSL_new(pCtx));  // SSL_CIPHER_find needs an SSL object of the context
  if (!probe) {
    HttpsLogErrors("SSL_new");
    return JEV_HTTPS_ERR_NOMEM;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[kCipherTextMax]);
  HTTPS_ENSURE(text != nullptr, JEV_HTTPS_ERR_NOMEM);
  text[0] = '\0';
  uint32_t uiKnown = 0;
  for (uint32_t i = 0; i < uiCount; ++i) {
    const uint32_t uiId = static_cast<uint32_t>(piIds[i]);
    const unsigned char aucIana[2] = {static_cast<unsigned char>((uiId >> 8) & 0xFF),
                                      static_cast<unsigned char>(uiId & 0xFF)};
    const SSL_CIPHER *pCipher = SSL_CIPHER_find(probe.get(), aucIana);
    if (pCipher == nullptr || SSL_CIPHER_get_id(pCipher) != uiId) {
      HTTPS_LOG_INFO("cipher suite 0x%08x is unknown, skipped", uiId);
      continue;
    }
    if ((uiKnown != 0 && strcat_s(text.get(), kCipherTextMax, ":") != 0) ||
        strcat_s(text.get(), kCipherTextMax, SSL_CIPHER_get_name(pCipher)) != 0) {
      HTTPS_LOG_ERR("cipher list text over %u characters", static_cast<unsigned>(kCipherTextMax));
      return JEV_HTTPS_ERR_CIPHER;
    }
    ++uiKnown;
  }
  HTTPS_ENSURE(uiKnown != 0, JEV_HTTPS_ERR_CIPHER);
  if (SSL_CTX_set_cipher_list(pCtx, text.get()) != 1) {
    HttpsLogErrors("SSL_CTX_set_cipher_list");
    return JEV_HTTPS_ERR_CIPHER;
  }
  return JEV_HTTP_OK;
}

// Loads the CA files; at least one must give a certificate.
uint32_t LoadCaFiles(SSL_CTX *pCtx, const JEV_HTTPS_CtlPara &para) {
  uint32_t uiLoaded = 0;
  for (uint32_t i = 0; i < para.uiCaCount; ++i) {
    if (SSL_CTX_load_verify_locations(pCtx, para.aacCaFiles[i], nullptr) != 1) {
      HTTPS_LOG_ERR("CA file %s could not be loaded, skipped", para.aacCaFiles[i]);
      HttpsLogErrors("SSL_CTX_load_verify_locations");
      continue;
    }
    ++uiLoaded;
  }
  HTTPS_ENSURE(uiLoaded != 0, JEV_HTTPS_ERR_NO_CA);
  HTTPS_LOG_INFO("%u of %u CA files loaded", uiLoaded, para.uiCaCount);
  return JEV_HTTP_OK;
}

uint32_t BuildContext(const JEV_HTTPS_CtlPara &para, UniqueSslCtx *pOut) {
  UniqueSslCtx ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) {
    HttpsLogErrors("SSL_CTX_new");
    return JEV_HTTPS_ERR_CTX;
  }
  HTTP_GUARD(CheckProtoBits(para.uiProtoBits));
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    HttpsLogErrors("SSL_CTX_set_min/max_proto_version");
    return JEV_HTTPS_ERR_VERSION;
  }
  // A peer may not start a new handshake inside the connection.
  (void)SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION);
  if (para.uiCipherCount != 0) {
    HTTP_GUARD(ApplyCiphers(ctx.get(), para.cipherIds.get(), para.uiCipherCount));
  }
  SSL_CTX_set_verify_depth(ctx.get(), kVerifyDepth);
  if (para.iVerifyMode == JEV_HTTPS_VERIFY_PEER) {
    HTTP_GUARD(LoadCaFiles(ctx.get(), para));
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, VerifyTrampoline);
  } else {
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  }
  *pOut = std::move(ctx);
  return JEV_HTTP_OK;
}

}  // namespace

bool HttpsIsStarted() {
  return g_uiInitCount.load() != 0;
}

uint32_t HttpsHandshakeTimeoutSec() {
  return g_uiHandshakeTimeoutSec.load();
}

uint32_t HttpsTakeClientConfig(JEV_HTTPS_CtlPara *pstPara, TlsClientConfig *pOut) {
  PlaxScopedLock lock(&g_stRegistryMutex);
  const JEV_HTTPS_CtlPara *p = FindLocked(pstPara);
  HTTPS_ENSURE(p != nullptr, JEV_HTTPS_ERR_PARA);
  HTTPS_ENSURE(p->bFinal && p->ctx != nullptr, JEV_HTTPS_ERR_NOT_FINALISED);
  HTTPS_ENSURE(SSL_CTX_up_ref(p->ctx.get()) == 1, JEV_HTTPS_ERR_CTX);
  pOut->ctx.reset(p->ctx.get());
  pOut->pfnVerify = p->pfnVerify;
  return JEV_HTTP_OK;
}

bool HttpsBindConfig(SSL *pSsl, const TlsClientConfig *pConfig) {
  const int iIndex = g_iConfigIndex.load();
  return iIndex >= 0 && SSL_set_ex_data(pSsl, iIndex, const_cast<TlsClientConfig *>(pConfig)) == 1;
}

void HttpsLogErrors(const char *pcWhat) {
  constexpr int kMaxLines = 8;  // OpenSSL's queue is bounded too; the rest is dropped
  unsigned long ulErr = 0;
  for (int i = 0; i < kMaxLines && (ulErr = ERR_get_error()) != 0; ++i) {
    char acText[256];
    ERR_error_string_n(ulErr, acText, sizeof(acText));
    HTTPS_LOG_ERR("%s: %s", pcWhat, acText);
  }
  ERR_clear_error();
}

}  // namespace lumora_http

using namespace lumora_http;

extern "C" {

uint32_t JEV_HTTP_SetLogHandle(uint32_t uiLogHandle) {
  g_uiLogHandle.store(uiLogHandle);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_Init(void) {
  HTTPS_LOG_DBG("enter, references %u", g_uiInitCount.load());
  PlaxScopedLock lock(&g_stRegistryMutex);
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) !=
      1) {
    HttpsLogErrors("OPENSSL_init_ssl");
    return JEV_HTTPS_ERR_INIT;
  }
  if (g_iConfigIndex.load() < 0) {
    const int iIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    HTTPS_ENSURE(iIndex >= 0, JEV_HTTPS_ERR_INIT);
    g_iConfigIndex.store(iIndex);
  }
  g_uiInitCount.fetch_add(1);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_Uninit(void) {
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_CreateCtlPara(JEV_HTTPS_CtlPara **ppstPara) {
  HTTPS_LOG_DBG("enter");
  HTTPS_ENSURE(ppstPara != nullptr, JEV_HTTPS_ERR_PARA);
  JEV_HTTPS_CtlPara *p = new (std::nothrow) JEV_HTTPS_CtlPara();
  HTTPS_ENSURE(p != nullptr, JEV_HTTPS_ERR_NOMEM);
  PlaxScopedLock lock(&g_stRegistryMutex);
  p->pstNext = g_pstRegistry;
  if (g_pstRegistry != nullptr) g_pstRegistry->pstPrev = p;
  g_pstRegistry = p;
  *ppstPara = p;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_SetSslVersion(JEV_HTTPS_CtlPara *pstPara, uint32_t uiProtoBits) {
  HTTPS_LOG_DBG("enter, bits 0x%x", uiProtoBits);
  PlaxScopedLock lock(&g_stRegistryMutex);
  JEV_HTTPS_CtlPara *p = nullptr;
  HTTP_GUARD(FindChangeable(pstPara, &p));
  HTTP_GUARD(CheckProtoBits(uiProtoBits));
  p->uiProtoBits = uiProtoBits;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_SetTrustCaFileListInDir(JEV_HTTPS_CtlPara *pstPara, const char *pcDir) {
  HTTPS_LOG_DBG("enter");
  HTTPS_ENSURE(pcDir != nullptr, JEV_HTTPS_ERR_PARA);
  {
    PlaxScopedLock lock(&g_stRegistryMutex);
    JEV_HTTPS_CtlPara *p = nullptr;
    HTTP_GUARD(FindChangeable(pstPara, &p));
  }
  // Collect the names without the lock; the object is looked up again to store them.
  PLAX_DIR_H hDir = PLAX_OpenDir(pcDir);
  if (hDir == nullptr) {
    HTTPS_LOG_ERR("CA directory %s cannot be opened: %d", pcDir, PLAX_GetLastErr());
    return JEV_HTTPS_ERR_DIR_UNREADABLE;
  }
  std::unique_ptr<char[][JEV_HTTPS_MAX_PATH_LEN + 1]> files(
      new (std::nothrow) char[JEV_HTTPS_MAX_CA_FILES][JEV_HTTPS_MAX_PATH_LEN + 1]);
  if (files == nullptr) {
    (void)PLAX_CloseDir(hDir);
    HTTPS_LOG_ERR("no memory for the CA list");
    return JEV_HTTPS_ERR_NOMEM;
  }
  uint32_t uiCount = 0;
  int iReadRc = 0;
  PLAX_DIRENT_S stEntry;
  PLAX_DIRENT_S *pstResult = nullptr;
  while (uiCount < JEV_HTTPS_MAX_CA_FILES &&
         (iReadRc = PLAX_ReadDir_S(hDir, &stEntry, &pstResult)) == 0 && pstResult != nullptr) {
    if (!EndsWithPem(stEntry.d_name)) continue;
    char *pcPath = files[uiCount];
    if (snprintf_s(pcPath, JEV_HTTPS_MAX_PATH_LEN + 1, JEV_HTTPS_MAX_PATH_LEN, "%s/%s", pcDir,
                   stEntry.d_name) < 0) {
      HTTPS_LOG_ERR("CA path of %s is over %u characters, skipped", stEntry.d_name,
                    JEV_HTTPS_MAX_PATH_LEN);
      continue;
    }
    ++uiCount;
  }
  (void)PLAX_CloseDir(hDir);
  if (iReadRc != 0) {
    HTTPS_LOG_ERR("CA directory %s cannot be read: %d", pcDir, iReadRc);
    return JEV_HTTPS_ERR_DIR_UNREADABLE;
  }
  HTTPS_ENSURE(uiCount != 0, JEV_HTTPS_ERR_CA_LIST_REFUSED);

  PlaxScopedLock lock(&g_stRegistryMutex);
  JEV_HTTPS_CtlPara *p = nullptr;
  HTTP_GUARD(FindChangeable(pstPara, &p));
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (strcpy_s(p->aacCaFiles[i], sizeof(p->aacCaFiles[i]), files[i]) != 0)
      return JEV_HTTPS_ERR_PARA;
  }
  p->uiCaCount = uiCount;
  p->iVerifyMode = JEV_HTTPS_VERIFY_PEER;
  HTTPS_LOG_INFO("%u CA files listed from %s", uiCount, pcDir);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_SetVerifyCallBackEx(JEV_HTTPS_CtlPara *pstPara, JEV_HTTPS_PFN_VERIFY pfnVerify) {
  HTTPS_LOG_DBG("enter");
  PlaxScopedLock lock(&g_stRegistryMutex);
  JEV_HTTPS_CtlPara *p = nullptr;
  HTTP_GUARD(FindChangeable(pstPara, &p));
  p->pfnVerify = pfnVerify;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_SetVerifyMode(JEV_HTTPS_CtlPara *pstPara, int iMode) {
  HTTPS_LOG_DBG("enter, mode %d", iMode);
  PlaxScopedLock lock(&g_stRegistryMutex);
  JEV_HTTPS_CtlPara *p = nullptr;
  HTTP_GUARD(FindChangeable(pstPara, &p));
  HTTPS_ENSURE(iMode == JEV_HTTPS_VERIFY_NONE || iMode == JEV_HTTPS_VERIFY_PEER,
               JEV_HTTPS_ERR_PARA);
  p->iVerifyMode = iMode;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_SetCipherList(JEV_HTTPS_CtlPara *pstPara, const int *piIds, uint32_t uiCount,
                                 const char *pcDhFile) {
  HTTPS_LOG_DBG("enter, %u suites", uiCount);
  PlaxScopedLock lock(&g_stRegistryMutex);
  JEV_HTTPS_CtlPara *p = nullptr;
  HTTP_GUARD(FindChangeable(pstPara, &p));
  if (uiCount == 0) return JEV_HTTP_OK;
  HTTPS_ENSURE(piIds != nullptr && uiCount <= JEV_HTTPS_MAX_CIPHERS, JEV_HTTPS_ERR_PARA);
  for (uint32_t i = 0; i < uiCount; ++i) {
    const uint32_t uiId = static_cast<uint32_t>(piIds[i]);
    HTTPS_ENSURE((uiId & ~kCipherMaskIana) == kCipherMark, JEV_HTTPS_ERR_PARA);
  }
  if (pcDhFile != nullptr) {
    HTTPS_ENSURE(std::strlen(pcDhFile) <= JEV_HTTPS_MAX_PATH_LEN, JEV_HTTPS_ERR_PARA);
    HTTPS_LOG_INFO("DH parameter file %s is not used by a client", pcDhFile);
  }
  std::unique_ptr<int[]> ids(new (std::nothrow) int[uiCount]);
  HTTPS_ENSURE(ids != nullptr, JEV_HTTPS_ERR_NOMEM);
  HTTPS_ENSURE(memcpy_s(ids.get(), uiCount * sizeof(int), piIds, uiCount * sizeof(int)) == 0,
               JEV_HTTPS_ERR_PARA);
  p->cipherIds = std::move(ids);
  p->uiCipherCount = uiCount;
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_SetSslShakeHandTimeOut(uint32_t uiSeconds) {
  HTTPS_LOG_DBG("enter, %u s", uiSeconds);
  HTTPS_ENSURE(
      uiSeconds >= JEV_HTTPS_HANDSHAKE_TIMEOUT_MIN && uiSeconds <= JEV_HTTPS_HANDSHAKE_TIMEOUT_MAX,
      JEV_HTTPS_ERR_PARA);
  g_uiHandshakeTimeoutSec.store(uiSeconds);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_FinalCtlPara(JEV_HTTPS_CtlPara *pstPara) {
  HTTPS_LOG_DBG("enter");
  PlaxScopedLock lock(&g_stRegistryMutex);
  JEV_HTTPS_CtlPara *p = nullptr;
  HTTP_GUARD(FindChangeable(pstPara, &p));
  UniqueSslCtx ctx;
  HTTP_GUARD(BuildContext(*p, &ctx));
  p->ctx = std::move(ctx);
  p->bFinal = true;
  HTTPS_LOG_INFO("parameters finalised: versions 0x%x, verify mode %d, %u CA files, %u suites",
                 p->uiProtoBits, p->iVerifyMode, p->uiCaCount, p->uiCipherCount);
  return JEV_HTTP_OK;
}

uint32_t JEV_HTTPS_DestroyCtlPara(JEV_HTTPS_CtlPara *pstPara) {
  HTTPS_LOG_DBG("enter");
  std::unique_ptr<JEV_HTTPS_CtlPara> owned;
  {
    PlaxScopedLock lock(&g_stRegistryMutex);
    JEV_HTTPS_CtlPara *p = FindLocked(pstPara);
    HTTPS_ENSURE(p != nullptr, JEV_HTTPS_ERR_PARA);
    if (p->pstPrev != nullptr) p->pstPrev->pstNext = p->pstNext;
    if (p->pstNext != nullptr) p->pstNext->pstPrev = p->pstPrev;
    if (g_pstRegistry == p) g_pstRegistry = p->pstNext;
    owned.reset(p);
  }
  return JEV_HTTP_OK;  // the object and its context reference are released here
}

}  // extern "C"
