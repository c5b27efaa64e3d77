// The running client: start-up and shut-down, the exported functions' argument checks, the
// queues, the notify thread, the notifications and the requests that need a connection.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/common_api.h"
#include "media_recorder.h"
#include "notify_capture.h"
#include "projection/control/projection_ctrl_internal.h"
#include "projection/media/projection_client_media_internal.h"
#include "projection/projection_internal.h"
#include "shims/cv_pixel_buffer.h"

namespace {

LumoraAppInfo MakeAppInfo() {
  LumoraAppInfo stInfo{};
  std::strcpy(stInfo.appInfo, "unit test");
  std::strcpy(stInfo.exePath, "/usr/bin/unit-test");
  return stInfo;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LumoraMediaRecorderReset();
    NotifyCapture::Instance().Reset();
    const LumoraAppInfo stInfo = MakeAppInfo();
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  }
  void TearDown() override { EXPECT_EQ(LUMORA_OK, LumoraUninitialize()); }

  static std::vector<CapturedNotify> WaitFor(size_t uiCount) {
    return NotifyCapture::Instance().WaitFor(uiCount);
  }
};

// ---- Start-up and shut-down -------------------------------------------------------------

TEST(ClientLifecycle, StartsStopsAndStartsAgain) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback)) << "cycle " << i;
    EXPECT_TRUE(ProjectionClientIsRunning());
    EXPECT_TRUE(ProjectionClientCfgExists());
    EXPECT_EQ(LUMORA_E_FAILED, LumoraInitialize(&stInfo, NotifyCapture::Callback));
    EXPECT_TRUE(ProjectionClientIsRunning());  // the first client keeps running
    ASSERT_EQ(LUMORA_OK, LumoraUninitialize());
    EXPECT_EQ(nullptr, ProjectionClientGetGlbMngr());
    EXPECT_FALSE(ProjectionClientCfgExists());
  }
  EXPECT_EQ(LUMORA_E_FAILED, LumoraUninitialize());
  EXPECT_EQ(PROJECTION_E_OK, ProjectionClientUninit());
  char acJournal[1024] = {};
  LumoraMediaRecorderJournal(acJournal, sizeof(acJournal));
  EXPECT_NE(nullptr, std::strstr(acJournal, "MEDIA_Init video=1 data=1 -> 0")) << acJournal;
  // Each shut-down stops the media service it started.
  EXPECT_EQ(LumoraMediaRecorderCount("MEDIA_Init"), LumoraMediaRecorderCount("MEDIA_Uninit"))
      << acJournal;
  // The whole 176-byte start-up record: zero words and empty texts besides the two switches.
  EXPECT_NE(nullptr, std::strstr(acJournal, "MEDIA_InitRecord word0=0 word3=0 text1= text2=\n"))
      << acJournal;
}

TEST(ClientLifecycle, FailedMainThreadSetUpDoesNotWedgeTheClient) {
  LumoraMediaRecorderReset();
  LumoraMediaRecorderSetInitResult(MEDIA_ERR_FAILED);
  const LumoraAppInfo stInfo = MakeAppInfo();
  EXPECT_EQ(LUMORA_E_FAILED, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  EXPECT_FALSE(ProjectionClientIsRunning());
  EXPECT_FALSE(ProjectionClientCfgExists());  // the main thread released its own set-up
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
  EXPECT_EQ(nullptr, ProjectionClientGetGlbMngr());

  LumoraMediaRecorderSetInitResult(MEDIA_OK);
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  EXPECT_TRUE(ProjectionClientIsRunning());
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
}

TEST(ClientLifecycle, InitialisationRecordIsChecked) {
  EXPECT_EQ(LUMORA_E_FAILED, LumoraInitialize(nullptr, NotifyCapture::Callback));
  LumoraAppInfo stInfo = MakeAppInfo();
  std::memset(stInfo.exePath, 'p', sizeof(stInfo.exePath));  // not terminated
  // Nothing reads the copy: it is left empty and the client starts.
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  ASSERT_NE(nullptr, ProjectionClientGetGlbMngr());
  EXPECT_STREQ("", ProjectionClientGetGlbMngr()->acExePath);
  EXPECT_STREQ(stInfo.appInfo, ProjectionClientGetGlbMngr()->acAppInfo);
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
  EXPECT_EQ(LUMORA_E_FAILED, LumoraUninitialize());  // no client any more
}

std::atomic<uint32_t> g_uiUninitFromCallback{0xFFFF};

void UninitialiseFromCallback(uint32_t, uint32_t, uint32_t, const void *) {
  g_uiUninitFromCallback.store(LumoraUninitialize());
}

TEST(ClientLifecycle, ShutDownFromTheNotifyCallbackIsRefused) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, UninitialiseFromCallback));
  ASSERT_EQ(0u, ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr, 0));
  for (int i = 0; i < 500 && g_uiUninitFromCallback.load() == 0xFFFF; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(LUMORA_E_FAILED, g_uiUninitFromCallback.load());
  EXPECT_TRUE(ProjectionClientIsRunning());
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
}

std::atomic<bool> g_bInitCallbackEntered{false};
std::atomic<uint32_t> g_uiInitFromCallback{0xFFFF};

// Runs on the notify thread while the test thread shuts the client down. Once shut-down has
// stopped the main loop it holds the lifecycle lock and is about to join this thread; a start-up
// from here must be refused at once rather than wait for that lock.
void InitialiseDuringShutDown(uint32_t, uint32_t, uint32_t, const void *) {
  g_bInitCallbackEntered.store(true);
  const ProjectionClientGlbMngr *pstMngr = ProjectionClientGetGlbMngr();
  for (int i = 0; i < 500 && pstMngr != nullptr && pstMngr->bIsMainRun.load() == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const LumoraAppInfo stInfo = MakeAppInfo();
  g_uiInitFromCallback.store(LumoraInitialize(&stInfo, nullptr));
}

TEST(ClientLifecycle, StartUpFromTheNotifyCallbackDuringShutDownDoesNotDeadlock) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, InitialiseDuringShutDown));
  ASSERT_EQ(0u, ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr, 0));
  for (int i = 0; i < 500 && !g_bInitCallbackEntered.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(g_bInitCallbackEntered.load());
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
  EXPECT_EQ(LUMORA_E_FAILED, g_uiInitFromCallback.load());
  EXPECT_EQ(nullptr, ProjectionClientGetGlbMngr());
}

TEST(ClientLifecycle, WithoutClientSettersReportTheMissingConfiguration) {
  const LumoraSharePolicy stPolicy{1, 0, 0};
  uint32_t auiPolicy[2] = {};
  int32_t iStatus = -1;
  EXPECT_EQ(LUMORA_E_FAILED, LumoraSetPolicy(&stPolicy));
  EXPECT_EQ(LUMORA_E_NO_CONFIG, LumoraGetpolicy(auiPolicy));
  EXPECT_EQ(LUMORA_E_FAILED, LumoraGetShareStatus(&iStatus));
  EXPECT_EQ(LUMORA_SERV_NO_CONNECTION, iStatus);
  EXPECT_EQ(LUMORA_E_FAILED, LumoraSendAudioData("abcd", 4));
  // Requests cannot be queued: "process" does not exist.
  EXPECT_EQ(PLAX_MSG_ERR_NO_APP, LumoraPlay());
  EXPECT_EQ(PLAX_MSG_ERR_NO_APP, LumoraDiscover("ABCDEFGH", nullptr, 0));
}

// ---- The client log ----------------------------------------------------------------------

// True when the process holds a descriptor open on the file at sPath.
bool HoldsFileOpen(const std::string &sPath) {
  DIR *pstDir = opendir("/proc/self/fd");
  if (pstDir == nullptr) return false;
  bool bFound = false;
  for (const dirent *pstEntry = readdir(pstDir); pstEntry != nullptr && !bFound;
       pstEntry = readdir(pstDir)) {
    const std::string sLink = std::string("/proc/self/fd/") + pstEntry->d_name;
    char acTarget[512] = {};
    const ssize_t iLen = readlink(sLink.c_str(), acTarget, sizeof(acTarget) - 1);
    bFound = iLen > 0 && sPath == std::string(acTarget, static_cast<size_t>(iLen));
  }
  closedir(pstDir);
  return bFound;
}

TEST(ClientLog, AnotherDirectoryClosesTheLogBefore) {
  char acFirst[] = "/tmp/lumora_log_XXXXXX";
  char acSecond[] = "/tmp/lumora_log_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(acFirst));
  ASSERT_NE(nullptr, mkdtemp(acSecond));
  const std::string sFirst = std::string(acFirst) + "/" PROJECTION_LOG_FILE_NAME;
  const std::string sSecond = std::string(acSecond) + "/" PROJECTION_LOG_FILE_NAME;
  LumoraLogInfo stLog{};
  stLog.level = 3;
  stLog.enable = 1;
  std::strcpy(stLog.path, acFirst);
  ASSERT_EQ(LUMORA_OK, LumoraSetLog(&stLog));
  EXPECT_TRUE(HoldsFileOpen(sFirst));
  ASSERT_EQ(LUMORA_OK, LumoraSetLog(&stLog));  // the same directory keeps its log open
  EXPECT_TRUE(HoldsFileOpen(sFirst));
  std::strcpy(stLog.path, acSecond);
  ASSERT_EQ(LUMORA_OK, LumoraSetLog(&stLog));
  EXPECT_FALSE(HoldsFileOpen(sFirst));
  EXPECT_TRUE(HoldsFileOpen(sSecond));
}

// Two LumoraSetLog calls at once, one for the directory already open and one for another: one
// of the two logs must be open afterwards (never the handle the other call just closed).
TEST(ClientLog, ConcurrentCallsLeaveALogOpen) {
  char acFirst[] = "/tmp/lumora_log_XXXXXX";
  char acSecond[] = "/tmp/lumora_log_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(acFirst));
  ASSERT_NE(nullptr, mkdtemp(acSecond));
  const std::string sFirst = std::string(acFirst) + "/" PROJECTION_LOG_FILE_NAME;
  const std::string sSecond = std::string(acSecond) + "/" PROJECTION_LOG_FILE_NAME;
  LumoraLogInfo stFirst{};
  stFirst.level = 3;
  stFirst.enable = 1;
  std::strcpy(stFirst.path, acFirst);
  LumoraLogInfo stSecond = stFirst;
  std::strcpy(stSecond.path, acSecond);
  // Opening the other directory takes longer than finding the open one: the same-directory call
  // starts a little later each round (a growing spin), so that the two calls' steps interleave
  // in many orders.
  constexpr int kRounds = 3000;
  for (int iRound = 0; iRound < kRounds; ++iRound) {
    ASSERT_EQ(LUMORA_OK, LumoraSetLog(&stFirst));
    std::atomic<int> iReady{0};
    auto call = [&iReady](const LumoraLogInfo *pstLog, int iSpins) {
      iReady.fetch_add(1);
      while (iReady.load() < 2) {
      }
      for (std::atomic<int> iSpin{0}; iSpin.load() < iSpins; iSpin.fetch_add(1)) {
      }
      EXPECT_EQ(LUMORA_OK, LumoraSetLog(pstLog));
    };
    std::thread tOther(call, &stSecond, 0);
    std::thread tSame(call, &stFirst, (iRound * 7) % 3000);
    tOther.join();
    tSame.join();
    ASSERT_TRUE(HoldsFileOpen(sFirst) || HoldsFileOpen(sSecond)) << "round " << iRound;
  }
}

