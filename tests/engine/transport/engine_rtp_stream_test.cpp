// Streams from the project's encoder, packetised in modes 1, 2 and 3 and sent through a UDP
// Transport over loopback: ffmpeg, reading the RTP stream through an SDP, must decode exactly
// the frames it decodes from the Annex B stream, and tshark must dissect every captured packet
// as RTP/H.264 without a malformed one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "codec/h264/encoder/encoder_test_util.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"

extern char **environ;

using namespace vxe_engine;
using enc_test::TempDir;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int8_t kPt = 96;
constexpr int kWidth = 352, kHeight = 288, kFrames = 8;
constexpr unsigned long kExpertError = 0x00800000;  // Wireshark's expert severity "error"

class UdpSocket {
 public:
  UdpSocket() : m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~UdpSocket() {
    if (m_fd >= 0) close(m_fd);
  }
  UdpSocket(const UdpSocket &) = delete;
  UdpSocket &operator=(const UdpSocket &) = delete;
  // Binds 127.0.0.1:usPort (0: ephemeral); the bound port, or 0.
  uint16_t Bind(uint16_t usPort) {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(usPort);
    if (bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) return 0;
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
    const int iBuf = 4 << 20;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &iBuf, sizeof iBuf);
    return ntohs(addr.sin_port);
  }
  int SendTo(const void *p, size_t n, uint16_t usPort) const {
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(usPort);
    return static_cast<int>(
        sendto(m_fd, p, n, 0, reinterpret_cast<sockaddr *>(&addr), sizeof addr));
  }
  // Datagrams until none arrives for iQuietMs (bounded by iMax).
  std::vector<Bytes> Drain(int iQuietMs, size_t uiMax) const {
    std::vector<Bytes> out;
    uint8_t buf[4096];
    while (out.size() < uiMax) {
      pollfd pfd = {m_fd, POLLIN, 0};
      if (poll(&pfd, 1, iQuietMs) <= 0) break;
      const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.emplace_back(buf, buf + n);
    }
    return out;
  }

 private:
  int m_fd;
};

// The channel's transport for the test: every packet goes to a loopback port.
class UdpTransport : public Transport {
 public:
  explicit UdpTransport(uint16_t usPort) : m_usPort(usPort) {}
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    return m_socket.SendTo(pData, static_cast<size_t>(iLength), m_usPort);
  }

 private:
  UdpSocket m_socket;
  uint16_t m_usPort;
};

struct EncodedStream {
  std::vector<Bytes> frames;  // one access unit each
  std::string annexB;
};

EncodedStream EncodeClip(const TempDir &dir) {
  EncodedStream out;
  std::string err;
  const auto pictures =
      enc_test::Render(dir, "testsrc=size=352x288:rate=25", kWidth, kHeight, kFrames, &err);
  EXPECT_EQ(pictures.size(), static_cast<size_t>(kFrames)) << err;
  enc_test::Capture cap;
  enc_test::Encoder enc;
  EXPECT_EQ(enc.Create(enc_test::InitRecord(&cap, kWidth, kHeight)), 0u);
  tagIQV264E_CTRL_PARAM ctrl = enc_test::CtrlRecord(kWidth, kHeight, 26);
  EXPECT_EQ(IQV264E_Control(enc.Get(), IQV264E_CTRL_SET, &ctrl), 0u);
  for (const auto &pic : pictures) {
    cap.nals.clear();
    tagIQV264E_INARGS in = enc_test::InArgs(pic);
    tagIQV264E_OUTARGS outArgs{};
    EXPECT_EQ(IQV264E_Encode(enc.Get(), &in, &outArgs), 0u);
    const std::string frame = cap.Stream();
    out.frames.emplace_back(frame.begin(), frame.end());
    out.annexB += frame;
  }
  return out;
}

