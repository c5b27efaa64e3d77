// An in-place filter of each captured I420 picture, installed on a capturer or a channel
// encoder (nothing in this system installs one).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_EFFECT_FILTER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_EFFECT_FILTER_H

#include <cstdint>

namespace vxe_engine {

class ViEEffectFilter {
 public:
  // The picture's length in bytes, its buffer, its 90 kHz time stamp (low 32 bits), width and
  // height; the filter may change the pixels within the length. The result is not used.
  virtual int Transform(int iSize, uint8_t *pucFrame, unsigned int uiTimeStamp,
                        unsigned int uiWidth, unsigned int uiHeight) = 0;
  virtual ~ViEEffectFilter() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_EFFECT_FILTER_H
