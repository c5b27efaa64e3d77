// Encoder configuration: the parameter derivations of the basic parameters (codec type, size,
// rates, resolution levels, packet length, anti-loss mode), the H.264 options, ARS, FEC and the
// intake of the open record.
#include <cstring>

#include "mmv/mmv_test_util.h"

namespace {

class MmvEncoderTest : public MmvTest {
 protected:
  // A channel with an encoder channel handle and the projection record's settings.
  MMVChannelInstance *Channel(uint32_t enCaptureType) {
    MMVChannelInstance *pstMmv = NewProjectionChannel();
    pstMmv->enCaptureType = enCaptureType;
    pstMmv->hEncChannel = VxeFake::Encoder();
    m_pstMmv = pstMmv;
    return pstMmv;
  }
  void TearDown() override {
    if (m_pstMmv != nullptr) m_pstMmv->hEncChannel = nullptr;
    MmvTest::TearDown();
  }
  _VXE_V_ENC_PARAMS Apply(MMVChannelInstance *pstMmv, uint32_t uiExpected = 0) {
    EXPECT_EQ(EncoderSetBasicParams(pstMmv), uiExpected);
    return fake.LastEncParams();
  }
  MMVChannelInstance *m_pstMmv = nullptr;
};

// ---- Codec type ----

struct CodecCase {
  const char *pcName;
  int32_t iEncCodNo;
  uint32_t bHDEncoder;
  bool bHardwarePresent;
  uint32_t uiProfile;
  uint32_t uiWidth, uiHeight;
  uint32_t uiCodecType;
};
const CodecCase kCodecCases[] = {
    {"SoftwareByDefault", 0, 0, true, 100, 1280, 720, 1000},
    {"HdHighAt320x240StaysSoftware", 0, 1, true, 100, 320, 240, 1000},
    {"HdHighAbove320x240IsHardware", 0, 1, true, 100, 321, 241, 1001},
    {"HdMainStaysSoftware", 0, 1, true, 77, 640, 480, 1000},
    {"HdWithoutHardwareStaysSoftware", 0, 1, false, 100, 1280, 720, 1000},
    {"HardwareCodecNumber", 4, 0, false, 66, 1280, 720, 1001},
    {"UnknownCodecNumber", -1, 0, true, 66, 1280, 720, 0},
};
class MmvCodecTypeTest : public MmvEncoderTest, public ::testing::WithParamInterface<CodecCase> {};
TEST_P(MmvCodecTypeTest, CodecTypeFromCodecNumberProfileAndSize) {
  const CodecCase &c = GetParam();
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_DEFAULT);
  Mmv().bIsSupportH264HW = c.bHardwarePresent ? 1 : 0;
  pstMmv->iEncCodNo = c.iEncCodNo;
  pstMmv->bHDEncoder = c.bHDEncoder;
  pstMmv->uiProfile = c.uiProfile;
  pstMmv->uiEncWidth = c.uiWidth;
  pstMmv->uiEncHeight = c.uiHeight;
  EXPECT_EQ(Apply(pstMmv).eCodecType, c.uiCodecType);
  Mmv().bIsSupportH264HW = 0;
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvCodecTypeTest, ::testing::ValuesIn(kCodecCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- Size ----

struct SizeCase {
  const char *pcName;
  uint32_t enCaptureType;
  uint32_t uiEncW, uiEncH, uiCapW, uiCapH;
  uint32_t uiWidth, uiHeight;
};
const SizeCase kSizeCases[] = {
    {"DataPortraitSourceTakenLandscape", 5, 2560, 1440, 1080, 1920, 1920, 1080},
    {"DataSmallerEncoderKept", 5, 1280, 720, 1080, 1920, 1280, 720},
    {"DataUnknownSourceKept", 5, 2560, 1440, 0, 0, 2560, 1440},
    {"VelAuxKeepsEncoderSize", 6, 2560, 1440, 1080, 1920, 2560, 1440},
};
class MmvSizeTest : public MmvEncoderTest, public ::testing::WithParamInterface<SizeCase> {};
TEST_P(MmvSizeTest, PictureSize) {
  const SizeCase &c = GetParam();
  MMVChannelInstance *pstMmv = Channel(c.enCaptureType);
  pstMmv->uiEncWidth = c.uiEncW;
  pstMmv->uiEncHeight = c.uiEncH;
  pstMmv->uiCaptureWidth = c.uiCapW;
  pstMmv->uiCaptureHeight = c.uiCapH;
  const _VXE_V_ENC_PARAMS stParams = Apply(pstMmv);
  EXPECT_EQ(stParams.uiWidth, c.uiWidth);
  EXPECT_EQ(stParams.uiHeight, c.uiHeight);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- Rates ----

struct RateCase {
  const char *pcName;
  uint32_t enCaptureType;
  int32_t iEncCodNo;
  uint32_t uiEncBitrate, uiEncMaxBitrate;
  uint32_t uiBitRate, uiMaxBitRate, uiSendBitRate;
};
const RateCase kRateCases[] = {
    {"BelowMaximum", 6, 0, 4000, 8000, 4000, 8000, 4000},
    {"AboveMaximum", 6, 0, 9000, 8000, 8000, 8000, 8000},
    {"RaisedToTwelve", 6, 0, 5, 8000, 12, 8000, 12},
    {"MaximumBelowTwelveRaisedWithTheRate", 6, 0, 5, 6, 12, 12, 12},
    {"ZeroRatesGiveTheFloor", 6, 0, 0, 0, 12, 12, 12},
    {"CappedAt30000ThenEngineLimit", 6, 0, 40000, 50000, 10000, 30000, 30000},
    {"DataSendsAtMaximum", 5, 0, 2000, 6000, 6000, 6000, 2000},
    {"OtherCodecNotClamped", 6, -1, 5, 50000, 5, 50000, 5},
};
class MmvRateTest : public MmvEncoderTest, public ::testing::WithParamInterface<RateCase> {};
TEST_P(MmvRateTest, BitRates) {
  const RateCase &c = GetParam();
  MMVChannelInstance *pstMmv = Channel(c.enCaptureType);
  pstMmv->iEncCodNo = c.iEncCodNo;
  pstMmv->uiEncBitrate = c.uiEncBitrate;
  pstMmv->uiEncMaxBitrate = c.uiEncMaxBitrate;
  const _VXE_V_ENC_PARAMS stParams = Apply(pstMmv);
  EXPECT_EQ(stParams.uiBitRate, c.uiBitRate);
  EXPECT_EQ(stParams.uiMaxBitRate, c.uiMaxBitRate);
  EXPECT_EQ(stParams.uiSendBitRate, c.uiSendBitRate);
  EXPECT_EQ(stParams.fFrameRate, 30.0f);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvRateTest, ::testing::ValuesIn(kRateCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- ARS resolution levels and quality mode ----

const MMVResolutionLevel kTwoLevels[2] = {{1920, 1080, 30, 15, 4000, 1000},
                                          {1280, 720, 30, 10, 2000, 500}};

TEST_F(MmvEncoderTest, LevelsGoInReverseOrderWithTheirQualityModeRates) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_DEFAULT);
  pstMmv->bEnableArs = 1;
  pstMmv->bArsCtrlFrameSize = 1;
  pstMmv->uiEncMaxBitrate = 8000;
  pstMmv->uiResolutionAdjNum = 2;
  std::memcpy(pstMmv->astResolution, kTwoLevels, sizeof(kTwoLevels));
  const _VXE_V_ENC_PARAMS stParams = Apply(pstMmv);
  EXPECT_EQ(stParams.uiResolutionLevel, 2u);
  EXPECT_EQ(stParams.stResolutionArch[0].uiWidth, 1280u);
  EXPECT_EQ(stParams.stResolutionArch[0].uiMinFrameRate, 10u);
  EXPECT_EQ(stParams.stResolutionArch[1].uiWidth, 1920u);
  EXPECT_EQ(stParams.stResolutionArch[1].uiMaxFrameRate, 30u);
  const _VXE_V_QUALITY_MODE_PARAMS stQm = fake.LastQualityMode();
  EXPECT_EQ(stQm.uiResolutionLevel, 2);
  EXPECT_EQ(stQm.qmRateArch[0].uiMinQmRate, 500);
  EXPECT_EQ(stQm.qmRateArch[1].uiMaxQmRate, 4000);
  EXPECT_EQ(pstMmv->uiEncMinBitrate, 500u);
  EXPECT_EQ(pstMmv->uiEncMaxBitrate, 8000u);
}

TEST_F(MmvEncoderTest, DataChannelWithoutTmmbrUsesTheFirstLevelOnly) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_DATA);
  pstMmv->bEnableArs = 1;
  pstMmv->bArsCtrlFrameSize = 1;
  pstMmv->uiResolutionAdjNum = 2;
  std::memcpy(pstMmv->astResolution, kTwoLevels, sizeof(kTwoLevels));
  const _VXE_V_ENC_PARAMS stParams = Apply(pstMmv);
  EXPECT_EQ(stParams.uiResolutionLevel, 1u);
  EXPECT_EQ(stParams.stResolutionArch[0].uiWidth, 1920u);
  EXPECT_EQ(fake.LastQualityMode().uiResolutionLevel, 1);
  // The data-channel table and the level table: two quality-mode calls.
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetQulityModeParams").size(), 2u);
}

TEST_F(MmvEncoderTest, WithoutArsOneLevelOfTheEncoderSize) {
  for (uint32_t enType : {MMV_CAPTURE_VELAUX, MMV_CAPTURE_DEFAULT}) {
    SCOPED_TRACE(enType);
    MMVChannelInstance *pstMmv = Channel(enType);
    pstMmv->uiMinFramerate = 0;
    const _VXE_V_ENC_PARAMS stParams = Apply(pstMmv);
    EXPECT_EQ(stParams.uiResolutionLevel, 1u);
    EXPECT_EQ(stParams.stResolutionArch[0].uiWidth, 1280u);
    EXPECT_EQ(stParams.stResolutionArch[0].uiMaxFrameRate, 30u);
    EXPECT_EQ(stParams.stResolutionArch[0].uiMinFrameRate, enType == MMV_CAPTURE_VELAUX ? 30u : 1u);
    EXPECT_TRUE(fake.CallsNamed("VXE_V_Encoder_SetQulityModeParams").empty());
    pstMmv->hEncChannel = nullptr;
  }
}

TEST_F(MmvEncoderTest, RefusedQualityModeStopsTheConfiguration) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_DEFAULT);
  pstMmv->bEnableArs = 1;
  pstMmv->bArsCtrlFrameSize = 1;
  pstMmv->uiResolutionAdjNum = 2;
  std::memcpy(pstMmv->astResolution, kTwoLevels, sizeof(kTwoLevels));
  fake.SetResult("VXE_V_Encoder_SetQulityModeParams", VXE_V_ERR_INVALID_PARAM);
  (void)Apply(pstMmv, 1);
  EXPECT_EQ(fake.EncSetParamsCount(), 0u);
}

