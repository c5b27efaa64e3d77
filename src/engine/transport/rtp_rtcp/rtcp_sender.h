// The RTCP sender's state for one module. The engine is send-only at this layer: reports are
// composed on request and kept, but nothing is put on the wire (SendRTCP returns 0).
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_SENDER_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_SENDER_H

#include <cstdint>

#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

// RTCP packet-type flags of SendRTCP.
constexpr uint32_t kRtcpReport = 0x1;
constexpr uint32_t kRtcpApp = 0x800;
// RTCP methods: off, compound, reduced size.
enum RTCPMethod : int { kRtcpOff = 0, kRtcpCompound = 1, kRtcpNonCompound = 2 };

// Threads: any; every operation takes the sender's lock.
class RTCPSender {
 public:
  explicit RTCPSender(int32_t iId);
  int32_t Init();
  void SetSSRC(uint32_t uiSsrc);
  uint32_t SSRC() const;
  void SetSSRCRtx(uint32_t uiSsrc);
  int32_t SetSendingStatus(int iSending);
  int Sending() const;
  RTCPMethod Status() const;
  int32_t SetRTCPStatus(RTCPMethod eMethod);
  int32_t SetCSRCs(const uint32_t *puiCsrcs, uint8_t ucCount);
  // Stores the application data of the next APP packet: a five-bit subtype, a four-byte name and
  // a multiple of 4 bytes of data (at most 32). 0, or -1 (nothing stored).
  int32_t SetApplicationSpecificData(uint8_t ucSubType, uint32_t uiName, const uint8_t *pData,
                                     uint16_t usLength);
  // The stored APP packet (RFC 3550 section 6.7) into pOut; its length, or -1 without data or
  // room.
  int32_t BuildAPP(uint8_t *pOut, uint32_t uiCapacity) const;
  // Composes what the flags ask for and sends nothing; 0.
  int32_t SendRTCP(uint32_t uiPacketTypeFlags, int32_t iId, uint16_t usRtt = 0);
  uint32_t BitrateNow() const { return 0; }

 private:
  static constexpr uint16_t kMaxAppData = 32;
  const int32_t m_iId;
  mutable CriticalSectionLinux m_lock;
  uint32_t m_uiSsrc = 0;
  uint32_t m_uiSsrcRtx = 0;
  int m_iSending = 0;
  RTCPMethod m_eMethod = kRtcpOff;
  uint8_t m_ucCsrcs = 0;
  uint32_t m_auiCsrcs[kRtpCsrcSize] = {};
  bool m_bAppSet = false;
  uint8_t m_ucAppSubType = 0;
  uint32_t m_uiAppName = 0;
  uint8_t m_aucAppData[kMaxAppData] = {};
  uint16_t m_usAppLength = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_SENDER_H
