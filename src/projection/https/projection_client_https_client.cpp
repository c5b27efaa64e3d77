// The HTTPS client wrapper: one HTTP session of the HTTP client with its TLS parameters, a
// request-body buffer sent piece by piece, a reply buffer, and a table of event subscribers
// that the session states are turned into.
#include <openssl/x509.h>

#include <cstring>
#include <new>

#include "projection/https/projection_https_internal.h"

namespace {

// Class-wide settings, written during start-up before any session exists.
std::atomic<uint32_t> g_uiModule{0};
std::atomic<ProjectionClientVerifyFn> g_pfnVerify{nullptr};
PlaxMutex g_cipherLock;  // guards the cipher list below
int *g_piCiphers = nullptr;
uint32_t g_uiCipherCount = 0;

// The TLS 1.2 suites offered, in OpenSSL's 32-bit form.
constexpr int kDefaultCiphers[] = {
    0x0300C030,  // ECDHE-RSA-AES256-GCM-SHA384
    0x0300C02F,  // ECDHE-RSA-AES128-GCM-SHA256
    0x0300C02C,  // ECDHE-ECDSA-AES256-GCM-SHA384
    0x0300C02B,  // ECDHE-ECDSA-AES128-GCM-SHA256
    0x0300009E,  // DHE-RSA-AES128-GCM-SHA256
    0x0300009F,  // DHE-RSA-AES256-GCM-SHA384
};
constexpr uint32_t kDefaultCipherCount = sizeof(kDefaultCiphers) / sizeof(kDefaultCiphers[0]);

constexpr uint32_t kConnectStepMs = 10;
constexpr uint32_t kRedirectFirst = 300;
constexpr uint32_t kRedirectLast = 307;
constexpr uint32_t kNotModified = 304;

void FillIssuer(void *pvStoreCtx, ProjectionClientCertfileInfo *pstInfo) {
  X509 *pstCert = X509_STORE_CTX_get_current_cert(static_cast<X509_STORE_CTX *>(pvStoreCtx));
  if (pstCert == nullptr) return;
  // The issuer's one-line name, terminated, in the record's free bytes.
  (void)X509_NAME_oneline(X509_get_issuer_name(pstCert),
                          reinterpret_cast<char *>(pstInfo->aucReserved),
                          static_cast<int>(sizeof(LumoraCertfileInfo) - sizeof(uint32_t)));
}

}  // namespace

ProjectionClientHttpsClient::ProjectionClientHttpsClient() {
  m_pucSendBuf = new (std::nothrow) uint8_t[PROJECTION_HTTP_SEND_BUF_LEN + 1]();
  m_pucRcvBuf = new (std::nothrow) uint8_t[PROJECTION_HTTP_RECV_BUF_LEN + 1]();
}

ProjectionClientHttpsClient::~ProjectionClientHttpsClient() {
  CloseClientSession();
  if (m_pucSendBuf != nullptr) ProjectionClientWipe(m_pucSendBuf, PROJECTION_HTTP_SEND_BUF_LEN + 1);
  if (m_pucRcvBuf != nullptr) ProjectionClientWipe(m_pucRcvBuf, PROJECTION_HTTP_RECV_BUF_LEN + 1);
  delete[] m_pucSendBuf;
  delete[] m_pucRcvBuf;
}

uint32_t ProjectionClientHttpsClient::Init() {
  uint32_t uiRet = JEV_HTTPS_Init();
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_Init return failed!ulRet = 0x%x", uiRet);
    return uiRet;
  }
  uiRet = JEV_HTTP_ClientInit(nullptr);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientInit return failed!ulRet = 0x%x", uiRet);
    (void)JEV_HTTPS_Uninit();
    return uiRet;
  }
  return PROJECTION_E_OK;
}

void ProjectionClientHttpsClient::UnInit() {
  CloseClientSession();
  (void)JEV_HTTP_ClientUnInit();
  (void)JEV_HTTPS_Uninit();
}

void ProjectionClientHttpsClient::SetHttpClientModule(uint32_t uiValue) {
  g_uiModule.store(uiValue);
}

void ProjectionClientHttpsClient::RegistVerifyCallBack(ProjectionClientVerifyFn pfnVerify) {
  g_pfnVerify.store(pfnVerify);
}

