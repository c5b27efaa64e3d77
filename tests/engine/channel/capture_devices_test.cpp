// Capture devices by capture id through the input manager, the device monitor's comparison of
// device lists, and the capture module's picture checks, rotation, pacing and reports.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "channel_test_util.h"
#include "engine/channel/core/device_monitor.h"
#include "engine/channel/core/video_capture_impl.h"
#include "engine/channel/core/vie_capturer.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/channel/processing/processing_clock.h"
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;
using channel_test::TraceLines;

class NullConsumer : public ViEFrameCallback {
 public:
  int DeliverFrame(int, VideoFrame &, int, const unsigned *, int *) override { return 0; }
  void DelayChanged(int, int) override {}
  void GetEncRealSetFrameRate(int &iRate) override { iRate = 0; }
  int GetPreferedFrameSettings(int &, int &, int &) override { return -1; }
  void ProviderDestroyed(int) override {}
};

class InputManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pThread = ProcessThread::CreateProcessThread();
    ASSERT_NE(m_pThread, nullptr);
    m_manager.SetModuleProcessThread(m_pThread);
  }
  void TearDown() override { ProcessThread::DestroyProcessThread(m_pThread); }

  ProcessThread *m_pThread = nullptr;
  ViEInputManager m_manager{3};
};

TEST_F(InputManagerTest, ExternalDevicesAreCreatedFoundAndDestroyedById) {
  TraceLines lines;
  ViEExternalCapture *pFirst = nullptr;
  ViEExternalCapture *pSecond = nullptr;
  int iFirst = kViECaptureIdBase;
  int iSecond = kViECaptureIdBase + 1;
  ASSERT_EQ(m_manager.CreateExternalCaptureDevice(pFirst, iFirst), 0);
  ASSERT_EQ(m_manager.CreateExternalCaptureDevice(pSecond, iSecond), 0);
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pSecond, nullptr);
  int iCaptures = -1;
  m_manager.GetChannelNum(nullptr, &iCaptures);
  EXPECT_EQ(iCaptures, 2);
  NullConsumer consumer;
  {
    ViEInputManagerScoped scope(m_manager);
    ViECapturer *pCapturer = scope.Capture(iFirst);
    ASSERT_NE(pCapturer, nullptr);
    EXPECT_EQ(static_cast<ViEExternalCapture *>(pCapturer), pFirst);
    EXPECT_EQ(pCapturer->Id(), iFirst);
    EXPECT_EQ(scope.Capture(iSecond)->Id(), iSecond);
    EXPECT_EQ(scope.FrameProvider(iSecond), scope.Capture(iSecond));
    EXPECT_EQ(scope.FrameProvider(&consumer), nullptr);
    ASSERT_EQ(scope.Capture(iSecond)->RegisterFrameCallback(9, &consumer), 0);
    EXPECT_EQ(scope.FrameProvider(&consumer), scope.Capture(iSecond));
    // Ids outside the capture range are not looked up.
    EXPECT_EQ(scope.Capture(kViECaptureIdBase - 1), nullptr);
    EXPECT_EQ(scope.Capture(kViECaptureIdBase + 17), nullptr);
    EXPECT_EQ(scope.Capture(kViECaptureIdBase + 5), nullptr);
  }
  // An id already in use is refused and the device holding it stays.
  ViEExternalCapture *pAgain = nullptr;
  int iAgain = iFirst;
  EXPECT_EQ(m_manager.CreateExternalCaptureDevice(pAgain, iAgain), kViECaptureDeviceUnknownError);
  EXPECT_EQ(pAgain, nullptr);
  {
    ViEInputManagerScoped scope(m_manager);
    EXPECT_EQ(static_cast<ViEExternalCapture *>(scope.Capture(iFirst)), pFirst);
  }
  // The pool does not hand out the ids of live devices.
  int iFree = 0;
  ASSERT_TRUE(m_manager.GetFreeCaptureId(iFree));
  EXPECT_EQ(iFree, kViECaptureIdBase + 2);
  m_manager.ReturnCaptureId(iFree);

  EXPECT_EQ(m_manager.DestroyCaptureDevice(iFirst), 0);
  EXPECT_EQ(m_manager.DestroyCaptureDevice(iFirst), -1);
  EXPECT_EQ(lines.Count("- No such capture device id"), 1u);
  lines.Clear();
  EXPECT_EQ(m_manager.DestroyCaptureDevice(iSecond), 0);  // still has a consumer: warned
  EXPECT_EQ(lines.Count("registered callbacks when destroying capture device"), 1u);
  {
    ViEInputManagerScoped scope(m_manager);
    EXPECT_EQ(scope.Capture(iFirst), nullptr);
    EXPECT_EQ(scope.FrameProvider(iSecond), nullptr);
  }
  m_manager.GetChannelNum(nullptr, &iCaptures);
  EXPECT_EQ(iCaptures, 0);
  // Destroyed ids are free again.
  ASSERT_TRUE(m_manager.GetFreeCaptureId(iFree));
  EXPECT_EQ(iFree, kViECaptureIdBase);
}

