// Sequence buffer: ordering by 32-bit index across the 16-bit wrap, the five arrival events,
// duplicates, late and far-out-of-window packets, placeholders for missing indices, ageing by
// ticks with a read position, and the discard.
#include <string>
#include <vector>

#include "rtp/rtp_internal.h"
#include "rtp_test_util.h"

namespace {

using rtptest::TraceLog;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

struct Recorder {
  std::vector<std::string> events;
};

void OnLost(void *p, uint32_t uiFirst, uint32_t uiCount) {
  static_cast<Recorder *>(p)->events.push_back("lost:" + std::to_string(uiFirst) + "+" +
                                               std::to_string(uiCount));
}
void OnDisorder(void *p, RtpBuffer *b) {
  static_cast<Recorder *>(p)->events.push_back("dis:" + std::to_string(b->uiSeqNum));
}
void OnConflict(void *p, RtpBuffer *b) {
  static_cast<Recorder *>(p)->events.push_back("conf:" + std::to_string(b->uiSeqNum));
}
void OnNew(void *p, RtpBuffer *b) {
  static_cast<Recorder *>(p)->events.push_back("new:" + std::to_string(b->uiSeqNum));
}
void OnLate(void *p, RtpBuffer *b) {
  static_cast<Recorder *>(p)->events.push_back("late:" + std::to_string(b->uiSeqNum));
}
const RtpJbEvents kEvents = {OnLost, OnDisorder, OnConflict, OnNew, OnLate};

class SeqBuffer {
 public:
  explicit SeqBuffer(uint32_t uiReserve) {
    RtpListInit(&m_data);
    RtpListInit(&m_recovery);
    EXPECT_EQ(RtpCreateJitterBuffer(&m_rec, &m_data, &m_recovery, &kEvents, uiReserve, &m_pstJb),
              0u);
  }
  ~SeqBuffer() {
    RtpFreeJitterBuffer(&m_pstJb);
    EXPECT_EQ(m_pstJb, nullptr);
    EXPECT_EQ(m_data.uiCount, 0u);
    EXPECT_EQ(m_recovery.uiCount, 0u);
  }
  // Adds a packet of the index; a refused packet is freed here.
  uint32_t Add(uint32_t uiIndex, bool bEvents = true) {
    RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
    EXPECT_NE(pstBuf, nullptr);
    pstBuf->uiSeqNum = uiIndex;
    pstBuf->uiLength = 100;
    const uint32_t uiRet = bEvents ? RtpAddData2SeqBuff(m_pstJb, pstBuf)
                                   : RtpAddData2SeqBuffWithoutCallback(m_pstJb, pstBuf);
    if (uiRet != 0) RtpFreeBuffer(pstBuf);
    return uiRet;
  }
  std::vector<uint32_t> Order() {
    std::vector<uint32_t> out;
    for (RtpListLink *p = RtpListFirst(&m_data); p != nullptr; p = RtpListNext(&m_data, p))
      out.push_back(RtpBufferOfLink(p)->uiSeqNum);
    return out;
  }

