// liblumora_controller_e2e.so: the app-facing controller for the e2e suite. It bundles the same
// subsystem libraries as liblumora_e2e.so (with the recording media stand-in in place of the
// media control service) plus the SDK layer, and exports a small C face over
// LumoraServiceController for ctypes:
//   - the life cycle (singleton, delegate, create, ring set-up in an App Group container of the
//     suite's choosing, destroy) and the controller's requests, each with a completion callback
//     that records its outcome;
//   - the delegate, which records every event it hears;
//   - every event is recorded with the thread it ran on and whether that is the C core's notify
//     thread;
//   - the pumps' hand-over to the C interface is watched on its way (a pass-through that notes
//     each frame and packet and then calls the real LumoraSendVideoData / LumoraSendAudioData);
//   - the volume keys of the fake phone volume control;
//   - a hold that keeps the next callback of one kind on its thread until the suite lets it go,
//     as an app callback that takes its time.
#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "lumora/lumora_service_controller.h"
#include "projection/projection_internal.h"
#include "sdk/controller/controller_internal.h"
#include "shims/app_group.h"
#include "shims/cv_pixel_buffer.h"
#include "shims/volume_control.h"

#define CTL_E2E_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kRejected = -1;
constexpr size_t kMaxEvents = 4096;  // older events are dropped beyond this (counted)
constexpr size_t kMaxFrames = 20000;
constexpr size_t kKindLen = 32;
constexpr size_t kTextLen = 544;
constexpr uint16_t kControlPort = 4999;
constexpr int kMaxHoldMs = 10000;  // a held callback goes on by itself after this

}  // namespace

// One recorded event: a completion callback ("connect", "start", "stop", "disconnect",
// "status", "volume") or a delegate method ("error", "share", "change", "conf").
//   connect: a = isSupportRemote, text = address + "|" + name
//   status:  a = volume, b = the flags (16 mic mute, 8 camera mute, 2 speaker mute, 1 chairman,
//            32 base)
//   share:   a = status, b = reason, c = isShareScreen when the delegate ran
//   change:  a = mask, b = the changed value (volume, or the flag)
//   others:  a = the result or code, b for conf the auxiliary state
struct LumoraCtlE2eEvent {
  char acKind[kKindLen];
  int64_t llA;
  int64_t llB;
  int64_t llC;
  uint32_t uiOnNotifyThread;  // 1 on the C core's notify thread
  uint32_t uiReserved;
  uint64_t ulThread;  // pthread_self of the thread it ran on
  char acText[kTextLen];
};

// What the pumps handed to the C interface, and the controller's state words.
struct LumoraCtlE2eState {
  uint32_t uiShareScreen;
  uint32_t uiConnected;
  uint32_t uiShareAudio;
  uint32_t uiAudioSign;   // sendAudioDataSign
  uint32_t uiVideoTimer;  // 1 while the video pump's timer task is registered
  int32_t iHubVolume;
  int32_t iAddNum;
  uint32_t uiFrames;         // frames handed to LumoraSendVideoData
  uint32_t uiFramesRefused;  // of them, refused by it
  uint32_t uiPackets;        // audio packets handed to LumoraSendAudioData
  uint32_t uiPacketsRefused;
  uint32_t uiBadPacketLength;  // packets that were not 1776 bytes
  uint32_t uiLastSeq;          // the 16-bit counter field of the last packet
  uint32_t uiSeqGaps;          // packets whose counter was not the previous one plus 1
  uint32_t uiEventsDropped;
  float fPhoneVolume;
};

// One frame as the pump handed it on: the pixel buffer's size, its format, and the first luma
// and chroma bytes (the producer fills each plane with one value).
struct LumoraCtlE2eFrame {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiDataSize;
  uint32_t uiPixelFormat;
  uint32_t uiLuma;
  uint32_t uiCb;
  uint32_t uiCr;
};

