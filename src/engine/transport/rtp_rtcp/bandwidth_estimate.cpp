// The estimate step of BandwidthManagement and the rate rules it runs: loss record, the loss
// and round-trip rule with its increase/hold/decrease state machine, the ceiling rule, the
// change check and the configured limits.
#include <algorithm>
#include <cstdlib>

#include "engine/transport/rtp_rtcp/bandwidth_management.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define BWE_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

constexpr uint32_t kDirIncrease = 1;
constexpr uint32_t kDirDecrease = 3;
constexpr int kDecreaseWalk = 7;
constexpr int kIncreaseWalk = 15;
constexpr int kMaxWalkStart = 45;
constexpr int64_t kLossWindowMs = 10000;
constexpr int kImproveMargin = 8;
constexpr uint32_t kMaxRisePerEstimate = 30000;
constexpr int32_t kMaxChangeUp = 80000;
constexpr int32_t kMaxChangeDown = -200000;
constexpr uint32_t kNoCeiling = 6000000;
constexpr uint32_t kMinCeiling = 150000;
constexpr int64_t kQuickUpwardQuietMs = 3000;
constexpr int64_t kStopUpwardUnitMs = 30000;

uint32_t Clamp32(int64_t v) {
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

}  // namespace

uint8_t BandwidthManagement::MeanFiltered(int iCount) const {
  if (iCount <= 0) return 0;
  int iSum = 0;
  for (int i = 0; i < iCount; ++i)
    iSum += m_aucFilteredLoss[i];
  return static_cast<uint8_t>(iSum / iCount);
}

void BandwidthManagement::ResetPerEstimateCounts() {
  m_usRRCount = 0;
  m_usExtCount = 0;
  m_usResiPacketLossSum = 0;
  m_usResiFrameLossSum = 0;
  m_usMaxLossRun = 0;
  m_usMaxLostIn2 = 0;
  m_usMaxLostIn3 = 0;
}

