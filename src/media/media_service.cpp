// The media service core: the process-wide singleton, the service object and what it owns, the
// service log and its trace lines, start-up, shutdown, configuration, the two log switches, the
// post of a deferred command to the media task, and the video module's log hooks.
#include "media/media_service.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "platform/plax_securec.h"

namespace {

// The last service-log settings, applied to the video module's logs at every start-up.
struct MediaLogParams {
  uint32_t uiSizeKB;
  int32_t iPause;
  uint32_t uiSwitch;
  uint32_t uiFileCount;
  int32_t iLevel;
  char acDir[256];
  LogPrintCallback pfnLog;
  uint32_t uiMode;
};
// Written only under the global's m_mutex (the MEDIA_ entries hold it).
MediaLogParams g_stMediaLogParams = {};
MediaVxeLogParams g_VXELogParams = {0, 0};

// ---- The video module's media log hooks: the service's video log channels ----

void HookWrite(uint32_t uiIndex, uint32_t uiLevel, const char *pcFunc, int iLine,
               const char *pcText) {
  if (pcText == nullptr) return;
  const _LogBasicInfo stInfo = {"%s", MediaLogGetTag(uiIndex), pcFunc != nullptr ? pcFunc : "",
                                iLine, MediaSyslogLevel(uiLevel)};
  MediaLogWrite(uiIndex, &stInfo, uiLevel, "mmv", pcText);
}

int HookSwitch(uint32_t uiIndex, uint32_t bOn, const char *pcDir, uint32_t uiSizeKB,
               uint32_t uiFileNum, uint32_t uiLevel, uint32_t bPause, void *pfnLog,
               uint32_t uiMode) {
  return MediaLogSwitch(uiIndex, bOn != 0, pcDir, static_cast<int>(uiSizeKB),
                        static_cast<int>(uiFileNum), static_cast<int>(uiLevel),
                        static_cast<int>(bPause), pfnLog, static_cast<int>(uiMode));
}

uint32_t HookGetMode(uint32_t uiIndex) {
  return MediaLogGetMode(uiIndex);
}

int HookUpdateParams(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiSizeKB) {
  return MediaLogUpdateParams(uiIndex, static_cast<int>(uiLevel), static_cast<int>(uiSizeKB));
}

void HookFlush(uint32_t uiIndex) {
  MediaLogFlushLogToFile(uiIndex);
}

const tagMMVMEDIALOGHOOKS kMmvLogHooks = {HookWrite, HookSwitch, HookGetMode, HookUpdateParams,
                                          HookFlush};

}  // namespace

const tagMMVMEDIALOGHOOKS *MediaGetMmvLogHooks() {
  return &kMmvLogHooks;
}

CMediaServiceGlobal *GetMediaServiceGlobal() {
  // Built on first use, so that it never runs before the platform layer it relies on.
  static CMediaServiceGlobal s_stGlobal;
  return &s_stGlobal;
}

// ---- Trace lines ----------------------------------------------------------------------------

MediaFuncTrace::MediaFuncTrace(const char *pcFunction, int iLine)
    : m_pcFunction(pcFunction), m_iLine(iLine) {
  const _LogBasicInfo stInfo = {"Enter", "", m_pcFunction, m_iLine, MediaSyslogLevel(E_LOG_DEBUG)};
  MediaServiceLogWrite(&stInfo, E_LOG_DEBUG, __FILE__);
}

MediaFuncTrace::~MediaFuncTrace() {
  const _LogBasicInfo stInfo = {"Leave", "", m_pcFunction, m_iLine, MediaSyslogLevel(E_LOG_DEBUG)};
  MediaServiceLogWrite(&stInfo, E_LOG_DEBUG, __FILE__);
}

// ---- The singleton ----------------------------------------------------------------------------

CMediaServiceGlobal::CMediaServiceGlobal()
    : m_pMediaService(new (std::nothrow) CMediaService()),
      m_pMediaMsg(new (std::nothrow)
                      CMediaMsg(CMediaService::ProcessPLAXMsg, CVideo::ProcessPLAXMsg)) {}

