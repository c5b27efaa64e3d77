// RTCP instances: the control companion of a group of RTP instances on one transport. It parses
// every RTCP datagram the transport hands it, routes report blocks, NACKs, TMMBR/TMMBN, PLI and
// FIR to the bound RTP instance they name, keeps the round-trip time, and builds the compound
// packets its callers ask for. The stack's own 84-byte ARQ packets (round-trip probe and echo,
// recovery request) arrive and leave here too.
#include <cstring>

#include "common/util/byte_reader.h"
#include "rtp/rtp_internal.h"

namespace {

constexpr uint32_t kMinRtt = 1;     // ms
constexpr uint32_t kMaxRtt = 2999;  // ms
constexpr uint32_t kArqSize = 84;
constexpr uint32_t kArqKindProbe = 0;
constexpr uint32_t kArqKindRequest = 1;
constexpr uint32_t kArqStateAt = 24;
constexpr uint32_t kArqTimeAt = 28;
constexpr uint32_t kArqSeqAt = 32;
constexpr uint32_t kArqMaskAt = 36;
constexpr uint32_t kTmmbExponent = 10;
constexpr uint32_t kTmmbOverhead = 28;
constexpr uint32_t kMaxFeedbackBlocks = 32;

RtcpInstance *RtcpOf(const RtpCtxGuard &guard) {
  return guard.RecordAs<RtcpInstance>(RTP_INSTANCE_RTCP);
}

RtpHandle RtcpHandle(const RtcpInstance *pstRtcp) {
  return pstRtcp->pstCtx->ulHandle.load(std::memory_order_relaxed);
}

// The RTCP instance of a handle: "Invaild context" for a dead handle, pcWrongKind for another
// kind (both traced under the caller's name).
RtcpInstance *FindRtcp(const RtpCtxGuard &guard, RtpTraceSite site, const char *pcWrongKind) {
  if (guard.Ctx() == nullptr) {
    RTP_TRACE_AT(site, RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild context");
    return nullptr;
  }
  RtcpInstance *pstRtcp = RtcpOf(guard);
  if (pstRtcp == nullptr) RTP_TRACE_AT(site, RTP_MOD_RTCP, RTP_LVL_ERROR, "%s", pcWrongKind);
  return pstRtcp;
}

RtpHandle FindBySsrc(const RtpHandle *pulList, uint32_t uiCount, uint32_t uiSsrc) {
  for (uint32_t i = 0; i < uiCount; ++i)
    if (RtpGetSSRC(pulList[i]) == uiSsrc) return pulList[i];
  return 0;
}

RtpHandle SenderBySsrc(const RtcpInstance *pstRtcp, uint32_t uiSsrc) {
  return FindBySsrc(pstRtcp->aulSenders, pstRtcp->ucSenders, uiSsrc);
}

RtpHandle ReceiverBySsrc(const RtcpInstance *pstRtcp, uint32_t uiSsrc) {
  return FindBySsrc(pstRtcp->aulReceivers, pstRtcp->ucReceivers, uiSsrc);
}

void *UserOf(const RtcpInstance *pstRtcp) {
  return pstRtcp->pstCtx->pUser;
}

uint32_t Middle32(uint32_t uiSec, uint32_t uiFrac) {
  return (uiSec << 16) | (uiFrac >> 16);
}

uint32_t SinceInDlsrUnits(uint32_t uiSinceMs) {
  return static_cast<uint32_t>(static_cast<uint64_t>(uiSinceMs) * 65536 / 1000);
}

// ---------------------------------------------------------------------------------------------
// Receiving
// ---------------------------------------------------------------------------------------------

void HandleBlock(RtcpInstance *pstRtcp, const RtcpReportBlock &stBlock) {
  const RtpHandle sender = SenderBySsrc(pstRtcp, stBlock.uiSsrc);
  if (sender != 0) {
    (void)RtpLiRecvSrcList(sender, &stBlock);
    if (pstRtcp->pfnLostNotify != nullptr)
      pstRtcp->pfnLostNotify(UserOf(pstRtcp), sender, (stBlock.uiLost >> 24) * 1000 / 256);
  }
  uint32_t uiRtt = 0;
  RtpUtilCalcRTT(&stBlock, &uiRtt);
  if (uiRtt != 0) rtcpStoreRtt(pstRtcp, uiRtt);
}

void HandleSr(RtcpInstance *pstRtcp, const uint8_t *pucPkt, uint32_t uiLen) {
  RtcpPacketRecord stRec;
  if (RtpHdrReadSR(pucPkt, uiLen, &stRec) != 0) return;
  const RtcpSrBody &stSr = stRec.u.stSr;
  const RtpHandle receiver = ReceiverBySsrc(pstRtcp, stSr.uiSenderSsrc);
  if (receiver != 0) {
    (void)RtpLiRecvSR(receiver, RtcpHandle(pstRtcp), &stRec);
    pstRtcp->uiPeerSrTime = 0;
  } else {
    pstRtcp->stPeerSr = stSr;
    const uint32_t uiNow = RtpUtilMsTime();
    pstRtcp->uiPeerSrTime = uiNow != 0 ? uiNow : 1;
  }
  for (uint32_t i = 0; i < stRec.stHeader.ucCount && i < RTCP_MAX_ENTRIES; ++i)
    HandleBlock(pstRtcp, stSr.astBlocks[i]);
}

void HandleRr(RtcpInstance *pstRtcp, const uint8_t *pucPkt, uint32_t uiLen) {
  RtcpPacketRecord stRec;
  if (RtpHdrReadRR(pucPkt, uiLen, &stRec) != 0) return;
  for (uint32_t i = 0; i < stRec.stHeader.ucCount && i < RTCP_MAX_ENTRIES; ++i)
    HandleBlock(pstRtcp, stRec.u.stRr.astBlocks[i]);
}

// Mantissa x 2^exponent in bit/s, then kbit/s by the divisor that leaves the smaller remainder;
// computed in 64 bits so that no exponent overflows, and capped at the 32-bit range.
uint32_t TmmbKbps(uint32_t uiWord) {
  const uint32_t uiExp = (uiWord >> 26) & 0x3Fu;
  const uint64_t ulMantissa = (uiWord >> 9) & 0x1FFFFu;
  const uint64_t ulRate = uiExp >= 47 ? UINT64_MAX : ulMantissa << uiExp;
  const uint64_t ulKbps = ulRate % 1024 <= ulRate % 1000 ? ulRate / 1024 : ulRate / 1000;
  return ulKbps > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ulKbps);
}

void HandleRtpFb(RtcpInstance *pstRtcp, const uint8_t *pucPkt, uint32_t uiLen) {
  const uint32_t uiFmt = pucPkt[0] & 0x1Fu;
  RtcpPacketRecord stRec;
  std::memset(&stRec, 0, sizeof(stRec));
  if (uiFmt == RTCP_FMT_NACK) {
    const uint32_t uiCount = RtpHdrReadNack(pucPkt, uiLen, &stRec);
    // A NACK is answered only by the sender it names: the packets of another stream would only
    // be resent to no purpose.
    const RtpHandle sender = SenderBySsrc(pstRtcp, stRec.u.stFb.uiMediaSsrc);
    if (uiCount == 0 || sender == 0) return;
    RtpLiRecvRtpFb(sender, RtcpHandle(pstRtcp), RTCP_FMT_NACK, uiCount, stRec.u.stFb.u.astNack);
    return;
  }
  if (uiFmt != RTCP_FMT_TMMBR && uiFmt != RTCP_FMT_TMMBN) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Unkown RTP-FB %d", static_cast<int>(uiFmt));
    return;
  }
  const uint32_t uiCount = RtpHdrReadTmmb(pucPkt, uiLen, &stRec);
  RtpHandle aulHandles[RTCP_MAX_ENTRIES] = {0};
  uint32_t auiKbps[RTCP_MAX_ENTRIES] = {0};
  for (uint32_t i = 0; i < uiCount && i < RTCP_MAX_ENTRIES; ++i) {
    const RtcpTmmbItem &stItem = stRec.u.stFb.u.astTmmb[i];
    aulHandles[i] = uiFmt == RTCP_FMT_TMMBR ? SenderBySsrc(pstRtcp, stItem.uiSsrc)
                                            : ReceiverBySsrc(pstRtcp, stItem.uiSsrc);
    auiKbps[i] = TmmbKbps(stItem.uiBitrate);
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_INFO, "Recv tmmb%d %u/%u Instance=%lx %ukbps",
              static_cast<int>(uiFmt), i + 1, uiCount, static_cast<unsigned long>(aulHandles[i]),
              auiKbps[i]);
  }
  RtcpTmmbNotifyFn pfnNotify =
      uiFmt == RTCP_FMT_TMMBN ? pstRtcp->pfnTmmbnNotify : pstRtcp->pfnTmmbrNotify;
  if (pfnNotify != nullptr) pfnNotify(UserOf(pstRtcp), aulHandles, auiKbps, uiCount);
}

