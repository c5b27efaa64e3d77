// The engine's RTP/RTCP module, send side: it owns an RTP sender and the RTCP sender's state,
// forms a tree (a parent, the "default module", with child modules) so that a frame handed to
// the parent is packetised and sent by every child, and runs its periodic work on the process
// thread every 10 ms.
//
// Locks, in the one order they may be held together: a parent's tree lock, then its child-list
// lock. A parent fans out to its children with neither held (it copies the list under them and
// calls each child that is still listed); a child leaving the list waits until the calls into it
// on other threads have returned. A child never holds its own lock while it calls into its parent
// (it swaps its parent pointer under its lock and calls the parent afterwards).
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_IMPL_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_IMPL_H

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/transport/rtp_rtcp/bandwidth_management.h"
#include "engine/transport/rtp_rtcp/chr_statistics.h"
#include "engine/transport/rtp_rtcp/key_frame_request.h"
#include "engine/transport/rtp_rtcp/network_feedback.h"
#include "engine/transport/rtp_rtcp/receiver_bitrate_estimator.h"
#include "engine/transport/rtp_rtcp/rtcp_receiver.h"
#include "engine/transport/rtp_rtcp/rtcp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_receiver.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"
#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"
#include "engine/transport/rtp_rtcp/session_info.h"
#include "engine/transport/rtp_rtcp/tmmbr_help.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/in_flight_calls.h"
#include "engine/transport/wrappers/list_wrapper.h"
#include "engine/transport/wrappers/process_thread.h"
#include "engine/transport/wrappers/trace_limiter.h"

namespace vxe_engine {

// The "QVGG" application reports (RTCP APP, name 'Q' 'V' 'G' 'G'), 8 bytes of data each, every
// multi-byte value in network byte order.
constexpr uint32_t kQvggName = 0x51564747u;
constexpr uint8_t kAppSubTypeJitter = 10;
constexpr uint8_t kAppSubTypeNetState = 15;
constexpr uint8_t kAppSubTypeExtendRR = 20;
constexpr uint16_t kQvggDataBytes = 8;

struct ExtendRRReport {
  uint8_t ucResidualLoss;
  uint8_t ucResidualFrameLoss;
  uint16_t usMaxContinuousLoss;
  uint16_t usLostInTwoFrames;
  uint16_t usLostInThreeFrames;
  uint16_t usReceiveKbit;
};
void EncodeExtendRRApp(const ExtendRRReport &stReport, uint8_t aucOut[kQvggDataBytes]);
void EncodeJitterApp(uint8_t ucLossRate, uint16_t usJitter, uint16_t usAudioBw, uint16_t usVideoBw,
                     uint8_t aucOut[kQvggDataBytes]);
void EncodeNetStateApp(int iState, int iLost, int iReceiveRate, int iMaxReceiveRate,
                       uint8_t aucOut[kQvggDataBytes]);

class ModuleRtpRtcpImpl;

class RtpRtcp : public Module {
 public:
  // A new module (null when memory is short); audio is always 0 here.
  static ModuleRtpRtcpImpl *CreateRtpRtcp(int32_t iId, int iAudio, int32_t iChannelType);
  static void DestroyRtpRtcp(RtpRtcp *pModule);
};

// Threads: the process thread runs Process; the encoder's output thread SendOutgoingData; any
// thread the setters.
class ModuleRtpRtcpImpl : public RtpRtcp, public TMMBRHelp {
 public:
  ModuleRtpRtcpImpl(int32_t iId, int iAudio, int32_t iChannelType);
  ~ModuleRtpRtcpImpl() override;
  ModuleRtpRtcpImpl(const ModuleRtpRtcpImpl &) = delete;
  ModuleRtpRtcpImpl &operator=(const ModuleRtpRtcpImpl &) = delete;

  // Module.
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;
  // The same with a given time (the 32-bit millisecond clock).
  int32_t TimeUntilNextProcessAt(uint32_t uiNowMs) const;
  int32_t ProcessAt(uint32_t uiNowMs);

  // The tree.
  int32_t RegisterDefaultModule(ModuleRtpRtcpImpl *pModule);
  int32_t DeRegisterDefaultModule();
  int32_t RegisterDefaultModuleOnly(ModuleRtpRtcpImpl *pModule);
  int32_t DeRegisterDefaultModuleOnly();
  // Clears the parent pointer when it is pParent (a parent going away).
  int32_t DeRegisterDefaultModuleOnlyIf(ModuleRtpRtcpImpl *pParent);
  int DefaultModuleRegistered();
  uint32_t NumberChildModules();
  int32_t RegisterChildModule(ModuleRtpRtcpImpl *pModule);
  int32_t DeRegisterChildModule(ModuleRtpRtcpImpl *pModule);

  // Sending.
  int32_t InitSender();
  int32_t RegisterSendTransport(Transport *pTransport);
  int32_t RegisterSendPayload(const char *pszName, int8_t cPayloadType, uint32_t uiFrequency,
                              uint8_t ucChannels, uint32_t uiRate);
  int32_t DeRegisterSendPayload(int8_t cPayloadType);
  int32_t SetSendingStatus(int iSending);
  int Sending() const;
  int32_t SetSendingMediaStatus(int iSending);
  int SendingMedia();
  int32_t SendOutgoingData(FrameType eFrameType, int8_t cPayloadType, uint32_t uiTimeStamp,
                           const uint8_t *pData, uint32_t uiSize, uint32_t uiPacketSizeMode = 0,
                           uint16_t usRotation = 0, uint8_t ucCamera = 0, uint8_t ucFlip = 0);
  int32_t SetMaxTransferUnit(uint16_t usMtu);
  int32_t SetTransportOverhead(int bTcp, int bIpv6, uint8_t ucAuthenticationOverhead);
  uint16_t MaxPayloadLength() const;
  uint16_t MaxDataPayloadLength();
  int32_t EnableCVO(int iEnable, uint8_t ucId);
  uint32_t SSRC() const;
  int32_t SetSSRC(uint32_t uiSsrc);
  // Fan-out setters: with children every child gets the call (0 returned), else the own sender.
  int32_t SetH264PacketizationMode(H264Packetization eMode);
  int32_t SetH264SendModeNALU_PPS_SPS(int iValue);
  int32_t SetTargetMediaNum(uint8_t ucNormal, uint8_t ucNrd, uint8_t ucKey);
  int32_t SetTargetMultiFrameNum(uint8_t ucNum);
  int32_t SetTargetMtu(uint16_t usMtu);
  int32_t SetFECChoiceCause(uint16_t usLoss, uint8_t ucContiNum);
  int32_t SetFECCodeRate(uint8_t ucKeyRate, uint8_t ucDeltaRate, uint8_t ucNrdRate);

