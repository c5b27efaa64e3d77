// The service's session and channel operations, anti-loss capabilities, data capabilities,
// data control and statistics, and the small pass-throughs to the adapters.
#include <memory>
#include <new>

#include "media/media_service.h"

// ---- Lookups and accessors ----------------------------------------------------------------------

MediaSessionRef CMediaService::GetSessionById(uint32_t uiSessionId) const {
  if (m_pSessionManager == nullptr) {
    MEDIA_LOG_ERR("The m_pSessionManager is not founded\n");
    return nullptr;
  }
  return m_pSessionManager->GetSessionById(uiSessionId);
}

uint32_t CMediaService::GetSessionIdByDataHandle(void *pHandle) const {
  if (pHandle == nullptr || m_pSessionManager == nullptr) return 0;
  return m_pSessionManager->GetSessionIdByDataHandle(pHandle);
}

int CMediaService::IsMediaSessionEmpty() {
  if (m_pSessionManager == nullptr) return 1;
  return m_pSessionManager->IsMediaSessionManagerEmpty() ? 1 : 0;
}

void CMediaService::SetConfig(const CMediaServiceConfig *pConfig) {
  if (pConfig == nullptr || m_pConfig == nullptr) return;
  *m_pConfig = *pConfig;
}

void CMediaService::RefreshParams(CMediaVideoParams *pParams, bool bData) const {
  if (pParams == nullptr || m_pConfig == nullptr) return;
  const CMediaServiceConfig &c = *m_pConfig;
  CMediaVideoTrans &rTrans = pParams->m_stTrans;
  rTrans.m_stLocal.m_usPortMin = bData ? c.m_usDataPortMin : c.m_usVideoPortMin;
  rTrans.m_stLocal.m_usPortMax = bData ? c.m_usDataPortMax : c.m_usVideoPortMax;
  rTrans.m_sQos = static_cast<int16_t>((bData ? c.m_uiDataQos : c.m_uiVideoQos) & 0xFFFFu);
  pParams->m_stDecoder.m_uiCodecFlag = bData ? c.m_uiDataDecWord : c.m_uiVideoDecWord;
  rTrans.m_uiMtu = bData ? c.m_uiDataMtu : c.m_uiVideoMtu;
  rTrans.m_uiTransWord2 = bData ? c.m_uiDataTransWord : c.m_uiVideoTransWord;
}

CMediaVideoParams *CMediaService::GetVideoParamsPtr() {
  RefreshParams(m_pVideoParams, false);
  return m_pVideoParams;
}

CMediaVideoParams *CMediaService::GetDataParamsPtr() {
  RefreshParams(m_pDataParams, true);
  return m_pDataParams;
}

// ---- Session lifecycle ------------------------------------------------------------------------

int CMediaService::CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enProtocol,
                                 uint32_t bRtpRedirection, uint32_t &ruiSessionId) {
  if (m_pSessionManager == nullptr) {
    MEDIA_LOG_ERR("The m_pSessionManager is not founded\n");
    return -1;
  }
  CMediaSession *pNew = nullptr;
  MediaSessionRef pSession;  // held while it is set up: a delete meanwhile cannot free it
  ruiSessionId = m_pSessionManager->CreatSession(&pNew, &pSession);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("create mediasession fail \n");
    return -1;
  }
  pSession->SetCallId(uiCallId);
  pSession->SetCallProtocol(enProtocol);
  pSession->SetRtpRedirection(bRtpRedirection);
  if (m_pConfig != nullptr && m_pConfig->m_bVideoEnable != 0) {
    (void)pSession->SetVideoParams(GetVideoParamsPtr());
  }
  if (m_pConfig != nullptr && m_pConfig->m_bDataEnable != 0) {
    (void)pSession->SetDataParams(GetDataParamsPtr());
  }
  return 0;
}

int CMediaService::ReleaseRTPIndex(uint32_t uiSessionId) {
  MEDIA_FUNC_TRACE();
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssd invalid \n");
    return -1;
  }
  (void)pSession->GetCallId();
  (void)pSession->GetCallProtocol();
  return 0;
}

