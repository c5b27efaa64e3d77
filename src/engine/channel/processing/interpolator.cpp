#include "engine/channel/processing/interpolator.h"

namespace vxe_engine {
namespace channel {

int interpolator::SupportedVideoType(VideoType eSrc, VideoType eDst) {
  if (eSrc != eDst) return -1;
  return (eSrc == kVideoTypeI420 || eSrc == kVideoTypeIYUV || eSrc == kVideoTypeYV12) ? 0 : -1;
}

int interpolator::Set(uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiDstWidth,
                      uint32_t uiDstHeight, VideoType eSrc, VideoType eDst,
                      interpolatorType eType) {
  isSet = 0;
  if (eType != kBilinear || uiSrcWidth == 0 || uiSrcHeight == 0 || uiDstWidth == 0 ||
      uiDstHeight == 0 || SupportedVideoType(eSrc, eDst) != 0) {
    return -1;
  }
  method = 0;
  srcWidth = uiSrcWidth;
  srcHeight = uiSrcHeight;
  dstWidth = uiDstWidth;
  dstHeight = uiDstHeight;
  isSet = 1;
  return 0;
}

int interpolator::Method(interpolatorType eType) {
  if (eType != kBilinear) return 0;
  method = 0;
  return 1;
}

}  // namespace channel
}  // namespace vxe_engine
