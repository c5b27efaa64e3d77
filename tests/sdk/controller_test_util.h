// Helpers of the controller's tests: a delegate that records what it hears and on which
// thread, the recording stand-ins of the C calls the pumps and the volume handling make, and a
// feeder that plays the C core's notify thread.
#ifndef LUMORA_TESTS_SDK_CONTROLLER_TEST_UTIL_H
#define LUMORA_TESTS_SDK_CONTROLLER_TEST_UTIL_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumora/lumora_service_controller.h"
#include "sdk/controller/controller_internal.h"
#include "shims/cv_pixel_buffer.h"

namespace ctltest {

// One event a delegate method or completion callback reported.
struct Event {
  std::string kind;  // "error", "share", "change", "conf", or a callback name
  int64_t a = 0;
  int64_t b = 0;
  RemoteServiceStatus status;
  std::string text;
  std::vector<std::string> list;
  std::thread::id thread;
  bool bShareScreenAtCall = false;
  std::string timerAtCall;
};

class Events {
 public:
  void Add(Event e) {
    e.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(e));
    m_cond.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
  }
  std::vector<Event> Of(const std::string &kind) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Event> out;
    for (const Event &e : m_events)
      if (e.kind == kind) out.push_back(e);
    return out;
  }
  // Waits (bounded) for an event of the kind that satisfies the predicate.
  bool WaitFor(const std::string &kind, const std::function<bool(const Event &)> &pred,
               int iMs = 8000, Event *pOut = nullptr) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(iMs), [&] {
      for (const Event &e : m_events) {
        if (e.kind == kind && pred(e)) {
          if (pOut != nullptr) *pOut = e;
          return true;
        }
      }
      return false;
    });
  }
  // Waits (bounded) until at least `n` events of the kind have arrived.
  bool WaitForCount(const std::string &kind, size_t n, int iMs = 8000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(iMs), [&] {
      size_t uiSeen = 0;
      for (const Event &e : m_events)
        uiSeen += e.kind == kind ? 1 : 0;
      return uiSeen >= n;
    });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<Event> m_events;
};

// Never destroyed: a notification may still arrive while the process exits.
inline Events &Recorded() {
  static Events *pEvents = new Events();
  return *pEvents;
}

class RecordingDelegate : public LumoraEventHandler {
 public:
  void onErrorNotify(int64_t llErrorCode) override {
    Event e;
    e.kind = "error";
    e.a = llErrorCode;
    Recorded().Add(e);
  }
  void onShareStatusChangeNotify(int64_t llStatus, int64_t llReason) override {
    Event e;
    e.kind = "share";
    e.a = llStatus;
    e.b = llReason;
    auto self = LumoraServiceController::shareInstance();
    if (self) {
      e.bShareScreenAtCall = self->isShareScreen();
      e.timerAtCall = self->timerMainApp();
    }
    Recorded().Add(e);
  }
  void onRemoteServiceStatusChangedNotify(const RemoteServiceStatus &status, int iMask) override {
    Event e;
    e.kind = "change";
    e.status = status;
    e.a = iMask;
    Recorded().Add(e);
  }
  void onDevConfStatusChangeNotify(int iConf, int iAux) override {
    Event e;
    e.kind = "conf";
    e.a = iConf;
    e.b = iAux;
    Recorded().Add(e);
  }
};

inline void AddNamed(const std::string &name, const std::string &text = "") {
  Event e;
  e.kind = name;
  e.text = text;
  Recorded().Add(e);
}

// Completion callbacks that record under a name.
inline LumoraServiceController::IntCallback IntRecorder(const std::string &name) {
  return [name](int iValue) {
    Event e;
    e.kind = name;
    e.a = iValue;
    Recorded().Add(e);
  };
}

// A status callback that records under "status" (the volume also in `a`).
inline LumoraServiceController::StatusCallback StatusRecorder() {
  return [](const RemoteServiceStatus &s) {
    Event e;
    e.kind = "status";
    e.a = s.volume;
    e.status = s;
    Recorded().Add(e);
  };
}

// Plays the notify thread: delivers one notification from a thread of its own and waits for it.
inline void Feed(uint32_t uiId, uint32_t uiParam1, uint32_t uiParam2, const void *pBody) {
  std::thread notifier(
      [&] { LumoraServiceController::processNotifyCallback(uiId, uiParam1, uiParam2, pBody); });
  notifier.join();
}
inline void FeedWord(uint32_t uiId, uint32_t uiWord) {
  Feed(uiId, 0, 0, &uiWord);
}

