// The media task: the envelope on the bus, posting and dispatch order, synchronous requests,
// deferred calls through the registered-handler table, floods and a full queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/media_internal.h"
#include "media/media_msg.h"

namespace {

CMediaMsg *g_pMsg = nullptr;

std::mutex g_runMutex;
std::vector<std::pair<uint32_t, uint32_t>> g_runs;  // (first value, sequence) of deferred calls
std::atomic<int> g_iRunCount{0};
std::atomic<bool> g_bForeignRan{false};
std::thread::id g_taskThread;
std::thread::id g_lastControlThread;
std::atomic<uint32_t> g_uiOtherMsgs{0};
std::atomic<bool> g_bGateOpen{true};
std::atomic<bool> g_bGateEntered{false};

void ServiceProc(tagMSG_S_Block *) {}

void VideoProc(tagMSG_S_Block *pstBlock) {
  tag_MEDIA_MSG stHead;
  const uint8_t *pucBody = nullptr;
  if (MediaMsgReadHead(pstBlock, &stHead, &pucBody) != 0) return;
  switch (stHead.ulMsgID) {
    case MEDIA_MSG_VIDEO_ASYN_CALL:
      (void)CMediaMsg::RunAsynCall(pstBlock);
      break;
    case MEDIA_MSG_VIDEO_CONTROL: {
      std::lock_guard<std::mutex> lock(g_runMutex);
      g_lastControlThread = std::this_thread::get_id();
      g_pMsg->MediaMsgSendResp(pstBlock, 0, stHead.ulParam2 + 1, 0, 0, 0, nullptr, 0,
                               kMediaReplyType);
      break;
    }
    default:
      ++g_uiOtherMsgs;
  }
}

// Deferred-call handlers of the "service".
void RecordCall(uint32_t uiValue1, uint32_t uiValue2, const void *pvArgs) {
  uint32_t uiSeq = 0;
  std::memcpy(&uiSeq, pvArgs, sizeof(uiSeq));
  std::lock_guard<std::mutex> lock(g_runMutex);
  g_taskThread = std::this_thread::get_id();
  g_runs.emplace_back(uiValue1, uiSeq);
  (void)uiValue2;
  ++g_iRunCount;
}

void GateCall(uint32_t, uint32_t, const void *) {
  g_bGateEntered = true;
  for (int i = 0; i < 1000 && !g_bGateOpen.load(); ++i)
    PLAX_SleepMs(10);  // bounded: 10 s
}

void ForeignCall(uint32_t, uint32_t, const void *) {
  g_bForeignRan = true;
}

bool WaitFor(const std::function<bool()> &done, int iMaxMs = 10000) {
  for (int i = 0; i < iMaxMs / 5; ++i) {
    if (done()) return true;
    PLAX_SleepMs(5);
  }
  return done();
}

class MediaTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> lock(g_runMutex);
      g_runs.clear();
    }
    g_iRunCount = 0;
    g_uiOtherMsgs = 0;
    g_bGateOpen = true;
    g_bGateEntered = false;
    ASSERT_EQ(CMediaMsg::RegisterAsynHandler(RecordCall, sizeof(uint32_t), &m_uiRecordIndex), 0);
    ASSERT_EQ(CMediaMsg::RegisterAsynHandler(GateCall, 0, &m_uiGateIndex), 0);
    m_pMsg = new CMediaMsg(ServiceProc, VideoProc);
    g_pMsg = m_pMsg;
    ASSERT_EQ(m_pMsg->Init(), 0);
    ASSERT_TRUE(m_pMsg->IsRunning());
  }
  void TearDown() override {
    g_bGateOpen = true;
    EXPECT_EQ(m_pMsg->Finish(), 0);
    delete m_pMsg;
    g_pMsg = nullptr;
  }
  uint32_t Post(uint32_t uiValue1, uint32_t uiSeq) const {
    return m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, RecordCall, uiValue1, 0,
                                reinterpret_cast<const uint8_t *>(&uiSeq), sizeof(uiSeq),
                                kMediaModuleVideo);
  }
  CMediaMsg *m_pMsg = nullptr;
  uint32_t m_uiRecordIndex = 0;
  uint32_t m_uiGateIndex = 0;
};

