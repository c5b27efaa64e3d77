// Benchmark of NACK recovery: a sender and a receiver stack joined by an in-process shim that
// delays every datagram by 10 ms and drops a random share of them (both directions), video at
// 20 Mbit/s in 1200-byte packets driven every 2 ms as the projection client drives its stack.
// For 0 % (the reference run), 5 %, 10 % and 20 % loss it prints the NACK request rate, the CPU
// the sender spends answering requests, and the share of packets delivered in order within
// 100 ms of being queued.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "platform/plax_scoped_lock.h"
#include "rtp/rtp_api.h"

namespace {

constexpr uint32_t kDelayUs = 10000;
constexpr uint32_t kTickUs = 2000;
constexpr uint32_t kPacketBytes = 1200;
constexpr uint32_t kBitsPerSecond = 20000000;
constexpr uint32_t kRunMs = 4000;
constexpr uint32_t kDeadlineUs = 100000;
constexpr uint32_t kVideoKey = 0x11;
constexpr uint32_t kRtcpKey = 0x81;

uint64_t NowUs() {
  timespec st{};
  clock_gettime(CLOCK_MONOTONIC, &st);
  return static_cast<uint64_t>(st.tv_sec) * 1000000u + static_cast<uint64_t>(st.tv_nsec) / 1000u;
}

uint64_t ThreadCpuNs() {
  timespec st{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &st);
  return static_cast<uint64_t>(st.tv_sec) * 1000000000u + static_cast<uint64_t>(st.tv_nsec);
}

struct Datagram {
  uint64_t ulDeliverUs;
  std::vector<uint8_t> bytes;
};

// One direction of the shim.
struct Pipe {
  std::deque<Datagram> queue;
};

struct Side {
  Pipe *pstOut = nullptr;  // datagrams this side sends
  Pipe *pstIn = nullptr;   // datagrams this side receives
  double dLoss = 0;
  std::mt19937 *pRng = nullptr;
  uint32_t uiNackIds = 0;  // packet ids asked for by the NACKs this side sent
  uint32_t uiNackPackets = 0;
  RtpNwAddress stPeer{};
};

void CountNacks(Side *pstSide, const uint8_t *pucData, uint32_t uiLen) {
  uint32_t uiAt = 2;  // the multiplex key
  while (uiAt + 4 <= uiLen) {
    const uint32_t uiPkt = 4u * ((pucData[uiAt + 2] << 8 | pucData[uiAt + 3]) + 1u);
    if (uiPkt > uiLen - uiAt) return;
    if (pucData[uiAt + 1] == RTCP_PT_RTPFB && (pucData[uiAt] & 0x1F) == RTCP_FMT_NACK) {
      ++pstSide->uiNackPackets;
      for (uint32_t f = uiAt + 12; f + 4 <= uiAt + uiPkt; f += 4) {
        uint32_t uiMask = pucData[f + 2] << 8 | pucData[f + 3];
        uint32_t uiIds = 1;
        for (; uiMask != 0; uiMask &= uiMask - 1)
          ++uiIds;
        pstSide->uiNackIds += uiIds;
      }
    }
    uiAt += uiPkt;
  }
}

int32_t ShimIo(void *pUser, RtpHandle, uint32_t uiDirection, RtpBuffer **ppstBuf,
               RtpNwAddress *pstPeer, RtpNwAddress *) {
  auto *pstSide = static_cast<Side *>(pUser);
  if (uiDirection == TRANSPORT_IO_SEND) {
    const RtpBuffer *pstBuf = *ppstBuf;
    CountNacks(pstSide, pstBuf->pucData, pstBuf->uiLength);
    if (std::uniform_real_distribution<double>(0, 1)(*pstSide->pRng) < pstSide->dLoss) return 0;
    pstSide->pstOut->queue.push_back(
        {NowUs() + kDelayUs,
         std::vector<uint8_t>(pstBuf->pucData, pstBuf->pucData + pstBuf->uiLength)});
    return 0;
  }
  std::deque<Datagram> &queue = pstSide->pstIn->queue;
  if (queue.empty() || queue.front().ulDeliverUs > NowUs()) return 1;
  RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
  if (pstBuf == nullptr) return 1;
  const std::vector<uint8_t> &bytes = queue.front().bytes;
  std::memcpy(pstBuf->pucData, bytes.data(), bytes.size());
  pstBuf->uiLength = static_cast<uint32_t>(bytes.size());
  queue.pop_front();
  *pstPeer = pstSide->stPeer;
  *ppstBuf = pstBuf;
  return 0;
}

struct Result {
  double dLoss;
  uint32_t uiSent;
  uint32_t uiOnTime;
  uint32_t uiDelivered;
  double dNackIdsPerSec;
  double dNackPacketsPerSec;
  double dAnswerCpuUsPerSec;
  uint32_t uiResent;
  uint32_t uiSendRtt;
  uint32_t uiRecvRtt;
};

bool Check(uint32_t uiRet, const char *pcWhat) {
  if (uiRet != 0) std::fprintf(stderr, "set-up failed: %s\n", pcWhat);
  return uiRet == 0;
}

bool RunOne(double dLoss, Result *pstOut) {
  PlaxMutex lock(true);
  PLAX_MUTEX_S *pstLock = lock.Get();
  std::mt19937 rng(12345);
  Pipe toRecv, toSend;
  Side send, recv;
  send.pstOut = &toRecv;
  send.pstIn = &toSend;
  recv.pstOut = &toSend;
  recv.pstIn = &toRecv;
  send.dLoss = recv.dLoss = dLoss;
  send.pRng = recv.pRng = &rng;
  RtpUtilFillNwAddress(&send.stPeer, "127.0.0.1", 40002);
  RtpUtilFillNwAddress(&recv.stPeer, "127.0.0.1", 40001);

  RtpHandle sTrans = 0, rTrans = 0, sRtcp = 0, rRtcp = 0, video = 0, rx = 0;
  bool bOk =
      Check(RtpCreateInstance(&send, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, &sTrans),
            "transport") &&
      Check(RtpCreateInstance(&recv, pstLock, RTP_INSTANCE_TRANSPORT, RTP_DIR_SENDRECV, &rTrans),
            "transport") &&
      Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, &sRtcp),
            "rtcp") &&
      Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTCP, RTP_DIR_SENDRECV, &rRtcp),
            "rtcp") &&
      Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_SEND, &video), "video") &&
      Check(RtpCreateInstance(nullptr, pstLock, RTP_INSTANCE_RTP, RTP_DIR_RECV, &rx), "rx");
  bOk = bOk && Check(TransportRegSendRecv(sTrans, ShimIo), "io") &&
        Check(TransportRegSendRecv(rTrans, ShimIo), "io") &&
        Check(RtcpConfigTransport(sRtcp, sTrans), "rtcp transport") &&
        Check(RtcpConfigTransport(rRtcp, rTrans), "rtcp transport") &&
        Check(RtcpConfigTransportMultiplex(sRtcp, 3, kRtcpKey, 2), "key") &&
        Check(RtcpConfigTransportMultiplex(rRtcp, 3, kRtcpKey, 2), "key") &&
        Check(RtpConfigTransport(video, sTrans), "video transport") &&
        Check(RtpSetMaxRetransNum(video, 4), "retrans") &&
        Check(RtcpAttachRtpChannel(sRtcp, video), "bind") &&
        Check(RtpConfigCache(video, RTP_CACHE_NACK), "cache") &&
        Check(RtpConfigTransportMultiplex(video, kVideoKey, 2), "key") &&
        Check(RtpSetBandwidth(video, 32768), "rate") &&
        Check(RtpSetBurstyBandwidth(video, 65536), "burst") &&
        Check(RtpConfigTransport(rx, rTrans), "rx transport") &&
        Check(RtcpAttachRtpChannel(rRtcp, rx), "bind") &&
        Check(RtpConfigCache(rx, RTP_CACHE_NACK), "cache") &&
        Check(RtpUpdateJitterBuffer(rx, 100), "window") &&
        Check(RtpConfigTransportMultiplex(rx, kVideoKey, 2), "key");
  if (!bOk) return false;

  const uint32_t uiPerSecond = kBitsPerSecond / 8 / kPacketBytes;
  std::vector<uint64_t> queuedAt;  // by index - 1
  queuedAt.reserve(uiPerSecond * kRunMs / 1000 + 16);
  uint32_t uiOnTime = 0, uiDelivered = 0;
  uint64_t ulAnswerCpuNs = 0;
  const uint64_t ulStart = NowUs();
  uint64_t ulLast = ulStart;
  double dOwed = 0;
  uint32_t uiLastReport = 0;
  const uint64_t ulEnd = ulStart + kRunMs * 1000ull;
  const uint64_t ulDrainEnd = ulEnd + 500000;
  for (uint64_t ulNow = NowUs(); ulNow < ulDrainEnd; ulNow = NowUs()) {
    const auto uiElapsed = static_cast<uint32_t>(ulNow - ulLast);
    ulLast = ulNow;
    if (ulNow < ulEnd) {
      dOwed += static_cast<double>(uiPerSecond) * uiElapsed / 1e6;
      for (; dOwed >= 1; dOwed -= 1) {
        RtpBuffer *pstBuf = RtpApiAllocBuffer(0);
        if (pstBuf == nullptr) break;
        const RtpHeader stHdr{2, 0, 0, 0, 0, 96, 0, 0, 1};
        RtpHdrWriteRtphdr(pstBuf->pucData, pstBuf->uiLength, &stHdr);
        pstBuf->uiLength = kPacketBytes;
        if (RtpSendBuffer(video, pstBuf, 15) != 0) {
          RtpFreeBuffer(pstBuf);
          break;
        }
        queuedAt.push_back(ulNow);
      }
    }
    const uint32_t uiMs = static_cast<uint32_t>((ulNow - ulStart) / 1000);
    if (uiMs / 200 != uiLastReport) {  // reports both ways teach each side the round trip
      uiLastReport = uiMs / 200;
      RtcpNetworkFeedback(sRtcp);
      RtcpNetworkFeedback(rRtcp);
    }
    TransportSendData2Network(sTrans, static_cast<int32_t>(uiElapsed));
    TransportReadDataFromNetwork(rTrans);
    TransportTicks(rTrans, uiElapsed);
    TransportSendData2Network(rTrans, static_cast<int32_t>(uiElapsed));
    const uint64_t ulCpu0 = ThreadCpuNs();
    TransportReadDataFromNetwork(sTrans);  // NACKs are answered here
    ulAnswerCpuNs += ThreadCpuNs() - ulCpu0;
    TransportTicks(sTrans, uiElapsed);
    for (int i = 0; i < 4096; ++i) {
      RtpBuffer *pstOut = nullptr;
      if (RtpRecvBuffer(rx, &pstOut, RTP_RECV_IN_ORDER) != 0) break;
      const uint32_t uiIdx = RtpBufferSeqNum(pstOut) - 1;
      ++uiDelivered;
      if (uiIdx < queuedAt.size() && NowUs() - queuedAt[uiIdx] <= kDeadlineUs) ++uiOnTime;
      PlaxScopedLock guard(pstLock);
      RtpFreeBuffer(pstOut);
    }
    const uint64_t ulSpent = NowUs() - ulNow;
    if (ulSpent < kTickUs) PLAX_SleepNs((kTickUs - ulSpent) * 1000);
  }
  RtpNetworkInfo stSend{};
  (void)RtpGetNetworkInfo(video, &stSend, 0xFFFFFFFFu);
  const double dSeconds = kRunMs / 1000.0;
  *pstOut = Result{dLoss,
                   static_cast<uint32_t>(queuedAt.size()),
                   uiOnTime,
                   uiDelivered,
                   recv.uiNackIds / dSeconds,
                   recv.uiNackPackets / dSeconds,
                   ulAnswerCpuNs / 1000.0 / dSeconds,
                   stSend.uiRecoverCount,
                   RtcpTtl(sRtcp),
                   RtcpTtl(rRtcp)};
  for (RtpHandle *p : {&video, &rx, &sRtcp, &rRtcp, &sTrans, &rTrans})
    RtpDestoryInstance(p);
  return true;
}

}  // namespace