void CMediaService::DeleteSession(uint32_t uiSessionId) {
  if (m_pSessionManager == nullptr) {
    MEDIA_LOG_ERR("The m_pSessionManager is not founded\n");
    return;
  }
  m_pSessionManager->DeleteSession(uiSessionId);
}

// ---- Channel commands ---------------------------------------------------------------------------

int CMediaService::OpenChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstParams) const {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssD invalid \n");
    return -1;
  }
  return pSession->OpenChannel(pstParams);
}

int CMediaService::CloseChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                                _MEDIA_DIRECTION_E enDir) const {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssD invalid \n");
    return -1;
  }
  return pSession->CloseChannel(enType, enDir);
}

int CMediaService::StartChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                                _MEDIA_DIRECTION_E enDir) const {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssD invalid \n");
    return -1;
  }
  return pSession->StartChannel(enType, enDir);
}

int CMediaService::StopChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                               _MEDIA_DIRECTION_E enDir, uint32_t uiFlag) const {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssD invalid \n");
    return -1;
  }
  return pSession->StopChannel(enType, enDir, uiFlag);
}

int CMediaService::UpdateChannel(uint32_t uiSessionId,
                                 const tagMEDIA_CHAN_PARAMS *pstParams) const {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssd invalid \n");
    return -1;
  }
  return pSession->UpdateChannel(pstParams);
}

// ---- Per-session queries and stream commands --------------------------------------------------

uint32_t CMediaService::GetEnableData(uint32_t uiSessionId) {
  MEDIA_FUNC_TRACE();
  if (m_pSessionManager == nullptr) {
    MEDIA_LOG_ERR(" m_pSessionManager is NULL! ");
    return 0;
  }
  const MediaSessionRef pSession = m_pSessionManager->GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("The Session is not founded\n");
    return 0;
  }
  return pSession->GetEnableData();
}

void CMediaService::SetCallback(uint32_t uiSessionId, MediaSessionCallBack pfn, void *pInstance) {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_INFO("The Session is not founded\n");
    return;
  }
  MEDIA_LOG_INFO("SetCallback:fn(%p), instance(%p)", reinterpret_cast<void *>(pfn), pInstance);
  pSession->SetCallBack(pfn, pInstance);
}

// A stream command for the data channel's or the main video's handle: fn(adapter, handle). The
// data channel's commands run inside the session's channel entry (WithDataHandle), so that no
// close frees the instance before what they post has run. -1 (logged) when the session, the
// parameter set, the handle or the adapter is missing.
template <class Fn>
int CMediaService::StreamCommand(uint32_t uiSessionId, bool bData, const char *pcWhat,
                                 Fn fn) const {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("The Session is not founded\n");
    return -1;
  }
  if ((bData ? m_pDataParams : m_pVideoParams) == nullptr) {
    MEDIA_LOG_ERR("pVideoParams is null");
    return -1;
  }
  CVideo *pVideo = bData ? m_pData : m_pVideo;
  if (pVideo == nullptr) {
    MEDIA_LOG_ERR("pHandle(%p) or pVideo(%p) is null.", nullptr, static_cast<void *>(pVideo));
    return -1;
  }
  if (bData) {
    return pSession->WithDataHandle(pcWhat, [&](void *pHandle) { return fn(pVideo, pHandle); });
  }
  void *pHandle = pSession->GetVideoHandle();
  if (pHandle == nullptr) {
    MEDIA_LOG_ERR("pHandle(%p) or pVideo(%p) is null.", pHandle, static_cast<void *>(pVideo));
    return -1;
  }
  return fn(pVideo, pHandle);
}

int CMediaService::SendKeyFrame(uint32_t uiSessionId, int iStream) {
  return StreamCommand(uiSessionId, iStream == 2, "key-frame request",
                       [](CVideo *pVideo, void *pHandle) {
                         return static_cast<int>(pVideo->SendKeyFrame(pHandle));
                       });
}

