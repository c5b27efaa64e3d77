// RTP instances: the record of one RTP stream, its configuration, the send path (numbering,
// stamping and queueing of the producer's packets, the transport's send handler) and the tick.
#include <algorithm>
#include <cstring>

#include "rtp/rtp_internal.h"

namespace {

constexpr uint32_t kDefaultClockRate = 90000;  // Hz, video
constexpr uint8_t kPayloadUnset = 255;
constexpr uint32_t kQueueAvgWindow = 5000;  // samples of the main queue's length, one per tick
constexpr uint32_t kMinRetrans = 1;
constexpr uint32_t kMaxRetrans = 10;
constexpr uint32_t kPeriodUs = 1000000;  // one statistics period
constexpr uint64_t kMsPerSecond = 1000;
constexpr uint32_t kTxCountModulo = 128;  // 7-bit transmission count
constexpr uint32_t kMaxTestLoss = 100;
constexpr uint32_t kRecvReserve = 128;      // indices a receive cache keeps below its reader
constexpr uint32_t kUdpPayloadMax = 65507;  // largest UDP payload over IPv4

// Test-loss rates in percent, set by the application before use.
std::atomic<uint32_t> g_uiRtpTestLostRate{0};
std::atomic<uint32_t> g_uiRtpTestBlockLostRate{0};

const char *const kCacheNames[] = {"NULL", "Arq", "Nack", "NULL"};

RtpInstance *InstanceOf(const RtpCtxGuard &guard) {
  return RtpInstanceOf(guard);
}

RtpHandle HandleOf(const RtpInstance *pstIns) {
  return RtpInstanceHandle(pstIns);
}

// The RTP instance behind a locked handle. A handle that names no live context gives false, with
// "Invaild context" traced for the caller; a context of another kind gives true and null.
bool FindInstance(const RtpCtxGuard &guard, RtpTraceSite site, RtpInstance **ppstIns) {
  if (guard.Ctx() == nullptr) {
    RTP_TRACE_AT(site, RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild context");
    return false;
  }
  *ppstIns = InstanceOf(guard);
  return true;
}

// FindInstance for an operation that needs the instance itself: a context of another kind is
// traced as "Invaild instance" and gives false too.
bool FindOwnInstance(const RtpCtxGuard &guard, RtpTraceSite site, RtpInstance **ppstIns) {
  RtpInstance *pstIns = nullptr;
  if (!FindInstance(guard, site, &pstIns)) return false;
  if (pstIns == nullptr) {
    RTP_TRACE_AT(site, RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild instance");
    return false;
  }
  *ppstIns = pstIns;
  return true;
}

// A setter's argument as its call trace "<handle> <argument>" shows it.
struct TraceArg {
  uint32_t uiValue;
  bool bHex;
};

TraceArg Dec(uint32_t uiValue) {
  return {uiValue, false};
}
TraceArg Hex(uint32_t uiValue) {
  return {uiValue, true};
}
template <class Fn>
TraceArg HexOf(Fn *pfn) {
  return Hex(static_cast<unsigned>(reinterpret_cast<uintptr_t>(pfn)));
}

// The setters' common body: lock the handle and find its instance (no live context: 1, traced;
// a context of another kind: uiNoInstance), trace the call under the setter's name, then run the
// action on the instance with the lock held and return its result.
template <class Action>
uint32_t TracedSetter(RtpHandle rtp, RtpTraceSite site, uint32_t uiNoInstance, TraceArg stArg,
                      Action action) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindInstance(guard, site, &pstIns)) return 1;
  if (pstIns == nullptr) return uiNoInstance;
  if (stArg.bHex)
    RTP_TRACE_AT(site, RTP_MOD_RTP, RTP_LVL_FUNC, "%x %x", static_cast<unsigned>(rtp),
                 stArg.uiValue);
  else
    RTP_TRACE_AT(site, RTP_MOD_RTP, RTP_LVL_FUNC, "%x %u", static_cast<unsigned>(rtp),
                 stArg.uiValue);
  return action(pstIns);
}

// A setter that only stores its argument in one field of the instance.
template <class T>
uint32_t TracedStore(RtpHandle rtp, RtpTraceSite site, uint32_t uiNoInstance, TraceArg stArg,
                     T RtpInstance::*pField, T value) {
  return TracedSetter(rtp, site, uiNoInstance, stArg, [&](RtpInstance *pstIns) {
    pstIns->*pField = value;
    return 0u;
  });
}

// The queries' common body: 1 (traced) when the handle names no live context, 0 for a context of
// another kind, else the instance's field.
uint32_t InstanceField(RtpHandle rtp, RtpTraceSite site, uint32_t RtpInstance::*puiField) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindInstance(guard, site, &pstIns)) return 1;
  return pstIns == nullptr ? 0 : pstIns->*puiField;
}