int main() {
  if (RtpInit() != 0) {
    std::fprintf(stderr, "RtpInit failed\n");
    return 1;
  }
  std::printf(
      "NACK recovery, 20 Mbit/s of %u-byte packets, %u ms one-way delay, random loss "
      "both ways, %u ms per run, receive window 100 ms\n",
      kPacketBytes, kDelayUs / 1000, kRunMs);
  std::printf("%6s %8s %10s %10s %12s %14s %12s %10s %9s\n", "loss", "sent", "delivered", "<=100ms",
              "NACK ids/s", "NACK pkts/s", "answer us/s", "resent", "RTT ms");
  for (double dLoss : {0.0, 0.05, 0.10, 0.20}) {
    Result st{};
    if (!RunOne(dLoss, &st)) return 1;
    std::printf("%5.0f%% %8u %10u %9.2f%% %12.1f %14.1f %12.1f %10u %4u/%-4u\n", st.dLoss * 100,
                st.uiSent, st.uiDelivered, st.uiSent == 0 ? 0.0 : 100.0 * st.uiOnTime / st.uiSent,
                st.dNackIdsPerSec, st.dNackPacketsPerSec, st.dAnswerCpuUsPerSec, st.uiResent,
                st.uiSendRtt, st.uiRecvRtt);
  }
  RtpDeInit();
  return 0;
}
