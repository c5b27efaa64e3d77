#include "media_service_fixture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shims/cv_pixel_buffer.h"

namespace {

std::mutex g_mutex;
std::vector<LoggedLine> g_lines;
std::atomic<uint32_t> g_uiPulls{0};
std::vector<std::vector<uint8_t>> g_packets;

std::mutex g_markMutex;
uint32_t g_uiLastMarker = 0;
std::thread::id g_taskThread;

void Print(unsigned int, const char *, const char *pcFormat, ...) {
  char acText[2048];
  va_list args;
  va_start(args, pcFormat);
  vsnprintf(acText, sizeof(acText), pcFormat, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_lines.size() < 200000) g_lines.push_back({std::this_thread::get_id(), acText});
}

// A marker on the media task: notes its thread and leaves a mark in the engine's recording.
void Marker(uint32_t uiMarker, uint32_t, const void *) {
  (void)VXE_V_Engine_SetAppState(100000 + uiMarker);
  std::lock_guard<std::mutex> lock(g_markMutex);
  g_uiLastMarker = uiMarker;
  g_taskThread = std::this_thread::get_id();
}

// Whether a recorded call is a marker's: states from 100000 up, however many markers a run posts.
bool IsMarker(const std::string &rCall) {
  static const std::string kPrefix = "VXE_V_Engine_SetAppState(";
  if (rCall.rfind(kPrefix, 0) != 0) return false;
  return strtoul(rCall.c_str() + kPrefix.size(), nullptr, 10) >= 100000;
}

std::mutex g_postMutex;
std::vector<Posted> g_posts;

uint32_t CapturePost(uint32_t, VideoAsynFunc pfnHandler, uint32_t uiValue1, uint32_t uiValue2,
                     const uint8_t *pucArgs, uint32_t uiArgLen, uint32_t) {
  std::lock_guard<std::mutex> lock(g_postMutex);
  Posted st{pfnHandler, uiValue1, uiValue2, {}};
  if (pucArgs != nullptr) st.args.assign(pucArgs, pucArgs + uiArgLen);
  g_posts.push_back(st);
  return 0;
}

}  // namespace

void CapturePosts() {
  {
    std::lock_guard<std::mutex> lock(g_postMutex);
    g_posts.clear();
  }
  CVideo::SetVideoITMSGCallback(CapturePost);
}

std::vector<Posted> CapturedPosts() {
  std::lock_guard<std::mutex> lock(g_postMutex);
  return g_posts;
}

void *PostedHandle(const Posted &rPost) {
  void *pHandle = nullptr;
  if (rPost.args.size() >= sizeof(pHandle)) memcpy(&pHandle, rPost.args.data(), sizeof(pHandle));
  return pHandle;
}

bool CaptureModuleLog() {
  // The module's own lines come through the service's video log channel (after a start-up,
  // which switches the module's logs with the remembered service-log settings: off).
  return MediaLogSwitch(MEDIA_LOG_VIDEO, true, nullptr, 0, 0, 3, -1,
                        reinterpret_cast<const void *>(&Print), 1) == 0;
}

std::vector<LoggedLine> LoggedLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

bool LogHas(const std::string &part) {
  for (const LoggedLine &r : LoggedLines())
    if (r.text.find(part) != std::string::npos) return true;
  return false;
}

void ClearLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

uint32_t CapturePulls() {
  return g_uiPulls.load();
}

std::vector<std::vector<uint8_t>> SentPackets() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_packets;
}

// A new 16 x 16 frame each pull; its reference passes to the module with the 8 bytes.
int TestCapture(uint8_t *pucBuffer, int *piWidth, int *piHeight) {
  g_uiPulls.fetch_add(1);
  if (pucBuffer == nullptr || piWidth == nullptr || piHeight == nullptr) return 0;
  CVPixelBufferRef pBuf = nullptr;
  if (CVPixelBufferCreate(16, 16, kCVPixelFormatType_32BGRA, &pBuf) != 0 || pBuf == nullptr) {
    return 0;
  }
  memcpy(pucBuffer, &pBuf, sizeof(pBuf));
  *piWidth = 16;
  *piHeight = 16;
  return static_cast<int>(sizeof(pBuf));
}

int TestPacketSend(uint8_t *pucPacket, uint32_t uiLength, void *, void *) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (pucPacket != nullptr && g_packets.size() < 100000) {
    g_packets.emplace_back(pucPacket, pucPacket + uiLength);
  }
  return 0;
}

bool WaitFor(const std::function<bool()> &done, int iMaxMs) {
  for (int i = 0; i < iMaxMs / 5; ++i) {
    if (done()) return true;
    PLAX_SleepMs(5);
  }
  return done();
}

