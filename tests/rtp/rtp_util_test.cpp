// Utilities of the RTP stack: wrap-around arithmetic, sequence extension, RTT, averages,
// addresses, bounded text and the table renderer, and the stack's log file.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "rtp_test_util.h"

namespace {

struct DifCase {
  uint32_t uiA;
  uint32_t uiB;
  int32_t iExpect;
};

TEST(RtpUtilTest, U32DifIsTheSignedDistanceAcrossTheWrap) {
  const DifCase kCases[] = {
      {5, 10, -5},
      {10, 5, 5},
      {0x10, 0xFFFFFFF0u, 32},   // 0x10 is 32 after 0xFFFFFFF0
      {0xFFFFFFF0u, 0x10, -32},  // and 0xFFFFFFF0 32 before 0x10
      {0, 0xFFFFFFFFu, 1},
      {0xFFFFFFFFu, 0, -1},
      {0x7FFFFFFFu, 0, 0x7FFFFFFF},
      {0x80000000u, 0, INT32_MIN},  // half a turn counts as behind
      {7, 7, 0},
  };
  for (const DifCase &c : kCases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.uiA << " - " << c.uiB);
    EXPECT_EQ(RtpUtilU32Dif(c.uiA, c.uiB), c.iExpect);
  }
}

TEST(RtpUtilTest, UsecDifGivesElapsedAcrossThe32BitClockWrap) {
  EXPECT_EQ(RtpUtilUsecDif(1000, 400), 600);
  EXPECT_EQ(RtpUtilUsecDif(400, 1000), -600);
  // Two 32-bit clock readings across its wrap: the low 32 bits are the elapsed time.
  EXPECT_EQ(static_cast<uint32_t>(RtpUtilUsecDif(0x00000100u, 0xFFFFFF00u)), 0x200u);
}

TEST(RtpUtilTest, Seq2IdxExtendsToTheNearestCycle) {
  struct Case {
    uint32_t uiRef;
    uint16_t usSeq;
    uint32_t uiExpect;
  };
  const Case kCases[] = {
      {0x00010005u, 0xFFF0, 0x0000FFF0u},  // previous cycle
      {0x0001FFF0u, 0x0005, 0x00020005u},  // wrapped
      {0x00000005u, 0xFFF0, 0x0000FFF0u},  // no cycle below 0
      {0x00030100u, 0x0105, 0x00030105u}, {0x0000FFFFu, 0x0000, 0x00010000u},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.uiRef);
    EXPECT_EQ(RtpUtilSeq2Idx(c.uiRef, c.usSeq), c.uiExpect);
  }
}

TEST(RtpUtilTest, RttIsTakenOnlyFromAPlausibleReport) {
  uint32_t uiSec = 0;
  uint32_t uiFrac = 0;
  RtpUtilGetNTPTime(&uiSec, &uiFrac);
  EXPECT_GE(uiSec, 0x83AA7E80u);
  const uint32_t uiNowMid = (uiSec << 16) | (uiFrac >> 16);
  struct Case {
    const char *pcName;
    uint32_t uiLsr;
    uint32_t uiDlsr;
    bool bTaken;
  };
  const Case kCases[] = {
      {"Lsr0", 0, 0, false},
      {"Rtt500ms", uiNowMid - 65536u, 32768u, true},  // 1 s since LSR, 0.5 s held
      {"TooLong", uiNowMid - 4u * 65536u, 0, false},  // 4 s
      {"InTheFuture", uiNowMid + 65536u, 0, false},
      {"DelayLongerThanElapsed", uiNowMid - 65536u, 0xFFFF0000u, false},
      {"HugeDelayNoOverflow", uiNowMid - 0x7FFFFF00u, 1, false},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.pcName);
    RtcpReportBlock stBlock{};
    stBlock.uiLsr = c.uiLsr;
    stBlock.uiDlsr = c.uiDlsr;
    uint32_t uiRtt = 12345;
    RtpUtilCalcRTT(&stBlock, &uiRtt);
    if (c.bTaken) {
      EXPECT_NEAR(uiRtt, 500u, 20u);
    } else {
      EXPECT_EQ(uiRtt, 12345u);
    }
  }
}