int BandwidthManagement::ProcessBWEstimate(uint32_t &uiBitrate, uint8_t &ucFractionLost,
                                           uint16_t &usRtt, uint8_t &ucResidualPacketLoss,
                                           uint16_t &usMaxContinuousLoss, uint16_t &usLostIn2Frames,
                                           uint16_t &usLostIn3Frames,
                                           uint8_t &ucResidualFrameLoss) {
  CriticalSectionScoped lock(&m_lock);
  const int64_t llNow = NowMs();
  if (m_iEnabled == 0) {
    uiBitrate = m_uiBitrate;
    BWE_TRACE(kTraceInfo, "#BWE# enter! close bandwidth estimate!");
    return -1;
  }
  if (llNow < 2147483647LL && m_llLastEstimate >= (int64_t{1} << 31)) {
    // The clock restarted below the last estimate's time: do not wait for it to catch up.
    BWE_TRACE(kTraceWarning, "#BWE# time exceed range!new %lld old %lld",
              static_cast<long long>(llNow), static_cast<long long>(m_llLastEstimate));
  } else if (llNow - m_llLastEstimate <= 499) {
    uiBitrate = m_uiBitrate;
    BWE_TRACE(kTraceWarning,
              "#BWE# update bandwidth too frequently!last time %lld now %lld diff %d",
              static_cast<long long>(m_llLastEstimate), static_cast<long long>(llNow),
              static_cast<int>(llNow - m_llLastEstimate));
    return -2;
  }

  uint32_t uiSeq = m_uiLatestSeq;
  if (m_uiSeqAtEstimate >= 32768u && uiSeq < 32767u) uiSeq += 65536u;
  const uint32_t uiReceived = uiSeq - m_uiSeqAtEstimate;
  const uint32_t uiLost = m_uiLatestCumLost - m_uiCumLostAtEstimate;

  if (uiReceived >= 1 && uiReceived <= 49 && m_usHold == 0) {
    m_usHold = 1;
    BWE_TRACE(kTraceWarning,
              "#BWE# don't process packetLoss %d receivedPacketNum %d lostPacketNum %d "
              "_lastRecordTime:%d",
              0, static_cast<int>(uiReceived), static_cast<int>(uiLost), 1);
    return 0;
  }

  uint8_t ucLoss = 0;
  if (uiReceived >= 10 && uiLost != 0) {
    if (m_uiSeqAtEstimate == 0) {
      ucLoss = m_ucLatestLoss;
    } else {
      // A peer's cumulative count may run backwards or past the packets sent: never above 255.
      ucLoss = static_cast<uint8_t>(std::min(uiLost * 255.0 / uiReceived + 0.5, 255.0));
    }
  }
  m_ucAvgLoss = static_cast<uint8_t>(ucLoss * 0.2 + m_ucAvgLoss * 0.8);
  m_uiTotalLost += uiLost;
  m_uiTotalExpected += uiReceived;
  BWE_TRACE(kTraceInfo,
            "#BWE# chang lossrate to %d average %d maxSeq from %u to %u cumulative loss from %u "
            "to %u",
            ucLoss, m_ucAvgLoss, m_uiSeqAtEstimate, m_uiLatestSeq, m_uiCumLostAtEstimate,
            m_uiLatestCumLost);
  m_usHold = 0;

  RecordRtcpPacketLoss(ucLoss, llNow);
  m_uiSeqAtEstimate = m_uiLatestSeq;
  m_uiCumLostAtEstimate = m_uiLatestCumLost;

  ucFractionLost = ucLoss > 128 ? m_aucRawLoss[1] : ucLoss;
  usRtt = m_usSmoothedRtt;
  ucResidualPacketLoss =
      m_usExtCount == 0
          ? 0
          : static_cast<uint8_t>(std::min(m_usResiPacketLossSum * 1.0 / m_usExtCount + 0.5, 255.0));
  ucResidualFrameLoss =
      m_usExtCount == 0
          ? 0
          : static_cast<uint8_t>(std::min(m_usResiFrameLossSum * 1.0 / m_usExtCount + 0.5, 255.0));
  usMaxContinuousLoss = m_usMaxLossRun;
  usLostIn2Frames = m_usMaxLostIn2;
  usLostIn3Frames = m_usMaxLostIn3;

  uint32_t r = ShapeSimple(llNow);
  const uint32_t uiShaped = r;
  CheckNewBitrate(r);
  if (r != uiShaped) {
    BWE_TRACE(kTraceInfo, "#BWE# change bitrate from %d to %d caused by check bitrate",
              static_cast<int>(uiShaped / 1000), static_cast<int>(r / 1000));
  }
  const uint32_t uiChecked = r;
  r = std::max(std::min(r, m_uiUpperLimit), m_uiLowerLimit);
  if (r != uiChecked) {
    BWE_TRACE(kTraceInfo, "#BWE# change bitrate from %d to %d caused by border limit",
              static_cast<int>(uiChecked / 1000), static_cast<int>(r / 1000));
  }
  uiBitrate = r;
  UpdateBWEHistoryInfo(r);
  BWE_TRACE(kTraceInfo, "#BWE# final bandwidth result old %u new %u", m_uiBitrate / 1000, r / 1000);
  m_uiBitrate = r;
  m_llLastEstimate = llNow;
  return 0;
}

void BandwidthManagement::RecordRtcpPacketLoss(uint8_t ucLoss, int64_t llNow) {
  const uint8_t ucLongLoss = MeanFiltered(5);
  if (m_uiSeqAtEstimate != 0 && ucLongLoss < m_ucLeastLossWindow) {
    m_ucLeastLossWindow = ucLongLoss;
  }
  if (llNow - m_llWindowStart > kLossWindowMs) {
    BWE_TRACE(kTraceInfo, "#BWE# change minLossrate from %d to %d", m_ucLeastLossLastWindow,
              m_ucLeastLossWindow);
    m_ucLeastLossLastWindow = m_ucLeastLossWindow;
    m_ucLeastLossWindow = 255;
    m_llWindowStart = llNow;
  }
  if (ucLoss <= 128) {
    Push(m_aucRawLoss, ucLoss);
    Push(m_aucFilteredLoss, m_ucAvgLoss);
  } else {
    Push(m_aucRawLoss, static_cast<uint8_t>(128));
    m_ucAvgLoss = static_cast<uint8_t>((m_aucFilteredLoss[0] + 76) / 2);
    Push(m_aucFilteredLoss, m_ucAvgLoss);
  }
  BWE_TRACE(kTraceInfo,
            "#BWE# update packet loss to %u average to %u longloss %d minLoss %d "
            "_last60PacketLoss %d _last60FilteredPacketLoss %d, _constantPacketLoss %d",
            ucLoss, m_ucAvgLoss, ucLongLoss, m_ucLeastLossLastWindow, m_aucRawLoss[0],
            m_aucFilteredLoss[0], m_ucConstantLoss);
}

