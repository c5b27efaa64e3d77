// A session's helpers that turn a channel record into the second-video parameter set, work out
// the channel parts of an operation and what an update changed, and pass single values on to the
// adapters.
#include <algorithm>
#include <cstring>

#include "media/media_session.h"

namespace {

// Length of an address text, never past the 40 bytes of the field (a caller may leave it
// without a terminator).
size_t AddrTextLen(const _MEDIA_NET_ADDR_S *pstAddr) {
  return strnlen(pstAddr->unAddrIP, sizeof(pstAddr->unAddrIP));
}

std::string AddrText(const _MEDIA_NET_ADDR_S *pstAddr) {
  return std::string(pstAddr->unAddrIP, AddrTextLen(pstAddr));
}

}  // namespace

uint32_t CMediaSession::CheckIpAddrParam(const _MEDIA_NET_ADDR_S *pstAddr) const {
  if (pstAddr == nullptr) {
    MEDIA_LOG_ERR("pstAddr NULL !");
    return 0;
  }
  if (pstAddr->enAddrType == kMediaAddrIpv4) {
    if (AddrTextLen(pstAddr) == 0) {
      MEDIA_LOG_ERR("enAddrType: IPV4, unAddrIP.addrIpV4 NULL !");
      return 0;
    }
    return 1;
  }
  if (pstAddr->enAddrType == kMediaAddrIpv6) {
    if (AddrTextLen(pstAddr) == 0) {
      MEDIA_LOG_ERR("enAddrType: IPV6, unAddrIP.addrIpV6 NULL !");
      return 0;
    }
    return 1;
  }
  MEDIA_LOG_ERR("enAddrType not support, enAddrType : %d", static_cast<int>(pstAddr->enAddrType));
  return 0;
}

uint32_t CMediaSession::IsIpAddrChange(const CMediaTransAddr *pStored,
                                       const _MEDIA_NET_ADDR_S *pstAddr) const {
  if (pStored == nullptr || pstAddr == nullptr) {
    MEDIA_LOG_ERR("pstAddr : %p, pMediaTransAddr : %p !", static_cast<const void *>(pstAddr),
                  static_cast<const void *>(pStored));
    return 0;
  }
  if (pStored->m_strAddr.empty() && pStored->m_usRtpPort == 0) return 0;  // nothing stored yet
  if ((pstAddr->enAddrType == kMediaAddrIpv4 || pstAddr->enAddrType == kMediaAddrIpv6) &&
      pStored->m_strAddr != AddrText(pstAddr)) {
    return 1;
  }
  return pStored->m_usRtpPort != pstAddr->usPort ? 1 : 0;
}

void CMediaSession::ConverNetAddrToCMediaTransAddr(const _MEDIA_NET_ADDR_S *pstAddr,
                                                   CMediaTransAddr &rStored) const {
  if (pstAddr == nullptr) return;
  if (pstAddr->enAddrType == kMediaAddrIpv4) {
    rStored.m_strAddr = AddrText(pstAddr);
  } else if (pstAddr->enAddrType == kMediaAddrIpv6) {
    rStored.m_strAddr = AddrText(pstAddr);
    rStored.m_uiAddrWord = pstAddr->uiV6Extra;
  } else {
    MEDIA_LOG_WARN("err>ip type not support, ipType: %d", static_cast<int>(pstAddr->enAddrType));
    return;
  }
  rStored.m_uiAddrType = pstAddr->enAddrType;
  rStored.m_usRtpPort = pstAddr->usPort;
  rStored.m_usRtcpPort = pstAddr->usPort2;
}

void CMediaSession::CopyVideoTransParams(const tagMEDIA_CHAN_PARAMS *pstChan,
                                         CMediaVideoParams *pParams) const {
  if (pstChan == nullptr || pParams == nullptr) {
    MEDIA_LOG_ERR("pstChanParams : %p, pVideoParams : %p !", static_cast<const void *>(pstChan),
                  static_cast<void *>(pParams));
    return;
  }
  CMediaVideoTrans &rTrans = pParams->m_stTrans;
  const tagMEDIA_VIDEO_CHAN_PARAMS &rVideo = pstChan->stVideoParam;
  rTrans.m_bSrtp = pstChan->bSrtp;
  rTrans.m_bSecs = pstChan->bSecs;
  if (pstChan->enMediaDir == MEDIA_DIRECTION_SEND) {
    rTrans.m_bUseRtcpFir = rVideo.bUseRtcpFir;
    rTrans.m_bUseRtcpPli = rVideo.bUseRtcpPli;
  }
  rTrans.m_bUseRtcpNack = rVideo.bUseRtcpNack;
  MEDIA_LOG_INFO("m_bUseRtcpFir : %u m_bUseRtcpPli : %u, m_bUseRtcpNack : %u", rTrans.m_bUseRtcpFir,
                 rTrans.m_bUseRtcpPli, rTrans.m_bUseRtcpNack);
  if (CheckIpAddrParam(&rVideo.stRemoteAddr) != 1) return;
  if (IsIpAddrChange(&rTrans.m_stRemote, &rVideo.stRemoteAddr) == 1) {
    pParams->m_uiParamFlags |= kMediaChangeRemoteAddr;
  }
  ConverNetAddrToCMediaTransAddr(&rVideo.stRemoteAddr, rTrans.m_stRemote);
}

