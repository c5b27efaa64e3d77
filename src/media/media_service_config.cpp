// The service configuration and the capability request's merge into a parameter set.
#include "media/media_service_config.h"

#include <cstring>

#include "media/media_internal.h"
#include "platform/plax_securec.h"

int CMediaServiceConfig::SetConfig(const _MediaConfig *pstConfig) {
  if (pstConfig == nullptr) return -1;
  const uint32_t uiMask = pstConfig->uiMask;
  if ((uiMask & MEDIA_CFG_FORCE_IDR) != 0) m_uiForceIdrInfo = pstConfig->uiForceIdrInfo;
  if ((uiMask & MEDIA_CFG_VIDEO) != 0) {
    const int iRet = SetVideoConfig(&pstConfig->stVideoConfig);
    if (iRet != 0) {
      MEDIA_LOG_ERR("SetVideoConfig fail !");
      return iRet;
    }
  }
  if ((uiMask & MEDIA_CFG_SECOND_VIDEO) != 0) {
    const int iRet = SetSecondVideoConfig(&pstConfig->stSecondVideoConfig);
    if (iRet != 0) {
      MEDIA_LOG_ERR("SetSecondVideoConfig fail !");
      return iRet;
    }
  }
  if ((uiMask & MEDIA_CFG_APP_CONFIG) != 0) {
    const int iRet = SetRDCConfig(&pstConfig->stAppConfig);
    if (iRet != 0) {
      MEDIA_LOG_ERR("SetRDCConfig fail !");
      return iRet;
    }
  }
  if ((uiMask & MEDIA_CFG_OPTION16) != 0) m_uiOption16 = pstConfig->uiOption16;
  if ((uiMask & MEDIA_CFG_OPTION17) != 0) m_uiOption17 = pstConfig->uiOption17;
  if ((uiMask & MEDIA_CFG_CREATE_WORD) != 0) m_uiCreateWord = pstConfig->uiCreateWord;
  if ((uiMask & MEDIA_CFG_APP_WORD) != 0) m_uiAppWord = pstConfig->uiAppWord;
  if ((uiMask & MEDIA_CFG_RMT_LYNC_GATE) != 0) m_bRmtLyncGate = pstConfig->bRmtLyncGate;
  return 0;
}

int CMediaServiceConfig::SetVideoConfig(const _VideoConfig *pstConfig) {
  if (pstConfig == nullptr) return 0;
  const uint32_t uiFlags = pstConfig->uiFlags;
  if ((uiFlags & MEDIA_VCFG_PORT_RANGE) != 0) {
    m_usVideoPortMin = pstConfig->usPortMin;
    m_usVideoPortMax = pstConfig->usPortMax;
  }
  if ((uiFlags & MEDIA_VCFG_QOS) != 0) m_uiVideoQos = pstConfig->uiQos;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD1) != 0) m_uiVideoWord1 = pstConfig->uiConfWord1;
  if ((uiFlags & MEDIA_VCFG_HD_ENCODER) != 0) m_bVideoHDEncoder = pstConfig->bHDEncoder;
  if ((uiFlags & MEDIA_VCFG_HD_DECODER) != 0) m_bVideoHDDecoder = pstConfig->bHDDecoder;
  if ((uiFlags & MEDIA_VCFG_ARS_SWITCH) != 0) {
    (void)memcpy_s(m_auiVideoArs, sizeof(m_auiVideoArs), pstConfig->auiArsSwitch,
                   sizeof(pstConfig->auiArsSwitch));
  }
  if ((uiFlags & MEDIA_VCFG_KEY_INTERVAL) != 0) m_uiVideoKeyInterval = pstConfig->uiKeyInterval;
  if ((uiFlags & MEDIA_VCFG_DEC_WORD) != 0) m_uiVideoDecWord = pstConfig->uiDecWord;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD2) != 0) m_uiVideoWord2 = pstConfig->uiConfWord2;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD3) != 0) m_uiVideoWord3 = pstConfig->uiConfWord3;
  if ((uiFlags & MEDIA_VCFG_MTU) != 0) m_uiVideoMtu = pstConfig->uiMtu;
  if ((uiFlags & MEDIA_VCFG_TRANS_WORD) != 0) m_uiVideoTransWord = pstConfig->uiTransWord;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD4) != 0) m_uiVideoWord4 = pstConfig->uiConfWord4;
  if ((uiFlags & MEDIA_VCFG_LOSS_RATE) != 0) m_fVideoLossRate = pstConfig->fLossRate;
  if ((uiFlags & MEDIA_VCFG_CONF_BYTES) != 0) {
    m_ucVideoByte1 = pstConfig->ucConfByte1;
    m_ucVideoByte2 = pstConfig->ucConfByte2;
  }
  if ((uiFlags & MEDIA_VCFG_CONF_WORD5) != 0) m_uiVideoWord5 = pstConfig->uiConfWord5;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD6) != 0) m_uiVideoWord6 = pstConfig->uiConfWord6;
  return 0;
}

