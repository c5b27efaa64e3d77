// The session object and the session manager.
#include "media/media_session.h"

#include <new>
#include <utility>
#include <vector>

// ---- CMediaSession ----------------------------------------------------------------------------

CMediaSession::CMediaSession(CVideo *pVideo, CVideo *pData)
    : m_pVideo(pVideo),
      m_pData(pData),
      m_pVideoParams(new (std::nothrow) CMediaVideoParams()),
      m_pDataParams(new (std::nothrow) CMediaVideoParams()),
      m_ulGeneration(CVideo::InstanceGeneration()) {
  if (m_pVideoParams == nullptr || m_pDataParams == nullptr) {
    MEDIA_LOG_ERR("session parameter sets not allocated (%p, %p)",
                  static_cast<void *>(m_pVideoParams), static_cast<void *>(m_pDataParams));
  }
  if (m_pVideo != nullptr) (void)m_pVideo->StgInitSubTunnel();
}

namespace {

// Closes a channel the session still holds: its parts, then its instance. A session deleted
// while its channel streams must not leave the module running on a handle nobody owns. The
// close is queued, not waited for: the deleting thread may hold the service mutex, which the
// events of the close take on the media task.
void CloseHeldChannel(CVideo *pAdapter, void **ppHandle, uint64_t ulGeneration,
                      const char *pcWhich) {
  if (*ppHandle == nullptr) return;
  if (pAdapter == nullptr) {
    MEDIA_LOG_ERR("%s handle %p held without an adapter; not closed", pcWhich, *ppHandle);
    *ppHandle = nullptr;
    return;
  }
  MEDIA_LOG_INFO("session deleted with its %s channel %p open: closing it", pcWhich, *ppHandle);
  const uint32_t uiClose = pAdapter->CloseAndRelease(ppHandle, kMediaSwitchAll, ulGeneration);
  if (uiClose != 0) MEDIA_LOG_ERR("close of %s channel failed: %u", pcWhich, uiClose);
  *ppHandle = nullptr;  // what could not be freed is the module's from here on
}

}  // namespace

CMediaSession::~CMediaSession() {
  CloseHeldChannel(m_pData, &m_pDataHandle, m_ulGeneration, "data");
  CloseHeldChannel(m_pVideo, &m_pVideoHandle, m_ulGeneration, "video");
  if (m_pVideoParams != nullptr && m_pVideoParams->m_pSocket != nullptr && m_pVideo != nullptr) {
    (void)m_pVideo->PostClose(m_pVideoParams->m_pSocket);
    m_pVideoParams->m_pSocket = nullptr;
  }
  if (m_enCallProtocol != MEDIA_CALL_PROTOCOL_PROJECTION && m_pVideo != nullptr) {
    (void)m_pVideo->StgUninitSubTunnel();
  }
  delete m_pVideoParams;
  m_pVideoParams = nullptr;
  if (m_pDataParams != nullptr && m_pDataParams->m_pSocket != nullptr && m_pData != nullptr) {
    (void)m_pData->PostClose(m_pDataParams->m_pSocket);
    m_pDataParams->m_pSocket = nullptr;
  }
  delete m_pDataParams;
  m_pDataParams = nullptr;
  m_pfnCallBack = nullptr;
  m_pCallBackUser = nullptr;
}

namespace {

int ReplaceParams(CMediaVideoParams **ppCurrent, const CMediaVideoParams *pParams) {
  if (pParams == nullptr) {
    MEDIA_LOG_ERR("pVideoParams NULL !");
    return -1;
  }
  CMediaVideoParams *pCopy = new (std::nothrow) CMediaVideoParams(*pParams);
  if (pCopy == nullptr) {
    MEDIA_LOG_ERR("parameter set copy not allocated");
    return -1;  // the current set stays
  }
  delete *ppCurrent;
  *ppCurrent = pCopy;
  return 0;
}

}  // namespace

int CMediaSession::SetVideoParams(const CMediaVideoParams *pParams) {
  return ReplaceParams(&m_pVideoParams, pParams);
}

int CMediaSession::SetDataParams(const CMediaVideoParams *pParams) {
  return ReplaceParams(&m_pDataParams, pParams);
}

uint32_t CMediaSession::GetVideoRunState() {
  MediaLocker lock(m_sessionMutex);
  return m_uiVideoRunState;
}

uint32_t CMediaSession::GetDataStartSwitch(uint32_t uiTransOption) {
  uint32_t uiSwitch = 0;
  if ((uiTransOption & 0x2u) != 0) uiSwitch |= kMediaSwitchRemoteRender;
  if ((uiTransOption & 0x1u) != 0) uiSwitch |= kMediaSwitchCapture | kMediaSwitchEncoder;
  uiSwitch |= kMediaSwitchDecoder;
  uiSwitch &= m_uiDataComOption;
  MEDIA_LOG_INFO("start switch:%x", uiSwitch);
  return uiSwitch;
}

