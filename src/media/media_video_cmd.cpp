// The video adapter's channel commands: each deferred command packs the channel handle and its
// record into an argument block and posts it with its handler to the media task, where the
// handler calls one MMV function. Close waits for its handler; a few calls act directly.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "media/media_service.h"
#include "media/media_session.h"
#include "media/media_video.h"
#include "platform/plax_scoped_lock.h"
#include "platform/plax_securec.h"

namespace {

std::atomic<VideoSendMsgToSelfFunc> g_pfnVideoSendMsgToSelfCallBack{nullptr};
std::atomic<uint32_t> g_uiCloseWaitMaxMs{kVideoCloseWaitMaxMs};

struct PlaxFree {
  void operator()(void *p) const { (void)PLAX_MemTypeFreeD(p, 0, __LINE__, __FILE__); }
};
using Block = std::unique_ptr<uint8_t, PlaxFree>;

// ---- Commands waited for ----------------------------------------------------------------------
// Every close and every synchronous control that was posted and whose caller has not yet seen it
// run. The handler marks its ticket done; the waiting caller removes it. A command whose caller
// gave up waiting stays listed until its handler has seen it: a control given up on is then not
// run, and a close still runs, so that CloseVideoHandle does not free the instance under it (the
// handler frees it instead once the module has closed the parts). The tables are never destroyed
// (the service singleton may close channels during process exit).
struct WaitedCommand {
  void *pHandle;  // a close's channel; null for a control (it never holds up a free)
  uint32_t uiTicket;
  bool bDone;
  bool bFreeWhenDone;
  bool bAbandoned;        // its caller stopped waiting: the handler removes the entry
  uint32_t uiResult;      // the module's answer, once bDone
  uint64_t ulGeneration;  // of the instance a close closes (see Instances)
};
PLAX_MUTEX_S g_stWaitedMutex = PLAX_MUTEX_INITIALIZER;  // guards the two below
std::vector<WaitedCommand> &WaitedCommands() {
  static auto *s_pVec = new std::vector<WaitedCommand>();
  return *s_pVec;
}
uint32_t g_uiWaitTicket = 0;

// The entry of a ticket, or the table's end; the caller holds g_stWaitedMutex.
std::vector<WaitedCommand>::iterator FindWaited(uint32_t uiTicket) {
  auto &rVec = WaitedCommands();
  return std::find_if(rVec.begin(), rVec.end(),
                      [&](const WaitedCommand &r) { return r.uiTicket == uiTicket; });
}

void ForgetWaited(uint32_t uiTicket) {
  PlaxScopedLock lock(&g_stWaitedMutex);
  const auto it = FindWaited(uiTicket);
  if (it != WaitedCommands().end()) WaitedCommands().erase(it);
}

// Lists a command about to be posted; its ticket, never 0 (a control's "run here" mark).
uint32_t ListWaited(void *pHandle, bool bFreeWhenDone, uint64_t ulGeneration) {
  PlaxScopedLock lock(&g_stWaitedMutex);
  if (++g_uiWaitTicket == 0) ++g_uiWaitTicket;
  const uint32_t uiTicket = g_uiWaitTicket;
  WaitedCommands().push_back({pHandle, uiTicket, false, bFreeWhenDone, false, 0, ulGeneration});
  return uiTicket;
}

// The handler's end of a command: marks it done with the module's answer for its waiting caller,
// or, when nobody waits for it any more, removes it. True when a close's instance is to be freed
// now (its owner let the handle go meanwhile).
bool CompleteWaited(uint32_t uiTicket, uint32_t uiResult) {
  PlaxScopedLock lock(&g_stWaitedMutex);
  auto &rVec = WaitedCommands();
  const auto it = FindWaited(uiTicket);
  if (it == rVec.end()) return false;
  if (it->bFreeWhenDone || it->bAbandoned) {
    const bool bFree = it->bFreeWhenDone;
    rVec.erase(it);
    return bFree;
  }
  it->bDone = true;
  it->uiResult = uiResult;
  return false;
}

// The handler's start of a command its caller may have given up on: false (the entry removed)
// when the caller gave up or the entry is gone, and the command is then not run.
bool ClaimWaited(uint32_t uiTicket) {
  PlaxScopedLock lock(&g_stWaitedMutex);
  auto &rVec = WaitedCommands();
  const auto it = FindWaited(uiTicket);
  if (it == rVec.end()) return false;
  if (!it->bAbandoned) return true;
  rVec.erase(it);
  return false;
}

// Waits, polling, until the command has run or uiWaitMaxMs have passed. At the bound it is given
// up under the lock its handler marks it under, so the handler drops it. True with the module's
// answer once it ran (its entry is then removed); false when it did not run in time or its entry
// is gone (the shut-down's sweep dropped it: the task that would run it has ended).
bool WaitForCommand(uint32_t uiTicket, uint32_t uiWaitMaxMs, uint32_t *puiResult,
                    uint32_t *puiWaitedMs) {
  for (uint32_t uiWaited = 0;; uiWaited += kVideoCloseWaitStepMs) {
    *puiWaitedMs = uiWaited;
    {
      PlaxScopedLock lock(&g_stWaitedMutex);
      auto &rVec = WaitedCommands();
      const auto it = FindWaited(uiTicket);
      if (it == rVec.end()) return false;
      if (it->bDone) {
        *puiResult = it->uiResult;
        rVec.erase(it);
        return true;
      }
      if (uiWaited >= uiWaitMaxMs) {
        it->bAbandoned = true;
        return false;
      }
    }
    PLAX_SleepMs(kVideoCloseWaitStepMs);
  }
}

// ---- Instances --------------------------------------------------------------------------------
// Every module instance OpenVideoHandle made and nobody has freed yet, with the generation of the
// service start it was made under, so that the service's shut-down can close and free what is
// left, a late free never frees one twice, and a close let go by an owner of an earlier start
// never reaches an instance of a later one at the same address. Who closes an instance is
// decided by taking it out of this set: the shut-down's sweep takes all of them and starts the
// next generation in the same step.
PLAX_MUTEX_S g_stInstanceMutex = PLAX_MUTEX_INITIALIZER;  // guards the set and the generation
std::map<void *, uint64_t> &Instances() {
  static auto *s_pMap = new std::map<void *, uint64_t>();
  return *s_pMap;
}
uint64_t g_ulInstanceGeneration = 1;

void AddInstance(void *pHandle) {
  PlaxScopedLock lock(&g_stInstanceMutex);
  Instances()[pHandle] = g_ulInstanceGeneration;
}

// Whether the instance is listed, made under the given generation.
bool IsInstanceOf(void *pHandle, uint64_t ulGeneration) {
  PlaxScopedLock lock(&g_stInstanceMutex);
  auto it = Instances().find(pHandle);
  return it != Instances().end() && it->second == ulGeneration;
}

// Takes the instance out of the set; false when it is not (or no longer) there.
bool TakeInstance(void *pHandle) {
  PlaxScopedLock lock(&g_stInstanceMutex);
  return Instances().erase(pHandle) != 0;
}

// The same, only for an instance made under the given generation.
bool TakeInstanceOf(void *pHandle, uint64_t ulGeneration) {
  PlaxScopedLock lock(&g_stInstanceMutex);
  auto it = Instances().find(pHandle);
  if (it == Instances().end() || it->second != ulGeneration) return false;
  Instances().erase(it);
  return true;
}

// ---- Event sinks of the opened channels -----------------------------------------------------
// The event callback and user data each channel was opened with, so that a refused start can be
// reported to the same sink as a refused open.
struct EventSink {
  MMVEventCallback pfnEvent;
  void *pvUserData;
};
PLAX_MUTEX_S g_stSinkMutex = PLAX_MUTEX_INITIALIZER;  // guards the map below
std::map<void *, EventSink> &EventSinks() {
  static auto *s_pMap = new std::map<void *, EventSink>();
  return *s_pMap;
}

// A refused open or start reaches the channel's owner as the module's own failure event, on the
// notification path the module uses for a capture that cannot start.
void ReportStartFailure(void *pHandle) {
  EventSink stSink{nullptr, nullptr};
  {
    PlaxScopedLock lock(&g_stSinkMutex);
    auto it = EventSinks().find(pHandle);
    if (it != EventSinks().end()) stSink = it->second;
  }
  if (stSink.pfnEvent == nullptr) {
    MEDIA_LOG_ERR("channel %p failed to start, no event sink to report it to", pHandle);
    return;
  }
  (void)stSink.pfnEvent(pHandle, MMV_ERROR_START_SEND_ERROR, stSink.pvUserData, nullptr, 0);
}

void ForgetSink(void *pHandle) {
  PlaxScopedLock lock(&g_stSinkMutex);
  EventSinks().erase(pHandle);
}

// Forgets the instance's event sink and frees it in the module; the caller has taken it out of
// the instance set.
void ReleaseTakenInstance(void *pHandle) {
  ForgetSink(pHandle);
  MEDIA_LOG_DEBUG("call MMVCloseChannel");
  if (MMVCloseChannel(pHandle) != 0) MEDIA_LOG_WARN("warn>MMVCloseChannel fail!");
}

// Frees a module instance the adapter made, once: one that is not listed any more (freed by the
// shut-down's sweep, or never made here) is left alone.
void FreeInstance(void *pHandle) {
  if (!TakeInstance(pHandle)) {
    ForgetSink(pHandle);
    MEDIA_LOG_WARN("instance %p already released", pHandle);
    return;
  }
  ReleaseTakenInstance(pHandle);
}

// The same for the instance of one generation: another one at the same address is left alone.
void FreeInstanceOf(void *pHandle, uint64_t ulGeneration) {
  if (!TakeInstanceOf(pHandle, ulGeneration)) {
    MEDIA_LOG_WARN("instance %p already released", pHandle);
    return;
  }
  ReleaseTakenInstance(pHandle);
}

// The generation of a listed instance; the current one for a handle not listed.
uint64_t GenerationOf(void *pHandle) {
  PlaxScopedLock lock(&g_stInstanceMutex);
  auto it = Instances().find(pHandle);
  return it != Instances().end() ? it->second : g_ulInstanceGeneration;
}

// Whether the handle names an instance of another generation than the given one.
bool OfOtherGeneration(void *pHandle, uint64_t ulGeneration) {
  PlaxScopedLock lock(&g_stInstanceMutex);
  auto it = Instances().find(pHandle);
  return it != Instances().end() && it->second != ulGeneration;
}

void *ReadHandle(const void *pvArgs) {
  void *pHandle = nullptr;
  (void)memcpy_s(&pHandle, sizeof(pHandle), pvArgs, sizeof(pHandle));
  return pHandle;
}

// The record behind the handle in an argument block.
template <class T>
T ReadRecord(const void *pvArgs) {
  T st;
  (void)memcpy_s(&st, sizeof(st), static_cast<const uint8_t *>(pvArgs) + kVideoHandleLen,
                 sizeof(st));
  return st;
}

// An argument block: the handle in bytes 0 to 7, then the record.
Block MakeBlock(const void *pHandle, const void *pvRecord, uint32_t uiRecordLen) {
  const uint32_t uiLen = kVideoHandleLen + uiRecordLen;
  Block block(static_cast<uint8_t *>(PLAX_MemTypeMallocS(uiLen, 0, 0, __LINE__, __FILE__)));
  if (!block) {
    MEDIA_LOG_ERR("malloc pBodyBuf fail");
    return block;
  }
  (void)memcpy_s(block.get(), uiLen, &pHandle, sizeof(pHandle));
  if (uiRecordLen != 0) {
    (void)memcpy_s(block.get() + kVideoHandleLen, uiLen - kVideoHandleLen, pvRecord, uiRecordLen);
  }
  return block;
}

// Posts the 8-byte block of a handle-only command.
uint32_t PostHandle(VideoAsynFunc pfnHandler, const void *pHandle, uint32_t uiValue1,
                    uint32_t uiValue2) {
  uint8_t aucBlock[kVideoHandleLen];
  (void)memcpy_s(aucBlock, sizeof(aucBlock), &pHandle, sizeof(pHandle));
  return CVideo::VideoAsynMsgCall(pfnHandler, uiValue1, uiValue2, aucBlock, sizeof(aucBlock));
}

bool NullHandle(const void *pHandle) {
  if (pHandle != nullptr) return false;
  MEDIA_LOG_ERR("%s PTR is Null.", "handle");
  return true;
}

void LogMmv(const char *pcName, uint32_t uiRet) {
  if (uiRet != 0) MEDIA_LOG_ERR("%s return failed.[%u].", pcName, uiRet);
}

// ---- Handlers (media task) --------------------------------------------------------------------

void vidOpenChan(uint32_t uiSwitch, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  void *pHandle = ReadHandle(pvArgs);
  tagMMVOPENPARAMS stParams = ReadRecord<tagMMVOPENPARAMS>(pvArgs);
  {
    PlaxScopedLock lock(&g_stSinkMutex);
    EventSinks()[pHandle] = {reinterpret_cast<MMVEventCallback>(stParams.pfnEvent),
                             reinterpret_cast<void *>(stParams.pUserData)};
  }
  const uint32_t uiRet = MMVOpenWithSwitch(pHandle, &stParams, uiSwitch);
  LogMmv("MMVOpenWithSwitch", uiRet);
  if (uiRet != 0) ReportStartFailure(pHandle);
}

void vidCloseChn(uint32_t uiSwitch, uint32_t uiTicket, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  void *pHandle = ReadHandle(pvArgs);
  bool bListed = false;
  uint64_t ulGeneration = 0;
  {
    PlaxScopedLock lock(&g_stWaitedMutex);
    const auto it = FindWaited(uiTicket);
    bListed = it != WaitedCommands().end();
    if (bListed) ulGeneration = it->ulGeneration;
  }
  // A close the shut-down's sweep forgot, or one whose instance is gone while a later start made
  // another at the same address, never reaches the module.
  if (!bListed || OfOtherGeneration(pHandle, ulGeneration)) {
    MEDIA_LOG_WARN("close of %p is of a channel already released: dropped", pHandle);
    (void)CompleteWaited(uiTicket, kVideoErr);  // nothing is freed: the instance is not this one
    return;
  }
  const uint32_t uiRet = MMVCloseWithSwitch(pHandle, uiSwitch);
  // Nobody waits for a close given up on: its entry goes, and a handle its owner let go is freed
  // here.
  const bool bFree = CompleteWaited(uiTicket, uiRet);
  if (uiRet != 0) MEDIA_LOG_ERR("MMVCloseWithSwitch Error, mmvRet: %u", uiRet);
  if (bFree) {
    MEDIA_LOG_INFO("late close of %p ran: freeing the instance", pHandle);
    FreeInstanceOf(pHandle, ulGeneration);
  }
}

void vidStartChan(uint32_t uiSwitch, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  void *pHandle = ReadHandle(pvArgs);
  const uint32_t uiRet = MMVStartWithSwitch(pHandle, uiSwitch);
  LogMmv("MMVStartWithSwitch", uiRet);
  if (uiRet != 0) ReportStartFailure(pHandle);
}

void vidStopChan(uint32_t uiSwitch, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVStopWithSwitch", MMVStopWithSwitch(ReadHandle(pvArgs), uiSwitch));
}

void vidEnableSECSSend(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVSECSPARAMS stSecs = ReadRecord<tagMMVSECSPARAMS>(pvArgs);
  LogMmv("MMVEnableSecsInfo", MMVEnableSecsInfo(ReadHandle(pvArgs), 0, &stSecs, 1));
}

void vidEnableSECSRecv(uint32_t uiFlag, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVSECSPARAMS stSecs = ReadRecord<tagMMVSECSPARAMS>(pvArgs);
  LogMmv("MMVEnableSecsInfo",
         MMVEnableSecsInfo(ReadHandle(pvArgs), static_cast<uint8_t>(uiFlag & 0xFFu), &stSecs, 0));
}

void vidDisableSRTPSend(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVDisableSrtpSend", MMVDisableSrtpSend(ReadHandle(pvArgs)));
}

void vidDisableSRTPRecv(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVDisableSrtpRecv", MMVDisableSrtpRecv(ReadHandle(pvArgs)));
}

void vidControlModule(uint32_t uiControl, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVVideoControl", MMVVideoControl(ReadHandle(pvArgs), uiControl));
}

// The synchronous control, with its waiting caller's ticket as second value. One its caller gave
// up on before it came to run is not run: that caller was told it failed.
void vidControlModuleWaited(uint32_t uiControl, uint32_t uiTicket, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  if (!ClaimWaited(uiTicket)) {
    MEDIA_LOG_WARN("synchronous control %u no longer waited for: not run", uiTicket);
    return;
  }
  const uint32_t uiRet = MMVVideoControl(ReadHandle(pvArgs), uiControl);
  LogMmv("MMVVideoControl", uiRet);
  (void)CompleteWaited(uiTicket, uiRet);
}

void vidModifyCodec(uint32_t uiSwitch, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVCODEC stCodec = ReadRecord<tagMMVCODEC>(pvArgs);
  LogMmv("MMVModifyCodec", MMVModifyCodec(ReadHandle(pvArgs), &stCodec, uiSwitch));
}

void vidUpdateChanParams(uint32_t uiDirection, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVCHANPARAMS stChan = ReadRecord<tagMMVCHANPARAMS>(pvArgs);
  LogMmv("MMVUpdateChanParams", MMVUpdateChanParams(ReadHandle(pvArgs), &stChan, uiDirection));
}

void vidSetFecSend(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVFECPARAMS stFec = ReadRecord<tagMMVFECPARAMS>(pvArgs);
  LogMmv("MMVSetFecSend", MMVSetFecSend(ReadHandle(pvArgs), &stFec));
}

void vidSetFecRecv(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVFECPARAMS stFec = ReadRecord<tagMMVFECPARAMS>(pvArgs);
  LogMmv("MMVSetFecRecv", MMVSetFecRecv(ReadHandle(pvArgs), &stFec));
}

void vidSetARQCaps(uint32_t uiEnable, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVSetARQCaps", MMVSetARQCaps(ReadHandle(pvArgs), uiEnable));
}

void vidSetHarqCap(uint32_t uiValue, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVSetHarqCap", MMVSetHarqCap(ReadHandle(pvArgs), uiValue));
}

void vidSendKeyFrame(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVSendKeyFrame", MMVSendKeyFrame(ReadHandle(pvArgs)));
}

void vidRecvTmmbr(uint32_t uiValue, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVRecvTmmbr", MMVRecvTmmbr(ReadHandle(pvArgs), uiValue));
}

void vidSetRemoteIPAddr(uint32_t, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  tagMMVTRANS stTrans = ReadRecord<tagMMVTRANS>(pvArgs);
  LogMmv("MMVSetRemoteAddr", MMVSetRemoteAddr(ReadHandle(pvArgs), &stTrans));
}

void vidSetMouseState(uint32_t uiState, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVSetMouseHiddenState",
         MMVSetMouseHiddenState(ReadHandle(pvArgs), uiState == 0 ? 1 : 0));
}