// ---- The envelope on the bus (no task needed) ---------------------------------------------------

std::vector<uint8_t> g_lastBlock;
void CaptureProc(tagMSG_S_Block *pstBlock) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(pstBlock);
  g_lastBlock.assign(p, p + PLAX_MSG_HEADER_SIZE + pstBlock->ulLength);
}

uint32_t WordAt(const std::vector<uint8_t> &v, size_t uOffset) {
  uint32_t ui = 0;
  std::memcpy(&ui, v.data() + uOffset, sizeof(ui));
  return ui;
}

TEST(MediaEnvelope, LayoutInABusBlockAndSizeLimits) {
  ASSERT_EQ(PLAX_MSG_Init("media_env", 0xFFFF, 16), 0u);
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("media_env", 0, CaptureProc), 0u);
  CMediaMsg stMsg(ServiceProc, VideoProc);  // never started: only its writers are used
  const uint8_t aucBody[3] = {0xAB, 0xCD, 0xEF};
  ASSERT_EQ(stMsg.MediaMsgAsynSend(113, 0, 11, 22, 33, aucBody, 3, "x", 0, "media_env", 0, 3), 0);
  ASSERT_EQ(PLAX_MSG_GetAndDispatchByName("media_env", 1), 0u);
  // Offsets inside the block, written from the documented layout.
  ASSERT_EQ(g_lastBlock.size(), 40u + 63u);
  EXPECT_EQ(WordAt(g_lastBlock, 40), 113u);  // ulMsgID
  EXPECT_EQ(WordAt(g_lastBlock, 44), 0u);
  EXPECT_EQ(WordAt(g_lastBlock, 52), 0u);  // ulValue
  EXPECT_EQ(WordAt(g_lastBlock, 56), 1u);
  EXPECT_EQ(WordAt(g_lastBlock, 60), 4u);
  EXPECT_EQ(WordAt(g_lastBlock, 64), 11u);  // ulParam1
  EXPECT_EQ(WordAt(g_lastBlock, 68), 2u);
  EXPECT_EQ(WordAt(g_lastBlock, 76), 22u);  // ulParam2
  EXPECT_EQ(WordAt(g_lastBlock, 80), 3u);
  EXPECT_EQ(WordAt(g_lastBlock, 88), 33u);  // ulParam3
  EXPECT_EQ(WordAt(g_lastBlock, 92), 4u);
  EXPECT_EQ(WordAt(g_lastBlock, 96), 3u);  // ulBodyLen
  EXPECT_EQ(g_lastBlock[100], 0xAB);
  EXPECT_EQ(g_lastBlock[102], 0xEF);

  // A null payload sends none, whatever the length says.
  ASSERT_EQ(stMsg.MediaMsgAsynSend(113, 0, 0, 0, 0, nullptr, 500, "x", 0, "media_env", 0, 3), 0);
  ASSERT_EQ(PLAX_MSG_GetAndDispatchByName("media_env", 1), 0u);
  EXPECT_EQ(g_lastBlock.size(), 40u + 60u);
  EXPECT_EQ(WordAt(g_lastBlock, 96), 0u);

  std::vector<uint8_t> big(kMediaMsgMaxBody + 1, 0x5A);
  ASSERT_EQ(stMsg.MediaMsgAsynSend(113, 0, 0, 0, 0, big.data(), kMediaMsgMaxBody, "x", 0,
                                   "media_env", 0, 3),
            0);
  ASSERT_EQ(PLAX_MSG_GetAndDispatchByName("media_env", 1), 0u);
  EXPECT_EQ(g_lastBlock.size(), 40u + 10240u);
  EXPECT_EQ(g_lastBlock.back(), 0x5A);
  EXPECT_EQ(stMsg.MediaMsgAsynSend(113, 0, 0, 0, 0, big.data(), kMediaMsgMaxBody + 1, "x", 0,
                                   "media_env", 0, 3),
            -1);
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("media_env", 1), PLAX_MSG_ERR_QUEUE_EMPTY);
  tagMSG_S_Block *pstResp = reinterpret_cast<tagMSG_S_Block *>(1);
  EXPECT_EQ(stMsg.MediaMsgSynSend(122, 0, 0, 0, 0, big.data(), kMediaMsgMaxBody + 1, "x", 0,
                                  "media_env", 0, 100, &pstResp),
            -1);
  EXPECT_EQ(pstResp, nullptr);
  ASSERT_EQ(PLAX_MSG_DestroyByName("media_env"), 0u);
}

TEST(MediaEnvelope, ReaderRefusesShortAndInconsistentBlocks) {
  alignas(8) uint8_t aucBlock[40 + 70] = {};
  auto *pstBlock = reinterpret_cast<tagMSG_S_Block *>(aucBlock);
  tag_MEDIA_MSG stHead;
  const uint8_t *pucBody = nullptr;
  pstBlock->ulLength = 59;
  EXPECT_EQ(MediaMsgReadHead(pstBlock, &stHead, &pucBody), -1);
  pstBlock->ulLength = 70;
  uint32_t uiBodyLen = 11;  // one more than was delivered
  std::memcpy(aucBlock + 96, &uiBodyLen, 4);
  EXPECT_EQ(MediaMsgReadHead(pstBlock, &stHead, &pucBody), -1);
  uiBodyLen = 10;
  std::memcpy(aucBlock + 96, &uiBodyLen, 4);
  EXPECT_EQ(MediaMsgReadHead(pstBlock, &stHead, &pucBody), 0);
  EXPECT_EQ(pucBody, aucBlock + 100);
  EXPECT_EQ(MediaMsgReadHead(nullptr, &stHead, &pucBody), -1);
}

// ---- The task ---------------------------------------------------------------------------------

TEST_F(MediaTaskTest, PostsRunInOrderOnTheTaskThread) {
  constexpr uint32_t kCount = 300;
  for (uint32_t i = 0; i < kCount; ++i)
    ASSERT_EQ(Post(7, i), 0u);
  ASSERT_TRUE(WaitFor([] { return g_iRunCount.load() == static_cast<int>(kCount); }));
  std::lock_guard<std::mutex> lock(g_runMutex);
  for (uint32_t i = 0; i < kCount; ++i)
    EXPECT_EQ(g_runs[i].second, i);
  EXPECT_NE(g_taskThread, std::this_thread::get_id());
}

TEST_F(MediaTaskTest, SynchronousControlIsAnsweredOnTheCallersThreadWhenSentToItself) {
  tagMSG_S_Block *pstResp = nullptr;
  const uint64_t ulHandle = 0x1234;
  ASSERT_EQ(
      m_pMsg->MediaMsgSynSend(MEDIA_MSG_VIDEO_CONTROL, 0, 0, 0x401, 0, &ulHandle, sizeof(ulHandle),
                              MEDIA_APP_NAME, kMediaModuleService, MEDIA_APP_NAME,
                              kMediaModuleVideo, kMediaVideoControlTimeoutMs, &pstResp),
      0);
  ASSERT_NE(pstResp, nullptr);
  tag_MEDIA_MSG stHead;
  const uint8_t *pucBody = nullptr;
  ASSERT_EQ(MediaMsgReadHead(pstResp, &stHead, &pucBody), 0);
  EXPECT_EQ(stHead.ulMsgID, 0u);
  EXPECT_EQ(stHead.ulValue, 0x402u);
  EXPECT_EQ(stHead.ulBodyLen, 0u);
  EXPECT_EQ(PLAX_MSG_SynRespFree(pstResp), 0u);
  {
    std::lock_guard<std::mutex> lock(g_runMutex);
    EXPECT_EQ(g_lastControlThread, std::this_thread::get_id());
  }

  // From another application the request waits in the queue and the task answers it.
  ASSERT_EQ(PLAX_MSG_Init("media_cli", 0xFFFF, 8), 0u);
  ASSERT_EQ(m_pMsg->MediaMsgSynSend(MEDIA_MSG_VIDEO_CONTROL, 0, 0, 9, 0, &ulHandle,
                                    sizeof(ulHandle), "media_cli", 0, MEDIA_APP_NAME,
                                    kMediaModuleVideo, kMediaVideoControlTimeoutMs, &pstResp),
            0);
  ASSERT_EQ(MediaMsgReadHead(pstResp, &stHead, &pucBody), 0);
  EXPECT_EQ(stHead.ulValue, 10u);
  EXPECT_EQ(PLAX_MSG_SynRespFree(pstResp), 0u);
  {
    std::lock_guard<std::mutex> lock(g_runMutex);
    EXPECT_NE(g_lastControlThread, std::this_thread::get_id());
  }
  EXPECT_EQ(PLAX_MSG_DestroyByName("media_cli"), 0u);

  // A request nobody can take brings back no response: 1 and a null response.
  pstResp = reinterpret_cast<tagMSG_S_Block *>(1);
  EXPECT_EQ(m_pMsg->MediaMsgSynSend(MEDIA_MSG_VIDEO_CONTROL, 0, 0, 0, 0, nullptr, 0, MEDIA_APP_NAME,
                                    0, "media_none", 2, 100, &pstResp),
            1);
  EXPECT_EQ(pstResp, nullptr);
}

