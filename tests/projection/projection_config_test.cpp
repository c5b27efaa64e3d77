// The configuration record and the saved share-policy file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <string>

#include <gtest/gtest.h>

#include "common/common_api.h"
#include "projection/projection_internal.h"

namespace {

// A fresh, empty working directory for each test; the configuration takes its policy directory
// from the working directory when it is created.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char acTemplate[] = "/tmp/lumora_cfg_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(acTemplate));
    m_dir = acTemplate;
    ASSERT_NE(nullptr, getcwd(m_acOldCwd, sizeof(m_acOldCwd)));
    ASSERT_EQ(0, chdir(m_dir.c_str()));
    ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgInit());
  }
  void TearDown() override {
    ProjectionClientCfgUninit();
    ASSERT_EQ(0, chdir(m_acOldCwd));
    std::remove((m_dir + "/" PROJECTION_POLICY_FILE_NAME).c_str());
    rmdir(m_dir.c_str());
  }
  void WritePolicy(const std::string &strText) {
    std::ofstream file(m_dir + "/" PROJECTION_POLICY_FILE_NAME, std::ios::binary | std::ios::trunc);
    file << strText;
  }
  static std::string Policy(const std::string &strQuality, const std::string &strAudio) {
    return "<GlobalCfgItem><SharePolicy><eShareQuaity>" + strQuality +
           "</eShareQuaity><bIsShareAudio>" + strAudio +
           "</bIsShareAudio></SharePolicy></GlobalCfgItem>";
  }

  std::string m_dir;
  char m_acOldCwd[1024] = {};
};

TEST_F(ConfigTest, DefaultsAfterStartUp) {
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_STREQ("appclient default", stCfg.acVelCltName);
  EXPECT_STREQ("3.1", stCfg.acVelCltVersion);
  EXPECT_STREQ("iPhone", stCfg.acDeviceType);
  EXPECT_STREQ("https", stCfg.acProtocol);
  EXPECT_STREQ("tcp", stCfg.acTransport);
  EXPECT_EQ(9000u, stCfg.udwConnTimeout);
  EXPECT_EQ(1u, stCfg.eShareQuaity);
  EXPECT_EQ(0u, stCfg.bIsShareAudio);
  EXPECT_EQ(0u, stCfg.isCompatibility);
  EXPECT_EQ(0u, stCfg.verifyMode);
  EXPECT_EQ(1080u, stCfg.audwScreenSize[0]);
  EXPECT_EQ(1920u, stCfg.audwScreenSize[1]);
  EXPECT_EQ(0u, stCfg.bPolicySetByApp);
  char acReal[1024] = {};
  ASSERT_NE(nullptr, realpath(m_dir.c_str(), acReal));
  EXPECT_STREQ(acReal, stCfg.acPolicyDir);
}

TEST(ConfigWithoutRecord, SettersReportTheMissingRecord) {
  ProjectionClientCfgUninit();
  const LumoraSharePolicy stPolicy{1, 1, 0};
  const LumoraAudioCapability stAudio{};
  const LumoraVideoCapability stVideo{};
  const LumoraTlsInfo stTls{};
  uint32_t auiPolicy[2] = {};
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionClientShareSetPolicyCfg(&stPolicy));
  EXPECT_EQ(PROJECTION_E_NO_CONFIG, ProjectionClientShareGetPolicyCfg(auiPolicy));
  EXPECT_EQ(PROJECTION_E_NO_CONFIG, ProjectionClientSetAudioCapabilityCfg(&stAudio));
  EXPECT_EQ(PROJECTION_E_NO_CONFIG, ProjectionClientSetVideoCapabilityCfg(&stVideo));
  EXPECT_EQ(PROJECTION_E_NO_CONFIG, ProjectionClientSetTransWindowCfg(0, 1));
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientShareSetTlsCfg(&stTls));
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientSetDisplayScreenCfg(1));
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionClientSetScreenInfoCfg(nullptr, nullptr));
  ProjectionClientGlbCfg stCfg{};
  EXPECT_EQ(PROJECTION_E_NO_CONFIG, ProjectionClientCfgRead(&stCfg));
}

