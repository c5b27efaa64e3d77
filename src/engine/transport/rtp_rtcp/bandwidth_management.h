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

  // Auxiliary operations: figures and checks over the state and histories that no estimate step
  // uses. Each takes the lock.
  static constexpr uint32_t kReferenceRate = 2500000;  // GetMaxBwAtMinLoss's ceiling, bit/s
  static constexpr uint16_t kRttBoundMs = 500;         // CanUpEstimate's round-trip bound
  // Upper limit in kbit/s (at most 65,535): 0, or -1 with kbps untouched when none is set.
  int MaxConfiguredBitrate(uint16_t &usKbps);
  uint16_t GetEstimateKbitMin();     // the last TMMBR minimum, kbit/s
  uint16_t GetMaxEstimateKbit();     // the last TMMBR maximum, kbit/s
  uint8_t GetAverageLossLongtime();  // mean of the five newest filtered losses
  // Residual packet or frame loss per extended report since the last estimate, rounded; 0
  // without reports.
  uint8_t GetAverageResidulPacketLoss();
  uint8_t GetAverageResidulFrametLoss();
  uint16_t GetMaxContinueLossNumber();
  void GetMaxContinueLossNumberInMultiFrame(uint16_t &usIn2Frames, uint16_t &usIn3Frames);
  // Clears both report counts, the residual sums and the loss maxima.
  void ResetRTPRRReportInternal();
  // The average-send update of an extended report, without a history entry.
  void UpdateAvgSendBitrate(uint32_t uiSendBitrate);
  int SetSessionStarting(int iStarting);
  // TCP-friendly rate (RFC 3448 3.1, b = 1, t_RTO = 4R) in bit/s for packets of sPacketBytes,
  // iRttMs and a 0..255 loss (both below 2 counted as 1); 0xFFFFFFFF for sPacketBytes <= 0.
  uint32_t CalcTFRCbps(int16_t sPacketBytes, int iRttMs, int iLoss);
  // The earlier improve check: the rate it would choose at llNow (the current rate is kept).
  uint32_t UpdateBitrateByReportOfRTCP(int64_t llNow);
  // False when uiB lies more than 100,000 above uiA, or when the round trip (usRtt at or above
  // the bound + 10) is not rising clearly; else true.
  bool CanUpEstimate(uint16_t usRtt, uint32_t uiA, uint32_t uiB);
  // 4 rising fast, 3 rising, 2 otherwise; from the three newest round-trip samples.
  int RttChangeTrend();
  // False when one of the four (eight) previous estimates lies more than 10,000 (20,000) below
  // the newest.
  bool CanUpEstimate();
  // True when, walking back from the newest entry over iCount entries of the estimated-rate (or
  // average-send) history while they do not fall, one exceeds the newest by more than uiStep.
  bool EstimateBwDecrease(int iCount, uint32_t uiStep);
  bool AvgSentDecrease(int iCount, uint32_t uiStep);
  // Index in pTimes[iLow..iHigh] (ascending) nearest llTime; -1 for a null array or empty range.
  static int FindMostClose(const int64_t *pTimes, int iLow, int iHigh, int64_t llTime);
  // Pearson correlation over the iCount newest entries (at most the history) of the estimated
  // rates with the round-trip samples, or of the average send rates with the filtered losses;
  // 0 for no entries or a zero deviation.
  double CalcCorrelOfRTTandBw(int iCount);
  double CalcCorrelOfLossandBw(int iCount);
  // Population standard deviation of iCount values, truncated; 0 for none.
  static uint32_t StdEv(const uint32_t *puiValues, int iCount);
  // The highest rate the history shows at the lowest loss (see the definition).
  uint32_t GetMaxBwAtMinLoss();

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

  // Kept for the auxiliary operations only.
  uint16_t m_ausRttSample[kHistory] = {};  // round-trip samples, newest first
  uint32_t m_auiAvgSend[kHistory] = {};    // average send rates, newest first
  int64_t m_allReportTime[kHistory] = {};  // receiver report times, newest first
  uint8_t m_ucQuietToggle = 0;             // every second quiet improve check raises
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BANDWIDTH_MANAGEMENT_H
