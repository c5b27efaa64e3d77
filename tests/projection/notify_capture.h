// Collects the notifications the client delivers to its notify callback, with the thread each
// one arrived on, and waits for them with a bound.
#ifndef LUMORA_TESTS_PROJECTION_NOTIFY_CAPTURE_H
#define LUMORA_TESTS_PROJECTION_NOTIFY_CAPTURE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "lumora/lumora.h"

struct CapturedNotify {
  uint32_t uiId;
  uint32_t uiParam1;
  uint32_t uiParam2;
  bool bHasBody;
  std::vector<uint8_t> body;  // the body as delivered, up to the size the test expects
  std::thread::id thread;
};

class NotifyCapture {
 public:
  static NotifyCapture &Instance() {
    static NotifyCapture capture;
    return capture;
  }

  // Body bytes kept per notification; the callback cannot know a body's length, so the test
  // says how many bytes to keep (every body of the client is at least this long or absent).
  void Reset(size_t uiKeepBytes = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_items.clear();
    m_uiKeep = uiKeepBytes;
    m_bHeld = false;
  }

  static void Callback(uint32_t uiId, uint32_t uiParam1, uint32_t uiParam2, const void *pBody) {
    Instance().Add(uiId, uiParam1, uiParam2, pBody);
  }

  // A slow app: while held, the callback records its notification and then waits (at most
  // kHoldLimitMs) until Release, so every later notification queues up behind it.
  void Hold() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = true;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHeld = false;
    m_cond.notify_all();
  }

  // Waits until at least uiCount notifications arrived (at most uiTimeoutMs); returns a copy.
  std::vector<CapturedNotify> WaitFor(size_t uiCount, uint32_t uiTimeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait_for(lock, std::chrono::milliseconds(uiTimeoutMs),
                    [&] { return m_items.size() >= uiCount; });
    return m_items;
  }

  // Waits a short while and returns everything that arrived (for "nothing more arrives").
  std::vector<CapturedNotify> Settle(uint32_t uiMs = 150) {
    std::this_thread::sleep_for(std::chrono::milliseconds(uiMs));
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_items;
  }

 private:
  void Add(uint32_t uiId, uint32_t uiParam1, uint32_t uiParam2, const void *pBody) {
    std::unique_lock<std::mutex> lock(m_mutex);
    CapturedNotify item{uiId, uiParam1, uiParam2, pBody != nullptr, {}, std::this_thread::get_id()};
    if (pBody != nullptr && m_uiKeep != 0) {
      const auto *p = static_cast<const uint8_t *>(pBody);
      item.body.assign(p, p + m_uiKeep);
    }
    m_items.push_back(std::move(item));
    m_cond.notify_all();
    m_cond.wait_for(lock, std::chrono::milliseconds(kHoldLimitMs), [&] { return !m_bHeld; });
  }

  static constexpr uint32_t kHoldLimitMs = 60000;

  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::vector<CapturedNotify> m_items;
  size_t m_uiKeep = 0;
  bool m_bHeld = false;
};

#endif  // LUMORA_TESTS_PROJECTION_NOTIFY_CAPTURE_H
