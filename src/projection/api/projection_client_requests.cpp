// Handlers of the app's connection and conference requests (interface messages 1 to 16), run on
// the main thread by the dispatcher. A non-zero result becomes the request's error notification.
#include "common/util/byte_reader.h"
#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

constexpr uint16_t kMsgQuitConnect = 20001;
constexpr uint16_t kMsgStopShare = 20006;
constexpr uint16_t kMsgLatestVersion = 30000;
constexpr uint16_t kMsgRequestToken = 30002;
constexpr uint32_t kTokenWhileSharing = 2002;
constexpr uint16_t kMsgSharePpt = 30003;
constexpr uint16_t kMsgConfCtrl = 40001;
constexpr uint16_t kMsgConfQuery = 40002;
constexpr uint16_t kLatestVersionParam = 4;
constexpr uint32_t kConfCtrlMsgLen = 20;
constexpr uint32_t kServerFeatureMouseShape = 0x2;

bool ReadBodyWord(const void *pBody, uint32_t uiBodyLen, uint32_t *puiValue) {
  if (pBody == nullptr || uiBodyLen != sizeof(uint32_t)) return false;
  lumora::ByteReader stReader(pBody, uiBodyLen);
  return stReader.ReadBytes(puiValue, sizeof(*puiValue));
}

// Tells shut-down, on every way out of the handler, that its own disconnect request was handled.
class ShutDownRequestScope {
 public:
  explicit ShutDownRequestScope(bool bShutDown) : m_bShutDown(bShutDown) {}
  ~ShutDownRequestScope() {
    if (m_bShutDown) ProjectionClientShutDownRequestHandled();
  }
  ShutDownRequestScope(const ShutDownRequestScope &) = delete;
  ShutDownRequestScope &operator=(const ShutDownRequestScope &) = delete;

 private:
  bool m_bShutDown;
};

}  // namespace

uint32_t ProjectionClientDisconnectSrv(uint32_t, const void *pBody, uint32_t uiBodyLen) {
  uint32_t uiFrom = 0;
  const bool bShutDown =
      ReadBodyWord(pBody, uiBodyLen, &uiFrom) && uiFrom == PROJECTION_DISCONNECT_SHUT_DOWN;
  const ShutDownRequestScope stScope(bShutDown);
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  if (pstTcp == nullptr || pstHttps == nullptr) return PROJECTION_E_FAILED;
  PC_LOG_INFO("Receive the client quit connect req message");
  if (pstHttps->udwStatus.load() == 0) {
    PC_LOG_WARN("Not in connection!\n");
    // The app's own request is answered; shut-down has no connection to tell of.
    if (!bShutDown) (void)ProjectionClientNotifyDisconnect(0);
    return PROJECTION_E_OK;
  }
  // A play still starting hears that it did not start before the app hears "disconnected", and
  // the receiver's later answers to it change nothing.
  ProjectionClientShareConnectionEnds(true);
  ProjectionClientConferenceConnectionEnds(ProjectionClientConnGeneration());
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_DISCONNECTING);
  const uint32_t uiRet = ProjectionClientSentTlsCtrlMessage(kMsgQuitConnect, 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("SendCtrlMessageToDev[%u] quit connect error", kMsgQuitConnect);
  }
  // The connection ends whether or not the receiver could be told.
  (void)MainThreadCloseConnect(PROJECTION_MSG_CLOSE_CONNECTION, nullptr, 0);
  const uint32_t uiNotify = ProjectionClientNotifyDisconnect(0);
  if (uiNotify != PROJECTION_E_OK) PC_LOG_ERR("notify disconnect fail: %u", uiNotify);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientStartPlay(uint32_t, const void *, uint32_t) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  const uint32_t uiStatus = pstTcp->nVelStatus.load();
  if (uiStatus == PROJECTION_C_STATUS_SEND) {
    (void)ProjectionClientNotifyReqTokenResult(kTokenWhileSharing);
    return PROJECTION_E_OK;
  }
  if (uiStatus == PROJECTION_C_STATUS_FREE) {
    PC_LOG_ERR("forbiden send token request, status: %u", uiStatus);
    return PROJECTION_E_FAILED;
  }
  ProjectionClientShareStartUpBegin();
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_TOKEN);
  const uint32_t uiRet = ProjectionClientSentTlsCtrlMessage(kMsgRequestToken, 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] dev stop share data fail", kMsgRequestToken);
    ProjectionClientShareStartUpFailed();  // the error notification is the play's outcome
    return uiRet;
  }
  const uint32_t uiPlay = ProjectionClientMediaDataPlayStart();
  if (uiPlay != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientMediaDataPlayStart fail: %u", uiPlay);
  return PROJECTION_E_OK;
}

