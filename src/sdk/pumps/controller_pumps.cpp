// The controller's side of the screen-sharing bridge: the ring set-up, start and stop of
// sharing with its two pumps, and the phone volume while sound is shared.
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "lumora/lumora_service_controller.h"
#include "platform/plax.h"
#include "sdk/bridge/mmps_ring.h"
#include "sdk/bridge/ring_buffer.h"
#include "sdk/controller/controller_internal.h"
#include "sdk/controller/controller_log.h"
#include "sdk/pumps/media_pumps.h"
#include "sdk/pumps/xq_timer.h"
#include "sdk/sdk_internal.h"
#include "shims/app_group.h"
#include "shims/volume_control.h"

extern "C" {
char VEDIO_MMPS_PATH[LUMORA_GROUP_PATH_MAX];
char AUDIO_MMPS_PATH[LUMORA_GROUP_PATH_MAX];
char GROUP_PATH[LUMORA_GROUP_PATH_MAX];
char userDefault[LUMORA_GROUP_PATH_MAX];
alignas(4) unsigned char audio_RTP_Header[LUMORA_AUDIO_RTP_HEADER_LEN];
}
std::atomic<bool> sendAudioDataSign{false};

using Impl = LumoraServiceController::Impl;
using lumora::sdk::AudioPumpCore;
using lumora::sdk::ControllerActiveCalls;
using lumora::sdk::kMaxHubVolume;
using lumora::sdk::XQTimer;

namespace {

constexpr uint64_t kVideoRingCapacity = 0x1000000;
constexpr uint64_t kVideoRingExtra = 0x600000;
constexpr uint64_t kAudioRingCapacity = 0x100000;
constexpr double kVideoTickSeconds = 0.033;
constexpr auto kShortWait = std::chrono::microseconds(500);   // sharing sound, nothing ready
constexpr auto kLongWait = std::chrono::microseconds(20000);  // otherwise
constexpr uint64_t kVolumeHoldEvery = 50;  // every 50th short wait forces the phone volume to 0
constexpr size_t kSeqOffset = 2;           // the 16-bit counter field of audio_RTP_Header

void SetPhoneVolume(float fVolume) {
  lumora::shims::SharedVolumeControl()->SetOutputVolume(fVolume);
}

// The counter field is one aligned 16-bit word, read and written whole: the app may read it
// while the loop runs.
uint16_t *SeqWord() {
  return reinterpret_cast<uint16_t *>(audio_RTP_Header + kSeqOffset);
}

uint16_t HeaderSeq() {
  return __atomic_load_n(SeqWord(), __ATOMIC_RELAXED);
}

void SetHeaderSeq(uint16_t usSeq) {
  __atomic_store_n(SeqWord(), usSeq, __ATOMIC_RELAXED);
}

bool AudioRingHoldsBlock(mmps_t *pRing) {
  uint64_t ulHeld = 0;
  return pRing != nullptr && lumora::sdk::MmpsHeldBytes(pRing, &ulHeld) == lumora::sdk::kSdkOk &&
         ulHeld >= AudioPumpCore::kBlockBytes;
}

}  // namespace

bool LumoraServiceController::PumpsRunning() {
  return !timerMainApp().empty() || sendAudioDataSign.load();
}

// ---- Set-up ---------------------------------------------------------------------------------

