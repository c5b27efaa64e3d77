// The send bit rate learnt from the receiver's own net-state APP reports (state code, lost rate,
// current and maximum receive rate): congestion codes 5, 10 and 20 reduce by that many percent,
// code 1 hastens a rise, every other code lets the rate rise by the normal steps. Rates in
// kbit/s, lost rates in percent.
//
// Threads: the module's APP report handling, its range setters and its bandwidth query; one lock
// guards the estimator.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SENDER_BITRATE_ESTIMATOR_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SENDER_BITRATE_ESTIMATOR_H

#include <cstdint>

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

class SenderBitrateEstimator {
 public:
  static constexpr int kListSize = 15;
  static constexpr int kCeilings = 3;

  explicit SenderBitrateEstimator(int iId);
  ~SenderBitrateEstimator();
  SenderBitrateEstimator(const SenderBitrateEstimator &) = delete;
  SenderBitrateEstimator &operator=(const SenderBitrateEstimator &) = delete;

  void SetSendBitrate(int iCur, int iMin, int iMax);
  void SetSendBitrate(int iCur);
  void reciveNetState(int iState, int iLostRate, int iCurRecBitrate, int iMaxRecBitrate);
  // True while any live estimator has received a report.
  static bool isUsed();
  int getCurBitrate();
  void setNetType(int iType);
  void updateCeilingList(int iLostRate, int iRate);
  void updateCeilingListAt(int iLostRate, int iRate, int64_t llNowMs);
  void ceilingMaxBitrate_WIFI(int iState);
  int updateMaxRecBitrate();
  bool isInCeiling();
  int CeilingMaxBitrate();
  int NetType();

 private:
  void ReduceLocked(int iState, int iRec, int iRecMax);
  // False when the rate must not rise (the clamp is then skipped too).
  bool RiseLocked(int iState, int iLostRate, int iRec, int iRecMax);
  void Ceiling3GLocked(int iState);
  bool InCeilingLocked() const;

  const int m_iId;
  CriticalSectionLinux m_lock;  // guards every field below
  int m_aiNetState[kListSize] = {};
  int m_aiLostRate[kListSize] = {};
  int m_aiNetBitrate[kListSize] = {};
  int m_iMinLostRate = 0;
  int m_iLatestLostRate = 0;
  int m_iAverageLostRate = 0;
  int64_t m_llCeilingListMs = 0;
  int m_iRiseCount = 2;
  int m_iCurBitrate = 32;
  int m_iMinBitrate = 32;
  int m_iMaxBitrate = 50000;
  int m_iCeilingMaxBitrate = 50000;
  int m_iCeilingMaxBitrateCount = 0;
  int m_aiCeiling[kCeilings] = {50000, 50000, 50000};
  int m_aiCeilingFlag[kCeilings] = {};
  int m_iNetType = 0;
  int m_iDontChangeCount = 0;
  bool m_bUsed = false;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_SENDER_BITRATE_ESTIMATOR_H