int CMediaService::RecvTmmbr(uint32_t uiSessionId, int iStream, uint32_t uiValue) {
  return StreamCommand(uiSessionId, iStream == 1, "TMMBR",
                       [uiValue](CVideo *pVideo, void *pHandle) {
                         return static_cast<int>(pVideo->RecvTmmbr(pHandle, uiValue));
                       });
}

int CMediaService::SetMouseHiddenState(uint32_t uiSessionId, int iState) {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_INFO("The Session is not founded\n");
    return -1;
  }
  if (m_pVideo == nullptr) {
    MEDIA_LOG_INFO("pHandle(%p) or pVideo(%p) is null.", nullptr, static_cast<void *>(m_pVideo));
    return -1;
  }
  CVideo *pVideo = m_pVideo;
  return pSession->WithDataHandle("mouse state", [pVideo, iState](void *pHandle) {
    (void)pVideo->SetMouseHiddenState(pHandle, iState);
    return 0;
  });
}

int CMediaService::SetVelAuxMTU(uint32_t uiSessionId, uint32_t uiMtu) {
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("The Session is not founded\n");
    return -1;
  }
  if (m_pData == nullptr) {
    MEDIA_LOG_ERR("pHandle(%p) or pVideo(%p) is null.", nullptr, static_cast<void *>(m_pData));
    return -1;
  }
  CVideo *pData = m_pData;
  return pSession->WithDataHandle("MTU", [pData, uiMtu](void *pHandle) {
    return static_cast<int>(pData->SetVelAuxMTU(pHandle, uiMtu));
  });
}

// ---- Anti-loss capabilities ---------------------------------------------------------------------

void CMediaService::StartAntiLossCaps(uint32_t uiSessionId, uint32_t enAntiFecMethod,
                                      uint32_t uiStreamType, _MEDIA_DIRECTION_E enMediaDir) {
  MEDIA_FUNC_TRACE();
  if (m_pSessionManager == nullptr) {
    MEDIA_LOG_ERR("The m_pSessionManager is not founded.");
    return;
  }
  const MediaSessionRef pSession = m_pSessionManager->GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("The Session is not founded.");
    return;
  }
  CVideo *pVideo = nullptr;
  if (uiStreamType == 1) {
    pVideo = m_pVideo;
  } else if (uiStreamType == 2) {
    pVideo = m_pData;
  } else {
    MEDIA_LOG_ERR("uiStreamType[%u] is err.", uiStreamType);
    return;
  }
  if (pVideo == nullptr) {
    MEDIA_LOG_ERR("The ptr is null.");
    return;
  }
  std::unique_ptr<CMediaVideoCodec> codec(new (std::nothrow) CMediaVideoCodec());
  if (!codec) return;
  MEDIA_LOG_INFO("enAntiFecMethod %d, uiStreamType %u", static_cast<int>(enAntiFecMethod),
                 uiStreamType);
  if ((uiStreamType == 1 ? pSession->GetVideoHandle() : pSession->GetDataHandle()) == nullptr) {
    MEDIA_LOG_ERR("handle is null uiStreamType is %u.", uiStreamType);
    return;
  }
  codec->m_uiSendFecType = enAntiFecMethod;
  const auto fnApply = [&](void *pHandle) {
    switch (enAntiFecMethod) {
      case 2:
      case 3:
      case 4:
      case 5:
        if (enMediaDir != MEDIA_DIRECTION_SEND) {
          MEDIA_LOG_ERR("enMediaDir is invalid.");
          return -1;
        }
        if (pVideo->SetFecSend(pHandle, codec.get()) != 0) MEDIA_LOG_ERR("SetFecSend Error.");
        return 0;
      case 6:
        if (pVideo->SetARQCaps(pHandle, 1) != 0) MEDIA_LOG_ERR("SetARQCaps Error.");
        return 0;
      case 7:
        if (pVideo->SetHARQCap(pHandle, 1) != 0) MEDIA_LOG_ERR("SetHARQCap Error.");
        return 0;
      default:
        return 0;
    }
  };
  // The data channel's commands are posted inside its channel entry.
  if (uiStreamType == 2) {
    (void)pSession->WithDataHandle("anti-loss setting", fnApply);
  } else {
    (void)fnApply(pSession->GetVideoHandle());
  }
}

// ---- Data capabilities, control and statistics --------------------------------------------------

int CMediaService::SetDataCaps(CSetDataCaps *pSetDataCaps) const {
  MEDIA_FUNC_TRACE();
  if (pSetDataCaps == nullptr) {
    MEDIA_LOG_ERR("pSetDataCaps is null");
    return -1;
  }
  CSetDataCaps &rReq = *pSetDataCaps;
  CMediaVideoParams *pTarget = nullptr;
  void *pHandle = nullptr;
  bool bSession = false;
  if (rReq.m_uiSsd > 0) {
    MEDIA_LOG_INFO("SetDataCaps, set ssn params!");
    const MediaSessionRef pSession = GetSessionById(rReq.m_uiSsd);
    if (pSession != nullptr) {
      pHandle = pSession->GetDataHandle();
      pTarget = pSession->GetDataParamsPtr();
      bSession = true;
    } else {
      rReq.m_uiErrCode = 6;
    }
  } else {
    MEDIA_LOG_INFO("SetDataCaps, set common params!");
    pTarget = const_cast<CMediaService *>(this)->GetDataParamsPtr();
  }
  uint32_t uiDevFlag = 0;
  uint32_t uiEncFlag = 0;
  uint32_t uiDecFlag = 0;
  const uint32_t uiCompFlag = 0;
  uint32_t uiRenderFlag = 0;
  const CMediaVideoParams &rNew = rReq.m_stParams;
  if (pTarget != nullptr) {
    if (bSession) {
      const uint32_t uiOldType = pTarget->m_stDevice.m_uiFlag;
      if (rNew.m_stDevice.m_uiFlag == kMediaDeviceData) {
        if (uiOldType != kMediaDeviceData) {
          MEDIA_LOG_INFO("modify device, different type(new:%lu, old:%u)",
                         static_cast<unsigned long>(kMediaDeviceData), uiOldType);
          uiDevFlag = 1;
        }
      } else if (rReq.m_strFileName.empty()) {
        MEDIA_LOG_INFO("no device");
      } else if ((uiOldType & kMediaDeviceFile) != 0) {
        if (rReq.m_strFileName != pTarget->m_stDevice.m_strFileName) {
          MEDIA_LOG_INFO("modify device, different infilename(new:%s, old:%s)",
                         rReq.m_strFileName.c_str(), pTarget->m_stDevice.m_strFileName.c_str());
          uiDevFlag = 1;
        }
      } else {
        MEDIA_LOG_INFO("modify device, different type(new:%lu, old:%u)",
                       static_cast<unsigned long>(kMediaDeviceFile), uiOldType);
        uiDevFlag = 1;
      }
      MEDIA_LOG_INFO("encoder flag:%u, decoder flag:%u", rNew.m_stEncoder.m_uiCodecWord,
                     rNew.m_stDecoder.m_uiCodecWord);
      uiEncFlag = rNew.m_stEncoder.m_uiCodecWord != 0 ? 1 : 0;
      uiDecFlag = rNew.m_stDecoder.m_uiCodecWord != 0 ? 1 : 0;
    }
    const CMediaVideoRender &rR = rNew.m_stRemoteRender;
    CMediaVideoRender &rT = pTarget->m_stRemoteRender;
    if ((rR.m_uiParamMask & kMediaRenderWindow) != 0 && rR.m_pRender != rT.m_pRender) {
      MEDIA_LOG_INFO("remote render:from %p to %p", rT.m_pRender, rR.m_pRender);
      uiRenderFlag = 15;
    } else {
      if ((rR.m_uiParamMask & kMediaRenderDisplay) != 0 &&
          rR.m_uiDisplayType != rT.m_uiDisplayType) {
        MEDIA_LOG_INFO("remote display:from %u to %u", rT.m_uiDisplayType, rR.m_uiDisplayType);
        uiRenderFlag |= 2;
      }
      if ((rR.m_uiParamMask & kMediaRenderMirror) != 0 && rR.m_uiMirrorType != rT.m_uiMirrorType) {
        MEDIA_LOG_INFO("remote mirror:from %u to %u", rT.m_uiMirrorType, rR.m_uiMirrorType);
        uiRenderFlag |= 4;
      }
    }
    (void)rReq.SetParams(&pTarget);
  }
  MEDIA_LOG_INFO("operate flags:device(%u),codec(%u,%u),component(%u),render(0,%u)", uiDevFlag,
                 uiEncFlag, uiDecFlag, uiCompFlag, uiRenderFlag);
  if (pHandle == nullptr) {
    MEDIA_LOG_WARN("err>datahandle is null");
    return 0;
  }
  if (m_pData == nullptr) {
    MEDIA_LOG_ERR("pData is null");
    return -1;
  }
  // Not inside the session's channel entry: MEDIA_SetSecondVideoCaps holds the service lock
  // here, and a channel entry is taken before that lock, never after it.
  if (uiEncFlag != 0) {
    (void)m_pData->ModifyCodec(pHandle, &rReq.m_stParams.m_stEncoder, 1);
  }
  if (uiDecFlag != 0) {
    (void)m_pData->ModifyCodec(pHandle, &rReq.m_stParams.m_stDecoder, 2);
  }
  return 0;
}