void LumoraServiceController::initDataBuffer(const char *pcAppGroupId) {
  if (pcAppGroupId == nullptr) {
    CTL_LOG_ERR("App Group identifier is nil");
    return;
  }
  // The pumps read the mappings: remapping under them would pull the rings away.
  if (PumpsRunning()) {
    CTL_LOG_ERR("initDataBuffer refused while the pumps run");
    return;
  }
  (void)strcpy_s(userDefault, sizeof(userDefault), pcAppGroupId);
  {
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    m_pImpl->suite = pcAppGroupId;
  }
  char acContainer[LUMORA_GROUP_PATH_MAX] = {};
  const int iErr = AppGroupContainerPath(pcAppGroupId, acContainer, sizeof(acContainer));
  if (iErr != 0) {
    CTL_LOG_ERR("App Group container not found (%d)", iErr);
    return;
  }
  (void)strcpy_s(GROUP_PATH, sizeof(GROUP_PATH), acContainer);
  const std::string video = std::string(acContainer) + "/vedio_tmp.txt";
  const std::string audio = std::string(acContainer) + "/audio_tmp.txt";
  if (strcpy_s(VEDIO_MMPS_PATH, sizeof(VEDIO_MMPS_PATH), video.c_str()) != 0 ||
      strcpy_s(AUDIO_MMPS_PATH, sizeof(AUDIO_MMPS_PATH), audio.c_str()) != 0) {
    CTL_LOG_ERR("ring paths too long");
    return;
  }
  CTL_LOG_INFO("VEDIO_MMPS_PATH = %s", VEDIO_MMPS_PATH);
  CTL_LOG_INFO("AUDIO_MMPS_PATH = %s", AUDIO_MMPS_PATH);
  initAppMmaps();
  sendAudioDataSign.store(false);
}

void LumoraServiceController::initAppMmaps() {
  if (PumpsRunning()) {
    CTL_LOG_ERR("initAppMmaps refused while the pumps run");
    return;
  }
  {
    // A stopped audio loop may still be in its last wait: it ends before the rings change.
    PlaxScopedLock lock(m_pImpl->audioThreadMutex.Get());
    if (m_pImpl->audioThread.joinable()) m_pImpl->audioThread.join();
  }
  releaseShareMemery();  // a second set-up maps afresh instead of leaking the first mapping
  mmps_t *pVideo = mmps_init(VEDIO_MMPS_PATH, kVideoRingCapacity, kVideoRingExtra);
  if (pVideo != nullptr) {
    (void)lumora::sdk::MmpsResetCounters(pVideo);
  } else {
    CTL_LOG_INFO("app video_mmps init failure");
  }
  mmps_t *pAudio = mmps_init(AUDIO_MMPS_PATH, kAudioRingCapacity, 0);
  if (pAudio != nullptr) {
    (void)lumora::sdk::MmpsResetCounters(pAudio);
  } else {
    CTL_LOG_INFO("app audio_mmps init failure");
  }
  m_pImpl->pVideoRing.store(pVideo);
  m_pImpl->pAudioRing.store(pAudio);
}

void LumoraServiceController::releaseShareMemery() {
  mmps_t *pVideo = m_pImpl->pVideoRing.exchange(nullptr);
  mmps_t *pAudio = m_pImpl->pAudioRing.exchange(nullptr);
  if (pVideo != nullptr && m_pImpl->bVideoTickStuck.load()) {
    CTL_LOG_ERR("video ring kept mapped: a pump tick may still read it");
    mmps_t *pOlder = m_pImpl->pKeptVideoRing.exchange(pVideo);
    if (pOlder != nullptr) (void)mmps_release(pOlder);  // its tick has ended: no new one reads it
    pVideo = nullptr;
    // The tick may have ended between the flag and the keep: then nobody else releases it.
    if (m_pImpl->uiVideoTicksInside.load() == 0) ReleaseKeptVideoRing();
  }
  if (pVideo != nullptr) (void)mmps_release(pVideo);
  if (pAudio != nullptr) (void)mmps_release(pAudio);
}

// ---- Start and stop -------------------------------------------------------------------------

int LumoraServiceController::startSharing(IntCallback callback) {
  const int iRet = createDataTunnel(std::move(callback));
  if (iRet != 0) return iRet;
  const std::weak_ptr<LumoraServiceController> weak = weak_from_this();
  const std::string name = XQTimer::execTask(
      [weak] {
        if (auto self = weak.lock()) self->processSendVideoBuffer();
      },
      0.0, kVideoTickSeconds, true, true);
  std::string previous;
  {
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    previous.swap(m_pImpl->timerMainApp);
    m_pImpl->timerMainApp = name;
  }
  // A second start without a stop would otherwise leave the first timer without a name.
  XQTimer::cancelTask(previous);
  processSendAudioBuffer();
  return 0;
}

void LumoraServiceController::stopSharing(IntCallback callback) {
  changeStateToStop();
  (void)closeDataTunnel(std::move(callback));
}

