// Client core: the one client manager, start-up and shut-down in their fixed order, the three
// service threads (message-bus loop, main thread, notify thread) and the two queues.
//
// Threads: ProjectionClientInit and ProjectionClientUninit run on the app's thread (never at the
// same time: the exported functions serialise them). The main thread runs its own set-up, then
// every interface message from "process". The notify thread runs every notification from
// "notify". The manager's loop and status flags are atomics; everything else in it is written
// by start-up before the threads start and read by shut-down after they were joined.
#include <new>
#include <thread>

#include "common/common_api.h"
#include "lumora_build_version.h"
#include "projection/projection_internal.h"

namespace {

std::atomic<ProjectionClientGlbMngr *> g_pstClientGlbMngr{nullptr};

// Set on the main and notify threads, which shut-down joins and so must never run it.
thread_local bool t_bClientThread = false;
// Set on the notify thread only: a post it makes to a full "notify" cannot wait for itself.
thread_local bool t_bNotifyThread = false;
// The thread that must keep answering its peer (the control channel's receive thread): its
// posts to a full "notify" queue wait only briefly (see ProjectionClientMsgAsynsend). Kept as an
// id rather than a thread-local mark: this library may be loaded at run time, and the dynamic
// thread-local blocks of its ended threads are reused under the race detector's eyes.
std::atomic<std::thread::id> g_idLiveThread{std::thread::id()};

// The bus loop is started once per process and never stopped: a later start-up reuses it.
std::atomic<bool> g_bMsgpThreadStarted{false};

constexpr uint32_t kPollMs = 10;
constexpr uint32_t kMsgpPolls = 501;
constexpr uint32_t kMainPolls = 500;
constexpr uint32_t kLoopSleepMs = 2;
constexpr uint32_t kConnectCloseWaitMs = 5000;
// Shut-down waits on every call for its own request to be handled (a few milliseconds when
// nothing is under way): short steps keep each shut-down from sleeping 50 ms for it.
constexpr uint32_t kConnectCloseStepMs = 5;
constexpr uint32_t kMainThreadSetupFailed = 8;
constexpr uint32_t kNotifyDrainMs = 5000;   // shut-down's bound on delivering what is queued
constexpr uint32_t kRequestDrainMs = 5000;  // and on answering the requests still queued
constexpr uint32_t kLoopStopped = 2;        // bIsMainRun after shut-down: the loop never (re)starts

void *ProjectionClientMsgProcInit(void *) {
  const uint32_t uiRet = PLAX_MSGP_Main();
  g_bMsgpThreadStarted.store(false);
  if (uiRet != PLAX_MSG_OK) PC_LOG_WARN("PLAX_MSGP_Main returned 0x%x", uiRet);
  return nullptr;
}

uint32_t ProjectionClientRegisterMainMsgProc() {
  uint32_t uiRet =
      PLAX_MSG_Init(PROJECTION_PROCESS_QUEUE, PROJECTION_QUEUE_BYTES, PROJECTION_QUEUE_COUNT);
  if (uiRet != PLAX_MSG_OK) {
    PC_LOG_ERR("PLAX_MSG_Init process failed : 0x%x", uiRet);
    return uiRet;
  }
  PC_LOG_INFO("main msg init ok");
  uiRet = PLAX_MSG_RegisterMIDByName(PROJECTION_PROCESS_QUEUE, 0, ProjectionClientMainMsgProc);
  if (uiRet != PLAX_MSG_OK) {
    PC_LOG_ERR("PLAX_MSG_RegisterMIDByName process failed : 0x%x", uiRet);
    (void)PLAX_MSG_DestroyByName(PROJECTION_PROCESS_QUEUE);
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("main msg registed ok");
  return PROJECTION_E_OK;
}

void ProjectionClientUnregisterMainMsgProc() {
  const uint32_t uiRet = PLAX_MSG_UnRegMIDByName(PROJECTION_PROCESS_QUEUE, 0);
  if (uiRet != PLAX_MSG_OK) {
    PC_LOG_ERR("PLAX_MSG_UnRegMIDByName err(APP) : %x", uiRet);
    return;
  }
  PC_LOG_INFO("PLAX_MSG_UnRegMIDByName ok(APP)");
  (void)PLAX_MSG_DestroyByName(PROJECTION_PROCESS_QUEUE);
}

uint32_t ProjectionClientRegisterNotifyMsgProc() {
  uint32_t uiRet =
      PLAX_MSG_Init(PROJECTION_NOTIFY_QUEUE, PROJECTION_QUEUE_BYTES, PROJECTION_QUEUE_COUNT);
  if (uiRet != PLAX_MSG_OK) return uiRet;
  uiRet = PLAX_MSG_RegisterMIDByName(PROJECTION_NOTIFY_QUEUE, 0, ProjectionClientNotifyMsgProc);
  if (uiRet != PLAX_MSG_OK) {
    (void)PLAX_MSG_DestroyByName(PROJECTION_NOTIFY_QUEUE);
    return uiRet;
  }
  return PROJECTION_E_OK;
}

void ProjectionClientUnregisterNotifyMsgProc() {
  const uint32_t uiRet = PLAX_MSG_UnRegMIDByName(PROJECTION_NOTIFY_QUEUE, 0);
  if (uiRet != PLAX_MSG_OK) {
    PC_LOG_ERR("PLAX_MSG_UnRegMIDByName err(NOTIFY) : %x", uiRet);
    return;
  }
  (void)PLAX_MSG_DestroyByName(PROJECTION_NOTIFY_QUEUE);
}

void ProjectionClientStopHttpsClient() {
  ProjectionClientUninitHttpsClientToProjectionSrv();
  ProjectionClientUninitHttpsToRkz();
}

uint32_t ProjectionClientStartHttpsClient() {
  uint32_t uiRet = ProjectionClientInitHttps();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("init https client with server FAILED[0x%x]", uiRet);
    return uiRet;
  }
  uiRet = ProjectionClientInitHttpsToRkz();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("init https client with rkz FAILED[0x%x]", uiRet);
    ProjectionClientUninitHttpsClientToProjectionSrv();
    return uiRet;
  }
  return PROJECTION_E_OK;
}