int CMediaService::DataControl(CVideoControl *pDataControl) {
  MEDIA_FUNC_TRACE();
  if (pDataControl == nullptr) {
    MEDIA_LOG_ERR("pDataControl is null!");
    return -1;
  }
  if (m_pData == nullptr) {
    MEDIA_LOG_ERR("m_pData is null!\n");
    return -1;
  }
  const MediaSessionRef pSession = GetSessionById(pDataControl->m_uiSsd);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("pSsn is null");
    return -1;
  }
  // Both forms are made inside the session's channel entry, so that the control is queued ahead
  // of any later close of the channel and never runs on an instance a close has freed; while a
  // close is under way it is refused. The synchronous one is waited for only once the entry is
  // left: a close waits for the entry no longer than for the posted form, and the control's
  // events, which may enter this session's entries on the media task, find it free.
  CVideo *pData = m_pData;
  const uint32_t uiOption = pDataControl->m_uiOption;
  const uint32_t uiModule = pDataControl->m_uiModule;
  const bool bSync = pDataControl->m_uiSync != 0;
  CVideo::VideoControlCall stCall{};
  bool bBegun = false;
  int iRet = pSession->WithDataHandle("video control", [&](void *pHandle) {
    if (!bSync) return static_cast<int>(pData->VideoControl(pHandle, uiOption, uiModule, 0));
    const uint32_t uiBegin = pData->BeginVideoControl(pHandle, uiOption, uiModule, &stCall);
    bBegun = uiBegin == 0;
    return static_cast<int>(uiBegin);
  });
  if (bBegun) iRet = static_cast<int>(CVideo::FinishVideoControl(stCall));
  if (iRet != 0) MEDIA_LOG_ERR("VideoControl failed");
  return iRet;
}

int CMediaService::DataOperate(CGetDataOperation *pDataOperate) const {
  MEDIA_FUNC_TRACE();
  if (pDataOperate == nullptr) return -1;
  if (pDataOperate->m_uiSsd == 0) {
    MEDIA_LOG_ERR("The Ssn id is not correct");
    pDataOperate->m_uiErrCode = 7;
    return -1;
  }
  MEDIA_LOG_INFO("MediaDataOperate, ssn operation");
  const MediaSessionRef pSession = GetSessionById(pDataOperate->m_uiSsd);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("The Ssn is not found");
    pDataOperate->m_uiErrCode = 6;
    return -1;
  }
  if (pDataOperate->m_uiSwitch == 1) {
    CMediaVideoParams *pParams = pSession->GetDataParamsPtr();
    if (pParams == nullptr) {
      MEDIA_LOG_ERR("pDataParams is null!");
      return -1;
    }
    if (pParams->m_stRemoteRender.m_pRender != nullptr) {
      MEDIA_LOG_INFO("reset data remote render from %p to NULL",
                     pParams->m_stRemoteRender.m_pRender);
      pParams->m_stRemoteRender.m_pRender = nullptr;
    }
  }
  return 0;
}

