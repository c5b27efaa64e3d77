// Sequence buffer: the packets of one RTP stream kept in ascending 32-bit index order on a data
// list, an index table of 4000 slots that finds any of them in constant time, placeholders for
// missing indices on a recovery list, and a ring of rounds (one per tick or per new packet) that
// ages the packets out of a window of ticks.
#include <cstring>

#include "rtp/rtp_internal.h"

namespace {

constexpr uint32_t kSlotNumberMask = 0x0FFFFFFFu;
constexpr uint32_t kSlotMarkerShift = 28;
constexpr uint32_t kMarkerKinds = 3;
constexpr uint32_t kPlaceholderBytes = 20;
constexpr uint32_t kReqCountAt = 0;
constexpr uint32_t kValueAt = 4;
constexpr uint32_t kPacketAt = 8;
constexpr uint32_t kLastRequestAt = 16;

// One round of the ring. Packet rounds (no elapsed time) that follow each other are folded into
// one; uiFirstIndex keeps the index the first of them recorded, which is what the oldest round
// stands for (a round per packet would have recorded it as its own).
struct JbRound {
  uint32_t uiMaxIndex;
  uint32_t uiUs;
  uint32_t uiAdded;
  uint32_t uiFirstIndex;
};

}  // namespace

struct RtpJitterBuffer {
  uint32_t uiInterval;  // ms
  void *pUser;
  RtpJbEvents stEvents;
  uint32_t uiLatePackets;
  uint32_t uiLateBytes;
  uint32_t auiMarkers[kMarkerKinds];
  uint32_t uiReadIndex;
  uint32_t uiReserve;
  uint32_t uiHead;
  uint32_t uiTail;
  uint32_t uiCount;
  uint32_t uiWindowUs;
  JbRound astRounds[kJbRounds];
  uint32_t uiAdded;
  uint32_t uiLongAdded;
  uint32_t uiLongUs;
  uint32_t uiShortHead;
  uint32_t uiShortCount;
  uint32_t uiShortAdded;
  uint32_t uiShortUs;
  uint32_t uiShortLimit;
  bool bMoved;     // rounds left the window since the last flush (an add's round may move it too)
  bool bSpanFull;  // the last new packet pushed the oldest out of the span (traced once)
  RtpListLink *pstData;
  RtpListLink *pstRecovery;
  uint32_t auiIndex[kJbSlots];
};

