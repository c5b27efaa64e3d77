// The engine and encoder-channel entries of the VXE_V_ interface driven as the video channel
// module drives them: the opening sequence, a table of refusals, hostile handles and records, the
// calling order, and several threads racing creation, deletion, settings and the engine's stop.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/core/vxe_video_util.h"
#include "engine/channel/vxe_v_api.h"
#include "shims/cv_pixel_buffer.h"

namespace {

// A fresh log directory per test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    char acTemplate[] = "/tmp/vxe_v_api_XXXXXX";
    const char *pcDir = mkdtemp(acTemplate);
    if (pcDir != nullptr) m_strPath = pcDir;
  }
  ~TempDir() {
    if (m_strPath.empty()) return;
    const std::string strCmd = "rm -rf '" + m_strPath + "'";
    (void)system(strCmd.c_str());
  }
  const std::string &Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

std::atomic<uint64_t> g_ullPackets{0};
std::atomic<uint64_t> g_ullRtcp{0};

void CountPacket(uint64_t, int iType, const uint8_t *, uint32_t, int) {
  if (iType == 0) {
    g_ullPackets.fetch_add(1);
  } else {
    g_ullRtcp.fetch_add(1);
  }
}

int NoUnsent(uint64_t) {
  return 0;
}

void IgnoreMsg(uint64_t, _VXE_V_MSG_TYPE, void *) {}

_VXE_V_INIT_PARAMS InitParams(const std::string &strDir, uint32_t uiLevel) {
  _VXE_V_INIT_PARAMS stInit = {};
  stInit.eLogLevel = uiLevel;
  stInit.uiLogSize = 8u << 20;
  (void)snprintf(stInit.acLogDir, sizeof stInit.acLogDir, "%s", strDir.c_str());
  stInit.uiCpuLoadThreshold = 85;
  return stInit;
}

// The parameter record the module builds for a 1280x720 software H.264 channel (piece of its
// basic-parameter steps: priority 2, quality 2, effect priority 1, one resolution level).
_VXE_V_ENC_PARAMS ModuleEncParams() {
  _VXE_V_ENC_PARAMS stParams = {};
  stParams.eChannelPriority = 2;
  stParams.bDataChannel = 1;
  stParams.eCodecType = VXE_V_ENCODER_H264_SW;
  stParams.uiPayloadType = 106;
  stParams.uiEncQuality = 2;
  stParams.eEffectPriority = 1;
  stParams.uiResolutionLevel = 1;
  stParams.stResolutionArch[0] = {1280, 720, 1, 30};
  stParams.uiKeyInterval = 0xFFFFFFFFu;
  stParams.uiWidth = 1280;
  stParams.uiHeight = 720;
  stParams.fFrameRate = 30.0f;
  stParams.eRCType = 1;
  stParams.uiBitRate = 4000;
  stParams.uiMaxBitRate = 4000;
  stParams.uiSendBitRate = 4000;
  stParams.uiMaxPktLen = 1200;
  stParams.eAntiPktLoss = 0;
  return stParams;
}

class VxeEncoderApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    const _VXE_V_INIT_PARAMS stInit = InitParams(m_dir.Path(), 1);
    ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  }
  void TearDown() override {
    uint32_t uiCount = 0;
    // Bounded: one exit per start taken.
    for (int i = 0; i < 8 && VXE_V_Engine_GetInitCount(&uiCount) == 0 && uiCount > 0; ++i) {
      (void)VXE_V_Engine_Exit();
    }
    (void)VXE_V_Engine_SetZudORUMode(0);
  }

  // A channel configured up to (not including) its start.
  void *ConfiguredChannel(const _VXE_V_ENC_PARAMS &stBase) {
    void *hEnc = nullptr;
    EXPECT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
    _VXE_V_ENC_PARAMS stParams = stBase;
    EXPECT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
    EXPECT_EQ(VXE_V_Encoder_SetPktCallBack(hEnc, 7, CountPacket), 0u);
    _VXE_V_RTCP_PARAMS stRtcp = {};
    EXPECT_EQ(VXE_V_Encoder_SetRtcpParams(hEnc, &stRtcp), 0u);
    return hEnc;
  }

  TempDir m_dir;
};

// ---- The module's opening sequence ---------------------------------------------------------

