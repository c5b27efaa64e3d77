// The RTP/RTCP module's configuration slots: borrowed senders, the periodic jitter report and its
// time-stamp mode, sender identity written into the packets, CSRC fan-out and the recording hooks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/rtp_rtcp/rtcp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

struct ModuleDeleter {
  void operator()(ModuleRtpRtcpImpl *p) const { RtpRtcp::DestroyRtpRtcp(p); }
};
using ModulePtr = std::unique_ptr<ModuleRtpRtcpImpl, ModuleDeleter>;

ModulePtr NewModule(int32_t iId, RecordingTransport *pTransport) {
  ModulePtr module(RtpRtcp::CreateRtpRtcp(iId, 0, 2));
  EXPECT_EQ(module->InitSender(), 0);
  EXPECT_EQ(module->RegisterSendPayload("H264", 96, 90000, 1, 0), 0);
  if (pTransport != nullptr) {
    EXPECT_EQ(module->RegisterSendTransport(pTransport), 0);
  }
  EXPECT_EQ(module->SetH264PacketizationMode(kH264SingleMode), 0);
  return module;
}

const Bytes kFrame = {0, 0, 0, 1, 0x41, 1, 2, 3, 4, 5, 6, 7};

int32_t AppLength(RTCPSender *pSender) {
  uint8_t aucPacket[64] = {};
  return pSender->BuildAPP(aucPacket, sizeof aucPacket);
}

uint32_t Word(const Bytes &p, size_t uiAt) {
  return (uint32_t{p[uiAt]} << 24) | (uint32_t{p[uiAt + 1]} << 16) | (uint32_t{p[uiAt + 2]} << 8) |
         p[uiAt + 3];
}

}  // namespace

// APP data and sends go to a lent RTCP sender while it is lent, and back to the own one after.
TEST(EngineRtpModuleSlots, BorrowedRtcpSenderTakesTheAppData) {
  ModulePtr module = NewModule(0x00010002, nullptr);
  RTCPSender lent(7);
  EXPECT_EQ(module->DecoderGetRTCPStatus(), 0) << "nothing lent";
  ASSERT_EQ(module->RegisterRtcpSender(&lent), 0);
  EXPECT_EQ(module->DecoderGetRTCPStatus(), 0) << "lent, RTCP off";
  ASSERT_EQ(lent.SetRTCPStatus(kRtcpNonCompound), 0);
  EXPECT_EQ(module->DecoderGetRTCPStatus(), kRtcpNonCompound);

  ASSERT_EQ(module->SendNewEstNetState(1, 2, 3, 4), 0);
  EXPECT_EQ(AppLength(&lent), 20);
  EXPECT_EQ(AppLength(module->GetRtcpSender()), -1) << "the own sender got nothing";

  ASSERT_EQ(module->DeregisterRtcpSender(), 0);
  EXPECT_EQ(module->DecoderGetRTCPStatus(), 0);
  ASSERT_EQ(module->SendJitterAPPReport(1, 2, 3, 4), 0);
  EXPECT_EQ(AppLength(module->GetRtcpSender()), 20);
}

// Process sends a pending jitter report only when the rate limiter and the time-stamp mode allow
// it; a refused one is dropped (the pending flag is cleared either way).
struct JitterCase {
  int iPending;
  int iTsMode;
  bool bSentAtFirst;
};
class EngineRtpModuleJitter : public ::testing::TestWithParam<JitterCase> {};

