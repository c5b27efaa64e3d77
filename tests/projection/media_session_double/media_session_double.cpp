#include "media_session_double.h"

#include <cstring>
#include <map>
#include <mutex>

#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;
std::map<std::string, uint32_t> g_failures;

uint32_t Record(const char *pcName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.emplace_back(pcName);
  const auto it = g_failures.find(pcName);
  return it == g_failures.end() ? 0u : it->second;
}

}  // namespace

void LumoraMediaSessionReset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_failures.clear();
}

void LumoraMediaSessionFail(const char *pcName, uint32_t uiResult) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failures[pcName] = uiResult;
}

uint32_t LumoraMediaSessionCount(const char *pcName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  uint32_t uiCount = 0;
  for (const auto &strCall : g_calls)
    uiCount += strCall == pcName ? 1 : 0;
  return uiCount;
}

std::vector<std::string> LumoraMediaSessionCalls(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_calls;
}

uint32_t ProjectionClientRtpAdapterUninit(void) {
  return Record("RtpAdapterUninit");
}
uint32_t ProjectionClientRtpSetAudioSwitch(uint32_t uiOn) {
  return Record(uiOn != 0 ? "AudioOn" : "AudioOff");
}
uint32_t ProjectionClientMediaDataPlayStart(void) {
  return Record("PlayStart");
}
uint32_t ProjectionClientMediaDataPlayStop(void) {
  return Record("PlayStop");
}
uint32_t ProjectionClientSetLocalVideoCaps(void) {
  return Record("SetLocalVideoCaps");
}
uint32_t ProjectionClientRegAuxDataCallback(MEDIA_VEL_AUX_SEND_FUNC pfnSend) {
  return pfnSend == nullptr ? 1u : Record("RegAuxDataCallback");
}
uint32_t ProjectionClientRegMouseCallback(MEDIA_VEL_MOUSE_SEND_FUNC pfnMouse,
                                          MEDIA_VEL_FRAME_MOVE_STATE_FUNC pfnMove) {
  return pfnMouse == nullptr || pfnMove == nullptr ? 1u : Record("RegMouseCallback");
}
int ProjectionClientSendVelAuxDataFn(uint8_t *, uint32_t, void *, void *) {
  return 0;
}
int ProjectClientMouseDataSendFn(uint8_t *, uint32_t) {
  return 0;
}
int ProjectionClientSetMoveStateFn(uint32_t) {
  return 0;
}
uint32_t ProjectionClientCreateSession(const void *pCheck, uint32_t *puiSessionId) {
  const uint32_t uiRet = Record("CreateSession");
  if (uiRet == 0 && pCheck != nullptr && puiSessionId != nullptr) {
    *puiSessionId = LUMORA_DOUBLE_SESSION_ID;
  }
  return uiRet;
}
uint32_t ProjectionClientGetLocalCaps(void *pOut) {
  const uint32_t uiRet = Record("GetLocalCaps");
  if (uiRet == 0 && pOut != nullptr) {
    uint8_t aucCaps[PROJECTION_LOCAL_CAPS_LEN] = {};
    const uint32_t auiHead[2] = {2048, 30};
    std::memcpy(aucCaps, auiHead, sizeof(auiHead));
    std::memcpy(pOut, aucCaps, sizeof(aucCaps));
  }
  return uiRet;
}
uint32_t ProjectionClientMediaSetCommonCaps(uint32_t, const void *pCaps, uint32_t uiCapsLen,
                                            int32_t *piFullUpdate, uint32_t) {
  if (pCaps == nullptr || uiCapsLen == 0 || piFullUpdate == nullptr) return 1;
  return Record("SetCommonCaps");
}
uint32_t ProjectionClientOpenMediaChannel(uint32_t, uint32_t) {
  return Record("OpenChannel");
}
uint32_t ProjectionClientCloseMediaChannel(void) {
  return Record("CloseChannel");
}
uint32_t ProjectionClientUpdateMediaChannel(uint32_t, uint32_t) {
  return Record("UpdateChannel");
}
// Reports a changed screen only when the test scripted a result for it.
uint32_t ProjectionClientDetectScreenChange(void) {
  return Record("DetectScreenChange");
}
uint32_t ProjectionClientFlowControl(uint32_t, uint32_t, uint32_t) {
  return Record("FlowControl");
}
uint32_t ProjectionClientFrameControl(uint32_t, uint32_t, uint32_t) {
  return Record("FrameControl");
}
uint16_t ProjectionClientMtuControl(uint32_t) {
  return static_cast<uint16_t>(Record("MtuControl"));
}
uint32_t ProjectionClientForceSendIFrame(uint32_t) {
  return Record("ForceSendIFrame");
}
uint32_t ProjectionSetMouseHiddenState(uint32_t) {
  return Record("MouseHiddenState");
}
uint32_t ProjectionClientSetMouseShape(uint32_t) {
  return Record("SetMouseShape");
}
uint32_t ProjectionClientDeleteSession(uint32_t) {
  return Record("DeleteSession");
}
uint32_t ProjectionClientGetRealtimeEncParam(uint32_t auiOut[10]) {
  const uint32_t uiRet = Record("GetRealtimeEncParam");
  const uint32_t auiValues[10] = {0, 15, 1280, 720, 0, 0, 0, 0, 1920, 1080};
  if (uiRet == 0) std::memcpy(auiOut, auiValues, sizeof(auiValues));
  return uiRet;
}
uint32_t ProjectionClientGetFinalEncParam(uint32_t auiOut[9]) {
  const uint32_t uiRet = Record("GetFinalEncParam");
  const uint32_t auiValues[9] = {1280, 720, 15, 0, 5, 1920, 1080, 1920, 1080};
  if (uiRet == 0) std::memcpy(auiOut, auiValues, sizeof(auiValues));
  return uiRet;
}
