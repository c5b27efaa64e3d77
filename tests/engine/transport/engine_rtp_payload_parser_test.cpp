// The receive payload parser against payloads written from RFC 6184 (H.264), RFC 2190 (H.263),
// RFC 4629 (H.263+) and the MPEG-4 and VP8 layouts: frame kinds, aggregated unit tables,
// fragment bits and the refusals of short or over-announced payloads.
#include <gtest/gtest.h>

#include <vector>

#include "engine/transport/utility/rtp_utility.h"

using namespace vxe_engine;
using namespace vxe_engine::ModuleRTPUtility;
using Bytes = std::vector<uint8_t>;

namespace {

int ParseAs(RtpVideoCodecTypes eType, const Bytes &payload, RTPPayload &out) {
  RTPPayloadParser parser(eType, payload.data(), static_cast<uint16_t>(payload.size()));
  return parser.Parse(out);
}

struct H264Case {
  const char *pszName;
  Bytes payload;
  int iResult;
  uint32_t uiFrameKind;
  uint8_t ucNalNum;
  uint32_t uiFirstSlice;  // non-zero expected
  uint32_t uiComplete;
  uint32_t uiFuStart, uiFuEnd;
  uint8_t ucFuHeader;
  int iDataOffset;  // from the payload start
};

const H264Case kH264Cases[] = {
    {"IdrSliceFirstMb", {0x65, 0x88, 1, 2}, 1, kPayloadKeyFrame, 1, 1, 1, 0, 0, 0, 0},
    {"SliceNotFirstMb", {0x41, 0x12, 1}, 1, kPayloadDeltaFrame, 1, 0, 1, 0, 0, 0, 0},
    {"NonRefSlice", {0x01, 0x80}, 1, kPayloadNonRefDeltaFrame, 1, 1, 1, 0, 0, 0, 0},
    {"SpsIsKeyAndFirst", {0x67, 0x42, 0x00}, 1, kPayloadKeyFrame, 1, 1, 1, 0, 0, 0, 0},
    {"PrefixWithIdrFlag", {0x6E, 0x40, 0x00}, 1, kPayloadKeyFrame, 1, 0, 1, 0, 0, 0, 0},
    {"OneByteSlice", {0x41}, 1, kPayloadDeltaFrame, 1, 0, 1, 0, 0, 0, 0},
    {"FuAStartIdr", {0x7C, 0x85, 0x88, 9}, 1, kPayloadKeyFrame, 1, 1, 1, 1, 0, 0x65, 2},
    {"FuAMiddle", {0x5C, 0x01, 0x33}, 1, kPayloadDeltaFrame, 1, 0, 0, 0, 0, 0, 2},
    {"FuAEnd", {0x5C, 0x41, 0x33}, 1, kPayloadDeltaFrame, 1, 0, 0, 0, 1, 0, 2},
    {"FuAStartAndEndNotComplete", {0x5C, 0xC1, 0x80}, 1, kPayloadDeltaFrame, 1, 0, 0, 1, 1, 0, 2},
    {"FuAWithoutHeader", {0x7C}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"Empty", {}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"StapBRefused", {0x79, 0, 1, 0x41}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"StapAEmpty", {0x78}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"StapAOverAnnounced", {0x78, 0, 3, 0x67, 0x42}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"StapAZeroSize", {0x78, 0, 0, 0, 2, 0x67, 0x42}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"StapATruncatedSize", {0x78, 0, 2, 0x67, 0x42, 0}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"StapASpsPpsIdr",
     {0x78, 0, 2, 0x67, 0x42, 0, 1, 0x68, 0, 3, 0x65, 0x80, 7},
     1,
     kPayloadKeyFrame,
     3,
     1,
     1,
     0,
     0,
     0,
     3},
};

class H264PayloadTest : public ::testing::TestWithParam<H264Case> {};

TEST_P(H264PayloadTest, FieldsAndRefusals) {
  const H264Case &c = GetParam();
  RTPPayload out = {};
  ASSERT_EQ(ParseAs(kRtpH264Video, c.payload, out), c.iResult);
  if (c.iResult == 0) return;
  const RTPPayloadH264 &h = out.info.H264;
  EXPECT_EQ(out.type, kRtpH264Video);
  EXPECT_EQ(out.frameType, c.uiFrameKind);
  EXPECT_EQ(h.nalNum, c.ucNalNum);
  EXPECT_EQ(h.isFirstSlice != 0, c.uiFirstSlice != 0);
  EXPECT_EQ(h.isComplete, c.uiComplete);
  EXPECT_EQ(h.fuStart, c.uiFuStart);
  EXPECT_EQ(h.fuEnd, c.uiFuEnd);
  EXPECT_EQ(h.fuNalHeader, c.ucFuHeader);
  EXPECT_EQ(h.data, c.payload.data() + c.iDataOffset);
  EXPECT_EQ(h.dataLength, c.payload.size() - static_cast<size_t>(c.iDataOffset));
}

INSTANTIATE_TEST_SUITE_P(Cases, H264PayloadTest, ::testing::ValuesIn(kH264Cases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(H264Payload, StapAOffsetsPointAtEachUnit) {
  const Bytes payload = {0x78, 0, 2, 0x67, 0x42, 0, 1, 0x68, 0, 3, 0x41, 0x80, 7};
  RTPPayload out = {};
  ASSERT_EQ(ParseAs(kRtpH264Video, payload, out), 1);
  const RTPPayloadH264 &h = out.info.H264;
  ASSERT_EQ(h.nalNum, 3);
  const uint8_t kTypes[] = {0x67, 0x68, 0x41};
  const uint16_t kSizes[] = {2, 1, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.nalSize[i], kSizes[i]);
    ASSERT_LT(h.nalOffset[i] + h.nalSize[i], h.dataLength + 1);
    EXPECT_EQ(h.data[h.nalOffset[i]], kTypes[i]);
  }
  EXPECT_EQ(h.subNalType, 7);
  EXPECT_EQ(out.frameType, kPayloadDeltaFrame);  // no IDR unit: by the STAP-A's NRI
}

Bytes StapAOf(int iUnits) {
  Bytes p = {0x78};
  for (int i = 0; i < iUnits; ++i) {
    p.insert(p.end(), {0, 1, 0x41});
  }
  return p;
}

TEST(H264Payload, StapAHolds128UnitsAndRefuses129) {
  RTPPayload out = {};
  ASSERT_EQ(ParseAs(kRtpH264Video, StapAOf(kMaxAggregatedNalUnits), out), 1);
  EXPECT_EQ(out.info.H264.nalNum, kMaxAggregatedNalUnits);
  EXPECT_EQ(out.info.H264.nalOffset[127], 127 * 3);
  EXPECT_EQ(ParseAs(kRtpH264Video, StapAOf(kMaxAggregatedNalUnits + 1), out), 0);
}

// RFC 2190 mode A/B/C headers followed by a picture header: PSC (22 bits), TR, PTYPE.
TEST(H263Payload, ModesFrameKindAndPictureSize) {
  // Mode A: F=0, SBIT 2, EBIT 3; I bit (second byte bit 4) = 1 -> inter.
  const Bytes modeA = {0x13, 0x10, 0, 0, 0x00, 0x00, 0x80, 0x02, 0x08, 0x00};
  RTPPayload out = {};
  ASSERT_EQ(ParseAs(kRtpH263Video, modeA, out), 1);
  EXPECT_EQ(out.frameType, 1u);
  EXPECT_EQ(out.info.H263.startBits, 2);
  EXPECT_EQ(out.info.H263.endBits, 3);
  EXPECT_EQ(out.info.H263.hasPictureStartCode, 1u);
  EXPECT_EQ(out.info.H263.frameWidth, 176);  // source format 2: QCIF
  EXPECT_EQ(out.info.H263.frameHeight, 144);
  EXPECT_EQ(out.info.H263.data, modeA.data() + 4);
  EXPECT_EQ(out.info.H263.insert2byteStartCode, 0u);
  EXPECT_EQ(out.info.H263.hasPbit, 1u);

  // Mode B: F=1 P=0, 8-byte header, frame kind = fifth byte >> 7.
  Bytes modeB = {0x80, 0, 0, 0, 0x00, 0, 0, 0, 0x12, 0x34};
  ASSERT_EQ(ParseAs(kRtpH263Video, modeB, out), 1);
  EXPECT_EQ(out.frameType, 0u);
  EXPECT_EQ(out.info.H263.hasPictureStartCode, 0u);
  EXPECT_EQ(out.info.H263.dataLength, 2);

  // Mode C: 12 bytes; a 12-byte payload is empty.
  EXPECT_EQ(ParseAs(kRtpH263Video, Bytes(12, 0xC0), out), 0);
  EXPECT_EQ(ParseAs(kRtpH263Video, Bytes{0x00, 0x00}, out), 0);
}

TEST(H263Payload, PlusPictureStartWithOmittedZeros) {
  // P=1, PLEN 0: the payload starts at the third byte of the start code. PTYPE bits: source
  // format 3 (CIF) and the coding-type bit set (inter).
  const Bytes payload = {0x04, 0x00, 0x80, 0x02, 0x0E, 0x00};
  RTPPayload out = {};
  ASSERT_EQ(ParseAs(kRtpH2631998Video, payload, out), 1);
  EXPECT_EQ(out.info.H263.hasPictureStartCode, 1u);
  EXPECT_EQ(out.info.H263.frameWidth, 352);
  EXPECT_EQ(out.info.H263.frameHeight, 288);
  EXPECT_EQ(out.frameType, 1u);
  EXPECT_EQ(out.info.H263.hasPbit, 1u);
  EXPECT_EQ(out.info.H263.data, payload.data() + 2);

  EXPECT_EQ(ParseAs(kRtpH2631998Video, Bytes{0x02, 0x00, 0x80}, out), 0);  // V bit
  // PLEN 4 with only 4 bytes after the fixed header: empty.
  EXPECT_EQ(ParseAs(kRtpH2631998Video, Bytes{0x00, 0x20, 1, 2, 3, 4}, out), 0);
  // A short picture header after the start byte: the start is seen, the size is not read.
  ASSERT_EQ(ParseAs(kRtpH2631998Video, Bytes{0x04, 0x00, 0x80}, out), 1);
  EXPECT_EQ(out.info.H263.frameWidth, 0);
}

TEST(H263Payload, FrameSizeOfExtendedAndCustomFormats) {
  uint16_t usW = 0, usH = 0;
  // Format 7 with UFEP 1 and the extended format 4 (4CIF).
  const uint8_t kExt[] = {0, 0, 0x80, 0, 0x1C, 0xC0};
  ASSERT_EQ(RTPPayloadParser::GetH263FrameSize(kExt, sizeof kExt, usW, usH), 1);
  EXPECT_EQ(usW, 704);
  EXPECT_EQ(usH, 576);
  // Custom format: width from bytes 10-11 only, and only when they are there.
  const uint8_t kCustom[] = {0, 0, 0x80, 0, 0x1C, 0xE0, 0, 0, 0, 0, 0x01, 0x40};
  usW = usH = 7;
  ASSERT_EQ(RTPPayloadParser::GetH263FrameSize(kCustom, sizeof kCustom, usW, usH), 1);
  EXPECT_EQ(usW, 20 * 4);
  EXPECT_EQ(usH, 7);
  EXPECT_EQ(RTPPayloadParser::GetH263FrameSize(kCustom, 11, usW, usH), 0);
  const uint8_t kBadFormat[] = {0, 0, 0x80, 0, 0x00, 0};
  EXPECT_EQ(RTPPayloadParser::GetH263FrameSize(kBadFormat, sizeof kBadFormat, usW, usH), 0);
}

TEST(Mpeg4Payload, FirstPacketAndKind) {
  RTPPayload out = {};
  ASSERT_EQ(ParseAs(kRtpMpeg4Video, Bytes{0, 0, 1, 0xB6, 0x00, 9}, out), 1);
  EXPECT_EQ(out.info.MPEG4.isFirstPacket, 1u);
  EXPECT_EQ(out.frameType, kPayloadKeyFrame);
  ASSERT_EQ(ParseAs(kRtpMpeg4Video, Bytes{0, 0, 1, 0xB6, 0x40, 9}, out), 1);
  EXPECT_EQ(out.frameType, kPayloadDeltaFrame);
  EXPECT_EQ(ParseAs(kRtpMpeg4Video, Bytes{0, 0, 1, 0xB6, 0}, out), 0);
}

TEST(GenericPayload, UnsupportedTypesAreRefused) {
  RTPPayload out = {};
  EXPECT_EQ(ParseAs(kRtpNoVideo, Bytes{1, 2, 3}, out), 0);
  EXPECT_EQ(ParseAs(kRtpH265Video, Bytes{1, 2, 3}, out), 0);
  EXPECT_EQ(out.type, kRtpH265Video);
}

TEST(Vp8Payload, FragmentsAndPictureId) {
  RTPPayload out = {};
  const Bytes whole = {0x01, 0x00, 0xAA};  // start of partition, not fragmented, key
  RTPPayloadParser p1(kRtpNoVideo, whole.data(), static_cast<uint16_t>(whole.size()));
  ASSERT_EQ(p1.ParseVP8(out), 1);
  EXPECT_EQ(out.info.VP8.beginningOfPartition, 1u);
  EXPECT_EQ(out.info.VP8.startFragment, 1u);
  EXPECT_EQ(out.info.VP8.endFragment, 1u);
  EXPECT_EQ(out.frameType, 0u);
  EXPECT_EQ(out.info.VP8.data, whole.data() + 1);

  // Picture id (bytes with the top bit set), last fragment: data starts at the last id byte.
  const Bytes last = {0x16, 0x81, 0x82, 0x01, 0xBB};
  RTPPayloadParser p2(kRtpNoVideo, last.data(), static_cast<uint16_t>(last.size()));
  ASSERT_EQ(p2.ParseVP8(out), 1);
  EXPECT_EQ(out.info.VP8.endFragment, 1u);
  EXPECT_EQ(out.info.VP8.startFragment, 0u);
  EXPECT_EQ(out.info.VP8.hasPictureId, 0u);
  EXPECT_EQ(out.frameType, 1u);
  EXPECT_EQ(out.info.VP8.data, last.data() + 2);
  EXPECT_EQ(out.info.VP8.dataLength, 3);

  const Bytes idOnly = {0x10, 0x81, 0x82};
  RTPPayloadParser p3(kRtpNoVideo, idOnly.data(), static_cast<uint16_t>(idOnly.size()));
  EXPECT_EQ(p3.ParseVP8(out), 0);
}

}  // namespace
