// A key-frame request that the channel refused stays pending, and the module's periodic work
// asks again until one goes through (the pending flag was never set, so a refused request was
// lost).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/coding/video_coding_module.h"

namespace {

using namespace vxe_engine;

class RefusingFrameTypes : public VCMFrameTypeCallback {
 public:
  int FrameTypeRequest(FrameType eType) override {
    m_eLast = eType;
    return ++m_iCalls <= m_iRefusals ? -1 : 0;
  }
  int SliceLossIndicationRequest(uint64_t) override { return 0; }
  std::atomic<int> m_iCalls{0};
  int m_iRefusals = 1;
  std::atomic<FrameType> m_eLast{kVideoFrameNonRef};
};

// Process until pred holds or iMaxMs passed (the retry runs on a 500 ms timer).
template <class Pred>
bool ProcessUntil(VideoCodingModule *pModule, Pred pred, int iMaxMs) {
  for (int i = 0; i < iMaxMs / 10 && !pred(); ++i) {
    (void)pModule->Process();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

TEST(KeyRequestRetryTest, ARefusedRequestIsRetriedByProcessUntilItGoesThrough) {
  VideoCodingModule *pModule = VideoCodingModule::Create(21, kVcmChannelSend);
  ASSERT_NE(pModule, nullptr);
  RefusingFrameTypes frameTypes;
  frameTypes.m_iRefusals = 2;
  ASSERT_EQ(pModule->RegisterFrameTypeCallback(&frameTypes), 0);
  EXPECT_EQ(pModule->ForceIdrRequest(), -1);
  EXPECT_EQ(frameTypes.m_iCalls.load(), 1);
  EXPECT_TRUE(ProcessUntil(
      pModule, [&] { return frameTypes.m_iCalls.load() >= 3; }, 3000))
      << "the refused request was not asked again";
  EXPECT_EQ(frameTypes.m_eLast.load(), kVideoFrameKey);
  // Once through, nothing is pending: a further second of processing asks nothing.
  EXPECT_FALSE(ProcessUntil(
      pModule, [&] { return frameTypes.m_iCalls.load() > 3; }, 1100));
  ASSERT_EQ(pModule->RegisterFrameTypeCallback(nullptr), 0);
  VideoCodingModule::Destroy(pModule);
}

}  // namespace
