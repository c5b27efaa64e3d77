// The receive side: packets from ffmpeg's RTP muxer, reordered, duplicated and partly dropped,
// are assembled into frames that ffmpeg decodes; the retransmission list names exactly the
// dropped numbers; a stalled frame is handed out after its time-out; the jitter estimate
// follows a scripted delay trace; and the estimators' edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "codec/h264/encoder/encoder_test_util.h"
#include "engine/coding/jitter_buffer.h"
#include "engine/coding/receiver.h"
#include "receive_test_util.h"

namespace {

using namespace vxe_engine;
using namespace recv_test;

constexpr int kFfmpegFrames = 24;

const std::vector<RtpBytes> &FfmpegStream() {
  static std::vector<RtpBytes> stream = [] {
    std::string err;
    return CaptureFfmpegRtp(kFfmpegFrames, &err);
  }();
  return stream;
}

// The same kind of clip encoded by ffmpeg into Annex B, split into access units and packetised
// by our own RTP sender with aggregation and fragmentation.
const std::vector<RtpBytes> &OwnSenderStream() {
  static std::vector<RtpBytes> stream = [] {
    std::vector<RtpBytes> out;
    enc_test::TempDir dir;
    const std::string path = dir.File("clip.h264");
    std::string err;
    if (enc_test::RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i "
                             "testsrc=size=176x144:rate=15 -frames:v " +
                                 std::to_string(kFfmpegFrames) +
                                 " -c:v libx264 -preset ultrafast -bf 0 -g 8 -pix_fmt yuv420p "
                                 "-f h264 '" +
                                 path + "'",
                             &err) != 0) {
      return out;
    }
    std::string annexB;
    if (!enc_test::ReadFile(path, &annexB)) return out;
    // Access units: every NAL unit up to and including a slice, behind 4-byte start codes.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= annexB.size(); i++) {
      if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
        starts.push_back(i + 3);
        i += 2;
      }
    }
    std::vector<std::string> units;
    std::string unit;
    for (size_t k = 0; k < starts.size(); k++) {
      size_t uiEnd = k + 1 < starts.size() ? starts[k + 1] - 3 : annexB.size();
      while (uiEnd > starts[k] && annexB[uiEnd - 1] == 0)
        uiEnd--;
      unit += std::string("\0\0\0\1", 4) + annexB.substr(starts[k], uiEnd - starts[k]);
      const int iType = static_cast<uint8_t>(annexB[starts[k]]) & 0x1F;
      if (iType == 1 || iType == 5) {
        units.push_back(unit);
        unit.clear();
      }
    }
    for (std::vector<uint8_t> &p : PacketiseWithOwnSender(units))
      out.push_back({std::move(p)});
    return out;
  }();
  return stream;
}

// Gives each packet to the coding module's receive side and drains every frame its jitter
// buffer hands out into the Annex B stream.
class Assembler {
 public:
  explicit Assembler(VCMNackMode eMode) : rs(1), jb(rs.Receiver().JitterBuffer()) {
    rs.InitializeReceiver();
    rs.SetNackMode(eMode);
  }
  int Insert(const RtpBytes &rPkt, bool bFirst) {
    Parsed p = Depacketise(rPkt, bFirst);
    if (!p.ok) return -100;
    const int iRet = rs.IncomingPacket(p.payload, p.size, p.header);
    Drain();
    return iRet;
  }
  void Drain() {
    for (int i = 0; i < 200; i++) {
      VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
      if (pFrame == nullptr) return;
      stream.append(reinterpret_cast<const char *>(pFrame->_buffer), pFrame->_length);
      frames++;
      jb.ReleaseFrame(pFrame);
    }
  }
  VideoCodingReceiveSide rs;
  VCMJitterBuffer &jb;
  std::string stream;
  int frames = 0;
};

struct Damage {
  const char *name;
  bool ownSender;
  bool reorder;
  bool duplicate;
  int dropEvery;        // 0: none; else every n-th packet is held back and retransmitted later
  bool hybrid = false;  // retransmission with FEC beside it (a low round trip: lists are built)
};

class FfmpegStreamTest : public ::testing::TestWithParam<Damage> {};

