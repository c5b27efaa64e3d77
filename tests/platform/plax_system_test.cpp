// Memory, clocks, errors, files and directories.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/plax.h"

namespace {

TEST(Memory, AllocationFillAlignmentAndFree) {
  auto *pucBlock = static_cast<uint8_t *>(PLAX_MemTypeMallocS(100, 0xA5, 0, __LINE__, __FILE__));
  ASSERT_NE(pucBlock, nullptr);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(pucBlock[i], 0xA5) << i;
  EXPECT_EQ(PLAX_MemTypeFreeD(pucBlock, 0, __LINE__, __FILE__), 0);

  void *pAligned = PLAX_MemTypeMallocD(33, PLAX_MEM_TYPE_ALIGNED, __LINE__, __FILE__);
  ASSERT_NE(pAligned, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pAligned) % PLAX_MEM_ALIGNMENT, 0u);
  EXPECT_EQ(PLAX_MemFree(pAligned), 0);

  EXPECT_EQ(PLAX_MemTypeMallocD(0, 0, __LINE__, __FILE__), nullptr);
  EXPECT_EQ(PLAX_MemTypeMallocS(0, 0, 0, __LINE__, __FILE__), nullptr);
  EXPECT_EQ(PLAX_MemTypeFreeD(nullptr, 0, __LINE__, __FILE__), 0);

  void *pZeroed = PLAX_MemMallocSetNull(16);
  ASSERT_NE(pZeroed, nullptr);
  EXPECT_EQ(memcmp(pZeroed, "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(PLAX_MemFree(pZeroed), 0);
}

TEST(Strings, LengthCompareSearch) {
  EXPECT_EQ(PLAX_StrLen("abc"), 3u);
  EXPECT_EQ(PLAX_StrLen(""), 0u);
  EXPECT_EQ(PLAX_StrLen(nullptr), 0u);
  EXPECT_EQ(PLAX_StrCmp("abc", "abc"), 0);
  EXPECT_LT(PLAX_StrCmp("abc", "abd"), 0);
  const char *pcText = "key=value";
  EXPECT_EQ(PLAX_StrStr(pcText, "value"), pcText + 4);
  EXPECT_EQ(PLAX_StrStr(pcText, "none"), nullptr);
  const uint8_t aucDatagram[] = {0x80, 'A', 'R', 'Q', 0x01};
  EXPECT_EQ(PLAX_MemCmp(&aucDatagram[1], "ARQ", 3), 0);
  EXPECT_NE(PLAX_MemCmp(&aucDatagram[0], "ARQ", 3), 0);
}

TEST(Clock, MonotonicSleepAndWallClock) {
  const uint64_t ulStart = PLAX_GetMonoTimeUs();
  EXPECT_EQ(PLAX_SleepMs(20), 0);
  const uint64_t ulAfterMs = PLAX_GetMonoTimeUs();
  EXPECT_GE(ulAfterMs - ulStart, 20000u);  // slept at least as long as asked
  EXPECT_EQ(PLAX_SleepNs(2000000), 0);
  EXPECT_GE(PLAX_GetMonoTimeUs() - ulAfterMs, 2000u);

  const uint32_t uiRunMs = PLAX_GetSysRunTime();
  EXPECT_NEAR(static_cast<double>(uiRunMs),
              static_cast<double>(static_cast<uint32_t>(PLAX_GetMonoTimeUs() / 1000)), 1000.0);

  const uint64_t ulWallMs = PLAX_GetSystemTime();
  const uint64_t ulTimeMs = static_cast<uint64_t>(time(nullptr)) * 1000u;
  EXPECT_NEAR(static_cast<double>(ulWallMs), static_cast<double>(ulTimeMs), 2000.0);

  struct tm stNow = {};
  ASSERT_EQ(PLAX_GetTime(&stNow), 0);
  const time_t tNow = time(nullptr);
  struct tm stExpected = {};
  ASSERT_NE(gmtime_r(&tNow, &stExpected), nullptr);
  EXPECT_EQ(stNow.tm_year, stExpected.tm_year);
  EXPECT_EQ(stNow.tm_yday, stExpected.tm_yday);
  EXPECT_EQ(PLAX_GetTime(nullptr), -1);
}

TEST(Errors, LastErrorAndText) {
  EXPECT_EQ(PLAX_Fopen("/nonexistent-dir/x", "r"), nullptr);
  EXPECT_EQ(PLAX_GetLastErr(), ENOENT);
  const char *pcText = PLAX_StrError(ENOENT);
  ASSERT_NE(pcText, nullptr);
  EXPECT_GT(strlen(pcText), 0u);
  EXPECT_NE(PLAX_StrError(123456), nullptr);
}

// A scratch directory with two files and a sub-directory, removed at the end.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/plax_dir_XXXXXX";
    ASSERT_NE(mkdtemp(acTemplate), nullptr);
    m_dir = acTemplate;
    WriteFile("a.txt", "line one\nline two\n");
    WriteFile("b.log", "12345");
    ASSERT_EQ(mkdir((m_dir + "/sub").c_str(), 0700), 0);
  }
  void TearDown() override {
    (void)unlink((m_dir + "/a.txt").c_str());
    (void)unlink((m_dir + "/b.log").c_str());
    (void)rmdir((m_dir + "/sub").c_str());
    (void)rmdir(m_dir.c_str());
  }
  void WriteFile(const char *pcName, const char *pcBody) {
    FILE *pstFile = fopen((m_dir + "/" + pcName).c_str(), "wb");
    ASSERT_NE(pstFile, nullptr);
    ASSERT_EQ(fwrite(pcBody, 1, strlen(pcBody), pstFile), strlen(pcBody));
    ASSERT_EQ(fclose(pstFile), 0);
  }
  std::string m_dir;
};

