// The receiver handshake over HTTPS (port 1444): connect request (interface message 1), session
// identifier, password, and the polling of the authorisation result that carries the session's
// transmit id, key, IV and serial; then the hand-over to the control channel.
//
// Threads: the connect message runs on the main thread, which waits for each reply by polling
// HttpsResponseType in 5 ms steps; the replies are read on the HTTP select thread; the verify
// timer and the authorisation polls run on the timer thread.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "projection/https/projection_https_internal.h"
#include "rtp/rtp_api.h"

namespace {

constexpr uint32_t kCtrlPort = 4999;
constexpr uint32_t kHttpsPort = 1444;
constexpr uint32_t kRtpPort = 2222;
constexpr uint32_t kWaitStepMs = 5;
constexpr uint32_t kReplyWaitMs = 5000;
constexpr uint32_t kVerifyTimerMs = 3000;
constexpr uint32_t kAuthTimerMs = 500;
constexpr uint32_t kAuthPollMax = 9;
constexpr uint32_t kUrlLen = 384;
constexpr uint32_t kClientFeature = 1;
constexpr uint32_t kReplyTimeout = 26;  // a step's reply did not come in time
constexpr uint32_t kReplyRefused = 3;   // the authorisation reply refused or failed

// Wipes a secret buffer when the scope ends, on every path.
class ScopedWipe {
 public:
  ScopedWipe(void *pData, size_t uiLen) : m_pData(pData), m_uiLen(uiLen) {}
  ~ScopedWipe() { ProjectionClientWipe(m_pData, m_uiLen); }
  ScopedWipe(const ScopedWipe &) = delete;
  ScopedWipe &operator=(const ScopedWipe &) = delete;

 private:
  void *m_pData;
  size_t m_uiLen;
};

ProjectionClientHttpsClientGlbMngr *Mngr() {
  return ProjectionClientGetHttpsClientGlbMngr();
}

// "https://host:1444" + pcPath into pcOut.
bool BuildReceiverUrl(const char *pcPath, char *pcOut, uint32_t uiSize) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return false;
  char acHost[PROJECTION_IP_TEXT_LEN] = {};
  {
    PlaxScopedLock lock(pstMngr->stTextLock.Get());
    (void)memcpy_s(acHost, sizeof(acHost), pstMngr->stSelected.acUrlHost, sizeof(acHost));
  }
  acHost[sizeof(acHost) - 1] = '\0';
  const int iRet = snprintf_s(pcOut, uiSize, uiSize - 1, "https://%s:%u%s", acHost,
                              pstMngr->uiHttpsPort.load(), pcPath);
  if (iRet < 0) {
    PC_LOG_ERR("failed iRet:[%d]", iRet);
    return false;
  }
  return true;
}

// Waits in 5 ms steps while the awaited reply has not been handled, at most uiWaitMs. True when
// it was handled (the type changed).
bool WaitReply(uint32_t uiAwaited, uint32_t uiWaitMs) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  uint32_t uiWaited = 0;
  while (pstMngr->HttpsResponseType.load() == uiAwaited && uiWaited < uiWaitMs) {
    (void)PLAX_SleepMs(kWaitStepMs);
    uiWaited += kWaitStepMs;
  }
  return pstMngr->HttpsResponseType.load() != uiAwaited;
}

void FreeTimer(std::atomic<PLAX_TIMER_H> &hTimer) {
  PLAX_TIMER_H hOld = hTimer.exchange(nullptr);
  if (hOld == nullptr) return;
  const int iRet = PLAX_FreeRelTimer(hOld);
  if (iRet != 0) PC_LOG_ERR("PLAX_FreeRelTimer fail: 0x%x", static_cast<unsigned>(iRet));
}

int VerifyTimerProc(void *) {
  PC_LOG_ERR("verify overtime.");
  ProjectionClientAttemptFail(LUMORA_ERR_CONNECT);
  return 0;
}

int AuthResultTimerProc(void *) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return 0;
  const uint32_t uiPolls = pstMngr->uiAuthPolls.load();
  if (uiPolls < kAuthPollMax) {
    pstMngr->uiAuthPolls.store(uiPolls + 1);
    ProjectionClientHttpsClient *pClient = pstMngr->pClient.get();
    // The receiver answers one request at a time: a poll waits for the previous reply.
    if (pClient != nullptr && !pClient->RequestOutstanding()) (void)ProjectionClientQueryAuthRst(0);
    return 0;
  }
  FreeTimer(pstMngr->hAuthTimer);
  PC_LOG_ERR("auth timer out proc");
  ProjectionClientAttemptFail(LUMORA_ERR_AUTHORISATION);
  return 0;
}