CMediaServiceGlobal::~CMediaServiceGlobal() {
  delete m_pMediaService;
  m_pMediaService = nullptr;
  delete m_pMediaMsg;
  m_pMediaMsg = nullptr;
  if (m_pLogOne != nullptr) {
    LogOne_Close(m_pLogOne);
    m_pLogOne = nullptr;
  }
  m_pfnLogFunc = nullptr;
  MediaServiceLogSet(nullptr, nullptr, 0);
}

// ---- The service object ---------------------------------------------------------------------

CMediaService::CMediaService() {
  m_pVideo = new (std::nothrow) CVideo();
  m_pData = new (std::nothrow) CVideo();
  if (m_pVideo != nullptr) m_pVideo->SetDataChannel(0);
  if (m_pData != nullptr) m_pData->SetDataChannel(1);
  m_pSessionManager = new (std::nothrow) CMediaSessionManager(m_pVideo, m_pData);
  m_pConfig = new (std::nothrow) CMediaServiceConfig();
  m_pVideoParams = new (std::nothrow) CMediaVideoParams();
  m_pDataParams = new (std::nothrow) CMediaVideoParams();
  if (m_pDataParams != nullptr) m_pDataParams->m_bIsData = 1;
}

CMediaService::~CMediaService() {
  // Sessions go first: their teardown closes channels through the adapters.
  delete m_pSessionManager;
  m_pSessionManager = nullptr;
  delete m_pConfig;
  m_pConfig = nullptr;
  delete m_pVideoParams;
  m_pVideoParams = nullptr;
  delete m_pDataParams;
  m_pDataParams = nullptr;
  delete m_pVideo;
  m_pVideo = nullptr;
  delete m_pData;
  m_pData = nullptr;
}

int CMediaService::MediaServiceInit(const _MediaInit *pstInit) const {
  MEDIA_FUNC_TRACE();
  if (m_pVideo == nullptr) {
    MEDIA_LOG_ERR("m_pVideo is NULL ");
    return -1;
  }
  if (pstInit == nullptr) {
    MEDIA_LOG_ERR("pstMediaInit is null");
    return -1;
  }
  if (m_pConfig != nullptr) {
    m_pConfig->m_bVideoEnable = pstInit->bVideo;
    m_pConfig->m_bDataEnable = pstInit->bData;
    m_pConfig->m_uiInitWord = pstInit->uiInitWord3;
  }
  m_pVideo->SetLogPath(m_strVideoLogDir);
  if (m_pData != nullptr) m_pData->SetLogPath(m_strVideoLogDir);
  if (pstInit->bVideo != 0) (void)MediaLoadVideo();
  int iRet = 0;
  if (pstInit->bVideo != 0) {
    // The module's lines go through the service's video log channels: the hooks are in place
    // before its logs are switched, also at the first start-up.
    MMVSetMediaLogHooks(MediaGetMmvLogHooks());
    const MediaLogParams &p = g_stMediaLogParams;
    if (MMVLogSwitch(p.uiSwitch, p.acDir, p.uiSizeKB, p.uiFileCount,
                     static_cast<uint32_t>(p.iLevel), static_cast<uint32_t>(p.iPause),
                     reinterpret_cast<void *>(p.pfnLog), p.uiMode) != 0) {
      MEDIA_LOG_WARN("MMVLogSwitch fail");
    }
    if (g_VXELogParams.iVideoLogLevel >= 0 && g_VXELogParams.iVideoMaxSize >= 1) {
      if (m_pVideo->OpenLog(static_cast<uint32_t>(g_VXELogParams.iVideoLogLevel),
                            static_cast<uint32_t>(g_VXELogParams.iVideoMaxSize)) != 0) {
        MEDIA_LOG_WARN("MMVSetLog fail");
      }
    } else {
      MEDIA_LOG_ERR("g_VXELogParams iVideoLogLevel or iVideoMaxSize is invalid!");
    }
    iRet = static_cast<int>(m_pVideo->Init());
    CVideo::SetVideoITMSGCallback(MediaSendAsynMsgToSelfCallBack);
  }
  // The task is started also after a failed adapter start: a later start-up finds it running.
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  const int iTask = pMsg != nullptr ? pMsg->Init() : -1;
  if (iTask != 0) {
    MEDIA_LOG_ERR("media task did not start: %d", iTask);
    if (iRet == 0) iRet = -1;
  }
  if (iRet != 0) MEDIA_LOG_ERR("MediaServiceInit failed: %d", iRet);
  return iRet;
}

