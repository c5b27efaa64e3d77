// The capturer's frame path: pushed pictures (pixel-buffer references and converted raw
// formats) reach the registered consumer on the capture thread, only the newest waiting picture
// is delivered, every pushed reference is released exactly once, and the capture thread ends
// when the capturer is deleted.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_packet_util.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/transport/thread_names.h"
#include "engine/transport/wrappers/process_thread.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;

constexpr int kCaptureId = 4097;
constexpr auto kWait = std::chrono::seconds(5);

// Records every delivered picture; may keep the pixel-buffer reference, or hold the capture
// thread in its first delivery until released.
class RecordingConsumer : public ViEFrameCallback {
 public:
  struct Seen {
    std::thread::id thread;
    uint32_t width;
    uint32_t height;
    uint32_t rawType;
    CVPixelBufferRef buffer;
    std::vector<uint8_t> bytes;
    int64_t renderTimeMs;
    uint64_t timeStamp;
  };

  explicit RecordingConsumer(bool bKeepReference = false) : m_bKeep(bKeepReference) {}
  ~RecordingConsumer() override {
    for (CVPixelBufferRef pRef : m_kept)
      CVBufferRelease(pRef);
  }

  int DeliverFrame(int, VideoFrame &stFrame, int, const unsigned *, int *) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    Seen seen{std::this_thread::get_id(), stFrame._width,        stFrame._height,
              stFrame._rawType,           stFrame.PixelBuffer(), {},
              stFrame._renderTimeMs,      stFrame._timeStamp};
    if (!stFrame.IsPixelBufferFrame() && stFrame._buffer != nullptr) {
      seen.bytes.assign(stFrame._buffer, stFrame._buffer + stFrame._length);
    }
    if (m_bKeep && stFrame.IsPixelBufferFrame()) m_kept.push_back(stFrame.TakePixelBuffer());
    m_seen.push_back(std::move(seen));
    m_cond.notify_all();
    if (m_bHold && m_seen.size() == 1) {
      m_bHolding = true;
      m_cond.notify_all();
      m_cond.wait_for(lock, kWait, [this] { return !m_bHold; });
      m_bHolding = false;
    }
    return 0;
  }
  void DelayChanged(int, int) override {}
  void GetEncRealSetFrameRate(int &iRate) override { iRate = 0; }
  int GetPreferedFrameSettings(int &, int &, int &) override { return -1; }
  void ProviderDestroyed(int) override {}

  bool WaitFor(size_t uiCount) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, kWait, [&] { return m_seen.size() >= uiCount; });
  }
  void HoldFirst() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHold = true;
  }
  bool WaitHolding() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, kWait, [&] { return m_bHolding; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHold = false;
    m_cond.notify_all();
  }
  std::vector<Seen> SeenFrames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Seen> m_seen;
  std::vector<CVPixelBufferRef> m_kept;
  bool m_bKeep;
  bool m_bHold = false;
  bool m_bHolding = false;
};

// The capture threads of this process, by their system name (other threads of the process may
// come and go meanwhile), once there are iWant of them or after a bounded wait.
int ProcessThreadsSettledAt(int iWant) {
  return vxe_engine::ThreadsNamedSettledAt("ViECaptureThread", iWant);
}

// Waits (bounded) until the buffer has the given number of owners; true when it has.
bool WaitRetainCount(CVPixelBufferRef pRef, uint32_t uiCount) {
  for (int i = 0; i < 300 && CVPixelBufferGetRetainCount(pRef) != uiCount; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return CVPixelBufferGetRetainCount(pRef) == uiCount;
}

CaptureCapability PixelBufferCapability(uint32_t uiWidth, uint32_t uiHeight) {
  CaptureCapability stCap;
  stCap.width = uiWidth;
  stCap.height = uiHeight;
  stCap.rawType = kVideoPixelBuffer;
  stCap.dataLength = VideoFrame::kReferenceBytes;
  return stCap;
}

// A raw I420 picture of uiWidth x uiHeight held in picture.
CaptureCapability I420Capability(uint32_t uiWidth, uint32_t uiHeight,
                                 const std::vector<uint8_t> &picture) {
  CaptureCapability stCap;
  stCap.width = uiWidth;
  stCap.height = uiHeight;
  stCap.rawType = kVideoI420;
  stCap.dataLength = static_cast<uint32_t>(picture.size());
  return stCap;
}

class CapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pThread = ProcessThread::CreateProcessThread();
    ASSERT_NE(m_pThread, nullptr);
    m_pCapturer = ViECapturer::CreateViECapture(kCaptureId, 0, nullptr, 0, *m_pThread, nullptr, 0);
    ASSERT_NE(m_pCapturer, nullptr);
  }
  void TearDown() override {
    delete m_pCapturer;
    ProcessThread::DestroyProcessThread(m_pThread);
  }
  CVPixelBufferRef NewBuffer() {
    CVPixelBufferRef pRef = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(64, 32, kCVPixelFormatType_32BGRA, &pRef), kCVReturnSuccess);
    return pRef;
  }
  // Pushes one reference to pRef (the caller's extra retain stands for the pushed reference).
  int PushReference(CVPixelBufferRef pRef) {
    CVPixelBufferRetain(pRef);
    uint8_t aucData[8];
    memcpy(aucData, &pRef, sizeof(pRef));
    const int iResult =
        m_pCapturer->ViECaptureIncomingFrame(aucData, PixelBufferCapability(64, 32));
    if (iResult != 0) CVBufferRelease(pRef);  // refused: the reference stayed ours
    return iResult;
  }

  // Consumers live in the fixture so that they outlive the capturer even when a test stops early.
  RecordingConsumer &NewConsumer(bool bKeep = false) {
    m_consumers.push_back(std::make_unique<RecordingConsumer>(bKeep));
    return *m_consumers.back();
  }

  std::vector<std::unique_ptr<RecordingConsumer>> m_consumers;
  ProcessThread *m_pThread = nullptr;
  ViECapturer *m_pCapturer = nullptr;
};

