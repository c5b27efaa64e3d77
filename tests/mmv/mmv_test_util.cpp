#include "mmv/mmv_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "shims/cv_pixel_buffer.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;
std::vector<MmvEvent> g_events;

void WriteLine(uint32_t, uint32_t, const char *, int, const char *pcText) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(pcText);
}

int OnEvent(void *, uint32_t uiEventId, void *, void *pvData, uint32_t uiDataLen) {
  std::lock_guard<std::mutex> lock(g_mutex);
  MmvEvent event{uiEventId, {}};
  if (pvData != nullptr) {
    const auto *pucData = static_cast<const uint8_t *>(pvData);
    event.data.assign(pucData, pucData + uiDataLen);
  }
  g_events.push_back(event);
  return 0;
}

int SourceSize(int *piWidth, int *piHeight) {
  *piWidth = 1920;
  *piHeight = 1080;
  return 0;
}

int PullFrame(uint8_t *, int *piWidth, int *piHeight) {
  *piWidth = 0;
  *piHeight = 0;
  return 0;
}

int VelAuxSend(uint8_t *, uint32_t, MMVVelAuxFrameInfo *, void *) {
  return 0;
}

const tagMMVMEDIALOGHOOKS kHooks = {WriteLine, nullptr, nullptr, nullptr, nullptr};

}  // namespace

std::vector<std::string> MmvLogLines() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

bool MmvLogHas(const std::string &part) {
  for (const std::string &line : MmvLogLines()) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

std::vector<MmvEvent> MmvEvents() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_events;
}

void MmvClearRecords() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
  g_events.clear();
}

tagMMVOPENPARAMS ProjectionOpenRecord() {
  tagMMVOPENPARAMS stParams;
  (void)snprintf(stParams.stEncoder.acCodecName, sizeof(stParams.stEncoder.acCodecName), "H264");
  stParams.stEncoder.uiPayloadType = 106;
  stParams.stEncoder.uiWidth = 1280;
  stParams.stEncoder.uiHeight = 720;
  stParams.stEncoder.usFrameRate = 30;
  stParams.stEncoder.uiMinFramerate = 10;
  stParams.stEncoder.uiBitRate = 4000;
  stParams.stEncoder.uiEncMinBitrate = 1000;
  stParams.stEncoder.uiEncMaxBitrate = 8000;
  stParams.stEncoder.uiProfile = 66;
  stParams.stEncoder.bVelAuxCodec = 1;
  stParams.stDevice.uiFlag = MMV_DEVICE_DATA;
  stParams.stDevice.ulDeviceId = reinterpret_cast<uintptr_t>(&PullFrame);
  stParams.stDevice.pfnResolution = reinterpret_cast<uintptr_t>(&SourceSize);
  stParams.stDevice.pfnVelAuxSend = reinterpret_cast<uintptr_t>(&VelAuxSend);
  stParams.enMediaType = MMV_VEL_AUX;
  stParams.auiOpenWord4[3] = 1;  // bUseRTP
  stParams.pfnEvent = reinterpret_cast<uintptr_t>(&OnEvent);
  return stParams;
}

void ApplyOpenRecord(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS &stParams) {
  pstMmv->pfnDataCapture = reinterpret_cast<MMVDataCaptureFunc>(stParams.stDevice.ulDeviceId);
  pstMmv->pfnSecondDevice = reinterpret_cast<MMVResolutionFunc>(stParams.stDevice.pfnResolution);
  pstMmv->pfnVelAuxSend = reinterpret_cast<MMVVelAuxSendFunc>(stParams.stDevice.pfnVelAuxSend);
  pstMmv->enCaptureType = pstMmv->pfnVelAuxSend != nullptr ? MMV_CAPTURE_VELAUX : MMV_CAPTURE_DATA;
  SetBasicEncoderParam(pstMmv, &stParams);
  SetProtectionParam(pstMmv, &stParams);
  SetOtherParam(pstMmv, &stParams, MMV_PART_LOCAL_VIDEO);
  SetBweParam(pstMmv);
  pstMmv->ulOpenSwitch |= MMV_PART_CAPTURE | MMV_PART_LOCAL_VIDEO;
}