// The main thread's set-up; on failure everything it made is released again.
uint32_t ProjectionClientMainProcInit() {
  uint32_t uiRet = ProjectionClientRegisterMainMsgProc();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("register main msg proc failed : 0x%x!", uiRet);
    return uiRet;
  }
  uiRet = ProjectionClientStartHttpsClient();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("start https client failed : 0x%x!, begin unregister main msg", uiRet);
    ProjectionClientUnregisterMainMsgProc();
    return uiRet;
  }
  uiRet = ProjectionClientCfgInit();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("init cfg failed : 0x%x!", uiRet);
    ProjectionClientStopHttpsClient();
    ProjectionClientUnregisterMainMsgProc();
    return uiRet;
  }
  uiRet = ProjectionClientInitMediaService();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("init media service failed : 0x%x!", uiRet);
    (void)ProjectionClientUninitMediaService();
    ProjectionClientCfgUninit();
    ProjectionClientStopHttpsClient();
    ProjectionClientUnregisterMainMsgProc();
    return uiRet;
  }
  return PROJECTION_E_OK;
}

// bKeepMediaService: a screen-size tick still reads the media service's record, which is then
// kept for it.
void ProjectionClientMainProcUninit(bool bKeepMediaService) {
  ProjectionClientStopHttpsClient();
  ProjectionClientCfgUninit();
  (void)ProjectionClientUninitMediaService(bKeepMediaService);
}

// Takes every message waiting in a queue at one wake, in queue order (a backlog is worked off at
// once, not one message per sleep), until the queue is empty or its loop is told to stop. Bounded
// by the queue's count, so that a producer as fast as the handlers cannot keep the loop from its
// stop flag.
// Dispatches what waits on pcQueue, at most one queue's worth, while pbRun (when given) reads 1;
// false when it stopped at the deadline (0 = none) with messages possibly still queued.
bool DispatchQueued(const char *pcQueue, const std::atomic<uint32_t> *pbRun,
                    uint64_t ulDeadlineUs) {
  for (uint32_t uiTaken = 0; uiTaken < PROJECTION_QUEUE_COUNT; ++uiTaken) {
    if (pbRun != nullptr && pbRun->load() != 1) return true;
    if (ulDeadlineUs != 0 && PLAX_GetMonoTimeUs() >= ulDeadlineUs) return false;
    const uint32_t uiRet = PLAX_MSG_GetAndDispatchByName(pcQueue, 1);
    // A message without a handler is dropped by the bus and the next one is taken; any other
    // failure (empty, no memory, queue gone) waits for the next wake.
    if (uiRet != PLAX_MSG_OK && uiRet != PLAX_MSG_ERR_NO_HANDLER) return true;
  }
  return true;
}

