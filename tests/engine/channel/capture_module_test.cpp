// The capture module's screen-picture input, its periodic work (start image, no-picture alarm,
// frame-rate report) and the target frame rate its requesters set, on hand-driven clocks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "engine/channel/core/video_capture_impl.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/transport/wrappers/engine_clock.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;

// Every delivered frame and report, copied out.
class Sink : public VideoCaptureDataCallback, public VideoCaptureFeedBack {
 public:
  struct Seen {
    uint32_t uiCodec, uiW, uiH;
    std::vector<uint8_t> bytes;
    uint64_t ullTimeStamp;
    int64_t llRenderMs, llCaptureUs;
    uint16_t usRotation;
    uint32_t uiMeta;
  };
  void OnIncomingCapturedFrame(int, VideoFrame &f, uint32_t uiCodec) override {
    frames.push_back({uiCodec, f._width, f._height,
                      std::vector<uint8_t>(f._buffer, f._buffer + f._length), f._timeStamp,
                      f._renderTimeMs, f._captureTimeUs, f._rotation, f._isMetaData});
  }
  int capGetEncFrameRate(int &iRate) override {
    iRate = 0;
    return 0;
  }
  void IncomingFrameRemind(int &, VFrameInfo &) override {}
  void OnCaptureFrameRate(int, uint32_t uiRate) override { rates.push_back(uiRate); }
  void OnNoPictureAlarm(int, CaptureAlarm eAlarm) override { alarms.push_back(eAlarm); }

  std::vector<Seen> frames;
  std::vector<uint32_t> rates;
  std::vector<CaptureAlarm> alarms;
};

class StepClock : public EngineClock {
 public:
  int64_t NowNs() const override { return m_llNs.load(); }
  void AdvanceMs(int64_t llMs) { m_llNs.fetch_add(llMs * 1000000); }

 private:
  std::atomic<int64_t> m_llNs{5000000000};
};

// The decimators' clock, moved by hand.
std::atomic<int64_t> g_llProcessingMs{7000000};
int64_t ProcessingMs() {
  return g_llProcessingMs.load();
}

class CaptureModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEngineClock(&m_clock);
    channel::SetProcessingClock(ProcessingMs);
    m_pModule = new VideoCaptureImpl(9);
    ASSERT_TRUE(m_pModule->Valid());
    m_pModule->RegisterCaptureDataCallback(m_sink);
    m_pModule->RegisterCaptureCallback(m_sink);
  }
  void TearDown() override {
    delete m_pModule;
    channel::SetProcessingClock(nullptr);
    SetEngineClock(nullptr);
  }
  static VideoCaptureCapability Raw(uint32_t w, uint32_t h, int64_t llCaptureUs = 0) {
    VideoCaptureCapability c;
    c.width = w;
    c.height = h;
    c.rawType = kVideoI420;
    c.surfType = 0;
    c.captureTimeUs = llCaptureUs;
    return c;
  }
  // A 16x16 I420 picture whose bytes all hold the value.
  // Screen pictures 40 ms apart on the decimators' clock, so that none is dropped for its rate.
  int32_t Screen(std::vector<uint8_t> &data, int32_t iLength, const VideoCaptureCapability &c,
                 int64_t llRenderMs, int iMeta) {
    g_llProcessingMs.fetch_add(40);
    return m_pModule->IncomingScreenCaptureFrame(data.data(), iLength, c, llRenderMs, iMeta);
  }
  int32_t Picture(uint8_t ucValue, int64_t llRenderMs) {
    std::vector<uint8_t> pic(16 * 16 * 3 / 2, ucValue);
    return m_pModule->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), Raw(16, 16), 0,
                                    llRenderMs, 0);
  }

  StepClock m_clock;
  Sink m_sink;
  VideoCaptureImpl *m_pModule = nullptr;
};