TEST_P(FfmpegStreamTest, AssembledFramesDecodeAndNackNamesTheDropped) {
  if (!enc_test::HaveFfmpeg()) GTEST_FAIL() << "ffmpeg missing";
  const Damage d = GetParam();
  const std::vector<RtpBytes> &in = d.ownSender ? OwnSenderStream() : FfmpegStream();
  ASSERT_GT(in.size(), static_cast<size_t>(kFfmpegFrames)) << "no RTP stream";
  const std::vector<bool> first = FirstFlags(in);
  std::vector<size_t> order(in.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = i;
  std::mt19937 rng(7);
  if (d.reorder) {
    // Swap neighbours within windows of four, across frame borders too.
    for (size_t i = 0; i + 4 <= order.size(); i += 4)
      std::shuffle(order.begin() + i, order.begin() + i + 4, rng);
  }
  // Losses start after the first frame: before any frame is handed out there is no list.
  size_t uiFirstEnd = 0;
  while (uiFirstEnd < in.size() && (in[uiFirstEnd].bytes[1] & 0x80) == 0)
    uiFirstEnd++;
  std::vector<size_t> held;
  std::set<uint16_t> dropped;
  Assembler a(d.dropEvery == 0 ? kNackOff : (d.hybrid ? kNackHybrid : kNackOnly));
  if (d.hybrid) a.rs.SetReceiveChannelParameters(40);
  for (size_t k = 0; k < order.size(); k++) {
    const size_t i = order[k];
    if (d.dropEvery != 0 && i > uiFirstEnd && i + 1 < in.size() && i % d.dropEvery == 0) {
      held.push_back(i);
      dropped.insert(in[i].Seq());
      continue;
    }
    a.Insert(in[i], first[i]);
    if (d.duplicate && k % 3 == 0) a.Insert(in[i], first[i]);
  }
  if (d.dropEvery != 0) {
    uint16_t list[512];
    uint16_t usSize = 512;
    ASSERT_EQ(a.rs.NackList(list, usSize), 0);
    std::set<uint16_t> named(list, list + usSize);
    EXPECT_EQ(named.size(), usSize) << "a number named twice";
    EXPECT_EQ(named, dropped);
    uint16_t usSmall = 1;
    EXPECT_EQ(a.rs.NackList(list, usSmall), -3) << "a too small array";
    for (size_t i : held)
      a.Insert(in[i], first[i]);
    usSize = 512;
    ASSERT_EQ(a.rs.NackList(list, usSize), 0);
    EXPECT_EQ(usSize, 0);
  }
  EXPECT_EQ(a.frames, kFfmpegFrames);
  enc_test::TempDir dir;
  std::vector<enc_test::Picture> pics;
  std::string err;
  ASSERT_TRUE(enc_test::Decode(dir, a.stream, true, true, 176, 144, &pics, &err)) << err;
  EXPECT_EQ(static_cast<int>(pics.size()), kFfmpegFrames);
}

INSTANTIATE_TEST_SUITE_P(Damages, FfmpegStreamTest,
                         ::testing::ValuesIn(std::vector<Damage>{
                             {"FfmpegInOrder", false, false, false, 0},
                             {"FfmpegReordered", false, true, false, 0},
                             {"FfmpegDuplicated", false, false, true, 0},
                             {"FfmpegReorderedDuplicated", false, true, true, 0},
                             {"FfmpegDroppedRetransmitted", false, false, false, 5},
                             {"FfmpegDroppedReorderedDuplicated", false, true, true, 7},
                             {"OwnInOrder", true, false, false, 0},
                             {"OwnReorderedDuplicated", true, true, true, 0},
                             {"OwnDroppedReorderedDuplicated", true, true, true, 6},
                             {"FfmpegDroppedReorderedDuplicatedHybrid", false, true, true, 7, true},
                             {"OwnDroppedReorderedDuplicatedHybrid", true, true, true, 6, true},
                         }),
                         [](const ::testing::TestParamInfo<Damage> &i) { return i.param.name; });

// A hand-built stream: each frame of a given number of single-NAL packets.
struct Synth {
  std::vector<std::vector<uint8_t>> payloads;
  uint8_t nal[64];
  Synth() {
    for (int i = 0; i < 64; i++)
      nal[i] = static_cast<uint8_t>(0x41 + i);
  }
  static VxeRTPReceivedHeader Header(uint16_t usSeq, uint32_t uiTs, bool bMarker, bool bFirst,
                                     bool bKey) {
    VxeRTPReceivedHeader h;
    h.header.sequenceNumber = usSeq;
    h.header.timestamp = uiTs;
    h.header.markerBit = bMarker ? 1 : 0;
    h.header.orientation = 255;
    h.frameType = bKey ? kVideoFrameKey : kVideoFrameRef;
    h.type.codec = kRtpH264Video;
    h.type.isFirstPacket = bFirst ? 1 : 0;
    h.type.h264.naluType = bKey ? 5 : 1;
    h.type.h264.startOfNalu = 1;
    return h;
  }
  int Insert(VCMJitterBuffer &jb, uint16_t usSeq, uint32_t uiTs, bool bMarker, bool bFirst,
             bool bKey, uint32_t uiSize = 40) {
    VCMPacket p(nal, uiSize, Header(usSeq, uiTs, bMarker, bFirst, bKey));
    VCMFrameBuffer *pFrame = nullptr;
    const int iGet = jb.GetFrame(p, pFrame);
    if (iGet != 0) return iGet;
    return jb.InsertPacket(pFrame, p);
  }
};

TEST(JitterBufferTest, StalledFrameIsHandedOutOnlyAfterItsTimeOut) {
  FakeClock clock;
  VCMJitterBuffer jb;
  jb.SetClock(FakeClock::Read, &clock);
  jb.Start();
  Synth s;
  s.Insert(jb, 100, 9000, true, true, true);
  VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  jb.ReleaseFrame(pFrame);
  // The next frame loses its last packet and nothing follows it.
  s.Insert(jb, 101, 12000, false, true, false);
  clock.now += 1500;
  EXPECT_EQ(jb.GetCompleteFrameForDecoding(0), nullptr);
  clock.now += 1;
  pFrame = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 12000u);
  EXPECT_FALSE(pFrame->Complete());
  jb.ReleaseFrame(pFrame);
}

