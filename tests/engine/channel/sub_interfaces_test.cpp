// The engine's sub-interfaces (base, capture, network, codec, RTP/RTCP, encryption) over the real
// channel, encoder and capturer classes: reference counts, initialisation, the channel life cycle
// and its result codes, capture devices and their input hooks, send codecs and their validity
// check, transports and MTU, RTP/RTCP settings, SRTP settings, hostile arguments from one and from
// several threads, and frames pushed into a capture device coming out as RTP packets.
#include <gtest/gtest.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_base.h"
#include "engine/channel/core/vie_capture.h"
#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_codec.h"
#include "engine/channel/core/vie_codec_impl.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_encryption.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/channel/core/vie_network.h"
#include "engine/channel/core/vie_rtp_rtcp.h"
#include "engine/channel/core/vie_rtp_rtcp_impl.h"
#include "engine/coding/video_coding_module.h"
#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace {

_VXE_V_CHANNEL_DATATYPE_INSIDE DataType(int iType) {
  return static_cast<_VXE_V_CHANNEL_DATATYPE_INSIDE>(iType);
}

// Counts the RTP packets it is given and keeps the first few headers.
class CountingTransport : public Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_iPackets;
    if (pData != nullptr && iLength >= 12 && m_headers.size() < 16) {
      const uint8_t *p = static_cast<const uint8_t *>(pData);
      m_headers.emplace_back(p, p + 12);
    }
    return iLength;
  }
  int SendRTCPPacket(int, const void *, int iLength) override { return iLength; }
  int Packets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iPackets;
  }
  std::vector<std::vector<uint8_t>> Headers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_headers;
  }

 private:
  std::mutex m_mutex;
  int m_iPackets = 0;
  std::vector<std::vector<uint8_t>> m_headers;
};

// Records what each call showed it; `calls` is read after the pushing thread returned.
class RecordingHook : public DataHook {
 public:
  void OutputHookData(HookParams *pParams) override {
    ++calls;
    last = *pParams;
  }
  int calls = 0;
  HookParams last;
};

// The software H.264 codec of the coding module's list with the given size and rates.
VideoCodec H264Codec(uint16_t usWidth, uint16_t usHeight, uint32_t uiStart, uint32_t uiMax) {
  VideoCodec stCodec;
  memset(&stCodec, 0, sizeof stCodec);
  EXPECT_EQ(VideoCodingModule::Codec(kVideoCodecH264Soft, &stCodec), 0);
  stCodec.plType = 96;
  stCodec.width = usWidth;
  stCodec.height = usHeight;
  stCodec.startBitrate = uiStart;
  stCodec.maxBitrate = uiMax;
  stCodec.minBitrate = 30;
  stCodec.maxFramerate = 30;
  stCodec.keyInterval = 0;
  return stCodec;
}

// An NV12 pixel buffer with a moving gradient (one reference, the caller's).
CVPixelBufferRef NewNv12(int iWidth, int iHeight, int iSeed) {
  CVPixelBufferRef pRef = nullptr;
  if (CVPixelBufferCreate(static_cast<size_t>(iWidth), static_cast<size_t>(iHeight),
                          kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pRef) != 0)
    return nullptr;
  CVPixelBufferLockBaseAddress(pRef, 0);
  for (size_t uiPlane = 0; uiPlane < 2; ++uiPlane) {
    uint8_t *pucRow = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pRef, uiPlane));
    const size_t uiStride = CVPixelBufferGetBytesPerRowOfPlane(pRef, uiPlane);
    const size_t uiRows = CVPixelBufferGetHeightOfPlane(pRef, uiPlane);
    for (size_t y = 0; y < uiRows; ++y, pucRow += uiStride) {
      for (size_t x = 0; x < uiStride; ++x)
        pucRow[x] = static_cast<uint8_t>(x + y + iSeed * 3);
    }
  }
  CVPixelBufferUnlockBaseAddress(pRef, 0);
  return pRef;
}

CaptureCapability I420Capability(uint32_t uiWidth, uint32_t uiHeight) {
  CaptureCapability stCap;
  stCap.width = uiWidth;
  stCap.height = uiHeight;
  stCap.maxFPS = 30;
  stCap.dataLength = uiWidth * uiHeight * 3 / 2;
  stCap.rawType = kVideoI420;
  return stCap;
}

// A fresh engine with all six sub-interfaces held; deleted (and the deletion checked) at the end.
class SubInterfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pVie = VideoEngine::Create();
    ASSERT_NE(m_pVie, nullptr);
    m_pBase = ViEBase::GetInterface(m_pVie);
    m_pCapture = ViECapture::GetInterface(m_pVie);
    m_pNetwork = ViENetwork::GetInterface(m_pVie);
    m_pCodec = ViECodec::GetInterface(m_pVie);
    m_pRtp = ViERTP_RTCP::GetInterface(m_pVie);
    m_pEncryption = ViEEncryption::GetInterface(m_pVie);
    ASSERT_TRUE(m_pBase && m_pCapture && m_pNetwork && m_pCodec && m_pRtp && m_pEncryption);
  }
  void TearDown() override {
    if (m_pVie == nullptr) return;
    EXPECT_EQ(m_pBase->Release(), 0);
    EXPECT_EQ(m_pCapture->Release(), 0);
    EXPECT_EQ(m_pNetwork->Release(), 0);
    EXPECT_EQ(m_pCodec->Release(), 0);
    EXPECT_EQ(m_pRtp->Release(), 0);
    EXPECT_EQ(m_pEncryption->Release(), 0);
    EXPECT_TRUE(VideoEngine::Delete(m_pVie));
  }
  // A new channel of the data type on an initialised engine.
  int NewChannel(int iType = 0) {
    int iChannel = -1;
    EXPECT_EQ(m_pBase->CreateChannel(iChannel, DataType(iType)), 0);
    return iChannel;
  }
  // An external capture device under the capture id the caller proposes.
  int NewCaptureDevice(int iProposedId = kViECaptureIdBase) {
    int iCaptureId = iProposedId;
    ViEExternalCapture *pExternal = nullptr;
    EXPECT_EQ(m_pCapture->AllocateExternalCaptureDevice(iCaptureId, pExternal), 0);
    return iCaptureId;
  }
  // The number of consumers a capture device feeds.
  int ConsumersOf(int iCaptureId) {
    ViEInputManagerScoped stScope(ViEEngineObject(m_pVie)->InputManager());
    ViECapturer *pCapturer = stScope.Capture(iCaptureId);
    return pCapturer == nullptr ? -1 : pCapturer->NumberOfRegistersFrameCallbacks();
  }
  int LastError() { return m_pBase->LastError(); }

  VideoEngine *m_pVie = nullptr;
  ViEBase *m_pBase = nullptr;
  ViECapture *m_pCapture = nullptr;
  ViENetwork *m_pNetwork = nullptr;
  ViECodec *m_pCodec = nullptr;
  ViERTP_RTCP *m_pRtp = nullptr;
  ViEEncryption *m_pEncryption = nullptr;
};

