// Frame assembly: packet placement across the sequence wrap and before every stored packet,
// duplicates, aggregation packets written as start-code-prefixed units, the removal of a
// fragmented unit that lost its middle, and the frame-size limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/coding/frame_buffer.h"

namespace {

using namespace vxe_engine;

VxeRTPReceivedHeader Header(uint16_t usSeq, bool bMarker, bool bFirst) {
  VxeRTPReceivedHeader h;
  h.header.sequenceNumber = usSeq;
  h.header.timestamp = 9000;
  h.header.markerBit = bMarker ? 1 : 0;
  h.header.orientation = 255;
  h.frameType = kVideoFrameKey;
  h.type.codec = kRtpH264Video;
  h.type.isFirstPacket = bFirst ? 1 : 0;
  h.type.h264.startOfNalu = 1;
  return h;
}

class FrameAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override { frame.SetState(kStateReserved); }
  VCMInsertResult Put(const VxeRTPReceivedHeader &h, const std::vector<uint8_t> &payload) {
    keep.push_back(payload);
    VCMPacket p(keep.back().data(), static_cast<uint32_t>(keep.back().size()), h);
    return frame.InsertPacket(p, 1000);
  }
  std::string Bytes() const {
    return std::string(reinterpret_cast<const char *>(frame._buffer), frame._length);
  }
  VCMFrameBuffer frame;
  std::vector<std::vector<uint8_t>> keep;
};

TEST_F(FrameAssemblyTest, WrapOlderPacketAndDuplicateLandInOrder) {
  EXPECT_EQ(Put(Header(65535, false, false), {0x65, 0xB1}), kStoredPartial);
  EXPECT_EQ(Put(Header(0, true, false), {0x65, 0xB2}), kStoredPartial);
  const uint32_t uiLength = frame._length;
  EXPECT_EQ(Put(Header(0, true, false), {0x65, 0xB2}), kDuplicatePacket);
  EXPECT_EQ(frame._length, uiLength);
  // Ten older than the lowest: the map moves up and the gap keeps the frame incomplete.
  EXPECT_EQ(Put(Header(65525, false, true), {0x65, 0xB0}), kStoredPartial);
  EXPECT_EQ(frame.GetLowSeqNum(), 65525);
  for (uint16_t s = 65526; s < 65535; s++)
    Put(Header(s, false, false), {0x65, 0xA0});
  EXPECT_TRUE(frame.IsSessionComplete());
  const std::string b = Bytes();
  EXPECT_EQ(b.substr(0, 6), std::string("\0\0\0\1\x65\xB0", 6));
  EXPECT_EQ(b.substr(b.size() - 12), std::string("\0\0\0\1\x65\xB1\0\0\0\1\x65\xB2", 12));
}

TEST_F(FrameAssemblyTest, AggregationPacketBecomesThreeUnits) {
  VxeRTPReceivedHeader h = Header(10, true, true);
  h.type.h264.naluType = 24;
  h.type.h264.nalusLength = 3;
  // The payload starts at the first unit; each further unit behind its 2-byte size.
  const std::vector<uint8_t> payload = {0x67, 0x42, 0x00, 0x02, 0x68, 0xCE, 0x00, 0x01, 0x65};
  h.type.h264.nalSizes[0] = 2;
  h.type.h264.nalOffsets[1] = 4;
  h.type.h264.nalSizes[1] = 2;
  h.type.h264.nalOffsets[2] = 8;
  h.type.h264.nalSizes[2] = 1;
  EXPECT_EQ(Put(h, payload), kFrameFull);
  frame.SetState(kStateDecoding);
  EXPECT_EQ(Bytes().substr(0, 17), std::string("\0\0\0\1\x67\x42\0\0\0\1\x68\xCE\0\0\0\1\x65", 17));
}

TEST_F(FrameAssemblyTest, FragmentedUnitThatLostItsMiddleIsRemoved) {
  Put(Header(1, false, true), {0x67, 0x01});
  auto fu = [](uint16_t s, bool bStart, bool bEnd, bool bMarker) {
    VxeRTPReceivedHeader h = Header(s, bMarker, false);
    h.type.h264.naluType = 28;
    h.type.h264.fuStart = bStart ? 1 : 0;
    h.type.h264.fuEnd = bEnd ? 1 : 0;
    h.type.h264.startOfNalu = bStart ? 1 : 0;
    h.type.h264.nalHeader = 0x65;
    return h;
  };
  Put(fu(2, true, false, false), {0xA1, 0xA2});
  Put(fu(4, false, true, true), {0xA5, 0xA6});
  const uint32_t uiBefore = frame._length;
  frame.MakeSessionDecodable();
  EXPECT_EQ(frame._length, 6u) << "only the whole first unit is left of " << uiBefore;
  EXPECT_EQ(Bytes(), std::string("\0\0\0\1\x67\x01", 6));
}

TEST_F(FrameAssemblyTest, FrameSizeLimitAndStateErrors) {
  std::vector<uint8_t> big(60000, 0x11);
  big[0] = 0x65;
  uint16_t s = 0;
  VCMInsertResult r = kStoredPartial;
  for (; s < 100 && r == kStoredPartial; s++)
    r = Put(Header(s, false, s == 0), big);
  EXPECT_EQ(r, kSizeError);
  EXPECT_LE(frame._length, kFrameSizeLimit);
  EXPECT_GT(frame._length, kFrameSizeLimit - 2 * 60004);
  VxeRTPReceivedHeader other = Header(s, true, false);
  other.header.timestamp = 12000;
  EXPECT_EQ(Put(other, {0x65}), kOtherTimestamp);
  frame.SetState(kStateFree);
  EXPECT_EQ(Put(Header(0, true, true), {0x65}), kFrameFreeError);
}

}  // namespace
