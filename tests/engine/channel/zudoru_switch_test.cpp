// The engine's ZudORU switch as the C interface sets it: VXE_V_Engine_SetZudORUMode must reach the
// periodic work of every RTP/RTCP module (no reports while it is on) and the coding module's drop
// decision (no frame dropped by the rate rules while it is on).
#include <gtest/gtest.h>

#include "engine/channel/encoder_test_util.h"
#include "engine/channel/vxe_v_api.h"
#include "engine/transport/rtp_rtcp/rtcp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

namespace vxe_engine {
namespace {

using encoder_test::EncoderRig;
using encoder_test::ScriptedEncoder;
using encoder_test::SoftCodec;

// Puts the switch back however a test ends.
struct SwitchGuard {
  ~SwitchGuard() { (void)VXE_V_Engine_SetZudORUMode(0); }
};

// Whether the module's RTCP sender holds an APP report (the jitter report is the only one a
// standalone module composes).
bool HoldsAppReport(ModuleRtpRtcpImpl &module) {
  uint8_t aucPacket[64] = {};
  return module.GetRtcpSender()->BuildAPP(aucPacket, sizeof aucPacket) > 0;
}

TEST(ZudoruSwitch, ReachesTheRtpModulesPeriodicWork) {
  SwitchGuard guard;
  std::unique_ptr<ModuleRtpRtcpImpl, void (*)(ModuleRtpRtcpImpl *)> module(
      static_cast<ModuleRtpRtcpImpl *>(RtpRtcp::CreateRtpRtcp(0x10001, 0, 2)),
      [](ModuleRtpRtcpImpl *p) { RtpRtcp::DestroyRtpRtcp(p); });
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(VXE_V_Engine_SetZudORUMode(1), 0u);
  module->ExtendRTPNextFrame(1);  // a jitter report is due
  ASSERT_EQ(module->ProcessAt(5000), 0);
  EXPECT_FALSE(HoldsAppReport(*module)) << "the switch is on: no report";
  EXPECT_EQ(module->TimeUntilNextProcessAt(5000), 10) << "the timers still run";
  ASSERT_EQ(VXE_V_Engine_SetZudORUMode(0), 0u);
  ASSERT_EQ(module->ProcessAt(5010), 0);
  EXPECT_TRUE(HoldsAppReport(*module)) << "off again: the pending report goes out";
}

TEST(ZudoruSwitch, ReachesTheCodingModulesDropDecision) {
  SwitchGuard guard;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(64, 64), &scripted);
  ASSERT_EQ(VXE_V_Engine_SetZudORUMode(1), 0u);
  ASSERT_EQ(0, rig.encoder->OnReceivedDropFrameRequest(0));  // "send slowly": drop the next frame
  ASSERT_EQ(0, rig.Deliver(1));
  EXPECT_EQ(scripted.Calls().size(), 1u) << "the switch is on: nothing is dropped";
  ASSERT_EQ(VXE_V_Engine_SetZudORUMode(0), 0u);
  ASSERT_EQ(0, rig.Deliver(2));
  EXPECT_EQ(scripted.Calls().size(), 1u) << "off: the request still pending drops this frame";
  ASSERT_EQ(0, rig.Deliver(3));
  EXPECT_EQ(scripted.Calls().size(), 2u);
}

}  // namespace
}  // namespace vxe_engine
