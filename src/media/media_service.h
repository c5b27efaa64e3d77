// The media service: the process-wide CMediaServiceGlobal (the service, the media task, the
// service mutex and the service log), the CMediaService object with its start-up, shutdown,
// configuration and log switch, its session and channel operations, anti-loss and data
// capabilities, and the module callbacks it registers with the video channel module.
#ifndef LUMORA_MEDIA_MEDIA_SERVICE_H
#define LUMORA_MEDIA_MEDIA_SERVICE_H

#include <cstdint>
#include <string>

#include "common/common_api.h"
#include "media/media_api.h"
#include "media/media_internal.h"
#include "media/media_msg.h"
#include "media/media_service_config.h"
#include "media/media_session.h"
#include "media/media_video.h"
#include "media/media_video_params.h"
#include "mmv/mmv_api.h"

// Enter and Leave lines of a traced operation, in the service log.
class MediaFuncTrace {
 public:
  MediaFuncTrace(const char *pcFunction, int iLine);
  ~MediaFuncTrace();
  MediaFuncTrace(const MediaFuncTrace &) = delete;
  MediaFuncTrace &operator=(const MediaFuncTrace &) = delete;

 private:
  const char *m_pcFunction;
  int m_iLine;
};
#define MEDIA_FUNC_TRACE() MediaFuncTrace mediaFuncTrace_(__func__, __LINE__)

// The video module's own log settings, remembered for the next start-up.
struct MediaVxeLogParams {
  int32_t iVideoLogLevel;
  int32_t iVideoMaxSize;
};

class IMediaService {
 public:
  virtual int CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enProtocol,
                            uint32_t bRtpRedirection, uint32_t &ruiSessionId) = 0;
  virtual void DeleteSession(uint32_t uiSessionId) = 0;
  virtual void SetCallback(uint32_t uiSessionId, MediaSessionCallBack pfn, void *pInstance) = 0;
  virtual int SendKeyFrame(uint32_t uiSessionId, int iStream) = 0;
  virtual int RecvTmmbr(uint32_t uiSessionId, int iStream, uint32_t uiValue) = 0;
  virtual uint32_t GetEnableData(uint32_t uiSessionId) = 0;

 protected:
  ~IMediaService() = default;
};

// Threads: the MEDIA_ entries call these on their callers' threads (the start-up, shutdown,
// configuration and log operations under the global's m_mutex); the session operations take no
// lock of their own beyond the session manager's. The static callbacks run on whichever thread
// the video channel module raises them.
class CMediaService : public IMediaService {
 public:
  CMediaService();
  virtual ~CMediaService();
  CMediaService(const CMediaService &) = delete;
  CMediaService &operator=(const CMediaService &) = delete;