namespace {

uint32_t StopPlay() {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) {
    PC_LOG_ERR("ProjectionClientGetTcpClientGlbMngr fail");
    return PROJECTION_E_FAILED;
  }
  (void)ProjectionClientRtpSetAudioSwitch(0);
  (void)ProjectionClientMediaDataPlayStop();
  // A stop during the share start-up ends it and is a stop like any other for the app: otherwise
  // the receiver's later "sharing started" would leave a share whose channel is closed.
  const uint32_t uiStatus = pstTcp->nVelStatus.load();
  if ((uiStatus == PROJECTION_C_STATUS_TOKEN || uiStatus == PROJECTION_C_STATUS_VERIFY) &&
      ProjectionClientShareStartUpStop(pstTcp) == PROJECTION_C_STATUS_CONNECT) {
    return PROJECTION_E_OK;
  }
  if (pstTcp->nVelStatus.load() != PROJECTION_C_STATUS_SEND) {
    PC_LOG_ERR("forbiden send token request, status: %u", pstTcp->nVelStatus.load());
    (void)ProjectionClientFreeRealtimeFrameTimer();
    (void)ProjectionClientCloseMediaChannel();
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiRet = ProjectionClientSentTlsCtrlMessage(kMsgStopShare, 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] dev stop share data fail", kMsgStopShare);
    return uiRet;
  }
  // Before "stopped" is posted: a "sharing started" the receiver sends later posts nothing.
  ProjectionClientShareAppStopped(pstTcp);
  (void)ProjectionClientFreeRealtimeFrameTimer();
  (void)ProjectionClientCloseMediaChannel();
  (void)ProjectionClientNotifyStopPlay();
  return PROJECTION_E_OK;
}

}  // namespace

// A stopped share's packets are not resent after the stop, whatever the receiver still asks for.
uint32_t ProjectionClientStopPlay(uint32_t, const void *, uint32_t) {
  const uint32_t uiRet = StopPlay();
  ProjectionClientRtpEndResends();
  return uiRet;
}

