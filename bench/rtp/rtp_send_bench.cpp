// Benchmark of the RTP stack: the cost of RtpInit (time and resident memory of its pools) and the
// packets per second and microseconds per packet from RtpApiAllocBuffer through RtpSendBuffer to
// the paced UDP send on loopback, with a 2-byte multiplex key. Then a live video stream in real
// time (9.6 Mbit/s under 20 Mbit/s pacing, driven every 2 ms as the projection client drives it),
// once alone and once beside a loopback peer that floods NACKs: the latency of fresh video from
// RtpSendBuffer to the peer's socket, and the share of the sent bytes that were resends.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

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

// A transport on an ephemeral 127.0.0.1 port whose remote address is the receiver's port.
bool OpenTransport(PLAX_MUTEX_S *pstLock, uint16_t usPeerPort, RtpHandle *pTrans,
                   RtpNwAddress *pstLocal) {
  RtpNwAddress stRemote{};
  RtpUtilFillNwAddress(pstLocal, "127.0.0.1", 0);
  RtpUtilFillNwAddress(&stRemote, "127.0.0.1", usPeerPort);
  return RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, pTrans) ==
             0 &&
         TransportSetLocalAddr(*pTrans, pstLocal, 0, 0) == 0 &&
         TransportSetRemoteAddr(*pTrans, &stRemote, 16) == 0;
}

long Drain(int iFd) {
  static uint8_t aucBuf[65536];
  long lGot = 0;
  while (recv(iFd, aucBuf, sizeof(aucBuf), 0) > 0)
    ++lGot;
  return lGot;
}

// One paced live-video run. The peer socket receives the stream; with bFlood it answers every
// tick with NACKs for the newest packets it got (17 packets each, 2 NACKs per millisecond).
struct LiveFigures {
  long lFresh = 0;
  long lResent = 0;
  long lFreshBytes = 0;
  long lResentBytes = 0;
  long lNacks = 0;
  double dMeanMs = 0, dP50Ms = 0, dP99Ms = 0, dMaxMs = 0;
};

void PutBe16(std::vector<uint8_t> *p, uint32_t v) {
  p->push_back(static_cast<uint8_t>(v >> 8));
  p->push_back(static_cast<uint8_t>(v));
}

// A generic NACK (RTPFB, format 1) for the media SSRC: packet id and the 16 following.
std::vector<uint8_t> NackDatagram(uint32_t uiMediaSsrc, uint16_t usPid) {
  std::vector<uint8_t> b{0x81, 205, 0, 3};
  PutBe16(&b, 0x1234);
  PutBe16(&b, 0x5678);
  PutBe16(&b, uiMediaSsrc >> 16);
  PutBe16(&b, uiMediaSsrc & 0xFFFFu);
  PutBe16(&b, usPid);
  PutBe16(&b, 0xFFFF);
  return b;
}