// ---- Reference counts ---------------------------------------------------------------------

TEST(ChannelSubInterfaceCounts, EachReleasedOnceTooOftenStores12003AndEngineStillDeletes) {
  VideoEngine *pVie = VideoEngine::Create();
  ASSERT_NE(pVie, nullptr);
  ViEBase *pBase = ViEBase::GetInterface(pVie);
  ASSERT_NE(pBase, nullptr);
  const std::vector<std::pair<const char *, std::function<int()>>> kReleases = {
      {"capture", [&] { return ViECapture::GetInterface(pVie)->Release(); }},
      {"network", [&] { return ViENetwork::GetInterface(pVie)->Release(); }},
      {"codec", [&] { return ViECodec::GetInterface(pVie)->Release(); }},
      {"rtp_rtcp", [&] { return ViERTP_RTCP::GetInterface(pVie)->Release(); }},
      {"encryption", [&] { return ViEEncryption::GetInterface(pVie)->Release(); }},
  };
  for (const auto &stCase : kReleases) {
    SCOPED_TRACE(stCase.first);
    EXPECT_EQ(stCase.second(), 0);  // get + release balance
  }
  // Each over-release: -1, 12003, and the count stays negative.
  EXPECT_EQ(ViECapture::GetInterface(pVie)->Release(), 0);
  ViECapture *pCapture = ViECapture::GetInterface(pVie);
  EXPECT_EQ(pCapture->Release(), 0);
  EXPECT_EQ(pCapture->Release(), -1);
  EXPECT_EQ(pBase->LastError(), kViEAPIDoesNotExist);
  EXPECT_EQ(pCapture->Release(), -1);
  EXPECT_EQ(pBase->LastError(), kViEAPIDoesNotExist);
  EXPECT_EQ(pBase->Release(), 0);
  EXPECT_EQ(ViEBase::GetInterface(nullptr), nullptr);
  EXPECT_EQ(ViECodec::GetInterface(nullptr), nullptr);
  EXPECT_EQ(ViEEncryption::GetInterface(nullptr), nullptr);
  // A negative count does not hold the engine.
  EXPECT_TRUE(VideoEngine::Delete(pVie));
}

TEST_F(SubInterfaces, EngineDeletionIsRefusedWhileASubInterfaceIsHeld) {
  VideoEngine *pKept = m_pVie;
  EXPECT_FALSE(VideoEngine::Delete(m_pVie));
  EXPECT_EQ(m_pVie, pKept);
}

// ---- Initialisation -----------------------------------------------------------------------

TEST_F(SubInterfaces, OperationsBeforeInitAreRefusedWithTheirCodes) {
  struct Case {
    const char *pszName;
    std::function<int()> call;
    int iResult;
    int iLastError;
  };
  int iChannel = 77;
  int iCaptureId = 0;
  ViEExternalCapture *pExternal = nullptr;
  uint8_t aucPacket[12] = {0x80, 96};
  const uint8_t aucKey[30] = {};
  const Case kCases[] = {
      {"CreateChannel", [&] { return m_pBase->CreateChannel(iChannel, DataType(0)); }, -1,
       kViENotInitialized},
      {"DeleteChannel", [&] { return m_pBase->DeleteChannel(0); }, -1, kViENotInitialized},
      {"GetChannelNum", [&] { return m_pBase->GetChannelNum(nullptr, nullptr); }, -1,
       kViENotInitialized},
      {"SetAppState", [&] { return m_pBase->SetAppState(0); }, -1, kViENotInitialized},
      {"NumberOfCodecs", [&] { return m_pCodec->NumberOfCodecs(); }, -1, kViENotInitialized},
      {"IsSupportHardCodec", [&] { return m_pCodec->IsSupportHardCodec(); }, -1,
       kViENotInitialized},
      {"AllocateExternalCaptureDevice",
       [&] { return m_pCapture->AllocateExternalCaptureDevice(iCaptureId, pExternal); }, -1,
       kViENotInitialized},
      {"ReceivedRTPPacket",
       [&] { return m_pNetwork->ReceivedRTPPacket(0, aucPacket, sizeof aucPacket); }, -1,
       kViENotInitialized},
      {"RegisterSendTransport", [&] { return m_pNetwork->RegisterSendTransport(0, nullptr); }, -1,
       kViENotInitialized},
      {"EnableSRTP",
       [&] { return m_pEncryption->EnableSRTP(0, 1, 30, 3, 20, 10, aucKey, 1, 1, 0, 128); }, -1, 0},
      {"EnableSRTPMKI", [&] { return m_pEncryption->EnableSRTPMKI(0, 1, 0, nullptr, 1); }, -1, 0},
      {"DisableSRTPUnknownChannel", [&] { return m_pEncryption->DisableSRTP(5, 1, 1); }, -1,
       kViEEncryptionInvalidChannelId},
  };
  for (const Case &stCase : kCases) {
    SCOPED_TRACE(stCase.pszName);
    LastError();
    EXPECT_EQ(stCase.call(), stCase.iResult);
    EXPECT_EQ(LastError(), stCase.iLastError);
  }
  EXPECT_EQ(iChannel, 77);  // untouched by the refused creation
}

TEST_F(SubInterfaces, SecondInitFailsAndLeavesTheLastErrorAsItWas) {
  ASSERT_EQ(m_pBase->Init(), 0);
  EXPECT_EQ(m_pBase->DeleteChannel(1234), -1);  // stores 12002
  EXPECT_EQ(m_pBase->Init(), -1);
  EXPECT_EQ(LastError(), kViEBaseInvalidChannelId);
  EXPECT_EQ(LastError(), 0);  // reading cleared it
  EXPECT_EQ(m_pCodec->NumberOfCodecs(), 8);
}

// ---- Refusals on an initialised engine ------------------------------------------------------

struct RefusalCase {
  const char *pszName;
  // Called with the fixture, a live channel, a deleted channel id and a live capture id.
  std::function<int(SubInterfaces &, int, int, int)> call;
  int iResult;
  int iLastError;
};

