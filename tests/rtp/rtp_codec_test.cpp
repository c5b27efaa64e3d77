// The packet codec: known answers from RFC 3550 / 4585 / 5104 layouts, writer output read back
// by the readers, truncation at every field boundary, and tshark's dissectors as the judge.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rtp_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A heap copy of exactly the bytes given, so that a read one past the end is caught by ASan.
class Exact {
 public:
  explicit Exact(const Bytes &bytes, size_t ulLen)
      : m_p(new uint8_t[ulLen == 0 ? 1 : ulLen]), m_ulLen(ulLen) {
    std::memcpy(m_p.get(), bytes.data(), ulLen);
    if (ulLen == 0) m_p.reset(new uint8_t[0]);
  }
  const uint8_t *Data() const { return m_p.get(); }
  uint32_t Len() const { return static_cast<uint32_t>(m_ulLen); }

 private:
  std::unique_ptr<uint8_t[]> m_p;
  size_t m_ulLen;
};

uint16_t Be16(const Bytes &b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}
uint32_t Be32(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

RtcpReportBlock Block(uint32_t uiSeed) {
  return {0x1000u + uiSeed, (uiSeed << 24) | 0x000102u, 70000u + uiSeed,
          40u + uiSeed,     0xA0B0C0D0u + uiSeed,       32768u + uiSeed};
}

Bytes WriteSr(uint32_t uiBlocks, uint32_t uiRoom = 2048) {
  RtcpSrBody stSr{};
  stSr.uiSenderSsrc = 0xAABBCCDDu;
  stSr.uiNtpSec = 0x83AA7E80u;
  stSr.uiNtpFrac = 0x80000000u;
  stSr.uiRtpTimestamp = 90000;
  stSr.uiPacketCount = 100;
  stSr.uiOctetCount = 100000;
  for (uint32_t i = 0; i < RTCP_MAX_ENTRIES; ++i)
    stSr.astBlocks[i] = Block(i);
  Bytes out(uiRoom);
  out.resize(RtpHdrWriteRtcpSR(out.data(), uiRoom, uiBlocks, &stSr));
  return out;
}

Bytes WriteRr(uint32_t uiBlocks) {
  RtcpRrBody stRr{};
  stRr.uiSenderSsrc = 0x01020304u;
  for (uint32_t i = 0; i < RTCP_MAX_ENTRIES; ++i)
    stRr.astBlocks[i] = Block(i);
  Bytes out(1024);
  out.resize(RtpHdrWriteRtcpRR(out.data(), 1024, uiBlocks, &stRr));
  return out;
}

Bytes WriteNack(uint32_t uiEntries, uint32_t uiRoom = 512) {
  RtcpFbBody stFb{};
  stFb.uiSenderSsrc = 1;
  stFb.uiMediaSsrc = 0x55667788u;
  for (uint32_t i = 0; i < RTCP_MAX_ENTRIES; ++i)
    stFb.u.astNack[i] = {static_cast<uint16_t>(100 + 20 * i), static_cast<uint16_t>(0x0005u + i)};
  Bytes out(uiRoom);
  out.resize(RtpHdrWriteRtcpNack(out.data(), uiRoom, &stFb, uiEntries));
  return out;
}

Bytes WriteTmmb(const std::vector<uint32_t> &slots, uint32_t uiFmt) {
  RtcpFbBody stFb{};
  stFb.uiSenderSsrc = 7;
  for (uint32_t s : slots)
    stFb.u.astTmmb[s] = {0x9000u + s, (10u << 26) | (9216u << 9) | 28u};
  Bytes out(268);
  out.resize(RtpHdrWriteRtcpTmmb(out.data(), 268, &stFb, uiFmt));
  return out;
}

Bytes WritePli() {
  RtcpFbBody stFb{};
  stFb.uiSenderSsrc = 0x11111111u;
  stFb.uiMediaSsrc = 0x22222222u;
  Bytes out(12);
  out.resize(RtpHdrWriteRtcpPli(out.data(), 12, &stFb));
  return out;
}

Bytes WriteFir(uint8_t ucSeq) {
  RtcpFbBody stFb{};
  stFb.uiMediaSsrc = 0;
  stFb.u.stFir.uiSsrc = 0x33333333u;
  stFb.u.stFir.ucSeqNum = ucSeq;
  Bytes out(20);
  out.resize(RtpHdrWriteRtcpFir(out.data(), 20, &stFb));
  return out;
}

// An RTP packet: header with CSRCs and a one-byte-header extension, then a payload.
Bytes RtpPacket(uint8_t ucCsrcs, uint16_t usExtWords, size_t ulPayload) {
  RtpHeader stHdr{2, 0, 1, ucCsrcs, 1, 96, 4660, 0x01020304u, 0xCAFEBABEu};
  Bytes out(12);
  EXPECT_EQ(RtpHdrWriteRtphdr(out.data(), 12, &stHdr), 12u);
  for (uint8_t i = 0; i < ucCsrcs; ++i)
    for (int k = 0; k < 4; ++k)
      out.push_back(static_cast<uint8_t>(k == 3 ? i + 1 : 0));
  out.insert(out.end(),
             {0xBE, 0xDE, static_cast<uint8_t>(usExtWords >> 8), static_cast<uint8_t>(usExtWords)});
  for (uint32_t i = 0; i < 4u * usExtWords; ++i)
    out.push_back(static_cast<uint8_t>(0x10 + i));
  for (size_t i = 0; i < ulPayload; ++i)
    out.push_back(static_cast<uint8_t>(i));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Known answers
// ---------------------------------------------------------------------------------------------

TEST(RtpCodecTest, RtpHeaderRoundTripsWithWireBitPositions) {
  RtpHeader stIn{2, 1, 1, 3, 1, 105, 0xFFFE, 0xDEADBEEFu, 0x01020304u};
  uint8_t aucWire[12] = {0};
  EXPECT_EQ(RtpHdrWriteRtphdr(aucWire, 11, &stIn), 0u) << "12 bytes are needed";
  ASSERT_EQ(RtpHdrWriteRtphdr(aucWire, 12, &stIn), 12u);
  const uint8_t aucExpect[12] = {0xB3, 0xE9, 0xFF, 0xFE, 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
  EXPECT_EQ(std::memcmp(aucWire, aucExpect, 12), 0);
  RtpHeader stOut{};
  ASSERT_EQ(RtpHdrReadRtphdr(aucWire, 12, &stOut), 0u);
  EXPECT_EQ(std::memcmp(&stIn, &stOut, sizeof(stIn)), 0);
}

struct ExtCase {
  const char *pcName;
  Bytes packet;
  uint32_t uiLen;  // bytes offered (0 = all)
  uint32_t uiExpect;
};

class RtpExtLen : public ::testing::TestWithParam<ExtCase> {};

TEST_P(RtpExtLen, CountsTheExtensionBehindTheCsrcs) {
  const ExtCase &c = GetParam();
  const uint32_t uiLen = c.uiLen != 0 ? c.uiLen : static_cast<uint32_t>(c.packet.size());
  Exact exact(c.packet, uiLen);
  EXPECT_EQ(RtpHdrGetExtLen(exact.Data(), exact.Len()), c.uiExpect);
}

Bytes WithoutX(Bytes b) {
  b[0] &= static_cast<uint8_t>(~0x10u);
  return b;
}

const ExtCase kExtCases[] = {
    {"TwoWordsNoCsrc", RtpPacket(0, 2, 4), 0, 12},
    {"TwoWordsTwoCsrcs", RtpPacket(2, 2, 4), 0, 12},
    {"FifteenCsrcs", RtpPacket(15, 1, 0), 0, 8},
    {"NoExtensionBit", WithoutX(RtpPacket(0, 2, 4)), 0, 0},
    {"TwelveBytesOnly", RtpPacket(0, 2, 4), 12, 0},
    {"ExtensionHeaderCut", RtpPacket(0, 2, 4), 15, 0},
    {"ExtensionBodyCut", RtpPacket(0, 2, 0), 23, 0},
    {"ExtensionBodyExact", RtpPacket(0, 2, 0), 24, 12},
    {"CsrcsPastEnd", RtpPacket(3, 1, 0), 20, 0},
    {"OneByte", RtpPacket(0, 1, 0), 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, RtpExtLen, ::testing::ValuesIn(kExtCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(RtpCodecTest, SenderReportLayoutAndBlockLimits) {
  const Bytes sr0 = WriteSr(0);
  ASSERT_EQ(sr0.size(), 28u);
  EXPECT_EQ(sr0[0], 0x80);
  EXPECT_EQ(sr0[1], 200);
  EXPECT_EQ(Be16(sr0, 2), 6);
  EXPECT_EQ(Be32(sr0, 4), 0xAABBCCDDu);
  EXPECT_EQ(Be32(sr0, 24), 100000u);

  const Bytes sr2 = WriteSr(2);
  ASSERT_EQ(sr2.size(), 76u);
  EXPECT_EQ(sr2[0], 0x82);
  EXPECT_EQ(Be16(sr2, 2), 18);
  EXPECT_EQ(Be32(sr2, 28), Block(0).uiSsrc);
  EXPECT_EQ(Be32(sr2, 52 + 20), Block(1).uiDlsr);

  EXPECT_EQ(WriteSr(40).size(), 28u + 24u * 31u) << "at most 31 blocks";
  EXPECT_EQ(WriteSr(40)[0], 0x80 + 31);
  EXPECT_EQ(WriteSr(2, 51).size(), 28u) << "a block needs 24 bytes of room";
  EXPECT_EQ(WriteSr(2, 27).size(), 0u);

  RtcpPacketRecord stRec{};
  ASSERT_EQ(RtpHdrReadSR(sr2.data(), static_cast<uint32_t>(sr2.size()), &stRec), 0u);
  EXPECT_EQ(stRec.stHeader.ucPacketType, 200);
  EXPECT_EQ(stRec.stHeader.ucCount, 2);
  EXPECT_EQ(stRec.stHeader.usLength, 18);
  EXPECT_EQ(stRec.u.stSr.uiNtpFrac, 0x80000000u);
  EXPECT_EQ(stRec.u.stSr.astBlocks[1].uiHighestSeq, Block(1).uiHighestSeq);
  EXPECT_EQ(stRec.u.stSr.astBlocks[2].uiSsrc, 0u) << "the record is zero-filled first";
}

TEST(RtpCodecTest, ReceiverReportRoundTrips) {
  const Bytes rr = WriteRr(3);
  ASSERT_EQ(rr.size(), 8u + 72u);
  EXPECT_EQ(rr[0], 0x83);
  EXPECT_EQ(Be16(rr, 2), 1 + 18);
  RtcpPacketRecord stRec{};
  ASSERT_EQ(RtpHdrReadRR(rr.data(), static_cast<uint32_t>(rr.size()), &stRec), 0u);
  EXPECT_EQ(stRec.stHeader.ucCount, 3);
  EXPECT_EQ(stRec.u.stRr.uiSenderSsrc, 0x01020304u);
  for (uint32_t i = 0; i < 3; ++i) {
    const RtcpReportBlock stExpect = Block(i);
    EXPECT_EQ(std::memcmp(&stRec.u.stRr.astBlocks[i], &stExpect, sizeof(stExpect)), 0) << i;
  }
}

TEST(RtpCodecTest, NackWritesWhatFitsAndReadsItBack) {
  const Bytes nack = WriteNack(3, 20);
  ASSERT_EQ(nack.size(), 20u);
  EXPECT_EQ(nack[0], 0x81);
  EXPECT_EQ(nack[1], 205);
  EXPECT_EQ(Be16(nack, 2), 4);
  EXPECT_EQ(WriteNack(40).size(), 12u + 4u * 32u);
  RtcpPacketRecord stRec{};
  ASSERT_EQ(RtpHdrReadNack(nack.data(), static_cast<uint32_t>(nack.size()), &stRec), 2u);
  EXPECT_EQ(stRec.u.stFb.uiMediaSsrc, 0x55667788u);
  EXPECT_EQ(stRec.u.stFb.u.astNack[1].usPacketId, 120);
  EXPECT_EQ(stRec.u.stFb.u.astNack[1].usBitmask, 6);

  Bytes shortNack = nack;
  shortNack[3] = 1;  // length field below 2: no entries
  EXPECT_EQ(RtpHdrReadNack(shortNack.data(), 20, &stRec), 0u);
}

TEST(RtpCodecTest, TmmbrPacksTheUsedSlotsAndSkipsEmptyOnRead) {
  const Bytes tmmbr = WriteTmmb({0, 5}, RTCP_FMT_TMMBR);
  ASSERT_EQ(tmmbr.size(), 28u);
  EXPECT_EQ(tmmbr[0], 0x83);
  EXPECT_EQ(Be16(tmmbr, 2), 6);
  EXPECT_EQ(Be32(tmmbr, 12), 0x9000u);
  EXPECT_EQ(Be32(tmmbr, 20), 0x9005u);
  Bytes small(267);
  RtcpFbBody stFb{};
  EXPECT_EQ(RtpHdrWriteRtcpTmmb(small.data(), 267, &stFb, 3), 0u)
      << "room for 32 slots is required";

  // Three entries with the middle SSRC zero: two are kept.
  Bytes three = WriteTmmb({0, 1, 2}, RTCP_FMT_TMMBN);
  three[20] = three[21] = three[22] = three[23] = 0;
  RtcpPacketRecord stRec{};
  ASSERT_EQ(RtpHdrReadTmmb(three.data(), static_cast<uint32_t>(three.size()), &stRec), 2u);
  EXPECT_EQ(stRec.stHeader.ucCount, RTCP_FMT_TMMBN);
  EXPECT_EQ(stRec.u.stFb.u.astTmmb[0].uiSsrc, 0x9000u);
  EXPECT_EQ(stRec.u.stFb.u.astTmmb[1].uiSsrc, 0x9002u);
}

TEST(RtpCodecTest, PliAndFirKnownAnswers) {
  const Bytes pli = WritePli();
  const Bytes pliExpect = {0x81, 206, 0, 2, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22};
  EXPECT_EQ(pli, pliExpect);
  const Bytes fir = WriteFir(9);
  const Bytes firExpect = {0x84, 206, 0,    4,    0,    0,    0, 0, 0, 0,
                           0,    0,   0x33, 0x33, 0x33, 0x33, 9, 0, 0, 0};
  EXPECT_EQ(fir, firExpect);
  RtcpPacketRecord stRec{};
  ASSERT_EQ(RtpHdrReadFir(fir.data(), 20, &stRec), 0u);
  EXPECT_EQ(stRec.u.stFb.u.stFir.uiSsrc, 0x33333333u);
  EXPECT_EQ(stRec.u.stFb.u.stFir.ucSeqNum, 9);
  ASSERT_EQ(RtpHdrReadPli(pli.data(), 12, &stRec), 0u);
  EXPECT_EQ(stRec.u.stFb.uiSenderSsrc, 0x11111111u);
  EXPECT_EQ(stRec.u.stFb.uiMediaSsrc, 0x22222222u);
}

TEST(RtpCodecTest, RedirectLayoutRoundTrips) {
  Bytes pkt(84);
  const uint32_t uiAddr = htonl(0x0A000002u);
  const uint16_t usWord = htons(5004);
  ASSERT_EQ(RtpHdrWriteRedirect(pkt.data(), 84, uiAddr, usWord, 0x1234, 1, 0), 84u);
  const Bytes head = {'E', 'C', 'E', 'C', 0, 84, 0, 1, 10, 0, 0, 2, 0x13, 0x8C, 0x12, 0x34, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), pkt.begin()));
  EXPECT_TRUE(std::all_of(pkt.begin() + 18, pkt.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(RtpHdrWriteRedirect(pkt.data(), 83, uiAddr, usWord, 0, 1, 0), 0u);
  RtpRedirectInfo st{};
  ASSERT_EQ(RtpHdrReadRedirect(pkt.data(), 84, &st), 0u);
  EXPECT_EQ(st.usKind, 1);
  EXPECT_EQ(st.uiAddrWord, uiAddr);
  EXPECT_EQ(st.usWord12, usWord);
  EXPECT_EQ(st.usValue14, 0x1234);
  EXPECT_EQ(st.usValue16, 0);
  EXPECT_EQ(RtpHdrReadRedirect(pkt.data(), 83, &st), 1u);
  pkt[3] = 'X';
  EXPECT_EQ(RtpHdrReadRedirect(pkt.data(), 84, &st), 1u);
}

// ---------------------------------------------------------------------------------------------
// The RTCP packet check
// ---------------------------------------------------------------------------------------------

struct CheckCase {
  const char *pcName;
  Bytes packet;
  uint32_t uiAvailable;
  uint32_t uiExpect;
};

Bytes App(uint16_t usWords) {
  Bytes b = {0x80, 204, static_cast<uint8_t>(usWords >> 8), static_cast<uint8_t>(usWords)};
  b.resize(4u * (usWords + 1u), 0x41);
  return b;
}

Bytes RrAnnouncing(uint8_t ucCount, uint16_t usWords) {
  Bytes b = WriteRr(0);
  b[0] = static_cast<uint8_t>(0x80 + ucCount);
  b[2] = static_cast<uint8_t>(usWords >> 8);
  b[3] = static_cast<uint8_t>(usWords);
  b.resize(4u * (usWords + 1u));
  return b;
}

Bytes Version1(Bytes b) {
  b[0] = static_cast<uint8_t>((b[0] & 0x3F) | 0x40);
  return b;
}

const CheckCase kCheckCases[] = {
    {"FourBytes", App(0), 4, 0},
    {"Version1", Version1(WriteSr(0)), 28, 0},
    {"SrFits", WriteSr(1), 52, 52},
    {"SrLongerThanAvailable", WriteSr(1), 51, 0},
    {"RrTwoBlocksIn40Bytes", RrAnnouncing(2, 9), 40, 0},
    {"RrCountBeyondItsOwnLength",
     [] {
       Bytes b = RrAnnouncing(1, 1);  // 8 bytes that claim one 24-byte block
       b.resize(64, 0);               // the datagram goes on, but the packet does not
       return b;
     }(),
     64, 0},
    {"AppFits", App(3), 16, 16},
    {"AppFitsInLongerDatagram", App(3), 40, 16},
};

class RtcpCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RtcpCheck, AcceptsOnlyWholePackets) {
  const CheckCase &c = GetParam();
  Bytes buf = c.packet;
  buf.resize(c.uiAvailable, 0);
  Exact exact(buf, c.uiAvailable);
  const void *pOut = nullptr;
  EXPECT_EQ(RtpHdrCheckRtcphdr(exact.Data(), exact.Len(), &pOut), c.uiExpect);
  if (c.uiExpect != 0) {
    EXPECT_EQ(pOut, exact.Data());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RtcpCheck, ::testing::ValuesIn(kCheckCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

// ---------------------------------------------------------------------------------------------
// Truncation at every field boundary
// ---------------------------------------------------------------------------------------------

struct TruncCase {
  const char *pcName;
  Bytes packet;
  uint32_t uiMinimum;  // shortest length the reader accepts
  std::function<uint32_t(const uint8_t *, uint32_t, RtcpPacketRecord *)> read;
  uint32_t uiFail;  // the reader's result for a packet too short
};

uint32_t ReadRtp(const uint8_t *p, uint32_t len, RtcpPacketRecord *pRec) {
  RtpHeader st{};
  const uint32_t uiRet = RtpHdrReadRtphdr(p, len, &st);
  if (uiRet == 0) pRec->stHeader.usLength = st.usSequence;
  return uiRet;
}

const TruncCase kTruncCases[] = {
    {"RtpHeader", RtpPacket(2, 1, 8), 12, ReadRtp, 1},
    {"RtcpHeader", WriteSr(0), 4, RtpHdrReadRtcphdr, 1},
    {"FeedbackHeader", WritePli(), 12, RtpHdrReadFbhdr, 1},
    {"SenderReport", WriteSr(2), 28, RtpHdrReadSR, 1},
    {"ReceiverReport", WriteRr(2), 8, RtpHdrReadRR, 1},
    {"Nack", WriteNack(4), 12, RtpHdrReadNack, 0},
    {"Tmmbr", WriteTmmb({1, 2}, 3), 12, RtpHdrReadTmmb, 0},
    {"Pli", WritePli(), 12, RtpHdrReadPli, 1},
    {"Fir", WriteFir(3), 20, RtpHdrReadFir, 1},
};

class RtpReaderTruncation : public ::testing::TestWithParam<TruncCase> {};

TEST_P(RtpReaderTruncation, FailsShortAndReadsOnlyWhatIsThere) {
  const TruncCase &c = GetParam();
  for (uint32_t uiLen = 0; uiLen <= c.packet.size(); ++uiLen) {
    SCOPED_TRACE(uiLen);
    Exact exact(c.packet, uiLen);
    RtcpPacketRecord stRec;
    std::memset(&stRec, 0xEE, sizeof(stRec));
    const uint32_t uiRet = c.read(exact.Data(), exact.Len(), &stRec);
    if (uiLen < c.uiMinimum) {
      EXPECT_EQ(uiRet, c.uiFail);
      EXPECT_EQ(stRec.stHeader.ucPacketType, 0xEE) << "the record is left untouched";
    }
  }
  // Lists are cut where the bytes end: a report with two blocks offered one and a half.
  if (std::string(c.pcName) == "SenderReport") {
    RtcpPacketRecord stRec{};
    Exact exact(c.packet, 28 + 36);
    ASSERT_EQ(RtpHdrReadSR(exact.Data(), exact.Len(), &stRec), 0u);
    EXPECT_EQ(stRec.stHeader.ucCount, 1);
  }
  if (std::string(c.pcName) == "Nack") {
    RtcpPacketRecord stRec{};
    Exact exact(c.packet, 12 + 9);
    EXPECT_EQ(RtpHdrReadNack(exact.Data(), exact.Len(), &stRec), 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RtpReaderTruncation, ::testing::ValuesIn(kTruncCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(RtpCodecTest, ReadersStayInsideThePacketsOwnLength) {
  // An SR that announces two blocks but whose length covers one, followed by a NACK: the reader
  // takes one block and does not read the NACK's bytes as the second.
  Bytes compound = WriteSr(1);
  compound[0] = 0x82;
  const Bytes nack = WriteNack(1);
  compound.insert(compound.end(), nack.begin(), nack.end());
  RtcpPacketRecord stRec{};
  ASSERT_EQ(RtpHdrReadSR(compound.data(), static_cast<uint32_t>(compound.size()), &stRec), 0u);
  EXPECT_EQ(stRec.stHeader.ucCount, 1);
  EXPECT_EQ(RtpHdrCheckRtcphdr(compound.data(), static_cast<uint32_t>(compound.size()), nullptr),
            0u);
}

// ---------------------------------------------------------------------------------------------
// tshark's dissectors
// ---------------------------------------------------------------------------------------------

class RtpCodecTshark : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rtptest::TsharkAvailable()) GTEST_FAIL() << "tshark is not installed";
    m_path = rtptest::TempDir() + "/codec.pcap";
  }
  std::string m_path;
};

TEST_F(RtpCodecTshark, RtpHeadersDissectAsWritten) {
  {
    rtptest::PcapWriter pcap(m_path);
    ASSERT_TRUE(pcap.Ok());
    for (uint16_t i = 0; i < 3; ++i) {
      RtpHeader stHdr{2,
                      0,
                      0,
                      0,
                      static_cast<uint8_t>(i == 2),
                      105,
                      static_cast<uint16_t>(65534 + i),
                      3000u * i,
                      0x0BADF00Du};
      Bytes pkt(12 + 20, 0x77);
      ASSERT_EQ(RtpHdrWriteRtphdr(pkt.data(), 12, &stHdr), 12u);
      pcap.Add(5004, 5004, pkt);
    }
    pcap.Add(5004, 5004, RtpPacket(2, 2, 10));
  }
  const auto lines = rtptest::Tshark(
      m_path,
      "rtp.seq,rtp.timestamp,rtp.ssrc,rtp.p_type,rtp.marker,rtp.cc,rtp.csrc.item,rtp.ext.len");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "65534|0|0x0badf00d|105|0|0||");
  EXPECT_EQ(lines[1], "65535|3000|0x0badf00d|105|0|0||");
  EXPECT_EQ(lines[2], "0|6000|0x0badf00d|105|1|0||");
  EXPECT_EQ(lines[3], "4660|16909060|0xcafebabe|96|1|2|0x00000001,0x00000002|2");
}

TEST_F(RtpCodecTshark, RtcpPacketsDissectAsWritten) {
  {
    rtptest::PcapWriter pcap(m_path);
    Bytes compound = WriteSr(2);
    const Bytes nack = WriteNack(2);
    compound.insert(compound.end(), nack.begin(), nack.end());
    pcap.Add(5005, 5005, compound);
    pcap.Add(5005, 5005, WriteRr(1));
    pcap.Add(5005, 5005, WriteTmmb({3}, RTCP_FMT_TMMBR));
    pcap.Add(5005, 5005, WritePli());
    pcap.Add(5005, 5005, WriteFir(42));
  }
  const auto lines = rtptest::Tshark(
      m_path,
      "rtcp.pt,rtcp.rc,rtcp.length,rtcp.senderssrc,rtcp.ssrc.identifier,rtcp.ssrc.dlsr,"
      "rtcp.rtpfb.nack_pid,rtcp.rtpfb.tmmbr.fci.ssrc,rtcp.rtpfb.tmmbr.fci.exp,"
      "rtcp.rtpfb.tmmbr.fci.mantissa,rtcp.rtpfb.tmmbr.fci.measuredoverhead,rtcp.mediassrc,"
      "rtcp.psfb.fir.fci.ssrc,rtcp.psfb.fir.fci.csn,rtcp.length_check");
  ASSERT_EQ(lines.size(), 5u);
  // SR with two blocks then a NACK whose entries {100, 0x0005} and {120, 0x0006} name 100, 101,
  // 103 and 120, 122, 123; every packet passes tshark's length check.
  EXPECT_EQ(lines[0],
            "200,205|2|18,4|0xaabbccdd,0x00000001|0x00001000,0x00001001|32768,32769|"
            "100,101,103,120,122,123|||||0x55667788|||1");
  EXPECT_EQ(lines[1], "201|1|7|0x01020304|0x00001000|32768|||||||||1");
  EXPECT_EQ(lines[2], "205||4|0x00000007||||0x00009003|10|9216|28|0x00000000|||1");
  EXPECT_EQ(lines[3], "206||2|0x11111111||||||||0x22222222|||1");
  EXPECT_EQ(lines[4], "206||4|0x00000000||||||||0x00000000|0x33333333|42|1");
}

}  // namespace
