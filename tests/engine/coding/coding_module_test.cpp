// The coding records, the codec database, the generic encoder and its encoded-frame callback,
// and the send side of the coding module driven with a scripted encoder.
#include <gtest/gtest.h>

#include <cstdint>

#include <thread>

#include "codec/h264/parser/parser_test_util.h"
#include "coding_test_util.h"
#include "engine/coding/codec_database.h"
#include "engine/coding/generic_encoder.h"
#include "engine/coding/video_coding_module.h"

namespace {

using coding_test::PixelFrame;
using coding_test::RecordingTransport;
using namespace vxe_engine;

// ---- records -----------------------------------------------------------------------------

TEST(CodingRecordsTest, FrameKindConversionsFollowTheirTables) {
  const std::vector<std::pair<uint32_t, FrameType>> toModule = {
      {0, kVideoFrameKey},    {1, kVideoFrameNonRef},  {2, kVideoFrameKind5},
      {3, kVideoFrameRef},    {4, kVideoFrameNonRef},  {5, kVideoFrameSpecial},
      {6, kVideoFrameNonRef}, {200, kVideoFrameNonRef}};
  for (const auto &c : toModule)
    EXPECT_EQ(c.second, VCMEncodedFrame::ConvertFrameType(static_cast<VideoFrameType>(c.first)))
        << c.first;
  const std::vector<std::pair<uint32_t, VideoFrameType>> toEncoder = {
      {0, kDeltaFrame},  {1, kDeltaFrame},    {2, kDeltaFrame}, {3, kKeyFrame},  {4, kDeltaFrame},
      {5, kGoldenFrame}, {6, kRefDeltaFrame}, {7, kDeltaFrame}, {8, kDeltaFrame}};
  for (const auto &c : toEncoder)
    EXPECT_EQ(c.second, VCMEncodedFrame::ConvertFrameType(static_cast<FrameType>(c.first)))
        << c.first;
}

TEST(CodingRecordsTest, ExpFilterStartsFromTheSampleAndRespectsItsBound) {
  VCMExpFilter f(0.5f, 10.0f);
  EXPECT_EQ(20.0f, f.Apply(1.0f, 20.0f));  // an empty filter takes the sample, bound or not
  EXPECT_EQ(10.0f, f.Apply(1.0f, 20.0f));
  f.Reset(0.5f);
  EXPECT_EQ(4.0f, f.Apply(1.0f, 4.0f));
  EXPECT_EQ(6.0f, f.Apply(1.0f, 8.0f));
  EXPECT_FLOAT_EQ(0.25f * 6.0f + 0.75f * 2.0f, f.Apply(2.0f, 2.0f));
}

TEST(CodingRecordsTest, ProcessTimerCountsDownAndNeverGoesNegative) {
  VCMProcessTimer t(40);
  t.Processed();
  EXPECT_GE(t.TimeUntilProcess(), 30u);
  EXPECT_LE(t.TimeUntilProcess(), 40u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(0u, t.TimeUntilProcess());
}

class StoredFrames : public VCMFrameStorageCallback {
 public:
  int StoreReceivedFrame(const EncodedVideoData &d) override {
    payload.assign(d.payloadData, d.payloadData + d.payloadSize);
    frameType = d.frameType;
    timeStamp = d.timeStamp;
    aligned = (reinterpret_cast<uintptr_t>(d.payloadData) % 16) == 0;
    return 0;
  }
  std::vector<uint8_t> payload;
  FrameType frameType = kFrameEmpty;
  uint32_t timeStamp = 0;
  bool aligned = false;
};

TEST(CodingRecordsTest, EncodedFrameOwnsACopyAndStoresIt) {
  std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 7, 8, 9};
  EncodedImage img;
  img._buffer = bytes.data();
  img._length = static_cast<uint32_t>(bytes.size());
  img._size = img._length;
  img._frameType = kKeyFrame;
  img._timeStamp = 90000;
  VCMEncodedFrame f(img);
  ASSERT_NE(bytes.data(), f._buffer);
  EXPECT_EQ(0, memcmp(bytes.data(), f._buffer, bytes.size()));
  bytes[5] = 0x55;  // the copy does not follow the source
  EXPECT_EQ(7, f._buffer[5]);
  VCMEncodedFrame copy(f);
  EXPECT_NE(f._buffer, copy._buffer);
  StoredFrames store;
  ASSERT_EQ(0, copy.Store(store));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 1, 0x65, 7, 8, 9}), store.payload);
  EXPECT_EQ(kVideoFrameKey, store.frameType);
  EXPECT_EQ(90000u, store.timeStamp);
  EXPECT_TRUE(store.aligned);

  // An image equal to the frame field by field (its own buffer included) changes nothing.
  const EncodedImage same = f;
  uint8_t *pucBefore = f._buffer;
  f = same;
  EXPECT_EQ(pucBefore, f._buffer);
  // A frame built from an image without bytes has none.
  EncodedImage empty;
  empty._length = 100;
  VCMEncodedFrame g(empty);
  EXPECT_EQ(nullptr, g._buffer);
  EXPECT_EQ(0u, g._size);
  EXPECT_EQ(0u, g._length);
  g.Reset();
  EXPECT_EQ(-1, g.renderTimeMs);
  EXPECT_EQ(kVideoCodecUnknown, g.codec);
}

