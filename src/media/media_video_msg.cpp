// The media task's handler of the video module (deferred commands, the synchronous video
// control and re-posted engine notifications) and the RTP keep-alive thread on a channel's
// pre-open sockets.
#include <cstring>

#include "media/media_service.h"
#include "media/media_video.h"
#include "platform/plax_securec.h"

void CVideo::ProcessPLAXMsg(tagMSG_S_Block *pstBlock) {
  if (pstBlock == nullptr) {
    MEDIA_LOG_ERR("ProcessPLAXMsg input para error!");
    return;
  }
  tag_MEDIA_MSG stHead;
  const uint8_t *pucBody = nullptr;
  if (MediaMsgReadHead(pstBlock, &stHead, &pucBody) != 0) {
    MEDIA_LOG_ERR("ProcessPLAXMsg input para error!");
    return;
  }
  switch (stHead.ulMsgID) {
    case MEDIA_MSG_VIDEO_DO_VXE_NTF: {
      MEDIA_LOG_DEBUG("VIDEO MSG: MEDIA_MSG_VIDEO_DO_VXE_NTF enter");
      const uint32_t uiRet = MMVDoVxeNotify(const_cast<uint8_t *>(pucBody));
      if (uiRet != 0) MEDIA_LOG_ERR("MMVDoVxeNotify Error, mmvRet: %u", uiRet);
      MEDIA_LOG_DEBUG("VIDEO MSG: MEDIA_MSG_VIDEO_DO_VXE_NTF leave");
      break;
    }
    case MEDIA_MSG_VIDEO_CONTROL: {
      void *pHandle = nullptr;
      if (stHead.ulBodyLen >= sizeof(pHandle)) {
        (void)memcpy_s(&pHandle, sizeof(pHandle), pucBody, sizeof(pHandle));
      }
      const uint32_t uiRet = MMVVideoControl(pHandle, stHead.ulParam2);
      if (uiRet != 0) MEDIA_LOG_ERR("%s return failed.[%u].", "MMVVideoControl", uiRet);
      CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
      if (pMsg != nullptr) {
        pMsg->MediaMsgSendResp(pstBlock, 0, uiRet, 0, 0, 0, nullptr, 0, kMediaReplyType);
      }
      break;
    }
    case MEDIA_MSG_VIDEO_ASYN_CALL:
      (void)CMediaMsg::RunAsynCall(pstBlock);  // logs a null or unknown handler itself
      break;
    default:
      MEDIA_LOG_ERR("Error App Msg ID=0x%x", stHead.ulMsgID);
      break;
  }
}

void CVideo::vidStartRTPKeepAliveThread() {
  MediaLocker lock(m_keepAliveMutex);
  if (m_bKeepAliveThread.load() || m_uiKeepAliveInterval.load() == 0 ||
      m_pPreOpenHandle.load() == nullptr) {
    return;
  }
  m_bKeepAliveStop.store(0);
  MEDIA_LOG_DEBUG("keepalive timer=%u", m_uiKeepAliveInterval.load());
  if (PLAX_PthreadCreate(&m_hKeepAliveThread, nullptr, vidEmptySendThreadProcess, this) == 0) {
    m_bKeepAliveThread.store(true);
  } else {
    m_bKeepAliveStop.store(1);
  }
}

void CVideo::vidStopRTPKeepAliveThread() {
  MediaLocker lock(m_keepAliveMutex);
  m_bKeepAliveStop.store(1);
  if (!m_bKeepAliveThread.load()) return;
  (void)PLAX_PthreadJoin(m_hKeepAliveThread, nullptr);
  m_bKeepAliveThread.store(false);
}

void *CVideo::vidEmptySendThreadProcess(void *pvParam) {
  if (pvParam == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pvParam");
    return nullptr;
  }
  CVideo *pSelf = static_cast<CVideo *>(pvParam);
  const uint32_t uiPeriod = pSelf->m_uiKeepAliveInterval.load() * 1000u / kVideoKeepAliveTickMs;
  uint32_t uiTick = 0;
  bool bWarmUp = true;
  while (pSelf->m_bKeepAliveStop.load() == 0) {
    if (bWarmUp && uiTick <= kVideoKeepAliveWarmupTicks) {
      if (uiTick % kVideoKeepAliveWarmupStep == 0)
        MMVSendEmptyPacket(pSelf->m_pPreOpenHandle.load());
      if (uiTick == kVideoKeepAliveWarmupTicks) {
        bWarmUp = false;
        uiTick = 0;
      }
    } else {
      const bool bDue = uiPeriod == 0 ? uiTick == 0 : uiTick % uiPeriod == 0;
      if (bDue) MMVSendEmptyPacket(pSelf->m_pPreOpenHandle.load());
      if (uiTick == 0xFFFFFFFFu) uiTick = 0;
    }
    ++uiTick;
    PLAX_SleepMs(kVideoKeepAliveTickMs);
  }
  return nullptr;
}

uint32_t CVideo::PostClose(void *pPreOpenHandle) {
  vidStopRTPKeepAliveThread();
  const uint32_t uiRet = MMVPostClose(pPreOpenHandle);
  m_pPreOpenHandle.store(nullptr);
  return uiRet;
}
