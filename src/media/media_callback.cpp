// Second-video event translation: one raw event of a projection channel (the video module's own
// numbering and payload) becomes an application event with a typed body, reported to the
// registered callback. Media information (event 22) is stored in the session instead, TMMBR
// information (event 28) also. The payloads' layouts are the video module's event records; each
// is read whole into local words before a field is used.
#include <cstring>
#include <string>

#include "media/media_internal.h"
#include "media/media_notify.h"
#include "media/media_service.h"
#include "media/media_session.h"
#include "platform/plax.h"
#include "platform/plax_securec.h"

namespace {

// The video module's event ids that the translation knows.
constexpr uint32_t kEvtFrameSize = 8;
constexpr uint32_t kEvtNoReport9 = 9;
constexpr uint32_t kEvtNeedIFrame = 10;
constexpr uint32_t kEvtStartSendError = 11;
constexpr uint32_t kEvtStartRecvError = 12;
constexpr uint32_t kEvtNetQuality = 13;
constexpr uint32_t kEvtNetInfo = 14;
constexpr uint32_t kEvtCodecInfo = 15;
constexpr uint32_t kEvtIdrReceived = 16;
constexpr uint32_t kEvtIdrReset = 17;
constexpr uint32_t kEvtRefreshView = 18;
constexpr uint32_t kEvtDecodeSuccess = 19;
constexpr uint32_t kEvtRefreshPreview = 21;
constexpr uint32_t kEvtMediaInfo = 22;
constexpr uint32_t kEvtRecvFlowCtrlReq = 23;
constexpr uint32_t kEvtRecvFlowCtrlInd = 24;
constexpr uint32_t kEvtReinvite = 25;
constexpr uint32_t kEvtSendFlowCtrlReq = 26;
constexpr uint32_t kEvtIdrNoResCount = 27;
constexpr uint32_t kEvtTmmbr = 28;
constexpr uint32_t kEvtChr = 30;
constexpr uint32_t kEvtMultiFlowCtrlReq = 38;
constexpr uint32_t kEvtMultiFlowCtrlInd = 39;
constexpr uint32_t kEvtFirst = 8;
constexpr uint32_t kEvtSpan = 31;  // events 8 .. 39

// Payload sizes read, in bytes.
constexpr size_t kNetInfoLen = 24;
constexpr size_t kCodecNameMax = 32;  // the codec text of the 36-byte codec record
constexpr size_t kTmmbrLen = 12;

// Values of the translated bodies.
constexpr uint8_t kStreamKindData = 2;
constexpr uint8_t kIdrNeeded = 2;
constexpr uint8_t kIdrReceived = 1;
constexpr uint8_t kIdrReset = 0;
constexpr uint8_t kErrorStartSend = 1;
constexpr uint8_t kErrorStartRecv = 2;
constexpr uint8_t kViewAdd = 1;
constexpr uint8_t kViewRemove = 2;
constexpr uint32_t kChrKindActive = 65;
constexpr uint32_t kChrKindIdle = 66;
constexpr uint32_t kChannelTypeDataAux = 5;
constexpr const char *kIdrStreamText = "12";

// Payload word n (host order), read without assuming alignment.
uint32_t Word(const void *pvPayload, size_t uiIndex) {
  uint32_t uiValue = 0;
  memcpy(&uiValue, static_cast<const uint8_t *>(pvPayload) + uiIndex * sizeof(uint32_t),
         sizeof(uiValue));
  return uiValue;
}

CMediaService *Service() {
  return GetMediaServiceGlobal()->m_pMediaService;
}

// The session of an id, or null (with the handler's text) when there is none.
MediaSessionRef FindSession(uint32_t ulSsd, const char *pcNotFound) {
  CMediaService *pService = Service();
  MediaSessionRef pSession = pService == nullptr ? nullptr : pService->GetSessionById(ulSsd);
  if (pSession == nullptr) MEDIA_LOG_ERR("%s", pcNotFound);
  return pSession;
}

}  // namespace

CMediaCallBack *CMediaCallBack::GetCallBack() {
  static CMediaCallBack InStance;  // created on first use under the service mutex
  return &InStance;
}

