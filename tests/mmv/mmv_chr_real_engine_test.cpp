// A projection channel over the real engine: the module opens and starts the channel, its pull
// thread hands pixel buffers to the engine, the engine encodes and packetises them, and the
// statistics thread samples the engine's records. The call-history (CHR) report must carry what
// went out, and a channel opened at a size the engine refuses must send once an update brings a
// size it takes. Waits are bounded polls; nothing is asserted about speed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/channel/vxe_v_api.h"
#include "mmv/mmv_api.h"
#include "mmv/mmv_internal.h"
#include "platform/plax.h"
#include "shims/cv_pixel_buffer.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr uint32_t kChrReport = 30;
constexpr uint32_t kMediaInfo = 22;

std::mutex g_mutex;
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> g_events;
std::atomic<uint64_t> g_ullSentBytes{0};
std::atomic<uint32_t> g_uiPulls{0};

int OnEvent(void *, uint32_t uiEventId, void *, void *pvData, uint32_t uiDataLen) {
  std::vector<uint8_t> data;
  if (pvData != nullptr) {
    const auto *pucData = static_cast<const uint8_t *>(pvData);
    data.assign(pucData, pucData + uiDataLen);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  g_events.emplace_back(uiEventId, std::move(data));
  return 0;
}

int SourceSize(int *piWidth, int *piHeight) {
  *piWidth = kWidth;
  *piHeight = kHeight;
  return 0;
}

// Each pull hands over a new NV12 pixel buffer whose pattern moves, so that every frame costs
// bits; the engine owns the reference from then on.
int PullPixelBuffer(uint8_t *pucBuf, int *piWidth, int *piHeight) {
  *piWidth = kWidth;
  *piHeight = kHeight;
  if (pucBuf == nullptr) return 0;
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(kWidth, kHeight, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
                          &pBuf) != kCVReturnSuccess)
    return 0;
  const uint32_t uiFrame = g_uiPulls.fetch_add(1);
  (void)CVPixelBufferLockBaseAddress(pBuf, 0);
  auto *pucY = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 0));
  const size_t uiYStride = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      pucY[y * uiYStride + x] = static_cast<uint8_t>(16 + ((x * 3 + y + 5 * uiFrame) & 0x7F));
  auto *pucUV = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pBuf, 1));
  const size_t uiUVStride = CVPixelBufferGetBytesPerRowOfPlane(pBuf, 1);
  for (int y = 0; y < kHeight / 2; ++y)
    memset(pucUV + y * uiUVStride, 128, static_cast<size_t>(kWidth));
  (void)CVPixelBufferUnlockBaseAddress(pBuf, 0);
  memcpy(pucBuf, &pBuf, sizeof(pBuf));
  return static_cast<int>(sizeof(pBuf));
}

int VelAuxSend(uint8_t *, uint32_t uiLength, MMVVelAuxFrameInfo *, void *) {
  g_ullSentBytes.fetch_add(uiLength);
  return static_cast<int>(uiLength);
}

template <class T>
T Get(const std::vector<uint8_t> &data, size_t uiOff) {
  T v{};
  if (uiOff + sizeof(T) <= data.size()) memcpy(&v, data.data() + uiOff, sizeof(T));
  return v;
}

// The newest event of the id, or an empty record.
std::vector<uint8_t> Newest(uint32_t uiId) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_events.rbegin(); it != g_events.rend(); ++it)
    if (it->first == uiId) return it->second;
  return {};
}

// A report that shows a running share: bytes sent and both send rates of its sample.
bool ShowsTheShare(const std::vector<uint8_t> &rep) {
  return rep.size() == 440 && Get<uint64_t>(rep, 184) != 0 && Get<uint16_t>(rep, 226) != 0 &&
         Get<uint16_t>(rep, 230) != 0 && Get<uint16_t>(rep, 230) != 0xFFFF;
}

