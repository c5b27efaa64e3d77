// ViERTP_RTCPImpl: the engine object's implementation of ViERTP_RTCP (vie_rtp_rtcp.h).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_RTP_RTCP_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_RTP_RTCP_IMPL_H

#include "engine/channel/core/vie_rtp_rtcp.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"
#include "engine/transport/rtp_rtcp/key_frame_request.h"  // KeyFrameRequestMethod

namespace vxe_engine {

class ViERTP_RTCPImpl : public virtual ViESharedData, public ViERTP_RTCP, public ViERefCount {
 public:
  int Release() override;
  int SetLocalSSRC(int iChannel, uint32_t uiSsrc) override;
  int GetLocalSSRC(int iChannel, uint32_t &uiSsrc) const override;
  int GetRemoteSSRC(int iChannel, uint32_t &uiSsrc) const override;
  int GetRemoteCSRCs(int iChannel, uint32_t *puiCsrcs) const override;
  int SetStartSequenceNumber(int iChannel, uint16_t usSequenceNumber) override;
  int SetRTCPStatus(int iChannel, ViERTCPMode eMode) override;
  int GetRTCPStatus(int iChannel, ViERTCPMode &eMode) const override;
  int SetRTCPCName(int iChannel, const char *pszCName) override;
  int GetRTCPCName(int iChannel, char *pszCName) const override;
  int GetRemoteRTCPCName(int iChannel, char *pszCName) const override;
  int SendApplicationDefinedRTCPPacket(int iChannel, uint8_t ucSubType, uint32_t uiName,
                                       const char *pData, uint16_t usLength) override;
  int SetNACKStatus(int iChannel, int iEnable, uint16_t usMaxStoreTime) override;
  int SetRtxSendPT(int iChannel, int8_t cPayloadType) override;
  int SetRtxMode(int iChannel, ReTransMissionMode eMode, int iIsSender) override;
  int SetFECStatus(int iChannel, int iEnable, uint8_t ucPayloadTypeRED,
                   uint8_t ucPayloadTypeFEC) override;
  int SetSECStatus(int iChannel, int iEnable, ViEFECMode eMode,
                   uint32_t uiEnableMultiFrame) override;
  int ChangeSECFactor(int iChannel, int iChange) override;
  int SetFECLossRate(int iChannel, ViEFECMode eMode, float fLossRate, uint16_t usValue) override;
  int SetH264PacketizationMode(int iChannel, H264Packetization eMode) override;
  int SetNetworkType(int iChannel, uint32_t uiType) override;
  int SetNetworkTypeLocal(int iChannel, uint32_t uiType) override;
  int SetH264SendModeNALU_PPS_SPS(int iChannel, int iDontSend) override;
  int SetKeyFrameRequestMethod(int iChannel, ViEKeyFrameRequestMethod eMethod) override;
  int SetTMMBRStatus(int iChannel, int iEnable) override;
  int GetReceivedRTCPStatistics(int iChannel, uint16_t &usFractionLost, uint32_t &uiCumulativeLost,
                                uint32_t &uiExtendedMax, uint32_t &uiJitter, int &iRttMs,
                                uint8_t &ucA, uint16_t &usB, uint8_t &ucC) const override;
  int GetSentRTCPStatistics(int iChannel, uint16_t &usFractionLost, uint32_t &uiCumulativeLost,
                            uint32_t &uiExtendedMax, uint32_t &uiJitter, int &iRttMs, uint8_t &ucA,
                            uint16_t &usB, uint8_t &ucC) const override;
  int GetRTPStatistics(int iChannel, VieStatusType eType, uint32_t &uiA, uint32_t &uiB,
                       uint32_t &uiC) const override;
  int GetSendNetStatus(int iChannel, VieStatusType eType,
                       _VXE_V_ENC_STATISTICS *pStats) const override;
  int GetChrSndRTPRTCPStatistics(int iChannel,
                                 VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats) const override;
  int GetChrRcvRtpRtcpStatistics(int iChannel,
                                 VXE_V_DEC_CHR_RTPRTCP_STATISTICS *pStats) const override;
  int GetNetBandWidth(int iChannel, uint32_t &uiBandwidth) const override;
  int StartRTPDump(int iChannel, const char *pszFileName, RTPDirections eDirection) override;
  int StopRTPDump(int iChannel, RTPDirections eDirection) override;
  int RegisterRTPObserver(int iChannel, ViERTPObserver &stObserver) override;
  int DeregisterRTPObserver(int iChannel) override;
  int RegisterRTCPObserver(int iChannel, ViERTCPObserver &stObserver) override;
  int DeregisterRTCPObserver(int iChannel) override;
  int RegisterNetQualityChg(int iChannel, ViENetQualityChange &stObserver) override;
  int DeregisterNetQualityChg(int iChannel) override;
  int SetNetQualityParam(int iChannel, VXE_V_NET_QUALITY_CHANGE *pParams) override;
  int GetFECRate(int iChannel, VieStatusType eType, uint8_t &ucKeyFrameRate,
                 uint8_t &ucDeltaFrameRate, uint8_t &ucThirdRate) const override;
  int GetFECChoiceCause(int iChannel, uint8_t &ucFilterLoss,
                        uint8_t &ucMaxContiLoss) const override;
  int GetSendBitrate(int iChannel, uint32_t &uiBitrate, VieStatusType eType) const override;
  int GetReceiveBitrate(int iChannel, uint32_t &uiA, uint32_t &uiB) const override;
  int GetNtpInfo(int iChannel, uint32_t &uiA, uint32_t &uiB, uint32_t &uiC) const override;
  int SetSessionStarting(int iChannel, int iIsStarting) override;
  int GetSenderSessionTimeInterval(int iChannel, uint32_t &uiInterval) const override;
  int GetRecvSessionTimeInterval(int iChannel, uint32_t &uiInterval) const override;
  int GetSenderSessionInfo(int iChannel, uint32_t uiIndex,
                           STRU_SESSION_SEND_INFO &stInfo) const override;
  int GetRecvSessionInfo(int iChannel, uint32_t uiIndex,
                         STRU_SESSION_RECV_INFO &stInfo) const override;
  int SetTSMode(int iChannel, int iRenderBaseTS) override;
  int SetRTPPktLossRateParams(int iChannel, int iStatPeriod, float fPktLossRate) override;
  int RegisterRTPPktLossRate(int iChannel, ViERtpRtcpPktLossRate &stObserver) override;
  int DeregisterRTPPktLossRate(int iChannel) override;
  int EnableDecComplementVideo(int iChannel, int iType) override;
  int RegisterIDRRequestRec(int iChannel, ViEIDRRequestReceive &stObserver) override;
  int DeregisterIDRRequestRec(int iChannel) override;
  int EnableCVO(int iChannel, int iEnable, uint8_t ucId) override;
  int GetCVO(int iChannel, int *piEnabled) const override;
  int RegisterSendTransportRtx(int iRtxChannel, int iOriginalChannel) override;
  int RegisterRecvTransportRtx(int iChannel, int iOtherChannel) override;
  int RegistVcmRtx(int iChannel, int iOtherChannel) override;
  int RegisterOriChannel(int iChannel, int iOriginalChannel) override;
  int SetRtcpBwParams(int iChannel, uint32_t uiRs, uint32_t uiRr) override;
  int SetRtcpMinInterval(int iChannel, uint32_t uiTrr) override;
  int EnablePLI(int iChannel, int iEnable) override;
  int SetRecvCVOID(int iChannel, uint8_t ucId) override;

  // Conversions between the interface's and the module's enumerations; an unknown value maps to
  // 0 (off, none).
  static RTCPMethod ViERTCPModeToRTCPMethod(ViERTCPMode eMode);
  static ViERTCPMode RTCPMethodToViERTCPMode(RTCPMethod eMethod);
  static FECMethod ViEFECModeToFECMethod(ViEFECMode eMode);
  static ViEFECMode FECMethodToViEFECMode(FECMethod eMethod);
  static KeyFrameRequestMethod APIRequestToModuleRequest(ViEKeyFrameRequestMethod eMethod);

 protected:
  ViERTP_RTCPImpl();
  ~ViERTP_RTCPImpl() override;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_RTP_RTCP_IMPL_H
