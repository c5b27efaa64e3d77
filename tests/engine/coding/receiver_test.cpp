// The receiver and the coding module's receive side on a scripted clock: hybrid retransmission
// lists through the packet input, render-time and target-delay flushes, the decode-timed and
// render-timed hand-out, the dual receiver taking over the primary's state, receive statistics
// and the storage round trip; and the jitter-buffer status tracker's ring and depth rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/coding/jb_status_info.h"
#include "engine/coding/receiver.h"
#include "coding_test_util.h"
#include "engine/coding/video_coding_module.h"
#include "receive_test_util.h"

namespace {

using namespace vxe_engine;
using namespace recv_test;

constexpr uint32_t kFrameTicks = 3000;  // 33 ms at 90 kHz

struct Pkt {
  uint16_t seq;
  uint32_t ts;
  bool first;
  bool marker;
  bool key;
};

const uint8_t *Payload() {
  static uint8_t payload[1000];
  for (size_t i = 0; i < sizeof(payload); i++)
    payload[i] = static_cast<uint8_t>(0x41 + i % 64);
  return payload;
}

VxeRTPReceivedHeader HeaderOf(const Pkt &p) {
  VxeRTPReceivedHeader h;
  h.header.sequenceNumber = p.seq;
  h.header.timestamp = p.ts;
  h.header.markerBit = p.marker ? 1 : 0;
  h.header.orientation = 255;
  h.frameType = p.key ? kVideoFrameKey : kVideoFrameRef;
  h.type.codec = kRtpH264Video;
  h.type.isFirstPacket = p.first ? 1 : 0;
  h.type.h264.naluType = p.key ? 5 : 1;
  h.type.h264.startOfNalu = 1;
  return h;
}

// A module receive side on a scripted clock, initialised.
struct Side {
  explicit Side(VCMNackMode eMode = kNackOff) : rs(5) {
    rs.SetClock(FakeClock::Read, FakeClock::Sleep, &clock);
    rs.InitializeReceiver();
    rs.SetNackMode(eMode);
  }
  int Feed(const Pkt &p, uint32_t uiSize = 40) {
    return rs.IncomingPacket(Payload(), uiSize, HeaderOf(p));
  }
  // A one-packet frame.
  int Frame(uint16_t usSeq, uint32_t uiTs, bool bKey, uint32_t uiSize = 40) {
    return Feed({usSeq, uiTs, true, true, bKey}, uiSize);
  }
  // The next frame of the main receiver, render-timed (0) or decode-timed (1).
  VCMFrameBuffer *Out(int iRenderTiming = 0) {
    int64_t llNext = 0;
    return rs.Receiver().FrameForDecoding(0, llNext, iRenderTiming, &rs.DualReceiver());
  }
  std::vector<uint16_t> List(int *piResult = nullptr) {
    uint16_t list[512];
    uint16_t usSize = 512;
    const int iRet = rs.NackList(list, usSize);
    if (piResult != nullptr) *piResult = iRet;
    return std::vector<uint16_t>(list, list + usSize);
  }
  FakeClock clock;
  VideoCodingReceiveSide rs;
};

struct CountingFrameTypeCallback : public VCMFrameTypeCallback {
  int FrameTypeRequest(FrameType eType) override {
    if (eType == kVideoFrameKey) keyRequests++;
    return 0;
  }
  int SliceLossIndicationRequest(uint64_t) override { return 0; }
  int keyRequests = 0;
};

// ---- Retransmission lists through the packet input ----

struct NackCase {
  const char *name;
  VCMNackMode mode;
  uint32_t rttMs;
  std::vector<Pkt> packets;  // after a key frame 100 at 9000 that was handed out
  std::vector<uint16_t> expected;
  int keyRequests;
};

// Three frames of three packets: 102 and the marker packet 106 lost, 104 duplicated, 107
// arriving before 103.
const std::vector<Pkt> kHoles = {
    {101, 12000, true, false, false},  {107, 18000, true, false, false},
    {103, 12000, false, true, false},  {104, 15000, true, false, false},
    {104, 15000, true, false, false},  {105, 15000, false, false, false},
    {108, 18000, false, false, false}, {109, 18000, false, true, false},
};

std::vector<uint16_t> Range(uint16_t usFrom, uint16_t usTo) {
  std::vector<uint16_t> v;
  for (uint32_t s = usFrom; s <= usTo; s++)
    v.push_back(static_cast<uint16_t>(s));
  return v;
}

const NackCase kNackCases[] = {
    {"HybridLowRttNamesTheHoles", kNackHybrid, 50, kHoles, {102, 106}, 0},
    {"HybridHighRttLeavesItToFec", kNackHybrid, 150, kHoles, {}, 0},
    {"NackOnlyAtHighRtt", kNackOnly, 150, kHoles, {102, 106}, 0},
    {"HybridFullHistoryOf450",
     kNackHybrid,
     50,
     {{550, 12000, true, true, false}},
     Range(101, 549),
     0},
    {"HybridOneAboveTheHistoryAsksForAKeyFrame",
     kNackHybrid,
     50,
     {{551, 12000, true, true, false}},
     {},
     1},
    {"HybridAboveTheHistoryRestartsAtAKeyFrame",
     kNackHybrid,
     50,
     {{700, 12000, true, true, true}, {702, 15000, true, true, false}},
     {},
     0},
};

class NackListTest : public ::testing::TestWithParam<NackCase> {};

TEST_P(NackListTest, NamesExactlyTheMissingNumbersWithinTheLimits) {
  const NackCase &c = GetParam();
  Side s(c.mode);
  CountingFrameTypeCallback cb;
  s.rs.RegisterFrameTypeCallback(&cb);
  s.rs.SetReceiveChannelParameters(c.rttMs);
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  for (const Pkt &p : c.packets)
    EXPECT_EQ(s.Feed(p), 0);
  int iRet = -1;
  EXPECT_EQ(s.List(&iRet), c.expected);
  EXPECT_EQ(iRet, 0);
  EXPECT_EQ(cb.keyRequests, c.keyRequests);
}

INSTANTIATE_TEST_SUITE_P(Cases, NackListTest, ::testing::ValuesIn(kNackCases),
                         [](const ::testing::TestParamInfo<NackCase> &i) { return i.param.name; });

TEST(NackListTest, HybridFrameWithoutHolesBecomesUsableAndAKeyFrameOfItIsHandedOut) {
  Side s(kNackHybrid);
  s.rs.SetReceiveChannelParameters(20);
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  // A frame without its first packet 101, then a key frame whose marker packet is lost: it
  // cannot be complete, yet it follows the packet before it and every packet it names is there.
  s.Feed({102, 12000, false, true, false});
  s.Feed({103, 15000, true, false, true});
  s.Feed({104, 15000, false, false, true});
  EXPECT_EQ(s.List(), (std::vector<uint16_t>{101}));
  pFrame = s.rs.Receiver().JitterBuffer().GetFrameForDecoding();
  ASSERT_NE(pFrame, nullptr) << "the usable key frame";
  EXPECT_EQ(pFrame->_timeStamp, 15000u);
  EXPECT_FALSE(pFrame->Complete());
  s.rs.Receiver().ReleaseFrame(pFrame);
}

// ---- Render time and flushes ----

TEST(ReceiverFlushTest, TargetDelayAboveTenSecondsFlushesAndResetsTheTiming) {
  Side s;
  s.rs.SetRenderDelay(10001);
  EXPECT_EQ(s.Frame(100, 9000, true), 0) << "a flush is not an error";
  VXE_V_DEC_CHR_JB_STATISTICS stats{};
  EXPECT_EQ(s.rs.GetChrJBStatistics(&stats), 0);
  EXPECT_EQ(stats.ullJBRcvFrameCounts, 1u);
  EXPECT_EQ(stats.ullJBDiscardBytes, 0u);
  s.clock.now += 100;
  EXPECT_EQ(s.Out(), nullptr) << "the packet was not inserted";
  EXPECT_EQ(s.rs.Delay(), 10u) << "the flush reset the render delay";
  EXPECT_EQ(s.Frame(101, 12000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 12000u);
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_EQ(s.rs.GetChrJBStatistics(nullptr), kVcmParameterError);
}

TEST(ReceiverFlushTest, RenderTimeTooFarAheadFlushesThePartialFrame) {
  Side s;
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr) << "the hand-out feeds the time-stamp extrapolation";
  s.rs.Receiver().ReleaseFrame(pFrame);
  s.Feed({101, 9000 + kFrameTicks, true, false, false});
  VXE_V_DEC_CHR_JB_STATISTICS before{};
  s.rs.GetChrJBStatistics(&before);
  // Twenty seconds of media later: the timing gives -1.
  EXPECT_EQ(s.Feed({102, 9000 + 20 * 90000, true, false, false}, 500), 0);
  VXE_V_DEC_CHR_JB_STATISTICS stats{};
  s.rs.GetChrJBStatistics(&stats);
  EXPECT_EQ(stats.ullJBDiscardBytes - before.ullJBDiscardBytes, 44u)
      << "the partial frame (start code and payload)";
  int64_t llRender = 0;
  FrameType eType = kFrameEmpty;
  EXPECT_EQ(s.rs.Receiver().JitterBuffer().GetNextTimeStamp(0, eType, llRender), -1);
}

struct LateCase {
  const char *name;
  int64_t gapMs;
  bool flushed;
};

class ReceiverLateTest : public ::testing::TestWithParam<LateCase> {};

TEST_P(ReceiverLateTest, APacketRenderedLongAgoFlushesUnlessAnHourLate) {
  const LateCase &c = GetParam();
  Side s;
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  s.clock.now += c.gapMs;
  EXPECT_EQ(s.Frame(101, 9000 + kFrameTicks, true), 0);
  int64_t llRender = 0;
  FrameType eType = kFrameEmpty;
  const int64_t llTs = s.rs.Receiver().JitterBuffer().GetNextTimeStamp(0, eType, llRender);
  if (c.flushed) {
    EXPECT_EQ(llTs, -1);
  } else {
    EXPECT_EQ(llTs, 9000 + kFrameTicks);
    EXPECT_EQ(eType, kVideoFrameKey);
  }
}

INSTANTIATE_TEST_SUITE_P(Gaps, ReceiverLateTest,
                         ::testing::ValuesIn(std::vector<LateCase>{
                             {"FiveSeconds", 5000, false},
                             {"TwentySeconds", 20000, true},
                             {"TwoHours", 2 * 3600000, false},
                         }),
                         [](const ::testing::TestParamInfo<LateCase> &i) { return i.param.name; });

// ---- Hand-out paths ----

TEST(ReceiverHandOutTest, DecodeTimedPathSpacesRenderTimesAndWaitsForAKeyFrameAfterALoss) {
  Side s;
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 40;
  VCMFrameBuffer *pFrame = s.Out(1);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_FALSE(s.rs.Receiver().WaitingForKeyFrame());
  const int64_t llFirstRender = pFrame->renderTimeMs;
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_TRUE(s.rs.Receiver().HasStatusTracker());
  // The next frame lost its marker packet; a later frame lets it out incomplete.
  s.Feed({101, 9000 + kFrameTicks, true, false, false});
  s.Frame(103, 9000 + 2 * kFrameTicks, false);
  pFrame = s.Out(1);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 9000 + kFrameTicks);
  EXPECT_FALSE(pFrame->Complete());
  EXPECT_GE(pFrame->renderTimeMs - llFirstRender, 25);
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_TRUE(s.rs.Receiver().WaitingForKeyFrame()) << "a suspect frame";
  // The delta frame after the loss does not continue the sequence: it goes out once the key
  // frame behind it is there, and does not end the wait.
  s.clock.now += 40;
  s.Frame(104, 9000 + 3 * kFrameTicks, true);
  pFrame = s.Out(1);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 9000 + 2 * kFrameTicks);
  EXPECT_EQ(pFrame->PreviousFrameLoss(), 1);
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_TRUE(s.rs.Receiver().WaitingForKeyFrame());
  pFrame = s.Out(1);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 9000 + 3 * kFrameTicks);
  EXPECT_TRUE(pFrame->Complete());
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_FALSE(s.rs.Receiver().WaitingForKeyFrame());
}

