#include "engine/transport/rtp_rtcp/receiver_bitrate_estimator.h"

#include <algorithm>
#include <cstdlib>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define RBE_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

constexpr int kMinRate = 16;  // kbit/s
constexpr int kAbnormalTimestamp = 180089;
constexpr int kAbnormalSeq = 64;
constexpr int kAbnormalForInit = 5;
constexpr int kSendBlockTicks = 67590;
constexpr uint32_t kReportLostAfterMs = 1000;
constexpr uint32_t kForgetLostAfterMs = 20000;
constexpr size_t kSweepAll = 200;

template <class T>
void Shift(T (&a)[ReceiverBitrateEstimator::kHistory]) {
  for (int i = ReceiverBitrateEstimator::kHistory - 1; i > 0; --i)
    a[i] = a[i - 1];
}

int MeanOf9thTo16th(const int (&a)[ReceiverBitrateEstimator::kHistory]) {
  int s[ReceiverBitrateEstimator::kHistory];
  std::copy(a, a + ReceiverBitrateEstimator::kHistory, s);
  std::sort(s, s + ReceiverBitrateEstimator::kHistory);
  int64_t llSum = 0;
  for (int i = 8; i < 16; ++i)
    llSum += s[i];
  return static_cast<int>(llSum / 8);
}

}  // namespace

ReceiverBitrateEstimator::ReceiverBitrateEstimator(int iId) : m_iId(iId) {}

void ReceiverBitrateEstimator::incomingPacket(uint32_t uiArrival, uint16_t usLength,
                                              const VxeRTPHeader &header) {
  const uint16_t usSeq = header.sequenceNumber;
  const uint32_t uiTs = header.timestamp;
  if (usSeq < 50 || usSeq % 50 == 0) {
    RBE_TRACE(kTraceWarning,
              "IncomingPacket arrival_time_ms:%u, sequenceNumber:%u, timestamp:%u, last_SN:%u !!",
              uiArrival, usSeq, uiTs, m_usLastSeq);
  }
  if (m_uiLastArrival == 0 && m_uiLastTimestamp == 0 && m_usLastSeq == 0) {
    m_uiLastArrival = uiArrival;
    m_uiLastTimestamp = uiTs;
    m_usLastSeq = usSeq;
    m_uiStateTime = uiArrival;
    return;
  }
  const int iDt = getTimeInterval(uiArrival, m_uiLastArrival);
  const int iDts = static_cast<int32_t>(uiTs - m_uiLastTimestamp);
  const int iDtsMs = iDts / 90;
  const int iDsn = getSNInterval(usSeq, m_usLastSeq);
  if (std::abs(static_cast<int64_t>(iDts)) > kAbnormalTimestamp || std::abs(iDsn) > kAbnormalSeq) {
    RBE_TRACE(
        kTraceWarning,
        "time_interval:%d,timestamp_interval:%d, sequenceNumber_interval:%d,sequenceNumber:%u "
        "!!",
        iDt, iDts, iDsn, usSeq);
    if (m_iAbnormalCount >= kAbnormalForInit) {
      m_ucAbnormal = 1;
      RBE_TRACE(kTraceWarning, "abnormal_count_ > ABNORMAL_FOR_INI !!");
    }
    ++m_iAbnormalCount;
    return;
  }
  if (static_cast<int64_t>(iDt) > 2 * static_cast<int64_t>(iDtsMs) + 250) {
    m_iFrameCount = std::max(m_iFrameCount - 2, 0);
    RBE_TRACE(kTraceWarning, "net block,time_interval:%d, timestamp_interval/90:%d ", iDt, iDtsMs);
  }
  if (iDts < kSendBlockTicks) {
    m_iAbnormalCount = 0;
    if (iDts > 89) ++m_iFrameCount;
  } else {
    RBE_TRACE(kTraceWarning, "send block,time_interval:%d, timestamp_interval/90:%d ", iDt, iDtsMs);
    m_iAbnormalCount = 0;
    ++m_iFrameCount;
  }
  if (m_iPacketCount == 0) {
    m_iFrameCount = 1;
    RBE_TRACE(kTraceWarning,
              "First window packek arrival_time_ms:%u, sequenceNumber:%d, timestamp:%u !!",
              uiArrival, usSeq, uiTs);
  }
  const int iDelay = m_iAccumulatedDelay + (iDt - iDtsMs);
  if (iDsn >= 0) {
    if (iDsn > 1) {
      m_iLostCount += iDsn - 1;
      if (usSeq > m_usLastSeq) {  // not across the wrap
        for (int k = 1; k < iDsn; ++k)
          m_lost.push_front(
              {static_cast<uint16_t>(m_usLastSeq + k), m_usLastSeq, m_uiLastArrival, 0});
        while (m_lost.size() > kMaxLostEntries)
          m_lost.pop_back();
      }
    }
    m_iLargestGap = std::max(m_iLargestGap, iDsn);
    m_uiLastArrival = uiArrival;
    m_uiLastTimestamp = uiTs;
    m_usLastSeq = usSeq;
    m_iAccumulatedDelay = iDelay;
  } else {
    for (auto it = m_lost.begin(); it != m_lost.end(); ++it) {
      if (it->usSeq != usSeq) continue;
      if (m_iLostCount > 0) {
        --m_iLostCount;
      } else if (m_aiLost[0] > 0) {
        --m_aiLost[0];
      }
      RBE_TRACE(kTraceWarning, "out of order packetSN:%u, last_SN:%u ,delay time:%d ", usSeq,
                it->usLastSeq, getTimeInterval(uiArrival, it->uiLastArrival));
      m_lost.erase(it);
      break;
    }
  }
  ++m_iPacketCount;
  m_llDelaySum += iDelay;
  m_ullBits += uint64_t{usLength} * 8;
  m_iMinDelay = std::min(m_iMinDelay, iDelay);
  m_iMaxDelay = std::max(m_iMaxDelay, iDelay);
}