uint32_t CreateCache(RtpInstance *pstIns, uint32_t uiDir, uint32_t uiKind) {
  if (uiDir == RTP_DIR_RECV) {
    const RtpJbEvents *pstEvents =
        uiKind == RTP_CACHE_NET ? &g_stRtpNetworkEvents : &g_stRtpRecoveryEvents;
    return RtpCreateJitterBuffer(pstIns, &pstIns->stMainQueue, &pstIns->stRecoveryList, pstEvents,
                                 kRecvReserve, &pstIns->pstRecvCache);
  }
  const uint32_t uiRet =
      RtpCreateJitterBuffer(pstIns, &pstIns->stCacheList, &pstIns->stRecoveryList,
                            &g_stRtpRetransEvents, 0, &pstIns->pstRetransmit);
  if (uiRet == 0) RtpSetJbInterval(pstIns->pstRetransmit, kRtpRetransIntervalMs);
  return uiRet;
}

void FreeCache(RtpInstance *pstIns, uint32_t uiDir) {
  if (uiDir == RTP_DIR_SEND) RtpFreeJitterBuffer(&pstIns->pstRetransmit);
  if (uiDir == RTP_DIR_RECV) RtpFreeJitterBuffer(&pstIns->pstRecvCache);
}

// The largest packet the instance's transport can send as one UDP datagram.
uint32_t UdpLimit(const RtpInstance *pstIns) {
  if (pstIns->ulTransport == 0) return kUdpPayloadMax;
  RtpCtxGuard guard(pstIns->ulTransport);
  const TransportInstance *pstTrans = TransportOf(guard);
  if (pstTrans == nullptr) return kUdpPayloadMax;
  return kUdpPayloadMax - pstTrans->uiSendKeyWidth;
}

// Advances the stack's running timestamp with the caller's: for the life of the caller's SSRC
// the running timestamp keeps one offset to the caller's, whatever the step (a stall of 10 s is
// 10 s on the wire). When the caller's SSRC changes its clock starts afresh, so the stack's goes
// on by the time that passed since the caller's previous packet instead.
void UpdateTimestampFromApp(RtpInstance *pstIns, const RtpHeader &stHdr) {
  const uint32_t uiNowMs = RtpUtilMsTime();
  if (pstIns->bCallerSeen == 0) {
    // The first packet: its step is its own timestamp, at most one second of clock.
    const uint32_t uiStep = std::min(stHdr.uiTimestamp, pstIns->uiClockRate);
    pstIns->uiRunningTs += uiStep;
  } else if (stHdr.uiSsrc == pstIns->uiCallerSsrc) {
    pstIns->uiRunningTs += stHdr.uiTimestamp - pstIns->uiCallerLastTs;  // modulo 2^32
  } else {
    const uint64_t ulElapsedMs = uiNowMs - pstIns->uiCallerLastMs;
    const uint64_t ulStep = ulElapsedMs * pstIns->uiClockRate / kMsPerSecond;
    pstIns->uiRunningTs += static_cast<uint32_t>(std::max<uint64_t>(ulStep, 1));
  }
  pstIns->uiCallerLastTs = stHdr.uiTimestamp;
  pstIns->uiCallerLastMs = uiNowMs;
  pstIns->bCallerSeen = 1;
}

