// The HTTPS side's managers: the receiver connection's manager with its HTTPS client, the event
// handlers that hand each reply to the reader of the step awaiting it, the certificate policy,
// the common request parameters, and the one-notification rule of a connection attempt.
//
// Threads: start-up and shut-down on the main thread; the event handlers and readers on the
// HTTP select thread; the attempt rule on any thread (its flags are atomics).
#include <cstring>
#include <new>

#include "projection/https/projection_https_internal.h"

namespace {

std::atomic<ProjectionClientHttpsClientGlbMngr *> g_pstHttpClientGlbMngr{nullptr};
// The connection generation (ProjectionClientConnGeneration): never reset, so that no two
// connections of the process share one.
std::atomic<uint32_t> g_uiConnGeneration{0};

constexpr uint32_t kVerifyModeOn = 1;
constexpr char kExceptionPrefix[] = "{\"success\":0,\"exception\":{\"id\":0";
constexpr uint32_t kExceptionCode = 13;

int OnDataHTTPSSend(uint32_t, void *, int iState) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = ProjectionClientGetHttpsClientGlbMngr();
  if (pstMngr == nullptr || !pstMngr->pClient) {
    PC_LOG_ERR("http client is null");
    return -1;
  }
  if (iState != JEV_HTTP_CLTSTATE_SEND_DONE) {
    PC_LOG_ERR("Send data not completed!");
    return -1;
  }
  const uint32_t uiType = pstMngr->HttpsResponseType.load();
  switch (uiType) {
    case PROJECTION_RESP_SESSION:
      PC_LOG_INFO("The packet of request seessionID send success");
      break;
    case PROJECTION_RESP_PASSWORD:
      if (StartTimerforVerify() != PROJECTION_E_OK) {
        PC_LOG_ERR("Create verify timer failed, close connect. ");
        ProjectionClientAttemptFail(LUMORA_ERR_CONNECT);
      }
      break;
    case PROJECTION_RESP_PLAIN:
    case PROJECTION_RESP_AUTH:
      if (StarTimerForAuthRet() != PROJECTION_E_OK) {
        PC_LOG_ERR("Create authresult timer failed, close connect. ");
        ProjectionClientAttemptFail(LUMORA_ERR_AUTHORISATION);
        return 1;
      }
      break;
    default:
      PC_LOG_ERR("Error HttpsResponseType : %d", static_cast<int>(uiType));
      break;
  }
  return 0;
}

int OnDataHTTPSRecv(uint32_t uiHandle, void *, int iState) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = ProjectionClientGetHttpsClientGlbMngr();
  if (pstMngr == nullptr) return 1;
  pstMngr->nHttpsResponseStatus.store(1);
  PC_LOG_INFO("recv handle %u, state %d, response type %u", uiHandle, iState,
              pstMngr->HttpsResponseType.load());
  if (!pstMngr->pClient || iState == JEV_HTTP_CLTSTATE_RECV_FAILED) {
    PC_LOG_ERR("Receive the wrong response!");
    pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
    return 1;
  }
  // One byte more than a reply can hold: the text is always terminated.
  char *pcBuf = new (std::nothrow) char[PROJECTION_HTTP_RECV_BUF_LEN + 1]();
  if (pcBuf == nullptr) {
    PC_LOG_ERR("pReceiveBuffer malloc failed");
    return PROJECTION_E_NO_MEMORY;
  }
  const uint32_t uiLen = pstMngr->pClient->Recv(pcBuf, PROJECTION_HTTP_RECV_BUF_LEN);
  uint32_t uiRet = 1;
  if (uiLen == 0xFFFFFFFFu) {
    PC_LOG_ERR("Receive the wrong response");
    pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
  } else {
    uiRet = ProjectionClientDataRecvProc(pcBuf, uiLen);
  }
  ProjectionClientWipe(pcBuf, PROJECTION_HTTP_RECV_BUF_LEN + 1);
  delete[] pcBuf;
  return static_cast<int>(uiRet);
}

int OnDataHTTPInterRupt(uint32_t uiHandle, void *, int iState) {
  PC_LOG_INFO("http interrupt, handle %u, state %d", uiHandle, iState);
  ProjectionClientHttpsClientGlbMngr *pstMngr = ProjectionClientGetHttpsClientGlbMngr();
  if (pstMngr == nullptr || !pstMngr->pClient) return -1;
  if (iState == JEV_HTTP_CLTSTATE_INTERRUPTED) pstMngr->uiHttpConnected.store(0);
  return 0;
}

}  // namespace

ProjectionClientHttpsClientGlbMngr::ProjectionClientHttpsClientGlbMngr() = default;
ProjectionClientHttpsClientGlbMngr::~ProjectionClientHttpsClientGlbMngr() = default;

uint32_t ProjectionClientInitHttps(void) {
  if (g_pstHttpClientGlbMngr.load() != nullptr) return PROJECTION_E_OK;
  std::unique_ptr<ProjectionClientHttpsClientGlbMngr> pstMngr(
      new (std::nothrow) ProjectionClientHttpsClientGlbMngr());
  if (!pstMngr) {
    PC_LOG_ERR("malloc fail");
    return PROJECTION_E_NO_MEMORY;
  }
  pstMngr->pClient.reset(new (std::nothrow) ProjectionClientHttpsClient());
  if (!pstMngr->pClient) {
    PC_LOG_ERR("ctrl httpclient new fail.");
    return PROJECTION_E_FAILED;
  }
  ProjectionClientHttpsClient::RegistVerifyCallBack(HttpVerifyIssuerInfo);
  ProjectionClientHttpsClient::SetHttpClientModule(ProjectionClientGetModuleType() != 0 ? 1 : 0);
  const uint32_t uiRet = pstMngr->pClient->Init();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("init client FAILED[0x%x]", uiRet);
    return PROJECTION_E_FAILED;
  }
  (void)pstMngr->pClient->SubscribeEvent(PROJECTION_HTTP_EVENT_RECV, OnDataHTTPSRecv, nullptr);
  (void)pstMngr->pClient->SubscribeEvent(PROJECTION_HTTP_EVENT_SEND, OnDataHTTPSSend, nullptr);
  (void)pstMngr->pClient->SubscribeEvent(PROJECTION_HTTP_EVENT_INTERRUPT, OnDataHTTPInterRupt,
                                         nullptr);
  g_pstHttpClientGlbMngr.store(pstMngr.release());
  return PROJECTION_E_OK;
}

void ProjectionClientUninitHttpsClientToProjectionSrv(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  if (pstMngr == nullptr) {
    PC_LOG_INFO("http param is null");
    return;
  }
  // The session is stopped first: no callback runs after that, so none can start a timer again.
  if (pstMngr->pClient) pstMngr->pClient->CloseClientSession();
  ProjectionClientCloseAuthTimer();
  ProjectionClientCloseVerifyTimer();
  if (pstMngr->pClient) pstMngr->pClient->UnInit();
  g_pstHttpClientGlbMngr.store(nullptr);
  ProjectionClientWipe(pstMngr->acSessionId, sizeof(pstMngr->acSessionId));
  ProjectionClientWipe(pstMngr->acControlId, sizeof(pstMngr->acControlId));
  delete pstMngr;
}

ProjectionClientHttpsClientGlbMngr *ProjectionClientGetHttpsClientGlbMngr(void) {
  return g_pstHttpClientGlbMngr.load();
}

ProjectionClientHttpsClient *ProjectionClientGetReceiverHttpsClient(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  return pstMngr != nullptr ? pstMngr->pClient.get() : nullptr;
}

