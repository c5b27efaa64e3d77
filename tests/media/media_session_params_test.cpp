// A session's channel-record conversion, its switch computation and its change classification
// (restart on a key change, codec update on a frame change), and the single-value operations.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "media/media_session.h"
#include "media_fake_video.h"

namespace {

void *Handle(uintptr_t uiValue) {
  return reinterpret_cast<void *>(uiValue);
}

void SetAddr(_MEDIA_NET_ADDR_S *pstAddr, uint32_t uiType, const char *pcText, uint16_t usPort) {
  memset(pstAddr, 0, sizeof(*pstAddr));
  pstAddr->enAddrType = uiType;
  snprintf(pstAddr->unAddrIP, sizeof(pstAddr->unAddrIP), "%s", pcText);
  pstAddr->usPort = usPort;
}

// The projection client's channel record with its creation defaults.
tagMEDIA_CHAN_PARAMS DefaultChannel() {
  tagMEDIA_CHAN_PARAMS stChan;
  memset(&stChan, 0, sizeof(stChan));
  stChan.enMediaType = MEDIA_CHANNEL_SECOND_VIDEO;
  stChan.enMediaDir = MEDIA_DIRECTION_SEND;
  stChan.uiBandwidth = 1920;
  tagMEDIA_VIDEO_CHAN_PARAMS &v = stChan.stVideoParam;
  v.enStreamSrcType = 3;
  v.uiPayloadType = 105;
  v.ucProfile = 100;
  v.usLevel = 40;
  v.uiWidth = 1280;
  v.uiHeight = 720;
  v.uiMinDataRate = 10;
  v.uiMaxDataRate = 2560;
  v.uiFrameRate = 10;
  v.uiMinFrameRate = 5;
  return stChan;
}

// ---- Address check ----------------------------------------------------------------------------

struct AddrCheckCase {
  const char *pszName;
  uint32_t uiType;
  const char *pcText;
  uint32_t uiExpected;
  const char *pcLine;  // the error line, or null
};
const AddrCheckCase kAddrCheckCases[] = {
    {"Ipv4", 2, "127.0.0.1", 1, nullptr},
    {"Ipv6", 23, "::1", 1, nullptr},
    {"Ipv4Empty", 2, "", 0, "enAddrType: IPV4, unAddrIP.addrIpV4 NULL !"},
    {"Ipv6Empty", 23, "", 0, "enAddrType: IPV6, unAddrIP.addrIpV6 NULL !"},
    {"OtherType", 7, "127.0.0.1", 0, "enAddrType not support, enAddrType : 7"},
};
class AddrCheckTest : public ::testing::TestWithParam<AddrCheckCase> {};
TEST_P(AddrCheckTest, Checks) {
  ServiceLogCapture log;
  CMediaSession session(nullptr, nullptr);
  _MEDIA_NET_ADDR_S stAddr;
  SetAddr(&stAddr, GetParam().uiType, GetParam().pcText, 5004);
  EXPECT_EQ(session.CheckIpAddrParam(&stAddr), GetParam().uiExpected);
  if (GetParam().pcLine != nullptr) {
    EXPECT_TRUE(log.Has(GetParam().pcLine));
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, AddrCheckTest, ::testing::ValuesIn(kAddrCheckCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(AddrCheckTest, NullAndUnterminatedText) {
  CMediaSession session(nullptr, nullptr);
  EXPECT_EQ(session.CheckIpAddrParam(nullptr), 0u);
  _MEDIA_NET_ADDR_S stAddr;
  SetAddr(&stAddr, 2, "", 1);
  memset(stAddr.unAddrIP, '7', sizeof(stAddr.unAddrIP));  // 40 bytes, no terminator
  EXPECT_EQ(session.CheckIpAddrParam(&stAddr), 1u);
  CMediaTransAddr stored;
  session.ConverNetAddrToCMediaTransAddr(&stAddr, stored);
  EXPECT_EQ(stored.m_strAddr, std::string(40, '7'));  // cut at the field's end
}

// ---- Address change and conversion ------------------------------------------------------------

struct AddrChangeCase {
  const char *pszName;
  const char *pcStored;  // stored text and port before; "" and 0 = nothing stored
  uint16_t usStoredPort;
  uint32_t uiType;
  const char *pcNew;
  uint16_t usNewPort;
  uint16_t usNewPort2;
  uint32_t uiNewV6Extra;
  uint32_t uiExpected;
};
const AddrChangeCase kAddrChangeCases[] = {
    {"FirstAddressIsNoChange", "", 0, 2, "127.0.0.2", 5004, 0, 0, 0},
    {"SameAddress", "127.0.0.2", 5004, 2, "127.0.0.2", 5004, 0, 0, 0},
    {"OtherText", "127.0.0.2", 5004, 2, "127.0.0.3", 5004, 0, 0, 1},
    {"OtherPort", "127.0.0.2", 5004, 2, "127.0.0.2", 5006, 0, 0, 1},
    {"OnlyPort2", "127.0.0.2", 5004, 2, "127.0.0.2", 5004, 9, 0, 0},
    {"OnlyV6Extra", "::1", 5004, 23, "::1", 5004, 0, 77, 0},
    {"UnknownTypeComparesPortOnly", "127.0.0.2", 5004, 9, "x", 5004, 0, 0, 0},
};
class AddrChangeTest : public ::testing::TestWithParam<AddrChangeCase> {};
TEST_P(AddrChangeTest, Detects) {
  const AddrChangeCase &c = GetParam();
  CMediaSession session(nullptr, nullptr);
  CMediaTransAddr stored;
  stored.m_strAddr = c.pcStored;
  stored.m_usRtpPort = c.usStoredPort;
  _MEDIA_NET_ADDR_S stAddr;
  SetAddr(&stAddr, c.uiType, c.pcNew, c.usNewPort);
  stAddr.usPort2 = c.usNewPort2;
  stAddr.uiV6Extra = c.uiNewV6Extra;
  EXPECT_EQ(session.IsIpAddrChange(&stored, &stAddr), c.uiExpected);
  EXPECT_EQ(session.IsIpAddrChange(nullptr, &stAddr), 0u);
}
INSTANTIATE_TEST_SUITE_P(Cases, AddrChangeTest, ::testing::ValuesIn(kAddrChangeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(AddrConvertTest, Ipv4KeepsV6ExtraIpv6OverwritesItUnknownTypeChangesNothing) {
  CMediaSession session(nullptr, nullptr);
  CMediaTransAddr stored;
  stored.m_uiAddrWord = 55;
  _MEDIA_NET_ADDR_S stAddr;
  SetAddr(&stAddr, 2, "127.0.0.9", 6000);
  stAddr.usPort2 = 6100;
  stAddr.uiV6Extra = 66;
  session.ConverNetAddrToCMediaTransAddr(&stAddr, stored);
  EXPECT_EQ(stored.m_strAddr, "127.0.0.9");
  EXPECT_EQ(stored.m_usRtpPort, 6000);
  EXPECT_EQ(stored.m_usRtcpPort, 6100);
  EXPECT_EQ(stored.m_uiAddrWord, 55u);
  SetAddr(&stAddr, 23, "::1", 7000);
  stAddr.uiV6Extra = 66;
  session.ConverNetAddrToCMediaTransAddr(&stAddr, stored);
  EXPECT_EQ(stored.m_uiAddrType, 23u);
  EXPECT_EQ(stored.m_uiAddrWord, 66u);
  SetAddr(&stAddr, 5, "10.0.0.1", 8000);
  session.ConverNetAddrToCMediaTransAddr(&stAddr, stored);
  EXPECT_EQ(stored.m_strAddr, "::1");
  EXPECT_EQ(stored.m_usRtpPort, 7000);
}

// ---- Transport copy ---------------------------------------------------------------------------

TEST(TransCopyTest, RtcpFlagsByDirectionAndRemoteAddressChangeFlag) {
  CMediaSession session(nullptr, nullptr);
  CMediaVideoParams params;
  tagMEDIA_CHAN_PARAMS stChan = DefaultChannel();
  stChan.bSrtp = 1;
  stChan.stVideoParam.bUseRtcpFir = 1;
  stChan.stVideoParam.bUseRtcpPli = 1;
  stChan.stVideoParam.bUseRtcpNack = 1;
  SetAddr(&stChan.stVideoParam.stRemoteAddr, 2, "127.0.0.5", 5004);
  session.CopyVideoTransParams(&stChan, &params);
  EXPECT_EQ(params.m_stTrans.m_bSrtp, 1u);
  EXPECT_EQ(params.m_stTrans.m_bUseRtcpFir, 1u);
  EXPECT_EQ(params.m_stTrans.m_bUseRtcpNack, 1u);
  EXPECT_EQ(params.m_stTrans.m_stRemote.m_strAddr, "127.0.0.5");
  EXPECT_EQ(params.m_uiParamFlags & kMediaChangeRemoteAddr, 0u);  // the first address

  // Receive direction: FIR and PLI stay, NACK is taken; an empty address keeps the stored one.
  stChan.enMediaDir = MEDIA_DIRECTION_RECV;
  stChan.stVideoParam.bUseRtcpFir = 0;
  stChan.stVideoParam.bUseRtcpPli = 0;
  stChan.stVideoParam.bUseRtcpNack = 0;
  SetAddr(&stChan.stVideoParam.stRemoteAddr, 2, "", 5010);
  session.CopyVideoTransParams(&stChan, &params);
  EXPECT_EQ(params.m_stTrans.m_bUseRtcpFir, 1u);
  EXPECT_EQ(params.m_stTrans.m_bUseRtcpPli, 1u);
  EXPECT_EQ(params.m_stTrans.m_bUseRtcpNack, 0u);
  EXPECT_EQ(params.m_stTrans.m_stRemote.m_usRtpPort, 5004);
  EXPECT_EQ(params.m_uiParamFlags & kMediaChangeRemoteAddr, 0u);

  SetAddr(&stChan.stVideoParam.stRemoteAddr, 2, "127.0.0.6", 5004);
  session.CopyVideoTransParams(&stChan, &params);
  EXPECT_EQ(params.m_uiParamFlags & kMediaChangeRemoteAddr, kMediaChangeRemoteAddr);
  EXPECT_EQ(params.m_stTrans.m_stRemote.m_strAddr, "127.0.0.6");
}

// ---- Encoder copy, as a table of record changes and expected codec values --------------------

struct EncoderCase {
  const char *pszName;
  std::function<void(tagMEDIA_CHAN_PARAMS &)> edit;
  std::function<bool(const CMediaVideoCodec &)> check;
};
const EncoderCase kEncoderCases[] = {
    {"DefaultsTravel", [](tagMEDIA_CHAN_PARAMS &) {},
     [](const CMediaVideoCodec &c) {
       return c.m_uiWidth == 1280 && c.m_uiHeight == 720 && c.m_uiBandwidth == 1920 &&
              c.m_usProfile == 100 && c.m_usLevel == 40 && c.m_uiPayloadType == 105 &&
              c.m_uiStreamSrcType == 3 && c.m_strCodecName == "H264" && c.m_uiFrameRate == 10 &&
              c.m_uiMinFrameRate == 5 && c.m_uiMinBitrate == 10 && c.m_uiMaxBitrate == 2560;
     }},
    {"Protocol5IsHardwareCodec", [](tagMEDIA_CHAN_PARAMS &p) { p.stVideoParam.enProtocolType = 5; },
     [](const CMediaVideoCodec &c) { return c.m_strCodecName == "H264_HW"; }},
    {"Protocol2HasNoCodecName", [](tagMEDIA_CHAN_PARAMS &p) { p.stVideoParam.enProtocolType = 2; },
     [](const CMediaVideoCodec &c) { return c.m_strCodecName.empty() && c.m_uiProtocol == 2; }},
    {"Protocol7HasNoCodecName", [](tagMEDIA_CHAN_PARAMS &p) { p.stVideoParam.enProtocolType = 7; },
     [](const CMediaVideoCodec &c) { return c.m_strCodecName.empty(); }},
    {"AuxStreamNamesFromAuxProtocol",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.stVideoParam.enStreamSrcType = 4;
       p.stVideoParam.enProtocolType = 5;
       p.stVideoParam.enDataAuxProtocol = 2;
     },
     [](const CMediaVideoCodec &c) { return c.m_strCodecName == "H264"; }},
    {"AuxProtocol5",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.stVideoParam.enStreamSrcType = 4;
       p.stVideoParam.enDataAuxProtocol = 5;
     },
     [](const CMediaVideoCodec &c) { return c.m_strCodecName == "H264_HW"; }},
    {"OverrideFrameSizeForcesRate768",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.uiBandwidth = 4000;
       p.stVideoParam.uiOverrideHeight = 1080;
       p.stVideoParam.uiOverrideWidth = 1920;
       p.stVideoParam.uiOverrideFrameRate = 30;
       p.stVideoParam.uiOverrideMinFrameRate = 15;
     },
     [](const CMediaVideoCodec &c) {
       return c.m_uiWidth == 1920 && c.m_uiHeight == 1080 && c.m_uiBandwidth == 768 &&
              c.m_uiFrameRate == 30 && c.m_uiMinFrameRate == 15;
     }},
    {"OverrideNeedsBothSides",
     [](tagMEDIA_CHAN_PARAMS &p) { p.stVideoParam.uiOverrideHeight = 1080; },
     [](const CMediaVideoCodec &c) { return c.m_uiHeight == 720 && c.m_uiBandwidth == 1920; }},
    {"SvcTwoCopiesFlagOnly",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.stVideoParam.bSvc = 2;
       p.stVideoParam.uiSvcLayerNum = 3;
       p.stVideoParam.uiSvcIndex = 4;
       p.stVideoParam.astSvcLayer[0].auiWord[0] = 9;
     },
     [](const CMediaVideoCodec &c) {
       return c.m_bSvc == 2 && c.m_uiSvcLayerNum == 0 && c.m_uiSvcIndex == 0 &&
              c.m_astSvcLayer[0].auiWord[0] == 0;
     }},
    {"SvcOneCopiesLayers",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.stVideoParam.bSvc = 1;
       p.stVideoParam.uiSvcLayerNum = 3;
       p.stVideoParam.uiSvcIndex = 4;
       p.stVideoParam.astSvcLayer[6].auiWord[3] = 9;
     },
     [](const CMediaVideoCodec &c) {
       return c.m_uiSvcLayerNum == 3 && c.m_uiSvcIndex == 4 && c.m_astSvcLayer[6].auiWord[3] == 9;
     }},
    {"ResolutionLevelsCopiedAsBlock",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.stVideoParam.uiResolutionAdjNum = 2;
       p.stVideoParam.astResolution[3].auiValue[5] = 11;
     },
     [](const CMediaVideoCodec &c) {
       return c.m_uiResolutionNum == 2 && c.m_astResolution[3].auiWord[5] == 11;
     }},
    {"ZeroLevelsClearTheTable",
     [](tagMEDIA_CHAN_PARAMS &p) { p.stVideoParam.astResolution[0].auiValue[0] = 11; },
     [](const CMediaVideoCodec &c) { return c.m_astResolution[0].auiWord[0] == 0; }},
    // Regression: a count above the table's four levels was stored as it came and handed on to
    // the codec update, which reads that many levels.
    {"LevelCountAboveTableIsCutToFour",
     [](tagMEDIA_CHAN_PARAMS &p) { p.stVideoParam.uiResolutionAdjNum = 6; },
     [](const CMediaVideoCodec &c) { return c.m_uiResolutionNum == kMediaResolutionMax; }},
    {"PassThroughWords",
     [](tagMEDIA_CHAN_PARAMS &p) {
       p.bIsVirtual = 1;
       p.stVideoParam.uiLineBandwidth = 3000;
       p.stVideoParam.bPeerIsMCU = 1;
       p.stVideoParam.uiComplexityCtrl = 1;
       p.stVideoParam.uiTailWord3 = 8;
       p.stVideoParam.enPacketMode = 1;
       p.stVideoParam.ulAuxFormatCap = 0x123456789ull;
     },
     [](const CMediaVideoCodec &c) {
       return c.m_bIsVirtual == 1 && c.m_uiLineBandwidth == 3000 && c.m_bPeerIsMCU == 1 &&
              c.m_uiComplexityCtrl == 1 && c.m_uiTailWord3 == 8 && c.m_uiPacketMode == 1 &&
              c.m_ulAuxFormatCap == 0x123456789ull;
     }},
};
class EncoderCopyTest : public ::testing::TestWithParam<EncoderCase> {};
TEST_P(EncoderCopyTest, Copies) {
  CMediaSession session(nullptr, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = DefaultChannel();
  GetParam().edit(stChan);
  CMediaVideoCodec codec;
  codec.m_strCodecName = "stale";
  session.CopyVideoEncoderParams(&stChan.stVideoParam, stChan.uiBandwidth, stChan.bIsVirtual,
                                 &codec);
  EXPECT_TRUE(GetParam().check(codec));
}
INSTANTIATE_TEST_SUITE_P(Cases, EncoderCopyTest, ::testing::ValuesIn(kEncoderCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct EncryptCase {
  const char *pszName;
  uint32_t uiDir, bSecs, bSrtp, uiBandwidth, uiEncrypt, uiExpected;
};
const EncryptCase kEncryptCases[] = {
    {"SrtpBelowBandwidth", 1, 0, 1, 2000, 1500, 1500},
    {"SecsBelowBandwidth", 1, 1, 0, 2000, 1500, 1500},
    {"EqualToBandwidth", 1, 0, 1, 2000, 2000, 0},
    {"Unprotected", 1, 0, 0, 2000, 1500, 0},
    {"ReceiveDirection", 2, 0, 1, 2000, 1500, 0},
    {"Zero", 1, 0, 1, 2000, 0, 0},
};
class EncryptBandwidthTest : public ::testing::TestWithParam<EncryptCase> {};
TEST_P(EncryptBandwidthTest, Sets) {
  const EncryptCase &c = GetParam();
  CMediaSession session(nullptr, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = DefaultChannel();
  stChan.enMediaDir = c.uiDir;
  stChan.bSecs = c.bSecs;
  stChan.bSrtp = c.bSrtp;
  stChan.uiBandwidth = c.uiBandwidth;
  stChan.uiEncryptBandwidth = c.uiEncrypt;
  CMediaVideoCodec codec;
  codec.m_uiEncryptBandwidth = 99;
  session.SetVideoEncryptBandwidth(&stChan, &codec);
  EXPECT_EQ(codec.m_uiEncryptBandwidth, c.uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, EncryptBandwidthTest, ::testing::ValuesIn(kEncryptCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Switch -----------------------------------------------------------------------------------

struct SwitchCase {
  const char *pszName;
  uint32_t uiStreamType, uiDir, uiStart;
  bool bMainLocalPreview;
  uint32_t uiExpected;
};
const SwitchCase kSwitchCases[] = {
    {"ScreenStreamSend", 3, 1, 0, false, 5},
    {"ScreenStreamSendLocalPreview", 3, 1, 0, true, 1},
    {"AuxStreamSend", 4, 1, 0, false, 7},
    {"ScreenStreamReceive", 3, 2, 0, false, 0},
    {"OtherDirectionClearsStart", 4, 0, 0xFF, false, 0},
};
class SwitchConvertTest : public ::testing::TestWithParam<SwitchCase> {};
TEST_P(SwitchConvertTest, Converts) {
  CMediaSession session(nullptr, nullptr);
  session.GetVideoParamsPtr()->m_stEncoder.m_bLocalPreview = GetParam().bMainLocalPreview ? 1 : 0;
  uint32_t uiSwitch = GetParam().uiStart;
  session.ConvertVideoDirectionToSwitch(GetParam().uiStreamType, GetParam().uiDir, uiSwitch);
  EXPECT_EQ(uiSwitch, GetParam().uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, SwitchConvertTest, ::testing::ValuesIn(kSwitchCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(StreamTypeTest, SendGivesDataEncoderTypeOtherDirectionsFive) {
  ServiceLogCapture log;
  CMediaSession session(nullptr, nullptr);
  session.GetDataParamsPtr()->m_stEncoder.m_uiStreamSrcType = 3;
  EXPECT_EQ(session.GetSecondVideoStreamType(1), 3u);
  EXPECT_EQ(session.GetSecondVideoStreamType(2), 5u);
  EXPECT_TRUE(log.Has("the enMediaDir[2] is invalid!"));
}

TEST(CoderStateTest, OnlySendDirectionStores) {
  CMediaSession session(nullptr, nullptr);
  CMediaVideoParams params;
  session.SetVideoCoderState(2, 1, &params);
  EXPECT_EQ(MediaCoderState(params), 0u);
  session.SetVideoCoderState(1, 1, &params);
  EXPECT_EQ(MediaCoderState(params), 1u);
  session.SetVideoCoderState(1, 1, nullptr);  // logged, no crash
}

// ---- Change classification --------------------------------------------------------------------

enum class Change { kNone, kRestart, kCodecUpdate };
struct ChangeCase {
  const char *pszName;
  std::function<void(CMediaVideoCodec &)> edit;
  Change enExpected;
  const char *pcLine;  // the one debug line, or null
};
const ChangeCase kChangeCases[] = {
    {"Nothing", [](CMediaVideoCodec &) {}, Change::kNone, nullptr},
    {"Protocol", [](CMediaVideoCodec &c) { c.m_uiProtocol = 5; }, Change::kRestart,
     "protocol type change: old[0], new[5]"},
    {"PayloadTypeAndFrameRateOnlyKeySeen",
     [](CMediaVideoCodec &c) {
       c.m_uiPayloadType = 106;
       c.m_uiFrameRate = 30;
     },
     Change::kRestart, "payload type change: old[105], new[106]"},
    {"Profile", [](CMediaVideoCodec &c) { c.m_usProfile = 66; }, Change::kRestart,
     "profile change: old[100], new[66]"},
    {"PacketMode", [](CMediaVideoCodec &c) { c.m_uiPacketMode = 1; }, Change::kRestart,
     "packet mode change: old[0], new[1]"},
    {"FrameSize", [](CMediaVideoCodec &c) { c.m_usFrameSize = 3; }, Change::kCodecUpdate,
     "FrmaeSize change: old[0], new[3]"},
    {"Width", [](CMediaVideoCodec &c) { c.m_uiWidth = 1920; }, Change::kCodecUpdate,
     "FrameWidth change: old[1280], new[1920]"},
    {"Height", [](CMediaVideoCodec &c) { c.m_uiHeight = 1080; }, Change::kCodecUpdate,
     "FrameHeight change: old[720], new[1080]"},
    {"MinFrameSize", [](CMediaVideoCodec &c) { c.m_usMinFrameSize = 2; }, Change::kCodecUpdate,
     "MinLimitFrameSize change: old[0], new[2]"},
    {"MinWidth", [](CMediaVideoCodec &c) { c.m_uiMinWidth = 320; }, Change::kCodecUpdate,
     "MinLimitWidth change: old[0], new[320]"},
    {"MinHeight", [](CMediaVideoCodec &c) { c.m_uiMinHeight = 180; }, Change::kCodecUpdate,
     "MinLimitHeight change: old[0], new[180]"},
    {"DataRate", [](CMediaVideoCodec &c) { c.m_uiBandwidth = 1000; }, Change::kCodecUpdate,
     "DataRate change: old[1920], new[1000]"},
    {"MinDataRate", [](CMediaVideoCodec &c) { c.m_uiMinBitrate = 20; }, Change::kCodecUpdate,
     "MinDataRate change: old[10], new[20]"},
    {"MaxDataRate", [](CMediaVideoCodec &c) { c.m_uiMaxBitrate = 4000; }, Change::kCodecUpdate,
     "MaxDataRate change: old[2560], new[4000]"},
    {"MaxBandwidth", [](CMediaVideoCodec &c) { c.m_uiMaxBandwidth = 600; }, Change::kCodecUpdate,
     "MaxbwBandwidth change: old[512], new[600]"},
    {"FrameRate", [](CMediaVideoCodec &c) { c.m_uiFrameRate = 30; }, Change::kCodecUpdate,
     "FrameRate change: old[10], new[30]"},
    {"MinFrameRate", [](CMediaVideoCodec &c) { c.m_uiMinFrameRate = 1; }, Change::kCodecUpdate,
     "MinFrameRate change: old[5], new[1]"},
    {"Level", [](CMediaVideoCodec &c) { c.m_usLevel = 51; }, Change::kCodecUpdate,
     "ProfileLevel change: old[40], new[51]"},
    {"WidthBeforeFrameRate",
     [](CMediaVideoCodec &c) {
       c.m_uiFrameRate = 30;
       c.m_uiWidth = 1920;
     },
     Change::kCodecUpdate, "FrameWidth change: old[1280], new[1920]"},
    {"EncryptBandwidthOnlyIsNoChange", [](CMediaVideoCodec &c) { c.m_uiEncryptBandwidth = 700; },
     Change::kNone, nullptr},
    {"CodecNameAndSvcOnlyIsNoChange",
     [](CMediaVideoCodec &c) {
       c.m_strCodecName = "H264_HW";
       c.m_bSvc = 1;
       c.m_uiTailWord3 = 4;
     },
     Change::kNone, nullptr},
};
class ChangeClassTest : public ::testing::TestWithParam<ChangeCase> {};
TEST_P(ChangeClassTest, Classifies) {
  ServiceLogCapture log;
  CMediaSession session(nullptr, nullptr);
  tagMEDIA_CHAN_PARAMS stChan = DefaultChannel();
  CMediaVideoCodec oldCodec;
  session.CopyVideoEncoderParams(&stChan.stVideoParam, stChan.uiBandwidth, 0, &oldCodec);
  CMediaVideoCodec newCodec = oldCodec;
  GetParam().edit(newCodec);
  log.Clear();
  Change enSeen = Change::kNone;
  if (session.IsVideoCodecKeyParamsChange(&oldCodec, &newCodec) == 1) {
    enSeen = Change::kRestart;
  } else if (session.IsVideoCodecFrameChange(&oldCodec, &newCodec) == 1) {
    enSeen = Change::kCodecUpdate;
  }
  EXPECT_EQ(enSeen, GetParam().enExpected);
  if (GetParam().pcLine == nullptr) {
    EXPECT_EQ(log.Count(), 0u);
  } else {
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_TRUE(log.Has(GetParam().pcLine)) << (log.Count() ? log.All()[0] : "");
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, ChangeClassTest, ::testing::ValuesIn(kChangeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Codec update, TMMBR, encoder maximum capability -----------------------------------------

TEST(UpdateVideoCodecTest, ReachesTheDataAdapterWithTheDataHandle) {
  ServiceLogCapture log;
  FakeVideo video;
  FakeVideo data;
  CMediaSession session(&video, &data);
  EXPECT_EQ(session.UpdateVideoCodec(1, 5), -1);  // no data handle yet
  EXPECT_TRUE(
      log.Has("params is null, pVideo:" + FakeVideo::Ptr(&data) +
              ", pVideoHandle:(nil), pVideoParams:" + FakeVideo::Ptr(session.GetDataParamsPtr())));
  session.SetDataHandle(Handle(0x40));
  EXPECT_EQ(session.UpdateVideoCodec(1, 5), 0);
  EXPECT_EQ(data.CountOf("UpdateCodec " + FakeVideo::Ptr(Handle(0x40)) + " 5"), 1u);
  EXPECT_EQ(video.CountOf("UpdateCodec"), 0u);
  data.m_uiUpdateResult = 3;
  EXPECT_EQ(session.UpdateVideoCodec(1, 5), 3);
  EXPECT_TRUE(log.Has("UpdateCodec fail"));
  session.SetDataHandle(nullptr);
}

// Regression: a channel record's resolution count above the four levels of the table reached
// the codec update as it was.
TEST(UpdateVideoCodecTest, ResolutionCountNeverBeyondTheTable) {
  FakeVideo data;
  CMediaSession session(nullptr, &data);
  tagMEDIA_CHAN_PARAMS stChan = DefaultChannel();
  stChan.stVideoParam.uiResolutionAdjNum = 0xFFFFFFFFu;
  session.CopyVideoEncoderParams(&stChan.stVideoParam, stChan.uiBandwidth, 0,
                                 &session.GetDataParamsPtr()->m_stEncoder);
  session.SetDataHandle(Handle(0x41));
  ASSERT_EQ(session.UpdateVideoCodec(1, 4), 0);
  EXPECT_EQ(data.m_uiLastResolutionNum, kMediaResolutionMax);
  session.SetDataHandle(nullptr);
}

struct TmmbrCase {
  const char *pszName;
  uint32_t uiCaptureType;
  bool bMainSet;
};
const TmmbrCase kTmmbrCases[] = {
    {"Type4Main", 4, true},  {"Type3Main", 3, true},  {"Type5Data", 5, false},
    {"Type6Data", 6, false}, {"Type0Data", 0, false},
};
class TmmbrTest : public ::testing::TestWithParam<TmmbrCase> {};
TEST_P(TmmbrTest, StoresInTheRightSet) {
  CMediaSession session(nullptr, nullptr);
  const uint32_t auiReport[3] = {GetParam().uiCaptureType, 7, 1234};
  session.SessionSaveVideoTmmbrBandWidth(auiReport);
  EXPECT_EQ(MediaTmmbrBandwidth(*session.GetVideoParamsPtr()), GetParam().bMainSet ? 1234u : 0u);
  EXPECT_EQ(MediaTmmbrBandwidth(*session.GetDataParamsPtr()), GetParam().bMainSet ? 0u : 1234u);
  session.SessionSaveVideoTmmbrBandWidth(nullptr);  // logged, no crash
}
INSTANTIATE_TEST_SUITE_P(Cases, TmmbrTest, ::testing::ValuesIn(kTmmbrCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EncoderMaxCapTest, ActsOnTheMainVideo) {
  ServiceLogCapture log;
  FakeVideo video;
  FakeVideo data;
  CMediaSession session(&video, &data);
  tagMEDIA_S_ENCODER_MAX_CAP stCap = {{9, 8, 7, 6}};
  EXPECT_EQ(session.SetEncoderMaxCap(&stCap), -1);
  EXPECT_TRUE(log.Has("m_pVideoHandle is null!"));
  session.SetDataHandle(Handle(0x50));
  EXPECT_EQ(session.SetEncoderMaxCap(&stCap), -1);  // the data handle does not count
  session.SetVideoHandle(Handle(0x51));
  EXPECT_EQ(session.SetEncoderMaxCap(&stCap), 0);
  EXPECT_EQ(video.CountOf("SetEncoderMaxCap " + FakeVideo::Ptr(Handle(0x51)) + " 9"), 1u);
  video.m_uiMaxCapResult = 4;
  EXPECT_EQ(session.SetEncoderMaxCap(&stCap), 4);
  EXPECT_TRUE(log.Has("SetEncoderMaxCap failed! iRet:4"));
  EXPECT_EQ(session.SetEncoderMaxCap(nullptr), -1);
  EXPECT_EQ(data.CountOf("SetEncoderMaxCap"), 0u);
  session.SetDataHandle(nullptr);
  session.SetVideoHandle(nullptr);
}

}  // namespace
