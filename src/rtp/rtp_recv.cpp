// Receive half of an RTP instance: checking, indexing and caching the transport's datagrams, the
// receive cache's event tables, the cycle that asks the sender for missing packets (generic NACK
// or the stack's own ARQ request), and the operations through which the application takes
// packets out.
#include <cstring>

#include "rtp/rtp_internal.h"

namespace {

constexpr uint32_t kMaxRounds = 4;           // rounds counted by the retransmissions-by-round
constexpr uint32_t kMaskBits = 16;           // indices one list entry covers after its first
constexpr uint32_t kMaxRequestDelayMs = 30;  // longest pause between two request cycles
constexpr uint32_t kMinRequestDelayMs = 1;   // a request cycle never runs more than once a ms
constexpr uint32_t kMaxTrackedGap = 1024;    // missing indices of one gap given placeholders
constexpr uint32_t kReRequestMarginMs = 5;   // an index is asked for again a round trip and
constexpr uint32_t kReRequestFloorMs = 10;   // at least this margin later, never sooner than this

RtpJitterBuffer *RecvCacheOf(RtpInstance *pstIns) {
  return pstIns->pstRecvCache;
}

RtpInstance *UserInstance(void *pUser) {
  return static_cast<RtpInstance *>(pUser);
}

uint32_t InstanceRtt(const RtpInstance *pstIns) {
  return pstIns->ulRtcp != 0 ? RtcpTtl(pstIns->ulRtcp) : kRtcpDefaultRtt;
}

uint32_t EntryRound(const RtpBuffer *pstEntry) {
  return RtpBufferTxCount(pstEntry);
}

void CountRound(RtpInstance *pstIns, RtpBuffer *pstEntry) {
  const uint32_t uiRound = EntryRound(pstEntry);
  if (uiRound < kMaxRounds) ++pstIns->auiRetransByRound[uiRound];
  RtpBufferSetTxCount(pstEntry, uiRound + 1);
}

// True when the packet was sent after the gap that its recovery entry stands for was seen.
bool SentAfterGap(RtpInstance *pstIns, RtpBuffer *pstBuf, const RtpBuffer *pstEntry) {
  return RtpUtilU32Dif(pstIns->pfnPktSendTime(pstBuf), RtpRecoveryValue(pstEntry)) > 0;
}

// ---------------------------------------------------------------------------------------------
// Recovery event table (cache kinds 1 and 2)
// ---------------------------------------------------------------------------------------------

void RecvrySeqLost(void *pUser, uint32_t uiFirst, uint32_t uiCount) {
  RtpInstance *pstIns = UserInstance(pUser);
  RtpJitterBuffer *pstJb = RecvCacheOf(pstIns);
  uint32_t uiSendTime = 0;
  if (pstIns->pfnPktSendTime != nullptr) {
    RtpBuffer *pstNew = RtpPeekDataSeqBuff(pstJb, uiFirst + uiCount);
    if (pstNew != nullptr) uiSendTime = pstIns->pfnPktSendTime(pstNew);
  }
  // Only the newest indices of a long gap are tracked: a sender that jumps ahead cannot take the
  // shared pool's buffers for placeholders, and older indices could not be repaired in time.
  const uint32_t uiSkip = uiCount > kMaxTrackedGap ? uiCount - kMaxTrackedGap : 0;
  for (uint32_t i = uiSkip; i < uiCount; ++i)
    if (RtpAddRecover2SeqBuff(pstJb, uiFirst + i, uiSendTime) == nullptr &&
        RtpPeekRecvrySeqBuff(pstJb, uiFirst + i) == nullptr)
      break;  // pool 0 is empty: the rest of the gap cannot be tracked
}

void RecvryDisOrder(void *pUser, RtpBuffer *pstBuf) {
  RtpInstance *pstIns = UserInstance(pUser);
  rtpStreamNotify(pstIns, RTP_STREAM_EVENT_RECV, pstBuf);
  RtpBuffer *pstEntry = RtpPeekRecvrySeqBuff(RecvCacheOf(pstIns), pstBuf->uiSeqNum);
  if (pstEntry == nullptr) return;
  const bool bCounts = pstIns->pfnPktSendTime != nullptr ? SentAfterGap(pstIns, pstBuf, pstEntry)
                                                         : RtpRecoveryReqCount(pstEntry) != 0;
  if (!bCounts) return;
  rtpCountRecovered(pstIns, pstBuf->uiLength);
  CountRound(pstIns, pstEntry);
}

void RecvryConflict(void *pUser, RtpBuffer *pstBuf) {
  RtpInstance *pstIns = UserInstance(pUser);
  RtpBuffer *pstEntry = RtpPeekRecvrySeqBuff(RecvCacheOf(pstIns), pstBuf->uiSeqNum);
  if (pstEntry == nullptr || pstIns->pfnPktSendTime == nullptr ||
      !SentAfterGap(pstIns, pstBuf, pstEntry))
    return;
  rtpCountRecovered(pstIns, pstBuf->uiLength);
  const uint32_t uiRtt = InstanceRtt(pstIns);
  const uint32_t uiLate =
      uiRtt == 0 ? 0 : static_cast<uint32_t>(RtpUtilMsTime() - pstEntry->uiAllocTime) / uiRtt;
  const uint32_t uiRound = EntryRound(pstEntry);
  if (uiRound >= uiLate || uiRound >= kMaxRounds) return;
  if (uiRound >= 1 && pstIns->auiRetransByRound[uiRound - 1] != 0)
    --pstIns->auiRetransByRound[uiRound - 1];
  ++pstIns->auiRetransByRound[uiRound];
  RtpBufferSetTxCount(pstEntry, uiRound + 1);
}

void RecvryNewData(void *pUser, RtpBuffer *pstBuf) {
  rtpStreamNotify(UserInstance(pUser), RTP_STREAM_EVENT_RECV, pstBuf);
}

// Older than everything the cache keeps: the cache counts it late; it repairs nothing, so it is
// not counted as recovered (a sender could otherwise raise the return rate at will).
void RecvryOutOfOrder(void *, RtpBuffer *) {}

// ---------------------------------------------------------------------------------------------
// Network event table (cache kind 3)
// ---------------------------------------------------------------------------------------------

void NetworkSeqLost(void *, uint32_t, uint32_t) {}

void NetworkConflict(void *, RtpBuffer *pstBuf) {
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Confilct packet seq=%d",
            static_cast<int>(pstBuf->uiSeqNum));
}

