// The control-channel side of the client: the connection manager with the connection status
// and the receiver's conference state, created at start-up and freed at shut-down.
//
// The TLS control channel itself is not part of this build: it is never opened, so every
// control message fails to leave with "no socket".
#include <new>

#include "projection/projection_internal.h"

namespace {

std::atomic<ProjectionClientTcpClientGlbMngr *> g_pstConnGlbMngr{nullptr};

constexpr uint32_t kFirstCtrlType = 20000;
constexpr uint32_t kEndCtrlType = 40004;

}  // namespace

uint32_t ProjectionClientTcpInit(void) {
  if (g_pstConnGlbMngr.load() != nullptr) return PROJECTION_E_OK;
  auto *pstMngr = new (std::nothrow) ProjectionClientTcpClientGlbMngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("tcp malloc failed");
    return PROJECTION_E_FAILED;
  }
  g_pstConnGlbMngr.store(pstMngr);
  return PROJECTION_E_OK;
}

void ProjectionClientTcpStop(void) {}

void ProjectionClientTcpUninit(void) {
  delete g_pstConnGlbMngr.exchange(nullptr);
}

ProjectionClientTcpClientGlbMngr *ProjectionClientGetTcpClientGlbMngr(void) {
  return g_pstConnGlbMngr.load();
}

uint32_t ProjectionClientSentTlsCtrlMessage(uint16_t usType, uint16_t, uint32_t, const void *) {
  if (g_pstConnGlbMngr.load() == nullptr) return PROJECTION_E_FAILED;
  if (usType < kFirstCtrlType || usType >= kEndCtrlType) return PROJECTION_E_CTRL_TYPE;
  PC_LOG_ERR("ctrl socket is invalid");
  return PROJECTION_E_NO_SOCKET;
}