class SubInterfaceRefusals : public SubInterfaces,
                             public ::testing::WithParamInterface<RefusalCase> {
 public:
  // The fixture's interfaces for the table's lambdas.
  ViEBase *Base() { return m_pBase; }
  ViECapture *Capture() { return m_pCapture; }
  ViENetwork *Network() { return m_pNetwork; }
  ViECodec *Codec() { return m_pCodec; }
  ViERTP_RTCP *Rtp() { return m_pRtp; }
  ViEEncryption *Encryption() { return m_pEncryption; }
};

using F = SubInterfaceRefusals;
#define CALL(...)                                               \
  [](SubInterfaces &stF, int iCh, int iGone, int iCap) -> int { \
    F &f = static_cast<F &>(stF);                               \
    (void)f;                                                    \
    (void)iCh;                                                  \
    (void)iGone;                                                \
    (void)iCap;                                                 \
    return __VA_ARGS__;                                         \
  }

const uint8_t kJunk[40] = {0x80, 0x60, 0x00, 0x01};

const RefusalCase kRefusals[] = {
    // Base.
    {"DeleteDeletedChannel", CALL(f.Base()->DeleteChannel(iGone)), -1, kViEBaseInvalidChannelId},
    {"DeleteNegativeChannel", CALL(f.Base()->DeleteChannel(-1)), -1, kViEBaseInvalidChannelId},
    {"StartSendDeletedChannel", CALL(f.Base()->StartSend(iGone, 0)), -1, kViEBaseInvalidChannelId},
    {"StopSendDeletedChannel", CALL(f.Base()->StopSend(iGone)), -1, kViEBaseInvalidChannelId},
    {"StopSendIdleChannel", CALL(f.Base()->StopSend(iCh)), -1, kViEBaseNotSending},
    {"SnapshotEncoderOfDeletedChannel", CALL(f.Base()->SetChannelSnapshot(iGone, 1, 1)), -1,
     kViEBaseInvalidChannelId},
    {"SnapshotDecoderOfDeletedChannel", CALL(f.Base()->SetChannelSnapshot(iGone, 1, 0)), -1,
     kViEBaseInvalidChannelId},
    {"ProfileOfDeletedChannel", CALL(f.Base()->GetVideoProfile(iGone, nullptr)), -1,
     kViEBaseInvalidChannelId},
    {"ProfileIntoNull", CALL(f.Base()->GetVideoProfile(iCh, nullptr)), -1, 0},
    {"ShareEncoderOfDeletedChannel", CALL([&] {
       int iNew = 5;
       return f.Base()->CreateChannel(iNew, iGone);
     }()),
     -1, kViEBaseInvalidChannelId},
    {"StopFlagDeletedChannel", CALL(f.Base()->SetStopDataSendFlag(iGone, 1)), -1,
     kViEBaseInvalidChannelId},
    {"SkipFlagDeletedChannel", CALL(f.Base()->SetSkipFrameFlag(iGone, 1)), -1,
     kViEBaseInvalidChannelId},
    {"ChannelNumIntoNull", CALL(f.Base()->GetChannelNum(nullptr, nullptr)), 0, 0},
    {"AppStateIntoNull", CALL(f.Base()->GetAppState(nullptr)), -1, kViEBaseUnknownError},
    // Codec.
    {"KeyFrameDeletedChannel", CALL(f.Codec()->SendKeyFrame(iGone)), -1, kViECodecInvalidChannelId},
    {"SendCodecDeletedChannel",
     CALL(f.Codec()->SetSendCodec(iGone, H264Codec(320, 240, 300, 0), 0, 0)), -1,
     kViECodecInvalidChannelId},
    {"SendCodecPayloadType128", CALL([&] {
       VideoCodec c = H264Codec(320, 240, 300, 0);
       c.plType = 128;
       return f.Codec()->SetSendCodec(iCh, c, 0, 0);
     }()),
     -1, kViECodecInvalidCodec},
    {"GetCodecPastTheList", CALL([&] {
       VideoCodec c{};
       return f.Codec()->GetCodec(200, c);
     }()),
     -1, kViECodecInvalidArgument},
    {"GetSendCodecDeletedChannel", CALL([&] {
       VideoCodec c{};
       return f.Codec()->GetSendCodec(iGone, c);
     }()),
     -1, kViECodecInvalidChannelId},
    {"ArsRangeDeletedChannel", CALL(f.Codec()->SetARSBitrateRange(iGone, 300, 600, 100)), -1,
     kViECodecInvalidChannelId},
    {"ArsRangeRtcpOnlyChannel", CALL([&] {
       int iRtcp = -1;
       f.Base()->CreateChannel(iRtcp, DataType(2));
       return f.Codec()->SetARSBitrateRange(iRtcp, 300, 600, 100);
     }()),
     -1, kViECodecInvalidChannelId},
    {"EncStatusDeletedChannel", CALL([&] {
       unsigned a = 0, b = 0, c = 0, d = 0, e = 0, g = 0;
       return f.Codec()->GetCurEncStatus(iGone, kVieStatusCurrent, a, b, c, d, e, g);
     }()),
     -1, kViECodecInvalidChannelId},
    {"MetaDataLiveChannel", CALL(f.Codec()->EnableMetaData(iCh, 1)), 0, 0},
    {"ScaleRateLiveChannel", CALL(f.Codec()->setScaleRate(iCh, 1.0f, 1.0f, 1.0f)), 0, 0},
    {"ChrStatisticsIntoNull", CALL(f.Codec()->GetChrEncoderStatistics(iCh, nullptr)), 0, 0},
    // Network.
    {"TransportDeletedChannel", CALL(f.Network()->RegisterSendTransport(iGone, nullptr)), -1,
     kViENetworkInvalidChannelId},
    {"MtuDeletedChannel", CALL(f.Network()->SetMTU(iGone, 1400)), -1, kViENetworkInvalidChannelId},
    {"RtpInDeletedChannel", CALL(f.Network()->ReceivedRTPPacket(iGone, kJunk, sizeof kJunk)), -1,
     kViENetworkInvalidChannelId},
    {"DeregisterMissingObserver", CALL(f.Network()->DeregisterObserver(iCh)), -1,
     kViENetworkObserverNotRegistered},
    {"DeadOrAliveWithoutObserver", CALL(f.Network()->SetPeriodicDeadOrAliveStatus(iCh, 1, 2)), -1,
     kViENetworkObserverNotRegistered},
    {"SendHookDeletedChannel", CALL(f.Network()->SetSendPreRecord(iGone, nullptr)), -1,
     kViENetworkInvalidChannelId},
    {"LocalIpStub", CALL([&] {
       char ac[4] = {'x'};
       int r = f.Network()->GetLocalIP(ac, 4);
       return ac[0] == 'x' ? r : -9;
     }()),
     0, 0},
    // Capture.
    {"ConnectUnknownCapture", CALL(f.Capture()->ConnectCaptureDevice(9999, iCh)), -1,
     kViECaptureDeviceDoesNotExist},
    {"ConnectDeletedChannel", CALL(f.Capture()->ConnectCaptureDevice(iCap, iGone)), -1,
     kViECaptureDeviceInvalidChannelId},
    {"DisconnectUnconnected", CALL(f.Capture()->DisconnectCaptureDevice(iCh)), -1,
     kViECaptureDeviceNotConnected},
    {"DisconnectDeletedChannel", CALL(f.Capture()->DisconnectCaptureDevice(iGone)), -1,
     kViECaptureDeviceInvalidChannelId},
    {"ReleaseUnknownCapture", CALL(f.Capture()->ReleaseCaptureDevice(4096)), -1,
     kViECaptureDeviceDoesNotExist},
    {"StartUnknownCapture", CALL(f.Capture()->StartCapture(-5)), -1, kViECaptureDeviceDoesNotExist},
    {"PushIntoUnknownCapture",
     CALL(f.Capture()->ViECaptureIncomingFrame(9999, nullptr, I420Capability(16, 16))), -1,
     kViECaptureDeviceDoesNotExist},
    {"HookOnUnknownCapture", CALL(f.Capture()->SetCapInputDataHook(9999, nullptr, 1)), -1,
     kViECaptureDeviceDoesNotExist},
    {"DeregisterMissingCaptureObserver", CALL(f.Capture()->DeregisterObserver(iCap)), -1,
     kViECaptureObserverNotRegistered},
    {"FlashLightAnyId", CALL(f.Capture()->OpenFlashLight(9999, 1)), 0, 0},
    {"NameOfUnknownCapture", CALL(f.Capture()->CurrentDeviceName(9999) == nullptr ? -1 : 0), -1,
     kViECaptureDeviceDoesNotExist},
    // RTP/RTCP.
    {"SsrcDeletedChannel", CALL(f.Rtp()->SetLocalSSRC(iGone, 1234)), -1,
     kViERtpRtcpInvalidChannelId},
    {"NackDeletedChannel", CALL(f.Rtp()->SetNACKStatus(iGone, 1, 500)), -1,
     kViERtpRtcpInvalidChannelId},
    {"AppRtcpIdleChannel", CALL(f.Rtp()->SendApplicationDefinedRTCPPacket(iCh, 1, 2, "abcd", 4)),
     -1, kViERtpRtcpNotSending},
    {"DeregisterMissingRtpObserver", CALL(f.Rtp()->DeregisterRTPObserver(iCh)), -1,
     kViERtpRtcpObserverNotRegistered},
    {"DeregisterMissingRtcpObserver", CALL(f.Rtp()->DeregisterRTCPObserver(iCh)), -1,
     kViERtpRtcpObserverNotRegistered},
    {"ComplementVideoLiveChannel", CALL(f.Rtp()->EnableDecComplementVideo(iCh, 1)), 1, 0},
    {"ComplementVideoDeletedChannel", CALL(f.Rtp()->EnableDecComplementVideo(iGone, 1)), -1,
     kViERtpRtcpInvalidChannelId},
    {"RtxWithDeletedOriginal", CALL(f.Rtp()->RegisterSendTransportRtx(iCh, iGone)), -1,
     kViERtpRtcpInvalidChannelId},
    {"RemoteCsrcsLiveChannel", CALL([&] {
       uint32_t auiCsrcs[15] = {};
       return f.Rtp()->GetRemoteCSRCs(iCh, auiCsrcs);
     }()),
     0, 0},
    {"RemoteCsrcsIntoNull", CALL(f.Rtp()->GetRemoteCSRCs(iCh, nullptr)), -1, 0},
    {"RcvChrIntoNull", CALL(f.Rtp()->GetChrRcvRtpRtcpStatistics(iCh, nullptr)), -1, 0},
    {"FecLossRateRtcpOnly", CALL([&] {
       int iRtcp = -1;
       f.Base()->CreateChannel(iRtcp, DataType(2));
       return f.Rtp()->SetFECLossRate(iRtcp, kViEFecRs, 0.1f, 0);
     }()),
     -1, kViERtpRtcpUnknownError},
    {"CnameIntoNull", CALL(f.Rtp()->GetRTCPCName(iCh, nullptr)), -1, kViERtpRtcpUnknownError},
    {"DumpWithoutName", CALL(f.Rtp()->StartRTPDump(iCh, nullptr, kRtpOutgoing)), -1,
     kViERtpRtcpUnknownError},
    // Encryption.
    {"DisableSrtpDeletedChannel", CALL(f.Encryption()->DisableSRTP(iGone, 1, 1)), -1,
     kViEEncryptionInvalidChannelId},
    {"EnableSrtpDeletedChannel", CALL([&] {
       const uint8_t k[30] = {};
       return f.Encryption()->EnableSRTP(iGone, 1, 30, 3, 20, 10, k, 1, 1, 0, 128);
     }()),
     -1, 0},
    {"MkiLiveChannel", CALL(f.Encryption()->EnableSRTPMKI(iCh, 1, 0, nullptr, 1)), 0, 0},
    {"DisableMkiLiveChannel", CALL(f.Encryption()->DisableSRTPMKI(iCh, 1, 1)), 0, 0},
    {"DisableSrtpNeverEnabled", CALL(f.Encryption()->DisableSRTP(iCh, 1, 1)), 0, 0},
};
#undef CALL