void NetworkOutOfOrder(void *, RtpBuffer *) {}

// ---------------------------------------------------------------------------------------------
// Session following
// ---------------------------------------------------------------------------------------------

void RestartSession(RtpInstance *pstIns) {
  // The period starts just before the first packet of the new stream, which it counts.
  pstIns->uiPeriodStartIdx = pstIns->uiSeqIndex - 1;
  if (pstIns->pstRecvCache != nullptr)
    RtpResetJitterBuffer(pstIns->pstRecvCache, &pstIns->stPriorityQueue);
  else if (pstIns->pstRetransmit != nullptr)
    RtpResetJitterBuffer(pstIns->pstRetransmit, nullptr);
}

void UpdateSession(RtpInstance *pstIns, const RtpHeader &stHdr, uint32_t uiIndex) {
  if (stHdr.uiSsrc != pstIns->uiSsrc) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "ssrc: old=%x new=%x seqidx: old=%u new=%u",
              pstIns->uiSsrc, stHdr.uiSsrc, pstIns->uiSeqIndex, uiIndex);
    if (pstIns->uiPackets != 0) ++pstIns->uiSsrcChanges;
    pstIns->uiSsrc = stHdr.uiSsrc;
    pstIns->uiFirstIndex = uiIndex;
    pstIns->uiSeqIndex = uiIndex;
    RestartSession(pstIns);
  } else if (uiIndex > pstIns->uiSeqIndex) {
    pstIns->uiSeqIndex = uiIndex;
    if (pstIns->uiPackets == 0) pstIns->uiFirstIndex = uiIndex;
  }
  if (pstIns->uiPackets != 0 && stHdr.ucPayloadType != pstIns->ucPayload) ++pstIns->uiPtChanges;
  pstIns->ucPayload = stHdr.ucPayloadType;
}