void vidSendEncoderFlowCtrlInd(uint32_t uiRate, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVEncoderSendFlowCtrlInd", MMVEncoderSendFlowCtrlInd(ReadHandle(pvArgs), uiRate));
}

void vidSendEncoderFlowCtrlReq(uint32_t uiRate, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVEncoderSendFlowCtrlReq", MMVEncoderSendFlowCtrlReq(ReadHandle(pvArgs), uiRate));
}

void vidSetVelAuxMTUValue(uint32_t uiMtu, uint32_t, const void *pvArgs) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVSetVelAuxMTUValue", MMVSetVelAuxMTUValue(ReadHandle(pvArgs), uiMtu));
}

void vidSetSporadicAntiPkt(uint32_t uiValue, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetSporadicAntiPkt(uiValue);
}

void vidSetH264CifEncFmt(uint32_t uiValue, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetH264CIFEncFmt(uiValue);
}

void vidSetSecCloseTime(uint32_t uiValue, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetSecCloseTime(uiValue);
}

void vidSetAuxDelayPktMode(uint32_t uiValue, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetAuxDelayPktMode(uiValue);
}

void vidSetRtpFlowCtrlMode(uint32_t uiValue, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetRtpFlowCtrlMode(uiValue);
}

void vidSetDecArtifactFreezeCtrlMode(uint32_t uiValue, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetDecArtifactFreezeCtrlMode(uiValue);
}

