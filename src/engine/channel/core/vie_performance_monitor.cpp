#include "engine/channel/core/vie_performance_monitor.h"

#include "engine/transport/wrappers/cpu_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

ViEPerformanceMonitor::ViEPerformanceMonitor(int iEngineId)
    : m_iEngineId(iEngineId), m_pCpu(CpuWrapper::CreateCpu()) {
  if (m_pCpu == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, (m_iEngineId << 16) + 0xFFFF,
              " Could not create CpuWrapper");
    return;
  }
  (void)m_pCpu->CpuUsage();
}

ViEPerformanceMonitor::~ViEPerformanceMonitor() {
  delete m_pCpu;
}

int ViEPerformanceMonitor::GetAverageApplicationCPU(int &) {
  return -1;
}

int ViEPerformanceMonitor::GetAverageSystemCPU(int &) {
  return m_pCpu != nullptr ? m_pCpu->CpuUsage() : -1;
}

int ViEPerformanceMonitor::GetNumCores() {
  return m_pCpu != nullptr ? CpuWrapper::DetectNumberOfCores() : -1;
}

int ViEPerformanceMonitor::CpuUsageMultiCore(unsigned &uiCount, unsigned *&puiLoads) {
  return m_pCpu != nullptr ? m_pCpu->CpuUsageMultiCore(uiCount, puiLoads) : -1;
}

}  // namespace vxe_engine
