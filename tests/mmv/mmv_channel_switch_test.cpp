// A channel's open, close, start, stop and video control by switch against the recording engine:
// switch and status words, events, threads and sockets left behind.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "mmv/mmv_test_util.h"

namespace {

constexpr uint64_t kLocalAndCapture = MMV_PART_LOCAL_VIDEO | MMV_PART_CAPTURE;

// The open, close, start and stop events (0 to 7) in order.
std::vector<uint32_t> EventIds() {
  std::vector<uint32_t> ids;
  for (const MmvEvent &e : MmvEvents())
    if (e.uiId <= 7) ids.push_back(e.uiId);
  return ids;
}

bool HasCall(const std::vector<std::string> &calls, const std::string &prefix) {
  for (const std::string &c : calls)
    if (c.rfind(prefix, 0) == 0) return true;
  return false;
}

bool CallBefore(const std::vector<std::string> &calls, const std::string &a, const std::string &b) {
  size_t ia = calls.size(), ib = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (ia == calls.size() && calls[i].rfind(a, 0) == 0) ia = i;
    if (ib == calls.size() && calls[i].rfind(b, 0) == 0) ib = i;
  }
  return ia < calls.size() && ib < calls.size() && ia < ib;
}

class MmvSwitchTest : public MmvTest {
 protected:
  void TearDown() override {
    for (MMVChannelInstance *pstMmv : m_channels) {
      DeleteThread(pstMmv);
      mmvStopRTPKeepAliveThread(pstMmv);
    }
    MmvTest::TearDown();
  }
  static tagMMVOPENPARAMS Record(const char *pcLocal, const char *pcRemote) {
    tagMMVOPENPARAMS stParams = ProjectionOpenRecord();
    (void)snprintf(stParams.stTrans.acLocalAddr, MMV_ADDR_LEN, "%s", pcLocal);
    (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "%s", pcRemote);
    return stParams;
  }
};

TEST_F(MmvSwitchTest, ProjectionChannelLifecycleLeavesNothingBehind) {
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = Record("127.0.0.1", "127.0.0.2");
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, kLocalAndCapture), MMV_OK);
  EXPECT_EQ(pstMmv->bPreview, 0u);
  EXPECT_EQ(pstMmv->enCaptureType, MMV_CAPTURE_VELAUX);
  EXPECT_EQ(pstMmv->ulOpenSwitch, kLocalAndCapture);  // media type 4: exactly the switch
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);         // vel-aux output needs no sockets
  EXPECT_NE(pstMmv->pstNetWorker, nullptr);
  EXPECT_EQ(pstMmv->pstIFrameWorker, nullptr);  // no key-frame thread for the projection stream
  EXPECT_NE(pstMmv->hEncChannel, nullptr);
  EXPECT_EQ(EventIds().front(), 0u);
  for (const std::string &line : MmvLogLines())
    EXPECT_EQ(line.find("127.0.0."), std::string::npos) << line;

  MmvClearRecords();
  fake.ClearCalls();
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kLocalAndCapture), MMV_OK);
  EXPECT_TRUE(HasCall(fake.Calls(), "VXE_V_Encoder_Start"));
  EXPECT_TRUE(HasCall(fake.Calls(), "VXE_V_Capture_Start"));
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kLocalAndCapture), MMV_OK);
  EXPECT_EQ(pstMmv->ulStartSwitch, 0u);
  EXPECT_TRUE(MmvLogHas("stop switch(fffffffa | 00000005 = ffffffff)"));
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, kLocalAndCapture), MMV_OK);
  EXPECT_EQ(pstMmv->ulOpenSwitch, 0u);
  EXPECT_EQ(pstMmv->pstNetWorker, nullptr);
  EXPECT_EQ(pstMmv->hEncChannel, nullptr);
  EXPECT_EQ(pstMmv->hCapture, nullptr);
  const std::vector<uint32_t> ids = EventIds();
  EXPECT_EQ(ids, (std::vector<uint32_t>{2, 3, 1})) << ids.size();
  EXPECT_EQ(MMVVideoControl(pstMmv, 0x805), MMV_ERR_FAILED);  // threads gone
  EXPECT_TRUE(MmvLogHas("never opened yet"));
}

TEST_F(MmvSwitchTest, PreviewOpensLocalVideoWithoutSocketsOrThreads) {
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = Record("127.0.0.1", "127.0.0.1");
  stParams.enMediaType = MMV_VIDEO;
  stParams.stDevice.pfnVelAuxSend = 0;
  stParams.stEncoder.bVelAuxCodec = 0;
  stParams.stLocalRender.uiDisplay = 3;
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, 0), MMV_OK);
  EXPECT_EQ(pstMmv->bPreview, 1u);
  EXPECT_EQ(pstMmv->ulOpenSwitch, MMV_PART_CAPTURE | MMV_PART_PREVIEW);
  EXPECT_EQ(pstMmv->stLocalRender.uiDisplay.load(), 1u);  // 3 is stored as 1
  EXPECT_EQ(pstMmv->pstNetWorker, nullptr);
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);
  EXPECT_EQ(EventIds(), std::vector<uint32_t>{0});
  EXPECT_EQ(MMVVideoControl(pstMmv, 0x805), MMV_ERR_FAILED);
  pstMmv->ulOpenSwitch = 0;  // let the fixture release it
  (void)MMVCloseWithSwitch(pstMmv, MMV_PART_LOCAL_VIDEO);
}

// The preview decision: one address for both ends and no codec part of the projection stream.
struct PreviewCase {
  const char *pszName;
  const char *pcLocal;
  const char *pcRemote;
  uint32_t bEncoderMarker;
  uint32_t bDecoderMarker;
  uint32_t bPreview;
};
const PreviewCase kPreviewCases[] = {
    {"SameAddressNoMarker", "127.0.0.1", "127.0.0.1", 0, 0, 1},
    {"BothEmptyNoMarker", "", "", 0, 0, 1},
    {"BothEmptyEncoderMarker", "", "", 1, 0, 0},  // the projection stream's own record
    {"SameAddressDecoderMarker", "127.0.0.1", "127.0.0.1", 0, 1, 0},
    {"DifferentAddresses", "127.0.0.1", "127.0.0.2", 0, 0, 0},
};

class MmvPreviewTest : public MmvSwitchTest, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(MmvPreviewTest, PreviewNeedsOneAddressAndNoProjectionCodec) {
  const PreviewCase &c = GetParam();
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = Record(c.pcLocal, c.pcRemote);
  stParams.stEncoder.bVelAuxCodec = c.bEncoderMarker;
  stParams.stDecoder.bVelAuxCodec = c.bDecoderMarker;
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, kLocalAndCapture), MMV_OK);
  EXPECT_EQ(pstMmv->bPreview, c.bPreview);
  // Only a sending channel has its statistics thread, and with it the video control.
  EXPECT_EQ(pstMmv->pstNetWorker != nullptr, c.bPreview == 0);
  EXPECT_EQ(MMVVideoControl(pstMmv, 0x805), c.bPreview == 0 ? MMV_OK : MMV_ERR_FAILED);
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, kLocalAndCapture), MMV_OK);
}

INSTANTIATE_TEST_SUITE_P(Cases, MmvPreviewTest, ::testing::ValuesIn(kPreviewCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(MmvSwitchTest, DecoderPayloadListIsChecked) {
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = Record("127.0.0.1", "127.0.0.2");
  stParams.stDecoder.usDecPtNum = 0;
  stParams.stTrans.bEnableRtcpIFrame = 1;
  EXPECT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, MMV_PART_REMOTE_VIDEO), MMV_ERR_FAILED);
  EXPECT_TRUE(MmvLogHas("err>decoder pt num is 0"));
  (void)snprintf(stParams.stDecoder.acCodecName, MMV_CODEC_NAME_LEN, "H265");
  stParams.stDecoder.uiPayloadType = 34;
  EXPECT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, MMV_PART_REMOTE_VIDEO), MMV_OK);
  EXPECT_EQ(EventIds(), std::vector<uint32_t>{4});
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, MMV_PART_REMOTE_VIDEO), MMV_OK);
  EXPECT_EQ(EventIds(), (std::vector<uint32_t>{4, 5}));
}

