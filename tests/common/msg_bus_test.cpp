// The message bus through its C interface: result codes, ordering and integrity under many
// producers, synchronous sends, and the lifetime of applications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/common_api.h"

namespace {

// What the handlers saw. Handlers run on whichever thread dispatches or sends synchronously,
// so the record is guarded.
struct Seen {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint32_t> modules;
  std::vector<std::thread::id> threads;
  std::vector<uint32_t> flags;

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    payloads.clear();
    modules.clear();
    threads.clear();
    flags.clear();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return payloads.size();
  }
};
Seen g_seen;

void Record(tagMSG_S_Block *pstBlock) {
  std::lock_guard<std::mutex> lock(g_seen.mutex);
  const uint8_t *p = PLAX_MSG_Payload(pstBlock);
  g_seen.payloads.emplace_back(p, p + pstBlock->ulLength);
  g_seen.modules.push_back(pstBlock->ulDstModule);
  g_seen.threads.push_back(std::this_thread::get_id());
  g_seen.flags.push_back(pstBlock->ulFlags);
}

void RecordHandler(tagMSG_S_Block *pstBlock) {
  Record(pstBlock);
}
void OtherHandler(tagMSG_S_Block *) {}

// Answers every request with its own payload reversed, reply type 2; a second answer must fail.
std::atomic<uint32_t> g_secondAnswer{0};
void EchoHandler(tagMSG_S_Block *pstBlock) {
  Record(pstBlock);
  std::vector<uint8_t> reply(PLAX_MSG_Payload(pstBlock),
                             PLAX_MSG_Payload(pstBlock) + pstBlock->ulLength);
  std::reverse(reply.begin(), reply.end());
  (void)PLAX_MSG_SendResp(pstBlock, reply.data(), static_cast<uint32_t>(reply.size()), 2);
  g_secondAnswer = PLAX_MSG_SendResp(pstBlock, "x", 1, 2);
}

std::atomic<uint32_t> g_lateAnswer{0xFFFFFFFFu};
void LateEchoHandler(tagMSG_S_Block *pstBlock) {
  g_lateAnswer = PLAX_MSG_SendResp(pstBlock, "late", 4, 2);
}

// Each test works on applications of its own name and removes them at the end.
class MsgBus : public ::testing::Test {
 protected:
  void SetUp() override { g_seen.Clear(); }
  void TearDown() override {
    for (const std::string &name : m_apps) {
      while (PLAX_MSG_DestroyByName(name.c_str()) == PLAX_MSG_OK) {
      }
    }
  }
  void MakeApp(const char *pcName, uint32_t ulBytes = 0x10000, uint32_t ulCount = 1024) {
    ASSERT_EQ(PLAX_MSG_Init(pcName, ulBytes, ulCount), PLAX_MSG_OK);
    m_apps.emplace_back(pcName);
  }
  std::vector<std::string> m_apps;
};

// ---- Result codes ---------------------------------------------------------------------------

struct CodeCase {
  const char *pszName;
  std::function<uint32_t()> call;
  uint32_t ulExpected;
};

