#include "mmv/mmv_test_util.h"

#include <cstring>
#include <mutex>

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