TEST(CodingRecordsTest, EncodedVideoDataRefusesHugeBlocksAndKeepsContentWhenGrowing) {
  EncodedVideoData d;
  ASSERT_EQ(0, d.VerifyAndAllocate(4));
  memcpy(d.payloadData, "abcd", 4);
  d.payloadSize = 4;
  ASSERT_EQ(0, d.VerifyAndAllocate(4096));
  EXPECT_EQ(0, memcmp(d.payloadData, "abcd", 4));
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(d.payloadData) % 16);
  EXPECT_EQ(-1, d.VerifyAndAllocate(0x7FFFFFF0u));
  EXPECT_EQ(nullptr, d.payloadData);
  EXPECT_EQ(0u, d.bufferSize);
}

struct NalCase {
  const char *pszName;
  std::vector<uint8_t> data;
  int iExpected;
};

TEST(CodingRecordsTest, ReadOneNalFindsTheSecondCountedUnit) {
  const std::vector<NalCase> cases = {
      {"sps_pps_slice", {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 9}, 7},
      {"one_slice", {0, 0, 0, 1, 0x65, 1, 2, 3}, 0},
      {"uncounted_then_two", {0, 0, 1, 0x0C, 5, 0, 0, 1, 0x41, 7, 0, 0, 0, 1, 0x41, 8}, 10},
      {"zero_zero_one_restarts", {0, 1, 0x65, 0, 0, 1, 0x65, 0, 0, 1, 0x41}, 7},
      {"empty", {}, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.iExpected,
              VCMEncodedFrameCallback::ReadOneNal(c.data.data(), static_cast<int>(c.data.size())))
        << c.pszName;
}

TEST(CodingRecordsTest, KeyFrameTestLooksAtTheFirstUnit) {
  const std::vector<NalCase> cases = {
      {"sps_four_byte", {0, 0, 0, 1, 0x67, 0x42}, 1}, {"sps_three_byte", {0, 0, 1, 0x67, 0x42}, 1},
      {"idr_slice", {0, 0, 0, 1, 0x65, 0x88}, 0},     {"too_short", {0, 0}, 0},
      {"no_start_code", {1, 2, 3, 4, 5, 6}, 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.iExpected,
              VideoCodingModule::IsH264KeyFrame(c.data.data(), static_cast<int>(c.data.size())))
        << c.pszName;
}

// ---- codec database ------------------------------------------------------------------------

TEST(CodecDataBaseTest, DefaultListAndLookupByType) {
  EXPECT_EQ(6, VCMCodecDataBase::NumberOfCodecs());
  VideoCodec c{};
  ASSERT_EQ(0, VCMCodecDataBase::Codec(static_cast<uint8_t>(0), &c));
  EXPECT_STREQ("H264", c.plName);
  EXPECT_EQ(kVideoCodecH264Soft, c.codecType);
  EXPECT_EQ(512u, c.startBitrate);
  EXPECT_EQ(300u, c.specific.h264.keyFrameMaxInterval);
  ASSERT_EQ(0, VCMCodecDataBase::Codec(kVideoCodecH264Hard, &c));
  EXPECT_STREQ("H264_INTEL", c.plName);
  ASSERT_EQ(0, VCMCodecDataBase::Codec(kVideoCodecSvcSoft, &c));
  EXPECT_EQ(kVideoCodecSvcSoft, c.codecType);
  EXPECT_EQ(kVcmParameterError, VCMCodecDataBase::Codec(kVideoCodecH265Soft, &c));
  EXPECT_EQ(kVcmParameterError, VCMCodecDataBase::Codec(static_cast<uint8_t>(28), &c));
  EXPECT_EQ(kVcmParameterError, VCMCodecDataBase::Codec(static_cast<uint8_t>(31), &c));
  EXPECT_EQ(0, VCMCodecDataBase::Codec(static_cast<uint8_t>(30), &c));
  EXPECT_EQ(kVcmParameterError, VideoCodingModule::Codec(static_cast<uint8_t>(0), nullptr));
}

struct RegisterCase {
  const char *pszName;
  uint32_t uiCores;
  const char *pszPlName;
  uint8_t ucPlType;
  uint32_t uiStart;
  VideoCodecType eType;
  int iExpected;
};

class CodecRegisterTest : public ::testing::TestWithParam<RegisterCase> {};

TEST_P(CodecRegisterTest, ChecksTheSendCodec) {
  const RegisterCase rc = GetParam();
  VCMCodecDataBase db(1);
  VideoCodec c{};
  ASSERT_EQ(0, VCMCodecDataBase::Codec(static_cast<uint8_t>(0), &c));
  snprintf(c.plName, sizeof(c.plName), "%s", rc.pszPlName);
  c.plType = rc.ucPlType;
  c.startBitrate = rc.uiStart;
  c.codecType = rc.eType;
  EXPECT_EQ(rc.iExpected, db.RegisterSendCodec(&c, rc.uiCores, 1200));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodecRegisterTest,
    ::testing::Values(
        RegisterCase{"cores_32", 32, "H264", 122, 512, kVideoCodecH264Soft, 0},
        RegisterCase{"cores_33", 33, "H264", 122, 512, kVideoCodecH264Soft, -4},
        RegisterCase{"h263_pt34", 1, "H263", 34, 512, kVideoCodecH263, 0},
        RegisterCase{"h263_pt96", 1, "H263", 96, 512, kVideoCodecH263, -4},
        RegisterCase{"pt0", 1, "H264", 0, 512, kVideoCodecH264Soft, -4},
        RegisterCase{"start_1000000", 1, "H264", 122, 1000000, kVideoCodecH264Soft, 0},
        RegisterCase{"start_1000001", 1, "H264", 122, 1000001, kVideoCodecH264Soft, -4},
        RegisterCase{"unknown_type", 1, "H264", 122, 512, kVideoCodecUnknown, -4}),
    [](const ::testing::TestParamInfo<RegisterCase> &i) { return std::string(i.param.pszName); });

TEST(CodecDataBaseTest, StoredCodecGetsDefaultsAndSoftwareEncoderSurvivesASizeChange) {
  VCMCodecDataBase db(1);
  EXPECT_EQ(kVcmUninitialized, db.RegisterSendCodec(nullptr, 1, 0));
  VideoCodec c{};
  ASSERT_EQ(0, VCMCodecDataBase::Codec(static_cast<uint8_t>(0), &c));
  c.width = 640;
  c.height = 480;
  c.maxBitrate = 0;
  c.startBitrate = 512;
  c.maxFramerate = 30;
  ASSERT_EQ(0, db.RegisterSendCodec(&c, 1, 0));
  EXPECT_EQ(1440u, db.MaxPayloadSize());
  EXPECT_EQ(9216u, db.GetSendCodec()->maxBitrate);

  VCMEncodedFrameCallback cb(1);
  c.specific.h264.maxWidth = 7680;
  VCMGenericEncoder *pFirst = db.SetEncoder(&c, &cb);
  ASSERT_NE(nullptr, pFirst);
  EXPECT_EQ(4096, c.specific.h264.maxWidth);
  c.width = 1280;
  c.height = 720;
  EXPECT_EQ(pFirst, db.SetEncoder(&c, &cb));
  c.codecType = kVideoCodecH263;
  c.plType = 34;
  EXPECT_EQ(nullptr, db.SetEncoder(&c, &cb));  // no encoder for H.263, and none left behind
  EXPECT_EQ(kVideoCodecUnknown, db.SendCodec());
}

TEST(CodecDataBaseTest, ParameterSetsOfTheSoftwareEncoderAndTheStartCodeFinder) {
  uint8_t aucOut[256] = {};
  int32_t iLen = 0;
  ASSERT_EQ(0, VCMCodecDataBase::Enc_CombineSpsInfo(1280, 720, 66, 31, aucOut, &iLen));
  const std::string sets(reinterpret_cast<const char *>(aucOut), static_cast<size_t>(iLen));
  EXPECT_EQ((std::vector<int>{7, 8}), coding_test::NalTypes(sets));
  EXPECT_EQ(-1, VCMCodecDataBase::Enc_CombineSpsInfo(1280, 720, 66, 33, aucOut, &iLen));

  struct FindCase {
    std::vector<uint8_t> data;
    bool bFound;
    uint32_t uiOffset;
    uint32_t uiCode;
  };
  const std::vector<FindCase> cases = {
      {{0, 0, 1}, false, 0, 0},
      {{0, 0, 1, 9}, true, 0, 3},
      {{0, 0, 2, 9}, false, 0, 0},
      {{7, 0, 0, 0, 1, 9}, true, 1, 4},
      {{7, 7, 0, 0, 1, 9}, true, 2, 3},
      {{7, 7, 7, 0, 0, 1}, true, 3, 3},  // just past the scan limit
      {{7, 7, 7, 7, 7, 7}, false, 3, 0},
  };
  for (const auto &c : cases) {
    uint32_t uiOffset = 99, uiCode = 99;
    const uint8_t *p = VCMCodecDataBase::FindNalStartCode(
        c.data.data(), static_cast<uint32_t>(c.data.size()), &uiOffset, &uiCode);
    EXPECT_EQ(c.bFound, p != nullptr) << c.data.size();
    EXPECT_EQ(c.uiOffset, uiOffset);
    EXPECT_EQ(c.uiCode, uiCode);
  }
}

// ---- encoded-frame callback ------------------------------------------------------------------

// Frames of a hand-built stream: 2 x 2 macroblocks, frame_num in 4 bits.
std::vector<uint8_t> IdrFrame() {
  std::vector<uint8_t> f = dref_test::Sps(dref_test::SpsSpec{});
  const auto pps = dref_test::Pps(dref_test::PpsSpec{});
  f.insert(f.end(), pps.begin(), pps.end());
  dref_test::SliceSpec s;
  s.bIdr = true;
  s.bPSlice = false;
  s.iFrameNum = 0;
  s.eData = dref_test::SliceData::kPcm;
  const auto slice = dref_test::Slice(s);
  f.insert(f.end(), slice.begin(), slice.end());
  return f;
}

std::vector<uint8_t> PFrame(int iFrameNum) {
  dref_test::SliceSpec s;
  s.iFrameNum = iFrameNum;
  s.iPocLsb = 2 * iFrameNum;
  s.eData = dref_test::SliceData::kSkip;
  return dref_test::Slice(s);
}

EncodedImage ImageOf(std::vector<uint8_t> &bytes, VideoFrameType eType, uint32_t uiW,
                     uint32_t uiH) {
  EncodedImage img;
  img._buffer = bytes.data();
  img._length = static_cast<uint32_t>(bytes.size());
  img._size = img._length;
  img._frameType = eType;
  img._width = uiW;
  img._height = uiH;
  return img;
}

TEST(EncodedFrameCallbackTest, LostSliceDropsTheFrameAndMarksIt) {
  VCMEncodedFrameCallback cb(1);
  RecordingTransport transport;
  cb.SetTransportCallback(&transport);
  cb.SetCodecType(kVideoCodecH264Soft);
  ASSERT_EQ(0, cb.CreateFrameRef());
  ASSERT_TRUE(cb.HasFrameRef());
  std::vector<uint8_t> idr = IdrFrame();
  std::vector<uint8_t> p1 = PFrame(1);
  std::vector<uint8_t> p3 = PFrame(3);  // frame 2 never passed
  EncodedImage a = ImageOf(idr, kKeyFrame, 32, 32);
  EncodedImage b = ImageOf(p1, kRefDeltaFrame, 32, 32);
  EncodedImage c = ImageOf(p3, kRefDeltaFrame, 32, 32);
  EXPECT_EQ(0, cb.Encoded(a, nullptr, nullptr));
  EXPECT_EQ(0, cb.Encoded(b, nullptr, nullptr));
  EXPECT_EQ(0, b._sliceLost);
  EXPECT_EQ(0, cb.Encoded(c, nullptr, nullptr));
  EXPECT_EQ(1, c._sliceLost);
  ASSERT_EQ(2u, transport.Frames().size());
  EXPECT_EQ(kVideoFrameKey, transport.Frames()[0].eType);
  EXPECT_EQ(kVideoFrameRef, transport.Frames()[1].eType);
  // The parser rewrote a copy: the encoder's bytes are untouched.
  EXPECT_EQ(PFrame(3), p3);
  EXPECT_EQ(0, cb.DeleteFrameRef());
}

TEST(EncodedFrameCallbackTest, UnparsableFrameIsLabelledAndStillSentWithoutTransportMinus7) {
  VCMEncodedFrameCallback cb(1);
  cb.SetCodecType(kVideoCodecH264Soft);
  ASSERT_EQ(0, cb.CreateFrameRef());
  std::vector<uint8_t> junk = {0, 0, 0, 1, 0x65, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EncodedImage img = ImageOf(junk, kKeyFrame, 640, 480);
  EXPECT_EQ(kVcmUninitialized, cb.Encoded(img, nullptr, nullptr));
  EXPECT_EQ(255, img._refNri);
  RecordingTransport transport;
  cb.SetTransportCallback(&transport);
  EXPECT_EQ(0, cb.Encoded(img, nullptr, nullptr));
  EXPECT_EQ(1u, transport.Frames().size());
}

TEST(EncodedFrameCallbackTest, PacketSizeModeFollowsThePictureSize) {
  struct ModeCase {
    uint32_t uiW, uiH;
    int iMode;
  };
  const std::vector<ModeCase> cases = {{176, 144, 2}, {352, 288, 1}, {480, 360, 1},
                                       {480, 361, 0}, {640, 360, 0}, {1280, 720, 0}};
  VCMEncodedFrameCallback cb(1);
  cb.SetCodecType(kVideoCodecH263);  // no tracker: only the mode is looked at
  RecordingTransport transport;
  cb.SetTransportCallback(&transport);
  std::vector<uint8_t> bytes = {0, 0, 0, 1, 0x65, 1};
  for (const auto &c : cases) {
    EncodedImage img = ImageOf(bytes, kKeyFrame, c.uiW, c.uiH);
    ASSERT_EQ(0, cb.Encoded(img, nullptr, nullptr));
  }
  const auto frames = transport.Frames();
  ASSERT_EQ(cases.size(), frames.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(cases[i].iMode, frames[i].iPacketSizeMode) << cases[i].uiW << "x" << cases[i].uiH;
}

// ---- the module with a scripted encoder -----------------------------------------------------

// Records the kind each Encode asked for and answers from a script (0 after its end). A
// taken picture's pixel buffer is released, as an encoder that owns it would.
class ScriptedEncoder : public VideoEncoder {
 public:
  std::vector<int> script;
  std::vector<VideoFrameType> kinds;
  int InitEncode(const VideoCodec *, int, uint32_t, int) override { return 0; }
  int Encode(const RawImage &img, const CodecSpecificInfo *, VideoFrameType &eKind, int) override {
    kinds.push_back(eKind);
    const int iRet = kinds.size() <= script.size() ? script[kinds.size() - 1] : 0;
    if (iRet == 0)
      CVBufferRelease(static_cast<CVPixelBufferRef>(PixelBufferOf(img._buffer, img._size)));
    return iRet;
  }
  int RegisterEncodeCompleteCallback(EncodedImageCallback *) override { return 0; }
  int Release() override { return 0; }
  int Reset() override { return 0; }
  int SetPacketLoss(uint32_t) override { return 0; }
  int SetRates(uint32_t, uint32_t) override { return 0; }
};

struct ScriptedModule {
  ScriptedEncoder enc;
  RecordingTransport transport;
  VideoCodingModule *pModule = VideoCodingModule::Create(3, kVcmChannelSend);
  explicit ScriptedModule(uint32_t uiKeyInterval) {
    VideoCodec c{};
    VideoCodingModule::Codec(kVideoCodecH264Soft, &c);
    c.plType = 99;
    c.width = 640;
    c.height = 360;
    c.keyInterval = uiKeyInterval;
    pModule->RegisterTransportCallback(&transport);
    EXPECT_EQ(0, pModule->RegisterExternalEncoder(&enc, 99, 0));
    EXPECT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
    EXPECT_EQ(0, pModule->SetSessionStarting(1));
  }
  ~ScriptedModule() { VideoCodingModule::Destroy(pModule); }
  int Add(CVPixelBufferRef *ppLeft = nullptr) {
    CVPixelBufferRef pBuf = coding_test::MakeNv12(coding_test::Gradient(64, 64, 0));
    CVPixelBufferRetain(pBuf);
    int iRet = 0;
    {
      PixelFrame pf(pBuf, 640, 360, 0);
      iRet = pModule->AddVideoFrame(pf.frame, nullptr, nullptr);
    }
    if (ppLeft != nullptr)
      *ppLeft = pBuf;
    else
      CVBufferRelease(pBuf);
    return iRet;
  }
};

TEST(CodingModuleTest, KeyFrameRequestSurvivesAnEncodeThatDidNotTakeThePicture) {
  ScriptedModule m(0);
  m.enc.script = {0, 1, -5, 0, 0};
  ASSERT_EQ(0, m.Add());
  ASSERT_EQ(0, m.pModule->FrameTypeRequest(kVideoFrameKey));
  CVPixelBufferRef pLeft = nullptr;
  EXPECT_EQ(0, m.Add(&pLeft));  // 1: not taken, the frame's reference is released by the module
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pLeft));
  CVBufferRelease(pLeft);
  EXPECT_EQ(-5, m.Add());  // a failure keeps the request too
  EXPECT_EQ(0, m.Add());
  EXPECT_EQ(0, m.Add());
  const std::vector<VideoFrameType> expected = {kDeltaFrame, kKeyFrame, kKeyFrame, kKeyFrame,
                                                kDeltaFrame};
  EXPECT_EQ(expected, m.enc.kinds);
}

TEST(CodingModuleTest, KeyIntervalZeroForcesNoPeriodicKeyFrames) {
  ScriptedModule m(0);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(0, m.Add());
  EXPECT_EQ(std::vector<VideoFrameType>(4, kDeltaFrame), m.enc.kinds);
}

TEST(CodingModuleTest, KeyIntervalForcesAKeyFrameOnceItElapsed) {
  ScriptedModule m(1);
  ASSERT_EQ(0, m.Add());
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(0, m.Add());
  ASSERT_EQ(0, m.Add());
  const std::vector<VideoFrameType> expected = {kDeltaFrame, kKeyFrame, kDeltaFrame};
  EXPECT_EQ(expected, m.enc.kinds);
}

TEST(CodingModuleTest, SocketBacklogDropsTheFrameBeforeTheEncoder) {
  ScriptedModule m(0);
  m.pModule->SetSocketUnsentDataLen(26000);
  CVPixelBufferRef pLeft = nullptr;
  EXPECT_EQ(0, m.Add(&pLeft));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pLeft));
  CVBufferRelease(pLeft);
  EXPECT_TRUE(m.enc.kinds.empty());
  m.pModule->SetSocketUnsentDataLen(25999);
  EXPECT_EQ(0, m.Add());
  EXPECT_EQ(1u, m.enc.kinds.size());
}

