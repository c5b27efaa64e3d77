// The projection-code lookup service: one HTTPS GET per search, with the code as the Basic
// authorisation, answered by the receiver's address and connection password.
//
// Threads: the lookup runs on the main thread (interface message 0) and waits for the reply; the
// reply is read on the HTTP select thread into the manager's reply slot, which the main thread
// closes when it stops waiting, so a late reply never touches the result being notified.
#include <cstring>
#include <new>

#include "common/common_api.h"
#include "projection/https/projection_https_internal.h"

namespace {

std::atomic<ProjectionClientRkzMngr *> g_pstRkzClientGlbMngr{nullptr};

constexpr uint32_t kUrlLen = 384;
constexpr uint32_t kAuthLen = 256;
constexpr uint32_t kWaitStepMs = 5;
constexpr uint32_t kReplyWaitMs = 5000;
constexpr uint32_t kHttpOk = 200;
constexpr uint32_t kHttpUnauthorised = 401;
constexpr uint32_t kHttpLocked = 423;
constexpr uint32_t kResultUnauthorised = 602070001;
constexpr uint32_t kResultLocked = 602070004;
constexpr uint32_t kSearchUnauthorised = 3;
constexpr uint32_t kSearchLocked = 14;
constexpr uint32_t kSearchTimeout = 26;
constexpr uint32_t kDeviceAddrLen = 16;
constexpr uint32_t kReplyGood = 1;
constexpr uint32_t kReplyBad = 2;  // a value of the reply could not be used

int OnNormalHttpsReceive(uint32_t uiHandle, void *, int iState) {
  PC_LOG_DEBUG("Https receive enter, handle : %u client state:%d", uiHandle, iState);
  ProjectionClientRkzMngr *pstMngr = g_pstRkzClientGlbMngr.load();
  if (pstMngr == nullptr || !pstMngr->pClient) return -1;
  ProjectionClientHttpsClient &client = *pstMngr->pClient;
  if (iState == JEV_HTTP_CLTSTATE_RECV_FAILED) {
    PC_LOG_ERR("Receive the wrong response!");
    client.SetEndFlag(1);
    return -1;
  }
  char *pcBuf = new (std::nothrow) char[PROJECTION_HTTP_RECV_BUF_LEN + 1]();
  if (pcBuf == nullptr) {
    PC_LOG_ERR("pReceiveBuffer malloc failed");
    client.SetEndFlag(1);
    return PROJECTION_E_NO_MEMORY;
  }
  const uint32_t uiLen = client.Recv(pcBuf, PROJECTION_HTTP_RECV_BUF_LEN);
  LumoraDiscoverResult stReply{};
  uint32_t uiRet = PROJECTION_E_FAILED;
  if (uiLen == 0xFFFFFFFFu) {
    PC_LOG_ERR("Receive the wrong response");
    // An empty reply still names the outcome through its HTTP status.
    stReply.addressNum = 1;
    uiRet = PROJECTION_E_OK;
  } else {
    uiRet = ProjectionClientReadLookupReply(pcBuf, uiLen, &stReply);
  }
  ProjectionClientWipe(pcBuf, PROJECTION_HTTP_RECV_BUF_LEN + 1);
  delete[] pcBuf;
  {
    PlaxScopedLock lock(pstMngr->stReplyLock.Get());
    if (pstMngr->bOpen == 1) {
      pstMngr->stReply = stReply;
      pstMngr->bHaveReply = uiRet == PROJECTION_E_OK ? kReplyGood : kReplyBad;
    }
  }
  ProjectionClientWipe(&stReply, sizeof(stReply));
  client.SetEndFlag(1);
  return static_cast<int>(uiRet);
}

uint32_t NormalHttpConnect(const char *pcAddress, uint32_t uiPort) {
  ProjectionClientRkzMngr *pstMngr = g_pstRkzClientGlbMngr.load();
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) {
    PC_LOG_ERR("config is nullptr");
    return PROJECTION_E_NO_CONFIG;
  }
  char acUrl[kUrlLen] = {};
  const int iRet =
      snprintf_s(acUrl, sizeof(acUrl), sizeof(acUrl) - 1, "https://%s:%u", pcAddress, uiPort);
  if (iRet < 0) {
    PC_LOG_ERR("failed ret:[%d]", iRet);
    return PROJECTION_E_FAILED;
  }
  ProjectionClientHttpsClient &client = *pstMngr->pClient;
  stCfg.caCertpath[sizeof(stCfg.caCertpath) - 1] = '\0';
  uint32_t uiRet = PROJECTION_E_OK;
  if (stCfg.verifyMode == 1) {
    PC_LOG_INFO("verify server");
    uiRet = client.CreatClientSession(1, stCfg.caCertpath);
  } else {
    PC_LOG_INFO("do not verify server");
    uiRet = client.CreatClientSession(0, nullptr);
  }
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Create Client Session fail: %u", uiRet);
    client.CloseClientSession();
    return PROJECTION_E_NO_SOCKET;
  }
  uiRet = client.Connect(acUrl, stCfg.udwConnTimeout);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Http connect fail: %u", uiRet);
    client.CloseClientSession();
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