TEST(JitterBufferTest, NackListAcrossTheSequenceWrapAndKeyFrameRequestAfterTheWait) {
  FakeClock clock;
  VCMJitterBuffer jb;
  jb.SetClock(FakeClock::Read, &clock);
  jb.Start();
  jb.SetNackMode(kNackOnly);
  Synth s;
  s.Insert(jb, 65530, 9000, true, true, true);
  VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  jb.ReleaseFrame(pFrame);
  s.Insert(jb, 5, 21000, true, true, false);
  uint16_t usSize = 0;
  int iExtended = 0;
  uint16_t list[VCMJitterBuffer::kNackHistoryLength];
  ASSERT_TRUE(jb.GetNackList(list, VCMJitterBuffer::kNackHistoryLength, usSize, iExtended));
  std::vector<uint16_t> expect = {65531, 65532, 65533, 65534, 65535, 0, 1, 2, 3, 4};
  EXPECT_EQ(std::vector<uint16_t>(list, list + usSize), expect);
  EXPECT_EQ(iExtended, 1);
  clock.now += 100;
  EXPECT_TRUE(jb.GetNackList(list, VCMJitterBuffer::kNackHistoryLength, usSize, iExtended));
  clock.now += 1;
  EXPECT_FALSE(jb.GetNackList(list, VCMJitterBuffer::kNackHistoryLength, usSize, iExtended));
  EXPECT_EQ(usSize, 0xFFFF);
}

// A frame of filler packets only is listed without ever holding media. Forced out after the
// 1500 ms without a frame it is found unusable and dropped: nothing was decoded, so the decoded
// position stays where it was and the next frame still starts the stream.
TEST(JitterBufferTest, ADroppedUnusableFrameLeavesTheDecodedPosition) {
  FakeClock clock;
  VCMJitterBuffer jb;
  jb.SetClock(FakeClock::Read, &clock);
  jb.Start();
  Synth s;
  VxeRTPReceivedHeader h = Synth::Header(5, 6000, false, true, false);
  h.frameType = kFrameEmpty;
  VCMPacket filler(nullptr, 0, h);
  VCMFrameBuffer *pFiller = nullptr;
  ASSERT_EQ(jb.GetFrame(filler, pFiller), 0);
  ASSERT_GT(jb.InsertPacket(pFiller, filler), 0);
  s.Insert(jb, 10, 9000, false, true, true);
  clock.now += 1501;
  EXPECT_EQ(jb.GetCompleteFrameForDecoding(0), nullptr);
  EXPECT_EQ(jb.LastDecodedTimestamp(), -1);
  s.Insert(jb, 11, 9000, true, false, true);
  VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 9000u);
  EXPECT_EQ(pFrame->PreviousFrameLoss(), 0);
  jb.ReleaseFrame(pFrame);
}