void HandlePsFb(RtcpInstance *pstRtcp, const uint8_t *pucPkt, uint32_t uiLen) {
  const uint32_t uiFmt = pucPkt[0] & 0x1Fu;
  RtcpPacketRecord stRec;
  std::memset(&stRec, 0, sizeof(stRec));
  RtpHandle target = 0;
  if (uiFmt == RTCP_FMT_PLI) {
    if (RtpHdrReadPli(pucPkt, uiLen, &stRec) != 0) return;
    target = SenderBySsrc(pstRtcp, stRec.u.stFb.uiMediaSsrc);
  } else if (uiFmt == RTCP_FMT_FIR) {
    if (RtpHdrReadFir(pucPkt, uiLen, &stRec) != 0) return;
    target = SenderBySsrc(pstRtcp, stRec.u.stFb.u.stFir.uiSsrc);
    if (target == 0 && pstRtcp->ucSenders == 1) target = pstRtcp->aulSenders[0];
  } else {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Unkown PS-FB %d", static_cast<int>(uiFmt));
    return;
  }
  if (target != 0 && pstRtcp->pfnFirNotify != nullptr)
    pstRtcp->pfnFirNotify(UserOf(pstRtcp), target);
}

int32_t rtcpRecvData(RtpHandle rtcp, RtpBuffer *pstBuf) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = RtcpOf(guard);
  if (pstRtcp == nullptr || !RtpBufferIsValid(pstBuf)) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild context");
    return 1;
  }
  if (pstBuf->uiLength >= 4 && PLAX_MemCmp(pstBuf->pucData + 1, "ARQ", 3) == 0) {
    rtcpHandleArq(pstRtcp, pstBuf->pucData, pstBuf->uiLength);
    return 0;
  }
  // Each pass consumes at least 4 bytes, so the datagram ends the loop first.
  for (uint32_t uiPass = 0; uiPass < RTP_BUFFER_HEADROOM * 32; ++uiPass) {
    const void *pPkt = nullptr;
    const uint32_t uiLen = RtpHdrCheckRtcphdr(pstBuf->pucData, pstBuf->uiLength, &pPkt);
    if (uiLen == 0) break;
    const auto *pucPkt = static_cast<const uint8_t *>(pPkt);
    switch (pucPkt[1]) {
      case RTCP_PT_SR:
        HandleSr(pstRtcp, pucPkt, uiLen);
        break;
      case RTCP_PT_RR:
        HandleRr(pstRtcp, pucPkt, uiLen);
        break;
      case RTCP_PT_SDES:
      case RTCP_PT_APP:
        break;
      case RTCP_PT_RTPFB:
        HandleRtpFb(pstRtcp, pucPkt, uiLen);
        break;
      case RTCP_PT_PSFB:
        HandlePsFb(pstRtcp, pucPkt, uiLen);
        break;
      default:
        RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_WARN, "Unkown %d", static_cast<int>(pucPkt[1]));
        break;
    }
    if (pstRtcp->pfnStreamNotify != nullptr)
      (void)pstRtcp->pfnStreamNotify(UserOf(pstRtcp), rtcp, RTP_STREAM_EVENT_RECV, pstBuf);
    if (RtpBufferSeek(pstBuf, static_cast<int32_t>(uiLen)) != static_cast<int32_t>(uiLen)) break;
  }
  return 0;
}

