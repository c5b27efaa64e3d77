#include "engine/transport/rtp_rtcp/rtp_receiver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

constexpr uint32_t kRtpHz = 90000;
constexpr uint32_t kTicksPerMs = 90;
constexpr uint32_t kMaxJitterSample = 449999;  // 5 s at 90 kHz
constexpr int32_t kReanchorTransit = -2790;    // 31 ms early
constexpr uint32_t kCloseFrameTicks = 1079;    // 12 ms
constexpr int kCloseFramesToHold = 3;
constexpr int64_t kLatestLossCacheMs = 499;
constexpr int64_t kMinWindowMs = 30001;
constexpr int64_t kSilentReportMs = 10000;
constexpr uint16_t kWrapHigh = 61440;
constexpr uint16_t kWrapLow = 4094;
constexpr uint16_t kSeqHalf = 32766;
constexpr int kBatchKeep = 512;

#define RTPR_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

int64_t NowMs() {
  return ModuleRTPUtility::GetTimeInMS();
}

int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// floor(a / 16) for a signed value.
int64_t FloorDiv16(int64_t a) {
  return a >= 0 ? a / 16 : -((-a + 15) / 16);
}

}  // namespace

// ---- StatsPktLostRate -----------------------------------------------------------------------

StatsPktLostRate::StatsPktLostRate(int iEnabled) : m_iEnabled(iEnabled) {}

void StatsPktLostRate::EnableStatsPktLossRate(int iEnabled) {
  CriticalSectionScoped lock(&m_lock);
  m_iEnabled = iEnabled;
}

void StatsPktLostRate::ResetPktLossRate(int iFull) {
  CriticalSectionScoped lock(&m_lock);
  if (m_iEnabled == 0) return;
  m_uiCount = 0;
  m_uiIsWrap = 0;
  if (iFull != 0) {
    m_usMinSeqNum = m_usMaxSeqNum = 0;
  } else if (m_usMaxSeqNum != 0) {
    m_usMinSeqNum = m_usMaxSeqNum = static_cast<uint16_t>(m_usMaxSeqNum + 1);
  }
}

void StatsPktLostRate::StatsPktNum(uint16_t usSeq) {
  CriticalSectionScoped lock(&m_lock);
  if (m_iEnabled == 0) return;
  if (m_uiCount == 0 && m_usMaxSeqNum == 0) {
    m_usMinSeqNum = m_usMaxSeqNum = usSeq;
    m_uiCount = 1;
    return;
  }
  if (m_usMaxSeqNum > kWrapHigh && usSeq <= kWrapLow && usSeq < m_usMaxSeqNum) {
    m_uiIsWrap = 1;
    m_usMaxSeqNum = usSeq;
  } else if (usSeq > m_usMaxSeqNum && !(m_uiIsWrap != 0 && usSeq > kWrapHigh)) {
    // A late packet from before the wrap does not move the maximum back past it.
    m_usMaxSeqNum = usSeq;
  }
  const bool bAfterWrap = m_uiIsWrap != 0 && usSeq <= m_usMaxSeqNum;
  if (usSeq >= m_usMinSeqNum || (usSeq <= kWrapLow && m_usMinSeqNum > kWrapHigh) || bAfterWrap)
    ++m_uiCount;
}

uint32_t StatsPktLostRate::ExpectedLocked() const {
  if (m_uiIsWrap != 0) return (65535u - m_usMinSeqNum) + m_usMaxSeqNum + 2u;
  return m_usMaxSeqNum >= m_usMinSeqNum ? uint32_t{m_usMaxSeqNum} - m_usMinSeqNum + 1u : 0u;
}

float StatsPktLostRate::GetPktLossRate() {
  CriticalSectionScoped lock(&m_lock);
  if (m_uiCount == 0) return 0.0f;
  const uint32_t uiExpected = ExpectedLocked();
  const float fLoss = uiExpected > m_uiCount ? static_cast<float>(uiExpected - m_uiCount) /
                                                   static_cast<float>(uiExpected)
                                             : 0.0f;
  VXE_TRACE(kTraceKindStats, kTraceInfo, -1,
            "totalPktNum:%d _isWrap:%d _maxSeqNum:%d _minSeqNum:%d expect:%d pktLoss:%f",
            static_cast<int>(m_uiCount), static_cast<int>(m_uiIsWrap), m_usMaxSeqNum, m_usMinSeqNum,
            static_cast<int>(uiExpected), static_cast<double>(fLoss * 100.0f));
  return fLoss * 100.0f;
}

uint32_t StatsPktLostRate::GetPktLossCnt() {
  CriticalSectionScoped lock(&m_lock);
  if (m_uiCount == 0) return 0;
  const uint32_t uiExpected = ExpectedLocked();
  return uiExpected > m_uiCount ? uiExpected - m_uiCount : 0;
}

// ---- RTPReceiver ----------------------------------------------------------------------------

RTPReceiver::RTPReceiver(int32_t iId, RTPReceiverOwner &owner, int32_t iChannelType)
    : RTPReceiverVideo(iId, iChannelType), m_iId(iId), m_owner(owner) {
  m_llLastLossMs = NowMs();
  m_llWindowStartMs = m_llLastLossMs;
  RTPR_TRACE(kTraceDebug, "%s created", "");
}

RTPReceiver::~RTPReceiver() {
  uint32_t auiCsrcs[kRtpCsrcSize] = {};
  uint8_t ucCount = 0;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    ucCount = m_ucCsrcCount;
    std::memcpy(auiCsrcs, m_auiCsrcs, sizeof(auiCsrcs));
  }
  (void)m_rtpFeedback.Call([&](RtpFeedback &feedback) {
    for (uint8_t i = 0; i < ucCount; ++i)
      feedback.OnIncomingCSRCChanged(m_iId, auiCsrcs[i], 0);
  });
  RTPR_TRACE(kTraceDebug, "deleted");
}

void RTPReceiver::Init() {
  {
    CriticalSectionScoped lock(&m_receiveLock);
    m_uiLastReceiveTimeMs = 0;
    m_uiSsrc = 0;
    m_iSsrcFilterOn = 0;
    m_uiSsrcFilter = 0;
    m_uiJitterQ4 = m_uiMaxJitterQ4 = m_uiCumulativeLost = 0;
    m_uiLastReceiveRtp = m_uiLastTimestamp = 0;
    m_usLastSequence = m_usReceivedSeqFirst = m_usReceivedSeqMax = m_usCycles = 0;
    m_usHeaderOverhead = 12;
    m_ullReceivedBytes = 0;
    m_uiRetransmitted = m_uiInOrder = 0;
    m_ullBytesAtCount = m_ullPacketsAtCount = 0;
    m_bHaveFirst = false;
    m_bStatsStarted = false;
    m_bReported = false;
    m_ucReportFractionLost = m_ucReportValidFractionLost = 0;
    m_uiReportInOrder = m_uiReportRetransmitted = 0;
    m_usReportSeqMax = 0;
    m_uiReportCumulativeLost = m_uiReportExtendedMax = m_uiReportJitter = 0;
    m_llLastLossMs = NowMs();
    m_ucLatestLoss = 0;
    m_iLastChangedValue = 0;
    m_usLossSeqMax = 0;
    m_uiLossInOrder = m_uiLossRetransmitted = 0;
    m_uiAnchorTime = m_uiAnchorTimestamp = 0;
    m_cLastReceivedPayloadType = m_cReportedPayloadType = -1;
    m_uiPacketTimeoutMs = 0;
    m_cRedPayloadType = -1;
    m_videoPayload = VideoPayload{};
    m_ucCsrcCount = m_ucEnergyCount = 0;
    m_iSsrcMismatch = 0;
    m_iDeadOrAlive = 0;
    m_payloads.clear();
  }
  Bitrate::Init();
  InitVideo();
}

int32_t RTPReceiver::IncomingRTPPacket(const VxeRTPHeader *pHeader, const uint8_t *pPacket,
                                       uint16_t usLength) {
  return IncomingRTPPacketAt(pHeader, pPacket, usLength, ModuleRTPUtility::GetTimeInMS(),
                             ModuleRTPUtility::CurrentRTP(kRtpHz));
}

