#include "engine/channel/core/vie_shared_data.h"

#include <new>

#include "engine/channel/core/device_monitor.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/transport/wrappers/cpu_wrapper.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/process_thread.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

std::atomic<int> ViESharedData::s_iInstanceCounter{0};

ViESharedData::ViESharedData()
    : m_iInstanceId(++s_iInstanceCounter),
      m_pApiCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      m_iNumberOfCores(CpuWrapper::DetectNumberOfCores()),
      m_pChannelManager(new (std::nothrow) ViEChannelManager(m_iInstanceId, m_iNumberOfCores)),
      m_pInputManager(new (std::nothrow) ViEInputManager(m_iInstanceId)),
      m_pModuleProcessThread(ProcessThread::CreateProcessThread()),
      m_pDeviceMonitor(new (std::nothrow) DeviceMonitorImpl(m_iInstanceId)) {
  Trace::CreateTrace();
  if (m_pChannelManager != nullptr)
    m_pChannelManager->SetModuleProcessThread(m_pModuleProcessThread);
  if (m_pInputManager != nullptr) m_pInputManager->SetModuleProcessThread(m_pModuleProcessThread);
  if (m_pModuleProcessThread != nullptr) {
    m_bThreadStarted = m_pModuleProcessThread->Start() == 0;
    if (!m_bThreadStarted) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "ProcessThread start failed");
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "ViESharedData");
}

ViESharedData::~ViESharedData() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "~ViESharedData");
  delete m_pInputManager;
  m_pInputManager = nullptr;
  delete m_pChannelManager;
  m_pChannelManager = nullptr;
  if (m_pModuleProcessThread != nullptr && m_pDeviceMonitor != nullptr) {
    m_pModuleProcessThread->DeRegisterModule(m_pDeviceMonitor);
  }
  delete m_pDeviceMonitor;
  m_pDeviceMonitor = nullptr;
  if (m_pModuleProcessThread != nullptr) {
    m_pModuleProcessThread->Stop();
    ProcessThread::DestroyProcessThread(m_pModuleProcessThread);
    m_pModuleProcessThread = nullptr;
  }
  delete m_pApiCritSect;
  m_pApiCritSect = nullptr;
  Trace::ReturnTrace();
}

bool ViESharedData::IsConstructed() const {
  return m_pApiCritSect != nullptr && m_pChannelManager != nullptr &&
         m_pChannelManager->IsValid() && m_pInputManager != nullptr && m_pInputManager->IsValid() &&
         m_pModuleProcessThread != nullptr && m_bThreadStarted && m_pDeviceMonitor != nullptr;
}

int ViESharedData::SetInitialized() {
  m_iIsInitialized.store(1);
  return 0;
}

int ViESharedData::SetUnInitialized() {
  m_iIsInitialized.store(0);
  return 0;
}

void ViESharedData::RegisterInterfaceCount(ViEInterfaceSlot eSlot, const ViERefCount *pCount) {
  const int iSlot = static_cast<int>(eSlot);
  if (iSlot < 0 || iSlot >= static_cast<int>(ViEInterfaceSlot::kCount)) return;
  m_apInterfaceCounts[iSlot] = pCount;
}

bool ViESharedData::FirstHeldInterface(ViEInterfaceSlot *peSlot, int *piCount) const {
  for (int i = 0; i < static_cast<int>(ViEInterfaceSlot::kCount); ++i) {
    if (m_apInterfaceCounts[i] == nullptr) continue;
    const int iCount = m_apInterfaceCounts[i]->GetCount();
    if (iCount < 1) continue;
    if (peSlot != nullptr) *peSlot = static_cast<ViEInterfaceSlot>(i);
    if (piCount != nullptr) *piCount = iCount;
    return true;
  }
  return false;
}

}  // namespace vxe_engine