// ---- Packet length ----

TEST_F(MmvEncoderTest, MtuZeroBecomes1200AndStays) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  EXPECT_EQ(Apply(pstMmv).uiMaxPktLen, 1500u);
  pstMmv->uiMtu = 0;
  EXPECT_EQ(Apply(pstMmv).uiMaxPktLen, 1200u);
  EXPECT_EQ(pstMmv->uiMtu, 1200u);
  EXPECT_EQ(MMVSetVelAuxMTUValue(pstMmv, 1400), MMV_OK);
  EXPECT_EQ(fake.LastEncParams().uiMaxPktLen, 1400u);
}

// An MTU the engine cannot take is refused and not kept: the next rate change still goes out
// with the MTU in force.
TEST_F(MmvEncoderTest, MtuOutsideTheEngineRangeIsRefusedAndNotKept) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  ASSERT_EQ(MMVSetVelAuxMTUValue(pstMmv, 1400), MMV_OK);
  for (const uint32_t uiBad : {1u, 100u, 399u, 2001u}) {
    const uint32_t uiCalls = fake.EncSetParamsCount();
    EXPECT_EQ(MMVSetVelAuxMTUValue(pstMmv, uiBad), MMV_ERR_FAILED) << uiBad;
    EXPECT_EQ(pstMmv->uiMtu, 1400u) << uiBad;
    EXPECT_EQ(fake.EncSetParamsCount(), uiCalls) << uiBad;
  }
  pstMmv->uiEncBitrate = 400;
  EXPECT_EQ(Apply(pstMmv).uiMaxPktLen, 1400u);
  EXPECT_EQ(fake.LastEncParams().uiBitRate, 400u);
  EXPECT_EQ(MMVSetVelAuxMTUValue(pstMmv, 400), MMV_OK);
  EXPECT_EQ(fake.LastEncParams().uiMaxPktLen, 400u);
  EXPECT_EQ(MMVSetVelAuxMTUValue(pstMmv, 2000), MMV_OK);
  EXPECT_EQ(fake.LastEncParams().uiMaxPktLen, 2000u);
}

