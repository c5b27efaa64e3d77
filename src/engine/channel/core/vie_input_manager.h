// The engine's input manager: the capture devices of one engine instance, reached through
// ViEInputManagerScoped. This holds the manager's identity and its process thread; the capture
// devices are added with the capture classes.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_INPUT_MANAGER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_INPUT_MANAGER_H

#include "engine/channel/core/vie_manager_base.h"

namespace vxe_engine {

class ProcessThread;

class ViEInputManager : public ViEManagerBase {
 public:
  explicit ViEInputManager(int iEngineId);
  ~ViEInputManager() override;

  // The shared module process thread (not owned).
  void SetModuleProcessThread(ProcessThread *pThread);
  ProcessThread *ModuleProcessThread() const { return m_pModuleProcessThread; }
  int EngineId() const { return m_iEngineId; }

 private:
  int m_iEngineId;
  ProcessThread *m_pModuleProcessThread = nullptr;  // set once at construction of the engine
};

// Holds the input manager's lock shared for its lifetime.
class ViEInputManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViEInputManagerScoped(const ViEInputManager &stManager)
      : ViEManagerScopedBase(stManager) {}
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_INPUT_MANAGER_H
