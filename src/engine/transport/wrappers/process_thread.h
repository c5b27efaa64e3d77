// The engine's shared module process thread "ProcessThread": asks every registered module how
// long it may wait, sleeps for the shortest of those times (at most 100 ms, woken early by a
// registration or Stop), then calls Process on each module whose time has come.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_PROCESS_THREAD_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_PROCESS_THREAD_H

#include <cstdint>
#include <vector>

namespace vxe_engine {

class CriticalSectionWrapper;
class EventWrapper;
class ListWrapper;
class SysInfoGetWrapper;
class ThreadWrapper;

// A periodically processed engine object.
class Module {
 public:
  // Milliseconds until the module wants Process; 0 or less means now.
  virtual int32_t TimeUntilNextProcess() = 0;
  virtual int32_t Process() = 0;
  virtual ~Module() = default;
};

class ProcessThread {
 public:
  // 0 success, -1 failure.
  virtual int32_t Start() = 0;
  virtual int32_t Stop() = 0;
  virtual int32_t RegisterModule(const Module *pModule) = 0;
  virtual int32_t DeRegisterModule(const Module *pModule) = 0;
  virtual ~ProcessThread() = default;

  static ProcessThread *CreateProcessThread();
  // Deletes the object (null is ignored); the owner calls Stop first.
  static void DestroyProcessThread(ProcessThread *pThread);
};

// Threads: any thread may Start, Stop, register and deregister; the modules' methods run on
// "ProcessThread" with the lock held, so a module may deregister itself (the lock is recursive)
// and DeRegisterModule returns only once the module is out of any Process call, but a module's
// Process must not wait for another thread that is registering or deregistering.
class ProcessThreadImpl : public ProcessThread {
 public:
  ProcessThreadImpl();
  ~ProcessThreadImpl() override;
  ProcessThreadImpl(const ProcessThreadImpl &) = delete;
  ProcessThreadImpl &operator=(const ProcessThreadImpl &) = delete;

  int32_t Start() override;
  int32_t Stop() override;
  int32_t RegisterModule(const Module *pModule) override;
  int32_t DeRegisterModule(const Module *pModule) override;

  // The longest wait between two passes.
  static constexpr int32_t kMaxWaitMs = 100;

 private:
  static int Run(void *pObject);
  bool Process();
  bool IsRegistered(const Module *pModule) const;  // under the lock

  EventWrapper *m_pWakeUp;
  CriticalSectionWrapper *m_pLock;  // guards the list and the thread field
  ListWrapper *m_pModules;
  ThreadWrapper *m_pThread = nullptr;
  SysInfoGetWrapper *m_pSysInfo;
  std::vector<Module *> m_snapshot;  // the process thread only, under the lock
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_PROCESS_THREAD_H
