// CPU figures behind the base sub-interface. Every query answers -1 when the CPU object could not
// be made. One owner thread at a time.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_PERFORMANCE_MONITOR_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_PERFORMANCE_MONITOR_H

namespace vxe_engine {

class CpuWrapper;

class ViEPerformanceMonitor {
 public:
  explicit ViEPerformanceMonitor(int iEngineId);
  ~ViEPerformanceMonitor();
  ViEPerformanceMonitor(const ViEPerformanceMonitor &) = delete;
  ViEPerformanceMonitor &operator=(const ViEPerformanceMonitor &) = delete;

  // Always -1; the argument is not written.
  int GetAverageApplicationCPU(int &iLoad);
  // The CPU object's load, or -1; the argument is not written.
  int GetAverageSystemCPU(int &iLoad);
  int GetNumCores();
  int CpuUsageMultiCore(unsigned &uiCount, unsigned *&puiLoads);

 private:
  int m_iEngineId;
  CpuWrapper *m_pCpu;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_PERFORMANCE_MONITOR_H