// ---------------------------------------------------------------------------------------------
// Recovery requests
// ---------------------------------------------------------------------------------------------

uint32_t RecoveryReqDelay(const RtpInstance *pstIns) {
  const uint32_t uiGap = RtpPktAvgDelay(pstIns->pstRecvCache) / 1000;
  const uint32_t uiLimit = RtpJbLength(pstIns->pstRecvCache) / 12;
  // Sparse packets keep the pause at its limit: with a pause of 0 every tick would ask again.
  uint32_t uiDelay = uiLimit;
  if (uiGap < uiLimit) {
    uiDelay = 32 * uiGap;
    if (uiDelay > uiLimit) uiDelay = uiLimit;
  }
  if (uiDelay > kMaxRequestDelayMs) uiDelay = kMaxRequestDelayMs;
  return uiDelay < kMinRequestDelayMs ? kMinRequestDelayMs : uiDelay;
}

// Adds an index to the list (merged into the last entry's mask when it is at most 16 above its
// first index); 1 when the list is full.
uint32_t AddRecoveryInfo(RtpRecoveryList *pstList, uint32_t uiIndex) {
  if (pstList->uiCount > RTP_RECOVERY_LIST_MAX - 1) return 1;
  if (pstList->uiCount != 0) {
    RtpRecoveryEntry &stLast = pstList->astEntries[pstList->uiCount - 1];
    const uint32_t uiAbove = uiIndex - stLast.uiFirst;
    if (uiAbove >= 1 && uiAbove <= kMaskBits) {
      stLast.uiMask |= 1u << (uiAbove - 1);
      return 0;
    }
  }
  pstList->astEntries[pstList->uiCount++] = {uiIndex, 0};
  return 0;
}

// Marks an index requested, except on an ARQ instance whose loss is above the resend limit.
void MarkRequested(RtpInstance *pstIns, uint32_t uiIndex) {
  RtpJitterBuffer *pstJb = pstIns->pstRecvCache;
  if (RtpGetSeqBuffMarker(pstJb, uiIndex) != 0) return;
  if (pstIns->uiCacheKind == RTP_CACHE_ARQ &&
      rtpNetworkLoss(pstIns, 1, UINT32_MAX) > static_cast<float>(RtpMaxResendRate()))
    return;
  RtpSetSeqBuffMarker(pstJb, uiIndex, kJbMarkerRequested);
}

// Asks for an entry's index unless it was asked for less than a round trip (with a margin) ago:
// the sender serves one request per round, so repeating it sooner only adds load.
void RequestEntry(RtpInstance *pstIns, RtpBuffer *pstEntry, RtpRecoveryList *pstList,
                  uint32_t uiNow, uint32_t uiSpacing) {
  const uint32_t uiIndex = pstEntry->uiSeqNum;
  MarkRequested(pstIns, uiIndex);
  if (RtpRecoveryPacket(pstEntry) != nullptr ||
      RtpGetSeqBuffMarker(pstIns->pstRecvCache, uiIndex) != kJbMarkerRequested)
    return;
  const uint32_t uiCount = RtpRecoveryReqCount(pstEntry);
  if (uiCount != 0 &&
      RtpUtilU32Dif(uiNow, RtpRecoveryLastRequest(pstEntry)) < static_cast<int32_t>(uiSpacing))
    return;
  if (AddRecoveryInfo(pstList, uiIndex) != 0) return;
  RtpRecoverySetReqCount(pstEntry, uiCount + 1);
  RtpRecoverySetLastRequest(pstEntry, uiNow);
}

