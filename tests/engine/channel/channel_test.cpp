// The channel: send start/stop result codes and transport rules, NACK/FEC/SEC exclusivity,
// packets of a sending module leaving through the channel's sender to a test transport (and the
// statistics after that run), SRTP both ways against libsrtp2 used directly (tampered and
// replayed packets refused), hooks told the real lengths and room, the observers, the loss-rate
// adapter's lifetime against the module that calls it, and the channel's threads at delete.
#include <unistd.h>
#include <gtest/gtest.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/transport/thread_names.h"
#include "engine/transport/wrappers/process_thread.h"
#include "channel_test_util.h"
#include "srtp_test_util.h"

namespace vxe_engine {
namespace {

constexpr int kCipher = SRTP_AES_ICM_128;
constexpr int kAuth = SRTP_HMAC_SHA1;
constexpr unsigned kTagLen = 10;
constexpr int8_t kPayloadType = 96;
constexpr int kChannelId = 4;
constexpr int kEngineId = 1;

const unsigned char kKey[SRTP_AES_ICM_128_KEY_LEN_WSALT] = {
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e};

// Keeps every packet the channel's sender hands on (any thread).
class CaptureTransport : public Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    std::lock_guard<std::mutex> lock(mutex);
    rtp.emplace_back(p, p + iLength);
    return iLength;
  }
  int SendRTCPPacket(int, const void *pData, int iLength) override {
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    std::lock_guard<std::mutex> lock(mutex);
    rtcp.emplace_back(p, p + iLength);
    return iLength;
  }
  std::vector<std::vector<uint8_t>> Rtp() {
    std::lock_guard<std::mutex> lock(mutex);
    return rtp;
  }
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
};

// One encoded H.264 picture in Annex B form: SPS, PPS and an IDR slice of uiSliceBytes.
std::vector<uint8_t> H264Picture(size_t uiSliceBytes, uint8_t ucSeed) {
  std::vector<uint8_t> v = {0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xF9,
                            0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80, 0,    0,    0,    1,    0x65};
  for (size_t i = 0; i < uiSliceBytes; ++i)
    v.push_back(static_cast<uint8_t>(0x11 + ((i * 13 + ucSeed) % 200)));
  return v;
}

std::vector<uint8_t> PlainRtp(uint16_t usSeq, size_t uiPayload, uint32_t uiSsrc) {
  std::vector<uint8_t> v(12 + uiPayload);
  v[0] = 0x80;
  v[1] = static_cast<uint8_t>(kPayloadType);
  v[2] = static_cast<uint8_t>(usSeq >> 8);
  v[3] = static_cast<uint8_t>(usSeq);
  v[7] = static_cast<uint8_t>(usSeq);
  v[8] = static_cast<uint8_t>(uiSsrc >> 24);
  v[9] = static_cast<uint8_t>(uiSsrc >> 16);
  v[10] = static_cast<uint8_t>(uiSsrc >> 8);
  v[11] = static_cast<uint8_t>(uiSsrc);
  for (size_t i = 0; i < uiPayload; ++i)
    v[12 + i] = static_cast<uint8_t>(i + usSeq);
  return v;
}

uint16_t SeqOf(const std::vector<uint8_t> &p) {
  return static_cast<uint16_t>(p[2] << 8 | p[3]);
}

uint32_t SsrcOf(const std::vector<uint8_t> &p) {
  return static_cast<uint32_t>(p[8]) << 24 | static_cast<uint32_t>(p[9]) << 16 |
         static_cast<uint32_t>(p[10]) << 8 | p[11];
}

// Waits (bounded) until the condition holds; its last value.
bool WaitFor(const std::function<bool()> &fnDone, int iMaxMs = 3000) {
  for (int i = 0; i < iMaxMs / 5; ++i) {
    if (fnDone()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return fnDone();
}

VideoCodec H264Codec() {
  VideoCodec stCodec{};
  stCodec.codecType = kVideoCodecH264Soft;
  snprintf(stCodec.plName, sizeof(stCodec.plName), "H264");
  stCodec.plType = static_cast<uint8_t>(kPayloadType);
  stCodec.startBitrate = 800;
  stCodec.maxBitrate = 2000;
  stCodec.minBitrate = 100;
  stCodec.specific.h264.packetMode = 2;
  return stCodec;
}

// A started process thread, a channel on it, and a module standing in for the paired encoder's
// sending module, attached the way the channel manager attaches it.
class ChannelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    process = ProcessThread::CreateProcessThread();
    ASSERT_NE(nullptr, process);
    ASSERT_EQ(0, process->Start());
    channel = new ViEChannel(kChannelId, kEngineId, 1, *process, 0, 0);
    ASSERT_EQ(0, channel->Init());
    encoderModule = RtpRtcp::CreateRtpRtcp(ViEId(kEngineId, 40), 0, 0);
    ASSERT_NE(nullptr, encoderModule);
    ASSERT_EQ(0, channel->RegisterSendRtpRtcpModule(*encoderModule));
  }
  void TearDown() override {
    if (channel != nullptr) {
      channel->DeregisterSendRtpRtcpModule();
      delete channel;
    }
    RtpRtcp::DestroyRtpRtcp(encoderModule);
    if (process != nullptr) {
      process->Stop();
      ProcessThread::DestroyProcessThread(process);
    }
  }
  ModuleRtpRtcpImpl &Module() { return *channel->GetDecRtprtcpModule(); }
  // Sends iFrames pictures through the encoder's module; true when every send was taken.
  bool SendFrames(int iFrames, size_t uiSliceBytes = 3000) {
    bool bOk = true;
    for (int i = 0; i < iFrames; ++i) {
      const std::vector<uint8_t> pic = H264Picture(uiSliceBytes, static_cast<uint8_t>(i));
      bOk = bOk && encoderModule->SendOutgoingData(
                       kVideoFrameKey, kPayloadType, static_cast<uint32_t>(3000 * (i + 1)),
                       pic.data(), static_cast<uint32_t>(pic.size())) == 0;
    }
    return bOk;
  }
  void StartSending() {
    ASSERT_EQ(0, channel->SetSendCodec(H264Codec(), 1, 0, 0));
    ASSERT_EQ(0, channel->RegisterSendTransport(&transport));
    ASSERT_EQ(0, channel->StartSend());
  }

  channel_test::TraceLines trace;
  ProcessThread *process = nullptr;
  ViEChannel *channel = nullptr;
  ModuleRtpRtcpImpl *encoderModule = nullptr;
  CaptureTransport transport;
};

