// The client's configuration record: created with its compiled-in defaults by the main thread's
// set-up, written by the exported setters (app threads), read by every side of the client, freed
// at shut-down. The record and its pointer are guarded by g_stCfgLock; no other lock is ever
// taken while it is held.
#include <unistd.h>

#include <new>

#include "projection/projection_internal.h"

namespace {

PLAX_MUTEX_S g_stCfgLock = PLAX_MUTEX_INITIALIZER;
ProjectionClientGlbCfg *g_pstGlbCfg = nullptr;  // guarded by g_stCfgLock

constexpr uint32_t kDefaultConnTimeoutMs = 9000;
constexpr uint32_t kDefaultSecondWord = 1000;
constexpr uint32_t kDefaultQuality = 1;
constexpr uint32_t kDefaultScreenWidth = 1080;
constexpr uint32_t kDefaultScreenHeight = 1920;
constexpr uint32_t kMaxVerifyMode = 3;

void ProjectionClientInitScreenParam(ProjectionClientGlbCfg *pstCfg) {
  pstCfg->udwDisplayScreen = 0;
  pstCfg->eShareQuaity = kDefaultQuality;
  pstCfg->isCompatibility = 0;
  pstCfg->uiNoCap = 0;
  pstCfg->audwScreenSize[0] = kDefaultScreenWidth;
  pstCfg->audwScreenSize[1] = kDefaultScreenHeight;
}

// Each TLS text is copied into a field of its own size: strcpy_s then reads no further than the
// app's field, and refuses a text that is not terminated within it.
static_assert(
    sizeof(ProjectionClientGlbCfg::caCertpath) == sizeof(LumoraTlsInfo::caCertpath) &&
        sizeof(ProjectionClientGlbCfg::acClientCertPath) == sizeof(LumoraTlsInfo::clientCertpath) &&
        sizeof(ProjectionClientGlbCfg::acTlsReserved1) == sizeof(LumoraTlsInfo::acReserved1) &&
        sizeof(ProjectionClientGlbCfg::acTlsReserved2) == sizeof(LumoraTlsInfo::acReserved2),
    "TLS texts and their copies have the same size");

// Stores an app's capability words in the configuration record. A missing record is logged under
// the exported setter's name and line.
template <class T, size_t N>
uint32_t StoreCapabilities(T (ProjectionClientGlbCfg::*paField)[N], const T (&aValue)[N],
                           const char *pcFunction, uint32_t uiLine) {
  ProjectionClientCfgGuard stGuard;
  ProjectionClientGlbCfg *pstCfg = stGuard.Get();
  if (pstCfg == nullptr) {
    ProjectionClientLog(PROJECTION_LOG_TAG, PROJECTION_LOG_ERROR, pcFunction, __FILE__, uiLine,
                        "config is null");
    return PROJECTION_E_NO_CONFIG;
  }
  (void)memcpy_s(pstCfg->*paField, sizeof(pstCfg->*paField), aValue, sizeof(aValue));
  return PROJECTION_E_OK;
}

// The working directory as an absolute path; empty when it cannot be read.
void ReadPolicyDir(char *pcDir, size_t uiSize) {
  pcDir[0] = '\0';
  if (getcwd(pcDir, uiSize) == nullptr || pcDir[0] != '/') pcDir[0] = '\0';
}

}  // namespace

ProjectionClientCfgGuard::ProjectionClientCfgGuard() : m_stLock(&g_stCfgLock) {}

ProjectionClientGlbCfg *ProjectionClientCfgGuard::Get() const {
  return m_stLock.IsLocked() ? g_pstGlbCfg : nullptr;
}

uint32_t ProjectionClientCfgInit(void) {
  PC_LOG_INFO("begin  ProjectionClientCfgInit");
  auto *pstCfg = new (std::nothrow) ProjectionClientGlbCfg();
  if (pstCfg == nullptr) {
    PC_LOG_ERR("global param malloc fail");
    return PROJECTION_E_NO_MEMORY;
  }
  (void)strcpy_s(pstCfg->acVelCltName, sizeof(pstCfg->acVelCltName), "appclient default");
  (void)strcpy_s(pstCfg->acVelCltVersion, sizeof(pstCfg->acVelCltVersion), "3.1");
  (void)strcpy_s(pstCfg->acDeviceType, sizeof(pstCfg->acDeviceType), "iPhone");
  pstCfg->udwConnTimeout = kDefaultConnTimeoutMs;
  pstCfg->udwSecondWord = kDefaultSecondWord;
  (void)strcpy_s(pstCfg->acProtocol, sizeof(pstCfg->acProtocol), "https");
  (void)strcpy_s(pstCfg->acTransport, sizeof(pstCfg->acTransport), "tcp");
  ProjectionClientInitScreenParam(pstCfg);
  ReadPolicyDir(pstCfg->acPolicyDir, sizeof(pstCfg->acPolicyDir));
  PC_LOG_INFO("ac VelCltName:[%s],acVelCltVersion: [ %s],acDeviceType[%s] ", pstCfg->acVelCltName,
              pstCfg->acVelCltVersion, pstCfg->acDeviceType);
  ProjectionClientGlbCfg *pstOld = nullptr;
  {
    ProjectionClientCfgGuard stGuard;
    pstOld = g_pstGlbCfg;
    g_pstGlbCfg = pstCfg;
  }
  delete pstOld;
  return PROJECTION_E_OK;
}

