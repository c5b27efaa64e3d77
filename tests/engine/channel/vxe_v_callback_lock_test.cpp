// The engine's callbacks and the interface lock: a packet callback, a send hook or an encoder
// output hook that calls back into the interface (a statistics query) while another thread stops
// or deletes the channel or ends the engine; and a stop or deletion that returns while a slow
// callback is still running. Each scenario runs on a worker thread under a watchdog: a deadlock
// fails the test (the process ends) instead of hanging the run. Run under ASan and TSan as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "channel_test_util.h"
#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/core/device_monitor.h"
#include "engine/channel/core/vie_capture_impl.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/channel/vxe_v_api.h"
#include "platform/plax_scoped_lock.h"
#include "shims/cv_pixel_buffer.h"
#include "vxe_v_test_util.h"

namespace {

using namespace vxe_v_test;

constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;
constexpr int kWatchdogSeconds = 120;  // far beyond any sanitizer build's pace

// Which engine callback the scenario installs.
enum class Point { kPacket, kSendHook, kEncoderOutputHook, kCaptureOutputHook, kFirstFrame };

struct PointCase {
  const char *pszName;
  Point ePoint;
};
const PointCase kPoints[] = {
    {"PacketCallback", Point::kPacket},
    {"SendHook", Point::kSendHook},
    {"EncoderOutputHook", Point::kEncoderOutputHook},
};

// What the callbacks of one scenario share with the test thread. The user id of every callback
// points at it.
struct Shared {
  std::atomic<void *> hEnc{nullptr};
  std::atomic<bool> bQuery{false};    // call back into the interface from the callback
  std::atomic<bool> bStall{false};    // the first callback after this waits for the test
  std::atomic<int> iInside{0};        // callbacks running now
  std::atomic<uint64_t> ulCalls{0};   // callbacks started
  std::atomic<bool> bEntered{false};  // a stalled callback is inside
  std::atomic<bool> bRelease{false};  // the test lets the stalled callback go on
  std::atomic<int> iQueries{0};
  std::atomic<int> iStallTicks{500};  // 10 ms ticks a stalled callback waits for its release
  // A hook: the handle and point it is registered on, and whether its next call removes it.
  std::atomic<void *> hHooked{nullptr};
  std::atomic<_VXE_V_DATA_HOOK_PID> ePid{0};
  std::atomic<bool> bRemoveSelf{false};
  std::atomic<bool> bNotifier{false};  // the callback is the device-change notifier's
  std::atomic<uint32_t> uiSelfRemoval{0};
  std::atomic<bool> bSelfRemovalDone{false};

