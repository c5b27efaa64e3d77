// Lifetimes and locks of the channel's parts: the sender calls its hooks and its transport with
// no lock held and lets go of them only once no packet is inside, and traces sequence gaps across
// the 16-bit wrap correctly; the receiver leaves its module when it goes; the device monitor's
// callback is not replaced while Process is calling it. Run under ASan and TSan as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "channel_test_util.h"
#include "engine/channel/core/device_monitor.h"
#include "engine/channel/core/vie_receiver.h"
#include "engine/channel/core/vie_sender.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"

namespace vxe_engine {
namespace {

std::vector<uint8_t> RtpPacket(uint16_t usSeq) {
  std::vector<uint8_t> v(112, 0x33);
  v[0] = 0x80;
  v[1] = 96;
  v[2] = static_cast<uint8_t>(usSeq >> 8);
  v[3] = static_cast<uint8_t>(usSeq);
  return v;
}

int Send(ViESender &sender, uint16_t usSeq) {
  const std::vector<uint8_t> p = RtpPacket(usSeq);
  return sender.SendPacket(0, p.data(), static_cast<int>(p.size()), 0, 0, 0);
}

// Sleeps in small steps until the flag is set (bounded).
bool WaitFor(const std::atomic<bool> &bFlag) {
  for (int i = 0; i < 3000 && !bFlag.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return bFlag.load();
}

// Holds one call inside until the test is about to call the entry under test, and records
// whether that entry had returned by the time the call left.
struct Hold {
  std::atomic<bool> bArmed{true};
  std::atomic<bool> bInside{false};
  std::atomic<bool> bCalling{false};  // the test is about to call the entry
  std::atomic<bool> bReturned{false};
  std::atomic<bool> bSawReturn{false};
  void Run() {
    bool bExpected = true;
    if (!bArmed.compare_exchange_strong(bExpected, false)) return;
    bInside.store(true);
    (void)WaitFor(bCalling);
    // Long enough for an entry that does not wait for this call to have returned meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    bSawReturn.store(bReturned.load());
  }
  // Calls fn once a call is held; false when none came.
  template <class Fn>
  bool During(Fn fn) {
    if (!WaitFor(bInside)) return false;
    bCalling.store(true);
    fn();
    bReturned.store(true);
    return true;
  }
};

// A transport whose first packet is held.
class StallingTransport : public Transport {
 public:
  int SendPacket(int, const void *, int iLength, int, int, int) override {
    hold.Run();
    ++iPackets;
    return iLength;
  }
  Hold hold;
  std::atomic<int> iPackets{0};
};

// A sender with a stalling transport registered.
class SenderLifetime : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, sender.RegisterSendTransport(&transport)); }
  channel_test::TraceLines trace;
  ViESender sender{1, 2};
  StallingTransport transport;
};

TEST_F(SenderLifetime, SettingsAreNotBlockedByATransportThatIsSending) {
  std::thread sending([&] { EXPECT_GT(Send(sender, 10), 0); });
  // The send lock is free while the transport runs: these return before the packet has left
  // (a transport that calls back into the engine would otherwise wait for ever).
  EXPECT_TRUE(transport.hold.During([&] {
    EXPECT_EQ(0, sender.SetNackStatus(1));
    sender.SetStopDataSendFlag(0);
  }));
  sending.join();
  EXPECT_TRUE(transport.hold.bSawReturn.load());
}

TEST_F(SenderLifetime, DeregisteringTheTransportWaitsForThePacketInsideIt) {
  std::thread sending([&] { EXPECT_GT(Send(sender, 10), 0); });
  EXPECT_TRUE(transport.hold.During([&] { EXPECT_EQ(0, sender.DeregisterSendTransport()); }));
  sending.join();
  // The packet had left the transport before the deregistration returned.
  EXPECT_FALSE(transport.hold.bSawReturn.load());
  EXPECT_EQ(-1, Send(sender, 11));
}

// A send hook held the same way: removing it returns only after the packet has left it.
TEST_F(SenderLifetime, RemovingTheSendHookWaitsForThePacketInsideIt) {
  transport.hold.bArmed.store(false);
  class StallingHook : public DataHook {
   public:
    void OutputHookData(HookParams *) override { hold.Run(); }
    Hold hold;
  } hook;
  ASSERT_EQ(0, sender.RegisterSendDataHook(hook));
  std::thread sending([&] { EXPECT_GT(Send(sender, 10), 0); });
  EXPECT_TRUE(hook.hold.During([&] { EXPECT_EQ(0, sender.DeregisterSendDataHook()); }));
  sending.join();
  EXPECT_FALSE(hook.hold.bSawReturn.load());
}

