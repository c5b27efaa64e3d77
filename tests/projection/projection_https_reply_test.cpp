// The readers of the receiver's JSON replies and of the lookup service's reply, fed with texts
// written from the documented reply layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "projection/https/projection_https_internal.h"

namespace {

std::string Repeat(char c, size_t n) {
  return std::string(n, c);
}

struct SessionCase {
  const char *pcName;
  std::string strText;
  uint32_t bGood;
  uint32_t uiCode;
  const char *pcSessionId;
  uint32_t uiAesMode;
  uint32_t uiSupportRemote;
  uint32_t uiStandEncrypt;
};

const SessionCase kSessionCases[] = {
    {"GoodWithNumberMode",
     R"({"success":1,"sessionID":"abc","AES-MODE":1,"useStandEncrypt":1,"supportRemote":0})", 1, 0,
     "abc", 1, 0, 1},
    {"ModeAsNumericText", R"({"success":1,"sessionID":"abc","AES-MODE":"1"})", 1, 0, "abc", 1, 1,
     0},
    {"ModeAbsentIsCbc", R"({"success":1,"sessionID":"abc"})", 1, 0, "abc", 0, 1, 0},
    {"ModeNotANumber", R"({"success":1,"sessionID":"abc","AES-MODE":"ofb"})", 1, 0, "abc", 0, 1, 0},
    {"NegativeNumberIgnored", R"({"success":1,"sessionID":"abc","useStandEncrypt":-1})", 1, 0,
     "abc", 0, 1, 0},
    {"Busy", R"({"success":0,"exception":{"id":4,"code":4}})", 0, 4, "", 0, 1, 0},
    {"Denied", R"({"success":0,"exception":{"id":0,"code":0}})", 0, 13, "", 0, 1, 0},
    {"Upgrading", R"({"success":0,"exception":{"id":1}})", 0, 6, "", 0, 1, 0},
    {"Locked", R"({"success":0,"exception":{"id":14}})", 0, 14, "", 0, 1, 0},
    {"UnknownException", R"({"success":0,"exception":{"id":2}})", 0, 0, "", 0, 1, 0},
    {"ErrorIdIsTheCode", R"({"success":0,"error":{"id":7,"code":7}})", 0, 7, "", 0, 1, 0},
    {"NoSessionId", R"({"success":1})", 0, 2, "", 0, 1, 0},
    {"EmptySessionId", R"({"success":1,"sessionID":""})", 0, 2, "", 0, 1, 0},
    {"SessionId64", "{\"success\":1,\"sessionID\":\"" + Repeat('s', 64) + "\"}", 1, 0, nullptr, 0,
     1, 0},
    {"SessionId65", "{\"success\":1,\"sessionID\":\"" + Repeat('s', 65) + "\"}", 0, 2, "", 0, 1, 0},
    // A key text inside another value is no field.
    {"SessionIdInsideAValue", R"({"success":1,"note":"\"sessionID\":\"evil\""})", 0, 2, "", 0, 1,
     0},
    // A receiver that nests its fields: each key wherever it first stands in the text.
    {"NestedFields",
     R"({"success":1,"data":{"sessionID":"deep","AES-MODE":1,"useStandEncrypt":1,)"
     R"("supportRemote":0}})",
     1, 0, "deep", 1, 0, 1},
    {"FirstInTextOrderWins", R"({"success":1,"data":{"sessionID":"first"},"sessionID":"second"})",
     1, 0, "first", 0, 1, 0},
    {"RepeatedKeyKeepsItsFirstValue", R"({"success":1,"sessionID":"one","sessionID":"two"})", 1, 0,
     "one", 0, 1, 0},
    {"NestedInAnArray", R"({"success":1,"data":[{"sessionID":"inlist"}]})", 1, 0, "inlist", 0, 1,
     0},
    {"NestedInsideAValueIsNoField", R"({"success":1,"data":{"note":"{\"sessionID\":\"evil\"}"}})",
     0, 2, "", 0, 1, 0},
    {"NestedBusy", R"({"success":0,"data":{"exception":{"id":4,"code":4}}})", 0, 4, "", 0, 1, 0},
    {"SessionIdWithNul", R"({"success":1,"sessionID":"a\u0000b"})", 0, 2, "", 0, 1, 0},
    {"NotJson", "success=1&sessionID=abc", 0, 0, "", 0, 1, 0},
    {"TrailingGarbage", R"({"success":1,"sessionID":"abc"} x)", 0, 0, "", 0, 1, 0},
    {"Empty", "", 0, 0, "", 0, 1, 0},
};

