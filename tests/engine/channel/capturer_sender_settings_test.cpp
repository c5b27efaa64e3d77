// Settings that the capturer hands to its capture module and that the sender asks of its
// transport: the start image padded to a width that is a multiple of 16, the cursor record with
// its callback, the module's capture state, the capturer's local render, and the unsent-packet
// count that the C interface's transport gets from its callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/api/vxe_v_callback_adapters.h"
#include "engine/channel/core/video_capture_impl.h"
#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_sender.h"
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;

constexpr int kCaptureId = 4097;

// What the capture module was handed; it outlives the module, which the capturer destroys.
struct ModuleLog {
  int iImages = 0;
  uint32_t uiWidth = 0;
  uint32_t uiHeight = 0;
  int iRate = 0;
  std::vector<uint8_t> image;
  CaptureCursorParams stCursor;
  int iCursorCalls = 0;
};

// The engine's capture module with the settings recorded and a state of its own.
class RecordingModule : public VideoCaptureImpl {
 public:
  RecordingModule(int iId, ModuleLog *pLog) : VideoCaptureImpl(iId), m_pLog(pLog) {}
  int32_t SetDeviceImage(const VideoFrame &stFrame, int iFrameRate) override {
    ++m_pLog->iImages;
    m_pLog->uiWidth = stFrame._width;
    m_pLog->uiHeight = stFrame._height;
    m_pLog->iRate = iFrameRate;
    m_pLog->image.assign(stFrame._buffer, stFrame._buffer + stFrame._length);
    return 0;
  }
  int32_t SetCaptureCursorParams(const CaptureCursorParams &stParams) override {
    ++m_pLog->iCursorCalls;
    m_pLog->stCursor = stParams;
    return 0;
  }
  int32_t CurrentCaptureState(CaptureState *pState) override {
    pState->uiWidth = 800;
    pState->uiHeight = 600;
    pState->uiCapFrameRate = 24;
    pState->uiRawType = kVideoNV12;
    pState->uiValue = 9;
    pState->uiOutFrameRate = 12;
    pState->ucFlag = 1;
    return 0;
  }

 private:
  ModuleLog *m_pLog;
};

void CursorCallback() {}

// An I420 picture whose every byte tells its plane, row and column apart from the padding.
std::vector<uint8_t> NumberedI420(uint32_t uiWidth, uint32_t uiHeight) {
  const uint32_t uiCw = (uiWidth + 1) / 2;
  const uint32_t uiCh = (uiHeight + 1) / 2;
  std::vector<uint8_t> pic(uiWidth * uiHeight + 2 * uiCw * uiCh);
  for (size_t i = 0; i < pic.size(); ++i)
    pic[i] = static_cast<uint8_t>(1 + i % 97);  // never 0 (the luma border)
  return pic;
}

class CapturerSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pThread = ProcessThread::CreateProcessThread();
    ASSERT_NE(m_pThread, nullptr);
    RecordingModule *pModule = new RecordingModule(kCaptureId, &m_log);
    ASSERT_TRUE(pModule->Valid());
    m_pCapturer = ViECapturer::CreateViECapture(kCaptureId, 0, *pModule, *m_pThread);
    ASSERT_NE(m_pCapturer, nullptr);
  }
  void TearDown() override {
    delete m_pCapturer;
    ProcessThread::DestroyProcessThread(m_pThread);
  }
  int SetImage(const std::vector<uint8_t> &pic, uint32_t uiWidth, uint32_t uiHeight) {
    VideoFrame stFrame;
    if (stFrame.CopyBuffer(pic.data(), static_cast<uint32_t>(pic.size())) != 0) return -2;
    stFrame._width = uiWidth;
    stFrame._height = uiHeight;
    stFrame.SetRawType(kVideoI420);
    return m_pCapturer->SetCaptureDeviceImage(stFrame);
  }

  ModuleLog m_log;
  ProcessThread *m_pThread = nullptr;
  ViECapturer *m_pCapturer = nullptr;
};

