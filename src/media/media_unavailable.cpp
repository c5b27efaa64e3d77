// The media control service is not part of this build yet. Every entry answers "not available":
// MEDIA_Init reports a failed start (1) and every other entry reports a service that is not
// initialised (2), so the product library links completely and never reports a media success
// it cannot deliver. MEDIA_GetVxevPolicy answers 0: no hardware codec is offered.
#include "media/media_api.h"

extern "C" {

uint32_t MEDIA_Init(const _MediaInit *pstMediaInit) {
  return pstMediaInit == nullptr ? MEDIA_ERR_PARAM : MEDIA_ERR_FAILED;
}

uint32_t MEDIA_SetLog(const tagMEDIA_LOG_PARAM *) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_SetSupportLog(const tagMEDIA_SUPPORT_LOG_PARAM *) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_Config(const _MediaConfig *) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_SetSecondVideoCaps(const tagMEDIA_SECOND_VIDEO_CAPS *) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_CreateSession(uint32_t, tagMEDIA_E_CALL_PROTOCOL, uint32_t, uint32_t *) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_DeleteSession(uint32_t) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_OpenChannel(uint32_t, const tagMEDIA_CHAN_PARAMS *) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_StartChannel(uint32_t, _MEDIA_CHANNEL_TYPE_E, _MEDIA_DIRECTION_E) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_UpdateChannel(uint32_t, const tagMEDIA_CHAN_PARAMS *) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_StopChannel(uint32_t, _MEDIA_CHANNEL_TYPE_E, _MEDIA_DIRECTION_E) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_CloseChannel(uint32_t, _MEDIA_CHANNEL_TYPE_E, _MEDIA_DIRECTION_E) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_SecondVideoControl(const tagMEDIA_SECOND_VIDEO_CONTROL *) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_SecondVideoOperate(const tagMEDIA_SECOND_VIDEO_OPERATE *) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_GetSessVideoStatistic(uint32_t, tagMEDIA_SESS_VIDEO_STATISTIC *) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_GetMicInputLevel(void *) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_SendIdr(uint32_t, uint32_t) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_SendMouseHiddenState(uint32_t, int32_t) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_SetVelAuxMTU(uint32_t, uint32_t) {
  return MEDIA_ERR_NOT_INIT;
}
uint32_t MEDIA_SetVelConfState(uint32_t) {
  return MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_GetIsSupportH264HW(int32_t *piSupport) {
  return piSupport == nullptr ? MEDIA_ERR_FAILED : MEDIA_ERR_NOT_INIT;
}

uint32_t MEDIA_GetVxevPolicy(void) {
  return 0;
}

}  // extern "C"
