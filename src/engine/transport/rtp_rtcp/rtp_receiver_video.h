// The video half of the module's RTP receiver: receive-side video settings (FEC method, FEC
// payload type, rotation-extension id, render time-stamp mode), the registry's video payload
// records, the relay of bandwidth decisions to the registered video callback, and the
// received-packet path: check packets told from media by the stream's ReceiverFEC, media packets
// collected per frame (by time stamp) and handed to the data sink in time-stamp order, H.264
// payloads checked by the payload parser on the way.
//
// Threads: the receive thread drives ReceivePacket; application threads change the settings. The
// video callback is called with no lock held, and replacing it waits for the calls through the
// old one; the FEC-method lock guards the method; the receive lock guards the frame state.
// SetReceiveFECMethod takes the FEC-method lock and, inside it, the receive lock. No callback is
// called with a lock of this receiver held.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RECEIVER_VIDEO_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RECEIVER_VIDEO_H

#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/transport/rtp_rtcp/overuse_detector.h"
#include "engine/transport/rtp_rtcp/receiver_fec.h"
#include "engine/transport/rtp_rtcp/session_info.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/in_flight_calls.h"

namespace vxe_engine {

// Key-frame requests and bandwidth decisions for the channel's encoder side.
class RtpVideoFeedback {
 public:
  virtual void OnReceivedIntraFrameRequest(int32_t iId, uint8_t ucValue) = 0;
  // A new network estimate for the encoder: target and largest child bit rate (bit/s), loss rate
  // (/255), average residual packet loss, longest loss run, losses within two and three frames,
  // average residual frame loss, round trip (ms), the TMMBR minimum and maximum (kbit/s, 0 when
  // none) and 1 when the estimate came from TMMBR.
  virtual void OnNetworkChanged(int32_t /*iId*/, uint32_t /*uiBitrate*/, uint32_t /*uiMaxBitrate*/,
                                uint8_t /*ucLossRate*/, uint8_t /*ucAvgResidualPacketLoss*/,
                                uint16_t /*usMaxLossNum*/, uint16_t /*usLostIn2Frames*/,
                                uint16_t /*usLostIn3Frames*/, uint8_t /*ucAvgResidualFrameLoss*/,
                                uint16_t /*usRtt*/, uint16_t /*usTmmbrMinKbit*/,
                                uint16_t /*usTmmbrMaxKbit*/, int /*iFromTmmbr*/) {}
  virtual ~RtpVideoFeedback() = default;
};

// Codec types of received payload records.
constexpr uint32_t kReceiveCodecI420 = 0;
constexpr uint32_t kReceiveCodecH264 = kRtpH264Video;
constexpr uint32_t kReceiveCodecH265 = kRtpH265Video;
constexpr uint32_t kReceiveCodecUlpfec = 10;

// Where received payloads go (the channel's decoder side).
class RtpData {
 public:
  // One media payload (the RTP payload without header and padding) with its header.
  virtual int32_t OnReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                        const VxeRTPHeader *pHeader) = 0;
  // The sequence numbers the sink is missing, at most usRoom of them; the count.
  virtual int32_t GetNackList(uint16_t *, uint16_t) { return 0; }
  virtual ~RtpData() = default;
};

// The bit-rate value of an extended report: bits 15-14 a decimal exponent e, bits 13-0 a
// mantissa m; m x 10^(e + 2).
uint32_t BitRateBPS(uint16_t usValue);

class RTPReceiverVideo {
 public:
  static constexpr int kMaxFrames = 90;
  // An incomplete frame is given up and handed on as it is after this long.
  static constexpr uint32_t kFrameWaitMs = 200;
  // Packets held at most, over all frames; beyond it the oldest frames go on as they are.
  static constexpr size_t kMaxBufferedPackets = 2048;
  // Sequence numbers remembered as handed on, up to the newest one: a late copy of a packet
  // within this span is not handed on again (one further back cannot be told and goes on).
  static constexpr uint16_t kDeliveredWindow = 2048;

  RTPReceiverVideo(int32_t iId, int32_t iChannelType);
  virtual ~RTPReceiverVideo();
  RTPReceiverVideo(const RTPReceiverVideo &) = delete;
  RTPReceiverVideo &operator=(const RTPReceiverVideo &) = delete;