TEST_F(MediaTaskTest, DeferredCallsRunOnlyRegisteredHandlers) {
  // Not registered: refused at the post.
  const uint32_t uiSeq = 5;
  EXPECT_EQ(m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, ForeignCall, 0, 0,
                                 reinterpret_cast<const uint8_t *>(&uiSeq), 4, kMediaModuleVideo),
            1u);
  EXPECT_EQ(
      m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, nullptr, 0, 0, nullptr, 0, kMediaModuleVideo),
      1u);
  std::vector<uint8_t> huge(kMediaAsynMaxArgs + 1);
  EXPECT_EQ(m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, RecordCall, 0, 0, huge.data(),
                                 static_cast<uint32_t>(huge.size()), kMediaModuleVideo),
            1u);

  // Forged bodies written by hand from the layout: a raw function address, an index past the
  // table, a body too short for the index. None of them runs anything.
  struct Forged {
    uint64_t ulSlot;
    uint32_t uiSeq;
    uint8_t aucTail[8];
  };
  const Forged stAddress = {reinterpret_cast<uintptr_t>(&ForeignCall), 1, {}};
  const Forged stIndex = {kMediaAsynHandlerMax, 2, {}};
  ASSERT_EQ(m_pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_ASYN_CALL, 0, 0, 0, 0, &stAddress,
                                     sizeof(stAddress), MEDIA_APP_NAME, 0, MEDIA_APP_NAME, 2, 3),
            0);
  ASSERT_EQ(m_pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_ASYN_CALL, 0, 0, 0, 0, &stIndex,
                                     sizeof(stIndex), MEDIA_APP_NAME, 0, MEDIA_APP_NAME, 2, 3),
            0);
  ASSERT_EQ(m_pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_ASYN_CALL, 0, 0, 0, 0, &stIndex, 4,
                                     MEDIA_APP_NAME, 0, MEDIA_APP_NAME, 2, 3),
            0);
  // A registered call behind them shows they were all dispatched.
  ASSERT_EQ(Post(1, 99), 0u);
  ASSERT_TRUE(WaitFor([] { return g_iRunCount.load() == 1; }));
  EXPECT_FALSE(g_bForeignRan.load());
  std::lock_guard<std::mutex> lock(g_runMutex);
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].second, 99u);
}