// ---- Send state and transport rules -------------------------------------------------------

struct SendStep {
  const char *pszName;
  std::function<int(ViEChannel &, Transport &)> fnStep;
  int iExpected;
};

TEST_F(ChannelFixture, StartStopAndTransportResultCodes) {
  CaptureTransport other;
  const SendStep kSteps[] = {
      {"StopBeforeStart", [](ViEChannel &c, Transport &) { return c.StopSend(); },
       kViEBaseNotSending},
      {"DeregisterWithoutTransport",
       [](ViEChannel &c, Transport &) { return c.DeregisterSendTransport(); }, -1},
      {"SourceFilterWithoutTransport",
       [](ViEChannel &c, Transport &) { return c.SetSourceFilter(5000, 5001, "127.0.0.1", 9); }, 0},
      {"RegisterTransport", [](ViEChannel &c, Transport &t) { return c.RegisterSendTransport(&t); },
       0},
      {"RegisterSecondTransport",
       [&other](ViEChannel &c, Transport &) { return c.RegisterSendTransport(&other); }, -1},
      {"SourceFilterWithTransport",
       [](ViEChannel &c, Transport &) { return c.SetSourceFilter(5000, 5001, "127.0.0.1", 9); },
       -1},
      {"Start", [](ViEChannel &c, Transport &) { return c.StartSend(); }, 0},
      {"StartAgain", [](ViEChannel &c, Transport &) { return c.StartSend(); },
       kViEBaseAlreadySending},
      {"RegisterWhileSending",
       [&other](ViEChannel &c, Transport &) { return c.RegisterSendTransport(&other); }, -1},
      {"DeregisterWhileSending",
       [](ViEChannel &c, Transport &) { return c.DeregisterSendTransport(); }, -1},
      {"StartSequenceWhileSending",
       [](ViEChannel &c, Transport &) { return c.SetStartSequenceNumber(7); }, -1},
      {"Stop", [](ViEChannel &c, Transport &) { return c.StopSend(); }, 0},
      {"StopAgain", [](ViEChannel &c, Transport &) { return c.StopSend(); }, kViEBaseNotSending},
      {"StartSequenceStopped",
       [](ViEChannel &c, Transport &) { return c.SetStartSequenceNumber(7); }, 0},
      {"DeregisterStopped", [](ViEChannel &c, Transport &) { return c.DeregisterSendTransport(); },
       0},
      {"RestartWithoutTransport", [](ViEChannel &c, Transport &) { return c.StartSend(); }, 0},
      {"StopLast", [](ViEChannel &c, Transport &) { return c.StopSend(); }, 0},
  };
  for (const SendStep &step : kSteps) {
    SCOPED_TRACE(step.pszName);
    EXPECT_EQ(step.iExpected, step.fnStep(*channel, transport));
  }
  EXPECT_EQ(1u, trace.Count("Already sending"));
  EXPECT_EQ(2u, trace.Count("Not sending"));
  EXPECT_EQ(1u, trace.Count("transport already registered"));
}

