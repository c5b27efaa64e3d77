// The hardware driver over a scripted compression session: the Annex B layout of its output,
// the session properties, rates, time-outs, resets and re-creation; and the coding module's
// fall-back to the software encoder when no hardware session can be created.
#include <gtest/gtest.h>

#include "codec/h264/parser/parser_test_util.h"
#include "coding_test_util.h"
#include "engine/coding/codec_database.h"
#include "engine/coding/generic_encoder.h"
#include "engine/coding/h264_ioshard_channel.h"
#include "engine/coding/video_coding_module.h"
#include "fake_compression_session.h"

namespace {

using coding_test::RecordingTransport;
using namespace vxe_engine;

const std::string kSc4("\0\0\0\1", 4);
const std::string kSc3("\0\0\1", 3);

std::string Str(const std::vector<uint8_t> &v) {
  return std::string(v.begin(), v.end());
}

VideoCodec HardCodec(uint16_t usW, uint16_t usH) {
  VideoCodec c{};
  EXPECT_EQ(0, VideoCodingModule::Codec(kVideoCodecH264Hard, &c));
  c.width = usW;
  c.height = usH;
  c.startBitrate = 1500;
  c.maxBitrate = 3000;
  c.maxFramerate = 30;
  c.specific.h264.profile = 100;
  c.specific.h264.keyFrameMaxInterval = 60;
  return c;
}

// Records delivered frames; optionally marks them as a lost slice, as the tracker would.
class Sink : public EncodedImageCallback {
 public:
  int Encoded(EncodedImage &img, const CodecSpecificInfo *,
              const RTPFragmentationHeader *) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frames.push_back({VCMEncodedFrame::ConvertFrameType(img._frameType), img._timeStamp,
                        std::string(reinterpret_cast<const char *>(img._buffer), img._length), 0,
                        img._width, img._height});
    if (m_bMarkLost) img._sliceLost = 1;
    return 0;
  }
  int TranmistRawImage(const RawImage &) override { return 0; }
  int IsRecordNeedIDR() override { return 0; }
  std::vector<coding_test::SentFrame> Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
  }
  void MarkLost(bool b) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bMarkLost = b;
  }

 private:
  std::mutex m_mutex;
  std::vector<coding_test::SentFrame> m_frames;
  bool m_bMarkLost = false;
};

// One picture for the driver; the driver owns the reference when it answers 0.
int Submit(VideoEncoder &enc, uint32_t uiW, uint32_t uiH, VideoFrameType eKind = kDeltaFrame,
           uint32_t uiTs = 0) {
  CVPixelBufferRef pBuf = nullptr;
  CVPixelBufferCreate(uiW, uiH, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuf);
  uint8_t aucWord[sizeof(void *)];
  SetPixelBufferOf(aucWord, sizeof(aucWord), pBuf);
  RawImage img;
  img._buffer = aucWord;
  img._size = sizeof(aucWord);
  img._width = uiW;
  img._height = uiH;
  img._timeStamp = uiTs;
  img._rawType = kRawTypePixelBuffer;
  const int iRet = enc.Encode(img, nullptr, eKind, 0);
  if (iRet != 0) CVBufferRelease(pBuf);
  return iRet;
}

struct Driver {
  fake_vt::Installed fake;
  Sink sink;
  H264_Ioshard_Encoder_Channel channel;
  explicit Driver(const VideoCodec &c) {
    channel.RegisterEncodeCompleteCallback(&sink);
    EXPECT_EQ(0, channel.InitEncode(&c, 1, 1440, 0));
  }
  H264_Ioshard_Encoder_Driver &D() { return *channel.Driver(); }
};

void Script(std::initializer_list<fake_vt::Output> outputs) {
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  for (const auto &o : outputs)
    fake_vt::Get().script.push_back(o);
}

fake_vt::Output Units(std::vector<std::vector<uint8_t>> units, int iDepends = -2) {
  fake_vt::Output o;
  o.units = std::move(units);
  o.iDependsOnOthers = iDepends;
  return o;
}

fake_vt::Output Act(fake_vt::Action e) {
  fake_vt::Output o;
  o.eAction = e;
  return o;
}