// The check the service asks before it posts an MTU, and that a caller without a channel asks,
// answers as the channel does and keeps nothing.
struct MtuCheckCase {
  const char *pcName;
  uint32_t uiMtu;
  bool bTaken;
  uint32_t uiPktLen;  // sent to the engine once taken
};
const MtuCheckCase kMtuCheckCases[] = {
    {"ZeroIsTheDefault", 0, true, 1200},
    {"OneIsRefused", 1, false, 0},
    {"BelowTheEngineRangeIsRefused", 399, false, 0},
    {"LowestTheEngineTakes", 400, true, 400},
    {"HighestTheEngineTakes", 2000, true, 2000},
    {"AboveTheEngineRangeIsRefused", 2001, false, 0},
};
class MmvMtuCheckTest : public MmvEncoderTest,
                        public ::testing::WithParamInterface<MtuCheckCase> {};
TEST_P(MmvMtuCheckTest, CheckAnswersAsTheChannelDoes) {
  const MtuCheckCase &c = GetParam();
  const uint32_t uiWant = c.bTaken ? MMV_OK : MMV_ERR_FAILED;
  EXPECT_EQ(MMVCheckVelAuxMTUValue(c.uiMtu), uiWant);
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  ASSERT_EQ(MMVSetVelAuxMTUValue(pstMmv, 576), MMV_OK);
  EXPECT_EQ(MMVSetVelAuxMTUValue(pstMmv, c.uiMtu), uiWant);
  EXPECT_EQ(pstMmv->uiMtu, c.bTaken ? c.uiPktLen : 576u);
  EXPECT_EQ(fake.LastEncParams().uiMaxPktLen, c.bTaken ? c.uiPktLen : 576u);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvMtuCheckTest, ::testing::ValuesIn(kMtuCheckCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- Anti-loss mode ----

struct AntiLossCase {
  const char *pcName;
  uint32_t uiSendFecType;
  int32_t iEncCodNo;
  uint32_t bArq;
  uint32_t bNack;
  uint32_t uiMode;
  bool bReasonLogged;
};
const AntiLossCase kAntiLossCases[] = {
    {"None", 0, 0, 0, 0, 0, false},
    {"NoneWithArq", 0, 0, 1, 0, 20, false},
    {"Type6IsNone", 6, 0, 0, 0, 0, false},
    {"ReedSolomon", 4, 0, 0, 0, 12, false},
    {"ReedSolomonHardware", 4, 4, 0, 0, 12, false},
    {"ReedSolomonWithArq", 4, 0, 1, 0, 33, false},
    {"NackReplacesAll", 4, 0, 1, 1, 30, false},
    {"NackNeedsSoftwareCodec", 4, 4, 1, 1, 33, false},
    {"Type2IsNone", 2, 0, 0, 0, 0, false},
    {"Type3HardwareIsNone", 3, 4, 0, 0, 0, false},
    // The XOR and STND modes (10 and 11) are refused by the engine with the whole record: the
    // channel goes without FEC, with the reason logged.
    {"Type1SentWithoutFec", 1, 0, 0, 0, 0, true},
    {"Type1WithArqIsArq", 1, 4, 1, 0, 20, true},
    {"Type3SoftwareSentWithoutFec", 3, 0, 0, 0, 0, true},
    {"Type3SoftwareWithNack", 3, 0, 0, 1, 30, true},
};
class MmvAntiLossTest : public MmvEncoderTest,
                        public ::testing::WithParamInterface<AntiLossCase> {};
TEST_P(MmvAntiLossTest, ModeReachesTheEngine) {
  const AntiLossCase &c = GetParam();
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  pstMmv->uiSendFecType = c.uiSendFecType;
  pstMmv->iEncCodNo = c.iEncCodNo;
  pstMmv->bIsEnableARQ = c.bArq;
  pstMmv->bSupportNack = c.bNack;
  EXPECT_EQ(Apply(pstMmv, 0).eAntiPktLoss, c.uiMode);
  EXPECT_EQ(MmvLogHas("which the engine does not support"), c.bReasonLogged);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvAntiLossTest, ::testing::ValuesIn(kAntiLossCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- Other fields of the record, HARQ, over-adjust rate, CHR thresholds ----

TEST_F(MmvEncoderTest, HarqIdOnlyForTheSoftwareCodecWithin1To14) {
  struct {
    uint32_t uiId;
    int32_t iEncCodNo;
    bool bSent;
  } const kCases[] = {{14, 0, true}, {1, 0, true}, {15, 0, false}, {0, 0, false}, {14, 4, false}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiId);
    MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
    pstMmv->uiRtpHdrExtId = c.uiId;
    pstMmv->iEncCodNo = c.iEncCodNo;
    EXPECT_EQ(Apply(pstMmv).bRtpExtHeader, c.bSent ? 1u : 0u);
    const auto calls = fake.CallsNamed("VXE_V_Encoder_SetHighExtAttribute");
    ASSERT_EQ(calls.size(), c.bSent ? 1u : 0u);
    if (c.bSent) {
      EXPECT_EQ(calls[0],
                "VXE_V_Encoder_SetHighExtAttribute(enc,101," + std::to_string(c.uiId) + ")");
    }
    pstMmv->hEncChannel = nullptr;
  }
}

TEST_F(MmvEncoderTest, DataShapingSetsTheOverAdjustRateByMaximumBitRate) {
  struct {
    uint32_t uiMax;
    const char *pcRate;
  } const kCases[] = {{385, "1.2"}, {384, "1.5"}, {256, "1.5"}, {255, "2"}, {192, "2"}, {191, "3"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiMax);
    MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_DATA);
    pstMmv->bArsDataShaping = 1;
    pstMmv->uiEncMaxBitrate = c.uiMax;
    (void)Apply(pstMmv);
    EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetHighExtAttribute"),
              std::vector<std::string>{std::string("VXE_V_Encoder_SetHighExtAttribute(enc,102,") +
                                       c.pcRate + ")"});
    pstMmv->hEncChannel = nullptr;
  }
}

TEST_F(MmvEncoderTest, ConferenceStateAndKeyIntervalReachTheRecord) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_CAMERA);
  MMVSetConfState(3);
  pstMmv->uiKeyFrameInterval = 50;
  const _VXE_V_ENC_PARAMS stParams = Apply(pstMmv);
  EXPECT_EQ(stParams.isInConf, 3u);
  EXPECT_EQ(stParams.uiKeyInterval, 50u);
  EXPECT_EQ(stParams.eRCType, 0u);
  EXPECT_EQ(stParams.bDataChannel, 1u);
  EXPECT_EQ(stParams.uiEncQuality, 2u);
  EXPECT_EQ(stParams.eChannelPriority, 2u);
  EXPECT_EQ(stParams.eEffectPriority, 1u);
  MMVSetConfState(0);
}