TEST_F(ScratchDir, ListsEveryEntryThenReportsTheEnd) {
  PLAX_DIR_H hDir = PLAX_OpenDir(m_dir.c_str());
  ASSERT_NE(hDir, nullptr);
  std::set<std::string> names;
  PLAX_DIRENT_S stEntry;
  PLAX_DIRENT_S *pstResult = nullptr;
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(PLAX_ReadDir_S(hDir, &stEntry, &pstResult), 0);
    if (pstResult == nullptr) break;
    EXPECT_EQ(pstResult, &stEntry);
    names.insert(stEntry.d_name);
  }
  EXPECT_EQ(pstResult, nullptr);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "a.txt", "b.log", "sub"}));
  EXPECT_EQ(PLAX_ReadDir_S(nullptr, &stEntry, &pstResult), -1);
  EXPECT_EQ(PLAX_ReadDir_S(hDir, nullptr, &pstResult), -1);
  EXPECT_EQ(PLAX_ReadDir_S(hDir, &stEntry, nullptr), -1);
  EXPECT_EQ(PLAX_CloseDir(hDir), 0);

  EXPECT_EQ(PLAX_OpenDir(nullptr), nullptr);
  EXPECT_EQ(PLAX_OpenDir((m_dir + "/missing").c_str()), nullptr);
  EXPECT_EQ(PLAX_CloseDir(nullptr), -1);
}

TEST_F(ScratchDir, FileSizeAndReading) {
  uint32_t uiSize = 77;
  ASSERT_EQ(PLAX_GetFileSize((m_dir + "/b.log").c_str(), &uiSize), 0);
  EXPECT_EQ(uiSize, 5u);
  uiSize = 77;
  EXPECT_EQ(PLAX_GetFileSize((m_dir + "/missing").c_str(), &uiSize), -1);
  EXPECT_EQ(uiSize, 77u);
  EXPECT_EQ(PLAX_GetFileSize(nullptr, &uiSize), -1);
  EXPECT_EQ(PLAX_GetFileSize((m_dir + "/b.log").c_str(), nullptr), -1);

  FILE *pstFile = PLAX_Fopen((m_dir + "/a.txt").c_str(), "rb");
  ASSERT_NE(pstFile, nullptr);
  char acLine[64];
  ASSERT_NE(PLAX_Fgets(acLine, sizeof(acLine), pstFile), nullptr);
  EXPECT_STREQ(acLine, "line one\n");
  char acRest[64] = {};
  EXPECT_EQ(PLAX_Fread(acRest, 1, sizeof(acRest), pstFile), 9u);
  EXPECT_STREQ(acRest, "line two\n");
  EXPECT_EQ(PLAX_Fgets(acLine, sizeof(acLine), pstFile), nullptr);  // at the end
  EXPECT_EQ(PLAX_Fread(nullptr, 1, 4, pstFile), 0u);
  EXPECT_EQ(PLAX_Fgets(nullptr, 4, pstFile), nullptr);
  EXPECT_EQ(PLAX_Fclose(pstFile), 0);
  EXPECT_EQ(PLAX_Fclose(nullptr), EOF);
  EXPECT_EQ(PLAX_Fopen(nullptr, "r"), nullptr);
}

}  // namespace