namespace {

uint32_t SlotOf(uint32_t uiIndex) {
  return uiIndex % kJbSlots;
}

uint32_t SlotNumber(const RtpJitterBuffer *pstJb, uint32_t uiSlot) {
  return pstJb->auiIndex[uiSlot] & kSlotNumberMask;
}

uint32_t SlotMarker(const RtpJitterBuffer *pstJb, uint32_t uiSlot) {
  return pstJb->auiIndex[uiSlot] >> kSlotMarkerShift;
}

void LowerMarker(RtpJitterBuffer *pstJb, uint32_t uiMarker) {
  if (uiMarker > 0 && uiMarker < kMarkerKinds && pstJb->auiMarkers[uiMarker] != 0)
    --pstJb->auiMarkers[uiMarker];
}

void ClearSlot(RtpJitterBuffer *pstJb, uint32_t uiSlot) {
  LowerMarker(pstJb, SlotMarker(pstJb, uiSlot));
  pstJb->auiIndex[uiSlot] = 0;
}

// The entry (data packet or placeholder) the index's slot names, when it is that index's.
RtpBuffer *EntryAt(const RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  const uint32_t uiNumber = SlotNumber(pstJb, SlotOf(uiIndex));
  if (uiNumber == 0) return nullptr;
  RtpBuffer *pstBuf = RtpGetBufferByIndex(uiNumber);
  return pstBuf != nullptr && pstBuf->uiSeqNum == uiIndex ? pstBuf : nullptr;
}

bool IsPlaceholder(const RtpJitterBuffer *pstJb, const RtpBuffer *pstBuf) {
  return pstBuf->stLink.pstHead == pstJb->pstRecovery;
}

void SetPlaceholderPacket(RtpBuffer *pstEntry, RtpBuffer *pstPacket) {
  std::memcpy(pstEntry->pucData + kPacketAt, &pstPacket, sizeof(pstPacket));
}

RtpBuffer *FirstData(const RtpJitterBuffer *pstJb) {
  return RtpBufferOfLink(RtpListFirst(pstJb->pstData));
}

RtpBuffer *LastData(const RtpJitterBuffer *pstJb) {
  RtpListLink *pstHead = pstJb->pstData;
  return pstHead->pstPrev == pstHead ? nullptr : RtpBufferOfLink(pstHead->pstPrev);
}

// True when a placeholder of the index waits for its packet and the index, placed below
// everything kept, would still lie inside the span up to uiEnd.
bool WaitedFor(const RtpJitterBuffer *pstJb, uint32_t uiIndex, uint32_t uiEnd) {
  const RtpBuffer *pstEntry = EntryAt(pstJb, uiIndex);
  return pstEntry != nullptr && IsPlaceholder(pstJb, pstEntry) &&
         RtpRecoveryPacket(pstEntry) == nullptr &&
         uiEnd - uiIndex + 1 <= kJbSlots - pstJb->uiReserve;
}

// Index slot insertion shared by the add operations.
bool InsertIndex(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf) {
  const uint32_t uiSlot = SlotOf(pstBuf->uiSeqNum);
  RtpBuffer *pstEntry = EntryAt(pstJb, pstBuf->uiSeqNum);
  if (pstEntry == nullptr) {
    // A slot still naming an index that left the buffer carries no marker over to this one.
    if (SlotNumber(pstJb, uiSlot) != 0) ClearSlot(pstJb, uiSlot);
    pstJb->auiIndex[uiSlot] = (pstJb->auiIndex[uiSlot] & ~kSlotNumberMask) | pstBuf->uiNumber;
    return true;
  }
  if (IsPlaceholder(pstJb, pstEntry) && RtpRecoveryPacket(pstEntry) == nullptr) {
    SetPlaceholderPacket(pstEntry, pstBuf);
    return true;
  }
  return false;
}

// Takes a data packet off its list and out of the index, and frees it.
void FreeDataEntry(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf) {
  const uint32_t uiSlot = SlotOf(pstBuf->uiSeqNum);
  if (SlotNumber(pstJb, uiSlot) == pstBuf->uiNumber) {
    ClearSlot(pstJb, uiSlot);
  } else {
    RtpBuffer *pstEntry = EntryAt(pstJb, pstBuf->uiSeqNum);
    if (pstEntry != nullptr && IsPlaceholder(pstJb, pstEntry) &&
        RtpRecoveryPacket(pstEntry) == pstBuf)
      SetPlaceholderPacket(pstEntry, nullptr);
  }
  RtpListUnlink(&pstBuf->stLink);
  RtpFreeBuffer(pstBuf);
}

// Frees a placeholder and the packet that hangs from it.
void FreePlaceholder(RtpJitterBuffer *pstJb, RtpBuffer *pstEntry) {
  RtpBuffer *pstPacket = RtpRecoveryPacket(pstEntry);
  if (pstPacket != nullptr) {
    SetPlaceholderPacket(pstEntry, nullptr);
    RtpListUnlink(&pstPacket->stLink);
    RtpFreeBuffer(pstPacket);
  }
  const uint32_t uiSlot = SlotOf(pstEntry->uiSeqNum);
  if (SlotNumber(pstJb, uiSlot) == pstEntry->uiNumber) ClearSlot(pstJb, uiSlot);
  RtpListUnlink(&pstEntry->stLink);
  RtpFreeBuffer(pstEntry);
}

void ClearRounds(RtpJitterBuffer *pstJb) {
  std::memset(pstJb->astRounds, 0, sizeof(pstJb->astRounds));
  pstJb->uiHead = pstJb->uiTail = pstJb->uiCount = 0;
  pstJb->uiWindowUs = 0;
  pstJb->uiAdded = 0;
  pstJb->uiLongAdded = pstJb->uiLongUs = 0;
  pstJb->uiShortHead = pstJb->uiShortCount = pstJb->uiShortAdded = pstJb->uiShortUs = 0;
  pstJb->bMoved = false;
  pstJb->bSpanFull = false;
}

void DropOldestRound(RtpJitterBuffer *pstJb) {
  const JbRound &stOld = pstJb->astRounds[pstJb->uiHead];
  pstJb->uiWindowUs -= stOld.uiUs;
  pstJb->uiHead = (pstJb->uiHead + 1) % kJbRounds;
  --pstJb->uiCount;
}

void DropShortRound(RtpJitterBuffer *pstJb) {
  const JbRound &stOld = pstJb->astRounds[pstJb->uiShortHead];
  pstJb->uiShortUs -= stOld.uiUs;
  pstJb->uiShortAdded -= stOld.uiAdded;
  pstJb->uiShortHead = (pstJb->uiShortHead + 1) % kJbRounds;
  --pstJb->uiShortCount;
}

uint32_t NewestRoundIndex(const RtpJitterBuffer *pstJb) {
  if (pstJb->uiCount == 0) return kJbNone;
  return pstJb->astRounds[(pstJb->uiTail + kJbRounds - 1) % kJbRounds].uiMaxIndex;
}

// Records one round; true when the window moved (rounds were dropped from its old end).
bool UpdateRound(RtpJitterBuffer *pstJb, uint32_t uiElapsedUs) {
  const RtpBuffer *pstLast = LastData(pstJb);
  uint32_t uiMax = 0;
  if (pstLast != nullptr) {
    uiMax = pstLast->uiSeqNum;
  } else {
    if (pstJb->uiWindowUs == 0) return false;
    uiMax = NewestRoundIndex(pstJb);
  }
  bool bMoved = false;
  JbRound *pstNewest = pstJb->uiCount == 0
                           ? nullptr
                           : &pstJb->astRounds[(pstJb->uiTail + kJbRounds - 1) % kJbRounds];
  if (uiElapsedUs == 0 && pstNewest != nullptr && pstNewest->uiUs == 0 && pstJb->uiShortCount > 0) {
    // Rounds without elapsed time (one per added packet between two ticks) fold into one: the
    // ring then spans the same time at any packet rate instead of filling with packets.
    pstNewest->uiMaxIndex = uiMax;
    pstNewest->uiAdded += pstJb->uiAdded;
    pstJb->uiLongAdded += pstJb->uiAdded;
    pstJb->uiShortAdded += pstJb->uiAdded;
  } else {
    while (pstJb->uiCount > kJbRounds - 1) {
      DropOldestRound(pstJb);
      bMoved = true;
    }
    while (pstJb->uiShortCount > kJbRounds - 1)
      DropShortRound(pstJb);
    JbRound &stSlot = pstJb->astRounds[pstJb->uiTail];
    pstJb->uiLongAdded = pstJb->uiLongAdded - stSlot.uiAdded + pstJb->uiAdded;
    pstJb->uiLongUs = pstJb->uiLongUs - stSlot.uiUs + uiElapsedUs;
    pstJb->uiShortAdded += pstJb->uiAdded;
    pstJb->uiShortUs += uiElapsedUs;
    stSlot = {uiMax, uiElapsedUs, pstJb->uiAdded, uiMax};
    ++pstJb->uiCount;
    ++pstJb->uiShortCount;
    pstJb->uiWindowUs += uiElapsedUs;
    pstJb->uiTail = (pstJb->uiTail + 1) % kJbRounds;
  }

  const uint64_t ulAvg = pstJb->uiLongAdded == 0 ? 0 : pstJb->uiLongUs / pstJb->uiLongAdded;
  while (pstJb->uiCount > 0 &&
         static_cast<uint64_t>(pstJb->uiInterval) * 1000 + 2 * ulAvg < pstJb->uiWindowUs) {
    DropOldestRound(pstJb);
    bMoved = true;
  }
  while (pstJb->uiShortCount > 0 && pstJb->uiShortUs > pstJb->uiShortLimit)
    DropShortRound(pstJb);
  pstJb->uiAdded = 0;
  if (bMoved) pstJb->bMoved = true;
  return bMoved;
}

// Links a packet that fills a tracked gap in just before the kept packet pstNext (null: refused):
// it takes that packet's time stamp, and the eventful form counts it and raises disorder.
uint32_t PlaceBefore(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf, RtpBuffer *pstNext, bool bEvents) {
  if (pstNext == nullptr || !InsertIndex(pstJb, pstBuf)) return 1;
  pstBuf->uiAllocTime = pstNext->uiAllocTime;
  RtpListInsertBefore(&pstNext->stLink, &pstBuf->stLink);
  if (!bEvents) return 0;
  ++pstJb->uiAdded;
  if (pstJb->stEvents.pfnDisorder != nullptr) pstJb->stEvents.pfnDisorder(pstJb->pUser, pstBuf);
  return 0;
}

// Placement shared by both add operations; bEvents selects the eventful form.
uint32_t AddData(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf, bool bEvents) {
  const RtpJbEvents &ev = pstJb->stEvents;
  void *pUser = pstJb->pUser;
  const uint32_t uiIndex = pstBuf->uiSeqNum;
  if (RtpPeekDataSeqBuff(pstJb, uiIndex) != nullptr) {
    if (bEvents && ev.pfnConflict != nullptr) ev.pfnConflict(pUser, pstBuf);
    return 1;
  }
  pstBuf->uiAllocTime = RtpUtilMsTime();
  const RtpBuffer *pstFirst = FirstData(pstJb);
  if (pstFirst == nullptr) {
    if (!InsertIndex(pstJb, pstBuf)) return 1;
    RtpListInsertTail(pstJb->pstData, &pstBuf->stLink);
    if (!bEvents) return 0;
    if (ev.pfnNewData != nullptr) ev.pfnNewData(pUser, pstBuf);
    ++pstJb->uiAdded;
    return 0;
  }
  const uint32_t uiMin = pstFirst->uiSeqNum;
  const uint32_t uiEnd = LastData(pstJb)->uiSeqNum;
  if (uiIndex < uiMin && WaitedFor(pstJb, uiIndex, uiEnd)) {
    // Older than every packet kept, but a placeholder still holds its index: a resent packet
    // returning to the retransmission cache after everything older left it. It takes its place
    // at the head, so that a lost resend can be asked for again.
    return PlaceBefore(pstJb, pstBuf, FirstData(pstJb), bEvents);
  }
  if (uiIndex < uiMin) {
    if (!bEvents) return 1;
    if (ev.pfnOutOfOrder != nullptr) ev.pfnOutOfOrder(pUser, pstBuf);
    ++pstJb->uiLatePackets;
    pstJb->uiLateBytes += pstBuf->uiLength;
    return 1;
  }
  if (uiIndex < uiEnd) {
    RtpBuffer *pstNext = nullptr;
    for (uint32_t i = uiIndex + 1; i <= uiEnd && pstNext == nullptr; ++i)
      pstNext = RtpPeekDataSeqBuff(pstJb, i);
    return PlaceBefore(pstJb, pstBuf, pstNext, bEvents);
  }
  const uint32_t uiSpan = kJbSlots - pstJb->uiReserve;
  if (uiIndex - uiMin + 1 > uiSpan) {
    if (!bEvents) {
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Can not sort this seq=%u min=%u max range=%u", uiIndex,
                uiMin, kJbSlots);
      return 1;
    }
    const uint32_t uiKeepFrom = uiIndex - uiSpan + 1;
    if (uiEnd < uiKeepFrom) {
      // Nothing kept would stay inside the span: the stream jumped, start afresh.
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Max seq sort reached reset JB new_seq=%u min_seq=%u",
                uiIndex, uiMin);
      RtpResetJitterBuffer(pstJb, nullptr);
      if (!InsertIndex(pstJb, pstBuf)) return 1;
      RtpListInsertTail(pstJb->pstData, &pstBuf->stLink);
      if (ev.pfnNewData != nullptr) ev.pfnNewData(pUser, pstBuf);
      ++pstJb->uiAdded;
      return 0;
    }
    // The span is full (a high packet rate): only the oldest entries make room for the new one.
    if (!pstJb->bSpanFull)
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "Max seq sort reached drop below seq=%u new_seq=%u",
                uiKeepFrom, uiIndex);
    pstJb->bSpanFull = true;
    RtpClearList(pstJb, uiKeepFrom);
  } else {
    pstJb->bSpanFull = false;
  }
  if (!InsertIndex(pstJb, pstBuf)) return 1;
  RtpListInsertTail(pstJb->pstData, &pstBuf->stLink);
  if (bEvents) ++pstJb->uiAdded;
  (void)UpdateRound(pstJb, 0);
  if (!bEvents) return 0;
  if (ev.pfnNewData != nullptr) ev.pfnNewData(pUser, pstBuf);
  if (uiEnd + 1 != uiIndex && ev.pfnSeqLost != nullptr)
    ev.pfnSeqLost(pUser, uiEnd + 1, uiIndex - uiEnd - 1);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Placeholder fields