void UpdateUserStatistics(RtpInstance *pstIns, const RtpHeader &stHdr, uint32_t uiLen,
                          bool bFirst) {
  ++pstIns->uiCallerPackets;
  pstIns->uiCallerBytes += uiLen;
  pstIns->uiCallerBytes2 += uiLen;
  if (stHdr.uiSsrc == pstIns->uiCallerSsrc) {
    const uint32_t uiOld = pstIns->uiCallerIndex;
    const uint32_t uiNew = RtpUtilSeq2Idx(uiOld, stHdr.usSequence);
    if (uiOld + 1 < uiNew) pstIns->uiCallerGaps += uiNew - uiOld - 1;
    pstIns->uiCallerIndex = uiNew;
    return;
  }
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "User ssrc change from %x to %x", pstIns->uiCallerSsrc,
            stHdr.uiSsrc);
  // A caller that starts its stream again (a new SSRC, a new first number) continues the wire's
  // numbering right behind the last packet instead of jumping to its new number; the first
  // stream keeps the caller's own numbers.
  pstIns->uiCallerIndexOffset = bFirst ? 0u : pstIns->uiSeqIndex + 1 - stHdr.usSequence;
  pstIns->uiCallerPackets = 0;
  pstIns->uiCallerBytes = 0;
  pstIns->uiCallerBytes2 = 0;
  pstIns->uiCallerGaps = 0;
  pstIns->uiCallerSsrc = stHdr.uiSsrc;
  pstIns->uiCallerIndex = stHdr.usSequence;
  pstIns->uiFirstIndex = stHdr.usSequence;
}

bool BufferAcceptable(const RtpBuffer *pstBuf) {
  return RtpBufferIsValid(pstBuf) && RtpBufferRefCount(pstBuf) != 0 &&
         !RtpListLinked(&pstBuf->stLink) && pstBuf->uiLength >= RTP_HEADER_SIZE &&
         pstBuf->uiLength <= RtpBufferCapacity(pstBuf);
}

// Resend credit of a paced instance without a peer rate: the ticks give resends their share of
// the pacing rate, at most one burst window's worth, and a debt is never deeper than that either.
int64_t ResendCreditCap(const RtpInstance *pstIns) {
  return TransportResendShare(pstIns->uiPaceKbps, kTransportBurstWindowUs);
}

void EarnResendCredit(RtpInstance *pstIns, uint32_t uiElapsedUs) {
  if (pstIns->uiPaceKbps == 0) return;
  const int64_t lUs = uiElapsedUs < kTransportBurstWindowUs ? uiElapsedUs : kTransportBurstWindowUs;
  const int64_t lCap = ResendCreditCap(pstIns);
  pstIns->lResendCredit += TransportResendShare(pstIns->uiPaceKbps, lUs);
  if (pstIns->lResendCredit > lCap) pstIns->lResendCredit = lCap;
}

// The packet the transport takes next: a resend while its credit lasts or nothing fresh waits,
// else the oldest fresh packet (the resends then wait; the first wait of a period is traced).
// With the peer's rate set on the transport (pstTrans, null when the instance has none) the
// credit is the one the transport's send instances share; fresh packets are never held for it.
RtpListLink *NextToSend(RtpInstance *pstIns, TransportInstance *pstTrans) {
  RtpListLink *pstResend = rtpNextResend(pstIns);
  RtpListLink *pstFresh = RtpListFirst(&pstIns->stMainQueue);
  if (pstResend == nullptr) return pstFresh;
  if (TransportPeerRated(pstTrans)) {
    if (TransportPeerTakesResend(pstTrans, RtpBufferOfLink(pstResend)->uiLength)) return pstResend;
    if (pstIns->uiResendHeld++ == 0)
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "Resends held back for the peer rate resend=%u fresh=%u",
                pstIns->stPriorityQueue.uiCount, pstIns->stMainQueue.uiCount);
    return pstFresh;
  }
  if (pstIns->uiPaceKbps == 0) return pstResend;  // unpaced: everything leaves in this call
  if (pstFresh != nullptr && pstIns->lResendCredit <= 0) {
    if (pstIns->uiResendHeld++ == 0)
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "Resends held back for fresh data resend=%u fresh=%u",
                pstIns->stPriorityQueue.uiCount, pstIns->stMainQueue.uiCount);
    return pstFresh;
  }
  const int64_t lFloor = -ResendCreditCap(pstIns);
  pstIns->lResendCredit -= TransportPacketCost(RtpBufferOfLink(pstResend)->uiLength);
  if (pstIns->lResendCredit < lFloor) pstIns->lResendCredit = lFloor;
  return pstResend;
}

}  // namespace

RtpInstance *RtpInstanceOf(const RtpCtxGuard &guard) {
  return guard.RecordAs<RtpInstance>(RTP_INSTANCE_RTP);
}

RtpHandle RtpInstanceHandle(const RtpInstance *pstIns) {
  return pstIns->pstCtx->ulHandle.load(std::memory_order_relaxed);
}