// The application's packet callback may call back into the channel while the channel lets go of
// its transport: the deregistration waits for that packet with the channel's lock released, so
// the call back is not held up and the transport is let go cleanly.
TEST_F(ChannelFixture, DeregisteringTheTransportLetsAPacketInsideItCallBackIntoTheChannel) {
  class CallingBackTransport : public Transport {
   public:
    explicit CallingBackTransport(ViEChannel &c) : channel(c) {}
    int SendPacket(int, const void *, int iLength, int, int, int) override {
      bInside.store(true);
      for (int i = 0; i < 3000 && !bDeregistering.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Long enough for the deregistration to be waiting for this packet.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      (void)channel.NetworkObserverRegistered();
      return iLength;
    }
    ViEChannel &channel;
    std::atomic<bool> bInside{false};
    std::atomic<bool> bDeregistering{false};
  } calling(*channel);
  ASSERT_EQ(0, channel->RegisterSendTransport(&calling));
  const std::vector<uint8_t> packet = PlainRtp(1, 100, 0x1234);
  std::thread sending([&] {
    EXPECT_GT(channel->GetTransport()->SendPacket(0, packet.data(), static_cast<int>(packet.size()),
                                                  0, 0, 0),
              0);
  });
  for (int i = 0; i < 3000 && !calling.bInside.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(calling.bInside.load());
  calling.bDeregistering.store(true);
  EXPECT_EQ(0, channel->DeregisterSendTransport());
  sending.join();
  EXPECT_EQ(0u, trace.Count("still running in a withdrawn callee"));
  // The channel and its sender agree: a new transport can be registered.
  EXPECT_EQ(0, channel->RegisterSendTransport(&transport));
}

TEST_F(ChannelFixture, SendingFollowsStartAndStopAndTheSendThread) {
  EXPECT_EQ(0, channel->Sending());
  ASSERT_EQ(0, channel->StartSend());
  EXPECT_NE(0, channel->Sending());
  EXPECT_TRUE(channel->GetTransport()->SendThreadRunning());
  ASSERT_EQ(0, channel->StopSend());
  EXPECT_EQ(0, channel->Sending());
  EXPECT_FALSE(channel->GetTransport()->SendThreadRunning());
}

TEST(ChannelIds, ModuleIdCarriesEngineAndChannel) {
  ProcessThread *pProcess = ProcessThread::CreateProcessThread();
  ASSERT_NE(nullptr, pProcess);
  {
    ViEChannel plain(3, 2, 1, *pProcess, 0, 0);
    EXPECT_EQ((2 << 16) | 3, plain.ModuleId());
    ViEChannel none(-1, 2, 1, *pProcess, 0, 0);
    EXPECT_EQ((2 << 16) | 0xFFFF, none.ModuleId());
    // Never initialised: no module, sender or receiver; every forwarding call is harmless.
    EXPECT_EQ(1, none.isRTPRTCPNULL());
    EXPECT_EQ(-1, none.StartSend());
    EXPECT_EQ(-1, none.ReceivedRTPPacket("x", 1));
    EXPECT_EQ(-1, none.EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 1, 0, 128));
    EXPECT_EQ(0, none.DisableSRTP(1, 1));
  }
  ProcessThread::DestroyProcessThread(pProcess);
}

TEST_F(ChannelFixture, ZudoruModeLeavesAWiredChannelAlone) {
  ModuleRtpRtcpImpl *pBefore = channel->GetDecRtprtcpModule();
  channel->SetZudoruMode(1);
  channel->SetZudoruMode(0);
  EXPECT_EQ(pBefore, channel->GetDecRtprtcpModule());
  EXPECT_EQ(0, channel->isRTPRTCPNULL());
}

// ---- NACK, FEC and SEC --------------------------------------------------------------------

TEST_F(ChannelFixture, NackFecAndSecSwitchEachOtherOff) {
  int iFec = 0;
  uint8_t ucRed = 0, ucFec = 0;
  int iSec = 0;
  uint32_t uiMethod = 0, uiMulti = 0;
  // RTCP is off after Init: NACK is refused, after the coding module and sender were told.
  EXPECT_EQ(-1, channel->SetNACKStatus(1, 500));
  EXPECT_EQ(1u, trace.Count("Could not enable NACK, RTPC not on"));
  EXPECT_EQ(0, Module().NACK());

  ASSERT_EQ(0, channel->SetRTCPMode(kRtcpCompound));
  RTCPMethod eMode = kRtcpOff;
  channel->GetRTCPMode(eMode);
  EXPECT_EQ(kRtcpCompound, eMode);
  ASSERT_EQ(0, channel->SetNACKStatus(1, 500));
  EXPECT_EQ(2, Module().NACK());

  // FEC on: NACK goes off first.
  EXPECT_EQ(0, channel->SetFECStatus(1, 120, 121));
  EXPECT_EQ(0, Module().NACK());
  Module().GenericFECStatus(iFec, ucRed, ucFec);
  EXPECT_EQ(1, iFec);
  EXPECT_EQ(120, ucRed);
  EXPECT_EQ(121, ucFec);

  // NACK on again: the XOR FEC goes off.
  EXPECT_EQ(0, channel->SetNACKStatus(1, 500));
  EXPECT_EQ(2, Module().NACK());
  Module().GenericFECStatus(iFec, ucRed, ucFec);
  EXPECT_EQ(0, iFec);

  // SEC on: NACK off. NACK on afterwards leaves SEC on.
  EXPECT_EQ(0, channel->SetSECStatus(1, kFecMethodSecStnd, 1));
  EXPECT_EQ(0, Module().NACK());
  Module().GenericSECStatus(iSec, uiMethod, uiMulti);
  EXPECT_EQ(1, iSec);
  EXPECT_EQ(31u, uiMethod);
  EXPECT_EQ(0, channel->SetNACKStatus(1, 500));
  EXPECT_EQ(2, Module().NACK());
  Module().GenericSECStatus(iSec, uiMethod, uiMulti);
  EXPECT_EQ(1, iSec);

  EXPECT_EQ(0, channel->SetNACKStatus(0, 0));
  EXPECT_EQ(0, Module().NACK());
}

struct PacketLossCase {
  const char *pszName;
  int iEnable;
  int iOnlyKeyFrames;
};

TEST_F(ChannelFixture, SignalPacketLossSettingsAreAccepted) {
  const PacketLossCase kCases[] = {
      {"KeyFramesOnly", 1, 1}, {"AnyLoss", 1, 0}, {"Off", 0, 0}, {"OffIgnoresKeyFlag", 0, 1}};
  for (const PacketLossCase &c : kCases) {
    SCOPED_TRACE(c.pszName);
    EXPECT_EQ(0, channel->SetSignalPacketLossStatus(c.iEnable, c.iOnlyKeyFrames));
  }
  EXPECT_EQ(0u, trace.Count("failed, enable:"));
}

TEST_F(ChannelFixture, SendCodecRefusesTheTwoReservedTypes) {
  VideoCodec stCodec = H264Codec();
  for (uint32_t uiType : {21u, 22u}) {
    stCodec.codecType = static_cast<VideoCodecType>(uiType);
    EXPECT_EQ(-1, channel->SetSendCodec(stCodec, 1, 0, 0));
  }
  EXPECT_EQ(2u, trace.Count("is not a valid send codec."));
  stCodec.codecType = kVideoCodecH265Soft;
  EXPECT_EQ(0, channel->SetSendCodec(stCodec, 1, 0, 0));
}

TEST_F(ChannelFixture, SendCodecWhileSendingRestartsOrKeepsSending) {
  StartSending();
  EXPECT_EQ(0, channel->SetSendCodec(H264Codec(), 1, 0, 0));
  EXPECT_NE(0, channel->Sending());
  // 800 kbit/s is 100000 bytes a second; the sender's budget holds twice that.
  EXPECT_EQ(200000, channel->GetTransport()->TargetByterate());
  EXPECT_EQ(0, channel->SetSendCodec(H264Codec(), 0, 1, 0));
  EXPECT_NE(0, channel->Sending());
  EXPECT_EQ(0, channel->StopSend());
}

TEST_F(ChannelFixture, TargetAndMaxBitrateReachTheSenderInBytes) {
  EXPECT_EQ(0, channel->SetTargetBitrate(640000, 0, 0));
  EXPECT_EQ(2 * 80000, channel->GetTransport()->TargetByterate());  // the budget is twice it
  EXPECT_EQ(0, channel->SetMaxBitrate(-9));                         // -9 / 8 rounds toward zero
}

// ---- Packets out and the statistics of a bounded run ---------------------------------------

TEST_F(ChannelFixture, PacketsLeaveThroughTheSenderAndTheStatisticsAddUp) {
  StartSending();
  constexpr int kFrames = 20;
  ASSERT_TRUE(SendFrames(kFrames));
  const std::vector<std::vector<uint8_t>> sent = transport.Rtp();
  ASSERT_GE(sent.size(), static_cast<size_t>(kFrames * 3));
  unsigned int uiSsrc = 0;
  channel->GetLocalSSRC(uiSsrc);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GE(sent[i].size(), 12u);
    EXPECT_EQ(2, sent[i][0] >> 6);
    EXPECT_EQ(kPayloadType, sent[i][1] & 0x7F);
    EXPECT_EQ(uiSsrc, SsrcOf(sent[i]));
    EXPECT_LE(sent[i].size(), static_cast<size_t>(kViESendMaxPacket));
    if (i > 0) {
      EXPECT_EQ(static_cast<uint16_t>(SeqOf(sent[i - 1]) + 1), SeqOf(sent[i]));
    }
  }

  unsigned int uiPacketRate = 0, uiBitsReceived = 0, uiPacketsReceived = 0;
  EXPECT_EQ(0, channel->GetRtpStatistics(kVieStatusCurrent, uiPacketRate, uiBitsReceived,
                                         uiPacketsReceived));
  VXE_V_ENC_CHR_RTPRTCP_STATISTICS stChr{};
  EXPECT_EQ(0, channel->GetChrSndRTPRTCPStatistics(&stChr));
  VXE_V_DEC_CHR_RTPRTCP_STATISTICS stRcv{};
  EXPECT_EQ(0, channel->GetChrRcvRtpRtcpStatistics(&stRcv));
  unsigned int uiSessionMs = 0;
  channel->SetSessionStarting(1);
  channel->GetSenderSessionTimeInterval(uiSessionMs);
  unsigned int uiBps = 0;
  channel->GetSendBitrate(uiBps, kVieStatusCurrent);

  printf("| channel statistics after %d frames | value |\n|---|---|\n", kFrames);
  printf("| packets at the test transport | %zu |\n", sent.size());
  printf("| module: packet rate of the current period | %u |\n", uiPacketRate);
  printf("| module: packets received | %u |\n", uiPacketsReceived);
  printf("| CHR: frames to the packetiser | %llu |\n",
         static_cast<unsigned long long>(stChr.uiSendFrameCounts));
  printf("| CHR: packets sent | %llu |\n", static_cast<unsigned long long>(stChr.uiPacketsSent));
  printf("| CHR: first sequence number | %u |\n", stChr.uiFirstSendSeq);
  printf("| receive CHR: packets / SRTP failures | %llu / %u |\n",
         static_cast<unsigned long long>(stRcv.ullRcvPackets), stRcv.uiSrtpFailures);
  printf("| send bit rate (bit/s) | %u |\n", uiBps);

  EXPECT_EQ(static_cast<uint64_t>(kFrames), stChr.uiSendFrameCounts);
  EXPECT_EQ(static_cast<uint64_t>(sent.size()), stChr.uiPacketsSent);
  EXPECT_EQ(SeqOf(sent.front()), stChr.uiFirstSendSeq);
  EXPECT_EQ(0u, stRcv.ullRcvPackets);  // nothing arrives on a send channel
  EXPECT_EQ(0u, uiPacketsReceived);
  EXPECT_EQ(0, channel->StopSend());
}

