#include "engine/transport/rtp_rtcp/bandwidth_management.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define BWE_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)
#define BWE_TRACE_GLOBAL(level, ...) VXE_TRACE(kTraceKindModule, level, -1, __VA_ARGS__)

constexpr uint32_t kDirIncrease = 1;
constexpr uint32_t kDirUnchanged = 2;
constexpr uint32_t kDirDecrease = 3;
constexpr uint32_t kNoUpperLimit = 1000000000;
constexpr int64_t kMinReportGapMs = 300;
constexpr int kMinReportPackets = 10;
constexpr uint16_t kMaxAppReports = 10;

uint16_t Sub16(uint16_t a, uint16_t b) {
  return a > b ? static_cast<uint16_t>(a - b) : 0;
}

}  // namespace

BandwidthManagement::BandwidthManagement(int iId) : m_iId(iId) {
  std::memset(m_aucRawLoss, 60, sizeof(m_aucRawLoss));
  std::memset(m_aucFilteredLoss, 60, sizeof(m_aucFilteredLoss));
  std::fill(std::begin(m_auiDirection), std::end(m_auiDirection), kDirUnchanged);
  m_llWindowStart = NowMs();
}

int64_t BandwidthManagement::NowMs() const {
  return EngineNowMs();
}

void BandwidthManagement::EnableBandWidth(int iEnable) {
  CriticalSectionScoped lock(&m_lock);
  BWE_TRACE(kTraceInfo, "#BWE# enter!enableBandwidthManage %d", iEnable);
  m_iEnabled = iEnable;
}

int BandwidthManagement::SetStartBitrate(uint32_t uiKbps) {
  CriticalSectionScoped lock(&m_lock);
  return SetStartBitrateLocked(uiKbps);
}

int BandwidthManagement::SetStartBitrateLocked(uint32_t uiKbps) {
  BWE_TRACE(kTraceInfo, "#BWE# enter!startBitrateKbit %d", static_cast<int>(uiKbps));
  m_uiBitrate = uiKbps * 1000;
  std::fill(std::begin(m_auiSend), std::end(m_auiSend), m_uiBitrate);
  std::fill(std::begin(m_auiAvgSend), std::end(m_auiAvgSend), m_uiBitrate);
  std::fill(std::begin(m_auiRemoteRecv), std::end(m_auiRemoteRecv), m_uiBitrate);
  std::fill(std::begin(m_auiEstimate), std::end(m_auiEstimate), m_uiBitrate);
  return 0;
}

int BandwidthManagement::SetSendBitrate(uint32_t uiStartKbps, uint16_t usMinKbps,
                                        uint16_t usMaxKbps) {
  CriticalSectionScoped lock(&m_lock);
  BWE_TRACE(kTraceInfo, "#BWE# enter!startBitrateKbit %d minBitrateKbit %d maxBitrateKbit %d",
            static_cast<int>(uiStartKbps), usMinKbps, usMaxKbps);
  SetStartBitrateLocked(uiStartKbps);
  m_uiLowerLimit = std::max<uint32_t>(usMinKbps * 1000u, kDefaultLowerLimit);
  m_uiUpperLimit = usMaxKbps == 0 ? kNoUpperLimit : usMaxKbps * 1000u;
  m_uiUpperLimit = std::max(m_uiUpperLimit, m_uiLowerLimit);
  return 0;
}

void BandwidthManagement::SetNetworkType(uint32_t uiType) {
  CriticalSectionScoped lock(&m_lock);
  m_i3G = uiType == 1 ? 1 : 0;
  BWE_TRACE_GLOBAL(kTraceInfo, "#BWE# set net type %u is3g net %d", uiType, m_i3G);
}