void LumoraServiceController::changeStateToStop() {
  {
    PlaxScopedLock lock(m_pImpl->volumeMutex.Get());
    if (isShareScreen()) SetPhoneVolume(currentVolume());
    sendAudioDataSign.store(false);
    m_bIsShareScreen.store(false);
  }
  std::string name;
  {
    PlaxScopedLock lock(m_pImpl->mutex.Get());
    name.swap(m_pImpl->timerMainApp);
  }
  // Returns once a running tick has ended, or reports that it has not.
  if (!XQTimer::cancelTask(name)) {
    m_pImpl->bVideoTickStuck.store(true);
    CTL_LOG_ERR("video pump tick still running after the stop; its ring stays mapped");
  }
}

void LumoraServiceController::StopPumpsAndWait() {
  changeStateToStop();
  PlaxScopedLock lock(m_pImpl->audioThreadMutex.Get());
  if (m_pImpl->audioThread.joinable()) m_pImpl->audioThread.join();
}

// ---- Video pump -----------------------------------------------------------------------------

void LumoraServiceController::processSendVideoBuffer() {
  m_pImpl->uiVideoTicksInside.fetch_add(1);  // before the ring is read, see pKeptVideoRing
  mmps_t *pRing = m_pImpl->pVideoRing.load();
  if (pRing != nullptr) {  // not mapped: the pump does nothing
    (void)lumora::sdk::VideoPumpTick(
        pRing, [this](void *pPixelBuffer, uint32_t uiSize, uint32_t uiWidth, uint32_t uiHeight) {
          return sendVideoData(pPixelBuffer, uiSize, uiWidth, uiHeight);
        });
  }
  if (m_pImpl->uiVideoTicksInside.fetch_sub(1) == 1 && m_pImpl->bVideoTickStuck.load()) {
    ReleaseKeptVideoRing();
  }
}

void LumoraServiceController::ReleaseKeptVideoRing() {
  mmps_t *pKept = m_pImpl->pKeptVideoRing.exchange(nullptr);
  if (pKept == nullptr) return;
  m_pImpl->bVideoTickStuck.store(false);
  (void)mmps_release(pKept);
  CTL_LOG_INFO("kept video ring released: the pump tick that read it has ended");
}

int LumoraServiceController::sendVideoData(void *pPixelBuffer, uint32_t uiDataSize,
                                           uint32_t uiWidth, uint32_t uiHeight) {
  return static_cast<int>(
      ControllerActiveCalls().pfnSendVideoData(pPixelBuffer, uiDataSize, uiWidth, uiHeight));
}

// ---- Audio pump -----------------------------------------------------------------------------

int LumoraServiceController::sendAudioData(const char *pcBytes, uint32_t uiLength) {
  SetPhoneVolume(0.0f);
  return static_cast<int>(ControllerActiveCalls().pfnSendAudioData(pcBytes, uiLength));
}

void LumoraServiceController::processSendAudioBuffer() {
  sendAudioDataSign.store(true);
  // One loop at a time: a loop of an earlier start that still runs simply goes on.
  if (m_pImpl->bAudioLoopRunning.exchange(true)) return;
  PlaxScopedLock lock(m_pImpl->audioThreadMutex.Get());
  if (m_pImpl->audioThread.joinable()) m_pImpl->audioThread.join();  // an ended loop
  try {
    m_pImpl->audioThread = std::thread(&LumoraServiceController::AudioLoop, this);
  } catch (const std::system_error &) {
    CTL_LOG_ERR("audio loop thread cannot start");
    m_pImpl->bAudioLoopRunning.store(false);
    sendAudioDataSign.store(false);
  }
}

