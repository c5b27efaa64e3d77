#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define SBE_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

constexpr int kMinBitrate = 32;  // a receive rate this low says nothing about the path
constexpr int kNoCeiling = 50000;
constexpr int kNetType3G = 2;
constexpr int kMaxLossForEstimate = 50;
constexpr int64_t kCeilingListMs = 3000;

// Live estimators that have received a report; a new estimator leaves the others' state alone.
std::atomic<int> g_iUsedEstimators{0};

bool IsCongestion(int iState) {
  return iState == 5 || iState == 10 || iState == 20;
}

int Scale(int64_t llValue, int64_t llNum, int64_t llDen) {
  const int64_t v = llValue * llNum / llDen;
  return static_cast<int>(std::max<int64_t>(std::min<int64_t>(v, INT32_MAX), INT32_MIN));
}

}  // namespace

SenderBitrateEstimator::SenderBitrateEstimator(int iId)
    : m_iId(iId), m_llCeilingListMs(ModuleRTPUtility::GetTimeInMS()) {}

SenderBitrateEstimator::~SenderBitrateEstimator() {
  if (m_bUsed) g_iUsedEstimators.fetch_sub(1);
}

bool SenderBitrateEstimator::isUsed() {
  return g_iUsedEstimators.load() > 0;
}

void SenderBitrateEstimator::SetSendBitrate(int iCur, int iMin, int iMax) {
  CriticalSectionScoped lock(&m_lock);
  m_iCurBitrate = iCur;
  m_iMinBitrate = iMin;
  m_iMaxBitrate = iMax;
  m_iCeilingMaxBitrate = iMax;
  m_iNetType = iMax <= 512 ? kNetType3G : 0;
  SBE_TRACE(kTraceWarning, "curBitrate_:%d, minBitrate_:%d, maxBitrate_:%d, net_type_:%d", iCur,
            iMin, iMax, m_iNetType);
}

void SenderBitrateEstimator::SetSendBitrate(int iCur) {
  CriticalSectionScoped lock(&m_lock);
  m_iCurBitrate = iCur;
  SBE_TRACE(kTraceWarning, "curBitrate_:%d", iCur);
}

void SenderBitrateEstimator::reciveNetState(int iState, int iLostRate, int iCurRec, int iMaxRec) {
  CriticalSectionScoped lock(&m_lock);
  VXE_TRACE(kTraceKindModule, kTraceInfo, 0,
            "state:%d,lostRate:%d,curRecBitrate:%d, maxRecBitrate:%d,curBitrate_:%d", iState,
            iLostRate, iCurRec, iMaxRec, m_iCurBitrate);
  if (!m_bUsed) {
    m_bUsed = true;
    g_iUsedEstimators.fetch_add(1);
  }
  std::memmove(&m_aiNetState[1], &m_aiNetState[0], sizeof(int) * (kListSize - 1));
  std::memmove(&m_aiLostRate[1], &m_aiLostRate[0], sizeof(int) * (kListSize - 1));
  std::memmove(&m_aiNetBitrate[1], &m_aiNetBitrate[0], sizeof(int) * (kListSize - 1));
  m_aiNetState[0] = iState;
  m_aiLostRate[0] = iLostRate;
  m_aiNetBitrate[0] = iCurRec;
  m_iLatestLostRate = iLostRate;
  int64_t llSum = 0;
  for (int v : m_aiLostRate)
    llSum += v;
  m_iAverageLostRate = static_cast<int>(llSum / kListSize);

  if (iState >= 5 && m_aiNetBitrate[2] <= kMinBitrate && m_iDontChangeCount < 3) {
    ++m_iDontChangeCount;
    SBE_TRACE(kTraceInfo, "Don't change curBitrate! netBitrateList_[2] <= MIN_BITRATE");
    return;
  }
  int m = kMaxLossForEstimate;
  for (int v : m_aiLostRate)
    m = std::min(m, v);
  m = std::max(m, 0);  // a negative lost rate says nothing
  m_iMinLostRate = m;
  const int iRec = Scale(iCurRec, 100, 100 - m);
  const int iRecMax = Scale(iMaxRec, 100, 100 - m);
  if (IsCongestion(iState)) {
    m_iRiseCount = 3;
    if (m_aiNetState[1] >= iState && m_iCurBitrate < Scale(iRecMax, 9, 10)) {
      SBE_TRACE(kTraceInfo, "Don't reduce! netStateList_[0]:%d <= netStateList_[1]:%d", iState,
                m_aiNetState[1]);
      m_aiNetState[0] = 0;
      return;
    }
    ReduceLocked(iState, iRec, iRecMax);
  } else if (!RiseLocked(iState, iLostRate, iRec, iRecMax)) {
    return;
  }
  if (m_iCurBitrate < m_iMinBitrate) {
    SBE_TRACE(kTraceInfo, "curBitrate_ is less than minBitrate_:%d", m_iMinBitrate);
    m_iCurBitrate = m_iMinBitrate;
  }
  if (m_iCurBitrate > m_iMaxBitrate) {
    SBE_TRACE(kTraceInfo, "curBitrate_ is larger than maxBitrate_:%d", m_iMaxBitrate);
    m_iCurBitrate = m_iMaxBitrate;
  }
  if (m_iNetType == kNetType3G) Ceiling3GLocked(iState);
}

