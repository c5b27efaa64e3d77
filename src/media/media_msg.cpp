// The media task: the "orv_media" bus application, its dispatch loop, the envelope writers and
// the table of deferred-call handlers.
#include "media/media_msg.h"

#include <cstring>
#include <memory>

#include "media/media_internal.h"
#include "platform/plax_securec.h"

namespace {

constexpr uint32_t kTagParam1 = 1;
constexpr uint32_t kTagParam2 = 2;
constexpr uint32_t kTagParam3 = 3;
constexpr uint32_t kTagBody = 4;
constexpr uint32_t kParamLen = 4;
constexpr uint32_t kMediaRetryPauseMs = 10;  // pause before a dispatch is tried again

struct PlaxFree {
  void operator()(void *p) const { (void)PLAX_MemTypeFreeD(p, 0, __LINE__, __FILE__); }
};
using PlaxBuffer = std::unique_ptr<uint8_t, PlaxFree>;

// The deferred-call table: filled by the service's handlers at start-up, read by every post and
// dispatch. Slots are written once (under the mutex) before the count that publishes them.
PLAX_MUTEX_S g_stAsynTableMutex = PLAX_MUTEX_INITIALIZER;
std::atomic<VideoAsynFunc> g_apfnAsynHandler[kMediaAsynHandlerMax];
std::atomic<uint32_t> g_auiAsynArgLen[kMediaAsynHandlerMax];  // the block each handler reads
std::atomic<uint32_t> g_uiAsynHandlerCount{0};

bool FindAsynHandler(VideoAsynFunc pfnHandler, uint32_t *puiIndex) {
  const uint32_t uiCount = g_uiAsynHandlerCount.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (g_apfnAsynHandler[i].load(std::memory_order_relaxed) == pfnHandler) {
      *puiIndex = i;
      return true;
    }
  }
  return false;
}

// Builds the envelope in a zero-filled MEDIA_MSG_MAX_LEN buffer. -1 too large, 1 no memory.
int BuildEnvelope(uint32_t ulMsgID, uint32_t ulValue, uint32_t ulParam1, uint32_t ulParam2,
                  uint32_t ulParam3, const void *pData, uint32_t *pulDataLen, PlaxBuffer *pOut) {
  if (pData == nullptr) *pulDataLen = 0;
  const uint64_t ulTotal = static_cast<uint64_t>(MEDIA_MSG_HEADER_LEN) + *pulDataLen;
  if (ulTotal > MEDIA_MSG_MAX_LEN) {
    MEDIA_LOG_ERR("msg size err(%llu too large)", static_cast<unsigned long long>(ulTotal));
    return -1;
  }
  PlaxBuffer buffer(
      static_cast<uint8_t *>(PLAX_MemTypeMallocD(MEDIA_MSG_MAX_LEN, 0, __LINE__, __FILE__)));
  if (!buffer) {
    MEDIA_LOG_ERR("PLAX_MemMalloc fail!! size(%d)", static_cast<int>(MEDIA_MSG_MAX_LEN));
    return 1;
  }
  (void)memset_s(buffer.get(), MEDIA_MSG_MAX_LEN, 0, MEDIA_MSG_MAX_LEN);
  tag_MEDIA_MSG stHead{};
  stHead.ulMsgID = ulMsgID;
  stHead.ulValue = ulValue;
  stHead.ulTag1 = kTagParam1;
  stHead.ulLen1 = kParamLen;
  stHead.ulParam1 = ulParam1;
  stHead.ulTag2 = kTagParam2;
  stHead.ulLen2 = kParamLen;
  stHead.ulParam2 = ulParam2;
  stHead.ulTag3 = kTagParam3;
  stHead.ulLen3 = kParamLen;
  stHead.ulParam3 = ulParam3;
  stHead.ulTag4 = kTagBody;
  stHead.ulBodyLen = *pulDataLen;
  (void)memcpy_s(buffer.get(), MEDIA_MSG_MAX_LEN, &stHead, sizeof(stHead));
  if (*pulDataLen != 0 &&
      memcpy_s(buffer.get() + MEDIA_MSG_HEADER_LEN, kMediaMsgMaxBody, pData, *pulDataLen) != 0) {
    MEDIA_LOG_ERR("mem cpy fail!");
  }
  *pOut = std::move(buffer);
  return 0;
}

}  // namespace

