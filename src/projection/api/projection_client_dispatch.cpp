// The interface-message dispatcher: runs on the main thread, takes one message at a time from
// "process", calls the handler of its id and turns a handler failure into the error
// notification of that id.
#include "projection/projection_internal.h"

namespace {

struct InterfaceMsgEntry {
  ProjectionClientMsgHandler pfnHandler;
  uint32_t uiErrorStatus;  // notified when the handler fails; LUMORA_ERR_NOT_NOTIFIED: nothing
};

constexpr InterfaceMsgEntry kInterfaceMsgs[PROJECTION_MSG_COUNT] = {
    {ProjectionClientSearchCode, LUMORA_ERR_SEARCH_CODE},
    {ProjectionClientConnectServ, LUMORA_ERR_CONNECT},
    {ProjectionClientDisconnectSrv, LUMORA_ERR_DISCONNECT},
    {ProjectionClientStartPlay, LUMORA_ERR_START_SHARE},
    {ProjectionClientStopPlay, LUMORA_ERR_STOP_SHARE},
    {ProjectionClientGetSdkLastestVersion, LUMORA_ERR_LATEST_VERSION},
    {ProjectionClientConferenceCtrlSet, LUMORA_ERR_MIC_MUTE},
    {ProjectionClientConferenceCtrlSet, LUMORA_ERR_CAMERA_MUTE},
    {ProjectionClientConferenceCtrlSet, LUMORA_ERR_SPEAKER_VOLUME},
    {ProjectionClientConferenceCtrlSet, LUMORA_ERR_LEAVE_CONF},
    {ProjectionClientConferenceCtrlSet, LUMORA_ERR_SPEAKER_MUTE},
    {ProjectionClientConferenceCtrlSet, LUMORA_ERR_END_CONF},
    {ProjectionClientConferenceQueryStatus, LUMORA_ERR_CONF_QUERY},
    {ProjectionClientSharePpt, LUMORA_ERR_NOT_NOTIFIED},
    {MainThreadCloseConnect, LUMORA_ERR_NOT_NOTIFIED},
    {ProjectionClientSend4KSupport, LUMORA_ERR_NOT_NOTIFIED},
    {ProjectionClientUpdateMouseShape, LUMORA_ERR_MOUSE_SHAPE},
};

}  // namespace

uint32_t ProjectionClientNotifyError(uint32_t uiStatus) {
  if (uiStatus == LUMORA_ERR_NOT_NOTIFIED) return PROJECTION_E_OK;
  return ProjectionClientNotifyErrorStatus(uiStatus);
}

void ProjectionClientDealInterfaceMsgProc(const ProjectionClientMsgView *pstMsg) {
  if (pstMsg == nullptr) return;
  const uint32_t uiMsgId = pstMsg->stHead.ulMsgID;
  PC_LOG_DEBUG("recv interface msg msgid = [%u]", uiMsgId);
  if (uiMsgId >= PROJECTION_MSG_COUNT) {
    PC_LOG_ERR("recv error msg msgid = [%u]", uiMsgId);
    return;
  }
  const uint32_t uiRet =
      kInterfaceMsgs[uiMsgId].pfnHandler(uiMsgId, pstMsg->pucBody, pstMsg->uiBodyLen);
  if (uiRet == PROJECTION_E_OK) return;
  PC_LOG_ERR("msg proc fail: msgid(%u), ret(%u)", uiMsgId, uiRet);
  // Posting waits for room in "notify"; a failure left here means the app misses this outcome.
  const uint32_t uiStatus = kInterfaceMsgs[uiMsgId].uiErrorStatus;
  const uint32_t uiNotifyRet = ProjectionClientNotifyError(uiStatus);
  if (uiNotifyRet != PROJECTION_E_OK) {
    PC_LOG_ERR("error notification of msgid(%u), status(%u) not posted: 0x%x", uiMsgId, uiStatus,
               uiNotifyRet);
  }
}
