// The media mutex, the media log channels with their call convention, and the socket layer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/media_internal.h"

namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_hostLines;

void HostPrint(unsigned int uiLevel, const char *pcModule, const char *pcFormat, ...) {
  char acText[4096];
  va_list args;
  va_start(args, pcFormat);
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_linesMutex);
  g_hostLines.push_back(std::to_string(uiLevel) + "|" + pcModule + "|" + acText);
}

std::string ReadFile(const std::string &strPath) {
  std::ifstream in(strPath);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class MediaLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/media_log_XXXXXX";
    ASSERT_NE(mkdtemp(acTemplate), nullptr);
    m_strDir = acTemplate;
    ResetChannels();
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_hostLines.clear();
  }
  void TearDown() override {
    ResetChannels();
    std::string strCmd = "rm -rf '" + m_strDir + "'";
    (void)system(strCmd.c_str());
  }
  static void ResetChannels() {
    for (uint32_t i = 0; i < MEDIA_LOG_COUNT; ++i) {
      (void)MediaLogSwitch(i, false, nullptr, 0, 0, -1, -1, nullptr, 0);
      (void)MediaLogSwitch(i, true, "", 0, 0, -1, -1, nullptr, 0);  // back to mode 0
    }
  }
  std::string m_strDir;
};

TEST(MediaMutexTest, IsRecursiveAndExcludesOtherThreadsUntilFullyReleased) {
  MediaMutex stMutex;
  ASSERT_TRUE(stMutex.IsValid());
  std::atomic<int> iInside{0};
  stMutex.Lock();
  stMutex.Lock();  // the owner locks again
  std::thread other([&] {
    MediaLocker lock(stMutex);
    iInside = 1;
  });
  PLAX_SleepMs(20);
  EXPECT_EQ(iInside.load(), 0);
  stMutex.Unlock();
  PLAX_SleepMs(20);
  EXPECT_EQ(iInside.load(), 0);  // still held once
  stMutex.Unlock();
  other.join();
  EXPECT_EQ(iInside.load(), 1);
}

TEST_F(MediaLogTest, SwitchOnOpensTheChannelFileWithInfoLevelAndOneSeparator) {
  for (const std::string &strDir : {m_strDir, m_strDir + "/"}) {
    SCOPED_TRACE(strDir);
    ResetChannels();
    ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, strDir.c_str(), 1024, 3, -1, -1, nullptr, 0),
              0);
    ASSERT_NE(MediaLogGetHandle(MEDIA_LOG_VIDEO), nullptr);
    MEDIA_CHAN_LOG(MEDIA_LOG_VIDEO, E_LOG_INFO, "info line %d", 1);
    MEDIA_CHAN_LOG(MEDIA_LOG_VIDEO, E_LOG_DEBUG, "debug line %d", 2);
    MediaLogFlushLogToFile(MEDIA_LOG_VIDEO);
    const std::string strText = ReadFile(m_strDir + "/orv_video.log");
    EXPECT_NE(strText.find("info line 1"), std::string::npos);
    EXPECT_EQ(strText.find("debug line 2"), std::string::npos);
  }
  EXPECT_EQ(access((m_strDir + "//orv_video.log").c_str(), F_OK), 0);  // same file
}

TEST_F(MediaLogTest, SecondSwitchOnKeepsTheFileAndAppliesLevelAndPause) {
  ASSERT_EQ(
      MediaLogSwitch(MEDIA_LOG_VIDEOTRACE, true, m_strDir.c_str(), 1024, 3, -1, -1, nullptr, 0), 0);
  LogOne *pFirst = MediaLogGetHandle(MEDIA_LOG_VIDEOTRACE);
  const std::string strOther = m_strDir + "/other";
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEOTRACE, true, strOther.c_str(), 1, 1, 3, 1, nullptr, 0),
            0);
  EXPECT_EQ(MediaLogGetHandle(MEDIA_LOG_VIDEOTRACE), pFirst);
  MEDIA_CHAN_LOG(MEDIA_LOG_VIDEOTRACE, E_LOG_DEBUG, "while paused");
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEOTRACE, true, strOther.c_str(), 1, 1, -1, 2, nullptr, 0),
            0);
  MEDIA_CHAN_LOG(MEDIA_LOG_VIDEOTRACE, E_LOG_DEBUG, "after resume");  // level 3 kept
  const std::string strText = ReadFile(m_strDir + "/orv_videotrace.log");
  EXPECT_EQ(strText.find("while paused"), std::string::npos);
  EXPECT_NE(strText.find("after resume"), std::string::npos);
  EXPECT_NE(access((strOther + "/orv_videotrace.log").c_str(), F_OK), 0);
}

