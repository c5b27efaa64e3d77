// Frame fan-out: registration rules, single-consumer pass-through, one reused extra frame for
// several consumers, the queries, and the ownership of pixel-buffer references across a fan-out
// (the stand-in's retain counter; the ASan run checks for leaks and double releases). One test
// delivers while another thread changes the consumer set, for the TSan run.
#include "engine/channel/core/vie_frame_provider_base.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;

class TestProvider : public ViEFrameProviderBase {
 public:
  TestProvider() : ViEFrameProviderBase(4097, 1) {}
  int FrameCallbackChanged() override {
    ++m_iChanged;
    return 0;
  }
  std::atomic<int> m_iChanged{0};
};

// Records what it is given; optionally takes the pixel-buffer reference, changes its frame or
// writes a motion level.
class Consumer : public ViEFrameCallback {
 public:
  int DeliverFrame(int iId, VideoFrame &stFrame, int, const unsigned *, int *piMotion) override {
    ++m_iFrames;
    m_iLastId = iId;
    m_pLastFrame = &stFrame;
    m_uiLastRawType = stFrame._rawType;
    m_pSeenBuffer = stFrame.PixelBuffer();
    m_iSeenMotion = *piMotion;
    if (m_iWriteMotion >= 0) *piMotion = m_iWriteMotion;
    m_uiSeenTimeStamp = stFrame._timeStamp;
    if (m_bChangeFrame) stFrame._timeStamp = 12345;
    if (m_bTake) {
      CVPixelBufferRef pTaken = stFrame.TakePixelBuffer();
      if (pTaken != nullptr) m_taken.push_back(pTaken);
    }
    if (m_pDeregisterDuring != nullptr) m_pProvider->DeregisterFrameCallback(m_pDeregisterDuring);
    return 0;
  }
  void DelayChanged(int, int iDelay) override {
    ++m_iDelayCalls;
    m_iDelay = iDelay;
  }
  void GetEncRealSetFrameRate(int &iRate) override { iRate = m_iRate; }
  int GetPreferedFrameSettings(int &iWidth, int &iHeight, int &iRate) override {
    iWidth = m_iWidth;
    iHeight = m_iHeight;
    iRate = m_iRate;
    return m_iPreferResult;
  }
  void ProviderDestroyed(int iId) override { m_iDestroyedId = iId; }
  ~Consumer() override {
    for (CVPixelBufferRef p : m_taken)
      CVBufferRelease(p);
  }

  std::atomic<int> m_iFrames{0};
  int m_iLastId = 0;
  VideoFrame *m_pLastFrame = nullptr;
  uint32_t m_uiLastRawType = 0;
  CVPixelBufferRef m_pSeenBuffer = nullptr;
  int m_iSeenMotion = 0;
  int m_iWriteMotion = -1;
  uint64_t m_uiSeenTimeStamp = 0;
  bool m_bChangeFrame = false;
  bool m_bTake = false;
  std::vector<CVPixelBufferRef> m_taken;
  int m_iDelayCalls = 0;
  int m_iDelay = -1;
  int m_iRate = 0;
  int m_iWidth = 0;
  int m_iHeight = 0;
  int m_iPreferResult = 0;
  int m_iDestroyedId = 0;
  ViEFrameProviderBase *m_pProvider = nullptr;
  const ViEFrameCallback *m_pDeregisterDuring = nullptr;
};

CVPixelBufferRef NewPixelBuffer() {
  CVPixelBufferRef pBuffer = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(32, 32, kCVPixelFormatType_32BGRA, &pBuffer), kCVReturnSuccess);
  return pBuffer;
}

