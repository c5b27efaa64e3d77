// SEC forward error correction: check packets that travel inside the H.264 stream as SEI NAL
// units, built with a systematic Reed-Solomon code over GF(2^8) (method 5) or with the sparse
// binary matrices "STND" (method 4, each check packet the XOR of a fixed subset of the group).
//
// Check packet payload (what follows the RTP header), before emulation prevention:
//   0x06 (SEI, NRI 0) | payload type 0xAC (RS) or 0xAA (STND) | SEI size S = P + 7 (H.264 coding:
//   one 0xFF per whole 255, then S mod 255) | P parity bytes | group word (4 bytes, LSB first) |
//   length parity (2 bytes, MSB first) | media packet count n (1 byte) | 0x80 (stop bit).
// The group word layouts are below (kRs... and kStnd... constants).
//
// The class has no lock: one packetiser calls it, on the thread that delivers encoded frames.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FORWARD_ERROR_CORRECTION_SEC_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FORWARD_ERROR_CORRECTION_SEC_H

#include <cstdint>

#include "engine/transport/rtp_rtcp/fec_internal.h"
#include "engine/transport/wrappers/list_wrapper.h"

namespace vxe_engine {

namespace sec {

constexpr int kRsMaxMediaPackets = 40;  // the Reed-Solomon code word holds 40 + 12 symbols
constexpr int kRsMaxCheckPackets = 12;
constexpr int kStndMaxMediaPackets = 34;
constexpr int kStndMatrixCount = 13;
constexpr int kStndMatricesUsed = 12;  // the 34-packet matrix is never generated
constexpr int kStndMaxRows = 16;       // the send mask has 16 bits
// The largest check NAL unit after emulation prevention: what the check buffer holds behind its
// RTP header. A check packet protects media packets as long as the sender's largest payload
// (1952 bytes by default), so the limit is the buffer's, not a 1500-byte MTU.
constexpr int kEbspLimit = kFecPacketDataBytes - fec_rtp::kFixedHeaderBytes;

constexpr uint8_t kSeiNalHeader = 0x06;  // forbidden 0, NRI 0, type 6
constexpr uint8_t kSeiTypeRs = 0xAC;     // 172
constexpr uint8_t kSeiTypeStnd = 0xAA;   // 170
constexpr uint8_t kRbspTrailer = 0x80;
constexpr int kTrailerBytes = 8;  // group word, length parity, count, stop byte
constexpr int kSeiSizeExtra = 7;  // S = P + group word + length parity + count

// RS group word.
constexpr int kRsWordMarkerParityShift = 0;  // bits 0-7
constexpr int kRsWordCheckCountShift = 8;    // bits 8-11: e
constexpr int kRsWordParityCountShift = 12;  // bits 12-15: r
constexpr int kRsWordIndexShift = 16;        // bits 16-23
constexpr uint32_t kRsWordLastCheck = 1u << 24;
constexpr uint32_t kRsWordMarker = 1u << 25;
constexpr int kRsWordNriShift = 26;      // bits 26-27
constexpr int kRsWordCounterShift = 28;  // bits 28-31

// STND group word.
constexpr int kStndWordCounterShift = 0;  // bits 0-3
constexpr int kStndWordMatrixShift = 4;   // bits 4-7
constexpr uint32_t kStndWordMarker = 1u << 8;
constexpr int kStndWordMarkerXorShift = 9;  // bits 9-10
constexpr int kStndWordIndexShift = 11;     // bits 11-14
constexpr uint32_t kStndWordLastCheck = 1u << 15;
constexpr int kStndWordMaskShift = 16;  // bits 16-31, bytes swapped (MSB first on the wire)

// A fixed STND matrix: k media packets, m check packets, row j covering media i when
// Covers(j, i).
struct StndMatrix {
  uint8_t k;
  uint8_t m;
  const char *rows[7];
};
const StndMatrix &StndMatrixAt(int iMatrix);  // 0 .. kStndMatrixCount - 1
bool StndCovers(int iMatrix, int iRow, int iMedia);

}  // namespace sec

// One check buffer: during encoding the parity of the payloads, after building bytes 12 onward
// hold the finished SEI NAL unit (only bit 7 of byte 1, the marker to send, is defined in 0-11).
struct SecCheckBuffer {
  uint8_t data[kFecPacketDataBytes];
  int32_t sdwDataLen;  // parity length while encoding; 12 + NAL length when built; 0: unusable
  uint32_t uiLengthParity;
  uint32_t uiMarkerParity;
};

class ForwardErrorCorrectionSEC {
 public:
  // Check buffers exist only for channel type 0 (the channels' modules); the multi-frame flag and
  // the receiver serve the receive side and are kept only.
  ForwardErrorCorrectionSEC(int iId, int iChannelType, int iMultiFrame, void *pReceiver);
  virtual ~ForwardErrorCorrectionSEC();
  ForwardErrorCorrectionSEC(const ForwardErrorCorrectionSEC &) = delete;
  ForwardErrorCorrectionSEC &operator=(const ForwardErrorCorrectionSEC &) = delete;

