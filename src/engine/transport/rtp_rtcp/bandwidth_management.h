// Send-side estimate of the bandwidth one video stream may use, fed by receiver feedback:
// receiver reports (sequence numbers, losses, round trip, jitter), the receiver's extended
// report information, APP jitter reports and TMMBR limits. Each estimate step turns what was
// gathered since the last one into a new target bit rate plus the loss and round-trip figures
// handed to the encoder side.
//
// Units: bit rates in bit/s, times in engine-clock milliseconds, losses as 0..255 fractions.
// Threads: the process thread, the RTCP receive path and application threads; one recursive
// lock guards the state (UpdateAPPEtendRRAndSendBitrate takes it too).
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H

#include <cstdint>
#include <cstring>

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

struct STRU_ExtendRRBlockInfo {
  int iPresent = 0;
  uint8_t ucResidualPacketLoss = 0;
  uint16_t usMaxContinuousLoss = 0;
  uint8_t ucResidualFrameLoss = 0;
  uint32_t uiRemoteReceiveBitrate = 0;
};

class BandwidthManagement {
 public:
  static constexpr int kHistory = 60;
  static constexpr uint32_t kDefaultLowerLimit = 32000;
  static constexpr uint32_t kDefaultUpperLimit = 2500000;

  explicit BandwidthManagement(int iId);
  ~BandwidthManagement() = default;
  BandwidthManagement(const BandwidthManagement &) = delete;
  BandwidthManagement &operator=(const BandwidthManagement &) = delete;

  void EnableBandWidth(int iEnable);
  int SetStartBitrate(uint32_t uiKbps);
  int SetSendBitrate(uint32_t uiStartKbps, uint16_t usMinKbps, uint16_t usMaxKbps);
  void SetNetworkType(uint32_t uiType);

  // 0 evaluated, -1 sequence number not advancing, -2 accumulated for a later report.
  int UpdatePacketLoss(uint32_t uiHighestSeq, uint32_t uiCumulativeLost, uint8_t ucFractionLost,
                       uint16_t usRtt, uint16_t usReserved, uint16_t usSingleDelay,
                       uint32_t uiSendBitrate, uint32_t uiJitter, STRU_ExtendRRBlockInfo stExt,
                       int iSsrcChanged);
  int UpdateAPPEtendRRAndSendBitrate(uint32_t uiSendBitrate, uint8_t ucResidualPacketLoss,
                                     uint16_t usMaxContinuousLoss, uint16_t usLostIn2Frames,
                                     uint16_t usLostIn3Frames, uint8_t ucResidualFrameLoss,
                                     uint32_t uiRemoteReceiveBitrate);
  int UpdateRTPExtendInfo(uint8_t ucLoss, uint16_t usJitter, uint16_t usAudioBandwidth,
                          uint16_t usVideoBandwidth, uint32_t &uiBitrate);
  int UpdateBandwidthEstimate(uint16_t usMinKbps, uint16_t usMaxKbps, uint32_t &uiBitrate,
                              uint8_t &ucFractionLost, uint16_t &usRtt);
  // 0 estimated (outputs untouched when a short first interval is held back), -1 disabled,
  // -2 too soon after the last estimate; bitrate is the current rate for -1 and -2.
  int ProcessBWEstimate(uint32_t &uiBitrate, uint8_t &ucFractionLost, uint16_t &usRtt,
                        uint8_t &ucResidualPacketLoss, uint16_t &usMaxContinuousLoss,
                        uint16_t &usLostIn2Frames, uint16_t &usLostIn3Frames,
                        uint8_t &ucResidualFrameLoss);

  uint16_t GetAppReportTimes();
  uint16_t GetRTCPRRReportTimes();
  uint16_t GetRtcpExtendRRInfoTimes();
  uint32_t AvailableBandwidth();
  int GetLossAndRtt(uint16_t &usRtt, uint8_t &ucLoss);
  // The owner re-arms the jitter reaction once it applied a new estimate.
  void AllowJitterReaction();

 private:
  enum RateState : uint32_t { kIncreasing = 0, kHolding = 1, kDecreasing = 2 };
  enum Decision { kDecIncrease, kDecHold, kDecDecrease, kDecImprove };

  // Newest entry first: entries 0..58 move one place and the oldest is dropped.
  template <class T>
  static void Push(T (&aHistory)[kHistory], T value) {
    std::memmove(&aHistory[1], &aHistory[0], sizeof(T) * (kHistory - 1));
    aHistory[0] = value;
  }

