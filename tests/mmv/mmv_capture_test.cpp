// Capture object details: sizing, the device id hash, the capability queries and the device change.
#include "mmv/mmv_test_util.h"

namespace {

class MmvCaptureTest : public MmvTest {};

TEST_F(MmvCaptureTest, DeviceIdIsTheMaskedCrcOfTheText) {
  EXPECT_EQ(MMVGetDeviceIDFromName("abc"), 0x4ADBBE3Du);
  EXPECT_EQ(MMVGetDeviceIDFromName(""), 0u);
  EXPECT_EQ(MMVGetDeviceIDFromName(nullptr), 0u);
  EXPECT_LT(MMVGetDeviceIDFromName("a rather longer camera id text"), 0x80000000u);
  tagMMVCAPTURECAPS stCaps = {};
  ASSERT_EQ(MMVGetCaptureCaps(0, &stCaps), MMV_OK);
  EXPECT_STREQ(stCaps.acName, "camera0");
  EXPECT_EQ(stCaps.uiDeviceId, 0x4ADBBE3Du);  // the fake's id text is "abc"
}

TEST_F(MmvCaptureTest, CapabilityCountIsLimitedTo60) {
  tagMMVCAPTUREINFO stInfo = {};
  ASSERT_EQ(MMVGetCaptureCapsCount(&stInfo), MMV_OK);
  EXPECT_EQ(stInfo.uiCapsCount, 60u);
  fake.SetResult("VXE_V_Engine_EnumCamera", VXE_V_ERR_INVALID_PARAM);
  EXPECT_EQ(MMVGetCaptureCapsCount(&stInfo), MMV_ERR_FAILED);
  EXPECT_EQ(MMVGetCaptureCapsCount(nullptr), MMV_ERR_PARAM);
  uint32_t uiCount = 7;
  EXPECT_EQ(MMVGetCaptureCount(&uiCount), MMV_OK);
  EXPECT_EQ(uiCount, 0u);
}

TEST_F(MmvCaptureTest, DataSourceSizeAgainstEncoderSize) {
  struct {
    int iWidth, iHeight;
    uint32_t uiCapW, uiCapH;
  } const kCases[] = {{0, 0, 1280, 720}, {1920, 1080, 1920, 1080}, {-5, 2000, 1280, 2000}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.iWidth);
    static int s_iW, s_iH;
    s_iW = c.iWidth;
    s_iH = c.iHeight;
    MMVChannelInstance *pstMmv = NewProjectionChannel();
    pstMmv->pfnSecondDevice = [](int *piW, int *piH) {
      *piW = s_iW;
      *piH = s_iH;
      return 0;
    };
    ASSERT_EQ(OpenCapture(pstMmv), 1);
    EXPECT_EQ(pstMmv->uiCaptureWidth.load(), c.uiCapW);
    EXPECT_EQ(pstMmv->uiCaptureHeight.load(), c.uiCapH);
    EXPECT_EQ(pstMmv->uiCaptureFrameRate, 30u);
    pstMmv->ulOpenSwitch = 0;
    ASSERT_EQ(CloseCapture(pstMmv), 1);
  }
}

TEST_F(MmvCaptureTest, DefaultCaptureWithoutEncoderTakesTheLocalRender) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  pstMmv->enCaptureType = MMV_CAPTURE_DEFAULT;
  pstMmv->ulOpenSwitch = MMV_PART_CAPTURE;
  pstMmv->stLocalRender.stRect.ulWidth = 352;
  pstMmv->stLocalRender.stRect.ulHeight = 288;
  ASSERT_EQ(OpenCapture(pstMmv), 1);
  EXPECT_EQ(pstMmv->uiCaptureWidth.load(), 352u);
  EXPECT_EQ(pstMmv->uiCaptureHeight.load(), 288u);
  EXPECT_EQ(pstMmv->uiCaptureFrameRate, 15u);
  pstMmv->ulOpenSwitch = 0;
  ASSERT_EQ(CloseCapture(pstMmv), 1);
}

TEST_F(MmvCaptureTest, EmptyCaptureStartsNoEngineCaptureButThePullThread) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  pstMmv->enCaptureType = MMV_CAPTURE_EMPTY;
  ASSERT_EQ(OpenCapture(pstMmv), 1);
  fake.ClearCalls();
  pstMmv->ulStartSwitch = MMV_PART_CAPTURE;
  ASSERT_EQ(StartCapture(pstMmv), 1);
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(pstMmv->bCaptureThreadValid);
  pstMmv->bPreview = 1;
  pstMmv->ulStartSwitch = 0;
  ASSERT_EQ(StopCapture(pstMmv), 1);
  EXPECT_FALSE(pstMmv->bCaptureThreadValid);
  ASSERT_FALSE(MmvEvents().empty());
  EXPECT_EQ(MmvEvents().back().uiId, MMV_NEED_REFRESH_CAMERA_VIEW_PREVIEW);
  EXPECT_EQ(MmvEvents().back().data, std::vector<uint8_t>(4, 0));
  pstMmv->ulOpenSwitch = 0;
  ASSERT_EQ(CloseCapture(pstMmv), 1);
}

TEST_F(MmvCaptureTest, ModifyDeviceChoosesTheNewType) {
  struct {
    uint64_t uiFlag;
    const char *pcFile;
    uint32_t enType;
  } const kCases[] = {{MMV_DEVICE_FILE, "", MMV_CAPTURE_DEFAULT},
                      {MMV_DEVICE_FILE, "empty", MMV_CAPTURE_EMPTY},
                      {MMV_DEVICE_FILE, "/pic.png", MMV_CAPTURE_PICTURE},
                      {MMV_DEVICE_CAMERA, "", MMV_CAPTURE_CAMERA}};
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.pcFile);
    MMVChannelInstance *pstMmv = NewProjectionChannel();
    ASSERT_EQ(OpenCapture(pstMmv), 1);
    tagMMVDEVICE stDevice;
    stDevice.uiFlag = c.uiFlag;
    (void)snprintf(stDevice.acFileName, sizeof(stDevice.acFileName), "%s", c.pcFile);
    EXPECT_EQ(MMVModifyDevice(pstMmv, &stDevice), MMV_OK);
    EXPECT_EQ(pstMmv->enCaptureType, c.enType);
    EXPECT_NE(pstMmv->hCapture, nullptr);  // reopened with the new source
    EXPECT_EQ(fake.CallsNamed("VXE_V_Capture_Create").size(), 2u);
    fake.ClearCalls();
  }
  EXPECT_EQ(MMVModifyDevice(nullptr, nullptr), MMV_ERR_NULL_HANDLE);
}

}  // namespace