  // Supplied by the RTP receiver.
  virtual int32_t CallbackOfReceivedPayloadData(const uint8_t *pPayload, uint16_t usSize,
                                                const VxeRTPHeader *pHeader) = 0;
  virtual int32_t PayloadTypeToPayload(uint8_t ucPayloadType,
                                       ModuleRTPUtility::Payload &stPayload) = 0;
  virtual void GetChannelDecodeDelay(uint32_t &uiA, uint32_t &uiB, uint32_t &uiC, uint32_t &uiD);

  // Clears the IDR flag, the session figures and the frame state; overhead 28.
  void InitVideo();
  void ResetStatic(int64_t llTimestamp, uint32_t uiValue, int iFlag);
  void ResetOverUseDetector();
  void ChangeUniqueId(int32_t iId) { m_iId.store(iId); }
  int32_t RegisterIncomingVideoCallback(RtpVideoFeedback *pCallback);
  // The module's bandwidth decision, relayed to the video callback unless the sender bit-rate
  // estimator is in use (UpdateBandwidthManagement) or always (UpdateBandwidthManagement2).
  void UpdateBandwidthManagement(uint32_t uiBitrate, uint32_t uiSecondBitrate, uint8_t ucLossRate,
                                 uint8_t ucAvgResidualLoss, uint16_t usMaxContinuousLoss,
                                 uint16_t usLostIn2, uint16_t usLostIn3,
                                 uint8_t ucAvgResidualFrameLoss, uint16_t usRtt, uint16_t usA,
                                 uint16_t usB, int iC);
  void UpdateBandwidthManagement2(uint32_t uiBitrate, uint32_t uiSecondBitrate, uint8_t ucLossRate,
                                  uint8_t ucAvgResidualLoss, uint16_t usMaxContinuousLoss,
                                  uint16_t usLostIn2, uint16_t usLostIn3,
                                  uint8_t ucAvgResidualFrameLoss, uint16_t usRtt, uint16_t usA,
                                  uint16_t usB);
  // A new record for name ("I420", "H264", "H265", "ULPFEC"); false for any other name.
  bool RegisterReceiveVideoPayload(const char *pszName, int8_t cPayloadType, uint32_t uiRate,
                                   ModuleRTPUtility::Payload &stOut);
  uint16_t getMaxlostnumInnerFrame(uint8_t ucFrames);
  uint64_t GetRcvRedBytes();
  void SetPacketOverHead(uint16_t usOverhead) { m_usPacketOverhead.store(usOverhead); }
  uint16_t PacketOverHead() const { return m_usPacketOverhead.load(); }
  int32_t EnableDecComplementVideo(int iType);
  int32_t SetReceiveFECMethod(FECMethod eMethod);
  // The main FEC object's settings (tests and the statistics).
  void ReceiveFECStatus(int &iSecEnabled, FECMethod &eSecMethod, int &iXorEnabled);
  int32_t SetVideoSessionStarting(int iStarting);
  // The receive summary's video figures: jitter-buffer depth, packet interval and unrecovered
  // protected packets. 0.
  int32_t GetRecvSessionInfoByVideo(STRU_SESSION_RECV_INFO &stInfo);
  int GetIsIDRCome() const { return m_iIdrCome.load(); }
  int SetIsIDRComedFlag(int iFlag) {
    m_iIdrCome.store(iFlag);
    return 1;
  }
  void SetTSMode(int iMode);
  int32_t SetCVOID(uint8_t ucId);
  // Four counters of the packet path: frames, frames received, packets, packets lost.
  void GetStatisticAfterFec(uint32_t *puiFrames, uint32_t *puiFramesReceived, uint32_t *puiPackets,
                            uint32_t *puiLost);

