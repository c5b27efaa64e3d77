// The engine object: creation and deletion, the sub-interfaces' reference counts through
// GetInterface and Release in every order (test sub-interfaces built the way the engine's own are),
// the last-error word, the shared data's parts, the manager scopes and the performance monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/channel_test_util.h"
#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/channel/core/vie_manager_base.h"
#include "engine/channel/core/vie_performance_monitor.h"
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {
namespace {

using channel_test::TraceLines;

// A minimal sub-interface: Release first, one operation that needs an initialised engine.
class TestInterface {
 public:
  virtual int Release() = 0;
  virtual int Use() = 0;

 protected:
  virtual ~TestInterface() = default;
};

template <ViEInterfaceSlot kSlot>
class TestInterfaceImpl : public virtual ViESharedData, public TestInterface, public ViERefCount {
 public:
  TestInterfaceImpl() {
    RegisterInterfaceCount(kSlot, this);
    ViETraceInterfaceCtor(*this, ViETextsOf(kSlot));
  }
  ~TestInterfaceImpl() override { ViETraceInterfaceDtor(*this, ViETextsOf(kSlot)); }
  int Release() override { return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot)); }
  int Use() override {
    if (IsInitialized() == 0) {
      SetLastError(kViENotInitialized);
      return -1;
    }
    return 0;
  }
  static TestInterface *GetInterface(VideoEngine *pVie) {
    return ViEGetInterface<TestInterfaceImpl<kSlot>>(pVie);
  }
};

using TestBase = TestInterfaceImpl<ViEInterfaceSlot::kBase>;
using TestCapture = TestInterfaceImpl<ViEInterfaceSlot::kCapture>;
using TestNetwork = TestInterfaceImpl<ViEInterfaceSlot::kNetwork>;

class TestEngine : public TestBase, public TestCapture, public TestNetwork {};

constexpr ViEInterfaceSlot kSlots[] = {ViEInterfaceSlot::kBase, ViEInterfaceSlot::kCapture,
                                       ViEInterfaceSlot::kNetwork};

TestInterface *Get(ViEInterfaceSlot eSlot, VideoEngine *pVie) {
  switch (eSlot) {
    case ViEInterfaceSlot::kBase:
      return TestBase::GetInterface(pVie);
    case ViEInterfaceSlot::kCapture:
      return TestCapture::GetInterface(pVie);
    default:
      return TestNetwork::GetInterface(pVie);
  }
}

int CountOf(ViEInterfaceSlot eSlot, VideoEngine *pVie) {
  ViESharedData *pShared = ViEEngineObject(pVie);
  switch (eSlot) {
    case ViEInterfaceSlot::kBase:
      return static_cast<ViERefCount &>(*dynamic_cast<TestBase *>(pShared)).GetCount();
    case ViEInterfaceSlot::kCapture:
      return static_cast<ViERefCount &>(*dynamic_cast<TestCapture *>(pShared)).GetCount();
    default:
      return static_cast<ViERefCount &>(*dynamic_cast<TestNetwork *>(pShared)).GetCount();
  }
}

std::string HeldText(ViEInterfaceSlot eSlot, int iCount) {
  char acText[64];
  snprintf(acText, sizeof acText, ViETextsOf(eSlot).pcHeld, iCount);
  return acText;
}

