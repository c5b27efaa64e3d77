// The media service over the real video channel module (with the engine's recording stand-in):
// the screen channel's open, start, update, stop and close reach the module in order on the
// media task; the registered capture function is pulled and the packet-send function gets the
// engine's packets; updates are classified; a session deleted while it streams closes its
// channel; storms from several threads; start-up failures are reported and can be retried.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media_service_fixture.h"

namespace {

std::vector<std::string> EnterLinesOf(const std::string &strFunc, std::thread::id *pThread,
                                      bool *pbOneThread) {
  std::vector<std::string> out;
  *pbOneThread = true;
  bool bFirst = true;
  for (const LoggedLine &r : LoggedLines()) {
    if (r.text.find("[" + strFunc + ":") == std::string::npos) continue;
    if (r.text.size() < 5 || r.text.compare(r.text.size() - 5, 5, "Enter") != 0) continue;
    out.push_back(r.text);
    if (bFirst) {
      *pThread = r.thread;
      bFirst = false;
    } else if (r.thread != *pThread) {
      *pbOneThread = false;
    }
  }
  return out;
}

TEST_F(MediaServiceTest, ScreenChannelCommandsReachTheModuleInOrderOnTheMediaTask) {
  const uint32_t uiId = NewSession(true);
  ASSERT_NE(uiId, 0u);
  MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();

  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  const std::vector<std::string> open = Segment();
  ASSERT_NE(pSession->GetDataHandle(), nullptr);
  EXPECT_TRUE(HasCall(open, "VXE_V_Encoder_Create"));
  EXPECT_TRUE(HasCall(open, "VXE_V_Encoder_SetParams"));
  EXPECT_TRUE(HasCall(open, "VXE_V_DFX_SetHookCallback"));
  EXPECT_FALSE(HasCall(open, "VXE_V_Encoder_Start"));

  ASSERT_EQ(Service()->StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  const std::vector<std::string> start = Segment();
  EXPECT_TRUE(HasCall(start, "VXE_V_Encoder_Start"));
  EXPECT_FALSE(HasCall(start, "VXE_V_Encoder_Create"));

  void *pHandle = pSession->GetDataHandle();
  ASSERT_TRUE(EnginePacket(pHandle, 1));
  EXPECT_EQ(SentPackets().size(), 1u);

  stChan.stVideoParam.uiFrameRate = 15;  // a frame change: the codec is updated in place
  ASSERT_EQ(Service()->UpdateChannel(uiId, &stChan), 0);
  const std::vector<std::string> update = Segment();
  EXPECT_TRUE(HasCall(update, "VXE_V_Encoder_SetParams"));
  EXPECT_FALSE(HasCall(update, "VXE_V_Encoder_Delete"));

  ASSERT_EQ(Service()->StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND, 1), 0);
  const std::vector<std::string> stop = Segment();
  EXPECT_TRUE(HasCall(stop, "VXE_V_Encoder_Stop"));
  EXPECT_FALSE(HasCall(stop, "VXE_V_Encoder_Delete"));

  ASSERT_EQ(Service()->CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  EXPECT_EQ(pSession->GetDataHandle(), nullptr);  // Close waited; the instance is freed
  const std::vector<std::string> close = Segment();
  EXPECT_TRUE(HasCall(close, "VXE_V_Encoder_Delete"));
  EXPECT_FALSE(EnginePacket(pHandle, 9));  // the hook is gone with the encoder

  // Every command ran on the one media task thread, not on the caller's.
  const std::thread::id task = TaskThread();
  EXPECT_NE(task, std::this_thread::get_id());
  for (const char *pcFunc :
       {"vidOpenChan", "vidStartChan", "vidUpdateChanParams", "vidStopChan", "vidCloseChn"}) {
    SCOPED_TRACE(pcFunc);
    std::thread::id where;
    bool bOne = false;
    EXPECT_EQ(EnterLinesOf(pcFunc, &where, &bOne).size(), 1u);
    EXPECT_TRUE(bOne);
    EXPECT_EQ(where, task);
  }
}

TEST_F(MediaServiceTest, CaptureFunctionIsPulledAndEnginePacketsReachThePacketSendFunction) {
  const uint32_t uiId = NewSession();
  MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  ASSERT_EQ(Service()->StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  // The capture function registered through the capabilities is pulled and its frames are
  // pushed into the engine.
  ASSERT_TRUE(WaitFor([] { return CapturePulls() >= 3; }));
  ASSERT_TRUE(WaitFor([this] {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    return fake.m_uiInputFrames >= 2;
  }));
  // What the engine's packet hook gives reaches the packet-send function unchanged.
  void *pHandle = pSession->GetDataHandle();
  for (uint8_t i = 0; i < 3; ++i)
    ASSERT_TRUE(EnginePacket(pHandle, i));
  const std::vector<std::vector<uint8_t>> sent = SentPackets();
  ASSERT_EQ(sent.size(), 3u);
  for (uint8_t i = 0; i < 3; ++i) {
    ASSERT_EQ(sent[i].size(), 20u);
    EXPECT_EQ(sent[i][0], 0x80);
    EXPECT_EQ(sent[i][3], i);
  }
  ASSERT_EQ(Service()->StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND, 1), 0);
  (void)Segment();
  const uint32_t uiPulls = CapturePulls();
  (void)Segment();
  EXPECT_EQ(CapturePulls(), uiPulls);  // the stop joined the pull thread
  ASSERT_EQ(Service()->CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
}

TEST_F(MediaServiceTest, ModuleLogLinesReachTheServicesVideoLogChannel) {
  const uint32_t uiId = NewSession();
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  (void)Segment();
  EXPECT_TRUE(LogHas("Register HookEncoderOutput ok"));
}

// ---- Update classification ------------------------------------------------------------------

enum class Expect { kRestart, kCodecUpdate, kNothing };
struct UpdateCase {
  const char *pszName;
  void (*pfnChange)(tagMEDIA_CHAN_PARAMS *);
  Expect enExpect;
};
const UpdateCase kUpdateCases[] = {
    {"FrameRate", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.uiFrameRate = 30; },
     Expect::kCodecUpdate},
    {"FrameSize",
     [](tagMEDIA_CHAN_PARAMS *p) {
       p->stVideoParam.uiWidth = 1920;
       p->stVideoParam.uiHeight = 1080;
     },
     Expect::kCodecUpdate},
    {"Bandwidth", [](tagMEDIA_CHAN_PARAMS *p) { p->uiBandwidth = 4000; }, Expect::kCodecUpdate},
    {"Level", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.usLevel = 51; }, Expect::kCodecUpdate},
    {"PayloadType", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.uiPayloadType = 106; },
     Expect::kRestart},
    {"Profile", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.ucProfile = 66; }, Expect::kRestart},
    {"PacketMode", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.enPacketMode = 0; },
     Expect::kRestart},
    {"Protocol", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.enProtocolType = 5; },
     Expect::kRestart},
    {"KeyAndFrameTogetherRestarts",
     [](tagMEDIA_CHAN_PARAMS *p) {
       p->stVideoParam.uiPayloadType = 106;
       p->stVideoParam.uiFrameRate = 30;
     },
     Expect::kRestart},
    {"OnlyCarriedWords", [](tagMEDIA_CHAN_PARAMS *p) { p->stVideoParam.uiTailWord1 = 9; },
     Expect::kNothing},
};

