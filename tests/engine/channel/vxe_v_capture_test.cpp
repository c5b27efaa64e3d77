// The capture half of the VXE_V_ interface and the encoder entries beside it: handle and record
// checks with hostile arguments, channel limits, the frame entry's refusals (each of which must
// hand the pixel-buffer reference back), connections, deletion of a running channel, and the
// encoder's pre-processing, statistics and attribute checks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/channel/vxe_v_api.h"
#include "shims/cv_pixel_buffer.h"
#include "vxe_v_test_util.h"

namespace {

using vxe_v_test::EncParams;
using vxe_v_test::EngineGuard;
using vxe_v_test::NewFrame;
using vxe_v_test::OpenEncoder;
using vxe_v_test::PacketSink;
using vxe_v_test::PixelBufferFrame;

constexpr uint32_t kNotConnected = 12303;
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

class VxeVCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(m_engine.InitResult(), 0u); }
  void *NewExternal() {
    void *h = nullptr;
    EXPECT_EQ(VXE_V_Capture_Create(&h, nullptr, 0), 0u);
    return h;
  }
  void *NewEncoder() {
    void *h = nullptr;
    EXPECT_EQ(OpenEncoder(EncParams(640, 360, 30, 800), PacketSink::Callback, m_sink.UserId(), &h),
              0u);
    return h;
  }

  EngineGuard m_engine;
  PacketSink m_sink;
};

// ---- Handles of every wrong kind ----------------------------------------------------------

// What a capture entry is handed instead of a live capture handle.
enum class BadHandle { kNull, kStackGarbage, kEncoderHandle, kDeletedCapture };

struct BadHandleCase {
  const char *pszName;
  BadHandle eKind;
};

const BadHandleCase kBadHandles[] = {
    {"Null", BadHandle::kNull},
    {"StackGarbage", BadHandle::kStackGarbage},
    {"EncoderHandle", BadHandle::kEncoderHandle},
    {"DeletedCapture", BadHandle::kDeletedCapture},
};

class VxeVCaptureBadHandle : public VxeVCaptureTest,
                             public ::testing::WithParamInterface<BadHandleCase> {
 protected:
  void *Bad() {
    switch (GetParam().eKind) {
      case BadHandle::kNull:
        return nullptr;
      case BadHandle::kStackGarbage:
        memset(m_acGarbage, 0x20, sizeof(m_acGarbage));  // even the marker's bytes
        return m_acGarbage;
      case BadHandle::kEncoderHandle:
        m_hEnc = NewEncoder();
        return m_hEnc;
      case BadHandle::kDeletedCapture: {
        void *h = NewExternal();
        EXPECT_EQ(VXE_V_Capture_Delete(h), 0u);
        return h;
      }
    }
    return nullptr;
  }
  void TearDown() override {
    if (m_hEnc != nullptr) {
      EXPECT_EQ(VXE_V_Encoder_Delete(m_hEnc), 0u);
    }
  }

  alignas(8) unsigned char m_acGarbage[4096];
  void *m_hEnc = nullptr;
};

