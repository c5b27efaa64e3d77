// The video parameter model (defaults, Copy into the open record), the service configuration
// and the capability request.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "media/media_service_config.h"
#include "media/media_video_params.h"

namespace {

// ---- Defaults, as a table ---------------------------------------------------------------------

struct DefaultCase {
  const char *pszName;
  std::function<double(const CMediaVideoParams &)> get;
  double dExpected;
};

const DefaultCase kDefaultCases[] = {
    {"AddrTypeIpv4", [](const CMediaVideoParams &p) { return p.m_stTrans.m_stLocal.m_uiAddrType; },
     2},
    {"RectWidth", [](const CMediaVideoParams &p) { return p.m_stLocalRender.m_stRect.m_uiWidth; },
     640},
    {"RectHeight",
     [](const CMediaVideoParams &p) { return p.m_stRemoteRender.m_stRect2.m_uiHeight; }, 480},
    {"StreamSrcType", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiStreamSrcType; },
     5},
    {"AuxProtocol", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiAuxProtocol; }, 6},
    {"Bandwidth", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiBandwidth; }, 256},
    {"MinBitrate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiMinBitrate; }, 64},
    {"MaxBitrate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiMaxBitrate; }, 1500},
    {"MaxBandwidth", [](const CMediaVideoParams &p) { return p.m_stDecoder.m_uiMaxBandwidth; },
     512},
    {"FrameRate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiFrameRate; }, 15},
    {"MinFrameRate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiMinFrameRate; }, 1},
    {"CodecFlag", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiCodecFlag; }, 200},
    {"Profile", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_usProfile; }, 66},
    {"AuxFormatCap",
     [](const CMediaVideoParams &p) { return static_cast<double>(p.m_stEncoder.m_ulAuxFormatCap); },
     4294967295.0},
    {"FecIRedRate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_ucFecIRedRate; }, 64},
    {"FecXRedRate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_ucFecXRedRate; }, 64},
    {"LossRate", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_fLossRate; }, 20.0},
    {"KeyInterval", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_usKeyInterval; }, 10},
    {"EncWord", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiEncWord; }, 1},
    {"TailWord1", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiTailWord1; }, 2},
    {"TailWord2", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiTailWord2; }, 1},
    {"TailWord3", [](const CMediaVideoParams &p) { return p.m_stEncoder.m_uiTailWord3; }, 0},
    {"Qos", [](const CMediaVideoParams &p) { return p.m_stTrans.m_sQos; }, -1},
    {"Mtu", [](const CMediaVideoParams &p) { return p.m_stTrans.m_uiMtu; }, 1500},
    {"RtcpIFrame", [](const CMediaVideoParams &p) { return p.m_stTrans.m_bEnableRtcpIFrame; }, 1},
    {"RtEncReportWord", [](const CMediaVideoParams &p) { return p.m_stRTInfo.m_uiEncReportWord; },
     1},
    {"RtDecReportWord", [](const CMediaVideoParams &p) { return p.m_stRTInfo.m_uiDecReportWord; },
     1},
    {"ParamWord", [](const CMediaVideoParams &p) { return p.m_iParamWord; }, -1},
    {"IsData", [](const CMediaVideoParams &p) { return p.m_bIsData; }, 0},
    {"OpenWord5", [](const CMediaVideoParams &p) { return p.m_uiOpenWord5; }, 0},
};

class ParamsDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(ParamsDefaults, StartWithTheModelDefault) {
  const CMediaVideoParams stParams;
  EXPECT_DOUBLE_EQ(GetParam().get(stParams), GetParam().dExpected);
}