TEST_F(VxeEncoderApiTest, ModuleOpeningSequenceIsAccepted) {
  char acVersion[VXE_V_VERSION_LEN] = {};
  ASSERT_EQ(VXE_V_Engine_GetVersion(acVersion, sizeof acVersion), 0u);
  EXPECT_GT(strlen(acVersion), 0u);
  // The module starts the engine itself; a second start only counts.
  const _VXE_V_INIT_PARAMS stInit = InitParams(m_dir.Path(), 3);
  ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  uint32_t uiCount = 0;
  ASSERT_EQ(VXE_V_Engine_GetInitCount(&uiCount), 0u);
  EXPECT_EQ(uiCount, 2u);

  uint32_t uiCodecs = 0;
  ASSERT_EQ(VXE_V_Engine_GetCodecCount(&uiCodecs), 0u);
  ASSERT_GE(uiCodecs, 4u);  // 0, 5, 4, 23 and, with the hardware encoder, 6
  bool bSoftware = false;
  for (uint32_t i = 0; i < uiCodecs; ++i) {
    SCOPED_TRACE(i);
    _VXE_V_CODEC_CAPABILITY stCap = {};
    const uint32_t uiRet = VXE_V_Engine_EnumCodec(i, &stCap);
    // The H.265 entry (list position 3) has no interface form and is reported as an engine error.
    if (i == 3) {
      EXPECT_EQ(uiRet, VXE_V_ERR_ENGINE);
      continue;
    }
    EXPECT_EQ(uiRet, 0u);
    if (stCap.eCodecType == VXE_V_ENCODER_H264_SW) bSoftware = true;
  }
  EXPECT_TRUE(bSoftware);
  _VXE_V_CODEC_CAPABILITY stCap = {};
  EXPECT_EQ(VXE_V_Engine_EnumCodec(uiCodecs, &stCap), VXE_V_ERR_INVALID_PARAM);
  ASSERT_EQ(VXE_V_Engine_SetZudORUMode(1), 0u);

  void *hCap = nullptr;
  ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);

  void *hEnc = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  const uint32_t auiStg[2] = {0, 0};
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, VXE_V_ENCODER_STG_MODE, auiStg), 0u);
  const uint32_t uiCrop = 1;
  EXPECT_EQ(VXE_V_Encoder_SetHighExtAttribute(hEnc, VXE_V_ENCODER_16BIT_CROP, &uiCrop), 0u);
  EXPECT_EQ(VXE_V_DFX_SetHookCallback(hCap, 1, VXE_V_HOOK_CAPTURE_OUTPUT, nullptr), 0u);
  EXPECT_EQ(VXE_V_Engine_SetMsgCallback(1, VXE_V_MSG_SENDER_TMMBR, hEnc, IgnoreMsg), 0u);

  _VXE_V_QUALITY_MODE_PARAMS stQm = {};
  stQm.uiResolutionLevel = 1;
  stQm.qmRateArch[0] = {500, 4000};
  EXPECT_EQ(VXE_V_Encoder_SetQulityModeParams(hEnc, 1, &stQm), 0u);
  _VXE_V_ENC_PARAMS stParams = ModuleEncParams();
  stParams.eAntiPktLoss = VXE_V_ANTI_PACKET_LOSS_RS_ARQ;  // FEC 4 with ARQ: 33, ZudORU on
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  const _VXE_V_ENC_VCM_CHR_PARAMS stChr = {33, 5, 18};
  EXPECT_EQ(VXE_V_Encoder_SetChrParams(hEnc, &stChr), 0u);
  _VXE_V_FEC_PARAMS stFec = {};
  ASSERT_EQ(VXE_V_Encoder_GetFecParams(hEnc, &stFec), 0u);
  EXPECT_EQ(stFec.fLossRate, 0.0f);  // zeros before the first set
  stFec.fLossRate = 5.0f;
  stFec.bMultiFrm = 1;
  EXPECT_EQ(VXE_V_Encoder_SetFecParams(hEnc, &stFec), 0u);
  const _VXE_V_PRIVATE_FEC_PARAMS stPrivate = {120, 121};
  EXPECT_EQ(VXE_V_Encoder_SetPrivateFecParams(hEnc, &stPrivate), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_H264_PARAMS stH264 = {};
  stH264.eRtpType = VXE_V_H264_PACKET_NONINTERLEAVED;
  stH264.eProfile = VXE_V_H264_BP;
  stH264.uiPeakRatio = 2;
  ASSERT_EQ(VXE_V_Encoder_SetH264Params(hEnc, &stH264), 0u);
  ASSERT_EQ(VXE_V_Encoder_SetPktCallBack(hEnc, 7, CountPacket), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetUnsentPktCallBack(hEnc, 7, NoUnsent), 0u);
  _VXE_V_SEND_PARAMS stSend = {};
  stSend.iTos = -1;
  EXPECT_EQ(VXE_V_Encoder_SetSendParams(hEnc, &stSend), 0u);
  const _VXE_V_PREPROCESS_PARAMS stPre = {0, 0, 0};
  EXPECT_EQ(VXE_V_Encoder_SetPreProcessParams(hEnc, &stPre), 0u);
  ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
  _VXE_V_RTCP_PARAMS stRtcp = {};
  ASSERT_EQ(VXE_V_Encoder_SetRtcpParams(hEnc, &stRtcp), 0u);
  EXPECT_STREQ(stRtcp.acCName, "VXE-video");
  EXPECT_EQ(VXE_V_Encoder_SetArqParams(hEnc, 5000), 0u);
  const _VXE_V_NET_TYPE_PARAMS stNet = {1, 1};
  EXPECT_EQ(VXE_V_Encoder_SetNetTypeParams(hEnc, &stNet), 0u);
  VXE_V_ARS_PARAMS stArs = {1, 0, 1, 1, 7, 4000, 500, 30, 1};
  ASSERT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 1, &stArs), 0u);
  EXPECT_EQ(stArs.bDateTrafficShaping, 1u);  // normalised in the caller's record
  ASSERT_EQ(VXE_V_Encoder_Start(hEnc), 0u);
  ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);

  // Frames pushed into the connected capture, as the module pushes them (one pixel-buffer
  // reference each, taken over by the engine), come out as RTP packets of the packet callback.
  g_ullPackets.store(0);
  for (int iFrame = 0; iFrame < 90 && g_ullPackets.load() == 0; ++iFrame) {
    CVPixelBufferRef pBuffer = nullptr;
    ASSERT_EQ(
        CVPixelBufferCreate(1280, 720, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuffer),
        kCVReturnSuccess);
    ASSERT_EQ(CVPixelBufferLockBaseAddress(pBuffer, 0), kCVReturnSuccess);
    uint8_t *pucY = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuffer, 0));
    const size_t ulStride = CVPixelBufferGetBytesPerRowOfPlane(pBuffer, 0);
    for (size_t y = 0; y < 720; ++y) {
      memset(pucY + y * ulStride, static_cast<int>((y + static_cast<size_t>(iFrame) * 5) & 0xFF),
             1280);
    }
    (void)CVPixelBufferUnlockBaseAddress(pBuffer, 0);
    _VXE_V_FRAME stFrame = {VXE_V_IMAGE_PIXEL_BUFFER, 1280, 720,
                            reinterpret_cast<uint8_t *>(&pBuffer), sizeof pBuffer};
    EXPECT_EQ(VXE_V_Capture_InputData(hCap, &stFrame), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  for (int i = 0; i < 100 && g_ullPackets.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GT(g_ullPackets.load(), 0u);

  // Run time.
  EXPECT_EQ(VXE_V_Encoder_ForceKeyFrame(hEnc), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetSendBitrateRange(hEnc, 4000, 500), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 1, &stArs), 0u);
  EXPECT_EQ(VXE_V_Engine_SetAppState(VXE_V_APPSTATE_BACKGROUND), 0u);
  EXPECT_EQ(VXE_V_Engine_SetAppState(VXE_V_APPSTATE_ACTIVE), 0u);

  // Stop, then close.
  EXPECT_EQ(VXE_V_Encoder_Stop(hEnc), 0u);
  uint32_t bArs = 0;
  VXE_V_ARS_PARAMS stArsBack = {};
  ASSERT_EQ(VXE_V_Encoder_GetArsParams(hEnc, &bArs, &stArsBack), 0u);
  EXPECT_EQ(bArs, 1u);
  EXPECT_EQ(stArsBack.uiMaxBitRate, 4000u);
  EXPECT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 0, &stArsBack), 0u);
  EXPECT_EQ(VXE_V_Capture_Stop(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Disconnect(hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap, hEnc), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
  EXPECT_EQ(VXE_V_Engine_SetMsgCallback(1, VXE_V_MSG_BITRATE_REPORT, nullptr, nullptr), 0u);
  // The second exit is the module's; the engine stops on it.
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hEnc), VXE_V_ERR_NOT_INITED);
  // Level 3 wrote the interface's lines into the api file.
  const std::string strApi = m_dir.Path() + "/vxe_v_log_api.txt";
  EXPECT_EQ(access(strApi.c_str(), F_OK), 0);
}