int32_t RTPReceiver::IncomingRTPPacketAt(const VxeRTPHeader *pHeader, const uint8_t *pPacket,
                                         uint16_t usLength, uint32_t uiNowMs, uint32_t uiNow90) {
  if (pHeader == nullptr || pPacket == nullptr) return -1;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    RTPR_TRACE(kTraceInfo,
               "Incoming RTP Packet:sequenceNumber:%d _receivedSeqFirst:%d _receivedSeqMax:%d "
               "timestamp:0x%x payloadType:%d incomingRtpPacketLength:%u, "
               "rtpHeader->header.orientation:%d, rtpHeader->header.ext:%d)",
               pHeader->sequenceNumber, m_usReceivedSeqFirst, m_usReceivedSeqMax,
               pHeader->timestamp, pHeader->payloadType, usLength, pHeader->orientation,
               static_cast<int>(pHeader->extension));
    if (size_t{pHeader->headerLength} + pHeader->paddingLength > usLength) {
      RTPR_TRACE(kTraceError, "header %u and padding %u longer than the packet %u",
                 pHeader->headerLength, pHeader->paddingLength, usLength);
      return -1;
    }
    if (m_iSsrcFilterOn != 0 && pHeader->ssrc != m_uiSsrcFilter) {
      RTPR_TRACE(kTraceDebug, "ssrc 0x%x filtered", pHeader->ssrc);
      return 0;
    }
  }
  const size_t uiPayload = size_t{usLength} - pHeader->headerLength - pHeader->paddingLength;
  const int8_t cFirstByte =
      uiPayload > 0 ? static_cast<int8_t>(pPacket[pHeader->headerLength]) : int8_t{0};
  int iSsrcChanged = 0;
  CheckSSRCChanged(pHeader, cFirstByte, &iSsrcChanged);
  int iIsRed = 0;
  VideoPayload stVideo;
  if (CheckPayloadChanged(pHeader, cFirstByte, iIsRed, stVideo) != 0) return -1;
  CheckCSRC(pHeader);
  const int iRetransmitted = RetransmitOfOldPacket(pHeader->sequenceNumber, pHeader->timestamp);
  {
    CriticalSectionScoped lock(&m_receiveLock);
    m_uiLastReceiveTimeMs = uiNowMs;
    m_usLastSequence = pHeader->sequenceNumber;
  }
  UpdateStatisticsAt(pHeader, usLength, iRetransmitted, uiNowMs, uiNow90);
  return ReceivePacketAt(*pHeader, pPacket, usLength, iIsRed, uiNowMs);
}

bool RTPReceiver::InOrderPacket(uint16_t usSeq) const {
  const uint16_t usMax = m_usReceivedSeqMax;
  if (usSeq > usMax) return !(usSeq >= 65281 && usMax <= 254);
  if (usMax > 65280 && usSeq < 255) return true;
  return static_cast<int>(usSeq) < static_cast<int>(usMax) - 256;
}

void RTPReceiver::UpdateStatistics(const VxeRTPHeader *pHeader, uint16_t usBytes,
                                   int iRetransmitted) {
  UpdateStatisticsAt(pHeader, usBytes, iRetransmitted, ModuleRTPUtility::GetTimeInMS(),
                     ModuleRTPUtility::CurrentRTP(kRtpHz));
}

void RTPReceiver::UpdateStatisticsAt(const VxeRTPHeader *pHeader, uint16_t usBytes,
                                     int iRetransmitted, uint32_t uiNowMs, uint32_t uiNow90) {
  if (pHeader == nullptr) return;
  ReceiveAfterFecFigures stFec;
  GetStatisticAfterFec(&stFec.frames, &stFec.framesReceived, &stFec.packets, &stFec.packetsLost);
  bool bExtend = false;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    const uint16_t usSeq = pHeader->sequenceNumber;
    const uint32_t uiTs = pHeader->timestamp;
    m_fec = stFec;
    Bitrate::Update(usBytes);
    m_ullReceivedBytes += usBytes;
    if (m_lossRate) m_lossRate->StatsPktNum(usSeq);
    if (m_netQuality) m_netQuality->StatsPktNum(usSeq);
    CalcContinuePacketLoss(usSeq, 0, nullptr);

    // The first packet since the start or a statistics reset; its number may well be 0.
    if (!m_bStatsStarted) {
      m_bStatsStarted = true;
      m_bHaveFirst = true;
      m_llFirstPacketMs = m_llLastCountMs = uiNowMs;
      m_usReceivedSeqFirst = m_usReceivedSeqMax = usSeq;
      m_uiInOrder = 1;
      m_uiLastReceiveRtp = m_uiAnchorTime = uiNow90;
      m_uiAnchorTimestamp = m_uiLastTimestamp = uiTs;
      m_usLossSeqMax = m_usReceivedSeqMax;
      m_uiLossInOrder = m_uiInOrder;
      return;
    }
    if (!InOrderPacket(usSeq)) {
      if (iRetransmitted != 0) {
        ++m_uiRetransmitted;
      } else {
        ++m_uiInOrder;
      }
    } else {
      ++m_uiInOrder;
      if (usSeq < m_usReceivedSeqMax) ++m_usCycles;
      m_usReceivedSeqMax = usSeq;
      if (m_uiInOrder >= 2 && uiTs != m_uiLastTimestamp) {
        const int64_t llTransit =
            static_cast<int32_t>((uiNow90 - m_uiLastReceiveRtp) - (uiTs - m_uiLastTimestamp));
        const int64_t llD = llTransit < 0 ? -llTransit : llTransit;
        if (llD <= kMaxJitterSample) {
          const int64_t llJ = static_cast<int64_t>(m_uiJitterQ4) +
                              FloorDiv16(llD * 16 - static_cast<int64_t>(m_uiJitterQ4) + 8);
          m_uiJitterQ4 = static_cast<uint32_t>(llJ < 0 ? 0 : llJ);
        }
        DelayTrendUpdateLocked(uiNow90, uiTs, bExtend);
        m_iFirstSample = 0;
        m_uiLastReceiveRtp = uiNow90;
        m_uiLastTimestamp = uiTs;
      }
    }
    m_usHeaderOverhead = static_cast<uint16_t>(
        (m_usHeaderOverhead * 15u + pHeader->headerLength + pHeader->paddingLength) >> 4);
    m_llLastReceiveWallMs = uiNowMs;
  }
  if (bExtend) m_owner.ExtendRTPNextFrame(1);
}

void RTPReceiver::DelayTrendUpdateLocked(uint32_t uiNow90, uint32_t uiTs, bool &bExtend) {
  if ((uiNow90 <= 0x7FFFFFFEu && (m_uiLastReceiveRtp & 0x80000000u) != 0) ||
      (uiTs <= 0x7FFFFFFEu && (m_uiLastTimestamp & 0x80000000u) != 0)) {
    RTPR_TRACE(kTraceWarning, "#BWE# change baseline caused by time or timestamp exceed range!!");
    m_uiAnchorTime = uiNow90;
    m_uiAnchorTimestamp = uiTs;
  }
  const int32_t iC =
      static_cast<int32_t>((uiNow90 - m_uiAnchorTime) - (uiTs - m_uiAnchorTimestamp));
  const int iDelay = iC / static_cast<int32_t>(kTicksPerMs);
  const int iFiltered =
      m_iFirstSample != 0 ? iDelay : static_cast<int>(iDelay * 0.2 + m_aiHistory[0] * 0.8);
  if (iC <= kReanchorTransit) {
    RTPR_TRACE(kTraceWarning, "#BWE# change baseline caused by result below -30!!");
    m_uiAnchorTime = uiNow90;
    m_uiAnchorTimestamp = uiTs;
  }
  std::memmove(&m_aiHistory[1], &m_aiHistory[0], sizeof(int) * (kHistory - 1));
  m_aiHistory[0] = iFiltered;
  if (iFiltered >= 1 && m_iNetQualityOn != 0)
    m_iMaxDelaySinceReport = std::max(m_iMaxDelaySinceReport, iFiltered);
  const int iComputed = CalJitterChangedValueAt(NowMs());
  m_iLastChangedValue = iComputed;
  if (iComputed < 0) bExtend = true;

  if (uiNow90 - m_uiLastReceiveRtp <= kCloseFrameTicks) {
    ++m_iCloseFrames;
    RTPR_TRACE(kTraceDebug, "#BWE# exceed %d times for frame %u!!", m_iCloseFrames, uiTs);
    if (m_iCloseFrames >= kCloseFramesToHold) {
      RTPR_TRACE(kTraceWarning,
                 "#BWE# exceed 3 frames packets is below 10ms keep sendrate!! _lastChangedVaule %d",
                 m_iLastChangedValue);
      if (m_iLastChangedValue >= 0) {
        m_iLastChangedValue = -10;
        bExtend = true;
      }
      m_iCloseFrames = 0;
    }
  } else {
    m_iCloseFrames = 0;
  }
  RTPR_TRACE(kTraceInfo,
             "#RTP extention# original jitter %d filter %d Trend %d target %d changeValue %d "
             "result %d extend %d",
             iDelay, iFiltered, GetJitterTrend_PID(), GetTargetJitterTrend_PID(), iComputed,
             m_iLastChangedValue, m_iLastChangedValue < 0 ? 1 : 0);
}