  // Protection and retransmission, on the own sender.
  int32_t RegisterSendTransportRtx(Transport *pTransport);
  int32_t SetStorePacketsStatus(int iEnable, uint16_t usNumberToStore);
  // uiMethod: 31 STND, 32 Reed-Solomon.
  int32_t SetGenericFECStatus(int iEnable, uint8_t ucRedPayloadType, uint8_t ucFecPayloadType);
  int32_t SetGenericSECStatus(int iEnable, uint32_t uiMethod, uint32_t uiMultiFrame);
  int32_t ChangeSECFactor(int iFactor);
  int32_t SetArqMaxStorePktTime(uint16_t usMs);
  int32_t SetRtxPayLoadTpye(int8_t cPayloadType);
  int32_t SetRtxMode(ReTransMissionMode eMode, int iIsSender);
  ReTransMissionMode RtxMode() const { return m_eRtxMode.load(); }
  int32_t GenericFECStatus(int &iEnable, uint8_t &ucRedPayloadType, uint8_t &ucFecPayloadType);
  int32_t GenericSECStatus(int &iEnable, uint32_t &uiMethod, uint32_t &uiMultiFrame);
  int32_t GetFECCodeRate(VieStatusType eType, uint8_t &ucKey, uint8_t &ucDelta, uint8_t &ucNrd);
  int32_t GetFECChoiceCause(uint8_t &ucLoss, uint8_t &ucContiNum);
  // A NACK list from the remote receiver; answered from the history when it stores packets.
  // usAvgRtt: the round trip to the remote, ms.
  int32_t OnReceivedNACK(uint16_t usSize, const uint16_t *pList, uint16_t usAvgRtt);

  // Statistics.
  uint32_t BitrateSent();
  // Total, video, FEC and retransmission bit rates in bit/s; every output given is written.
  void BitrateSent(uint32_t *puiTotal, uint32_t *puiVideo, uint32_t *puiFec, uint32_t *puiNack);
  int32_t DataCountersRTP(VieStatusType eType, uint32_t *puiPacketsSent, uint32_t *puiBitsReceived,
                          uint32_t *puiPacketsReceived);
  int32_t ResetSendDataCountersRTP();
  uint32_t PacketCountSent() const;
  uint32_t ByteCountSent() const;

  // RTCP state and the QVGG reports.
  int32_t SetRTCPStatus(RTCPMethod eMethod);
  int32_t SetRTCPApplicationSpecificData(uint8_t ucSubType, uint32_t uiName, const uint8_t *pData,
                                         uint16_t usLength);
  int32_t SendJitterAPPReport(uint8_t ucLossRate, uint16_t usJitter, uint16_t usAudioBw,
                              uint16_t usVideoBw);
  int32_t SendExtendRRAPPReport(const ExtendRRReport &stReport);
  int32_t SendNewEstNetState(int iState, int iLost, int iReceiveRate, int iMaxReceiveRate);
  // Whether a jitter report may go now (at most one per 200 ms); the pending flag is cleared.
  bool CanSendImmediateRTCPRR(uint32_t uiNowMs);
  void ExtendRTPNextFrame(int iValue);

  // Sender identity, on the own sender.
  uint32_t StartTimestamp() const;
  int32_t SetStartTimestamp(uint32_t uiTimestamp);  // forced until the next InitSender
  uint16_t SequenceNumber() const;
  int32_t SetSequenceNumber(uint16_t usSeq);
  int32_t CSRCs(uint32_t *puiOut) const;  // the count; puiOut holds room for kRtpCsrcSize
  int32_t SetCSRCs(const uint32_t *puiCsrcs, uint8_t ucCount);  // fan-out
  void SetCSRCStatus(int iInclude);
  int8_t SendPayloadType() const;
  RtpVideoCodecTypes SendVideoCodec() const;
  int32_t GetCVO(int *piEnabled) const;
  int32_t SetCameraDelay(int32_t iDelayMs);  // fan-out
  // The last child's unsent socket bytes; -1 without children.
  int32_t GetSocketUnsentDataLen();
  // 0 stops the jitter APP report.
  int32_t SetTSMode(int iMode);

  // Borrowed senders: a sender lent by another module is used instead of the own one for the
  // periodic packet work, the periodic RTCP report, APP data and APP sends. Null clears.
  int32_t RegisterRtpSender(RTPSender *pSender);
  int32_t DeregisterRtpSender();
  int32_t RegisterRtcpSender(RTCPSender *pSender);
  int32_t DeregisterRtcpSender();
  // The borrowed RTCP sender's RTCP method; 0 (off) when none is lent.
  int32_t DecoderGetRTCPStatus();

  // Recording hooks of the encoder's output callback. No recorder is ever attached here: the
  // codec record is kept, frames are not copied and no key frame is asked for.
  static constexpr uint32_t kCodecRecordBytes = 352;
  int32_t SetRecordCodecInfo(const uint8_t *pRecord, uint32_t uiSize);
  int32_t RecordOutgoingData(FrameType eFrameType, int8_t cPayloadType, uint32_t uiTimeStamp,
                             const uint8_t *pData, uint32_t uiSize);
  void TranmistRawImage() {}
  int IsRecordNeedIDR() const { return 0; }
  // Copies the kept codec record out; its length.
  uint32_t RecordCodecInfo(uint8_t aucOut[kCodecRecordBytes]) const;

