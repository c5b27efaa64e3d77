// The receive half of a module's RTCP: walks each compound packet with the RTCP parser, keeps
// per-sender state (sender reports, report blocks and round-trip times, CNAMEs, TMMBR and TMMBN
// sets, FIR bookkeeping, BYE), gathers what the packet carried in an RTCPPacketInformation and
// then hands the feedback to the module and to the registered callbacks.
//
// Threads: the module's receive path and its process thread. The receiver lock guards all state
// and is released only around the module's send-time query; callbacks run after the walk
// without it, the feedback lock held while a callback object runs.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_RECEIVER_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_RECEIVER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/transport/rtp_rtcp/rtcp_utility.h"
#include "engine/transport/rtp_rtcp/rtp_receiver.h"
#include "engine/transport/rtp_rtcp/rtp_receiver_video.h"
#include "engine/transport/rtp_rtcp/tmmbr_help.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

using RTCPVoIPMetric = RTCPUtility::RTCPPacketXRVOIPMetricItem;

namespace RTCPHelp {

constexpr int kMaxNackItems = 256;

// What one compound packet carried.
class RTCPPacketInformation {
 public:
  void ResetRTCPPacketInformation();
  void ResetNACKPacketIdArray();
  void AddNACKPacket(uint16_t usSeq);
  // Appends APP data; a total above 65535 bytes is refused (traced) and the data kept as it was.
  void AddApplicationData(const uint8_t *pData, uint16_t usLength);
  void AddVoIPMetric(const RTCPVoIPMetric &stMetric);
  void AddReportInfo(uint8_t ucFractionLost, uint16_t usRtt, uint16_t usAvgRtt,
                     uint16_t usDelayVariation, uint32_t uiExtendedHighSeq, uint32_t uiJitter,
                     uint32_t uiCumulativeLost);
  void AddExtendedReportInfo(uint8_t ucResidualLoss, uint16_t usMaxContinuousLoss,
                             uint16_t usReceiveBitrate, uint8_t ucResidualFrameLoss);

  uint32_t rtcpPacketTypeFlags = 0;
  uint32_t remoteSSRC = 0;
  std::vector<uint16_t> nackSequenceNumbers;  // at most 256
  uint8_t applicationSubType = 0;
  uint32_t applicationName = 0;
  std::vector<uint8_t> applicationData;
  int32_t reportBlock = 0;
  uint8_t fractionLost = 0;
  int32_t extendedReportBlock = 0;
  uint8_t residualLoss = 0;
  uint16_t maxContinuousLoss = 0;
  uint16_t receiveBitrate = 0;
  uint8_t residualFrameLoss = 0;
  uint16_t avgRtt = 0;
  uint16_t delayVariation = 0;
  uint16_t rtt = 0;
  uint32_t extendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t cumulativeLost = 0;
  uint8_t sliPictureId = 0;
  uint64_t rpsiPictureId = 0;
  std::unique_ptr<RTCPVoIPMetric> VoIPMetric;
};

struct RTCPReportBlockInformation {
  RTCPReportBlock remoteReceiveBlock;
  uint32_t remoteMaxJitter = 0;
  uint16_t RTT = 0, minRTT = 0, maxRTT = 0, avgRTT = 0;
  uint32_t numAverageCalcs = 0;
  uint16_t delayVariation = 0;
  int32_t minOneWayDelay = 0x7FFFFFFF;
};

struct RTCPExtendedReportBlockInformation {
  RTCPExtendedReportBlock block = {};
};

// Per remote sender.
class RTCPReceiveInformation {
 public:
  void VerifyAndAllocateTMMBRSet(uint32_t uiCount);
  void InsertTMMBRItem(uint32_t uiSenderSsrc, uint32_t uiBitrate, uint32_t uiOverhead,
                       uint32_t uiNowMs);
  int32_t GetTMMBRSet(uint32_t uiSourceIdx, uint32_t uiTargetIdx, TMMBRSet *pCandidates,
                      uint32_t uiNowMs);
  void VerifyAndAllocateBoundingSet(uint32_t uiCount) {
    TmmbnBoundingSet.VerifyAndAllocateSet(uiCount);
  }

  uint32_t lastTimeReceived = 0;
  uint32_t lastFIRSequenceNumber = 0xFFFFFFFFu;
  uint32_t lastFIRRequest = 0;
  TMMBRSet TmmbnBoundingSet;
  TMMBRSet TmmbrSet;
  int32_t readyForDelete = 0;
  uint32_t lastH261FirTime = 0;
  std::vector<uint32_t> tmmbrSetTimeouts;
};

}  // namespace RTCPHelp

