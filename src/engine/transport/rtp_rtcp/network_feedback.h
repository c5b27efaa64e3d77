// The feedback side of an RTP/RTCP module that stands apart from its module tree: turning
// receiver reports, the module's "QVGG" APP reports and net-state reports into bandwidth
// estimates, and the periodic net-status step that hands a new estimate to the module, which
// passes it on towards the encoder. The module implements NetworkFeedbackOwner.
//
// Threads: the RTCP receive path and the process thread; the state lives in the bandwidth
// manager and the send estimator, each under its own lock, plus one status word here.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_NETWORK_FEEDBACK_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_NETWORK_FEEDBACK_H

#include <atomic>
#include <cstdint>

#include "engine/transport/rtp_rtcp/bandwidth_management.h"
#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"

namespace vxe_engine {

// One new estimate: bit rate in bit/s, loss rate in 1/255, RTT in ms.
struct NetworkEstimate {
  uint32_t uiBitrate = 0;
  uint8_t ucLossRate = 0;
  uint16_t usRtt = 0;
  uint8_t ucAvgResidualPacketLoss = 0;
  uint16_t usMaxLossNum = 0;
  uint16_t usLostIn2Frames = 0;
  uint16_t usLostIn3Frames = 0;
  uint8_t ucAvgResidualFrameLoss = 0;
};

class NetworkFeedbackOwner {
 public:
  virtual uint32_t BitrateSent() = 0;
  // A module with children leaves receiver reports and the periodic estimate to its children.
  virtual bool HasChildren() = 0;
  // An APP jitter report (subtype 10).
  virtual void TriggerBandWidthEstimateByRTP(uint8_t ucLossRate, uint16_t usJitter,
                                             uint16_t usAudioBandwidth,
                                             uint16_t usVideoBandwidth) = 0;
  // A periodic estimate; the variant 2 comes from a net-state report and reaches the encoder
  // even while the send estimator is in use.
  virtual void ChangeNetParametesByNewEstimatedBW(const NetworkEstimate &stEstimate) = 0;
  virtual void ChangeNetParametesByNewEstimatedBW2(const NetworkEstimate &stEstimate) = 0;
  virtual ~NetworkFeedbackOwner() = default;
};

class NetworkFeedback {
 public:
  static constexpr uint32_t kAppName = 0x51564747;  // "QVGG"
  static constexpr uint8_t kAppExtendedReport = 20;
  static constexpr uint8_t kAppNetState = 15;
  static constexpr uint8_t kAppJitter = 10;
  static constexpr uint16_t kAppLength = 8;
  static constexpr uint32_t kNetStatusIntervalMs = 1501;

  NetworkFeedback(int iId, BandwidthManagement &bwe, SenderBitrateEstimator &sendEstimator,
                  NetworkFeedbackOwner &owner);
  NetworkFeedback(const NetworkFeedback &) = delete;
  NetworkFeedback &operator=(const NetworkFeedback &) = delete;

  // One receiver report; usRecvBitrate10k in units of 10 kbit/s.
  void OnPacketLossStatisticsUpdate(uint8_t ucFractionLost, int32_t iExtendRtcp,
                                    uint8_t ucResidualLoss, uint16_t usMaxContinuousLoss,
                                    uint16_t usRecvBitrate10k, uint8_t ucResidualFrameLoss,
                                    uint16_t usRtt, uint16_t usUnused, uint16_t usSingleDelay,
                                    uint32_t uiMaxSeq, uint32_t uiCumulativeLost, uint32_t uiJitter,
                                    int iSsrcChanged);
  void OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                           const uint8_t *pData);
  // A net-state report (four big-endian words): lost in percent, rates in kbit/s.
  void ReceiveNewEstNetState(int iState, int iLost, int iRecBitrate, int iMaxRecBitrate);
  // The periodic step; at most once per kNetStatusIntervalMs.
  void ProcessUpdateNetstatus();

 private:
  const int m_iId;
  BandwidthManagement &m_bwe;
  SenderBitrateEstimator &m_sendEstimator;
  NetworkFeedbackOwner &m_owner;
  std::atomic<uint32_t> m_uiLastNetStatusMs{0};
  std::atomic<bool> m_bEverUpdated{false};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_NETWORK_FEEDBACK_H