  // Report blocks the own RTCP sender carries, and its minimum interval.
  int32_t AddRTCPReportBlock(uint32_t uiSsrc, const RTCPReportBlock *pBlock);
  int32_t RemoveRTCPReportBlock(uint32_t uiSsrc);
  int32_t AddRTCPExtendedReportBlock(uint32_t uiSsrc, const RTCPExtendedReportBlock *pBlock);
  int32_t RemoveRTCPExtendedReportBlock(uint32_t uiSsrc);
  int32_t SetRtcpMinInterval(uint32_t uiMs);
  // The own sender's last bit rate, bit/s, also returned.
  uint32_t GetSendBitrate(uint32_t &uiBps, VieStatusType eType) const;
  // iBorrowed: 1 when an RTCP sender is lent (the remote SSRC is then another channel's).
  int32_t GetRemoteSSRC(uint32_t &uiSsrc, int &iBorrowed);

  // The RTCP bandwidth share of a two-member session: senders' and receivers' shares in, the
  // share this module may use out. CalcRtcpBw: -1 (share kept) when nobody sends.
  int32_t GetParticipants(uint32_t *puiSenders, uint32_t *puiParticipants) const;
  int32_t SetRtcpBwParams(uint32_t uiSenderBw, uint32_t uiReceiverBw);
  int32_t CalcRtcpBw();
  uint32_t GetRtcpBw() const;
  // The parent recomputes its share.
  void OnSSRCChanged();

  // The remote's SSRC; when it equals ours a new one is drawn (once until the next InitSender or
  // sending change) and announced with a BYE while RTCP is on.
  int32_t SetRemoteSSRC(uint32_t uiRemoteSsrc);

  // Send-session time accounting (channel type 0 only), on the wall clock in ms.
  int32_t SetSessionStarting(int iStarting);
  int32_t SetSessionStartingAt(int iStarting, int64_t llNowMs);
  int32_t GetSenderSessionTimeInterval(uint32_t &uiOut) const;
  int32_t GetSenderSessionTimeIntervalAt(uint32_t &uiOut, int64_t llNowMs) const;
  // The receive side's accumulated session time, ms. No operation starts a receive session, so
  // nothing running is added while none was recorded.
  int32_t GetRecvSessionTimeInterval(uint32_t &uiOut) const;
  int32_t GetRecvSessionTimeIntervalAt(uint32_t &uiOut, int64_t llNowMs) const;

  RTPSender *GetRtpSender() { return &m_rtpSender; }
  RTCPSender *GetRtcpSender() { return &m_rtcpSender; }

  // ==== Feedback =================================================================================
  // Received RTCP and what the module makes of it: NACK lists answered from the resend history,
  // key-frame requests to the remote (with the automatic FIR cycle) and from it (to the encoder),
  // the send-side bandwidth estimate that becomes the encoder's target rate through the video
  // feedback's OnNetworkChanged, TMMBR limits, and the RTCP settings behind them. Definitions in
  // rtp_rtcp_impl_feedback.cpp.
  //
  // Threads: IncomingRtcpPacket and the On... operations run on the thread that delivers received
  // packets; the estimate also starts on the process thread (ProcessAt); settings come from API
  // threads. A new estimate climbs from a child to its parent with no lock of the child held.

  // One received RTCP (compound) packet: parsed, walked by the RTCP receiver, its feedback handed
  // to the operations below. 0, or -1 for a packet shorter than a header or refused by the parser.
  int32_t IncomingRtcpPacket(const uint8_t *pPacket, uint16_t usLength);
  // The local SSRC that the last received report block referred to.
  uint32_t GetLastLocalSSRC() const { return m_uiLastLocalSsrc.load(); }

  int32_t RegisterIncomingRTCPCallback(RtcpFeedback *pFeedback);
  int32_t RegisterIDRRequestRec(IDRReqReceive &receiver);
  int32_t DeregisterIDRRequestRec();

  // RTCP settings and what the remote reported.
  RTCPMethod RTCP();
  int32_t SetCNAME(const char *pszName);
  int32_t CNAME(char *pszOut);  // kRtcpCnameSize bytes
  int32_t AddMixedCNAME(uint32_t uiSsrc, const char *pszName);
  int32_t RemoveMixedCNAME(uint32_t uiSsrc);
  int32_t RemoteCNAME(uint32_t uiRemoteSsrc, char *pszOut);  // kRtcpCnameSize bytes
  int32_t RemoteNTP(uint32_t *puiNtpSec, uint32_t *puiNtpFrac, uint32_t *puiArrivalSec,
                    uint32_t *puiArrivalFrac);
  int32_t RTT(uint32_t uiRemoteSsrc, uint16_t *pusRtt, uint16_t *pusAvg, uint16_t *pusMin,
              uint16_t *pusMax);
  int32_t ResetRTT(uint32_t uiRemoteSsrc);
  int32_t RemoteRTCPStat(RTCPSenderInfo *pInfo);
  int32_t RemoteRTCPStat(uint32_t uiRemoteSsrc, RTCPReportBlock *pBlock,
                         RTCPExtendedReportBlock *pExtended);
  int32_t SendRTCP(uint32_t uiPacketTypeFlags);
  int32_t SetRTCPVoIPMetrics(const RTCPVoIPMetric *pMetric);
  uint32_t SendTimeOfSendReport(uint32_t uiLastSr);
  void OnRequestSendReport();
  void OnReceivedNTP() {}
  // 0 when the remote reads the extended block in its RR, 1 (the start) when it wants the APP.
  void EnableFeedbackReceivedBitrateBYAPP(int iEnable);
  int FeedbackReceivedBitrateBYAPP() const { return m_iExtendedRRApp.load(); }

