// The receiver's messages as the client's handlers take them: one frame payload walked into
// messages, each handed to the share handlers and to the readers of the conference bodies. The
// media session is the library's fall-back (every call fails), so the handlers' failure paths
// run too; ASan sees any read outside a body.
#include <cstddef>
#include <cstdint>

#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

bool Handle(const ProjectionClientCtrlMsg &stMsg, void *) {
  (void)ProjectionClientOnShareMessage(stMsg);
  if (!stMsg.bCommand) {
    (void)ProjectionClientNotifyConferenceUpdate(stMsg.pucBody, stMsg.uiBodyLen);
    (void)ProjectionClientNotifyConferenceSetResult(stMsg.pucBody, stMsg.uiBodyLen);
    (void)ProjectionClientNotifyConferenceQueryResult(stMsg.pucBody, stMsg.uiBodyLen);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  static const bool s_bInit = ProjectionClientTcpInit() == PROJECTION_E_OK;
  if (!s_bInit) __builtin_trap();
  ProjectionClientShareReset();
  (void)ProjectionClientWalkCtrlPayload(pucData, uiSize, Handle, nullptr);
  return 0;
}