TEST_F(CapturerTest, StartStopCodesAndNotStartedPushIsIgnored) {
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  CVPixelBufferRef pRef = NewBuffer();
  EXPECT_FALSE(m_pCapturer->Started());
  EXPECT_EQ(PushReference(pRef), 1);  // before Start: ignored, the reference stays the caller's
  EXPECT_EQ(CVPixelBufferGetRetainCount(pRef), 1u);
  EXPECT_EQ(m_pCapturer->Start(), 0);
  EXPECT_EQ(m_pCapturer->Start(), 0);  // already started
  EXPECT_TRUE(m_pCapturer->Started());
  EXPECT_EQ(PushReference(pRef), 0);
  ASSERT_TRUE(consumer.WaitFor(1));
  EXPECT_EQ(m_pCapturer->Stop(), 0);
  EXPECT_FALSE(m_pCapturer->Started());
  EXPECT_EQ(PushReference(pRef), 1);
  EXPECT_TRUE(WaitRetainCount(pRef, 1u));  // the capturer released its reference
  const auto seen = consumer.SeenFrames();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());  // delivered on the capture thread
  EXPECT_EQ(seen[0].buffer, pRef);
  EXPECT_EQ(seen[0].rawType, static_cast<uint32_t>(kVideoPixelBuffer));
  EXPECT_EQ(seen[0].width, 64u);
  EXPECT_EQ(seen[0].height, 32u);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pRef), 1u);  // the capturer released its reference
  CVBufferRelease(pRef);
}

TEST_F(CapturerTest, ExternalDeviceRefusesCaptureModuleSettings) {
  EXPECT_EQ(m_pCapturer->EnableCVO(1), -1);
  EXPECT_EQ(m_pCapturer->CurrentDeviceName(), nullptr);
  CaptureState stState;
  EXPECT_EQ(m_pCapturer->CurrentCaptureState(&stState), -1);
  RecordingConsumer &consumer = NewConsumer();
  EXPECT_EQ(m_pCapturer->DeregisterFrameCallback(nullptr), -1);
  EXPECT_EQ(m_pCapturer->DeregisterFrameCallback(&consumer), -1);  // not registered
}

// Each way a pushed reference can end: it is released exactly once in every one.
enum class Ending {
  kConsumerKeeps,
  kConsumerLeaves,
  kNoConsumer,
  kReplacedWhileWaiting,
  kWaitingAtDelete,
  kShortData
};
struct EndingCase {
  const char *pszName;
  Ending eEnding;
};
const EndingCase kEndings[] = {
    {"ConsumerKeeps", Ending::kConsumerKeeps},
    {"ConsumerLeaves", Ending::kConsumerLeaves},
    {"NoConsumer", Ending::kNoConsumer},
    {"ReplacedWhileWaiting", Ending::kReplacedWhileWaiting},
    {"WaitingAtDelete", Ending::kWaitingAtDelete},
    {"ShortData", Ending::kShortData},
};

class CapturerReferenceTest : public CapturerTest,
                              public ::testing::WithParamInterface<EndingCase> {};