// A body whose argument block is not the length its handler reads is refused before the handler
// runs: a handler reads its whole block, so a short one would be read past the message's end.
TEST_F(MediaTaskTest, DeferredCallWithABlockOfTheWrongLengthDoesNotRun) {
  const uint8_t aucTwo[2] = {1, 2};
  EXPECT_EQ(m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, RecordCall, 0, 0, aucTwo,
                                 sizeof(aucTwo), kMediaModuleVideo),
            1u);
  uint32_t uiIndex = 0;
  EXPECT_EQ(CMediaMsg::RegisterAsynHandler(RecordCall, 8, &uiIndex), -1);  // it reads 4
  // Bodies written by hand from the layout (u64 index, the 4-byte block, 8 zero bytes), each
  // one cut or grown: the index alone, the block without its tail, a tail too long.
  const uint64_t ulSlot = m_uiRecordIndex;
  std::vector<uint8_t> whole(8 + 4 + 8, 0);
  std::memcpy(whole.data(), &ulSlot, sizeof(ulSlot));
  const uint32_t uiSeq = 7;
  std::memcpy(whole.data() + 8, &uiSeq, sizeof(uiSeq));
  for (const size_t uiLen : {size_t{8}, size_t{12}, size_t{19}, size_t{24}}) {
    SCOPED_TRACE(uiLen);
    std::vector<uint8_t> body(whole);
    body.resize(uiLen, 0);  // heap-allocated at its own size, so a read past it is seen
    ASSERT_EQ(m_pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_ASYN_CALL, 0, 0, 0, 0, body.data(),
                                       static_cast<uint32_t>(body.size()), MEDIA_APP_NAME, 0,
                                       MEDIA_APP_NAME, 2, 3),
              0);
  }
  ASSERT_EQ(m_pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_ASYN_CALL, 0, 0, 0, 0, whole.data(),
                                     static_cast<uint32_t>(whole.size()), MEDIA_APP_NAME, 0,
                                     MEDIA_APP_NAME, 2, 3),
            0);
  ASSERT_TRUE(WaitFor([] { return g_iRunCount.load() >= 1; }));
  ASSERT_EQ(Post(1, 99), 0u);
  ASSERT_TRUE(WaitFor([] { return g_iRunCount.load() >= 2; }));
  std::lock_guard<std::mutex> lock(g_runMutex);
  ASSERT_EQ(g_runs.size(), 2u);  // only the whole body and the post ran
  EXPECT_EQ(g_runs[0].second, 7u);
  EXPECT_EQ(g_runs[1].second, 99u);
}

TEST_F(MediaTaskTest, FloodFromSeveralThreadsLosesNothingAndKeepsEachThreadsOrder) {
  constexpr uint32_t kThreads = 6;
  constexpr uint32_t kPerThread = 800;
  std::vector<std::vector<uint32_t>> accepted(kThreads);
  std::atomic<uint32_t> uiFull{0};
  std::vector<std::thread> posters;
  for (uint32_t t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) {
        if (Post(t, i) == 0) {
          accepted[t].push_back(i);
        } else {
          ++uiFull;
        }
      }
    });
  }
  for (auto &th : posters)
    th.join();
  uint32_t uiAccepted = 0;
  for (const auto &v : accepted)
    uiAccepted += static_cast<uint32_t>(v.size());
  ASSERT_TRUE(WaitFor([&] { return g_iRunCount.load() == static_cast<int>(uiAccepted); }, 30000));
  PLAX_SleepMs(20);
  EXPECT_EQ(g_iRunCount.load(), static_cast<int>(uiAccepted));  // nothing ran twice
  EXPECT_EQ(uiAccepted + uiFull.load(), kThreads * kPerThread);
  std::vector<std::vector<uint32_t>> ran(kThreads);
  {
    std::lock_guard<std::mutex> lock(g_runMutex);
    for (const auto &run : g_runs)
      ran[run.first].push_back(run.second);
  }
  for (uint32_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(ran[t], accepted[t]);
  }
}

TEST_F(MediaTaskTest, FullQueueIsReportedWithTheBusCodeAndDrainsAfterwards) {
  g_bGateOpen = false;
  ASSERT_EQ(m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, GateCall, 0, 0, nullptr, 0,
                                 kMediaModuleVideo),
            0u);
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  uint32_t uiAccepted = 0;
  int iRet = 0;
  for (uint32_t i = 0; i < kMediaAppCount + 10; ++i) {
    iRet = m_pMsg->MediaMsgAsynSend(MEDIA_MSG_VIDEO_DO_VXE_NTF, 0, 0, i, 0, nullptr, 0,
                                    MEDIA_APP_NAME, 0, MEDIA_APP_NAME, 2, 3);
    if (iRet != 0) break;
    ++uiAccepted;
  }
  EXPECT_EQ(uiAccepted, kMediaAppCount);
  EXPECT_EQ(static_cast<uint32_t>(iRet), PLAX_MSG_ERR_QUEUE_FULL);
  EXPECT_EQ(Post(1, 1), 1u);  // the deferred-call post reports the refusal as 1
  g_bGateOpen = true;
  // Every accepted message is dispatched, and the drained queue takes posts again.
  ASSERT_TRUE(WaitFor([] { return g_uiOtherMsgs.load() == kMediaAppCount; }));
  ASSERT_EQ(Post(2, 2), 0u);
  ASSERT_TRUE(WaitFor([] { return g_iRunCount.load() == 1; }));
  EXPECT_EQ(g_uiOtherMsgs.load(), kMediaAppCount);
}