TEST_P(VxeVCaptureBadHandle, EveryCaptureEntryRefusesWithInvalidHandle) {
  void *hBad = Bad();
  void *hEnc = NewEncoder();
  _VXE_V_CAPTURE_PARAMS stParams = {1280, 720, 30, 0, 0};
  _VXE_V_CAP_CHR_PARAMS stChr = {100};
  VXE_V_CAP_CHR_STATISTICS stStats = {};
  _VXE_V_CAPTURE_STATE stState = {};
  _VXE_V_CAPTURE_STATE_EX stStateEx = {};
  _VXE_V_CAPTURE_PROCESS_PARAMS stProc = {1, 0, 0};
  int iView = 0;
  const uint32_t kBad = VXE_V_ERR_INVALID_HANDLE;
  EXPECT_EQ(VXE_V_Capture_Delete(hBad), kBad);
  EXPECT_EQ(VXE_V_Capture_SetParams(hBad, &stParams), kBad);
  EXPECT_EQ(VXE_V_Capture_GetParams(hBad, &stParams), kBad);
  EXPECT_EQ(VXE_V_Capture_SetChrParams(hBad, &stChr), kBad);
  EXPECT_EQ(VXE_V_Capture_Start(hBad), kBad);
  EXPECT_EQ(VXE_V_Capture_Stop(hBad), kBad);
  EXPECT_EQ(VXE_V_Capture_Connect(hBad, hEnc), kBad);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hBad, hEnc), kBad);
  EXPECT_EQ(VXE_V_Capture_GetChrStatistics(hBad, &stStats), kBad);
  EXPECT_EQ(VXE_V_Capture_GetState(hBad, &stState), kBad);
  EXPECT_EQ(VXE_V_Capture_GetStateEx(hBad, &stStateEx), kBad);
  EXPECT_EQ(VXE_V_Capture_SetProcessParams(hBad, &stProc), kBad);
  EXPECT_EQ(VXE_V_Capture_SetVideoPreview(hBad, &iView), kBad);
  EXPECT_EQ(VXE_V_Capture_SetPreviewDisplayMode(hBad, 1), kBad);
  EXPECT_EQ(VXE_V_Capture_SetMoveSateCallback(hBad, [](unsigned) { return 0; }), kBad);
  EXPECT_EQ(VXE_V_Capture_SetMouseTransportMode(hBad, 0, 10, nullptr), kBad);
  CVPixelBufferRef pBuf = NewFrame(640, 360, 0);
  ASSERT_NE(pBuf, nullptr);
  CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);  // the reference handed to the entry
  _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, 640, 360);
  EXPECT_EQ(VXE_V_Capture_InputData(hBad, &stFrame), kBad);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuf), 1u);  // handed back
  CVBufferRelease(pBuf);
  // A capture handle given where an encoder handle belongs is refused as well.
  void *hCap = NewExternal();
  if (GetParam().eKind != BadHandle::kEncoderHandle) {
    EXPECT_EQ(VXE_V_Capture_Connect(hCap, hBad), kBad);
  }
  EXPECT_EQ(VXE_V_Capture_Connect(hCap, hCap), kBad);
  EXPECT_EQ(VXE_V_Encoder_GetStatistics(hCap, 0, nullptr), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_ENC_STATISTICS stEnc = {};
  EXPECT_EQ(VXE_V_Encoder_GetStatistics(hCap, 0, &stEnc), kBad);
  _VXE_V_PREPROCESS_PARAMS stPre = {0, 0, 1};
  EXPECT_EQ(VXE_V_Encoder_SetPreProcessParams(hCap, &stPre), kBad);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VxeVCaptureBadHandle, ::testing::ValuesIn(kBadHandles),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(VxeVCaptureTest, NullRecordsAreRefusedBeforeTheHandleIsRead) {
  void *h = NewExternal();
  EXPECT_EQ(VXE_V_Capture_Create(nullptr, nullptr, 0), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_SetParams(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_GetParams(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_SetChrParams(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_GetChrStatistics(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_GetState(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_InputData(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_SetVideoPreview(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_SetMouseTransportMode(h, 1, 10, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_SetMoveSateCallback(h, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_EnumCamera(0, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_GetCameraCount(nullptr), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_CAMERA_INFO stEmpty = {};
  int iCount = 7;
  EXPECT_EQ(VXE_V_Engine_GetCapabilityCount(&stEmpty, &iCount), VXE_V_ERR_INVALID_PARAM);
  // An id that fills its whole buffer without an end is not read past it.
  _VXE_V_CAMERA_INFO stLong = {};
  memset(stLong.szCameraID, 'a', sizeof(stLong.szCameraID));
  EXPECT_EQ(VXE_V_Engine_GetCapabilityCount(&stLong, &iCount), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_Delete(h), 0u);
}

TEST(VxeVCaptureNotStarted, EntriesBeforeTheEngineStartsAnswerNotInited) {
  void *h = nullptr;
  _VXE_V_CAPTURE_PARAMS stParams = {1280, 720, 30, 0, 0};
  EXPECT_EQ(VXE_V_Capture_Create(&h, nullptr, 0), VXE_V_ERR_NOT_INITED);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(VXE_V_Capture_Delete(&stParams), VXE_V_ERR_NOT_INITED);
  EXPECT_EQ(VXE_V_Capture_Start(&stParams), VXE_V_ERR_NOT_INITED);
  CVPixelBufferRef pBuf = NewFrame(320, 240, 0);
  ASSERT_NE(pBuf, nullptr);
  CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);
  _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, 320, 240);
  EXPECT_EQ(VXE_V_Capture_InputData(&stParams, &stFrame), VXE_V_ERR_NOT_INITED);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuf), 1u);
  CVBufferRelease(pBuf);
}

// ---- Limits, parameters, connections ------------------------------------------------------

TEST_F(VxeVCaptureTest, AThirdExternalChannelIsRefused) {
  void *h1 = NewExternal();
  void *h2 = NewExternal();
  void *h3 = nullptr;
  EXPECT_EQ(VXE_V_Capture_Create(&h3, nullptr, 0), VXE_V_ERR_NO_RESOURCE);
  EXPECT_EQ(h3, nullptr);
  EXPECT_EQ(VXE_V_Capture_Delete(h1), 0u);
  EXPECT_EQ(VXE_V_Capture_Create(&h3, nullptr, 0), 0u);  // the slot is free again
  EXPECT_EQ(VXE_V_Capture_Delete(h2), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(h3), 0u);
}

TEST_F(VxeVCaptureTest, ExternalChannelsTakeNoParameters) {
  void *h = NewExternal();
  _VXE_V_CAPTURE_PARAMS stParams = {1280, 720, 30, 0, 7};
  EXPECT_EQ(VXE_V_Capture_SetParams(h, &stParams), VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(VXE_V_Capture_GetParams(h, &stParams), VXE_V_ERR_NOT_READY);
  _VXE_V_CAP_CHR_PARAMS stChr = {100};
  EXPECT_EQ(VXE_V_Capture_SetChrParams(h, &stChr), VXE_V_ERR_INVALID_HANDLE);
  _VXE_V_CAPTURE_STATE stState = {};
  EXPECT_EQ(VXE_V_Capture_GetState(h, &stState), VXE_V_ERR_INVALID_HANDLE);
  VXE_V_CAP_CHR_STATISTICS stStats = {};
  EXPECT_EQ(VXE_V_Capture_GetChrStatistics(h, &stStats), VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(VXE_V_Capture_SetPreviewDisplayMode(h, 3), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Capture_Start(h), 0u);
  EXPECT_EQ(VXE_V_Capture_Start(h), 0u);  // already started: a warning only
  EXPECT_EQ(VXE_V_Capture_SetPreviewDisplayMode(h, 1), VXE_V_ERR_ALREADY_STARTED);
  EXPECT_EQ(VXE_V_Capture_Stop(h), 0u);
  EXPECT_EQ(VXE_V_Capture_Stop(h), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(h), 0u);
}

TEST_F(VxeVCaptureTest, ConnectionsAndTheDeleteOfARunningChannel) {
  void *hCap = NewExternal();
  void *hEnc = NewEncoder();
  void *hRtcp = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hRtcp, 1, VXE_V_DATATYPE_ONLY_RTCP), 0u);
  EXPECT_EQ(VXE_V_Capture_Connect(hCap, hRtcp), VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap, hEnc), kNotConnected);
  EXPECT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
  // The second capture cannot take an encoder that already has a source.
  void *hCap2 = NewExternal();
  (void)VXE_V_Capture_Connect(hCap2, hEnc);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap2, hEnc), kNotConnected);
  EXPECT_EQ(VXE_V_Capture_Start(hCap), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);  // stops, disconnects, frees
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), VXE_V_ERR_INVALID_HANDLE);
  // The encoder is free for another source once its capture is gone.
  EXPECT_EQ(VXE_V_Capture_Connect(hCap2, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap2, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap2), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hRtcp), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

TEST_F(VxeVCaptureTest, DeletingTheEncoderFirstLeavesTheCaptureConsistent) {
  void *hCap = NewExternal();
  void *hEnc = NewEncoder();
  ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
  ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap, hEnc), VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
}

TEST_F(VxeVCaptureTest, ACameraThisPlatformCannotOpenLeavesNothingBehind) {
  _VXE_V_CAMERA_INFO stCamera = {};
  snprintf(stCamera.szCameraName, sizeof(stCamera.szCameraName), "front");
  snprintf(stCamera.szCameraID, sizeof(stCamera.szCameraID), "no-such-camera");
  void *h = &stCamera;
  EXPECT_NE(VXE_V_Capture_Create(&h, &stCamera, 0), 0u);
  EXPECT_EQ(h, nullptr);
  // Both external slots are still free.
  void *h1 = NewExternal();
  void *h2 = NewExternal();
  EXPECT_EQ(VXE_V_Capture_Delete(h1), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(h2), 0u);
}

TEST(VxeVCaptureExit, ChannelsLeftOpenAreReleasedByTheEngineExit) {
  PacketSink sink;
  EngineGuard engine;  // its exit runs with the channels below still open
  ASSERT_EQ(engine.InitResult(), 0u);
  void *hEnc = nullptr;
  ASSERT_EQ(OpenEncoder(EncParams(640, 360, 30, 800), PacketSink::Callback, sink.UserId(), &hEnc),
            0u);
  void *hCap = nullptr;
  ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
  ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
  ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);
  ASSERT_EQ(VXE_V_Encoder_Start(hEnc), 0u);
  CVPixelBufferRef pBuf = NewFrame(640, 360, 0);
  ASSERT_NE(pBuf, nullptr);
  CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);
  _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, 640, 360);
  EXPECT_EQ(VXE_V_Capture_InputData(hCap, &stFrame), 0u);
  CVBufferRelease(pBuf);  // the engine's reference goes with its capture device
}