TEST_F(ConfigTest, TlsTextThatDoesNotFitIsRefusedAndNothingStored) {
  LumoraTlsInfo stTls{};
  std::strcpy(stTls.caCertpath, "/etc/ca");
  std::strcpy(stTls.clientCertpath, "/etc/client");
  stTls.verifyMode = 1;
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientShareSetTlsCfg(&stTls));

  LumoraTlsInfo stBad = stTls;
  std::memset(stBad.clientCertpath, 'a', sizeof(stBad.clientCertpath));  // no terminator
  stBad.verifyMode = 0;
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientShareSetTlsCfg(&stBad));
  stBad = stTls;
  stBad.verifyMode = 4;
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientShareSetTlsCfg(&stBad));

  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_STREQ("/etc/ca", stCfg.caCertpath);
  EXPECT_STREQ("/etc/client", stCfg.acClientCertPath);
  EXPECT_EQ(1u, stCfg.verifyMode);
}

TEST_F(ConfigTest, CapabilityWordsAreStoredWhole) {
  const LumoraAudioCapability stAudio{{7, 0, 0xFFFFFFFFu, 2}};
  const LumoraVideoCapability stVideo{{3, -5, 0, 1}};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientSetAudioCapabilityCfg(&stAudio));
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientSetVideoCapabilityCfg(&stVideo));
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientSetAudioCapabilityCfg(nullptr));
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientSetVideoCapabilityCfg(nullptr));
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(0, std::memcmp(stCfg.auiAudioCaps, stAudio.auiValue, sizeof(stAudio.auiValue)));
  EXPECT_EQ(0, std::memcmp(stCfg.aiVideoCaps, stVideo.aiValue, sizeof(stVideo.aiValue)));
}

TEST_F(ConfigTest, ScreenInfoNullAreaStoresZeroPair) {
  const uint32_t auiFirst[2] = {720, 1280};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientSetScreenInfoCfg(auiFirst, nullptr));
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(720u, stCfg.audwScreenSize[0]);
  EXPECT_EQ(1280u, stCfg.audwScreenSize[1]);
  EXPECT_EQ(0u, stCfg.audwScreenPair2[0]);
  EXPECT_EQ(0u, stCfg.audwScreenPair2[1]);
}

TEST_F(ConfigTest, SdkVersionNeedsSixteenBytes) {
  char acVersion[16] = {};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientGetSdkVersionCfg(acVersion, sizeof(acVersion)));
  EXPECT_STREQ("LumoraSDK 1.0.0", acVersion);
  char acShort[15];
  std::memset(acShort, 'x', sizeof(acShort));
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR,
            ProjectionClientGetSdkVersionCfg(acShort, sizeof(acShort)));
  EXPECT_EQ('\0', acShort[0]);
}

// ---- The policy file's text ------------------------------------------------------------

struct PolicyTextCase {
  const char *pcName;
  std::string text;
  uint32_t uiRet;
  uint32_t bHasQuality;
  uint32_t uiQuality;
  uint32_t uiAudio;
};

class PolicyTextTest : public ::testing::TestWithParam<PolicyTextCase> {};

TEST_P(PolicyTextTest, ReadsOrRefuses) {
  const PolicyTextCase &tc = GetParam();
  ProjectionClientSharePolicyFile stOut{9, 9, 9};
  ASSERT_EQ(tc.uiRet, ProjectionClientParseSharePolicy(tc.text.data(), tc.text.size(), &stOut));
  if (tc.uiRet != PROJECTION_E_OK) {
    EXPECT_EQ(9u, stOut.eShareQuaity);  // nothing taken from a refused file
    return;
  }
  EXPECT_EQ(tc.bHasQuality, stOut.bHasQuality);
  if (tc.bHasQuality != 0) {
    EXPECT_EQ(tc.uiQuality, stOut.eShareQuaity);
  }
  EXPECT_EQ(tc.uiAudio, stOut.bIsShareAudio);
}