namespace {

struct Recorder {
  std::mutex mutex;  // guards every field below
  std::deque<LumoraCtlE2eEvent> events;
  uint32_t uiEventsDropped = 0;
  std::vector<LumoraCtlE2eFrame> frames;
  uint32_t uiFramesRefused = 0;
  uint32_t uiPackets = 0;
  uint32_t uiPacketsRefused = 0;
  uint32_t uiBadPacketLength = 0;
  uint32_t uiLastSeq = 0;
  uint32_t uiSeqGaps = 0;
};

Recorder &Rec() {
  static Recorder *pRec = new Recorder();  // lives to process exit: a late event may still come
  return *pRec;
}

bool OnNotifyThread() {
  // The notify thread is a client thread on which a post to "notify" is never drained.
  return ProjectionClientIsClientThread() && !ProjectionClientNotifyWillDrain();
}

// The hold: the next event of one kind keeps its thread (the notify thread, for callbacks and
// the delegate) until the suite lets it go, as an app callback that takes its time.
struct Hold {
  std::mutex mutex;  // guards the three fields below
  std::condition_variable cond;
  std::string kind;  // the kind to hold; empty when none is armed
  bool bHolding = false;
  bool bReleased = false;
};

Hold &TheHold() {
  static Hold *pHold = new Hold();
  return *pHold;
}

void HoldIfArmed(const char *pszKind) {
  Hold &hold = TheHold();
  std::unique_lock<std::mutex> lock(hold.mutex);
  if (hold.kind.empty() || hold.kind != pszKind) return;
  hold.kind.clear();
  hold.bHolding = true;
  hold.cond.notify_all();
  (void)hold.cond.wait_for(lock, std::chrono::milliseconds(kMaxHoldMs),
                           [&] { return hold.bReleased; });
  hold.bHolding = false;
  hold.bReleased = false;
  hold.cond.notify_all();
}

void Record(const char *pszKind, int64_t llA = 0, int64_t llB = 0, int64_t llC = 0,
            const std::string &text = std::string()) {
  LumoraCtlE2eEvent e{};
  (void)snprintf(e.acKind, sizeof(e.acKind), "%s", pszKind);
  e.llA = llA;
  e.llB = llB;
  e.llC = llC;
  e.uiOnNotifyThread = OnNotifyThread() ? 1u : 0u;
  e.ulThread = static_cast<uint64_t>(pthread_self());
  (void)snprintf(e.acText, sizeof(e.acText), "%s", text.c_str());
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (rec.events.size() >= kMaxEvents) {
    rec.events.pop_front();
    ++rec.uiEventsDropped;
  }
  rec.events.push_back(e);
}

void RecordAndHold(const char *pszKind, int64_t llA = 0, int64_t llB = 0, int64_t llC = 0,
                   const std::string &text = std::string()) {
  Record(pszKind, llA, llB, llC, text);
  HoldIfArmed(pszKind);
}

LumoraServiceController::IntCallback Recording(const char *pszKind) {
  return [pszKind](int iResult) { RecordAndHold(pszKind, iResult); };
}

int64_t StatusFlags(const RemoteServiceStatus &s) {
  return (s.isMute ? 16 : 0) | (s.isCameraMute ? 8 : 0) | (s.isSpeakerMute ? 2 : 0) |
         (s.isChairman ? 1 : 0) | (s.isBase ? 32 : 0);
}

class RecordingDelegate : public LumoraEventHandler {
 public:
  void onErrorNotify(int64_t llErrorCode) override { RecordAndHold("error", llErrorCode); }
  void onShareStatusChangeNotify(int64_t llStatus, int64_t llReason) override {
    const auto self = LumoraServiceController::shareInstance();
    RecordAndHold("share", llStatus, llReason, self && self->isShareScreen() ? 1 : 0);
  }
  void onRemoteServiceStatusChangedNotify(const RemoteServiceStatus &status, int iMask) override {
    int64_t llValue = status.volume;
    if (iMask == 16) llValue = status.isMute ? 1 : 0;
    if (iMask == 8) llValue = status.isCameraMute ? 1 : 0;
    if (iMask == 2) llValue = status.isSpeakerMute ? 1 : 0;
    if (iMask == 1) llValue = status.isChairman ? 1 : 0;
    RecordAndHold("change", iMask, llValue);
  }
  void onDevConfStatusChangeNotify(int iConf, int iAux) override {
    RecordAndHold("conf", iConf, iAux);
  }
};

std::mutex g_delegateMutex;                     // guards g_delegate
std::shared_ptr<RecordingDelegate> g_delegate;  // the controller holds it weakly

// ---- The pumps' hand-over, watched on its way to the C interface ----------------------------

uint32_t PlaneByte(CVPixelBufferRef pb, size_t uiPlane, size_t uiOffset) {
  const auto *p = static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pb, uiPlane));
  return p != nullptr ? p[uiOffset] : 0u;
}