TEST_P(CapturerReferenceTest, EveryPushedReferenceIsReleasedOnce) {
  const Ending eEnding = GetParam().eEnding;
  auto pConsumer = std::make_unique<RecordingConsumer>(eEnding == Ending::kConsumerKeeps);
  if (eEnding != Ending::kNoConsumer) {
    ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, pConsumer.get()), 0);
  }
  ASSERT_EQ(m_pCapturer->Start(), 0);
  CVPixelBufferRef pFirst = NewBuffer();
  CVPixelBufferRef pSecond = NewBuffer();
  switch (eEnding) {
    case Ending::kConsumerKeeps:
    case Ending::kConsumerLeaves:
      ASSERT_EQ(PushReference(pFirst), 0);
      ASSERT_TRUE(pConsumer->WaitFor(1));
      EXPECT_TRUE(WaitRetainCount(pFirst, eEnding == Ending::kConsumerKeeps ? 2u : 1u));
      break;
    case Ending::kNoConsumer:
      ASSERT_EQ(PushReference(pFirst), 0);
      EXPECT_TRUE(WaitRetainCount(pFirst, 1u));
      break;
    case Ending::kReplacedWhileWaiting: {
      // Hold the thread in a delivery of a third buffer, then push two: the first is replaced.
      pConsumer->HoldFirst();
      CVPixelBufferRef pHeld = NewBuffer();
      ASSERT_EQ(PushReference(pHeld), 0);
      ASSERT_TRUE(pConsumer->WaitHolding());
      ASSERT_EQ(PushReference(pFirst), 0);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pFirst), 2u);
      ASSERT_EQ(PushReference(pSecond), 0);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pFirst), 1u);  // released when replaced
      pConsumer->Release();
      ASSERT_TRUE(pConsumer->WaitFor(2));
      EXPECT_TRUE(WaitRetainCount(pHeld, 1u));
      EXPECT_TRUE(WaitRetainCount(pSecond, 1u));
      CVBufferRelease(pHeld);
      break;
    }
    case Ending::kWaitingAtDelete:
      pConsumer->HoldFirst();
      ASSERT_EQ(PushReference(pSecond), 0);
      ASSERT_TRUE(pConsumer->WaitHolding());
      ASSERT_EQ(PushReference(pFirst), 0);  // waits behind the held delivery
      pConsumer->Release();
      delete m_pCapturer;  // may deliver it first or release it waiting: once either way
      m_pCapturer = nullptr;
      EXPECT_EQ(CVPixelBufferGetRetainCount(pFirst), 1u);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pSecond), 1u);
      break;
    case Ending::kShortData: {
      CVPixelBufferRetain(pFirst);
      uint8_t aucData[8];
      memcpy(aucData, &pFirst, sizeof(pFirst));
      CaptureCapability stCap = PixelBufferCapability(64, 32);
      stCap.dataLength = 7;
      EXPECT_EQ(m_pCapturer->ViECaptureIncomingFrame(aucData, stCap), -1);
      EXPECT_EQ(m_pCapturer->ViECaptureIncomingFrame(nullptr, PixelBufferCapability(64, 32)), -1);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pFirst), 2u);  // refused: still the caller's
      CVBufferRelease(pFirst);
      break;
    }
  }
  delete m_pCapturer;
  m_pCapturer = nullptr;
  pConsumer.reset();  // a kept reference goes with the consumer
  EXPECT_EQ(CVPixelBufferGetRetainCount(pFirst), 1u);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pSecond), 1u);
  CVBufferRelease(pFirst);
  CVBufferRelease(pSecond);
}

INSTANTIATE_TEST_SUITE_P(Endings, CapturerReferenceTest, ::testing::ValuesIn(kEndings),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(CapturerTest, OnlyTheNewestWaitingPictureIsDelivered) {
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  consumer.HoldFirst();
  // Three I420 pictures whose first luma byte names them.
  const uint32_t uiW = 16, uiH = 8;
  std::vector<uint8_t> picture(uiW * uiH * 3 / 2, 0);
  const CaptureCapability stCap = I420Capability(uiW, uiH, picture);
  picture[0] = 1;
  ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(picture.data(), stCap), 0);
  ASSERT_TRUE(consumer.WaitHolding());
  picture[0] = 2;
  ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(picture.data(), stCap), 0);
  picture[0] = 3;
  ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(picture.data(), stCap), 0);
  consumer.Release();
  ASSERT_TRUE(consumer.WaitFor(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // no third delivery follows
  const auto seen = consumer.SeenFrames();
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_FALSE(seen[0].bytes.empty());
  ASSERT_FALSE(seen[1].bytes.empty());
  EXPECT_EQ(seen[0].bytes[0], 1);
  EXPECT_EQ(seen[1].bytes[0], 3);
}

// Pictures handed over faster than one a millisecond, as the first ones after a stall are, each
// get a time stamp of their own: two pictures with one stamp would be joined by a receiver.
TEST_F(CapturerTest, PicturesHandedOverBackToBackGetStampsOfTheirOwn) {
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  CVPixelBufferRef pRef = NewBuffer();
  const uint32_t uiW = 16, uiH = 8;
  std::vector<uint8_t> picture(uiW * uiH * 3 / 2, 128);
  const CaptureCapability stCap = I420Capability(uiW, uiH, picture);
  // Pixel-buffer and converted pictures in turn, each pushed once the last one is delivered.
  constexpr size_t kPictures = 40;
  const int64_t llBeforeMs = ViEWallClockMs();
  for (size_t i = 0; i < kPictures; ++i) {
    if (i % 2 == 0) {
      ASSERT_EQ(PushReference(pRef), 0);
    } else {
      ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(picture.data(), stCap), 0);
    }
    ASSERT_TRUE(consumer.WaitFor(i + 1));
  }
  const int64_t llAfterMs = ViEWallClockMs();
  const auto seen = consumer.SeenFrames();
  ASSERT_EQ(seen.size(), kPictures);
  EXPECT_GE(seen.front().renderTimeMs, llBeforeMs);
  for (size_t i = 0; i < kPictures; ++i) {
    EXPECT_EQ(seen[i].timeStamp, static_cast<uint64_t>(seen[i].renderTimeMs) * 90) << i;
    if (i > 0) {
      EXPECT_GT(seen[i].renderTimeMs, seen[i - 1].renderTimeMs) << i;
    }
  }
  // Moved on by at most a millisecond a picture from the clock.
  EXPECT_LE(seen.back().renderTimeMs, llAfterMs + static_cast<int64_t>(kPictures));
  ASSERT_TRUE(WaitRetainCount(pRef, 1));
  CVBufferRelease(pRef);
}