tagMMVOPENPARAMS ProjectionRecord() {
  tagMMVOPENPARAMS st;
  (void)snprintf(st.stEncoder.acCodecName, sizeof(st.stEncoder.acCodecName), "H264");
  st.stEncoder.uiPayloadType = 106;
  st.stEncoder.uiWidth = kWidth;
  st.stEncoder.uiHeight = kHeight;
  st.stEncoder.usFrameRate = 30;
  st.stEncoder.uiMinFramerate = 10;
  st.stEncoder.uiBitRate = 1500;
  st.stEncoder.uiEncMinBitrate = 500;
  st.stEncoder.uiEncMaxBitrate = 2000;
  st.stEncoder.uiProfile = 66;
  st.stEncoder.bVelAuxCodec = 1;
  st.stDevice.uiFlag = MMV_DEVICE_DATA;
  st.stDevice.ulDeviceId = reinterpret_cast<uintptr_t>(&PullPixelBuffer);
  st.stDevice.pfnResolution = reinterpret_cast<uintptr_t>(&SourceSize);
  st.stDevice.pfnVelAuxSend = reinterpret_cast<uintptr_t>(&VelAuxSend);
  (void)snprintf(st.stTrans.acLocalAddr, MMV_ADDR_LEN, "127.0.0.1");
  (void)snprintf(st.stTrans.acRemoteAddr, MMV_ADDR_LEN, "127.0.0.2");
  st.enMediaType = MMV_VEL_AUX;
  st.stOpenBlock.uiDataRawType = VXE_V_IMAGE_PIXEL_BUFFER;
  st.auiOpenWord4[3] = 1;  // the stream as RTP packets
  st.pfnEvent = reinterpret_cast<uintptr_t>(&OnEvent);
  return st;
}

constexpr uint64_t kParts = MMV_PART_LOCAL_VIDEO | MMV_PART_CAPTURE;

// A share over the real engine: the module started with its log in a directory of its own and
// one channel opened with the record given.
struct Share {
  char acDir[32] = "/tmp/mmv_real_XXXXXX";
  void *hMmv = nullptr;
};

void OpenShare(Share *pShare, tagMMVOPENPARAMS stParams) {
  ASSERT_NE(mkdtemp(pShare->acDir), nullptr);
  tagMMVINITPARAMS stInit;
  stInit.pcLogPath = pShare->acDir;
  ASSERT_EQ(MMVInit(&stInit), MMV_OK);
  ASSERT_EQ(MMVOpenChannel(&pShare->hMmv), MMV_OK);
  ASSERT_EQ(MMVOpenWithSwitch(pShare->hMmv, &stParams, kParts), MMV_OK);
}

// Closes and frees the stopped channel, stops the module and removes its log directory.
void CloseShare(Share *pShare) {
  EXPECT_EQ(MMVCloseWithSwitch(pShare->hMmv, static_cast<uint32_t>(kParts)), MMV_OK);
  EXPECT_EQ(MMVCloseChannel(pShare->hMmv), MMV_OK);
  EXPECT_EQ(MMVExit(), MMV_OK);
  const std::string strRemove = std::string("rm -rf '") + pShare->acDir + "'";
  (void)system(strRemove.c_str());
}

