// Control-message framing: frames built by the client, and received byte streams cut back into
// messages. Expected bytes are written from the documented frame layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "projection/control/projection_ctrl_internal.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutBe(Bytes *p, uint32_t v, int n) {
  for (int i = n - 1; i >= 0; --i)
    p->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Frame(const Bytes &payload, const char *pcPrefix = "[07]") {
  Bytes out(pcPrefix, pcPrefix + 4);
  const uint32_t uiLen = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<uint8_t>(uiLen >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes Cmd(uint16_t usType, uint32_t v1, uint32_t v2) {
  Bytes out = {'c', 'c', 'c', 'c'};
  PutBe(&out, usType, 2);
  PutBe(&out, 0, 2);
  PutBe(&out, v1, 4);
  PutBe(&out, v2, 4);
  return out;
}

Bytes Data(uint16_t usType, const Bytes &body, uint32_t uiClaimed = 0xFFFFFFFFu) {
  Bytes out = {'d', 'd', 'd', 'd'};
  PutBe(&out, usType, 2);
  PutBe(&out, 0, 2);
  PutBe(&out, uiClaimed == 0xFFFFFFFFu ? static_cast<uint32_t>(body.size()) : uiClaimed, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Head(const Bytes &b, size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes Tail(const Bytes &b, size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(n), b.end());
}

struct Seen {
  std::vector<ProjectionClientCtrlMsg> msgs;
  std::vector<Bytes> bodies;
  uint16_t usStopAt = 0;
};

bool Record(const ProjectionClientCtrlMsg &stMsg, void *pUser) {
  auto *pSeen = static_cast<Seen *>(pUser);
  pSeen->msgs.push_back(stMsg);
  pSeen->bodies.emplace_back(stMsg.pucBody, stMsg.pucBody + stMsg.uiBodyLen);
  return stMsg.usType != pSeen->usStopAt;
}

TEST(CtrlFrameBuild, EmptyBodyWithBothTransmitIdLengths) {
  char acId[PROJECTION_CTRL_TRANSMIT_ID_FIELD] = "abc";
  for (uint32_t bStd : {0u, 1u}) {
    SCOPED_TRACE(bStd);
    Bytes frame;
    ASSERT_EQ(0u, ProjectionClientBuildCtrlFrame(7, 20003, 0, acId, bStd, nullptr, 0, &frame));
    const uint32_t uiIdLen = bStd ? 64 : 31;
    ASSERT_EQ(8 + 12 + uiIdLen, frame.size());  // 51 or 84 bytes
    EXPECT_EQ(0, std::memcmp(frame.data(), "[07]", 4));
    EXPECT_EQ(12 + uiIdLen, frame[4] | (frame[5] << 8) | (frame[6] << 16) | (frame[7] << 24));
    EXPECT_EQ(0, std::memcmp(frame.data() + 8, "dddd", 4));
    EXPECT_EQ(20003, (frame[12] << 8) | frame[13]);
    EXPECT_EQ(uiIdLen, static_cast<uint32_t>((frame[16] << 24) | (frame[17] << 16) |
                                             (frame[18] << 8) | frame[19]));
    EXPECT_EQ(0, std::memcmp(frame.data() + 20, "abc\0", 4));
  }
}

TEST(CtrlFrameBuild, SerialPrefixAndBody) {
  char acId[PROJECTION_CTRL_TRANSMIT_ID_FIELD] = {};
  const char acBody[] = "appclient default";
  Bytes frame;
  ASSERT_EQ(0u,
            ProjectionClientBuildCtrlFrame(0, 20000, 0, acId, 0, acBody, sizeof(acBody), &frame));
  EXPECT_EQ(0, std::memcmp(frame.data(), "[00]", 4));
  EXPECT_EQ(0, std::memcmp(frame.data() + 8 + 12 + 31, acBody, sizeof(acBody)));
  ASSERT_EQ(0u, ProjectionClientBuildCtrlFrame(123, 20000, 0, acId, 0, nullptr, 0, &frame));
  EXPECT_EQ(0, std::memcmp(frame.data(), "[123", 4));  // cut to four characters
  EXPECT_EQ(18u, ProjectionClientBuildCtrlFrame(1, 20000, 0, acId, 0, nullptr, 5, &frame));
  EXPECT_EQ(18u, ProjectionClientBuildCtrlFrame(1, 20000, 0, acId, 0, acBody, 4096, &frame));
}

struct StreamCase {
  const char *pcName;
  std::vector<Bytes> reads;     // the stream as it arrives, read by read
  std::vector<uint16_t> types;  // messages handled, in order
  uint32_t uiLastRet;           // result of the last Add
  uint16_t usStopAt;
};

const Bytes kBody20 = Bytes(20, 0x41);

const StreamCase kStreamCases[] = {
    {"TwoFramesInOneRead",
     {Cat({Frame(Cmd(21000, 1, 0)), Frame(Data(21003, {}))})},
     {21000, 21003},
     0,
     0},
    {"FrameInTwoReads",
     {Head(Frame(Cmd(21000, 1, 0)), 10), Tail(Frame(Cmd(21000, 1, 0)), 10)},
     {21000},
     0,
     0},
    {"ThreeCommandsInOneFrame",
     {Frame(Cat({Cmd(21012, 30, 4000), Cmd(21013, 1200, 0), Cmd(21014, 1, 0)}))},
     {21012, 21013, 21014},
     0,
     0},
    // The second message is read as "dddd": its first value (1) is taken as a length, and the
    // bytes after it do not make a message.
    {"MarkerOfTheFirstMessageDecides",
     {Frame(Cat({Data(40002, kBody20), Cmd(21014, 1, 0)}))},
     {40002, 21014},
     1,
     0},
    {"UnknownTypeEndsTheWalk",
     {Frame(Cat({Data(21003, {}), Data(29999, {}), Data(21006, {})}))},
     {21003, 29999},
     0,
     29999},
    {"SerialOfIncomingFrameNotChecked", {Frame(Cmd(21000, 1, 0), "[99]")}, {21000}, 0, 0},
    {"EmptyFrameSkipped", {Cat({Frame({}), Frame(Cmd(21000, 1, 0))})}, {21000}, 0, 0},
    {"OversizedFrameBreaksTheStream",
     {Cat({Frame(Cmd(21000, 1, 0)), Bytes{'[', '0', '0', ']', 0x89, 0x13, 0, 0}})},
     {21000},
     1,
     0},
    {"NoMarkerBreaksTheStream", {Frame(Bytes(16, 'x'))}, {}, 1, 0},
    {"DataLengthPastTheFrame", {Frame(Data(40003, kBody20, 21))}, {}, 1, 0},
    {"CommandCutOff", {Frame(Head(Cmd(21000, 1, 0), 12))}, {}, 1, 0},
    {"ManyFramesBeyondTheBufferInOneRead",
     {[] {
       Bytes all;
       for (int i = 0; i < 400; ++i) {
         const Bytes f = Frame(Cmd(21003, 0, 0));
         all.insert(all.end(), f.begin(), f.end());
       }
       return all;
     }()},
     std::vector<uint16_t>(400, 21003),
     0,
     0},
};

class CtrlStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(CtrlStream, CutsAndWalks) {
  const StreamCase &c = GetParam();
  ProjectionClientCtrlBuffer stBuffer;
  Seen seen;
  seen.usStopAt = c.usStopAt;
  uint32_t uiRet = 0;
  for (const Bytes &read : c.reads)
    uiRet = stBuffer.Add(read.data(), read.size(), Record, &seen);
  EXPECT_EQ(c.uiLastRet, uiRet);
  ASSERT_EQ(c.types.size(), seen.msgs.size());
  for (size_t i = 0; i < c.types.size(); ++i)
    EXPECT_EQ(c.types[i], seen.msgs[i].usType) << i;
  if (uiRet == 0) {
    EXPECT_EQ(0u, stBuffer.Fill());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CtrlStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.pcName); });

TEST(CtrlStreamValues, CommandValuesAndDataBodiesArriveAsSent) {
  ProjectionClientCtrlBuffer stBuffer;
  Seen seen;
  const Bytes stream = Frame(Cat({Cmd(21012, 30, 4000)}));
  ASSERT_EQ(0u, stBuffer.Add(stream.data(), stream.size(), Record, &seen));
  const Bytes data = Frame(Data(40003, kBody20));
  ASSERT_EQ(0u, stBuffer.Add(data.data(), data.size(), Record, &seen));
  ASSERT_EQ(2u, seen.msgs.size());
  EXPECT_TRUE(seen.msgs[0].bCommand);
  EXPECT_EQ(30u, seen.msgs[0].uiValue1);
  EXPECT_EQ(4000u, seen.msgs[0].uiValue2);
  EXPECT_FALSE(seen.msgs[1].bCommand);
  EXPECT_EQ(kBody20, seen.bodies[1]);
}

TEST(CtrlStreamValues, AFrameHeldBackUntilCompleteThenTheBufferIsEmpty) {
  ProjectionClientCtrlBuffer stBuffer;
  Seen seen;
  const Bytes frame = Frame(Data(40003, kBody20));
  for (size_t i = 0; i + 1 < frame.size(); ++i) {
    ASSERT_EQ(0u, stBuffer.Add(&frame[i], 1, Record, &seen));
  }
  EXPECT_TRUE(seen.msgs.empty());
  ASSERT_EQ(0u, stBuffer.Add(&frame.back(), 1, Record, &seen));
  EXPECT_EQ(1u, seen.msgs.size());
  EXPECT_EQ(0u, stBuffer.Fill());
}

}  // namespace
