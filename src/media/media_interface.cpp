// The MEDIA_ entries: start-up, logs and configuration, the second-video capabilities, sessions
// and channels, and the stream controls and queries. Each entry checks its arguments, builds a
// request or configuration object where it has a record, and hands it to one operation of the
// service (media_service.h). Results: 0, 1 refused or failed, 2 not initialised, 3 bad argument;
// the channel entries and a few pass-throughs return the service's own code.
#include <atomic>
#include <cstring>
#include <string>

#include "media/media_api.h"
#include "media/media_internal.h"
#include "media/media_service.h"
#include "media/media_service_config.h"
#include "platform/plax_scoped_lock.h"
#include "platform/plax_securec.h"

namespace {

// The start flag: set by a successful MEDIA_Init, cleared by MEDIA_Uninit. Written under the
// service lock; atomic because the unlocked entries may read it too.
std::atomic<uint32_t> g_bInitial{0};
// Whether a start-up ran since the last shut-down, also one that failed part-way (its media
// task or module may run): MEDIA_Uninit undoes it. Under the lifecycle lock.
bool g_bStartTried = false;

// Serialises MEDIA_Init and MEDIA_Uninit. The shut-down holds it, not the service lock, while
// it joins the media task: a callback on the task may still enter the interface meanwhile.
PLAX_MUTEX_S g_stLifecycleMutex = PLAX_MUTEX_INITIALIZER;

// Whether the caller is the media task (a command or an event callback on it), which the start
// and the shut-down cannot run on: the shut-down joins the task.
bool OnMediaTask() {
  const CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  return pMsg != nullptr && pMsg->IsTaskThread();
}

constexpr const char *kServiceLogFileName = "orv_mediaservice.log";
constexpr size_t kLogDirMaxChars = MEDIA_LOG_DIR_LEN - 1;
constexpr int8_t kLogModeHost = 1;
constexpr int8_t kLogLevelMax = 3;  // DEBUG
constexpr uint32_t kLogSizeUnitKB = 1024;
constexpr uint32_t kStopChannelFlag = 1;

CMediaServiceGlobal *Global() {
  return GetMediaServiceGlobal();
}

CMediaService *Service() {
  CMediaServiceGlobal *pGlobal = Global();
  return pGlobal == nullptr ? nullptr : pGlobal->m_pMediaService;
}

// The initialisation check of the entries: under the service lock, released before they act.
bool IsInitialised() {
  MediaLocker lock(Global()->m_mutex);
  return g_bInitial.load() != 0;
}

// A caller's fixed-size text field, read up to its terminator or its size.
std::string BoundedText(const char *pcText, size_t uiSize) {
  return std::string(pcText, strnlen(pcText, uiSize));
}

// The directory with one trailing "/" (empty stays empty).
std::string WithSlash(std::string strDir) {
  if (!strDir.empty() && strDir.back() != '/') strDir += '/';
  return strDir;
}

// Copies a statistic text into a fixed field; a text that does not fit leaves the field empty.
bool CopyStatText(char *pcDst, size_t uiSize, const std::string &rstrSrc) {
  if (strcpy_s(pcDst, uiSize, rstrSrc.c_str()) == 0) return true;
  pcDst[0] = '\0';
  return false;
}

// One render of the capability record into the request; false when the handle was refused.
bool TakeRender(const tagMEDIA_SECOND_VIDEO_RENDER &rstSrc, CMediaVideoRender *pDst,
                const char *pcRenderText, const char *pcImageText) {
  bool bAccepted = true;
  if ((rstSrc.uiParamMask & 0x1u) != 0) {
    MEDIA_LOG_INFO("%s:%p", pcRenderText, rstSrc.pRender);
    if (rstSrc.pRender != nullptr) {
      pDst->m_pRender = rstSrc.pRender;
      pDst->m_uiParamMask |= kMediaRenderWindow;
    } else {
      MEDIA_LOG_INFO("Render is wrong:%p", rstSrc.pRender);
      pDst->m_pRender = nullptr;
      bAccepted = false;
    }
  }
  if ((rstSrc.uiParamMask & 0x4u) != 0) {
    pDst->m_uiDisplayType = rstSrc.uiDisplayType;
    MEDIA_LOG_INFO("uiDisplayType:%d", static_cast<int>(rstSrc.uiDisplayType));
    pDst->m_uiParamMask |= kMediaRenderDisplay;
  }
  if ((rstSrc.uiParamMask & 0x10u) != 0) {
    pDst->m_uiMirrorType = rstSrc.uiMirrorType;
    MEDIA_LOG_INFO("uiMirrorType:%d", static_cast<int>(rstSrc.uiMirrorType));
    pDst->m_uiParamMask |= kMediaRenderMirror;
  }
  if ((rstSrc.uiParamMask & 0x8u) != 0) {
    pDst->m_strImagePath = BoundedText(rstSrc.szStartImage, sizeof(rstSrc.szStartImage));
    MEDIA_LOG_INFO("%s:%s", pcImageText, pDst->m_strImagePath.c_str());
    pDst->m_uiParamMask |= kMediaRenderImage;
  }
  return bAccepted;
}

// Fills one channel's part of the statistics record; false when a text did not fit.
bool FillStatPart(const CSessVideoStatistic &rStat, bool bCounters,
                  tagMEDIA_VIDEO_STATISTIC_PART *pstPart) {
  bool bOk = true;
  bOk &= CopyStatText(pstPart->szEncName, sizeof(pstPart->szEncName), rStat.m_strEncName);
  bOk &= CopyStatText(pstPart->szDecName, sizeof(pstPart->szDecName), rStat.m_strDecName);
  bOk &= CopyStatText(pstPart->szRtText1, sizeof(pstPart->szRtText1), rStat.m_strRtText1);
  bOk &= CopyStatText(pstPart->szRtText3, sizeof(pstPart->szRtText3), rStat.m_strRtText3);
  for (size_t i = 0; i < 4; ++i)
    pstPart->auiRtValue[i] = rStat.m_auiRtValue[i];
  bOk &= CopyStatText(pstPart->szRtText2, sizeof(pstPart->szRtText2), rStat.m_strRtText2);
  bOk &= CopyStatText(pstPart->szRtText4, sizeof(pstPart->szRtText4), rStat.m_strRtText4);
  // Run-time values 6, 7, 8, then 15, 16, 17, then the SRTP flag.
  pstPart->auiRtExtra[0] = rStat.m_auiRtExtra[0];
  pstPart->auiRtExtra[1] = rStat.m_auiRtExtra[1];
  pstPart->auiRtExtra[2] = rStat.m_auiRtExtra[2];
  pstPart->auiRtExtra[3] = rStat.m_auiNetValue[0];
  pstPart->auiRtExtra[4] = rStat.m_auiNetValue[1];
  pstPart->auiRtExtra[5] = rStat.m_auiNetValue[2];
  pstPart->auiRtExtra[6] = rStat.m_bSrtp;
  if (bCounters) {
    pstPart->aulRtCounter[0] = rStat.m_ulStatWord;
    pstPart->aulRtCounter[1] = rStat.m_aulCounter[0];
    pstPart->aulRtCounter[2] = rStat.m_aulCounter[1];
  }
  return bOk;
}

}  // namespace