// Converted formats with every rotation. Expected pixels come from the geometry alone: the
// capturer turns by 90 degrees anticlockwise for rotation 90 and clockwise for 270.
struct ConversionCase {
  const char *pszName;
  uint32_t uiRawType;
  RotateCapturedFrame eRotation;
};
const ConversionCase kConversions[] = {
    {"I420_0", kVideoI420, RotateCapturedFrame_0},
    {"I420_90", kVideoI420, RotateCapturedFrame_90},
    {"I420_180", kVideoI420, RotateCapturedFrame_180},
    {"I420_270", kVideoI420, RotateCapturedFrame_270},
    {"NV12_0", kVideoNV12, RotateCapturedFrame_0},
    {"NV12_90", kVideoNV12, RotateCapturedFrame_90},
    {"NV12_180", kVideoNV12, RotateCapturedFrame_180},
    {"NV12_270", kVideoNV12, RotateCapturedFrame_270},
    {"ARGB_0", kVideoARGB, RotateCapturedFrame_0},
    {"ARGB_90", kVideoARGB, RotateCapturedFrame_90},
    {"ARGB_180", kVideoARGB, RotateCapturedFrame_180},
    {"ARGB_270", kVideoARGB, RotateCapturedFrame_270},
};

class CapturerConversionTest : public CapturerTest,
                               public ::testing::WithParamInterface<ConversionCase> {};

constexpr uint32_t kW = 32;
constexpr uint32_t kH = 16;

// Source coordinates of output pixel (x, y) for a W x H source.
void SourceOf(RotateCapturedFrame eRotation, uint32_t x, uint32_t y, uint32_t *pX, uint32_t *pY) {
  switch (eRotation) {
    case RotateCapturedFrame_90:
      *pX = kW - 1 - y;
      *pY = x;
      break;  // anticlockwise
    case RotateCapturedFrame_180:
      *pX = kW - 1 - x;
      *pY = kH - 1 - y;
      break;
    case RotateCapturedFrame_270:
      *pX = y;
      *pY = kH - 1 - x;
      break;  // clockwise
    default:
      *pX = x;
      *pY = y;
      break;
  }
}

uint8_t Luma(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>(16 + x * 5 + y * 11);
}