TEST_P(EngineRtpModuleJitter, ProcessSendsThePendingReport) {
  const JitterCase &c = GetParam();
  ModulePtr module = NewModule(1, nullptr);
  ASSERT_EQ(module->SetTSMode(c.iTsMode), 0);
  module->ExtendRTPNextFrame(c.iPending);
  ASSERT_EQ(module->ProcessAt(5000), 0);
  uint8_t aucPacket[64] = {};
  const int32_t iLen = module->GetRtcpSender()->BuildAPP(aucPacket, sizeof aucPacket);
  EXPECT_EQ(iLen, c.bSentAtFirst ? 20 : -1);
  if (c.bSentAtFirst) {
    EXPECT_EQ(aucPacket[0], 0x80 + kAppSubTypeJitter);
  }
  // The flag was cleared: a later run with nothing pending sends nothing new.
  ASSERT_EQ(module->SetTSMode(1), 0);
  ASSERT_EQ(module->SetRTCPApplicationSpecificData(3, kQvggName, aucPacket, 0), 0);
  ASSERT_EQ(module->ProcessAt(6000), 0);
  ASSERT_EQ(module->GetRtcpSender()->BuildAPP(aucPacket, sizeof aucPacket), 12);
  EXPECT_EQ(aucPacket[0], 0x80 + 3) << "no jitter report replaced the marker";
}

const JitterCase kJitterCases[] = {
    {1, 1, true},   // pending, time-stamp mode on
    {1, 0, false},  // time-stamp mode 0 stops the report
    {0, 1, false},  // nothing pending
};
INSTANTIATE_TEST_SUITE_P(Cases, EngineRtpModuleJitter, ::testing::ValuesIn(kJitterCases));

// A refused report (150 ms after the last one) is dropped, not sent on the next run.
TEST(EngineRtpModuleSlots, JitterReportTooSoonIsDropped) {
  ModulePtr module = NewModule(1, nullptr);
  module->ExtendRTPNextFrame(1);
  ASSERT_EQ(module->ProcessAt(1000), 0);
  const uint8_t aucNone[4] = {};
  ASSERT_EQ(module->SetRTCPApplicationSpecificData(3, kQvggName, aucNone, 4), 0);
  module->ExtendRTPNextFrame(1);
  ASSERT_EQ(module->ProcessAt(1150), 0);
  ASSERT_EQ(module->ProcessAt(1300), 0);
  EXPECT_EQ(AppLength(module->GetRtcpSender()), 16) << "the marker is still the last APP data";
}

// The start time stamp, sequence number and CSRCs set on the module appear in the packets.
TEST(EngineRtpModuleSlots, IdentityReachesThePackets) {
  RecordingTransport t;
  ModulePtr module = NewModule(1, &t);
  ASSERT_EQ(module->SetStartTimestamp(0xFFFFFF00u), 0);
  EXPECT_EQ(module->StartTimestamp(), 0xFFFFFF00u);
  ASSERT_EQ(module->SetSequenceNumber(0xFFFF), 0);
  EXPECT_EQ(module->SequenceNumber(), 0xFFFF);
  const uint32_t auiCsrcs[2] = {0x11111111u, 0x22222222u};
  ASSERT_EQ(module->SetCSRCs(auiCsrcs, 2), 0);
  module->SetCSRCStatus(1);
  uint32_t auiOut[kRtpCsrcSize] = {};
  ASSERT_EQ(module->CSRCs(auiOut), 2);
  EXPECT_EQ(auiOut[1], 0x22222222u);
  EXPECT_EQ(module->SendPayloadType(), -1) << "none sent yet";

  for (uint32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(module->SendOutgoingData(kVideoFrameRef, 96, 0x200 * i, kFrame.data(),
                                       static_cast<uint32_t>(kFrame.size())),
              0);
  }
  const auto packets = t.Packets();
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0][0] & 0x0F, 2) << "CSRC count";
  EXPECT_EQ(Word(packets[0], 12), 0x11111111u);
  EXPECT_EQ((packets[0][2] << 8) | packets[0][3], 0xFFFF);
  EXPECT_EQ((packets[1][2] << 8) | packets[1][3], 0) << "wraps";
  EXPECT_EQ(Word(packets[0], 4), 0xFFFFFF00u);
  EXPECT_EQ(Word(packets[1], 4), 0x100u) << "start plus capture time, modulo 2^32";
  EXPECT_EQ(Word(packets[0], 8), module->SSRC());
  EXPECT_EQ(module->SendPayloadType(), 96);
}

