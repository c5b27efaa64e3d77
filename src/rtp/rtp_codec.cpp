// Packet codec: the RTP fixed header, RTCP SR, RR, generic NACK, TMMBR/TMMBN, PLI and FIR
// (RFC 3550, 4585, 5104) and the stack's own 84-byte redirect datagram. Readers and writers of
// each packet sit side by side; every multi-byte field is big-endian.
//
// Readers read through the bounded ByteReader and never past the bytes they are given, nor past
// the RTCP packet's own length field.
#include <cstring>

#include "common/util/byte_reader.h"
#include "rtp/rtp_internal.h"

namespace {

constexpr uint8_t kRtpVersion = 2;
constexpr uint8_t kRtcpByte0 = 0x80;       // version 2, no padding, count 0
constexpr uint32_t kRtcpHeaderSize = 4;    // V/P/count, packet type, length
constexpr uint32_t kFbHeaderSize = 12;     // common header, sender SSRC, media SSRC
constexpr uint32_t kSrFixedSize = 28;      // header, sender SSRC, NTP (2), RTP ts, packets, octets
constexpr uint32_t kRrFixedSize = 8;       // header, sender SSRC
constexpr uint32_t kReportBlockSize = 24;  // six words
constexpr uint32_t kNackItemSize = 4;      // packet id, bitmask
constexpr uint32_t kTmmbItemSize = 8;      // SSRC, bit-rate word
constexpr uint32_t kFirSize = 20;          // feedback header and one FCI
constexpr uint32_t kTmmbMinRoom = kFbHeaderSize + RTCP_MAX_ENTRIES * kTmmbItemSize;  // 268
constexpr uint16_t kSrLengthBase = 6;  // SR without blocks: 7 words
constexpr uint16_t kRrLengthBase = 1;  // RR without blocks: 2 words
constexpr uint16_t kBlockWords = 6;    // one report block
constexpr uint16_t kFbLengthBase = 2;  // feedback header: 3 words
constexpr uint16_t kFirLength = 4;     // FIR with one FCI: 5 words
constexpr uint8_t kRedirectMagic[4] = {'E', 'C', 'E', 'C'};

// Bytes covered by an RTCP packet's own length field, at most uiLen.
uint32_t RtcpOwnLength(const RtcpCommonHeader &stHdr, uint32_t uiLen) {
  const uint32_t uiOwn = 4u * (static_cast<uint32_t>(stHdr.usLength) + 1u);
  return uiOwn < uiLen ? uiOwn : uiLen;
}

bool ReadCommon(ByteReader *pIn, RtcpCommonHeader *pstOut) {
  uint8_t ucB0 = 0;
  uint8_t ucPt = 0;
  uint16_t usLen = 0;
  if (!pIn->ReadU8(&ucB0) || !pIn->ReadU8(&ucPt) || !pIn->ReadU16(&usLen)) return false;
  pstOut->ucVersion = static_cast<uint8_t>(ucB0 >> 6);
  pstOut->ucPadding = static_cast<uint8_t>((ucB0 >> 5) & 1u);
  pstOut->ucCount = static_cast<uint8_t>(ucB0 & 0x1Fu);
  pstOut->ucPacketType = ucPt;
  pstOut->usLength = usLen;
  return true;
}

bool ReadBlock(ByteReader *pIn, RtcpReportBlock *pstOut) {
  RtcpReportBlock st{};
  if (!pIn->ReadU32(&st.uiSsrc) || !pIn->ReadU32(&st.uiLost) || !pIn->ReadU32(&st.uiHighestSeq) ||
      !pIn->ReadU32(&st.uiJitter) || !pIn->ReadU32(&st.uiLsr) || !pIn->ReadU32(&st.uiDlsr))
    return false;
  *pstOut = st;
  return true;
}

bool WriteBlock(ByteWriter *pOut, const RtcpReportBlock &st) {
  return pOut->WriteU32(st.uiSsrc) && pOut->WriteU32(st.uiLost) &&
         pOut->WriteU32(st.uiHighestSeq) && pOut->WriteU32(st.uiJitter) &&
         pOut->WriteU32(st.uiLsr) && pOut->WriteU32(st.uiDlsr);
}

// Common header and the packet's own bytes as a reader positioned after the header.
bool OpenRtcp(const void *pPacket, uint32_t uiLen, uint32_t uiFixed, RtcpPacketRecord *pstRec,
              ByteReader *pBody) {
  if (pPacket == nullptr) return false;
  ByteReader in(pPacket, uiLen);
  RtcpCommonHeader stHdr{};
  if (!ReadCommon(&in, &stHdr)) return false;
  const uint32_t uiOwn = RtcpOwnLength(stHdr, uiLen);
  if (uiOwn < uiFixed || !in.TakeSub(uiOwn - kRtcpHeaderSize, pBody)) return false;
  std::memset(pstRec, 0, sizeof(*pstRec));
  pstRec->stHeader = stHdr;
  return true;
}

bool ReadFbPart(ByteReader *pIn, RtcpFbBody *pstOut) {
  return pIn->ReadU32(&pstOut->uiSenderSsrc) && pIn->ReadU32(&pstOut->uiMediaSsrc);
}

bool WriteCommon(ByteWriter *pOut, uint8_t ucB0, uint8_t ucPt, uint16_t usLength) {
  return pOut->WriteU8(ucB0) && pOut->WriteU8(ucPt) && pOut->WriteU16(usLength);
}

// OpenRtcp for a feedback packet: the feedback part (sender and media SSRC) is read as well.
bool OpenFeedback(const void *pPacket, uint32_t uiLen, uint32_t uiFixed, RtcpPacketRecord *pstRec,
                  ByteReader *pBody) {
  return OpenRtcp(pPacket, uiLen, uiFixed, pstRec, pBody) && ReadFbPart(pBody, &pstRec->u.stFb);
}

// The FCI entries of uiItemSize bytes that a feedback packet's length field announces, at most
// RTCP_MAX_ENTRIES (the record's room).
uint32_t FciEntries(const RtcpCommonHeader &stHdr, uint32_t uiItemSize) {
  const uint32_t uiLenField = stHdr.usLength;
  const uint32_t uiFciBytes = uiLenField >= kFbLengthBase ? 4u * (uiLenField - kFbLengthBase) : 0;
  const uint32_t uiEntries = uiFciBytes / uiItemSize;
  return uiEntries < RTCP_MAX_ENTRIES ? uiEntries : RTCP_MAX_ENTRIES;
}

// The report blocks after an SR's or RR's fixed part; the header's count becomes the number read.
void ReadReportBlocks(const ByteReader &body, RtcpReportBlock *pstBlocks,
                      RtcpCommonHeader *pstHdr) {
  pstHdr->ucCount = static_cast<uint8_t>(RtpHdrReadSrcList(
      body.Data(), static_cast<uint32_t>(body.Remaining()), pstBlocks, pstHdr->ucCount));
}

// Starts a packet whose common header is written last (FinishCommon): room for the header, then
// the feedback part.
bool BeginFeedback(ByteWriter *pOut, const RtcpFbBody &stIn) {
  size_t ulHdr = 0;
  return pOut->Reserve(kRtcpHeaderSize, &ulHdr) && pOut->WriteU32(stIn.uiSenderSsrc) &&
         pOut->WriteU32(stIn.uiMediaSsrc);
}

// Writes the common header in front of a body already written.
bool FinishCommon(void *pDst, uint8_t ucB0, uint8_t ucPt, uint16_t usLength) {
  ByteWriter hdr(pDst, kRtcpHeaderSize);
  return WriteCommon(&hdr, ucB0, ucPt, usLength);
}

// Ends an RTPFB packet begun with BeginFeedback whose FCI of uiFciBytes (whole words) is
// written: the common header, then the packet's size (0 when the header cannot be written).
uint32_t FinishRtpfb(void *pDst, uint8_t ucB0, uint32_t uiFciBytes) {
  const auto usLength = static_cast<uint16_t>(kFbLengthBase + uiFciBytes / 4u);
  if (!FinishCommon(pDst, ucB0, RTCP_PT_RTPFB, usLength)) return 0;
  return kFbHeaderSize + uiFciBytes;
}

// Ends an SR or RR whose fixed part of uiFixed bytes is written: as many of the first
// RTCP_MAX_WRITE_BLOCKS blocks as fit, then the common header. Returns the packet's size, or 0.
uint32_t FinishReport(void *pDst, uint32_t uiRoom, uint32_t uiFixed, uint8_t ucPt,
                      uint16_t usLengthBase, const RtcpReportBlock *pstBlocks, uint32_t uiCount) {
  const uint32_t uiWant = uiCount < RTCP_MAX_WRITE_BLOCKS ? uiCount : RTCP_MAX_WRITE_BLOCKS;
  const uint32_t uiBlocks = RtpHdrWriteSrcList(static_cast<uint8_t *>(pDst) + uiFixed,
                                               uiRoom - uiFixed, pstBlocks, uiWant) /
                            kReportBlockSize;
  const auto usLength = static_cast<uint16_t>(usLengthBase + kBlockWords * uiBlocks);
  if (!FinishCommon(pDst, static_cast<uint8_t>(kRtcpByte0 + uiBlocks), ucPt, usLength)) return 0;
  return uiFixed + kReportBlockSize * uiBlocks;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// RTP fixed header: V(2) P(1) X(1) CC(4) | M(1) PT(7) | sequence (16) | timestamp | SSRC
// ---------------------------------------------------------------------------------------------

uint32_t RtpHdrReadRtphdr(const void *pPacket, uint32_t uiLen, RtpHeader *pstOut) {
  if (pPacket == nullptr || pstOut == nullptr) return 1;
  ByteReader in(pPacket, uiLen);
  uint8_t ucB0 = 0;
  uint8_t ucB1 = 0;
  RtpHeader st{};
  if (!in.ReadU8(&ucB0) || !in.ReadU8(&ucB1) || !in.ReadU16(&st.usSequence) ||
      !in.ReadU32(&st.uiTimestamp) || !in.ReadU32(&st.uiSsrc))
    return 1;
  st.ucVersion = static_cast<uint8_t>(ucB0 >> 6);
  st.ucPadding = static_cast<uint8_t>((ucB0 >> 5) & 1u);
  st.ucExtension = static_cast<uint8_t>((ucB0 >> 4) & 1u);
  st.ucCsrcCount = static_cast<uint8_t>(ucB0 & 0x0Fu);
  st.ucMarker = static_cast<uint8_t>(ucB1 >> 7);
  st.ucPayloadType = static_cast<uint8_t>(ucB1 & 0x7Fu);
  *pstOut = st;
  return 0;
}

uint32_t RtpHdrWriteRtphdr(void *pDst, uint32_t uiRoom, const RtpHeader *pstIn) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < RTP_HEADER_SIZE) return 0;
  ByteWriter out(pDst, uiRoom);
  const auto ucB0 =
      static_cast<uint8_t>(((pstIn->ucVersion & 3u) << 6) | ((pstIn->ucPadding & 1u) << 5) |
                           ((pstIn->ucExtension & 1u) << 4) | (pstIn->ucCsrcCount & 0x0Fu));
  const auto ucB1 =
      static_cast<uint8_t>(((pstIn->ucMarker & 1u) << 7) | (pstIn->ucPayloadType & 0x7Fu));
  const bool bOk = out.WriteU8(ucB0) && out.WriteU8(ucB1) && out.WriteU16(pstIn->usSequence) &&
                   out.WriteU32(pstIn->uiTimestamp) && out.WriteU32(pstIn->uiSsrc);
  return bOk ? RTP_HEADER_SIZE : 0;
}