int32_t rtcpSendData(RtpHandle rtcp, RtpBuffer **ppstOut) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = RtcpOf(guard);
  if (pstRtcp == nullptr || ppstOut == nullptr) return 1;
  RtpListLink *pstLink = RtpListFirst(&pstRtcp->stSendList);
  if (pstLink == nullptr) return 1;
  RtpListUnlink(pstLink);
  RtpBuffer *pstBuf = RtpBufferOfLink(pstLink);
  if (pstRtcp->pfnStreamNotify != nullptr)
    (void)pstRtcp->pfnStreamNotify(UserOf(pstRtcp), rtcp, RTP_STREAM_EVENT_SEND, pstBuf);
  *ppstOut = pstBuf;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------------------

// Fills the SR of every compound packet; returns 1 when it carries the round-trip block for the
// peer's last SR, else 0.
uint32_t InitSrWithRtt(RtcpInstance *pstRtcp, RtcpSrBody *pstSr) {
  std::memset(pstSr, 0, sizeof(*pstSr));
  if (pstRtcp->ucSenders != 0) {
    if (pstRtcp->ucReportIndex >= pstRtcp->ucSenders) pstRtcp->ucReportIndex = 0;
    (void)RtpFillSendReport(pstRtcp->aulSenders[pstRtcp->ucReportIndex], pstSr);
    ++pstRtcp->ucReportIndex;
  } else {
    RtpUtilGetNTPTime(&pstSr->uiNtpSec, &pstSr->uiNtpFrac);
  }
  const uint32_t uiNow = RtpUtilMsTime();
  if (pstRtcp->uiPeerSrTime == 0 || RtpUtilU32Dif(uiNow, pstRtcp->uiPeerSrTime) <= 0) return 0;
  RtcpReportBlock &stBlock = pstSr->astBlocks[0];
  stBlock = RtcpReportBlock{};
  stBlock.uiSsrc = pstRtcp->stPeerSr.uiSenderSsrc;
  stBlock.uiLsr = Middle32(pstRtcp->stPeerSr.uiNtpSec, pstRtcp->stPeerSr.uiNtpFrac);
  stBlock.uiDlsr = SinceInDlsrUnits(uiNow - pstRtcp->uiPeerSrTime);
  return 1;
}