TEST(ChannelEngineObject, FreshEngineIsDeletedAndCounted) {
  TraceLines stTrace;
  const int iLive = ViELiveEngineCount();
  const int iExpectedId = ViESharedData::NextInstanceId();
  VideoEngine *pVie = VideoEngine::Create();
  ASSERT_NE(pVie, nullptr);
  EXPECT_EQ(ViEEngineObject(pVie)->InstanceId(), iExpectedId);
  EXPECT_EQ(ViELiveEngineCount(), iLive + 1);
  VideoEngine *pSecond = GetVideoEngine();
  ASSERT_NE(pSecond, nullptr);
  EXPECT_EQ(ViEEngineObject(pSecond)->InstanceId(), iExpectedId + 1);
  EXPECT_EQ(ViEId(ViEEngineObject(pSecond)->InstanceId(), 5) >> 16, iExpectedId + 1);
  EXPECT_TRUE(VideoEngine::Delete(pSecond));
  EXPECT_EQ(pSecond, nullptr);
  EXPECT_TRUE(VideoEngine::Delete(pVie));
  EXPECT_EQ(pVie, nullptr);
  EXPECT_EQ(ViELiveEngineCount(), iLive);
  EXPECT_EQ(stTrace.Count("instance deleted. Remaining instances"), 2u);
  EXPECT_EQ(stTrace.Count("~ViESharedData"), 2u);

  VideoEngine *pNull = nullptr;
  EXPECT_FALSE(VideoEngine::Delete(pNull));
  EXPECT_EQ(stTrace.Count("VideoEngine::Delete - No argument"), 1u);
}

TEST(ChannelEngineObject, GetInterfaceOfNullOrAbsentSubInterface) {
  EXPECT_EQ(TestBase::GetInterface(nullptr), nullptr);
  EXPECT_EQ(TestCapture::GetInterface(nullptr), nullptr);
  // The plain engine object carries none of the test sub-interfaces.
  VideoEngine *pVie = GetVideoEngine();
  ASSERT_NE(pVie, nullptr);
  EXPECT_EQ(TestCapture::GetInterface(pVie), nullptr);
  EXPECT_TRUE(VideoEngine::Delete(pVie));
}

// Every order of taking the three sub-interfaces and every order of giving them back: deletion is
// refused while any count is held, naming the first held one in the fixed check order.
TEST(ChannelEngineObject, CreateUseReleaseInEveryOrder) {
  TraceLines stTrace;
  std::array<int, 3> getOrder = {0, 1, 2};
  int iCombinations = 0;
  do {
    std::array<int, 3> releaseOrder = {0, 1, 2};
    do {
      ++iCombinations;
      VideoEngine *pVie = ViECreateEngineObject<TestEngine>();
      ASSERT_NE(pVie, nullptr);
      TestInterface *apInterface[3] = {};
      for (int i : getOrder) {
        apInterface[i] = Get(kSlots[i], pVie);
        ASSERT_NE(apInterface[i], nullptr);
        EXPECT_EQ(apInterface[i]->Use(), -1);  // not initialised yet
        EXPECT_EQ(ViEEngineObject(pVie)->LastErrorInternal(), kViENotInitialized);
      }
      ViEEngineObject(pVie)->SetInitialized();
      for (TestInterface *p : apInterface)
        EXPECT_EQ(p->Use(), 0);
      std::array<bool, 3> held = {true, true, true};
      for (int i : releaseOrder) {
        // Still held: refused, naming the first held slot in check order.
        int iFirst = -1;
        for (int j = 0; j < 3; ++j) {
          if (held[j]) {
            iFirst = j;
            break;
          }
        }
        stTrace.Clear();
        VideoEngine *pKept = pVie;
        EXPECT_FALSE(VideoEngine::Delete(pVie));
        EXPECT_EQ(pVie, pKept);
        EXPECT_EQ(stTrace.Count(HeldText(kSlots[iFirst], 1)), 1u);
        EXPECT_EQ(apInterface[i]->Release(), 0);
        held[i] = false;
      }
      EXPECT_TRUE(VideoEngine::Delete(pVie));
      EXPECT_EQ(pVie, nullptr);
    } while (std::next_permutation(releaseOrder.begin(), releaseOrder.end()));
  } while (std::next_permutation(getOrder.begin(), getOrder.end()));
  EXPECT_EQ(iCombinations, 36);
}

