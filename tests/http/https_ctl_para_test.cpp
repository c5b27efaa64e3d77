// TLS parameter objects: the setters' codes on fresh and finalised objects, and finalisation
// against real CA files made by the openssl command.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "http/jev_http.h"
#include "http_test_support.h"

namespace {

using http_test::Certificates;
using http_test::TempDir;

// The test directory, known once the suite has set it up.
std::string g_root;
std::string Dir(const std::string &name) {
  return g_root + "/" + name;
}

int AcceptAll(int, void *) {
  return 1;
}

// The suites the projection client asks for, in OpenSSL's 32-bit form.
const int kClientSuites[] = {0x0300C030, 0x0300C02F, 0x0300C02C,
                             0x0300C02B, 0x0300009E, 0x0300009F};

class HttpsParaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_pDir = new TempDir();
    s_pCerts = new Certificates(*s_pDir);
    g_root = s_pDir->Path();
    http_test::Run("mkdir -p '" + s_pDir->File("garbage") + "'");
    std::ofstream(s_pDir->File("garbage/broken.pem")) << "not a certificate\n";
    std::ofstream(s_pDir->File("garbage/notes.txt")) << "ignored\n";
    // More CA files than are taken: only the first ten of the listing are used.
    http_test::Run("mkdir -p '" + s_pDir->File("many") + "'");
    for (int i = 0; i < 12; ++i) {
      http_test::Run("cp '" + s_pCerts->CaDir() + "/ca.pem' '" +
                     s_pDir->File("many/ca" + std::to_string(i) + ".pem") + "'");
    }
  }
  static void TearDownTestSuite() {
    delete s_pCerts;
    delete s_pDir;
  }
  void SetUp() override {
    ASSERT_TRUE(s_pCerts->bOk);
    ASSERT_EQ(JEV_HTTPS_Init(), JEV_HTTP_OK);
  }
  void TearDown() override {
    for (JEV_HTTPS_CtlPara *p : m_paras)
      EXPECT_EQ(JEV_HTTPS_DestroyCtlPara(p), JEV_HTTP_OK);
  }
  JEV_HTTPS_CtlPara *NewPara() {
    JEV_HTTPS_CtlPara *p = nullptr;
    EXPECT_EQ(JEV_HTTPS_CreateCtlPara(&p), JEV_HTTP_OK);
    m_paras.push_back(p);
    return p;
  }

  static TempDir *s_pDir;
  static Certificates *s_pCerts;
  std::vector<JEV_HTTPS_CtlPara *> m_paras;
};
TempDir *HttpsParaTest::s_pDir = nullptr;
Certificates *HttpsParaTest::s_pCerts = nullptr;

struct SetterCase {
  const char *pcName;
  std::function<uint32_t(JEV_HTTPS_CtlPara *)> call;
  uint32_t uiOnFresh;      // on a new object
  uint32_t uiOnFinalised;  // on a finalised one
};

const std::vector<int> kTooManySuites(JEV_HTTPS_MAX_CIPHERS + 1, 0x0300C02F);
const int kUnmarkedSuite[] = {0x0000C02F};