TEST_F(MmvSwitchTest, EntryChecks) {
  tagMMVOPENPARAMS stParams;
  int iNotListed = 0;
  EXPECT_EQ(MMVOpenWithSwitch(nullptr, &stParams, 4), MMV_ERR_PARAM);
  EXPECT_EQ(MMVOpenWithSwitch(&iNotListed, &stParams, 4), MMV_ERR_FAILED);
  EXPECT_EQ(MMVCloseWithSwitch(nullptr, 4), MMV_ERR_NULL_HANDLE);
  EXPECT_EQ(MMVStartWithSwitch(nullptr, 4), MMV_ERR_NULL_HANDLE);
  EXPECT_EQ(MMVStopWithSwitch(&iNotListed, 4), MMV_ERR_FAILED);
  EXPECT_EQ(MMVVideoControl(nullptr, 4), MMV_ERR_PARAM);
}

TEST_F(MmvSwitchTest, StartStopEventsAndVideoControlOrder) {
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = Record("127.0.0.1", "127.0.0.2");
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, kLocalAndCapture), MMV_OK);
  MmvClearRecords();
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, MMV_PART_REMOTE_VIDEO), MMV_OK);
  EXPECT_EQ(EventIds(), std::vector<uint32_t>{6});
  ASSERT_EQ(MMVStartWithSwitch(pstMmv, kLocalAndCapture), MMV_OK);
  fake.ClearCalls();
  EXPECT_EQ(MMVVideoControl(pstMmv, 0x805), MMV_OK);
  EXPECT_TRUE(CallBefore(fake.Calls(), "VXE_V_Capture_Stop", "VXE_V_Encoder_Stop"));
  EXPECT_EQ(MMVVideoControl(pstMmv, 0x100 | 0x2), MMV_OK);  // open has nothing for part 0x2
  MmvClearRecords();
  fake.ClearCalls();
  EXPECT_EQ(MMVVideoControl(pstMmv, 0x405), MMV_OK);
  EXPECT_TRUE(CallBefore(fake.Calls(), "VXE_V_Encoder_Start", "VXE_V_Capture_Start"));
  EXPECT_TRUE(EventIds().empty());  // control raises no events
  ASSERT_EQ(MMVStopWithSwitch(pstMmv, kLocalAndCapture | MMV_PART_REMOTE_VIDEO), MMV_OK);
  EXPECT_EQ(EventIds(), (std::vector<uint32_t>{3, 7}));
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, kLocalAndCapture), MMV_OK);
}

TEST_F(MmvSwitchTest, CloseChannelAfterVideoControlClosedEveryPartEndsTheWorkerThreads) {
  // The peer: a socket on 127.0.0.1 that the channel's keep-alive packets reach.
  MmvLoopbackPeer peer;
  ASSERT_TRUE(peer.IsOpen());
  auto Received = [&peer](int iWaitMs) {
    uint8_t aucBuf[64];
    return peer.Receive(iWaitMs, aucBuf, sizeof(aucBuf)) > 0;
  };

  // A virtual picture channel of media type 4 (not kept by the fixture: it is freed here).
  void *hMmv = nullptr;
  ASSERT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  tagMMVOPENPARAMS stParams = Record("127.0.0.2", "127.0.0.1");
  stParams.stDevice.uiFlag = MMV_DEVICE_FILE;
  (void)snprintf(stParams.stDevice.acFileName, sizeof(stParams.stDevice.acFileName), "pic.png");
  stParams.stDevice.pfnVelAuxSend = 0;
  stParams.stEncoder.bIsVirtual = 1;
  stParams.stTrans.usRemotePort = peer.Port();
  stParams.uiKeepAliveInterval = 1;
  ASSERT_EQ(MMVOpenWithSwitch(hMmv, &stParams, kLocalAndCapture), MMV_OK);
  ASSERT_EQ(pstMmv->enCaptureType, MMV_CAPTURE_PICTURE);
  ASSERT_NE(pstMmv->pstNetWorker, nullptr);
  ASSERT_NE(pstMmv->pstKeepAlive, nullptr);
  EXPECT_TRUE(Received(2000));  // the keep-alive runs

  // The control closes every part, which lets the channel be freed while its threads run.
  ASSERT_EQ(MMVVideoControl(hMmv, 0x200 | 0x1 | 0x2 | 0x4 | 0x10), MMV_OK);
  ASSERT_EQ(pstMmv->ulOpenSwitch & 0x1F, 0u);
  MmvClearRecords();
  ASSERT_EQ(MMVCloseChannel(hMmv), MMV_OK);
  EXPECT_EQ(CheckInstance(pstMmv), 0);
  EXPECT_TRUE(MmvLogHas("VideoInspectThread exit"));  // ended before the record went
  while (Received(0)) {
  }
  EXPECT_FALSE(Received(1500));  // no keep-alive any more: its thread and sockets are gone
}

