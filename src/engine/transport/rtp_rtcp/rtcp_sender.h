// The RTCP sender's state for one module. The engine is send-only at this layer: reports are
// composed on request and kept, but nothing is put on the wire (SendRTCP returns 0).
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_SENDER_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_SENDER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/transport/rtp_rtcp/overuse_detector.h"
#include "engine/transport/rtp_rtcp/rtcp_utility.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/rtp_rtcp/tmmbr_help.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

constexpr int kRtcpCnameSize = 256;  // bytes with the terminator
constexpr uint32_t kRtcpMaxReportBlocks = 31;
constexpr uint32_t kRtcpMaxMixedCnames = 15;

// Threads: any; every operation takes the sender's lock.
class RTCPSender {
 public:
  explicit RTCPSender(int32_t iId);
  int32_t Init();
  void SetSSRC(uint32_t uiSsrc);
  uint32_t SSRC() const;
  void SetSSRCRtx(uint32_t uiSsrc);
  int32_t SetSendingStatus(int iSending);
  int Sending() const;
  RTCPMethod Status() const;
  int32_t SetRTCPStatus(RTCPMethod eMethod);
  int32_t SetCSRCs(const uint32_t *puiCsrcs, uint8_t ucCount);
  // Stores the application data of the next APP packet: a five-bit subtype, a four-byte name and
  // a multiple of 4 bytes of data (at most 32). 0, or -1 (nothing stored).
  int32_t SetApplicationSpecificData(uint8_t ucSubType, uint32_t uiName, const uint8_t *pData,
                                     uint16_t usLength);
  // The stored APP packet (RFC 3550 section 6.7) into pOut; its length, or -1 without data or
  // room.
  int32_t BuildAPP(uint8_t *pOut, uint32_t uiCapacity) const;
  // Composes what the flags ask for and sends nothing; 0.
  int32_t SendRTCP(uint32_t uiPacketTypeFlags, int32_t iId, uint16_t usRtt = 0);
  // The same with a NACK list (at most kRtcpMaxNackItems are kept) and a picture id (SLI, RPSI).
  // The request is kept as the last one composed, then dropped.
  int32_t SendRTCP(uint32_t uiPacketTypeFlags, uint16_t usNackCount, const uint16_t *pusNackList,
                   uint16_t usRtt, uint64_t ullPictureId, int32_t iId);
  struct Request {
    uint32_t uiFlags = 0;
    std::vector<uint16_t> nackList;
    uint16_t usRtt = 0;
    uint64_t ullPictureId = 0;
    int32_t iChannelId = 0;
  };
  static constexpr uint16_t kRtcpMaxNackItems = 256;
  // The last request composed and how many were composed.
  Request LastRequest() const;
  uint32_t RequestCount() const;
  // The local SSRC of the receive side; the next RTCP time is left as it is.
  void SetLocalSSRC(uint32_t uiSsrc);
  // Retransmission answers counted for the session figures (nothing here counts them).
  int32_t GetTxArqCnt(uint16_t &usOut) const;
  // 1 when the remote does not take the extended-RR APP report (the block then rides the RR).
  void ExtendRtcpReport(int iExtend);
  // The XR VoIP metrics to report; null is refused (-1).
  int32_t SetRTCPVoIPMetrics(const RTCPUtility::RTCPPacketXRVOIPMetricItem *pMetric);
  // The over-use state of the remote behind iChannelId (the default remote while no other
  // channel has a content); iFirstOverUse is set on the first over-use. The controller's region,
  // or -1 for a channel without a content.
  int32_t UpdateOverUseState(const RateControlInput &input, int &iFirstOverUse, int32_t iChannelId);
  uint32_t BitrateNow() const { return 0; }
  // True when a TMMBR content is kept for the channel (one exists per remote channel given to
  // SetRemoteSSRC other than the sender's own).
  bool HasTmmbrContent(int32_t iChannelId) const;
  // Reference indices for the transport; there is no transport here, so nothing is told. 0.
  int32_t SetRefIndex(const int16_t *, int16_t, uint32_t) { return 0; }
  // FIR requests passed to the transport: there is none here, so none ever is.
  uint64_t GetSndFirRequestCount() const { return 0; }