// ---- Refusals --------------------------------------------------------------------------------

struct RefusalCase {
  const char *pszName;
  std::function<void(_VXE_V_ENC_PARAMS *)> fnChange;
  uint32_t uiExpected;
};

const RefusalCase kRefusals[] = {
    {"PayloadType0", [](_VXE_V_ENC_PARAMS *p) { p->uiPayloadType = 0; }, VXE_V_ERR_INVALID_PARAM},
    {"PayloadType128", [](_VXE_V_ENC_PARAMS *p) { p->uiPayloadType = 128; },
     VXE_V_ERR_INVALID_PARAM},
    {"PayloadType127", [](_VXE_V_ENC_PARAMS *p) { p->uiPayloadType = 127; }, 0},
    {"FrameRateHalf", [](_VXE_V_ENC_PARAMS *p) { p->fFrameRate = 0.5f; }, VXE_V_ERR_INVALID_PARAM},
    {"FrameRate61", [](_VXE_V_ENC_PARAMS *p) { p->fFrameRate = 61.0f; }, VXE_V_ERR_INVALID_PARAM},
    {"FrameRateNaN", [](_VXE_V_ENC_PARAMS *p) { p->fFrameRate = std::nanf(""); },
     VXE_V_ERR_INVALID_PARAM},
    {"ArsListNotAscending",
     [](_VXE_V_ENC_PARAMS *p) {
       p->uiResolutionLevel = 2;
       p->stResolutionArch[0] = {1280, 720, 1, 30};
       p->stResolutionArch[1] = {640, 360, 1, 30};
     },
     VXE_V_ERR_INVALID_PARAM},
    {"ArsListOfEight", [](_VXE_V_ENC_PARAMS *p) { p->uiResolutionLevel = 8; },
     VXE_V_ERR_INVALID_PARAM},
    {"FecMode10", [](_VXE_V_ENC_PARAMS *p) { p->eAntiPktLoss = VXE_V_ANTI_PACKET_LOSS_FEC; },
     VXE_V_ERR_INVALID_PARAM},
    {"FecMode11", [](_VXE_V_ENC_PARAMS *p) { p->eAntiPktLoss = VXE_V_ANTI_PACKET_LOSS_STND; },
     VXE_V_ERR_INVALID_PARAM},
    {"FecMode13", [](_VXE_V_ENC_PARAMS *p) { p->eAntiPktLoss = 13; }, VXE_V_ERR_INVALID_PARAM},
    {"ZudoruModeWithoutSwitch", [](_VXE_V_ENC_PARAMS *p) { p->eAntiPktLoss = 30; },
     VXE_V_ERR_INVALID_PARAM},
    {"SvcCodec", [](_VXE_V_ENC_PARAMS *p) { p->eCodecType = VXE_V_ENCODER_SVC_SW; },
     VXE_V_ERR_INVALID_PARAM},
    {"UnknownCodec", [](_VXE_V_ENC_PARAMS *p) { p->eCodecType = 1002; }, VXE_V_ERR_INVALID_PARAM},
    {"BitRateAboveRange",
     [](_VXE_V_ENC_PARAMS *p) {
       p->uiBitRate = 70000;
       p->uiMaxBitRate = 70000;
     },
     VXE_V_ERR_INVALID_PARAM},
    {"BitRateAboveMax", [](_VXE_V_ENC_PARAMS *p) { p->uiBitRate = 5000; }, VXE_V_ERR_INVALID_PARAM},
    {"PacketLength399", [](_VXE_V_ENC_PARAMS *p) { p->uiMaxPktLen = 399; },
     VXE_V_ERR_INVALID_PARAM},
    {"Width89", [](_VXE_V_ENC_PARAMS *p) { p->uiWidth = 89; }, VXE_V_ERR_INVALID_PARAM},
    {"DataChannelCbr", [](_VXE_V_ENC_PARAMS *p) { p->eRCType = 0; }, VXE_V_ERR_INVALID_PARAM},
    {"RcType2Passes",
     [](_VXE_V_ENC_PARAMS *p) {
       p->eRCType = 2;
       p->bDataChannel = 0;
     },
     0},
};