const SetterCase kSetterCases[] = {
    {"VersionTls12", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x10); },
     JEV_HTTP_OK, JEV_HTTPS_ERR_FINALISED},
    // TLS 1.0 and 1.1 cannot complete a handshake under OpenSSL's default security level:
    // refused alone and beside TLS 1.2.
    {"VersionTls10", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x04); },
     JEV_HTTPS_ERR_VERSION, JEV_HTTPS_ERR_FINALISED},
    {"VersionTls11", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x08); },
     JEV_HTTPS_ERR_VERSION, JEV_HTTPS_ERR_FINALISED},
    {"VersionTls11And12", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x18); },
     JEV_HTTPS_ERR_VERSION, JEV_HTTPS_ERR_FINALISED},
    {"VersionTls10To12", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x1C); },
     JEV_HTTPS_ERR_VERSION, JEV_HTTPS_ERR_FINALISED},
    {"VersionNone", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"VersionSsl3Bit", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x12); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"VersionUnknownHighBit", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x30); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"VersionGap", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetSslVersion(p, 0x14); },
     JEV_HTTPS_ERR_VERSION, JEV_HTTPS_ERR_FINALISED},
    {"ModeVerify", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetVerifyMode(p, 1); }, JEV_HTTP_OK,
     JEV_HTTPS_ERR_FINALISED},
    {"ModeTwo", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetVerifyMode(p, 2); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"ModeNegative", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetVerifyMode(p, -1); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"Callback", [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetVerifyCallBackEx(p, AcceptAll); },
     JEV_HTTP_OK, JEV_HTTPS_ERR_FINALISED},
    {"CiphersClientList",
     [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetCipherList(p, kClientSuites, 6, nullptr); },
     JEV_HTTP_OK, JEV_HTTPS_ERR_FINALISED},
    {"CiphersCountZero",
     [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetCipherList(p, nullptr, 0, nullptr); },
     JEV_HTTP_OK, JEV_HTTPS_ERR_FINALISED},
    {"CiphersNullWithCount",
     [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetCipherList(p, nullptr, 2, nullptr); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"CiphersWithoutMark",
     [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetCipherList(p, kUnmarkedSuite, 1, nullptr); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"CiphersTooMany",
     [](JEV_HTTPS_CtlPara *p) {
       return JEV_HTTPS_SetCipherList(p, kTooManySuites.data(),
                                      static_cast<uint32_t>(kTooManySuites.size()), nullptr);
     },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"CiphersDhPathTooLong",
     [](JEV_HTTPS_CtlPara *p) {
       const std::string path(JEV_HTTPS_MAX_PATH_LEN + 1, 'd');
       return JEV_HTTPS_SetCipherList(p, kClientSuites, 6, path.c_str());
     },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_FINALISED},
    {"CaDirNull",
     [](JEV_HTTPS_CtlPara *p) { return JEV_HTTPS_SetTrustCaFileListInDir(p, nullptr); },
     JEV_HTTPS_ERR_PARA, JEV_HTTPS_ERR_PARA},
    {"CaDirMissing",
     [](JEV_HTTPS_CtlPara *p) {
       return JEV_HTTPS_SetTrustCaFileListInDir(p, Dir("no-such-dir").c_str());
     },
     JEV_HTTPS_ERR_DIR_UNREADABLE, JEV_HTTPS_ERR_FINALISED},
    {"CaDirWithoutPem",
     [](JEV_HTTPS_CtlPara *p) {
       return JEV_HTTPS_SetTrustCaFileListInDir(p, Dir("empty").c_str());
     },
     JEV_HTTPS_ERR_CA_LIST_REFUSED, JEV_HTTPS_ERR_FINALISED},
    {"CaDirUpperCasePem",
     [](JEV_HTTPS_CtlPara *p) {
       return JEV_HTTPS_SetTrustCaFileListInDir(p, Dir("wrongca").c_str());
     },
     JEV_HTTP_OK, JEV_HTTPS_ERR_FINALISED},
    {"CaDirOverTenFiles",
     [](JEV_HTTPS_CtlPara *p) {
       const uint32_t uiRc = JEV_HTTPS_SetTrustCaFileListInDir(p, Dir("many").c_str());
       return uiRc != JEV_HTTP_OK ? uiRc : JEV_HTTPS_FinalCtlPara(p);
     },
     JEV_HTTP_OK, JEV_HTTPS_ERR_FINALISED},
};

class HttpsParaSetter : public HttpsParaTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(HttpsParaSetter, CodesOnFreshAndFinalisedObjects) {
  const SetterCase &c = GetParam();
  EXPECT_EQ(c.call(NewPara()), c.uiOnFresh);
  JEV_HTTPS_CtlPara *pFinal = NewPara();
  ASSERT_EQ(JEV_HTTPS_FinalCtlPara(pFinal), JEV_HTTP_OK);
  EXPECT_EQ(c.call(pFinal), c.uiOnFinalised);
  EXPECT_EQ(c.call(nullptr), JEV_HTTPS_ERR_PARA);
}

INSTANTIATE_TEST_SUITE_P(Cases, HttpsParaSetter, ::testing::ValuesIn(kSetterCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST_F(HttpsParaTest, HandshakeTimeOutRange) {
  const struct {
    uint32_t uiSeconds;
    uint32_t uiExpected;
  } kCases[] = {{0, JEV_HTTPS_ERR_PARA},  {2, JEV_HTTPS_ERR_PARA},
                {3, JEV_HTTP_OK},         {60, JEV_HTTP_OK},
                {61, JEV_HTTPS_ERR_PARA}, {0xFFFFFFFFu, JEV_HTTPS_ERR_PARA}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiSeconds);
    EXPECT_EQ(JEV_HTTPS_SetSslShakeHandTimeOut(c.uiSeconds), c.uiExpected);
  }
  EXPECT_EQ(JEV_HTTPS_SetSslShakeHandTimeOut(JEV_HTTPS_HANDSHAKE_TIMEOUT_DEFAULT), JEV_HTTP_OK);
}

TEST_F(HttpsParaTest, VerificationFailsClosedWithoutUsableCa) {
  // Mode 1 and no CA list at all.
  JEV_HTTPS_CtlPara *pNoList = NewPara();
  ASSERT_EQ(JEV_HTTPS_SetVerifyMode(pNoList, 1), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(pNoList), JEV_HTTPS_ERR_NO_CA);

  // A "pem" file that holds no certificate: listed, but nothing loads.
  JEV_HTTPS_CtlPara *pBroken = NewPara();
  ASSERT_EQ(JEV_HTTPS_SetTrustCaFileListInDir(pBroken, s_pDir->File("garbage").c_str()),
            JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(pBroken), JEV_HTTPS_ERR_NO_CA);
  // A failed finalisation leaves the object open to change.
  ASSERT_EQ(JEV_HTTPS_SetVerifyMode(pBroken, 0), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(pBroken), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(pBroken), JEV_HTTPS_ERR_FINALISED);

  JEV_HTTPS_CtlPara *pGood = NewPara();
  ASSERT_EQ(JEV_HTTPS_SetTrustCaFileListInDir(pGood, s_pCerts->CaDir().c_str()), JEV_HTTP_OK);
  ASSERT_EQ(JEV_HTTPS_SetCipherList(pGood, kClientSuites, 6, nullptr), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(pGood), JEV_HTTP_OK);
}

TEST_F(HttpsParaTest, UnknownCipherSuitesRefusedAtFinalisation) {
  const int kUnknown[] = {0x0300FFFF, 0x0300FFFE};
  JEV_HTTPS_CtlPara *p = NewPara();
  ASSERT_EQ(JEV_HTTPS_SetCipherList(p, kUnknown, 2, nullptr), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(p), JEV_HTTPS_ERR_CIPHER);
  // One known suite among unknown ones is enough.
  const int kMixed[] = {0x0300FFFF, 0x0300C02F};
  ASSERT_EQ(JEV_HTTPS_SetCipherList(p, kMixed, 2, nullptr), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_FinalCtlPara(p), JEV_HTTP_OK);
}

TEST_F(HttpsParaTest, DestroyedObjectIsUnknown) {
  JEV_HTTPS_CtlPara *p = nullptr;
  ASSERT_EQ(JEV_HTTPS_CreateCtlPara(&p), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_DestroyCtlPara(p), JEV_HTTP_OK);
  EXPECT_EQ(JEV_HTTPS_DestroyCtlPara(p), JEV_HTTPS_ERR_PARA);
  EXPECT_EQ(JEV_HTTPS_SetVerifyMode(p, 0), JEV_HTTPS_ERR_PARA);
  EXPECT_EQ(JEV_HTTPS_DestroyCtlPara(nullptr), JEV_HTTPS_ERR_PARA);
  EXPECT_EQ(JEV_HTTPS_CreateCtlPara(nullptr), JEV_HTTPS_ERR_PARA);
  EXPECT_EQ(JEV_HTTPS_Uninit(), JEV_HTTP_OK);
}

}  // namespace