int CMediaService::GetSessVideoStatistic(uint32_t bIsData, CSessVideoStatistic *pStatistic) const {
  if (pStatistic == nullptr) return -1;
  if (pStatistic->m_uiSsD == 0) {
    MEDIA_LOG_ERR("GetVideoStatistic fail, m_uiSsD is invalid!");
    return -1;
  }
  const MediaSessionRef pSession = GetSessionById(pStatistic->m_uiSsD);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("pSsn is NULL!");
    return -1;
  }
  const CMediaVideoParams *pParams =
      bIsData == 1 ? pSession->GetDataParamsPtr() : pSession->GetVideoParamsPtr();
  if (pParams == nullptr) {
    MEDIA_LOG_DEBUG("GetStatisticInfo, get none params! bIsData = [%u]", bIsData);
    return 0;
  }
  // The media information report rewrites these figures and texts on the channel's threads.
  MediaLocker lock(pSession->ParamsMutex());
  const CMediaVideoRTInfo &rt = pParams->m_stRTInfo;
  CSessVideoStatistic &s = *pStatistic;
  s.m_strEncName = pParams->m_stEncoder.m_strCodecName;
  s.m_strDecName = pParams->m_stDecoder.m_strCodecName;
  s.m_strRtText1 = rt.m_strEncResolution;
  s.m_strRtText3 = rt.m_strDecResolution;
  s.m_auiRtValue[0] = rt.m_uiEncFrameRate;  // value 3
  s.m_auiRtValue[1] = rt.m_uiDecValue1;     // value 11
  s.m_auiRtValue[2] = rt.m_uiEncBitRate;    // value 5
  s.m_auiRtValue[3] = rt.m_uiDecBitRate;    // value 13
  s.m_strRtText2 = rt.m_strEncProfile;
  s.m_strRtText4 = rt.m_strDecProfile;
  s.m_auiRtExtra[0] = rt.m_uiNetValue4;  // value 6
  s.m_auiRtExtra[1] = rt.m_uiNetValue5;  // value 7
  s.m_auiRtExtra[2] = rt.m_uiNetValue6;  // value 8
  s.m_ulStatWord = rt.m_aulCounter[0];
  s.m_auiNetValue[0] = rt.m_uiNetValue1;  // value 15
  s.m_auiNetValue[1] = rt.m_uiNetValue2;  // value 16
  s.m_auiNetValue[2] = rt.m_uiNetValue3;  // value 17
  s.m_aulCounter[0] = rt.m_aulCounter[1];
  s.m_aulCounter[1] = rt.m_aulCounter[2];
  s.m_bSrtp = pParams->m_stTrans.m_bSrtp;
  s.m_strRemoteAddr = pParams->m_stTrans.m_stRemote.m_strAddr;
  return 0;
}

int CMediaService::SetMainVideoLinkedInfo(uint32_t uiSessionId, void *pvInfo, uint32_t uiLength) {
  MEDIA_FUNC_TRACE();
  const MediaSessionRef pSession =
      m_pSessionManager != nullptr ? m_pSessionManager->GetSessionById(uiSessionId) : nullptr;
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("pSession is null!");
    return 1;
  }
  void *pHandle = pSession->GetVideoHandle();
  if (pHandle == nullptr) {
    MEDIA_LOG_ERR("handle is null!");
    return 1;
  }
  if (m_pVideo == nullptr) return 0;
  return static_cast<int>(m_pVideo->SetLinkedInfo(pHandle, pvInfo, uiLength));
}

