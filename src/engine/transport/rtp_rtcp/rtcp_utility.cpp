#include "engine/transport/rtp_rtcp/rtcp_utility.h"

#include <algorithm>
#include <cstring>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {
namespace RTCPUtility {

namespace {

#define RTCPU_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, level, -1, __VA_ARGS__)

constexpr uint8_t kPtH261Fir = 192;
constexpr uint8_t kPtSr = 200;
constexpr uint8_t kPtRr = 201;
constexpr uint8_t kPtSdes = 202;
constexpr uint8_t kPtBye = 203;
constexpr uint8_t kPtApp = 204;
constexpr uint8_t kPtRtpfb = 205;
constexpr uint8_t kPtPsfb = 206;
constexpr uint8_t kPtXr = 207;

constexpr size_t kSrLength = 28;  // header, SSRC, sender information
constexpr size_t kReportBlockLength = 24;
constexpr size_t kExtendedBlockLength = 8;
constexpr size_t kFeedbackLength = 12;  // header, sender SSRC, media SSRC
constexpr size_t kMaxRpsiItem = 2 + kRtcpRpsiDataSize;
constexpr size_t kVoipMetricLength = 32;
constexpr uint8_t kXrVoipMetricBlock = 7;
constexpr uint16_t kXrVoipMetricWords = 8;
constexpr uint8_t kSdesEnd = 0;
constexpr uint8_t kSdesCname = 1;

bool CnameCharAllowed(uint8_t uc) {
  return uc >= 32 && uc <= 123 && uc != '%' && uc != '\\';
}

}  // namespace

bool RTCPParseCommonHeader(const uint8_t *pBegin, const uint8_t *pEnd, RTCPCommonHeader &stHeader) {
  if (pBegin == nullptr || pEnd == nullptr || pEnd < pBegin || pEnd - pBegin < 4) return false;
  lumora::ByteReader in(pBegin, 4);
  uint8_t ucB0 = 0;
  uint16_t usLength = 0;
  (void)(in.ReadU8(&ucB0) && in.ReadU8(&stHeader.PT) && in.ReadU16(&usLength));
  stHeader.V = ucB0 >> 6;
  stHeader.P = (ucB0 & 0x20) != 0;
  stHeader.IC = ucB0 & 0x1F;
  // In 32 bits: a length word above 0x3FFE does not fit 16 bits once counted in bytes, and a
  // wrapped length would have the rest of its block read as further packets.
  stHeader.LengthBytes = (static_cast<uint32_t>(usLength) + 1u) * 4u;
  if (stHeader.V != 2) return false;
  return stHeader.LengthBytes <= static_cast<size_t>(pEnd - pBegin);  // no block past the end
}

RTCPParserV2::RTCPParserV2(const uint8_t *pData, size_t uiLength, int iReducedSize)
    : m_pData(pData), m_uiLength(pData != nullptr ? uiLength : 0), m_iReducedSize(iReducedSize) {
  Validate();
}

void RTCPParserV2::Validate() {
  if (m_pData == nullptr) {
    RTCPU_TRACE(kTraceWarning, "INVALID, _ptrRTCPData == NULL");
    return;
  }
  RTCPCommonHeader stHeader = {};
  if (!RTCPParseCommonHeader(m_pData, m_pData + m_uiLength, stHeader)) {
    RTCPU_TRACE(kTraceWarning, "INVALID, success == 0");
    return;
  }
  if (m_iReducedSize == 0 && stHeader.PT != kPtSr && stHeader.PT != kPtRr) {
    RTCPU_TRACE(kTraceWarning, "INVALID, header.PT:%d != PT_SR:%d && != PT_RR:%d", stHeader.PT,
                kPtSr, kPtRr);
    return;
  }
  m_bValid = true;
}

ptrdiff_t RTCPParserV2::LengthLeft() const {
  return static_cast<ptrdiff_t>(m_uiLength) - static_cast<ptrdiff_t>(m_uiPos);
}

RTCPItemKind RTCPParserV2::Begin() {
  m_uiPos = 0;
  return Iterate();
}

RTCPItemKind RTCPParserV2::Iterate() {
  m_ePacketType = kRtcpNotValidCode;
  if (!m_bValid) return kRtcpNotValidCode;
  bool bOk = false;
  switch (m_uiState) {
    case kStateTopLevel:
      IterateTopLevel();
      return m_ePacketType;
    case kStateReportBlock:
      bOk = ParseReportBlockItem();
      break;
    case kStateExtendedReportBlock:
      bOk = ParseExtendedReportBlockItem();
      break;
    case kStateSdes:
      bOk = ParseSDESChunk();
      break;
    case kStateBye:
      bOk = ParseBYEItem();
      break;
    case kStateNack:
      bOk = ParseNACKItem();
      break;
    case kStateTmmbr:
      bOk = ParseTMMBRItem();
      break;
    case kStateTmmbn:
      bOk = ParseTMMBNItem();
      break;
    case kStateSli:
      bOk = ParseSLIItem();
      break;
    case kStateRpsi:
      bOk = ParseRPSIItem();
      break;
    case kStateFir:
      bOk = ParseFIRItem();
      break;
    case kStateApp:
      bOk = ParseAPPItem();
      break;
    case kStateH261Fir:
      return IterateH261FirItem();
    default:
      return kRtcpNotValidCode;
  }
  if (bOk) return m_ePacketType;
  // The item parser has gone back to the top level at the block end: one step there.
  m_ePacketType = kRtcpNotValidCode;
  IterateTopLevel();
  return m_ePacketType;
}

RTCPItemKind RTCPParserV2::IterateItem(bool (RTCPParserV2::*pfnParse)()) {
  if (!m_bValid) return kRtcpNotValidCode;
  m_ePacketType = kRtcpNotValidCode;
  if ((this->*pfnParse)()) return m_ePacketType;
  return Iterate();
}

RTCPItemKind RTCPParserV2::IterateReportBlockItem() {
  return IterateItem(&RTCPParserV2::ParseReportBlockItem);
}
RTCPItemKind RTCPParserV2::IterateExtendedReportBlockItem() {
  return IterateItem(&RTCPParserV2::ParseExtendedReportBlockItem);
}
RTCPItemKind RTCPParserV2::IterateSDESChunk() {
  return IterateItem(&RTCPParserV2::ParseSDESChunk);
}
RTCPItemKind RTCPParserV2::IterateBYEItem() {
  return IterateItem(&RTCPParserV2::ParseBYEItem);
}
RTCPItemKind RTCPParserV2::IterateNACKItem() {
  return IterateItem(&RTCPParserV2::ParseNACKItem);
}
RTCPItemKind RTCPParserV2::IterateTMMBRItem() {
  return IterateItem(&RTCPParserV2::ParseTMMBRItem);
}
RTCPItemKind RTCPParserV2::IterateTMMBNItem() {
  return IterateItem(&RTCPParserV2::ParseTMMBNItem);
}
RTCPItemKind RTCPParserV2::IterateSLIItem() {
  return IterateItem(&RTCPParserV2::ParseSLIItem);
}
RTCPItemKind RTCPParserV2::IterateRPSIItem() {
  return IterateItem(&RTCPParserV2::ParseRPSIItem);
}
RTCPItemKind RTCPParserV2::IterateFIRItem() {
  return IterateItem(&RTCPParserV2::ParseFIRItem);
}
RTCPItemKind RTCPParserV2::IterateAppItem() {
  return IterateItem(&RTCPParserV2::ParseAPPItem);
}

RTCPItemKind RTCPParserV2::IterateH261FirItem() {
  m_uiState = kStateTopLevel;
  RTCPU_TRACE(kTraceWarning, "not support ParseH261FirItem");
  return Iterate();
}

// Every pass either returns or moves the position to a block end at least 4 bytes further on,
// so the loop ends within length / 4 passes.
void RTCPParserV2::IterateTopLevel() {
  for (;;) {
    RTCPCommonHeader stHeader = {};
    if (!RTCPParseCommonHeader(m_pData + m_uiPos, m_pData + m_uiLength, stHeader)) return;
    const size_t uiBlockEnd = m_uiPos + stHeader.LengthBytes;
    if (uiBlockEnd > m_uiLength) return;
    m_uiBlockEnd = uiBlockEnd;
    m_stHeader = stHeader;
    switch (stHeader.PT) {
      case kPtH261Fir:
        RTCPU_TRACE(kTraceWarning, "Incoming Rtcp FIR Packet!");
        if (ParseH261Fir()) return;
        RTCPU_TRACE(kTraceError, "parse FIR Packet fail!");
        break;
      case kPtSr:
      case kPtRr:
        m_ucItemsLeft = stHeader.IC;
        m_ucHalfCount = stHeader.IC / 2;
        if (stHeader.PT == kPtSr ? ParseSR() : ParseRR()) return;
        RTCPU_TRACE(kTraceError, "ParseSR Packet fail!");
        return;
      case kPtSdes:
        m_ucItemsLeft = stHeader.IC;
        if (ParseSDES()) return;
        RTCPU_TRACE(kTraceError, "ParseSDES Packet fail!");
        break;
      case kPtBye:
        m_ucItemsLeft = stHeader.IC;
        m_uiPos += 4;
        m_uiState = kStateBye;
        if (ParseBYEItem()) return;
        RTCPU_TRACE(kTraceError, "ParseBYE Packet fail!");
        break;
      case kPtApp:
        if (ParseAPP()) return;
        RTCPU_TRACE(kTraceError, "ParseAPP Packet fail!");
        break;
      case kPtRtpfb:
      case kPtPsfb:
        if (ParseFBCommon()) return;
        RTCPU_TRACE(kTraceError, "ParseFBCommon Packet fail!");
        break;
      case kPtXr:
        if (ParseXR()) return;
        RTCPU_TRACE(kTraceError, "Parse XR Packet fail!");
        break;
      default:  // 193..199 and every type outside 192..207: skipped
        m_uiPos = m_uiBlockEnd;
        break;
    }
  }
}

bool RTCPParserV2::FailItem() {
  m_uiState = kStateTopLevel;
  m_uiPos = m_uiBlockEnd;
  return false;
}

bool RTCPParserV2::ParseSR() {
  const size_t n = BlockLeft();
  if (n < kSrLength) {
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 28", static_cast<int>(n));
    m_uiPos = m_uiBlockEnd;
    return false;
  }
  lumora::ByteReader in(m_pData + m_uiPos + 4, kSrLength - 4);
  RTCPPacketSR &sr = m_stPacket.SR;
  (void)(in.ReadU32(&sr.SenderSSRC) && in.ReadU32(&sr.NTPMostSignificant) &&
         in.ReadU32(&sr.NTPLeastSignificant) && in.ReadU32(&sr.RTPTimestamp) &&
         in.ReadU32(&sr.SenderPacketCount) && in.ReadU32(&sr.SenderOctetCount));
  sr.NumberOfReportBlocks = m_ucItemsLeft;
  m_ePacketType = kRtcpSrCode;
  if (m_ucItemsLeft > 0) {
    m_uiState = kStateReportBlock;
    m_uiPos += kSrLength;
  } else {
    m_uiState = kStateTopLevel;
    m_uiPos = m_uiBlockEnd;
  }
  return true;
}

bool RTCPParserV2::ParseRR() {
  const size_t n = BlockLeft();
  if (n < 8) {
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 8", static_cast<int>(n));
    return false;
  }
  lumora::ByteReader in(m_pData + m_uiPos + 4, 4);
  (void)in.ReadU32(&m_stPacket.RR.SenderSSRC);
  m_stPacket.RR.NumberOfReportBlocks = m_ucItemsLeft;
  m_ePacketType = kRtcpRrCode;
  m_uiPos += 8;
  m_uiState = kStateReportBlock;
  return true;
}

bool RTCPParserV2::ParseReportBlockItem() {
  if (BlockLeft() < kReportBlockLength || m_ucItemsLeft == 0) return FailItem();
  lumora::ByteReader in(m_pData + m_uiPos, kReportBlockLength);
  RTCPPacketReportBlockItem &rb = m_stPacket.ReportBlockItem;
  uint32_t uiLossWord = 0;
  (void)(in.ReadU32(&rb.SSRC) && in.ReadU32(&uiLossWord) &&
         in.ReadU32(&rb.ExtendedHighestSequenceNumber) && in.ReadU32(&rb.Jitter) &&
         in.ReadU32(&rb.LastSR) && in.ReadU32(&rb.DelayLastSR));
  rb.FractionLost = static_cast<uint8_t>(uiLossWord >> 24);
  rb.CumulativeNumOfPacketsLost = uiLossWord & 0xFFFFFF;
  m_ePacketType = kRtcpReportBlockItemCode;
  m_uiPos += kReportBlockLength;
  --m_ucItemsLeft;
  if (m_ucItemsLeft == m_ucHalfCount) m_uiState = kStateExtendedReportBlock;
  return true;
}

bool RTCPParserV2::ParseExtendedReportBlockItem() {
  if (BlockLeft() < kExtendedBlockLength || m_ucItemsLeft == 0) return FailItem();
  const uint8_t *p = m_pData + m_uiPos;
  RTCPPacketExtendedReportBlockItem &xb = m_stPacket.ExtendedReportBlockItem;
  lumora::ByteReader in(p, 4);
  (void)in.ReadU32(&xb.SSRC);
  xb.ResidualLoss = p[4];
  xb.MaxLossInFrame = p[5] >> 2;
  xb.ReceiveRateKbps = static_cast<uint16_t>(((p[5] & 3) << 8) | p[6]);
  xb.Ratio = p[7];
  m_ePacketType = kRtcpExtendedReportBlockItemCode;
  m_uiPos += kExtendedBlockLength;
  --m_ucItemsLeft;
  if (m_ucItemsLeft == 0) m_uiState = kStateTopLevel;
  return true;
}

bool RTCPParserV2::ParseSDES() {
  const size_t n = BlockLeft();
  if (n < 8) {
    m_uiState = kStateTopLevel;
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 8", static_cast<int>(n));
    m_uiPos = m_uiBlockEnd;
    return false;
  }
  m_ePacketType = kRtcpSdesCode;
  m_uiPos += 4;
  m_uiState = kStateSdes;
  return true;
}

// Every pass reads a chunk SSRC or ends the walk, so it ends within the block's length / 4.
bool RTCPParserV2::ParseSDESChunk() {
  if (m_ucItemsLeft == 0) return FailItem();
  --m_ucItemsLeft;
  while (m_uiPos < m_uiBlockEnd) {
    if (BlockLeft() < 4) return FailItem();
    uint32_t uiSsrc = 0;
    lumora::ByteReader in(m_pData + m_uiPos, 4);
    (void)in.ReadU32(&uiSsrc);
    m_uiPos += 4;
    if (ParseSDESItem()) {
      m_stPacket.CName.SenderSSRC = uiSsrc;
      m_ePacketType = kRtcpSdesChunkCode;
      return true;
    }
  }
  return FailItem();
}

// Walks the items of one chunk; true when a CNAME was taken. Every pass moves at least one byte.
bool RTCPParserV2::ParseSDESItem() {
  size_t c = 0;
  bool bResult = false;
  while (m_uiPos < m_uiBlockEnd) {
    const uint8_t ucType = m_pData[m_uiPos++];
    if (ucType == kSdesEnd) {
      if ((c + 1) % 4 != 0) m_uiPos = std::min(m_uiPos + 4 - (c + 1) % 4, m_uiBlockEnd);
      return bResult;
    }
    if (m_uiPos >= m_uiBlockEnd) {
      c += 1;
      continue;
    }
    const uint8_t ucLength = m_pData[m_uiPos++];
    if (ucType == kSdesCname) {
      if (m_uiPos + ucLength >= m_uiBlockEnd) {
        m_uiPos = m_uiBlockEnd;  // the rest of the packet is dropped
        return false;
      }
      const uint8_t *pName = m_pData + m_uiPos;
      for (uint8_t i = 0; i < ucLength; ++i) {
        if (!CnameCharAllowed(pName[i])) {
          m_uiPos = m_uiBlockEnd;
          return false;
        }
      }
      std::memcpy(m_stPacket.CName.CName, pName, ucLength);
      m_stPacket.CName.CNameLength = ucLength;
      m_ePacketType = kRtcpSdesChunkCode;
      bResult = true;
    }
    m_uiPos = std::min(m_uiPos + ucLength, m_uiBlockEnd);
    c += size_t{ucLength} + 2;
  }
  return false;
}

bool RTCPParserV2::ParseBYEItem() {
  const size_t m = BlockLeft();
  if (m < 4 || m_ucItemsLeft == 0) return FailItem();
  lumora::ByteReader in(m_pData + m_uiPos, 4);
  (void)in.ReadU32(&m_stPacket.BYE.SenderSSRC);
  m_ePacketType = kRtcpByeCode;
  m_uiPos += m >= size_t{m_ucItemsLeft} * 4 ? size_t{m_ucItemsLeft} * 4 : 4;
  m_ucItemsLeft = 0;
  return true;
}

bool RTCPParserV2::ParseAPP() {
  const size_t n = BlockLeft();
  if (n < 12) {
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 12", static_cast<int>(n));
    m_uiPos = m_uiBlockEnd;
    return false;
  }
  lumora::ByteReader in(m_pData + m_uiPos + 4, 8);
  uint32_t uiSender = 0;
  (void)(in.ReadU32(&uiSender) && in.ReadU32(&m_stPacket.APP.Name));
  RTCPU_TRACE(kTraceDebug, "ParseAPP  senderSSRC:%u!", uiSender);
  m_stPacket.APP.SubType = m_stHeader.IC;
  m_ePacketType = kRtcpAppCode;
  m_uiPos += 12;
  m_uiState = kStateApp;
  return true;
}

bool RTCPParserV2::ParseAPPItem() {
  const size_t m = BlockLeft();
  if (m < 4) return FailItem();
  const size_t uiSize = std::min(m, static_cast<size_t>(kRtcpAppDataSize));
  std::memcpy(m_stPacket.APP.Data, m_pData + m_uiPos, uiSize);
  m_stPacket.APP.Size = static_cast<uint16_t>(uiSize);
  m_ePacketType = kRtcpAppItemCode;
  m_uiPos += uiSize;
  return true;
}

bool RTCPParserV2::ParseFBCommon() {
  const size_t n = BlockLeft();
  if (n < kFeedbackLength) {
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 12", static_cast<int>(n));
    m_uiPos = m_uiBlockEnd;
    return false;
  }
  uint32_t uiSender = 0, uiMedia = 0;
  lumora::ByteReader in(m_pData + m_uiPos + 4, 8);
  (void)(in.ReadU32(&uiSender) && in.ReadU32(&uiMedia));
  m_uiPos += kFeedbackLength;
  struct Route {
    uint8_t ucPt, ucFmt;
    RTCPItemKind eCode;
    uint32_t uiState;
  };
  static const Route kRoutes[] = {
      {kPtRtpfb, 1, kRtcpRtpfbNackCode, kStateNack},
      {kPtRtpfb, 3, kRtcpRtpfbTmmbrCode, kStateTmmbr},
      {kPtRtpfb, 4, kRtcpRtpfbTmmbnCode, kStateTmmbn},
      {kPtRtpfb, 5, kRtcpRtpfbSrReqCode, kStateTopLevel},
      {kPtPsfb, 1, kRtcpPsfbPliCode, kStateTopLevel},
      {kPtPsfb, 2, kRtcpPsfbSliCode, kStateSli},
      {kPtPsfb, 3, kRtcpPsfbRpsiCode, kStateRpsi},
      {kPtPsfb, 4, kRtcpPsfbFirCode, kStateFir},
  };
  for (const Route &r : kRoutes) {
    if (r.ucPt != m_stHeader.PT || r.ucFmt != m_stHeader.IC) continue;
    if (r.eCode != kRtcpRtpfbSrReqCode) {
      // Every feedback record starts with the two SSRCs.
      m_stPacket.NACK.SenderSSRC = uiSender;
      m_stPacket.NACK.MediaSSRC = uiMedia;
    }
    m_ePacketType = r.eCode;
    m_uiState = r.uiState;
    return true;
  }
  RTCPU_TRACE(kTraceWarning, "INVALID, header.IC %d", m_stHeader.IC);
  m_uiPos = m_uiBlockEnd;
  return false;
}

bool RTCPParserV2::ParseNACKItem() {
  if (BlockLeft() < 4) return FailItem();
  lumora::ByteReader in(m_pData + m_uiPos, 4);
  (void)(in.ReadU16(&m_stPacket.NACKItem.PacketID) && in.ReadU16(&m_stPacket.NACKItem.BitMask));
  m_ePacketType = kRtcpRtpfbNackItemCode;
  m_uiPos += 4;
  return true;
}

bool RTCPParserV2::ParseTmmbEntry(RTCPItemKind eCode, uint32_t uiDivisor) {
  if (BlockLeft() < 8) return FailItem();
  const uint8_t *p = m_pData + m_uiPos;
  RTCPPacketRTPFBTMMBRItem &item = m_stPacket.TMMBRItem;
  lumora::ByteReader in(p, 4);
  (void)in.ReadU32(&item.SSRC);
  const uint32_t uiExp = p[4] >> 2;
  const uint32_t uiMantissa = ((p[4] & 3u) << 15) | (uint32_t{p[5]} << 7) | (p[6] >> 1);
  item.MaxTotalMediaBitRate = (uiMantissa << (uiExp % 32)) / uiDivisor;
  item.MeasuredOverhead = ((p[6] & 1u) << 8) | p[7];
  m_ePacketType = eCode;
  m_uiPos += 8;
  return true;
}

bool RTCPParserV2::ParseTMMBRItem() {
  return ParseTmmbEntry(kRtcpRtpfbTmmbrItemCode, 1);
}

bool RTCPParserV2::ParseTMMBNItem() {
  return ParseTmmbEntry(kRtcpRtpfbTmmbnItemCode, 1000);
}

bool RTCPParserV2::ParseSLIItem() {
  if (BlockLeft() < 4) return FailItem();
  const uint8_t *p = m_pData + m_uiPos;
  const uint32_t uiWord =
      (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  m_stPacket.SLIItem.FirstMB = static_cast<uint16_t>(uiWord >> 19);
  m_stPacket.SLIItem.NumberOfMB = static_cast<uint16_t>((uiWord >> 6) & 0x1FFF);
  m_stPacket.SLIItem.PictureId = p[3] & 0x3F;
  m_ePacketType = kRtcpPsfbSliItemCode;
  m_uiPos += 4;
  return true;
}

bool RTCPParserV2::ParseRPSIItem() {
  const size_t m = BlockLeft();
  if (m < 4 || m > kMaxRpsiItem) return FailItem();
  const uint8_t *p = m_pData + m_uiPos;
  RTCPPacketPSFBRPSI &r = m_stPacket.RPSI;
  r.PayloadType = p[1];
  std::memset(r.NativeBitString, 0, sizeof(r.NativeBitString));
  std::memcpy(r.NativeBitString, p + 2, m - 2);
  r.NumberOfValidBits = static_cast<uint16_t>((m - 2) * 8 - p[0]);
  m_ePacketType = kRtcpPsfbRpsiCode;
  m_uiPos = m_uiBlockEnd;
  return true;
}

bool RTCPParserV2::ParseFIRItem() {
  if (BlockLeft() < 8) return FailItem();
  RTCPU_TRACE(kTraceWarning, "recv RTCP I Key quest in ParseFIRItem !");
  lumora::ByteReader in(m_pData + m_uiPos, 5);
  (void)(in.ReadU32(&m_stPacket.FIRItem.SSRC) &&
         in.ReadU8(&m_stPacket.FIRItem.CommandSequenceNumber));
  m_ePacketType = kRtcpPsfbFirItemCode;
  m_uiPos += 8;
  return true;
}

bool RTCPParserV2::ParseXR() {
  const size_t n = BlockLeft();
  if (n < 8) {
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 8", static_cast<int>(n));
    m_uiPos = m_uiBlockEnd;
    return false;
  }
  lumora::ByteReader in(m_pData + m_uiPos + 4, 4);
  (void)in.ReadU32(&m_stPacket.XRVOIPMetricItem.SSRC);
  m_uiPos += 8;
  return ParseXRItem();
}

bool RTCPParserV2::ParseXRItem() {
  const size_t m = BlockLeft();
  if (m < 4) {
    RTCPU_TRACE(kTraceWarning, "INVALID, length %d < 4", static_cast<int>(m));
    return FailItem();
  }
  const uint8_t *p = m_pData + m_uiPos;
  const uint8_t ucBlockType = p[0];
  const uint16_t usBlockLength = static_cast<uint16_t>((p[2] << 8) | p[3]);
  if (ucBlockType != kXrVoipMetricBlock || p[1] != 0) {
    RTCPU_TRACE(kTraceWarning, "INVALID, blockType %d", ucBlockType);
    return FailItem();
  }
  if (usBlockLength != kXrVoipMetricWords) {
    RTCPU_TRACE(kTraceWarning, "INVALID, blockLength %d != 8", usBlockLength);
    return FailItem();
  }
  m_uiPos += 4;
  return ParseXRVOIPMetricItem();
}

bool RTCPParserV2::ParseXRVOIPMetricItem() {
  const size_t m = BlockLeft();
  if (m < kVoipMetricLength) {
    RTCPU_TRACE(kTraceWarning, "INVALID, VoIP metrics block %d < 32 bytes", static_cast<int>(m));
    return FailItem();
  }
  lumora::ByteReader in(m_pData + m_uiPos, kVoipMetricLength);
  RTCPPacketXRVOIPMetricItem &v = m_stPacket.XRVOIPMetricItem;
  uint8_t ucReserved = 0;
  (void)(in.ReadU32(&v.SSRC) && in.ReadU8(&v.lossRate) && in.ReadU8(&v.discardRate) &&
         in.ReadU8(&v.burstDensity) && in.ReadU8(&v.gapDensity) && in.ReadU16(&v.burstDuration) &&
         in.ReadU16(&v.gapDuration) && in.ReadU16(&v.roundTripDelay) &&
         in.ReadU16(&v.endSystemDelay) && in.ReadU8(&v.signalLevel) && in.ReadU8(&v.noiseLevel) &&
         in.ReadU8(&v.RERL) && in.ReadU8(&v.Gmin) && in.ReadU8(&v.Rfactor) &&
         in.ReadU8(&v.extRfactor) && in.ReadU8(&v.MOSLQ) && in.ReadU8(&v.MOSCQ) &&
         in.ReadU8(&v.RXconfig) && in.ReadU8(&ucReserved) && in.ReadU16(&v.JBnominal) &&
         in.ReadU16(&v.JBmax) && in.ReadU16(&v.JBabsMax));
  m_ePacketType = kRtcpXrVoipMetricCode;
  m_uiPos += kVoipMetricLength;
  return true;
}

bool RTCPParserV2::ParseH261Fir() {
  if (BlockLeft() < 8) {
    m_uiPos = m_uiBlockEnd;
    return false;
  }
  lumora::ByteReader in(m_pData + m_uiPos + 4, 4);
  (void)in.ReadU32(&m_stPacket.H261FIR.SSRC);
  m_ePacketType = kRtcpH261FirCode;
  m_uiPos += 8;
  return true;
}

bool RTCPParserV2::ParseH261FirItem() {
  m_uiState = kStateTopLevel;
  RTCPU_TRACE(kTraceWarning, "not support ParseH261FirItem");
  return false;
}

RTCPPacketIterator::RTCPPacketIterator(const uint8_t *pData, size_t uiLength)
    : m_pBegin(pData), m_pEnd(pData != nullptr ? pData + uiLength : nullptr) {}

const RTCPCommonHeader *RTCPPacketIterator::Begin() {
  m_pCurrent = m_pBegin;
  return Iterate();
}

const RTCPCommonHeader *RTCPPacketIterator::Iterate() {
  if (m_pCurrent == nullptr || !RTCPParseCommonHeader(m_pCurrent, m_pEnd, m_stHeader)) {
    m_pCurrent = nullptr;
    return nullptr;
  }
  m_pCurrent += m_stHeader.LengthBytes;  // within the buffer: checked by the header parse
  return &m_stHeader;
}

const RTCPCommonHeader *RTCPPacketIterator::Current() const {
  return m_pCurrent != nullptr ? &m_stHeader : nullptr;
}

}  // namespace RTCPUtility
}  // namespace vxe_engine