uint32_t ProjectionClientHttpsClient::SetVelCCipherListToHttpsClient(const int *piIds,
                                                                     uint32_t uiCount) {
  if (piIds == nullptr || uiCount == 0) {
    PC_LOG_WARN("input velC cipher list is empty !");
    return PROJECTION_E_OK;
  }
  int *piCopy = new (std::nothrow) int[uiCount];
  if (piCopy == nullptr) {
    PC_LOG_ERR("mem malloc fail!");
    return PROJECTION_E_FAILED;
  }
  (void)memcpy_s(piCopy, sizeof(int) * uiCount, piIds, sizeof(int) * uiCount);
  PlaxScopedLock lock(g_cipherLock.Get());
  delete[] g_piCiphers;
  g_piCiphers = piCopy;
  g_uiCipherCount = uiCount;
  return PROJECTION_E_OK;
}

void ProjectionClientHttpsClient::DestroyCtlHandle() {
  if (m_pstCtlPara == nullptr) return;
  (void)JEV_HTTPS_DestroyCtlPara(m_pstCtlPara);
  m_pstCtlPara = nullptr;
}

uint32_t ProjectionClientHttpsClient::SetCtlHandleForSslNet() {
  bool bEmpty = false;
  {
    PlaxScopedLock lock(g_cipherLock.Get());
    bEmpty = g_uiCipherCount == 0;
  }
  if (bEmpty) {
    const uint32_t uiRet = SetVelCCipherListToHttpsClient(kDefaultCiphers, kDefaultCipherCount);
    if (uiRet != PROJECTION_E_OK) return uiRet;
  }
  uint32_t uiRet = JEV_HTTP_OK;
  {
    PlaxScopedLock lock(g_cipherLock.Get());
    uiRet = JEV_HTTPS_SetCipherList(m_pstCtlPara, g_piCiphers, g_uiCipherCount, nullptr);
  }
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_SetCipherList return failed!ulRet = 0x%x", uiRet);
    return uiRet;
  }
  uiRet = JEV_HTTPS_SetSslShakeHandTimeOut(PROJECTION_HTTP_HANDSHAKE_TIMEOUT_S);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_SetSslShakeHandTimeOut return failed!ulRet = 0x%x", uiRet);
    return uiRet;
  }
  uiRet = JEV_HTTPS_FinalCtlPara(m_pstCtlPara);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_FinalCtlPara return failed!ulRet = 0x%x", uiRet);
    return uiRet;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientHttpsClient::CreatCtlHandle(uint8_t ucVerify, const char *pcCaDir) {
  DestroyCtlHandle();
  uint32_t uiRet = JEV_HTTPS_CreateCtlPara(&m_pstCtlPara);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_CreateCtlPara return failed!ulRet = 0x%x", uiRet);
    m_pstCtlPara = nullptr;
    return uiRet;
  }
  const bool bTrustDir = ucVerify == 1 && pcCaDir != nullptr && pcCaDir[0] != '\0';
  if (ucVerify == 1 && !bTrustDir) {
    // Verification was asked for: without trusted CA files no peer can pass, so none is taken.
    PC_LOG_ERR("verify mode on without a CA directory");
    DestroyCtlHandle();
    return JEV_HTTPS_ERR_NO_CA;
  }
  uiRet = JEV_HTTPS_SetSslVersion(m_pstCtlPara, JEV_HTTPS_PROTO_TLS1_2);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_SetSslVersion return failed!ulRet = 0x%x", uiRet);
  } else if (bTrustDir &&
             (uiRet = JEV_HTTPS_SetTrustCaFileListInDir(m_pstCtlPara, pcCaDir)) != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_SetTrustCaFileListInDir return failed!ulRet = 0x%x", uiRet);
  } else if ((uiRet = JEV_HTTPS_SetVerifyCallBackEx(m_pstCtlPara, HttpsVerifyCallBack)) !=
             JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_SetVerifyCallBackEx return failed!ulRet = 0x%x", uiRet);
  } else if ((uiRet = JEV_HTTPS_SetVerifyMode(
                  m_pstCtlPara, bTrustDir ? JEV_HTTPS_VERIFY_PEER : JEV_HTTPS_VERIFY_NONE)) !=
             JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTPS_SetVerifyMode return failed!ulRet = 0x%x", uiRet);
  } else {
    uiRet = SetCtlHandleForSslNet();
  }
  if (uiRet != JEV_HTTP_OK) DestroyCtlHandle();
  return uiRet;
}