int BandwidthManagement::UpdatePacketLoss(uint32_t uiHighestSeq, uint32_t uiCumulativeLost,
                                          uint8_t ucFractionLost, uint16_t usRtt,
                                          uint16_t /*usReserved*/, uint16_t usSingleDelay,
                                          uint32_t uiSendBitrate, uint32_t uiJitter,
                                          STRU_ExtendRRBlockInfo stExt, int iSsrcChanged) {
  CriticalSectionScoped lock(&m_lock);
  BWE_TRACE(kTraceInfo, "#BWE# extend RTCP RR report %d!cumuLost %d", stExt.iPresent,
            static_cast<int>(uiCumulativeLost));
  const int64_t llNow = NowMs();
  BWE_TRACE(kTraceInfo,
            "UpdatePacketLoss input_Paras:max_seq %u lossrate %u rtt %u singleDelay %u jitter %u "
            "now %lld cumulativeLost %d",
            uiHighestSeq, ucFractionLost, usRtt, usSingleDelay, uiJitter,
            static_cast<long long>(llNow), static_cast<int>(uiCumulativeLost));
  BWE_TRACE(kTraceDebug, "SSRC changed! set _LastMaxRTCPSeq from %u to %u(new) changed %u",
            m_uiLatestSeq, uiHighestSeq, static_cast<unsigned>(iSsrcChanged));
  const int iRet = UpdateRTCPRRInfo(uiHighestSeq, uiCumulativeLost, ucFractionLost, usRtt,
                                    usSingleDelay, uiJitter, iSsrcChanged, llNow);
  if (iRet != 0) {
    BWE_TRACE(kTraceWarning, "#BWE# enter!update RR wrong! ret %d", iRet);
    return iRet;
  }
  if (stExt.iPresent != 0) {
    UpdateAPPEtendRRAndSendBitrate(uiSendBitrate, stExt.ucResidualPacketLoss,
                                   stExt.usMaxContinuousLoss, 0, 0, stExt.ucResidualFrameLoss,
                                   stExt.uiRemoteReceiveBitrate);
  } else if (m_iExtSeen == 0) {
    m_uiAvgSend = m_uiAvgSend == 0 ? uiSendBitrate : m_uiAvgSend * 8 / 10 + uiSendBitrate * 2 / 10;
  }
  ++m_usRRCount;
  return 0;
}

int BandwidthManagement::UpdateRTCPRRInfo(uint32_t uiHighestSeq, uint32_t uiCumulativeLost,
                                          uint8_t ucFractionLost, uint16_t usRtt,
                                          uint16_t usSingleDelay, uint32_t uiJitter,
                                          int iSsrcChanged, int64_t llNow) {
  // Accept only a report that advances the sequence number by less than half the range.
  if (!(m_uiLatestSeq < uiHighestSeq && uiHighestSeq <= m_uiLatestSeq + 32767u)) {
    BWE_TRACE(kTraceInfo, "#BWE# enter!RTCP seq number is wrong!!nowSeq %u lastSeq %u",
              uiHighestSeq, m_uiLatestSeq);
    if (m_uiLatestSeq > 32767u && uiHighestSeq < 32767u && uiHighestSeq <= m_uiLatestSeq) {
      m_uiLatestSeq = uiHighestSeq;  // the 16-bit counter wrapped
    }
    if (iSsrcChanged != 0) {
      BWE_TRACE(kTraceWarning, "SSRC changed! set _LastMaxRTCPSeq from %u to %u(new)",
                m_uiLatestSeq, uiHighestSeq);
      m_uiLatestSeq = uiHighestSeq;
    }
    m_uiLatestCumLost = uiCumulativeLost;
    return -1;
  }
  const uint32_t uiPackets = uiHighestSeq - m_uiLatestSeq;
  m_uiLatestSeq = uiHighestSeq;
  m_uiLatestCumLost = uiCumulativeLost;

  uint8_t ucLoss = 0;
  if (ucFractionLost == 255 && m_iFullLoss != 0) {
    ucLoss = 255;
  } else {
    m_iFullLoss = ucFractionLost == 255 ? 1 : 0;
    m_llWeightedLossSum += int64_t{uiPackets} * ucFractionLost;
    m_llPacketSum += uiPackets;
    if (m_llPacketSum < kMinReportPackets || llNow <= m_llLastRRTime + kMinReportGapMs) {
      BWE_TRACE(kTraceInfo, "#BWE# enter!received packet %d limit %d and time internal %d limit %d",
                static_cast<int>(std::min<int64_t>(m_llPacketSum, INT32_MAX)), kMinReportPackets,
                static_cast<int>(llNow - m_llLastRRTime), static_cast<int>(kMinReportGapMs));
      m_llLastRRTime = llNow;
      return -2;
    }
    ucLoss = static_cast<uint8_t>(m_llWeightedLossSum / m_llPacketSum);
    m_llWeightedLossSum = 0;
    m_llPacketSum = 0;
  }
  m_ucLatestLoss = ucLoss;

  const uint16_t s = usRtt > usSingleDelay ? static_cast<uint16_t>(usRtt - usSingleDelay) : 1;
  const uint16_t j = static_cast<uint16_t>(uiJitter / 180);
  const uint16_t S = m_usSmoothedRtt;
  uint16_t r = 0;
  if (s < S) {
    r = static_cast<uint16_t>(s + std::min<uint32_t>(j, 2u * S));
  } else {
    r = std::max<uint16_t>(Sub16(s, j), static_cast<uint16_t>(std::max(2 * S - s, 0)));
  }
  m_usLatestRtt = r;
  m_llLastRRTime = llNow;
  m_usSmoothedRtt = static_cast<uint16_t>(r / 5 + S * 8 / 10);
  Push(m_asRtt, static_cast<int16_t>(m_usSmoothedRtt));
  Push(m_ausRttSample, r);
  Push(m_allReportTime, llNow);
  return 0;
}