int MediaMsgReadHead(const tagMSG_S_Block *pstBlock, tag_MEDIA_MSG *pstHead,
                     const uint8_t **ppucBody) {
  if (pstBlock == nullptr || pstHead == nullptr || ppucBody == nullptr) return -1;
  if (pstBlock->ulLength < MEDIA_MSG_HEADER_LEN) return -1;
  const uint8_t *pucPayload = reinterpret_cast<const uint8_t *>(pstBlock) + PLAX_MSG_HEADER_SIZE;
  tag_MEDIA_MSG stHead;
  (void)memcpy_s(&stHead, sizeof(stHead), pucPayload, sizeof(stHead));
  // The body length comes from the envelope; other writers send zero bytes behind the body.
  if (stHead.ulBodyLen > pstBlock->ulLength - MEDIA_MSG_HEADER_LEN) return -1;
  *pstHead = stHead;
  *ppucBody = pucPayload + MEDIA_MSG_HEADER_LEN;
  return 0;
}

CMediaMsg::CMediaMsg(PLAX_MSG_ProcFunc pfnServiceProc, PLAX_MSG_ProcFunc pfnVideoProc)
    : m_pfnServiceProc(pfnServiceProc), m_pfnVideoProc(pfnVideoProc) {}

CMediaMsg::~CMediaMsg() {
  (void)Finish();
  if (m_bStartSemInit) (void)PLAX_SemDestroy(&m_stStartSem);
}

int CMediaMsg::Init() {
  PlaxScopedLock lock(m_lifeMutex.Get());
  if (m_bThreadSet) return 0;
  if (!m_bStartSemInit) {
    if (PLAX_SemInit(&m_stStartSem, 0, 0) != 0) return -1;
    m_bStartSemInit = true;
  }
  // The loop flag is raised before the thread starts, so a Finish that comes before the task
  // has registered its handlers still ends it.
  m_bMediaMsgRunning.store(1);
  m_bTaskReady.store(false);
  const int iRet = PLAX_PthreadCreate(&m_stMainMediaThread, nullptr, MediaMainProcess, this);
  if (iRet != 0) {
    m_bMediaMsgRunning.store(0);
    return iRet;
  }
  m_bThreadSet = true;
  // Posts right after Init must find the application: wait until the task has it (or failed).
  if (PLAX_SemWaitTimeOut(&m_stStartSem, kMediaTaskStartWaitMs) != 0) {
    MEDIA_LOG_ERR("media task not ready after %u ms", kMediaTaskStartWaitMs);
  }
  if (m_bTaskReady.load()) return 0;
  // A task that did not come up is a failed start: it is ended and joined, so that the next
  // Init starts it afresh.
  m_bMediaMsgRunning.store(0);
  const int iJoin = PLAX_PthreadJoin(m_stMainMediaThread, nullptr);
  if (iJoin != 0) MEDIA_LOG_ERR("PLAX_PthreadJoin g_stMainMediaThread failed:0x%x!", iJoin);
  m_bThreadSet = false;
  m_bTaskReady.store(false);
  while (PLAX_SemWaitTimeOut(&m_stStartSem, 0) == 0) {
  }
  return -1;
}