void vidEnableZudOru(uint32_t uiMode, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVEnableZudOru(uiMode);
}

void vidSetLineBandWidth(uint32_t uiValue1, uint32_t uiValue2, const void *) {
  MEDIA_FUNC_TRACE();
  LogMmv("MMVSetLineBandWidth", MMVSetLineBandWidth(uiValue1, uiValue2));
}

void vidSetVelConfState(uint32_t uiState, uint32_t, const void *) {
  MEDIA_FUNC_TRACE();
  MMVSetConfState(uiState);
}

}  // namespace

// ---- Posting ------------------------------------------------------------------------------------

void CVideo::SetVideoITMSGCallback(VideoSendMsgToSelfFunc pfnFunc) {
  g_pfnVideoSendMsgToSelfCallBack.store(pfnFunc);
}

VideoSendMsgToSelfFunc CVideo::GetVideoITMSGCallback() {
  return g_pfnVideoSendMsgToSelfCallBack.load();
}

void CVideo::SetCloseWaitMaxMs(uint32_t uiMs) {
  g_uiCloseWaitMaxMs.store(uiMs);
}

uint32_t CVideo::GetCloseWaitMaxMs() {
  return g_uiCloseWaitMaxMs.load();
}

uint32_t CVideo::VideoAsynMsgCall(VideoAsynFunc pfnHandler, uint32_t uiValue1, uint32_t uiValue2,
                                  const uint8_t *pucArgs, uint32_t uiArgLen) {
  const VideoSendMsgToSelfFunc pfnSend = g_pfnVideoSendMsgToSelfCallBack.load();
  if (pfnSend == nullptr) {
    MEDIA_LOG_ERR("g_pfnVideoSendMsgToSelfCallBack is NULL");
    return 1;
  }
  return pfnSend(MEDIA_MSG_VIDEO_ASYN_CALL, pfnHandler, uiValue1, uiValue2, pucArgs, uiArgLen,
                 kMediaModuleVideo);
}