int BandwidthManagement::UpdateAPPEtendRRAndSendBitrate(
    uint32_t uiSendBitrate, uint8_t ucResidualPacketLoss, uint16_t usMaxContinuousLoss,
    uint16_t usLostIn2Frames, uint16_t usLostIn3Frames, uint8_t ucResidualFrameLoss,
    uint32_t uiRemoteReceiveBitrate) {
  CriticalSectionScoped lock(&m_lock);
  BWE_TRACE(kTraceInfo,
            "#BWE# update RTCP_RR extend info remote recvkps %u local sendkbps %u resiPLoss %u "
            "resiFLoss %u maxLossNum %u lostIn2fm %d lostIn3fm %d",
            uiRemoteReceiveBitrate / 1000, uiSendBitrate / 1000, ucResidualPacketLoss,
            ucResidualFrameLoss, usMaxContinuousLoss, usLostIn2Frames, usLostIn3Frames);
  m_iExtSeen = 1;
  // 64-bit products: a peer-supplied rate near the 32-bit top must not wrap the average.
  m_uiAvgSend = m_uiAvgSend == 0 ? uiSendBitrate
                                 : static_cast<uint32_t>(uint64_t{uiSendBitrate} * 2 / 10 +
                                                         uint64_t{m_uiAvgSend} * 8 / 10);
  Push(m_auiSend, uiSendBitrate);
  Push(m_auiAvgSend, m_uiAvgSend);

  m_usResiPacketLossSum = static_cast<uint16_t>(m_usResiPacketLossSum + ucResidualPacketLoss);
  m_usResiFrameLossSum = static_cast<uint16_t>(m_usResiFrameLossSum + ucResidualFrameLoss);
  m_usMaxLossRun = std::max(m_usMaxLossRun, usMaxContinuousLoss);
  m_usMaxLostIn2 = std::max(m_usMaxLostIn2, usLostIn2Frames);
  m_usMaxLostIn3 = std::max(m_usMaxLostIn3, usLostIn3Frames);

  uint32_t R = uiRemoteReceiveBitrate;
  if (m_uiRecvReportCount < 3) {
    if (R < 64000) {
      BWE_TRACE(kTraceInfo,
                "#BWE# update received bitrate!times %d receivedBps %u final initAverage %u",
                static_cast<int>(m_uiRecvReportCount), R / 1000, m_uiAvgRemoteRecv / 1000);
      return 0;
    }
    ++m_uiRecvReportCount;
    m_uiRecvSum += R;
    if (m_uiRecvReportCount == 3) {
      m_uiAvgRemoteRecv = m_uiRecvSum / 3;
      BWE_TRACE(kTraceInfo,
                "#BWE# update received bitrate!times %d receivedBps %u final initAverage %u",
                static_cast<int>(m_uiRecvReportCount), R / 1000, m_uiAvgRemoteRecv / 1000);
    } else {
      m_uiAvgRemoteRecv = R;
    }
    BWE_TRACE(kTraceInfo, "#BWE# update received bitrate!times %d receivedBps %u",
              static_cast<int>(m_uiRecvReportCount), R);
  } else {
    if (m_uiAvgRemoteRecv > 20000 && R < m_uiAvgRemoteRecv - 20000) {
      R = std::max<uint32_t>(m_uiAvgRemoteRecv - 20000, 100000);
    }
    m_uiAvgRemoteRecv =
        static_cast<uint32_t>(uint64_t{R} * 2 / 10 + uint64_t{m_uiAvgRemoteRecv} * 8 / 10);
    BWE_TRACE(kTraceInfo,
              "remoteReceiveBitRate %u _remoteReceiveBitRate %u _remoteAvgRevBitRate %u",
              uiRemoteReceiveBitrate, R, m_uiAvgRemoteRecv);
  }
  Push(m_auiRemoteRecv, R);
  ++m_usExtCount;
  return 0;
}

