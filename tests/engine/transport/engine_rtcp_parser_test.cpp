// The RTCP compound parser walked over packets that rtcp_craft.py writes from the RFC layouts:
// every case's step codes and record fields in order, as a consumer drives the walk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transport/rtcp_craft_runner.h"
#include "engine/transport/rtp_rtcp/rtcp_utility.h"

using namespace vxe_engine::RTCPUtility;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int kMaxSteps = 1000;

struct CraftedCase {
  std::string name;
  int iReduced = 0;
  Bytes packet;
  std::vector<std::string> steps;
};

std::vector<std::string> Split(const std::string &s, char cSep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, cSep))
    if (!part.empty()) out.push_back(part);
  return out;
}

std::string g_craftError;  // why rtcp_craft.py gave nothing, when it did

std::vector<CraftedCase> LoadCases() {
  std::vector<CraftedCase> cases;
  std::string text;
  if (!rtcp_craft::Run("", &text, &g_craftError)) return cases;
  for (const std::string &line : Split(text, '\n')) {
    std::vector<std::string> cols;
    std::stringstream in(line);
    std::string col;
    while (std::getline(in, col, '\t'))
      cols.push_back(col);
    if (cols.size() < 3) continue;
    CraftedCase c;
    c.name = cols[0];
    c.iReduced = std::stoi(cols[1]);
    c.packet = rtcp_craft::FromHex(cols[2]);
    if (cols.size() > 3) c.steps = Split(cols[3], ' ');
    cases.push_back(c);
  }
  return cases;
}

// The named fields of the record a step yielded, as decimal text.
std::map<std::string, std::string> Fields(RTCPItemKind eCode, const RTCPPacket &p) {
  auto u = [](uint64_t v) { return std::to_string(v); };
  switch (eCode) {
    case kRtcpRrCode:
      return {{"ssrc", u(p.RR.SenderSSRC)}, {"count", u(p.RR.NumberOfReportBlocks)}};
    case kRtcpSrCode:
      return {{"ssrc", u(p.SR.SenderSSRC)},           {"count", u(p.SR.NumberOfReportBlocks)},
              {"ntpsec", u(p.SR.NTPMostSignificant)}, {"ntpfrac", u(p.SR.NTPLeastSignificant)},
              {"rtp", u(p.SR.RTPTimestamp)},          {"packets", u(p.SR.SenderPacketCount)},
              {"octets", u(p.SR.SenderOctetCount)}};
    case kRtcpReportBlockItemCode: {
      const auto &b = p.ReportBlockItem;
      return {{"ssrc", u(b.SSRC)},
              {"fraction", u(b.FractionLost)},
              {"cumulative", u(b.CumulativeNumOfPacketsLost)},
              {"ehsn", u(b.ExtendedHighestSequenceNumber)},
              {"jitter", u(b.Jitter)},
              {"lsr", u(b.LastSR)},
              {"dlsr", u(b.DelayLastSR)}};
    }
    case kRtcpExtendedReportBlockItemCode: {
      const auto &b = p.ExtendedReportBlockItem;
      return {{"ssrc", u(b.SSRC)},
              {"residual", u(b.ResidualLoss)},
              {"maxloss", u(b.MaxLossInFrame)},
              {"rate", u(b.ReceiveRateKbps)},
              {"ratio", u(b.Ratio)}};
    }
    case kRtcpSdesChunkCode:
      return {{"ssrc", u(p.CName.SenderSSRC)},
              {"cname", std::string(p.CName.CName, p.CName.CNameLength)}};
    case kRtcpByeCode:
      return {{"ssrc", u(p.BYE.SenderSSRC)}};
    case kRtcpRtpfbNackCode:
    case kRtcpPsfbPliCode:
    case kRtcpPsfbSliCode:
    case kRtcpRtpfbTmmbrCode:
    case kRtcpRtpfbTmmbnCode:
    case kRtcpPsfbFirCode:
      return {{"sender", u(p.NACK.SenderSSRC)}, {"media", u(p.NACK.MediaSSRC)}};
    case kRtcpRtpfbNackItemCode:
      return {{"pid", u(p.NACKItem.PacketID)}, {"blp", u(p.NACKItem.BitMask)}};
    case kRtcpPsfbRpsiCode:
      return {{"pt", u(p.RPSI.PayloadType)}, {"bits", u(p.RPSI.NumberOfValidBits)}};
    case kRtcpPsfbSliItemCode:
      return {{"first", u(p.SLIItem.FirstMB)},
              {"number", u(p.SLIItem.NumberOfMB)},
              {"pic", u(p.SLIItem.PictureId)}};
    case kRtcpRtpfbTmmbrItemCode:
    case kRtcpRtpfbTmmbnItemCode:
      return {{"ssrc", u(p.TMMBRItem.SSRC)},
              {"rate", u(p.TMMBRItem.MaxTotalMediaBitRate)},
              {"overhead", u(p.TMMBRItem.MeasuredOverhead)}};
    case kRtcpPsfbFirItemCode:
      return {{"ssrc", u(p.FIRItem.SSRC)}, {"seq", u(p.FIRItem.CommandSequenceNumber)}};
    case kRtcpXrVoipMetricCode: {
      const auto &v = p.XRVOIPMetricItem;
      return {{"ssrc", u(v.SSRC)},           {"loss", u(v.lossRate)},
              {"discard", u(v.discardRate)}, {"burstdur", u(v.burstDuration)},
              {"rtd", u(v.roundTripDelay)},  {"gmin", u(v.Gmin)},
              {"mosq", u(v.MOSCQ)},          {"rx", u(v.RXconfig)},
              {"jbabs", u(v.JBabsMax)}};
    }
    case kRtcpAppCode:
      return {{"subtype", u(p.APP.SubType)}, {"name", u(p.APP.Name)}};
    case kRtcpAppItemCode:
      return {{"subtype", u(p.APP.SubType)}, {"size", u(p.APP.Size)}, {"first", u(p.APP.Data[0])}};
    case kRtcpH261FirCode:
      return {{"ssrc", u(p.H261FIR.SSRC)}};
    default:
      return {};
  }
}

class CraftedRtcpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_cases = LoadCases(); }
  static std::vector<CraftedCase> s_cases;
};
std::vector<CraftedCase> CraftedRtcpTest::s_cases;

TEST_F(CraftedRtcpTest, EveryCaseYieldsItsSteps) {
  ASSERT_GE(s_cases.size(), 20u) << "rtcp_craft.py gave too few cases. " << g_craftError;
  for (const CraftedCase &c : s_cases) {
    SCOPED_TRACE(c.name);
    RTCPParserV2 parser(c.packet.data(), c.packet.size(), c.iReduced);
    std::vector<std::string> got;
    RTCPItemKind eCode = parser.IsValid() ? parser.Begin() : kRtcpNotValidCode;
    for (int i = 0; eCode != kRtcpNotValidCode && i < kMaxSteps; ++i) {
      EXPECT_EQ(parser.PacketType(), eCode);
      got.push_back(std::to_string(eCode));
      const size_t uiStep = got.size() - 1;
      if (uiStep < c.steps.size()) {
        const std::vector<std::string> want = Split(c.steps[uiStep], ':');
        const auto fields = Fields(eCode, parser.Packet());
        for (size_t k = 1; k < want.size(); ++k) {
          const size_t uiEq = want[k].find('=');
          const std::string key = want[k].substr(0, uiEq);
          ASSERT_TRUE(fields.count(key) != 0) << "step " << uiStep << " has no field " << key;
          EXPECT_EQ(fields.at(key), want[k].substr(uiEq + 1)) << "step " << uiStep << " " << key;
        }
      }
      EXPECT_LE(parser.LengthLeft(), static_cast<ptrdiff_t>(c.packet.size()));
      eCode = parser.Iterate();
    }
    std::vector<std::string> want;
    for (const std::string &s : c.steps)
      want.push_back(s.substr(0, s.find(':')));
    EXPECT_EQ(got, want);
  }
}

TEST(RtcpParser, NullAndShortBuffersAreInvalid) {
  const uint8_t kRr[] = {0x80, 201, 0, 1, 1, 2, 3, 4};
  EXPECT_FALSE(RTCPParserV2(nullptr, 8, 1).IsValid());
  EXPECT_FALSE(RTCPParserV2(kRr, 3, 1).IsValid());
  RTCPParserV2 ok(kRr, sizeof kRr, 0);
  ASSERT_TRUE(ok.IsValid());
  EXPECT_EQ(ok.Begin(), kRtcpRrCode);
  ok.EndCurrentBlock();
  EXPECT_EQ(ok.LengthLeft(), 0);
  EXPECT_EQ(ok.Iterate(), kRtcpNotValidCode);
}

TEST(RtcpParser, CommonHeaderIsFilledEvenWhenRefused) {
  const uint8_t kV1[] = {0x45, 202, 0, 2};
  RTCPCommonHeader h = {};
  EXPECT_FALSE(RTCPParseCommonHeader(kV1, kV1 + 4, h));
  EXPECT_EQ(h.V, 1);
  EXPECT_EQ(h.IC, 5);
  EXPECT_EQ(h.PT, 202);
  EXPECT_EQ(h.LengthBytes, 12);
  EXPECT_FALSE(RTCPParseCommonHeader(kV1, kV1 + 3, h));
  EXPECT_FALSE(RTCPParseCommonHeader(nullptr, kV1 + 4, h));
}

