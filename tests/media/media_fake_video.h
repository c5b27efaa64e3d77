// A recording stand-in for the video adapter and a capture of the service log, shared by the
// session tests.
#ifndef LUMORA_TESTS_MEDIA_MEDIA_FAKE_VIDEO_H
#define LUMORA_TESTS_MEDIA_MEDIA_FAKE_VIDEO_H

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "media/media_internal.h"
#include "media/media_video.h"

// Records every call as one text line ("Close 0x... ffffffff"); results can be set per test.
class FakeVideo : public CVideo {
 public:
  uint32_t StgInitSubTunnel() override { return Record("StgInitSubTunnel"); }
  uint32_t StgUninitSubTunnel() override { return Record("StgUninitSubTunnel"); }
  uint32_t PostClose(void *pHandle) override { return Record("PostClose " + Ptr(pHandle)); }
  uint32_t Close(void **ppHandle, uint32_t uiSwitch) override {
    char acSwitch[16];
    snprintf(acSwitch, sizeof(acSwitch), "%x", uiSwitch);
    return Record("Close " + Ptr(*ppHandle) + " " + acSwitch, m_uiCloseResult);
  }
  // The queued close of a deleted session's channel: recorded as the close and the release.
  uint32_t CloseAndRelease(void **ppHandle, uint32_t uiSwitch, uint64_t) override {
    const uint32_t uiClose = Close(ppHandle, uiSwitch);
    (void)CloseVideoHandle(ppHandle);
    return uiClose;
  }
  uint32_t CloseVideoHandle(void **ppHandle) override {
    const uint32_t uiRc = Record("CloseVideoHandle " + Ptr(*ppHandle));
    *ppHandle = nullptr;
    return uiRc;
  }
  uint32_t UpdateCodec(void *pHandle, CMediaVideoParams *pParams, uint32_t uiDirection) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_uiLastResolutionNum = pParams->m_stEncoder.m_uiResolutionNum;
    }
    return Record("UpdateCodec " + Ptr(pHandle) + " " + std::to_string(uiDirection),
                  m_uiUpdateResult);
  }
  uint32_t SetEncoderMaxCap(void *pHandle, const tagMEDIA_S_ENCODER_MAX_CAP *pstCap) override {
    return Record("SetEncoderMaxCap " + Ptr(pHandle) + " " + std::to_string(pstCap->auiValue[0]),
                  m_uiMaxCapResult);
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  size_t CountOf(const std::string &strPrefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t uiCount = 0;
    for (const std::string &s : m_calls)
      uiCount += s.rfind(strPrefix, 0) == 0 ? 1 : 0;
    return uiCount;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
  }
  static std::string Ptr(const void *p) {
    char acText[32];
    snprintf(acText, sizeof(acText), "%p", p);
    return acText;
  }

  uint32_t m_uiCloseResult = 0;
  uint32_t m_uiUpdateResult = 0;
  uint32_t m_uiMaxCapResult = 0;
  uint32_t m_uiLastResolutionNum = 0;

 private:
  uint32_t Record(const std::string &strCall, uint32_t uiResult = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_calls.size() < 100000) m_calls.push_back(strCall);  // bounded for the storm tests
    return uiResult;
  }
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
};

// Routes the service log into a list of formatted lines for the test's lifetime.
class ServiceLogCapture {
 public:
  ServiceLogCapture() {
    Lines().clear();
    MediaServiceLogSet(nullptr, &Print, 1);
  }
  ~ServiceLogCapture() { MediaServiceLogSet(nullptr, nullptr, 0); }
  // Whether a line with this message was written (the writer puts a time and call-site prefix
  // in brackets before it).
  bool Has(const std::string &strLine) {
    const std::string strTail = "]" + strLine;
    std::lock_guard<std::mutex> lock(Mutex());
    for (const std::string &s : Lines())
      if (s.size() >= strTail.size() &&
          s.compare(s.size() - strTail.size(), strTail.size(), strTail) == 0)
        return true;
    return false;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines().size();
  }
  std::vector<std::string> All() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Lines();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
  }

 private:
  static std::mutex &Mutex() {
    static std::mutex s_mutex;
    return s_mutex;
  }
  static std::vector<std::string> &Lines() {
    static std::vector<std::string> s_lines;
    return s_lines;
  }
  static void Print(unsigned int, const char *, const char *pcFormat, ...) {
    char acText[2048];
    va_list args;
    va_start(args, pcFormat);
    vsnprintf(acText, sizeof(acText), pcFormat, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(Mutex());
    if (Lines().size() < 100000) Lines().push_back(acText);
  }
};

#endif  // LUMORA_TESTS_MEDIA_MEDIA_FAKE_VIDEO_H
