// The state every sub-interface of one engine object shares (a virtual base of each of them, so
// one engine object holds exactly one): the instance id, the engine lock, the initialised flag,
// the channel and input managers, the module process thread, the device monitor and the
// last-error word. It also keeps the table of the sub-interfaces' reference counts, which the
// engine's deletion checks.
//
// Threads: the C interface serialises the sub-interface calls with its API mutex; the flags read
// here from other threads are atomic.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_SHARED_DATA_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_SHARED_DATA_H

#include <atomic>

namespace vxe_engine {

class CriticalSectionWrapper;
class DeviceMonitorImpl;
class ProcessThread;
class ViEChannelManager;
class ViEInputManager;
class ViERefCount;

// The sub-interfaces of an engine object, in the order deletion checks their counts.
enum class ViEInterfaceSlot : int {
  kBase = 0,
  kCapture,
  kCodec,
  kEncryption,
  kNetwork,
  kRtpRtcp,
  kCount,
};

class ViESharedData {
 public:
  ViESharedData();
  virtual ~ViESharedData();
  ViESharedData(const ViESharedData &) = delete;
  ViESharedData &operator=(const ViESharedData &) = delete;

  // False when a part could not be created (memory short); such an object is deleted unused.
  bool IsConstructed() const;

  int InstanceId() const { return m_iInstanceId; }
  int IsInitialized() const { return m_iIsInitialized.load(); }
  int SetInitialized();    // always 0
  int SetUnInitialized();  // always 0
  void SetLastError(int iError) const { m_iLastError.store(iError); }
  // The last-error word; reading clears it.
  int LastErrorInternal() const { return m_iLastError.exchange(0); }
  int NumberOfCores() const { return m_iNumberOfCores; }

  CriticalSectionWrapper *EngineLock() const { return m_pApiCritSect; }
  ViEChannelManager &ChannelManager() const { return *m_pChannelManager; }
  ViEInputManager &InputManager() const { return *m_pInputManager; }
  ProcessThread *ModuleProcessThread() const { return m_pModuleProcessThread; }
  DeviceMonitorImpl *DeviceMonitor() const { return m_pDeviceMonitor; }

  // Sub-interface reference counts. Each implementation class enters its count at construction;
  // a slot holds one count. FirstHeldInterface gives the first slot, in slot order, whose count is
  // 1 or more (its slot and count) and false when none is held; a negative count is not held.
  void RegisterInterfaceCount(ViEInterfaceSlot eSlot, const ViERefCount *pCount);
  bool FirstHeldInterface(ViEInterfaceSlot *peSlot, int *piCount) const;

  // The instance id the next engine object will get.
  static int NextInstanceId() { return s_iInstanceCounter.load() + 1; }

 private:
  static std::atomic<int> s_iInstanceCounter;

  const int m_iInstanceId;
  CriticalSectionWrapper *m_pApiCritSect;
  std::atomic<int> m_iIsInitialized{0};
  const int m_iNumberOfCores;
  ViEChannelManager *m_pChannelManager;
  ViEInputManager *m_pInputManager;
  ProcessThread *m_pModuleProcessThread;
  DeviceMonitorImpl *m_pDeviceMonitor;
  mutable std::atomic<int> m_iLastError{0};
  bool m_bThreadStarted = false;
  const ViERefCount *m_apInterfaceCounts[static_cast<int>(ViEInterfaceSlot::kCount)] = {};
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_SHARED_DATA_H