TEST_P(SubInterfaceRefusals, GivesItsResultAndLastError) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  const int iGone = NewChannel();
  ASSERT_EQ(m_pBase->DeleteChannel(iGone), 0);
  const int iCapture = NewCaptureDevice();
  LastError();
  const RefusalCase &stCase = GetParam();
  EXPECT_EQ(stCase.call(*this, iChannel, iGone, iCapture), stCase.iResult);
  EXPECT_EQ(LastError(), stCase.iLastError);
}

INSTANTIATE_TEST_SUITE_P(Table, SubInterfaceRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Channels: start, stop, delete ----------------------------------------------------------

TEST_F(SubInterfaces, StartSendTwiceGives12004AndStopSendThenSucceedsOnce) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  EXPECT_EQ(m_pBase->StartSend(iChannel, 0), 0);
  EXPECT_EQ(m_pBase->StartSend(iChannel, 0), -1);
  EXPECT_EQ(LastError(), kViEBaseAlreadySending);
  EXPECT_EQ(m_pBase->StopSend(iChannel), 0);
  EXPECT_EQ(m_pBase->StopSend(iChannel), -1);
  EXPECT_EQ(LastError(), kViEBaseNotSending);
  int iEncoders = -1;
  int iOthers = -1;
  EXPECT_EQ(m_pBase->GetChannelNum(&iEncoders, &iOthers), 0);
  EXPECT_EQ(iEncoders, 1);
  EXPECT_EQ(iOthers, 0);
  EXPECT_EQ(m_pBase->DeleteChannel(iChannel), 0);
  EXPECT_EQ(m_pBase->DeleteChannel(iChannel), -1);
  EXPECT_EQ(LastError(), kViEBaseInvalidChannelId);
}

