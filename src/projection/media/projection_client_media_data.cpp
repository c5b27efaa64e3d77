// The media-data side: frames and sound handed in by the app. Frames and sound are accepted only
// while sharing, which this build never reaches; a frame handed in is always released.
#include "projection/projection_internal.h"
#include "shims/cv_pixel_buffer.h"

uint32_t ProjectionClientMediaDataInit(void) {
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientMediaDataUninit(void) {
  return PROJECTION_E_OK;
}

void ProjectionClientFreeIosVideoData(void *pFrame) {
  if (pFrame != nullptr) CVBufferRelease(static_cast<CVPixelBufferRef>(pFrame));
}

uint32_t ProjectionClientVideoDataPush(void *pFrame, uint32_t, uint32_t, uint32_t) {
  ProjectionClientFreeIosVideoData(pFrame);
  PC_LOG_ERR("video data refused: no media data queue");
  return PROJECTION_E_FAILED;
}

uint32_t ProjectionClientAudioDataPush(const char *, uint32_t) {
  PC_LOG_ERR("audio data refused: no media data queue");
  return PROJECTION_E_FAILED;
}