void SenderBitrateEstimator::ReduceLocked(int iState, int iRec, int iRecMax) {
  const int iHi = std::min(iRec, iRecMax);
  const int iLo = Scale(iHi, 40, 100);
  if (m_iCurBitrate > iHi) {
    SBE_TRACE(kTraceInfo, "curBitrate_ is greater than recBitrateMax:%d", iHi);
    m_iCurBitrate = iHi;
  }
  m_iCurBitrate = Scale(m_iCurBitrate, 100 - iState, 100);
  if (m_iCurBitrate < iLo) {
    SBE_TRACE(kTraceInfo, "curBitrate_ is less than recBitrateMin:%d", iLo);
    m_iCurBitrate = iLo;
  }
  if (m_iCurBitrate > iHi - 40) {
    SBE_TRACE(kTraceInfo, "Reduce 20kbps at least!");
    m_iCurBitrate = iHi - 40;
  }
  SBE_TRACE(kTraceInfo, "Reduce! curBitrate_:%d, recBitrate:%d, maxRecBitrate:%d,riseCount_:%d",
            m_iCurBitrate, iRec, iRecMax, m_iRiseCount);
}

bool SenderBitrateEstimator::InCeilingLocked() const {
  for (int c : m_aiCeiling)
    if (c <= m_iCurBitrate && m_iCurBitrate <= Scale(c, 120, 100)) return true;
  return false;
}

bool SenderBitrateEstimator::RiseLocked(int iState, int iLostRate, int iRec, int iRecMax) {
  const bool bInCeiling = InCeilingLocked();
  if (!bInCeiling && iState == 1) m_iRiseCount = std::min(m_iRiseCount - 1, 0);
  if (iRec < Scale(m_iMinBitrate, 95, 100)) {
    m_iRiseCount = std::min(m_iRiseCount, 0);
    SBE_TRACE(kTraceInfo, "Rise fast curRecBitrate %d minBitrate_ %d riseCount_ %d", iRec,
              m_iMinBitrate, m_iRiseCount);
  }
  const int iOld = m_iRiseCount;
  m_iRiseCount = iOld - 1;
  if (static_cast<int64_t>(m_iCurBitrate) > 2 * static_cast<int64_t>(iRec)) {
    SBE_TRACE(kTraceInfo, "Don't rise! curBitrate_:%d is extreamly exceed (3*curRecBitrate)=%d!",
              m_iCurBitrate, Scale(iRec, 3, 1));
    return false;
  }
  if (iOld > 0) return true;
  const int iLast = m_iCurBitrate;
  int iNew = 0;
  if (m_aiCeiling[0] >= m_iMaxBitrate) {
    iNew = Scale(iLast, 120, 100);
    SBE_TRACE(kTraceWarning, "Rise rapidly!");
  } else if (bInCeiling) {
    iNew = Scale(iLast, 105, 100);
    SBE_TRACE(kTraceWarning, "Rise in ceiling!");
  } else {
    iNew = Scale(iLast, 110, 100);
  }
  if (iNew < iLast + 20) {
    iNew = iLast + 20;
    SBE_TRACE(kTraceInfo, "Rise 20kbps at least!curBitrate %d lastBitRate %d", iNew, iLast);
  }
  // A peer-supplied lost rate of 100 or more would divide by zero or less: held at 99.
  const int iCapLoss = std::min(std::max(iLostRate, 0), 99);
  const int iCap = Scale(iRecMax, 105, 100 - iCapLoss);
  if (iNew > iCap) {
    iNew = iCap;
    SBE_TRACE(kTraceInfo, "curBitrate_ can't exceed 1.05*(maxRecBitrate:%d)/(100-lostRate:%d)",
              iRecMax, iCapLoss);
  }
  if (iNew > m_iCeilingMaxBitrate) {
    iNew = m_iCeilingMaxBitrate;
    SBE_TRACE(kTraceInfo, "curBitrate_ can't exceed ceilingMaxBitrate:%d", m_iCeilingMaxBitrate);
  }
  int iStep = iNew;
  for (int c : m_aiCeiling)
    if (iLast < c && c < iNew) iStep = std::min(iStep, c);
  iNew = iStep;
  m_iRiseCount = iNew > iLast ? (bInCeiling ? 4 : 2) : 0;
  m_iCurBitrate = iNew;
  SBE_TRACE(kTraceInfo, "Rise! curBitrate_:%d, maxRecBR:%d, bInCeiling:%d, riseCount_:%d",
            m_iCurBitrate, iRecMax, bInCeiling ? 1 : 0, m_iRiseCount);
  return true;
}

