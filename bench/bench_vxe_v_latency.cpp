// Per-frame latency through the VXE_V_ interface: from VXE_V_Capture_InputData of a pixel-buffer
// frame to the packet callback of the frame's last RTP packet (the marker bit), at 720p30 and
// 1080p30, with the part spent between the encoder-input and encoder-output hook points (the
// encoder's share). A frame the engine drops before its encoder is left out.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/channel/vxe_v_api.h"
#include "shims/cv_pixel_buffer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFps = 30;
constexpr int kFramesPerRun = 150;

// Event times in nanoseconds of the steady clock.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

std::mutex g_mutex;
std::vector<int64_t> g_encIn, g_encOut, g_lastPacket;

void OnPacket(uint64_t, int iType, const uint8_t *pucData, uint32_t uiLength, int) {
  if (iType != 0 || pucData == nullptr || uiLength < 12 || (pucData[1] & 0x80) == 0) return;
  const int64_t llNow = NowNs();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lastPacket.push_back(llNow);
}

void OnHook(uint64_t, _VXE_V_DATA_HOOK_PID ePid, _VXE_V_FRAME *) {
  const int64_t llNow = NowNs();
  std::lock_guard<std::mutex> lock(g_mutex);
  if (ePid == VXE_V_HOOK_ENCODER_INPUT) g_encIn.push_back(llNow);
  if (ePid == VXE_V_HOOK_ENCODER_OUTPUT) g_encOut.push_back(llNow);
}

double Percentile(std::vector<double> values, double dP) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t uiIndex = static_cast<size_t>(dP * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(uiIndex, values.size() - 1)];
}

CVPixelBufferRef NewFrame(uint32_t uiWidth, uint32_t uiHeight, int iFrame) {
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(uiWidth, uiHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                          &pBuf) != kCVReturnSuccess)
    return nullptr;
  (void)CVPixelBufferLockBaseAddress(pBuf, 0);
  uint8_t *pY = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 0));
  const size_t uiStride = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 0);
  for (uint32_t y = 0; y < uiHeight; ++y)
    for (uint32_t x = 0; x < uiWidth; ++x)
      pY[y * uiStride + x] = static_cast<uint8_t>(16 + ((x / 8 + y / 8 + 3u * iFrame) & 0x7F));
  uint8_t *pUV = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 1));
  memset(pUV, 128, CVPixelBufferGetBytesPerRowOfPlane(pBuf, 1) * ((uiHeight + 1) / 2));
  (void)CVPixelBufferUnlockBaseAddress(pBuf, 0);
  return pBuf;
}