uint32_t ParseConnectInfo(const ProjectionClientConnectBody &stBody) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  pstMngr->uiCtrlPort.store(kCtrlPort);
  pstMngr->uiHttpsPort.store(kHttpsPort);
  pstMngr->uiRtpPort.store(kRtpPort);
  ProjectionClientAddrInfo astList[LUMORA_MAX_ADDR_NUM] = {};
  const uint32_t uiCount = stBody.uiCount <= LUMORA_MAX_ADDR_NUM ? stBody.uiCount : 0;
  for (uint32_t i = 0; i < uiCount; ++i) {
    char acAddr[LUMORA_ADDR_LEN] = {};
    (void)memcpy_s(acAddr, sizeof(acAddr), stBody.aacAddress[i], sizeof(acAddr));
    acAddr[sizeof(acAddr) - 1] = '\0';
    if (ProjectionClientGetAddrByHostName(acAddr, kCtrlPort, &astList[i]) != PROJECTION_E_OK) {
      PC_LOG_ERR("parse addr [%s] fail", acAddr);
      astList[i] = ProjectionClientAddrInfo{};
    }
  }
  ProjectionClientAddrInfo stWinner{};
  char acLocal[PROJECTION_IP_TEXT_LEN] = {};
  if (uiCount == 0 || ProjectionClientGetAvailableConnectAddr(astList, uiCount, &stWinner, acLocal,
                                                              sizeof(acLocal)) != PROJECTION_E_OK) {
    PC_LOG_ERR("multi ip connect test fail");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock lock(pstMngr->stTextLock.Get());
  pstMngr->stSelected = stWinner;
  (void)memcpy_s(pstMngr->acLocalAddr, sizeof(pstMngr->acLocalAddr), acLocal, sizeof(acLocal));
  return PROJECTION_E_OK;
}

// The RTP adapter starts while the connection is prepared, with the race winner's local
// address and the receiver's RTP port as its remote address. The payload cipher is chosen only
// once this connection's receiver has named it (after the authorisation).
uint32_t PrepareRtp() {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  char acLocal[PROJECTION_IP_TEXT_LEN] = {};
  char acRemote[PROJECTION_IP_TEXT_LEN] = {};
  {
    PlaxScopedLock lock(pstMngr->stTextLock.Get());
    (void)memcpy_s(acLocal, sizeof(acLocal), pstMngr->acLocalAddr, sizeof(pstMngr->acLocalAddr));
    (void)memcpy_s(acRemote, sizeof(acRemote), pstMngr->stSelected.acAddr,
                   sizeof(pstMngr->stSelected.acAddr));
  }
  acLocal[sizeof(acLocal) - 1] = '\0';
  acRemote[sizeof(acRemote) - 1] = '\0';
  const uint32_t uiRet = ProjectionClientRtpAdapterInit(acLocal, sizeof(acLocal));
  if (uiRet != PROJECTION_E_OK) return uiRet;
  RtpNwAddress stRemote{};
  RtpUtilFillNwAddress(&stRemote, acRemote, static_cast<uint16_t>(kRtpPort));
  return ProjectionClientRtpSetRemoteAddr(&stRemote);
}

// The media streams of this connection: its cipher (CBC when the receiver's AES mode is 0, as
// the configuration's compatibility switch allows), keys, multiplex keys and rates.
void ConfigureRtp() {
  ProjectionClientGlbCfg stCfg{};
  const uint32_t uiCompat =
      ProjectionClientCfgRead(&stCfg) == PROJECTION_E_OK ? stCfg.isCompatibility : 0;
  (void)ProjectionClientRtpSetEncyptMode(Mngr()->uiAesMode.load() == 0 ? 1 : 0, uiCompat);
  const uint32_t uiRet = ProjectionClientUpdateRtpConfig();
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("update rtp config fail: %u", uiRet);
}

uint32_t CreateConnectResource() {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  ProjectionClientHttpsClient *pClient = pstMngr->pClient.get();
  if (pClient == nullptr) {
    PC_LOG_ERR("vel http client is null");
    return PROJECTION_E_NO_SOCKET;
  }
  if (pClient->GetHttpHandle() != 0) {
    pClient->CloseClientSession();
    pstMngr->nHttpsResponseStatus.store(1);
  }
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) return PROJECTION_E_NO_CONFIG;
  stCfg.acClientCertPath[sizeof(stCfg.acClientCertPath) - 1] = '\0';
  const bool bVerify = stCfg.verifyMode == 1;
  const uint32_t uiRet = bVerify ? pClient->CreatClientSession(1, stCfg.acClientCertPath)
                                 : pClient->CreatClientSession(0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Create Client Session fail: %u", uiRet);
    return PROJECTION_E_NO_SOCKET;
  }
  pstMngr->nHttpsResponseStatus.store(0);
  return PROJECTION_E_OK;
}

