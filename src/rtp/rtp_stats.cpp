// Statistics of an RTP instance: loss and repair ratios over the six-period history, the
// statistics queries and the instance's text dump.
#include <cstring>

#include "rtp/rtp_internal.h"

namespace {

constexpr uint32_t kAllPeriods = 0xFFFFFFFFu;
constexpr uint32_t kRounds = 4;

const char *const kCacheNames[] = {"NULL", "Arq", "Nack", "NULL"};

uint32_t CurrentSlot(const RtpInstance *pstIns) {
  return pstIns->uiPeriodNumber % kRtpHistorySlots;
}

// The slots walked back from the current one: at most uiPeriods and six, never before period 0.
uint32_t SlotsBack(const RtpInstance *pstIns, uint32_t uiPeriods) {
  uint32_t uiSlots = uiPeriods < kRtpHistorySlots ? uiPeriods : kRtpHistorySlots;
  if (pstIns->uiPeriodNumber < kRtpHistorySlots && uiSlots > pstIns->uiPeriodNumber + 1)
    uiSlots = pstIns->uiPeriodNumber + 1;
  return uiSlots;
}

uint32_t SlotBack(const RtpInstance *pstIns, uint32_t uiBack) {
  return (CurrentSlot(pstIns) + kRtpHistorySlots - uiBack) % kRtpHistorySlots;
}

// Finished slots the ratios read: slots 0 to k - 1, k = min(period number, 6).
uint32_t FinishedSlots(const RtpInstance *pstIns) {
  return pstIns->uiPeriodNumber < kRtpHistorySlots ? pstIns->uiPeriodNumber : kRtpHistorySlots;
}

float Percent(uint64_t ulPart, uint64_t ulWhole) {
  return ulWhole == 0 ? 0.0f
                      : static_cast<float>(static_cast<double>(ulPart) * 100.0 /
                                           static_cast<double>(ulWhole));
}

float RecoveryRatio(const RtpInstance *pstIns) {
  uint64_t ulRecovered = 0, ulExpected = 0;
  for (uint32_t s = 0; s < FinishedSlots(pstIns); ++s) {
    ulRecovered += pstIns->aauiHistRecover[s][0];
    ulExpected += pstIns->auiHistExpected[s];
  }
  return Percent(ulRecovered, ulExpected);
}

float RecoveryBytesRatio(const RtpInstance *pstIns) {
  uint64_t ulRecovered = 0, ulBytes = 0;
  for (uint32_t s = 0; s < FinishedSlots(pstIns); ++s) {
    ulRecovered += pstIns->aauiHistRecover[s][2];
    ulBytes += pstIns->aauiHistTraffic[s][2];
  }
  return Percent(ulRecovered, ulBytes);
}

float RecoveryRatioByRtt(const RtpInstance *pstIns, uint32_t uiRound) {
  uint64_t ulRound = 0, ulAll = 0;
  for (uint32_t s = 0; s < FinishedSlots(pstIns); ++s) {
    ulRound += pstIns->aauiHistRounds[s][uiRound - 1];
    for (uint32_t r = 0; r < kRounds; ++r)
      ulAll += pstIns->aauiHistRounds[s][r];
  }
  return Percent(ulRound, ulAll);
}

const RtpJitterBuffer *ShownCache(const RtpInstance *pstIns) {
  return RtpHandleDir(RtpInstanceHandle(pstIns)) == RTP_DIR_SEND ? pstIns->pstRetransmit
                                                                 : pstIns->pstRecvCache;
}

uint32_t QueueFirst(const RtpInstance *pstIns) {
  auto *pstHead = const_cast<RtpListLink *>(&pstIns->stMainQueue);
  const RtpBuffer *pstBuf = RtpBufferOfLink(RtpListFirst(pstHead));
  return pstBuf == nullptr ? 0 : pstBuf->uiSeqNum;
}

uint32_t QueueLast(const RtpInstance *pstIns) {
  const RtpListLink *pstHead = &pstIns->stMainQueue;
  if (pstHead->pstPrev == pstHead) return 0;
  return RtpBufferOfLink(pstHead->pstPrev)->uiSeqNum;
}

uint32_t QueueWidth(const RtpInstance *pstIns) {
  if (pstIns->stMainQueue.uiCount == 0) return 0;
  return QueueLast(pstIns) - QueueFirst(pstIns) + 1;
}

uint64_t Whole(float fPercent) {
  return fPercent <= 0.0f ? 0 : static_cast<uint64_t>(static_cast<uint32_t>(fPercent));
}

uint64_t Signed(int32_t iValue) {
  return static_cast<uint32_t>(iValue);
}

RtpInstance *QueryInstance(const RtpCtxGuard &guard) {
  if (guard.Ctx() == nullptr) {
    RTP_TRACE(RTP_MOD_RTP, RTP_LVL_ERROR, "Invaild context");
    return nullptr;
  }
  return RtpInstanceOf(guard);
}

}  // namespace

