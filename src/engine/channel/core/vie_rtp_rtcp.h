// The RTP/RTCP sub-interface of the engine: a channel's SSRC, sequence numbers, RTCP, NACK, XOR
// FEC and SEC protection, retransmission, statistics, session information, dumps and observers.
// Every operation finds the channel (or its encoder) under the channel manager's read scope and
// forwards one call; an unknown channel stores 12600. Unless a comment says otherwise an
// operation returns the forwarded result, or 0 / -1 with 12606 when the channel refused.
//
// Threads: the C interface serialises every call with its API mutex.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_RTP_RTCP_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_RTP_RTCP_H

#include <cstdint>

#include "engine/channel/core/vie_channel_observers.h"  // observers, CHR and net-quality records
#include "engine/channel/core/vie_channel_srtp.h"       // RTPDirections
#include "engine/channel/vxe_v_api.h"
#include "engine/transport/rtp_rtcp/chr_statistics.h"
#include "engine/transport/rtp_rtcp/packet_history.h"    // ReTransMissionMode
#include "engine/transport/rtp_rtcp/receiver_fec.h"      // FECMethod
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"  // RTCPMethod, VieStatusType
#include "engine/transport/rtp_rtcp/session_info.h"

namespace vxe_engine {

class VideoEngine;

// RTCP modes of the interface: off, compound, non-compound.
enum ViERTCPMode : int { kRtcpNone = 0, kRtcpCompound_RFC4585 = 1, kRtcpNonCompound_RFC5506 = 2 };
// Protection modes of the interface: XOR FEC, the sparse-matrix SEC code, the Reed-Solomon code.
enum ViEFECMode : int { kViEFecNone = 0, kViEFecXor = 1, kViEFecStnd = 2, kViEFecRs = 3 };
// Key-frame request methods of the interface.
enum ViEKeyFrameRequestMethod : int {
  kViEKeyFrameRequestNone = 0,
  kViEKeyFrameRequestPliRtcp = 1,
  kViEKeyFrameRequestFirRtp = 2,
  kViEKeyFrameRequestFirRtcp = 3,
  kViEKeyFrameRequestMethod4 = 4,
  kViEKeyFrameRequestMethod5 = 5,
};

class ViERTP_RTCP {
 public:
  // The engine's RTP/RTCP sub-interface with its count raised, or null for a null engine.
  static ViERTP_RTCP *GetInterface(VideoEngine *pVie);