uint32_t ProjectionClientHttpsClient::CreatClientSession(uint8_t ucVerify, const char *pcCaDir) {
  uint32_t uiRet = CreatCtlHandle(ucVerify, pcCaDir);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Call CreatCtlHandle return failed!ulRet = 0x%x", uiRet);
    return uiRet;
  }
  JEV_HTTP_HANDLE uiHandle = 0;
  uiRet = JEV_HTTP_ClientCreat(&uiHandle, HttpCallback, this);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientCreat return failed!ulRet = 0x%x", uiRet);
    DestroyCtlHandle();
    return uiRet;
  }
  m_uiHttpHandle.store(uiHandle);
  uiRet = JEV_HTTP_ClientSetSslCtrlHandle(uiHandle, m_pstCtlPara);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientSetSslCtrlHandle return failed!ulRet = 0x%x", uiRet);
    DestroyCtlHandle();
    return uiRet;
  }
  uiRet = JEV_HTTP_ClientSetTimeout(uiHandle, PROJECTION_HTTP_SESSION_TIMEOUT);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientSetTimeout return failed!ulRet = 0x%x", uiRet);
    DestroyCtlHandle();
    return uiRet;
  }
  return PROJECTION_E_OK;
}

void ProjectionClientHttpsClient::CloseClientSession() {
  PC_LOG_DEBUG("destroy ctl para");
  DestroyCtlHandle();
  const uint32_t uiHandle = m_uiHttpHandle.exchange(0);
  if (uiHandle != 0) {
    // Once the stop has returned no callback of the session runs any more.
    PC_LOG_DEBUG("stop http session, ret 0x%x", JEV_HTTP_ClientStop(uiHandle));
  }
  m_uiConnectionStatus.store(0);
  m_bOutstanding.store(false);
}

int ProjectionClientHttpsClient::SubscribeEvent(uint32_t uiId, ProjectionClientHttpEventFn pfnEvent,
                                                void *pUser) {
  if (uiId >= PROJECTION_HTTP_EVENT_COUNT || pfnEvent == nullptr) return 0;
  m_astEvents[uiId].pfnEvent = pfnEvent;
  m_astEvents[uiId].pUser = pUser;
  m_astEvents[uiId].uiSubscribed = 1;
  return 1;
}

uint32_t ProjectionClientHttpsClient::Connect(const char *pcUrl, uint32_t uiWaitMs) {
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  uint32_t uiRet = SetRequestLine("POST", pcUrl, "HTTP/1.1");
  if (uiRet != PROJECTION_E_OK) return uiRet;
  m_uiConnectionStatus.store(0);
  uiRet = JEV_HTTP_ClientConnectTo(m_uiHttpHandle.load());
  PC_LOG_INFO("connect res: %d", static_cast<int>(uiRet));
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientConnectTo return ulRet = 0x%x", uiRet);
    return uiRet;
  }
  if (uiWaitMs == 0) return PROJECTION_E_OK;
  uint32_t uiWaited = 0;
  while (uiWaited < uiWaitMs && m_uiConnectionStatus.load() == 0) {
    (void)PLAX_SleepMs(kConnectStepMs);
    uiWaited += kConnectStepMs;
  }
  const uint32_t uiStatus = m_uiConnectionStatus.load();
  if (uiStatus == 1) {
    PC_LOG_INFO("enConnectionStatus is success: %d, sumTime: %u", static_cast<int>(uiStatus),
                uiWaited);
    return PROJECTION_E_OK;
  }
  PC_LOG_ERR("enConnectionStatus is not success: %d, sumTime: %u", static_cast<int>(uiStatus),
             uiWaited);
  m_uiConnectionStatus.store(0);
  return PROJECTION_E_FAILED;
}

uint32_t ProjectionClientHttpsClient::DisConnect() {
  {
    PlaxScopedLock lock(m_sendLock.Get());
    m_uiBodyLen = 0;
    m_uiRemaining = 0;
    m_uiSendPos = 0;
  }
  m_uiConnectionStatus.store(0);
  m_bOutstanding.store(false);
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  return JEV_HTTP_ClientDisconnect(m_uiHttpHandle.load());
}