// Runs against the application "codes": byte limit 16, count 2, module 1 registered.
const CodeCase kCodeCases[] = {
    {"InitNullName", [] { return PLAX_MSG_Init(nullptr, 16, 2); }, PLAX_MSG_ERR_NULL_PTR},
    {"InitEmptyName", [] { return PLAX_MSG_Init("", 16, 2); }, PLAX_MSG_ERR_NAME},
    {"InitTwelveChars", [] { return PLAX_MSG_Init("abcdefghijkl", 16, 2); }, PLAX_MSG_ERR_NAME},
    {"InitZeroLimit", [] { return PLAX_MSG_Init("zero", 0, 2); }, PLAX_MSG_ERR_PARAM},
    {"InitZeroCount", [] { return PLAX_MSG_Init("zero", 16, 0); }, PLAX_MSG_ERR_PARAM},
    {"InitPastAppLimit",
     [] {
       uint32_t ulRet = PLAX_MSG_OK;
       uint32_t ulMade = 0;
       for (; ulMade <= PLAX_MSG_MAX_APPS && ulRet == PLAX_MSG_OK; ++ulMade) {
         ulRet = PLAX_MSG_Init(("lim" + std::to_string(ulMade)).c_str(), 16, 2);
       }
       for (uint32_t i = 0; i < ulMade; ++i)
         (void)PLAX_MSG_DestroyByName(("lim" + std::to_string(i)).c_str());
       return ulRet;
     },
     PLAX_MSG_ERR_TOO_MANY_APPS},
    {"DestroyNull", [] { return PLAX_MSG_DestroyByName(nullptr); }, PLAX_MSG_ERR_NULL_PTR},
    {"DestroyUnknown", [] { return PLAX_MSG_DestroyByName("nobody"); }, PLAX_MSG_ERR_NO_APP},
    {"RegisterNullHandler", [] { return PLAX_MSG_RegisterMIDByName("codes", 2, nullptr); },
     PLAX_MSG_ERR_NULL_PTR},
    {"RegisterIdTooBig", [] { return PLAX_MSG_RegisterMIDByName("codes", 0x10000, RecordHandler); },
     PLAX_MSG_ERR_MODULE_ID},
    {"RegisterUnknownApp", [] { return PLAX_MSG_RegisterMIDByName("nobody", 1, RecordHandler); },
     PLAX_MSG_ERR_NO_APP},
    {"RegisterSameIdReplaces", [] { return PLAX_MSG_RegisterMIDByName("codes", 1, OtherHandler); },
     PLAX_MSG_OK},
    {"UnRegNotRegistered", [] { return PLAX_MSG_UnRegMIDByName("codes", 7); },
     PLAX_MSG_ERR_NOT_REG},
    {"UnRegUnknownApp", [] { return PLAX_MSG_UnRegMIDByName("nobody", 1); }, PLAX_MSG_ERR_NO_APP},
    {"UnRegIdTooBig", [] { return PLAX_MSG_UnRegMIDByName("codes", 0x10000); },
     PLAX_MSG_ERR_MODULE_ID},
    {"AsynSendUnknownApp", [] { return PLAX_MSG_AsynSend("a", 1, "codes", 0, "nobody", 1, 0); },
     PLAX_MSG_ERR_NO_APP},
    {"AsynSendNullWithLength",
     [] { return PLAX_MSG_AsynSend(nullptr, 1, "codes", 0, "codes", 1, 0); },
     PLAX_MSG_ERR_NULL_PTR},
    {"AsynSendNullEmptyPayload",
     [] { return PLAX_MSG_AsynSend(nullptr, 0, "codes", 0, "codes", 1, 0); }, PLAX_MSG_OK},
    {"AsynSendPriorityFive", [] { return PLAX_MSG_AsynSend("a", 1, "codes", 0, "codes", 1, 5); },
     PLAX_MSG_ERR_PRIORITY},
    {"AsynSendModuleTooBig",
     [] { return PLAX_MSG_AsynSend("a", 1, "codes", 0, "codes", 0x10000, 0); },
     PLAX_MSG_ERR_MODULE_ID},
    {"AsynSendBadSenderName",
     [] { return PLAX_MSG_AsynSend("a", 1, "abcdefghijkl", 0, "codes", 1, 0); }, PLAX_MSG_ERR_NAME},
    {"AsynSendAtByteLimit",
     [] { return PLAX_MSG_AsynSend("0123456789abcdef", 16, "codes", 0, "codes", 1, 0); },
     PLAX_MSG_OK},
    {"AsynSendOverByteLimit",
     [] { return PLAX_MSG_AsynSend("0123456789abcdefg", 17, "codes", 0, "codes", 1, 0); },
     PLAX_MSG_ERR_TOO_LONG},
    {"AsynSendThirdIsFull",
     [] {
       (void)PLAX_MSG_AsynSend("a", 1, "codes", 0, "codes", 1, 0);
       (void)PLAX_MSG_AsynSend("b", 1, "codes", 0, "codes", 1, 4);
       return PLAX_MSG_AsynSend("c", 1, "codes", 0, "codes", 1, 2);
     },
     PLAX_MSG_ERR_QUEUE_FULL},
    {"DispatchEmptyMode1", [] { return PLAX_MSG_GetAndDispatchByName("codes", 1); },
     PLAX_MSG_ERR_QUEUE_EMPTY},
    {"DispatchNull", [] { return PLAX_MSG_GetAndDispatchByName(nullptr, 1); },
     PLAX_MSG_ERR_NULL_PTR},
    {"DispatchMode2", [] { return PLAX_MSG_GetAndDispatchByName("codes", 2); }, PLAX_MSG_ERR_PARAM},
    {"DispatchUnknownApp", [] { return PLAX_MSG_GetAndDispatchByName("nobody", 1); },
     PLAX_MSG_ERR_NO_APP},
    {"SynSendNullOut", [] { return PLAX_MSG_SynSend("a", 1, "x", 0, "codes", 1, 10, nullptr); },
     PLAX_MSG_ERR_NULL_PTR},
    {"SynSendZeroTimeOut",
     [] {
       tagMSG_S_Block *pResp = nullptr;
       return PLAX_MSG_SynSend("a", 1, "x", 0, "codes", 1, 0, &pResp);
     },
     PLAX_MSG_ERR_PARAM},
    {"SynSendTimesOut",
     [] {
       tagMSG_S_Block *pResp = nullptr;
       return PLAX_MSG_SynSend("a", 1, "x", 0, "codes", 1, 30, &pResp);
     },
     PLAX_MSG_ERR_TIMEOUT},
    {"SendRespNull", [] { return PLAX_MSG_SendResp(nullptr, nullptr, 0, 0); },
     PLAX_MSG_ERR_NULL_PTR},
    {"SendRespNotARequest",
     [] {
       tagMSG_S_Block stBlock{};
       return PLAX_MSG_SendResp(&stBlock, nullptr, 0, 0);
     },
     PLAX_MSG_ERR_ANSWERED},
    {"SynRespFreeNull", [] { return PLAX_MSG_SynRespFree(nullptr); }, PLAX_MSG_ERR_NULL_PTR},
    {"SeventeenthModule",
     [] {
       for (uint32_t ulId = 100; ulId < 115; ++ulId) {
         if (PLAX_MSG_RegisterMIDByName("codes", ulId, RecordHandler) != PLAX_MSG_OK) return 0u;
       }
       return PLAX_MSG_RegisterMIDByName("codes", 115, RecordHandler);
     },
     PLAX_MSG_ERR_NO_SLOT},
};