uint32_t HttpConnect() {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr->nHttpsResponseStatus.load() == 1) {
    PC_LOG_ERR("HttpsClient stopped");
    return PROJECTION_E_FAILED;
  }
  char acUrl[kUrlLen] = {};
  if (!BuildReceiverUrl("", acUrl, sizeof(acUrl))) return PROJECTION_E_FAILED;
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) return PROJECTION_E_NO_CONFIG;
  const uint32_t uiRet = pstMngr->pClient->Connect(acUrl, stCfg.udwConnTimeout);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("Data Http connect again fail: %u", uiRet);
    (void)pstMngr->pClient->Stop();
    pstMngr->nHttpsResponseStatus.store(1);
    return PROJECTION_E_FAILED;
  }
  pstMngr->uiHttpConnected.store(1);
  return PROJECTION_E_OK;
}

uint32_t RequestSession() {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  ProjectionClientHttpsClient &client = *pstMngr->pClient;
  char acUrl[kUrlLen] = {};
  if (!BuildReceiverUrl("/action.cgi?ActionID=WEB_RequestSessionID", acUrl, sizeof(acUrl))) {
    return PROJECTION_E_FAILED;
  }
  pstMngr->nHttpsResponseStatus.store(1);
  if (client.SetRequestLine("POST", acUrl, "HTTP/1.1") != PROJECTION_E_OK) {
    return PROJECTION_E_NO_SOCKET;
  }
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_SESSION);
  char acUserAgent[256] = {};
  const uint32_t uiRet = ProjectionClientCodeCfgUserAgent(acUserAgent, sizeof(acUserAgent));
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("get acUserAgent error");
    return uiRet;
  }
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) return PROJECTION_E_NO_CONFIG;
  stCfg.acVelCltName[sizeof(stCfg.acVelCltName) - 1] = '\0';
  char acFeature[16] = {};
  (void)snprintf_s(acFeature, sizeof(acFeature), sizeof(acFeature) - 1, "%u", kClientFeature);
  if (client.InitDefaultHeader() != PROJECTION_E_OK ||
      client.SetHeader("User-Agent", acUserAgent) != PROJECTION_E_OK ||
      client.SetHeader("Client-Name", stCfg.acVelCltName) != PROJECTION_E_OK ||
      client.SetHeader("Client-Feature", acFeature) != PROJECTION_E_OK) {
    PC_LOG_ERR("set session request headers fail");
    return PROJECTION_E_NO_SOCKET;
  }
  const uint32_t uiSend = client.Send(nullptr, 0);
  if (uiSend != PROJECTION_E_OK) {
    PC_LOG_ERR("http send failed: 0x%x", uiSend);
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

// Connection, session request and its reply; returns a handshake code (0 success).
uint32_t OpenConnect() {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  uint32_t uiRet = HttpConnect();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("http connect fail: %u", uiRet);
    return uiRet;
  }
  uiRet = RequestSession();
  if (uiRet == PROJECTION_E_OK) {
    if (!WaitReply(PROJECTION_RESP_SESSION, kReplyWaitMs)) {
      pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
      uiRet = PROJECTION_E_FAILED;
    } else if (pstMngr->nHttpsResponseStatus.load() != 0) {
      const uint32_t uiCode = pstMngr->uiHandshakeCode.load();
      uiRet = uiCode != 0 ? uiCode : PROJECTION_E_FAILED;
    }
  }
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("Request ssd failed: %u, [4:busy]", uiRet);
  return uiRet;
}

uint32_t MapOpenConnectError(uint32_t uiCode) {
  switch (uiCode) {
    case PROJECTION_HS_BUSY:
      return LUMORA_ERR_SESSION_REFUSED_4;
    case PROJECTION_HS_WEB_DENY:
      return LUMORA_ERR_SESSION_REFUSED_13;
    case PROJECTION_HS_LOCKED:
      return LUMORA_ERR_SESSION_REFUSED_14;
    case PROJECTION_HS_UPGRADING:
      return LUMORA_ERR_SESSION_REFUSED_6;
    default:
      return LUMORA_ERR_CONNECT;
  }
}

