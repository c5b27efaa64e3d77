// The packet dumps: nothing is written until the dump switch is armed; the pcap records and the
// rtpplay lines against their published layouts (libpcap file format, RFC 768/791 headers, the
// rtptools dump format), and tshark dissecting the capture (Debian 12's tshark has no reader
// for the rtpplay format, so that file is checked byte by byte only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/h264/encoder/encoder_test_util.h"
#include "engine/transport/engine_test_clock.h"
#include "engine/transport/rtp_rtcp/rtp_dump.h"

using namespace vxe_engine;
using enc_test::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

class Armed {
 public:
  Armed() { ArmPacketDumpsForTest(true); }
  ~Armed() { ArmPacketDumpsForTest(false); }
};

Bytes RtpPacket(size_t uiSize, uint16_t usSeq) {
  Bytes p(uiSize, 0x5A);
  p[0] = 0x80;
  p[1] = 96;
  p[2] = static_cast<uint8_t>(usSeq >> 8);
  p[3] = static_cast<uint8_t>(usSeq);
  for (int i = 4; i < 12; ++i)
    p[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return p;
}

// RFC 3550 RR with no report blocks.
const Bytes kRtcpRr = {0x80, 201, 0, 1, 0x11, 0x22, 0x33, 0x44};

uint32_t Le32(const std::string &s, size_t o) {
  return uint32_t{static_cast<uint8_t>(s[o])} | uint32_t{static_cast<uint8_t>(s[o + 1])} << 8 |
         uint32_t{static_cast<uint8_t>(s[o + 2])} << 16 |
         uint32_t{static_cast<uint8_t>(s[o + 3])} << 24;
}
uint16_t Be16(const std::string &s, size_t o) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[o]) << 8 | static_cast<uint8_t>(s[o + 1]));
}

TEST(PacketDumps, NothingIsWrittenUnlessArmed) {
  TempDir dir;
  RtpRtcpSaveToPcap pcap;
  EXPECT_EQ(pcap.SetFileName(dir.File("a.pcap").c_str()), -1);
  EXPECT_EQ(pcap.IsFileNameNull(), 0);
  std::unique_ptr<RtpDump> dump(RtpDump::CreateRtpDump());
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->Start(dir.File("a.rtp").c_str()), -1);
  EXPECT_FALSE(dump->IsActive());
  const Bytes p = RtpPacket(100, 1);
  EXPECT_EQ(dump->DumpPacket(p.data(), 100), 0);
  std::string bytes;
  EXPECT_FALSE(enc_test::ReadFile(dir.File("a.pcap"), &bytes));
  EXPECT_FALSE(enc_test::ReadFile(dir.File("a.rtp"), &bytes));
}