TEST(ChannelFrameProvider, RegistrationRules) {
  TestProvider stProvider;
  Consumer stA;
  EXPECT_EQ(stProvider.RegisterFrameCallback(1, nullptr), -1);
  EXPECT_EQ(stProvider.RegisterFrameCallback(7, &stA), 0);
  EXPECT_EQ(stA.m_iDelayCalls, 1);
  EXPECT_EQ(stA.m_iDelay, 0);
  EXPECT_EQ(stProvider.m_iChanged, 1);
  EXPECT_EQ(stProvider.RegisterFrameCallback(8, &stA), -1);  // second time: nothing called
  EXPECT_EQ(stA.m_iDelayCalls, 1);
  EXPECT_EQ(stProvider.m_iChanged, 1);
  EXPECT_EQ(stProvider.NumberOfRegistersFrameCallbacks(), 1);
  EXPECT_TRUE(stProvider.IsFrameCallbackRegistered(&stA));
  EXPECT_FALSE(stProvider.IsFrameCallbackRegistered(nullptr));

  Consumer stUnknown;
  EXPECT_EQ(stProvider.DeregisterFrameCallback(&stUnknown), -1);
  EXPECT_EQ(stProvider.DeregisterFrameCallback(nullptr), -1);
  EXPECT_EQ(stProvider.m_iChanged, 1);
  EXPECT_EQ(stProvider.DeregisterFrameCallback(&stA), 0);
  EXPECT_EQ(stProvider.m_iChanged, 2);
  EXPECT_FALSE(stProvider.IsFrameCallbackRegistered(&stA));
  EXPECT_EQ(stProvider.NumberOfRegistersFrameCallbacks(), 0);
}

TEST(ChannelFrameProvider, NoConsumerLeavesTheFrameWithTheCaller) {
  TestProvider stProvider;
  CVPixelBufferRef pBuffer = NewPixelBuffer();
  {
    VideoFrame stFrame;
    ASSERT_EQ(stFrame.SetPixelBuffer(pBuffer), 0);
    stProvider.DeliverFrame(stFrame, 0, nullptr);
    EXPECT_EQ(stFrame.PixelBuffer(), pBuffer);
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
  }
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  CVBufferRelease(pBuffer);
}

TEST(ChannelFrameProvider, SingleConsumerGetsTheCallersFrame) {
  Consumer stA;  // outlives the provider, which tells it when it goes
  TestProvider stProvider;
  stA.m_bChangeFrame = true;
  ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stA), 0);
  VideoFrame stFrame;
  stFrame._timeStamp = 5;
  stProvider.DeliverFrame(stFrame, 0, nullptr);
  EXPECT_EQ(stA.m_pLastFrame, &stFrame);
  EXPECT_EQ(stA.m_iLastId, 4097);
  EXPECT_EQ(stA.m_iSeenMotion, -1);
  EXPECT_EQ(stFrame._timeStamp, 12345u);  // the consumer's change reaches the caller's frame
}

TEST(ChannelFrameProvider, SeveralConsumersEachGetAFreshCopyAndShareTheMotionSlot) {
  Consumer stConsumers[3];
  TestProvider stProvider;
  for (Consumer &stC : stConsumers) {
    stC.m_bChangeFrame = true;
    ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stC), 0);
  }
  // The lowest address runs first; it writes the motion level the later ones see.
  Consumer *pFirst = &stConsumers[0];
  for (Consumer &stC : stConsumers) {
    if (&stC < pFirst) pFirst = &stC;
  }
  pFirst->m_iWriteMotion = 2;

  VideoFrame stFrame;
  stFrame._timeStamp = 5;
  stFrame._rawType = kVideoI420;
  ASSERT_EQ(stFrame.CopyBuffer(reinterpret_cast<const uint8_t *>("0123456789"), 10), 0);
  for (int iRound = 0; iRound < 3; ++iRound)
    stProvider.DeliverFrame(stFrame, 0, nullptr);

  VideoFrame *pExtra = stConsumers[0].m_pLastFrame;
  for (Consumer &stC : stConsumers) {
    EXPECT_EQ(stC.m_iFrames, 3);
    EXPECT_NE(stC.m_pLastFrame, &stFrame);
    EXPECT_EQ(stC.m_pLastFrame, pExtra);   // one reused extra frame
    EXPECT_EQ(stC.m_uiSeenTimeStamp, 5u);  // the previous change is not seen
    EXPECT_EQ(stC.m_uiLastRawType, static_cast<uint32_t>(kVideoUnknown));  // copy keeps 99
    if (&stC != pFirst) {
      EXPECT_EQ(stC.m_iSeenMotion, 2);
    }
  }
  EXPECT_EQ(pFirst->m_iSeenMotion, -1);
  EXPECT_EQ(stFrame._timeStamp, 5u);  // the caller's frame reached no consumer
}