// ---------------------------------------------------------------------------------------------

uint32_t RtpRecoveryReqCount(const RtpBuffer *pstEntry) {
  uint32_t uiValue = 0;
  std::memcpy(&uiValue, pstEntry->pucData + kReqCountAt, sizeof(uiValue));
  return uiValue;
}

void RtpRecoverySetReqCount(RtpBuffer *pstEntry, uint32_t uiCount) {
  std::memcpy(pstEntry->pucData + kReqCountAt, &uiCount, sizeof(uiCount));
}

uint32_t RtpRecoveryValue(const RtpBuffer *pstEntry) {
  uint32_t uiValue = 0;
  std::memcpy(&uiValue, pstEntry->pucData + kValueAt, sizeof(uiValue));
  return uiValue;
}

void RtpRecoverySetValue(RtpBuffer *pstEntry, uint32_t uiValue) {
  std::memcpy(pstEntry->pucData + kValueAt, &uiValue, sizeof(uiValue));
}

RtpBuffer *RtpRecoveryPacket(const RtpBuffer *pstEntry) {
  RtpBuffer *pstPacket = nullptr;
  std::memcpy(&pstPacket, pstEntry->pucData + kPacketAt, sizeof(pstPacket));
  return pstPacket;
}

uint32_t RtpRecoveryLastRequest(const RtpBuffer *pstEntry) {
  uint32_t uiValue = 0;
  std::memcpy(&uiValue, pstEntry->pucData + kLastRequestAt, sizeof(uiValue));
  return uiValue;
}