// ---- The frame entry's refusals -------------------------------------------------------------

struct InputCase {
  const char *pszName;
  uint32_t eFormat;
  uint32_t uiWidth, uiHeight;
  uint32_t uiDataLen;  // 0: the reference's 8 bytes
  bool bStarted;
  uint32_t uiExpected;
};

// Every refusal, before and after the lock; each frame carries a pixel-buffer reference.
const InputCase kInputRefusals[] = {
    {"AreaTooSmall80x80", VXE_V_IMAGE_PIXEL_BUFFER, 80, 80, 0, true, VXE_V_ERR_INVALID_PARAM},
    {"AreaTooLarge", VXE_V_IMAGE_PIXEL_BUFFER, 3841, 2160, 0, true, VXE_V_ERR_INVALID_PARAM},
    {"AreaOverflowing32Bits", VXE_V_IMAGE_PIXEL_BUFFER, 0x10000, 0x10000, 0, true,
     VXE_V_ERR_INVALID_PARAM},
    {"Format206", 206, 640, 360, 0, true, VXE_V_ERR_INVALID_PARAM},
    {"Format299", 299, 640, 360, 0, true, VXE_V_ERR_INVALID_PARAM},
    {"Format302", 302, 640, 360, 0, true, VXE_V_ERR_INVALID_PARAM},
    {"ReferenceShorterThan8Bytes", VXE_V_IMAGE_PIXEL_BUFFER, 640, 360, 4, true,
     VXE_V_ERR_INVALID_PARAM},
    {"NotStarted", VXE_V_IMAGE_PIXEL_BUFFER, 640, 360, 0, false, VXE_V_ERR_NOT_STARTED},
};