class UpdateClassTest : public MediaServiceTest,
                        public ::testing::WithParamInterface<UpdateCase> {};
TEST_P(UpdateClassTest, ReachesTheModuleAsRestartOrCodecUpdate) {
  const uint32_t uiId = NewSession(true);
  MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  ASSERT_EQ(Service()->StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  (void)Segment();
  GetParam().pfnChange(&stChan);
  ASSERT_EQ(Service()->UpdateChannel(uiId, &stChan), 0);
  const std::vector<std::string> calls = Segment();
  switch (GetParam().enExpect) {
    case Expect::kRestart:
      EXPECT_TRUE(HasCall(calls, "VXE_V_Encoder_Stop"));
      EXPECT_TRUE(HasCall(calls, "VXE_V_Encoder_Delete"));
      EXPECT_TRUE(HasCall(calls, "VXE_V_Encoder_Create"));
      EXPECT_TRUE(HasCall(calls, "VXE_V_Encoder_Start"));
      break;
    case Expect::kCodecUpdate:
      EXPECT_TRUE(HasCall(calls, "VXE_V_Encoder_SetParams"));
      EXPECT_FALSE(HasCall(calls, "VXE_V_Encoder_Delete"));
      EXPECT_FALSE(HasCall(calls, "VXE_V_Encoder_Create"));
      break;
    case Expect::kNothing:
      EXPECT_TRUE(calls.empty()) << calls.front();
      break;
  }
  EXPECT_NE(pSession->GetDataHandle(), nullptr);  // a restart opens a new instance again
}
INSTANTIATE_TEST_SUITE_P(Cases, UpdateClassTest, ::testing::ValuesIn(kUpdateCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Teardown while streaming, storms ---------------------------------------------------------

TEST_F(MediaServiceTest, SessionDeletedWhileItsChannelStreamsClosesTheChannel) {
  const uint32_t uiId = NewSession();
  MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  ASSERT_EQ(Service()->StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND), 0);
  ASSERT_TRUE(WaitFor([] { return CapturePulls() >= 2; }));
  void *pHandle = pSession->GetDataHandle();
  ASSERT_NE(pHandle, nullptr);
  pSession.reset();  // the delete below lets the last reference go
  (void)Segment();

  // The engine keeps sending from its own thread until the module takes its hook away (at
  // most 20 s).
  std::atomic<bool> bHookGone{false};
  std::thread engine([&] {
    for (int i = 0; i < 20000; ++i) {
      if (!EnginePacket(pHandle, static_cast<uint8_t>(i))) {
        bHookGone = true;
        return;
      }
      PLAX_SleepMs(1);
    }
  });
  ASSERT_TRUE(WaitFor([] { return SentPackets().size() >= 5; }));
  // The deleting thread holds the service mutex, as the interface's delete does: the queued
  // close does not wait for the task, whose close events take that mutex.
  {
    MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
    Service()->DeleteSession(uiId);
  }
  m_sessions.clear();
  engine.join();
  EXPECT_TRUE(bHookGone.load());
  EXPECT_EQ(Service()->GetSessionById(uiId), nullptr);
  const std::vector<std::string> calls = Segment();
  EXPECT_TRUE(HasCall(calls, "VXE_V_Encoder_Delete"));
  EXPECT_TRUE(HasCall(calls, "VXE_V_DFX_SetHookCallback"));
  // The pull thread is joined with the close: nothing pulls any more.
  const uint32_t uiPulls = CapturePulls();
  (void)Segment();
  EXPECT_EQ(CapturePulls(), uiPulls);
}

TEST_F(MediaServiceTest, OpenCloseUpdateStormsFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 4;
  RegisterCaps(true);
  // One session shared by every thread and one of each thread's own.
  uint32_t uiShared = 0;
  ASSERT_EQ(Service()->CreateSession(1, MEDIA_CALL_PROTOCOL_PROJECTION, 0, uiShared), 0);
  m_sessions.push_back(uiShared);
  std::atomic<int> iFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      uint32_t uiOwn = 0;
      if (Service()->CreateSession(100 + t, MEDIA_CALL_PROTOCOL_PROJECTION, 0, uiOwn) != 0) {
        ++iFailures;
        return;
      }
      tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
      for (int r = 0; r < kRounds; ++r) {
        for (uint32_t uiId : {uiOwn, uiShared}) {
          stChan.stVideoParam.uiFrameRate = 10 + static_cast<uint32_t>(r);
          stChan.stVideoParam.uiPayloadType = 105 + static_cast<uint32_t>((r + t) % 2);
          (void)Service()->OpenChannel(uiId, &stChan);
          (void)Service()->StartChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
          (void)Service()->UpdateChannel(uiId, &stChan);
          (void)Service()->SendKeyFrame(uiId, 2);
          (void)Service()->StopChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND, 1);
          // On the shared session another thread may have closed the channel first: that close
          // is refused (-1); on the thread's own session every close succeeds.
          const int iClose =
              Service()->CloseChannel(uiId, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
          if (uiId == uiOwn && iClose != 0) ++iFailures;
        }
      }
      (void)Service()->OpenChannel(uiOwn, &stChan);
      (void)Service()->StartChannel(uiOwn, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
      Service()->DeleteSession(uiOwn);  // deleted while it streams
    });
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(iFailures.load(), 0);
  MediaSessionRef pShared = Service()->GetSessionById(uiShared);
  ASSERT_NE(pShared, nullptr);
  EXPECT_EQ(pShared->GetDataHandle(), nullptr);  // the last close of the shared session freed it
}

// ---- Start-up ---------------------------------------------------------------------------------

TEST_F(MediaServiceTest, FailedStartUpIsReportedAndCanBeRetried) {
  ASSERT_EQ(Service()->MediaServiceUnInit(), 0);
  fake.SetResult("VXE_V_Engine_Init", 1);  // the engine does not start
  _MediaInit stInit{};
  stInit.bVideo = 1;
  stInit.bData = 1;
  EXPECT_NE(Service()->MediaServiceInit(&stInit), 0);
  EXPECT_TRUE(LogHas("MMVInit failed:1"));
  fake.SetResult("VXE_V_Engine_Init", 0);
  EXPECT_EQ(Service()->MediaServiceInit(&stInit), 0);
  // The retried start-up works: a channel opens.
  const uint32_t uiId = NewSession();
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  ASSERT_EQ(Service()->OpenChannel(uiId, &stChan), 0);
  EXPECT_TRUE(HasCall(Segment(), "VXE_V_Encoder_Create"));
}

TEST_F(MediaServiceTest, StartUpWithoutVideoStartsOnlyTheTask) {
  ASSERT_EQ(Service()->MediaServiceUnInit(), 0);
  const size_t uiBefore = fake.Calls().size();
  _MediaInit stInit{};
  EXPECT_EQ(Service()->MediaServiceInit(&stInit), 0);
  EXPECT_EQ(fake.Calls().size(), uiBefore);  // the engine was not started
  ASSERT_EQ(Service()->MediaServiceUnInit(), 0);
  stInit.bVideo = 1;
  stInit.bData = 1;
  ASSERT_EQ(Service()->MediaServiceInit(&stInit), 0);  // TearDown stops it again
}

}  // namespace
