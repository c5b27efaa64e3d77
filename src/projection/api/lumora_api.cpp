// The exported Lumora C interface: argument checks, then either a synchronous setter or getter
// on the configuration, or one interface message posted to "process" whose outcome the app
// receives as a notification. Every function except the two media entry points logs its entry
// with the tag "API".
#include "platform/plax_scoped_lock.h"
#include "projection/projection_internal.h"

extern "C" {
const unsigned char Lumora_SDKVersionString[] = "@(#)PROGRAM:Lumora_SDK  PROJECT:Lumora_SDK-1\n";
const double Lumora_SDKVersionNumber = 1.0;
}

namespace {

// LumoraInitialize and LumoraUninitialize never overlap each other.
PLAX_MUTEX_S g_stLifecycleLock = PLAX_MUTEX_INITIALIZER;

constexpr uint32_t kMaxPort = 65535;
constexpr uint32_t kMaxQuality = 2;
constexpr uint32_t kMaxVideoCaps0 = 3;
constexpr uint32_t kMaxVideoCaps3 = 1;

uint32_t ParamError() {
  PC_LOG_ERR("PROJECTION_E_ERROR_PARAM_ERROR!");
  return PROJECTION_E_ERROR_PARAM_ERROR;
}

uint32_t PostConferenceValue(uint32_t uiMsgId, uint32_t uiValue) {
  return ProjectionClientPostInterfaceMsg(uiMsgId, 0, 0, &uiValue, sizeof(uiValue));
}

}  // namespace

// ---- Adapters between the exported functions and the configuration or media side -------

