// Interface-message envelopes: building and posting one (any thread), and reading a received one
// back from its bus block with bounds checks (the dispatching thread); and two small helpers the
// whole client shares: the wipe of a secret and the bounded wait for a count to fall to 0.
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "common/common_api.h"
#include "common/util/byte_reader.h"
#include "projection/projection_internal.h"

namespace {

struct PlaxBlockFree {
  void operator()(void *p) const { (void)PLAX_MemFree(p); }
};

// Notifications lost to a full "notify" queue since the library was loaded.
std::atomic<uint64_t> g_ulNotifyLost{0};
// Set when the live thread's last post to "notify" found no room (see ProjectionClientMsgAsynsend);
// written by that thread only.
std::atomic<bool> g_bLiveCongested{false};

bool IsNotifyQueue(const char *pcQueue) {
  return pcQueue != nullptr && strcmp(pcQueue, PROJECTION_NOTIFY_QUEUE) == 0;
}

}  // namespace

void ProjectionClientWipe(void *pData, size_t uiLen) {
  if (pData != nullptr && uiLen != 0) OPENSSL_cleanse(pData, uiLen);
}

bool ProjectionClientWaitUntilZero(const std::atomic<uint32_t> &uiCount, uint32_t uiMaxMs,
                                   uint32_t uiStepMs) {
  if (uiStepMs == 0) uiStepMs = 1;
  for (uint32_t uiWaited = 0;; uiWaited += uiStepMs) {
    if (uiCount.load() == 0) return true;
    if (uiWaited >= uiMaxMs) return false;
    (void)PLAX_SleepMs(uiStepMs);
  }
}