  // Retransmission requests. Methods: 0 off, 2 RTCP NACK.
  int NACK();
  int32_t SetNACKStatus(int iMethod);
  // Asks the remote to resend; a list repeated with the same last entry within the wait time
  // (1.5 RTT + 5 ms, RTT + 30 ms above 100 ms, 100 ms unknown) is not sent again. -1 for an empty
  // or over-long list (the latter also asks for a key frame) and with NACK off.
  int32_t SendNACK(const uint16_t *pusList, uint16_t usSize);
  int32_t SendNACKAt(const uint16_t *pusList, uint16_t usSize, uint32_t uiNowMs);
  // The remote's NACK list: resent from the history of the RTP sender in use.
  int32_t OnReceivedNACK(uint16_t usSize, const uint16_t *pusList);

  // TMMBR: the remote's limits gathered over this module (or its children) into a bounding set,
  // announced as TMMBN and turned into a bandwidth estimate.
  int TMMBR();
  int32_t SetTMMBRStatus(int iEnable);
  int32_t SetTMMBN(const TMMBRSet *pSet, uint32_t uiMaxBitrateKbit, int32_t iChannel);
  int32_t RequestTMMBR(uint32_t uiBandwidthKbit, uint32_t uiOverhead, int32_t iChannel);
  int32_t TMMBRReceived(uint32_t uiSize, uint32_t uiAccumulated, TMMBRSet *pCandidates,
                        int32_t iChannel);
  int32_t BoundingSet(int &iOwner, TMMBRSet *&pSet, int32_t iChannel);
  uint32_t GetTmmbrCalcBrkbit() { return GetCalcMinBrKbit(); }
  int32_t OnBandwidthEstimateUpdate(uint16_t usKbit);
  // Only the scene mode (never set here) lets a received TMMBR start the walk.
  void OnReceivedTMMBR();
  int32_t UpdateTMMBR(int32_t iChannel);
  void OnReceivedBandwidthEstimateUpdate(uint16_t usMinKbit, uint16_t usMaxKbit);
  // The receive side's over-use signal: the RTCP sender in use updates its rate control and, on a
  // first over-use with reduced-size RTCP, asks for a TMMBR. The controller's region, or -1.
  int32_t OnOverUseStateUpdate(const RateControlInput &input);

  // Key-frame requests to the remote; methods of KeyFrameRequestMethod.
  int32_t SetKeyFrameRequestMethod(int32_t iMethod);
  int32_t EnablePLI(int iEnable);
  int32_t RequestKeyFrame(FrameType eFrameType);
  int32_t OnRequestIntraFrame(FrameType eFrameType) { return RequestKeyFrame(eFrameType); }
  int32_t KeyFrameRequestMethodInUse() { return m_keyFrameRequester.CurrentMethod(); }
  int32_t SendRTCPSliceLossIndication(uint8_t ucPictureId);
  int32_t SendRTCPReferencePictureSelection(uint64_t ullPictureId);
  // The video receiver's flag: a key frame arrived since the flag was cleared.
  int GetIsIDRCome() const { return m_rtpReceiver.GetIsIDRCome(); }
  void SetIsIDRComedFlag(int iValue) { (void)m_rtpReceiver.SetIsIDRComedFlag(iValue); }
  // The remote's requests to us, for the encoder (through the parent when there is one).
  void OnReceivedIntraFrameRequest(uint8_t ucValue);
  void OnReceivedSliceLossIndication(uint8_t ucPictureId);
  void OnReceivedReferencePictureSelectionIndication(uint64_t ullPictureId);
  int32_t SendKeyFrame();
  int32_t SendFir();

  // Network estimates. Bit rates in bit/s unless named kbit; losses /255.
  void OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                           const uint8_t *pData);
  void ReceiveNewEstNetState(int iState, int iLost, int iRecBitrate, int iMaxRecBitrate);
  void OnPacketLossStatisticsUpdate(uint8_t ucFractionLost, int32_t iExtendRtcp,
                                    uint8_t ucResidualLoss, uint16_t usMaxContinuousLoss,
                                    uint16_t usRecvBitrate10k, uint8_t ucResidualFrameLoss,
                                    uint16_t usRtt, uint16_t usUnused, uint16_t usSingleDelay,
                                    uint32_t uiMaxSeq, uint32_t uiCumulativeLost, uint32_t uiJitter,
                                    int iSsrcChanged);
  // A child (or standalone module) sets its sender's rate and hands the estimate to its parent;
  // the parent takes the smallest rate of its sending children, clamps it to the ARS range and
  // tells the encoder. The variant 2 tells it even while the send estimator is in use.
  int32_t ChangeNetParametesByNewEstimatedBW(const NetworkEstimate &stEstimate);
  int32_t ChangeNetParametesByNewEstimatedBW2(const NetworkEstimate &stEstimate);
  int32_t changeEncBitrateOnly(uint32_t uiBps);
  int32_t SetARSBitrateRange(uint32_t uiStartBps, uint32_t uiMaxBps, uint32_t uiMinBps);
  int32_t EnableARSCtrlBandWidth(int iEnable);
  // No audio-mode callback is ever registered: the rate is left as it is.
  void CooperateAudioAndVideoBitrate(uint32_t uiNowMs, uint32_t &uiVideoBps);
  // The remote's jitter report; at most one estimate per 300 ms.
  int32_t triggerBandWidthEstimateByRTP(uint8_t ucLossRate, uint16_t usDelay, uint16_t usAudioKbit,
                                        uint16_t usVideoKbit);
  uint32_t NetBandWidth();
  int32_t SetSendBitrate(uint32_t uiStartBps, uint16_t usMinKbps, uint16_t usMaxKbps);
  int32_t SetNetworkTypeLocal(uint32_t uiType);

