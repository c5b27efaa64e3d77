// The frame-pull thread's hold on its channel against the recording engine: a capture function
// that waits for its next frame does not hold the stop, and when it returns after the channel was
// freed its frame is given back untouched by the channel; the empty-header sends of a data channel
// never use a socket record that a close frees. Runs under ASan and TSan.
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "mmv/mmv_test_util.h"
#include "shims/cv_pixel_buffer.h"

namespace {

constexpr uint64_t kParts = MMV_PART_LOCAL_VIDEO | MMV_PART_CAPTURE;

std::atomic<uint32_t> g_bBlock{0};      // the capture function waits while this is set
std::atomic<uint32_t> g_uiInBlock{0};   // a pull is waiting
std::atomic<uint32_t> g_uiReturned{0};  // pulls that returned

// Hands out a new pixel buffer per pull; while g_bBlock is set it first waits for it (20 s at
// most), as a source with no new frame does.
int BlockingPull(uint8_t *pucBuf, int *piWidth, int *piHeight) {
  if (g_bBlock.load() != 0) {
    g_uiInBlock.store(1);
    for (int i = 0; i < 2000 && g_bBlock.load() != 0; ++i)
      (void)PLAX_SleepMs(10);
    g_uiInBlock.store(0);
  }
  int iRet = 0;
  if (MmvHandOutBuffer(pucBuf)) {
    *piWidth = 16;
    *piHeight = 16;
    iRet = static_cast<int>(sizeof(CVPixelBufferRef));
  }
  g_uiReturned.fetch_add(1);
  return iRet;
}

// A source with no frame: the data channel sends the empty RTP header each pass.
std::atomic<uint32_t> g_uiEmptyPulls{0};
int NoFrame(uint8_t *, int *piWidth, int *piHeight) {
  g_uiEmptyPulls.fetch_add(1);
  *piWidth = 0;
  *piHeight = 0;
  return 0;
}

bool WaitUntil(const std::function<bool()> &done, int iMaxMs) {
  for (int i = 0; i < iMaxMs / 5 && !done(); ++i)
    (void)PLAX_SleepMs(5);
  return done();
}

class MmvPullLifetimeTest : public MmvTest {
 protected:
  void SetUp() override {
    MmvTest::SetUp();
    g_bBlock = 0;
    g_uiInBlock = 0;
    g_uiReturned = 0;
    g_uiEmptyPulls = 0;
  }
  void TearDown() override {
    g_bBlock = 0;
    DeleteChannelThreads();
    MmvTest::TearDown();
    MmvReleaseBuffers();
  }
  uint32_t InputFrames() {
    std::lock_guard<std::mutex> lock(fake.m_mutex);
    return fake.m_uiInputFrames;
  }
};

TEST_F(MmvPullLifetimeTest, CaptureFunctionWaitingForItsFrameOutlivesTheFreedChannel) {
  void *hMmv = nullptr;  // freed by the test, not kept by the fixture
  ASSERT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  stParams.stDevice.ulDeviceId = reinterpret_cast<uintptr_t>(&BlockingPull);
  ASSERT_EQ(MMVOpenWithSwitch(hMmv, &stParams, kParts), MMV_OK);
  ASSERT_EQ(MMVStartWithSwitch(hMmv, kParts), MMV_OK);
  ASSERT_TRUE(WaitUntil([this] { return InputFrames() >= 2; }, 5000));
  g_bBlock = 1;
  ASSERT_TRUE(WaitUntil([] { return g_uiInBlock.load() != 0; }, 5000));

  // The stop gives up on the waiting thread; the channel closes and is freed meanwhile.
  ASSERT_EQ(MMVStopWithSwitch(hMmv, kParts), MMV_OK);
  EXPECT_EQ(g_uiInBlock.load(), 1u);  // still inside the capture function
  EXPECT_EQ(pstMmv->bCaptureThreadValid, 0u);
  EXPECT_TRUE(MmvLogHas("err>capture thread did not end"));
  const uint32_t uiFrames = InputFrames();
  ASSERT_EQ(MMVCloseWithSwitch(hMmv, static_cast<uint32_t>(kParts)), MMV_OK);
  ASSERT_EQ(MMVCloseChannel(hMmv), MMV_OK);
  ASSERT_EQ(CheckInstance(pstMmv), 0);

  // The frame it comes back with is released, not pushed, and the channel is not touched.
  const uint32_t uiReturned = g_uiReturned.load();
  g_bBlock = 0;
  ASSERT_TRUE(WaitUntil([uiReturned] { return g_uiReturned.load() > uiReturned; }, 5000));
  EXPECT_TRUE(WaitUntil([] { return MmvBuffersHeldElsewhere() == 0; }, 5000));
  EXPECT_EQ(InputFrames(), uiFrames);
  EXPECT_TRUE(WaitUntil([] { return MmvLogHas("MMVActiveCapture leave"); }, 5000));
}

TEST_F(MmvPullLifetimeTest, EmptyHeadersStopWhenACloseFreesTheSockets) {
  MmvLoopbackPeer peer;
  ASSERT_TRUE(peer.IsOpen());
  auto Received = [&peer](int iWaitMs) {
    uint8_t aucBuf[64];
    return peer.Receive(iWaitMs, aucBuf, sizeof(aucBuf)) == 12 && aucBuf[0] == 0x80 &&
           aucBuf[1] == 0x78;
  };

  // A data channel with sockets of its own whose source has no frames.
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  (void)snprintf(stParams.stTrans.acLocalAddr, MMV_ADDR_LEN, "127.0.0.2");
  (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "127.0.0.1");
  stParams.stTrans.usRemotePort = peer.Port();
  stParams.stDevice.ulDeviceId = reinterpret_cast<uintptr_t>(&NoFrame);
  stParams.stDevice.pfnVelAuxSend = 0;
  stParams.stEncoder.bVelAuxCodec = 0;
  stParams.enMediaType = MMV_AUX;
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, kParts), MMV_OK);
  ASSERT_EQ(pstMmv->enCaptureType, MMV_CAPTURE_DATA);
  ASSERT_NE(pstMmv->pstMediaSocket, nullptr);
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kParts), MMV_OK);
  ASSERT_TRUE(Received(2000));

  // Closing the remote side closes the channel's sockets while the pull thread sends.
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, MMV_PART_REMOTE_VIDEO), MMV_OK);
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);
  while (Received(0)) {
  }
  const uint32_t uiPulls = g_uiEmptyPulls.load();
  ASSERT_TRUE(WaitUntil([uiPulls] { return g_uiEmptyPulls.load() >= uiPulls + 3; }, 5000));
  EXPECT_FALSE(Received(0));  // the pull thread still runs, and sends nothing
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kParts), MMV_OK);
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, static_cast<uint32_t>(kParts)), MMV_OK);
}

}  // namespace