void DispatchWaiting(const char *pcQueue, const std::atomic<uint32_t> &bRun) {
  (void)DispatchQueued(pcQueue, &bRun, 0);
}

void *ProjectionClientMainProc(void *pArg) {
  t_bClientThread = true;
  auto *pstMngr = static_cast<ProjectionClientGlbMngr *>(pArg);
  if (ProjectionClientMainProcInit() != PROJECTION_E_OK) {
    PC_LOG_ERR("thread main proc init fail");
    pstMngr->uiMainSetupState.store(PROJECTION_SETUP_FAILED);
    return reinterpret_cast<void *>(static_cast<uintptr_t>(kMainThreadSetupFailed));
  }
  pstMngr->uiMainSetupState.store(PROJECTION_SETUP_DONE);
  // A shut-down that came first (start-up gave up waiting) has marked the loop stopped: the loop
  // then never starts, and shut-down releases the set-up.
  uint32_t uiIdle = 0;
  (void)pstMngr->bIsMainRun.compare_exchange_strong(uiIdle, 1);
  while (pstMngr->bIsMainRun.load() == 1) {
    (void)PLAX_SleepMs(kLoopSleepMs);
    DispatchWaiting(PROJECTION_PROCESS_QUEUE, pstMngr->bIsMainRun);
  }
  // Requests still queued when shut-down stopped the loop (its wait ran out behind a long
  // connect) are answered, not dropped with the queue; bounded in count and in time.
  const uint64_t ulDeadlineUs = PLAX_GetMonoTimeUs() + uint64_t{kRequestDrainMs} * 1000u;
  if (!DispatchQueued(PROJECTION_PROCESS_QUEUE, nullptr, ulDeadlineUs))
    PC_LOG_ERR("requests still queued after %u ms of shut-down are dropped", kRequestDrainMs);
  ProjectionClientUnregisterMainMsgProc();
  PC_LOG_INFO("projection_client_main_thread leave");
  return nullptr;
}

// Delivers what is still queued on "notify" when shut-down stops its loop (the connection's last
// words, "disconnected" among them), bounded in count and in time so that a callback that takes
// seconds holds shut-down for at most kNotifyDrainMs more.
void DrainNotifications() {
  const uint64_t ulDeadlineUs = PLAX_GetMonoTimeUs() + uint64_t{kNotifyDrainMs} * 1000u;
  if (!DispatchQueued(PROJECTION_NOTIFY_QUEUE, nullptr, ulDeadlineUs))
    PC_LOG_ERR("notifications still queued after %u ms of shut-down are dropped", kNotifyDrainMs);
}

void *ProjectionClientNotifyThread(void *pArg) {
  t_bClientThread = true;
  t_bNotifyThread = true;
  auto *pstMngr = static_cast<ProjectionClientGlbMngr *>(pArg);
  // The loop flag is set by start-up before this thread is created, so that a shut-down that
  // follows at once cannot be overtaken by the thread setting it again.
  PC_LOG_INFO("ProjectionClientNotifyThread enter, bIsNotifyInit : %u",
              pstMngr->bIsNotifyInit.load());
  while (pstMngr->bIsNotifyInit.load() == 1) {
    (void)PLAX_SleepMs(kLoopSleepMs);
    DispatchWaiting(PROJECTION_NOTIFY_QUEUE, pstMngr->bIsNotifyInit);
  }
  DrainNotifications();
  ProjectionClientUnregisterNotifyMsgProc();
  PC_LOG_INFO("ProjectionClientNotifyThread leave");
  return nullptr;
}

uint32_t ProjectionClientWaitMsgpRunning(ProjectionClientGlbMngr *pstMngr) {
  for (uint32_t uiCount = 0; uiCount < kMsgpPolls; ++uiCount) {
    if (PLAX_MSGP_IsRuning() == 1) {
      pstMngr->bIsRuning.store(1);
      PC_LOG_INFO("wait msg init finish count: %u", uiCount);
      return PROJECTION_E_OK;
    }
    (void)PLAX_SleepMs(kPollMs);
  }
  PC_LOG_ERR("thread msgp proc init fail");
  return PROJECTION_E_FAILED;
}

uint32_t ProjectionClientWaitMainThread(ProjectionClientGlbMngr *pstMngr) {
  for (uint32_t uiCount = 0; uiCount < kMainPolls; ++uiCount) {
    if (pstMngr->bIsMainRun.load() == 1) {
      PC_LOG_INFO("wait main thread init finish count: %u", uiCount);
      return PROJECTION_E_OK;
    }
    if (pstMngr->uiMainSetupState.load() == PROJECTION_SETUP_FAILED) break;
    (void)PLAX_SleepMs(kPollMs);
  }
  PC_LOG_ERR("main msg thread init fail!");
  return PROJECTION_E_FAILED;
}