// Sequence numbers are 16 bits: 65535 followed by 0 is no gap; a real gap is still traced, also
// one across the wrap.
TEST_F(SenderLifetime, SequenceGapsAreTracedAcrossTheWrap) {
  transport.hold.bArmed.store(false);
  for (uint16_t us : {65533, 65534, 65535, 0, 1, 2})
    ASSERT_GT(Send(sender, us), 0);
  EXPECT_EQ(0u, trace.Count("sequence gap: last 65535, now 0"));
  EXPECT_EQ(1u, trace.Count("sequence gap"));  // the first packet only
  ASSERT_GT(Send(sender, 5), 0);
  EXPECT_EQ(1u, trace.Count("sequence gap: last 2, now 5"));
  ASSERT_GT(Send(sender, 65534), 0);
  ASSERT_GT(Send(sender, 65535), 0);
  ASSERT_GT(Send(sender, 3), 0);
  EXPECT_EQ(1u, trace.Count("sequence gap: last 65535, now 3"));
}

// The receiver registers its feedback facet with the module; once it is gone the module must not
// reach it (ASan catches the call into freed memory).
TEST(ReceiverLifetime, TheModuleNoLongerCallsADeletedReceiver) {
  channel_test::TraceLines trace;
  VideoCodingModule *pVcm = VideoCodingModule::Create(9, kVcmChannelSend);
  ASSERT_NE(nullptr, pVcm);
  ModuleRtpRtcpImpl *pModule = RtpRtcp::CreateRtpRtcp(9, 0, 0);
  ASSERT_NE(nullptr, pModule);
  auto *pReceiver = new ViEReceiver(1, 2, pModule, *pVcm);
  EXPECT_EQ(0, pModule->changeEncBitrateOnly(500000));  // reaches the receiver's facet
  delete pReceiver;
  EXPECT_EQ(0, pModule->changeEncBitrateOnly(400000));
  // Moving a receiver to another module takes it off the first.
  ModuleRtpRtcpImpl *pOther = RtpRtcp::CreateRtpRtcp(10, 0, 0);
  ASSERT_NE(nullptr, pOther);
  {
    ViEReceiver receiver(1, 3, pModule, *pVcm);
    EXPECT_EQ(0, receiver.RegisterRTPRTCP(pOther));
    RtpRtcp::DestroyRtpRtcp(pModule);
    pModule = nullptr;
    EXPECT_EQ(0, pOther->changeEncBitrateOnly(300000));
  }
  EXPECT_EQ(0, pOther->changeEncBitrateOnly(200000));
  RtpRtcp::DestroyRtpRtcp(pOther);
  VideoCodingModule::Destroy(pVcm);
}

// The receiver's gap bookkeeping follows the 16-bit wrap: a gap that spans it enters each
// missing number once, and late packets from before the wrap are found again.
TEST(ReceiverSequence, AGapAcrossTheWrapIsCountedOnceAndLatePacketsAreFound) {
  channel_test::TraceLines trace;
  VideoCodingModule *pVcm = VideoCodingModule::Create(9, kVcmChannelSend);
  ASSERT_NE(nullptr, pVcm);
  {
    ViEReceiver receiver(1, 2, nullptr, *pVcm);
    auto Insert = [&](uint16_t usSeq) {
      const std::vector<uint8_t> p = RtpPacket(usSeq);
      return receiver.InsertRTPPacket(reinterpret_cast<const char *>(p.data()),
                                      static_cast<int>(p.size()));
    };
    ASSERT_EQ(0, Insert(65533));
    ASSERT_EQ(0, Insert(1));      // 65534, 65535 and 0 missing
    ASSERT_EQ(0, Insert(65535));  // late, within the window: no longer missing
    ASSERT_EQ(0, Insert(0));
    EXPECT_EQ(2u, receiver.OutOfOrderCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    ASSERT_EQ(0, Insert(2));
    ViERcvStatistics stStats = {};
    ASSERT_EQ(0, receiver.GetChrVieRcvStatistics(&stStats));
    EXPECT_EQ(1u, stStats.netLost);  // 65534 only
    EXPECT_EQ(5u, stStats.rcvPackets);
  }
  VideoCodingModule::Destroy(pVcm);
}

// A device-change callback that Process is calling is not let go (and so may not be freed) until
// the call has returned.
TEST(DeviceMonitorLifetime, ReplacingTheCallbackWaitsForTheCallInProgress) {
  channel_test::TraceLines trace;
  DeviceMonitorImpl monitor(0);
  channel_test::CountedDevices devices;
  monitor.SetCapDevInfo(&devices);
  class SlowChange : public VideoCaptureDeviceChange {
   public:
    void OnDeviceChange(const VideoCaptureDeviceChangeRecord &) override { hold.Run(); }
    Hold hold;
  } slow;
  class NoChange : public VideoCaptureDeviceChange {
   public:
    void OnDeviceChange(const VideoCaptureDeviceChangeRecord &) override {}
  } other;
  ASSERT_EQ(0, monitor.RegisterDeviceChangeCallback(slow));
  monitor.Process();  // the first check only takes the list
  devices.uiCount.store(2);
  std::thread process([&] { monitor.Process(); });
  EXPECT_TRUE(slow.hold.During([&] { EXPECT_EQ(0, monitor.RegisterDeviceChangeCallback(other)); }));
  process.join();
  EXPECT_FALSE(slow.hold.bSawReturn.load());
  EXPECT_EQ(0, monitor.DeregisterDeviceChangeCallback());
}

}  // namespace
}  // namespace vxe_engine