// What the RTCP receiver asks of and tells the module.
class RTCPReceiverOwner {
 public:
  virtual ~RTCPReceiverOwner() = default;
  // The local send time (ms) of the sender report with this NTP middle word; 0 when unknown.
  virtual uint32_t SendTimeOfSendReport(uint32_t uiLastSr) = 0;
  virtual void OnPacketLossStatisticsUpdate(uint8_t ucFractionLost, int32_t iExtended,
                                            uint8_t ucResidualLoss, uint16_t usMaxContinuousLoss,
                                            uint16_t usReceiveBitrate, uint8_t ucResidualFrameLoss,
                                            uint16_t usRtt, uint16_t usAvgRtt,
                                            uint16_t usDelayVariation, uint16_t usExtendedMax,
                                            uint32_t uiCumulativeLost, uint32_t uiJitter,
                                            int32_t iChannelId) = 0;
  virtual void EnableFeedbackReceivedBitrateBYAPP(int iEnable) = 0;
  virtual void OnReceivedNTP() = 0;
  virtual void OnRequestSendReport() = 0;
  virtual void OnReceivedNACK(uint16_t usCount, const uint16_t *pusSeqs) = 0;
  virtual void OnReceivedTMMBR() = 0;
  virtual void OnReceivedIntraFrameRequest(uint8_t ucValue) = 0;
  virtual void OnReceivedSliceLossIndication(uint8_t ucPictureId) = 0;
  virtual void OnReceivedReferencePictureSelectionIndication(uint64_t ullPictureId) = 0;
  virtual void OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                                   const uint8_t *pData) = 0;
};

class RtcpFeedback {
 public:
  virtual void OnApplicationDataReceived(int32_t, uint8_t, uint32_t, uint16_t, const uint8_t *) {}
  virtual void OnXRVoIPMetricReceived(int32_t, const RTCPVoIPMetric *, const char *) {}
  virtual void OnRTCPPacketTimeout(int32_t) {}
  virtual void OnTMMBRReceived(int32_t, uint16_t) {}
  virtual void OnSLIReceived(int32_t, uint8_t) {}
  virtual void OnRPSIReceived(int32_t, uint64_t) {}
  virtual void OnSendReportReceived(int32_t, uint32_t) {}
  virtual void OnReceiveReportReceived(int32_t, uint32_t) {}
  virtual ~RtcpFeedback() = default;
};

class IDRReqReceive {
 public:
  virtual void IDRRequestRec() = 0;
  virtual ~IDRReqReceive() = default;
};

class RTCPReceiver {
 public:
  static constexpr uint32_t kTmmbrTimeoutMs = 25000;
  static constexpr uint32_t kMinFirIntervalMs = 18;
  // Remote senders (and CNAMEs) kept at most; a flood of new SSRCs beyond it is ignored until
  // senders silent for kTmmbrTimeoutMs are dropped (by the timer pass, or when a new one arrives
  // at a full table).
  static constexpr size_t kMaxRemoteSources = 1024;

  RTCPReceiver(int32_t iId, RTCPReceiverOwner &owner);
  virtual ~RTCPReceiver();
  RTCPReceiver(const RTCPReceiver &) = delete;
  RTCPReceiver &operator=(const RTCPReceiver &) = delete;

  RTCPMethod Status();
  int32_t SetRTCPStatus(RTCPMethod eMethod);
  void SetSSRC(uint32_t uiSsrc);
  int32_t SetRemoteSSRC(uint32_t uiSsrc);
  uint32_t GetRemoteSSRC() const { return m_uiRemoteSsrc.load(); }
  int32_t RegisterIncomingRTCPCallback(RtcpFeedback *pFeedback);
  int32_t RegisterIncomingVideoCallback(RtpVideoFeedback *pFeedback);
  int32_t RegisterIDRRequestRec(IDRReqReceive &receiver);
  int32_t DeregisterIDRRequestRec();
  int32_t SetIsReceivingRtcp(int iReceiving);
  uint32_t LastReceived();
  int32_t SetPacketTimeout(uint32_t uiTimeoutMs);
  void PacketTimeout();
  void PacketTimeoutAt(uint32_t uiNowMs);

  int32_t IncomingRTCPPacket(RTCPHelp::RTCPPacketInformation &info,
                             RTCPUtility::RTCPParserV2 *pParser);
  // The walk at a given wall time (ms) and local NTP time.
  int32_t IncomingRTCPPacketAt(RTCPHelp::RTCPPacketInformation &info,
                               RTCPUtility::RTCPParserV2 *pParser, uint32_t uiNowMs,
                               uint32_t uiNtpSec, uint32_t uiNtpFrac);
  void TriggerCallbacksFromRTCPPacket(RTCPHelp::RTCPPacketInformation &info, int32_t iChannelId);