tagMEDIA_CHAN_PARAMS ProjectionChannel() {
  tagMEDIA_CHAN_PARAMS st;
  memset(&st, 0, sizeof(st));
  st.enMediaType = MEDIA_CHANNEL_SECOND_VIDEO;
  st.enMediaDir = MEDIA_DIRECTION_SEND;
  st.uiBandwidth = 1920;
  tagMEDIA_VIDEO_CHAN_PARAMS &v = st.stVideoParam;
  v.enStreamSrcType = VIDEO_STREAM_SRC_SCREEN;
  v.enProtocolType = VIDEO_PROTOCOL_H264;
  v.uiPayloadType = 105;
  v.ucProfile = 100;
  v.usLevel = 40;
  v.uiWidth = 1280;
  v.uiHeight = 720;
  v.uiMinDataRate = 10;
  v.uiMaxDataRate = 2560;
  v.uiFrameRate = 10;
  v.uiMinFrameRate = 5;
  v.enPacketMode = 1;
  v.uiComplexityCtrl = 1;
  v.auiOpenWord4[3] = 1;  // the stream leaves as RTP packets
  return st;
}

CMediaService *Service() {
  return GetMediaServiceGlobal()->m_pMediaService;
}

void MediaServiceTest::SetUp() {
  fake.Reset();
  ClearLog();
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_packets.clear();
  }
  g_uiPulls = 0;
  MediaServiceLogSet(nullptr, &Print, 1);
  _MediaInit stInit{};
  stInit.bVideo = 1;
  stInit.bData = 1;
  ASSERT_NE(Service(), nullptr);
  ASSERT_EQ(Service()->MediaServiceInit(&stInit), 0);
  ASSERT_TRUE(CaptureModuleLog());
  m_uiSegmentStart = fake.Calls().size();
}

void MediaServiceTest::TearDown() {
  CVideo::SetCloseWaitMaxMs(kVideoCloseWaitMaxMs);
  CVideo::SetVideoITMSGCallback(CMediaService::MediaSendAsynMsgToSelfCallBack);
  fake.Reset();  // the results set by a test must not fail the teardown
  for (uint32_t uiId : m_sessions)
    Service()->DeleteSession(uiId);
  m_sessions.clear();
  EXPECT_EQ(Service()->IsMediaSessionEmpty(), 1);
  EXPECT_EQ(Service()->MediaServiceUnInit(), 0);
  (void)MediaLogSwitch(MEDIA_LOG_VIDEO, false, nullptr, 0, 0, 0, 0, nullptr, 1);
  MediaServiceLogSet(nullptr, nullptr, 0);
}

void MediaServiceTest::RegisterCaps(bool bNoPull) {
  CSetDataCaps stReq;
  stReq.m_uiSsd = 0;
  stReq.m_stParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  stReq.m_stParams.m_stDevice.m_uiNoCap = bNoPull ? 1 : 0;
  stReq.m_stParams.m_stDevice.m_ulDeviceId = reinterpret_cast<uintptr_t>(&TestCapture);
  stReq.m_stParams.m_stDevice.m_pfnVelAuxSend = &TestPacketSend;
  ASSERT_EQ(Service()->SetDataCaps(&stReq), 0);
}

uint32_t MediaServiceTest::NewSession(bool bNoPull) {
  RegisterCaps(bNoPull);
  uint32_t uiId = 0;
  EXPECT_EQ(Service()->CreateSession(7, MEDIA_CALL_PROTOCOL_PROJECTION, 0, uiId), 0);
  if (uiId != 0) m_sessions.push_back(uiId);
  return uiId;
}

std::vector<std::string> MediaServiceTest::Segment() {
  static std::atomic<uint32_t> s_uiMarker{0};  // markers grow across tests
  const uint32_t uiMarker = ++s_uiMarker;
  EXPECT_EQ(CVideo::VideoAsynMsgCall(Marker, uiMarker, 0, nullptr, 0), 0u);
  EXPECT_TRUE(WaitFor([uiMarker] {
    std::lock_guard<std::mutex> lock(g_markMutex);
    return g_uiLastMarker >= uiMarker;
  }));
  const std::vector<std::string> all = fake.Calls();
  std::vector<std::string> out;
  for (size_t i = m_uiSegmentStart; i < all.size(); ++i) {
    if (IsMarker(all[i])) continue;
    out.push_back(all[i]);
  }
  m_uiSegmentStart = all.size();
  return out;
}

bool MediaServiceTest::HasCall(const std::vector<std::string> &calls, const std::string &name) {
  for (const std::string &c : calls)
    if (c.rfind(name + "(", 0) == 0) return true;
  return false;
}

bool MediaServiceTest::EnginePacket(void *pHandle, uint8_t ucTag) {
  std::lock_guard<std::mutex> lock(fake.m_mutex);
  if (fake.m_pfnHook == nullptr) return false;
  uint8_t aucPkt[20] = {0x80, 0x60, 0, ucTag, 0, 0, 0, 1};
  _VXE_V_FRAME stFrame = {};
  stFrame.uiWidth = 1280;
  stFrame.uiHeight = 720;
  stFrame.pcData = aucPkt;
  stFrame.uiDataLen = sizeof(aucPkt);
  fake.m_pfnHook(reinterpret_cast<uintptr_t>(pHandle), VXE_V_HOOK_SEND, &stFrame);
  return true;
}

std::thread::id MediaServiceTest::TaskThread() {
  (void)Segment();
  std::lock_guard<std::mutex> lock(g_markMutex);
  return g_taskThread;
}