TEST_F(InputManagerTest, RefusedCreationsGiveTheirCodes) {
  ViEExternalCapture *pExternal = nullptr;
  int iOutside = kViECaptureIdBase - 1;
  EXPECT_EQ(m_manager.CreateExternalCaptureDevice(pExternal, iOutside),
            kViECaptureDeviceUnknownError);
  int iScreen = kViECaptureIdBase;
  EXPECT_EQ(m_manager.CreateScreenCaptureDevice(iScreen), kViECaptureDeviceUnknownError);
  // Without device information no camera is found.
  int iCamera = kViECaptureIdBase;
  EXPECT_EQ(m_manager.CreateCaptureDevice("cam0", 4, iCamera, 0), kViECaptureDeviceDoesNotExist);
  EXPECT_EQ(m_manager.NumberOfCaptureDevices(), 0);
  EXPECT_EQ(m_manager.NumberOfCaptureCapabilities("cam0"), -1);
  uint32_t uiRate = 99;
  EXPECT_EQ(m_manager.QueryCameraCapability("cam0", 640, 480, uiRate), -1);
  EXPECT_EQ(uiRate, 0u);
  // A manager without a process thread creates nothing.
  ViEInputManager bare(4);
  int iId = kViECaptureIdBase;
  EXPECT_EQ(bare.CreateExternalCaptureDevice(pExternal, iId), kViECaptureDeviceUnknownError);
}

TEST_F(InputManagerTest, IdPools) {
  std::vector<int> ids;
  int iId = 0;
  while (m_manager.GetFreeCaptureId(iId) && ids.size() < 20)
    ids.push_back(iId);
  ASSERT_EQ(ids.size(), 16u);
  EXPECT_EQ(ids.front(), 4097);
  EXPECT_EQ(ids.back(), 4112);
  m_manager.ReturnCaptureId(4096);  // outside: no flag changes
  m_manager.ReturnCaptureId(4113);
  EXPECT_FALSE(m_manager.GetFreeCaptureId(iId));
  m_manager.ReturnCaptureId(4100);
  ASSERT_TRUE(m_manager.GetFreeCaptureId(iId));
  EXPECT_EQ(iId, 4100);
  int iFile = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m_manager.GetFreeFileId(iFile));
    EXPECT_EQ(iFile, 8192 + i);
  }
  EXPECT_FALSE(m_manager.GetFreeFileId(iFile));
  m_manager.ReturnFileId(8195);
  EXPECT_FALSE(m_manager.GetFreeFileId(iFile));
  m_manager.ReturnFileId(8193);
  ASSERT_TRUE(m_manager.GetFreeFileId(iFile));
  EXPECT_EQ(iFile, 8193);
}

TEST_F(InputManagerTest, ManagerDeletesTheDevicesLeftInIt) {
  auto *pManager = new ViEInputManager(5);
  pManager->SetModuleProcessThread(m_pThread);
  ViEExternalCapture *pExternal = nullptr;
  int iId = kViECaptureIdBase + 3;
  ASSERT_EQ(pManager->CreateExternalCaptureDevice(pExternal, iId), 0);
  delete pManager;  // the capturer and its thread go with it (checked by the sanitizers)
}

