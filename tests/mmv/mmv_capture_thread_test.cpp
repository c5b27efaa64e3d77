// The frame-pull thread of the projection channel against the recording engine: frames pulled
// from a test capture function and pushed into the engine's capture at the encoder frame rate,
// pixel-buffer references of dropped frames released, and start, stop and close racing a slow
// capture function. Counts have generous bounds; nothing is asserted about speed.
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "mmv/mmv_test_util.h"
#include "shims/cv_pixel_buffer.h"

namespace {

// The test source: each pull hands over one new pixel buffer, of which the test keeps a reference
// of its own (MmvHandOutBuffer).
std::atomic<uint32_t> g_uiPulls{0};
std::atomic<int> g_iWidth{1920};
std::atomic<int> g_iHeight{1080};
std::atomic<uint32_t> g_uiBlockMs{0};
std::atomic<uint32_t> g_uiInPull{0};
std::atomic<int> g_iResult{0};  // when not 0, what the pull returns instead of the length

int PullPixelBuffer(uint8_t *pucBuf, int *piWidth, int *piHeight) {
  g_uiInPull.store(1);
  if (g_uiBlockMs.load() != 0) (void)PLAX_SleepMs(g_uiBlockMs.load());
  g_uiPulls.fetch_add(1);
  if (pucBuf == nullptr || piWidth == nullptr || piHeight == nullptr) {
    g_uiInPull.store(0);
    return 0;
  }
  if (!MmvHandOutBuffer(pucBuf)) {
    g_uiInPull.store(0);
    return 0;
  }
  *piWidth = g_iWidth.load();
  *piHeight = g_iHeight.load();
  g_uiInPull.store(0);
  const int iForced = g_iResult.load();
  return iForced != 0 ? iForced : static_cast<int>(sizeof(CVPixelBufferRef));
}

// Buffers still held by someone besides the test; releases the test's references.
size_t LeakedAndRelease() {
  const size_t uiLeaked = MmvBuffersHeldElsewhere();
  MmvReleaseBuffers();
  return uiLeaked;
}

class MmvPullTest : public MmvTest {
 public:
  void SetUp() override {
    MmvTest::SetUp();
    g_uiPulls = 0;
    g_iWidth = 1920;
    g_iHeight = 1080;
    g_uiBlockMs = 0;
    g_iResult = 0;
  }
  void TearDown() override {
    DeleteChannelThreads();
    MmvTest::TearDown();
    EXPECT_EQ(LeakedAndRelease(), 0u);
  }
  MMVChannelInstance *OpenProjection() {
    MMVChannelInstance *pstMmv = NewChannel();
    tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
    (void)snprintf(stParams.stTrans.acLocalAddr, MMV_ADDR_LEN, "127.0.0.1");
    (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "127.0.0.2");
    stParams.stDevice.ulDeviceId = reinterpret_cast<uintptr_t>(&PullPixelBuffer);
    if (MMVOpenWithSwitch(pstMmv, &stParams, kParts) != MMV_OK) return nullptr;
    return pstMmv;
  }
  static bool WaitFor(const std::atomic<uint32_t> &uiCount, uint32_t uiWant, uint32_t uiWaitMs) {
    for (uint32_t i = 0; i < uiWaitMs / 10 && uiCount.load() < uiWant; ++i)
      (void)PLAX_SleepMs(10);
    return uiCount.load() >= uiWant;
  }
  uint32_t InputFrames() {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    return fake.m_uiInputFrames;
  }
  static constexpr uint64_t kParts = MMV_PART_LOCAL_VIDEO | MMV_PART_CAPTURE;
};

TEST_F(MmvPullTest, PullsAtTheEncoderRateAndHandsEveryReferenceOn) {
  MMVChannelInstance *pstMmv = OpenProjection();
  ASSERT_NE(pstMmv, nullptr);
  const uint64_t ulStart = PLAX_GetSystemTime();
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  ASSERT_TRUE(WaitFor(g_uiPulls, 15, 10000));
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  const uint64_t ulRunMs = PLAX_GetSystemTime() - ulStart;
  const uint32_t uiPulls = g_uiPulls.load();
  EXPECT_EQ(pstMmv->bCaptureThreadValid, 0u);  // joined
  (void)PLAX_SleepMs(60);
  EXPECT_EQ(g_uiPulls.load(), uiPulls);  // nothing pulled once stopped
  // Paced to 30 fps: never more pulls than the run allows (generous), every pull delivered.
  EXPECT_LE(uiPulls, ulRunMs * 30 / 1000 * 2 + 5);
  EXPECT_EQ(InputFrames(), uiPulls);
  {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    EXPECT_EQ(fake.m_stLastInput.uiWidth, 1920u);
    EXPECT_EQ(fake.m_stLastInput.uiHeight, 1080u);
  }
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
  EXPECT_EQ(pstMmv->pstNetWorker, nullptr);
  EXPECT_EQ(LeakedAndRelease(), 0u);
}

// A frame whose size shrank and whose length does not match is dropped; its reference must not
// stay behind.
TEST_F(MmvPullTest, RegressionDroppedFrameReleasesItsPixelBuffer) {
  MMVChannelInstance *pstMmv = OpenProjection();
  ASSERT_NE(pstMmv, nullptr);
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  ASSERT_TRUE(WaitFor(g_uiPulls, 3, 5000));
  g_iWidth = 640;
  g_iHeight = 360;
  const uint32_t uiAt = g_uiPulls.load();
  ASSERT_TRUE(WaitFor(g_uiPulls, uiAt + 3, 5000));
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  EXPECT_TRUE(MmvLogHas("err>callback not match,len 8, 640 x 360"));
  EXPECT_LT(InputFrames(), g_uiPulls.load());  // one was dropped
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
  EXPECT_EQ(LeakedAndRelease(), 0u);
}

// A reference handed over is released whatever length the capture function returns with it: a
// negative one (an app's length of 2^31 or more cast to int) is not "nothing pulled".
TEST_F(MmvPullTest, RegressionReferenceWithANegativeLengthIsReleased) {
  MMVChannelInstance *pstMmv = OpenProjection();
  ASSERT_NE(pstMmv, nullptr);
  g_iResult = -2147483647 - 1;
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  ASSERT_TRUE(WaitFor(g_uiPulls, 4, 5000));
  g_iResult = -1;
  const uint32_t uiAt = g_uiPulls.load();
  ASSERT_TRUE(WaitFor(g_uiPulls, uiAt + 3, 5000));
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  EXPECT_EQ(InputFrames(), 0u);  // nothing delivered
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
  EXPECT_EQ(LeakedAndRelease(), 0u);
}

TEST_F(MmvPullTest, StopAndCloseRacingASlowCaptureFunction) {
  for (int iRound = 0; iRound < 3; ++iRound) {
    SCOPED_TRACE(iRound);
    g_uiBlockMs = 0;
    MMVChannelInstance *pstMmv = OpenProjection();
    ASSERT_NE(pstMmv, nullptr);
    ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
    ASSERT_TRUE(WaitFor(g_uiPulls, 2, 5000));
    g_uiBlockMs = iRound == 0 ? 1000 : 300;
    for (int i = 0; i < 300 && g_uiInPull.load() == 0; ++i)
      (void)PLAX_SleepMs(5);
    if (iRound == 2) {
      // Close without a stop first: the close stops the thread itself.
      ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
    } else {
      ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
      ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);  // restart at once
      ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
      ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
    }
    EXPECT_EQ(pstMmv->bCaptureThreadValid, 0u);
    EXPECT_EQ(pstMmv->hCapture, nullptr);
  }
  g_uiBlockMs = 0;
}

}  // namespace

