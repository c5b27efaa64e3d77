// A session's second-video (screen) channel: open, start, update, stop and close, the restart
// on a key-parameter change, the remote-address update and the run-time information report.
#include <cstring>
#include <memory>
#include <new>

#include "media/media_service.h"
#include "media/media_session.h"
#include "platform/plax_securec.h"

namespace {

const char *const g_videoProtocolName[] = {"VIDEO_PROTOCOL_H264", "VIDEO_PROTOCOL_MOUSE",
                                           "VIDEO_PROTOCOL_H264_HW", "VIDEO_PROTOCOL_BUTT"};

const char *ProtocolName(uint32_t enProtocol) {
  return enProtocol < 4 ? g_videoProtocolName[enProtocol] : "";
}

bool UsableAddr(const CMediaTransAddr &rAddr) {
  return !rAddr.m_strAddr.empty() && rAddr.m_strAddr != "0.0.0.0" && rAddr.m_usRtpPort != 0;
}

// The configuration's option bits of the second-video channel's rate adaptation (the ARS block
// of the second-video configuration): word index and option bit.
struct ArsBit {
  uint32_t uiWord;
  uint32_t uiBit;
};
constexpr ArsBit kArsBits[] = {{0, 0x20}, {5, 0x200}, {4, 0x400}, {3, 0x800}, {6, 0x40000}};

void SetOption(uint32_t &ruiOption, uint32_t uiBit, bool bOn) {
  ruiOption = bOn ? (ruiOption | uiBit) : (ruiOption & ~uiBit);
}

// The 208-byte media information report of the second-video channel: byte offsets of the
// texts and values the session keeps (host byte order).
constexpr size_t kInfoLen = 208;
struct InfoText {
  size_t uOff;
  size_t uLen;
};
constexpr InfoText kEncResolution = {0, 32};
constexpr InfoText kEncProfile = {32, 4};
constexpr InfoText kDecResolution = {74, 32};
constexpr InfoText kDecProfile = {106, 4};
// Values 1 to 17 of the run-time information, in their declaration order.
constexpr size_t kValueOffsets[17] = {36,  40,  44,  60,  48,  52,  56,  64, 112,
                                      116, 120, 140, 124, 128, 132, 136, 144};
constexpr size_t kDecPayloadTypeOff = 68;
constexpr size_t kDecProfileOff = 72;
constexpr size_t kDecProtocolOff = 148;
constexpr size_t kDecWidthOff = 152;
constexpr size_t kDecHeightOff = 156;
constexpr size_t kDecFrameRateOff = 160;

template <class T>
T InfoAt(const uint8_t (&aucInfo)[kInfoLen], size_t uOff) {
  T v{};
  static_assert(sizeof(T) <= kInfoLen, "field wider than the report");
  if (uOff <= kInfoLen - sizeof(T)) memcpy(&v, aucInfo + uOff, sizeof(T));
  return v;
}

std::string InfoString(const uint8_t (&aucInfo)[kInfoLen], InfoText stText) {
  const char *pc = reinterpret_cast<const char *>(aucInfo + stText.uOff);
  return std::string(pc, strnlen(pc, stText.uLen));
}

}  // namespace

// ---- Entries ------------------------------------------------------------------------------------

namespace {

bool OnMediaTask() {
  const CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  return pMsg != nullptr && pMsg->IsTaskThread();
}

constexpr uint32_t kCloseOutWaitStepMs = 5;

}  // namespace

int CMediaSession::WaitOutClose(ChannelLock &rLock) {
  // Beyond the close's own bound: the close itself always ends.
  const uint32_t uiMaxMs = CVideo::GetCloseWaitMaxMs() + kVideoCloseWaitMaxMs;
  for (uint32_t uiWaited = 0; m_bDataClosing; uiWaited += kCloseOutWaitStepMs) {
    if (OnMediaTask() || uiWaited >= uiMaxMs) return -1;
    rLock.Unlock();
    PLAX_SleepMs(kCloseOutWaitStepMs);
    rLock.Lock();
  }
  return 0;
}