TEST(ChannelEngineObject, CountsAreIndependentAndReleaseGivesWhatIsLeft) {
  VideoEngine *pVie = ViECreateEngineObject<TestEngine>();
  ASSERT_NE(pVie, nullptr);
  TestInterface *pCapture1 = TestCapture::GetInterface(pVie);
  TestInterface *pCapture2 = TestCapture::GetInterface(pVie);
  TestInterface *pNetwork = TestNetwork::GetInterface(pVie);
  ASSERT_EQ(pCapture1, pCapture2);
  EXPECT_EQ(CountOf(ViEInterfaceSlot::kCapture, pVie), 2);
  EXPECT_EQ(CountOf(ViEInterfaceSlot::kNetwork, pVie), 1);
  EXPECT_EQ(CountOf(ViEInterfaceSlot::kBase, pVie), 0);
  {
    TraceLines stTrace;
    EXPECT_FALSE(VideoEngine::Delete(pVie));
    EXPECT_EQ(stTrace.Count("ViECapture ref count: 2"), 1u);
    EXPECT_EQ(stTrace.Count("ViENetwork ref count"), 0u);  // only the first held one is named
  }
  EXPECT_EQ(pCapture1->Release(), 1);
  EXPECT_EQ(pCapture2->Release(), 0);
  EXPECT_EQ(pNetwork->Release(), 0);
  EXPECT_TRUE(VideoEngine::Delete(pVie));
}

TEST(ChannelEngineObject, OverReleaseIsRefusedAndDoesNotBlockDeletion) {
  TraceLines stTrace;
  VideoEngine *pVie = ViECreateEngineObject<TestEngine>();
  ASSERT_NE(pVie, nullptr);
  ViESharedData *pShared = ViEEngineObject(pVie);
  TestInterface *pCapture = TestCapture::GetInterface(pVie);
  ASSERT_NE(pCapture, nullptr);
  EXPECT_EQ(pCapture->Release(), 0);
  EXPECT_EQ(stTrace.Count("ViECapture reference count: 0"), 1u);
  EXPECT_EQ(pShared->LastErrorInternal(), 0);  // success leaves the word alone
  EXPECT_EQ(pCapture->Release(), -1);
  EXPECT_EQ(stTrace.Count("ViECapture release too many times"), 1u);
  EXPECT_EQ(CountOf(ViEInterfaceSlot::kCapture, pVie), -1);
  EXPECT_EQ(pShared->LastErrorInternal(), kViEAPIDoesNotExist);
  EXPECT_EQ(pShared->LastErrorInternal(), 0);  // read once
  // A later failure overwrites an unread code.
  pShared->SetLastError(kViEBaseUnknownError);
  EXPECT_EQ(pCapture->Release(), -1);
  EXPECT_EQ(pShared->LastErrorInternal(), kViEAPIDoesNotExist);
  // Taking it again after the over-releases brings the count back to -1 only: still not held.
  EXPECT_NE(TestCapture::GetInterface(pVie), nullptr);
  EXPECT_EQ(CountOf(ViEInterfaceSlot::kCapture, pVie), -1);
  EXPECT_TRUE(VideoEngine::Delete(pVie));
  EXPECT_EQ(stTrace.Count("ViECaptureImpl::~ViECaptureImpl() Dtor"), 1u);
}