  int32_t RTT(uint32_t uiRemoteSsrc, uint16_t *pRtt, uint16_t *pAvg, uint16_t *pMin,
              uint16_t *pMax);
  int32_t ResetRTT(uint32_t uiRemoteSsrc);
  int32_t StatisticsReceived(uint32_t uiRemoteSsrc, RTCPReportBlock *pBlock,
                             RTCPExtendedReportBlock *pExtended);
  int32_t SenderInfoReceived(RTCPSenderInfo *pInfo);
  int32_t NTP(uint32_t *pNtpSec, uint32_t *pNtpFrac, uint32_t *pArrivalSec, uint32_t *pArrivalFrac);
  virtual void GetNtpInfo(uint32_t &uiNtpSec, uint32_t &uiNtpFrac, uint32_t &uiRtp);
  int32_t CNAME(uint32_t uiRemoteSsrc, char *pszOut);
  uint8_t GetFractionLostInReport();
  int32_t TMMBRReceived(uint32_t uiSize, uint32_t uiAccumulated, TMMBRSet *pCandidates);
  int32_t TMMBRReceivedAt(uint32_t uiSize, uint32_t uiAccumulated, TMMBRSet *pCandidates,
                          uint32_t uiNowMs);
  int32_t BoundingSet(int &iOwner, TMMBRSet *&pOut);
  bool UpdateRTCPReceiveInformationTimers();
  bool UpdateRTCPReceiveInformationTimersAt(uint32_t uiNowMs);

  void OnReceivedIntraFrameRequest(uint8_t ucValue);
  void OnReceivedSliceLossIndication(uint8_t ucPictureId);
  void OnReceivedReferencePictureSelectionIndication(uint64_t ullPictureId);
  void UpdateBandwidthEstimate(uint16_t usKbit);
  int GetIsReceiveFIR() const { return m_iFirReceived.load(); }
  int GetIsReceiveFIRH261() const { return m_iH261FirReceived.load(); }
  int GetIsReceivePLI() const { return m_iPliReceived.load(); }
  uint32_t GetRcvFirRequestCount() const { return m_uiFirRequests.load(); }

 private:
  using ReceiveInfoMap = std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPReceiveInformation>>;

  struct Walk {
    RTCPHelp::RTCPPacketInformation &info;
    RTCPUtility::RTCPParserV2 &parser;
    uint32_t uiNowMs;
    uint32_t uiNtpSec, uiNtpFrac;
  };
  void HandleSenderReceiverReport(Walk &w);
  void HandleReportBlock(Walk &w, const RTCPUtility::RTCPPacketReportBlockItem &item,
                         uint32_t uiSender, uint8_t ucBlocks);
  void HandleExtendedReportBlock(Walk &w,
                                 const RTCPUtility::RTCPPacketExtendedReportBlockItem &item,
                                 uint32_t uiSender);
  void HandleSDES(Walk &w);
  void HandleBYE(Walk &w);
  void HandleNACK(Walk &w);
  void HandlePLI(Walk &w);
  void HandleSLI(Walk &w);
  void HandleRPSI(Walk &w);
  void HandleTMMBR(Walk &w);
  void HandleTMMBN(Walk &w);
  void HandleFIR(Walk &w);
  void HandleH261FIR(Walk &w);
  void HandleXR(Walk &w);
  void HandleAPP(Walk &w);
  // Iterates over the items of the current packet that carry the given code.
  void SkipItems(Walk &w, RTCPUtility::RTCPItemKind eItem);
  RTCPHelp::RTCPReceiveInformation *FindReceiveInfo(uint32_t uiSsrc);
  // Drops every sender silent for longer than kTmmbrTimeoutMs, with its report blocks and CNAME,
  // and every CNAME not refreshed for as long; true when a sender went.
  bool DropSilentSourcesLocked(uint32_t uiNowMs);
  RTCPHelp::RTCPReportBlockInformation *FindReportBlockLocked(uint32_t uiSsrc);

  const int32_t m_iId;
  RTCPReceiverOwner &m_owner;

  CriticalSectionLinux m_feedbackLock;  // guards the three callback pointers and their calls
  RtcpFeedback *m_pRtcpFeedback = nullptr;
  RtpVideoFeedback *m_pVideoFeedback = nullptr;
  std::atomic<IDRReqReceive *> m_pIdrReceiver{nullptr};

  CriticalSectionLinux m_lock;  // the receiver lock; guards every field below
  RTCPMethod m_eMethod = kRtcpOff;
  uint32_t m_uiLastReceived = 0;
  uint32_t m_uiSsrc = 0;
  std::atomic<uint32_t> m_uiRemoteSsrc{0};
  RTCPSenderInfo m_remoteSenderInfo;
  uint32_t m_uiSrArrivalSec = 0, m_uiSrArrivalFrac = 0;
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPReportBlockInformation>> m_reportBlocks;
  ReceiveInfoMap m_receiveInfo;
  std::map<uint32_t, std::unique_ptr<RTCPUtility::RTCPCnameInformation>> m_cnames;
  std::map<uint32_t, uint32_t> m_cnameTimes;  // when each CNAME last arrived
  std::map<uint32_t, std::unique_ptr<RTCPHelp::RTCPExtendedReportBlockInformation>> m_extended;
  uint32_t m_uiPacketTimeoutMs = 0;
  int32_t m_iAppFeedbackState = 1;
  std::atomic<int> m_iFirReceived{0};
  std::atomic<int> m_iH261FirReceived{0};
  std::atomic<uint32_t> m_uiFirRequests{0};
  std::atomic<int> m_iReceivingRtcp{0};
  std::atomic<int> m_iIdrArmed{1};
  std::atomic<int> m_iPliReceived{0};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_RECEIVER_H
