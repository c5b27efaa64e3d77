// FEC sending around the encoders: group sizes, sending order, renumbering, multi-frame groups
// and their release, key frames alone in their group, and XOR FEC frames wrapped in RED.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/transport/rtp_rtcp/fec_group_sender.h"
#include "engine/transport/rtp_rtcp/receiver_fec.h"

using namespace vxe_engine;

namespace {

struct Sent {
  uint16_t usSeq;
  bool bMarker;
  bool bCheck;        // a SEC check packet (SEI 0xAA / 0xAC payload)
  uint8_t ucRedType;  // XOR path: the RED block's payload type
  uint16_t usPayload;
  bool bLast;
  uint32_t uiTimestamp;
};

class RecordingSink : public FecPacketSink {
 public:
  int SendToNetwork(const uint8_t *p, uint16_t usPayload, uint16_t usHeader, bool bLast,
                    bool) override {
    Sent s{};
    s.usSeq = static_cast<uint16_t>(p[2] << 8 | p[3]);
    s.bMarker = (p[1] & 0x80) != 0;
    s.bCheck = IsSecCheckPayload(p + usHeader, usPayload);
    s.ucRedType = p[usHeader] & 0x7F;
    s.usPayload = usPayload;
    s.bLast = bLast;
    s.uiTimestamp = static_cast<uint32_t>(p[4] << 24 | p[5] << 16 | p[6] << 8 | p[7]);
    sent.push_back(s);
    return 0;
  }
  uint16_t SequenceNumber() const override { return usNext; }
  void ResetSequenceNumber(uint16_t usSeq) override { usNext = usSeq; }
  uint16_t IncrementSequenceNumber() override { return usNext++; }

  std::vector<Sent> sent;
  uint16_t usNext = 65500;  // crosses the wrap
};

// Packetises a frame of iPackets (numbers from the sink, like the packetiser) and feeds it.
int SendFrame(FecGroupSender &sender, RecordingSink &sink, int iPackets, bool bKey, uint8_t ucRate,
              uint8_t ucMulti, bool bXor = false, uint32_t uiTs = 1000) {
  sender.BeginFrame(bKey, ucMulti, ucRate);
  int iResult = 0;
  for (int i = 0; i < iPackets; ++i) {
    uint8_t pkt[212] = {};
    pkt[0] = 0x80;
    pkt[1] = static_cast<uint8_t>(96 | (i == iPackets - 1 ? 0x80 : 0));
    const uint16_t usSeq = sink.IncrementSequenceNumber();
    pkt[2] = static_cast<uint8_t>(usSeq >> 8);
    pkt[3] = static_cast<uint8_t>(usSeq);
    pkt[4] = static_cast<uint8_t>(uiTs >> 24);
    pkt[5] = static_cast<uint8_t>(uiTs >> 16);
    pkt[6] = static_cast<uint8_t>(uiTs >> 8);
    pkt[7] = static_cast<uint8_t>(uiTs);
    pkt[12] = bKey ? 0x65 : 0x41;
    for (int b = 13; b < 212; ++b)
      pkt[b] = static_cast<uint8_t>(b * 7 + i);
    iResult |= bXor ? sender.SendPacketWithXorFec(pkt, sizeof(pkt), 12, bKey)
                    : sender.SendPacketWithSecFec(pkt, sizeof(pkt), 12, bKey);
  }
  return iResult;
}

// The sent packets as runs: positive = media count, negative = check count.
std::vector<int> Runs(const std::vector<Sent> &sent) {
  std::vector<int> runs;
  for (const Sent &s : sent) {
    const int d = s.bCheck ? -1 : 1;
    if (!runs.empty() && (runs.back() > 0) == (d > 0))
      runs.back() += d;
    else
      runs.push_back(d);
  }
  return runs;
}

void ExpectConsecutive(const std::vector<Sent> &sent, uint16_t usFirst) {
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].usSeq, static_cast<uint16_t>(usFirst + i)) << "packet " << i;
}