  // Report timing: due once the next RTCP time has passed (also across the 32-bit clock wrap).
  int TimeToSendRTCPReport(int iUnused = 0);
  int TimeToSendRTCPReportAt(uint32_t uiNowMs) const;
  void DelayNextRound(uint32_t uiMs);
  uint32_t NextRtcpTime() const;
  int32_t SetRTCPStatusAt(RTCPMethod eMethod, uint32_t uiNowMs);
  void SetSSRCAt(uint32_t uiSsrc, uint32_t uiNowMs);

  int32_t SetCNAME(const char *pszName);
  // Copies the name with its terminator into pszOut of kRtcpCnameSize bytes; 0 or -1.
  int32_t CNAME(char *pszOut) const;
  int32_t AddMixedCNAME(uint32_t uiSsrc, const char *pszName);
  int32_t RemoveMixedCNAME(uint32_t uiSsrc);
  int32_t AddReportBlock(uint32_t uiSsrc, const RTCPReportBlock *pBlock);
  int32_t RemoveReportBlock(uint32_t uiSsrc);
  int32_t AddExtendedReportBlock(uint32_t uiSsrc, const RTCPExtendedReportBlock *pBlock);
  int32_t RemoveExtendedReportBlock(uint32_t uiSsrc);
  uint32_t ReportBlockCount() const;
  int32_t SetCameraDelay(int32_t iDelayMs);
  int32_t SetRtcpMinInterval(uint32_t uiMs);
  uint32_t GetRtcpMinInterval() const;
  int TMMBR() const;
  int32_t SetTMMBRStatus(int iEnable);
  // Remote SSRC of the own channel (the low 16 bits of the id) or of another channel, which gets
  // a TMMBR content of its own.
  int32_t SetRemoteSSRC(uint32_t uiSsrc, int32_t iChannelId);
  int32_t GetRemoteSSRC(uint32_t &uiOut, int iReset);
  // Stores the bounding set to announce, capped at uiMaxKbit; 0 or -1.
  int32_t SetTMMBN(const TMMBRSet *pSet, uint32_t uiMaxKbit, int32_t iChannelId);
  int SendTMMBN(int32_t iChannelId) const;
  int32_t RequestTMMBR(uint32_t uiEstimatedBw, uint32_t uiPacketOverhead, int32_t iChannelId);
  const TMMBRSet *BoundingSetToSend(int32_t iChannelId);

 private:
  static constexpr uint16_t kMaxAppData = 32;
  const int32_t m_iId;
  mutable CriticalSectionLinux m_lock;
  uint32_t m_uiSsrc = 0;
  uint32_t m_uiSsrcRtx = 0;
  int m_iSending = 0;
  RTCPMethod m_eMethod = kRtcpOff;
  uint8_t m_ucCsrcs = 0;
  uint32_t m_auiCsrcs[kRtpCsrcSize] = {};
  bool m_bAppSet = false;
  uint8_t m_ucAppSubType = 0;
  uint32_t m_uiAppName = 0;
  uint8_t m_aucAppData[kMaxAppData] = {};
  uint16_t m_usAppLength = 0;
  uint32_t m_uiNextRtcpMs = 0;
  char m_szCname[kRtcpCnameSize] = {};
  std::map<uint32_t, std::string> m_mixedCnames;
  std::map<uint32_t, RTCPReportBlock> m_reportBlocks;
  std::map<uint32_t, RTCPExtendedReportBlock> m_extendedBlocks;
  int32_t m_iCameraDelayMs = 0;
  uint32_t m_uiMinIntervalMs = 1000;
  int m_iTmmbr = 0;
  uint32_t m_uiRemoteSsrc = 0;
  // The default remote and, per other channel, its own bounding set and request.
  struct TmmbrContent {
    uint32_t uiRemoteSsrc = 0;
    TMMBRHelp help{0};
    int iSendTmmbn = 0;
    uint32_t uiRequestBw = 0;
    uint32_t uiRequestOverhead = 0;
    RemoteRateControl rateControl;
  };
  TmmbrContent m_default;
  Request m_lastRequest;
  uint32_t m_uiRequestCount = 0;
  uint32_t m_uiLocalSsrc = 0;
  std::atomic<int> m_iExtendRtcpReport{0};
  int m_iVoIPMetric = 0;
  RTCPUtility::RTCPPacketXRVOIPMetricItem m_voipMetric = {};
  std::map<int32_t, std::unique_ptr<TmmbrContent>> m_contents;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_SENDER_H