int CMediaMsg::Finish() {
  PlaxScopedLock lock(m_lifeMutex.Get());
  m_bMediaMsgRunning.store(0);
  if (!m_bThreadSet) return 0;
  if (pthread_equal(m_stMainMediaThread, PLAX_PthreadSelf()) != 0) {
    // A handler cannot join its own thread; the loop ends after it and a later Finish joins.
    MEDIA_LOG_ERR("Finish called on the media task itself");
    return -1;
  }
  int iRet =
      MediaMsgAsynSend(MEDIA_MSG_EXIT_MEDIAMSG, 0, 0, 0, 0, nullptr, 0, MEDIA_APP_NAME,
                       kMediaModuleAudio, MEDIA_APP_NAME, kMediaModuleAudio, kMediaMsgPriority);
  if (static_cast<uint32_t>(iRet) == PLAX_MSG_ERR_NO_APP) {
    // The task destroys its application only once its loop has ended: it saw the cleared flag
    // between two receives (or its queue went away) before the wake-up could be posted, and is
    // stopping by itself. The join below completes the stop.
    MEDIA_LOG_DEBUG("media task already stopping, nothing to wake");
    iRet = 0;
  } else if (iRet != 0) {
    MEDIA_LOG_ERR("MediaMsgAsynSend MEDIA_MSG_EXIT_MEDIAMSG failed: %d", iRet);
  }
  // Joined also when the exit post failed: with its flag cleared the task leaves its blocking
  // receive within the bus's bounded wait, and a thread left unjoined would block the next Init.
  const int iJoin = PLAX_PthreadJoin(m_stMainMediaThread, nullptr);
  if (iJoin != 0) MEDIA_LOG_ERR("PLAX_PthreadJoin g_stMainMediaThread failed:0x%x!", iJoin);
  m_bThreadSet = false;
  m_bTaskReady.store(false);
  // A start report the task made after Init stopped waiting would wake the next Init early.
  while (PLAX_SemWaitTimeOut(&m_stStartSem, 0) == 0) {
  }
  return iRet;
}

void *CMediaMsg::MediaMainProcess(void *pvSelf) {
  static_cast<CMediaMsg *>(pvSelf)->RunTask();
  return nullptr;
}

void CMediaMsg::RunTask() {
  const uint32_t uiInit = PLAX_MSG_Init(MEDIA_APP_NAME, kMediaAppByteLimit, kMediaAppCount);
  if (uiInit != 0) {
    MEDIA_LOG_ERR("PLAX_MSG_Init err:%u", uiInit);
    (void)PLAX_SemPost(&m_stStartSem);
    return;
  }
  MEDIA_LOG_INFO("PLAX_MSG_Init ok");
  const int iReg = RegisterMsgProc();
  if (iReg != 0) {
    MEDIA_LOG_ERR("RegisterMsgProc err:%d", iReg);
    (void)PLAX_MSG_DestroyByName(MEDIA_APP_NAME);
    (void)PLAX_SemPost(&m_stStartSem);
    return;
  }
  MEDIA_LOG_DEBUG("RegisterMsgProc ok");
  m_stTaskSelf.store(PLAX_PthreadSelf());
  m_bTaskReady.store(true);
  (void)PLAX_SemPost(&m_stStartSem);

  while (m_bMediaMsgRunning.load() != 0) {
    const uint32_t uiRet = PLAX_MSG_GetAndDispatchByName(MEDIA_APP_NAME, 0);
    if (uiRet == 0 || uiRet == PLAX_MSG_ERR_QUEUE_EMPTY) continue;
    const int iErr = PLAX_GetLastErr();
    MEDIA_LOG_ERR("PLAX_MSG_GetAndDispatchByName fail: 0x%x, Error code=%d, Error str = %s", uiRet,
                  iErr, PLAX_StrError(iErr));
    // Only a queue that is gone for good ends the task; a message that could not be taken for
    // want of memory stays queued and is tried again after a short pause, and one without a
    // handler was dropped: the commands behind it must still run.
    if (uiRet == PLAX_MSG_ERR_NO_APP || uiRet == PLAX_MSG_ERR_NULL_PTR ||
        uiRet == PLAX_MSG_ERR_PARAM) {
      m_bMediaMsgRunning.store(0);
    } else if (uiRet == PLAX_MSG_ERR_NO_MEMORY) {
      PLAX_SleepMs(kMediaRetryPauseMs);
    }
  }
  // What was posted before the stop still runs: destroying the application would drop it.
  // Bounded, so that a poster that never stops cannot hold the stop up.
  for (uint32_t i = 0; i < kMediaStopDrainMax; ++i) {
    if (PLAX_MSG_GetAndDispatchByName(MEDIA_APP_NAME, 1) != 0) break;
  }
  (void)UnRegisterMsgProc();
  (void)PLAX_MSG_DestroyByName(MEDIA_APP_NAME);
  MEDIA_LOG_DEBUG("Leave");
}