void rtpCountRecovered(RtpInstance *pstIns, uint32_t uiLen) {
  ++pstIns->uiRecoverCount;
  pstIns->uiRecoverBytes += uiLen;
  pstIns->uiRecoverBytes2 += uiLen;
  ++pstIns->auiPeriod[RTP_PERIOD_RECOVER];
  pstIns->auiPeriod[RTP_PERIOD_RECOVER_BYTES] += uiLen;
  pstIns->auiPeriod[RTP_PERIOD_RECOVER_BYTES2] += uiLen;
}

float rtpNetworkLoss(const RtpInstance *pstIns, uint32_t uiRaw, uint32_t uiPeriods) {
  const uint32_t uiDir = RtpHandleDir(RtpInstanceHandle(pstIns));
  if (uiDir == RTP_DIR_SEND)
    return static_cast<float>((pstIns->stLastBlock.uiLost >> 24) * 1000 / 256) / 10.0f;
  if (uiDir != RTP_DIR_RECV) return 0.0f;
  uint64_t ulLost = 0, ulExpected = 0, ulRecovered = 0;
  for (uint32_t i = 0; i < SlotsBack(pstIns, uiPeriods); ++i) {
    const uint32_t s = SlotBack(pstIns, i);
    ulLost += pstIns->aauiHistTraffic[s][3];
    ulExpected += pstIns->auiHistExpected[s];
    ulRecovered += pstIns->aauiHistRecover[s][0];
  }
  if (ulExpected == 0) return 0.0f;
  if (uiRaw == 0) ulLost = ulLost > ulRecovered ? ulLost - ulRecovered : 0;
  return Percent(ulLost, ulExpected);
}

float rtpRecvrReqRatio(const RtpInstance *pstIns) {
  const RtpJitterBuffer *pstJb = ShownCache(pstIns);
  const uint32_t uiMin = RtpMinSeqInJb(pstJb);
  const uint32_t uiMax = RtpMaxSeqInJb(pstJb);
  if (pstJb == nullptr || uiMin == kJbNone || uiMax < uiMin) return 0.0f;
  return Percent(RtpJbMarkerCount(pstJb, kJbMarkerRequested),
                 static_cast<uint64_t>(uiMax - uiMin) + 1);
}

