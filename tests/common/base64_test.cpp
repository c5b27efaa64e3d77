// Base64 round trips, the decoder's acceptance and refusal rules, and the random-byte and
// cipher-size helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/common_api.h"

namespace {

std::string Encode(const std::string &bytes) {
  char *pcText = nullptr;
  const uint32_t uiLen = JEV_BASE64Encode(reinterpret_cast<const uint8_t *>(bytes.data()),
                                          static_cast<uint32_t>(bytes.size()), &pcText);
  std::string out = pcText != nullptr ? std::string(pcText, uiLen) : "<fail>";
  if (pcText != nullptr) {
    EXPECT_EQ(std::strlen(pcText), uiLen);
  }
  JEV_BASE64Free(&pcText);
  EXPECT_EQ(pcText, nullptr);
  return out;
}

// The decoded bytes, or "<fail>" when the decoder refuses (length 0 and a null output).
std::string Decode(const std::string &text) {
  uint8_t *pucData = reinterpret_cast<uint8_t *>(1);
  const uint32_t uiLen =
      JEV_BASE64Decode(text.data(), static_cast<uint32_t>(text.size()), &pucData);
  if (uiLen == 0) {
    EXPECT_EQ(pucData, nullptr);
    return "<fail>";
  }
  std::string out(reinterpret_cast<char *>(pucData), uiLen);
  EXPECT_EQ(pucData[uiLen], 0);  // terminated for callers that read it as text
  JEV_BASE64Free(&pucData);
  EXPECT_EQ(pucData, nullptr);
  return out;
}

// Test vectors of RFC 4648, section 10.
struct Vector {
  const char *pszName;
  std::string bytes;
  std::string text;
};
const Vector kVectors[] = {
    {"F", "f", "Zg=="},
    {"Fo", "fo", "Zm8="},
    {"Foo", "foo", "Zm9v"},
    {"Foob", "foob", "Zm9vYg=="},
    {"Fooba", "fooba", "Zm9vYmE="},
    {"Foobar", "foobar", "Zm9vYmFy"},
    {"HighBytes", std::string("\xfb\xff\x00\x01", 4), "+/8AAQ=="},
};
class Base64Vectors : public ::testing::TestWithParam<Vector> {};
TEST_P(Base64Vectors, EncodesAndDecodesKnownAnswers) {
  EXPECT_EQ(Encode(GetParam().bytes), GetParam().text);
  EXPECT_EQ(Decode(GetParam().text), GetParam().bytes);
}
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors, ::testing::ValuesIn(kVectors),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct DecodeCase {
  const char *pszName;
  std::string text;
  std::string expected;  // "<fail>" for a refusal
};
const DecodeCase kDecodeCases[] = {
    {"CrLfIgnored", "Zm9v\r\nYmFy\r\n", "foobar"},
    {"PaddingOptional", "Zm9vYg", "foob"},
    {"EqualsIgnoredAnywhere", "Zm9v=YmFy", "foobar"},
    {"UrlSafeAliases", "-_8AAQ", std::string("\xfb\xff\x00\x01", 4)},
    {"SpaceRefused", "Zm9v YmFy", "<fail>"},
    {"TabRefused", "Zm9v\tYmFy", "<fail>"},
    {"PunctuationRefused", "Zm9v!", "<fail>"},
    {"NulRefused", std::string("Zm\0v", 4), "<fail>"},
    {"HighByteRefused", "Zm9v\xc3\xa4", "<fail>"},
    {"OneLeftoverSymbolRefused", "Zm9vY", "<fail>"},
    {"OnlyPadding", "====", "<fail>"},
    {"OnlyLineEnds", "\r\n", "<fail>"},
};
class Base64Decode : public ::testing::TestWithParam<DecodeCase> {};
TEST_P(Base64Decode, AppliesTheDecoderRules) {
  EXPECT_EQ(Decode(GetParam().text), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, Base64Decode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
  std::mt19937 rng(1234);
  for (size_t uiLen = 1; uiLen <= 300; ++uiLen) {
    SCOPED_TRACE(uiLen);
    std::string bytes(uiLen, '\0');
    for (char &c : bytes)
      c = static_cast<char>(rng());
    const std::string text = Encode(bytes);
    EXPECT_EQ(text.size(), (uiLen + 2) / 3 * 4);
    EXPECT_EQ(Decode(text), bytes);
  }
}

TEST(Base64, RefusesBadArguments) {
  char *pcText = reinterpret_cast<char *>(1);
  const uint8_t aucOne[1] = {0};
  EXPECT_EQ(JEV_BASE64Encode(nullptr, 1, &pcText), 0u);
  EXPECT_EQ(pcText, nullptr);
  EXPECT_EQ(JEV_BASE64Encode(aucOne, 0, &pcText), 0u);
  EXPECT_EQ(JEV_BASE64Encode(aucOne, JEV_BASE64_MAX_INPUT + 1, &pcText), 0u);
  EXPECT_EQ(JEV_BASE64Encode(aucOne, 1, nullptr), 0u);
  uint8_t *pucData = reinterpret_cast<uint8_t *>(1);
  EXPECT_EQ(JEV_BASE64Decode(nullptr, 4, &pucData), 0u);
  EXPECT_EQ(pucData, nullptr);
  EXPECT_EQ(JEV_BASE64Decode("Zg==", 0, &pucData), 0u);
  EXPECT_EQ(JEV_BASE64Decode("Zg==", 4, nullptr), 0u);
  JEV_BASE64Free(nullptr);
  char *pcNull = nullptr;
  JEV_BASE64Free(&pcNull);
}

TEST(OrvCrypt, RandomBytesAndArguments) {
  uint8_t aucA[32] = {}, aucB[32] = {};
  ASSERT_EQ(ORV_CPYPT_RealRandom(aucA, sizeof(aucA)), ORV_CRYPT_OK);
  ASSERT_EQ(ORV_CPYPT_RealRandom(aucB, sizeof(aucB)), ORV_CRYPT_OK);
  EXPECT_NE(std::memcmp(aucA, aucB, sizeof(aucA)), 0);  // 2^-256 to fail by chance
  EXPECT_EQ(ORV_CPYPT_RealRandom(nullptr, 4), ORV_CRYPT_ERR_PARAM);
  EXPECT_EQ(ORV_CPYPT_RealRandom(aucA, 0), ORV_CRYPT_ERR_PARAM);
  EXPECT_EQ(ORV_CPYPT_RealRandom(aucA, 0x80000000u), ORV_CRYPT_ERR_PARAM);

  EXPECT_EQ(ORV_CRYPT_GetblockSize(ORV_CRYPT_ALG_AES_256_CBC), 16u);
  EXPECT_EQ(ORV_CRYPT_GetblockSize(1), 0u);
  EXPECT_EQ(ORV_CRYPT_GetblockSize(0xFFFFFFFFu), 0u);
}

}  // namespace
