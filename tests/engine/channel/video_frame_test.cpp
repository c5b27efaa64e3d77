#include "engine/channel/core/video_frame.h"

#include <gtest/gtest.h>

namespace vxe_engine {
namespace {

using channel::VideoFrame;

TEST(ChannelVideoFrame, StartsEmpty) {
  VideoFrame stFrame;
  EXPECT_EQ(stFrame._buffer, nullptr);
  EXPECT_EQ(stFrame._rawType, static_cast<uint32_t>(kVideoUnknown));
  EXPECT_EQ(stFrame._fastMotionState, 1u);
}

}  // namespace
}  // namespace vxe_engine