void SenderBitrateEstimator::Ceiling3GLocked(int iState) {
  if (iState < 5) {
    if (m_iCeilingMaxBitrate != m_iCurBitrate || m_iCeilingMaxBitrate == m_iMaxBitrate) return;
    const int iBefore = m_iCeilingMaxBitrateCount--;
    if (iBefore <= 0) {
      m_iCeilingMaxBitrate = std::min(Scale(m_iCeilingMaxBitrate, 125, 100), m_iMaxBitrate);
      m_iCeilingMaxBitrateCount = 20;
      SBE_TRACE(kTraceWarning, "rise ceilingMaxBitrate_ :%d", m_iCeilingMaxBitrate);
    }
    return;
  }
  m_iCeilingMaxBitrateCount = 40;
  int64_t s = 0;
  for (int c : m_aiCeiling)
    s += std::min(c, m_iMaxBitrate);
  const int v = s < 600 ? 200 : static_cast<int>(s / 3);
  m_iCeilingMaxBitrate = std::max(v, m_iMinBitrate);
  SBE_TRACE(kTraceWarning, "update ceilingMaxBitrate_:%d", m_iCeilingMaxBitrate);
}

int SenderBitrateEstimator::getCurBitrate() {
  CriticalSectionScoped lock(&m_lock);
  const int a = m_iLatestLostRate, b = m_iAverageLostRate;
  int p = 0;
  if (a >= 1 && b == 0) {
    p = a + 5;
  } else if (a > b + 5) {
    p = a + 5 - b;
  }
  p = std::min(p, 100);  // a penalty beyond everything leaves the minimum
  int r = Scale(m_iCurBitrate, 100 - p, 100);
  if (r < m_iMinBitrate) r = m_iCurBitrate = m_iMinBitrate;
  return r;
}

void SenderBitrateEstimator::setNetType(int iType) {
  CriticalSectionScoped lock(&m_lock);
  m_iNetType = iType;
}

int SenderBitrateEstimator::NetType() {
  CriticalSectionScoped lock(&m_lock);
  return m_iNetType;
}

int SenderBitrateEstimator::CeilingMaxBitrate() {
  CriticalSectionScoped lock(&m_lock);
  return m_iCeilingMaxBitrate;
}

void SenderBitrateEstimator::updateCeilingList(int iLostRate, int iRate) {
  updateCeilingListAt(iLostRate, iRate, ModuleRTPUtility::GetTimeInMS());
}