// The media service's refusal of its log settings does not fail LumoraSetLog once the client's
// log opened; a client log that cannot open still hands the settings to the media service.
TEST(ClientLog, MediaServiceRefusalIsLoggedNotReturned) {
  LumoraMediaRecorderReset();
  LumoraMediaRecorderSetSupportLogResult(2);
  char acDir[] = "/tmp/lumora_log_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(acDir));
  LumoraLogInfo stLog{};
  stLog.level = 2;
  stLog.enable = 1;
  std::strcpy(stLog.path, acDir);
  EXPECT_EQ(LUMORA_OK, LumoraSetLog(&stLog));
  EXPECT_TRUE(HoldsFileOpen(std::string(acDir) + "/" PROJECTION_LOG_FILE_NAME));
  EXPECT_EQ(1u, LumoraMediaRecorderCount("MEDIA_SetSupportLog"));

  LumoraMediaRecorderSetSupportLogResult(0);
  std::memset(stLog.path, 0, sizeof(stLog.path));  // empty directory: no client log
  EXPECT_EQ(LUMORA_E_FAILED, LumoraSetLog(&stLog));
  EXPECT_EQ(2u, LumoraMediaRecorderCount("MEDIA_SetLog"));
  EXPECT_EQ(2u, LumoraMediaRecorderCount("MEDIA_SetSupportLog"));
  LumoraMediaRecorderReset();
}

// ---- Argument checks of the exported functions -------------------------------------------

struct ArgCase {
  const char *pcName;
  std::function<uint32_t()> call;
  uint32_t uiExpected;
};

std::string Repeat(char c, size_t uiCount) {
  return std::string(uiCount, c);
}

class ApiArgumentTest : public ClientTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(ApiArgumentTest, ReturnsTheDocumentedCode) {
  EXPECT_EQ(GetParam().uiExpected, GetParam().call());
}

const char kAddr[1][LUMORA_ADDR_LEN] = {"127.0.0.250"};

