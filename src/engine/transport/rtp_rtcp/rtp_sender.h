// The sending half of one RTP/RTCP module: the stream's RTP identity (SSRC, CSRCs, sequence
// number, time-stamp base), the send payload registry, RTP header building with the video
// orientation extension, the send counters and rate windows, and the video packetiser it feeds
// one encoded frame at a time. Every packet leaves through SendToNetwork and the registered
// Transport.
//
// Threads: frames arrive on the encoder's output thread; configuration from any thread; the rate
// windows from the process thread. Locks: the send lock (identity, registry, counters) and the
// transport lock (the transport pointers and every call through them) are never held together.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_SENDER_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_SENDER_H

#include <cstdint>
#include <memory>

#include "engine/transport/rtp_rtcp/bitrate.h"
#include "engine/transport/rtp_rtcp/chr_statistics.h"
#include "engine/transport/rtp_rtcp/h264_information.h"
#include "engine/transport/rtp_rtcp/packet_history.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/in_flight_calls.h"
#include "engine/transport/wrappers/map_wrapper.h"
#include "engine/transport/wrappers/tick_time.h"

namespace vxe_engine {

class RTPSenderVideo;
class SSRCDatabase;

// What the packetiser uses of its sender.
class RTPSenderInterface {
 public:
  virtual ~RTPSenderInterface() = default;
  virtual uint32_t SSRC() const = 0;
  virtual uint32_t SSRCRtx() const = 0;
  virtual uint32_t Timestamp() const = 0;
  // The header into pBuffer (at least 12 + 60 + 8 bytes); its length, or -1.
  virtual int32_t BuildRTPheader(uint8_t *pBuffer, int16_t sCapacity, int8_t cPayloadType,
                                 int bMarker, uint32_t uiCaptureTimeStamp,
                                 int bTimeStampProvided = 1, int bIncrementSequence = 1) = 0;
  virtual int32_t BuildRTPheader(uint8_t *pBuffer, int16_t sCapacity, int8_t cPayloadType,
                                 int bMarker, uint32_t uiCaptureTimeStamp, uint16_t usRotation,
                                 uint8_t ucCamera, uint8_t ucFlip, int bForceCVO,
                                 int bTimeStampProvided, int bIncrementSequence) = 0;
  virtual int32_t EnableCVO(int iEnable, uint8_t ucId) = 0;
  virtual int32_t GetCVO(int *piEnabled) const = 0;
  virtual uint16_t RTPHeaderLength() const = 0;
  virtual uint16_t SRTPLength() const = 0;
  virtual uint16_t IncrementSequenceNumber() = 0;
  virtual void ResetSequenceNumber(uint16_t usSeq) = 0;
  virtual uint16_t SequenceNumber() const = 0;
  virtual uint16_t MaxPayloadLength() const = 0;
  virtual uint16_t ConfiguredMaxPayloadLength() const = 0;
  virtual uint16_t PacketOverHead() const = 0;
  virtual uint16_t TargetSendBitrateKbit() const = 0;
  virtual uint16_t ActualSendBitrateKbit() const = 0;
  virtual int32_t SendToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                                uint16_t usRtpHeaderLength, int bLastPacket, int bDoNotStore,
                                int bKeyFrame) = 0;
  virtual int32_t SetTargetMediaNum(uint8_t ucNormal, uint8_t ucNrd, uint8_t ucKey) = 0;
  virtual int32_t SetTargetMultiFrameNum(uint8_t ucNum) = 0;
  virtual int32_t SetTargetMtu(uint16_t usMtu) = 0;
  virtual uint8_t GetTargetMediaNum() const = 0;
  virtual uint8_t GetTargetMediaNumNRD() const = 0;
  virtual uint8_t GetTargetMediaNumKeyFrm() const = 0;
  virtual uint8_t GetTargetMultiframeNum() const = 0;
  // A protection (check) packet of this many bytes was sent.
  virtual void NoteProtectionBytes(uint32_t) {}
};

class RTPSender : public RTPSenderInterface, public Bitrate {
 public:
  RTPSender(int32_t iId, int iAudio, int32_t iSecArgument);
  ~RTPSender() override;
  RTPSender(const RTPSender &) = delete;
  RTPSender &operator=(const RTPSender &) = delete;