extern "C" uint32_t MEDIA_DoSecondVideoCallBack(void *pvHandle, uint32_t uiEvent,
                                                const void *pvPayload) {
  _CallBackParams stParams;
  memset(&stParams, 0, sizeof(stParams));
  {
    // The translation runs under the service mutex; the application callback after it, so
    // that a callback that closes a channel (and waits for the media task) holds no lock the
    // task or another entry needs.
    MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
    if (uiEvent != kEvtNetQuality && uiEvent != kEvtNetInfo && uiEvent != kEvtMediaInfo) {
      MEDIA_LOG_INFO("handle:%p, event:%u", pvHandle, uiEvent);
    }
    CMediaCallBack *pCallBack = CMediaCallBack::GetCallBack();
    if (pCallBack == nullptr ||
        pCallBack->Translate(pvHandle, uiEvent, pvPayload, &stParams) != 0) {
      return MEDIA_OK;
    }
  }
  CMediaCallBack::Report(&stParams);
  return MEDIA_OK;
}

void CMediaCallBack::Report(_CallBackParams *pstParams) {
  if (pstParams == nullptr || pstParams->uiEventId == 0) return;
  if (MediaNotifyPrimary(pstParams) == 0 && pstParams->uiEventId == MEDIA_EVT_CHR_REPORT) {
    // The callback was removed meanwhile: nobody received the statistics copy.
    PLAX_MemFree(pstParams->unBody.stChr.pvStatistic);
  }
}

uint32_t CMediaCallBack::Translate(void *hMMV, uint32_t uiEvent, const void *pvPayload,
                                   _CallBackParams *pstParams) const {
  CMediaService *pService = Service();
  if (pService == nullptr || !MediaNotifyHasPrimary()) {
    MEDIA_LOG_ERR("The g_MediaService or g_pfnMEDIACallback is NULL\n");
    return 1;
  }
  _CallBackParams &stParams = *pstParams;
  memset(&stParams, 0, sizeof(stParams));
  uint32_t ulSsd = 0;
  if (hMMV != nullptr) {
    ulSsd = pService->GetSessionIdByDataHandle(hMMV);
  } else {
    MEDIA_LOG_ERR("The hMMV is NULL");
  }

  if (uiEvent - kEvtFirst > kEvtSpan) {
    MEDIA_LOG_DEBUG("EventId(%u) not support !", uiEvent);
    return 0;
  }
  switch (uiEvent) {
    case kEvtFrameSize:
      ProcessVideoFramesizeChange(1, ulSsd, pvPayload, stParams);
      break;
    case kEvtNoReport9:
    case kEvtRefreshPreview:
      break;
    case kEvtNeedIFrame:
      MEDIA_LOG_INFO("MMV_NEED_I_FRAME, ssD:%u", ulSsd);
      ProcessIdrRequest(ulSsd, uiEvent, stParams);
      break;
    case kEvtStartSendError:
    case kEvtStartRecvError:
      ProcessErrorInfo(ulSsd, uiEvent, stParams);
      break;
    case kEvtNetQuality:
      ProcessNetQuality(ulSsd, pvPayload, stParams);
      break;
    case kEvtNetInfo:
      ProcessNetInfo(ulSsd, pvPayload, stParams);
      break;
    case kEvtCodecInfo:
      ProcessCodecInfo(ulSsd, pvPayload, stParams);
      break;
    case kEvtIdrReceived:
      MEDIA_LOG_INFO("MMV_IDR_REQUEST_RECEIVED, ssD:%u", ulSsd);
      ProcessIdrRequest(ulSsd, uiEvent, stParams);
      break;
    case kEvtIdrReset:
      MEDIA_LOG_INFO("MMV_IDR_REQUEST_RESET, ssD:%u", ulSsd);
      ProcessIdrRequest(ulSsd, uiEvent, stParams);
      break;
    case kEvtRefreshView:
      ProcessRefreshView(ulSsd, pvPayload, stParams);
      break;
    case kEvtDecodeSuccess:
      ProcessDecodeSuccess(ulSsd, stParams);
      break;
    case kEvtMediaInfo:
      ProcessSaveSecondVideoRTParam(ulSsd, pvPayload);
      return 0;  // stored in the session, not reported
    case kEvtRecvFlowCtrlReq:
      MEDIA_LOG_INFO("MMV_RECV_FLOWCTRL_REQ, ssd:%u", ulSsd);
      ProcessRecvFlowCtrl(ulSsd, 1, pvPayload, stParams);
      break;
    case kEvtRecvFlowCtrlInd:
      MEDIA_LOG_INFO("MMV_RECV_FLOWCTRL_IND, ssd:%u", ulSsd);
      ProcessRecvFlowCtrl(ulSsd, 0, pvPayload, stParams);
      break;
    case kEvtReinvite:
      MEDIA_LOG_INFO("MMV_RECV_REINVITE_REQ, ssd:%u", ulSsd);
      ProcessReinvite(ulSsd, stParams);
      break;
    case kEvtSendFlowCtrlReq:
      MEDIA_LOG_INFO("MMV_SEND_FLOWCTRL_REQ, ssd:%u", ulSsd);
      ProcessSendFlowCtrl(ulSsd, pvPayload, stParams);
      break;
    case kEvtIdrNoResCount:
      MEDIA_LOG_INFO("MMV_IDR_NORES_COUNT, ssd:%u", ulSsd);
      ProcessNoResIdrCount(ulSsd, pvPayload, stParams);
      break;
    case kEvtTmmbr:
      ProcessVideoTmmbrInfo(ulSsd, pvPayload, stParams);
      break;
    case kEvtChr:
      ProcessVideoChr(ulSsd, pvPayload, stParams);
      break;
    case kEvtMultiFlowCtrlReq:
      ProcessRecvMultiFlowCtrl(ulSsd, 1, pvPayload, stParams);
      break;
    case kEvtMultiFlowCtrlInd:
      ProcessRecvMultiFlowCtrl(ulSsd, 0, pvPayload, stParams);
      break;
    default:
      MEDIA_LOG_DEBUG("EventId(%u) not support !", uiEvent);
      break;
  }
  return 0;
}

