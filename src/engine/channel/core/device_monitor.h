// The capture-device monitor module of one engine instance. No device-information object is
// supplied in this system and the module is never registered with the process thread, so it has
// nothing to compare; it answers the process thread's questions with a one-second period.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_DEVICE_MONITOR_H
#define LUMORA_ENGINE_CHANNEL_CORE_DEVICE_MONITOR_H

#include <cstdint>

#include "engine/transport/wrappers/process_thread.h"

namespace vxe_engine {

class DeviceMonitorModule : public Module {};

class DeviceMonitorImpl : public DeviceMonitorModule {
 public:
  explicit DeviceMonitorImpl(int iEngineId) : m_iEngineId(iEngineId) {}
  int32_t TimeUntilNextProcess() override { return kPeriodMs; }
  int32_t Process() override { return 0; }
  int EngineId() const { return m_iEngineId; }

  static constexpr int32_t kPeriodMs = 1000;

 private:
  int m_iEngineId;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_DEVICE_MONITOR_H
