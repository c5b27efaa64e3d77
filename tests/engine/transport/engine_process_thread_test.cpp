// The module process thread: modules processed at their own cadences, an early wake-up on
// registration, start and stop rules, self-deregistration and the background state.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/transport/engine_test_clock.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/process_thread.h"
#include "engine/transport/wrappers/sys_info.h"

using namespace vxe_engine;

namespace {

// A module that wants Process every m_iPeriodMs of the engine clock.
class FakeModule : public Module {
 public:
  explicit FakeModule(int32_t iPeriodMs, std::vector<int> *pOrder = nullptr, int iTag = 0,
                      std::mutex *pOrderMutex = nullptr)
      : m_iPeriodMs(iPeriodMs), m_pOrder(pOrder), m_iTag(iTag), m_pOrderMutex(pOrderMutex) {
    m_llLastMs = EngineNowMs();
  }
  int32_t TimeUntilNextProcess() override {
    return static_cast<int32_t>(m_llLastMs.load() + m_iPeriodMs - EngineNowMs());
  }
  int32_t Process() override {
    m_llLastMs = EngineNowMs();
    ++m_iProcessed;
    if (m_pOrder != nullptr) {
      std::lock_guard<std::mutex> lock(*m_pOrderMutex);
      m_pOrder->push_back(m_iTag);
    }
    if (m_pOnProcess) m_pOnProcess();
    return 0;
  }
  std::atomic<int> m_iProcessed{0};
  void (*m_pOnProcess)() = nullptr;

 private:
  const int32_t m_iPeriodMs;
  std::atomic<int64_t> m_llLastMs{0};
  std::vector<int> *m_pOrder;
  int m_iTag;
  std::mutex *m_pOrderMutex;
};

struct ProcessThreadDeleter {
  void operator()(ProcessThread *p) const {
    (void)p->Stop();
    ProcessThread::DestroyProcessThread(p);
  }
};
using ProcessThreadPtr = std::unique_ptr<ProcessThread, ProcessThreadDeleter>;

}  // namespace

TEST(EngineProcessThread, ModulesRunAtTheirOwnCadences) {
  ProcessThreadPtr thread(ProcessThread::CreateProcessThread());
  FakeModule fast(10), slow(30);
  ASSERT_EQ(thread->RegisterModule(&fast), 0);
  ASSERT_EQ(thread->RegisterModule(&slow), 0);
  ASSERT_EQ(thread->Start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_EQ(thread->Stop(), 0);
  const int iFast = fast.m_iProcessed.load();
  const int iSlow = slow.m_iProcessed.load();
  // About 60 and 20 passes; generous bounds, but never more often than the cadence allows.
  EXPECT_GE(iFast, 15);
  EXPECT_LE(iFast, 61);
  EXPECT_GE(iSlow, 5);
  EXPECT_LE(iSlow, 21);
  EXPECT_GT(iFast, iSlow * 3 / 2) << "the 10 ms module must run clearly more often";
  EXPECT_EQ(thread->DeRegisterModule(&fast), 0);
  EXPECT_EQ(thread->DeRegisterModule(&slow), 0);
}

// The thread sleeps up to 100 ms for a module that wants 90; a module registered meanwhile is
// processed before that long wait ends, and the newest module comes first in the walk.
TEST(EngineProcessThread, RegistrationWakesTheThreadAndNewestComesFirst) {
  ProcessThreadPtr thread(ProcessThread::CreateProcessThread());
  std::vector<int> order;
  std::mutex orderMutex;
  FakeModule lazy(90, &order, 1, &orderMutex);
  ASSERT_EQ(thread->RegisterModule(&lazy), 0);
  ASSERT_EQ(thread->Start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  FakeModule eager(-1, &order, 2, &orderMutex);  // always due
  ASSERT_EQ(thread->RegisterModule(&eager), 0);
  ASSERT_TRUE(WaitFor([&] { return eager.m_iProcessed.load() > 0; }));
  ASSERT_TRUE(WaitFor([&] { return lazy.m_iProcessed.load() > 0; }));
  ASSERT_EQ(thread->Stop(), 0);
  std::lock_guard<std::mutex> lock(orderMutex);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 2) << "the new module ran before the lazy module's wait ended";
  int iEagerBeforeLazy = 0;
  for (int iTag : order) {
    if (iTag == 1) break;
    ++iEagerBeforeLazy;
  }
  EXPECT_GT(iEagerBeforeLazy, 1) << "a module that answers negative runs every pass";
}

TEST(EngineProcessThread, StartStopAndRegistrationRules) {
  ProcessThreadPtr thread(ProcessThread::CreateProcessThread());
  FakeModule module(10);
  EXPECT_EQ(thread->Stop(), 0) << "Stop without Start";
  EXPECT_EQ(thread->RegisterModule(&module), 0);
  EXPECT_EQ(thread->RegisterModule(&module), -1) << "registered twice";
  EXPECT_EQ(thread->DeRegisterModule(nullptr), -1);
  FakeModule other(10);
  EXPECT_EQ(thread->DeRegisterModule(&other), -1) << "unknown module";
  EXPECT_EQ(thread->Start(), 0);
  EXPECT_EQ(thread->Start(), -1) << "started twice";
  EXPECT_EQ(thread->Stop(), 0);
  EXPECT_EQ(thread->Start(), 0) << "a stopped thread starts again";
  ASSERT_TRUE(WaitFor([&] { return module.m_iProcessed.load() > 0; }));
  EXPECT_EQ(thread->DeRegisterModule(&module), 0);
  const int iAfter = module.m_iProcessed.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(module.m_iProcessed.load(), iAfter) << "processed after DeRegisterModule returned";
  EXPECT_EQ(thread->Stop(), 0);
}

ProcessThread *g_pSelfDeregisterThread = nullptr;
Module *g_pSelfDeregisterModule = nullptr;
void DeregisterSelf() {
  (void)g_pSelfDeregisterThread->DeRegisterModule(g_pSelfDeregisterModule);
}

TEST(EngineProcessThread, ModuleMayDeregisterItselfFromProcess) {
  ProcessThreadPtr thread(ProcessThread::CreateProcessThread());
  FakeModule module(-1), bystander(-1);
  module.m_pOnProcess = &DeregisterSelf;
  g_pSelfDeregisterThread = thread.get();
  g_pSelfDeregisterModule = &module;
  ASSERT_EQ(thread->RegisterModule(&bystander), 0);
  ASSERT_EQ(thread->RegisterModule(&module), 0);
  ASSERT_EQ(thread->Start(), 0);
  ASSERT_TRUE(WaitFor([&] { return bystander.m_iProcessed.load() > 5; }));
  ASSERT_EQ(thread->Stop(), 0);
  EXPECT_EQ(module.m_iProcessed.load(), 1);
  EXPECT_EQ(thread->DeRegisterModule(&module), -1) << "already gone";
}

TEST(EngineProcessThread, StopCompletesInTheBackgroundState) {
  SysInfoGetIos info;
  ASSERT_EQ(info.SetAppState(kAppStateBackground), 0);
  ProcessThreadPtr thread(ProcessThread::CreateProcessThread());
  FakeModule module(80);
  ASSERT_EQ(thread->RegisterModule(&module), 0);
  ASSERT_EQ(thread->Start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(thread->Stop(), 0);
  SysInfoGetIos::ClearAppStateForTest();
}

TEST(EngineProcessThread, EmptyThreadIdlesAndStops) {
  ProcessThreadPtr thread(ProcessThread::CreateProcessThread());
  ASSERT_EQ(thread->Start(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(thread->Stop(), 0);
}