TEST(JitterBufferTest, PacketsOfAHandedOutFrameAreRefusedAndALongRunFlushes) {
  VCMJitterBuffer jb;
  jb.Start();
  Synth s;
  s.Insert(jb, 10, 9000, true, true, true);
  VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  jb.ReleaseFrame(pFrame);
  for (int i = 0; i < 300; i++)
    EXPECT_EQ(s.Insert(jb, 10, 9000, true, true, true), -10);
  EXPECT_EQ(jb.LastDecodedTimestamp(), 9000);
  EXPECT_EQ(s.Insert(jb, 10, 9000, true, true, true), -10);
  EXPECT_EQ(jb.LastDecodedTimestamp(), -1) << "the 301st old packet flushes";
}

// A frame handed out for decoding stays the decoder's through every way the buffer drops its
// frames: a flush, the 301st old packet and a stop. The next time stamp gets another frame, the
// held one keeps its bytes, and the decoder's release frees only it.
struct HeldFrameCase {
  const char *name;
  void (*drop)(VCMJitterBuffer &, Synth &);
};

const HeldFrameCase kHeldFrameCases[] = {
    {"Flush", [](VCMJitterBuffer &jb, Synth &) { jb.Flush(); }},
    {"OldPacketRun",
     [](VCMJitterBuffer &jb, Synth &s) {
       for (int i = 0; i < 301; i++)
         s.Insert(jb, 10, 9000, true, true, true);
       ASSERT_EQ(jb.LastDecodedTimestamp(), -1) << "the 301st old packet flushes";
     }},
    {"StopAndStart",
     [](VCMJitterBuffer &jb, Synth &) {
       jb.Stop();
       jb.Start();
     }},
};

class JitterBufferHeldFrame : public ::testing::TestWithParam<HeldFrameCase> {};

TEST_P(JitterBufferHeldFrame, DropOfTheBufferLeavesTheDecodersFrameAlone) {
  VCMJitterBuffer jb;
  jb.Start();
  Synth s;
  ASSERT_GT(s.Insert(jb, 10, 9000, true, true, true, 48), 0);
  VCMFrameBuffer *pHeld = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pHeld, nullptr);
  const std::vector<uint8_t> held(pHeld->_buffer, pHeld->_buffer + pHeld->_length);
  GetParam().drop(jb, s);
  EXPECT_EQ(pHeld->GetState(), kStateDecoding);
  ASSERT_GT(s.Insert(jb, 20, 12000, false, true, true, 60), 0);
  VCMFrameBuffer *pNext =
      jb.GetFrame(VCMPacket(s.nal, 4, Synth::Header(21, 12000, true, false, true)));
  ASSERT_NE(pNext, nullptr);
  EXPECT_NE(pNext, pHeld) << "the next time stamp took the decoder's frame";
  ASSERT_GT(
      jb.InsertPacket(pNext, VCMPacket(s.nal, 4, Synth::Header(21, 12000, true, false, true))), 0);
  EXPECT_EQ(pHeld->_timeStamp, 9000u);
  EXPECT_EQ(std::vector<uint8_t>(pHeld->_buffer, pHeld->_buffer + pHeld->_length), held);
  jb.ReleaseFrame(pHeld);
  EXPECT_EQ(pNext->GetState(), kStateFull) << "the decoder's release freed the new frame";
  VCMFrameBuffer *pOut = jb.GetCompleteFrameForDecoding(0);
  ASSERT_EQ(pOut, pNext);
  EXPECT_EQ(pOut->_timeStamp, 12000u);
  EXPECT_GE(pOut->_length, 64u);
  jb.ReleaseFrame(pOut);
}

