#include "engine/channel/core/vie_input_manager.h"

#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

ViEInputManager::ViEInputManager(int iEngineId) : m_iEngineId(iEngineId) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(m_iEngineId), "ViEInputManager::ViEInputManager");
}

ViEInputManager::~ViEInputManager() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(m_iEngineId), "ViEInputManager Destructor");
}

void ViEInputManager::SetModuleProcessThread(ProcessThread *pThread) {
  m_pModuleProcessThread = pThread;
}

}  // namespace vxe_engine