TEST_F(MediaTaskTest, FinishStillRunsWhatWasQueuedBeforeTheStop) {
  g_bGateOpen = false;
  ASSERT_EQ(m_pMsg->PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, GateCall, 0, 0, nullptr, 0,
                                 kMediaModuleVideo),
            0u);
  ASSERT_TRUE(WaitFor([] { return g_bGateEntered.load(); }));
  constexpr uint32_t kQueued = 200;
  for (uint32_t i = 0; i < kQueued; ++i)
    ASSERT_EQ(Post(4, i), 0u);
  std::atomic<int> iFinish{-2};
  std::thread stopper([&] { iFinish = m_pMsg->Finish(); });
  PLAX_SleepMs(50);  // the stop waits behind the slow handler
  g_bGateOpen = true;
  stopper.join();
  EXPECT_EQ(iFinish.load(), 0);
  EXPECT_EQ(g_iRunCount.load(), static_cast<int>(kQueued));
  ASSERT_EQ(m_pMsg->Init(), 0);  // TearDown stops it again
}

CMediaMsg *g_pSelfStopMsg = nullptr;
std::atomic<int> g_iSelfFinish{-2};
void SelfStopCall(uint32_t, uint32_t, const void *) {
  g_iSelfFinish = g_pSelfStopMsg->Finish();
}

TEST(MediaTaskLifecycle, FinishFromTheTaskItselfDoesNotDeadlock) {
  uint32_t uiIndex = 0;
  ASSERT_EQ(CMediaMsg::RegisterAsynHandler(SelfStopCall, 0, &uiIndex), 0);
  CMediaMsg stMsg(ServiceProc, VideoProc);
  g_pSelfStopMsg = &stMsg;
  ASSERT_EQ(stMsg.Init(), 0);
  ASSERT_EQ(stMsg.PostAsynCall(MEDIA_MSG_VIDEO_ASYN_CALL, SelfStopCall, 0, 0, nullptr, 0,
                               kMediaModuleVideo),
            0u);
  ASSERT_TRUE(WaitFor([] { return g_iSelfFinish.load() != -2; }));
  EXPECT_EQ(g_iSelfFinish.load(), -1);
  EXPECT_TRUE(WaitFor([&] { return !stMsg.IsRunning(); }));
  (void)stMsg.Finish();  // joins the ended task
  EXPECT_EQ(stMsg.Finish(), 0);
  g_pSelfStopMsg = nullptr;
}