int Creates() {
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  return fake_vt::Get().iCreates;
}

TEST(HardwareDriverTest, KeyFrameCarriesParameterSetsThenSlicesWithTheirStartCodes) {
  Driver d(HardCodec(640, 480));
  const std::vector<uint8_t> s1 = {0x65, 0x88, 0x84, 0x00, 0x10}, s2 = {0x65, 0x88, 0x80, 0x21};
  const std::vector<uint8_t> p1 = {0x41, 0x9A, 0x02}, p2 = {0x41, 0x9A, 0x03};
  Script({Units({s1, s2}), Units({p1, p2}), Units({p1})});
  ASSERT_EQ(0, Submit(d.channel, 640, 480, kKeyFrame, 1000));
  ASSERT_EQ(0, Submit(d.channel, 640, 480, kDeltaFrame, 4000));
  ASSERT_EQ(0, Submit(d.channel, 640, 480, kDeltaFrame, 7000));
  const auto frames = d.sink.Frames();
  ASSERT_EQ(3u, frames.size());
  const fake_vt::State &s = fake_vt::Get();
  EXPECT_EQ(kSc4 + Str(s.sps) + kSc4 + Str(s.pps) + kSc4 + Str(s1) + kSc3 + Str(s2),
            frames[0].bytes);
  EXPECT_EQ(kVideoFrameKey, frames[0].eType);
  EXPECT_EQ(1000u, frames[0].uiTimeStamp);
  EXPECT_EQ(640u, frames[0].uiWidth);
  EXPECT_EQ(kSc4 + Str(p1) + kSc3 + Str(p2), frames[1].bytes);
  EXPECT_EQ(kVideoFrameRef, frames[1].eType);
  EXPECT_EQ(kSc4 + Str(p1), frames[2].bytes);
  ASSERT_EQ(3u, fake_vt::Get().submissions.size());
  EXPECT_EQ(1, fake_vt::Get().submissions[0].bForceKeyFrame);
  EXPECT_EQ(0, fake_vt::Get().submissions[1].bForceKeyFrame);
}

struct ProfileCase {
  uint32_t uiProfile;
  uint32_t uiCabac;
  int64_t llLevel;
  bool bEntropySet;
};

class HardwareProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(HardwareProfileTest, SessionPropertiesFollowTheSettings) {
  const ProfileCase pc = GetParam();
  VideoCodec c = HardCodec(640, 480);
  c.specific.h264.profile = pc.uiProfile;
  c.specific.h264.cabac = pc.uiCabac;
  Driver d(c);
  std::map<int, std::vector<int64_t>> props;
  {
    std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
    props = fake_vt::Get().properties;
  }
  EXPECT_EQ(std::vector<int64_t>{pc.llLevel}, props[kVTCompressionPropertyKey_ProfileLevel]);
  EXPECT_EQ(pc.bEntropySet, props.count(kVTCompressionPropertyKey_H264EntropyMode) == 1);
  EXPECT_EQ(std::vector<int64_t>{60}, props[kVTCompressionPropertyKey_MaxKeyFrameInterval]);
  EXPECT_EQ(std::vector<int64_t>{0}, props[kVTCompressionPropertyKey_AllowFrameReordering]);
  EXPECT_EQ(std::vector<int64_t>{1}, props[kVTCompressionPropertyKey_RealTime]);
  EXPECT_EQ(std::vector<int64_t>{30}, props[kVTCompressionPropertyKey_ExpectedFrameRate]);
  EXPECT_EQ(std::vector<int64_t>{1650000}, props[kVTCompressionPropertyKey_AverageBitRate]);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, HardwareProfileTest,
    ::testing::Values(ProfileCase{66, 0, kVTProfileLevel_H264_Baseline_AutoLevel, true},
                      ProfileCase{77, 0, kVTProfileLevel_H264_Main_AutoLevel, true},
                      ProfileCase{100, 1, kVTProfileLevel_H264_High_AutoLevel, false},
                      ProfileCase{88, 1, kVTProfileLevel_H264_Main_AutoLevel, false}));

