// The channel's sender and its SRTP sessions: transport and size rules, hooks told the real
// room, SRTP and SRTCP protection checked by unprotecting with libsrtp2 directly (tampered and
// replayed packets refused), the key identifier placed before the tag, the policies refused,
// the send thread's start/stop results and its end at destruction, and the byte-budget values.
#include <unistd.h>
#include <gtest/gtest.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/channel/core/vie_channel_srtp.h"
#include "engine/channel/core/vie_receiver.h"
#include "engine/channel/core/vie_sender.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/thread_names.h"
#include "channel_test_util.h"
#include "srtp_test_util.h"

namespace vxe_engine {
namespace {

constexpr int kCipher = SRTP_AES_ICM_128;
constexpr int kAuth = SRTP_HMAC_SHA1;
constexpr unsigned kTagLen = 10;

const unsigned char kKey[SRTP_AES_ICM_128_KEY_LEN_WSALT] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e};

class CaptureTransport : public Transport {
 public:
  int SendPacket(int iChannel, const void *pData, int iLength, int, int, int) override {
    channel = iChannel;
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    rtp.emplace_back(p, p + iLength);
    return iLength;
  }
  int SendRTCPPacket(int iChannel, const void *pData, int iLength) override {
    channel = iChannel;
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    rtcp.emplace_back(p, p + iLength);
    return iLength;
  }
  int channel = -1;
  std::vector<std::vector<uint8_t>> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
};

std::vector<uint8_t> RtpPacket(uint16_t usSeq, size_t uiPayload, uint32_t uiSsrc = 0x11223344) {
  std::vector<uint8_t> v(12 + uiPayload);
  v[0] = 0x80;
  v[1] = 96;
  v[2] = static_cast<uint8_t>(usSeq >> 8);
  v[3] = static_cast<uint8_t>(usSeq);
  v[4] = 0x00;
  v[5] = 0x01;
  v[6] = 0x02;
  v[7] = 0x03;
  v[8] = static_cast<uint8_t>(uiSsrc >> 24);
  v[9] = static_cast<uint8_t>(uiSsrc >> 16);
  v[10] = static_cast<uint8_t>(uiSsrc >> 8);
  v[11] = static_cast<uint8_t>(uiSsrc);
  for (size_t i = 0; i < uiPayload; ++i)
    v[12 + i] = static_cast<uint8_t>(i * 7 + usSeq);
  return v;
}

// A receiver report (8 bytes) with the given SSRC.
std::vector<uint8_t> RtcpPacket(uint32_t uiSsrc = 0x11223344) {
  return {0x80,
          201,
          0x00,
          0x01,
          static_cast<uint8_t>(uiSsrc >> 24),
          static_cast<uint8_t>(uiSsrc >> 16),
          static_cast<uint8_t>(uiSsrc >> 8),
          static_cast<uint8_t>(uiSsrc)};
}

srtp_t PeerSession(bool bInbound) {
  srtp_t pSession = channel_test::PeerSession(kKey, bInbound);
  EXPECT_NE(nullptr, pSession);
  return pSession;
}

// Sender, receiver and sessions as a channel holds them.
class SenderFixture : public ::testing::Test {
 protected:
  SenderFixture()
      : vcm(VideoCodingModule::Create(7, kVcmChannelSend)),
        sender(3, 5),
        receiver(3, 5, nullptr, *vcm),
        srtp(3, 5, sender, receiver) {}
  ~SenderFixture() override { VideoCodingModule::Destroy(vcm); }

  int Enable(int iIsRTP, int iIsSender) {
    return srtp.EnableSRTP(kCipher, SRTP_AES_ICM_128_KEY_LEN_WSALT, kAuth, 20, kTagLen, kKey,
                           iIsRTP, iIsSender, 0, 128);
  }