  Recorder m_rec;
  RtpListLink m_data{};
  RtpListLink m_recovery{};
  RtpJitterBuffer *m_pstJb = nullptr;
};

struct OrderCase {
  const char *pcName;
  uint32_t uiReserve;
  std::vector<uint32_t> adds;
  std::vector<uint32_t> results;
  std::vector<std::string> events;
  std::vector<uint32_t> order;
};

const uint32_t kW = 65536;  // first index after the 16-bit wrap
const OrderCase kOrderCases[] = {
    {"GapFilledThenDuplicate",
     0,
     {10, 11, 13, 12, 12},
     {0, 0, 0, 0, 1},
     {"new:10", "new:11", "new:13", "lost:12+1", "dis:12", "conf:12"},
     {10, 11, 12, 13}},
    {"AcrossTheWrap",
     128,
     {kW - 2, kW - 1, kW + 1, kW},
     {0, 0, 0, 0},
     {"new:65534", "new:65535", "new:65537", "lost:65536+1", "dis:65536"},
     {kW - 2, kW - 1, kW, kW + 1}},
    {"DuplicateOfTheHighest", 0, {7, 8, 8}, {0, 0, 1}, {"new:7", "new:8", "conf:8"}, {7, 8}},
    {"OlderThanEverythingKept",
     0,
     {100, 101, 110, 90},
     {0, 0, 0, 1},
     {"new:100", "new:101", "new:110", "lost:102+8", "late:90"},
     {100, 101, 110}},
    {"LongGapInsideTheSpan",
     128,
     {10, 10 + 3871},
     {0, 0},
     {"new:10", "new:3881", "lost:11+3870"},
     {10, 3881}},
    {"FarOutOfWindowResets",
     128,
     {10, 11, 10 + 3873},
     {0, 0, 0},
     {"new:10", "new:11", "new:3883"},
     {3883}},
    {"ReserveZeroKeepsTheFullSpan",
     0,
     {1, 4000},
     {0, 0},
     {"new:1", "new:4000", "lost:2+3998"},
     {1, 4000}},
    {"ReserveZeroFarOut", 0, {1, 4001}, {0, 0}, {"new:1", "new:4001"}, {4001}},
    {"FullSpanDropsOnlyTheOldest",
     128,
     {10, 11, 12, 10 + 3873},
     {0, 0, 0, 0},
     {"new:10", "new:11", "new:12", "new:3883", "lost:13+3870"},
     {12, 3883}},
};

class RtpSeqOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RtpSeqOrder, PlacesAndReports) {
  const OrderCase &c = GetParam();
  SeqBuffer sb(c.uiReserve);
  std::vector<uint32_t> results;
  for (uint32_t idx : c.adds)
    results.push_back(sb.Add(idx));
  EXPECT_EQ(results, c.results);
  EXPECT_EQ(sb.m_rec.events, c.events);
  EXPECT_EQ(sb.Order(), c.order);
  for (uint32_t idx : c.order)
    EXPECT_NE(RtpPeekDataSeqBuff(sb.m_pstJb, idx), nullptr) << "found by index " << idx;
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpSeqOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(RtpSeqBufferTest, LatePacketsAreCountedAndFarOutTraced) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  SeqBuffer sb(128);
  for (uint32_t i = 100; i <= 110; ++i)
    ASSERT_EQ(sb.Add(i), 0u);
  EXPECT_EQ(sb.Add(90), 1u);
  EXPECT_EQ(RtpJbLatePackets(sb.m_pstJb), 1u);
  EXPECT_EQ(RtpJbLateBytes(sb.m_pstJb), 100u);
  // So far ahead that nothing kept would stay inside the span: the buffer starts afresh.
  EXPECT_EQ(sb.Add(110 + 3873), 0u);
  EXPECT_TRUE(TraceLog::Get().Contains("Max seq sort reached reset JB new_seq=3983 min_seq=100"));
  EXPECT_EQ(RtpJbLatePackets(sb.m_pstJb), 0u) << "the reset clears the late counters";
  EXPECT_EQ(sb.Order(), (std::vector<uint32_t>{3983}));
  rtptest::EnableTrace(false);
}

// A high packet rate fills the 4000-index span of the retransmission cache (reserve 0): each new
// packet pushes out only the oldest one; nothing else is lost and the late counters stay.
TEST(RtpSeqBufferTest, FullSpanDropsOnlyTheOldestPackets) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  SeqBuffer sb(0);
  for (uint32_t i = 1; i <= 4000; ++i)
    ASSERT_EQ(sb.Add(i), 0u);
  EXPECT_EQ(sb.Add(0), 1u);
  for (uint32_t i = 4001; i <= 4010; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(sb.Add(i), 0u);
    EXPECT_EQ(RtpDataNumInJb(sb.m_pstJb), 4000u);
    EXPECT_EQ(sb.Order().front(), i - 3999);
  }
  EXPECT_EQ(RtpJbLatePackets(sb.m_pstJb), 1u);
  EXPECT_FALSE(TraceLog::Get().Contains("reset JB"));
  EXPECT_TRUE(TraceLog::Get().Contains("Max seq sort reached drop below seq=2 new_seq=4001"));
  EXPECT_FALSE(TraceLog::Get().Contains("new_seq=4002")) << "traced once while the span is full";
  rtptest::EnableTrace(false);
}