TEST(RtcpPacketIterator, WalksHeadersThenEnds) {
  const uint8_t kTwo[] = {0x80, 201, 0, 1, 1, 2, 3, 4, 0x81, 203, 0, 1, 1, 2, 3, 4};
  RTCPPacketIterator it(kTwo, sizeof kTwo);
  EXPECT_EQ(it.Current(), nullptr);
  const RTCPCommonHeader *p = it.Begin();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PT, 201);
  p = it.Iterate();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PT, 203);
  EXPECT_NE(it.Current(), nullptr);
  EXPECT_EQ(it.Iterate(), nullptr);
  EXPECT_EQ(it.Current(), nullptr);
  RTCPPacketIterator past(kTwo, 12);  // the second packet runs past the end
  ASSERT_NE(past.Begin(), nullptr);
  EXPECT_EQ(past.Iterate(), nullptr);
}

// A length word of 0x3FFF or more does not fit 16 bits once counted in bytes ((n + 1) x 4, RFC
// 3550 6.4.1): wrapped, 0x4000 claimed a 4-byte block, and the rest of its body (here an RR of
// SSRC 0xBAD) was read as further packets; 0x3FFF wrapped to 0 and refused a valid packet. A
// block longer than what is left is refused.
Bytes SkippedBlockThenRr(uint16_t usLengthWord, size_t uiBodyBytes) {
  Bytes b = {0x80, 210, static_cast<uint8_t>(usLengthWord >> 8),
             static_cast<uint8_t>(usLengthWord)};  // a type the parser skips whole
  const Bytes embedded = {0x80, 201, 0, 1, 0, 0, 0x0B, 0xAD};
  b.insert(b.end(), embedded.begin(), embedded.end());
  b.resize(4 + uiBodyBytes, 0);
  const Bytes trailing = {0x80, 201, 0, 1, 0, 0, 0x60, 0x0D};
  b.insert(b.end(), trailing.begin(), trailing.end());
  return b;
}

std::vector<uint32_t> RrSendersOf(const Bytes &b) {
  std::vector<uint32_t> out;
  RTCPParserV2 parser(b.data(), b.size(), 1);
  if (!parser.IsValid()) return out;
  RTCPItemKind e = parser.Begin();
  for (int i = 0; e != kRtcpNotValidCode && i < kMaxSteps; ++i, e = parser.Iterate())
    if (e == kRtcpRrCode) out.push_back(parser.Packet().RR.SenderSSRC);
  return out;
}

TEST(RtcpParser, LengthWordsAbove0x3FFECountIn32Bits) {
  // 0x4000 words claimed, 8 bytes there: refused, nothing read out of its body.
  const Bytes shortBody = SkippedBlockThenRr(0x4000, 8);
  EXPECT_FALSE(RTCPParserV2(shortBody.data(), shortBody.size(), 1).IsValid());
  EXPECT_TRUE(RrSendersOf(shortBody).empty());
  RTCPCommonHeader h = {};
  EXPECT_FALSE(RTCPParseCommonHeader(shortBody.data(), shortBody.data() + shortBody.size(), h));
  EXPECT_EQ(h.LengthBytes, 0x10004u);
  RTCPPacketIterator it(shortBody.data(), shortBody.size());
  EXPECT_EQ(it.Begin(), nullptr);
  // 0x3FFF and 0x4000 words with their whole bodies: one block each, then the trailing RR.
  for (uint16_t usWords : {uint16_t{0x3FFF}, uint16_t{0x4000}}) {
    SCOPED_TRACE(usWords);
    const Bytes whole = SkippedBlockThenRr(usWords, 4u * usWords);
    EXPECT_EQ(RrSendersOf(whole), std::vector<uint32_t>{0x600D});
    RTCPPacketIterator walk(whole.data(), whole.size());
    const RTCPCommonHeader *p = walk.Begin();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->LengthBytes, 4u * (usWords + 1u));
    p = walk.Iterate();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->PT, 201);
    EXPECT_EQ(walk.Iterate(), nullptr);
  }
}

TEST(RtcpCname, StartsEmpty) {
  RTCPCnameInformation info;
  EXPECT_EQ(info.length, 0);
  for (char c : info.name)
    ASSERT_EQ(c, 0);
}

}  // namespace