TEST_F(MediaLogTest, ModeOneGoesToTheHostFunctionWithTheChannelTag) {
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, m_strDir.c_str(), 1024, 3, -1, -1, nullptr, 0),
            0);
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, nullptr, 0, 0, 0, 0,
                           reinterpret_cast<const void *>(&HostPrint), 1),
            0);
  EXPECT_EQ(MediaLogGetMode(MEDIA_LOG_VIDEO), 1u);
  EXPECT_NE(MediaLogGetHandle(MEDIA_LOG_VIDEO), nullptr);  // left open, untouched
  MEDIA_CHAN_LOG(MEDIA_LOG_VIDEO, E_LOG_WARN, "to host %u", 7u);
  {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    ASSERT_EQ(g_hostLines.size(), 1u);
    EXPECT_EQ(g_hostLines[0].rfind("4|OrvVideo|", 0), 0u) << g_hostLines[0];
    EXPECT_NE(g_hostLines[0].find("to host 7"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(m_strDir + "/orv_video.log").find("to host"), std::string::npos);

  // Mode 1 without a function: lines fall back to the still open file.
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, nullptr, 0, 0, 0, 0, nullptr, 1), 0);
  MEDIA_CHAN_LOG(MEDIA_LOG_VIDEO, E_LOG_ERROR, "fallback line");
  EXPECT_NE(ReadFile(m_strDir + "/orv_video.log").find("fallback line"), std::string::npos);

  // Switch-off clears the function and the log but leaves the mode.
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, false, nullptr, 0, 0, 0, 0, nullptr, 0), 0);
  EXPECT_EQ(MediaLogGetHandle(MEDIA_LOG_VIDEO), nullptr);
  EXPECT_EQ(MediaLogGetFunc(MEDIA_LOG_VIDEO), nullptr);
  EXPECT_EQ(MediaLogGetMode(MEDIA_LOG_VIDEO), 1u);
  MEDIA_CHAN_LOG(MEDIA_LOG_VIDEO, E_LOG_ERROR, "dropped line");
  EXPECT_EQ(ReadFile(m_strDir + "/orv_video.log").find("dropped line"), std::string::npos);
}

TEST_F(MediaLogTest, UpdateParamsCutsTheSizeAndRefusesBadChannels) {
  EXPECT_EQ(MediaLogUpdateParams(3, 2, 100), -1);
  EXPECT_EQ(MediaLogUpdateParams(MEDIA_LOG_VIDEO, 2, 100), -1);  // no log open
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, m_strDir.c_str(), 1024, 3, -1, -1, nullptr, 0),
            0);
  EXPECT_EQ(MediaLogUpdateParams(MEDIA_LOG_VIDEO, 3, 20000), 0);
  ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, nullptr, 0, 0, 0, 0,
                           reinterpret_cast<const void *>(&HostPrint), 1),
            0);
  EXPECT_EQ(MediaLogUpdateParams(MEDIA_LOG_VIDEO, 0, 1), 0);  // mode 1: nothing changes
  EXPECT_EQ(MediaLogGetTag(3), nullptr);
  EXPECT_EQ(MediaLogGetMode(7), 0u);
  EXPECT_EQ(MediaLogGetHandle(3), nullptr);
  EXPECT_EQ(MediaLogGetFunc(3), nullptr);
  EXPECT_STREQ(MediaLogGetTag(MEDIA_LOG_AUDIO), "OrvAudio");
  EXPECT_STREQ(MediaLogGetTag(MEDIA_LOG_VIDEOTRACE), "OrvVideoTrace");
  EXPECT_EQ(MediaLogSwitch(3, true, m_strDir.c_str(), 1, 1, 1, 1, nullptr, 0), -1);
  MediaLogFlushLogToFile(9);  // nothing happens
}