void FillFromCallback(RtpInstance *pstIns, RtpBuffer *pstStart, int32_t iCount,
                      const uint32_t *puiList, RtpRecoveryList *pstList, uint32_t uiNow,
                      uint32_t uiSpacing) {
  const uint32_t uiCount = static_cast<uint32_t>(iCount) < RTP_RECOVERY_CALLBACK_MAX
                               ? static_cast<uint32_t>(iCount)
                               : RTP_RECOVERY_CALLBACK_MAX;
  (void)pstStart;
  for (uint32_t i = 0; i < uiCount; ++i) {
    const uint32_t uiIndex =
        RtpUtilSeq2Idx(pstIns->uiSeqIndex, static_cast<uint16_t>(puiList[i] & 0xFFFFu));
    RtpBuffer *pstEntry = RtpPeekRecvrySeqBuff(pstIns->pstRecvCache, uiIndex);
    if (pstEntry == nullptr) {
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "user=%u not in recover list", uiIndex);
      continue;
    }
    RequestEntry(pstIns, pstEntry, pstList, uiNow, uiSpacing);
  }
}

// The first recovery entry after the start packet: the placeholder of the first gap behind it,
// else the first entry of the recovery list above it.
RtpBuffer *FirstEntryAfter(RtpInstance *pstIns, RtpBuffer *pstStart) {
  RtpJitterBuffer *pstJb = pstIns->pstRecvCache;
  RtpBuffer *pstEntry = RtpPeekNextRecvery(pstJb, pstStart);
  if (pstEntry != nullptr) return pstEntry;
  for (RtpListLink *pstLink = RtpListFirst(&pstIns->stRecoveryList); pstLink != nullptr;
       pstLink = RtpListNext(&pstIns->stRecoveryList, pstLink)) {
    RtpBuffer *pstCand = RtpBufferOfLink(pstLink);
    if (pstCand->uiSeqNum > pstStart->uiSeqNum) return pstCand;
  }
  return nullptr;
}

void CreateRecoveryList(RtpInstance *pstIns, RtpRecoveryList *pstList) {
  RtpJitterBuffer *pstJb = pstIns->pstRecvCache;
  RtpBuffer *pstStart = RtpGetReadPointer(pstJb);
  if (pstStart == nullptr) pstStart = RtpGetDataHeader(pstJb);
  if (pstStart == nullptr) return;
  const uint32_t uiNow = RtpUtilMsTime();
  const uint32_t uiRtt = InstanceRtt(pstIns);
  const uint32_t uiMargin = uiRtt / 4 > kReRequestMarginMs ? uiRtt / 4 : kReRequestMarginMs;
  const uint32_t uiSpacing =
      uiRtt + uiMargin > kReRequestFloorMs ? uiRtt + uiMargin : kReRequestFloorMs;
  if (pstIns->pfnRecvRecovery != nullptr) {
    uint32_t auiUser[RTP_RECOVERY_CALLBACK_MAX] = {0};
    const int32_t iCount = pstIns->pfnRecvRecovery(pstIns->pstCtx->pUser, RtpInstanceHandle(pstIns),
                                                   pstStart, auiUser, RTP_RECOVERY_CALLBACK_MAX);
    if (iCount != -1) {
      if (iCount > 0)
        FillFromCallback(pstIns, pstStart, iCount, auiUser, pstList, uiNow, uiSpacing);
      return;
    }
  }
  for (RtpBuffer *pstEntry = FirstEntryAfter(pstIns, pstStart); pstEntry != nullptr;
       pstEntry = RtpBufferOfLink(RtpListNext(&pstIns->stRecoveryList, &pstEntry->stLink)))
    RequestEntry(pstIns, pstEntry, pstList, uiNow, uiSpacing);
}