int RTPReceiver::RetransmitOfOldPacket(uint16_t usSeq, uint32_t uiTimestamp) {
  uint32_t uiSsrc = 0;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    if (InOrderPacket(usSeq)) return 0;
    uiSsrc = m_uiSsrc;
  }
  uint16_t usMinRtt = 0;
  const int32_t iRet = m_owner.MinRTT(uiSsrc, &usMinRtt);
  if (iRet < 0) RTPR_TRACE(kTraceWarning, "iRet %d", iRet);
  if (usMinRtt == 0) return 1;
  CriticalSectionScoped lock(&m_receiveLock);
  const int64_t llSince = static_cast<int64_t>(NowMs()) - m_llLastReceiveWallMs;
  const int64_t llTsMs =
      static_cast<int32_t>(uiTimestamp - m_uiLastTimestamp) / static_cast<int32_t>(kTicksPerMs);
  return llSince > llTsMs + usMinRtt / 3 + 1 ? 1 : 0;
}

int32_t RTPReceiver::Statistics(uint8_t *pFractionLost, uint32_t *pCumulativeLost,
                                uint32_t *pExtendedMax, uint32_t *pJitter, uint32_t *pMaxJitter,
                                int iReset) {
  int32_t iMissing = 0;
  return Statistics(pFractionLost, pCumulativeLost, pExtendedMax, pJitter, pMaxJitter, &iMissing,
                    iReset);
}

int32_t RTPReceiver::Statistics(uint8_t *pFractionLost, uint32_t *pCumulativeLost,
                                uint32_t *pExtendedMax, uint32_t *pJitter, uint32_t *pMaxJitter,
                                int32_t *pMissing, int iReset) {
  return StatisticsAt(pFractionLost, pCumulativeLost, pExtendedMax, pJitter, pMaxJitter, pMissing,
                      iReset, ModuleRTPUtility::GetTimeInMS());
}

int32_t RTPReceiver::StatisticsAt(uint8_t *pFractionLost, uint32_t *pCumulativeLost,
                                  uint32_t *pExtendedMax, uint32_t *pJitter, uint32_t *pMaxJitter,
                                  int32_t *pMissing, int iReset, uint32_t uiNowMs) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (pMissing == nullptr) {
    RTPR_TRACE(kTraceWarning, "missing == NULL");
    return -1;
  }
  if (m_usReceivedSeqFirst == 0 && m_ullReceivedBytes == 0) {
    RTPR_TRACE(kTraceWarning, "_receivedSeqFirst == 0 && _receivedByteCount == 0");
    return -1;
  }
  if (iReset == 0) {
    if (m_uiReportInOrder == 0) {
      RTPR_TRACE(kTraceWarning, "_lastReportInorderPackets == 0");
      return -1;
    }
    if (pFractionLost) *pFractionLost = m_ucReportFractionLost;
    if (pCumulativeLost) *pCumulativeLost = m_uiReportCumulativeLost;
    if (pExtendedMax) *pExtendedMax = m_uiReportExtendedMax;
    if (pJitter) *pJitter = m_uiReportJitter;
    if (pMaxJitter) *pMaxJitter = m_uiMaxJitterQ4 >> 4;
    return 0;
  }
  // Expected packets on extended (cycle-counted) numbers, so that a wrap since the base counts:
  // before the first report the base is the number before the first packet, at cycle 0.
  int64_t llExtBase = 0;
  if (!m_bReported) {
    m_usReportSeqMax = static_cast<uint16_t>(m_usReceivedSeqFirst - 1);
    llExtBase = int64_t{m_usReceivedSeqFirst} - 1;
  } else {
    llExtBase = (int64_t{m_usCyclesAtReport} << 16) | m_usReportSeqMax;
  }
  const int64_t llExtMax = (int64_t{m_usCycles} << 16) | m_usReceivedSeqMax;
  const uint32_t uiExpected =
      llExtMax > llExtBase ? static_cast<uint32_t>(llExtMax - llExtBase) : 0u;
  uint32_t uiReceived = m_uiInOrder - m_uiReportInOrder;
  if (m_iNackMethod == 0) uiReceived += m_uiRetransmitted - m_uiReportRetransmitted;
  const uint32_t uiMissing = std::max(uiExpected, uiReceived) - uiReceived;
  uint8_t ucFraction = 0;
  if (uiExpected != 0) {
    // In 64 bits: more than 16,843,009 missing packets overflow a 32-bit product.
    ucFraction = static_cast<uint8_t>(uint64_t{uiMissing} * 255u / uiExpected);
  } else if (m_llLastReceiveWallMs != 0 &&
             static_cast<int64_t>(uiNowMs) - m_llLastReceiveWallMs >= kSilentReportMs) {
    ucFraction = 255;
  }
  m_uiTotalLossPkt += uiMissing;
  m_uiTotalExpPkt += uiExpected;
  m_uiCumulativeLost += uiMissing;
  m_uiMaxJitterQ4 = std::max(m_uiMaxJitterQ4, m_uiJitterQ4);
  const uint32_t uiExtended = (uint32_t{m_usCycles} << 16) | m_usReceivedSeqMax;
  if (pFractionLost) *pFractionLost = ucFraction;
  if (pCumulativeLost) *pCumulativeLost = m_uiCumulativeLost;
  if (pExtendedMax) *pExtendedMax = uiExtended;
  if (pJitter) *pJitter = m_uiJitterQ4 >> 4;
  if (pMaxJitter) *pMaxJitter = m_uiMaxJitterQ4 >> 4;
  *pMissing = static_cast<int32_t>(uiMissing);

  m_bReported = true;
  m_ucReportFractionLost = ucFraction;
  if (ucFraction != 255) m_ucReportValidFractionLost = ucFraction;
  m_uiReportCumulativeLost = m_uiCumulativeLost;
  m_uiReportExtendedMax = uiExtended;
  m_uiReportJitter = m_uiJitterQ4 >> 4;
  m_uiReportInOrder = m_uiInOrder;
  m_uiReportRetransmitted = m_uiRetransmitted;
  m_usReportSeqMax = m_usReceivedSeqMax;
  m_usCyclesAtReport = m_usCycles;
  m_fecAtReport = m_fec;
  return 0;
}

int32_t RTPReceiver::StatisticsSeqNum(uint32_t *pExtendedMax) {
  CriticalSectionScoped lock(&m_receiveLock);
  m_uiReportExtendedMax = (uint32_t{m_usCycles} << 16) | m_usReceivedSeqMax;
  if (pExtendedMax) *pExtendedMax = m_uiReportExtendedMax;
  return 0;
}

int32_t RTPReceiver::GetRecvSessionInfo(uint32_t uiIntervalMs, STRU_SESSION_RECV_INFO &stInfo) {
  if (uiIntervalMs == 0) {
    RTPR_TRACE(kTraceError, "recvTimeInterval == 0");
    return -1;
  }
  {
    CriticalSectionScoped lock(&m_receiveLock);
    stInfo.usRxBrTotal = Bitrate::SessionKbit(uiIntervalMs);
    // Missing never exceeds expected in a report, so the rate stays within 255; 64-bit so that a
    // long session's count times 255 does not wrap.
    stInfo.ucRxLostRate = m_uiTotalExpPkt == 0
                              ? 0
                              : static_cast<uint8_t>(std::min<uint64_t>(
                                    uint64_t{m_uiTotalLossPkt} * 255 / m_uiTotalExpPkt, 255));
    RTPR_TRACE(kTraceInfo,
               "session _ucRxlostRate:%d _totalLossPkt:%d _totalExpPkt:%d _usTRxBrTotal:%f "
               "recvTimeInterval:%d",
               stInfo.ucRxLostRate, static_cast<int>(m_uiTotalLossPkt),
               static_cast<int>(m_uiTotalExpPkt), static_cast<double>(Bitrate::BytesTotal()),
               static_cast<int>(uiIntervalMs));
  }
  return GetRecvSessionInfoByVideo(stInfo);
}