// ---- SRTP ---------------------------------------------------------------------------------

struct PolicyCase {
  const char *pszName;
  int iCipher;
  int iAuth;
  int iRepeat;
};

TEST_F(ChannelFixture, PoliciesWithoutEncryptionAuthenticationOrWithRepeatsAreRefused) {
  const PolicyCase kCases[] = {{"NoEncryptionNoAuthentication", 0, 0, 0},
                               {"NoEncryption", 0, kAuth, 0},
                               {"NoAuthentication", kCipher, 0, 0},
                               {"RepeatsAllowed", kCipher, kAuth, 1}};
  for (const PolicyCase &c : kCases) {
    SCOPED_TRACE(c.pszName);
    for (int iIsSender : {0, 1}) {
      EXPECT_EQ(-1, channel->EnableSRTP(c.iCipher, 30, c.iAuth, 20, kTagLen, kKey, 1, iIsSender,
                                        c.iRepeat, 128));
    }
  }
  // A refused policy left no session behind: packets still go out in the clear.
  StartSending();
  ASSERT_TRUE(SendFrames(1, 200));
  const std::vector<std::vector<uint8_t>> sent = transport.Rtp();
  ASSERT_FALSE(sent.empty());
  const uint8_t aucSps[] = {0x67, 0x42, 0xC0, 0x1E};  // readable only in a clear packet
  EXPECT_NE(sent.front().end(),
            std::search(sent.front().begin(), sent.front().end(), aucSps, aucSps + 4));
  EXPECT_EQ(0, channel->StopSend());
}

TEST_F(ChannelFixture, DisableSelectsTheSideAndANeverEnabledSessionIsFine) {
  EXPECT_EQ(0, channel->DisableSRTP(1, 1));
  EXPECT_EQ(1u, trace.Count("SRTP Disabled for sending"));
  ASSERT_EQ(0, channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 0, 0, 128));
  EXPECT_EQ(-1, channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 0, 0, 128));
  // isSender 2 is the receiving side too.
  EXPECT_EQ(0, channel->DisableSRTP(1, 2));
  EXPECT_EQ(0, channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 2, 0, 128));
  EXPECT_EQ(0, channel->DisableSRTP(1, 0));
  EXPECT_EQ(2u, trace.Count("SRTP Disabled for receiving"));
}

TEST_F(ChannelFixture, ProtectedPacketsUnprotectWithLibsrtpAndTamperedOrReplayedAreRefused) {
  ASSERT_EQ(0, channel->EnableSRTP(kCipher, SRTP_AES_ICM_128_KEY_LEN_WSALT, kAuth, 20, kTagLen,
                                   kKey, 1, 1, 0, 128));
  StartSending();
  ASSERT_TRUE(SendFrames(3, 2500));
  std::vector<std::vector<uint8_t>> sent = transport.Rtp();
  ASSERT_GE(sent.size(), 6u);
  srtp_t peer = channel_test::PeerSession(kKey, true);
  ASSERT_NE(nullptr, peer);
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> tampered = sent[i];
    tampered[tampered.size() / 2] ^= 0x40;
    int iLen = static_cast<int>(tampered.size());
    EXPECT_EQ(srtp_err_status_auth_fail, srtp_unprotect(peer, tampered.data(), &iLen));
    std::vector<uint8_t> got = sent[i];
    iLen = static_cast<int>(got.size());
    ASSERT_EQ(srtp_err_status_ok, srtp_unprotect(peer, got.data(), &iLen));
    EXPECT_EQ(sent[i].size() - kTagLen, static_cast<size_t>(iLen));
    std::vector<uint8_t> replay = sent[i];
    iLen = static_cast<int>(replay.size());
    EXPECT_EQ(srtp_err_status_replay_fail, srtp_unprotect(peer, replay.data(), &iLen));
  }
  srtp_dealloc(peer);
  EXPECT_EQ(0, channel->StopSend());
  // After disabling, packets leave unprotected again.
  EXPECT_EQ(0, channel->DisableSRTP(1, 1));
}

