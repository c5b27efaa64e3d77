// The service's own operations: session creation with the parameter sets, the lookups' refusals,
// the stream commands' choice of channel, anti-loss requests, data capabilities, data operate,
// statistics and the log switches. Adapter commands are captured at the post.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media_service_fixture.h"

namespace {

int g_iVideoHandle = 0;
int g_iDataHandle = 0;
void *VideoHandle() {
  return &g_iVideoHandle;
}
void *DataHandle() {
  return &g_iDataHandle;
}

class ServiceOpsTest : public MediaServiceTest {
 protected:
  void SetUp() override {
    MediaServiceTest::SetUp();
    m_uiId = NewSession();
    m_pSession = Service()->GetSessionById(m_uiId);
    ASSERT_NE(m_pSession, nullptr);
    CapturePosts();
  }
  void TearDown() override {
    if (m_pSession != nullptr) {  // made-up handles: nothing to close
      m_pSession->SetVideoHandle(nullptr);
      m_pSession->SetDataHandle(nullptr);
    }
    m_pSession.reset();  // the teardown's delete destroys it
    MediaServiceTest::TearDown();
  }
  void GiveHandles() {
    m_pSession->SetVideoHandle(VideoHandle());
    m_pSession->SetDataHandle(DataHandle());
  }
  uint32_t m_uiId = 0;
  MediaSessionRef m_pSession;
};

TEST_F(ServiceOpsTest, NewSessionCopiesTheRefreshedParameterSetsAndCallData) {
  CMediaServiceConfig stConfig = *Service()->GetConfigPtr();
  stConfig.m_uiDataMtu = 1200;
  stConfig.m_usDataPortMin = 40000;
  stConfig.m_uiDataQos = 0x1002E;  // the 16-bit QoS takes the low half
  ASSERT_EQ(Service()->MediaServiceConfig(&stConfig), 0);
  EXPECT_EQ(Service()->MediaServiceConfig(nullptr), -1);
  uint32_t uiId = 0;
  ASSERT_EQ(Service()->CreateSession(9, MEDIA_CALL_PROTOCOL_PROJECTION, 1, uiId), 0);
  m_sessions.push_back(uiId);
  MediaSessionRef pSession = Service()->GetSessionById(uiId);
  ASSERT_NE(pSession, nullptr);
  EXPECT_EQ(pSession->GetCallId(), 9u);
  const CMediaVideoParams *pData = pSession->GetDataParamsPtr();
  EXPECT_EQ(pData->m_stTrans.m_uiMtu, 1200u);
  EXPECT_EQ(pData->m_stTrans.m_stLocal.m_usPortMin, 40000u);
  EXPECT_EQ(pData->m_stTrans.m_sQos, 0x2E);
  EXPECT_EQ(pData->m_stDevice.m_uiFlag, kMediaDeviceData);  // the registered capabilities
  EXPECT_EQ(pSession->GetVideoParamsPtr()->m_stTrans.m_uiMtu, 1500u);  // the main set: default
  EXPECT_EQ(Service()->ReleaseRTPIndex(uiId), 0);
  EXPECT_EQ(Service()->GetEnableData(uiId), 0u);
}

TEST_F(ServiceOpsTest, OperationsOnAnUnknownSessionAreRefusedWithTheirLine) {
  const uint32_t uiUnknown = 4242;
  tagMEDIA_CHAN_PARAMS stChan = ProjectionChannel();
  EXPECT_EQ(Service()->OpenChannel(uiUnknown, &stChan), -1);
  EXPECT_EQ(Service()->CloseChannel(uiUnknown, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND),
            -1);
  EXPECT_TRUE(LogHas("ssD invalid \n"));
  EXPECT_EQ(Service()->UpdateChannel(uiUnknown, &stChan), -1);
  EXPECT_TRUE(LogHas("ssd invalid \n"));
  EXPECT_EQ(Service()->SendKeyFrame(uiUnknown, 2), -1);
  EXPECT_EQ(Service()->RecvTmmbr(uiUnknown, 1, 5), -1);
  EXPECT_EQ(Service()->SetVelAuxMTU(uiUnknown, 1200), -1);
  EXPECT_EQ(Service()->SetMouseHiddenState(uiUnknown, 1), -1);
  EXPECT_EQ(Service()->ReleaseRTPIndex(uiUnknown), -1);
  EXPECT_EQ(Service()->GetEnableData(uiUnknown), 0u);
  EXPECT_EQ(Service()->GetSessionIdByDataHandle(nullptr), 0u);
  // A channel type other than 2 (or 5 for start and close) is logged and answered with 0.
  stChan.enMediaType = 5;
  EXPECT_EQ(Service()->OpenChannel(m_uiId, &stChan), 0);
  EXPECT_EQ(Service()->StopChannel(m_uiId, MEDIA_CHANNEL_SECOND_VIDEO_ALT, MEDIA_DIRECTION_SEND, 1),
            0);
  EXPECT_TRUE(LogHas("enMediaType not support, enMediaType : 5"));
  EXPECT_EQ(m_pSession->GetDataHandle(), nullptr);
  // Without a channel the stream commands find no handle.
  EXPECT_EQ(Service()->SendKeyFrame(m_uiId, 2), -1);
  EXPECT_TRUE(CapturedPosts().empty());
}

struct StreamCase {
  const char *pszName;
  int (*pfnCall)(uint32_t uiId);
  bool bData;  // the command's handle
};
const StreamCase kStreamCases[] = {
    {"KeyFrameStream2IsData", [](uint32_t id) { return Service()->SendKeyFrame(id, 2); }, true},
    {"KeyFrameStream1IsVideo", [](uint32_t id) { return Service()->SendKeyFrame(id, 1); }, false},
    {"TmmbrStream1IsData", [](uint32_t id) { return Service()->RecvTmmbr(id, 1, 7); }, true},
    {"TmmbrStream2IsVideo", [](uint32_t id) { return Service()->RecvTmmbr(id, 2, 7); }, false},
    {"MouseStateOnData", [](uint32_t id) { return Service()->SetMouseHiddenState(id, 0); }, true},
    {"VelAuxMtuOnData", [](uint32_t id) { return Service()->SetVelAuxMTU(id, 1200); }, true},
};
class StreamCommandTest : public ServiceOpsTest,
                          public ::testing::WithParamInterface<StreamCase> {};
TEST_P(StreamCommandTest, ActsOnTheChosenChannel) {
  GiveHandles();
  EXPECT_EQ(GetParam().pfnCall(m_uiId), 0);
  const std::vector<Posted> posts = CapturedPosts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(PostedHandle(posts[0]), GetParam().bData ? DataHandle() : VideoHandle());
}
INSTANTIATE_TEST_SUITE_P(Cases, StreamCommandTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The module's answer to an MTU comes back at once: a refused one is never posted, so a caller
// that keeps the MTU for the channel's next open keeps only one the channel took.
struct MtuCase {
  const char *pszName;
  uint32_t uiMtu;
  bool bTaken;
};
const MtuCase kMtuCases[] = {
    {"ZeroIsTheDefault", 0, true},          {"OneIsRefused", 1, false},
    {"BelowTheRangeIsRefused", 399, false}, {"LowestTaken", 400, true},
    {"HighestTaken", 2000, true},           {"AboveTheRangeIsRefused", 2001, false},
};
class VelAuxMtuTest : public ServiceOpsTest, public ::testing::WithParamInterface<MtuCase> {};
TEST_P(VelAuxMtuTest, RefusedMtuIsAnsweredAndNotPosted) {
  const MtuCase &c = GetParam();
  EXPECT_EQ(MEDIA_CheckVelAuxMTU(c.uiMtu), c.bTaken ? MEDIA_OK : MEDIA_ERR_FAILED);
  GiveHandles();
  EXPECT_EQ(Service()->SetVelAuxMTU(m_uiId, c.uiMtu), c.bTaken ? 0 : -1);
  const std::vector<Posted> posts = CapturedPosts();
  ASSERT_EQ(posts.size(), c.bTaken ? 1u : 0u);
  if (c.bTaken) {
    EXPECT_EQ(posts[0].uiValue1, c.uiMtu);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, VelAuxMtuTest, ::testing::ValuesIn(kMtuCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct AntiLossCase {
  const char *pszName;
  uint32_t uiMethod;
  uint32_t uiStream;
  uint32_t uiDir;
  bool bPosted;
  uint32_t uiValue1;   // the posted first value (ARQ and HARQ: 1)
  uint32_t uiFecType;  // the posted FEC type (FEC requests)
};
const AntiLossCase kAntiLossCases[] = {
    {"FecOnDataSend", 3, 2, 1, true, 0, 3},        {"FecType5OnVideoSend", 5, 1, 1, true, 0, 5},
    {"FecReceiveIsRefused", 3, 2, 2, false, 0, 0}, {"ArqAnyDirection", 6, 2, 2, true, 1, 0},
    {"HarqAnyDirection", 7, 1, 2, true, 1, 0},     {"MethodOneNothing", 1, 2, 1, false, 0, 0},
    {"MethodEightNothing", 8, 2, 1, false, 0, 0},  {"StreamThreeRefused", 3, 3, 1, false, 0, 0},
};
class AntiLossTest : public ServiceOpsTest, public ::testing::WithParamInterface<AntiLossCase> {};
TEST_P(AntiLossTest, PostsTheRequestedProtection) {
  const AntiLossCase &c = GetParam();
  GiveHandles();
  Service()->StartAntiLossCaps(m_uiId, c.uiMethod, c.uiStream,
                               static_cast<_MEDIA_DIRECTION_E>(c.uiDir));
  const std::vector<Posted> posts = CapturedPosts();
  ASSERT_EQ(posts.size(), c.bPosted ? 1u : 0u);
  if (!c.bPosted) return;
  EXPECT_EQ(PostedHandle(posts[0]), c.uiStream == 2 ? DataHandle() : VideoHandle());
  EXPECT_EQ(posts[0].uiValue1, c.uiValue1);
  if (c.uiFecType != 0) {
    ASSERT_EQ(posts[0].args.size(), kVideoFecBlockLen);
    tagMMVFECPARAMS stFec;
    memcpy(&stFec, posts[0].args.data() + kVideoHandleLen, sizeof(stFec));
    EXPECT_EQ(stFec.uiFecType, c.uiFecType);
    EXPECT_EQ(stFec.uiFecValue1, 0u);
    EXPECT_EQ(stFec.uiFecValue2, 0u);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, AntiLossTest, ::testing::ValuesIn(kAntiLossCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ServiceOpsTest, AntiLossWithoutAnOpenChannelPostsNothing) {
  Service()->StartAntiLossCaps(m_uiId, 3, 2, MEDIA_DIRECTION_SEND);
  EXPECT_TRUE(LogHas("handle is null uiStreamType is 2."));
  Service()->StartAntiLossCaps(4242, 3, 2, MEDIA_DIRECTION_SEND);
  EXPECT_TRUE(LogHas("The Session is not founded."));
  EXPECT_TRUE(CapturedPosts().empty());
}

struct CapsCase {
  const char *pszName;
  uint32_t uiEncWord;
  uint32_t uiDecWord;
  std::vector<uint32_t> modes;  // ModifyCodec switches posted, in order
};
const CapsCase kCapsCases[] = {
    {"NoCodecFlagsNoModify", 0, 0, {}},
    {"EncoderFlagModifiesEncoder", 1, 0, {1}},
    {"BothFlagsEncoderThenDecoder", 1, 1, {1, 2}},
};
class DataCapsTest : public ServiceOpsTest, public ::testing::WithParamInterface<CapsCase> {};
TEST_P(DataCapsTest, SessionRequestModifiesTheRunningCodecOnlyWhenAsked) {
  GiveHandles();
  CSetDataCaps stReq;
  stReq.m_uiSsd = m_uiId;
  stReq.m_stParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  stReq.m_stParams.m_stEncoder.m_uiCodecWord = GetParam().uiEncWord;
  stReq.m_stParams.m_stDecoder.m_uiCodecWord = GetParam().uiDecWord;
  EXPECT_EQ(Service()->SetDataCaps(&stReq), 0);
  const std::vector<Posted> posts = CapturedPosts();
  ASSERT_EQ(posts.size(), GetParam().modes.size());
  for (size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].uiValue1, GetParam().modes[i]);
    EXPECT_EQ(PostedHandle(posts[i]), DataHandle());
  }
  EXPECT_FALSE(LogHas("modify device"));  // a data device against a data device: no change
}
INSTANTIATE_TEST_SUITE_P(Cases, DataCapsTest, ::testing::ValuesIn(kCapsCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(ServiceOpsTest, DataCapsForAnUnknownSessionChangesNothing) {
  CSetDataCaps stReq;
  stReq.m_uiSsd = 4242;
  stReq.m_stParams.m_stDevice.m_uiFlag = kMediaDeviceFile;
  EXPECT_EQ(Service()->SetDataCaps(&stReq), 0);
  EXPECT_EQ(stReq.m_uiErrCode, 6u);
  EXPECT_TRUE(LogHas("operate flags:device(0),codec(0,0),component(0),render(0,0)"));
  EXPECT_TRUE(LogHas("err>datahandle is null"));
  EXPECT_EQ(Service()->SetDataCaps(nullptr), -1);
}

TEST_F(ServiceOpsTest, DataOperateForgetsTheRemoteRender) {
  CGetDataOperation stOp;
  EXPECT_EQ(Service()->DataOperate(&stOp), -1);
  EXPECT_EQ(stOp.m_uiErrCode, 7u);
  stOp.m_uiSsd = 4242;
  EXPECT_EQ(Service()->DataOperate(&stOp), -1);
  EXPECT_EQ(stOp.m_uiErrCode, 6u);
  int iRender = 0;
  m_pSession->GetDataParamsPtr()->m_stRemoteRender.m_pRender = &iRender;
  stOp.m_uiSsd = m_uiId;
  stOp.m_uiSwitch = 1;
  EXPECT_EQ(Service()->DataOperate(&stOp), 0);
  EXPECT_EQ(m_pSession->GetDataParamsPtr()->m_stRemoteRender.m_pRender, nullptr);
}

TEST_F(ServiceOpsTest, StatisticsComeFromTheRunTimeInformationOfTheReport) {
  // A 208-byte media information report, written from its documented layout.
  uint8_t aucInfo[208] = {};
  memcpy(aucInfo, "720P", 5);
  memcpy(aucInfo + 32, "HP", 3);
  const uint32_t auiWords[][2] = {{36, 1280},    {40, 720},  {44, 30},   {48, 1920000}, {52, 4},
                                  {56, 5},       {64, 6},    {112, 92},  {116, 93},     {120, 91},
                                  {124, 800000}, {132, 151}, {136, 152}, {144, 153}};
  for (const auto &w : auiWords)
    memcpy(aucInfo + w[0], &w[1], 4);
  m_pSession->SessionSaveSecondVideoRTParam(aucInfo);
  CSessVideoStatistic stStat;
  stStat.m_uiSsD = m_uiId;
  ASSERT_EQ(Service()->GetSessVideoStatistic(1, &stStat), 0);
  EXPECT_EQ(stStat.m_strRtText1, "720P");
  EXPECT_EQ(stStat.m_strRtText2, "HP");
  EXPECT_EQ(stStat.m_auiRtValue[0], 30u);       // value 3
  EXPECT_EQ(stStat.m_auiRtValue[1], 91u);       // value 11: decoder value 1
  EXPECT_EQ(stStat.m_auiRtValue[2], 1920000u);  // value 5
  EXPECT_EQ(stStat.m_auiRtValue[3], 800000u);   // value 13
  EXPECT_EQ(stStat.m_auiRtExtra[0], 4u);
  EXPECT_EQ(stStat.m_auiRtExtra[2], 6u);
  EXPECT_EQ(stStat.m_auiNetValue[2], 153u);
  stStat.m_uiSsD = 0;
  EXPECT_EQ(Service()->GetSessVideoStatistic(1, &stStat), -1);
  m_pSession->SessionSaveSecondVideoRTParam(nullptr);
  EXPECT_TRUE(LogHas("pvParam is NULL"));
}

TEST_F(ServiceOpsTest, VideoIndexFromServiceOrSession) {
  uint32_t uiIndex = 99;
  EXPECT_EQ(Service()->GetVideoIndex(0, &uiIndex), 0);
  EXPECT_EQ(uiIndex, 0u);
  EXPECT_EQ(Service()->GetVideoIndex(4242, &uiIndex), -1);
  m_pSession->GetVideoParamsPtr()->m_stDevice.m_ulDeviceId = 0x100000007ull;
  EXPECT_EQ(Service()->GetVideoIndex(m_uiId, &uiIndex), 0);
  EXPECT_EQ(uiIndex, 7u);  // the low 32 bits
  EXPECT_EQ(Service()->ResetOutputDevice(4242), 0);
}

// ---- Log switches -------------------------------------------------------------------------------

TEST_F(MediaServiceTest, ServiceLogSwitchModesAndOff) {
  CMediaServiceGlobal *pGlobal = GetMediaServiceGlobal();
  CMediaLogSwitch stSwitch;
  stSwitch.m_uiSwitch = 1;
  stSwitch.m_uiMode = 1;
  stSwitch.m_pfnLogFunc = pGlobal->m_pfnLogFunc;
  EXPECT_EQ(Service()->OnLogSwitch(&stSwitch), 0);
  EXPECT_EQ(pGlobal->m_uiLogMode, 1u);
  // A caller's path that leaves its tree is refused in file mode.
  stSwitch.m_uiMode = 0;
  stSwitch.m_strPath = "/tmp/../etc/media.log";
  EXPECT_EQ(Service()->OnLogSwitch(&stSwitch), -1);
  EXPECT_EQ(pGlobal->m_pLogOne, nullptr);
  // Off clears the host function and keeps the mode.
  stSwitch.m_uiSwitch = 0;
  EXPECT_EQ(Service()->OnLogSwitch(&stSwitch), 0);
  EXPECT_EQ(pGlobal->m_pfnLogFunc, nullptr);
  EXPECT_EQ(pGlobal->m_uiLogMode, 0u);
  EXPECT_EQ(Service()->OnLogSwitch(nullptr), -1);
  MediaServiceLogSet(nullptr, nullptr, 0);
}

TEST_F(MediaServiceTest, SupportLogSettingsReachTheEngineAtTheNextStartUp) {
  CMediaLogSwitch stSwitch;
  stSwitch.m_strDir = "/tmp/media-video-logs";
  stSwitch.m_iVideoLogLevel = 2;
  stSwitch.m_iVideoMaxSize = 5;
  EXPECT_EQ(Service()->OnSupportLogSwitch(&stSwitch), 0);
  ASSERT_EQ(Service()->MediaServiceUnInit(), 0);
  _MediaInit stInit{};
  stInit.bVideo = 1;
  stInit.bData = 1;
  ASSERT_EQ(Service()->MediaServiceInit(&stInit), 0);
  const _VXE_V_INIT_PARAMS stEngine = fake.LastInitParams();
  EXPECT_STREQ(stEngine.acLogDir, "/tmp/media-video-logs/");  // the module adds the separator
  EXPECT_EQ(Service()->GetVideoPtr()->GetLogPath(), "/tmp/media-video-logs");
  EXPECT_EQ(Service()->GetDataPtr()->GetLogPath(), "/tmp/media-video-logs");
  stSwitch.m_strDir.clear();
  stSwitch.m_iVideoLogLevel = -1;  // back to no engine log for the next tests
  EXPECT_EQ(Service()->OnSupportLogSwitch(&stSwitch), 0);
  EXPECT_EQ(Service()->OnSupportLogSwitch(nullptr), -1);
}

}  // namespace