TEST_F(SubInterfaces, RtcpOnlyChannelStartsWithoutAnEncoder) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel(2);
  EXPECT_EQ(m_pBase->StartSend(iChannel, 2), 0);
  EXPECT_EQ(m_pBase->StopSend(iChannel), 0);
  // Marked as a normal channel but without an encoder: refused without a code.
  LastError();
  EXPECT_EQ(m_pBase->StartSend(iChannel, 0), -1);
  EXPECT_EQ(LastError(), 0);
  EXPECT_EQ(m_pBase->SetEnable16BitCrop(iChannel, 1), -1);
  EXPECT_EQ(LastError(), 0);
}

TEST_F(SubInterfaces, DeletingTheLastUserOfAnEncoderDetachesItFromItsCaptureDevice) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iCapture = NewCaptureDevice();
  const int iChannel = NewChannel();
  ASSERT_EQ(m_pCapture->ConnectCaptureDevice(iCapture, iChannel), 0);
  EXPECT_EQ(ConsumersOf(iCapture), 1);
  EXPECT_EQ(m_pCapture->ConnectCaptureDevice(iCapture, iChannel), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceAlreadyConnected);
  int iSharing = -1;
  ASSERT_EQ(m_pBase->CreateChannel(iSharing, iChannel), 0);
  ASSERT_NE(iSharing, iChannel);
  // Another channel still uses the encoder: the connection stays.
  EXPECT_EQ(m_pBase->DeleteChannel(iSharing), 0);
  EXPECT_EQ(ConsumersOf(iCapture), 1);
  EXPECT_EQ(m_pBase->DeleteChannel(iChannel), 0);
  EXPECT_EQ(ConsumersOf(iCapture), 0);
  EXPECT_EQ(m_pCapture->ReleaseCaptureDevice(iCapture), 0);
  EXPECT_EQ(ConsumersOf(iCapture), -1);
}

TEST_F(SubInterfaces, CaptureConnectDisconnectRelease) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iCapture = NewCaptureDevice();
  EXPECT_GE(iCapture, kViECaptureIdBase);
  EXPECT_LE(iCapture, kViECaptureIdMax);
  const int iChannel = NewChannel();
  ASSERT_EQ(m_pCapture->ConnectCaptureDevice(iCapture, iChannel), 0);
  EXPECT_EQ(m_pCapture->DisconnectCaptureDevice(iChannel), 0);
  EXPECT_EQ(ConsumersOf(iCapture), 0);
  EXPECT_EQ(m_pCapture->DisconnectCaptureDevice(iChannel), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceNotConnected);
  EXPECT_EQ(m_pCapture->StartCapture(iCapture), 0);
  EXPECT_EQ(m_pCapture->StopCapture(iCapture), 0);
  EXPECT_EQ(m_pCapture->ReleaseCaptureDevice(iCapture), 0);
  EXPECT_EQ(m_pCapture->ReleaseCaptureDevice(iCapture), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceDoesNotExist);
}

// ---- Capture input hooks ------------------------------------------------------------------

TEST_F(SubInterfaces, InputHookSeesEveryPushedFrameUntilCleared) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iCapture = NewCaptureDevice();
  ASSERT_EQ(m_pCapture->StartCapture(iCapture), 0);
  RecordingHook stHook;
  RecordingHook stPreRecord;
  ASSERT_EQ(m_pCapture->SetCapInputDataHook(iCapture, &stHook, 1), 0);
  ASSERT_EQ(m_pCapture->SetCapInputPreRecord(iCapture, &stPreRecord, 1), 0);
  std::vector<uint8_t> frame(640 * 480 * 3 / 2, 0x80);
  EXPECT_EQ(m_pCapture->ViECaptureIncomingFrame(iCapture, frame.data(), I420Capability(640, 480)),
            0);
  EXPECT_EQ(stHook.calls, 1);
  EXPECT_EQ(stHook.last.length, 460800u);
  EXPECT_EQ(stHook.last.width, 640u);
  EXPECT_EQ(stHook.last.height, 480u);
  EXPECT_EQ(stHook.last.buffer, frame.data());
  EXPECT_EQ(stHook.last.size, 0u);
  EXPECT_EQ(stPreRecord.calls, 1);
  ASSERT_EQ(m_pCapture->SetCapInputDataHook(iCapture, nullptr, 1), 0);
  EXPECT_EQ(m_pCapture->ViECaptureIncomingFrame(iCapture, frame.data(), I420Capability(640, 480)),
            0);
  EXPECT_EQ(stHook.calls, 1);
  EXPECT_EQ(stPreRecord.calls, 2);
}

// A pushed pixel-buffer picture carries only its 8-byte reference: a hook must not be told that
// a whole I420 picture lies behind it.
TEST_F(SubInterfaces, InputHookLengthNeverExceedsTheBytesPushed) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iCapture = NewCaptureDevice();
  RecordingHook stHook;
  ASSERT_EQ(m_pCapture->SetCapInputDataHook(iCapture, &stHook, 1), 0);
  uint8_t aucShort[100] = {};
  CaptureCapability stCap = I420Capability(640, 480);
  stCap.dataLength = sizeof aucShort;
  m_pCapture->ViECaptureIncomingFrame(iCapture, aucShort, stCap);  // refused by the capturer
  EXPECT_EQ(stHook.calls, 1);
  EXPECT_EQ(stHook.last.length, sizeof aucShort);
  // A null picture reaches no hook.
  m_pCapture->ViECaptureIncomingFrame(iCapture, nullptr, I420Capability(640, 480));
  EXPECT_EQ(stHook.calls, 1);
  ASSERT_EQ(m_pCapture->SetCapInputDataHook(iCapture, nullptr, 1), 0);
}

// ---- Codec --------------------------------------------------------------------------------

