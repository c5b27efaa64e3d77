// The RTP/RTCP module: the module tree and its fan-out order, MTU and overhead arithmetic, the
// periodic timing, statistics against what was sent, and the "QVGG" APP reports.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "engine/coding/video_codec_types.h"
#include "engine/transport/engine_rtp_test_util.h"
#include "engine/transport/rtp_rtcp/rtcp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine_test_clock.h"

using namespace vxe_engine;
using Bytes = std::vector<uint8_t>;

namespace {

struct ModuleDeleter {
  void operator()(ModuleRtpRtcpImpl *p) const { RtpRtcp::DestroyRtpRtcp(p); }
};
using ModulePtr = std::unique_ptr<ModuleRtpRtcpImpl, ModuleDeleter>;

ModulePtr NewModule(int32_t iId, Transport *pTransport) {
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

}  // namespace

// A parent with two children sends each frame once through each child, newest child first.
TEST(EngineRtpModuleTree, FanOutReachesEveryChildNewestFirst) {
  RecordingTransport tParent, tA, tB;
  ModulePtr parent = NewModule(1, &tParent), a = NewModule(2, &tA), b = NewModule(3, &tB);
  std::vector<uint32_t> order;
  struct OrderTransport : Transport {
    std::vector<uint32_t> *pOrder;
    int SendPacket(int, const void *p, int n, int, int, int) override {
      const auto *q = static_cast<const uint8_t *>(p);
      pOrder->push_back((uint32_t{q[8]} << 24) | (uint32_t{q[9]} << 16) | (q[10] << 8) | q[11]);
      return n;
    }
  } shared;
  shared.pOrder = &order;
  ASSERT_EQ(a->RegisterSendTransport(&shared), 0);
  ASSERT_EQ(b->RegisterSendTransport(&shared), 0);
  ASSERT_EQ(a->RegisterDefaultModule(parent.get()), 0);
  ASSERT_EQ(b->RegisterDefaultModule(parent.get()), 0);
  EXPECT_EQ(parent->NumberChildModules(), 2u);
  EXPECT_EQ(a->DefaultModuleRegistered(), 1);
  EXPECT_EQ(parent->DefaultModuleRegistered(), 0);
  ASSERT_EQ(parent->SendOutgoingData(kVideoFrameRef, 96, 0, kFrame.data(),
                                     static_cast<uint32_t>(kFrame.size())),
            0);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], b->SSRC()) << "the newest child first";
  EXPECT_EQ(order[1], a->SSRC());
  EXPECT_TRUE(tParent.Packets().empty()) << "the parent's own sender is not used";
  EXPECT_EQ(parent->PacketCountSent(), 0u);
  EXPECT_EQ(a->PacketCountSent(), 1u);

  // Fan-out setters reach the children.
  ASSERT_EQ(parent->SetH264PacketizationMode(kH264StapAMode), 0);
  EXPECT_EQ(a->GetRtpSender()->SetTargetMtu(1200), 0);

  // Re-parenting removes the child from the first parent.
  ModulePtr other = NewModule(4, nullptr);
  ASSERT_EQ(a->RegisterDefaultModule(other.get()), 0);
  EXPECT_EQ(parent->NumberChildModules(), 1u);
  EXPECT_EQ(other->NumberChildModules(), 1u);
  EXPECT_EQ(a->RegisterDefaultModule(nullptr), -1);
  EXPECT_EQ(a->RegisterDefaultModule(a.get()), -1) << "its own parent";

  // A parent destroyed while children remain leaves them without a parent.
  parent.reset();
  EXPECT_EQ(b->DefaultModuleRegistered(), 0);
  ASSERT_EQ(b->SendOutgoingData(kVideoFrameRef, 96, 0, kFrame.data(),
                                static_cast<uint32_t>(kFrame.size())),
            0);
  EXPECT_EQ(b->PacketCountSent(), 2u) << "one from the fan-out, one sent on its own";
  other.reset();
  EXPECT_EQ(a->DefaultModuleRegistered(), 0);
}