CMediaSession::ChannelEntry::ChannelEntry(CMediaSession &rSession, bool bWaitOutClose)
    : m_rSession(rSession),
      m_lock(rSession.m_channelMutex.Get()),
      m_bStale(rSession.m_ulGeneration != CVideo::InstanceGeneration()),
      m_bRefused(!m_bStale &&
                 (bWaitOutClose ? rSession.WaitOutClose(m_lock) != 0 : rSession.m_bDataClosing)) {
  // Read only now: the wait may have let the lock go, and the entry that held it then is gone.
  m_pOuter = m_rSession.m_pChannelLock;
  m_rSession.m_pChannelLock = &m_lock;
  if (m_bStale) {
    MEDIA_LOG_WARN("session %u belongs to a service that was shut down: entry not run",
                   m_rSession.m_uiSessionId);
  } else if (m_bRefused) {
    MEDIA_LOG_WARN("a close of the data channel is under way: entry not run");
  }
}

CMediaSession::ChannelEntry::~ChannelEntry() {
  m_rSession.m_pChannelLock = m_pOuter;
}

int CMediaSession::OpenChannel(const tagMEDIA_CHAN_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    MEDIA_LOG_ERR("pstChanParams is null");
    return -1;
  }
  const ChannelEntry entry(*this);
  if (entry.Refused()) return -1;
  if (pstParams->enMediaType != MEDIA_CHANNEL_SECOND_VIDEO) {
    MEDIA_LOG_ERR("enMediaType not support, enMediaType : %d",
                  static_cast<int>(pstParams->enMediaType));
    return 0;
  }
  return OpenSeconodVideoChannel(pstParams);
}

int CMediaSession::UpdateChannel(const tagMEDIA_CHAN_PARAMS *pstParams) {
  if (pstParams == nullptr) {
    MEDIA_LOG_ERR("pstChanParams is null");
    return -1;
  }
  const ChannelEntry entry(*this);
  if (entry.Refused()) return -1;
  if (pstParams->enMediaType != MEDIA_CHANNEL_SECOND_VIDEO) {
    MEDIA_LOG_ERR("enMediaType not support, enMediaType : %d",
                  static_cast<int>(pstParams->enMediaType));
    return 0;
  }
  return UpdateSecondVideoChannel(pstParams);
}

int CMediaSession::StartChannel(_MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir) {
  const ChannelEntry entry(*this);
  if (entry.Refused()) return -1;
  if (enType != MEDIA_CHANNEL_SECOND_VIDEO && enType != MEDIA_CHANNEL_SECOND_VIDEO_ALT) {
    MEDIA_LOG_ERR("enMediaType not support, enMediaType : %d", static_cast<int>(enType));
    return 0;
  }
  return StartSecondVideoChannel(enDir);
}

// A close that finds another one waiting for the media task (from an event callback on the
// task, say) has nothing left to do: the channel is being closed. Should that close be a
// restart's, the restart then leaves the channel closed, so that the 0 answered here holds. The
// channels of a session whose service was shut down were closed by that shut-down.
int CMediaSession::CloseChannel(_MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir) {
  const ChannelEntry entry(*this);
  if (entry.MetClose()) m_bCloseAsked = true;
  if (entry.Refused()) return 0;
  if (enType != MEDIA_CHANNEL_SECOND_VIDEO && enType != MEDIA_CHANNEL_SECOND_VIDEO_ALT) {
    MEDIA_LOG_ERR("enMediaType not support, enMediaType : %d", static_cast<int>(enType));
    return 0;
  }
  return CloseSeconodVideoChannel(enDir);
}

int CMediaSession::StopChannel(_MEDIA_CHANNEL_TYPE_E enType, _MEDIA_DIRECTION_E enDir, uint32_t) {
  const ChannelEntry entry(*this);
  if (entry.Refused()) return -1;
  if (enType != MEDIA_CHANNEL_SECOND_VIDEO) {
    MEDIA_LOG_ERR("enMediaType not support, enMediaType : %d", static_cast<int>(enType));
    return 0;
  }
  return StopSecondVideoChannel(enDir);
}

// ---- Second-video operations --------------------------------------------------------------------