// One compound packet in a fresh pool-0 buffer, written by fill (returns the bytes written),
// queued on the send list. 0, or 1 with the failure traced under the caller's name.
template <class Fill>
uint32_t QueuePacket(RtcpInstance *pstRtcp, RtpTraceSite site, Fill fill) {
  if (pstRtcp->ulTransport == 0) {
    RTP_TRACE_AT(site, RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild transport");
    return 1;
  }
  RtpBuffer *pstBuf = RtpAllocBufferType(0);
  if (pstBuf == nullptr) {
    RTP_TRACE_AT(site, RTP_MOD_RTCP, RTP_LVL_ERROR, "RtpAllocBuffer failed");
    return 1;
  }
  const uint32_t uiLen = fill(pstBuf->pucData, pstBuf->uiLength);
  if (uiLen == 0) {
    RtpFreeBuffer(pstBuf);
    return 1;
  }
  pstBuf->uiLength = uiLen;
  RtpListInsertTail(&pstRtcp->stSendList, &pstBuf->stLink);
  return 0;
}

// An SR without blocks followed by what append writes in the room left.
template <class Append>
uint32_t QueueSrThen(RtcpInstance *pstRtcp, RtpTraceSite site, Append append) {
  RtcpSrBody stSr;
  (void)InitSrWithRtt(pstRtcp, &stSr);
  return QueuePacket(pstRtcp, site, [&](uint8_t *pucDst, uint32_t uiRoom) {
    const uint32_t uiSr = RtpHdrWriteRtcpSR(pucDst, uiRoom, 0, &stSr);
    if (uiSr == 0) return 0u;
    return uiSr + append(pucDst + uiSr, uiRoom - uiSr, stSr);
  });
}

uint32_t TmmbWord(uint32_t uiRate) {
  return (kTmmbExponent << 26) | ((uiRate & 0xFFFFu) << 9) | kTmmbOverhead;
}

// The 84-byte ARQ packet of a kind with its words.
void BuildArq(uint8_t *pucOut, uint32_t uiKind, uint32_t uiTime, uint32_t uiSeq, uint32_t uiMask) {
  ByteWriter out(pucOut, kArqSize);
  (void)out.WriteZeros(kArqSize);
  (void)out.PutU8(0, static_cast<uint8_t>(uiKind));
  (void)out.PutBytes(1, "ARQ", 3);
  (void)out.PutU16(4, static_cast<uint16_t>(kArqSize));
  (void)out.PutU32(kArqTimeAt, uiTime);
  (void)out.PutU32(kArqSeqAt, uiSeq & 0xFFFFu);
  (void)out.PutU32(kArqMaskAt, uiMask);
}

void SendArq(const RtcpInstance *pstRtcp, const uint8_t *pucPkt) {
  if (TransportSendRaw(pstRtcp->ulTransport, pucPkt, kArqSize) != 0)
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Send to transport error");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------------------------

uint32_t RtcpInstanceInit(RtpContext *pstCtx, uint32_t uiDir) {
  RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_FUNC, "dir=%d", static_cast<int>(uiDir));
  auto *pstRtcp = static_cast<RtcpInstance *>(
      RtpUtilMemMalloc(sizeof(RtcpInstance), __FILE__, __func__, __LINE__));
  if (pstRtcp == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "malloc error");
    return 1;
  }
  std::memset(pstRtcp, 0, sizeof(*pstRtcp));
  pstRtcp->pstCtx = pstCtx;
  pstRtcp->uiRtt = kRtcpDefaultRtt;
  RtpListInit(&pstRtcp->stSendList);
  pstCtx->pRecord = pstRtcp;
  pstCtx->uiRecordSize = sizeof(RtcpInstance);
  return 0;
}

void RtcpInstanceDeInit(RtpContext *pstCtx) {
  auto *pstRtcp = static_cast<RtcpInstance *>(pstCtx->pRecord);
  if (pstRtcp == nullptr) return;
  if (pstRtcp->ulTransport != 0)
    TransportDettach(pstRtcp->ulTransport, pstCtx->ulHandle.load(std::memory_order_relaxed));
  RtpClearBuffList(&pstRtcp->stSendList);
  RtpUtilMemFree(pstRtcp);
  pstCtx->pRecord = nullptr;
  pstCtx->uiRecordSize = 0;
}

uint32_t RtcpInsPrint(RtpContext *pstCtx, char *pcText, uint32_t uiSize) {
  if (pstCtx == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild context");
    return 1;
  }
  const auto *pstRtcp = static_cast<const RtcpInstance *>(pstCtx->pRecord);
  if (pstRtcp == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild instance");
    return 1;
  }
  uint32_t uiLen =
      RtpUtilStringCat(pcText, uiSize, "RTT=%u Cache=%u EncryptError=%u", pstRtcp->uiRtt,
                       pstRtcp->stSendList.uiCount, pstRtcp->uiEncryptErr);
  uiLen += RtpUtilStringCat(pcText, uiSize, "\r\nsendtbl=%u\r\n", pstRtcp->ucSenders);
  for (uint32_t i = 0; i < pstRtcp->ucSenders; ++i)
    uiLen += RtpUtilStringCat(pcText, uiSize, "[%u]=%lx ", i,
                              static_cast<unsigned long>(pstRtcp->aulSenders[i]));
  uiLen += RtpUtilStringCat(pcText, uiSize, "\r\n\r\nrecvtbl=%u\r\n", pstRtcp->ucReceivers);
  for (uint32_t i = 0; i < pstRtcp->ucReceivers; ++i)
    uiLen += RtpUtilStringCat(pcText, uiSize, "[%u]=%lx ", i,
                              static_cast<unsigned long>(pstRtcp->aulReceivers[i]));
  uiLen += RtpUtilStringCat(pcText, uiSize, "\r\n\r\ntransport=0x%lx\r\n",
                            static_cast<unsigned long>(pstRtcp->ulTransport));
  return uiLen;
}

