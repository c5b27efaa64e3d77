// Removing the channel encoder's external encoder: the built-in encoder takes the payload type
// back at the rate the coding module runs at, and a payload type without one is refused.
#include <gtest/gtest.h>

#include "engine/channel/encoder_test_util.h"

namespace vxe_engine {
namespace {

using encoder_test::EncoderRig;
using encoder_test::ScriptedEncoder;
using encoder_test::SoftCodec;

TEST(EncoderExternal, DeregisteringPutsTheBuiltInEncoderBack) {
  ScriptedEncoder scripted;  // outlives the encoder
  EncoderRig rig;
  rig.SetUp(SoftCodec(64, 64), &scripted);
  ASSERT_EQ(0, rig.Deliver(1));
  ASSERT_EQ(1u, scripted.Calls().size());
  EXPECT_EQ(-1, rig.encoder->DeRegisterExternalEncoder(97)) << "nothing registered for 97";
  ASSERT_EQ(0, rig.Deliver(2));
  EXPECT_EQ(2u, scripted.Calls().size()) << "a refused removal changes nothing";

  ASSERT_EQ(0, rig.encoder->DeRegisterExternalEncoder(96));
  VideoCodec current{};
  ASSERT_EQ(0, rig.encoder->GetEncoder(current));
  EXPECT_EQ(96, current.plType) << "the send codec stays registered";
  EXPECT_EQ(kVideoCodecH264Soft, current.codecType);
  for (int64_t llRender = 3; llRender < 6; ++llRender)
    ASSERT_EQ(0, rig.Deliver(llRender));
  EXPECT_EQ(2u, scripted.Calls().size()) << "the removed encoder gets no frame";
  EXPECT_TRUE(rig.sink.WaitFrames(1)) << "the built-in encoder codes the frames";
}

}  // namespace
}  // namespace vxe_engine