int CMediaSession::OpenSeconodVideoChannel(const tagMEDIA_CHAN_PARAMS *p) {
  MEDIA_FUNC_TRACE();
  const tagMEDIA_VIDEO_CHAN_PARAMS &v = p->stVideoParam;
  MEDIA_LOG_INFO(
      "OpenSecondVideo, bandwidth:%u, linebw:%u, protocolType:%d[%s], StreamSrcType:%d, pt:%u, "
      "profile:%u, level:%u nRfcNum:%u, bTmmbrEnabled:%u, uiMaxDataRate:%u, uiMinDataRate:%u, "
      "bSvc:%u",
      p->uiBandwidth, v.uiLineBandwidth, static_cast<int>(v.enProtocolType),
      ProtocolName(v.enProtocolType), static_cast<int>(v.enStreamSrcType), v.uiPayloadType,
      static_cast<unsigned>(v.ucProfile), static_cast<unsigned>(v.usLevel), v.nRfcNum,
      v.bTmmbrEnabled, v.uiMaxDataRate, v.uiMinDataRate, v.bSvc);
  if (p->enMediaDir == MEDIA_DIRECTION_SEND) {
    MEDIA_LOG_INFO("OpenSecondVideo encode, width:%u, height:%u, rate:%u", v.uiWidth, v.uiHeight,
                   v.uiFrameRate);
  }
  if (m_pDataParams == nullptr) {
    MEDIA_LOG_ERR("pData:%p, m_pDataParams:%p", static_cast<void *>(m_pData),
                  static_cast<void *>(m_pDataParams));
    return -1;
  }
  SetDataTransOption(static_cast<_MEDIA_DIRECTION_E>(p->enMediaDir));
  if (p->enMediaDir == MEDIA_DIRECTION_SEND) {
    CopyVideoEncoderParams(&v, p->uiBandwidth, p->bIsVirtual, &m_pDataParams->m_stEncoder);
    SetVideoEncryptBandwidth(p, &m_pDataParams->m_stEncoder);
  }
  CopyVideoTransParams(p, m_pDataParams);
  CMediaVideoParams &rParams = *m_pDataParams;
  rParams.m_bTmmbrEnabled = v.bTmmbrEnabled;
  rParams.m_uiTmmbrValue1 = v.uiTmmbrValue1;
  rParams.m_uiTmmbrValue2 = v.uiTmmbrValue2;
  rParams.m_uiSceneWord = v.uiSceneWord;
  rParams.m_uiOpenWord2 = v.uiOpenWord2;
  rParams.m_uiOpenWord3 = v.uiOpenWord3;
  (void)memcpy_s(rParams.m_auiOpenWord4, sizeof(rParams.m_auiOpenWord4), v.auiOpenWord4,
                 sizeof(v.auiOpenWord4));
  rParams.m_uiOpenWord5 = v.uiOpenWord5;
  uint32_t uiSwitch = 0;
  ConvertVideoDirectionToSwitch(v.enStreamSrcType, p->enMediaDir, uiSwitch);
  const int iRet = OpenData(uiSwitch);
  if (iRet != 0) MEDIA_LOG_ERR("OpenData fail");
  rParams.m_uiParamFlags = 0;
  return iRet;
}

