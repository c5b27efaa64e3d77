// The VXE_V_ interface's internal operations that no entry calls (send-address, SRTP and private
// FEC checks and setters, codec options, ARS list helpers, the raw-image check) run against a
// started engine with the interface lock held, as their callers would hold it; the record
// conversions of the capture entries; and a second capture connected to an encoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/channel/api/vxe_v_internal_ops.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/channel/vxe_v_api.h"
#include "platform/plax_scoped_lock.h"
#include "vxe_v_test_util.h"

namespace {

using vxe_v_test::EncParams;
using vxe_v_test::EngineGuard;
using vxe_v_test::OpenEncoder;
using vxe_v_test::PacketSink;

constexpr uint32_t kOk = 0;
constexpr uint32_t kBad = VXE_V_ERR_INVALID_PARAM;
constexpr uint32_t kNotConnected = 12303;

// Runs body with the interface lock held (no VXE_V_ entry may be called inside).
uint32_t Locked(const std::function<uint32_t()> &body) {
  PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
  return body();
}

STRU_ENCODER_CHANNEL_HANDLE *Record(void *hEnc) {
  return static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEnc);
}

// ---- Fixed answers and list helpers -------------------------------------------------------

TEST(VxeVInternalHelpers, FixedAnswersAndListHelpers) {
  EXPECT_EQ(IsMatchDriverVersion(), 1u);
  EXPECT_EQ(Support4K30fps(), 0u);
  GetCpuInfo();
  const struct {
    uint32_t uiCodec;
    bool bResample;
  } kCodecs[] = {{VXE_V_ENCODER_H264_SW, false}, {VXE_V_ENCODER_H265_SW, false},
                 {VXE_V_ENCODER_H264_HW, true},  {VXE_V_ENCODER_SVC_SW, true},
                 {VXE_V_ENCODER_H265_HW, true},  {0, true}};
  for (const auto &c : kCodecs) {
    SCOPED_TRACE(c.uiCodec);
    EXPECT_EQ(CheckNeedResample(c.uiCodec), c.bResample);
  }
  _VXE_V_ENC_PARAMS stParams = EncParams(640, 360, 30, 800);
  const _VXE_V_ENC_PARAMS stBefore = stParams;
  EXPECT_EQ(AdaptForH264SoftEncoder(&stParams), &stParams);
  EXPECT_EQ(memcmp(&stParams, &stBefore, sizeof(stParams)), 0);

  uint32_t uiA = 7, uiB = 0xFFFFFFFFu;
  IntergrationSwap(&uiA, &uiB);
  EXPECT_EQ(uiA, 0xFFFFFFFFu);
  EXPECT_EQ(uiB, 7u);
  IntergrationSwap(&uiA, nullptr);  // ignored
  EXPECT_EQ(uiA, 0xFFFFFFFFu);
  const _VXE_V_RESOLUTION stNarrow = {640, 720, 5, 15};
  const _VXE_V_RESOLUTION stWide = {1280, 360, 10, 30};
  EXPECT_TRUE(ResolutionLower(&stNarrow, &stWide));  // narrower, though taller
  EXPECT_FALSE(ResolutionLower(&stWide, &stNarrow));
  EXPECT_FALSE(ResolutionLower(&stNarrow, &stNarrow));
  EXPECT_FALSE(ResolutionLower(nullptr, &stWide));
  _VXE_V_RESOLUTION stCopy = {};
  ResolutionCopy(&stCopy, &stWide);
  EXPECT_EQ(memcmp(&stCopy, &stWide, sizeof(stCopy)), 0);
  ResolutionCopy(nullptr, &stWide);
}

// ---- Send addresses ---------------------------------------------------------------------------