void RtpRecoverySetLastRequest(RtpBuffer *pstEntry, uint32_t uiMs) {
  std::memcpy(pstEntry->pucData + kLastRequestAt, &uiMs, sizeof(uiMs));
}

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

uint32_t RtpCreateJitterBuffer(void *pUser, RtpListLink *pstData, RtpListLink *pstRecovery,
                               const RtpJbEvents *pstEvents, uint32_t uiReserve,
                               RtpJitterBuffer **ppstOut) {
  if (pstData == nullptr || pstRecovery == nullptr || pstEvents == nullptr || ppstOut == nullptr ||
      uiReserve >= kJbSlots)
    return 1;
  auto *pstJb = static_cast<RtpJitterBuffer *>(
      RtpUtilMemMalloc(sizeof(RtpJitterBuffer), __FILE__, __func__, __LINE__));
  if (pstJb == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "malloc error");
    return 1;
  }
  std::memset(pstJb, 0, sizeof(*pstJb));
  pstJb->uiInterval = kJbDefaultInterval;
  pstJb->pUser = pUser;
  pstJb->stEvents = *pstEvents;
  pstJb->uiReadIndex = kJbNone;
  pstJb->uiReserve = uiReserve;
  pstJb->uiShortLimit = kJbDefaultInterval * 1000;
  pstJb->pstData = pstData;
  pstJb->pstRecovery = pstRecovery;
  *ppstOut = pstJb;
  return 0;
}

