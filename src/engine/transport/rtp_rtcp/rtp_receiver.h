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
#include <map>
#include <memory>

#include "engine/transport/rtp_rtcp/bitrate.h"
#include "engine/transport/rtp_rtcp/chr_statistics.h"
#include "engine/transport/rtp_rtcp/packet_history.h"
#include "engine/transport/rtp_rtcp/rtp_receiver_video.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/in_flight_calls.h"

namespace vxe_engine {

// What the receiver asks of the module that owns it.
class RTPReceiverOwner {
 public:
  virtual ~RTPReceiverOwner() = default;
  // The delay trend turned bad: a jitter report is wanted.
  virtual void ExtendRTPNextFrame(int iPending) = 0;
  // The minimum round-trip time to the remote SSRC in ms; negative when unknown.
  virtual int32_t MinRTT(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt) = 0;
  // The module's TMMBR state for this channel; negative asks for the SSRC notifications.
  virtual int32_t GetTmmbrStatusByChennel() { return 0; }
  // The remote SSRC learnt from received RTP, given to the module's RTCP side.
  virtual int32_t SetRemoteSSRC(uint32_t) { return 0; }
  // The remote SSRC the module knows from elsewhere; iValid non-zero when it may be used.
  virtual int32_t GetRemoteSSRC(uint32_t &, int &) { return -1; }
};

// Remote-stream events of the RTP receiver.
class RtpFeedback {
 public:
  virtual void OnPacketTimeout(int32_t) {}
  virtual void OnIncomingSSRCChanged(int32_t, uint32_t) {}
  // iAdded 1 for a CSRC that appeared, 0 for one that went away.
  virtual void OnIncomingCSRCChanged(int32_t, uint32_t, int) {}
  virtual ~RtpFeedback() = default;
};

// Turns the NACK sending of a decode channel on or off.
class RtcpVideoCallback {
 public:
  virtual int32_t SetNackStatusCallback(int iEnable) = 0;
  virtual ~RtcpVideoCallback() = default;
};

// The video type and rate of a received payload type.
struct VideoPayload {
  uint32_t videoCodecType = 0;  // a kReceiveCodec value
  uint32_t maxRate = 0;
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

class RTPReceiver : public RTPReceiverVideo, private Bitrate {
 public:
  static constexpr int kHistory = 30;
  static constexpr int kSeqBuffer = 1024;

  RTPReceiver(int32_t iId, RTPReceiverOwner &owner, int32_t iChannelType = 0);
  ~RTPReceiver() override;
  RTPReceiver(const RTPReceiver &) = delete;
  RTPReceiver &operator=(const RTPReceiver &) = delete;

  void Init();

  // The packet entry: the SSRC filter, the SSRC, payload and CSRC checks, the statistics, then
  // the video receiver. -1 for a packet shorter than its header and padding or of a payload
  // type not registered; 0 otherwise (a filtered packet included).
  int32_t IncomingRTPPacket(const VxeRTPHeader *pHeader, const uint8_t *pPacket, uint16_t usLength);
  int32_t IncomingRTPPacketAt(const VxeRTPHeader *pHeader, const uint8_t *pPacket,
                              uint16_t usLength, uint32_t uiNowMs, uint32_t uiNow90);
  void CheckSSRCChanged(const VxeRTPHeader *pHeader, int8_t cFirstPayloadByte, int *piChanged);
  int32_t CheckPayloadChanged(const VxeRTPHeader *pHeader, int8_t cFirstPayloadByte, int &iIsRed,
                              VideoPayload &stVideo);
  void CheckCSRC(const VxeRTPHeader *pHeader);

  // Lifecycle.
  int32_t SetPacketTimeout(uint32_t uiTimeoutMs);
  void PacketTimeout();
  void PacketTimeoutAt(uint32_t uiNowMs);
  // 0 at start, 1 no packet within a second, 2 packets again.
  void ProcessDeadOrAlive(int iRtcpAlive, uint32_t uiNowMs);
  int DeadOrAliveState();
  int32_t SetSessionStarting(int iStarting);
  int32_t SetRtxMode(ReTransMissionMode eMode);

  // Callbacks; each pointer must outlive its registration.
  int32_t RegisterIncomingRTPCallback(RtpFeedback *pFeedback);
  int32_t RegisterIncomingDataCallback(RtpData *pData);
  int32_t CallbackOfReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                        const VxeRTPHeader *pHeader) override;
  // The data callback's NACK list, asked within the call tracking that a withdrawal waits on;
  // 0 when no callback is registered.
  int32_t DataCallbackNackList(uint16_t *pusList, uint16_t usSize);
  int32_t RegisterSetNackStatusCallback(RtcpVideoCallback *pCallback);
  int32_t DeregisterSetNackStatusCallback();
  int32_t SetNACKStatusCallback(int iEnable);