TEST_F(ChannelFixture, KeyIdentifierIsKeptOnlyWhenTheCopySucceeded) {
  unsigned char aucLong[kSrtpMaxMkiLength + 1] = {};
  EXPECT_EQ(-1, channel->EnableSRTPMKI(1, sizeof(aucLong), aucLong, 1));
  EXPECT_EQ(-1, channel->EnableSRTPMKI(1, 4, nullptr, 1));
  ASSERT_EQ(0, channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 1, 0, 128));
  StartSending();
  ASSERT_TRUE(SendFrames(1, 100));
  std::vector<std::vector<uint8_t>> sent = transport.Rtp();
  ASSERT_FALSE(sent.empty());
  srtp_t peer = channel_test::PeerSession(kKey, true);
  ASSERT_NE(nullptr, peer);
  // The refused identifiers left none behind: the packet is plain SRTP.
  int iLen = static_cast<int>(sent[0].size());
  EXPECT_EQ(srtp_err_status_ok, srtp_unprotect(peer, sent[0].data(), &iLen));

  unsigned char aucMki[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  ASSERT_EQ(0, channel->EnableSRTPMKI(1, 4, aucMki, 1));
  ASSERT_TRUE(SendFrames(1, 100));
  sent = transport.Rtp();
  std::vector<uint8_t> last = sent.back();
  ASSERT_GT(last.size(), 4u + kTagLen);
  EXPECT_EQ(0, memcmp(last.data() + last.size() - kTagLen - 4, aucMki, 4));
  last.erase(last.end() - kTagLen - 4, last.end() - kTagLen);
  iLen = static_cast<int>(last.size());
  EXPECT_EQ(srtp_err_status_ok, srtp_unprotect(peer, last.data(), &iLen));
  EXPECT_EQ(0, channel->DisableSRTPMKI(1, 1));
  srtp_dealloc(peer);
  EXPECT_EQ(0, channel->StopSend());
}

TEST_F(ChannelFixture, TheReceiverDecryptsWhatLibsrtpProtectedAndRefusesTamperedOrReplayed) {
  ASSERT_EQ(0, channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 0, 0, 128));
  channel->GetReceiver()->StartReceive();
  srtp_t peer = channel_test::PeerSession(kKey, false);
  ASSERT_NE(nullptr, peer);
  constexpr uint32_t kRemoteSsrc = 0x0BADCAFE;
  std::vector<std::vector<uint8_t>> protectedPackets;
  for (uint16_t usSeq = 100; usSeq < 110; ++usSeq) {
    std::vector<uint8_t> p = PlainRtp(usSeq, 300, kRemoteSsrc);
    int iLen = static_cast<int>(p.size());
    p.resize(p.size() + SRTP_MAX_TRAILER_LEN);
    ASSERT_EQ(srtp_err_status_ok, srtp_protect(peer, p.data(), &iLen));
    p.resize(static_cast<size_t>(iLen));
    protectedPackets.push_back(p);
  }
  srtp_dealloc(peer);
  VXE_V_DEC_CHR_RTPRTCP_STATISTICS stBefore{};
  channel->GetChrRcvRtpRtcpStatistics(&stBefore);
  for (const std::vector<uint8_t> &p : protectedPackets) {
    std::vector<uint8_t> tampered = p;
    tampered[20] ^= 0x01;
    channel->ReceivedRTPPacket(tampered.data(), static_cast<int>(tampered.size()));
    channel->ReceivedRTPPacket(p.data(), static_cast<int>(p.size()));
    channel->ReceivedRTPPacket(p.data(), static_cast<int>(p.size()));  // the replay
  }
  VXE_V_DEC_CHR_RTPRTCP_STATISTICS stAfter{};
  channel->GetChrRcvRtpRtcpStatistics(&stAfter);
  // Every tampered packet and every replay failed to unprotect; the originals passed.
  EXPECT_EQ(stBefore.uiSrtpFailures + 2 * protectedPackets.size(), stAfter.uiSrtpFailures);
  unsigned int uiRemote = 0;
  channel->GetRemoteSSRC(uiRemote);
  EXPECT_EQ(kRemoteSsrc, uiRemote);
  // A short protected packet is refused before anything is written.
  EXPECT_EQ(-1, channel->ReceivedRTPPacket(protectedPackets[0].data(), 11));
}