void RtpFreeJitterBuffer(RtpJitterBuffer **ppstJb) {
  if (ppstJb == nullptr || *ppstJb == nullptr) return;
  RtpResetJitterBuffer(*ppstJb, nullptr);
  RtpUtilMemFree(*ppstJb);
  *ppstJb = nullptr;
}

void RtpResetJitterBuffer(RtpJitterBuffer *pstJb, RtpListLink *pstKeep) {
  if (pstJb == nullptr) return;
  for (RtpListLink *pstLink = RtpListFirst(pstJb->pstRecovery); pstLink != nullptr;
       pstLink = RtpListFirst(pstJb->pstRecovery)) {
    RtpListUnlink(pstLink);
    RtpFreeBuffer(RtpBufferOfLink(pstLink));
  }
  for (RtpListLink *pstLink = RtpListFirst(pstJb->pstData); pstLink != nullptr;
       pstLink = RtpListFirst(pstJb->pstData)) {
    RtpBuffer *pstBuf = RtpBufferOfLink(pstLink);
    const bool bRead = pstJb->uiReadIndex != kJbNone && pstBuf->uiSeqNum <= pstJb->uiReadIndex;
    if (pstKeep == nullptr || bRead) {
      RtpListUnlink(pstLink);
      RtpFreeBuffer(pstBuf);
    } else {
      RtpListInsertTail(pstKeep, pstLink);
    }
  }
  std::memset(pstJb->auiIndex, 0, sizeof(pstJb->auiIndex));
  std::memset(pstJb->auiMarkers, 0, sizeof(pstJb->auiMarkers));
  pstJb->uiReadIndex = kJbNone;
  pstJb->uiLatePackets = pstJb->uiLateBytes = 0;
  ClearRounds(pstJb);
}