// ---- Direct operations --------------------------------------------------------------------------

uint32_t CVideo::OpenVideoHandle(void **ppHandle) {
  if (ppHandle == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pHandle");
    return kVideoErr;
  }
  MEDIA_LOG_INFO("call MMVOpenChannel");
  const uint32_t uiRet = MMVOpenChannel(ppHandle);
  if (uiRet != 0 || *ppHandle == nullptr) {
    MEDIA_LOG_ERR("Open Channel Error");
    return kVideoErr;
  }
  AddInstance(*ppHandle);
  return 0;
}

uint32_t CVideo::CloseVideoHandle(void **ppHandle) {
  if (ppHandle == nullptr || *ppHandle == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "*pHandle");
    return kVideoErr;
  }
  void *pHandle = *ppHandle;
  *ppHandle = nullptr;
  {
    // A close that has not run yet frees the instance itself once it has.
    PlaxScopedLock lock(&g_stWaitedMutex);
    for (WaitedCommand &r : WaitedCommands()) {
      if (r.pHandle == pHandle && !r.bDone) {
        r.bFreeWhenDone = true;
        MEDIA_LOG_WARN("close of %p still pending: the instance is freed once it has run", pHandle);
        return 0;
      }
    }
  }
  FreeInstance(pHandle);
  return 0;
}

uint32_t CVideo::SetEncoderMaxCap(void *pHandle, const tagMEDIA_S_ENCODER_MAX_CAP *pstCap) {
  if (pstCap == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pstCap");
    return kVideoErr;
  }
  return MMVSetEncoderMaxCap(pHandle, pstCap->auiValue[0], pstCap->auiValue[1], pstCap->auiValue[2],
                             pstCap->auiValue[3]);
}