int Run(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiKbps) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_encIn.clear();
    g_encOut.clear();
    g_lastPacket.clear();
  }
  void *hEnc = nullptr;
  uint32_t uiRet = VXE_V_Encoder_Create(&hEnc, 1, VXE_V_DATATYPE_RTP_RTCP);
  _VXE_V_ENC_PARAMS st = {};
  st.eChannelPriority = 2;
  st.bDataChannel = 1;
  st.eCodecType = VXE_V_ENCODER_H264_SW;
  st.uiPayloadType = 106;
  st.uiEncQuality = 1;
  st.eEffectPriority = 1;
  st.uiResolutionLevel = 1;
  st.stResolutionArch[0] = {uiWidth, uiHeight, kFps, kFps};
  st.uiKeyInterval = 300;
  st.uiWidth = uiWidth;
  st.uiHeight = uiHeight;
  st.fFrameRate = static_cast<float>(kFps);
  st.eRCType = 1;
  st.uiBitRate = uiKbps;
  st.uiMaxBitRate = uiKbps;
  st.uiSendBitRate = uiKbps;
  st.uiMaxPktLen = 1200;
  if (uiRet == 0) uiRet = VXE_V_Encoder_SetParams(hEnc, &st);
  _VXE_V_RTCP_PARAMS stRtcp = {};
  if (uiRet == 0) uiRet = VXE_V_Encoder_SetRtcpParams(hEnc, &stRtcp);
  if (uiRet == 0) uiRet = VXE_V_Encoder_SetPktCallBack(hEnc, 1, OnPacket);
  if (uiRet == 0) uiRet = VXE_V_DFX_SetHookCallback(hEnc, 1, VXE_V_HOOK_ENCODER_INPUT, OnHook);
  if (uiRet == 0) uiRet = VXE_V_DFX_SetHookCallback(hEnc, 1, VXE_V_HOOK_ENCODER_OUTPUT, OnHook);
  void *hCap = nullptr;
  if (uiRet == 0) uiRet = VXE_V_Capture_Create(&hCap, nullptr, 0);
  if (uiRet == 0) uiRet = VXE_V_Capture_Connect(hCap, hEnc);
  if (uiRet == 0) uiRet = VXE_V_Encoder_Start(hEnc);
  if (uiRet == 0) uiRet = VXE_V_Capture_Start(hCap);
  if (uiRet != 0) {
    printf("%ux%u: the engine refused the set-up: 0x%08X\n", uiWidth, uiHeight, uiRet);
    if (hCap != nullptr) (void)VXE_V_Capture_Delete(hCap);
    if (hEnc != nullptr) (void)VXE_V_Encoder_Delete(hEnc);
    return 1;
  }
  // Pre-built frames, so that only the interface and the engine are timed.
  std::vector<CVPixelBufferRef> frames;
  for (int i = 0; i < 8; ++i)
    frames.push_back(NewFrame(uiWidth, uiHeight, i));
  std::vector<int64_t> inputs;
  const auto tStart = Clock::now();
  for (int i = 0; i < kFramesPerRun; ++i) {
    std::this_thread::sleep_until(tStart + std::chrono::microseconds(i * 1000000 / kFps));
    CVPixelBufferRef pRef = CVPixelBufferRetain(frames[static_cast<size_t>(i) % frames.size()]);
    _VXE_V_FRAME stFrame = {VXE_V_IMAGE_PIXEL_BUFFER, uiWidth, uiHeight,
                            reinterpret_cast<uint8_t *>(&pRef), sizeof(pRef)};
    inputs.push_back(NowNs());
    if (VXE_V_Capture_InputData(hCap, &stFrame) != 0) inputs.pop_back();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  (void)VXE_V_Capture_Stop(hCap);
  (void)VXE_V_Encoder_Stop(hEnc);
  (void)VXE_V_Capture_Delete(hCap);
  (void)VXE_V_Encoder_Delete(hEnc);
  for (CVPixelBufferRef pBuf : frames)
    CVBufferRelease(pBuf);

  std::lock_guard<std::mutex> lock(g_mutex);
  // The engine may drop a frame before its encoder: each encoded frame belongs to the last
  // InputData before its encoder-input hook; encoder input, encoder output and last packet then
  // follow one another frame by frame.
  const size_t uiMatched = std::min({g_encIn.size(), g_encOut.size(), g_lastPacket.size()});
  std::vector<double> total, encoder;
  for (size_t i = 0; i < uiMatched; ++i) {
    const auto it = std::upper_bound(inputs.begin(), inputs.end(), g_encIn[i]);
    if (it == inputs.begin()) continue;
    const int64_t llInput = *(it - 1);
    total.push_back(static_cast<double>(g_lastPacket[i] - llInput) / 1e6);
    encoder.push_back(static_cast<double>(g_encOut[i] - g_encIn[i]) / 1e6);
  }
  const double dTotal50 = Percentile(total, 0.5), dTotal95 = Percentile(total, 0.95);
  const double dEnc50 = Percentile(encoder, 0.5), dEnc95 = Percentile(encoder, 0.95);
  printf("%ux%u@%u: frames in %zu, encoder in %zu, encoder out %zu, last packets %zu\n", uiWidth,
         uiHeight, kFps, inputs.size(), g_encIn.size(), g_encOut.size(), g_lastPacket.size());
  printf("  InputData -> last packet: p50 %.2f ms, p95 %.2f ms\n", dTotal50, dTotal95);
  printf("  encoder (input hook -> output hook): p50 %.2f ms, p95 %.2f ms, share of p50 %.0f%%\n",
         dEnc50, dEnc95, dTotal50 > 0 ? 100.0 * dEnc50 / dTotal50 : 0.0);
  return uiMatched == 0 ? 1 : 0;
}

}  // namespace

int main() {
  char acDir[] = "/tmp/bench_vxe_v_XXXXXX";
  const char *pcDir = mkdtemp(acDir);
  _VXE_V_INIT_PARAMS stInit = {};
  stInit.eLogLevel = 0;
  stInit.uiLogSize = 1u << 20;
  (void)snprintf(stInit.acLogDir, sizeof(stInit.acLogDir), "%s", pcDir != nullptr ? pcDir : "/tmp");
  stInit.uiCpuLoadThreshold = 95;
  const uint32_t uiInit = VXE_V_Engine_Init(&stInit);
  if (uiInit != 0) {
    printf("VXE_V_Engine_Init: 0x%08X\n", uiInit);
    return 1;
  }
  int iRet = Run(1280, 720, 2000);
  iRet |= Run(1920, 1080, 4000);
  (void)VXE_V_Engine_Exit();
  if (pcDir != nullptr) {
    const std::string cmd = std::string("rm -rf '") + pcDir + "'";
    (void)system(cmd.c_str());
  }
  return iRet;
}