class MsgBusCodes : public MsgBus, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(MsgBusCodes, ReturnsDocumentedCode) {
  MakeApp("codes", 16, 2);
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("codes", 1, RecordHandler), PLAX_MSG_OK);
  EXPECT_EQ(GetParam().call(), GetParam().ulExpected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MsgBusCodes, ::testing::ValuesIn(kCodeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

// ---- Ordering and integrity -----------------------------------------------------------------

// Payload of message iSeq of producer iProducer: a 12-byte head, then bytes derived from both.
std::vector<uint8_t> MakePayload(uint32_t uiProducer, uint32_t uiSeq, uint32_t uiLen) {
  std::vector<uint8_t> v(uiLen);
  for (uint32_t i = 0; i < uiLen; ++i)
    v[i] = static_cast<uint8_t>(uiProducer * 31 + uiSeq * 7 + i);
  if (uiLen >= 12) {
    std::memcpy(v.data(), &uiProducer, 4);
    std::memcpy(v.data() + 4, &uiSeq, 4);
    std::memcpy(v.data() + 8, &uiLen, 4);
  }
  return v;
}

TEST_F(MsgBus, ManyProducersDeliverEveryMessageIntactAndInOrder) {
  // Sizes from an empty payload up to the media task's largest envelope (10240), across the
  // 4096-byte fragment boundaries. Each producer posts to a module of its own, so even the
  // empty messages can be told apart and checked in their place.
  const uint32_t kSizes[] = {0, 12, 100, 4095, 4096, 4097, 5120, 8192, 8193, 10240};
  constexpr uint32_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);
  constexpr uint32_t kProducers = 4;
  constexpr uint32_t kPerProducer = 300;
  constexpr uint32_t kFirstModule = 3;
  MakeApp("many", 0x10000, 1024);
  for (uint32_t p = 0; p < kProducers; ++p) {
    ASSERT_EQ(PLAX_MSG_RegisterMIDByName("many", kFirstModule + p, RecordHandler), PLAX_MSG_OK);
  }

  std::atomic<bool> bFailed{false};
  std::vector<std::thread> producers;
  for (uint32_t p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, &kSizes, &bFailed] {
      for (uint32_t s = 0; s < kPerProducer && !bFailed; ++s) {
        const std::vector<uint8_t> v = MakePayload(p, s, kSizes[(p + s) % kSizeCount]);
        uint32_t ulRet = PLAX_MSG_OK;
        for (int iTry = 0; iTry < 20000; ++iTry) {  // the dispatcher drains a full queue
          ulRet = PLAX_MSG_AsynSend(v.data(), static_cast<uint32_t>(v.size()), "prod", 0, "many",
                                    kFirstModule + p, 2);
          if (ulRet != PLAX_MSG_ERR_QUEUE_FULL) break;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (ulRet != PLAX_MSG_OK) bFailed = true;
      }
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (g_seen.Count() < kProducers * kPerProducer && !bFailed &&
         std::chrono::steady_clock::now() < deadline) {
    const uint32_t ulRet = PLAX_MSG_GetAndDispatchByName("many", 0);
    ASSERT_TRUE(ulRet == PLAX_MSG_OK || ulRet == PLAX_MSG_ERR_QUEUE_EMPTY) << std::hex << ulRet;
  }
  for (auto &t : producers)
    t.join();
  ASSERT_FALSE(bFailed);
  ASSERT_EQ(g_seen.Count(), kProducers * kPerProducer);

  // Each producer's messages arrive in posting order, every one whole and of its own size.
  std::vector<uint32_t> next(kProducers, 0);
  for (size_t i = 0; i < g_seen.payloads.size(); ++i) {
    const uint32_t ulModule = g_seen.modules[i];
    ASSERT_GE(ulModule, kFirstModule);
    const uint32_t p = ulModule - kFirstModule;
    ASSERT_LT(p, kProducers);
    const uint32_t s = next[p]++;
    ASSERT_LT(s, kPerProducer);
    // Report the first damaged or misplaced message only; a dump of every one helps nobody.
    ASSERT_TRUE(g_seen.payloads[i] == MakePayload(p, s, kSizes[(p + s) % kSizeCount]))
        << "producer " << p << " message " << s << " got " << g_seen.payloads[i].size() << " bytes";
  }
}

TEST_F(MsgBus, LowestPriorityTypeFirstAndPostingOrderWithin) {
  MakeApp("prio");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("prio", 0, RecordHandler), PLAX_MSG_OK);
  const struct {
    uint8_t ucTag;
    uint32_t ulPrio;
  } kPosts[] = {{'a', 4}, {'b', 0}, {'c', 3}, {'d', 0}, {'e', 4}, {'f', 2}};
  for (const auto &post : kPosts) {
    ASSERT_EQ(PLAX_MSG_AsynSend(&post.ucTag, 1, "prio", 0, "prio", 0, post.ulPrio), PLAX_MSG_OK);
  }
  while (PLAX_MSG_GetAndDispatchByName("prio", 1) == PLAX_MSG_OK) {
  }
  std::string order;
  for (const auto &v : g_seen.payloads)
    order += static_cast<char>(v.at(0));
  EXPECT_EQ(order, "bdfcae");
  // The priority type travels in the flags.
  EXPECT_EQ((g_seen.flags[0] >> PLAX_MSG_FLAG_PRIO_SHIFT) & 0xFF, 0u);
  EXPECT_EQ((g_seen.flags[5] >> PLAX_MSG_FLAG_PRIO_SHIFT) & 0xFF, 4u);
}

TEST_F(MsgBus, BlockHeaderCarriesNamesModuleAndLength) {
  MakeApp("hdr");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName(
                "hdr", 9,
                [](tagMSG_S_Block *pstBlock) {
                  EXPECT_STREQ(pstBlock->acSrcApp, "sender");
                  EXPECT_STREQ(pstBlock->acDstApp, "hdr");
                  EXPECT_EQ(pstBlock->ulDstModule, 9u);
                  EXPECT_EQ(pstBlock->ulLength, 5u);
                  EXPECT_NE(pstBlock->ulSrcThread, 0u);
                  EXPECT_EQ(std::memcmp(PLAX_MSG_Payload(pstBlock), "hello", 5), 0);
                  Record(pstBlock);
                }),
            PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_AsynSend("hello", 5, "sender", 1, "hdr", 9, 3), PLAX_MSG_OK);
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("hdr", 1), PLAX_MSG_OK);
  EXPECT_EQ(g_seen.Count(), 1u);
}