uint32_t ProjectionClientNotifyProc(ProjectionClientGlbMngr *pstMngr) {
  uint32_t uiRet = ProjectionClientRegisterNotifyMsgProc();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("register notify msg proc failed : 0x%x!", uiRet);
    return uiRet;
  }
  pstMngr->bIsNotifyInit.store(1);
  const int iRet = PLAX_PthreadCreate(&pstMngr->stMsgNotifyThread, nullptr,
                                      ProjectionClientNotifyThread, pstMngr);
  if (iRet != 0) {
    pstMngr->bIsNotifyInit.store(0);
    PC_LOG_ERR("create app notify thread failed : 0x%x!", static_cast<unsigned>(iRet));
    (void)PLAX_MSG_DestroyByName(PROJECTION_NOTIFY_QUEUE);
    return static_cast<uint32_t>(iRet);
  }
  pstMngr->bNotifyThreadCreated = true;
  return PROJECTION_E_OK;
}

uint32_t ProjectionClientStartServiceThread(ProjectionClientGlbMngr *pstMngr) {
  if (!g_bMsgpThreadStarted.load() && PLAX_MSGP_IsRuning() != 1) {
    const int iRet =
        PLAX_PthreadCreate(&pstMngr->stMsgpThread, nullptr, ProjectionClientMsgProcInit, nullptr);
    if (iRet != 0) {
      PC_LOG_ERR("PLAX_PthreadCreate msgp thread failed[0x%x]", static_cast<unsigned>(iRet));
      return static_cast<uint32_t>(iRet);
    }
    // The bus loop lives for the rest of the process; nobody joins it.
    (void)PLAX_PthreadDetach(pstMngr->stMsgpThread);
    g_bMsgpThreadStarted.store(true);
  }
  uint32_t uiRet = ProjectionClientWaitMsgpRunning(pstMngr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("wait for msgp thread start failed[0x%x]", uiRet);
    return uiRet;
  }
  const int iRet =
      PLAX_PthreadCreate(&pstMngr->stMainThread, nullptr, ProjectionClientMainProc, pstMngr);
  if (iRet != 0) {
    PC_LOG_ERR("PLAX_PthreadCreate main thread failed : %x", static_cast<unsigned>(iRet));
    return static_cast<uint32_t>(iRet);
  }
  pstMngr->bMainThreadCreated = true;
  uiRet = ProjectionClientWaitMainThread(pstMngr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("wait for main thread start failed[0x%x]", uiRet);
    return uiRet;
  }
  uiRet = ProjectionClientNotifyProc(pstMngr);
  if (uiRet != PROJECTION_E_OK) return uiRet;
  return ProjectionClientWaitMsgpRunning(pstMngr);
}

// The texts of the initialisation record are copied into fields of their own size: strcpy_s then
// reads no further than the record, and refuses a text that is not terminated within its field.
static_assert(sizeof(ProjectionClientGlbMngr::acAppInfo) == sizeof(LumoraAppInfo::appInfo) &&
                  sizeof(ProjectionClientGlbMngr::acExePath) == sizeof(LumoraAppInfo::exePath),
              "record texts and their copies have the same size");

}  // namespace

ProjectionClientGlbMngr *ProjectionClientGetGlbMngr(void) {
  return g_pstClientGlbMngr.load();
}

uint32_t ProjectionClientGetModuleType(void) {
  const ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  return pstMngr == nullptr ? 2u : pstMngr->uiModuleType;
}

bool ProjectionClientIsRunning(void) {
  const ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  return pstMngr != nullptr && pstMngr->bIsRuning.load() == 1 && pstMngr->bIsMainRun.load() == 1 &&
         pstMngr->bNotifyThreadCreated;
}

bool ProjectionClientIsClientThread(void) {
  return t_bClientThread;
}

void ProjectionClientMarkLiveThread(void) {
  g_idLiveThread.store(std::this_thread::get_id());
  ProjectionClientNotifyResetCongestion();
}

void ProjectionClientUnmarkLiveThread(void) {
  std::thread::id idSelf = std::this_thread::get_id();
  (void)g_idLiveThread.compare_exchange_strong(idSelf, std::thread::id());
}