uint32_t BandwidthManagement::ShapeSimple(int64_t llNow) {
  const uint32_t uiOld = m_uiBitrate;
  uint32_t r = UpdateBitrateByRTCPLossAndRtt(llNow);
  ResetPerEstimateCounts();
  if (r != uiOld) {
    BWE_TRACE(kTraceInfo,
              "#BWE# change bitrate from %d to %d caused by old bandwidth estimate method!!",
              static_cast<int>(uiOld / 1000), static_cast<int>(r / 1000));
  }
  if (m_i3G == 0) {
    const uint32_t uiBefore = r;
    UpdateBwCeiling(r, llNow);
    if (r != uiBefore) {
      BWE_TRACE(kTraceInfo, "#BWE# change bitrate from %d to %d caused by ceiling %d!!",
                static_cast<int>(uiBefore / 1000), static_cast<int>(r / 1000),
                static_cast<int>(m_uiCeiling / 1000));
    }
  }
  const uint32_t uiAfterCeiling = r;
  int iEnd = 0;
  if (IsRapidDecrease(0, iEnd)) {
    m_iQuickUpward = 0;
    BWE_TRACE(kTraceInfo, "#BWE# stop quick upward estimate in %s net", m_i3G ? "3G" : "WIFI");
  }
  const uint32_t uiBeforeJitter = r;
  UpdateBitrateByJitter(r);
  ResetRTPextendInfo();
  if (r != uiBeforeJitter) {
    BWE_TRACE(kTraceInfo, "#BWE# change bitrate from %d to %d caused by normal jitter",
              static_cast<int>(uiBeforeJitter / 1000), static_cast<int>(r / 1000));
  }
  r = static_cast<uint32_t>(std::min<uint64_t>(r, uint64_t{m_uiBitrate} + kMaxRisePerEstimate));
  if (m_iQuickUpward != 0) {
    if (m_llQuickUpwardStart == 0) {
      m_llQuickUpwardStart = llNow;
    } else if (llNow - m_llQuickUpwardStart < kQuickUpwardQuietMs) {
      BWE_TRACE(kTraceInfo, "#BWE# check net qualit in first phase of %d seconds",
                static_cast<int>(kQuickUpwardQuietMs / 1000));
    } else if (m_iQuickDoubleCheck == 0 && r > m_uiBitrate) {
      m_iQuickDoubleCheck = 1;
      r = std::max(r, m_uiBitrate + m_uiQuickUpwardStep);
    } else if (m_iQuickDoubleCheck != 0) {
      m_iQuickDoubleCheck = 0;
      BWE_TRACE(kTraceInfo,
                "#BWE# need to double check quick upward! newbitrate %u last bitrate %u", r,
                m_uiBitrate);
    }
    if (r != uiAfterCeiling) {
      BWE_TRACE(kTraceInfo, "#BWE# change bitrate from %d to %d caused by quick estimate",
                static_cast<int>(uiAfterCeiling / 1000), static_cast<int>(r / 1000));
    }
  }
  return r;
}

