// The resend side of the RTP sender: a ring of fixed packet slots holding copies of sent packets,
// the answer to a NACK list (each listed packet resent at most once per round trip, unchanged or
// as an RFC 4588 RTX packet, within a byte-rate cap), and the fall-back to a key-frame request
// when a requested packet is gone or too old.
//
// Threads: Store runs on the encoder's output thread, OnReceivedNACK on the thread that delivers
// RTCP, the setters on the module's threads. m_pLock guards every field; the transport is called
// without it.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_PACKET_HISTORY_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_PACKET_HISTORY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/transport/wrappers/critical_section_wrapper.h"

namespace vxe_engine {

// Where resent packets go, and who is asked for a key frame.
class ResendTransport {
 public:
  virtual ~ResendTransport() = default;
  // Bytes sent, or a value below 1 on failure.
  virtual int SendPacket(const uint8_t *pPacket, int iLength) = 0;
  virtual void OnReceivedIntraFrameRequest() = 0;
};

// ReTransMissionMode.
enum ReTransMissionMode : int {
  kRtxOff = 0,              // resend the stored packet unchanged
  kRtxOwnSsrc = 1,          // RTX packet with the RTX SSRC, on the main transport
  kRtxSecondTransport = 2,  // RTX packet keeping the SSRC, on the second transport
};

class PacketHistory {
 public:
  static constexpr int kNackRecords = 60;
  static constexpr int kMaxPacketBytes = 2000;

  PacketHistory(int iId, uint32_t uiRtxSsrc);
  ~PacketHistory();
  PacketHistory(const PacketHistory &) = delete;
  PacketHistory &operator=(const PacketHistory &) = delete;

  // Switches the history on with usNumberToStore slots (a count of packets; 0 is refused with -1
  // and leaves the history on without slots) or off (every slot freed). 0 or -1.
  int SetStorePacketsStatus(bool bEnable, uint16_t usNumberToStore);
  bool StorePackets() const;
  // Packets stored longer than this before the newest one are not resent (a key frame is
  // requested instead); 200 ms at construction, 0 turns the age limit off.
  void SetArqMaxStorePktTime(int16_t sMs);
  // The slot size: the largest packet the history keeps (1..2000). A larger size frees the slot
  // buffers and empties the ring (a NACK for a packet stored before asks for a key frame); the
  // next store allocates them anew. 0 or -1.
  int SetMaxPacketLength(uint16_t usLength);
  void SetRtxMode(ReTransMissionMode eMode);
  void SetRtxSsrc(uint32_t uiSsrc);
  void SetRtxPayloadType(int8_t cPayloadType);
  // The transports; borrowed, must outlive this object or be replaced by null first.
  void SetTransport(ResendTransport *pTransport);
  void SetRtxTransport(ResendTransport *pTransport);
  // Target send rate for the resend cap, kbit/s (0: no cap).
  void SetTargetSendKbps(uint32_t uiKbps);

  // Keeps a copy of a sent packet (bytes 2-3 its sequence number). 0 stored; 1 not stored
  // (history off or usPayloadLength 0); -1 refused (a packet larger than the slots, shorter than
  // an RTP header, or no slot size set).
  int Store(const uint8_t *pPacket, uint16_t usLength, uint16_t usPayloadLength, uint32_t uiNowMs,
            bool bKeyFrame);
  // Answers a NACK list at time uiNowMs.
  void OnReceivedNACK(uint16_t usCount, const uint16_t *pSequenceNumbers, uint16_t usAvgRtt,
                      uint32_t uiNowMs);
  // Bytes sent, 0 when skipped (resent within uiMinResendTime, or nothing stored), -1 on a miss
  // (after the key-frame request) or a failed send.
  int ReSendToNetwork(uint16_t usPacketId, uint32_t uiMinResendTime, uint32_t uiNowMs);

  uint16_t SlotCount() const;
  uint16_t OccupiedCount() const;
  int BeginIndex() const;
  int WriteIndex() const;
  uint16_t ArqAckCount() const;

 private:
  struct Slot {
    std::unique_ptr<uint8_t[]> buffer;
    uint16_t usSeq = 0;
    uint16_t usLength = 0;
    uint32_t uiResendTime = 0;
    uint32_t uiStoreTime = 0;
    bool bKeyFrame = false;
  };

  int FindLocked(uint16_t usPacketId) const;
  bool NackRateAllowsLocked(uint32_t uiNowMs) const;
  void UpdateNackRateLocked(uint32_t uiBytes, uint32_t uiNowMs);
  int BuildRtxLocked(uint8_t *pOut, const Slot &slot);
  void KeyFrameFallback(int iIndex);

  const int m_iId;
  CriticalSectionWrapper *m_pLock;  // guards every field below
  bool m_bStore = false;
  std::vector<Slot> m_slots;
  uint16_t m_usSlotBytes = 1500;
  int m_iWriteIndex = 0;
  int m_iBeginIndex = 0;
  uint16_t m_usOccupied = 0;
  bool m_bDroppedByResize = false;  // a slot-size change emptied a ring that held packets
  uint16_t m_usMaxAgeMs = 200;
  uint32_t m_nackTimes[kNackRecords] = {};
  uint32_t m_nackBytes[kNackRecords] = {};
  uint32_t m_uiTargetKbps = 0;
  bool m_bArqAckFlag = false;
  uint16_t m_usArqAckCount = 0;
  uint32_t m_uiRtxSsrc;
  uint16_t m_usRtxPayloadType = 0xFFFF;
  uint16_t m_usRtxSeq = 0;
  ReTransMissionMode m_eRtxMode = kRtxOff;
  ResendTransport *m_pTransport = nullptr;
  ResendTransport *m_pRtxTransport = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_PACKET_HISTORY_H
