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

void QueueForResend(RtpInstance *pstIns, RtpBuffer *pstBuf) {
  RtpListInsertTail(&pstIns->stPriorityQueue, &pstBuf->stLink);
}

// One request for one index, under the per-round rules.
void RecoverRetransmit(RtpInstance *pstIns, uint32_t uiIndex) {
  RtpJitterBuffer *pstJb = pstIns->pstRetransmit;
  const uint32_t uiNow = RtpUtilMsTime();
  const uint32_t uiRtt = InstanceRtt(pstIns);
  RtpBuffer *pstEntry = RtpPeekRecvrySeqBuff(pstJb, uiIndex);
  if (pstEntry == nullptr) {
    RtpBuffer *pstBuf = RtpGetDataSeqBuff(pstJb, uiIndex);
    if (pstBuf == nullptr) return;
    QueueForResend(pstIns, pstBuf);
    pstEntry = RtpAddRecover2SeqBuff(pstJb, uiIndex, uiNow + uiRtt);
    if (pstEntry == nullptr) return;
    RtpRecoverySetReqCount(pstEntry, 1);
    ++pstIns->auiRetransByRound[0];
    RtpSetSeqBuffMarker(pstJb, uiIndex, kJbMarkerRequested);
    return;
  }
  if (RtpPeekDataSeqBuff(pstJb, uiIndex) == nullptr) return;  // queued, on the wire or released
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
  if (pstBuf != nullptr) QueueForResend(pstIns, pstBuf);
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