int CMediaSession::OpenData(uint32_t uiSwitch) {
  MEDIA_FUNC_TRACE();
  CMediaServiceGlobal *pGlobal = GetMediaServiceGlobal();
  MediaLocker lock(pGlobal->m_mutex);
  if (m_pData == nullptr || m_pDataParams == nullptr) {
    MEDIA_LOG_ERR("pData:%p, m_pDataParams:%p", static_cast<void *>(m_pData),
                  static_cast<void *>(m_pDataParams));
    return -1;
  }
  CMediaVideoParams &rParams = *m_pDataParams;
  CMediaVideoTrans &rTrans = rParams.m_stTrans;
  const auto fnStream = [](uint32_t uiType) {
    return uiType == kMediaStreamSrcVelAux || uiType == kMediaStreamSrcDataAux;
  };
  const bool bOpen =
      fnStream(rParams.m_stEncoder.m_uiStreamSrcType) ||
      fnStream(rParams.m_stDecoder.m_uiStreamSrcType) ||
      (m_uiVideoTransOption != 0 && UsableAddr(rTrans.m_stLocal) && UsableAddr(rTrans.m_stRemote));
  if (!bOpen) return -1;
  rParams.m_pfnEvent = &CMediaService::OnDataCallBack;
  rParams.m_pUserData = this;
  CMediaService *pService = pGlobal->m_pMediaService;
  const CMediaServiceConfig *pConfig = pService != nullptr ? pService->GetConfigPtr() : nullptr;
  if (pConfig != nullptr) {
    const CMediaServiceConfig &c = *pConfig;
    rTrans.m_uiForceIdrInfo = c.m_uiForceIdrInfo;
    MEDIA_LOG_INFO("m_pDataParams m_uiForceIdrInfo: %u", rTrans.m_uiForceIdrInfo);
    if (c.m_uiOption16 != 0) rTrans.m_uiOption |= 0x10000u;
    if (c.m_uiOption17 != 0) rTrans.m_uiOption |= 0x20000u;
    rTrans.m_sQos = static_cast<int16_t>(c.m_uiDataQos & 0xFFFFu);
    rTrans.m_bRmtLyncGate = c.m_bRmtLyncGate;
    rTrans.m_bInsertSkipFrame = c.m_bInsertSkipFrame;
    rTrans.m_bEnableEmptyFrame = c.m_bAuxEmptyFrame;
    rParams.m_stEncoder.m_usHDCodec = static_cast<uint16_t>(c.m_bDataHDEncoder);
    rParams.m_stDecoder.m_usHDCodec = static_cast<uint16_t>(c.m_bDataHDDecoder);
    rParams.m_stEncoder.m_fLossRate = c.m_fDataLossRate;
    rParams.m_stEncoder.m_usKeyInterval = static_cast<uint16_t>(c.m_uiDataKeyInterval);
    const uint32_t *puiArs = c.m_auiDataArs;
    SetOption(rTrans.m_uiOption, kArsBits[0].uiBit, puiArs[kArsBits[0].uiWord] == 1);
    if (puiArs[1] == 1) {
      rTrans.m_uiOption |= 0x100u;
      if (puiArs[2] != 0) rTrans.m_uiTransWord5 = puiArs[2];  // the open record's uiTransWord
    } else {
      rTrans.m_uiOption &= ~0x100u;
    }
    for (size_t i = 1; i < sizeof(kArsBits) / sizeof(kArsBits[0]); ++i) {
      SetOption(rTrans.m_uiOption, kArsBits[i].uiBit, puiArs[kArsBits[i].uiWord] == 1);
    }
    m_pData->SetKeepAliveInterval(c.m_uiAppWord);
  }
  rParams.m_stDevice.m_uiFlag = kMediaDeviceData;
  rParams.m_uiCallId = GetCallId();
  rParams.m_bIsData = 1;
  if (m_enCallProtocol == MEDIA_CALL_PROTOCOL_NO_RTCP_IFRAME) rTrans.m_bEnableRtcpIFrame = 0;
  void *pHandle = GetDataHandle();
  if (pHandle == nullptr) {
    const uint32_t uiRet = m_pData->OpenVideoHandle(&pHandle);
    if (uiRet != 0) {
      MEDIA_LOG_ERR("Open data Handle failed");
      return static_cast<int>(uiRet);
    }
    SetDataHandle(pHandle);
    MEDIA_LOG_INFO("Open data handle:%p", pHandle);
  }
  // The open record is built from a copy taken under the parameters' lock: the media
  // information report may rewrite the decoder part meanwhile.
  std::unique_ptr<CMediaVideoParams> snapshot;
  {
    MediaLocker paramsLock(m_sessionMutex);
    snapshot.reset(new (std::nothrow) CMediaVideoParams(rParams));
  }
  if (!snapshot) {
    MEDIA_LOG_ERR("Open data failed");
    return -1;
  }
  const uint32_t uiOpen = m_pData->Open(&pHandle, snapshot.get(), uiSwitch);
  if (uiOpen != 0) {
    MEDIA_LOG_ERR("Open data failed");
    return static_cast<int>(uiOpen);
  }
  if (rTrans.m_bSrtp != 0) {
    MEDIA_LOG_INFO(" Data m_bSrtp is %u", rTrans.m_bSrtp);
    rTrans.m_bVideoSrtpCryptoEnabled = 1;
    MEDIA_LOG_INFO(" Data m_bSrtp is %u m_bVideoSrtpCryptoEnabled is %u", rTrans.m_bSrtp,
                   rTrans.m_bVideoSrtpCryptoEnabled);
  }
  if (rTrans.m_bSecs != 0) {
    MEDIA_LOG_INFO(" Data m_bSecs is %u", rTrans.m_bSecs);
    (void)SetVideoSecsParams(1);
  }
  if ((uiSwitch & kMediaSwitchEncoder) != 0) {
    MEDIA_LOG_INFO("Data Encoder open !");
    MediaEncoderOpened(rParams) = 1;
    rTrans.m_stSrtpInfo.m_auiWord1[0] = 0;
  }
  if ((uiSwitch & kMediaSwitchDecoder) != 0) {
    MEDIA_LOG_INFO("Data Decoder open !");
    MediaDecoderOpened(rParams) = 1;
    rTrans.m_stSrtpInfo.m_auiWord2[0] = 0;
  }
  MEDIA_LOG_INFO("Open data success");
  return 0;
}

