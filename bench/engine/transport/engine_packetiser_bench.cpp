// Prints packets per second and microseconds per 1080p frame through the H.264 packetiser and
// RTP sender to a test Transport, beside a bare copy of the same bytes into packet-sized buffers
// (the ratio is the module's overhead).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/h264/iqv264e_api.h"
#include "engine/transport/rtp_rtcp/rtp_sender.h"

using namespace vxe_engine;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 200;
constexpr size_t kPacketBytes = 1200;

class CountingTransport : public Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int, int, int) override {
    m_ullPackets++;
    m_ullBytes += static_cast<unsigned>(iLength);
    m_ucSink ^= static_cast<const uint8_t *>(pData)[iLength - 1];
    return iLength;
  }
  unsigned long long m_ullPackets = 0, m_ullBytes = 0;
  uint8_t m_ucSink = 0;
};

std::vector<uint8_t> g_frame;
void *BenchMalloc(uint64_t, uint32_t uiSize) {
  return std::malloc(uiSize);
}
void BenchFree(uint64_t, void *p) {
  std::free(p);
}
void BenchLog(uint64_t, int32_t, const char *, ...) {}
void BenchStream(uint64_t, int32_t, const tagIQV264E_NAL *pNal) {
  g_frame.insert(g_frame.end(), pNal->pucData, pNal->pucData + pNal->iSize);
}

// One intra-coded 1080p frame of a moving-gradient picture from the project's encoder.
bool EncodeFrame() {
  tagIQV264E_INIT_PARAM init{};
  init.iMaxWidth = kWidth;
  init.iMaxHeight = kHeight;
  init.iRefNum = 1;
  init.MallocFxn = BenchMalloc;
  init.FreeFxn = BenchFree;
  init.LogFxn = BenchLog;
  init.StreamFxn = BenchStream;
  init.iThreadNum = 1;
  init.iShortTermRefFrmCnt = 1;
  IQV264E_HANDLE h = nullptr;
  if (IQV264E_Create(&h, &init) != 0) return false;
  tagIQV264E_CTRL_PARAM ctrl{};
  ctrl.iQuality = 1;
  ctrl.iImgWidth = kWidth;
  ctrl.iImgHeight = kHeight;
  ctrl.iImgStride = kWidth;
  ctrl.iBitRate = 8000;
  ctrl.iMaxBitRate = 12000;
  ctrl.fFrameRate = 30.0f;
  ctrl.iKeyInterval = 1;
  ctrl.eProfile = IQV264E_PROFILE_BASELINE;
  ctrl.eRcType = 1;
  ctrl.fPeakRatio = 1.5f;
  ctrl.fSkipThresh = 3.0f;
  ctrl.iMinQP = 24;
  ctrl.iMaxQP = 24;
  std::vector<uint8_t> pic(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pic[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((x * 3 + y * 5 + x * y / 97));
    }
  }
  std::memset(pic.data() + static_cast<size_t>(kWidth) * kHeight, 128,
              static_cast<size_t>(kWidth) * kHeight / 2);
  tagIQV264E_INARGS in{};
  in.pucY = pic.data();
  in.pucU = pic.data() + static_cast<size_t>(kWidth) * kHeight;
  in.pucV = in.pucU + static_cast<size_t>(kWidth) * kHeight / 4;
  for (int32_t &i : in.iLTRFIdxArray)
    i = -1;
  tagIQV264E_OUTARGS out{};
  const bool bOk = IQV264E_Control(h, IQV264E_CTRL_SET, &ctrl) == 0 &&
                   IQV264E_Encode(h, &in, &out) == 0 && !g_frame.empty();
  IQV264E_Delete(h);
  return bOk;
}

}  // namespace

int main() {
  if (!EncodeFrame()) {
    std::printf("the encoder could not make a 1080p frame\n");
    return 1;
  }
  std::printf("1080p intra frame: %zu bytes\n", g_frame.size());
  const char *apszModes[] = {"", "single NAL (mode 1)", "STAP-A/FU-A (mode 2)",
                             "non-aggregated (mode 3)"};
  for (int iMode = 1; iMode <= 3; ++iMode) {
    CountingTransport transport;
    RTPSender sender(1, 0, 0);
    sender.Init(0);
    sender.RegisterPayload("H264", 96, 90000, 1, 0);
    sender.RegisterSendTransport(&transport);
    sender.SetMaxPayloadLength(kPacketBytes, 28);
    sender.SetH264PacketizationMode(static_cast<H264Packetization>(iMode));
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      sender.SendOutgoingData(kVideoFrameKey, 96, static_cast<uint32_t>(i) * 3000, g_frame.data(),
                              static_cast<uint32_t>(g_frame.size()));
    }
    const double dUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    std::printf("%-24s %8.1f us/frame %10.0f packets/s (%llu packets per frame)\n",
                apszModes[iMode], dUs / kRounds, transport.m_ullPackets * 1e6 / dUs,
                transport.m_ullPackets / kRounds);
  }
  // The baseline: the same bytes copied into packet-sized buffers and handed on.
  CountingTransport bare;
  std::vector<uint8_t> packet(kPacketBytes);
  const size_t uiChunk = kPacketBytes - 12 - 13 - 3;
  const auto start = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    for (size_t off = 0; off < g_frame.size(); off += uiChunk) {
      const size_t n = g_frame.size() - off < uiChunk ? g_frame.size() - off : uiChunk;
      std::memcpy(packet.data() + 12, g_frame.data() + off, n);
      bare.SendPacket(0, packet.data(), static_cast<int>(n + 12), 0, 0, 0);
    }
  }
  const double dUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  std::printf("%-24s %8.1f us/frame %10.0f packets/s (%llu packets per frame)\n", "bare copy",
              dUs / kRounds, bare.m_ullPackets * 1e6 / dUs, bare.m_ullPackets / kRounds);
  return bare.m_ucSink == 0xFF ? 2 : 0;
}
