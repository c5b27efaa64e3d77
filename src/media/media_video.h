// CVideo: the adapter through which the media service reaches the video channel module. The
// service owns two of them, one for the main video and one for the data (second-video) channel.
// Only the operations that sessions call are declared so far; the commands that run them on the
// media task over the module come with the adapter itself. Until then every operation answers
// kVideoErr ("not available") and changes nothing, so a session never believes a channel was
// opened, closed or changed when it was not.
#ifndef LUMORA_MEDIA_MEDIA_VIDEO_H
#define LUMORA_MEDIA_MEDIA_VIDEO_H

#include <cstdint>

#include "media/media_api.h"
#include "media/media_video_params.h"

// The adapter's own failure (null argument, failed post, not available).
constexpr uint32_t kVideoErr = 0xFFFFFFFFu;

// Threads: sessions call these from the MEDIA_ callers' threads; the adapter itself serialises
// what it hands to the module on the media task.
class CVideo {
 public:
  CVideo() = default;
  virtual ~CVideo() = default;
  CVideo(const CVideo &) = delete;
  CVideo &operator=(const CVideo &) = delete;

  // Counted binding of the video and data sub-tunnels.
  virtual uint32_t StgInitSubTunnel();
  virtual uint32_t StgUninitSubTunnel();
  // Releases the sockets of a pre-open handle.
  virtual uint32_t PostClose(void *pHandle);
  // Closes the parts of a channel that the switch names, waiting until the close has run.
  virtual uint32_t Close(void **ppHandle, uint32_t uiSwitch);
  // Frees the channel instance and sets *ppHandle to null; kVideoErr without a handle.
  virtual uint32_t CloseVideoHandle(void **ppHandle);
  // Queues a codec change of the channel (direction 0x4 encoder, 0x8 decoder).
  virtual uint32_t UpdateCodec(void *pHandle, CMediaVideoParams *pParams, uint32_t uiDirection);
  // Passes the encoder maximum capability on to the channel.
  virtual uint32_t SetEncoderMaxCap(void *pHandle, const tagMEDIA_S_ENCODER_MAX_CAP *pstCap);
};

#endif  // LUMORA_MEDIA_MEDIA_VIDEO_H