TEST_F(MmvEncoderTest, RefusedParametersGiveOneAndSkipChrThresholds) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  fake.SetResult("VXE_V_Encoder_SetParams", VXE_V_ERR_INVALID_PARAM);
  (void)Apply(pstMmv, 1);
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Encoder_SetChrParams").empty());
  EXPECT_EQ(EncoderSetBasicParams(nullptr), 4u);
}

// ---- H.264 options ----

struct H264Case {
  const char *pcName;
  uint32_t enCaptureType;
  int32_t iEncCodNo;
  uint32_t uiProfile;
  uint8_t ucPacketMode;
  uint32_t uiCabacSetting;
  uint32_t bShutDownCabac;
  uint32_t uiRtpType, bCabac, uiSliceBytes, uiPeakRatio;
};
const H264Case kH264Cases[] = {
    {"ProjectionBaseline", 6, 0, 66, 1, 255, 0, 0, 0, 1200, 4},
    {"ProjectionHigh", 6, 0, 100, 0, 255, 0, 1, 1, 0, 4},
    {"ProjectionMain", 6, 0, 77, 0, 255, 0, 1, 1, 0, 4},
    {"CameraHigh", 3, 0, 100, 0, 255, 0, 1, 2, 0, 3},
    {"CameraHighCabacShutDown", 3, 0, 100, 0, 255, 1, 1, 0, 0, 3},
    {"CameraHighCabacSettingZero", 3, 0, 100, 0, 0, 0, 1, 0, 0, 3},
    {"CameraPacketMode2", 3, 0, 66, 2, 255, 0, 2, 0, 0, 3},
    {"UnknownPacketModeIsSingle", 3, 0, 66, 7, 255, 0, 0, 0, 0, 3},
    // The hardware codec refuses single NAL units: fragmentation units instead.
    {"HardwareProjectionBaseline", 6, 4, 66, 0, 255, 0, 1, 0, 1200, 4},
    {"HardwareCameraPacketMode0", 3, 4, 66, 0, 255, 0, 1, 0, 0, 3},
};
class MmvH264Test : public MmvEncoderTest, public ::testing::WithParamInterface<H264Case> {};
TEST_P(MmvH264Test, Options) {
  const H264Case &c = GetParam();
  MMVChannelInstance *pstMmv = Channel(c.enCaptureType);
  pstMmv->iEncCodNo = c.iEncCodNo;
  pstMmv->uiProfile = c.uiProfile;
  pstMmv->ucPacketMode = c.ucPacketMode;
  pstMmv->uiCabacSetting = c.uiCabacSetting;
  ASSERT_EQ(MMVSetCabacEnable(c.bShutDownCabac == 0), MMV_OK);
  (void)Apply(pstMmv);  // the engine learns the codec type first, as in the open
  EXPECT_EQ(EncoderSetH264Params(pstMmv), 0u);
  const _VXE_V_H264_PARAMS stH264 = fake.LastH264Params();
  EXPECT_EQ(stH264.eRtpType, c.uiRtpType);
  EXPECT_EQ(stH264.bCabac, c.bCabac);
  EXPECT_EQ(stH264.uiSliceBytes, c.uiSliceBytes);
  EXPECT_EQ(stH264.uiPeakRatio, c.uiPeakRatio);
  EXPECT_EQ(stH264.eProfile, c.uiProfile);
  EXPECT_EQ(stH264.iShortTermRefFrmCnt, 1);
  ASSERT_EQ(MMVSetCabacEnable(1), MMV_OK);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvH264Test, ::testing::ValuesIn(kH264Cases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST_F(MmvEncoderTest, CabacChangeAppliesToAnOpenSoftwareEncoderOnly) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  EXPECT_EQ(MMVEnableCabacEncode(pstMmv, 255), MMV_OK);  // unchanged: nothing
  EXPECT_EQ(MMVEnableCabacEncode(pstMmv, 1), MMV_OK);    // not open yet: stored only
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Encoder_SetH264Params").empty());
  pstMmv->ulOpenStatus |= MMV_PART_LOCAL_VIDEO;
  EXPECT_EQ(MMVEnableCabacEncode(pstMmv, 0), MMV_OK);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetH264Params").size(), 1u);
  EXPECT_EQ(fake.LastH264Params().bCabac, 0u);
  pstMmv->ulOpenStatus = 0;
}

// ---- RTCP, FEC, send callbacks ----

TEST_F(MmvEncoderTest, RtcpTmmbrOnlyForCaptureSourcesAndArqOnlyWithoutFec) {
  struct {
    uint32_t enCaptureType;
    uint32_t uiSendFecType;
    uint64_t ulOption;
    std::vector<std::string> calls;
  } const kCases[] = {
      {5, 0, 0, {"VXE_V_Encoder_SetRtcpParams(enc,1,1)", "VXE_V_Encoder_SetArqParams(enc,1000)"}},
      {6,
       6,
       MMV_TRANS_OPT_NET_TYPE,
       {"VXE_V_Encoder_SetRtcpParams(enc,1,0)", "VXE_V_Encoder_SetArqParams(enc,1000)",
        "VXE_V_Encoder_SetNetTypeParams(enc,2,2)"}},
      {6, 4, 0, {"VXE_V_Encoder_SetRtcpParams(enc,1,0)"}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.enCaptureType * 10 + c.uiSendFecType);
    MMVChannelInstance *pstMmv = Channel(c.enCaptureType);
    pstMmv->bTmmbrEnabled = 1;
    pstMmv->bIsEnableARQ = 1;
    pstMmv->uiArqPktStoreTime = 1000;
    pstMmv->uiSendFecType = c.uiSendFecType;
    pstMmv->ulTransOption = c.ulOption;
    EXPECT_EQ(EncoderSetRtcpParams(pstMmv, 0), 0u);
    EXPECT_EQ(fake.Calls(), c.calls);
    pstMmv->hEncChannel = nullptr;
  }
}

TEST_F(MmvEncoderTest, RefusedRtcpStopsBeforeArq) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  pstMmv->bIsEnableARQ = 1;
  fake.SetResult("VXE_V_Encoder_SetRtcpParams", VXE_V_ERR_INVALID_HANDLE);
  EXPECT_EQ(EncoderSetRtcpParams(pstMmv, 0), 1u);
  EXPECT_EQ(fake.Calls().size(), 1u);
}