uint32_t SendProjectionCodeBody(const ProjectionClientDiscoverBody &stBody) {
  ProjectionClientHttpsClient &client = *g_pstRkzClientGlbMngr.load()->pClient;
  char acDevice[kDeviceAddrLen + 1] = {};
  if (GetLocalIp(acDevice, sizeof(acDevice)) == 0) acDevice[0] = '\0';
  const uint32_t uiHash =
      ApHash(reinterpret_cast<const uint8_t *>(acDevice), static_cast<uint32_t>(strlen(acDevice)));
  char acUrl[kUrlLen] = {};
  const int iRet = snprintf_s(acUrl, sizeof(acUrl), sizeof(acUrl) - 1,
                              "https://%s:%u/rkz/wireless-projection-code/getterminalinfo"
                              "?UniCode=%u&IPAddress=%s",
                              stBody.acLookupAddress, stBody.uiPort, uiHash, acDevice);
  if (iRet < 0) {
    PC_LOG_ERR("failed iRet:[%d]", iRet);
    return PROJECTION_E_NO_SOCKET;
  }
  uint32_t uiRet = client.SetRequestLine("GET", acUrl, "HTTP/1.1");
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Call SetRequestLine return failed. ulRet: 0x%x", uiRet);
    return PROJECTION_E_NO_SOCKET;
  }
  // The code is the credential: its encoding and the header text are wiped after use.
  char *pcEncoded = nullptr;
  const uint32_t uiEncLen = JEV_BASE64Encode(
      reinterpret_cast<const uint8_t *>(stBody.acCode),
      static_cast<uint32_t>(strnlen(stBody.acCode, sizeof(stBody.acCode))), &pcEncoded);
  char acAuth[kAuthLen] = {};
  const bool bBuilt = uiEncLen != 0 && snprintf_s(acAuth, sizeof(acAuth), sizeof(acAuth) - 1,
                                                  " Basic %s", pcEncoded) >= 0;
  ProjectionClientWipe(pcEncoded, uiEncLen);
  JEV_BASE64Free(&pcEncoded);
  uiRet = bBuilt ? client.SetHeader("Authorization", acAuth) : PROJECTION_E_FAILED;
  ProjectionClientWipe(acAuth, sizeof(acAuth));
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Call InitDefaultHeader return failed. ulRet:%u", uiRet);
    return PROJECTION_E_NO_SOCKET;
  }
  client.InitReturnCode();
  client.SetEndFlag(0);
  uiRet = client.Send(nullptr, 0);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("http send failed: 0x%x", uiRet);
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

uint32_t SearchProjectionCode(const ProjectionClientDiscoverBody &stBody) {
  ProjectionClientRkzMngr *pstMngr = g_pstRkzClientGlbMngr.load();
  if (pstMngr == nullptr || !pstMngr->pClient) return PROJECTION_E_FAILED;
  {
    PlaxScopedLock lock(pstMngr->stReplyLock.Get());
    pstMngr->bOpen = 1;
    pstMngr->bHaveReply = 0;
  }
  uint32_t uiRet = SendProjectionCodeBody(stBody);
  bool bBad = false;
  if (uiRet == PROJECTION_E_OK) {
    PC_LOG_INFO("Begin wait http receive");
    uint32_t uiWaited = 0;
    while (pstMngr->pClient->GetEndFlag() == 0 && uiWaited < kReplyWaitMs) {
      (void)PLAX_SleepMs(kWaitStepMs);
      uiWaited += kWaitStepMs;
    }
    if (pstMngr->pClient->GetEndFlag() == 0) {
      PC_LOG_ERR("search projection code timeout !");
      uiRet = kSearchTimeout;
    }
  }
  {
    PlaxScopedLock lock(pstMngr->stReplyLock.Get());
    pstMngr->bOpen = 0;
    if (pstMngr->bHaveReply != 0) pstMngr->stResult = pstMngr->stReply;
    bBad = pstMngr->bHaveReply == kReplyBad;
    ProjectionClientWipe(&pstMngr->stReply, sizeof(pstMngr->stReply));
    pstMngr->bHaveReply = 0;
  }
  if (uiRet != PROJECTION_E_OK) return uiRet;
  const uint32_t uiStatus = pstMngr->pClient->GetReturnCode();
  if (uiStatus == kHttpUnauthorised) return kSearchUnauthorised;
  if (uiStatus == kHttpLocked) return kSearchLocked;
  if (uiStatus == kHttpOk) return bBad ? PROJECTION_E_FAILED : PROJECTION_E_OK;
  return uiStatus != 0 ? uiStatus : PROJECTION_E_FAILED;
}

void NormalHttpDisconnect() {
  ProjectionClientHttpsClient &client = *g_pstRkzClientGlbMngr.load()->pClient;
  uint32_t uiRet = client.DisConnect();
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("Normal Http disconnect fail: %u", uiRet);
  uiRet = client.Stop();
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("Normal Http stop fail: %u", uiRet);
  client.CloseClientSession();
}