// A device list the test changes by hand.
class FakeDevices : public VideoCaptureDeviceInfo {
 public:
  std::vector<std::pair<std::string, std::string>> devices;  // name, unique id
  int32_t Refresh() override { return 0; }
  uint32_t NumberOfDevices() override { return static_cast<uint32_t>(devices.size()); }
  int32_t GetDeviceName(uint32_t uiNumber, char *pszName, uint32_t uiNameLength, char *pszUniqueId,
                        uint32_t uiUniqueIdLength) override {
    if (uiNumber >= devices.size()) return -1;
    snprintf(pszName, uiNameLength, "%s", devices[uiNumber].first.c_str());
    snprintf(pszUniqueId, uiUniqueIdLength, "%s", devices[uiNumber].second.c_str());
    return 0;
  }
  int32_t NumberOfCapabilities(const char *) override { return 1; }
  int32_t GetCapability(const char *, uint32_t, VideoCaptureCapability &stCap) override {
    stCap.width = 1280;
    stCap.height = 720;
    stCap.maxFPS = 30;
    stCap.rawType = kVideoNV12;
    return 0;
  }
  int32_t GetBestMatchedCapability(const char *, const VideoCaptureCapability &,
                                   VideoCaptureCapability &stResult) override {
    stResult.maxFPS = 25;
    return 0;
  }
  int32_t GetOrientation(const char *, uint32_t &uiCode) override {
    uiCode = code;
    return 0;
  }
  int32_t DisplayCaptureSettingsDialogBox(const char *, const char *, void *, uint32_t,
                                          uint32_t) override {
    return 0;
  }
  uint32_t code = kRotationCode270;
};

class ChangeLog : public VideoCaptureDeviceChange {
 public:
  void OnDeviceChange(const VideoCaptureDeviceChangeRecord &stChange) override {
    changes.push_back(stChange.szUniqueId);
  }
  std::vector<std::string> changes;
};

TEST_F(InputManagerTest, DeviceInformationIsForwarded) {
  FakeDevices devices;
  devices.devices = {{"Front", "cam-front"}, {"Back", "cam-back"}};
  m_manager.SetCaptureDeviceInfo(&devices);
  EXPECT_EQ(m_manager.NumberOfCaptureDevices(), 2);
  CaptureCapability stCap;
  ASSERT_EQ(m_manager.GetCaptureCapability("cam-back", 0, stCap), 0);
  EXPECT_EQ(stCap.width, 1280u);
  EXPECT_EQ(stCap.rawType, static_cast<uint32_t>(kVideoNV12));
  uint32_t uiRate = 0;
  ASSERT_EQ(m_manager.QueryCameraCapability("cam-back", 640, 480, uiRate), 0);
  EXPECT_EQ(uiRate, 25u);
  RotateCapturedFrame eOrientation = RotateCapturedFrame_0;
  ASSERT_EQ(m_manager.GetOrientation("cam-back", eOrientation), 0);
  EXPECT_EQ(eOrientation, RotateCapturedFrame_270);
  devices.code = 7;  // unknown: the result stays
  ASSERT_EQ(m_manager.GetOrientation("cam-back", eOrientation), 0);
  EXPECT_EQ(eOrientation, RotateCapturedFrame_270);
  // A found camera still needs a capture module, which this engine cannot make.
  int iId = kViECaptureIdBase;
  EXPECT_EQ(m_manager.CreateCaptureDevice("cam-back", 8, iId, 0), kViECaptureDeviceUnknownError);
  int iFree = 0;
  ASSERT_TRUE(m_manager.GetFreeCaptureId(iFree));
  EXPECT_EQ(iFree, kViECaptureIdBase);  // the id went back to the pool
  m_manager.SetCaptureDeviceInfo(nullptr);
}