int CMediaService::MediaServiceUnInit() const {
  MEDIA_FUNC_TRACE();
  if (m_pVideo == nullptr) {
    MEDIA_LOG_ERR("m_pVideo is NULL ");
    return -1;
  }
  CMediaServiceGlobal *pGlobal = GetMediaServiceGlobal();
  // Every session goes first: each one that is not inside a call any more closes and frees its
  // channels by commands queued to the media task, which the stop below still runs. A session
  // still inside a call is destroyed when that call returns.
  if (m_pSessionManager != nullptr) {
    const size_t uiLeft = m_pSessionManager->DeleteAll();
    if (uiLeft != 0)
      MEDIA_LOG_INFO("shut-down deletes %u session(s)", static_cast<uint32_t>(uiLeft));
  }
  if (pGlobal->m_pMediaMsg != nullptr && pGlobal->m_pMediaMsg->Finish() != 0) {
    MEDIA_LOG_ERR("media task not stopped");
  }
  // What the task did not close (a close given up on, a channel opened beside the shut-down)
  // is closed here, now that nothing else drives the module: no pull thread outlives it.
  const uint32_t uiSwept = CVideo::CloseLeftChannels();
  if (uiSwept != 0) MEDIA_LOG_WARN("%u channel(s) closed at shut-down", uiSwept);
  (void)m_pVideo->Finish();
  const uint32_t uiRet = MMVLogSwitch(0, nullptr, 0, 0, 0, 0, nullptr, 0);
  if (uiRet != 0) MEDIA_LOG_ERR("MMVLogSwitch fail");
  (void)MediaunLoadVideo();
  // The log members are written under the service mutex; the steps above ran without it, so
  // that a callback on the media task may still enter the interface while the task is joined.
  MediaLocker lock(pGlobal->m_mutex);
  if (pGlobal->m_pLogOne != nullptr) {
    MEDIA_LOG_INFO("UnInitialize Close log");
    LogOne *pLog = pGlobal->m_pLogOne;
    MediaServiceLogSet(nullptr, pGlobal->m_pfnLogFunc, pGlobal->m_uiLogMode);
    LogOne_Close(pLog);
    pGlobal->m_pLogOne = nullptr;
  }
  return static_cast<int>(uiRet);
}

int CMediaService::MediaServiceConfig(CMediaServiceConfig *pConfig) {
  if (pConfig == nullptr) {
    MEDIA_LOG_ERR("pConfig is null");
    return -1;
  }
  SetConfig(pConfig);
  return 0;
}