TEST_F(MsgBus, UnknownModuleGoesToFirstRegisteredHandler) {
  MakeApp("route");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("route", 5, RecordHandler), PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("route", 2, OtherHandler), PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_AsynSend("x", 1, "route", 0, "route", 77, 0), PLAX_MSG_OK);
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("route", 1), PLAX_MSG_OK);
  ASSERT_EQ(g_seen.Count(), 1u);
  EXPECT_EQ(g_seen.modules[0], 77u);

  // With every handler removed the message is dropped and reported.
  ASSERT_EQ(PLAX_MSG_UnRegMIDByName("route", 5), PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_UnRegMIDByName("route", 2), PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_AsynSend("y", 1, "route", 0, "route", 5, 0), PLAX_MSG_OK);
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("route", 1), PLAX_MSG_ERR_NO_HANDLER);
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("route", 1), PLAX_MSG_ERR_QUEUE_EMPTY);
}

// ---- Synchronous sends ----------------------------------------------------------------------

TEST_F(MsgBus, SynSendGetsTheDispatchersAnswer) {
  MakeApp("server");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("server", 2, EchoHandler), PLAX_MSG_OK);
  std::atomic<bool> bStop{false};
  std::thread dispatcher([&bStop] {
    while (!bStop)
      (void)PLAX_MSG_GetAndDispatchByName("server", 0);
  });
  // A request over the fragment size comes back whole.
  std::vector<uint8_t> request(6000);
  for (size_t i = 0; i < request.size(); ++i)
    request[i] = static_cast<uint8_t>(i * 13);
  tagMSG_S_Block *pResp = nullptr;
  const uint32_t ulRet = PLAX_MSG_SynSend(request.data(), static_cast<uint32_t>(request.size()),
                                          "client", 0, "server", 2, 5000, &pResp);
  bStop = true;
  (void)PLAX_MSG_AsynSend(nullptr, 0, "client", 0, "server", 2, 0);  // wakes the dispatcher
  dispatcher.join();

  ASSERT_EQ(ulRet, PLAX_MSG_OK);
  ASSERT_NE(pResp, nullptr);
  EXPECT_TRUE(pResp->ulFlags & PLAX_MSG_FLAG_RESPONSE);
  EXPECT_EQ((pResp->ulFlags >> PLAX_MSG_FLAG_REPLY_SHIFT) & 0xFF, 2u);
  EXPECT_STREQ(pResp->acSrcApp, "server");
  EXPECT_STREQ(pResp->acDstApp, "client");
  std::vector<uint8_t> expected(request.rbegin(), request.rend());
  ASSERT_EQ(pResp->ulLength, expected.size());
  EXPECT_EQ(std::memcmp(PLAX_MSG_Payload(pResp), expected.data(), expected.size()), 0);
  EXPECT_EQ(g_secondAnswer.load(), PLAX_MSG_ERR_ANSWERED);
  EXPECT_TRUE(g_seen.flags.at(0) & PLAX_MSG_FLAG_SYN_REQ);
  EXPECT_EQ(PLAX_MSG_SynRespFree(pResp), PLAX_MSG_OK);
}

