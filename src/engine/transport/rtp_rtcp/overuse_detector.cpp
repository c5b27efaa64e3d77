#include "engine/transport/rtp_rtcp/overuse_detector.h"

#include <algorithm>
#include <cmath>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define OUD_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, -1, __VA_ARGS__)

constexpr size_t kMinFramePeriodHistory = 60;
constexpr uint16_t kMaxDeltas = 1000;

int64_t NowMs() {
  return ModuleRTPUtility::GetTimeInMS();
}

}  // namespace

// ---- OverUseDetector ------------------------------------------------------------------------

OverUseDetector::OverUseDetector() = default;

void OverUseDetector::Reset() {
  *this = OverUseDetector();
}

void OverUseDetector::SetRateControlRegion(RateControlRegion eRegion) {
  switch (eRegion) {
    case kRcNearMax:
    case kRcAboveMax:
      m_dThreshold = 12.5;
      break;
    case kRcMaxUnknown:
      m_dThreshold = 25;
      break;
  }
}

bool OverUseDetector::OldTimestamp(uint32_t uiNew, uint32_t uiExisting, bool &bWrapped) {
  bWrapped = false;
  if (uiNew < 0xFFFF && uiExisting > 0xFFFF0000u) {
    bWrapped = true;
    return false;
  }
  if (uiNew > 0xFFFF0000u && uiExisting < 0xFFFF) {
    bWrapped = true;
    return true;
  }
  return uiNew < uiExisting;
}

int OverUseDetector::Update(const VxeRTPHeader &header, uint16_t usPacketSize) {
  return UpdateAt(header, usPacketSize, NowMs());
}

int OverUseDetector::UpdateAt(const VxeRTPHeader &header, uint16_t usPacketSize, int64_t llNowMs) {
  const uint32_t uiTs = header.timestamp;
  int iCompleted = 0;
  if (m_current.timestamp == -1) {
    m_current.timestamp = uiTs;
  } else {
    bool bWrapped = false;
    if (OldTimestamp(uiTs, static_cast<uint32_t>(m_current.timestamp), bWrapped)) return 0;
    if (uiTs != static_cast<uint32_t>(m_current.timestamp)) {
      OUD_TRACE(kTraceDebug, "Frame complete at %lld",
                static_cast<long long>(m_current.completeTimeMs));
      if (m_previous.completeTimeMs >= 0) {
        m_usNumDeltas = static_cast<uint16_t>(std::min<int>(m_usNumDeltas + 1, kMaxDeltas));
        bool bCurWrapped = false;
        (void)OldTimestamp(static_cast<uint32_t>(m_current.timestamp),
                           static_cast<uint32_t>(m_previous.timestamp), bCurWrapped);
        const int64_t llCur = m_current.timestamp + (bCurWrapped ? (int64_t{1} << 32) : 0);
        const double dTsDelta = static_cast<double>(llCur - m_previous.timestamp) / 90.0;
        const int64_t llTDelta = m_current.completeTimeMs - m_previous.completeTimeMs;
        UpdateKalman(llTDelta, dTsDelta, m_current.size, m_previous.size);
      }
      m_previous = m_current;
      m_current = Frame();
      m_current.timestamp = uiTs;
      iCompleted = 1;
    }
  }
  m_current.size += usPacketSize;
  m_current.completeTimeMs = llNowMs;
  return iCompleted;
}

void OverUseDetector::UpdateKalman(int64_t llTDelta, double dTsDelta, uint32_t uiSize,
                                   uint32_t uiPrevSize) {
  if (m_tsDeltaHist.size() >= kMinFramePeriodHistory) m_tsDeltaHist.pop_front();
  double dMin = dTsDelta;
  for (double d : m_tsDeltaHist)
    dMin = std::min(dMin, d);
  m_tsDeltaHist.push_back(dTsDelta);
  const double dScale = dMin / (1000.0 / 30.0);
  m_adE[0][0] += m_adProcessNoise[0] * dScale;
  m_adE[1][1] += m_adProcessNoise[1] * dScale;
  if ((m_eHypothesis == kBwOverusing && m_dOffset < m_dPrevOffset) ||
      (m_eHypothesis == kBwUnderusing && m_dOffset > m_dPrevOffset))
    m_adE[1][1] += 10 * m_adProcessNoise[1] * dScale;

  const double dFs = static_cast<double>(uiSize) - static_cast<double>(uiPrevSize);
  const double dEh0 = m_adE[0][0] * dFs + m_adE[0][1];
  const double dEh1 = m_adE[1][0] * dFs + m_adE[1][1];
  const double dResidual = static_cast<double>(llTDelta) - dTsDelta - dFs * m_dSlope - m_dOffset;

  const double dN = std::min<int>(m_usNumDeltas, 60);
  const bool bStable = std::fabs(m_dOffset) * dN < m_dThreshold;
  const double dLimit = 3 * std::sqrt(m_dVarNoise);
  const double dLimited = std::fabs(dResidual) < dLimit ? dResidual : dLimit;
  if (bStable) {
    const double dAlpha = m_usNumDeltas <= 300 ? 0.99 : 0.998;
    const double dBeta = std::pow(dAlpha, 30.0 * dMin / 1000.0);
    m_dAvgNoise = dBeta * m_dAvgNoise + (1 - dBeta) * dLimited;
    m_dVarNoise =
        dBeta * m_dVarNoise + (1 - dBeta) * (m_dAvgNoise - dLimited) * (m_dAvgNoise - dLimited);
    m_dVarNoise = std::max(m_dVarNoise, 1e-7);
  }
  const double dDen = dFs * dEh0 + dEh1 + m_dVarNoise;
  const double dK0 = dEh0 / dDen, dK1 = dEh1 / dDen;
  const double a00 = 1 - dK0 * dFs, a01 = -dK0, a10 = -dK1 * dFs, a11 = 1 - dK1;
  const double e00 = a00 * m_adE[0][0] + a01 * m_adE[1][0];
  const double e01 = a00 * m_adE[0][1] + a01 * m_adE[1][1];
  const double e10 = a10 * m_adE[0][0] + a11 * m_adE[1][0];
  const double e11 = a10 * m_adE[0][1] + a11 * m_adE[1][1];
  m_adE[0][0] = e00;
  m_adE[0][1] = e01;
  m_adE[1][0] = e10;
  m_adE[1][1] = e11;
  if (e00 + e11 < 0 || e00 < 0 || e00 * e11 - e01 * e10 < 0) {
    OUD_TRACE(kTraceWarning, "UpdateKalman, predicate not correct!");
    return;
  }
  m_dSlope += dK0 * dResidual;
  m_dPrevOffset = m_dOffset;
  m_dOffset += dK1 * dResidual;
  Detect(dTsDelta);
}

void OverUseDetector::Detect(double dTsDelta) {
  if (m_usNumDeltas < 2) return;
  const double dT = m_dOffset * std::min<int>(m_usNumDeltas, 60);
  if (std::fabs(dT) <= m_dThreshold) {
    m_dTimeOverUsing = -1;
    m_usOverUseCounter = 0;
    m_eHypothesis = kBwNormal;
  } else if (m_dOffset <= 0) {
    m_dTimeOverUsing = -1;
    m_usOverUseCounter = 0;
    m_eHypothesis = kBwUnderusing;
  } else {
    m_dTimeOverUsing = m_dTimeOverUsing == -1 ? dTsDelta / 2 : m_dTimeOverUsing + dTsDelta;
    ++m_usOverUseCounter;
    if (m_dTimeOverUsing > 100 && m_usOverUseCounter >= 2 && m_dOffset >= m_dPrevOffset) {
      m_dTimeOverUsing = 0;
      m_usOverUseCounter = 0;
      m_eHypothesis = kBwOverusing;
    }
  }
}

// ---- RemoteRateControl ----------------------------------------------------------------------

void RemoteRateControl::Reset() {
  *this = RemoteRateControl();
}

int32_t RemoteRateControl::SetConfiguredBitRates(uint32_t uiMinBps, uint32_t uiMaxBps) {
  if (uiMaxBps < uiMinBps) {
    OUD_TRACE(kTraceError, "minBitRateBps %d  > maxBitRateBps %d", static_cast<int>(uiMinBps),
              static_cast<int>(uiMaxBps));
    return -1;
  }
  m_uiMinConfigured = uiMinBps;
  m_uiMaxConfigured = uiMaxBps;
  m_uiCurrentBitRate = std::min(std::max(m_uiCurrentBitRate, uiMinBps), uiMaxBps);
  return 0;
}

RateControlRegion RemoteRateControl::Update(const RateControlInput &input, int &iFirstOverUse) {
  return UpdateAt(input, iFirstOverUse, NowMs());
}

