// The receiving half of one RTP/RTCP module: RFC 3550 receive statistics (fraction lost,
// cumulative loss, extended highest sequence number, interarrival jitter), byte and packet
// rates, the residual loss behind the extended report block, the delay trend and extended RTP
// feedback, the largest continuous loss and the packet-loss-rate counters.
//
// Threads: the receive thread drives UpdateStatistics; the module's process thread runs the
// periodic operations; application threads read statistics. The receive lock guards the receive
// state; each loss-rate counter has its own lock, taken inside the receive lock.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RECEIVER_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RECEIVER_H

#include <cstdint>
#include <memory>

#include "engine/transport/rtp_rtcp/bitrate.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

// What the receiver asks of the module that owns it.
class RTPReceiverOwner {
 public:
  virtual ~RTPReceiverOwner() = default;
  // The delay trend turned bad: a jitter report is wanted.
  virtual void ExtendRTPNextFrame(int iPending) = 0;
  // The minimum round-trip time to the remote SSRC in ms; negative when unknown.
  virtual int32_t MinRTT(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt) = 0;
};

// The after-recovery figures the video receiver keeps.
struct ReceiveAfterFecFigures {
  uint32_t frames = 0;
  uint32_t framesReceived = 0;
  uint32_t packets = 0;
  uint32_t packetsLost = 0;
};

// Counts the packets of a window of sequence numbers, wrap aware.
class StatsPktLostRate {
 public:
  explicit StatsPktLostRate(int iEnabled = 0);
  void EnableStatsPktLossRate(int iEnabled);
  // With iFull the window restarts from nothing; otherwise after the last packet.
  void ResetPktLossRate(int iFull);
  void StatsPktNum(uint16_t usSeq);
  // Percent lost; 0 when nothing was counted.
  float GetPktLossRate();
  uint32_t GetPktLossCnt();

 private:
  uint32_t ExpectedLocked() const;

  CriticalSectionLinux m_lock;  // guards the fields below
  uint16_t m_usMinSeqNum = 0;
  uint16_t m_usMaxSeqNum = 0;
  uint32_t m_uiCount = 0;
  uint32_t m_uiIsWrap = 0;
  int m_iEnabled = 0;
};

class RTPReceiver : private Bitrate {
 public:
  static constexpr int kHistory = 30;
  static constexpr int kSeqBuffer = 1024;

  RTPReceiver(int32_t iId, RTPReceiverOwner &owner);
  virtual ~RTPReceiver();
  RTPReceiver(const RTPReceiver &) = delete;
  RTPReceiver &operator=(const RTPReceiver &) = delete;

  void Init();

  // The packet entry: traced only.
  int32_t IncomingRTPPacket(const VxeRTPHeader *pHeader, const uint8_t *pPacket, uint16_t usLength);
  // One received packet's statistics (the header's sequence number and time stamp, its size).
  void UpdateStatistics(const VxeRTPHeader *pHeader, uint16_t usBytes, int iRetransmitted);
  void UpdateStatisticsAt(const VxeRTPHeader *pHeader, uint16_t usBytes, int iRetransmitted,
                          uint32_t uiNowMs, uint32_t uiNow90);
  bool InOrderPacket(uint16_t usSeq) const;
  int RetransmitOfOldPacket(uint16_t usSeq, uint32_t uiTimestamp);

