// The parts of the module still to come: the encoder output hook, the engine messages and the
// frame-pull loop. Until they are built the engine callbacks pass nothing on and the pull thread
// only waits for its stop flag.
#include "mmv/mmv_internal.h"

namespace {

constexpr uint32_t kPullPollMs = 10;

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