TEST(MediaTaskLifecycle, InitTwiceFinishRestartAndEarlyFinish) {
  CMediaMsg stMsg(ServiceProc, VideoProc);
  EXPECT_EQ(stMsg.Finish(), 0);  // nothing runs yet
  ASSERT_EQ(stMsg.Init(), 0);
  ASSERT_EQ(stMsg.Init(), 0);  // one task only
  EXPECT_TRUE(stMsg.IsRunning());
  EXPECT_EQ(stMsg.Finish(), 0);
  EXPECT_FALSE(stMsg.IsRunning());
  // The application is gone with the task.
  EXPECT_EQ(static_cast<uint32_t>(stMsg.MediaMsgAsynSend(160, 0, 0, 0, 0, nullptr, 0,
                                                         MEDIA_APP_NAME, 1, MEDIA_APP_NAME, 1, 3)),
            PLAX_MSG_ERR_NO_APP);
  EXPECT_EQ(stMsg.Finish(), 0);
  for (int i = 0; i < 5; ++i) {  // start and stop at once, repeatedly
    ASSERT_EQ(stMsg.Init(), 0);
    EXPECT_EQ(stMsg.Finish(), 0);
  }

  // A task that has already left its loop (here its application is destroyed under it, which
  // ends the loop; the flag cleared between two receives does the same) has nothing to wake:
  // the stop still joins it and succeeds.
  ASSERT_EQ(stMsg.Init(), 0);
  ASSERT_EQ(PLAX_MSG_DestroyByName(MEDIA_APP_NAME), 0u);
  EXPECT_TRUE(WaitFor([&] { return !stMsg.IsRunning(); }));
  EXPECT_EQ(stMsg.Finish(), 0);
  EXPECT_EQ(stMsg.Init(), 0);  // and the next start is a fresh one
  EXPECT_EQ(stMsg.Finish(), 0);

  // A task whose handlers cannot be registered is a failed start, reported as one (it used to
  // answer 0); nothing is left to join and a second attempt fails the same way.
  CMediaMsg stBroken(nullptr, VideoProc);
  EXPECT_EQ(stBroken.Init(), -1);
  EXPECT_FALSE(stBroken.IsRunning());
  EXPECT_EQ(stBroken.Finish(), 0);
  EXPECT_EQ(stBroken.Init(), -1);
  EXPECT_EQ(stBroken.Finish(), 0);
}

TEST(MediaTaskLifecycle, RegisterAsynHandlerKeepsOneIndexPerHandler) {
  uint32_t uiFirst = 0;
  uint32_t uiAgain = 1;
  ASSERT_EQ(CMediaMsg::RegisterAsynHandler(RecordCall, sizeof(uint32_t), &uiFirst), 0);
  ASSERT_EQ(CMediaMsg::RegisterAsynHandler(RecordCall, sizeof(uint32_t), &uiAgain), 0);
  EXPECT_EQ(uiFirst, uiAgain);
  EXPECT_EQ(CMediaMsg::RegisterAsynHandler(nullptr, 0, &uiFirst), -1);
  EXPECT_EQ(CMediaMsg::RegisterAsynHandler(RecordCall, sizeof(uint32_t), nullptr), -1);
}

std::mutex g_logMutex;
std::vector<std::string> g_logLines;

void CaptureLine(unsigned int, const char *, const char *pcFormat, ...) {
  char acText[512];
  va_list args;
  va_start(args, pcFormat);
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.emplace_back(acText);
}

void UnusedCall(uint32_t, uint32_t, const void *) {}

TEST(MediaTaskLifecycle, RefusedRegistrationsAreLogged) {
  MediaServiceLogSet(nullptr, &CaptureLine, 1);
  uint32_t uiIndex = 0;
  ASSERT_EQ(CMediaMsg::RegisterAsynHandler(RecordCall, sizeof(uint32_t), &uiIndex), 0);
  struct Case {
    const char *pcName;
    VideoAsynFunc pfnHandler;
    uint32_t uiArgLen;
    uint32_t *puiIndex;
  };
  const Case astCases[] = {
      {"null handler", nullptr, 0, &uiIndex},
      {"null index", UnusedCall, 0, nullptr},
      {"block too large", UnusedCall, kMediaAsynMaxArgs + 1, &uiIndex},
      {"other length", RecordCall, 2 * sizeof(uint32_t), &uiIndex},
  };
  for (const Case &c : astCases) {
    SCOPED_TRACE(c.pcName);
    {
      std::lock_guard<std::mutex> lock(g_logMutex);
      g_logLines.clear();
    }
    EXPECT_EQ(CMediaMsg::RegisterAsynHandler(c.pfnHandler, c.uiArgLen, c.puiIndex), -1);
    std::lock_guard<std::mutex> lock(g_logMutex);
    EXPECT_EQ(std::count_if(
                  g_logLines.begin(), g_logLines.end(),
                  [](const std::string &r) { return r.find("asyn handler") != std::string::npos; }),
              1);
  }
  MediaServiceLogSet(nullptr, nullptr, 0);
}

}  // namespace
