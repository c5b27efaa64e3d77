// The controller's private state, shared by its two source files (the controller itself and the
// screen-sharing bridge), and the seam through which tests watch the C calls it makes.
#ifndef LUMORA_SDK_CONTROLLER_CONTROLLER_INTERNAL_H
#define LUMORA_SDK_CONTROLLER_CONTROLLER_INTERNAL_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "lumora/lumora_service_controller.h"
#include "platform/plax_scoped_lock.h"

namespace lumora {
namespace sdk {

// The Lumora functions the controller's own volume handling and pumps call. Tests replace them
// to watch what reaches the C interface; null entries keep the real function.
struct ControllerCalls {
  uint32_t (*pfnSendVideoData)(void *, uint32_t, uint32_t, uint32_t) = nullptr;
  uint32_t (*pfnSendAudioData)(const char *, uint32_t) = nullptr;
  uint32_t (*pfnSetRemoteSpeakerVolume)(uint32_t) = nullptr;
  uint32_t (*pfnGetRemoteServiceStatus)() = nullptr;
};
// Replaces the calls (null restores the real ones). Not while the pumps run.
void ControllerSetCallsForTest(const ControllerCalls *pCalls);
const ControllerCalls &ControllerActiveCalls();

// The receiver's speaker volume steps 0..kMaxHubVolume (the C interface refuses more).
constexpr int kMaxHubVolume = 21;

// Who asked for the outcomes still to come of one request kind: the app (its stored callback
// is called) or the controller itself (it is not). Outcomes arrive in request order.
class RequestOwners {
 public:
  static constexpr size_t kMaxPending = 64;  // older entries are forgotten beyond this
  // Adds the newest request; true when the oldest entry had to be forgotten for it (the caller
  // logs that: the outcome of that request, should it still come, goes to the wrong owner).
  bool Push(bool bInternal) {
    const bool bDropped = m_owners.size() >= kMaxPending;
    if (bDropped) m_owners.pop_front();
    m_owners.push_back(bInternal);
    return bDropped;
  }
  // Withdraws the newest entry of that owner (its request was not queued).
  void Withdraw(bool bInternal) {
    for (auto it = m_owners.rbegin(); it != m_owners.rend(); ++it) {
      if (*it == bInternal) {
        m_owners.erase(std::next(it).base());
        return;
      }
    }
  }
  // Forgets every outstanding request: the connection they went out on has ended, and no
  // outcome of them can come any more.
  void Clear() { m_owners.clear(); }
  // True when the oldest outstanding request was the controller's own.
  bool PopIsInternal() {
    if (m_owners.empty()) return false;
    const bool bInternal = m_owners.front();
    m_owners.pop_front();
    return bInternal;
  }

 private:
  std::deque<bool> m_owners;
};

}  // namespace sdk
}  // namespace lumora

struct LumoraServiceController::Impl {
  using RequestOwners = lumora::sdk::RequestOwners;
  PlaxMutex mutex;  // guards every field up to the line below
  DiscoverCallback discoverCallback;
  ConnectCallback connectCallback;
  IntCallback disconnectCallback;
  IntCallback starSharingCallback;
  IntCallback stopSharingCallback;
  StatusCallback remoteServiceStatusCallback;
  IntCallback micMuteCallback;
  IntCallback speakerVolumeCallback;
  IntCallback speakerMuteCallback;
  IntCallback cameraMuteCallback;
  IntCallback leaveConfCallback;
  IntCallback finishConfCallback;
  TextCallback sdkLatestVersionCallback;
  IntCallback tlsCallback;
  std::weak_ptr<LumoraEventHandler> notifyDelegate;
  RequestOwners speakerVolumeOwners;
  RequestOwners remoteStatusOwners;
  std::string timerMainApp;
  std::string suite;  // the user-defaults suite (App Group identifier)
  std::shared_ptr<void> videoQueue;
  std::shared_ptr<void> sampleVideoQueue;
  // ---- end of the fields under mutex

  uint64_t ulVolumeToken = 0;  // the volume observers' subscription (app thread)

  // The mapped rings; written by the app thread only while no pump runs.
  std::atomic<mmps_t *> pVideoRing{nullptr};
  std::atomic<mmps_t *> pAudioRing{nullptr};
  // Set when a video tick still ran after the cancel's bounded wait: the video ring it reads is
  // then kept mapped in pKeptVideoRing instead of being unmapped under it, and released by
  // whichever comes last: the end of the last tick inside (uiVideoTicksInside) or the release.
  std::atomic<bool> bVideoTickStuck{false};
  std::atomic<mmps_t *> pKeptVideoRing{nullptr};
  std::atomic<uint32_t> uiVideoTicksInside{0};

  // The audio loop: one at a time; its thread is started and joined by the app thread.
  PlaxMutex audioThreadMutex;  // guards audioThread
  std::thread audioThread;
  std::atomic<bool> bAudioLoopRunning{false};
  std::atomic<uint64_t> ulLoopTimes{0};  // short waits of the audio loop, never reset
  // Held around the audio loop's test-and-zero of the phone volume and around every return of
  // the volume to currentVolume that ends sound sharing, so that a pass of the loop already under
  // way cannot set the volume to 0 after it was put back.
  PlaxMutex volumeMutex;
};

#endif  // LUMORA_SDK_CONTROLLER_CONTROLLER_INTERNAL_H