// A receiver report from the remote about this channel's stream (one report block).
std::vector<uint8_t> ReceiverReport(uint32_t uiFrom, uint32_t uiAbout, uint8_t ucFraction,
                                    uint32_t uiCumulative, uint32_t uiExtendedMax) {
  std::vector<uint8_t> v = {0x81, 201, 0, 7};
  auto put32 = [&v](uint32_t x) {
    for (int i = 3; i >= 0; --i)
      v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  put32(uiFrom);
  put32(uiAbout);
  v.push_back(ucFraction);
  v.push_back(static_cast<uint8_t>(uiCumulative >> 16));
  v.push_back(static_cast<uint8_t>(uiCumulative >> 8));
  v.push_back(static_cast<uint8_t>(uiCumulative));
  put32(uiExtendedMax);
  put32(17);  // jitter
  put32(0);   // no sender report seen: no round trip
  put32(0);
  return v;
}

// The fraction lost is worked out from the change between two reports; an unchanged highest
// sequence number gives the report's own fraction.
TEST_F(ChannelFixture, SendRtcpStatisticsWorkTheFractionFromTwoReports) {
  constexpr uint32_t kRemote = 0x0A0B0C0D;
  ASSERT_EQ(0, channel->SetRTCPMode(kRtcpCompound));
  channel->GetReceiver()->StartReceive();
  const std::vector<uint8_t> media = PlainRtp(1, 20, kRemote);
  channel->ReceivedRTPPacket(media.data(), static_cast<int>(media.size()));
  unsigned int uiLocal = 0;
  channel->GetLocalSSRC(uiLocal);
  struct Step {
    uint8_t ucFraction;
    uint32_t uiCumulative;
    uint32_t uiExtendedMax;
    unsigned short usExpected;
  };
  const Step kSteps[] = {
      {9, 20, 1000, 5},    // 20 x 255 / 1000 against the starting pair (0, 0)
      {9, 30, 1100, 25},   // 10 more lost of 100 more expected
      {77, 30, 1100, 77},  // unchanged: the report's own fraction
  };
  for (const Step &step : kSteps) {
    SCOPED_TRACE(step.usExpected);
    const std::vector<uint8_t> rr =
        ReceiverReport(kRemote, uiLocal, step.ucFraction, step.uiCumulative, step.uiExtendedMax);
    channel->ReceivedRTCPPacket(rr.data(), static_cast<int>(rr.size()));
    unsigned short usFraction = 0, usMaxLost = 0;
    unsigned int uiCumulative = 0, uiExtended = 0, uiJitter = 0;
    int iRtt = -5;
    unsigned char ucResidual = 0, ucResidualFrame = 0;
    channel->GetSendRtcpStatistics(usFraction, uiCumulative, uiExtended, uiJitter, iRtt, ucResidual,
                                   usMaxLost, ucResidualFrame);
    EXPECT_EQ(step.usExpected, usFraction);
    EXPECT_EQ(step.uiCumulative, uiCumulative);
    EXPECT_EQ(step.uiExtendedMax, uiExtended);
    EXPECT_EQ(17u, uiJitter);
  }
}

// ---- Hooks ---------------------------------------------------------------------------------

class RecordingHook : public DataHook {
 public:
  void OutputHookData(HookParams *p) override {
    std::lock_guard<std::mutex> lock(mutex);
    sizes.push_back(p->size);
    lengths.push_back(p->length);
    if (grow) p->length = p->size + 1;
  }
  std::mutex mutex;
  std::vector<uint32_t> sizes;
  std::vector<uint32_t> lengths;
  bool grow = false;
};

TEST_F(ChannelFixture, HooksAreToldTheRealLengthAndRoomAndCannotOverrunIt) {
  RecordingHook hook;
  EXPECT_EQ(0, channel->RegisterSendDataHook(hook));
  StartSending();
  ASSERT_TRUE(SendFrames(2, 2000));
  const std::vector<std::vector<uint8_t>> sent = transport.Rtp();
  {
    std::lock_guard<std::mutex> lock(hook.mutex);
    ASSERT_EQ(sent.size(), hook.lengths.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sent[i].size(), hook.lengths[i]);
      EXPECT_EQ(static_cast<uint32_t>(kViESendMaxPacket), hook.sizes[i]);
    }
    hook.grow = true;
  }
  // A hook that claims more than the room: the packet is refused rather than sent past it.
  SendFrames(1, 100);
  EXPECT_EQ(sent.size(), transport.Rtp().size());
  EXPECT_EQ(0, channel->DeregisterSendDataHook());
  EXPECT_EQ(0, channel->StopSend());

  RecordingHook recvHook;
  EXPECT_EQ(0, channel->RegisterRecvDataHook(recvHook));
  channel->GetReceiver()->StartReceive();
  const std::vector<uint8_t> p = PlainRtp(9, 100, 0x1234);
  channel->ReceivedRTPPacket(p.data(), static_cast<int>(p.size()));
  ASSERT_EQ(1u, recvHook.lengths.size());
  EXPECT_EQ(p.size(), recvHook.lengths[0]);
  EXPECT_EQ(static_cast<uint32_t>(ViEReceiver::kWorkBytes), recvHook.sizes[0]);
  EXPECT_EQ(0, channel->DeregisterRecvDataHook());
}

TEST_F(ChannelFixture, DumpDirectionsAreCheckedAndTheFileNameIsUsedAsGiven) {
  char szName[] = "/tmp/lumora_chan_dump_XXXXXX";
  const int iFd = mkstemp(szName);
  ASSERT_GE(iFd, 0);
  close(iFd);
  EXPECT_EQ(-1, channel->StartRTPDump(szName, static_cast<RTPDirections>(2)));
  EXPECT_EQ(1u, trace.Count("invalid input"));
  EXPECT_EQ(-1, channel->StopRTPDump(kRtpOutgoing));
  ArmPacketDumpsForTest(true);
  const int iStarted = channel->StartRTPDump(szName, kRtpOutgoing);
  ArmPacketDumpsForTest(false);
  ASSERT_EQ(0, iStarted);
  StartSending();
  ASSERT_TRUE(SendFrames(1, 100));
  EXPECT_EQ(0, channel->StopRTPDump(kRtpOutgoing));
  FILE *pFile = fopen(szName, "rb");
  ASSERT_NE(nullptr, pFile);
  char szFirst[12] = {};
  EXPECT_EQ(11u, fread(szFirst, 1, 11, pFile));
  EXPECT_EQ(std::string("#!rtpplay1."), std::string(szFirst));
  fclose(pFile);
  remove(szName);
  EXPECT_EQ(0, channel->StopSend());
}

// ---- Observers and module callbacks --------------------------------------------------------

class Observers : public ViERTPObserver, public ViERTCPObserver, public ViENetworkObserver {
 public:
  void IncomingSSRCChanged(int, unsigned int uiSsrc) override { ssrcs.push_back(uiSsrc); }
  void IncomingCSRCChanged(int, unsigned int uiCsrc, int) override { csrcs.push_back(uiCsrc); }
  void OnApplicationDataReceived(int, unsigned char, unsigned int, const unsigned char *,
                                 unsigned short usLength) override {
    appLengths.push_back(usLength);
  }
  void PacketTimeout(int, int iState) override { timeouts.push_back(iState); }
  std::vector<unsigned int> ssrcs, csrcs;
  std::vector<unsigned short> appLengths;
  std::vector<int> timeouts;
};