TEST(ReceiverHandOutTest, AnSsrcChangeKeepsTheKeyFrameWaitAndAnInitialisationRestoresIt) {
  Side s;
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 40;
  VCMFrameBuffer *pFrame = s.Out(1);
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  ASSERT_FALSE(s.rs.Receiver().WaitingForKeyFrame());
  s.Frame(101, 12000, false);
  EXPECT_EQ(s.rs.Receiver().InitializeBySsrcChange(), 0);
  EXPECT_FALSE(s.rs.Receiver().WaitingForKeyFrame());
  int64_t llRender = 0;
  FrameType eType = kFrameEmpty;
  EXPECT_EQ(s.rs.Receiver().JitterBuffer().GetNextTimeStamp(0, eType, llRender), -1)
      << "the buffer was flushed";
  EXPECT_EQ(s.rs.Receiver().Initialize(), 0);
  EXPECT_TRUE(s.rs.Receiver().WaitingForKeyFrame());
}

TEST(ReceiverHandOutTest, RenderTimedPathRefusesAWaitBeyondItsBudget) {
  Side s;
  s.rs.SetRenderDelay(0);
  s.rs.SetMinimumPlayoutDelay(0);
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  // The render time lies at the insertion; nothing to wait for once it passed.
  s.clock.now += 5;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  // A frame whose render time lies 200 ms ahead is not waited for with a budget of 50 ms.
  VCMFrameBuffer *pNext = nullptr;
  VCMPacket packet(Payload(), 40, HeaderOf({101, 9000 + kFrameTicks, true, true, false}));
  VCMJitterBuffer &jb = s.rs.Receiver().JitterBuffer();
  ASSERT_EQ(jb.GetFrame(packet, pNext), 0);
  pNext->renderTimeMs = s.clock.now + 200;
  jb.InsertPacket(pNext, packet);
  int64_t llNext = 0;
  EXPECT_EQ(s.rs.Receiver().FrameForDecoding(50, llNext, 0, nullptr), nullptr);
  EXPECT_EQ(llNext, s.clock.now + 200);
  s.clock.now += 200;
  pFrame = s.rs.Receiver().FrameForDecoding(50, llNext, 0, nullptr);
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
}