int CMediaSession::StartSecondVideoChannel(_MEDIA_DIRECTION_E enDir) {
  MEDIA_FUNC_TRACE();
  uint32_t uiSwitch = 0;
  ConvertVideoDirectionToSwitch(GetSecondVideoStreamType(enDir), enDir, uiSwitch);
  const int iRet = StartData(uiSwitch);
  if (iRet == 0) {
    SetVideoCoderState(enDir, 1, m_pDataParams);
  } else {
    MEDIA_LOG_ERR("StartData fail");
  }
  return iRet;
}

int CMediaSession::StartData(uint32_t uiSwitch) {
  MEDIA_FUNC_TRACE();
  MediaLocker lock(GetMediaServiceGlobal()->m_mutex);
  void *pHandle = GetDataHandle();
  if (m_pData == nullptr || m_pDataParams == nullptr || pHandle == nullptr) {
    MEDIA_LOG_ERR("params is null, pData(%p), m_pDataParams(%p), m_pDataHandle(%p).",
                  static_cast<void *>(m_pData), static_cast<void *>(m_pDataParams), pHandle);
    return -1;
  }
  if ((uiSwitch & kMediaSwitchEncoder) != 0) {
    (void)m_pData->StgBindSubTunnel(0, 4);
    (void)m_pData->StgBindSubTunnel(1, 7);
  } else {
    (void)m_pData->StgBindSubTunnel(0, 4);
    (void)m_pData->StgBindSubTunnel(1, 1);
    (void)m_pData->StgBindSubTunnel(0, 10);
  }
  const uint32_t uiRet = m_pData->Start(pHandle, uiSwitch);
  if (uiRet == 0) {
    MEDIA_LOG_INFO("Start data success");
  } else {
    MEDIA_LOG_ERR("Start data fail");
  }
  return static_cast<int>(uiRet);
}

int CMediaSession::StopSecondVideoChannel(_MEDIA_DIRECTION_E enDir) {
  MEDIA_FUNC_TRACE();
  uint32_t uiSwitch = 0;
  ConvertVideoDirectionToSwitch(GetSecondVideoStreamType(enDir), enDir, uiSwitch);
  const int iRet = StopData(uiSwitch);
  if (iRet == 0) {
    SetVideoCoderState(enDir, 0, m_pDataParams);
  } else {
    MEDIA_LOG_ERR("StopData fail");
  }
  return iRet;
}

int CMediaSession::StopData(uint32_t uiSwitch) {
  MEDIA_FUNC_TRACE();
  void *pHandle = GetDataHandle();
  if (m_pData == nullptr || pHandle == nullptr) {
    MEDIA_LOG_ERR("params is null, pData(%p), m_pDataHandle(%p).", static_cast<void *>(m_pData),
                  pHandle);
    return -1;
  }
  (void)m_pData->StgBindSubTunnel(1, 0);
  (void)m_pData->StgBindSubTunnel(0, 11);
  const uint32_t uiRet = m_pData->Stop(pHandle, uiSwitch);
  if (uiRet == 0) {
    MEDIA_LOG_INFO("Stop data success");
  } else {
    MEDIA_LOG_ERR("Stop data fail");
  }
  return static_cast<int>(uiRet);
}