TEST_F(MmvEncoderTest, FecLossRateIsWrittenOnlyWhenItChanges) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  pstMmv->uiSendFecType = 4;
  pstMmv->fFecLossRate = 20.0f;
  fake.SetFecLossRate(20.0f);
  EXPECT_EQ(EncoderSetFecParams(pstMmv), 0u);
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{"VXE_V_Encoder_GetFecParams(enc)"});
  fake.ClearCalls();
  pstMmv->fFecLossRate = 10.0f;
  EXPECT_EQ(EncoderSetFecParams(pstMmv), 0u);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetFecParams"),
            std::vector<std::string>{"VXE_V_Encoder_SetFecParams(enc,10,1)"});
  for (uint32_t uiType : {0u, 6u, 1u}) {  // no FEC, or a FEC type the engine does not have
    SCOPED_TRACE(uiType);
    fake.ClearCalls();
    pstMmv->uiSendFecType = uiType;
    EXPECT_EQ(EncoderSetFecParams(pstMmv), 0u);
    EXPECT_TRUE(fake.Calls().empty());
  }
}

TEST_F(MmvEncoderTest, PacketCallbacksDependOnMediaTypeAndFirstOpenOnly) {
  for (uint32_t enMediaType : {MMV_VEL_AUX, MMV_AUX}) {
    SCOPED_TRACE(enMediaType);
    MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
    pstMmv->enMediaType = enMediaType;
    EXPECT_EQ(EncoderSetSendParams(pstMmv), 0u);
    EXPECT_EQ(fake.m_pfnPkt,
              enMediaType == MMV_VEL_AUX ? &VideoEncoderVirtualProc : &VideoEncoderSendProc);
    EXPECT_EQ(fake.m_pfnUnsent, &VideoStgGetSockLen);
    fake.ClearCalls();
    pstMmv->ulOpenStatus |= MMV_PART_LOCAL_VIDEO;
    EXPECT_EQ(EncoderSetSendParams(pstMmv), 0u);
    EXPECT_TRUE(fake.Calls().empty());
    pstMmv->ulOpenStatus = 0;
    pstMmv->hEncChannel = nullptr;
  }
}