void rtpStreamNotify(RtpInstance *pstIns, uint32_t uiEvent, RtpBuffer *pstBuf) {
  if (pstIns->pfnStreamNotify != nullptr)
    (void)pstIns->pfnStreamNotify(pstIns->pstCtx->pUser, RtpInstanceHandle(pstIns), uiEvent,
                                  pstBuf);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

uint32_t RtpInstanceInit(RtpContext *pstCtx, uint32_t uiDir) {
  (void)uiDir;  // the direction lives in the handle
  auto *pstIns = static_cast<RtpInstance *>(
      RtpUtilMemMalloc(sizeof(RtpInstance), __FILE__, __func__, __LINE__));
  if (pstIns == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "malloc");
    return 1;
  }
  std::memset(pstIns, 0, sizeof(*pstIns));
  pstIns->pstQueueAvg = RtpUtilInitAvg(kQueueAvgWindow);
  if (pstIns->pstQueueAvg == nullptr) {
    RtpUtilMemFree(pstIns);
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "malloc QPkcalc");
    return 1;
  }
  pstIns->uiSsrc = RtpUtilRand();
  pstIns->uiClockRate = kDefaultClockRate;
  pstIns->uiCallerSsrc = RtpUtilRand();
  pstIns->ucPayload = kPayloadUnset;
  pstIns->uiMaxRetrans = kMinRetrans;
  pstIns->pstCtx = pstCtx;
  RtpListInit(&pstIns->stCacheList);
  RtpListInit(&pstIns->stRecoveryList);
  RtpListInit(&pstIns->stMainQueue);
  RtpListInit(&pstIns->stPriorityQueue);
  pstCtx->pRecord = pstIns;
  pstCtx->uiRecordSize = sizeof(RtpInstance);
  return 0;
}

void RtpInstanceDeInit(RtpContext *pstCtx) {
  auto *pstIns = static_cast<RtpInstance *>(pstCtx->pRecord);
  if (pstIns == nullptr) return;
  const RtpHandle handle = HandleOf(pstIns);
  if (pstIns->ulTransport != 0) TransportDettach(pstIns->ulTransport, handle);
  if (pstIns->ulRtcp != 0) (void)RtcpDettachRtpChannel(pstIns->ulRtcp, handle);
  RtpFreeJitterBuffer(&pstIns->pstRetransmit);
  RtpFreeJitterBuffer(&pstIns->pstRecvCache);
  RtpClearBuffList(&pstIns->stMainQueue);
  RtpClearBuffList(&pstIns->stRecoveryList);
  RtpClearBuffList(&pstIns->stCacheList);
  RtpClearBuffList(&pstIns->stPriorityQueue);
  RtpUtilAvgFree(&pstIns->pstQueueAvg);
  RtpUtilMemFree(pstIns);
  pstCtx->pRecord = nullptr;
  pstCtx->uiRecordSize = 0;
}

// ---------------------------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------------------------

uint32_t RtpConfigTransport(RtpHandle rtp, RtpHandle transport) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindOwnInstance(guard, RTP_HERE, &pstIns)) return 1;
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_FUNC, "%x %x", static_cast<unsigned>(rtp),
            static_cast<unsigned>(transport));
  if (pstIns->ulTransport != 0) {
    TransportDettach(pstIns->ulTransport, rtp);
    pstIns->ulTransport = 0;
  }
  const uint32_t uiDir = RtpHandleDir(rtp);
  const uint32_t uiRet =
      TransportAttach(transport, rtp, uiDir == RTP_DIR_RECV ? rtpRecvData : nullptr,
                      uiDir == RTP_DIR_SEND ? rtpSendData : nullptr, rtpTickTask);
  if (uiRet != 0) return uiRet;
  RtpCtxGuard attached(rtp);  // the instance is serialised by the transport's lock from now on
  RtpInstance *pstNow = InstanceOf(attached);
  if (pstNow != nullptr) pstNow->ulTransport = transport;
  return 0;
}

uint32_t RtpConfigTransportMultiplex(RtpHandle rtp, uint32_t uiKey, uint32_t uiWidth) {
  return TracedSetter(rtp, RTP_HERE, 1, Dec(uiKey), [&](RtpInstance *pstIns) {
    if (pstIns->ulTransport == 0) return 1u;
    return TransportConfigMulitplex(pstIns->ulTransport, rtp, RtpHandleDir(rtp) & 3u, uiKey,
                                    uiWidth);
  });
}

