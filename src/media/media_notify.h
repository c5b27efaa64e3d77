// Notifications of the media control service: the application callback's registration, the
// service's own notification record and notify function, the service-level hooks of the video
// module's further callbacks, and CMediaCallBack, which turns a raw second-video event into its
// application event.
//
// The raw-event callbacks CMediaService::OnVideoCallBack and CMediaService::OnDataCallBack and
// the nine hook trampolines are static members of the service class (media_service.h); their
// bodies are in media_notify.cpp.
#ifndef LUMORA_MEDIA_MEDIA_NOTIFY_H
#define LUMORA_MEDIA_MEDIA_NOTIFY_H

#include <cstdint>

#include "media/media_api.h"
#include "mmv/mmv_api.h"

// Notification record types.
constexpr uint32_t kMediaNtfTypeVideo = 2;  // built by OnVideoCallBack
constexpr uint32_t kMediaNtfTypeData = 3;   // built by OnDataCallBack

// The main-video engine notification that is re-posted to the media task, not reported.
constexpr uint32_t kMediaEventVxeNotify = 20;

// tagMediaserviceNtfStruct: one raw event of a channel, valid during the notify call only.
typedef struct tagMediaserviceNtfStruct {
  uint32_t uiType;   // kMediaNtfTypeVideo or kMediaNtfTypeData
  void *hMMV;        // the channel that raised the event
  uint32_t uiEvent;  // the video module's event id
  void *pvUserData;  // the CVideo (main video) or the CMediaSession (second video)
  void *pvData;      // the event's payload, owned by the video module; may be null
  uint32_t uiDataLen;
} tagMediaserviceNtfStruct;

typedef void (*MediaServiceNotifyFunc)(tagMediaserviceNtfStruct *pstNtf);

// Media_setNotifyCallback: flag 0 writes the primary slot (the callback every application event
// goes to), any other flag the extended slot (never called). Takes no lock of its own: the
// registration entries hold the service mutex.
void Media_setNotifyCallback(MEDIA_NOTIFY_CALLBACK pfnCallback, uint32_t uiFlag, void *pvUserData);

// Media_NotifyCallback: the service notify function; hands a raw event to the primary callback
// as application event 101 (type 2) or 102 (type 3). Any thread.
void Media_NotifyCallback(tagMediaserviceNtfStruct *pstNtf);

// The service notify function that the raw-event callbacks call (null until a registration
// installs Media_NotifyCallback). One for the process.
void MediaNotifySetServiceFunc(MediaServiceNotifyFunc pfnNotify);
MediaServiceNotifyFunc MediaNotifyGetServiceFunc();

// MediaNotifyPrimary: calls the primary callback, when one is registered, with its user data and
// the record. The slot is read once as a pair, so a callback is always called with the user
// data registered together with it. 1 when it was called, 0 when no callback is registered.
int MediaNotifyPrimary(_CallBackParams *pstParams);
bool MediaNotifyHasPrimary();

// ---- Service-level hooks of the video module's further callbacks ----------------------------
// Nothing in the system sets them; the trampolines forward to them only when set.

// _tagMediaCoderInfo: built for the codec-action hook.
typedef struct _tagMediaCoderInfo {
  uint32_t uiChannelType;
  uint32_t uiWord1;
  uint32_t uiWord2;
  uint64_t ulWord3;
  uint32_t uiSecondCode;
  uint32_t uiWord4;
} _tagMediaCoderInfo;

// The hooks take what the video module hands the trampolines.
typedef int (*MediaCoderActionHook)(uint32_t, _tagMediaCoderInfo *);
typedef int (*MediaVoidHook)(void);
typedef int (*MediaAuxEncReportHook)(uint32_t, const uint32_t *);
typedef void (*MediaFrameHook)(uint32_t, uint32_t, char *, uint32_t);
typedef void (*MediaTakePictureHook)(void *, uint32_t);

struct MediaServiceHooks {
  MediaCoderActionHook pfnCoderHandleAction;
  MediaVoidHook pfnVelIFrame;
  MediaAuxEncReportHook pfnAuxEncReport;
  MediaVoidHook pfnVelSecCaps;
  MediaVoidHook pfnVelMtu;
  MediaFrameHook pfnLocalFrame;
  MediaFrameHook pfnRemoteFrame;
  MediaFrameHook pfnDataFrame;
  MediaTakePictureHook pfnTakePicture;
};
// The hooks, null at load. Written only before the video module can call the trampolines (no
// setter exists in the system; tests set them).
extern MediaServiceHooks g_stMediaServiceHooks;

// MediaConvertMediaType2ChannelType: the channel type and second code of a media type of the
// video module (1 video, 2 aux, 3, 4 vel-aux, 5 data aux); 6 and 5, logged, for any other.
void MediaConvertMediaType2ChannelType(_tagMediaCoderInfo *pstOut, uint32_t enMediaType);

// ---- Second-video event translation -----------------------------------------------------------

// CMediaCallBack: turns one raw second-video event into its application event. No state; one
// instance for the process (GetCallBack). Translate runs under the service mutex, Report after
// it without (MEDIA_DoSecondVideoCallBack).
class CMediaCallBack {
 public:
  static CMediaCallBack *GetCallBack();

  // Translate: the event into *pstParams (uiEventId 0: nothing to report), storing what the
  // session keeps. 1 when the service object or the application callback is missing, else 0.
  uint32_t Translate(void *hMMV, uint32_t uiEvent, const void *pvPayload,
                     _CallBackParams *pstParams) const;
  // Report: hands a translated event to the application callback; a statistics copy nobody
  // received is released.
  static void Report(_CallBackParams *pstParams);

  void ProcessVideoFramesizeChange(uint32_t bIsData, uint32_t ulSsd, const void *pvParam,
                                   _CallBackParams &rstParams) const;
  void ProcessIdrRequest(uint32_t ulSsd, uint32_t uiEvent, _CallBackParams &rstParams) const;
  void ProcessErrorInfo(uint32_t ulSsd, uint32_t uiEvent, _CallBackParams &rstParams) const;
  void ProcessNetQuality(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessNetInfo(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessCodecInfo(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessRefreshView(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessDecodeSuccess(uint32_t ulSsd, _CallBackParams &rstParams) const;
  void ProcessSaveSecondVideoRTParam(uint32_t ulSsd, const void *pvParam) const;
  void ProcessRecvFlowCtrl(uint32_t ulSsd, uint32_t bIsReq, const void *pvParam,
                           _CallBackParams &rstParams) const;
  void ProcessRecvMultiFlowCtrl(uint32_t ulSsd, uint32_t bIsReq, const void *pvParam,
                                _CallBackParams &rstParams) const;
  void ProcessSendFlowCtrl(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessReinvite(uint32_t ulSsd, _CallBackParams &rstParams) const;
  void ProcessNoResIdrCount(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessVideoTmmbrInfo(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;
  void ProcessVideoChr(uint32_t ulSsd, const void *pvParam, _CallBackParams &rstParams) const;

 private:
  CMediaCallBack() = default;
};

#endif  // LUMORA_MEDIA_MEDIA_NOTIFY_H