// The password body {"password":"..."}: a JSON encoder escapes the text, so that quotes and
// backslashes arrive as typed. A password that is not UTF-8 text cannot be sent (19).
uint32_t BuildPasswordBody(const char *pcPassword, std::string *pstrOut) {
  try {
    nlohmann::json stBody = nlohmann::json::object();
    stBody["password"] = pcPassword;
    *pstrOut = stBody.dump();
    std::string &strInner = stBody["password"].get_ref<std::string &>();
    ProjectionClientWipe(&strInner[0], strInner.size());
  } catch (...) {
    PC_LOG_ERR("body enc fail!");
    return PROJECTION_E_NO_MEMORY;
  }
  return PROJECTION_E_OK;
}

uint32_t SendCertificateBody(const char *pcPassword) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  ProjectionClientHttpsClient &client = *pstMngr->pClient;
  pstMngr->udwStatus.store(2);
  char acUrl[kUrlLen] = {};
  if (!BuildReceiverUrl("/action.cgi?ActionID=WEB_RequestCertificate", acUrl, sizeof(acUrl))) {
    return PROJECTION_E_FAILED;
  }
  uint32_t uiRet = ProjectionClientSetRequestParam(acUrl);
  if (uiRet != PROJECTION_E_OK) return uiRet;
  std::string strBody;
  uiRet = BuildPasswordBody(pcPassword, &strBody);
  if (uiRet != PROJECTION_E_OK) return uiRet;
  if (strBody.size() > PROJECTION_HTTP_RECV_BUF_LEN) {
    ProjectionClientWipe(&strBody[0], strBody.size());
    PC_LOG_ERR("body enc fail!");
    return PROJECTION_E_NO_MEMORY;
  }
  char acContentLength[16] = {};
  if (snprintf_s(acContentLength, sizeof(acContentLength), sizeof(acContentLength) - 1, "%u",
                 static_cast<unsigned>(strBody.size())) < 0) {
    ProjectionClientWipe(&strBody[0], strBody.size());
    PC_LOG_ERR("acContentLength fail!");
    return PROJECTION_E_NO_MEMORY;
  }
  if (client.SetHeader("Content-Length", acContentLength) != PROJECTION_E_OK) {
    ProjectionClientWipe(&strBody[0], strBody.size());
    return PROJECTION_E_NO_SOCKET;
  }
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_PASSWORD);
  pstMngr->uiRetryCount.store(PROJECTION_RETRY_ABSENT);
  uiRet = client.Send(strBody.data(), static_cast<uint32_t>(strBody.size()));
  ProjectionClientWipe(&strBody[0], strBody.size());
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("send request Certificate body. nRtn: %u", uiRet);
    pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