void NotifySearch(uint32_t uiStatus, const LumoraDiscoverResult *pstResult, uint32_t uiNotifyId) {
  const uint32_t uiRet = ProjectionClientNotifySearchCodeRst(
      uiStatus, reinterpret_cast<const char *>(pstResult), uiNotifyId);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify search result fail: %u", uiRet);
}

}  // namespace

ProjectionClientRkzMngr::ProjectionClientRkzMngr() = default;
ProjectionClientRkzMngr::~ProjectionClientRkzMngr() = default;

uint32_t ProjectionClientInitHttpsToRkz(void) {
  if (g_pstRkzClientGlbMngr.load() != nullptr) return PROJECTION_E_OK;
  std::unique_ptr<ProjectionClientRkzMngr> pstMngr(new (std::nothrow) ProjectionClientRkzMngr());
  if (!pstMngr) {
    PC_LOG_ERR("rkz malloc fail.");
    return PROJECTION_E_NO_MEMORY;
  }
  pstMngr->pClient.reset(new (std::nothrow) ProjectionClientHttpsClient());
  if (!pstMngr->pClient) {
    PC_LOG_ERR("ctrl httpclient new fail.");
    return PROJECTION_E_FAILED;
  }
  ProjectionClientHttpsClient::RegistVerifyCallBack(HttpVerifyIssuerInfo);
  // The HTTP and TLS layers count their starts; this client holds one of each.
  const uint32_t uiRet = pstMngr->pClient->Init();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("init client FAILED[0x%x]", uiRet);
    return PROJECTION_E_FAILED;
  }
  (void)pstMngr->pClient->SubscribeEvent(PROJECTION_HTTP_EVENT_RECV, OnNormalHttpsReceive, nullptr);
  g_pstRkzClientGlbMngr.store(pstMngr.release());
  return PROJECTION_E_OK;
}

void ProjectionClientUninitHttpsToRkz(void) {
  ProjectionClientRkzMngr *pstMngr = g_pstRkzClientGlbMngr.load();
  if (pstMngr == nullptr) {
    PC_LOG_INFO("rkz param is nullptr");
    return;
  }
  if (pstMngr->pClient) pstMngr->pClient->UnInit();
  g_pstRkzClientGlbMngr.store(nullptr);
  ProjectionClientWipe(&pstMngr->stResult, sizeof(pstMngr->stResult));
  delete pstMngr;
}

ProjectionClientRkzMngr *ProjectionClientGetRkzMngr(void) {
  return g_pstRkzClientGlbMngr.load();
}

uint32_t ParseRkzProjectionCode(const ProjectionClientDiscoverBody *pstBody) {
  ProjectionClientRkzMngr *pstMngr = g_pstRkzClientGlbMngr.load();
  if (pstBody == nullptr || pstMngr == nullptr || !pstMngr->pClient) {
    NotifySearch(LUMORA_ERR_SEARCH_CODE, nullptr, LUMORA_NOTIFY_ERROR);
    return PROJECTION_E_OK;
  }
  uint32_t uiRet = NormalHttpConnect(pstBody->acLookupAddress, pstBody->uiPort);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("http connect fail: %u", uiRet);
    NotifySearch(LUMORA_ERR_SEARCH_CODE, nullptr, LUMORA_NOTIFY_ERROR);
    return PROJECTION_E_OK;
  }
  uiRet = SearchProjectionCode(*pstBody);
  uint32_t uiStatus = LUMORA_ERR_SEARCH_CODE;
  bool bSuccess = false;
  if (uiRet == kSearchUnauthorised) {
    uiStatus = LUMORA_ERR_LOOKUP_UNAUTHORISED;
  } else if (uiRet == kSearchLocked) {
    uiStatus = LUMORA_ERR_LOOKUP_LOCKED;
  } else if (uiRet == PROJECTION_E_OK) {
    const uint32_t uiCode = pstMngr->stResult.uiResultCode;
    if (uiCode == kResultUnauthorised) {
      uiStatus = LUMORA_ERR_LOOKUP_UNAUTHORISED;
    } else if (uiCode == kResultLocked) {
      uiStatus = LUMORA_ERR_LOOKUP_LOCKED;
    } else {
      bSuccess = true;
    }
  }
  PC_LOG_INFO("SearchProjectionCode ret:%u, status:%u", uiRet, bSuccess ? 0u : uiStatus);
  if (bSuccess) {
    NotifySearch(0, &pstMngr->stResult, LUMORA_NOTIFY_CODE_RESOLVED);
  } else {
    NotifySearch(uiStatus, &pstMngr->stResult, LUMORA_NOTIFY_ERROR);
  }
  ProjectionClientWipe(&pstMngr->stResult, sizeof(pstMngr->stResult));
  NormalHttpDisconnect();
  return PROJECTION_E_OK;
}
