// Receive side of the protection schemes: a stream's FEC settings, the test that tells SEC check
// packets and XOR FEC packets from media, and the reader of a received SEC check packet.
//
// No lock of its own: the video receiver serialises every call.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RECEIVER_FEC_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RECEIVER_FEC_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/transport/rtp_rtcp/forward_error_correction_sec.h"

namespace vxe_engine {

// FECMethod: the protection method given to the sender and the receiver.
enum FECMethod : int {
  kFecMethodNone = 0,
  kFecMethodXor = 1,
  kFecMethodSecStnd = 31,
  kFecMethodSecRs = 32,
};

// Results of ReadSecCheckPacket.
enum SecReadResult : int {
  kSecReadOk = 0,
  kSecReadNotCheckPacket = -1,  // not 0x06 followed by 0xAA or 0xAC
  kSecReadTruncated = -2,       // a field runs past the end, or the stop byte is missing
  kSecReadMalformed = -3,       // a field outside its range (count 0 or too large, matrix, ...)
};

// A received check packet, its fields as sent. pParity points into the caller's RBSP buffer.
struct SecCheckPacketInfo {
  uint8_t ucSeiType;  // sec::kSeiTypeRs or sec::kSeiTypeStnd
  const uint8_t *pParity;
  uint32_t uiParityLength;
  uint32_t uiGroupWord;
  uint16_t usLengthParity;
  uint8_t ucMediaCount;
  // Decoded from the group word.
  uint8_t ucGroupCounter;
  uint8_t ucIndex;  // RS: parity symbol index; STND: matrix row
  bool bLastCheck;
  bool bLastMediaMarker;
  uint8_t ucMarkerParity;  // RS: bits 0-7; STND: the marker XOR bit
  uint8_t ucCheckCount;    // RS: e
  uint8_t ucParityCount;   // RS: r
  uint8_t ucLastNri;       // RS: NRI of the last media packet before its group-end mark
  uint8_t ucMatrix;        // STND
  uint16_t usSendMask;     // STND
};

// True when the RTP payload is a SEC check packet: its first byte is exactly 0x06 (an SEI with
// NRI 0, as every check packet is sent) and its second 0xAA or 0xAC. A byte 0x26 is not accepted:
// that is the header of an SEI media packet after its group-end mark, which must reach the
// decoder.
bool IsSecCheckPayload(const uint8_t *pPayload, size_t uiLength);

// Reads a check packet's payload (emulation-prevented NAL unit) into pRbsp (room uiRbspRoom
// bytes; the payload's length is always enough) and fills pOut; a SecReadResult. pOut is written
// only on success.
int ReadSecCheckPacket(const uint8_t *pPayload, size_t uiLength, uint8_t *pRbsp, size_t uiRbspRoom,
                       SecCheckPacketInfo *pOut);

class ReceiverFEC {
 public:
  ReceiverFEC(int iId, int iChannelType, int iMultiFrame, void *pReceiver);
  virtual ~ReceiverFEC();
  // How many ReceiverFEC objects this process has constructed (their allocations are watched).
  static uint64_t ConstructedCount();
  ReceiverFEC(const ReceiverFEC &) = delete;
  ReceiverFEC &operator=(const ReceiverFEC &) = delete;

  void SetPayloadTypeFEC(int8_t cPayloadType) { m_cFecPayloadType = cPayloadType; }
  int8_t PayloadTypeFEC() const { return m_cFecPayloadType; }
  void SetFECSECStatus(int iEnable, FECMethod eMethod);
  int SECEnabled() const { return m_iSecEnabled; }
  FECMethod SECMethod() const { return m_eSecMethod; }
  // Clears the frame trackers and the header template (the next packet becomes the template).
  void Reset(int iFlag);
  void GetFECStatistcs(uint32_t *puiFirst, uint32_t *puiSecond) const;
  // The header template, kFixedHeaderBytes bytes; valid while this object lives.
  const uint8_t *GetRtpHeaderInfo() const { return m_header; }

  // Whether an RTP payload is a check packet of this stream's protection: a SEC check packet
  // while SEC is on, else an XOR FEC packet (RED block whose payload type is the FEC type).
  bool IsFecPacket(const uint8_t *pPayload, size_t uiLength) const;

 private:
  int m_iId;
  std::unique_ptr<ForwardErrorCorrectionSEC> m_sec;
  int8_t m_cFecPayloadType = -1;
  int m_iSecEnabled = 0;
  FECMethod m_eSecMethod = kFecMethodNone;
  uint8_t m_header[fec_rtp::kFixedHeaderBytes] = {};
  bool m_bHeaderPending = true;
  uint16_t _minSeqNum = 0xFFFF;
  uint16_t _maxSeqNum = 0;
  uint16_t _lastFrameSeqNum = 0;
  uint16_t _markerSeqNum = 0;
  int _frameComplete = 1;
  int _groupLastFrameRecMarker = 0;
  uint32_t m_uiReceivedSeqCount = 0;
  uint16_t m_usStatistics[2] = {0, 0};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RECEIVER_FEC_H