extern "C" {

// ---- Start-up, logs and configuration -------------------------------------------------------

uint32_t MEDIA_Init(const _MediaInit *pstMediaInit) {
  MEDIA_FUNC_TRACE();
  if (g_bInitial.load() != 0) return MEDIA_OK;  // a second start-up is a no-op
  if (OnMediaTask()) {
    MEDIA_LOG_ERR("MEDIA_Init called on the media task");
    return MEDIA_ERR_FAILED;
  }
  PlaxScopedLock life(&g_stLifecycleMutex);
  MediaLocker lock(Global()->m_mutex);
  if (g_bInitial.load() != 0) return MEDIA_OK;
  if (pstMediaInit == nullptr) {
    MEDIA_LOG_ERR("pstMediaInit is null!");
    return MEDIA_ERR_PARAM;
  }
  CMediaService *pService = Service();
  if (pService != nullptr) g_bStartTried = true;
  const int iRet = pService == nullptr ? -1 : pService->MediaServiceInit(pstMediaInit);
  if (iRet != 0) {
    // The start flag stays clear: the failure is reported again by the next call, which tries
    // the start-up once more, and no entry works on a service that did not start.
    MEDIA_LOG_ERR("MediaServiceInit fail");
    return MEDIA_ERR_FAILED;
  }
  g_bInitial.store(1);
  return MEDIA_OK;
}

uint32_t MEDIA_Uninit(void) {
  MEDIA_FUNC_TRACE();
  if (OnMediaTask()) {
    // The shut-down joins the media task: on it, it would wait for itself.
    MEDIA_LOG_ERR("MEDIA_Uninit called on the media task");
    return MEDIA_ERR_FAILED;
  }
  PlaxScopedLock life(&g_stLifecycleMutex);
  {
    MediaLocker lock(Global()->m_mutex);
    if (g_bInitial.load() == 0 && !g_bStartTried) {
      MEDIA_LOG_ERR("media has not init!");
      return MEDIA_OK;
    }
    // From here every entry that checks the flag refuses: nothing new starts on the service.
    g_bInitial.store(0);
  }
  // Without the service lock: the task is joined inside, and its callbacks may take the lock.
  CMediaService *pService = Service();
  if (pService != nullptr) (void)pService->MediaServiceUnInit();
  g_bStartTried = false;
  return MEDIA_OK;
}

uint32_t MEDIA_SetLog(const tagMEDIA_LOG_PARAM *pstLogParam) {
  MEDIA_FUNC_TRACE();
  MediaLocker lock(Global()->m_mutex);
  if (pstLogParam == nullptr) return MEDIA_ERR_PARAM;
  const size_t uiDirLen = strnlen(pstLogParam->szLogDir, sizeof(pstLogParam->szLogDir));
  const bool bDirTerminated = uiDirLen <= kLogDirMaxChars;
  if (pstLogParam->uiSwitch != 0) {
    if (pstLogParam->cMode == kLogModeHost && pstLogParam->pfnLog == nullptr) {
      return MEDIA_ERR_PARAM;
    }
    // A file log (mode 0, and the modes the service treats as it) needs a directory that ends
    // within its field.
    if (pstLogParam->cMode != kLogModeHost && !bDirTerminated) return MEDIA_ERR_PARAM;
  }

  CMediaLogSwitch logSwitch;
  logSwitch.m_uiSwitch = pstLogParam->uiSwitch;
  logSwitch.m_uiMode = static_cast<uint32_t>(static_cast<int32_t>(pstLogParam->cMode));
  logSwitch.m_pfnLogFunc = reinterpret_cast<LogPrintCallback>(pstLogParam->pfnLog);
  // Where no file is opened an over-long directory is not used at all.
  if (bDirTerminated && uiDirLen > 0) {
    logSwitch.m_strDir = WithSlash(std::string(pstLogParam->szLogDir, uiDirLen));
    logSwitch.m_strPath = logSwitch.m_strDir + kServiceLogFileName;
  }
  if (pstLogParam->uiMaxSize > 0) logSwitch.m_uiSizeKB = pstLogParam->uiMaxSize * kLogSizeUnitKB;
  if (pstLogParam->uiFileNum > 0) logSwitch.m_uiFileCount = pstLogParam->uiFileNum;
  if (pstLogParam->cLevel >= 0 && pstLogParam->cLevel <= kLogLevelMax) {
    logSwitch.m_iLevel = pstLogParam->cLevel;
  }

  uint32_t uiResult = MEDIA_OK;
  CMediaService *pService = Service();
  if (pService == nullptr || pService->OnLogSwitch(&logSwitch) != 0) {
    MEDIA_LOG_ERR("OnLogSwitch fail");
    uiResult = MEDIA_ERR_FAILED;
  }
  MEDIA_LOG_INFO("switch:%u, mode:%d, func:%p, size:%u, file num:%u, level:%d",
                 logSwitch.m_uiSwitch, static_cast<int>(pstLogParam->cMode),
                 reinterpret_cast<void *>(logSwitch.m_pfnLogFunc), logSwitch.m_uiSizeKB,
                 logSwitch.m_uiFileCount, logSwitch.m_iLevel);
  return uiResult;
}

uint32_t MEDIA_SetSupportLog(const tagMEDIA_SUPPORT_LOG_PARAM *pstSetLog) {
  MEDIA_FUNC_TRACE();
  MediaLocker lock(Global()->m_mutex);
  if (pstSetLog == nullptr) {
    MEDIA_LOG_ERR("pstSetLog is null!");
    return MEDIA_ERR_PARAM;
  }
  CMediaLogSwitch logSwitch;
  const std::string strDir = BoundedText(pstSetLog->szLogDir, sizeof(pstSetLog->szLogDir));
  if (!strDir.empty()) logSwitch.m_strDir = WithSlash(strDir);
  logSwitch.m_iVideoLogLevel = pstSetLog->iLevel;
  if (pstSetLog->iLevel > 0 && pstSetLog->iMaxSize > 0) {
    logSwitch.m_iVideoMaxSize = pstSetLog->iMaxSize;
  }
  MEDIA_LOG_INFO("video(level:%d, size:%d)", logSwitch.m_iVideoLogLevel, logSwitch.m_iVideoMaxSize);
  CMediaService *pService = Service();
  if (pService == nullptr || pService->OnSupportLogSwitch(&logSwitch) != 0) {
    MEDIA_LOG_ERR("OnSupportLogSwitch fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_Config(const _MediaConfig *pstMediaConfig) {
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (pstMediaConfig == nullptr) {
    MEDIA_LOG_ERR("pstMediaConfig is null!");
    return MEDIA_ERR_PARAM;
  }
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  CMediaServiceConfig config;
  {
    MediaLocker lock(Global()->m_mutex);  // the service's configuration is copied under it
    const CMediaServiceConfig *pCurrent = pService->GetConfigPtr();
    if (pCurrent != nullptr) config = *pCurrent;
  }
  const int iRet = config.SetConfig(pstMediaConfig);
  if (iRet != 0) return static_cast<uint32_t>(iRet);
  MediaLocker lock(Global()->m_mutex);
  if (pService->MediaServiceConfig(&config) != 0) {
    MEDIA_LOG_ERR("MediaServiceConfig fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

// ---- Second-video capabilities, sessions and channels ---------------------------------------

uint32_t MEDIA_SetSecondVideoCaps(const tagMEDIA_SECOND_VIDEO_CAPS *pstSecondVideoCaps) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (pstSecondVideoCaps == nullptr) {
    MEDIA_LOG_ERR("pstSecondVideoCaps is null!");
    return MEDIA_ERR_PARAM;
  }
  CSetDataCaps request;
  request.m_uiSsd = pstSecondVideoCaps->uiSsd;
  MEDIA_LOG_INFO("m_uiSsd:%u", request.m_uiSsd);
  MEDIA_LOG_INFO("pstSecondVideoCaps->uiParamMask:0x%x", pstSecondVideoCaps->uiParamMask);
  bool bRemoteRefused = false;
  if ((pstSecondVideoCaps->uiParamMask & MEDIA_CAPS_DEVICE) != 0) {
    const tagMEDIA_SECOND_VIDEO_DEVICE &rDev = pstSecondVideoCaps->stSecondVideoDevice;
    CMediaVideoDevice &rReqDev = request.m_stParams.m_stDevice;
    MEDIA_LOG_INFO("pstSecondVideoCaps->stSecondVideoDevice.uiParamMask:0x%x", rDev.uiParamMask);
    if ((rDev.uiParamMask & MEDIA_DEV_CAPTURE) != 0) {
      if (rDev.pCaptureFunc != nullptr) {
        MEDIA_LOG_INFO("pCaptureFunc:%p", reinterpret_cast<void *>(rDev.pCaptureFunc));
        rReqDev.m_ulDeviceId = reinterpret_cast<uint64_t>(rDev.pCaptureFunc);
        rReqDev.m_uiFlag = kMediaDeviceData;
      }
      MEDIA_LOG_INFO("m_uiNoCap:%u", rDev.uiNoCap);
      rReqDev.m_uiNoCap = rDev.uiNoCap;
    }
    if ((rDev.uiParamMask & MEDIA_DEV_RESOLUTION) != 0 && rDev.pResolutionFunc != nullptr) {
      MEDIA_LOG_INFO("pResolutionFunc:%p", rDev.pResolutionFunc);
      rReqDev.m_pfnResolution = rDev.pResolutionFunc;
    }
    if ((rDev.uiParamMask & MEDIA_DEV_AUX_SEND) != 0 && rDev.pVelAuxSendFunc != nullptr) {
      MEDIA_LOG_INFO("pVelAuxSendFunc:%p", reinterpret_cast<void *>(rDev.pVelAuxSendFunc));
      rReqDev.m_pfnVelAuxSend = rDev.pVelAuxSendFunc;
    }
    if ((rDev.uiParamMask & MEDIA_DEV_MOUSE_SEND) != 0) {
      MEDIA_LOG_INFO("pVelMouseSendFunc:%p", reinterpret_cast<void *>(rDev.pVelMouseSendFunc));
      rReqDev.m_pfnMouseSend = rDev.pVelMouseSendFunc;
    }
    if ((rDev.uiParamMask & MEDIA_DEV_FRAME_MOVE) != 0) {
      MEDIA_LOG_INFO("pVelFrMvStateFn:%p", reinterpret_cast<void *>(rDev.pVelFrMvStateFn));
      rReqDev.m_pfnFrMvState = rDev.pVelFrMvStateFn;
    }
    if ((rDev.uiParamMask & MEDIA_DEV_LOCAL_RENDER) != 0) {
      MEDIA_LOG_INFO("pstSecondVideoCaps->stSecondVideoDevice.stLocalRender.uiParamMask:0x%x",
                     rDev.stLocalRender.uiParamMask);
      (void)TakeRender(rDev.stLocalRender, &request.m_stParams.m_stLocalRender, "LocalpRender",
                       "LocalRenderStartImage");
    }
    if ((rDev.uiParamMask & MEDIA_DEV_REMOTE_RENDER) != 0) {
      MEDIA_LOG_INFO("pstSecondVideoCaps->stSecondVideoDevice.stRemoteRender.uiParamMask:0x%x",
                     rDev.stRemoteRender.uiParamMask);
      bRemoteRefused = !TakeRender(rDev.stRemoteRender, &request.m_stParams.m_stRemoteRender,
                                   "RemotepRender", "RemoteRenderStartImage");
    }
  }
  CMediaService *pService = Service();
  MediaLocker lock(Global()->m_mutex);
  if (pService == nullptr || pService->SetDataCaps(&request) != 0) {
    MEDIA_LOG_ERR("SetDataCaps fail");
    return MEDIA_ERR_FAILED;
  }
  return bRemoteRefused ? MEDIA_ERR_PARAM : MEDIA_OK;
}

uint32_t MEDIA_CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enCallProtocol,
                             uint32_t bRtpRedirection, uint32_t *puiSessionId) {
  MEDIA_FUNC_TRACE();
  MediaLocker lock(Global()->m_mutex);
  if (g_bInitial.load() == 0) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (puiSessionId == nullptr) {
    MEDIA_LOG_ERR("puiSessionId is null!");
    return MEDIA_ERR_PARAM;
  }
  MEDIA_LOG_INFO("Create session, CallId:%u, CallPro:%d, bRtpRedirection:%u", uiCallId,
                 static_cast<int>(enCallProtocol), bRtpRedirection);
  CMediaService *pService = Service();
  uint32_t uiSsd = 0;
  if (pService == nullptr ||
      pService->CreateSession(uiCallId, enCallProtocol, bRtpRedirection, uiSsd) != 0) {
    MEDIA_LOG_ERR("CreateSession fail");
    return MEDIA_ERR_FAILED;
  }
  MEDIA_LOG_INFO("SsD:%u", uiSsd);
  *puiSessionId = uiSsd;
  return MEDIA_OK;
}

uint32_t MEDIA_DeleteSession(uint32_t uiSessionId) {
  MEDIA_FUNC_TRACE();
  MediaLocker lock(Global()->m_mutex);
  if (g_bInitial.load() == 0) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_OK;
  if (pService->ReleaseRTPIndex(uiSessionId) != 0) MEDIA_LOG_ERR("ReleaseRTPIndex fail");
  MEDIA_LOG_INFO("deleteSession ssd %u", uiSessionId);
  pService->DeleteSession(uiSessionId);
  return MEDIA_OK;
}

// The channel entries pass the service's code on (0, or -1 read as 0xFFFFFFFF).
uint32_t MEDIA_OpenChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams) {
  CMediaService *pService = Service();
  if (pService == nullptr) return kVideoErr;
  return static_cast<uint32_t>(pService->OpenChannel(uiSessionId, pstChanParams));
}

uint32_t MEDIA_StartChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir) {
  CMediaService *pService = Service();
  if (pService == nullptr) return kVideoErr;
  return static_cast<uint32_t>(pService->StartChannel(uiSessionId, enType, enDir));
}

uint32_t MEDIA_UpdateChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams) {
  CMediaService *pService = Service();
  if (pService == nullptr) return kVideoErr;
  return static_cast<uint32_t>(pService->UpdateChannel(uiSessionId, pstChanParams));
}

uint32_t MEDIA_StopChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                           _MEDIA_DIRECTION_E enDir) {
  CMediaService *pService = Service();
  if (pService == nullptr) return kVideoErr;
  return static_cast<uint32_t>(pService->StopChannel(uiSessionId, enType, enDir, kStopChannelFlag));
}