void CMediaSession::GetVideoCodecNameAndPt(uint32_t enProtocol, uint32_t * /*puiPt*/,
                                           uint32_t /*uiRfcNum*/, std::string &rName) const {
  if (enProtocol == VIDEO_PROTOCOL_H264) {
    rName = "H264";
  } else if (enProtocol == VIDEO_PROTOCOL_H264_HW_CODEC) {
    rName = "H264_HW";
  }
}

void CMediaSession::GetDataAuxCodecName(uint32_t enAuxProtocol, std::string &rName) const {
  if (enAuxProtocol == DATA_AUX_PROTOCOL_H264_1 || enAuxProtocol == DATA_AUX_PROTOCOL_H264_2) {
    rName = "H264";
  } else if (enAuxProtocol == DATA_AUX_PROTOCOL_H264_HW) {
    rName = "H264_HW";
  }
}

void CMediaSession::CopyVideoEncoderParams(const tagMEDIA_VIDEO_CHAN_PARAMS *pstVideo,
                                           uint32_t uiBandwidth, uint32_t bIsVirtual,
                                           CMediaVideoCodec *pCodec) const {
  if (pstVideo == nullptr || pCodec == nullptr) {
    MEDIA_LOG_ERR("pstVideoParams : %p, pVideoCodec : %p !", static_cast<const void *>(pstVideo),
                  static_cast<void *>(pCodec));
    return;
  }
  const tagMEDIA_VIDEO_CHAN_PARAMS &v = *pstVideo;
  std::string strName;
  if (v.enStreamSrcType == kMediaStreamSrcDataAux) {
    GetDataAuxCodecName(v.enDataAuxProtocol, strName);
  } else {
    GetVideoCodecNameAndPt(v.enProtocolType, nullptr, v.nRfcNum, strName);
  }
  CMediaVideoCodec &c = *pCodec;
  c.m_bLocalPreview = v.bLocalPreview;
  c.m_uiStreamSrcType = v.enStreamSrcType;
  c.m_uiProtocol = v.enProtocolType;
  c.m_uiAuxProtocol = v.enDataAuxProtocol;
  c.m_strCodecName = strName;
  c.m_uiPayloadType = v.uiPayloadType;
  c.m_uiWidth = v.uiWidth;
  c.m_uiHeight = v.uiHeight;
  c.m_uiMinBitrate = v.uiMinDataRate;
  c.m_uiMaxBitrate = v.uiMaxDataRate;
  c.m_uiBandwidth = uiBandwidth;
  c.m_uiFrameRate = v.uiFrameRate;
  c.m_uiMinFrameRate = v.uiMinFrameRate;
  c.m_usProfile = v.ucProfile;
  c.m_usLevel = v.usLevel;
  c.m_uiPacketMode = v.enPacketMode;
  c.m_ulAuxFormatCap = v.ulAuxFormatCap;
  c.m_bIsVirtual = bIsVirtual;
  c.m_uiLineBandwidth = v.uiLineBandwidth;
  c.m_bPeerIsMCU = v.bPeerIsMCU;
  c.m_bPeerIsKdX0 = v.bPeerIsKdX0;
  c.m_uiComplexityCtrl = v.uiComplexityCtrl;
  c.m_uiFirResponeInterval = v.uiFirResponeInterval;
  c.m_uiPeerWord2 = v.uiPeerWord2;
  c.m_uiPeerWord3 = v.uiPeerWord3;
  c.m_uiTailWord1 = v.uiTailWord1;
  c.m_uiTailWord3 = v.uiTailWord3;
  c.m_bSvc = v.bSvc;
  // The record has room for kMediaResolutionMax levels; a larger count would make every later
  // reader of the codec (the open record, the codec update) walk past the table.
  c.m_uiResolutionNum = std::min(v.uiResolutionAdjNum, kMediaResolutionMax);
  if (v.uiResolutionAdjNum > kMediaResolutionMax) {
    MEDIA_LOG_WARN("uiResolutionAdjNum %u above %u, cut to %u", v.uiResolutionAdjNum,
                   kMediaResolutionMax, kMediaResolutionMax);
  }
  if (v.uiOverrideHeight != 0 && v.uiOverrideWidth != 0) {
    c.m_uiBandwidth = 768;  // the fixed rate of an overridden frame size
    c.m_uiWidth = v.uiOverrideWidth;
    c.m_uiHeight = v.uiOverrideHeight;
    c.m_uiFrameRate = v.uiOverrideFrameRate;
    c.m_uiMinFrameRate = v.uiOverrideMinFrameRate;
  }
  if (v.bSvc == 1) {
    c.m_uiSvcIndex = v.uiSvcIndex;
    c.m_uiSvcLayerNum = v.uiSvcLayerNum;
    static_assert(sizeof(c.m_astSvcLayer) == sizeof(v.astSvcLayer), "SVC layer table");
    memcpy(c.m_astSvcLayer, v.astSvcLayer, sizeof(c.m_astSvcLayer));
  }
  static_assert(sizeof(c.m_astResolution) == sizeof(v.astResolution), "resolution table");
  if (v.uiResolutionAdjNum == 0) {
    memset(c.m_astResolution, 0, sizeof(c.m_astResolution));
  } else {
    memcpy(c.m_astResolution, v.astResolution, sizeof(c.m_astResolution));
  }
}

