// The capture and encoder objects of a channel against the recording engine: the order and the
// arguments of the engine calls, and the release and connection faults.
#include <cstring>

#include "mmv/mmv_test_util.h"

namespace {

using Calls = std::vector<std::string>;

// The engine calls of each phase of the projection channel (capture type 6, software H.264,
// Baseline, RTP packets taken from the send hook).
const Calls kOpenCalls = {
    "VXE_V_Capture_Create(null,0)",
    "VXE_V_Encoder_Create(1,0)",
    "VXE_V_Encoder_SetHighExtAttribute(enc,103,{0,0})",
    "VXE_V_Encoder_SetHighExtAttribute(enc,105,0)",
    "VXE_V_DFX_SetHookCallback(enc,uid,4,fn)",
    "VXE_V_Encoder_SetParams(enc,codec=1000,pt=106,1280x720@30,br=4000/8000/4000,pkt=1500,"
    "levels=1,anti=0,key=4294967295,rc=1,data=1)",
    "VXE_V_Encoder_SetChrParams(enc,33,5,18)",
    "VXE_V_Encoder_SetH264Params(enc,rtp=0,profile=66,cabac=0,slice=1200,peak=4,empty=0,ref=1)",
    "VXE_V_Encoder_SetPktCallBack(enc,uid,fn)",
    "VXE_V_Encoder_SetUnsentPktCallBack(enc,uid,fn)",
    "VXE_V_Encoder_SetPreProcessParams(enc,0,0,0)",
    "VXE_V_Capture_Connect(cap,enc)",
};
const Calls kConfigureCalls = {"VXE_V_Encoder_SetRtcpParams(enc,1,0)"};
const Calls kStartCalls = {
    "VXE_V_Encoder_Start(enc)",
    "VXE_V_Capture_GetParams(cap)",
    "VXE_V_Capture_SetParams(cap,1920x1080@30)",
    "VXE_V_Capture_SetChrParams(cap,33)",
    "VXE_V_Capture_Start(cap)",
};
const Calls kStopCalls = {
    "VXE_V_Encoder_Stop(enc)",
    "VXE_V_Encoder_GetArsParams(enc)",
    "VXE_V_Capture_Stop(cap)",
};
const Calls kCloseCalls = {
    "VXE_V_Capture_Disconnect(cap,enc)", "VXE_V_DFX_SetHookCallback(enc,uid,4,null)",
    "VXE_V_Encoder_Delete(enc)",         "VXE_V_DFX_SetHookCallback(cap,uid,1,null)",
    "VXE_V_Capture_Delete(cap)",
};

class MmvChannelTest : public MmvTest {
 protected:
  // Opens capture and encoder of a channel whose open-switch asks for both.
  void Open(MMVChannelInstance *pstMmv) {
    ASSERT_EQ(OpenCapture(pstMmv), 1);
    ASSERT_EQ(OpenEncoder(pstMmv), 1);
  }
  void Start(MMVChannelInstance *pstMmv) {
    pstMmv->ulStartSwitch |= MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO;
    ASSERT_EQ(StartEncoder(pstMmv), 1);
    ASSERT_EQ(StartCapture(pstMmv), 1);
  }
  void Stop(MMVChannelInstance *pstMmv) {
    pstMmv->ulStartSwitch &= ~(MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO);
    ASSERT_EQ(StopEncoder(pstMmv), 1);
    ASSERT_EQ(StopCapture(pstMmv), 1);
  }
  void Close(MMVChannelInstance *pstMmv) {
    pstMmv->ulOpenSwitch &= ~(MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO);
    ASSERT_EQ(CloseEncoder(pstMmv), 1);
    ASSERT_EQ(CloseCapture(pstMmv), 1);
  }
  Calls TakeCalls() {
    Calls calls = fake.Calls();
    fake.ClearCalls();
    return calls;
  }
};

TEST_F(MmvChannelTest, ProjectionChannelDrivesTheEngineInOrder) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  ASSERT_NE(pstMmv, nullptr);
  ASSERT_EQ(pstMmv->enCaptureType, MMV_CAPTURE_VELAUX);

  Open(pstMmv);
  EXPECT_EQ(TakeCalls(), kOpenCalls);
  EXPECT_EQ(fake.m_pfnPkt, &VideoEncoderVirtualProc);  // the stream leaves through the hook
  EXPECT_EQ(pstMmv->ulOpenStatus, MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO);
  EXPECT_EQ(pstMmv->bCapConnected, 1u);

  ASSERT_EQ(EncoderSetRtcpParams(pstMmv, 0), 0u);
  EXPECT_EQ(TakeCalls(), kConfigureCalls);

