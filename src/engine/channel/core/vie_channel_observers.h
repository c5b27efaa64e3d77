// What a channel tells the objects registered with it, and the records its statistics and
// net-quality settings exchange with the sub-interfaces: the RTP, RTCP and network observers,
// the loss-rate and IDR-request notices, the net-quality and net-state callbacks, the effect
// filter, the pull-receive callback, and the encoder's target bit-rate sink.
//
// Every observer must outlive its registration. The channel calls the RTP, RTCP and network
// observers while holding its callback lock: an observer must not wait for another thread that
// is registering with the same channel.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_OBSERVERS_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_OBSERVERS_H

#include <cstddef>
#include <cstdint>

namespace vxe_engine {

class ViERTPObserver {
 public:
  virtual void IncomingSSRCChanged(int iChannel, unsigned int uiSsrc) = 0;
  virtual void IncomingCSRCChanged(int iChannel, unsigned int uiCsrc, int iAdded) = 0;
  virtual ~ViERTPObserver() = default;
};

class ViERTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int iChannel, unsigned char ucSubType, unsigned int uiName,
                                         const unsigned char *pData, unsigned short usLength) = 0;
  virtual ~ViERTCPObserver() = default;
};

// State 0: packets stopped arriving (time-out); 1: packets arrive again.
class ViENetworkObserver {
 public:
  virtual void PacketTimeout(int iChannel, int iState) = 0;
  virtual ~ViENetworkObserver() = default;
};

class ViENetQualityChange {
 public:
  virtual void OnNetQualityChange(int iChannel, int iQuality) = 0;
  virtual ~ViENetQualityChange() = default;
};

class ViENetERR {
 public:
  virtual void OnNetError(int iChannel) = 0;
  virtual ~ViENetERR() = default;
};

class ViENetOK {
 public:
  virtual void OnNetOK(int iChannel) = 0;
  virtual ~ViENetOK() = default;
};

// The remote asked for an IDR picture.
class ViEIDRRequestReceive {
 public:
  virtual void IDRRequestReceive() = 0;
  virtual ~ViEIDRRequestReceive() = default;
};

// The received loss rate of a period reached the threshold set with SetRTPPktLossRateParams.
class ViERtpRtcpPktLossRate {
 public:
  virtual void RtpRtcpPktLossRate() = 0;
  virtual ~ViERtpRtcpPktLossRate() = default;
};

// How a channel gets its packets: pushed by the caller, or pulled through a network callback.
enum VideoReceiveType : int { kVideoReceivePush = 0, kVideoReceivePull = 1 };

// A pull source of received packets. GetRecvPacket fills pBuffer (room *piLength on entry) and
// stores the packet's length in *piLength and 1 in *piIsRtcp for RTCP; 0 when a packet was given.
class ViENetworkCallback {
 public:
  virtual int GetRecvPacket(int iChannel, unsigned char *pBuffer, int *piLength, int *piIsRtcp) = 0;
  virtual ~ViENetworkCallback() = default;
};

// The net-quality evaluation settings as the caller gives them.
struct VXE_V_NET_QUALITY_CHANGE {
  uint32_t uiPeriodS;  // evaluation period, seconds
  float fValue1;
  float fValue2;
  int32_t iValue1;
  int32_t iValue2;
};

// The receive-side CHR record of a channel (filled by GetChrRcvRtpRtcpStatistics).
struct VXE_V_DEC_CHR_RTPRTCP_STATISTICS {
  uint32_t uiJitter;
  uint32_t uiRtt;
  uint64_t ullRcvBytes;
  uint64_t ullRcvPackets;
  uint64_t ullLostNeverArrived;
  uint64_t ullNetLost;
  uint32_t uiFirstSeq;
  uint32_t uiRcvFirRequestCount;  // the module's special statistics, bytes 16-19
  uint32_t uiAbnormalPackets;
  uint32_t auiDecodeDelays[4];  // the module's special statistics, bytes 0-15
  uint32_t uiJbWord0;           // jitter-buffer statistics, bytes 0-3
  uint64_t ullJbWord1;          // jitter-buffer statistics, bytes 8-15
  uint32_t uiRcvReserved;       // the module's special statistics, bytes 32-35
  uint32_t uiSrtpFailures;
  uint64_t ullRcvRedBytes;  // the module's special statistics, bytes 24-31
  uint64_t ullUnused;       // not written
  uint64_t ullJbWord2;      // jitter-buffer statistics, bytes 16-23
};
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_STATISTICS, ullRcvBytes) == 8, "CHR layout");
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_STATISTICS, uiFirstSeq) == 40, "CHR layout");
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_STATISTICS, auiDecodeDelays) == 52, "CHR layout");
static_assert(offsetof(VXE_V_DEC_CHR_RTPRTCP_STATISTICS, ullJbWord1) == 72, "CHR layout");
static_assert(sizeof(VXE_V_DEC_CHR_RTPRTCP_STATISTICS) == 112, "CHR layout");

}  // namespace vxe_engine

// The encoder's target-rate sink (SendTargetBitrate) and the effect filter belong to the channel
// encoder's headers; they are declared here only while those headers are not in the tree.
#include "engine/channel/core/vie_effect_filter.h"
#include "engine/channel/core/vie_encoder.h"

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_OBSERVERS_H
