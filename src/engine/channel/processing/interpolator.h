// The scaler's interpolator description (held and destroyed by the resampler; nothing in this
// system calls its operations).
#ifndef LUMORA_ENGINE_CHANNEL_PROCESSING_INTERPOLATOR_H
#define LUMORA_ENGINE_CHANNEL_PROCESSING_INTERPOLATOR_H

#include <cstdint>

#include "engine/channel/processing/video_conversion.h"

namespace vxe_engine {
namespace channel {

enum interpolatorType : int32_t {
  kBilinear = 0,
};

class interpolator {
 public:
  interpolator() = default;
  ~interpolator() = default;

  // 0 when src equals dst and is I420, IYUV or YV12; else -1.
  static int SupportedVideoType(VideoType eSrc, VideoType eDst);
  // Clears isSet; 0 (and the sizes stored, isSet 1) for type 0, four non-zero sizes and a
  // supported type pair; else -1.
  int Set(uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiDstWidth, uint32_t uiDstHeight,
          VideoType eSrc, VideoType eDst, interpolatorType eType);
  // Type 0: method 0 and 1; any other: 0, nothing changes.
  int Method(interpolatorType eType);

  uint32_t method = 0;
  uint32_t srcWidth = 0;
  uint32_t srcHeight = 0;
  uint32_t dstWidth = 0;
  uint32_t dstHeight = 0;
  uint32_t isSet = 0;
};

}  // namespace channel
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_PROCESSING_INTERPOLATOR_H