void CMediaCallBack::ProcessVideoFramesizeChange(uint32_t bIsData, uint32_t ulSsd,
                                                 const void *pvParam,
                                                 _CallBackParams &rstParams) const {
  if (ulSsd == 0) {
    MEDIA_LOG_ERR("ulSsd is invalid");
    return;
  }
  rstParams.unBody.stFrameSize.ulSsd = ulSsd;
  rstParams.uiEventId = MEDIA_EVT_FRAMESIZE_CHANGE;
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pTmp is null");
    return;  // reported with width and height 0
  }
  const uint32_t uiWidth = Word(pvParam, 0);
  const uint32_t uiHeight = Word(pvParam, 1);
  MEDIA_LOG_INFO("ssd:%u, isdata:%u, framesize change:%u x %u", ulSsd, bIsData, uiWidth, uiHeight);
  rstParams.unBody.stFrameSize.uiWidth = uiWidth & 0xFFFFu;
  rstParams.unBody.stFrameSize.uiHeight = uiHeight & 0xFFFFu;
}

void CMediaCallBack::ProcessIdrRequest(uint32_t ulSsd, uint32_t uiEvent,
                                       _CallBackParams &rstParams) const {
  if (ulSsd == 0 || Service() == nullptr) {
    MEDIA_LOG_ERR("ulSsd is invalid or g_MediaService is null!");
    return;
  }
  if (FindSession(ulSsd, "The Session is not founded") == nullptr) return;
  tagMEDIA_CB_IDR_REQUEST &rBody = rstParams.unBody.stIdrRequest;
  rstParams.uiEventId = MEDIA_EVT_IDR_REQUEST;
  rBody.ulSsd = ulSsd;
  rBody.ucStreamKind = kStreamKindData;
  rBody.ucRequestKind = uiEvent == kEvtNeedIFrame    ? kIdrNeeded
                        : uiEvent == kEvtIdrReceived ? kIdrReceived
                                                     : kIdrReset;
  (void)memset_s(rBody.szStream, sizeof(rBody.szStream), 0, sizeof(rBody.szStream));
  if (strcpy_s(rBody.szStream, sizeof(rBody.szStream), kIdrStreamText) != 0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
}

void CMediaCallBack::ProcessErrorInfo(uint32_t ulSsd, uint32_t uiEvent,
                                      _CallBackParams &rstParams) const {
  if (ulSsd == 0 || Service() == nullptr) {
    MEDIA_LOG_ERR("ulSsd is invalid or g_MediaService is null!");
    return;
  }
  if (FindSession(ulSsd, "The Session is not founded") == nullptr) return;
  rstParams.uiEventId = MEDIA_EVT_START_ERROR;
  rstParams.unBody.stStartError.ulSsd = ulSsd;
  rstParams.unBody.stStartError.ucMediaKind = MEDIA_CB_MEDIA_KIND_SECOND_VIDEO;
  if (uiEvent == kEvtStartSendError) {
    MEDIA_LOG_INFO("MMV_ERROR_START_SEND_ERROR");
    rstParams.unBody.stStartError.ucErrorKind = kErrorStartSend;
  } else {
    MEDIA_LOG_INFO("MMV_ERROR_START_RECV_ERROR");
    rstParams.unBody.stStartError.ucErrorKind = kErrorStartRecv;
  }
}

void CMediaCallBack::ProcessNetQuality(uint32_t ulSsd, const void *pvParam,
                                       _CallBackParams &rstParams) const {
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is null!");
    return;
  }
  if (ulSsd == 0) {
    MEDIA_LOG_ERR("ulSsd is invalid");
    return;
  }
  rstParams.uiEventId = MEDIA_EVT_NET_QUALITY;
  rstParams.unBody.stNetQuality.ulSsd = ulSsd;
  rstParams.unBody.stNetQuality.ucQuality = static_cast<uint8_t>(Word(pvParam, 0) & 0xFFu);
}