int32_t RTPReceiver::GetChrRcvRtpRtcpSpecialStatistics(
    VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS &stStats) {
  // Every figure is the video part's, read under its own lock; the FIR count (bytes 16-19) is
  // the RTCP side's and the padding behind it is not written.
  GetChannelDecodeDelay(stStats.uiMaxChannelDecodeDelay, stStats.uiMinChannelDecodeDelay,
                        stStats.uiMeanChannelDecodeDelay, stStats.uiCurrentChannelDecodeDelay);
  stStats.uiRcvRedBytes = GetRcvRedBytes();
  stStats.uiRcvReserved = 0;
  return 0;
}

void RTPReceiver::ProcessBitrate() {
  CriticalSectionScoped lock(&m_receiveLock);
  Bitrate::Process();
}

uint32_t RTPReceiver::ReceivedBitrateNow() const {
  CriticalSectionScoped lock(&m_receiveLock);
  return Bitrate::BitrateNow();
}

uint32_t RTPReceiver::ReceivedBitrateLast() const {
  CriticalSectionScoped lock(&m_receiveLock);
  return Bitrate::BitrateLast(kVieStatusCurrent);
}

void RTPReceiver::CountReceivedBytes() {
  CountReceivedBytesAt(ModuleRTPUtility::GetTimeInMS());
}

void RTPReceiver::CountReceivedBytesAt(int64_t llNowMs) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (!m_bHaveFirst) return;
  const int64_t llElapsed = llNowMs - m_llLastCountMs;
  if (llElapsed < 1000) return;
  m_llFirstToCountMs = llNowMs - m_llFirstPacketMs;
  const bool bFirstCount = m_llFirstPacketMs == m_llLastCountMs;
  const uint32_t uiByteRate =
      static_cast<uint32_t>((m_ullReceivedBytes - m_ullBytesAtCount) * 1000 / llElapsed);
  const uint64_t ullPackets = uint64_t{m_uiInOrder} + m_uiRetransmitted;
  const uint32_t uiPacketRate = static_cast<uint32_t>(
      (ullPackets - std::min(ullPackets, m_ullPacketsAtCount)) * 1000 / llElapsed);
  m_uiByteRate = uiByteRate;
  m_uiPacketRate = uiPacketRate;
  if (bFirstCount) {
    m_uiMaxByteRate = m_uiMinByteRate = uiByteRate;
    m_uiMaxPacketRate = m_uiMinPacketRate = uiPacketRate;
  } else {
    if (m_uiMinByteRate == 0) {
      if (uiByteRate != 0) m_uiMinByteRate = uiByteRate;
    } else {
      m_uiMinByteRate = std::min(m_uiMinByteRate, uiByteRate);
    }
    m_uiMaxByteRate = std::max(m_uiMaxByteRate, uiByteRate);
    m_uiMaxPacketRate = std::max(m_uiMaxPacketRate, uiPacketRate);
    m_uiMinPacketRate = std::min(m_uiMinPacketRate, uiPacketRate);
  }
  m_ullBytesAtCount = m_ullReceivedBytes;
  m_ullPacketsAtCount = ullPackets;
  m_llLastCountMs = llNowMs;
}

int32_t RTPReceiver::DataCounters(VieStatusType eType, uint32_t *pBitRate, uint32_t *pPacketRate) {
  CriticalSectionScoped lock(&m_receiveLock);
  uint32_t uiBits = 0, uiPackets = 0;
  switch (eType) {
    case kVieStatusCurrent:
      uiBits = m_uiByteRate * 8;
      uiPackets = m_uiPacketRate;
      break;
    case kVieStatusAverage:
      if (m_llFirstToCountMs > 0) {
        uiBits = static_cast<uint32_t>(m_ullBytesAtCount * 8000 / m_llFirstToCountMs);
        uiPackets = static_cast<uint32_t>(m_ullPacketsAtCount * 1000 / m_llFirstToCountMs);
      }
      break;
    case kVieStatusMin:
      uiBits = m_uiMinByteRate * 8;
      uiPackets = m_uiMinPacketRate;
      break;
    case kVieStatusMax:
      uiBits = m_uiMaxByteRate * 8;
      uiPackets = m_uiMaxPacketRate;
      break;
    default:
      return 0;
  }
  if (pBitRate) *pBitRate = uiBits;
  if (pPacketRate) *pPacketRate = uiPackets;
  return 0;
}

uint16_t RTPReceiver::PacketOHReceived() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_usHeaderOverhead;
}

uint32_t RTPReceiver::PacketCountReceived() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_uiInOrder;
}

uint64_t RTPReceiver::ByteCountReceived() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_ullReceivedBytes;
}

void RTPReceiver::ResetDataCountersLocked() {
  m_ullBytesAtCount = m_ullPacketsAtCount = 0;
  m_ullReceivedBytes = 0;
  m_uiInOrder = m_uiRetransmitted = 0;
  m_uiReportInOrder = 0;
}

void RTPReceiver::ResetStatisticsLocked() {
  ResetDataCountersLocked();
  m_bReported = false;
  m_ucReportFractionLost = m_ucReportValidFractionLost = 0;
  m_uiReportCumulativeLost = m_uiReportExtendedMax = m_uiReportJitter = 0;
  m_uiReportRetransmitted = 0;
  m_usReportSeqMax = 0;
  m_usCyclesAtReport = 0;
  m_uiJitterQ4 = m_uiMaxJitterQ4 = m_uiCumulativeLost = 0;
  m_usCycles = m_usReceivedSeqFirst = m_usReceivedSeqMax = 0;
  m_bStatsStarted = false;
}

void RTPReceiver::ResetDataCounters() {
  CriticalSectionScoped lock(&m_receiveLock);
  ResetDataCountersLocked();
}

void RTPReceiver::ResetStatistics() {
  CriticalSectionScoped lock(&m_receiveLock);
  ResetStatisticsLocked();
}

uint8_t RTPReceiver::ResidualPacketLossLocked() {
  const uint32_t uiPackets = m_fec.packets - std::min(m_fec.packets, m_fecAtReport.packets);
  const uint32_t uiLost =
      m_fec.packetsLost - std::min(m_fec.packetsLost, m_fecAtReport.packetsLost);
  if (uiPackets == 0 || uiLost > uiPackets) return 0;
  return static_cast<uint8_t>(uint64_t{uiLost} * 255 / uiPackets);
}

uint8_t RTPReceiver::ResidualFrameLossLocked() {
  const uint32_t uiFrames = m_fec.frames - std::min(m_fec.frames, m_fecAtReport.frames);
  const uint32_t uiReceived =
      m_fec.framesReceived - std::min(m_fec.framesReceived, m_fecAtReport.framesReceived);
  if (uiFrames == 0 || uiReceived > uiFrames) return 0;
  return static_cast<uint8_t>(uint64_t{uiFrames - uiReceived} * 255 / uiFrames);
}

uint8_t RTPReceiver::CalcResidualPacketLost() {
  CriticalSectionScoped lock(&m_receiveLock);
  return ResidualPacketLossLocked();
}

uint8_t RTPReceiver::CalcResidualFrameLost() {
  CriticalSectionScoped lock(&m_receiveLock);
  return ResidualFrameLossLocked();
}

int32_t RTPReceiver::GetRTCPExtendBlockInfo(RTCPExtendedReportBlock *pBlock, int iFresh) {
  if (pBlock == nullptr) {
    RTPR_TRACE(kTraceWarning, "NULL == extended_report_block");
    return 0;
  }
  const uint16_t us1 = iFresh != 0 ? getMaxlostnumInnerFrame(1) : 0;
  const uint16_t us2 = iFresh != 0 ? getMaxlostnumInnerFrame(2) : 0;
  const uint16_t us3 = iFresh != 0 ? getMaxlostnumInnerFrame(3) : 0;
  CriticalSectionScoped lock(&m_receiveLock);
  if (iFresh != 0) {
    m_cachedBlock.residualPacketLoss = ResidualPacketLossLocked();
    m_cachedBlock.maxLostInOneFrame = us1;
    m_cachedBlock.maxLostInTwoFrames = us2;
    m_cachedBlock.maxLostInThreeFrames = us3;
    m_cachedBlock.residualFrameLoss = ResidualFrameLossLocked();
    *pBlock = m_cachedBlock;
    pBlock->receiveBitrateKbps = static_cast<uint16_t>(BitrateLast(kVieStatusCurrent) / 1000);
    return 0;
  }
  const uint16_t usRate = pBlock->receiveBitrateKbps;
  *pBlock = m_cachedBlock;
  pBlock->receiveBitrateKbps = usRate;
  return 0;
}