void RecoveryRequest(RtpInstance *pstIns) {
  RtpRecoveryList stList;
  stList.uiCount = 0;
  CreateRecoveryList(pstIns, &stList);
  if (stList.uiCount == 0) return;
  if (pstIns->uiCacheKind == RTP_CACHE_NACK)
    (void)RtcpNackReqRecovery(pstIns->ulRtcp, RtpInstanceHandle(pstIns), &stList);
  else if (pstIns->uiCacheKind == RTP_CACHE_ARQ)
    (void)RtcpArqReqRecovery(pstIns->ulRtcp, &stList);
}

// The receive instance behind a handle, with "Invaild context" traced under the caller's name.
RtpInstance *FindRecvInstance(const RtpCtxGuard &guard, RtpTraceSite site) {
  if (guard.Ctx() == nullptr) {
    RTP_TRACE_AT(site, RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild context");
    return nullptr;
  }
  return RtpInstanceOf(guard);
}

// The cache of the instance's direction: the receive cache, else the retransmission cache.
RtpJitterBuffer *AnyCache(RtpInstance *pstIns) {
  return pstIns->pstRecvCache != nullptr ? pstIns->pstRecvCache : pstIns->pstRetransmit;
}

}  // namespace

const RtpJbEvents g_stRtpRecoveryEvents = {RecvrySeqLost, RecvryDisOrder, RecvryConflict,
                                           RecvryNewData, RecvryOutOfOrder};
const RtpJbEvents g_stRtpNetworkEvents = {NetworkSeqLost, RecvryNewData, NetworkConflict,
                                          RecvryNewData, NetworkOutOfOrder};

void rtpRecoveryTick(RtpInstance *pstIns, uint32_t uiElapsedUs) {
  if (pstIns->uiRecoveryCountdown >= uiElapsedUs) {
    pstIns->uiRecoveryCountdown -= uiElapsedUs;
    return;
  }
  if (pstIns->uiCacheKind == RTP_CACHE_NACK || pstIns->uiCacheKind == RTP_CACHE_ARQ)
    RecoveryRequest(pstIns);
  pstIns->uiRecoveryCountdown = RecoveryReqDelay(pstIns) * 1000;
}

// ---------------------------------------------------------------------------------------------
// Receive handler
// ---------------------------------------------------------------------------------------------

int32_t rtpRecvData(RtpHandle rtp, RtpBuffer *pstBuf) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr || !RtpBufferIsValid(pstBuf)) return 1;
  RtpHeader stHdr{};
  if (pstBuf->uiLength <= RTP_HEADER_SIZE ||
      RtpHdrReadRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr) != 0 || stHdr.ucVersion != 2) {
    ++pstIns->uiMalformed;
    return 0;
  }
  if (pstIns->uiFixedSsrc != 0 && stHdr.uiSsrc != pstIns->uiSsrc) return 1;
  const uint32_t uiIndex = stHdr.uiSsrc == pstIns->uiSsrc
                               ? RtpUtilSeq2Idx(pstIns->uiSeqIndex, stHdr.usSequence)
                               : stHdr.usSequence;
  if (uiIndex == pstIns->uiSeqIndex && pstIns->uiSsrc != 0 && pstIns->uiSsrc == stHdr.uiSsrc &&
      pstIns->uiPackets != 0) {
    ++pstIns->uiMalformed;
    return 0;
  }
  pstBuf->uiSeqNum = uiIndex;
  UpdateSession(pstIns, stHdr, uiIndex);
  if (pstIns->pstRecvCache != nullptr) {
    if (RtpCopyBuffer(pstBuf) != nullptr && RtpAddData2SeqBuff(pstIns->pstRecvCache, pstBuf) != 0)
      RtpFreeBuffer(pstBuf);
  } else {
    rtpStreamNotify(pstIns, RTP_STREAM_EVENT_RECV, pstBuf);
  }
  rtpUpdateNetworkStatistics(pstIns, pstBuf->uiLength, pstBuf->uiLength);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Application side