TEST_F(CaptureModuleFixture, ScreenPicturesAreHandedOnAsTheyCame) {
  std::vector<uint8_t> data(100);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i);
  // Not a whole I420 picture of its size: a screen picture is not converted.
  ASSERT_EQ(0, Screen(data, 100, Raw(320, 180, 123456), 4000, 1));
  ASSERT_EQ(1u, m_sink.frames.size());
  const Sink::Seen &a = m_sink.frames[0];
  EXPECT_EQ(kCaptureCodecRaw, a.uiCodec);
  EXPECT_EQ(data, a.bytes);
  EXPECT_EQ(320u, a.uiW);
  EXPECT_EQ(180u, a.uiH);
  EXPECT_EQ(4000, a.llRenderMs);
  EXPECT_EQ(4000u * 90u, a.ullTimeStamp);
  EXPECT_EQ(123456, a.llCaptureUs);
  EXPECT_EQ(1u, a.uiMeta);
  EXPECT_EQ(0u, a.usRotation) << "no orientation without CVO";

  // The same render time again: dropped with 0.
  EXPECT_EQ(0, Screen(data, 100, Raw(320, 180), 4000, 0));
  EXPECT_EQ(1u, m_sink.frames.size());

  // With CVO the module's rotation travels as the frame's orientation: code 15 is 90 degrees.
  ASSERT_EQ(0, m_pModule->EnableCVO(1));
  ASSERT_EQ(0, m_pModule->SetCaptureRotation(15, 1));
  ASSERT_EQ(0, Screen(data, 60, Raw(320, 180), 4033, 0));
  ASSERT_EQ(2u, m_sink.frames.size());
  EXPECT_EQ(90u, m_sink.frames[1].usRotation);
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 60), m_sink.frames[1].bytes);
  ASSERT_EQ(0, m_pModule->SetCaptureRotation(5, 1));  // -90 degrees goes out as 270
  ASSERT_EQ(0, Screen(data, 60, Raw(320, 180), 4066, 0));
  ASSERT_EQ(3u, m_sink.frames.size());
  EXPECT_EQ(270u, m_sink.frames[2].usRotation);

  VXE_V_CAP_VIE_CHR_STATISTICS stStats;
  ASSERT_EQ(0, m_pModule->GetChrCapStatistics(&stStats));
  EXPECT_EQ(4u, stStats.ullFrameCount) << "the dropped arrival counts too";
}

TEST_F(CaptureModuleFixture, StartImageRepeatsOnlyWhileNoPictureComes) {
  VideoFrame image;
  const std::vector<uint8_t> pixels(16 * 16 * 3 / 2, 0xAB);
  ASSERT_EQ(0, image.CopyBuffer(pixels.data(), static_cast<uint32_t>(pixels.size())));
  image._width = image._height = 16;
  ASSERT_EQ(0, m_pModule->SetDeviceImage(image, 10));  // every 100 ms
  EXPECT_EQ(100, m_pModule->TimeUntilNextProcess());
  m_clock.AdvanceMs(99);
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_TRUE(m_sink.frames.empty()) << "99 ms: not yet";
  m_clock.AdvanceMs(1);
  ASSERT_EQ(0, m_pModule->Process());
  ASSERT_EQ(1u, m_sink.frames.size());
  EXPECT_EQ(kCaptureCodecRaw, m_sink.frames[0].uiCodec);
  EXPECT_EQ(pixels, m_sink.frames[0].bytes);
  // A picture arrives: the next start image waits a whole interval after it.
  m_clock.AdvanceMs(50);
  ASSERT_EQ(0, Picture(0x11, 9000));
  ASSERT_EQ(2u, m_sink.frames.size());
  m_clock.AdvanceMs(60);
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_EQ(2u, m_sink.frames.size()) << "110 ms after the last start image, 60 after the picture";
  EXPECT_EQ(40, m_pModule->TimeUntilNextProcess());
  m_clock.AdvanceMs(40);
  ASSERT_EQ(0, m_pModule->Process());
  ASSERT_EQ(3u, m_sink.frames.size());
  EXPECT_EQ(pixels, m_sink.frames[2].bytes);
}