uint32_t BandwidthManagement::UpdateBitrateByRTCPLossAndRtt(int64_t llNow) {
  const double dFactorRtt =
      m_iExtSeen != 0 ? -20.0 : (m_asRtt[0] - m_asRtt[1]) + 0.8 * (m_asRtt[1] - m_asRtt[3]);
  const double dFactorLoss = (m_aucFilteredLoss[0] - m_aucFilteredLoss[1]) +
                             0.8 * (m_aucFilteredLoss[1] - m_aucFilteredLoss[2]);
  BWE_TRACE(kTraceInfo,
            "#BWE# extend %d factorRTT %2.3f factorLoss %2.3f leastLoss %d(%d) _consttLoss %d "
            "_avgLoss %d",
            m_iExtSeen, dFactorRtt, dFactorLoss, m_ucLeastLossLastWindow, m_ucLeastLossWindow,
            m_ucConstantLoss, m_ucAvgLoss);
  if (m_usStartupCount < 3) {
    ++m_usStartupCount;
    m_ucConstantLoss = MeanFiltered(m_usStartupCount);
  }

  const int64_t llCur = m_uiBitrate;
  int64_t llChange = 0;
  Decision eDecision = kDecHold;
  if (dFactorRtt > 150 || dFactorLoss > 15) {
    llChange = std::max<int64_t>(-llCur / 5, -50000);
    m_iDecreaseCount += 2;
    m_iIncreaseCount = 0;
    eDecision = kDecDecrease;
  } else if (dFactorRtt > 100 || dFactorLoss > 12) {
    llChange = std::max<int64_t>(-llCur / 10, -30000);
    m_iDecreaseCount += 1;
    m_iIncreaseCount = 0;
    eDecision = kDecDecrease;
  } else if (dFactorRtt > 50 || dFactorLoss > 8) {
    llChange = std::max<int64_t>(-llCur / 20, -15000);
    m_iDecreaseCount += 1;
    m_iIncreaseCount = 0;
    eDecision = kDecDecrease;
  } else if (dFactorRtt > 20 || dFactorLoss > 4) {
    m_iDecreaseCount = 0;
    m_iIncreaseCount = 0;
    eDecision = kDecHold;
  } else {
    int64_t llInterval = 5000;
    if (m_ucImproveCheckCount == 2) {
      llInterval = 10000;
    } else if (m_ucImproveCheckCount > 2) {
      BWE_TRACE(kTraceError, "#improve# check time %d exceed %d times", m_ucImproveCheckCount, 2);
    }
    const int64_t llDiff = llNow - m_llImproveCheckTime;
    BWE_TRACE(kTraceInfo,
              "#improve# avgLoss %d conloss %d keepInternal %lld bps %u recv %u checktime %u",
              m_ucAvgLoss, m_ucConstantLoss, static_cast<long long>(llDiff), m_uiBitrate,
              m_uiAvgRemoteRecv, m_ucImproveCheckCount);
    const bool bLossy = m_ucAvgLoss > m_ucConstantLoss + kImproveMargin;
    const uint8_t ucLongLoss = MeanFiltered(5);
    eDecision = kDecImprove;
    if (bLossy && llDiff < llInterval) {
      BWE_TRACE(kTraceInfo,
                "#improve# keep bitrate timeinternal diff(%d)! avgloss %d conloss %d bitrate %d "
                "recv %d",
                static_cast<int>(llDiff), m_ucAvgLoss, m_ucConstantLoss,
                static_cast<int>(m_uiBitrate), static_cast<int>(m_uiAvgRemoteRecv));
    } else if (bLossy && m_ucImproveCheckCount <= 1) {
      const int64_t llPercent = m_ucImproveCheckCount == 0 ? 90 : 80;
      ++m_ucImproveCheckCount;
      m_llImproveCheckTime = llNow;
      int64_t llTarget = int64_t{m_uiAvgRemoteRecv} * llPercent / 100;
      if (llTarget > llCur) llTarget = llCur * 90 / 100;
      llChange = llTarget - llCur;
      BWE_TRACE(kTraceInfo, "#improve#decrease %d time!change bitrate from %u added %d recv %u",
                m_ucImproveCheckCount, m_uiBitrate, static_cast<int>(llChange), m_uiAvgRemoteRecv);
      // The proposed cut is only reported: the improve decision keeps the rate.
      llChange = 0;
    } else if (bLossy) {
      if (m_ucImproveCheckCount == 2) {
        m_ucConstantLoss = ucLongLoss;
        BWE_TRACE(kTraceInfo, "#improve#check times %d!keep bitrate %d change constant loss to %d",
                  m_ucImproveCheckCount, static_cast<int>(m_uiBitrate), m_ucConstantLoss);
      } else {
        BWE_TRACE(kTraceError, "#improve#check time %d can not exceed %d", m_ucImproveCheckCount,
                  2);
      }
      m_ucImproveCheckCount = 0;
      m_llImproveCheckTime = 0;
    } else if (llDiff < llInterval) {
      BWE_TRACE(kTraceInfo,
                "#improve# loss is small!!keep bitrate timeinternal diff(%d)! avgloss %d conloss "
                "%d bitrate %d recv %d",
                static_cast<int>(llDiff), m_ucAvgLoss, m_ucConstantLoss,
                static_cast<int>(m_uiBitrate), static_cast<int>(m_uiAvgRemoteRecv));
    } else if (ucLongLoss > m_ucConstantLoss + kImproveMargin) {
      BWE_TRACE(kTraceInfo, "#improve# avgLoss %d longLoss %d conLoss %d bps %d recv %d",
                m_ucAvgLoss, ucLongLoss, m_ucConstantLoss, static_cast<int>(m_uiBitrate),
                static_cast<int>(m_uiAvgRemoteRecv));
      m_iDecreaseCount = 0;
      m_iIncreaseCount = 0;
      eDecision = kDecHold;
    } else {
      m_ucImproveCheckCount = 0;
      m_llImproveCheckTime = 0;
      llChange = std::clamp<int64_t>(llCur / 20, 10000, 30000);
      m_iIncreaseCount += 1;
      m_iDecreaseCount = 0;
      m_ucConstantLoss = std::min(ucLongLoss, GetMinLossrate255());
      BWE_TRACE(kTraceInfo, "#improve# change from %d to %d recv %u conloss %d longLoss %d",
                static_cast<int>(llCur), static_cast<int>(llCur + llChange), m_uiAvgRemoteRecv,
                m_ucConstantLoss, ucLongLoss);
      eDecision = kDecIncrease;
      m_ucQuietToggle = 0;
    }
  }

  int64_t llNew = llCur;
  uint32_t uiState = kHolding;
  if (eDecision == kDecImprove) {
    uiState = kHolding;
  } else if (m_uiLastState == kIncreasing) {
    if (eDecision == kDecIncrease) {
      if (CanIncrease(llNow)) {
        llNew = llCur + llChange;
        m_llLastIncrease = llNow;
      }
      uiState = kIncreasing;
    }
  } else if (m_uiLastState == kDecreasing) {
    if (eDecision == kDecDecrease) {
      if (CanDecrease(llNow)) {
        llNew = llCur + llChange;
        m_llLastDecrease = llNow;
      }
      uiState = kDecreasing;
    }
  } else if (eDecision == kDecDecrease) {
    llNew = llCur + llChange;
    m_llLastDecrease = llNow;
    uiState = kDecreasing;
  } else if (eDecision == kDecIncrease && CanIncrease(llNow)) {
    llNew = llCur + llChange;
    m_llLastIncrease = llNow;
    uiState = kIncreasing;
  }

  int64_t llFloor = 32000;
  if (m_uiAvgRemoteRecv > 100000) {
    llFloor = static_cast<int64_t>(0.9 * m_uiAvgRemoteRecv);
  } else if (m_uiAvgRemoteRecv > 32000) {
    llFloor = int64_t{m_uiAvgRemoteRecv} - 10000;
  }
  const uint32_t r = Clamp32(std::max(llNew, llFloor));
  BWE_TRACE(kTraceInfo,
            "calculate_results:facRtt %2.4f facLoss %2.4f _cntDecrease %d _cntIncrease %d "
            "ChangeValue %d _bitRate %u newBitRate %u laststate %u nowstate %u",
            dFactorRtt, dFactorLoss, m_iDecreaseCount, m_iIncreaseCount, static_cast<int>(llChange),
            m_uiBitrate, r, m_uiLastState, uiState);
  m_uiLastState = uiState;
  return r;
}

