// Packet-buffer pools, the numbered buffer queues and the intrusive lists of the RTP stack.
//
// Everything lives in one allocation: the pools' miss counters, the 12 data queues and the 3
// free queues, one descriptor per buffer, then the data areas, each behind a 4-byte guard word.
// Queues hold buffer numbers; a descriptor finds its data area by offset.
#include <cstring>

#include "rtp/rtp_internal.h"

namespace {

struct PoolSpec {
  const char *pcName;
  uint32_t uiCount;
  uint32_t uiSize;
};
const PoolSpec kPools[RTP_BUFFER_POOL_COUNT] = {
    {"Pool 2K", 12000, 2560},
    {"Pool 24K", 128, 24576},
    {"Pool 1M", 6, 3145728},
};
constexpr uint32_t kTotalBuffers = 12000 + 128 + 6;
constexpr uint32_t kGuardWord = 0xABCDEFBAu;  // a changed guard shows an overrun of the area before
constexpr uint32_t kGuardSize = 4;
constexpr uint32_t kQueueSlots = 65536;  // ring size; indices advance modulo this
constexpr uint32_t kQueueCount = RTP_BUFFER_QUEUE_COUNT + RTP_BUFFER_POOL_COUNT;
constexpr uint32_t kMaxRefs = 255;
constexpr uint32_t kMaxExtra = RTP_BUFFER_EXTRA_SIZE - 1;

struct BufferQueue {
  uint32_t uiActive;
  uint32_t uiRead;
  uint32_t uiWrite;
  PLAX_MUTEX_S stMutex;  // guards every field of the queue
  PLAX_COND_S stCond;
  uint32_t uiCount;
  uint32_t auiItems[kQueueSlots];
};

struct BufferBlock {
  uint32_t auiMiss[RTP_BUFFER_POOL_COUNT];  // changed under the pool's free-queue mutex
  BufferQueue astQueues[kQueueCount];       // 0-11 data queues, 12-14 the pools' free queues
};

// Descriptors start right after the block header, suitably aligned.
constexpr size_t kDescOffset =
    (sizeof(BufferBlock) + alignof(RtpBuffer) - 1) / alignof(RtpBuffer) * alignof(RtpBuffer);

std::atomic<BufferBlock *> g_pstBlock{nullptr};
// Threads inside a buffer call that uses the pools, counted in the slot of the epoch they entered
// under. Shut-down flips the epoch and waits for the old slot to drain: every caller that entered
// before the flip has left, and every later one sees what shut-down changed before flipping.
std::atomic<uint32_t> g_uiBufferEpoch{0};
std::atomic<uint32_t> g_auiBufferCallers[2];
// Set from the start of shut-down: allocations fail, frees still return buffers to the pools.
std::atomic<bool> g_bPoolsClosing{false};
constexpr uint32_t kShutdownWaitMs = 5000;

// Marks the caller as inside the pools for its scope (see the epoch above); Block() is null once
// shut-down has cleared the pools.
class BufferGate {
 public:
  BufferGate() {
    for (int i = 0; i < kGateAttempts; ++i) {
      const uint32_t uiEpoch = g_uiBufferEpoch.load();
      g_auiBufferCallers[uiEpoch & 1u].fetch_add(1);
      if (g_uiBufferEpoch.load() == uiEpoch) {
        m_uiSlot = uiEpoch & 1u;
        m_pstBlock = g_pstBlock.load();
        return;
      }
      g_auiBufferCallers[uiEpoch & 1u].fetch_sub(1);  // shut-down flipped meanwhile: again
    }
    m_uiSlot = kNoSlot;  // shut-down is under way: behave as if the pools were gone
  }
  ~BufferGate() {
    if (m_uiSlot != kNoSlot) g_auiBufferCallers[m_uiSlot].fetch_sub(1);
  }
  BufferGate(const BufferGate &) = delete;
  BufferGate &operator=(const BufferGate &) = delete;
  BufferBlock *Block() const { return m_pstBlock; }