TEST(ReceiverHandOutTest, DualReceiverTakesOverThePrimaryStateAndNamesItsLosses) {
  Side s;
  s.rs.SetDualReceiver(1);
  EXPECT_EQ(s.rs.DualReceiver().State(), kRcvPassive);
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_EQ(s.List(), std::vector<uint16_t>{}) << "primary without NACK, dual passive";
  // The next frame lost its first packet 101; a later frame follows.
  s.Feed({102, 12000, false, false, false});
  s.Feed({103, 12000, false, true, false});
  s.Frame(104, 15000, false);
  s.clock.now += 100;
  pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 12000u);
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_EQ(s.rs.DualReceiver().State(), kRcvActive) << "an incomplete frame went out";
  EXPECT_EQ(s.List(), std::vector<uint16_t>{101}) << "the dual receiver's copied state";
  // The retransmission completes the dual receiver's own copy of the frame.
  EXPECT_EQ(s.Feed({101, 12000, true, false, false}), 0);
  VCMJitterBuffer &dual = s.rs.DualReceiver().JitterBuffer();
  pFrame = dual.GetCompleteFrameForDecoding(0);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 12000u);
  EXPECT_TRUE(pFrame->Complete());
  EXPECT_EQ(pFrame->_length, 3u * 44u);
  dual.ReleaseFrame(pFrame);
}

