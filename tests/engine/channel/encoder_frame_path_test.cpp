// The channel encoder's frame path with a scripted external encoder that answers on the
// delivering thread: which frames are dropped and which reach the encoder (and how), the CSRC
// list, motion levels, the hooks on pictures and payloads, and destruction with a channel still
// attached.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/encoder_test_util.h"
#include "engine/coding/codec_database.h"
#include "engine/coding/fake_compression_session.h"

namespace vxe_engine {
namespace {

using encoder_test::EncoderRig;
using encoder_test::ManualClock;
using encoder_test::ScriptedEncoder;
using encoder_test::SoftCodec;

const char kDropText[] = "Capture deliver frame to encoder, drop frame!";

uint32_t DeliveredCount(ViEEncoder &encoder) {
  ::VXE_V_ENC_CHR_ENCODE_STATISTICS stats{};
  EXPECT_EQ(0, encoder.GetChrEncoderStatistics(&stats));
  return stats.uiBeforePreProcessFrmCnt;
}

// ---- Frames refused before the encoder --------------------------------------------------------

struct RefusalCase {
  const char *pszName;
  void (*pfnSetUp)(ViEEncoder &);
};

const RefusalCase kRefusals[] = {
    {"Paused", [](ViEEncoder &e) { e.Pause(); }},
    {"RtpModuleSendsNoMedia",
     [](ViEEncoder &e) { ASSERT_EQ(0, e.SendRtpRtcpModule()->SetSendingMediaStatus(0)); }},
};

class EncoderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EncoderRefusal, FrameIsDroppedUncountedAndItsPixelBufferGivenBack) {
  channel_test::TraceLines trace;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  GetParam().pfnSetUp(*rig.encoder);
  trace.Clear();

  channel::VideoFrame frame;
  CVPixelBufferRef pBuf =
      encoder_test::FillPixelFrame(frame, coding_test::Gradient(64, 64, 0), 100);
  int iMotion = -1;
  EXPECT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuf));  // the frame's reference was released
  EXPECT_EQ(nullptr, frame.PixelBuffer());
  CVBufferRelease(pBuf);

  EXPECT_TRUE(scripted.Calls().empty());
  EXPECT_TRUE(rig.sink.Packets().empty());
  EXPECT_EQ(0u, DeliveredCount(*rig.encoder));
  EXPECT_EQ(1u, trace.Count(kDropText));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- The start-up drop of a data channel ------------------------------------------------------

struct StartupCase {
  const char *pszName;
  int iDataType;
  int64_t llAdvanceMs;  // after construction, before the first frame
  int iFrames;
  size_t uiExpectedEncoded;
};

const StartupCase kStartup[] = {
    {"DataChannelDropsTwentyThenEncodesTheTwentyFirst", 1, 0, 21, 1},
    {"DataChannelAt399MsStillDrops", 1, 399, 1, 0},
    {"DataChannelAt400MsEncodes", 1, 400, 1, 1},
    {"OrdinaryChannelEncodesAtOnce", 0, 0, 3, 3},
};

class EncoderStartupDrop : public ::testing::TestWithParam<StartupCase> {};

