// The client's media send path: payload encryption + queueing + the paced send of the RTP
// adapter, beside the raw cost of AES-256-CBC on the same payloads through OpenSSL's EVP
// interface in the same run; then the frame latency from the frame's hand-in to its last packet
// arriving at a loopback receiver at 30 fps with the recording media stand-in pulling.
//
// The control channel is not part of this road: the media side is set up directly (as the
// connection's set-up does once the receiver has granted the session).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "media_recorder.h"
#include "projection/media/projection_client_media_internal.h"
#include "rtp/rtp_api.h"
#include "shims/cv_pixel_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kPayload = 1200;
constexpr uint32_t kPackets = 20000;
constexpr uint32_t kBatch = 1000;
constexpr char kClient[] = "127.0.0.66";

double Us(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// A loopback receiver: counts datagrams and notes the arrival of every marker packet.
struct Receiver {
  int iSock = -1;
  uint16_t usPort = 0;
  std::atomic<uint32_t> uiCount{0};
  std::atomic<bool> bRun{true};
  std::mutex mutex;
  std::vector<Clock::time_point> vecMarkers;
  std::thread th;

  bool Open() {
    iSock = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in st{};
    st.sin_family = AF_INET;
    st.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int iBuf = 8 << 20;
    (void)setsockopt(iSock, SOL_SOCKET, SO_RCVBUF, &iBuf, sizeof(iBuf));
    if (iSock < 0 || bind(iSock, reinterpret_cast<sockaddr *>(&st), sizeof(st)) != 0) return false;
    socklen_t uiLen = sizeof(st);
    (void)getsockname(iSock, reinterpret_cast<sockaddr *>(&st), &uiLen);
    usPort = ntohs(st.sin_port);
    th = std::thread([this] {
      uint8_t aucBuf[4096];
      while (bRun.load()) {
        pollfd stPoll{iSock, POLLIN, 0};
        if (poll(&stPoll, 1, 20) <= 0) continue;
        const ssize_t n = recv(iSock, aucBuf, sizeof(aucBuf), 0);
        if (n < 14 || (aucBuf[1] & 1u) != 0) continue;  // RTCP is not counted
        uiCount.fetch_add(1);
        if ((aucBuf[3] & 0x80u) != 0) {
          std::lock_guard<std::mutex> lock(mutex);
          vecMarkers.push_back(Clock::now());
        }
      }
    });
    return true;
  }
  void Close() {
    bRun.store(false);
    if (th.joinable()) th.join();
    if (iSock >= 0) close(iSock);
  }
  bool WaitFor(uint32_t uiTarget, int iMs) {
    const auto tEnd = Clock::now() + std::chrono::milliseconds(iMs);
    while (uiCount.load() < uiTarget && Clock::now() < tEnd)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    return uiCount.load() >= uiTarget;
  }
};

double RawCbcUsPerPacket(const uint8_t *pucKey, const uint8_t *pucIv) {
  std::vector<uint8_t> vecIn(kPayload, 0x5A);
  std::vector<uint8_t> vecOut(kPayload + 16);
  EVP_CIPHER_CTX *pCtx = EVP_CIPHER_CTX_new();
  const auto t0 = Clock::now();
  for (uint32_t i = 0; i < kPackets; ++i) {
    int iLen = 0;
    int iFinal = 0;
    vecIn[0] = static_cast<uint8_t>(i);
    (void)EVP_EncryptInit_ex(pCtx, EVP_aes_256_cbc(), nullptr, pucKey, pucIv);
    (void)EVP_EncryptUpdate(pCtx, vecOut.data(), &iLen, vecIn.data(), kPayload);
    (void)EVP_EncryptFinal_ex(pCtx, vecOut.data() + iLen, &iFinal);
  }
  const double dUs = Us(Clock::now() - t0) / kPackets;
  EVP_CIPHER_CTX_free(pCtx);
  return dUs;
}

}  // namespace

