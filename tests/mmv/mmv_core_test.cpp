// Module core: start and stop with the engine, the engine's log settings, channel instances,
// codec queries and the entries' result codes.
#include <functional>
#include <string>

#include "mmv/mmv_test_util.h"

namespace {

class MmvCoreTest : public MmvTest {};

// ---- Result codes 0 to 5 ----

struct CodeCase {
  const char *pcName;
  std::function<uint32_t(MmvCoreTest *)> call;
  uint32_t uiExpected;
};

MMVChannelInstance g_stUnlisted;  // never handed out by MMVOpenChannel

const CodeCase kCodeCases[] = {
    {"OpenChannelOk",
     [](MmvCoreTest *) {
       void *hMmv = nullptr;
       const uint32_t uiRet = MMVOpenChannel(&hMmv);
       (void)MMVCloseChannel(hMmv);
       return uiRet;
     },
     MMV_OK},
    {"ModifyCodecUnlistedHandle",
     [](MmvCoreTest *) {
       tagMMVCODEC stCodec;
       return MMVModifyCodec(&g_stUnlisted, &stCodec, 1);
     },
     MMV_ERR_FAILED},
    {"ModifyCodecNoEncoderChannel",
     [](MmvCoreTest *) {
       void *hMmv = nullptr;
       (void)MMVOpenChannel(&hMmv);
       tagMMVCODEC stCodec;
       const uint32_t uiRet = MMVModifyCodec(hMmv, &stCodec, 1);
       (void)MMVCloseChannel(hMmv);
       return uiRet;
     },
     MMV_ERR_FAILED},
    {"OpenChannelNotStarted",
     [](MmvCoreTest *) {
       (void)MMVExit();
       void *hMmv = nullptr;
       const uint32_t uiRet = MMVOpenChannel(&hMmv);
       char acDir[] = "/tmp";
       tagMMVINITPARAMS stInit;
       stInit.pcLogPath = acDir;
       (void)MMVInit(&stInit);
       return uiRet;
     },
     MMV_ERR_NOT_INIT},
    {"SendKeyFrameNullHandle", [](MmvCoreTest *) { return MMVSendKeyFrame(nullptr); },
     MMV_ERR_NULL_HANDLE},
    {"CloseChannelNullHandle", [](MmvCoreTest *) { return MMVCloseChannel(nullptr); },
     MMV_ERR_NULL_HANDLE},
    {"OpenChannelNullPointer", [](MmvCoreTest *) { return MMVOpenChannel(nullptr); },
     MMV_ERR_PARAM},
    {"UpdateChanParamsNullRecord",
     [](MmvCoreTest *) { return MMVUpdateChanParams(&g_stUnlisted, nullptr, 4); }, MMV_ERR_PARAM},
    {"CodecCapsIndexTwo",
     [](MmvCoreTest *) {
       tagMMVCODECCAPS stCaps;
       return MMVGetCodecCaps(2, &stCaps);
     },
     MMV_ERR_PARAM},
    {"InitNullRecord",
     [](MmvCoreTest *) {
       (void)MMVExit();
       const uint32_t uiRet = MMVInit(nullptr);
       char acDir[] = "/tmp";
       tagMMVINITPARAMS stInit;
       stInit.pcLogPath = acDir;
       (void)MMVInit(&stInit);
       return uiRet;
     },
     MMV_ERR_PARAM},
    {"InitEngineRefuses",
     [](MmvCoreTest *) {
       (void)MMVExit();
       VxeFake::Get().SetResult("VXE_V_Engine_Init", VXE_V_ERR_ENGINE);
       char acDir[] = "/tmp";
       tagMMVINITPARAMS stInit;
       stInit.pcLogPath = acDir;
       const uint32_t uiRet = MMVInit(&stInit);
       void *hMmv = nullptr;
       EXPECT_EQ(MMVOpenChannel(&hMmv), MMV_ERR_NOT_INIT);  // stays uninitialised
       VxeFake::Get().SetResult("VXE_V_Engine_Init", 0);
       (void)MMVInit(&stInit);
       return uiRet;
     },
     MMV_ERR_FAILED},
    {"ExitEngineRefusesAndModuleStays",
     [](MmvCoreTest *) {
       VxeFake::Get().SetResult("VXE_V_Engine_Exit", VXE_V_ERR_ENGINE);
       const uint32_t uiRet = MMVExit();
       VxeFake::Get().SetResult("VXE_V_Engine_Exit", 0);
       void *hMmv = nullptr;
       EXPECT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
       (void)MMVCloseChannel(hMmv);
       return uiRet;
     },
     MMV_ERR_FAILED},
    {"AppStateAboveBackground", [](MmvCoreTest *) { return MMVSetAppState(3); }, MMV_ERR_FAILED},
    {"IsSupportH264HWNullPointer", [](MmvCoreTest *) { return MMVGetIsSupportH264HW(nullptr); },
     MMV_ERR_NOT_INIT},
    {"NeedRemainFrameUnlisted",
     [](MmvCoreTest *) { return MMVSetNeedRemainFrame(&g_stUnlisted, 1, 0); }, MMV_ERR_NULL_HANDLE},
    {"NeedRemainFrameNullHandle",
     [](MmvCoreTest *) { return MMVSetNeedRemainFrame(nullptr, 1, 0); }, MMV_ERR_NULL_HANDLE},
    {"FlowCtrlUnlisted", [](MmvCoreTest *) { return MMVEncoderSendFlowCtrlReq(&g_stUnlisted, 1); },
     MMV_ERR_FAILED},
};

class MmvCodeTest : public MmvCoreTest, public ::testing::WithParamInterface<CodeCase> {};
TEST_P(MmvCodeTest, EntryGivesItsCode) {
  EXPECT_EQ(GetParam().call(this), GetParam().uiExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---- Start and stop ----

TEST_F(MmvCoreTest, SecondInitStartsTheEngineOnceAndExitBeforeInitIsFine) {
  char acDir[] = "/tmp";
  tagMMVINITPARAMS stInit;
  stInit.pcLogPath = acDir;
  EXPECT_EQ(MMVInit(&stInit), MMV_OK);
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Engine_Init").empty());
  EXPECT_EQ(MediaIsInited(kMediaIndexVideo), 1u);  // the socket layer came up with the module
  EXPECT_EQ(MMVExit(), MMV_OK);
  EXPECT_EQ(MediaIsInited(kMediaIndexVideo), 0u);  // and went down with it
  EXPECT_EQ(MMVExit(), MMV_OK);                    // not started: nothing to do
  EXPECT_EQ(fake.CallsNamed("VXE_V_Engine_Exit").size(), 1u);
  // A tunnel type set while the module is down is kept by the next start.
  EXPECT_EQ(MMVInitTunnel(kMediaSockStg), MMV_OK);
  EXPECT_EQ(MMVInit(&stInit), MMV_OK);
  EXPECT_EQ(MediaGetType(kMediaIndexVideo), kMediaSockStg);
  EXPECT_EQ(MMVInitTunnel(kMediaSockNormal), MMV_OK);
}

TEST_F(MmvCoreTest, HardwareEncoderFlagFollowsTheEngineCodecList) {
  for (bool bHardware : {false, true}) {
    SCOPED_TRACE(bHardware);
    ASSERT_EQ(MMVExit(), MMV_OK);
    Mmv().bIsSupportH264HW = 0;
    if (bHardware) {
      fake.SetCodecs({VXE_V_ENCODER_H264_SW, VXE_V_DECODER_H264_HW, VXE_V_ENCODER_H264_HW});
    } else {
      fake.SetCodecs({VXE_V_ENCODER_H264_SW, VXE_V_DECODER_H264_HW});
    }
    char acDir[] = "/tmp";
    tagMMVINITPARAMS stInit;
    stInit.pcLogPath = acDir;
    ASSERT_EQ(MMVInit(&stInit), MMV_OK);
    tagMMVCODECCAPS stCaps = {};
    ASSERT_EQ(MMVGetCodecCaps(0, &stCaps), MMV_OK);
    EXPECT_STREQ(stCaps.acName, "H264");
    EXPECT_EQ(stCaps.uiPayloadType, 106u);
    EXPECT_EQ(stCaps.usHDEncoder, bHardware ? 1 : 0);
    ASSERT_EQ(MMVGetCodecCaps(1, &stCaps), MMV_OK);
    EXPECT_STREQ(stCaps.acName, "H264_HW");
    EXPECT_EQ(stCaps.uiPayloadType, 108u);
    EXPECT_EQ(stCaps.usHDEncoder, bHardware ? 1 : 0);
    int iHw = -1;
    EXPECT_EQ(MMVGetIsSupportH264HW(&iHw), MMV_OK);
    EXPECT_EQ(iHw, bHardware ? 1 : 0);
    EXPECT_EQ(MMVVideoGetVxevPolicy(), bHardware ? 1u : 0u);
  }
}

TEST_F(MmvCoreTest, CodecCountWorksBeforeInit) {
  ASSERT_EQ(MMVExit(), MMV_OK);
  uint32_t uiCount = 0;
  EXPECT_EQ(MMVGetCodecsCount(&uiCount), MMV_OK);
  EXPECT_EQ(uiCount, 2u);
  EXPECT_EQ(MMVGetCodecsCount(nullptr), MMV_ERR_PARAM);
  char acDir[] = "/tmp";
  tagMMVINITPARAMS stInit;
  stInit.pcLogPath = acDir;
  ASSERT_EQ(MMVInit(&stInit), MMV_OK);
}

// ---- The engine's log settings ----

struct LogCase {
  const char *pcName;
  uint32_t uiLevel;
  uint32_t uiSizeMB;
  std::string dir;
  uint32_t uiEngineLevel;
  uint32_t uiEngineSize;
  std::string engineDir;
};
const LogCase kLogCases[] = {
    {"SlashAdded", 0, 4, "/var/log/vxe", 2, 4194305, "/var/log/vxe/"},
    {"SlashKept", 1, 5, "/var/log/vxe/", 2, 5242881, "/var/log/vxe/"},
    {"Level2", 2, 0, "d", 3, 1, "d/"},
    {"Level3", 3, 0, "d", 4, 1, "d/"},
    {"Level7", 7, 0, "d", 1, 1, "d/"},
    {"EmptyDir", 0, 0, "", 2, 1, ""},
    {"DirWithSlashTooLong", 0, 0, std::string(235, 'a'), 2, 1, ""},
    {"DirJustFits", 0, 0, std::string(234, 'a'), 2, 1, std::string(234, 'a') + "/"},
    {"Dir260Chars", 0, 0, std::string(260, 'a'), 2, 1, ""},
};
class MmvLogParamsTest : public MmvCoreTest, public ::testing::WithParamInterface<LogCase> {};
TEST_P(MmvLogParamsTest, EngineGetsMappedLevelSizeAndDirectory) {
  const LogCase &c = GetParam();
  ASSERT_EQ(MMVExit(), MMV_OK);
  ASSERT_EQ(MMVSetLog(c.uiLevel, c.uiSizeMB), MMV_OK);
  std::string dir = c.dir;
  tagMMVINITPARAMS stInit;
  stInit.pcLogPath = dir.data();
  ASSERT_EQ(MMVInit(&stInit), MMV_OK);
  const _VXE_V_INIT_PARAMS stVxe = fake.LastInitParams();
  EXPECT_EQ(stVxe.eLogLevel, c.uiEngineLevel);
  EXPECT_EQ(stVxe.uiLogSize, c.uiEngineSize);
  EXPECT_EQ(std::string(stVxe.acLogDir), c.engineDir);
  EXPECT_EQ(stVxe.uiCpuLoadThreshold, 95u);
  // The engine-only update keeps the directory and takes the new level and size.
  fake.ClearCalls();
  MMVUpdateVxeLogParams(3, 2);
  const _VXE_V_INIT_PARAMS stUpd = fake.LastInitParams();
  EXPECT_EQ(stUpd.eLogLevel, 4u);
  EXPECT_EQ(stUpd.uiLogSize, 2097153u);
  EXPECT_EQ(std::string(stUpd.acLogDir), c.engineDir);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvLogParamsTest, ::testing::ValuesIn(kLogCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST_F(MmvCoreTest, LogSwitchWithoutMediaHooksReportsFailure) {
  EXPECT_EQ(MMVLogSwitch(1, "/tmp", 1024, 2, 3, 0, nullptr, 0), MMV_ERR_FAILED);
  EXPECT_TRUE(MmvLogHas("MediaLogSwitch MEDIA_LOG_VIDEO fail"));
  EXPECT_TRUE(MmvLogHas("MediaLogSwitch MEDIA_LOG_VIDEOTRACE fail"));
}

TEST_F(MmvCoreTest, LogUpdateInCallbackModeLeavesTheEngineAlone) {
  static uint32_t s_uiMode;
  static std::vector<uint32_t> s_updates;
  s_updates.clear();
  tagMMVMEDIALOGHOOKS stHooks = {};
  stHooks.pfnGetMode = [](uint32_t) { return s_uiMode; };
  stHooks.pfnUpdateParams = [](uint32_t uiIndex, uint32_t, uint32_t) {
    s_updates.push_back(uiIndex);
    return 0;
  };
  MMVSetMediaLogHooks(&stHooks);
  s_uiMode = 1;
  MMVUpdateLogParams(2, 100);
  MMVUpdateVxeLogParams(2, 1);
  EXPECT_TRUE(s_updates.empty());
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Engine_SetParams").empty());
  s_uiMode = 0;
  ASSERT_EQ(MMVSetLog(0, 3), MMV_OK);
  MMVUpdateLogParams(2, 100);
  EXPECT_EQ(s_updates, (std::vector<uint32_t>{MMV_LOG_VIDEO, MMV_LOG_VIDEOTRACE}));
  const _VXE_V_INIT_PARAMS stVxe = fake.LastInitParams();
  EXPECT_EQ(stVxe.eLogLevel, 3u);
  EXPECT_EQ(stVxe.uiLogSize, 3145729u);  // the stored size, not the argument
}

TEST_F(MmvCoreTest, ClarityPolicyReconfiguresChangedChannelsOfTheMediaTypeOnly) {
  MMVChannelInstance *pstA = NewProjectionChannel();
  MMVChannelInstance *pstB = NewProjectionChannel();
  pstB->enMediaType = MMV_AUX;
  pstA->hEncChannel = VxeFake::Encoder();
  pstB->hEncChannel = VxeFake::Encoder();
  MMVSetClarityFluencyPolicy(MMV_VEL_AUX, pstA->bClarity);  // unchanged: nothing
  EXPECT_EQ(fake.EncSetParamsCount(), 0u);
  MMVSetClarityFluencyPolicy(MMV_VEL_AUX, pstA->bClarity == 0 ? 1 : 0);
  EXPECT_EQ(fake.EncSetParamsCount(), 1u);
  pstA->hEncChannel = nullptr;
  pstB->hEncChannel = nullptr;
}

// ---- Channel instances ----

TEST_F(MmvCoreTest, OpenChannelReusesAListedInstanceAndReplacesAStaleOne) {
  MMVChannelInstance *pstMmv = NewChannel();
  ASSERT_NE(pstMmv, nullptr);
  EXPECT_EQ(pstMmv->uiMtu, 1500u);
  EXPECT_EQ(pstMmv->uiCabacSetting, 255u);
  EXPECT_EQ(pstMmv->iEncCodNo, 0);
  pstMmv->uiEncWidth = 1234;
  void *hMmv = pstMmv;
  ASSERT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
  EXPECT_EQ(hMmv, pstMmv);
  EXPECT_EQ(pstMmv->uiEncWidth, 1234u);
  void *hStale = &g_stUnlisted;
  ASSERT_EQ(MMVOpenChannel(&hStale), MMV_OK);
  EXPECT_NE(hStale, static_cast<void *>(&g_stUnlisted));
  m_channels.push_back(static_cast<MMVChannelInstance *>(hStale));
}

TEST_F(MmvCoreTest, CloseChannelFreesOnlyWithoutPartBits) {
  struct {
    uint64_t ulOpenSwitch;
    bool bFreed;
  } const kCases[] = {{0x4, false}, {0x10, false}, {0x20, true}, {0, true}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.ulOpenSwitch);
    void *hMmv = nullptr;
    ASSERT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
    auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
    pstMmv->ulOpenSwitch = c.ulOpenSwitch;
    EXPECT_EQ(MMVCloseChannel(hMmv), MMV_OK);
    EXPECT_EQ(CheckInstance(pstMmv) == 0, c.bFreed);
    if (!c.bFreed) m_channels.push_back(pstMmv);
  }
  EXPECT_EQ(MMVCloseChannel(&g_stUnlisted), MMV_OK);  // not listed: not touched
}

TEST_F(MmvCoreTest, KeyFrameRequestsFollowTheSignallingPermission) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  pstMmv->hEncChannel = VxeFake::Encoder();
  EXPECT_EQ(MMVSendKeyFrame(pstMmv), MMV_OK);
  pstMmv->bInfoIdrPermit = 0;  // the far end asked through the media path
  EXPECT_EQ(MMVSendKeyFrame(pstMmv), MMV_OK);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_ForceKeyFrame").size(), 1u);
  pstMmv->hEncChannel = nullptr;
}

}  // namespace