int HttpVerifyIssuerInfo(ProjectionClientCertfileInfo *pstInfo) {
  if (pstInfo == nullptr) {
    PC_LOG_ERR("certFileIssuerInfo is  null");
    return 0;
  }
  PC_LOG_INFO("verify_success %u(0:fail,1:success)", pstInfo->uiVerifyResult);
  if (pstInfo->uiVerifyResult == 1) return 1;
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) {
    PC_LOG_ERR("get pstHttpGlbMngr err");
    return 0;
  }
  if (stCfg.verifyMode != kVerifyModeOn) {
    PC_LOG_INFO(" verifyMode %u ", stCfg.verifyMode);
    return 1;
  }
  const uint32_t uiRet = ProjectionClientNotifyVerifyCertfileIssuerInfo(pstInfo);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify certificate issuer fail: %u", uiRet);
  return 0;
}

uint32_t ProjectionClientDataRecvProc(const char *pcText, uint32_t uiSize) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  switch (pstMngr->HttpsResponseType.load()) {
    case PROJECTION_RESP_SESSION:
      return ProjectionClientSessionIDRecvProc(pcText, uiSize);
    case PROJECTION_RESP_PASSWORD:
      return ProjectionClientCertificateRecvProc(pcText, uiSize);
    case PROJECTION_RESP_AUTH:
      return ProjectionClientAuthRecvProc(pcText, uiSize);
    default:
      if (uiSize >= sizeof(kExceptionPrefix) - 1 &&
          memcmp(pcText, kExceptionPrefix, sizeof(kExceptionPrefix) - 1) == 0) {
        PC_LOG_ERR("Receive the server exception message, errcode: 0x%x", kExceptionCode);
      }
      return PROJECTION_E_OK;
  }
}

uint32_t ProjectionClientSetRequestParam(const char *pcUrl) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  if (pstMngr == nullptr || !pstMngr->pClient) return PROJECTION_E_FAILED;
  if (pstMngr->uiHttpConnected.load() != 1) {
    PC_LOG_ERR("http connect fail");
    return PROJECTION_E_FAILED;
  }
  ProjectionClientHttpsClient &client = *pstMngr->pClient;
  char acSessionId[sizeof(pstMngr->acSessionId)] = {};
  {
    PlaxScopedLock lock(pstMngr->stTextLock.Get());
    (void)memcpy_s(acSessionId, sizeof(acSessionId), pstMngr->acSessionId,
                   sizeof(pstMngr->acSessionId));
  }
  uint32_t uiRet = client.SetRequestLine("POST", pcUrl, "HTTP/1.1");
  if (uiRet == PROJECTION_E_OK) uiRet = client.InitDefaultHeader();
  if (uiRet == PROJECTION_E_OK) uiRet = client.SetHeader("SessionID", acSessionId);
  ProjectionClientWipe(acSessionId, sizeof(acSessionId));
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("set request param fail: 0x%x", uiRet);
    return PROJECTION_E_NO_SOCKET;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientConnGeneration(void) {
  return g_uiConnGeneration.load();
}

uint32_t ProjectionClientRequestClose(uint32_t uiGeneration) {
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_CLOSE_CONNECTION, 0, 0, &uiGeneration,
                                          sizeof(uiGeneration));
}

void ProjectionClientAttemptBegin(void) {
  g_uiConnGeneration.fetch_add(1);
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  if (pstMngr == nullptr) return;
  pstMngr->bAttemptFailed.store(0);
  pstMngr->bCloseRequested.store(0);
}

// Posts interface message 14 once per attempt; the tear-down runs on the main thread.
void ProjectionClientCloseConnection(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  if (pstMngr != nullptr && pstMngr->bCloseRequested.exchange(1) != 0) return;
  const uint32_t uiRet = ProjectionClientRequestClose(ProjectionClientConnGeneration());
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("send msg fail: %u", uiRet);
}

void ProjectionClientAttemptFail(uint32_t uiStatus) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.load();
  const bool bFirst = pstMngr == nullptr || pstMngr->bAttemptFailed.exchange(1) == 0;
  ProjectionClientCloseConnection();
  if (!bFirst) {
    PC_LOG_INFO("connect attempt failed already, status %u not notified", uiStatus);
    return;
  }
  const uint32_t uiRet =
      ProjectionClientNotifyConnectResult(uiStatus, nullptr, LUMORA_NOTIFY_ERROR);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify connect result fail: %u", uiRet);
}
