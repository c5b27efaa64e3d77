// The HTTPS side of the client: the manager of the receiver connection and the manager of the
// projection-code lookup, created by the main thread's set-up and freed at shut-down.
//
// The HTTPS exchanges themselves (receiver handshake, code lookup) are not part of this build:
// the managers hold no HTTPS client, a connection is never made (status stays free) and a lookup
// ends as a failed search.
#include <new>

#include "projection/projection_internal.h"

namespace {

std::atomic<ProjectionClientHttpsClientGlbMngr *> g_pstHttpClientGlbMngr{nullptr};
std::atomic<ProjectionClientRkzMngr *> g_pstRkzClientGlbMngr{nullptr};

}  // namespace

uint32_t ProjectionClientInitHttps(void) {
  if (g_pstHttpClientGlbMngr.load() != nullptr) return PROJECTION_E_OK;
  auto *pstMngr = new (std::nothrow) ProjectionClientHttpsClientGlbMngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("malloc fail");
    return PROJECTION_E_NO_MEMORY;
  }
  g_pstHttpClientGlbMngr.store(pstMngr);
  return PROJECTION_E_OK;
}

void ProjectionClientUninitHttpsClientToProjectionSrv(void) {
  ProjectionClientHttpsClientGlbMngr *pstMngr = g_pstHttpClientGlbMngr.exchange(nullptr);
  if (pstMngr == nullptr) {
    PC_LOG_INFO("http param is null");
    return;
  }
  delete pstMngr;
}

uint32_t ProjectionClientInitHttpsToRkz(void) {
  if (g_pstRkzClientGlbMngr.load() != nullptr) return PROJECTION_E_OK;
  auto *pstMngr = new (std::nothrow) ProjectionClientRkzMngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("rkz malloc fail.");
    return PROJECTION_E_NO_MEMORY;
  }
  g_pstRkzClientGlbMngr.store(pstMngr);
  return PROJECTION_E_OK;
}

void ProjectionClientUninitHttpsToRkz(void) {
  ProjectionClientRkzMngr *pstMngr = g_pstRkzClientGlbMngr.exchange(nullptr);
  if (pstMngr == nullptr) {
    PC_LOG_INFO("rkz param is nullptr");
    return;
  }
  delete pstMngr;
}

ProjectionClientHttpsClientGlbMngr *ProjectionClientGetHttpsClientGlbMngr(void) {
  return g_pstHttpClientGlbMngr.load();
}

ProjectionClientRkzMngr *ProjectionClientGetRkzMngr(void) {
  return g_pstRkzClientGlbMngr.load();
}

uint32_t ParseRkzProjectionCode(const ProjectionClientDiscoverBody *pstBody) {
  // Without an HTTPS client the connection to the lookup service cannot be made.
  PC_LOG_ERR("lookup of code at %s:%u failed: no https client",
             pstBody != nullptr ? pstBody->acLookupAddress : "",
             pstBody != nullptr ? pstBody->uiPort : 0);
  (void)ProjectionClientNotifySearchCodeRst(LUMORA_ERR_SEARCH_CODE, nullptr, LUMORA_NOTIFY_ERROR);
  return PROJECTION_E_OK;
}