TEST_F(ChannelFixture, ObserverRegistrationRules) {
  Observers first, second;
  EXPECT_EQ(-1, channel->RegisterRtpObserver(nullptr));
  EXPECT_EQ(0, channel->RegisterRtpObserver(&first));
  EXPECT_EQ(-1, channel->RegisterRtpObserver(&second));
  EXPECT_EQ(1u, trace.Count("observer alread added"));
  EXPECT_EQ(0, channel->RegisterRtcpObserver(&first));
  EXPECT_FALSE(channel->NetworkObserverRegistered());
  EXPECT_EQ(0, channel->RegisterNetworkObserver(&first));
  EXPECT_TRUE(channel->NetworkObserverRegistered());

  const int iOwnId = ViEId(kEngineId, kChannelId);
  channel->OnIncomingSSRCChanged(ViEId(kEngineId, kChannelId + 1), 11);
  channel->OnIncomingSSRCChanged(iOwnId, 12);
  channel->OnIncomingCSRCChanged(iOwnId, 13, 1);
  channel->OnApplicationDataReceived(iOwnId + 1, 1, 2, 8, nullptr);
  channel->OnApplicationDataReceived(iOwnId, 1, 2, 8, nullptr);
  EXPECT_EQ(std::vector<unsigned int>{12}, first.ssrcs);
  EXPECT_EQ(std::vector<unsigned int>{13}, first.csrcs);
  EXPECT_EQ(std::vector<unsigned short>{8}, first.appLengths);
  EXPECT_TRUE(second.ssrcs.empty());

  // A time-out without an external transport sets no flag: the next packet tells nobody.
  channel->OnPacketTimeout(iOwnId);
  channel->OnReceivedPacket(iOwnId, 0);
  EXPECT_TRUE(first.timeouts.empty());
  ASSERT_EQ(0, channel->RegisterSendTransport(&transport));
  channel->OnPacketTimeout(iOwnId);
  channel->OnReceivedPacket(iOwnId, 1);  // RTCP does not end a time-out
  channel->OnReceivedPacket(iOwnId, 0);
  channel->OnReceivedPacket(iOwnId, 0);
  EXPECT_EQ((std::vector<int>{0, 1}), first.timeouts);

  EXPECT_EQ(0, channel->RegisterRtpObserver(nullptr));
  EXPECT_EQ(-1, channel->RegisterRtpObserver(nullptr));
  EXPECT_EQ(2u, trace.Count("no observer added"));
}

struct AppCase {
  const char *pszName;
  bool bSending;
  bool bRtcp;
  bool bData;
  unsigned short usLength;
  int iExpected;
  const char *pszTrace;
};

TEST_F(ChannelFixture, ApplicationDefinedRtcpChecksInOrder) {
  const unsigned char aucData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const AppCase kCases[] = {
      {"NotSending", false, true, true, 8, -1, "not sending"},
      {"NoData", true, true, false, 8, -1, "no input argument"},
      {"LengthSix", true, true, true, 6, -1, "input length error"},
      {"RtcpOff", true, false, true, 8, -1, "RTCP not enabled"},
      {"Accepted", true, true, true, 8, 0, nullptr},
  };
  for (const AppCase &c : kCases) {
    SCOPED_TRACE(c.pszName);
    trace.Clear();
    if (c.bSending && channel->Sending() == 0) {
      ASSERT_EQ(0, channel->StartSend());
    }
    if (!c.bSending && channel->Sending() != 0) {
      ASSERT_EQ(0, channel->StopSend());
    }
    channel->SetRTCPMode(c.bRtcp ? kRtcpCompound : kRtcpOff);
    EXPECT_EQ(c.iExpected, channel->SendApplicationDefinedRTCPPacket(
                               1, 0x51564747u, c.bData ? aucData : nullptr, c.usLength));
    if (c.pszTrace != nullptr) {
      EXPECT_EQ(1u, trace.Count(c.pszTrace));
    }
  }
  EXPECT_EQ(0, channel->StopSend());
}

TEST_F(ChannelFixture, EffectFilterAndPeriodicDeadOrAliveRules) {
  class Filter : public ViEEffectFilter {
   public:
    int Transform(int, uint8_t *, unsigned int, unsigned int, unsigned int) override { return 0; }
  } filter;
  EXPECT_EQ(0, channel->RegisterEffectFilter(nullptr));
  EXPECT_EQ(0, channel->RegisterEffectFilter(&filter));
  EXPECT_EQ(-1, channel->RegisterEffectFilter(&filter));
  EXPECT_EQ(0, channel->RegisterEffectFilter(nullptr));
  EXPECT_EQ(-1, channel->SetPeriodicDeadOrAliveStatus(1, 2));  // no network observer
  Observers observer;
  ASSERT_EQ(0, channel->RegisterNetworkObserver(&observer));
  EXPECT_EQ(0, channel->SetPeriodicDeadOrAliveStatus(1, 2));
  EXPECT_EQ(0, channel->SetPeriodicDeadOrAliveStatus(0, 5));
  EXPECT_EQ(0, channel->SetPacketTimeoutNotification(1, 3));
  EXPECT_EQ(0, channel->SetPacketTimeoutNotification(0, 0));
  VXE_V_NET_QUALITY_CHANGE stParams{4, 2.0f, 3.0f, 7, 8};
  EXPECT_EQ(0, channel->SetNetQualityParam(&stParams));
  EXPECT_EQ(-1, channel->SetNetQualityParam(nullptr));
}

// ---- Adapters against the module that calls them --------------------------------------------

class SlowLossTarget : public ViERtpRtcpPktLossRate {
 public:
  void RtpRtcpPktLossRate() override {
    inside.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    calls.fetch_add(1);
    inside.store(false);
  }
  std::atomic<int> calls{0};
  std::atomic<bool> inside{false};
};

// The module calls the adapter from the process thread. Deregistration takes it out of the
// module (waiting for a call in progress) before it is freed; freeing it while the module still
// held it would be a use after free under ASan at the next period.
TEST_F(ChannelFixture, LossRateAdapterIsNotFreedWhileTheModuleHoldsIt) {
  EXPECT_EQ(0, channel->DeregisterRTPPktLossRate());
  for (int iRound = 0; iRound < 3; ++iRound) {
    SCOPED_TRACE(iRound);
    SlowLossTarget target;
    EXPECT_EQ(0, channel->SetRTPPktLossRateParams(1, 0.0f));
    ASSERT_EQ(0, channel->RegisterRTPPktLossRate(target));
    ASSERT_TRUE(WaitFor([&] { return target.inside.load() || target.calls.load() > 0; }));
    EXPECT_EQ(0, channel->DeregisterRTPPktLossRate());
    EXPECT_FALSE(target.inside.load());
    const int iCalls = target.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(iCalls, target.calls.load());
  }
  EXPECT_EQ(0, channel->DeregisterRTPPktLossRate());
}

class IdrTarget : public ViEIDRRequestReceive {
 public:
  void IDRRequestReceive() override { calls.fetch_add(1); }
  std::atomic<int> calls{0};
};

TEST(ChannelAdapters, IdrAdapterPassesTheNoticeOnlyToItsTarget) {
  IDRRequestReceiveImpl adapter(1, 2);
  adapter.IDRRequestRec();
  IdrTarget target;
  adapter.SetIDRRequestRec(target);
  adapter.IDRRequestRec();
  EXPECT_EQ(1, target.calls.load());
}

TEST_F(ChannelFixture, AChannelWithRegisteredAdaptersGoesWhileTheProcessThreadRuns) {
  IdrTarget idr;
  SlowLossTarget loss;
  ASSERT_EQ(0, channel->RegisterIDRRequestRec(idr));
  EXPECT_EQ(0, channel->SetRTPPktLossRateParams(1, 0.0f));
  ASSERT_EQ(0, channel->RegisterRTPPktLossRate(loss));
  ASSERT_TRUE(WaitFor([&] { return loss.inside.load() || loss.calls.load() > 0; }));
  EXPECT_EQ(0, channel->DeregisterIDRRequestRec());
  channel->DeregisterSendRtpRtcpModule();
  delete channel;  // inside or between the module's calls
  channel = nullptr;
  EXPECT_FALSE(loss.inside.load());
  const int iCalls = loss.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(iCalls, loss.calls.load());
}

// ---- Threads at delete ----------------------------------------------------------------------

TEST(ChannelThreads, EveryThreadOfTheChannelEndsAtDelete) {
  channel_test::TraceLines trace;
  ProcessThread *pProcess = ProcessThread::CreateProcessThread();
  ASSERT_NE(nullptr, pProcess);
  ASSERT_EQ(0, pProcess->Start());
  const int iBefore = CountProcessThreads();
  ASSERT_GT(iBefore, 0);
  for (int iRound = 0; iRound < 3; ++iRound) {
    SCOPED_TRACE(iRound);
    CaptureTransport transport;
    auto *pChannel = new ViEChannel(1, 1, 1, *pProcess, 0, 0);
    ASSERT_EQ(0, pChannel->Init());
    ASSERT_EQ(0, pChannel->RegisterSendTransport(&transport));
    ASSERT_EQ(0, pChannel->StartSend());
    // The send thread; the render thread never starts.
    EXPECT_EQ(iBefore + 1, CountSettledAt(CountProcessThreads, iBefore + 1));
    if (iRound == 1) {
      EXPECT_EQ(0, pChannel->StopSend());
    }
    delete pChannel;  // round 0 and 2: still sending
    EXPECT_TRUE(WaitFor([&] { return CountProcessThreads() == iBefore; }));
  }
  pProcess->Stop();
  ProcessThread::DestroyProcessThread(pProcess);
}

// The encoder's thread keeps sending frames through its module while the channel goes (without
// being detached first): the channel leaves the module before its sender and receiver go.
TEST_F(ChannelFixture, DeletingTheChannelWhileTheEncoderSendsThroughIt) {
  StartSending();
  ASSERT_EQ(0, channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, 1, 0, 128));
  std::atomic<bool> bStop{false};
  std::atomic<int> iSent{0};
  std::thread encoder([&] {
    for (int i = 0; i < 400 && !bStop.load(); ++i) {
      const std::vector<uint8_t> pic = H264Picture(1500, static_cast<uint8_t>(i));
      encoderModule->SendOutgoingData(kVideoFrameKey, kPayloadType,
                                      static_cast<uint32_t>(3000 * (i + 1)), pic.data(),
                                      static_cast<uint32_t>(pic.size()));
      iSent.fetch_add(1);
    }
  });
  ASSERT_TRUE(WaitFor([&] { return iSent.load() >= 5; }));
  delete channel;
  channel = nullptr;
  const size_t uiAtDelete = transport.Rtp().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  bStop.store(true);
  encoder.join();
  EXPECT_EQ(uiAtDelete, transport.Rtp().size());  // nothing left through the freed channel
  EXPECT_EQ(0u, encoderModule->NumberChildModules());
}

// Packets keep arriving from another thread while the sessions change and sending stops.
TEST_F(ChannelFixture, PacketsInAndOutWhileSessionsChange) {
  StartSending();
  channel->GetReceiver()->StartReceive();
  std::atomic<bool> bStop{false};
  std::thread receiver([&] {
    for (int i = 0; i < 2000 && !bStop.load(); ++i) {
      const std::vector<uint8_t> p = PlainRtp(static_cast<uint16_t>(i), 64, 0x777);
      channel->ReceivedRTPPacket(p.data(), static_cast<int>(p.size()));
    }
  });
  std::thread sender([&] {
    for (int i = 0; i < 200 && !bStop.load(); ++i)
      SendFrames(1, 500);
  });
  for (int i = 0; i < 20; ++i) {
    channel->EnableSRTP(kCipher, 30, kAuth, 20, kTagLen, kKey, 1, i % 2, 0, 128);
    channel->DisableSRTP(1, (i + 1) % 2);
  }
  bStop.store(true);
  receiver.join();
  sender.join();
  EXPECT_EQ(0, channel->StopSend());
}

}  // namespace
}  // namespace vxe_engine