uint32_t ProjectionClientMsgAsynsend(uint32_t uiMsgId, uint32_t uiSubValue, uint32_t uiParam1,
                                     uint32_t uiParam2, uint32_t uiParam3, const void *pBody,
                                     uint32_t uiBodyLen, const char *pcFromQueue,
                                     uint32_t uiFromModule, const char *pcToQueue,
                                     uint32_t uiToModule, uint32_t uiPriority) {
  if (pBody == nullptr) uiBodyLen = 0;
  if (uiBodyLen > PROJECTION_MSG_MAX_BODY) {
    PC_LOG_ERR("msg size err(%llu too large)", static_cast<unsigned long long>(uiBodyLen) +
                                                   MEDIA_MSG_HEADER_LEN + PROJECTION_MSG_TRAILER);
    return PROJECTION_E_MSG_TOO_LARGE;
  }
  std::unique_ptr<uint8_t, PlaxBlockFree> block(
      static_cast<uint8_t *>(PLAX_MemMallocSetNull(PROJECTION_MSG_BLOCK_SIZE)));
  if (!block) {
    PC_LOG_ERR("malloc msg block failed");
    return PROJECTION_E_FAILED;
  }
  ProjectionClientMsgEnvelope stHead{};
  stHead.ulMsgID = uiMsgId;
  stHead.ulValue = uiSubValue;
  stHead.ulTag1 = 1;
  stHead.ulLen1 = 4;
  stHead.ulParam1 = uiParam1;
  stHead.ulTag2 = 2;
  stHead.ulLen2 = 4;
  stHead.ulParam2 = uiParam2;
  stHead.ulTag3 = 3;
  stHead.ulLen3 = 4;
  stHead.ulParam3 = uiParam3;
  stHead.ulTag4 = 4;
  stHead.ulBodyLen = uiBodyLen;
  (void)memcpy_s(block.get(), PROJECTION_MSG_BLOCK_SIZE, &stHead, sizeof(stHead));
  if (uiBodyLen != 0 &&
      memcpy_s(block.get() + sizeof(stHead), PROJECTION_MSG_BLOCK_SIZE - sizeof(stHead), pBody,
               uiBodyLen) != PLAX_EOK) {
    // A message is never posted with a body it did not fully receive.
    PC_LOG_ERR("body cpy fail!");
    ProjectionClientWipe(block.get(), PROJECTION_MSG_BLOCK_SIZE);
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiPostLen = uiBodyLen + MEDIA_MSG_HEADER_LEN + PROJECTION_MSG_TRAILER;
  uint32_t uiRet = PLAX_MSG_AsynSend(block.get(), uiPostLen, pcFromQueue, uiFromModule, pcToQueue,
                                     uiToModule, uiPriority);
  if (IsNotifyQueue(pcToQueue)) {
    // A live thread (the control channel's receive thread) waits briefly, and not at all again
    // once a wait of its own ran out, until one of its posts finds room: a stuck callback must
    // not keep it from the receiver's messages and the heartbeat.
    const bool bLive = ProjectionClientIsLiveThread();
    const uint32_t uiMaxWait = !bLive                    ? PROJECTION_NOTIFY_ROOM_WAIT_MS
                               : g_bLiveCongested.load() ? 0u
                                                         : PROJECTION_NOTIFY_ROOM_WAIT_LIVE_MS;
    uint32_t uiWaited = 0;
    while (uiRet == PLAX_MSG_ERR_QUEUE_FULL && uiWaited < uiMaxWait &&
           ProjectionClientNotifyWillDrain()) {
      (void)PLAX_SleepMs(PROJECTION_NOTIFY_ROOM_STEP_MS);
      uiWaited += PROJECTION_NOTIFY_ROOM_STEP_MS;
      uiRet = PLAX_MSG_AsynSend(block.get(), uiPostLen, pcFromQueue, uiFromModule, pcToQueue,
                                uiToModule, uiPriority);
    }
    if (bLive) g_bLiveCongested.store(uiRet == PLAX_MSG_ERR_QUEUE_FULL);
    if (uiRet == PLAX_MSG_ERR_QUEUE_FULL) {
      const uint64_t ulLost = g_ulNotifyLost.fetch_add(1) + 1;
      PC_LOG_ERR("notify queue full after %u ms: notification %u lost (%llu lost in all)", uiWaited,
                 uiMsgId, static_cast<unsigned long long>(ulLost));
    }
  }
  if (uiRet != PLAX_MSG_OK) {
    const int iErr = PLAX_GetLastErr();
    PC_LOG_ERR("ulResult : %08x, system errno is %d: %s", uiRet, iErr, PLAX_StrError(iErr));
  }
  // The bus has its own copy; this one may hold a secret (the connect body).
  ProjectionClientWipe(block.get(), uiPostLen);
  return uiRet;
}

void ProjectionClientNotifyResetCongestion(void) {
  g_bLiveCongested.store(false);
}

uint64_t ProjectionClientNotifyLostCount(void) {
  return g_ulNotifyLost.load();
}

uint32_t ProjectionClientPostInterfaceMsg(uint32_t uiMsgId, uint32_t uiParam1, uint32_t uiParam2,
                                          const void *pBody, uint32_t uiBodyLen) {
  return ProjectionClientMsgAsynsend(uiMsgId, 0, uiParam1, uiParam2, 0, pBody, uiBodyLen,
                                     PROJECTION_PROCESS_QUEUE, 0, PROJECTION_PROCESS_QUEUE, 0,
                                     PROJECTION_MSG_PRIORITY);
}

uint32_t ProjectionClientPostNotify(uint32_t uiNotifyId, uint32_t uiParam1, uint32_t uiParam2,
                                    const void *pBody, uint32_t uiBodyLen) {
  return ProjectionClientMsgAsynsend(uiNotifyId, 0, uiParam1, uiParam2, 0, pBody, uiBodyLen,
                                     PROJECTION_NOTIFY_QUEUE, 0, PROJECTION_NOTIFY_QUEUE, 0,
                                     PROJECTION_MSG_PRIORITY);
}

bool ProjectionClientReadEnvelope(const tagMSG_S_Block *pstBlock, ProjectionClientMsgView *pstOut) {
  if (pstBlock == nullptr || pstOut == nullptr) return false;
  const auto *pucPayload = reinterpret_cast<const uint8_t *>(pstBlock) + PLAX_MSG_HEADER_SIZE;
  lumora::ByteReader stReader(pucPayload, pstBlock->ulLength);
  ProjectionClientMsgEnvelope stHead{};
  // The words are in host order; the fixed part is read as it was written.
  if (!stReader.ReadBytes(&stHead, sizeof(stHead))) return false;
  if (stHead.ulBodyLen > stReader.Remaining()) return false;
  pstOut->stHead = stHead;
  pstOut->uiBodyLen = stHead.ulBodyLen;
  pstOut->pucBody = stHead.ulBodyLen != 0 ? stReader.Data() : nullptr;
  pstOut->uiModule = pstBlock->ulDstModule;
  return true;
}