uint32_t RTPReceiver::SSRC() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_uiSsrc;
}

void RTPReceiver::SetRemoteSSRCForTest(uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_receiveLock);
  m_uiSsrc = uiSsrc;
}

int32_t RTPReceiver::SSRCFilter(uint32_t &uiSsrc) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_iSsrcFilterOn == 0) {
    RTPR_TRACE(kTraceWarning, "invalid state");
    return -1;
  }
  uiSsrc = m_uiSsrcFilter;
  return 0;
}

int32_t RTPReceiver::SetSSRCFilter(int iEnable, uint32_t uiSsrc) {
  CriticalSectionScoped lock(&m_receiveLock);
  m_iSsrcFilterOn = iEnable;
  m_uiSsrcFilter = iEnable != 0 ? uiSsrc : 0;
  return 0;
}

uint32_t RTPReceiver::TimeStamp() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_uiLastTimestamp;
}

uint16_t RTPReceiver::SequenceNumber() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_usLastSequence;
}

int32_t RTPReceiver::EstimatedRemoteTimeStamp(uint32_t &uiTimestamp) {
  const uint32_t uiNow90 = ModuleRTPUtility::CurrentRTP(kRtpHz);
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_uiLastReceiveRtp == 0) {
    RTPR_TRACE(kTraceWarning, "invalid state");
    return -1;
  }
  uiTimestamp = m_uiLastTimestamp + (uiNow90 - m_uiLastReceiveRtp);
  return 0;
}

void RTPReceiver::SetNACKStatus(int iMethod) {
  CriticalSectionScoped lock(&m_receiveLock);
  m_iNackMethod = iMethod;
}

int RTPReceiver::NACK() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_iNackMethod;
}

// ---- delay feedback -------------------------------------------------------------------------

int32_t RTPReceiver::GetLatestLossrate(uint8_t &ucLossRate) {
  return GetLatestLossrateAt(ucLossRate, NowMs());
}

int32_t RTPReceiver::GetLatestLossrateAt(uint8_t &ucLossRate, int64_t llNowMs) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (llNowMs - m_llLastLossMs <= kLatestLossCacheMs) {
    ucLossRate = m_ucLatestLoss;
    return 0;
  }
  const uint32_t uiExpected = m_usReceivedSeqMax < m_usReportSeqMax
                                  ? 0
                                  : static_cast<uint16_t>(m_usReceivedSeqMax - m_usLossSeqMax);
  uint32_t uiReceived = m_uiInOrder - m_uiLossInOrder;
  if (m_iNackMethod == 0) uiReceived += m_uiRetransmitted - m_uiLossRetransmitted;
  m_ucLatestLoss = uiExpected != 0 && uiReceived <= uiExpected
                       ? static_cast<uint8_t>((uiExpected - uiReceived) * 255u / uiExpected)
                       : 0;
  m_llLastLossMs = llNowMs;
  m_usLossSeqMax = m_usReceivedSeqMax;
  m_uiLossInOrder = m_uiInOrder;
  m_uiLossRetransmitted = m_uiRetransmitted;
  ucLossRate = m_ucLatestLoss;
  return 0;
}

int32_t RTPReceiver::GetJitterChangedValue(uint16_t &usDelay) {
  int iValue = 0;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    iValue = m_iLastChangedValue;
  }
  usDelay = static_cast<uint16_t>(iValue + 100);
  RTPR_TRACE(kTraceInfo, "#RTP extention# lastChange %d result %u", iValue, usDelay);
  return 0;
}

int32_t RTPReceiver::GetRTPExtendHeader(uint8_t &ucLossRate, uint16_t &usDelay, uint16_t &usAudio,
                                        uint16_t &usVideo) {
  ucLossRate = 255;
  usDelay = usAudio = usVideo = 0xFFFF;
  (void)GetLatestLossrate(ucLossRate);
  (void)GetJitterChangedValue(usDelay);
  usAudio = 30;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    usVideo = static_cast<uint16_t>(BitrateNow() / 1000);
  }
  RTPR_TRACE(kTraceInfo, "#RTP extention# feedback lossrate %u delay %u Audio %u Video %u",
             ucLossRate, usDelay, usAudio, usVideo);
  return 0;
}

uint16_t RTPReceiver::GetMinJitterValuePrevious30Second(int64_t llNowMs) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (llNowMs - m_llWindowStartMs < kMinWindowMs) return m_usMinDelayPrevious;
  m_usMinDelayPrevious = m_usMinDelayCurrent == 0xFFFF ? 0 : m_usMinDelayCurrent;
  m_usMinDelayCurrent = 0xFFFF;
  m_llWindowStartMs = llNowMs;
  return m_usMinDelayPrevious;
}

int RTPReceiver::CalJitterChangedValue() {
  CriticalSectionScoped lock(&m_receiveLock);
  return CalJitterChangedValueAt(NowMs());
}

int RTPReceiver::CalJitterChangedValueAt(int64_t llNowMs) {
  CriticalSectionScoped lock(&m_receiveLock);
  const int iMin30 = GetMinJitterValuePrevious30Second(llNowMs);
  const int iJ = m_aiHistory[0];
  m_usMinDelayCurrent = iJ >= 0 ? static_cast<uint16_t>(std::min<int>(m_usMinDelayCurrent, iJ)) : 0;
  const int iTrend = GetJitterTrend_PID();
  const int iLow = iMin30 + (m_iIs3G != 0 ? 400 : 150);
  const int iHigh = iMin30 + (m_iIs3G != 0 ? 1000 : 400);
  int iResult = 0;
  if (iJ < iLow) {
    iResult = 30;
  } else if (iJ < iHigh) {
    iResult = iTrend > 200 ? -70 : iTrend > 100 ? -50 : iTrend > 0 ? -30 : -10;
    RTPR_TRACE(kTraceInfo, "#RTP extention# filter jitter %d trend %d result %d", iJ, iTrend,
               iResult);
  } else {
    iResult = iTrend < 0 ? -10 : iTrend < 100 ? -30 : iTrend < 200 ? -50 : -70;
  }
  RTPR_TRACE(kTraceInfo,
             "#RTP extention# is3G %d lowlimit %u highlimit %u jitter %d result %d Premin %u "
             "nextMin %u",
             m_iIs3G, static_cast<unsigned>(iLow), static_cast<unsigned>(iHigh), iJ, iResult,
             static_cast<unsigned>(iMin30), static_cast<unsigned>(m_usMinDelayCurrent));
  return iResult;
}

int RTPReceiver::CalJitterChangedValue(int iTrend, int iTarget) {
  auto column = [iTrend](int a, int b, int c, int d) {
    return iTrend > 200 ? a : iTrend > 100 ? b : iTrend > 0 ? c : d;
  };
  int iResult = 0;
  if (iTarget > 200) {
    iResult = column(-100, -60, -30, 0);
  } else if (iTarget > 0) {
    iResult = column(-50, -20, -10, 0);
  } else if (iTarget > -100) {
    iResult = column(0, 20, 40, 60);
  } else {
    iResult = iTrend >= 0 ? 20 : iTrend >= -50 ? 50 : 100;
  }
  VXE_TRACE(kTraceKindModule, kTraceInfo, -1,
            "#RTP extention# trendfactor %d targetfactor %d result %d", iTrend, iTarget, iResult);
  return iResult;
}

int RTPReceiver::GetJitterTrend_PID() const {
  CriticalSectionScoped lock(&m_receiveLock);
  const int *h = m_aiHistory;
  const float f = 0.5f * static_cast<float>(h[0] - h[1]) + 0.5f * static_cast<float>(h[0] - h[4]) +
                  0.25f * static_cast<float>(h[1] - 2 * h[2] + h[3]);
  return Clamp(static_cast<int>(f), -300, 500);
}

int RTPReceiver::GetTargetJitterTrend_PID() const {
  CriticalSectionScoped lock(&m_receiveLock);
  const int *h = m_aiHistory;
  const float f = 0.5f * static_cast<float>(h[0] - 150) +
                  0.5f * static_cast<float>(h[0] + h[1] + h[2] + h[3] - 600) +
                  0.25f * static_cast<float>(h[1] - h[2]);
  return Clamp(static_cast<int>(f), -300, 500);
}

void RTPReceiver::SetNetworkType(uint32_t uiType) {
  CriticalSectionScoped lock(&m_receiveLock);
  m_iIs3G = uiType == 1 ? 1 : 0;
  RTPR_TRACE(kTraceInfo, "set net type %u is3g net %d", uiType, m_iIs3G);
}

void RTPReceiver::SetDelayHistoryForTest(const int *piNewestFirst, int iCount) {
  CriticalSectionScoped lock(&m_receiveLock);
  for (int i = 0; i < kHistory; ++i)
    m_aiHistory[i] = i < iCount ? piNewestFirst[i] : 0;
}

int RTPReceiver::JitterChangedValue() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_iLastChangedValue;
}

void RTPReceiver::CalcContinuePacketLoss(uint16_t usSeq, int iFlush, uint16_t *) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (iFlush == 0) {
    if (usSeq <= kSeqHalf && m_usSeqBufferUsed < kSeqBuffer &&
        m_ausSeqBuffer[m_usSeqBufferUsed] >= 32768) {
      m_usSeqBufferUsed = 0;
      std::memset(m_ausSeqBuffer, 0, sizeof(m_ausSeqBuffer));
    }
    if (m_usSeqBufferUsed < kSeqBuffer) m_ausSeqBuffer[m_usSeqBufferUsed++] = usSeq;
    if (m_usSeqBufferUsed < kSeqBuffer) return;
  }
  const int n = m_usSeqBufferUsed;
  if (n == 0) {
    RTPR_TRACE(kTraceError, "_curOperIndexOfSeqNumBuffer less than 1!!");
    return;
  }
  std::sort(m_ausSeqBuffer, m_ausSeqBuffer + n);
  const int k = n > kBatchKeep ? n - kBatchKeep : 0;
  uint16_t usLargest = 0, usSecond = 0;
  for (int i = 0; i < k; ++i) {
    uint16_t usGap = 0;
    if (i == 0) {
      usGap =
          m_iFirstBatch != 0 ? 0 : static_cast<uint16_t>(m_ausSeqBuffer[0] - m_usLastBatchSeq - 1);
    } else {
      usGap = static_cast<uint16_t>(m_ausSeqBuffer[i] - m_ausSeqBuffer[i - 1] - 1);
    }
    if (usGap > usLargest) {
      usSecond = usLargest;
      usLargest = usGap;
    } else if (usGap > usSecond && usGap != usLargest) {
      usSecond = usGap;
    }
  }
  const uint16_t usBatch = usLargest > kSeqHalf ? usSecond : usLargest;
  m_usMaxContinuousLoss = std::max(m_usMaxContinuousLoss, usBatch);
  m_usLastBatchSeq = m_ausSeqBuffer[n - 1];
  m_iFirstBatch = 0;
  std::memmove(m_ausSeqBuffer, m_ausSeqBuffer + k, sizeof(uint16_t) * static_cast<size_t>(n - k));
  m_usSeqBufferUsed = static_cast<uint16_t>(n - k);
}

uint16_t RTPReceiver::MaxContinuousLoss() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_usMaxContinuousLoss;
}

// ---- loss rate ------------------------------------------------------------------------------

void RTPReceiver::EnableStatsPktLossRate(int iEnabled) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (!m_lossRate) {
    m_lossRate.reset(new (std::nothrow) StatsPktLostRate(0));
    if (!m_lossRate) return;
    RTPR_TRACE(kTraceInfo, "created StatsPktLostRate");
  }
  m_lossRate->EnableStatsPktLossRate(iEnabled);
}

void RTPReceiver::EnableStatsPktLossRateNQ(int iEnabled) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (!m_netQuality) {
    m_netQuality.reset(new (std::nothrow) StatsPktLostRate(0));
    if (!m_netQuality) return;
    RTPR_TRACE(kTraceInfo, "created StatsPktLostRate");
  }
  m_netQuality->EnableStatsPktLossRate(iEnabled);
  m_iNetQualityOn = iEnabled;
}

void RTPReceiver::ResetPktLossRate(int iFull) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_lossRate) m_lossRate->ResetPktLossRate(iFull);
}

float RTPReceiver::GetPktLossRate() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_lossRate ? m_lossRate->GetPktLossRate() : 0.0f;
}

int32_t RTPReceiver::UpdateNetQualityReport(float &fLoss, uint32_t &uiJitter) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (!m_netQuality) {
    RTPR_TRACE(kTraceError, "_statPktLostRate == NULL");
    return -1;
  }
  fLoss = m_netQuality->GetPktLossRate();
  uiJitter = static_cast<uint32_t>(m_iMaxDelaySinceReport);
  m_netQuality->ResetPktLossRate(0);
  m_iMaxDelaySinceReport = 0;
  RTPR_TRACE(kTraceDebug, "uiNetQualityLoss: %f, uiNetQualityJitter: %d",
             static_cast<double>(fLoss), static_cast<int>(uiJitter));
  return 0;
}

// ---- Lifecycle, callbacks ---------------------------------------------------------------------

int32_t RTPReceiver::SetPacketTimeout(uint32_t uiTimeoutMs) {
  CriticalSectionScoped lock(&m_receiveLock);
  m_uiPacketTimeoutMs = uiTimeoutMs;
  return 0;
}

void RTPReceiver::PacketTimeout() {
  PacketTimeoutAt(ModuleRTPUtility::GetTimeInMS());
}

void RTPReceiver::PacketTimeoutAt(uint32_t uiNowMs) {
  {
    CriticalSectionScoped lock(&m_receiveLock);
    if (m_uiPacketTimeoutMs == 0 || m_uiLastReceiveTimeMs == 0 ||
        uiNowMs - m_uiLastReceiveTimeMs <= m_uiPacketTimeoutMs)
      return;
    m_uiLastReceiveTimeMs = 0;
    m_cLastReceivedPayloadType = m_cReportedPayloadType = -1;
  }
  (void)m_rtpFeedback.Call([this](RtpFeedback &feedback) { feedback.OnPacketTimeout(m_iId); });
}

void RTPReceiver::ProcessDeadOrAlive(int, uint32_t uiNowMs) {
  if (!m_rtpFeedback.Registered()) {
    RTPR_TRACE(kTraceWarning, "_cbRtpFeedback == NULL");
    return;
  }
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_uiLastReceiveTimeMs + 1000u > uiNowMs) {
    if (m_iDeadOrAlive == 1) m_iDeadOrAlive = 2;
  } else if (m_iDeadOrAlive == 0) {
    m_iDeadOrAlive = 1;
  }
}

int RTPReceiver::DeadOrAliveState() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_iDeadOrAlive;
}

int32_t RTPReceiver::SetSessionStarting(int iStarting) {
  RTPR_TRACE(kTraceInfo, "session isStarting:%d", iStarting);
  {
    CriticalSectionScoped lock(&m_receiveLock);
    Bitrate::SetBitRateSessionStarting(iStarting);
  }
  return SetVideoSessionStarting(iStarting);
}

int32_t RTPReceiver::SetRtxMode(ReTransMissionMode eMode) {
  RTPR_TRACE(kTraceInfo, "rtxMode:%d", static_cast<int>(eMode));
  CriticalSectionScoped lock(&m_receiveLock);
  m_eRtxMode = eMode;
  return 0;
}

int32_t RTPReceiver::RegisterIncomingRTPCallback(RtpFeedback *pFeedback) {
  return m_rtpFeedback.Set(pFeedback) ? 0 : -1;
}

int32_t RTPReceiver::RegisterIncomingDataCallback(RtpData *pData) {
  return m_dataCallback.Set(pData) ? 0 : -1;
}

