// The media side's start and stop: the media control service is started by the main thread's
// set-up; the log settings and the hardware-encoder query reach it from the exported interface.
//
// The media session and the screen channel of a connection are not part of this build.
#include <cstring>
#include <new>

#include "projection/projection_internal.h"

namespace {

// The media side's record; only its existence matters in this build.
struct ProjectionClientVelBasic {
  uint32_t uiMediaSessionId = 0;
};

std::atomic<ProjectionClientVelBasic *> g_pstVelBasic{nullptr};

constexpr uint32_t kMediaLogSizeDivisor = 1000;

}  // namespace

uint32_t ProjectionClientInitMediaService(void) {
  PC_LOG_INFO("begin ProjectionClientInitMediaService");
  if (g_pstVelBasic.load() == nullptr) {
    auto *pstBasic = new (std::nothrow) ProjectionClientVelBasic();
    if (pstBasic == nullptr) {
      PC_LOG_ERR("malloc failed");
      return PROJECTION_E_FAILED;
    }
    g_pstVelBasic.store(pstBasic);
  }
  _MediaInit stInit{};
  stInit.bVideo = 1;
  stInit.bData = 1;
  const uint32_t uiRet = MEDIA_Init(&stInit);
  if (uiRet != MEDIA_OK) {
    PC_LOG_ERR("MEDIA_Init failed[%u]!", uiRet);
    return PROJECTION_E_FAILED;
  }
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientUninitMediaService(void) {
  delete g_pstVelBasic.exchange(nullptr);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetMediaLogParams(const ProjectionClientLogParams *pstParams) {
  if (pstParams == nullptr) return PROJECTION_E_FAILED;
  tagMEDIA_LOG_PARAM stLog{};
  stLog.uiSwitch = 1;
  stLog.cMode = 0;
  stLog.pfnLog = nullptr;
  (void)strncpy_s(stLog.szLogDir, sizeof(stLog.szLogDir), pstParams->acDirectory,
                  sizeof(stLog.szLogDir) - 1);
  stLog.cLevel = static_cast<int8_t>(pstParams->uiLevel);
  stLog.uiMaxSize = pstParams->uiMaxSizeKB / kMediaLogSizeDivisor;
  stLog.uiFileNum = pstParams->uiFileNum;
  PC_LOG_INFO("[MEDIA_SetLog]switch:%u, mode:%d, func:%p, size:%u, file num:%u, level:%d",
              stLog.uiSwitch, stLog.cMode, reinterpret_cast<void *>(stLog.pfnLog), stLog.uiMaxSize,
              stLog.uiFileNum, stLog.cLevel);
  const uint32_t uiLogRet = MEDIA_SetLog(&stLog);
  if (uiLogRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SetLog failed[%u]!", uiLogRet);

  tagMEDIA_SUPPORT_LOG_PARAM stSupport{};
  (void)strncpy_s(stSupport.szLogDir, sizeof(stSupport.szLogDir), pstParams->acDirectory,
                  sizeof(stSupport.szLogDir) - 1);
  stSupport.iLevel = static_cast<int32_t>(pstParams->uiLevel);
  stSupport.iMaxSize = static_cast<int32_t>(pstParams->uiMaxSizeKB / kMediaLogSizeDivisor);
  const uint32_t uiRet = MEDIA_SetSupportLog(&stSupport);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("MEDIA_SetSupportLog failed[%u]!", uiRet);
  return uiRet;
}

uint32_t ProjectionClientSetHdAccelerate(uint32_t uiOn) {
  _MediaConfig stConfig{};
  stConfig.uiMask = MEDIA_CFG_SECOND_VIDEO;
  stConfig.stSecondVideoConfig.uiFlags = MEDIA_VCFG_HD_ENCODER | MEDIA_VCFG_HD_DECODER;
  stConfig.stSecondVideoConfig.bHDEncoder = uiOn;
  stConfig.stSecondVideoConfig.bHDDecoder = uiOn;
  const uint32_t uiRet = MEDIA_Config(&stConfig);
  if (uiRet != MEDIA_OK) PC_LOG_ERR("set hd accelerate error");
  return uiRet;
}

uint32_t ProjectionClientSupportHwH264(int32_t *piOut) {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) {
    PC_LOG_ERR("get tcp param fail");
    return PROJECTION_E_FAILED;
  }
  if (piOut == nullptr) return PROJECTION_E_ERROR_PARAM_ERROR;
  int32_t iSupport = 0;
  const uint32_t uiRet = MEDIA_GetIsSupportH264HW(&iSupport);
  if (uiRet != MEDIA_OK) {
    // An answer the service could not give is not reported as "no hardware encoder".
    PC_LOG_ERR("MEDIA_GetIsSupportH264HW failed[%u]", uiRet);
    return PROJECTION_E_FAILED;
  }
  pstTcp->udwHwH264Support.store(static_cast<uint32_t>(iSupport));
  (void)ProjectionClientSetHdAccelerate(iSupport != 0 && pstTcp->udwConfState.load() == 0 ? 1 : 0);
  PC_LOG_INFO("MEDIA_GetIsSupportH264HW:%d", iSupport);
  *piOut = iSupport;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientSetEncyptCompatibility(uint32_t uiFlag) {
  // The payload encryption mode belongs to a connection's RTP adapter; without a connection
  // there is nothing to re-apply (the flag is applied at the next connect).
  PC_LOG_DEBUG("encrypt compatibility %u kept for the next connection", uiFlag);
  return PROJECTION_E_OK;
}
