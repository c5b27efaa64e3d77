// The trace object behind the static Trace front end, and its platform subclass.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_IMPL_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_IMPL_H

#include <atomic>
#include <cstdint>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

class CriticalSectionWrapper;
class EventWrapper;
class SysInfoGetWrapper;
class ThreadWrapper;

enum TraceCount { kTraceRelease = 0, kTraceAddAndCreate = 1, kTraceAddIfPresent = 2 };

constexpr int kTraceQueueEntries = 1000;
constexpr int kTraceQueueCount = 2;
// A queued text has no terminator, so it is one byte shorter than a line buffer may hold.
constexpr int kTraceQueueTextBytes = 400;
constexpr const char *kTraceMissingText = "WARNING MISSING TRACE MESSAGES\n";

// Locks, in the only order two are held together: the callback lock, then the queue lock. The
// process-wide reference lock is never held while the object is destroyed.
class TraceImpl {
 public:
  // The reference counting; kTraceAddAndCreate and kTraceAddIfPresent return the instance with a
  // reference taken (null when none), kTraceRelease drops one (and returns null).
  static TraceImpl *StaticInstance(TraceCount eOperation);
  static TraceImpl *CreateTrace();

  virtual ~TraceImpl();

  void AddImpl(int iKind, TraceLevel eLevel, char *pszLine, int iLength);
  void AddMessageToList(const char *pszText, int iLength, TraceLevel eLevel, int iKind);
  bool WriteToFile();  // the drain; true when something was delivered
  int SetTraceCallbackImpl(TraceCallback *pCallback);
  int SetTraceFileImpl(const char *, int) { return 0; }
  int TraceFileImpl(char *) { return 0; }
  // Numbered names: "a.log", 3 gives "a_3.log" / "a_3.log", 4 gives "a_4.log". 1, or 0 for a
  // name longer than 1024 characters.
  static int CreateFileName(const char *pszName, char *pszOut, uint32_t uiNumber);
  static int UpdateFileName(const char *pszName, char *pszOut, uint32_t uiNumber);

  // Platform prefix helpers; buffers of 400 bytes; each returns the length it added.
  virtual int32_t AddThreadId(char *pszOut) const = 0;
  virtual int32_t AddTime(char *pszOut, TraceLevel eLevel) = 0;
  virtual int32_t AddBuildInfo(char *pszOut) const = 0;
  virtual int32_t AddDateTimeInfo(char *pszOut) const = 0;

  // The object is complete (its writer thread runs).
  bool IsValid() const { return m_bValid; }

 protected:
  TraceImpl();
  // Stops the writer thread; true when it ended (then nothing runs on this object any more).
  bool StopThread();

 private:
  static int TraceProcThread(void *pObject);
  bool Process();

  bool m_bValid = false;
  bool m_bStopped = false;
  CriticalSectionWrapper *m_pCallbackLock;
  TraceCallback *m_pCallback = nullptr;  // guarded by m_pCallbackLock
  ThreadWrapper *m_pThread = nullptr;
  EventWrapper *m_pEvent;
  CriticalSectionWrapper *m_pQueueLock;
  // Guarded by m_pQueueLock.
  uint16_t m_ausCount[kTraceQueueCount] = {};
  int32_t m_aiKind[kTraceQueueCount][kTraceQueueEntries] = {};
  int32_t m_aiLevel[kTraceQueueCount][kTraceQueueEntries] = {};
  uint16_t m_ausLength[kTraceQueueCount][kTraceQueueEntries] = {};
  uint8_t m_ucActive = 0;
  char *m_pTextBlock = nullptr;
  SysInfoGetWrapper *m_pSysInfo;
  std::atomic<bool> m_bHasCallback{false};

  char *Slot(int iQueue, int iEntry) {
    return m_pTextBlock + iQueue * kTraceQueueEntries * kTraceQueueTextBytes +
           iEntry * kTraceQueueTextBytes;
  }
};

class TraceLinux : public TraceImpl {
 public:
  TraceLinux();
  ~TraceLinux() override;
  int32_t AddThreadId(char *pszOut) const override;
  int32_t AddTime(char *pszOut, TraceLevel eLevel) override;
  int32_t AddBuildInfo(char *pszOut) const override;
  int32_t AddDateTimeInfo(char *pszOut) const override;
  void Init();

 private:
  // Seconds of the engine clock at the previous AddTime, for ordinary levels and for level 3.
  int64_t m_llPrevApiSeconds = 0;
  int64_t m_llPrevDebugSeconds = 0;
};

// The level filter as the format functions read it.
uint32_t TraceLevelFilterValue();

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_TRACE_IMPL_H