  // Session figures and the receive side's local SSRC.
  int32_t GetSenderSessionInfo(uint32_t uiIntervalMs, STRU_SESSION_SEND_INFO &stInfo);
  // The module's share of the receive-session summary over uiIntervalMs: distinct frames per
  // second, the RTP receiver's figures, the RTCP loss and round trip of the bandwidth manager.
  // -1 for a zero interval, the record untouched.
  int32_t GetRecvSessionInfo(uint32_t uiIntervalMs, STRU_SESSION_RECV_INFO &stInfo);
  // The CHR records: the own RTP sender's figures and the own RTCP sender's FIR count; the own
  // RTCP receiver's FIR count and the RTP receiver's figures. 0, or -1 for a null record.
  int32_t GetChrSndRTPRTCPStatistics(VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats);
  int32_t GetChrRcvRtpRtcpSpecialStatistics(VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS *pStats);
  int32_t SetLocalSSRC(uint32_t uiSsrc);

  RTCPReceiver *GetRtcpReceiver() { return &m_rtcpReceiver; }
  BandwidthManagement *GetBandwidthManagement() { return &m_bwe; }
  // ==== End of feedback ==========================================================================

  // ---- Receive side (rtp_rtcp_impl_receive.cpp) -----------------------------------------------
  // Threads: IncomingPacket runs on whichever thread delivers received packets (one at a time);
  // the registrations and queries on API threads. The receive path takes the receive-estimator
  // lock (E) only around the estimator, and calls no callback under a lock of the module.
  static constexpr uint16_t kRtxBufferBytes = 1500;
  static constexpr int kReceivedTimestamps = 60;
  static constexpr uint16_t kNackListRoom = 450;

  int32_t InitReceiver();
  int32_t SetPeriodicDeadOrAliveStatus(int iEnable, uint8_t ucSampleTimeSeconds);
  int32_t PeriodicDeadOrAliveStatus(int &iEnable, uint8_t &ucSampleTimeSeconds);
  int32_t SetPacketTimeout(uint32_t uiRtpTimeoutMs, uint32_t uiRtcpTimeoutMs);
  int32_t RegisterReceivePayload(const char *pszName, int8_t cPayloadType, uint32_t uiFrequency,
                                 uint8_t ucChannels, uint32_t uiRate);
  int32_t DeRegisterReceivePayload(int8_t cPayloadType);
  bool RegisteredRecePT(int8_t cPayloadType);
  int32_t ReceivePayloadType(const char *pszName, uint32_t uiFrequency, uint8_t ucChannels,
                             int8_t *pcPayloadType, uint32_t uiRate);
  int32_t ReceivePayload(int8_t cPayloadType, char *pszName, uint32_t *puiFrequency,
                         uint8_t *pucChannels, uint32_t *puiRate);
  int32_t RemotePayload(char *pszName, int8_t *pcPayloadType, uint32_t *puiFrequency,
                        uint8_t *pucChannels);
  int32_t RemotePayloadType(uint8_t *pucPayloadType);
  int32_t SSRCFilter(uint32_t &uiSsrc);
  int32_t SetSSRCFilter(int iEnable, uint32_t uiSsrc);
  uint32_t RemoteTimestamp();
  int32_t EstimatedRemoteTimeStamp(uint32_t &uiTimestamp);
  uint32_t RemoteSSRC();
  int32_t RemoteCSRCs(uint32_t puiCsrcs[kRtpCsrcSize]);
  uint32_t ReceivedVideoCodec();
  // Each callback must outlive its registration.
  int32_t RegisterIncomingDataCallback(RtpData *pCallback);
  int32_t RegisterIncomingRTPCallback(RtpFeedback *pCallback);
  int32_t RegisterIncomingVideoCallback(RtpVideoFeedback *pCallback);
  int32_t IncomingAudioNTP(uint32_t uiA, uint32_t uiB, uint32_t uiC, uint32_t uiD);
  void ReceivedAudioNTP(uint32_t auiOut[4]) const;
  int32_t SetRecvCVOID(uint8_t ucId);
  int32_t SetReceiveFECMethod(FECMethod eMethod);
  int32_t EnableDecComplementVideo(int iType);
  int32_t SetNetworkType(uint32_t uiType);

  // One received datagram: iIsRtcp non-zero for RTCP (handed to IncomingRtcpPacket), 0 for RTP.
  // -1 for a null or short packet, a wrong version, a header that does not parse or a refused
  // packet; otherwise the RTP receiver's (or the RTCP side's) result.
  int32_t IncomingPacket(const uint8_t *pPacket, uint16_t usLength, int iIsRtcp);
  // 1 when the packet belongs to the retransmission stream (RTX mode 1), else 0.
  int IsRtx(const uint8_t *pPacket, uint16_t usLength, const VxeRTPHeader &header);
  // Turns an RFC 4588 retransmission back into the original packet in pOut (iOutSize bytes) and
  // updates header; -1 (nothing written) when the packet is too short to carry the original
  // sequence number or the result would not fit.
  int32_t Rtx2Ori(uint8_t *pOut, int iOutSize, uint16_t *pusOutLength, const uint8_t *pPacket,
                  uint16_t usLength, VxeRTPHeader &header);
  // 1 when the data callback's NACK list holds the sequence number.
  int isInNackList(uint16_t usSeq);
  // Frames (distinct time stamps) counted since the last frame-rate computation, and the rate.
  int32_t ReceivedFrameCount() const;
  int32_t ReceivedFrameRate() const;
  uint64_t SessionFrameCount() const;
  void SetSessionFrameCountForTest(uint64_t ullFrames);

