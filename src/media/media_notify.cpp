// Notification dispatch: the application callback's registration, the raw-event callbacks of
// the video module's channels and the service notify function that turns them into application
// events 101 and 102, and the trampolines of the video module's further callbacks.
#include "media/media_notify.h"

#include <atomic>
#include <cstring>

#include "media/media_internal.h"
#include "media/media_msg.h"
#include "media/media_service.h"
#include "platform/plax_scoped_lock.h"

MediaServiceHooks g_stMediaServiceHooks = {};

namespace {

// A callback slot: the callback and the user data registered together with it.
struct NotifySlot {
  MEDIA_NOTIFY_CALLBACK pfnCallback;
  void *pvUserData;
};

// The two slots are written by the registration entries and read by every thread that raises
// an event; the pair is copied out under the slot mutex and the callback is called without it,
// so a callback may register or deregister from inside itself and a slow callback holds up
// only its own thread.
struct NotifySlots {
  PlaxMutex mutex;  // guards the two slots below
  NotifySlot stPrimary = {nullptr, nullptr};
  NotifySlot stExtended = {nullptr, nullptr};  // stored only, never called
};

NotifySlots &Slots() {
  static NotifySlots s_slots;
  return s_slots;
}

// The service notify function, one for the process.
std::atomic<MediaServiceNotifyFunc> g_pfnServiceNotify{nullptr};

NotifySlot ReadPrimary() {
  NotifySlots &rSlots = Slots();
  PlaxScopedLock lock(rSlots.mutex.Get());
  return rSlots.stPrimary;
}

// The raw-event callbacks' common path: wrap the event and hand it to the notify function.
int ReportRawEvent(uint32_t uiType, void *hMmv, uint32_t uiEvent, void *pvUserData, void *pvData,
                   uint32_t uiLength) {
  tagMediaserviceNtfStruct stNtf = {uiType, hMmv, uiEvent, pvUserData, pvData, uiLength};
  const MediaServiceNotifyFunc pfnNotify = g_pfnServiceNotify.load();
  if (pfnNotify != nullptr) pfnNotify(&stNtf);
  return 0;
}

}  // namespace

void Media_setNotifyCallback(MEDIA_NOTIFY_CALLBACK pfnCallback, uint32_t uiFlag, void *pvUserData) {
  NotifySlots &rSlots = Slots();
  PlaxScopedLock lock(rSlots.mutex.Get());
  NotifySlot &rSlot = uiFlag == 0 ? rSlots.stPrimary : rSlots.stExtended;
  rSlot.pfnCallback = pfnCallback;
  rSlot.pvUserData = pvUserData;
}

void MediaNotifySetServiceFunc(MediaServiceNotifyFunc pfnNotify) {
  g_pfnServiceNotify.store(pfnNotify);
}

MediaServiceNotifyFunc MediaNotifyGetServiceFunc() {
  return g_pfnServiceNotify.load();
}

int MediaNotifyPrimary(_CallBackParams *pstParams) {
  const NotifySlot stSlot = ReadPrimary();
  if (stSlot.pfnCallback == nullptr) return 0;
  stSlot.pfnCallback(stSlot.pvUserData, pstParams);
  return 1;
}

bool MediaNotifyHasPrimary() {
  return ReadPrimary().pfnCallback != nullptr;
}

void Media_NotifyCallback(tagMediaserviceNtfStruct *pstNtf) {
  if (pstNtf == nullptr) return;
  _CallBackParams stParams;
  memset(&stParams, 0, sizeof(stParams));
  stParams.unBody.stRaw.hMMV = pstNtf->hMMV;
  stParams.unBody.stRaw.uiEvent = pstNtf->uiEvent;
  stParams.unBody.stRaw.pvUserData = pstNtf->pvUserData;
  stParams.unBody.stRaw.pvData = pstNtf->pvData;
  stParams.unBody.stRaw.uiDataLen = pstNtf->uiDataLen;
  if (pstNtf->uiType == kMediaNtfTypeVideo) {
    stParams.uiEventId = MEDIA_EVT_RAW_VIDEO;
  } else if (pstNtf->uiType == kMediaNtfTypeData) {
    stParams.uiEventId = MEDIA_EVT_RAW_DATA;
  } else {
    MEDIA_LOG_ERR("unknown media type(%u)", pstNtf->uiType);
    return;
  }
  (void)MediaNotifyPrimary(&stParams);
}