// A requested packet leaves the retransmission cache and comes back after its resend. When it was
// the oldest, it must still take its place (its placeholder waits for it), every time it is asked
// for; a packet below everything kept without a waiting placeholder is refused as late.
TEST(RtpSeqBufferTest, ReturningPacketBelowTheOldestTakesItsPlaceholder) {
  SeqBuffer sb(0);
  for (uint32_t i = 1; i <= 5; ++i)
    ASSERT_EQ(sb.Add(i), 0u);
  sb.m_rec.events.clear();
  for (int iRound = 0; iRound < 3; ++iRound) {
    SCOPED_TRACE(iRound);
    RtpBuffer *pstOut = RtpGetDataSeqBuff(sb.m_pstJb, 1);
    ASSERT_NE(pstOut, nullptr);
    if (iRound == 0) {
      ASSERT_NE(RtpAddRecover2SeqBuff(sb.m_pstJb, 1, 0), nullptr);
    }
    rtptest::BufferHolder held(pstOut);
    ASSERT_EQ(RtpAddData2SeqBuff(sb.m_pstJb, pstOut), 0u);
    held.Release();
    EXPECT_EQ(sb.Order(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  }
  EXPECT_EQ(sb.m_rec.events, (std::vector<std::string>{"dis:1", "dis:1", "dis:1"}));
  EXPECT_EQ(RtpJbLatePackets(sb.m_pstJb), 0u);
  EXPECT_EQ(sb.Add(0), 1u) << "no placeholder waits for 0";

  // The placeholder's slot taken by an index 4000 higher: the old index can no longer come back.
  RtpBuffer *pstOut = RtpGetDataSeqBuff(sb.m_pstJb, 1);
  ASSERT_NE(pstOut, nullptr);
  for (uint32_t i = 6; i <= 4001; ++i)
    ASSERT_EQ(sb.Add(i), 0u);
  EXPECT_EQ(RtpAddData2SeqBuff(sb.m_pstJb, pstOut), 1u);
  RtpFreeBuffer(pstOut);
  ASSERT_NE(RtpPeekDataSeqBuff(sb.m_pstJb, 4001), nullptr) << "the newer index keeps its slot";
  EXPECT_EQ(sb.Order().front(), 2u);
}

// Two packets per 1 ms tick with the retransmission cache's 2000 ms window: each added packet also
// records a round, and the 5000-round ring must not age the packets out before the window does.
TEST(RtpSeqBufferTest, HighPacketRateKeepsTheWholeWindow) {
  SeqBuffer sb(0);
  RtpSetJbInterval(sb.m_pstJb, 2000);
  uint32_t uiIndex = 1;
  for (uint32_t uiTick = 0; uiTick < 1900; ++uiTick) {
    ASSERT_EQ(sb.Add(uiIndex++), 0u);
    ASSERT_EQ(sb.Add(uiIndex++), 0u);
    RtpFlushJitterBuffer(sb.m_pstJb, 1000);
  }
  EXPECT_NE(RtpPeekDataSeqBuff(sb.m_pstJb, 1), nullptr) << "1.9 s old, inside the window";
  EXPECT_EQ(RtpDataNumInJb(sb.m_pstJb), 3800u);
  EXPECT_EQ(RtpPktAvgDelay(sb.m_pstJb), 500u) << "microseconds per packet";
  for (uint32_t uiTick = 0; uiTick < 150; ++uiTick)
    RtpFlushJitterBuffer(sb.m_pstJb, 1000);
  EXPECT_EQ(RtpPeekDataSeqBuff(sb.m_pstJb, 1), nullptr) << "2.05 s old: aged out";
  EXPECT_NE(RtpPeekDataSeqBuff(sb.m_pstJb, uiIndex - 1), nullptr);
}

TEST(RtpSeqBufferTest, WithoutEventsNothingIsRaisedAndFarOutIsRefused) {
  rtptest::EnableTrace(true);
  TraceLog::Get().Clear();
  SeqBuffer sb(128);
  EXPECT_EQ(sb.Add(10, false), 0u);
  EXPECT_EQ(sb.Add(12, false), 0u);
  EXPECT_EQ(sb.Add(11, false), 0u);
  EXPECT_EQ(sb.Add(11, false), 1u);
  EXPECT_EQ(sb.Add(5, false), 1u);
  EXPECT_EQ(sb.Add(10 + 3873, false), 1u);
  EXPECT_TRUE(TraceLog::Get().Contains("Can not sort this seq=3883 min=10 max range=4000"));
  EXPECT_TRUE(sb.m_rec.events.empty());
  EXPECT_EQ(sb.Order(), (std::vector<uint32_t>{10, 11, 12}));
  rtptest::EnableTrace(false);
}

TEST(RtpSeqBufferTest, PlaceholderHoldsTheSlotUntilFreed) {
  SeqBuffer sb(128);
  ASSERT_EQ(sb.Add(11), 0u);
  RtpBuffer *pstEntry = RtpAddRecover2SeqBuff(sb.m_pstJb, 12, 777);
  ASSERT_NE(pstEntry, nullptr);
  EXPECT_EQ(RtpRecoveryValue(pstEntry), 777u);
  EXPECT_EQ(RtpAddRecover2SeqBuff(sb.m_pstJb, 12, 1), nullptr) << "the slot is taken";
  EXPECT_EQ(RtpPeekDataSeqBuff(sb.m_pstJb, 12), nullptr);
  EXPECT_EQ(RtpPeekRecvrySeqBuff(sb.m_pstJb, 12), pstEntry);
  RtpSetSeqBuffMarker(sb.m_pstJb, 12, kJbMarkerRequested);
  EXPECT_EQ(RtpJbMarkerCount(sb.m_pstJb, 1), 1u);
  ASSERT_EQ(sb.Add(13), 0u);
  ASSERT_EQ(sb.Add(12), 0u);
  RtpBuffer *pstPacket = RtpPeekDataSeqBuff(sb.m_pstJb, 12);
  ASSERT_NE(pstPacket, nullptr);
  EXPECT_NE(pstPacket, pstEntry);
  EXPECT_EQ(RtpPeekRecvrySeqBuff(sb.m_pstJb, 12), pstEntry) << "the placeholder stays";
  EXPECT_EQ(sb.Add(12), 1u) << "a second copy conflicts with the attached packet";
  EXPECT_EQ(sb.Order(), (std::vector<uint32_t>{11, 12, 13}));
  // Taking the packet out leaves the placeholder; freeing by index removes both.
  RtpBuffer *pstTaken = RtpGetDataSeqBuff(sb.m_pstJb, 12);
  ASSERT_EQ(pstTaken, pstPacket);
  EXPECT_EQ(RtpPeekRecvrySeqBuff(sb.m_pstJb, 12), pstEntry);
  RtpFreeBuffer(pstTaken);
  RtpFreeSpecifcByIdx(sb.m_pstJb, 12);
  EXPECT_EQ(RtpPeekRecvrySeqBuff(sb.m_pstJb, 12), nullptr);
  EXPECT_EQ(RtpJbMarkerCount(sb.m_pstJb, 1), 0u) << "the marker went with the slot";
}

// One packet per 2 ms tick with a 60 ms window: about 32 packets stay (60 ms plus two average
// gaps); with a read position, nothing within the reserve below it is freed.
TEST(RtpSeqBufferTest, FlushAgesByTicksAndKeepsTheReserveBelowTheReader) {
  SeqBuffer sb(128);
  uint32_t uiIndex = 1;
  for (; uiIndex <= 200; ++uiIndex) {
    ASSERT_EQ(sb.Add(uiIndex), 0u);
    RtpFlushJitterBuffer(sb.m_pstJb, 2000);
  }
  const uint32_t uiHeld = RtpDataNumInJb(sb.m_pstJb);
  EXPECT_GE(uiHeld, 30u);
  EXPECT_LE(uiHeld, 35u);
  EXPECT_EQ(RtpPktAvgDelay(sb.m_pstJb), 2000u);

  SeqBuffer reader(128);
  for (uint32_t i = 1; i <= 600; ++i)
    ASSERT_EQ(reader.Add(i), 0u);
  for (uint32_t i = 0; i < 500; ++i)
    ASSERT_NE(RtpReadNextData(reader.m_pstJb, 0), nullptr);
  EXPECT_EQ(RtpJbReadIndex(reader.m_pstJb), 500u);
  for (uint32_t i = 601; i <= 700; ++i) {
    ASSERT_EQ(reader.Add(i), 0u);
    RtpFlushJitterBuffer(reader.m_pstJb, 2000);
  }
  EXPECT_EQ(reader.Order().front(), 372u) << "read index 500 minus reserve 128";

  // No packets for longer than the window: the whole buffer is emptied.
  for (int i = 0; i < 100; ++i)
    RtpFlushJitterBuffer(sb.m_pstJb, 2000);
  EXPECT_EQ(RtpDataNumInJb(sb.m_pstJb), 0u);
}

TEST(RtpSeqBufferTest, DiscardAndReadPosition) {
  SeqBuffer sb(128);
  RtpDiscardJitterBuffer(sb.m_pstJb, 0, 50);
  EXPECT_EQ(RtpJbReadIndex(sb.m_pstJb), kJbNone) << "empty: nothing to do";
  for (uint32_t i = 20; i <= 30; ++i)
    ASSERT_EQ(sb.Add(i), 0u);
  ASSERT_NE(RtpReadNextData(sb.m_pstJb, 0), nullptr);
  RtpDiscardJitterBuffer(sb.m_pstJb, 0, 5);
  EXPECT_EQ(RtpDataNumInJb(sb.m_pstJb), 11u) << "a limit below every index frees nothing";
  RtpDiscardJitterBuffer(sb.m_pstJb, 0, 25);
  EXPECT_EQ(sb.Order().front(), 25u);
  EXPECT_EQ(RtpJbReadIndex(sb.m_pstJb), kJbNone);
  RtpBuffer *pstFirst = RtpReadNextData(sb.m_pstJb, 1);
  ASSERT_NE(pstFirst, nullptr);
  EXPECT_EQ(pstFirst->uiSeqNum, 25u) << "peeking starts again from the first held";
  EXPECT_EQ(RtpJbReadIndex(sb.m_pstJb), kJbNone) << "a peek does not move the reader";
}

}  // namespace