int CMediaServiceConfig::SetSecondVideoConfig(const _SecondVideoConfig *pstConfig) {
  if (pstConfig == nullptr) return 0;
  const uint32_t uiFlags = pstConfig->uiFlags;
  if ((uiFlags & MEDIA_VCFG_PORT_RANGE) != 0) {
    m_usDataPortMin = pstConfig->usPortMin;
    m_usDataPortMax = pstConfig->usPortMax;
  }
  if ((uiFlags & MEDIA_VCFG_QOS) != 0) m_uiDataQos = pstConfig->uiQos;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD1) != 0) m_uiDataWord1 = pstConfig->uiConfWord1;
  if ((uiFlags & MEDIA_VCFG_HD_ENCODER) != 0) m_bDataHDEncoder = pstConfig->bHDEncoder;
  if ((uiFlags & MEDIA_VCFG_HD_DECODER) != 0) m_bDataHDDecoder = pstConfig->bHDDecoder;
  if ((uiFlags & MEDIA_VCFG_ARS_SWITCH) != 0) {
    (void)memcpy_s(m_auiDataArs, sizeof(m_auiDataArs), pstConfig->auiArsSwitch,
                   sizeof(pstConfig->auiArsSwitch));
  }
  if ((uiFlags & MEDIA_VCFG_KEY_INTERVAL) != 0) m_uiDataKeyInterval = pstConfig->uiKeyInterval;
  if ((uiFlags & MEDIA_VCFG_DEC_WORD) != 0) m_uiDataDecWord = pstConfig->uiDecWord;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD2) != 0) m_uiDataWord2 = pstConfig->uiConfWord2;
  if ((uiFlags & MEDIA_VCFG_CONF_WORD3) != 0) m_uiDataWord3 = pstConfig->uiConfWord3;
  if ((uiFlags & MEDIA_VCFG_MTU) != 0) m_uiDataMtu = pstConfig->uiMtu;
  if ((uiFlags & MEDIA_VCFG_TRANS_WORD) != 0) m_uiDataTransWord = pstConfig->uiTransWord;
  if ((uiFlags & MEDIA_VCFG_LOSS_RATE) != 0) m_fDataLossRate = pstConfig->fLossRate;
  if ((uiFlags & MEDIA_VCFG_INSERT_SKIP_FRAME) != 0)
    m_bInsertSkipFrame = pstConfig->bInsertSkipFrame;
  if ((uiFlags & MEDIA_VCFG_AUX_EMPTY_FRAME) != 0) m_bAuxEmptyFrame = pstConfig->bAuxEmptyFrame;
  return 0;
}

int CMediaServiceConfig::SetRDCConfig(const _AppConfig *pstConfig) {
  if (pstConfig == nullptr) return 0;
  m_usAppWord1 = pstConfig->usAppWord1;
  m_usAppWord2 = pstConfig->usAppWord2;
  return 0;
}