TEST(DeviceMonitor, ReportsCountChangesAfterTheFirstCheck) {
  DeviceMonitorImpl monitor(0);
  EXPECT_LE(monitor.TimeUntilNextProcess(), DeviceMonitorImpl::kPeriodMs);
  FakeDevices devices;
  ChangeLog log;
  devices.devices = {{"A", "id-a"}};
  EXPECT_EQ(monitor.Process(), 0);  // neither callback nor devices: nothing
  monitor.SetCapDevInfo(&devices);
  monitor.RegisterDeviceChangeCallback(log);
  monitor.Process();  // first check after registration: nothing compared
  EXPECT_TRUE(log.changes.empty());
  devices.devices.push_back({"B", "id-b"});
  monitor.Process();
  ASSERT_EQ(log.changes.size(), 1u);
  EXPECT_EQ(log.changes[0], "id-b");
  EXPECT_EQ(monitor.ChangeCount(), 1);
  EXPECT_EQ(monitor.ChangeKind(0), DeviceMonitorImpl::kDeviceAdded);
  devices.devices[1] = {"C", "id-c"};  // replaced, same count: not reported
  monitor.Process();
  EXPECT_EQ(log.changes.size(), 1u);
  devices.devices.erase(devices.devices.begin());  // id-a gone
  monitor.Process();
  ASSERT_EQ(log.changes.size(), 2u);
  EXPECT_EQ(log.changes[1], "id-a");
  EXPECT_EQ(monitor.ChangeKind(0), DeviceMonitorImpl::kDeviceRemoved);
  // More than 16 devices: only 16 are taken.
  devices.devices.clear();
  for (int i = 0; i < 20; ++i)
    devices.devices.push_back({"n", "id-" + std::to_string(i)});
  int iAdded = 0, iRemoved = 0;
  monitor.CheckDeviceStateChange(iAdded, iRemoved);
  EXPECT_EQ(iAdded, 16);
  EXPECT_EQ(iRemoved, 1);
  monitor.DeregisterDeviceChangeCallback();
  devices.devices.clear();
  monitor.Process();
  EXPECT_EQ(log.changes.size(), 2u);
}

// The capture module.

class ModuleSink : public VideoCaptureDataCallback, public VideoCaptureFeedBack {
 public:
  void OnIncomingCapturedFrame(int, VideoFrame &stFrame, uint32_t uiCodecType) override {
    frames.push_back({stFrame._width, stFrame._height, uiCodecType,
                      std::vector<uint8_t>(stFrame._buffer, stFrame._buffer + stFrame._length)});
  }
  int capGetEncFrameRate(int &iRate) override {
    iRate = 12;
    return 0;
  }
  void IncomingFrameRemind(int &iRemind, VFrameInfo &) override { iRemind = 7; }
  void OnCaptureFrameRate(int, uint32_t uiRate) override { rates.push_back(uiRate); }
  void OnNoPictureAlarm(int, CaptureAlarm eAlarm) override { alarms.push_back(eAlarm); }

  struct Seen {
    uint32_t w, h, codec;
    std::vector<uint8_t> bytes;
  };
  std::vector<Seen> frames;
  std::vector<uint32_t> rates;
  std::vector<CaptureAlarm> alarms;
};

// Each reading is 40 ms after the one before, so the module's rate limit (60 a second) keeps
// every picture.
std::atomic<int64_t> g_llClockMs{1000000};
int64_t SteppingClock() {
  return g_llClockMs.fetch_add(40);
}

class CaptureModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    channel::SetProcessingClock(SteppingClock);
    m_pModule = VideoCaptureModule::Create(7, m_pExternal);
    ASSERT_NE(m_pModule, nullptr);
    ASSERT_NE(m_pExternal, nullptr);
    m_pModule->RegisterCaptureDataCallback(m_sink);
  }
  void TearDown() override {
    VideoCaptureModule::Destroy(m_pModule);
    channel::SetProcessingClock(nullptr);
  }
  VideoCaptureCapability I420(uint32_t w, uint32_t h) {
    VideoCaptureCapability stCap;
    stCap.width = w;
    stCap.height = h;
    stCap.rawType = kVideoI420;
    stCap.surfType = 0;
    return stCap;
  }

  ModuleSink m_sink;
  VideoCaptureExternal *m_pExternal = nullptr;
  VideoCaptureModule *m_pModule = nullptr;
};