INSTANTIATE_TEST_SUITE_P(
    Table, ApiArgumentTest,
    ::testing::Values(
        ArgCase{"SetLogNull", [] { return LumoraSetLog(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"SetLogLevelHigh",
                [] {
                  LumoraLogInfo st{};
                  std::strcpy(st.path, "/tmp");
                  st.level = 4;
                  st.enable = 1;
                  return LumoraSetLog(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"SetLogLevelNegative",
                [] {
                  LumoraLogInfo st{};
                  st.level = -1;
                  st.enable = 1;
                  return LumoraSetLog(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"SetLogDisabled",
                [] {
                  LumoraLogInfo st{};
                  st.level = 2;
                  return LumoraSetLog(&st);
                },
                LUMORA_OK},
        ArgCase{"SetLogEmptyPath",
                [] {
                  LumoraLogInfo st{};
                  st.level = 2;
                  st.enable = 1;
                  return LumoraSetLog(&st);
                },
                LUMORA_E_FAILED},
        ArgCase{"SetLogPathTooLong",
                [] {
                  LumoraLogInfo st{};
                  std::memset(st.path, 'd', 226);
                  st.level = 2;
                  st.enable = 1;
                  return LumoraSetLog(&st);
                },
                LUMORA_E_FAILED},
        ArgCase{"DiscoverNullCode", [] { return LumoraDiscover(nullptr, nullptr, 0); },
                LUMORA_E_PARAM},
        ArgCase{"DiscoverEmptyCode", [] { return LumoraDiscover("", nullptr, 0); }, LUMORA_E_PARAM},
        ArgCase{"DiscoverCodeTooLong",
                [] { return LumoraDiscover(Repeat('1', 64).c_str(), nullptr, 0); }, LUMORA_E_PARAM},
        ArgCase{"DiscoverAddressTooLong",
                [] { return LumoraDiscover("ABCDEFGH", Repeat('a', 128).c_str(), 443); },
                LUMORA_E_PARAM},
        ArgCase{"DiscoverPortTooLarge", [] { return LumoraDiscover("ABCDEFGH", "", 65536); },
                LUMORA_E_PARAM},
        ArgCase{"ConnectNullList", [] { return LumoraConnect(4999, 1, nullptr, "pw"); },
                LUMORA_E_PARAM},
        ArgCase{"ConnectEmptyFirst",
                [] {
                  const char aac[1][LUMORA_ADDR_LEN] = {""};
                  return LumoraConnect(4999, 1, aac, "pw");
                },
                LUMORA_E_PARAM},
        ArgCase{"ConnectCountZero", [] { return LumoraConnect(4999, 0, kAddr, "pw"); },
                LUMORA_E_PARAM},
        ArgCase{"ConnectCountNine",
                [] {
                  char aac[9][LUMORA_ADDR_LEN] = {};
                  for (auto &a : aac)
                    std::strcpy(a, "127.0.0.250");
                  return LumoraConnect(4999, 9, aac, "pw");
                },
                LUMORA_E_PARAM},
        ArgCase{"ConnectPortTooLarge", [] { return LumoraConnect(65536, 1, kAddr, "pw"); },
                LUMORA_E_PARAM},
        ArgCase{"ConnectAddressNotTerminated",
                [] {
                  char aac[2][LUMORA_ADDR_LEN] = {};
                  std::strcpy(aac[0], "127.0.0.250");
                  std::memset(aac[1], '7', LUMORA_ADDR_LEN);
                  return LumoraConnect(4999, 2, aac, "pw");
                },
                LUMORA_E_PARAM},
        ArgCase{"ConnectPasswordTooLong",
                [] { return LumoraConnect(4999, 1, kAddr, Repeat('s', 128).c_str()); },
                LUMORA_E_PARAM},
        ArgCase{"ConnectNullPassword", [] { return LumoraConnect(4999, 1, kAddr, nullptr); },
                LUMORA_E_PARAM},
        ArgCase{"VolumeTwentyOne", [] { return LumoraSetRemoteSpeakerVolume(21); }, LUMORA_OK},
        ArgCase{"VolumeTwentyTwo", [] { return LumoraSetRemoteSpeakerVolume(22); }, LUMORA_E_PARAM},
        ArgCase{"MouseShapeOne", [] { return LumoraSetMouseShape(1); }, LUMORA_E_FAILED},
        ArgCase{"MouseShape255", [] { return LumoraSetMouseShape(255); }, LUMORA_OK},
        ArgCase{"SetPolicyNull", [] { return LumoraSetPolicy(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"SetPolicyQualityThree",
                [] {
                  const LumoraSharePolicy st{3, 0, 0};
                  return LumoraSetPolicy(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"GetPolicyNull", [] { return LumoraGetpolicy(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"AudioCapsNull", [] { return LumoraSetAudioCapability(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"VideoCapsNull", [] { return LumoraSetVideoCapability(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"VideoCapsFirstFour",
                [] {
                  const LumoraVideoCapability st{{4, 0, 0, 0}};
                  return LumoraSetVideoCapability(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"VideoCapsSecondNegative",
                [] {
                  const LumoraVideoCapability st{{0, -1, 0, 0}};
                  return LumoraSetVideoCapability(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"VideoCapsFourthTwo",
                [] {
                  const LumoraVideoCapability st{{3, 5, 5, 2}};
                  return LumoraSetVideoCapability(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"VideoCapsValid",
                [] {
                  const LumoraVideoCapability st{{3, 5, 5, 1}};
                  return LumoraSetVideoCapability(&st);
                },
                LUMORA_OK},
        ArgCase{"TransparentWindowZero", [] { return LumoraSetTransparentWindow(1, 0); },
                LUMORA_E_PARAM},
        ArgCase{"TlsNull", [] { return LumoraSetTls(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"TlsVerifyModeFour",
                [] {
                  LumoraTlsInfo st{};
                  st.verifyMode = 4;
                  return LumoraSetTls(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"TlsPathNotTerminated",
                [] {
                  LumoraTlsInfo st{};
                  std::memset(st.caCertpath, 'c', sizeof(st.caCertpath));
                  return LumoraSetTls(&st);
                },
                LUMORA_E_PARAM},
        ArgCase{"DeviceTypeZero", [] { return LumoraSetDeviceType(0); }, LUMORA_OK},
        ArgCase{"DeviceTypeOne", [] { return LumoraSetDeviceType(1); }, LUMORA_E_PARAM},
        ArgCase{"DisplayScreenTwo", [] { return LumoraSetDisplayScreen(2); }, LUMORA_E_PARAM},
        ArgCase{"DisplayScreenMinusOne", [] { return LumoraSetDisplayScreen(-1); }, LUMORA_E_PARAM},
        ArgCase{"DisplayScreenOne", [] { return LumoraSetDisplayScreen(1); }, LUMORA_OK},
        ArgCase{"SdkVersionNull", [] { return LumoraGetSdkVersion(nullptr, 16); }, LUMORA_E_PARAM},
        ArgCase{"SdkVersionShort",
                [] {
                  char ac[15];
                  return LumoraGetSdkVersion(ac, sizeof(ac));
                },
                LUMORA_E_PARAM},
        ArgCase{"HwH264Null", [] { return LumoraGetIsSupportH264HW(nullptr); }, LUMORA_E_PARAM},
        ArgCase{"ShareStatusNull", [] { return LumoraGetShareStatus(nullptr); }, LUMORA_E_FAILED}),
    [](const ::testing::TestParamInfo<ArgCase> &info) { return info.param.pcName; });

TEST_F(ClientTest, SettersAndGetters) {
  const LumoraSharePolicy stPolicy{2, 1, 1};
  ASSERT_EQ(LUMORA_OK, LumoraSetPolicy(&stPolicy));
  uint32_t auiPolicy[2] = {};
  ASSERT_EQ(LUMORA_OK, LumoraGetpolicy(auiPolicy));
  EXPECT_EQ(2u, auiPolicy[0]);
  EXPECT_EQ(1u, auiPolicy[1]);

  char acVersion[32] = {};
  ASSERT_EQ(LUMORA_OK, LumoraGetSdkVersion(acVersion, sizeof(acVersion)));
  EXPECT_STREQ("LumoraSDK 1.0.0", acVersion);
  EXPECT_STREQ("@(#)PROGRAM:Lumora_SDK  PROJECT:Lumora_SDK-1\n",
               reinterpret_cast<const char *>(Lumora_SDKVersionString));
  EXPECT_DOUBLE_EQ(1.0, Lumora_SDKVersionNumber);

  int32_t iStatus = -1;
  ASSERT_EQ(LUMORA_OK, LumoraGetShareStatus(&iStatus));
  EXPECT_EQ(LUMORA_SERV_NO_CONNECTION, iStatus);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_SEND);
  ASSERT_EQ(LUMORA_OK, LumoraGetShareStatus(&iStatus));
  EXPECT_EQ(LUMORA_SERV_SHARING, iStatus);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  ASSERT_EQ(LUMORA_OK, LumoraGetShareStatus(&iStatus));
  EXPECT_EQ(LUMORA_SERV_CONNECTED, iStatus);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_FREE);

  LumoraTlsInfo stTls{};
  std::strcpy(stTls.caCertpath, "/etc/ssl/ca");
  stTls.verifyMode = 1;
  ASSERT_EQ(LUMORA_OK, LumoraSetTls(&stTls));
  const uint32_t auiScreen[2] = {1170, 2532};
  ASSERT_EQ(LUMORA_OK, LumoraSetScreenInfo(auiScreen, nullptr));
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_STREQ("/etc/ssl/ca", stCfg.caCertpath);
  EXPECT_EQ(1u, stCfg.verifyMode);
  EXPECT_EQ(1170u, stCfg.audwScreenSize[0]);
  EXPECT_EQ(2u, stCfg.eShareQuaity);
}

TEST_F(ClientTest, HardwareEncoderQueryPassesTheServiceAnswer) {
  LumoraMediaRecorderSetHwH264(1, MEDIA_OK);
  int32_t iSupport = -1;
  ASSERT_EQ(LUMORA_OK, LumoraGetIsSupportH264HW(&iSupport));
  EXPECT_EQ(1, iSupport);
  EXPECT_EQ(1u, ProjectionClientGetTcpClientGlbMngr()->udwHwH264Support.load());
  EXPECT_EQ(1u, LumoraMediaRecorderCount("MEDIA_Config"));  // hardware acceleration switched on

  LumoraMediaRecorderSetHwH264(1, MEDIA_ERR_NOT_INIT);
  iSupport = -1;
  EXPECT_EQ(LUMORA_E_FAILED, LumoraGetIsSupportH264HW(&iSupport));
  EXPECT_EQ(-1, iSupport);
}

TEST_F(ClientTest, MediaEntryPointsOutsideSharing) {
  CVPixelBufferRef pBuffer = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(96, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pBuffer));
  CVPixelBufferRetain(pBuffer);
  ASSERT_EQ(2u, CVPixelBufferGetRetainCount(pBuffer));
  // The client takes its reference and, not sharing, releases it at once.
  EXPECT_EQ(LUMORA_OK, LumoraSendVideoData(pBuffer, 13824, 96, 96));
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pBuffer));
  CVBufferRelease(pBuffer);

  EXPECT_EQ(LUMORA_OK, LumoraSendAudioData("abcd", 4));  // sound off in the policy
  const LumoraSharePolicy stPolicy{1, 1, 0};
  ASSERT_EQ(LUMORA_OK, LumoraSetPolicy(&stPolicy));
  EXPECT_EQ(LUMORA_OK, LumoraSendAudioData("abcd", 4));  // not sharing: dropped
}

// Shut-down while app threads are inside LumoraSendVideoData / LumoraSendAudioData: the calls in
// flight finish on a live manager and media-data side, the calls after it find the client gone
// (the frame released and 0, the sound chunk refused with 1), and no frame is lost or kept.
TEST(ClientLifecycle, ShutDownWhileMediaCallsAreInside) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  constexpr int kCycles = 4;
  constexpr int kCallsAfter = 50;
  constexpr int kMaxCalls = 3000;
  for (int iCycle = 0; iCycle < kCycles; ++iCycle) {
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
    const LumoraSharePolicy stPolicy{1, 1, 0};
    ASSERT_EQ(LUMORA_OK, LumoraSetPolicy(&stPolicy));
    ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_SEND);
    std::atomic<bool> bGone{false};
    std::atomic<int> iStarted{0};
    std::vector<CVPixelBufferRef> vecFrames;
    std::vector<uint32_t> vecVideoAfter;
    std::vector<uint32_t> vecAudioAfter;
    std::thread thVideo([&] {
      int iAfter = 0;
      for (int i = 0; i < kMaxCalls && iAfter < kCallsAfter; ++i) {
        const bool bAfter = bGone.load();
        CVPixelBufferRef pFrame = nullptr;
        if (CVPixelBufferCreate(96, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame) !=
            kCVReturnSuccess) {
          break;
        }
        CVPixelBufferRetain(pFrame);  // the test's own reference
        vecFrames.push_back(pFrame);
        const uint32_t uiRet = LumoraSendVideoData(pFrame, 13824, 96, 96);
        if (i == 0) iStarted.fetch_add(1);
        if (bAfter) {
          vecVideoAfter.push_back(uiRet);
          ++iAfter;
        }
      }
    });
    std::thread thAudio([&] {
      int iAfter = 0;
      for (int i = 0; i < kMaxCalls && iAfter < kCallsAfter; ++i) {
        const bool bAfter = bGone.load();
        const uint32_t uiRet = LumoraSendAudioData("abcd", 4);
        if (i == 0) iStarted.fetch_add(1);
        if (bAfter) {
          vecAudioAfter.push_back(uiRet);
          ++iAfter;
        }
      }
    });
    for (int i = 0; i < 2000 && iStarted.load() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
    bGone.store(true);
    thVideo.join();
    thAudio.join();
    EXPECT_EQ(nullptr, ProjectionClientGetTcpClientGlbMngr());
    for (uint32_t uiRet : vecVideoAfter)
      EXPECT_EQ(LUMORA_OK, uiRet);
    for (uint32_t uiRet : vecAudioAfter)
      EXPECT_EQ(LUMORA_E_FAILED, uiRet);
    for (CVPixelBufferRef pFrame : vecFrames) {
      EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFrame)) << "cycle " << iCycle;
      CVBufferRelease(pFrame);
    }
  }
}

// Waits (bounded) until pfnDone holds; false when it never did.
bool WaitUntil(const std::function<bool()> &pfnDone, int iMaxMs = 10000) {
  for (int i = 0; i < iMaxMs && !pfnDone(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pfnDone();
}

// Calls that arrive while shut-down waits for the calls inside find the client gone and hold
// nothing: however many keep coming, they neither hold the wait up nor make it report a call
// still inside.
TEST(ClientLifecycle, CallsArrivingDuringShutDownDoNotHoldItUp) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  for (int iCycle = 0; iCycle < 3; ++iCycle) {
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
    std::atomic<bool> bStop{false};
    std::vector<std::thread> vecCallers;
    for (int t = 0; t < 3; ++t) {
      vecCallers.emplace_back([&] {
        int32_t iStatus = 0;
        for (int i = 0; i < 50000000 && !bStop.load(); ++i)
          (void)LumoraGetShareStatus(&iStatus);
      });
    }
    EXPECT_EQ(LUMORA_OK, LumoraUninitialize()) << "cycle " << iCycle;
    bStop.store(true);
    for (std::thread &th : vecCallers)
      th.join();
    EXPECT_EQ(nullptr, ProjectionClientGetTcpClientGlbMngr());
  }
}

// A call that stays inside past shut-down's bounded wait (a thread holding the manager as a media
// entry point does): the manager and the emptied media data are kept for it, the frame and sound
// queued before are still released, and shut-down reports the failure. A later client starts
// and stops cleanly, freeing what was kept.
TEST(ClientLifecycle, ShutDownKeepsWhatACallStillInsideUses) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientMediaDataPlayStart());
  CVPixelBufferRef pFrame = nullptr;
  ASSERT_EQ(kCVReturnSuccess,
            CVPixelBufferCreate(96, 96, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame));
  CVPixelBufferRetain(pFrame);  // the test's own reference
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientVideoDataPush(pFrame, 13824, 96, 96));
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientAudioDataPush("abcd", 4));

  std::atomic<bool> bInside{false};
  std::atomic<bool> bShutDown{false};
  std::atomic<uint32_t> uiStatusSeen{PROJECTION_C_STATUS_CONNECT};
  std::thread thCall([&] {
    const ProjectionClientTcpAppUse stUse;
    if (stUse.Get() == nullptr) return;
    bInside.store(true);
    (void)WaitUntil([&] { return bShutDown.load(); });
    uiStatusSeen.store(stUse.Get()->nVelStatus.load());  // the kept manager is still there
  });
  ASSERT_TRUE(WaitUntil([&] { return bInside.load(); }));
  EXPECT_EQ(LUMORA_E_FAILED, LumoraUninitialize());
  bShutDown.store(true);
  thCall.join();
  EXPECT_EQ(PROJECTION_C_STATUS_FREE, uiStatusSeen.load());  // as the disconnect left it
  EXPECT_EQ(nullptr, ProjectionClientGetTcpClientGlbMngr());
  EXPECT_EQ(0u, ProjectionClientAudioQueueLength());
  EXPECT_EQ(1u, CVPixelBufferGetRetainCount(pFrame));  // released though its record is kept
  CVBufferRelease(pFrame);

  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
}

// A screen-size tick still inside the media channel's update after the timer's bounded wait:
// what it goes on to read and write (the media service's record, the manager, the media data)
// is kept for it, and shut-down reports the failure; the next client starts and stops cleanly.
TEST(ClientLifecycle, ShutDownKeepsWhatAScreenSizeTickStillReads) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  uint32_t uiSession = 0;
  const uint8_t aucCheck[4] = {};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCreateSession(aucCheck, &uiSession));
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  pstTcp->udwMediaSessionId.store(uiSession);
  LumoraMediaRecorderSetEntryDelay("MEDIA_UpdateChannel", 3000);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_SEND);
  ASSERT_TRUE(WaitUntil([] { return LumoraMediaRecorderEntered("MEDIA_UpdateChannel") >= 1; }));
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);  // nothing for the disconnect to end

  EXPECT_EQ(LUMORA_E_FAILED, LumoraUninitialize());
  EXPECT_TRUE(WaitUntil([] { return !ProjectionClientScreenSizeTickInside(); }));
  EXPECT_EQ(1u, LumoraMediaRecorderCount("MEDIA_UpdateChannel"));  // the tick's update ended
  LumoraMediaRecorderSetEntryDelay("MEDIA_UpdateChannel", 0);

  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  ASSERT_NE(nullptr, ProjectionClientGetVelBasic());
  EXPECT_EQ(0u, ProjectionClientGetVelBasic()->uiMediaSessionId.load());  // a fresh record
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
}

// A real-time report tick stuck past its timer's bounded wait (here behind the channel lock that
// a test thread holds, as a long channel update would): shut-down keeps the records the tick goes
// on to read, reports the failure, and the next client starts and stops cleanly.
TEST(ClientLifecycle, ShutDownKeepsWhatARealtimeReportTickStillReads) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  // The screen-size tick would block on the same lock first, holding up the timer thread.
  ASSERT_TRUE(ProjectionClientFreeScreenSizeTimer());
  std::atomic<bool> bHeld{false};
  std::atomic<bool> bShutDown{false};
  std::thread thHolder([&] {
    PlaxScopedLock lock(ProjectionClientChannelLock());
    bHeld.store(true);
    (void)WaitUntil([&] { return bShutDown.load(); }, 8000);
  });
  const bool bTickInside = WaitUntil([&] { return bHeld.load(); }) &&
                           ProjectionClientStartRealtimeFrameTimer() == PROJECTION_E_OK &&
                           WaitUntil([] { return ProjectionClientRealtimeTickInside(); });
  if (!bTickInside) {
    bShutDown.store(true);
    thHolder.join();
    (void)LumoraUninitialize();
    FAIL() << "no real-time report tick came";
  }

  std::atomic<uint32_t> uiResult{LUMORA_OK};
  std::thread thShutDown([&] {
    uiResult.store(LumoraUninitialize());
    bShutDown.store(true);
  });
  thShutDown.join();
  thHolder.join();
  EXPECT_EQ(LUMORA_E_FAILED, uiResult.load());
  EXPECT_TRUE(WaitUntil([] { return !ProjectionClientRealtimeTickInside(); }));

  ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
  EXPECT_EQ(LUMORA_OK, LumoraUninitialize());
}

// The share status the app reads for every connection status.
struct ShareStatusCase {
  uint32_t uiConnStatus;
  int32_t iExpected;
};

class ShareStatusTest : public ClientTest, public ::testing::WithParamInterface<ShareStatusCase> {};

TEST_P(ShareStatusTest, MapsTheConnectionStatus) {
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(GetParam().uiConnStatus);
  int32_t iStatus = -1;
  EXPECT_EQ(LUMORA_OK, LumoraGetShareStatus(&iStatus));
  EXPECT_EQ(GetParam().iExpected, iStatus);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_FREE);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ShareStatusTest,
    ::testing::Values(ShareStatusCase{PROJECTION_C_STATUS_FREE, LUMORA_SERV_NO_CONNECTION},
                      ShareStatusCase{PROJECTION_C_STATUS_CONNECTING, LUMORA_SERV_CONNECTED},
                      ShareStatusCase{PROJECTION_C_STATUS_TOKEN, LUMORA_SERV_CONNECTED},
                      ShareStatusCase{PROJECTION_C_STATUS_VERIFY, LUMORA_SERV_CONNECTED},
                      ShareStatusCase{PROJECTION_C_STATUS_CONNECT, LUMORA_SERV_CONNECTED},
                      ShareStatusCase{PROJECTION_C_STATUS_SEND, LUMORA_SERV_SHARING},
                      ShareStatusCase{PROJECTION_C_STATUS_DISCONNECTING, LUMORA_SERV_CONNECTED}),
    [](const ::testing::TestParamInfo<ShareStatusCase> &info) {
      return "Status" + std::to_string(info.param.uiConnStatus);
    });

// Sound reaches the media-data side only while sharing with sound on in the policy; it then
// answers for the chunk (this build's media-data side refuses every chunk, so its answer
// differs from the 0 of a chunk dropped on purpose).
struct SoundCase {
  uint32_t uiConnStatus;
  uint32_t bShareAudio;
  bool bHandedOver;
};

class SoundEntryTest : public ClientTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(SoundEntryTest, HandsTheChunkOverOnlyWhileSharingWithSound) {
  const LumoraSharePolicy stPolicy{1, GetParam().bShareAudio, 0};
  ASSERT_EQ(LUMORA_OK, LumoraSetPolicy(&stPolicy));
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(GetParam().uiConnStatus);
  const std::vector<char> chunk(1776, 'a');
  const uint32_t uiMediaSide = ProjectionClientAudioDataPush(chunk.data(), 1776);
  ASSERT_NE(LUMORA_OK, uiMediaSide) << "the media-data side accepts chunks: use its queue here";
  const uint32_t uiRet = LumoraSendAudioData(chunk.data(), 1776);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_FREE);
  EXPECT_EQ(GetParam().bHandedOver ? uiMediaSide : LUMORA_OK, uiRet);
}

INSTANTIATE_TEST_SUITE_P(Statuses, SoundEntryTest,
                         ::testing::Values(SoundCase{PROJECTION_C_STATUS_SEND, 1, true},
                                           SoundCase{PROJECTION_C_STATUS_SEND, 7, true},
                                           SoundCase{PROJECTION_C_STATUS_SEND, 0, false},
                                           SoundCase{PROJECTION_C_STATUS_CONNECT, 1, false},
                                           SoundCase{PROJECTION_C_STATUS_TOKEN, 1, false},
                                           SoundCase{PROJECTION_C_STATUS_FREE, 1, false}),
                         [](const ::testing::TestParamInfo<SoundCase> &info) {
                           return "Status" + std::to_string(info.param.uiConnStatus) + "Sound" +
                                  std::to_string(info.param.bShareAudio);
                         });

// A disconnect while the HTTPS side counts a connection but no control channel exists: the
// quit message cannot leave, yet the connection still ends: the statuses are cleared and the app
// gets exactly one disconnection notification, not an error.
TEST_F(ClientTest, DisconnectWithoutControlChannelStillTearsDown) {
  ProjectionClientGetHttpsClientGlbMngr()->udwStatus.store(2);
  ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
  const auto items = WaitFor(1);
  ASSERT_EQ(1u, NotifyCapture::Instance().Settle().size());
  EXPECT_EQ(LUMORA_NOTIFY_DISCONNECTED, items[0].uiId);
  EXPECT_EQ(0u, ProjectionClientGetHttpsClientGlbMngr()->udwStatus.load());
  EXPECT_EQ(PROJECTION_C_STATUS_FREE, ProjectionClientGetTcpClientGlbMngr()->nVelStatus.load());
}

// ---- Requests in quick succession ---------------------------------------------------------

// The receiver's grant of a share token (31002 with result 0), as the receive thread hands it on.
void DeliverTokenGrant() {
  const ProjectionClientCtrlMsg stGrant{31002, 0, true, nullptr, 0, 0, 0};
  ASSERT_TRUE(ProjectionClientOnShareMessage(stGrant));
}

// Waits (bounded) until the main thread has handled every request posted before: the version
// query behind them is answered (its control message cannot leave) once they all ran.
void WaitForMainThread() {
  const auto versions = [](const std::vector<CapturedNotify> &items) {
    return std::count_if(items.begin(), items.end(), [](const CapturedNotify &item) {
      return item.uiId == LUMORA_NOTIFY_LATEST_VERSION;
    });
  };
  const auto before = versions(NotifyCapture::Instance().Settle(0));
  ASSERT_EQ(LUMORA_OK, LumoraGetSdkLastestVersion());
  for (int i = 0; i < 250 && versions(NotifyCapture::Instance().Settle(20)) == before; ++i) {
  }
  ASSERT_GT(versions(NotifyCapture::Instance().Settle(0)), before);
}

std::vector<std::pair<uint32_t, uint32_t>> Heard(const std::vector<CapturedNotify> &items) {
  std::vector<std::pair<uint32_t, uint32_t>> heard;
  for (const CapturedNotify &item : items)
    heard.emplace_back(item.uiId, item.uiParam1);
  return heard;
}

struct GrantCase {
  uint32_t uiStatus;  // the connection status the grant finds
  uint32_t uiAfter;   // the status it leaves
};

class TokenGrantTest : public ClientTest, public ::testing::WithParamInterface<GrantCase> {};

// Only a token waited for moves the share on: a grant that finds the connection ending, already
// sharing or past its token (a play repeated behind a play) leaves the status as it was, and is
// no share outcome for the app. The one waited for moves to verify; its capability record cannot
// leave here, so the app hears that the share will not start.
TEST_P(TokenGrantTest, MovesTheStatusOnlyFromToken) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  ProjectionClientShareStartUpBegin();  // a play waits for its outcome
  pstTcp->nVelStatus.store(GetParam().uiStatus);
  DeliverTokenGrant();
  EXPECT_EQ(GetParam().uiAfter, pstTcp->nVelStatus.load());
  const auto items = NotifyCapture::Instance().Settle();
  if (GetParam().uiStatus == PROJECTION_C_STATUS_TOKEN) {
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(LUMORA_NOTIFY_SHARE_STATUS, items[0].uiId);
    EXPECT_EQ(static_cast<uint32_t>(LUMORA_SERV_SHARE_STOPPED), items[0].uiParam1);
  } else {
    EXPECT_EQ(0u, items.size());
  }
  ProjectionClientShareConnectionEnds(false);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, TokenGrantTest,
    ::testing::Values(GrantCase{PROJECTION_C_STATUS_TOKEN, PROJECTION_C_STATUS_VERIFY},
                      GrantCase{PROJECTION_C_STATUS_DISCONNECTING,
                                PROJECTION_C_STATUS_DISCONNECTING},
                      GrantCase{PROJECTION_C_STATUS_FREE, PROJECTION_C_STATUS_FREE},
                      GrantCase{PROJECTION_C_STATUS_SEND, PROJECTION_C_STATUS_SEND},
                      GrantCase{PROJECTION_C_STATUS_VERIFY, PROJECTION_C_STATUS_VERIFY},
                      GrantCase{PROJECTION_C_STATUS_CONNECT, PROJECTION_C_STATUS_CONNECT}),
    [](const ::testing::TestParamInfo<GrantCase> &info) {
      return "Status" + std::to_string(info.param.uiStatus);
    });

// A close request raised on an earlier connection (a loss reported while that connection was
// ending) leaves the current connection alone; one of the current connection ends it.
TEST_F(ClientTest, CloseRequestOfAnEarlierConnectionLeavesTheCurrentOne) {
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  pstHttps->udwStatus.store(2);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  const uint32_t uiCurrent = ProjectionClientConnGeneration();
  for (uint32_t uiEarlier : {uiCurrent - 1, uiCurrent - 2, uiCurrent + 1}) {
    ASSERT_EQ(LUMORA_OK, ProjectionClientRequestClose(uiEarlier));
  }
  WaitForMainThread();
  EXPECT_EQ(2u, pstHttps->udwStatus.load());
  EXPECT_EQ(PROJECTION_C_STATUS_CONNECT, pstTcp->nVelStatus.load());
  ASSERT_EQ(LUMORA_OK, ProjectionClientRequestClose(uiCurrent));
  WaitForMainThread();
  EXPECT_EQ(0u, pstHttps->udwStatus.load());
  EXPECT_EQ(PROJECTION_C_STATUS_FREE, pstTcp->nVelStatus.load());
}

// A play cut short by a disconnect hears that it did not start, before "disconnected", once; the
// receiver's answers to it that come later change nothing. A play whose token request could not
// leave was answered by its error already: the disconnect behind it adds no second answer.
TEST_F(ClientTest, DisconnectAnswersAPlayStillStartingOnce) {
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  const std::pair<uint32_t, uint32_t> kNotStarted{LUMORA_NOTIFY_ERROR, LUMORA_ERR_START_SHARE};
  const std::pair<uint32_t, uint32_t> kDisconnected{LUMORA_NOTIFY_DISCONNECTED, 0};

  pstHttps->udwStatus.store(2);
  ProjectionClientShareStartUpBegin();
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_TOKEN);
  ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
  WaitFor(2);
  DeliverTokenGrant();
  EXPECT_EQ(PROJECTION_C_STATUS_FREE, pstTcp->nVelStatus.load());
  using Heard_t = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ((Heard_t{kNotStarted, kDisconnected}), Heard(NotifyCapture::Instance().Settle()));

  NotifyCapture::Instance().Reset();
  pstHttps->udwStatus.store(2);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  ASSERT_EQ(LUMORA_OK, LumoraPlay());
  ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
  WaitFor(2);
  EXPECT_EQ((Heard_t{kNotStarted, kDisconnected}), Heard(NotifyCapture::Instance().Settle()));
}

// A receiver's token refusal and the connection's end racing on two threads: the play they both
// answer hears exactly one of the two outcomes, every round.
TEST_F(ClientTest, TokenRefusalAndConnectionEndAnswerAPlayOnce) {
  constexpr int kRounds = 200;
  const ProjectionClientCtrlMsg stRefusal{31002, 0, true, nullptr, 0, 2002, 0};
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  for (int i = 0; i < kRounds; ++i) {
    ProjectionClientShareStartUpBegin();
    pstTcp->nVelStatus.store(PROJECTION_C_STATUS_TOKEN);
    std::atomic<bool> bGo{false};
    std::thread ender([&] {
      while (!bGo.load()) std::this_thread::yield();
      ProjectionClientShareConnectionEnds(true);
    });
    bGo.store(true);
    EXPECT_TRUE(ProjectionClientOnShareMessage(stRefusal));
    ender.join();
  }
  WaitFor(kRounds);
  const auto heard = Heard(NotifyCapture::Instance().Settle());
  const auto outcomes = std::count_if(heard.begin(), heard.end(), [](const auto &note) {
    return note.first == LUMORA_NOTIFY_ERROR &&
           (note.second == LUMORA_ERR_START_SHARE || note.second == LUMORA_ERR_SHARE_TOKEN);
  });
  EXPECT_EQ(kRounds, outcomes);
  EXPECT_EQ(static_cast<size_t>(kRounds), heard.size());
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);
}

// ---- Conference requests waiting for the receiver ----------------------------------------

// A 40002 answer of the receiver (20 bytes: control type, result).
std::vector<uint8_t> ConfAnswer(uint32_t uiType, uint32_t uiResult) {
  std::vector<uint8_t> body(20, 0);
  std::memcpy(&body[0], &uiType, 4);
  std::memcpy(&body[4], &uiResult, 4);
  return body;
}

constexpr uint32_t kConfGeneration = 0x70000000;  // connection generations no other test ends

// Answers match the oldest waiting request of their kind; the connection's end answers the rest
// with their failure (a control with its LumoraErrorInfo, the status query without a body); an
// answer that comes after that end on the same connection tells nothing; a malformed answer
// answers nothing, so its request still hears the end. An answer nothing waits for (a receiver's
// own report) is told as it stands, as before.
TEST_F(ClientTest, ConnectionEndAnswersEveryConferenceRequestStillWaitingOnce) {
  const uint32_t uiGen = kConfGeneration;
  const std::vector<uint8_t> micOk = ConfAnswer(0, 1);
  const std::vector<uint8_t> volumeOk = ConfAnswer(2, 4);
  const std::vector<uint8_t> shortStatus(18, 0);
  const std::vector<uint8_t> status(20, 0);
  (void)ProjectionClientConferenceAwait(0);
  (void)ProjectionClientConferenceAwait(0);
  (void)ProjectionClientConferenceAwait(2);
  (void)ProjectionClientConferenceAwait(PROJECTION_CONF_QUERY);
  ASSERT_EQ(0u, ProjectionClientConferenceSetAnswered(uiGen, micOk.data(), 20));
  ASSERT_NE(0u, ProjectionClientConferenceQueryAnswered(uiGen, shortStatus.data(), 18));
  ProjectionClientConferenceConnectionEnds(uiGen);
  // Late answers on the ended connection, and a second end.
  EXPECT_EQ(0u, ProjectionClientConferenceSetAnswered(uiGen, micOk.data(), 20));
  EXPECT_EQ(0u, ProjectionClientConferenceSetAnswered(uiGen, volumeOk.data(), 20));
  EXPECT_EQ(0u, ProjectionClientConferenceQueryAnswered(uiGen, status.data(), 20));
  ProjectionClientConferenceConnectionEnds(uiGen);
  // The next connection: the receiver reports a result nobody waits for.
  EXPECT_EQ(0u, ProjectionClientConferenceSetAnswered(uiGen + 1, volumeOk.data(), 20));
  const auto items = NotifyCapture::Instance().Settle();
  using Heard_t = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ((Heard_t{{LUMORA_NOTIFY_MIC_MUTE_RESULT, 0},
                     {LUMORA_NOTIFY_ERROR, LUMORA_ERR_MIC_MUTE},
                     {LUMORA_NOTIFY_ERROR, LUMORA_ERR_SPEAKER_VOLUME},
                     {LUMORA_NOTIFY_ERROR, LUMORA_ERR_CONF_QUERY},
                     {LUMORA_NOTIFY_SPEAKER_VOLUME_RESULT, 0}}),
            Heard(items));
  ASSERT_EQ(5u, items.size());
  EXPECT_TRUE(items[1].bHasBody);  // LumoraErrorInfo, as for the receiver's refusal
  EXPECT_TRUE(items[2].bHasBody);
  EXPECT_FALSE(items[3].bHasBody);
}

// A request whose message could not leave is answered by its error notification, unless the
// connection's end (on another thread) has answered it meanwhile: never both.
TEST_F(ClientTest, UnsentConferenceRequestIsAnsweredByItsErrorOrByTheEndNotBoth) {
  const uint32_t uiToken = ProjectionClientConferenceAwait(1);
  EXPECT_EQ(25u, ProjectionClientConferenceNotSent(1, uiToken, 25));
  const uint32_t uiLate = ProjectionClientConferenceAwait(1);
  ProjectionClientConferenceConnectionEnds(kConfGeneration + 10);
  EXPECT_EQ(0u, ProjectionClientConferenceNotSent(1, uiLate, 25));
  using Heard_t = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ((Heard_t{{LUMORA_NOTIFY_ERROR, LUMORA_ERR_CAMERA_MUTE}}),
            Heard(NotifyCapture::Instance().Settle()));
}

// The receiver's answer and the connection's end racing on two threads: every request hears
// exactly one of the two, every round.
TEST_F(ClientTest, ConferenceAnswerAndConnectionEndAnswerARequestOnce) {
  constexpr uint32_t kRounds = 200;
  const std::vector<uint8_t> endOk = ConfAnswer(5, 1);
  for (uint32_t i = 0; i < kRounds; ++i) {
    const uint32_t uiGen = kConfGeneration + 100 + i;
    (void)ProjectionClientConferenceAwait(5);
    std::atomic<bool> bGo{false};
    std::thread ender([&] {
      while (!bGo.load())
        std::this_thread::yield();
      ProjectionClientConferenceConnectionEnds(uiGen);
    });
    bGo.store(true);
    EXPECT_EQ(0u, ProjectionClientConferenceSetAnswered(uiGen, endOk.data(), 20));
    ender.join();
  }
  WaitFor(kRounds);
  const auto heard = Heard(NotifyCapture::Instance().Settle());
  const auto outcomes = std::count_if(heard.begin(), heard.end(), [](const auto &note) {
    return note == std::make_pair<uint32_t, uint32_t>(LUMORA_NOTIFY_END_CONF_RESULT, 0) ||
           note == std::make_pair<uint32_t, uint32_t>(LUMORA_NOTIFY_ERROR, LUMORA_ERR_END_CONF);
  });
  EXPECT_EQ(kRounds, static_cast<uint32_t>(outcomes));
  EXPECT_EQ(static_cast<size_t>(kRounds), heard.size());
}

struct ShareEndCase {
  const char *pcName;
  uint16_t usType;
  uint32_t uiResult;
};

class ShareEndTest : public ClientTest, public ::testing::WithParamInterface<ShareEndCase> {};

// The receiver's word that ends a share (its encoder close, a refused start, its stop) finds the
// connection being made or ended: the status stays the connection's (no "connected" left over
// the tear-down's "no connection") and the app hears of no share stop.
TEST_P(ShareEndTest, RegressionLeavesTheStatusOfAConnectionsEnd) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  const ProjectionClientCtrlMsg stAccepted{21010, 0, true, nullptr, 0, 0, 0};
  const ProjectionClientCtrlMsg stEnd{GetParam().usType,   0, true, nullptr, 0,
                                      GetParam().uiResult, 11};
  for (uint32_t uiStatus : {PROJECTION_C_STATUS_FREE, PROJECTION_C_STATUS_CONNECTING,
                            PROJECTION_C_STATUS_DISCONNECTING}) {
    SCOPED_TRACE(uiStatus);
    NotifyCapture::Instance().Reset();
    ProjectionClientShareStartUpBegin();
    ASSERT_TRUE(ProjectionClientOnShareMessage(stAccepted));  // a 21007 is acted on from here
    pstTcp->nVelStatus.store(uiStatus);
    EXPECT_TRUE(ProjectionClientOnShareMessage(stEnd));
    EXPECT_EQ(uiStatus, pstTcp->nVelStatus.load());
    for (const CapturedNotify &item : NotifyCapture::Instance().Settle())
      EXPECT_NE(static_cast<uint32_t>(LUMORA_NOTIFY_SHARE_STATUS), item.uiId);
    ProjectionClientShareConnectionEnds(false);
  }
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);
}

INSTANTIATE_TEST_SUITE_P(Messages, ShareEndTest,
                         ::testing::Values(ShareEndCase{"EncoderClosed", 31003, 0},
                                           ShareEndCase{"ShareRefused", 21010, 1},
                                           ShareEndCase{"ReceiverStopped", 21007, 0}),
                         [](const ::testing::TestParamInfo<ShareEndCase> &info) {
                           return std::string(info.param.pcName);
                         });

// A "sharing started" the receiver sends after the app's stop of a running share (its late
// answer, or a replay) starts nothing, neither then nor once the next play waits for its token:
// only that play's own start-up moves the status to sharing.
TEST_F(ClientTest, RegressionSharingStartedAfterTheAppsStopStartsNothing) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  const ProjectionClientCtrlMsg stAccepted{21010, 0, true, nullptr, 0, 0, 0};
  const ProjectionClientCtrlMsg stStarted{21006, 0, true, nullptr, 0, 0, 0};
  ProjectionClientShareStartUpBegin();
  ASSERT_TRUE(ProjectionClientOnShareMessage(stAccepted));
  ASSERT_TRUE(ProjectionClientOnShareMessage(stStarted));
  ASSERT_EQ(PROJECTION_C_STATUS_SEND, pstTcp->nVelStatus.load());
  ASSERT_EQ(1u, WaitFor(1).size());
  NotifyCapture::Instance().Reset();

  ProjectionClientShareAppStopped(pstTcp);
  EXPECT_EQ(PROJECTION_C_STATUS_CONNECT, pstTcp->nVelStatus.load());
  EXPECT_TRUE(ProjectionClientOnShareMessage(stStarted));
  EXPECT_EQ(PROJECTION_C_STATUS_CONNECT, pstTcp->nVelStatus.load());
  ProjectionClientShareStartUpBegin();  // the next play, waiting for its token
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_TOKEN);
  EXPECT_TRUE(ProjectionClientOnShareMessage(stStarted));
  EXPECT_EQ(PROJECTION_C_STATUS_TOKEN, pstTcp->nVelStatus.load());
  EXPECT_TRUE(NotifyCapture::Instance().Settle().empty());
  ProjectionClientShareConnectionEnds(false);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_FREE);
}