int CMediaMsg::RegisterMsgProc() {
  if (PLAX_MSG_RegisterMIDByName(MEDIA_APP_NAME, kMediaModuleService, m_pfnServiceProc) != 0) {
    MEDIA_LOG_ERR("PLAX_MSG_RegisterMIDByName err(service)");
    return 1;
  }
  if (PLAX_MSG_RegisterMIDByName(MEDIA_APP_NAME, kMediaModuleVideo, m_pfnVideoProc) != 0) {
    MEDIA_LOG_ERR("PLAX_MSG_RegisterMIDByName err(video)");
    return 1;
  }
  return 0;
}

int CMediaMsg::UnRegisterMsgProc() {
  if (PLAX_MSG_UnRegMIDByName(MEDIA_APP_NAME, kMediaModuleVideo) != 0) {
    MEDIA_LOG_ERR("PLAX_MSG_UnRegMIDByName err(video)");
    return 1;
  }
  MEDIA_LOG_INFO("PLAX_MSG_UnRegMIDByName ok(video)");
  if (PLAX_MSG_UnRegMIDByName(MEDIA_APP_NAME, kMediaModuleService) != 0) {
    MEDIA_LOG_ERR("PLAX_MSG_UnRegMIDByName err(service)");
    return 1;
  }
  MEDIA_LOG_INFO("PLAX_MSG_UnRegMIDByName ok(service)");
  return 0;
}

int CMediaMsg::MediaMsgAsynSend(uint32_t ulMsgID, uint32_t ulValue, uint32_t ulParam1,
                                uint32_t ulParam2, uint32_t ulParam3, const void *pData,
                                uint32_t ulDataLen, const char *pcFromApp, uint32_t ulFromModule,
                                const char *pcToApp, uint32_t ulToModule,
                                uint32_t ulPriority) const {
  PlaxBuffer buffer;
  const int iBuild =
      BuildEnvelope(ulMsgID, ulValue, ulParam1, ulParam2, ulParam3, pData, &ulDataLen, &buffer);
  if (iBuild != 0) return iBuild;
  MEDIA_LOG_DEBUG(
      "PLAX_MSG_AsynSend ulMsgID = 0x%08x[%u], ulParam123 = [%u, %u, %u], from [%s] "
      "to [%s], from id [%u] to [%u]",
      ulMsgID, ulMsgID, ulParam1, ulParam2, ulParam3, pcFromApp != nullptr ? pcFromApp : "",
      pcToApp != nullptr ? pcToApp : "", ulFromModule, ulToModule);
  const uint32_t uiRet =
      PLAX_MSG_AsynSend(buffer.get(), MEDIA_MSG_HEADER_LEN + ulDataLen, pcFromApp, ulFromModule,
                        pcToApp, ulToModule, ulPriority);
  if (uiRet != 0) {
    const int iErr = PLAX_GetLastErr();
    MEDIA_LOG_ERR("ulResult : %08x, system errno is %d: %s", uiRet, iErr, PLAX_StrError(iErr));
  }
  return static_cast<int>(uiRet);
}