void rtcpStoreRtt(RtcpInstance *pstRtcp, uint32_t uiRttMs) {
  if (uiRttMs >= kMinRtt && uiRttMs <= kMaxRtt) pstRtcp->uiRtt = uiRttMs;
}

// ---------------------------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------------------------

namespace {

template <class T>
uint32_t StoreNotify(RtpHandle rtcp, RtpTraceSite site, T RtcpInstance::*pField, T pfn) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, site, "Invaild instance");
  if (pstRtcp == nullptr) return 1;
  RTP_TRACE_AT(site, RTP_MOD_RTCP, RTP_LVL_FUNC, "%x %x", static_cast<unsigned>(rtcp),
               static_cast<unsigned>(reinterpret_cast<uintptr_t>(pfn)));
  pstRtcp->*pField = pfn;
  return 0;
}

}  // namespace

uint32_t RtcpSetStreamNotify(RtpHandle rtcp, RtpStreamNotifyFn pfnNotify) {
  return StoreNotify(rtcp, RTP_HERE, &RtcpInstance::pfnStreamNotify, pfnNotify);
}
uint32_t RtcpSetTmmbrNotify(RtpHandle rtcp, RtcpTmmbNotifyFn pfnNotify) {
  return StoreNotify(rtcp, RTP_HERE, &RtcpInstance::pfnTmmbrNotify, pfnNotify);
}
uint32_t RtcpSetTmmbnNotify(RtpHandle rtcp, RtcpTmmbNotifyFn pfnNotify) {
  return StoreNotify(rtcp, RTP_HERE, &RtcpInstance::pfnTmmbnNotify, pfnNotify);
}
uint32_t RtcpSetSndLostNotify(RtpHandle rtcp, RtcpLostNotifyFn pfnNotify) {
  return StoreNotify(rtcp, RTP_HERE, &RtcpInstance::pfnLostNotify, pfnNotify);
}
uint32_t RtcpSetFirNotify(RtpHandle rtcp, RtcpFirNotifyFn pfnNotify) {
  return StoreNotify(rtcp, RTP_HERE, &RtcpInstance::pfnFirNotify, pfnNotify);
}

uint32_t RtcpConfigTransport(RtpHandle rtcp, RtpHandle transport) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild instance");
  if (pstRtcp == nullptr) return 1;
  RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_FUNC, "%x %x", static_cast<unsigned>(rtcp),
            static_cast<unsigned>(transport));
  if (pstRtcp->ulTransport != 0) {
    TransportDettach(pstRtcp->ulTransport, rtcp);
    pstRtcp->ulTransport = 0;
  }
  const uint32_t uiRet = TransportAttach(transport, rtcp, rtcpRecvData, rtcpSendData, nullptr);
  if (uiRet != 0) return uiRet;
  RtpCtxGuard attached(rtcp);  // serialised by the transport's lock from now on
  RtcpInstance *pstNow = RtcpOf(attached);
  if (pstNow != nullptr) pstNow->ulTransport = transport;
  return 0;
}

uint32_t RtcpConfigTransportMultiplex(RtpHandle rtcp, uint32_t uiFlags, uint32_t uiKey,
                                      uint32_t uiWidth) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild instance");
  if (pstRtcp == nullptr) return 1;
  RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_FUNC, "%x %x", static_cast<unsigned>(rtcp), uiKey);
  if (pstRtcp->ulTransport == 0) return 1;
  return TransportConfigMulitplex(pstRtcp->ulTransport, rtcp, uiFlags, uiKey, uiWidth);
}

uint32_t RtcpAttachRtpChannel(RtpHandle rtcp, RtpHandle rtp) {
  RtpCtxGuard guard(rtcp);
  if (guard.Ctx() == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild context %x %x", static_cast<unsigned>(rtcp),
              static_cast<unsigned>(rtp));
    return 1;
  }
  if (RtpComSetSync(rtp, guard.Ctx()->pstMutex.load(std::memory_order_relaxed)) != 0) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "RtpComSetSync error rtp=%lx",
              static_cast<unsigned long>(rtp));
    return 1;
  }
  RtcpInstance *pstRtcp = RtcpOf(guard);
  if (pstRtcp == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild instance");
    return 1;
  }
  const uint32_t uiDir = RtpHandleDir(rtp);
  if (uiDir != RTP_DIR_SEND && uiDir != RTP_DIR_RECV) return 1;
  RtpHandle *pulList = uiDir == RTP_DIR_SEND ? pstRtcp->aulSenders : pstRtcp->aulReceivers;
  uint8_t &ucCount = uiDir == RTP_DIR_SEND ? pstRtcp->ucSenders : pstRtcp->ucReceivers;
  for (uint32_t i = 0; i < ucCount; ++i) {
    if (pulList[i] != rtp) continue;
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_WARN, "Already attached rtcp=%x rtp=%x",
              static_cast<unsigned>(rtcp), static_cast<unsigned>(rtp));
    return RtpSetRtcpHandle(rtp, rtcp);
  }
  if (ucCount >= kRtcpMaxBound) return 1;
  const uint32_t uiRet = RtpSetRtcpHandle(rtp, rtcp);
  if (uiRet == 0) pulList[ucCount++] = rtp;
  return uiRet;
}