bool BandwidthManagement::IsSendBitrateFollowEstimate() {
  if (m_uiBitrate <= uint64_t{m_uiAvgSend} + 50000 && m_uiBitrate <= 1.5 * m_uiAvgSend) {
    return true;
  }
  BWE_TRACE(
      kTraceWarning,
      "#BWE# sendbitrate do not follow estimate bitrate!!sendbitrate %u estimated %u ratio "
      "%u diff %u",
      m_uiAvgSend, m_uiBitrate,
      m_uiAvgSend == 0 ? 0u : static_cast<unsigned>(uint64_t{m_uiBitrate} * 100 / m_uiAvgSend),
      m_uiBitrate - std::min(m_uiBitrate, m_uiAvgSend));
  return false;
}

bool BandwidthManagement::CanIncrease(int64_t llNow) {
  if (llNow < m_llLastIncrease + 1000) return false;
  if (!IsSendBitrateFollowEstimate() && m_iIncreaseCount < 3) return false;
  if (m_iQuickUpward != 0) return true;
  for (int i = 1; i <= 4; ++i) {
    if (uint64_t{m_auiEstimate[i]} + 50000 < m_auiEstimate[0]) return false;
  }
  return true;
}

bool BandwidthManagement::CanDecrease(int64_t llNow) const {
  if (llNow < m_llLastDecrease + 300) return false;
  const uint64_t e0 = m_auiEstimate[0];
  for (int i = 1; i <= 9; ++i) {
    if (m_auiEstimate[i] < m_auiEstimate[i - 1]) break;
    if (i <= 4 && m_auiEstimate[i] > e0 + 50000) return false;
    if (m_auiEstimate[i] > e0 + 70000) return false;
  }
  return true;
}

uint8_t BandwidthManagement::GetMinLossrate255() {
  const uint8_t ucValue =
      m_ucLeastLossLastWindow == 255 ? m_ucConstantLoss : m_ucLeastLossLastWindow;
  BWE_TRACE(kTraceInfo,
            "#BWE# set constant lossrate to %d according to least lostrate in %d second", ucValue,
            static_cast<int>(kLossWindowMs / 1000));
  return ucValue;
}