  // Reed-Solomon check packets for one group. pMedia: FecPacketRecord pointers in sending order
  // (modified in place: NAL headers normalised, last packet marked, payloads zero-padded);
  // pOut: empty, receives the check buffers to send in index order (they stay owned by this
  // object and valid until the next call). ucFactor: check packets per media packet in 1/256.
  // 0 (also when nothing was due) or -1 (nothing changed).
  int GenerateRSPacket(ListWrapper *pMedia, uint8_t ucFactor, ListWrapper *pOut, int iMarkLast,
                       int iAtLeastOne);
  // STND check packets with the current matrix; the number built, 0 for factor 0, or -1. A zero
  // iMarkLast leaves the last packet unmarked: for a group whose media already went out without
  // the mark, so that the parity covers them as sent.
  int GenerateSTNDPacket(ListWrapper *pMedia, uint8_t ucFactor, ListWrapper *pOut,
                         int iMarkLast = 1);
  // The matrix for a group of ucPackets (smallest k not below it); 0, or -1 above 34 packets.
  int SetUcTndMatNo(uint8_t ucPackets);
  uint8_t UcTndMatNo() const { return _ucTndMatNo; }

  // NRI normalisation of a media packet's NAL header (non-zero NRI becomes 2); always 0.
  static int SecCorrectNaluHeaderOf(uint8_t *pNalHeader);
  // The group's last-packet mark: FU-A gains the FU header's reserved bit; another NAL type with
  // a non-zero NRI gets NRI 1. A non-reference NAL (NRI 0) keeps its header: raising its NRI
  // would make a decoder keep the picture as a reference. pPayload: the payload's first byte,
  // with uiPayloadLength bytes. Always 0.
  static int SecCorrectFUAHeaderOfLastPkt(uint8_t *pPayload, uint32_t uiPayloadLength);
  static uint16_t PacketOverheadSEC() { return 50; }

  // Emulation prevention into pDst (at most iDstLimit bytes); the output length or -1.
  int EcEncH264TndRbspToEbsp(uint8_t *pDst, const uint8_t *pSrc, int iSrcLen, int iDstLimit);
  // The inverse needs a receive buffer this system never allocates: -1, nothing changes.
  int EcEncH264TndEbspToRbsp(int iCopyBack, uint8_t **ppData, uint32_t *puiLength);
  // One Reed-Solomon encoder step over the input row (zero-padded to iParityLen) into the r
  // parity rows of the current group; always 0.
  int EcEncH264RsEncoding(const uint8_t *pInput, int iInputLen, int iParityLen,
                          uint8_t *const *ppParityRows);

  static int VXE_V_Base_SystemU16Dif(uint16_t a, uint16_t b);

  // Values of the current group, for the packetiser's statistics.
  uint16_t RsParityCount() const { return uwRSChkNum; }
  uint16_t StndSendMask() const { return m_usStndSendMask; }

 private:
  int CheckMediaList(ListWrapper *pMedia, ListWrapper *pOut, const char *pszCaller) const;
  int BuildRSPacket();
  int BuildSTNDPacket(int iRows);
  // Writes the RBSP (header, type, size, body + trailer) and its EBSP into buffer at byte 12.
  int BuildNal(SecCheckBuffer *pBuffer, uint8_t ucSeiType, int iParityLen);

  int m_iId;
  SecCheckBuffer *_pChkBuff = nullptr;  // kRsMaxCheckPackets buffers, or null
  uint8_t m_ucRbsp[2 * kFecPacketDataBytes];
  uint16_t m_usMediaCount = 0;
  uint16_t uwRSChkNum = 0;
  uint16_t m_usCheckCount = 0;
  int16_t m_generator[sec::kRsMaxCheckPackets + 1] = {};
  uint8_t m_products[sec::kRsMaxCheckPackets][256] = {};  // g_c times every field element
  uint8_t m_ucFeedback[kFecPacketDataBytes] = {};         // encoder step scratch
  uint16_t m_usGroupMarker = 0;
  uint8_t m_ucRsGroupCounter = 0;
  uint32_t m_uiRsLastNri = 0;
  uint8_t _ucTndMatNo = 2;
  uint16_t m_usStndSendMask = 0xFFFF;
  uint32_t m_uiStndGroupCounter = 0;
  uint32_t m_uiStndMediaCount = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_FORWARD_ERROR_CORRECTION_SEC_H