TEST_F(CaptureModuleTest, PictureChecksRotationAndRenderTimes) {
  EXPECT_EQ(m_pModule->StartCapture(I420(1280, 720)), -1);
  std::vector<uint8_t> pic(32 * 16 * 3 / 2);
  for (size_t i = 0; i < 32 * 16; ++i)
    pic[i] = static_cast<uint8_t>(i);
  // One byte more or less than the picture's size is refused.
  EXPECT_EQ(m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()) - 1,
                                       I420(32, 16), 0, 1000, 0),
            -1);
  EXPECT_EQ(m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()) + 1,
                                       I420(32, 16), 0, 1001, 0),
            -1);
  EXPECT_TRUE(m_sink.frames.empty());
  ASSERT_EQ(m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), I420(32, 16),
                                       0, 2000, 0),
            0);
  ASSERT_EQ(m_sink.frames.size(), 1u);
  EXPECT_EQ(m_sink.frames[0].w, 32u);
  EXPECT_EQ(m_sink.frames[0].codec, kCaptureCodecRaw);
  EXPECT_EQ(m_sink.frames[0].bytes, pic);
  // The same render time again: dropped with 0.
  EXPECT_EQ(m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), I420(32, 16),
                                       0, 2000, 0),
            0);
  EXPECT_EQ(m_sink.frames.size(), 1u);
  // Rotation code 5 turns a quarter: 16 x 32.
  VideoCaptureCapability stTurned = I420(32, 16);
  stTurned.eRotation = kRotationCode90;
  ASSERT_EQ(m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), stTurned, 0,
                                       3000, 0),
            0);
  ASSERT_EQ(m_sink.frames.size(), 2u);
  EXPECT_EQ(m_sink.frames[1].w, 16u);
  EXPECT_EQ(m_sink.frames[1].h, 32u);
  // Turned clockwise: the output's top-right pixel is the source's top-left.
  EXPECT_EQ(m_sink.frames[1].bytes[15], pic[0]);
  // De-interleaving copies each even row onto the row below it.
  ASSERT_EQ(m_pExternal->IncomingFrame(pic.data(), static_cast<int32_t>(pic.size()), I420(32, 16),
                                       1, 4000, 0),
            0);
  ASSERT_EQ(m_sink.frames.size(), 3u);
  EXPECT_EQ(0, memcmp(&m_sink.frames[2].bytes[32], &pic[0], 32));
  VXE_V_CAP_VIE_CHR_STATISTICS stStats;
  ASSERT_EQ(m_pModule->GetChrCapStatistics(&stStats), 0);
  EXPECT_EQ(stStats.ullFrameCount, 6u);  // every arrival counts, refused ones too
  EXPECT_EQ(m_pModule->GetChrCapStatistics(nullptr), -1);
  EXPECT_EQ(m_pModule->SetChrCapStatistics(nullptr), -1);
}

TEST_F(CaptureModuleTest, SettingsAndReports) {
  VideoFrame image;
  std::vector<uint8_t> pic(16 * 16 * 3 / 2, 9);
  ASSERT_EQ(image.CopyBuffer(pic.data(), static_cast<uint32_t>(pic.size())), 0);
  image._width = image._height = 16;
  EXPECT_EQ(m_pModule->SetDeviceImage(image, 0), -1);
  EXPECT_EQ(m_pModule->SetDeviceImage(image, 61), -1);
  EXPECT_EQ(m_pModule->SetDeviceImage(image, 60), 0);
  EXPECT_LE(m_pModule->TimeUntilNextProcess(), 16);
  auto *pImpl = static_cast<VideoCaptureImpl *>(m_pModule);
  struct RotationCase {
    uint32_t code;
    int degrees;
  } const kRotations[] = {{0, 180}, {5, -90}, {10, 0}, {15, 90}, {7, 90}};
  for (const RotationCase &r : kRotations) {
    EXPECT_EQ(m_pModule->SetCaptureRotation(r.code, 0), 0);
    EXPECT_EQ(pImpl->RotateDegrees(), r.degrees) << r.code;
  }
  int iRate = 0;
  pImpl->capGetEncodeFrameRate(iRate);
  EXPECT_EQ(iRate, 12);
  int iRemind = 0;
  pImpl->IncomingFrameRemind(iRemind, 0, 16, 16, 0, 0);
  EXPECT_EQ(iRemind, 7);
  // Two requesters: the larger rate is the target; removing it leaves the other.
  pImpl->SetTargetFramerate(1, 15);
  pImpl->SetTargetFramerate(2, 25);
  EXPECT_EQ(25, pImpl->TargetFrameRate());
  pImpl->SetTargetFramerate(2, 0);
  EXPECT_EQ(15, pImpl->TargetFrameRate());
  EXPECT_EQ(m_pModule->EnableCVO(1), 0);
  int iCvo = 0;
  pImpl->GetCVO(iCvo);
  EXPECT_EQ(iCvo, 1);
  EXPECT_EQ(m_pModule->RegisterCaptureCallback(m_sink), 0);
  EXPECT_EQ(m_pModule->EnableNoPictureAlarm(true), 0);
  // The reference time is taken a second after construction: no alarm before that.
  EXPECT_EQ(m_pModule->Process(), 0);
  EXPECT_TRUE(m_sink.alarms.empty());
}

}  // namespace
}  // namespace vxe_engine
