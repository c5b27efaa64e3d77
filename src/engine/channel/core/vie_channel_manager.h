// The engine's channel manager: the channels of one engine instance and their encoders, reached
// through ViEChannelManagerScoped. This holds the manager's identity and its process thread; the
// channels themselves are added with the channel classes.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_MANAGER_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_MANAGER_H

#include "engine/channel/core/vie_manager_base.h"

namespace vxe_engine {

class ProcessThread;

class ViEChannelManager : public ViEManagerBase {
 public:
  ViEChannelManager(int iEngineId, int iNumberOfCores);
  ~ViEChannelManager() override;

  // The shared module process thread the channels' modules run on (not owned).
  void SetModuleProcessThread(ProcessThread *pThread);
  ProcessThread *ModuleProcessThread() const { return m_pModuleProcessThread; }
  int EngineId() const { return m_iEngineId; }
  int NumberOfCores() const { return m_iNumberOfCores; }

 private:
  int m_iEngineId;
  int m_iNumberOfCores;
  ProcessThread *m_pModuleProcessThread = nullptr;  // set once at construction of the engine
};

// Holds the channel manager's lock shared for its lifetime.
class ViEChannelManagerScoped : public ViEManagerScopedBase {
 public:
  explicit ViEChannelManagerScoped(const ViEChannelManager &stManager)
      : ViEManagerScopedBase(stManager) {}
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_MANAGER_H
