// Shared pieces of the channel layer's tests.
#ifndef LUMORA_TESTS_ENGINE_CHANNEL_CHANNEL_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_CHANNEL_CHANNEL_TEST_UTIL_H

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/channel/core/vie_capture_defines.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {
namespace channel_test {

// Installs itself as the engine trace's receiver for its lifetime (every level) and keeps each
// line once (the queued copy).
class TraceLines : public TraceCallback {
 public:
  TraceLines() {
    Trace::CreateTrace();
    Trace::SetLevelFilter(4);
    Trace::SetTraceCallback(this);
  }
  ~TraceLines() override {
    Trace::SetTraceCallback(nullptr);
    Trace::ReturnTrace();
  }
  void Print(int, TraceLevel, char *pszText, int iLength, int iFlag) override {
    if (iFlag == 0) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(pszText, static_cast<size_t>(iLength));
  }
  // The number of kept lines that contain the text.
  size_t Count(const std::string &text) {
    Trace::Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const std::string &line : m_lines) {
      if (line.find(text) != std::string::npos) ++n;
    }
    return n;
  }
  void Clear() {
    Trace::Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// A device list of uiCount cameras without capabilities, for the device monitor: a test changes
// the count (from any thread) to make the next check report a change.
class CountedDevices : public VideoCaptureDeviceInfo {
 public:
  std::atomic<uint32_t> uiCount{1};
  int32_t Refresh() override { return 0; }
  uint32_t NumberOfDevices() override { return uiCount.load(); }
  int32_t GetDeviceName(uint32_t uiNumber, char *pszName, uint32_t uiNameLength, char *pszUniqueId,
                        uint32_t uiUniqueIdLength) override {
    snprintf(pszName, uiNameLength, "camera %u", uiNumber);
    snprintf(pszUniqueId, uiUniqueIdLength, "id-%u", uiNumber);
    return 0;
  }
  int32_t NumberOfCapabilities(const char *) override { return 0; }
  int32_t GetCapability(const char *, uint32_t, VideoCaptureCapability &) override { return -1; }
  int32_t GetBestMatchedCapability(const char *, const VideoCaptureCapability &,
                                   VideoCaptureCapability &) override {
    return -1;
  }
  int32_t GetOrientation(const char *, uint32_t &) override { return -1; }
  int32_t DisplayCaptureSettingsDialogBox(const char *, const char *, void *, uint32_t,
                                          uint32_t) override {
    return -1;
  }
};

}  // namespace channel_test
}  // namespace vxe_engine

#endif  // LUMORA_TESTS_ENGINE_CHANNEL_CHANNEL_TEST_UTIL_H