std::string PolicyDoc(const std::string &strInner) {
  return "<GlobalCfgItem><SharePolicy>" + strInner + "</SharePolicy></GlobalCfgItem>";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PolicyTextTest,
    ::testing::Values(
        PolicyTextCase{"Decimal",
                       PolicyDoc("<eShareQuaity>1</eShareQuaity><bIsShareAudio>0</bIsShareAudio>"),
                       0, 1, 1, 0},
        PolicyTextCase{
            "Hexadecimal",
            PolicyDoc("<eShareQuaity>0x2</eShareQuaity><bIsShareAudio>1</bIsShareAudio>"), 0, 1, 2,
            1},
        PolicyTextCase{"Octal",
                       PolicyDoc("<eShareQuaity>02</eShareQuaity><bIsShareAudio>1</bIsShareAudio>"),
                       0, 1, 2, 1},
        PolicyTextCase{
            "AnyTextButZeroIsSound",
            PolicyDoc("<eShareQuaity>0</eShareQuaity><bIsShareAudio>false</bIsShareAudio>"), 0, 1,
            0, 1},
        PolicyTextCase{"NoQualityKeepsConfigured", PolicyDoc("<bIsShareAudio>0</bIsShareAudio>"), 0,
                       0, 0, 0},
        PolicyTextCase{"QualityOutOfRange",
                       PolicyDoc("<eShareQuaity>7</eShareQuaity><bIsShareAudio>1</bIsShareAudio>"),
                       PROJECTION_E_FAILED, 0, 0, 0},
        PolicyTextCase{"QualityNegative",
                       PolicyDoc("<eShareQuaity>-1</eShareQuaity><bIsShareAudio>1</bIsShareAudio>"),
                       PROJECTION_E_FAILED, 0, 0, 0},
        PolicyTextCase{
            "QualityNotANumber",
            PolicyDoc("<eShareQuaity>high</eShareQuaity><bIsShareAudio>1</bIsShareAudio>"),
            PROJECTION_E_FAILED, 0, 0, 0},
        PolicyTextCase{"NoSoundElement", PolicyDoc("<eShareQuaity>2</eShareQuaity>"),
                       PROJECTION_E_FAILED, 0, 0, 0},
        PolicyTextCase{"SoundWithoutValue",
                       PolicyDoc("<eShareQuaity>2</eShareQuaity><bIsShareAudio></bIsShareAudio>"),
                       PROJECTION_E_XML_NO_VALUE, 0, 0, 0},
        PolicyTextCase{"WrongRoot",
                       "<Other><SharePolicy><bIsShareAudio>1</bIsShareAudio></SharePolicy></Other>",
                       PROJECTION_E_FAILED, 0, 0, 0},
        PolicyTextCase{"Malformed", "<GlobalCfgItem><SharePolicy>", JEV_XML_ERR_SYNTAX, 0, 0, 0},
        PolicyTextCase{
            "EntityRefused",
            "<!DOCTYPE d [<!ENTITY e \"1\">]>" +
                PolicyDoc("<eShareQuaity>&e;</eShareQuaity><bIsShareAudio>1</bIsShareAudio>"),
            JEV_XML_ERR_REFUSED, 0, 0, 0}),
    [](const ::testing::TestParamInfo<PolicyTextCase> &info) { return info.param.pcName; });

TEST(PolicyText, StopsAtTheGivenLength) {
  const std::string strText =
      PolicyDoc("<eShareQuaity>1</eShareQuaity><bIsShareAudio>1</bIsShareAudio>");
  ProjectionClientSharePolicyFile stOut{};
  // Cut before the end: the text is no longer well-formed.
  EXPECT_EQ(JEV_XML_ERR_SYNTAX,
            ProjectionClientParseSharePolicy(strText.data(), strText.size() - 3, &stOut));
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionClientParseSharePolicy(nullptr, 0, &stOut));
}

// ---- The policy file and the getter's rule ----------------------------------------------

TEST_F(ConfigTest, FileReaderRefusesRelativeMissingAndOversizedFiles) {
  ProjectionClientSharePolicyFile stOut{};
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR,
            ProjectionClientReadXmlfile(PROJECTION_POLICY_FILE_NAME, &stOut));
  const std::string strPath = m_dir + "/" PROJECTION_POLICY_FILE_NAME;
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionClientReadXmlfile(strPath.c_str(), &stOut));
  WritePolicy(Policy("2", "1") + std::string(PROJECTION_POLICY_FILE_MAX, ' '));
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionClientReadXmlfile(strPath.c_str(), &stOut));
  WritePolicy(Policy("2", "1"));
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientReadXmlfile(strPath.c_str(), &stOut));
  EXPECT_EQ(2u, stOut.eShareQuaity);
  EXPECT_EQ(1u, stOut.bIsShareAudio);
}

TEST_F(ConfigTest, GetterWithoutFileFailsAndKeepsThePolicy) {
  uint32_t auiPolicy[2] = {7, 7};
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionClientShareGetPolicyCfg(auiPolicy));
  EXPECT_EQ(7u, auiPolicy[0]);
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(1u, stCfg.eShareQuaity);
  EXPECT_EQ(0u, stCfg.bIsShareAudio);
}