// Several consumers of a pixel-buffer frame, the one extra frame reused for every copy: each copy
// holds a reference of its own, a consumer that takes it owns it, what the others leave is
// released when their call returns, and the caller's frame keeps its own reference throughout.
TEST(ChannelFrameProvider, FanOutOwnershipOfPixelBuffers) {
  constexpr int kFrames = 20;
  Consumer stTaker;
  Consumer stLeaver1;
  Consumer stLeaver2;
  stTaker.m_bTake = true;
  std::vector<CVPixelBufferRef> buffers;
  {
    TestProvider stProvider;
    ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stTaker), 0);
    ASSERT_EQ(stProvider.RegisterFrameCallback(2, &stLeaver1), 0);
    ASSERT_EQ(stProvider.RegisterFrameCallback(3, &stLeaver2), 0);
    VideoFrame stFrame;
    for (int i = 0; i < kFrames; ++i) {
      CVPixelBufferRef pBuffer = NewPixelBuffer();
      ASSERT_NE(pBuffer, nullptr);
      buffers.push_back(pBuffer);
      ASSERT_EQ(stFrame.SetPixelBuffer(pBuffer), 0);  // releases the previous frame's reference
      stProvider.DeliverFrame(stFrame, 0, nullptr);
      EXPECT_EQ(stLeaver1.m_pSeenBuffer, pBuffer);
      EXPECT_EQ(stLeaver2.m_pSeenBuffer, pBuffer);
      EXPECT_EQ(stLeaver1.m_uiLastRawType, static_cast<uint32_t>(kVideoPixelBuffer));
      // Ours, the caller frame's and the taker's.
      EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 3u) << "frame " << i;
      EXPECT_EQ(stFrame.PixelBuffer(), pBuffer);
    }
    ASSERT_EQ(static_cast<int>(stTaker.m_taken.size()), kFrames);
    stProvider.DeregisterFrameCallback(&stTaker);
    stProvider.DeregisterFrameCallback(&stLeaver1);
    stProvider.DeregisterFrameCallback(&stLeaver2);
  }
  // The provider and the caller's frame are gone; the taker still holds one of each.
  for (CVPixelBufferRef pBuffer : buffers) {
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    CVBufferRelease(pBuffer);
  }
}

// A single consumer that takes the reference leaves the caller's slot empty; one that does not
// leaves it with the caller.
TEST(ChannelFrameProvider, SingleConsumerOwnershipOfPixelBuffers) {
  CVPixelBufferRef pBuffer = NewPixelBuffer();
  for (bool bTake : {true, false}) {
    SCOPED_TRACE(bTake);
    Consumer stA;
    stA.m_bTake = bTake;
    TestProvider stProvider;
    ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stA), 0);
    {
      VideoFrame stFrame;
      ASSERT_EQ(stFrame.SetPixelBuffer(pBuffer), 0);
      stProvider.DeliverFrame(stFrame, 0, nullptr);
      EXPECT_EQ(stFrame.PixelBuffer(), bTake ? nullptr : pBuffer);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    }
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), bTake ? 2u : 1u);
    stProvider.DeregisterFrameCallback(&stA);
  }
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  CVBufferRelease(pBuffer);
}

TEST(ChannelFrameProvider, ConsumerMayDeregisterAnotherDuringDelivery) {
  Consumer stConsumers[3];
  TestProvider stProvider;
  for (Consumer &stC : stConsumers)
    ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stC), 0);
  Consumer *pLow = &stConsumers[0];
  Consumer *pHigh = &stConsumers[0];
  for (Consumer &stC : stConsumers) {
    if (&stC < pLow) pLow = &stC;
    if (&stC > pHigh) pHigh = &stC;
  }
  pLow->m_pProvider = &stProvider;
  pLow->m_pDeregisterDuring = pHigh;
  VideoFrame stFrame;
  stProvider.DeliverFrame(stFrame, 0, nullptr);
  EXPECT_EQ(pHigh->m_iFrames, 0);
  EXPECT_EQ(stProvider.NumberOfRegistersFrameCallbacks(), 2);
  int iReached = 0;
  for (Consumer &stC : stConsumers)
    iReached += stC.m_iFrames;
  EXPECT_EQ(iReached, 2);
}

