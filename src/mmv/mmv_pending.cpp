// The parts of the module that the channel's transport and threads bring: the socket send path,
// the encoder output hook, the engine messages, the frame-pull loop, and the channel open, close,
// start and stop by switch. Until they are built the entries refuse with MMV_ERR_FAILED (after
// the module and handle checks) and the engine callbacks pass nothing on, so that a channel can
// still be configured, started, stopped and released through the capture and encoder objects.
#include "mmv/mmv_internal.h"

namespace {

constexpr uint32_t kPullPollMs = 10;

uint32_t NotAvailable(const char *pcEntry, void *hMmv, bool bNeedHandle) {
  if (Mmv().bInited.load() == 0) {
    MMV_LOGE("mmv is uninit!");
    return MMV_ERR_NOT_INIT;
  }
  if (bNeedHandle && hMmv == nullptr) {
    MMV_LOGE("hMmv is null!");
    return MMV_ERR_NULL_HANDLE;
  }
  MMV_LOGE("err>%s is not available", pcEntry);
  return MMV_ERR_FAILED;
}

}  // namespace

void HookEncoderOutput(uint64_t, _VXE_V_DATA_HOOK_PID, _VXE_V_FRAME *) {}

// Hands each captured frame to the application's local-frame callback (engine thread).
void CallbackLocalFrame(uint64_t, _VXE_V_DATA_HOOK_PID, _VXE_V_FRAME *pstFrame) {
  MMVFrameCallback pfnLocal = Mmv().pfnLocalFrame.load();
  if (pstFrame == nullptr || pfnLocal == nullptr) return;
  pfnLocal(pstFrame->uiWidth, pstFrame->uiHeight, reinterpret_cast<char *>(pstFrame->pcData),
           pstFrame->uiDataLen);
}

void NotifyFromVxe(uint64_t, _VXE_V_MSG_TYPE, void *) {}

// The frame-pull thread: runs until its stop flag is set, polling it every kPullPollMs. It pulls
// no frames yet, and reads nothing else of the instance.
void *MMVActiveCapture(void *pvArg) {
  auto *pstMmv = static_cast<MMVChannelInstance *>(pvArg);
  if (pstMmv == nullptr) return nullptr;
  move_pthread_to_realtime_scheduling_class();
  while (pstMmv->bCaptureThreadExit.load() == 0)
    (void)PLAX_SleepMs(kPullPollMs);
  return nullptr;
}

extern "C" {

uint32_t MMVOpenWithSwitch(void *hMmv, tagMMVOPENPARAMS *, uint64_t) {
  return NotAvailable("MMVOpenWithSwitch", hMmv, true);
}
uint32_t MMVCloseWithSwitch(void *hMmv, uint32_t) {
  return NotAvailable("MMVCloseWithSwitch", hMmv, true);
}
uint32_t MMVStartWithSwitch(void *hMmv, uint64_t) {
  return NotAvailable("MMVStartWithSwitch", hMmv, true);
}
uint32_t MMVStopWithSwitch(void *hMmv, uint64_t) {
  return NotAvailable("MMVStopWithSwitch", hMmv, true);
}
uint32_t MMVVideoControl(void *hMmv, uint32_t) {
  return NotAvailable("MMVVideoControl", hMmv, true);
}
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