INSTANTIATE_TEST_SUITE_P(Drops, JitterBufferHeldFrame, ::testing::ValuesIn(kHeldFrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The same with a decoder thread that holds each frame for a while and checks its bytes while
// the packet thread keeps inserting and flushing (under TSan a freed frame shows as a race).
TEST(JitterBufferTest, FlushesWhileTheDecoderThreadHoldsAFrameKeepItsBytes) {
  VCMJitterBuffer jb;
  jb.Start();
  std::atomic<bool> done{false};
  std::atomic<int> got{0};
  std::atomic<int> bad{0};
  std::thread decoder([&] {
    // Bounded: at most 3000 waits of at most 5 ms.
    for (int i = 0; i < 3000 && !done.load(); i++) {
      VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(5);
      if (pFrame == nullptr) continue;
      got++;
      const uint32_t uiTs = pFrame->_timeStamp;
      const uint32_t uiLen = pFrame->_length;
      // Every frame's payload byte is the low byte of its frame number (time stamp / 3000).
      const uint8_t ucWant = static_cast<uint8_t>(uiTs / 3000);
      for (int k = 0; k < 3; k++) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        bool bOk = pFrame->_timeStamp == uiTs && pFrame->_length == uiLen;
        for (uint32_t b = 0; bOk && b < uiLen; b++) {
          const uint8_t c = pFrame->_buffer[b];
          bOk = c == ucWant || c == 0 || c == 1;  // start codes around each unit
        }
        if (!bOk) bad++;
      }
      jb.ReleaseFrame(pFrame);
    }
  });
  uint8_t payload[200];
  for (int f = 1; f <= 300; f++) {
    memset(payload, f & 0xFF, sizeof(payload));
    if ((f & 0xFF) <= 1) continue;  // keep the check's start-code bytes apart from payload
    const uint32_t uiTs = static_cast<uint32_t>(f) * 3000u;
    VCMPacket pkt(payload, sizeof(payload),
                  Synth::Header(static_cast<uint16_t>(f), uiTs, true, true, true));
    VCMFrameBuffer *pFrame = nullptr;
    if (jb.GetFrame(pkt, pFrame) == 0) jb.InsertPacket(pFrame, pkt);
    if (f % 3 == 0) jb.Flush();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  done.store(true);
  decoder.join();
  jb.Stop();
  EXPECT_GT(got.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

TEST(JitterBufferTest, JitterEstimateFollowsAScriptedDelayTrace) {
  FakeClock clock;
  VCMJitterBuffer jb;
  jb.SetClock(FakeClock::Read, &clock);
  jb.Start();
  Synth s;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> jitter(0, 80);
  const int64_t llBase = clock.now;
  uint16_t usSeq = 1000;
  auto phase = [&](int iFrom, int iTo, bool bJitter) {
    for (int f = iFrom; f < iTo; f++) {
      clock.now = llBase + f * 33 + (bJitter ? jitter(rng) : 0);
      s.Insert(jb, usSeq++, static_cast<uint32_t>(90000 + f * 2970), true, true, f == 0);
      VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
      if (pFrame != nullptr) jb.ReleaseFrame(pFrame);
    }
    return jb.GetEstimatedJitterMS();
  };
  const uint32_t uiCalm = phase(0, 60, false);
  const uint32_t uiJittery = phase(60, 260, true);
  const uint32_t uiCalmAgain = phase(260, 900, false);
  EXPECT_LE(uiCalm, 15u);
  EXPECT_GE(uiJittery, uiCalm + 20);
  EXPECT_LT(uiCalmAgain, uiJittery);
}

TEST(JitterBufferTest, WaitingDecoderThreadGetsEveryFrameAndReturnsAtStop) {
  VCMJitterBuffer jb;
  jb.Start();
  std::atomic<int> got{0};
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    // Bounded: at most 2000 waits of 20 ms.
    for (int i = 0; i < 2000 && !done.load(); i++) {
      VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(20);
      if (pFrame == nullptr) continue;
      got++;
      jb.ReleaseFrame(pFrame);
    }
  });
  Synth s;
  for (int f = 0; f < 50; f++) {
    const uint16_t usSeq = static_cast<uint16_t>(2 * f);
    s.Insert(jb, usSeq, 9000u + 3000u * f, false, true, f == 0);
    s.Insert(jb, static_cast<uint16_t>(usSeq + 1), 9000u + 3000u * f, true, false, f == 0);
    for (int k = 0; k < 100 && got.load() <= f; k++)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(got.load(), 50);
  // A wait in progress returns when the buffer stops.
  jb.Stop();
  done.store(true);
  decoder.join();
  EXPECT_FALSE(jb.Running());
}

struct CountingFrameTypeCallback : public VCMFrameTypeCallback {
  int FrameTypeRequest(FrameType eType) override {
    if (eType == kVideoFrameKey) keyRequests++;
    return 0;
  }
  int SliceLossIndicationRequest(uint64_t) override {
    sliceRequests++;
    return 0;
  }
  int keyRequests = 0;
  int sliceRequests = 0;
};

TEST(ReceiveSideTest, CallbacksAndTheKeyFrameRequestOfAFailedNackList) {
  FakeClock clock;
  VideoCodingReceiveSide rs(3);
  CountingFrameTypeCallback cb;
  rs.RegisterFrameTypeCallback(&cb);
  rs.InitializeReceiver();
  EXPECT_EQ(rs.RequestKeyFrame(), 1) << "initialisation forgot the callback";
  rs.SetRenderDelay(30);
  EXPECT_EQ(rs.Delay(), 30u) << "no jitter and no decode time yet: the render delay";
  EXPECT_EQ(rs.RequestSliceLossIndication(7), 1);
  uint16_t list[16];
  uint16_t usSize = 16;
  EXPECT_EQ(rs.NackList(list, usSize), 0);
  EXPECT_EQ(usSize, 0) << "retransmission off and the dual receiver passive";

  rs.RegisterFrameTypeCallback(&cb);
  EXPECT_EQ(rs.RequestSliceLossIndication(7), 0);
  EXPECT_EQ(cb.sliceRequests, 1);
  rs.SetNackMode(kNackOnly);
  VCMJitterBuffer &jb = rs.Receiver().JitterBuffer();
  jb.SetClock(FakeClock::Read, &clock);
  Synth s;
  s.Insert(jb, 100, 9000, true, true, true);
  VCMFrameBuffer *pFrame = jb.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  jb.ReleaseFrame(pFrame);
  s.Insert(jb, 110, 15000, true, true, false);
  usSize = 16;
  EXPECT_EQ(rs.NackList(list, usSize), 0);
  EXPECT_EQ(usSize, 9);
  clock.now += 101;
  usSize = 16;
  EXPECT_EQ(rs.NackList(list, usSize), 0);
  EXPECT_EQ(cb.keyRequests, 1) << "the lost packet was waited for too long";
}

TEST(EstimatorTest, InterFrameDelayAcrossTheTimeStampWrapAndForAReorderedFrame) {
  VCMInterFrameDelay d;
  int64_t llDelay = -1;
  EXPECT_TRUE(d.CalculateDelay(4294967040u, &llDelay, 1000));
  EXPECT_TRUE(d.CalculateDelay(256u, &llDelay, 1010));
  EXPECT_EQ(d.CurrentTimeStampDiffMs(), 6u);
  EXPECT_EQ(llDelay, 4);
  EXPECT_FALSE(d.CalculateDelay(100u, &llDelay, 1020));
  EXPECT_EQ(llDelay, 0);
  EXPECT_TRUE(d.CalculateDelay(256u + 9000u, &llDelay, 1110));
  EXPECT_EQ(llDelay, 0) << "the reordered frame left the stored time stamp alone";
}

TEST(EstimatorTest, RttFilterCapsSamplesAndFollowsAJump) {
  VCMRttFilter f;
  f.Update(5000);
  EXPECT_EQ(f.RttMs(), 3000u);
  VCMRttFilter g;
  for (int i = 0; i < 20; i++)
    g.Update(50);
  EXPECT_EQ(g.RttMs(), 50u);
  const uint32_t jump[5] = {400, 420, 410, 430, 405};
  for (uint32_t v : jump)
    g.Update(v);
  EXPECT_EQ(g.RttMs(), 430u);
}

TEST(EstimatorTest, CalmFramesKeepTheNoiseTermAtItsFloor) {
  VCMJitterEstimator e;
  for (int i = 0; i < 20; i++)
    e.UpdateEstimate(0, 1000, 0);
  EXPECT_NEAR(e.GetJitterEstimate(1.0), 1.0, 0.5);
}

TEST(LatestTimestampTest, WrapAware) {
  EXPECT_EQ(VCMJitterBuffer::LatestTimestamp(4294967040u, 256u), 256u);
  EXPECT_EQ(VCMJitterBuffer::LatestTimestamp(1000u, 2000u), 2000u);
}

}  // namespace