class VxeVInputRefusal : public VxeVCaptureTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(VxeVInputRefusal, RefusesAndHandsThePixelBufferBack) {
  const InputCase &c = GetParam();
  void *h = NewExternal();
  if (c.bStarted) {
    ASSERT_EQ(VXE_V_Capture_Start(h), 0u);
  }
  CVPixelBufferRef pBuf = NewFrame(640, 360, 0);
  ASSERT_NE(pBuf, nullptr);
  CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);
  _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, c.uiWidth, c.uiHeight);
  stFrame.eFormat = c.eFormat;
  if (c.uiDataLen != 0) stFrame.uiDataLen = c.uiDataLen;
  EXPECT_EQ(VXE_V_Capture_InputData(h, &stFrame), c.uiExpected);
  // Only a format-301 record of 8 bytes holds a reference; any other record's data stays the
  // caller's and nothing may be released from it.
  const bool bReference = c.eFormat == VXE_V_IMAGE_PIXEL_BUFFER && c.uiDataLen == 0;
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuf), bReference ? 1u : 2u);
  if (!bReference) CVBufferRelease(pBuf);
  CVBufferRelease(pBuf);
  EXPECT_EQ(VXE_V_Capture_Delete(h), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, VxeVInputRefusal, ::testing::ValuesIn(kInputRefusals),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(VxeVCaptureTest, AcceptedFramesGiveTheReferenceToTheEngine) {
  void *h = NewExternal();
  ASSERT_EQ(VXE_V_Capture_Start(h), 0u);
  // A frame 4000 x 100 (area 400000) is accepted: only the area is checked.
  for (const auto &size : std::vector<std::pair<uint32_t, uint32_t>>{{640, 360}, {4000, 100}}) {
    CVPixelBufferRef pBuf = NewFrame(size.first, size.second, 1);
    ASSERT_NE(pBuf, nullptr);
    CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);
    _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, size.first, size.second);
    EXPECT_EQ(VXE_V_Capture_InputData(h, &stFrame), 0u);
    CVBufferRelease(pBuf);  // ours; the engine releases its own once done with it
  }
  // Raw bytes stay the caller's and are only read: an NV12 picture.
  std::vector<uint8_t> nv12(640 * 360 * 3 / 2, 128);
  _VXE_V_FRAME stRaw = {VXE_V_IMAGE_NV12, 640, 360, nv12.data(),
                        static_cast<uint32_t>(nv12.size())};
  EXPECT_EQ(VXE_V_Capture_InputData(h, &stRaw), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(h), 0u);
}

