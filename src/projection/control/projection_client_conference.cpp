// The app's conference requests that wait for the receiver's answer: a control (40001) for its
// 40002, the status query (40002) for its 40003. Answers carry no request id, so an answer takes
// the oldest waiting request of its kind (the receiver answers in order); a request still waiting
// when its connection ends is answered then with its failure, so that every request has exactly
// one outcome and the app hears it before "disconnected" or with the loss.
//
// Threads: requests are registered on the main thread; answers arrive on the control channel's
// receive thread; a connection ends on the main thread (disconnect, tear-down) or on the thread
// that found the loss (receive or timer thread).
#include "common/util/byte_reader.h"
#include "projection/control/projection_ctrl_internal.h"
#include "projection/projection_internal.h"

namespace {

constexpr uint32_t kKinds = PROJECTION_CONF_QUERY + 1;
constexpr uint32_t kConfMsgLen = 20;  // the 40002 body whose first word is the control type

// An answer is claimed and posted under the lock, and a connection's end takes the waiting set
// under it: an answer either is posted before the end's answers (and before the caller's
// "disconnected") or finds its connection ended and posts nothing.
PlaxMutex g_stConfLock;  // guards the fields below
uint32_t g_auiWaiting[kKinds] = {};
uint32_t g_uiEnds = 0;  // the connection ends so far: the token of ProjectionClientConferenceAwait
bool g_bEnded = false;  // g_uiEndedGeneration names the last connection that ended
uint32_t g_uiEndedGeneration = 0;

void LogIfFailed(uint32_t uiRet) {
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("conference outcome not notified: %u", uiRet);
}

uint32_t TellFailed(uint32_t uiKind) {
  if (uiKind == PROJECTION_CONF_QUERY)
    return ProjectionClientNotifyErrorStatus(LUMORA_ERR_CONF_QUERY);
  return ProjectionClientNotifyConferenceFailed(uiKind);
}

// Notifies an answer of uiKind through pfnNotify, taking the oldest waiting request of its kind.
uint32_t Answer(uint32_t uiKind, uint32_t uiGeneration,
                uint32_t (*pfnNotify)(const void *, uint32_t), const void *pBody,
                uint32_t uiLength) {
  const PlaxScopedLock lock(g_stConfLock.Get());
  if (g_bEnded && g_uiEndedGeneration == uiGeneration) {
    PC_LOG_INFO("conference answer of kind %u after its connection ended: ignored", uiKind);
    return PROJECTION_E_OK;
  }
  const bool bClaimed = g_auiWaiting[uiKind] != 0;
  if (bClaimed) --g_auiWaiting[uiKind];
  const uint32_t uiRet = pfnNotify(pBody, uiLength);
  // An answer that was not told (a malformed body) leaves its request waiting.
  if (uiRet != PROJECTION_E_OK && bClaimed) ++g_auiWaiting[uiKind];
  return uiRet;
}

}  // namespace

uint32_t ProjectionClientConferenceAwait(uint32_t uiKind) {
  const PlaxScopedLock lock(g_stConfLock.Get());
  if (uiKind < kKinds) ++g_auiWaiting[uiKind];
  return g_uiEnds;
}

uint32_t ProjectionClientConferenceNotSent(uint32_t uiKind, uint32_t uiToken, uint32_t uiRet) {
  {
    const PlaxScopedLock lock(g_stConfLock.Get());
    if (uiKind < kKinds && uiToken == g_uiEnds && g_auiWaiting[uiKind] != 0) {
      --g_auiWaiting[uiKind];
      return uiRet;
    }
  }
  PC_LOG_INFO("conference request of kind %u answered by its connection's end", uiKind);
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientConferenceSetAnswered(uint32_t uiGeneration, const void *pBody,
                                               uint32_t uiLength) {
  uint32_t uiType = kKinds;
  if (pBody != nullptr && uiLength == kConfMsgLen) {
    lumora::ByteReader stReader(pBody, uiLength);
    (void)stReader.ReadU32Le(&uiType);
  }
  // A malformed answer or an unknown control answers no request: notified (or refused) as it
  // stands.
  if (uiType >= PROJECTION_CONF_QUERY) {
    return ProjectionClientNotifyConferenceSetResult(pBody, uiLength);
  }
  return Answer(uiType, uiGeneration, ProjectionClientNotifyConferenceSetResult, pBody, uiLength);
}

uint32_t ProjectionClientConferenceQueryAnswered(uint32_t uiGeneration, const void *pBody,
                                                 uint32_t uiLength) {
  return Answer(PROJECTION_CONF_QUERY, uiGeneration, ProjectionClientNotifyConferenceQueryResult,
                pBody, uiLength);
}

void ProjectionClientConferenceConnectionEnds(uint32_t uiGeneration) {
  uint32_t auiTaken[kKinds] = {};
  {
    const PlaxScopedLock lock(g_stConfLock.Get());
    for (uint32_t uiKind = 0; uiKind < kKinds; ++uiKind) {
      auiTaken[uiKind] = g_auiWaiting[uiKind];
      g_auiWaiting[uiKind] = 0;
    }
    ++g_uiEnds;
    g_bEnded = true;
    g_uiEndedGeneration = uiGeneration;
  }
  // Posted after the lock is released: an answer that comes now finds its connection ended.
  for (uint32_t uiKind = 0; uiKind < kKinds; ++uiKind) {
    if (auiTaken[uiKind] == 0) continue;
    PC_LOG_INFO("%u conference request(s) of kind %u unanswered when the connection ended",
                auiTaken[uiKind], uiKind);
    for (uint32_t i = 0; i < auiTaken[uiKind]; ++i)
      LogIfFailed(TellFailed(uiKind));
  }
}

void ProjectionClientConferenceForget(void) {
  const PlaxScopedLock lock(g_stConfLock.Get());
  for (uint32_t uiKind = 0; uiKind < kKinds; ++uiKind) {
    if (g_auiWaiting[uiKind] != 0) {
      PC_LOG_ERR("%u conference request(s) of kind %u unanswered at shut-down",
                 g_auiWaiting[uiKind], uiKind);
    }
    g_auiWaiting[uiKind] = 0;
  }
  ++g_uiEnds;
}