TEST(HardwareDriverTest, AverageBitRateFactorSteps) {
  const std::vector<std::pair<uint32_t, double>> cases = {{2000000, 1.1},  {2000001, 1.05},
                                                          {4000000, 1.05}, {6000000, 0.95},
                                                          {8000000, 0.85}, {8000001, 0.8}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(c.second, H264_Ioshard_Encoder_Driver::AverageBitRateFactor(c.first))
        << c.first;
}

TEST(HardwareDriverTest, RatesAreCheckedLimitedAndSentAsDataRateLimits) {
  Driver d(HardCodec(640, 480));
  EXPECT_EQ(kVcmParameterError, d.channel.SetRates(800, 31));
  EXPECT_EQ(0, d.channel.SetRates(800, 0xFFFFFFFFu));
  EXPECT_EQ(800000u, d.D().BitrateBps());
  EXPECT_EQ(30u, d.D().FrameRate());
  EXPECT_EQ(0, d.channel.SetRates(9000, 15));
  EXPECT_EQ(3000000u, d.D().BitrateBps());
  EXPECT_EQ(15u, d.D().FrameRate());
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  EXPECT_EQ((std::vector<int64_t>{375000, 1}),
            fake_vt::Get().properties[kVTCompressionPropertyKey_DataRateLimits]);
}

TEST(HardwareDriverTest, FailedRatePropertyRestoresTheRatesAndResetsTheSession) {
  Driver d(HardCodec(640, 480));
  {
    std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
    fake_vt::Get().iPropertyStatus = -12900;
  }
  EXPECT_NE(0, d.channel.SetRates(800, 20));
  EXPECT_EQ(1500000u, d.D().BitrateBps());
  EXPECT_EQ(30u, d.D().FrameRate());
  EXPECT_TRUE(d.D().NeedReset());
  {
    std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
    fake_vt::Get().iPropertyStatus = 0;
  }
  const int iBefore = Creates();
  EXPECT_EQ(0, Submit(d.channel, 640, 480));
  EXPECT_EQ(iBefore + 1, Creates());
}

TEST(HardwareDriverTest, MissingOutputTimesOutWithOneAndAFourthTimeoutResets) {
  Driver d(HardCodec(640, 480));
  Script({Act(fake_vt::Action::kNever), Act(fake_vt::Action::kNever), Act(fake_vt::Action::kNever),
          Act(fake_vt::Action::kNever)});
  const int iBefore = Creates();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(1, Submit(d.channel, 640, 480));
  EXPECT_EQ(3, d.D().TimeoutCount());
  EXPECT_FALSE(d.D().NeedReset());
  EXPECT_EQ(1, Submit(d.channel, 640, 480));
  EXPECT_TRUE(d.D().NeedReset());
  EXPECT_EQ(iBefore, Creates());
  EXPECT_EQ(0, Submit(d.channel, 640, 480));  // the session is rebuilt first, then encodes
  EXPECT_EQ(iBefore + 1, Creates());
  EXPECT_EQ(0, d.D().TimeoutCount());
  EXPECT_EQ(1u, d.sink.Frames().size());
}

TEST(HardwareDriverTest, ErrorAndDroppedOutputDeliverNothingAndErrorResets) {
  Driver d(HardCodec(640, 480));
  Script({Act(fake_vt::Action::kDrop), Act(fake_vt::Action::kError)});
  const int iBefore = Creates();
  EXPECT_EQ(1, Submit(d.channel, 640, 480));
  EXPECT_FALSE(d.D().NeedReset());
  EXPECT_EQ(1, Submit(d.channel, 640, 480));
  EXPECT_TRUE(d.D().NeedReset());
  EXPECT_EQ(0, Submit(d.channel, 640, 480));
  EXPECT_EQ(iBefore + 1, Creates());
  EXPECT_EQ(1u, d.sink.Frames().size());
}

TEST(HardwareDriverTest, OutputLargerThanTheFrameBlockOrTheSliceLimitIsNotDelivered) {
  Driver d(HardCodec(64, 64));  // frame blocks of 64 x 64 x 2 = 8192 bytes
  std::vector<uint8_t> big(9000, 0x11);
  big[0] = 0x65;
  std::vector<uint8_t> huge(1500000, 0x22);
  huge[0] = 0x41;
  fake_vt::Output claimsMore;  // a length prefix beyond the frame's end
  claimsMore.raw = {0, 0, 0, 50, 0x41, 0x9A};
  fake_vt::Output truncated;  // not even a whole prefix
  truncated.raw = {0, 0, 1};
  Script({Units({big}), Units({huge}), claimsMore, truncated, Units({{0x41, 0x9A}})});
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(1, Submit(d.channel, 64, 64)) << i;
  EXPECT_EQ(0, Submit(d.channel, 64, 64));
  const auto frames = d.sink.Frames();
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(kSc4 + std::string("\x41\x9A", 2), frames[0].bytes);
}

TEST(HardwareDriverTest, NewSizeOrEntropyChangeRebuildsTheSessionBeforeEncoding) {
  Driver d(HardCodec(640, 480));
  const int iBefore = Creates();
  ASSERT_EQ(0, Submit(d.channel, 640, 480));
  EXPECT_EQ(iBefore, Creates());
  ASSERT_EQ(0, Submit(d.channel, 1280, 720));
  EXPECT_EQ(iBefore + 1, Creates());
  {
    std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
    EXPECT_EQ(std::make_pair(1280, 720), fake_vt::Get().createdSizes.back());
    EXPECT_EQ(1280, fake_vt::Get().submissions.back().iWidth);
  }
  EXPECT_EQ(0, d.channel.SetCabac(1));
  EXPECT_EQ(iBefore + 1, Creates());
  ASSERT_EQ(0, Submit(d.channel, 1280, 720));
  EXPECT_EQ(iBefore + 2, Creates());
  EXPECT_EQ(3u, d.sink.Frames().size());
  EXPECT_EQ(1280u, d.sink.Frames()[1].uiWidth);
}

TEST(HardwareDriverTest, FourFailedCreationsRefuseWithoutTouchingThePlatform) {
  fake_vt::Installed fake;
  {
    std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
    fake_vt::Get().iCreateFailures = 100;
  }
  Sink sink;
  H264_Ioshard_Encoder_Driver driver;
  driver.RegisterEncodeCompleteCallback(&sink);
  VideoCodec c = HardCodec(640, 480);
  EXPECT_EQ(-1, driver.InitEncode(&c, 1, 1440, 0));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(-1, Submit(driver, 640, 480));
  EXPECT_EQ(4, Creates());
  EXPECT_EQ(kVcmEncoderNotCreated, Submit(driver, 640, 480));
  EXPECT_EQ(4, Creates());
  // The channel refuses everything before a successful InitEncode.
  H264_Ioshard_Encoder_Channel channel;
  EXPECT_EQ(kVcmUninitialized, Submit(channel, 640, 480));
  EXPECT_EQ(-1, channel.RegisterEncodeCompleteCallback(nullptr));
}

TEST(HardwareDriverTest, LostSliceReportedByTheCallbackForcesTheNextKeyFrame) {
  Driver d(HardCodec(640, 480));
  Script({Units({{0x65, 1}}), Units({{0x41, 2}}), Units({{0x41, 3}}), Units({{0x41, 4}})});
  ASSERT_EQ(0, Submit(d.channel, 640, 480, kKeyFrame));
  ASSERT_EQ(0, Submit(d.channel, 640, 480));
  d.sink.MarkLost(true);
  ASSERT_EQ(0, Submit(d.channel, 640, 480));
  d.sink.MarkLost(false);
  ASSERT_EQ(0, Submit(d.channel, 640, 480));
  std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
  const auto &subs = fake_vt::Get().submissions;
  ASSERT_EQ(4u, subs.size());
  EXPECT_EQ(1, subs[0].bForceKeyFrame);
  EXPECT_EQ(0, subs[1].bForceKeyFrame);
  EXPECT_EQ(0, subs[2].bForceKeyFrame);
  EXPECT_EQ(1, subs[3].bForceKeyFrame);
}

TEST(HardwareDriverTest, SlowDeliveryMakesTheNextPictureWait) {
  // A callback that takes longer than the driver waits keeps the sending thread busy: the next
  // picture is not taken (1) rather than overwriting the frame being delivered.
  Driver d(HardCodec(64, 64));
  class SlowSink : public Sink {
   public:
    int Encoded(EncodedImage &img, const CodecSpecificInfo *p,
                const RTPFragmentationHeader *f) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return Sink::Encoded(img, p, f);
    }
  } slow;
  d.channel.RegisterEncodeCompleteCallback(&slow);
  EXPECT_EQ(0, Submit(d.channel, 64, 64));
  EXPECT_EQ(1, Submit(d.channel, 64, 64));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(0, Submit(d.channel, 64, 64));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(2u, slow.Frames().size());
}

