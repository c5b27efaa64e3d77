// The network state learnt from received RTP: windows of arrival delay, loss and receive rate
// give a state code (0 good, 1 rise, 5, 10 and 20 reduce by that many percent) with the lost
// ratio and the current and maximum receive rates (kbit/s) that the module reports back to the
// sender in its net-state APP report.
//
// Threads: none of its own; the module feeds and queries it under one module lock.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RECEIVER_BITRATE_ESTIMATOR_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RECEIVER_BITRATE_ESTIMATOR_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "engine/transport/utility/rtp_utility.h"

namespace vxe_engine {

class ReceiverBitrateEstimator {
 public:
  static constexpr int kHistory = 25;
  // Missing sequence numbers remembered at most (the oldest go first).
  static constexpr size_t kMaxLostEntries = 4096;

  explicit ReceiverBitrateEstimator(int iId);
  void incomingPacket(uint32_t uiArrivalMs, uint16_t usLength, const VxeRTPHeader &header);
  int hasNewState(uint32_t uiNowMs);
  void getCurrentNetState(int &iState, int &iLostRatio, int &iCurRecBitRate, int &iMaxRecBitRate);
  void initialEstimator();
  void resetWindow();
  static int getTimeInterval(uint32_t a, uint32_t b) { return static_cast<int>(a - b); }
  static int getSNInterval(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b); }
  size_t LostEntries() const { return m_lost.size(); }

 private:
  struct LostEntry {
    uint16_t usSeq;
    uint16_t usLastSeq;
    uint32_t uiLastArrival;
    uint8_t ucReported;
  };
  int estimator();
  void updateWindowStatistical();
  void UpdateDelalyAndJetter();
  int estimatorByDelay();
  int estimatorByLost();

  uint32_t m_uiLastArrival = 0;
  uint32_t m_uiLastTimestamp = 0;
  uint16_t m_usLastSeq = 0;
  int m_iAccumulatedDelay = 0;
  int m_iAbnormalCount = 0;
  int m_iBaseDelay = 0;
  int m_iBaseJitter = 40;
  int m_iMinLostRatio = 0;
  int m_iMaxRecBitRate = 50000;
  int m_iCurRecBitRate = 16;
  int m_iLostRatio = 0;
  uint32_t m_uiStateTime = 0;
  // window
  int m_iFrameCount = 0;
  int m_iPacketCount = 0;
  int m_iLostCount = 0;
  int m_iMinDelay = 100000;
  int m_iMaxDelay = -100000;
  int64_t m_llDelaySum = 0;
  uint64_t m_ullBits = 0;
  int m_iDuration = 0;
  // window histories, entry 0 the newest
  int m_aiJitter[kHistory] = {};
  int m_aiAvgDelay[kHistory] = {};
  int m_aiReceived[kHistory] = {};
  int m_aiLost[kHistory] = {};
  uint64_t m_aullBits[kHistory] = {};
  int m_aiDuration[kHistory] = {};
  int m_iGoodCount = 0;
  uint8_t m_ucAbnormal = 0;
  std::deque<LostEntry> m_lost;  // newest first
  const int m_iId;
  int m_iLargestGap = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RECEIVER_BITRATE_ESTIMATOR_H