TEST_F(MsgBus, SynSendToItselfRunsTheHandlerOnTheCallingThread) {
  MakeApp("self");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("self", 2, EchoHandler), PLAX_MSG_OK);
  tagMSG_S_Block *pResp = nullptr;
  // Nobody dispatches "self": only a direct call can answer.
  ASSERT_EQ(PLAX_MSG_SynSend("abc", 3, "self", 0, "self", 2, 6000, &pResp), PLAX_MSG_OK);
  ASSERT_NE(pResp, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(PLAX_MSG_Payload(pResp)), pResp->ulLength), "cba");
  ASSERT_EQ(g_seen.threads.size(), 1u);
  EXPECT_EQ(g_seen.threads[0], std::this_thread::get_id());
  EXPECT_EQ(PLAX_MSG_SynRespFree(pResp), PLAX_MSG_OK);
}

TEST_F(MsgBus, SynSendFromTheDispatchingThreadRunsDirectly) {
  MakeApp("disp");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("disp", 1, RecordHandler), PLAX_MSG_OK);
  // This thread becomes the queue's dispatcher; a request from it must not wait for itself.
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("disp", 1), PLAX_MSG_ERR_QUEUE_EMPTY);
  tagMSG_S_Block *pResp = nullptr;
  ASSERT_EQ(PLAX_MSG_SynSend("q", 1, "other", 0, "disp", 1, 6000, &pResp), PLAX_MSG_OK);
  // The handler did not answer: the bus answered with an empty response.
  ASSERT_NE(pResp, nullptr);
  EXPECT_EQ(pResp->ulLength, 0u);
  EXPECT_TRUE(pResp->ulFlags & PLAX_MSG_FLAG_RESPONSE);
  ASSERT_EQ(g_seen.threads.size(), 1u);
  EXPECT_EQ(g_seen.threads[0], std::this_thread::get_id());
  EXPECT_EQ(PLAX_MSG_SynRespFree(pResp), PLAX_MSG_OK);
}