struct PadCase {
  const char *pszName;
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiPadWidth;
  uint32_t uiPadHeight;
};
const PadCase kPadCases[] = {
    {"AlignedStaysAsItIs", 32, 9, 32, 9},  // only the width decides: an odd height stays
    {"OneColumnShort", 15, 8, 16, 8},     {"OddWidthAndHeight", 33, 7, 48, 8},
    {"NarrowAndTall", 2, 20, 16, 20},     {"WideOddSize", 100, 51, 112, 52},
};
class CapturerPadTest : public CapturerSettingsTest,
                        public ::testing::WithParamInterface<PadCase> {};

TEST_P(CapturerPadTest, StartImageIsPaddedToAMultipleOf16AndCentred) {
  const PadCase &c = GetParam();
  const std::vector<uint8_t> pic = NumberedI420(c.uiWidth, c.uiHeight);
  ASSERT_EQ(SetImage(pic, c.uiWidth, c.uiHeight), 0);
  ASSERT_EQ(m_log.iImages, 1);
  EXPECT_EQ(m_log.uiWidth, c.uiPadWidth);
  EXPECT_EQ(m_log.uiHeight, c.uiPadHeight);
  EXPECT_EQ(m_log.iRate, 30);  // no frame rate requested
  if (c.uiPadWidth == c.uiWidth) {
    EXPECT_EQ(m_log.image, pic);
    return;
  }
  // The expected picture, from the layout alone: black luma, neutral chroma, the source rows
  // at an even column that centres them (chroma at half of it).
  const uint32_t uiPw = c.uiPadWidth, uiPh = c.uiPadHeight;
  const uint32_t uiCol = ((uiPw - c.uiWidth) / 2) & ~1u;
  std::vector<uint8_t> want(uiPw * uiPh, 0);
  want.resize(uiPw * uiPh + 2 * (uiPw / 2) * (uiPh / 2), 128);
  for (uint32_t y = 0; y < c.uiHeight; ++y)
    for (uint32_t x = 0; x < c.uiWidth; ++x)
      want[y * uiPw + uiCol + x] = pic[y * c.uiWidth + x];
  const uint32_t uiCw = (c.uiWidth + 1) / 2, uiCh = (c.uiHeight + 1) / 2;
  for (uint32_t uiPlane = 0; uiPlane < 2; ++uiPlane) {
    const size_t uiSrc = c.uiWidth * c.uiHeight + uiPlane * uiCw * uiCh;
    const size_t uiDst = uiPw * uiPh + uiPlane * (uiPw / 2) * (uiPh / 2);
    for (uint32_t y = 0; y < uiCh; ++y)
      for (uint32_t x = 0; x < uiCw; ++x)
        want[uiDst + y * (uiPw / 2) + uiCol / 2 + x] = pic[uiSrc + y * uiCw + x];
  }
  EXPECT_EQ(m_log.image, want);
}
INSTANTIATE_TEST_SUITE_P(Sizes, CapturerPadTest, ::testing::ValuesIn(kPadCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(CapturerSettingsTest, UnreadableStartImagesAreRefused) {
  const std::vector<uint8_t> pic = NumberedI420(18, 10);
  // Shorter than the picture its size names.
  const std::vector<uint8_t> shortPic(pic.begin(), pic.end() - 1);
  EXPECT_EQ(SetImage(shortPic, 18, 10), -1);
  EXPECT_EQ(SetImage(pic, 18, 0), -1);
  // A pixel-buffer frame carries a reference, not pixels.
  VideoFrame stRef;
  ASSERT_EQ(stRef.SetPixelBuffer(nullptr), 0);
  stRef._width = 18;
  stRef._height = 10;
  EXPECT_EQ(m_pCapturer->SetCaptureDeviceImage(stRef), -1);
  EXPECT_EQ(m_log.iImages, 0);
  EXPECT_EQ(m_pCapturer->SetLocalRender(nullptr, 0), -1);
}

TEST_F(CapturerSettingsTest, RequestedFrameRateRepeatsTheStartImage) {
  CaptureCapability stCap;
  stCap.width = 16;
  stCap.height = 16;
  stCap.maxFPS = 12;
  ASSERT_EQ(m_pCapturer->SetCaptureParam(stCap), 0);
  ASSERT_EQ(SetImage(NumberedI420(16, 16), 16, 16), 0);
  EXPECT_EQ(m_log.iRate, 12);
}

TEST_F(CapturerSettingsTest, CursorRecordAndCaptureStateCrossWhole) {
  CaptureCursorParams stCursor;
  stCursor.uiIsIndependent = 1;
  stCursor.uiMouseCapRate = 20;
  stCursor.pfnCallback = CursorCallback;
  EXPECT_EQ(m_pCapturer->SetCaptureCursorParams(stCursor), 0);
  ASSERT_EQ(m_log.iCursorCalls, 1);
  EXPECT_EQ(m_log.stCursor.uiIsIndependent, 1u);
  EXPECT_EQ(m_log.stCursor.uiMouseCapRate, 20u);
  EXPECT_EQ(m_log.stCursor.pfnCallback, &CursorCallback);
  CaptureState stState;
  ASSERT_EQ(m_pCapturer->CurrentCaptureState(&stState), 0);
  EXPECT_EQ(stState.uiWidth, 800u);
  EXPECT_EQ(stState.uiHeight, 600u);
  EXPECT_EQ(stState.uiCapFrameRate, 24u);
  EXPECT_EQ(stState.uiRawType, static_cast<uint32_t>(kVideoNV12));
  EXPECT_EQ(stState.uiValue, 9u);
  EXPECT_EQ(stState.uiOutFrameRate, 12u);
  EXPECT_EQ(stState.ucFlag, 1u);
}

TEST(CapturerWithoutModule, HasNoStartImage) {
  ProcessThread *pThread = ProcessThread::CreateProcessThread();
  ASSERT_NE(pThread, nullptr);
  ViECapturer *pCapturer =
      ViECapturer::CreateViECapture(kCaptureId, 0, nullptr, 0, *pThread, nullptr, 0);
  ASSERT_NE(pCapturer, nullptr);
  VideoFrame stFrame;
  const std::vector<uint8_t> pic = NumberedI420(16, 16);
  ASSERT_EQ(stFrame.CopyBuffer(pic.data(), static_cast<uint32_t>(pic.size())), 0);
  stFrame._width = stFrame._height = 16;
  EXPECT_EQ(pCapturer->SetCaptureDeviceImage(stFrame), -1);
  delete pCapturer;
  ProcessThread::DestroyProcessThread(pThread);
}

// ---- The sender's unsent-packet count -----------------------------------------------------

int UnsentOf(uint64_t uiUserID) {
  return static_cast<int>(uiUserID % 1000);
}

TEST(SenderUnsentCount, ComesFromTheTransportsCallback) {
  ViESender sender(0, 3);
  EXPECT_EQ(sender.GetUnsentPktCount(), 0);  // no transport
  TransportImpl transport;
  ASSERT_EQ(sender.RegisterSendTransport(&transport), 0);
  EXPECT_EQ(sender.GetUnsentPktCount(), 0);  // no callback
  transport.SetUnsentPktCallBack(4042, nullptr, UnsentOf);
  EXPECT_EQ(sender.GetUnsentPktCount(), 42);
  transport.SetUnsentPktCallBack(5007, nullptr, UnsentOf);
  EXPECT_EQ(sender.GetUnsentPktCount(), 7);
  ASSERT_EQ(sender.DeregisterSendTransport(), 0);
  EXPECT_EQ(sender.GetUnsentPktCount(), 0);
}

// The count is asked while another thread registers and removes the transport and changes its
// callback: every answer is one of the callback's or 0.
TEST(SenderUnsentCount, AskedWhileTheTransportComesAndGoes) {
  ViESender sender(0, 3);
  TransportImpl transport;
  transport.SetUnsentPktCallBack(4042, nullptr, UnsentOf);
  std::atomic<bool> bStop{false};
  std::thread changer([&] {
    for (int i = 0; i < 2000 && !bStop.load(); ++i) {
      (void)sender.RegisterSendTransport(&transport);
      transport.SetUnsentPktCallBack(i % 2 == 0 ? 5007 : 4042, nullptr, UnsentOf);
      (void)sender.DeregisterSendTransport();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const int iCount = sender.GetUnsentPktCount();
    if (iCount != 0 && iCount != 7 && iCount != 42) {
      ADD_FAILURE() << "unsent count " << iCount;
      break;
    }
  }
  bStop.store(true);
  changer.join();
}

}  // namespace
}  // namespace vxe_engine