// The engine-wide ZudORU switch turns the rate rules' drop decision off; the socket backlog
// still drops.
TEST(CodingModuleTest, ZudoruSwitchSkipsTheDropDecision) {
  struct Off {
    ~Off() { SetEngineZudORUMode(0); }
  } off;
  ScriptedModule m(0);
  SetEngineZudORUMode(1);
  ASSERT_EQ(0, m.pModule->SetDropFrameFlag());
  ASSERT_EQ(0, m.Add());
  EXPECT_EQ(1u, m.enc.kinds.size()) << "kept while the switch is on";
  m.pModule->SetSocketUnsentDataLen(26000);
  ASSERT_EQ(0, m.Add());
  EXPECT_EQ(1u, m.enc.kinds.size()) << "the backlog rule is not a rate rule";
  m.pModule->SetSocketUnsentDataLen(0);
  SetEngineZudORUMode(0);
  ASSERT_EQ(0, m.Add());
  EXPECT_EQ(1u, m.enc.kinds.size()) << "off: the pending send-slowly request drops it";
}

TEST(CodingModuleTest, ConferenceStatusStaysOnAndOtherChannelsCannotStart) {
  VideoCodingModule *pCapture = VideoCodingModule::Create(4, kVcmChannelCapture);
  EXPECT_EQ(-1, pCapture->SetSessionStarting(1));
  EXPECT_EQ(0, pCapture->SetConferenceStatus(0));
  EXPECT_EQ(1, static_cast<VideoCodingModuleImpl *>(pCapture)->GetConferenceStatus());
  VideoCodingModule::Destroy(pCapture);
}