struct ShutDownCase {
  const char *pcName;
  bool bConnected;   // a connection is open when the app's calls begin
  bool bDisconnect;  // the app disconnects before it shuts down
  size_t uiDisconnected;
};

class ShutDownDisconnectTest : public ClientTest,
                               public ::testing::WithParamInterface<ShutDownCase> {};

// The disconnect request of shut-down ends an open connection with "disconnected"; it tells
// nothing when there is none, so that a connection the app disconnected itself ends once.
TEST_P(ShutDownDisconnectTest, TellsOfTheEndOfAConnectionOnce) {
  if (GetParam().bConnected) {
    ProjectionClientGetHttpsClientGlbMngr()->udwStatus.store(2);
    ProjectionClientGetTcpClientGlbMngr()->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  }
  if (GetParam().bDisconnect) {
    ASSERT_EQ(LUMORA_OK, LumoraDisconnect());
  }
  const uint32_t uiShutDown = PROJECTION_DISCONNECT_SHUT_DOWN;
  ASSERT_EQ(LUMORA_OK, ProjectionClientPostInterfaceMsg(PROJECTION_MSG_DISCONNECT, 0, 0,
                                                        &uiShutDown, sizeof(uiShutDown)));
  WaitForMainThread();
  size_t uiDisconnected = 0;
  for (const CapturedNotify &item : NotifyCapture::Instance().Settle()) {
    if (item.uiId == LUMORA_NOTIFY_DISCONNECTED) ++uiDisconnected;
  }
  EXPECT_EQ(GetParam().uiDisconnected, uiDisconnected);
  EXPECT_EQ(PROJECTION_C_STATUS_FREE, ProjectionClientGetTcpClientGlbMngr()->nVelStatus.load());
}

INSTANTIATE_TEST_SUITE_P(Orders, ShutDownDisconnectTest,
                         ::testing::Values(ShutDownCase{"Connected", true, false, 1},
                                           ShutDownCase{"DisconnectedFirst", true, true, 1},
                                           ShutDownCase{"NeverConnected", false, false, 0}),
                         [](const ::testing::TestParamInfo<ShutDownCase> &info) {
                           return info.param.pcName;
                         });

struct QueuedBeforeShutDownCase {
  const char *pcName;
  std::vector<std::function<uint32_t()>> calls;  // issued right after the connect
  // (id, param1) in order; a trailing "disconnected" is allowed, not required, where the failed
  // attempt's own tear-down may have run before shut-down's request.
  std::vector<std::pair<uint32_t, uint32_t>> heard;
  bool bMayEndDisconnected;
};

class QueuedBeforeShutDownTest : public ::testing::TestWithParam<QueuedBeforeShutDownCase> {};

// Requests queued behind a connect when shut-down begins (the connect still waiting in the queue
// or under way on the main thread) are each answered before LumoraUninitialize returns: the
// connect by its failure (nothing answers on kAddr), a play by its refusal, a disconnect by
// "disconnected"; and "disconnected" comes at most once.
TEST_P(QueuedBeforeShutDownTest, EveryRequestIsAnsweredBeforeShutDownReturns) {
  LumoraMediaRecorderReset();
  const LumoraAppInfo stInfo = MakeAppInfo();
  for (int iRound = 0; iRound < 5; ++iRound) {
    SCOPED_TRACE(iRound);
    NotifyCapture::Instance().Reset();
    ASSERT_EQ(LUMORA_OK, LumoraInitialize(&stInfo, NotifyCapture::Callback));
    ASSERT_EQ(LUMORA_OK, LumoraConnect(4999, 1, kAddr, "010"));
    for (const auto &call : GetParam().calls)
      ASSERT_EQ(LUMORA_OK, call());
    ASSERT_EQ(LUMORA_OK, LumoraUninitialize());
    const auto items = NotifyCapture::Instance().Settle(0);
    std::vector<std::pair<uint32_t, uint32_t>> heard;
    for (const CapturedNotify &item : items)
      heard.emplace_back(item.uiId, item.uiParam1);
    auto want = GetParam().heard;
    if (GetParam().bMayEndDisconnected && heard.size() == want.size() + 1)
      want.emplace_back(LUMORA_NOTIFY_DISCONNECTED, 0);
    EXPECT_EQ(want, heard);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, QueuedBeforeShutDownTest,
    ::testing::Values(
        QueuedBeforeShutDownCase{"ConnectAlone", {}, {{LUMORA_NOTIFY_ERROR, 1}}, true},
        QueuedBeforeShutDownCase{
            "ConnectPlayDisconnect",
            {[] { return LumoraPlay(); }, [] { return LumoraDisconnect(); }},
            {{LUMORA_NOTIFY_ERROR, 1}, {LUMORA_NOTIFY_ERROR, 3}, {LUMORA_NOTIFY_DISCONNECTED, 0}},
            false}),
    [](const ::testing::TestParamInfo<QueuedBeforeShutDownCase> &info) {
      return info.param.pcName;
    });

// ---- Queues, envelopes and the notify thread ----------------------------------------------

TEST_F(ClientTest, BurstOfNotificationsArrivesInOrderOnTheNotifyThread) {
  constexpr uint32_t kPerProducer = 100;
  constexpr uint32_t kProducers = 3;
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([p] {
      for (uint32_t i = 0; i < kPerProducer; ++i) {
        ASSERT_EQ(0u, ProjectionClientPostNotify(LUMORA_NOTIFY_CHAIRMAN_CHANGED, p, 0, nullptr, 0));
        (void)i;
      }
    });
  }
  for (auto &t : producers)
    t.join();
  for (uint32_t i = 0; i < kPerProducer; ++i) {
    ASSERT_EQ(0u,
              ProjectionClientPostNotify(LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED, i, 0, nullptr, 0));
  }
  const auto items = NotifyCapture::Instance().WaitFor((kProducers + 1) * kPerProducer, 20000);
  ASSERT_EQ((kProducers + 1) * kPerProducer, items.size());
  uint32_t uiNext = 0;
  for (const auto &item : items) {
    EXPECT_NE(std::this_thread::get_id(), item.thread);
    EXPECT_EQ(items[0].thread, item.thread);  // one notify thread delivers all
    if (item.uiId == LUMORA_NOTIFY_SPEAKER_VOLUME_CHANGED) {
      EXPECT_EQ(uiNext++, item.uiParam1);
    }
  }
  EXPECT_EQ(kPerProducer, uiNext);
}