TEST(PacketDumps, PcapRecordsHoldWholePacketsAndAppend) {
  Armed armed;
  TempDir dir;
  const std::string path = dir.File("cap.pcap");
  {
    RtpRtcpSaveToPcap pcap;
    EXPECT_EQ(pcap.SetFileName("no-directory.pcap"), -1);
    EXPECT_EQ(pcap.SetFileName(dir.File("missing/x.pcap").c_str()), -1);
    ASSERT_EQ(pcap.SetFileName(path.c_str()), 0);
    EXPECT_EQ(pcap.IsFileNameNull(), 1);
    const Bytes p = RtpPacket(1200, 7);
    ASSERT_EQ(pcap.SavePacketToPcap(p.data(), static_cast<int>(p.size()), false), 0);
    ASSERT_EQ(pcap.SavePacketToPcap(kRtcpRr.data(), static_cast<int>(kRtcpRr.size()), true), 0);
    EXPECT_EQ(pcap.SavePacketToPcap(nullptr, 10, false), -1);
    EXPECT_EQ(pcap.SavePacketToPcap(p.data(), 0, false), -1);
  }
  {
    RtpRtcpSaveToPcap again;  // an existing file: appended without a second file header
    ASSERT_EQ(again.SetFileName(path.c_str()), 0);
    const Bytes big = RtpPacket(3000, 8);  // above the old 1742-byte cap: kept whole
    ASSERT_EQ(again.SavePacketToPcap(big.data(), static_cast<int>(big.size()), false), 0);
  }
  std::string s;
  ASSERT_TRUE(enc_test::ReadFile(path, &s));
  ASSERT_EQ(s.size(), 24u + (58 + 1200) + (58 + 8) + (58 + 3000));
  EXPECT_EQ(Le32(s, 0), 0xA1B2C3D4u);
  EXPECT_EQ(Le32(s, 16), 65535u);
  EXPECT_EQ(Le32(s, 20), 1u);
  const size_t r = 24;
  EXPECT_EQ(Le32(s, r + 8), 1242u);
  EXPECT_EQ(Le32(s, r + 12), 1242u);
  EXPECT_EQ(Be16(s, r + 28), 0x0800);
  EXPECT_EQ(static_cast<uint8_t>(s[r + 30]), 0x45);
  EXPECT_EQ(Be16(s, r + 32), 1228);
  EXPECT_EQ(static_cast<uint8_t>(s[r + 39]), 17);
  // RFC 791: the one's-complement sum over the whole IPv4 header, checksum included, is 0xFFFF.
  uint32_t uiSum = 0;
  for (size_t i = 0; i < 20; i += 2)
    uiSum += Be16(s, r + 30 + i);
  while (uiSum >> 16)
    uiSum = (uiSum >> 16) + (uiSum & 0xFFFF);
  EXPECT_EQ(uiSum, 0xFFFFu);
  EXPECT_EQ(Be16(s, r + 50), 2222);
  EXPECT_EQ(Be16(s, r + 52), 4444);
  EXPECT_EQ(Be16(s, r + 54), 1208);
  const size_t r2 = r + 58 + 1200;
  EXPECT_EQ(Be16(s, r2 + 50), 2223);
  EXPECT_EQ(Be16(s, r2 + 52), 4445);
  const size_t r3 = r2 + 58 + 8;
  EXPECT_EQ(Le32(s, r3 + 8), 3042u);
  EXPECT_EQ(static_cast<uint8_t>(s[r3 + 58 + 2999]), 0x5A);

  ASSERT_EQ(enc_test::RunCommand("command -v tshark >/dev/null", nullptr), 0)
      << "tshark is missing (scripts/test installs it)";
  std::string out;
  const std::string cmd = "tshark -n -r '" + path +
                          "' -d udp.port==4444,rtp -d udp.port==4445,rtcp -T fields -e "
                          "frame.protocols -e rtp.seq -e _ws.malformed 2>/dev/null";
  ASSERT_EQ(enc_test::RunCommand(cmd + " > '" + dir.File("t.txt") + "'", nullptr), 0);
  ASSERT_TRUE(enc_test::ReadFile(dir.File("t.txt"), &out));
  EXPECT_NE(out.find("udp:rtp\t7"), std::string::npos) << out;
  EXPECT_NE(out.find("udp:rtcp"), std::string::npos) << out;
  EXPECT_NE(out.find("udp:rtp\t8"), std::string::npos) << out;
  EXPECT_EQ(out.find("malformed"), std::string::npos) << out;
}

TEST(PacketDumps, RtpplayLinesAndOffsets) {
  Armed armed;
  ManualEngineClock clock;
  TempDir dir;
  const std::string path = dir.File("d.rtp");
  std::unique_ptr<RtpDump> dump(RtpDump::CreateRtpDump());
  ASSERT_NE(dump, nullptr);
  EXPECT_EQ(dump->Start(nullptr), -1);
  ASSERT_EQ(dump->Start(path.c_str()), 0);
  EXPECT_TRUE(dump->IsActive());
  clock.AdvanceMs(250);
  Bytes p = RtpPacket(100, 9);
  ASSERT_EQ(dump->DumpPacket(p.data(), 100), 0);
  Bytes rtcp = p;
  rtcp[1] = 200;
  ASSERT_EQ(dump->DumpPacket(rtcp.data(), 100), 0);
  EXPECT_EQ(dump->DumpPacket(nullptr, 100), -1);
  EXPECT_EQ(dump->DumpPacket(p.data(), 0), -1);
  ASSERT_EQ(dump->Stop(), 0);
  EXPECT_FALSE(dump->IsActive());
  EXPECT_EQ(dump->DumpPacket(p.data(), 100), 0);  // stopped: nothing written

  std::string s;
  ASSERT_TRUE(enc_test::ReadFile(path, &s));
  ASSERT_EQ(s.size(), 14u + 16 + 2 * (8 + 100));
  EXPECT_EQ(s.substr(0, 14), "#!rtpplay1.0 \n");
  EXPECT_EQ(s.substr(14, 16), std::string(16, '\0'));
  const std::string kHead = {0x00, 0x6C, 0x00, 0x64, 0x00, 0x00, 0x00, static_cast<char>(0xFA)};
  EXPECT_EQ(s.substr(30, 8), kHead);
  EXPECT_EQ(s.substr(38, 100), std::string(p.begin(), p.end()));
  EXPECT_EQ(Be16(s, 138 + 2), 0);  // RTCP: no packet length
}

TEST(PacketDumps, ChecksumFoldsOddBytesHigh) {
  const uint8_t kData[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(RtpRtcpSaveToPcap::check_sum(kData, 3), 0x0102 + 0x0300);
  const uint8_t kCarry[] = {0xFF, 0xFF, 0x00, 0x02};
  EXPECT_EQ(RtpRtcpSaveToPcap::check_sum(kCarry, 4), 0x0002);
}

}  // namespace