void ProjectionClientCfgUninit(void) {
  ProjectionClientGlbCfg *pstOld = nullptr;
  {
    ProjectionClientCfgGuard stGuard;
    pstOld = g_pstGlbCfg;
    g_pstGlbCfg = nullptr;
  }
  delete pstOld;
}

bool ProjectionClientCfgExists(void) {
  ProjectionClientCfgGuard stGuard;
  return stGuard.Get() != nullptr;
}

uint32_t ProjectionClientCfgRead(ProjectionClientGlbCfg *pstOut) {
  if (pstOut == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  ProjectionClientCfgGuard stGuard;
  if (stGuard.Get() == nullptr) return PROJECTION_E_NO_CONFIG;
  *pstOut = *stGuard.Get();
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientShareSetPolicyCfg(const LumoraSharePolicy *pstPolicy) {
  if (pstPolicy == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  {
    ProjectionClientCfgGuard stGuard;
    ProjectionClientGlbCfg *pstCfg = stGuard.Get();
    if (pstCfg == nullptr) {
      PC_LOG_ERR("ProjectionClientGetGlbCfg faile!");
      return PROJECTION_E_FAILED;
    }
    pstCfg->eShareQuaity = pstPolicy->eShareQuaity;
    pstCfg->bIsShareAudio = pstPolicy->bIsShareAudio;
    pstCfg->isCompatibility = pstPolicy->isCompatibility;
    pstCfg->bPolicySetByApp = 1;
  }
  (void)ProjectionClientSetEncyptCompatibility(pstPolicy->isCompatibility);
  PC_LOG_INFO("AUDIO_ set audio switch%u", pstPolicy->bIsShareAudio);
  return PROJECTION_E_OK;
}

// The policy the app asks for. The app's own LumoraSetPolicy wins: once it set a policy the
// saved file is not consulted. Until then the saved file supplies the policy; its values are
// taken only when the whole file is valid, so a bad file changes nothing.
uint32_t ProjectionClientShareGetPolicyCfg(uint32_t *puiPolicy) {
  if (puiPolicy == nullptr) {
    PC_LOG_ERR("config is null");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  char acPath[PROJECTION_POLICY_DIR_LEN + sizeof(PROJECTION_POLICY_FILE_NAME) + 1] = {};
  {
    ProjectionClientCfgGuard stGuard;
    const ProjectionClientGlbCfg *pstCfg = stGuard.Get();
    if (pstCfg == nullptr) {
      PC_LOG_ERR("config is null");
      return PROJECTION_E_NO_CONFIG;
    }
    if (pstCfg->bPolicySetByApp != 0) {
      puiPolicy[0] = pstCfg->eShareQuaity;
      puiPolicy[1] = pstCfg->bIsShareAudio;
      PC_LOG_INFO("policy set by the app : eShareQuaity:%u, bIsShareAudio:%u", pstCfg->eShareQuaity,
                  pstCfg->bIsShareAudio);
      return PROJECTION_E_OK;
    }
    if (pstCfg->acPolicyDir[0] == '\0' ||
        sprintf_s(acPath, sizeof(acPath), "%s/%s", pstCfg->acPolicyDir,
                  PROJECTION_POLICY_FILE_NAME) < 0) {
      PC_LOG_ERR("no policy directory");
      return PROJECTION_E_FAILED;
    }
  }
  PC_LOG_INFO("ProjectionClientReadXmlfile");
  ProjectionClientSharePolicyFile stFile{};
  const uint32_t uiRet = ProjectionClientReadXmlfile(acPath, &stFile);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientReadXmlfile failure!");
    return uiRet;
  }
  ProjectionClientCfgGuard stGuard;
  ProjectionClientGlbCfg *pstCfg = stGuard.Get();
  if (pstCfg == nullptr) return PROJECTION_E_NO_CONFIG;
  if (pstCfg->bPolicySetByApp == 0) {  // the app may have set one meanwhile
    if (stFile.bHasQuality != 0) pstCfg->eShareQuaity = stFile.eShareQuaity;
    pstCfg->bIsShareAudio = stFile.bIsShareAudio;
  }
  puiPolicy[0] = pstCfg->eShareQuaity;
  puiPolicy[1] = pstCfg->bIsShareAudio;
  PC_LOG_INFO("prijection_client_share_set_policy_cfg success : eShareQuaity:%u, bIsShareAudio:%u",
              pstCfg->eShareQuaity, pstCfg->bIsShareAudio);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetAudioCapabilityCfg(const LumoraAudioCapability *pstCaps) {
  if (pstCaps == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  return StoreCapabilities(&ProjectionClientGlbCfg::auiAudioCaps, pstCaps->auiValue, __func__,
                           __LINE__);
}

uint32_t ProjectionClientSetVideoCapabilityCfg(const LumoraVideoCapability *pstCaps) {
  if (pstCaps == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  return StoreCapabilities(&ProjectionClientGlbCfg::aiVideoCaps, pstCaps->aiValue, __func__,
                           __LINE__);
}

uint32_t ProjectionClientSetTransWindowCfg(int32_t iValue, uint64_t ulWindow) {
  if (ulWindow == 0) return PROJECTION_E_ERROR_PARAM_ERROR;
  ProjectionClientCfgGuard stGuard;
  ProjectionClientGlbCfg *pstCfg = stGuard.Get();
  if (pstCfg == nullptr) return PROJECTION_E_NO_CONFIG;
  pstCfg->iTransWindowValue = iValue;
  pstCfg->ulTransWindow = ulWindow;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientShareSetTlsCfg(const LumoraTlsInfo *pstTls) {
  if (pstTls == nullptr || pstTls->verifyMode > kMaxVerifyMode) {
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  // Every text is checked before anything is stored: a path that does not fit is refused, never
  // kept empty or cut.
  ProjectionClientGlbCfg stNew{};
  if (strcpy_s(stNew.caCertpath, sizeof(stNew.caCertpath), pstTls->caCertpath) != PLAX_EOK ||
      strcpy_s(stNew.acClientCertPath, sizeof(stNew.acClientCertPath), pstTls->clientCertpath) !=
          PLAX_EOK ||
      strcpy_s(stNew.acTlsReserved1, sizeof(stNew.acTlsReserved1), pstTls->acReserved1) !=
          PLAX_EOK ||
      strcpy_s(stNew.acTlsReserved2, sizeof(stNew.acTlsReserved2), pstTls->acReserved2) !=
          PLAX_EOK) {
    PC_LOG_ERR("secure func return fail!ret = %d", PLAX_EOK_NOFIT);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  ProjectionClientCfgGuard stGuard;
  ProjectionClientGlbCfg *pstCfg = stGuard.Get();
  if (pstCfg == nullptr) {
    PC_LOG_ERR("ProjectionClientGetGlbCfg failure!");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  (void)memcpy_s(pstCfg->caCertpath, sizeof(pstCfg->caCertpath), stNew.caCertpath,
                 sizeof(stNew.caCertpath));
  (void)memcpy_s(pstCfg->acClientCertPath, sizeof(pstCfg->acClientCertPath), stNew.acClientCertPath,
                 sizeof(stNew.acClientCertPath));
  (void)memcpy_s(pstCfg->acTlsReserved1, sizeof(pstCfg->acTlsReserved1), stNew.acTlsReserved1,
                 sizeof(stNew.acTlsReserved1));
  (void)memcpy_s(pstCfg->acTlsReserved2, sizeof(pstCfg->acTlsReserved2), stNew.acTlsReserved2,
                 sizeof(stNew.acTlsReserved2));
  pstCfg->verifyMode = pstTls->verifyMode;
  pstCfg->uiTlsReserved = pstTls->uiReserved;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetDisplayScreenCfg(uint32_t uiScreen) {
  ProjectionClientCfgGuard stGuard;
  ProjectionClientGlbCfg *pstCfg = stGuard.Get();
  if (pstCfg == nullptr) {
    PC_LOG_ERR("ProjectionClientGetGlbCfg failure!");
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  pstCfg->udwDisplayScreen = uiScreen;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetScreenInfoCfg(const uint32_t *puiFirst, const uint32_t *puiSecond) {
  ProjectionClientCfgGuard stGuard;
  ProjectionClientGlbCfg *pstCfg = stGuard.Get();
  if (pstCfg == nullptr) return PROJECTION_E_FAILED;
  pstCfg->audwScreenSize[0] = puiFirst != nullptr ? puiFirst[0] : 0;
  pstCfg->audwScreenSize[1] = puiFirst != nullptr ? puiFirst[1] : 0;
  pstCfg->audwScreenPair2[0] = puiSecond != nullptr ? puiSecond[0] : 0;
  pstCfg->audwScreenPair2[1] = puiSecond != nullptr ? puiSecond[1] : 0;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientGetSdkVersionCfg(char *pcBuffer, uint32_t uiSize) {
  if (pcBuffer == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  if (strcpy_s(pcBuffer, uiSize, PROJECTION_SDK_VERSION) != PLAX_EOK) {
    // The buffer is left empty (when it has room for that) and the caller told so.
    if (uiSize != 0) pcBuffer[0] = '\0';
    PC_LOG_ERR("version buffer too small: %u", uiSize);
    return PROJECTION_E_ERROR_PARAM_ERROR;
  }
  PC_LOG_INFO("pVersion[%s]", pcBuffer);
  return PROJECTION_E_OK;
}
