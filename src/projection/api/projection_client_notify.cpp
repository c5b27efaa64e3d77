// Notifications to the app: each function builds one notification and posts it to "notify",
// whose thread calls the app's callback. Any thread may post; a post waits (bounded) only while
// "notify" is full, never for the app otherwise.
#include <cstring>

#include "common/util/byte_reader.h"
#include "projection/projection_internal.h"

namespace {

constexpr uint32_t kConfQueryShortLen = 16;
constexpr uint32_t kConfQueryLongLen = 20;
constexpr uint32_t kConfMsgLen = 20;
constexpr uint32_t kMaxControlType = 5;

// One row per conference control type 0..5.
struct ConferenceOper {
  uint32_t uiResultNotifyId;
  uint32_t uiErrorStatus;
  uint32_t uiUpdateNotifyId;  // 0: the receiver's updates of this control are not reported
};

constexpr ConferenceOper kConferenceOpers[kMaxControlType + 1] = {
    {LUMORA_NOTIFY_MIC_MUTE_RESULT, LUMORA_ERR_MIC_MUTE, LUMORA_NOTIFY_MIC_MUTE_CHANGED},
    {LUMORA_NOTIFY_CAMERA_MUTE_RESULT, LUMORA_ERR_CAMERA_MUTE, LUMORA_NOTIFY_CAMERA_MUTE_CHANGED},
    {LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, LUMORA_ERR_SPEAKER_VOLUME,
     LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED},
    {LUMORA_NOTIFY_LEAVE_CONF_RESULT, LUMORA_ERR_LEAVE_CONF, 0},
    {LUMORA_NOTIFY_SPEAKER_MUTE_RESULT, LUMORA_ERR_SPEAKER_MUTE,
     LUMORA_NOTIFY_SPEAKER_MUTE_CHANGED},
    {LUMORA_NOTIFY_END_CONF_RESULT, LUMORA_ERR_END_CONF, LUMORA_NOTIFY_CHAIRMAN_CHANGED},
};

LumoraErrorInfo MakeErrorInfo(uint32_t uiStatus) {
  LumoraErrorInfo stInfo{};
  stInfo.uiStatus = uiStatus;
  return stInfo;
}

uint32_t PostErrorWithInfo(uint32_t uiStatus) {
  const LumoraErrorInfo stInfo = MakeErrorInfo(uiStatus);
  return ProjectionClientPostNotify(LUMORA_NOTIFY_ERROR, uiStatus, 0, &stInfo, sizeof(stInfo));
}

// A conference control the receiver reported but this client cannot name to the app.
uint32_t PostUnknownConferenceControl(uint32_t uiControlType) {
  PC_LOG_WARN("conference control type %u has no notification", uiControlType);
  return PostErrorWithInfo(LUMORA_ERR_CONF_CTRL_UNKNOWN);
}

// The update value the app sees for a control type (the receiver's wire value in uiValue).
uint32_t ConferenceUpdateValue(uint32_t uiControlType, uint32_t uiValue) {
  switch (uiControlType) {
    case 0:  // microphone: the receiver sends 1 for "open"
    case 4:  // speaker
      return uiValue != 1 ? 1u : 0u;
    case 1:  // camera: the receiver sends non-zero for "muted"
      return uiValue != 0 ? 1u : 0u;
    default:
      return uiValue;
  }
}

}  // namespace

bool ProjectionClientGetConferenceOper(uint32_t uiControlType, uint32_t &uiNotifyId,
                                       LumoraErrorInfo &stErrorInfo) {
  if (uiControlType > kMaxControlType) return false;
  uiNotifyId = kConferenceOpers[uiControlType].uiResultNotifyId;
  stErrorInfo = MakeErrorInfo(kConferenceOpers[uiControlType].uiErrorStatus);
  return true;
}

uint32_t ProjectionClientNotifyErrorStatus(uint32_t uiStatus) {
  return ProjectionClientPostNotify(LUMORA_NOTIFY_ERROR, uiStatus, 0, nullptr, 0);
}

uint32_t ProjectionClientNotifyConnectResult(uint32_t uiStatus, const char *pcBody,
                                             uint32_t uiNotifyId) {
  return ProjectionClientPostNotify(uiNotifyId, uiStatus, 0, pcBody,
                                    pcBody != nullptr ? sizeof(LumoraDeviceInfo) : 0);
}

uint32_t ProjectionClientNotifySearchCodeRst(uint32_t uiStatus, const char *pcBody,
                                             uint32_t uiNotifyId) {
  return ProjectionClientPostNotify(uiNotifyId, uiStatus, 0, pcBody,
                                    pcBody != nullptr ? sizeof(LumoraDiscoverResult) : 0);
}

