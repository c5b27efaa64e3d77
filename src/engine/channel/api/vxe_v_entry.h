// The entry pattern shared by the VXE_V_ entries: the trace calls of the interface, the started
// check before and after the interface lock, and the lock itself.
#ifndef LUMORA_ENGINE_CHANNEL_API_VXE_V_ENTRY_H
#define LUMORA_ENGINE_CHANNEL_API_VXE_V_ENTRY_H

#include <sys/time.h>

#include <cstdint>

#include "engine/channel/api/vxe_v_internal.h"
#include "engine/channel/core/vxe_video_util.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_scoped_lock.h"

// Interface lines: errors, warnings, information and key events.
#define VXE_V_ERR(...) \
  VXE_TRACE(::vxe_engine::kTraceKindApi, ::vxe_engine::kTraceError, 0, __VA_ARGS__)
#define VXE_V_WARN(...) \
  VXE_TRACE(::vxe_engine::kTraceKindApi, ::vxe_engine::kTraceWarning, 0, __VA_ARGS__)
#define VXE_V_INFO(...) \
  VXE_TRACE(::vxe_engine::kTraceKindApi, ::vxe_engine::kTraceInfo, 0, __VA_ARGS__)
#define VXE_V_KEY(...) \
  VXE_TRACE(::vxe_engine::kTraceKindKeyEvent, ::vxe_engine::kTraceInfo, 0, __VA_ARGS__)
#define VXE_V_PARAM(...) ::vxe_engine::Trace::ParamInput(1, __VA_ARGS__)

// Wall-clock milliseconds (seconds x 1000 + microseconds / 1000).
inline uint64_t VxeWallClockMs() {
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  return static_cast<uint64_t>(stNow.tv_sec) * 1000u + static_cast<uint64_t>(stNow.tv_usec) / 1000u;
}

// A statistics trace is written unless the clock went back behind the last one (*pulLast: the
// entry's last trace time, under the interface lock).
inline bool VxeStatTraceDue(uint64_t *pulLast) {
  const uint64_t ulNow = VxeWallClockMs();
  if (ulNow < *pulLast) {
    ::vxe_engine::Trace::ChrParamOutput(0, " not to print time");
    return false;
  }
  *pulLast = ulNow;
  return true;
}

inline bool VxeEngineStarted() {
  return gstGlobalInfo.bEngineInited.load() != 0;
}

inline uint32_t VxeNotInited() {
  VXE_V_ERR("VXE Video Engine is not inited!");
  return VXE_V_ERR_NOT_INITED;
}

// The refusal before the engine is started (taken before the lock).
#define VXE_V_REQUIRE_STARTED()                     \
  do {                                              \
    if (!VxeEngineStarted()) return VxeNotInited(); \
  } while (0)

// The refusal of a null record (before the engine is asked anything).
#define VXE_V_REQUIRE_RECORD(pRecord, pcMessage) \
  do {                                           \
    if ((pRecord) == nullptr) {                  \
      VXE_V_ERR(pcMessage);                      \
      return VXE_V_ERR_INVALID_PARAM;            \
    }                                            \
  } while (0)

inline bool IsRtcpOnly(const STRU_ENCODER_CHANNEL_HANDLE *pstEnc) {
  return pstEnc->eChannelType == VXE_V_DATATYPE_ONLY_RTCP;
}

// The refusal of an RTCP-status channel by an entry that needs media.
#define VXE_V_REFUSE_RTCP_ONLY(pstEnc)                        \
  do {                                                        \
    if (IsRtcpOnly(pstEnc)) {                                 \
      VXE_V_ERR("eChannelType is VXE_V_DATATYPE_ONLY_RTCP!"); \
      return VXE_V_ERR_INVALID_HANDLE;                        \
    }                                                         \
  } while (0)

// Takes the interface lock for the rest of the enclosing scope and checks the started flag again
// under it (the lock is released on every return).
#define VXE_V_LOCK_STARTED()                             \
  VXE_V_REQUIRE_STARTED();                               \
  PlaxScopedLock vxeApiLock_(&gstGlobalInfo.stApiMutex); \
  if (!VxeEngineStarted()) return VxeNotInited()

// Validates an encoder handle under the lock: the code, or pstEnc bound to the live record.
#define VXE_V_ENC_HANDLE(hEncHandle, pstEnc)                                          \
  STRU_ENCODER_CHANNEL_HANDLE *pstEnc = nullptr;                                      \
  do {                                                                                \
    const uint32_t uiFindRet_ = FindEncbDeletedInVideoEngine((hEncHandle), __func__); \
    if (uiFindRet_ != 0) return uiFindRet_;                                           \
    pstEnc = static_cast<STRU_ENCODER_CHANNEL_HANDLE *>(hEncHandle);                  \
  } while (0)

#endif  // LUMORA_ENGINE_CHANNEL_API_VXE_V_ENTRY_H