bool RunLive(bool bFlood, LiveFigures *pOut) {
  constexpr uint32_t kSsrc = 0x5EED0001u;
  constexpr uint32_t kVideoLen = 1200;
  constexpr int kPacketsPerTick = 2;  // 1000 packets/s of 1200 bytes: 9.6 Mbit/s
  constexpr int kTicks = 1000;        // 2 s
  constexpr int kNacksPerTick = 4;
  constexpr auto kTick = std::chrono::microseconds(2000);
  uint16_t usPeerPort = 0;
  const int iPeer = OpenReceiver(&usPeerPort);
  PlaxMutex lock(true);
  RtpHandle trans = 0, rtcp = 0, rtp = 0;
  RtpNwAddress stLocal{};
  if (!OpenTransport(lock.Get(), usPeerPort, &trans, &stLocal) ||
      RtpCreateInstance(nullptr, lock.Get(), RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, &rtcp) != 0 ||
      RtcpConfigTransport(rtcp, trans) != 0 ||
      RtpCreateInstance(nullptr, lock.Get(), RTP_INSTANCE_RTP, RTP_DIR_SEND, &rtp) != 0 ||
      RtpConfigTransport(rtp, trans) != 0 || RtpSetSsrcValue(rtp, kSsrc, 1) != 0 ||
      RtpSetMaxRetransNum(rtp, 4) != 0 || RtcpAttachRtpChannel(rtcp, rtp) != 0 ||
      RtpConfigCache(rtp, RTP_CACHE_NACK) != 0 || RtpSetBandwidth(rtp, 20000) != 0) {
    std::fprintf(stderr, "live set-up failed\n");
    return false;
  }
  sockaddr_in stStack{};
  stStack.sin_family = AF_INET;
  stStack.sin_port = stLocal.usPort;
  inet_pton(AF_INET, "127.0.0.1", &stStack.sin_addr);

  std::vector<Clock::time_point> queuedAt(65536);
  std::vector<bool> seen(65536, false);
  std::vector<double> latencies;
  uint16_t usNextSeq = 1;  // the stack numbers from 1
  uint16_t usNewest = 0;
  Clock::time_point tLast = Clock::now();
  Clock::time_point tNext = tLast;
  static uint8_t aucBuf[65536];
  for (int iTick = 0; iTick < kTicks; ++iTick) {
    for (int i = 0; i < kPacketsPerTick; ++i) {
      RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
      if (pstBuf == nullptr) break;
      RtpHeader stHdr{2, 0, 0, 0, 0, 96, 0, 0, kSsrc};
      RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
      std::memset(pstBuf->pucData + 12, 0x5A, kVideoLen - 12);
      pstBuf->uiLength = kVideoLen;
      if (RtpSendBuffer(rtp, pstBuf, 15) != 0) {
        RtpFreeBuffer(pstBuf);
        continue;
      }
      queuedAt[usNextSeq] = Clock::now();
      seen[usNextSeq] = false;
      ++usNextSeq;
    }
    const Clock::time_point tNow = Clock::now();
    const auto iElapsed = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(tNow - tLast).count());
    tLast = tNow;
    TransportSendData2Network(trans, iElapsed > 0 ? iElapsed : 1);
    ssize_t lGot = 0;
    while ((lGot = recv(iPeer, aucBuf, sizeof(aucBuf), 0)) > 0) {
      if (lGot < 12 || aucBuf[1] >= 200) continue;  // RTCP
      const uint16_t usSeq = static_cast<uint16_t>(aucBuf[2] << 8 | aucBuf[3]);
      if (seen[usSeq]) {
        ++pOut->lResent;
        pOut->lResentBytes += lGot;
        continue;
      }
      seen[usSeq] = true;
      usNewest = usSeq;
      ++pOut->lFresh;
      pOut->lFreshBytes += lGot;
      latencies.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - queuedAt[usSeq]).count());
    }
    if (bFlood && usNewest > 17) {
      for (int n = 0; n < kNacksPerTick; ++n) {
        const std::vector<uint8_t> nack =
            NackDatagram(kSsrc, static_cast<uint16_t>(usNewest - 17 * (n + 1)));
        if (sendto(iPeer, nack.data(), nack.size(), 0, reinterpret_cast<sockaddr *>(&stStack),
                   sizeof(stStack)) > 0)
          ++pOut->lNacks;
      }
    }
    TransportReadDataFromNetwork(trans);
    TransportTicks(trans, iElapsed > 0 ? static_cast<uint32_t>(iElapsed) : 1u);
    tNext += kTick;
    std::this_thread::sleep_until(tNext);
  }
  if (!latencies.empty()) {
    double dSum = 0;
    for (double d : latencies)
      dSum += d;
    std::sort(latencies.begin(), latencies.end());
    pOut->dMeanMs = dSum / static_cast<double>(latencies.size());
    pOut->dP50Ms = latencies[latencies.size() / 2];
    pOut->dP99Ms = latencies[latencies.size() * 99 / 100];
    pOut->dMaxMs = latencies.back();
  }
  RtpDestoryInstance(&rtp);
  RtpDestoryInstance(&rtcp);
  RtpDestoryInstance(&trans);
  close(iPeer);
  return true;
}

void PrintLive(const char *pcName, const LiveFigures &f) {
  const long lBytes = f.lFreshBytes + f.lResentBytes;
  std::printf(
      "live video %-11s: %ld fresh packets, latency mean %.2f ms, p50 %.2f ms, p99 %.2f ms, "
      "max %.2f ms; %ld NACKs, %ld resends, resend share %.1f %% of bytes sent\n",
      pcName, f.lFresh, f.dMeanMs, f.dP50Ms, f.dP99Ms, f.dMaxMs, f.lNacks, f.lResent,
      lBytes == 0 ? 0.0
                  : 100.0 * static_cast<double>(f.lResentBytes) / static_cast<double>(lBytes));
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
  if (!OpenTransport(lock.Get(), usPort, &trans, &stLocal) ||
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
  close(iRecv);

  LiveFigures stPlain, stFlood;
  if (!RunLive(false, &stPlain) || !RunLive(true, &stFlood)) {
    RtpDeInit();
    return 1;
  }
  PrintLive("alone", stPlain);
  PrintLive("NACK flood", stFlood);
  RtpDeInit();
  return 0;
}