int ReceiverBitrateEstimator::hasNewState(uint32_t uiNowMs) {
  if (m_uiLastArrival == 0 && m_uiLastTimestamp == 0 && m_usLastSeq == 0) return 0;
  const int iDuration = getTimeInterval(uiNowMs, m_uiStateTime);
  if (m_ucAbnormal == 0 && !(iDuration > 500 && m_iFrameCount > 3)) return 0;
  m_iDuration = iDuration;
  m_uiStateTime = uiNowMs;
  return 1;
}

void ReceiverBitrateEstimator::getCurrentNetState(int &iState, int &iLostRatio, int &iCurRecBitRate,
                                                  int &iMaxRecBitRate) {
  if (m_ucAbnormal != 0) {
    initialEstimator();
    m_ucAbnormal = 0;
    iState = 10;
  } else if (m_iPacketCount == 0) {
    m_iCurRecBitRate = kMinRate;
    m_iLostRatio = 0;
    iState = 10;
  } else {
    iState = estimator();
    resetWindow();
    if (iState < 10 && m_iLargestGap >= 10) {
      iState = 10;
      m_iLargestGap = 0;
    }
  }
  iLostRatio = m_iLostRatio;
  iCurRecBitRate = m_iCurRecBitRate;
  iMaxRecBitRate = m_iMaxRecBitRate;
}

void ReceiverBitrateEstimator::initialEstimator() {
  m_uiLastArrival = m_uiLastTimestamp = 0;
  m_usLastSeq = 0;
  m_iAccumulatedDelay = 0;
  m_iAbnormalCount = 0;
  m_uiStateTime = 0;
  resetWindow();
  for (int i = 0; i < kHistory; ++i) {
    m_aiJitter[i] = m_aiAvgDelay[i] = m_aiReceived[i] = m_aiLost[i] = m_aiDuration[i] = 0;
    m_aullBits[i] = 0;
  }
  m_ucAbnormal = 0;
}