class SessionReply : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionReply, ReadsVerdictAndFields) {
  const SessionCase &c = GetParam();
  ProjectionClientSessionReply stReply{};
  ASSERT_EQ(ProjectionClientReadSessionReply(c.strText.data(), c.strText.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bGood, c.bGood);
  EXPECT_EQ(stReply.uiHandshakeCode, c.uiCode);
  if (c.pcSessionId != nullptr) {
    EXPECT_STREQ(stReply.acSessionId, c.pcSessionId);
  }
  if (c.bGood == 1) {
    EXPECT_EQ(stReply.uiAesMode, c.uiAesMode);
    EXPECT_EQ(stReply.uiSupportRemote, c.uiSupportRemote);
    EXPECT_EQ(stReply.uiUseStandEncrypt, c.uiStandEncrypt);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionReply, ::testing::ValuesIn(kSessionCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(SessionReplySiteName, NewStyleDecodesBase64OldStyleReadsTheEmbeddedObject) {
  ProjectionClientSessionReply stReply{};
  // "Room 7" in base64.
  const std::string strNew =
      R"({"success":1,"sessionID":"a","version":"2","sitenameBase64":"Um9vbSA3"})";
  ASSERT_EQ(ProjectionClientReadSessionReply(strNew.data(), strNew.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bHasSiteName, 1u);
  EXPECT_STREQ(stReply.acSiteName, "Room 7");

  const std::string strOld = R"({"success":1,"sessionID":"a","info":"{\"sitename\":\"Hall\"}"})";
  ASSERT_EQ(ProjectionClientReadSessionReply(strOld.data(), strOld.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bHasSiteName, 1u);
  EXPECT_STREQ(stReply.acSiteName, "Hall");

  const std::string strNone = R"({"success":1,"sessionID":"a"})";
  ASSERT_EQ(ProjectionClientReadSessionReply(strNone.data(), strNone.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bHasSiteName, 0u);
}

TEST(PasswordReply, GrantRefusalAndRetryCount) {
  ProjectionClientPasswordReply stReply{};
  const std::string strGood = R"({"success":1})";
  ASSERT_EQ(ProjectionClientReadPasswordReply(strGood.data(), strGood.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bGood, 1u);

  const std::string strRefused = R"({"success":0,"error":{"id":3,"code":3},"params":["2"]})";
  ASSERT_EQ(ProjectionClientReadPasswordReply(strRefused.data(), strRefused.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bGood, 0u);
  EXPECT_EQ(stReply.uiErrorId, 3u);
  EXPECT_EQ(stReply.uiRetryCount, 2u);

  const std::string strNoParams = R"({"success":0,"error":{"id":3}})";
  ASSERT_EQ(ProjectionClientReadPasswordReply(strNoParams.data(), strNoParams.size(), &stReply),
            0u);
  EXPECT_EQ(stReply.uiRetryCount, PROJECTION_RETRY_ABSENT);

  const std::string strNested =
      R"({"success":0,"data":{"error":{"id":3,"code":3},"params":["1"]}})";
  ASSERT_EQ(ProjectionClientReadPasswordReply(strNested.data(), strNested.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bGood, 0u);
  EXPECT_EQ(stReply.uiErrorId, 3u);
  EXPECT_EQ(stReply.uiRetryCount, 1u);
}

TEST(AuthReplyFields, NestedGrantCarriesTheIssuedValues) {
  const std::string strText =
      R"({"success":1,"data":{"auth":1,"reason":0,"retrycount":5,"transmitID":"tx",)"
      R"("controlID":"cx","key":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",)"
      R"("IV":"AAECAwQFBgcICQoLDA0ODw==","serial":7,"newSessionID":"nx"}})";
  ProjectionClientAuthReply stReply{};
  ASSERT_EQ(ProjectionClientReadAuthReply(strText.data(), strText.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bDecided, 1u);
  EXPECT_EQ(stReply.uiAuth, 1u);
  EXPECT_EQ(stReply.uiBadFields, 0u);
  EXPECT_EQ(stReply.uiSerial, 7u);
  EXPECT_EQ(stReply.uiRetryCount, 5u);
  EXPECT_STREQ(stReply.acTransmitId, "tx");
  EXPECT_STREQ(stReply.acControlId, "cx");
  EXPECT_STREQ(stReply.acNewSessionId, "nx");
}

std::string GrantWith(const std::string &strKey) {
  return R"({"auth":1,"reason":0,"transmitID":"t1","controlID":"c1","key":")" + strKey +
         R"(","IV":"AAECAwQFBgcICQoLDA0ODw==","serial":77,"newSessionID":"n1"})";
}

struct AuthCase {
  const char *pcName;
  std::string strText;
  uint32_t bDecided;
  uint32_t uiBadFields;
};

const AuthCase kAuthCases[] = {
    {"Undecided", R"({"success":1})", 0, 0},
    {"AuthAsText", R"({"auth":"0","reason":3})", 1,
     PROJECTION_AUTH_TRANSMIT_ID | PROJECTION_AUTH_CONTROL_ID | PROJECTION_AUTH_KEY |
         PROJECTION_AUTH_IV | PROJECTION_AUTH_SERIAL | PROJECTION_AUTH_NEW_SESSION_ID},
    {"FullGrant", GrantWith("k"), 1, 0},
    {"Key63", GrantWith(Repeat('k', 63)), 1, 0},
    {"Key64", GrantWith(Repeat('k', 64)), 1, PROJECTION_AUTH_KEY},
    // The fields nested one level down, as an independent receiver sends them.
    {"NestedGrant",
     R"({"success":1,"data":{"auth":1,"reason":0,"transmitID":"t","controlID":"c","key":"k",)"
     R"("IV":"i","serial":7,"newSessionID":"n"}})",
     1, 0},
    {"NestedUndecided", R"({"success":1,"data":{"pending":1}})", 0, 0},
    {"AuthOnlyInsideAText", R"({"success":1,"note":"\"auth\":1"})", 0, 0},
    {"NoReason",
     R"({"auth":1,"transmitID":"t","controlID":"c","key":"k","IV":"i","serial":1,)"
     R"("newSessionID":"n"})",
     1, PROJECTION_AUTH_REASON},
};

class AuthReply : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthReply, ReadsDecisionAndUnusableFields) {
  const AuthCase &c = GetParam();
  ProjectionClientAuthReply stReply{};
  ASSERT_EQ(ProjectionClientReadAuthReply(c.strText.data(), c.strText.size(), &stReply), 0u);
  EXPECT_EQ(stReply.bDecided, c.bDecided);
  if (c.bDecided == 1) {
    EXPECT_EQ(stReply.uiBadFields, c.uiBadFields);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AuthReply, ::testing::ValuesIn(kAuthCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(AuthReplyFields, GrantCarriesTheIssuedValues) {
  const std::string strText = GrantWith("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
  ProjectionClientAuthReply stReply{};
  ASSERT_EQ(ProjectionClientReadAuthReply(strText.data(), strText.size(), &stReply), 0u);
  EXPECT_STREQ(stReply.acTransmitId, "t1");
  EXPECT_STREQ(stReply.acNewSessionId, "n1");
  EXPECT_EQ(stReply.uiSerial, 77u);
  EXPECT_EQ(stReply.uiRetryCount, PROJECTION_RETRY_ABSENT);
  uint8_t aucKey[PROJECTION_KEY_LEN] = {};
  uint8_t aucIv[PROJECTION_IV_LEN] = {};
  ASSERT_EQ(ProjectionClientDecodeSessionKeys(stReply.acKey, stReply.acIv, 1, aucKey, aucIv), 0u);
  for (uint32_t i = 0; i < PROJECTION_KEY_LEN; ++i)
    EXPECT_EQ(aucKey[i], i);
  for (uint32_t i = 0; i < PROJECTION_IV_LEN; ++i)
    EXPECT_EQ(aucIv[i], i);
}

struct KeyCase {
  const char *pcName;
  const char *pcKey;
  const char *pcIv;
  uint32_t bStandEncrypt;
  uint32_t uiExpected;
};

const KeyCase kKeyCases[] = {
    {"Base64Exact", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", "AAECAwQFBgcICQoLDA0ODw==", 1,
     0},
    {"Base64KeyOf24Bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYX", "AAECAwQFBgcICQoLDA0ODw==", 1, 1},
    {"Base64IvOf32Bytes", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
     "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", 1, 1},
    {"Base64Invalid", "***", "AAECAwQFBgcICQoLDA0ODw==", 1, 1},
    {"RawExact", "0123456789abcdef0123456789abcdef", "0123456789abcdef", 0, 0},
    {"RawKeyShort", "0123456789abcdef0123456789abcde", "0123456789abcdef", 0, 1},
    {"RawIvShort", "0123456789abcdef0123456789abcdef", "0123456789abcde", 0, 1},
};

class SessionKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SessionKeys, DecodeOnlyWhenTheSizesAreRight) {
  const KeyCase &c = GetParam();
  uint8_t aucKey[PROJECTION_KEY_LEN] = {};
  uint8_t aucIv[PROJECTION_IV_LEN] = {};
  EXPECT_EQ(ProjectionClientDecodeSessionKeys(c.pcKey, c.pcIv, c.bStandEncrypt, aucKey, aucIv),
            c.uiExpected);
  if (c.uiExpected == 0 && c.bStandEncrypt == 0) {
    EXPECT_EQ(memcmp(aucKey, c.pcKey, PROJECTION_KEY_LEN), 0);
    EXPECT_EQ(memcmp(aucIv, c.pcIv, PROJECTION_IV_LEN), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

struct LookupCase {
  const char *pcName;
  std::string strText;
  uint32_t uiExpected;
  const char *pcAddress;
  const char *pcPassword;
  uint32_t uiResultCode;
};

const LookupCase kLookupCases[] = {
    // "101" in base64 is "MTAx".
    {"Full", "IPAddress=10.1.2.3&tmpKey=MTAx&resultCode=0", 0, "10.1.2.3", "101", 0},
    {"AnyOrder", "resultCode=602070004&IPAddress=10.0.0.9", 0, "10.0.0.9", "", 602070004},
    {"KeyMatchedWhole", "xIPAddress=6.6.6.6&IPAddress=10.0.0.1&tmpKey=MTAx", 0, "10.0.0.1", "101",
     0},
    {"KeyTextInsideAValue", "note=IPAddress=6.6.6.6&resultCode=5", 0, "", "", 5},
    {"EndsAtNul", std::string("IPAddress=10.0.0.1\0&resultCode=9", 33), 0, "10.0.0.1", "", 0},
    {"Empty", "", 0, "", "", 0},
    {"AddressTooLong", "IPAddress=" + Repeat('1', 128), 1, "", "", 0},
    {"Address127", "IPAddress=" + Repeat('1', 127), 0, nullptr, "", 0},
    {"PasswordNotBase64", "IPAddress=10.0.0.1&tmpKey=***", 1, "10.0.0.1", "", 0},
    {"PasswordTooLong", "tmpKey=" + std::string("MDEyMzQ1Njc4OTAxMjM0NTY3ODkwMTIzNDU2Nzg5"), 1, "",
     "", 0},
    {"ResultNotANumber", "resultCode=12ab", 1, "", "", 0},
};

class LookupReply : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupReply, ReadsThePairs) {
  const LookupCase &c = GetParam();
  LumoraDiscoverResult stResult{};
  EXPECT_EQ(ProjectionClientReadLookupReply(c.strText.data(), c.strText.size(), &stResult),
            c.uiExpected);
  EXPECT_EQ(stResult.addressNum, 1u);
  if (c.pcAddress != nullptr) {
    EXPECT_STREQ(stResult.address[0], c.pcAddress);
  }
  EXPECT_STREQ(stResult.password, c.pcPassword);
  EXPECT_EQ(stResult.uiResultCode, c.uiResultCode);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupReply, ::testing::ValuesIn(kLookupCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(ApHash, KnownAnswers) {
  // Computed by the test receiver's own implementation of the documented hash.
  const auto Hash = [](const char *pcText) {
    return ApHash(reinterpret_cast<const uint8_t *>(pcText), static_cast<uint32_t>(strlen(pcText)));
  };
  EXPECT_EQ(Hash(""), 0u);
  EXPECT_EQ(Hash("192.168.1.10"), 117577841u);
  EXPECT_EQ(Hash("10.0.0.1"), 1598033648u);
}

}  // namespace