uint32_t RtpGetNetworkInfo(RtpHandle rtp, RtpNetworkInfo *pstOut, uint32_t uiPeriods) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = RtpInstanceOf(guard);
  if (pstIns == nullptr || pstOut == nullptr) return 0;
  std::memset(pstOut, 0, sizeof(*pstOut));
  pstOut->uiKind = RtpHandleType(rtp);
  pstOut->uiDirection = RtpHandleDir(rtp);
  pstOut->uiPayloadType = pstIns->ucPayload;
  pstOut->fLoss = rtpNetworkLoss(pstIns, 1, uiPeriods);
  pstOut->fRequestRatio = rtpRecvrReqRatio(pstIns);
  for (uint32_t r = 0; r < kRounds; ++r)
    pstOut->afReturnByRound[r] = RecoveryRatioByRtt(pstIns, r + 1);
  if (uiPeriods == kAllPeriods) {
    pstOut->uiPackets = pstIns->uiPackets;
    pstOut->uiBytesA = pstIns->uiBytesA;
    pstOut->uiBytesB = pstIns->uiBytesB;
    pstOut->uiLost = pstIns->uiLost;
    pstOut->uiExpected = pstIns->uiSeqIndex - pstIns->uiFirstIndex + 1;
    pstOut->uiRecoverCount = pstIns->uiRecoverCount;
    pstOut->uiRecoverBytes = pstIns->uiRecoverBytes;
    pstOut->uiGivenUp = pstIns->uiTimedOut;
    return kAllPeriods;
  }
  const uint32_t uiSlots = SlotsBack(pstIns, uiPeriods);
  for (uint32_t i = 0; i < uiSlots; ++i) {
    const uint32_t s = SlotBack(pstIns, i);
    pstOut->uiPackets += pstIns->aauiHistTraffic[s][0];
    pstOut->uiBytesB += pstIns->aauiHistTraffic[s][1];
    pstOut->uiBytesA += pstIns->aauiHistTraffic[s][2];
    pstOut->uiLost += pstIns->aauiHistTraffic[s][3];
    pstOut->uiExpected += pstIns->auiHistExpected[s];
    pstOut->uiRecoverCount += pstIns->aauiHistRecover[s][0];
    pstOut->uiRecoverBytes += pstIns->aauiHistRecover[s][1];
    pstOut->uiGivenUp += pstIns->aauiHistRecover[s][3];
  }
  if (uiSlots == 0) return 0;
  const uint32_t uiMs = 1000 * (uiSlots - 1) + pstIns->uiPeriodTime / 1000;
  return uiMs == 0 ? 1 : uiMs;
}

uint32_t RtpGetQPktInfo(RtpHandle rtp, RtpQueueInfo *pstOut) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = QueryInstance(guard);
  if (pstIns == nullptr || pstOut == nullptr) return 1;
  pstOut->uiLength = pstIns->stMainQueue.uiCount;
  pstOut->uiMax = static_cast<uint32_t>(RtpUtilAvgHistoryMax(pstIns->pstQueueAvg));
  pstOut->uiMin = static_cast<uint32_t>(RtpUtilAvgHistoryMin(pstIns->pstQueueAvg));
  RtpUtilAvgRest(pstIns->pstQueueAvg);
  return 0;
}

uint32_t RtpGetCacheInfo(RtpHandle rtp, RtpCacheInfo *pstOut) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = QueryInstance(guard);
  if (pstIns == nullptr || pstOut == nullptr) return 1;
  std::memset(pstOut, 0, sizeof(*pstOut));
  pstOut->uiKind = pstIns->uiCacheKind;
  pstOut->uiJitter = pstIns->uiJitter;
  const RtpJitterBuffer *pstJb =
      pstIns->pstRecvCache != nullptr ? pstIns->pstRecvCache : pstIns->pstRetransmit;
  if (pstJb == nullptr) return 0;
  pstOut->uiInterval = RtpJbLength(pstJb);
  pstOut->uiHeld = RtpDataNumInJb(pstJb);
  pstOut->uiMaxIndex = RtpMaxSeqInJb(pstJb);
  pstOut->uiMinIndex = RtpMinSeqInJb(pstJb);
  pstOut->uiLatePackets = RtpJbLatePackets(pstJb);
  pstOut->uiLateBytes = RtpJbLateBytes(pstJb);
  return 0;
}

uint32_t RtpGetRecoverInfo(RtpHandle rtp, uint32_t *puiOut, uint32_t uiPeriods) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = QueryInstance(guard);
  if (pstIns == nullptr || puiOut == nullptr) return 0;
  const uint32_t uiSlots = SlotsBack(pstIns, uiPeriods);
  uint32_t uiLongest = 0;
  for (uint32_t i = 0; i < uiSlots; ++i) {
    const uint32_t uiRun = pstIns->auiHistNackRun[SlotBack(pstIns, i)];
    if (uiRun > uiLongest) uiLongest = uiRun;
  }
  *puiOut = uiLongest;
  return uiSlots;
}