uint32_t ProjectionClientGetSdkLastestVersion(uint32_t, const void *, uint32_t) {
  if (ProjectionClientGetHttpsClientGlbMngr() == nullptr) {
    PC_LOG_ERR("ProjectionClientGetHttpsClientGlbMngr failure!");
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiRet =
      ProjectionClientSentTlsCtrlMessage(kMsgLatestVersion, kLatestVersionParam, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("SendCtrlMessageToDev[%u] dev stop share data fail", kMsgLatestVersion);
    (void)ProjectionClientNotifyUpgradeInfo(uiRet, nullptr, 0);
  }
  return uiRet;
}

uint32_t ProjectionClientConferenceCtrlSet(uint32_t uiMsgId, const void *pBody,
                                           uint32_t uiBodyLen) {
  uint32_t uiValue = 0;
  if (!ReadBodyWord(pBody, uiBodyLen, &uiValue)) return PROJECTION_E_FAILED;
  if (uiMsgId < PROJECTION_MSG_MIC_MUTE || uiMsgId > PROJECTION_MSG_END_CONF) {
    return PROJECTION_E_FAILED;
  }
  // Interface messages 6..11 carry the conference control types 0..5 in order.
  const uint32_t uiType = uiMsgId - PROJECTION_MSG_MIC_MUTE;
  uint32_t uiWire = uiValue;
  if (uiType == 0 || uiType == 4) uiWire = uiValue == 0 ? 1u : 0u;
  if (uiType == 1) uiWire = uiValue != 0 ? 1u : 0u;
  if (ProjectionClientGetTcpClientGlbMngr() == nullptr) return PROJECTION_E_FAILED;
  PC_LOG_INFO("ProjectionClientConferenceCtrlSet:type(%u), data(%u)", uiType, uiWire);
  uint8_t aucMsg[kConfCtrlMsgLen] = {};
  lumora::ByteWriter stWriter(aucMsg, sizeof(aucMsg));
  (void)stWriter.WriteU32Le(uiType);
  (void)stWriter.WriteU32Le(0);
  (void)stWriter.WriteU32Le(uiWire);
  const uint32_t uiToken = ProjectionClientConferenceAwait(uiType);
  const uint32_t uiRet =
      ProjectionClientSentTlsCtrlMessage(kMsgConfCtrl, 0, sizeof(aucMsg), aucMsg);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] set conference ctrl fail", kMsgConfCtrl);
    return ProjectionClientConferenceNotSent(uiType, uiToken, uiRet);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientConferenceQueryStatus(uint32_t, const void *, uint32_t) {
  PC_LOG_INFO("ProjectionClientConferenceQueryStatus");
  if (ProjectionClientGetTcpClientGlbMngr() == nullptr) return PROJECTION_E_FAILED;
  const uint32_t uiToken = ProjectionClientConferenceAwait(PROJECTION_CONF_QUERY);
  const uint32_t uiRet = ProjectionClientSentTlsCtrlMessage(kMsgConfQuery, 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] query conference status fail",
               kMsgConfQuery);
    return ProjectionClientConferenceNotSent(PROJECTION_CONF_QUERY, uiToken, uiRet);
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSharePpt(uint32_t, const void *pBody, uint32_t uiBodyLen) {
  uint32_t uiValue = 0;
  if (pBody != nullptr && uiBodyLen >= sizeof(uiValue)) {
    lumora::ByteReader stReader(pBody, uiBodyLen);
    (void)stReader.ReadBytes(&uiValue, sizeof(uiValue));
  }
  PC_LOG_DEBUG("ProjectionClientSharePpt:value(%u)", uiValue);
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  const uint32_t uiStatus = pstTcp->nVelStatus.load();
  if (uiStatus < PROJECTION_C_STATUS_VERIFY || uiStatus > PROJECTION_C_STATUS_SEND) {
    PC_LOG_ERR("forbiden send share ppt, status: %u", uiStatus);
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiRet =
      ProjectionClientSentTlsCtrlMessage(kMsgSharePpt, uiValue != 0 ? 1 : 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] share ppt", kMsgSharePpt);
  }
  return uiRet;
}

uint32_t MainThreadCloseConnect(uint32_t, const void *pBody, uint32_t uiBodyLen) {
  uint32_t uiGeneration = 0;
  if (ReadBodyWord(pBody, uiBodyLen, &uiGeneration) &&
      uiGeneration != ProjectionClientConnGeneration()) {
    PC_LOG_INFO("close request of connection %u ignored: connection %u is current", uiGeneration,
                ProjectionClientConnGeneration());
    return PROJECTION_E_OK;
  }
  // A loss or a failed attempt has told the app of the connection's end already: a play still
  // starting on it needs no answer of its own.
  ProjectionClientShareConnectionEnds(false);
  ProjectionClientConferenceConnectionEnds(ProjectionClientConnGeneration());
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  ProjectionClientGlbMngr *pstMngr = ProjectionClientGetGlbMngr();
  const bool bHttpsBusy = pstHttps != nullptr && pstHttps->udwStatus.load() != 0;
  const bool bTcpBusy = pstTcp != nullptr && pstTcp->nVelStatus.load() != PROJECTION_C_STATUS_FREE;
  if (!bHttpsBusy && !bTcpBusy) PC_LOG_ERR("Status is free");
  if (pstHttps != nullptr) pstHttps->udwStatus.store(0);
  if (pstTcp != nullptr) pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);
  // Everything of the connection goes, whatever the statuses said: an attempt that failed half
  // way may have started the media road before either status was set.
  (void)ProjectionClientMediaDataPlayStop();
  (void)ProjectionClientSetMouseShape(255);
  uint32_t uiRet = ProjectionClientCloseHttpConnect();
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientCloseHttpConnect fail: 0x%x", uiRet);
  uiRet = ProjectionClientCloseTcpConnect();
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientCloseTcpConnect fail: 0x%x", uiRet);
  uiRet = ProjectionClientCloseMediaChannel();
  if (uiRet != PROJECTION_E_OK) PC_LOG_INFO("ProjectionClientCloseMediaChannel fail: 0x%x", uiRet);
  const uint32_t uiSession = pstTcp != nullptr ? pstTcp->udwMediaSessionId.load() : 0;
  if (uiSession != 0) {
    uiRet = ProjectionClientDeleteSession(uiSession);
    if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientDeleteSession fail: 0x%x", uiRet);
  }
  ProjectionClientForgetMtu();  // the next connection's receiver sets its own
  (void)ProjectionClientRtpAdapterUninit();
  if (pstTcp != nullptr) pstTcp->udwMediaSessionId.store(0);
  if (pstMngr != nullptr) pstMngr->bConnectActive.store(0);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSend4KSupport(uint32_t, const void *, uint32_t) {
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientUpdateMouseShape(uint32_t, const void *pBody, uint32_t uiBodyLen) {
  uint32_t uiShape = 0;
  if (!ReadBodyWord(pBody, uiBodyLen, &uiShape)) return PROJECTION_E_FAILED;
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  const uint32_t uiFeature = pstTcp->udwServerFeature.load() & kServerFeatureMouseShape;
  if (uiFeature == 0 && (uiShape == 252 || uiShape == 253)) {
    PC_LOG_ERR("ProjectionClientUpdateMouseShape:%u,%u", uiFeature, uiShape);
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("ProjectionClientUpdateMouseShape:%u", uiShape);
  return ProjectionClientSetMouseShape(uiShape);
}