bool BandwidthManagement::IsRapidDecrease(int iStart, int &iEnd) {
  int iScore = 0;
  int i = iStart;
  iEnd = iStart;
  for (; i < iStart + kDecreaseWalk && i < kHistory; ++i) {
    if (m_auiDirection[i] == kDirIncrease) {
      iScore = 0;
      break;
    }
    if (m_auiDirection[i] == kDirDecrease) {
      iScore += (i != iStart && m_auiDirection[i - 1] == kDirDecrease) ? 2 : 1;
    }
    if (iScore > 2) {
      ++i;
      break;
    }
  }
  iEnd = i;
  BWE_TRACE(kTraceInfo, "#BWE# startindex %u endindex %u rapidDec %d", iStart, iEnd,
            iScore > 2 ? 1 : 0);
  return iScore > 2;
}

bool BandwidthManagement::IsRapidIncrease(int iStart, int &iEnd) {
  if (iStart > kMaxWalkStart) {
    BWE_TRACE(kTraceError, "#BWE# exceed range!index %u range %u max %u", iStart, kIncreaseWalk,
              kHistory);
    iEnd = iStart;
    return false;
  }
  int iScore = 0;
  int i = iStart;
  for (; i < iStart + kIncreaseWalk; ++i) {
    if (m_auiDirection[i] == kDirDecrease) {
      iScore = 0;
      break;
    }
    if (m_auiDirection[i] == kDirIncrease) {
      iScore += (i != iStart && m_auiDirection[i - 1] == kDirIncrease) ? 2 : 1;
    }
    if (iScore > 2) {
      ++i;
      break;
    }
  }
  iEnd = i;
  BWE_TRACE(kTraceInfo, "#BWE# startindex %u endindex %u israpidIncrease %d", iStart, iEnd,
            iScore > 2 ? 1 : 0);
  return iScore > 2;
}

void BandwidthManagement::ClearExceedState() {
  m_iExceed = 0;
  m_ucAttemptCount = 0;
  m_uiAttemptBitrate = 0;
}

void BandwidthManagement::ClearStopUpwardState() {
  m_iStopUpward = 0;
  m_uiWirelessLimit = kNoCeiling;
  m_llStopUpwardStart = 0;
}

