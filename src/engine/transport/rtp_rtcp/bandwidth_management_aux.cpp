// The bandwidth manager's auxiliary operations: readers of the per-estimate figures, the
// TCP-friendly rate, the earlier improve check and the trend, correlation and spread figures over
// the histories. No estimate step uses them.
#include <algorithm>
#include <cmath>

#include "engine/transport/rtp_rtcp/bandwidth_management.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define BWE_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

constexpr int kImproveLossMargin = 5;
constexpr int64_t kImproveIntervalMs = 5000;
constexpr int64_t kImproveSecondIntervalMs = 15000;  // after the second cut
constexpr uint32_t kCanUpGap = 100000;               // bit/s
constexpr uint16_t kRttRise = 100;                   // ms
constexpr uint16_t kRttSlowRise = 40;                // ms
constexpr uint32_t kNearEstimateDrop = 10000;        // entries 1..4, bit/s
constexpr uint32_t kFarEstimateDrop = 20000;         // entries 5..8, bit/s

// Pearson correlation of two series given as accessors; 0 for no entries or a zero deviation.
template <class X, class Y>
double Correlation(int iCount, X x, Y y) {
  if (iCount <= 0) return 0.0;
  double dMeanX = 0, dMeanY = 0;
  for (int i = 0; i < iCount; ++i) {
    dMeanX += x(i);
    dMeanY += y(i);
  }
  dMeanX /= iCount;
  dMeanY /= iCount;
  double dCov = 0, dVarX = 0, dVarY = 0;
  for (int i = 0; i < iCount; ++i) {
    const double dx = x(i) - dMeanX;
    const double dy = y(i) - dMeanY;
    dCov += dx * dy;
    dVarX += dx * dx;
    dVarY += dy * dy;
  }
  if (dVarX <= 0 || dVarY <= 0) return 0.0;
  return dCov / std::sqrt(dVarX * dVarY);
}

// True when walking entries 1..n-1 while they do not fall (going back) finds one above
// entry 0 + step.
bool RoseBefore(const uint32_t *pHistory, int iCount, uint32_t uiStep) {
  const int n = std::min(iCount, BandwidthManagement::kHistory);
  for (int i = 1; i < n; ++i) {
    if (pHistory[i] < pHistory[i - 1]) break;
    if (uint64_t{pHistory[i]} > uint64_t{pHistory[0]} + uiStep) return true;
  }
  return false;
}

}  // namespace

int BandwidthManagement::MaxConfiguredBitrate(uint16_t &usKbps) {
  CriticalSectionScoped lock(&m_lock);
  if (m_uiUpperLimit == 0) {
    BWE_TRACE(kTraceError, "_maxBitRateConfigured == 0, not set maxBitrateKbit");
    return -1;
  }
  // "No upper limit" (1,000,000 kbit/s) does not fit 16 bits: the largest value stands for it.
  usKbps = static_cast<uint16_t>(std::min<uint32_t>(m_uiUpperLimit / 1000, 0xFFFF));
  return 0;
}

uint16_t BandwidthManagement::GetEstimateKbitMin() {
  CriticalSectionScoped lock(&m_lock);
  return static_cast<uint16_t>(m_uiTmmbrMin / 1000);
}

uint16_t BandwidthManagement::GetMaxEstimateKbit() {
  CriticalSectionScoped lock(&m_lock);
  return static_cast<uint16_t>(m_uiTmmbrMax / 1000);
}

uint8_t BandwidthManagement::GetAverageLossLongtime() {
  CriticalSectionScoped lock(&m_lock);
  return MeanFiltered(5);
}

uint8_t BandwidthManagement::GetAverageResidulPacketLoss() {
  CriticalSectionScoped lock(&m_lock);
  if (m_usExtCount == 0) return 0;
  return static_cast<uint8_t>(
      std::min(static_cast<double>(m_usResiPacketLossSum) / m_usExtCount + 0.5, 255.0));
}

uint8_t BandwidthManagement::GetAverageResidulFrametLoss() {
  CriticalSectionScoped lock(&m_lock);
  if (m_usExtCount == 0) return 0;
  return static_cast<uint8_t>(
      std::min(static_cast<double>(m_usResiFrameLossSum) / m_usExtCount + 0.5, 255.0));
}

uint16_t BandwidthManagement::GetMaxContinueLossNumber() {
  CriticalSectionScoped lock(&m_lock);
  return m_usMaxLossRun;
}