uint32_t WatchVideo(void *pBuffer, uint32_t uiSize, uint32_t uiWidth, uint32_t uiHeight) {
  LumoraCtlE2eFrame f{};
  f.uiWidth = uiWidth;
  f.uiHeight = uiHeight;
  f.uiDataSize = uiSize;
  auto pb = static_cast<CVPixelBufferRef>(pBuffer);
  if (pb != nullptr) {
    f.uiPixelFormat = CVPixelBufferGetPixelFormatType(pb);
    (void)CVPixelBufferLockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
    f.uiLuma = PlaneByte(pb, 0, 0);
    f.uiCb = PlaneByte(pb, 1, 0);
    f.uiCr = PlaneByte(pb, 1, 1);
    (void)CVPixelBufferUnlockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
  }
  const uint32_t uiRet = LumoraSendVideoData(pBuffer, uiSize, uiWidth, uiHeight);
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (rec.frames.size() < kMaxFrames) rec.frames.push_back(f);
  if (uiRet != 0) ++rec.uiFramesRefused;
  return uiRet;
}

uint32_t WatchAudio(const char *pcData, uint32_t uiLength) {
  uint16_t usSeq = 0;
  if (pcData != nullptr && uiLength >= 4) std::memcpy(&usSeq, pcData + 2, sizeof(usSeq));
  const uint32_t uiRet = LumoraSendAudioData(pcData, uiLength);
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (rec.uiPackets > 0 && usSeq != static_cast<uint16_t>(rec.uiLastSeq + 1)) ++rec.uiSeqGaps;
  ++rec.uiPackets;
  rec.uiLastSeq = usSeq;
  if (uiLength != 1776) ++rec.uiBadPacketLength;
  if (uiRet != 0) ++rec.uiPacketsRefused;
  return uiRet;
}

std::shared_ptr<LumoraServiceController> Controller() {
  return LumoraServiceController::shareInstance();
}

}  // namespace

// ---- Life cycle ------------------------------------------------------------------------------

// LumoraCtlE2eCreate: the singleton with the recording delegate, create (LumoraInitialize with
// the controller's notify dispatch), the pumps' hand-over watched, and the rings mapped in the
// container of pcGroupId under pcGroupRoot. Returns create's result, or -1 for a null argument,
// a container root that is refused, or no singleton.
CTL_E2E_EXPORT int LumoraCtlE2eCreate(const char *pcGroupRoot, const char *pcGroupId) {
  if (pcGroupRoot == nullptr || pcGroupId == nullptr) return kRejected;
  if (AppGroupSetContainerRoot(pcGroupRoot) != 0) return kRejected;
  const auto self = Controller();
  if (!self) return kRejected;
  {
    std::lock_guard<std::mutex> lock(g_delegateMutex);
    if (!g_delegate) g_delegate = std::make_shared<RecordingDelegate>();
    self->setNotifyDelegate(g_delegate);
  }
  lumora::sdk::ControllerCalls calls;
  calls.pfnSendVideoData = &WatchVideo;
  calls.pfnSendAudioData = &WatchAudio;
  lumora::sdk::ControllerSetCallsForTest(&calls);
  LumoraServiceAppInfo info;
  info.appInfo = "controller-e2e";
  info.exePath = "/usr/bin/python3";
  const int iRet = self->create(&info);
  if (iRet != 0) return iRet;
  self->initDataBuffer(pcGroupId);
  return 0;
}

