// The video channel module's log lines as the application's log function gets them: a log
// function that takes seconds on a line of a channel's worker thread does not hold up the
// channel's close, and the first start-up of the service hands the module's lines to the log set
// before it.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "media/media_api.h"
#include "media_service_fixture.h"

namespace {

// ---- A slow log function beside a close ---------------------------------------------------

// The log function holds the first line that contains g_pcSlowLine until it is released, at most
// 12 s (longer than the close's own bound of 10 s).
std::atomic<const char *> g_pcSlowLine{nullptr};
std::atomic<bool> g_bSlowUsed{false};
std::atomic<bool> g_bSlowRelease{false};
std::atomic<int> g_iSlowInside{0};

void SlowPrint(unsigned int, const char *, const char *pcFormat, ...) {
  char acText[2048];
  va_list args;
  va_start(args, pcFormat);
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  const char *pcSlow = g_pcSlowLine.load();
  if (pcSlow == nullptr || strstr(acText, pcSlow) == nullptr || g_bSlowUsed.exchange(true)) return;
  ++g_iSlowInside;
  for (int i = 0; i < 1200 && !g_bSlowRelease.load(); ++i)
    PLAX_SleepMs(10);
  --g_iSlowInside;
}

struct SlowLineCase {
  const char *pszName;
  const char *pcLine;         // the line the log function is slow on
  const char *pcFailingCall;  // an engine call made to fail so that the line is written, or null
};

// Lines the worker threads write while they read the channel: the pull thread's when the
// application's frame is smaller than the channel's size, the statistics thread's when the
// engine refuses the encoder statistics.
const SlowLineCase kSlowLineCases[] = {
    {"PullThreadLine", "[MEMORY]keep memory!", nullptr},
    {"StatisticsThreadLine", "err>VXE_V_Encoder_GetStatistics", "VXE_V_Encoder_GetStatistics"},
};

class MediaSlowLogTest : public MediaServiceTest,
                         public ::testing::WithParamInterface<SlowLineCase> {
 protected:
  void SetUp() override {
    MediaServiceTest::SetUp();
    g_bSlowUsed = false;
    g_bSlowRelease = false;
    g_iSlowInside = 0;
    g_pcSlowLine = GetParam().pcLine;
    ASSERT_EQ(MediaLogSwitch(MEDIA_LOG_VIDEO, true, nullptr, 0, 0, 3, -1,
                             reinterpret_cast<const void *>(&SlowPrint), 1),
              0);
  }
  void TearDown() override {
    g_bSlowRelease = true;
    EXPECT_TRUE(WaitFor([] { return g_iSlowInside.load() == 0; }, 15000));
    g_pcSlowLine = nullptr;
    MediaServiceTest::TearDown();
  }
};

TEST_P(MediaSlowLogTest, CloseSucceedsWhileTheLogFunctionHoldsAWorkerLine) {
  const SlowLineCase &c = GetParam();
  if (c.pcFailingCall != nullptr) fake.SetResult(c.pcFailingCall, 1);
  const uint32_t uiId = NewSession();
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  ASSERT_EQ(Service()->StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  ASSERT_TRUE(WaitFor([] { return g_iSlowInside.load() == 1; }, 5000)) << c.pcLine;
  const int iClose =
      Service()->CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
  const bool bStillHeld = g_iSlowInside.load() == 1;
  g_bSlowRelease = true;
  // The close ran within its own bound and did not wait for the log function.
  EXPECT_EQ(iClose, 0);
  EXPECT_TRUE(bStillHeld);
  const MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  EXPECT_EQ(pSession->GetDataHandle(), nullptr);
  // The worker left behind ends without its channel once the line is written.
  EXPECT_TRUE(WaitFor([] { return g_iSlowInside.load() == 0; }, 15000));
}

INSTANTIATE_TEST_SUITE_P(Lines, MediaSlowLogTest, ::testing::ValuesIn(kSlowLineCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- The first start-up -----------------------------------------------------------------------

std::mutex g_hostMutex;
std::vector<std::string> g_hostLines;

void HostPrint(unsigned int, const char *, const char *pcFormat, ...) {
  char acText[2048];
  va_list args;
  va_start(args, pcFormat);
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_hostMutex);
  if (g_hostLines.size() < 100000) g_hostLines.push_back(acText);
}

bool HostHas(const char *pcPart) {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  for (const std::string &s : g_hostLines)
    if (s.find(pcPart) != std::string::npos) return true;
  return false;
}

TEST(MediaFirstStartUp, ModuleLinesReachTheLogSetBeforeIt) {
  MMVSetMediaLogHooks(nullptr);  // the module as loaded: no start-up has run yet
  {
    std::lock_guard<std::mutex> lock(g_hostMutex);
    g_hostLines.clear();
  }
  tagMEDIA_LOG_PARAM stLog{};
  stLog.uiSwitch = 1;
  stLog.cMode = 1;
  stLog.pfnLog = &HostPrint;
  stLog.cLevel = 3;
  ASSERT_EQ(MEDIA_SetLog(&stLog), 0u);
  _MediaInit stInit{};
  stInit.bVideo = 1;
  stInit.bData = 1;
  const uint32_t uiInit = MEDIA_Init(&stInit);
  const bool bSwitchFailed = HostHas("MMVLogSwitch fail");
  const bool bModuleLine = HostHas("VXE_V_Engine_Init ok");  // written by the module's start
  EXPECT_EQ(MEDIA_Uninit(), 0u);
  const tagMEDIA_LOG_PARAM stOff{};
  EXPECT_EQ(MEDIA_SetLog(&stOff), 0u);
  MediaServiceLogSet(nullptr, nullptr, 0);
  EXPECT_EQ(uiInit, 0u);
  EXPECT_FALSE(bSwitchFailed);
  EXPECT_TRUE(bModuleLine);
}

}  // namespace