TEST(ChannelEngineObject, SharedDataPartsAndFlags) {
  VideoEngine *pVie = GetVideoEngine();
  ASSERT_NE(pVie, nullptr);
  ViESharedData *pShared = ViEEngineObject(pVie);
  EXPECT_EQ(pShared->IsInitialized(), 0);
  EXPECT_EQ(pShared->SetInitialized(), 0);
  EXPECT_EQ(pShared->IsInitialized(), 1);
  EXPECT_EQ(pShared->SetUnInitialized(), 0);
  EXPECT_EQ(pShared->IsInitialized(), 0);
  EXPECT_EQ(pShared->NumberOfCores(), 1);
  EXPECT_EQ(pShared->ChannelManager().EngineId(), pShared->InstanceId());
  EXPECT_EQ(pShared->InputManager().EngineId(), pShared->InstanceId());
  EXPECT_EQ(pShared->ChannelManager().ModuleProcessThread(), pShared->ModuleProcessThread());
  EXPECT_EQ(pShared->InputManager().ModuleProcessThread(), pShared->ModuleProcessThread());
  EXPECT_NE(pShared->DeviceMonitor(), nullptr);
  EXPECT_NE(pShared->EngineLock(), nullptr);

  // The process thread runs from construction on: a module registered now is processed.
  struct CountingModule : Module {
    int32_t TimeUntilNextProcess() override { return 0; }
    int32_t Process() override {
      ++m_iCalls;
      return 0;
    }
    std::atomic<int> m_iCalls{0};
  } stModule;
  ASSERT_EQ(pShared->ModuleProcessThread()->RegisterModule(&stModule), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (stModule.m_iCalls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(stModule.m_iCalls.load(), 0);
  pShared->ModuleProcessThread()->DeRegisterModule(&stModule);
  EXPECT_TRUE(VideoEngine::Delete(pVie));
}

TEST(ChannelEngineObject, StaticSettersReachTheTrace) {
  EXPECT_EQ(VideoEngine::SetAndroidObjects(nullptr, nullptr), -1);
  TraceLines stTrace;
  EXPECT_EQ(VideoEngine::SetTraceFilter(3), 0);
  uint32_t uiFilter = 0;
  Trace::LevelFilter(uiFilter);
  EXPECT_EQ(uiFilter, 3u);
  EXPECT_EQ(VideoEngine::SetTraceFilter(4), 0);
  EXPECT_EQ(VideoEngine::SetTraceCallback(&stTrace), 0);
  EXPECT_EQ(stTrace.Count("SetTraceCallback(vxe_engine::TraceCallback = 0x"), 1u);
}

TEST(ChannelEngineObject, ReferenceCountUnderSeveralThreads) {
  ViERefCount stCount;
  ASSERT_TRUE(stCount.IsValid());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ++stCount;
        (void)stCount.GetCount();
        --stCount;
      }
    });
  }
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(stCount.GetCount(), 0);
  ++stCount;
  stCount.Reset();
  EXPECT_EQ(stCount.GetCount(), 0);
}

// Read scopes of two threads overlap; a write scope waits until every read scope has ended.
TEST(ChannelEngineObject, ManagerScopes) {
  ViEChannelManager stManager(1, 1);
  ASSERT_TRUE(stManager.IsValid());
  {
    ViEChannelManagerScoped stScope(stManager);
    EXPECT_EQ(stScope.ItemCount(), 0);
    {
      ViEManagedItemScopedBase stItem1(stScope);
      ViEManagedItemScopedBase stItem2(stScope);
      EXPECT_EQ(stScope.ItemCount(), 2);
    }
    EXPECT_EQ(stScope.ItemCount(), 0);
    // A second reader on another thread gets in while this one holds the lock.
    std::atomic<bool> bIn{false};
    std::thread reader([&] {
      ViEChannelManagerScoped stOther(stManager);
      bIn.store(true);
    });
    reader.join();
    EXPECT_TRUE(bIn.load());
  }
  std::atomic<int> iPhase{0};
  std::atomic<bool> bWriterIn{false};
  std::thread writer;
  {
    ViEChannelManagerScoped stScope(stManager);
    writer = std::thread([&] {
      iPhase.store(1);
      ViEManagerWriteScoped stWrite(stManager);
      bWriterIn.store(true);
    });
    while (iPhase.load() == 0)
      std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bWriterIn.load());  // still held shared here
  }
  writer.join();
  EXPECT_TRUE(bWriterIn.load());

  // The input manager follows the same discipline.
  ViEInputManager stInput(1);
  ASSERT_TRUE(stInput.IsValid());
  {
    ViEInputManagerScoped stScope(stInput);
    ViEChannelManagerScoped stInner(stManager);  // both shared: no blocking
  }
  { ViEManagerWriteScoped stWrite(stInput); }
}

TEST(ChannelEngineObject, PerformanceMonitor) {
  ViEPerformanceMonitor stMonitor(0);
  int iLoad = 12345;
  EXPECT_EQ(stMonitor.GetAverageApplicationCPU(iLoad), -1);
  EXPECT_EQ(iLoad, 12345);
  (void)stMonitor.GetAverageSystemCPU(iLoad);
  EXPECT_EQ(iLoad, 12345);  // never written
  EXPECT_EQ(stMonitor.GetNumCores(), 1);
}

}  // namespace
}  // namespace vxe_engine
