// The projection stream driven through the MEDIA_ interface alone, as the projection client
// drives it, over the real video channel module and the engine's recording stand-in: the channel
// is a sending channel (not a local preview), so its media information is reported, its capture
// function is pulled, its packets reach the packet-send function, and all of it again after a
// close and a re-open; a capture function that blocks does not hold the close.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

#include "media/media_api.h"
#include "media/media_service_fixture.h"
#include "mmv/vxe_v_fake.h"
#include "platform/plax.h"
#include "shims/cv_pixel_buffer.h"

namespace {

std::atomic<uint32_t> g_uiPulls{0};
std::atomic<uint32_t> g_uiSent{0};
std::atomic<uint32_t> g_bBlockPull{0};  // the capture function waits while this is set
std::atomic<uint32_t> g_uiBlockedPulls{0};
std::atomic<uint32_t> g_uiMediaInfos{0};  // raw events 22 of the screen stream

// A new 16 x 16 frame each pull, its reference handed over in the 8 bytes; while g_bBlockPull is
// set it waits (at most 20 s) for its next frame first, as a source with nothing new does.
int Capture(uint8_t *pucBuffer, int *piWidth, int *piHeight) {
  g_uiPulls.fetch_add(1);
  if (g_bBlockPull.load() != 0) {
    g_uiBlockedPulls.fetch_add(1);
    for (int i = 0; i < 2000 && g_bBlockPull.load() != 0; ++i)
      PLAX_SleepMs(10);
  }
  if (pucBuffer == nullptr || piWidth == nullptr || piHeight == nullptr) return 0;
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(16, 16, kCVPixelFormatType_32BGRA, &pBuf) != 0 || pBuf == nullptr)
    return 0;
  memcpy(pucBuffer, &pBuf, sizeof(pBuf));
  *piWidth = 16;
  *piHeight = 16;
  return static_cast<int>(sizeof(pBuf));
}

int PacketSend(uint8_t *pucPacket, uint32_t, void *, void *) {
  if (pucPacket != nullptr) g_uiSent.fetch_add(1);
  return 0;
}

// The application callback: a raw event of the screen stream is handed back for translation, as
// the projection client does.
void OnNotify(void *, _CallBackParams *pstParams) {
  if (pstParams == nullptr || pstParams->uiEventId != MEDIA_EVT_RAW_DATA) return;
  const tagMEDIA_CB_RAW &stRaw = pstParams->unBody.stRaw;
  if (stRaw.uiEvent == 22) g_uiMediaInfos.fetch_add(1);
  (void)MEDIA_DoSecondVideoCallBack(stRaw.hMMV, stRaw.uiEvent, stRaw.pvData);
}

class MmvMediaFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.Reset();
    {
      std::lock_guard<std::mutex> lock(fake.m_mutex);
      fake.m_stEncStats.uiImageWidth = 1280;
      fake.m_stEncStats.uiImageHeight = 720;
    }
    g_uiPulls = 0;
    g_uiSent = 0;
    g_bBlockPull = 0;
    g_uiBlockedPulls = 0;
    g_uiMediaInfos = 0;
    ASSERT_EQ(MEDIA_SetNotifyCallback(OnNotify, nullptr), MEDIA_OK);
    _MediaInit stInit{};
    stInit.bVideo = 1;
    stInit.bData = 1;
    ASSERT_EQ(MEDIA_Init(&stInit), MEDIA_OK);
    tagMEDIA_SECOND_VIDEO_CAPS stCaps{};
    stCaps.uiParamMask = MEDIA_CAPS_DEVICE;
    stCaps.stSecondVideoDevice.pCaptureFunc = Capture;
    stCaps.stSecondVideoDevice.pVelAuxSendFunc = PacketSend;
    stCaps.stSecondVideoDevice.uiParamMask = MEDIA_DEV_CAPTURE | MEDIA_DEV_AUX_SEND;
    ASSERT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), MEDIA_OK);
    ASSERT_EQ(MEDIA_CreateSession(0, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &m_uiSession), MEDIA_OK);
    ASSERT_NE(m_uiSession, 0u);
  }

  void TearDown() override {
    g_bBlockPull = 0;
    (void)MEDIA_DeleteSession(m_uiSession);
    EXPECT_EQ(MEDIA_Uninit(), MEDIA_OK);
    (void)MEDIA_SetNotifyCallback(nullptr, nullptr);
    fake.Reset();
  }

  uint32_t Open() {
    // The projection client's channel record, its packets left to the module to build.
    tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
    stChan.stVideoParam.auiOpenWord4[3] = 0;
    return MEDIA_OpenChannel(m_uiSession, &stChan);
  }

  uint32_t OpenAndStart() {
    const uint32_t uiOpen = Open();
    if (uiOpen != MEDIA_OK) return uiOpen;
    return MEDIA_StartChannel(m_uiSession, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
  }

  uint32_t StopAndClose() {
    const uint32_t uiStop =
        MEDIA_StopChannel(m_uiSession, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
    const uint32_t uiClose =
        MEDIA_CloseChannel(m_uiSession, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND);
    return uiStop != MEDIA_OK ? uiStop : uiClose;
  }

  // The encoder resolution of the media information the session keeps (reported once a second).
  std::string SessionEncResolution() {
    tagMEDIA_SESS_VIDEO_STATISTIC stStat;
    memset(&stStat, 0, sizeof(stStat));
    if (MEDIA_GetSessVideoStatistic(m_uiSession, &stStat) != MEDIA_OK) return "";
    return std::string(stStat.stData.szRtText1,
                       strnlen(stStat.stData.szRtText1, sizeof(stStat.stData.szRtText1)));
  }

  // One packet through the output hook the module registered, as the engine's sending thread
  // hands it over; false without a hook.
  bool EnginePacket() {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    if (fake.m_pfnHook == nullptr) return false;
    uint8_t aucPkt[20] = {0x80, 0x60, 0, 1, 0, 0, 0, 1};
    _VXE_V_FRAME stFrame = {};
    stFrame.uiWidth = 1280;
    stFrame.uiHeight = 720;
    stFrame.pcData = aucPkt;
    stFrame.uiDataLen = sizeof(aucPkt);
    fake.m_pfnHook(fake.m_ulHookUserId, VXE_V_HOOK_SEND, &stFrame);
    return true;
  }

  // The stream runs: the capture function is pulled and a packet of the engine reaches the
  // packet-send function.
  void ExpectStreaming() {
    const uint32_t uiPulls = g_uiPulls.load();
    EXPECT_TRUE(WaitFor([uiPulls] { return g_uiPulls.load() >= uiPulls + 3; }, 4000));
    const uint32_t uiSent = g_uiSent.load();
    ASSERT_TRUE(EnginePacket());
    EXPECT_EQ(g_uiSent.load(), uiSent + 1);
  }

  VxeFake &fake = VxeFake::Get();
  uint32_t m_uiSession = 0;
};

TEST_F(MmvMediaFlowTest, ScreenStreamReportsPullsAndSendsAgainAfterReopen) {
  // The media information is reported from the open on, before the stream starts.
  ASSERT_EQ(Open(), MEDIA_OK);
  EXPECT_TRUE(WaitFor([] { return g_uiMediaInfos.load() >= 1; }, 4000));
  ASSERT_EQ(MEDIA_StartChannel(m_uiSession, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND),
            MEDIA_OK);
  EXPECT_TRUE(WaitFor([this] { return SessionEncResolution() == "720P"; }, 4000));
  ExpectStreaming();
  ASSERT_EQ(StopAndClose(), MEDIA_OK);

  {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    fake.m_stEncStats.uiImageWidth = 640;
    fake.m_stEncStats.uiImageHeight = 480;
  }
  ASSERT_EQ(OpenAndStart(), MEDIA_OK);
  EXPECT_TRUE(WaitFor([this] { return SessionEncResolution() == "VGA"; }, 4000));
  ExpectStreaming();
  ASSERT_EQ(StopAndClose(), MEDIA_OK);
}

TEST_F(MmvMediaFlowTest, CaptureFunctionWaitingForAFrameDoesNotHoldTheClose) {
  ASSERT_EQ(OpenAndStart(), MEDIA_OK);
  ASSERT_TRUE(WaitFor([] { return g_uiPulls.load() >= 2; }, 4000));
  g_bBlockPull = 1;
  ASSERT_TRUE(WaitFor([] { return g_uiBlockedPulls.load() >= 1; }, 4000));
  // The pull thread sits in the capture function: the stop and close still complete, and so
  // does a new stream on the same session.
  EXPECT_EQ(StopAndClose(), MEDIA_OK);
  g_bBlockPull = 0;
  ASSERT_EQ(OpenAndStart(), MEDIA_OK);
  ExpectStreaming();
  // The same with the stream left running: the session's deletion closes the channel.
  const uint32_t uiBlocked = g_uiBlockedPulls.load();
  const size_t uiDeletes = fake.CallsNamed("VXE_V_Encoder_Delete").size();
  g_bBlockPull = 1;
  ASSERT_TRUE(WaitFor([uiBlocked] { return g_uiBlockedPulls.load() > uiBlocked; }, 4000));
  EXPECT_EQ(MEDIA_DeleteSession(m_uiSession), MEDIA_OK);
  EXPECT_TRUE(
      WaitFor([&] { return fake.CallsNamed("VXE_V_Encoder_Delete").size() > uiDeletes; }, 8000));
  g_bBlockPull = 0;
}

}  // namespace