int main() {
  uint8_t aucKey[32];
  uint8_t aucIv[16];
  for (int i = 0; i < 32; ++i)
    aucKey[i] = static_cast<uint8_t>(i * 11 + 3);
  for (int i = 0; i < 16; ++i)
    aucIv[i] = static_cast<uint8_t>(i * 5 + 1);

  Receiver rx;
  if (!rx.Open()) {
    std::fprintf(stderr, "no loopback socket\n");
    return 1;
  }
  LumoraMediaRecorderReset();
  if (ProjectionClientTcpInit() != 0 || ProjectionClientCfgInit() != 0 ||
      ProjectionClientInitMediaService() != 0 || ProjectionClientMediaDataInit() != 0 ||
      ProjectionClientRtpAdapterInit(kClient, 0) != 0) {
    std::fprintf(stderr, "media side did not start\n");
    return 1;
  }
  RtpNwAddress stRemote{};
  RtpUtilFillNwAddress(&stRemote, "127.0.0.1", rx.usPort);
  (void)ProjectionClientRtpSetRemoteAddr(&stRemote);
  (void)ProjectionClientRtpSetEncyptMode(1, 1);  // CBC
  (void)ProjectionClientRtpSetSessionKeys(5, 0, aucKey, nullptr, aucIv);
  ProjectionClientGetTcpClientGlbMngr()->udwServerFeature.store(1);
  (void)ProjectionClientUpdateRtpConfig();

  // 1. Encrypt + queue on the producer's thread, paced send on the adapter's thread.
  std::vector<uint8_t> vecPacket(12 + kPayload, 0x33);
  vecPacket[0] = 0x80;
  vecPacket[1] = 105;
  uint32_t uiRefused = 0;
  Clock::duration dProduce{};
  const auto tStart = Clock::now();
  for (uint32_t uiSent = 0; uiSent < kPackets;) {
    const auto t0 = Clock::now();
    for (uint32_t k = 0; k < kBatch; ++k, ++uiSent) {
      vecPacket[2] = static_cast<uint8_t>(uiSent >> 8);
      vecPacket[3] = static_cast<uint8_t>(uiSent);
      if (ProjectionClientSendVelAuxData(vecPacket.data(), static_cast<uint32_t>(vecPacket.size()),
                                         nullptr, nullptr) != 0) {
        ++uiRefused;
      }
    }
    dProduce += Clock::now() - t0;
    // The stack's main queue holds 4000 packets: let the paced send drain each batch.
    (void)rx.WaitFor(uiSent - uiRefused, 10000);
  }
  const bool bAll = rx.WaitFor(kPackets - uiRefused, 10000);
  const double dTotalUs = Us(Clock::now() - tStart);
  const double dRaw = RawCbcUsPerPacket(aucKey, aucIv);
  const double dAdapter = Us(dProduce) / kPackets;
  std::printf("media path, %u packets of %u payload bytes (AES-256-CBC, send-time extension)\n",
              kPackets, kPayload);
  std::printf("  raw EVP AES-256-CBC        : %8.3f us/packet  %10.0f packets/s\n", dRaw,
              1e6 / dRaw);
  std::printf("  adapter encrypt + queue    : %8.3f us/packet  %10.0f packets/s  (%.2fx raw)\n",
              dAdapter, 1e6 / dAdapter, dAdapter / dRaw);
  std::printf(
      "  paced send to the receiver : %8.3f us/packet  %10.0f packets/s  (%u arrived%s,"
      " %u refused; video rate 32768 kbit/s, burst 65536)\n",
      dTotalUs / kPackets, kPackets / (dTotalUs / 1e6), rx.uiCount.load(), bAll ? "" : " - not all",
      uiRefused);

  // 2. Frame latency at 30 fps through the stand-in's pull: hand-in to the last packet's
  // arrival (10 packets of 1200 bytes a frame).
  constexpr uint32_t kFrames = 150;
  constexpr uint32_t kPerFrame = 10;
  uint32_t uiSession = 0;
  LumoraMediaRecorderSetPullRate(30);
  LumoraMediaRecorderSetPacketPlan(kPerFrame, kPayload, 0);
  (void)ProjectionClientSetLocalVideoCaps();
  (void)ProjectionClientRegAuxDataCallback(ProjectionClientSendVelAuxDataFn);
  (void)ProjectionClientCreateSession("bench", &uiSession);
  (void)ProjectionClientMediaDataPlayStart();
  (void)ProjectionClientOpenMediaChannel(uiSession, 0);
  {
    std::lock_guard<std::mutex> lock(rx.mutex);
    rx.vecMarkers.clear();
  }
  std::vector<double> vecLatency;
  for (uint32_t f = 0; f < kFrames; ++f) {
    CVPixelBufferRef pFrame = nullptr;
    if (CVPixelBufferCreate(1280, 720, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &pFrame) !=
        kCVReturnSuccess) {
      break;
    }
    const auto t0 = Clock::now();
    (void)ProjectionClientVideoDataPush(pFrame, 1280 * 720 * 3 / 2, 1280, 720);
    const auto tEnd = t0 + std::chrono::milliseconds(500);
    bool bGot = false;
    while (!bGot && Clock::now() < tEnd) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      std::lock_guard<std::mutex> lock(rx.mutex);
      bGot = rx.vecMarkers.size() > f;
      if (bGot) vecLatency.push_back(Us(rx.vecMarkers[f] - t0) / 1000.0);
    }
    if (!bGot) break;
    std::this_thread::sleep_until(t0 + std::chrono::microseconds(1000000 / 30));
  }
  (void)ProjectionClientMediaDataPlayStop();
  (void)ProjectionClientCloseMediaChannel();
  (void)ProjectionClientDeleteSession(uiSession);
  if (!vecLatency.empty()) {
    std::sort(vecLatency.begin(), vecLatency.end());
    std::printf(
        "frame hand-in to last packet received, 30 fps, %u packets/frame, %zu frames:"
        " median %.2f ms, p95 %.2f ms, max %.2f ms (includes the wait for the pull tick)\n",
        kPerFrame, vecLatency.size(), vecLatency[vecLatency.size() / 2],
        vecLatency[vecLatency.size() * 95 / 100], vecLatency.back());
  }
  (void)ProjectionClientRtpAdapterUninit();
  (void)ProjectionClientMediaDataUninit();
  (void)ProjectionClientUninitMediaService();
  ProjectionClientCfgUninit();
  ProjectionClientTcpUninit();
  LumoraMediaRecorderReset();
  rx.Close();
  return 0;
}