class VxeEncoderRefusal : public VxeEncoderApiTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(VxeEncoderRefusal, SetParamsGivesTheListedCode) {
  void *hEnc = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  _VXE_V_ENC_PARAMS stParams = ModuleEncParams();
  GetParam().fnChange(&stParams);
  EXPECT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), GetParam().uiExpected);
  if (GetParam().uiExpected != 0) {
    // A refused record is not stored: the channel still lacks its parameters.
    _VXE_V_ENC_PARAMS stBack = {};
    EXPECT_EQ(VXE_V_Encoder_GetParams(hEnc, &stBack), VXE_V_ERR_NOT_READY);
  }
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, VxeEncoderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(VxeEncoderApiTest, SecondHardwareChannelIsRefused) {
  _VXE_V_ENC_PARAMS stHard = ModuleEncParams();
  stHard.eCodecType = VXE_V_ENCODER_H264_HW;
  stHard.bDataChannel = 0;
  void *hFirst = nullptr;
  void *hSecond = nullptr;
  void *hSoft = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hFirst, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  ASSERT_EQ(VXE_V_Encoder_Create(&hSecond, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  ASSERT_EQ(VXE_V_Encoder_Create(&hSoft, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  _VXE_V_ENC_PARAMS stSoft = ModuleEncParams();
  ASSERT_EQ(VXE_V_Encoder_SetParams(hSoft, &stSoft), 0u);  // a software channel does not count
  _VXE_V_ENC_PARAMS stParams = stHard;
  ASSERT_EQ(VXE_V_Encoder_SetParams(hFirst, &stParams), 0u);  // not started, still counts
  stParams = stHard;
  EXPECT_EQ(VXE_V_Encoder_SetParams(hSecond, &stParams), VXE_V_ERR_NO_RESOURCE);
  stParams = stHard;
  EXPECT_EQ(VXE_V_Encoder_SetParams(hFirst, &stParams), 0u);  // the holder may set again
  ASSERT_EQ(VXE_V_Encoder_Delete(hFirst), 0u);
  stParams = stHard;
  EXPECT_EQ(VXE_V_Encoder_SetParams(hSecond, &stParams), 0u);
}

TEST_F(VxeEncoderApiTest, ParameterAdjustmentsLandInTheCallersRecord) {
  void *hEnc = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  // 320x240 at 5 frames/s with 2000 kbit/s is capped to 921 (the 5:1 rule).
  _VXE_V_ENC_PARAMS stParams = ModuleEncParams();
  stParams.uiWidth = 320;
  stParams.uiHeight = 240;
  stParams.fFrameRate = 5.0f;
  stParams.uiBitRate = 2000;
  stParams.uiMaxBitRate = 2000;
  stParams.stResolutionArch[0] = {320, 240, 1, 5};
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  EXPECT_EQ(stParams.uiBitRate, 921u);
  _VXE_V_H264_PARAMS stH264 = {};
  ASSERT_EQ(VXE_V_Encoder_GetH264Params(hEnc, &stH264), 0u);  // the software defaults
  EXPECT_EQ(stH264.eProfile, VXE_V_H264_BP);
  EXPECT_EQ(stH264.uiPeakRatio, 2u);
  ASSERT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);

  // A hardware list entry of 1278x718 becomes 1280x720; a software one stays.
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  stParams = ModuleEncParams();
  stParams.eCodecType = VXE_V_ENCODER_H264_HW;
  stParams.stResolutionArch[0] = {1278, 718, 1, 30};
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  EXPECT_EQ(stParams.stResolutionArch[0].uiWidth, 1280u);
  EXPECT_EQ(stParams.stResolutionArch[0].uiHeight, 720u);
  ASSERT_EQ(VXE_V_Encoder_GetH264Params(hEnc, &stH264), 0u);
  EXPECT_EQ(stH264.uiPeakRatio, 5u);
  stH264.eRtpType = VXE_V_H264_PACKET_SINGLE;
  EXPECT_EQ(VXE_V_Encoder_SetH264Params(hEnc, &stH264), VXE_V_ERR_INVALID_PARAM);
  ASSERT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP), 0u);
  stParams = ModuleEncParams();
  stParams.stResolutionArch[0] = {1278, 718, 1, 30};
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  EXPECT_EQ(stParams.stResolutionArch[0].uiWidth, 1278u);

  // H.264 options: the empty-frame switch is normalised, and refused with a temporal pattern.
  stH264 = {};
  stH264.eRtpType = 1;
  stH264.eProfile = VXE_V_H264_HP;
  stH264.uiPeakRatio = 2;
  stH264.bEnableEmptyFrame = 5;
  stH264.iLongTermRefFrmCnt = 4;  // overwritten: the interface fixes the reference counts
  ASSERT_EQ(VXE_V_Encoder_SetH264Params(hEnc, &stH264), 0u);
  EXPECT_EQ(stH264.bEnableEmptyFrame, 1u);
  EXPECT_EQ(stH264.iLongTermRefFrmCnt, 0);
  stH264.uiScalePNum = 2;
  EXPECT_EQ(VXE_V_Encoder_SetH264Params(hEnc, &stH264), VXE_V_ERR_ENGINE);
  ASSERT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

TEST_F(VxeEncoderApiTest, ChannelLimitsAndCallingOrder) {
  std::vector<void *> vecMedia;
  for (int i = 0; i < 5; ++i) {
    void *hEnc = nullptr;
    ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, i % 2), 0u);
    vecMedia.push_back(hEnc);
  }
  void *hSixth = nullptr;
  EXPECT_EQ(VXE_V_Encoder_Create(&hSixth, 1, VXE_V_DATATYPE_ONLY_RTP), VXE_V_ERR_NO_RESOURCE);
  EXPECT_EQ(hSixth, nullptr);
  std::vector<void *> vecRtcp;
  for (int i = 0; i < 25; ++i) {
    void *hEnc = nullptr;
    ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_ONLY_RTCP), 0u) << i;
    vecRtcp.push_back(hEnc);
  }
  void *hExtra = nullptr;
  EXPECT_EQ(VXE_V_Encoder_Create(&hExtra, 1, VXE_V_DATATYPE_ONLY_RTCP), VXE_V_ERR_NO_RESOURCE);
  EXPECT_EQ(VXE_V_Encoder_Create(&hExtra, 1, 3), VXE_V_ERR_INVALID_PARAM);

  // An RTCP-only channel starts without encoding parameters once it has RTCP and a callback.
  void *hRtcp = vecRtcp[0];
  _VXE_V_RTCP_PARAMS stRtcp = {};
  stRtcp.eRtcpType = 2;
  EXPECT_EQ(VXE_V_Encoder_SetRtcpParams(hRtcp, &stRtcp), VXE_V_ERR_INVALID_PARAM);
  stRtcp.eRtcpType = 1;
  EXPECT_EQ(VXE_V_Encoder_Start(hRtcp), VXE_V_ERR_NOT_READY);
  ASSERT_EQ(VXE_V_Encoder_SetRtcpParams(hRtcp, &stRtcp), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hRtcp), VXE_V_ERR_NOT_READY);  // no packet callback
  _VXE_V_ENC_PARAMS stParams = ModuleEncParams();
  EXPECT_EQ(VXE_V_Encoder_SetParams(hRtcp, &stParams), VXE_V_ERR_INVALID_PARAM);

  // A media channel: parameters, then RTCP, then the callback.
  void *hMedia = vecMedia[0];  // RTP_RTCP
  EXPECT_EQ(VXE_V_Encoder_Start(hMedia), VXE_V_ERR_NOT_READY);
  stParams = ModuleEncParams();
  ASSERT_EQ(VXE_V_Encoder_SetParams(hMedia, &stParams), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hMedia), VXE_V_ERR_NOT_READY);
  ASSERT_EQ(VXE_V_Encoder_SetRtcpParams(hMedia, &stRtcp), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hMedia), VXE_V_ERR_NOT_READY);
  EXPECT_EQ(VXE_V_Encoder_SetUnsentPktCallBack(hMedia, 1, NoUnsent), VXE_V_ERR_INVALID_HANDLE);
  _VXE_V_SEND_PARAMS stSend = {};
  EXPECT_EQ(VXE_V_Encoder_GetSendParams(hMedia, &stSend), VXE_V_ERR_NOT_READY);
  ASSERT_EQ(VXE_V_Encoder_SetPktCallBack(hMedia, 1, CountPacket), 0u);
  EXPECT_EQ(VXE_V_Encoder_GetSendParams(hMedia, &stSend), 0u);
  ASSERT_EQ(VXE_V_Encoder_Start(hMedia), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hMedia), 0u);  // a second start only traces
  EXPECT_EQ(VXE_V_Encoder_SetPktCallBack(hMedia, 1, CountPacket), VXE_V_ERR_INVALID_HANDLE);
  // RTCP on a started channel stops and restarts it.
  ASSERT_EQ(VXE_V_Encoder_SetRtcpParams(hMedia, &stRtcp), 0u);
  EXPECT_EQ(VXE_V_Encoder_Stop(hMedia), 0u);
  EXPECT_EQ(VXE_V_Encoder_Stop(hMedia), 0u);  // stopping a stopped channel
  ASSERT_EQ(VXE_V_Encoder_Start(hMedia), 0u);
  // Deleting a started channel stops it; a second delete finds nothing.
  ASSERT_EQ(VXE_V_Encoder_Delete(hMedia), 0u);
  EXPECT_EQ(VXE_V_Encoder_Delete(hMedia), VXE_V_ERR_INVALID_HANDLE);

  // An ONLY_RTP channel refuses RTCP and starts without it.
  void *hRtpOnly = vecMedia[1];
  EXPECT_EQ(VXE_V_Encoder_SetRtcpParams(hRtpOnly, &stRtcp), VXE_V_ERR_INVALID_HANDLE);
  stParams = ModuleEncParams();
  ASSERT_EQ(VXE_V_Encoder_SetParams(hRtpOnly, &stParams), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetPktCallBack(hRtpOnly, 1, nullptr), 0u);  // nothing to remove
  ASSERT_EQ(VXE_V_Encoder_SetPktCallBack(hRtpOnly, 1, CountPacket), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hRtpOnly), 0u);

  // A channel created without external send takes no packet callback.
  void *hInternal = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hInternal, 0, VXE_V_DATATYPE_RTP_RTCP), 0u);  // the freed slot
  EXPECT_EQ(VXE_V_Encoder_SetPktCallBack(hInternal, 1, CountPacket), VXE_V_ERR_INVALID_HANDLE);
  // The remaining channels go with the engine.
}