TEST_P(CapturerConversionTest, DeliversTheTurnedI420Picture) {
  const ConversionCase &c = GetParam();
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->SetRotateCapturedFrames(c.eRotation), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  std::vector<uint8_t> src;
  if (c.uiRawType == kVideoARGB) {
    // Bytes B, G, R, A: the left half white, the right half black.
    src.resize(kW * kH * 4);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x) {
        const uint8_t v = x < kW / 2 ? 255 : 0;
        uint8_t *p = &src[(y * kW + x) * 4];
        p[0] = p[1] = p[2] = v;
        p[3] = 255;
      }
    }
  } else {
    src.resize(kW * kH * 3 / 2);
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < kW; ++x)
        src[y * kW + x] = Luma(x, y);
    }
    // Chroma: U = 100 + column index of the 2x2 block, V = 200 - row index (planar for I420,
    // interleaved U V for NV12).
    for (uint32_t y = 0; y < kH / 2; ++y) {
      for (uint32_t x = 0; x < kW / 2; ++x) {
        const uint8_t u = static_cast<uint8_t>(100 + x);
        const uint8_t v = static_cast<uint8_t>(200 - y);
        if (c.uiRawType == kVideoI420) {
          src[kW * kH + y * (kW / 2) + x] = u;
          src[kW * kH * 5 / 4 + y * (kW / 2) + x] = v;
        } else {
          src[kW * kH + y * kW + 2 * x] = u;
          src[kW * kH + y * kW + 2 * x + 1] = v;
        }
      }
    }
  }
  CaptureCapability stCap;
  stCap.width = kW;
  stCap.height = kH;
  stCap.rawType = c.uiRawType;
  stCap.dataLength = static_cast<uint32_t>(src.size());
  ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(src.data(), stCap), 0);
  ASSERT_TRUE(consumer.WaitFor(1));
  const auto seen = consumer.SeenFrames();
  const bool bQuarter =
      c.eRotation == RotateCapturedFrame_90 || c.eRotation == RotateCapturedFrame_270;
  const uint32_t uiOutW = bQuarter ? kH : kW;
  const uint32_t uiOutH = bQuarter ? kW : kH;
  EXPECT_EQ(seen[0].width, uiOutW);
  EXPECT_EQ(seen[0].height, uiOutH);
  EXPECT_EQ(seen[0].rawType, static_cast<uint32_t>(kVideoI420));
  ASSERT_EQ(seen[0].bytes.size(), static_cast<size_t>(kW * kH * 3 / 2));
  const std::vector<uint8_t> &out = seen[0].bytes;
  for (uint32_t y = 0; y < uiOutH; ++y) {
    for (uint32_t x = 0; x < uiOutW; ++x) {
      uint32_t sx = 0, sy = 0;
      SourceOf(c.eRotation, x, y, &sx, &sy);
      SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
      if (c.uiRawType == kVideoARGB) {
        const int iExpected = sx < kW / 2 ? 235 : 16;  // BT.601 video range white / black
        ASSERT_NEAR(out[y * uiOutW + x], iExpected, 2);
      } else {
        ASSERT_EQ(out[y * uiOutW + x], Luma(sx, sy));
      }
    }
  }
  if (c.uiRawType != kVideoARGB) {
    // One chroma sample per 2x2 block: its source block follows the same turn.
    const uint32_t uiCW = uiOutW / 2, uiCH = uiOutH / 2;
    for (uint32_t y = 0; y < uiCH; ++y) {
      for (uint32_t x = 0; x < uiCW; ++x) {
        uint32_t sx = 0, sy = 0;
        SourceOf(c.eRotation, 2 * x, 2 * y, &sx, &sy);
        SCOPED_TRACE(testing::Message() << "chroma x " << x << " y " << y);
        ASSERT_EQ(out[uiOutW * uiOutH + y * uiCW + x], 100 + sx / 2);
        ASSERT_EQ(out[uiOutW * uiOutH * 5 / 4 + y * uiCW + x], 200 - sy / 2);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, CapturerConversionTest, ::testing::ValuesIn(kConversions),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(CapturerTest, RefusedRawPicturesAreNotDelivered) {
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  std::vector<uint8_t> data(64 * 32 * 4, 0);
  struct Refusal {
    const char *pszName;
    uint32_t w, h, raw, len;
  } const kRefusals[] = {
      {"OneByteShort", 64, 32, kVideoI420, 64 * 32 * 3 / 2 - 1},
      {"ZeroWidth", 0, 32, kVideoI420, 100},
      {"HugeSize", 0x10000, 0x10000, kVideoI420, 0xFFFFFFFFu},
      {"NoConverter", 64, 32, kVideoMJPEG, 64 * 32 * 4},
  };
  for (const Refusal &r : kRefusals) {
    SCOPED_TRACE(r.pszName);
    CaptureCapability stCap;
    stCap.width = r.w;
    stCap.height = r.h;
    stCap.rawType = r.raw;
    stCap.dataLength = r.len;
    EXPECT_EQ(m_pCapturer->ViECaptureIncomingFrame(data.data(), stCap), -1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(consumer.SeenFrames().empty());
}

// A hook that answers with lengths and sizes of its own.
class AnsweringHook : public DataHook {
 public:
  AnsweringHook(uint32_t uiLength, uint32_t uiWidth, uint32_t uiHeight)
      : m_uiLength(uiLength), m_uiWidth(uiWidth), m_uiHeight(uiHeight) {}
  void OutputHookData(HookParams *p) override {
    seenSize = p->size;
    seenLength = p->length;
    p->length = m_uiLength;
    p->width = m_uiWidth;
    p->height = m_uiHeight;
  }
  uint32_t seenSize = 0, seenLength = 0;

 private:
  uint32_t m_uiLength, m_uiWidth, m_uiHeight;
};

class CountingFir : public CapFirFrame {
 public:
  void NotifyCapFirFrame() override { ++count; }
  std::atomic<int> count{0};
};

TEST_F(CapturerTest, HooksAnswersAreCheckedAndSizeChangesAreNotified) {
  RecordingConsumer &consumer = NewConsumer();
  CountingFir fir;
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->RegisterCapFirFrame(fir), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  std::vector<uint8_t> pic(16 * 8 * 3 / 2, 7);
  const CaptureCapability stCap = I420Capability(16, 8, pic);
  struct HookCase {
    const char *pszName;
    uint32_t len, w, h;
    uint32_t expectLen, expectW, expectH;
  } const kCases[] = {
      {"LengthBeyondBuffer", 0xFFFF, 8, 8, 192, 16, 8},  // ignored entirely
      {"SizeThatDoesNotFit", 192, 64, 64, 192, 16, 8},   // length kept, size kept
      {"SmallerPictureThatFits", 96, 8, 8, 96, 8, 8},    // taken
  };
  int iDelivered = 0;
  for (const HookCase &c : kCases) {
    SCOPED_TRACE(c.pszName);
    AnsweringHook hook(c.len, c.w, c.h);
    ASSERT_EQ(m_pCapturer->RegisterCapDataHook(hook), 0);
    ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(pic.data(), stCap), 0);
    ASSERT_TRUE(consumer.WaitFor(++iDelivered));
    ASSERT_EQ(m_pCapturer->DeregisterCapDataHook(), 0);
    EXPECT_EQ(hook.seenLength, 192u);
    EXPECT_GE(hook.seenSize, 192u);  // the real capacity
    const auto seen = consumer.SeenFrames().back();
    EXPECT_EQ(seen.bytes.size(), c.expectLen);
    EXPECT_EQ(seen.width, c.expectW);
    EXPECT_EQ(seen.height, c.expectH);
  }
  // 16x8 first, then 8x8: two notices; after Stop and Start the first picture counts again.
  // The notice follows the delivery on the capture thread.
  for (int i = 0; i < 100 && fir.count.load() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fir.count.load(), 2);
  ASSERT_EQ(m_pCapturer->Stop(), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(pic.data(), stCap), 0);
  ASSERT_TRUE(consumer.WaitFor(++iDelivered));
  for (int i = 0; i < 100 && fir.count.load() < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // and no further notice
  EXPECT_EQ(fir.count.load(), 3);
  ASSERT_EQ(m_pCapturer->DeregisterCapFirFrame(), 0);
}

TEST_F(CapturerTest, OddSizesStayInsideTheirBuffers) {
  // Odd sides with every rotation: the conversions read and write only the packed sizes (the
  // sanitizer build checks both sides).
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  size_t uiDelivered = 0;
  for (uint32_t uiRaw : {uint32_t{kVideoI420}, uint32_t{kVideoNV12}, uint32_t{kVideoARGB}}) {
    for (RotateCapturedFrame eRotation : {RotateCapturedFrame_0, RotateCapturedFrame_90,
                                          RotateCapturedFrame_180, RotateCapturedFrame_270}) {
      SCOPED_TRACE(testing::Message() << "raw " << uiRaw << " rotation " << eRotation);
      ASSERT_EQ(m_pCapturer->SetRotateCapturedFrames(eRotation), 0);
      const uint32_t uiW = 33, uiH = 17;
      const size_t uiBytes = uiRaw == kVideoARGB ? uiW * uiH * 4 : uiW * uiH * 12 / 8;
      std::vector<uint8_t> data(uiBytes, 0x55);
      CaptureCapability stCap;
      stCap.width = uiW;
      stCap.height = uiH;
      stCap.rawType = uiRaw;
      stCap.dataLength = static_cast<uint32_t>(data.size());
      if (m_pCapturer->ViECaptureIncomingFrame(data.data(), stCap) == 0) {
        ASSERT_TRUE(consumer.WaitFor(++uiDelivered));
      }
    }
  }
  EXPECT_EQ(uiDelivered, 12u);  // odd sizes are converted, not refused
}

// Regression: for an odd side the 32-bit conversion wrote chroma rows of the rounded-up half
// width into planes laid out for the rounded-down one, so the last U row ran into the first V
// row. A uniform colour must give one U and one V value in every sample of the packed planes.
TEST_F(CapturerTest, OddSizedArgbKeepsEachChromaPlaneApart) {
  RecordingConsumer &consumer = NewConsumer();
  ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(m_pCapturer->Start(), 0);
  struct SizeCase {
    uint32_t uiW, uiH;
    RotateCapturedFrame eRotation;
  };
  const SizeCase kSizes[] = {{33, 17, RotateCapturedFrame_0},   {33, 16, RotateCapturedFrame_0},
                             {32, 17, RotateCapturedFrame_0},   {33, 17, RotateCapturedFrame_90},
                             {33, 17, RotateCapturedFrame_180}, {31, 18, RotateCapturedFrame_270}};
  size_t uiDelivered = 0;
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE(testing::Message() << c.uiW << "x" << c.uiH << " rotation " << c.eRotation);
    ASSERT_EQ(m_pCapturer->SetRotateCapturedFrames(c.eRotation), 0);
    // Bytes B, G, R, A: pure red, whose U and V lie far apart (BT.601: U 90, V 240).
    std::vector<uint8_t> src(static_cast<size_t>(c.uiW) * c.uiH * 4);
    for (size_t i = 0; i < src.size(); i += 4) {
      src[i] = 0;
      src[i + 1] = 0;
      src[i + 2] = 255;
      src[i + 3] = 255;
    }
    CaptureCapability stCap;
    stCap.width = c.uiW;
    stCap.height = c.uiH;
    stCap.rawType = kVideoARGB;
    stCap.dataLength = static_cast<uint32_t>(src.size());
    ASSERT_EQ(m_pCapturer->ViECaptureIncomingFrame(src.data(), stCap), 0);
    ASSERT_TRUE(consumer.WaitFor(++uiDelivered));
    const auto seen = consumer.SeenFrames();
    const auto &stFrame = seen.back();
    const uint32_t w = stFrame.width, h = stFrame.height;
    const size_t uiLuma = static_cast<size_t>(w) * h,
                 uiChroma = static_cast<size_t>(w / 2) * (h / 2);
    ASSERT_GE(stFrame.bytes.size(), uiLuma + 2 * uiChroma);
    for (size_t i = 0; i < uiChroma; ++i) {
      SCOPED_TRACE(testing::Message() << "chroma sample " << i);
      ASSERT_NEAR(stFrame.bytes[uiLuma + i], 90, 2);
      ASSERT_NEAR(stFrame.bytes[uiLuma + uiChroma + i], 240, 2);
    }
  }
}

TEST_F(CapturerTest, ReportsMissingCaptureDataEveryFiveSeconds) {
  // 51 empty waits of 100 ms make one report; nothing is pushed here.
  for (int i = 0; i < 90 && m_pCapturer->NoDataReports() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(m_pCapturer->NoDataReports(), 1u);
}

// Each reading is 40 ms after the one before, so the module's rate limit keeps every picture.
std::atomic<int64_t> g_llClockMs{1000000};
int64_t SteppingClock() {
  return g_llClockMs.fetch_add(40);
}

// A capturer over a capture module (which it takes over and destroys with itself), one consumer.
class CapturerOverModule : public ::testing::Test {
 protected:
  void SetUp() override {
    channel::SetProcessingClock(SteppingClock);
    m_pThread = ProcessThread::CreateProcessThread();
    ASSERT_NE(m_pThread, nullptr);
    m_pModule = VideoCaptureModule::Create(kCaptureId, m_pExternal);
    ASSERT_NE(m_pModule, nullptr);
    m_pCapturer = ViECapturer::CreateViECapture(kCaptureId, 0, *m_pModule, *m_pThread);
    ASSERT_NE(m_pCapturer, nullptr);
    ASSERT_EQ(m_pCapturer->RegisterFrameCallback(1, &m_consumer), 0);
    m_stCap.width = 16;
    m_stCap.height = 8;
    m_stCap.rawType = kVideoI420;
    m_stCap.surfType = 0;
  }
  void TearDown() override {
    delete m_pCapturer;
    ProcessThread::DestroyProcessThread(m_pThread);
    channel::SetProcessingClock(nullptr);
  }

  RecordingConsumer m_consumer;
  ProcessThread *m_pThread = nullptr;
  VideoCaptureExternal *m_pExternal = nullptr;
  VideoCaptureModule *m_pModule = nullptr;
  ViECapturer *m_pCapturer = nullptr;
  VideoCaptureCapability m_stCap;
};

TEST_F(CapturerOverModule, ModulePicturesAreDeliveredByTheCaptureThread) {
  EXPECT_EQ(m_pCapturer->GetVideoCaptureModule(), m_pModule);
  EXPECT_EQ(m_pCapturer->Start(), -1);  // the module cannot start a camera
  std::vector<uint8_t> pic(16 * 8 * 3 / 2, 0);
  for (size_t i = 0; i < pic.size(); ++i)
    pic[i] = static_cast<uint8_t>(i * 3);
  ASSERT_EQ(
      m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), m_stCap, 0, 5000, 0),
      0);
  ASSERT_TRUE(m_consumer.WaitFor(1));
  const auto seen = m_consumer.SeenFrames();
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());
  EXPECT_EQ(seen[0].width, 16u);
  EXPECT_EQ(seen[0].height, 8u);
  EXPECT_EQ(seen[0].bytes, pic);
}

// A platform picture object that counts its owners.
class CountingSurface : public VideoSurface {
 public:
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  std::atomic<int> refs{1};
};

TEST_F(CapturerOverModule, SurfacePicturesAreReleasedOnceAndBorrowedOnesNever) {
  CountingSurface owned;
  CountingSurface borrowed;
  m_stCap.surfType = 2;
  m_stCap.surface = &owned;
  owned.AddRef();  // the reference handed to the module
  ASSERT_EQ(m_pExternal->IncomingFrame(nullptr, 0, m_stCap, 0, 7000, 0), 0);
  ASSERT_TRUE(m_consumer.WaitFor(1));
  for (int i = 0; i < 300 && owned.refs.load() != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(owned.refs.load(), 1);
  m_stCap.surfType = 4;
  m_stCap.surface = &borrowed;
  ASSERT_EQ(m_pExternal->IncomingFrame(nullptr, 0, m_stCap, 0, 8000, 0), 0);
  ASSERT_TRUE(m_consumer.WaitFor(2));
  // Pixels again after a surface: the frame is usable for conversion once more.
  std::vector<uint8_t> pic(16 * 8 * 3 / 2, 5);
  m_stCap.surfType = 0;
  m_stCap.surface = nullptr;
  ASSERT_EQ(
      m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), m_stCap, 0, 9000, 0),
      0);
  ASSERT_TRUE(m_consumer.WaitFor(3));
  delete m_pCapturer;
  m_pCapturer = nullptr;
  EXPECT_EQ(owned.refs.load(), 1);
  EXPECT_EQ(borrowed.refs.load(), 1);
  EXPECT_EQ(m_consumer.SeenFrames()[2].bytes, pic);
}

TEST(CapturerLifetime, CaptureThreadEndsAtDelete) {
  ProcessThread *pThread = ProcessThread::CreateProcessThread();
  ASSERT_NE(pThread, nullptr);
  // A capture thread that an earlier test joined may still be listed.
  const int iBefore = ProcessThreadsSettledAt(0);
  ASSERT_GE(iBefore, 0);
  ViECapturer *pCapturer =
      ViECapturer::CreateViECapture(kCaptureId, 0, nullptr, 0, *pThread, nullptr, 0);
  ASSERT_NE(pCapturer, nullptr);
  EXPECT_EQ(ProcessThreadsSettledAt(iBefore + 1), iBefore + 1);
  // A slow consumer inside a delivery while the capturer is deleted from another thread.
  RecordingConsumer consumer;
  consumer.HoldFirst();
  ASSERT_EQ(pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(pCapturer->Start(), 0);
  std::vector<uint8_t> pic(16 * 8 * 3 / 2, 1);
  const CaptureCapability stCap = I420Capability(16, 8, pic);
  ASSERT_EQ(pCapturer->ViECaptureIncomingFrame(pic.data(), stCap), 0);
  ASSERT_TRUE(consumer.WaitHolding());
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    consumer.Release();
  });
  delete pCapturer;  // waits for the delivery to return, then joins the thread
  releaser.join();
  EXPECT_EQ(ProcessThreadsSettledAt(iBefore), iBefore);
  ProcessThread::DestroyProcessThread(pThread);
}