void CMediaCallBack::ProcessNetInfo(uint32_t ulSsd, const void *pvParam,
                                    _CallBackParams &rstParams) const {
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is null!");
    return;
  }
  if (ulSsd == 0) {
    MEDIA_LOG_ERR("ulSsd is invalid");
    return;
  }
  uint8_t aucInfo[kNetInfoLen];
  (void)memcpy_s(aucInfo, sizeof(aucInfo), pvParam, kNetInfoLen);
  rstParams.uiEventId = MEDIA_EVT_NET_INFO;
  rstParams.unBody.stNetInfo.ulSsd = ulSsd;
  rstParams.unBody.stNetInfo.uiFirst = Word(aucInfo, 0);
  rstParams.unBody.stNetInfo.uiThird = Word(aucInfo, 1);
  rstParams.unBody.stNetInfo.uiFourth = Word(aucInfo, 2);
}

void CMediaCallBack::ProcessCodecInfo(uint32_t ulSsd, const void *pvParam,
                                      _CallBackParams &rstParams) const {
  if (ulSsd == 0 || pvParam == nullptr || Service() == nullptr) {
    MEDIA_LOG_ERR("input error, ssd(%u), param(%p)", ulSsd, pvParam);
    return;
  }
  if (FindSession(ulSsd, "The Session is not founded") == nullptr) return;
  tagMEDIA_CB_CODEC_INFO &rBody = rstParams.unBody.stCodecInfo;
  rstParams.uiEventId = MEDIA_EVT_CODEC_INFO;
  rBody.ulSsd = ulSsd;
  rBody.ucMediaKind = MEDIA_CB_MEDIA_KIND_SECOND_VIDEO;
  const uint32_t uiCodecType = Word(pvParam, 0);
  rBody.ucCodecType =
      (uiCodecType == 1 || uiCodecType == 2) ? static_cast<uint8_t>(uiCodecType) : 0;
  // The name is read within its 32-byte field, terminated or not.
  const char *pcName = static_cast<const char *>(pvParam) + sizeof(uint32_t);
  const std::string strName(pcName, strnlen(pcName, kCodecNameMax));
  if (strcpy_s(rBody.szCodecName, sizeof(rBody.szCodecName), strName.c_str()) != 0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  MEDIA_LOG_INFO("MMV_CODEC_INFO, codec type:%d, code name:%s", static_cast<int>(rBody.ucCodecType),
                 rBody.szCodecName);
}

void CMediaCallBack::ProcessRefreshView(uint32_t ulSsd, const void *pvParam,
                                        _CallBackParams &rstParams) const {
  if (ulSsd == 0 || pvParam == nullptr) {
    MEDIA_LOG_ERR("input error, ssd(%u), param(%p)", ulSsd, pvParam);
    return;
  }
  if (FindSession(ulSsd, "The Session is not founded") == nullptr) return;
  const bool bAdd = Word(pvParam, 0) != 0;
  MEDIA_LOG_INFO("%s",
                 bAdd ? "MMV_NEED_REFRESH_CAMERA_VIEW:ADD" : "MMV_NEED_REFRESH_CAMERA_VIEW:REMOVE");
  rstParams.uiEventId = MEDIA_EVT_REFRESH_VIEW;
  rstParams.unBody.stRefreshView.ulSsd = ulSsd;
  rstParams.unBody.stRefreshView.ucMediaKind = MEDIA_CB_MEDIA_KIND_SECOND_VIDEO;
  rstParams.unBody.stRefreshView.ucViewAction = bAdd ? kViewAdd : kViewRemove;
}

void CMediaCallBack::ProcessDecodeSuccess(uint32_t ulSsd, _CallBackParams &rstParams) const {
  if (ulSsd == 0) {
    MEDIA_LOG_ERR("input error, ssd(%u), param(%p)", ulSsd, static_cast<const void *>(nullptr));
    return;
  }
  if (FindSession(ulSsd, "The Session is not founded") == nullptr) return;
  rstParams.uiEventId = MEDIA_EVT_DECODE_SUCCESS;
  rstParams.unBody.stDecodeSuccess.ulSsd = ulSsd;
}

void CMediaCallBack::ProcessSaveSecondVideoRTParam(uint32_t ulSsd, const void *pvParam) const {
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is null !");
    return;
  }
  if (ulSsd == 0) {
    MEDIA_LOG_ERR("ulSsd is invalid !");
    return;
  }
  const MediaSessionRef pSession = FindSession(ulSsd, "The Session is not founded");
  if (pSession != nullptr) pSession->SessionSaveSecondVideoRTParam(pvParam);
}