struct CodecCase {
  const char *pszName;
  uint32_t uiType;
  const char *pszPlName;
  uint8_t ucPlType;
  uint16_t usWidth;
  uint16_t usHeight;
  bool bValid;
};

const CodecCase kCodecCases[] = {
    {"H263At320x240", 4, "H263", 96, 320, 240, false},
    {"H263AtCif", 4, "H263", 96, 352, 288, true},
    {"H264AtLimit", 1, "H264", 96, 5200, 3840, true},
    {"H264OnePastWidth", 1, "H264", 96, 5201, 3840, false},
    {"H264OnePastHeight", 1, "H264", 96, 5200, 3841, false},
    {"H265SoftLargeSquare", 6, "H265", 96, 8192, 8192, true},
    {"H265SoftTooManyPixels", 6, "H265", 96, 10000, 8000, false},
    {"H265HardSidesLimited", 7, "H265", 96, 8192, 8192, false},
    {"Type21AnyRecord", 21, "", 200, 65535, 65535, true},
    {"PayloadType128", 1, "H264", 128, 640, 480, false},
    {"PayloadType0", 1, "H264", 0, 640, 480, true},
    {"H264NamedH265", 1, "H265", 96, 640, 480, false},
    {"H264IntelName", 2, "H264_INTEL", 96, 640, 480, true},
    {"I420", 20, "I420", 96, 640, 480, true},
    {"Type0Never", 0, "H264", 96, 640, 480, false},
    {"Type23Never", 23, "H264", 96, 640, 480, false},
};

class ChannelCodecValid : public ::testing::TestWithParam<CodecCase> {};

TEST_P(ChannelCodecValid, MatchesTheRules) {
  const CodecCase &c = GetParam();
  VideoCodec stCodec = H264Codec(c.usWidth, c.usHeight, 300, 0);
  stCodec.codecType = static_cast<VideoCodecType>(c.uiType);
  memset(stCodec.plName, 0, sizeof stCodec.plName);
  strncpy(stCodec.plName, c.pszPlName, sizeof stCodec.plName - 1);
  stCodec.plType = c.ucPlType;
  EXPECT_EQ(ViECodecImpl::CodecValid(stCodec), c.bValid);
}

INSTANTIATE_TEST_SUITE_P(Table, ChannelCodecValid, ::testing::ValuesIn(kCodecCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(SubInterfaces, SendCodecWithoutMaximumTakesPixelRateOrStartRate) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  ASSERT_EQ(m_pCodec->SetSendCodec(iChannel, H264Codec(640, 480, 500, 0), 0, 0), 0);
  VideoCodec stRead{};
  ASSERT_EQ(m_pCodec->GetSendCodec(iChannel, stRead), 0);
  EXPECT_EQ(stRead.width, 640);
  EXPECT_EQ(stRead.maxBitrate, 640u * 480u * 30u / 1000u);  // 9216 kbit/s
  // A start rate above that product becomes the maximum.
  ASSERT_EQ(m_pCodec->SetSendCodec(iChannel, H264Codec(320, 240, 4000, 0), 0, 0), 0);
  ASSERT_EQ(m_pCodec->GetSendCodec(iChannel, stRead), 0);
  EXPECT_EQ(stRead.maxBitrate, 4000u);
  EXPECT_EQ(m_pCodec->SendKeyFrame(iChannel), 0);
}

TEST_F(SubInterfaces, SharedEncoderKeepsItsStreamAndRefusesANewOne) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  ASSERT_EQ(m_pCodec->SetSendCodec(iChannel, H264Codec(640, 480, 500, 1000), 0, 0), 0);
  int iSharing = -1;
  ASSERT_EQ(m_pBase->CreateChannel(iSharing, iChannel), 0);
  // Rates only: the same stream.
  EXPECT_EQ(m_pCodec->SetSendCodec(iSharing, H264Codec(640, 480, 800, 1500), 0, 0), 0);
  // A new size while the encoder is shared.
  EXPECT_EQ(m_pCodec->SetSendCodec(iSharing, H264Codec(1280, 720, 800, 1500), 0, 0), -1);
  EXPECT_EQ(LastError(), kViECodecInUse);
  VideoCodec stRead{};
  ASSERT_EQ(m_pCodec->GetSendCodec(iChannel, stRead), 0);
  EXPECT_EQ(stRead.width, 640);
  EXPECT_EQ(m_pBase->DeleteChannel(iSharing), 0);
  EXPECT_EQ(m_pCodec->SetSendCodec(iChannel, H264Codec(1280, 720, 800, 1500), 0, 0), 0);
}

// ---- Network ------------------------------------------------------------------------------

TEST_F(SubInterfaces, TransportChangesOnlyWhileNotSending) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  CountingTransport stFirst;
  CountingTransport stSecond;
  ASSERT_EQ(m_pNetwork->RegisterSendTransport(iChannel, &stFirst), 0);
  ASSERT_EQ(m_pBase->StartSend(iChannel, 0), 0);
  EXPECT_EQ(m_pNetwork->RegisterSendTransport(iChannel, &stSecond), -1);
  EXPECT_EQ(LastError(), kViENetworkAlreadySending);
  EXPECT_EQ(m_pNetwork->DeregisterSendTransport(iChannel), -1);
  EXPECT_EQ(LastError(), kViENetworkAlreadySending);
  ASSERT_EQ(m_pBase->StopSend(iChannel), 0);
  EXPECT_EQ(m_pNetwork->DeregisterSendTransport(iChannel), 0);
  EXPECT_EQ(m_pNetwork->RegisterSendTransport(iChannel, &stSecond), 0);
  EXPECT_EQ(m_pNetwork->DeregisterSendTransport(iChannel), 0);
}

TEST_F(SubInterfaces, MtuIsCutToItsLowSixteenBits) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  auto payload = [&] {
    ViEChannelManagerScoped stScope(ViEEngineObject(m_pVie)->ChannelManager());
    return stScope.Channel(iChannel)->MaxDataPayloadLength();
  };
  ASSERT_EQ(m_pNetwork->SetMTU(iChannel, 1200), 0);
  const uint16_t us1200 = payload();
  ASSERT_EQ(m_pNetwork->SetMTU(iChannel, 1400), 0);
  const uint16_t us1400 = payload();
  EXPECT_NE(us1200, us1400);
  ASSERT_EQ(m_pNetwork->SetMTU(iChannel, 1200), 0);
  ASSERT_EQ(m_pNetwork->SetMTU(iChannel, 65536 + 1400), 0);
  EXPECT_EQ(payload(), us1400);
}