  Start(pstMmv);
  EXPECT_EQ(TakeCalls(), kStartCalls);
  EXPECT_EQ(pstMmv->ulStartStatus, MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO);
  EXPECT_TRUE(pstMmv->bCaptureThreadValid);
  const std::vector<MmvEvent> events = MmvEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].uiId, MMV_CODEC_INFO);
  ASSERT_EQ(events[0].data.size(), 36u);
  EXPECT_STREQ(reinterpret_cast<const char *>(events[0].data.data() + 4), "H264");

  Stop(pstMmv);
  EXPECT_EQ(TakeCalls(), kStopCalls);
  EXPECT_FALSE(pstMmv->bCaptureThreadValid);  // joined before the view event
  EXPECT_EQ(pstMmv->ulStartStatus, 0u);
  EXPECT_EQ(MmvEvents().back().uiId, MMV_NEED_REFRESH_CAMERA_VIEW);

  Close(pstMmv);
  EXPECT_EQ(TakeCalls(), kCloseCalls);
  EXPECT_EQ(pstMmv->hCapture, nullptr);
  EXPECT_EQ(pstMmv->hEncChannel, nullptr);
  EXPECT_EQ(pstMmv->ulOpenStatus, 0u);
}

TEST_F(MmvChannelTest, HardwareBaselineProjectionUsesFragmentationUnits) {
  tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  (void)snprintf(stParams.stEncoder.acCodecName, sizeof(stParams.stEncoder.acCodecName), "H264_HW");
  MMVChannelInstance *pstMmv = NewChannel();
  ApplyOpenRecord(pstMmv, stParams);
  fake.ClearCalls();
  MmvClearRecords();
  Open(pstMmv);
  EXPECT_EQ(fake.LastEncParams().eCodecType, VXE_V_ENCODER_H264_HW);
  EXPECT_EQ(fake.LastH264Params().eRtpType, VXE_V_H264_PACKET_NONINTERLEAVED);
  EXPECT_EQ(fake.LastH264Params().uiSliceBytes, 1200u);
  EXPECT_FALSE(MmvLogHas("err>VXE_V_Encoder_SetH264Params"));
}

TEST_F(MmvChannelTest, SecureTunnelChannelGetsStgModeAndTheTmmbrMessage) {
  tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
  stParams.stOpenBlock.uiLocalStgMode = 1;
  stParams.stOpenBlock.uiRemoteStgMode = 3;  // only 1 counts
  MMVChannelInstance *pstMmv = NewChannel();
  ApplyOpenRecord(pstMmv, stParams);
  fake.ClearCalls();
  Open(pstMmv);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetHighExtAttribute")[0],
            "VXE_V_Encoder_SetHighExtAttribute(enc,103,{1,0})");
  EXPECT_EQ(fake.CallsNamed("VXE_V_Engine_SetMsgCallback"),
            Calls{"VXE_V_Engine_SetMsgCallback(uid,409,enc,fn)"});
  EXPECT_EQ(fake.m_pfnMsg, &NotifyFromVxe);
}

TEST_F(MmvChannelTest, SecondOpenConfiguresAgainWithoutSecondCreateOrCallbacks) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  fake.ClearCalls();
  ASSERT_EQ(OpenEncoder(pstMmv), 1);
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Encoder_Create").empty());
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Encoder_SetPktCallBack").empty());
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_SetParams").size(), 1u);
  EXPECT_TRUE(fake.CallsNamed("VXE_V_Capture_Connect").empty());  // connected already
}

TEST_F(MmvChannelTest, RefusedConnectIsNotMarkedAndIsRetried) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  fake.SetResult("VXE_V_Capture_Connect", VXE_V_ERR_ALREADY_CONNECTED);
  Open(pstMmv);
  EXPECT_EQ(pstMmv->bCapConnected, 0u);
  fake.SetResult("VXE_V_Capture_Connect", 0);
  fake.ClearCalls();
  ASSERT_EQ(OpenCapture(pstMmv), 1);  // an opened capture is re-sized and connected
  EXPECT_EQ(fake.CallsNamed("VXE_V_Capture_Connect"), Calls{"VXE_V_Capture_Connect(cap,enc)"});
  EXPECT_EQ(pstMmv->bCapConnected, 1u);
}