// ---------------------------------------------------------------------------------------------

uint32_t RtpRecvBuffer(RtpHandle rtp, RtpBuffer **ppstOut, uint32_t uiMode) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr || ppstOut == nullptr || uiMode > RTP_RECV_PEEK) return 1;
  ++pstIns->uiCallerCalls;
  const bool bPeek = uiMode == RTP_RECV_PEEK;
  RtpListLink *pstFirst = RtpListFirst(&pstIns->stPriorityQueue);
  if (pstFirst != nullptr) {
    if (!bPeek) RtpListUnlink(pstFirst);
    *ppstOut = RtpBufferOfLink(pstFirst);  // the queue's reference passes to the caller
    return 0;
  }
  RtpJitterBuffer *pstJb = pstIns->pstRecvCache;
  if (pstJb == nullptr) return 1;
  RtpBuffer *pstNext = RtpReadNextData(pstJb, 1);
  if (pstNext == nullptr) return 1;
  RtpBuffer *pstLast = RtpGetReadPointer(pstJb);
  if (pstLast != nullptr && !bPeek) {
    const uint32_t uiLast = pstLast->uiSeqNum;
    const uint32_t uiNext = pstNext->uiSeqNum;
    const bool bInWindow = uiNext > RtpMinSeqInJb(pstJb) && RtpMinSeqInJb(pstJb) != kJbNone;
    if (uiMode == RTP_RECV_IN_ORDER && uiNext != uiLast + 1) {
      if (bInWindow) return 1;  // the gap may still be repaired
      if (RtpGetSeqBuffMarker(pstJb, uiLast + 1) == kJbMarkerRequested &&
          RtpPeekRecvrySeqBuff(pstJb, uiLast + 1) != nullptr) {
        const uint32_t uiGap = uiNext - uiLast - 1;
        pstIns->uiTimedOut += uiGap;
        pstIns->auiPeriod[RTP_PERIOD_GIVEN_UP] += uiGap;
        RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Recover error current=%u next=%u", uiLast, uiNext);
      }
    }
    if (uiMode == RTP_RECV_FIXED_DELAY && bInWindow) return 1;
    if (RtpReadNextData(pstJb, 0) == nullptr) return 1;
    ++pstIns->uiCallerPackets;
    pstIns->uiCallerBytes += pstNext->uiLength;
    pstIns->uiCallerBytes2 += pstNext->uiLength;
    if (uiNext > uiLast + 1) pstIns->uiCallerGaps += uiNext - uiLast - 1;
  } else if (!bPeek) {
    (void)RtpReadNextData(pstJb, 0);
  }
  if (!bPeek && RtpCopyBuffer(pstNext) == nullptr) return 1;
  *ppstOut = pstNext;
  return 0;
}

void RtpDiscardRecvBuffer(RtpHandle rtp, uint32_t uiFirst, uint32_t uiIndex) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "%x %u %u", static_cast<unsigned>(rtp), uiFirst, uiIndex);
  if (pstIns == nullptr || pstIns->pstRecvCache == nullptr) return;
  RtpDiscardJitterBuffer(pstIns->pstRecvCache, uiFirst, uiIndex);
}

uint32_t RtpInsertBuffer(RtpHandle rtp, RtpBuffer *pstBuf) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr || pstIns->pstRecvCache == nullptr || !RtpBufferIsValid(pstBuf) ||
      RtpListLinked(&pstBuf->stLink))
    return 1;
  RtpHeader stHdr{};
  if (RtpHdrReadRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr) != 0) return 1;
  pstBuf->uiSeqNum = RtpUtilSeq2Idx(pstIns->uiSeqIndex, stHdr.usSequence);
  const uint32_t uiRet = RtpAddData2SeqBuffWithoutCallback(pstIns->pstRecvCache, pstBuf);
  if (uiRet != 0) RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Insert buffer error");
  return uiRet;
}