TEST_F(MsgBus, TimedOutRequestIsAnsweredLaterWithoutHarm) {
  MakeApp("slow");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("slow", 1, LateEchoHandler), PLAX_MSG_OK);
  tagMSG_S_Block *pResp = reinterpret_cast<tagMSG_S_Block *>(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PLAX_MSG_SynSend("r", 1, "client", 0, "slow", 1, 50, &pResp), PLAX_MSG_ERR_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_EQ(pResp, nullptr);
  // The request is still queued; answering it now drops the answer quietly.
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("slow", 1), PLAX_MSG_OK);
  EXPECT_EQ(g_lateAnswer.load(), PLAX_MSG_OK);
}

TEST_F(MsgBus, SynSendToQueueWithoutHandlerFailsAtOnce) {
  MakeApp("bare");
  std::thread dispatcher([] {
    for (int i = 0; i < 50; ++i) {
      if (PLAX_MSG_GetAndDispatchByName("bare", 0) == PLAX_MSG_ERR_NO_HANDLER) return;
    }
  });
  tagMSG_S_Block *pResp = nullptr;
  EXPECT_EQ(PLAX_MSG_SynSend("r", 1, "client", 0, "bare", 1, 10000, &pResp),
            PLAX_MSG_ERR_NO_HANDLER);
  dispatcher.join();
  EXPECT_EQ(pResp, nullptr);
}

// ---- Lifetime -------------------------------------------------------------------------------

