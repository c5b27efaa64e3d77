// The TMMBR bounding set (RFC 5104, section 3.5.4.2) on hand-worked candidate vectors, the capped
// set for sending and the minimum and maximum bit rates.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "engine/transport/rtp_rtcp/tmmbr_help.h"

using namespace vxe_engine;

namespace {

struct Tuple {
  uint32_t uiRate, uiOverhead, uiSsrc;
  bool operator==(const Tuple &o) const {
    return std::tie(uiRate, uiOverhead, uiSsrc) == std::tie(o.uiRate, o.uiOverhead, o.uiSsrc);
  }
};
void PrintTo(const Tuple &t, std::ostream *os) {
  *os << "(" << t.uiRate << ", " << t.uiOverhead << ", " << t.uiSsrc << ")";
}

struct BoundingCase {
  const char *pszName;
  std::vector<Tuple> candidates;  // a rate of 0 is an empty slot
  int32_t iResult;
  std::vector<Tuple> bounding;
};

// Packet rates: p = delta rate x 1000 / (8 x delta overhead); a member's line reaches zero at
// rate x 1000 / (8 x overhead).
const BoundingCase kBoundingCases[] = {
    {"SameOverheadLowerRateSurvives", {{300000, 40, 1}, {200000, 40, 2}}, 1, {{200000, 40, 2}}},
    // (200000, 60): p = 625000, not below 312500; (150000, 80): p = 156250 joins.
    {"SecondNotBelowMaximumThirdJoins",
     {{100000, 40, 1}, {200000, 60, 2}, {150000, 80, 3}},
     2,
     {{100000, 40, 1}, {150000, 80, 3}}},
    // (120000, 60) joins at 125000; (110000, 80) gives -62500 against it, which removes it, then
    // 31250 against member 0, and joins.
    {"LaterTupleRemovesAMember",
     {{100000, 40, 1}, {120000, 60, 2}, {110000, 80, 3}},
     2,
     {{100000, 40, 1}, {110000, 80, 3}}},
    {"EqualRatesHighestOverheadWins", {{100000, 40, 1}, {100000, 60, 2}}, 1, {{100000, 60, 2}}},
    {"SingleCandidate", {{0, 0, 0}, {500000, 30, 9}, {0, 0, 0}}, 1, {{500000, 30, 9}}},
    {"OrderOfArrivalDoesNotMatter",
     {{150000, 80, 3}, {0, 0, 0}, {100000, 40, 1}, {200000, 60, 2}},
     2,
     {{100000, 40, 1}, {150000, 80, 3}}},
    {"NoCandidates", {{0, 0, 0}, {0, 0, 0}}, 0, {}},
    // Above 2^32 / 1000 bit/s the maximum packet rate must not wrap: 5e6 x 1000 / 320 = 15.6e6,
    // so the second tuple (p = 1.25e7) is below it and joins.
    {"LargeRatesDoNotWrap",
     {{5000000, 40, 1}, {6000000, 50, 2}},
     2,
     {{5000000, 40, 1}, {6000000, 50, 2}}},
};

class EngineTmmbrBounding : public ::testing::TestWithParam<BoundingCase> {};

TEST_P(EngineTmmbrBounding, FindsTheLowerEnvelope) {
  const BoundingCase &c = GetParam();
  TMMBRHelp help(0);
  TMMBRSet *pCandidates =
      help.VerifyAndAllocateCandidateSet(static_cast<uint32_t>(c.candidates.size()));
  for (size_t i = 0; i < c.candidates.size(); ++i) {
    pCandidates->ptrTmmbrSet[i] = c.candidates[i].uiRate;
    pCandidates->ptrPacketOHSet[i] = c.candidates[i].uiOverhead;
    pCandidates->ptrSsrcSet[i] = c.candidates[i].uiSsrc;
  }
  TMMBRSet *pOut = nullptr;
  ASSERT_EQ(help.FindTMMBRBoundingSet(pOut), c.iResult);
  if (c.iResult == 0) {
    EXPECT_EQ(pOut, nullptr) << "left alone";
    return;
  }
  ASSERT_NE(pOut, nullptr);
  ASSERT_EQ(pOut->lengthOfSet, c.bounding.size());
  std::vector<Tuple> got;
  for (uint32_t i = 0; i < pOut->lengthOfSet; ++i) {
    got.push_back({pOut->ptrTmmbrSet[i], pOut->ptrPacketOHSet[i], pOut->ptrSsrcSet[i]});
  }
  EXPECT_EQ(got, c.bounding);
  for (const Tuple &t : c.bounding)
    EXPECT_TRUE(help.IsOwner(t.uiSsrc, pOut->lengthOfSet));
  EXPECT_FALSE(help.IsOwner(0xDEAD, pOut->lengthOfSet));
  EXPECT_FALSE(help.IsOwner(c.bounding[0].uiSsrc, 0));
}

INSTANTIATE_TEST_SUITE_P(Vectors, EngineTmmbrBounding, ::testing::ValuesIn(kBoundingCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

TEST(EngineTmmbrSend, CapsRatesForTheNotification) {
  TMMBRHelp help(0);
  TMMBRSet set;
  set.VerifyAndAllocateSet(2);
  set.ptrTmmbrSet = {3000000, 1500000};
  set.ptrPacketOHSet = {40, 50};
  set.ptrSsrcSet = {1, 2};
  set.lengthOfSet = 2;
  ASSERT_EQ(help.SetTMMBRBoundingSetToSend(&set, 2000), 0);
  EXPECT_EQ(help.BoundingSetToSend()->ptrTmmbrSet[0], 2000000u);
  EXPECT_EQ(help.BoundingSetToSend()->ptrTmmbrSet[1], 1500000u);
  EXPECT_EQ(help.BoundingSetToSend()->ptrSsrcSet[1], 2u);
  ASSERT_EQ(help.SetTMMBRBoundingSetToSend(&set, 0), 0);
  EXPECT_EQ(help.BoundingSetToSend()->ptrTmmbrSet[0], 3000000u) << "0 caps nothing";
  EXPECT_EQ(help.SetTMMBRBoundingSetToSend(nullptr, 0), -1);
  EXPECT_EQ(help.BoundingSetToSend()->lengthOfSet, 0u);
}

struct MinMaxCase {
  const char *pszName;
  int iAudio;
  uint32_t uiRate, uiOverhead, uiPacketRate;
  int32_t iResult;
  uint32_t uiKbit;
};
const MinMaxCase kMinMaxCases[] = {
    {"Net47", 0, 50000, 40, 10, 0, 47},  // (50000 - 3200) / 1000 + 0.5 = 47.3
    {"VideoFloor30", 0, 12000, 0, 10, 0, 30},     {"NegativeNetVideo", 0, 1000, 100, 10, 0, 30},
    {"NegativeNetAudio", 1, 1000, 100, 10, 0, 6}, {"ZeroNetRefused", 0, 400, 0, 10, -1, 0},
};
class EngineTmmbrMinMax : public ::testing::TestWithParam<MinMaxCase> {};
TEST_P(EngineTmmbrMinMax, NetRateWithFloors) {
  const MinMaxCase &c = GetParam();
  TMMBRHelp help(c.iAudio);
  TMMBRSet *pSet = help.VerifyAndAllocateCandidateSet(1);
  pSet->ptrTmmbrSet[0] = c.uiRate;
  pSet->ptrPacketOHSet[0] = c.uiOverhead;
  uint32_t uiMin = 1, uiMax = 1;
  EXPECT_EQ(help.CalcMinMaxBitRate(c.uiPacketRate, 1, uiMin, uiMax), c.iResult);
  EXPECT_EQ(uiMin, c.uiKbit);
  EXPECT_EQ(uiMax, c.uiKbit);
}
INSTANTIATE_TEST_SUITE_P(Cases, EngineTmmbrMinMax, ::testing::ValuesIn(kMinMaxCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(EngineTmmbrMinMaxEmpty, LengthZeroLeavesOutputs) {
  TMMBRHelp help(0);
  uint32_t uiMin = 7, uiMax = 7;
  EXPECT_EQ(help.CalcMinMaxBitRate(10, 0, uiMin, uiMax), -1);
  EXPECT_EQ(uiMin, 7u);
  EXPECT_EQ(help.SetCalcMinBrKbit(123), 0);
  EXPECT_EQ(help.GetCalcMinBrKbit(), 123u);
}
