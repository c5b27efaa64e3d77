// The message bus: the application table, queues of fragmented messages, dispatch and the
// synchronous request/response handshake.
#include "common/msg/plax_msg.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <openssl/crypto.h>

#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

namespace lumora {
namespace common {
namespace {

constexpr uint32_t kPrioCount = PLAX_MSG_PRIO_MAX + 1;
constexpr uint32_t kLoopSleepMs = 20;  // the system loop's check of its stop flag
constexpr uint32_t kMaxRespLength = 0x7FFFFFFFu;

static_assert(sizeof(tagMSG_S_Block) == PLAX_MSG_HEADER_SIZE, "the block header is 40 bytes");
static_assert(offsetof(tagMSG_S_Block, ulDstModule) == 32, "module id at byte 32");
static_assert(offsetof(tagMSG_S_Block, ulLength) == 36, "payload length at byte 36");

// The requester's side of one synchronous send, shared with whoever answers it.
struct SyncCall {
  SyncCall() : iSemInit(PLAX_SemInit(&stDone, 0, 0)) {}
  ~SyncCall() {
    if (iSemInit == 0) (void)PLAX_SemDestroy(&stDone);
    (void)PLAX_MemFree(pstResp);
  }
  SyncCall(const SyncCall &) = delete;
  SyncCall &operator=(const SyncCall &) = delete;

  PlaxMutex mutex;                    // guards the four fields below
  bool bDone = false;                 // answered, or failed; only the first completion counts
  bool bAbandoned = false;            // the requester stopped waiting; a late answer is dropped
  uint32_t ulStatus = 0;              // what PLAX_MSG_SynSend returns
  tagMSG_S_Block *pstResp = nullptr;  // owned here until the requester takes it
  PLAX_SEM_S stDone;                  // posted once on completion
  const int iSemInit;
};

// Completes a call once. Takes ownership of pstResp. False when it was completed already.
bool Complete(SyncCall *pCall, uint32_t ulStatus, tagMSG_S_Block *pstResp) {
  {
    PlaxScopedLock lock(pCall->mutex.Get());
    if (pCall->bDone) {
      (void)PLAX_MemFree(pstResp);
      return false;
    }
    pCall->bDone = true;
    if (pCall->bAbandoned) {
      (void)PLAX_MemFree(pstResp);
    } else {
      pCall->ulStatus = ulStatus;
      pCall->pstResp = pstResp;
    }
  }
  (void)PLAX_SemPost(&pCall->stDone);
  return true;
}

// Payload memory that is wiped before it is freed: messages carry passwords and keys.
class WipedBytes {
 public:
  WipedBytes() = default;
  WipedBytes(void *pBytes, size_t uiSize) : m_pBytes(pBytes), m_uiSize(uiSize) {}
  WipedBytes(WipedBytes &&other) noexcept
      : m_pBytes(std::exchange(other.m_pBytes, nullptr)), m_uiSize(other.m_uiSize) {}
  WipedBytes &operator=(WipedBytes &&other) noexcept {
    if (this != &other) {
      Reset();
      m_pBytes = std::exchange(other.m_pBytes, nullptr);
      m_uiSize = other.m_uiSize;
    }
    return *this;
  }
  WipedBytes(const WipedBytes &) = delete;
  WipedBytes &operator=(const WipedBytes &) = delete;
  ~WipedBytes() { Reset(); }

  uint8_t *get() const { return static_cast<uint8_t *>(m_pBytes); }
  explicit operator bool() const { return m_pBytes != nullptr; }
  void Reset() {
    if (m_pBytes == nullptr) return;
    OPENSSL_cleanse(m_pBytes, m_uiSize);
    (void)PLAX_MemFree(m_pBytes);
    m_pBytes = nullptr;
  }