namespace {

struct SentPacket {
  std::vector<uint8_t> bytes;
  uint32_t uiTimeStamp;
  uint32_t uiWidth;
};
std::mutex g_sentMutex;
std::vector<SentPacket> g_sent;
std::atomic<uint32_t> g_uiSendBlockMs{0};
std::atomic<int> g_iSendResult{0};

int SendVelAux(uint8_t *pucPkt, uint32_t uiLen, MMVVelAuxFrameInfo *pstInfo, void *pvContext) {
  if (g_uiSendBlockMs.load() != 0) (void)PLAX_SleepMs(g_uiSendBlockMs.load());
  std::lock_guard<std::mutex> lock(g_sentMutex);
  g_sent.push_back(
      {std::vector<uint8_t>(pucPkt, pucPkt + uiLen), pstInfo->uiTimeStamp, pstInfo->uiWidth});
  EXPECT_EQ(pvContext, nullptr);
  return g_iSendResult.load();
}

std::vector<SentPacket> Sent() {
  std::lock_guard<std::mutex> lock(g_sentMutex);
  return g_sent;
}

class MmvHookTest : public MmvPullTest {
 public:
  void SetUp() override {
    MmvPullTest::SetUp();
    std::lock_guard<std::mutex> lock(g_sentMutex);
    g_sent.clear();
    g_uiSendBlockMs = 0;
    g_iSendResult = 0;
  }
  MMVChannelInstance *OpenWithSend() {
    MMVChannelInstance *pstMmv = NewChannel();
    tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
    (void)snprintf(stParams.stTrans.acLocalAddr, MMV_ADDR_LEN, "127.0.0.1");
    (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "127.0.0.2");
    stParams.stDevice.ulDeviceId = reinterpret_cast<uintptr_t>(&PullPixelBuffer);
    stParams.stDevice.pfnVelAuxSend = reinterpret_cast<uintptr_t>(&SendVelAux);
    if (MMVOpenWithSwitch(pstMmv, &stParams, kParts) != MMV_OK) return nullptr;
    return pstMmv;
  }
  // One packet through the hook the module registered, as the engine's sending thread would.
  void EnginePacket(MMVChannelInstance *pstMmv, uint8_t ucTag) {
    VXE_V_HOOK_CALLBACK pfnHook = nullptr;
    {
      std::lock_guard<std::mutex> lock(fake.m_mutex);
      pfnHook = fake.m_pfnHook;
    }
    ASSERT_NE(pfnHook, nullptr);
    uint8_t aucPkt[20] = {0x80, 0x60, 0, ucTag};
    _VXE_V_FRAME stFrame = {};
    stFrame.uiWidth = 1280;
    stFrame.uiHeight = 720;
    stFrame.pcData = aucPkt;
    stFrame.uiDataLen = sizeof(aucPkt);
    pfnHook(reinterpret_cast<uintptr_t>(pstMmv), VXE_V_HOOK_SEND, &stFrame);
  }
};

TEST_F(MmvHookTest, EveryPacketReachesTheSendFunctionWithItsTimeStamp) {
  MMVChannelInstance *pstMmv = OpenWithSend();
  ASSERT_NE(pstMmv, nullptr);
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  for (uint8_t i = 0; i < 3; ++i)
    EnginePacket(pstMmv, i);
  g_iSendResult = 1;  // a refused packet is logged; the stream goes on
  EnginePacket(pstMmv, 3);
  g_iSendResult = 0;
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  EnginePacket(pstMmv, 4);  // capture stopped: counted, not handed on
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  EnginePacket(pstMmv, 5);
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  const std::vector<SentPacket> sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  const uint32_t kStamps[] = {0, 9000, 18000, 27000, 45000};
  const uint8_t kTags[] = {0, 1, 2, 3, 5};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sent[i].uiTimeStamp, kStamps[i]);
    EXPECT_EQ(sent[i].uiWidth, 1280u);
    ASSERT_EQ(sent[i].bytes.size(), 20u);
    EXPECT_EQ(sent[i].bytes[3], kTags[i]);
  }
  EXPECT_TRUE(MmvLogHas("https send Vel AuxData err!"));
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
}

// The engine's sending thread blocks in a slow send function while the media task stops and
// closes the channel: neither side waits for the other.
TEST_F(MmvHookTest, StopAndCloseBesideASlowSendFunction) {
  MMVChannelInstance *pstMmv = OpenWithSend();
  ASSERT_NE(pstMmv, nullptr);
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  ASSERT_TRUE(WaitFor(g_uiPulls, 2, 5000));
  g_uiSendBlockMs = 1000;
  std::atomic<uint32_t> uiSent{0};
  PLAX_THREAD_T hEngine;
  struct Arg {
    MmvHookTest *pTest;
    MMVChannelInstance *pstMmv;
    std::atomic<uint32_t> *puiSent;
  } stArg = {this, pstMmv, &uiSent};
  ASSERT_EQ(PLAX_PthreadCreate(
                &hEngine, nullptr,
                [](void *pv) -> void * {
                  auto *p = static_cast<Arg *>(pv);
                  p->pTest->EnginePacket(p->pstMmv, 9);
                  p->puiSent->store(1);
                  return nullptr;
                },
                &stArg),
            0);
  (void)PLAX_SleepMs(100);  // the engine thread is inside the send function now
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  EXPECT_EQ(uiSent.load(), 0u);  // the stop did not wait for the send
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
  ASSERT_EQ(PLAX_PthreadJoin(hEngine, nullptr), 0);
  EXPECT_EQ(uiSent.load(), 1u);
  EXPECT_EQ(Sent().size(), 1u);
  EXPECT_EQ(pstMmv->bCaptureThreadValid, 0u);
}

}  // namespace