// A parent's CSRCs and camera delay go to its children; unsent socket bytes come from the last
// child, -1 without children.
TEST(EngineRtpModuleSlots, FanOutSettersReachTheChildren) {
  struct BacklogTransport : RecordingTransport {
    int GetSocketUnsentDataLen() override { return 1234; }
  } backlog;
  ModulePtr parent = NewModule(1, &backlog), child = NewModule(2, &backlog);
  EXPECT_EQ(parent->GetSocketUnsentDataLen(), -1) << "only children are asked";
  ASSERT_EQ(child->RegisterDefaultModule(parent.get()), 0);
  const uint32_t auiCsrcs[3] = {1, 2, 3};
  ASSERT_EQ(parent->SetCSRCs(auiCsrcs, 3), 0);
  uint32_t auiOut[kRtpCsrcSize] = {};
  EXPECT_EQ(child->CSRCs(auiOut), 3);
  EXPECT_EQ(parent->CSRCs(auiOut), 0) << "the parent's own sender is not called";
  EXPECT_EQ(parent->SetCameraDelay(40), 0);
  EXPECT_EQ(parent->GetSocketUnsentDataLen(), 1234);
  ASSERT_EQ(child->DeRegisterDefaultModule(), 0);
  EXPECT_EQ(parent->GetSocketUnsentDataLen(), -1);
}

