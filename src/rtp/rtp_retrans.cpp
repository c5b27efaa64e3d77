// Retransmission cache of a send instance and the answering of NACK and ARQ requests: the
// packets already handed to the transport stay in the cache for about two seconds of ticks, and a
// request moves the named ones to the priority queue, at most "maximum retransmissions" times per
// round trip and for at most five rounds per packet.
#include <atomic>

#include "rtp/rtp_internal.h"

namespace {

constexpr uint32_t kLastRound = 4;  // rounds 0 to 4 are served
constexpr uint32_t kNackMaskBits = 17;

std::atomic<uint32_t> g_uiRtpMaxResendRate{5};  // percent

RtpInstance *UserInstance(void *pUser) {
  return static_cast<RtpInstance *>(pUser);
}

void RetransSeqLost(void *, uint32_t uiFirst, uint32_t uiCount) {
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Internal packet lost seq=%d ulTotal=%u",
            static_cast<int>(uiFirst), uiCount);
}

void RetransDisOrder(void *pUser, RtpBuffer *pstBuf) {
  rtpCountRecovered(UserInstance(pUser), pstBuf->uiLength);
}

void RetransConflict(void *, RtpBuffer *pstBuf) {
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Sending confilct packet seq=%d",
            static_cast<int>(pstBuf->uiSeqNum));
}

void RetransNothing(void *, RtpBuffer *) {}

uint32_t InstanceRtt(const RtpInstance *pstIns) {
  return pstIns->ulRtcp != 0 ? RtcpTtl(pstIns->ulRtcp) : kRtcpDefaultRtt;
}

// A quarter of each pool stays for fresh packets: below it no resend waits.
constexpr uint32_t kPoolReserveDivisor = 4;

enum ResendDrop : uint32_t { kDropTooOld, kDropQueueFull, kDropPoolReserve, kDropCleared };
const char *const kDropNames[] = {"too old", "queue full", "pool reserve", "cleared"};

// Resends are worth sending only while the packet is younger than the cache keeps packets: the
// peer cannot use an older one, and it would hold a buffer behind the live stream's.
uint32_t ResendAgeLimitMs(const RtpInstance *pstIns) {
  const uint32_t uiMs = RtpJbLength(pstIns->pstRetransmit);
  return uiMs != 0 ? uiMs : kRtpRetransIntervalMs;
}

uint32_t PacketAgeMs(const RtpBuffer *pstBuf, uint32_t uiNowMs) {
  return uiNowMs - pstBuf->uiQueueTime;  // modulo 2^32, as the clock wraps
}

bool TooOld(const RtpInstance *pstIns, const RtpBuffer *pstBuf, uint32_t uiNowMs) {
  return PacketAgeMs(pstBuf, uiNowMs) >= ResendAgeLimitMs(pstIns);
}

bool PoolShort(uint32_t uiPool) {
  return RtpBufferPoolFree(uiPool) < RtpBufferPoolSize(uiPool) / kPoolReserveDivisor;
}

// Counts a resend given up; only the first of a statistics period is traced (the period's end
// traces the count), so a flood of requests cannot flood the trace.
void NoteDropped(RtpInstance *pstIns, const RtpBuffer *pstBuf, ResendDrop eWhy) {
  if (pstIns->uiPeriodResendDropped++ == 0)
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "Resend dropped seq=%u age=%u ms (%s), %u waiting",
              pstBuf->uiSeqNum, PacketAgeMs(pstBuf, RtpUtilMsTime()), kDropNames[eWhy],
              pstIns->stPriorityQueue.uiCount);
}

void DropQueued(RtpInstance *pstIns, RtpListLink *pstLink, ResendDrop eWhy) {
  RtpBuffer *pstBuf = RtpBufferOfLink(pstLink);
  RtpListUnlink(pstLink);
  NoteDropped(pstIns, pstBuf, eWhy);
  RtpFreeBuffer(pstBuf);
}