int CMediaService::OnLogSwitch(CMediaLogSwitch *pPrs) const {
  MEDIA_FUNC_TRACE();
  if (pPrs == nullptr) {
    MEDIA_LOG_ERR("pPrs is null");
    return -1;
  }
  MediaLogParams &p = g_stMediaLogParams;
  p.uiSwitch = pPrs->m_uiSwitch != 0 ? 1 : 0;
  p.uiSizeKB = pPrs->m_uiSizeKB;
  p.iPause = pPrs->m_iPause;
  p.uiFileCount = pPrs->m_uiFileCount;
  p.iLevel = pPrs->m_iLevel;
  p.pfnLog = pPrs->m_pfnLogFunc;
  p.uiMode = pPrs->m_uiMode;
  if (strcpy_s(p.acDir, sizeof(p.acDir), pPrs->m_strDir.c_str()) != 0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  CMediaServiceGlobal *pGlobal = GetMediaServiceGlobal();
  if (pPrs->m_uiSwitch != 0) {
    if (pPrs->m_uiMode == 1) {
      pGlobal->m_uiLogMode = 1;
      pGlobal->m_pfnLogFunc = pPrs->m_pfnLogFunc;
      MediaServiceLogSet(pGlobal->m_pLogOne, pGlobal->m_pfnLogFunc, 1);
      return 0;
    }
    pGlobal->m_uiLogMode = 0;
    MediaServiceLogSet(pGlobal->m_pLogOne, pGlobal->m_pfnLogFunc, 0);
    if (pGlobal->m_pLogOne != nullptr) {
      MEDIA_LOG_INFO("Change log param");
      if (pPrs->m_iLevel != -1) {
        (void)pGlobal->m_pLogOne->SetPrintLevel(static_cast<uint32_t>(pPrs->m_iLevel));
      }
      if (pPrs->m_iPause != -1) {
        if (pPrs->m_iPause == 1) {
          pGlobal->m_pLogOne->Pause();
        } else {
          pGlobal->m_pLogOne->Resume();
        }
      }
      return 0;
    }
    // A caller's path never leaves its tree (no "..", no control characters).
    if (!pPrs->HasSafePaths()) {
      MEDIA_LOG_ERR("CMediaServiceManager::LogOne_Open Failed!");
      return -1;
    }
    LogOne *pLog = LogOne_Open(pPrs->m_strPath.c_str());
    if (pLog == nullptr) {
      MEDIA_LOG_ERR("CMediaServiceManager::LogOne_Open Failed!");
      return -1;
    }
    (void)pLog->SetMaxSizeKB(pPrs->m_uiSizeKB);
    (void)pLog->SetFileCount(pPrs->m_uiFileCount);
    (void)pLog->SetPrintTag("MediaService");
    pGlobal->m_pLogOne = pLog;
    MediaServiceLogSet(pLog, pGlobal->m_pfnLogFunc, 0);
    if (pPrs->m_iLevel == -1) {
      MEDIA_LOG_INFO("CMediaServiceManager::E_LOG_INFO");
      (void)pLog->SetPrintLevel(E_LOG_INFO);
    } else {
      (void)pLog->SetPrintLevel(static_cast<uint32_t>(pPrs->m_iLevel));
    }
    MEDIA_LOG_INFO("Open log sucess! MediaServiceGlobal(%p)", static_cast<void *>(pGlobal));
    return 0;
  }
  if (pGlobal->m_pLogOne != nullptr) {
    MEDIA_LOG_INFO("Close log");
    LogOne *pLog = pGlobal->m_pLogOne;
    pGlobal->m_pLogOne = nullptr;
    MediaServiceLogSet(nullptr, nullptr, pGlobal->m_uiLogMode);
    LogOne_Close(pLog);
  }
  pGlobal->m_pfnLogFunc = nullptr;
  MediaServiceLogSet(pGlobal->m_pLogOne, nullptr, pGlobal->m_uiLogMode);
  return 0;
}

int CMediaService::OnSupportLogSwitch(CMediaLogSwitch *pPrs) {
  MEDIA_FUNC_TRACE();
  if (pPrs == nullptr) {
    MEDIA_LOG_ERR("pPrs is null");
    return -1;
  }
  m_strVideoLogDir = pPrs->m_strDir;
  MEDIA_LOG_ERR("pPrs is#### %d", g_VXELogParams.iVideoLogLevel);
  g_VXELogParams.iVideoLogLevel = pPrs->m_iVideoLogLevel;
  g_VXELogParams.iVideoMaxSize = pPrs->m_iVideoMaxSize;
  return 0;
}

uint32_t CMediaService::MediaSendAsynMsgToSelfCallBack(uint32_t uiMsgId, VideoAsynFunc pfnHandler,
                                                       uint32_t uiParam2, uint32_t uiParam3,
                                                       const uint8_t *pucArgs, uint32_t uiArgLen,
                                                       uint32_t uiModule) {
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  if (pMsg == nullptr) return 1;
  // The message names its handler by its index in the task's table, never by an address.
  uint32_t uiIndex = 0;
  if (CMediaMsg::RegisterAsynHandler(pfnHandler, pucArgs == nullptr ? 0 : uiArgLen, &uiIndex) !=
      0) {
    return 1;
  }
  return pMsg->PostAsynCall(uiMsgId, pfnHandler, uiParam2, uiParam3, pucArgs, uiArgLen, uiModule);
}

void CMediaService::ProcessPLAXMsg(tagMSG_S_Block *) {}
