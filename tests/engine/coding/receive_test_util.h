// Test helpers for the receive side: an RFC 6184 depacketiser that fills the received-packet
// record the way the RTP receive path hands it over, ffmpeg's RTP muxer captured on a loopback
// socket, and a settable clock.
#ifndef LUMORA_TESTS_ENGINE_CODING_RECEIVE_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CODING_RECEIVE_TEST_UTIL_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/coding/frame_buffer.h"
#include "engine/transport/utility/rtp_utility.h"

namespace recv_test {

using namespace vxe_engine;

// One received RTP packet as bytes.
struct RtpBytes {
  std::vector<uint8_t> bytes;
  uint16_t Seq() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[3]); }
};

// A parsed packet: the header record and where its payload lies.
struct Parsed {
  VxeRTPReceivedHeader header;
  const uint8_t *payload = nullptr;
  uint32_t size = 0;
  bool ok = false;
};

inline bool IsKeyNal(uint8_t ucType) {
  return ucType == 5 || ucType == 7 || ucType == 8;
}

// Parses an RTP packet with an H.264 payload. bFirst marks the first packet of its frame.
inline Parsed Depacketise(const RtpBytes &rPkt, bool bFirst) {
  Parsed p;
  ModuleRTPUtility::RTPHeaderParser parser(rPkt.bytes.data(),
                                           static_cast<uint32_t>(rPkt.bytes.size()));
  if (parser.Parse(p.header.header, 255) != 1) return p;
  const uint32_t uiHead = p.header.header.headerLength;
  if (uiHead + 1 > rPkt.bytes.size()) return p;
  const uint8_t *pPay = rPkt.bytes.data() + uiHead;
  const uint32_t uiLen =
      static_cast<uint32_t>(rPkt.bytes.size()) - uiHead - p.header.header.paddingLength;
  RTPVideoHeader &v = p.header.type;
  v.codec = kRtpH264Video;
  v.isFirstPacket = bFirst ? 1 : 0;
  const uint8_t ucNal = pPay[0] & 0x1F;
  RTPVideoHeaderH264 &h = v.h264;
  h.naluType = ucNal;
  bool bKey = IsKeyNal(ucNal);
  if (ucNal == 24) {
    uint32_t uiPos = 1;
    const uint32_t uiBase = 3;  // the first unit's bytes
    while (uiPos + 2 <= uiLen && h.nalusLength < kMaxNalusPerPacket) {
      const uint16_t usSize = static_cast<uint16_t>(pPay[uiPos] << 8 | pPay[uiPos + 1]);
      if (uiPos + 2 + usSize > uiLen) return p;
      h.nalOffsets[h.nalusLength] = static_cast<uint16_t>(uiPos + 2 - uiBase);
      h.nalSizes[h.nalusLength] = usSize;
      if (IsKeyNal(pPay[uiPos + 2] & 0x1F)) bKey = true;
      h.nalusLength++;
      uiPos += 2 + usSize;
    }
    h.startOfNalu = 1;
    p.payload = pPay + uiBase;
    p.size = uiLen - uiBase;
  } else if (ucNal == 28) {
    if (uiLen < 2) return p;
    h.fuStart = (pPay[1] & 0x80) != 0 ? 1 : 0;
    h.fuEnd = (pPay[1] & 0x40) != 0 ? 1 : 0;
    h.nalHeader = static_cast<uint8_t>((pPay[0] & 0xE0) | (pPay[1] & 0x1F));
    h.startOfNalu = h.fuStart;
    bKey = IsKeyNal(pPay[1] & 0x1F);
    p.payload = pPay + 2;
    p.size = uiLen - 2;
  } else {
    h.startOfNalu = 1;
    p.payload = pPay;
    p.size = uiLen;
  }
  p.header.frameType = bKey ? kVideoFrameKey : kVideoFrameRef;
  p.ok = true;
  return p;
}

// Which packets of an in-order stream start a frame: the first one of a new time stamp.
inline uint32_t RtpTimestamp(const RtpBytes &r) {
  return static_cast<uint32_t>(r.bytes[4]) << 24 | static_cast<uint32_t>(r.bytes[5]) << 16 |
         static_cast<uint32_t>(r.bytes[6]) << 8 | r.bytes[7];
}
inline std::vector<bool> FirstFlags(const std::vector<RtpBytes> &rStream) {
  std::vector<bool> flags;
  for (size_t i = 0; i < rStream.size(); i++) {
    flags.push_back(i == 0 || RtpTimestamp(rStream[i]) != RtpTimestamp(rStream[i - 1]));
  }
  return flags;
}

// Runs ffmpeg's RTP muxer over a short H.264 test stream towards a loopback socket and returns
// the packets in arrival order; empty when ffmpeg is missing or failed.
inline std::vector<RtpBytes> CaptureFfmpegRtp(int iFrames, std::string *pErr) {
  std::vector<RtpBytes> out;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return out;
  int iBuf = 8 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &iBuf, sizeof(iBuf));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    close(fd);
    return out;
  }
  const std::string cmd =
      "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=176x144:rate=15 -frames:v " +
      std::to_string(iFrames) +
      " -c:v libx264 -preset ultrafast -bf 0 -g 8 -pix_fmt yuv420p -f rtp "
      "'rtp://127.0.0.1:" +
      std::to_string(ntohs(addr.sin_port)) + "?pkt_size=300' >/dev/null 2>&1";
  FILE *pProc = popen(cmd.c_str(), "r");
  if (pProc == nullptr) {
    close(fd);
    return out;
  }
  // Bounded: at most 20 s, ending after 1.5 s without a datagram.
  for (int iQuiet = 0, iRounds = 0; iQuiet < 15 && iRounds < 200; iRounds++) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) {
      iQuiet++;
      continue;
    }
    iQuiet = 0;
    uint8_t buf[2048];
    for (;;) {
      const ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
      if (n <= 0) break;
      const int iPt = buf[1] & 0x7F;
      if (n >= 12 && (iPt < 72 || iPt >= 80)) out.push_back({std::vector<uint8_t>(buf, buf + n)});
    }
  }
  const int iStatus = pclose(pProc);
  close(fd);
  if (iStatus != 0 && pErr != nullptr) *pErr = "ffmpeg exit " + std::to_string(iStatus);
  return out;
}

// Access units packetised by the engine's own RTP sender, in sending order.
std::vector<std::vector<uint8_t>> PacketiseWithOwnSender(const std::vector<std::string> &units);

// A clock the test moves by hand; a sleep on it moves it on at once.
struct FakeClock {
  int64_t now = 1000000;
  static int64_t Read(void *p) { return static_cast<FakeClock *>(p)->now; }
  static void Sleep(void *p, uint32_t uiMs) { static_cast<FakeClock *>(p)->now += uiMs; }
};

}  // namespace recv_test

#endif  // LUMORA_TESTS_ENGINE_CODING_RECEIVE_TEST_UTIL_H
