// The channel's receiver: the receiving switch, the length and version rules with their
// counters, loss statistics across the sequence wrap and after a real gap, SRTP and SRTCP
// packets protected by libsrtp2 directly and unprotected here (tampered, replayed and too short
// ones refused before anything is written), key identifiers taken out, retransmission requests
// passed in clear, hooks told the real room, and an external decryptor held to its room.
#include "engine/channel/core/vie_receiver.h"

#include <gtest/gtest.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/channel/core/vie_channel_srtp.h"
#include "engine/channel/core/vie_sender.h"
#include "channel_test_util.h"
#include "srtp_test_util.h"

namespace vxe_engine {
namespace {

const unsigned char kKey[SRTP_AES_ICM_128_KEY_LEN_WSALT] = {
    0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f,
    0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e};
constexpr unsigned kTagLen = 10;

std::vector<uint8_t> RtpPacket(uint16_t usSeq, size_t uiPayload, uint8_t ucFirst = 0x80) {
  std::vector<uint8_t> v(12 + uiPayload, 0x5A);
  v[0] = ucFirst;
  v[1] = 96;
  v[2] = static_cast<uint8_t>(usSeq >> 8);
  v[3] = static_cast<uint8_t>(usSeq);
  v[8] = 0xCA;
  v[9] = 0xFE;
  v[10] = 0x00;
  v[11] = 0x01;
  return v;
}

class ReceiverFixture : public ::testing::Test {
 protected:
  ReceiverFixture()
      : vcm(VideoCodingModule::Create(9, kVcmChannelSend)),
        sender(2, 4),
        receiver(2, 4, nullptr, *vcm),
        srtp(2, 4, sender, receiver) {}
  ~ReceiverFixture() override { VideoCodingModule::Destroy(vcm); }
  ViERcvStatistics Stats() {
    ViERcvStatistics s = {};
    receiver.GetChrVieRcvStatistics(&s);
    return s;
  }
  int Insert(const std::vector<uint8_t> &p) {
    return receiver.InsertRTPPacket(reinterpret_cast<const char *>(p.data()),
                                    static_cast<int>(p.size()));
  }
  int InsertRtcp(const std::vector<uint8_t> &p) {
    return receiver.InsertRTCPPacket(reinterpret_cast<const char *>(p.data()),
                                     static_cast<int>(p.size()));
  }
  int EnableReceive(int iIsRtp) {
    return srtp.EnableSRTP(SRTP_AES_ICM_128, SRTP_AES_ICM_128_KEY_LEN_WSALT, SRTP_HMAC_SHA1, 20,
                           kTagLen, kKey, iIsRtp, 0, 0, 128);
  }
  // The other end's session.
  srtp_t Peer() {
    srtp_t p = channel_test::PeerSession(kKey, false);
    EXPECT_NE(nullptr, p);
    return p;
  }
  std::vector<uint8_t> Protect(srtp_t peer, std::vector<uint8_t> p, bool bRtcp = false) {
    int iLen = static_cast<int>(p.size());
    p.resize(p.size() + SRTP_MAX_TRAILER_LEN + 4);
    EXPECT_EQ(srtp_err_status_ok, bRtcp ? srtp_protect_rtcp(peer, p.data(), &iLen)
                                        : srtp_protect(peer, p.data(), &iLen));
    p.resize(static_cast<size_t>(iLen));
    return p;
  }

  channel_test::TraceLines trace;
  VideoCodingModule *vcm;
  ViESender sender;
  ViEReceiver receiver;
  ViEChannelSrtp srtp;
};

TEST_F(ReceiverFixture, TheSwitchLengthsAndVersionDecideWhatIsCounted) {
  std::vector<uint8_t> p = RtpPacket(1, 100);
  EXPECT_EQ(-1, receiver.ReceivedRTPPacket(p.data(), static_cast<int>(p.size())));
  EXPECT_EQ(1u, trace.Count("_receiving is null"));
  EXPECT_EQ(0u, Stats().rcvPackets);
  receiver.StartReceive();
  struct Case {
    size_t total;
    uint8_t first;
    int result;
    uint64_t counted;  // packets counted in the loss statistics afterwards
    uint32_t abnormal;
  } cases[] = {
      {11, 0x80, -1, 0, 1}, {1501, 0x80, -1, 0, 2}, {1500, 0x80, 0, 0, 2},
      {100, 0x80, 0, 1, 2}, {100, 0x40, -1, 2, 3},  {12, 0x80, 0, 3, 3},
  };
  uint16_t usSeq = 10;
  for (const Case &c : cases) {
    std::vector<uint8_t> q = RtpPacket(usSeq++, c.total >= 12 ? c.total - 12 : 0, c.first);
    q.resize(c.total);
    EXPECT_EQ(c.result, receiver.ReceivedRTPPacket(q.data(), static_cast<int>(q.size())))
        << c.total;
    EXPECT_EQ(c.counted, Stats().rcvPackets) << c.total;
    EXPECT_EQ(c.abnormal, Stats().abnormalPackets) << c.total;
  }
  EXPECT_EQ(1u, trace.Count("abnormal pkt:11"));
  EXPECT_EQ(-1, receiver.ReceivedRTPPacket(nullptr, 100));
  std::vector<uint8_t> shortRtcp(7, 0x80), longRtcp(2049, 0x80);
  EXPECT_EQ(-1, InsertRtcp(shortRtcp));
  EXPECT_EQ(-1, InsertRtcp(longRtcp));
  receiver.StopReceive();
  EXPECT_EQ(-1, receiver.ReceivedRTCPPacket(shortRtcp.data(), 8));
}

TEST_F(ReceiverFixture, LossStatisticsAcrossTheWrapAndAfterAGap) {
  for (uint16_t s : {65534, 65535, 0, 1})
    ASSERT_EQ(0, Insert(RtpPacket(s, 50)));
  EXPECT_EQ(0u, receiver.OutOfOrderCount());
  EXPECT_EQ(65534u, Stats().firstSeq);
  // 2 and 3 missing; 3 arrives at once (late but within the window, not lost).
  ASSERT_EQ(0, Insert(RtpPacket(4, 50)));
  ASSERT_EQ(0, Insert(RtpPacket(3, 50)));
  EXPECT_EQ(1u, receiver.OutOfOrderCount());
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  ASSERT_EQ(0, Insert(RtpPacket(5, 50)));
  ViERcvStatistics s = Stats();
  EXPECT_EQ(1u, s.netLost);
  EXPECT_EQ(1u, s.lostNeverArrived);
  EXPECT_EQ(7u, s.rcvPackets);
  EXPECT_EQ(7u * 62u, s.rcvBytes);
  // 2 arrives after all: counted as late, so no longer lost-and-never-arrived.
  ASSERT_EQ(0, Insert(RtpPacket(2, 50)));
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  ASSERT_EQ(0, Insert(RtpPacket(6, 50)));
  EXPECT_EQ(1u, Stats().netLost);
  // A jump far ahead keeps the map bounded and counts each missing number once.
  ASSERT_EQ(0, Insert(RtpPacket(30000, 50)));
  std::this_thread::sleep_for(std::chrono::milliseconds(260));
  ASSERT_EQ(0, Insert(RtpPacket(30001, 50)));
  EXPECT_EQ(1u + ViEReceiver::kMaxLostEntries, Stats().netLost);
}

TEST_F(ReceiverFixture, SrtpFromLibsrtpIsUnprotectedAndBadPacketsAreRefused) {
  ASSERT_EQ(0, EnableReceive(1));
  ASSERT_EQ(0, EnableReceive(0));
  srtp_t peer = Peer();
  class Payloads : public DataHook {
   public:
    void OutputHookData(HookParams *p) override {
      last.assign(p->buffer, p->buffer + p->length);
      size = p->size;
    }
    std::vector<uint8_t> last;
    uint32_t size = 0;
  } hook;
  receiver.RegisterRecvDataHook(hook);
  const std::vector<uint8_t> plain = RtpPacket(500, 1000);
  const std::vector<uint8_t> sealed = Protect(peer, plain);
  std::vector<uint8_t> tampered = sealed;
  tampered[100] ^= 0x10;
  EXPECT_EQ(-1, Insert(tampered));
  EXPECT_EQ(1u, Stats().srtpFailures);
  EXPECT_EQ(0, Insert(sealed));
  EXPECT_EQ(plain, hook.last);
  EXPECT_EQ(static_cast<uint32_t>(ViEReceiver::kWorkBytes), hook.size);
  EXPECT_EQ(-1, Insert(sealed));  // replayed
  EXPECT_EQ(2u, Stats().srtpFailures);
  EXPECT_GE(trace.Count("srtp_unprotect failed with error code"), 2u);

  // With a key identifier between payload and tag.
  unsigned char mki[3] = {7, 8, 9};
  ASSERT_EQ(0, srtp.EnableSRTPMKI(1, 3, mki, 0));
  std::vector<uint8_t> plain2 = RtpPacket(501, 300);
  std::vector<uint8_t> withMki = Protect(peer, plain2);
  withMki.insert(withMki.end() - kTagLen, mki, mki + 3);
  EXPECT_EQ(0, Insert(withMki));
  EXPECT_EQ(plain2, hook.last);
  // Too short for identifier and tag: refused before anything is moved.
  std::vector<uint8_t> tiny = RtpPacket(502, 0);
  EXPECT_EQ(-1, Insert(tiny));
  EXPECT_EQ(1u, trace.Count("rtpPacketLength:12 <= _srtpMKILength:3 + _srtpRecvauthTagLength:10"));
  unsigned char longMki[17] = {};
  EXPECT_EQ(-1, srtp.EnableSRTPMKI(1, 17, longMki, 0));  // the 3-byte one stays
  std::vector<uint8_t> plain3 = RtpPacket(503, 40);
  std::vector<uint8_t> withMki3 = Protect(peer, plain3);
  withMki3.insert(withMki3.end() - kTagLen, mki, mki + 3);
  EXPECT_EQ(0, Insert(withMki3));
  EXPECT_EQ(plain3, hook.last);
  srtp.DisableSRTPMKI(1, 0);

  // SRTCP: a protected report passes, a forged one does not, a retransmission request passes in
  // clear.
  const std::vector<uint8_t> rr = {0x80, 201, 0, 1, 0xCA, 0xFE, 0, 1};
  EXPECT_EQ(0, InsertRtcp(Protect(peer, rr, true)));
  std::vector<uint8_t> forged = Protect(peer, rr, true);
  forged[5] ^= 1;
  EXPECT_EQ(-1, InsertRtcp(forged));
  const std::vector<uint8_t> arq = {0x01, 'A', 'R', 'Q', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, InsertRtcp(arq));
  EXPECT_EQ(1, receiver.Finishreceive());
  receiver.DeregisterRecvDataHook();
  srtp_dealloc(peer);
}

class HookThatGrows : public DataHook {
 public:
  explicit HookThatGrows(uint32_t uiLength) : m_uiLength(uiLength) {}
  void OutputHookData(HookParams *p) override { p->length = m_uiLength; }
  uint32_t m_uiLength;
};

class TestDecryptor : public Encryption {
 public:
  void encrypt(int, const uint8_t *, uint8_t *, int, int *) override {}
  void encrypt_rtcp(int, const uint8_t *, uint8_t *, int, int *) override {}
  void decrypt(int, const uint8_t *pIn, uint8_t *pOut, int iIn, int *pOut2) override {
    room = *pOut2;
    if (report != 0) {
      *pOut2 = report;
      return;
    }
    memcpy(pOut, pIn, static_cast<size_t>(iIn));
    *pOut2 = iIn;
  }
  void decrypt_rtcp(int c, const uint8_t *pIn, uint8_t *pOut, int iIn, int *pOut2) override {
    decrypt(c, pIn, pOut, iIn, pOut2);
  }
  int room = 0;
  int report = 0;
};

TEST_F(ReceiverFixture, HookAndDecryptorLengthsAreHeldToTheirRoom) {
  HookThatGrows grows(ViEReceiver::kWorkBytes + 1);
  receiver.RegisterRecvDataHook(grows);
  EXPECT_EQ(-1, Insert(RtpPacket(1, 100)));
  grows.m_uiLength = ViEReceiver::kWorkBytes;
  EXPECT_EQ(0, Insert(RtpPacket(2, 100)));
  receiver.DeregisterRecvDataHook();

  TestDecryptor dec;
  EXPECT_EQ(-1, receiver.DeregisterExternalDecryption());
  ASSERT_EQ(0, receiver.RegisterExternalDecryption(&dec));
  EXPECT_EQ(-1, receiver.RegisterExternalDecryption(&dec));
  struct Case {
    int report;
    int result;
  } cases[] = {{0, 0}, {-1, -1}, {1501, -1}, {1500, 0}, {1, 0}};
  for (const Case &c : cases) {
    dec.report = c.report;
    EXPECT_EQ(c.result, Insert(RtpPacket(3, 200))) << c.report;
    EXPECT_EQ(ViEReceiver::kDecryptionBufferBytes, dec.room);
    EXPECT_EQ(c.result, InsertRtcp(RtpPacket(4, 20))) << c.report;
  }
  EXPECT_GE(trace.Count("memory is now corrupted"), 1u);
  EXPECT_EQ(0, receiver.DeregisterExternalDecryption());
}

// Packets arrive on one thread while the API thread switches the session, identifier, decryptor
// and hook and reads the statistics (the TSan run checks the locking).
TEST_F(ReceiverFixture, SessionChangesWhilePacketsArrive) {
  TestDecryptor dec;
  HookThatGrows hook(100);
  std::atomic<bool> bDone{false};
  std::thread receiving([&] {
    for (int i = 0; i < 3000 && !bDone.load(); ++i) {
      const std::vector<uint8_t> p = RtpPacket(static_cast<uint16_t>(i), 120);
      receiver.IncomingRTPPacket(reinterpret_cast<const char *>(p.data()),
                                 static_cast<int>(p.size()), nullptr, 0, 0);
    }
  });
  unsigned char mki[2] = {1, 2};
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(0, EnableReceive(1));
    srtp.EnableSRTPMKI(1, 2, mki, 0);
    receiver.RegisterExternalDecryption(&dec);
    receiver.RegisterRecvDataHook(hook);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    Stats();
    receiver.DeregisterRecvDataHook();
    receiver.DeregisterExternalDecryption();
    srtp.DisableSRTPMKI(1, 0);
    ASSERT_EQ(0, srtp.DisableSRTP(1, 0));
  }
  bDone.store(true);
  receiving.join();
  EXPECT_GT(Stats().rcvPackets, 0u);
}

class FakeSource : public ViERtxSource {
 public:
  int32_t GetRemoteSSRC(uint32_t &ruiSsrc) override {
    ruiSsrc = ssrc;
    return result;
  }
  int32_t RemotePayloadType(uint8_t &rucPayloadType) override {
    rucPayloadType = 104;
    return result;
  }
  uint32_t ssrc = 0;
  int result = 0;
};

// A retransmission channel recognises its packets by the source channel's remote SSRC and
// learns it; without a source channel nothing is recognised.
TEST_F(ReceiverFixture, RetransmissionPacketsAreRecognisedBySourceSsrc) {
  VxeRTPHeader header = {};
  header.ssrc = 0xABCD;
  EXPECT_EQ(0, receiver.IsRtxInRtxChannel(&header));
  EXPECT_EQ(1u, trace.Count("ww Get OriRemoteSSRC failed, ori may have not regist"));
  unsigned char ucPt = 0;
  EXPECT_EQ(-1, receiver.GetOriPayLoad(&ucPt));
  EXPECT_EQ(-1, receiver.RegisterOriChannel(nullptr));
  EXPECT_EQ(0, receiver.IsInNackList(5));
  FakeSource source;
  ASSERT_EQ(0, receiver.RegisterOriChannel(&source));
  struct Case {
    uint32_t sourceSsrc;
    int result;
    int answer;
  } cases[] = {{0, 0, 0}, {0xABCD, -1, 0}, {0x1234, 0, 0}, {0xABCD, 0, 1}};
  for (const Case &c : cases) {
    source.ssrc = c.sourceSsrc;
    source.result = c.result;
    EXPECT_EQ(c.answer, receiver.IsRtxInRtxChannel(&header)) << c.sourceSsrc << " " << c.result;
  }
  // Learned: recognised even when the source can no longer be asked.
  source.result = -1;
  EXPECT_EQ(1, receiver.IsRtxInRtxChannel(&header));
  source.result = 0;
  EXPECT_EQ(0, receiver.GetOriPayLoad(&ucPt));
  EXPECT_EQ(104, ucPt);
  // A null header is refused (0) before anything is read.
  EXPECT_EQ(0, receiver.OnReceivedPayloadData(nullptr, 0, nullptr));
  EXPECT_EQ(1u, trace.Count("rtpHeader == NUL"));
}

}  // namespace
}  // namespace vxe_engine