  int32_t Init(uint32_t uiRemoteSSRC);

  // Identity.
  uint32_t SSRC() const override;
  uint32_t SSRCRtx() const override;
  int32_t SetSSRC(uint32_t uiSsrc);
  uint32_t GenerateNewSSRC();
  void SetCSRCStatus(int iInclude);
  int32_t SetCSRCs(const uint32_t *puiList, uint8_t ucCount);
  int32_t CSRCs(uint32_t *puiOut) const;
  int32_t SetSequenceNumber(uint16_t usSeq);
  uint16_t SequenceNumber() const override;
  void ResetSequenceNumber(uint16_t usSeq) override;
  uint16_t IncrementSequenceNumber() override;
  int32_t SetStartTimestamp(uint32_t uiTimestamp, int iForce);
  uint32_t StartTimestamp() const;
  uint32_t Timestamp() const override;
  static uint32_t LastRTPTimestamp();
  int32_t SetSendingStatus(int iEnabled);
  int32_t SetSendingMediaStatus(int iEnabled);
  int SendingMedia() const;

  // Payloads and sizes.
  int32_t RegisterPayload(const char *pszName, int8_t cPayloadType, uint32_t uiFrequency,
                          uint8_t ucChannels, uint32_t uiRate);
  int32_t DeRegisterSendPayload(int8_t cPayloadType);
  int8_t SendPayloadType() const;
  int32_t CheckPayloadType(int8_t cPayloadType, RtpVideoCodecTypes &eType);
  RtpVideoCodecTypes VideoCodecType() const;
  int32_t SetMaxPayloadLength(uint16_t usMaxPayloadLength, uint16_t usPacketOverHead);
  int32_t SetTargetMtu(uint16_t usMtu) override;
  uint16_t MaxPayloadLength() const override;
  uint16_t ConfiguredMaxPayloadLength() const override;
  uint16_t PacketOverHead() const override;
  uint16_t MaxDataPayloadLength() const;
  uint16_t RTPHeaderLength() const override;
  uint16_t SRTPLength() const override { return kSrtpReserve; }