uint32_t ProjectionClientShareSetPolicy(const LumoraSharePolicy *pstPolicy) {
  PC_LOG_INFO("ProjectionClientShareSetPolicy");
  if (pstPolicy == nullptr) return ParamError();
  if (pstPolicy->eShareQuaity > kMaxQuality) {
    PC_LOG_ERR("share quality err");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  PC_LOG_INFO("ProjectionClientShareSetPolicy isCompatibility(%u)", pstPolicy->isCompatibility);
  const uint32_t uiRet = ProjectionClientShareSetPolicyCfg(pstPolicy);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientShareSetPolicy fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientShareGetPolicy(uint32_t *puiPolicy) {
  PC_LOG_INFO("ProjectionClientShareGetPolicy");
  const uint32_t uiRet = ProjectionClientShareGetPolicyCfg(puiPolicy);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientShareGetPolicy fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientSetAudioCapabilit(const LumoraAudioCapability *pstCaps) {
  PC_LOG_INFO("ProjectionClientSetAudioCapabilit");
  const uint32_t uiRet = ProjectionClientSetAudioCapabilityCfg(pstCaps);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientSetAudioCapabilit fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientSetVideoCapability(const LumoraVideoCapability *pstCaps) {
  PC_LOG_INFO("ProjectionClientSetVideoCapability");
  if (pstCaps == nullptr) return ParamError();
  const int32_t *piValue = pstCaps->aiValue;
  if (piValue[0] < 0 || piValue[0] > static_cast<int32_t>(kMaxVideoCaps0) || piValue[1] < 0 ||
      piValue[2] < 0 || piValue[3] < 0 || piValue[3] > static_cast<int32_t>(kMaxVideoCaps3)) {
    return ParamError();
  }
  const uint32_t uiRet = ProjectionClientSetVideoCapabilityCfg(pstCaps);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientSetVideoCapability fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientSetTransparentWindow(int32_t iValue, uint64_t ulWindow) {
  PC_LOG_INFO("ProjectionClientSetTransparentWindow");
  const uint32_t uiRet = ProjectionClientSetTransWindowCfg(iValue, ulWindow);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientSetTransparentWindow fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientShareSetTls(const LumoraTlsInfo *pstTls) {
  PC_LOG_INFO("ProjectionClientShareSetTls");
  const uint32_t uiRet = ProjectionClientShareSetTlsCfg(pstTls);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientShareSetTls fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientGetSdkVersion(char *pcBuffer, uint32_t uiSize) {
  PC_LOG_INFO("ProjectionClientGetSdkVersion");
  if (pcBuffer == nullptr) return ParamError();
  const uint32_t uiRet = ProjectionClientGetSdkVersionCfg(pcBuffer, uiSize);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientGetSdkVersion fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientShareSetDisplayScreen(uint32_t uiScreen) {
  PC_LOG_INFO("ProjectionClientShareSetDisplayScreen:%u", uiScreen);
  const uint32_t uiRet = ProjectionClientSetDisplayScreenCfg(uiScreen);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("ProjectionClientShareSetDisplayScreen fail: %u", uiRet);
  return uiRet;
}

uint32_t ProjectionClientIsSupportH264hw(int32_t *piSupport) {
  PC_LOG_INFO("ProjectionClientIsSupportH264hw");
  if (piSupport == nullptr) return ParamError();
  return ProjectionClientSupportHwH264(piSupport);
}

uint32_t ProjectionClientSetScreenInfo(const uint32_t *puiFirst, const uint32_t *puiSecond) {
  return ProjectionClientSetScreenInfoCfg(puiFirst, puiSecond);
}

uint32_t ProjectionClientGetShareStatus(int32_t *piStatus) {
  if (piStatus == nullptr) return PROJECTION_E_FAILED;
  *piStatus = LUMORA_SERV_NO_CONNECTION;
  const ProjectionClientTcpAppUse stUse;
  const ProjectionClientTcpClientGlbMngr *pstTcp = stUse.Get();
  if (pstTcp == nullptr) return PROJECTION_E_FAILED;
  switch (pstTcp->nVelStatus.load()) {
    case PROJECTION_C_STATUS_FREE:
      *piStatus = LUMORA_SERV_NO_CONNECTION;
      break;
    case PROJECTION_C_STATUS_SEND:
      *piStatus = LUMORA_SERV_SHARING;
      break;
    default:
      *piStatus = LUMORA_SERV_CONNECTED;
      break;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSendVideoData(void *pFrame, uint32_t uiSize, uint32_t uiWidth,
                                       uint32_t uiHeight) {
  // Held to the end of the push: shut-down frees the manager and then the frame slot.
  const ProjectionClientTcpAppUse stUse;
  const ProjectionClientTcpClientGlbMngr *pstTcp = stUse.Get();
  if (pstTcp != nullptr && pstTcp->nVelStatus.load() == PROJECTION_C_STATUS_SEND) {
    return ProjectionClientVideoDataPush(pFrame, uiSize, uiWidth, uiHeight);
  }
  ProjectionClientFreeIosVideoData(pFrame);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSendAudioData(const char *pcData, uint32_t uiLength) {
  // Called for every sound chunk: only the one flag is read, not a copy of the whole record.
  uint32_t bIsShareAudio = 0;
  {
    ProjectionClientCfgGuard stGuard;
    const ProjectionClientGlbCfg *pstCfg = stGuard.Get();
    if (pstCfg == nullptr) {
      PC_LOG_ERR("ProjectionClientGetGlbCfg faile!");
      return PROJECTION_E_FAILED;
    }
    bIsShareAudio = pstCfg->bIsShareAudio;
  }
  if (bIsShareAudio == 0) return PROJECTION_E_OK;
  // Held to the end of the push: shut-down frees the manager and then the audio queue.
  const ProjectionClientTcpAppUse stUse;
  const ProjectionClientTcpClientGlbMngr *pstTcp = stUse.Get();
  if (pstTcp == nullptr) {
    PC_LOG_ERR("ProjectionClientGetTcpClientGlbMngr faile!");
    return PROJECTION_E_FAILED;
  }
  if (pstTcp->nVelStatus.load() != PROJECTION_C_STATUS_SEND) return PROJECTION_E_OK;
  return ProjectionClientAudioDataPush(pcData, uiLength);
}

// ---- Exported functions --------------------------------------------------------------------

extern "C" {

uint32_t LumoraInitialize(const LumoraAppInfo *pstAppInfo, LumoraNotifyCallback pfnCallback) {
  PC_API_ENTRY("interface called");
  if (pstAppInfo == nullptr) {
    PC_LOG_ERR("invald input");
    return PROJECTION_E_FAILED;
  }
  // A client thread exists only while a client runs, and a shut-down on another thread holds
  // the lifecycle lock while it joins that thread: waiting for the lock here would never end.
  if (ProjectionClientIsClientThread()) {
    PC_LOG_ERR("LumoraInitialize called on a thread of the client");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock stLock(&g_stLifecycleLock);
  const uint32_t uiRet = ProjectionClientInit(pstAppInfo, pfnCallback);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("init failed[0x%x]", uiRet);
  return uiRet;
}

uint32_t LumoraUninitialize(void) {
  PC_API_ENTRY("interface called");
  // Shut-down joins the client's own threads: it cannot run on one of them (for example from
  // inside the notify callback).
  if (ProjectionClientIsClientThread()) {
    PC_LOG_ERR("LumoraUninitialize called on a thread of the client");
    return PROJECTION_E_FAILED;
  }
  PlaxScopedLock stLock(&g_stLifecycleLock);
  if (ProjectionClientGetGlbMngr() == nullptr) {
    PC_LOG_ERR("no client to shut down");
    return PROJECTION_E_FAILED;
  }
  if (ProjectionClientIsRunning()) {
    // Marked before it is posted: the main thread may handle it at once.
    ProjectionClientGlbMngr *pstMngr = ProjectionClientGetGlbMngr();
    pstMngr->uiShutDownRequest.store(PROJECTION_SHUT_DOWN_POSTED);
    const uint32_t uiFrom = PROJECTION_DISCONNECT_SHUT_DOWN;
    const uint32_t uiRet =
        ProjectionClientPostInterfaceMsg(PROJECTION_MSG_DISCONNECT, 0, 0, &uiFrom, sizeof(uiFrom));
    if (uiRet != PROJECTION_E_OK) {
      pstMngr->uiShutDownRequest.store(PROJECTION_SHUT_DOWN_NONE);
      PC_LOG_ERR("LumoraUninitialize[0x%x]", uiRet);
      return uiRet;
    }
  }
  // A client whose start-up failed part-way is shut down as far as it got.
  return ProjectionClientUninit();
}

uint32_t LumoraSetLog(const LumoraLogInfo *pstLogInfo) {
  PC_API_ENTRY("interface called");
  const uint32_t uiRet = ProjectionClientSetLogParam(pstLogInfo);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("set log error[0x%x]", uiRet);
  return uiRet;
}

uint32_t LumoraDiscover(const char *pcCode, const char *pcLookupAddress, uint32_t uiPort) {
  PC_API_ENTRY("interface called");
  if (pcCode == nullptr || pcCode[0] == '\0' || uiPort > kMaxPort) return ParamError();
  ProjectionClientDiscoverBody stBody{};
  // A text that does not fit its field with the terminator is refused, never sent cut (strcpy_s
  // reads at most the field's size of the caller's text, and refuses a missing one).
  if (strcpy_s(stBody.acCode, sizeof(stBody.acCode), pcCode) != PLAX_EOK) {
    PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  if (pcLookupAddress != nullptr && strcpy_s(stBody.acLookupAddress, sizeof(stBody.acLookupAddress),
                                             pcLookupAddress) != PLAX_EOK) {
    PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  stBody.uiPort = uiPort;
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_SEARCH_CODE, 0, 0, &stBody,
                                          sizeof(stBody));
}

uint32_t LumoraConnect(uint32_t uiPort, uint32_t uiCount,
                       const char (*pacAddresses)[LUMORA_ADDR_LEN], const char *pcPassword) {
  PC_API_ENTRY("interface called");
  if (pacAddresses == nullptr || pacAddresses[0][0] == '\0') {
    PC_LOG_ERR("input dev_addr is null: %p, or addr is empty",
               static_cast<const void *>(pacAddresses));
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  if (uiCount == 0 || uiCount > LUMORA_MAX_ADDR_NUM) {
    PC_LOG_ERR("input dev_addr num is 0");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  if (uiPort > kMaxPort) return ParamError();
  ProjectionClientConnectBody stBody{};
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (strcpy_s(stBody.aacAddress[i], sizeof(stBody.aacAddress[i]), pacAddresses[i]) != PLAX_EOK) {
      PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
      return PROJECTION_E_ERROR_PARAM_ERROR;
    }
  }
  if (strcpy_s(stBody.acPassword, sizeof(stBody.acPassword), pcPassword) != PLAX_EOK) {
    PC_LOG_ERR("password refused: missing or too long");
    ProjectionClientWipe(&stBody, sizeof(stBody));
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  stBody.uiCount = uiCount;
  stBody.uiPort = uiPort;
  const uint32_t uiRet =
      ProjectionClientPostInterfaceMsg(PROJECTION_MSG_CONNECT, 0, 0, &stBody, sizeof(stBody));
  ProjectionClientWipe(&stBody, sizeof(stBody));
  return uiRet;
}

uint32_t LumoraDisconnect(void) {
  PC_API_ENTRY("interface called");
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_DISCONNECT, 0, 0, nullptr, 0);
}

uint32_t LumoraPlay(void) {
  PC_API_ENTRY("interface called");
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_START_PLAY, 0, 0, nullptr, 0);
}

uint32_t LumoraStop(void) {
  PC_API_ENTRY("interface called");
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_STOP_PLAY, 0, 0, nullptr, 0);
}

uint32_t LumoraGetRemoteServiceStatus(void) {
  PC_API_ENTRY("interface called");
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_CONF_STATUS, 0, 0, nullptr, 0);
}

uint32_t LumoraGetSdkLastestVersion(void) {
  PC_API_ENTRY("interface called");
  return ProjectionClientPostInterfaceMsg(PROJECTION_MSG_LATEST_VERSION, 0, 0, nullptr, 0);
}

uint32_t LumoraSetRemoteMicMute(uint32_t uiMute) {
  PC_API_ENTRY("interface called");
  return PostConferenceValue(PROJECTION_MSG_MIC_MUTE, uiMute != 0 ? 1u : 0u);
}

uint32_t LumoraSetRemoteCameraMute(uint32_t uiMute) {
  PC_API_ENTRY("interface called");
  return PostConferenceValue(PROJECTION_MSG_CAMERA_MUTE, uiMute != 0 ? 1u : 0u);
}

uint32_t LumoraSetRemoteSpeakerMute(uint32_t uiMute) {
  PC_API_ENTRY("interface called");
  return PostConferenceValue(PROJECTION_MSG_SPEAKER_MUTE, uiMute != 0 ? 1u : 0u);
}

uint32_t LumoraSetRemoteSpeakerVolume(uint32_t uiVolume) {
  PC_API_ENTRY("interface called");
  if (uiVolume > LUMORA_MAX_SPEAKER_VOLUME) {
    PC_LOG_ERR("volume out of range:%u", uiVolume);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  return PostConferenceValue(PROJECTION_MSG_SPEAKER_VOLUME, uiVolume);
}

uint32_t LumoraLeaveConference(void) {
  PC_API_ENTRY("interface called");
  return PostConferenceValue(PROJECTION_MSG_LEAVE_CONF, 0);
}

uint32_t LumoraEndConference(void) {
  PC_API_ENTRY("interface called");
  return PostConferenceValue(PROJECTION_MSG_END_CONF, 0);
}

uint32_t LumoraSetMouseShape(uint32_t uiShape) {
  PC_API_ENTRY("interface called");
  if (uiShape != 0 && uiShape != 252 && uiShape != 253 && uiShape != 255) {
    PC_LOG_ERR("LumoraSetMouseShape fail:%u", uiShape);
    return PROJECTION_E_FAILED;
  }
  return PostConferenceValue(PROJECTION_MSG_MOUSE_SHAPE, uiShape);
}

uint32_t LumoraSetPolicy(const LumoraSharePolicy *pstPolicy) {
  PC_API_ENTRY("interface called");
  if (pstPolicy == nullptr) return ParamError();
  return ProjectionClientShareSetPolicy(pstPolicy);
}

uint32_t LumoraGetpolicy(uint32_t *puiPolicy) {
  PC_API_ENTRY("intreface called");
  if (puiPolicy == nullptr) {
    PC_LOG_ERR("invalid input!");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  return ProjectionClientShareGetPolicy(puiPolicy);
}

uint32_t LumoraSetAudioCapability(const LumoraAudioCapability *pstCaps) {
  PC_API_ENTRY("interface called");
  if (pstCaps == nullptr) return ParamError();
  return ProjectionClientSetAudioCapabilit(pstCaps);
}

uint32_t LumoraSetVideoCapability(const LumoraVideoCapability *pstCaps) {
  PC_API_ENTRY("interface called");
  return ProjectionClientSetVideoCapability(pstCaps);
}

uint32_t LumoraSetTransparentWindow(int32_t iValue, uint64_t ulWindow) {
  PC_API_ENTRY("interface called");
  if (ulWindow == 0) return ParamError();
  return ProjectionClientSetTransparentWindow(iValue, ulWindow);
}

uint32_t LumoraSetTls(const LumoraTlsInfo *pstTls) {
  PC_API_ENTRY("interface called");
  if (pstTls == nullptr) return ParamError();
  if (pstTls->verifyMode > 3) return PROJECTION_E_ERROR_PARAM_ERROR;
  return ProjectionClientShareSetTls(pstTls);
}

uint32_t LumoraSetDeviceType(uint32_t uiType) {
  PC_API_ENTRY("interface called");
  if (uiType != 0) {
    PC_LOG_ERR("device type param err");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  return PROJECTION_E_OK;
}

uint32_t LumoraSetDisplayScreen(int32_t iScreen) {
  PC_API_ENTRY("interface called");
  if (iScreen != 0 && iScreen != 1) {
    PC_LOG_ERR("screen param err");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  return ProjectionClientShareSetDisplayScreen(static_cast<uint32_t>(iScreen));
}

uint32_t LumoraSetScreenInfo(const uint32_t *puiScreenSize, const uint32_t *puiSecondPair) {
  PC_API_ENTRY("interface called");
  return ProjectionClientSetScreenInfo(puiScreenSize, puiSecondPair);
}

uint32_t LumoraGetSdkVersion(char *pcBuffer, uint32_t uiSize) {
  PC_API_ENTRY("interface called");
  if (pcBuffer == nullptr) return ParamError();
  return ProjectionClientGetSdkVersion(pcBuffer, uiSize);
}

uint32_t LumoraGetIsSupportH264HW(int32_t *piSupport) {
  PC_API_ENTRY("intreface called");
  if (piSupport == nullptr) {
    PC_LOG_ERR("invalid input!");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  const uint32_t uiRet = ProjectionClientIsSupportH264hw(piSupport);
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("get is support h264hw fail[0x%x]", uiRet);
  return uiRet;
}

uint32_t LumoraGetShareStatus(int32_t *piStatus) {
  PC_API_ENTRY("interface called");
  return ProjectionClientGetShareStatus(piStatus);
}

uint32_t LumoraSendVideoData(void *pPixelBuffer, uint32_t uiSize, uint32_t uiWidth,
                             uint32_t uiHeight) {
  return ProjectionClientSendVideoData(pPixelBuffer, uiSize, uiWidth, uiHeight);
}

uint32_t LumoraSendAudioData(const char *pcData, uint32_t uiLength) {
  return ProjectionClientSendAudioData(pcData, uiLength);
}

}  // extern "C"