struct PathCase {
  const char *pszName;
  const char *pcDir;
  int iExpected;
};

const PathCase kPathCases[] = {
    {"Null", nullptr, -1},
    {"Empty", "", -1},
    {"ParentComponent", "/tmp/../etc", -1},
    {"ParentAtEnd", "/tmp/logs/..", -1},
    {"ParentWithBackslash", "/tmp\\..\\etc", -1},
    {"ControlCharacter", "/tmp/lo\ngs", -1},
    {"DotsInAName", "/tmp/..logs../", 0},
    {"SingleDot", "/tmp/./", 0},
};

class MediaLogPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(MediaLogPath, UnsafeDirectoriesAreRefused) {
  const PathCase &c = GetParam();
  EXPECT_EQ(MediaLogSwitch(MEDIA_LOG_AUDIO, true, c.pcDir, 1024, 2, -1, -1, nullptr, 0),
            c.iExpected);
  EXPECT_EQ(MediaLogGetMode(MEDIA_LOG_AUDIO), 0u);
  (void)MediaLogSwitch(MEDIA_LOG_AUDIO, false, nullptr, 0, 0, -1, -1, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaLogPath, ::testing::ValuesIn(kPathCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(MediaLogPathLimits, OverlongDirectoryIsRefused) {
  const std::string strLong = "/tmp/" + std::string(LOG_PATH_MAX, 'a');
  EXPECT_FALSE(MediaLogPathIsSafe(strLong.c_str()));
  const std::string strAlmost =
      "/tmp/" + std::string(LOG_PATH_MAX - 12, 'a');  // the file name is too much
  EXPECT_TRUE(MediaLogPathIsSafe(strAlmost.c_str()));
  EXPECT_EQ(MediaLogSwitch(MEDIA_LOG_AUDIO, true, strAlmost.c_str(), 1, 1, -1, -1, nullptr, 0), -1);
}

TEST(MediaServiceLog, FollowsTheConventionWithTheEmptyTag) {
  {
    std::lock_guard<std::mutex> lock(g_linesMutex);
    g_hostLines.clear();
  }
  MediaServiceLogSet(nullptr, HostPrint, 1);
  MEDIA_LOG_INFO("service %s", "line");
  MediaServiceLogSet(nullptr, HostPrint, 0);  // mode 0 without a log: dropped
  MEDIA_LOG_INFO("dropped");
  MediaServiceLogSet(nullptr, nullptr, 0);
  std::lock_guard<std::mutex> lock(g_linesMutex);
  ASSERT_EQ(g_hostLines.size(), 1u);
  EXPECT_EQ(g_hostLines[0].rfind("6||", 0), 0u) << g_hostLines[0];
  EXPECT_NE(g_hostLines[0].find("service line"), std::string::npos);
}

TEST(MediaSocketLayer, EveryOperationSucceedsAndTouchesNothing) {
  sockaddr stAddr;
  memset(&stAddr, 0xA5, sizeof(stAddr));
  int iLen = 77;
  EXPECT_EQ(MediaIsInited(MEDIA_SOCK_VIDEO), 0u);
  EXPECT_EQ(MediaSockInit(MEDIA_SOCK_DATA, MEDIA_SOCK_STG, "x"), 0u);
  EXPECT_EQ(MediaGetType(MEDIA_SOCK_DATA), 0u);
  EXPECT_EQ(MediaSocket(MEDIA_SOCK_DATA, AF_INET, SOCK_DGRAM, 0), 0u);
  EXPECT_EQ(MediaBind(MEDIA_SOCK_DATA, 0, &stAddr, sizeof(stAddr)), 0u);
  EXPECT_EQ(MediaSendTo(MEDIA_SOCK_DATA, 0, "abc", 3, 0, &stAddr, sizeof(stAddr)), 0u);
  EXPECT_EQ(MediaGetSockName(MEDIA_SOCK_DATA, 0, &stAddr, &iLen), 0u);
  EXPECT_EQ(iLen, 77);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(&stAddr)[3], 0xA5);
  EXPECT_EQ(MediaStgGetTunnelBufSize(MEDIA_SOCK_DATA), 0u);
  EXPECT_EQ(MediaSockUnInit(MEDIA_SOCK_DATA), 0u);
}

}  // namespace
