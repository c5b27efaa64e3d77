// A channel's statistics and key-frame request threads against the recording engine: the event
// layouts, the request cadence, creation rules and a bounded stop beside a slow event callback.
// Waits are bounded polls on counts; nothing is asserted about speed.
#include <atomic>
#include <cstring>

#include "mmv/mmv_test_util.h"

namespace {

std::vector<MmvEvent> EventsWithId(uint32_t uiId) {
  std::vector<MmvEvent> out;
  for (const MmvEvent &e : MmvEvents())
    if (e.uiId == uiId) out.push_back(e);
  return out;
}

// Polls until at least uiCount events of the id are recorded, at most uiWaitMs.
bool WaitForEvents(uint32_t uiId, size_t uiCount, uint32_t uiWaitMs) {
  for (uint32_t uiWaited = 0; uiWaited < uiWaitMs; uiWaited += 10) {
    if (EventsWithId(uiId).size() >= uiCount) return true;
    (void)PLAX_SleepMs(10);
  }
  return EventsWithId(uiId).size() >= uiCount;
}

template <class T>
T Get(const std::vector<uint8_t> &data, size_t uiOff) {
  T v{};
  if (uiOff + sizeof(T) <= data.size()) memcpy(&v, data.data() + uiOff, sizeof(T));
  return v;
}

class MmvThreadsTest : public MmvTest {
 protected:
  void TearDown() override {
    DeleteChannelThreads();
    MmvTest::TearDown();
  }
  MMVChannelInstance *DataChannel() {
    MMVChannelInstance *pstMmv = NewChannel();
    pstMmv->pfnCallback = reinterpret_cast<MMVEventCallback>(ProjectionOpenRecord().pfnEvent);
    pstMmv->enMediaType = MMV_VIDEO;
    pstMmv->enCaptureType = MMV_CAPTURE_DATA;
    pstMmv->hEncChannel = VxeFake::Encoder();
    pstMmv->hCapture = VxeFake::Capture();
    pstMmv->uiProfile = 66;
    return pstMmv;
  }
  void ReleaseHandles(MMVChannelInstance *pstMmv) {
    pstMmv->hEncChannel = nullptr;
    pstMmv->hCapture = nullptr;
  }
};

TEST_F(MmvThreadsTest, MediaInformationEveryStepWithTheEncoderPart) {
  MMVChannelInstance *pstMmv = DataChannel();
  {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    fake.m_stEncStats = {};
    fake.m_stEncStats.uiImageWidth = 1280;
    fake.m_stEncStats.uiImageHeight = 720;
    fake.m_stEncStats.uiEncFrameRate = 30;
    fake.m_stEncStats.uiSendBitRate = 2000;
  }
  pstMmv->ulStartStatus = MMV_PART_LOCAL_VIDEO;
  CreateNetThread(pstMmv);
  ASSERT_NE(pstMmv->pstNetWorker, nullptr);
  MmvWorker *pstFirst = pstMmv->pstNetWorker;
  CreateNetThread(pstMmv);  // running: nothing new
  EXPECT_EQ(pstMmv->pstNetWorker, pstFirst);
  ASSERT_TRUE(WaitForEvents(22, 1, 3000));
  DeleteThread(pstMmv);
  EXPECT_EQ(pstMmv->pstNetWorker, nullptr);
  EXPECT_TRUE(MmvLogHas("hNetThread closed! Ret:0"));
  const size_t uiAfterStop = MmvEvents().size();
  (void)PLAX_SleepMs(50);
  EXPECT_EQ(MmvEvents().size(), uiAfterStop);  // nothing once stopped

  const std::vector<uint8_t> data = EventsWithId(22).front().data;
  ASSERT_EQ(data.size(), 208u);
  EXPECT_STREQ(reinterpret_cast<const char *>(data.data()), "720P");
  EXPECT_STREQ(reinterpret_cast<const char *>(data.data() + 32), "BP");
  EXPECT_EQ(Get<uint32_t>(data, 36), 1280u);
  EXPECT_EQ(Get<uint32_t>(data, 40), 720u);
  EXPECT_EQ(Get<uint32_t>(data, 44), 30u);
  EXPECT_EQ(Get<uint32_t>(data, 48), 2000000u);  // bit/s
  for (size_t i = 52; i < data.size(); ++i)
    EXPECT_EQ(data[i], 0) << i;
  EXPECT_TRUE(EventsWithId(30).empty());  // no collection period set
  ReleaseHandles(pstMmv);
}

TEST_F(MmvThreadsTest, RemoteStartedAddsNetworkEvents) {
  MMVChannelInstance *pstMmv = DataChannel();
  pstMmv->enCaptureType = MMV_CAPTURE_DEFAULT;
  pstMmv->ulStartStatus = MMV_PART_REMOTE_VIDEO;
  CreateNetThread(pstMmv);
  ASSERT_TRUE(WaitForEvents(13, 1, 3000));
  DeleteThread(pstMmv);
  ASSERT_FALSE(EventsWithId(14).empty());
  EXPECT_EQ(EventsWithId(14).front().data, std::vector<uint8_t>(24, 0));
  EXPECT_EQ(Get<uint32_t>(EventsWithId(13).front().data, 0), 5u);
  // The encoder is not started: no encoder statistics are read, the encoder part stays empty.
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Encoder_GetStatistics").empty());
  EXPECT_EQ(EventsWithId(22).front().data, std::vector<uint8_t>(208, 0));
  ReleaseHandles(pstMmv);
}

// The data over-adjust rate is set again at every statistics step only on a data channel that
// shapes its traffic, is not virtual and has both its encoder and its remote video started.
struct OverAdjustCase {
  const char *pszName;
  uint32_t uiCaptureType;
  uint32_t bShaping;
  uint32_t bVirtual;
  uint64_t ulStarted;
  bool bApplied;
};
constexpr uint64_t kBothStarted = MMV_PART_LOCAL_VIDEO | MMV_PART_REMOTE_VIDEO;
const OverAdjustCase kOverAdjustCases[] = {
    {"ShapingDataChannel", MMV_CAPTURE_DATA, 1, 0, kBothStarted, true},
    {"NotShaping", MMV_CAPTURE_DATA, 0, 0, kBothStarted, false},
    {"Virtual", MMV_CAPTURE_DATA, 1, 1, kBothStarted, false},
    {"EncoderNotStarted", MMV_CAPTURE_DATA, 1, 0, MMV_PART_REMOTE_VIDEO, false},
    {"RemoteNotStarted", MMV_CAPTURE_DATA, 1, 0, MMV_PART_LOCAL_VIDEO, false},
    {"PictureChannel", MMV_CAPTURE_PICTURE, 1, 0, kBothStarted, false},
};

class MmvOverAdjustStep : public MmvThreadsTest,
                          public ::testing::WithParamInterface<OverAdjustCase> {};

TEST_P(MmvOverAdjustStep, RunsOnlyOnAShapingDataChannel) {
  const OverAdjustCase &c = GetParam();
  MMVChannelInstance *pstMmv = DataChannel();
  pstMmv->enCaptureType = c.uiCaptureType;
  pstMmv->bArsDataShaping = c.bShaping;
  pstMmv->bIsVirtual = c.bVirtual;
  pstMmv->fDataOverAdjRate = 1.5f;  // what the configuration chose
  pstMmv->ulStartStatus = c.ulStarted;
  CreateNetThread(pstMmv);
  // Two media information events: the first step, over-adjust included, is done.
  const bool bTwoSteps = WaitForEvents(22, 2, 4000);
  DeleteThread(pstMmv);
  ASSERT_TRUE(bTwoSteps);
  const std::vector<std::string> calls = fake.CallsNamed("VXE_V_Encoder_SetHighExtAttribute");
  if (!c.bApplied) {
    EXPECT_TRUE(calls.empty());
  } else {
    // The network values are 0 in this send-only module: the configured rate is applied again.
    ASSERT_FALSE(calls.empty());
    for (const std::string &call : calls)
      EXPECT_EQ(call, "VXE_V_Encoder_SetHighExtAttribute(enc,102,1.5)");
  }
  ReleaseHandles(pstMmv);
}

INSTANTIATE_TEST_SUITE_P(Cases, MmvOverAdjustStep, ::testing::ValuesIn(kOverAdjustCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(MmvThreadsTest, StatisticsReportsAtTheCollectPeriod) {
  MMVChannelInstance *pstMmv = DataChannel();
  {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    fake.m_stCapChr.uiCapWidth = 1920;
    fake.m_stCapChr.uiCapHeight = 1080;
    fake.m_stCapChr.uiCapFrameRate = 30;
    fake.m_stEncChr.uiImageWidth = 1280;
    fake.m_stEncChr.uiBytesSent = 1000;
    fake.m_stEncChr.uiNackBytesOut = 100;
    fake.m_stEncChr.uiRedBytesOut = 200;
  }
  pstMmv->ulStartStatus = MMV_PART_LOCAL_VIDEO;
  pstMmv->stRemoteRender.uiDisplay = 2;  // the remote render's settings
  pstMmv->stRemoteRender.uiMirror = 3;
  pstMmv->stRemoteRender.uiRotate = 0x15A;  // only the low byte is reported
  ASSERT_EQ(MMVSetCHRCollectDuration(1), MMV_OK);
  CreateNetThread(pstMmv);
  const bool bTwo = WaitForEvents(30, 2, 6000);
  DeleteThread(pstMmv);
  ASSERT_EQ(MMVSetCHRCollectDuration(0), MMV_OK);
  ASSERT_TRUE(bTwo);
  const std::vector<MmvEvent> reports = EventsWithId(30);
  const std::vector<uint8_t> &first = reports[0].data;
  ASSERT_EQ(first.size(), 440u);
  EXPECT_EQ(Get<uint32_t>(first, 0), 1u);  // main video
  EXPECT_EQ(Get<uint16_t>(first, 12), 1920u);
  EXPECT_EQ(Get<uint16_t>(first, 14), 1080u);
  EXPECT_EQ(first[16], 30u);
  EXPECT_EQ(Get<uint16_t>(first, 32), 1280u);
  EXPECT_EQ(Get<uint64_t>(first, 184), 1000u);
  EXPECT_EQ(first[304], 10u);                   // NACK share of the bytes sent
  EXPECT_EQ(first[168], 2u);                    // remote display type
  EXPECT_EQ(Get<uint16_t>(first, 170), 0x5Au);  // remote rotation
  EXPECT_EQ(first[172], 2u);                    // remote mirror, bit 2
  EXPECT_EQ(first[173], 1u);                    // remote mirror, bit 1
  EXPECT_EQ(first[305], 70u);                   // media share
  EXPECT_EQ(Get<uint16_t>(first, 360), 0xFFFFu);
  EXPECT_EQ(Get<uint64_t>(first, 416), ~0ull);  // first report of the run
  EXPECT_EQ(Get<uint64_t>(first, 424), ~0ull);
  EXPECT_EQ(first[432], 0xFFu);
  EXPECT_EQ(Get<uint16_t>(first, 434), 0xFFFFu);
  EXPECT_EQ(first[436], 0xFFu);
  EXPECT_EQ(Get<uint64_t>(reports[1].data, 416), 0u);
  ReleaseHandles(pstMmv);
}

// A log function that holds the statistics thread's line of a refused statistics read until it
// is released (6 s at most), and notes the thread's last line.
std::atomic<bool> g_bHoldLine{false};
std::atomic<bool> g_bLineReleased{false};
std::atomic<int> g_iInLine{0};
std::atomic<bool> g_bExitSeen{false};
void HoldingWrite(uint32_t, uint32_t, const char *, int, const char *pcText) {
  if (strstr(pcText, "VideoInspectThread exit") != nullptr) g_bExitSeen = true;
  if (strstr(pcText, "err>VXE_V_Encoder_GetStatistics") == nullptr || !g_bHoldLine.exchange(false))
    return;
  ++g_iInLine;
  for (int i = 0; i < 600 && !g_bLineReleased.load(); ++i)
    (void)PLAX_SleepMs(10);
  --g_iInLine;
}

// The stop does not wait for a line the statistics thread writes, and once it has given up the
// thread raises nothing more for the channel.
TEST_F(MmvThreadsTest, StopGivenUpWhileALineIsWrittenRaisesNothingAfterIt) {
  g_bHoldLine = true;
  g_bLineReleased = false;
  g_iInLine = 0;
  g_bExitSeen = false;
  const tagMMVMEDIALOGHOOKS stHooks = {HoldingWrite, nullptr, nullptr, nullptr, nullptr};
  MMVSetMediaLogHooks(&stHooks);
  fake.SetResult("VXE_V_Encoder_GetStatistics", 1);
  MMVChannelInstance *pstMmv = DataChannel();
  pstMmv->ulStartStatus = MMV_PART_LOCAL_VIDEO;
  CreateNetThread(pstMmv);
  for (int i = 0; i < 300 && g_iInLine.load() == 0; ++i)
    (void)PLAX_SleepMs(10);
  const bool bInLine = g_iInLine.load() == 1;
  DeleteThread(pstMmv);  // gives up after its bound
  const bool bStillHeld = g_iInLine.load() == 1;
  const size_t uiEvents = MmvEvents().size();
  g_bLineReleased = true;
  bool bExit = false;
  for (int i = 0; i < 500 && !bExit; ++i) {
    (void)PLAX_SleepMs(10);
    bExit = g_bExitSeen.load();
  }
  ASSERT_TRUE(bInLine);
  EXPECT_TRUE(bStillHeld);
  EXPECT_TRUE(bExit);
  EXPECT_EQ(MmvEvents().size(), uiEvents);  // no event after the stop gave up
  EXPECT_TRUE(EventsWithId(22).empty());
  ReleaseHandles(pstMmv);
}

TEST_F(MmvThreadsTest, KeyFrameRequestsAtMostOncePerPeriod) {
  MMVChannelInstance *pstMmv = DataChannel();
  pstMmv->bIdrRequest = 1;  // cleared by the creation
  CreateIFrameThread(pstMmv);
  ASSERT_NE(pstMmv->pstIFrameWorker, nullptr);
  EXPECT_EQ(pstMmv->bIdrRequest.load(), 0u);
  pstMmv->bIdrRequest = 1;
  ASSERT_TRUE(WaitForEvents(10, 1, 2000));
  // Requests right after the event wait for the next look, five seconds later: merged, not
  // reported within the next second.
  for (int i = 0; i < 3; ++i) {
    pstMmv->bIdrRequest = 1;
    (void)PLAX_SleepMs(100);
  }
  (void)PLAX_SleepMs(700);
  EXPECT_EQ(EventsWithId(10).size(), 1u);
  EXPECT_EQ(pstMmv->bIdrRequest.load(), 1u);  // still pending
  EXPECT_TRUE(EventsWithId(10).front().data.empty());
  DeleteThread(pstMmv);
  EXPECT_EQ(pstMmv->pstIFrameWorker, nullptr);
  EXPECT_TRUE(MmvLogHas("hIFrameThread closed! Ret:0"));
  ReleaseHandles(pstMmv);
}

TEST_F(MmvThreadsTest, CreationRules) {
  MMVChannelInstance *pstMmv = DataChannel();
  pstMmv->uiForceIdrInfo = MMV_IDR_INFO_FORCE_CLOSE;
  MmvClearRecords();
  CreateIFrameThread(pstMmv);
  EXPECT_EQ(pstMmv->pstIFrameWorker, nullptr);
  EXPECT_TRUE(MmvLogLines().empty());
  pstMmv->uiForceIdrInfo = MMV_IDR_INFO_AUTO;
  pstMmv->enCaptureType = MMV_CAPTURE_VELAUX;
  CreateIFrameThread(pstMmv);
  EXPECT_EQ(pstMmv->pstIFrameWorker, nullptr);
  pstMmv->enMediaType = MMV_VEL_AUX;
  pstMmv->ulOpenSwitch = MMV_PART_REMOTE_VIDEO;
  CreateNetThread(pstMmv);
  EXPECT_EQ(pstMmv->pstNetWorker, nullptr);
  DeleteThread(pstMmv);  // nothing running: only returns
  ReleaseHandles(pstMmv);
}

TEST(MmvFrameSize, WritesTheSizeOrRefuses) {
  char acText[32];
  EXPECT_EQ(VideoGetFrameSize(1366, 768, acText, sizeof(acText)), 1u);
  EXPECT_STREQ(acText, "1366*768");
  EXPECT_EQ(VideoGetFrameSize(1366, 768, acText, 33), 0u);
  EXPECT_EQ(VideoGetFrameSize(70000, 768, acText, sizeof(acText)), 0u);
  EXPECT_EQ(VideoGetFrameSize(1, 1, nullptr, 8), 0u);
}

// An event callback that blocks: the deletion waits a bounded time, and a thread that outlives
// the bound leaves the channel alone, so the channel can be freed at once.
std::atomic<uint32_t> g_uiBlockMs{0};
std::atomic<uint32_t> g_uiInCallback{0};
std::atomic<uint32_t> g_uiCalls{0};
std::atomic<uint32_t> g_uiSlowEvent{0xFFFFFFFFu};  // the event that blocks; all of them by default
int SlowEvent(void *, uint32_t uiEventId, void *, void *, uint32_t) {
  const uint32_t uiSlow = g_uiSlowEvent.load();
  if (uiSlow != 0xFFFFFFFFu && uiEventId != uiSlow) return 0;
  g_uiCalls.fetch_add(1);
  g_uiInCallback.store(1);
  (void)PLAX_SleepMs(g_uiBlockMs.load());
  g_uiInCallback.store(0);
  return 0;
}

TEST_F(MmvThreadsTest, StopBesideASlowCallbackIsBoundedAndSafe) {
  for (const uint32_t uiBlock : {300u, 2500u}) {
    SCOPED_TRACE(uiBlock);
    g_uiBlockMs = uiBlock;
    g_uiCalls = 0;
    void *hMmv = nullptr;
    ASSERT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
    auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
    pstMmv->pfnCallback = SlowEvent;
    pstMmv->enMediaType = MMV_VIDEO;
    pstMmv->enCaptureType = MMV_CAPTURE_VELAUX;
    CreateNetThread(pstMmv);
    for (int i = 0; i < 300 && g_uiInCallback.load() == 0; ++i)
      (void)PLAX_SleepMs(10);
    ASSERT_EQ(g_uiInCallback.load(), 1u);
    MmvClearRecords();
    DeleteThread(pstMmv);
    EXPECT_EQ(pstMmv->pstNetWorker, nullptr);
    EXPECT_TRUE(
        MmvLogHas(uiBlock < 2000 ? "hNetThread closed! Ret:0" : "hNetThread closed! Ret:1"));
    EXPECT_EQ(MMVCloseChannel(pstMmv), MMV_OK);  // freed while a late thread may still block
    for (int i = 0; i < 300 && g_uiInCallback.load() != 0; ++i)
      (void)PLAX_SleepMs(10);
    (void)PLAX_SleepMs(50);
    EXPECT_EQ(g_uiCalls.load(), 1u);  // no event after the stop request
  }
}

// The same with the callback blocking in the network information, which the network quality
// follows at once: the late thread raises nothing more once the channel was freed.
TEST_F(MmvThreadsTest, FreedDuringASlowNetworkEventRaisesNothingMore) {
  g_uiBlockMs = 2500;
  g_uiCalls = 0;
  g_uiSlowEvent = 14;
  void *hMmv = nullptr;
  ASSERT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  pstMmv->pfnCallback = SlowEvent;
  pstMmv->enMediaType = MMV_VIDEO;
  pstMmv->enCaptureType = MMV_CAPTURE_DATA;
  pstMmv->ulStartStatus = MMV_PART_REMOTE_VIDEO;
  CreateNetThread(pstMmv);
  for (int i = 0; i < 300 && g_uiInCallback.load() == 0; ++i)
    (void)PLAX_SleepMs(10);
  ASSERT_EQ(g_uiInCallback.load(), 1u);
  DeleteThread(pstMmv);
  EXPECT_EQ(MMVCloseChannel(pstMmv), MMV_OK);
  g_uiSlowEvent = 0xFFFFFFFFu;  // from here on every event is counted
  for (int i = 0; i < 300 && g_uiInCallback.load() != 0; ++i)
    (void)PLAX_SleepMs(10);
  (void)PLAX_SleepMs(50);
  EXPECT_EQ(g_uiCalls.load(), 1u);  // no network quality after the freed channel's information
}

}  // namespace