uint32_t RtpGetErrorInfo(RtpHandle rtp, RtpErrorInfo *pstOut) {
  RtpCtxGuard guard(rtp);
  RtpInstance *pstIns = QueryInstance(guard);
  if (pstIns == nullptr || pstOut == nullptr) return 1;
  pstOut->uiMalformed = pstIns->uiMalformed;
  pstOut->uiSsrcChanges = pstIns->uiSsrcChanges;
  pstOut->uiPtChanges = pstIns->uiPtChanges;
  return 0;
}

uint32_t RtpInsPrint(RtpContext *pstCtx, char *pcText, uint32_t uiSize) {
  if (pstCtx == nullptr || pstCtx->pRecord == nullptr || pcText == nullptr) return 0;
  const auto *pstIns = static_cast<const RtpInstance *>(pstCtx->pRecord);
  const uint32_t uiDir = RtpHandleDir(RtpInstanceHandle(pstIns));
  const RtpJitterBuffer *pstJb = ShownCache(pstIns);
  const bool bSend = uiDir == RTP_DIR_SEND, bRecv = uiDir == RTP_DIR_RECV;
  const uint32_t uiMin = RtpMinSeqInJb(pstJb), uiMax = RtpMaxSeqInJb(pstJb);
  const uint32_t uiRead = RtpJbReadIndex(pstJb);
  char acReserve[16] = {0}, acRequested[16] = {0};
  (void)snprintf_s(acReserve, sizeof(acReserve), sizeof(acReserve) - 1, "[%u]",
                   RtpJbReserve(pstJb));
  (void)snprintf_s(acRequested, sizeof(acRequested), sizeof(acRequested) - 1, "[%u]",
                   RtpJbMarkerCount(pstJb, kJbMarkerRequested));
  const uint32_t uiKind = pstIns->uiCacheKind < 4 ? pstIns->uiCacheKind : 0;

  const RtpFmtValue astQualities[] = {
      {RTP_FMT_UINT, "Rtt", pstIns->ulRtcp != 0 ? RtcpTtl(pstIns->ulRtcp) : kRtcpDefaultRtt, "ms"},
      {RTP_FMT_UINT, "Jitter", pstIns->uiJitter, "ms"},
      {RTP_FMT_FLOAT, "Loss", Whole(rtpNetworkLoss(pstIns, 1, kAllPeriods)), "%"}};
  const RtpFmtValue astSwitch[] = {{RTP_FMT_UINT, "SwhCnt", pstIns->uiCallerCalls, nullptr},
                                   {RTP_FMT_UINT, "SwhProc", pstIns->uiCallerPackets, nullptr},
                                   {RTP_FMT_UINT, "SwhLost", pstIns->uiCallerGaps, nullptr}};
  const RtpFmtValue astRunning[] = {{RTP_FMT_UINT, "MaxSeq", pstIns->uiSeqIndex, nullptr},
                                    {RTP_FMT_UINT, "FristSeq", pstIns->uiFirstIndex, nullptr},
                                    {RTP_FMT_UINT, "VerifyErr", pstIns->uiMalformed, nullptr}};
  const RtpFmtValue astNetwork[] = {{RTP_FMT_UINT,
                                     bSend   ? "SendNum"
                                     : bRecv ? "RecvNum"
                                             : "",
                                     pstIns->uiPackets, nullptr},
                                    {RTP_FMT_UINT,
                                     bSend   ? "SendLost"
                                     : bRecv ? "RecvLost"
                                             : "",
                                     pstIns->uiLost, nullptr}};
  const RtpFmtValue astRecovery[] = {
      {RTP_FMT_UINT, "RecoverNum", pstIns->uiRecoverCount, nullptr},
      {RTP_FMT_UINT, "TimeoutNum", pstIns->uiTimedOut, nullptr},
      {RTP_FMT_INT, "DiscardNum",
       Signed(pstJb == nullptr ? -1 : static_cast<int32_t>(RtpJbLatePackets(pstJb))), nullptr},
      {RTP_FMT_UINT, "MaxRetrans", pstIns->uiMaxRetrans, nullptr}};
  const RtpFmtValue astConfigure[] = {
      {RTP_FMT_HEX, "Ssrc", pstIns->uiSsrc, nullptr},
      {RTP_FMT_BOOL, "FixedSsrc", pstIns->uiFixedSsrc != 0 ? 1u : 0u, nullptr},
      {RTP_FMT_UINT, "Payload", pstIns->ucPayload, nullptr},
      {RTP_FMT_UINT, "Freq", pstIns->uiClockRate / 1000, "khz"}};
  const RtpFmtValue astJb1[] = {
      {RTP_FMT_UINT, "DataNum", RtpDataNumInJb(pstJb), acReserve},
      {RTP_FMT_INT, "MinSeq", Signed(static_cast<int32_t>(uiMin)), nullptr},
      {RTP_FMT_INT, "MaxSeq", Signed(static_cast<int32_t>(uiMax)), nullptr},
      {RTP_FMT_UINT, "Duration", RtpJbLength(pstJb), "ms"}};
  const RtpFmtValue astJb2[] = {
      {RTP_FMT_UINT, "ExpectNum", uiMin == kJbNone ? 0u : uiMax - uiMin + 1, nullptr},
      {RTP_FMT_INT, "ReadSeq", Signed(static_cast<int32_t>(uiRead)), nullptr},
      {RTP_FMT_INT, "SingalDelay", Signed(static_cast<int32_t>(RtpPktAvgDelay(pstJb) / 1000)),
       "ms"},
      {RTP_FMT_TEXT, "Type",
       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(kCacheNames[uiKind])), nullptr}};
  const RtpFmtValue astDataQue[] = {
      {RTP_FMT_UINT, "DataInQue", pstIns->stMainQueue.uiCount, nullptr},
      {RTP_FMT_UINT, "DataWidth", QueueWidth(pstIns), nullptr},
      {RTP_FMT_UINT, "MinNum", QueueFirst(pstIns), nullptr},
      {RTP_FMT_UINT, "MaxNum", QueueLast(pstIns), nullptr}};
  const RtpFmtValue astRecoverQue[] = {
      {RTP_FMT_UINT, "Queue", pstIns->stRecoveryList.uiCount, acRequested},
      {RTP_FMT_FLOAT, "ReturnNum", Whole(RecoveryRatio(pstIns)), "%"},
      {RTP_FMT_FLOAT, "RequestNum", Whole(rtpRecvrReqRatio(pstIns)), "%"},
      {RTP_FMT_FLOAT, "ReturnBytes", Whole(RecoveryBytesRatio(pstIns)), "%"}};
  const RtpFmtValue astRecoverRtt[] = {
      {RTP_FMT_FLOAT, "1*RTT", Whole(RecoveryRatioByRtt(pstIns, 1)), "%"},
      {RTP_FMT_FLOAT, "2*RTT", Whole(RecoveryRatioByRtt(pstIns, 2)), "%"},
      {RTP_FMT_FLOAT, "3*RTT", Whole(RecoveryRatioByRtt(pstIns, 3)), "%"},
      {RTP_FMT_FLOAT, "4*RTT", Whole(RecoveryRatioByRtt(pstIns, 4)), "%"}};
  const RtpFmtValue astAttached[] = {{RTP_FMT_HEX, "Rtcp", pstIns->ulRtcp, nullptr},
                                     {RTP_FMT_HEX, "Transport", pstIns->ulTransport, nullptr}};

  RtpFmtRow astRows[12];
  uint32_t uiRows = 0;
  auto add = [&](const char *pcName, const RtpFmtValue *pstValues, uint32_t uiCount) {
    astRows[uiRows++] = {pcName, pstValues, uiCount};
  };
  add("Qualities", astQualities, 3);
  add("Switch", astSwitch, 3);
  add("Running", astRunning, 3);
  add("Network", astNetwork, 2);
  add("Recovery", astRecovery, 4);
  add("Configure", astConfigure, 4);
  if (pstJb != nullptr) {
    add("JbInfo1", astJb1, 4);
    add("JbInfo2", astJb2, 4);
  }
  add("DataQue", astDataQue, 4);
  add("RecoverQue", astRecoverQue, 4);
  add("RecoverRtt", astRecoverRtt, 4);
  add("Attached", astAttached, 2);
  return RtpUtilStringCatFmtString(pcText, uiSize, astRows, uiRows);
}
