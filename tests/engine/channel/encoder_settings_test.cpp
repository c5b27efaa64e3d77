// The channel encoder's settings and feedback: intra-frame request pacing, protection method
// selection and protection requests, network changes with the target-rate callback, the rate
// correction of SetEncoderCb, registrations, statistics, and a failed codec change that must not
// leave the encoder half configured.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/encoder_test_util.h"

namespace vxe_engine {
namespace {

using encoder_test::EncoderRig;
using encoder_test::ManualClock;
using encoder_test::ScriptedEncoder;
using encoder_test::SoftCodec;

// ---- Intra-frame requests ---------------------------------------------------------------------

struct IntraStep {
  int64_t llAdvanceMs;  // before the request
  uint8_t ucKind;
  bool bHonoured;
};

struct IntraCase {
  const char *pszName;
  std::vector<IntraStep> steps;
};

const IntraCase kIntra[] = {
    {"SecondRequest499MsLaterIsDropped", {{0, 0, true}, {499, 0, false}}},
    {"SecondRequest500MsLaterIsHonoured", {{0, 0, true}, {500, 0, true}}},
    // The window runs from the last honoured request, not from a dropped one.
    {"WindowRunsFromTheLastHonouredRequest", {{0, 0, true}, {300, 0, false}, {200, 0, true}}},
    {"AcknowledgedKindAsksForAKeyFrameToo", {{0, 255, true}, {100, 255, false}, {400, 0, true}}},
};

class EncoderIntraRequest : public ::testing::TestWithParam<IntraCase> {};

TEST_P(EncoderIntraRequest, OnlyRequestsOutsideTheWindowMakeAKeyFrame) {
  ManualClock clock;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  ASSERT_EQ(0, rig.Deliver(1));  // the first frame, before any request
  size_t uiExpectedAck = 0;
  int64_t llRender = 2;
  for (const IntraStep &step : GetParam().steps) {
    SCOPED_TRACE(llRender);
    clock.AdvanceMs(step.llAdvanceMs);
    rig.encoder->OnReceivedIntraFrameRequest(0, step.ucKind);
    if (step.ucKind == 255 && step.bHonoured) ++uiExpectedAck;
    ASSERT_EQ(0, rig.Deliver(llRender++));
    const auto calls = scripted.Calls();
    EXPECT_EQ(step.bHonoured ? kKeyFrame : kDeltaFrame, calls.back().eKind);
  }
  uint8_t ucFps = 0;
  uint16_t usKbps = 0, usAck = 0;
  (void)rig.encoder->GetEncodingFpsAndRate(1000, ucFps, usKbps, usAck);
  EXPECT_EQ(uiExpectedAck, usAck);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderIntraRequest, ::testing::ValuesIn(kIntra),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderSettings, AcknowledgedIntraRequestCountStopsAt65535) {
  ManualClock clock;
  EncoderRig rig;
  for (int i = 0; i < 65536 + 3; ++i) {
    clock.AdvanceMs(500);
    rig.encoder->OnReceivedIntraFrameRequest(0, 255);
  }
  uint8_t ucFps = 0;
  uint16_t usKbps = 0, usAck = 0;
  (void)rig.encoder->GetEncodingFpsAndRate(1000, ucFps, usKbps, usAck);
  EXPECT_EQ(65535, usAck);
}

// ---- Protection method ------------------------------------------------------------------------

struct ProtectionStep {
  bool bFec;
  bool bNack;
  std::vector<std::string> expectedCalls;  // the coding module's SetVideoProtection calls
  int iExpected;
};

struct ProtectionCase {
  const char *pszName;
  std::vector<ProtectionStep> steps;
};

const ProtectionCase kProtection[] = {
    {"FecOnly", {{true, false, {"4  enable: 1", "0  enable: 0", "5  enable: 0"}, 0}}},
    {"NackOnly", {{false, true, {"4  enable: 0", "0  enable: 1", "5  enable: 0"}, 0}}},
    {"NackAndFec", {{true, true, {"5  enable: 1"}, 0}}},
    {"UnchangedStateDoesNothing",
     {{true, false, {"4  enable: 1", "0  enable: 0", "5  enable: 0"}, 0}, {true, false, {}, 0}}},
    {"BothOffAgain",
     {{true, true, {"5  enable: 1"}, 0},
      {false, false, {"4  enable: 0", "0  enable: 0", "5  enable: 0"}, 0}}},
    {"BothOffAtStartIsNoChange", {{false, false, {}, 0}}},
};

class EncoderProtection : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(EncoderProtection, RtpStateBecomesTheCodingModulesProtection) {
  channel_test::TraceLines trace;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  ModuleRtpRtcpImpl *pModule = rig.encoder->SendRtpRtcpModule();
  for (const ProtectionStep &step : GetParam().steps) {
    ASSERT_EQ(0, pModule->SetGenericFECStatus(step.bFec ? 1 : 0, 120, 121));
    ASSERT_EQ(0, pModule->SetNACKStatus(step.bNack ? 2 : 0));
    trace.Clear();
    EXPECT_EQ(step.iExpected, rig.encoder->UpdateProtectionMethod());
    EXPECT_EQ(step.expectedCalls.size(), trace.Count("videoProtection: "));
    for (const std::string &call : step.expectedCalls)
      EXPECT_EQ(1u, trace.Count("videoProtection: " + call)) << call;
    // With protection on, the send codec is registered again so that it takes effect.
    const bool bOn = step.bFec || step.bNack;
    EXPECT_EQ(!step.expectedCalls.empty() && bOn ? 1u : 0u, trace.Count("RegisterSendCodec()"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderProtection, ::testing::ValuesIn(kProtection),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderSettings, ProtectionRequestSetsTheRtpModulesCodeRatesAndNeverFails) {
  EncoderRig rig;
  EXPECT_EQ(0, rig.encoder->ProtectionRequest(/*delta*/ 30, /*nrd*/ 20, /*key*/ 60, 1));
  uint8_t ucKey = 0, ucDelta = 0, ucNrd = 0;
  ASSERT_EQ(0, rig.encoder->SendRtpRtcpModule()->GetFECCodeRate(kVieStatusCurrent, ucKey, ucDelta,
                                                                ucNrd));
  EXPECT_EQ(60, ucKey);
  EXPECT_EQ(30, ucDelta);
  EXPECT_EQ(20, ucNrd);
  // The other protection callbacks report success whatever the RTP module answers.
  EXPECT_EQ(0, rig.encoder->SetTargetMtu(0));
  EXPECT_EQ(0, rig.encoder->SetTargetMediaNum(1, 1, 1));
  EXPECT_EQ(0, rig.encoder->SetTargetMultiFrameNum(2));
  EXPECT_EQ(0, rig.encoder->SetFecDecisionCause(5, 3));
}

TEST(EncoderSettings, InitialBitrateIsOnlySetWhileFecIsOn) {
  channel_test::TraceLines trace;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  EXPECT_EQ(0, rig.encoder->ViEEncSetEncInitBitrate(500));
  EXPECT_EQ(1u, trace.Count("fec not enabled in SetEncInitBitrate!"));
  ASSERT_EQ(0, rig.encoder->SendRtpRtcpModule()->SetGenericFECStatus(1, 120, 121));
  ASSERT_EQ(0, rig.encoder->UpdateProtectionMethod());
  EXPECT_EQ(0, rig.encoder->ViEEncSetEncInitBitrate(500));
  EXPECT_EQ(1u, trace.Count("fec not enabled in SetEncInitBitrate!"));
}

// ---- Network changes --------------------------------------------------------------------------

class RecordingTarget : public SendTargetBitrate {
 public:
  int SetTargetBitrate(unsigned int uiBits, int iArs, int iComplement) override {
    calls.push_back({uiBits, static_cast<unsigned>(iArs), static_cast<unsigned>(iComplement)});
    return 0;
  }
  std::vector<std::vector<unsigned>> calls;
};

struct NetworkCase {
  const char *pszName;
  int iArs;
  int iComplement;
  bool bCallback;
  bool bCodec;
  bool bExpectCall;
};

const NetworkCase kNetwork[] = {
    {"ArsOffNeverCallsTheTarget", 0, 0, true, true, false},
    {"ArsOnCallsTheTargetWithBothSwitches", 1, 1, true, true, true},
    {"ArsOnWithoutCallbackIsHarmless", 1, 0, false, true, false},
    // Without an encoder the coding module refuses the change: no target either.
    {"ArsOnWithoutCodecIsRefused", 1, 0, true, false, false},
};

class EncoderNetworkChange : public ::testing::TestWithParam<NetworkCase> {};

TEST_P(EncoderNetworkChange, TargetRateCallbackFollowsArsAndTheCodingModulesAnswer) {
  const NetworkCase &c = GetParam();
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  if (c.bCodec) rig.SetUp(SoftCodec(320, 240), &scripted);
  RecordingTarget target;
  if (c.bCallback) {
    ASSERT_EQ(0, rig.encoder->SetTargetBitrateCb(&target));
  }
  (void)rig.encoder->EnableARS(c.iArs);
  (void)rig.encoder->EnableComplementVideoARS(c.iComplement);
  rig.encoder->OnNetworkChanged(0, 640000, 900000, 12, 3, 4, 1, 2, 0, 80, 0, 0, 0);
  const int iResult = rig.encoder->NetworkChanged(512000, 900000, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0);
  EXPECT_EQ(c.bCodec || c.iArs == 0 ? 0 : kVcmUninitialized, iResult);
  if (c.bExpectCall) {
    const std::vector<std::vector<unsigned>> expected = {
        {640000u, 1u, static_cast<unsigned>(c.iComplement)},
        {512000u, 1u, static_cast<unsigned>(c.iComplement)}};
    EXPECT_EQ(expected, target.calls);
  } else {
    EXPECT_TRUE(target.calls.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderNetworkChange, ::testing::ValuesIn(kNetwork),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Rate correction --------------------------------------------------------------------------

struct RateCase {
  const char *pszName;
  uint32_t uiTarget;
  uint32_t uiPacketRate;
  int iExtHeader;
  uint8_t ucChannelType;
  uint32_t uiExpected;
};

const RateCase kRates[] = {
    // 96 bits x 100 packets / 1000 = 9.6, truncated to 9.
    {"TwelveByteHeaders", 1000, 100, 0, 0, 991},
    // 224 x 100 / 1000 = 22.4.
    {"ExtensionHeaders", 1000, 100, 1, 0, 978},
    {"ChannelTypeTwoHasNoOverhead", 1000, 100, 0, 2, 1000},
    // The overhead is capped at 20 % of the target: 2, then the floor raises 8 to 16.
    {"SmallTargetIsCappedThenFloored", 10, 1000, 0, 0, 16},
    {"CapAtTwentyPercent", 50, 1000, 0, 0, 40},
    {"NoPacketsNoOverhead", 300, 0, 0, 0, 300},
};

class EncoderRateCorrection : public ::testing::TestWithParam<RateCase> {};

TEST_P(EncoderRateCorrection, TargetRateLosesTheHeaderOverhead) {
  const RateCase &c = GetParam();
  EncoderRig rig;
  rig.encoder->MarkRtpExtHeaderFlag(c.iExtHeader);
  rig.encoder->MarkChannelType(c.ucChannelType);
  VideoCodec codec = SoftCodec(320, 240);
  codec.startBitrate = c.uiTarget;
  (void)rig.encoder->SetEncoderCb(codec, c.uiPacketRate);
  EXPECT_EQ(c.uiExpected, codec.startBitrate);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderRateCorrection, ::testing::ValuesIn(kRates),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Registrations ----------------------------------------------------------------------------

class RateObserver : public ViEEncoderObserver {
 public:
  void OutgoingRate(int iChannel, unsigned uiFps, unsigned uiBitRate) override {
    reports.push_back({static_cast<unsigned>(iChannel), uiFps, uiBitRate});
  }
  std::vector<std::vector<unsigned>> reports;
};

class NullFilter : public ViEEffectFilter {
 public:
  int Transform(int, uint8_t *, unsigned int, unsigned int, unsigned int) override { return 0; }
};

struct RegistrationCase {
  const char *pszName;
  std::function<int(ViEEncoder &, bool)> call;  // bool: register (true) or clear
};

const RegistrationCase kRegistrations[] = {
    {"CodecObserver",
     [](ViEEncoder &e, bool bSet) {
       static RateObserver observer;
       return e.RegisterCodecObserver(bSet ? &observer : nullptr);
     }},
    {"EffectFilter",
     [](ViEEncoder &e, bool bSet) {
       static NullFilter filter;
       return e.RegisterEffectFilter(bSet ? &filter : nullptr);
     }},
};

class EncoderRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(EncoderRegistration, OneAtATimeAndClearingOnlyWhatIsSet) {
  EncoderRig rig;
  const auto &call = GetParam().call;
  EXPECT_EQ(-1, call(*rig.encoder, false));  // nothing set
  EXPECT_EQ(0, call(*rig.encoder, true));
  EXPECT_EQ(-1, call(*rig.encoder, true));  // already set
  EXPECT_EQ(0, call(*rig.encoder, false));
  EXPECT_EQ(-1, call(*rig.encoder, false));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderRegistration, ::testing::ValuesIn(kRegistrations),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderSettings, SendStatisticsReachTheObserverAsChannelFrameRateBitRate) {
  EncoderRig rig;
  RateObserver observer;
  EXPECT_EQ(0, rig.encoder->SendStatistics(700, 25));  // no observer: nothing happens
  ASSERT_EQ(0, rig.encoder->RegisterCodecObserver(&observer));
  EXPECT_EQ(0, rig.encoder->SendStatistics(700, 25));
  const std::vector<std::vector<unsigned>> expected = {{3u, 25u, 700u}};
  EXPECT_EQ(expected, observer.reports);
  ASSERT_EQ(0, rig.encoder->RegisterCodecObserver(nullptr));
}

TEST(EncoderSettings, EncoderSourceAcceptsMinusOneToOneOnly) {
  EncoderRig rig;
  int iSrc = 7;
  ASSERT_EQ(0, rig.encoder->GetEncSrc(&iSrc));
  EXPECT_EQ(-1, iSrc);
  const struct {
    int iValue;
    int iResult;
    int iAfter;
  } kSteps[] = {{1, 0, 1}, {2, -1, 1}, {0, 0, 0}, {-2, -1, 0}, {-1, 0, -1}};
  for (const auto &s : kSteps) {
    SCOPED_TRACE(s.iValue);
    EXPECT_EQ(s.iResult, rig.encoder->SetEncSrc(s.iValue));
    ASSERT_EQ(0, rig.encoder->GetEncSrc(&iSrc));
    EXPECT_EQ(s.iAfter, iSrc);
  }
  EXPECT_EQ(-1, rig.encoder->GetEncSrc(nullptr));
}

TEST(EncoderSettings, RefusedArgumentsAreReportedNotFollowed) {
  EncoderRig rig;
  uint8_t ucLength = 9;
  EXPECT_EQ(-1, rig.encoder->GetCodecConfigParameters(nullptr, ucLength));
  EXPECT_EQ(0, ucLength);
  EXPECT_EQ(-1, rig.encoder->RegisterExternalEncoder(nullptr, 96, 0));
  EXPECT_EQ(-1, rig.encoder->SetChrEncoderParams(0, nullptr));
  EXPECT_EQ(-1, rig.encoder->GetChrEncoderStatistics(nullptr));
  VideoCodec codec;
  EXPECT_EQ(-1, rig.encoder->GetCodec(31, codec));
  EXPECT_EQ(0, rig.encoder->GetCodec(0, codec));
  EXPECT_EQ(kVideoCodecH264Soft, codec.codecType);
}

TEST(EncoderSettings, StatisticsCarryPictureSizeDeliveredFramesAndSetRates) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  VideoCodec codec = SoftCodec(320, 240);
  codec.maxBitrate = 1500;
  codec.minBitrate = 100;
  rig.SetUp(codec, &scripted);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(0, rig.Deliver(10 + i * 33));
  ::VXE_V_ENC_CHR_ENCODE_STATISTICS stats{};
  ASSERT_EQ(0, rig.encoder->GetChrEncoderStatistics(&stats));
  EXPECT_EQ(4u, stats.uiBeforePreProcessFrmCnt);
  EXPECT_EQ(4u, stats.uiAfterPreProcessFrmCnt);  // frames the coding module took
  EXPECT_EQ(1500u, stats.uiEncMaxBitRateSet);
  EXPECT_LE(stats.uiEncMinBitRateSet, 100u);
  uint32_t uiKey = 0, uiDelta = 0;
  ASSERT_EQ(0, rig.encoder->SendCodecStatistics(uiKey, uiDelta));
  EXPECT_EQ(4u, uiKey + uiDelta);
}

// ---- A failed codec change --------------------------------------------------------------------

struct FailedChangeCase {
  const char *pszName;
  std::function<void(VideoCodec &)> spoil;
  const char *pszFailure;  // the failing step's trace
};

const FailedChangeCase kFailedChanges[] = {
    {"ZeroSizeRefusedByPreprocessing",
     [](VideoCodec &c) {
       c.width = 0;
       c.plType = 100;
     },
     "Could not set VPM target dimensions"},
    {"StartRateRefusedByTheCodingModule",
     [](VideoCodec &c) {
       c.startBitrate = 2000000;
       c.plType = 100;
     },
     "Could not register send codec"},
    {"UnknownCodecTypeRefusedByTheCodingModule",
     [](VideoCodec &c) {
       c.codecType = kVideoCodecUnknown;
       c.plType = 100;
       c.width = 640;
       c.height = 480;
     },
     "Could not register send codec"},
};

class EncoderFailedChange : public ::testing::TestWithParam<FailedChangeCase> {};

// The codec sub-interface pauses the encoder around SetEncoder and restarts it afterwards; a
// failed SetEncoder must report the failure and leave the encoder on its previous codec, so that
// once restarted it sends as before instead of dropping every frame.
TEST_P(EncoderFailedChange, FailureIsReportedAndThePreviousCodecKeepsWorking) {
  channel_test::TraceLines trace;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  const VideoCodec good = SoftCodec(320, 240, 96);
  rig.SetUp(good, &scripted);
  ASSERT_EQ(0, rig.Deliver(10));

  rig.encoder->Pause();
  VideoCodec bad = good;
  GetParam().spoil(bad);
  EXPECT_EQ(-1, rig.encoder->SetEncoder(bad, 0));
  EXPECT_EQ(1u, trace.Count(GetParam().pszFailure));
  EXPECT_EQ(1u, trace.Count("SetEncoder failed; the previous codec (type 1, 320x240) stays"));
  EXPECT_EQ(static_cast<int>(good.codecType), rig.encoder->GetCodecType());
  VideoCodec current;
  std::memset(&current, 0, sizeof(current));
  ASSERT_EQ(0, rig.encoder->GetEncoder(current));
  EXPECT_EQ(good.width, current.width);
  EXPECT_EQ(good.plType, current.plType);
  int iW = 0, iH = 0, iFps = 0;
  ASSERT_EQ(0, rig.encoder->GetPreferedFrameSettings(iW, iH, iFps));
  EXPECT_EQ(320, iW);

  rig.encoder->Restart();
  const size_t uiPacketsBefore = rig.sink.Packets().size();
  // An I420 frame is pre-processed to the previous codec's size again.
  channel::VideoFrame frame;
  encoder_test::FillI420Frame(frame, coding_test::Gradient(640, 480, 4), 20);
  int iMotion = -1;
  ASSERT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
  const auto calls = scripted.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(320u, calls[1].uiWidth);
  EXPECT_EQ(240u, calls[1].uiHeight);
  const auto packets = rig.sink.Packets();
  ASSERT_GT(packets.size(), uiPacketsBefore);
  EXPECT_EQ(96, encoder_test::PayloadType(packets.back()));  // the old payload type again
  EXPECT_EQ(2u, rig.sink.Frames());
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderFailedChange, ::testing::ValuesIn(kFailedChanges),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderSettings, FailedFirstCodecIsReportedAndEveryFrameDropIsTraced) {
  channel_test::TraceLines trace;
  ScriptedEncoder scripted;
  EncoderRig rig;
  VideoCodec bad = SoftCodec(320, 240);
  bad.startBitrate = 2000000;
  EXPECT_EQ(-1, rig.encoder->SetEncoder(bad, 0));
  EXPECT_EQ(1u, trace.Count("no earlier codec exists"));
  EXPECT_EQ(0, rig.encoder->GetCodecType());
  ASSERT_EQ(0, rig.Deliver(10));
  ASSERT_EQ(0, rig.Deliver(20));
  EXPECT_EQ(2u, trace.Count("Capture deliver frame to encoder, drop frame!"));
  EXPECT_TRUE(rig.sink.Packets().empty());
  // A good codec afterwards starts the stream.
  rig.SetUp(SoftCodec(320, 240), &scripted);
  ASSERT_EQ(0, rig.Deliver(30));
  EXPECT_EQ(1u, rig.sink.Frames());
}

// ---- Settings from another thread while frames flow --------------------------------------------

TEST(EncoderSettings, SettingsAndFeedbackWhileTheCaptureThreadDeliversStayConsistent) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  const VideoCodec codec = SoftCodec(320, 240);
  rig.SetUp(codec, &scripted);
  std::atomic<bool> bStop{false};
  std::thread capture([&] {
    for (int i = 0; i < 300 && !bStop.load(); ++i)
      (void)rig.Deliver(10 + i);
  });
  class CountingHook : public DataHook {
   public:
    void OutputHookData(HookParams *) override { ++calls; }
    std::atomic<int> calls{0};
  } inputHook, outputHook;
  RecordingTarget target;
  for (int i = 0; i < 200; ++i) {
    (void)rig.encoder->RegisterEncInputDataHook(inputHook);
    (void)rig.encoder->RegisterEncOutputDataHook(outputHook);
    if (i % 3 == 0) rig.encoder->Pause();
    (void)rig.encoder->EnableMotionDetect(i & 1);
    (void)rig.encoder->SetResizeMode(1);
    (void)rig.encoder->DropDeltaAfterKey(1);
    rig.encoder->OnReceivedIntraFrameRequest(0, 0);
    (void)rig.encoder->ProtectionRequest(10, 10, 20, 0);
    (void)rig.encoder->SetTargetBitrateCb(i & 1 ? &target : nullptr);
    if (i % 50 == 0) (void)rig.encoder->SetEncoder(codec, 0);
    ::VXE_V_ENC_CHR_ENCODE_STATISTICS stats{};
    (void)rig.encoder->GetChrEncoderStatistics(&stats);
    (void)rig.encoder->DropDeltaAfterKey(0);
    rig.encoder->Restart();
    (void)rig.encoder->DeregisterEncInputDataHook();
    (void)rig.encoder->DeregisterEncOutputDataHook();
  }
  bStop.store(true);
  capture.join();
  (void)rig.encoder->SetTargetBitrateCb(nullptr);
  // Whatever interleaving happened, frames delivered now go through (a key frame just before
  // may have armed one drop).
  const size_t uiFrames = rig.sink.Frames();
  ASSERT_EQ(0, rig.Deliver(100000));
  ASSERT_EQ(0, rig.Deliver(100001));
  EXPECT_GT(rig.sink.Frames(), uiFrames);
}

}  // namespace
}  // namespace vxe_engine