int CMediaService::ResetOutputDevice(uint32_t) const {
  return 0;
}

int CMediaService::GetVideoIndex(uint32_t uiSessionId, uint32_t *puiIndex) {
  MEDIA_FUNC_TRACE();
  CMediaVideoParams *pParams = nullptr;
  if (uiSessionId != 0) {
    const MediaSessionRef pSession = GetSessionById(uiSessionId);
    if (pSession != nullptr) {
      MEDIA_LOG_INFO("get video index from session");
      pParams = pSession->GetVideoParamsPtr();
    }
  } else {
    MEDIA_LOG_INFO("get video index from service");
    pParams = GetVideoParamsPtr();
  }
  if (pParams == nullptr || puiIndex == nullptr) {
    MEDIA_LOG_ERR("pVideoParams is null");
    return -1;
  }
  const uint32_t uiIndex = static_cast<uint32_t>(pParams->m_stDevice.m_ulDeviceId & 0xFFFFFFFFu);
  MEDIA_LOG_INFO("get device index id:%u", uiIndex);
  *puiIndex = uiIndex;
  return 0;
}

int CMediaService::SetEncoderMaxCap(uint32_t uiSessionId,
                                    const tagMEDIA_S_ENCODER_MAX_CAP *pstCap) const {
  MEDIA_FUNC_TRACE();
  const MediaSessionRef pSession = GetSessionById(uiSessionId);
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("ssD invalid!");
    return -1;
  }
  const int iRet = pSession->SetEncoderMaxCap(pstCap);
  if (iRet != 0) MEDIA_LOG_ERR("SetEncoderMaxCap failed!");
  return iRet;
}

int CMediaService::SetNeedRemainFrame(uint32_t uiSessionId, uint32_t uiFirst,
                                      uint32_t uiSecond) const {
  MEDIA_FUNC_TRACE();
  const MediaSessionRef pSession =
      m_pSessionManager != nullptr ? m_pSessionManager->GetSessionById(uiSessionId) : nullptr;
  if (pSession == nullptr) {
    MEDIA_LOG_ERR("pSession is null!");
    return -1;
  }
  void *pHandle = pSession->GetVideoHandle();
  if (pHandle == nullptr) {
    MEDIA_LOG_ERR("handle is null!");
    return -1;
  }
  if (m_pVideo == nullptr) return -1;
  return static_cast<int>(m_pVideo->SetNeedRemainFrame(pHandle, uiFirst, uiSecond));
}

int CMediaService::GetIsSupportH264Hw(int *piSupport) const {
  MEDIA_FUNC_TRACE();
  if (m_pVideo == nullptr || piSupport == nullptr) return -1;
  return static_cast<int>(m_pVideo->GetIsSupportH264HW(piSupport));
}

int CMediaService::MediaGetVxevPolicy() const {
  if (m_pVideo == nullptr) return -1;
  return static_cast<int>(m_pVideo->VideoGetVxevPolicy());
}

int CMediaService::MediaSetWindowsDesktopCapturePort(uint32_t uiPort) const {
  if (m_pVideo == nullptr) return -1;
  return static_cast<int>(m_pVideo->VideoSetWindowsDesktopCapturePort(uiPort));
}

int CMediaService::SetVelConfState(uint32_t uiState) {
  if (m_pData == nullptr) {
    MEDIA_LOG_ERR("pVideo(%p) is null.", static_cast<void *>(m_pData));
    return -1;
  }
  return static_cast<int>(m_pData->SetVelConfState(uiState));
}

int CMediaService::MediaGetEncoderCap(int &riCapability) const {
  if (m_pVideo == nullptr) return -1;
  return static_cast<int>(m_pVideo->VideoGetEncoderCap(riCapability));
}

int CMediaService::SetDesktopCaptureMouseShape(uint32_t uiShape) const {
  MEDIA_FUNC_TRACE();
  if (m_pVideo == nullptr) return -1;
  return static_cast<int>(m_pVideo->SetDesktopCaptureMouseShape(uiShape));
}