uint32_t CtrlAuth(const char *pcPassword) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  pstMngr->nHttpsResponseStatus.store(1);
  if (!pstMngr->pClient) {
    PC_LOG_ERR("http client is null");
    pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  const uint32_t uiRet = SendCertificateBody(pcPassword);
  if (uiRet != PROJECTION_E_OK) return uiRet;
  if (!WaitReply(PROJECTION_RESP_PASSWORD, kReplyWaitMs)) {
    PC_LOG_ERR("Verify timeout !");
    return kReplyTimeout;
  }
  if (pstMngr->nHttpsResponseStatus.load() != 0) {
    PC_LOG_ERR("response fail");
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

// The granted reply: every field present and usable, the keys decodable; then the session is
// stored and the control channel opened. 0, or 1 with the handshake code set.
uint32_t ProResponseAuthSuccess(const ProjectionClientAuthReply &stReply) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  static const struct {
    uint32_t uiBit;
    const char *pcLog;
  } kFields[] = {
      {PROJECTION_AUTH_TRANSMIT_ID, "Get transmitID fail"},
      {PROJECTION_AUTH_CONTROL_ID, "Get controlID fail"},
      {PROJECTION_AUTH_KEY, "Get key fail"},
      {PROJECTION_AUTH_IV, "Get IV fail"},
      {PROJECTION_AUTH_SERIAL, "Get Serial fail"},
      {PROJECTION_AUTH_NEW_SESSION_ID, "Get newSsd fail"},
  };
  for (const auto &field : kFields) {
    if ((stReply.uiBadFields & field.uiBit) != 0) {
      PC_LOG_ERR("%s", field.pcLog);
      PC_LOG_ERR("parse authresult fail");
      pstMngr->uiHandshakeCode.store(PROJECTION_HS_FIELD_MISSING);
      return PROJECTION_E_FAILED;
    }
  }
  uint8_t aucKey[PROJECTION_KEY_LEN] = {};
  uint8_t aucIv[PROJECTION_IV_LEN] = {};
  ScopedWipe wipeKey(aucKey, sizeof(aucKey));
  ScopedWipe wipeIv(aucIv, sizeof(aucIv));
  if (ProjectionClientDecodeSessionKeys(stReply.acKey, stReply.acIv,
                                        pstTcp->bUseStandEncrypt.load(), aucKey,
                                        aucIv) != PROJECTION_E_OK) {
    // Media encrypted with a wrong-sized key could never be read: the connect fails instead.
    PC_LOG_ERR("decode key or IV fail");
    PC_LOG_ERR("parse authresult fail");
    pstMngr->uiHandshakeCode.store(PROJECTION_HS_FIELD_MISSING);
    return PROJECTION_E_FAILED;
  }
  {
    PlaxScopedLock lock(pstMngr->stTextLock.Get());
    (void)memcpy_s(pstMngr->acControlId, sizeof(pstMngr->acControlId), stReply.acControlId,
                   sizeof(stReply.acControlId));
    (void)memcpy_s(pstMngr->acSessionId, sizeof(pstMngr->acSessionId), stReply.acNewSessionId,
                   sizeof(stReply.acNewSessionId));
  }
  if (ProjectionClientTcpStoreSession(stReply.acTransmitId, stReply.uiSerial, aucKey, aucIv) !=
      PROJECTION_E_OK) {
    PC_LOG_ERR("parse authresult fail");
    return PROJECTION_E_FAILED;
  }
  // The control channel.
  uint32_t uiRet = ProjectionClientCreateTcpChannel();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("create tcp channel failed : %d", static_cast<int>(uiRet));
    PC_LOG_ERR("tcp connnect fail");
    return PROJECTION_E_FAILED;
  }
  uiRet = ProjectionClientRequestCtrlConnect();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("tcp connect fail: %u", uiRet);
    PC_LOG_ERR("tcp connnect fail");
    return uiRet;
  }
  uiRet = ProjectionClientStartHeartbeat();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("tcp connnect fail");
    return uiRet;
  }
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  // A channel lost before it counted as connected is this attempt's failure, reported once.
  if (ProjectionClientCtrlChannelLost()) {
    PC_LOG_ERR("tcp connnect fail");
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("tcp connect success.");
  ConfigureRtp();
  // Marked before the app hears of it: a shut-down right after the notification then waits
  // for this connection's close instead of overtaking it.
  ProjectionClientGlbMngr *pstClient = ProjectionClientGetGlbMngr();
  if (pstClient != nullptr) pstClient->bConnectActive.store(1);
  LumoraDeviceInfo stInfo{};
  {
    PlaxScopedLock lock(pstMngr->stTextLock.Get());
    if (strcpy_s(stInfo.deviceAddress, sizeof(stInfo.deviceAddress), pstMngr->stSelected.acAddr) !=
            PLAX_EOK ||
        strcpy_s(stInfo.deviceName, sizeof(stInfo.deviceName), pstMngr->acSiteName) != PLAX_EOK) {
      PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
    }
  }
  stInfo.isSupportRemote = pstMngr->uiSupportRemote.load();
  PC_LOG_INFO("notify tcp connnect success.");
  uiRet = ProjectionClientNotifyConnectResult(0, reinterpret_cast<const char *>(&stInfo),
                                              LUMORA_NOTIFY_CONNECTED);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify connect result fail: %u", uiRet);
  uiRet = ProjectionClientPostInterfaceMsg(PROJECTION_MSG_4K_SUPPORT, 0, 0, nullptr, 0);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("send msg fail: %u", uiRet);
  return PROJECTION_E_OK;
}

}  // namespace

uint32_t ProjectionClientCodeCfgUserAgent(char *pcOut, uint32_t uiSize) {
  if (pcOut == nullptr || uiSize == 0) return PROJECTION_E_ERROR_PARAM_ERROR;
  ProjectionClientGlbCfg stCfg{};
  if (ProjectionClientCfgRead(&stCfg) != PROJECTION_E_OK) return PROJECTION_E_ERROR_PARAM_ERROR;
  stCfg.acDeviceType[sizeof(stCfg.acDeviceType) - 1] = '\0';
  stCfg.acVelCltVersion[sizeof(stCfg.acVelCltVersion) - 1] = '\0';
  if (snprintf_s(pcOut, uiSize, uiSize - 1, "%s/%s", stCfg.acDeviceType, stCfg.acVelCltVersion) <
      0) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  return PROJECTION_E_OK;
}