void LumoraServiceController::AudioLoop() {
  AudioPumpCore core;
  if (core.Init() != lumora::sdk::kSdkOk) {
    // Without a suppressor the audio path stops instead of spinning on the ring.
    CTL_LOG_ERR("audio path stopped: noise suppressor unavailable");
    sendAudioDataSign.store(false);
    m_pImpl->bAudioLoopRunning.store(false);
    return;
  }
  while (true) {
    while (sendAudioDataSign.load()) {
      mmps_t *pRing = m_pImpl->pAudioRing.load();
      (void)core.TakeBlock(pRing);
      if (!core.FillPacket()) {
        if (AudioRingHoldsBlock(pRing)) continue;
        if (isShareScreen() && isShareAudio()) {
          if (m_pImpl->ulLoopTimes.fetch_add(1) % kVolumeHoldEvery == 0) {
            (void)HoldPhoneVolumeAtZero();
          }
          std::this_thread::sleep_for(kShortWait);
        } else {
          std::this_thread::sleep_for(kLongWait);
        }
        continue;
      }
      SetHeaderSeq(static_cast<uint16_t>(HeaderSeq() + 1));
      uint8_t *pPacket = core.Packet();
      std::memcpy(pPacket, audio_RTP_Header, LUMORA_AUDIO_RTP_HEADER_LEN);
      // sendAudioData's zeroing, with the sharing test under the volume lock: once a stop has
      // put the volume back, the packet is dropped like any other after sharing has ended.
      if (HoldPhoneVolumeAtZero()) {
        (void)ControllerActiveCalls().pfnSendAudioData(
            reinterpret_cast<const char *>(pPacket),
            static_cast<uint32_t>(AudioPumpCore::kPacketBytes));
      } else {
        SetHeaderSeq(0);
      }
    }
    m_pImpl->bAudioLoopRunning.store(false);
    // A start that came while this loop was ending found it still marked running: go on.
    if (!sendAudioDataSign.load() || m_pImpl->bAudioLoopRunning.exchange(true)) return;
  }
}

bool LumoraServiceController::HoldPhoneVolumeAtZero() {
  PlaxScopedLock lock(m_pImpl->volumeMutex.Get());
  if (!(sendAudioDataSign.load() && isShareScreen() && isShareAudio())) return false;
  SetPhoneVolume(0.0f);
  return true;
}

// ---- Phone volume ---------------------------------------------------------------------------

void LumoraServiceController::volumeChanged(float fVolume, const std::string &category,
                                            const std::string &reason) {
  if (!(isShareScreen() && isShareAudio())) {
    CTL_LOG_INFO("收到音量变化通知，但当前不在共享音频的投屏状态，不做处理----");
    return;
  }
  if (reason != "ExplicitVolumeChange" || category != "Audio/Video") {
    CTL_LOG_INFO("收到应用切换后台而发出的音量变化通知，不做处理----");
    return;
  }
  (void)RemoteStatusRequest(true);
  CTL_LOG_INFO("currentVolume [%f] isShareScreen [%d] isConnected [%d] isShareAudio [%d]",
               static_cast<double>(currentVolume()), isShareScreen() ? 1 : 0, isConnected() ? 1 : 0,
               isShareAudio() ? 1 : 0);
  const int iHub = hubVolume();
  CTL_LOG_INFO("volume : [%f]", static_cast<double>(fVolume));
  if (fVolume > 0.0f) {
    m_iAddNum.fetch_add(1);
    if (iHub <= kMaxHubVolume - 1) {
      const int iVolume = std::min(iHub + 1, kMaxHubVolume);
      CTL_LOG_INFO("Curr [%d]", iVolume);
      (void)SetSpeakerVolumeInternal(iVolume);
    }
    return;
  }
  if (m_iAddNum.load() >= 1) {
    m_iAddNum.store(0);  // the forced return to 0 after an up-press
    return;
  }
  if (iHub >= 1) {
    const int iVolume = std::max(iHub - 1, 0);
    CTL_LOG_INFO("Curr [%d]", iVolume);
    (void)SetSpeakerVolumeInternal(iVolume);
  }
}

void LumoraServiceController::audioRouteChangeListenerCallback(int iReason) {
  if (iReason != lumora::shims::kRouteChangeNewDeviceAvailable &&
      iReason != lumora::shims::kRouteChangeOldDeviceUnavailable)
    return;
  CTL_LOG_INFO("Earphone Action");
  if (isShareAudio()) SetPhoneVolume(currentVolume());
}