// ---- Encoder pre-processing, statistics and attributes --------------------------------------

TEST_F(VxeVCaptureTest, EncoderPreProcessingAndAttributeChecks) {
  void *hEnc = NewEncoder();
  _VXE_V_PREPROCESS_PARAMS stPre = {};
  ASSERT_EQ(VXE_V_Encoder_GetPreProcessParams(hEnc, &stPre), 0u);
  EXPECT_EQ(stPre.bDenoise, 0u);
  EXPECT_EQ(stPre.bColorEnhance, 0u);
  EXPECT_EQ(stPre.eResizeMode, 1u);
  stPre = {1, 0, 6};
  EXPECT_EQ(VXE_V_Encoder_SetPreProcessParams(hEnc, &stPre), VXE_V_ERR_INVALID_PARAM);
  stPre = {1, 1, 5};
  EXPECT_EQ(VXE_V_Encoder_SetPreProcessParams(hEnc, &stPre), 0u);
  ASSERT_EQ(VXE_V_Encoder_GetPreProcessParams(hEnc, &stPre), 0u);
  EXPECT_EQ(stPre.eResizeMode, 5u);

  _VXE_V_ENC_STATISTICS stStats = {};
  EXPECT_EQ(VXE_V_Encoder_GetStatistics(hEnc, 4, &stStats), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetStatistics(hEnc, 0, &stStats), VXE_V_ERR_NOT_STARTED);
  VXE_V_ENC_CHR_ENCODE_STATISTICS stChr = {};
  EXPECT_EQ(VXE_V_Encoder_GetChrStatistics(hEnc, &stChr), VXE_V_ERR_INVALID_PARAM);

  const uint8_t ucByte = 2;
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, 107, &ucByte), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, 99, &ucByte), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, 101, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, 101, &ucByte), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, VXE_V_ENCODER_16BIT_CROP, &ucByte), 0u);

  EXPECT_EQ(VXE_V_Encoder_EnableCVO(hEnc, 1, 15), kMinusOne);
  EXPECT_EQ(VXE_V_Encoder_EnableCVO(hEnc, 1, 0), kMinusOne);
  EXPECT_EQ(VXE_V_Encoder_EnableCVO(hEnc, 1, 3), 0u);
  _VXE_V_LOCAL_SSRC_PARAMS stSsrc = {64, 1, 2};
  EXPECT_EQ(VXE_V_Encoder_SetLocalSSRC(hEnc, &stSsrc), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetFirResponseInterval(hEnc, 5001), kMinusOne);
  EXPECT_EQ(VXE_V_Encoder_SetFirResponseInterval(hEnc, 5000), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetRtcpBwParams(hEnc, 0, 0), VXE_V_ERR_INVALID_PARAM);
  const uint32_t uiLink = 0;
  EXPECT_EQ(VXE_V_Encoder_SetLinkedParam(hEnc, 4, &uiLink), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetLinkedParam(hEnc, 1, &uiLink), VXE_V_ERR_INVALID_PARAM);  // no TMMBR
  _VXE_V_ENC_VCM_CHR_PARAMS stChrParams = {100, 200, 300};
  EXPECT_EQ(VXE_V_Encoder_SetChrParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetChrParams(hEnc, &stChrParams), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
  EXPECT_EQ(VXE_V_Encoder_GetPreProcessParams(hEnc, &stPre), VXE_V_ERR_INVALID_HANDLE);
}