void ReceiverBitrateEstimator::resetWindow() {
  m_iFrameCount = m_iPacketCount = m_iLostCount = 0;
  m_iMinDelay = 100000;
  m_iMaxDelay = -100000;
  m_llDelaySum = 0;
  m_ullBits = 0;
  m_iDuration = 0;
}

int ReceiverBitrateEstimator::estimator() {
  updateWindowStatistical();
  const int d = estimatorByDelay();
  const int l = estimatorByLost();
  const int iState = std::max(d, l);
  if (iState == 0 || iState == 1) {
    m_iGoodCount += iState == 0 ? 1 : 2;
    if (m_iGoodCount >= 61) {
      m_iMaxRecBitRate = 50000;
      m_iGoodCount = 0;
    }
  } else {
    m_iGoodCount = 0;
  }
  return iState;
}

void ReceiverBitrateEstimator::updateWindowStatistical() {
  // Lost-packet sweep from the newest entry.
  const bool bSweepAll = m_lost.size() >= kSweepAll;
  for (auto it = m_lost.begin(); it != m_lost.end(); ++it) {
    const uint32_t uiAge = m_uiLastArrival - it->uiLastArrival;
    if (uiAge > kForgetLostAfterMs) {
      const size_t uiBefore = m_lost.size();
      m_lost.erase(it, m_lost.end());
      RBE_TRACE(kTraceWarning, "reduse lostMap size %d --> %d ", static_cast<int>(uiBefore),
                static_cast<int>(m_lost.size()));
      break;
    }
    if (it->ucReported != 0) {
      if (!bSweepAll) break;
      continue;
    }
    if (uiAge > kReportLostAfterMs) {
      it->ucReported = 1;
      RBE_TRACE(kTraceWarning, "lost packet list  SN:%u, time:%u !", it->usSeq, it->uiLastArrival);
    }
  }
  Shift(m_aiJitter);
  Shift(m_aiAvgDelay);
  Shift(m_aiReceived);
  Shift(m_aiLost);
  Shift(m_aullBits);
  Shift(m_aiDuration);
  m_aiAvgDelay[0] = m_iPacketCount != 0 ? static_cast<int>(m_llDelaySum / m_iPacketCount) : 0;
  m_aiReceived[0] = m_iPacketCount;
  m_aiLost[0] = m_iLostCount;
  m_aullBits[0] = m_ullBits;
  m_aiDuration[0] = m_iDuration;
  int iHi = -100000, iLo = 100000;
  for (int i = 0; i <= 5; ++i) {
    iHi = std::max(iHi, m_aiAvgDelay[i]);
    iLo = std::min(iLo, m_aiAvgDelay[i]);
  }
  m_aiJitter[0] = iHi - iLo;
  if (m_aiReceived[1] == 0) {
    for (int i = 1; i < kHistory; ++i) {
      m_aiJitter[i] = m_aiJitter[0];
      m_aiAvgDelay[i] = m_aiAvgDelay[0];
      m_aiReceived[i] = m_aiReceived[0];
      m_aiLost[i] = m_aiLost[0];
      m_aullBits[i] = m_aullBits[0];
      m_aiDuration[i] = m_aiDuration[0];
    }
  }
  int64_t llDur = 0, llLost = 0, llRecv = 0;
  uint64_t ullBits = 0;
  for (int i = 0; i < kHistory && llDur < 2000; ++i) {
    llDur += m_aiDuration[i];
    llLost += m_aiLost[i];
    llRecv += m_aiReceived[i];
    ullBits += m_aullBits[i];
  }
  const int64_t llRate = llDur > 0 ? static_cast<int64_t>(ullBits) / llDur : 0;
  m_iCurRecBitRate =
      static_cast<int>(std::min<int64_t>(std::max<int64_t>(llRate, kMinRate), INT32_MAX));
  m_iLostRatio = llLost + llRecv > 0 ? static_cast<int>(llLost * 100 / (llLost + llRecv)) : 0;
  if (m_iMaxRecBitRate < m_iCurRecBitRate)
    m_iMaxRecBitRate = static_cast<int>((int64_t{m_iMaxRecBitRate} + m_iCurRecBitRate) / 2);
  RBE_TRACE(kTraceWarning,
            "receive:%u, lost:%u, recbit:%llu, avedelay:%d, jitter:%d, timeInterval:%u, "
            "curRecBitRate:%u, maxRecBitRate_:%u",
            static_cast<unsigned>(m_aiReceived[0]), static_cast<unsigned>(m_aiLost[0]),
            static_cast<unsigned long long>(m_aullBits[0]), m_aiAvgDelay[0], m_aiJitter[0],
            static_cast<unsigned>(m_aiDuration[0]), static_cast<unsigned>(m_iCurRecBitRate),
            static_cast<unsigned>(m_iMaxRecBitRate));
}