// The extension header (16-bit profile word, 16-bit length in words) follows the CSRC list.
uint32_t RtpHdrGetExtLen(const void *pPacket, uint32_t uiLen) {
  if (pPacket == nullptr) return 0;
  ByteReader in(pPacket, uiLen);
  uint8_t ucB0 = 0;
  if (!in.Peek(&ucB0) || ((ucB0 >> 4) & 1u) == 0) return 0;
  const uint32_t uiCsrcBytes = 4u * (ucB0 & 0x0Fu);
  uint16_t usProfile = 0;
  uint16_t usWords = 0;
  if (!in.Skip(RTP_HEADER_SIZE + uiCsrcBytes) || !in.ReadU16(&usProfile) || !in.ReadU16(&usWords))
    return 0;
  const uint32_t uiExtBody = 4u * usWords;
  if (uiExtBody > in.Remaining()) return 0;  // the extension runs past the packet
  return 4u + uiExtBody;
}

// ---------------------------------------------------------------------------------------------
// RTCP common header and feedback header
// ---------------------------------------------------------------------------------------------

uint32_t RtpHdrReadRtcphdr(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pPacket == nullptr || pstOut == nullptr) return 1;
  ByteReader in(pPacket, uiLen);
  RtcpCommonHeader stHdr{};
  if (!ReadCommon(&in, &stHdr)) return 1;
  std::memset(pstOut, 0, sizeof(*pstOut));
  pstOut->stHeader = stHdr;
  return 0;
}

