// Checks the sub-interface implementations share.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_IMPL_CHECKS_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_IMPL_CHECKS_H

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_shared_data.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

// True when the engine is not initialised: the error trace pszFormat (one %d, the instance id)
// is written with the engine identifier and, with bStore, 12000 becomes the last error.
inline bool ViERefuseUninitialized(const ViESharedData &stShared, const char *pszFormat,
                                   int iKind = kTraceKindGeneral, bool bStore = true) {
  if (stShared.IsInitialized() != 0) return false;
  if (bStore) stShared.SetLastError(kViENotInitialized);
  Trace::Add(__FILE__, __LINE__, __func__, iKind, kTraceError, ViEId(stShared.InstanceId()),
             pszFormat, stShared.InstanceId());
  return true;
}

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_IMPL_CHECKS_H