TEST(ReceiverHandOutTest, ADecoderThreadGetsTheFramesThePacketThreadInserts) {
  VideoCodingReceiveSide rs(9);
  rs.InitializeReceiver();
  rs.SetNackMode(kNackOnly);
  constexpr int kFrames = 40;
  std::atomic<int> got{0};
  std::atomic<bool> done{false};
  std::thread decoder([&] {
    // Bounded: at most 3000 calls of at most about 20 ms each.
    for (int i = 0; i < 3000 && !done.load(); i++) {
      int64_t llNext = 0;
      VCMFrameBuffer *pFrame =
          rs.Receiver().FrameForDecoding(20, llNext, i % 2, &rs.DualReceiver());
      if (pFrame == nullptr) continue;
      got++;
      rs.Receiver().ReleaseFrame(pFrame);
    }
  });
  for (int f = 0; f < kFrames; f++) {
    const uint16_t usSeq = static_cast<uint16_t>(2 * f);
    const uint32_t uiTs = 9000 + f * kFrameTicks;
    rs.IncomingPacket(Payload(), 40, HeaderOf({usSeq, uiTs, true, false, f == 0}));
    rs.IncomingPacket(Payload(), 40,
                      HeaderOf({static_cast<uint16_t>(usSeq + 1), uiTs, false, true, f == 0}));
    uint16_t list[8];
    uint16_t usSize = 8;
    rs.NackList(list, usSize);
    for (int k = 0; k < 200 && got.load() <= f; k++)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done.store(true);
  decoder.join();
  EXPECT_EQ(got.load(), kFrames);
}

// The received rate counts every stored byte since the start: a short interval over a long
// session must hold at the top of its 16 bits, not convert out of range.
TEST(ReceiverStatsTest, SessionRawRateHoldsAtSixteenBits) {
  Side s;
  for (int f = 0; f < 10; f++)
    ASSERT_GE(s.Frame(static_cast<uint16_t>(100 + f), 9000 + f * kFrameTicks, true, 1000), 0);
  uint16_t usRate = 1;
  EXPECT_LT(s.rs.GetSessionRxBrRaw(0, usRate), 0);
  ASSERT_EQ(s.rs.GetSessionRxBrRaw(1000, usRate), 0);
  EXPECT_EQ(usRate, 80);
  ASSERT_EQ(s.rs.GetSessionRxBrRaw(1, usRate), 0);
  EXPECT_EQ(usRate, 0xFFFF);
}

// ---- Statistics and storage ----

TEST(ReceiveStatisticsTest, RatesOfTheLastSecondInKbitPerSecond) {
  Side s;
  for (int i = 0; i < 30; i++) {
    s.Frame(static_cast<uint16_t>(100 + i), 9000 + i * kFrameTicks, i == 0, 1000);
    s.clock.now += 33;
  }
  s.clock.now = 1000000 + 1000;
  uint32_t uiBitRate = 0, uiFrameRate = 0;
  s.rs.Receiver().ReceiveStatistics(uiBitRate, uiFrameRate);
  EXPECT_EQ(uiFrameRate, 15u) << "the mean of no previous rate and 30";
  EXPECT_EQ(uiBitRate, 240u) << "30 frames of 1004 bytes in one second, 240960 bit/s";
  VCMFrameCount stCount{};
  s.rs.ReceivedFrameCount(stCount);
  EXPECT_EQ(stCount.numKeyFrames, 1u);
  EXPECT_EQ(stCount.numDeltaFrames, 29u);
}

struct StorageCapture : public VCMFrameStorageCallback {
  explicit StorageCapture(VideoCodingReceiveSide &r) : rs(r) {}
  int StoreReceivedFrame(const EncodedVideoData &stFrame) override {
    result = rs.ExtractStoredFrame(stFrame);
    return 0;
  }
  VideoCodingReceiveSide &rs;
  int result = -100;
};

TEST(ReceiveStorageTest, AStoredFrameComesBackWithItsBytesAndFlags) {
  Side s;
  s.Feed({100, 9000, true, false, true}, 300);
  s.Feed({101, 9000, false, true, true}, 200);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  StorageCapture cap(s.rs);
  s.rs.RegisterFrameStorageCallback(&cap);
  ASSERT_EQ(pFrame->Store(cap), 0);
  EXPECT_EQ(cap.result, 0);
  const VCMFrameBuffer &stored = s.rs.StoredFrame();
  EXPECT_EQ(stored._timeStamp, 9000u);
  EXPECT_EQ(stored.renderTimeMs, pFrame->renderTimeMs);
  EXPECT_TRUE(stored.Complete());
  EXPECT_EQ(stored.MissingFrame(), 0);
  EXPECT_EQ(VCMEncodedFrame::ConvertFrameType(stored._frameType), kVideoFrameKey);
  ASSERT_EQ(stored._length, pFrame->_length);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(stored._buffer), stored._length),
            std::string(reinterpret_cast<const char *>(pFrame->_buffer), pFrame->_length));
  s.rs.Receiver().ReleaseFrame(pFrame);
  short sProfile = 7;
  EXPECT_EQ(s.rs.GetVideoProfile(&sProfile), kVcmError);
  EXPECT_EQ(sProfile, 0);
}