void MediaConvertMediaType2ChannelType(_tagMediaCoderInfo *pstOut, uint32_t enMediaType) {
  if (pstOut == nullptr) return;
  switch (enMediaType) {
    case MMV_VIDEO:
      pstOut->uiChannelType = 1;
      pstOut->uiSecondCode = 0;
      break;
    case MMV_AUX:
      pstOut->uiChannelType = 2;
      pstOut->uiSecondCode = 1;
      break;
    case 3:
      pstOut->uiChannelType = 3;
      pstOut->uiSecondCode = 5;
      break;
    case MMV_VEL_AUX:
      pstOut->uiChannelType = 2;
      pstOut->uiSecondCode = 3;
      break;
    case MMV_DATA_AUX:
      pstOut->uiChannelType = 5;
      pstOut->uiSecondCode = 4;
      break;
    default:
      pstOut->uiChannelType = 6;
      pstOut->uiSecondCode = 5;
      MEDIA_LOG_ERR("unsupport media type:%d", static_cast<int>(enMediaType));
      break;
  }
}

extern "C" {

uint32_t MEDIA_SetNotifyCallback(MEDIA_NOTIFY_CALLBACK pfnCallback, void *pvUserData) {
  MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
  Media_setNotifyCallback(pfnCallback, 0, pvUserData);
  MediaNotifySetServiceFunc(&Media_NotifyCallback);
  return MEDIA_OK;
}

uint32_t MEDIA_SetNotifyCallbackEx(MEDIA_NOTIFY_CALLBACK pfnCallback, void *pvUserData) {
  MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
  Media_setNotifyCallback(pfnCallback, 1, pvUserData);
  MediaNotifySetServiceFunc(&Media_NotifyCallback);
  return MEDIA_OK;
}

uint32_t MEDIA_DoAudioCallBack(void *, uint32_t, void *) {
  return MEDIA_OK;  // no audio in this system
}

}  // extern "C"

// ---- Raw-event callbacks of the video module's channels --------------------------------------

int CMediaService::OnVideoCallBack(void *hMmv, uint32_t uiEvent, void *pvUserData, void *pvData,
                                   uint32_t uiLength) {
  if (pvUserData == nullptr) return 1;
  if (uiEvent == kMediaEventVxeNotify) {
    // The engine notification is handled later on the media task; the post copies the payload.
    CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
    if (pMsg != nullptr) {
      (void)pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_DO_VXE_NTF, 0, 0, kMediaEventVxeNotify, 0,
                                   pvData, pvData == nullptr ? 0 : uiLength, MEDIA_APP_NAME,
                                   kMediaModuleService, MEDIA_APP_NAME, kMediaModuleVideo,
                                   kMediaMsgPriority);
    }
    return 0;
  }
  return ReportRawEvent(kMediaNtfTypeVideo, hMmv, uiEvent, pvUserData, pvData, uiLength);
}

int CMediaService::OnDataCallBack(void *hMmv, uint32_t uiEvent, void *pvUserData, void *pvData,
                                  uint32_t uiLength) {
  if (pvUserData == nullptr) return 1;
  return ReportRawEvent(kMediaNtfTypeData, hMmv, uiEvent, pvUserData, pvData, uiLength);
}

// ---- Trampolines of the video module's further callbacks -------------------------------------
// Each forwards to its service-level hook when one is set; nothing in the system sets them.