uint32_t RtpHdrReadFbhdr(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pPacket == nullptr || pstOut == nullptr) return 1;
  ByteReader in(pPacket, uiLen);
  RtcpFbBody stFb{};
  if (!in.Skip(kRtcpHeaderSize) || !ReadFbPart(&in, &stFb)) return 1;
  pstOut->u.stFb.uiSenderSsrc = stFb.uiSenderSsrc;
  pstOut->u.stFb.uiMediaSsrc = stFb.uiMediaSsrc;
  return 0;
}

uint32_t RtpHdrCheckRtcphdr(const void *pPacket, uint32_t uiAvailable, const void **ppOut) {
  if (pPacket == nullptr || uiAvailable <= kRtcpHeaderSize) return 0;
  ByteReader in(pPacket, uiAvailable);
  RtcpCommonHeader stHdr{};
  if (!ReadCommon(&in, &stHdr) || stHdr.ucVersion != kRtpVersion) return 0;
  const uint32_t uiLen = 4u * (static_cast<uint32_t>(stHdr.usLength) + 1u);
  if (uiLen > uiAvailable) return 0;
  // Report blocks must lie inside the packet itself, not in the datagram's next packet.
  if (stHdr.ucPacketType == RTCP_PT_SR && uiLen < kSrFixedSize + kReportBlockSize * stHdr.ucCount)
    return 0;
  if (stHdr.ucPacketType == RTCP_PT_RR && uiLen < kRrFixedSize + kReportBlockSize * stHdr.ucCount)
    return 0;
  if (ppOut != nullptr) *ppOut = pPacket;
  return uiLen;
}