// Regression: the zero filler of lost H.263 packets was written past a nearly full buffer.
TEST(ReceiveStorageTest, LostH263PacketFillerStaysInsideTheFrameBuffer) {
  static uint8_t big[27000];
  VCMFrameBuffer frame;
  frame.SetState(kStateReserved);
  VxeRTPReceivedHeader h = HeaderOf({0, 9000, true, false, false});
  h.type.codec = kRtpH263Video;
  h.type.h264.startOfNalu = 0;
  ASSERT_EQ(frame.InsertPacket(VCMPacket(big, sizeof(big), h), 1), kStoredPartial);
  h = HeaderOf({2040, 9000, false, true, false});
  h.type.codec = kRtpH263Video;
  h.type.h264.startOfNalu = 0;
  ASSERT_EQ(frame.InsertPacket(VCMPacket(big, 1000, h), 2), kStoredPartial);
  frame.SetState(kStateDecoding);
  EXPECT_LE(frame._length, frame._size);
  EXPECT_GE(frame._length, 28000u);
}

// ---- Bounded waits, whole list copies, honest results ----

struct WaitCase {
  const char *name;
  uint16_t maxWaitMs;
};

class DecodeTimedWaitTest : public ::testing::TestWithParam<WaitCase> {};

// A key frame whose render time lies 640 ms ahead: the decode-timed path sleeps towards it in
// 10 ms steps, never longer than the caller allows.
TEST_P(DecodeTimedWaitTest, SleepsNoLongerThanTheCallersWait) {
  Side s;
  s.rs.SetRenderDelay(0);
  s.rs.SetMinimumPlayoutDelay(0);
  VCMJitterBuffer &jb = s.rs.Receiver().JitterBuffer();
  VCMPacket packet(Payload(), 40, HeaderOf({100, 9000, true, true, true}));
  VCMFrameBuffer *pIn = nullptr;
  ASSERT_EQ(jb.GetFrame(packet, pIn), 0);
  pIn->renderTimeMs = s.clock.now + 640;
  jb.InsertPacket(pIn, packet);
  const int64_t llBefore = s.clock.now;
  int64_t llNext = 0;
  VCMFrameBuffer *pFrame =
      s.rs.Receiver().FrameForDecoding(GetParam().maxWaitMs, llNext, 1, nullptr);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 9000u);
  EXPECT_LE(s.clock.now - llBefore, GetParam().maxWaitMs);
  if (GetParam().maxWaitMs >= 100) {
    EXPECT_GT(s.clock.now - llBefore, 0) << "an allowed wait";
  }
  s.rs.Receiver().ReleaseFrame(pFrame);
}

INSTANTIATE_TEST_SUITE_P(Budgets, DecodeTimedWaitTest,
                         ::testing::ValuesIn(std::vector<WaitCase>{
                             {"NoWait", 0}, {"FifteenMs", 15}, {"Generous", 200}}),
                         [](const ::testing::TestParamInfo<WaitCase> &i) { return i.param.name; });

// Forty frames without their marker packets (the pool grows past 35) and the first one, a key
// frame, rendered 9 s ahead: the polls for a complete frame would wait about 9 s. With no wait
// allowed none may block on the frame event; the frame still goes out incomplete.
TEST(DecodeTimedWaitTest, PollsForACompleteFrameOnlyWithinTheCallersWait) {
  coding_test::TraceRecorder trace;
  Side s;
  VCMJitterBuffer &jb = s.rs.Receiver().JitterBuffer();
  for (int f = 0; f < 40; f++) {
    VCMPacket packet(
        Payload(), 40,
        HeaderOf({static_cast<uint16_t>(2 * f), 9000 + f * kFrameTicks, true, false, f == 0}));
    VCMFrameBuffer *pIn = nullptr;
    ASSERT_EQ(jb.GetFrame(packet, pIn), 0);
    if (f == 0) pIn->renderTimeMs = s.clock.now + 9000;
    jb.InsertPacket(pIn, packet);
  }
  ASSERT_GE(jb.NumberOfFrames(), 36);
  int64_t llNext = 0;
  VCMFrameBuffer *pFrame = s.rs.Receiver().FrameForDecoding(0, llNext, 1, nullptr);
  ASSERT_NE(pFrame, nullptr);
  EXPECT_EQ(pFrame->_timeStamp, 9000u);
  EXPECT_FALSE(pFrame->Complete());
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_EQ(trace.Count("frameEvent.Wait failed"), 0u) << "a poll waited on the frame event";
}