namespace {

// The common checks of the channel-value events; the session, or null after the error line.
MediaSessionRef CheckChannelEvent(uint32_t ulSsd) {
  CMediaService *pService = Service();
  if (ulSsd == 0 || pService == nullptr) {
    MEDIA_LOG_ERR("ulSsd: %u, g_MediaService: %p", ulSsd, static_cast<void *>(pService));
    return nullptr;
  }
  return FindSession(ulSsd, "The Session is not founded !");
}

void FillChannelValue(uint32_t uiEventId, uint32_t ulSsd, uint32_t uiValue,
                      _CallBackParams &rstParams) {
  rstParams.uiEventId = uiEventId;
  rstParams.unBody.stChannelValue.ulSsd = ulSsd;
  rstParams.unBody.stChannelValue.uiChannelType = MEDIA_CB_CHANNEL_SECOND_VIDEO;
  rstParams.unBody.stChannelValue.uiValue = uiValue;
}

// The channel-value events need their payload word: an event without one is refused (the
// video module always sends it).
void ReportChannelWord(uint32_t uiEventId, uint32_t ulSsd, const void *pvParam,
                       _CallBackParams &rstParams) {
  if (CheckChannelEvent(ulSsd) == nullptr) return;
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is null!");
    return;
  }
  FillChannelValue(uiEventId, ulSsd, Word(pvParam, 0), rstParams);
}

}  // namespace

void CMediaCallBack::ProcessRecvFlowCtrl(uint32_t ulSsd, uint32_t bIsReq, const void *pvParam,
                                         _CallBackParams &rstParams) const {
  ReportChannelWord(bIsReq != 0 ? MEDIA_EVT_RECV_FLOWCTRL_REQ : MEDIA_EVT_RECV_FLOWCTRL_IND, ulSsd,
                    pvParam, rstParams);
}

void CMediaCallBack::ProcessSendFlowCtrl(uint32_t ulSsd, const void *pvParam,
                                         _CallBackParams &rstParams) const {
  ReportChannelWord(MEDIA_EVT_SEND_FLOWCTRL_REQ, ulSsd, pvParam, rstParams);
}

void CMediaCallBack::ProcessNoResIdrCount(uint32_t ulSsd, const void *pvParam,
                                          _CallBackParams &rstParams) const {
  ReportChannelWord(MEDIA_EVT_IDR_NORES_COUNT, ulSsd, pvParam, rstParams);
}

void CMediaCallBack::ProcessReinvite(uint32_t ulSsd, _CallBackParams &rstParams) const {
  if (CheckChannelEvent(ulSsd) == nullptr) return;
  FillChannelValue(MEDIA_EVT_REINVITE_REQ, ulSsd, 0, rstParams);
}

