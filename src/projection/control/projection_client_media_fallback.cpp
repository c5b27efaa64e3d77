// Fall-backs of the connection's media session for a build without the client's media side:
// each reports failure (or does nothing), so that sharing refuses to start rather than pretend.
// They are weak: the media side's own definitions replace them, and so do the tests' doubles.
#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

#define PROJECTION_MEDIA_FALLBACK __attribute__((weak))

PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientRtpAdapterUninit(void) {
  return PROJECTION_E_OK;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientRtpSetAudioSwitch(uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientMediaDataPlayStart(void) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientMediaDataPlayStop(void) {
  return PROJECTION_E_OK;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientSetLocalVideoCaps(void) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientRegAuxDataCallback(MEDIA_VEL_AUX_SEND_FUNC) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t
ProjectionClientRegMouseCallback(MEDIA_VEL_MOUSE_SEND_FUNC, MEDIA_VEL_FRAME_MOVE_STATE_FUNC) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK int ProjectionClientSendVelAuxDataFn(uint8_t *, uint32_t, void *,
                                                               void *) {
  return -1;
}
PROJECTION_MEDIA_FALLBACK int ProjectClientMouseDataSendFn(uint8_t *, uint32_t) {
  return -1;
}
PROJECTION_MEDIA_FALLBACK int ProjectionClientSetMoveStateFn(uint32_t) {
  return -1;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientCreateSession(const void *, uint32_t *) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientGetLocalCaps(void *) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientMediaSetCommonCaps(uint32_t, const void *,
                                                                      uint32_t, int32_t *,
                                                                      uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientOpenMediaChannel(uint32_t, uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientCloseMediaChannel(void) {
  return PROJECTION_E_OK;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientUpdateMediaChannel(uint32_t, uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientDetectScreenChange(void) {
  return 0;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientFlowControl(uint32_t, uint32_t, uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientFrameControl(uint32_t, uint32_t, uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint16_t ProjectionClientMtuControl(uint32_t) {
  return 1;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientForceSendIFrame(uint32_t) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionSetMouseHiddenState(uint32_t) {
  return PROJECTION_E_OK;  // no pointer to show without the media side
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientSetMouseShape(uint32_t) {
  return PROJECTION_E_OK;  // no pointer to show without the media side
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientDeleteSession(uint32_t) {
  return PROJECTION_E_OK;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientGetRealtimeEncParam(uint32_t *) {
  return PROJECTION_E_FAILED;
}
PROJECTION_MEDIA_FALLBACK uint32_t ProjectionClientGetFinalEncParam(uint32_t *) {
  return PROJECTION_E_FAILED;
}