// What the recording C calls saw.
struct SentFrame {
  uint32_t uiSize = 0, uiWidth = 0, uiHeight = 0;
  size_t uiPixelWidth = 0, uiPixelHeight = 0;
  std::vector<uint8_t> y;   // rows packed (no padding)
  std::vector<uint8_t> uv;  // interleaved chroma rows packed
};

class FakeCalls {
 public:
  static FakeCalls &Instance() {
    static FakeCalls calls;
    return calls;
  }
  void Install() {
    lumora::sdk::ControllerCalls calls;
    calls.pfnSendVideoData = &SendVideo;
    calls.pfnSendAudioData = &SendAudio;
    calls.pfnSetRemoteSpeakerVolume = &SpeakerVolume;
    calls.pfnGetRemoteServiceStatus = &RemoteStatus;
    lumora::sdk::ControllerSetCallsForTest(&calls);
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    frames.clear();
    packets.clear();
    volumes.clear();
    uiStatusQueries = 0;
    uiRequestResult = 1;
  }
  // The result the recording requests return: 0 "queued" (an outcome is then due), 1 refused.
  void SetRequestResult(uint32_t uiResult) {
    std::lock_guard<std::mutex> lock(m_mutex);
    uiRequestResult = uiResult;
  }
  std::vector<SentFrame> Frames() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return frames;
  }
  std::vector<std::vector<uint8_t>> Packets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return packets;
  }
  std::vector<uint32_t> Volumes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return volumes;
  }
  uint32_t StatusQueries() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return uiStatusQueries;
  }
  // Keep only this many frames' pixels (1080p frames are summarised by the test instead).
  std::atomic<bool> bKeepPixels{true};
  // While set, a sent frame waits (at most 30 s) until it is cleared: a video tick that hangs.
  std::atomic<bool> bHoldVideo{false};
  std::atomic<uint32_t> uiVideoHeld{0};  // frames that waited so far

 private:
  static uint32_t SendVideo(void *pBuffer, uint32_t uiSize, uint32_t uiWidth, uint32_t uiHeight) {
    if (Instance().bHoldVideo.load()) {
      Instance().uiVideoHeld.fetch_add(1);
      for (int i = 0; i < 3000 && Instance().bHoldVideo.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto pb = static_cast<CVPixelBufferRef>(pBuffer);
    SentFrame f;
    f.uiSize = uiSize;
    f.uiWidth = uiWidth;
    f.uiHeight = uiHeight;
    f.uiPixelWidth = CVPixelBufferGetWidth(pb);
    f.uiPixelHeight = CVPixelBufferGetHeight(pb);
    CVPixelBufferLockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
    for (size_t plane = 0; plane < 2; ++plane) {
      const auto *p = static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(pb, plane));
      const size_t uiStride = CVPixelBufferGetBytesPerRowOfPlane(pb, plane);
      const size_t uiRows = CVPixelBufferGetHeightOfPlane(pb, plane);
      const size_t uiRowBytes = CVPixelBufferGetWidthOfPlane(pb, plane) * (plane == 0 ? 1 : 2);
      std::vector<uint8_t> &out = plane == 0 ? f.y : f.uv;
      const bool bAll = Instance().bKeepPixels.load();
      for (size_t r = 0; r < (bAll ? uiRows : std::min<size_t>(uiRows, 2)); ++r)
        out.insert(out.end(), p + r * uiStride, p + r * uiStride + uiRowBytes);
    }
    CVPixelBufferUnlockBaseAddress(pb, kCVPixelBufferLock_ReadOnly);
    CVBufferRelease(pb);  // the C interface takes the buffer over
    std::lock_guard<std::mutex> lock(Instance().m_mutex);
    Instance().frames.push_back(std::move(f));
    return 0;
  }
  static uint32_t SendAudio(const char *pcData, uint32_t uiLength) {
    std::lock_guard<std::mutex> lock(Instance().m_mutex);
    Instance().packets.emplace_back(pcData, pcData + uiLength);
    return 0;
  }
  static uint32_t SpeakerVolume(uint32_t uiVolume) {
    std::lock_guard<std::mutex> lock(Instance().m_mutex);
    Instance().volumes.push_back(uiVolume);
    return Instance().uiRequestResult;
  }
  static uint32_t RemoteStatus() {
    std::lock_guard<std::mutex> lock(Instance().m_mutex);
    ++Instance().uiStatusQueries;
    return Instance().uiRequestResult;
  }

  std::mutex m_mutex;
  std::vector<SentFrame> frames;
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint32_t> volumes;
  uint32_t uiStatusQueries = 0;
  uint32_t uiRequestResult = 1;
};

}  // namespace ctltest

#endif  // LUMORA_TESTS_SDK_CONTROLLER_TEST_UTIL_H