TEST_F(VxeEncoderApiTest, SettersAndTheirRefusals) {
  void *hEnc = ConfiguredChannel(ModuleEncParams());
  // Retransmission needs a retransmission-capable mode.
  EXPECT_EQ(VXE_V_Encoder_SetArqParams(hEnc, 500), VXE_V_ERR_INVALID_PARAM);
  uint32_t uiStore = 0;
  EXPECT_EQ(VXE_V_Encoder_GetArqParams(hEnc, &uiStore), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_ENC_PARAMS stParams = ModuleEncParams();
  stParams.eAntiPktLoss = 21;
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  ASSERT_EQ(VXE_V_Encoder_SetArqParams(hEnc, 5000), 0u);
  ASSERT_EQ(VXE_V_Encoder_GetArqParams(hEnc, &uiStore), 0u);
  EXPECT_EQ(uiStore, 1000u);  // clamped
  stParams.eAntiPktLoss = 23;
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetArqParams(hEnc, 300), 0u);
  EXPECT_EQ(VXE_V_Encoder_GetArqParams(hEnc, &uiStore), VXE_V_ERR_INVALID_PARAM);

  // FEC: mode 0 has no FEC parameters; RS takes them; a loss rate above 100 is refused.
  _VXE_V_FEC_PARAMS stFec = {5.0f, 1};
  stParams.eAntiPktLoss = 0;
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetFecParams(hEnc, &stFec), VXE_V_ERR_INVALID_PARAM);
  stParams.eAntiPktLoss = VXE_V_ANTI_PACKET_LOSS_RS;
  ASSERT_EQ(VXE_V_Encoder_SetParams(hEnc, &stParams), 0u);
  stFec.fLossRate = 100.0f;
  EXPECT_EQ(VXE_V_Encoder_SetFecParams(hEnc, &stFec), 0u);
  stFec.fLossRate = 100.5f;
  EXPECT_EQ(VXE_V_Encoder_SetFecParams(hEnc, &stFec), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_FEC_PARAMS stBack = {};
  ASSERT_EQ(VXE_V_Encoder_GetFecParams(hEnc, &stBack), 0u);
  EXPECT_EQ(stBack.fLossRate, 100.0f);

  // ARS: off needs no valid record; on checks it; the send range needs ARS on.
  VXE_V_ARS_PARAMS stArs = {};
  stArs.uiMaxBitRate = 99999;
  EXPECT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 0, &stArs), 0u);
  EXPECT_EQ(VXE_V_Encoder_SetSendBitrateRange(hEnc, 10240, 12), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetSendBitrateRange(hEnc, 10241, 12), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 1, &stArs), VXE_V_ERR_INVALID_PARAM);
  stArs = {1, 0, 1, 0, 0, 2000, 2000, 30, 0};
  EXPECT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 1, &stArs), VXE_V_ERR_INVALID_PARAM);  // min fps 0
  stArs.uiMinFrameRate = 5;
  ASSERT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 1, &stArs), 0u);  // min bit rate == max passes
  EXPECT_EQ(VXE_V_Encoder_SetSendBitrateRange(hEnc, 10240, 12), 0u);

  // Quality mode, network types, connect mode, conference state.
  _VXE_V_QUALITY_MODE_PARAMS stQm = {};
  stQm.uiResolutionLevel = 8;
  EXPECT_EQ(VXE_V_Encoder_SetQulityModeParams(hEnc, 1, &stQm), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetQulityModeParams(nullptr, 0, &stQm), 0u);
  stQm.uiResolutionLevel = 1;
  stQm.qmRateArch[0] = {11, 100};
  EXPECT_EQ(VXE_V_Encoder_SetQulityModeParams(hEnc, 1, &stQm), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_NET_TYPE_PARAMS stNet = {4, 0};
  EXPECT_EQ(VXE_V_Encoder_SetNetTypeParams(hEnc, &stNet), VXE_V_ERR_INVALID_PARAM);
  stNet = {0, 4};
  EXPECT_EQ(VXE_V_Encoder_SetNetTypeParams(hEnc, &stNet), VXE_V_ERR_INVALID_PARAM);
  stNet = {3, 2};
  ASSERT_EQ(VXE_V_Encoder_SetNetTypeParams(hEnc, &stNet), 0u);
  _VXE_V_NET_TYPE_PARAMS stNetBack = {};
  ASSERT_EQ(VXE_V_Encoder_GetNetTypeParams(hEnc, &stNetBack), 0u);
  EXPECT_EQ(stNetBack.eLocalNetType, 3u);
  EXPECT_EQ(VXE_V_Encoder_SetConnectMode(hEnc, 2), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetConnectMode(hEnc, 1), 0u);
  EXPECT_EQ(VxevEncoderSetConferenceStatus(hEnc, 2), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VxevEncoderSetConferenceStatus(hEnc, 0), 0u);
  EXPECT_EQ(VXE_V_Encoder_AssociateRtxSSRC(hEnc, 97), VXE_V_ERR_NOT_SUPPORTED);
  uint32_t bSrtp = 7;
  _VXE_V_SRTP_PARAMS stSrtp = {};
  EXPECT_EQ(VXE_V_Encoder_GetSrtpParams(hEnc, &bSrtp, &stSrtp), 0u);
  EXPECT_EQ(bSrtp, 0u);
  _VXE_V_RTCP_PARAMS stRtcp = {};
  ASSERT_EQ(VXE_V_Encoder_GetRtcpParams(hEnc, &stRtcp), 0u);
  EXPECT_STREQ(stRtcp.acCName, "VXE-video");
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

// ---- Engine entries ------------------------------------------------------------------------

TEST_F(VxeEncoderApiTest, EngineEntriesCheckTheirArguments) {
  char acShort[99] = {};
  EXPECT_EQ(VXE_V_Engine_GetVersion(acShort, sizeof acShort), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_GetVersion(nullptr, 100), VXE_V_ERR_INVALID_PARAM);
  char acVersion[100];
  memset(acVersion, 'x', sizeof acVersion);
  ASSERT_EQ(VXE_V_Engine_GetVersion(acVersion, sizeof acVersion), 0u);
  EXPECT_LT(strlen(acVersion), 100u);
  char acMsg[400] = {};
  EXPECT_EQ(VXE_V_DFX_GetLastErrorMsg(acMsg, 399), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_SetAppState(3), VXE_V_ERR_INVALID_PARAM);
  ASSERT_EQ(VXE_V_DFX_GetLastErrorMsg(acMsg, sizeof acMsg), 0u);
  EXPECT_NE(strstr(acMsg, "VXE_V_APPSTATE_BACKGROUND < eAppState"), nullptr) << acMsg;
  EXPECT_EQ(VXE_V_Engine_GetInitCount(nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_GetCodecCount(nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_EnumCodec(0, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_SetMsgCallback(0, VXE_V_MSG_CAMERA_FIRSTFRAME, nullptr, IgnoreMsg),
            VXE_V_ERR_INVALID_HANDLE);
  int iNotAHandle = 0;
  EXPECT_EQ(VXE_V_Engine_SetMsgCallback(0, 999, &iNotAHandle, IgnoreMsg), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Engine_SetMsgCallback(0, VXE_V_MSG_SENDER_TMMBR, &iNotAHandle, IgnoreMsg), 0u);
  EXPECT_EQ(VXE_V_Engine_SetMsgCallback(0, VXE_V_MSG_UP_RESAMPLE, &iNotAHandle, IgnoreMsg),
            VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(VXE_V_DFX_SetHookCallback(&iNotAHandle, 0, VXE_V_HOOK_CAPTURE_INPUT, nullptr),
            VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_DFX_SetHookCallback(&iNotAHandle, 0, VXE_V_HOOK_SEND, nullptr),
            VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(VXE_V_DFX_SetHookCallback(&iNotAHandle, 0, 5, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_DFX_SetPreRecorde(&iNotAHandle, 1), 0u);  // no handle: accepted, no effect
  EXPECT_EQ(VXE_V_Engine_SetParams(nullptr), VXE_V_ERR_INVALID_PARAM);
  _VXE_V_INIT_PARAMS stInit = InitParams("/nonexistent/dir", 4);
  EXPECT_EQ(VXE_V_Engine_SetParams(&stInit), VXE_V_ERR_ENGINE);
  stInit = InitParams(m_dir.Path(), 7);
  stInit.uiLogSize = 100u << 20;
  stInit.uiCpuLoadThreshold = 20;
  stInit.uiCpuLoadOptimization = 3;
  ASSERT_EQ(VXE_V_Engine_SetParams(&stInit), 0u);
  _VXE_V_INIT_PARAMS stBack = {};
  ASSERT_EQ(VXE_V_Engine_GetInitParams(&stBack), 0u);
  EXPECT_EQ(stBack.eLogLevel, 3u);            // 7 runs at 3
  EXPECT_EQ(stBack.uiLogSize, 25u << 20);     // 100 MiB applied as 25 MiB (all level-3 files)
  EXPECT_EQ(stBack.uiCpuLoadThreshold, 95u);  // 20 becomes 95
  EXPECT_EQ(stBack.uiCpuLoadOptimization, 0u);
}

TEST(VxeEngineLogTest, LevelZeroCreatesTheFilesAndWritesNothing) {
  TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const _VXE_V_INIT_PARAMS stInit = InitParams(dir.Path(), 0);
  ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  EXPECT_EQ(VXE_V_Engine_SetAppState(9), VXE_V_ERR_INVALID_PARAM);  // an error line
  _VXE_V_INIT_PARAMS stBack = {};
  ASSERT_EQ(VXE_V_Engine_GetInitParams(&stBack), 0u);
  EXPECT_EQ(stBack.uiLogSize, 0u);
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
  for (const char *pcName : {"/vxe_v_log_api.txt", "/vxe_v_log_error.txt", "/vxe_v_log_io.txt",
                             "/vxe_v_log_all.txt", "/vxe_v_log_trace.txt"}) {
    SCOPED_TRACE(pcName);
    const std::string strPath = dir.Path() + pcName;
    FILE *pFile = fopen(strPath.c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(fgetc(pFile), EOF);
    fclose(pFile);
  }
}

// Without a log directory the engine opens no files (the names would land in the root of the
// file system); it starts and logs nowhere.
TEST(VxeEngineLogTest, NoDirectoryOpensNoFiles) {
  const _VXE_V_INIT_PARAMS stInit = InitParams("", 3);
  ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  EXPECT_EQ(VXE_V_Engine_SetAppState(9), VXE_V_ERR_INVALID_PARAM);  // an error line, to nowhere
  for (const VXE_VIDEO_LOG_FILE_S &stFile : gstGlobalInfo.astLogFile) {
    EXPECT_EQ(stFile.pFile, nullptr);
    EXPECT_EQ(stFile.bOpen, 0u);
  }
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
}

TEST_F(VxeEncoderApiTest, StartCountAndEntriesBeforeTheStart) {
  const _VXE_V_INIT_PARAMS stInit = InitParams(m_dir.Path(), 0);
  ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);  // one start left
  void *hEnc = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, 0), 0u);
  ASSERT_EQ(VXE_V_Engine_SetZudORUMode(1), 0u);
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);  // tears down, the channel with it
  EXPECT_EQ(VXE_V_Engine_Exit(), VXE_V_ERR_NOT_INITED);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), VXE_V_ERR_NOT_INITED);
  void *hNone = nullptr;
  EXPECT_EQ(VXE_V_Encoder_Create(&hNone, 1, 0), VXE_V_ERR_NOT_INITED);
  EXPECT_EQ(hNone, nullptr);
  uint32_t uiCount = 9;
  EXPECT_EQ(VXE_V_Engine_GetInitCount(&uiCount), 0u);
  EXPECT_EQ(uiCount, 0u);
  EXPECT_EQ(VXE_V_Engine_SetAppState(0), VXE_V_ERR_NOT_INITED);
  EXPECT_EQ(VXE_V_Engine_Init(nullptr), VXE_V_ERR_INVALID_PARAM);
  // A fresh start builds a fresh engine, the old handle stays unknown.
  ASSERT_EQ(VXE_V_Engine_Init(&stInit), 0u);
  EXPECT_EQ(VXE_V_Encoder_Start(hEnc), VXE_V_ERR_INVALID_HANDLE);
}

// ---- Hostile handles -----------------------------------------------------------------------

// Every encoder entry with a handle argument, called with a handle and fresh valid records.
const std::vector<std::pair<const char *, std::function<uint32_t(void *)>>> &EncoderEntries() {
  static const std::vector<std::pair<const char *, std::function<uint32_t(void *)>>> kEntries = {
      {"Delete", [](void *h) { return VXE_V_Encoder_Delete(h); }},
      {"Start", [](void *h) { return VXE_V_Encoder_Start(h); }},
      {"Stop", [](void *h) { return VXE_V_Encoder_Stop(h); }},
      {"Disconnect", [](void *h) { return VXE_V_Encoder_Disconnect(h); }},
      {"SetConnectMode", [](void *h) { return VXE_V_Encoder_SetConnectMode(h, 0); }},
      {"Conference", [](void *h) { return VxevEncoderSetConferenceStatus(h, 1); }},
      {"ForceKeyFrame", [](void *h) { return VXE_V_Encoder_ForceKeyFrame(h); }},
      {"ForceRedundance", [](void *h) { return VXE_V_Encoder_ForceRedundance(h, 1); }},
      {"SetParams",
       [](void *h) {
         _VXE_V_ENC_PARAMS s = ModuleEncParams();
         return VXE_V_Encoder_SetParams(h, &s);
       }},
      {"GetParams",
       [](void *h) {
         _VXE_V_ENC_PARAMS s = {};
         return VXE_V_Encoder_GetParams(h, &s);
       }},
      {"SetH264Params",
       [](void *h) {
         _VXE_V_H264_PARAMS s = {1, 0, 66, 0, 0, 2, 0, 0, 1, 0, 0};
         return VXE_V_Encoder_SetH264Params(h, &s);
       }},
      {"GetH264Params",
       [](void *h) {
         _VXE_V_H264_PARAMS s = {};
         return VXE_V_Encoder_GetH264Params(h, &s);
       }},
      {"SetRtcpParams",
       [](void *h) {
         _VXE_V_RTCP_PARAMS s = {};
         return VXE_V_Encoder_SetRtcpParams(h, &s);
       }},
      {"GetRtcpParams",
       [](void *h) {
         _VXE_V_RTCP_PARAMS s = {};
         return VXE_V_Encoder_GetRtcpParams(h, &s);
       }},
      {"SetFecParams",
       [](void *h) {
         const _VXE_V_FEC_PARAMS s = {1.0f, 0};
         return VXE_V_Encoder_SetFecParams(h, &s);
       }},
      {"GetFecParams",
       [](void *h) {
         _VXE_V_FEC_PARAMS s = {};
         return VXE_V_Encoder_GetFecParams(h, &s);
       }},
      {"SetPktCallBack", [](void *h) { return VXE_V_Encoder_SetPktCallBack(h, 1, CountPacket); }},
      {"ClearPktCallBack", [](void *h) { return VXE_V_Encoder_SetPktCallBack(h, 1, nullptr); }},
      {"SetUnsent", [](void *h) { return VXE_V_Encoder_SetUnsentPktCallBack(h, 1, NoUnsent); }},
      {"GetSendParams",
       [](void *h) {
         _VXE_V_SEND_PARAMS s = {};
         return VXE_V_Encoder_GetSendParams(h, &s);
       }},
      {"SetQulityMode",
       [](void *h) {
         _VXE_V_QUALITY_MODE_PARAMS s = {};
         s.uiResolutionLevel = 1;
         s.qmRateArch[0] = {100, 200};
         return VXE_V_Encoder_SetQulityModeParams(h, 1, &s);
       }},
      {"GetSrtp",
       [](void *h) {
         uint32_t b = 0;
         _VXE_V_SRTP_PARAMS s = {};
         return VXE_V_Encoder_GetSrtpParams(h, &b, &s);
       }},
      {"GetSrtcp",
       [](void *h) {
         uint32_t b = 0;
         _VXE_V_SRTP_PARAMS s = {};
         return VXE_V_Encoder_GetSrtcpParams(h, &b, &s);
       }},
      {"SetArq", [](void *h) { return VXE_V_Encoder_SetArqParams(h, 200); }},
      {"GetArq",
       [](void *h) {
         uint32_t u = 0;
         return VXE_V_Encoder_GetArqParams(h, &u);
       }},
      {"SetNetType",
       [](void *h) {
         const _VXE_V_NET_TYPE_PARAMS s = {1, 1};
         return VXE_V_Encoder_SetNetTypeParams(h, &s);
       }},
      {"GetNetType",
       [](void *h) {
         _VXE_V_NET_TYPE_PARAMS s = {};
         return VXE_V_Encoder_GetNetTypeParams(h, &s);
       }},
      {"SetArs",
       [](void *h) {
         VXE_V_ARS_PARAMS s = {1, 0, 1, 1, 0, 2000, 100, 30, 5};
         return VXE_V_Encoder_SetArsParams(h, 1, &s);
       }},
      {"GetArs",
       [](void *h) {
         uint32_t b = 0;
         VXE_V_ARS_PARAMS s = {};
         return VXE_V_Encoder_GetArsParams(h, &b, &s);
       }},
      {"SendBitrateRange", [](void *h) { return VXE_V_Encoder_SetSendBitrateRange(h, 2000, 100); }},
      {"SendHook",
       [](void *h) { return VXE_V_DFX_SetHookCallback(h, 1, VXE_V_HOOK_SEND, nullptr); }},
      {"UpResample",
       [](void *h) { return VXE_V_Engine_SetMsgCallback(1, VXE_V_MSG_UP_RESAMPLE, h, nullptr); }},
  };
  return kEntries;
}

TEST_F(VxeEncoderApiTest, EveryEntryRefusesForeignAndDeletedHandles) {
  void *hDeleted = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hDeleted, 1, 0), 0u);
  ASSERT_EQ(VXE_V_Encoder_Delete(hDeleted), 0u);
  void *hCap = nullptr;
  ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
  // Bytes that look like a live record: the identity check never reads them.
  std::vector<uint32_t> vecFake(512, 0x40404040u);
  void *const ahHostile[] = {nullptr, hDeleted, hCap, vecFake.data(),
                             reinterpret_cast<void *>(static_cast<uintptr_t>(0x10))};
  for (const auto &stEntry : EncoderEntries()) {
    for (void *h : ahHostile) {
      SCOPED_TRACE(std::string(stEntry.first) + " " +
                   std::to_string(reinterpret_cast<uintptr_t>(h)));
      EXPECT_EQ(stEntry.second(h), VXE_V_ERR_INVALID_HANDLE);
    }
  }
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
}