// The time stamp is read once per call and the call writes one line per frame.
TEST(DecodeTimedWaitTest, OneHandOutLinePerFrame) {
  coding_test::TraceRecorder trace;
  Side s;
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 40;
  VCMFrameBuffer *pFrame = s.Out(1);
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_EQ(trace.Count("beginTime:"), 1u);
}

TEST(NackListTest, ANullListIsAParameterErrorNeverASuccess) {
  Side s(kNackOnly);
  ASSERT_EQ(s.Frame(100, 9000, true), 0);
  s.clock.now += 100;
  VCMFrameBuffer *pFrame = s.Out();
  ASSERT_NE(pFrame, nullptr);
  s.rs.Receiver().ReleaseFrame(pFrame);
  ASSERT_EQ(s.Frame(103, 15000, false), 0);
  uint16_t usSize = 8;
  EXPECT_EQ(s.rs.NackList(nullptr, usSize), kVcmParameterError);
  usSize = 8;
  EXPECT_EQ(s.rs.Receiver().NackList(nullptr, usSize), kNackNeedMoreMemory)
      << "a missing array holds none of the two numbers";
  EXPECT_EQ(usSize, 2);
  EXPECT_EQ(s.List(), (std::vector<uint16_t>{101, 102}));
}

// The packet path's retransmission check and a second caller ask for the list while packets
// arrive, each frame losing its middle packet: every copy names only lost numbers, and the
// list being rebuilt by one caller is never read unlocked by the other (TSan).
TEST(NackListTest, TwoCallersGetWholeCopiesWhilePacketsArrive) {
  VideoCodingReceiveSide rs(11);
  rs.InitializeReceiver();
  rs.SetNackMode(kNackOnly);
  rs.SetARQWaitPktTime(600000);  // no key-frame request for a long wait
  ASSERT_EQ(rs.IncomingPacket(Payload(), 40, HeaderOf({0, 9000, true, true, true})), 0);
  int64_t llNext = 0;
  VCMFrameBuffer *pFrame = rs.Receiver().FrameForDecoding(0, llNext, 0, nullptr);
  ASSERT_NE(pFrame, nullptr);
  rs.Receiver().ReleaseFrame(pFrame);
  constexpr int kFrames = 90;  // 270 numbers: within the list's 450 and the pool's 100 frames
  std::atomic<int> bad{0};
  std::atomic<bool> done{false};
  auto check = [&] {
    uint16_t list[VCMJitterBuffer::kNackHistoryLength];
    uint16_t usSize = VCMJitterBuffer::kNackHistoryLength;
    if (rs.NackList(list, usSize) != 0) bad++;
    for (uint16_t i = 0; i < usSize; i++) {
      if (list[i] % 3 != 2 || list[i] > 3 * kFrames) bad++;
    }
  };
  std::thread packets([&] {
    for (int f = 1; f <= kFrames; f++) {
      const uint32_t uiTs = 9000 + f * kFrameTicks;
      rs.IncomingPacket(Payload(), 40,
                        HeaderOf({static_cast<uint16_t>(3 * f - 2), uiTs, true, false, false}));
      rs.IncomingPacket(Payload(), 40,
                        HeaderOf({static_cast<uint16_t>(3 * f), uiTs, false, true, false}));
      check();
    }
    done.store(true);
  });
  for (int i = 0; i < 20000 && !done.load(); i++)
    check();
  packets.join();
  check();
  EXPECT_EQ(bad.load(), 0);
}

struct KeyRequestCallback : public VCMFrameTypeCallback {
  explicit KeyRequestCallback(int iResult) : result(iResult) {}
  int FrameTypeRequest(FrameType) override { return result; }
  int SliceLossIndicationRequest(uint64_t) override { return 0; }
  int result;
};

struct KeyRequestCase {
  const char *name;
  int callbackResult;  // 1: no callback
  int expected;
};

class KeyRequestTest : public ::testing::TestWithParam<KeyRequestCase> {};

// The module's own request (behind ForceIdrRequest) and the receive side's (behind a failed
// retransmission list) give the same results.
TEST_P(KeyRequestTest, BothRequestsGiveTheCallbacksResult) {
  const KeyRequestCase &c = GetParam();
  VideoCodingModule *pModule = VideoCodingModule::Create(8, kVcmChannelSend);
  ASSERT_NE(pModule, nullptr);
  KeyRequestCallback cb(c.callbackResult);
  pModule->InitializeReceiver();
  if (c.callbackResult != 1) pModule->RegisterFrameTypeCallback(&cb);
  EXPECT_EQ(static_cast<VideoCodingModuleImpl *>(pModule)->ReceiveSide().RequestKeyFrame(),
            c.expected);
  EXPECT_EQ(pModule->ForceIdrRequest(), c.expected == 0 ? 0 : -1);
  VideoCodingModule::Destroy(pModule);
}

