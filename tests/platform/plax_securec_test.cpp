// The bounded copy, move, fill, text and formatting functions: result codes and what they leave
// in the destination, including the bytes just past the destination size (which must never be
// touched).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/plax.h"

namespace {

constexpr size_t kBufLen = 12;  // the real buffer; most cases pass a destination size of 8

// A byte string from a literal, embedded NULs included.
template <size_t N>
std::string B(const char (&acText)[N]) {
  return std::string(acText, N - 1);
}

const std::string kUntouched = B("xxxxxxxxxxxx");

enum class Op { kMemcpy, kMemmove, kMemset, kStrcpy, kStrncpy, kStrcat, kStrncat };
enum class Src { kText, kNull, kInsideDest };  // kInsideDest: the source is dest + offset

struct BoundedCase {
  const char *pszName;
  Op eOp;
  size_t ulDestMax;
  bool bNullDest;
  Src eSrc;
  const char *pcSrc;   // kText: the source text; kInsideDest: unused
  size_t ulSrcOffset;  // kInsideDest only
  size_t ulCount;      // count (memset_s: the count; the value is always 'z')
  std::string initial;
  int iExpected;
  std::string expected;  // the whole 12-byte buffer afterwards
};

const BoundedCase kBoundedCases[] = {
    // memcpy_s
    {"MemcpyFits", Op::kMemcpy, 8, false, Src::kText, "abcdef", 0, 6, kUntouched, 0,
     B("abcdefxxxxxx")},
    {"MemcpyExactFit", Op::kMemcpy, 8, false, Src::kText, "abcdefgh", 0, 8, kUntouched, 0,
     B("abcdefghxxxx")},
    {"MemcpyCountZero", Op::kMemcpy, 8, false, Src::kText, "abc", 0, 0, kUntouched, 0, kUntouched},
    {"MemcpyCountZeroNullSource", Op::kMemcpy, 8, false, Src::kNull, nullptr, 0, 0, kUntouched, 0,
     kUntouched},
    {"MemcpyNullDest", Op::kMemcpy, 8, true, Src::kText, "abc", 0, 3, kUntouched, 22, kUntouched},
    {"MemcpySizeZero", Op::kMemcpy, 0, false, Src::kText, "abc", 0, 3, kUntouched, 34, kUntouched},
    {"MemcpySizeAboveMax", Op::kMemcpy, 0x80000000u, false, Src::kText, "abc", 0, 3, kUntouched, 34,
     kUntouched},
    {"MemcpyNullSource", Op::kMemcpy, 8, false, Src::kNull, nullptr, 0, 3, kUntouched, 150,
     B("\0\0\0\0\0\0\0\0xxxx")},
    {"MemcpyDoesNotFit", Op::kMemcpy, 8, false, Src::kText, "abcdefghi", 0, 9, kUntouched, 162,
     B("\0\0\0\0\0\0\0\0xxxx")},
    {"MemcpyOverlap", Op::kMemcpy, 8, false, Src::kInsideDest, nullptr, 2, 4, B("abcdefghxxxx"),
     182, B("\0\0\0\0\0\0\0\0xxxx")},
    {"MemcpyAdjacentIsNoOverlap", Op::kMemcpy, 4, false, Src::kInsideDest, nullptr, 4, 4,
     B("abcdefghxxxx"), 0, B("efghefghxxxx")},
    // memmove_s
    {"MemmoveOverlapAllowed", Op::kMemmove, 8, false, Src::kInsideDest, nullptr, 2, 4,
     B("abcdefghxxxx"), 0, B("cdefefghxxxx")},
    {"MemmoveNullSource", Op::kMemmove, 8, false, Src::kNull, nullptr, 0, 3, kUntouched, 150,
     B("\0\0\0\0\0\0\0\0xxxx")},
    {"MemmoveDoesNotFit", Op::kMemmove, 8, false, Src::kText, "abcdefghi", 0, 9, kUntouched, 162,
     B("\0\0\0\0\0\0\0\0xxxx")},
    {"MemmoveSizeZero", Op::kMemmove, 0, false, Src::kText, "abc", 0, 3, kUntouched, 34,
     kUntouched},
    {"MemmoveNullDest", Op::kMemmove, 8, true, Src::kText, "abc", 0, 3, kUntouched, 22, kUntouched},
    // memset_s (value 'z')
    {"MemsetFits", Op::kMemset, 8, false, Src::kText, nullptr, 0, 3, kUntouched, 0,
     B("zzzxxxxxxxxx")},
    {"MemsetCountZero", Op::kMemset, 8, false, Src::kText, nullptr, 0, 0, kUntouched, 0,
     kUntouched},
    {"MemsetDoesNotFitFillsDestSize", Op::kMemset, 8, false, Src::kText, nullptr, 0, 9, kUntouched,
     162, B("zzzzzzzzxxxx")},
    {"MemsetNullDest", Op::kMemset, 8, true, Src::kText, nullptr, 0, 3, kUntouched, 22, kUntouched},
    {"MemsetSizeAboveMax", Op::kMemset, 0x80000000u, false, Src::kText, nullptr, 0, 3, kUntouched,
     34, kUntouched},
    // strcpy_s
    {"StrcpyFits", Op::kStrcpy, 8, false, Src::kText, "abc", 0, 0, kUntouched, 0,
     B("abc\0xxxxxxxx")},
    {"StrcpyExactFit", Op::kStrcpy, 8, false, Src::kText, "abcdefg", 0, 0, kUntouched, 0,
     B("abcdefg\0xxxx")},
    {"StrcpyTerminatorDoesNotFit", Op::kStrcpy, 8, false, Src::kText, "abcdefgh", 0, 0, kUntouched,
     162, B("\0xxxxxxxxxxx")},
    {"StrcpyNullSource", Op::kStrcpy, 8, false, Src::kNull, nullptr, 0, 0, kUntouched, 150,
     B("\0xxxxxxxxxxx")},
    {"StrcpyNullDest", Op::kStrcpy, 8, true, Src::kText, "abc", 0, 0, kUntouched, 22, kUntouched},
    {"StrcpySizeZero", Op::kStrcpy, 0, false, Src::kText, "abc", 0, 0, kUntouched, 34, kUntouched},
    {"StrcpyOverlap", Op::kStrcpy, 8, false, Src::kInsideDest, nullptr, 1, 0, B("abc\0xxxxxxxx"),
     182, B("\0bc\0xxxxxxxx")},
    // strncpy_s
    {"StrncpyCountShorterThanText", Op::kStrncpy, 8, false, Src::kText, "abcdef", 0, 3, kUntouched,
     0, B("abc\0xxxxxxxx")},
    {"StrncpyTextShorterThanCount", Op::kStrncpy, 8, false, Src::kText, "ab", 0, 5, kUntouched, 0,
     B("ab\0xxxxxxxxx")},
    {"StrncpyCountZeroGivesEmpty", Op::kStrncpy, 8, false, Src::kText, "abc", 0, 0, kUntouched, 0,
     B("\0xxxxxxxxxxx")},
    {"StrncpyLongestThatFits", Op::kStrncpy, 8, false, Src::kText, "abcdefghij", 0, 7, kUntouched,
     0, B("abcdefg\0xxxx")},
    {"StrncpyDoesNotFit", Op::kStrncpy, 8, false, Src::kText, "abcdefghij", 0, 9, kUntouched, 162,
     B("\0xxxxxxxxxxx")},
    {"StrncpyNullSource", Op::kStrncpy, 8, false, Src::kNull, nullptr, 0, 3, kUntouched, 150,
     B("\0xxxxxxxxxxx")},
    {"StrncpyOverlap", Op::kStrncpy, 8, false, Src::kInsideDest, nullptr, 1, 3, B("abcd\0xxxxxxx"),
     182, B("\0bcd\0xxxxxxx")},
    {"StrncpyNullDest", Op::kStrncpy, 8, true, Src::kText, "abc", 0, 3, kUntouched, 22, kUntouched},
    {"StrncpySizeAboveMax", Op::kStrncpy, 0x80000000u, false, Src::kText, "abc", 0, 3, kUntouched,
     34, kUntouched},
    // strcat_s
    {"StrcatFits", Op::kStrcat, 8, false, Src::kText, "cd", 0, 0, B("ab\0xxxxxxxxx"), 0,
     B("abcd\0xxxxxxx")},
    {"StrcatExactFit", Op::kStrcat, 8, false, Src::kText, "cdefg", 0, 0, B("ab\0xxxxxxxxx"), 0,
     B("abcdefg\0xxxx")},
    {"StrcatDoesNotFit", Op::kStrcat, 8, false, Src::kText, "efgh", 0, 0, B("abcd\0xxxxxxx"), 162,
     B("\0bcd\0xxxxxxx")},
    {"StrcatDestWithoutTerminator", Op::kStrcat, 8, false, Src::kText, "a", 0, 0, kUntouched, 162,
     B("\0xxxxxxxxxxx")},
    {"StrcatNullSource", Op::kStrcat, 8, false, Src::kNull, nullptr, 0, 0, B("ab\0xxxxxxxxx"), 150,
     B("\0b\0xxxxxxxxx")},
    {"StrcatOverlap", Op::kStrcat, 8, false, Src::kInsideDest, nullptr, 1, 0, B("ab\0xxxxxxxxx"),
     182, B("\0b\0xxxxxxxxx")},
    {"StrcatNullDest", Op::kStrcat, 8, true, Src::kText, "a", 0, 0, kUntouched, 22, kUntouched},
    // strncat_s
    {"StrncatCountLimits", Op::kStrncat, 8, false, Src::kText, "cdef", 0, 2, B("ab\0xxxxxxxxx"), 0,
     B("abcd\0xxxxxxx")},
    {"StrncatCountZeroLeavesDest", Op::kStrncat, 8, false, Src::kText, "cd", 0, 0,
     B("ab\0xxxxxxxxx"), 0, B("ab\0xxxxxxxxx")},
    {"StrncatDoesNotFit", Op::kStrncat, 8, false, Src::kText, "fgh", 0, 3, B("abcde\0xxxxxx"), 162,
     B("\0bcde\0xxxxxx")},
    {"StrncatLongCountShortText", Op::kStrncat, 8, false, Src::kText, "c", 0, 100,
     B("ab\0xxxxxxxxx"), 0, B("abc\0xxxxxxxx")},
    {"StrncatNullSource", Op::kStrncat, 8, false, Src::kNull, nullptr, 0, 2, B("ab\0xxxxxxxxx"),
     150, B("\0b\0xxxxxxxxx")},
    {"StrncatNullDest", Op::kStrncat, 8, true, Src::kText, "c", 0, 1, kUntouched, 22, kUntouched},
    {"StrncatSizeZero", Op::kStrncat, 0, false, Src::kText, "c", 0, 1, B("ab\0xxxxxxxxx"), 34,
     B("ab\0xxxxxxxxx")},
};

int RunBounded(const BoundedCase &c, char *pcBuf) {
  char *pcDest = c.bNullDest ? nullptr : pcBuf;
  const char *pcSrc = c.pcSrc;
  if (c.eSrc == Src::kNull) pcSrc = nullptr;
  if (c.eSrc == Src::kInsideDest) pcSrc = pcBuf + c.ulSrcOffset;
  switch (c.eOp) {
    case Op::kMemcpy:
      return memcpy_s(pcDest, c.ulDestMax, pcSrc, c.ulCount);
    case Op::kMemmove:
      return memmove_s(pcDest, c.ulDestMax, pcSrc, c.ulCount);
    case Op::kMemset:
      return memset_s(pcDest, c.ulDestMax, 'z', c.ulCount);
    case Op::kStrcpy:
      return strcpy_s(pcDest, c.ulDestMax, pcSrc);
    case Op::kStrncpy:
      return strncpy_s(pcDest, c.ulDestMax, pcSrc, c.ulCount);
    case Op::kStrcat:
      return strcat_s(pcDest, c.ulDestMax, pcSrc);
    case Op::kStrncat:
      return strncat_s(pcDest, c.ulDestMax, pcSrc, c.ulCount);
  }
  return -1;
}

class BoundedFunctions : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedFunctions, ReturnCodeAndDestination) {
  const BoundedCase &c = GetParam();
  ASSERT_EQ(c.initial.size(), kBufLen);
  ASSERT_EQ(c.expected.size(), kBufLen);
  char acBuf[kBufLen];
  c.initial.copy(acBuf, kBufLen);
  EXPECT_EQ(RunBounded(c, acBuf), c.iExpected);
  EXPECT_EQ(std::string(acBuf, kBufLen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BoundedFunctions, ::testing::ValuesIn(kBoundedCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// Formatting: sprintf_s empties a text that does not fit; snprintf_s keeps the cut text.
struct FormatCase {
  const char *pszName;
  std::function<int(char *)> call;  // formats into a 12-byte buffer of 'x'
  int iExpected;
  std::string expected;
};

const FormatCase kFormatCases[] = {
    {"SprintfFits", [](char *p) { return sprintf_s(p, 8, "%d-%s", 12, "ab"); }, 5,
     B("12-ab\0xxxxxx")},
    {"SprintfExactFit", [](char *p) { return sprintf_s(p, 8, "%s", "abcdefg"); }, 7,
     B("abcdefg\0xxxx")},
    {"SprintfDoesNotFit", [](char *p) { return sprintf_s(p, 8, "%s", "abcdefgh"); }, -1,
     B("\0bcdefg\0xxxx")},
    {"SprintfNullDest", [](char *) { return sprintf_s(nullptr, 8, "%d", 1); }, -1, kUntouched},
    {"SprintfSizeZero", [](char *p) { return sprintf_s(p, 0, "%d", 1); }, -1, kUntouched},
    {"SprintfNullFormat",
     [](char *p) {
       const char *volatile pcNoFormat = nullptr;
       return sprintf_s(p, 8, pcNoFormat, 1);
     },
     -1, B("\0xxxxxxxxxxx")},
    {"SnprintfFits", [](char *p) { return snprintf_s(p, 8, 5, "%s", "abc"); }, 3,
     B("abc\0xxxxxxxx")},
    {"SnprintfExactlyCount", [](char *p) { return snprintf_s(p, 8, 3, "%s", "abc"); }, 3,
     B("abc\0xxxxxxxx")},
    {"SnprintfCutAtCountKeepsCutText", [](char *p) { return snprintf_s(p, 8, 3, "%s", "abcdef"); },
     -1, B("abc\0xxxxxxxx")},
    {"SnprintfCutAtDestSizeKeepsCutText",
     [](char *p) { return snprintf_s(p, 8, 20, "%s", "abcdefghij"); }, -1, B("abcdefg\0xxxx")},
    {"SnprintfSizeAboveMax", [](char *p) { return snprintf_s(p, 0x80000000u, 3, "%s", "a"); }, -1,
     kUntouched},
};

class FormatFunctions : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFunctions, ReturnAndDestination) {
  const FormatCase &c = GetParam();
  char acBuf[kBufLen];
  kUntouched.copy(acBuf, kBufLen);
  EXPECT_EQ(c.call(acBuf), c.iExpected);
  EXPECT_EQ(std::string(acBuf, kBufLen), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatFunctions, ::testing::ValuesIn(kFormatCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(Strtok, SplitsAtRunsOfSeparatorsInPlace) {
  char acText[] = ",,a,b;;c,";
  char *pcContext = nullptr;
  std::vector<std::string> parts;
  for (char *pcPart = strtok_s(acText, ",;", &pcContext); pcPart != nullptr;
       pcPart = strtok_s(nullptr, ",;", &pcContext)) {
    parts.emplace_back(pcPart);
  }
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(strtok_s(nullptr, ",;", &pcContext), nullptr);  // stays at the end

  char acOther[] = "a b";
  EXPECT_EQ(strtok_s(acOther, nullptr, &pcContext), nullptr);
  EXPECT_EQ(strtok_s(acOther, " ", nullptr), nullptr);
  char *pcFresh = nullptr;
  EXPECT_EQ(strtok_s(nullptr, " ", &pcFresh), nullptr);  // nothing to continue
}

}  // namespace