int CMediaSession::CloseSeconodVideoChannel(_MEDIA_DIRECTION_E enDir) {
  MEDIA_FUNC_TRACE();
  uint32_t uiSwitch = 0;
  ConvertVideoDirectionToSwitch(GetSecondVideoStreamType(enDir), enDir, uiSwitch);
  const int iRet = CloseData(uiSwitch);
  if (iRet != 0) MEDIA_LOG_ERR("CloseData fail");
  return iRet;
}

int CMediaSession::CloseData(uint32_t uiSwitch) {
  MEDIA_FUNC_TRACE();
  if (m_pData == nullptr || m_pDataParams == nullptr) {
    MEDIA_LOG_ERR("pData:%p, m_pDataParams:%p", static_cast<void *>(m_pData),
                  static_cast<void *>(m_pDataParams));
    return -1;
  }
  CMediaVideoParams &rParams = *m_pDataParams;
  void *pHandle = GetDataHandle();
  // The entry's lock is let go while the close waits for the media task: an event callback on
  // the task that enters this session then finds the close under way instead of waiting for it.
  ChannelLock *const pLock = m_pChannelLock;
  m_bDataClosing = true;
  m_bCloseAsked = false;  // only a close refused during this one's wait counts
  if (pLock != nullptr) pLock->Unlock();
  const uint32_t uiRet = m_pData->Close(&pHandle, uiSwitch);
  if (pLock != nullptr) pLock->Lock();
  m_pChannelLock = pLock;
  m_bDataClosing = false;
  if (uiRet == 0) {
    if ((uiSwitch & kMediaSwitchEncoder) != 0) {
      MEDIA_LOG_INFO("Data Encoder close !");
      MediaEncoderOpened(rParams) = 0;
    }
    if ((uiSwitch & kMediaSwitchDecoder) != 0) {
      MEDIA_LOG_INFO("Data Decoder close !");
      MediaDecoderOpened(rParams) = 0;
    }
    MEDIA_LOG_INFO("Close data success");
  } else {
    MEDIA_LOG_ERR("Close data failed");
  }
  if (MediaEncoderOpened(rParams) == 0 && MediaDecoderOpened(rParams) == 0) {
    MEDIA_LOG_INFO("Try to close data handle:%p", pHandle);
    const uint32_t uiFree = m_pData->CloseVideoHandle(&pHandle);
    if (uiFree != 0) {
      MEDIA_LOG_ERR("Close data handle failed");
      return static_cast<int>(uiFree);
    }
    SetDataHandle(nullptr);
    MEDIA_LOG_INFO("Close data handle success !");
  }
  return static_cast<int>(uiRet);
}