  // The payload registry.
  int32_t RegisterReceivePayload(const char *pszName, int8_t cPayloadType, uint32_t uiFrequency,
                                 uint8_t ucChannels, uint32_t uiRate);
  int32_t DeRegisterReceivePayload(int8_t cPayloadType);
  int RegisteredRecePT(int8_t cPayloadType);
  int32_t ReceivePayloadType(const char *pszName, uint32_t uiFrequency, uint8_t ucChannels,
                             int8_t *pcPayloadType, uint32_t uiRate);
  // pszName, when given, holds room for ModuleRTPUtility::kPayloadNameSize bytes.
  int32_t ReceivePayload(int8_t cPayloadType, char *pszName, uint32_t *puiFrequency,
                         uint8_t *pucChannels, uint32_t *puiRate);
  int32_t RemotePayload(char *pszName, int8_t *pcPayloadType, uint32_t *puiFrequency,
                        uint8_t *pucChannels);
  int32_t RemotePayloadType(uint8_t *pucPayloadType);
  int32_t PayloadTypeToPayload(uint8_t ucPayloadType,
                               ModuleRTPUtility::Payload &stPayload) override;
  int8_t REDPayloadType();
  int REDPayloadType(int8_t cPayloadType);
  uint32_t VideoCodecType();
  uint32_t MaxConfiguredBitrate();
  // puiList holds room for kRtpCsrcSize entries; the count.
  int32_t CSRCs(uint32_t *puiList);
  int32_t Energy(uint8_t *pucList);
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
  // The receive summary's receiver figures (received kbit/s over the session, loss over all
  // reports /255, 0 when nothing was expected), then the video part's; -1 for a zero interval,
  // nothing written.
  int32_t GetRecvSessionInfo(uint32_t uiIntervalMs, STRU_SESSION_RECV_INFO &stInfo);
  // The CHR record's receive figures: decode delays, received protection bytes; the FIR count
  // is left to the caller. 0.
  int32_t GetChrRcvRtpRtcpSpecialStatistics(VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS &stStats);
  int32_t DataCounters(VieStatusType eType, uint32_t *pBitRate, uint32_t *pPacketRate);
  uint16_t PacketOHReceived();
  uint32_t PacketCountReceived();
  uint64_t ByteCountReceived();
  void ResetStatistics();
  void ResetDataCounters();
  // The receive bit-rate window's periodic step, under the receive lock.
  void ProcessBitrate();
  // The receive meter's bit rate now and its last window's (bit/s), under the receive lock.
  uint32_t ReceivedBitrateNow() const;
  uint32_t ReceivedBitrateLast() const;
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

 private:
  void DelayTrendUpdateLocked(uint32_t uiNow90, uint32_t uiTimestamp, bool &bExtend);
  void ResetStatisticsLocked();
  void ResetDataCountersLocked();
  uint8_t ResidualPacketLossLocked();
  uint8_t ResidualFrameLossLocked();

  const int32_t m_iId;
  RTPReceiverOwner &m_owner;

  // The callbacks, called with no lock of this receiver held; a replacement returns once the
  // calls through the old one have ended.
  CallbackSlot<RtpFeedback> m_rtpFeedback;
  CallbackSlot<RtpData> m_dataCallback;
  CallbackSlot<RtcpVideoCallback> m_nackCallback;

  mutable CriticalSectionLinux m_receiveLock;  // guards every field below
  uint32_t m_uiLastReceiveTimeMs = 0;
  bool m_bHaveFirst = false;     // a first packet was counted
  bool m_bStatsStarted = false;  // the sequence statistics hold a first packet
  bool m_bReported = false;      // a report was made since the last reset
  uint16_t m_usCyclesAtReport = 0;
  uint32_t m_uiSsrc = 0;
  int m_iSsrcFilterOn = 0;
  uint32_t m_uiSsrcFilter = 0;
  int m_iNackMethod = 0;
  // payloads
  int8_t m_cLastReceivedPayloadType = -1;
  int8_t m_cReportedPayloadType = -1;
  int8_t m_cRedPayloadType = -1;
  VideoPayload m_videoPayload;
  uint32_t m_uiPacketTimeoutMs = 0;
  std::map<int8_t, ModuleRTPUtility::Payload> m_payloads;
  // remote identity
  uint8_t m_ucCsrcCount = 0;
  uint32_t m_auiCsrcs[kRtpCsrcSize] = {};
  uint8_t m_ucEnergyCount = 0;
  uint8_t m_aucEnergy[kRtpCsrcSize] = {};
  int m_iSsrcMismatch = 0;
  int m_iDeadOrAlive = 0;
  ReTransMissionMode m_eRtxMode = kRtxOff;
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