  // Report-block statistics. -1 without a first packet, without a report when not resetting, or
  // without the missing output.
  int32_t Statistics(uint8_t *pFractionLost, uint32_t *pCumulativeLost, uint32_t *pExtendedMax,
                     uint32_t *pJitter, uint32_t *pMaxJitter, int iReset);
  int32_t Statistics(uint8_t *pFractionLost, uint32_t *pCumulativeLost, uint32_t *pExtendedMax,
                     uint32_t *pJitter, uint32_t *pMaxJitter, int32_t *pMissing, int iReset);
  int32_t StatisticsAt(uint8_t *pFractionLost, uint32_t *pCumulativeLost, uint32_t *pExtendedMax,
                       uint32_t *pJitter, uint32_t *pMaxJitter, int32_t *pMissing, int iReset,
                       uint32_t uiNowMs);
  int32_t StatisticsSeqNum(uint32_t *pExtendedMax);
  int32_t DataCounters(VieStatusType eType, uint32_t *pBitRate, uint32_t *pPacketRate);
  uint16_t PacketOHReceived();
  uint32_t PacketCountReceived();
  uint64_t ByteCountReceived();
  void ResetStatistics();
  void ResetDataCounters();
  // The receive bit-rate window's periodic step, under the receive lock.
  void ProcessBitrate();
  void CountReceivedBytes();
  void CountReceivedBytesAt(int64_t llNowMs);
  int32_t GetRTCPExtendBlockInfo(RTCPExtendedReportBlock *pBlock, int iFresh);
  uint8_t CalcResidualPacketLost();
  uint8_t CalcResidualFrameLost();

  // Remote identity.
  uint32_t SSRC();
  void SetRemoteSSRCForTest(uint32_t uiSsrc);
  int32_t SSRCFilter(uint32_t &uiSsrc);
  int32_t SetSSRCFilter(int iEnable, uint32_t uiSsrc);
  uint32_t TimeStamp();
  uint16_t SequenceNumber();
  int32_t EstimatedRemoteTimeStamp(uint32_t &uiTimestamp);
  void SetNACKStatus(int iMethod);
  int NACK();

  // Delay feedback.
  int32_t GetRTPExtendHeader(uint8_t &ucLossRate, uint16_t &usDelay, uint16_t &usAudio,
                             uint16_t &usVideo);
  int32_t GetLatestLossrate(uint8_t &ucLossRate);
  int32_t GetLatestLossrateAt(uint8_t &ucLossRate, int64_t llNowMs);
  int32_t GetJitterChangedValue(uint16_t &usDelay);
  int CalJitterChangedValue();
  int CalJitterChangedValueAt(int64_t llNowMs);
  static int CalJitterChangedValue(int iTrendFactor, int iTargetFactor);
  int GetJitterTrend_PID() const;
  int GetTargetJitterTrend_PID() const;
  uint16_t GetMinJitterValuePrevious30Second(int64_t llNowMs);
  void SetNetworkType(uint32_t uiType);
  void CalcContinuePacketLoss(uint16_t usSeq, int iFlush, uint16_t *pUnused);
  uint16_t MaxContinuousLoss();
  // The filtered delay history, newest first (tests and the network report).
  void SetDelayHistoryForTest(const int *piNewestFirst, int iCount);
  int JitterChangedValue();

  // Loss rate.
  void EnableStatsPktLossRate(int iEnabled);
  void EnableStatsPktLossRateNQ(int iEnabled);
  void ResetPktLossRate(int iFull);
  float GetPktLossRate();
  int32_t UpdateNetQualityReport(float &fLoss, uint32_t &uiJitter);

 protected:
  // Filled by the video receiver; no recovery figures without one.
  virtual void GetStatisticAfterFec(ReceiveAfterFecFigures &stOut) { stOut = {}; }
  virtual uint16_t getMaxlostnumInnerFrame(uint8_t) { return 0; }

 private:
  void DelayTrendUpdateLocked(uint32_t uiNow90, uint32_t uiTimestamp, bool &bExtend);
  void ResetStatisticsLocked();
  void ResetDataCountersLocked();
  uint8_t ResidualPacketLossLocked();
  uint8_t ResidualFrameLossLocked();

  const int32_t m_iId;
  RTPReceiverOwner &m_owner;