// LumoraCtlE2eDestroy: destroy's result (-1 when the singleton is gone already).
CTL_E2E_EXPORT int LumoraCtlE2eDestroy(void) {
  const auto self = Controller();
  if (!self) return kRejected;
  const int iRet = self->destroy();
  lumora::sdk::ControllerSetCallsForTest(nullptr);
  return iRet;
}

// LumoraCtlE2eRingPath: the video (0) or audio (1) ring file's path; 0, or -1 when it does not
// fit or the kind is unknown.
CTL_E2E_EXPORT int LumoraCtlE2eRingPath(int iKind, char *pcOut, uint32_t uiSize) {
  const char *pcPath = iKind == 0 ? VEDIO_MMPS_PATH : iKind == 1 ? AUDIO_MMPS_PATH : nullptr;
  if (pcPath == nullptr || pcOut == nullptr || std::strlen(pcPath) >= uiSize) return kRejected;
  std::memcpy(pcOut, pcPath, std::strlen(pcPath) + 1);
  return 0;
}

// ---- Requests --------------------------------------------------------------------------------

// LumoraCtlE2eSetLog: the controller's and the C core's logs at debug level into pcDirectory.
CTL_E2E_EXPORT int LumoraCtlE2eSetLog(const char *pcDirectory) {
  const auto self = Controller();
  if (!self || pcDirectory == nullptr) return kRejected;
  LumoraServiceLogInfo info;
  info.enable = true;
  info.path = std::string(pcDirectory);
  info.logLevel = 3;
  return self->setLog(&info);
}

CTL_E2E_EXPORT int LumoraCtlE2eSetPolicy(int iShareAudio, int iQuality) {
  const auto self = Controller();
  if (!self) return kRejected;
  SharePolicy policy;
  policy.isShareAudio = iShareAudio != 0;
  policy.isCompatibility = true;
  policy.shareQuality = iQuality;
  return self->setPolicy(&policy);
}

CTL_E2E_EXPORT int LumoraCtlE2eConnect(const char *pcAddress, const char *pcPassword) {
  const auto self = Controller();
  if (!self || pcAddress == nullptr) return kRejected;
  const std::vector<std::string> addresses{pcAddress};
  return self->connect(&addresses, kControlPort, pcPassword, [](const DeviceInfo &info) {
    RecordAndHold("connect", info.isSupportRemote ? 1 : 0, 0, 0,
                  info.deviceAddress + "|" + info.deviceName);
  });
}

CTL_E2E_EXPORT int LumoraCtlE2eDisconnect(void) {
  const auto self = Controller();
  return self ? self->disconnect(Recording("disconnect")) : kRejected;
}

CTL_E2E_EXPORT int LumoraCtlE2eStartSharing(void) {
  const auto self = Controller();
  return self ? self->startSharing(Recording("start")) : kRejected;
}

CTL_E2E_EXPORT int LumoraCtlE2eStopSharing(void) {
  const auto self = Controller();
  if (!self) return kRejected;
  self->stopSharing(Recording("stop"));
  return 0;
}

CTL_E2E_EXPORT int LumoraCtlE2eGetRemoteServiceStatus(void) {
  const auto self = Controller();
  if (!self) return kRejected;
  return self->getRemoteServiceStatus([](const RemoteServiceStatus &status) {
    RecordAndHold("status", status.volume, StatusFlags(status));
  });
}

CTL_E2E_EXPORT int LumoraCtlE2eSetSpeakerVolume(int iVolume) {
  const auto self = Controller();
  return self ? self->setSpeakerVolume(iVolume, Recording("volume")) : kRejected;
}

// ---- The phone's volume keys -----------------------------------------------------------------

CTL_E2E_EXPORT void LumoraCtlE2ePressVolumeKey(int iUp) {
  auto *pVolume = lumora::shims::SharedVolumeControl();
  if (iUp != 0) {
    pVolume->PressVolumeUp();
  } else {
    pVolume->PressVolumeDown();
  }
}

CTL_E2E_EXPORT void LumoraCtlE2eSetPhoneVolume(float fVolume) {
  lumora::shims::SharedVolumeControl()->SetOutputVolume(fVolume);
}