void CMediaService::OnCoderHandleActionCallback(uint32_t uiResult, tagMMVCODECINFO *pstInfo) {
  const MediaCoderActionHook pfnHook = g_stMediaServiceHooks.pfnCoderHandleAction;
  if (pfnHook == nullptr) return;
  _tagMediaCoderInfo stInfo = {};
  if (pstInfo != nullptr) {
    MediaConvertMediaType2ChannelType(&stInfo, pstInfo->enMediaType);
    stInfo.uiWord1 = pstInfo->uiWord1;
    stInfo.uiWord2 = pstInfo->uiWord2;
    stInfo.ulWord3 = pstInfo->ulWord3;
    stInfo.uiWord4 = pstInfo->uiWord4;
  }
  const int iRet = pfnHook(uiResult, &stInfo);
  if (iRet != 0) MEDIA_LOG_ERR("g_pfnCoderHandleActionCallback fail, iRet : %d", iRet);
}

void CMediaService::OnVelIFrameCallBack() {
  const MediaVoidHook pfnHook = g_stMediaServiceHooks.pfnVelIFrame;
  if (pfnHook == nullptr) return;
  const int iRet = pfnHook();
  if (iRet != 0) MEDIA_LOG_ERR("g_pfnVelIFrameCallBack fail, iRet : %d", iRet);
}

void CMediaService::OnDataIAuxEncCodecCallBack(uint32_t uiResult,
                                               tagMMV_DATA_AUX_ENC_REPORT_INFO *pstInfo) {
  const MediaAuxEncReportHook pfnHook = g_stMediaServiceHooks.pfnAuxEncReport;
  if (pfnHook == nullptr) return;
  uint32_t auiWords[4] = {};
  if (pstInfo != nullptr) {
    for (size_t i = 0; i < 4; ++i)
      auiWords[i] = pstInfo->auiWord[i];
  }
  const int iRet = pfnHook(uiResult, auiWords);
  if (iRet != 0) MEDIA_LOG_ERR("aux encoder report hook fail, iRet : %d", iRet);
}

void CMediaService::OnVelSecCapsCallBack() {
  const MediaVoidHook pfnHook = g_stMediaServiceHooks.pfnVelSecCaps;
  if (pfnHook == nullptr) return;
  const int iRet = pfnHook();
  if (iRet != 0) MEDIA_LOG_ERR("g_pfnVelSecCapsCallBack fail, iRet : %d", iRet);
}

void CMediaService::OnVelMtuCallBack() {
  const MediaVoidHook pfnHook = g_stMediaServiceHooks.pfnVelMtu;
  if (pfnHook == nullptr) return;
  const int iRet = pfnHook();
  if (iRet != 0) MEDIA_LOG_ERR("g_pfnVelMtuCallBack fail, iRet : %d", iRet);
}

void CMediaService::OnLocalFrameCallBack(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                         uint32_t uiLength) {
  const MediaFrameHook pfnHook = g_stMediaServiceHooks.pfnLocalFrame;
  if (pfnHook != nullptr) pfnHook(uiWidth, uiHeight, pcFrame, uiLength);
}

void CMediaService::OnRemoteFrameCallBack(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                          uint32_t uiLength) {
  const MediaFrameHook pfnHook = g_stMediaServiceHooks.pfnRemoteFrame;
  if (pfnHook != nullptr) pfnHook(uiWidth, uiHeight, pcFrame, uiLength);
}

void CMediaService::OnDataFrameCallBack(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                        uint32_t uiLength) {
  const MediaFrameHook pfnHook = g_stMediaServiceHooks.pfnDataFrame;
  if (pfnHook != nullptr) pfnHook(uiWidth, uiHeight, pcFrame, uiLength);
}

void CMediaService::OnTakePictureCallBack(void *pvData, uint32_t uiLength) {
  const MediaTakePictureHook pfnHook = g_stMediaServiceHooks.pfnTakePicture;
  if (pfnHook != nullptr) pfnHook(pvData, uiLength);
}