uint32_t CVideo::SetLinkedInfo(void *pHandle, void *pvInfo, uint32_t uiValue) {
  const uint32_t uiRet = MMVSetLinkedInfo(pHandle, uiValue, pvInfo);
  if (uiRet != 0) MEDIA_LOG_ERR("MMVSetLinkedInfo Error, mmvRet: %u", uiRet);
  return uiRet;
}

uint32_t CVideo::SetNeedRemainFrame(void *pHandle, uint32_t uiFirst, uint32_t uiSecond) {
  return MMVSetNeedRemainFrame(pHandle, uiFirst, uiSecond);
}

// ---- Deferred commands ----------------------------------------------------------------------

uint32_t CVideo::Open(void **ppHandle, CMediaVideoParams *pParams) {
  return Open(ppHandle, pParams, 0xFFFFFFFFu);
}

uint32_t CVideo::Open(void **ppHandle, CMediaVideoParams *pParams, uint32_t uiSwitch) {
  if (pParams == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pParams");
    return kVideoErr;
  }
  tagMMVOPENPARAMS stParams;
  pParams->Copy(&stParams, pParams, uiSwitch);
  if (ppHandle == nullptr || *ppHandle == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "*pHandle");
    return kVideoErr;
  }
  MEDIA_LOG_INFO("Open Video Channel handle:%p, Open Video type: %u", static_cast<void *>(ppHandle),
                 uiSwitch);
  Block block = MakeBlock(*ppHandle, &stParams, sizeof(stParams));
  if (!block) return kVideoErr;
  if ((uiSwitch & kMediaSwitchEncoder) != 0) {
    MEDIA_LOG_INFO("Video Encoder open !");
    vidStopRTPKeepAliveThread();
  }
  (void)VideoAsynMsgCall(vidOpenChan, uiSwitch, 0, block.get(), kVideoOpenBlockLen);
  return 0;
}

uint32_t CVideo::Close(void **ppHandle, uint32_t uiSwitch) {
  MEDIA_FUNC_TRACE();
  if (ppHandle == nullptr || *ppHandle == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "*pHandle");
    return kVideoErr;
  }
  void *pHandle = *ppHandle;
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  if (pMsg != nullptr && pMsg->IsTaskThread()) {
    // Called from a command on the task itself (an event callback, say): a posted close would
    // run only after this command, so the wait could never end. The close runs here, in its
    // turn, without the close lock, which another caller holds while it waits for this task.
    const uint32_t uiRet = MMVCloseWithSwitch(pHandle, uiSwitch);
    if (uiRet != 0) {
      MEDIA_LOG_ERR("MMVCloseWithSwitch Error, mmvRet: %u", uiRet);
      return kVideoErr;
    }
    return 0;
  }
  MediaLocker lock(m_pMediaVideoMutex);
  MEDIA_LOG_INFO("enter m_pMediaVideoMutex!");
  const uint32_t uiTicket = ListWaited(pHandle, false, GenerationOf(pHandle));
  if (PostHandle(vidCloseChn, pHandle, uiSwitch, uiTicket) != 0) {
    MEDIA_LOG_ERR("err>video Asyn msg send fail!");
    ForgetWaited(uiTicket);
    return kVideoErr;
  }
  MEDIA_LOG_INFO("wait for close begin");
  const uint32_t uiWaitMaxMs = g_uiCloseWaitMaxMs.load();
  uint32_t uiResult = 0;
  uint32_t uiWaitedMs = 0;
  const bool bDone = WaitForCommand(uiTicket, uiWaitMaxMs, &uiResult, &uiWaitedMs);
  MEDIA_LOG_INFO("wait for close end (%u ms)", uiWaitedMs);
  if (!bDone) {
    MEDIA_LOG_ERR("close of %p did not run within %u ms", pHandle, uiWaitMaxMs);
    return kVideoErr;
  }
  if (uiResult != 0) return kVideoErr;  // the module refused the close: not reported as done
  if ((uiSwitch & kMediaSwitchEncoder) != 0 && m_bDataChannel == 1) {
    MEDIA_LOG_INFO("Video Encoder close !");
    vidStartRTPKeepAliveThread();
  }
  return 0;
}

uint32_t CVideo::CloseAndRelease(void **ppHandle, uint32_t uiSwitch, uint64_t ulGeneration) {
  MEDIA_FUNC_TRACE();
  if (ppHandle == nullptr || *ppHandle == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "*pHandle");
    return kVideoErr;
  }
  void *pHandle = *ppHandle;
  *ppHandle = nullptr;
  if (!IsInstanceOf(pHandle, ulGeneration)) {
    // The shut-down's sweep closed it (the address may name an instance of a later start now).
    MEDIA_LOG_WARN("channel %p of an earlier start was released by its shut-down: left alone",
                   pHandle);
    return 0;
  }
  const uint32_t uiTicket = ListWaited(pHandle, true, ulGeneration);
  // A full queue drains: a few tries before the close is given up.
  constexpr uint32_t kPostTries = 50;
  constexpr uint32_t kPostPauseMs = 10;
  for (uint32_t i = 0; i < kPostTries; ++i) {
    if (PostHandle(vidCloseChn, pHandle, uiSwitch, uiTicket) == 0) return 0;
    CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
    if (pMsg == nullptr || !pMsg->IsRunning()) break;
    PLAX_SleepMs(kPostPauseMs);
  }
  ForgetWaited(uiTicket);
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  if (pMsg != nullptr && pMsg->IsRunning()) {
    // The task runs but takes nothing: the module keeps the instance rather than have it
    // closed beside the task.
    MEDIA_LOG_ERR("close of %p could not be queued; left to the module", pHandle);
    return kVideoErr;
  }
  // No task: only the service's shut-down drives the module now, and its sweep closes every
  // instance still listed. Closing it here too would drive one instance from two threads.
  MEDIA_LOG_INFO("media task not running: channel %p left to the shut-down's sweep", pHandle);
  return 0;
}