int32_t RTPReceiver::CallbackOfReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                                   const VxeRTPHeader *pHeader) {
  RTPR_TRACE(kTraceDebug,
             "payloadSize:%d, rtpHeader.header.orientation:%d, rtpHeader.header.setExtentBit:%d",
             usSize, pHeader != nullptr ? pHeader->orientation : 0,
             pHeader != nullptr ? static_cast<int>(pHeader->extension) : 0);
  int32_t iResult = -1;
  if (!m_dataCallback.Call([&](RtpData &data) {
        iResult = data.OnReceivedPayloadData(pPayload, usSize, pHeader);
      })) {
    RTPR_TRACE(kTraceError, "Failed.");
    return -1;
  }
  return iResult;
}

int32_t RTPReceiver::DataCallbackNackList(uint16_t *pusList, uint16_t usSize) {
  int32_t iCount = 0;
  (void)m_dataCallback.Call([&](RtpData &data) { iCount = data.GetNackList(pusList, usSize); });
  return iCount;
}

int32_t RTPReceiver::RegisterSetNackStatusCallback(RtcpVideoCallback *pCallback) {
  return m_nackCallback.Set(pCallback) ? 0 : -1;
}

int32_t RTPReceiver::DeregisterSetNackStatusCallback() {
  return m_nackCallback.Set(nullptr) ? 0 : -1;
}

int32_t RTPReceiver::SetNACKStatusCallback(int iEnable) {
  int32_t iResult = 0;
  if (!m_nackCallback.Call([&](RtcpVideoCallback &callback) {
        iResult = callback.SetNackStatusCallback(iEnable);
      })) {
    RTPR_TRACE(kTraceWarning, "_ptrCallback == NULL");
    return 0;
  }
  if (iResult != 0) {
    RTPR_TRACE(kTraceError, "SetNackStatusCallback Failed. enable:%d", iEnable);
    return -1;
  }
  return 0;
}

// ---- The payload registry -------------------------------------------------------------------

namespace {

bool SameName(const char *pszA, const char *pszB) {
  const size_t uiA = std::strlen(pszA);
  return uiA == std::strlen(pszB) &&
         ModuleRTPUtility::StringCompare(pszA, pszB, static_cast<uint32_t>(uiA)) == 1;
}

bool NameStarts(const char *pszName, const char *pszPrefix) {
  const size_t uiPrefix = std::strlen(pszPrefix);
  return std::strlen(pszName) >= uiPrefix &&
         ModuleRTPUtility::StringCompare(pszName, pszPrefix, static_cast<uint32_t>(uiPrefix)) == 1;
}

void EraseNamed(std::map<int8_t, ModuleRTPUtility::Payload> &payloads, const char *pszPrefix) {
  for (auto it = payloads.begin(); it != payloads.end();)
    it = NameStarts(it->second.name, pszPrefix) ? payloads.erase(it) : std::next(it);
}

}  // namespace

int32_t RTPReceiver::RegisterReceivePayload(const char *pszName, int8_t cPayloadType,
                                            uint32_t uiFrequency, uint8_t ucChannels,
                                            uint32_t uiRate) {
  if (pszName == nullptr) {
    RTPR_TRACE(kTraceError, "invalid argument:payloadName == NULL");
    return -1;
  }
  RTPR_TRACE(kTraceInfo, "payloadName:%s payloadType:%d frequency:%u channels:%u rate:%u", pszName,
             cPayloadType, uiFrequency, ucChannels, uiRate);
  // A type outside 0..127 can never be matched by a received header.
  if (cPayloadType < 0) {
    RTPR_TRACE(kTraceError, "%s invalid argument payloadType:%d", "", cPayloadType);
    return -1;
  }
  CriticalSectionScoped lock(&m_receiveLock);
  auto found = m_payloads.find(cPayloadType);
  if (found != m_payloads.end()) {
    if (SameName(found->second.name, pszName)) {
      found->second.maxRate = uiRate;
      return 0;
    }
    RTPR_TRACE(kTraceError, "%s invalid argument payloadType:%d already registered", "",
               cPayloadType);
    return -1;
  }
  ModuleRTPUtility::Payload stPayload = {};
  if (NameStarts(pszName, "red")) {
    EraseNamed(m_payloads, "red");
    m_cRedPayloadType = cPayloadType;
    (void)strncpy_s(stPayload.name, sizeof(stPayload.name), pszName, sizeof(stPayload.name) - 1);
  } else {
    EraseNamed(m_payloads, "ULPFEC");
    if (!RegisterReceiveVideoPayload(pszName, cPayloadType, uiRate, stPayload)) {
      RTPR_TRACE(kTraceError, "failed to register payload");
      return -1;
    }
  }
  m_payloads[cPayloadType] = stPayload;
  m_cLastReceivedPayloadType = m_cReportedPayloadType = -1;
  return 0;
}

int32_t RTPReceiver::DeRegisterReceivePayload(int8_t cPayloadType) {
  RTPR_TRACE(kTraceInfo, "DeRegisterReceivePayload(%d)", cPayloadType);
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_payloads.erase(cPayloadType) == 0) {
    RTPR_TRACE(kTraceError, "failed to find payloadType:%d", cPayloadType);
    return -1;
  }
  if (cPayloadType == m_cRedPayloadType) m_cRedPayloadType = -1;
  return 0;
}

int RTPReceiver::RegisteredRecePT(int8_t cPayloadType) {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_payloads.count(cPayloadType) != 0 ? 1 : 0;
}

int32_t RTPReceiver::ReceivePayloadType(const char *pszName, uint32_t, uint8_t,
                                        int8_t *pcPayloadType, uint32_t) {
  if (pszName == nullptr || pcPayloadType == nullptr) {
    RTPR_TRACE(kTraceError, "invalid argument");
    return -1;
  }
  RTPR_TRACE(kTraceDebug, "ReceivePayloadType()");
  CriticalSectionScoped lock(&m_receiveLock);
  for (const auto &entry : m_payloads) {
    if (SameName(entry.second.name, pszName)) {
      *pcPayloadType = entry.first;
      return 0;
    }
  }
  RTPR_TRACE(kTraceError, "Failed");
  return -1;
}

int32_t RTPReceiver::ReceivePayload(int8_t cPayloadType, char *pszName, uint32_t *puiFrequency,
                                    uint8_t *pucChannels, uint32_t *puiRate) {
  RTPR_TRACE(kTraceDebug, "ReceivePayload(%d)", cPayloadType);
  CriticalSectionScoped lock(&m_receiveLock);
  auto found = m_payloads.find(cPayloadType);
  if (found == m_payloads.end()) {
    RTPR_TRACE(kTraceError, "Not found item. payloadType:%d", cPayloadType);
    return -1;
  }
  if (puiFrequency != nullptr) *puiFrequency = kRtpHz;
  if (pucChannels != nullptr) *pucChannels = 1;
  if (puiRate != nullptr) *puiRate = 0;
  if (pszName != nullptr) std::memcpy(pszName, found->second.name, sizeof(found->second.name));
  return 0;
}

int32_t RTPReceiver::RemotePayload(char *pszName, int8_t *pcPayloadType, uint32_t *puiFrequency,
                                   uint8_t *pucChannels) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_cLastReceivedPayloadType == -1) {
    RTPR_TRACE(kTraceWarning, "invalid state");
    return -1;
  }
  auto found = m_payloads.find(m_cLastReceivedPayloadType);
  if (found == m_payloads.end()) {
    RTPR_TRACE(kTraceError, "Failed.");
    return -1;
  }
  if (pszName != nullptr) std::memcpy(pszName, found->second.name, sizeof(found->second.name));
  if (pcPayloadType != nullptr) *pcPayloadType = m_cLastReceivedPayloadType;
  if (puiFrequency != nullptr) *puiFrequency = kRtpHz;
  if (pucChannels != nullptr) *pucChannels = 1;
  return 0;
}

int32_t RTPReceiver::RemotePayloadType(uint8_t *pucPayloadType) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_cLastReceivedPayloadType == -1) {
    RTPR_TRACE(kTraceWarning, "invalid state");
    return -1;
  }
  if (m_payloads.count(m_cLastReceivedPayloadType) == 0) {
    RTPR_TRACE(kTraceError, "Failed.");
    return -1;
  }
  if (pucPayloadType != nullptr) *pucPayloadType = static_cast<uint8_t>(m_cLastReceivedPayloadType);
  return 0;
}

int32_t RTPReceiver::PayloadTypeToPayload(uint8_t ucPayloadType,
                                          ModuleRTPUtility::Payload &stPayload) {
  CriticalSectionScoped lock(&m_receiveLock);
  auto found =
      ucPayloadType <= 127 ? m_payloads.find(static_cast<int8_t>(ucPayloadType)) : m_payloads.end();
  if (found == m_payloads.end()) {
    RTPR_TRACE(kTraceError, "Not found item. payloadType:%u", ucPayloadType);
    return -1;
  }
  stPayload = found->second;
  return 0;
}

int8_t RTPReceiver::REDPayloadType() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_cRedPayloadType;
}

int RTPReceiver::REDPayloadType(int8_t cPayloadType) {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_cRedPayloadType >= 0 && cPayloadType == m_cRedPayloadType ? 1 : 0;
}

uint32_t RTPReceiver::VideoCodecType() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_videoPayload.videoCodecType;
}

uint32_t RTPReceiver::MaxConfiguredBitrate() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_videoPayload.maxRate;
}

int32_t RTPReceiver::CSRCs(uint32_t *puiList) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (puiList != nullptr) std::memcpy(puiList, m_auiCsrcs, sizeof(uint32_t) * m_ucCsrcCount);
  return m_ucCsrcCount;
}

int32_t RTPReceiver::Energy(uint8_t *pucList) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (m_ucEnergyCount != 0 && pucList != nullptr)
    std::memcpy(pucList, m_aucEnergy, std::min<size_t>(m_ucEnergyCount, kRtpCsrcSize));
  return m_ucEnergyCount;
}

// ---- Remote identity checks -----------------------------------------------------------------

void RTPReceiver::CheckSSRCChanged(const VxeRTPHeader *pHeader, int8_t, int *piChanged) {
  if (pHeader == nullptr) return;
  const int32_t iTmmbr = m_owner.GetTmmbrStatusByChennel();
  bool bChanged = false;
  bool bNotify = false;
  bool bCheckRemote = false;
  const uint32_t uiSsrc = pHeader->ssrc;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    if (uiSsrc != m_uiSsrc || (m_uiSsrc == 0 && m_cLastReceivedPayloadType == -1)) {
      RTPR_TRACE(kTraceInfo, "_ssrc:0x%x new ssrc:0x%x _lastReceivedPayloadType:%d comingPT:%d",
                 m_uiSsrc, uiSsrc, m_cLastReceivedPayloadType, pHeader->payloadType);
      bChanged = true;
      if (m_lossRate) m_lossRate->ResetPktLossRate(1);
      if (m_netQuality) m_netQuality->ResetPktLossRate(1);
      ResetStatisticsLocked();
      ResetDataCountersLocked();
      m_uiLastTimestamp = 0;
      m_usLastSequence = 0;
      m_uiSsrc = uiSsrc;
    }
    bNotify = bChanged || iTmmbr < 0;
    bCheckRemote = !bNotify && m_iSsrcMismatch == 0;
  }
  if (bChanged) ResetOverUseDetector();
  if (piChanged != nullptr) *piChanged = bChanged ? 1 : 0;
  if (bNotify) {
    (void)m_owner.SetRemoteSSRC(uiSsrc);
  } else if (bCheckRemote) {
    uint32_t uiKnown = 0;
    int iValid = 0;
    if (m_owner.GetRemoteSSRC(uiKnown, iValid) == 0) {
      if (uiKnown != uiSsrc) {
        CriticalSectionScoped lock(&m_receiveLock);
        m_iSsrcMismatch = 1;
      } else if (iValid != 0) {
        (void)m_owner.SetRemoteSSRC(uiSsrc);
      }
    }
  }
  if (!bChanged) return;
  (void)m_rtpFeedback.Call(
      [&](RtpFeedback &feedback) { feedback.OnIncomingSSRCChanged(m_iId, uiSsrc); });
}

int32_t RTPReceiver::CheckPayloadChanged(const VxeRTPHeader *pHeader, int8_t cFirstPayloadByte,
                                         int &iIsRed, VideoPayload &stVideo) {
  if (pHeader == nullptr) return -1;
  CriticalSectionScoped lock(&m_receiveLock);
  int8_t cType = static_cast<int8_t>(pHeader->payloadType);
  iIsRed = 0;
  if (cType == m_cLastReceivedPayloadType) {
    stVideo = m_videoPayload;
    return 0;
  }
  if (m_cRedPayloadType >= 0 && cType == m_cRedPayloadType) {
    iIsRed = 1;
    cType = static_cast<int8_t>(cFirstPayloadByte & 0x7F);
    if (cType == m_cLastReceivedPayloadType) {
      stVideo = m_videoPayload;
      return 0;
    }
  }
  auto found = m_payloads.find(cType);
  if (found == m_payloads.end()) {
    RTPR_TRACE(kTraceError, "%s payloadType:%d is not regsitered", "Dfx_0_Bs_RcvRkt", cType);
    return -1;
  }
  if (cType != m_cRedPayloadType) m_cLastReceivedPayloadType = cType;
  m_videoPayload.videoCodecType = found->second.videoCodecType;
  m_videoPayload.maxRate = found->second.maxRate;
  stVideo = m_videoPayload;
  if (found->second.videoCodecType != kReceiveCodecUlpfec &&
      m_cLastReceivedPayloadType != m_cReportedPayloadType) {
    RTPR_TRACE(kTraceInfo, "payload is changed(%d -> %d)!will reInitializeDecoder",
               m_cReportedPayloadType, m_cLastReceivedPayloadType);
    m_cReportedPayloadType = m_cLastReceivedPayloadType;
    ResetStatisticsLocked();
    ResetDataCountersLocked();
    if (m_lossRate) m_lossRate->ResetPktLossRate(1);
    if (m_netQuality) m_netQuality->ResetPktLossRate(1);
  }
  return 0;
}

void RTPReceiver::CheckCSRC(const VxeRTPHeader *pHeader) {
  if (pHeader == nullptr) return;
  uint32_t auiOld[kRtpCsrcSize] = {};
  uint8_t ucOld = 0;
  uint32_t auiNew[kRtpCsrcSize] = {};
  uint8_t ucNew = 0;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    const uint8_t ucEnergy = pHeader->numEnergy;
    // A count the header cannot hold stores no levels, and then reports none.
    const bool bFits = ucEnergy >= 1 && ucEnergy <= kRtpCsrcSize;
    m_ucEnergyCount = bFits ? ucEnergy : 0;
    if (bFits) std::memcpy(m_aucEnergy, pHeader->arrOfEnergy, ucEnergy);
    ucOld = m_ucCsrcCount;
    std::memcpy(auiOld, m_auiCsrcs, sizeof(auiOld));
    ucNew = pHeader->numCSRCs;
    if (ucNew > kRtpCsrcSize) ucNew = 0;  // never from the parser, which reads at most 15
    if (ucNew >= 1) std::memcpy(m_auiCsrcs, pHeader->arrOfCSRCs, sizeof(uint32_t) * ucNew);
    m_ucCsrcCount = ucNew;
    std::memcpy(auiNew, m_auiCsrcs, sizeof(auiNew));
  }
  // The lists were copied under the receive lock; the callback runs without it.
  const auto contains = [](const uint32_t *pList, uint8_t ucCount, uint32_t uiCsrc) {
    return std::find(pList, pList + ucCount, uiCsrc) != pList + ucCount;
  };
  (void)m_rtpFeedback.Call([&](RtpFeedback &feedback) {
    bool bReported = false;
    for (uint8_t i = 0; i < ucNew; ++i) {
      if (auiNew[i] != 0 && !contains(auiOld, ucOld, auiNew[i])) {
        feedback.OnIncomingCSRCChanged(m_iId, auiNew[i], 1);
        bReported = true;
      }
    }
    for (uint8_t i = 0; i < ucOld; ++i) {
      if (auiOld[i] != 0 && !contains(auiNew, ucNew, auiOld[i])) {
        feedback.OnIncomingCSRCChanged(m_iId, auiOld[i], 0);
        bReported = true;
      }
    }
    if (bReported) return;
    if (ucNew > ucOld) feedback.OnIncomingCSRCChanged(m_iId, 0, 1);
    if (ucNew < ucOld) feedback.OnIncomingCSRCChanged(m_iId, 0, 0);
  });
}

}  // namespace vxe_engine