void ReceiverBitrateEstimator::UpdateDelalyAndJetter() {
  m_iBaseDelay = MeanOf9thTo16th(m_aiAvgDelay);
  m_iBaseJitter = std::max(MeanOf9thTo16th(m_aiJitter), 40);
}

int ReceiverBitrateEstimator::estimatorByDelay() {
  UpdateDelalyAndJetter();
  int64_t llDur = 0, llSum = 0;
  int i = 0, iCount = 0;
  for (; i < kHistory && llDur <= 999; ++i, ++iCount) {
    llDur += m_aiDuration[i];
    llSum += m_aiAvgDelay[i];
  }
  const int iQ = iCount > 0 ? static_cast<int>(llSum / iCount) : 0;
  int iH = 0;
  if (i < kHistory) {
    int64_t llDur2 = 0, llSum2 = 0;
    int iCount2 = 0;
    for (; i < kHistory && llDur2 < 2000; ++i, ++iCount2) {
      llDur2 += m_aiDuration[i];
      llSum2 += m_aiAvgDelay[i];
    }
    iH = iCount2 > 0 ? static_cast<int>(llSum2 / iCount2) : 0;
  }
  RBE_TRACE(kTraceWarning, "avedelay:%d, minDelay:%d, minJitter:%d, tempDelayQ:%d, tempDelayH:%d",
            m_aiAvgDelay[0], m_iBaseDelay, m_iBaseJitter, iQ, iH);
  int iState = 0;
  const int iBase = m_iBaseDelay + m_iBaseJitter;
  const int *a = m_aiAvgDelay;
  if (a[0] > a[1] && iH + 40 < iQ && iBase < a[1]) {
    iState = a[0] > iBase + 500 ? 20 : (a[0] > iBase + 100 ? 10 : 5);
    int64_t llD = 0;
    uint64_t ullB = 0;
    for (int k = 0; k < kHistory && llD <= 999; ++k) {
      llD += m_aiDuration[k];
      ullB += m_aullBits[k];
    }
    if (llD > 0) m_iMaxRecBitRate = static_cast<int>(std::min<uint64_t>(ullB / llD, INT32_MAX));
    RBE_TRACE(kTraceWarning, "NET_REDUCE by delay rise , maxRecBitRate_:%d , netState:%d ",
              m_iMaxRecBitRate, iState);
  }
  if (a[0] + m_iBaseJitter < a[1] && a[1] + m_iBaseJitter < a[2] &&
      m_iBaseDelay + m_iBaseJitter + 250 < a[0]) {
    iState = 5;
    RBE_TRACE(kTraceWarning, "NET_REDUCE by delay decrease,  netState:5");
  }
  if (iState != 0 && static_cast<int64_t>(m_iMaxRecBitRate) > int64_t{m_iCurRecBitRate} * 3 / 2) {
    RBE_TRACE(kTraceWarning, "net block , maxRecBitRate_:%d, curRecBitRate_:%d , netState:%d ",
              m_iMaxRecBitRate, m_iCurRecBitRate, iState);
    iState = 0;
  }
  m_iMaxRecBitRate = std::max(m_iMaxRecBitRate, kMinRate);
  return iState;
}