  channel_test::TraceLines trace;
  VideoCodingModule *vcm;
  CaptureTransport transport;
  ViESender sender;
  ViEReceiver receiver;
  ViEChannelSrtp srtp;
};

TEST_F(SenderFixture, PacketsReachTheTransportWithinTheSizeRules) {
  std::vector<uint8_t> p = RtpPacket(1, 100);
  EXPECT_EQ(-1, sender.SendPacket(0, p.data(), static_cast<int>(p.size()), 0, 0, 0));
  EXPECT_EQ(1u, trace.Count("_ptrTransport == NULL"));
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  EXPECT_EQ(-1, sender.RegisterSendTransport(&transport));

  struct Case {
    size_t payload;
    int result;
  } cases[] = {
      {100, 112}, {kViESendMaxPacket - 12, kViESendMaxPacket}, {kViESendMaxPacket - 11, -1}};
  for (const Case &c : cases) {
    std::vector<uint8_t> q = RtpPacket(2, c.payload);
    EXPECT_EQ(c.result, sender.SendPacket(0, q.data(), static_cast<int>(q.size()), 0, 0, 0))
        << c.payload;
  }
  ASSERT_EQ(2u, transport.rtp.size());
  EXPECT_EQ(RtpPacket(2, 100), transport.rtp[0]);
  EXPECT_EQ(5, transport.channel);
  // Too short to carry a header.
  EXPECT_EQ(-1, sender.SendPacket(0, p.data(), 11, 0, 0, 0));
  EXPECT_EQ(-1, sender.SendRTCPPacket(0, p.data(), 0));
  EXPECT_EQ(0, sender.DeregisterSendTransport());
  EXPECT_EQ(-1, sender.DeregisterSendTransport());
}

class RecordingHook : public DataHook {
 public:
  void OutputHookData(HookParams *p) override {
    ++calls;
    size = p->size;
    length = p->length;
    rawType = p->rawType;
    codeWord = p->codecType;
    if (newLength != 0) {
      if (newLength <= p->size) memset(p->buffer + p->length, 0xAB, newLength - p->length);
      p->length = newLength;
    }
  }
  int calls = 0;
  uint32_t size = 0, length = 0, rawType = 0, codeWord = 0, newLength = 0;
};

TEST_F(SenderFixture, HooksAreToldTheRealRoomAndLengthAndCannotOverrunIt) {
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  RecordingHook hook, pre;
  sender.RegisterSendDataHook(hook);
  sender.SetSendPreRecord(&pre);
  std::vector<uint8_t> p = RtpPacket(1, 1800);  // longer than the 1600 a fixed record would claim
  EXPECT_EQ(1812, sender.SendPacket(0, p.data(), 1812, 0, 0, 0));
  EXPECT_EQ(1u, hook.rawType == 99 && hook.codeWord == 23 ? 1u : 0u);
  EXPECT_EQ(static_cast<uint32_t>(kViESendMaxPacket), hook.size);
  EXPECT_EQ(1812u, hook.length);
  EXPECT_EQ(1812u, pre.length);
  // A hook that lengthens within the room: the longer packet is sent.
  hook.newLength = 1900;
  EXPECT_EQ(1900, sender.SendPacket(0, p.data(), 1812, 0, 0, 0));
  EXPECT_EQ(1900u, pre.length);
  // Beyond the room: refused, nothing sent.
  hook.newLength = kViESendMaxPacket + 1;
  const size_t uiSent = transport.rtp.size();
  EXPECT_EQ(-1, sender.SendPacket(0, p.data(), 1812, 0, 0, 0));
  EXPECT_EQ(uiSent, transport.rtp.size());
  // An oversized packet reaches neither hook.
  const int iCalls = hook.calls;
  std::vector<uint8_t> big = RtpPacket(2, kViESendMaxPacket);
  EXPECT_EQ(-1, sender.SendPacket(0, big.data(), static_cast<int>(big.size()), 0, 0, 0));
  EXPECT_EQ(iCalls, hook.calls);
  sender.DeregisterSendDataHook();
  sender.SetSendPreRecord(nullptr);
}

TEST_F(SenderFixture, SrtpPacketsUnprotectWithLibsrtpAndTamperedOrReplayedOnesAreRefused) {
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  ASSERT_EQ(0, Enable(1, 1));
  ASSERT_EQ(0, Enable(0, 1));
  srtp_t peer = PeerSession(true);
  for (uint16_t s = 0; s < 3; ++s) {
    std::vector<uint8_t> p = RtpPacket(100 + s, kViESendMaxPacket - 12);  // the largest packet
    ASSERT_GT(sender.SendPacket(0, p.data(), static_cast<int>(p.size()), 0, 0, 0), 0);
    std::vector<uint8_t> got = transport.rtp.back();
    EXPECT_EQ(p.size() + kTagLen, got.size());
    EXPECT_NE(0, memcmp(got.data() + 12, p.data() + 12, 32)) << "payload left in clear";
    std::vector<uint8_t> tampered = got;
    tampered[40] ^= 1;
    int iLen = static_cast<int>(tampered.size());
    EXPECT_NE(srtp_err_status_ok, srtp_unprotect(peer, tampered.data(), &iLen));
    std::vector<uint8_t> replay = got;
    iLen = static_cast<int>(got.size());
    ASSERT_EQ(srtp_err_status_ok, srtp_unprotect(peer, got.data(), &iLen));
    ASSERT_EQ(static_cast<int>(p.size()), iLen);
    EXPECT_EQ(0, memcmp(got.data(), p.data(), p.size()));
    iLen = static_cast<int>(replay.size());
    EXPECT_EQ(srtp_err_status_replay_fail, srtp_unprotect(peer, replay.data(), &iLen));
  }
  // SRTCP, and a retransmission request that leaves in clear.
  std::vector<uint8_t> rr = RtcpPacket();
  ASSERT_GT(sender.SendRTCPPacket(0, rr.data(), static_cast<int>(rr.size())), 0);
  std::vector<uint8_t> got = transport.rtcp.back();
  EXPECT_EQ(rr.size() + 4 + kTagLen, got.size());
  int iLen = static_cast<int>(got.size());
  ASSERT_EQ(srtp_err_status_ok, srtp_unprotect_rtcp(peer, got.data(), &iLen));
  EXPECT_EQ(rr, std::vector<uint8_t>(got.begin(), got.begin() + iLen));
  const std::vector<uint8_t> arq = {0x01, 'A', 'R', 'Q', 0, 1, 2, 3, 4, 5};
  ASSERT_EQ(10, sender.SendRTCPPacket(0, arq.data(), 10));
  EXPECT_EQ(arq, transport.rtcp.back());
  srtp_dealloc(peer);
  EXPECT_EQ(0, srtp.DisableSRTP(1, 1));
  EXPECT_EQ(0, srtp.DisableSRTP(0, 1));
  std::vector<uint8_t> p = RtpPacket(9, 50);
  ASSERT_EQ(62, sender.SendPacket(0, p.data(), 62, 0, 0, 0));
  EXPECT_EQ(p, transport.rtp.back());
}

TEST_F(SenderFixture, TheKeyIdentifierSitsBetweenPayloadAndTag) {
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  ASSERT_EQ(0, Enable(1, 1));
  unsigned char mki[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_EQ(0, srtp.EnableSRTPMKI(1, 4, mki, 1));
  // An identifier longer than 16 bytes is refused and the one in use stays.
  unsigned char longMki[17] = {};
  EXPECT_EQ(-1, srtp.EnableSRTPMKI(1, 17, longMki, 1));
  EXPECT_EQ(-1, srtp.EnableSRTPMKI(1, 4, nullptr, 1));
  srtp_t peer = PeerSession(true);
  std::vector<uint8_t> p = RtpPacket(7, kViESendMaxPacket - 12);
  ASSERT_GT(sender.SendPacket(0, p.data(), static_cast<int>(p.size()), 0, 0, 0), 0);
  std::vector<uint8_t> got = transport.rtp.back();
  ASSERT_EQ(p.size() + kTagLen + 4, got.size());
  const size_t uiMkiAt = got.size() - kTagLen - 4;
  EXPECT_EQ(0, memcmp(got.data() + uiMkiAt, mki, 4));
  got.erase(got.begin() + static_cast<long>(uiMkiAt), got.begin() + static_cast<long>(uiMkiAt) + 4);
  int iLen = static_cast<int>(got.size());
  EXPECT_EQ(srtp_err_status_ok, srtp_unprotect(peer, got.data(), &iLen));
  EXPECT_EQ(0, memcmp(got.data(), p.data(), p.size()));
  EXPECT_EQ(0, srtp.DisableSRTPMKI(1, 1));
  p = RtpPacket(8, 100);
  ASSERT_GT(sender.SendPacket(0, p.data(), static_cast<int>(p.size()), 0, 0, 0), 0);
  EXPECT_EQ(p.size() + kTagLen, transport.rtp.back().size());
  srtp_dealloc(peer);
}

TEST_F(SenderFixture, PoliciesWithoutProtectionOrWithRepeatsAreRefused) {
  struct Case {
    const char *name;
    int cipher, auth, repeat;
    unsigned tag;
    const unsigned char *key;
  } cases[] = {
      {"no cipher, no auth", 0, 0, 0, kTagLen, kKey},
      {"no cipher", 0, kAuth, 0, kTagLen, kKey},
      {"no auth", kCipher, 0, 0, kTagLen, kKey},
      {"repeats allowed", kCipher, kAuth, 1, kTagLen, kKey},
      {"no key", kCipher, kAuth, 0, kTagLen, nullptr},
      {"zero tag", kCipher, kAuth, 0, 0, kKey},
  };
  for (const Case &c : cases) {
    for (int iSender = 0; iSender < 2; ++iSender) {
      EXPECT_EQ(-1,
                srtp.EnableSRTP(c.cipher, 30, c.auth, 20, c.tag, c.key, 1, iSender, c.repeat, 128))
          << c.name;
      EXPECT_FALSE(srtp.SessionEnabled(1, iSender)) << c.name;
    }
  }
  // A second enable of the same session is refused; after a disable it works again. A disable
  // of a session never enabled is 0; isSender 2 selects the receiving side.
  ASSERT_EQ(0, Enable(1, 0));
  EXPECT_EQ(-1, Enable(1, 0));
  EXPECT_EQ(0, srtp.DisableSRTP(1, 2));
  EXPECT_FALSE(srtp.SessionEnabled(1, 0));
  EXPECT_EQ(0, Enable(1, 0));
  EXPECT_EQ(0, srtp.DisableSRTP(0, 1));
  EXPECT_GE(trace.Count("SRTP Disabled for sending"), 1u);
  EXPECT_EQ(-1, srtp.StartRTPDump("x.rtp", static_cast<RTPDirections>(2)));
  EXPECT_EQ(-1, srtp.StopRTPDump(static_cast<RTPDirections>(2)));
  EXPECT_EQ(-1, srtp.StopRTPDump(kRtpOutgoing));
}

// Packets leave on one thread while the API thread switches the sessions, identifiers and hooks:
// every packet either leaves whole or is refused (the TSan run checks the locking).
TEST_F(SenderFixture, SessionChangesWhilePacketsLeave) {
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  RecordingHook hook;
  std::atomic<bool> bDone{false};
  std::atomic<int> iRefused{0};
  std::thread sending([&] {
    std::vector<uint8_t> p = RtpPacket(1, 1200);
    for (int i = 0; i < 3000 && !bDone.load(); ++i) {
      p[3] = static_cast<uint8_t>(i);
      p[2] = static_cast<uint8_t>(i >> 8);
      if (sender.SendPacket(0, p.data(), static_cast<int>(p.size()), 0, 0, 0) < 0) ++iRefused;
    }
  });
  unsigned char mki[2] = {1, 2};
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(0, Enable(1, 1));
    srtp.EnableSRTPMKI(1, 2, mki, 1);
    sender.RegisterSendDataHook(hook);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    srtp.DisableSRTPMKI(1, 1);
    sender.DeregisterSendDataHook();
    ASSERT_EQ(0, srtp.DisableSRTP(1, 1));
  }
  bDone.store(true);
  sending.join();
  EXPECT_EQ(0, iRefused.load());
}

// Outgoing packets go to the rtpplay dump while it runs: the file holds the header and one record
// per packet (8-byte record header plus the packet); unarmed dumps and a second stop are refused.
TEST_F(SenderFixture, OutgoingDumpRecordsEachPacket) {
  ASSERT_EQ(0, sender.RegisterSendTransport(&transport));
  char szPath[] = "/tmp/lumora_sender_dump_XXXXXX";
  const int iFd = mkstemp(szPath);
  ASSERT_GE(iFd, 0);
  close(iFd);
  ArmPacketDumpsForTest(false);
  EXPECT_EQ(-1, srtp.StartRTPDump(szPath, kRtpOutgoing));
  ArmPacketDumpsForTest(true);
  ASSERT_EQ(0, srtp.StartRTPDump(szPath, kRtpOutgoing));
  ASSERT_EQ(0, srtp.StartRTPDump(szPath, kRtpOutgoing));  // restarted on the same file
  std::vector<uint8_t> p = RtpPacket(1, 88);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(100, sender.SendPacket(0, p.data(), 100, 0, 0, 0));
  std::vector<uint8_t> rr = RtcpPacket();
  ASSERT_EQ(8, sender.SendRTCPPacket(0, rr.data(), 8));
  EXPECT_EQ(0, srtp.StopRTPDump(kRtpOutgoing));
  EXPECT_EQ(-1, srtp.StopRTPDump(kRtpOutgoing));
  ArmPacketDumpsForTest(false);
  FILE *pFile = fopen(szPath, "rb");
  ASSERT_NE(nullptr, pFile);
  fseek(pFile, 0, SEEK_END);
  const long lSize = ftell(pFile);
  fclose(pFile);
  unlink(szPath);
  const long lHeader = static_cast<long>(strlen("#!rtpplay1.0 \n")) + 16;
  EXPECT_EQ(lHeader + 3 * (8 + 100) + (8 + 8), lSize);
}

// The sender's threads in this process, by their system name (other threads of the process may
// come and go meanwhile), once there are iWant of them or after a bounded wait.
int SendThreadsSettledAt(int iWant) {
  return ThreadsNamedSettledAt("SendingThread", iWant);
}

TEST(SenderThread, StartStopResultsAndTheThreadEndsAtDestruction) {
  channel_test::TraceLines trace;
  // A sending thread that an earlier test stopped may still be listed.
  const int iBefore = SendThreadsSettledAt(0);
  ASSERT_GE(iBefore, 0);
  {
    ViESender sender(1, 2);
    EXPECT_EQ(-1, sender.StopSendThread());
    EXPECT_EQ(0, sender.StartSendThread(1));
    EXPECT_EQ(0, sender.StartSendThread(0));
    EXPECT_EQ(iBefore + 1, SendThreadsSettledAt(iBefore + 1));
    EXPECT_EQ(1u, trace.Count("sending thread has started already!"));
    EXPECT_EQ(0, sender.StopSendThread());
    EXPECT_EQ(iBefore, SendThreadsSettledAt(iBefore));
    sender.SetStopDataSendFlag(1);
    EXPECT_EQ(-1, sender.StartSendThread(1));
    sender.SetStopDataSendFlag(0);
    EXPECT_EQ(0, sender.SetNackStatus(1));
    EXPECT_EQ(0, sender.StartSendThread(1));  // clears both rings
    EXPECT_EQ(0, sender.SetNackStatus(0));
    EXPECT_EQ(0u, sender.GetBytesLeft(static_cast<VieStatusType>(7)));
  }
  EXPECT_EQ(iBefore, SendThreadsSettledAt(iBefore));
}

// A stop that gives up waiting leaves the thread running its last pass; the sender is deleted
// at once. Under ASan any read of the freed sender by that pass fails the test. The failed stop
// is reported (-1), and the thread pointer is cleared all the same.
TEST(SenderThread, ALateThreadTouchesNothingFreedAfterAFailedStop) {
  channel_test::TraceLines trace;
  ThreadLinux::SetWaitLimitsForTest(0, 1);
  int iFailed = 0;
  for (int i = 0; i < 5; ++i) {
    auto *pSender = new ViESender(1, 2);
    ASSERT_EQ(0, pSender->StartSendThread(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // A pass sleeps 5 ms, so a 1 ms wait gives up nearly every time; whether it did is in the
    // trace, and the result must say the same.
    const size_t uiBefore = trace.Count("could not stop sending thread!");
    const int iRet = pSender->StopSendThread();
    const bool bGaveUp = trace.Count("could not stop sending thread!") > uiBefore;
    EXPECT_EQ(bGaveUp ? -1 : 0, iRet);
    iFailed += bGaveUp ? 1 : 0;
    EXPECT_FALSE(pSender->SendThreadRunning());
    delete pSender;
  }
  ThreadLinux::SetWaitLimitsForTest(0, 0);
  EXPECT_GT(iFailed, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(SenderBudget, TargetRateAndIntervals) {
  ViESender sender(1, 2);
  sender.SetBandWidthParams(3000, 1);
  sender.SetTargetByterate(1000, 1, 1);
  EXPECT_EQ(8000, sender.TargetByterate());
  EXPECT_EQ(1600, sender.DeltaByterate());
  sender.SetTargetByterate(1000, 0, 0);  // raised to the floor of 3000
  EXPECT_EQ(6000, sender.TargetByterate());
  EXPECT_EQ(1200, sender.DeltaByterate());
  sender.SetTargetByterate(0, 0, 1);  // zero leaves the budget alone
  EXPECT_EQ(6000, sender.TargetByterate());
  struct Case {
    uint16_t a, b;
    int d;
  } cases[] = {{5, 3, 2}, {3, 5, -2}, {0, 65535, 1}, {32766, 0, 32766}, {32767, 0, -32769}};
  for (const Case &c : cases)
    EXPECT_EQ(c.d, ViESender::getSNInterval(c.a, c.b)) << c.a << " " << c.b;
  EXPECT_EQ(0xFFFFFFFFu, ViESender::getTimeInterval(0, 1));
}

}  // namespace
}  // namespace vxe_engine