  // Receivers of decode channels tied to this module (each must outlive its registration).
  int32_t RegisterRtpReceiver(int iChannelId, RTPReceiver *pReceiver);
  int32_t DeregisterRtpReceiver(int iChannelId);
  int32_t RegisterRtcpReceiver(int iChannelId, RTCPReceiver *pReceiver);
  int32_t DeregisterRtcpReceiver(int iChannelId);
  RTPReceiver *GetRtpReceiver(int iChannelId);
  RTCPReceiver *GetRtcpReceiver(int iChannelId);
  RTPReceiver *GetRtpReceiver() { return &m_rtpReceiver; }
  int32_t RegisterSetNackStatusCallback(RtcpVideoCallback *pCallback);
  int32_t DeregisterSetNackStatusCallback();
  // -1 when the RTCP sender in use keeps no TMMBR content for this module's channel, else 0.
  int32_t GetTmmbrStatusByChennel();
  // Receive statistics of the own RTP receiver or, with registered RTP receivers, the one of
  // the channel (GetRTPExtendHeader: channel 0). -1 when that receiver is missing.
  int32_t StatisticsRTP(uint8_t *pucFractionLost, uint32_t *puiCumulativeLost,
                        uint32_t *puiExtendedMax, uint32_t *puiJitter,
                        RTCPExtendedReportBlock *pExtended, uint32_t *puiMaxJitter);
  int32_t ReportBlockStatistics(uint8_t *pucFractionLost, uint32_t *puiCumulativeLost,
                                uint32_t *puiExtendedMax, uint32_t *puiJitter, int iChannelId);
  int32_t ExtendRtcpReportBlockStatistics(RTCPExtendedReportBlock *pBlock, int iChannelId);
  int32_t GetRTPExtendHeader(uint8_t &ucLossRate, uint16_t &usJitter, uint16_t &usAudioKbit,
                             uint16_t &usVideoKbit);
  int32_t ReportBlockSeqNum(uint32_t *puiExtendedMax, int iChannelId);
  // The RTCP receiver's (or the channel's registered one's) fraction lost over its report
  // blocks; 0 also when the channel is missing.
  uint8_t GetFractionLostInReport(uint32_t uiChannelId);
  // The arrival time of the last sender report (NTP seconds and fraction) and the middle 32
  // bits of the NTP time it carried.
  int32_t LastReceivedNTP(uint32_t &uiArrivalSec, uint32_t &uiArrivalFrac, uint32_t &uiLastSr,
                          int iChannelId);
  void GetNtpInfo(uint32_t &uiNtpSec, uint32_t &uiNtpFrac, uint32_t &uiRtp);
  int32_t ResetStatisticsRTP();
  int32_t ResetReceiveDataCountersRTP();
  uint16_t RemoteSequenceNumber();
  uint32_t BitrateReceivedNow();
  // The last received bit rate (bit/s) and the received frame rate.
  int32_t GetRecvBitrate(uint32_t &uiBps, uint32_t &uiFps);
  int32_t EnableStatsPktLossRateNQ(int iEnable);
  int32_t UpdateNetQualityReport(float &fLoss, uint32_t &uiJitter);
  // Reference indices for the lent RTCP sender's transport (nothing without a lent sender); 0.
  int32_t SetRefIndex(const int16_t *psIndexes, int16_t sCount, uint32_t uiValue);

  // The loss-rate report: every statPeriod seconds Process reads the RTP receiver's loss rate
  // and, when it is at least the threshold, tells the registered observer. A positive period (s)
  // and a non-negative threshold replace the kept ones; the observer must outlive its
  // registration.
  static constexpr int kDefaultStatPeriodS = 10;
  static constexpr float kDefaultPktLossRateThreshold = 10.0f;
  int32_t SetRTPPktLossRateParams(int iStatPeriod, float fThreshold);
  int32_t RegisterRTPPktLossRate(RtpRtcpPktLossRate &observer);
  int32_t DeregisterRTPPktLossRate();
  // ---- end of the receive side ------------------------------------------------------------------

 private:
  // Calls fn on every child, newest first, with no lock of this module held; a child that left
  // meanwhile is skipped. False when there are no children.
  template <class Fn>
  bool ForEachChild(Fn fn);
  // Under the child-list lock: whether pChild is still a child, and if so a call into it begins.
  bool BeginChildCall(ModuleRtpRtcpImpl *pChild);
  static int64_t WallClockMs();
  // Sends an APP packet through the borrowed RTCP sender or the own one; under lock C.
  int32_t SendAppLocked();

  const int32_t m_iId;
  const int32_t m_iChannelType;
  RTPSender m_rtpSender;
  RTCPSender m_rtcpSender;
  mutable CriticalSectionLinux m_lockTree;        // A: the parent pointer, walks of the children
  mutable CriticalSectionLinux m_lockChildren;    // B: the child list itself
  mutable CriticalSectionLinux m_lockRtcp;        // C: RTCP sends and APP data
  ModuleRtpRtcpImpl *m_pDefaultModule = nullptr;  // under A
  ListWrapper m_children;                         // under B
  InFlightCalls m_childCalls;                     // calls into children made by ForEachChild
  uint32_t m_uiLastProcessMs;                     // the process thread
  uint16_t m_usPacketOverhead = 48;               // under A
  int m_iJitterReportPending = 0;                 // under C
  uint32_t m_uiLastJitterReportMs = 0;            // under C
  uint32_t m_uiLastStatisticsPrintMs = 0;         // the process thread
  RTPSender *m_pBorrowedRtpSender = nullptr;      // under C
  RTCPSender *m_pBorrowedRtcpSender = nullptr;    // under C
  std::atomic<int> m_iTsMode{1};
  std::atomic<int> m_iCollision{0};
  std::atomic<int> m_iSessionStarted{0};
  mutable CriticalSectionLinux m_lockSession;  // the send-session times
  int64_t m_llSendSessionStartMs = 0;          // under the session lock
  uint32_t m_uiTxTimeIntervalMs = 0;           // under the session lock
  // The receive session's: kept for the time query, though nothing here starts or adds to it.
  int64_t m_llRecvSessionStartMs = 0;                // under the session lock
  uint32_t m_uiRxTimeIntervalMs = 0;                 // under the session lock
  mutable CriticalSectionLinux m_lockRtcpBw;         // F: the RTCP bandwidth share
  uint32_t m_uiSenderRtcpBw = 0;                     // under F
  uint32_t m_uiReceiverRtcpBw = 0;                   // under F
  uint32_t m_uiRtcpBw = 0;                           // under F
  mutable CriticalSectionLinux m_lockRecord;         // G: the recording state
  uint8_t m_aucCodecRecord[kCodecRecordBytes] = {};  // under G
  uint32_t m_uiCodecRecordBytes = 0;                 // under G
  std::atomic<int16_t> m_sRtxPayloadType{-1};
  std::atomic<ReTransMissionMode> m_eRtxMode{kRtxOff};

