// Helpers shared by the RTP stack's tests: the stack's start-up, trace capture, a plain loopback
// UDP socket, and a pcap writer for checking packets with tshark.
#ifndef LUMORA_TESTS_RTP_RTP_TEST_UTIL_H
#define LUMORA_TESTS_RTP_RTP_TEST_UTIL_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/plax_scoped_lock.h"
#include "rtp/rtp_api.h"

namespace rtptest {

// Every trace line the stack outputs, for tests whose contract is the text itself.
class TraceLog {
 public:
  static TraceLog &Get() {
    static TraceLog log;
    return log;
  }
  static void Output(const char *pcFormat, ...) {
    char acLine[512];
    va_list args;
    va_start(args, pcFormat);
    vsnprintf(acLine, sizeof(acLine), pcFormat, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(Get().m_mutex);
    Get().m_lines.emplace_back(acLine);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }
  bool Contains(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string &line : m_lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  size_t Count(const std::string &text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t ulCount = 0;
    for (const std::string &line : m_lines)
      if (line.find(text) != std::string::npos) ++ulCount;
    return ulCount;
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines.size();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

inline void EnableTrace(bool bOn) {
  RtpSetDbgTrace(&TraceLog::Output);
  for (uint32_t m = 0; m < 4; ++m)
    RtpSetDbgLevel(m, 4, bOn ? 1 : 0);
}

// Starts the stack once for the whole test program.
class RtpStack : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(RtpInit(), 0u); }
  void TearDown() override { RtpDeInit(); }
};

// Frees a buffer still held at the end of a scope.
struct BufferHolder {
  RtpBuffer *pstBuf = nullptr;
  explicit BufferHolder(RtpBuffer *p) : pstBuf(p) {}
  ~BufferHolder() {
    if (pstBuf != nullptr) RtpFreeBuffer(pstBuf);
  }
  RtpBuffer *Release() {
    RtpBuffer *p = pstBuf;
    pstBuf = nullptr;
    return p;
  }
};

// An instance destroyed at the end of a scope.
struct InstanceHolder {
  RtpHandle handle = 0;
  InstanceHolder() = default;
  explicit InstanceHolder(RtpHandle h) : handle(h) {}
  ~InstanceHolder() {
    if (handle != 0) RtpDestoryInstance(&handle);
  }
  InstanceHolder(const InstanceHolder &) = delete;
  InstanceHolder &operator=(const InstanceHolder &) = delete;
};

inline RtpNwAddress LoopbackAddr(uint16_t usPort, const char *pcIp = "127.0.0.1") {
  RtpNwAddress st{};
  RtpUtilFillNwAddress(&st, pcIp, usPort);
  return st;
}

// A plain non-blocking UDP socket on a loopback address, as a peer of the stack.
class UdpPeer {
 public:
  explicit UdpPeer(const char *pcIp = "127.0.0.1") {
    m_iFd = socket(AF_INET, SOCK_DGRAM, 0);
    int iBuf = 4 * 1024 * 1024;
    (void)setsockopt(m_iFd, SOL_SOCKET, SO_RCVBUF, &iBuf, sizeof(iBuf));
    sockaddr_in st{};
    st.sin_family = AF_INET;
    inet_pton(AF_INET, pcIp, &st.sin_addr);
    if (bind(m_iFd, reinterpret_cast<sockaddr *>(&st), sizeof(st)) != 0) {
      close(m_iFd);
      m_iFd = -1;
      return;
    }
    socklen_t uiLen = sizeof(st);
    getsockname(m_iFd, reinterpret_cast<sockaddr *>(&st), &uiLen);
    m_usPort = ntohs(st.sin_port);
    fcntl(m_iFd, F_SETFL, fcntl(m_iFd, F_GETFL) | O_NONBLOCK);
    m_stAddr = LoopbackAddr(m_usPort, pcIp);
  }
  ~UdpPeer() {
    if (m_iFd >= 0) close(m_iFd);
  }
  UdpPeer(const UdpPeer &) = delete;
  UdpPeer &operator=(const UdpPeer &) = delete;

  bool Ok() const { return m_iFd >= 0; }
  uint16_t Port() const { return m_usPort; }
  const RtpNwAddress &Addr() const { return m_stAddr; }

  bool SendTo(const std::vector<uint8_t> &data, uint16_t usPort, const char *pcIp = "127.0.0.1") {
    sockaddr_in st{};
    st.sin_family = AF_INET;
    st.sin_port = htons(usPort);
    inet_pton(AF_INET, pcIp, &st.sin_addr);
    return sendto(m_iFd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&st),
                  sizeof(st)) == static_cast<ssize_t>(data.size());
  }
  // One pending datagram, or false when none is waiting.
  bool Recv(std::vector<uint8_t> *pOut) {
    uint8_t aucBuf[65536];
    const ssize_t lGot = recv(m_iFd, aucBuf, sizeof(aucBuf), 0);
    if (lGot < 0) return false;
    pOut->assign(aucBuf, aucBuf + lGot);
    return true;
  }
  // Every pending datagram.
  std::vector<std::vector<uint8_t>> RecvAll() {
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> one;
    while (Recv(&one))
      all.push_back(one);
    return all;
  }

 private:
  int m_iFd = -1;
  uint16_t m_usPort = 0;
  RtpNwAddress m_stAddr{};
};

// A pcap file of IPv4/UDP datagrams (link type RAW) for tshark.
class PcapWriter {
 public:
  explicit PcapWriter(const std::string &path) : m_pFile(std::fopen(path.c_str(), "wb")) {
    // magic, version 2.4, zone 0, accuracy 0, snap length 65535, link type 101 (raw IP)
    const uint32_t uiMagic = 0xA1B2C3D4u, uiZero = 0, uiSnap = 65535, uiLink = 101;
    const uint16_t usMajor = 2, usMinor = 4;
    uint8_t aucHdr[24];
    std::memcpy(aucHdr, &uiMagic, 4);
    std::memcpy(aucHdr + 4, &usMajor, 2);
    std::memcpy(aucHdr + 6, &usMinor, 2);
    std::memcpy(aucHdr + 8, &uiZero, 4);
    std::memcpy(aucHdr + 12, &uiZero, 4);
    std::memcpy(aucHdr + 16, &uiSnap, 4);
    std::memcpy(aucHdr + 20, &uiLink, 4);
    if (m_pFile != nullptr) std::fwrite(aucHdr, 1, sizeof(aucHdr), m_pFile);
  }
  ~PcapWriter() { Close(); }
  void Close() {
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  bool Ok() const { return m_pFile != nullptr; }

  void Add(uint16_t usSrcPort, uint16_t usDstPort, const std::vector<uint8_t> &payload) {
    std::vector<uint8_t> pkt(28 + payload.size());
    const uint16_t usTotal = static_cast<uint16_t>(pkt.size());
    pkt[0] = 0x45;
    pkt[2] = static_cast<uint8_t>(usTotal >> 8);
    pkt[3] = static_cast<uint8_t>(usTotal);
    pkt[8] = 64;  // TTL
    pkt[9] = 17;  // UDP
    const uint8_t aucLoop[4] = {127, 0, 0, 1};
    std::memcpy(&pkt[12], aucLoop, 4);
    std::memcpy(&pkt[16], aucLoop, 4);
    uint32_t uiSum = 0;
    for (int i = 0; i < 20; i += 2)
      uiSum += static_cast<uint32_t>(pkt[i] << 8 | pkt[i + 1]);
    while (uiSum >> 16)
      uiSum = (uiSum & 0xFFFF) + (uiSum >> 16);
    const uint16_t usCk = static_cast<uint16_t>(~uiSum);
    pkt[10] = static_cast<uint8_t>(usCk >> 8);
    pkt[11] = static_cast<uint8_t>(usCk);
    const uint16_t usUdpLen = static_cast<uint16_t>(8 + payload.size());
    pkt[20] = static_cast<uint8_t>(usSrcPort >> 8);
    pkt[21] = static_cast<uint8_t>(usSrcPort);
    pkt[22] = static_cast<uint8_t>(usDstPort >> 8);
    pkt[23] = static_cast<uint8_t>(usDstPort);
    pkt[24] = static_cast<uint8_t>(usUdpLen >> 8);
    pkt[25] = static_cast<uint8_t>(usUdpLen);
    std::memcpy(&pkt[28], payload.data(), payload.size());
    const uint32_t auiRec[4] = {1700000000u + m_uiCount, 0, static_cast<uint32_t>(pkt.size()),
                                static_cast<uint32_t>(pkt.size())};
    ++m_uiCount;
    if (m_pFile == nullptr) return;
    std::fwrite(auiRec, 4, 4, m_pFile);
    std::fwrite(pkt.data(), 1, pkt.size(), m_pFile);
  }

 private:
  std::FILE *m_pFile;
  uint32_t m_uiCount = 0;
};

inline bool TsharkAvailable() {
  return std::system("tshark -v > /dev/null 2>&1") == 0;
}

// Runs tshark over the file with RTP on port 5004 and RTCP on 5005 and returns one line per
// packet with the requested fields separated by '|'.
inline std::vector<std::string> Tshark(const std::string &path, const std::string &fields) {
  std::string cmd = "tshark -r '" + path +
                    "' -d udp.port==5004,rtp -d udp.port==5005,rtcp -T fields -E separator='|'";
  size_t ulStart = 0;
  while (ulStart <= fields.size()) {
    const size_t ulEnd = fields.find(',', ulStart);
    cmd += " -e " + fields.substr(ulStart, ulEnd - ulStart);
    if (ulEnd == std::string::npos) break;
    ulStart = ulEnd + 1;
  }
  cmd += " 2>/dev/null";
  std::vector<std::string> lines;
  FILE *pPipe = popen(cmd.c_str(), "r");
  if (pPipe == nullptr) return lines;
  char acLine[4096];
  while (std::fgets(acLine, sizeof(acLine), pPipe) != nullptr) {
    std::string line(acLine);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    lines.push_back(line);
  }
  pclose(pPipe);
  return lines;
}

inline std::string TempDir() {
  char acTmpl[] = "/tmp/rtp_test_XXXXXX";
  const char *pcDir = mkdtemp(acTmpl);
  return pcDir != nullptr ? std::string(pcDir) : std::string("/tmp");
}

}  // namespace rtptest

#endif  // LUMORA_TESTS_RTP_RTP_TEST_UTIL_H