TEST_P(EncoderStartupDrop, DropsOnlyTheFirstFramesOfADataChannel) {
  const StartupCase &c = GetParam();
  ManualClock clock;         // installed before the encoder, which reads its creation time from it
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  if (c.iDataType != 0) rig.encoder->SetChannelDataType(c.iDataType);
  clock.AdvanceMs(c.llAdvanceMs);
  for (int i = 0; i < c.iFrames; ++i)
    ASSERT_EQ(0, rig.Deliver(10 + i));
  EXPECT_EQ(c.uiExpectedEncoded, scripted.Calls().size());
  // Dropped or not, each frame passed the pause and sending checks.
  EXPECT_EQ(static_cast<uint32_t>(c.iFrames), DeliveredCount(*rig.encoder));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderStartupDrop, ::testing::ValuesIn(kStartup),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Drop after a key frame -------------------------------------------------------------------

TEST(EncoderFramePath, EachKeyFramePayloadDropsExactlyTheNextFrameWhileEnabled) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  EXPECT_EQ(-1, rig.encoder->DropDeltaAfterKey(0));  // nothing enabled yet: refused, stays 0
  ASSERT_EQ(0, rig.encoder->DropDeltaAfterKey(1));

  ASSERT_EQ(0, rig.encoder->SendKeyFrame());
  ASSERT_EQ(0, rig.Deliver(10));  // encoded as a key frame
  ASSERT_EQ(0, rig.Deliver(20));  // dropped
  ASSERT_EQ(0, rig.Deliver(30));  // encoded (delta)
  ASSERT_EQ(0, rig.encoder->SendKeyFrame());
  ASSERT_EQ(0, rig.Deliver(40));  // key
  ASSERT_EQ(0, rig.Deliver(50));  // dropped
  ASSERT_EQ(0, rig.encoder->DropDeltaAfterKey(0));
  EXPECT_EQ(-1, rig.encoder->DropDeltaAfterKey(0));
  ASSERT_EQ(0, rig.encoder->SendKeyFrame());
  ASSERT_EQ(0, rig.Deliver(60));  // key
  ASSERT_EQ(0, rig.Deliver(70));  // kept: the rule is off again

  std::vector<uint32_t> stamps;
  std::vector<VideoFrameType> kinds;
  for (const auto &call : scripted.Calls()) {
    stamps.push_back(call.uiTimeStamp);
    kinds.push_back(call.eKind);
  }
  const std::vector<uint32_t> expectedStamps = {10 * 90, 30 * 90, 40 * 90, 60 * 90, 70 * 90};
  const std::vector<VideoFrameType> expectedKinds = {kKeyFrame, kDeltaFrame, kKeyFrame, kKeyFrame,
                                                     kDeltaFrame};
  EXPECT_EQ(expectedStamps, stamps);
  EXPECT_EQ(expectedKinds, kinds);
}

TEST(EncoderFramePath, PayloadHandedOverWhilePausedIsDroppedWithResultZero) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240, 96), &scripted);
  ASSERT_EQ(0, rig.encoder->DropDeltaAfterKey(1));
  const uint8_t aucKey[] = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x21};
  rig.encoder->Pause();
  EXPECT_EQ(0, rig.encoder->SendData(kVideoFrameKey, 96, 900, 0, aucKey, 0, 0, 0, sizeof(aucKey),
                                     nullptr, 0, nullptr, nullptr, 0, 0, 0));
  EXPECT_TRUE(rig.sink.Packets().empty());
  rig.encoder->Restart();
  // The refused key frame armed no drop: the next frame is encoded.
  ASSERT_EQ(0, rig.Deliver(10));
  EXPECT_EQ(1u, scripted.Calls().size());
  // Handed over while running, the same payload leaves as one packet.
  EXPECT_EQ(0, rig.encoder->SendData(kVideoFrameKey, 96, 1800, 0, aucKey, 0, 0, 0, sizeof(aucKey),
                                     nullptr, 0, nullptr, nullptr, 0, 0, 0));
  EXPECT_EQ(2u, rig.sink.Frames());
}

// ---- What reaches the encoder -----------------------------------------------------------------

struct InputCase {
  const char *pszName;
  bool bPixelBuffer;
  int iWidth, iHeight;
  uint32_t uiExpectedWidth, uiExpectedHeight;
  bool bExpectPixelBuffer;
};

const InputCase kInputs[] = {
    // A pixel-buffer frame is handed on as it is: no scaling, no decimation.
    {"PixelBufferSkipsPreprocessing", true, 64, 48, 64, 48, true},
    // An I420 frame is scaled to the codec size first.
    {"I420IsScaledToTheCodecSize", false, 640, 480, 320, 240, false},
};

class EncoderInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(EncoderInput, EncoderReceivesTheExpectedPictureAndTimeStamp) {
  const InputCase &c = GetParam();
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  channel::VideoFrame frame;
  CVPixelBufferRef pBuf = nullptr;
  if (c.bPixelBuffer) {
    pBuf = encoder_test::FillPixelFrame(frame, coding_test::Gradient(c.iWidth, c.iHeight, 2), 4321);
  } else {
    encoder_test::FillI420Frame(frame, coding_test::Gradient(c.iWidth, c.iHeight, 2), 4321);
  }
  frame._timeStamp = 77;  // the capture stage's value; the encoder restamps it
  int iMotion = -1;
  ASSERT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
  frame.ReleaseSurface(true);
  if (pBuf != nullptr) {
    EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuf));  // the encoder took and released it
    CVBufferRelease(pBuf);
  }
  const auto calls = scripted.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(c.uiExpectedWidth, calls[0].uiWidth);
  EXPECT_EQ(c.uiExpectedHeight, calls[0].uiHeight);
  EXPECT_EQ(c.bExpectPixelBuffer, IsPixelBufferRawType(calls[0].uiRawType));
  EXPECT_EQ(4321u * 90u, calls[0].uiTimeStamp);
  EXPECT_EQ(1u, DeliveredCount(*rig.encoder));
  EXPECT_EQ(1u, rig.sink.Frames());
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderInput, ::testing::ValuesIn(kInputs),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderFramePath, ContributingSourceOneBecomesTheOwnSsrcAndTheListIsCappedAtFifteen) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  ModuleRtpRtcpImpl *pModule = rig.encoder->SendRtpRtcpModule();
  const unsigned auiTwo[] = {1, 0x1234};
  channel::VideoFrame frame;
  CVPixelBufferRef pBuf = encoder_test::FillPixelFrame(frame, coding_test::Gradient(64, 64, 0), 1);
  int iMotion = -1;
  ASSERT_EQ(0, rig.encoder->DeliverFrame(0, frame, 2, auiTwo, &iMotion));
  uint32_t auiOut[kRtpCsrcSize] = {};
  ASSERT_EQ(2, pModule->CSRCs(auiOut));
  EXPECT_EQ(pModule->SSRC(), auiOut[0]);
  EXPECT_EQ(0x1234u, auiOut[1]);
  const auto packets = rig.sink.Packets();
  ASSERT_FALSE(packets.empty());
  ASSERT_EQ(2u, encoder_test::CsrcCount(packets.back()));
  EXPECT_EQ(pModule->SSRC(), encoder_test::Csrc(packets.back(), 0));

  unsigned auiMany[20];
  for (unsigned i = 0; i < 20; ++i)
    auiMany[i] = 100 + i;
  frame.ReleaseSurface(true);
  ASSERT_EQ(0, frame.SetPixelBuffer(pBuf));
  ASSERT_EQ(0, rig.encoder->DeliverFrame(0, frame, 20, auiMany, &iMotion));
  ASSERT_EQ(15, pModule->CSRCs(auiOut));
  EXPECT_EQ(114u, auiOut[14]);
  frame.ReleaseSurface(true);
  CVBufferRelease(pBuf);
}

// ---- Motion levels ----------------------------------------------------------------------------

struct MotionCase {
  double dM0, dM1;
  int iLevel;
};

const MotionCase kMotion[] = {
    {0.0, 0.0, 0},   {0.34, 0.0999, 0}, {0.34, 0.1, 1},  {0.2, 0.49, 1},
    {0.2, 0.5, 2},   {0.2, 1.49, 2},    {0.2, 1.5, 3},   {0.2, 3.99, 3},
    {0.2, 4.0, 4},   {0.35, 1.5, 2},    {0.35, 1.51, 3}, {0.35, 4.0, 3},
    {0.35, 4.01, 4}, {0.74, 0.0, 2},    {0.75, 0.0, 4},  {3.0, 0.0, 4},
};

class EncoderMotion : public ::testing::TestWithParam<MotionCase> {};