void CMediaSession::SetVideoEncryptBandwidth(const tagMEDIA_CHAN_PARAMS *pstChan,
                                             CMediaVideoCodec *pCodec) const {
  if (pstChan == nullptr || pCodec == nullptr) return;
  if (pstChan->enMediaDir == MEDIA_DIRECTION_SEND && (pstChan->bSecs != 0 || pstChan->bSrtp != 0) &&
      pstChan->uiEncryptBandwidth != 0 && pstChan->uiEncryptBandwidth < pstChan->uiBandwidth) {
    pCodec->m_uiEncryptBandwidth = pstChan->uiEncryptBandwidth;
    MEDIA_LOG_DEBUG("Video encrypt bandwidth: %u", pstChan->uiEncryptBandwidth);
    return;
  }
  pCodec->m_uiEncryptBandwidth = 0;
}

uint32_t CMediaSession::GetSecondVideoStreamType(uint32_t enDir) const {
  if (enDir == MEDIA_DIRECTION_SEND && m_pDataParams != nullptr) {
    return m_pDataParams->m_stEncoder.m_uiStreamSrcType;
  }
  MEDIA_LOG_ERR("the enMediaDir[%d] is invalid!", static_cast<int>(enDir));
  return kMediaStreamSrcDefault;
}

void CMediaSession::ConvertVideoDirectionToSwitch(uint32_t enStreamType, uint32_t enDir,
                                                  uint32_t &ruiSwitch) const {
  if (enDir == MEDIA_DIRECTION_SEND) {
    ruiSwitch |= kMediaSwitchCapture | kMediaSwitchEncoder | kMediaSwitchLocalRender;
  } else {
    ruiSwitch = 0;
  }
  if (enStreamType == kMediaStreamSrcVelAux) {
    ruiSwitch &= ~(kMediaSwitchRemoteRender | kMediaSwitchLocalRender);
  }
  if (m_pVideoParams != nullptr && m_pVideoParams->m_stEncoder.m_bLocalPreview == 1) {
    ruiSwitch &= ~kMediaSwitchEncoder;
    MEDIA_LOG_DEBUG("open local preview");
  }
}

void CMediaSession::SetVideoCoderState(uint32_t enDir, uint32_t uiState,
                                       CMediaVideoParams *pParams) const {
  if (pParams == nullptr) {
    MEDIA_LOG_ERR("pVideoParams NULL !");
    return;
  }
  if (enDir == MEDIA_DIRECTION_SEND) MediaCoderState(*pParams) = uiState;
}

uint32_t CMediaSession::IsVideoCodecKeyParamsChange(const CMediaVideoCodec *pOld,
                                                    const CMediaVideoCodec *pNew) const {
  if (pOld == nullptr || pNew == nullptr) return 0;
  if (pOld->m_uiProtocol != pNew->m_uiProtocol) {
    MEDIA_LOG_DEBUG("protocol type change: old[%d], new[%d]", static_cast<int>(pOld->m_uiProtocol),
                    static_cast<int>(pNew->m_uiProtocol));
    return 1;
  }
  if (pOld->m_uiPayloadType != pNew->m_uiPayloadType) {
    MEDIA_LOG_DEBUG("payload type change: old[%u], new[%u]", pOld->m_uiPayloadType,
                    pNew->m_uiPayloadType);
    return 1;
  }
  if (pOld->m_usProfile != pNew->m_usProfile) {
    MEDIA_LOG_DEBUG("profile change: old[%u], new[%u]", pOld->m_usProfile, pNew->m_usProfile);
    return 1;
  }
  if (pOld->m_uiPacketMode != pNew->m_uiPacketMode) {
    MEDIA_LOG_DEBUG("packet mode change: old[%u], new[%u]", pOld->m_uiPacketMode,
                    pNew->m_uiPacketMode);
    return 1;
  }
  return 0;
}

