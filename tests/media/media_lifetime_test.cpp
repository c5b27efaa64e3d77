// Lifetime of sessions and channels over the real video channel module and service: deletes
// beside channel calls, the statistics query beside the media information reports, a close from
// the application's event callback beside the application's own, a close given up on, and the
// shut-down of the interface (MEDIA_Uninit) with channels open and callbacks on the media task.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media_service_fixture.h"

namespace {

constexpr uint32_t kEventLocalClosed = 1;  // the module's close event of the local video
constexpr uint32_t kEventMediaInfo = 22;
constexpr size_t kMediaInfoLen = 208;
constexpr size_t kInfoValue3Off = 44;  // run-time value 3 of the report (the encoder frame rate)

// The shut-down joins the media task: a test whose shut-down does not come back within the
// bound is failed at once, since its thread can never be joined.
void WaitOrDie(const std::function<bool()> &done, const char *pcWhat, int iMaxMs = 30000) {
  if (WaitFor(done, iMaxMs)) return;
  ADD_FAILURE() << pcWhat << " did not return within " << iMaxMs << " ms";
  fprintf(stderr, "%s hangs: the process is ended\n", pcWhat);
  fflush(stderr);
  std::_Exit(1);
}

// A command that holds the media task until it is released (bounded: 10 s).
std::atomic<int> g_iGate{0};
std::atomic<bool> g_bGateEntered{false};
void Gate(uint32_t, uint32_t, const void *) {
  g_bGateEntered = true;
  for (int i = 0; i < 1000 && g_iGate.load() == 0; ++i)
    PLAX_SleepMs(10);
}

// The application's notification callback: what each test asks it to do on the raw events of
// the projection channel.
std::atomic<uint32_t> g_uiCloseSsd{0};  // close this session once on its close event
std::atomic<uint32_t> g_uiCallbackClose{0xFFu};
std::atomic<bool> g_bEnterOnTask{false};  // enter a locked MEDIA_ entry on every event
std::atomic<uint32_t> g_uiEntered{0};
std::atomic<uint32_t> g_uiControlSsd{0};  // control this session once on its start event
std::atomic<uint32_t> g_uiCallbackControl{0xFFu};

constexpr uint32_t kEventLocalStarted = 2;
constexpr uint8_t kOptionStart = 4;
constexpr uint8_t kOptionStop = 8;
constexpr uint8_t kModuleStatus = 0x01;   // the status part: only bookkept by the module
constexpr uint8_t kModuleCapture = 0x04;  // the capture object

uint32_t SyncControl(uint32_t uiSsd, uint8_t ucOption, uint8_t ucModule) {
  tagMEDIA_SECOND_VIDEO_CONTROL stControl{};
  stControl.uiSsd = uiSsd;
  stControl.ucOption = ucOption;
  stControl.ucModule = ucModule;
  stControl.uiSync = 1;
  return MEDIA_SecondVideoControl(&stControl);
}

// The threads the module ran the controls with this control word on (its entry line).
std::vector<std::thread::id> ControlThreads(const char *pcWord) {
  const std::string strLine = std::string("channelSwitch is ") + pcWord;
  std::vector<std::thread::id> out;
  for (const LoggedLine &r : LoggedLines()) {
    const size_t uiAt = r.text.find(strLine);
    if (uiAt != std::string::npos && uiAt + strLine.size() == r.text.size())
      out.push_back(r.thread);
  }
  return out;
}
void OnEvent(void *, _CallBackParams *pstParams) {
  if (pstParams == nullptr || pstParams->uiEventId != MEDIA_EVT_RAW_DATA) return;
  if (g_bEnterOnTask.load()) {
    uint32_t uiLevel = 0;
    (void)MEDIA_GetMicInputLevel(&uiLevel);  // takes the service mutex
    ++g_uiEntered;
  }
  const uint32_t uiControlSsd = g_uiControlSsd.load();
  if (uiControlSsd != 0 && pstParams->unBody.stRaw.uiEvent == kEventLocalStarted &&
      g_uiControlSsd.exchange(0) == uiControlSsd) {
    g_uiCallbackControl = SyncControl(uiControlSsd, kOptionStop, kModuleStatus);
  }
  const uint32_t uiSsd = g_uiCloseSsd.load();
  if (uiSsd != 0 && pstParams->unBody.stRaw.uiEvent == kEventLocalClosed &&
      g_uiCloseSsd.exchange(0) == uiSsd) {
    g_uiCallbackClose = MEDIA_CloseChannel(uiSsd, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
  }
}

class MediaLifetimeTest : public MediaServiceTest {
 protected:
  void SetUp() override {
    MediaServiceTest::SetUp();
    g_iGate = 0;
    g_bGateEntered = false;
    g_uiCloseSsd = 0;
    g_uiCallbackClose = 0xFFu;
    g_bEnterOnTask = false;
    g_uiEntered = 0;
    g_uiControlSsd = 0;
    g_uiCallbackControl = 0xFFu;
    _MediaInit stInit{};
    stInit.bVideo = 1;
    stInit.bData = 1;
    ASSERT_EQ(MEDIA_Init(&stInit), 0u);  // the interface's flag, over the running service
    ASSERT_TRUE(CaptureModuleLog());
    ASSERT_EQ(MEDIA_SetNotifyCallback(&OnEvent, nullptr), 0u);
  }
  void TearDown() override {
    g_iGate = 1;
    g_uiCloseSsd = 0;
    g_bEnterOnTask = false;
    g_uiControlSsd = 0;
    EXPECT_EQ(MEDIA_Uninit(), 0u);
    EXPECT_EQ(MEDIA_SetNotifyCallback(nullptr, nullptr), 0u);
    m_sessions.clear();                                    // the shut-down deleted them
    ASSERT_EQ(Service()->MediaServiceInit(&m_stInit), 0);  // the fixture stops it once more
    MediaServiceTest::TearDown();
  }
  // A session with its projection channel open and started.
  uint32_t StreamingSession(bool bNoPull = false) {
    const uint32_t uiId = NewSession(bNoPull);
    tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
    EXPECT_EQ(MEDIA_OpenChannel(uiId, &stChan), 0u);
    EXPECT_EQ(MEDIA_StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
    return uiId;
  }
  _MediaInit m_stInit{0, 1, 1, 0, {}, {}};
};

// ---- Deletes beside channel calls -------------------------------------------------------------

TEST_F(MediaLifetimeTest, DeleteBesideUpdateStopAndCloseFreesNothingUnderThem) {
  constexpr int kRuns = 4;
  constexpr int kCalls = 30;
  for (int iRun = 0; iRun < kRuns; ++iRun) {
    SCOPED_TRACE(iRun);
    const uint32_t uiId = StreamingSession(true);
    m_sessions.clear();  // deleted by the test
    std::atomic<int> iStarted{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
      callers.emplace_back([&, t] {
        tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
        ++iStarted;
        for (int i = 0; i < kCalls; ++i) {
          stChan.stVideoParam.uiFrameRate = 10 + static_cast<uint32_t>(i % 3);
          if (t == 0) (void)MEDIA_UpdateChannel(uiId, &stChan);
          if (t == 1)
            (void)MEDIA_StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
          if (t == 2) {
            (void)MEDIA_CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
            (void)MEDIA_OpenChannel(uiId, &stChan);
          }
        }
      });
    }
    ASSERT_TRUE(WaitFor([&] { return iStarted.load() == 3; }));
    PLAX_SleepMs(static_cast<uint32_t>(iRun));  // the delete lands at another point each run
    EXPECT_EQ(MEDIA_DeleteSession(uiId), 0u);   // while the three are inside its calls
    for (std::thread &t : callers)
      t.join();
    EXPECT_EQ(Service()->GetSessionById(uiId), nullptr);
    (void)Segment();  // the closes queued by the last reference have run
  }
  EXPECT_EQ(Service()->IsMediaSessionEmpty(), 1);
}

// ---- Statistics beside the media information reports -------------------------------------------

// Two reports that differ in their text and in the value that goes with it.
std::vector<uint8_t> MediaInfo(char cText, uint32_t uiValue3) {
  std::vector<uint8_t> info(kMediaInfoLen, 0);
  memset(info.data(), cText, 20);  // encoder resolution text, 20 characters
  memcpy(info.data() + kInfoValue3Off, &uiValue3, sizeof(uiValue3));
  return info;
}

TEST_F(MediaLifetimeTest, StatisticsNeverMixTwoMediaInformationReports) {
  const uint32_t uiId = StreamingSession(true);
  const MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  void *pHandle = pSession->GetDataHandle();
  ASSERT_NE(pHandle, nullptr);
  const std::vector<uint8_t> infoA = MediaInfo('A', 111);
  const std::vector<uint8_t> infoB = MediaInfo('B', 222);
  std::atomic<bool> bStop{false};
  std::thread reporter([&] {
    for (int i = 0; i < 4000 && !bStop.load(); ++i)
      (void)MEDIA_DoSecondVideoCallBack(pHandle, kEventMediaInfo,
                                        (i % 2 == 0 ? infoA : infoB).data());
  });
  EXPECT_TRUE(WaitFor([uiId] {
    tagMEDIA_SESS_VIDEO_STATISTIC stStat;
    memset(&stStat, 0, sizeof(stStat));
    return MEDIA_GetSessVideoStatistic(uiId, &stStat) == 0 && stStat.stData.szRtText1[0] != '\0';
  }));
  int iTorn = 0;
  int iSeen = 0;
  for (int i = 0; i < 2000; ++i) {
    tagMEDIA_SESS_VIDEO_STATISTIC stStat;
    memset(&stStat, 0, sizeof(stStat));
    ASSERT_EQ(MEDIA_GetSessVideoStatistic(uiId, &stStat), 0u);
    const tagMEDIA_VIDEO_STATISTIC_PART &r = stStat.stData;
    if (r.szRtText1[0] == '\0') continue;  // no report yet
    ++iSeen;
    const bool bA = std::string(r.szRtText1) == std::string(20, 'A');
    const bool bB = std::string(r.szRtText1) == std::string(20, 'B');
    if (!(bA && r.auiRtValue[0] == 111) && !(bB && r.auiRtValue[0] == 222)) ++iTorn;
  }
  bStop = true;
  reporter.join();
  EXPECT_GT(iSeen, 0);
  EXPECT_EQ(iTorn, 0);
}

// ---- A close from the event callback beside the application's -------------------------------

TEST_F(MediaLifetimeTest, CloseFromTheEventCallbackBesideTheAppsCloseEndsBoth) {
  CVideo::SetCloseWaitMaxMs(3000);  // a close held up by the callback gives up after this
  const uint32_t uiId = StreamingSession();
  ASSERT_TRUE(WaitFor([] { return CapturePulls() >= 1; }));
  g_uiCloseSsd = uiId;  // the callback closes the channel too, on its close event on the task
  EXPECT_EQ(MEDIA_CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
  ASSERT_TRUE(WaitFor([] { return g_uiCallbackClose.load() != 0xFFu; }));
  EXPECT_EQ(g_uiCallbackClose.load(), 0u);  // it found the close under way
  const MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  EXPECT_EQ(pSession->GetDataHandle(), nullptr);  // closed and freed once
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
}

// ---- A close given up on ---------------------------------------------------------------------

TEST_F(MediaLifetimeTest, CloseGivenUpOnLeavesNoEntryOnceItHasRun) {
  CVideo &rData = *Service()->GetDataPtr();
  void *pHandle = nullptr;
  ASSERT_EQ(rData.OpenVideoHandle(&pHandle), 0u);
  CVideo::SetCloseWaitMaxMs(50);
  ASSERT_EQ(CVideo::VideoAsynMsgCall(Gate, 0, 0, nullptr, 0), 0u);
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rData.Close(&pHandle, kMediaSwitchEncoder), kVideoErr);
  g_iGate = 1;
  (void)Segment();  // the three closes ran
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
  EXPECT_EQ(rData.CloseVideoHandle(&pHandle), 0u);
}

// ---- Stream requests beside the user's stop -------------------------------------------------

// The receiver's MTU changes and key-frame requests arrive on the control thread while the user
// stops and plays: the commands they post never run on an instance the close has freed.
TEST_F(MediaLifetimeTest, StreamRequestsBesideStopAndCloseNeverRunOnAFreedChannel) {
  constexpr int kCycles = 20;
  const uint32_t uiId = StreamingSession(true);
  std::atomic<bool> bStop{false};
  std::atomic<int> iRequests{0};
  std::thread receiver([&] {
    for (int i = 0; i < 200000 && !bStop.load(); ++i) {
      (void)MEDIA_SetVelAuxMTU(uiId, 1200u + static_cast<uint32_t>(i % 2) * 100u);
      (void)MEDIA_SendIdr(uiId, 2);
      ++iRequests;
    }
  });
  std::atomic<bool> bDone{false};
  std::thread user([&] {
    tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
    for (int i = 0; i < kCycles; ++i) {
      EXPECT_EQ(MEDIA_StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
      EXPECT_EQ(MEDIA_CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
      EXPECT_EQ(MEDIA_OpenChannel(uiId, &stChan), 0u);
      EXPECT_EQ(MEDIA_StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
    }
    bDone = true;
  });
  WaitOrDie([&] { return bDone.load(); }, "the stop and play cycles");
  bStop = true;
  user.join();
  receiver.join();
  (void)Segment();  // whatever was posted last has run
  EXPECT_GT(iRequests.load(), 0);
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
}

// ---- Late session ends at and after the shut-down --------------------------------------------

// A capture function that takes long while asked to: a close of its channel waits for it.
std::atomic<uint32_t> g_uiCaptureStallMs{0};
int StallingCapture(uint8_t *pucBuffer, int *piWidth, int *piHeight) {
  const uint32_t uiStall = g_uiCaptureStallMs.load();
  if (uiStall != 0) PLAX_SleepMs(uiStall);
  return TestCapture(pucBuffer, piWidth, piHeight);
}

// A call inside a session while the service shuts down: the session's last reference goes
// after the task has stopped, beside the shut-down's sweep of the channels left.
TEST_F(MediaLifetimeTest, LateSessionEndAfterTheTaskStoppedLeavesTheChannelToTheSweep) {
  constexpr int kRounds = 3;
  CSetDataCaps stCaps;
  stCaps.m_stParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  stCaps.m_stParams.m_stDevice.m_ulDeviceId = reinterpret_cast<uintptr_t>(&StallingCapture);
  stCaps.m_stParams.m_stDevice.m_pfnVelAuxSend = &TestPacketSend;
  for (int iRound = 0; iRound < kRounds; ++iRound) {
    SCOPED_TRACE(iRound);
    fake.Reset();
    ClearLog();
    ASSERT_EQ(Service()->SetDataCaps(&stCaps), 0);
    uint32_t uiId = 0;
    ASSERT_EQ(Service()->CreateSession(7, MEDIA_CALL_PROTOCOL_PROJECTION, 0, uiId), 0);
    tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
    ASSERT_EQ(MEDIA_OpenChannel(uiId, &stChan), 0u);
    ASSERT_EQ(MEDIA_StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
    const uint32_t uiPulls = CapturePulls();
    ASSERT_TRUE(WaitFor([uiPulls] { return CapturePulls() > uiPulls; }));
    MediaSessionRef pSession = Service()->GetSessionById(uiId);  // a call still inside it
    ASSERT_NE(pSession, nullptr);
    EXPECT_EQ(MEDIA_DeleteSession(uiId), 0u);
    g_uiCaptureStallMs = 300;  // every close of the channel now waits for a pull
    // The shut-down's first step: the task stops (its sweep comes after).
    ASSERT_EQ(GetMediaServiceGlobal()->m_pMediaMsg->Finish(), 0);
    std::thread late([&] { pSession.reset(); });  // its last reference goes without a task
    ASSERT_TRUE(WaitFor([] { return LogHas("media task not running"); }));
    PLAX_SleepMs(30);  // a close on that thread would be inside the pull's stop by now
    std::atomic<bool> bDone{false};
    std::thread stopper([&] {
      EXPECT_EQ(MEDIA_Uninit(), 0u);
      bDone = true;
    });
    WaitOrDie([&] { return bDone.load(); }, "MEDIA_Uninit");
    stopper.join();
    late.join();
    g_uiCaptureStallMs = 0;
    // Closed once, by the sweep.
    EXPECT_EQ(fake.CallsNamed("VXE_V_Capture_Stop").size(), 1u);
    EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_Delete").size(), 1u);
    EXPECT_EQ(fake.CallsNamed("VXE_V_Capture_Delete").size(), 1u);
    _MediaInit stInit = m_stInit;
    ASSERT_EQ(MEDIA_Init(&stInit), 0u);
  }
}

TEST_F(MediaLifetimeTest, SessionOfAServiceShutDownNeverActsOnTheNextStartsChannel) {
  const uint32_t uiOld = StreamingSession(true);
  MediaSessionRef pOld = Service()->GetSessionById(uiOld);  // a call still inside it
  ASSERT_NE(pOld, nullptr);
  ASSERT_EQ(MEDIA_Uninit(), 0u);  // sweeps the old session's channel
  _MediaInit stInit = m_stInit;
  ASSERT_EQ(MEDIA_Init(&stInit), 0u);
  ASSERT_EQ(MEDIA_SetNotifyCallback(&OnEvent, nullptr), 0u);
  const uint32_t uiNew = StreamingSession(true);
  const MediaSessionRef pNew = Service()->GetSessionById(uiNew);
  ASSERT_NE(pNew, nullptr);
  void *const pNewHandle = pNew->GetDataHandle();
  ASSERT_NE(pNewHandle, nullptr);
  // The allocator handed the old channel's memory to the new one.
  pOld->SetDataHandle(pNewHandle);
  (void)Segment();
  EXPECT_EQ(pOld->StopChannel(MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND, 0), -1);
  EXPECT_EQ(pOld->CloseChannel(MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  pOld.reset();  // the old session's late end
  const std::vector<std::string> calls = Segment();
  EXPECT_FALSE(HasCall(calls, "VXE_V_Encoder_Stop"));
  EXPECT_FALSE(HasCall(calls, "VXE_V_Encoder_Delete"));
  EXPECT_EQ(pNew->GetDataHandle(), pNewHandle);
  EXPECT_EQ(MMVRecvTmmbr(pNewHandle, 0), 0u);  // still a listed instance of the module
  EXPECT_EQ(MEDIA_SetVelAuxMTU(uiNew, 1300), 0u);
}

// ---- A close that meets an update's restart ----------------------------------------------------

TEST_F(MediaLifetimeTest, CloseDuringAnUpdatesRestartLeavesTheChannelClosed) {
  const uint32_t uiId = StreamingSession(true);
  (void)Segment();
  g_uiCloseSsd = uiId;  // the callback closes the channel on the restart's close event
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  stChan.stVideoParam.enPacketMode = 0;  // a key parameter: the update restarts the channel
  EXPECT_NE(MEDIA_UpdateChannel(uiId, &stChan), 0u);  // the restart gave up its re-open
  ASSERT_TRUE(WaitFor([] { return g_uiCallbackClose.load() != 0xFFu; }));
  EXPECT_EQ(g_uiCallbackClose.load(), 0u);  // answered as done ...
  (void)Segment();
  const MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  EXPECT_EQ(pSession->GetDataHandle(), nullptr);  // ... and done: nothing opened again
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_Create").size(), 1u);
}

// ---- Synchronous data-channel controls --------------------------------------------------------

// The control runs on the media task in its turn: its caller waits for the task's answer, also
// behind a command that holds the task.
TEST_F(MediaLifetimeTest, SynchronousControlRunsOnTheMediaTaskInItsTurn) {
  const uint32_t uiId = StreamingSession(true);
  (void)Segment();
  ClearLog();
  EXPECT_EQ(SyncControl(uiId, kOptionStop, kModuleStatus), 0u);
  ASSERT_EQ(CVideo::VideoAsynMsgCall(Gate, 0, 0, nullptr, 0), 0u);
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  std::atomic<uint32_t> uiResult{0xFFu};
  std::thread caller([&] { uiResult = SyncControl(uiId, kOptionStart, kModuleStatus); });
  PLAX_SleepMs(100);
  EXPECT_EQ(uiResult.load(), 0xFFu);  // still waiting for the task
  g_iGate = 1;
  WaitOrDie([&] { return uiResult.load() != 0xFFu; }, "the control behind the gate");
  caller.join();
  EXPECT_EQ(uiResult.load(), 0u);
  const std::thread::id task = TaskThread();
  for (const char *pcWord : {"810", "410"}) {
    SCOPED_TRACE(pcWord);
    const std::vector<std::thread::id> threads = ControlThreads(pcWord);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads[0], task);
  }
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
}

// A control the task does not come to within its caller's bound fails, and is then never run:
// its caller was told it was not done.
TEST_F(MediaLifetimeTest, SynchronousControlGivenUpOnIsNeverRun) {
  const uint32_t uiId = StreamingSession(true);
  (void)Segment();
  ClearLog();
  ASSERT_EQ(CVideo::VideoAsynMsgCall(Gate, 0, 0, nullptr, 0), 0u);  // holds the task up to 10 s
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  EXPECT_EQ(SyncControl(uiId, kOptionStop, kModuleStatus), 1u);  // after its 6000 ms
  g_iGate = 1;
  (void)Segment();
  EXPECT_TRUE(ControlThreads("810").empty());
  EXPECT_TRUE(LogHas("no longer waited for: not run"));
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
}

// A control made from an event callback on the media task runs there at once: it neither waits
// for its own turn nor for the channel entry.
TEST_F(MediaLifetimeTest, SynchronousControlFromACallbackOnTheMediaTaskRunsThere) {
  const uint32_t uiId = NewSession(true);
  ClearLog();
  g_uiControlSsd = uiId;  // the callback controls the channel on its start event
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(MEDIA_OpenChannel(uiId, &stChan), 0u);
  ASSERT_EQ(MEDIA_StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
  WaitOrDie([] { return g_uiCallbackControl.load() != 0xFFu; }, "the callback's control", 10000);
  EXPECT_EQ(g_uiCallbackControl.load(), 0u);
  const std::vector<std::thread::id> threads = ControlThreads("810");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], TaskThread());
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
}

// Threads control the channel synchronously while the user stops, closes, opens and starts it:
// every control runs on the media task, before any later close, and every caller gets an answer.
TEST_F(MediaLifetimeTest, SynchronousControlsBesideStopCloseAndReopenRunOnlyOnTheMediaTask) {
  constexpr int kRounds = 60;
  constexpr int kControllers = 3;
  constexpr int kMaxControls = 20000;  // per thread
  const uint32_t uiId = StreamingSession(true);
  (void)Segment();
  ClearLog();
  std::atomic<bool> bStop{false};
  std::atomic<int> iDone{0};
  std::atomic<int> iOther{0};  // answers other than done (0) or refused (1)
  std::vector<std::thread> controllers;
  for (int t = 0; t < kControllers; ++t) {
    controllers.emplace_back([&, t] {
      for (int i = 0; i < kMaxControls && !bStop.load(); ++i) {
        const uint8_t ucOption = (i % 2) == 0 ? kOptionStop : kOptionStart;
        const uint8_t ucModule = (t % 2) == 0 ? kModuleStatus : kModuleCapture;
        const uint32_t uiRet = SyncControl(uiId, ucOption, ucModule);
        if (uiRet == 0) {
          ++iDone;
          continue;
        }
        if (uiRet != 1) ++iOther;
        PLAX_SleepMs(1);  // refused (a close under way, say): try again shortly
      }
    });
  }
  std::atomic<bool> bCycled{false};
  std::thread user([&] {
    tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(MEDIA_StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
      EXPECT_EQ(MEDIA_CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
      EXPECT_EQ(MEDIA_OpenChannel(uiId, &stChan), 0u);
      EXPECT_EQ(MEDIA_StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
      PLAX_SleepMs(5);  // the controls meet a running channel too, not only closes
    }
    bCycled = true;
  });
  WaitOrDie([&] { return bCycled.load(); }, "the stop and play cycles", 180000);
  bStop = true;
  std::atomic<bool> bJoined{false};
  std::thread joiner([&] {
    for (std::thread &r : controllers)
      r.join();
    bJoined = true;
  });
  WaitOrDie([&] { return bJoined.load(); }, "the controlling threads");
  joiner.join();
  user.join();
  (void)Segment();
  EXPECT_GT(iDone.load(), 0);
  EXPECT_EQ(iOther.load(), 0);
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
  const std::thread::id task = TaskThread();
  size_t uiRan = 0;
  for (const char *pcWord : {"810", "410", "801", "401"}) {
    for (const std::thread::id &r : ControlThreads(pcWord)) {
      ++uiRan;
      EXPECT_EQ(r, task) << pcWord;
    }
  }
  EXPECT_GT(uiRan, 0u);
}

// A caller waiting for a control while the service shuts down gets its answer or an error, and
// once the task has stopped a control is refused at once.
TEST_F(MediaLifetimeTest, SynchronousControlBesideTheShutDownEnds) {
  const uint32_t uiId = StreamingSession(true);
  (void)Segment();
  ASSERT_EQ(CVideo::VideoAsynMsgCall(Gate, 0, 0, nullptr, 0), 0u);
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  std::atomic<uint32_t> uiResult{0xFFu};
  std::thread caller([&] { uiResult = SyncControl(uiId, kOptionStop, kModuleStatus); });
  EXPECT_TRUE(WaitFor([] { return CVideo::PendingCloseCount() == 1; }));  // queued behind the gate
  std::atomic<bool> bDone{false};
  std::thread stopper([&] {
    EXPECT_EQ(MEDIA_Uninit(), 0u);
    bDone = true;
  });
  EXPECT_TRUE(WaitFor([] { return LogHas("MediaServiceUnInit"); }));
  g_iGate = 1;
  WaitOrDie([&] { return bDone.load() && uiResult.load() != 0xFFu; }, "MEDIA_Uninit");
  stopper.join();
  caller.join();
  EXPECT_LE(uiResult.load(), 1u);
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
  _MediaInit stInit = m_stInit;
  ASSERT_EQ(MEDIA_Init(&stInit), 0u);
  const uint32_t uiNext = StreamingSession(true);
  ASSERT_EQ(GetMediaServiceGlobal()->m_pMediaMsg->Finish(), 0);  // the task stops
  EXPECT_EQ(SyncControl(uiNext, kOptionStop, kModuleStatus), 1u);
  EXPECT_EQ(CVideo::PendingCloseCount(), 0u);
}

// ---- Shut-down ---------------------------------------------------------------------------------

TEST_F(MediaLifetimeTest, ShutDownClosesEveryChannelSoNothingIsPulledAfterIt) {
  (void)StreamingSession();
  (void)StreamingSession();
  ASSERT_TRUE(WaitFor([] { return CapturePulls() >= 4; }));
  EXPECT_EQ(MEDIA_Uninit(), 0u);
  EXPECT_EQ(Service()->IsMediaSessionEmpty(), 1);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_Delete").size(), 2u);
  const uint32_t uiPulls = CapturePulls();
  PLAX_SleepMs(300);  // three pulls at the channel's frame rate, were a pull thread left
  EXPECT_EQ(CapturePulls(), uiPulls);
}

TEST_F(MediaLifetimeTest, ShutDownLetsACallbackOnTheMediaTaskEnterTheInterface) {
  const uint32_t uiId = StreamingSession(true);
  (void)Segment();
  g_bEnterOnTask = true;
  ASSERT_EQ(CVideo::VideoAsynMsgCall(Gate, 0, 0, nullptr, 0), 0u);
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  // Raised on the task behind the gate, while the shut-down joins the task.
  EXPECT_EQ(MEDIA_StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0u);
  std::atomic<bool> bDone{false};
  std::thread stopper([&] {
    EXPECT_EQ(MEDIA_Uninit(), 0u);
    bDone = true;
  });
  ASSERT_TRUE(WaitFor([] { return LogHas("MediaServiceUnInit"); }));
  g_iGate = 1;
  WaitOrDie([&] { return bDone.load(); }, "MEDIA_Uninit");
  stopper.join();
  EXPECT_GT(g_uiEntered.load(), 0u);
}

TEST_F(MediaLifetimeTest, ShutDownUndoesAStartThatFailedPartWay) {
  ASSERT_EQ(MEDIA_Uninit(), 0u);
  fake.SetResult("VXE_V_Engine_Init", 1);  // the engine does not start; the task does
  _MediaInit stInit = m_stInit;
  EXPECT_EQ(MEDIA_Init(&stInit), MEDIA_ERR_FAILED);
  fake.SetResult("VXE_V_Engine_Init", 0);
  const CMediaMsg *pTask = GetMediaServiceGlobal()->m_pMediaMsg;
  ASSERT_NE(pTask, nullptr);
  EXPECT_TRUE(pTask->IsRunning());
  EXPECT_EQ(MEDIA_Uninit(), 0u);
  EXPECT_FALSE(pTask->IsRunning());
}

TEST_F(MediaLifetimeTest, ShutDownOnTheMediaTaskIsRefused) {
  static std::atomic<uint32_t> s_uiResult{0xFFu};
  s_uiResult = 0xFFu;
  ASSERT_EQ(
      CVideo::VideoAsynMsgCall(
          [](uint32_t, uint32_t, const void *) { s_uiResult = MEDIA_Uninit(); }, 0, 0, nullptr, 0),
      0u);
  ASSERT_TRUE(WaitFor([] { return s_uiResult.load() != 0xFFu; }));
  EXPECT_EQ(s_uiResult.load(), MEDIA_ERR_FAILED);
  EXPECT_TRUE(LogHas("MEDIA_Uninit called on the media task"));
}

}  // namespace

namespace {

// The rate-adaptation block of the second-video configuration: word 1 set hands word 2 to the
// open record's transport word.
TEST_F(MediaServiceTest, OpenHandsRateAdaptationWord2ToTheTransportWord) {
  const uint32_t uiId = NewSession(true);
  CMediaServiceConfig *pConfig = Service()->GetConfigPtr();
  ASSERT_NE(pConfig, nullptr);
  pConfig->m_auiDataArs[1] = 1;
  pConfig->m_auiDataArs[2] = 77;
  CapturePosts();
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  const int iOpen = Service()->OpenChannel(uiId, &stChan);
  pConfig->m_auiDataArs[1] = 0;  // the configuration outlives the test
  pConfig->m_auiDataArs[2] = 0;
  ASSERT_EQ(iOpen, 0);
  bool bFound = false;
  for (const Posted &rPost : CapturedPosts()) {
    if (rPost.args.size() != kVideoOpenBlockLen) continue;
    tagMMVOPENPARAMS stOpen;
    memcpy(&stOpen, rPost.args.data() + kVideoHandleLen, sizeof(stOpen));
    EXPECT_EQ(stOpen.stTrans.uiTransWord, 77u);
    EXPECT_NE(stOpen.stTrans.ulOption & 0x100u, 0u);  // rate adaptation controls FEC
    bFound = true;
  }
  EXPECT_TRUE(bFound);
}

}  // namespace