uint32_t ProjectionClientNotifyDisconnect(uint32_t uiValue) {
  return ProjectionClientPostNotify(LUMORA_NOTIFY_DISCONNECTED, uiValue, 0, nullptr, 0);
}

uint32_t ProjectionClientNotifyStartPlay(void) {
  return ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr, 0);
}

uint32_t ProjectionClientNotifyStopPlay(void) {
  return ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STOPPED, 0, 0, nullptr, 0);
}

uint32_t ProjectionClientNotifyShareStatus(uint32_t uiStatus, uint32_t uiReason) {
  PC_LOG_INFO("ProjectionClientNotifyShareStatus %u", uiStatus);
  return ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STATUS, uiStatus, uiReason, nullptr, 0);
}

uint32_t ProjectionClientNotifyConferenceQueryResult(const void *pBody, uint32_t uiLength) {
  if (pBody == nullptr) {
    PC_LOG_ERR("data null");
    return PROJECTION_E_FAILED;
  }
  if (uiLength != kConfQueryShortLen && uiLength != kConfQueryLongLen) {
    PC_LOG_ERR("conference status length %u", uiLength);
    return PROJECTION_E_FAILED;
  }
  lumora::ByteReader stReader(pBody, uiLength);
  uint16_t usMic = 0;
  uint16_t usCamera = 0;
  uint32_t uiVolume = 0;
  uint32_t uiSpeaker = 0;
  uint32_t uiChairman = 0;
  uint32_t uiBase = 0;
  if (!stReader.ReadU16Le(&usMic) || !stReader.ReadU16Le(&usCamera) ||
      !stReader.ReadU32Le(&uiVolume) || !stReader.ReadU32Le(&uiSpeaker) ||
      !stReader.ReadU32Le(&uiChairman)) {
    return PROJECTION_E_FAILED;
  }
  if (uiLength == kConfQueryLongLen && !stReader.ReadU32Le(&uiBase)) return PROJECTION_E_FAILED;
  LumoraRemoteServiceStatus stStatus{};
  stStatus.isMute = usMic == 0 ? 1u : 0u;
  stStatus.isCameraMute = usCamera != 0 ? 1u : 0u;
  stStatus.volume = uiVolume;
  stStatus.isSpeakerMute = uiSpeaker == 0 ? 1u : 0u;
  stStatus.isChairman = uiChairman;
  stStatus.isBase = uiBase;
  PC_LOG_INFO(
      "ProjectionClientNotifyConferenceQueryResult:isMute(%u),isCameraMute(%u), volume(%u), "
      "isSpeakerMute(%u), isChairman(%u), isBase(%u)",
      stStatus.isMute, stStatus.isCameraMute, stStatus.volume, stStatus.isSpeakerMute,
      stStatus.isChairman, stStatus.isBase);
  return ProjectionClientPostNotify(LUMORA_NOTIFY_CONF_STATUS, 0, 0, &stStatus, sizeof(stStatus));
}

uint32_t ProjectionClientNotifyConferenceSetResult(const void *pBody, uint32_t uiLength) {
  if (pBody == nullptr || uiLength != kConfMsgLen) {
    PC_LOG_ERR("conference set result length %u", uiLength);
    return PROJECTION_E_FAILED;
  }
  lumora::ByteReader stReader(pBody, uiLength);
  uint32_t uiType = 0;
  uint32_t uiResult = 0;
  if (!stReader.ReadU32Le(&uiType) || !stReader.ReadU32Le(&uiResult)) return PROJECTION_E_FAILED;
  PC_LOG_INFO("ProjectionClientNotifyConferenceSetResult:type(%u),result(%u)", uiType, uiResult);
  uint32_t uiNotifyId = 0;
  LumoraErrorInfo stError{};
  if (!ProjectionClientGetConferenceOper(uiType, uiNotifyId, stError)) {
    return PostUnknownConferenceControl(uiType);
  }
  PC_LOG_INFO("ProjectionClientNotifyConferenceSetResult:msg_id(%u),functionFlag(%u)", uiNotifyId,
              uiResult);
  if (uiResult != 0) {
    return ProjectionClientPostNotify(uiNotifyId, 0, 0, &uiResult, sizeof(uiResult));
  }
  return ProjectionClientNotifyConferenceFailed(uiType);
}

uint32_t ProjectionClientNotifyConferenceFailed(uint32_t uiControlType) {
  if (uiControlType > kMaxControlType) return PROJECTION_E_FAILED;
  return PostErrorWithInfo(kConferenceOpers[uiControlType].uiErrorStatus);
}