uint32_t StartTimerforVerify(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  PLAX_TIMER_H hTimer = pstMngr->hVerifyTimer.load();
  if (hTimer == nullptr) {
    PLAX_TIMER_H hNew = PLAX_CreateRelTimer(VerifyTimerProc, PLAX_TIMER_MODE_ONESHOT);
    if (hNew == nullptr) return PROJECTION_E_FAILED;
    if (!pstMngr->hVerifyTimer.compare_exchange_strong(hTimer, hNew)) {
      (void)PLAX_FreeRelTimer(hNew);  // another thread made it first
    } else {
      hTimer = hNew;
    }
  }
  return PLAX_StartRelTimer(hTimer, kVerifyTimerMs, nullptr) == 0 ? PROJECTION_E_OK
                                                                  : PROJECTION_E_FAILED;
}

void ProjectionClientCloseVerifyTimer(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr != nullptr) FreeTimer(pstMngr->hVerifyTimer);
}

uint32_t StarTimerForAuthRet(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  if (pstMngr->hAuthTimer.load() != nullptr) return PROJECTION_E_OK;
  pstMngr->uiAuthPolls.store(0);
  PLAX_TIMER_H hNew = PLAX_CreateRelTimer(AuthResultTimerProc, PLAX_TIMER_MODE_PERIODIC);
  if (hNew == nullptr) {
    PC_LOG_ERR("create reltimer AuthResultTimer fail");
    return PROJECTION_E_FAILED;
  }
  PLAX_TIMER_H hNone = nullptr;
  if (!pstMngr->hAuthTimer.compare_exchange_strong(hNone, hNew)) {
    (void)PLAX_FreeRelTimer(hNew);
    return PROJECTION_E_OK;
  }
  const int iRet = PLAX_StartRelTimer(hNew, kAuthTimerMs, nullptr);
  if (iRet != 0) {
    FreeTimer(pstMngr->hAuthTimer);
    PC_LOG_ERR("StartRelTimer AuthResultTimer fail: 0x%x", static_cast<unsigned>(iRet));
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

void ProjectionClientCloseAuthTimer(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr != nullptr) FreeTimer(pstMngr->hAuthTimer);
}

uint32_t ProjectionClientQueryAuthRst(uint32_t uiWaitMs) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  pstMngr->nHttpsResponseStatus.store(1);
  if (!pstMngr->pClient) {
    PC_LOG_ERR("http client is null");
    pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  char acUrl[kUrlLen] = {};
  if (!BuildReceiverUrl("/action.cgi?ActionID=WEB_QueryAuthResult", acUrl, sizeof(acUrl))) {
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiRet = ProjectionClientSetRequestParam(acUrl);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("set request param return failed. ret: 0x%x", uiRet);
    return uiRet;
  }
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_AUTH);
  if (pstMngr->pClient->Send(nullptr, 0) != PROJECTION_E_OK) {
    PC_LOG_ERR("http send failed: 0x%x", PROJECTION_E_FAILED);
    pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
    return PROJECTION_E_FAILED;
  }
  if (uiWaitMs == 0) return PROJECTION_E_OK;
  PC_LOG_DEBUG("response type before wait %u", pstMngr->HttpsResponseType.load());
  const bool bHandled = WaitReply(PROJECTION_RESP_AUTH, uiWaitMs);
  PC_LOG_DEBUG("response type after wait %u", pstMngr->HttpsResponseType.load());
  if (!bHandled) {
    PC_LOG_ERR("AuthResult timeout !");
    return kReplyTimeout;
  }
  if (pstMngr->nHttpsResponseStatus.load() != 0) {
    PC_LOG_ERR("WUX_OK != g_stClientCtrlManage.nHttpsResponseStatus !");
    return kReplyRefused;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSessionIDRecvProc(const char *pcText, uint32_t uiSize) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstMngr == nullptr || pstTcp == nullptr) return PROJECTION_E_FAILED;
  ProjectionClientSessionReply stReply{};
  (void)ProjectionClientReadSessionReply(pcText, uiSize, &stReply);
  if (stReply.bGood == 1) {
    PC_LOG_INFO("ret(%u), supportRemote is %u(0:no support; 1:support)", 0u,
                stReply.uiSupportRemote);
    PC_LOG_INFO("ret(%u), use StandEncrypt is %u(0:no sending; 1:useStandEncrypt)", 0u,
                stReply.uiUseStandEncrypt);
    PC_LOG_INFO("ret(%u), features %u", 0u, stReply.uiServerFeature);
    PC_LOG_INFO("ret(%u), aes mode is %u(0:cbc; 1:ofb)", 0u, stReply.uiAesMode);
    pstTcp->bUseStandEncrypt.store(stReply.uiUseStandEncrypt);
    pstTcp->udwServerFeature.store(stReply.uiServerFeature);
    pstMngr->uiSupportRemote.store(stReply.uiSupportRemote);
    pstMngr->uiAesMode.store(stReply.uiAesMode);
    PlaxScopedLock lock(pstMngr->stTextLock.Get());
    (void)memcpy_s(pstMngr->acSessionId, sizeof(pstMngr->acSessionId), stReply.acSessionId,
                   sizeof(stReply.acSessionId));
    pstMngr->acControlId[0] = '\0';
    if (stReply.bHasSiteName == 1) {
      (void)memcpy_s(pstMngr->acSiteName, sizeof(pstMngr->acSiteName), stReply.acSiteName,
                     sizeof(stReply.acSiteName));
    }
  } else {
    PC_LOG_ERR("parse response ssd fail: %u", stReply.uiHandshakeCode);
  }
  pstMngr->uiHandshakeCode.store(stReply.uiHandshakeCode);
  pstMngr->nHttpsResponseStatus.store(stReply.bGood == 1 ? 0 : 1);
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
  ProjectionClientWipe(&stReply, sizeof(stReply));
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientCertificateRecvProc(const char *pcText, uint32_t uiSize) {
  PC_LOG_INFO("The packet receive of ctrl certificate");
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  ProjectionClientPasswordReply stReply{};
  (void)ProjectionClientReadPasswordReply(pcText, uiSize, &stReply);
  pstMngr->uiHandshakeCode.store(stReply.uiErrorId);
  if (stReply.bGood == 0 && stReply.uiErrorId == 3) {
    pstMngr->uiRetryCount.store(stReply.uiRetryCount);
    PC_LOG_ERR("password refused, retry count %u", stReply.uiRetryCount);
  }
  pstMngr->nHttpsResponseStatus.store(stReply.bGood == 1 ? 0 : 1);
  ProjectionClientCloseVerifyTimer();
  if (stReply.bGood == 1 && StarTimerForAuthRet() != PROJECTION_E_OK) {
    PC_LOG_ERR("Create authresult timer failed, close connect. ");
    ProjectionClientAttemptFail(LUMORA_ERR_AUTHORISATION);
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("finish start auth timer");
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientAuthRecvProc(const char *pcText, uint32_t uiSize) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) return PROJECTION_E_FAILED;
  ProjectionClientAuthReply stReply{};
  ScopedWipe wipeReply(&stReply, sizeof(stReply));
  (void)ProjectionClientReadAuthReply(pcText, uiSize, &stReply);
  if (stReply.bDecided == 0) {
    PC_LOG_INFO("response auth result no result");
    return PROJECTION_E_OK;
  }
  PC_LOG_INFO("auth result(%d)", static_cast<int>(stReply.uiAuth));
  bool bGood = false;
  if (pstMngr->hAuthTimer.load() == nullptr) {
    PC_LOG_INFO("upd ssd!");
    if ((stReply.uiBadFields & PROJECTION_AUTH_NEW_SESSION_ID) != 0) {
      PC_LOG_ERR("upd ssd error!");
    } else {
      PlaxScopedLock lock(pstMngr->stTextLock.Get());
      (void)memcpy_s(pstMngr->acSessionId, sizeof(pstMngr->acSessionId), stReply.acNewSessionId,
                     sizeof(stReply.acNewSessionId));
    }
    bGood = true;
  } else {
    // No poll runs after this: a poll sent now would set the awaited type back.
    ProjectionClientCloseAuthTimer();
    if ((stReply.uiBadFields & PROJECTION_AUTH_REASON) != 0) {
      PC_LOG_ERR("Get reason fail");
      pstMngr->uiHandshakeCode.store(PROJECTION_HS_FIELD_MISSING);
    } else {
      pstMngr->uiRetryCount.store(stReply.uiRetryCount);
      ProjectionClientCloseVerifyTimer();
      if (stReply.uiAuth != 0) {
        bGood = ProResponseAuthSuccess(stReply) == PROJECTION_E_OK;
      } else {
        PC_LOG_ERR("auth result fail");
      }
    }
  }
  if (!bGood) PC_LOG_ERR("parse response authresult fail: %u", pstMngr->uiHandshakeCode.load());
  pstMngr->nHttpsResponseStatus.store(bGood ? 0 : 1);
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientConnectServ(uint32_t, const void *pBody, uint32_t uiBodyLen) {
  PC_LOG_INFO("client connect enter");
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  ProjectionClientGlbMngr *pstClient = ProjectionClientGetGlbMngr();
  if (pstMngr == nullptr || ProjectionClientGetTcpClientGlbMngr() == nullptr ||
      pstClient == nullptr) {
    return PROJECTION_E_FAILED;
  }
  // A connect that shut-down reaches late, or that came in behind its disconnect request, is
  // answered at once rather than open a connection while the client stops.
  if (ProjectionClientShutDownRefusesConnect()) {
    PC_LOG_ERR("client shutting down: connect refused");
    const uint32_t uiRet =
        ProjectionClientNotifyConnectResult(LUMORA_ERR_CONNECT, nullptr, LUMORA_NOTIFY_ERROR);
    if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify connect result fail: %u", uiRet);
    return PROJECTION_E_OK;
  }
  const uint32_t uiStatus = pstMngr->udwStatus.load();
  if (uiStatus != 0) {
    PC_LOG_ERR("connection is not free, status %u", uiStatus);
    const uint32_t uiRet = ProjectionClientNotifyConnectResult(
        uiStatus == 1 ? LUMORA_ERR_CONNECT_BUSY : LUMORA_ERR_CONNECT_EXISTS, nullptr,
        LUMORA_NOTIFY_ERROR);
    if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("notify connect result fail: %u", uiRet);
    return PROJECTION_E_OK;
  }
  ProjectionClientAttemptBegin();
  pstMngr->uiAesMode.store(0);  // each connection takes the mode its own receiver names
  ProjectionClientConnectBody stBody{};
  ScopedWipe wipeBody(&stBody, sizeof(stBody));
  if (pBody == nullptr || uiBodyLen != sizeof(stBody)) {
    PC_LOG_ERR("input addr is null");
    ProjectionClientAttemptFail(LUMORA_ERR_CONNECT);
    return PROJECTION_E_OK;
  }
  (void)memcpy_s(&stBody, sizeof(stBody), pBody, sizeof(stBody));
  stBody.acPassword[sizeof(stBody.acPassword) - 1] = '\0';
  uint32_t uiRet = ParseConnectInfo(stBody);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("parse connection info fail[0x%x]", uiRet);
    ProjectionClientAttemptFail(LUMORA_ERR_CONNECT);
    return PROJECTION_E_OK;
  }
  pstMngr->udwStatus.store(1);
  uiRet = PrepareRtp();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("rtp init failed : %d", static_cast<int>(uiRet));
    ProjectionClientAttemptFail(LUMORA_ERR_CONNECT);
    return PROJECTION_E_OK;
  }
  uiRet = CreateConnectResource();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientCreateConnectResource failed : %u", uiRet);
    ProjectionClientAttemptFail(LUMORA_ERR_CONNECT);
    return PROJECTION_E_OK;
  }
  uiRet = OpenConnect();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("open connect fail[0x%x]", uiRet);
    ProjectionClientAttemptFail(MapOpenConnectError(uiRet));
    return PROJECTION_E_OK;
  }
  uiRet = CtrlAuth(stBody.acPassword);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("auth failed : %d", static_cast<int>(uiRet));
    ProjectionClientAttemptFail(LUMORA_ERR_AUTHORISATION);
    return PROJECTION_E_OK;
  }
  uiRet = ProjectionClientQueryAuthRst(kReplyWaitMs);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("query auth rst failed : %d", static_cast<int>(uiRet));
    ProjectionClientAttemptFail(LUMORA_ERR_AUTHORISATION);
    return PROJECTION_E_OK;
  }
  PC_LOG_INFO("client connect end: %d", 0);
  pstClient->bConnectActive.store(1);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientCloseHttpConnect(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = Mngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("get http param fail");
    return PROJECTION_E_FAILED;
  }
  // The session first: once it is stopped no reply or send event can start a timer again.
  if (pstMngr->pClient) {
    pstMngr->pClient->CloseClientSession();
    pstMngr->nHttpsResponseStatus.store(1);
    PC_LOG_INFO("Close http client success");
  }
  ProjectionClientCloseAuthTimer();
  ProjectionClientCloseVerifyTimer();
  pstMngr->HttpsResponseType.store(PROJECTION_RESP_NONE);
  pstMngr->uiCtrlPort.store(0);
  pstMngr->uiHttpsPort.store(0);
  pstMngr->uiRtpPort.store(0);
  pstMngr->uiHttpConnected.store(0);
  pstMngr->uiRetryCount.store(0);
  pstMngr->uiHandshakeCode.store(0);
  PlaxScopedLock lock(pstMngr->stTextLock.Get());
  pstMngr->stSelected = ProjectionClientAddrInfo{};
  ProjectionClientWipe(pstMngr->acSessionId, sizeof(pstMngr->acSessionId));
  ProjectionClientWipe(pstMngr->acControlId, sizeof(pstMngr->acControlId));
  return PROJECTION_E_OK;
}