RateControlRegion RemoteRateControl::UpdateAt(const RateControlInput &input, int &iFirstOverUse,
                                              int64_t llNowMs) {
  iFirstOverUse = input._bwState == kBwOverusing && m_input._bwState != kBwOverusing ? 1 : 0;
  if (m_iInitialized == 0 && input._incomingBitRate != 0) {
    if (m_llTimeFirstIncoming == -1) {
      m_llTimeFirstIncoming = llNowMs;
    } else if (llNowMs - m_llTimeFirstIncoming > 1000) {
      m_uiCurrentBitRate = input._incomingBitRate;
      m_iInitialized = 1;
    }
  }
  if (m_iUpdated == 0 || m_input._bwState != kBwOverusing) {
    m_input = input;
    m_iUpdated = 1;
    OUD_TRACE(kTraceDebug, "BWE: Incoming rate = %u kbps", input._incomingBitRate / 1000);
  } else {
    m_input._incomingBitRate = input._incomingBitRate;
    m_input._noiseVar = input._noiseVar;
  }
  return m_eRegion;
}

uint32_t RemoteRateControl::TargetBitRate(uint32_t uiRttMs) {
  return TargetBitRateAt(uiRttMs, NowMs());
}

uint32_t RemoteRateControl::TargetBitRateAt(uint32_t uiRttMs, int64_t llNowMs) {
  m_uiCurrentBitRate = ChangeBitRate(m_uiCurrentBitRate, m_input._incomingBitRate,
                                     m_input._noiseVar, uiRttMs, llNowMs);
  return m_uiCurrentBitRate;
}

void RemoteRateControl::ChangeRegion(RateControlRegion eRegion) {
  m_eRegion = eRegion;
  switch (eRegion) {
    case kRcNearMax:
      m_fBeta = 0.95f;
      break;
    case kRcAboveMax:
    case kRcMaxUnknown:
      m_fBeta = 0.9f;
      break;
  }
}

void RemoteRateControl::UpdateChangePeriod(int64_t llNowMs) {
  const int64_t llPeriod = m_llLastChangeMs == -1 ? 0 : llNowMs - m_llLastChangeMs;
  m_llLastChangeMs = llNowMs;
  m_fAvgChangePeriod = 0.9f * m_fAvgChangePeriod + 0.1f * static_cast<float>(llPeriod);
}

void RemoteRateControl::UpdateMaxBitRateEstimate(float fKbps) {
  const float fAlpha = 0.05f;
  m_fAvgMaxBitRate =
      m_fAvgMaxBitRate == -1.0f ? fKbps : (1 - fAlpha) * m_fAvgMaxBitRate + fAlpha * fKbps;
  const float fNorm = std::max(m_fAvgMaxBitRate, 1.0f);
  m_fVarMaxBitRate = (1 - fAlpha) * m_fVarMaxBitRate +
                     fAlpha * (m_fAvgMaxBitRate - fKbps) * (m_fAvgMaxBitRate - fKbps) / fNorm;
  m_fVarMaxBitRate = std::min(std::max(m_fVarMaxBitRate, 0.4f), 2.5f);
}

double RemoteRateControl::RateIncreaseFactor(int64_t llNowMs, int64_t llLastMs,
                                             uint32_t uiReactionMs, double dNoiseVar) const {
  const double B = 0.0407, b = 0.0025, c1 = -6.152433425160698, c2 = 800;
  double dAlpha = 1.001 + B / (1 + std::exp(b * (0.85 * uiReactionMs - (c1 * dNoiseVar + c2))));
  dAlpha = std::min(std::max(dAlpha, 1.001), 1.3);
  OUD_TRACE(kTraceDebug, "BWE: alpha = %f", dAlpha);
  if (llLastMs >= 0) dAlpha = std::pow(dAlpha, static_cast<double>(llNowMs - llLastMs) / 1000.0);
  switch (m_eRegion) {
    case kRcMaxUnknown:
      return dAlpha + 2 * (dAlpha - 1);
    case kRcNearMax:
      return dAlpha - 0.5 * (dAlpha - 1);
    case kRcAboveMax:
      return dAlpha;
  }
  return dAlpha;
}

