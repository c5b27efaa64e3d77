// The recording stand-in of the media control service: see media_recorder.h.
#include "media_recorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/media_api.h"
#include "shims/cv_pixel_buffer.h"

namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> journal;
  std::set<uint32_t> sessions;
  uint32_t uiNextSession = 1;
  bool bStarted = false;
  uint32_t uiInitResult = 0;
  int32_t iHwSupported = 0;
  uint32_t uiHwResult = 0;
  uint32_t uiSupportLogResult = 0;
  // Registered second-video functions.
  MEDIA_CAPTURE_FUNC pfnCapture = nullptr;
  MEDIA_VEL_AUX_SEND_FUNC pfnSend = nullptr;
  MEDIA_VEL_MOUSE_SEND_FUNC pfnMouse = nullptr;
  MEDIA_VEL_FRAME_MOVE_STATE_FUNC pfnMove = nullptr;
  // The capture pull of the started channel.
  uint32_t uiChannelRate = 0;  // frame rate of the last opened channel
  uint32_t uiPullRate = 0;     // set by the test; 0 takes the channel's
  uint32_t uiPacketsPerFrame = 3;
  uint32_t uiPayloadLen = 1200;
  uint16_t usNextSeq = 0;
  uint32_t uiFrames = 0;
  uint32_t uiSendFailures = 0;
  std::vector<std::vector<uint8_t>> vecEmitted;
  std::vector<uint64_t> vecPullNs;  // wall-clock ns of each frame's pull
  std::thread thPull;
  bool bPullRun = false;
  std::condition_variable cvPull;
  std::map<std::string, uint32_t> failures;  // scripted results of channel entries
  std::map<std::string, uint32_t> delays;    // ms a channel entry sleeps before it answers
  std::map<std::string, uint32_t> entered;   // channel entries begun (before their delay)
};

constexpr uint32_t kEmittedKept = 100000;
constexpr uint32_t kSsrc = 0x4C554D4Fu;
constexpr uint32_t kPayloadType = 105;
constexpr uint32_t kClock = 90000;

// The MTUs the service's video module takes: 0 (its default packet length) and the engine's
// packet lengths.
bool VelAuxMtuTaken(uint32_t uiMtu) {
  return uiMtu == 0 || (uiMtu >= 400 && uiMtu <= 2000);
}

Recorder &Rec() {
  static Recorder rec;
  return rec;
}

void Record(Recorder &rec, const char *pcFormat, ...) __attribute__((format(printf, 2, 3)));

void Record(Recorder &rec, const char *pcFormat, ...) {
  char acLine[512];
  va_list args;
  va_start(args, pcFormat);
  std::vsnprintf(acLine, sizeof(acLine), pcFormat, args);
  va_end(args);
  rec.journal.emplace_back(acLine);
}

// The result of a channel entry on a known session: the scripted one, else success.
uint32_t ChannelResult(const Recorder &rec, const char *pcEntry, uint32_t uiSession) {
  if (rec.sessions.count(uiSession) == 0) return 0xFFFFFFFFu;
  const auto it = rec.failures.find(pcEntry);
  return it == rec.failures.end() ? 0u : it->second;
}

uint32_t ChannelCall(const char *pcEntry, uint32_t uiSession, uint32_t uiType, uint32_t uiDir) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = ChannelResult(rec, pcEntry, uiSession);
  Record(rec, "%s session=%u type=%u dir=%u -> %u", pcEntry, uiSession, uiType, uiDir, uiRet);
  return uiRet;
}

uint32_t ChannelParamsCall(const char *pcEntry, uint32_t uiSession,
                           const tagMEDIA_CHAN_PARAMS *pstParams) {
  Recorder &rec = Rec();
  uint32_t uiDelayMs = 0;
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    ++rec.entered[pcEntry];
    const auto it = rec.delays.find(pcEntry);
    if (it != rec.delays.end()) uiDelayMs = it->second;
  }
  if (uiDelayMs != 0) std::this_thread::sleep_for(std::chrono::milliseconds(uiDelayMs));
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstParams == nullptr) {
    Record(rec, "%s session=%u params=null -> %u", pcEntry, uiSession, 0xFFFFFFFFu);
    return 0xFFFFFFFFu;
  }
  const uint32_t uiRet = ChannelResult(rec, pcEntry, uiSession);
  Record(rec, "%s session=%u type=%u bandwidth=%u size=%ux%u rate=%u -> %u", pcEntry, uiSession,
         pstParams->enMediaType, pstParams->uiBandwidth, pstParams->stVideoParam.uiWidth,
         pstParams->stVideoParam.uiHeight, pstParams->stVideoParam.uiFrameRate, uiRet);
  return uiRet;
}