// One request for one index, under the per-round rules.
void RecoverRetransmit(RtpInstance *pstIns, uint32_t uiIndex) {
  RtpJitterBuffer *pstJb = pstIns->pstRetransmit;
  const uint32_t uiNow = RtpUtilMsTime();
  const uint32_t uiRtt = InstanceRtt(pstIns);
  RtpBuffer *pstEntry = RtpPeekRecvrySeqBuff(pstJb, uiIndex);
  RtpBuffer *pstCached = RtpPeekDataSeqBuff(pstJb, uiIndex);
  // Not there (queued, on the wire or released), or not worth its wait: the request is ignored
  // and counts as no retransmission.
  if (pstCached == nullptr || !rtpResendWanted(pstIns, pstCached)) return;
  if (pstEntry == nullptr) {
    RtpBuffer *pstBuf = RtpGetDataSeqBuff(pstJb, uiIndex);
    if (pstBuf == nullptr) return;
    rtpQueueResend(pstIns, pstBuf);
    pstEntry = RtpAddRecover2SeqBuff(pstJb, uiIndex, uiNow + uiRtt);
    if (pstEntry == nullptr) return;
    RtpRecoverySetReqCount(pstEntry, 1);
    ++pstIns->auiRetransByRound[0];
    RtpSetSeqBuffMarker(pstJb, uiIndex, kJbMarkerRequested);
    return;
  }
  uint32_t uiRound = RtpBufferTxCount(pstEntry);
  if (RtpUtilU32Dif(uiNow, RtpRecoveryValue(pstEntry)) > 0) {
    if (uiRound >= kLastRound) return;
    const uint32_t uiCount = RtpRecoveryReqCount(pstEntry);
    uint32_t &uiRoundCounter = pstIns->auiRetransByRound[uiRound];
    uiRoundCounter = uiRoundCounter > uiCount ? uiRoundCounter - uiCount : 0;
    RtpRecoverySetReqCount(pstEntry, 0);
    RtpRecoverySetValue(pstEntry, uiNow + uiRtt);
    ++uiRound;
    RtpBufferSetTxCount(pstEntry, uiRound);
  } else if (RtpRecoveryReqCount(pstEntry) >= pstIns->uiMaxRetrans) {
    return;
  }
  RtpRecoverySetReqCount(pstEntry, RtpRecoveryReqCount(pstEntry) + 1);
  if (uiRound < kLastRound) ++pstIns->auiRetransByRound[uiRound];
  RtpBuffer *pstBuf = RtpGetDataSeqBuff(pstJb, uiIndex);
  if (pstBuf != nullptr) rtpQueueResend(pstIns, pstBuf);
}

void NackRetransmit(RtpInstance *pstIns, const RtcpNackItem *pstEntries, uint32_t uiCount) {
  uint32_t uiRun = 0;
  bool bRunOpen = false;
  uint32_t uiFollowing = 0;  // the index after the previous entry's last bit
  for (uint32_t e = 0; e < uiCount; ++e) {
    const RtcpNackItem &stItem = pstEntries[e];
    if (bRunOpen && stItem.usPacketId != static_cast<uint16_t>(uiFollowing & 0xFFFFu)) {
      bRunOpen = false;
      uiRun = 0;
    }
    uint32_t uiIndex = RtpUtilSeq2Idx(pstIns->uiSeqIndex, stItem.usPacketId);
    uint32_t uiMask = static_cast<uint32_t>(stItem.usBitmask) * 2 + 1;
    for (uint32_t b = 0; b < kNackMaskBits && uiMask != 0; ++b, ++uiIndex, uiMask >>= 1) {
      if ((uiMask & 1u) == 0) {
        bRunOpen = false;
        uiRun = 0;
        continue;
      }
      RecoverRetransmit(pstIns, uiIndex);
      bRunOpen = true;
      ++uiRun;
      if (uiRun > pstIns->uiLongestNackRun) pstIns->uiLongestNackRun = uiRun;
    }
    uiFollowing = uiIndex;
  }
}

void ArqRetransmit(RtpInstance *pstIns, uint32_t uiSeq, uint32_t uiMask) {
  uint32_t uiIndex = RtpUtilSeq2Idx(pstIns->uiSeqIndex, static_cast<uint16_t>(uiSeq & 0xFFFFu));
  for (; uiMask != 0 && pstIns->pstRetransmit != nullptr; ++uiIndex, uiMask >>= 1)
    if ((uiMask & 1u) != 0) RecoverRetransmit(pstIns, uiIndex);
}

}  // namespace

