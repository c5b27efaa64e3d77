// The video adapter: the records its commands post (captured at the post), Close's bounded
// wait per close and its hand-over of a channel still being closed, refused opens and starts
// reported to the channel's event sink, the keep-alive thread and the media task's handler.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media/media_session.h"
#include "media_service_fixture.h"

namespace {

class VideoPostTest : public MediaServiceTest {
 protected:
  void SetUp() override {
    MediaServiceTest::SetUp();
    CapturePosts();
  }
  static std::vector<Posted> Posts() { return CapturedPosts(); }
  static tagMMVCHANPARAMS ChanRecord(const Posted &rPost) {
    tagMMVCHANPARAMS st;
    EXPECT_EQ(rPost.args.size(), kVideoChanBlockLen);
    memcpy(&st, rPost.args.data() + kVideoHandleLen, sizeof(st));
    return st;
  }
  CVideo m_video;
  int m_iHandle = 0;
  void *Handle() { return &m_iHandle; }
};

struct ControlCase {
  const char *pszName;
  uint32_t uiOption;
  uint32_t uiModule;
  uint32_t uiResult;
  uint32_t uiWord;  // the control word posted (when accepted)
};
const ControlCase kControlCases[] = {
    {"OpenEncoderAndCapture", 1, 0x0C, 0, 0x105},
    {"CloseStatusOnly", 2, 0x01, 0, 0x210},
    {"StartCaptureRestart", 4, 0x02, 0, 0x402},
    {"StopRemote", 8, 0x10, 0, 0x808},
    {"OptionLowByteZeroIsRefused", 0x100, 0x04, kVideoErr, 0},
    {"ModuleZeroIsRefused", 1, 0, kVideoErr, 0},
};
class VideoControlTest : public VideoPostTest, public ::testing::WithParamInterface<ControlCase> {};
TEST_P(VideoControlTest, BuildsTheControlWord) {
  const ControlCase &c = GetParam();
  EXPECT_EQ(m_video.VideoControl(Handle(), c.uiOption, c.uiModule, 0), c.uiResult);
  const std::vector<Posted> posts = Posts();
  if (c.uiResult != 0) {
    EXPECT_TRUE(posts.empty());
    return;
  }
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].uiValue1, c.uiWord);
  ASSERT_EQ(posts[0].args.size(), kVideoHandleLen);
  void *pHandle = nullptr;
  memcpy(&pHandle, posts[0].args.data(), sizeof(pHandle));
  EXPECT_EQ(pHandle, Handle());
}
INSTANTIATE_TEST_SUITE_P(Cases, VideoControlTest, ::testing::ValuesIn(kControlCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(VideoPostTest, UpdateCodecRecordByDirection) {
  CMediaVideoParams stParams;
  stParams.m_stEncoder.m_uiStreamSrcType = kMediaStreamSrcVelAux;
  stParams.m_stEncoder.m_strCodecName = "H264";
  stParams.m_stEncoder.m_uiPayloadType = 105;
  stParams.m_stEncoder.m_uiWidth = 1280;
  stParams.m_stEncoder.m_uiBandwidth = 1920;
  stParams.m_stEncoder.m_uiEncryptBandwidth = 1500;  // a protected stream's rate wins
  stParams.m_stDecoder = stParams.m_stEncoder;
  stParams.m_bTmmbrEnabled = 1;

  ASSERT_EQ(m_video.UpdateCodec(Handle(), &stParams, kMediaSwitchEncoder), 0u);
  ASSERT_EQ(m_video.UpdateCodec(Handle(), &stParams, kMediaSwitchDecoder), 0u);
  EXPECT_EQ(m_video.UpdateCodec(Handle(), &stParams, 0x3), kVideoErr);
  EXPECT_EQ(m_video.UpdateCodec(nullptr, &stParams, kMediaSwitchEncoder), kVideoErr);
  const std::vector<Posted> posts = Posts();
  ASSERT_EQ(posts.size(), 2u);
  const tagMMVCHANPARAMS stEnc = ChanRecord(posts[0]);
  EXPECT_EQ(posts[0].uiValue1, kMediaSwitchEncoder);
  EXPECT_STREQ(stEnc.acCodecName, "");  // the encoder direction names no codec
  EXPECT_EQ(stEnc.uiPayloadType, 0u);
  EXPECT_EQ(stEnc.uiChanKind, 0u);  // the record is cleared, not left at its default 5
  EXPECT_EQ(stEnc.uiWidth, 1280u);
  EXPECT_EQ(stEnc.uiBitRate, 1500u);
  EXPECT_EQ(stEnc.bTmmbrEnabled, 1u);
  const tagMMVCHANPARAMS stDec = ChanRecord(posts[1]);
  EXPECT_STREQ(stDec.acCodecName, "H264");
  EXPECT_EQ(stDec.uiPayloadType, 105u);
  EXPECT_EQ(stDec.uiChanKind, 3u);
}

TEST_F(VideoPostTest, UpdateCodecNeverPassesMoreResolutionLevelsThanTheModulesTable) {
  CMediaVideoParams stParams;
  stParams.m_stEncoder.m_uiResolutionNum = 6;  // more than the four entries either table has
  for (uint32_t i = 0; i < kMediaResolutionMax; ++i)
    for (uint32_t w = 0; w < 8; ++w)
      stParams.m_stEncoder.m_astResolution[i].auiWord[w] = 100 * i + w;
  ASSERT_EQ(m_video.UpdateCodec(Handle(), &stParams, kMediaSwitchEncoder), 0u);
  const std::vector<Posted> posts = Posts();
  ASSERT_EQ(posts.size(), 1u);
  const tagMMVCHANPARAMS st = ChanRecord(posts[0]);
  EXPECT_EQ(st.uiResolutionNum, static_cast<uint32_t>(MMV_RESOLUTION_MAX));
  EXPECT_EQ(st.astResolution[3].uiWidth, 300u);
  EXPECT_EQ(st.astResolution[3].uiMinBitRate, 305u);  // six words a level
}

TEST_F(VideoPostTest, CommandsCheckTheirArgumentsBeforePosting) {
  CMediaVideoParams stParams;
  void *pNull = nullptr;
  EXPECT_EQ(m_video.Open(&pNull, &stParams, kMediaSwitchEncoder), kVideoErr);
  EXPECT_EQ(m_video.Close(&pNull, kMediaSwitchEncoder), kVideoErr);
  EXPECT_EQ(m_video.SendKeyFrame(nullptr), kVideoErr);
  EXPECT_EQ(m_video.SetFecSend(Handle(), nullptr), kVideoErr);
  EXPECT_EQ(m_video.ModifyCodec(nullptr, &stParams.m_stEncoder, 1), kVideoErr);
  EXPECT_EQ(m_video.CloseVideoHandle(&pNull), kVideoErr);
  EXPECT_TRUE(Posts().empty());
  // A failed post makes Close fail at once instead of waiting.
  CVideo::SetVideoITMSGCallback(nullptr);
  void *pHandle = Handle();
  EXPECT_EQ(m_video.Close(&pHandle, kMediaSwitchEncoder), kVideoErr);
  EXPECT_TRUE(LogHas("err>video Asyn msg send fail!"));
}

TEST_F(VideoPostTest, FecTripleAndMouseState) {
  CMediaVideoCodec stCodec;
  stCodec.m_uiFecParam2 = 11;
  stCodec.m_uiFecParam1 = 22;
  stCodec.m_uiSendFecType = 3;
  ASSERT_EQ(m_video.SetFecSend(Handle(), &stCodec), 0u);
  ASSERT_EQ(m_video.SetMouseHiddenState(Handle(), 0), 0u);
  const std::vector<Posted> posts = Posts();
  ASSERT_EQ(posts.size(), 2u);
  ASSERT_EQ(posts[0].args.size(), kVideoFecBlockLen);
  tagMMVFECPARAMS stFec;
  memcpy(&stFec, posts[0].args.data() + kVideoHandleLen, sizeof(stFec));
  EXPECT_EQ(stFec.uiFecValue1, 11u);  // the codec's words in their order
  EXPECT_EQ(stFec.uiFecValue2, 22u);
  EXPECT_EQ(stFec.uiFecType, 3u);
  EXPECT_EQ(posts[1].uiValue1, 0u);
}

// ---- Close: per close, bounded, never frees a channel still being closed ----------------------

std::atomic<int> g_iGate{0};  // gates open: the gate handlers below pass
std::atomic<int> g_iGatesEntered{0};
void Gate(uint32_t uiNumber, uint32_t, const void *) {
  ++g_iGatesEntered;
  for (int i = 0; i < 2000 && g_iGate.load() < static_cast<int>(uiNumber); ++i)
    PLAX_SleepMs(5);  // bounded: 10 s
}

class VideoCloseTest : public MediaServiceTest {
 protected:
  void SetUp() override {
    MediaServiceTest::SetUp();
    g_iGate = 0;
    g_iGatesEntered = 0;
  }
  void TearDown() override {
    g_iGate = 1000;
    MediaServiceTest::TearDown();
  }
  static void PostGate(uint32_t uiNumber) {
    ASSERT_EQ(CVideo::VideoAsynMsgCall(Gate, uiNumber, 0, nullptr, 0), 0u);
  }
  // Whether the module still lists the instance (a freed one is refused as unknown).
  static bool Listed(void *pHandle) { return MMVRecvTmmbr(pHandle, 0) != MMV_ERR_FAILED; }
};

TEST_F(VideoCloseTest, EachCloseWaitsForItsOwnCommandNotForAnyClose) {
  CVideo &rVideo = *Service()->GetVideoPtr();
  CVideo &rData = *Service()->GetDataPtr();
  void *pA = nullptr;
  void *pB = nullptr;
  ASSERT_EQ(rVideo.OpenVideoHandle(&pA), 0u);
  ASSERT_EQ(rData.OpenVideoHandle(&pB), 0u);
  // The task runs: gate 1, close A, gate 2, close B.
  PostGate(1);
  std::atomic<int> iAReturned{-1};
  std::atomic<int> iBReturned{-1};
  std::thread a([&] { iAReturned = static_cast<int>(rVideo.Close(&pA, kMediaSwitchEncoder)); });
  ASSERT_TRUE(WaitFor([] { return g_iGatesEntered.load() >= 1; }));
  ASSERT_TRUE(WaitFor([&] { return LogHas("wait for close begin"); }));
  PostGate(2);
  ClearLog();
  std::thread b([&] { iBReturned = static_cast<int>(rData.Close(&pB, kMediaSwitchEncoder)); });
  ASSERT_TRUE(WaitFor([&] { return LogHas("wait for close begin"); }));
  g_iGate = 1;  // close A runs, then gate 2 holds the task
  a.join();
  EXPECT_EQ(iAReturned.load(), 0);
  ASSERT_TRUE(WaitFor([] { return g_iGatesEntered.load() >= 2; }));
  // A's close ran; B's has not, so B's caller is still waiting (one toggle shared by both
  // objects used to end this wait too, and the caller then freed a channel still queued).
  EXPECT_EQ(iBReturned.load(), -1);
  EXPECT_TRUE(Listed(pB));
  g_iGate = 2;
  b.join();
  EXPECT_EQ(iBReturned.load(), 0);
  EXPECT_EQ(rVideo.CloseVideoHandle(&pA), 0u);
  EXPECT_EQ(rData.CloseVideoHandle(&pB), 0u);
}

// A close the module refuses (here: a handle it does not list) is reported as a failure, on the
// posted path and on the media task itself; it used to be reported as done.
TEST_F(VideoCloseTest, ACloseTheModuleRefusesIsNotReportedAsDone) {
  CVideo &rData = *Service()->GetDataPtr();
  int iNotAChannel = 0;
  void *pBogus = &iNotAChannel;
  EXPECT_EQ(rData.Close(&pBogus, kMediaSwitchEncoder), kVideoErr);
  EXPECT_TRUE(LogHas("MMVCloseWithSwitch Error"));
}

TEST_F(VideoCloseTest, CloseGivesUpAfterItsBoundAndTheChannelIsFreedOnlyOnceClosed) {
  CVideo &rData = *Service()->GetDataPtr();
  void *pHandle = nullptr;
  ASSERT_EQ(rData.OpenVideoHandle(&pHandle), 0u);
  void *const pInstance = pHandle;
  CVideo::SetCloseWaitMaxMs(100);
  PostGate(1);  // the task is stuck
  EXPECT_EQ(rData.Close(&pHandle, kMediaSwitchEncoder), kVideoErr);
  EXPECT_TRUE(LogHas("did not run within 100 ms"));
  // The caller lets the handle go; the instance is not freed under the pending close.
  EXPECT_EQ(rData.CloseVideoHandle(&pHandle), 0u);
  EXPECT_EQ(pHandle, nullptr);
  EXPECT_TRUE(Listed(pInstance));
  g_iGate = 1;  // the close runs and frees the instance on the task
  EXPECT_TRUE(WaitFor([&] { return !Listed(pInstance); }));
  EXPECT_TRUE(LogHas("late close of"));
}

// ---- Refused opens and starts reach the channel's event sink ---------------------------------

std::mutex g_eventMutex;
std::vector<std::pair<uint32_t, void *>> g_events;
int RecordEvent(void *, uint32_t uiEvent, void *pvUser, void *, uint32_t) {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  g_events.emplace_back(uiEvent, pvUser);
  return 0;
}
size_t FailureEvents(void *pvUser) {
  std::lock_guard<std::mutex> lock(g_eventMutex);
  size_t n = 0;
  for (const auto &e : g_events)
    n += e.first == MMV_ERROR_START_SEND_ERROR && e.second == pvUser ? 1 : 0;
  return n;
}

TEST_F(MediaServiceTest, RefusedOpenAndStartReachTheChannelsEventSink) {
  {
    std::lock_guard<std::mutex> lock(g_eventMutex);
    g_events.clear();
  }
  CVideo &rData = *Service()->GetDataPtr();
  CMediaVideoParams stParams;
  stParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  stParams.m_stDevice.m_ulDeviceId = reinterpret_cast<uintptr_t>(&TestCapture);
  stParams.m_stDevice.m_pfnVelAuxSend = &TestPacketSend;
  stParams.m_stEncoder.m_strCodecName = "H264";
  stParams.m_stEncoder.m_uiStreamSrcType = kMediaStreamSrcVelAux;
  stParams.m_stEncoder.m_uiWidth = 1280;
  stParams.m_stEncoder.m_uiHeight = 720;
  stParams.m_bIsData = 1;
  stParams.m_pfnEvent = RecordEvent;
  int iOwner = 0;
  stParams.m_pUserData = &iOwner;
  void *pHandle = nullptr;
  ASSERT_EQ(rData.OpenVideoHandle(&pHandle), 0u);

  // The module refuses an open of a channel it does not list (one freed under the caller).
  int iGone = 0;
  void *pGone = &iGone;
  EXPECT_EQ(rData.Open(&pGone, &stParams, 5), 0u);  // queued: 0
  (void)Segment();
  EXPECT_EQ(FailureEvents(&iOwner), 1u);
  EXPECT_TRUE(LogHas("MMVOpenWithSwitch return failed.[1]."));
  EXPECT_EQ(rData.CloseVideoHandle(&pGone), 0u);  // forgets the sink; the module ignores it

  EXPECT_EQ(rData.Open(&pHandle, &stParams, 5), 0u);
  (void)Segment();
  EXPECT_EQ(FailureEvents(&iOwner), 1u);  // a good open reports nothing
  fake.SetResult("VXE_V_Encoder_Start", 1);
  EXPECT_EQ(rData.Start(pHandle, 5), 0u);
  (void)Segment();
  EXPECT_EQ(FailureEvents(&iOwner), 2u);
  fake.SetResult("VXE_V_Encoder_Start", 0);
  EXPECT_EQ(rData.Close(&pHandle, 5), 0u);
  EXPECT_EQ(rData.CloseVideoHandle(&pHandle), 0u);
}

// ---- Keep-alive thread and the media task's handler ------------------------------------------

TEST_F(MediaServiceTest, KeepAliveRunsOnPreOpenSocketsWhileTheEncoderIsStopped) {
  CVideo &rData = *Service()->GetDataPtr();
  CMediaVideoParams stParams;
  stParams.m_bIsData = 1;
  stParams.m_stTrans.m_stLocal.m_strAddr = "127.0.0.1";
  stParams.m_stTrans.m_stLocal.m_usPortMin = 0;
  EXPECT_EQ(rData.PreOpen(&stParams), 0u);  // a first port of 0 pre-opens nothing
  EXPECT_EQ(rData.GetPreOpenHandle(), nullptr);
  stParams.m_stTrans.m_stLocal.m_usPortMin = 41000;
  stParams.m_stTrans.m_stLocal.m_usPortMax = 40000;  // below the first: 20 ports are tried
  ASSERT_EQ(rData.PreOpen(&stParams), 0u);
  void *pPre = rData.GetPreOpenHandle();
  ASSERT_NE(pPre, nullptr);
  EXPECT_EQ(stParams.m_pSocket, pPre);
  EXPECT_EQ(stParams.m_stTrans.m_stLocal.m_usRtcpPort,
            stParams.m_stTrans.m_stLocal.m_usRtpPort + 1);

  rData.SetKeepAliveInterval(1);
  int iHandle = 0;
  EXPECT_EQ(rData.Stop(&iHandle, kMediaSwitchEncoder), 0u);
  EXPECT_TRUE(rData.KeepAliveRunning());
  EXPECT_EQ(rData.Stop(&iHandle, kMediaSwitchEncoder), 0u);  // a second start does nothing
  void *pHandle = &iHandle;
  EXPECT_EQ(rData.Open(&pHandle, &stParams, kMediaSwitchEncoder), 0u);  // the encoder opens
  EXPECT_FALSE(rData.KeepAliveRunning());
  EXPECT_EQ(Service()->GetVideoPtr()->Stop(&iHandle, kMediaSwitchEncoder), 0u);
  EXPECT_FALSE(Service()->GetVideoPtr()->KeepAliveRunning());  // only the data object
  EXPECT_EQ(rData.Stop(&iHandle, kMediaSwitchEncoder), 0u);
  EXPECT_TRUE(rData.KeepAliveRunning());
  EXPECT_EQ(rData.PostClose(pPre), 0u);
  EXPECT_FALSE(rData.KeepAliveRunning());
  EXPECT_EQ(rData.GetPreOpenHandle(), nullptr);
  rData.SetKeepAliveInterval(0);
  (void)Segment();  // the queued commands for the made-up handle are refused by the module
}

TEST_F(MediaServiceTest, VideoHandlerAnswersControlsAndDropsUnknownMessages) {
  CVideo &rData = *Service()->GetDataPtr();
  void *pHandle = nullptr;
  ASSERT_EQ(rData.OpenVideoHandle(&pHandle), 0u);
  // A channel that was never opened refuses the control: the synchronous caller gets the
  // module's refusal (1), not a success, and at once rather than at its time-out.
  EXPECT_EQ(rData.VideoControl(pHandle, 1, 0x0C, 1), MMV_ERR_FAILED);
  EXPECT_TRUE(LogHas("MMVVideoControl return failed.[1]."));
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  ASSERT_EQ(pMsg->MediaMsgAsynSend(0x77, 0, 0, 0, 0, nullptr, 0, MEDIA_APP_NAME, 0, MEDIA_APP_NAME,
                                   kMediaModuleVideo, kMediaMsgPriority),
            0);
  ASSERT_EQ(
      pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_DO_VXE_NTF, 0, 0, 20, 0, nullptr, 0, MEDIA_APP_NAME, 0,
                             MEDIA_APP_NAME, kMediaModuleVideo, kMediaMsgPriority),
      0);
  (void)Segment();
  EXPECT_TRUE(LogHas("Error App Msg ID=0x77"));
  EXPECT_TRUE(LogHas("VIDEO MSG: MEDIA_MSG_VIDEO_DO_VXE_NTF leave"));
  EXPECT_EQ(rData.CloseVideoHandle(&pHandle), 0u);
}

}  // namespace

