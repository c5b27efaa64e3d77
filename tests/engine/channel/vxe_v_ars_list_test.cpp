// The checks of the VT-conversation resolution list: the sort by width, the two supported shapes
// and their sizes, and the per-orientation range and order checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/vxe_v_test_util.h"

// The list helpers of the encoder-parameter entries (vxe_v_encoder_params.cpp).
uint32_t CheckResolution(const _VXE_V_RESOLUTION *pstList, uint32_t uiCount);
void ResolutionArchSort(_VXE_V_RESOLUTION *pstList, uint32_t uiCount);
uint32_t CheckArsResolutionParams(const _VXE_V_RESOLUTION *pstList, uint32_t uiCount);

namespace {

using List = std::vector<_VXE_V_RESOLUTION>;

_VXE_V_RESOLUTION Res(uint32_t uiW, uint32_t uiH, uint32_t uiMin = 5, uint32_t uiMax = 30) {
  return {uiW, uiH, uiMin, uiMax};
}

TEST(VxeArsList, SortOrdersByWidthAndMovesWholeEntries) {
  List list = {Res(640, 360, 5, 15), Res(1280, 720, 10, 30), Res(960, 540, 8, 25)};
  ResolutionArchSort(list.data(), static_cast<uint32_t>(list.size()));
  const uint32_t auiW[] = {640, 960, 1280}, auiH[] = {360, 540, 720};
  const uint32_t auiMin[] = {5, 8, 10}, auiMax[] = {15, 25, 30};
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(auiW[i], list[i].uiWidth);
    EXPECT_EQ(auiH[i], list[i].uiHeight);
    EXPECT_EQ(auiMin[i], list[i].uiMinFrameRate);
    EXPECT_EQ(auiMax[i], list[i].uiMaxFrameRate);
  }
  ResolutionArchSort(list.data(), 0);  // nothing to do
  EXPECT_EQ(640u, list[0].uiWidth);
}

struct ShapeCase {
  const char *name;
  List list;
  uint32_t uiWant;
};

const ShapeCase kShapeCases[] = {
    {"SixteenByNineSizes", {Res(640, 360), Res(1280, 720), Res(180, 320)}, 0},
    {"FourByThreeSizes", {Res(640, 480), Res(240, 320)}, 0},
    {"TwoKindsOfSize", {Res(640, 480), Res(1280, 720)}, VXE_V_ERR_INVALID_PARAM},
    {"FourByThreeButNotSupported", {Res(800, 600)}, VXE_V_ERR_INVALID_PARAM},
    {"SixteenByNineButNotSupported", {Res(640, 360), Res(1920, 1080)}, VXE_V_ERR_INVALID_PARAM},
    {"NeitherShape", {Res(1000, 500)}, VXE_V_ERR_INVALID_PARAM},
    {"NoEntries", {}, 0},
};

class VxeArsShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(VxeArsShape, CheckResolutionGivesTheListedCode) {
  const ShapeCase &c = GetParam();
  EXPECT_EQ(c.uiWant, CheckResolution(c.list.data(), static_cast<uint32_t>(c.list.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, VxeArsShape, ::testing::ValuesIn(kShapeCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RangeCase {
  const char *name;
  bool bLandscape;
  List list;
  uint32_t uiWant;
};

const RangeCase kRangeCases[] = {
    {"SevenAscendingEntries",
     true,
     {Res(180, 100), Res(320, 180), Res(480, 270), Res(640, 360), Res(960, 540), Res(1280, 720),
      Res(1920, 1080)},
     0},
    {"EightEntries",
     true,
     {Res(180, 100), Res(320, 180), Res(480, 270), Res(640, 360), Res(960, 540), Res(1280, 720),
      Res(1920, 1080), Res(3840, 2160)},
     VXE_V_ERR_INVALID_PARAM},
    {"NoEntries", true, {}, 0},
    {"NarrowerAfterWider", true, {Res(960, 540), Res(640, 360)}, VXE_V_ERR_INVALID_PARAM},
    {"LowerAfterHigher", true, {Res(640, 480), Res(960, 360)}, VXE_V_ERR_INVALID_PARAM},
    {"LandscapeWidthAtItsLimits", true, {Res(90, 90), Res(3840, 2160)}, 0},
    {"LandscapeWidthPastItsLimit", true, {Res(3841, 2160)}, VXE_V_ERR_INVALID_PARAM},
    {"PortraitTakesTheTallSizes", false, {Res(2160, 3840)}, 0},
    {"PortraitRefusesTheWideOnes", false, {Res(3840, 2160)}, VXE_V_ERR_INVALID_PARAM},
    {"HeightBelowNinety", true, {Res(160, 89)}, VXE_V_ERR_INVALID_PARAM},
    {"MinimumFrameRateZero", true, {Res(640, 360, 0, 30)}, VXE_V_ERR_INVALID_PARAM},
    {"MaximumFrameRateAboveSixty", true, {Res(640, 360, 5, 61)}, VXE_V_ERR_INVALID_PARAM},
    {"MaximumBelowMinimum", true, {Res(640, 360, 20, 19)}, VXE_V_ERR_INVALID_PARAM},
    {"EqualFrameRates", true, {Res(640, 360, 60, 60)}, 0},
};

class VxeArsRange : public ::testing::TestWithParam<RangeCase> {
 protected:
  void TearDown() override { bHorizontal.store(0); }
};

TEST_P(VxeArsRange, CheckArsResolutionParamsGivesTheListedCode) {
  const RangeCase &c = GetParam();
  bHorizontal.store(c.bLandscape ? 1 : 0);
  EXPECT_EQ(c.uiWant,
            CheckArsResolutionParams(c.list.data(), static_cast<uint32_t>(c.list.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, VxeArsRange, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Through the encoder-parameter entry in VT-conversation mode: the list is sorted before its
// order is checked, and the shape rules and the ZudORU requirement hold.
TEST(VxeArsList, VtConversationParametersCheckTheSortedList) {
  vxe_v_test::EngineGuard engine;
  ASSERT_EQ(0u, engine.InitResult());
  struct Modes {
    ~Modes() {
      (void)VXE_V_Engine_SetVTConversationMode(0);
      (void)VXE_V_Engine_SetZudORUMode(0);
    }
  } modes;
  ASSERT_EQ(0u, VXE_V_Engine_SetVTConversationMode(1));
  void *hEnc = nullptr;
  ASSERT_EQ(0u, VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP));
  const struct {
    const char *name;
    uint32_t uiZudoru;
    List list;
    uint32_t uiWant;
  } kCases[] = {
      {"UnsortedSixteenByNine", 1, {Res(640, 360), Res(1280, 720), Res(960, 540)}, 0},
      {"TwoKinds", 1, {Res(640, 480), Res(1280, 720)}, VXE_V_ERR_INVALID_PARAM},
      {"NotSupported", 1, {Res(800, 600), Res(640, 480)}, VXE_V_ERR_INVALID_PARAM},
      {"ZudoruOff", 0, {Res(640, 360), Res(1280, 720)}, VXE_V_ERR_INVALID_HANDLE},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0u, VXE_V_Engine_SetZudORUMode(c.uiZudoru));
    _VXE_V_ENC_PARAMS stParams = vxe_v_test::EncParams(1280, 720, 30, 2000);
    stParams.uiResolutionLevel = static_cast<uint32_t>(c.list.size());
    for (size_t i = 0; i < c.list.size(); ++i)
      stParams.stResolutionArch[i] = c.list[i];
    EXPECT_EQ(c.uiWant, VXE_V_Encoder_SetParams(hEnc, &stParams));
  }
  EXPECT_EQ(0u, VXE_V_Encoder_Delete(hEnc));
}

}  // namespace