// A slow app callback lets "notify" fill up while the main thread keeps producing outcomes:
// every request the client accepted must still have its outcome delivered, and a request it
// cannot take is refused at the call.
TEST_F(ClientTest, BurstOfOutcomesBehindASlowCallbackLosesNone) {
  constexpr uint32_t kRequests = 1400;
  NotifyCapture::Instance().Hold();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint32_t uiAccepted = 0;
  while (uiAccepted < kRequests && std::chrono::steady_clock::now() < deadline) {
    const uint32_t uiRet = LumoraDiscover("1234567", nullptr, 0);  // malformed: error 15
    if (uiRet == LUMORA_OK) {
      ++uiAccepted;
    } else {
      ASSERT_EQ(PLAX_MSG_ERR_QUEUE_FULL, uiRet);  // refused at the call: "process" is full
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ASSERT_EQ(kRequests, uiAccepted);
  // Keep the callback held until "notify" is full, and a while longer, so that the main
  // thread meets the full queue with outcomes still to post. A probe that finds room adds a
  // block the notify handler drops as malformed.
  const uint8_t ucProbe = 0;
  while (PLAX_MSG_AsynSend(&ucProbe, 1, PROJECTION_NOTIFY_QUEUE, 0, PROJECTION_NOTIFY_QUEUE, 0,
                           PROJECTION_MSG_PRIORITY) != PLAX_MSG_ERR_QUEUE_FULL) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  NotifyCapture::Instance().Release();

  const auto items = NotifyCapture::Instance().WaitFor(kRequests, 30000);
  ASSERT_EQ(kRequests, items.size());
  for (const auto &item : items) {
    ASSERT_EQ(LUMORA_NOTIFY_ERROR, item.uiId);
    ASSERT_EQ(LUMORA_ERR_CODE_MALFORMED, item.uiParam1);
  }
  EXPECT_EQ(kRequests, NotifyCapture::Instance().Settle().size());
}

TEST_F(ClientTest, EnvelopeBodyLimits) {
  std::vector<uint8_t> body(PROJECTION_MSG_MAX_BODY);
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<uint8_t>(i * 7);
  NotifyCapture::Instance().Reset(body.size());
  ASSERT_EQ(5016u, PROJECTION_MSG_MAX_BODY);
  ASSERT_EQ(0u, ProjectionClientPostNotify(LUMORA_NOTIFY_CONF_STATE, 1, 2, body.data(), 5016));
  EXPECT_EQ(PROJECTION_E_MSG_TOO_LARGE,
            ProjectionClientPostNotify(LUMORA_NOTIFY_CONF_STATE, 3, 0, body.data(), 5017));
  auto items = WaitFor(1);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(1u, items[0].uiParam1);
  EXPECT_EQ(2u, items[0].uiParam2);
  ASSERT_TRUE(items[0].bHasBody);
  EXPECT_EQ(body, items[0].body);

  // A null body with a length, and a length of 0 with a body: both arrive without a body.
  NotifyCapture::Instance().Reset();
  ASSERT_EQ(0u, ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STARTED, 0, 0, nullptr, 10));
  ASSERT_EQ(0u, ProjectionClientPostNotify(LUMORA_NOTIFY_SHARE_STOPPED, 0, 0, body.data(), 0));
  items = WaitFor(2);
  ASSERT_EQ(2u, items.size());
  EXPECT_FALSE(items[0].bHasBody);
  EXPECT_FALSE(items[1].bHasBody);
}

TEST(ClientQueues, HandledConnectRequestIsWipedFromTheDeliveredBlock) {
  constexpr size_t kPayload = MEDIA_MSG_HEADER_LEN + sizeof(ProjectionClientConnectBody) + 44;
  alignas(8) uint8_t aucBlock[PLAX_MSG_HEADER_SIZE + kPayload] = {};
  auto *pstBlock = reinterpret_cast<tagMSG_S_Block *>(aucBlock);
  pstBlock->ulDstModule = 0;
  pstBlock->ulLength = kPayload;
  ProjectionClientMsgEnvelope stHead{};
  stHead.ulMsgID = PROJECTION_MSG_CONNECT;
  stHead.ulBodyLen = sizeof(ProjectionClientConnectBody);
  ProjectionClientConnectBody stBody{};
  std::strcpy(stBody.acPassword, "s3cret-pw");
  stBody.uiCount = 1;
  std::strcpy(stBody.aacAddress[0], "127.0.0.250");
  std::memcpy(PLAX_MSG_Payload(pstBlock), &stHead, sizeof(stHead));
  std::memcpy(PLAX_MSG_Payload(pstBlock) + sizeof(stHead), &stBody, sizeof(stBody));

  ProjectionClientMainMsgProc(pstBlock);  // the connect fails here; the request is still wiped
  EXPECT_EQ(
      std::vector<uint8_t>(kPayload, 0),
      std::vector<uint8_t>(PLAX_MSG_Payload(pstBlock), PLAX_MSG_Payload(pstBlock) + kPayload));
}

TEST_F(ClientTest, MainQueueIgnoresOtherModulesAndUnknownIds) {
  // Interface message 0 (a search) addressed to module 2: taken from the queue and ignored.
  uint8_t aucMsg[MEDIA_MSG_HEADER_LEN + sizeof(ProjectionClientDiscoverBody) + 44] = {};
  ProjectionClientMsgEnvelope stHead{};
  stHead.ulMsgID = PROJECTION_MSG_SEARCH_CODE;
  stHead.ulBodyLen = sizeof(ProjectionClientDiscoverBody);
  std::memcpy(aucMsg, &stHead, sizeof(stHead));
  std::strcpy(reinterpret_cast<char *>(aucMsg + sizeof(stHead)), "1234");
  ASSERT_EQ(0u, PLAX_MSG_AsynSend(aucMsg, sizeof(aucMsg), PROJECTION_PROCESS_QUEUE, 0,
                                  PROJECTION_PROCESS_QUEUE, 2, 3));
  // Message id 17 for module 0: logged and dropped without notification.
  ASSERT_EQ(0u, ProjectionClientPostInterfaceMsg(17, 0, 0, nullptr, 0));
  // A body length beyond the message is refused.
  stHead.ulBodyLen = 5000;
  std::memcpy(aucMsg, &stHead, sizeof(stHead));
  ASSERT_EQ(0u, PLAX_MSG_AsynSend(aucMsg, sizeof(aucMsg), PROJECTION_PROCESS_QUEUE, 0,
                                  PROJECTION_PROCESS_QUEUE, 0, 3));
  // Then a request whose outcome is known: the only notification that arrives.
  ASSERT_EQ(LUMORA_OK, LumoraDiscover("1234", nullptr, 0));
  const auto items = WaitFor(1);
  ASSERT_GE(items.size(), 1u);
  EXPECT_EQ(LUMORA_NOTIFY_ERROR, items[0].uiId);
  EXPECT_EQ(LUMORA_ERR_CODE_MALFORMED, items[0].uiParam1);
  EXPECT_EQ(1u, NotifyCapture::Instance().Settle().size());
}

// ---- Code search --------------------------------------------------------------------------

TEST_F(ClientTest, DiscoverDecodesLocallyAndNotifiesTheResult) {
  NotifyCapture::Instance().Reset(sizeof(LumoraDiscoverResult));
  ASSERT_EQ(LUMORA_OK, LumoraDiscover("BAAAAAAA", "", 0));
  auto items = WaitFor(1);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_CODE_RESOLVED, items[0].uiId);
  EXPECT_EQ(0u, items[0].uiParam1);
  ASSERT_EQ(sizeof(LumoraDiscoverResult), items[0].body.size());
  LumoraDiscoverResult stResult{};
  std::memcpy(&stResult, items[0].body.data(), sizeof(stResult));
  EXPECT_EQ(1u, stResult.addressNum);
  EXPECT_STREQ("128.178.187.222", stResult.address[0]);
  EXPECT_STREQ("000001", stResult.password);
  // The result, password included, does not stay behind once notified (a later request's
  // notification shows that the main thread is past it).
  NotifyCapture::Instance().Reset(sizeof(LumoraDiscoverResult));
  ASSERT_EQ(LUMORA_OK, LumoraDiscover("1234", nullptr, 0));
  ASSERT_EQ(1u, WaitFor(1).size());
  const ProjectionClientRkzMngr *pstRkz = ProjectionClientGetRkzMngr();
  ASSERT_NE(nullptr, pstRkz);
  const LumoraDiscoverResult stZero{};
  EXPECT_EQ(0, std::memcmp(&stZero, &pstRkz->stResult, sizeof(stZero)));

  // An 8-digit code: one candidate per local address, each ending in the code's octets.
  NotifyCapture::Instance().Reset(sizeof(LumoraDiscoverResult));
  ASSERT_EQ(LUMORA_OK, LumoraDiscover("97018922", nullptr, 0));
  items = WaitFor(1);
  ASSERT_EQ(1u, items.size());
  ASSERT_EQ(LUMORA_NOTIFY_CODE_RESOLVED, items[0].uiId);
  std::memcpy(&stResult, items[0].body.data(), sizeof(stResult));
  EXPECT_STREQ("101", stResult.password);
  for (uint32_t i = 0; i < stResult.addressNum; ++i) {
    const std::string strAddr = stResult.address[i];
    EXPECT_EQ(".42.100.200", strAddr.substr(strAddr.find('.'))) << strAddr;
  }
}

