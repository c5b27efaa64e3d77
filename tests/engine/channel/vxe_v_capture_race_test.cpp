// Capture entries called from several threads at once with hostile arguments: channels are
// created, connected, started, fed, stopped and deleted while other threads push frames into
// handles that may be gone, pass junk pointers and null records. Nothing may crash, leak, race
// or keep a pixel-buffer reference it refused (run under ASan and TSan).
//
// Each push is a pixel buffer of its own. While a capture thread delivers an accepted picture,
// the consumers take passing references of their own, so the count of a buffer the engine holds
// may rise and fall at any moment; a buffer the engine never took has only the caller's
// references, and its count says at once whether a refusal gave the reference back. Accepted
// buffers are looked at once every channel is deleted: the engine holds nothing then.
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
  // Every capture handle ever made, so that the end deletes each one still alive (a slot may
  // have been cleared by a thread deleting a stale pointer of the same address).
  std::mutex made_mutex;
  std::vector<void *> made;
  void NoteMade(void *h) {
    std::lock_guard<std::mutex> lock(made_mutex);
    made.push_back(h);
  }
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
  // Buffers the engine took, each with the test's own reference; looked at after the deletes.
  std::mutex accepted_mutex;
  std::vector<CVPixelBufferRef> accepted;
  std::atomic<int> iFailures{0};
  std::atomic<int> iAccepted{0};
  auto worker = [&](int iSeed) {
    std::mt19937 rng(static_cast<uint32_t>(iSeed) * 7919u + 1u);
    std::vector<CVPixelBufferRef> held;  // this thread's accepted buffers the engine may hold
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < kRoundsPerThread && std::chrono::steady_clock::now() < tEnd; ++i) {
      void *h = pool.Pick(rng);
      void *hEnc = pool.Pick(rng);
      switch (rng() % 9) {
        case 0: {  // create into a free slot
          void *hNew = nullptr;
          if (VXE_V_Capture_Create(&hNew, nullptr, 0) == 0) {
            pool.NoteMade(hNew);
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
          CVPixelBufferRef pBuf = NewFrame(kW, kH, i);
          if (pBuf == nullptr) {
            ++iFailures;
            break;
          }
          CVPixelBufferRef pRef = CVPixelBufferRetain(pBuf);  // the reference handed in
          _VXE_V_FRAME stFrame = PixelBufferFrame(&pRef, kW, kH);
          // A record of another format holds no reference: it stays the caller's.
          const bool bJunkFormat = rng() % 5 == 0;
          if (bJunkFormat) stFrame.eFormat = 299;
          const uint32_t uiRet = VXE_V_Capture_InputData(h, &stFrame);
          if (bJunkFormat) {
            if (uiRet == 0) ++iFailures;  // refused for the format or the handle
            CVBufferRelease(pRef);
          }
          if (uiRet == 0 && !bJunkFormat) {
            held.push_back(pBuf);  // the engine holds the handed-in reference
            ++iAccepted;
            break;
          }
          // Refused: only the test's own reference is left.
          if (CVPixelBufferGetRetainCount(pBuf) != 1) ++iFailures;
          CVBufferRelease(pBuf);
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
      // A buffer the engine let go of cannot be taken again: it is done with.
      for (size_t k = 0; k < held.size();) {
        if (CVPixelBufferGetRetainCount(held[k]) == 1) {
          CVBufferRelease(held[k]);
          held[k] = held.back();
          held.pop_back();
        } else {
          ++k;
        }
      }
    }
    std::lock_guard<std::mutex> lock(accepted_mutex);
    accepted.insert(accepted.end(), held.begin(), held.end());
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back(worker, i + 1);
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(iFailures.load(), 0);
  for (void *h : pool.made)
    (void)VXE_V_Capture_Delete(h);  // one already gone answers an error
  for (auto &slot : pool.aEnc)
    EXPECT_EQ(VXE_V_Encoder_Delete(slot.load()), 0u);
  // Every channel is gone: whatever reference the engine took has been released.
  size_t uiKept = 0;
  for (CVPixelBufferRef pBuf : accepted) {
    if (CVPixelBufferGetRetainCount(pBuf) != 1) ++uiKept;
    CVBufferRelease(pBuf);
  }
  EXPECT_EQ(uiKept, 0u) << "buffers still held with every channel deleted, of " << accepted.size()
                        << " left to look at (" << iAccepted.load() << " accepted in all)";
}

}  // namespace