struct GroupCase {
  const char *pszName;
  int iMode;
  int iPackets;
  uint8_t ucRate;
  int iGroups;
  int iGroupSize;
  int iMatrixK;
};

const GroupCase kGroupCases[] = {
    {"Rs95", kSecModeRs, 95, 60, 3, 40, 0},
    {"Rs40", kSecModeRs, 40, 60, 1, 40, 0},
    {"Rs0", kSecModeRs, 0, 60, 0, 0, 0},
    {"Stnd40Rate100", kSecModeStnd, 40, 100, 2, 24, 24},
    {"Stnd8Rate220", kSecModeStnd, 8, 220, 1, 8, 9},
    {"Stnd30Rate130", kSecModeStnd, 30, 130, 2, 15, 15},
    {"Stnd20Rate180", kSecModeStnd, 20, 180, 2, 12, 12},
    {"Stnd18Rate180", kSecModeStnd, 18, 180, 1, 18, 18},
};

class FecGroupSizing : public ::testing::TestWithParam<GroupCase> {};

TEST_P(FecGroupSizing, GroupsSizeAndMatrix) {
  const GroupCase &c = GetParam();
  int iSize = -1;
  int k = 0;
  EXPECT_EQ(FecGroupSender::GetGroupPktNum(c.iMode, c.iPackets, c.ucRate, iSize, k), c.iGroups);
  EXPECT_EQ(iSize, c.iGroupSize);
  EXPECT_EQ(k, c.iMatrixK);
}

INSTANTIATE_TEST_SUITE_P(Cases, FecGroupSizing, ::testing::ValuesIn(kGroupCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(FecGroupSender, RsFrameOfThreeGroupsRenumbered) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 95, false, 60, 1), 0);
  // e = (n x 60 + 128) / 256 for n = 40, 28, 27.
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{40, -9, 28, -7, 27, -6}));
  ExpectConsecutive(sink.sent, usFirst);
  EXPECT_TRUE(sink.sent.back().bLast);
  EXPECT_EQ(sink.usNext, static_cast<uint16_t>(usFirst + 95 + 22));
}

TEST(FecGroupSender, StndFrameSplitByMatrixK) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  sender.SetSecMode(kSecModeStnd);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 40, false, 100, 1), 0);
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{24, -7, 16, -7}));
  ExpectConsecutive(sink.sent, usFirst);
}

TEST(FecGroupSender, SingleGroupKeepsNumbers) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  sender.SetSecMode(kSecModeStnd);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 8, false, 220, 1), 0);
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{8, -6}));
  ExpectConsecutive(sink.sent, usFirst);
  // STND moves the marker to the group's last check packet.
  for (size_t i = 0; i < sink.sent.size(); ++i)
    EXPECT_EQ(sink.sent[i].bMarker, i + 1 == sink.sent.size()) << i;
}

TEST(FecGroupSender, MultiFrameGroupReleasedAfterThirdFrame) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 3, false, 128, 3, false, 1000), 0);
  ASSERT_EQ(SendFrame(sender, sink, 3, false, 128, 3, false, 4000), 0);
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{6}));  // media at once, checks wait
  EXPECT_EQ(sender.MultiFrameInForce(), 3);
  ASSERT_EQ(SendFrame(sender, sink, 3, false, 128, 3, false, 7000), 0);
  // e = (9 x 128 + 128) / 256 = 5, numbered right after frame 3's last media packet.
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{9, -5}));
  ExpectConsecutive(sink.sent, usFirst);
  EXPECT_EQ(sink.sent.back().uiTimestamp, 7000u);
}

TEST(FecGroupSender, KeyFrameReleasesOpenGroupAndStandsAlone) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 3, false, 128, 3), 0);
  ASSERT_EQ(SendFrame(sender, sink, 4, true, 128, 3), 0);
  // The open group's 2 checks ((3 x 128 + 128) / 256), then the key frame with its own 2.
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{3, -2, 4, -2}));
  EXPECT_EQ(sender.MultiFrameInForce(), 1);
  // The release comes before the key frame is packetised: one consecutive run of numbers.
  ExpectConsecutive(sink.sent, usFirst);
}

TEST(FecGroupSender, FrameTooLargeForOpenGroupGoesAlone) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 10, false, 64, 2), 0);
  ASSERT_EQ(SendFrame(sender, sink, 35, false, 64, 2), 0);  // 45 > 40: no single group
  // (10 x 64 + 128) / 256 = 3; (35 x 64 + 128) / 256 = 9.
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{10, -3, 35, -9}));
  ExpectConsecutive(sink.sent, usFirst);
}

TEST(FecGroupSender, SecFactorGivesCheckAtRateZero) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  sender.SetSecFactor(1);
  ASSERT_EQ(SendFrame(sender, sink, 3, false, 0, 1), 0);
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{3, -1}));
  RecordingSink plain;
  FecGroupSender unprotected(1, &plain);
  ASSERT_EQ(SendFrame(unprotected, plain, 3, false, 0, 1), 0);
  EXPECT_EQ(Runs(plain.sent), (std::vector<int>{3}));
}

TEST(FecGroupSender, XorFrameWrappedInRed) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  sender.SetXorPayloadTypes(100, 101);
  const uint16_t usFirst = sink.usNext;
  ASSERT_EQ(SendFrame(sender, sink, 3, false, 255, 1, true), 0);
  ASSERT_EQ(sink.sent.size(), 6u);  // (3 x 255 + 128) / 256 = 3 FEC packets
  ExpectConsecutive(sink.sent, usFirst);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(sink.sent[i].ucRedType, 96);
    EXPECT_EQ(sink.sent[i].usPayload, 201);  // payload + the RED byte
    EXPECT_EQ(sink.sent[i].bMarker, i == 2);
  }
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_EQ(sink.sent[i].ucRedType, 101);
    EXPECT_FALSE(sink.sent[i].bMarker);
  }
  EXPECT_TRUE(sink.sent.back().bLast);
}

TEST(FecGroupSender, CodeRatesCurrentExtremesAndAverage) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  uint8_t k = 0, d = 0, n = 0;
  ASSERT_EQ(sender.GetFECCodeRate(kFecRateCurrent, 0, k, d, n), 0);
  EXPECT_EQ(std::vector<int>({k, d, n}), std::vector<int>({64, 64, 0}));
  sender.SetFECCodeRate(100, 40, 10, 1000);
  sender.SetFECCodeRate(50, 80, 10, 3000);
  ASSERT_EQ(sender.GetFECCodeRate(kFecRateMaximum, 3000, k, d, n), 0);
  EXPECT_EQ(std::vector<int>({k, d, n}), std::vector<int>({100, 80, 10}));
  ASSERT_EQ(sender.GetFECCodeRate(kFecRateMinimum, 3000, k, d, n), 0);
  EXPECT_EQ(std::vector<int>({k, d, n}), std::vector<int>({50, 40, 10}));
  // 2 s at 100 then 2 s at 50 over 4 s: 75; delta (2 x 40 + 2 x 80) / 4 = 60.
  ASSERT_EQ(sender.GetFECCodeRate(kFecRateAverage, 5000, k, d, n), 0);
  EXPECT_EQ(std::vector<int>({k, d, n}), std::vector<int>({75, 60, 10}));
  ASSERT_EQ(sender.GetFECCodeRate(kFecRateAverage, 5000, k, d, n), 0);
  EXPECT_EQ(std::vector<int>({k, d, n}), std::vector<int>({75, 60, 10}));
  k = 1;
  EXPECT_EQ(sender.GetFECCodeRate(static_cast<FecRateQuery>(7), 5000, k, d, n), -1);
  EXPECT_EQ(k, 1);
  // The frame kind chooses the rate; the highest seen is kept.
  sender.SetGenericSECStatus(true, 32, 1);
  sender.BeginFrameOfKind(kFecFrameKey, 1);
  uint8_t ucMax = 0, ucChecks = 0;
  sender.GetFECCodeMaxRateAndNum(ucMax, ucChecks);
  EXPECT_EQ(ucMax, 50);
  sender.Init();
  ASSERT_EQ(sender.GetFECCodeRate(kFecRateCurrent, 6000, k, d, n), 0);
  EXPECT_EQ(std::vector<int>({k, d, n}), std::vector<int>({64, 64, 0}));
}

TEST(FecGroupSender, SettingsExcludeEachOtherAndRouteEachPacket) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  bool bOn = true;
  uint8_t ucRed = 0, ucFec = 0;
  uint32_t uiMethod = 0, uiMulti = 0;
  sender.GenericFECStatus(bOn, ucRed, ucFec);
  EXPECT_FALSE(bOn);
  EXPECT_EQ(ucRed, 0xFF);
  sender.SetGenericSECStatus(true, 31, 3);
  sender.GenericSECStatus(bOn, uiMethod, uiMulti);
  EXPECT_TRUE(bOn);
  EXPECT_EQ(uiMethod, 31u);
  EXPECT_EQ(uiMulti, 1u);                  // traced only; the number in force changes at a frame
  sender.SetGenericSECStatus(true, 7, 1);  // unknown method keeps STND
  sender.GenericSECStatus(bOn, uiMethod, uiMulti);
  EXPECT_EQ(uiMethod, 31u);
  sender.SetGenericFECStatus(true, 100, 101);
  sender.GenericSECStatus(bOn, uiMethod, uiMulti);
  EXPECT_FALSE(bOn);
  sender.GenericFECStatus(bOn, ucRed, ucFec);
  EXPECT_TRUE(bOn);
  EXPECT_EQ(ucFec, 101);

  // Unprotected: each packet goes straight out, the marker ends the frame.
  sender.SetGenericFECStatus(false, 100, 101);
  uint8_t pkt[40] = {0x80, 0x80 | 96, 0, 9};
  ASSERT_EQ(sender.SendVideoPacket(kFecFrameDelta, pkt, 28, 12), 0);
  ASSERT_EQ(sink.sent.size(), 1u);
  EXPECT_TRUE(sink.sent[0].bLast);
  EXPECT_EQ(sink.sent[0].usPayload, 28);
  EXPECT_EQ(sender.SendVideoPacket(kFecFrameDelta, pkt, 1990, 12), -1);
}

// Re-enabling protection drops an open group: its media already left, its checks never do.
TEST(FecGroupSender, ReenablingDropsTheOpenGroup) {
  RecordingSink sink;
  FecGroupSender sender(1, &sink);
  sender.SetGenericSECStatus(true, 32, 3);
  sender.SetFECCodeRate(128, 128, 128, 1000);
  for (int f = 0; f < 2; ++f) {
    sender.BeginFrameOfKind(kFecFrameDelta, 3);
    for (int i = 0; i < 3; ++i) {
      uint8_t pkt[60] = {0x80, static_cast<uint8_t>(96 | (i == 2 ? 0x80 : 0))};
      const uint16_t usSeq = sink.IncrementSequenceNumber();
      pkt[2] = static_cast<uint8_t>(usSeq >> 8);
      pkt[3] = static_cast<uint8_t>(usSeq);
      pkt[12] = 0x41;
      ASSERT_EQ(sender.SendVideoPacket(kFecFrameDelta, pkt, 48, 12), 0);
    }
    if (f == 0) sender.SetGenericSECStatus(true, 32, 3);
  }
  // Frame 1 left at once, frame 2 found the group gone and waits for a third frame.
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{6}));
  sender.ReleaseAllFrameInGroup(false);
  EXPECT_EQ(Runs(sink.sent), (std::vector<int>{6, -2}));  // (3 x 128 + 128) / 256 = 2
}

}  // namespace
