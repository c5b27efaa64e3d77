// The video parameter model's copies into the video channel module's open record.
#include "media/media_video_params.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/media_internal.h"
#include "platform/plax_securec.h"

namespace {

uint64_t AddressWord(const void *pv) {
  return reinterpret_cast<uintptr_t>(pv);
}

template <class F>
uint64_t FunctionWord(F pfn) {
  return reinterpret_cast<uintptr_t>(reinterpret_cast<void *>(pfn));
}

}  // namespace

void CMediaVideoRect::Copy(tagMMVRECT *pstDst, const CMediaVideoRect *pSrc) const {
  if (pstDst == nullptr || pSrc == nullptr) return;
  pstDst->ulLeft = pSrc->m_uiLeft;
  pstDst->ulTop = pSrc->m_uiTop;
  pstDst->ulWidth = pSrc->m_uiWidth;
  pstDst->ulHeight = pSrc->m_uiHeight;
}

void CMediaVideoRender::Copy(tagMMVRENDER *pstDst, const CMediaVideoRender *pSrc) const {
  if (pstDst == nullptr || pSrc == nullptr) {
    MEDIA_LOG_ERR("pDest is NULL");
    return;
  }
  pstDst->ulParamMask = pSrc->m_uiParamMask;
  pstDst->pRender = AddressWord(pSrc->m_pRender);
  pSrc->m_stRect.Copy(&pstDst->stRect, &pSrc->m_stRect);
  pSrc->m_stRect2.Copy(&pstDst->stRect2, &pSrc->m_stRect2);
  if (strcpy_s(pstDst->acImagePath, sizeof(pstDst->acImagePath), pSrc->m_strImagePath.c_str()) !=
      0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  pstDst->uiDisplay = pSrc->m_uiDisplayType;
  pstDst->uiMirror = pSrc->m_uiMirrorType;
  pstDst->uiRotate = pSrc->m_uiRotate;
}

void CMediaVideoDevice::Copy(tagMMVDEVICE *pstDst, const CMediaVideoDevice *pSrc) const {
  if (pstDst == nullptr || pSrc == nullptr) {
    MEDIA_LOG_ERR("pDest or pSrc is NULL");
    return;
  }
  if (strcpy_s(pstDst->acFileName, sizeof(pstDst->acFileName), pSrc->m_strFileName.c_str()) != 0) {
    MEDIA_LOG_ERR("str cpy fail!");
  }
  pstDst->uiFlag = pSrc->m_uiFlag;
  pstDst->ulDeviceId = pSrc->m_ulDeviceId;
  pstDst->uiRotation = pSrc->m_uiRotation;
  pstDst->pfnVelAuxSend = FunctionWord(pSrc->m_pfnVelAuxSend);
  pstDst->pfnResolution = AddressWord(pSrc->m_pfnResolution);
  pstDst->uiDeviceWord = pSrc->m_uiDeviceWord;
  pstDst->uiNoCap = pSrc->m_uiNoCap;
  pstDst->pfnMouseSend = FunctionWord(pSrc->m_pfnMouseSend);
  pstDst->pfnFrMvState = FunctionWord(pSrc->m_pfnFrMvState);
}

void CMediaVideoCodec::Copy(tagMMVCODEC *pstDst, const CMediaVideoCodec *pSrc) const {
  if (pstDst == nullptr || pSrc == nullptr) {
    MEDIA_LOG_ERR("pDest or pSrc is NULL");
    return;
  }
  if (strcpy_s(pstDst->acCodecName, sizeof(pstDst->acCodecName), pSrc->m_strCodecName.c_str()) !=
      0) {
    MEDIA_LOG_ERR("str cpy fail!");
  }
  pstDst->bVelAuxCodec = pSrc->m_uiStreamSrcType == kMediaStreamSrcVelAux ? 1 : 0;
  pstDst->uiAuxProtocol = pSrc->m_uiAuxProtocol;
  pstDst->ulCodecWord = pSrc->m_uiCodecWord;
  pstDst->uiPayloadType = pSrc->m_uiPayloadType;
  pstDst->usFrameSize = pSrc->m_usFrameSize;
  pstDst->uiWidth = pSrc->m_uiWidth;
  pstDst->uiHeight = pSrc->m_uiHeight;
  pstDst->uiCamWidth = pSrc->m_uiCamWidth;
  pstDst->uiCamHeight = pSrc->m_uiCamHeight;
  pstDst->uiCamFps = pSrc->m_uiCamFps;
  pstDst->uiMinWidth = pSrc->m_uiMinWidth;
  pstDst->uiMinHeight = pSrc->m_uiMinHeight;
  pstDst->uiBitRate = pSrc->m_uiBandwidth;
  if (pSrc->m_uiEncryptBandwidth != 0) {
    pstDst->uiBitRate = pSrc->m_uiEncryptBandwidth;
    MEDIA_LOG_DEBUG("Encypt data rate: %u", pSrc->m_uiEncryptBandwidth);
  }
  pstDst->uiEncMinBitrate = pSrc->m_uiMinBitrate;
  pstDst->uiEncMaxBitrate = pSrc->m_uiMaxBitrate;
  pstDst->usFrameRate = static_cast<uint16_t>(pSrc->m_uiFrameRate);
  pstDst->uiMinFramerate = pSrc->m_uiMinFrameRate;
  pstDst->uiCodecFlag = pSrc->m_uiCodecFlag;
  pstDst->uiProfile = pSrc->m_usProfile;
  pstDst->uiProfileLevel = pSrc->m_usLevel;
  pstDst->ucPacketMode = static_cast<uint8_t>(pSrc->m_uiPacketMode);
  pstDst->ulAuxFormatCap = pSrc->m_ulAuxFormatCap;
  pstDst->bIsVirtual = pSrc->m_bIsVirtual;
  pstDst->uiLineBandwidth = pSrc->m_uiLineBandwidth;
  pstDst->uiPeerWord = pSrc->m_uiPeerWord;
  pstDst->bPeerIsMCU = pSrc->m_bPeerIsMCU;
  pstDst->bPeerIsKdX0 = pSrc->m_bPeerIsKdX0;
  pstDst->uiComplexityCtrl = pSrc->m_uiComplexityCtrl;
  pstDst->uiFirResponeInterval = pSrc->m_uiFirResponeInterval;
  pstDst->uiPeerWord2 = pSrc->m_uiPeerWord2;
  pstDst->uiPeerWord3 = pSrc->m_uiPeerWord3;
  pstDst->bIsEnableARQ = pSrc->m_bIsEnableARQ;
  pstDst->uiFecParam2 = pSrc->m_uiFecParam2;
  pstDst->uiFecParam1 = pSrc->m_uiFecParam1;
  pstDst->uiSendFecType = pSrc->m_uiSendFecType;
  pstDst->ucFecIRedRate = pSrc->m_ucFecIRedRate;
  pstDst->ucFecXRedRate = pSrc->m_ucFecXRedRate;
  pstDst->fLossRate = pSrc->m_fLossRate;
  pstDst->ucKeyInterval = pSrc->m_usKeyInterval;
  pstDst->uiEncWord = pSrc->m_uiEncWord;
  pstDst->usHDCodec = pSrc->m_usHDCodec;
  pstDst->bSvc = pSrc->m_bSvc;

  if (pSrc->m_bSvc != 0) {
    // The counts that go out never exceed the record's arrays: the module walks them by count.
    const uint32_t uiLayers = std::min(pSrc->m_uiSvcLayerNum, kMediaSvcLayerMax);
    pstDst->uiSvcIndex = pSrc->m_uiSvcIndex;
    pstDst->uiSvcLayerNum = uiLayers;
    for (uint32_t i = 0; i < uiLayers; ++i) {
      for (uint32_t w = 0; w < 4; ++w)
        pstDst->astSvcLayer[i].auiWord[w] = pSrc->m_astSvcLayer[i].auiWord[w];
    }
  } else {
    const uint16_t usNum =
        static_cast<uint16_t>(std::min<uint32_t>(pSrc->m_usDecPtNum, kMediaDecPtMax));
    pstDst->usDecPtNum = usNum;
    for (uint32_t i = 0; i < usNum; ++i) {
      pstDst->ausDecParam2[i] = pSrc->m_ausDecParam2[i];
      pstDst->ausDecPt[i] = pSrc->m_ausDecPt[i];
      pstDst->ausDecParam1[i] = pSrc->m_ausDecParam1[i];
      pstDst->aulDecParam1[i] = pSrc->m_aulDecParam1[i];
      pstDst->aulDecParam2[i] = pSrc->m_aulDecParam2[i];
      pstDst->aulDecParam3[i] = pSrc->m_aulDecParam3[i];
    }
  }

  const uint32_t uiLevels = std::min(pSrc->m_uiResolutionNum, kMediaResolutionMax);
  pstDst->uiResolutionAdjNum = uiLevels;
  for (uint32_t i = 0; i < uiLevels; ++i) {
    const uint32_t *puiWord = pSrc->m_astResolution[i].auiWord;
    MMVResolutionLevel &rLevel = pstDst->astResolution[i];
    rLevel.uiWidth = puiWord[0];
    rLevel.uiHeight = puiWord[1];
    rLevel.uiMaxFrameRate = puiWord[2];
    rLevel.uiMinFrameRate = puiWord[3];
    rLevel.uiMaxBitRate = puiWord[4];
    rLevel.uiMinBitRate = puiWord[5];
  }
  pstDst->uiTailWord1 = pSrc->m_uiTailWord1;
  pstDst->uiTailWord2 = pSrc->m_uiTailWord2;
  pstDst->uiTailWord3 = pSrc->m_uiTailWord3;
}

void CMediaVideoTrans::Copy(tagMMVTRANS *pstDst, const CMediaVideoTrans *pSrc) const {
  if (pstDst == nullptr || pSrc == nullptr) {
    MEDIA_LOG_ERR("pDest is NULL");
    return;
  }
  if (strcpy_s(pstDst->acLocalAddr, sizeof(pstDst->acLocalAddr),
               pSrc->m_stLocal.m_strAddr.c_str()) != 0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  if (strcpy_s(pstDst->acRemoteAddr, sizeof(pstDst->acRemoteAddr),
               pSrc->m_stRemote.m_strAddr.c_str()) != 0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  pstDst->usLocalPort = pSrc->m_stLocal.m_usRtpPort;
  pstDst->ulLocalWord = pSrc->m_stLocal.m_uiAddrWord;
  pstDst->usRemotePort = pSrc->m_stRemote.m_usRtpPort;
  pstDst->usRemotePort2 = pSrc->m_stRemote.m_usRtcpPort;
  pstDst->ulRemoteWord = pSrc->m_stRemote.m_uiAddrWord;
  pstDst->uiIpType =
      pSrc->m_stRemote.m_uiAddrType == kMediaAddrIpv6 ? kMediaAddrIpv6 : kMediaAddrIpv4;
  pstDst->uiQos = static_cast<uint32_t>(static_cast<int32_t>(pSrc->m_sQos));
  pstDst->ulOption = pSrc->m_uiOption;
  pstDst->uiForceIdrInfo = pSrc->m_uiForceIdrInfo;
  pstDst->bInsertSkipFrame = pSrc->m_bInsertSkipFrame;
  pstDst->bEnableEmptyFrame = pSrc->m_bEnableEmptyFrame;
  pstDst->uiKeyFrameType = pSrc->m_bUseRtcpFir == 1 ? 1 : 0;
  pstDst->bPliIdr = pSrc->m_bUseRtcpPli;
  pstDst->bSupportNack = pSrc->m_bUseRtcpNack;
  pstDst->uiMtu = pSrc->m_uiMtu;
  pstDst->bEnableRtcpIFrame = pSrc->m_bEnableRtcpIFrame;
  pstDst->bRmtLyncGate = pSrc->m_bRmtLyncGate;
  pstDst->uiTransWord = pSrc->m_uiTransWord5;
}

void CMediaVideoParams::Copy(tagMMVOPENPARAMS *pstDst, const CMediaVideoParams *pSrc,
                             uint32_t uiSwitch) const {
  if (pstDst == nullptr || pSrc == nullptr) {
    MEDIA_LOG_ERR("pDest is NULL");
    return;
  }
  pstDst->pSocket = AddressWord(pSrc->m_pSocket);
  pstDst->pfnEvent = FunctionWord(pSrc->m_pfnEvent);
  pstDst->pUserData = AddressWord(pSrc->m_pUserData);

  uint32_t uiMediaKind = kMediaStreamSrcDefault;
  if ((uiSwitch & kMediaSwitchEncoder) != 0) {
    uiMediaKind = pSrc->m_stEncoder.m_uiStreamSrcType;
  } else if ((uiSwitch & kMediaSwitchDecoder) != 0) {
    uiMediaKind = pSrc->m_stDecoder.m_uiStreamSrcType;
  }

  if ((uiSwitch & kMediaSwitchDecoder) != 0) {
    pSrc->m_stDecoder.Copy(&pstDst->stDecoder, &pSrc->m_stDecoder);
    pSrc->m_stRemoteRender.Copy(&pstDst->stRemoteRender, &pSrc->m_stRemoteRender);
    for (uint32_t i = 0; i < kMediaPtPairMax; ++i) {
      pstDst->astPtPair[i].auiPt[0] = pSrc->m_astPtPair[i][1];
      pstDst->astPtPair[i].auiPt[1] = pSrc->m_astPtPair[i][0];
    }
  }
  if ((uiSwitch & kMediaSwitchRemoteRender) != 0) {
    pSrc->m_stRemoteRender.Copy(&pstDst->stRemoteRender, &pSrc->m_stRemoteRender);
  }
  if ((uiSwitch & kMediaSwitchEncoder) != 0) {
    pSrc->m_stEncoder.Copy(&pstDst->stEncoder, &pSrc->m_stEncoder);
  }
  if ((uiSwitch & kMediaSwitchLocalRender) != 0) {
    pSrc->m_stLocalRender.Copy(&pstDst->stLocalRender, &pSrc->m_stLocalRender);
  }
  pSrc->m_stDevice.Copy(&pstDst->stDevice, &pSrc->m_stDevice);
  pSrc->m_stTrans.Copy(&pstDst->stTrans, &pSrc->m_stTrans);

  pstDst->uiCallId = pSrc->m_uiCallId;
  pstDst->uiTmmbrValue1 = pSrc->m_uiTmmbrValue1;
  pstDst->uiTmmbrValue2 = pSrc->m_uiTmmbrValue2;
  pstDst->bTmmbrEnabled = pSrc->m_bTmmbrEnabled;
  pstDst->uiOpenWord1 = pSrc->m_uiOpenWord1;
  pstDst->uiKeepAliveInterval = pSrc->m_uiKeepAliveInterval;
  pstDst->uiSceneWord = pSrc->m_uiSceneWord;
  pstDst->uiOpenWord3 = pSrc->m_uiOpenWord3;

  if (pSrc->m_bIsData == 0) {
    pstDst->enMediaType = MMV_VIDEO;
  } else if (uiMediaKind == kMediaStreamSrcVelAux) {
    pstDst->enMediaType = MMV_VEL_AUX;
  } else if (uiMediaKind == kMediaStreamSrcDataAux) {
    pstDst->enMediaType = MMV_DATA_AUX;
  } else {
    pstDst->enMediaType = MMV_AUX;
  }

  static_assert(sizeof(pstDst->stOpenBlock) == kMediaOpenBlockLen, "open block size");
  (void)memcpy_s(&pstDst->stOpenBlock, sizeof(pstDst->stOpenBlock), pSrc->m_stOpenBlock,
                 sizeof(pSrc->m_stOpenBlock));
  pstDst->uiOpenWord2 = pSrc->m_uiOpenWord2;
  for (uint32_t i = 0; i < 4; ++i)
    pstDst->auiOpenWord4[i] = pSrc->m_auiOpenWord4[i];
  if (pstDst->enMediaType == MMV_VEL_AUX) {
    // The projection stream pulls pixel-buffer references from the client, and the client sends
    // RTP packets (a 12-byte header, then the payload). A model that names no frame format would
    // have every pulled frame refused by the engine, and one that leaves the RTP switch off would
    // hand the client whole encoded frames, which it would send as broken packets.
    if (pstDst->stOpenBlock.uiDataRawType == 0)
      pstDst->stOpenBlock.uiDataRawType = kMediaRawTypePixelBuffer;
    pstDst->auiOpenWord4[kMediaUseRtpWord] = 1;
  }
  pstDst->uiOpenWord5 = pSrc->m_uiOpenWord5;
}

void CMediaVideoCaptureCaps::Convert(const tagMMVCAPTURECAPS &rstCaps) {
  m_strName.assign(rstCaps.acName, strnlen(rstCaps.acName, sizeof(rstCaps.acName)));
  m_uiDeviceId = rstCaps.uiDeviceId;
  m_uiIndex = rstCaps.uiIndex;
}

void CMediaVideoCodecCaps::Convert(const tagMMVCODECCAPS &rstCaps) {
  m_strName.assign(rstCaps.acName, strnlen(rstCaps.acName, sizeof(rstCaps.acName)));
  m_uiPayloadType = rstCaps.uiPayloadType;
  m_usHDEncoder = rstCaps.usHDEncoder;
  m_usHDDecoder = rstCaps.usHDDecoder;
}

CMediaVideoCaptureCaps *CMediaVideoDeviceCapsList::AddDeviceCaps(const tagMMVCAPTURECAPS &rstCaps) {
  std::unique_ptr<CMediaVideoCaptureCaps> caps(new (std::nothrow) CMediaVideoCaptureCaps());
  if (!caps) return nullptr;
  caps->Convert(rstCaps);
  m_vecCaps.push_back(std::move(caps));
  return m_vecCaps.back().get();
}

void CMediaVideoDeviceCapsList::Clear() {
  m_vecCaps.clear();
}

CMediaVideoCodecCaps *CMediaVideoCodecCapsList::AddCodecCaps(const tagMMVCODECCAPS &rstCaps) {
  std::unique_ptr<CMediaVideoCodecCaps> caps(new (std::nothrow) CMediaVideoCodecCaps());
  if (!caps) return nullptr;
  caps->Convert(rstCaps);
  m_vecCaps.push_back(std::move(caps));
  return m_vecCaps.back().get();
}

void CMediaVideoCodecCapsList::Clear() {
  m_vecCaps.clear();
}