  // ---- Session lifecycle and per-session queries ----
  int CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enProtocol,
                    uint32_t bRtpRedirection, uint32_t &ruiSessionId) override;
  void DeleteSession(uint32_t uiSessionId) override;
  void SetCallback(uint32_t uiSessionId, MediaSessionCallBack pfn, void *pInstance) override;
  int SendKeyFrame(uint32_t uiSessionId, int iStream) override;
  int RecvTmmbr(uint32_t uiSessionId, int iStream, uint32_t uiValue) override;
  uint32_t GetEnableData(uint32_t uiSessionId) override;
  virtual int ReleaseRTPIndex(uint32_t uiSessionId);
  virtual int IsMediaSessionEmpty();
  virtual int SetMouseHiddenState(uint32_t uiSessionId, int iState);
  virtual int SetVelAuxMTU(uint32_t uiSessionId, uint32_t uiMtu);
  virtual void StartAntiLossCaps(uint32_t uiSessionId, uint32_t enAntiFecMethod,
                                 uint32_t uiStreamType, _MEDIA_DIRECTION_E enMediaDir);
  virtual int SetVelConfState(uint32_t uiState);

  // ---- Start-up, shutdown, configuration, logs ----
  // MediaServiceInit: 0; -1 without the main adapter; the main adapter's Init code; -1 when the
  // media task did not come up. A failed start-up may be called again.
  int MediaServiceInit(const _MediaInit *pstInit) const;
  int MediaServiceUnInit() const;
  int MediaServiceConfig(CMediaServiceConfig *pConfig);
  int OnLogSwitch(CMediaLogSwitch *pPrs) const;
  int OnSupportLogSwitch(CMediaLogSwitch *pPrs);
  static uint32_t MediaSendAsynMsgToSelfCallBack(uint32_t uiMsgId, VideoAsynFunc pfnHandler,
                                                 uint32_t uiParam2, uint32_t uiParam3,
                                                 const uint8_t *pucArgs, uint32_t uiArgLen,
                                                 uint32_t uiModule);
  static void ProcessPLAXMsg(tagMSG_S_Block *pstBlock);  // module 0: nothing to do

  // ---- Lookups and accessors ----
  // A reference to the session: it stays alive while the reference is held, also across a
  // DeleteSession on another thread. Null (logged) for an id not registered.
  MediaSessionRef GetSessionById(uint32_t uiSessionId) const;
  uint32_t GetSessionIdByDataHandle(void *pHandle) const;
  CMediaServiceConfig *GetConfigPtr() const { return m_pConfig; }
  void SetConfig(const CMediaServiceConfig *pConfig);
  CMediaVideoParams *GetVideoParamsPtr();
  CMediaVideoParams *GetDataParamsPtr();
  CVideo *GetVideoPtr() const { return m_pVideo; }
  CVideo *GetDataPtr() const { return m_pData; }
  CMediaSessionManager *GetSessionManager() const { return m_pSessionManager; }

  // ---- Channel commands (forwarded to the session) ----
  int OpenChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstParams) const;
  int CloseChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                   _MEDIA_DIRECTION_E enDir) const;
  int StartChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                   _MEDIA_DIRECTION_E enDir) const;
  int StopChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir,
                  uint32_t uiFlag) const;
  int UpdateChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstParams) const;

  // ---- Data capabilities, data control and statistics ----
  int SetDataCaps(CSetDataCaps *pSetDataCaps) const;
  int DataControl(CVideoControl *pDataControl);
  int DataOperate(CGetDataOperation *pDataOperate) const;
  int GetSessVideoStatistic(uint32_t bIsData, CSessVideoStatistic *pStatistic) const;
  int SetMainVideoLinkedInfo(uint32_t uiSessionId, void *pvInfo, uint32_t uiLength);
  int ResetOutputDevice(uint32_t uiSessionId) const;
  int GetVideoIndex(uint32_t uiSessionId, uint32_t *puiIndex);
  int SetEncoderMaxCap(uint32_t uiSessionId, const tagMEDIA_S_ENCODER_MAX_CAP *pstCap) const;
  int SetNeedRemainFrame(uint32_t uiSessionId, uint32_t uiFirst, uint32_t uiSecond) const;
  int GetIsSupportH264Hw(int *piSupport) const;
  int MediaGetVxevPolicy() const;
  int MediaSetWindowsDesktopCapturePort(uint32_t uiPort) const;
  int MediaGetEncoderCap(int &riCapability) const;
  int SetDesktopCaptureMouseShape(uint32_t uiShape) const;

  // ---- Callbacks registered with the video channel module (notification dispatch) ----
  static int OnVideoCallBack(void *hMmv, uint32_t uiEvent, void *pvUserData, void *pvData,
                             uint32_t uiLength);
  static int OnDataCallBack(void *hMmv, uint32_t uiEvent, void *pvUserData, void *pvData,
                            uint32_t uiLength);
  static void OnCoderHandleActionCallback(uint32_t uiResult, tagMMVCODECINFO *pstInfo);
  static void OnVelIFrameCallBack();
  static void OnDataIAuxEncCodecCallBack(uint32_t uiResult,
                                         tagMMV_DATA_AUX_ENC_REPORT_INFO *pstInfo);
  static void OnVelSecCapsCallBack();
  static void OnVelMtuCallBack();
  static void OnLocalFrameCallBack(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                   uint32_t uiLength);
  static void OnRemoteFrameCallBack(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                    uint32_t uiLength);
  static void OnDataFrameCallBack(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                  uint32_t uiLength);
  static void OnTakePictureCallBack(void *pvData, uint32_t uiLength);

 private:
  void RefreshParams(CMediaVideoParams *pParams, bool bData) const;
  template <class Fn>
  int StreamCommand(uint32_t uiSessionId, bool bData, const char *pcWhat, Fn fn) const;

  CMediaSessionManager *m_pSessionManager = nullptr;
  CMediaServiceConfig *m_pConfig = nullptr;
  CMediaVideoParams *m_pVideoParams = nullptr;
  CMediaVideoParams *m_pDataParams = nullptr;
  CVideo *m_pVideo = nullptr;
  CVideo *m_pData = nullptr;
  std::string m_strVideoLogDir;
};

// The process-wide service singleton: built before the first use, destroyed at exit.
class CMediaServiceGlobal {
 public:
  CMediaServiceGlobal();
  virtual ~CMediaServiceGlobal();
  CMediaServiceGlobal(const CMediaServiceGlobal &) = delete;
  CMediaServiceGlobal &operator=(const CMediaServiceGlobal &) = delete;

  CMediaService *m_pMediaService = nullptr;
  CMediaMsg *m_pMediaMsg = nullptr;
  MediaMutex m_mutex;           // serialises the MEDIA_ entries that take it; recursive
  LogOne *m_pLogOne = nullptr;  // the service log file; written only under m_mutex
  LogPrintCallback m_pfnLogFunc = nullptr;
  uint32_t m_uiLogMode = 0;
};

CMediaServiceGlobal *GetMediaServiceGlobal();

// The video module's media log hooks: the service's video log channels. Registered by the
// service start-up (MMVSetMediaLogHooks) before the module starts.
const tagMMVMEDIALOGHOOKS *MediaGetMmvLogHooks();

#endif  // LUMORA_MEDIA_MEDIA_SERVICE_H