  // ==== Feedback state ===========================================================================
  // The module's side of the RTCP receiver, the network feedback and the key-frame requester.
  class FeedbackHooks final : public RTCPReceiverOwner,
                              public NetworkFeedbackOwner,
                              public KeyFrameRequestOwner {
   public:
    explicit FeedbackHooks(ModuleRtpRtcpImpl &module) : m_module(module) {}
    // RTCPReceiverOwner
    uint32_t SendTimeOfSendReport(uint32_t uiLastSr) override;
    void OnPacketLossStatisticsUpdate(uint8_t ucFractionLost, int32_t iExtended,
                                      uint8_t ucResidualLoss, uint16_t usMaxContinuousLoss,
                                      uint16_t usReceiveBitrate, uint8_t ucResidualFrameLoss,
                                      uint16_t usRtt, uint16_t usAvgRtt, uint16_t usDelayVariation,
                                      uint16_t usExtendedMax, uint32_t uiCumulativeLost,
                                      uint32_t uiJitter, int32_t iSsrcChanged) override;
    void EnableFeedbackReceivedBitrateBYAPP(int iEnable) override;
    void OnReceivedNTP() override;
    void OnRequestSendReport() override;
    void OnReceivedNACK(uint16_t usCount, const uint16_t *pusSeqs) override;
    void OnReceivedTMMBR() override;
    void OnReceivedIntraFrameRequest(uint8_t ucValue) override;
    void OnReceivedSliceLossIndication(uint8_t ucPictureId) override;
    void OnReceivedReferencePictureSelectionIndication(uint64_t ullPictureId) override;
    void OnReceivedAPPReport(uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                             const uint8_t *pData) override;
    // NetworkFeedbackOwner
    uint32_t BitrateSent() override;
    bool HasChildren() override;
    void TriggerBandWidthEstimateByRTP(uint8_t ucLossRate, uint16_t usJitter,
                                       uint16_t usAudioBandwidth,
                                       uint16_t usVideoBandwidth) override;
    void ChangeNetParametesByNewEstimatedBW(const NetworkEstimate &stEstimate) override;
    void ChangeNetParametesByNewEstimatedBW2(const NetworkEstimate &stEstimate) override;
    // KeyFrameRequestOwner
    int SendRtcpKeyFrameRequest(uint32_t uiFlags, uint16_t usRtt) override;
    int SendRTPIntraRequest() override;
    uint16_t RttToRemote() override;
    int GetIsReceivePLI() override;
    int GetIsReceiveFIR() override;
    int GetIsReceiveFIRH261() override;
    void SetIsIDRComedFlag(int iValue) override;
    int GetIsIDRCome() override;

   private:
    ModuleRtpRtcpImpl &m_module;
  };

  // ---- Receive side (rtp_rtcp_impl_receive.cpp) -----------------------------------------------
  // What the RTP receiver asks of this module.
  class ReceiverOwner : public RTPReceiverOwner {
   public:
    explicit ReceiverOwner(ModuleRtpRtcpImpl &module) : m_module(module) {}
    void ExtendRTPNextFrame(int iPending) override;
    int32_t MinRTT(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt) override;
    int32_t SetRemoteSSRC(uint32_t uiSsrc) override;
    int32_t GetRemoteSSRC(uint32_t &uiSsrc, int &iValid) override;
    int32_t GetTmmbrStatusByChennel() override;

   private:
    ModuleRtpRtcpImpl &m_module;
  };

  // The parent, read under lock A and used without it.
  ModuleRtpRtcpImpl *DefaultModule() const;
  bool HasChildrenNow() { return NumberChildModules() != 0; }
  // The average round trip to the remote in ms, 0 when unknown.
  uint16_t AverageRttToRemote();
  // Through the borrowed RTCP sender (with the module id) or the own one (channel 0); under C.
  int32_t SendRtcpInUseLocked(uint32_t uiFlags, uint16_t usNackCount, const uint16_t *pusNackList,
                              uint16_t usRtt, uint64_t ullPictureId);
  // The parent's part of a new estimate; iVariant 1 or 2.
  int32_t ParentNetworkChange(const NetworkEstimate &stEstimate, int iVariant);
  int32_t ChangeNetParametes(const NetworkEstimate &stEstimate, int iVariant);
  // Through the RTP receiver's video part to the registered video feedback; iFinal -1 stands
  // for the variant that reports even while the send estimator is in use.
  void UpdateBandwidthManagement(uint32_t uiBitrate, uint32_t uiMaxBitrate,
                                 const NetworkEstimate &stEstimate, uint16_t usTmmbrMin,
                                 uint16_t usTmmbrMax, int iFinal);
  // Process: packet time-outs of the RTCP side, the periodic estimate, stale remote state.
  void ProcessFeedbackAt(uint32_t uiNowMs);

  FeedbackHooks m_hooks{*this};
  RTCPReceiver m_rtcpReceiver{m_iId, m_hooks};
  BandwidthManagement m_bwe{m_iId};
  SenderBitrateEstimator m_sendEstimator{m_iId};
  NetworkFeedback m_networkFeedback{m_iId, m_bwe, m_sendEstimator, m_hooks};
  KeyFrameRequester m_keyFrameRequester{m_iId, m_hooks, 0};
  int m_iNackMethod = 0;         // under C
  uint32_t m_uiLastNackMs = 0;   // under C
  uint16_t m_usLastNackSeq = 0;  // under C
  std::atomic<uint32_t> m_uiArsMinBps{0};
  std::atomic<uint32_t> m_uiArsMaxBps{0};
  std::atomic<int> m_iExtendedRRApp{1};
  std::atomic<uint32_t> m_uiLastLocalSsrc{0};
  std::atomic<uint32_t> m_uiLastRtpTriggerMs{static_cast<uint32_t>(EngineNowMs())};
  // ==== End of feedback state ====================================================================