TEST_F(MmvSwitchTest, AdoptedSocketsAreGivenBackAtCloseAndNeverTouchedAfterTheirPostClose) {
  tagMMVPREOPENPARAMS stPre = {};
  (void)snprintf(stPre.acAddr, sizeof(stPre.acAddr), "127.0.0.1");
  stPre.usPort = 44000;
  stPre.uiRange = 2000;
  stPre.bMainVdieo = 1;
  void *hPre = nullptr;
  ASSERT_EQ(MMVPreOpen(&hPre, &stPre), MMV_OK);
  MMVChannelInstance *pstMmv = NewChannel();
  tagMMVOPENPARAMS stParams = Record("127.0.0.1", "127.0.0.1");
  (void)snprintf(stParams.stTrans.acRemoteAddr, MMV_ADDR_LEN, "127.0.0.3");
  stParams.enMediaType = MMV_VIDEO;
  stParams.stDevice.pfnVelAuxSend = 0;
  stParams.stEncoder.bVelAuxCodec = 0;
  stParams.pSocket = reinterpret_cast<uintptr_t>(hPre);
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, MMV_PART_LOCAL_VIDEO), MMV_OK);
  EXPECT_EQ(pstMmv->enCaptureType, MMV_CAPTURE_DATA);
  EXPECT_EQ(pstMmv->ulOpenSwitch, 0xFFFFFFFFull);
  EXPECT_EQ(pstMmv->pstMediaSocket, hPre);
  EXPECT_EQ(pstMmv->bExtSocket, 1u);
  EXPECT_NE(pstMmv->pstIFrameWorker, nullptr);
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, MMV_PART_LOCAL_VIDEO), MMV_OK);
  EXPECT_EQ(pstMmv->pstIFrameWorker, nullptr);
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);  // adopted: given back, its owner closes it
  EXPECT_EQ(pstMmv->bExtSocket, 0u);
  ASSERT_EQ(MMVPostClose(hPre), MMV_OK);

  // Descriptors opened now may reuse the numbers of the closed pair.
  const int aiOther[2] = {socket(AF_INET, SOCK_DGRAM, 0), socket(AF_INET, SOCK_DGRAM, 0)};
  ASSERT_GE(aiOther[0], 0);
  ASSERT_GE(aiOther[1], 0);
  tagMMVTRANS stTrans;
  (void)snprintf(stTrans.acRemoteAddr, MMV_ADDR_LEN, "127.0.0.4");
  stTrans.usRemotePort = 5000;
  EXPECT_EQ(MMVSetRemoteAddr(pstMmv, &stTrans), MMV_ERR_FAILED);  // no sockets to move
  // A re-open without a pre-open handle opens the channel's own pair; the close closes that pair
  // and nothing else.
  stParams.pSocket = 0;
  stParams.stTrans.usLocalPort = 0;
  ASSERT_EQ(MMVOpenWithSwitch(pstMmv, &stParams, MMV_PART_LOCAL_VIDEO), MMV_OK);
  ASSERT_NE(pstMmv->pstMediaSocket, nullptr);
  EXPECT_EQ(pstMmv->bExtSocket, 0u);
  ASSERT_EQ(MMVCloseWithSwitch(pstMmv, MMV_PART_LOCAL_VIDEO), MMV_OK);
  EXPECT_EQ(pstMmv->pstMediaSocket, nullptr);
  for (int iSock : aiOther) {
    EXPECT_NE(fcntl(iSock, F_GETFD), -1) << iSock;
    close(iSock);
  }
  pstMmv->ulOpenSwitch = 0;
}

}  // namespace
