#include "engine/transport/rtp_rtcp/network_feedback.h"

#include <algorithm>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

#define NFB_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId, __VA_ARGS__)

NetworkEstimate RunEstimate(BandwidthManagement &bwe) {
  NetworkEstimate st;
  if (bwe.ProcessBWEstimate(st.uiBitrate, st.ucLossRate, st.usRtt, st.ucAvgResidualPacketLoss,
                            st.usMaxLossNum, st.usLostIn2Frames, st.usLostIn3Frames,
                            st.ucAvgResidualFrameLoss) != 0) {
    st.uiBitrate = 0;
  }
  return st;
}

}  // namespace

NetworkFeedback::NetworkFeedback(int iId, BandwidthManagement &bwe,
                                 SenderBitrateEstimator &sendEstimator, NetworkFeedbackOwner &owner)
    : m_iId(iId), m_bwe(bwe), m_sendEstimator(sendEstimator), m_owner(owner) {}

void NetworkFeedback::OnPacketLossStatisticsUpdate(
    uint8_t ucFractionLost, int32_t iExtendRtcp, uint8_t ucResidualLoss,
    uint16_t usMaxContinuousLoss, uint16_t usRecvBitrate10k, uint8_t ucResidualFrameLoss,
    uint16_t usRtt, uint16_t usUnused, uint16_t usSingleDelay, uint32_t uiMaxSeq,
    uint32_t uiCumulativeLost, uint32_t uiJitter, int iSsrcChanged) {
  NFB_TRACE(kTraceInfo, "#BWE# extendRTCP %d recvBitrate %d(10k) cumulativeLost %d", iExtendRtcp,
            usRecvBitrate10k, static_cast<int>(uiCumulativeLost));
  const uint32_t uiSent = m_owner.BitrateSent();
  if (m_owner.HasChildren()) return;
  STRU_ExtendRRBlockInfo stExt;
  stExt.iPresent = iExtendRtcp;
  stExt.ucResidualPacketLoss = ucResidualLoss;
  stExt.usMaxContinuousLoss = usMaxContinuousLoss;
  stExt.ucResidualFrameLoss = ucResidualFrameLoss;
  stExt.uiRemoteReceiveBitrate = uint32_t{usRecvBitrate10k} * 10000;
  m_bwe.UpdatePacketLoss(uiMaxSeq, uiCumulativeLost, ucFractionLost, usRtt, usUnused, usSingleDelay,
                         uiSent, uiJitter, stExt, iSsrcChanged);
}