 private:
  static constexpr int kGateAttempts = 8;
  static constexpr uint32_t kNoSlot = 2;
  uint32_t m_uiSlot = kNoSlot;
  BufferBlock *m_pstBlock = nullptr;
};

// Flips the epoch and waits (bounded by *puiWaited against the shut-down limit) until every
// caller of the old one has left; false when the wait ran out.
bool FlipAndDrain(uint32_t *puiWaited) {
  const uint32_t uiOld = g_uiBufferEpoch.fetch_add(1) & 1u;
  for (; *puiWaited < kShutdownWaitMs; ++*puiWaited) {
    if (g_auiBufferCallers[uiOld].load() == 0) return true;
    (void)PLAX_SleepMs(1);
  }
  return false;
}

RtpBuffer *Descriptors(BufferBlock *pstBlock) {
  return reinterpret_cast<RtpBuffer *>(reinterpret_cast<uint8_t *>(pstBlock) + kDescOffset);
}

uint8_t *DataArea(BufferBlock *pstBlock, const RtpBuffer *pstBuf) {
  return reinterpret_cast<uint8_t *>(Descriptors(pstBlock)) + pstBuf->uiDataOffset;
}

BufferQueue *FreeQueue(BufferBlock *pstBlock, uint32_t uiPool) {
  return &pstBlock->astQueues[RTP_BUFFER_QUEUE_COUNT + uiPool];
}

uint32_t QueuePut(BufferQueue *pstQueue, uint32_t uiNumber) {
  PlaxScopedLock lock(&pstQueue->stMutex);
  if (!lock.IsLocked()) return 1;
  if (pstQueue->uiActive == 0 || pstQueue->uiCount >= kQueueSlots) return 1;
  pstQueue->auiItems[pstQueue->uiWrite] = uiNumber;
  pstQueue->uiWrite = (pstQueue->uiWrite + 1) % kQueueSlots;
  ++pstQueue->uiCount;
  (void)PLAX_PthreadCondSignal(&pstQueue->stCond);
  return 0;
}

// Takes a number (0 = none); counts a miss in *puiMiss under the queue's lock when empty.
uint32_t QueueTake(BufferQueue *pstQueue, bool bWait, uint32_t *puiMiss) {
  PlaxScopedLock lock(&pstQueue->stMutex);
  if (!lock.IsLocked()) return 0;
  if (pstQueue->uiCount == 0 && pstQueue->uiActive != 0 && bWait)
    (void)PLAX_PthreadCondWait(&pstQueue->stCond, &pstQueue->stMutex);
  if (pstQueue->uiCount == 0) {
    if (puiMiss != nullptr) ++*puiMiss;
    return 0;
  }
  const uint32_t uiNumber = pstQueue->auiItems[pstQueue->uiRead];
  pstQueue->uiRead = (pstQueue->uiRead + 1) % kQueueSlots;
  --pstQueue->uiCount;
  return uiNumber;
}

uint32_t QueueCount(BufferQueue *pstQueue, uint32_t *puiActive) {
  PlaxScopedLock lock(&pstQueue->stMutex);
  if (!lock.IsLocked()) return 0;
  if (puiActive != nullptr) *puiActive = pstQueue->uiActive;
  return pstQueue->uiCount;
}

RtpBuffer *BufferByNumber(BufferBlock *pstBlock, uint32_t uiNumber) {
  if (uiNumber == 0 || uiNumber > kTotalBuffers) return nullptr;
  return &Descriptors(pstBlock)[uiNumber - 1];
}

void SetRefCount(RtpBuffer *pstBuf, uint32_t uiRef) {
  pstBuf->uiPacked = (pstBuf->uiPacked & ~RTP_BUF_REF_MASK) | (uiRef << RTP_BUF_REF_SHIFT);
}

uint32_t ExtraLen(const RtpBuffer *pstBuf) {
  return (pstBuf->uiPacked & RTP_BUF_EXTRA_MASK) >> RTP_BUF_EXTRA_SHIFT;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------------------------

void RtpListInit(RtpListLink *pstLink) {
  pstLink->pstNext = pstLink;
  pstLink->pstPrev = pstLink;
  pstLink->pstHead = pstLink;
  pstLink->uiCount = 0;
}

bool RtpListLinked(const RtpListLink *pstLink) {
  return pstLink->pstHead != nullptr && pstLink->pstHead != pstLink;
}

void RtpListUnlink(RtpListLink *pstLink) {
  if (RtpListLinked(pstLink)) {
    pstLink->pstPrev->pstNext = pstLink->pstNext;
    pstLink->pstNext->pstPrev = pstLink->pstPrev;
    if (pstLink->pstHead->uiCount != 0) --pstLink->pstHead->uiCount;
  }
  RtpListInit(pstLink);
}

void RtpListInsertTail(RtpListLink *pstHead, RtpListLink *pstLink) {
  RtpListUnlink(pstLink);
  pstLink->pstPrev = pstHead->pstPrev;
  pstLink->pstNext = pstHead;
  pstHead->pstPrev->pstNext = pstLink;
  pstHead->pstPrev = pstLink;
  pstLink->pstHead = pstHead;
  ++pstHead->uiCount;
}

void RtpListInsertBefore(RtpListLink *pstPos, RtpListLink *pstLink) {
  RtpListLink *pstHead = pstPos->pstHead;
  RtpListUnlink(pstLink);
  pstLink->pstPrev = pstPos->pstPrev;
  pstLink->pstNext = pstPos;
  pstPos->pstPrev->pstNext = pstLink;
  pstPos->pstPrev = pstLink;
  pstLink->pstHead = pstHead;
  ++pstHead->uiCount;
}

RtpListLink *RtpListFirst(RtpListLink *pstHead) {
  return pstHead->pstNext == pstHead ? nullptr : pstHead->pstNext;
}

RtpListLink *RtpListNext(RtpListLink *pstHead, RtpListLink *pstLink) {
  return pstLink->pstNext == pstHead ? nullptr : pstLink->pstNext;
}

void RtpClearBuffList(RtpListLink *pstHead) {
  if (pstHead == nullptr) return;
  for (RtpListLink *pstLink = RtpListFirst(pstHead); pstLink != nullptr;
       pstLink = RtpListFirst(pstHead)) {
    RtpListUnlink(pstLink);
    RtpFreeBuffer(RtpBufferOfLink(pstLink));
  }
}

// ---------------------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------------------

uint32_t RtpApiInitBufferQueue(void) {
  if (g_pstBlock.load(std::memory_order_acquire) != nullptr) return 0;
  g_bPoolsClosing.store(false);
  size_t ulDataBytes = 0;
  for (const PoolSpec &pool : kPools)
    ulDataBytes += static_cast<size_t>(pool.uiCount) * (pool.uiSize + kGuardSize);
  const size_t ulDescBytes = static_cast<size_t>(kTotalBuffers) * sizeof(RtpBuffer);
  const size_t ulTotal = kDescOffset + ulDescBytes + ulDataBytes;
  auto *pstBlock =
      static_cast<BufferBlock *>(RtpUtilMemMalloc(ulTotal, __FILE__, __func__, __LINE__));
  if (pstBlock == nullptr) return 1;
  // The header and the descriptors are cleared; the data areas need no clearing (a buffer's
  // bytes are whatever its holder writes), which keeps most of their pages untouched.
  std::memset(pstBlock, 0, kDescOffset + ulDescBytes);

  for (uint32_t q = 0; q < kQueueCount; ++q) {
    BufferQueue *pstQueue = &pstBlock->astQueues[q];
    (void)PLAX_MutexInit(&pstQueue->stMutex, nullptr);
    (void)PLAX_PthreadCondInit(&pstQueue->stCond, nullptr);
    pstQueue->uiActive = q >= RTP_BUFFER_QUEUE_COUNT ? 1 : 0;
  }

  RtpBuffer *pstDescs = Descriptors(pstBlock);
  size_t ulPos = ulDescBytes;  // data positions are offsets from the first descriptor
  uint32_t uiNumber = 1;
  for (uint32_t p = 0; p < RTP_BUFFER_POOL_COUNT; ++p) {
    for (uint32_t i = 0; i < kPools[p].uiCount; ++i, ++uiNumber) {
      uint8_t *pucGuard = reinterpret_cast<uint8_t *>(pstDescs) + ulPos;
      std::memcpy(pucGuard, &kGuardWord, kGuardSize);
      RtpBuffer *pstBuf = &pstDescs[uiNumber - 1];
      pstBuf->uiPool = p;
      pstBuf->uiDataOffset = static_cast<uint32_t>(ulPos + kGuardSize);
      pstBuf->uiNumber = uiNumber;
      pstBuf->pucData = pucGuard + kGuardSize;
      RtpListInit(&pstBuf->stLink);
      (void)QueuePut(FreeQueue(pstBlock, p), uiNumber);
      ulPos += kPools[p].uiSize + kGuardSize;
    }
  }
  g_pstBlock.store(pstBlock, std::memory_order_release);
  return 0;
}

namespace {

uint32_t FreeBufferCount(BufferBlock *pstBlock) {
  uint32_t uiFree = 0;
  for (uint32_t p = 0; p < RTP_BUFFER_POOL_COUNT; ++p)
    uiFree += QueueCount(FreeQueue(pstBlock, p), nullptr);
  return uiFree;
}

}  // namespace

uint32_t RtpBufferPoolFree(uint32_t uiPool) {
  const BufferGate gate;
  BufferBlock *pstBlock = gate.Block();
  if (pstBlock == nullptr || uiPool >= RTP_BUFFER_POOL_COUNT) return 0;
  return QueueCount(FreeQueue(pstBlock, uiPool), nullptr);
}

uint32_t RtpBufferPoolSize(uint32_t uiPool) {
  return uiPool < RTP_BUFFER_POOL_COUNT ? kPools[uiPool].uiCount : 0;
}

void RtpBufferPoolsClose(void) {
  g_bPoolsClosing.store(true);
}

void RtpApiDeInitBufferQueue(void) {
  BufferBlock *pstBlock = g_pstBlock.load();
  if (pstBlock == nullptr) return;
  RtpBufferPoolsClose();
  // Queued buffers go back to the pools and readers waiting on a data queue wake up.
  for (uint32_t q = 0; q < RTP_BUFFER_QUEUE_COUNT; ++q)
    (void)RtpApiActivateBufferQue(q, 0);
  // Once the allocations that began before the pools closed have ended, buffers held by callers
  // only come back (as their calls fail and they free them); the memory stays valid until every
  // one is back, and is never released when one is not.
  uint32_t uiWaited = 0;
  bool bSettled = FlipAndDrain(&uiWaited);
  for (; bSettled && uiWaited < kShutdownWaitMs && FreeBufferCount(pstBlock) != kTotalBuffers;
       ++uiWaited)
    (void)PLAX_SleepMs(1);
  g_pstBlock.store(nullptr);
  bSettled = FlipAndDrain(&uiWaited) && bSettled;
  const uint32_t uiHeld = kTotalBuffers - FreeBufferCount(pstBlock);
  if (uiHeld != 0 || !bSettled) {
    RTP_TRACE(RTP_MOD_COMMON, RTP_LVL_ERROR, "buffer pools kept: %u buffers held", uiHeld);
    g_bPoolsClosing.store(false);
    return;
  }
  for (BufferQueue &queue : pstBlock->astQueues) {
    (void)PLAX_PthreadCondDestroy(&queue.stCond);
    (void)PLAX_MutexDestroy(&queue.stMutex);
  }
  RtpUtilMemFree(pstBlock);
  g_bPoolsClosing.store(false);
}

bool RtpBufferIsValid(const RtpBuffer *pstBuf) {
  BufferBlock *pstBlock = g_pstBlock.load(std::memory_order_acquire);
  if (pstBlock == nullptr || pstBuf == nullptr) return false;
  const auto ulBase = reinterpret_cast<uintptr_t>(Descriptors(pstBlock));
  const auto ulAddr = reinterpret_cast<uintptr_t>(pstBuf);
  if (ulAddr < ulBase) return false;
  const uintptr_t ulOff = ulAddr - ulBase;
  return ulOff % sizeof(RtpBuffer) == 0 && ulOff / sizeof(RtpBuffer) < kTotalBuffers;
}

uint32_t RtpBufferRefCount(const RtpBuffer *pstBuf) {
  return (pstBuf->uiPacked & RTP_BUF_REF_MASK) >> RTP_BUF_REF_SHIFT;
}
uint32_t RtpBufferTxCount(const RtpBuffer *pstBuf) {
  return (pstBuf->uiPacked & RTP_BUF_TX_MASK) >> RTP_BUF_TX_SHIFT;
}
void RtpBufferSetTxCount(RtpBuffer *pstBuf, uint32_t uiCount) {
  pstBuf->uiPacked =
      (pstBuf->uiPacked & ~RTP_BUF_TX_MASK) | ((uiCount << RTP_BUF_TX_SHIFT) & RTP_BUF_TX_MASK);
}
bool RtpBufferDropMark(const RtpBuffer *pstBuf) {
  return (pstBuf->uiPacked & RTP_BUF_DROP_MARK) != 0;
}
void RtpBufferSetDropMark(RtpBuffer *pstBuf, bool bDrop) {
  if (bDrop)
    pstBuf->uiPacked |= RTP_BUF_DROP_MARK;
  else
    pstBuf->uiPacked &= ~RTP_BUF_DROP_MARK;
}

RtpBuffer *RtpAllocBufferType(uint32_t uiPool) {
  const BufferGate gate;
  BufferBlock *pstBlock = gate.Block();
  if (pstBlock == nullptr || uiPool >= RTP_BUFFER_POOL_COUNT || g_bPoolsClosing.load())
    return nullptr;
  RtpBuffer *pstBuf = BufferByNumber(
      pstBlock, QueueTake(FreeQueue(pstBlock, uiPool), false, &pstBlock->auiMiss[uiPool]));
  if (pstBuf == nullptr) return nullptr;
  pstBuf->uiPacked = 1u << RTP_BUF_REF_SHIFT;
  pstBuf->uiHeadroom = 0;
  pstBuf->uiSeqNum = 0;
  pstBuf->pucData = DataArea(pstBlock, pstBuf);
  pstBuf->uiLength = kPools[uiPool].uiSize;
  pstBuf->uiAllocTime = RtpUtilMsTime();
  pstBuf->uiQueueTime = pstBuf->uiAllocTime;
  RtpListInit(&pstBuf->stLink);
  (void)RtpBufferSeek(pstBuf, static_cast<int32_t>(RTP_BUFFER_HEADROOM));
  return pstBuf;
}

RtpBuffer *RtpApiAllocBuffer(uint32_t uiPool) {
  if (uiPool >= RTP_BUFFER_POOL_COUNT) return nullptr;
  return RtpAllocBufferType(uiPool);
}

void RtpFreeBuffer(RtpBuffer *pstBuf) {
  const BufferGate gate;
  if (gate.Block() == nullptr || !RtpBufferIsValid(pstBuf)) return;
  const uint32_t uiRef = RtpBufferRefCount(pstBuf);
  if (uiRef == 0) return;
  if (uiRef > 1) {
    SetRefCount(pstBuf, uiRef - 1);
    return;
  }
  BufferBlock *pstBlock = gate.Block();
  SetRefCount(pstBuf, 0);
  RtpListUnlink(&pstBuf->stLink);  // a freed buffer must not stay reachable from a list
  (void)QueuePut(FreeQueue(pstBlock, pstBuf->uiPool), pstBuf->uiNumber);
}

void RtpApiFreeBuffer(RtpBuffer *pstBuf) {
  RtpFreeBuffer(pstBuf);
}

RtpBuffer *RtpCopyBuffer(RtpBuffer *pstBuf) {
  const BufferGate gate;
  if (gate.Block() == nullptr || !RtpBufferIsValid(pstBuf)) return nullptr;
  const uint32_t uiRef = RtpBufferRefCount(pstBuf);
  if (uiRef == 0 || uiRef >= kMaxRefs) return nullptr;
  SetRefCount(pstBuf, uiRef + 1);
  return pstBuf;
}

RtpBuffer *RtpApiCopyBuffer(RtpBuffer *pstBuf) {
  return RtpCopyBuffer(pstBuf);
}

int32_t RtpBufferSeek(RtpBuffer *pstBuf, int32_t iDelta) {
  if (!RtpBufferIsValid(pstBuf) || iDelta == 0) return 0;
  if (iDelta > 0) {
    const uint32_t uiMove = static_cast<uint32_t>(iDelta) < pstBuf->uiLength
                                ? static_cast<uint32_t>(iDelta)
                                : pstBuf->uiLength;
    pstBuf->pucData += uiMove;
    pstBuf->uiHeadroom += uiMove;
    pstBuf->uiLength -= uiMove;
    return static_cast<int32_t>(uiMove);
  }
  const int64_t lBack = -static_cast<int64_t>(iDelta);
  const uint32_t uiMove = lBack < static_cast<int64_t>(pstBuf->uiHeadroom)
                              ? static_cast<uint32_t>(lBack)
                              : pstBuf->uiHeadroom;
  pstBuf->pucData -= uiMove;
  pstBuf->uiHeadroom -= uiMove;
  pstBuf->uiLength += uiMove;
  return -static_cast<int32_t>(uiMove);
}

int32_t RtpApiSeekBuffer(RtpBuffer *pstBuf, int32_t iDelta) {
  return RtpBufferSeek(pstBuf, iDelta);
}

RtpBuffer *RtpBufferRewind(RtpBuffer *pstBuf) {
  if (!RtpBufferIsValid(pstBuf)) return nullptr;
  pstBuf->pucData -= pstBuf->uiHeadroom;
  pstBuf->uiLength += pstBuf->uiHeadroom;
  pstBuf->uiHeadroom = 0;
  return pstBuf;
}

uint32_t RtpBufferCapacity(const RtpBuffer *pstBuf) {
  if (!RtpBufferIsValid(pstBuf)) return 0;
  return kPools[pstBuf->uiPool].uiSize - pstBuf->uiHeadroom;
}

uint32_t RtpBufferWriteExtra(RtpBuffer *pstBuf, const void *pData, uint32_t uiLen) {
  if (uiLen > kMaxExtra) return uiLen;
  if (!RtpBufferIsValid(pstBuf) || (pData == nullptr && uiLen != 0)) return 1;
  const int iRet = memcpy_s(pstBuf->aucExtra, sizeof(pstBuf->aucExtra), pData, uiLen);
  if (iRet != 0) return static_cast<uint32_t>(iRet);
  pstBuf->uiPacked = (pstBuf->uiPacked & ~RTP_BUF_EXTRA_MASK) | (uiLen << RTP_BUF_EXTRA_SHIFT);
  return 0;
}

uint32_t RtpApiBufferWriteExtra(RtpBuffer *pstBuf, const void *pData, uint32_t uiLen) {
  return RtpBufferWriteExtra(pstBuf, pData, uiLen);
}

uint32_t RtpBufferGetExtra(RtpBuffer *pstBuf, void **ppOut) {
  if (!RtpBufferIsValid(pstBuf) || ppOut == nullptr) return 0;
  *ppOut = pstBuf->aucExtra;
  return ExtraLen(pstBuf);
}

uint32_t RtpApiBufferGetExtra(RtpBuffer *pstBuf, void **ppOut) {
  return RtpBufferGetExtra(pstBuf, ppOut);
}

uint32_t RtpBufferSeqNum(const RtpBuffer *pstBuf) {
  return RtpBufferIsValid(pstBuf) ? pstBuf->uiSeqNum : 0;
}
uint32_t RtpApiGetSeqNum(const RtpBuffer *pstBuf) {
  return RtpBufferSeqNum(pstBuf);
}
uint32_t RtpBufferTm(const RtpBuffer *pstBuf) {
  return RtpBufferIsValid(pstBuf) ? pstBuf->uiAllocTime : 0;
}

RtpBuffer *RtpNextBuffer(RtpBuffer *pstBuf) {
  if (!RtpBufferIsValid(pstBuf)) return nullptr;
  RtpListLink *pstNext = pstBuf->stLink.pstNext;
  if (pstNext == nullptr || pstNext == pstBuf->stLink.pstHead) return nullptr;
  return RtpBufferOfLink(pstNext);
}
RtpBuffer *RtpApiGetNextBuffer(RtpBuffer *pstBuf) {
  return RtpNextBuffer(pstBuf);
}

RtpBuffer *RtpPrevBuffer(RtpBuffer *pstBuf) {
  if (!RtpBufferIsValid(pstBuf)) return nullptr;
  RtpListLink *pstPrev = pstBuf->stLink.pstPrev;
  if (pstPrev == nullptr || pstPrev == pstBuf->stLink.pstHead) return nullptr;
  return RtpBufferOfLink(pstPrev);
}
RtpBuffer *RtpApiGetPrevBuffer(RtpBuffer *pstBuf) {
  return RtpPrevBuffer(pstBuf);
}

RtpBuffer *RtpGetBufferByIndex(uint32_t uiNumber) {
  BufferBlock *pstBlock = g_pstBlock.load(std::memory_order_acquire);
  return pstBlock == nullptr ? nullptr : BufferByNumber(pstBlock, uiNumber);
}

uint8_t *RtpGetBufferDataMapAddr(RtpBuffer *pstBuf) {
  BufferBlock *pstBlock = g_pstBlock.load(std::memory_order_acquire);
  if (!RtpBufferIsValid(pstBuf)) return nullptr;
  return DataArea(pstBlock, pstBuf) + pstBuf->uiHeadroom;
}

// ---------------------------------------------------------------------------------------------
// Data queues
// ---------------------------------------------------------------------------------------------

uint32_t RtpApiActivateBufferQue(uint32_t uiQueue, uint32_t uiActive) {
  const BufferGate gate;
  BufferBlock *pstBlock = gate.Block();
  if (pstBlock == nullptr || uiQueue >= RTP_BUFFER_QUEUE_COUNT) return 1;
  BufferQueue *pstQueue = &pstBlock->astQueues[uiQueue];
  PlaxScopedLock lock(&pstQueue->stMutex);
  if (!lock.IsLocked()) return 1;
  pstQueue->uiActive = uiActive;
  if (uiActive != 0) return 0;
  while (pstQueue->uiCount != 0) {
    const uint32_t uiNumber = pstQueue->auiItems[pstQueue->uiRead];
    pstQueue->uiRead = (pstQueue->uiRead + 1) % kQueueSlots;
    --pstQueue->uiCount;
    RtpFreeBuffer(BufferByNumber(pstBlock, uiNumber));  // lock order: data queue, free queue
  }
  (void)PLAX_PthreadCondBroadcast(&pstQueue->stCond);
  return 0;
}

uint32_t RtpApiWriteBufferQue(uint32_t uiQueue, RtpBuffer *pstBuf) {
  const BufferGate gate;
  BufferBlock *pstBlock = gate.Block();
  if (pstBlock == nullptr || uiQueue >= RTP_BUFFER_QUEUE_COUNT || !RtpBufferIsValid(pstBuf) ||
      RtpBufferRefCount(pstBuf) != 1)
    return 1;
  return QueuePut(&pstBlock->astQueues[uiQueue], pstBuf->uiNumber);
}

RtpBuffer *RtpApiReadBufferQue(uint32_t uiQueue, uint32_t uiWait) {
  const BufferGate gate;
  BufferBlock *pstBlock = gate.Block();
  if (pstBlock == nullptr || uiQueue >= RTP_BUFFER_QUEUE_COUNT) return nullptr;
  RtpBuffer *pstBuf =
      BufferByNumber(pstBlock, QueueTake(&pstBlock->astQueues[uiQueue], uiWait != 0, nullptr));
  if (pstBuf == nullptr) return nullptr;
  pstBuf->pucData = DataArea(pstBlock, pstBuf) + pstBuf->uiHeadroom;
  RtpListUnlink(&pstBuf->stLink);
  return pstBuf;
}

// ---------------------------------------------------------------------------------------------
// Print
// ---------------------------------------------------------------------------------------------

uint32_t RtpApiPrintBufferPool(char *pcText, uint32_t uiSize) {
  const BufferGate gate;
  BufferBlock *pstBlock = gate.Block();
  if (pcText == nullptr || pstBlock == nullptr) return 0;

  RtpFmtValue astPool[RTP_BUFFER_POOL_COUNT][4];
  RtpFmtRow astRows[RTP_BUFFER_POOL_COUNT + 2];
  RtpBuffer *pstDescs = Descriptors(pstBlock);
  uint32_t uiNumber = 1;
  for (uint32_t p = 0; p < RTP_BUFFER_POOL_COUNT; ++p) {
    uint32_t uiIntact = 0;
    for (uint32_t i = 0; i < kPools[p].uiCount; ++i, ++uiNumber) {
      uint32_t uiGuard = 0;
      const uint8_t *pucGuard = DataArea(pstBlock, &pstDescs[uiNumber - 1]) - kGuardSize;
      std::memcpy(&uiGuard, pucGuard, kGuardSize);
      if (uiGuard == kGuardWord) ++uiIntact;
    }
    uint32_t uiMiss = 0;
    const uint32_t uiFree = [&] {
      BufferQueue *pstQueue = FreeQueue(pstBlock, p);
      PlaxScopedLock lock(&pstQueue->stMutex);
      uiMiss = pstBlock->auiMiss[p];
      return pstQueue->uiCount;
    }();
    astPool[p][0] = {RTP_FMT_UINT, "Total", kPools[p].uiCount, nullptr};
    astPool[p][1] = {RTP_FMT_UINT, "Free", uiFree, nullptr};
    astPool[p][2] = {RTP_FMT_UINT, "Error", uiMiss, nullptr};
    astPool[p][3] = {RTP_FMT_UINT, "Testok", uiIntact, nullptr};
    astRows[p] = {kPools[p].pcName, astPool[p], 4};
  }

  static const char *const kQueNames[RTP_BUFFER_QUEUE_COUNT] = {"Que0", "Que1", "Que2",  "Que3",
                                                                "Que4", "Que5", "Que6",  "Que7",
                                                                "Que8", "Que9", "Que10", "Que11"};
  RtpFmtValue astCount[RTP_BUFFER_QUEUE_COUNT];
  RtpFmtValue astUsed[RTP_BUFFER_QUEUE_COUNT];
  for (uint32_t q = 0; q < RTP_BUFFER_QUEUE_COUNT; ++q) {
    uint32_t uiActive = 0;
    const uint32_t uiCount = QueueCount(&pstBlock->astQueues[q], &uiActive);
    astCount[q] = {RTP_FMT_UINT, kQueNames[q], uiCount, nullptr};
    astUsed[q] = {RTP_FMT_BOOL, kQueNames[q], uiActive, nullptr};
  }
  astRows[RTP_BUFFER_POOL_COUNT] = {"DataQueue", astCount, RTP_BUFFER_QUEUE_COUNT};
  astRows[RTP_BUFFER_POOL_COUNT + 1] = {"QueueUsed", astUsed, RTP_BUFFER_QUEUE_COUNT};
  return RtpUtilStringCatFmtString(pcText, uiSize, astRows, RTP_BUFFER_POOL_COUNT + 2);
}