void BandwidthManagement::GetMaxContinueLossNumberInMultiFrame(uint16_t &usIn2Frames,
                                                               uint16_t &usIn3Frames) {
  CriticalSectionScoped lock(&m_lock);
  usIn2Frames = m_usMaxLostIn2;
  usIn3Frames = m_usMaxLostIn3;
}

void BandwidthManagement::ResetRTPRRReportInternal() {
  CriticalSectionScoped lock(&m_lock);
  ResetPerEstimateCounts();
}

void BandwidthManagement::UpdateAvgSendBitrate(uint32_t uiSendBitrate) {
  CriticalSectionScoped lock(&m_lock);
  m_uiAvgSend = m_uiAvgSend == 0 ? uiSendBitrate
                                 : static_cast<uint32_t>(uint64_t{uiSendBitrate} * 2 / 10 +
                                                         uint64_t{m_uiAvgSend} * 8 / 10);
}

int BandwidthManagement::SetSessionStarting(int iStarting) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, -1, "_isStarting:%d", iStarting);
  return 0;
}

uint32_t BandwidthManagement::CalcTFRCbps(int16_t sPacketBytes, int iRttMs, int iLoss) {
  if (sPacketBytes <= 0) {
    BWE_TRACE(kTraceWarning,
              "input variables out of range  avgPackSizeBytes:%d<= 0 or rttMs:%d<= 0 or "
              "packetLoss:<= 0%d",
              sPacketBytes, iRttMs, iLoss);
    return 0xFFFFFFFFu;
  }
  const double R = (iRttMs < 2 ? 1 : iRttMs) / 1000.0;
  const double p = std::min(iLoss < 2 ? 1 : iLoss, 255) / 255.0;
  const double dDenominator =
      R * std::sqrt(2 * p / 3) + 4 * R * 3 * std::sqrt(3 * p / 8) * p * (1 + 32 * p * p);
  const double dBps = 8.0 * sPacketBytes / dDenominator;
  return static_cast<uint32_t>(std::min(dBps, 4294967295.0));
}

uint32_t BandwidthManagement::UpdateBitrateByReportOfRTCP(int64_t llNow) {
  CriticalSectionScoped lock(&m_lock);
  uint32_t uiRate = m_uiBitrate;
  const bool bLossy = m_ucAvgLoss > m_ucConstantLoss + kImproveLossMargin;
  const int64_t llInterval =
      m_ucImproveCheckCount == 2 ? kImproveSecondIntervalMs : kImproveIntervalMs;
  if (m_llImproveCheckTime != 0 && llNow - m_llImproveCheckTime < llInterval) {
    // Too soon after the last decision: the rate stays.
  } else if (bLossy && m_ucImproveCheckCount <= 1) {
    const uint32_t uiBase =
        m_uiAvgRemoteRecv != 0 ? std::min(m_uiBitrate, m_uiAvgRemoteRecv) : m_uiBitrate;
    uiRate = static_cast<uint32_t>(uint64_t{uiBase} * 90 / 100);
    ++m_ucImproveCheckCount;
    m_llImproveCheckTime = llNow;
  } else if (bLossy) {
    // A third lossy check: the loss is the background level, not congestion.
    m_ucConstantLoss = MeanFiltered(3);
    m_ucImproveCheckCount = 0;
    m_llImproveCheckTime = llNow;
  } else {
    m_ucImproveCheckCount = 0;
    m_llImproveCheckTime = 0;
    m_ucQuietToggle ^= 1;
    if (m_ucQuietToggle == 0)
      uiRate = m_uiBitrate + std::clamp<uint32_t>(m_uiBitrate / 20, 10000, 30000);
  }
  const uint8_t ucLongLoss = MeanFiltered(5);
  if (ucLongLoss < m_ucConstantLoss) {
    BWE_TRACE(kTraceInfo, "#improve# bps %d change lossrate from %d to %d",
              static_cast<int>(uiRate), m_ucConstantLoss, ucLongLoss);
    m_ucConstantLoss = ucLongLoss;
  }
  return uiRate;
}

bool BandwidthManagement::CanUpEstimate(uint16_t usRtt, uint32_t uiA, uint32_t uiB) {
  CriticalSectionScoped lock(&m_lock);
  if (uint64_t{uiB} > uint64_t{uiA} + kCanUpGap) return false;
  const uint32_t s0 = m_ausRttSample[0], s1 = m_ausRttSample[1], s2 = m_ausRttSample[2];
  const bool bClearRise = s0 < s1 && s1 < s2 && s2 > s0 + kRttRise;
  if (s1 <= s0 + kRttRise && !bClearRise && usRtt >= kRttBoundMs + 10) return false;
  return true;
}