INSTANTIATE_TEST_SUITE_P(Results, KeyRequestTest,
                         ::testing::ValuesIn(std::vector<KeyRequestCase>{
                             {"Accepted", 0, 0}, {"Refused", -5, -5}, {"NoCallback", 1, 1}}),
                         [](const ::testing::TestParamInfo<KeyRequestCase> &i) {
                           return i.param.name;
                         });

// ---- The receive side through the coding module ----

TEST(CodingModuleReceiveTest,
     ProtectionSwitchesReachTheReceiversAndInitialisationForgetsCallbacks) {
  VideoCodingModule *pModule = VideoCodingModule::Create(7, kVcmChannelSend);
  ASSERT_NE(pModule, nullptr);
  VideoCodingReceiveSide &rs = static_cast<VideoCodingModuleImpl *>(pModule)->ReceiveSide();
  FakeClock clock;
  rs.SetClock(FakeClock::Read, FakeClock::Sleep, &clock);
  CountingFrameTypeCallback cb;
  pModule->RegisterFrameTypeCallback(&cb);
  pModule->InitializeReceiver();
  EXPECT_EQ(pModule->ForceIdrRequest(), -1) << "initialisation forgot the callback";
  EXPECT_EQ(pModule->RequestSliceLossIndication(3), 1);
  EXPECT_LE(pModule->TimeUntilNextProcess(), 500);
  pModule->RegisterFrameTypeCallback(&cb);
  EXPECT_EQ(pModule->SetVideoProtection(2, 1), 0);
  EXPECT_EQ(rs.Receiver().NackMode(), kNackOnly);
  EXPECT_EQ(pModule->IncomingPacket(Payload(), 40, HeaderOf({100, 9000, true, true, true})), 0);
  clock.now += 100;
  int64_t llNext = 0;
  VCMFrameBuffer *pFrame = rs.Receiver().FrameForDecoding(0, llNext, 0, nullptr);
  ASSERT_NE(pFrame, nullptr);
  rs.Receiver().ReleaseFrame(pFrame);
  EXPECT_EQ(pModule->IncomingPacket(Payload(), 40, HeaderOf({103, 15000, true, true, false})), 0);
  uint16_t list[8];
  uint16_t usSize = 8;
  EXPECT_EQ(pModule->NackList(list, usSize), 0);
  EXPECT_EQ(std::vector<uint16_t>(list, list + usSize), (std::vector<uint16_t>{101, 102}));
  usSize = 1;
  EXPECT_EQ(pModule->NackList(list, usSize), kVcmNoMemory);
  EXPECT_EQ(usSize, 2);
  EXPECT_EQ(pModule->SetVideoProtection(5, 1), 0);
  EXPECT_EQ(rs.Receiver().NackMode(), kNackHybrid);
  EXPECT_EQ(pModule->SetVideoProtection(3, 1), 0);
  EXPECT_EQ(rs.Receiver().NackMode(), kNackOff);
  EXPECT_EQ(rs.DualReceiver().NackMode(), kNackOnly);
  EXPECT_EQ(pModule->SetVideoProtection(3, 0), 0);
  EXPECT_EQ(rs.DualReceiver().NackMode(), kNackOff);
  VXE_V_DEC_CHR_JB_STATISTICS stats{};
  EXPECT_EQ(pModule->GetChrJBStatistics(&stats), 0);
  EXPECT_EQ(stats.ullJBRcvFrameCounts, 2u);
  short sProfile = 1;
  EXPECT_EQ(pModule->GetVideoProfile(&sProfile), -1);
  EXPECT_EQ(sProfile, 0);
  VideoCodingModule::Destroy(pModule);
}

