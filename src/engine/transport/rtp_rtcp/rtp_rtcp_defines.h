// Types shared by the engine's RTP/RTCP module, sender and packetiser.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_DEFINES_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_DEFINES_H

#include <atomic>
#include <cstdint>

#include "engine/transport/rtp_rtcp/frame_type.h"

namespace vxe_engine {

// H.264 packetisation: 1 single NAL units (fragmenting what does not fit), 2 STAP-A and FU-A,
// 3 single NAL units and FU-A without aggregation.
enum H264Packetization : uint32_t {
  kH264SingleMode = 1,
  kH264StapAMode = 2,
  kH264NonAggregateMode = 3,
  kH264StapBMode = 4,
};

// Statistics selectors: current period, average, minimum, maximum.
enum VieStatusType : int {
  kVieStatusCurrent = 0,
  kVieStatusAverage = 1,
  kVieStatusMin = 2,
  kVieStatusMax = 3
};

// Where the module's packets go (implemented by the channel's sender).
class Transport {
 public:
  // One RTP packet of iLength bytes; the bytes sent, or 0 / negative on failure.
  virtual int SendPacket(int iChannel, const void *pData, int iLength, int iLastPacket,
                         int iKeyFrame, int iReserved) = 0;
  virtual int SendRTCPPacket(int, const void *, int) { return -1; }
  virtual int GetSocketUnsentDataLen() { return 0; }
  // Packets handed on that the layer above still holds unsent (0 when it keeps no count).
  virtual int GetUnsentPktCount() { return 0; }
  virtual int SendFir() { return 0; }
  // A retransmission request could not be answered: the encoder is asked for a key frame.
  virtual void OnReceivedIntraFrameRequest() {}
  virtual ~Transport() = default;
};

// RTCP methods: off, compound, reduced size.
enum RTCPMethod : int { kRtcpOff = 0, kRtcpCompound = 1, kRtcpNonCompound = 2 };

// RTCP packet-type flags: what SendRTCP is asked to compose and what a received compound packet
// carried.
enum RTCPPacketType : uint32_t {
  kRtcpReport = 0x1,
  kRtcpSr = 0x2,
  kRtcpRr = 0x4,
  kRtcpPli = 0x10,
  kRtcpNack = 0x20,
  kRtcpFir = 0x40,
  kRtcpTmmbr = 0x80,
  kRtcpSrReq = 0x200,
  kRtcpXrVoipMetric = 0x400,
  kRtcpApp = 0x800,
  kRtcpSli = 0x4000,
  kRtcpRpsi = 0x8000,
  kRtcpFirH261 = 0x10000,
};

// The sender information of an RFC 3550 sender report.
struct RTCPSenderInfo {
  uint32_t NTPseconds = 0;
  uint32_t NTPfraction = 0;
  uint32_t RTPtimeStamp = 0;
  uint32_t sendPacketCount = 0;
  uint32_t sendOctetCount = 0;
};

// RFC 3550 report-block values (without the SSRC).
struct RTCPReportBlock {
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t lastSR = 0;
  uint32_t delaySinceLastSR = 0;
};

// The extended report block that follows the report blocks of an SR or RR.
struct RTCPExtendedReportBlock {
  uint8_t residualPacketLoss;  // /255
  uint16_t maxLostInOneFrame;  // the longest run of lost packets
  uint16_t maxLostInTwoFrames;
  uint16_t maxLostInThreeFrames;
  uint16_t receiveBitrateKbps;
  uint8_t residualFrameLoss;  // /255
};

// The channel's loss-rate report: called from the module's Process when the received loss rate
// of a period reaches the threshold; the result is not used.
class RtpRtcpPktLossRate {
 public:
  virtual int32_t RtpPktLossRate() = 0;
  virtual ~RtpRtcpPktLossRate() = default;
};

// The engine-wide ZudORU switch (the C interface's audio/video bit-rate cooperation): 1 on,
// 0 at start. While it is on, every module's Process still runs its timers, bit rates, net status
// and statistics but sends no RTCP report, makes no loss-rate check and sends no net-state APP
// report, and the coding modules drop no frame by their rate rules. Read and written from any
// thread.
extern std::atomic<uint32_t> g_bEnableZudORU;
// Stores the switch; the C interface's VXE_V_Engine_SetZudORUMode calls it.
void SetEngineZudORUMode(uint32_t uiMode);

constexpr uint16_t kIpPacketSize = 2000;  // the largest RTP packet the engine builds
constexpr uint16_t kSrtpReserve = 13;     // bytes kept free in every packet for SRTP

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTP_RTCP_DEFINES_H