TEST_F(SubInterfaces, ReceivedPacketsOfAnyShapeAreHandledWithoutCrash) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  uint8_t aucRtp[60] = {0x80, 96, 0x12, 0x34, 0, 0, 0x10, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  const std::vector<std::pair<const void *, int>> kInputs = {
      {aucRtp, static_cast<int>(sizeof aucRtp)},
      {aucRtp, 12},
      {aucRtp, 11},
      {aucRtp, 1},
      {aucRtp, 0},
      {aucRtp, -1},
      {nullptr, 60},
      {nullptr, 0},
  };
  for (const auto &stInput : kInputs) {
    SCOPED_TRACE(stInput.second);
    m_pNetwork->ReceivedRTPPacket(iChannel, stInput.first, stInput.second);
    m_pNetwork->ReceivedRTCPPacket(iChannel, stInput.first, stInput.second);
  }
  EXPECT_EQ(m_pBase->DeleteChannel(iChannel), 0);
}

// ---- RTP/RTCP -----------------------------------------------------------------------------

TEST_F(SubInterfaces, RtpSettingsThatNeedAnIdleOrSendingChannel) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  EXPECT_EQ(m_pRtp->SetStartSequenceNumber(iChannel, 100), 0);
  EXPECT_EQ(m_pRtp->SetRTCPCName(iChannel, "lumora"), 0);
  EXPECT_EQ(m_pRtp->SetRTCPStatus(iChannel, kRtcpNone), 0);
  ASSERT_EQ(m_pBase->StartSend(iChannel, 0), 0);
  EXPECT_EQ(m_pRtp->SetStartSequenceNumber(iChannel, 200), -1);
  EXPECT_EQ(LastError(), kViERtpRtcpAlreadySending);
  EXPECT_EQ(m_pRtp->SetRTCPCName(iChannel, "other"), -1);
  EXPECT_EQ(LastError(), kViERtpRtcpAlreadySending);
  EXPECT_EQ(m_pRtp->SendApplicationDefinedRTCPPacket(iChannel, 1, 2, "abcd", 4), -1);
  EXPECT_EQ(LastError(), kViERtpRtcpRtcpDisabled);
  EXPECT_EQ(m_pRtp->SetRTCPStatus(iChannel, kRtcpCompound_RFC4585), 0);
  ViERTCPMode eMode = kRtcpNone;
  EXPECT_EQ(m_pRtp->GetRTCPStatus(iChannel, eMode), 0);
  EXPECT_EQ(eMode, kRtcpCompound_RFC4585);
  EXPECT_EQ(m_pBase->StopSend(iChannel), 0);
  char acName[256] = {};
  EXPECT_EQ(m_pRtp->GetRTCPCName(iChannel, acName), 0);
  EXPECT_STREQ(acName, "lumora");
}

TEST_F(SubInterfaces, ProtectionReachesTheEncoderAndObserversAreSingle) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  ASSERT_EQ(m_pRtp->SetRTCPStatus(iChannel, kRtcpCompound_RFC4585), 0);  // NACK needs RTCP
  EXPECT_EQ(m_pRtp->SetNACKStatus(iChannel, 1, 500), 0);
  EXPECT_EQ(m_pRtp->SetFECStatus(iChannel, 1, 116, 117), 0);
  EXPECT_EQ(m_pRtp->SetSECStatus(iChannel, 1, kViEFecRs, 2), 0);
  EXPECT_EQ(m_pRtp->SetSECStatus(iChannel, 0, kViEFecRs, 0), 0);
  EXPECT_EQ(m_pRtp->SetFECLossRate(iChannel, kViEFecRs, 0.05f, 0), 0);
  struct NullRtpObserver : ViERTPObserver {
    void IncomingSSRCChanged(int, unsigned int) override {}
    void IncomingCSRCChanged(int, unsigned int, int) override {}
  } stObserver;
  EXPECT_EQ(m_pRtp->RegisterRTPObserver(iChannel, stObserver), 0);
  EXPECT_EQ(m_pRtp->RegisterRTPObserver(iChannel, stObserver), -1);
  EXPECT_EQ(LastError(), kViERtpRtcpObserverAlreadyRegistered);
  EXPECT_EQ(m_pRtp->DeregisterRTPObserver(iChannel), 0);
  // An RTCP-only channel takes the channel setting but has no encoder to update.
  const int iRtcp = NewChannel(2);
  ASSERT_EQ(m_pRtp->SetRTCPStatus(iRtcp, kRtcpCompound_RFC4585), 0);
  EXPECT_EQ(m_pRtp->SetNACKStatus(iRtcp, 1, 500), -1);
  EXPECT_EQ(LastError(), kViERtpRtcpUnknownError);
}

TEST(ChannelRtpRtcpConversions, MapKnownValuesAndEverythingElseToOff) {
  using R = ViERTP_RTCPImpl;
  EXPECT_EQ(R::ViEFECModeToFECMethod(kViEFecXor), kFecMethodXor);
  EXPECT_EQ(R::ViEFECModeToFECMethod(kViEFecStnd), kFecMethodSecStnd);
  EXPECT_EQ(R::ViEFECModeToFECMethod(kViEFecRs), kFecMethodSecRs);
  EXPECT_EQ(R::ViEFECModeToFECMethod(static_cast<ViEFECMode>(7)), kFecMethodNone);
  EXPECT_EQ(R::FECMethodToViEFECMode(kFecMethodSecRs), kViEFecRs);
  EXPECT_EQ(R::FECMethodToViEFECMode(static_cast<FECMethod>(5)), kViEFecNone);
  EXPECT_EQ(R::APIRequestToModuleRequest(kViEKeyFrameRequestPliRtcp), kKeyFrameReqPliRtcp);
  EXPECT_EQ(R::APIRequestToModuleRequest(kViEKeyFrameRequestFirRtp), kKeyFrameReqRtpIntra);
  EXPECT_EQ(R::APIRequestToModuleRequest(static_cast<ViEKeyFrameRequestMethod>(0)),
            kKeyFrameReqNone);
  EXPECT_EQ(R::APIRequestToModuleRequest(static_cast<ViEKeyFrameRequestMethod>(6)),
            kKeyFrameReqNone);
  for (int i : {0, 1, 2, 3, -1}) {
    SCOPED_TRACE(i);
    const int iExpected = (i == 1 || i == 2) ? i : 0;
    EXPECT_EQ(static_cast<int>(R::ViERTCPModeToRTCPMethod(static_cast<ViERTCPMode>(i))), iExpected);
    EXPECT_EQ(static_cast<int>(R::RTCPMethodToViERTCPMode(static_cast<RTCPMethod>(i))), iExpected);
  }
}