int CMediaSession::UpdateSecondVideoChannel(const tagMEDIA_CHAN_PARAMS *p) {
  MEDIA_FUNC_TRACE();
  const tagMEDIA_VIDEO_CHAN_PARAMS &v = p->stVideoParam;
  MEDIA_LOG_INFO(
      "UpdateSecondVideo, bandwidth:%u, protocolType:%d[%s], pt:%u, profile:%u, level:%u, "
      "bTmmbrEnabled:%u",
      p->uiBandwidth, static_cast<int>(v.enProtocolType), ProtocolName(v.enProtocolType),
      v.uiPayloadType, static_cast<unsigned>(v.ucProfile), static_cast<unsigned>(v.usLevel),
      v.bTmmbrEnabled);
  if (p->enMediaDir == MEDIA_DIRECTION_SEND) {
    MEDIA_LOG_INFO("UpdateSecondVideo encode, width:%u, height:%u, rate:%u", v.uiWidth, v.uiHeight,
                   v.uiFrameRate);
  }
  SetDataTransOption(static_cast<_MEDIA_DIRECTION_E>(p->enMediaDir));
  if (m_pDataParams == nullptr) {
    MEDIA_LOG_ERR("pTempSecondVideoParams is null!");
    return -1;
  }
  std::unique_ptr<CMediaVideoParams> old;
  {
    MediaLocker paramsLock(m_sessionMutex);  // the media information report writes beside it
    old.reset(new (std::nothrow) CMediaVideoParams(*m_pDataParams));
  }
  if (!old) {
    MEDIA_LOG_ERR("pTempSecondVideoParams is null!");
    return -1;
  }
  CMediaVideoParams &rParams = *m_pDataParams;
  if (p->enMediaDir == MEDIA_DIRECTION_SEND) {
    CopyVideoEncoderParams(&v, p->uiBandwidth, p->bIsVirtual, &rParams.m_stEncoder);
    SetVideoEncryptBandwidth(p, &rParams.m_stEncoder);
  }
  CopyVideoTransParams(p, m_pDataParams);
  rParams.m_bTmmbrEnabled = v.bTmmbrEnabled;
  rParams.m_uiTmmbrValue1 = v.uiTmmbrValue1;
  rParams.m_uiTmmbrValue2 = v.uiTmmbrValue2;
  uint32_t uiSwitch = 0;
  ConvertVideoDirectionToSwitch(v.enStreamSrcType, p->enMediaDir, uiSwitch);
  uint32_t uiChange = rParams.m_uiParamFlags;
  if (p->enMediaDir == MEDIA_DIRECTION_SEND || p->enMediaDir == MEDIA_DIRECTION_RECV) {
    if (IsVideoCodecKeyParamsChange(&old->m_stEncoder, &rParams.m_stEncoder) == 1) {
      uiChange |= kMediaChangeKey;
    } else if (IsVideoCodecFrameChange(&old->m_stEncoder, &rParams.m_stEncoder) == 1) {
      uiChange |= kMediaChangeFrame;
    }
  }
  MEDIA_LOG_INFO("Secondvideo param change type : %u, oldpro=%u, newpro=%u", uiChange,
                 old->m_stDecoder.m_uiProtocol, rParams.m_stDecoder.m_uiProtocol);
  old.reset();
  int iRet = 0;
  if ((uiChange & kMediaChangeKey) != 0) {
    iRet = RestartData(uiSwitch);
  } else {
    if ((uiChange & kMediaChangeFrame) != 0 && UpdateVideoCodec(1, uiSwitch) != 0) {
      MEDIA_LOG_ERR("UpdateVideoCodec error !");
      return -1;
    }
    if ((uiChange & kMediaChangeRemoteAddr) != 0) iRet = SetDataRemoteAddr();
  }
  rParams.m_uiParamFlags = 0;
  return iRet;
}

int CMediaSession::RestartData(uint32_t uiSwitch) {
  MEDIA_FUNC_TRACE();
  (void)StopData(uiSwitch);
  (void)CloseData(uiSwitch);
  if (m_bCloseAsked) {
    // A close of the channel came while this one waited, and was answered as done.
    m_bCloseAsked = false;
    MEDIA_LOG_WARN("the channel was closed during its restart: not opened again");
    return -1;
  }
  (void)OpenData(uiSwitch);
  return StartData(uiSwitch);
}

int CMediaSession::SetDataRemoteAddr() {
  MEDIA_FUNC_TRACE();
  void *pHandle = GetDataHandle();
  if (m_pData == nullptr || pHandle == nullptr || m_pDataParams == nullptr) {
    MEDIA_LOG_ERR("params is null,(%p, %p, %p)", static_cast<void *>(m_pData), pHandle,
                  static_cast<void *>(m_pDataParams));
    return -1;
  }
  CIpAddr stAddr;
  stAddr.m_strIpAddr = m_pDataParams->m_stTrans.m_stRemote.m_strAddr;
  stAddr.m_usPort = m_pDataParams->m_stTrans.m_stRemote.m_usRtpPort;
  const uint32_t uiRet = m_pData->SetRemoteIpAddr(pHandle, stAddr);
  if (uiRet != 0) {
    MEDIA_LOG_ERR("SetDataRemoteAddr(%s, %d) fail", stAddr.m_strIpAddr.c_str(),
                  static_cast<int>(stAddr.m_usPort));
  }
  return static_cast<int>(uiRet);
}

