// The reference-stream parser through its C interface: argument and unit checks, parameter set
// limits, lost-slice detection, reference lists and marking, and the faults it must survive
// (no free picture buffer, failed allocations, reads past the end of a unit). Units are written
// from the syntax tables by the tests' own writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser_test_util.h"

namespace {

using dref_test::Capture;
using dref_test::Parser;
using dref_test::PpsSpec;
using dref_test::SliceData;
using dref_test::SliceSpec;
using dref_test::SpsSpec;

TEST(ParserApi, CreateAndDeleteArguments) {
  Capture c;
  tagIQV264DRef_INIT_PARAM init = dref_test::InitParam(&c);
  IQV264DREF_HANDLE h = nullptr;
  EXPECT_EQ(IQV264DRef_Create(nullptr, &init), IQV264DREF_ERR_NULL_HANDLE);
  EXPECT_EQ(IQV264DRef_Create(&h, nullptr), IQV264DREF_ERR_NULL_ARGS);
  init.MallocFxn = nullptr;
  EXPECT_EQ(IQV264DRef_Create(&h, &init), IQV264DREF_ERR_MALLOC_FXN);
  EXPECT_TRUE(c.Logged(0, "IQV264DRef_Create : pstInitParam->MallocFxn is NULL !\n"));
  init = dref_test::InitParam(&c);
  init.FreeFxn = nullptr;
  EXPECT_EQ(IQV264DRef_Create(&h, &init), IQV264DREF_ERR_FREE_FXN);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(IQV264DRef_Delete(nullptr), IQV264DREF_ERR_NULL_HANDLE);
  uint32_t auiNotAParser[64] = {};
  EXPECT_EQ(IQV264DRef_Delete(auiNotAParser), IQV264DREF_ERR_STATE);
  tagIQV264DRef_OUTARGS out{};
  tagIQV264DRef_INARGS in{};
  EXPECT_EQ(IQV264DRef_Decode(auiNotAParser, &in, &out), IQV264DREF_ERR_STATE);
  EXPECT_EQ(IQV264DRef_Decode(nullptr, &in, &out), IQV264DREF_ERR_NULL_HANDLE);
}

// Each allocation of creation fails in turn: the code is 0xf0201002 and nothing leaks.
TEST(ParserApi, CreationAllocationFailureLeaksNothing) {
  for (int64_t iFail = 0; iFail < 2; ++iFail) {
    SCOPED_TRACE(iFail);
    Capture c;
    c.failAt = iFail;
    tagIQV264DRef_INIT_PARAM init = dref_test::InitParam(&c);
    IQV264DREF_HANDLE h = nullptr;
    EXPECT_EQ(IQV264DRef_Create(&h, &init), IQV264DREF_ERR_MALLOC);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(c.allocs - 1, c.frees);  // the failed one returned nothing
  }
  Capture c;
  {
    Parser p(&c);
    ASSERT_EQ(p.CreateResult(), 0u);
    ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
  }
  EXPECT_EQ(c.allocs, c.frees);
}

TEST(ParserApi, DecodeArguments) {
  Capture c;
  Parser p(&c);
  tagIQV264DRef_OUTARGS out{};
  uint8_t auc[16] = {0, 0, 0, 1, 0x67};
  tagIQV264DRef_INARGS in{auc, 16, 1};
  EXPECT_EQ(IQV264DRef_Decode(p.Get(), nullptr, &out), IQV264DREF_ERR_NULL_ARGS);
  EXPECT_EQ(IQV264DRef_Decode(p.Get(), &in, nullptr), IQV264DREF_ERR_NULL_ARGS);
  in.pStream = nullptr;
  EXPECT_EQ(IQV264DRef_Decode(p.Get(), &in, &out), IQV264DREF_ERR_NULL_STREAM);
  EXPECT_TRUE(c.Logged(0, "IQV264DRef_Decode : pstInArgs->pStream is NULL !\n"));
}

struct UnitCase {
  const char *pszName;
  std::vector<uint8_t> bytes;
  int32_t bSingle;
  uint32_t uiExpected;
  int32_t iNalType;  // expected entry 0; -2: not checked
};

void PrintTo(const UnitCase &c, std::ostream *os) {
  *os << c.pszName;
}

const UnitCase kUnitCases[] = {
    {"FiveBytes", {0, 0, 0, 1, 0x65}, 1, IQV264DREF_ERR_STREAM_SIZE, -2},
    {"NoStartCode", {0, 0, 2, 0x65, 0x88, 0x80}, 1, IQV264DREF_ERR_NAL, -2},
    {"OnlyZerosAfterStartCode", {0, 0, 0, 1, 0, 0, 0}, 1, IQV264DREF_ERR_NAL, -1},
    {"NalType0", {0, 0, 1, 0x60, 0x88, 0x80}, 1, IQV264DREF_ERR_NAL, 0},
    {"NalType20", {0, 0, 0, 1, 0x74, 0x88, 0x80}, 1, IQV264DREF_ERR_NAL, 20},
    {"SeiIgnored", {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80}, 1, 0, 6},
    {"PrefixIgnored", {0, 0, 0, 1, 0x6E, 0xC0, 0x80, 0x07}, 1, 0, 14},
    {"SearchWithoutSecondStartCode",
     {0x11, 0, 0, 1, 0x06, 0x05, 0x01, 0x80},
     0,
     IQV264DREF_ERR_NAL,
     -2},
    {"SearchBetweenStartCodes",
     {0x11, 0, 0, 0, 1, 0x06, 0x05, 0x01, 0x80, 0, 0, 0, 1, 0x65},
     0,
     0,
     6},
    {"SliceBeforeSps", {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}, 1, IQV264DREF_ERR_NO_SPS, 5},
};

class ParserUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(ParserUnits, GiveTheirCode) {
  const UnitCase &uc = GetParam();
  Capture c;
  Parser p(&c);
  EXPECT_EQ(p.Feed(uc.bytes, uc.bSingle), uc.uiExpected);
  if (uc.iNalType != -2) {
    EXPECT_EQ(p.Value(IQV264DREF_OUT_NAL_TYPE), uc.iNalType);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserUnits, ::testing::ValuesIn(kUnitCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ParserApi, SliceAfterSpsBeforePps) {
  Capture c;
  Parser p(&c);
  ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
  SliceSpec s;
  s.bIdr = true;
  s.bPSlice = false;
  EXPECT_EQ(p.Feed(dref_test::Slice(s)), IQV264DREF_ERR_NO_PPS);
}

struct SpsCase {
  const char *pszName;
  SpsSpec sps;
  uint32_t uiExpected;
  int32_t iWidth = 0;  // entries 1 and 2 on success
  int32_t iHeight = 0;
};

void PrintTo(const SpsCase &c, std::ostream *os) {
  *os << c.pszName;
}

SpsSpec With(void (*f)(SpsSpec *)) {
  SpsSpec s;
  f(&s);
  return s;
}

const SpsCase kSpsCases[] = {
    {"Baseline64x48", With([](SpsSpec *s) { s->iWidthMbs = 4, s->iHeightMbs = 3; }), 0, 64, 48},
    {"Level14", With([](SpsSpec *s) { s->iLevel = 14; }), IQV264DREF_ERR_SPS},
    {"Level52", With([](SpsSpec *s) { s->iLevel = 52; }), IQV264DREF_ERR_LEVEL},
    {"Profile88", With([](SpsSpec *s) { s->iProfile = 88; }), IQV264DREF_ERR_PROFILE},
    {"TooManyMacroblocks", With([](SpsSpec *s) { s->iWidthMbs = 181, s->iHeightMbs = 180; }),
     IQV264DREF_ERR_PIC_SIZE},
    {"OneMacroblockWide", With([](SpsSpec *s) { s->iWidthMbs = 1; }), IQV264DREF_ERR_PIC_SIZE},
    {"SeventeenRefFrames", With([](SpsSpec *s) { s->iNumRefFrames = 17; }),
     IQV264DREF_ERR_REF_FRAMES},
    {"Fields", With([](SpsSpec *s) { s->bFrameMbsOnly = 0; }), IQV264DREF_ERR_FIELD},
    {"SpsId16", With([](SpsSpec *s) { s->iId = 16; }), IQV264DREF_ERR_SPS},
    {"Log2MaxFrameNum17", With([](SpsSpec *s) { s->iLog2MaxFrameNum = 17; }), IQV264DREF_ERR_SPS},
    {"PocType3", With([](SpsSpec *s) { s->iPocType = 3; }), IQV264DREF_ERR_SPS},
    {"PocCycleEmpty", With([](SpsSpec *s) { s->iPocType = 1, s->aiOffsetRef = {}; }),
     IQV264DREF_ERR_SLICE},
    {"CropPastHalf", With([](SpsSpec *s) {
       s->aiCrop = {8, 9, 0, 0};
     }),
     IQV264DREF_ERR_SPS},
    {"CroppedTo1366x768", With([](SpsSpec *s) {
       s->iWidthMbs = 86, s->iHeightMbs = 48, s->aiCrop = {0, 5, 0, 0};
     }),
     0, 1366, 768},
    {"HighWithScalingMatrices", With([](SpsSpec *s) {
       s->iProfile = 100, s->bScalingMatrices = true, s->iWidthMbs = 120, s->iHeightMbs = 68;
       s->aiCrop = {0, 0, 0, 4};
     }),
     0, 1920, 1080},
};

class ParserSps : public ::testing::TestWithParam<SpsCase> {};

TEST_P(ParserSps, LimitsAndSize) {
  const SpsCase &sc = GetParam();
  Capture c;
  Parser p(&c);
  ASSERT_EQ(p.Feed(dref_test::Sps(sc.sps)), sc.uiExpected) << c.LastError();
  EXPECT_EQ(p.Value(IQV264DREF_OUT_NAL_TYPE), 7);
  if (sc.uiExpected != 0) {
    EXPECT_FALSE(c.LastError().empty());
    return;
  }
  EXPECT_EQ(p.Value(IQV264DREF_OUT_WIDTH), sc.iWidth);
  EXPECT_EQ(p.Value(IQV264DREF_OUT_HEIGHT), sc.iHeight);
  EXPECT_EQ(p.Value(IQV264DREF_OUT_IDR), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserSps, ::testing::ValuesIn(kSpsCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct PpsCase {
  const char *pszName;
  PpsSpec pps;
  uint32_t uiExpected;
};

void PrintTo(const PpsCase &c, std::ostream *os) {
  *os << c.pszName;
}

PpsSpec WithPps(void (*f)(PpsSpec *)) {
  PpsSpec s;
  f(&s);
  return s;
}

const PpsCase kPpsCases[] = {
    {"Plain", PpsSpec{}, 0},
    {"HighTail", WithPps([](PpsSpec *p) { p->bHighTail = true; }), 0},
    {"PpsId16", WithPps([](PpsSpec *p) { p->iId = 16; }), IQV264DREF_ERR_PPS},
    {"TwoSliceGroups", WithPps([](PpsSpec *p) { p->iSliceGroupsMinus1 = 1; }), IQV264DREF_ERR_PPS},
    {"L0Default32", WithPps([](PpsSpec *p) { p->iL0Minus1 = 32; }), IQV264DREF_ERR_PPS},
    {"Weighted", WithPps([](PpsSpec *p) { p->bWeighted = 1; }), IQV264DREF_ERR_WEIGHTED},
    {"InitQp52", WithPps([](PpsSpec *p) { p->iQpMinus26 = 26; }), IQV264DREF_ERR_PPS},
    {"ChromaOffset13", WithPps([](PpsSpec *p) { p->iChromaOffset = 13; }), IQV264DREF_ERR_PPS},
};

class ParserPps : public ::testing::TestWithParam<PpsCase> {};

TEST_P(ParserPps, Limits) {
  Capture c;
  Parser p(&c);
  ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
  EXPECT_EQ(p.Feed(dref_test::Pps(GetParam().pps)), GetParam().uiExpected) << c.LastError();
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserPps, ::testing::ValuesIn(kPpsCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A sequence parameter set that fails late must not leave a half-written entry: the slices
// that follow still see the old picture size.
TEST(ParserApi, FailedSpsKeepsTheStoredOne) {
  Capture c;
  Parser p(&c);
  ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
  ASSERT_EQ(p.Feed(dref_test::Pps(PpsSpec{})), 0u);
  SpsSpec bad;
  bad.iWidthMbs = 8;
  bad.aiCrop = {40, 40, 0, 0};
  EXPECT_EQ(p.Feed(dref_test::Sps(bad)), IQV264DREF_ERR_SPS);
  SliceSpec s;
  s.bIdr = true;
  s.bPSlice = false;
  s.iMbs = 4;
  s.eData = SliceData::kPcm;
  EXPECT_EQ(p.Feed(dref_test::Slice(s)), 0u) << c.LastError();
  EXPECT_EQ(p.Value(IQV264DREF_OUT_WIDTH), 0);  // a slice leaves entries 1 and 2 alone
}

// Every cut of a valid unit fails with a code instead of reading past its end.
TEST(ParserApi, TruncatedUnitsFailInside) {
  SpsSpec sps;
  sps.iProfile = 100;
  sps.bScalingMatrices = true;
  SliceSpec s;
  s.iFrameNum = 1;
  s.iPocLsb = 2;
  s.reorder = {{0, 0}};
  s.mmco = {{1, 0, 0}};
  const std::vector<uint8_t> aUnits[] = {dref_test::Sps(sps), dref_test::Pps(PpsSpec{}),
                                         dref_test::Slice(s)};
  for (const auto &unit : aUnits) {
    for (size_t n = 6; n < unit.size(); ++n) {
      SCOPED_TRACE(n);
      Capture c;
      Parser p(&c);
      if (unit[4] != 0x67) {
        ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
        if (unit[4] != 0x68) {
          ASSERT_EQ(p.Feed(dref_test::Pps(PpsSpec{})), 0u);
        }
      }
      // The cut unit sits in a buffer of exactly its length (ASan catches any read beyond).
      const std::vector<uint8_t> cut(unit.begin(), unit.begin() + static_cast<ptrdiff_t>(n));
      const uint32_t uiRc = p.Feed(cut);
      // Only the byte that holds nothing but the stop bit may go without harm.
      if (n + 1 == unit.size() && unit.back() == 0x80) continue;
      EXPECT_NE(uiRc, 0u);
    }
  }
}

// One step of a stream: what is fed, and the code and list it must give.
struct Step {
  SliceSpec slice;
  uint32_t uiExpected;
  std::vector<int32_t> refPocs;  // checked when the step succeeds
};

SliceSpec Idr(bool bLongTerm = false) {
  SliceSpec s;
  s.bIdr = true;
  s.bPSlice = false;
  s.bLongTermIdr = bLongTerm;
  return s;
}

SliceSpec P(int iFrameNum, int iPoc, int iRefIdc = 2) {
  SliceSpec s;
  s.iFrameNum = iFrameNum;
  s.iPocLsb = iPoc;
  s.iRefIdc = iRefIdc;
  return s;
}

SliceSpec WithReorder(SliceSpec s, std::vector<std::pair<int, int>> r) {
  s.reorder = std::move(r);
  return s;
}

SliceSpec WithActive(SliceSpec s, int iMinus1) {
  s.iActiveOverride = iMinus1;
  return s;
}

SliceSpec WithMmco(SliceSpec s, std::vector<std::array<int, 3>> m) {
  s.mmco = std::move(m);
  return s;
}

SliceSpec FirstMb(SliceSpec s, int iFirst) {
  s.iFirstMb = iFirst;
  return s;
}

struct StreamCase {
  const char *pszName;
  int iNumRefFrames;
  int iL0DefaultMinus1;
  std::vector<Step> steps;
};

void PrintTo(const StreamCase &c, std::ostream *os) {
  *os << c.pszName;
}

const uint32_t kLost = IQV264DREF_ERR_LOST_SLICE;
const uint32_t kSliceErr = IQV264DREF_ERR_SLICE;

const StreamCase kStreamCases[] = {
    {"InOrderReferences", 4, 0, {{Idr(), 0, {}}, {P(1, 2), 0, {0}}, {P(2, 4), 0, {2}}}},
    {"TwoActiveNewestFirst",
     4,
     1,
     {{Idr(), 0, {}}, {P(1, 2), 0, {0}}, {P(2, 4), 0, {2, 0}}, {P(3, 6), 0, {4, 2}}}},
    {"GapIsLostUntilIdr",
     4,
     0,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {P(2, 4), 0, {2}},
      {P(4, 8), kLost, {}},
      {P(5, 10), kLost, {}},
      {P(7, 14), kLost, {}},
      {Idr(), 0, {}},
      {P(1, 2), 0, {0}}}},
    {"GapRecoversOnPrevRefPlusOne",
     4,
     0,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {P(2, 4), 0, {2}},
      {P(4, 8), kLost, {}},
      {P(3, 6), 0, {4}}}},
    {"DroppedReferenceSliceLostUntilIdr",
     4,
     0,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      // frame_num 2 never arrives
      {P(3, 6), kLost, {}},
      {P(4, 8), kLost, {}},
      {P(5, 10), kLost, {}},
      {Idr(), 0, {}},
      {P(1, 2), 0, {0}}}},
    {"LongTermRecovery",
     4,
     0,
     {{Idr(true), 0, {}},
      {P(1, 2), 0, {0}},
      {P(2, 4), 0, {2}},
      {WithReorder(P(4, 8), {{2, 0}}), 0, {0}},
      {P(5, 10), 0, {8}}}},
    {"LongTermRecoveryNeedsThePicture",
     4,
     0,
     {{Idr(false), 0, {}}, {P(1, 2), 0, {0}}, {WithReorder(P(4, 8), {{2, 0}}), kSliceErr, {}}}},
    {"KeepModeNonRefAdvancingIsLost",
     4,
     0,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {P(1, 4, 0), 0, {2}},  // non-reference, keeps frame_num 1: mode keep
      {P(2, 6, 0), kLost, {}},
      {P(2, 6), 0, {2}}}},
    {"AdvanceModeNonRef",
     4,
     0,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {P(2, 4, 0), 0, {2}},
      {P(2, 6, 0), 0, {2}},
      {P(2, 8), 0, {2}}}},
    {"SlidingWindowDropsOldest",
     2,
     1,
     {{Idr(), 0, {}}, {P(1, 2), 0, {0}}, {P(2, 4), 0, {2, 0}}, {P(3, 6), 0, {4, 2}}}},
    {"ReorderShortTerm",
     4,
     2,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {P(2, 4), 0, {2, 0}},
      {P(3, 6), 0, {4, 2, 0}},
      {WithReorder(P(4, 8), {{0, 2}, {1, 1}}), 0, {2, 6, 4}}}},
    {"ReorderNamesMissingPicture",
     4,
     0,
     {{Idr(), 0, {}}, {P(1, 2), 0, {0}}, {WithReorder(P(2, 4), {{0, 5}}), kSliceErr, {}}}},
    {"ReorderEndFirstFails",
     4,
     0,
     {{Idr(), 0, {}}, {WithReorder(P(1, 2), {{3, 0}}), kSliceErr, {}}}},
    {"MmcoUnmarkAndLongTerm",
     4,
     2,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {WithMmco(P(2, 4), {{1, 0, 0}}), 0, {2, 0}},  // unmarks frame_num 1 once complete
      {P(3, 6), 0, {4, 0}},
      {WithMmco(P(4, 8), {{3, 3, 0}}), 0, {6, 4, 0}},  // frame_num 0 becomes long-term 0
      {P(5, 10), 0, {8, 6, 4}},
      {WithMmco(P(6, 12), {{6, 0, 1}}), 0, {10, 8, 6}},  // itself long-term 1
      {P(7, 14), 0, {10, 8, 0}}}},
    // Operation 5 leaves only its own picture, which counts as frame_num 0 and POC 0 after it.
    {"Mmco5RestartsNumbering",
     4,
     1,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {WithMmco(P(2, 4), {{5, 0, 0}}), 0, {2, 0}},
      {P(1, 2), 0, {0}},
      {P(2, 4), 0, {2, 0}}}},
    {"WrongActiveCount", 2, 0, {{Idr(), 0, {}}, {WithActive(P(1, 2), 2), kSliceErr, {}}}},
    // Two slices of one P picture see the same references, also with one reference frame.
    {"SecondSliceOfPictureKeepsItsReferences",
     1,
     0,
     {{Idr(), 0, {}},
      {P(1, 2), 0, {0}},
      {FirstMb(P(1, 2), 2), 0, {0}},
      {P(2, 4), 0, {2}},
      {FirstMb(P(2, 4), 1), 0, {2}}}},
};

class ParserStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ParserStream, CodesAndLists) {
  const StreamCase &sc = GetParam();
  Capture c;
  Parser p(&c);
  SpsSpec sps;
  sps.iNumRefFrames = sc.iNumRefFrames;
  PpsSpec pps;
  pps.iL0Minus1 = sc.iL0DefaultMinus1;
  ASSERT_EQ(p.Feed(dref_test::Sps(sps)), 0u);
  ASSERT_EQ(p.Feed(dref_test::Pps(pps)), 0u);
  int iIdrId = 0;
  for (size_t i = 0; i < sc.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    SliceSpec s = sc.steps[i].slice;
    if (s.bIdr) s.iIdrPicId = iIdrId++;
    const uint32_t uiRc = p.Feed(dref_test::Slice(s));
    EXPECT_EQ(uiRc, sc.steps[i].uiExpected) << c.LastError();
    EXPECT_EQ(p.Value(IQV264DREF_OUT_IDR), s.bIdr ? 3 : 0);
    if (uiRc == 0 || uiRc == kLost) {
      EXPECT_EQ(p.Value(IQV264DREF_OUT_FRAME_NUM), s.iFrameNum);
      EXPECT_EQ(p.Value(IQV264DREF_OUT_POC), s.iPocLsb);
    }
    EXPECT_EQ(p.Value(IQV264DREF_OUT_NAL_TYPE), s.bIdr ? 5 : 1);
    if (uiRc == 0) {
      EXPECT_EQ(p.RefPocs(), sc.steps[i].refPocs);
    }
  }
  EXPECT_EQ(c.allocs, c.frees + 3);  // object, picture buffer header, picture records
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A P slice whose list cannot be built keeps its picture record; with one reference frame the
// buffer has two records, and pictures that never get delivered must not block the next one.
TEST(ParserApi, NoFreePictureBufferGivesACodeAndRecovers) {
  Capture c;
  Parser p(&c);
  SpsSpec sps;
  sps.iNumRefFrames = 1;
  ASSERT_EQ(p.Feed(dref_test::Sps(sps)), 0u);
  ASSERT_EQ(p.Feed(dref_test::Pps(PpsSpec{})), 0u);
  ASSERT_EQ(p.Feed(dref_test::Slice(Idr())), 0u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const uint32_t uiRc = p.Feed(dref_test::Slice(WithReorder(P(1, 2 + 2 * i, 0), {{0, 7}})));
    EXPECT_EQ(uiRc, IQV264DREF_ERR_SLICE);
  }
  EXPECT_EQ(p.Feed(dref_test::Slice(P(1, 20))), 0u) << c.LastError();
  EXPECT_EQ(p.RefPocs(), std::vector<int32_t>{0});
}

// The picture buffer cannot be built: the code is 0xf0201002, and the next slice builds it.
TEST(ParserApi, PictureBufferAllocationFailureRecovers) {
  Capture c;
  Parser p(&c);
  ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
  ASSERT_EQ(p.Feed(dref_test::Pps(PpsSpec{})), 0u);
  c.failAt = c.allocs;
  EXPECT_EQ(p.Feed(dref_test::Slice(Idr())), IQV264DREF_ERR_MALLOC);
  EXPECT_TRUE(c.Logged(0, "decode_slice_header : configure_sequence failed!\n"));
  EXPECT_EQ(p.Feed(dref_test::Slice(Idr())), 0u) << c.LastError();
  EXPECT_EQ(p.Feed(dref_test::Slice(P(1, 2))), 0u) << c.LastError();
}

// A new sequence with more reference frames rebuilds the buffer without leaking the old one.
TEST(ParserApi, SequenceChangeRebuildsTheBuffer) {
  Capture c;
  {
    Parser p(&c);
    for (int iRefs = 1; iRefs <= 16; ++iRefs) {
      SpsSpec sps;
      sps.iNumRefFrames = iRefs;
      sps.iLog2MaxFrameNum = 5;
      PpsSpec pps;
      pps.iL0Minus1 = iRefs - 1;
      ASSERT_EQ(p.Feed(dref_test::Sps(sps)), 0u);
      ASSERT_EQ(p.Feed(dref_test::Pps(pps)), 0u);
      SliceSpec idr = Idr();
      idr.iLog2MaxFrameNum = 5;
      ASSERT_EQ(p.Feed(dref_test::Slice(idr)), 0u);
      for (int f = 1; f <= iRefs; ++f) {
        SliceSpec s = P(f, 2 * f);
        s.iLog2MaxFrameNum = 5;
        ASSERT_EQ(p.Feed(dref_test::Slice(s)), 0u) << c.LastError();
      }
      EXPECT_EQ(p.Value(IQV264DREF_OUT_REF_COUNT), iRefs);
    }
  }
  EXPECT_EQ(c.allocs, c.frees);
}

struct PocCase {
  const char *pszName;
  SpsSpec sps;
  std::vector<std::pair<int, int>> pictures;  // (frame_num or lsb, nal_ref_idc); IDR first
  std::vector<int32_t> pocs;
  bool bFirstIdr = true;  // else the first picture is a non-IDR I picture
};

void PrintTo(const PocCase &c, std::ostream *os) {
  *os << c.pszName;
}

const PocCase kPocCases[] = {
    // Type 0 with a 16-value lsb: 14 -> 0 wraps forward, the MSB grows by 16.
    {"Type0Wrap",
     With([](SpsSpec *s) { s->iLog2MaxPocLsb = 4; }),
     {{0, 2}, {6, 2}, {12, 2}, {2, 2}, {8, 2}, {14, 2}, {4, 2}},
     {0, 6, 12, 18, 24, 30, 36}},
    // Type 2: twice the frame number, one less for non-reference pictures.
    {"Type2",
     With([](SpsSpec *s) { s->iPocType = 2; }),
     {{0, 2}, {1, 2}, {2, 0}, {2, 2}, {3, 2}},
     {0, 2, 3, 4, 6}},
    // Type 2 across a frame_num wrap (MaxFrameNum 16).
    {"Type2FrameNumWrap",
     With([](SpsSpec *s) { s->iPocType = 2; }),
     {{13, 2}, {14, 2}, {15, 2}, {0, 2}, {1, 2}},
     {26, 28, 30, 32, 34},
     false},
    // Type 1 with one offset of 2 per reference frame and -1 for non-reference pictures.
    {"Type1",
     With([](SpsSpec *s) {
       s->iPocType = 1, s->aiOffsetRef = {2}, s->iOffsetNonRef = -1, s->bDeltaAlwaysZero = 1;
     }),
     {{0, 2}, {1, 2}, {2, 0}, {2, 2}},
     {0, 2, 1, 4}},
};

class ParserPoc : public ::testing::TestWithParam<PocCase> {};

TEST_P(ParserPoc, PictureOrderCounts) {
  const PocCase &pc = GetParam();
  Capture c;
  Parser p(&c);
  SpsSpec sps = pc.sps;
  sps.iLog2MaxFrameNum = 4;
  sps.iNumRefFrames = 1;
  ASSERT_EQ(p.Feed(dref_test::Sps(sps)), 0u);
  ASSERT_EQ(p.Feed(dref_test::Pps(PpsSpec{})), 0u);
  for (size_t i = 0; i < pc.pictures.size(); ++i) {
    SCOPED_TRACE(i);
    SliceSpec s = i == 0 && pc.bFirstIdr ? Idr() : P(0, 0, pc.pictures[i].second);
    if (i == 0 && !pc.bFirstIdr) s.bPSlice = false;
    s.iPocType = sps.iPocType;
    s.iLog2MaxPocLsb = sps.iLog2MaxPocLsb;
    if (sps.iPocType == 0) {
      s.iPocLsb = pc.pictures[i].first;
      s.iFrameNum = static_cast<int>(i) % 16;
    } else {
      s.iFrameNum = pc.pictures[i].first;
    }
    ASSERT_EQ(p.Feed(dref_test::Slice(s)), 0u) << c.LastError();
    EXPECT_EQ(p.Value(IQV264DREF_OUT_POC), pc.pocs[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserPoc, ::testing::ValuesIn(kPocCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct HeaderCase {
  const char *pszName;
  SliceSpec slice;
  uint32_t uiExpected;
};

void PrintTo(const HeaderCase &c, std::ostream *os) {
  *os << c.pszName;
}

SliceSpec Tweak(SliceSpec s, void (*f)(SliceSpec *)) {
  f(&s);
  return s;
}

const HeaderCase kHeaderCases[] = {
    {"IdrWithFrameNum", Tweak(Idr(), [](SliceSpec *s) { s->iFrameNum = 1; }), kSliceErr},
    {"QpAbove51", Tweak(Idr(), [](SliceSpec *s) { s->iQpDelta = 26; }), kSliceErr},
    {"QpBelow0", Tweak(Idr(), [](SliceSpec *s) { s->iQpDelta = -27; }), kSliceErr},
    {"FirstMbPastPicture", Tweak(Idr(), [](SliceSpec *s) { s->iFirstMb = 4; }), kSliceErr},
    {"UnknownPps", Tweak(Idr(), [](SliceSpec *s) { s->iPpsId = 3; }), kSliceErr},
    {"QpEdge51", Tweak(Idr(), [](SliceSpec *s) { s->iQpDelta = 25; }), 0},
    // The encoder counts idr_pic_id up to 65535, a code with 16 leading zero bits.
    {"IdrPicId65535", Tweak(Idr(), [](SliceSpec *s) { s->iIdrPicId = 65535; }), 0},
};

class ParserHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ParserHeader, Limits) {
  Capture c;
  Parser p(&c);
  ASSERT_EQ(p.Feed(dref_test::Sps(SpsSpec{})), 0u);
  ASSERT_EQ(p.Feed(dref_test::Pps(PpsSpec{})), 0u);
  EXPECT_EQ(p.Feed(dref_test::Slice(GetParam().slice)), GetParam().uiExpected) << c.LastError();
  const int32_t iQp = p.Value(IQV264DREF_OUT_QP);
  EXPECT_GE(iQp, 0);
  EXPECT_LE(iQp, 51);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace
