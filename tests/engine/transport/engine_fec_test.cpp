// SEC and XOR forward error correction: group sizes and check-packet fields, the group-end marks,
// refusals that leave everything untouched, emulation prevention, the XOR masks and FEC payloads,
// and the receive-side reader of check packets.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/transport/rtp_rtcp/fec_packet_masks.h"
#include "engine/transport/rtp_rtcp/forward_error_correction.h"
#include "engine/transport/rtp_rtcp/forward_error_correction_sec.h"
#include "engine/transport/rtp_rtcp/receiver_fec.h"

using namespace vxe_engine;

namespace {

// A group of RTP packets (12-byte header, marker on the last) with the given payload lengths.
struct Group {
  std::vector<FecPacketRecord> records;
  ListWrapper list;
  explicit Group(const std::vector<int> &lengths, uint8_t ucNal = 0x41, uint32_t uiSeed = 1) {
    std::mt19937 rng(uiSeed);
    records.resize(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
      FecPacketRecord &rec = records[i];
      std::memset(&rec, 0, sizeof(rec));
      rec.data[0] = 0x80;
      rec.data[1] = static_cast<uint8_t>(96 | (i + 1 == lengths.size() ? 0x80 : 0));
      rec.data[3] = static_cast<uint8_t>(i);
      for (int b = 0; b < lengths[i]; ++b)
        rec.data[12 + b] = static_cast<uint8_t>(rng());
      if (lengths[i] > 0) rec.data[12] = ucNal;
      rec.length = static_cast<uint16_t>(12 + lengths[i]);
    }
    for (FecPacketRecord &rec : records)
      list.PushBack(&rec);
  }
  ~Group() {
    while (list.PopFront() == 0) {
    }
  }
};

std::vector<const SecCheckBuffer *> Checks(ListWrapper &out) {
  std::vector<const SecCheckBuffer *> v;
  for (ListItem *p = out.First(); p != nullptr; p = out.Next(p))
    v.push_back(static_cast<const SecCheckBuffer *>(p->GetItem()));
  while (out.PopFront() == 0) {
  }
  return v;
}

SecCheckPacketInfo Read(const SecCheckBuffer *pCheck) {
  std::vector<uint8_t> rbsp(kFecPacketDataBytes);
  SecCheckPacketInfo info{};
  EXPECT_EQ(ReadSecCheckPacket(pCheck->data + 12, static_cast<size_t>(pCheck->sdwDataLen - 12),
                               rbsp.data(), rbsp.size(), &info),
            kSecReadOk);
  return info;
}

struct RsCase {
  const char *pszName;
  int iMedia;
  uint8_t ucFactor;
  int iAtLeastOne;
  int iResult;
  int iChecks;  // e
  int iParity;  // r
};

const RsCase kRsCases[] = {
    {"TenAtQuarterGivesThreeOfFour", 10, 64, 0, 0, 3, 4},
    {"ThreeAtLowRateGivesNone", 3, 20, 0, 0, 0, 0},
    {"ThreeAtLowRateAtLeastOne", 3, 20, 1, 0, 1, 2},
    {"FortyAtFullRateClampedToTwelve", 40, 255, 0, 0, 12, 12},
    {"FortyOneRefused", 41, 128, 0, -1, 0, 0},
    {"FactorZeroGivesNone", 10, 0, 1, 0, 0, 0},
};

class SecRsGroups : public ::testing::TestWithParam<RsCase> {};

TEST_P(SecRsGroups, CheckCountsAndGroupWords) {
  const RsCase &c = GetParam();
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  Group group(std::vector<int>(static_cast<size_t>(c.iMedia), 100));
  ListWrapper out;
  EXPECT_EQ(sec.GenerateRSPacket(&group.list, c.ucFactor, &out, 1, c.iAtLeastOne), c.iResult);
  const std::vector<const SecCheckBuffer *> checks = Checks(out);
  ASSERT_EQ(static_cast<int>(checks.size()), c.iChecks);
  for (int i = 0; i < c.iChecks; ++i) {
    SCOPED_TRACE(i);
    const SecCheckPacketInfo info = Read(checks[static_cast<size_t>(i)]);
    EXPECT_EQ(info.ucSeiType, sec::kSeiTypeRs);
    EXPECT_EQ(info.ucIndex, i);
    EXPECT_EQ(info.ucCheckCount, c.iChecks);
    EXPECT_EQ(info.ucParityCount, c.iParity);
    EXPECT_EQ(info.bLastCheck, i == c.iChecks - 1);
    EXPECT_TRUE(info.bLastMediaMarker);
    EXPECT_EQ(info.ucMediaCount, c.iMedia);
    EXPECT_EQ(info.uiParityLength, 100u);
    EXPECT_EQ(checks[static_cast<size_t>(i)]->data[1] & 0x80, 0);  // RS checks carry no marker
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SecRsGroups, ::testing::ValuesIn(kRsCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(SecRs, GroupCounterAdvancesModuloSixteen) {
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  for (int g = 0; g < 18; ++g) {
    Group group({50, 60});
    ListWrapper out;
    ASSERT_EQ(sec.GenerateRSPacket(&group.list, 255, &out, 1, 0), 0);
    EXPECT_EQ(Read(Checks(out)[0]).ucGroupCounter, g % 16);
  }
}

TEST(SecRs, RefusalsChangeNothing) {
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  Group group({100, 100});
  const std::vector<FecPacketRecord> before = group.records;
  ListWrapper empty;
  ListWrapper out;
  EXPECT_EQ(sec.GenerateRSPacket(&empty, 128, &out, 1, 1), -1);
  SecCheckBuffer dummy{};
  ListWrapper busy;
  busy.PushBack(&dummy);
  EXPECT_EQ(sec.GenerateRSPacket(&group.list, 128, &busy, 1, 1), -1);
  EXPECT_EQ(busy.GetSize(), 1u);
  busy.PopFront();
  group.records[0].length = 11;  // shorter than its header
  EXPECT_EQ(sec.GenerateRSPacket(&group.list, 128, &out, 1, 1), -1);
  group.records[0].length = before[0].length;
  EXPECT_TRUE(out.Empty());
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(std::memcmp(&before[i], &group.records[i], sizeof(FecPacketRecord)), 0);
  // No check buffers without channel type 0.
  ForwardErrorCorrectionSEC encoderModule(1, 2, 0, nullptr);
  EXPECT_EQ(encoderModule.GenerateRSPacket(&group.list, 128, &out, 1, 1), -1);
  EXPECT_EQ(encoderModule.GenerateSTNDPacket(&group.list, 128, &out), -1);
}

// Check packets for media packets as long as the sender's default largest payload (1952 bytes,
// 1940 behind the RTP header) were refused by a 1500-byte limit, so at the default MTU every
// check was empty and protected nothing. Only a payload whose check NAL unit cannot fit the
// check buffer (1988 bytes behind the header) leaves the check in the list with length 0; the
// call still succeeds.
struct CheckSizeCase {
  const char *pszName;
  bool bRs;
  int iPayload;
  bool bUsable;
};
const CheckSizeCase kCheckSizeCases[] = {
    {"RsDefaultLargestPayload", true, 1940, true},
    {"StndDefaultLargestPayload", false, 1940, true},
    {"RsPastTheBuffer", true, 1975, false},
    {"StndPastTheBuffer", false, 1975, false},
};
class SecCheckSize : public ::testing::TestWithParam<CheckSizeCase> {};
TEST_P(SecCheckSize, LargestPayloadGetsAUsableCheck) {
  const CheckSizeCase &c = GetParam();
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  Group group({c.iPayload, 100});
  ListWrapper out;
  if (c.bRs) {
    EXPECT_EQ(sec.GenerateRSPacket(&group.list, 255, &out, 1, 1), 0);
  } else {
    EXPECT_GE(sec.GenerateSTNDPacket(&group.list, 255, &out), 0);
  }
  const std::vector<const SecCheckBuffer *> checks = Checks(out);
  ASSERT_FALSE(checks.empty());
  for (const SecCheckBuffer *pCheck : checks) {
    if (c.bUsable) {
      EXPECT_GE(pCheck->sdwDataLen, 12 + c.iPayload + 18);  // header, SEI framing, trailer
      EXPECT_LE(pCheck->sdwDataLen, kFecPacketDataBytes);
    } else {
      EXPECT_EQ(pCheck->sdwDataLen, 0);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, SecCheckSize, ::testing::ValuesIn(kCheckSizeCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

struct MarkCase {
  const char *pszName;
  uint8_t ucNal;
  uint8_t ucFu;
  bool bRs;
  uint8_t ucNalAfter;
  uint8_t ucFuAfter;
};

const MarkCase kMarkCases[] = {
    {"RsSliceNri3EndsWithNri1", 0x61, 0x00, true, 0x21, 0x00},
    {"RsFuAKeepsNri2GainsReservedBit", 0x7C, 0x45, true, 0x5C, 0x65},
    {"RsNonReferenceStaysNonReference", 0x01, 0x00, true, 0x01, 0x00},
    {"RsNonReferenceFuAOnlyReservedBit", 0x1C, 0x05, true, 0x1C, 0x25},
    {"StndNri2EndsWithNri1", 0x45, 0x00, false, 0x25, 0x00},
    {"StndNonReferenceStaysNonReference", 0x01, 0x00, false, 0x01, 0x00},
    {"StndSeiStaysAnSeiOfNri0", 0x06, 0x05, false, 0x06, 0x05},
};

class SecGroupEndMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(SecGroupEndMark, LastPacketMarkedEarlierOnlyNormalised) {
  const MarkCase &c = GetParam();
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  Group group({40, 40, 40}, c.ucNal);
  for (FecPacketRecord &rec : group.records)
    rec.data[13] = c.ucFu;
  ListWrapper out;
  if (c.bRs) {
    ASSERT_EQ(sec.GenerateRSPacket(&group.list, 128, &out, 1, 1), 0);
  } else {
    ASSERT_EQ(sec.SetUcTndMatNo(3), 0);
    ASSERT_EQ(sec.GenerateSTNDPacket(&group.list, 128, &out), 3);
  }
  EXPECT_EQ(group.records[2].data[12], c.ucNalAfter);
  EXPECT_EQ(group.records[2].data[13], c.ucFuAfter);
  // Earlier packets: NRI normalised to 2 in RS, untouched in STND; never marked.
  const uint8_t ucEarlier =
      c.bRs && (c.ucNal & 0x60) != 0 ? static_cast<uint8_t>((c.ucNal & 0x9F) | 0x40) : c.ucNal;
  EXPECT_EQ(group.records[0].data[12], ucEarlier);
  EXPECT_EQ(group.records[0].data[13], c.ucFu);
  const std::vector<const SecCheckBuffer *> checks = Checks(out);
  if (c.bRs) {
    EXPECT_EQ(Read(checks.back()).ucLastNri, (ucEarlier & 0x60) >> 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SecGroupEndMark, ::testing::ValuesIn(kMarkCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(SecStnd, MatrixZeroFullAndShortGroups) {
  for (int iMedia : {5, 3}) {
    SCOPED_TRACE(iMedia);
    ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
    ASSERT_EQ(sec.SetUcTndMatNo(static_cast<uint8_t>(iMedia)), 0);
    EXPECT_EQ(sec.UcTndMatNo(), 0);
    Group group(std::vector<int>(static_cast<size_t>(iMedia), 30));
    ListWrapper out;
    EXPECT_EQ(sec.GenerateSTNDPacket(&group.list, 100, &out), iMedia);
    const std::vector<const SecCheckBuffer *> checks = Checks(out);
    ASSERT_EQ(static_cast<int>(checks.size()), iMedia);
    for (int i = 0; i < iMedia; ++i) {
      const SecCheckPacketInfo info = Read(checks[static_cast<size_t>(i)]);
      EXPECT_EQ(info.ucIndex, i);
      EXPECT_EQ(info.usSendMask, (1 << iMedia) - 1);
      EXPECT_EQ(info.bLastCheck, i == iMedia - 1);
      EXPECT_TRUE(info.bLastMediaMarker);
      // The marker moves from the last media packet to the last check packet.
      EXPECT_EQ((checks[static_cast<size_t>(i)]->data[1] & 0x80) != 0, i == iMedia - 1);
    }
    EXPECT_EQ(group.records.back().data[1] & 0x80, 0);
  }
}

TEST(SecStnd, MatrixChoiceAndRefusals) {
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  EXPECT_EQ(sec.UcTndMatNo(), 2);
  const struct {
    int iPackets;
    int iMatrix;
  } kChoices[] = {{0, 0},  {5, 0},  {6, 1},   {8, 2},   {9, 3},   {12, 6},  {13, 7},
                  {18, 8}, {19, 9}, {20, 10}, {24, 10}, {25, 11}, {26, 11}, {34, 12}};
  for (const auto &c : kChoices) {
    SCOPED_TRACE(c.iPackets);
    EXPECT_EQ(sec.SetUcTndMatNo(static_cast<uint8_t>(c.iPackets)), 0);
    EXPECT_EQ(sec.UcTndMatNo(), c.iMatrix);
  }
  EXPECT_EQ(sec.SetUcTndMatNo(35), -1);
  EXPECT_EQ(sec.UcTndMatNo(), 12);  // kept
  Group thirty(std::vector<int>(30, 20));
  ListWrapper out;
  EXPECT_EQ(sec.SetUcTndMatNo(30), 0);
  EXPECT_EQ(sec.GenerateSTNDPacket(&thirty.list, 100, &out), -1);
  EXPECT_TRUE(out.Empty());
  Group tooMany(std::vector<int>(35, 20));
  EXPECT_EQ(sec.SetUcTndMatNo(26), 0);
  EXPECT_EQ(sec.GenerateSTNDPacket(&tooMany.list, 100, &out), -1);
  EXPECT_EQ(sec.GenerateSTNDPacket(&thirty.list, 0, &out), 0);
}

// Every matrix row as written in the table: known rows checked bit by bit.
TEST(SecStnd, MatrixRowsCoverWhatTheirStringsSay) {
  EXPECT_TRUE(sec::StndCovers(1, 0, 0));
  EXPECT_FALSE(sec::StndCovers(1, 0, 2));
  EXPECT_TRUE(sec::StndCovers(12, 0, 33));
  EXPECT_FALSE(sec::StndCovers(12, 1, 0));  // one row only
  EXPECT_FALSE(sec::StndCovers(0, 0, 5));   // beyond k
  for (int m = 0; m < sec::kStndMatrixCount; ++m) {
    const sec::StndMatrix &mat = sec::StndMatrixAt(m);
    for (int j = 0; j < mat.m; ++j)
      EXPECT_EQ(std::strlen(mat.rows[j]), mat.k) << m << " " << j;
  }
}

TEST(SecEbsp, EscapesAndSizeCoding) {
  ForwardErrorCorrectionSEC sec(1, 0, 0, nullptr);
  const uint8_t src[] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
  const uint8_t want[] = {0x00, 0x00, 0x03, 0x01, 0x00, 0x00, 0x03, 0x01,
                          0x00, 0x00, 0x04, 0x00, 0x00, 0x03, 0x00};
  uint8_t dst[32] = {};
  ASSERT_EQ(sec.EcEncH264TndRbspToEbsp(dst, src, sizeof(src), sizeof(dst)),
            static_cast<int>(sizeof(want)));
  EXPECT_EQ(std::memcmp(dst, want, sizeof(want)), 0);
  EXPECT_EQ(sec.EcEncH264TndRbspToEbsp(dst, src, sizeof(src), 14), -1);
  uint8_t *pData = dst;
  uint32_t uiLen = 4;
  EXPECT_EQ(sec.EcEncH264TndEbspToRbsp(1, &pData, &uiLen), -1);

  // SEI size S = P + 7: 248 parity bytes give 255 (0xFF 0x00), 247 give 254 (0xFE).
  for (const auto &c : {std::pair<int, std::vector<uint8_t>>{248, {0xFF, 0x00}},
                        std::pair<int, std::vector<uint8_t>>{247, {0xFE}}}) {
    Group group({c.first}, 0x41, 3);
    for (int b = 1; b < c.first; ++b)
      group.records[0].data[12 + b] = 0x55;  // no escapes
    ListWrapper out;
    ASSERT_EQ(sec.GenerateRSPacket(&group.list, 255, &out, 1, 1), 0);
    const SecCheckBuffer *pCheck = Checks(out)[0];
    EXPECT_EQ(pCheck->data[12], 0x06);
    EXPECT_EQ(pCheck->data[13], 0xAC);
    EXPECT_EQ(std::vector<uint8_t>(pCheck->data + 14, pCheck->data + 14 + c.second.size()),
              c.second);
  }
  EXPECT_EQ(ForwardErrorCorrectionSEC::VXE_V_Base_SystemU16Dif(1, 65535), 2);
  EXPECT_EQ(ForwardErrorCorrectionSEC::VXE_V_Base_SystemU16Dif(65535, 1), -2);
}

// ---- the receive side's reader ----

struct ReadCase {
  const char *pszName;
  std::vector<uint8_t> payload;
  int iExpected;
};

// RS: P = 1, S = 8; word: e = 1, r = 2, index 0, last; n = 1.
const std::vector<uint8_t> kRsPacket = {0x06, 0xAC, 0x08, 0x5A, 0x00, 0x21,
                                        0x00, 0x01, 0x00, 0x07, 0x01, 0x80};
std::vector<uint8_t> With(std::vector<uint8_t> v, size_t i, uint8_t b) {
  v[i] = b;
  return v;
}

const ReadCase kReadCases[] = {
    {"RsPacket", kRsPacket, kSecReadOk},
    {"StndHeader",
     {0x06, 0xAA, 0x08, 0x00, 0x20, 0x80, 0x01, 0x00, 0x00, 0x07, 0x05, 0x80},
     kSecReadOk},
    {"MarkedSeiHeaderIsMedia", With(kRsPacket, 0, 0x26), kSecReadNotCheckPacket},
    {"OtherSeiType", With(kRsPacket, 1, 0xAB), kSecReadNotCheckPacket},
    {"Empty", {}, kSecReadNotCheckPacket},
    {"SizePastEnd", With(kRsPacket, 2, 0x09), kSecReadTruncated},
    {"SizeShorterThanTrailer", With(kRsPacket, 2, 0x03), kSecReadMalformed},
    {"MissingStopByte", std::vector<uint8_t>(kRsPacket.begin(), kRsPacket.end() - 1),
     kSecReadTruncated},
    {"WrongStopByte", With(kRsPacket, 11, 0x81), kSecReadMalformed},
    {"CountZero", With(kRsPacket, 10, 0x00), kSecReadMalformed},
    {"CountAboveForty", With(kRsPacket, 10, 41), kSecReadMalformed},
    {"IndexBeyondChecks", With(kRsPacket, 6, 0x01), kSecReadMalformed},
    {"ParityCountNotEven", With(kRsPacket, 5, 0x11), kSecReadMalformed},
    {"StndMatrixTwelve",
     {0x06, 0xAA, 0x08, 0x00, 0xC0, 0x80, 0x01, 0x00, 0x00, 0x07, 0x05, 0x80},
     kSecReadMalformed},
    {"SizeAllFF", {0x06, 0xAC, 0xFF, 0xFF, 0xFF}, kSecReadTruncated},
};

class SecCheckReader : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SecCheckReader, Result) {
  const ReadCase &c = GetParam();
  std::vector<uint8_t> rbsp(c.payload.size() + 1);
  SecCheckPacketInfo info{};
  info.ucMediaCount = 0xEE;
  const int iResult =
      ReadSecCheckPacket(c.payload.data(), c.payload.size(), rbsp.data(), rbsp.size(), &info);
  EXPECT_EQ(iResult, c.iExpected);
  if (iResult != kSecReadOk) {
    EXPECT_EQ(info.ucMediaCount, 0xEE);  // untouched on failure
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SecCheckReader, ::testing::ValuesIn(kReadCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(ReceiverFec, SettingsAndClassification) {
  ReceiverFEC receiver(1, 0, 0, nullptr);
  EXPECT_EQ(receiver.PayloadTypeFEC(), -1);
  const uint8_t red[] = {0x61, 0x00};
  EXPECT_FALSE(receiver.IsFecPacket(red, sizeof(red)));
  receiver.SetPayloadTypeFEC(0x61);
  EXPECT_TRUE(receiver.IsFecPacket(red, sizeof(red)));
  EXPECT_FALSE(receiver.IsFecPacket(kRsPacket.data(), kRsPacket.size()));
  receiver.SetFECSECStatus(1, kFecMethodSecRs);
  EXPECT_TRUE(receiver.IsFecPacket(kRsPacket.data(), kRsPacket.size()));
  EXPECT_FALSE(receiver.IsFecPacket(red, sizeof(red)));
  receiver.Reset(0);
  EXPECT_EQ(receiver.SECEnabled(), 1);
  uint32_t a = 7, b = 7;
  receiver.GetFECStatistcs(&a, &b);
  EXPECT_EQ(a + b, 0u);
}

// ---- XOR FEC ----

TEST(XorFecMasks, EveryEntryValid) {
  uint8_t masks[internal::kMaskBufferBytes];
  for (uint32_t k = 1; k <= 48; ++k) {
    const uint32_t w = internal::MaskRowBytes(k);
    for (uint32_t f = 1; f <= k; ++f) {
      std::memset(masks, 0xEE, sizeof(masks));
      internal::GeneratePacketMasks(k, f, 0, masks);
      std::vector<bool> covered(k, false);
      for (uint32_t r = 0; r < f; ++r) {
        bool bAny = false;
        for (uint32_t i = 0; i < w * 8; ++i) {
          const bool bSet = (masks[r * w + i / 8] >> (7 - i % 8)) & 1;
          if (!bSet) continue;
          ASSERT_LT(i, k) << k << "/" << f;
          covered[i] = true;
          bAny = true;
        }
        ASSERT_TRUE(bAny) << k << "/" << f << " row " << r;
      }
      for (uint32_t i = 0; i < k; ++i)
        ASSERT_TRUE(covered[i]) << k << "/" << f << " media " << i;
    }
  }
  // The fixed small entries: k = 4, f = 3 is 1100, 1011, 0110.
  internal::GeneratePacketMasks(4, 3, 0, masks);
  EXPECT_EQ(masks[0], 0xC0);
  EXPECT_EQ(masks[2], 0xB0);
  EXPECT_EQ(masks[4], 0x60);
  // Important packets: 2 important of 10 with 3 FEC: rows 0-1 cover only packets 0-1.
  internal::GeneratePacketMasks(10, 3, 2, masks);
  EXPECT_EQ(masks[0], 0xC0);
  EXPECT_EQ(masks[2], 0x80);
  EXPECT_NE(masks[4] | masks[5], 0);
}

struct XorCase {
  const char *pszName;
  int iMedia;
  uint8_t ucFactor;
  int iFec;
  bool bLongMask;
};

const XorCase kXorCases[] = {
    {"TenAtFactor77GivesThree", 10, 77, 3, false},
    {"SeventeenUsesLongMask", 17, 128, 9, true},
    {"HundredInBlocksOf48", 100, 26, 10, true},
    {"TooFewForAny", 2, 10, 0, false},
};

class XorFecFrames : public ::testing::TestWithParam<XorCase> {};

// Every FEC packet, XOR-ed with all but one of the media packets it covers, gives back the
// missing one: header bytes, length and body.
TEST_P(XorFecFrames, EachCoveredPacketRecoverable) {
  const XorCase &c = GetParam();
  std::vector<int> lengths;
  for (int i = 0; i < c.iMedia; ++i)
    lengths.push_back(20 + (i * 37) % 300);
  Group group(lengths);
  ForwardErrorCorrection fec(1);
  ListWrapper out;
  uint8_t masks[internal::kMaskBufferBytes];
  ASSERT_EQ(fec.GenerateFEC(group.list, c.ucFactor, 0, out, masks), 0);
  std::vector<const FecPacketRecord *> packets;
  for (ListItem *p = out.First(); p != nullptr; p = out.Next(p))
    packets.push_back(static_cast<const FecPacketRecord *>(p->GetItem()));
  while (out.PopFront() == 0) {
  }
  ASSERT_EQ(static_cast<int>(packets.size()), c.iFec);
  for (size_t f = 0; f < packets.size(); ++f) {
    const FecPacketRecord &pkt = *packets[f];
    const bool bLong = (pkt.data[0] & 0x40) != 0;
    const int iBody = bLong ? 18 : 14;
    const int iMaskBits = bLong ? 48 : 16;
    const int iBase = pkt.data[2] << 8 | pkt.data[3];  // the test numbers packets 0, 1, ...
    const int iProtLen = pkt.data[10] << 8 | pkt.data[11];
    EXPECT_EQ(pkt.length, iBody + iProtLen);
    std::vector<int> covered;
    for (int i = 0; i < iMaskBits; ++i)
      if ((pkt.data[12 + i / 8] >> (7 - i % 8)) & 1) covered.push_back(iBase + i);
    ASSERT_FALSE(covered.empty());
    const int iMissing = covered[covered.size() / 2];
    std::vector<uint8_t> rec(pkt.data, pkt.data + pkt.length);
    for (int m : covered) {
      if (m == iMissing) continue;
      const FecPacketRecord &media = group.records[static_cast<size_t>(m)];
      rec[0] ^= media.data[0];
      rec[1] ^= media.data[1];
      for (int b = 4; b < 8; ++b)
        rec[static_cast<size_t>(b)] ^= media.data[b];
      const int iLen = media.length - 12;
      rec[8] ^= static_cast<uint8_t>(iLen >> 8);
      rec[9] ^= static_cast<uint8_t>(iLen);
      for (int b = 0; b < iLen; ++b)
        rec[static_cast<size_t>(iBody + b)] ^= media.data[12 + b];
    }
    const FecPacketRecord &want = group.records[static_cast<size_t>(iMissing)];
    SCOPED_TRACE(iMissing);
    EXPECT_EQ(rec[0] & 0x3F, want.data[0] & 0x3F);
    EXPECT_EQ(rec[1], want.data[1]);
    EXPECT_EQ(std::memcmp(&rec[4], want.data + 4, 4), 0);
    EXPECT_EQ(rec[8] << 8 | rec[9], want.length - 12);
    EXPECT_EQ(std::memcmp(&rec[static_cast<size_t>(iBody)], want.data + 12, want.length - 12u), 0);
    EXPECT_EQ(bLong, c.bLongMask);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XorFecFrames, ::testing::ValuesIn(kXorCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(XorFec, Refusals) {
  ForwardErrorCorrection fec(1);
  uint8_t masks[internal::kMaskBufferBytes];
  ListWrapper out;
  ListWrapper empty;
  EXPECT_EQ(fec.GenerateFEC(empty, 128, 0, out, masks), -1);
  Group group({100, 100});
  EXPECT_EQ(fec.GenerateFEC(group.list, 128, 0, out, nullptr), -1);
  EXPECT_EQ(fec.GenerateFEC(group.list, 128, 3, out, masks), -1);
  group.records[1].length = 11;
  EXPECT_EQ(fec.GenerateFEC(group.list, 128, 0, out, masks), -1);
  group.records[1].length = 1935;
  EXPECT_EQ(fec.GenerateFEC(group.list, 128, 0, out, masks), -1);
  EXPECT_TRUE(out.Empty());
  EXPECT_EQ(ForwardErrorCorrection::PacketOverhead(), 18);
}

}  // namespace
