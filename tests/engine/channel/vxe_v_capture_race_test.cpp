// Capture entries called from several threads at once with hostile arguments: channels are
// created, connected, started, fed, stopped and deleted while other threads push frames into
// handles that may be gone, pass junk pointers and null records. Nothing may crash, leak, race
// or keep a pixel-buffer reference it refused (run under ASan and TSan).
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "engine/channel/vxe_v_api.h"
#include "shims/cv_pixel_buffer.h"
#include "vxe_v_test_util.h"

namespace {

using namespace vxe_v_test;

constexpr int kThreads = 6;
constexpr int kRoundsPerThread = 300;
constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;

// Handles a thread may pick: live, deleted or never valid. Reads and writes of the slots are
// atomic; whether a handle is still alive is the interface's business.
struct HandlePool {
  std::array<std::atomic<void *>, 4> aCap{};
  std::array<std::atomic<void *>, 2> aEnc{};
  void *Pick(std::mt19937 &rng) {
    const unsigned u = rng() % 8;
    if (u < 4) return aCap[u].load();
    if (u < 6) return aEnc[u - 4].load();
    if (u == 6) return nullptr;
    return reinterpret_cast<void *>(static_cast<uintptr_t>(0x20202020u));  // a marker as address
  }
};

TEST(VxeVCaptureRace, HostileCallsFromSeveralThreads) {
  EngineGuard engine;
  ASSERT_EQ(engine.InitResult(), 0u);
  PacketSink sink;
  HandlePool pool;
  for (auto &slot : pool.aEnc) {
    void *h = nullptr;
    ASSERT_EQ(OpenEncoder(EncParams(kW, kH, 30, 500), PacketSink::Callback, sink.UserId(), &h), 0u);
    ASSERT_EQ(VXE_V_Encoder_Start(h), 0u);  // frames that get through are encoded and sent
    slot.store(h);
  }
  // One pixel buffer per thread; each thread checks after every refusal that it got its
  // reference back.
  std::atomic<int> iFailures{0};
  auto worker = [&](int iSeed) {
    std::mt19937 rng(static_cast<uint32_t>(iSeed) * 7919u + 1u);
    CVPixelBufferRef pBuf = NewFrame(kW, kH, iSeed);
    if (pBuf == nullptr) {
      ++iFailures;
      return;
    }
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kRoundsPerThread && std::chrono::steady_clock::now() < tEnd; ++i) {
      void *h = pool.Pick(rng);
      void *hEnc = pool.Pick(rng);
      switch (rng() % 9) {
        case 0: {  // create into a free slot
          void *hNew = nullptr;
          if (VXE_V_Capture_Create(&hNew, nullptr, 0) == 0) {
            void *pExpected = nullptr;
            bool bStored = false;
            for (auto &slot : pool.aCap)
              if (!bStored && slot.compare_exchange_strong(pExpected, hNew))
                bStored = true;
              else
                pExpected = nullptr;
            if (!bStored) (void)VXE_V_Capture_Delete(hNew);
          }
          break;
        }
        case 1: {  // delete whatever is there (the slot keeps the stale pointer a while)
          (void)VXE_V_Capture_Delete(h);
          if (rng() % 2 == 0)
            for (auto &slot : pool.aCap) {
              void *pExpected = h;
              (void)slot.compare_exchange_strong(pExpected, nullptr);
            }
          break;
        }
        case 2:
          (void)VXE_V_Capture_Connect(h, hEnc);
          break;
        case 3:
          (void)VXE_V_Capture_Disconnect(h, hEnc);
          break;
        case 4:
          (void)VXE_V_Capture_Start(h);
          break;
        case 5:
          (void)VXE_V_Capture_Stop(h);
          break;
        case 6:
        case 7: {  // a frame; on refusal the reference must be back
          const uint32_t uiBefore = CVPixelBufferGetRetainCount(pBuf);
          CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);
          _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, kW, kH);
          // A record of another format holds no reference: it stays the caller's.
          const bool bJunkFormat = rng() % 5 == 0;
          if (bJunkFormat) stFrame.eFormat = 299;
          const uint32_t uiRet = VXE_V_Capture_InputData(h, &stFrame);
          if (bJunkFormat) {
            if (uiRet == 0) ++iFailures;  // refused for the format or the handle
            CVBufferRelease(pRef);
            break;
          }
          // On success the engine holds one more reference until it replaces the frame.
          if (uiRet != 0 && CVPixelBufferGetRetainCount(pBuf) > uiBefore) ++iFailures;
          break;
        }
        default: {  // records and getters with junk
          _VXE_V_CAPTURE_PARAMS stParams = {
              static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()),
              static_cast<uint32_t>(rng() % 100), static_cast<uint32_t>(rng()),
              static_cast<uint32_t>(rng())};
          (void)VXE_V_Capture_SetParams(h, rng() % 2 ? &stParams : nullptr);
          (void)VXE_V_Capture_GetParams(h, &stParams);
          VXE_V_CAP_CHR_STATISTICS stStats = {};
          (void)VXE_V_Capture_GetChrStatistics(h, &stStats);
          _VXE_V_CAPTURE_STATE stState = {};
          (void)VXE_V_Capture_GetState(h, &stState);
          break;
        }
      }
    }
    CVBufferRelease(pBuf);
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(worker, i + 1);
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(iFailures.load(), 0);
  for (auto &slot : pool.aCap)
    (void)VXE_V_Capture_Delete(slot.load());
  for (auto &slot : pool.aEnc)
    EXPECT_EQ(VXE_V_Encoder_Delete(slot.load()), 0u);
}

}  // namespace