// ---- through the coding module ---------------------------------------------------------------

TEST(HardwareModuleTest, FramesOfTheHardwareCodecReachTransportAndKeyRequestsForceKeys) {
  fake_vt::Installed fake;
  RecordingTransport transport;
  VideoCodingModule *pModule = VideoCodingModule::Create(8, kVcmChannelSend);
  pModule->RegisterTransportCallback(&transport);
  VideoCodec c = HardCodec(640, 480);
  ASSERT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
  ASSERT_EQ(0, pModule->SetSessionStarting(1));
  EXPECT_EQ(kVideoCodecH264Hard, pModule->SendCodec());
  Script({Units({{0x41, 1}}), Act(fake_vt::Action::kNever)});
  for (int i = 0; i < 4; ++i) {
    if (i == 1) pModule->FrameTypeRequest(kVideoFrameKey);
    coding_test::PixelFrame pf(nullptr, 640, 480, static_cast<uint32_t>(i));
    CVPixelBufferRef pBuf = nullptr;
    CVPixelBufferCreate(640, 480, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuf);
    SetPixelBufferOf(pf.aucData, sizeof(pf.aucData), pBuf);
    EXPECT_EQ(0, pModule->AddVideoFrame(pf.frame, nullptr, nullptr));
  }
  // Frame 1 timed out (1): its key request stayed for frame 2.
  {
    std::lock_guard<std::mutex> g(fake_vt::Get().mutex);
    const auto &subs = fake_vt::Get().submissions;
    ASSERT_EQ(4u, subs.size());
    EXPECT_EQ(1, subs[1].bForceKeyFrame);
    EXPECT_EQ(1, subs[2].bForceKeyFrame);
    EXPECT_EQ(0, subs[3].bForceKeyFrame);
  }
  EXPECT_EQ(3u, transport.Frames().size());
  EXPECT_EQ(kVideoFrameKey, transport.Frames()[1].eType);
  VideoCodingModule::Destroy(pModule);
}