// ---- ARS parameters ----

struct ArsCase {
  const char *pcName;
  uint32_t enCaptureType;
  uint32_t uiEncMax, uiEncMin;
  uint32_t bIsVirtual;
  uint32_t uiFps, uiMinFps;
  uint32_t uiMax, uiMin, uiMaxFr, uiMinFr, bEnable;
};
const ArsCase kArsCases[] = {
    {"Plain", 6, 8000, 1000, 0, 30, 10, 8000, 1000, 30, 10, 1},
    {"MaximumLimitedTo10000", 6, 20000, 1000, 0, 30, 10, 10000, 1000, 30, 10, 1},
    {"MaximumRaisedTo32", 6, 10, 5, 0, 30, 10, 32, 32, 30, 10, 1},
    {"MinimumNotAboveMaximum", 6, 100, 500, 0, 30, 10, 100, 100, 30, 10, 1},
    {"FrameRateZero", 6, 8000, 1000, 0, 0, 0, 8000, 1000, 0, 0, 1},
    {"VirtualDataOff", 5, 8000, 1000, 1, 30, 10, 8000, 1000, 30, 10, 0},
};
class MmvArsTest : public MmvEncoderTest, public ::testing::WithParamInterface<ArsCase> {};
TEST_P(MmvArsTest, Ranges) {
  const ArsCase &c = GetParam();
  MMVChannelInstance *pstMmv = Channel(c.enCaptureType);
  pstMmv->bEnableArs = 1;
  pstMmv->uiEncMaxBitrate = c.uiEncMax;
  pstMmv->uiEncMinBitrate = c.uiEncMin;
  pstMmv->bIsVirtual = c.bIsVirtual;
  pstMmv->uiEncFrameRate = c.uiFps;
  pstMmv->uiMinFramerate = c.uiMinFps;
  EXPECT_EQ(EncoderSetArsParams(pstMmv), 0u);
  const VXE_V_ARS_PARAMS stArs = fake.LastArsParams();
  EXPECT_EQ(stArs.uiMaxBitRate, c.uiMax);
  EXPECT_EQ(stArs.uiMinBitRate, c.uiMin);
  EXPECT_EQ(stArs.uiMaxFrameRate, c.uiMaxFr);
  EXPECT_EQ(stArs.uiMinFrameRate, c.uiMinFr);
  EXPECT_EQ(fake.LastArsEnable(), c.bEnable);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvArsTest, ::testing::ValuesIn(kArsCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- Intake of the open record ----

TEST_F(MmvEncoderTest, OpenRecordIntake) {
  struct {
    const char *pcCodec;
    uint16_t usKey;
    uint32_t uiFecType;
    uint32_t uiHdrExtId;
    int32_t iCodNo;
    uint32_t uiKeyInterval;
    uint32_t uiSendFecType;
    uint32_t bShaping;
  } const kCases[] = {
      {"H264", 0, 0, 14, 0, 0xFFFFFFFFu, 0, 1},
      {"h264", 10, 0, 14, -1, 10, 0, 0},  // names compare exactly
      {"H264_HW", 10, 4, 14, 4, 10, 4, 0},
      {"H264", 10, 1, 15, 0, 10, 0, 0},  // private FEC on a first open: payload types clash
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pcCodec);
    tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
    (void)snprintf(stParams.stEncoder.acCodecName, sizeof(stParams.stEncoder.acCodecName), "%s",
                   c.pcCodec);
    stParams.stEncoder.ucKeyInterval = c.usKey;
    stParams.stEncoder.uiSendFecType = c.uiFecType;
    stParams.stOpenBlock.uiRtpHdrExtId = c.uiHdrExtId;
    stParams.stTrans.ulOption = MMV_TRANS_OPT_ARS_DATA_SHAPING | MMV_TRANS_OPT_ARS;
    MMVChannelInstance *pstMmv = NewChannel();
    ApplyOpenRecord(pstMmv, stParams);
    EXPECT_EQ(pstMmv->iEncCodNo, c.iCodNo);
    EXPECT_EQ(pstMmv->uiKeyFrameInterval, c.uiKeyInterval);
    EXPECT_EQ(pstMmv->uiSendFecType, c.uiSendFecType);
    EXPECT_EQ(pstMmv->bArsDataShaping.load(), c.bShaping);
    EXPECT_EQ(pstMmv->bEnableArs, 1u);
    EXPECT_EQ(pstMmv->uiArqPktStoreTime, 1000u);
    EXPECT_EQ(pstMmv->bInfoIdrPermit.load(), 1u);
    EXPECT_EQ(pstMmv->bUseRTP, 1u);
    EXPECT_EQ(pstMmv->bClarity, 1u);
    EXPECT_EQ(pstMmv->uiAuxEncQuality, 2u);
  }
}

TEST_F(MmvEncoderTest, BandwidthEstimateOnlyForCameraAndPicture) {
  struct {
    uint32_t enCaptureType;
    uint32_t uiLine;
    std::vector<std::string> calls;
  } const kCases[] = {
      {3, 100, {"VXE_V_Engine_SetBWEParam(0,64,64,64)"}},
      {3, 0, {"VXE_V_Engine_SetBWEParam(0,64,64,64)"}},
      {4, 1000, {"VXE_V_Engine_SetBWEParam(0,936,64,936)"}},
      {6, 1000, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiLine);
    MMVChannelInstance *pstMmv = Channel(c.enCaptureType);
    pstMmv->uiLineBandwidth = c.uiLine;
    SetBweParam(pstMmv);
    EXPECT_EQ(fake.Calls(), c.calls);
    pstMmv->hEncChannel = nullptr;
  }
}

TEST_F(MmvEncoderTest, ModifyCodecWithTheSameValuesTouchesNoEngine) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
  tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  EXPECT_EQ(MMVModifyCodec(pstMmv, &stParams.stEncoder, 1), MMV_OK);
  EXPECT_TRUE(fake.Calls().empty());
  stParams.stEncoder.uiBitRate = 2000;
  EXPECT_EQ(MMVModifyCodec(pstMmv, &stParams.stEncoder, 4), MMV_OK);  // no bit 0x1: nothing
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(MMVModifyCodec(pstMmv, &stParams.stEncoder, 1), MMV_OK);
  EXPECT_EQ(pstMmv->uiEncBitrate, 2000u);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetParams").size(), 1u);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetArsParams").size(), 1u);
}