RtpBuffer *RtpPeekDataBySeqNum(RtpHandle rtp, uint32_t uiSeq) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr) return nullptr;
  const uint32_t uiDir = RtpHandleDir(rtp);
  RtpJitterBuffer *pstJb = uiDir == RTP_DIR_SEND   ? pstIns->pstRetransmit
                           : uiDir == RTP_DIR_RECV ? pstIns->pstRecvCache
                                                   : nullptr;
  return RtpPeekDataSeqBuff(pstJb,
                            RtpUtilSeq2Idx(pstIns->uiSeqIndex, static_cast<uint16_t>(uiSeq)));
}

uint32_t RtpGetLatestRecvBuffer(RtpHandle rtp, RtpBuffer **ppstOut) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr || ppstOut == nullptr) return 1;
  RtpBuffer *pstBuf = RtpGetReadPointer(pstIns->pstRecvCache);
  if (pstBuf == nullptr) return 1;
  *ppstOut = pstBuf;
  return 0;
}

uint32_t RtpGetRecvBuffer(RtpHandle rtp, RtpRecvVisitFn pfnVisit, void *pUser) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr || pfnVisit == nullptr) return 1;
  RtpJitterBuffer *pstJb = pstIns->pstRecvCache;
  if (pstJb == nullptr) return 0;
  RtpBuffer *pstBuf = RtpReadNextData(pstJb, 1);
  for (uint32_t i = 0; pstBuf != nullptr && i < kJbSlots; ++i) {
    if (pfnVisit(pstBuf, pUser) != 0) break;
    pstBuf = RtpNextBuffer(pstBuf);
  }
  return 0;
}

uint32_t RtpUpdateJitterBuffer(RtpHandle rtp, uint32_t uiMs) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = FindRecvInstance(guard, RTP_HERE);
  if (pstIns == nullptr) {
    if (guard.Ctx() != nullptr) RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild instance");
    return 1;
  }
  RtpSetJbInterval(AnyCache(pstIns), uiMs);
  return 0;
}

void RtpUpdateNwJitter(RtpHandle rtp, uint32_t uiMs) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns != nullptr) pstIns->uiJitter = uiMs;
}

uint32_t RtpSinglePacketDelay(RtpHandle rtp, uint32_t *puiWindow, int32_t *piAverage) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr) return 0;
  RtpJitterBuffer *pstJb = AnyCache(pstIns);
  if (pstJb == nullptr) return 1;
  if (puiWindow != nullptr) {
    if (*puiWindow != 0) RtpSetUserPktDelayCalcInterval(pstJb, *puiWindow);
    *puiWindow = RtpUserPktAvgDelay(pstJb);
  }
  if (piAverage != nullptr) *piAverage = static_cast<int32_t>(RtpPktAvgDelay(pstJb));
  return 0;
}

void RtpComClearAllList(RtpHandle *pHandle) {
  RtpCtxGuard guard(pHandle != nullptr ? *pHandle : 0);
  RtpInstance *pstIns = guard.Ctx() != nullptr ? RtpInstanceOf(guard) : nullptr;
  if (pstIns == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild context");
    return;
  }
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "clear and nck  RtpComClearAllList enter");
  if (pstIns->pstRetransmit != nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "RtpResetJitterBuffer pRetransmit enter");
    RtpResetJitterBuffer(pstIns->pstRetransmit, nullptr);
  }
  // A send instance's queued resends belong to the cache's packets: they end with it.
  if (RtpHandleDir(*pHandle) == RTP_DIR_SEND) rtpDropStaleResends(pstIns, true);
  if (pstIns->pstRecvCache != nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "RtpResetJitterBuffer pRecvCache enter");
    RtpResetJitterBuffer(pstIns->pstRecvCache, nullptr);
  }
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "clear and nck RtpComClearAllList leave ");
}