uint32_t RtpSetBandwidth(RtpHandle rtp, uint32_t uiKbps) {
  return TracedSetter(rtp, RTP_HERE, 1, Dec(uiKbps), [&](RtpInstance *pstIns) {
    const uint32_t uiRet = TransportSetBitrate(pstIns->ulTransport, rtp, uiKbps);
    if (uiRet == 0) pstIns->uiPaceKbps = uiKbps;
    return uiRet;
  });
}

uint32_t RtpSetBurstyBandwidth(RtpHandle rtp, uint32_t uiKbps) {
  return TracedSetter(rtp, RTP_HERE, 1, Dec(uiKbps), [&](RtpInstance *pstIns) {
    return TransportSetBursty(pstIns->ulTransport, rtp, uiKbps);
  });
}

uint32_t RtpSetClockRate(RtpHandle rtp, uint32_t uiHz) {
  RtpCtxGuard guard(rtp);
  if (guard.Ctx() == nullptr) return 1;
  RtpInstance *pstIns = InstanceOf(guard);
  if (pstIns != nullptr) pstIns->uiClockRate = uiHz;
  return 0;
}

uint32_t RtpSetPayload(RtpHandle rtp, uint32_t uiPt) {
  const auto ucPt = static_cast<uint8_t>(uiPt & 0xFFu);
  return TracedStore(rtp, RTP_HERE, 0, Dec(ucPt), &RtpInstance::ucPayload, ucPt);
}

uint32_t RtpSetSsrcValue(RtpHandle rtp, uint32_t uiSsrc, uint32_t uiFixed) {
  return TracedSetter(rtp, RTP_HERE, 0, Hex(uiSsrc), [&](RtpInstance *pstIns) {
    if (uiSsrc == 0) return 0u;
    pstIns->uiFixedSsrc = uiFixed;
    pstIns->uiSsrc = uiSsrc;
    return 0u;
  });
}

uint32_t RtpSetOriginalTimeStamp(RtpHandle rtp, uint32_t uiTs) {
  return TracedStore(rtp, RTP_HERE, 0, Dec(uiTs), &RtpInstance::uiRunningTs, uiTs);
}

uint32_t RtpSetOriginalSeqNum(RtpHandle rtp, uint32_t uiIndex) {
  return TracedStore(rtp, RTP_HERE, 0, Dec(uiIndex), &RtpInstance::uiSeqIndex, uiIndex);
}

uint32_t RtpSetStreamNotify(RtpHandle rtp, RtpStreamNotifyFn pfnNotify) {
  return TracedStore(rtp, RTP_HERE, 1, HexOf(pfnNotify), &RtpInstance::pfnStreamNotify, pfnNotify);
}

uint32_t RtpSetPktSndTmCallback(RtpHandle rtp, RtpPktSendTimeFn pfnFn) {
  return TracedStore(rtp, RTP_HERE, 1, HexOf(pfnFn), &RtpInstance::pfnPktSendTime, pfnFn);
}

uint32_t RtpSetCreateRecvRecovery(RtpHandle rtp, RtpRecvRecoveryFn pfnFn) {
  return TracedStore(rtp, RTP_HERE, 1, HexOf(pfnFn), &RtpInstance::pfnRecvRecovery, pfnFn);
}

uint32_t RtpSetMaxRetransNum(RtpHandle rtp, uint32_t uiCount) {
  RtpCtxGuard guard(rtp);
  if (guard.Ctx() == nullptr) return 1;
  RtpInstance *pstIns = InstanceOf(guard);
  if (pstIns == nullptr) return 0;
  if (uiCount < kMinRetrans) uiCount = kMinRetrans;
  if (uiCount > kMaxRetrans) uiCount = kMaxRetrans;
  pstIns->uiMaxRetrans = uiCount;
  return 0;
}

uint32_t RtpSetRtcpHandle(RtpHandle rtp, RtpHandle rtcp) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindInstance(guard, RTP_HERE, &pstIns)) return 1;
  if (pstIns != nullptr) pstIns->ulRtcp = rtcp;
  return 0;
}