TEST(ReceiverSeqNumTest, OrderAcrossTheWrap) {
  struct {
    uint16_t a, b;
    bool less;
  } const kCases[] = {{65535, 0, true},     {0, 65535, false},   {5, 5, false},
                      {4094, 61697, false}, {4095, 61697, true}, {100, 200, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(VCMReceiver::seqNumALessThanSeqNumB(c.a, c.b), c.less);
  }
}

// ---- Status tracker ----

class StatusTrackerTest : public ::testing::Test {
 protected:
  StatusTrackerTest() : tracker(1500, 100, 100, 1) { tracker.SetClock(FakeClock::Read, &clock); }
  // One frame of n packets from seq, at the clock's time.
  void Frame(uint32_t uiTs, uint16_t usSeq, int n) {
    for (int i = 0; i < n; i++)
      tracker.InsertPkt(uiTs, static_cast<uint16_t>(usSeq + i), clock.now, i == n - 1, depth, 0);
  }
  FakeClock clock;
  JBStatusInfoUpdate tracker;
  int32_t depth = 100;
};

TEST_F(StatusTrackerTest, TheRingOverwritesItsOldestRecordAndRefusesFramesTooFarBack) {
  for (int i = 0; i < 295; i++) {
    Frame(1000 + 2 * i, static_cast<uint16_t>(i), 1);
    clock.now += 1;
  }
  EXPECT_EQ(tracker.RecordCount(), 295);
  // A late frame that belongs 290 records back is not tracked; one 284 back is.
  Frame(1000 + 2 * 4 + 1, 1000, 1);
  EXPECT_EQ(tracker.RecordCount(), 295);
  Frame(1000 + 2 * 10 + 1, 1001, 1);
  EXPECT_EQ(tracker.RecordCount(), 296);
  for (int i = 295; i < 301; i++) {
    Frame(1000 + 2 * i, static_cast<uint16_t>(i), 1);
    clock.now += 1;
  }
  EXPECT_EQ(tracker.RecordCount(), JBStatusInfoUpdate::kItemCount);
}

TEST_F(StatusTrackerTest, AnAgedFrameWithOneHoleCountsInTheLossFigures) {
  tracker.InsertPkt(9000, 1, clock.now, 0, depth, 0);
  tracker.InsertPkt(9000, 2, clock.now, 0, depth, 0);
  tracker.InsertPkt(9000, 4, clock.now, 0, depth, 0);
  tracker.InsertPkt(9000, 5, clock.now, 1, depth, 0);
  clock.now += 1600;
  Frame(12000, 6, 1);
  uint8_t ucRate = 0, ucNum = 0;
  uint16_t ausLost[6] = {};
  EXPECT_EQ(tracker.GetFecInfo(ucRate, ucNum, ausLost), 0);
  EXPECT_EQ(ausLost[0], 1);
  for (int i = 1; i < 6; i++)
    EXPECT_EQ(ausLost[i], 0);
  EXPECT_EQ(ucRate, 0) << "no FEC packets";
}

TEST_F(StatusTrackerTest, ReorderingRaisesTheDepthUpToItsBoundAndACleanStreamLowersIt) {
  // A packet of a frame three frames back at 20 frames per second: 150 ms.
  for (int i = 0; i < 4; i++)
    Frame(1000 + 3000 * i, static_cast<uint16_t>(10 * i), 2);
  tracker.InsertPkt(1000, 2, clock.now, 0, depth, 0);
  EXPECT_EQ(depth, 150);
  // One forty frames back asks for 2000 ms: held at 1500.
  for (int i = 4; i < 44; i++)
    Frame(1000 + 3000 * i, static_cast<uint16_t>(10 * i), 2);
  tracker.InsertPkt(1000 + 3000 * 3, 32, clock.now, 0, depth, 0);
  EXPECT_EQ(depth, 1500);
  // Three clean seconds later the active rule falls back to the minimum.
  for (int i = 44; i < 44 + 100; i++) {
    clock.now += 40;
    Frame(1000 + 3000 * i, static_cast<uint16_t>(10 * i), 10);
  }
  EXPECT_EQ(tracker.UpdateJBDepth(depth, 1, 0), 0);
  EXPECT_EQ(depth, 100);
}

TEST_F(StatusTrackerTest, LossesPerFrameOfTheLastSecondsGiveTheLossFigureOfAFrameGroup) {
  // Ten frames of packets 1 and 4 of four: two lost in each.
  for (int i = 0; i < 10; i++) {
    const uint16_t usBase = static_cast<uint16_t>(4 * i);
    tracker.InsertPkt(1000 + 3000 * i, usBase, clock.now, 0, depth, 0);
    tracker.InsertPkt(1000 + 3000 * i, static_cast<uint16_t>(usBase + 3), clock.now, 1, depth, 0);
    clock.now += 10;
  }
  EXPECT_EQ(tracker.getMaxlostnumInnerFrame(1), 0) << "still recent";
  clock.now += 2000;
  EXPECT_EQ(tracker.getMaxlostnumInnerFrame(1), 2);
  EXPECT_EQ(tracker.getMaxlostnumInnerFrame(2), 4) << "two frames of two losses";
  JBStatusInfoUpdate empty(1500, 100, 100, 1);
  EXPECT_EQ(empty.getMaxlostnumInnerFrame(1), 0) << "no record";
}

TEST_F(StatusTrackerTest, AGapOfMoreThanFiveSecondsRestartsTheTracking) {
  Frame(1000, 1, 1);
  clock.now += 5001;
  EXPECT_EQ(tracker.InsertPkt(4000, 2, clock.now, 1, depth, 0), -1);
  EXPECT_EQ(tracker.RecordCount(), 1) << "only the new frame";
  EXPECT_EQ(tracker.GetRecFrameRate(), 20);
  JBStatusInfoUpdate empty(1500, 100, 100, 1);
  int32_t iDepth = 100;
  EXPECT_EQ(empty.UpdateJBDepth(iDepth, 1, 0), -1);
}

}  // namespace