void NetworkFeedback::OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                                          const uint8_t *pData) {
  if (uiName != kAppName) {
    NFB_TRACE(kTraceInfo, "#RTP extention# can not identify app report!type %u name %u", ucSubType,
              uiName);
    return;
  }
  lumora::ByteReader reader(pData, pData != nullptr ? usLength : 0);
  if (ucSubType == kAppExtendedReport) {
    const uint32_t uiSent = m_owner.BitrateSent();
    uint8_t aucBody[kAppLength] = {};
    if (usLength != kAppLength || !reader.ReadBytes(aucBody, kAppLength)) {
      NFB_TRACE(kTraceError, "#RTP extention# app report length(%d) is wrong!!!!type %u name %u",
                usLength, ucSubType, uiName);
      return;
    }
    const uint32_t uiRecv = (uint32_t{aucBody[6]} << 8 | aucBody[7]) * 1000u;
    NFB_TRACE(kTraceInfo,
              "#RTP extention# Handle app report extend RTCP!lostNum %d lostNumIn2Frm %d "
              "lostNumIn3Frm %d RemoteReceivedBitrate %d",
              aucBody[3], aucBody[4], aucBody[5], static_cast<int>(uiRecv));
    m_bwe.UpdateAPPEtendRRAndSendBitrate(uiSent, aucBody[1], aucBody[3], aucBody[4], aucBody[5],
                                         aucBody[2], uiRecv);
  } else if (ucSubType == kAppNetState) {
    uint16_t ausValue[4] = {};
    if (usLength != kAppLength) return;
    // Network byte order, as the module's own writer puts them.
    for (uint16_t &v : ausValue) {
      if (!reader.ReadU16(&v)) return;
    }
    ReceiveNewEstNetState(ausValue[0], ausValue[1], ausValue[2], ausValue[3]);
  } else if (ucSubType == kAppJitter) {
    uint8_t ucReserved = 0;
    uint8_t ucLoss = 0;
    uint16_t usJitter = 0;
    uint16_t usAudio = 0;
    uint16_t usVideo = 0;
    if (usLength != kAppLength || !reader.ReadU8(&ucReserved) || !reader.ReadU8(&ucLoss) ||
        !reader.ReadU16(&usJitter) || !reader.ReadU16(&usAudio) || !reader.ReadU16(&usVideo)) {
      NFB_TRACE(kTraceError, "#RTP extention# app report length(%d) is wrong!!!!type %u name %u",
                usLength, ucSubType, uiName);
      return;
    }
    NFB_TRACE(kTraceInfo,
              "#RTP extention# jitter app report!reserve %u lossrate %u jitter %u AudioBW %u "
              "VideoBW %u",
              ucReserved, ucLoss, usJitter, usAudio, usVideo);
    m_owner.TriggerBandWidthEstimateByRTP(ucLoss, usJitter, usAudio, usVideo);
  }
}

void NetworkFeedback::ReceiveNewEstNetState(int iState, int iLost, int iRecBitrate,
                                            int iMaxRecBitrate) {
  NFB_TRACE(kTraceWarning, "state:%d, lost:%d, recBitrate:%d, maxRecBitrate:%d ", iState, iLost,
            iRecBitrate, iMaxRecBitrate);
  m_sendEstimator.reciveNetState(iState, iLost, iRecBitrate, iMaxRecBitrate);
  const int iEstimateKbps = m_sendEstimator.getCurBitrate();
  NFB_TRACE(kTraceWarning, "new est bitrate:%d, curSendBit:%u", iEstimateKbps,
            m_owner.BitrateSent() / 1000);
  NetworkEstimate st = RunEstimate(m_bwe);
  st.uiBitrate = static_cast<uint32_t>(std::max(iEstimateKbps, 0)) * 1000u;
  // The lost rate is a peer-supplied percentage: outside 0..100 it would wrap the 1/255 value.
  st.ucLossRate = static_cast<uint8_t>(std::clamp(iLost, 0, 100) * 255 / 100);
  m_owner.ChangeNetParametesByNewEstimatedBW2(st);
}

void NetworkFeedback::ProcessUpdateNetstatus() {
  if (m_owner.HasChildren()) return;
  const uint32_t uiNow = static_cast<uint32_t>(EngineNowMs());
  if (uiNow - m_uiLastNetStatusMs.load() < kNetStatusIntervalMs) return;
  const uint16_t usApp = m_bwe.GetAppReportTimes();
  const uint16_t usRR = m_bwe.GetRTCPRRReportTimes();
  const uint16_t usExt = m_bwe.GetRtcpExtendRRInfoTimes();
  NFB_TRACE(kTraceInfo, "#BWE# receive %u RR %u APP_jitter %u ExtendRRInfo!", usRR, usApp, usExt);
  NetworkEstimate st;
  if (usRR != 0 || usApp != 0) {
    st = RunEstimate(m_bwe);
    m_bEverUpdated.store(true);
  } else if (!m_bEverUpdated.load()) {
    NFB_TRACE(kTraceInfo, "#BWE# update bandwidth first time!");
  }
  if (st.uiBitrate != 0) m_owner.ChangeNetParametesByNewEstimatedBW(st);
  m_uiLastNetStatusMs.store(uiNow);
}

}  // namespace vxe_engine