bool rtpResendWanted(RtpInstance *pstIns, const RtpBuffer *pstBuf) {
  if (TooOld(pstIns, pstBuf, RtpUtilMsTime())) {
    NoteDropped(pstIns, pstBuf, kDropTooOld);
    return false;
  }
  if (PoolShort(pstBuf->uiPool)) {
    NoteDropped(pstIns, pstBuf, kDropPoolReserve);
    return false;
  }
  return true;
}

void rtpQueueResend(RtpInstance *pstIns, RtpBuffer *pstBuf) {
  RtpListLink *pstHead = &pstIns->stPriorityQueue;
  while (pstHead->uiCount >= kRtpResendQueueMax)
    DropQueued(pstIns, RtpListFirst(pstHead), kDropQueueFull);
  RtpListInsertTail(pstHead, &pstBuf->stLink);
}

RtpListLink *rtpNextResend(RtpInstance *pstIns) {
  const uint32_t uiNow = RtpUtilMsTime();
  RtpListLink *pstLink = RtpListFirst(&pstIns->stPriorityQueue);
  for (; pstLink != nullptr && TooOld(pstIns, RtpBufferOfLink(pstLink), uiNow);
       pstLink = RtpListFirst(&pstIns->stPriorityQueue))
    DropQueued(pstIns, pstLink, kDropTooOld);
  return pstLink;
}

void rtpDropStaleResends(RtpInstance *pstIns, bool bAll) {
  RtpListLink *pstHead = &pstIns->stPriorityQueue;
  const uint32_t uiNow = RtpUtilMsTime();
  for (RtpListLink *pstLink = RtpListFirst(pstHead); pstLink != nullptr;) {
    RtpListLink *pstNext = RtpListNext(pstHead, pstLink);
    if (bAll || TooOld(pstIns, RtpBufferOfLink(pstLink), uiNow))
      DropQueued(pstIns, pstLink, bAll ? kDropCleared : kDropTooOld);
    pstLink = pstNext;
  }
  // The longest waiting give way first while fresh packets are short of buffers.
  for (RtpListLink *pstLink = RtpListFirst(pstHead);
       pstLink != nullptr && PoolShort(RtpBufferOfLink(pstLink)->uiPool);
       pstLink = RtpListFirst(pstHead))
    DropQueued(pstIns, pstLink, kDropPoolReserve);
}

const RtpJbEvents g_stRtpRetransEvents = {RetransSeqLost, RetransDisOrder, RetransConflict,
                                          RetransNothing, RetransNothing};

uint32_t RtpMaxResendRate() {
  return g_uiRtpMaxResendRate.load(std::memory_order_relaxed);
}

void RtpConfigMaxResendRate(uint32_t uiPercent) {
  g_uiRtpMaxResendRate.store(uiPercent, std::memory_order_relaxed);
}

void RtpLiRecvRtpFb(RtpHandle rtp, RtpHandle rtcp, uint32_t uiFormat, uint32_t uiCount,
                    const RtcpNackItem *pstEntries) {
  RtpCtxGuard guard(rtp);
  if (guard.Ctx() == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild context %x %x", static_cast<unsigned>(rtp),
              static_cast<unsigned>(rtcp));
    return;
  }
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || uiFormat != RTCP_FMT_NACK || pstIns->pstRetransmit == nullptr ||
      pstEntries == nullptr)
    return;
  NackRetransmit(pstIns, pstEntries, uiCount < RTCP_MAX_ENTRIES ? uiCount : RTCP_MAX_ENTRIES);
}

uint32_t RtpLiRecvArqRequest(RtpHandle rtp, RtpHandle rtcp, uint32_t uiSeq, uint32_t uiMask) {
  RtpCtxGuard guard(rtp);
  if (guard.Ctx() == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild context, %x %x", static_cast<unsigned>(rtp),
              static_cast<unsigned>(rtcp));
    return 1;
  }
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || pstIns->pstRetransmit == nullptr) return 0;
  if (rtpRecvrReqRatio(pstIns) >= static_cast<float>(RtpMaxResendRate())) return 0;
  ArqRetransmit(pstIns, uiSeq, uiMask);
  return 0;
}