// ---- Encryption ---------------------------------------------------------------------------

TEST_F(SubInterfaces, SrtpSessionIsEnabledAndDisabledPerDirectionAndKind) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iChannel = NewChannel();
  uint8_t aucKey[30];
  for (size_t i = 0; i < sizeof aucKey; ++i)
    aucKey[i] = static_cast<uint8_t>(i * 11 + 1);
  // AES-128 counter mode with HMAC-SHA1-80, libsrtp2's identifiers.
  EXPECT_EQ(m_pEncryption->EnableSRTP(iChannel, SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10,
                                      aucKey, 1, 1, 0, 128),
            0);
  EXPECT_EQ(m_pEncryption->EnableSRTP(iChannel, SRTP_AES_ICM_128, 30, SRTP_HMAC_SHA1, 20, 10,
                                      aucKey, 0, 0, 0, 128),
            0);
  EXPECT_EQ(m_pEncryption->DisableSRTP(iChannel, 1, 1), 0);
  EXPECT_EQ(m_pEncryption->DisableSRTP(iChannel, 0, 0), 0);
  EXPECT_EQ(m_pBase->DeleteChannel(iChannel), 0);
  EXPECT_EQ(m_pEncryption->DisableSRTP(iChannel, 1, 1), -1);
  EXPECT_EQ(LastError(), kViEEncryptionInvalidChannelId);
}

// ---- Frames in, packets out ---------------------------------------------------------------

TEST_F(SubInterfaces, PushedFramesLeaveAsRtpPacketsThroughTheTransport) {
  ASSERT_EQ(m_pBase->Init(), 0);
  const int iCapture = NewCaptureDevice();
  const int iChannel = NewChannel();
  CountingTransport stTransport;
  ASSERT_EQ(m_pNetwork->RegisterSendTransport(iChannel, &stTransport), 0);
  ASSERT_EQ(m_pCodec->SetSendCodec(iChannel, H264Codec(320, 240, 400, 800), 0, 0), 0);
  ASSERT_EQ(m_pCapture->ConnectCaptureDevice(iCapture, iChannel), 0);
  ASSERT_EQ(m_pCapture->StartCapture(iCapture), 0);
  ASSERT_EQ(m_pBase->StartSend(iChannel, 0), 0);
  ASSERT_EQ(m_pCodec->SetSessionStarting(iChannel, 1), 0);
  // Screen frames arrive as platform pixel buffers: the 8-byte reference is pushed, and the
  // capturer takes it over when it accepts the frame.
  std::vector<CVPixelBufferRef> buffers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0;
       i < 300 && stTransport.Packets() == 0 && std::chrono::steady_clock::now() < deadline; ++i) {
    CVPixelBufferRef pRef = NewNv12(320, 240, i);
    ASSERT_NE(pRef, nullptr);
    CVPixelBufferRetain(pRef);  // the test's own reference, to check the count at the end
    buffers.push_back(pRef);
    CaptureCapability stCap = I420Capability(320, 240);
    stCap.rawType = kVideoPixelBuffer;
    stCap.dataLength = sizeof pRef;
    if (m_pCapture->ViECaptureIncomingFrame(iCapture, reinterpret_cast<unsigned char *>(&pRef),
                                            stCap) != 0) {
      CVPixelBufferRelease(pRef);  // refused: the reference is still ours
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  EXPECT_GT(stTransport.Packets(), 0);
  for (const auto &header : stTransport.Headers()) {
    EXPECT_EQ(header[0] >> 6, 2);     // RTP version
    EXPECT_EQ(header[1] & 0x7F, 96);  // the send codec's payload type
  }
  EXPECT_EQ(m_pBase->StopSend(iChannel), 0);
  EXPECT_EQ(m_pCapture->StopCapture(iCapture), 0);
  EXPECT_EQ(m_pCapture->DisconnectCaptureDevice(iChannel), 0);
  EXPECT_EQ(m_pBase->DeleteChannel(iChannel), 0);
  EXPECT_EQ(m_pCapture->ReleaseCaptureDevice(iCapture), 0);
  // Every pushed reference was released exactly once: only the test's own is left.
  for (CVPixelBufferRef pRef : buffers) {
    EXPECT_EQ(CVPixelBufferGetRetainCount(pRef), 1u);
    CVPixelBufferRelease(pRef);
  }
}

// ---- Several threads at once --------------------------------------------------------------

// The sub-interfaces are called under the C interface's API mutex (here `stApi`); the engine's own
// threads (capture, process, send) run beside the callers.
TEST_F(SubInterfaces, HostileCallsFromSeveralThreadsNeitherCrashNorLeak) {
  ASSERT_EQ(m_pBase->Init(), 0);
  std::mutex stApi;
  const int iCapture = NewCaptureDevice();
  ASSERT_EQ(m_pCapture->StartCapture(iCapture), 0);
  std::atomic<int> iCreated{0};
  auto worker = [&](int iSeed) {
    std::vector<uint8_t> frame(64 * 48 * 3 / 2, 0x40);
    unsigned uiRand = static_cast<unsigned>(iSeed) * 2654435761u + 1;
    for (int i = 0; i < 60; ++i) {
      uiRand = uiRand * 1103515245u + 12345u;
      const int iAny = static_cast<int>((uiRand >> 8) % 64) - 2;  // -2 .. 61: live, dead, never
      std::lock_guard<std::mutex> lock(stApi);
      int iChannel = -1;
      if (m_pBase->CreateChannel(iChannel, DataType(static_cast<int>(uiRand % 3))) == 0)
        iCreated.fetch_add(1);
      m_pCapture->ConnectCaptureDevice(iCapture, iAny);
      m_pBase->StartSend(iAny, 0);
      m_pCapture->ViECaptureIncomingFrame(iCapture, frame.data(), I420Capability(64, 48));
      m_pNetwork->SetMTU(iAny, 1400);
      m_pRtp->SetNACKStatus(iAny, 1, 100);
      m_pCodec->SendKeyFrame(iAny);
      m_pBase->StopSend(iAny);
      m_pCapture->DisconnectCaptureDevice(iAny);
      m_pBase->DeleteChannel(iAny);
      if (iChannel >= 0) m_pBase->DeleteChannel(iChannel);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(worker, i);
  for (std::thread &t : threads)
    t.join();
  EXPECT_GT(iCreated.load(), 0);
  EXPECT_EQ(m_pCapture->StopCapture(iCapture), 0);
  EXPECT_EQ(m_pCapture->ReleaseCaptureDevice(iCapture), 0);
}

}  // namespace
}  // namespace vxe_engine
