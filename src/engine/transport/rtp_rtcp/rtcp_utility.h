// The RTCP compound parser: walks one received compound packet (RFC 3550 SR, RR, SDES, BYE, APP;
// RFC 4585/5104 feedback; the RFC 3611 VoIP metrics block; the RFC 2032 FIR; the engine's own
// 8-byte extended report blocks) and hands it out one packet or item per step. Also the common
// header reader, a plain packet iterator and the CNAME record.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_UTILITY_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_UTILITY_H

#include <cstddef>
#include <cstdint>

namespace vxe_engine {
namespace RTCPUtility {

constexpr int kRtcpCnameSize = 256;
constexpr int kRtcpAppDataSize = 128;
constexpr int kRtcpRpsiDataSize = 30;

struct RTCPCnameInformation {
  char name[kRtcpCnameSize] = {};
  uint8_t length = 0;
};

struct RTCPCommonHeader {
  uint8_t V;
  bool P;
  uint8_t IC;  // report count, source count, APP subtype or feedback FMT
  uint8_t PT;
  uint32_t LengthBytes;  // (length field + 1) x 4: 4 .. 262,144
};

// The code of one step of the walk.
enum RTCPItemKind : uint32_t {
  kRtcpNotValidCode = 0,
  kRtcpRrCode = 1,
  kRtcpSrCode = 2,
  kRtcpReportBlockItemCode = 3,
  kRtcpExtendedReportBlockItemCode = 4,
  kRtcpSdesCode = 5,
  kRtcpSdesChunkCode = 6,
  kRtcpByeCode = 7,
  kRtcpRtpfbNackCode = 8,
  kRtcpRtpfbNackItemCode = 9,
  kRtcpPsfbPliCode = 10,
  kRtcpPsfbRpsiCode = 11,
  kRtcpPsfbSliCode = 12,
  kRtcpPsfbSliItemCode = 13,
  kRtcpRtpfbTmmbrCode = 14,
  kRtcpRtpfbTmmbrItemCode = 15,
  kRtcpRtpfbTmmbnCode = 16,
  kRtcpRtpfbTmmbnItemCode = 17,
  kRtcpPsfbFirCode = 18,
  kRtcpPsfbFirItemCode = 19,
  kRtcpRtpfbSrReqCode = 20,
  kRtcpXrVoipMetricCode = 21,
  kRtcpAppCode = 22,
  kRtcpAppItemCode = 23,
  kRtcpH261FirCode = 24,
};

struct RTCPPacketRR {
  uint32_t SenderSSRC;
  uint8_t NumberOfReportBlocks;
};
struct RTCPPacketSR {
  uint32_t SenderSSRC;
  uint8_t NumberOfReportBlocks;
  uint32_t NTPMostSignificant;
  uint32_t NTPLeastSignificant;
  uint32_t RTPTimestamp;
  uint32_t SenderPacketCount;
  uint32_t SenderOctetCount;
};
struct RTCPPacketReportBlockItem {
  uint32_t SSRC;
  uint8_t FractionLost;
  uint32_t CumulativeNumOfPacketsLost;
  uint32_t ExtendedHighestSequenceNumber;
  uint32_t Jitter;
  uint32_t LastSR;
  uint32_t DelayLastSR;
};
struct RTCPPacketExtendedReportBlockItem {
  uint32_t SSRC;
  uint8_t ResidualLoss;
  uint16_t MaxLossInFrame;   // 6 bits on the wire
  uint16_t ReceiveRateKbps;  // 10 bits on the wire
  uint8_t Ratio;
};
struct RTCPPacketSDESCName {
  uint32_t SenderSSRC;
  char CName[kRtcpCnameSize];  // not terminated
  uint8_t CNameLength;
};
struct RTCPPacketBYE {
  uint32_t SenderSSRC;
};
struct RTCPPacketFeedback {  // NACK, PLI, SLI, TMMBR, TMMBN, FIR
  uint32_t SenderSSRC;
  uint32_t MediaSSRC;
};
struct RTCPPacketRTPFBNACKItem {
  uint16_t PacketID;
  uint16_t BitMask;
};
struct RTCPPacketPSFBRPSI {
  uint32_t SenderSSRC;
  uint32_t MediaSSRC;
  uint8_t PayloadType;
  uint16_t NumberOfValidBits;
  uint8_t NativeBitString[kRtcpRpsiDataSize];
};
struct RTCPPacketPSFBSLIItem {
  uint16_t FirstMB;
  uint16_t NumberOfMB;
  uint8_t PictureId;
};
struct RTCPPacketRTPFBTMMBRItem {
  uint32_t SSRC;
  uint32_t MaxTotalMediaBitRate;  // bit/s for TMMBR, kbit/s for TMMBN
  uint32_t MeasuredOverhead;
};
struct RTCPPacketPSFBFIRItem {
  uint32_t SSRC;
  uint8_t CommandSequenceNumber;
};
struct RTCPPacketXRVOIPMetricItem {
  uint32_t SSRC;
  uint8_t lossRate;
  uint8_t discardRate;
  uint8_t burstDensity;
  uint8_t gapDensity;
  uint16_t burstDuration;
  uint16_t gapDuration;
  uint16_t roundTripDelay;
  uint16_t endSystemDelay;
  uint8_t signalLevel;
  uint8_t noiseLevel;
  uint8_t RERL;
  uint8_t Gmin;
  uint8_t Rfactor;
  uint8_t extRfactor;
  uint8_t MOSLQ;
  uint8_t MOSCQ;
  uint8_t RXconfig;
  uint16_t JBnominal;
  uint16_t JBmax;
  uint16_t JBabsMax;
};
struct RTCPPacketAPP {
  uint8_t SubType;
  uint32_t Name;
  uint8_t Data[kRtcpAppDataSize];
  uint16_t Size;
};
struct RTCPPacketH261Fir {
  uint32_t SSRC;
};

union RTCPPacket {
  RTCPPacketRR RR;
  RTCPPacketSR SR;
  RTCPPacketReportBlockItem ReportBlockItem;
  RTCPPacketExtendedReportBlockItem ExtendedReportBlockItem;
  RTCPPacketSDESCName CName;
  RTCPPacketBYE BYE;
  RTCPPacketFeedback NACK;
  RTCPPacketRTPFBNACKItem NACKItem;
  RTCPPacketFeedback PLI;
  RTCPPacketPSFBRPSI RPSI;
  RTCPPacketFeedback SLI;
  RTCPPacketPSFBSLIItem SLIItem;
  RTCPPacketFeedback TMMBR;
  RTCPPacketRTPFBTMMBRItem TMMBRItem;
  RTCPPacketFeedback TMMBN;
  RTCPPacketRTPFBTMMBRItem TMMBNItem;
  RTCPPacketFeedback FIR;
  RTCPPacketPSFBFIRItem FIRItem;
  RTCPPacketXRVOIPMetricItem XRVOIPMetricItem;
  RTCPPacketAPP APP;
  RTCPPacketH261Fir H261FIR;
};

// Reads the 4-byte header at begin (bounded by end). True when it is there, the version is 2 and
// the block it announces (LengthBytes) fits between begin and end; the header is filled whenever
// 4 bytes were there.
bool RTCPParseCommonHeader(const uint8_t *pBegin, const uint8_t *pEnd, RTCPCommonHeader &stHeader);

// One compound packet, walked step by step. The buffer is borrowed and must outlive the walk.
// One thread at a time.
class RTCPParserV2 {
 public:
  // With iReducedSize non-zero the first packet need not be an SR or RR.
  RTCPParserV2(const uint8_t *pData, size_t uiLength, int iReducedSize);

