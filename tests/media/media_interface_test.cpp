// The MEDIA_ entries against the real service: the argument checks of every entry (null,
// invalid, before start-up, after shut-down) return the documented codes, the log entries
// validate their records, the start-up is reported and can be retried, and the calls the
// projection client makes are accepted.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "media/media_api.h"
#include "media/media_service.h"
#include "media_fake_video.h"

namespace {

// A start-up record without the video module (the service's own parts only), so that the
// entries are tested whatever the video engine beneath can do.
_MediaInit ProjectionInit() {
  _MediaInit stInit{};
  stInit.bVideo = 0;
  stInit.bData = 1;
  return stInit;
}

// One entry called with arguments that pass every other check: its result before start-up (or
// after shut-down).
struct EntryCase {
  const char *pszName;
  uint32_t (*pfnCall)();
  uint32_t uiNotStarted;  // the result while the service is not started
  const char *pszLog;     // the line it writes then, or null for none required
};

tagMEDIA_SECOND_VIDEO_CAPS g_stCaps{};
tagMEDIA_SECOND_VIDEO_CONTROL g_stControl{};
tagMEDIA_SECOND_VIDEO_OPERATE g_stOperate{};
tagMEDIA_SESS_VIDEO_STATISTIC g_stStat{};
_MediaConfig g_stConfig{};
uint32_t g_uiOut = 0;

const EntryCase kNotStartedCases[] = {
    {"Config", [] { return MEDIA_Config(&g_stConfig); }, 2, "media has not init!"},
    {"SetSecondVideoCaps", [] { return MEDIA_SetSecondVideoCaps(&g_stCaps); }, 2,
     "media has not init!"},
    {"CreateSession",
     [] { return MEDIA_CreateSession(1, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &g_uiOut); }, 2,
     "media has not init!"},
    {"DeleteSession", [] { return MEDIA_DeleteSession(1); }, 2, "media has not init!"},
    {"SecondVideoControl", [] { return MEDIA_SecondVideoControl(&g_stControl); }, 2,
     "media has not init!"},
    {"SecondVideoOperate", [] { return MEDIA_SecondVideoOperate(&g_stOperate); }, 2,
     "media has not init!"},
    {"GetSessVideoStatistic", [] { return MEDIA_GetSessVideoStatistic(1, &g_stStat); }, 2,
     "media has not init!"},
    {"GetMicInputLevel", [] { return MEDIA_GetMicInputLevel(&g_uiOut); }, 2, "media has not init!"},
    {"ResetOutputDevice", [] { return MEDIA_ResetOutputDevice(1); }, 2, "media has not init!"},
    {"SetVelAuxMTU", [] { return MEDIA_SetVelAuxMTU(1, 1200); }, 2, "g_bInitial false "},
    {"SetSporadicAntiPkt", [] { return MEDIA_SetSporadicAntiPkt(1); }, 2, "g_bInitial false "},
    {"SetH264CifEncFmt", [] { return MEDIA_SetH264CifEncFmt(1); }, 2, "g_bInitial false "},
    {"SetRtpBandWidthLimitMode",
     [] { return MEDIA_SetRtpBandWidthLimitMode(MEDIA_BWLIMIT_MODE_1); }, 2, "g_bInitial false "},
    {"SetDecArtifactFreezeCtrlMode", [] { return MEDIA_SetDecArtifactFreezeCtrlMode(1); }, 2,
     "g_bInitial false "},
    {"SetSecCloseTime", [] { return MEDIA_SetSecCloseTime(3); }, 2, "g_bInitial false "},
    {"SetAuxDelayPktMode", [] { return MEDIA_SetAuxDelayPktMode(1); }, 2, "g_bInitial false "},
    {"GetVideoIndex", [] { return MEDIA_GetVideoIndex(0, &g_uiOut); }, 2, nullptr},
    {"SetEncoderMaxCap", [] { return MEDIA_SetEncoderMaxCap(1, 1, 2, 3, 4); }, 2, nullptr},
    {"Uninit", [] { return MEDIA_Uninit(); }, 0, "media has not init!"},
    // No initialisation check: the service answers for itself.
    {"SendIdrNoSession", [] { return MEDIA_SendIdr(7, 2); }, 1, "SendKeyFrame fail"},
    {"SendMouseHiddenStateNoSession", [] { return MEDIA_SendMouseHiddenState(7, 1); }, 1,
     "Send Mouse state fail"},
    {"StopChannelNoSession",
     [] { return MEDIA_StopChannel(7, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND); },
     0xFFFFFFFFu, nullptr},
    {"CloseChannelNoSession",
     [] { return MEDIA_CloseChannel(7, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND); },
     0xFFFFFFFFu, nullptr},
    {"StartChannelNoSession",
     [] { return MEDIA_StartChannel(7, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND); },
     0xFFFFFFFFu, nullptr},
};

class NotStarted : public ::testing::TestWithParam<EntryCase> {};

TEST_P(NotStarted, BeforeStartUpAndAfterShutDown) {
  const EntryCase &c = GetParam();
  for (int iRound = 0; iRound < 2; ++iRound) {
    SCOPED_TRACE(iRound == 0 ? "before MEDIA_Init" : "after MEDIA_Uninit");
    if (iRound == 1) {
      const _MediaInit stInit = ProjectionInit();
      ASSERT_EQ(MEDIA_Init(&stInit), 0u);
      ASSERT_EQ(MEDIA_Uninit(), 0u);
    }
    ServiceLogCapture log;
    EXPECT_EQ(c.pfnCall(), c.uiNotStarted);
    if (c.pszLog != nullptr) {
      EXPECT_TRUE(log.Has(c.pszLog)) << c.pszLog;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, NotStarted, ::testing::ValuesIn(kNotStartedCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(MediaInterfaceNotStarted, IndexCheckIsSilentAndNullsNeedNoStartUp) {
  ServiceLogCapture log;
  EXPECT_EQ(MEDIA_GetVideoIndex(0, &g_uiOut), 2u);
  for (const std::string &s : log.All()) {
    EXPECT_EQ(s.find("puiIndex"), std::string::npos) << s;
  }
  EXPECT_EQ(MEDIA_SetLog(nullptr), 3u);
  EXPECT_EQ(MEDIA_SetSupportLog(nullptr), 3u);
  EXPECT_TRUE(log.Has("pstSetLog is null!"));
  EXPECT_EQ(MEDIA_Init(nullptr), 3u);
  EXPECT_TRUE(log.Has("pstMediaInit is null!"));
  EXPECT_EQ(MEDIA_Config(&g_stConfig), 2u);  // the null start-up record started nothing
  EXPECT_EQ(MEDIA_GetIsSupportH264HW(nullptr), 1u);
  EXPECT_EQ(MEDIA_GetEncoderCap(nullptr), 3u);
  MEDIA_EnableVideoZudOru(1);  // no result, works without start-up
}

struct SetLogCase {
  const char *pszName;
  uint32_t uiSwitch;
  int8_t cMode;
  bool bWithFunc;
  size_t uiDirLen;  // 256: the field is filled without a terminator
  bool bRefused;    // 3
};

void HostPrint(unsigned int, const char *, const char *, ...) {}

const SetLogCase kSetLogCases[] = {
    {"FileModeDir255", 1, 0, false, 255, false},
    {"FileModeDirUnterminated", 1, 0, false, 256, true},
    {"OtherModeDirUnterminated", 1, 2, false, 256, true},
    {"HostModeWithoutFunction", 1, 1, false, 0, true},
    {"HostModeWithFunction", 1, 1, true, 0, false},
    {"HostModeDirUnterminated", 1, 1, true, 256, false},  // no file: the directory is not used
    {"SwitchOffNotValidated", 0, 1, false, 256, false},
};

class SetLogRecord : public ::testing::TestWithParam<SetLogCase> {};

TEST_P(SetLogRecord, IsValidated) {
  const SetLogCase &c = GetParam();
  tagMEDIA_LOG_PARAM stLog{};
  stLog.uiSwitch = c.uiSwitch;
  stLog.cMode = c.cMode;
  stLog.pfnLog = c.bWithFunc ? &HostPrint : nullptr;
  stLog.cLevel = 2;
  // A directory that does not exist: a file switch may then fail to open (1) but is not refused.
  memset(stLog.szLogDir, 'a', c.uiDirLen);
  if (c.uiDirLen > 0) stLog.szLogDir[0] = '/';
  const uint32_t uiRet = MEDIA_SetLog(&stLog);
  if (c.bRefused) {
    EXPECT_EQ(uiRet, 3u);
  } else {
    EXPECT_NE(uiRet, 3u);
  }
  tagMEDIA_LOG_PARAM stOff{};
  (void)MEDIA_SetLog(&stOff);
}

INSTANTIATE_TEST_SUITE_P(Cases, SetLogRecord, ::testing::ValuesIn(kSetLogCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

std::mutex g_hostMutex;
std::vector<std::string> g_hostLines;

void HostCapture(unsigned int, const char *, const char *pcFormat, ...) {
  char acText[1024];
  va_list args;
  va_start(args, pcFormat);
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_hostMutex);
  g_hostLines.push_back(acText);
}

bool HostHas(const std::string &strTail) {
  std::lock_guard<std::mutex> lock(g_hostMutex);
  for (const std::string &s : g_hostLines) {
    if (s.size() >= strTail.size() &&
        s.compare(s.size() - strTail.size(), strTail.size(), strTail) == 0) {
      return true;
    }
  }
  return false;
}

TEST(MediaInterfaceLog, SetLogAppliesDefaultsAndReportsTheSwitchOnTheNewLog) {
  tagMEDIA_LOG_PARAM stLog{};
  stLog.uiSwitch = 1;
  stLog.cMode = 1;
  stLog.pfnLog = &HostCapture;
  stLog.cLevel = 4;  // out of range: -1 kept
  stLog.uiMaxSize = 2;
  EXPECT_EQ(MEDIA_SetLog(&stLog), 0u);
  char acLine[128];
  snprintf(acLine, sizeof(acLine), "switch:1, mode:1, func:%p, size:2048, file num:2, level:-1",
           reinterpret_cast<void *>(&HostCapture));
  EXPECT_TRUE(HostHas(acLine)) << acLine;
  stLog.cLevel = 3;
  stLog.uiMaxSize = 0;
  stLog.uiFileNum = 7;
  EXPECT_EQ(MEDIA_SetLog(&stLog), 0u);
  snprintf(acLine, sizeof(acLine), "switch:1, mode:1, func:%p, size:5120, file num:7, level:3",
           reinterpret_cast<void *>(&HostCapture));
  EXPECT_TRUE(HostHas(acLine)) << acLine;
  const tagMEDIA_LOG_PARAM stOff{};
  EXPECT_EQ(MEDIA_SetLog(&stOff), 0u);
  MediaServiceLogSet(nullptr, nullptr, 0);
}

TEST(MediaInterfaceLog, SupportLogKeepsTheDefaultSizeBelowLevelOne) {
  ServiceLogCapture log;
  tagMEDIA_SUPPORT_LOG_PARAM stSupport{};
  stSupport.iLevel = 0;
  stSupport.iMaxSize = 20;
  EXPECT_EQ(MEDIA_SetSupportLog(&stSupport), 0u);
  EXPECT_TRUE(log.Has("video(level:0, size:5)"));
  stSupport.iLevel = 3;
  EXPECT_EQ(MEDIA_SetSupportLog(&stSupport), 0u);
  EXPECT_TRUE(log.Has("video(level:3, size:20)"));
  // An unterminated directory is read within its field only.
  memset(stSupport.szLogDir, 'b', sizeof(stSupport.szLogDir));
  EXPECT_EQ(MEDIA_SetSupportLog(&stSupport), 0u);
  stSupport = tagMEDIA_SUPPORT_LOG_PARAM{};
  stSupport.iLevel = -1;
  EXPECT_EQ(MEDIA_SetSupportLog(&stSupport), 0u);  // back to the defaults
}

// A start-up that fails is reported, leaves the service not started and is tried again by the
// next call.
TEST(MediaInterfaceStartUp, FailedStartUpIsReportedAndRetried) {
  ServiceLogCapture log;
  CMediaServiceGlobal *pGlobal = GetMediaServiceGlobal();
  CMediaService *pService = pGlobal->m_pMediaService;
  pGlobal->m_pMediaService = nullptr;  // the start-up cannot run
  const _MediaInit stInit = ProjectionInit();
  EXPECT_EQ(MEDIA_Init(&stInit), 1u);
  EXPECT_TRUE(log.Has("MediaServiceInit fail"));
  EXPECT_EQ(MEDIA_Init(&stInit), 1u);  // reported again, not hidden behind a set flag
  pGlobal->m_pMediaService = pService;
  EXPECT_EQ(MEDIA_Config(&g_stConfig), 2u);
  EXPECT_EQ(MEDIA_Init(&stInit), 0u);  // the retry starts the service
  EXPECT_EQ(MEDIA_Config(&g_stConfig), 0u);
  EXPECT_EQ(MEDIA_Uninit(), 0u);
}

// A started service for the tests below; shut down after each.
class Started : public ::testing::Test {
 protected:
  void SetUp() override {
    ServiceLogCapture log;
    const _MediaInit stInit = ProjectionInit();
    const uint32_t uiRet = MEDIA_Init(&stInit);
    if (uiRet != 0) {
      for (const std::string &s : log.All())
        ADD_FAILURE() << s;
    }
    ASSERT_EQ(uiRet, 0u);
  }
  void TearDown() override { EXPECT_EQ(MEDIA_Uninit(), 0u); }
};

TEST_F(Started, SecondStartUpIsANoOp) {
  const _MediaInit stInit = ProjectionInit();
  EXPECT_EQ(MEDIA_Init(&stInit), 0u);
  EXPECT_EQ(MEDIA_Init(nullptr), 0u);  // already started: the record is not looked at
}

TEST_F(Started, NullAndInvalidArguments) {
  ServiceLogCapture log;
  EXPECT_EQ(MEDIA_Config(nullptr), 3u);
  EXPECT_TRUE(log.Has("pstMediaConfig is null!"));
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(nullptr), 3u);
  EXPECT_TRUE(log.Has("pstSecondVideoCaps is null!"));
  EXPECT_EQ(MEDIA_CreateSession(1, MEDIA_CALL_PROTOCOL_PROJECTION, 0, nullptr), 3u);
  EXPECT_TRUE(log.Has("puiSessionId is null!"));
  EXPECT_EQ(MEDIA_SecondVideoControl(nullptr), 3u);
  EXPECT_EQ(MEDIA_SecondVideoOperate(nullptr), 3u);
  EXPECT_EQ(MEDIA_GetSessVideoStatistic(1, nullptr), 3u);
  EXPECT_TRUE(log.Has("pstStatistic is null!"));
  EXPECT_EQ(MEDIA_GetMicInputLevel(nullptr), 3u);
  EXPECT_EQ(MEDIA_GetVideoIndex(0, nullptr), 3u);
  EXPECT_TRUE(log.Has("puiIndex is null"));
  EXPECT_EQ(MEDIA_GetIsSupportH264HW(nullptr), 1u);
  EXPECT_EQ(MEDIA_GetEncoderCap(nullptr), 3u);
  EXPECT_EQ(MEDIA_OpenChannel(7, nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(MEDIA_UpdateChannel(7, nullptr), 0xFFFFFFFFu);
}

TEST_F(Started, UnknownSessions) {
  ServiceLogCapture log;
  EXPECT_EQ(MEDIA_DeleteSession(12345), 0u);
  EXPECT_TRUE(log.Has("ReleaseRTPIndex fail"));
  EXPECT_EQ(MEDIA_StopChannel(12345, MEDIA_CHANNEL_SECOND_VIDEO, MEDIA_DIRECTION_SEND),
            0xFFFFFFFFu);
  EXPECT_EQ(MEDIA_SetVelAuxMTU(12345, 1200), 1u);
  EXPECT_EQ(MEDIA_SendIdr(12345, 2), 1u);
  tagMEDIA_SESS_VIDEO_STATISTIC stStat;
  memset(&stStat, 0x5A, sizeof(stStat));
  EXPECT_EQ(MEDIA_GetSessVideoStatistic(12345, &stStat), 1u);
  EXPECT_TRUE(log.Has("GetSessDataStatistic fail"));
  EXPECT_EQ(stStat.stVideo.szEncName[0], 0x5A);  // nothing written
  EXPECT_EQ(stStat.szDataRemoteAddr[39], 0x5A);
  tagMEDIA_SECOND_VIDEO_CONTROL stControl{};
  stControl.uiSsd = 12345;
  EXPECT_EQ(MEDIA_SecondVideoControl(&stControl), 1u);
  EXPECT_TRUE(log.Has("DataControl fail"));
  tagMEDIA_SECOND_VIDEO_OPERATE stOperate{};
  EXPECT_EQ(MEDIA_SecondVideoOperate(&stOperate), 1u);  // session id 0
  EXPECT_EQ(MEDIA_SetEncoderMaxCap(12345, 1, 2, 3, 4), 1u);
  uint32_t uiLevel = 77;
  EXPECT_EQ(MEDIA_GetMicInputLevel(&uiLevel), 0u);
  EXPECT_EQ(uiLevel, 77u);
  EXPECT_EQ(MEDIA_ResetOutputDevice(12345), 0u);
}

TEST_F(Started, SetterFamilyAndQueries) {
  ServiceLogCapture log;
  EXPECT_EQ(MEDIA_SetSporadicAntiPkt(1), 0u);
  EXPECT_TRUE(log.Has("MEDIA_SetSporadicAntiPkt bSporadicAntiPkt: 1"));
  EXPECT_EQ(MEDIA_SetH264CifEncFmt(0), 0u);
  EXPECT_EQ(MEDIA_SetDecArtifactFreezeCtrlMode(2), 0u);
  EXPECT_EQ(MEDIA_SetSecCloseTime(3), 0u);
  EXPECT_EQ(MEDIA_SetAuxDelayPktMode(1), 0u);
  const size_t uiLines = log.Count();
  EXPECT_EQ(MEDIA_SetRtpBandWidthLimitMode(MEDIA_BWLIMIT_MODE_2), 0u);
  for (const std::string &s : log.All()) {
    EXPECT_EQ(s.find("SetRtpBandWidthLimitMode"), std::string::npos) << s;  // no INFO line
  }
  (void)uiLines;
  MEDIA_EnableVideoZudOru(1);
  EXPECT_TRUE(log.Has("MEDIA_EnableVideoZudOru:1"));
  uint32_t uiIndex = 99;
  EXPECT_EQ(MEDIA_GetVideoIndex(0, &uiIndex), 0u);  // the service's own parameters
  int32_t iHw = -1;
  EXPECT_EQ(MEDIA_GetIsSupportH264HW(&iHw), 0u);
  EXPECT_TRUE(iHw == 0 || iHw == 1);
  int32_t iCap = -1;
  (void)MEDIA_GetEncoderCap(&iCap);
  EXPECT_NE(iCap, -1);  // written also when the service leaves it unset
  EXPECT_LE(MEDIA_GetVxevPolicy(), 1u);
}

TEST_F(Started, ConfigAppliesTheProjectionClientsSettings) {
  _MediaConfig stConfig{};
  stConfig.uiMask = MEDIA_CFG_SECOND_VIDEO;
  stConfig.stSecondVideoConfig.uiFlags = MEDIA_VCFG_HD_ENCODER | MEDIA_VCFG_HD_DECODER;
  stConfig.stSecondVideoConfig.bHDEncoder = 0;
  stConfig.stSecondVideoConfig.bHDDecoder = 0;
  EXPECT_EQ(MEDIA_Config(&stConfig), 0u);
  const CMediaServiceConfig *pConfig = GetMediaServiceGlobal()->m_pMediaService->GetConfigPtr();
  ASSERT_NE(pConfig, nullptr);
  EXPECT_EQ(pConfig->m_bDataHDEncoder, 0u);
  stConfig.stSecondVideoConfig.uiFlags = MEDIA_VCFG_INSERT_SKIP_FRAME | MEDIA_VCFG_AUX_EMPTY_FRAME;
  stConfig.stSecondVideoConfig.bInsertSkipFrame = 1;
  stConfig.stSecondVideoConfig.bAuxEmptyFrame = 1;
  EXPECT_EQ(MEDIA_Config(&stConfig), 0u);
  EXPECT_EQ(pConfig->m_bInsertSkipFrame, 1u);
  EXPECT_EQ(pConfig->m_bAuxEmptyFrame, 1u);
  EXPECT_EQ(pConfig->m_bDataHDEncoder, 0u);  // the earlier change stays
}

int CaptureStub(uint8_t *, int *, int *) {
  return 0;
}
int SendStub(uint8_t *, uint32_t, void *, void *) {
  return 0;
}
int MouseStub(uint8_t *, uint32_t) {
  return 0;
}

TEST_F(Started, SecondVideoCapsAndRenders) {
  ServiceLogCapture log;
  tagMEDIA_SECOND_VIDEO_CAPS stCaps{};
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 0u);  // only the session id: nothing applied
  stCaps.uiParamMask = MEDIA_CAPS_DEVICE;
  tagMEDIA_SECOND_VIDEO_DEVICE &rDev = stCaps.stSecondVideoDevice;
  rDev.uiParamMask = MEDIA_DEV_CAPTURE | MEDIA_DEV_AUX_SEND | MEDIA_DEV_MOUSE_SEND;
  rDev.pCaptureFunc = &CaptureStub;
  rDev.pVelAuxSendFunc = &SendStub;
  rDev.pVelMouseSendFunc = &MouseStub;
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 0u);
  CMediaService *pService = GetMediaServiceGlobal()->m_pMediaService;
  const CMediaVideoDevice &rStored = pService->GetDataParamsPtr()->m_stDevice;
  EXPECT_EQ(rStored.m_uiFlag, kMediaDeviceData);
  EXPECT_EQ(rStored.m_ulDeviceId, reinterpret_cast<uint64_t>(&CaptureStub));
  EXPECT_EQ(rStored.m_pfnVelAuxSend, &SendStub);
  EXPECT_EQ(rStored.m_pfnMouseSend, &MouseStub);

  // The aux-send bit with a null function is ignored; the mouse bit with null clears it.
  rDev.uiParamMask = MEDIA_DEV_AUX_SEND | MEDIA_DEV_MOUSE_SEND;
  rDev.pVelAuxSendFunc = nullptr;
  rDev.pVelMouseSendFunc = nullptr;
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 0u);
  EXPECT_EQ(rStored.m_pfnVelAuxSend, &SendStub);
  EXPECT_EQ(rStored.m_pfnMouseSend, nullptr);

  // A refused render handle: 3 for the remote render, 0 for the local one.
  rDev.uiParamMask = MEDIA_DEV_LOCAL_RENDER;
  rDev.stLocalRender.uiParamMask = 0x1;
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 0u);
  EXPECT_TRUE(log.Has("Render is wrong:(nil)"));
  rDev.uiParamMask = MEDIA_DEV_REMOTE_RENDER;
  rDev.stRemoteRender.uiParamMask = 0x1 | 0x8;
  memset(rDev.stRemoteRender.szStartImage, 'i', sizeof(rDev.stRemoteRender.szStartImage));
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 3u);  // the unterminated image text is bounded
  int iView = 0;
  rDev.stRemoteRender.pRender = &iView;
  rDev.stRemoteRender.szStartImage[0] = '\0';
  EXPECT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 0u);
}

// The projection client's road through the entries: capabilities with session id 0, a session,
// its channel commands and controls, then the deletion.
TEST_F(Started, ProjectionClientCallsAreAccepted) {
  tagMEDIA_SECOND_VIDEO_CAPS stCaps{};
  stCaps.uiParamMask = MEDIA_CAPS_DEVICE;
  stCaps.stSecondVideoDevice.uiParamMask = MEDIA_DEV_CAPTURE | MEDIA_DEV_AUX_SEND;
  stCaps.stSecondVideoDevice.pCaptureFunc = &CaptureStub;
  stCaps.stSecondVideoDevice.pVelAuxSendFunc = &SendStub;
  ASSERT_EQ(MEDIA_SetSecondVideoCaps(&stCaps), 0u);
  uint32_t uiSsd = 0;
  ASSERT_EQ(MEDIA_CreateSession(1, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &uiSsd), 0u);
  EXPECT_NE(uiSsd, 0u);
  MediaSessionRef pSession = GetMediaServiceGlobal()->m_pMediaService->GetSessionById(uiSsd);
  ASSERT_NE(pSession, nullptr);
  ASSERT_NE(pSession->GetDataParamsPtr(), nullptr);
  EXPECT_EQ(pSession->GetDataParamsPtr()->m_stDevice.m_pfnVelAuxSend, &SendStub);
  // Without an open data channel the stream controls are refused by the service.
  EXPECT_EQ(MEDIA_SendIdr(uiSsd, 2), 1u);
  EXPECT_EQ(MEDIA_SetVelAuxMTU(uiSsd, 1200), 1u);
  EXPECT_EQ(MEDIA_SetVelConfState(1), 0u);
  EXPECT_EQ(MEDIA_DeleteSession(uiSsd), 0u);
  EXPECT_EQ(GetMediaServiceGlobal()->m_pMediaService->GetSessionById(uiSsd), nullptr);
}

// The statistics of a session's two channels, from their parameter sets; a text that does not
// fit its field leaves it empty and is logged.
TEST_F(Started, SessionStatisticsFillBothParts) {
  uint32_t uiSsd = 0;
  ASSERT_EQ(MEDIA_CreateSession(1, MEDIA_CALL_PROTOCOL_PROJECTION, 0, &uiSsd), 0u);
  MediaSessionRef pSession = GetMediaServiceGlobal()->m_pMediaService->GetSessionById(uiSsd);
  ASSERT_NE(pSession, nullptr);
  CMediaVideoParams *pVideo = pSession->GetVideoParamsPtr();
  CMediaVideoParams *pData = pSession->GetDataParamsPtr();
  ASSERT_NE(pData, nullptr);
  pData->m_stEncoder.m_strCodecName = "H264";
  pData->m_stTrans.m_stRemote.m_strAddr = std::string(40, '1');  // no room for the terminator
  pData->m_stTrans.m_bSrtp = 1;
  if (pVideo != nullptr) pVideo->m_stTrans.m_stRemote.m_strAddr = "127.0.0.9";
  ServiceLogCapture log;
  tagMEDIA_SESS_VIDEO_STATISTIC stStat;
  memset(&stStat, 0x5A, sizeof(stStat));
  EXPECT_EQ(MEDIA_GetSessVideoStatistic(uiSsd, &stStat), 0u);
  EXPECT_STREQ(stStat.stData.szEncName, "H264");
  EXPECT_EQ(stStat.stData.auiRtExtra[6], 1u);
  EXPECT_STREQ(stStat.szDataRemoteAddr, "");
  EXPECT_TRUE(log.Has("strcpy_s fail!"));
  EXPECT_EQ(stStat.stData.aulRtCounter[0], 0x5A5A5A5A5A5A5A5Aull);  // the data part has none
  if (pVideo != nullptr) {
    EXPECT_STREQ(stStat.szVideoRemoteAddr, "127.0.0.9");
  }
  EXPECT_EQ(MEDIA_DeleteSession(uiSsd), 0u);
}

}  // namespace