uint32_t MEDIA_CloseChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir) {
  CMediaService *pService = Service();
  if (pService == nullptr) return kVideoErr;
  return static_cast<uint32_t>(pService->CloseChannel(uiSessionId, enType, enDir));
}

uint32_t MEDIA_SecondVideoControl(const tagMEDIA_SECOND_VIDEO_CONTROL *pstSecondVideoControl) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (pstSecondVideoControl == nullptr) {
    MEDIA_LOG_ERR("pstSecondVideoControl is null!");
    return MEDIA_ERR_PARAM;
  }
  CVideoControl request;
  request.m_uiSsd = pstSecondVideoControl->uiSsd;
  request.m_uiOption = pstSecondVideoControl->ucOption;
  request.m_uiModule = pstSecondVideoControl->ucModule;
  request.m_uiSync = pstSecondVideoControl->uiSync;
  MEDIA_LOG_INFO("DataControl ssd: %u, option: %u, module: %u, Sync: %u", request.m_uiSsd,
                 request.m_uiOption, request.m_uiModule, request.m_uiSync);
  CMediaService *pService = Service();
  if (pService == nullptr || pService->DataControl(&request) != 0) {
    MEDIA_LOG_ERR("DataControl fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_SecondVideoOperate(const tagMEDIA_SECOND_VIDEO_OPERATE *pstSecondVideoOperate) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (pstSecondVideoOperate == nullptr) {
    MEDIA_LOG_ERR("pstSecondVideoOperate is null!");
    return MEDIA_ERR_PARAM;
  }
  CGetDataOperation request;
  request.m_uiSsd = pstSecondVideoOperate->uiSsd;
  request.m_uiDirection = pstSecondVideoOperate->ucDirection;
  request.m_uiSwitch = pstSecondVideoOperate->ucSwitch;
  MEDIA_LOG_INFO("DataOperate ssD: %u, direction: %d, switch: %d", request.m_uiSsd,
                 static_cast<int>(request.m_uiDirection), static_cast<int>(request.m_uiSwitch));
  CMediaService *pService = Service();
  if (pService == nullptr || pService->DataOperate(&request) != 0) {
    MEDIA_LOG_ERR("DataOperate fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_GetSessVideoStatistic(uint32_t uiSessionId,
                                     tagMEDIA_SESS_VIDEO_STATISTIC *pstStatistic) {
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (pstStatistic == nullptr) {
    MEDIA_LOG_ERR("pstStatistic is null!");
    return MEDIA_ERR_PARAM;
  }
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  // The second video's run-time information is stored under the service lock by the event
  // translation, on the video module's statistics thread.
  MediaLocker lock(Global()->m_mutex);
  CSessVideoStatistic videoStat;
  CSessVideoStatistic dataStat;
  videoStat.m_uiSsD = uiSessionId;
  dataStat.m_uiSsD = uiSessionId;
  bool bTextsOk = true;
  const int iVideoRet = pService->GetSessVideoStatistic(0, &videoStat);
  if (iVideoRet != 0) {
    MEDIA_LOG_ERR("GetSessVideoStatistic fail, iRet %d", iVideoRet);
  } else {
    bTextsOk &= FillStatPart(videoStat, true, &pstStatistic->stVideo);
    bTextsOk &= CopyStatText(pstStatistic->szVideoRemoteAddr,
                             sizeof(pstStatistic->szVideoRemoteAddr), videoStat.m_strRemoteAddr);
    if (!bTextsOk) MEDIA_LOG_ERR("strcpy_s fail!");
  }
  if (pService->GetSessVideoStatistic(1, &dataStat) != 0) {
    MEDIA_LOG_ERR("GetSessDataStatistic fail");
    return MEDIA_ERR_FAILED;
  }
  bTextsOk &= FillStatPart(dataStat, false, &pstStatistic->stData);
  bTextsOk &= CopyStatText(pstStatistic->szDataRemoteAddr, sizeof(pstStatistic->szDataRemoteAddr),
                           dataStat.m_strRemoteAddr);
  if (!bTextsOk) MEDIA_LOG_ERR("strcpy_s fail!");
  return MEDIA_OK;
}

uint32_t MEDIA_GetMicInputLevel(void *pvLevel) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  if (pvLevel == nullptr) {
    MEDIA_LOG_ERR("pstLevel is null!");
    return MEDIA_ERR_PARAM;
  }
  return MEDIA_OK;  // no audio in this system: nothing to report
}

// ---- Stream controls and queries ---------------------------------------------------------

uint32_t MEDIA_SendIdr(uint32_t uiSessionId, uint32_t uiStream) {
  CMediaService *pService = Service();
  if (pService == nullptr || pService->SendKeyFrame(uiSessionId, static_cast<int>(uiStream)) != 0) {
    MEDIA_LOG_ERR("SendKeyFrame fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_SendMouseHiddenState(uint32_t uiSessionId, int32_t iState) {
  CMediaService *pService = Service();
  if (pService == nullptr || pService->SetMouseHiddenState(uiSessionId, iState) != 0) {
    MEDIA_LOG_ERR("Send Mouse state fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_SetVelAuxMTU(uint32_t uiSessionId, uint32_t uiMtu) {
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("g_bInitial false ");
    return MEDIA_ERR_NOT_INIT;
  }
  CMediaService *pService = Service();
  if (pService == nullptr || pService->SetVelAuxMTU(uiSessionId, uiMtu) != 0) {
    MEDIA_LOG_ERR("SetVelAuxMTU fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_SetVelConfState(uint32_t uiConfState) {
  CMediaService *pService = Service();
  if (pService == nullptr || pService->SetVelConfState(uiConfState) != 0) {
    MEDIA_LOG_ERR("MEDIA_SetVelConfState fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

}  // extern "C"

namespace {

// The setter family: initialisation check, then the main-video adapter's setter (its result is
// not used; the setting reaches the module later, on the media task).
template <typename Setter>
uint32_t CallVideoSetter(Setter fnSet) {
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("g_bInitial false ");
    return MEDIA_ERR_NOT_INIT;
  }
  CMediaService *pService = Service();
  CVideo *pVideo = pService == nullptr ? nullptr : pService->GetVideoPtr();
  if (pVideo == nullptr) {
    MEDIA_LOG_ERR("pVideo NULL ");
    return MEDIA_ERR_FAILED;
  }
  fnSet(pVideo);
  return MEDIA_OK;
}

}  // namespace

extern "C" {

uint32_t MEDIA_SetSporadicAntiPkt(uint32_t bSporadicAntiPkt) {
  return CallVideoSetter([bSporadicAntiPkt](CVideo *pVideo) {
    MEDIA_LOG_INFO("MEDIA_SetSporadicAntiPkt bSporadicAntiPkt: %u", bSporadicAntiPkt);
    pVideo->SetSporadicAntiPkt(bSporadicAntiPkt);
  });
}

uint32_t MEDIA_SetH264CifEncFmt(uint32_t bH264CifEnc) {
  return CallVideoSetter([bH264CifEnc](CVideo *pVideo) {
    MEDIA_LOG_INFO("MEDIA_SetH264CifEncFmt bH264CifEnc: %u", bH264CifEnc);
    pVideo->SetH264CifEncFmt(bH264CifEnc);
  });
}

uint32_t MEDIA_SetRtpBandWidthLimitMode(_MEDIA_BWLIMITMODE_E enMode) {
  return CallVideoSetter(
      [enMode](CVideo *pVideo) { pVideo->SetRtpFlowCtrlMode(static_cast<uint32_t>(enMode)); });
}

uint32_t MEDIA_SetDecArtifactFreezeCtrlMode(uint32_t uiMode) {
  return CallVideoSetter([uiMode](CVideo *pVideo) {
    MEDIA_LOG_INFO("MEDIA_SetDecArtifactFreezeCtrlMode mode: %u", uiMode);
    pVideo->SetDecArtifactFreezeCtrlMode(uiMode);
  });
}

uint32_t MEDIA_SetSecCloseTime(uint32_t uiCloseTime) {
  return CallVideoSetter([uiCloseTime](CVideo *pVideo) {
    MEDIA_LOG_INFO("MEDIA_SetSecCloseTime uiCloseTime: %u", uiCloseTime);
    pVideo->SetSecCloseTime(uiCloseTime);
  });
}

uint32_t MEDIA_SetAuxDelayPktMode(uint32_t bAuxDelayPktMode) {
  return CallVideoSetter([bAuxDelayPktMode](CVideo *pVideo) {
    MEDIA_LOG_INFO("MEDIA_SetAuxDelayPktMode bAuxDelayPktMode: %u", bAuxDelayPktMode);
    pVideo->SetAuxDelayPktMode(bAuxDelayPktMode);
  });
}

void MEDIA_EnableVideoZudOru(uint32_t uiEnable) {
  MEDIA_FUNC_TRACE();
  MediaLocker lock(Global()->m_mutex);
  MEDIA_LOG_INFO("MEDIA_EnableVideoZudOru:%u", uiEnable);
  CMediaService *pService = Service();
  CVideo *pVideo = pService == nullptr ? nullptr : pService->GetVideoPtr();
  if (pVideo == nullptr) {
    MEDIA_LOG_ERR("pVideo is NULL");
    return;
  }
  pVideo->EnableZudOru(uiEnable);
}

uint32_t MEDIA_SetNeedRemainFrame(uint32_t uiSessionId, uint32_t uiNeed, uint32_t uiUseDataRender) {
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  return static_cast<uint32_t>(pService->SetNeedRemainFrame(uiSessionId, uiNeed, uiUseDataRender));
}

uint32_t MEDIA_SetVideoLinkedInfo(uint32_t uiSessionId, void *pvData, uint32_t uiLength) {
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  return static_cast<uint32_t>(pService->SetMainVideoLinkedInfo(uiSessionId, pvData, uiLength));
}

uint32_t MEDIA_ResetOutputDevice(uint32_t uiSessionId) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) {
    MEDIA_LOG_ERR("media has not init!");
    return MEDIA_ERR_NOT_INIT;
  }
  CMediaService *pService = Service();
  if (pService == nullptr || pService->ResetOutputDevice(uiSessionId) != 0) {
    MEDIA_LOG_ERR("ResetOutputDevice fail");
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_GetVideoIndex(uint32_t uiSessionId, uint32_t *puiIndex) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) return MEDIA_ERR_NOT_INIT;  // silent
  if (puiIndex == nullptr) {
    MEDIA_LOG_ERR("puiIndex is null");
    return MEDIA_ERR_PARAM;
  }
  CMediaService *pService = Service();
  const int iRet = pService == nullptr ? -1 : pService->GetVideoIndex(uiSessionId, puiIndex);
  if (iRet != 0) {
    MEDIA_LOG_ERR("GetVideoIndex fail! iRet:%d", iRet);
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_SetEncoderMaxCap(uint32_t uiSessionId, uint32_t uiValue1, uint32_t uiValue2,
                                uint32_t uiValue3, uint32_t uiValue4) {
  MEDIA_FUNC_TRACE();
  if (!IsInitialised()) return MEDIA_ERR_NOT_INIT;  // silent
  tagMEDIA_S_ENCODER_MAX_CAP stCap = {{uiValue1, uiValue2, uiValue3, uiValue4}};
  CMediaService *pService = Service();
  const int iRet = pService == nullptr ? -1 : pService->SetEncoderMaxCap(uiSessionId, &stCap);
  if (iRet != 0) {
    MEDIA_LOG_ERR("SetEncoderMaxCap fail! iRet:%d", iRet);
    return MEDIA_ERR_FAILED;
  }
  return MEDIA_OK;
}

uint32_t MEDIA_GetIsSupportH264HW(int32_t *piSupport) {
  if (piSupport == nullptr) return MEDIA_ERR_FAILED;
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  int iSupport = 0;
  const int iRet = pService->GetIsSupportH264Hw(&iSupport);
  if (iRet == 0) *piSupport = iSupport;
  return static_cast<uint32_t>(iRet);
}

uint32_t MEDIA_GetVxevPolicy(void) {
  CMediaService *pService = Service();
  if (pService == nullptr) return 0;
  return static_cast<uint32_t>(pService->MediaGetVxevPolicy());
}

uint32_t MEDIA_SetWindowsDesktopCapturePort(uint32_t uiPort) {
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  return static_cast<uint32_t>(pService->MediaSetWindowsDesktopCapturePort(uiPort));
}

uint32_t MEDIA_GetEncoderCap(int32_t *piCapability) {
  if (piCapability == nullptr) return MEDIA_ERR_PARAM;
  CMediaService *pService = Service();
  int iCapability = 0;
  const int iRet = pService == nullptr ? -1 : pService->MediaGetEncoderCap(iCapability);
  *piCapability = iCapability;  // written also when the service failed
  return static_cast<uint32_t>(iRet);
}

uint32_t MEDIA_SetDesktopCaptureMouseShape(uint32_t uiShape) {
  MEDIA_FUNC_TRACE();
  CMediaService *pService = Service();
  if (pService == nullptr) return MEDIA_ERR_FAILED;
  return static_cast<uint32_t>(pService->SetDesktopCaptureMouseShape(uiShape));
}

}  // extern "C"