// A child re-parenting in a loop while its parent fans frames out: one documented lock order,
// so this ends (the run is bounded) and ThreadSanitizer sees no inversion.
TEST(EngineRtpModuleTree, ReparentingWhileTheParentSendsDoesNotDeadlock) {
  RecordingTransport t;
  ModulePtr p1 = NewModule(1, nullptr), p2 = NewModule(2, nullptr), child = NewModule(3, &t);
  ASSERT_EQ(child->RegisterDefaultModule(p1.get()), 0);
  std::atomic<bool> bStop{false};
  std::thread sender([&] {
    for (int i = 0; i < 300 && !bStop.load(); ++i) {
      (void)p1->SendOutgoingData(kVideoFrameRef, 96, static_cast<uint32_t>(i), kFrame.data(),
                                 static_cast<uint32_t>(kFrame.size()));
      (void)p2->SendOutgoingData(kVideoFrameRef, 96, static_cast<uint32_t>(i), kFrame.data(),
                                 static_cast<uint32_t>(kFrame.size()));
    }
  });
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(child->RegisterDefaultModule(i % 2 == 0 ? p2.get() : p1.get()), 0);
  }
  bStop = true;
  sender.join();
  EXPECT_EQ(p1->NumberChildModules() + p2->NumberChildModules(), 1u);
  EXPECT_EQ(child->DeRegisterDefaultModule(), 0);
  EXPECT_EQ(p1->NumberChildModules() + p2->NumberChildModules(), 0u);
}

// The coding layer's frame kinds are the module's own: a key frame of an encoded-frame record
// goes out marked as one.
TEST(EngineRtpModule, CodingFrameKindsAreTheModulesOwn) {
  static_assert(std::is_same<decltype(EncodedVideoData::frameType), FrameType>::value,
                "one frame-kind type for both layers");
  RecordingTransport transport;
  ModulePtr module = NewModule(1, &transport);
  const decltype(EncodedVideoData::frameType) eKind = kVideoFrameKey;
  const Bytes kIdrFrame = {0, 0, 0, 1, 0x65, 1, 2, 3};
  ASSERT_EQ(module->SendOutgoingData(eKind, 96, 0, kIdrFrame.data(),
                                     static_cast<uint32_t>(kIdrFrame.size())),
            0);
  ASSERT_EQ(transport.Packets().size(), 1u);
  EXPECT_EQ(transport.KeyFlags(), std::vector<int>{1});
}

// The fan-out calls each child with none of the parent's locks held: a child's transport that
// waits for another thread which registers a new child with the parent and counts its children
// sees that thread finish.
TEST(EngineRtpModuleTree, FanOutCallsChildrenWithoutTheParentsLocks) {
  ModulePtr parent = NewModule(1, nullptr);
  ModulePtr newcomer = NewModule(3, nullptr);
  struct WaitingTransport : Transport {
    ModuleRtpRtcpImpl *pParent = nullptr;
    ModuleRtpRtcpImpl *pNewcomer = nullptr;
    std::future<uint32_t> other;
    bool bOtherFinished = false;
    int SendPacket(int, const void *, int n, int, int, int) override {
      if (other.valid()) return n;
      other = std::async(std::launch::async, [this] {
        (void)pNewcomer->RegisterDefaultModule(pParent);
        return pParent->NumberChildModules();
      });
      bOtherFinished = other.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
      return n;
    }
  } transport;
  transport.pParent = parent.get();
  transport.pNewcomer = newcomer.get();
  ModulePtr child = NewModule(2, &transport);
  ASSERT_EQ(child->RegisterDefaultModule(parent.get()), 0);
  ASSERT_EQ(parent->SendOutgoingData(kVideoFrameRef, 96, 0, kFrame.data(),
                                     static_cast<uint32_t>(kFrame.size())),
            0);
  ASSERT_TRUE(transport.other.valid());
  EXPECT_EQ(transport.other.get(), 2u);
  EXPECT_TRUE(transport.bOtherFinished);
}