// Regression: a JPEG frame (format 300) was shown to the input hooks as width x height x 1.5
// bytes, so the armed capture-input dump read that much of a caller's buffer that holds only
// uiDataLen bytes. The dump now holds exactly the bytes handed in (the sanitizer build also
// sees any read past them).
TEST_F(VxeVCaptureTest, JpegInputDumpReadsOnlyTheCallersBytes) {
  void *hCap = NewExternal();
  constexpr uint64_t kUid = 91;
  ASSERT_EQ(VXE_V_DFX_SetPreRecorde(hCap, kUid), 0u);
  ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);
  struct JpegCase {
    uint32_t uiDataLen;  // a compressed picture is far smaller than its I420 size
    uint32_t uiDumped;
  };
  for (const JpegCase &c : {JpegCase{100, 100}, JpegCase{200000, 128 * 128 * 3 / 2}}) {
    SCOPED_TRACE(c.uiDataLen);
    std::vector<uint8_t> jpeg(c.uiDataLen);
    for (size_t i = 0; i < jpeg.size(); ++i)
      jpeg[i] = static_cast<uint8_t>(i * 7 + 1);
    _VXE_V_FRAME stFrame = {VXE_V_IMAGE_JPEG, 128, 128, jpeg.data(), c.uiDataLen};
    (void)VXE_V_Capture_InputData(hCap, &stFrame);  // the engine has no JPEG decoder
    const std::string strDump = m_engine.Dir() + "/CapIn128x128_91.MJPEG";
    FILE *pFile = fopen(strDump.c_str(), "rb");
    ASSERT_NE(pFile, nullptr) << strDump;
    std::vector<uint8_t> dumped(c.uiDataLen + 1);
    const size_t uiRead = fread(dumped.data(), 1, dumped.size(), pFile);
    fclose(pFile);
    ASSERT_EQ(uiRead, c.uiDumped);
    EXPECT_TRUE(std::equal(jpeg.begin(), jpeg.begin() + c.uiDumped, dumped.begin()));
    // A stop re-arms the one-frame dump for the next start.
    ASSERT_EQ(VXE_V_Capture_Stop(hCap), 0u);
    ASSERT_EQ(remove(strDump.c_str()), 0);
    ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);
  }
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
}

// Regression: an engine started without a log directory kept the directory of an earlier start,
// so the dumps it armed were written there. It now keeps none and writes no dump.
TEST(VxeVDumps, StartWithoutALogDirectoryWritesNoDump) {
  std::string strOldDir;
  {
    EngineGuard first;  // with a directory, removed when it ends
    ASSERT_EQ(first.InitResult(), 0u);
    strOldDir = first.Dir();
  }
  ASSERT_EQ(mkdir(strOldDir.c_str(), 0700), 0);  // the earlier directory exists again
  _VXE_V_INIT_PARAMS stInit = {};
  stInit.eLogLevel = 1;
  stInit.uiLogSize = 1u << 20;
  stInit.uiCpuLoadThreshold = 95;
  ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  void *hCap = nullptr;
  EXPECT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
  EXPECT_EQ(VXE_V_DFX_SetPreRecorde(hCap, 92), 0u);
  EXPECT_EQ(VXE_V_Capture_Start(hCap), 0u);
  std::vector<uint8_t> jpeg(100, 0x11);
  _VXE_V_FRAME stFrame = {VXE_V_IMAGE_JPEG, 128, 128, jpeg.data(), 100};
  (void)VXE_V_Capture_InputData(hCap, &stFrame);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
  const std::string strName = "/CapIn128x128_92.MJPEG";
  const bool bOld = access((strOldDir + strName).c_str(), F_OK) == 0;
  const bool bRoot = access(strName.c_str(), F_OK) == 0;
  if (bRoot) (void)remove(strName.c_str());
  const std::string strRemove = "rm -rf '" + strOldDir + "'";
  (void)system(strRemove.c_str());
  EXPECT_FALSE(bOld);
  EXPECT_FALSE(bRoot);
}

TEST(VxeVRender, RenderAndUnsupportedEntriesGiveTheirFixedAnswers) {
  EXPECT_EQ(VXE_V_Render_SetScaleRate(nullptr, 0.5f), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Render_SetScaleRate(nullptr, 1.0f), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Render_SetScaleRate(nullptr, 2.0f), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Render_SetRegion(nullptr, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Render_GetRegion(nullptr, nullptr), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Render_Start(nullptr), 0u);
  EXPECT_EQ(VXE_V_Render_SetHighExtAttribute(nullptr, VXE_V_RENDER_NEED_REMAIN_FRAME, nullptr), 0u);
  // Nothing is rendered: the getters say so instead of claiming an output they never wrote.
  _VXE_V_FRAME stFrame = {};
  EXPECT_EQ(VXE_V_Render_GetSnapshot(nullptr, &stFrame), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Capture_GetSnapshot(nullptr, &stFrame), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Capture_SetWindowsDesktopCapturePort(1), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Capture_SetWindowsDesktopCaptureMouseShape(1), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Capture_FixLayout(nullptr, 1), VXE_V_ERR_NOT_SUPPORTED);
  EXPECT_EQ(VXE_V_Capture_ShowSettingsDialogBox(nullptr, nullptr), VXE_V_ERR_NOT_SUPPORTED);
}

}  // namespace