struct SendCase {
  const char *pszName;
  uint32_t uiLocalPort;
  uint32_t uiRemotePort;
  int32_t iTos;
  uint32_t uiExpected;
};
const SendCase kSendCases[] = {
    {"LowestPorts", 1000, 1000, -1, kOk},           {"HighestPortsAndTos", 65534, 65534, 63, kOk},
    {"LocalPortBelowRange", 999, 5000, -1, kBad},   {"RemotePortBelowRange", 5000, 0, -1, kBad},
    {"LocalPortAboveRange", 65535, 5000, -1, kBad}, {"RemotePortAboveRange", 5000, 65535, 0, kBad},
    {"TosAboveRange", 5000, 5000, 64, kBad},        {"TosBelowUnset", 5000, 5000, -2, kBad},
};
class VxeVSendParamCheck : public ::testing::TestWithParam<SendCase> {};
TEST_P(VxeVSendParamCheck, RefusesPortsAndServiceTypesOutOfRange) {
  const SendCase &c = GetParam();
  _VXE_V_SEND_PARAMS st = {};
  st.uiLocalPort = c.uiLocalPort;
  st.uiRemotePort = c.uiRemotePort;
  st.iTos = c.iTos;
  EXPECT_EQ(Encoder_CheckSendParam(&st), c.uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, VxeVSendParamCheck, ::testing::ValuesIn(kSendCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- SRTP key sets ------------------------------------------------------------------------------

// A valid SRTP set: AES-128 with HMAC-SHA1, a 30-character key text and a 4-byte identifier.
_VXE_V_SRTP_PARAMS ValidSrtp() {
  _VXE_V_SRTP_PARAMS st = {};
  st.eCipherType = 1;
  st.uiCipherKeyLen = 30;
  st.eAuthType = 3;
  st.uiAuthKeyLen = 20;
  st.uiAuthTagLen = 10;
  memset(st.aucSrtpKey, 'k', 30);
  st.uiMkiLength = 4;
  return st;
}

struct SrtpCase {
  const char *pszName;
  uint32_t bSrtp;
  std::function<void(_VXE_V_SRTP_PARAMS &)> change;
  uint32_t uiExpected;
};
const SrtpCase kSrtpCases[] = {
    {"ValidSrtp", 1, [](_VXE_V_SRTP_PARAMS &) {}, kOk},
    {"ValidSrtcp", 0, [](_VXE_V_SRTP_PARAMS &) {}, kOk},
    {"MkiOfSixteen", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiMkiLength = 16; }, kOk},
    {"MkiTooLong", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiMkiLength = 17; }, kBad},
    {"NullCipherAndAuthForSrtp", 1, [](_VXE_V_SRTP_PARAMS &s) { s = _VXE_V_SRTP_PARAMS{}; }, kOk},
    {"SrtcpWithoutAuthentication", 0,
     [](_VXE_V_SRTP_PARAMS &s) {
       s.eAuthType = 0;
       s.uiAuthKeyLen = 0;
       s.uiAuthTagLen = 0;
     },
     kBad},
    {"UnknownCipher", 1, [](_VXE_V_SRTP_PARAMS &s) { s.eCipherType = 2; }, kBad},
    {"UnknownAuthentication", 1, [](_VXE_V_SRTP_PARAMS &s) { s.eAuthType = 1; }, kBad},
    {"KeyOfThirtyOneCharacters", 1, [](_VXE_V_SRTP_PARAMS &s) { memset(s.aucSrtpKey, 'k', 31); },
     kBad},
    {"KeyWithoutTerminator", 1,
     [](_VXE_V_SRTP_PARAMS &s) { memset(s.aucSrtpKey, 'k', sizeof(s.aucSrtpKey)); }, kBad},
    {"NullCipherWithKeyLength", 1,
     [](_VXE_V_SRTP_PARAMS &s) {
       s.eCipherType = 0;
       s.uiCipherKeyLen = 30;
     },
     kBad},
    {"AesWithShortKey", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiCipherKeyLen = 16; }, kBad},
    {"HmacKeyTooLong", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiAuthKeyLen = 21; }, kBad},
    {"HmacWithoutTag", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiAuthTagLen = 0; }, kBad},
    {"HmacTagOfTwelve", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiAuthTagLen = 12; }, kOk},
    {"HmacTagTooLong", 1, [](_VXE_V_SRTP_PARAMS &s) { s.uiAuthTagLen = 13; }, kBad},
    {"NullAuthWithTag", 1,
     [](_VXE_V_SRTP_PARAMS &s) {
       s.eAuthType = 0;
       s.uiAuthKeyLen = 0;
       s.uiAuthTagLen = 4;
     },
     kBad},
    {"NullAuthWithKey", 1,
     [](_VXE_V_SRTP_PARAMS &s) {
       s.eAuthType = 0;
       s.uiAuthKeyLen = 20;
       s.uiAuthTagLen = 0;
     },
     kBad},
};
class VxeVSrtpCheck : public ::testing::TestWithParam<SrtpCase> {};
TEST_P(VxeVSrtpCheck, RefusesInconsistentKeySets) {
  const SrtpCase &c = GetParam();
  _VXE_V_SRTP_PARAMS st = ValidSrtp();
  c.change(st);
  EXPECT_EQ(CodecCheckSrtpParams(&st, c.bSrtp), c.uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, VxeVSrtpCheck, ::testing::ValuesIn(kSrtpCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(VxeVInternalHelpers, NullRecordsAreRefused) {
  EXPECT_EQ(Encoder_CheckSendParam(nullptr), kBad);
  EXPECT_EQ(CodecCheckSrtpParams(nullptr, 1), kBad);
  EXPECT_EQ(VideoCapture_CheckImageParams(nullptr), kBad);
  EXPECT_EQ(Encoder_CheckFecVxeParams(nullptr, nullptr), kBad);
  EXPECT_EQ(SetFecVxeParams(nullptr, nullptr), kBad);
  EXPECT_EQ(EncoderChannel_SetSendParams_internal(nullptr, nullptr), kBad);
}

// ---- Raw images -------------------------------------------------------------------------------

struct ImageCase {
  const char *pszName;
  uint32_t eFormat;
  uint32_t uiWidth;
  uint32_t uiHeight;
  int64_t llDataLen;  // -1: the I420 size of the picture
  bool bData;
  uint32_t uiExpected;
};
const ImageCase kImageCases[] = {
    {"I420", VXE_V_IMAGE_I420, 640, 360, -1, true, kOk},
    {"I420SmallestAndLargest", VXE_V_IMAGE_I420, 3840, 90 * 24, -1, true, kOk},
    {"Jpeg", VXE_V_IMAGE_JPEG, 640, 360, 1000, true, kOk},
    {"JpegBeyondTheI420Sizes", VXE_V_IMAGE_JPEG, 4096, 2304, 1000, true, kOk},
    {"Nv12", VXE_V_IMAGE_NV12, 640, 360, -1, true, kBad},
    {"PixelBuffer", VXE_V_IMAGE_PIXEL_BUFFER, 640, 360, 8, true, kBad},
    {"I420ShortData", VXE_V_IMAGE_I420, 640, 360, 640 * 360, true, kBad},
    {"I420LongData", VXE_V_IMAGE_I420, 640, 360, 640 * 360 * 2, true, kBad},
    {"I420NoData", VXE_V_IMAGE_I420, 640, 360, -1, false, kBad},
    {"JpegNoData", VXE_V_IMAGE_JPEG, 640, 360, 1000, false, kBad},
    {"I420TooNarrow", VXE_V_IMAGE_I420, 88, 360, -1, true, kBad},
    {"I420TooWide", VXE_V_IMAGE_I420, 3844, 360, -1, true, kBad},
    {"I420TooLow", VXE_V_IMAGE_I420, 640, 88, -1, true, kBad},
    {"I420TooHigh", VXE_V_IMAGE_I420, 640, 2162, -1, true, kBad},
    {"WidthNotMultipleOf4", VXE_V_IMAGE_I420, 642, 360, -1, true, kBad},
    {"JpegOddHeight", VXE_V_IMAGE_JPEG, 640, 361, 1000, true, kBad},
    // 65536 x 65536 x 3 / 2 wraps to 0 in 32 bits: a length of 0 must not pass as its size.
    {"SizeThatWraps", VXE_V_IMAGE_I420, 65536, 65536, 0, true, kBad},
};
class VxeVImageCheck : public ::testing::TestWithParam<ImageCase> {};
TEST_P(VxeVImageCheck, AcceptsOnlyAlignedI420AndJpeg) {
  const ImageCase &c = GetParam();
  uint8_t ucByte = 0;
  _VXE_V_FRAME st = {};
  st.eFormat = c.eFormat;
  st.uiWidth = c.uiWidth;
  st.uiHeight = c.uiHeight;
  st.pcData = c.bData ? &ucByte : nullptr;
  st.uiDataLen =
      c.llDataLen < 0 ? c.uiWidth * c.uiHeight * 3 / 2 : static_cast<uint32_t>(c.llDataLen);
  EXPECT_EQ(VideoCapture_CheckImageParams(&st), c.uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, VxeVImageCheck, ::testing::ValuesIn(kImageCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Capture records handed to the engine -----------------------------------------------------

void MouseCallback() {}

TEST(VxeVCaptureRecords, EveryFieldReachesItsEngineField) {
  const vxe_engine::CaptureCursorParams stCursor = VideoCapture_CursorParams(1, 15, MouseCallback);
  EXPECT_EQ(stCursor.uiIsIndependent, 1u);
  EXPECT_EQ(stCursor.uiMouseCapRate, 15u);
  EXPECT_EQ(stCursor.pfnCallback, &MouseCallback);  // the callback is handed on
  const vxe_engine::CaptureCursorParams stNone = VideoCapture_CursorParams(0, 0, nullptr);
  EXPECT_EQ(stNone.pfnCallback, nullptr);

  // Three different values, so that a merged or swapped switch shows.
  _VXE_V_CAPTURE_PROCESS_PARAMS stProcess = {};
  stProcess.bDenoise = 1;
  stProcess.bContrastEnhancement = 2;
  stProcess.bMultFrameDenoise = 3;
  const vxe_engine::CaptureProcessParams stEngine = VideoCapture_ProcessParams(stProcess);
  EXPECT_EQ(stEngine.uiDenoise, 1u);
  EXPECT_EQ(stEngine.uiMultiFrameDenoise, 3u);
  EXPECT_EQ(stEngine.uiContrastEnhancement, 2u);

  vxe_engine::CaptureState stState;
  stState.uiWidth = 1280;
  stState.uiHeight = 720;
  stState.uiCapFrameRate = 25;
  stState.uiRawType = vxe_engine::kVideoNV12;
  stState.uiValue = 77;
  stState.uiOutFrameRate = 15;
  stState.ucFlag = 1;
  _VXE_V_CAPTURE_STATE_EX stOut;
  memset(&stOut, 0xA5, sizeof(stOut));
  VideoCapture_StateExOf(stState, &stOut);
  EXPECT_EQ(stOut.uiCapWidth, 1280u);
  EXPECT_EQ(stOut.uiCapHeight, 720u);
  EXPECT_EQ(stOut.uiCapFrameRate, 25u);
  EXPECT_EQ(stOut.eCapFormat, VXE_V_IMAGE_NV12);
  EXPECT_EQ(stOut.uiOutWidth, 1280u);
  EXPECT_EQ(stOut.uiOutHeight, 720u);
  EXPECT_EQ(stOut.uiStateValue, 77u);
  EXPECT_EQ(stOut.uiOutFrameRate, 15u);
  EXPECT_EQ(stOut.uiStateFlag, 1u);
}

// ---- Operations on an encoder channel ---------------------------------------------------------

class VxeVInternalChannel : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_engine.InitResult(), 0u); }
  void TearDown() override {
    for (void *h : m_handles)
      (void)VXE_V_Encoder_Delete(h);
  }
  // A configured channel with its packet callback (started when bStart).
  void *OpenChannel(bool bStart) {
    void *h = nullptr;
    EXPECT_EQ(OpenEncoder(EncParams(640, 360, 30, 800), PacketSink::Callback, m_sink.UserId(), &h),
              0u);
    if (h == nullptr) return nullptr;
    m_handles.push_back(h);
    if (bStart) {
      EXPECT_EQ(VXE_V_Encoder_Start(h), 0u);
    }
    return h;
  }
  void *CreateChannel(uint32_t uiType) {
    void *h = nullptr;
    EXPECT_EQ(VXE_V_Encoder_Create(&h, 1, uiType), 0u);
    if (h != nullptr) m_handles.push_back(h);
    return h;
  }

  EngineGuard m_engine;
  PacketSink m_sink;
  std::vector<void *> m_handles;
};

TEST_F(VxeVInternalChannel, CodecOptionsReachTheChannelsEncoder) {
  void *hEnc = OpenChannel(true);  // the coding module has its encoder once sending starts
  void *hRtcp = CreateChannel(VXE_V_DATATYPE_ONLY_RTCP);
  void *hDeleted = CreateChannel(VXE_V_DATATYPE_RTP_RTCP);
  ASSERT_EQ(VXE_V_Encoder_Delete(hDeleted), 0u);
  m_handles.pop_back();
  using Option = uint32_t (*)(void *, uint32_t);
  using Engine = int (vxe_engine::ViECodec::*)(int, int);
  const struct {
    const char *pszName;
    Option fn;
    Engine engine;
    uint32_t uiValue;
  } kOptions[] = {
      {"ComplexityControlQP", EnableH264ComplexityControlQP,
       &vxe_engine::ViECodec::EnableH264ComplexityControlQP, 1},
      {"FastMode", EnableH264EncFastMode, &vxe_engine::ViECodec::EnableH264FastMode, 1},
      {"ThreadNumber", SetH264EncThreadNumber, &vxe_engine::ViECodec::SetH264ThreadNum, 2}};
  vxe_engine::ViECodec *pCodec = g_stVideoEngineCtx.pstViECodec;
  for (const auto &o : kOptions) {
    SCOPED_TRACE(o.pszName);
    // The channel's engine answer, whatever the encoder's state makes it, comes back unchanged;
    // an RTCP-status channel has no encoder, which the engine refuses.
    for (void *h : {hEnc, hRtcp}) {
      const int iEngine =
          (pCodec->*o.engine)(Record(h)->iVEngineChnId, static_cast<int>(o.uiValue));
      EXPECT_EQ(Locked([&] { return o.fn(h, o.uiValue); }), static_cast<uint32_t>(iEngine));
    }
    EXPECT_EQ(Locked([&] { return o.fn(hRtcp, o.uiValue); }), VXE_V_ERR_ENGINE);
    EXPECT_EQ(Locked([&] { return o.fn(hDeleted, o.uiValue); }), VXE_V_ERR_INVALID_HANDLE);
    EXPECT_EQ(Locked([&] { return o.fn(nullptr, o.uiValue); }), VXE_V_ERR_INVALID_HANDLE);
  }
  // A software VBR data channel takes the complexity control.
  EXPECT_EQ(Locked([&] { return EnableH264ComplexityControlQP(hEnc, 1); }), 0u);
}

TEST_F(VxeVInternalChannel, SendParametersMakeAChannelReadyAndKeepItRunning) {
  // Parameters and RTCP but no packet callback: the start waits for a send set-up.
  void *hEnc = CreateChannel(VXE_V_DATATYPE_RTP_RTCP);
  _VXE_V_ENC_PARAMS stParams = EncParams(640, 360, 30, 800);
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  _VXE_V_RTCP_PARAMS stRtcp = {};
  ASSERT_EQ(VXE_V_Encoder_SetRtcpParams(hEnc, &stRtcp), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hEnc), VXE_V_ERR_NOT_READY);
  _VXE_V_SEND_PARAMS stSend = {};
  stSend.bEnableIPV6 = 1;
  stSend.iTos = 10;  // only a warning with IPv6
  ASSERT_EQ(Locked([&] { return EncoderChannel_SetSendParams_internal(Record(hEnc), &stSend); }),
            0u);
  EXPECT_EQ(Record(hEnc)->bStarted, 0u);  // a stopped channel is not started by it
  EXPECT_EQ(VXE_V_Encoder_Start(hEnc), 0u);
  // A started channel is stopped around the change and runs again afterwards.
  ASSERT_EQ(Locked([&] { return EncoderChannel_SetSendParams_internal(Record(hEnc), &stSend); }),
            0u);
  EXPECT_EQ(Record(hEnc)->bStarted, 1u);
  EXPECT_EQ(Record(hEnc)->bSending, 1u);
  _VXE_V_SEND_PARAMS stStored = {};
  EXPECT_EQ(VXE_V_Encoder_GetSendParams(hEnc, &stStored), 0u);
  EXPECT_EQ(stStored.iTos, 0);  // the record is not stored
  EXPECT_EQ(VXE_V_Encoder_Stop(hEnc), 0u);
}

// The channel state a private FEC check meets.
enum class FecChannel { kXorFec, kRsFec, kNoParams, kRtcpOnly };
struct FecCase {
  const char *pszName;
  FecChannel eChannel;
  uint32_t uiFec;
  uint32_t uiRed;
  uint32_t uiExpected;
};
const FecCase kFecCases[] = {
    {"Valid", FecChannel::kXorFec, 100, 101, kOk},
    {"HighestTypes", FecChannel::kXorFec, 127, 1, kOk},
    {"FecZero", FecChannel::kXorFec, 0, 101, kBad},
    {"FecAbove127", FecChannel::kXorFec, 128, 101, kBad},
    {"RedZero", FecChannel::kXorFec, 100, 0, kBad},
    {"RedAbove127", FecChannel::kXorFec, 100, 128, kBad},
    {"SameTypes", FecChannel::kXorFec, 100, 100, kBad},
    {"FecIsTheMediaType", FecChannel::kXorFec, 106, 101, kBad},
    {"RedIsTheMediaType", FecChannel::kXorFec, 100, 106, kBad},
    {"NotXorFecMode", FecChannel::kRsFec, 100, 101, kBad},
    {"NoEncodingParameters", FecChannel::kNoParams, 100, 101, kBad},
    {"RtcpOnlyChannel", FecChannel::kRtcpOnly, 100, 101, kBad},
};
class VxeVFecVxeCheck : public VxeVInternalChannel,
                        public ::testing::WithParamInterface<FecCase> {};
TEST_P(VxeVFecVxeCheck, RefusesPayloadTypesTheChannelCannotUse) {
  const FecCase &c = GetParam();
  void *hEnc = nullptr;
  switch (c.eChannel) {
    case FecChannel::kXorFec:
    case FecChannel::kRsFec:
      hEnc = OpenChannel(false);  // media payload type 106
      // The parameter entry refuses the XOR mode, so the test sets it as another caller would.
      Record(hEnc)->stEncParams.eAntiPktLoss = c.eChannel == FecChannel::kXorFec
                                                   ? VXE_V_ANTI_PACKET_LOSS_FEC
                                                   : VXE_V_ANTI_PACKET_LOSS_RS;
      break;
    case FecChannel::kNoParams:
      hEnc = CreateChannel(VXE_V_DATATYPE_RTP_RTCP);
      break;
    case FecChannel::kRtcpOnly:
      hEnc = CreateChannel(VXE_V_DATATYPE_ONLY_RTCP);
      break;
  }
  ASSERT_NE(hEnc, nullptr);
  _VXE_V_PRIVATE_FEC_PARAMS stFec = {c.uiFec, c.uiRed};
  EXPECT_EQ(Locked([&] { return Encoder_CheckFecVxeParams(Record(hEnc), &stFec); }), c.uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, VxeVFecVxeCheck, ::testing::ValuesIn(kFecCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(VxeVInternalChannel, PrivateFecTypesAreStoredAndTheChannelRunsAgain) {
  void *hRunning = OpenChannel(true);
  void *hIdle = OpenChannel(false);
  const _VXE_V_PRIVATE_FEC_PARAMS stFec = {100, 101};
  for (void *h : {hRunning, hIdle}) {
    Record(h)->stEncParams.eAntiPktLoss = VXE_V_ANTI_PACKET_LOSS_FEC;
    ASSERT_EQ(Locked([&] { return Encoder_CheckFecVxeParams(Record(h), &stFec); }), 0u);
    ASSERT_EQ(Locked([&] { return SetFecVxeParams(Record(h), &stFec); }), 0u);
    EXPECT_EQ(Record(h)->bFecPtSet, 1u);
    EXPECT_EQ(Record(h)->uiFecPktPT, 100u);
    EXPECT_EQ(Record(h)->uiRedPktPT, 101u);
  }
  EXPECT_EQ(Record(hRunning)->bStarted, 1u);  // stopped for the change, then started again
  EXPECT_EQ(Record(hIdle)->bStarted, 0u);
  // The stored types are now taken: a media payload type equal to one of them is refused.
  _VXE_V_ENC_PARAMS stParams = EncParams(640, 360, 30, 800);
  stParams.uiPayloadType = 101;
  EXPECT_EQ(VXE_V_Encoder_SetParams(hIdle, &stParams), kBad);
  stParams.uiPayloadType = 107;
  EXPECT_EQ(VXE_V_Encoder_SetParams(hIdle, &stParams), 0u);
  EXPECT_EQ(VXE_V_Encoder_Stop(hRunning), 0u);
}

// ---- A second capture for one encoder ------------------------------------------------------

TEST_F(VxeVInternalChannel, ASecondCaptureConnectionSucceedsAndChangesNothing) {
  void *hEnc = OpenChannel(false);
  void *hCap = nullptr;
  void *hCap2 = nullptr;
  ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
  ASSERT_EQ(VXE_V_Capture_Create(&hCap2, nullptr, 0), 0u);
  ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Connect(hCap2, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);  // the same pair again: one connection
  // The second capture holds no connection; the first holds exactly one.
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap2, hEnc), kNotConnected);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap, hEnc), kNotConnected);
  // Once free, the encoder takes the second capture.
  EXPECT_EQ(VXE_V_Capture_Connect(hCap2, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap2, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap2), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
}

}  // namespace