void MmvTest::SetUp() {
  fake.Reset();
  MmvClearRecords();
  MMVSetMediaLogHooks(&kHooks);
  (void)MMVSetLog(0, 0);
  MMVSetConfState(0);
  (void)MMVSetBackgrounded(0);
  char acDir[] = "/tmp/mmv-logs";
  tagMMVINITPARAMS stInit;
  stInit.pcLogPath = acDir;
  ASSERT_EQ(MMVInit(&stInit), MMV_OK);
  ASSERT_EQ(MMVSetCabacEnable(1), MMV_OK);
  fake.ClearCalls();
}

void MmvTest::TearDown() {
  fake.Reset();
  for (MMVChannelInstance *pstMmv : m_channels) {
    pstMmv->ulOpenSwitch = 0;
    pstMmv->ulStartSwitch = 0;
    EXPECT_EQ(MMVCloseChannel(pstMmv), MMV_OK);
  }
  m_channels.clear();
  EXPECT_EQ(MMVExit(), MMV_OK);
  MMVSetMediaLogHooks(nullptr);
}

void MmvTest::DeleteChannelThreads() {
  for (MMVChannelInstance *pstMmv : m_channels)
    DeleteThread(pstMmv);
}

namespace {
std::mutex g_bufMutex;
std::vector<CVPixelBufferRef> g_buffers;  // the test's own reference of every buffer handed out
}  // namespace

bool MmvHandOutBuffer(uint8_t *pucBuf) {
  CVPixelBufferRef pBuf = nullptr;
  if (pucBuf == nullptr || CVPixelBufferCreate(16, 16, kCVPixelFormatType_32BGRA, &pBuf) != 0 ||
      pBuf == nullptr)
    return false;
  {
    std::lock_guard<std::mutex> lock(g_bufMutex);
    g_buffers.push_back(CVPixelBufferRetain(pBuf));
  }
  memcpy(pucBuf, &pBuf, sizeof(pBuf));  // ownership of the other reference passes to the puller
  return true;
}

size_t MmvBuffersHeldElsewhere() {
  std::lock_guard<std::mutex> lock(g_bufMutex);
  size_t uiHeld = 0;
  for (CVPixelBufferRef pBuf : g_buffers)
    if (CVPixelBufferGetRetainCount(pBuf) != 1) ++uiHeld;
  return uiHeld;
}

void MmvReleaseBuffers() {
  std::lock_guard<std::mutex> lock(g_bufMutex);
  for (CVPixelBufferRef pBuf : g_buffers)
    CVBufferRelease(pBuf);
  g_buffers.clear();
}

MmvLoopbackPeer::MmvLoopbackPeer() {
  m_iSock = socket(AF_INET, SOCK_DGRAM, 0);
  if (m_iSock < 0) return;
  sockaddr_in stAddr = {};
  stAddr.sin_family = AF_INET;
  stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t uiLen = sizeof(stAddr);
  if (bind(m_iSock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)) != 0 ||
      getsockname(m_iSock, reinterpret_cast<sockaddr *>(&stAddr), &uiLen) != 0)
    return;
  m_uiPort = ntohs(stAddr.sin_port);
}

MmvLoopbackPeer::~MmvLoopbackPeer() {
  if (m_iSock >= 0) close(m_iSock);
}

int MmvLoopbackPeer::Receive(int iWaitMs, uint8_t *pucBuf, size_t uiBufLen) {
  if (!IsOpen()) return -1;
  pollfd stPoll = {m_iSock, POLLIN, 0};
  if (poll(&stPoll, 1, iWaitMs) != 1) return -1;
  return static_cast<int>(recv(m_iSock, pucBuf, uiBufLen, 0));
}

MMVChannelInstance *MmvTest::NewChannel() {
  void *hMmv = nullptr;
  EXPECT_EQ(MMVOpenChannel(&hMmv), MMV_OK);
  auto *pstMmv = static_cast<MMVChannelInstance *>(hMmv);
  if (pstMmv != nullptr) m_channels.push_back(pstMmv);
  return pstMmv;
}

MMVChannelInstance *MmvTest::NewProjectionChannel() {
  MMVChannelInstance *pstMmv = NewChannel();
  if (pstMmv != nullptr) ApplyOpenRecord(pstMmv, ProjectionOpenRecord());
  fake.ClearCalls();
  MmvClearRecords();
  return pstMmv;
}