uint32_t RtcpDettachRtpChannel(RtpHandle rtcp, RtpHandle rtp) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild instance");
  if (pstRtcp == nullptr) return 1;
  const uint32_t uiDir = RtpHandleDir(rtp);
  if (uiDir != RTP_DIR_SEND && uiDir != RTP_DIR_RECV) return 1;
  RtpHandle *pulList = uiDir == RTP_DIR_SEND ? pstRtcp->aulSenders : pstRtcp->aulReceivers;
  uint8_t &ucCount = uiDir == RTP_DIR_SEND ? pstRtcp->ucSenders : pstRtcp->ucReceivers;
  for (uint32_t i = 0; i < ucCount; ++i) {
    if (pulList[i] != rtp) continue;
    for (uint32_t j = i; j + 1 < ucCount; ++j)
      pulList[j] = pulList[j + 1];
    --ucCount;
    pulList[ucCount] = 0;
    return RtpSetRtcpHandle(rtp, 0);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------------------------

void RtcpNetworkFeedback(RtpHandle rtcp) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr) return;
  RtcpSrBody stSr;
  uint32_t uiBlocks = InitSrWithRtt(pstRtcp, &stSr);
  if (uiBlocks == 0) {
    for (uint32_t i = 0;
         i < pstRtcp->ucReceivers && i < kMaxFeedbackBlocks && uiBlocks < RTCP_MAX_WRITE_BLOCKS;
         ++i)
      if (RtpFillSource(pstRtcp->aulReceivers[i], &stSr.astBlocks[uiBlocks]) == 0) ++uiBlocks;
  }
  (void)QueuePacket(pstRtcp, RTP_HERE, [&](uint8_t *pucDst, uint32_t uiRoom) {
    return RtpHdrWriteRtcpSR(pucDst, uiRoom, uiBlocks, &stSr);
  });
}

uint32_t RtcpSendPSFB(RtpHandle rtcp, RtpHandle rtp, uint32_t uiType) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr) return 1;
  RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_FUNC, "%x %x %x", static_cast<unsigned>(rtcp),
            static_cast<unsigned>(rtp), uiType);
  if (uiType != RTCP_FMT_PLI && uiType != RTCP_FMT_FIR)
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Unsupported type %d", static_cast<int>(uiType));
  return QueueSrThen(pstRtcp, RTP_HERE, [&](uint8_t *pucDst, uint32_t uiRoom, const RtcpSrBody &) {
    RtcpFbBody stFb;
    std::memset(&stFb, 0, sizeof(stFb));
    if (uiType == RTCP_FMT_PLI) {
      stFb.uiMediaSsrc = RtpGetSSRC(rtp);
      return RtpHdrWriteRtcpPli(pucDst, uiRoom, &stFb);
    }
    if (uiType != RTCP_FMT_FIR) return 0u;
    stFb.u.stFir.uiSsrc = RtpGetSSRC(rtp);
    stFb.u.stFir.ucSeqNum = pstRtcp->ucFirSeq++;
    return RtpHdrWriteRtcpFir(pucDst, uiRoom, &stFb);
  });
}

uint32_t RtcpSendRtpFB(RtpHandle rtcp, RtpHandle rtp, uint32_t uiType, uint32_t uiRate) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr) return 1;
  RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_FUNC, "%x %x %x", static_cast<unsigned>(rtcp),
            static_cast<unsigned>(rtp), uiType);
  return QueueSrThen(pstRtcp, RTP_HERE,
                     [&](uint8_t *pucDst, uint32_t uiRoom, const RtcpSrBody &stSr) {
                       if (uiType != RTCP_FMT_TMMBR && uiType != RTCP_FMT_TMMBN) return 0u;
                       RtcpFbBody stFb;
                       std::memset(&stFb, 0, sizeof(stFb));
                       stFb.uiSenderSsrc = stSr.uiSenderSsrc;
                       stFb.u.astTmmb[0] = {RtpGetSSRC(rtp), TmmbWord(uiRate)};
                       return RtpHdrWriteRtcpTmmb(pucDst, uiRoom, &stFb, uiType);
                     });
}

uint32_t RtcpSendCompFeekBack(RtpHandle rtcp, uint32_t uiType, const RtcpTmmbEntry *pstEntries,
                              uint32_t uiCount) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr || (pstEntries == nullptr && uiCount != 0)) return 1;
  return QueueSrThen(pstRtcp, RTP_HERE, [&](uint8_t *pucDst, uint32_t uiRoom, const RtcpSrBody &) {
    if (uiType != RTCP_FMT_TMMBR && uiType != RTCP_FMT_TMMBN) return 0u;
    RtcpFbBody stFb;
    std::memset(&stFb, 0, sizeof(stFb));
    for (uint32_t i = 0; i < uiCount && i < RTCP_MAX_ENTRIES; ++i)
      stFb.u.astTmmb[i] = {pstEntries[i].uiSsrc, TmmbWord(pstEntries[i].uiRate)};
    return RtpHdrWriteRtcpTmmb(pucDst, uiRoom, &stFb, uiType);
  });
}