struct SearchFailCase {
  const char *pcName;
  const char *pcCode;
  const char *pcLookup;
  uint32_t uiStatus;
};

class SearchFailTest : public ClientTest, public ::testing::WithParamInterface<SearchFailCase> {};

TEST_P(SearchFailTest, NotifiesTheErrorWithoutBody) {
  ASSERT_EQ(LUMORA_OK, LumoraDiscover(GetParam().pcCode, GetParam().pcLookup, 443));
  const auto items = WaitFor(1);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_ERROR, items[0].uiId);
  EXPECT_EQ(GetParam().uiStatus, items[0].uiParam1);
  EXPECT_FALSE(items[0].bHasBody);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SearchFailTest,
    ::testing::Values(SearchFailCase{"SevenChars", "1234567", nullptr, LUMORA_ERR_CODE_MALFORMED},
                      SearchFailCase{"Mixed", "1234ABCD", nullptr, LUMORA_ERR_CODE_MALFORMED},
                      SearchFailCase{"LowerCase", "abcdefgh", "", LUMORA_ERR_CODE_MALFORMED},
                      SearchFailCase{"SixChars", "ABCDEF", nullptr, LUMORA_ERR_CODE_MALFORMED},
                      // With a lookup address the code is never decoded locally.
                      SearchFailCase{"LookupNotLocal", "ABCDEFGH", "127.0.0.250",
                                     LUMORA_ERR_SEARCH_CODE}),
    [](const ::testing::TestParamInfo<SearchFailCase> &info) { return info.param.pcName; });

// ---- Requests that need a connection -----------------------------------------------------

struct RequestCase {
  const char *pcName;
  std::function<uint32_t()> call;
  std::vector<std::pair<uint32_t, uint32_t>> notifications;  // (id, param1) in order
};

class RequestWithoutConnectionTest : public ClientTest,
                                     public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestWithoutConnectionTest, AnswersWithTheRequestsFailure) {
  ASSERT_EQ(LUMORA_OK, GetParam().call());
  const auto &expected = GetParam().notifications;
  WaitFor(expected.size());
  const auto items = NotifyCapture::Instance().Settle();
  ASSERT_EQ(expected.size(), items.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].first, items[i].uiId) << i;
    EXPECT_EQ(expected[i].second, items[i].uiParam1) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RequestWithoutConnectionTest,
    ::testing::Values(
        RequestCase{"Connect", [] { return LumoraConnect(4999, 1, kAddr, "010"); }, {{0, 1}}},
        RequestCase{"Disconnect", [] { return LumoraDisconnect(); }, {{3, 0}}},
        RequestCase{"Play", [] { return LumoraPlay(); }, {{0, 3}}},
        RequestCase{"Stop", [] { return LumoraStop(); }, {{0, 4}}},
        RequestCase{"ConferenceStatus", [] { return LumoraGetRemoteServiceStatus(); }, {{0, 5}}},
        RequestCase{"LatestVersion",
                    [] { return LumoraGetSdkLastestVersion(); },
                    {{19, PROJECTION_E_NO_SOCKET}, {0, 12}}},
        RequestCase{"MicMute", [] { return LumoraSetRemoteMicMute(1); }, {{0, 6}}},
        RequestCase{"CameraMute", [] { return LumoraSetRemoteCameraMute(7); }, {{0, 9}}},
        RequestCase{"SpeakerVolume", [] { return LumoraSetRemoteSpeakerVolume(21); }, {{0, 7}}},
        RequestCase{"SpeakerMute", [] { return LumoraSetRemoteSpeakerMute(0); }, {{0, 8}}},
        RequestCase{"LeaveConference", [] { return LumoraLeaveConference(); }, {{0, 10}}},
        RequestCase{"EndConference", [] { return LumoraEndConference(); }, {{0, 11}}},
        RequestCase{"MouseShapeNeedsFeature", [] { return LumoraSetMouseShape(253); }, {{0, 28}}},
        RequestCase{"MouseShapeReset", [] { return LumoraSetMouseShape(255); }, {}},
        RequestCase{"SharePresentationIsNeverNotified",
                    [] { return ProjectionClientPostInterfaceMsg(13, 0, 0, nullptr, 0); },
                    {}},
        RequestCase{"CloseIsNeverNotified",
                    [] { return ProjectionClientPostInterfaceMsg(14, 0, 0, nullptr, 0); },
                    {}}),
    [](const ::testing::TestParamInfo<RequestCase> &info) { return info.param.pcName; });

// ---- Notification bodies ------------------------------------------------------------------

struct ConfCase {
  const char *pcName;
  uint32_t (*pfnNotify)(const void *, uint32_t);
  std::vector<uint32_t> words;  // the receiver's body, little-endian words
  uint32_t uiLength;
  uint32_t uiRet;
  uint32_t uiId;
  uint32_t uiParam1;
  std::vector<uint32_t> bodyWords;  // expected leading words of the body; empty: no body
  uint32_t uiErrorInfoStatus;       // non-zero: the body is a LumoraErrorInfo with this status
};

constexpr uint32_t kNothingPosted = UINT32_MAX;  // ConfCase::uiId: accepted, nothing posted

class ConferenceNotifyTest : public ClientTest, public ::testing::WithParamInterface<ConfCase> {};

