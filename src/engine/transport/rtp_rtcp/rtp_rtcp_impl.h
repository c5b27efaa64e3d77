// The engine's RTP/RTCP module, send side: it owns an RTP sender and the RTCP sender's state,
// forms a tree (a parent, the "default module", with child modules) so that a frame handed to
// the parent is packetised and sent by every child, and runs its periodic work on the process
// thread every 10 ms.
//
// Locks, in the one order they may be held together: a parent's tree lock, then its child-list
// lock, then a child's locks. A child never holds its own lock while it calls into its parent
// (it swaps its parent pointer under its lock and calls the parent afterwards), so a parent that
// fans out to its children while a child re-parents cannot deadlock.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_IMPL_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_IMPL_H

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/transport/rtp_rtcp/receiver_bitrate_estimator.h"
#include "engine/transport/rtp_rtcp/rtcp_sender.h"
#include "engine/transport/rtp_rtcp/rtp_receiver.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"
#include "engine/transport/rtp_rtcp/tmmbr_help.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/list_wrapper.h"
#include "engine/transport/wrappers/process_thread.h"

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
class RTCPReceiver;
class RtpVideoFeedback;
// Receive side: gives a decode channel's RTCP receiver an SSRC and an RTCP method (an
// RTCPMethod value); kept apart because the RTCP receiver's header declares its own RTCP types.
void LinkRtcpReceiver(RTCPReceiver *pReceiver, uint32_t uiSsrc, int iMethod);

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

  RTPSender *GetRtpSender() { return &m_rtpSender; }
  RTCPSender *GetRtcpSender() { return &m_rtcpSender; }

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
  // One RTCP (compound) packet.
  int32_t IncomingRtcpPacket(const uint8_t *pPacket, uint16_t usLength);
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
  float SessionFrameCount() const;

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
  // ---- end of the receive side ------------------------------------------------------------------

 private:
  // Calls pfn on every child under the tree lock; false when there are no children.
  template <class Fn>
  bool ForEachChild(Fn fn);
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
  mutable CriticalSectionLinux m_lockSession;        // the send-session times
  int64_t m_llSendSessionStartMs = 0;                // under the session lock
  uint32_t m_uiTxTimeIntervalMs = 0;                 // under the session lock
  mutable CriticalSectionLinux m_lockRtcpBw;         // F: the RTCP bandwidth share
  uint32_t m_uiSenderRtcpBw = 0;                     // under F
  uint32_t m_uiReceiverRtcpBw = 0;                   // under F
  uint32_t m_uiRtcpBw = 0;                           // under F
  mutable CriticalSectionLinux m_lockRecord;         // G: the recording state
  uint8_t m_aucCodecRecord[kCodecRecordBytes] = {};  // under G
  uint32_t m_uiCodecRecordBytes = 0;                 // under G
  std::atomic<int16_t> m_sRtxPayloadType{-1};
  std::atomic<ReTransMissionMode> m_eRtxMode{kRtxOff};

  // ---- Receive side (rtp_rtcp_impl_receive.cpp) -----------------------------------------------
  // What the RTP receiver asks of this module.
  class ReceiverOwner : public RTPReceiverOwner {
   public:
    explicit ReceiverOwner(ModuleRtpRtcpImpl &module) : m_module(module) {}
    void ExtendRTPNextFrame(int iPending) override;
    int32_t MinRTT(uint32_t uiRemoteSsrc, uint16_t *pusMinRtt) override;
    int32_t SetRemoteSSRC(uint32_t uiSsrc) override;
    int32_t GetRemoteSSRC(uint32_t &uiSsrc, int &iValid) override;

   private:
    ModuleRtpRtcpImpl &m_module;
  };
  // The receive side's periodic work (packet time-out, receive rates, dead-or-alive, frame rate).
  void ProcessReceiveSide(uint32_t uiNowMs);
  int32_t IncomingRtpPacket(const uint8_t *pPacket, uint16_t usLength, uint32_t uiNowMs);
  // What the receive side asks of the RTCP side (rtp_rtcp_impl_rtcp_placeholder.cpp): the CNAME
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
  int32_t m_iReceivedFrameRate = 0;                                // under the receive-path lock
  uint32_t m_uiLastFrameRateMs = ModuleRTPUtility::GetTimeInMS();  // under the receive-path lock
  float m_fSessionFrames = 0;                                      // under the receive-path lock
  std::atomic<int> m_iDeadOrAliveActive{0};
  std::atomic<uint32_t> m_uiDeadOrAliveTimeoutMs{0};
  std::atomic<uint32_t> m_uiDeadOrAliveLastMs{0};
  std::atomic<uint32_t> m_auiAudioNtp[4] = {};
  std::atomic<uint8_t> m_ucRecvCvoId{255};
  std::atomic<RtpData *> m_pDataCallback{nullptr};
  std::atomic<uint32_t> m_uiRtxSsrc{0};
  std::atomic<bool> m_bRtxSsrcKnown{false};
  // ---- end of the receive side ------------------------------------------------------------------
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_IMPL_H