TEST_F(VxeEncoderApiTest, DeletingAConnectedChannelLeavesTheCaptureConsistent) {
  void *hCap = nullptr;
  ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
  void *hEnc = ConfiguredChannel(ModuleEncParams());
  ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
  void *hCap2 = nullptr;
  ASSERT_EQ(VXE_V_Capture_Create(&hCap2, nullptr, 0), 0u);
  // A second capture never takes the channel over (the engine refuses the second device, or the
  // link check turns it into a no-op); its code is the capture entry's.
  EXPECT_NE(VXE_V_Capture_Connect(hCap2, hEnc), VXE_V_ERR_INVALID_HANDLE);
  ASSERT_EQ(VXE_V_Encoder_Start(hEnc), 0u);
  ASSERT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);  // started and connected
  EXPECT_EQ(VXE_V_Capture_Disconnect(hCap, hEnc), VXE_V_ERR_INVALID_HANDLE);
  // A second channel takes the capture; the engine's stop removes all of them.
  void *hEnc2 = ConfiguredChannel(ModuleEncParams());
  EXPECT_EQ(VXE_V_Capture_Connect(hCap, hEnc2), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap2), 0u);
  EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
  EXPECT_EQ(VXE_V_Capture_Delete(hCap), VXE_V_ERR_NOT_INITED);
}

