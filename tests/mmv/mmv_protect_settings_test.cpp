// Run-time protection and rate settings of an open channel against the recording engine: what is
// stored, what reaches the engine, and the entry checks.
#include <cstring>

#include "mmv/mmv_test_util.h"

namespace {

class MmvProtectTest : public MmvTest {
 protected:
  MMVChannelInstance *EncoderChannel() {
    MMVChannelInstance *pstMmv = NewProjectionChannel();
    if (pstMmv == nullptr || OpenEncoder(pstMmv) != 1) return nullptr;
    fake.ClearCalls();
    return pstMmv;
  }
};

TEST_F(MmvProtectTest, FecSendStoresANewTypeAndReappliesIt) {
  MMVChannelInstance *pstMmv = EncoderChannel();
  ASSERT_NE(pstMmv, nullptr);
  tagMMVFECPARAMS stFec;
  stFec.uiFecValue1 = 7;
  stFec.uiFecValue2 = 9;
  stFec.uiFecType = 1;
  const uint32_t uiSetParams = fake.EncSetParamsCount();
  EXPECT_EQ(MMVSetFecSend(pstMmv, &stFec), MMV_OK);
  EXPECT_EQ(pstMmv->uiSendFecType, 1u);
  EXPECT_EQ(pstMmv->uiFecPayloadType1, 7u);
  EXPECT_EQ(pstMmv->uiFecPayloadType2, 9u);
  EXPECT_EQ(fake.EncSetParamsCount(), uiSetParams + 1);
  EXPECT_FALSE(fake.CallsNamed("VXE_V_Encoder_SetArsParams").empty());

  // The same type with other values changes nothing.
  fake.ClearCalls();
  stFec.uiFecValue1 = 1;
  stFec.uiFecValue2 = 2;
  EXPECT_EQ(MMVSetFecSend(pstMmv, &stFec), MMV_OK);
  EXPECT_EQ(pstMmv->uiFecPayloadType1, 7u);
  EXPECT_EQ(pstMmv->uiFecPayloadType2, 9u);
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(MmvProtectTest, SettersWithoutAnEncoderStoreNothing) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  ASSERT_NE(pstMmv, nullptr);
  const uint32_t uiType = pstMmv->uiSendFecType;
  tagMMVFECPARAMS stFec;
  stFec.uiFecType = uiType + 1;
  EXPECT_EQ(MMVSetFecSend(pstMmv, &stFec), MMV_OK);
  EXPECT_EQ(pstMmv->uiSendFecType, uiType);
  EXPECT_EQ(MMVSetARQCaps(pstMmv, pstMmv->bIsEnableARQ == 0 ? 1 : 0), MMV_OK);
  EXPECT_EQ(MMVSetModifyARSMaxBR(pstMmv, 500), MMV_OK);
  EXPECT_EQ(pstMmv->uiArsMaxReduce, 0u);
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(MmvProtectTest, EntryChecks) {
  MMVChannelInstance *pstMmv = NewChannel();
  ASSERT_NE(pstMmv, nullptr);
  tagMMVFECPARAMS stFec;
  int iNotListed = 0;
  EXPECT_EQ(MMVSetFecSend(pstMmv, nullptr), MMV_ERR_FAILED);
  EXPECT_EQ(MMVSetFecRecv(pstMmv, nullptr), MMV_ERR_NULL_HANDLE);
  EXPECT_EQ(MMVSetFecSend(nullptr, &stFec), MMV_ERR_FAILED);
  EXPECT_EQ(MMVSetFecRecv(nullptr, &stFec), MMV_ERR_FAILED);
  EXPECT_EQ(MMVSetFecSend(&iNotListed, &stFec), MMV_ERR_FAILED);
  EXPECT_EQ(MMVSetARQCaps(&iNotListed, 1), MMV_ERR_FAILED);
  EXPECT_EQ(MMVSetModifyARSMaxBR(nullptr, 1), MMV_ERR_FAILED);
  EXPECT_EQ(MMVSetFecRecv(pstMmv, &stFec), MMV_OK);
  EXPECT_EQ(MMVSetHarqCap(nullptr, 1), MMV_OK);
  EXPECT_EQ(MMVSetExtendRtpHeadId(nullptr, 1, 2), MMV_OK);
  EXPECT_EQ(MMVSetBT2020(nullptr, 1, 2), MMV_OK);
}

TEST_F(MmvProtectTest, NoOpSettersWorkBeforeInit) {
  EXPECT_EQ(MMVExit(), MMV_OK);
  tagMMVFECPARAMS stFec;
  EXPECT_EQ(MMVSetHarqCap(nullptr, 1), MMV_OK);
  EXPECT_EQ(MMVSetExtendRtpHeadId(nullptr, 1, 2), MMV_OK);
  EXPECT_EQ(MMVSetBT2020(nullptr, 1, 2), MMV_OK);
  EXPECT_EQ(MMVSetFecSend(nullptr, &stFec), MMV_ERR_NOT_INIT);
  EXPECT_EQ(MMVSetModifyARSMaxBR(nullptr, 1), MMV_ERR_NOT_INIT);
  tagMMVINITPARAMS stInit;
  char acDir[] = "/tmp/mmv-logs";
  stInit.pcLogPath = acDir;
  ASSERT_EQ(MMVInit(&stInit), MMV_OK);
}

struct RangeCase {
  const char *pszName;
  uint32_t uiEncMax;
  uint32_t uiEncMin;
  uint32_t uiReduce;
  const char *pszCall;
};
const RangeCase kRangeCases[] = {
    {"ReduceBelowTop", 8000, 1000, 1000, "VXE_V_Encoder_SetSendBitrateRange(enc,7000,1000)"},
    {"ReduceAtLeastTopGivesFloor", 8000, 1000, 8000,
     "VXE_V_Encoder_SetSendBitrateRange(enc,32,32)"},
    {"TopLimitedToEngineMax", 12000, 1000, 1000,
     "VXE_V_Encoder_SetSendBitrateRange(enc,10000,1000)"},
    {"MinRaisedToFloor", 4000, 10, 1, "VXE_V_Encoder_SetSendBitrateRange(enc,3999,32)"},
    {"MinLoweredToMax", 3000, 2900, 500, "VXE_V_Encoder_SetSendBitrateRange(enc,2500,2500)"},
};
class MmvArsRange : public MmvProtectTest, public ::testing::WithParamInterface<RangeCase> {};
TEST_P(MmvArsRange, SendsTheClampedRange) {
  const RangeCase &c = GetParam();
  MMVChannelInstance *pstMmv = EncoderChannel();
  ASSERT_NE(pstMmv, nullptr);
  pstMmv->uiEncMaxBitrate = c.uiEncMax;
  pstMmv->uiEncMinBitrate = c.uiEncMin;
  pstMmv->uiResolutionAdjNum = 0;
  EXPECT_EQ(MMVSetModifyARSMaxBR(pstMmv, c.uiReduce), MMV_OK);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetSendBitrateRange"),
            std::vector<std::string>{c.pszCall});
  // The same reduction again reaches no engine.
  fake.ClearCalls();
  EXPECT_EQ(MMVSetModifyARSMaxBR(pstMmv, c.uiReduce), MMV_OK);
  EXPECT_TRUE(fake.Calls().empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvArsRange, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(MmvProtectTest, ArsRangeRefusalIsReported) {
  MMVChannelInstance *pstMmv = EncoderChannel();
  ASSERT_NE(pstMmv, nullptr);
  fake.SetResult("VXE_V_Encoder_SetSendBitrateRange", VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(MMVSetModifyARSMaxBR(pstMmv, 100), MMV_ERR_FAILED);
  EXPECT_EQ(pstMmv->uiArsMaxReduce, 100u);
}

TEST_F(MmvProtectTest, ArqCapsStoresAndGivesTheRefusingStep) {
  MMVChannelInstance *pstMmv = EncoderChannel();
  ASSERT_NE(pstMmv, nullptr);
  const uint32_t bNew = pstMmv->bIsEnableARQ == 0 ? 1 : 0;
  fake.SetResult("VXE_V_Encoder_SetArsParams", VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(MMVSetARQCaps(pstMmv, bNew), 1u);
  EXPECT_EQ(pstMmv->bIsEnableARQ, bNew);
  fake.SetResult("VXE_V_Encoder_SetArsParams", 0);
  fake.ClearCalls();
  EXPECT_EQ(MMVSetARQCaps(pstMmv, bNew), MMV_OK);  // already stored: no engine call
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(MmvProtectTest, ProfileNames) {
  char acText[4];
  const struct {
    uint32_t uiProfile;
    const char *pszText;
  } kCases[] = {{66, "BP"}, {77, "MP"}, {100, "HP"}, {88, "xyz"}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.uiProfile);
    memcpy(acText, "xyz", 4);
    EXPECT_EQ(MMVGetProfileStr(c.uiProfile, acText), MMV_OK);
    EXPECT_STREQ(acText, c.pszText);
  }
  EXPECT_EQ(MMVGetProfileStr(66, nullptr), MMV_ERR_FAILED);
}

}  // namespace