  bool IsValid() const { return m_bValid; }
  RTCPItemKind Begin();
  RTCPItemKind Iterate();
  RTCPItemKind PacketType() const { return m_ePacketType; }
  const RTCPPacket &Packet() const { return m_stPacket; }
  // Bytes left to the end of the whole compound packet.
  ptrdiff_t LengthLeft() const;
  void EndCurrentBlock() { m_uiPos = m_uiBlockEnd; }

  // Each runs its item parser, and one more step when that fails.
  RTCPItemKind IterateReportBlockItem();
  RTCPItemKind IterateExtendedReportBlockItem();
  RTCPItemKind IterateSDESChunk();
  RTCPItemKind IterateBYEItem();
  RTCPItemKind IterateNACKItem();
  RTCPItemKind IterateTMMBRItem();
  RTCPItemKind IterateTMMBNItem();
  RTCPItemKind IterateSLIItem();
  RTCPItemKind IterateRPSIItem();
  RTCPItemKind IterateFIRItem();
  RTCPItemKind IterateAppItem();
  RTCPItemKind IterateH261FirItem();

 private:
  enum ParseState : uint32_t {
    kStateTopLevel = 0,
    kStateReportBlock = 1,
    kStateExtendedReportBlock = 2,
    kStateSdes = 3,
    kStateBye = 4,
    kStateNack = 5,
    kStateTmmbr = 6,
    kStateTmmbn = 7,
    kStateSli = 8,
    kStateRpsi = 9,
    kStateFir = 10,
    kStateApp = 12,
    kStateH261Fir = 13,
  };