TEST(HardwareModuleTest, ProductionStandInFallsBackToTheSoftwareEncoder) {
  coding_test::TraceRecorder trace;
  VCMCodecDataBase::ResetHardCodecProbeForTest();
  EXPECT_EQ(0u, VideoCodingModule::IsSupportHardCodec());
  EXPECT_EQ(0u, VideoCodingModule::IsSupportHardCodec());
  RecordingTransport transport;
  VideoCodingModule *pModule = VideoCodingModule::Create(9, kVcmChannelSend);
  pModule->RegisterTransportCallback(&transport);
  VideoCodec c = HardCodec(640, 360);
  c.specific.h264.profile = 66;  // what the software encoder needs of the settings
  c.specific.h264.peakRatio = 1.5f;
  c.specific.h264.quality = 1;
  ASSERT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
  ASSERT_EQ(0, pModule->SetSessionStarting(1));
  EXPECT_EQ(
      1u, trace.Count("===hardware encoder create failed,now switch to create software encoder!"));
  EXPECT_EQ(kVideoCodecH264Soft, pModule->SendCodec());
  for (int i = 0; i < 2; ++i) {
    coding_test::PixelFrame pf(coding_test::MakeNv12(coding_test::Gradient(640, 360, i)), 640, 360,
                               i);
    ASSERT_EQ(0, pModule->AddVideoFrame(pf.frame, nullptr, nullptr));
    ASSERT_TRUE(transport.WaitFor(static_cast<size_t>(i) + 1));
  }
  const std::vector<int> types = coding_test::NalTypes(transport.Frames()[0].bytes);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(7, types[0]);
  VideoCodingModule::Destroy(pModule);
}

}  // namespace