// ---- Holding a callback ----------------------------------------------------------------------

// LumoraCtlE2eHoldNext: the next event of that kind keeps the thread it runs on until
// LumoraCtlE2eRelease (at most 10 s). Returns -1 for a null or too long kind.
CTL_E2E_EXPORT int LumoraCtlE2eHoldNext(const char *pcKind) {
  if (pcKind == nullptr || std::strlen(pcKind) >= kKindLen) return kRejected;
  Hold &hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  hold.kind = pcKind;
  hold.bReleased = false;
  return 0;
}

// LumoraCtlE2eHolding: 1 while a thread is held.
CTL_E2E_EXPORT int LumoraCtlE2eHolding(void) {
  Hold &hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  return hold.bHolding ? 1 : 0;
}

// LumoraCtlE2eRelease: lets a held thread go on, and disarms a hold not yet met.
CTL_E2E_EXPORT void LumoraCtlE2eRelease(void) {
  Hold &hold = TheHold();
  std::lock_guard<std::mutex> lock(hold.mutex);
  hold.kind.clear();
  if (hold.bHolding) hold.bReleased = true;
  hold.cond.notify_all();
}

// ---- What was recorded -----------------------------------------------------------------------

// LumoraCtlE2eNextEvent: takes the oldest recorded event into *pOut; 1 when there was one.
CTL_E2E_EXPORT int LumoraCtlE2eNextEvent(LumoraCtlE2eEvent *pOut) {
  if (pOut == nullptr) return 0;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (rec.events.empty()) return 0;
  *pOut = rec.events.front();
  rec.events.pop_front();
  return 1;
}

CTL_E2E_EXPORT void LumoraCtlE2eGetState(LumoraCtlE2eState *pOut) {
  if (pOut == nullptr) return;
  LumoraCtlE2eState s{};
  if (const auto self = Controller()) {
    s.uiShareScreen = self->isShareScreen() ? 1u : 0u;
    s.uiConnected = self->isConnected() ? 1u : 0u;
    s.uiShareAudio = self->isShareAudio() ? 1u : 0u;
    s.uiVideoTimer = self->timerMainApp().empty() ? 0u : 1u;
    s.iHubVolume = self->hubVolume();
    s.iAddNum = self->addNum();
  }
  s.uiAudioSign = sendAudioDataSign.load() ? 1u : 0u;
  s.fPhoneVolume = lumora::shims::SharedVolumeControl()->OutputVolume();
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  s.uiFrames = static_cast<uint32_t>(rec.frames.size());
  s.uiFramesRefused = rec.uiFramesRefused;
  s.uiPackets = rec.uiPackets;
  s.uiPacketsRefused = rec.uiPacketsRefused;
  s.uiBadPacketLength = rec.uiBadPacketLength;
  s.uiLastSeq = rec.uiLastSeq;
  s.uiSeqGaps = rec.uiSeqGaps;
  s.uiEventsDropped = rec.uiEventsDropped;
  *pOut = s;
}

// LumoraCtlE2eGetFrame: the frame handed on at that index (in order); 1 when there is one.
CTL_E2E_EXPORT int LumoraCtlE2eGetFrame(uint32_t uiIndex, LumoraCtlE2eFrame *pOut) {
  if (pOut == nullptr) return 0;
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  if (uiIndex >= rec.frames.size()) return 0;
  *pOut = rec.frames[uiIndex];
  return 1;
}

// LumoraCtlE2eResetCounts: forgets the frames, packets and events recorded so far.
CTL_E2E_EXPORT void LumoraCtlE2eResetCounts(void) {
  Recorder &rec = Rec();
  std::lock_guard<std::mutex> lock(rec.mutex);
  rec.events.clear();
  rec.uiEventsDropped = 0;
  rec.frames.clear();
  rec.uiFramesRefused = 0;
  rec.uiPackets = 0;
  rec.uiPacketsRefused = 0;
  rec.uiBadPacketLength = 0;
  rec.uiLastSeq = 0;
  rec.uiSeqGaps = 0;
}
