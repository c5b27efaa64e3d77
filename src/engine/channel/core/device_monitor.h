// The capture-device monitor of one engine instance: a periodic module that refills one of two
// device lists from the device information once a second, compares it with the other and tells
// the registered callback about added and removed devices. In this system no device information
// is supplied and the module is never registered with the process thread, so it reports nothing.
//
// Threads: registration from the engine's interfaces, Process from the process thread; the lists
// under _monitorCritSect, the callback in its own slot (taken inside the section, never the other
// way round). The callback is called after the section is left; replacing or removing it waits,
// bounded, until that call has ended, so the old callback may then be freed.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_DEVICE_MONITOR_H
#define LUMORA_ENGINE_CHANNEL_CORE_DEVICE_MONITOR_H

#include <cstdint>

#include "engine/channel/core/vie_capture_defines.h"
#include "engine/transport/wrappers/in_flight_calls.h"
#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {

class CriticalSectionWrapper;

class DeviceMonitorModule : public Module {
 public:
  virtual int32_t RegisterDeviceChangeCallback(VideoCaptureDeviceChange &stCallback) = 0;
  virtual int32_t DeregisterDeviceChangeCallback() = 0;
  virtual void SetCapDevInfo(VideoCaptureDeviceInfo *pInfo) = 0;
  virtual void CheckDeviceStateChange(int &iAdded, int &iRemoved) = 0;
};

class DeviceMonitorImpl : public DeviceMonitorModule {
 public:
  static constexpr int kMaxDevices = 16;
  static constexpr int32_t kPeriodMs = 1000;
  // 1 added, 2 removed.
  static constexpr uint8_t kDeviceAdded = 1;
  static constexpr uint8_t kDeviceRemoved = 2;

  explicit DeviceMonitorImpl(int iEngineId);
  ~DeviceMonitorImpl() override;
  DeviceMonitorImpl(const DeviceMonitorImpl &) = delete;
  DeviceMonitorImpl &operator=(const DeviceMonitorImpl &) = delete;

  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;
  // 0; -1 when the replaced callback was still being called after the bound (the caller must
  // then not free it).
  int32_t RegisterDeviceChangeCallback(VideoCaptureDeviceChange &stCallback) override;
  int32_t DeregisterDeviceChangeCallback() override;
  void SetCapDevInfo(VideoCaptureDeviceInfo *pInfo) override;
  void CheckDeviceStateChange(int &iAdded, int &iRemoved) override;

  int EngineId() const { return _engineId; }
  // Tests: the change records of the last comparison.
  int ChangeCount();
  uint8_t ChangeKind(int iIndex);

 private:
  void FillList(int iList);  // under the section
  // Stores the callback and waits for the calls through the old one: 0, or -1 (traced) when one
  // still runs.
  int32_t ReplaceCallback(VideoCaptureDeviceChange *pCallback);

  int _engineId;
  CriticalSectionWrapper *_monitorCritSect;
  CallbackSlot<VideoCaptureDeviceChange> _deviceChangeCallback;
  // Guarded by _monitorCritSect.
  VideoCaptureDeviceInfo *_capDevInfo = nullptr;
  int64_t _lastProcessUs;
  uint32_t _deviceCount[2] = {};
  char _deviceUniqueIds[2][kMaxDevices][1024];
  char _deviceNames[2][kMaxDevices][256];
  bool _firstCheck = true;
  int _currentList = 0;
  int _previousList = 1;
  VideoCaptureDeviceChangeRecord _changes[kMaxDevices];
  uint8_t _changeKinds[kMaxDevices] = {};
  uint8_t _changeCount = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_DEVICE_MONITOR_H