void CMediaCallBack::ProcessRecvMultiFlowCtrl(uint32_t ulSsd, uint32_t bIsReq, const void *pvParam,
                                              _CallBackParams &rstParams) const {
  CMediaService *pService = Service();
  if (ulSsd == 0 || pService == nullptr || pvParam == nullptr) {
    MEDIA_LOG_ERR("ulSsd: %u, g_MediaService: %p", ulSsd, static_cast<void *>(pService));
    return;
  }
  const MediaSessionRef pSession = FindSession(ulSsd, "The Session is not founded !");
  if (pSession == nullptr) return;
  const uint32_t uiCount = Word(pvParam, 0);
  if (uiCount >= MEDIA_CB_FLOWCTRL_MAX) {
    MEDIA_LOG_ERR("tmmbrNum too max [%u] !", uiCount);
    return;
  }
  tagMEDIA_CB_MULTI_FLOWCTRL &rBody = rstParams.unBody.stMultiFlowCtrl;
  rstParams.uiEventId =
      bIsReq != 0 ? MEDIA_EVT_RECV_MULTI_FLOWCTRL_REQ : MEDIA_EVT_RECV_MULTI_FLOWCTRL_IND;
  rBody.ulSsd = ulSsd;
  for (uint32_t i = 0; i < uiCount; ++i) {
    rBody.auiEntry[i][0] = 0;
    rBody.auiEntry[i][1] = Word(pvParam, 1 + 2 * i);
    rBody.auiEntry[i][2] = Word(pvParam, 2 + 2 * i);
  }
  rBody.uiCount = uiCount;
  MEDIA_LOG_DEBUG("data operation");
  const CMediaVideoParams *pParams = pSession->GetDataParamsPtr();
  if (pParams == nullptr) {
    MEDIA_LOG_ERR("Get Datarams fail");
    return;  // reported with channel type 0
  }
  rBody.uiChannelType = pParams->m_stEncoder.m_uiStreamSrcType == kMediaStreamSrcDataAux
                            ? kChannelTypeDataAux
                            : MEDIA_CB_CHANNEL_SECOND_VIDEO;
}

void CMediaCallBack::ProcessVideoTmmbrInfo(uint32_t ulSsd, const void *pvParam,
                                           _CallBackParams &rstParams) const {
  if (ulSsd == 0) {
    MEDIA_LOG_ERR("ulSsd is invalid");
    return;
  }
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is null");
    return;
  }
  uint8_t aucTmmbr[kTmmbrLen];
  (void)memcpy_s(aucTmmbr, sizeof(aucTmmbr), pvParam, kTmmbrLen);
  rstParams.uiEventId = MEDIA_EVT_TMMBR_INFO;
  rstParams.unBody.stTmmbr.uiValue1 = Word(aucTmmbr, 1);
  rstParams.unBody.stTmmbr.uiValue2 = Word(aucTmmbr, 2);
  rstParams.unBody.stTmmbr.uiValue0 = Word(aucTmmbr, 0);
  const MediaSessionRef pSession = FindSession(ulSsd, "The Session is not founded");
  if (pSession != nullptr) pSession->SessionSaveVideoTmmbrBandWidth(pvParam);
}

void CMediaCallBack::ProcessVideoChr(uint32_t ulSsd, const void *pvParam,
                                     _CallBackParams &rstParams) const {
  if (pvParam == nullptr || ulSsd == 0) return;
  if (FindSession(ulSsd, "The Session is not founded\n") == nullptr) return;
  void *pvCopy = PLAX_MemMalloc(MEDIA_CB_CHR_LEN);
  if (pvCopy == nullptr) {
    MEDIA_LOG_ERR("PLAX_MemMalloc error\n");
    return;
  }
  (void)memcpy_s(pvCopy, MEDIA_CB_CHR_LEN, pvParam, MEDIA_CB_CHR_LEN);
  rstParams.uiEventId = MEDIA_EVT_CHR_REPORT;
  rstParams.unBody.stChr.ulSsd = ulSsd;
  rstParams.unBody.stChr.uiKind = Word(pvParam, 0) != 0 ? kChrKindActive : kChrKindIdle;
  rstParams.unBody.stChr.pvStatistic = pvCopy;
  rstParams.unBody.stChr.uiLength = MEDIA_CB_CHR_LEN;
}