uint32_t ProjectionClientNotifyConferenceUpdate(const void *pBody, uint32_t uiLength) {
  if (pBody == nullptr || uiLength != kConfMsgLen) {
    PC_LOG_ERR("conference update length %u", uiLength);
    return PROJECTION_E_FAILED;
  }
  lumora::ByteReader stReader(pBody, uiLength);
  uint32_t uiType = 0;
  uint32_t uiValue = 0;
  if (!stReader.ReadU32Le(&uiType) || !stReader.Skip(4) || !stReader.ReadU32Le(&uiValue)) {
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("ProjectionClientNotifyConferenceUpdate:type(%u),data(%u),length(%u)", uiType,
              uiValue, uiLength);
  if (uiType > kMaxControlType) return PostUnknownConferenceControl(uiType);
  if (kConferenceOpers[uiType].uiUpdateNotifyId == 0) {
    // A known control whose change the app is not told of (leaving the conference): an error
    // notification here would read as the failure of whatever request the app has waiting.
    PC_LOG_INFO("conference control type %u has no update notification", uiType);
    return PROJECTION_E_OK;
  }
  const uint32_t uiNotifyId = kConferenceOpers[uiType].uiUpdateNotifyId;
  const uint32_t uiUpdate = ConferenceUpdateValue(uiType, uiValue);
  PC_LOG_INFO("ProjectionClientNotifyConferenceUpdate:msg_id(%u), update_data(%u)", uiNotifyId,
              uiUpdate);
  return ProjectionClientPostNotify(uiNotifyId, 0, 0, &uiUpdate, sizeof(uiUpdate));
}

uint32_t ProjectionClientNotifyConferenceState(uint32_t uiConfState, uint32_t uiAuxState) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) {
    PC_LOG_ERR("Get tcp param fail");
    return PROJECTION_E_FAILED;
  }
  LumoraConfStateInfo stState{};
  stState.udwConfstate = uiConfState != 0 ? 1u : 0u;
  stState.udwSendAuxState = uiAuxState != 0 ? 1u : 0u;
  if (stState.udwConfstate == pstTcp->udwLastConfState.load() &&
      stState.udwSendAuxState == pstTcp->udwLastAuxState.load()) {
    PC_LOG_INFO("conference status and aux status all is not changed");
    return PROJECTION_E_OK;
  }
  pstTcp->udwLastConfState.store(stState.udwConfstate);
  pstTcp->udwLastAuxState.store(stState.udwSendAuxState);
  return ProjectionClientPostNotify(LUMORA_NOTIFY_CONF_STATE, 0, 0, &stState, sizeof(stState));
}

uint32_t ProjectionClientNotifyAuxResult(uint32_t uiResult, uint32_t uiReason) {
  PC_LOG_INFO("aux result:result(%u), reason(%u)", uiResult, uiReason);
  if (uiResult == 0) return PROJECTION_E_OK;
  uint32_t uiStatus = LUMORA_ERR_SHARE_REFUSED;
  switch (uiReason) {
    case 12:
      uiStatus = LUMORA_ERR_SHARE_REFUSED_12;
      break;
    case 38:
      uiStatus = LUMORA_ERR_SHARE_REFUSED_38;
      break;
    case 39:
      uiStatus = LUMORA_ERR_SHARE_REFUSED_39;
      break;
    default:
      break;
  }
  return PostErrorWithInfo(uiStatus);
}

uint32_t ProjectionClientNotifyReqTokenResult(uint32_t uiResult) {
  if (uiResult == 0) return PROJECTION_E_OK;
  return PostErrorWithInfo(LUMORA_ERR_SHARE_TOKEN);
}

uint32_t ProjectionClientNotifyUpgradeInfo(uint32_t uiResult, const char *pcText,
                                           uint32_t uiLength) {
  const bool bWithText = uiResult == 0 && pcText != nullptr && uiLength != 0;
  return ProjectionClientPostNotify(LUMORA_NOTIFY_LATEST_VERSION, uiResult, 0,
                                    bWithText ? pcText : nullptr, bWithText ? uiLength : 0);
}

uint32_t ProjectionClientNotifyVerifyCertfileIssuerInfo(
    const ProjectionClientCertfileInfo *pstInfo) {
  if (pstInfo == nullptr) {
    PC_LOG_ERR("empty certfile issuer info");
    return PROJECTION_E_MSG_TOO_LARGE;
  }
  return ProjectionClientPostNotify(LUMORA_NOTIFY_CERT_VERIFY_FAILED, 0, 0, pstInfo,
                                    sizeof(LumoraCertfileInfo));
}