// ---- CMediaSessionManager ---------------------------------------------------------------------

CMediaSessionManager::~CMediaSessionManager() {
  (void)DeleteAll();
}

uint32_t CMediaSessionManager::CreatSession(CMediaSession **ppSession, MediaSessionRef *pRef) {
  if (ppSession == nullptr) {
    MEDIA_LOG_ERR("ppSession is null!");
    return 0;
  }
  CMediaSession *pNew = nullptr;
  if (*ppSession == nullptr) {
    pNew = new (std::nothrow) CMediaSession(m_pVideo, m_pData);
    if (pNew == nullptr || pNew->GetVideoParamsPtr() == nullptr ||
        pNew->GetDataParamsPtr() == nullptr) {
      MEDIA_LOG_ERR("session not allocated");
      delete pNew;
      return 0;
    }
  }
  CMediaSession *pSession = pNew != nullptr ? pNew : *ppSession;
  MediaSessionRef session;
  uint32_t uiId = 0;
  {
    MediaLocker lock(m_mutex);
    // An id still in use is skipped rather than registered twice (the older session keeps it);
    // with every id taken, nothing is registered.
    for (size_t uiTries = 0; uiTries <= m_mapSession.size(); ++uiTries) {
      ++m_uiSessionId;
      if (m_uiSessionId > kMediaSessionIdMax) m_uiSessionId = 1;
      if (m_mapSession.count(m_uiSessionId) == 0) {
        uiId = m_uiSessionId;
        break;
      }
    }
    if (uiId != 0) {
      session.reset(pSession);
      m_mapSession.emplace(uiId, session);
      pSession->SetSessionId(uiId);
    }
  }
  if (uiId == 0) {
    MEDIA_LOG_ERR("no free session id");
    delete pNew;
    return 0;
  }
  *ppSession = pSession;
  if (pRef != nullptr) *pRef = std::move(session);
  return uiId;
}

void CMediaSessionManager::DeleteSession(uint32_t uiSsd) {
  if (uiSsd == 0) {
    MEDIA_LOG_ERR("ssd is invalid!");
    return;
  }
  MediaSessionRef session;
  {
    MediaLocker lock(m_mutex);
    auto it = m_mapSession.find(uiSsd);
    if (it == m_mapSession.end()) {
      MEDIA_LOG_ERR("ssd[%u] is not in map do not need delete!", uiSsd);
      return;
    }
    session = std::move(it->second);
    m_mapSession.erase(it);
  }
  // Let go outside the lock: the destruction closes the session's channels, and the media
  // task's notification handlers look sessions up here.
  session.reset();
}

size_t CMediaSessionManager::DeleteAll() {
  std::map<uint32_t, MediaSessionRef> mapLeft;
  {
    MediaLocker lock(m_mutex);
    mapLeft.swap(m_mapSession);
  }
  const size_t uiCount = mapLeft.size();
  mapLeft.clear();  // outside the lock, as DeleteSession
  return uiCount;
}

MediaSessionRef CMediaSessionManager::GetSessionById(uint32_t uiSsd) {
  if (uiSsd == 0) {
    MEDIA_LOG_ERR("ssd is invalid!");
    return nullptr;
  }
  MediaLocker lock(m_mutex);
  auto it = m_mapSession.find(uiSsd);
  if (it == m_mapSession.end() || it->second == nullptr) {
    MEDIA_LOG_ERR("session is null!");
    return nullptr;
  }
  return it->second;
}

uint32_t CMediaSessionManager::GetSessionIdByHandle(const void *pHandle, ENUM_MEDIA_TYPE enType) {
  if (enType != MEDIA_TYPE_VIDEO_HANDLE && enType != MEDIA_TYPE_DATA_HANDLE) return 0;
  if (pHandle == nullptr) return 0;  // a session without a channel is not "the" owner of null
  MediaLocker lock(m_mutex);
  for (const auto &entry : m_mapSession) {
    CMediaSession *pSession = entry.second.get();
    if (pSession == nullptr) continue;
    const void *pHeld =
        enType == MEDIA_TYPE_VIDEO_HANDLE ? pSession->GetVideoHandle() : pSession->GetDataHandle();
    if (pHeld == pHandle) return entry.first;
  }
  return 0;
}

bool CMediaSessionManager::IsMediaSessionManagerEmpty() {
  MediaLocker lock(m_mutex);
  return m_mapSession.empty();
}
