// The frame kinds seen by the coding module, the packetiser and the RTP module: one definition
// for both layers.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FRAME_TYPE_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FRAME_TYPE_H

#include <cstdint>

namespace vxe_engine {

enum FrameType : uint32_t {
  kFrameEmpty = 0,
  kVideoFrameKey = 3,
  kVideoFrameNonRef = 4,  // non-reference delta frame ("NRD")
  kVideoFrameKind5 = 5,
  kVideoFrameRef = 6,  // reference delta frame, the ordinary delta frame
  kVideoFrameSpecial = 8,
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FRAME_TYPE_H