namespace {

// An event sink that takes the service mutex, as the interface's event translation does.
std::atomic<int> g_iLockedEvents{0};
int LockingSink(void *, uint32_t, void *, void *, uint32_t) {
  MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
  ++g_iLockedEvents;
  return 0;
}

TEST_F(MediaServiceTest, ReleaseOfADeletedOwnersChannelDoesNotWaitUnderTheServiceMutex) {
  CVideo &rData = *Service()->GetDataPtr();
  CMediaVideoParams stParams;
  stParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  stParams.m_stDevice.m_ulDeviceId = reinterpret_cast<uintptr_t>(&TestCapture);
  stParams.m_stDevice.m_uiNoCap = 1;
  stParams.m_stDevice.m_pfnVelAuxSend = &TestPacketSend;
  stParams.m_stEncoder.m_strCodecName = "H264";
  stParams.m_stEncoder.m_uiStreamSrcType = kMediaStreamSrcVelAux;
  stParams.m_bIsData = 1;
  stParams.m_pfnEvent = LockingSink;
  void *pHandle = nullptr;
  ASSERT_EQ(rData.OpenVideoHandle(&pHandle), 0u);
  ASSERT_EQ(rData.Open(&pHandle, &stParams, 5), 0u);
  ASSERT_EQ(rData.Start(pHandle, 5), 0u);
  (void)Segment();
  void *const pInstance = pHandle;
  const int iBefore = g_iLockedEvents.load();
  {
    MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
    EXPECT_EQ(rData.CloseAndRelease(&pHandle, 0xFFFFFFFFu, CVideo::InstanceGeneration()),
              0u);  // returns under the lock
    EXPECT_EQ(pHandle, nullptr);
  }
  (void)Segment();  // the close ran after the lock was released, with its events
  EXPECT_GT(g_iLockedEvents.load(), iBefore);
  EXPECT_EQ(MMVRecvTmmbr(pInstance, 0), MMV_ERR_FAILED);  // and the instance is freed
}

}  // namespace

namespace {

std::atomic<uint32_t> g_uiNestedClose{0xFFu};
void *g_pNestedHandle = nullptr;
void CloseFromTheTask(uint32_t, uint32_t, const void *) {
  g_uiNestedClose = GetMediaServiceGlobal()->m_pMediaService->GetDataPtr()->Close(
      &g_pNestedHandle, kMediaSwitchEncoder);
}

TEST_F(MediaServiceTest, CloseCalledOnTheMediaTaskRunsAtOnceInsteadOfWaitingForItself) {
  CVideo &rData = *Service()->GetDataPtr();
  ASSERT_EQ(rData.OpenVideoHandle(&g_pNestedHandle), 0u);
  CVideo::SetCloseWaitMaxMs(60000);  // a wait for itself would outlast the test's bound
  ASSERT_EQ(CVideo::VideoAsynMsgCall(CloseFromTheTask, 0, 0, nullptr, 0), 0u);
  (void)Segment();
  EXPECT_EQ(g_uiNestedClose.load(), 0u);
  EXPECT_FALSE(LogHas("wait for close begin"));
  EXPECT_EQ(rData.CloseVideoHandle(&g_pNestedHandle), 0u);
}

}  // namespace