TEST(CodingModuleTest, StatusLineEverySecondAndNoDataErrorAfterFive) {
  coding_test::TraceRecorder trace;
  VideoCodingModule *pModule = VideoCodingModule::Create(5, kVcmChannelSend);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (trace.Count("ENC_ERROR:No encoder data in 5s") == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    pModule->Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(1u, trace.Count("ENC_ERROR:No encoder data in 5s"));
  EXPECT_GE(trace.Count("Enc_Status:codec type="), 5u);
  VideoCodingModule::Destroy(pModule);
}

TEST(CodingModuleTest, StatusLineShowsTheSentStream) {
  coding_test::TraceRecorder trace;
  VideoCodec c{};
  VideoCodingModule::Codec(kVideoCodecH264Soft, &c);
  c.width = 640;
  c.height = 360;
  c.startBitrate = 2000;
  c.maxBitrate = 4000;
  VideoCodingModule *pModule = VideoCodingModule::Create(6, kVcmChannelSend);
  RecordingTransport transport;
  pModule->RegisterTransportCallback(&transport);
  ASSERT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
  ASSERT_EQ(0, pModule->SetSessionStarting(1));
  // Frames keep flowing while the process thread's work runs, as in a session. The line read is
  // one written after the third frame went out: the input rate needs two frames to be measured,
  // and a slow encoder (a sanitizer build) may not have sent them by the first line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int i = 0;
  size_t uiLinesAtThird = SIZE_MAX;
  while (std::chrono::steady_clock::now() < deadline) {
    if (i >= 3 && trace.Count("Enc_Status:") > uiLinesAtThird) break;
    PixelFrame pf(coding_test::MakeNv12(coding_test::Gradient(640, 360, i)), 640, 360, i);
    ASSERT_EQ(0, pModule->AddVideoFrame(pf.frame, nullptr, nullptr));
    ASSERT_TRUE(transport.WaitFor(static_cast<size_t>(++i)));
    if (i == 3) uiLinesAtThird = trace.Count("Enc_Status:");
    pModule->Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const std::string line = trace.FindLast("Enc_Status:");
  EXPECT_NE(std::string::npos,
            line.find("codec type=1 codec width=640 codec height=360 width=640 height=360"))
      << line;
  int iBit = 0, iFps = 0, iKey = 0, iDelta = 0;
  const size_t uiAt = line.find("EncbitRate=");
  ASSERT_NE(std::string::npos, uiAt) << line;
  ASSERT_EQ(4, sscanf(line.c_str() + uiAt,
                      "EncbitRate=%d EncframeRate=%d EncodeKeyFrames=%d EncodedNonKeyFrames=%d",
                      &iBit, &iFps, &iKey, &iDelta));
  EXPECT_GT(iBit, 0);
  EXPECT_GT(iFps, 0);
  EXPECT_GE(iKey, 1);
  EXPECT_LE(iKey + iDelta, i);
  VideoCodingModule::Destroy(pModule);
}

}  // namespace