uint32_t RtpConfigCache(RtpHandle rtp, uint32_t uiKind) {
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_FUNC, "%x %x", static_cast<unsigned>(rtp), uiKind);
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindOwnInstance(guard, RTP_HERE, &pstIns)) return 1;
  if (uiKind == pstIns->uiCacheKind) return 0;
  const uint32_t uiDir = RtpHandleDir(rtp);
  if (uiDir != RTP_DIR_SEND && uiDir != RTP_DIR_RECV) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Dir error");
    return 1;
  }
  FreeCache(pstIns, uiDir);
  pstIns->uiCacheKind = RTP_CACHE_NONE;
  // Removing the cache is a success; only an unknown kind fails.
  if (uiKind == RTP_CACHE_NONE) return 0;
  if (uiKind > RTP_CACHE_NET) return 1;
  const uint32_t uiRet = CreateCache(pstIns, uiDir, uiKind);
  if (uiRet != 0) {
    if (uiDir == RTP_DIR_SEND)
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Enable Retransmit failed %d", static_cast<int>(uiRet));
    else if (uiKind == RTP_CACHE_NET)
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Enable cache failed");
    else
      RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Enable %d failed %d", static_cast<int>(uiKind),
                static_cast<int>(uiRet));
    return uiRet;
  }
  pstIns->uiCacheKind = uiKind;
  RTP_TRACE(RTP_MOD_RTP, RTP_LVL_INFO, "cache %s", kCacheNames[uiKind]);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------------------------

uint32_t RtpGetSSRC(RtpHandle rtp) {
  return InstanceField(rtp, RTP_HERE, &RtpInstance::uiSsrc);
}

uint32_t RtpGetMaxSeq(RtpHandle rtp) {
  return InstanceField(rtp, RTP_HERE, &RtpInstance::uiSeqIndex);
}

uint32_t RtpGetMaxTs(RtpHandle rtp) {
  return InstanceField(rtp, RTP_HERE, &RtpInstance::uiRunningTs);
}

// ---------------------------------------------------------------------------------------------
// Send path
// ---------------------------------------------------------------------------------------------

uint32_t RtpSendBuffer(RtpHandle rtp, RtpBuffer *pstBuf, uint32_t uiFlags) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindInstance(guard, RTP_HERE, &pstIns)) return 1;
  // Only send instances are drained by the transport; anything queued elsewhere would sit.
  if (pstIns == nullptr || RtpHandleDir(rtp) != RTP_DIR_SEND) return 1;
  if (!BufferAcceptable(pstBuf)) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild buffer");
    return 1;
  }
  // A packet that cannot leave as one datagram would fail at the socket after being charged to
  // the pacing budget.
  const uint32_t uiLimit = UdpLimit(pstIns);
  if (pstBuf->uiLength > uiLimit) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "packet of %u bytes over the datagram limit %u",
              pstBuf->uiLength, uiLimit);
    return 1;
  }
  if (pstIns->stMainQueue.uiCount > kRtpMaxQueued) return 1;
  ++pstIns->uiCallerCalls;

  RtpHeader stHdr{};
  (void)RtpHdrReadRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);  // length checked above
  const bool bFirst = pstIns->bCallerSeen == 0;
  UpdateTimestampFromApp(pstIns, stHdr);  // before the statistics take the caller's SSRC
  UpdateUserStatistics(pstIns, stHdr, pstBuf->uiLength, bFirst);

  const uint32_t uiIndex = (uiFlags & RTP_SEND_SEQUENCE) != 0
                               ? pstIns->uiSeqIndex + 1
                               : pstIns->uiCallerIndex + pstIns->uiCallerIndexOffset;
  pstIns->uiSeqIndex = uiIndex;
  pstBuf->uiSeqNum = uiIndex;
  pstBuf->uiQueueTime = RtpUtilMsTime();  // the packet's age counts from here, resends included

  stHdr.ucVersion = 2;
  stHdr.ucPadding = 0;
  stHdr.ucCsrcCount = 0;
  stHdr.usSequence = static_cast<uint16_t>(uiIndex & 0xFFFFu);
  if ((uiFlags & RTP_SEND_PAYLOAD) != 0) stHdr.ucPayloadType = pstIns->ucPayload & 0x7Fu;
  if ((uiFlags & RTP_SEND_SSRC) != 0) stHdr.uiSsrc = pstIns->uiSsrc;
  if ((uiFlags & RTP_SEND_TIMESTAMP) != 0) stHdr.uiTimestamp = pstIns->uiRunningTs;
  (void)RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);

  RtpListInsertTail(&pstIns->stMainQueue, &pstBuf->stLink);
  return 0;
}

