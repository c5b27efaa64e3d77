// A scriptable compression-session backend for the hardware driver's tests: sessions that
// answer each submitted picture on a worker thread of their own, as the script says (deliver,
// never answer, fail, drop), with parameter sets and length-prefixed units given by the test.
#ifndef LUMORA_TESTS_ENGINE_CODING_FAKE_COMPRESSION_SESSION_H
#define LUMORA_TESTS_ENGINE_CODING_FAKE_COMPRESSION_SESSION_H

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "shims/vt_compression_session.h"

namespace fake_vt {

enum class Action { kDeliver, kNever, kError, kDrop };

struct Output {
  Action eAction = Action::kDeliver;
  std::vector<std::vector<uint8_t>> units;  // NAL units without start codes
  std::vector<uint8_t> raw;                 // when set: the frame's bytes as they stand
  int iDependsOnOthers = -2;                // -2: 0 when a key frame was forced, else 1
  int iDelayMs = 0;
  OSStatus iStatus = -12911;  // for kError
};

struct Submission {
  int bForceKeyFrame;
  int32_t iWidth;
  int32_t iHeight;
};

// Process-wide script and record, guarded by its mutex.
struct State {
  std::mutex mutex;
  int iCreateFailures = 0;  // this many creations fail from now on
  int iCreates = 0;
  int iReleases = 0;
  int iCompletes = 0;
  int iLive = 0;
  std::deque<Output> script;  // per submission; empty: deliver the default frame
  Output defaultOutput;
  std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1E};
  std::vector<uint8_t> pps = {0x68, 0xCE, 0x3C, 0x80};
  std::vector<Submission> submissions;
  std::map<int, std::vector<int64_t>> properties;  // last value per key
  std::vector<std::pair<int32_t, int32_t>> createdSizes;
  int iPropertyStatus = 0;  // answer of SetProperty
};

inline State &Get() {
  static State s;
  return s;
}

struct Session {
  int32_t iWidth;
  int32_t iHeight;
  VTCompressionOutputCallback pfnOutput;
  void *pRefCon;
  std::mutex mutex;
  std::condition_variable cond;
  std::deque<std::pair<Output, int>> queue;  // output and forced flag
  bool bStop = false;
  int iBusy = 0;
  std::thread worker;

  void Run() {
    for (;;) {
      std::pair<Output, int> job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return bStop || !queue.empty(); });
        if (queue.empty()) return;
        job = queue.front();
        queue.pop_front();
        ++iBusy;
      }
      Output &o = job.first;
      if (o.iDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.iDelayMs));
      if (o.eAction == Action::kError) {
        pfnOutput(pRefCon, nullptr, o.iStatus, 0, nullptr);
      } else if (o.eAction == Action::kDrop) {
        pfnOutput(pRefCon, nullptr, 0, kVTEncodeInfo_FrameDropped, nullptr);
      } else if (o.eAction == Action::kDeliver) {
        std::vector<uint8_t> data = o.raw;
        for (const auto &u : o.units) {
          const uint32_t n = static_cast<uint32_t>(u.size());
          const uint8_t prefix[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                                     static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
          data.insert(data.end(), prefix, prefix + 4);
          data.insert(data.end(), u.begin(), u.end());
        }
        std::vector<uint8_t> sps, pps;
        {
          std::lock_guard<std::mutex> g(Get().mutex);
          sps = Get().sps;
          pps = Get().pps;
        }
        const int iDepends =
            o.iDependsOnOthers == -2 ? (job.second != 0 ? 0 : 1) : o.iDependsOnOthers;
        VTEncodedFrameRef frame = nullptr;
        VTEncodedFrameCreate(data.data(), data.size(), iDepends, sps.data(), sps.size(), pps.data(),
                             pps.size(), &frame);
        pfnOutput(pRefCon, nullptr, 0, 0, frame);
        VTEncodedFrameRelease(frame);
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        --iBusy;
      }
      cond.notify_all();
    }
  }
  void StopWorker() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      bStop = true;
      queue.clear();
    }
    cond.notify_all();
    if (worker.joinable()) worker.join();
  }
};

