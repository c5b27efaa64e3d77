#include "engine/channel/core/vie_channel_manager.h"

#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

ViEChannelManager::ViEChannelManager(int iEngineId, int iNumberOfCores)
    : m_iEngineId(iEngineId), m_iNumberOfCores(iNumberOfCores) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(m_iEngineId),
            "ViEChannelManager::ViEChannelManager");
}

ViEChannelManager::~ViEChannelManager() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(m_iEngineId), "ViEChannelManager Destructor");
}

void ViEChannelManager::SetModuleProcessThread(ProcessThread *pThread) {
  m_pModuleProcessThread = pThread;
}

}  // namespace vxe_engine