TEST_F(MmvEncoderTest, ChannelUpdateOrderFollowsTheAuxFlag) {
  for (uint32_t bSubAux : {0u, 1u}) {
    SCOPED_TRACE(bSubAux);
    MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_VELAUX);
    tagMMVCHANPARAMS stChan;
    stChan.uiWidth = 640;
    stChan.uiHeight = 360;
    stChan.usFrameRate = 15;
    stChan.uiBitRate = 1000;
    stChan.uiMaxBitrate = 2000;
    stChan.uiChanWord = bSubAux;
    EXPECT_EQ(MMVUpdateChanParams(pstMmv, &stChan, MMV_PART_LOCAL_VIDEO), MMV_OK);
    const std::vector<std::string> calls = fake.Calls();
    ASSERT_GE(calls.size(), 2u);
    const size_t uiSet = calls[0].find("SetParams(") != std::string::npos ? 0 : 1;
    EXPECT_EQ(uiSet, bSubAux == 1 ? 0u : 1u);
    EXPECT_EQ(pstMmv->uiCaptureWidth.load(), 640u);
    EXPECT_EQ(fake.LastEncParams().uiWidth, 640u);
    pstMmv->hEncChannel = nullptr;
    fake.ClearCalls();
  }
}

TEST_F(MmvEncoderTest, ResizeModeEntryMapsModes) {
  MMVChannelInstance *pstMmv = Channel(MMV_CAPTURE_CAMERA);
  struct {
    uint32_t uiMode;
    uint32_t uiEngineMode;
  } const kCases[] = {{1, 4}, {2, 5}, {7, 2}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiMode);
    fake.SetResult("VXE_V_Encoder_SetPreProcessParams", VXE_V_ERR_INVALID_PARAM);
    EXPECT_EQ(MMVSetEncoderResizeMode(pstMmv, c.uiMode), MMV_OK);
    EXPECT_EQ(pstMmv->uiResizeMode, c.uiEngineMode);
  }
  pstMmv->hEncChannel = nullptr;
  EXPECT_EQ(MMVSetEncoderResizeMode(pstMmv, 1), MMV_ERR_NULL_HANDLE);
}

}  // namespace
