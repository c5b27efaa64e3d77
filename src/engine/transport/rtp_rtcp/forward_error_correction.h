// XOR forward error correction in the RFC 5109 format with one protection level, over the RTP
// packets of one frame (cut into blocks of at most 48 packets, each with its own masks).
//
// FEC payload: byte 0 E = 0, L (bit 6: 48-bit mask), bits 5-0 XOR of the covered byte 0s;
// byte 1 XOR of byte 1s; 2-3 SN base; 4-7 XOR of time stamps; 8-9 XOR of (length - 12), MSB
// first; 10-11 protection length; 12.. mask (2 or 6 bytes); then the XOR of the covered packets'
// bytes from 12 on, each zero-padded to the protection length.
//
// No lock: one packetiser calls it, on the thread that delivers encoded frames.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FORWARD_ERROR_CORRECTION_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FORWARD_ERROR_CORRECTION_H

#include <cstdint>
#include <memory>

#include "engine/transport/rtp_rtcp/fec_internal.h"
#include "engine/transport/wrappers/list_wrapper.h"

namespace vxe_engine {

namespace xor_fec {
constexpr int kFecHeaderBytes = 10;
constexpr int kLevelHeaderShortMask = 4;  // protection length + 16-bit mask
constexpr int kLevelHeaderLongMask = 8;   // protection length + 48-bit mask
constexpr int kMaxMediaPacketBytes = 1934;
constexpr int kInitialRecords = 48;
}  // namespace xor_fec

class ForwardErrorCorrection {
 public:
  explicit ForwardErrorCorrection(int iId);
  virtual ~ForwardErrorCorrection();
  ForwardErrorCorrection(const ForwardErrorCorrection &) = delete;
  ForwardErrorCorrection &operator=(const ForwardErrorCorrection &) = delete;

  // FEC payloads for one frame. media: FecPacketRecord pointers in sending order (consecutive
  // sequence numbers; read only); fecPackets: empty, receives the new FEC records in order,
  // owned by this object and valid until the next call. ucFactor: FEC packets per media packet in
  // 1/256. pMaskBuffer: caller's scratch of 288 bytes. 0 (also when no FEC is due) or -1.
  int GenerateFEC(const ListWrapper &media, uint8_t ucFactor, uint32_t uiImportant,
                  ListWrapper &fecPackets, uint8_t *pMaskBuffer);
  static uint16_t PacketOverhead() { return 18; }

 private:
  int m_iId;
  std::unique_ptr<FecPacketRecord[]> m_records;
  uint32_t m_uiRecords = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FORWARD_ERROR_CORRECTION_H