// A child destroyed while the parent's fan-out is inside it (a transport that takes long) is
// freed only after that call has returned.
TEST(EngineRtpModuleTree, AChildLeavingWaitsForTheFanOutCallIntoIt) {
  ModulePtr parent = NewModule(1, nullptr);
  struct SlowTransport : Transport {
    std::atomic<bool> bInside{false};
    std::atomic<bool> bRelease{false};
    int SendPacket(int, const void *, int n, int, int, int) override {
      bInside = true;
      (void)WaitFor([this] { return bRelease.load(); }, 3000);
      bInside = false;
      return n;
    }
  } transport;
  ModulePtr child = NewModule(2, &transport);
  ASSERT_EQ(child->RegisterDefaultModule(parent.get()), 0);
  std::thread sender([&] {
    (void)parent->SendOutgoingData(kVideoFrameRef, 96, 0, kFrame.data(),
                                   static_cast<uint32_t>(kFrame.size()));
  });
  ASSERT_TRUE(WaitFor([&] { return transport.bInside.load(); }));
  std::atomic<bool> bDestroyed{false};
  std::thread destroyer([&] {
    child.reset();
    EXPECT_FALSE(transport.bInside.load()) << "freed while the fan-out was inside it";
    bDestroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bDestroyed.load());
  EXPECT_EQ(parent->NumberChildModules(), 0u) << "it left the list at once";
  transport.bRelease = true;
  destroyer.join();
  sender.join();
  EXPECT_TRUE(bDestroyed.load());
}

namespace {

struct MtuCase {
  const char *pszName;
  int bTcp, bIpv6;
  uint8_t ucAuth;  // overhead set first (bTcp < 0: keep the initial 48)
  uint16_t usMtu;
  int32_t iResult;
  uint16_t usMaxPayload;  // after the call (unchanged when refused)
};
const MtuCase kMtuCases[] = {
    {"Mtu2000Overhead48", -1, 0, 0, 2000, 0, 1952},
    {"Mtu2001Refused", -1, 0, 0, 2001, -1, 1952},
    {"Mtu120BelowSenderMinimum", -1, 0, 0, 120, -1, 1952},  // 120 - 48 = 72 < 100
    {"Mtu1500Udp4", 0, 0, 0, 1500, 0, 1472},                // 20 + 8
    {"Mtu1500Tcp6Auth16", 1, 1, 16, 1500, 0, 1424},         // 40 + 20 + 16
    {"MtuBelowOverheadRefused", 1, 1, 16, 60, -1, 1952 + 48 - 76},
};
class EngineRtpModuleMtu : public ::testing::TestWithParam<MtuCase> {};
TEST_P(EngineRtpModuleMtu, PayloadLimitIsMtuMinusOverhead) {
  const MtuCase &c = GetParam();
  ModulePtr module = NewModule(1, nullptr);
  if (c.bTcp >= 0) {
    ASSERT_EQ(module->SetTransportOverhead(c.bTcp, c.bIpv6, c.ucAuth), 0);
  }
  EXPECT_EQ(module->SetMaxTransferUnit(c.usMtu), c.iResult);
  EXPECT_EQ(module->MaxPayloadLength(), c.usMaxPayload);
}
INSTANTIATE_TEST_SUITE_P(Cases, EngineRtpModuleMtu, ::testing::ValuesIn(kMtuCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

TEST(EngineRtpModule, OverheadChangeKeepsTheWireSize) {
  ModulePtr module = NewModule(1, nullptr);
  EXPECT_EQ(module->MaxPayloadLength(), 1952);
  ASSERT_EQ(module->SetTransportOverhead(0, 0, 0), 0);  // 48 -> 28
  EXPECT_EQ(module->MaxPayloadLength(), 1972);
  ASSERT_EQ(module->SetTransportOverhead(0, 0, 0), 0);  // unchanged
  EXPECT_EQ(module->MaxPayloadLength(), 1972);
  EXPECT_EQ(module->MaxDataPayloadLength(), 1952) << "capped at 1952";
  ASSERT_EQ(module->SetMaxTransferUnit(600), 0);
  EXPECT_EQ(module->MaxDataPayloadLength(), 600 - 28 - 12);
}

TEST(EngineRtpModule, ProcessRunsEveryTenMilliseconds) {
  ModulePtr module = NewModule(1, nullptr);
  ASSERT_EQ(module->ProcessAt(1000), 0);
  EXPECT_EQ(module->TimeUntilNextProcessAt(1000), 10);
  EXPECT_EQ(module->TimeUntilNextProcessAt(1025), -15);
  ASSERT_EQ(module->ProcessAt(0xFFFFFFFBu), 0);
  EXPECT_EQ(module->TimeUntilNextProcessAt(2), 3) << "across the 32-bit clock wrap";
}

TEST(EngineRtpModule, StatisticsMatchWhatWasSent) {
  RecordingTransport t;
  ModulePtr module = NewModule(1, &t);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(module->SendOutgoingData(kVideoFrameRef, 96, static_cast<uint32_t>(i) * 3000,
                                       kFrame.data(), static_cast<uint32_t>(kFrame.size())),
              0);
  }
  const auto packets = t.Packets();
  size_t uiPayload = 0;
  for (const Bytes &p : packets)
    uiPayload += p.size() - 12;
  EXPECT_EQ(module->PacketCountSent(), packets.size());
  EXPECT_EQ(module->ByteCountSent(), uiPayload);
  uint32_t uiTotal = 1, uiVideo = 1, uiFec = 1, uiNack = 1;
  module->BitrateSent(&uiTotal, &uiVideo, &uiFec, &uiNack);
  EXPECT_EQ(uiTotal, module->BitrateSent());
  EXPECT_EQ(uiVideo, uiTotal);
  EXPECT_EQ(uiFec, 0u);
  EXPECT_EQ(uiNack, 0u) << "every output is written";
  module->BitrateSent(nullptr, nullptr, nullptr, nullptr);
  uint32_t uiSent = 9, uiBits = 9, uiRecv = 9;
  EXPECT_EQ(module->DataCountersRTP(kVieStatusCurrent, &uiSent, &uiBits, &uiRecv), 0);
  EXPECT_EQ(uiBits, 0u);
  EXPECT_EQ(uiRecv, 0u);
  EXPECT_EQ(module->ResetSendDataCountersRTP(), 0);
  EXPECT_EQ(module->PacketCountSent(), 0u);
}

// The APP packet layouts, written from RFC 3550 section 6.7 and the report definitions: every
// multi-byte value big-endian.
TEST(EngineRtpModuleApp, ReportsUseNetworkByteOrder) {
  ModulePtr module = NewModule(1, nullptr);
  ASSERT_EQ(module->SetSSRC(0x01020304u), 0);
  uint8_t aucPacket[64] = {};

  ASSERT_EQ(module->SendNewEstNetState(0x0102, 0x0304, 0x0506, 0x1FFFF), 0);
  ASSERT_EQ(module->GetRtcpSender()->BuildAPP(aucPacket, sizeof aucPacket), 20);
  const Bytes netState(aucPacket, aucPacket + 20);
  const Bytes expectedNet = {0x8F, 204, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 'Q',  'V',
                             'G',  'G', 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF, 0xFF};
  EXPECT_EQ(netState, expectedNet);

  ExtendRRReport rr = {7, 9, 300, 0x0102, 0x0203, 0x1234};
  ASSERT_EQ(module->SendExtendRRAPPReport(rr), 0);
  ASSERT_EQ(module->GetRtcpSender()->BuildAPP(aucPacket, sizeof aucPacket), 20);
  const Bytes expectedRR = {0x94, 204, 0, 4, 1, 2,  3,    4,    'Q',  'V',
                            'G',  'G', 0, 7, 9, 44, 0x02, 0x03, 0x12, 0x34};
  EXPECT_EQ(Bytes(aucPacket, aucPacket + 20), expectedRR) << "300 sends its low 8 bits, 44";

  ASSERT_EQ(module->SendJitterAPPReport(5, 0x0A0B, 0x0C0D, 0x0E0F), 0);
  ASSERT_EQ(module->GetRtcpSender()->BuildAPP(aucPacket, sizeof aucPacket), 20);
  const Bytes expectedJitter = {0x8A, 204, 0, 4, 1,    2,    3,    4,    'Q',  'V',
                                'G',  'G', 0, 5, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  EXPECT_EQ(Bytes(aucPacket, aucPacket + 20), expectedJitter);
  EXPECT_EQ(module->GetRtcpSender()->BuildAPP(aucPacket, 19), -1) << "no room";
  const uint8_t aucOdd[3] = {};
  EXPECT_EQ(module->SetRTCPApplicationSpecificData(1, kQvggName, aucOdd, 3), -1);
  EXPECT_EQ(module->SetRTCPApplicationSpecificData(32, kQvggName, aucOdd, 0), -1);
}

TEST(EngineRtpModuleApp, JitterReportsAreRateLimited) {
  ModulePtr module = NewModule(1, nullptr);
  EXPECT_TRUE(module->CanSendImmediateRTCPRR(1000)) << "the first";
  EXPECT_FALSE(module->CanSendImmediateRTCPRR(1150)) << "150 ms later: dropped";
  EXPECT_FALSE(module->CanSendImmediateRTCPRR(1200));
  EXPECT_TRUE(module->CanSendImmediateRTCPRR(1250)) << "250 ms after the last one sent";
  EXPECT_TRUE(module->CanSendImmediateRTCPRR(0xFFFFFF00u));
  EXPECT_FALSE(module->CanSendImmediateRTCPRR(0xFFFFFF10u));
  EXPECT_TRUE(module->CanSendImmediateRTCPRR(0xFFFFFFF0u));
  EXPECT_TRUE(module->CanSendImmediateRTCPRR(0x10u)) << "32 ms later, across the clock wrap";
}

TEST(EngineRtcpSender, ReportTimingFollowsItsWriters) {
  RTCPSender sender(0x10002);
  EXPECT_EQ(sender.TimeToSendRTCPReportAt(5000), 0) << "RTCP off";
  ASSERT_EQ(sender.SetRTCPStatusAt(kRtcpCompound, 1000), 0);
  EXPECT_EQ(sender.NextRtcpTime(), 1500u);
  EXPECT_EQ(sender.TimeToSendRTCPReportAt(1500), 0);
  EXPECT_EQ(sender.TimeToSendRTCPReportAt(1501), 1);
  EXPECT_EQ(sender.TimeToSendRTCPReportAt(1600), 1) << "stays due: nothing is sent";
  sender.DelayNextRound(1000);
  EXPECT_EQ(sender.TimeToSendRTCPReportAt(1600), 0);
  sender.SetSSRCAt(5, 3000);  // the first SSRC does not move the time
  EXPECT_EQ(sender.NextRtcpTime(), 2500u);
  sender.SetSSRCAt(6, 3000);  // replacing one does
  EXPECT_EQ(sender.NextRtcpTime(), 3100u);
  ASSERT_EQ(sender.SetRTCPStatusAt(kRtcpCompound, 0xFFFFFF00u), 0);
  EXPECT_EQ(sender.TimeToSendRTCPReportAt(0x100), 1) << "due across the clock wrap";
  EXPECT_EQ(sender.SendRTCP(kRtcpReport, 0), 0) << "sends nothing";
}

TEST(EngineRtcpSender, NamesBlocksAndLimits) {
  RTCPSender sender(1);
  EXPECT_EQ(sender.SetCNAME(nullptr), -1);
  EXPECT_EQ(sender.SetCNAME(std::string(256, 'c').c_str()), -1);
  ASSERT_EQ(sender.SetCNAME("lumora@127.0.0.1"), 0);
  char szName[kRtcpCnameSize] = {};
  ASSERT_EQ(sender.CNAME(szName), 0);
  EXPECT_STREQ(szName, "lumora@127.0.0.1");
  for (uint32_t i = 0; i < kRtcpMaxMixedCnames; ++i)
    ASSERT_EQ(sender.AddMixedCNAME(i, "m"), 0);
  EXPECT_EQ(sender.AddMixedCNAME(99, "m"), -1) << "15 held";
  EXPECT_EQ(sender.AddMixedCNAME(3, "again"), 0) << "replacing one is fine";
  EXPECT_EQ(sender.RemoveMixedCNAME(99), -1);
  EXPECT_EQ(sender.RemoveMixedCNAME(3), 0);
  const RTCPReportBlock block = {1, 2, 3, 4, 5, 6};
  for (uint32_t i = 0; i < kRtcpMaxReportBlocks; ++i)
    ASSERT_EQ(sender.AddReportBlock(i, &block), 0);
  EXPECT_EQ(sender.AddReportBlock(100, &block), -1) << "31 held";
  EXPECT_EQ(sender.AddReportBlock(100, nullptr), -1);
  EXPECT_EQ(sender.ReportBlockCount(), kRtcpMaxReportBlocks);
  EXPECT_EQ(sender.RemoveReportBlock(100), -1);
  EXPECT_EQ(sender.RemoveReportBlock(0), 0);
  const RTCPExtendedReportBlock ext = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(sender.AddExtendedReportBlock(7, &ext), 0);
  EXPECT_EQ(sender.RemoveExtendedReportBlock(7), 0);
  EXPECT_EQ(sender.SetCameraDelay(1001), -1);
  EXPECT_EQ(sender.SetCameraDelay(-1000), 0);
  EXPECT_EQ(sender.SetRtcpMinInterval(10), 0);
  EXPECT_EQ(sender.GetRtcpMinInterval(), 1000u);
  EXPECT_EQ(sender.SetRtcpMinInterval(5000), 0);
  EXPECT_EQ(sender.GetRtcpMinInterval(), 5000u);
}

TEST(EngineRtcpSender, TmmbnPerRemoteAndRequests) {
  RTCPSender sender(0x10002);  // own channel 2
  TMMBRSet set;
  set.VerifyAndAllocateSet(1);
  set.ptrTmmbrSet[0] = 3000000;
  set.ptrPacketOHSet[0] = 40;
  set.ptrSsrcSet[0] = 9;
  set.lengthOfSet = 1;
  ASSERT_EQ(sender.SetTMMBN(&set, 2000, 2), 0);
  EXPECT_EQ(sender.SendTMMBN(2), 1);
  EXPECT_EQ(sender.BoundingSetToSend(2)->ptrTmmbrSet[0], 2000000u);
  EXPECT_EQ(sender.SetTMMBN(nullptr, 0, 2), -1);
  EXPECT_EQ(sender.RequestTMMBR(500000, 40, 2), -1) << "TMMBR off";
  ASSERT_EQ(sender.SetTMMBRStatus(1), 0);
  EXPECT_EQ(sender.RequestTMMBR(500000, 40, 2), 0);
  // A remote on another channel gets its own content; the own channel's remote is the sender's.
  ASSERT_EQ(sender.SetRemoteSSRC(0xAAAA, 2), 0);
  uint32_t uiRemote = 0;
  ASSERT_EQ(sender.GetRemoteSSRC(uiRemote, 1), 0);
  EXPECT_EQ(uiRemote, 0xAAAAu);
  ASSERT_EQ(sender.GetRemoteSSRC(uiRemote, 0), 0);
  EXPECT_EQ(uiRemote, 0u) << "reset by the previous read";
  ASSERT_EQ(sender.SetRemoteSSRC(0xBBBB, 5), 0);
  EXPECT_EQ(sender.SetTMMBN(&set, 0, 6), -1) << "no content for channel 6";
  ASSERT_EQ(sender.SetTMMBN(&set, 0, 5), 0);
  EXPECT_EQ(sender.BoundingSetToSend(5)->ptrTmmbrSet[0], 3000000u) << "0 caps nothing";
  EXPECT_EQ(sender.RequestTMMBR(1, 1, 6), -1);
}