  uint64_t Id() { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)); }
  static Shared *Of(uint64_t uiUserID) {
    return reinterpret_cast<Shared *>(static_cast<uintptr_t>(uiUserID));
  }

  // A stalled callback stays inside (holding whatever the engine holds around it) until the test
  // has called the entry under test, then queries the interface: an entry that waits for the
  // callback with the interface lock held never finishes.
  void Body() {
    ++iInside;
    ++ulCalls;
    bool bExpected = true;
    if (bRemoveSelf.compare_exchange_strong(bExpected, false)) {
      uiSelfRemoval.store(
          bNotifier.load()
              ? VXE_V_Engine_SetMsgCallback(Id(), VXE_V_MSG_DEVICE_CHANGE, nullptr, nullptr)
              : VXE_V_DFX_SetHookCallback(hHooked.load(), Id(), ePid.load(), nullptr));
      bSelfRemovalDone.store(true);
    }
    bExpected = true;
    if (bStall.compare_exchange_strong(bExpected, false)) {
      bEntered.store(true);
      // Bounded: the test releases it just before it calls the entry under test.
      for (int i = 0; i < iStallTicks.load() && !bRelease.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // Long enough for that entry to be well inside, or to have returned when it does not wait.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (bQuery.load()) {
      _VXE_V_ENC_STATISTICS stStats = {};
      (void)VXE_V_Encoder_GetStatistics(hEnc.load(), 0, &stStats);
      ++iQueries;
    }
    --iInside;
  }
  // Stalls the next callback and waits (bounded) until it is inside.
  bool StallOne() {
    bStall.store(true);
    for (int i = 0; i < 3000 && !bEntered.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return bEntered.load();
  }
};

void PacketCallback(uint64_t uiUserID, int, const uint8_t *, uint32_t, int) {
  Shared::Of(uiUserID)->Body();
}
void HookCallback(uint64_t uiUserID, _VXE_V_DATA_HOOK_PID, _VXE_V_FRAME *) {
  Shared::Of(uiUserID)->Body();
}
void QuietPacketCallback(uint64_t, int, const uint8_t *, uint32_t, int) {}
void MsgCallback(uint64_t uiUserID, _VXE_V_MSG_TYPE, void *) {
  Shared::Of(uiUserID)->Body();
}

// Runs fn on a worker thread and fails the whole run when it has not finished within the
// watchdog's limit: a deadlocked thread cannot be joined, so the process ends.
template <class Fn>
void UnderWatchdog(const char *pszWhat, Fn fn) {
  std::mutex mutex;
  std::condition_variable cond;
  bool bDone = false;
  std::thread worker([&] {
    fn();
    std::lock_guard<std::mutex> lock(mutex);
    bDone = true;
    cond.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  if (!cond.wait_for(lock, std::chrono::seconds(kWatchdogSeconds), [&] { return bDone; })) {
    fprintf(stderr, "%s did not finish: deadlock\n", pszWhat);
    fflush(stderr);
    std::_Exit(1);
  }
  lock.unlock();
  worker.join();
}

// An encoder channel fed by a capture channel from a feeding thread, with the scenario's callback
// installed.
class Channel {
 public:
  Channel(Shared *pShared, Point ePoint) : m_pShared(pShared) {
    const bool bPacket = ePoint == Point::kPacket;
    m_uiRet = OpenEncoder(EncParams(kW, kH, 30, 600),
                          bPacket ? PacketCallback : QuietPacketCallback, pShared->Id(), &m_hEnc);
    if (m_uiRet != 0) return;
    pShared->hEnc.store(m_hEnc);
    m_uiRet = VXE_V_Capture_Create(&m_hCap, nullptr, 0);
    if (m_uiRet != 0) return;
    // The hook's handle and point, as the hook itself may need them.
    if (ePoint == Point::kSendHook) pShared->ePid.store(VXE_V_HOOK_SEND);
    if (ePoint == Point::kEncoderOutputHook) pShared->ePid.store(VXE_V_HOOK_ENCODER_OUTPUT);
    if (ePoint == Point::kCaptureOutputHook) pShared->ePid.store(VXE_V_HOOK_CAPTURE_OUTPUT);
    pShared->hHooked.store(ePoint == Point::kCaptureOutputHook ? m_hCap : m_hEnc);
    if (ePoint == Point::kFirstFrame) {
      m_uiRet = VXE_V_Engine_SetMsgCallback(pShared->Id(), VXE_V_MSG_CAMERA_FIRSTFRAME, m_hCap,
                                            MsgCallback);
    } else if (!bPacket) {
      m_uiRet = VXE_V_DFX_SetHookCallback(pShared->hHooked.load(), pShared->Id(),
                                          pShared->ePid.load(), HookCallback);
    }
    if (m_uiRet == 0) m_uiRet = VXE_V_Capture_Connect(m_hCap, m_hEnc);
    if (m_uiRet == 0) m_uiRet = VXE_V_Encoder_Start(m_hEnc);
    if (m_uiRet == 0) m_uiRet = VXE_V_Capture_Start(m_hCap);
    if (m_uiRet != 0) return;
    // The capture hooks and the first-frame message see pixels only: those channels are fed I420
    // frames.
    m_bI420 = ePoint == Point::kCaptureOutputHook || ePoint == Point::kFirstFrame;
    if (m_bI420) m_i420.assign(kW * kH * 3 / 2, 0x80);
    if (!m_bI420) m_pFrame = NewFrame(kW, kH, 0);
    m_feeder = std::thread([this] { Feed(); });
  }
  ~Channel() { StopFeeding(); }
  Channel(const Channel &) = delete;
  Channel &operator=(const Channel &) = delete;

  uint32_t Result() const { return m_uiRet; }
  void *Enc() const { return m_hEnc; }
  void *Cap() const { return m_hCap; }
  void StopFeeding() {
    m_bFeed.store(false);
    if (m_feeder.joinable()) m_feeder.join();
    if (m_pFrame != nullptr) CVBufferRelease(m_pFrame);
    m_pFrame = nullptr;
  }

 private:
  void Feed() {
    for (int i = 0; i < 3000 && m_bFeed.load(); ++i) {
      if (m_bI420) {
        _VXE_V_FRAME stFrame = {VXE_V_IMAGE_I420, kW, kH, m_i420.data(),
                                static_cast<uint32_t>(m_i420.size())};
        (void)VXE_V_Capture_InputData(m_hCap, &stFrame);  // refused once the capture is gone
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      CVPixelBufferRef pRef = CVPixelBufferRetain(m_pFrame);
      _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, kW, kH);
      // A refused frame's reference is given back by the engine.
      (void)VXE_V_Capture_InputData(m_hCap, &stFrame);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  Shared *m_pShared;
  uint32_t m_uiRet = 0;
  void *m_hEnc = nullptr;
  void *m_hCap = nullptr;
  CVPixelBufferRef m_pFrame = nullptr;
  bool m_bI420 = false;
  std::vector<uint8_t> m_i420;
  std::atomic<bool> m_bFeed{true};
  std::thread m_feeder;
};

// Waits (bounded) until the scenario's callbacks have run at least uiCalls times.
bool WaitCalls(Shared &shared, uint64_t uiCalls) {
  for (int i = 0; i < 3000 && shared.ulCalls.load() < uiCalls; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return shared.ulCalls.load() >= uiCalls;
}

// Waits for the channel's callbacks to flow, holds the next one inside, and lets it go on once
// the caller is about to call the entry under test.
::testing::AssertionResult HoldACallback(Shared &shared) {
  if (!WaitCalls(shared, 3)) return ::testing::AssertionFailure() << "no callbacks came";
  if (!shared.StallOne()) return ::testing::AssertionFailure() << "no callback was held";
  shared.bRelease.store(true);
  return ::testing::AssertionSuccess();
}

// After a test's own final exit: starts the engine again, so that the guard's exit balances it.
uint32_t StartAgainForTheGuard(const EngineGuard &engine) {
  _VXE_V_INIT_PARAMS stInit = {};
  stInit.eLogLevel = 1;
  stInit.uiLogSize = 1u << 20;
  (void)snprintf(stInit.acLogDir, sizeof(stInit.acLogDir), "%s", engine.Dir().c_str());
  return VXE_V_Engine_Init(&stInit);
}

class VxeVCallbackLock : public ::testing::TestWithParam<PointCase> {};

// A callback inside the engine that queries the interface while the channel is deleted: the
// deletion finishes after the callback, which is answered, and frees nothing it still uses (ASan).
TEST_P(VxeVCallbackLock, DeleteFinishesWhileACallbackQueriesTheInterface) {
  UnderWatchdog("VXE_V_Encoder_Delete", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.bQuery.store(true);
    Channel channel(&shared, GetParam().ePoint);
    ASSERT_EQ(channel.Result(), 0u);
    ASSERT_TRUE(HoldACallback(shared));
    EXPECT_EQ(VXE_V_Encoder_Delete(channel.Enc()), 0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    EXPECT_GT(shared.iQueries.load(), 0);
    EXPECT_EQ(VXE_V_Capture_Delete(channel.Cap()), 0u);
    channel.StopFeeding();
  });
}

// The same while the engine is ended with the channel still open.
TEST_P(VxeVCallbackLock, EngineExitFinishesWhileACallbackQueriesTheInterface) {
  UnderWatchdog("VXE_V_Engine_Exit", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.bQuery.store(true);
    Channel channel(&shared, GetParam().ePoint);
    ASSERT_EQ(channel.Result(), 0u);
    ASSERT_TRUE(HoldACallback(shared));
    EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    channel.StopFeeding();
    ASSERT_EQ(StartAgainForTheGuard(engine), 0u);
  });
}

// A stop that meets a slow callback (which queries the interface) returns only after it, and no
// callback starts after the stop has returned although frames keep coming; a start lets them
// through again.
TEST_P(VxeVCallbackLock, StopWaitsForARunningCallbackAndNoneStartsAfterIt) {
  UnderWatchdog("VXE_V_Encoder_Stop", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.bQuery.store(true);
    Channel channel(&shared, GetParam().ePoint);
    ASSERT_EQ(channel.Result(), 0u);
    ASSERT_TRUE(HoldACallback(shared));
    EXPECT_EQ(VXE_V_Encoder_Stop(channel.Enc()), 0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    const uint64_t ulAfterStop = shared.ulCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // frames keep coming
    EXPECT_EQ(shared.ulCalls.load(), ulAfterStop);
    ASSERT_EQ(VXE_V_Encoder_Start(channel.Enc()), 0u);
    EXPECT_TRUE(WaitCalls(shared, ulAfterStop + 3));
    EXPECT_EQ(VXE_V_Capture_Delete(channel.Cap()), 0u);
    EXPECT_EQ(VXE_V_Encoder_Delete(channel.Enc()), 0u);
    channel.StopFeeding();
  });
}

INSTANTIATE_TEST_SUITE_P(Points, VxeVCallbackLock, ::testing::ValuesIn(kPoints),
                         [](const auto &info) { return std::string(info.param.pszName); });

// A callback that deletes or stops its own channel: the deletion is refused from there (the
// callback runs inside the channel), the stop is done; neither hangs.
TEST(VxeVCallbackLockSelf, ACallbackCannotDeleteItsOwnChannelButMayStopIt) {
  UnderWatchdog("own channel", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    static std::atomic<void *> s_hEnc{nullptr};
    static std::atomic<uint32_t> s_uiDelete{0};
    static std::atomic<uint32_t> s_uiStop{0};
    static std::atomic<int> s_iDone{0};
    s_uiDelete.store(0);
    s_uiStop.store(0);
    s_iDone.store(0);
    struct Local {
      static void Packet(uint64_t, int, const uint8_t *, uint32_t, int) {
        int iExpected = 0;
        if (!s_iDone.compare_exchange_strong(iExpected, 1)) return;
        s_uiDelete.store(VXE_V_Encoder_Delete(s_hEnc.load()));
        s_uiStop.store(VXE_V_Encoder_Stop(s_hEnc.load()));
        s_iDone.store(2);
      }
    };
    void *hEnc = nullptr;
    ASSERT_EQ(OpenEncoder(EncParams(kW, kH, 30, 600), Local::Packet, 0, &hEnc), 0u);
    s_hEnc.store(hEnc);
    void *hCap = nullptr;
    ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
    ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
    ASSERT_EQ(VXE_V_Encoder_Start(hEnc), 0u);
    ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);
    CVPixelBufferRef pFrame = NewFrame(kW, kH, 0);
    ASSERT_NE(pFrame, nullptr);
    for (int i = 0; i < 500 && s_iDone.load() != 2; ++i) {
      CVPixelBufferRef pRef = CVPixelBufferRetain(pFrame);
      _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, kW, kH);
      (void)VXE_V_Capture_InputData(hCap, &stFrame);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(s_iDone.load(), 2);
    EXPECT_EQ(s_uiDelete.load(), VXE_V_ERR_NOT_SUPPORTED);
    EXPECT_EQ(s_uiStop.load(), 0u);
    EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
    EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
    CVBufferRelease(pFrame);
  });
}

// Waits (bounded) until a hook's call has tried to remove it.
bool WaitSelfRemoval(Shared &shared) {
  for (int i = 0; i < 3000 && !shared.bSelfRemovalDone.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return shared.bSelfRemovalDone.load();
}

// Whether no callback starts within 300 ms (while frames or changes keep coming).
bool NoneStartsAnyMore(Shared &shared) {
  const uint64_t ulBefore = shared.ulCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return shared.ulCalls.load() == ulBefore;
}

const PointCase kHookPoints[] = {
    {"SendHook", Point::kSendHook},
    {"EncoderOutputHook", Point::kEncoderOutputHook},
    {"CaptureOutputHook", Point::kCaptureOutputHook},
};

class VxeVHookSelfRemoval : public ::testing::TestWithParam<PointCase> {};

// A hook that removes itself from inside its own call: the engine is inside the hook's adapter on
// this very thread, so the removal is refused as a channel's deletion from its own callback is,
// and nothing is freed under the running call (ASan). The hook goes on being called, and a
// removal from another thread then takes it away for good.
TEST_P(VxeVHookSelfRemoval, IsRefusedAndTheHookStays) {
  UnderWatchdog("a hook removing itself", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    Channel channel(&shared, GetParam().ePoint);
    ASSERT_EQ(channel.Result(), 0u);
    ASSERT_TRUE(WaitCalls(shared, 3));
    shared.bRemoveSelf.store(true);
    ASSERT_TRUE(WaitSelfRemoval(shared));
    EXPECT_EQ(shared.uiSelfRemoval.load(), VXE_V_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(WaitCalls(shared, shared.ulCalls.load() + 3));  // still registered
    EXPECT_EQ(
        VXE_V_DFX_SetHookCallback(shared.hHooked.load(), shared.Id(), shared.ePid.load(), nullptr),
        0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    EXPECT_TRUE(NoneStartsAnyMore(shared));
    EXPECT_EQ(VXE_V_Capture_Delete(channel.Cap()), 0u);
    EXPECT_EQ(VXE_V_Encoder_Delete(channel.Enc()), 0u);
    channel.StopFeeding();
  });
}

INSTANTIATE_TEST_SUITE_P(Points, VxeVHookSelfRemoval, ::testing::ValuesIn(kHookPoints),
                         [](const auto &info) { return std::string(info.param.pszName); });

enum class CaptureRemoval { kHook, kCapture, kEngine };
struct CaptureRemovalCase {
  const char *pszName;
  CaptureRemoval eRemoval;
};
const CaptureRemovalCase kCaptureRemovals[] = {
    {"RemoveTheHook", CaptureRemoval::kHook},
    {"DeleteTheCapture", CaptureRemoval::kCapture},
    {"EndTheEngine", CaptureRemoval::kEngine},
};

class VxeVCaptureHookRemoval : public ::testing::TestWithParam<CaptureRemovalCase> {};

// The capture output hook held inside on the capture thread, querying the interface, while
// another thread removes the hook, deletes the capture or ends the engine: the removal waits for
// the hook with
// the interface released (the query is answered), returns once it has left, and frees nothing it
// still uses (ASan); no hook call starts afterwards although frames keep coming.
TEST_P(VxeVCaptureHookRemoval, WaitsForTheHookRunningOnTheCaptureThread) {
  UnderWatchdog("capture hook removal", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.bQuery.store(true);
    Channel channel(&shared, Point::kCaptureOutputHook);
    ASSERT_EQ(channel.Result(), 0u);
    ASSERT_TRUE(HoldACallback(shared));
    const CaptureRemoval eRemoval = GetParam().eRemoval;
    const bool bHook = eRemoval == CaptureRemoval::kHook;
    EXPECT_EQ(bHook ? VXE_V_DFX_SetHookCallback(channel.Cap(), shared.Id(),
                                                VXE_V_HOOK_CAPTURE_OUTPUT, nullptr)
              : eRemoval == CaptureRemoval::kCapture ? VXE_V_Capture_Delete(channel.Cap())
                                                     : VXE_V_Engine_Exit(),
              0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    EXPECT_GT(shared.iQueries.load(), 0);
    EXPECT_TRUE(NoneStartsAnyMore(shared));
    if (bHook) {
      EXPECT_EQ(VXE_V_Capture_Delete(channel.Cap()), 0u);
    }
    if (eRemoval == CaptureRemoval::kEngine) {
      channel.StopFeeding();
      ASSERT_EQ(StartAgainForTheGuard(engine), 0u);
      return;
    }
    EXPECT_EQ(VXE_V_Encoder_Delete(channel.Enc()), 0u);
    channel.StopFeeding();
  });
}

INSTANTIATE_TEST_SUITE_P(Removals, VxeVCaptureHookRemoval, ::testing::ValuesIn(kCaptureRemovals),
                         [](const auto &info) { return std::string(info.param.pszName); });

// The first-frame message (the first picture after the start) held inside on the capture thread,
// querying the interface, while another thread stops and then deletes the capture: the stop does
// not wait for it (the notice runs with none of the capturer's locks held, so the two do not
// deadlock), and the deletion waits for it with the interface released and frees nothing it still
// uses (ASan).
TEST(VxeVCaptureFirstFrame, ANoticeQueryingTheInterfaceHoldsUpNeitherStopNorDelete) {
  UnderWatchdog("first-frame notice", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.bQuery.store(true);
    shared.bStall.store(true);  // the first notice waits for the test
    Channel channel(&shared, Point::kFirstFrame);
    ASSERT_EQ(channel.Result(), 0u);
    for (int i = 0; i < 3000 && !shared.bEntered.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(shared.bEntered.load());
    shared.bRelease.store(true);
    EXPECT_EQ(VXE_V_Capture_Stop(channel.Cap()), 0u);
    EXPECT_EQ(VXE_V_Capture_Delete(channel.Cap()), 0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    EXPECT_GT(shared.iQueries.load(), 0);
    EXPECT_EQ(VXE_V_Encoder_Delete(channel.Enc()), 0u);
    channel.StopFeeding();
  });
}

// The engine's device monitor checked from a thread of the test (nothing in this system feeds
// it), with a device list that changes at every check, so that the device-change notifier is
// called over and over.
class DeviceMonitorDriver {
 public:
  DeviceMonitorDriver() {
    auto *pImpl = dynamic_cast<vxe_engine::ViECaptureImpl *>(g_stVideoEngineCtx.pstViECapture);
    m_pMonitor = pImpl != nullptr ? pImpl->DeviceMonitor() : nullptr;
    if (m_pMonitor == nullptr) return;
    m_pMonitor->SetCapDevInfo(&m_devices);
    m_thread = std::thread([this] {
      for (uint32_t i = 0; i < 6000 && m_bRun.load(); ++i) {
        m_devices.uiCount.store(1 + (i & 1));
        (void)m_pMonitor->Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~DeviceMonitorDriver() {
    m_bRun.store(false);
    if (m_thread.joinable()) m_thread.join();
    if (m_pMonitor != nullptr) m_pMonitor->SetCapDevInfo(nullptr);
  }
  DeviceMonitorDriver(const DeviceMonitorDriver &) = delete;
  DeviceMonitorDriver &operator=(const DeviceMonitorDriver &) = delete;
  bool Running() const { return m_pMonitor != nullptr; }

 private:
  vxe_engine::DeviceMonitorImpl *m_pMonitor = nullptr;
  vxe_engine::channel_test::CountedDevices m_devices;  // its count flips at every check
  std::atomic<bool> m_bRun{true};
  std::thread m_thread;
};

enum class NotifierChange { kRemove, kReplace, kRemoveFromInside };
struct NotifierCase {
  const char *pszName;
  NotifierChange eChange;
};
const NotifierCase kNotifierCases[] = {
    {"Removed", NotifierChange::kRemove},
    {"Replaced", NotifierChange::kReplace},
    {"RemovesItself", NotifierChange::kRemoveFromInside},
};

class VxeVDeviceChangeNotifier : public ::testing::TestWithParam<NotifierCase> {};

// The device-change notifier while its callback runs on the monitor's thread and queries the
// interface: a removal or replacement from another thread waits for the callback with the
// interface released (the query is answered) and returns once it has left, so the old notifier
// is freed after its last call (ASan) and not kept (LeakSanitizer); from inside the callback the
// removal is refused and the notifier stays.
TEST_P(VxeVDeviceChangeNotifier, ChangesOnlyOnceTheRunningCallbackHasLeft) {
  UnderWatchdog("device-change notifier", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.bNotifier.store(true);
    Shared next;
    ASSERT_EQ(
        VXE_V_Engine_SetMsgCallback(shared.Id(), VXE_V_MSG_DEVICE_CHANGE, nullptr, MsgCallback),
        0u);
    DeviceMonitorDriver driver;
    ASSERT_TRUE(driver.Running());
    const NotifierChange eChange = GetParam().eChange;
    if (eChange == NotifierChange::kRemoveFromInside) {
      ASSERT_TRUE(WaitCalls(shared, 3));
      shared.bRemoveSelf.store(true);
      ASSERT_TRUE(WaitSelfRemoval(shared));
      EXPECT_EQ(shared.uiSelfRemoval.load(), VXE_V_ERR_NOT_SUPPORTED);
      EXPECT_TRUE(WaitCalls(shared, shared.ulCalls.load() + 3));  // still registered
      EXPECT_EQ(VXE_V_Engine_SetMsgCallback(0, VXE_V_MSG_DEVICE_CHANGE, nullptr, nullptr), 0u);
      EXPECT_TRUE(NoneStartsAnyMore(shared));
      return;
    }
    shared.bQuery.store(true);
    ASSERT_TRUE(HoldACallback(shared));
    const bool bReplace = eChange == NotifierChange::kReplace;
    EXPECT_EQ(VXE_V_Engine_SetMsgCallback(next.Id(), VXE_V_MSG_DEVICE_CHANGE, nullptr,
                                          bReplace ? MsgCallback : nullptr),
              0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    EXPECT_GT(shared.iQueries.load(), 0);
    EXPECT_TRUE(NoneStartsAnyMore(shared));
    if (bReplace) {
      EXPECT_TRUE(WaitCalls(next, 3));
    }
    EXPECT_EQ(VXE_V_Engine_SetMsgCallback(0, VXE_V_MSG_DEVICE_CHANGE, nullptr, nullptr), 0u);
  });
}

INSTANTIATE_TEST_SUITE_P(Changes, VxeVDeviceChangeNotifier, ::testing::ValuesIn(kNotifierCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace

namespace {

// The camera queries read the capture interface that the engine's end releases: they take the
// interface lock, so a query racing an end either answers or is refused, never reads a released
// interface (ASan, TSan).
TEST(VxeVShutdown, CameraQueriesRaceTheEngineEnd) {
  UnderWatchdog("camera queries", [] {
    char acDir[] = "/tmp/vxe_v_cam_XXXXXX";
    ASSERT_NE(mkdtemp(acDir), nullptr);
    _VXE_V_INIT_PARAMS stInit = {};
    stInit.eLogLevel = 1;
    stInit.uiLogSize = 1u << 20;
    (void)snprintf(stInit.acLogDir, sizeof(stInit.acLogDir), "%s", acDir);
    std::atomic<bool> bRun{true};
    std::atomic<int> iBad{0};
    std::thread querier([&] {
      // Until the starts and ends are done (bounded in count and time as well).
      const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      for (int i = 0; i < 5000000 && bRun.load() && std::chrono::steady_clock::now() < tEnd; ++i) {
        uint32_t uiCount = 7;
        const uint32_t uiRet = VXE_V_Engine_GetCameraCount(&uiCount);
        if (uiRet != 0 && uiRet != VXE_V_ERR_NOT_INITED) ++iBad;
        _VXE_V_CAMERA_INFO stCamera = {};
        (void)VXE_V_Engine_EnumCamera(0, &stCamera);  // no device here: refused either way
      }
    });
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(VXE_V_Engine_Init(&stInit), 0u);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
    }
    bRun.store(false);
    querier.join();
    EXPECT_EQ(iBad.load(), 0);
    const std::string cmd = std::string("rm -rf '") + acDir + "'";
    (void)system(cmd.c_str());
  });
}

}  // namespace

namespace {

// A packet callback that outlasts the exit's whole wait: nothing is torn down under it. The exit
// is refused with the engine and the channel left running and the start still counted (also
// when two exits meet it at once), and a later exit, once the callback has returned, ends the
// engine.
TEST(VxeVShutdown, AnExitThatOutwaitsItsBoundLeavesTheEngineRunning) {
  UnderWatchdog("VXE_V_Engine_Exit", [] {
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    shared.iStallTicks.store(4000);  // well past two of the exit's 10 s bounds
    Channel channel(&shared, Point::kPacket);
    ASSERT_EQ(channel.Result(), 0u);
    ASSERT_TRUE(WaitCalls(shared, 3));
    ASSERT_TRUE(shared.StallOne());
    EXPECT_EQ(VXE_V_Engine_Exit(), VXE_V_ERR_ENGINE);
    uint32_t uiCount = 0;
    EXPECT_EQ(VXE_V_Engine_GetInitCount(&uiCount), 0u);
    EXPECT_EQ(uiCount, 1u);
    _VXE_V_ENC_STATISTICS stStats = {};
    EXPECT_EQ(VXE_V_Encoder_GetStatistics(channel.Enc(), 0, &stStats), 0u);
    EXPECT_EQ(shared.iInside.load(), 1);
    // Two exits at once for the one start: whichever counted it down gives it back, the other has
    // none to give, so the engine still holds exactly that start.
    std::atomic<uint32_t> uiOther{0};
    std::thread other([&] { uiOther.store(VXE_V_Engine_Exit()); });
    const uint32_t uiThis = VXE_V_Engine_Exit();
    other.join();
    EXPECT_TRUE(uiThis == VXE_V_ERR_ENGINE || uiOther.load() == VXE_V_ERR_ENGINE);
    EXPECT_EQ(VXE_V_Engine_GetInitCount(&uiCount), 0u);
    EXPECT_EQ(uiCount, 1u);
    EXPECT_EQ(shared.iInside.load(), 1);
    shared.bRelease.store(true);
    // The stalled callback returns and the channel's callbacks flow again.
    const uint64_t ulBefore = shared.ulCalls.load();
    EXPECT_TRUE(WaitCalls(shared, ulBefore + 3));
    EXPECT_EQ(VXE_V_Engine_Exit(), 0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    channel.StopFeeding();
    ASSERT_EQ(StartAgainForTheGuard(engine), 0u);
  });
}

// A channel that sends although its handle was never started (as after a stop whose result was
// ignored): the engine will not let go of its transport, so the deletion must not free it while
// the channel still sends through it (ASan).
TEST(VxeVShutdown, ATransportTheChannelStillHoldsIsNotFreedUnderIt) {
  UnderWatchdog("VXE_V_Encoder_Delete", [] {
    constexpr uint32_t kBigW = 640;
    constexpr uint32_t kBigH = 480;
    EngineGuard engine;
    ASSERT_EQ(engine.InitResult(), 0u);
    Shared shared;
    void *hEnc = nullptr;
    // The stall is in the encoder output hook: the frame it holds goes on to the transport once
    // the hook returns, while the deletion is under way.
    ASSERT_EQ(OpenEncoder(EncParams(kBigW, kBigH, 30, 3000), QuietPacketCallback, 0, &hEnc), 0u);
    ASSERT_EQ(VXE_V_DFX_SetHookCallback(hEnc, shared.Id(), VXE_V_HOOK_ENCODER_OUTPUT, HookCallback),
              0u);
    void *hCap = nullptr;
    ASSERT_EQ(VXE_V_Capture_Create(&hCap, nullptr, 0), 0u);
    ASSERT_EQ(VXE_V_Capture_Connect(hCap, hEnc), 0u);
    ASSERT_EQ(VXE_V_Capture_Start(hCap), 0u);
    ASSERT_EQ(VXE_V_Encoder_Start(hEnc), 0u);
    {
      // The handle forgets that it was started, as a stop whose result was ignored leaves it.
      PlaxScopedLock lock(&gstGlobalInfo.stApiMutex);
      static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEnc)->bStarted = 0;
    }
    std::atomic<bool> bFeed{true};
    std::thread feeder([&] {
      for (int i = 0; i < 3000 && bFeed.load(); ++i) {
        CVPixelBufferRef pFrame = NewFrame(kBigW, kBigH, i);
        if (pFrame == nullptr) return;
        _VXE_V_FRAME stFrame = PixelBufferFrame(&pFrame, kBigW, kBigH);
        (void)VXE_V_Capture_InputData(hCap, &stFrame);  // the engine takes the reference
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    EXPECT_TRUE(HoldACallback(shared));
    EXPECT_EQ(VXE_V_Encoder_Delete(hEnc), 0u);
    EXPECT_EQ(shared.iInside.load(), 0);
    bFeed.store(false);
    feeder.join();
    EXPECT_EQ(VXE_V_Capture_Delete(hCap), 0u);
  });
}

}  // namespace
