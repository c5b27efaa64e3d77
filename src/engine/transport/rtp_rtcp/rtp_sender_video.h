// The video packetiser: one encoded frame into RTP packets. H.264 frames are split into NAL
// units and sent as single NAL unit, STAP-A or FU-A packets (RFC 6184) under a per-frame packet
// size budget; each header comes from the sender, and every packet leaves through
// SendVideoPacket.
//
// Threads: frames on the encoder's output thread, one at a time; configuration from any thread.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_SENDER_VIDEO_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_SENDER_VIDEO_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/transport/rtp_rtcp/fec_group_sender.h"
#include "engine/transport/rtp_rtcp/h264_information.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

class RTPSenderVideo {
 public:
  RTPSenderVideo(int32_t iId, RTPSenderInterface *pSender, int32_t iSecArgument);
  virtual ~RTPSenderVideo();
  RTPSenderVideo(const RTPSenderVideo &) = delete;
  RTPSenderVideo &operator=(const RTPSenderVideo &) = delete;

  int32_t Init();
  void SetVideoCodecType(RtpVideoCodecTypes eType);
  virtual RtpVideoCodecTypes VideoCodecType();
  void SetMaxConfiguredBitrateVideo(uint32_t uiRate) { m_uiMaxBitrate = uiRate; }
  uint32_t MaxConfiguredBitrateVideo() const { return m_uiMaxBitrate; }
  VideoCodecInformation *CodecInformationVideo() { return m_pInfo.get(); }

  // The record for a payload name ("H264", "I420", ...); 0, or -1 for an unknown name.
  static int32_t RegisterVideoPayload(const char *pszName, int8_t cPayloadType,
                                      uint32_t uiMaxBitRate, ModuleRTPUtility::Payload *&pOut);

  int32_t SendVideo(RtpVideoCodecTypes eVideoType, FrameType eFrameType, int8_t cPayloadType,
                    uint32_t uiCaptureTimeStamp, const uint8_t *pData, uint32_t uiSize,
                    uint32_t uiPacketSizeMode, uint16_t usRotation, uint8_t ucCamera,
                    uint8_t ucFlip);
  int32_t SendRTPIntraRequest();
  // The single exit of every media packet.
  virtual int32_t SendVideoPacket(FrameType eFrameType, const uint8_t *pPacket, uint16_t usCapacity,
                                  uint16_t usPayloadLength, uint16_t usRtpHeaderLength);

  int32_t SetH264PacketizationMode(H264Packetization eMode);
  H264Packetization H264PacketizationMode() const { return m_eH264Mode.load(); }
  int32_t SetH264SendModeNALU_PPS_SPS(int iValue);
  uint16_t FECPacketOverhead() const;

  // Protection settings. They may come from any thread and take effect at the next frame, on
  // the output thread; the status getters report what was set.
  int32_t SetGenericFECStatus(int iEnable, uint8_t ucRedPayloadType, uint8_t ucFecPayloadType);
  int32_t SetGenericSECStatus(int iEnable, uint32_t uiMethod, uint32_t uiMultiFrame);
  int32_t GenericFECStatus(int &iEnabled, uint8_t &ucRedPayloadType,
                           uint8_t &ucFecPayloadType) const;
  int32_t GenericSECStatus(int &iEnabled, uint32_t &uiMethod, uint32_t &uiMultiFrame) const;
  int32_t ChangeSECFactor(int iFactor);
  // The frames per SEC group wanted from the next frame on.
  void SetCurrentMultiFrameNum(uint8_t ucNum);
  int32_t SetFECCodeRate(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd);
  int32_t GetFECCodeRate(VieStatusType eType, uint8_t &ucKey, uint8_t &ucDelta, uint8_t &ucNrd);
  void GetFECCodeMaxRateAndNum(uint8_t &ucMaxRate, uint8_t &ucMaxCheckPackets) const;
  int32_t GetChannelEncodeDelay(uint32_t &uiMax, uint32_t &uiMin, uint32_t &uiAverage,
                                uint32_t &uiLast) const;

 private:
  struct FrameCursor;
  int32_t SendH264(FrameType eFrameType, int8_t cPayloadType, uint32_t uiCaptureTimeStamp,
                   const uint8_t *pData, uint32_t uiSize, uint32_t uiPacketSizeMode,
                   uint16_t usRotation, uint8_t ucCamera, uint8_t ucFlip);
  int32_t SendH264_SingleMode(FrameCursor &c);
  int32_t SendH264_STAP_A(FrameCursor &c, int &iForceFUA);
  int32_t SendH264_FU_A(FrameCursor &c);
  int32_t SendGeneric(int8_t cPayloadType, uint32_t uiCaptureTimeStamp, const uint8_t *pData,
                      uint32_t uiSize);
  bool Skipped(uint8_t ucType) const;
  void SkipUnit(FrameCursor &c);
  int32_t BuildHeader(FrameCursor &c, uint8_t *pBuffer, int bMarker);
  // On the output thread before a frame: the settings given since the last frame take effect.
  void ApplyProtectionSettings();

  // The protection step's way out: the sender's send path and sequence counter.
  class SenderSink : public FecPacketSink {
   public:
    explicit SenderSink(RTPSenderInterface *pSender) : m_pSender(pSender) {}
    int SendToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength, uint16_t usHeaderLength,
                      bool bLastPacket, bool bKeyFrame) override;
    int SendCheckToNetwork(const uint8_t *pPacket, uint16_t usPayloadLength,
                           uint16_t usHeaderLength, bool bLastPacket, bool bKeyFrame) override;
    uint16_t SequenceNumber() const override { return m_pSender->SequenceNumber(); }
    void ResetSequenceNumber(uint16_t usNext) override { m_pSender->ResetSequenceNumber(usNext); }
    uint16_t IncrementSequenceNumber() override { return m_pSender->IncrementSequenceNumber(); }

   private:
    RTPSenderInterface *m_pSender;
  };

  struct ProtectionSettings {
    bool bXor = false;
    bool bSec = false;
    uint8_t ucRed = 0xFF;
    uint8_t ucFec = 0xFF;
    uint32_t uiSecMethod = 32;  // Reed-Solomon
    uint32_t uiMultiFrame = 1;
    int iSecFactor = 0;
  };

  const int32_t m_iId;
  RTPSenderInterface *m_pSender;
  std::unique_ptr<H264Information> m_pInfo;  // the output thread only
  CriticalSectionLinux m_lock;
  RtpVideoCodecTypes m_eVideoType = kRtpNoVideo;  // guarded by m_lock
  std::atomic<uint32_t> m_uiMaxBitrate{0};
  std::atomic<H264Packetization> m_eH264Mode{kH264StapAMode};
  std::atomic<int> m_iSendParameterSets{1};
  // Packetisation timing; the output thread writes, readers take m_lock.
  uint64_t m_ullFrames = 0;
  uint64_t m_ullSumMs = 0;
  uint32_t m_uiMaxMs = 0, m_uiMinMs = 100000, m_uiAverageMs = 0, m_uiLastMs = 0;
  int64_t m_llLastAverageMs = 0;
  uint64_t m_ullTraceCounter = 0;
  SenderSink m_sink;
  std::unique_ptr<FecGroupSender> m_pFec;  // the output thread; its rate calls any thread
  // Guarded by m_lock: the settings asked for, and whether they changed since the last frame.
  ProtectionSettings m_settings;
  bool m_bSettingsChanged = false;
  bool m_bFecInitPending = false;
  ProtectionSettings m_applied;  // the output thread: what m_pFec was last given
  std::atomic<uint8_t> m_ucMultiFrameInForce{1};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_SENDER_VIDEO_H