TEST_P(EncoderMotion, MeasuresGiveTheLevelAndTheDeliverySlotKeepsAnEarlierLevel) {
  const MotionCase &c = GetParam();
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  scripted.SetMotion(c.dM0, c.dM1);
  channel::VideoFrame frame;
  encoder_test::FillI420Frame(frame, coding_test::Gradient(320, 240, 0), 10);
  EXPECT_EQ(c.iLevel, rig.encoder->MotionAnalyze(&frame));

  // Through the frame path: only with motion detection on and an empty slot.
  int iSlot = -1;
  ASSERT_EQ(0, rig.Deliver(20, 64, 64, &iSlot));
  EXPECT_EQ(-1, iSlot);  // detection off
  ASSERT_EQ(0, rig.encoder->EnableMotionDetect(1));
  ASSERT_EQ(0, rig.Deliver(30, 64, 64, &iSlot));
  EXPECT_EQ(c.iLevel, iSlot);
  int iEarlier = 9;  // an earlier consumer of the same delivery stored a level
  ASSERT_EQ(0, rig.Deliver(40, 64, 64, &iEarlier));
  EXPECT_EQ(9, iEarlier);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderMotion, ::testing::ValuesIn(kMotion));

// With the platform encoder chosen and available, motion is measured by a pre-analysis instance
// of the encoding size, made again when the picture size changes.
TEST(EncoderFramePath, HardwareCodecMeasuresMotionWithAPreAnalysisOfThePictureSize) {
  channel_test::TraceLines trace;
  fake_vt::Installed fake;  // a platform encoder that can be created
  VCMCodecDataBase::ResetHardCodecProbeForTest();
  struct ProbeReset {
    ~ProbeReset() { VCMCodecDataBase::ResetHardCodecProbeForTest(); }
  } probeReset;
  ASSERT_EQ(256u, ViEEncoder::IsSupportHardCodec());
  EncoderRig rig;
  VideoCodec hard = SoftCodec(320, 240);
  hard.codecType = kVideoCodecH264Hard;
  ASSERT_EQ(0, rig.encoder->SetEncoder(hard, 0));
  EXPECT_EQ(1u, trace.Count("_motionhandle "));
  channel::VideoFrame frame;
  encoder_test::FillI420Frame(frame, coding_test::Gradient(320, 240, 0), 1);
  // The first picture is measured as intra only (share 1.0): the top level.
  EXPECT_EQ(4, rig.encoder->MotionAnalyze(&frame));
  // The same picture again neither moves nor needs intra coding.
  EXPECT_EQ(0, rig.encoder->MotionAnalyze(&frame));
  channel::VideoFrame smaller;
  encoder_test::FillI420Frame(smaller, coding_test::Gradient(160, 128, 0), 2);
  EXPECT_EQ(4, rig.encoder->MotionAnalyze(&smaller));  // a new instance: intra only again
  EXPECT_EQ(1u, trace.Count("prea_width 320, prea_height 240 Width 160,Height 128"));
}

TEST(EncoderFramePath, GetEncoderBeforeAnyCodecLeavesTheRecordAsItWas) {
  EncoderRig rig;
  VideoCodec codec;
  std::memset(&codec, 0xAB, sizeof(codec));
  EXPECT_EQ(0, rig.encoder->GetEncoder(codec));
  VideoCodec untouched;
  std::memset(&untouched, 0xAB, sizeof(untouched));
  EXPECT_EQ(0, std::memcmp(&codec, &untouched, sizeof(codec)));
  EXPECT_EQ(0, rig.encoder->GetCodecType());
}

// ---- Hooks ------------------------------------------------------------------------------------

// Records what it is shown and applies one change.
class EditingHook : public DataHook {
 public:
  std::function<void(HookParams *)> edit;
  std::vector<HookParams> seen;
  void OutputHookData(HookParams *p) override {
    seen.push_back(*p);
    if (edit) edit(p);
  }
};

struct OutputHookCase {
  const char *pszName;
  std::function<void(HookParams *)> edit;
  size_t uiExpectedStreamBytes;  // of the 16-byte scripted payload
};

const OutputHookCase kOutputHooks[] = {
    {"NoChange", nullptr, 16},
    {"ShortenedPayloadIsSentShortened", [](HookParams *p) { p->length = 9; }, 9},
    {"LengthPastTheRoomIsRefused", [](HookParams *p) { p->length = p->size + 1; }, 16},
};

class EncoderOutputHook : public ::testing::TestWithParam<OutputHookCase> {};