bool ProjectionClientIsLiveThread(void) {
  return g_idLiveThread.load() == std::this_thread::get_id();
}

bool ProjectionClientNotifyWillDrain(void) {
  if (t_bNotifyThread) return false;
  const ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  return pstMngr != nullptr && pstMngr->bIsNotifyInit.load() == 1;
}

uint32_t ProjectionClientInit(const LumoraAppInfo *pstInitRecord,
                              LumoraNotifyCallback pfnCallback) {
  PC_LOG_INFO("PROJECTION CLIENT VERSION:%s, BUILD DATE:%s, %s", LUMORA_BUILD_VERSION, __DATE__,
              __TIME__);
  if (g_pstClientGlbMngr.load() != nullptr) {
    PC_LOG_ERR("client manager exists already");
    return PROJECTION_E_FAILED;
  }
  if (pstInitRecord == nullptr) return PROJECTION_E_FAILED;
  auto *pstMngr = new (std::nothrow) ProjectionClientGlbMngr();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("malloc failed");
    return PROJECTION_E_FAILED;
  }
  // Nothing reads the two copies: a text not terminated within its field is logged and leaves
  // its copy empty, and start-up goes on.
  struct {
    char *pcCopy;
    size_t uiSize;
    const char *pcText;
  } const astTexts[] = {
      {pstMngr->acAppInfo, sizeof(pstMngr->acAppInfo), pstInitRecord->appInfo},
      {pstMngr->acExePath, sizeof(pstMngr->acExePath), pstInitRecord->exePath},
  };
  for (const auto &stText : astTexts) {
    const int iRet = strcpy_s(stText.pcCopy, stText.uiSize, stText.pcText);
    if (iRet != PLAX_EOK) {
      PC_LOG_ERR("secure func return fail!ret = %d", iRet);
      stText.pcCopy[0] = '\0';
    }
  }
  pstMngr->pfnNotifyCallback = pfnCallback;
  g_pstClientGlbMngr.store(pstMngr);

  uint32_t uiRet = ProjectionClientStartServiceThread(pstMngr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("start bussiness thread failed[0x%x]", uiRet);
    return PROJECTION_E_FAILED;
  }
  uiRet = ProjectionClientTcpInit();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("tcp init failed[0x%x]", uiRet);
    return PROJECTION_E_FAILED;
  }
  pstMngr->bTcpInit = true;
  uiRet = ProjectionClientMediaDataInit();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("media data init failed[0x%x]", uiRet);
    return PROJECTION_E_FAILED;
  }
  pstMngr->bMediaDataInit = true;
  PC_LOG_INFO("init success");
  return PROJECTION_E_OK;
}

// Waits for the connection to close and for shut-down's own disconnect request to be handled:
// a connection being opened when shut-down began holds the main thread, and the requests behind
// it (a play, a disconnect, shut-down's own) are answered only after it.
void ProjectionClientWaitConnectClose(void) {
  ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  if (pstMngr == nullptr) return;
  const auto bBusy = [pstMngr] {
    return pstMngr->bConnectActive.load() == 1 ||
           pstMngr->uiShutDownRequest.load() == PROJECTION_SHUT_DOWN_POSTED;
  };
  const uint64_t ulStartUs = PLAX_GetMonoTimeUs();
  const uint64_t ulDeadlineUs = ulStartUs + uint64_t{kConnectCloseWaitMs} * 1000u;
  while (bBusy() && PLAX_GetMonoTimeUs() < ulDeadlineUs)
    (void)PLAX_SleepMs(kConnectCloseStepMs);
  const auto uiWaited = static_cast<uint32_t>((PLAX_GetMonoTimeUs() - ulStartUs) / 1000u);
  PC_LOG_INFO("wait close time:%u", uiWaited);
  if (!bBusy()) return;
  // Shut-down goes on regardless; what is still under way is said so, not passed over as closed,
  // and the main thread answers the requests still queued before it leaves.
  pstMngr->bShutDownLate.store(1);
  PC_LOG_ERR("connection still active or requests still queued after %u ms of shut-down", uiWaited);
}

void ProjectionClientShutDownRequestHandled(void) {
  ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  if (pstMngr != nullptr) pstMngr->uiShutDownRequest.store(PROJECTION_SHUT_DOWN_HANDLED);
}

bool ProjectionClientShutDownRefusesConnect(void) {
  const ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  return pstMngr != nullptr && (pstMngr->bShutDownLate.load() == 1 ||
                                pstMngr->uiShutDownRequest.load() == PROJECTION_SHUT_DOWN_HANDLED);
}