TEST_F(MmvChannelTest, RefusedEncoderDeleteKeepsTheChannelAndReportsFailure) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  fake.SetResult("VXE_V_Encoder_Delete", VXE_V_ERR_ENGINE);
  pstMmv->ulOpenSwitch &= ~MMV_PART_LOCAL_VIDEO;
  EXPECT_EQ(CloseEncoder(pstMmv), 0);
  EXPECT_EQ(pstMmv->hEncChannel, VxeFake::Encoder());
  EXPECT_NE(pstMmv->ulOpenStatus & MMV_PART_LOCAL_VIDEO, 0u);
  fake.SetResult("VXE_V_Encoder_Delete", 0);
  EXPECT_EQ(CloseEncoder(pstMmv), 1);  // the close can be repeated
  EXPECT_EQ(pstMmv->hEncChannel, nullptr);
  EXPECT_EQ(pstMmv->ulOpenStatus & MMV_PART_LOCAL_VIDEO, 0u);
}

TEST_F(MmvChannelTest, RefusedCaptureDeleteKeepsTheCaptureAndReportsFailure) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  fake.SetResult("VXE_V_Capture_Delete", VXE_V_ERR_ENGINE);
  pstMmv->ulOpenSwitch &= ~MMV_PART_CAPTURE;
  EXPECT_EQ(CloseCapture(pstMmv), 0);
  EXPECT_EQ(pstMmv->hCapture, VxeFake::Capture());
  EXPECT_NE(pstMmv->ulOpenStatus & MMV_PART_CAPTURE, 0u);
  fake.SetResult("VXE_V_Capture_Delete", 0);
  EXPECT_EQ(CloseCapture(pstMmv), 1);
  EXPECT_EQ(pstMmv->hCapture, nullptr);
}

TEST_F(MmvChannelTest, CloseChannelReleasesEngineObjectsBeforeFreeing) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  Start(pstMmv);
  // Every part switched off, but the engine refuses to delete the encoder channel: the instance
  // (the engine's user id) must stay.
  pstMmv->ulOpenSwitch = 0;
  pstMmv->ulStartSwitch = 0;
  fake.SetResult("VXE_V_Encoder_Delete", VXE_V_ERR_ENGINE);
  EXPECT_EQ(MMVCloseChannel(pstMmv), MMV_ERR_FAILED);
  EXPECT_EQ(CheckInstance(pstMmv), 1);
  EXPECT_FALSE(pstMmv->bCaptureThreadValid);
  EXPECT_EQ(pstMmv->hCapture, nullptr);  // the capture went at the first attempt
  EXPECT_EQ(pstMmv->hEncChannel, VxeFake::Encoder());
  fake.SetResult("VXE_V_Encoder_Delete", 0);
  fake.ClearCalls();
  EXPECT_EQ(MMVCloseChannel(pstMmv), MMV_OK);
  EXPECT_EQ(fake.CallsNamed("VXE_V_Encoder_Delete").size(), 1u);
  EXPECT_EQ(CheckInstance(pstMmv), 0);
  m_channels.clear();  // freed
}

TEST_F(MmvChannelTest, HandlesTheEngineNoLongerKnowsAreDropped) {
  for (uint32_t uiRefusal : {VXE_V_ERR_INVALID_HANDLE, VXE_V_ERR_NOT_INITED}) {
    SCOPED_TRACE(uiRefusal);
    MMVChannelInstance *pstMmv = NewProjectionChannel();
    Open(pstMmv);
    fake.SetResult("VXE_V_Encoder_Delete", uiRefusal);
    fake.SetResult("VXE_V_Capture_Delete", uiRefusal);
    pstMmv->ulOpenSwitch = 0;
    EXPECT_EQ(MMVCloseChannel(pstMmv), MMV_OK);
    EXPECT_EQ(CheckInstance(pstMmv), 0);
    m_channels.pop_back();  // freed
    fake.SetResult("VXE_V_Encoder_Delete", 0);
    fake.SetResult("VXE_V_Capture_Delete", 0);
  }
}

TEST_F(MmvChannelTest, RefusedEncoderStartRaisesStartErrorAndLeavesItStopped) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  fake.SetResult("VXE_V_Encoder_Start", VXE_V_ERR_NOT_READY);
  MmvClearRecords();
  pstMmv->ulStartSwitch |= MMV_PART_LOCAL_VIDEO;
  EXPECT_EQ(StartEncoder(pstMmv), 0);
  EXPECT_EQ(pstMmv->ulStartStatus & MMV_PART_LOCAL_VIDEO, 0u);
  ASSERT_EQ(MmvEvents().size(), 1u);
  EXPECT_EQ(MmvEvents()[0].uiId, MMV_ERROR_START_SEND_ERROR);
}