  virtual int Release() = 0;
  virtual int SetLocalSSRC(int iChannel, uint32_t uiSsrc) = 0;
  virtual int GetLocalSSRC(int iChannel, uint32_t &uiSsrc) const = 0;
  virtual int GetRemoteSSRC(int iChannel, uint32_t &uiSsrc) const = 0;
  // The array has room for 15 CSRCs.
  virtual int GetRemoteCSRCs(int iChannel, uint32_t *puiCsrcs) const = 0;
  // -1 with 12601 while the channel is sending.
  virtual int SetStartSequenceNumber(int iChannel, uint16_t usSequenceNumber) = 0;
  virtual int SetRTCPStatus(int iChannel, ViERTCPMode eMode) = 0;
  // Always 0.
  virtual int GetRTCPStatus(int iChannel, ViERTCPMode &eMode) const = 0;
  // -1 with 12601 while the channel is sending.
  virtual int SetRTCPCName(int iChannel, const char *pszCName) = 0;
  virtual int GetRTCPCName(int iChannel, char *pszCName) const = 0;
  virtual int GetRemoteRTCPCName(int iChannel, char *pszCName) const = 0;
  // -1 with 12602 (not sending) or 12603 (RTCP off) before the channel is asked.
  virtual int SendApplicationDefinedRTCPPacket(int iChannel, uint8_t ucSubType, uint32_t uiName,
                                               const char *pData, uint16_t usLength) = 0;
  // Protection changes are applied to the channel, then re-derived by its encoder (12606 when
  // the channel has none; the channel keeps the change).
  virtual int SetNACKStatus(int iChannel, int iEnable, uint16_t usMaxStoreTime) = 0;
  virtual int SetRtxSendPT(int iChannel, int8_t cPayloadType) = 0;
  virtual int SetRtxMode(int iChannel, ReTransMissionMode eMode, int iIsSender) = 0;
  virtual int SetFECStatus(int iChannel, int iEnable, uint8_t ucPayloadTypeRED,
                           uint8_t ucPayloadTypeFEC) = 0;
  virtual int SetSECStatus(int iChannel, int iEnable, ViEFECMode eMode,
                           uint32_t uiEnableMultiFrame) = 0;
  virtual int ChangeSECFactor(int iChannel, int iChange) = 0;
  // Encoder only: -1 with 12606 when the channel has no encoder.
  virtual int SetFECLossRate(int iChannel, ViEFECMode eMode, float fLossRate, uint16_t usValue) = 0;
  virtual int SetH264PacketizationMode(int iChannel, H264Packetization eMode) = 0;
  virtual int SetNetworkType(int iChannel, uint32_t uiType) = 0;
  virtual int SetNetworkTypeLocal(int iChannel, uint32_t uiType) = 0;
  virtual int SetH264SendModeNALU_PPS_SPS(int iChannel, int iDontSend) = 0;
  virtual int SetKeyFrameRequestMethod(int iChannel, ViEKeyFrameRequestMethod eMethod) = 0;
  virtual int SetTMMBRStatus(int iChannel, int iEnable) = 0;
  virtual int GetReceivedRTCPStatistics(int iChannel, uint16_t &usFractionLost,
                                        uint32_t &uiCumulativeLost, uint32_t &uiExtendedMax,
                                        uint32_t &uiJitter, int &iRttMs, uint8_t &ucA,
                                        uint16_t &usB, uint8_t &ucC) const = 0;
  virtual int GetSentRTCPStatistics(int iChannel, uint16_t &usFractionLost,
                                    uint32_t &uiCumulativeLost, uint32_t &uiExtendedMax,
                                    uint32_t &uiJitter, int &iRttMs, uint8_t &ucA, uint16_t &usB,
                                    uint8_t &ucC) const = 0;
  virtual int GetRTPStatistics(int iChannel, VieStatusType eType, uint32_t &uiA, uint32_t &uiB,
                               uint32_t &uiC) const = 0;
  virtual int GetSendNetStatus(int iChannel, VieStatusType eType,
                               _VXE_V_ENC_STATISTICS *pStats) const = 0;
  virtual int GetChrSndRTPRTCPStatistics(int iChannel,
                                         VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats) const = 0;
  // -1 without a code for a null record.
  virtual int GetChrRcvRtpRtcpStatistics(int iChannel,
                                         VXE_V_DEC_CHR_RTPRTCP_STATISTICS *pStats) const = 0;
  virtual int GetNetBandWidth(int iChannel, uint32_t &uiBandwidth) const = 0;
  virtual int StartRTPDump(int iChannel, const char *pszFileName, RTPDirections eDirection) = 0;
  virtual int StopRTPDump(int iChannel, RTPDirections eDirection) = 0;
  // 12604 / 12605 when the channel refuses the observer or its removal.
  virtual int RegisterRTPObserver(int iChannel, ViERTPObserver &stObserver) = 0;
  virtual int DeregisterRTPObserver(int iChannel) = 0;
  virtual int RegisterRTCPObserver(int iChannel, ViERTCPObserver &stObserver) = 0;
  virtual int DeregisterRTCPObserver(int iChannel) = 0;
  virtual int RegisterNetQualityChg(int iChannel, ViENetQualityChange &stObserver) = 0;
  virtual int DeregisterNetQualityChg(int iChannel) = 0;
  virtual int SetNetQualityParam(int iChannel, VXE_V_NET_QUALITY_CHANGE *pParams) = 0;
  virtual int GetFECRate(int iChannel, VieStatusType eType, uint8_t &ucKeyFrameRate,
                         uint8_t &ucDeltaFrameRate, uint8_t &ucThirdRate) const = 0;
  virtual int GetFECChoiceCause(int iChannel, uint8_t &ucFilterLoss,
                                uint8_t &ucMaxContiLoss) const = 0;
  virtual int GetSendBitrate(int iChannel, uint32_t &uiBitrate, VieStatusType eType) const = 0;
  virtual int GetReceiveBitrate(int iChannel, uint32_t &uiA, uint32_t &uiB) const = 0;
  virtual int GetNtpInfo(int iChannel, uint32_t &uiA, uint32_t &uiB, uint32_t &uiC) const = 0;
  virtual int SetSessionStarting(int iChannel, int iIsStarting) = 0;
  virtual int GetSenderSessionTimeInterval(int iChannel, uint32_t &uiInterval) const = 0;
  virtual int GetRecvSessionTimeInterval(int iChannel, uint32_t &uiInterval) const = 0;
  virtual int GetSenderSessionInfo(int iChannel, uint32_t uiIndex,
                                   STRU_SESSION_SEND_INFO &stInfo) const = 0;
  virtual int GetRecvSessionInfo(int iChannel, uint32_t uiIndex,
                                 STRU_SESSION_RECV_INFO &stInfo) const = 0;
  virtual int SetTSMode(int iChannel, int iRenderBaseTS) = 0;
  virtual int SetRTPPktLossRateParams(int iChannel, int iStatPeriod, float fPktLossRate) = 0;
  virtual int RegisterRTPPktLossRate(int iChannel, ViERtpRtcpPktLossRate &stObserver) = 0;
  virtual int DeregisterRTPPktLossRate(int iChannel) = 0;
  // 1 for an existing channel.
  virtual int EnableDecComplementVideo(int iChannel, int iType) = 0;
  virtual int RegisterIDRRequestRec(int iChannel, ViEIDRRequestReceive &stObserver) = 0;
  virtual int DeregisterIDRRequestRec(int iChannel) = 0;
  virtual int EnableCVO(int iChannel, int iEnable, uint8_t ucId) = 0;
  virtual int GetCVO(int iChannel, int *piEnabled) const = 0;
  // iRtxChannel is the retransmission channel; both channels must exist (12600).
  virtual int RegisterSendTransportRtx(int iRtxChannel, int iOriginalChannel) = 0;
  virtual int RegisterRecvTransportRtx(int iChannel, int iOtherChannel) = 0;
  virtual int RegistVcmRtx(int iChannel, int iOtherChannel) = 0;
  virtual int RegisterOriChannel(int iChannel, int iOriginalChannel) = 0;
  virtual int SetRtcpBwParams(int iChannel, uint32_t uiRs, uint32_t uiRr) = 0;
  virtual int SetRtcpMinInterval(int iChannel, uint32_t uiTrr) = 0;
  virtual int EnablePLI(int iChannel, int iEnable) = 0;
  virtual int SetRecvCVOID(int iChannel, uint8_t ucId) = 0;

 protected:
  ViERTP_RTCP() = default;
  virtual ~ViERTP_RTCP() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_RTP_RTCP_H