int BandwidthManagement::RttChangeTrend() {
  CriticalSectionScoped lock(&m_lock);
  const uint32_t s0 = m_ausRttSample[0], s1 = m_ausRttSample[1], s2 = m_ausRttSample[2];
  if (s1 > s0 + kRttRise) return 4;
  if (s0 < s1 && s1 < s2) {
    if (s2 > s0 + kRttRise) return 4;
    if (s2 > s0 + kRttSlowRise) return 3;
  }
  return 2;
}

bool BandwidthManagement::CanUpEstimate() {
  CriticalSectionScoped lock(&m_lock);
  const int64_t llNewest = m_auiEstimate[0];
  for (int i = 1; i <= 8; ++i) {
    const int64_t llDrop = llNewest - m_auiEstimate[i];
    if (llDrop > (i <= 4 ? kNearEstimateDrop : kFarEstimateDrop)) return false;
  }
  return true;
}

bool BandwidthManagement::EstimateBwDecrease(int iCount, uint32_t uiStep) {
  CriticalSectionScoped lock(&m_lock);
  return RoseBefore(m_auiEstimate, iCount, uiStep);
}

bool BandwidthManagement::AvgSentDecrease(int iCount, uint32_t uiStep) {
  CriticalSectionScoped lock(&m_lock);
  return RoseBefore(m_auiAvgSend, iCount, uiStep);
}

int BandwidthManagement::FindMostClose(const int64_t *pTimes, int iLow, int iHigh, int64_t llTime) {
  if (pTimes == nullptr || iLow < 0 || iHigh < iLow) return -1;
  while (iHigh - iLow > 1) {
    const int iMid = iLow + (iHigh - iLow) / 2;
    if (pTimes[iMid] <= llTime) {
      iLow = iMid;
    } else {
      iHigh = iMid;
    }
  }
  const uint64_t ullLow =
      static_cast<uint64_t>(llTime > pTimes[iLow] ? llTime - pTimes[iLow] : pTimes[iLow] - llTime);
  const uint64_t ullHigh = static_cast<uint64_t>(llTime > pTimes[iHigh] ? llTime - pTimes[iHigh]
                                                                        : pTimes[iHigh] - llTime);
  return ullHigh < ullLow ? iHigh : iLow;
}

double BandwidthManagement::CalcCorrelOfRTTandBw(int iCount) {
  CriticalSectionScoped lock(&m_lock);
  return Correlation(
      std::min(iCount, kHistory), [this](int i) { return static_cast<double>(m_auiEstimate[i]); },
      [this](int i) { return static_cast<double>(m_ausRttSample[i]); });
}

double BandwidthManagement::CalcCorrelOfLossandBw(int iCount) {
  CriticalSectionScoped lock(&m_lock);
  return Correlation(
      std::min(iCount, kHistory), [this](int i) { return static_cast<double>(m_auiAvgSend[i]); },
      [this](int i) { return static_cast<double>(m_aucFilteredLoss[i]); });
}

uint32_t BandwidthManagement::StdEv(const uint32_t *puiValues, int iCount) {
  if (puiValues == nullptr || iCount <= 0) return 0;
  double dMean = 0;
  for (int i = 0; i < iCount; ++i)
    dMean += puiValues[i];
  dMean /= iCount;
  double dVar = 0;
  for (int i = 0; i < iCount; ++i)
    dVar += (puiValues[i] - dMean) * (puiValues[i] - dMean);
  return static_cast<uint32_t>(std::sqrt(dVar / iCount));
}

uint32_t BandwidthManagement::GetMaxBwAtMinLoss() {
  CriticalSectionScoped lock(&m_lock);
  int iLowest = 255;
  uint32_t uiResult = kReferenceRate;
  for (int i = 0; i < kHistory; ++i) {
    const int iLoss = m_aucRawLoss[i];
    if (iLoss < iLowest) {
      const uint32_t uiScaled =
          static_cast<uint32_t>(uint64_t{kReferenceRate} * (255 - (iLowest - iLoss)) / 255);
      uiResult = std::max(m_auiAvgSend[i], uiScaled);
      iLowest = iLoss;
    } else if (iLoss == iLowest) {
      uiResult = std::max(uiResult, m_auiAvgSend[i]);
    } else {
      uiResult = kReferenceRate;
    }
  }
  return uiResult;
}

}  // namespace vxe_engine