// The codec record is kept up to its 352 bytes; nothing is recorded and no key frame is asked for.
TEST(EngineRtpModuleSlots, RecordingHooksKeepTheCodecRecordOnly) {
  ModulePtr module = NewModule(1, nullptr);
  std::vector<uint8_t> record(400);
  for (size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<uint8_t>(i);
  uint8_t aucOut[ModuleRtpRtcpImpl::kCodecRecordBytes] = {};
  EXPECT_EQ(module->RecordCodecInfo(aucOut), 0u);
  ASSERT_EQ(module->SetRecordCodecInfo(record.data(), static_cast<uint32_t>(record.size())), 0);
  ASSERT_EQ(module->RecordCodecInfo(aucOut), ModuleRtpRtcpImpl::kCodecRecordBytes);
  EXPECT_EQ(aucOut[351], 351 & 0xFF);
  ASSERT_EQ(module->SetRecordCodecInfo(record.data(), 4), 0);
  ASSERT_EQ(module->RecordCodecInfo(aucOut), 4u);
  EXPECT_EQ(aucOut[4], 0) << "a shorter record leaves no stale bytes";
  EXPECT_EQ(module->SetRecordCodecInfo(nullptr, 8), -1);
  EXPECT_EQ(module->RecordOutgoingData(kVideoFrameKey, 96, 0, kFrame.data(),
                                       static_cast<uint32_t>(kFrame.size())),
            0);
  module->TranmistRawImage();
  EXPECT_EQ(module->IsRecordNeedIDR(), 0);
}

// The RTCP bandwidth share of a two-member session, from the senders' and receivers' shares.
struct RtcpBwCase {
  int iSending;
  uint32_t uiSenderBw, uiReceiverBw;
  int32_t iResult;
  uint32_t uiShare;
};
class EngineRtpModuleRtcpBw : public ::testing::TestWithParam<RtcpBwCase> {};

TEST_P(EngineRtpModuleRtcpBw, ShareFollowsTheTwoMemberRule) {
  const RtcpBwCase &c = GetParam();
  ModulePtr module = NewModule(1, nullptr);
  ASSERT_EQ(module->SetSendingStatus(c.iSending), 0);
  ASSERT_EQ(module->SetRtcpBwParams(c.uiSenderBw, c.uiReceiverBw), 0);
  EXPECT_EQ(module->CalcRtcpBw(), c.iResult);
  EXPECT_EQ(module->GetRtcpBw(), c.uiShare);
}

const RtcpBwCase kRtcpBwCases[] = {
    {0, 100, 300, -1, 0},                           // nobody sends: refused, share kept
    {1, 0, 101, 0, 50},                             // no senders' share: half the receivers'
    {1, 100, 300, 0, 200},                          // the senders' share is small: half the total
    {1, 300, 100, 0, 300},                          // it is large: all of it for the one sender
    {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu},  // the total does not wrap
};
INSTANTIATE_TEST_SUITE_P(Cases, EngineRtpModuleRtcpBw, ::testing::ValuesIn(kRtcpBwCases));

// A remote that takes our SSRC makes the module draw a new one, once per sending period, and
// give it to the RTCP sender; a forced SSRC is kept.
TEST(EngineRtpModuleSlots, SsrcCollisionDrawsANewSsrcOncePerPeriod) {
  ModulePtr module = NewModule(1, nullptr);
  const uint32_t uiFirst = module->SSRC();
  ASSERT_EQ(module->SetRemoteSSRC(uiFirst + 1), 0);
  EXPECT_EQ(module->SSRC(), uiFirst) << "no collision";
  ASSERT_EQ(module->SetRemoteSSRC(uiFirst), 0);
  const uint32_t uiSecond = module->SSRC();
  EXPECT_NE(uiSecond, uiFirst);
  EXPECT_EQ(module->GetRtcpSender()->SSRC(), uiSecond);
  ASSERT_EQ(module->SetRemoteSSRC(uiSecond), 0);
  EXPECT_EQ(module->SSRC(), uiSecond) << "one collision per sending period";
  ASSERT_EQ(module->SetSendingStatus(1), 0);
  ASSERT_EQ(module->SetRemoteSSRC(module->SSRC()), 0);
  EXPECT_NE(module->SSRC(), uiSecond) << "a new period handles the next collision";

  ASSERT_EQ(module->InitSender(), 0);
  ASSERT_EQ(module->SetSSRC(0x01020304u), 0);
  ASSERT_EQ(module->SetRemoteSSRC(0x01020304u), 0);
  EXPECT_EQ(module->SSRC(), 0x01020304u) << "a forced SSRC is not replaced";
}

// Send-session time: the open session's running time plus the closed ones (each closed session
// counted modulo 2^16 ms), for channel type 0 only.
struct SessionStep {
  int iStart;  // 1 start, 0 stop, -1 read only
  int64_t llAtMs;
  uint32_t uiExpected;
};
struct SessionCase {
  int32_t iChannelType;
  std::vector<SessionStep> steps;
};
class EngineRtpModuleSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(EngineRtpModuleSession, IntervalAccumulates) {
  const SessionCase &c = GetParam();
  ModulePtr module(RtpRtcp::CreateRtpRtcp(1, 0, c.iChannelType));
  for (const SessionStep &step : c.steps) {
    if (step.iStart >= 0) {
      ASSERT_EQ(module->SetSessionStartingAt(step.iStart, step.llAtMs), 0);
    }
    uint32_t uiOut = 0;
    ASSERT_EQ(module->GetSenderSessionTimeIntervalAt(uiOut, step.llAtMs), 0);
    EXPECT_EQ(uiOut, step.uiExpected) << "at " << step.llAtMs;
  }
}

const SessionCase kSessionCases[] = {
    {0,
     {{1, 1000, 0},
      {-1, 1500, 500},
      {0, 2000, 1000},
      {-1, 5000, 1000},
      {1, 10000, 1000},
      {-1, 10100, 1100}}},
    {0, {{1, 0, 0}, {0, 70000, 70000 & 0xFFFF}}},  // one closed session wraps at 16 bits
    {2, {{1, 1000, 0}, {0, 2000, 0}}},             // other channel types keep no time
};
INSTANTIATE_TEST_SUITE_P(Cases, EngineRtpModuleSession, ::testing::ValuesIn(kSessionCases));