INSTANTIATE_TEST_SUITE_P(Model, ParamsDefaults, ::testing::ValuesIn(kDefaultCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Copy into the open record ------------------------------------------------------------------

int DummyEvent(void *, uint32_t, void *, void *, uint32_t) {
  return 0;
}
int DummyAuxSend(uint8_t *, uint32_t, void *, void *) {
  return 0;
}

TEST(ParamsCopy, SwitchZeroTakesOnlyDeviceTransportAndOpenWords) {
  CMediaVideoParams stParams;
  stParams.m_stDevice.m_uiFlag = 16;
  stParams.m_stDevice.m_strFileName = "empty";
  stParams.m_stTrans.m_stRemote.m_strAddr = "127.0.0.2";
  stParams.m_stTrans.m_stRemote.m_usRtpPort = 2222;
  stParams.m_stEncoder.m_uiWidth = 1280;
  stParams.m_stEncoder.m_fLossRate = 5.0f;
  stParams.m_uiKeepAliveInterval = 15;
  tagMMVOPENPARAMS stOpen;
  stParams.Copy(&stOpen, &stParams, 0);
  EXPECT_EQ(stOpen.stDevice.uiFlag, 16u);
  EXPECT_STREQ(stOpen.stDevice.acFileName, "empty");
  EXPECT_STREQ(stOpen.stTrans.acRemoteAddr, "127.0.0.2");
  EXPECT_EQ(stOpen.stTrans.usRemotePort, 2222);
  EXPECT_EQ(stOpen.uiKeepAliveInterval, 15u);
  // Codecs and renders keep the record's own defaults.
  EXPECT_EQ(stOpen.stEncoder.uiWidth, 0u);
  EXPECT_FLOAT_EQ(stOpen.stEncoder.fLossRate, 20.0f);
  EXPECT_EQ(stOpen.stLocalRender.stRect.ulWidth, 352u);
  EXPECT_EQ(stOpen.stRemoteRender.stRect2.ulHeight, 288u);
  EXPECT_EQ(stOpen.stDecoder.ausDecParam1[0], 2);
  EXPECT_EQ(stOpen.enMediaType, static_cast<uint32_t>(MMV_VIDEO));
}

TEST(ParamsCopy, ProjectionStreamEncoderFillsTheOpenRecord) {
  CMediaVideoParams stParams;
  stParams.m_bIsData = 1;
  stParams.m_pfnEvent = DummyEvent;
  int iUser = 0;
  stParams.m_pUserData = &iUser;
  stParams.m_stDevice.m_pfnVelAuxSend = DummyAuxSend;
  CMediaVideoCodec &rEnc = stParams.m_stEncoder;
  rEnc.m_uiStreamSrcType = 3;
  rEnc.m_strCodecName = "H264";
  rEnc.m_uiPayloadType = 105;
  rEnc.m_uiWidth = 1280;
  rEnc.m_uiHeight = 720;
  rEnc.m_usProfile = 100;
  rEnc.m_usLevel = 40;
  rEnc.m_uiPacketMode = 0x101;  // truncated to 8 bits
  rEnc.m_uiBandwidth = 1024;
  rEnc.m_uiEncryptBandwidth = 512;
  rEnc.m_uiFrameRate = 70000;  // low 16 bits: 4464
  stParams.m_stTrans.m_stRemote.m_uiAddrType = 23;
  stParams.m_stTrans.m_stLocal.m_uiAddrType = 2;
  stParams.m_stTrans.m_bUseRtcpFir = 1;
  stParams.m_astPtPair[0][0] = 96;
  stParams.m_astPtPair[0][1] = 97;
  stParams.m_stOpenBlock[16] = 7;  // the data format word of the open block
  stParams.m_auiOpenWord4[3] = 1;  // RTP output

  tagMMVOPENPARAMS stOpen;
  stParams.Copy(&stOpen, &stParams, kMediaSwitchEncoder);
  EXPECT_EQ(stOpen.enMediaType, static_cast<uint32_t>(MMV_VEL_AUX));
  EXPECT_EQ(stOpen.stEncoder.bVelAuxCodec, 1u);
  EXPECT_STREQ(stOpen.stEncoder.acCodecName, "H264");
  EXPECT_EQ(stOpen.stEncoder.uiPayloadType, 105u);
  EXPECT_EQ(stOpen.stEncoder.uiProfile, 100);
  EXPECT_EQ(stOpen.stEncoder.uiProfileLevel, 40u);
  EXPECT_EQ(stOpen.stEncoder.ucPacketMode, 1);
  EXPECT_EQ(stOpen.stEncoder.uiBitRate, 512u);
  EXPECT_EQ(stOpen.stEncoder.usFrameRate, 4464);
  EXPECT_EQ(stOpen.stEncoder.uiCodecFlag, 200u);
  EXPECT_EQ(stOpen.stTrans.uiQos, 0xFFFFFFFFu);
  EXPECT_EQ(stOpen.stTrans.uiIpType, 23u);
  EXPECT_EQ(stOpen.stTrans.uiKeyFrameType, 1u);
  EXPECT_EQ(stOpen.pfnEvent, reinterpret_cast<uintptr_t>(&DummyEvent));
  EXPECT_EQ(stOpen.pUserData, reinterpret_cast<uintptr_t>(&iUser));
  EXPECT_EQ(stOpen.stDevice.pfnVelAuxSend, reinterpret_cast<uintptr_t>(&DummyAuxSend));
  EXPECT_EQ(stOpen.stOpenBlock.uiDataRawType, 7u);
  EXPECT_EQ(stOpen.auiOpenWord4[3], 1u);
  EXPECT_EQ(stOpen.uiOpenWord5, 0u);
  // The pairs go only with the decoder.
  EXPECT_EQ(stOpen.astPtPair[0].auiPt[0], 0u);
  stParams.Copy(&stOpen, &stParams, kMediaSwitchDecoder);
  EXPECT_EQ(stOpen.astPtPair[0].auiPt[0], 97u);
  EXPECT_EQ(stOpen.astPtPair[0].auiPt[1], 96u);
}

struct MediaTypeCase {
  const char *pszName;
  uint32_t bIsData;
  uint32_t uiSwitch;
  uint32_t uiEncSrc;
  uint32_t uiDecSrc;
  uint32_t uiExpected;
};

const MediaTypeCase kMediaTypeCases[] = {
    {"MainVideo", 0, kMediaSwitchEncoder, 3, 5, MMV_VIDEO},
    {"DataVelAux", 1, kMediaSwitchEncoder, 3, 5, MMV_VEL_AUX},
    {"DataAuxEncoded", 1, kMediaSwitchEncoder, 4, 5, MMV_DATA_AUX},
    {"DataFromDecoder", 1, kMediaSwitchDecoder, 5, 4, MMV_DATA_AUX},
    {"DataNoCodec", 1, 0, 3, 3, MMV_AUX},
    {"DataOther", 1, kMediaSwitchEncoder, 5, 3, MMV_AUX},
};

class ParamsMediaType : public ::testing::TestWithParam<MediaTypeCase> {};

TEST_P(ParamsMediaType, FollowsDataFlagAndStreamSource) {
  const MediaTypeCase &c = GetParam();
  CMediaVideoParams stParams;
  stParams.m_bIsData = c.bIsData;
  stParams.m_stEncoder.m_uiStreamSrcType = c.uiEncSrc;
  stParams.m_stDecoder.m_uiStreamSrcType = c.uiDecSrc;
  tagMMVOPENPARAMS stOpen;
  stParams.Copy(&stOpen, &stParams, c.uiSwitch);
  EXPECT_EQ(stOpen.enMediaType, c.uiExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamsMediaType, ::testing::ValuesIn(kMediaTypeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ParamsCopy, CountsNeverExceedTheRecordArrays) {
  CMediaVideoCodec stCodec;
  stCodec.m_usDecPtNum = 25;
  for (uint32_t i = 0; i < kMediaDecPtMax; ++i)
    stCodec.m_ausDecPt[i] = static_cast<uint16_t>(100 + i);
  stCodec.m_ausDecParam1[0] = 9;
  stCodec.m_uiResolutionNum = 9;
  stCodec.m_astResolution[3].auiWord[5] = 33;
  stCodec.m_astResolution[3].auiWord[6] = 44;  // not part of a level in the record
  tagMMVCODEC stRec;
  stCodec.Copy(&stRec, &stCodec);
  EXPECT_EQ(stRec.usDecPtNum, 18);
  EXPECT_EQ(stRec.ausDecPt[17], 117);
  EXPECT_EQ(stRec.ausDecParam1[0], 9);
  EXPECT_EQ(stRec.uiResolutionAdjNum, 4u);
  EXPECT_EQ(stRec.astResolution[3].uiMinBitRate, 33u);

  CMediaVideoCodec stFew;
  stFew.m_usDecPtNum = 2;
  tagMMVCODEC stFewRec;
  stFew.Copy(&stFewRec, &stFew);
  EXPECT_EQ(stFewRec.usDecPtNum, 2);
  EXPECT_EQ(stFewRec.ausDecParam1[0], 0);  // taken from the model
  EXPECT_EQ(stFewRec.ausDecParam1[2], 2);  // beyond the count: the record default

  CMediaVideoCodec stSvc;
  stSvc.m_bSvc = 1;
  stSvc.m_uiSvcLayerNum = 12;
  stSvc.m_uiSvcIndex = 3;
  stSvc.m_astSvcLayer[6].auiWord[3] = 66;
  stSvc.m_usDecPtNum = 5;
  tagMMVCODEC stSvcRec;
  stSvc.Copy(&stSvcRec, &stSvc);
  EXPECT_EQ(stSvcRec.uiSvcLayerNum, 7u);
  EXPECT_EQ(stSvcRec.astSvcLayer[6].auiWord[3], 66u);
  EXPECT_EQ(stSvcRec.uiSvcIndex, 3u);
  EXPECT_EQ(stSvcRec.usDecPtNum, 0);  // the decoder entries stay at their defaults with SVC
}

TEST(ParamsCopy, OverlongTextsLeaveTheFieldEmptyAndTheRestIsCopied) {
  CMediaVideoParams stParams;
  stParams.m_stEncoder.m_strCodecName = std::string(32, 'C');  // 31 characters fit
  stParams.m_stEncoder.m_uiWidth = 640;
  stParams.m_stTrans.m_stRemote.m_strAddr = std::string(40, '1');
  stParams.m_stTrans.m_uiMtu = 1200;
  stParams.m_stDevice.m_strFileName = std::string(300, 'f');
  stParams.m_stDevice.m_uiNoCap = 1;
  tagMMVOPENPARAMS stOpen;
  stParams.Copy(&stOpen, &stParams, kMediaSwitchEncoder);
  EXPECT_STREQ(stOpen.stEncoder.acCodecName, "");
  EXPECT_EQ(stOpen.stEncoder.uiWidth, 640u);
  EXPECT_STREQ(stOpen.stTrans.acRemoteAddr, "");
  EXPECT_EQ(stOpen.stTrans.uiMtu, 1200u);
  EXPECT_STREQ(stOpen.stDevice.acFileName, "");
  EXPECT_EQ(stOpen.stDevice.uiNoCap, 1u);
}

TEST(ParamsCopy, NullRecordOrSourceCopiesNothing) {
  CMediaVideoParams stParams;
  stParams.Copy(nullptr, &stParams, 0x1E);
  tagMMVOPENPARAMS stOpen;
  stOpen.uiCallId = 77;
  stParams.Copy(&stOpen, nullptr, 0x1E);
  EXPECT_EQ(stOpen.uiCallId, 77u);
}

TEST(ParamsAssign, CopiesMemberWise) {
  CMediaVideoParams stA;
  stA.m_stEncoder.m_strCodecName = "H264_HW";
  stA.m_stTrans.m_stSrtpInfo.m_acKey1[5] = 9;
  stA.m_aucReserved[4607] = 3;
  stA.m_uiChanWord = 1;
  CMediaVideoParams stB;
  stB = stA;
  EXPECT_EQ(stB.m_stEncoder.m_strCodecName, "H264_HW");
  EXPECT_EQ(stB.m_stTrans.m_stSrtpInfo.m_acKey1[5], 9);
  EXPECT_EQ(stB.m_aucReserved[4607], 3);
  EXPECT_EQ(stB.m_uiChanWord, 1u);
}

TEST(CapsLists, AddConvertsAndClearEmpties) {
  CMediaVideoCodecCapsList stList;
  tagMMVCODECCAPS stCaps{};
  std::memcpy(stCaps.acName, "H264_HW", 8);
  stCaps.uiPayloadType = 106;
  stCaps.usHDEncoder = 1;
  CMediaVideoCodecCaps *pCaps = stList.AddCodecCaps(stCaps);
  ASSERT_NE(pCaps, nullptr);
  EXPECT_EQ(pCaps->m_strName, "H264_HW");
  EXPECT_EQ(pCaps->m_uiPayloadType, 106u);
  EXPECT_EQ(pCaps->m_usHDEncoder, 1);
  tagMMVCAPTURECAPS stCapture{};
  std::memset(stCapture.acName, 'n', sizeof(stCapture.acName));  // no terminator
  CMediaVideoDeviceCapsList stDevices;
  CMediaVideoCaptureCaps *pDev = stDevices.AddDeviceCaps(stCapture);
  ASSERT_NE(pDev, nullptr);
  EXPECT_EQ(pDev->m_strName.size(), sizeof(stCapture.acName));
  stList.Clear();
  EXPECT_TRUE(stList.m_vecCaps.empty());
}

// ---- Service configuration ---------------------------------------------------------------------

TEST(ServiceConfig, DefaultsAndMaskedFields) {
  CMediaServiceConfig stCfg;
  EXPECT_EQ(stCfg.m_bVideoEnable, 1u);
  EXPECT_EQ(stCfg.m_bDataHDEncoder, 1u);
  EXPECT_EQ(stCfg.m_uiDataMtu, 1500u);
  EXPECT_FLOAT_EQ(stCfg.m_fDataLossRate, 20.0f);
  EXPECT_EQ(stCfg.m_uiCreateWord, 5u);
  EXPECT_EQ(stCfg.m_ucVideoByte1, 25);

  _MediaConfig stRec{};
  stRec.uiMask = MEDIA_CFG_SECOND_VIDEO;
  stRec.stSecondVideoConfig.uiFlags = MEDIA_VCFG_INSERT_SKIP_FRAME;
  stRec.stSecondVideoConfig.bInsertSkipFrame = 1;
  stRec.stSecondVideoConfig.uiMtu = 900;  // its bit is clear
  stRec.uiCreateWord = 9;                 // its bit is clear
  ASSERT_EQ(stCfg.SetConfig(&stRec), 0);
  EXPECT_EQ(stCfg.m_bInsertSkipFrame, 1u);
  EXPECT_EQ(stCfg.m_uiDataMtu, 1500u);
  EXPECT_EQ(stCfg.m_uiCreateWord, 5u);
  EXPECT_EQ(stCfg.m_bAuxEmptyFrame, 0u);
  EXPECT_EQ(stCfg.m_bDataHDEncoder, 1u);
  EXPECT_EQ(stCfg.m_uiForceIdrInfo, 0u);

  stRec.stSecondVideoConfig.uiFlags = MEDIA_VCFG_HD_ENCODER | MEDIA_VCFG_HD_DECODER;
  stRec.stSecondVideoConfig.bHDEncoder = 0;
  stRec.stSecondVideoConfig.bHDDecoder = 0;
  ASSERT_EQ(stCfg.SetConfig(&stRec), 0);
  EXPECT_EQ(stCfg.m_bDataHDEncoder, 0u);
  EXPECT_EQ(stCfg.m_bDataHDDecoder, 0u);

  _MediaConfig stAll{};
  stAll.uiMask = MEDIA_CFG_VIDEO | MEDIA_CFG_FORCE_IDR | MEDIA_CFG_CREATE_WORD |
                 MEDIA_CFG_APP_CONFIG | MEDIA_CFG_OPTION17;
  stAll.uiForceIdrInfo = 2;
  stAll.uiCreateWord = 3;
  stAll.uiOption17 = 1;
  stAll.stAppConfig.usAppWord2 = 8;
  stAll.stVideoConfig.uiFlags =
      MEDIA_VCFG_ARS_SWITCH | MEDIA_VCFG_CONF_BYTES | MEDIA_VCFG_PORT_RANGE;
  stAll.stVideoConfig.auiArsSwitch[6] = 4;
  stAll.stVideoConfig.ucConfByte2 = 30;
  stAll.stVideoConfig.usPortMax = 5000;
  ASSERT_EQ(stCfg.SetConfig(&stAll), 0);
  EXPECT_EQ(stCfg.m_uiForceIdrInfo, 2u);
  EXPECT_EQ(stCfg.m_uiCreateWord, 3u);
  EXPECT_EQ(stCfg.m_uiOption17, 1u);
  EXPECT_EQ(stCfg.m_usAppWord2, 8);
  EXPECT_EQ(stCfg.m_auiVideoArs[6], 4u);
  EXPECT_EQ(stCfg.m_ucVideoByte2, 30);
  EXPECT_EQ(stCfg.m_usVideoPortMax, 5000);
  EXPECT_EQ(stCfg.SetConfig(nullptr), -1);
}

TEST(LogSwitchRequest, DefaultsAndPathCheck) {
  CMediaLogSwitch stReq;
  EXPECT_EQ(stReq.m_uiSizeKB, 5120u);
  EXPECT_EQ(stReq.m_uiFileCount, 2u);
  EXPECT_EQ(stReq.m_strPath, "/log/lumora_call_mediaservice.log");
  EXPECT_TRUE(stReq.HasSafePaths());
  stReq.m_strDir = "/var/app/Library/Caches/Logs/";
  EXPECT_TRUE(stReq.HasSafePaths());
  stReq.m_strDir = "/var/app/../../etc/";
  EXPECT_FALSE(stReq.HasSafePaths());
  stReq.m_strDir.clear();
  stReq.m_strPath = std::string("/log/a\0b.log", 12);  // an embedded terminator
  EXPECT_FALSE(stReq.HasSafePaths());
}

// ---- Capability request ------------------------------------------------------------------------

int DummyCapture(uint8_t *, int *, int *) {
  return 0;
}
int DummyMouse(uint8_t *, uint32_t) {
  return 0;
}

TEST(SetDataCaps, DataDeviceWinsOverFileNameAndMouseIsAlwaysTaken) {
  CSetDataCaps stReq;
  stReq.m_stParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  stReq.m_stParams.m_stDevice.m_ulDeviceId = reinterpret_cast<uintptr_t>(&DummyCapture);
  stReq.m_stParams.m_stDevice.m_uiNoCap = 1;
  stReq.m_strFileName = "clip.yuv";
  CMediaVideoParams stTarget;
  stTarget.m_stDevice.m_pfnMouseSend = DummyMouse;
  stTarget.m_stDevice.m_pfnVelAuxSend = DummyAuxSend;
  stTarget.m_stLocalRender.m_uiDisplayType = 4;
  stTarget.m_stLocalRender.m_uiParamMask = 0x1F;
  CMediaVideoParams *pTarget = &stTarget;
  EXPECT_EQ(stReq.SetParams(&pTarget), 0);
  EXPECT_EQ(stTarget.m_stDevice.m_uiFlag, kMediaDeviceData);
  EXPECT_EQ(stTarget.m_stDevice.m_ulDeviceId, reinterpret_cast<uintptr_t>(&DummyCapture));
  EXPECT_EQ(stTarget.m_stDevice.m_uiNoCap, 1u);
  EXPECT_TRUE(stTarget.m_stDevice.m_strFileName.empty());
  EXPECT_EQ(stTarget.m_stDevice.m_pfnMouseSend, nullptr);         // carried as given: cleared
  EXPECT_EQ(stTarget.m_stDevice.m_pfnVelAuxSend, &DummyAuxSend);  // null is not taken
  EXPECT_EQ(stTarget.m_stLocalRender.m_uiParamMask, 0u);          // a zero mask still overwrites
  EXPECT_EQ(stTarget.m_stLocalRender.m_uiDisplayType, 4u);
}

TEST(SetDataCaps, FileSourceAndRenderBits) {
  CSetDataCaps stReq;
  stReq.m_strFileName = "clip.yuv";
  int iView = 0;
  CMediaVideoRender &rRemote = stReq.m_stParams.m_stRemoteRender;
  rRemote.m_uiParamMask = kMediaRenderWindow | kMediaRenderMirror | kMediaRenderImage;
  rRemote.m_pRender = &iView;
  rRemote.m_uiMirrorType = 2;
  rRemote.m_uiDisplayType = 9;  // its bit is clear
  rRemote.m_strImagePath = "/img/start.png";
  CMediaVideoParams stTarget;
  stTarget.m_stDevice.m_uiFlag = kMediaDeviceCamera;
  CMediaVideoParams *pTarget = &stTarget;
  EXPECT_EQ(stReq.SetParams(&pTarget), 0);
  EXPECT_EQ(stTarget.m_stDevice.m_uiFlag, kMediaDeviceFile);
  EXPECT_EQ(stTarget.m_stDevice.m_strFileName, "clip.yuv");
  EXPECT_EQ(stTarget.m_stRemoteRender.m_pRender, &iView);
  EXPECT_EQ(stTarget.m_stRemoteRender.m_uiMirrorType, 2u);
  EXPECT_EQ(stTarget.m_stRemoteRender.m_uiDisplayType, 0u);
  EXPECT_EQ(stTarget.m_stRemoteRender.m_strImagePath, "/img/start.png");
  CMediaVideoParams *pNull = nullptr;
  EXPECT_EQ(stReq.SetParams(&pNull), -1);
  EXPECT_EQ(stReq.SetParams(nullptr), -1);
}

}  // namespace