  // Sending.
  int32_t SendOutgoingData(FrameType eFrameType, int8_t cPayloadType, uint32_t uiCaptureTimeStamp,
                           const uint8_t *pData, uint32_t uiSize, uint32_t uiPacketSizeMode = 0,
                           uint16_t usRotation = 0, uint8_t ucCamera = 0, uint8_t ucFlip = 0);
  int32_t SendToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                        uint16_t usRtpHeaderLength, int bLastPacket, int bDoNotStore,
                        int bKeyFrame) override;
  int32_t BuildRTPheader(uint8_t *pBuffer, int16_t sCapacity, int8_t cPayloadType, int bMarker,
                         uint32_t uiCaptureTimeStamp, int bTimeStampProvided = 1,
                         int bIncrementSequence = 1) override;
  int32_t BuildRTPheader(uint8_t *pBuffer, int16_t sCapacity, int8_t cPayloadType, int bMarker,
                         uint32_t uiCaptureTimeStamp, uint16_t usRotation, uint8_t ucCamera,
                         uint8_t ucFlip, int bForceCVO, int bTimeStampProvided,
                         int bIncrementSequence) override;
  int32_t EnableCVO(int iEnable, uint8_t ucId) override;
  int32_t GetCVO(int *piEnabled) const override;
  int32_t RegisterSendTransport(Transport *pTransport);
  int32_t RegisterSendTransportRtx(Transport *pTransport);
  int32_t GetSocketUnsentDataLen();

  // The resend history and retransmission.
  int32_t SetStorePacketsStatus(int iEnable, uint16_t usCount);
  int StorePackets() const;
  int32_t SetArqMaxStorePktTime(int16_t sMs);
  int32_t SetRtxPayLoadTpye(int8_t cPayloadType);
  int32_t SetRtxMode(ReTransMissionMode eMode);
  // Answers a NACK list (each packet resent at most once per avgRtt + 5 ms).
  int32_t OnReceivedNACK(uint16_t usCount, const uint16_t *pSequenceNumbers, uint16_t usAvgRtt);
  // Bytes resent, 0 when skipped, -1 on a miss or a failed send.
  int32_t ReSendToNetwork(uint16_t usPacketId, uint32_t uiMinResendTime);
  PacketHistory &History() { return m_history; }

  // Protection (forwarded to the packetiser's protection step).
  int32_t SetGenericFECStatus(int iEnable, uint8_t ucRedPayloadType, uint8_t ucFecPayloadType);
  int32_t SetGenericSECStatus(int iEnable, uint32_t uiMethod, uint32_t uiMultiFrame);
  int32_t GenericFECStatus(int &iEnabled, uint8_t &ucRedPayloadType,
                           uint8_t &ucFecPayloadType) const;
  int32_t GenericSECStatus(int &iEnabled, uint32_t &uiMethod, uint32_t &uiMultiFrame) const;
  int32_t ChangeSECFactor(int iFactor);
  int32_t SetFECCodeRate(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd);
  int32_t GetFECCodeRate(VieStatusType eType, uint8_t &ucKey, uint8_t &ucDelta, uint8_t &ucNrd);
  void NoteProtectionBytes(uint32_t uiBytes) override;
  // The last closed window's protection and retransmission rates, bit/s.
  uint32_t FecBitrateLast() const;
  uint32_t NackBitrateLast() const;

  // Statistics and rates.
  void SetTargetSendBitrate(uint32_t uiBps);
  uint16_t TargetSendBitrateKbit() const override;
  uint16_t ActualSendBitrateKbit() const override;
  void ProcessBitrate();
  uint32_t ProcessPackets();
  uint32_t ProcessPacketsAt(int64_t llNowMs);
  void ResetDataCounters();
  uint32_t Packets(VieStatusType eType) const;
  uint32_t SendPacketsNum() const;
  uint32_t Bytes() const;
  uint32_t FirstSequenceNumber() const;
  uint64_t FramesOffered() const;
  uint64_t BytesOffered() const;
  void SetSenderSessionStarting(int iStarting);
  int32_t GetSenderSessionInfo(uint32_t uiInterval, uint16_t &usTxBitRate, uint8_t &ucMaxFecRate,
                               uint8_t &ucMaxFecNumber, uint16_t &usArqAckCount);
  // The sender's share of the CHR record: first sequence number, packets and bytes sent (with
  // the protection and resend bytes among them), frames and bytes offered, the frames offered in
  // the last closed second, and the packetiser's current protection rates and encode delays
  // (without a packetiser the rates are 0 and the delays left as they are); the FIR count and
  // the rate estimate are left to the caller. 0.
  int32_t GetChrSndRTPRTCPStatistics(VXE_V_ENC_CHR_RTPRTCP_STATISTICS &stStats);

  // Protection targets read by the packetiser.
  int32_t SetTargetMediaNum(uint8_t ucNormal, uint8_t ucNrd, uint8_t ucKey) override;
  int32_t SetTargetMultiFrameNum(uint8_t ucNum) override;
  uint8_t GetTargetMediaNum() const override;
  uint8_t GetTargetMediaNumNRD() const override;
  uint8_t GetTargetMediaNumKeyFrm() const override;
  uint8_t GetTargetMultiframeNum() const override;
  int32_t SetFECChoiceCause(uint16_t usLoss, uint8_t ucContiNum);
  int32_t GetFECChoiceCause(uint8_t &ucLoss, uint8_t &ucContiNum) const;

  // Forwarded to the packetiser.
  int32_t SetH264PacketizationMode(H264Packetization eMode);
  int32_t SetH264SendModeNALU_PPS_SPS(int iValue);
  int32_t SendRTPIntraRequest();
  uint32_t MaxConfiguredBitrateVideo() const;

 private:
  uint16_t DrawSequenceNumber();
  // The registered (or RTX) transport with a call through it begun, or null. The transports are
  // called with no lock held: they lead to the application's packet callback.
  Transport *BeginTransportCall(bool bRtx);
  // Stores the transport in *ppSlot and waits, bounded, until no send is inside the old one;
  // -1 when one still is (the old transport must then not be freed).
  int32_t ReplaceTransport(Transport **ppSlot, Transport *pTransport);

  // The history's way out: resends go through one of the sender's transports and count as sent.
  class ResendPath : public ResendTransport {
   public:
    ResendPath(RTPSender *pOwner, bool bRtx) : m_pOwner(pOwner), m_bRtx(bRtx) {}
    int SendPacket(const uint8_t *pPacket, int iLength) override;
    void OnReceivedIntraFrameRequest() override;

   private:
    RTPSender *m_pOwner;
    bool m_bRtx;
  };

  const int32_t m_iId;
  std::unique_ptr<RTPSenderVideo> m_pVideo;
  mutable CriticalSectionLinux m_sendLock;
  mutable CriticalSectionLinux m_transportLock;
  // Guarded by m_transportLock.
  Transport *m_pTransport = nullptr;
  Transport *m_pTransportRtx = nullptr;
  InFlightCalls m_transportCalls;  // calls into the transports, made without the lock
  // Guarded by m_sendLock.
  int m_iSendingMedia = 1;
  uint16_t m_usMaxPayloadLength = 1952;
  uint16_t m_usConfiguredMaxPayloadLength = 1952;
  uint16_t m_usTargetSendBitrateKbit = 0;
  uint16_t m_usPacketOverHead = 100;
  int8_t m_cPayloadType = -1;
  MapWrapper m_payloads;
  int m_iStorePackets = 0;
  uint32_t m_uiPacketsSent = 0;
  uint32_t m_uiPrevPacketsSent = 0;
  uint32_t m_uiPayloadBytesSent = 0;
  uint32_t m_uiFirstSequenceNumber = 0;
  uint64_t m_ullFramesOffered = 0;
  uint64_t m_ullBytesOffered = 0;
  uint64_t m_ullPacketsSent64 = 0;
  // Bytes accepted by the transport since Init: all of them, protection and resends among them.
  uint64_t m_ullBytesSent64 = 0;
  uint64_t m_ullRedBytes64 = 0;
  uint64_t m_ullNackBytes64 = 0;
  // Frames offered per second, closed with the packet-rate window.
  uint64_t m_ullRateLastFrames = 0;
  uint32_t m_uiFrameRate = 0;
  int m_iStartTimestampForced = 0;
  int m_iStartTimestampDrawn = 0;  // the first start of sending since Init has set the clock
  uint32_t m_uiStartTimestamp = 0;
  SSRCDatabase *m_pSsrcDb;
  uint32_t m_uiRemoteSSRC = 0;
  int m_iSequenceNumberForced = 0;
  uint16_t m_usSequenceNumber = 0;
  int m_iSsrcForced = 0;
  uint32_t m_uiSsrc = 0;
  uint32_t m_uiTimestamp = 0;
  uint8_t m_ucCsrcs = 0;
  uint32_t m_auiCsrcs[kRtpCsrcSize] = {};
  int m_iIncludeCsrcs = 1;
  uint8_t m_aucTargetMedia[3] = {};
  uint8_t m_ucTargetMultiFrame = 1;
  uint8_t m_ucFecChoiceLoss = 0;
  uint8_t m_ucFecChoiceContiNum = 0;
  int m_iSessionStarting = 0;
  uint16_t m_usArqAckCount = 0;
  Random m_random;
  int64_t m_llRateStartMs = 0;
  int64_t m_llRateLastMs = 0;
  uint32_t m_uiRateLastCount = 0;
  uint32_t m_uiRateCurrent = 0, m_uiRateMax = 0, m_uiRateMin = 0, m_uiRateAverage = 0;
  int m_iCvoEnabled = 0;
  uint8_t m_ucCvoCamera = 0, m_ucCvoFlip = 0;
  uint16_t m_usCvoRotation = 0;
  int m_iCvoOn = 0;
  uint8_t m_ucCvoId = 0;
  uint32_t m_uiSsrcRtx = 0;
  uint16_t m_usRtxSequenceNumber = 0;
  uint64_t m_ullTraceCounter = 0;
  Bitrate m_fecRate;   // guarded by m_sendLock
  Bitrate m_nackRate;  // guarded by m_sendLock
  ResendPath m_resendMain{this, false};
  ResendPath m_resendRtx{this, true};
  PacketHistory m_history;  // its own lock; calls the resend paths without it
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_SENDER_H