  mutable CriticalSectionLinux m_receiveLock;  // guards every field below
  uint32_t m_uiLastReceiveTimeMs = 0;
  bool m_bHaveFirst = false;  // a first packet was counted
  bool m_bReported = false;   // a report was made since the last reset
  uint16_t m_usCyclesAtReport = 0;
  uint32_t m_uiSsrc = 0;
  int m_iSsrcFilterOn = 0;
  uint32_t m_uiSsrcFilter = 0;
  int m_iNackMethod = 0;
  // RFC 3550 state
  uint32_t m_uiJitterQ4 = 0;
  uint32_t m_uiMaxJitterQ4 = 0;
  uint32_t m_uiCumulativeLost = 0;
  uint32_t m_uiLastReceiveRtp = 0;  // 90 kHz
  uint32_t m_uiLastTimestamp = 0;
  uint16_t m_usLastSequence = 0;
  uint16_t m_usReceivedSeqFirst = 0;
  uint16_t m_usReceivedSeqMax = 0;
  uint16_t m_usCycles = 0;
  ReceiveAfterFecFigures m_fec;
  // counters
  uint16_t m_usHeaderOverhead = 12;
  uint64_t m_ullReceivedBytes = 0;
  uint32_t m_uiRetransmitted = 0;
  uint32_t m_uiInOrder = 0;
  // rates
  uint32_t m_uiByteRate = 0, m_uiMaxByteRate = 0, m_uiMinByteRate = 0;
  uint64_t m_ullBytesAtCount = 0;
  int64_t m_llFirstPacketMs = 0;
  int64_t m_llLastCountMs = 0;
  uint32_t m_uiPacketRate = 0, m_uiMaxPacketRate = 0, m_uiMinPacketRate = 0;
  uint64_t m_ullPacketsAtCount = 0;
  int64_t m_llFirstToCountMs = 0;
  // last report
  uint8_t m_ucReportFractionLost = 0;
  uint32_t m_uiReportInOrder = 0;
  uint32_t m_uiReportRetransmitted = 0;
  uint16_t m_usReportSeqMax = 0;
  uint8_t m_ucReportValidFractionLost = 0;
  uint32_t m_uiReportCumulativeLost = 0;
  uint32_t m_uiReportExtendedMax = 0;
  uint32_t m_uiReportJitter = 0;
  int64_t m_llLastReceiveWallMs = 0;
  // extended report
  RTCPExtendedReportBlock m_cachedBlock = {};
  ReceiveAfterFecFigures m_fecAtReport;
  // continuous loss
  uint16_t m_ausSeqBuffer[kSeqBuffer] = {};
  uint16_t m_usSeqBufferUsed = 0;
  uint16_t m_usLastBatchSeq = 0;
  uint16_t m_usMaxContinuousLoss = 0;
  int m_iFirstBatch = 1;
  // latest loss
  int64_t m_llLastLossMs = 0;
  uint8_t m_ucLatestLoss = 0;
  uint16_t m_usLossSeqMax = 0;
  uint32_t m_uiLossInOrder = 0;
  uint32_t m_uiLossRetransmitted = 0;
  // delay trend
  uint32_t m_uiAnchorTime = 0;
  uint32_t m_uiAnchorTimestamp = 0;
  int m_iCloseFrames = 0;
  int m_aiHistory[kHistory] = {};
  int m_iFirstSample = 1;
  int m_iLastChangedValue = 0;
  // network
  int m_iIs3G = 0;
  uint16_t m_usMinDelayPrevious = 0;
  int64_t m_llWindowStartMs = 0;
  uint16_t m_usMinDelayCurrent = 0xFFFF;
  // session
  uint32_t m_uiTotalLossPkt = 0;
  uint32_t m_uiTotalExpPkt = 0;
  // loss-rate counters
  std::unique_ptr<StatsPktLostRate> m_lossRate;
  std::unique_ptr<StatsPktLostRate> m_netQuality;
  int m_iMaxDelaySinceReport = 0;
  int m_iNetQualityOn = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RECEIVER_H