// One pull through the capture function and, for a frame, its packets through the packet-send
// function. Runs without the recorder's lock while it calls the client.
int PullOnce(Recorder &rec) {
  MEDIA_CAPTURE_FUNC pfnCapture = nullptr;
  MEDIA_VEL_AUX_SEND_FUNC pfnSend = nullptr;
  uint32_t uiPackets = 0;
  uint32_t uiPayload = 0;
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    pfnCapture = rec.pfnCapture;
    pfnSend = rec.pfnSend;
    uiPackets = rec.uiPacketsPerFrame;
    uiPayload = rec.uiPayloadLen;
  }
  if (pfnCapture == nullptr) return 0;
  uint8_t aucBuffer[16] = {0};
  int iWidth = 0;
  int iHeight = 0;
  const int iLen = pfnCapture(aucBuffer, &iWidth, &iHeight);
  if (iLen <= 0) return iLen;
  const uint64_t ulPullNs =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count());
  CVPixelBufferRef pFrame = nullptr;
  std::memcpy(&pFrame, aucBuffer, sizeof(pFrame));
  CVBufferRelease(pFrame);  // the service owns the pulled reference
  uint32_t uiFrame = 0;
  uint16_t usSeq = 0;
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    uiFrame = rec.uiFrames++;
    if (rec.vecPullNs.size() < kEmittedKept) rec.vecPullNs.push_back(ulPullNs);
    usSeq = rec.usNextSeq;
    rec.usNextSeq = static_cast<uint16_t>(rec.usNextSeq + uiPackets);
  }
  const uint32_t uiTs = uiFrame * (kClock / 30u);
  for (uint32_t k = 0; k < uiPackets; ++k) {
    std::vector<uint8_t> vecPacket(12 + uiPayload);
    const uint16_t usThis = static_cast<uint16_t>(usSeq + k);
    vecPacket[0] = 0x80;
    vecPacket[1] = static_cast<uint8_t>(kPayloadType | (k + 1 == uiPackets ? 0x80u : 0u));
    vecPacket[2] = static_cast<uint8_t>(usThis >> 8);
    vecPacket[3] = static_cast<uint8_t>(usThis);
    for (uint32_t b = 0; b < 4; ++b) {
      vecPacket[4 + b] = static_cast<uint8_t>(uiTs >> (24 - 8 * b));
      vecPacket[8 + b] = static_cast<uint8_t>(kSsrc >> (24 - 8 * b));
    }
    for (uint32_t j = 0; j < uiPayload; ++j)
      vecPacket[12 + j] = static_cast<uint8_t>(uiFrame * 31u + k * 7u + j);
    const int iRet =
        pfnSend != nullptr
            ? pfnSend(vecPacket.data(), static_cast<uint32_t>(vecPacket.size()), nullptr, nullptr)
            : 1;
    std::lock_guard<std::mutex> lock(rec.mutex);
    if (iRet != 0) ++rec.uiSendFailures;
    if (rec.vecEmitted.size() < kEmittedKept) rec.vecEmitted.push_back(std::move(vecPacket));
  }
  return iLen;
}

void PullLoop(Recorder *pRec) {
  std::unique_lock<std::mutex> lock(pRec->mutex);
  while (pRec->bPullRun) {
    uint32_t uiRate = pRec->uiPullRate != 0 ? pRec->uiPullRate : pRec->uiChannelRate;
    if (uiRate == 0) uiRate = 10;
    pRec->cvPull.wait_for(lock, std::chrono::microseconds(1000000 / uiRate),
                          [pRec] { return !pRec->bPullRun; });
    if (!pRec->bPullRun) break;
    lock.unlock();
    (void)PullOnce(*pRec);
    lock.lock();
  }
}

// Stops the pull thread (never called with the lock held).
void StopPull(Recorder &rec) {
  std::thread th;
  {
    std::lock_guard<std::mutex> lock(rec.mutex);
    rec.bPullRun = false;
    th.swap(rec.thPull);
  }
  rec.cvPull.notify_all();
  if (th.joinable()) th.join();
}

}  // namespace

extern "C" {

void LumoraMediaRecorderSetPullRate(uint32_t uiFps) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.uiPullRate = uiFps;
}

void LumoraMediaRecorderSetPacketPlan(uint32_t uiPacketsPerFrame, uint32_t uiPayloadLen,
                                      uint16_t usFirstSeq) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.uiPacketsPerFrame = uiPacketsPerFrame;
  rec.uiPayloadLen = uiPayloadLen;
  rec.usNextSeq = usFirstSeq;
}

int32_t LumoraMediaRecorderPullOnce(void) {
  return PullOnce(Rec());
}

uint32_t LumoraMediaRecorderFramesPulled(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return rec.uiFrames;
}

uint64_t LumoraMediaRecorderPullTime(uint32_t uiFrame) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return uiFrame < rec.vecPullNs.size() ? rec.vecPullNs[uiFrame] : 0;
}

uint32_t LumoraMediaRecorderSendFailures(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return rec.uiSendFailures;
}

uint32_t LumoraMediaRecorderEmittedCount(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return static_cast<uint32_t>(rec.vecEmitted.size());
}

uint32_t LumoraMediaRecorderEmitted(uint32_t uiIndex, uint8_t *pucOut, uint32_t uiSize) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (uiIndex >= rec.vecEmitted.size()) return 0;
  const std::vector<uint8_t> &vec = rec.vecEmitted[uiIndex];
  if (pucOut != nullptr) std::memcpy(pucOut, vec.data(), vec.size() < uiSize ? vec.size() : uiSize);
  return static_cast<uint32_t>(vec.size());
}

int32_t LumoraMediaRecorderSendMouse(const uint8_t *pucData, uint32_t uiLength) {
  MEDIA_VEL_MOUSE_SEND_FUNC pfn = nullptr;
  {
    Recorder &rec = Rec();
    std::lock_guard<std::mutex> lock(rec.mutex);
    pfn = rec.pfnMouse;
  }
  if (pfn == nullptr) return -1;
  std::vector<uint8_t> vec(pucData, pucData + uiLength);
  return pfn(vec.data(), uiLength);
}

int32_t LumoraMediaRecorderSendMoveState(uint32_t uiState) {
  MEDIA_VEL_FRAME_MOVE_STATE_FUNC pfn = nullptr;
  {
    Recorder &rec = Rec();
    std::lock_guard<std::mutex> lock(rec.mutex);
    pfn = rec.pfnMove;
  }
  return pfn != nullptr ? pfn(uiState) : -1;
}

uint32_t LumoraMediaRecorderHasFunctions(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return (rec.pfnCapture != nullptr ? 1u : 0u) | (rec.pfnSend != nullptr ? 2u : 0u) |
         (rec.pfnMouse != nullptr ? 4u : 0u) | (rec.pfnMove != nullptr ? 8u : 0u);
}

void LumoraMediaRecorderReset(void) {
  Recorder &rec = Rec();
  StopPull(rec);
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.failures.clear();
  rec.delays.clear();
  rec.entered.clear();
  rec.pfnCapture = nullptr;
  rec.pfnSend = nullptr;
  rec.pfnMouse = nullptr;
  rec.pfnMove = nullptr;
  rec.uiChannelRate = 0;
  rec.uiPullRate = 0;
  rec.uiPacketsPerFrame = 3;
  rec.uiPayloadLen = 1200;
  rec.usNextSeq = 0;
  rec.uiFrames = 0;
  rec.uiSendFailures = 0;
  rec.vecEmitted.clear();
  rec.vecPullNs.clear();
  rec.journal.clear();
  rec.sessions.clear();
  rec.uiNextSession = 1;
  rec.bStarted = false;
  rec.uiInitResult = 0;
  rec.iHwSupported = 0;
  rec.uiHwResult = 0;
  rec.uiSupportLogResult = 0;
}

void LumoraMediaRecorderSetInitResult(uint32_t uiResult) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.uiInitResult = uiResult;
}

void LumoraMediaRecorderSetSupportLogResult(uint32_t uiResult) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.uiSupportLogResult = uiResult;
}

void LumoraMediaRecorderSetHwH264(int32_t iSupported, uint32_t uiResult) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.iHwSupported = iSupported;
  rec.uiHwResult = uiResult;
}

uint32_t LumoraMediaRecorderCount(const char *pcEntry) {
  if (pcEntry == nullptr) return 0;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const std::string strPrefix = std::string(pcEntry) + " ";
  uint32_t uiCount = 0;
  for (const std::string &line : rec.journal) {
    if (line.compare(0, strPrefix.size(), strPrefix) == 0) ++uiCount;
  }
  return uiCount;
}

uint32_t LumoraMediaRecorderLiveSessions(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  return static_cast<uint32_t>(rec.sessions.size());
}

void LumoraMediaRecorderSetEntryResult(const char *pcEntry, uint32_t uiResult) {
  if (pcEntry == nullptr) return;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (uiResult == 0) {
    rec.failures.erase(pcEntry);
  } else {
    rec.failures[pcEntry] = uiResult;
  }
}

void LumoraMediaRecorderSetEntryDelay(const char *pcEntry, uint32_t uiMs) {
  if (pcEntry == nullptr) return;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.delays[pcEntry] = uiMs;
}

uint32_t LumoraMediaRecorderEntered(const char *pcEntry) {
  if (pcEntry == nullptr) return 0;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const auto it = rec.entered.find(pcEntry);
  return it == rec.entered.end() ? 0u : it->second;
}

uint32_t LumoraMediaRecorderJournal(char *pcBuffer, uint32_t uiSize) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  std::string strAll;
  for (const std::string &line : rec.journal)
    strAll += line + "\n";
  if (pcBuffer != nullptr && uiSize != 0) {
    const size_t uiCopy = strAll.size() < uiSize - 1 ? strAll.size() : uiSize - 1;
    std::memcpy(pcBuffer, strAll.data(), uiCopy);
    pcBuffer[uiCopy] = '\0';
  }
  return static_cast<uint32_t>(strAll.size());
}

uint32_t MEDIA_Uninit(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.bStarted = false;
  Record(rec, "MEDIA_Uninit -> %u", MEDIA_OK);
  return MEDIA_OK;
}

uint32_t MEDIA_Init(const _MediaInit *pstMediaInit) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstMediaInit == nullptr) {
    Record(rec, "MEDIA_Init record=null -> %u", MEDIA_ERR_PARAM);
    return MEDIA_ERR_PARAM;
  }
  uint32_t uiRet = MEDIA_OK;
  if (!rec.bStarted) {
    uiRet = rec.uiInitResult;
    rec.bStarted = uiRet == MEDIA_OK;
  }
  // The service copies the whole record: a caller's shorter record is read past its end here
  // too (and caught by the address sanitizer).
  _MediaInit stInit;
  std::memcpy(&stInit, pstMediaInit, sizeof(stInit));
  Record(rec, "MEDIA_Init video=%u data=%u -> %u", stInit.bVideo, stInit.bData, uiRet);
  Record(rec, "MEDIA_InitRecord word0=%u word3=%u text1=%.*s text2=%.*s", stInit.uiInitWord0,
         stInit.uiInitWord3, static_cast<int>(sizeof(stInit.acInitText1)), stInit.acInitText1,
         static_cast<int>(sizeof(stInit.acInitText2)), stInit.acInitText2);
  return uiRet;
}

uint32_t MEDIA_SetLog(const tagMEDIA_LOG_PARAM *pstLogParam) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstLogParam == nullptr) return MEDIA_ERR_PARAM;
  if (pstLogParam->uiSwitch != 0 && pstLogParam->cMode == 0 &&
      strnlen(pstLogParam->szLogDir, sizeof(pstLogParam->szLogDir)) > 255) {
    return MEDIA_ERR_PARAM;
  }
  Record(rec, "MEDIA_SetLog switch=%u mode=%d dir=%.*s level=%d size=%u files=%u -> 0",
         pstLogParam->uiSwitch, pstLogParam->cMode, static_cast<int>(sizeof(pstLogParam->szLogDir)),
         pstLogParam->szLogDir, pstLogParam->cLevel, pstLogParam->uiMaxSize,
         pstLogParam->uiFileNum);
  return MEDIA_OK;
}

uint32_t MEDIA_SetSupportLog(const tagMEDIA_SUPPORT_LOG_PARAM *pstSetLog) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (pstSetLog == nullptr) return MEDIA_ERR_PARAM;
  Record(rec, "MEDIA_SetSupportLog dir=%.*s level=%d size=%d -> %u",
         static_cast<int>(sizeof(pstSetLog->szLogDir)), pstSetLog->szLogDir, pstSetLog->iLevel,
         pstSetLog->iMaxSize, rec.uiSupportLogResult);
  return rec.uiSupportLogResult;
}

uint32_t MEDIA_Config(const _MediaConfig *pstMediaConfig) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet =
      !rec.bStarted ? MEDIA_ERR_NOT_INIT : (pstMediaConfig == nullptr ? MEDIA_ERR_PARAM : MEDIA_OK);
  Record(rec, "MEDIA_Config mask=0x%x second_flags=0x%x hd=%u -> %u",
         pstMediaConfig != nullptr ? pstMediaConfig->uiMask : 0,
         pstMediaConfig != nullptr ? pstMediaConfig->stSecondVideoConfig.uiFlags : 0,
         pstMediaConfig != nullptr ? pstMediaConfig->stSecondVideoConfig.bHDEncoder : 0, uiRet);
  return uiRet;
}

uint32_t MEDIA_SetSecondVideoCaps(const tagMEDIA_SECOND_VIDEO_CAPS *pstCaps) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet =
      !rec.bStarted ? MEDIA_ERR_NOT_INIT : (pstCaps == nullptr ? MEDIA_ERR_PARAM : MEDIA_OK);
  if (uiRet == MEDIA_OK && (pstCaps->uiParamMask & MEDIA_CAPS_DEVICE) != 0) {
    const tagMEDIA_SECOND_VIDEO_DEVICE &d = pstCaps->stSecondVideoDevice;
    if ((d.uiParamMask & MEDIA_DEV_CAPTURE) != 0 && d.pCaptureFunc != nullptr)
      rec.pfnCapture = d.pCaptureFunc;
    if ((d.uiParamMask & MEDIA_DEV_AUX_SEND) != 0 && d.pVelAuxSendFunc != nullptr)
      rec.pfnSend = d.pVelAuxSendFunc;
    if ((d.uiParamMask & MEDIA_DEV_MOUSE_SEND) != 0) rec.pfnMouse = d.pVelMouseSendFunc;
    if ((d.uiParamMask & MEDIA_DEV_FRAME_MOVE) != 0) rec.pfnMove = d.pVelFrMvStateFn;
  }
  Record(rec, "MEDIA_SetSecondVideoCaps session=%u mask=0x%x device_mask=0x%x -> %u",
         pstCaps != nullptr ? pstCaps->uiSsd : 0, pstCaps != nullptr ? pstCaps->uiParamMask : 0,
         pstCaps != nullptr ? pstCaps->stSecondVideoDevice.uiParamMask : 0, uiRet);
  return uiRet;
}

uint32_t MEDIA_CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enCallProtocol,
                             uint32_t bRtpRedirection, uint32_t *puiSessionId) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (!rec.bStarted) return MEDIA_ERR_NOT_INIT;
  if (puiSessionId == nullptr) return MEDIA_ERR_PARAM;
  const uint32_t uiId = rec.uiNextSession++;
  rec.sessions.insert(uiId);
  *puiSessionId = uiId;
  Record(rec, "MEDIA_CreateSession call=%u protocol=%d redirect=%u -> 0 id=%u", uiCallId,
         static_cast<int>(enCallProtocol), bRtpRedirection, uiId);
  return MEDIA_OK;
}

uint32_t MEDIA_DeleteSession(uint32_t uiSessionId) {
  Recorder &rec = Rec();
  StopPull(rec);
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (!rec.bStarted) return MEDIA_ERR_NOT_INIT;
  rec.sessions.erase(uiSessionId);
  Record(rec, "MEDIA_DeleteSession session=%u -> 0", uiSessionId);
  return MEDIA_OK;
}