TEST_F(CaptureModuleFixture, NoPictureAlarmIsRaisedAndClearedOncePerChange) {
  ASSERT_EQ(0, m_pModule->EnableNoPictureAlarm(true));
  ASSERT_EQ(0, m_pModule->Process());
  m_clock.AdvanceMs(1001);  // the reference is taken a second after the last one
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_TRUE(m_sink.alarms.empty());
  m_clock.AdvanceMs(10);
  ASSERT_EQ(0, m_pModule->Process());
  ASSERT_EQ(1u, m_sink.alarms.size());
  EXPECT_EQ(AlarmRaised, m_sink.alarms[0]);
  m_clock.AdvanceMs(10);
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_EQ(1u, m_sink.alarms.size()) << "raised once";
  ASSERT_EQ(0, Picture(0x22, 9100));
  ASSERT_EQ(0, m_pModule->Process());
  ASSERT_EQ(2u, m_sink.alarms.size());
  EXPECT_EQ(AlarmCleared, m_sink.alarms[1]);
  // Pictures stop again.
  m_clock.AdvanceMs(1001);
  ASSERT_EQ(0, m_pModule->Process());
  m_clock.AdvanceMs(10);
  ASSERT_EQ(0, m_pModule->Process());
  ASSERT_EQ(3u, m_sink.alarms.size());
  EXPECT_EQ(AlarmRaised, m_sink.alarms[2]);
  // Switched off: no further change is told.
  ASSERT_EQ(0, m_pModule->EnableNoPictureAlarm(false));
  ASSERT_EQ(0, Picture(0x23, 9200));
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_EQ(3u, m_sink.alarms.size());
}

TEST_F(CaptureModuleFixture, FrameRateIsReportedAboutEverySecondWhileSwitchedOn) {
  ASSERT_EQ(0, m_pModule->EnableFrameRateCallback(true));
  for (int i = 0; i < 10; ++i) {  // ten pictures 100 ms apart: 10 a second
    ASSERT_EQ(0, Picture(0x33, 10000 + i * 100));
    if (i < 9) g_llProcessingMs.fetch_add(100);
  }
  m_clock.AdvanceMs(1000);
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_TRUE(m_sink.rates.empty()) << "1000 ms is not more than 1000.999 ms";
  m_clock.AdvanceMs(1);
  ASSERT_EQ(0, m_pModule->Process());
  ASSERT_EQ(1u, m_sink.rates.size());
  EXPECT_EQ(10u, m_sink.rates[0]);
  ASSERT_EQ(0, m_pModule->EnableFrameRateCallback(false));
  m_clock.AdvanceMs(1100);
  ASSERT_EQ(0, m_pModule->Process());
  EXPECT_EQ(1u, m_sink.rates.size()) << "switched off";
}

TEST_F(CaptureModuleFixture, TargetFrameRateIsTheLargestRequest) {
  const int iStart = m_pModule->TargetFrameRate();
  m_pModule->SetTargetFramerate(1, 15);
  EXPECT_EQ(15, m_pModule->TargetFrameRate());
  m_pModule->SetTargetFramerate(2, 25);
  EXPECT_EQ(25, m_pModule->TargetFrameRate());
  m_pModule->SetTargetFramerate(1, 10);  // a smaller request replaces its own only
  EXPECT_EQ(25, m_pModule->TargetFrameRate());
  m_pModule->SetTargetFramerate(2, 0);  // removing the 25 request leaves the other
  EXPECT_EQ(10, m_pModule->TargetFrameRate());
  m_pModule->SetTargetFramerate(1, 0);  // no request left: the decimator keeps its target
  EXPECT_EQ(10, m_pModule->TargetFrameRate());
  EXPECT_NE(0, iStart);
}

}  // namespace
}  // namespace vxe_engine