uint32_t CMediaSession::IsVideoCodecFrameChange(const CMediaVideoCodec *pOld,
                                                const CMediaVideoCodec *pNew) const {
  if (pOld == nullptr || pNew == nullptr) return 0;
  const CMediaVideoCodec &o = *pOld;
  const CMediaVideoCodec &n = *pNew;
  // Each comparison logs its own fixed line; the first difference decides.
#define MEDIA_FRAME_CMP(field, line)         \
  if (o.field != n.field) {                  \
    MEDIA_LOG_DEBUG(line, o.field, n.field); \
    return 1;                                \
  }
  if (o.m_usFrameSize != n.m_usFrameSize) {
    MEDIA_LOG_DEBUG("FrmaeSize change: old[%d], new[%d]", static_cast<int>(o.m_usFrameSize),
                    static_cast<int>(n.m_usFrameSize));
    return 1;
  }
  MEDIA_FRAME_CMP(m_uiWidth, "FrameWidth change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiHeight, "FrameHeight change: old[%u], new[%u]")
  if (o.m_usMinFrameSize != n.m_usMinFrameSize) {
    MEDIA_LOG_DEBUG("MinLimitFrameSize change: old[%u], new[%u]",
                    static_cast<unsigned>(o.m_usMinFrameSize),
                    static_cast<unsigned>(n.m_usMinFrameSize));
    return 1;
  }
  MEDIA_FRAME_CMP(m_uiMinWidth, "MinLimitWidth change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiMinHeight, "MinLimitHeight change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiBandwidth, "DataRate change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiMinBitrate, "MinDataRate change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiMaxBitrate, "MaxDataRate change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiMaxBandwidth, "MaxbwBandwidth change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiFrameRate, "FrameRate change: old[%u], new[%u]")
  MEDIA_FRAME_CMP(m_uiMinFrameRate, "MinFrameRate change: old[%u], new[%u]")
#undef MEDIA_FRAME_CMP
  if (o.m_usLevel != n.m_usLevel) {
    MEDIA_LOG_DEBUG("ProfileLevel change: old[%u], new[%u]", static_cast<unsigned>(o.m_usLevel),
                    static_cast<unsigned>(n.m_usLevel));
    return 1;
  }
  return 0;
}

int CMediaSession::UpdateVideoCodec(uint32_t bData, uint32_t uiSwitch) {
  CVideo *pVideo = bData == 0 ? m_pVideo : m_pData;
  void *pHandle = bData == 0 ? GetVideoHandle() : GetDataHandle();
  CMediaVideoParams *pParams = bData == 0 ? m_pVideoParams : m_pDataParams;
  if (pVideo == nullptr || pHandle == nullptr || pParams == nullptr) {
    MEDIA_LOG_ERR("params is null, pVideo:%p, pVideoHandle:%p, pVideoParams:%p",
                  static_cast<void *>(pVideo), pHandle, static_cast<void *>(pParams));
    return -1;
  }
  const uint32_t uiRet = pVideo->UpdateCodec(pHandle, pParams, uiSwitch);
  if (uiRet != 0) MEDIA_LOG_ERR("UpdateCodec fail");
  return static_cast<int>(uiRet);
}

void CMediaSession::SessionSaveVideoTmmbrBandWidth(const void *pvParam) {
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is null!");
    return;
  }
  MediaTmmbrReport stReport;
  memcpy(&stReport, pvParam, sizeof(stReport));  // the module's record may be unaligned
  const bool bMain =
      stReport.uiCaptureType == 4 || (stReport.uiCaptureType == 3 && m_pVideoParams != nullptr);
  CMediaVideoParams *pTarget = bMain ? m_pVideoParams : m_pDataParams;
  if (pTarget == nullptr) return;
  MediaTmmbrBandwidth(*pTarget) = stReport.uiBandwidth;
}

int CMediaSession::SetEncoderMaxCap(const tagMEDIA_S_ENCODER_MAX_CAP *pstCap) {
  void *pHandle = GetVideoHandle();
  if (pHandle == nullptr) {
    MEDIA_LOG_ERR("m_pVideoHandle is null!");
    return -1;
  }
  if (m_pVideo == nullptr) {
    MEDIA_LOG_ERR("pVideo is null!");
    return -1;
  }
  if (pstCap == nullptr) {
    MEDIA_LOG_ERR("pstEncoderMaxCap is null!");
    return -1;
  }
  const uint32_t uiRet = m_pVideo->SetEncoderMaxCap(pHandle, pstCap);
  if (uiRet != 0) {
    MEDIA_LOG_ERR("SetEncoderMaxCap failed! iRet:%d", static_cast<int>(uiRet));
    return static_cast<int>(uiRet);
  }
  return 0;
}