TEST(RtpUtilTest, AverageFoldsWhenTheWindowIsFull) {
  RtpAvg *pstAvg = RtpUtilInitAvg(3);
  ASSERT_NE(pstAvg, nullptr);
  EXPECT_EQ(RtpUtilAddAvgVal(pstAvg, 10), 0u);
  EXPECT_EQ(RtpUtilAddAvgVal(pstAvg, 20), 0u);
  EXPECT_EQ(RtpUtilAddAvgVal(pstAvg, 30), 1u);
  EXPECT_EQ(RtpUtilAvgVal(pstAvg), 20);
  EXPECT_EQ(RtpUtilAvgHistoryMax(pstAvg), 30);
  EXPECT_EQ(RtpUtilAvgHistoryMin(pstAvg), 10);
  RtpUtilAddAvgVal(pstAvg, 40);
  EXPECT_EQ(pstAvg->lCount, 2);
  EXPECT_EQ(pstAvg->lSum, 60);
  EXPECT_EQ(RtpUtilAvgVal(pstAvg), 30);
  EXPECT_EQ(RtpUtilAvgHistoryMax(pstAvg), 40);
  EXPECT_EQ(RtpUtilAvgHistoryMin(pstAvg), 40);
  RtpUtilAvgRest(pstAvg);
  EXPECT_EQ(RtpUtilAvgVal(pstAvg), 0);
  EXPECT_EQ(RtpUtilAvgHistoryMax(pstAvg), 40);
  RtpUtilAvgFree(&pstAvg);
  EXPECT_EQ(pstAvg, nullptr);
  RtpUtilAvgFree(&pstAvg);
}

TEST(RtpUtilTest, AddressesParseAndPrint) {
  RtpNwAddress st{};
  RtpUtilFillNwAddress(&st, "10.0.0.2", 5004);
  const auto *pucRaw = reinterpret_cast<const uint8_t *>(&st);
  EXPECT_EQ(st.usFamily, AF_INET);
  EXPECT_EQ(pucRaw[2], 0x13);
  EXPECT_EQ(pucRaw[3], 0x8C);
  EXPECT_EQ(pucRaw[4], 10);
  EXPECT_EQ(pucRaw[7], 2);
  char acText[64];
  EXPECT_STREQ(RtpUtilNwAddressString(&st, acText, sizeof(acText)), "10.0.0.2");

  RtpNwAddress st6{};
  RtpUtilFillNwAddress(&st6, "::1", 2222);
  EXPECT_EQ(st6.usFamily, AF_INET6);
  EXPECT_EQ(st6.aucIpv6[15], 1);
  EXPECT_STREQ(RtpUtilNwAddressString(&st6, acText, sizeof(acText)), "::1");

  // A text that parses as neither keeps family and address; only the port changes.
  RtpUtilFillNwAddress(&st, "not an address", 7);
  EXPECT_EQ(st.usFamily, AF_INET);
  EXPECT_EQ(st.aucIpv4[0], 10);
  EXPECT_EQ(ntohs(st.usPort), 7);
  st.usFamily = 99;
  EXPECT_EQ(RtpUtilNwAddressString(&st, acText, sizeof(acText)), nullptr);
  static_assert(sizeof(RtpNwAddress) == 28, "the address keeps the socket-address size");
}

TEST(RtpUtilTest, SortedArraySearchInBothDirections) {
  const uint32_t auiUp[] = {1, 3, 5, 7, 9};
  const uint32_t auiDown[] = {9, 7, 5, 3, 1};
  for (uint32_t v = 0; v <= 10; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(RtpUtilCheckSortedArray(auiUp, 5, v), v % 2);
    EXPECT_EQ(RtpUtilCheckSortedArray(auiDown, 5, v), v % 2);
  }
  EXPECT_EQ(RtpUtilCheckSortedArray(auiUp, 0, 1), 0u);
}

TEST(RtpUtilTest, LocalPortIsFoundInTheSocketTable) {
  rtptest::UdpPeer peer;
  ASSERT_TRUE(peer.Ok());
  EXPECT_EQ(RtpUtilCheckLocalPort(AF_INET, 17, peer.Port()), 1u);
}

