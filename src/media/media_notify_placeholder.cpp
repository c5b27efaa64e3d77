// Placeholder bodies of the service's module callbacks until notification dispatch is built
// beside this file: the raw channel events and the module hooks are accepted and dropped.
// Notification dispatch replaces this file.
#include "media/media_service.h"

int CMediaService::OnVideoCallBack(void *, uint32_t, void *, void *, uint32_t) {
  return 0;
}
int CMediaService::OnDataCallBack(void *, uint32_t uiEvent, void *, void *, uint32_t) {
  if (uiEvent == MMV_ERROR_START_SEND_ERROR) MEDIA_LOG_INFO("MMV_ERROR_START_SEND_ERROR");
  return 0;
}
void CMediaService::OnCoderHandleActionCallback(uint32_t, tagMMVCODECINFO *) {}
void CMediaService::OnVelIFrameCallBack() {}
void CMediaService::OnDataIAuxEncCodecCallBack(uint32_t, tagMMV_DATA_AUX_ENC_REPORT_INFO *) {}
void CMediaService::OnVelSecCapsCallBack() {}
void CMediaService::OnVelMtuCallBack() {}
void CMediaService::OnLocalFrameCallBack(uint32_t, uint32_t, char *, uint32_t) {}
void CMediaService::OnRemoteFrameCallBack(uint32_t, uint32_t, char *, uint32_t) {}
void CMediaService::OnDataFrameCallBack(uint32_t, uint32_t, char *, uint32_t) {}
void CMediaService::OnTakePictureCallBack(void *, uint32_t) {}