int32_t rtpSendData(RtpHandle rtp, RtpBuffer **ppstOut) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = nullptr;
  if (!FindInstance(guard, RTP_HERE, &pstIns)) return 1;
  if (pstIns == nullptr || ppstOut == nullptr) return 1;
  // The transport's lock is the instance's own once attached: this nests, it does not wait.
  RtpCtxGuard transport(pstIns->ulTransport);
  TransportInstance *pstTrans = TransportOf(transport);
  RtpListLink *pstLink = NextToSend(pstIns, pstTrans);
  if (pstLink == nullptr) return 1;
  RtpListUnlink(pstLink);
  RtpBuffer *pstBuf = RtpBufferOfLink(pstLink);

  rtpTestLost(pstBuf);
  if (pstIns->pfnStreamNotify != nullptr)
    (void)pstIns->pfnStreamNotify(guard.Ctx()->pUser, rtp, RTP_STREAM_EVENT_SEND, pstBuf);
  if (RtpCopyBuffer(pstBuf) == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "RtpCopyBuffer failed seq=%u", pstBuf->uiSeqNum);
    RtpFreeBuffer(pstBuf);
    return 1;
  }
  RtpBufferSetTxCount(pstBuf, (RtpBufferTxCount(pstBuf) + 1) % kTxCountModulo);
  if (pstTrans != nullptr) TransportPeerCharge(pstTrans, pstBuf->uiLength);
  rtpUpdateNetworkStatistics(pstIns, pstBuf->uiLength, pstBuf->uiLength);
  // The cache keeps the instance's own reference; without one (or when it refuses) it is dropped.
  if (pstIns->pstRetransmit == nullptr || RtpAddData2SeqBuff(pstIns->pstRetransmit, pstBuf) != 0)
    RtpFreeBuffer(pstBuf);
  *ppstOut = pstBuf;  // the transport's reference
  return 0;
}

void rtpTickTask(RtpHandle rtp, uint32_t uiElapsedUs) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = InstanceOf(guard);
  if (pstIns == nullptr) return;
  if (pstIns->pstRecvCache != nullptr) {
    RtpFlushJitterBuffer(pstIns->pstRecvCache, uiElapsedUs);
    rtpRecoveryTick(pstIns, uiElapsedUs);
  }
  if (pstIns->pstRetransmit != nullptr) RtpFlushJitterBuffer(pstIns->pstRetransmit, uiElapsedUs);
  if (pstIns->stPriorityQueue.uiCount != 0 && RtpHandleDir(HandleOf(pstIns)) == RTP_DIR_SEND)
    rtpDropStaleResends(pstIns, false);
  EarnResendCredit(pstIns, uiElapsedUs);
  (void)RtpUtilAddAvgVal(pstIns->pstQueueAvg, pstIns->stMainQueue.uiCount);
  rtpCalcNetworkStatic(pstIns, uiElapsedUs);
}

// ---------------------------------------------------------------------------------------------
// Test loss and counters
// ---------------------------------------------------------------------------------------------

void RtpConfigTestLostRate(uint32_t uiPercent) {
  g_uiRtpTestLostRate.store(uiPercent > 99 ? kMaxTestLoss : uiPercent, std::memory_order_relaxed);
}

void RtpConfigTestContinuousLostRate(uint32_t uiPercent) {
  g_uiRtpTestBlockLostRate.store(uiPercent > 99 ? kMaxTestLoss : uiPercent,
                                 std::memory_order_relaxed);
}

void rtpTestLost(RtpBuffer *pstBuf) {
  RtpBufferSetDropMark(pstBuf, false);
  if (RtpBufferTxCount(pstBuf) != 0) return;  // retransmissions always go out
  const uint32_t uiIndex = pstBuf->uiSeqNum;
  const uint32_t uiPeriodic = g_uiRtpTestLostRate.load(std::memory_order_relaxed);
  if (uiPeriodic > 0) {
    const uint32_t uiEvery = kMaxTestLoss / uiPeriodic;
    // Above 50 % the period is 1: every packet is lost.
    if (uiEvery <= 1 || uiIndex % uiEvery == 1) RtpBufferSetDropMark(pstBuf, true);
  }
  const uint32_t uiBlock = g_uiRtpTestBlockLostRate.load(std::memory_order_relaxed);
  if (uiBlock > 0 && uiIndex % kMaxTestLoss < uiBlock) RtpBufferSetDropMark(pstBuf, true);
}