uint32_t ProjectionClientHttpsClient::Stop() {
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  const uint32_t uiHandle = m_uiHttpHandle.exchange(0);
  m_uiConnectionStatus.store(0);
  m_bOutstanding.store(false);
  if (uiHandle == 0) return PROJECTION_E_OK;
  const uint32_t uiRet = JEV_HTTP_ClientStop(uiHandle);
  return uiRet == JEV_HTTP_STOP_DESTROYED ? PROJECTION_E_OK : uiRet;
}

uint32_t ProjectionClientHttpsClient::SetRequestLine(const char *pcMethod, const char *pcUrl,
                                                     const char *pcVersion) {
  if (pcMethod == nullptr || pcUrl == nullptr || pcVersion == nullptr) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  ProjectionClientLog("HTTP", PROJECTION_LOG_INFO, __func__, __FILE__, __LINE__,
                      "iMethodLen : %u, iRequestUrlLen : %u, iProtocolLen : %u",
                      static_cast<unsigned>(strlen(pcMethod)), static_cast<unsigned>(strlen(pcUrl)),
                      static_cast<unsigned>(strlen(pcVersion)));
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  const uint32_t uiRet =
      JEV_HTTP_ClientSetRequestLine(m_uiHttpHandle.load(), pcMethod, pcUrl, pcVersion);
  if (uiRet != JEV_HTTP_OK)
    PC_LOG_ERR("Call JEV_HTTP_ClientSetRequestLine return ulRet = 0x%x", uiRet);
  return uiRet;
}

uint32_t ProjectionClientHttpsClient::SetHeader(const char *pcName, const char *pcValue) {
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  const uint32_t uiRet = JEV_HTTP_ClientSetHeader(m_uiHttpHandle.load(), pcName, pcValue);
  if (uiRet != JEV_HTTP_OK) PC_LOG_ERR("Call JEV_HTTP_ClientSetHeader return ulRet = 0x%x", uiRet);
  return uiRet;
}