uint32_t RtcpSendApplicationSpecPkt(RtpHandle rtcp, const void *pData, uint32_t uiLen) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr || (pData == nullptr && uiLen != 0)) return 1;
  return QueueSrThen(pstRtcp, RTP_HERE, [&](uint8_t *pucDst, uint32_t uiRoom, const RtcpSrBody &) {
    if (uiLen > uiRoom) return 0u;
    ByteWriter out(pucDst, uiRoom);
    return out.WriteBytes(pData, uiLen) ? uiLen : 0u;
  });
}

uint32_t RtcpNackReqRecovery(RtpHandle rtcp, RtpHandle rtp, const RtpRecoveryList *pstList) {
  if (pstList == nullptr || rtp == 0) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild param");
    return 1;
  }
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr) return 1;
  if (pstRtcp->ulTransport == 0) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild transport");
    return 1;
  }
  const uint32_t uiTotal =
      pstList->uiCount < RTP_RECOVERY_LIST_MAX ? pstList->uiCount : RTP_RECOVERY_LIST_MAX;
  const uint32_t uiSender = pstRtcp->ucSenders != 0 ? RtpGetSSRC(pstRtcp->aulSenders[0]) : 0;
  const uint32_t uiMedia = RtpGetSSRC(rtp);
  for (uint32_t uiDone = 0; uiDone < uiTotal;) {
    RtpBuffer *pstBuf = RtpAllocBufferType(0);
    if (pstBuf == nullptr) {
      RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "RtpAllocBuffer failed %u %u", uiDone, uiTotal);
      return 0;
    }
    RtcpRrBody stRr;
    std::memset(&stRr, 0, sizeof(stRr));
    stRr.uiSenderSsrc = uiSender;
    RtcpFbBody stFb;
    std::memset(&stFb, 0, sizeof(stFb));
    stFb.uiSenderSsrc = uiSender;
    stFb.uiMediaSsrc = uiMedia;
    uint32_t uiEntries = 0;
    for (; uiEntries < RTCP_MAX_ENTRIES && uiDone + uiEntries < uiTotal; ++uiEntries) {
      const RtpRecoveryEntry &stEntry = pstList->astEntries[uiDone + uiEntries];
      stFb.u.astNack[uiEntries] = {static_cast<uint16_t>(stEntry.uiFirst & 0xFFFFu),
                                   static_cast<uint16_t>(stEntry.uiMask & 0xFFFFu)};
    }
    const uint32_t uiRr = RtpHdrWriteRtcpRR(pstBuf->pucData, pstBuf->uiLength, 0, &stRr);
    const uint32_t uiNack =
        RtpHdrWriteRtcpNack(pstBuf->pucData + uiRr, pstBuf->uiLength - uiRr, &stFb, uiEntries);
    if (uiRr == 0 || uiNack == 0) {
      RtpFreeBuffer(pstBuf);
      return 0;
    }
    pstBuf->uiLength = uiRr + uiNack;
    RtpListInsertTail(&pstRtcp->stSendList, &pstBuf->stLink);
    uiDone += uiEntries;
  }
  return 0;
}

uint32_t RtcpTtl(RtpHandle rtcp) {
  RtpCtxGuard guard(rtcp);
  const RtcpInstance *pstRtcp = RtcpOf(guard);
  return pstRtcp == nullptr ? kRtcpDefaultRtt : pstRtcp->uiRtt;
}

// ---------------------------------------------------------------------------------------------
// ARQ packets
// ---------------------------------------------------------------------------------------------

uint32_t RtcpArqReqTTL(RtpHandle rtcp) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr) return 1;
  uint8_t aucPkt[kArqSize];
  BuildArq(aucPkt, kArqKindProbe, RtpUtilMsTime(), 0, 0);
  SendArq(pstRtcp, aucPkt);
  return 0;
}

uint32_t RtcpArqReqRecovery(RtpHandle rtcp, const RtpRecoveryList *pstList) {
  RtpCtxGuard guard(rtcp);
  RtcpInstance *pstRtcp = FindRtcp(guard, RTP_HERE, "Invaild rtcp instance");
  if (pstRtcp == nullptr || pstList == nullptr) return 1;
  const uint32_t uiTotal =
      pstList->uiCount < RTP_RECOVERY_LIST_MAX ? pstList->uiCount : RTP_RECOVERY_LIST_MAX;
  for (uint32_t i = 0; i < uiTotal; ++i) {
    const RtpRecoveryEntry &stEntry = pstList->astEntries[i];
    uint8_t aucPkt[kArqSize];
    BuildArq(aucPkt, kArqKindRequest, 0, stEntry.uiFirst, (stEntry.uiMask & 0xFFFFu) * 2 + 1);
    SendArq(pstRtcp, aucPkt);
  }
  return 0;
}