uint32_t CVideo::CloseLeftChannels() {
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  if (pMsg != nullptr && pMsg->IsRunning()) {
    MEDIA_LOG_ERR("media task still runs: the channels left are not closed beside it");
    return 0;
  }
  std::map<void *, uint64_t> mapLeft;
  {
    // Every instance left is this sweep's from here on, and what is made later belongs to the
    // next start: a late owner of one of these finds it gone.
    PlaxScopedLock lock(&g_stInstanceMutex);
    mapLeft.swap(Instances());
    ++g_ulInstanceGeneration;
  }
  {
    // Commands that never ran (the task is gone) will not run: a caller still waiting for one
    // learns so at once. One that ran stays until its caller has taken the answer.
    PlaxScopedLock lock(&g_stWaitedMutex);
    auto &rVec = WaitedCommands();
    rVec.erase(
        std::remove_if(rVec.begin(), rVec.end(), [](const WaitedCommand &r) { return !r.bDone; }),
        rVec.end());
  }
  for (const auto &rLeft : mapLeft) {
    void *pHandle = rLeft.first;
    MEDIA_LOG_INFO("channel %p still open at shut-down: closing it", pHandle);
    const uint32_t uiRet = MMVCloseWithSwitch(pHandle, kMediaSwitchAll);
    if (uiRet != 0) MEDIA_LOG_ERR("MMVCloseWithSwitch Error, mmvRet: %u", uiRet);
    ReleaseTakenInstance(pHandle);
  }
  return static_cast<uint32_t>(mapLeft.size());
}

uint64_t CVideo::InstanceGeneration() {
  PlaxScopedLock lock(&g_stInstanceMutex);
  return g_ulInstanceGeneration;
}

size_t CVideo::PendingCloseCount() {
  PlaxScopedLock lock(&g_stWaitedMutex);
  return WaitedCommands().size();
}

uint32_t CVideo::Start(void *pHandle, uint32_t uiSwitch) {
  (void)PostHandle(vidStartChan, pHandle, uiSwitch, 0);
  return 0;
}

uint32_t CVideo::Stop(void *pHandle, uint32_t uiSwitch) {
  (void)PostHandle(vidStopChan, pHandle, uiSwitch, 0);
  if ((uiSwitch & kMediaSwitchEncoder) != 0 && m_bDataChannel == 1) {
    MEDIA_LOG_INFO("Video Encoder stop !");
    vidStartRTPKeepAliveThread();
  }
  return 0;
}

uint32_t CVideo::SetSecsSend(const void *pHandle, const tagMMVSECSPARAMS *pstParams) {
  if (pstParams == nullptr) return kVideoErr;
  Block block = MakeBlock(pHandle, pstParams, sizeof(*pstParams));
  if (!block) return kVideoErr;
  (void)VideoAsynMsgCall(vidEnableSECSSend, 0, 0, block.get(), kVideoSecsBlockLen);
  return 0;
}

uint32_t CVideo::SetSecsRecv(const void *pHandle, uint8_t ucFlag,
                             const tagMMVSECSPARAMS *pstParams) {
  if (pstParams == nullptr) return kVideoErr;
  Block block = MakeBlock(pHandle, pstParams, sizeof(*pstParams));
  if (!block) return kVideoErr;
  (void)VideoAsynMsgCall(vidEnableSECSRecv, ucFlag, 0, block.get(), kVideoSecsBlockLen);
  return 0;
}

uint32_t CVideo::SetRtpSend(void *pHandle) {
  (void)PostHandle(vidDisableSRTPSend, pHandle, 0, 0);
  return 0;
}

uint32_t CVideo::SetRtpRecv(void *pHandle) {
  (void)PostHandle(vidDisableSRTPRecv, pHandle, 0, 0);
  return 0;
}

namespace {

// The control word's part bits from the module argument.
uint32_t ControlBitsOfModule(uint32_t uiModule) {
  uint32_t uiBits = 0;
  if ((uiModule & 0x01u) != 0) uiBits |= 0x10u;
  if ((uiModule & 0x02u) != 0) uiBits |= 0x02u;
  if ((uiModule & 0x04u) != 0) uiBits |= 0x01u;
  if ((uiModule & 0x08u) != 0) uiBits |= 0x04u;
  if ((uiModule & 0x10u) != 0) uiBits |= 0x08u;
  return uiBits;
}

// The control word of an option and a module; false (logged) when either is invalid.
bool MakeControlWord(uint32_t uiOption, uint32_t uiModule, uint32_t *puiControl) {
  if ((uiOption & 0xFFu) == 0 || (uiModule & 0xFFu) == 0) {
    MEDIA_LOG_ERR("Option %X or Module %X is invalid", uiOption, uiModule);
    return false;
  }
  *puiControl = ((uiOption & 0xFFu) << 8) | ControlBitsOfModule(uiModule);
  return true;
}

}  // namespace

uint32_t CVideo::VideoControl(void *pHandle, uint32_t uiOption, uint32_t uiModule,
                              uint32_t uiSync) {
  MEDIA_FUNC_TRACE();
  if (uiSync != 0) {
    VideoControlCall stCall{};
    const uint32_t uiRet = BeginVideoControl(pHandle, uiOption, uiModule, &stCall);
    return uiRet != 0 ? uiRet : FinishVideoControl(stCall);
  }
  uint32_t uiControl = 0;
  if (!MakeControlWord(uiOption, uiModule, &uiControl)) return kVideoErr;
  (void)PostHandle(vidControlModule, pHandle, uiControl, 0);
  return 0;
}