// Regression: the engine's CHR record never carried the bytes sent, the rate estimate or the
// protection and resend bytes, so every report of a real share showed 0 bytes sent and send
// rates of 0 (and the lowest rate never left its start value).
TEST(MmvChrReportRealEngine, ReportCarriesTheBytesAndRatesOfARealShare) {
  Share share;
  ASSERT_NO_FATAL_FAILURE(OpenShare(&share, ProjectionRecord()));
  void *hMmv = share.hMmv;
  ASSERT_EQ(MMVSetCHRCollectDuration(1), MMV_OK);
  ASSERT_EQ(MMVStartWithSwitch(hMmv, kParts), MMV_OK);
  // A sample every five seconds: the rates need two samples with frames between them.
  std::vector<uint8_t> rep;
  for (int i = 0; i < 2000 && !ShowsTheShare(rep); ++i) {
    (void)PLAX_SleepMs(10);
    rep = Newest(kChrReport);
  }
  const std::vector<uint8_t> info = Newest(kMediaInfo);
  EXPECT_EQ(MMVStopWithSwitch(hMmv, kParts), MMV_OK);
  EXPECT_EQ(MMVSetCHRCollectDuration(0), MMV_OK);
  CloseShare(&share);

  printf("pulled %u, sent %llu, report bytes %llu packets %llu rates %u/%u kbit/s, estimate %u\n",
         g_uiPulls.load(), static_cast<unsigned long long>(g_ullSentBytes.load()),
         static_cast<unsigned long long>(Get<uint64_t>(rep, 184)),
         static_cast<unsigned long long>(Get<uint64_t>(rep, 192)), Get<uint16_t>(rep, 226),
         Get<uint16_t>(rep, 230), Get<uint16_t>(rep, 200));
  ASSERT_TRUE(ShowsTheShare(rep)) << "pulled " << g_uiPulls.load() << " frames, sent "
                                  << g_ullSentBytes.load() << " bytes";
  const uint64_t ullBytes = Get<uint64_t>(rep, 184);
  const uint64_t ullPackets = Get<uint64_t>(rep, 192);
  EXPECT_GT(ullPackets, 0u);
  EXPECT_GT(ullBytes, ullPackets * 12);        // every packet has its 12-byte header
  EXPECT_LE(ullBytes, g_ullSentBytes.load());  // sampled while the stream went on
  EXPECT_GT(Get<uint16_t>(rep, 200), 0u);      // the rate estimate, kbit/s
  EXPECT_GE(Get<uint16_t>(rep, 226), Get<uint16_t>(rep, 230));
  EXPECT_GT(Get<uint16_t>(rep, 224), 0u);  // packet rates
  EXPECT_EQ(Get<uint8_t>(rep, 304), 0u);   // nothing was resent
  const uint64_t ullRed = Get<uint64_t>(rep, 208);
  EXPECT_EQ(Get<uint8_t>(rep, 305), (ullBytes - ullRed) * 100 / ullBytes);
  EXPECT_GT(Get<uint8_t>(rep, 305), 0u);
  // The media information of the same run: the send rate of the last second, and the size of the
  // pictures encoded (pixel-buffer frames skip the engine's pre-processing, whose output size was
  // reported: 0*0).
  ASSERT_EQ(info.size(), 208u);
  EXPECT_GT(Get<uint32_t>(info, 48), 0u);
  EXPECT_STREQ("640*360", reinterpret_cast<const char *>(info.data()));
  EXPECT_EQ(static_cast<uint32_t>(kWidth), Get<uint32_t>(info, 36));
  EXPECT_EQ(static_cast<uint32_t>(kHeight), Get<uint32_t>(info, 40));
}

// Regression: a channel opened at a size the engine refuses (4096 x 2304) got an engine channel
// without encoding parameters, so its start was refused; a later update with a size the engine
// takes set the parameters but left the channel unstarted, and nothing was ever sent.
TEST(MmvRealEngine, UpdateWithATakenSizeStartsAChannelOpenedAtARefusedSize) {
  tagMMVOPENPARAMS stParams = ProjectionRecord();
  stParams.stEncoder.uiWidth = 4096;
  stParams.stEncoder.uiHeight = 2304;
  Share share;
  ASSERT_NO_FATAL_FAILURE(OpenShare(&share, stParams));
  void *hMmv = share.hMmv;
  ASSERT_EQ(MMVStartWithSwitch(hMmv, kParts), MMV_OK);
  const uint64_t ullBefore = g_ullSentBytes.load();
  tagMMVCHANPARAMS stChan;
  stChan.uiWidth = kWidth;
  stChan.uiHeight = kHeight;
  stChan.usFrameRate = 30;
  stChan.uiBitRate = 1500;
  stChan.uiMinBitrate = 500;
  stChan.uiMaxBitrate = 2000;
  stChan.uiMinFramerate = 10;
  stChan.uiChanKind = 3;
  EXPECT_EQ(MMVUpdateChanParams(hMmv, &stChan, MMV_PART_LOCAL_VIDEO), MMV_OK);
  for (int i = 0; i < 1000 && g_ullSentBytes.load() == ullBefore; ++i)
    (void)PLAX_SleepMs(10);
  const uint64_t ullSent = g_ullSentBytes.load() - ullBefore;
  // A second update at the same good size leaves the running channel as it is.
  EXPECT_EQ(MMVUpdateChanParams(hMmv, &stChan, MMV_PART_LOCAL_VIDEO), MMV_OK);
  EXPECT_EQ(MMVStopWithSwitch(hMmv, kParts), MMV_OK);
  CloseShare(&share);
  EXPECT_GT(ullSent, 0u) << "pulled " << g_uiPulls.load() << " frames";
}

}  // namespace