int BandwidthManagement::UpdateRTPExtendInfo(uint8_t /*ucLoss*/, uint16_t usJitter,
                                             uint16_t /*usAudioBandwidth*/,
                                             uint16_t /*usVideoBandwidth*/, uint32_t &uiBitrate) {
  CriticalSectionScoped lock(&m_lock);
  uiBitrate = 0;
  const int64_t llNow = NowMs();
  if (m_usAppCount >= 11) {
    BWE_TRACE(kTraceError, "UpdateRTPExtendInfo times exceed max");
    return -1;
  }
  if (static_cast<uint64_t>(llNow - m_llLastAppTime) <= 299) {
    BWE_TRACE(kTraceInfo, "can not update APP between %d ms", 300);
    return -1;
  }
  m_llLastAppTime = llNow;
  ++m_usAppCount;
  m_usJitter = usJitter;
  if (m_iJitterReaction == 0) return 0;
  uint32_t r = m_uiBitrate;
  if (llNow - m_llLastEstimate < 501) {
    BWE_TRACE(kTraceInfo, "#RTP extention# no need to update bitrate!jitter %d bitrate %d ~~",
              usJitter, static_cast<int>(r));
    return 0;
  }
  UpdateBitrateByJitter(r);
  if (r == m_uiBitrate) {
    BWE_TRACE(kTraceInfo, "#RTP extention# no need to update bitrate!jitter %d bitrate %d ~~",
              usJitter, static_cast<int>(r));
    return 0;
  }
  BWE_TRACE(kTraceInfo, "#BWE# change bitrate from %d to %d caused by immediatly jitter %d",
            static_cast<int>(m_uiBitrate / 1000), static_cast<int>(r / 1000), usJitter);
  ResetRTPextendInfo();
  UpdateBWEHistoryInfo(r);
  m_uiBitrate = r;
  m_llLastEstimate = llNow;
  m_iJitterReaction = 0;
  uiBitrate = r;
  return 0;
}

void BandwidthManagement::UpdateBitrateByJitter(uint32_t &uiRate) {
  if (m_usAppCount == 0) {
    m_iCheckNext = 0;
    m_usLastJitter = 0xFFFF;
    BWE_TRACE(kTraceInfo, "#RTP extention# no rtp extion informaion!!");
    return;
  }
  const float fC = static_cast<float>(m_uiBitrate);
  const uint16_t J = m_usJitter;
  uint32_t uiCandidate = uiRate;
  if (J < 40) {
    uiCandidate = static_cast<uint32_t>(fC * 0.8 + 0.5);
  } else if (J < 60) {
    uiCandidate = static_cast<uint32_t>(fC * 0.9 + 0.5);
  } else if (J < 80) {
    uiCandidate = static_cast<uint32_t>(fC * 0.95 + 0.5);
  } else if (J < 100) {
    uiCandidate = static_cast<uint32_t>(fC + 0.5);
  }
  if (m_iCheckNext == 0) {
    m_iCheckNext = 1;
  } else {
    m_iCheckNext = 0;
    if (m_auiDirection[0] == kDirDecrease) {
      if (J >= m_usLastJitter) {
        if (m_iQuickUpward == 0) uiCandidate = m_uiBitrate;
      } else {
        BWE_TRACE(kTraceInfo, "#RTP extention# last jitter result %u new received jitter result %u",
                  m_usLastJitter, J);
      }
    }
  }
  m_usLastJitter = J;
  const uint32_t uiIn = uiRate;
  uiRate = std::min(uiRate, uiCandidate);
  BWE_TRACE(kTraceInfo,
            "#RTP extention# average jitter %d lastbitrate %d calc-result %d initBW %d finialBW "
            "%d checkNext %d",
            J, static_cast<int>(m_uiBitrate / 1000), static_cast<int>(uiCandidate / 1000),
            static_cast<int>(uiIn / 1000), static_cast<int>(uiRate / 1000), m_iCheckNext);
}