// A pcap file (LINKTYPE_RAW: IPv4 packets) of UDP datagrams from 127.0.0.1:src to dst.
bool WritePcap(const std::string &path, const std::vector<Bytes> &datagrams, uint16_t usSrc,
               uint16_t usDst) {
  std::string s;
  auto u32 = [&s](uint32_t v) { s.append(reinterpret_cast<const char *>(&v), 4); };
  auto u16 = [&s](uint16_t v) { s.append(reinterpret_cast<const char *>(&v), 2); };
  u32(0xA1B2C3D4u);
  u16(2);
  u16(4);
  u32(0);
  u32(0);
  u32(65535);
  u32(101);
  uint32_t uiUsec = 0;
  for (const Bytes &d : datagrams) {
    const uint16_t usTotal = static_cast<uint16_t>(20 + 8 + d.size());
    u32(1);
    u32(uiUsec += 100);
    u32(usTotal);
    u32(usTotal);
    uint8_t ip[28] = {0x45,
                      0,
                      static_cast<uint8_t>(usTotal >> 8),
                      static_cast<uint8_t>(usTotal),
                      0,
                      0,
                      0x40,
                      0,
                      64,
                      17,
                      0,
                      0,
                      127,
                      0,
                      0,
                      1,
                      127,
                      0,
                      0,
                      1};
    uint32_t uiSum = 0;
    for (int i = 0; i < 20; i += 2)
      uiSum += (ip[i] << 8) | ip[i + 1];
    while (uiSum >> 16)
      uiSum = (uiSum & 0xFFFF) + (uiSum >> 16);
    ip[10] = static_cast<uint8_t>(~uiSum >> 8);
    ip[11] = static_cast<uint8_t>(~uiSum);
    const uint16_t usUdpLen = static_cast<uint16_t>(8 + d.size());
    const uint8_t udp[8] = {static_cast<uint8_t>(usSrc >> 8),
                            static_cast<uint8_t>(usSrc),
                            static_cast<uint8_t>(usDst >> 8),
                            static_cast<uint8_t>(usDst),
                            static_cast<uint8_t>(usUdpLen >> 8),
                            static_cast<uint8_t>(usUdpLen),
                            0,
                            0};  // checksum 0: not computed (allowed for IPv4)
    std::memcpy(ip + 20, udp, 8);
    s.append(reinterpret_cast<const char *>(ip), 28);
    s.append(reinterpret_cast<const char *>(d.data()), d.size());
  }
  return enc_test::WriteFile(path, s);
}

uint32_t RtpTsOf(const Bytes &p) {
  return (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
}

// Starts a shell command in the background; its process id, or -1.
pid_t Spawn(const std::string &cmd) {
  pid_t pid = -1;
  const char *argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0) {
    return -1;
  }
  return pid;
}

