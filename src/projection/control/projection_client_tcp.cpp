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
// App-thread calls holding the manager (ProjectionClientTcpAppUse). A call counts itself before
// it loads the manager, and shut-down takes the manager away before it reads the count: a call
// either sees null or is waited for. A call that sees null stops counting at once, so that calls
// still arriving during the wait do not hold it up.
std::atomic<uint32_t> g_uiAppUses{0};
constexpr uint32_t kAppUseWaitMs = 2000;
constexpr uint32_t kAppUseWaitStepMs = 5;
// Managers that a shut-down had to leave to a call or tick still inside.
ProjectionClientKeptRecords<ProjectionClientTcpClientGlbMngr> g_stKeptMngrs;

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

// The screen-size and real-time report timers stop first: their ticks read the records that the
// rest of the shut-down frees.
bool ProjectionClientTcpStop(void) {
  const bool bScreenDone = ProjectionClientFreeScreenSizeTimer();
  const bool bReportDone = ProjectionClientFreeRealtimeFrameTimer();
  return bScreenDone && bReportDone;
}

bool ProjectionClientTcpUninit(void) {
  bool bTickDone = ProjectionClientFreeScreenSizeTimer();
  (void)ProjectionClientCloseTcpConnect();  // frees a real-time timer started meanwhile
  if (ProjectionClientRealtimeTickInside()) {
    PC_LOG_ERR("real-time report tick still inside");
    bTickDone = false;
  }
  ProjectionClientTcpWipeSession();
  ProjectionClientConferenceForget();
  ProjectionClientTcpClientGlbMngr *pstMngr = g_pstConnGlbMngr.exchange(nullptr);
  if (pstMngr == nullptr) return bTickDone;
  const bool bCallsDone =
      ProjectionClientWaitUntilZero(g_uiAppUses, kAppUseWaitMs, kAppUseWaitStepMs);
  if (!bCallsDone || !bTickDone) {
    // A call or tick that does not come back is left its manager: kept, never freed under it.
    PC_LOG_ERR("tcp manager kept: app calls still inside %u, timer tick still inside %u",
               bCallsDone ? 0u : 1u, bTickDone ? 0u : 1u);
    g_stKeptMngrs.Keep(pstMngr);
    return false;
  }
  g_stKeptMngrs.FreeAll();  // no call or tick is inside any manager any more
  delete pstMngr;
  return true;
}

ProjectionClientTcpClientGlbMngr *ProjectionClientGetTcpClientGlbMngr(void) {
  return g_pstConnGlbMngr.load();
}

ProjectionClientTcpAppUse::ProjectionClientTcpAppUse() : m_pstMngr(nullptr) {
  g_uiAppUses.fetch_add(1);  // counted before the load, see g_uiAppUses
  m_pstMngr = g_pstConnGlbMngr.load();
  if (m_pstMngr == nullptr) g_uiAppUses.fetch_sub(1);  // holds nothing
}

ProjectionClientTcpAppUse::~ProjectionClientTcpAppUse() {
  if (m_pstMngr != nullptr) g_uiAppUses.fetch_sub(1);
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