int CMediaMsg::MediaMsgSynSend(uint32_t ulMsgID, uint32_t ulValue, uint32_t ulParam1,
                               uint32_t ulParam2, uint32_t ulParam3, const void *pData,
                               uint32_t ulDataLen, const char *pcFromApp, uint32_t ulFromModule,
                               const char *pcToApp, uint32_t ulToModule, uint32_t ulTimeOutMs,
                               tagMSG_S_Block **ppstResp) const {
  if (ppstResp == nullptr) return 1;
  *ppstResp = nullptr;
  PlaxBuffer buffer;
  const int iBuild =
      BuildEnvelope(ulMsgID, ulValue, ulParam1, ulParam2, ulParam3, pData, &ulDataLen, &buffer);
  if (iBuild != 0) return iBuild;
  const char *pcFrom = pcFromApp != nullptr ? pcFromApp : "";
  const char *pcTo = pcToApp != nullptr ? pcToApp : "";
  if (strcmp(pcFrom, pcTo) == 0) {
    MEDIA_LOG_WARN(
        "[%s] sends msg to itself using SynSend, this may cause problem, use AsynSend "
        "insteed",
        pcFrom);
  }
  MEDIA_LOG_DEBUG(
      "PLAX_MSG_SynSend ulMsgID = 0x%08x[%u], ulParam123 = [%u, %u, %u], from [%s] "
      "to [%s], from id [%u] to [%u]",
      ulMsgID, ulMsgID, ulParam1, ulParam2, ulParam3, pcFrom, pcTo, ulFromModule, ulToModule);
  tagMSG_S_Block *pstResp = nullptr;
  const uint32_t uiRet = PLAX_MSG_SynSend(buffer.get(), MEDIA_MSG_HEADER_LEN + ulDataLen, pcFromApp,
                                          ulFromModule, pcToApp, ulToModule, ulTimeOutMs, &pstResp);
  if (uiRet != 0) {
    const int iErr = PLAX_GetLastErr();
    MEDIA_LOG_ERR(
        "PLAX_MSG_SynSend error:%#x, errno:%d[%s], ulMsgID = 0x%08x[%u], ulParam123 = "
        "[%u, %u, %u], from [%s] to [%s], from id [%u] to [%u]",
        uiRet, iErr, PLAX_StrError(iErr), ulMsgID, ulMsgID, ulParam1, ulParam2, ulParam3, pcFrom,
        pcTo, ulFromModule, ulToModule);
  }
  if (pstResp == nullptr) {
    MEDIA_LOG_ERR("pstRespMsg is NULL.");
    return 1;
  }
  if (uiRet != 0) {  // a response that came with an error is not the caller's
    (void)PLAX_MSG_SynRespFree(pstResp);
    return static_cast<int>(uiRet);
  }
  *ppstResp = pstResp;
  return 0;
}

void CMediaMsg::MediaMsgSendResp(tagMSG_S_Block *pstRequest, uint32_t ulMsgID, uint32_t ulValue,
                                 uint32_t ulParam1, uint32_t ulParam2, uint32_t ulParam3,
                                 const void *pData, uint32_t ulDataLen,
                                 uint32_t ulReplyType) const {
  PlaxBuffer buffer;
  if (BuildEnvelope(ulMsgID, ulValue, ulParam1, ulParam2, ulParam3, pData, &ulDataLen, &buffer) !=
      0) {
    return;
  }
  (void)PLAX_MSG_SendResp(pstRequest, buffer.get(), MEDIA_MSG_HEADER_LEN + ulDataLen, ulReplyType);
}

int CMediaMsg::RegisterAsynHandler(VideoAsynFunc pfnHandler, uint32_t uiArgLen,
                                   uint32_t *puiIndex) {
  if (pfnHandler == nullptr || puiIndex == nullptr) {
    MEDIA_LOG_ERR("asyn handler not registered: handler %p, index %p",
                  reinterpret_cast<void *>(pfnHandler), static_cast<void *>(puiIndex));
    return -1;
  }
  if (uiArgLen > kMediaAsynMaxArgs) {
    MEDIA_LOG_ERR("asyn handler not registered: args too large (%u)", uiArgLen);
    return -1;
  }
  PlaxScopedLock lock(&g_stAsynTableMutex);
  uint32_t uiIndex = 0;
  if (FindAsynHandler(pfnHandler, &uiIndex)) {
    const uint32_t uiKnown = g_auiAsynArgLen[uiIndex].load(std::memory_order_relaxed);
    if (uiKnown != uiArgLen) {
      MEDIA_LOG_ERR("asyn handler %u reads %u bytes, not %u", uiIndex, uiKnown, uiArgLen);
      return -1;
    }
    *puiIndex = uiIndex;
    return 0;
  }
  const uint32_t uiCount = g_uiAsynHandlerCount.load();
  if (uiCount >= kMediaAsynHandlerMax) {
    MEDIA_LOG_ERR("asyn handler table full (%u)", kMediaAsynHandlerMax);
    return -1;
  }
  g_apfnAsynHandler[uiCount].store(pfnHandler, std::memory_order_relaxed);
  g_auiAsynArgLen[uiCount].store(uiArgLen, std::memory_order_relaxed);
  g_uiAsynHandlerCount.store(uiCount + 1, std::memory_order_release);
  *puiIndex = uiCount;
  return 0;
}