TEST_P(EncoderOutputHook, TheRtpModuleSendsTheLengthTheHookLeft) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240, 98), &scripted);
  EditingHook hook;
  hook.edit = GetParam().edit;
  ASSERT_EQ(0, rig.encoder->RegisterEncOutputDataHook(hook));
  ASSERT_EQ(0, rig.Deliver(10));
  ASSERT_EQ(1u, hook.seen.size());
  EXPECT_EQ(99u, hook.seen[0].rawType);
  EXPECT_EQ(static_cast<uint32_t>(kVideoCodecH264Soft), hook.seen[0].codecType);
  EXPECT_EQ(320u, hook.seen[0].width);
  EXPECT_EQ(240u, hook.seen[0].height);
  EXPECT_EQ(16u, hook.seen[0].length);
  EXPECT_GE(hook.seen[0].size, hook.seen[0].length);
  std::string stream, why;
  ASSERT_TRUE(encoder_test::Depacketise(rig.sink.Packets(), &stream, &why)) << why;
  EXPECT_EQ(GetParam().uiExpectedStreamBytes, stream.size());

  ASSERT_EQ(0, rig.encoder->DeregisterEncOutputDataHook());
  ASSERT_EQ(0, rig.Deliver(20));
  EXPECT_EQ(1u, hook.seen.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderOutputHook, ::testing::ValuesIn(kOutputHooks),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct InputHookCase {
  const char *pszName;
  std::function<void(HookParams *)> edit;
  uint32_t uiExpectedWidth, uiExpectedHeight;
};

const InputHookCase kInputHooks[] = {
    {"NoChange", nullptr, 320, 240},
    // A hook may crop the picture in place: a smaller size and the length that goes with it.
    {"CropIsTakenBack",
     [](HookParams *p) {
       p->width = 160;
       p->height = 120;
       p->length = 160 * 120 * 3 / 2;
     },
     160, 120},
    // A size the bytes in the buffer cannot hold is not taken.
    {"SizeBeyondTheBufferIsRefused",
     [](HookParams *p) {
       p->width = 4000;
       p->height = 4000;
     },
     320, 240},
    {"LengthBeyondTheCapacityIsRefused", [](HookParams *p) { p->length = p->size + 100; }, 320,
     240},
};

class EncoderInputHook : public ::testing::TestWithParam<InputHookCase> {};

TEST_P(EncoderInputHook, HookSeesTheRealLengthAndCapacityAndTheEncoderWhatItMayTakeBack) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  EditingHook hook;
  hook.edit = GetParam().edit;
  EditingHook preRecord;
  ASSERT_EQ(0, rig.encoder->RegisterEncInputDataHook(hook));
  ASSERT_EQ(0, rig.encoder->SetEncInPreRecord(&preRecord));
  channel::VideoFrame frame;
  encoder_test::FillI420Frame(frame, coding_test::Gradient(640, 480, 3), 10);
  int iMotion = -1;
  ASSERT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
  ASSERT_EQ(1u, hook.seen.size());
  EXPECT_EQ(0u, hook.seen[0].rawType);
  EXPECT_EQ(23u, hook.seen[0].codecType);
  EXPECT_EQ(320u, hook.seen[0].width);  // the pre-processed picture
  EXPECT_EQ(240u, hook.seen[0].height);
  EXPECT_EQ(320u * 240u * 3u / 2u, hook.seen[0].length);
  EXPECT_GE(hook.seen[0].size, hook.seen[0].length);
  // The pre-record hook sees the picture as it goes to the encoder.
  ASSERT_EQ(1u, preRecord.seen.size());
  EXPECT_EQ(GetParam().uiExpectedWidth, preRecord.seen[0].width);
  const auto calls = scripted.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(GetParam().uiExpectedWidth, calls[0].uiWidth);
  EXPECT_EQ(GetParam().uiExpectedHeight, calls[0].uiHeight);
  EXPECT_GE(static_cast<uint64_t>(calls[0].uiBytes),
            static_cast<uint64_t>(calls[0].uiWidth) * calls[0].uiHeight * 3 / 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderInputHook, ::testing::ValuesIn(kInputHooks),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderFramePath, PixelBufferFrameKeepsItsReferenceWhateverTheInputHookWrites) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  EditingHook hook;
  hook.edit = [](HookParams *p) {
    p->length = 0;
    p->width = 10;
  };
  ASSERT_EQ(0, rig.encoder->RegisterEncInputDataHook(hook));
  channel::VideoFrame frame;
  CVPixelBufferRef pBuf = encoder_test::FillPixelFrame(frame, coding_test::Gradient(64, 64, 0), 5);
  int iMotion = -1;
  ASSERT_EQ(0, rig.encoder->DeliverFrame(0, frame, 0, nullptr, &iMotion));
  ASSERT_EQ(1u, hook.seen.size());
  EXPECT_EQ(channel::VideoFrame::kReferenceBytes, hook.seen[0].length);
  const auto calls = scripted.Calls();
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(64u, calls[0].uiWidth);
  // The encoder still found (and released) the reference: nothing leaked.
  frame.ReleaseSurface(true);
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuf));
  CVBufferRelease(pBuf);
}