int ReceiverBitrateEstimator::estimatorByLost() {
  int64_t llRecv = 0, llLost = 0, llDur = 0;
  uint64_t ullBits = 0;
  int i = 0;
  bool bEnded = false;
  for (; i < kHistory; ++i) {
    llRecv += m_aiReceived[i];
    llLost += m_aiLost[i];
    ullBits += m_aullBits[i];
    llDur += m_aiDuration[i];
    if (llDur > 1500 || (llLost + llRecv > 150 && llDur > 1000)) {
      bEnded = true;
      break;
    }
  }
  if (!bEnded || llDur == 0 || llRecv == 0) return 0;
  const int iLossQ = static_cast<int>(llLost * 100 / (llLost + llRecv));
  const int64_t llRateQ = static_cast<int64_t>(ullBits) / llDur;
  int64_t llRecvH = 0, llLostH = 0, llDurH = 0;
  uint64_t ullBitsH = 0;
  for (int k = i; k < kHistory; ++k) {
    llRecvH += m_aiReceived[k];
    llLostH += m_aiLost[k];
    ullBitsH += m_aullBits[k];
    llDurH += m_aiDuration[k];
    if (llDurH > 2500 || (llLostH + llRecvH > 200 && llDurH > 1500)) break;
  }
  if (llDurH == 0 || llRecvH == 0) return 0;
  const int iLossH = static_cast<int>(llLostH * 100 / (llLostH + llRecvH));
  const int64_t llRateH = static_cast<int64_t>(ullBitsH) / llDurH;
  int64_t r = 50;
  if (llRateQ > kMinRate && llRateH > kMinRate) r = llRateQ * 100 / llRateH - 100;
  const int c = iLossQ - iLossH;
  if (c >= -2 && c <= 2 && (r > 12 || r < -12)) {
    m_iMinLostRatio = iLossQ;
    if (static_cast<int64_t>(m_iMaxRecBitRate) <= int64_t{m_iCurRecBitRate} * 125 / 100) {
      RBE_TRACE(kTraceWarning, "NET_GOOD. bitChangeRatio:%d, lostChangeRatio:%d",
                static_cast<int>(r), c);
      return 0;
    }
    RBE_TRACE(kTraceWarning, "NET_RISE. bitChangeRatio:%d, lostChangeRatio:%d, maxRecBitRate_:%d",
              static_cast<int>(r), c, m_iMaxRecBitRate);
    return 1;
  }
  int iState = 0;
  if (iLossQ - m_iMinLostRatio > 8 || (m_iMinLostRatio == 0 && iLossQ > 4)) {
    iState = 5;
    RBE_TRACE(kTraceWarning, "NET_REDUCE. by minLostRatio_:%d,lostRatioQ:%d", m_iMinLostRatio,
              iLossQ);
  }
  if (c >= 6 && r >= -4 && r + c >= 6) {
    iState = 10;
    RBE_TRACE(kTraceWarning,
              "Reduce <= lostRatio ascend, recvBitRatio is not decrasing, maxRecBitRate_ = %d , "
              "netState = %d",
              m_iMaxRecBitRate, iState);
  } else if (c <= -11 && r >= 1) {
    iState = 10;
    RBE_TRACE(kTraceWarning,
              "Reduce <= lostRatio decrase, recvBitRatio is not ascending, maxRecBitRate_ = %d , "
              "netState = NET_REDUCE",
              m_iMaxRecBitRate);
  }
  int iBest = 0;
  int64_t llR = 0, llL = 0, llD = 0;
  for (int k = 1; k < kHistory; ++k) {
    llR += m_aiReceived[k];
    llL += m_aiLost[k];
    llD += m_aiDuration[k];
    if (llD > 2999 || (llR > 100 && llD > 1499)) {
      if (llL + llR > 0) iBest = std::max(iBest, static_cast<int>(llL * 100 / (llL + llR)));
      llR = llL = llD = 0;
    }
  }
  m_iMinLostRatio = iBest;
  return iState;
}

}  // namespace vxe_engine