uint32_t CMediaMsg::PostAsynCall(uint32_t ulMsgID, VideoAsynFunc pfnHandler, uint32_t ulParam2,
                                 uint32_t ulParam3, const uint8_t *pucArgs, uint32_t ulArgLen,
                                 uint32_t ulModule) const {
  uint32_t uiIndex = 0;
  if (pfnHandler == nullptr || !FindAsynHandler(pfnHandler, &uiIndex)) {
    MEDIA_LOG_ERR("asyn handler not registered, msg %u dropped", ulMsgID);
    return 1;
  }
  if (pucArgs == nullptr) ulArgLen = 0;
  if (ulArgLen > kMediaAsynMaxArgs) {
    MEDIA_LOG_ERR("asyn args too large (%u)", ulArgLen);
    return 1;
  }
  const uint32_t uiWant = g_auiAsynArgLen[uiIndex].load(std::memory_order_relaxed);
  if (ulArgLen != uiWant) {
    MEDIA_LOG_ERR("asyn handler %u reads %u bytes, %u given; msg %u dropped", uiIndex, uiWant,
                  ulArgLen, ulMsgID);
    return 1;
  }
  const uint32_t ulBodyLen = ulArgLen + kMediaAsynSlotLen + kMediaAsynTailLen;
  PlaxBuffer body(static_cast<uint8_t *>(PLAX_MemTypeMallocS(ulBodyLen, 0, 0, __LINE__, __FILE__)));
  if (!body) {
    MEDIA_LOG_ERR("malloc fail!");
    return 1;
  }
  const uint64_t ulSlot = uiIndex;
  (void)memcpy_s(body.get(), ulBodyLen, &ulSlot, sizeof(ulSlot));
  if (ulArgLen != 0) {
    (void)memcpy_s(body.get() + kMediaAsynSlotLen, ulBodyLen - kMediaAsynSlotLen, pucArgs,
                   ulArgLen);
  }
  const int iRet =
      MediaMsgAsynSend(ulMsgID, 0, 0, ulParam2, ulParam3, body.get(), ulBodyLen, MEDIA_APP_NAME,
                       kMediaModuleService, MEDIA_APP_NAME, ulModule, kMediaMsgPriority);
  return iRet == 0 ? 0 : 1;
}

int CMediaMsg::RunAsynCall(tagMSG_S_Block *pstBlock) {
  tag_MEDIA_MSG stHead;
  const uint8_t *pucBody = nullptr;
  if (MediaMsgReadHead(pstBlock, &stHead, &pucBody) != 0 || stHead.ulBodyLen < kMediaAsynSlotLen) {
    MEDIA_LOG_ERR("video asyn call: bad envelope");
    return -1;
  }
  uint64_t ulSlot = 0;
  (void)memcpy_s(&ulSlot, sizeof(ulSlot), pucBody, sizeof(ulSlot));
  const uint32_t uiCount = g_uiAsynHandlerCount.load(std::memory_order_acquire);
  const VideoAsynFunc pfnHandler =
      ulSlot < uiCount ? g_apfnAsynHandler[ulSlot].load(std::memory_order_relaxed) : nullptr;
  if (pfnHandler == nullptr) {
    MEDIA_LOG_ERR("video pfnAsynFuncHandle is null!");
    return -1;
  }
  // The handler reads its whole argument block: the body must hold exactly that block between
  // the index and the tail, as the post writes it.
  const uint64_t ulWant = static_cast<uint64_t>(kMediaAsynSlotLen) +
                          g_auiAsynArgLen[ulSlot].load(std::memory_order_relaxed) +
                          kMediaAsynTailLen;
  if (stHead.ulBodyLen != ulWant) {
    MEDIA_LOG_ERR("video asyn call %llu: body of %u bytes, %llu expected",
                  static_cast<unsigned long long>(ulSlot), stHead.ulBodyLen,
                  static_cast<unsigned long long>(ulWant));
    return -1;
  }
  pfnHandler(stHead.ulParam2, stHead.ulParam3, pucBody + kMediaAsynSlotLen);
  return 0;
}
