// The control-channel side of the client: the connection manager with the connection status
// and the receiver's conference state, created at start-up and freed at shut-down.
//
// The channel itself is control/projection_client_ctrl_channel.cpp. The session values of a granted
// authorisation (transmit id, serial, key, IV) are kept here under the manager's key lock and wiped
// when the connection ends.
#include <cstring>
#include <new>

#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

std::atomic<ProjectionClientTcpClientGlbMngr *> g_pstConnGlbMngr{nullptr};

constexpr size_t kSessionKeyLen = 32;
constexpr size_t kSessionIvLen = 16;

}  // namespace

uint32_t ProjectionClientTcpInit(void) {
  if (g_pstConnGlbMngr.load() != nullptr) return PROJECTION_E_OK;
  auto *pstMngr = new (std::nothrow) ProjectionClientTcpClientGlbMngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("tcp malloc failed");
    return PROJECTION_E_FAILED;
  }
  g_pstConnGlbMngr.store(pstMngr);
  if (ProjectionClientStartScreenSizeTimer() != PROJECTION_E_OK) {
    PC_LOG_ERR("screen size timer not started");
  }
  return PROJECTION_E_OK;
}

// The screen-size timer stops first: its tick reads the media record that the rest of the
// shut-down frees.
void ProjectionClientTcpStop(void) {
  ProjectionClientFreeScreenSizeTimer();
}

void ProjectionClientTcpUninit(void) {
  ProjectionClientFreeScreenSizeTimer();
  (void)ProjectionClientCloseTcpConnect();
  ProjectionClientTcpWipeSession();
  delete g_pstConnGlbMngr.exchange(nullptr);
}

ProjectionClientTcpClientGlbMngr *ProjectionClientGetTcpClientGlbMngr(void) {
  return g_pstConnGlbMngr.load();
}

namespace {
std::atomic<ProjectionClientSessionObserver> g_pfnSessionObserver{nullptr};
}  // namespace

void ProjectionClientSetSessionObserver(ProjectionClientSessionObserver pfnObserver) {
  g_pfnSessionObserver.store(pfnObserver);
}

uint32_t ProjectionClientTcpStoreSession(const char *pcTransmitId, uint32_t uiSerial,
                                         const uint8_t *pucKey, const uint8_t *pucIv) {
  ProjectionClientTcpClientGlbMngr *pstMngr = g_pstConnGlbMngr.load();
  if (pstMngr == nullptr || pcTransmitId == nullptr || pucKey == nullptr || pucIv == nullptr) {
    return PROJECTION_E_FAILED;
  }
  {
    PlaxScopedLock lock(pstMngr->stKeyLock.Get());
    if (strcpy_s(pstMngr->acTransmitId, sizeof(pstMngr->acTransmitId), pcTransmitId) != PLAX_EOK) {
      return PROJECTION_E_FAILED;
    }
    pstMngr->udwSerial = uiSerial;
    pstMngr->udwKeyIndex = -1;
    ProjectionClientWipe(pstMngr->aacKey, sizeof(pstMngr->aacKey));
    (void)memcpy_s(pstMngr->aacKey[0], sizeof(pstMngr->aacKey[0]), pucKey, kSessionKeyLen);
    pstMngr->udwKeyIndex = 0;
    (void)memcpy_s(pstMngr->acIV, sizeof(pstMngr->acIV), pucIv, kSessionIvLen);
  }
  const ProjectionClientSessionObserver pfnObserver = g_pfnSessionObserver.load();
  if (pfnObserver != nullptr) pfnObserver(pcTransmitId, uiSerial, pucKey, pucIv);
  return PROJECTION_E_OK;
}

void ProjectionClientTcpWipeSession(void) {
  ProjectionClientTcpClientGlbMngr *pstMngr = g_pstConnGlbMngr.load();
  if (pstMngr == nullptr) return;
  PlaxScopedLock lock(pstMngr->stKeyLock.Get());
  ProjectionClientWipe(pstMngr->acTransmitId, sizeof(pstMngr->acTransmitId));
  ProjectionClientWipe(pstMngr->aacKey, sizeof(pstMngr->aacKey));
  ProjectionClientWipe(pstMngr->acIV, sizeof(pstMngr->acIV));
  pstMngr->udwSerial = 0;
  pstMngr->udwKeyIndex = -1;
}