uint32_t ProjectionClientHttpsClient::InitDefaultHeader() {
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  uint32_t uiRet = JEV_HTTP_ClientDelAllHeader(m_uiHttpHandle.load());
  if (uiRet != JEV_HTTP_OK) return uiRet;
  static const char *const kDefaults[][2] = {
      {"X-Requested-With", "XMLHttpRequest"},
      {"TermType", "VELMIRA"},
      {"Content-Type", "application/octet-stream"},
  };
  for (const auto &header : kDefaults) {
    uiRet = SetHeader(header[0], header[1]);
    if (uiRet != JEV_HTTP_OK) return uiRet;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientHttpsClient::Send(const char *pcBody, uint32_t uiLength) {
  if (m_pucSendBuf == nullptr) {
    PC_LOG_ERR("u_pcSendBuf is null");
    return PROJECTION_E_FAILED;
  }
  if (uiLength > PROJECTION_HTTP_SEND_BUF_LEN) {
    PC_LOG_ERR("ulDataLength[%u] is over 1M , return err", uiLength);
    return PROJECTION_E_FAILED;
  }
  if (g_uiModule.load() != 0) return PROJECTION_E_OK;
  {
    PlaxScopedLock lock(m_sendLock.Get());
    ProjectionClientWipe(m_pucSendBuf, m_uiBodyLen);
    m_uiRemaining = 0;
    m_uiSendPos = 0;
    m_uiBodyLen = 0;
    if (pcBody != nullptr && uiLength != 0) {
      const int iRet = memcpy_s(m_pucSendBuf, PROJECTION_HTTP_SEND_BUF_LEN, pcBody, uiLength);
      if (iRet != PLAX_EOK) {
        PC_LOG_ERR("secure func return fail, error code : %d", iRet);
        return PROJECTION_E_FAILED;
      }
      m_uiRemaining = uiLength;
      m_uiBodyLen = uiLength;
    }
  }
  m_bOutstanding.store(true);
  const uint32_t uiRet = JEV_HTTP_ClientSendHead(m_uiHttpHandle.load());
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientSendHead return ulRet = 0x%x", uiRet);
    m_bOutstanding.store(false);
  }
  return uiRet;
}

uint32_t ProjectionClientHttpsClient::SendBody() {
  const uint8_t *pucFrom = nullptr;
  uint32_t uiRemaining = 0;
  {
    PlaxScopedLock lock(m_sendLock.Get());
    pucFrom = m_pucSendBuf + m_uiSendPos;
    uiRemaining = m_uiRemaining;
  }
  if (uiRemaining == 0) return PROJECTION_E_OK;
  uint32_t uiSent = 0;
  const uint32_t uiRet =
      JEV_HTTP_ClientSendBody(m_uiHttpHandle.load(), pucFrom, uiRemaining, &uiSent);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientSendBody return ulRet = 0x%x", uiRet);
    return uiRet;
  }
  PlaxScopedLock lock(m_sendLock.Get());
  m_uiSendPos += uiSent;
  m_uiRemaining = uiSent < m_uiRemaining ? m_uiRemaining - uiSent : 0;
  if (m_uiRemaining == 0) ProjectionClientWipe(m_pucSendBuf, m_uiBodyLen);  // it may hold a secret
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientHttpsClient::GetHttpResponse() {
  uint32_t uiStatus = 0;
  const uint32_t uiRet =
      JEV_HTTP_ClientGetStatusLine(m_uiHttpHandle.load(), nullptr, 0, &uiStatus, nullptr, 0);
  m_uiReturnCode.store(uiRet == JEV_HTTP_OK ? uiStatus : 0);
  return uiRet;
}

uint32_t ProjectionClientHttpsClient::GetBody() {
  if (m_pucRcvBuf == nullptr) {
    PC_LOG_ERR("mRcvBuf is null!");
    return PROJECTION_E_FAILED;
  }
  uint32_t uiStatus = 0;
  if (JEV_HTTP_ClientGetStatusLine(m_uiHttpHandle.load(), nullptr, 0, &uiStatus, nullptr, 0) !=
      JEV_HTTP_OK) {
    uiStatus = 0;
  }
  // A reply is never mistaken for an earlier one: whatever happens below, the old bytes are gone.
  ProjectionClientWipe(m_pucRcvBuf, PROJECTION_HTTP_RECV_BUF_LEN + 1);
  m_uiRcvLen = 0;
  if (uiStatus >= kRedirectFirst && uiStatus <= kRedirectLast && uiStatus != kNotModified) {
    PC_LOG_ERR("lStatus = 0x%x", uiStatus);
    PlaxScopedLock lock(m_sendLock.Get());
    m_uiRemaining = m_uiBodyLen;
    return PROJECTION_E_FAILED;
  }
  m_uiReturnCode.store(uiStatus);
  uint32_t uiLen = 0;
  const uint32_t uiRet = JEV_HTTP_ClientGetBody(m_uiHttpHandle.load(), m_pucRcvBuf,
                                                PROJECTION_HTTP_RECV_BUF_LEN, &uiLen);
  if (uiRet != JEV_HTTP_OK) {
    PC_LOG_ERR("Call JEV_HTTP_ClientGetBody return ulRet = 0x%x", uiRet);
    return uiRet;
  }
  m_uiRcvLen = uiLen <= PROJECTION_HTTP_RECV_BUF_LEN ? uiLen : 0;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientHttpsClient::Recv(char *pcDest, uint32_t uiSize) {
  if (pcDest == nullptr || m_pucRcvBuf == nullptr) return 0xFFFFFFFFu;
  const uint32_t uiCount = m_uiRcvLen < uiSize ? m_uiRcvLen : uiSize;
  if (uiCount == 0) return 0xFFFFFFFFu;
  if (memcpy_s(pcDest, uiSize, m_pucRcvBuf, uiCount) != PLAX_EOK) return 0xFFFFFFFFu;
  return uiCount;
}

void ProjectionClientHttpsClient::Raise(uint32_t uiId, uint32_t uiHandle, int iState) {
  const EventEntry &entry = m_astEvents[uiId];
  if (entry.uiSubscribed == 1 && entry.pfnEvent != nullptr) {
    (void)entry.pfnEvent(uiHandle, entry.pUser, iState);
  }
}

void ProjectionClientHttpsClient::HttpCallback(uint32_t uiHandle, void *pUser,
                                               JEV_HTTP_E_CLTSTATE enState) {
  auto *pSelf = static_cast<ProjectionClientHttpsClient *>(pUser);
  if (pSelf == nullptr || g_uiModule.load() != 0) return;
  const int iState = static_cast<int>(enState);
  pSelf->m_uiLastState.store(static_cast<uint32_t>(enState));
  switch (enState) {
    case JEV_HTTP_CLTSTATE_CONNECTED:
      pSelf->m_uiConnectionStatus.store(1);
      pSelf->Raise(PROJECTION_HTTP_EVENT_CONNECTED, uiHandle, iState);
      break;
    case JEV_HTTP_CLTSTATE_CONNECT_FAILED:
      PC_LOG_ERR("Call HttpCallback return state = %d", iState);
      pSelf->m_uiConnectionStatus.store(2);
      pSelf->Raise(PROJECTION_HTTP_EVENT_CONN_FAIL, uiHandle, iState);
      break;
    case JEV_HTTP_CLTSTATE_SEND_DONE: {
      if (pSelf->m_uiConnectionStatus.load() != 1) break;
      bool bRemaining = false;
      {
        PlaxScopedLock lock(pSelf->m_sendLock.Get());
        bRemaining = pSelf->m_uiRemaining != 0;
      }
      if (bRemaining) {
        (void)pSelf->SendBody();
      } else {
        pSelf->Raise(PROJECTION_HTTP_EVENT_SEND, uiHandle, iState);
      }
      break;
    }
    case JEV_HTTP_CLTSTATE_RECV_DONE:
      (void)pSelf->GetBody();
      pSelf->m_bOutstanding.store(false);
      pSelf->Raise(PROJECTION_HTTP_EVENT_RECV, uiHandle, iState);
      break;
    case JEV_HTTP_CLTSTATE_RECV_FAILED:
      PC_LOG_ERR("Call HttpCallback return state = %d", iState);
      pSelf->m_bOutstanding.store(false);
      pSelf->Raise(PROJECTION_HTTP_EVENT_RECV, uiHandle, iState);
      pSelf->m_uiEndFlag.store(1);
      break;
    case JEV_HTTP_CLTSTATE_INTERRUPTED:
      PC_LOG_ERR("Call HttpCallback return state = %d, errno=%d", iState, PLAX_GetLastErr());
      pSelf->m_uiConnectionStatus.store(0);
      pSelf->m_bOutstanding.store(false);
      pSelf->Raise(PROJECTION_HTTP_EVENT_INTERRUPT, uiHandle, iState);
      break;
    case JEV_HTTP_CLTSTATE_PROCESS_FAILED:
      PC_LOG_ERR("Call HttpCallback return state = %d", iState);
      (void)pSelf->GetHttpResponse();
      pSelf->m_bOutstanding.store(false);
      pSelf->m_uiEndFlag.store(1);
      break;
    case JEV_HTTP_CLTSTATE_DISCONNECTED:
      PC_LOG_INFO("Call HttpCallback return state = %d", iState);
      pSelf->m_uiConnectionStatus.store(0);
      pSelf->Raise(PROJECTION_HTTP_EVENT_DISCONNECT, uiHandle, iState);
      break;
    case JEV_HTTP_CLTSTATE_CLOSED:
      PC_LOG_INFO("Call HttpCallback return state = %d", iState);
      pSelf->m_uiConnectionStatus.store(0);
      pSelf->Raise(PROJECTION_HTTP_EVENT_CLOSE, uiHandle, iState);
      break;
    default:
      break;
  }
}

int ProjectionClientHttpsClient::HttpsVerifyCallBack(int iPreVerify, void *pvStoreCtx) {
  if (pvStoreCtx == nullptr) {
    PC_LOG_ERR("pvArg is null");
    return 0;
  }
  PC_LOG_INFO(" VerifyResult %u", static_cast<unsigned>(iPreVerify));
  ProjectionClientCertfileInfo stInfo{};
  stInfo.uiVerifyResult = static_cast<uint32_t>(iPreVerify);
  if (iPreVerify != 1) FillIssuer(pvStoreCtx, &stInfo);
  PC_LOG_DEBUG("return certfileIssuerInfo");
  const ProjectionClientVerifyFn pfnVerify = g_pfnVerify.load();
  return pfnVerify != nullptr ? pfnVerify(&stInfo) : 0;
}