TEST_F(ConfigTest, GetterTakesAValidFileWhileTheAppSetNone) {
  WritePolicy(Policy("2", "1"));
  uint32_t auiPolicy[2] = {};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientShareGetPolicyCfg(auiPolicy));
  EXPECT_EQ(2u, auiPolicy[0]);
  EXPECT_EQ(1u, auiPolicy[1]);
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(1u, stCfg.bIsShareAudio);  // sound is then shared

  // A file that turned invalid changes nothing.
  WritePolicy(Policy("7", "0"));
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionClientShareGetPolicyCfg(auiPolicy));
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(2u, stCfg.eShareQuaity);
  EXPECT_EQ(1u, stCfg.bIsShareAudio);
}

TEST_F(ConfigTest, GetterNeverOverwritesWhatTheAppSet) {
  WritePolicy(Policy("2", "1"));
  const LumoraSharePolicy stPolicy{0, 0, 1};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientShareSetPolicyCfg(&stPolicy));
  uint32_t auiPolicy[2] = {9, 9};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientShareGetPolicyCfg(auiPolicy));
  EXPECT_EQ(0u, auiPolicy[0]);
  EXPECT_EQ(0u, auiPolicy[1]);
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(0u, stCfg.eShareQuaity);
  EXPECT_EQ(1u, stCfg.isCompatibility);
}

TEST_F(ConfigTest, FileWithoutQualityKeepsTheConfiguredQuality) {
  WritePolicy(PolicyDoc("<bIsShareAudio>1</bIsShareAudio>"));
  uint32_t auiPolicy[2] = {};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientShareGetPolicyCfg(auiPolicy));
  EXPECT_EQ(1u, auiPolicy[0]);
  EXPECT_EQ(1u, auiPolicy[1]);
}

// Something other than a regular file under the policy file's name: a FIFO nobody writes (which
// would stall a reader that waits for a writer), a link to a valid policy, a directory. Each is
// refused at once and the policy stays as it was.
enum class PolicyPathKind { kFifo, kSymlinkToValidFile, kDirectory };

class PolicyPathTest : public ConfigTest, public ::testing::WithParamInterface<PolicyPathKind> {
 protected:
  void TearDown() override {
    std::remove((m_dir + "/real_policy.xml").c_str());
    rmdir((m_dir + "/" PROJECTION_POLICY_FILE_NAME).c_str());
    ConfigTest::TearDown();
  }
};

TEST_P(PolicyPathTest, IsRefusedWithoutBlocking) {
  const std::string strPath = m_dir + "/" PROJECTION_POLICY_FILE_NAME;
  switch (GetParam()) {
    case PolicyPathKind::kFifo:
      ASSERT_EQ(0, mkfifo(strPath.c_str(), 0600));
      break;
    case PolicyPathKind::kSymlinkToValidFile: {
      std::ofstream file(m_dir + "/real_policy.xml");
      file << Policy("2", "1");
      file.close();
      ASSERT_EQ(0, symlink((m_dir + "/real_policy.xml").c_str(), strPath.c_str()));
      break;
    }
    case PolicyPathKind::kDirectory:
      ASSERT_EQ(0, mkdir(strPath.c_str(), 0700));
      break;
  }
  uint32_t auiPolicy[2] = {7, 7};
  auto result = std::async(std::launch::async,
                           [&auiPolicy] { return ProjectionClientShareGetPolicyCfg(auiPolicy); });
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Release a reader stuck on the FIFO so that the test can end, then fail.
    const int iFd = open(strPath.c_str(), O_WRONLY | O_NONBLOCK);
    if (iFd >= 0) close(iFd);
    (void)result.get();
    FAIL() << "the getter blocked on the policy path";
  }
  EXPECT_EQ(PROJECTION_E_FAILED, result.get());
  EXPECT_EQ(7u, auiPolicy[0]);
  ProjectionClientGlbCfg stCfg{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionClientCfgRead(&stCfg));
  EXPECT_EQ(1u, stCfg.eShareQuaity);
  EXPECT_EQ(0u, stCfg.bIsShareAudio);
}

std::string PolicyPathName(const ::testing::TestParamInfo<PolicyPathKind> &info) {
  switch (info.param) {
    case PolicyPathKind::kFifo:
      return "Fifo";
    case PolicyPathKind::kSymlinkToValidFile:
      return "SymlinkToValidFile";
    case PolicyPathKind::kDirectory:
      return "Directory";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kinds, PolicyPathTest,
                         ::testing::Values(PolicyPathKind::kFifo,
                                           PolicyPathKind::kSymlinkToValidFile,
                                           PolicyPathKind::kDirectory),
                         PolicyPathName);

}  // namespace