TEST_F(MsgBus, ApplicationIsReferenceCounted) {
  MakeApp("counted");
  ASSERT_EQ(PLAX_MSG_Init("counted", 1, 1), PLAX_MSG_OK);  // a second reference
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("counted", 0, RecordHandler), PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_DestroyByName("counted"), PLAX_MSG_OK);
  // Still there, with its first limits (a 2-byte payload passes the byte limit of 0x10000).
  EXPECT_EQ(PLAX_MSG_AsynSend("ab", 2, "x", 0, "counted", 0, 0), PLAX_MSG_OK);
  ASSERT_EQ(PLAX_MSG_DestroyByName("counted"), PLAX_MSG_OK);
  EXPECT_EQ(PLAX_MSG_AsynSend("ab", 2, "x", 0, "counted", 0, 0), PLAX_MSG_ERR_NO_APP);
  EXPECT_EQ(PLAX_MSG_DestroyByName("counted"), PLAX_MSG_ERR_NO_APP);
  // A new application of the same name starts empty.
  MakeApp("counted");
  EXPECT_EQ(PLAX_MSG_GetAndDispatchByName("counted", 1), PLAX_MSG_ERR_QUEUE_EMPTY);
}

TEST_F(MsgBus, BlockingDispatchWakesForAPostAndForDeletion) {
  MakeApp("wake");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("wake", 0, RecordHandler), PLAX_MSG_OK);
  std::atomic<uint32_t> ulFirst{0}, ulSecond{0};
  std::thread dispatcher([&] {
    ulFirst = PLAX_MSG_GetAndDispatchByName("wake", 0);
    uint32_t ulRet = PLAX_MSG_ERR_QUEUE_EMPTY;
    for (int i = 0; i < 30 && ulRet == PLAX_MSG_ERR_QUEUE_EMPTY; ++i) {
      ulRet = PLAX_MSG_GetAndDispatchByName("wake", 0);
    }
    ulSecond = ulRet;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(PLAX_MSG_AsynSend("m", 1, "x", 0, "wake", 0, 0), PLAX_MSG_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(PLAX_MSG_DestroyByName("wake"), PLAX_MSG_OK);
  dispatcher.join();
  EXPECT_EQ(ulFirst.load(), PLAX_MSG_OK);
  EXPECT_EQ(ulSecond.load(), PLAX_MSG_ERR_NO_APP);
}

TEST_F(MsgBus, DeletingAQueueReleasesAWaitingSynchronousSender) {
  MakeApp("gone");
  ASSERT_EQ(PLAX_MSG_RegisterMIDByName("gone", 0, RecordHandler), PLAX_MSG_OK);
  std::atomic<uint32_t> ulRet{0};
  std::thread sender([&ulRet] {
    tagMSG_S_Block *pResp = nullptr;
    ulRet = PLAX_MSG_SynSend("r", 1, "client", 0, "gone", 0, 10000, &pResp);
  });
  // Delete the queue under the waiting request (were the sender late, it finds no queue:
  // the same code).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(PLAX_MSG_DestroyByName("gone"), PLAX_MSG_OK);
  sender.join();
  EXPECT_EQ(ulRet.load(), PLAX_MSG_ERR_NO_APP);
  EXPECT_EQ(g_seen.Count(), 0u);
}

TEST(MsgBusLoop, RunsUntilStoppedAndRefusesASecondLoop) {
  ASSERT_EQ(PLAX_MSGP_IsRuning(), 0u);
  std::atomic<uint32_t> ulRet{0xFFFFFFFFu};
  std::thread loop([&ulRet] { ulRet = PLAX_MSGP_Main(); });
  for (int i = 0; i < 500 && PLAX_MSGP_IsRuning() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(PLAX_MSGP_IsRuning(), 1u);
  EXPECT_EQ(PLAX_MSGP_Main(), PLAX_MSG_ERR_RUNNING);  // the first loop goes on
  EXPECT_EQ(PLAX_MSGP_IsRuning(), 1u);
  EXPECT_EQ(PLAX_MSGP_Stop(), PLAX_MSG_OK);
  loop.join();
  EXPECT_EQ(ulRet.load(), PLAX_MSG_OK);
  EXPECT_EQ(PLAX_MSGP_IsRuning(), 0u);
}

}  // namespace