  int64_t NowMs() const;
  int SetStartBitrateLocked(uint32_t uiKbps);
  int UpdateRTCPRRInfo(uint32_t uiHighestSeq, uint32_t uiCumulativeLost, uint8_t ucFractionLost,
                       uint16_t usRtt, uint16_t usSingleDelay, uint32_t uiJitter, int iSsrcChanged,
                       int64_t llNow);
  void UpdateBitrateByJitter(uint32_t &uiRate);
  void ResetRTPextendInfo();
  void UpdateBWEHistoryInfo(uint32_t uiNewRate);
  void RecordRtcpPacketLoss(uint8_t ucLoss, int64_t llNow);
  uint32_t ShapeSimple(int64_t llNow);
  uint32_t UpdateBitrateByRTCPLossAndRtt(int64_t llNow);
  void UpdateBwCeiling(uint32_t &uiRate, int64_t llNow);
  void CheckNewBitrate(uint32_t &uiRate);
  bool CanIncrease(int64_t llNow);
  bool CanDecrease(int64_t llNow) const;
  bool IsSendBitrateFollowEstimate();
  uint8_t GetMinLossrate255();
  bool IsRapidDecrease(int iStart, int &iEnd);
  bool IsRapidIncrease(int iStart, int &iEnd);
  void ClearExceedState();
  void ClearStopUpwardState();
  void ResetPerEstimateCounts();
  uint8_t MeanFiltered(int iCount) const;

  const int m_iId;
  CriticalSectionLinux m_lock;  // recursive; guards every field below

  uint8_t m_ucImproveCheckCount = 0;
  int64_t m_llImproveCheckTime = 0;

  uint32_t m_uiLatestSeq = 0;
  uint32_t m_uiLatestCumLost = 0;
  uint32_t m_uiSeqAtEstimate = 0;
  uint32_t m_uiCumLostAtEstimate = 0;
  int m_iFullLoss = 0;
  // 64-bit: a flood of reports inside the 300 ms gate must not overflow the sums.
  int64_t m_llWeightedLossSum = 0;
  int64_t m_llPacketSum = 0;

  uint32_t m_uiBitrate = 0;
  uint32_t m_uiLowerLimit = kDefaultLowerLimit;
  uint32_t m_uiUpperLimit = kDefaultUpperLimit;
  int m_iEnabled = 1;
  uint32_t m_uiTmmbrMin = 0;
  uint32_t m_uiTmmbrMax = 0;
  uint16_t m_usRRCount = 0;
  uint16_t m_usExtCount = 0;

  uint8_t m_ucAvgLoss = 60;
  uint8_t m_ucLeastLossWindow = 255;
  uint8_t m_ucLeastLossLastWindow = 255;
  int64_t m_llWindowStart = 0;
  uint8_t m_ucConstantLoss = 0;
  uint8_t m_ucLatestLoss = 0;
  uint16_t m_usLatestRtt = 0;
  uint16_t m_usSmoothedRtt = 0;

  int m_iExtSeen = 0;
  uint32_t m_uiAvgSend = 0;
  uint32_t m_uiAvgRemoteRecv = 0;
  uint32_t m_uiRecvReportCount = 0;
  uint32_t m_uiRecvSum = 0;
  int64_t m_llLastRRTime = 0;
  uint16_t m_usResiPacketLossSum = 0;
  uint16_t m_usResiFrameLossSum = 0;
  uint16_t m_usMaxLossRun = 0;
  uint16_t m_usMaxLostIn2 = 0;
  uint16_t m_usMaxLostIn3 = 0;
  int64_t m_llLastIncrease = 0;
  int64_t m_llLastDecrease = 0;

  uint32_t m_auiSend[kHistory] = {};
  uint32_t m_auiRemoteRecv[kHistory] = {};
  uint8_t m_aucRawLoss[kHistory];
  uint8_t m_aucFilteredLoss[kHistory];
  int16_t m_asRtt[kHistory] = {};
  uint32_t m_auiEstimate[kHistory] = {};
  uint32_t m_auiDirection[kHistory];

  uint16_t m_usAppCount = 0;
  uint16_t m_usJitter = 0;
  int m_iJitterReaction = 1;
  int64_t m_llLastAppTime = 0;

  uint32_t m_uiPrevCeilingCandidate = 0;
  uint32_t m_uiWirelessLimit = 6000000;
  int64_t m_llStopUpwardStart = 0;
  uint32_t m_uiStopUpwardCount = 1;
  int m_iStopUpward = 0;
  uint32_t m_uiLastState = kHolding;
  int m_iDecreaseCount = 0;
  int m_iIncreaseCount = 0;
  uint8_t m_ucExceedCheckCounter = 0;
  int m_iExceed = 0;
  uint8_t m_ucAttemptCount = 0;
  uint32_t m_uiAttemptBitrate = 0;
  uint32_t m_uiCeiling = 6000000;
  int64_t m_llLastEstimate = 0;
  int m_i3G = 0;
  int m_iCheckNext = 0;
  uint16_t m_usLastJitter = 0xFFFF;
  int m_iQuickUpward = 1;
  int m_iQuickDoubleCheck = 0;
  int64_t m_llQuickUpwardStart = 0;
  uint32_t m_uiQuickUpwardStep = 60000;
  uint32_t m_uiTotalLost = 0;
  uint32_t m_uiTotalExpected = 0;
  uint16_t m_usHold = 0;
  uint16_t m_usStartupCount = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H
