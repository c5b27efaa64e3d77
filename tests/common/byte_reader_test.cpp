#include "common/util/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A length as a peer would send it: not known at compile time (a constant lets g++ warn about
// the memcpy that the bounds check never reaches).
volatile size_t g_uiHuge = SIZE_MAX;

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteReader, ReadsBigAndLittleEndian) {
  ByteReader r(kBytes, sizeof(kBytes));
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  ASSERT_TRUE(r.ReadU8(&u8));
  ASSERT_TRUE(r.ReadU16(&u16));
  ASSERT_TRUE(r.ReadU32Le(&u32));
  EXPECT_EQ(u8, 0x01);
  EXPECT_EQ(u16, 0x0203);
  EXPECT_EQ(u32, 0x07060504u);
  EXPECT_EQ(r.Remaining(), 2u);

  ByteReader r64(kBytes, sizeof(kBytes));
  uint64_t be = 0, le = 0;
  ASSERT_TRUE(r64.ReadU64(&be));
  ByteReader r64le(kBytes, sizeof(kBytes));
  ASSERT_TRUE(r64le.ReadU64Le(&le));
  EXPECT_EQ(be, 0x0102030405060708ull);
  EXPECT_EQ(le, 0x0807060504030201ull);
}

// A read that does not fit fails and changes neither the reader nor the output, at every length.
TEST(ByteReader, FailedReadsLeaveReaderAndOutputUntouched) {
  for (size_t uiLen = 0; uiLen < 8; ++uiLen) {
    SCOPED_TRACE(uiLen);
    ByteReader r(kBytes, uiLen);
    uint16_t u16 = 0xAAAA;
    uint32_t u32 = 0xAAAAAAAA;
    uint64_t u64 = 0xAAAAAAAAAAAAAAAAull;
    uint8_t buf[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    if (uiLen < 2) {
      EXPECT_FALSE(r.ReadU16Le(&u16));
    }
    if (uiLen < 4) {
      EXPECT_FALSE(r.ReadU32(&u32));
    }
    EXPECT_FALSE(r.ReadU64(&u64));
    EXPECT_FALSE(r.ReadBytes(buf, uiLen + 1));
    EXPECT_FALSE(r.Skip(uiLen + 1));
    ByteReader sub;
    EXPECT_FALSE(r.TakeSub(uiLen + 1, &sub));
    EXPECT_EQ(r.Sub(uiLen + 1).Remaining(), 0u);
    EXPECT_EQ(r.Remaining(), uiLen);
    EXPECT_EQ(r.Data(), kBytes);
    EXPECT_EQ(u16, 0xAAAA);  // only failing reads ran, so nothing was written
    EXPECT_EQ(u32, 0xAAAAAAAAu);
    EXPECT_EQ(u64, 0xAAAAAAAAAAAAAAAAull);
    for (uint8_t b : buf)
      EXPECT_EQ(b, 0xAA);
  }
}

TEST(ByteReader, HugeLengthsDoNotWrap) {
  ByteReader r(kBytes, sizeof(kBytes));
  ASSERT_TRUE(r.Skip(1));
  EXPECT_FALSE(r.Skip(g_uiHuge));
  uint8_t b = 0;
  EXPECT_FALSE(r.ReadBytes(&b, g_uiHuge));
  EXPECT_FALSE(r.Peek(&b, g_uiHuge));
  EXPECT_EQ(r.Remaining(), sizeof(kBytes) - 1);
}

TEST(ByteReader, SubReaderIsBoundedAndAdvancesParent) {
  ByteReader r(kBytes, sizeof(kBytes));
  ASSERT_TRUE(r.Skip(1));
  ByteReader sub = r.Sub(3);
  EXPECT_EQ(r.Remaining(), sizeof(kBytes) - 4);
  EXPECT_EQ(sub.Remaining(), 3u);
  uint32_t u32 = 0;
  EXPECT_FALSE(sub.ReadU32(&u32));  // the prefix bounds it, even though the parent has more
  uint8_t peeked = 0, first = 0;
  ASSERT_TRUE(sub.Peek(&peeked, 2));
  EXPECT_EQ(peeked, 0x04);
  ASSERT_TRUE(sub.ReadU8(&first));
  EXPECT_EQ(first, 0x02);
  uint8_t next = 0;
  ASSERT_TRUE(r.ReadU8(&next));
  EXPECT_EQ(next, 0x05);
}

TEST(ByteReader, NullBufferIsEmpty) {
  ByteReader r(nullptr, 100);
  EXPECT_EQ(r.Remaining(), 0u);
  uint8_t b = 0;
  EXPECT_FALSE(r.ReadU8(&b));
  EXPECT_TRUE(r.ReadBytes(nullptr, 0));
}

TEST(ByteWriter, WritesAndFillsReservedLength) {
  uint8_t buf[16] = {};
  ByteWriter w(buf, sizeof(buf));
  size_t uiLenAt = 0;
  ASSERT_TRUE(w.WriteU16(0x0010));
  ASSERT_TRUE(w.Reserve(2, &uiLenAt));
  ASSERT_TRUE(w.WriteU32(0xDEADBEEF));
  ASSERT_TRUE(w.WriteU16Le(0x1234));
  ASSERT_TRUE(w.PutU16(uiLenAt, static_cast<uint16_t>(w.Size() - uiLenAt - 2)));
  const std::vector<uint8_t> expected = {0x00, 0x10, 0x00, 0x06, 0xDE,
                                         0xAD, 0xBE, 0xEF, 0x34, 0x12};
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + w.Size()), expected);

  // Round trip through the reader.
  ByteReader r(buf, w.Size());
  uint16_t usType = 0, usLen = 0, usTail = 0;
  uint32_t uiVal = 0;
  ASSERT_TRUE(r.ReadU16(&usType) && r.ReadU16(&usLen));
  ByteReader body = r.Sub(usLen);
  ASSERT_TRUE(body.ReadU32(&uiVal) && body.ReadU16Le(&usTail));
  EXPECT_EQ(uiVal, 0xDEADBEEFu);
  EXPECT_EQ(usTail, 0x1234);
  EXPECT_EQ(body.Remaining(), 0u);
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteWriter, FullWriterRefusesAndKeepsContent) {
  uint8_t buf[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  ByteWriter w(buf, 5);
  ASSERT_TRUE(w.WriteU32(0x01020304));
  EXPECT_FALSE(w.WriteU16(0xFFFF));
  EXPECT_FALSE(w.WriteU64Le(0));
  size_t uiAt = 99;
  EXPECT_FALSE(w.Reserve(2, &uiAt));
  EXPECT_EQ(uiAt, 99u);
  EXPECT_FALSE(w.PutU16(3, 0xFFFF));  // would pass the written end
  EXPECT_FALSE(w.PutU8(g_uiHuge, 0xFF));
  EXPECT_FALSE(w.WriteBytes(buf, g_uiHuge));
  EXPECT_EQ(w.Size(), 4u);
  ASSERT_TRUE(w.WriteU8(0x05));
  EXPECT_FALSE(w.WriteU8(0x06));
  EXPECT_EQ(buf[5], 0xAA);  // the byte past capacity is never touched
  EXPECT_EQ(w.Remaining(), 0u);
}

}  // namespace