void SenderBitrateEstimator::updateCeilingListAt(int iLostRate, int iRate, int64_t llNowMs) {
  CriticalSectionScoped lock(&m_lock);
  if (m_aiNetState[0] <= 4) return;
  bool bCongestionBefore = false;
  for (int i = 1; i < kListSize; ++i)
    bCongestionBefore = bCongestionBefore || IsCongestion(m_aiNetState[i]);
  const bool bExpired = llNowMs - m_llCeilingListMs > kCeilingListMs;
  if (!bCongestionBefore || bExpired) {
    for (int i = kCeilings - 1; i > 0; --i) {
      m_aiCeiling[i] = m_aiCeiling[i - 1];
      m_aiCeilingFlag[i] = m_aiCeilingFlag[i - 1];
    }
    m_aiCeiling[0] = kNoCeiling;
    m_aiCeilingFlag[0] = 0;
    if (bExpired) m_llCeilingListMs = llNowMs;
  }
  m_aiCeiling[0] = std::min(m_aiCeiling[0], iRate);
  // Bounded: each pass lowers the entry, and it can equal at most two others.
  for (int i = 0; i < 2 && (m_aiCeiling[0] == m_aiCeiling[1] || m_aiCeiling[0] == m_aiCeiling[2]);
       ++i)
    --m_aiCeiling[0];
  m_aiCeiling[0] = std::max(m_aiCeiling[0], 128);
  m_aiCeilingFlag[0] =
      (iLostRate - m_iMinLostRate > 10 || (iLostRate > 5 && m_iMinLostRate == 0)) ? 1 : 0;
  if (m_iNetType == kNetType3G) {
    Ceiling3GLocked(m_aiNetState[0]);
  } else {
    ceilingMaxBitrate_WIFI(m_aiNetState[0]);
  }
  SBE_TRACE(kTraceWarning, "ceilingList_[0]:%d, ceilingList_[1]:%d, ceilingList_[2]:%d",
            m_aiCeiling[0], m_aiCeiling[1], m_aiCeiling[2]);
}

void SenderBitrateEstimator::ceilingMaxBitrate_WIFI(int iState) {
  CriticalSectionScoped lock(&m_lock);
  if (iState < 5) {
    if (m_iCeilingMaxBitrate != m_iCurBitrate || m_iCeilingMaxBitrate >= m_iMaxBitrate) return;
    if (m_iCeilingMaxBitrateCount <= 0) {
      m_iCeilingMaxBitrate = m_iMaxBitrate;
      SBE_TRACE(kTraceWarning,
                "Rising, update ceilingMaxBitrate_:%d to maxBitrate_ , ceilingMaxBitrateCount_:%d",
                m_iCeilingMaxBitrate, m_iCeilingMaxBitrateCount);
    }
    --m_iCeilingMaxBitrateCount;
    return;
  }
  int iChoice = m_aiCeiling[0], iFlag = m_aiCeilingFlag[0], iCount = 1;
  for (int i = 1; i < kCeilings; ++i) {
    const int c = m_aiCeiling[i];
    if (c != kNoCeiling && c >= m_iCurBitrate &&
        static_cast<int64_t>(c) - m_iCurBitrate < static_cast<int64_t>(iChoice) - m_iCurBitrate) {
      iChoice = c;
      iFlag = m_aiCeilingFlag[i];
      ++iCount;
    }
  }
  const int v = std::max(iChoice, 128);
  m_iCeilingMaxBitrateCount = iFlag == 1 ? 10 * iCount : 10;
  m_iCeilingMaxBitrate = std::min(std::max(v, m_iMinBitrate), m_iMaxBitrate);
  SBE_TRACE(kTraceWarning, "Reducing, update ceilingMaxBitrate_:%d, ceilingMaxBitrateCount_:%d",
            m_iCeilingMaxBitrate, m_iCeilingMaxBitrateCount);
}

int SenderBitrateEstimator::updateMaxRecBitrate() {
  CriticalSectionScoped lock(&m_lock);
  int64_t llSum = 0;
  for (int v : m_aiNetBitrate)
    llSum += v;
  return static_cast<int>(llSum / kListSize);
}

bool SenderBitrateEstimator::isInCeiling() {
  CriticalSectionScoped lock(&m_lock);
  return InCeilingLocked();
}

}  // namespace vxe_engine