  void Validate();
  void IterateTopLevel();
  RTCPItemKind IterateItem(bool (RTCPParserV2::*pfnParse)());

  bool ParseSR();
  bool ParseRR();
  bool ParseSDES();
  bool ParseBYEItem();
  bool ParseAPP();
  bool ParseFBCommon();
  bool ParseXR();
  bool ParseH261Fir();

  bool ParseReportBlockItem();
  bool ParseExtendedReportBlockItem();
  bool ParseSDESChunk();
  bool ParseSDESItem();
  bool ParseNACKItem();
  bool ParseTMMBRItem();
  bool ParseTMMBNItem();
  bool ParseTmmbEntry(RTCPItemKind eCode, uint32_t uiDivisor);
  bool ParseSLIItem();
  bool ParseRPSIItem();
  bool ParseFIRItem();
  bool ParseAPPItem();
  bool ParseXRItem();
  bool ParseXRVOIPMetricItem();
  bool ParseH261FirItem();

  // Bytes from the current position to the block end (0 when past it).
  size_t BlockLeft() const { return m_uiBlockEnd > m_uiPos ? m_uiBlockEnd - m_uiPos : 0; }
  // An item parser's failure: back to the top level at the block end.
  bool FailItem();

  const uint8_t *m_pData;
  size_t m_uiLength;
  int m_iReducedSize;
  bool m_bValid = false;
  size_t m_uiPos = 0;  // offsets into the data
  size_t m_uiBlockEnd = 0;
  uint32_t m_uiState = kStateTopLevel;
  uint8_t m_ucItemsLeft = 0;
  uint8_t m_ucHalfCount = 0;
  RTCPCommonHeader m_stHeader = {};  // of the packet being walked
  RTCPItemKind m_ePacketType = kRtcpNotValidCode;
  RTCPPacket m_stPacket = {};
};

// A plain walk from one packet header to the next.
class RTCPPacketIterator {
 public:
  RTCPPacketIterator(const uint8_t *pData, size_t uiLength);
  const RTCPCommonHeader *Begin();
  const RTCPCommonHeader *Iterate();
  const RTCPCommonHeader *Current() const;

 private:
  const uint8_t *m_pBegin;
  const uint8_t *m_pEnd;
  const uint8_t *m_pCurrent = nullptr;
  RTCPCommonHeader m_stHeader = {};
};

}  // namespace RTCPUtility
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_RTCP_UTILITY_H