inline OSStatus Create(int32_t iW, int32_t iH, uint32_t, int, VTCompressionOutputCallback pfn,
                       void *pRef, void **ppOut) {
  State &s = Get();
  {
    std::lock_guard<std::mutex> g(s.mutex);
    ++s.iCreates;
    if (s.iCreateFailures > 0) {
      --s.iCreateFailures;
      return kVTCouldNotFindVideoEncoderErr;
    }
    ++s.iLive;
    s.createdSizes.emplace_back(iW, iH);
  }
  Session *p = new Session();
  p->iWidth = iW;
  p->iHeight = iH;
  p->pfnOutput = pfn;
  p->pRefCon = pRef;
  p->worker = std::thread([p] { p->Run(); });
  *ppOut = p;
  return 0;
}

inline OSStatus SetProperty(void *, VTPropertyKey eKey, const int64_t *pll, size_t n) {
  State &s = Get();
  std::lock_guard<std::mutex> g(s.mutex);
  s.properties[static_cast<int>(eKey)] = std::vector<int64_t>(pll, pll + n);
  return s.iPropertyStatus;
}

inline OSStatus Prepare(void *) {
  return 0;
}

inline OSStatus EncodeFrame(void *pSession, CVPixelBufferRef, CMTime, CMTime, int bForce, void *) {
  Session *p = static_cast<Session *>(pSession);
  State &s = Get();
  Output o;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    s.submissions.push_back({bForce, p->iWidth, p->iHeight});
    if (!s.script.empty()) {
      o = s.script.front();
      s.script.pop_front();
    } else {
      o = s.defaultOutput;
    }
  }
  if (o.eAction == Action::kNever) return 0;
  {
    std::lock_guard<std::mutex> lock(p->mutex);
    p->queue.emplace_back(o, bForce);
  }
  p->cond.notify_all();
  return 0;
}

// Waits (bounded) until every queued output went out.
inline OSStatus CompleteFrames(void *pSession, CMTime) {
  Session *p = static_cast<Session *>(pSession);
  {
    std::lock_guard<std::mutex> g(Get().mutex);
    ++Get().iCompletes;
  }
  std::unique_lock<std::mutex> lock(p->mutex);
  p->cond.wait_for(lock, std::chrono::seconds(2),
                   [&] { return p->queue.empty() && p->iBusy == 0; });
  return 0;
}

inline void Invalidate(void *pSession) {
  static_cast<Session *>(pSession)->StopWorker();
}

inline void Release(void *pSession) {
  Session *p = static_cast<Session *>(pSession);
  p->StopWorker();
  delete p;
  std::lock_guard<std::mutex> g(Get().mutex);
  ++Get().iReleases;
  --Get().iLive;
}

inline const VTCompressionBackend *Backend() {
  static const VTCompressionBackend b = {Create,         SetProperty, Prepare, EncodeFrame,
                                         CompleteFrames, Invalidate,  Release};
  return &b;
}

// Installs the fake with a fresh script for the scope of a test.
class Installed {
 public:
  Installed() {
    State &s = Get();
    std::lock_guard<std::mutex> g(s.mutex);
    s.iCreateFailures = 0;
    s.iCreates = s.iReleases = s.iCompletes = 0;
    s.script.clear();
    s.defaultOutput = Output();
    s.defaultOutput.units = {{0x65, 0x88, 0x84, 0x00, 0x10}, {0x65, 0x88, 0x80, 0x21}};
    s.submissions.clear();
    s.properties.clear();
    s.createdSizes.clear();
    s.iPropertyStatus = 0;
    VTCompressionSetBackend(Backend());
  }
  ~Installed() { VTCompressionSetBackend(nullptr); }
};

}  // namespace fake_vt

#endif  // LUMORA_TESTS_ENGINE_CODING_FAKE_COMPRESSION_SESSION_H