TEST(ChannelFrameProvider, QueriesTakeTheMaximaOfConsumersThatAnswer) {
  TestProvider stProvider;
  int iW = -1;
  int iH = -1;
  int iR = -1;
  EXPECT_EQ(stProvider.GetBestFormat(iW, iH, iR), 0);
  EXPECT_EQ(iW, 0);
  EXPECT_EQ(iH, 0);
  EXPECT_EQ(iR, 0);
  int iRate = -1;
  EXPECT_EQ(stProvider.GetEncodeFrameRate(iRate), 0);
  EXPECT_EQ(iRate, 0);

  Consumer stA;
  stA.m_iWidth = 1280;
  stA.m_iHeight = 360;
  stA.m_iRate = 15;
  Consumer stB;
  stB.m_iWidth = 640;
  stB.m_iHeight = 720;
  stB.m_iRate = 30;
  Consumer stRefusing;  // cannot report: its large values count for nothing
  stRefusing.m_iWidth = 4000;
  stRefusing.m_iHeight = 4000;
  stRefusing.m_iRate = 10;
  stRefusing.m_iPreferResult = -1;
  for (Consumer *pC : {&stA, &stB, &stRefusing}) {
    ASSERT_EQ(stProvider.RegisterFrameCallback(1, pC), 0);
  }
  EXPECT_EQ(stProvider.GetBestFormat(iW, iH, iR), 0);
  EXPECT_EQ(iW, 1280);
  EXPECT_EQ(iH, 720);
  EXPECT_EQ(iR, 30);
  EXPECT_EQ(stProvider.GetEncodeFrameRate(iRate), 0);
  EXPECT_EQ(iRate, 30);
  for (Consumer *pC : {&stA, &stB, &stRefusing})
    stProvider.DeregisterFrameCallback(pC);
}

TEST(ChannelFrameProvider, DestructionTellsTheRemainingConsumers) {
  Consumer stA;
  Consumer stB;
  {
    TestProvider stProvider;
    ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stA), 0);
    ASSERT_EQ(stProvider.RegisterFrameCallback(2, &stB), 0);
    VideoFrame stFrame;
    stProvider.DeliverFrame(stFrame, 0, nullptr);  // makes the extra frame, freed with it
  }
  EXPECT_EQ(stA.m_iDestroyedId, 4097);
  EXPECT_EQ(stB.m_iDestroyedId, 4097);
}

// Delivery on one thread while another changes the consumer set and asks the queries; bounded.
TEST(ChannelFrameProvider, DeliveryWhileConsumersComeAndGo) {
  TestProvider stProvider;
  Consumer stSteady;
  stSteady.m_bTake = false;
  ASSERT_EQ(stProvider.RegisterFrameCallback(1, &stSteady), 0);
  Consumer stMoving;
  std::atomic<bool> bDone{false};
  CVPixelBufferRef pBuffer = NewPixelBuffer();
  std::thread deliverer([&] {
    VideoFrame stFrame;
    for (int i = 0; i < 2000; ++i) {
      if (stFrame.SetPixelBuffer(pBuffer) != 0) break;
      stProvider.DeliverFrame(stFrame, 0, nullptr);
    }
    bDone.store(true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < 100000 && !bDone.load() && std::chrono::steady_clock::now() < deadline; ++i) {
    EXPECT_EQ(stProvider.RegisterFrameCallback(2, &stMoving), 0);
    int iW = 0;
    int iH = 0;
    int iR = 0;
    stProvider.GetBestFormat(iW, iH, iR);
    EXPECT_TRUE(stProvider.IsFrameCallbackRegistered(&stMoving));
    EXPECT_EQ(stProvider.DeregisterFrameCallback(&stMoving), 0);
  }
  deliverer.join();
  stProvider.DeregisterFrameCallback(&stSteady);
  EXPECT_EQ(stSteady.m_iFrames.load(), 2000);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  CVBufferRelease(pBuffer);
}

}  // namespace
}  // namespace vxe_engine