// ---------------------------------------------------------------------------------------------
// Adding and finding
// ---------------------------------------------------------------------------------------------

uint32_t RtpAddData2SeqBuff(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf) {
  if (pstJb == nullptr || !RtpBufferIsValid(pstBuf)) return 1;
  return AddData(pstJb, pstBuf, true);
}

uint32_t RtpAddData2SeqBuffWithoutCallback(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf) {
  if (pstJb == nullptr || !RtpBufferIsValid(pstBuf)) return 1;
  return AddData(pstJb, pstBuf, false);
}

RtpBuffer *RtpAddRecover2SeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex, uint32_t uiValue) {
  if (pstJb == nullptr) return nullptr;
  if (EntryAt(pstJb, uiIndex) != nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "confilct idx=%u", uiIndex);
    return nullptr;
  }
  RtpBuffer *pstEntry = RtpAllocBufferType(0);
  if (pstEntry == nullptr) return nullptr;
  std::memset(pstEntry->pucData, 0, kPlaceholderBytes);
  RtpRecoverySetValue(pstEntry, uiValue);
  pstEntry->uiSeqNum = uiIndex;
  RtpListInsertTail(pstJb->pstRecovery, &pstEntry->stLink);
  (void)InsertIndex(pstJb, pstEntry);  // the slot is free for this index (checked above)
  return pstEntry;
}

RtpBuffer *RtpGetBufferBySeqNum(RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  return pstJb == nullptr ? nullptr : EntryAt(pstJb, uiIndex);
}

RtpBuffer *RtpPeekDataSeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  if (pstJb == nullptr) return nullptr;
  RtpBuffer *pstEntry = EntryAt(pstJb, uiIndex);
  if (pstEntry == nullptr) return nullptr;
  return IsPlaceholder(pstJb, pstEntry) ? RtpRecoveryPacket(pstEntry) : pstEntry;
}

RtpBuffer *RtpPeekRecvrySeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  if (pstJb == nullptr) return nullptr;
  RtpBuffer *pstEntry = EntryAt(pstJb, uiIndex);
  return pstEntry != nullptr && IsPlaceholder(pstJb, pstEntry) ? pstEntry : nullptr;
}

RtpBuffer *RtpPeekNextRecvery(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf) {
  if (pstJb == nullptr || pstBuf == nullptr || pstBuf->stLink.pstHead != pstJb->pstData)
    return nullptr;
  uint32_t uiCount = pstBuf->uiSeqNum;
  for (RtpListLink *pstLink = pstBuf->stLink.pstNext;
       pstLink != pstJb->pstData && pstLink != &pstBuf->stLink; pstLink = pstLink->pstNext) {
    ++uiCount;
    if (RtpBufferOfLink(pstLink)->uiSeqNum > uiCount) return RtpPeekRecvrySeqBuff(pstJb, uiCount);
  }
  return nullptr;
}

RtpBuffer *RtpGetDataSeqBuff(RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  if (pstJb == nullptr) return nullptr;
  RtpBuffer *pstEntry = EntryAt(pstJb, uiIndex);
  if (pstEntry == nullptr) return nullptr;
  if (IsPlaceholder(pstJb, pstEntry)) {
    RtpBuffer *pstPacket = RtpRecoveryPacket(pstEntry);
    if (pstPacket == nullptr) return nullptr;
    SetPlaceholderPacket(pstEntry, nullptr);
    RtpListUnlink(&pstPacket->stLink);
    return pstPacket;
  }
  ClearSlot(pstJb, SlotOf(uiIndex));
  RtpListUnlink(&pstEntry->stLink);
  return pstEntry;
}