TEST_F(VxeEncoderApiTest, NullRecordsAreRefusedBeforeTheHandle) {
  void *hEnc = nullptr;
  ASSERT_EQ(VXE_V_Encoder_Create(&hEnc, 1, 0), 0u);
  EXPECT_EQ(VXE_V_Encoder_Create(nullptr, 1, 0), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetH264Params(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetH264Params(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetRtcpParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetRtcpParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetFecParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetFecParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetSendParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetQulityModeParams(hEnc, 1, nullptr), VXE_V_ERR_INVALID_PARAM);
  uint32_t b = 0;
  EXPECT_EQ(VXE_V_Encoder_GetSrtpParams(hEnc, &b, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetSrtcpParams(hEnc, nullptr, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetArqParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetNetTypeParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_GetNetTypeParams(hEnc, nullptr), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_SetArsParams(hEnc, 1, nullptr), VXE_V_ERR_INVALID_PARAM);
  VXE_V_ARS_PARAMS stArs = {};
  EXPECT_EQ(VXE_V_Encoder_GetArsParams(hEnc, nullptr, &stArs), VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
}

// ---- Several threads -------------------------------------------------------------------------

// Threads create, configure, start, stop and delete their own channels while using the handles
// of the others (possibly deleted) and garbage; one thread restarts the engine now and then.
// Everything must come back with a code; the sanitizer builds watch memory and races.
TEST_F(VxeEncoderApiTest, HostileThreadsRaceCreateDeleteAndSettings) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<void *> ahShared[kThreads];
  for (auto &h : ahShared)
    h.store(nullptr);
  std::atomic<bool> bStopRestart{false};
  std::atomic<uint32_t> uiBadCodes{0};
  const std::vector<uint32_t> vecAllowed = {0,
                                            VXE_V_ERR_INVALID_PARAM,
                                            VXE_V_ERR_INVALID_HANDLE,
                                            VXE_V_ERR_NOT_INITED,
                                            VXE_V_ERR_NO_RESOURCE,
                                            VXE_V_ERR_NOT_READY,
                                            VXE_V_ERR_NOT_SUPPORTED,
                                            VXE_V_ERR_ENGINE};
  auto fnCheck = [&](uint32_t uiRet) {
    for (uint32_t uiOk : vecAllowed) {
      if (uiRet == uiOk) return;
    }
    uiBadCodes.fetch_add(1);
  };
  std::vector<uint32_t> vecGarbage(256, 0x40404040u);
  auto fnWorker = [&](int iIndex) {
    const auto &vecEntries = EncoderEntries();
    uint32_t uiSeed = 2166136261u + static_cast<uint32_t>(iIndex);
    for (int iRound = 0; iRound < kRounds; ++iRound) {
      void *hMine = nullptr;
      const uint32_t uiCreate = VXE_V_Encoder_Create(&hMine, 1, iRound % 3);
      fnCheck(uiCreate);
      if (uiCreate == 0) ahShared[iIndex].store(hMine);
      for (int iCall = 0; iCall < 6; ++iCall) {
        uiSeed = uiSeed * 1664525u + 1013904223u;
        const auto &stEntry = vecEntries[(uiSeed >> 8) % vecEntries.size()];
        void *h = hMine;
        switch ((uiSeed >> 20) % 4) {
          case 0:
            h = ahShared[(uiSeed >> 24) % kThreads].load();
            break;
          case 1:
            h = vecGarbage.data();
            break;
          default:
            break;
        }
        fnCheck(stEntry.second(h));
      }
      if (uiCreate == 0) {
        _VXE_V_ENC_PARAMS stParams = ModuleEncParams();
        fnCheck(VXE_V_Encoder_SetParams(hMine, &stParams));
        _VXE_V_RTCP_PARAMS stRtcp = {};
        fnCheck(VXE_V_Encoder_SetRtcpParams(hMine, &stRtcp));
        fnCheck(VXE_V_Encoder_SetPktCallBack(hMine, 1, CountPacket));
        fnCheck(VXE_V_Encoder_Start(hMine));
        fnCheck(VXE_V_Encoder_Stop(hMine));
        ahShared[iIndex].store(nullptr);
        fnCheck(VXE_V_Encoder_Delete(hMine));
      }
    }
  };
  std::vector<std::thread> vecThreads;
  for (int i = 0; i < kThreads; ++i)
    vecThreads.emplace_back(fnWorker, i);
  std::thread restarter([&] {
    const _VXE_V_INIT_PARAMS stInit = InitParams(m_dir.Path(), 1);
    for (int i = 0; i < 5 && !bStopRestart.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      fnCheck(VXE_V_Engine_Exit());
      fnCheck(VXE_V_Engine_Init(&stInit));
    }
  });
  for (std::thread &t : vecThreads)
    t.join();
  bStopRestart.store(true);
  restarter.join();
  EXPECT_EQ(uiBadCodes.load(), 0u);
}

}  // namespace