 private:
  void *m_pBytes = nullptr;
  size_t m_uiSize = 0;
};

// A reassembled block, wiped and freed when it goes out of scope.
WipedBytes OwnBlock(tagMSG_S_Block *pstBlock) {
  if (pstBlock == nullptr) return WipedBytes();
  return WipedBytes(pstBlock, PLAX_MSG_HEADER_SIZE + static_cast<size_t>(pstBlock->ulLength));
}

// A queued message: its header and its payload in pieces of at most PLAX_MSG_FRAGMENT_SIZE.
struct Message {
  tagMSG_S_Block stHeader{};
  std::vector<WipedBytes> fragments;
  std::shared_ptr<SyncCall> sync;  // set for a synchronous request
};

struct HandlerSlot {
  bool bUsed = false;
  uint32_t ulModule = 0;
  PLAX_MSG_ProcFunc pfnProc = nullptr;
  uint64_t ulOrder = 0;  // registration order; the lowest takes messages of unknown modules
};

// One application. Posting threads, dispatching threads and the table functions all use it.
struct App {
  App(const char *pcName, uint32_t ulBytes, uint32_t ulMaxCount)
      : ulByteLimit(ulBytes), ulCount(ulMaxCount), iSemInit(PLAX_SemInit(&stPosted, 0, 0)) {
    (void)strcpy_s(acName, sizeof(acName), pcName);
  }
  ~App() {
    if (iSemInit == 0) (void)PLAX_SemDestroy(&stPosted);
  }
  App(const App &) = delete;
  App &operator=(const App &) = delete;

  char acName[PLAX_MSG_APP_NAME_LEN] = {};
  const uint32_t ulByteLimit;
  const uint32_t ulCount;

  PlaxMutex mutex;  // guards every field below up to stPosted
  uint32_t ulRefs = 1;
  bool bDeleted = false;
  std::deque<Message> queues[kPrioCount];
  uint32_t ulPending = 0;
  HandlerSlot slots[PLAX_MSG_MAX_MODULES];
  uint64_t ulNextOrder = 0;
  bool bHasDispatcher = false;
  PLAX_THREAD_T dispatcher{};  // the thread that last dispatched this queue

  PLAX_SEM_S stPosted;  // posted once per queued message (and on deletion) for blocking waits
  const int iSemInit;
};

// Lock order: the bus's mutex, then an application's; a SyncCall's mutex is taken alone.
struct Bus {
  PlaxMutex mutex;  // guards the two maps
  std::map<std::string, std::shared_ptr<App>> apps;
  // The synchronous requests whose handler is running, by the block it was given.
  std::map<const tagMSG_S_Block *, std::shared_ptr<SyncCall>> active;

  std::atomic<bool> bLoopRunning{false};  // read without the lock
  std::atomic<bool> bStopLoop{false};
};

Bus &TheBus() {
  static Bus *pBus = new Bus();  // never destroyed: queues may be used until the process ends
  return *pBus;
}

uint32_t CheckName(const char *pcName) {
  if (pcName == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  const size_t uiLen = strnlen(pcName, PLAX_MSG_APP_NAME_LEN);
  if (uiLen == 0 || uiLen >= PLAX_MSG_APP_NAME_LEN) return PLAX_MSG_ERR_NAME;
  return PLAX_MSG_OK;
}

std::shared_ptr<App> FindApp(const char *pcName) {
  Bus &bus = TheBus();
  PlaxScopedLock lock(bus.mutex.Get());
  auto it = bus.apps.find(pcName);
  return it == bus.apps.end() ? nullptr : it->second;
}

PLAX_MSG_ProcFunc HandlerForLocked(const App &app, uint32_t ulModule) {
  const HandlerSlot *pFirst = nullptr;
  for (const HandlerSlot &slot : app.slots) {
    if (!slot.bUsed) continue;
    if (slot.ulModule == ulModule) return slot.pfnProc;
    if (pFirst == nullptr || slot.ulOrder < pFirst->ulOrder) pFirst = &slot;
  }
  return pFirst != nullptr ? pFirst->pfnProc : nullptr;
}

void FillHeader(tagMSG_S_Block *pstBlock, uint32_t ulFlags, const char *pcSrc, const char *pcDst,
                uint32_t ulModule, uint32_t ulLength) {
  std::memset(pstBlock, 0, sizeof(*pstBlock));
  pstBlock->ulFlags = ulFlags;
  (void)strcpy_s(pstBlock->acSrcApp, sizeof(pstBlock->acSrcApp), pcSrc);
  pstBlock->ulSrcThread = PLAX_GetThreadId();
  (void)strcpy_s(pstBlock->acDstApp, sizeof(pstBlock->acDstApp), pcDst);
  pstBlock->ulDstModule = ulModule;
  pstBlock->ulLength = ulLength;
}

// One allocation for the header and room for its payload, the header copied in. Null when
// memory runs out.
tagMSG_S_Block *AllocBlock(const tagMSG_S_Block &stHeader) {
  const size_t uiTotal = PLAX_MSG_HEADER_SIZE + static_cast<size_t>(stHeader.ulLength);
  if (uiTotal > 0xFFFFFFFFu) return nullptr;
  auto *pstBlock = static_cast<tagMSG_S_Block *>(PLAX_MemMalloc(static_cast<uint32_t>(uiTotal)));
  if (pstBlock != nullptr) *pstBlock = stHeader;
  return pstBlock;
}

// A block with its payload in one allocation. Null when memory runs out.
tagMSG_S_Block *NewBlock(const tagMSG_S_Block &stHeader, const void *pData) {
  tagMSG_S_Block *pstBlock = AllocBlock(stHeader);
  if (pstBlock == nullptr) return nullptr;
  if (stHeader.ulLength > 0) {
    (void)memcpy_s(PLAX_MSG_Payload(pstBlock), stHeader.ulLength, pData, stHeader.ulLength);
  }
  return pstBlock;
}

// The response to pstRequest, from its target back to its sender.
tagMSG_S_Block *NewResponse(const tagMSG_S_Block &stRequest, const void *pData, uint32_t ulLength,
                            uint32_t ulReplyType) {
  tagMSG_S_Block stHeader;
  const uint32_t ulFlags =
      PLAX_MSG_FLAG_RESPONSE | ((ulReplyType & 0xFFu) << PLAX_MSG_FLAG_REPLY_SHIFT);
  FillHeader(&stHeader, ulFlags, stRequest.acDstApp, stRequest.acSrcApp, 0, ulLength);
  return NewBlock(stHeader, pData);
}

// Runs a handler on this thread. A synchronous request is registered while the handler runs so
// that PLAX_MSG_SendResp can find it, and answered with an empty response if it did not answer.
void RunHandler(PLAX_MSG_ProcFunc pfnProc, tagMSG_S_Block *pstBlock,
                const std::shared_ptr<SyncCall> &call) {
  Bus &bus = TheBus();
  bool bRegistered = false;
  if (call) {
    PlaxScopedLock lock(bus.mutex.Get());
    try {
      bus.active[pstBlock] = call;
      bRegistered = true;
    } catch (const std::bad_alloc &) {
      // The handler cannot answer with a payload; the automatic answer below still goes out.
    }
  }
  try {
    pfnProc(pstBlock);
  } catch (...) {
    // A handler's exception must not unwind through the bus; the request is still answered.
  }
  if (!call) return;
  if (bRegistered) {
    PlaxScopedLock lock(bus.mutex.Get());
    bus.active.erase(pstBlock);
  }
  bool bDone = false;
  {
    PlaxScopedLock lock(call->mutex.Get());
    bDone = call->bDone;
  }
  if (bDone) return;
  tagMSG_S_Block *pstResp = NewResponse(*pstBlock, nullptr, 0, 0);
  (void)Complete(call.get(), pstResp != nullptr ? PLAX_MSG_OK : PLAX_MSG_ERR_NO_MEMORY, pstResp);
}

uint32_t CheckSend(const void *pData, uint32_t ulLength, const char *pcFromApp,
                   uint32_t ulFromModule, const char *pcToApp, uint32_t ulToModule) {
  if (pData == nullptr && ulLength != 0) return PLAX_MSG_ERR_NULL_PTR;
  uint32_t ulRet = CheckName(pcFromApp);
  if (ulRet != PLAX_MSG_OK) return ulRet;
  ulRet = CheckName(pcToApp);
  if (ulRet != PLAX_MSG_OK) return ulRet;
  if (ulFromModule > PLAX_MSG_MAX_MODULE_ID || ulToModule > PLAX_MSG_MAX_MODULE_ID) {
    return PLAX_MSG_ERR_MODULE_ID;
  }
  return PLAX_MSG_OK;
}

// Copies the payload into fragments and queues the message.
uint32_t Post(App *pApp, const void *pData, uint32_t ulLength, const char *pcFromApp,
              uint32_t ulToModule, uint32_t ulPriority, std::shared_ptr<SyncCall> call) {
  if (ulLength > pApp->ulByteLimit) return PLAX_MSG_ERR_TOO_LONG;
  Message msg;
  const uint32_t ulFlags =
      (call ? PLAX_MSG_FLAG_SYN_REQ : 0u) | (ulPriority << PLAX_MSG_FLAG_PRIO_SHIFT);
  FillHeader(&msg.stHeader, ulFlags, pcFromApp, pApp->acName, ulToModule, ulLength);
  msg.sync = std::move(call);
  const uint8_t *pucSrc = static_cast<const uint8_t *>(pData);
  msg.fragments.reserve((ulLength + PLAX_MSG_FRAGMENT_SIZE - 1) / PLAX_MSG_FRAGMENT_SIZE);
  for (uint32_t ulDone = 0; ulDone < ulLength;) {
    const uint32_t ulPiece = std::min(ulLength - ulDone, PLAX_MSG_FRAGMENT_SIZE);
    WipedBytes piece(PLAX_MemMalloc(ulPiece), ulPiece);
    if (!piece) return PLAX_MSG_ERR_NO_MEMORY;
    (void)memcpy_s(piece.get(), ulPiece, pucSrc + ulDone, ulPiece);
    msg.fragments.push_back(std::move(piece));
    ulDone += ulPiece;
  }
  {
    PlaxScopedLock lock(pApp->mutex.Get());
    if (pApp->bDeleted) return PLAX_MSG_ERR_NO_APP;
    if (pApp->ulPending >= pApp->ulCount) return PLAX_MSG_ERR_QUEUE_FULL;
    pApp->queues[ulPriority].push_back(std::move(msg));
    ++pApp->ulPending;
  }
  (void)PLAX_SemPost(&pApp->stPosted);
  return PLAX_MSG_OK;
}

// Joins the fragments of a message behind its header. Null when memory runs out.
tagMSG_S_Block *Reassemble(const Message &msg) {
  tagMSG_S_Block *pstBlock = AllocBlock(msg.stHeader);
  if (pstBlock == nullptr) return nullptr;
  uint8_t *pucDst = PLAX_MSG_Payload(pstBlock);
  uint32_t ulDone = 0;
  for (const auto &piece : msg.fragments) {
    const uint32_t ulPiece = std::min(msg.stHeader.ulLength - ulDone, PLAX_MSG_FRAGMENT_SIZE);
    (void)memcpy_s(pucDst + ulDone, msg.stHeader.ulLength - ulDone, piece.get(), ulPiece);
    ulDone += ulPiece;
  }
  return pstBlock;
}

// Takes the next message, lowest priority type first. False when the queue is empty.
bool PopLocked(App *pApp, Message *pOut) {
  for (auto &queue : pApp->queues) {
    if (queue.empty()) continue;
    *pOut = std::move(queue.front());
    queue.pop_front();
    --pApp->ulPending;
    return true;
  }
  return false;
}

uint32_t Dispatch(const char *pcName, uint32_t ulMode) {
  std::shared_ptr<App> app = FindApp(pcName);
  if (!app) return PLAX_MSG_ERR_NO_APP;
  const uint64_t ulDeadlineUs = PLAX_GetMonoTimeUs() + PLAX_MSG_BLOCKING_WAIT_MS * 1000ull;
  Message msg;
  PLAX_MSG_ProcFunc pfnProc = nullptr;
  for (;;) {
    bool bDeleted = false;
    {
      PlaxScopedLock lock(app->mutex.Get());
      app->bHasDispatcher = true;
      app->dispatcher = PLAX_PthreadSelf();
      bDeleted = app->bDeleted;
      if (!bDeleted && PopLocked(app.get(), &msg)) {
        pfnProc = HandlerForLocked(*app, msg.stHeader.ulDstModule);
        break;
      }
    }
    if (bDeleted) {
      (void)PLAX_SemPost(&app->stPosted);  // pass the wake-up on to the next waiter
      return PLAX_MSG_ERR_NO_APP;
    }
    const uint64_t ulNowUs = PLAX_GetMonoTimeUs();
    if (ulMode == 1 || ulNowUs >= ulDeadlineUs) return PLAX_MSG_ERR_QUEUE_EMPTY;
    const uint64_t ulLeftMs = (ulDeadlineUs - ulNowUs + 999) / 1000;
    (void)PLAX_SemWaitTimeOut(&app->stPosted, static_cast<uint32_t>(ulLeftMs));
  }

  if (pfnProc == nullptr) {  // the message cannot be delivered; its sender learns why
    if (msg.sync) (void)Complete(msg.sync.get(), PLAX_MSG_ERR_NO_HANDLER, nullptr);
    return PLAX_MSG_ERR_NO_HANDLER;
  }
  WipedBytes block = OwnBlock(Reassemble(msg));
  if (!block) {
    const uint32_t ulPrio = (msg.stHeader.ulFlags >> PLAX_MSG_FLAG_PRIO_SHIFT) & 0xFFu;
    {
      PlaxScopedLock lock(app->mutex.Get());
      app->queues[ulPrio].push_front(std::move(msg));  // keep it for the next attempt
      ++app->ulPending;
    }
    (void)PLAX_SemPost(&app->stPosted);
    return PLAX_MSG_ERR_NO_MEMORY;
  }
  msg.fragments.clear();
  RunHandler(pfnProc, reinterpret_cast<tagMSG_S_Block *>(block.get()), msg.sync);
  return PLAX_MSG_OK;
}

uint32_t SynSend(const void *pData, uint32_t ulLength, const char *pcFromApp, const char *pcToApp,
                 uint32_t ulToModule, uint32_t ulTimeOutMs, tagMSG_S_Block **ppstResp) {
  std::shared_ptr<App> app = FindApp(pcToApp);
  if (!app) return PLAX_MSG_ERR_NO_APP;
  auto call = std::make_shared<SyncCall>();
  if (call->iSemInit != 0) return PLAX_MSG_ERR_FAILED;

  bool bDirect = std::strcmp(pcFromApp, pcToApp) == 0;
  PLAX_MSG_ProcFunc pfnProc = nullptr;
  {
    PlaxScopedLock lock(app->mutex.Get());
    if (app->bDeleted) return PLAX_MSG_ERR_NO_APP;
    bDirect =
        bDirect || (app->bHasDispatcher && pthread_equal(app->dispatcher, PLAX_PthreadSelf()) != 0);
    pfnProc = HandlerForLocked(*app, ulToModule);
  }

  if (bDirect) {  // waiting for our own dispatch would only run into the time-out
    if (ulLength > app->ulByteLimit) return PLAX_MSG_ERR_TOO_LONG;
    if (pfnProc == nullptr) return PLAX_MSG_ERR_NO_HANDLER;
    tagMSG_S_Block stHeader;
    FillHeader(&stHeader, PLAX_MSG_FLAG_SYN_REQ, pcFromApp, app->acName, ulToModule, ulLength);
    WipedBytes block = OwnBlock(NewBlock(stHeader, pData));
    if (!block) return PLAX_MSG_ERR_NO_MEMORY;
    RunHandler(pfnProc, reinterpret_cast<tagMSG_S_Block *>(block.get()), call);
  } else {
    const uint32_t ulRet = Post(app.get(), pData, ulLength, pcFromApp, ulToModule, 0, call);
    if (ulRet != PLAX_MSG_OK) return ulRet;
    (void)PLAX_SemWaitTimeOut(&call->stDone, ulTimeOutMs);
  }

  PlaxScopedLock lock(call->mutex.Get());
  if (!call->bDone) {
    call->bAbandoned = true;  // a late answer is dropped
    return PLAX_MSG_ERR_TIMEOUT;
  }
  if (call->ulStatus != PLAX_MSG_OK) return call->ulStatus;
  *ppstResp = call->pstResp;
  call->pstResp = nullptr;
  return PLAX_MSG_OK;
}

}  // namespace
}  // namespace common
}  // namespace lumora

using lumora::common::App;
using lumora::common::Bus;
using lumora::common::Message;
using lumora::common::TheBus;

extern "C" uint32_t PLAX_MSGP_Main(void) {
  Bus &bus = TheBus();
  bool bExpected = false;
  if (!bus.bLoopRunning.compare_exchange_strong(bExpected, true)) return PLAX_MSG_ERR_RUNNING;
  while (!bus.bStopLoop.load())
    (void)PLAX_SleepMs(lumora::common::kLoopSleepMs);
  bus.bStopLoop.store(false);
  bus.bLoopRunning.store(false);
  return PLAX_MSG_OK;
}

extern "C" uint32_t PLAX_MSGP_IsRuning(void) {
  return TheBus().bLoopRunning.load() ? 1u : 0u;
}

extern "C" uint32_t PLAX_MSGP_Stop(void) {
  Bus &bus = TheBus();
  if (bus.bLoopRunning.load()) bus.bStopLoop.store(true);
  return PLAX_MSG_OK;
}

extern "C" uint32_t PLAX_MSG_Init(const char *pcName, uint32_t ulByteLimit, uint32_t ulCount) {
  const uint32_t ulRet = lumora::common::CheckName(pcName);
  if (ulRet != PLAX_MSG_OK) return ulRet;
  if (ulByteLimit == 0 || ulCount == 0) return PLAX_MSG_ERR_PARAM;
  try {
    Bus &bus = TheBus();
    PlaxScopedLock lock(bus.mutex.Get());
    auto it = bus.apps.find(pcName);
    if (it != bus.apps.end()) {
      PlaxScopedLock appLock(it->second->mutex.Get());
      ++it->second->ulRefs;
      return PLAX_MSG_OK;
    }
    if (bus.apps.size() >= PLAX_MSG_MAX_APPS) return PLAX_MSG_ERR_TOO_MANY_APPS;
    auto app = std::make_shared<App>(pcName, ulByteLimit, ulCount);
    if (app->iSemInit != 0 || !app->mutex.IsValid()) return PLAX_MSG_ERR_FAILED;
    bus.apps.emplace(pcName, std::move(app));
    return PLAX_MSG_OK;
  } catch (const std::bad_alloc &) {
    return PLAX_MSG_ERR_NO_MEMORY;
  }
}

extern "C" uint32_t PLAX_MSG_DestroyByName(const char *pcName) {
  if (pcName == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  std::shared_ptr<App> app;
  std::deque<Message> dropped;
  {
    Bus &bus = TheBus();
    PlaxScopedLock lock(bus.mutex.Get());
    auto it = bus.apps.find(pcName);
    if (it == bus.apps.end()) return PLAX_MSG_ERR_NO_APP;
    app = it->second;
    PlaxScopedLock appLock(app->mutex.Get());
    if (--app->ulRefs > 0) return PLAX_MSG_OK;
    app->bDeleted = true;
    for (auto &queue : app->queues) {
      for (auto &msg : queue)
        dropped.push_back(std::move(msg));
      queue.clear();
    }
    app->ulPending = 0;
    bus.apps.erase(it);
  }
  for (auto &msg : dropped) {
    if (msg.sync) (void)lumora::common::Complete(msg.sync.get(), PLAX_MSG_ERR_NO_APP, nullptr);
  }
  (void)PLAX_SemPost(&app->stPosted);  // wakes a blocked dispatcher, which passes it on
  return PLAX_MSG_OK;
}

extern "C" uint32_t PLAX_MSG_RegisterMIDByName(const char *pcName, uint32_t ulModuleId,
                                               PLAX_MSG_ProcFunc pfnProc) {
  if (pcName == nullptr || pfnProc == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  if (ulModuleId > PLAX_MSG_MAX_MODULE_ID) return PLAX_MSG_ERR_MODULE_ID;
  std::shared_ptr<App> app = lumora::common::FindApp(pcName);
  if (!app) return PLAX_MSG_ERR_NO_APP;
  PlaxScopedLock lock(app->mutex.Get());
  lumora::common::HandlerSlot *pFree = nullptr;
  for (auto &slot : app->slots) {
    if (slot.bUsed && slot.ulModule == ulModuleId) {
      slot.pfnProc = pfnProc;  // re-registration replaces the handler, keeps its order
      return PLAX_MSG_OK;
    }
    if (!slot.bUsed && pFree == nullptr) pFree = &slot;
  }
  if (pFree == nullptr) return PLAX_MSG_ERR_NO_SLOT;
  pFree->bUsed = true;
  pFree->ulModule = ulModuleId;
  pFree->pfnProc = pfnProc;
  pFree->ulOrder = app->ulNextOrder++;
  return PLAX_MSG_OK;
}

extern "C" uint32_t PLAX_MSG_UnRegMIDByName(const char *pcName, uint32_t ulModuleId) {
  if (pcName == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  if (ulModuleId > PLAX_MSG_MAX_MODULE_ID) return PLAX_MSG_ERR_MODULE_ID;
  std::shared_ptr<App> app = lumora::common::FindApp(pcName);
  if (!app) return PLAX_MSG_ERR_NO_APP;
  PlaxScopedLock lock(app->mutex.Get());
  for (auto &slot : app->slots) {
    if (slot.bUsed && slot.ulModule == ulModuleId) {
      slot = lumora::common::HandlerSlot{};
      return PLAX_MSG_OK;
    }
  }
  return PLAX_MSG_ERR_NOT_REG;
}

extern "C" uint32_t PLAX_MSG_AsynSend(const void *pData, uint32_t ulLength, const char *pcFromApp,
                                      uint32_t ulFromModule, const char *pcToApp,
                                      uint32_t ulToModule, uint32_t ulPriority) {
  const uint32_t ulRet =
      lumora::common::CheckSend(pData, ulLength, pcFromApp, ulFromModule, pcToApp, ulToModule);
  if (ulRet != PLAX_MSG_OK) return ulRet;
  if (ulPriority > PLAX_MSG_PRIO_MAX) return PLAX_MSG_ERR_PRIORITY;
  try {
    std::shared_ptr<App> app = lumora::common::FindApp(pcToApp);
    if (!app) return PLAX_MSG_ERR_NO_APP;
    return lumora::common::Post(app.get(), pData, ulLength, pcFromApp, ulToModule, ulPriority,
                                nullptr);
  } catch (const std::bad_alloc &) {
    return PLAX_MSG_ERR_NO_MEMORY;
  }
}

extern "C" uint32_t PLAX_MSG_SynSend(const void *pData, uint32_t ulLength, const char *pcFromApp,
                                     uint32_t ulFromModule, const char *pcToApp,
                                     uint32_t ulToModule, uint32_t ulTimeOutMs,
                                     tagMSG_S_Block **ppstResp) {
  if (ppstResp == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  *ppstResp = nullptr;
  const uint32_t ulRet =
      lumora::common::CheckSend(pData, ulLength, pcFromApp, ulFromModule, pcToApp, ulToModule);
  if (ulRet != PLAX_MSG_OK) return ulRet;
  if (ulTimeOutMs == 0) return PLAX_MSG_ERR_PARAM;
  try {
    return lumora::common::SynSend(pData, ulLength, pcFromApp, pcToApp, ulToModule, ulTimeOutMs,
                                   ppstResp);
  } catch (const std::bad_alloc &) {
    return PLAX_MSG_ERR_NO_MEMORY;
  }
}

extern "C" uint32_t PLAX_MSG_SendResp(tagMSG_S_Block *pstRequest, const void *pData,
                                      uint32_t ulLength, uint32_t ulReplyType) {
  if (pstRequest == nullptr || (pData == nullptr && ulLength != 0)) return PLAX_MSG_ERR_NULL_PTR;
  if (ulLength > lumora::common::kMaxRespLength) return PLAX_MSG_ERR_TOO_LONG;
  std::shared_ptr<lumora::common::SyncCall> call;
  {
    Bus &bus = TheBus();
    PlaxScopedLock lock(bus.mutex.Get());
    auto it = bus.active.find(pstRequest);
    if (it == bus.active.end()) return PLAX_MSG_ERR_ANSWERED;
    call = it->second;
  }
  tagMSG_S_Block *pstResp = lumora::common::NewResponse(*pstRequest, pData, ulLength, ulReplyType);
  if (pstResp == nullptr) return PLAX_MSG_ERR_NO_MEMORY;
  return lumora::common::Complete(call.get(), PLAX_MSG_OK, pstResp) ? PLAX_MSG_OK
                                                                    : PLAX_MSG_ERR_ANSWERED;
}

extern "C" uint32_t PLAX_MSG_SynRespFree(tagMSG_S_Block *pstResp) {
  if (pstResp == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  (void)PLAX_MemFree(pstResp);
  return PLAX_MSG_OK;
}

extern "C" uint32_t PLAX_MSG_GetAndDispatchByName(const char *pcName, uint32_t ulMode) {
  if (pcName == nullptr) return PLAX_MSG_ERR_NULL_PTR;
  if (ulMode > 1) return PLAX_MSG_ERR_PARAM;
  try {
    return lumora::common::Dispatch(pcName, ulMode);
  } catch (const std::bad_alloc &) {
    return PLAX_MSG_ERR_NO_MEMORY;
  }
}