TEST_F(MmvChannelTest, RefusedCaptureCreateRaisesStartErrorAndOpensNothing) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  fake.SetResult("VXE_V_Capture_Create", VXE_V_ERR_NO_RESOURCE);
  EXPECT_EQ(OpenCapture(pstMmv), 0);
  EXPECT_EQ(pstMmv->hCapture, nullptr);
  EXPECT_EQ(pstMmv->ulOpenStatus, 0u);
  ASSERT_EQ(MmvEvents().size(), 1u);
  EXPECT_EQ(MmvEvents()[0].uiId, MMV_ERROR_START_SEND_ERROR);
}

struct CodecInfoCase {
  const char *pcName;
  int32_t iEncCodNo;
  const char *pcEventName;
};
const CodecInfoCase kCodecInfoCases[] = {
    {"Software", 0, "H264"}, {"Hardware", 4, "H264_HW"}, {"Other", 7, "Unknown"}};
class MmvCodecInfoTest : public MmvChannelTest,
                         public ::testing::WithParamInterface<CodecInfoCase> {};
TEST_P(MmvCodecInfoTest, StartNamesTheCodec) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  pstMmv->iEncCodNo = GetParam().iEncCodNo;
  MmvClearRecords();
  pstMmv->ulStartSwitch |= MMV_PART_LOCAL_VIDEO;
  ASSERT_EQ(StartEncoder(pstMmv), 1);
  ASSERT_EQ(MmvEvents().size(), 1u);
  const MmvEvent event = MmvEvents()[0];
  EXPECT_EQ(event.uiId, MMV_CODEC_INFO);
  ASSERT_EQ(event.data.size(), sizeof(tagMMVCODECINFOEVENT));
  tagMMVCODECINFOEVENT stInfo;
  std::memcpy(&stInfo, event.data.data(), sizeof(stInfo));
  EXPECT_EQ(stInfo.uiCodecType, 1u);
  EXPECT_STREQ(stInfo.acCodecName, GetParam().pcEventName);
}
INSTANTIATE_TEST_SUITE_P(Cases, MmvCodecInfoTest, ::testing::ValuesIn(kCodecInfoCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST_F(MmvChannelTest, StopTurnsArsOffOnlyWhenTheEngineHasItOn) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  Open(pstMmv);
  for (uint32_t bArsOn : {0u, 1u}) {
    SCOPED_TRACE(bArsOn);
    fake.SetArsEnabled(bArsOn);
    pstMmv->ulStartSwitch |= MMV_PART_LOCAL_VIDEO;
    ASSERT_EQ(StartEncoder(pstMmv), 1);
    fake.ClearCalls();
    pstMmv->ulStartSwitch &= ~MMV_PART_LOCAL_VIDEO;
    ASSERT_EQ(StopEncoder(pstMmv), 1);
    const Calls ars = fake.CallsNamed("VXE_V_Encoder_SetArsParams");
    ASSERT_EQ(ars.size(), bArsOn);
    if (bArsOn) {
      EXPECT_EQ(ars[0].compare(0, 33, "VXE_V_Encoder_SetArsParams(enc,0,"), 0);
    }
  }
}

TEST_F(MmvChannelTest, OpenWithoutTheSwitchBitsCreatesNothing) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  pstMmv->ulOpenSwitch = 0;
  EXPECT_EQ(OpenCapture(pstMmv), 1);
  EXPECT_EQ(OpenEncoder(pstMmv), 1);
  pstMmv->ulStartSwitch = MMV_PART_CAPTURE;
  EXPECT_EQ(StartCapture(pstMmv), 1);  // no capture object: nothing starts
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_EQ(pstMmv->ulOpenStatus | pstMmv->ulStartStatus, 0u);
}

TEST_F(MmvChannelTest, CameraChannelLowersTheSoftwareEncoderToTheCapture) {
  MMVChannelInstance *pstMmv = NewProjectionChannel();
  pstMmv->enCaptureType = MMV_CAPTURE_CAMERA;
  Open(pstMmv);  // the camera takes the encoder size first
  pstMmv->uiCaptureWidth = 640;
  pstMmv->uiCaptureHeight = 360;
  pstMmv->uiCaptureFrameRate = 15;
  for (int32_t iCodNo : {0, 4}) {
    SCOPED_TRACE(iCodNo);
    pstMmv->iEncCodNo = iCodNo;
    pstMmv->uiEncWidth = 1280;
    pstMmv->uiEncHeight = 720;
    pstMmv->uiEncFrameRate = 30;
    ASSERT_EQ(OpenEncoder(pstMmv), 1);
    EXPECT_EQ(pstMmv->uiEncWidth, iCodNo == 0 ? 640u : 1280u);
    EXPECT_EQ(pstMmv->uiEncHeight, iCodNo == 0 ? 360u : 720u);
    EXPECT_EQ(pstMmv->uiEncFrameRate, 15u);
  }
}

}  // namespace