  // The received-packet path: one packet whose payload type the receiver accepted. iIsRed: the
  // payload is a RED block (RFC 2198) that carries the media or FEC payload. -1 for a packet too
  // short for its header and padding.
  int32_t ReceivePacket(const VxeRTPHeader &header, const uint8_t *pPacket, uint16_t usLength,
                        int iIsRed);
  int32_t ReceivePacketAt(const VxeRTPHeader &header, const uint8_t *pPacket, uint16_t usLength,
                          int iIsRed, uint32_t uiNowMs);
  // Hands on every buffered frame in time-stamp order, complete or not.
  void FlushFrames();
  int BufferedFrames();

 private:
  struct BufferedPacket {
    VxeRTPHeader header;
    uint16_t usPayloadOffset;  // into bytes
    std::vector<uint8_t> bytes;
  };
  struct FrameRecord {
    uint32_t uiTimestamp = 0;
    uint32_t uiFirstArrivalMs = 0;
    bool bMarker = false;
    uint16_t usMarkerSeq = 0;
    std::unique_ptr<ReceiverFEC> fec;     // the frame's protection bookkeeping
    std::vector<BufferedPacket> packets;  // ordered by sequence number (wrap aware)
  };
  static bool SeqBefore(uint16_t a, uint16_t b) { return static_cast<int16_t>(a - b) < 0; }
  static bool TsBefore(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }
  bool FrameCompleteLocked(const FrameRecord &frame) const;
  // Takes the frames that may go now, oldest first, out of the table.
  void TakeReadyLocked(uint32_t uiNowMs, bool bAll, std::vector<FrameRecord> &out);
  void Deliver(std::vector<FrameRecord> &frames);
  // Whether usSeq is remembered as handed on.
  bool DeliveredLocked(uint16_t usSeq) const;
  void MarkDeliveredLocked(uint16_t usSeq);
  // A protection record for a new frame with the stream's settings: a spare one or a new one;
  // null when memory is short.
  std::unique_ptr<ReceiverFEC> TakeFrameFecLocked();
  // Reads the rotation element, checks the codec payload and hands it to the sink.
  void ParseVideoCodecSpecificSwitch(const BufferedPacket &packet);

  std::atomic<int32_t> m_iId;
  const int32_t m_iChannelType;
  std::atomic<uint16_t> m_usPacketOverhead{28};
  std::atomic<uint8_t> m_ucCvoId{255};
  std::atomic<int> m_iIdrCome{0};
  std::atomic<int> m_iComplementType{0};
  std::atomic<int> m_iRenderBaseTS{1};
  std::atomic<int> m_iSessionStarting{0};

  // The video callback, called with no lock of this receiver held.
  CallbackSlot<RtpVideoFeedback> m_videoCallback;

  CriticalSectionLinux m_fecMethodLock;  // guards the four method fields
  int m_iFecSecEnable = 0;
  FECMethod m_eSecMethod = kFecMethodNone;
  int m_iXorEnabled = 0;
  int m_iMethodChanged = 0;

  CriticalSectionLinux m_receiveLock;  // guards everything below
  int8_t m_cPayloadTypeFEC = 0;
  uint16_t m_ausSessionFigures[3] = {0, 0, 0};
  uint32_t m_auiDecodeDelay[4] = {0, 100000, 0, 0};
  uint64_t m_ullRedBytes = 0;
  ReceiverFEC m_mainFec;
  std::vector<FrameRecord> m_frames;  // at most kMaxFrames, in time-stamp order
  // The protection records of frames handed on, kept for the next frames (at most kMaxFrames):
  // a flood of new time stamps must not allocate one per packet.
  std::vector<std::unique_ptr<ReceiverFEC>> m_spareFecs;
  size_t m_uiBufferedPackets = 0;  // in m_frames
  bool m_bDelivered = false;       // a frame was handed on
  uint32_t m_uiLastDeliveredTs = 0;
  uint16_t m_usLastDeliveredSeq = 0;          // the last packet of the last frame handed on
  bool m_bSeqDelivered = false;               // a packet was handed on
  std::bitset<kDeliveredWindow> m_delivered;  // bit usSeq % window: handed on
  uint16_t m_usNewestDeliveredSeq = 0;        // the newest sequence number handed on
  uint32_t m_uiFrames = 0, m_uiFramesReceived = 0, m_uiPackets = 0, m_uiPacketsLost = 0;
  OverUseDetector m_overuse;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RECEIVER_VIDEO_H