// A hook that blocks inside its call until it is let go.
class BlockingHook : public DataHook {
 public:
  void OutputHookData(HookParams *) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bInside = true;
    m_cond.notify_all();
    m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_bRelease; });
  }
  bool WaitInside() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_bInside; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRelease = true;
    m_cond.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_bInside = false;
  bool m_bRelease = false;
};

struct DeregistrationCase {
  const char *pszName;
  bool bOutput;
};

const DeregistrationCase kDeregistrations[] = {{"InputHook", false}, {"OutputHook", true}};

class EncoderHookDeregistration : public ::testing::TestWithParam<DeregistrationCase> {};

TEST_P(EncoderHookDeregistration, WaitsForTheCallInProgressSoTheHookMayBeFreedRightAfter) {
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  auto pHook = std::make_unique<BlockingHook>();
  const bool bOutput = GetParam().bOutput;
  if (bOutput)
    ASSERT_EQ(0, rig.encoder->RegisterEncOutputDataHook(*pHook));
  else
    ASSERT_EQ(0, rig.encoder->RegisterEncInputDataHook(*pHook));
  std::thread capture([&] { (void)rig.Deliver(10); });
  ASSERT_TRUE(pHook->WaitInside());
  std::atomic<bool> bDeregistered{false};
  std::thread api([&] {
    if (bOutput)
      (void)rig.encoder->DeregisterEncOutputDataHook();
    else
      (void)rig.encoder->DeregisterEncInputDataHook();
    bDeregistered.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bDeregistered.load());  // still inside the hook
  pHook->Release();
  api.join();
  capture.join();
  EXPECT_TRUE(bDeregistered.load());
  pHook.reset();  // freed right after the deregistration
  ASSERT_EQ(0, rig.Deliver(20));
  EXPECT_EQ(2u, scripted.Calls().size());
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderHookDeregistration, ::testing::ValuesIn(kDeregistrations),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Destruction with a channel still attached ------------------------------------------------

TEST(EncoderFramePath, DeletingTheEncoderWhileAChannelModuleIsAttachedLeavesOnlyTheRtpModule) {
  channel_test::TraceLines trace;
  ScriptedEncoder scripted;  // outlives the encoder, which releases it at the end
  EncoderRig rig;
  rig.SetUp(SoftCodec(320, 240), &scripted);
  ModuleRtpRtcpImpl *pParent = rig.encoder->SendRtpRtcpModule();
  ModuleRtpRtcpImpl *pChild = RtpRtcp::CreateRtpRtcp(ViEId(0, 4), 0, 0);
  ASSERT_NE(pChild, nullptr);
  ASSERT_EQ(0, pChild->RegisterDefaultModule(pParent));
  ASSERT_EQ(1u, pParent->NumberChildModules());
  rig.encoder.reset();
  EXPECT_EQ(1u, trace.Count("Channels still attached 1, leaking memory"));
  // The parent is still there for its child, and no longer calls into the deleted encoder.
  pParent->OnReceivedIntraFrameRequest(0);
  EXPECT_EQ(1u, pParent->NumberChildModules());
  ASSERT_EQ(0, pChild->DeRegisterDefaultModule());
  RtpRtcp::DestroyRtpRtcp(pChild);
  RtpRtcp::DestroyRtpRtcp(pParent);
}

}  // namespace
}  // namespace vxe_engine