void BandwidthManagement::UpdateBwCeiling(uint32_t &uiRate, int64_t llNow) {
  uint32_t r = uiRate;
  if (!IsSendBitrateFollowEstimate() && m_iIncreaseCount < 3) {
    BWE_TRACE(kTraceInfo,
              "#BWE# send bitrate do not follow!do not limit ceiling bitrate!now ceiling %u",
              m_uiCeiling);
    ClearExceedState();
    ClearStopUpwardState();
    return;
  }
  if (m_uiAvgRemoteRecv == 0) {
    BWE_TRACE(kTraceInfo, "#BWE# no feedback received bitrate!no need to limit ceiling bitrate");
    return;
  }
  float fK = (256.0f - m_ucConstantLoss) / 256.0f;
  if (fK > 0.97f || fK < 0.5f) fK = 1.0f;
  const float fG = 1.0f / fK;
  const double dRecv = m_uiAvgRemoteRecv;

  uint32_t uiExceed = 80000;
  uint32_t uiMaxDown = 90000;
  m_uiQuickUpwardStep = 120000;
  if (r < 600000) {
    uiExceed = 20000;
    uiMaxDown = 30000;
    m_uiQuickUpwardStep = 60000;
  } else if (r < 1200000) {
    uiExceed = 50000;
    uiMaxDown = 60000;
    m_uiQuickUpwardStep = 90000;
  }
  BWE_TRACE(kTraceInfo, "#RTP# ExceedBitrate %d _MaxDownBitrate %d _QuickUpwardBandwidth %d",
            static_cast<int>(uiExceed / 1000), static_cast<int>(uiMaxDown / 1000),
            static_cast<int>(m_uiQuickUpwardStep / 1000));
  BWE_TRACE(kTraceInfo,
            "#BWE# ExceedBitrate %u MaxDecreaseBitrate %u constant lossrate %u "
            "constantLossCoefficient %3.2f ceilingCoefficient %3.2f",
            uiExceed, uiMaxDown, m_ucConstantLoss, static_cast<double>(fK),
            static_cast<double>(fG));

  int iEnd = 0;
  int iIncEnd = 0;
  if (IsRapidDecrease(0, iEnd) && IsRapidIncrease(iEnd, iIncEnd)) {
    const float fSend = fK * static_cast<float>(m_uiAvgSend);
    BWE_TRACE(kTraceInfo,
              "#BWE# find change from 0 - %u (dec) to %u(inc) _avgSentBitRate %u "
              "_remoteAvgRevBitRate %u diff %u ratio %u",
              iEnd, iIncEnd, m_uiAvgSend, m_uiAvgRemoteRecv,
              m_uiAvgSend - std::min(m_uiAvgSend, m_uiAvgRemoteRecv),
              static_cast<unsigned>(uint64_t{m_uiAvgSend} * 100 / m_uiAvgRemoteRecv));
    if (fSend > dRecv + uiExceed || fSend > 1.05 * dRecv) {
      const uint32_t uiNew = Clamp32(static_cast<int64_t>(fG * dRecv));
      BWE_TRACE(kTraceInfo,
                "#BWE# change ceiling from %u to %u --- send %u recv %u diff %d ratio %d",
                m_uiCeiling, uiNew, m_uiAvgSend, m_uiAvgRemoteRecv,
                static_cast<int>(m_uiAvgSend) - static_cast<int>(m_uiAvgRemoteRecv),
                static_cast<int>(uint64_t{m_uiAvgSend} * 100 / m_uiAvgRemoteRecv));
      m_uiCeiling = uiNew;
    }
    const uint32_t B = Clamp32(static_cast<int64_t>(fG * dRecv));
    const uint32_t P = m_uiPrevCeilingCandidate;
    if (P != 0) {
      const uint32_t uiHi = std::max(B, P);
      const uint32_t uiLo = std::min(B, P);
      if (uiHi - uiLo < uiExceed || uiHi < 1.1 * uiLo) {
        m_iStopUpward = 1;
        m_uiWirelessLimit = uiHi;
        m_uiStopUpwardCount =
            m_uiWirelessLimit <= 350000 ? 1 : std::min<uint32_t>(m_uiStopUpwardCount + 1, 3);
        m_llStopUpwardStart = llNow;
      }
      BWE_TRACE(kTraceInfo,
                "#BWE# get wifi bandwidth limit %u last remote receive %u this %u stopflag %d "
                "_StopUpwardTimeInternal %d",
                m_uiWirelessLimit, P, B, m_iStopUpward, static_cast<int>(m_uiStopUpwardCount));
    }
    m_uiPrevCeilingCandidate = B;
  }

  if (m_iStopUpward != 0) {
    const int32_t iElapsed = static_cast<int32_t>(static_cast<uint32_t>(llNow) -
                                                  static_cast<uint32_t>(m_llStopUpwardStart));
    if (iElapsed < static_cast<int64_t>(m_uiStopUpwardCount) * kStopUpwardUnitMs) {
      const uint32_t uiLimit = static_cast<uint32_t>(uint64_t{m_uiWirelessLimit} * 9 / 10);
      BWE_TRACE(kTraceInfo,
                "#BWE# stop upward bandwidth estimate!!!change bwe from %u to %u  "
                "_StopUpwardTimeInternal  %d",
                r, std::min(r, uiLimit), static_cast<int>(m_uiStopUpwardCount));
      r = std::min(r, uiLimit);
    } else {
      ClearStopUpwardState();
    }
  }

  if (m_uiCeiling != 0 && r > m_uiCeiling) {
    m_iExceed = 1;
    if (m_uiAttemptBitrate == 0) m_uiAttemptBitrate = m_uiCeiling;
    const uint32_t A = m_uiAttemptBitrate;
    if (r > m_uiBitrate) r = std::min(r, Clamp32(static_cast<int64_t>(A * 1.03)));
    if (m_ucExceedCheckCounter == 1) {
      m_ucExceedCheckCounter = 0;
    } else {
      r = std::min(r, m_uiBitrate);
      ++m_ucExceedCheckCounter;
    }
    const uint32_t uiOldAttempt = m_uiAttemptBitrate;
    m_uiAttemptBitrate = r;
    ++m_ucAttemptCount;
    BWE_TRACE(kTraceInfo,
              "#BWE# set attemp times %u from old %u to bitrate %u _exceedCeilingCheckCounter %d",
              m_ucAttemptCount, uiOldAttempt, r, m_ucExceedCheckCounter);

    const double S0 = m_auiSend[0], S1 = m_auiSend[1];
    const double R0 = m_auiRemoteRecv[0], R1 = m_auiRemoteRecv[1];
    if (fG * 1.1 * R0 < S0 && 0.9 * m_uiCeiling < fG * R0 && fG * 1.1 * R1 < S1 &&
        0.9 * m_uiCeiling < fG * R1) {
      BWE_TRACE(kTraceInfo,
                "#BWE# now send %u recv %u --- last send %u recv %u changeESBW from %u to %u",
                m_auiSend[0], m_auiRemoteRecv[0], m_auiSend[1], m_auiRemoteRecv[1], r,
                static_cast<uint32_t>(uint64_t{m_uiCeiling} * 9 / 10));
      ClearExceedState();
      if (2.4 * m_uiCeiling < fG * (R0 + R1)) {
        BWE_TRACE(kTraceInfo, "#BWE# change ceiling from %u to %3.0f --- recv_0 %u recv_1 %u",
                  m_uiCeiling, 1.2 * m_uiCeiling, m_auiRemoteRecv[0], m_auiRemoteRecv[1]);
        m_uiCeiling = Clamp32(static_cast<int64_t>(1.2 * m_uiCeiling));
      }
      r = static_cast<uint32_t>(uint64_t{m_uiCeiling} * 9 / 10);
    }
    if (m_ucAttemptCount >= 16 && 1.2 * m_uiCeiling < fG * dRecv) {
      BWE_TRACE(kTraceInfo, "#BWE# up estimate times %u exceed %u,change ceiling bitrate %u to %u",
                m_ucAttemptCount, 15, m_uiCeiling / 1000, m_uiAvgRemoteRecv / 1000);
      ClearExceedState();
      m_uiCeiling = Clamp32(static_cast<int64_t>(fG * dRecv));
    }
    int iUpEnd = 0;
    const bool bRapidUp = IsRapidIncrease(0, iUpEnd);
    BWE_TRACE(kTraceInfo,
              "#BWE# upward times %u exceed %u recvkbps %u CeilingKbps %u increaseFlag %d",
              m_ucAttemptCount, 10, static_cast<unsigned>(fG * dRecv / 1000),
              static_cast<unsigned>(1.1 * m_uiCeiling / 1000), bRapidUp ? 1 : 0);
    if (bRapidUp && m_ucAttemptCount >= 11 && 1.1 * m_uiCeiling < fG * dRecv) {
      m_iQuickUpward = 1;
      BWE_TRACE(kTraceInfo, "#BWE# upward start quick upward!!change ceiling from %u to %u",
                m_uiCeiling / 1000, kNoCeiling / 1000);
      ClearExceedState();
      m_uiCeiling = kNoCeiling;
    }
  } else {
    ClearExceedState();
  }

  if (m_uiAvgSend > 1.5 * fG * dRecv || m_uiAvgSend > fG * dRecv + 50000) {
    const uint32_t uiNew = static_cast<uint32_t>(uint64_t{m_uiAvgRemoteRecv} * 9 / 10);
    BWE_TRACE(kTraceInfo,
              "#BWE# send bitrate %u exceed recv bitrate %u ratio %d value %d change newbitrate "
              "to %u",
              m_uiAvgSend, m_uiAvgRemoteRecv,
              static_cast<int>(uint64_t{m_uiAvgSend} * 100 / m_uiAvgRemoteRecv),
              static_cast<int>(m_uiAvgSend) - static_cast<int>(m_uiAvgRemoteRecv), uiNew);
    r = uiNew;
  }
  m_uiCeiling = std::max(m_uiCeiling, kMinCeiling);
  if (m_uiBitrate > uiMaxDown) r = std::max(r, m_uiBitrate - uiMaxDown);
  uiRate = r;
}

void BandwidthManagement::CheckNewBitrate(uint32_t &uiRate) {
  int32_t iChange = static_cast<int32_t>(uiRate - m_uiBitrate) +
                    static_cast<int32_t>(m_auiEstimate[0] - m_auiEstimate[4]);
  if (m_iQuickUpward != 0) iChange = std::min(iChange, kMaxChangeUp);
  if (!IsSendBitrateFollowEstimate() && m_iIncreaseCount < 3) {
    if (uiRate > m_uiBitrate) {
      uiRate = m_uiBitrate;
      BWE_TRACE(kTraceInfo, "#BWE# check newbitrate! enc bitrate limite~~new bitrate %u send %u",
                uiRate, m_uiAvgSend);
    }
  } else if (iChange > kMaxChangeUp || iChange < kMaxChangeDown) {
    BWE_TRACE(kTraceInfo,
              "#BWE# check newbitrate! change too fast limite~~new %u change %d latest five: %u "
              "%u %u %u %u",
              uiRate, iChange, m_auiEstimate[0], m_auiEstimate[1], m_auiEstimate[2],
              m_auiEstimate[3], m_auiEstimate[4]);
    uiRate = m_uiBitrate;
  }
}

}  // namespace vxe_engine