// Shut-down releases whatever start-up made, also when start-up failed part-way, so that a
// later ProjectionClientInit starts from a clean state.
uint32_t ProjectionClientUninit(void) {
  ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  if (pstMngr == nullptr) {
    PC_LOG_INFO("g_stVelClientMng.bIsRuning is false");
    return PROJECTION_E_OK;
  }
  // A screen-size or real-time report tick that outlives its timer's bounded wait keeps what it
  // reads: the media service's record, the connection manager and the media data.
  const bool bTickDone = !pstMngr->bTcpInit || ProjectionClientTcpStop();
  if (pstMngr->bIsMainRun.load() == 1) ProjectionClientWaitConnectClose();

  pstMngr->bIsMainRun.store(kLoopStopped);
  if (pstMngr->bMainThreadCreated) {
    const int iRet = PLAX_PthreadJoin(pstMngr->stMainThread, nullptr);
    if (iRet != 0)
      PC_LOG_ERR("PLAX_PthreadJoin stMainThread fail : 0x%x", static_cast<unsigned>(iRet));
  }
  pstMngr->bIsNotifyInit.store(0);
  if (pstMngr->bNotifyThreadCreated) {
    const int iRet = PLAX_PthreadJoin(pstMngr->stMsgNotifyThread, nullptr);
    if (iRet != 0) {
      PC_LOG_ERR("PLAX_PthreadJoin stMsgNotifyThread failed:0x%x!", static_cast<unsigned>(iRet));
    }
  }
  // The main thread releases its own set-up when that failed; only a completed one is left.
  const bool bKeepMediaService = !bTickDone && (ProjectionClientScreenSizeTickInside() ||
                                                ProjectionClientRealtimeTickInside());
  if (pstMngr->uiMainSetupState.load() == PROJECTION_SETUP_DONE) {
    ProjectionClientMainProcUninit(bKeepMediaService);
  }
  // An app call still inside the manager after the bounded wait may be inside the frame slot or
  // the audio queue too: the media data is then kept with the manager.
  const bool bTcpFreed = !pstMngr->bTcpInit || ProjectionClientTcpUninit();
  if (pstMngr->bMediaDataInit) (void)ProjectionClientMediaDataUninit(!bTcpFreed);

  g_pstClientGlbMngr.store(nullptr);
  delete pstMngr;
  if (!bTcpFreed || bKeepMediaService) {
    PC_LOG_ERR("uninit incomplete: a call or tick still inside, its records kept");
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("uninit success");
  return PROJECTION_E_OK;
}

void ProjectionClientMainMsgProc(tagMSG_S_Block *pstBlock) {
  if (pstBlock == nullptr) {
    PC_LOG_ERR("VelClientPorcessPLAXMsg input para error!");
    return;
  }
  ProjectionClientMsgView stMsg{};
  if (!ProjectionClientReadEnvelope(pstBlock, &stMsg)) {
    PC_LOG_ERR("malformed interface msg, length %u", pstBlock->ulLength);
    return;
  }
  if (stMsg.uiModule != 0) return;
  ProjectionClientDealInterfaceMsgProc(&stMsg);
  // The connect request carries the password: the bus's copy is wiped once it was handled.
  if (stMsg.stHead.ulMsgID == PROJECTION_MSG_CONNECT) {
    ProjectionClientWipe(PLAX_MSG_Payload(pstBlock), pstBlock->ulLength);
  }
}

void ProjectionClientNotifyMsgProc(tagMSG_S_Block *pstBlock) {
  const ProjectionClientGlbMngr *pstMngr = g_pstClientGlbMngr.load();
  if (pstMngr == nullptr) {
    PC_LOG_ERR("get glb mngr failed : 0x%x!", PROJECTION_E_FAILED);
    return;
  }
  if (pstBlock == nullptr) {
    PC_LOG_ERR("input notify msg is null");
    return;
  }
  ProjectionClientMsgView stMsg{};
  if (!ProjectionClientReadEnvelope(pstBlock, &stMsg)) {
    PC_LOG_ERR("malformed notify msg, length %u", pstBlock->ulLength);
    return;
  }
  if (pstMngr->pfnNotifyCallback == nullptr) return;
  pstMngr->pfnNotifyCallback(stMsg.stHead.ulMsgID, stMsg.stHead.ulParam1, stMsg.stHead.ulParam2,
                             stMsg.pucBody);
}