void rtcpHandleArq(RtcpInstance *pstRtcp, const uint8_t *pucPacket, uint32_t uiLen) {
  if (uiLen != kArqSize) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Wrong ARQ format");
    return;
  }
  ByteReader in(pucPacket, uiLen);
  uint8_t ucKind = 0;
  uint32_t uiState = 0, uiTime = 0, uiSeq = 0, uiMask = 0;
  if (!in.ReadU8(&ucKind) || !in.Skip(kArqStateAt - 1) || !in.ReadU32(&uiState) ||
      !in.ReadU32(&uiTime) || !in.ReadU32(&uiSeq) || !in.ReadU32(&uiMask))
    return;
  if (ucKind == kArqKindProbe && uiState == 0) {
    uint8_t aucEcho[kArqSize];
    std::memcpy(aucEcho, pucPacket, kArqSize);
    const uint8_t aucEchoState[4] = {0, 0, 0, 1};
    std::memcpy(aucEcho + kArqStateAt, aucEchoState, sizeof(aucEchoState));
    SendArq(pstRtcp, aucEcho);
    return;
  }
  if (ucKind == kArqKindProbe && uiState == 1) {
    const int32_t iRtt = RtpUtilU32Dif(RtpUtilMsTime(), uiTime);
    if (iRtt <= 0) return;
    rtcpStoreRtt(pstRtcp, static_cast<uint32_t>(iRtt));
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_INFO, "ARQ ttl=%u ms", static_cast<uint32_t>(iRtt));
    return;
  }
  if (ucKind == kArqKindRequest && uiState == 0) {
    const RtpHandle sender = pstRtcp->ucSenders != 0 ? pstRtcp->aulSenders[0] : 0;
    (void)RtpLiRecvArqRequest(sender, RtcpHandle(pstRtcp), uiSeq & 0xFFFFu, uiMask);
  }
}

// ---------------------------------------------------------------------------------------------
// Links into RTP instances
// ---------------------------------------------------------------------------------------------

uint32_t RtpLiRecvSR(RtpHandle rtp, RtpHandle rtcp, const RtcpPacketRecord *pstSr) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || pstSr == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild context %lx %lx",
              static_cast<unsigned long>(rtp), static_cast<unsigned long>(rtcp));
    return 1;
  }
  const uint32_t uiNow = RtpUtilMsTime();
  pstIns->uiSrArrival = uiNow != 0 ? uiNow : 1;
  pstIns->stPeerSr = pstSr->u.stSr;
  return 0;
}

uint32_t RtpLiRecvSrcList(RtpHandle rtp, const RtcpReportBlock *pstBlock) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || pstBlock == nullptr) return 1;
  if (pstIns->uiClockRate != 0) {
    const uint64_t ulJitter =
        static_cast<uint64_t>(pstBlock->uiJitter) * 1000 / pstIns->uiClockRate;
    pstIns->uiJitter = static_cast<uint32_t>(ulJitter);
  }
  if (static_cast<int32_t>(pstIns->uiJitter) <= 0) pstIns->uiJitter = 1;
  pstIns->uiLost = pstBlock->uiLost & 0xFFFFFFu;
  pstIns->stLastBlock = *pstBlock;
  return 0;
}

uint32_t RtpFillSendReport(RtpHandle rtp, RtcpSrBody *pstOut) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || pstOut == nullptr || RtpHandleDir(rtp) != RTP_DIR_SEND) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild rtp instance");
    return 1;
  }
  pstOut->uiSenderSsrc = pstIns->uiSsrc;
  RtpUtilGetNTPTime(&pstOut->uiNtpSec, &pstOut->uiNtpFrac);
  pstOut->uiRtpTimestamp = 0;
  pstOut->uiPacketCount = pstIns->uiPackets;
  pstOut->uiOctetCount = pstIns->uiBytesB;
  return 0;
}

uint32_t RtpFillSource(RtpHandle rtp, RtcpReportBlock *pstOut) {
  RtpCtxGuard guard(rtp);
  if (guard.Ctx() == nullptr) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild context ");
    return 1;
  }
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || pstOut == nullptr || RtpHandleDir(rtp) != RTP_DIR_RECV) {
    RTP_TRACE(RTP_MOD_RTCP, RTP_LVL_ERROR, "Invaild rtp instance");
    return 1;
  }
  const float fLoss =
      rtpNetworkLoss(pstIns, pstIns->uiCacheKind == RTP_CACHE_ARQ ? 0 : 1, UINT32_MAX);
  uint32_t uiFraction = 0;
  if (fLoss > 0.0f) {
    uiFraction = static_cast<uint32_t>(fLoss * 256.0f / 100.0f);
    if (uiFraction < 1) uiFraction = 1;
    if (uiFraction > 255) uiFraction = 255;
  }
  *pstOut = RtcpReportBlock{};
  pstOut->uiSsrc = pstIns->uiSsrc;
  pstOut->uiLost = (uiFraction << 24) | (pstIns->uiLost & 0xFFFFFFu);
  pstOut->uiHighestSeq = pstIns->uiSeqIndex;
  pstOut->uiJitter =
      static_cast<uint32_t>(static_cast<uint64_t>(pstIns->uiJitter) * pstIns->uiClockRate / 1000);
  if (pstIns->uiSrArrival != 0) {
    pstOut->uiLsr = Middle32(pstIns->stPeerSr.uiNtpSec, pstIns->stPeerSr.uiNtpFrac);
    const int32_t iSince = RtpUtilU32Dif(RtpUtilMsTime(), pstIns->uiSrArrival);
    if (iSince > 0) pstOut->uiDlsr = SinceInDlsrUnits(static_cast<uint32_t>(iSince));
  }
  return 0;
}