TEST_P(ConferenceNotifyTest, BuildsTheNotification) {
  const ConfCase &tc = GetParam();
  const size_t uiKeep =
      tc.uiErrorInfoStatus != 0 ? sizeof(LumoraErrorInfo) : tc.bodyWords.size() * 4;
  NotifyCapture::Instance().Reset(uiKeep);
  std::vector<uint8_t> body(tc.uiLength);
  for (size_t i = 0; i < tc.words.size() && i * 4 + 4 <= body.size(); ++i) {
    std::memcpy(&body[i * 4], &tc.words[i], 4);
  }
  ASSERT_EQ(tc.uiRet, tc.pfnNotify(body.data(), tc.uiLength));
  if (tc.uiRet != 0 || tc.uiId == kNothingPosted) {
    EXPECT_TRUE(NotifyCapture::Instance().Settle().empty());
    return;
  }
  const auto items = WaitFor(1);
  ASSERT_EQ(1u, items.size());
  EXPECT_EQ(tc.uiId, items[0].uiId);
  EXPECT_EQ(tc.uiParam1, items[0].uiParam1);
  if (tc.uiErrorInfoStatus != 0) {
    LumoraErrorInfo stInfo{};
    ASSERT_EQ(sizeof(stInfo), items[0].body.size());
    std::memcpy(&stInfo, items[0].body.data(), sizeof(stInfo));
    EXPECT_EQ(0u, stInfo.uiReserved);
    EXPECT_EQ('\0', stInfo.acText[0]);
    EXPECT_EQ(tc.uiErrorInfoStatus, stInfo.uiStatus);
    return;
  }
  ASSERT_EQ(!tc.bodyWords.empty(), items[0].bHasBody);
  for (size_t i = 0; i < tc.bodyWords.size(); ++i) {
    uint32_t uiWord = 0;
    std::memcpy(&uiWord, &items[0].body[i * 4], 4);
    EXPECT_EQ(tc.bodyWords[i], uiWord) << "word " << i;
  }
}

// 40003: u16 mic, u16 camera packed in word 0.
constexpr uint32_t MicCam(uint16_t mic, uint16_t cam) {
  return mic | (uint32_t(cam) << 16);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ConferenceNotifyTest,
    ::testing::Values(
        ConfCase{"QueryLong",
                 ProjectionClientNotifyConferenceQueryResult,
                 {MicCam(0, 1), 15, 0, 1, 1},
                 20,
                 0,
                 6,
                 0,
                 {1, 1, 15, 1, 1, 1},
                 0},
        ConfCase{"QueryShortHasNoBase",
                 ProjectionClientNotifyConferenceQueryResult,
                 {MicCam(1, 0), 3, 1, 0},
                 16,
                 0,
                 6,
                 0,
                 {0, 0, 3, 0, 0, 0},
                 0},
        ConfCase{"QueryEighteenBytes",
                 ProjectionClientNotifyConferenceQueryResult,
                 {},
                 18,
                 1,
                 0,
                 0,
                 {},
                 0},
        ConfCase{"SetResultVolumeFailed",
                 ProjectionClientNotifyConferenceSetResult,
                 {2, 0},
                 20,
                 0,
                 0,
                 LUMORA_ERR_SPEAKER_VOLUME,
                 {},
                 LUMORA_ERR_SPEAKER_VOLUME},
        ConfCase{"SetResultLeave",
                 ProjectionClientNotifyConferenceSetResult,
                 {3, 5},
                 20,
                 0,
                 11,
                 0,
                 {5},
                 0},
        ConfCase{"SetResultCamera",
                 ProjectionClientNotifyConferenceSetResult,
                 {1, 2},
                 20,
                 0,
                 10,
                 0,
                 {2},
                 0},
        ConfCase{"SetResultUnknownType",
                 ProjectionClientNotifyConferenceSetResult,
                 {6, 1},
                 20,
                 0,
                 0,
                 LUMORA_ERR_CONF_CTRL_UNKNOWN,
                 {},
                 LUMORA_ERR_CONF_CTRL_UNKNOWN},
        ConfCase{"SetResultUnknownTypeFailed",
                 ProjectionClientNotifyConferenceSetResult,
                 {9, 0},
                 20,
                 0,
                 0,
                 LUMORA_ERR_CONF_CTRL_UNKNOWN,
                 {},
                 LUMORA_ERR_CONF_CTRL_UNKNOWN},
        ConfCase{"SetResultShort",
                 ProjectionClientNotifyConferenceSetResult,
                 {0, 1},
                 16,
                 1,
                 0,
                 0,
                 {},
                 0},
        ConfCase{"UpdateMicOpen",
                 ProjectionClientNotifyConferenceUpdate,
                 {0, 0, 1},
                 20,
                 0,
                 13,
                 0,
                 {0},
                 0},
        ConfCase{"UpdateMicClosed",
                 ProjectionClientNotifyConferenceUpdate,
                 {0, 0, 0},
                 20,
                 0,
                 13,
                 0,
                 {1},
                 0},
        ConfCase{"UpdateMicTwo",
                 ProjectionClientNotifyConferenceUpdate,
                 {0, 0, 2},
                 20,
                 0,
                 13,
                 0,
                 {1},
                 0},
        ConfCase{"UpdateCamera",
                 ProjectionClientNotifyConferenceUpdate,
                 {1, 0, 3},
                 20,
                 0,
                 14,
                 0,
                 {1},
                 0},
        ConfCase{"UpdateVolume",
                 ProjectionClientNotifyConferenceUpdate,
                 {2, 0, 12},
                 20,
                 0,
                 15,
                 0,
                 {12},
                 0},
        ConfCase{"UpdateSpeaker",
                 ProjectionClientNotifyConferenceUpdate,
                 {4, 0, 1},
                 20,
                 0,
                 16,
                 0,
                 {0},
                 0},
        ConfCase{"UpdateChairman",
                 ProjectionClientNotifyConferenceUpdate,
                 {5, 0, 9},
                 20,
                 0,
                 17,
                 0,
                 {9},
                 0},
        // Leaving is a known control without an update notification: nothing is posted (an
        // error would read as the failure of a request the app has waiting).
        ConfCase{"UpdateLeaveHasNoNotification",
                 ProjectionClientNotifyConferenceUpdate,
                 {3, 0, 1},
                 20,
                 0,
                 kNothingPosted,
                 0,
                 {},
                 0},
        ConfCase{"UpdateUnknownType",
                 ProjectionClientNotifyConferenceUpdate,
                 {6, 0, 1},
                 20,
                 0,
                 0,
                 LUMORA_ERR_CONF_CTRL_UNKNOWN,
                 {},
                 LUMORA_ERR_CONF_CTRL_UNKNOWN},
        ConfCase{
            "UpdateLong", ProjectionClientNotifyConferenceUpdate, {0, 0, 1}, 24, 1, 0, 0, {}, 0}),
    [](const ::testing::TestParamInfo<ConfCase> &info) { return info.param.pcName; });

TEST_F(ClientTest, ConferenceStateIsNotifiedOnlyWhenItChanges) {
  NotifyCapture::Instance().Reset(sizeof(LumoraConfStateInfo));
  ASSERT_EQ(0u, ProjectionClientNotifyConferenceState(1, 0));
  ASSERT_EQ(0u, ProjectionClientNotifyConferenceState(5, 0));  // non-zero is 1: unchanged
  ASSERT_EQ(0u, ProjectionClientNotifyConferenceState(1, 1));
  const auto items = NotifyCapture::Instance().WaitFor(2);
  ASSERT_EQ(2u, NotifyCapture::Instance().Settle().size());
  LumoraConfStateInfo stState{};
  std::memcpy(&stState, items[1].body.data(), sizeof(stState));
  EXPECT_EQ(LUMORA_NOTIFY_CONF_STATE, items[1].uiId);
  EXPECT_EQ(1u, stState.udwConfstate);
  EXPECT_EQ(1u, stState.udwSendAuxState);
}

TEST_F(ClientTest, ShareRefusalsTokenAndVersionNotifications) {
  NotifyCapture::Instance().Reset(sizeof(LumoraErrorInfo));
  const std::vector<std::pair<uint32_t, uint32_t>> reasons = {
      {11, 21}, {12, 22}, {38, 23}, {39, 24}, {13, 21}};
  for (const auto &r : reasons)
    ASSERT_EQ(0u, ProjectionClientNotifyAuxResult(1, r.first));
  ASSERT_EQ(0u, ProjectionClientNotifyAuxResult(0, 12));  // accepted: nothing
  ASSERT_EQ(0u, ProjectionClientNotifyReqTokenResult(0));
  ASSERT_EQ(0u, ProjectionClientNotifyReqTokenResult(2002));
  auto items = WaitFor(reasons.size() + 1);
  ASSERT_EQ(reasons.size() + 1, items.size());
  for (size_t i = 0; i < reasons.size(); ++i) {
    EXPECT_EQ(0u, items[i].uiId);
    EXPECT_EQ(reasons[i].second, items[i].uiParam1);
  }
  EXPECT_EQ(LUMORA_ERR_SHARE_TOKEN, items.back().uiParam1);

  char acVersion[LUMORA_VERSION_TEXT_LEN] = "2.0.1";
  NotifyCapture::Instance().Reset(LUMORA_VERSION_TEXT_LEN);
  ASSERT_EQ(0u, ProjectionClientNotifyUpgradeInfo(0, acVersion, sizeof(acVersion)));
  ASSERT_EQ(0u, ProjectionClientNotifyUpgradeInfo(25, acVersion, sizeof(acVersion)));
  items = WaitFor(2);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_LATEST_VERSION, items[0].uiId);
  ASSERT_TRUE(items[0].bHasBody);
  EXPECT_EQ(0, std::memcmp(acVersion, items[0].body.data(), sizeof(acVersion)));
  EXPECT_EQ(25u, items[1].uiParam1);
  EXPECT_FALSE(items[1].bHasBody);
}

TEST_F(ClientTest, CertificateAndShareStatusNotifications) {
  NotifyCapture::Instance().Reset(sizeof(LumoraCertfileInfo));
  ProjectionClientCertfileInfo stCert{};
  ASSERT_EQ(0u, ProjectionClientNotifyVerifyCertfileIssuerInfo(&stCert));
  EXPECT_EQ(PROJECTION_E_MSG_TOO_LARGE, ProjectionClientNotifyVerifyCertfileIssuerInfo(nullptr));
  ASSERT_EQ(0u, ProjectionClientNotifyShareStatus(LUMORA_SERV_NO_CONNECTION, 2));
  const auto items = WaitFor(2);
  ASSERT_EQ(2u, items.size());
  EXPECT_EQ(LUMORA_NOTIFY_CERT_VERIFY_FAILED, items[0].uiId);
  EXPECT_EQ(std::vector<uint8_t>(sizeof(LumoraCertfileInfo), 0), items[0].body);
  EXPECT_EQ(LUMORA_NOTIFY_SHARE_STATUS, items[1].uiId);
  EXPECT_EQ(3u, items[1].uiParam1);
  EXPECT_EQ(2u, items[1].uiParam2);
  EXPECT_FALSE(items[1].bHasBody);
}

}  // namespace