uint32_t RemoteRateControl::ChangeBitRate(uint32_t uiCurrent, uint32_t uiIncoming, double dNoiseVar,
                                          uint32_t uiRttMs, int64_t llNowMs) {
  if (m_iUpdated == 0) {
    OUD_TRACE(kTraceWarning, "_updated == 0, return _currentBitRate %d",
              static_cast<int>(m_uiCurrentBitRate));
    return m_uiCurrentBitRate;
  }
  m_iUpdated = 0;
  UpdateChangePeriod(llNowMs);
  switch (m_input._bwState) {
    case kBwUnderusing:
      m_eState = kRcHold;
      break;
    case kBwOverusing:
      if (m_eState != kRcDecrease) m_eState = kRcDecrease;
      break;
    case kBwNormal:
      if (m_eState == kRcHold) {
        m_eState = kRcIncrease;
        m_llLastBitRateChange = llNowMs;
      }
      break;
  }
  const float fIncomingKbps = static_cast<float>(uiIncoming) / 1000.0f;
  const float fStd = std::sqrt(m_fVarMaxBitRate * std::max(m_fAvgMaxBitRate, 0.0f));
  uint32_t uiNew = uiCurrent;
  bool bSkipCap = false;
  switch (m_eState) {
    case kRcDecrease:
      if (uiIncoming < m_uiMinConfigured) {
        uiNew = m_uiMinConfigured;
      } else {
        uiNew = static_cast<uint32_t>(m_fBeta * uiIncoming + 0.5);
        if (uiNew > m_uiCurrentBitRate) {
          if (m_eRegion != kRcMaxUnknown)
            uiNew = static_cast<uint32_t>(m_fBeta * m_fAvgMaxBitRate * 1000 + 0.5f);
          uiNew = std::min(uiNew, m_uiCurrentBitRate);
        }
        ChangeRegion(kRcNearMax);
        if (fIncomingKbps < m_fAvgMaxBitRate - 3 * fStd) m_fAvgMaxBitRate = -1.0f;
        UpdateMaxBitRateEstimate(fIncomingKbps);
        OUD_TRACE(kTraceDebug, "BWE: Decrease rate to currentBitRate = %u kbps", uiNew / 1000);
      }
      m_eState = kRcHold;
      m_llLastBitRateChange = llNowMs;
      break;
    case kRcIncrease: {
      if (m_fAvgMaxBitRate >= 0) {
        if (fIncomingKbps > m_fAvgMaxBitRate + 3 * fStd) {
          ChangeRegion(kRcMaxUnknown);
          m_fAvgMaxBitRate = -1.0f;
        } else if (fIncomingKbps > m_fAvgMaxBitRate + 2.5f * fStd) {
          ChangeRegion(kRcAboveMax);
        }
      }
      const uint32_t uiResponse = uiRttMs + static_cast<uint32_t>(m_fAvgChangePeriod + 0.5f) + 300;
      const double dAlpha =
          RateIncreaseFactor(llNowMs, m_llLastBitRateChange, uiResponse, dNoiseVar);
      OUD_TRACE(kTraceDebug, "BWE: _avgChangePeriod = %f ms; RTT = %u ms",
                static_cast<double>(m_fAvgChangePeriod), uiRttMs);
      const double dNew = std::min(dAlpha * uiCurrent + 1000, 4294967295.0);
      uiNew = static_cast<uint32_t>(dNew);
      if (m_uiMaxHoldRate > 0 && m_fBeta * m_uiMaxHoldRate > uiNew) {
        uiNew = static_cast<uint32_t>(m_fBeta * m_uiMaxHoldRate);
        m_fAvgMaxBitRate = static_cast<float>(uiNew) / 1000.0f;
        ChangeRegion(kRcNearMax);
        bSkipCap = true;
      }
      m_uiMaxHoldRate = 0;
      OUD_TRACE(kTraceDebug, "BWE: Increase rate to currentBitRate = %u kbps", uiNew / 1000);
      m_llLastBitRateChange = llNowMs;
      break;
    }
    case kRcHold:
      m_uiMaxHoldRate = std::max(m_uiMaxHoldRate, uiIncoming);
      uiNew = uiCurrent;
      break;
  }
  if (!bSkipCap && (uiIncoming > 100000 || uiNew > 150000) &&
      static_cast<double>(uiNew) > 1.5 * uiIncoming) {
    uiNew = m_uiCurrentBitRate;
    m_llLastBitRateChange = llNowMs;
  }
  return uiNew;
}

}  // namespace vxe_engine