bool CMediaLogSwitch::HasSafePaths() const {
  if (!MediaLogPathIsSafe(m_strPath.c_str()) || m_strPath.size() != strlen(m_strPath.c_str())) {
    return false;
  }
  if (m_strDir.empty()) return true;
  return MediaLogPathIsSafe(m_strDir.c_str()) && m_strDir.size() == strlen(m_strDir.c_str());
}

namespace {

void TakeRender(CMediaVideoRender *pTarget, const CMediaVideoRender &rSrc, bool bRemote) {
  pTarget->m_uiParamMask = rSrc.m_uiParamMask;
  const uint32_t uiMask = rSrc.m_uiParamMask;
  if ((uiMask & kMediaRenderWindow) != 0) pTarget->m_pRender = rSrc.m_pRender;
  if ((uiMask & kMediaRenderDisplay) != 0) {
    pTarget->m_uiDisplayType = rSrc.m_uiDisplayType;
    if (bRemote) MEDIA_LOG_INFO("remote display:%u", rSrc.m_uiDisplayType);
  }
  if ((uiMask & kMediaRenderMirror) != 0) {
    pTarget->m_uiMirrorType = rSrc.m_uiMirrorType;
    if (bRemote) {
      MEDIA_LOG_INFO("remote mirror:%u", rSrc.m_uiMirrorType);
    } else {
      MEDIA_LOG_INFO("local mirror:%u", rSrc.m_uiMirrorType);
    }
  }
  if ((uiMask & kMediaRenderRotate) != 0) pTarget->m_uiRotate = rSrc.m_uiRotate;
  if ((uiMask & kMediaRenderImage) != 0) pTarget->m_strImagePath = rSrc.m_strImagePath;
}

}  // namespace

int CSetDataCaps::SetParams(CMediaVideoParams **ppTarget) {
  if (ppTarget == nullptr || *ppTarget == nullptr) return -1;
  CMediaVideoParams &rTarget = **ppTarget;
  const CMediaVideoDevice &rDev = m_stParams.m_stDevice;
  // A data device's id is its frame-pull function: only the type is logged.
  if (rDev.m_uiFlag == kMediaDeviceData) {
    MEDIA_LOG_DEBUG("device flag:%x", rDev.m_uiFlag);
  } else {
    MEDIA_LOG_DEBUG("device flag:%x, device id:%llu", rDev.m_uiFlag,
                    static_cast<unsigned long long>(rDev.m_ulDeviceId));
  }
  CMediaVideoDevice &rTDev = rTarget.m_stDevice;
  if (rDev.m_uiFlag == kMediaDeviceData) {
    rTDev.m_uiFlag = kMediaDeviceData;
    rTDev.m_ulDeviceId = rDev.m_ulDeviceId;
    rTDev.m_uiNoCap = rDev.m_uiNoCap;
  } else if (!m_strFileName.empty()) {
    rTDev.m_strFileName = m_strFileName;
    rTDev.m_uiFlag = (rTDev.m_uiFlag & ~kMediaDeviceCamera) | kMediaDeviceFile;
  }
  if (rDev.m_pfnResolution != nullptr) rTDev.m_pfnResolution = rDev.m_pfnResolution;
  if (rDev.m_pfnVelAuxSend != nullptr) rTDev.m_pfnVelAuxSend = rDev.m_pfnVelAuxSend;
  rTDev.m_pfnMouseSend = rDev.m_pfnMouseSend;
  rTDev.m_pfnFrMvState = rDev.m_pfnFrMvState;
  TakeRender(&rTarget.m_stLocalRender, m_stParams.m_stLocalRender, false);
  TakeRender(&rTarget.m_stRemoteRender, m_stParams.m_stRemoteRender, true);
  return 0;
}