void RtpSetSeqBuffMarker(RtpJitterBuffer *pstJb, uint32_t uiIndex, uint32_t uiMarker) {
  if (pstJb == nullptr || uiMarker >= kMarkerKinds || EntryAt(pstJb, uiIndex) == nullptr) return;
  const uint32_t uiSlot = SlotOf(uiIndex);
  const uint32_t uiOld = SlotMarker(pstJb, uiSlot);
  if (uiOld == uiMarker) return;
  pstJb->auiIndex[uiSlot] =
      (pstJb->auiIndex[uiSlot] & kSlotNumberMask) | (uiMarker << kSlotMarkerShift);
  if (uiMarker > 0) ++pstJb->auiMarkers[uiMarker];
  LowerMarker(pstJb, uiOld);
}

uint32_t RtpGetSeqBuffMarker(RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  if (pstJb == nullptr || EntryAt(pstJb, uiIndex) == nullptr) return 0;
  return SlotMarker(pstJb, SlotOf(uiIndex));
}

// ---------------------------------------------------------------------------------------------
// Freeing
// ---------------------------------------------------------------------------------------------

uint32_t RtpFreeSpecifcIdx(RtpJitterBuffer *pstJb, RtpBuffer *pstBuf) {
  if (pstJb == nullptr || !RtpBufferIsValid(pstBuf)) return 0;
  RtpBuffer *pstEntry = EntryAt(pstJb, pstBuf->uiSeqNum);
  if (pstEntry == nullptr) {
    RtpListUnlink(&pstBuf->stLink);
    RtpFreeBuffer(pstBuf);
    return 0;
  }
  if (IsPlaceholder(pstJb, pstEntry)) {
    const bool bHadPacket = RtpRecoveryPacket(pstEntry) != nullptr;
    FreePlaceholder(pstJb, pstEntry);
    return bHadPacket ? 1 : 0;
  }
  FreeDataEntry(pstJb, pstEntry);
  return 1;
}

void RtpFreeSpecifcByIdx(RtpJitterBuffer *pstJb, uint32_t uiIndex) {
  if (pstJb == nullptr) return;
  RtpBuffer *pstEntry = EntryAt(pstJb, uiIndex);
  if (pstEntry == nullptr) return;
  if (IsPlaceholder(pstJb, pstEntry))
    FreePlaceholder(pstJb, pstEntry);
  else
    FreeDataEntry(pstJb, pstEntry);
}

void RtpClearList(RtpJitterBuffer *pstJb, uint32_t uiLimit) {
  if (pstJb == nullptr) return;
  for (RtpBuffer *pstBuf = FirstData(pstJb); pstBuf != nullptr && pstBuf->uiSeqNum < uiLimit;
       pstBuf = FirstData(pstJb))
    FreeDataEntry(pstJb, pstBuf);
  for (RtpBuffer *pstEntry = RtpBufferOfLink(RtpListFirst(pstJb->pstRecovery));
       pstEntry != nullptr && pstEntry->uiSeqNum < uiLimit;
       pstEntry = RtpBufferOfLink(RtpListFirst(pstJb->pstRecovery)))
    FreePlaceholder(pstJb, pstEntry);
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

RtpBuffer *RtpReadNextData(RtpJitterBuffer *pstJb, uint32_t uiPeek) {
  if (pstJb == nullptr) return nullptr;
  RtpBuffer *pstNext = nullptr;
  RtpBuffer *pstLast = RtpGetReadPointer(pstJb);
  if (pstLast != nullptr && pstLast->stLink.pstHead == pstJb->pstData)
    pstNext = RtpBufferOfLink(RtpListNext(pstJb->pstData, &pstLast->stLink));
  else
    pstNext = FirstData(pstJb);
  if (uiPeek == 0 && pstNext != nullptr) pstJb->uiReadIndex = pstNext->uiSeqNum;
  return pstNext;
}

RtpBuffer *RtpGetReadPointer(RtpJitterBuffer *pstJb) {
  if (pstJb == nullptr || pstJb->uiReadIndex == kJbNone) return nullptr;
  return RtpPeekDataSeqBuff(pstJb, pstJb->uiReadIndex);
}

RtpBuffer *RtpGetDataHeader(RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? nullptr : FirstData(pstJb);
}

// ---------------------------------------------------------------------------------------------
// Ageing
// ---------------------------------------------------------------------------------------------

void RtpFlushJitterBuffer(RtpJitterBuffer *pstJb, uint32_t uiElapsedUs) {
  if (pstJb == nullptr) return;
  (void)UpdateRound(pstJb, uiElapsedUs);
  if (!pstJb->bMoved) return;
  pstJb->bMoved = false;
  const uint32_t uiOldest = RtpMinSeqInJb(pstJb);
  const uint32_t uiNewest = RtpMaxSeqInJb(pstJb);
  if (uiOldest >= uiNewest || pstJb->uiWindowUs == 0) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_FUNC, "Reset jitter buffer");
    RtpResetJitterBuffer(pstJb, nullptr);
    return;
  }
  const uint32_t uiRead = pstJb->uiReadIndex;
  if (uiRead == kJbNone) {
    RtpClearList(pstJb, uiOldest);
  } else if (uiRead > pstJb->uiReserve) {
    const uint32_t uiKeepFrom = uiRead - pstJb->uiReserve;
    RtpClearList(pstJb, uiKeepFrom < uiOldest ? uiKeepFrom : uiOldest);
  }
}