int CMediaSession::SetVideoSecsParams(uint32_t bSlide) {
  CVideo *pVideo = bSlide == 0 ? m_pVideo : m_pData;
  void *pHandle = bSlide == 0 ? GetVideoHandle() : GetDataHandle();
  CMediaVideoParams *pParams = bSlide == 0 ? m_pVideoParams : m_pDataParams;
  const uint32_t uiOption = bSlide == 0 ? m_uiVideoTransOption : m_uiDataTransOption;
  MEDIA_LOG_INFO("SetVideoSecsParams bSilde %u uiTransOption is %u", bSlide, uiOption);
  if (pVideo == nullptr || pHandle == nullptr || pParams == nullptr) {
    MEDIA_LOG_ERR("pVideo(%p) or pVideoHandle(%p) or pVideoParams(%p) is NULL",
                  static_cast<void *>(pVideo), pHandle, static_cast<void *>(pParams));
    return 0;
  }
  if (uiOption == 1) {
    tagMMVSECSPARAMS stSecs;
    (void)memset_s(&stSecs, sizeof(stSecs), 0, sizeof(stSecs));
    stSecs.auiWord[0] = pParams->m_stTrans.m_stSecsInfo.m_aucByte[0];  // the send byte
    (void)pVideo->SetSecsSend(pHandle, &stSecs);
  }
  return 1;
}

void CMediaSession::SessionSaveSecondVideoRTParam(const void *pvParam) {
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("pvParam is NULL");
    return;
  }
  if (m_pDataParams == nullptr) return;
  uint8_t aucInfo[kInfoLen];
  (void)memcpy_s(aucInfo, sizeof(aucInfo), pvParam, sizeof(aucInfo));
  // The statistics query and the channel's open and update read what is written here.
  MediaLocker lock(m_sessionMutex);
  CMediaVideoRTInfo &rt = m_pDataParams->m_stRTInfo;
  rt.m_strEncResolution = InfoString(aucInfo, kEncResolution);
  rt.m_strEncProfile = InfoString(aucInfo, kEncProfile);
  rt.m_strDecResolution = InfoString(aucInfo, kDecResolution);
  rt.m_strDecProfile = InfoString(aucInfo, kDecProfile);
  uint32_t *apuiValue[17] = {&rt.m_uiEncWidth,      &rt.m_uiEncHeight,  &rt.m_uiEncFrameRate,
                             &rt.m_uiEncReportWord, &rt.m_uiEncBitRate, &rt.m_uiNetValue4,
                             &rt.m_uiNetValue5,     &rt.m_uiNetValue6,  &rt.m_uiDecValue2,
                             &rt.m_uiDecValue3,     &rt.m_uiDecValue1,  &rt.m_uiDecReportWord,
                             &rt.m_uiDecBitRate,    &rt.m_uiDecValue4,  &rt.m_uiNetValue1,
                             &rt.m_uiNetValue2,     &rt.m_uiNetValue3};
  for (size_t i = 0; i < 17; ++i)
    *apuiValue[i] = InfoAt<uint32_t>(aucInfo, kValueOffsets[i]);
  CMediaVideoCodec &rDec = m_pDataParams->m_stDecoder;
  const uint32_t uiPt = InfoAt<uint32_t>(aucInfo, kDecPayloadTypeOff);
  if (uiPt != 0 && uiPt != rDec.m_uiPayloadType) {
    const uint32_t uiProfile = InfoAt<uint16_t>(aucInfo, kDecProfileOff);
    const uint32_t uiProtocol = InfoAt<uint16_t>(aucInfo, kDecProtocolOff);
    const uint32_t uiWidth = InfoAt<uint32_t>(aucInfo, kDecWidthOff);
    const uint32_t uiHeight = InfoAt<uint32_t>(aucInfo, kDecHeightOff);
    const uint32_t uiRate = InfoAt<uint32_t>(aucInfo, kDecFrameRateOff);
    MEDIA_LOG_INFO(
        "sessid[%u]: aux decoder profile[%u]->[%u] framesize->[%u] X [%u] framerate [%u]->[%u] "
        "decpt is [%u]->[%u] decprotocol is [%d]->[%d]!",
        m_uiSessionId, static_cast<unsigned>(rDec.m_usProfile), uiProfile, uiWidth, uiHeight,
        rDec.m_uiFrameRate, uiRate, rDec.m_uiPayloadType, uiPt, static_cast<int>(rDec.m_uiProtocol),
        static_cast<int>(uiProtocol));
    rDec.m_uiPayloadType = uiPt;
    rDec.m_usProfile = static_cast<uint16_t>(uiProfile);
    rDec.m_uiProtocol = uiProtocol;
    rDec.m_uiWidth = uiWidth;
    rDec.m_uiHeight = uiHeight;
    rDec.m_uiFrameRate = uiRate;
  }
}
