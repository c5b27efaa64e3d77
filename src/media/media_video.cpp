// The adapter's operations before the video channel module is reachable: each is refused.
#include "media/media_video.h"

#include "media/media_internal.h"

uint32_t CVideo::StgInitSubTunnel() {
  return kVideoErr;
}

uint32_t CVideo::StgUninitSubTunnel() {
  return kVideoErr;
}

uint32_t CVideo::PostClose(void *pHandle) {
  MEDIA_LOG_ERR("video channel module not available, PostClose(%p)", pHandle);
  return kVideoErr;
}

uint32_t CVideo::Close(void **ppHandle, uint32_t uiSwitch) {
  MEDIA_LOG_ERR("video channel module not available, Close(%p, %x)", static_cast<void *>(ppHandle),
                uiSwitch);
  return kVideoErr;
}

uint32_t CVideo::CloseVideoHandle(void **ppHandle) {
  MEDIA_LOG_ERR("video channel module not available, CloseVideoHandle(%p)",
                static_cast<void *>(ppHandle));
  return kVideoErr;
}

uint32_t CVideo::UpdateCodec(void *pHandle, CMediaVideoParams *pParams, uint32_t uiDirection) {
  MEDIA_LOG_ERR("video channel module not available, UpdateCodec(%p, %p, %u)", pHandle,
                static_cast<void *>(pParams), uiDirection);
  return kVideoErr;
}

uint32_t CVideo::SetEncoderMaxCap(void *pHandle, const tagMEDIA_S_ENCODER_MAX_CAP *pstCap) {
  MEDIA_LOG_ERR("video channel module not available, SetEncoderMaxCap(%p, %p)", pHandle,
                static_cast<const void *>(pstCap));
  return kVideoErr;
}
