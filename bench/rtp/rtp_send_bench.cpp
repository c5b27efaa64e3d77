// Benchmark of the RTP stack: the cost of RtpInit (time and resident memory of its pools) and the
// packets per second and microseconds per packet from RtpApiAllocBuffer through RtpSendBuffer to
// the paced UDP send on loopback, with a 2-byte multiplex key.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/plax_scoped_lock.h"
#include "rtp/rtp_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory in KB (VmRSS) from /proc/self/status.
long ResidentKb() {
  FILE *pFile = std::fopen("/proc/self/status", "r");
  if (pFile == nullptr) return -1;
  char acLine[256];
  long lKb = -1;
  while (std::fgets(acLine, sizeof(acLine), pFile) != nullptr)
    if (std::sscanf(acLine, "VmRSS: %ld kB", &lKb) == 1) break;
  std::fclose(pFile);
  return lKb;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int OpenReceiver(uint16_t *pusPort) {
  const int iFd = socket(AF_INET, SOCK_DGRAM, 0);
  int iBuf = 8 * 1024 * 1024;
  setsockopt(iFd, SOL_SOCKET, SO_RCVBUF, &iBuf, sizeof(iBuf));
  sockaddr_in st{};
  st.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &st.sin_addr);
  bind(iFd, reinterpret_cast<sockaddr *>(&st), sizeof(st));
  socklen_t uiLen = sizeof(st);
  getsockname(iFd, reinterpret_cast<sockaddr *>(&st), &uiLen);
  fcntl(iFd, F_SETFL, fcntl(iFd, F_GETFL) | O_NONBLOCK);
  *pusPort = ntohs(st.sin_port);
  return iFd;
}

long Drain(int iFd) {
  static uint8_t aucBuf[65536];
  long lGot = 0;
  while (recv(iFd, aucBuf, sizeof(aucBuf), 0) > 0)
    ++lGot;
  return lGot;
}

}  // namespace

int main() {
  const long lRssBefore = ResidentKb();
  const Clock::time_point tInit = Clock::now();
  if (RtpInit() != 0) {
    std::fprintf(stderr, "RtpInit failed\n");
    return 1;
  }
  const double dInitMs = Ms(Clock::now() - tInit);
  const long lRssAfter = ResidentKb();
  // 12000 x 2560 + 128 x 24576 + 6 x 3145728 bytes of data areas, plus 15 queues of 65536 slots
  // and 12134 descriptors.
  const double dPoolMb = (12000.0 * 2564 + 128.0 * 24580 + 6.0 * 3145732 + 15.0 * 65536 * 4 +
                          12134.0 * sizeof(RtpBuffer)) /
                         (1024.0 * 1024.0);
  std::printf("RtpInit: %.2f ms, pools %.1f MB allocated, resident +%.1f MB (%ld -> %ld KB)\n",
              dInitMs, dPoolMb, (lRssAfter - lRssBefore) / 1024.0, lRssBefore, lRssAfter);

  uint16_t usPort = 0;
  const int iRecv = OpenReceiver(&usPort);
  PlaxMutex lock(true);
  RtpHandle trans = 0;
  RtpHandle rtp = 0;
  RtpNwAddress stLocal{};
  RtpNwAddress stRemote{};
  RtpUtilFillNwAddress(&stLocal, "127.0.0.1", 0);
  RtpUtilFillNwAddress(&stRemote, "127.0.0.1", usPort);
  if (RtpCreateInstance(nullptr, lock.Get(), RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, &trans) !=
          0 ||
      TransportSetLocalAddr(trans, &stLocal, 0, 0) != 0 ||
      TransportSetRemoteAddr(trans, &stRemote, 16) != 0 ||
      RtpCreateInstance(nullptr, lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &rtp) != 0 ||
      RtpConfigTransport(rtp, trans) != 0 || RtpConfigTransportMultiplex(rtp, 0x002A, 2) != 0 ||
      RtpSetBandwidth(rtp, 32768) != 0 || RtpSetBurstyBandwidth(rtp, 65536) != 0) {
    std::fprintf(stderr, "set-up failed\n");
    return 1;
  }

  constexpr int kPackets = 200000;
  constexpr int kBatch = 64;
  constexpr uint32_t kLen = 1200;
  // Each batch gets the pacing budget of the time it would take at the burst rate, so the
  // figure is the stack's own cost per packet on the paced path, not the pacing rate.
  constexpr int32_t kElapsedUs = 100000;
  long lReceived = 0;
  int iQueued = 0;
  const Clock::time_point tStart = Clock::now();
  while (iQueued < kPackets) {
    for (int i = 0; i < kBatch && iQueued < kPackets; ++i, ++iQueued) {
      RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
      if (pstBuf == nullptr) break;
      RtpHeader stHdr{
          2, 0, 0, 0, 0, 96, static_cast<uint16_t>(iQueued), 3000u * static_cast<uint32_t>(iQueued),
          1};
      RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
      std::memset(pstBuf->pucData + 12, 0x5A, kLen - 12);
      pstBuf->uiLength = kLen;
      if (RtpSendBuffer(rtp, pstBuf, RTP_SEND_TIMESTAMP | RTP_SEND_SSRC) != 0)
        RtpFreeBuffer(pstBuf);
    }
    TransportSendData2Network(trans, kElapsedUs);
    lReceived += Drain(iRecv);
  }
  TransportSendData2Network(trans, 0);
  lReceived += Drain(iRecv);
  const double dMs = Ms(Clock::now() - tStart);
  std::printf(
      "send path: %d packets of %u bytes in %.1f ms: %.0f packets/s, %.2f us/packet, "
      "%.0f Mbit/s; %ld received on loopback\n",
      kPackets, kLen, dMs, kPackets / (dMs / 1000.0), dMs * 1000.0 / kPackets,
      kPackets * (kLen + 2) * 8.0 / (dMs * 1000.0), lReceived);

  RtpDestoryInstance(&rtp);
  RtpDestoryInstance(&trans);
  RtpDeInit();
  close(iRecv);
  return 0;
}