// ---------------------------------------------------------------------------------------------
// Report blocks, SR (PT 200) and RR (PT 201)
// ---------------------------------------------------------------------------------------------

uint32_t RtpHdrReadSrcList(const void *pData, uint32_t uiLen, RtcpReportBlock *pstOut,
                           uint32_t uiCount) {
  if (pData == nullptr || pstOut == nullptr) return 0;
  ByteReader in(pData, uiLen);
  uint32_t uiRead = 0;
  while (uiRead < uiCount && uiRead < RTCP_MAX_ENTRIES && ReadBlock(&in, &pstOut[uiRead]))
    ++uiRead;
  return uiRead;
}

uint32_t RtpHdrWriteSrcList(void *pDst, uint32_t uiRoom, const RtcpReportBlock *pstBlocks,
                            uint32_t uiCount) {
  if (pDst == nullptr || pstBlocks == nullptr) return 0;
  ByteWriter out(pDst, uiRoom);
  uint32_t uiWritten = 0;
  while (uiWritten < uiCount && out.Remaining() >= kReportBlockSize &&
         WriteBlock(&out, pstBlocks[uiWritten]))
    ++uiWritten;
  return uiWritten * kReportBlockSize;
}

uint32_t RtpHdrReadSR(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pstOut == nullptr) return 1;
  RtcpPacketRecord st;
  ByteReader body;
  if (!OpenRtcp(pPacket, uiLen, kSrFixedSize, &st, &body)) return 1;
  RtcpSrBody &sr = st.u.stSr;
  if (!body.ReadU32(&sr.uiSenderSsrc) || !body.ReadU32(&sr.uiNtpSec) ||
      !body.ReadU32(&sr.uiNtpFrac) || !body.ReadU32(&sr.uiRtpTimestamp) ||
      !body.ReadU32(&sr.uiPacketCount) || !body.ReadU32(&sr.uiOctetCount))
    return 1;
  ReadReportBlocks(body, sr.astBlocks, &st.stHeader);
  *pstOut = st;
  return 0;
}

uint32_t RtpHdrReadRR(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pstOut == nullptr) return 1;
  RtcpPacketRecord st;
  ByteReader body;
  if (!OpenRtcp(pPacket, uiLen, kRrFixedSize, &st, &body)) return 1;
  RtcpRrBody &rr = st.u.stRr;
  if (!body.ReadU32(&rr.uiSenderSsrc)) return 1;
  ReadReportBlocks(body, rr.astBlocks, &st.stHeader);
  *pstOut = st;
  return 0;
}

uint32_t RtpHdrWriteRtcpSR(void *pDst, uint32_t uiRoom, uint32_t uiCount, const RtcpSrBody *pstIn) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < kSrFixedSize) return 0;
  ByteWriter out(pDst, uiRoom);
  size_t ulHdr = 0;
  if (!out.Reserve(kRtcpHeaderSize, &ulHdr) || !out.WriteU32(pstIn->uiSenderSsrc) ||
      !out.WriteU32(pstIn->uiNtpSec) || !out.WriteU32(pstIn->uiNtpFrac) ||
      !out.WriteU32(pstIn->uiRtpTimestamp) || !out.WriteU32(pstIn->uiPacketCount) ||
      !out.WriteU32(pstIn->uiOctetCount))
    return 0;
  return FinishReport(pDst, uiRoom, kSrFixedSize, RTCP_PT_SR, kSrLengthBase, pstIn->astBlocks,
                      uiCount);
}

uint32_t RtpHdrWriteRtcpRR(void *pDst, uint32_t uiRoom, uint32_t uiCount, const RtcpRrBody *pstIn) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < kRrFixedSize) return 0;
  ByteWriter out(pDst, uiRoom);
  size_t ulHdr = 0;
  if (!out.Reserve(kRtcpHeaderSize, &ulHdr) || !out.WriteU32(pstIn->uiSenderSsrc)) return 0;
  return FinishReport(pDst, uiRoom, kRrFixedSize, RTCP_PT_RR, kRrLengthBase, pstIn->astBlocks,
                      uiCount);
}

// ---------------------------------------------------------------------------------------------
// RTPFB (PT 205): generic NACK (FMT 1), TMMBR (FMT 3), TMMBN (FMT 4)
// ---------------------------------------------------------------------------------------------

uint32_t RtpHdrReadNack(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pstOut == nullptr) return 0;
  RtcpPacketRecord st;
  ByteReader body;
  if (!OpenFeedback(pPacket, uiLen, kFbHeaderSize, &st, &body)) return 0;
  const uint32_t uiWant = FciEntries(st.stHeader, kNackItemSize);
  uint32_t uiRead = 0;
  for (; uiRead < uiWant; ++uiRead) {
    RtcpNackItem item{};
    if (!body.ReadU16(&item.usPacketId) || !body.ReadU16(&item.usBitmask)) break;
    st.u.stFb.u.astNack[uiRead] = item;
  }
  *pstOut = st;
  return uiRead;
}

uint32_t RtpHdrWriteRtcpNack(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn,
                             uint32_t uiCount) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < kFbHeaderSize) return 0;
  ByteWriter out(pDst, uiRoom);
  if (!BeginFeedback(&out, *pstIn)) return 0;
  const uint32_t uiWant = uiCount < RTCP_MAX_ENTRIES ? uiCount : RTCP_MAX_ENTRIES;
  uint32_t uiWritten = 0;
  while (uiWritten < uiWant && out.Remaining() >= kNackItemSize) {
    (void)out.WriteU16(pstIn->u.astNack[uiWritten].usPacketId);
    (void)out.WriteU16(pstIn->u.astNack[uiWritten].usBitmask);
    ++uiWritten;
  }
  return FinishRtpfb(pDst, static_cast<uint8_t>(kRtcpByte0 | RTCP_FMT_NACK),
                     kNackItemSize * uiWritten);
}

uint32_t RtpHdrReadTmmb(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pstOut == nullptr) return 0;
  RtcpPacketRecord st;
  ByteReader body;
  if (!OpenFeedback(pPacket, uiLen, kFbHeaderSize, &st, &body)) return 0;
  const uint32_t uiEntries = FciEntries(st.stHeader, kTmmbItemSize);
  uint32_t uiKept = 0;
  for (uint32_t i = 0; i < uiEntries; ++i) {
    RtcpTmmbItem item{};
    if (!body.ReadU32(&item.uiSsrc) || !body.ReadU32(&item.uiBitrate)) break;
    if (item.uiSsrc == 0) continue;  // unused slot
    st.u.stFb.u.astTmmb[uiKept++] = item;
  }
  *pstOut = st;
  return uiKept;
}

uint32_t RtpHdrWriteRtcpTmmb(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn, uint32_t uiFmt) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < kTmmbMinRoom) return 0;
  ByteWriter out(pDst, uiRoom);
  if (!BeginFeedback(&out, *pstIn)) return 0;
  uint32_t uiWritten = 0;
  for (const RtcpTmmbItem &item : pstIn->u.astTmmb) {
    if (item.uiSsrc == 0) continue;
    (void)out.WriteU32(item.uiSsrc);  // room for all 32 slots was checked above
    (void)out.WriteU32(item.uiBitrate);
    ++uiWritten;
  }
  return FinishRtpfb(pDst, static_cast<uint8_t>(kRtcpByte0 + (uiFmt & 0x1Fu)),
                     kTmmbItemSize * uiWritten);
}

// ---------------------------------------------------------------------------------------------
// PSFB (PT 206): PLI (FMT 1), FIR (FMT 4)
// ---------------------------------------------------------------------------------------------

uint32_t RtpHdrReadPli(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pstOut == nullptr) return 1;
  RtcpPacketRecord st;
  ByteReader body;
  if (!OpenFeedback(pPacket, uiLen, kFbHeaderSize, &st, &body)) return 1;
  *pstOut = st;
  return 0;
}

uint32_t RtpHdrWriteRtcpPli(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < kFbHeaderSize) return 0;
  ByteWriter out(pDst, uiRoom);
  const bool bOk = WriteCommon(&out, static_cast<uint8_t>(kRtcpByte0 | RTCP_FMT_PLI), RTCP_PT_PSFB,
                               kFbLengthBase) &&
                   out.WriteU32(pstIn->uiSenderSsrc) && out.WriteU32(pstIn->uiMediaSsrc);
  return bOk ? kFbHeaderSize : 0;
}

uint32_t RtpHdrReadFir(const void *pPacket, uint32_t uiLen, RtcpPacketRecord *pstOut) {
  if (pstOut == nullptr) return 1;
  RtcpPacketRecord st;
  ByteReader body;
  if (!OpenFeedback(pPacket, uiLen, kFirSize, &st, &body)) return 1;
  RtcpFirItem &fir = st.u.stFb.u.stFir;
  if (!body.ReadU32(&fir.uiSsrc) || !body.ReadU8(&fir.ucSeqNum) ||
      !body.ReadBytes(fir.aucReserved, sizeof(fir.aucReserved)))
    return 1;
  *pstOut = st;
  return 0;
}

uint32_t RtpHdrWriteRtcpFir(void *pDst, uint32_t uiRoom, const RtcpFbBody *pstIn) {
  if (pDst == nullptr || pstIn == nullptr || uiRoom < kFirSize) return 0;
  ByteWriter out(pDst, uiRoom);
  const RtcpFirItem &fir = pstIn->u.stFir;
  const bool bOk = WriteCommon(&out, static_cast<uint8_t>(kRtcpByte0 | RTCP_FMT_FIR), RTCP_PT_PSFB,
                               kFirLength) &&
                   out.WriteU32(pstIn->uiSenderSsrc) && out.WriteU32(pstIn->uiMediaSsrc) &&
                   out.WriteU32(fir.uiSsrc) && out.WriteU8(fir.ucSeqNum) &&
                   out.WriteBytes(fir.aucReserved, sizeof(fir.aucReserved));
  return bOk ? kFirSize : 0;
}

// ---------------------------------------------------------------------------------------------
// Redirect (84 bytes): "ECEC" | length 84 | kind | address word | 16-bit word | value | value |
// zeros. The address word and the 16-bit word at 12 are carried as given (network order).
// ---------------------------------------------------------------------------------------------

uint32_t RtpHdrWriteRedirect(void *pDst, uint32_t uiRoom, uint32_t uiAddrWord, uint16_t usWord12,
                             uint16_t usValue14, uint16_t usKind, uint16_t usValue16) {
  if (pDst == nullptr || uiRoom < RTP_REDIRECT_SIZE) return 0;
  ByteWriter out(pDst, uiRoom);
  const bool bOk = out.WriteBytes(kRedirectMagic, sizeof(kRedirectMagic)) &&
                   out.WriteU16(static_cast<uint16_t>(RTP_REDIRECT_SIZE)) && out.WriteU16(usKind) &&
                   out.WriteBytes(&uiAddrWord, sizeof(uiAddrWord)) &&
                   out.WriteBytes(&usWord12, sizeof(usWord12)) && out.WriteU16(usValue14) &&
                   out.WriteU16(usValue16) && out.WriteZeros(RTP_REDIRECT_SIZE - 18u);
  return bOk ? RTP_REDIRECT_SIZE : 0;
}

uint32_t RtpHdrReadRedirect(const void *pPacket, uint32_t uiLen, RtpRedirectInfo *pstOut) {
  if (pPacket == nullptr || pstOut == nullptr || uiLen != RTP_REDIRECT_SIZE) return 1;
  ByteReader in(pPacket, uiLen);
  uint8_t aucMagic[sizeof(kRedirectMagic)] = {0};
  uint16_t usLength = 0;
  RtpRedirectInfo st{};
  if (!in.ReadBytes(aucMagic, sizeof(aucMagic)) ||
      std::memcmp(aucMagic, kRedirectMagic, sizeof(aucMagic)) != 0 || !in.ReadU16(&usLength) ||
      !in.ReadU16(&st.usKind) || !in.ReadBytes(&st.uiAddrWord, sizeof(st.uiAddrWord)) ||
      !in.ReadBytes(&st.usWord12, sizeof(st.usWord12)) || !in.ReadU16(&st.usValue14) ||
      !in.ReadU16(&st.usValue16))
    return 1;
  *pstOut = st;  // the length word is not relied on: the datagram's size was checked
  return 0;
}