uint32_t CVideo::BeginVideoControl(void *pHandle, uint32_t uiOption, uint32_t uiModule,
                                   VideoControlCall *pstCall) {
  if (pstCall == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pstCall");
    return kVideoErr;
  }
  uint32_t uiControl = 0;
  if (!MakeControlWord(uiOption, uiModule, &uiControl)) return kVideoErr;
  CMediaMsg *pMsg = GetMediaServiceGlobal()->m_pMediaMsg;
  if (pMsg != nullptr && pMsg->IsTaskThread()) {
    // On the task itself a posted control would wait for its own turn: it runs when finished,
    // here, before anything queued after it.
    *pstCall = {pHandle, uiControl, 0};
    return 0;
  }
  const uint32_t uiTicket = ListWaited(nullptr, false, 0);
  if (PostHandle(vidControlModuleWaited, pHandle, uiControl, uiTicket) != 0) {
    MEDIA_LOG_ERR("synchronous control of %p could not be queued", pHandle);
    ForgetWaited(uiTicket);
    return kVideoErr;
  }
  *pstCall = {pHandle, uiControl, uiTicket};
  return 0;
}

uint32_t CVideo::FinishVideoControl(const VideoControlCall &rstCall) {
  if (rstCall.uiTicket == 0) {
    const uint32_t uiRet = MMVVideoControl(rstCall.pHandle, rstCall.uiControl);
    LogMmv("MMVVideoControl", uiRet);
    return uiRet;
  }
  uint32_t uiResult = 0;
  uint32_t uiWaitedMs = 0;
  if (!WaitForCommand(rstCall.uiTicket, kMediaVideoControlTimeoutMs, &uiResult, &uiWaitedMs)) {
    MEDIA_LOG_ERR("synchronous control of %p did not run (waited %u ms)", rstCall.pHandle,
                  uiWaitedMs);
    return kVideoErr;
  }
  return uiResult;
}

uint32_t CVideo::ModifyCodec(void *pHandle, CMediaVideoCodec *pCodec, uint32_t uiSwitch) {
  if (NullHandle(pHandle)) return kVideoErr;
  if (pCodec == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pCodec");
    return kVideoErr;
  }
  tagMMVCODEC stCodec;
  pCodec->Copy(&stCodec, pCodec);
  Block block = MakeBlock(pHandle, &stCodec, sizeof(stCodec));
  if (!block) return kVideoErr;
  (void)VideoAsynMsgCall(vidModifyCodec, uiSwitch, 0, block.get(), kVideoCodecBlockLen);
  return 0;
}

uint32_t CVideo::UpdateCodec(void *pHandle, CMediaVideoParams *pParams, uint32_t uiDirection) {
  MEDIA_FUNC_TRACE();
  if (NullHandle(pHandle)) return kVideoErr;
  if (pParams == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pParams");
    return kVideoErr;
  }
  MEDIA_LOG_INFO("iDirection:%u", uiDirection);
  const CMediaVideoCodec *pCodec = nullptr;
  if ((uiDirection & kMediaSwitchEncoder) != 0) {
    pCodec = &pParams->m_stEncoder;
  } else if ((uiDirection & kMediaSwitchDecoder) != 0) {
    pCodec = &pParams->m_stDecoder;
  } else {
    MEDIA_LOG_ERR("invalid iDirection:%u", uiDirection);
    return kVideoErr;
  }
  tagMMVCHANPARAMS stChan;
  (void)memset_s(&stChan, sizeof(stChan), 0, sizeof(stChan));
  if (pCodec->m_uiStreamSrcType == kMediaStreamSrcVelAux &&
      (uiDirection & kMediaSwitchDecoder) != 0) {
    if (strcpy_s(stChan.acCodecName, sizeof(stChan.acCodecName) - 1,
                 pCodec->m_strCodecName.c_str()) != 0) {
      MEDIA_LOG_ERR("strcpy_s fail!");
    }
    stChan.uiPayloadType = pCodec->m_uiPayloadType;
    stChan.uiChanKind = kMediaStreamSrcVelAux;
  }
  stChan.uiWidth = pCodec->m_uiWidth;
  stChan.uiHeight = pCodec->m_uiHeight;
  stChan.usFrameRate = static_cast<uint16_t>(pCodec->m_uiFrameRate);
  stChan.uiBitRate = pCodec->m_uiBandwidth;
  if (pCodec->m_uiEncryptBandwidth != 0) {
    stChan.uiBitRate = pCodec->m_uiEncryptBandwidth;
    MEDIA_LOG_DEBUG("Update Encypt data rate: %u", pCodec->m_uiEncryptBandwidth);
  }
  stChan.uiMinBitrate = pCodec->m_uiMinBitrate;
  stChan.uiMaxBitrate = pCodec->m_uiMaxBitrate;
  stChan.uiMinFramerate = pCodec->m_uiMinFrameRate;
  stChan.usProfileLevel = pCodec->m_usLevel;
  stChan.ulAuxFormatCap = pCodec->m_ulAuxFormatCap;
  stChan.uiChanWord = pParams->m_uiChanWord;
  stChan.bTmmbrEnabled = pParams->m_bTmmbrEnabled;
  stChan.uiLineBandwidth = pCodec->m_uiLineBandwidth;
  // The module walks uiResolutionNum entries of its four-entry table: a larger count from the
  // parameter set is cut to the table.
  const uint32_t uiLevels = std::min<uint32_t>(pCodec->m_uiResolutionNum, MMV_RESOLUTION_MAX);
  if (pCodec->m_uiResolutionNum > MMV_RESOLUTION_MAX) {
    MEDIA_LOG_WARN("resolution count %u cut to %u", pCodec->m_uiResolutionNum,
                   static_cast<uint32_t>(MMV_RESOLUTION_MAX));
  }
  stChan.uiResolutionNum = uiLevels;
  static_assert(sizeof(MMVResolutionLevel) == 6 * sizeof(uint32_t), "six words a level");
  for (uint32_t i = 0; i < uiLevels; ++i) {
    (void)memcpy_s(&stChan.astResolution[i], sizeof(stChan.astResolution[i]),
                   pCodec->m_astResolution[i].auiWord, sizeof(MMVResolutionLevel));
  }
  Block block = MakeBlock(pHandle, &stChan, sizeof(stChan));
  if (!block) return kVideoErr;
  (void)VideoAsynMsgCall(vidUpdateChanParams, uiDirection, 0, block.get(), kVideoChanBlockLen);
  return 0;
}