  // The receive side's periodic work (packet time-out, receive rates, dead-or-alive, frame rate).
  void ProcessReceiveSide(uint32_t uiNowMs);
  // The own RTP receiver while none is registered, else the registered one of the channel (null
  // when missing); under D.
  RTPReceiver *RtpReceiverForChannelLocked(int iChannelId);
  // The same for the RTCP receivers.
  RTCPReceiver *RtcpReceiverForChannelLocked(int iChannelId);
  // The own RTCP receiver, or with registered RTCP receivers every one of them, gets the SSRC.
  void GiveRtcpReceiversSSRC(uint32_t uiSsrc);
  // Process's reports after the periodic RTCP report: the loss-rate report to its observer and
  // the net-state APP report of the receive estimator. Called without lock C.
  void ProcessReceiveReports(uint32_t uiNowMs);
  int32_t IncomingRtpPacket(const uint8_t *pPacket, uint16_t usLength, uint32_t uiNowMs);
  // What the receive side asks of the RTCP receiver (rtp_rtcp_impl_feedback.cpp): the CNAME
  // of a remote SSRC (pszOut holds room for 256 bytes; -1 when unknown), the minimum round trip,
  // the RTCP receiver's packet time-out, its video callback and its last receive time.
  int32_t RtcpSideRemoteCNAME(uint32_t uiSsrc, char *pszOut);
  int32_t RtcpSideMinRtt(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt);
  int32_t RtcpSideSetPacketTimeout(uint32_t uiTimeoutMs);
  int32_t RtcpSideRegisterVideoCallback(RtpVideoFeedback *pCallback);
  uint32_t RtcpSideLastReceived();

  ReceiverOwner m_receiverOwner{*this};
  RTPReceiver m_rtpReceiver{m_iId, m_receiverOwner, m_iChannelType};
  mutable CriticalSectionLinux m_lockReceivers;                    // D: the two receiver registries
  std::map<int, RTPReceiver *> m_rtpReceivers;                     // under D
  std::map<int, RTCPReceiver *> m_rtcpReceivers;                   // under D
  mutable CriticalSectionLinux m_lockReceiveEstimator;             // E: the receive estimator
  ReceiverBitrateEstimator m_receiveEstimator{m_iId};              // under E
  mutable CriticalSectionLinux m_lockReceivePath;                  // the frame counting below
  uint32_t m_auiReceivedTimestamps[kReceivedTimestamps] = {};      // under the receive-path lock
  int32_t m_iReceivedFrameCount = 0;                               // under the receive-path lock
  uint32_t m_uiReceivedTimestampSlot = 0;                          // under the receive-path lock
  int32_t m_iReceivedFrameRate = 0;                                // under the receive-path lock
  uint32_t m_uiLastFrameRateMs = ModuleRTPUtility::GetTimeInMS();  // under the receive-path lock
  uint64_t m_ullSessionFrames = 0;                                 // under the receive-path lock
  std::atomic<int> m_iDeadOrAliveActive{0};
  std::atomic<uint32_t> m_uiDeadOrAliveTimeoutMs{0};
  std::atomic<uint32_t> m_uiDeadOrAliveLastMs{0};
  std::atomic<uint32_t> m_auiAudioNtp[4] = {};
  std::atomic<uint8_t> m_ucRecvCvoId{255};
  std::atomic<uint32_t> m_uiRtxSsrc{0};
  std::atomic<bool> m_bRtxSsrcKnown{false};
  // The packet entry's error lines, one per refused or unrecognised packet: each kind goes out
  // once and then at most once a second with a count, so a flood of junk cannot flood the trace.
  TraceLimiter m_traceBadBuffer;
  TraceLimiter m_traceBadVersion;
  TraceLimiter m_traceBadHeader;
  TraceLimiter m_traceNoCname;
  TraceLimiter m_traceOtherCname;
  TraceLimiter m_traceRtxUnfit;
  TraceLimiter m_traceRtxPayloadType;
  int m_iStatPeriodS = kDefaultStatPeriodS;                      // under D
  float m_fPktLossRateThreshold = kDefaultPktLossRateThreshold;  // under D
  uint32_t m_uiLastLossRateUpdateMs = 0;                         // under D
  // The loss-rate observer and every call through it, so that a deregistration waits for a
  // running call (the channel frees its observer right after).
  mutable CriticalSectionLinux m_lockLossRateObserver;
  RtpRtcpPktLossRate *m_pRtpPktLossRate = nullptr;  // under the loss-rate observer lock
  // ---- end of the receive side ------------------------------------------------------------------
};

// Used by every translation unit of the module.
template <class Fn>
bool ModuleRtpRtcpImpl::ForEachChild(Fn fn) {
  std::vector<ModuleRtpRtcpImpl *> children;
  {
    CriticalSectionScoped lockA(&m_lockTree);
    CriticalSectionScoped lockB(&m_lockChildren);
    if (m_children.Empty()) return false;
    children.reserve(m_children.GetSize());
    for (ListItem *p = m_children.First(); p != nullptr; p = m_children.Next(p)) {
      auto *pChild = static_cast<ModuleRtpRtcpImpl *>(p->GetItem());
      if (pChild != nullptr) children.push_back(pChild);
    }
  }
  for (ModuleRtpRtcpImpl *pChild : children) {
    if (!BeginChildCall(pChild)) continue;
    InFlightCall call(m_childCalls, pChild);
    fn(*pChild);
  }
  return true;
}

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_IMPL_H