TEST(CapturerLifetime, PushesFromAnotherThreadWhileDeliveringAndDeleting) {
  ProcessThread *pThread = ProcessThread::CreateProcessThread();
  ViECapturer *pCapturer =
      ViECapturer::CreateViECapture(kCaptureId, 0, nullptr, 0, *pThread, nullptr, 0);
  ASSERT_NE(pCapturer, nullptr);
  RecordingConsumer consumer(true);
  ASSERT_EQ(pCapturer->RegisterFrameCallback(1, &consumer), 0);
  ASSERT_EQ(pCapturer->Start(), 0);
  CVPixelBufferRef pRef = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(16, 16, kCVPixelFormatType_32BGRA, &pRef), kCVReturnSuccess);
  std::atomic<int> iAccepted{0};
  std::thread pusher([&] {
    for (int i = 0; i < 300; ++i) {
      CVPixelBufferRetain(pRef);
      uint8_t aucData[8];
      memcpy(aucData, &pRef, sizeof(pRef));
      if (pCapturer->ViECaptureIncomingFrame(aucData, PixelBufferCapability(16, 16)) == 0) {
        ++iAccepted;
      } else {
        CVBufferRelease(pRef);
      }
      if (i == 150) pCapturer->Stop();
      if (i == 200) pCapturer->Start();
    }
  });
  pusher.join();
  EXPECT_GT(iAccepted.load(), 0);
  EXPECT_TRUE(consumer.WaitFor(1));  // the last accepted picture is still on its way
  delete pCapturer;
  // Every reference the consumer did not keep is gone; the kept ones go with the consumer.
  EXPECT_EQ(CVPixelBufferGetRetainCount(pRef), 1u + consumer.SeenFrames().size());
  ProcessThread::DestroyProcessThread(pThread);
  CVBufferRelease(pRef);  // the kept references go with the consumer
}

}  // namespace
}  // namespace vxe_engine