void RtpDiscardJitterBuffer(RtpJitterBuffer *pstJb, uint32_t uiNote, uint32_t uiLimit) {
  if (pstJb == nullptr) return;
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_FUNC, "%u %u %u", pstJb->uiReadIndex, uiNote, uiLimit);
  const uint32_t uiNewest = RtpMaxSeqInJb(pstJb);
  const uint32_t uiUpTo = uiNewest < uiLimit ? uiNewest : uiLimit;
  if (uiUpTo == kJbNone) return;
  RtpClearList(pstJb, uiUpTo);
  pstJb->uiReadIndex = kJbNone;
  if (uiNewest < uiUpTo) ClearRounds(pstJb);
}

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

void RtpSetJbInterval(RtpJitterBuffer *pstJb, uint32_t uiMs) {
  if (pstJb != nullptr) pstJb->uiInterval = uiMs;
}
uint32_t RtpJbLength(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? 0 : pstJb->uiInterval;
}
uint32_t RtpJbReserve(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? 0 : pstJb->uiReserve;
}
uint32_t RtpJbReadIndex(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? kJbNone : pstJb->uiReadIndex;
}
uint32_t RtpDataNumInJb(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? 0 : pstJb->pstData->uiCount;
}
uint32_t RtpMinSeqInJb(const RtpJitterBuffer *pstJb) {
  if (pstJb == nullptr || pstJb->uiCount == 0) return kJbNone;
  return pstJb->astRounds[pstJb->uiHead].uiFirstIndex;
}
uint32_t RtpMaxSeqInJb(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? kJbNone : NewestRoundIndex(pstJb);
}
uint32_t RtpJbMarkerCount(const RtpJitterBuffer *pstJb, uint32_t uiMarker) {
  return pstJb == nullptr || uiMarker >= kMarkerKinds ? 0 : pstJb->auiMarkers[uiMarker];
}
uint32_t RtpJbLatePackets(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? 0 : pstJb->uiLatePackets;
}
uint32_t RtpJbLateBytes(const RtpJitterBuffer *pstJb) {
  return pstJb == nullptr ? 0 : pstJb->uiLateBytes;
}
uint32_t RtpPktAvgDelay(const RtpJitterBuffer *pstJb) {
  if (pstJb == nullptr || pstJb->uiLongAdded == 0) return 0;
  return pstJb->uiLongUs / pstJb->uiLongAdded;
}
uint32_t RtpUserPktAvgDelay(const RtpJitterBuffer *pstJb) {
  if (pstJb == nullptr || pstJb->uiShortAdded == 0) return 0;
  return pstJb->uiShortUs / pstJb->uiShortAdded;
}

void RtpSetUserPktDelayCalcInterval(RtpJitterBuffer *pstJb, uint32_t uiLimitUs) {
  if (pstJb == nullptr) return;
  while (pstJb->uiShortCount > 0 && pstJb->uiShortUs > uiLimitUs)
    DropShortRound(pstJb);
  pstJb->uiShortLimit = uiLimitUs;
}