void BandwidthManagement::ResetRTPextendInfo() {
  m_usAppCount = 0;
  m_usJitter = 0;
}

int BandwidthManagement::UpdateBandwidthEstimate(uint16_t usMinKbps, uint16_t usMaxKbps,
                                                 uint32_t &uiBitrate, uint8_t &ucFractionLost,
                                                 uint16_t &usRtt) {
  uiBitrate = 0;
  CriticalSectionScoped lock(&m_lock);
  BWE_TRACE(kTraceDebug, "#BWE# enter!");
  m_uiTmmbrMin = usMinKbps * 1000u;
  m_uiTmmbrMax = usMaxKbps * 1000u;
  if (m_uiBitrate == 0) {
    BWE_TRACE(kTraceWarning, "_bitRate == 0, BandwidthManagement off");
    return -1;
  }
  if (usMinKbps != 0 && m_uiTmmbrMin < m_uiBitrate) {
    m_uiBitrate = m_uiTmmbrMin;
    uiBitrate = m_uiTmmbrMin;
    ucFractionLost = m_ucLatestLoss;
    usRtt = m_usLatestRtt;
    return 0;
  }
  return -1;
}

void BandwidthManagement::UpdateBWEHistoryInfo(uint32_t uiNewRate) {
  Push(m_auiEstimate, uiNewRate);
  const uint32_t uiDir = uiNewRate > m_uiBitrate   ? kDirIncrease
                         : uiNewRate < m_uiBitrate ? kDirDecrease
                                                   : kDirUnchanged;
  Push(m_auiDirection, uiDir);
}

uint16_t BandwidthManagement::GetAppReportTimes() {
  CriticalSectionScoped lock(&m_lock);
  if (m_usAppCount > kMaxAppReports) {
    BWE_TRACE(kTraceError, "RTCP-APP record number %d exceed max %d", m_usAppCount, kMaxAppReports);
    return kMaxAppReports;
  }
  return m_usAppCount;
}

uint16_t BandwidthManagement::GetRTCPRRReportTimes() {
  CriticalSectionScoped lock(&m_lock);
  return m_usRRCount;
}

uint16_t BandwidthManagement::GetRtcpExtendRRInfoTimes() {
  CriticalSectionScoped lock(&m_lock);
  return m_usExtCount;
}

uint32_t BandwidthManagement::AvailableBandwidth() {
  CriticalSectionScoped lock(&m_lock);
  return m_uiBitrate;
}

int BandwidthManagement::GetLossAndRtt(uint16_t &usRtt, uint8_t &ucLoss) {
  CriticalSectionScoped lock(&m_lock);
  usRtt = 0;
  // 64-bit product: a long session's lost count times 255 must not wrap.
  ucLoss = m_uiTotalExpected == 0 ? 0
                                  : static_cast<uint8_t>(std::min<uint64_t>(
                                        uint64_t{m_uiTotalLost} * 255 / m_uiTotalExpected, 255));
  BWE_TRACE_GLOBAL(kTraceInfo, "usTxMaxRTT:%d, ucTxLostRateByRtcp:%d", usRtt, ucLoss);
  return 0;
}

void BandwidthManagement::AllowJitterReaction() {
  CriticalSectionScoped lock(&m_lock);
  m_iJitterReaction = 1;
}

}  // namespace vxe_engine