uint32_t MEDIA_OpenChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams) {
  const uint32_t uiRet = ChannelParamsCall("MEDIA_OpenChannel", uiSessionId, pstChanParams);
  if (uiRet == 0) {
    Recorder &rec = Rec();
    std::lock_guard<std::mutex> lock(rec.mutex);
    rec.uiChannelRate = pstChanParams->stVideoParam.uiFrameRate;
  }
  return uiRet;
}

uint32_t MEDIA_UpdateChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams) {
  return ChannelParamsCall("MEDIA_UpdateChannel", uiSessionId, pstChanParams);
}

uint32_t MEDIA_StartChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir) {
  const uint32_t uiRet = ChannelCall("MEDIA_StartChannel", uiSessionId, enType, enDir);
  if (uiRet == 0) {
    Recorder &rec = Rec();
    std::lock_guard<std::mutex> lock(rec.mutex);
    if (!rec.bPullRun && !rec.thPull.joinable()) {
      rec.bPullRun = true;
      rec.thPull = std::thread(PullLoop, &rec);
    }
  }
  return uiRet;
}

uint32_t MEDIA_StopChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                           _MEDIA_DIRECTION_E enDir) {
  StopPull(Rec());
  return ChannelCall("MEDIA_StopChannel", uiSessionId, enType, enDir);
}

uint32_t MEDIA_CloseChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir) {
  StopPull(Rec());
  return ChannelCall("MEDIA_CloseChannel", uiSessionId, enType, enDir);
}

uint32_t MEDIA_SendIdr(uint32_t uiSessionId, uint32_t uiStream) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = rec.sessions.count(uiSessionId) != 0 ? MEDIA_OK : MEDIA_ERR_FAILED;
  Record(rec, "MEDIA_SendIdr session=%u stream=%u -> %u", uiSessionId, uiStream, uiRet);
  return uiRet;
}

uint32_t MEDIA_SendMouseHiddenState(uint32_t uiSessionId, int32_t iState) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = rec.sessions.count(uiSessionId) != 0 ? MEDIA_OK : MEDIA_ERR_FAILED;
  Record(rec, "MEDIA_SendMouseHiddenState session=%u state=%d -> %u", uiSessionId, iState, uiRet);
  return uiRet;
}

uint32_t MEDIA_SetVelAuxMTU(uint32_t uiSessionId, uint32_t uiMtu) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  uint32_t uiRet = MEDIA_OK;
  if (!rec.bStarted) {
    uiRet = MEDIA_ERR_NOT_INIT;
  } else if (rec.sessions.count(uiSessionId) == 0 || !VelAuxMtuTaken(uiMtu)) {
    uiRet = MEDIA_ERR_FAILED;
  }
  Record(rec, "MEDIA_SetVelAuxMTU session=%u mtu=%u -> %u", uiSessionId, uiMtu, uiRet);
  return uiRet;
}

uint32_t MEDIA_CheckVelAuxMTU(uint32_t uiMtu) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  const uint32_t uiRet = VelAuxMtuTaken(uiMtu) ? MEDIA_OK : MEDIA_ERR_FAILED;
  Record(rec, "MEDIA_CheckVelAuxMTU mtu=%u -> %u", uiMtu, uiRet);
  return uiRet;
}

uint32_t MEDIA_SetVelConfState(uint32_t uiConfState) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  Record(rec, "MEDIA_SetVelConfState state=%u -> 0", uiConfState);
  return MEDIA_OK;
}

uint32_t MEDIA_GetIsSupportH264HW(int32_t *piSupport) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (piSupport == nullptr) return MEDIA_ERR_FAILED;
  if (rec.uiHwResult == MEDIA_OK) *piSupport = rec.iHwSupported;
  Record(rec, "MEDIA_GetIsSupportH264HW -> %u supported=%d", rec.uiHwResult, rec.iHwSupported);
  return rec.uiHwResult;
}

uint32_t MEDIA_GetVxevPolicy(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  Record(rec, "MEDIA_GetVxevPolicy -> 0");
  return 0;
}

}  // extern "C"