namespace {

uint32_t PostFec(VideoAsynFunc pfnHandler, void *pHandle, const CMediaVideoCodec *pCodec) {
  if (NullHandle(pHandle)) return kVideoErr;
  if (pCodec == nullptr) {
    MEDIA_LOG_ERR("%s PTR is Null.", "pCodec");
    return kVideoErr;
  }
  tagMMVFECPARAMS stFec;
  stFec.uiFecValue1 = pCodec->m_uiFecParam2;
  stFec.uiFecValue2 = pCodec->m_uiFecParam1;
  stFec.uiFecType = pCodec->m_uiSendFecType;
  Block block = MakeBlock(pHandle, &stFec, sizeof(stFec));
  if (!block) return kVideoErr;
  (void)CVideo::VideoAsynMsgCall(pfnHandler, 0, 0, block.get(), kVideoFecBlockLen);
  return 0;
}

}  // namespace

uint32_t CVideo::SetFecSend(void *pHandle, CMediaVideoCodec *pCodec) {
  return PostFec(vidSetFecSend, pHandle, pCodec);
}

uint32_t CVideo::SetFecRecv(void *pHandle, CMediaVideoCodec *pCodec) {
  return PostFec(vidSetFecRecv, pHandle, pCodec);
}

#define MEDIA_VIDEO_HANDLE_CMD(method, handler)              \
  uint32_t CVideo::method(void *pHandle, uint32_t uiValue) { \
    if (NullHandle(pHandle)) return kVideoErr;               \
    (void)PostHandle(handler, pHandle, uiValue, 0);          \
    return 0;                                                \
  }
MEDIA_VIDEO_HANDLE_CMD(SetARQCaps, vidSetARQCaps)
MEDIA_VIDEO_HANDLE_CMD(SetHARQCap, vidSetHarqCap)
MEDIA_VIDEO_HANDLE_CMD(RecvTmmbr, vidRecvTmmbr)
MEDIA_VIDEO_HANDLE_CMD(SendFlowCtrlInd, vidSendEncoderFlowCtrlInd)
MEDIA_VIDEO_HANDLE_CMD(SendFlowCtrlReq, vidSendEncoderFlowCtrlReq)
#undef MEDIA_VIDEO_HANDLE_CMD

// The module's answer to the value is known here, before the post: a caller that keeps the MTU
// for the channel's next open keeps only one the channel took.
uint32_t CVideo::SetVelAuxMTU(void *pHandle, uint32_t uiMtu) {
  if (NullHandle(pHandle)) return kVideoErr;
  if (MMVCheckVelAuxMTUValue(uiMtu) != MMV_OK) {
    MEDIA_LOG_ERR("mtu %u refused by the video module", uiMtu);
    return kVideoErr;
  }
  (void)PostHandle(vidSetVelAuxMTUValue, pHandle, uiMtu, 0);
  return 0;
}

uint32_t MEDIA_CheckVelAuxMTU(uint32_t uiMtu) {
  return MMVCheckVelAuxMTUValue(uiMtu) == MMV_OK ? MEDIA_OK : MEDIA_ERR_FAILED;
}

uint32_t CVideo::SendKeyFrame(void *pHandle) {
  if (NullHandle(pHandle)) return kVideoErr;
  (void)PostHandle(vidSendKeyFrame, pHandle, 0, 0);
  return 0;
}

uint32_t CVideo::SetRemoteIpAddr(const void *pHandle, const CIpAddr &rAddr) {
  MEDIA_FUNC_TRACE();
  tagMMVTRANS stTrans;
  (void)memset_s(&stTrans, sizeof(stTrans), 0, sizeof(stTrans));
  if (strcpy_s(stTrans.acRemoteAddr, sizeof(stTrans.acRemoteAddr), rAddr.m_strIpAddr.c_str()) !=
      0) {
    MEDIA_LOG_ERR("strcpy_s fail!");
  }
  stTrans.usRemotePort = rAddr.m_usPort;
  stTrans.usRemotePort2 = rAddr.m_usPort2;
  Block block = MakeBlock(pHandle, &stTrans, sizeof(stTrans));
  if (!block) return kVideoErr;
  (void)VideoAsynMsgCall(vidSetRemoteIPAddr, 0, 0, block.get(), kVideoTransBlockLen);
  return 0;
}

uint32_t CVideo::SetMouseHiddenState(void *pHandle, int iState) {
  (void)PostHandle(vidSetMouseState, pHandle, static_cast<uint32_t>(iState), 0);
  return 0;
}

#define MEDIA_VIDEO_VALUE_CMD(method, handler)               \
  void CVideo::method(uint32_t uiValue) {                    \
    (void)VideoAsynMsgCall(handler, uiValue, 0, nullptr, 0); \
  }
MEDIA_VIDEO_VALUE_CMD(SetSporadicAntiPkt, vidSetSporadicAntiPkt)
MEDIA_VIDEO_VALUE_CMD(SetH264CifEncFmt, vidSetH264CifEncFmt)
MEDIA_VIDEO_VALUE_CMD(SetSecCloseTime, vidSetSecCloseTime)
MEDIA_VIDEO_VALUE_CMD(SetAuxDelayPktMode, vidSetAuxDelayPktMode)
MEDIA_VIDEO_VALUE_CMD(SetRtpFlowCtrlMode, vidSetRtpFlowCtrlMode)
MEDIA_VIDEO_VALUE_CMD(SetDecArtifactFreezeCtrlMode, vidSetDecArtifactFreezeCtrlMode)
MEDIA_VIDEO_VALUE_CMD(EnableZudOru, vidEnableZudOru)
#undef MEDIA_VIDEO_VALUE_CMD

uint32_t CVideo::SetLineBandWidth(uint32_t uiValue1, uint32_t uiValue2) {
  (void)VideoAsynMsgCall(vidSetLineBandWidth, uiValue1, uiValue2, nullptr, 0);
  return 0;
}

uint32_t CVideo::SetVelConfState(uint32_t uiState) {
  (void)VideoAsynMsgCall(vidSetVelConfState, uiState, 0, nullptr, 0);
  return 0;
}
