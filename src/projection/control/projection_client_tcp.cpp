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
// App-thread calls inside the manager (ProjectionClientTcpAppUse). A call counts itself before it
// loads the manager, and shut-down takes the manager away before it reads the count: a call
// either sees null or is waited for.
std::atomic<uint32_t> g_uiAppUses{0};
constexpr uint32_t kAppUseWaitSteps = 400;  // 5 ms each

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
  ProjectionClientTcpClientGlbMngr *pstMngr = g_pstConnGlbMngr.exchange(nullptr);
  if (pstMngr == nullptr) return;
  uint32_t uiStep = 0;
  for (; uiStep < kAppUseWaitSteps && g_uiAppUses.load() != 0; ++uiStep) {
    (void)PLAX_SleepMs(5);
  }
  if (g_uiAppUses.load() != 0) {
    // A call that does not come back is left its manager: a leak, never a use after free.
    PC_LOG_ERR("tcp manager kept: %u app calls still inside", g_uiAppUses.load());
    return;
  }
  delete pstMngr;
}

ProjectionClientTcpClientGlbMngr *ProjectionClientGetTcpClientGlbMngr(void) {
  return g_pstConnGlbMngr.load();
}

ProjectionClientTcpAppUse::ProjectionClientTcpAppUse() : m_pstMngr(nullptr) {
  g_uiAppUses.fetch_add(1);  // counted before the load, see g_uiAppUses
  m_pstMngr = g_pstConnGlbMngr.load();
}

ProjectionClientTcpAppUse::~ProjectionClientTcpAppUse() {
  g_uiAppUses.fetch_sub(1);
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
