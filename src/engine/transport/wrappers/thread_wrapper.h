// Engine threads: a named, detached POSIX thread that calls its function again and again while
// the function returns non-zero and the thread is alive.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_THREAD_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_THREAD_WRAPPER_H

#include <pthread.h>

#include <memory>

namespace vxe_engine {

typedef int (*ThreadRunFunction)(void *pObject);

// Priority classes 1 to 5; every class runs at the ordinary time-sharing priority here.
enum ThreadPriority : int {
  kLowPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 3,
  kHighestPriority = 4,
  kRealtimePriority = 5,
};

// Thread names hold at most this many bytes, terminator included.
constexpr unsigned kThreadMaxNameLength = 64;

class ThreadWrapper {
 public:
  // A new thread object (not running until Start), or null.
  static ThreadWrapper *CreateThread(ThreadRunFunction pfnRun, void *pObject,
                                     ThreadPriority ePriority, const char *pszName);
  virtual ~ThreadWrapper() = default;
  // The loop ends after the current call of the thread function.
  virtual void SetNotAlive() = 0;
  // Creates and starts the thread; true once it runs. The id is not written.
  virtual bool Start(unsigned int &uiId) = 0;
  // Not supported: false.
  virtual bool SetAffinity(const int *piProcessors, unsigned int uiCount) = 0;
  // Ends the loop and waits (bounded, about 10 s) for it to end; true when it ended.
  virtual bool Stop() = 0;
  // Ends the loop without waiting; true.
  virtual bool Shutdown() = 0;
};

struct ThreadLinuxShared;

// The POSIX implementation. Everything the running thread touches lives in a block that the
// thread shares, so deleting the object never leaves the thread with freed memory; a thread whose
// start was given up never calls its function. Stop (or the destructor) joins a thread whose loop
// has ended; one still inside its function at that point is detached by the destructor.
//
// Threads: the owner calls every method; the new thread runs the loop.
class ThreadLinux : public ThreadWrapper {
 public:
  static ThreadWrapper *Create(ThreadRunFunction pfnRun, void *pObject, ThreadPriority ePriority,
                               const char *pszName);
  ~ThreadLinux() override;
  ThreadLinux(const ThreadLinux &) = delete;
  ThreadLinux &operator=(const ThreadLinux &) = delete;

  void SetNotAlive() override;
  bool Start(unsigned int &uiId) override;
  bool SetAffinity(const int *piProcessors, unsigned int uiCount) override;
  bool Stop() override;
  bool Shutdown() override;

  // How long Start waits for the new thread to run, and Stop for it to end.
  static constexpr unsigned long kStartWaitMs = 10000;
  static constexpr unsigned long kStopWaitMs = 10000;

  // Tests: shorter bounds (0 restores the defaults), and a hook that every new thread runs
  // before it confirms its start (null removes it).
  static void SetWaitLimitsForTest(unsigned long uiStartMs, unsigned long uiStopMs);
  static void SetStartHookForTest(void (*pfnHook)());

 private:
  ThreadLinux(ThreadRunFunction pfnRun, void *pObject, ThreadPriority ePriority,
              const char *pszName);
  int Construct();
  static void *StartRoutine(void *pArg);

  std::shared_ptr<ThreadLinuxShared> m_pShared;
  ThreadPriority m_ePriority;
  pthread_attr_t m_stAttr;
  bool m_bAttrReady = false;
  bool m_bCreated = false;
  bool m_bJoinPending = false;  // the thread was created and is neither joined nor detached
  pthread_t m_stHandle;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_THREAD_WRAPPER_H