void rtpUpdateNetworkStatistics(RtpInstance *pstIns, uint32_t uiLenA, uint32_t uiLenB) {
  ++pstIns->uiPackets;
  pstIns->uiBytesB += uiLenB;
  pstIns->uiBytesA += uiLenA;
  ++pstIns->auiPeriod[RTP_PERIOD_PACKETS];
  pstIns->auiPeriod[RTP_PERIOD_BYTES_B] += uiLenB;
  pstIns->auiPeriod[RTP_PERIOD_BYTES_A] += uiLenA;
  if (RtpHandleDir(HandleOf(pstIns)) != RTP_DIR_RECV) return;
  const int64_t lPeriodLost = static_cast<int64_t>(pstIns->uiSeqIndex - pstIns->uiPeriodStartIdx) -
                              (static_cast<int64_t>(pstIns->auiPeriod[RTP_PERIOD_PACKETS]) -
                               static_cast<int64_t>(pstIns->auiPeriod[RTP_PERIOD_RECOVER]));
  pstIns->auiPeriod[RTP_PERIOD_LOST] = lPeriodLost > 0 ? static_cast<uint32_t>(lPeriodLost) : 0;
  // The first packet is expected too: indices first to highest are (highest - first + 1).
  const int64_t lLost =
      static_cast<int64_t>(pstIns->uiSeqIndex - pstIns->uiFirstIndex) + 1 -
      (static_cast<int64_t>(pstIns->uiPackets) - static_cast<int64_t>(pstIns->uiRecoverCount));
  pstIns->uiLost = lLost > 0 ? static_cast<uint32_t>(lLost) : 0;
}

void rtpCalcNetworkStatic(RtpInstance *pstIns, uint32_t uiElapsedUs) {
  const uint32_t uiSlot = pstIns->uiPeriodNumber % kRtpHistorySlots;
  pstIns->auiHistExpected[uiSlot] = pstIns->uiSeqIndex - pstIns->uiPeriodStartIdx;
  pstIns->aauiHistTraffic[uiSlot][0] = pstIns->auiPeriod[RTP_PERIOD_PACKETS];
  pstIns->aauiHistTraffic[uiSlot][1] = pstIns->auiPeriod[RTP_PERIOD_BYTES_B];
  pstIns->aauiHistTraffic[uiSlot][2] = pstIns->auiPeriod[RTP_PERIOD_BYTES_A];
  pstIns->aauiHistTraffic[uiSlot][3] = pstIns->auiPeriod[RTP_PERIOD_LOST];
  pstIns->aauiHistRecover[uiSlot][0] = pstIns->auiPeriod[RTP_PERIOD_RECOVER];
  pstIns->aauiHistRecover[uiSlot][1] = pstIns->auiPeriod[RTP_PERIOD_RECOVER_BYTES];
  pstIns->aauiHistRecover[uiSlot][2] = pstIns->auiPeriod[RTP_PERIOD_RECOVER_BYTES2];
  pstIns->aauiHistRecover[uiSlot][3] = pstIns->auiPeriod[RTP_PERIOD_GIVEN_UP];
  pstIns->auiHistNackRun[uiSlot] = pstIns->uiLongestNackRun;
  std::memcpy(pstIns->aauiHistRounds[uiSlot], pstIns->auiRetransByRound,
              sizeof(pstIns->auiRetransByRound));
  pstIns->uiPeriodTime += uiElapsedUs;
  if (pstIns->uiPeriodTime <= kPeriodUs) return;
  if (pstIns->uiResendHeld > 1)
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "Resends held back %u times in the period, %u waiting",
              pstIns->uiResendHeld, pstIns->stPriorityQueue.uiCount);
  pstIns->uiResendHeld = 0;
  if (pstIns->uiPeriodResendDropped > 1)
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_WARN, "Resends dropped %u times in the period, %u waiting",
              pstIns->uiPeriodResendDropped, pstIns->stPriorityQueue.uiCount);
  pstIns->uiPeriodResendDropped = 0;
  pstIns->uiPeriodStartIdx = pstIns->uiSeqIndex;
  std::memset(pstIns->auiPeriod, 0, sizeof(pstIns->auiPeriod));
  std::memset(pstIns->auiRetransByRound, 0, sizeof(pstIns->auiRetransByRound));
  pstIns->uiLongestNackRun = 0;
  ++pstIns->uiPeriodNumber;
  pstIns->uiPeriodTime -= kPeriodUs;
}
