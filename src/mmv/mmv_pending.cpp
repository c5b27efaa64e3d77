// The engine's local-frame hook and the module entries accepted without effect.
#include "mmv/mmv_internal.h"

// Hands each captured frame to the application's local-frame callback (engine thread).
void CallbackLocalFrame(uint64_t, _VXE_V_DATA_HOOK_PID, _VXE_V_FRAME *pstFrame) {
  MMVFrameCallback pfnLocal = Mmv().pfnLocalFrame.load();
  if (pstFrame == nullptr || pfnLocal == nullptr) return;
  pfnLocal(pstFrame->uiWidth, pstFrame->uiHeight, reinterpret_cast<char *>(pstFrame->pcData),
           pstFrame->uiDataLen);
}

extern "C" {

uint32_t MMVEnableSecsInfo(void *hMmv, uint8_t ucValue, tagMMVSECSPARAMS *pstSecs,
                           uint32_t bIsSend) {
  MMV_LOGI("MMVEnableSecsInfo(%08x,%08x) ucActualPT is %u bIsSend is %d ",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(hMmv)),
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(pstSecs)),
           static_cast<unsigned>(ucValue), static_cast<int>(bIsSend));
  return MMV_OK;
}
uint32_t MMVDoVxeNotify(void *) {
  return MMV_OK;
}

}  // extern "C"