TEST(RtpUtilTest, StringCatAppendsWholePiecesOnly) {
  char acText[8] = "1234567";
  EXPECT_EQ(RtpUtilStringCat(acText, sizeof(acText), "x"), 0u);
  EXPECT_STREQ(acText, "1234567");
  char acRoom[8] = "12";
  EXPECT_EQ(RtpUtilStringCat(acRoom, sizeof(acRoom), "%s", "abcdef"), 0u) << "does not fit whole";
  EXPECT_STREQ(acRoom, "12");
  EXPECT_EQ(RtpUtilStringCat(acRoom, sizeof(acRoom), "%d", 345), 3u);
  EXPECT_STREQ(acRoom, "12345");
  char acFull[4] = {'a', 'b', 'c', 'd'};  // no terminator within the size
  EXPECT_EQ(RtpUtilStringCat(acFull, sizeof(acFull), "x"), 0u);
}

TEST(RtpUtilTest, TableAlignsRowsAndColumns) {
  const char *pcText = "Nack";
  const RtpFmtValue astA[] = {{RTP_FMT_UINT, "Rtt", 60, "ms"},
                              {RTP_FMT_FLOAT, "Loss", 25, "%"},
                              {RTP_FMT_BOOL, "Fixed", 1, "ignored"}};
  const RtpFmtValue astB[] = {{RTP_FMT_HEX, "Ssrc", 0xABCD, nullptr},
                              {RTP_FMT_INT, "Seq", static_cast<uint32_t>(-1), nullptr},
                              {RTP_FMT_TEXT, "Type", reinterpret_cast<uintptr_t>(pcText), nullptr}};
  const RtpFmtRow astRows[] = {{"Qualities", astA, 3}, {"Empty", nullptr, 0}, {"Cfg", astB, 3}};
  char acText[512] = {0};
  const uint32_t uiLen = RtpUtilStringCatFmtString(acText, sizeof(acText), astRows, 3);
  EXPECT_STREQ(acText,
               " Qualities: Rtt  = 60ms   Loss = 25.0% Fixed = ture \r\n"
               " Cfg      : Ssrc = 0xabcd Seq  = -1    Type  = Nack \r\n");
  EXPECT_EQ(uiLen, strlen(acText));
}

TEST(RtpUtilTest, LogFileIsJoinedWithASeparator) {
  const std::string dir = rtptest::TempDir();
  for (const std::string &given : {dir, dir + "/"}) {
    SCOPED_TRACE(given);
    const uint32_t uiHandle = RtpSetLog(3, 64, 2, given.c_str());
    ASSERT_NE(uiHandle, 0u);
    RTPLogPrintf("RTP", 2, __func__, __FILE__, __LINE__, "line %d", 1);
    RTPLogStop();
    struct stat stInfo {};
    EXPECT_EQ(stat((dir + "/media_process.log").c_str(), &stInfo), 0);
    EXPECT_GT(stInfo.st_size, 0);
    EXPECT_NE(stat((dir + "media_process.log").c_str(), &stInfo), 0);
  }
  EXPECT_EQ(RtpSetLog(3, 64, 2, nullptr), 0u);
  EXPECT_EQ(RtpSetLog(3, 64, 2, ""), 0u);
  const std::string tooLong(250, 'd');
  EXPECT_EQ(RtpSetLog(3, 64, 2, tooLong.c_str()), 0u) << "the path would exceed 255 characters";
}

TEST(RtpUtilTest, AllocationHooksAreUsedWhenInstalled) {
  static int s_iAllocs = 0;
  static int s_iFrees = 0;
  RtpUtilUseExternalMem(
      [](size_t ulSize, const char *, const char *, uint32_t) -> void * {
        ++s_iAllocs;
        return std::malloc(ulSize);
      },
      [](void *p) {
        ++s_iFrees;
        std::free(p);
      });
  RtpAvg *pstAvg = RtpUtilInitAvg(4);
  RtpUtilAvgFree(&pstAvg);
  RtpUtilUseExternalMem(nullptr, nullptr);
  EXPECT_EQ(s_iAllocs, 1);
  EXPECT_EQ(s_iFrees, 1);
  EXPECT_EQ(RtpUtilMemMalloc(0, __FILE__, __func__, __LINE__), nullptr);
}

}  // namespace
