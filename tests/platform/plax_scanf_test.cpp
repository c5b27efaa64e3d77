// sscanf_s (sets, sizes after text destinations, numbers that do not fit) and PLAX_StrToInt32.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/plax.h"

namespace {

// One integer conversion into an int (or unsigned int) destination.
struct IntScanCase {
  const char *pszName;
  const char *pcFormat;
  const char *pcInput;
  int iExpectedRet;
  long long llExpectedValue;  // checked only when a value was assigned
};

const IntScanCase kIntScanCases[] = {
    {"Decimal", "%d", "42", 1, 42},
    {"LeadingSpaceSkipped", "%d", " \t 42", 1, 42},
    {"Negative", "%d", "-17", 1, -17},
    {"IntMin", "%d", "-2147483648", 1, INT_MIN},
    {"IntMaxPlusOneDoesNotFit", "%d", "2147483648", 0, 0},
    {"HugeDoesNotFit", "%d", "99999999999999999999999", 0, 0},
    {"HexWithPrefix", "%x", "0x1F", 1, 31},
    {"HexWithoutPrefix", "%x", "ff", 1, 255},
    {"IntegerDetectsHex", "%i", "0x10", 1, 16},
    {"IntegerDetectsOctal", "%i", "010", 1, 8},
    {"Octal", "%o", "17", 1, 15},
    {"WidthLimitsDigits", "%2d", "12345", 1, 12},
    {"StopsAtFirstNonDigit", "%d", "12ab", 1, 12},
    {"NoDigitIsNoMatch", "%d", "abc", 0, 0},
    {"SignAloneIsNoMatch", "%d", "-", 0, 0},
    {"EmptyInputIsEof", "%d", "", -1, 0},
    {"OnlySpaceIsEof", "%d", "   ", -1, 0},
    {"LiteralPrefixMatches", "id=%d", "id=7", 1, 7},
    {"LiteralPrefixMismatch", "id=%d", "ix=7", 0, 0},
    {"PercentLiteral", "%%%d", "%5", 1, 5},
    {"UnsignedMax", "%u", "4294967295", 1, 4294967295LL},
    {"UnsignedAboveMax", "%u", "4294967296", 0, 0},
};

class IntScan : public ::testing::TestWithParam<IntScanCase> {};

TEST_P(IntScan, ReturnAndValue) {
  const IntScanCase &c = GetParam();
  const bool bUnsigned = strchr(c.pcFormat, 'u') != nullptr;
  int iValue = -999;
  unsigned int uiValue = 999;
  const int iRet = bUnsigned ? sscanf_s(c.pcInput, c.pcFormat, &uiValue)
                             : sscanf_s(c.pcInput, c.pcFormat, &iValue);
  EXPECT_EQ(iRet, c.iExpectedRet);
  if (iRet == 1) {
    EXPECT_EQ(bUnsigned ? static_cast<long long>(uiValue) : iValue, c.llExpectedValue);
  } else {
    EXPECT_EQ(iValue, -999);  // nothing stored on failure
    EXPECT_EQ(uiValue, 999u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, IntScan, ::testing::ValuesIn(kIntScanCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ScanSet, ReadsUpToTheExcludedCharacter) {
  // The shape the projection client uses to pull one query parameter out of a reply.
  const char *pcReply = "user=1&tmpKey=ab+/c9==&next=2";
  const char *pcAt = strstr(pcReply, "tmpKey=");
  ASSERT_NE(pcAt, nullptr);
  char acKey[32];
  ASSERT_EQ(sscanf_s(pcAt, "tmpKey=%[^&]", acKey, static_cast<unsigned>(sizeof(acKey))), 1);
  EXPECT_STREQ(acKey, "ab+/c9==");
}

TEST(ScanSet, SizeDecidesWhetherTheFieldFits) {
  char acBuf[8];
  memset(acBuf, 'x', sizeof(acBuf));
  // Seven characters and the terminator fill the buffer exactly.
  EXPECT_EQ(sscanf_s("abcdefg&", "%[^&]", acBuf, 8u), 1);
  EXPECT_STREQ(acBuf, "abcdefg");
  // Eight do not: nothing is counted and an empty text is left, nothing beyond the size.
  char acSmall[12];
  memset(acSmall, 'x', sizeof(acSmall));
  EXPECT_EQ(sscanf_s("abcdefgh&", "%[^&]", acSmall, 8u), 0);
  EXPECT_EQ(acSmall[0], '\0');
  EXPECT_EQ(std::string(acSmall + 1, 11), "xxxxxxxxxxx");
  // A size of 0 takes nothing.
  EXPECT_EQ(sscanf_s("a", "%[a]", acSmall, 0u), 0);
}

TEST(ScanSet, RangesNegationAndBracketFirst) {
  char acBuf[16];
  EXPECT_EQ(sscanf_s("abcdz", "%[a-c]", acBuf, 16u), 1);
  EXPECT_STREQ(acBuf, "abc");
  EXPECT_EQ(sscanf_s("]a]b", "%[]a]", acBuf, 16u), 1);
  EXPECT_STREQ(acBuf, "]a]");
  EXPECT_EQ(sscanf_s("xyz,rest", "%[^,],%s", acBuf, 16u, acBuf + 8, 8u), 2);
  EXPECT_STREQ(acBuf, "xyz");
  EXPECT_STREQ(acBuf + 8, "rest");
  EXPECT_EQ(sscanf_s("&abc", "%[^&]", acBuf, 16u), 0);  // empty field: no match
  EXPECT_EQ(sscanf_s("abc", "%[a", acBuf, 16u), 0);     // unterminated set
  EXPECT_EQ(sscanf_s("aaaa", "%2[a]", acBuf, 16u), 1);  // width
  EXPECT_STREQ(acBuf, "aa");
}

TEST(ScanText, StringsCharactersAndMixedFields) {
  char acName[8];
  char cChar = 0;
  int iNum = 0;
  unsigned int uiHex = 0;
  EXPECT_EQ(sscanf_s("12 0x1F name Z", "%d %x %s %c", &iNum, &uiHex, acName, 8u, &cChar, 1u), 4);
  EXPECT_EQ(iNum, 12);
  EXPECT_EQ(uiHex, 0x1Fu);
  EXPECT_STREQ(acName, "name");
  EXPECT_EQ(cChar, 'Z');

  // %c does not skip white space; %s stops at it.
  EXPECT_EQ(sscanf_s(" a", "%c", &cChar, 1u), 1);
  EXPECT_EQ(cChar, ' ');
  EXPECT_EQ(sscanf_s("toolongname", "%s", acName, 8u), 0);  // 11 + 1 do not fit 8
  EXPECT_EQ(acName[0], '\0');
  char acTwo[2];
  EXPECT_EQ(sscanf_s("abc", "%2c", acTwo, 2u), 1);  // %c stores no terminator
  EXPECT_EQ(std::string(acTwo, 2), "ab");
  EXPECT_EQ(sscanf_s("abc", "%3c", acTwo, 2u), 0);
}

TEST(ScanMisc, SuppressionCountLengthModifiersAndNullArguments) {
  int iValue = 0;
  int iConsumed = 0;
  EXPECT_EQ(sscanf_s("1 22", "%*d %d%n", &iValue, &iConsumed), 1);
  EXPECT_EQ(iValue, 22);
  EXPECT_EQ(iConsumed, 4);
  EXPECT_EQ(sscanf_s("skip 5", "%*s %d", &iValue), 1);  // suppressed text takes no size
  EXPECT_EQ(iValue, 5);

  unsigned char ucByte = 0;
  EXPECT_EQ(sscanf_s("255", "%hhu", &ucByte), 1);
  EXPECT_EQ(ucByte, 255);
  EXPECT_EQ(sscanf_s("256", "%hhu", &ucByte), 0);
  short sValue = 0;
  EXPECT_EQ(sscanf_s("-32768", "%hd", &sValue), 1);
  EXPECT_EQ(sValue, SHRT_MIN);
  long long llValue = 0;
  EXPECT_EQ(sscanf_s("-9223372036854775808", "%lld", &llValue), 1);
  EXPECT_EQ(llValue, LLONG_MIN);
  unsigned long long ullValue = 0;
  EXPECT_EQ(sscanf_s("ffffffffffffffff", "%llx", &ullValue), 1);
  EXPECT_EQ(ullValue, ULLONG_MAX);

  EXPECT_EQ(sscanf_s(nullptr, "%d", &iValue), -1);
  EXPECT_EQ(sscanf_s("1", nullptr), -1);
  EXPECT_EQ(sscanf_s("1", "%f", &iValue), 0);  // a conversion this reader does not know
  EXPECT_EQ(sscanf_s("1 2", "%d %d", &iValue, &iValue), 2);
  EXPECT_EQ(sscanf_s("1", "%d %d", &iValue, &iValue), 1);  // the text ends after one field
}

struct StrToIntCase {
  const char *pszName;
  const char *pcText;
  int iExpectedRet;
  int32_t iExpectedValue;
};

const StrToIntCase kStrToIntCases[] = {
    {"Decimal", "123", 0, 123},
    {"NegativeDecimal", "-45", 0, -45},
    {"LeadingSpace", "  42", 0, 42},
    {"TrailingTextIgnored", "12abc", 0, 12},
    {"Hex", "0x1F", 0, 31},
    {"HexUpperPrefix", "0X7fffffff", 0, INT32_MAX},
    {"Octal", "017", 0, 15},
    {"OctalStopsAtEight", "08", 0, 0},
    {"Int32Max", "2147483647", 0, INT32_MAX},
    {"Int32Min", "-2147483648", 0, INT32_MIN},
    {"AboveMax", "2147483648", 1, 0},
    {"BelowMin", "-2147483649", 1, 0},
    {"HexAboveMax", "0x80000000", 1, 0},
    {"FarOutOfRange", "99999999999999999999999", 1, 0},
    {"Empty", "", 1, 0},
    {"NoDigits", "abc", 1, 0},
    {"SignOnly", "-", 1, 0},
};

class StrToInt32 : public ::testing::TestWithParam<StrToIntCase> {};

TEST_P(StrToInt32, ResultAndValue) {
  const StrToIntCase &c = GetParam();
  int32_t iValue = 777;
  EXPECT_EQ(PLAX_StrToInt32(c.pcText, &iValue), c.iExpectedRet);
  EXPECT_EQ(iValue, c.iExpectedRet == 0 ? c.iExpectedValue : 777);  // untouched on failure
}

INSTANTIATE_TEST_SUITE_P(Cases, StrToInt32, ::testing::ValuesIn(kStrToIntCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(StrToInt32Args, NullPointersFail) {
  int32_t iValue = 0;
  EXPECT_EQ(PLAX_StrToInt32(nullptr, &iValue), 1);
  EXPECT_EQ(PLAX_StrToInt32("1", nullptr), 1);
}

}  // namespace
