// Packet buffers, pools and the numbered queues.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rtp_test_util.h"

namespace {

using rtptest::BufferHolder;

::testing::Environment *const g_pEnv = ::testing::AddGlobalTestEnvironment(new rtptest::RtpStack);

uint32_t RefCount(const RtpBuffer *pstBuf) {
  return (pstBuf->uiPacked & RTP_BUF_REF_MASK) >> RTP_BUF_REF_SHIFT;
}

// A value of the pool print, e.g. Value("Pool 2K", "Free").
long PoolValue(const char *pcRow, const char *pcName) {
  static char acText[8192];
  std::memset(acText, 0, sizeof(acText));
  RtpApiPrintBufferPool(acText, sizeof(acText));
  const std::string text(acText);
  const size_t ulRow = text.find(std::string(" ") + pcRow);
  if (ulRow == std::string::npos) return -1;
  const size_t ulEnd = text.find("\r\n", ulRow);
  const std::string row = text.substr(ulRow, ulEnd - ulRow);
  const size_t ulName = row.find(std::string(pcName) + " ");
  if (ulName == std::string::npos) return -1;
  const size_t ulEq = row.find('=', ulName);
  return std::strtol(row.c_str() + ulEq + 1, nullptr, 10);
}

struct PoolCase {
  uint32_t uiPool;
  uint32_t uiLength;  // size - 128
};

TEST(RtpBufferTest, FreshBuffersHaveHeadroomAndOneReference) {
  for (const PoolCase &c : {PoolCase{0, 2432}, PoolCase{1, 24448}, PoolCase{2, 3145600}}) {
    SCOPED_TRACE(c.uiPool);
    BufferHolder buf(RtpApiAllocBuffer(c.uiPool));
    ASSERT_NE(buf.pstBuf, nullptr);
    EXPECT_EQ(buf.pstBuf->uiHeadroom, 128u);
    EXPECT_EQ(buf.pstBuf->uiLength, c.uiLength);
    EXPECT_EQ(RefCount(buf.pstBuf), 1u);
    EXPECT_EQ(RtpBufferCapacity(buf.pstBuf), c.uiLength);
    void *pExtra = nullptr;
    EXPECT_EQ(RtpBufferGetExtra(buf.pstBuf, &pExtra), 0u);
    EXPECT_EQ(RtpGetBufferDataMapAddr(buf.pstBuf), buf.pstBuf->pucData);
    EXPECT_EQ(RtpNextBuffer(buf.pstBuf), nullptr);
    EXPECT_EQ(RtpPrevBuffer(buf.pstBuf), nullptr);
  }
  const long lErrors = PoolValue("Pool 2K", "Error");
  EXPECT_EQ(RtpApiAllocBuffer(3), nullptr);
  EXPECT_EQ(PoolValue("Pool 2K", "Error"), lErrors);
}

struct SeekCase {
  const char *pcName;
  int32_t iFirst;  // a first seek, 0 for none
  int32_t iDelta;
  int32_t iMoved;
  uint32_t uiHeadroom;
  uint32_t uiLength;
};
const SeekCase kSeekCases[] = {
    {"BackPastHeadroom", 0, -200, -128, 0, 2560},
    {"BackOfMinimum", 0, INT32_MIN, -128, 0, 2560},
    {"ForwardPastEnd", 0, 5000, 2432, 2560, 0},
    {"ForwardPastEndThenBackAll", 5000, -3000, -2560, 0, 2560},
    {"Nothing", 0, 0, 0, 128, 2432},
    {"PrependKey", 0, -2, -2, 126, 2434},
};

class RtpBufferSeekTest : public ::testing::TestWithParam<SeekCase> {};

TEST_P(RtpBufferSeekTest, MovesWithinTheDataArea) {
  const SeekCase &c = GetParam();
  BufferHolder buf(RtpApiAllocBuffer(0));
  ASSERT_NE(buf.pstBuf, nullptr);
  uint8_t *pucArea = buf.pstBuf->pucData - 128;
  if (c.iFirst != 0) RtpBufferSeek(buf.pstBuf, c.iFirst);
  EXPECT_EQ(RtpApiSeekBuffer(buf.pstBuf, c.iDelta), c.iMoved);
  EXPECT_EQ(buf.pstBuf->uiHeadroom, c.uiHeadroom);
  EXPECT_EQ(buf.pstBuf->uiLength, c.uiLength);
  EXPECT_EQ(buf.pstBuf->pucData, pucArea + c.uiHeadroom);
  EXPECT_EQ(RtpBufferCapacity(buf.pstBuf), 2560u - c.uiHeadroom);
  RtpBufferRewind(buf.pstBuf);
  EXPECT_EQ(buf.pstBuf->pucData, pucArea);
  EXPECT_EQ(buf.pstBuf->uiLength, 2560u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpBufferSeekTest, ::testing::ValuesIn(kSeekCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(RtpBufferTest, ReferencesAreCountedAndExtraFreesChangeNothing) {
  const long lFree = PoolValue("Pool 24K", "Free");
  RtpBuffer *pstBuf = RtpApiAllocBuffer(1);
  ASSERT_NE(pstBuf, nullptr);
  EXPECT_EQ(PoolValue("Pool 24K", "Free"), lFree - 1);
  EXPECT_EQ(RtpCopyBuffer(pstBuf), pstBuf);
  EXPECT_EQ(RtpApiCopyBuffer(pstBuf), pstBuf);
  RtpFreeBuffer(pstBuf);
  RtpApiFreeBuffer(pstBuf);
  EXPECT_EQ(RefCount(pstBuf), 1u);
  EXPECT_EQ(PoolValue("Pool 24K", "Free"), lFree - 1);
  RtpFreeBuffer(pstBuf);
  EXPECT_EQ(PoolValue("Pool 24K", "Free"), lFree);
  RtpFreeBuffer(pstBuf);  // a fourth free changes nothing
  EXPECT_EQ(PoolValue("Pool 24K", "Free"), lFree);
  EXPECT_EQ(RtpCopyBuffer(pstBuf), nullptr) << "a free buffer cannot gain a holder";
}

TEST(RtpBufferTest, The256thReferenceIsRefused) {
  BufferHolder buf(RtpApiAllocBuffer(0));
  ASSERT_NE(buf.pstBuf, nullptr);
  for (int i = 1; i < 255; ++i)
    ASSERT_EQ(RtpCopyBuffer(buf.pstBuf), buf.pstBuf) << i;
  EXPECT_EQ(RefCount(buf.pstBuf), 255u);
  EXPECT_EQ(RtpCopyBuffer(buf.pstBuf), nullptr);
  EXPECT_EQ(RefCount(buf.pstBuf), 255u);
  for (int i = 1; i < 255; ++i)
    RtpFreeBuffer(buf.pstBuf);
  EXPECT_EQ(RefCount(buf.pstBuf), 1u);
}

TEST(RtpBufferTest, PointersThatAreNoBufferAreIgnored) {
  RtpBuffer stFake{};
  stFake.uiPacked = 1u << RTP_BUF_REF_SHIFT;
  const long lFree = PoolValue("Pool 2K", "Free");
  RtpFreeBuffer(&stFake);
  RtpFreeBuffer(nullptr);
  EXPECT_EQ(PoolValue("Pool 2K", "Free"), lFree);
  EXPECT_EQ(RtpCopyBuffer(&stFake), nullptr);
  EXPECT_EQ(RtpBufferSeek(&stFake, 10), 0);
  EXPECT_EQ(RtpBufferRewind(&stFake), nullptr);
  EXPECT_EQ(RtpBufferWriteExtra(&stFake, "x", 1), 1u);
  BufferHolder buf(RtpApiAllocBuffer(0));
  // One byte into a real descriptor is no descriptor either.
  auto *pstMisaligned = reinterpret_cast<RtpBuffer *>(reinterpret_cast<uint8_t *>(buf.pstBuf) + 1);
  EXPECT_EQ(RtpCopyBuffer(pstMisaligned), nullptr);
  EXPECT_EQ(RtpGetBufferByIndex(0), nullptr);
  EXPECT_EQ(RtpGetBufferByIndex(12135), nullptr);
  EXPECT_EQ(RtpGetBufferByIndex(buf.pstBuf->uiNumber), buf.pstBuf);
}

TEST(RtpBufferTest, ExtraDataHoldsAtMost119Bytes) {
  BufferHolder buf(RtpApiAllocBuffer(0));
  std::vector<uint8_t> bytes(120);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(RtpApiBufferWriteExtra(buf.pstBuf, bytes.data(), 119), 0u);
  void *pExtra = nullptr;
  ASSERT_EQ(RtpApiBufferGetExtra(buf.pstBuf, &pExtra), 119u);
  EXPECT_EQ(std::memcmp(pExtra, bytes.data(), 119), 0);
  EXPECT_EQ(RtpBufferWriteExtra(buf.pstBuf, bytes.data(), 120), 120u);
  EXPECT_EQ(RtpBufferGetExtra(buf.pstBuf, &pExtra), 119u) << "a refused write changes nothing";
  EXPECT_EQ(RtpBufferWriteExtra(buf.pstBuf, nullptr, 5), 1u);
  EXPECT_EQ(RtpBufferWriteExtra(buf.pstBuf, nullptr, 0), 0u);
  EXPECT_EQ(RtpBufferGetExtra(buf.pstBuf, &pExtra), 0u);
}

TEST(RtpBufferTest, EmptyPoolCountsAMissAndNeverCrashes) {
  const long lErrors = PoolValue("Pool 2K", "Error");
  const long lFree = PoolValue("Pool 2K", "Free");
  ASSERT_EQ(lFree, 12000) << "another test still holds a pool-0 buffer";
  std::vector<RtpBuffer *> held;
  held.reserve(12000);
  for (int i = 0; i < 12000; ++i) {
    RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
    ASSERT_NE(pstBuf, nullptr) << i;
    held.push_back(pstBuf);
  }
  EXPECT_EQ(RtpApiAllocBuffer(0), nullptr);
  EXPECT_EQ(PoolValue("Pool 2K", "Error"), lErrors + 1);
  EXPECT_EQ(PoolValue("Pool 2K", "Free"), 0);
  for (RtpBuffer *pstBuf : held)
    RtpFreeBuffer(pstBuf);
  EXPECT_EQ(PoolValue("Pool 2K", "Free"), 12000);
  EXPECT_EQ(PoolValue("Pool 2K", "Testok"), 12000) << "no data area was overrun";
  EXPECT_EQ(PoolValue("Pool 1M", "Total"), 6);
}

TEST(RtpBufferTest, DataQueuesCarryBuffersOnlyWhileActive) {
  constexpr uint32_t kQueue = 5;
  BufferHolder buf(RtpApiAllocBuffer(0));
  ASSERT_NE(buf.pstBuf, nullptr);
  EXPECT_EQ(RtpApiWriteBufferQue(kQueue, buf.pstBuf), 1u) << "never activated";
  EXPECT_EQ(RtpApiActivateBufferQue(12, 1), 1u);
  EXPECT_EQ(RtpApiWriteBufferQue(12, buf.pstBuf), 1u);
  EXPECT_EQ(RtpApiReadBufferQue(12, 0), nullptr);
  ASSERT_EQ(RtpApiActivateBufferQue(kQueue, 1), 0u);

  RtpCopyBuffer(buf.pstBuf);
  EXPECT_EQ(RtpApiWriteBufferQue(kQueue, buf.pstBuf), 1u) << "only a buffer with one holder";
  RtpFreeBuffer(buf.pstBuf);
  buf.pstBuf->pucData[0] = 0x5A;
  ASSERT_EQ(RtpApiWriteBufferQue(kQueue, buf.Release()), 0u);
  RtpBuffer *pstBack = RtpApiReadBufferQue(kQueue, 0);
  ASSERT_NE(pstBack, nullptr);
  EXPECT_EQ(pstBack->pucData[0], 0x5A);
  EXPECT_EQ(pstBack->uiHeadroom, 128u);
  EXPECT_EQ(RtpApiReadBufferQue(kQueue, 0), nullptr);

  // Deactivation frees what is queued.
  const long lFree = PoolValue("Pool 2K", "Free");
  ASSERT_EQ(RtpApiWriteBufferQue(kQueue, pstBack), 0u);
  EXPECT_EQ(PoolValue("DataQueue", "Que5"), 1);
  EXPECT_EQ(RtpApiActivateBufferQue(kQueue, 0), 0u);
  EXPECT_EQ(PoolValue("Pool 2K", "Free"), lFree + 1);
  EXPECT_EQ(PoolValue("DataQueue", "Que5"), 0);
}

TEST(RtpBufferTest, DeactivationWakesABlockedReader) {
  constexpr uint32_t kQueue = 7;
  ASSERT_EQ(RtpApiActivateBufferQue(kQueue, 1), 0u);
  std::atomic<bool> bDone{false};
  RtpBuffer *pstGot = reinterpret_cast<RtpBuffer *>(1);
  std::thread reader([&] {
    pstGot = RtpApiReadBufferQue(kQueue, 1);
    bDone = true;
  });
  // Deactivate until the reader has returned (it may not have started waiting yet).
  for (int i = 0; i < 200 && !bDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    RtpApiActivateBufferQue(kQueue, 0);
  }
  ASSERT_TRUE(bDone) << "the reader stayed blocked";
  reader.join();
  EXPECT_EQ(pstGot, nullptr);
}

TEST(RtpBufferTest, PoolPrintListsEveryPoolAndQueue) {
  char acText[4096] = {0};
  const uint32_t uiLen = RtpApiPrintBufferPool(acText, sizeof(acText));
  const std::string text(acText);
  EXPECT_EQ(uiLen, text.size());
  // Row names padded to the longest, each column to its longest name and value.
  for (const char *pcPart :
       {" Pool 2K  : Total = 12000 Free = ", " Pool 24K : Total = 128   Free = ",
        " Pool 1M  : Total = 6     Free = 6     Error = 0     Testok = 6     \r\n",
        " DataQueue: Que0  = 0     Que1 = 0 ", " QueueUsed: Que0  = false Que1 = false ",
        "Que11 = false \r\n"})
    EXPECT_NE(text.find(pcPart), std::string::npos) << pcPart << "\n" << text;
  // A small buffer ends the table early, never past its size.
  char acSmall[40];
  std::memset(acSmall, 0, sizeof(acSmall));
  RtpApiPrintBufferPool(acSmall, sizeof(acSmall));
  EXPECT_LT(strlen(acSmall), sizeof(acSmall));
}

}  // namespace