// Waits (bounded) for the process; its exit status, or -1 after killing it.
int WaitBounded(pid_t pid, int iMaxMs) {
  for (int i = 0; i < iMaxMs / 10; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

// An even ephemeral port whose neighbour is free too (RTP and RTCP).
uint16_t FreePortPair() {
  for (int i = 0; i < 50; ++i) {
    UdpSocket probe;
    const uint16_t usPort = probe.Bind(0);
    if (usPort == 0 || usPort % 2 != 0 || usPort == 65534) continue;
    UdpSocket next;
    if (next.Bind(static_cast<uint16_t>(usPort + 1)) != 0) return usPort;
  }
  return 0;
}

// True once a socket is bound to the port, read from the kernel's table (probing with a bind
// of our own could take the port from under the decoder).
bool PortTaken(uint16_t usPort) {
  std::string table;
  if (!enc_test::ReadFile("/proc/net/udp", &table)) return false;
  char szNeedle[16];
  std::snprintf(szNeedle, sizeof szNeedle, ":%04X ", usPort);
  for (size_t pos = table.find('\n'); pos != std::string::npos; pos = table.find('\n', pos + 1)) {
    // Each line: "  sl  local_address rem_address ..."; the local address is the second field.
    const size_t uiLocal = table.find(':', pos + 1);
    if (uiLocal == std::string::npos) break;
    const size_t uiAddr = table.find_first_not_of(' ', uiLocal + 1);
    if (uiAddr == std::string::npos) break;
    if (table.compare(uiAddr + 8, 6, szNeedle) == 0) return true;
  }
  return false;
}

struct StreamCase {
  const char *pszName;
  H264Packetization eMode;
};
const StreamCase kStreamCases[] = {
    {"SingleNalMode1", kH264SingleMode},
    {"StapAMode2", kH264StapAMode},
    {"NonAggregatedMode3", kH264NonAggregateMode},
};

class EngineRtpStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(EngineRtpStream, FfmpegDecodesTheSameFramesAndTsharkFindsNoMalformedPacket) {
  // The independent checkers are part of the test: without them it fails (scripts/test installs
  // both).
  ASSERT_TRUE(enc_test::HaveFfmpeg()) << "ffmpeg is missing";
  ASSERT_EQ(enc_test::RunCommand("command -v tshark >/dev/null", nullptr), 0)
      << "tshark is missing";
  TempDir dir;
  const EncodedStream stream = EncodeClip(dir);
  ASSERT_EQ(stream.frames.size(), static_cast<size_t>(kFrames));
  std::vector<enc_test::Picture> reference;
  std::string err;
  ASSERT_TRUE(enc_test::Decode(dir, stream.annexB, true, true, kWidth, kHeight, &reference, &err))
      << err;
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames));

  // Packetise over loopback UDP into our own capture socket.
  UdpSocket capture;
  const uint16_t usCapturePort = capture.Bind(0);
  ASSERT_NE(usCapturePort, 0);
  UdpTransport transport(usCapturePort);
  RTPSender sender(1, 0, 0);
  ASSERT_EQ(sender.Init(0), 0);
  ASSERT_EQ(sender.RegisterPayload("H264", kPt, 90000, 1, 4000000), 0);
  ASSERT_EQ(sender.RegisterSendTransport(&transport), 0);
  ASSERT_EQ(sender.SetMaxPayloadLength(1200, 28), 0);
  ASSERT_EQ(sender.SetH264PacketizationMode(GetParam().eMode), 0);
  ASSERT_EQ(sender.SetSendingStatus(1), 0);
  for (int i = 0; i < kFrames; ++i) {
    const Bytes &f = stream.frames[static_cast<size_t>(i)];
    ASSERT_EQ(sender.SendOutgoingData(kVideoFrameKey, kPt, static_cast<uint32_t>(i) * 3600,
                                      f.data(), static_cast<uint32_t>(f.size())),
              0);
  }
  const std::vector<Bytes> packets = capture.Drain(500, 100000);
  ASSERT_EQ(packets.size(), sender.SendPacketsNum()) << "every packet sent arrived";
  size_t uiPayload = 0;
  for (const Bytes &p : packets) {
    EXPECT_LE(p.size(), 1200u - 13u);
    uiPayload += p.size() - 12;
  }
  EXPECT_EQ(sender.Bytes(), uiPayload) << "the byte counter matches what was sent";

  // tshark: every packet RTP carrying H.264, none malformed.
  const std::string pcap = dir.File("stream.pcap");
  ASSERT_TRUE(WritePcap(pcap, packets, 40000, 40002));
  std::string out;
  const std::string tshark = "tshark -n -r '" + pcap +
                             "' -d udp.port==40002,rtp -d rtp.pt==96,h264 -T fields -e "
                             "frame.protocols -e _ws.expert.severity 2>/dev/null";
  ASSERT_EQ(enc_test::RunCommand(tshark, &out), 0) << out;
  size_t uiLines = 0, uiH264 = 0;
  for (size_t pos = 0; pos < out.size();) {
    const size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end == std::string::npos ? end : end - pos);
    pos = end == std::string::npos ? out.size() : end + 1;
    if (line.rfind("raw:", 0) != 0) continue;  // tshark's own notices
    ++uiLines;
    if (line.find("rtp:h264") != std::string::npos) ++uiH264;
    EXPECT_EQ(line.find("malformed"), std::string::npos) << line;
    // Warnings ("not decoded yet" for slice data) are expected; errors are not.
    const size_t uiTab = line.find('\t');
    const std::string severity = uiTab == std::string::npos ? "" : line.substr(uiTab + 1);
    if (!severity.empty()) {
      EXPECT_LT(std::stoul(severity), kExpertError) << line;
    }
  }
  EXPECT_EQ(uiLines, packets.size());
  EXPECT_EQ(uiH264, packets.size());

  // ffmpeg reads the same datagrams from an SDP-described RTP port.
  const uint16_t usPort = FreePortPair();
  ASSERT_NE(usPort, 0);
  const std::string sdp =
      "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=engine\r\nc=IN IP4 127.0.0.1\r\n"
      "t=0 0\r\nm=video " +
      std::to_string(usPort) +
      " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 "
      "packetization-mode=" +
      std::string(GetParam().eMode == kH264SingleMode ? "0" : "1") + "\r\n";
  ASSERT_TRUE(enc_test::WriteFile(dir.File("stream.sdp"), sdp));
  const std::string decoded = dir.File("rtp.yuv");
  // One decoding thread and no output delay: frames leave the decoder as they complete.
  const pid_t pid = Spawn(
      "exec ffmpeg -nostdin -v error -y -protocol_whitelist file,udp,rtp "
      "-buffer_size 4194304 -probesize 32 -analyzeduration 0 -threads 1 "
      "-flags low_delay -i '" +
      dir.File("stream.sdp") + "' -fps_mode passthrough -frames:v " + std::to_string(kFrames) +
      " -f rawvideo -pix_fmt yuv420p '" + decoded + "' > '" + dir.File("ffmpeg.log") + "' 2>&1");
  ASSERT_GT(pid, 0);
  bool bReady = false;
  for (int i = 0; i < 1000 && !bReady; ++i) {
    bReady = PortTaken(usPort);
    if (!bReady) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!bReady) {
    (void)WaitBounded(pid, 0);  // ends and reaps it
    std::string log;
    enc_test::ReadFile(dir.File("ffmpeg.log"), &log);
    FAIL() << "ffmpeg never opened its port: " << log;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  UdpSocket replay;
  for (const Bytes &p : packets) {
    replay.SendTo(p.data(), p.size(), usPort);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  // The demuxer hands a frame on only once later packets arrive: a trailer of the first frame's
  // packets, renumbered to follow the stream, pushes the stream's last frames out; ffmpeg stops
  // after the stream's own frame count, so the trailer itself is never compared.
  std::vector<Bytes> first;
  for (const Bytes &p : packets) {
    if (RtpTsOf(p) == RtpTsOf(packets.front())) first.push_back(p);
  }
  uint16_t usSeq = static_cast<uint16_t>((packets.back()[2] << 8) | packets.back()[3]);
  uint32_t uiTs = RtpTsOf(packets.back());
  for (int k = 0; k < 4; ++k) {
    uiTs += 3600;
    for (Bytes p : first) {
      ++usSeq;
      p[2] = static_cast<uint8_t>(usSeq >> 8);
      p[3] = static_cast<uint8_t>(usSeq);
      for (int b = 0; b < 4; ++b)
        p[4 + b] = static_cast<uint8_t>(uiTs >> (24 - 8 * b));
      replay.SendTo(p.data(), p.size(), usPort);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }
  const int iStatus = WaitBounded(pid, 30000);
  std::string log;
  enc_test::ReadFile(dir.File("ffmpeg.log"), &log);
  ASSERT_EQ(iStatus, 0) << log;
  std::string bytes;
  ASSERT_TRUE(enc_test::ReadFile(decoded, &bytes));
  const auto frames = enc_test::SplitFrames(bytes, kWidth, kHeight);
  ASSERT_EQ(frames.size(), reference.size()) << log;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(enc_test::FirstDifference(frames[i], reference[i]), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineRtpStream, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace
