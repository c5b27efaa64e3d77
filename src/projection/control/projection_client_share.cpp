// Sharing over the control channel: the share token's result, the capability exchange, the
// start and stop of sharing, and the receiver's steering of the media side (key frames, frame
// and bit rate, MTU, the pointer, new capabilities, the encoder's close); the encoder-parameter
// report 20007 and its 500 ms real-time timer.
//
// Threads: the handlers run on the control channel's receive thread, the report timer on the
// timer thread. The two start-up flags are status words; every notification goes through the
// notify queue.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/util/byte_reader.h"
#include "projection/control/projection_ctrl_internal.h"
#include "projection/media/projection_client_media_internal.h"
#include "projection/projection_internal.h"

namespace {

constexpr uint16_t kMsgSubmitData = 20004;
constexpr uint16_t kMsgStartShare = 20005;
constexpr uint16_t kMsgStopShare = 20006;
constexpr uint16_t kMsgEncParams = 20007;
constexpr uint16_t kSubmitDataResult = 21004;
constexpr uint16_t kShareStarted = 21006;
constexpr uint16_t kShareStopped = 21007;
constexpr uint16_t kRecreateEncode = 21008;
constexpr uint16_t kIFrameReq = 21009;
constexpr uint16_t kShareResult = 21010;
constexpr uint16_t kFrameCode = 21012;
constexpr uint16_t kChangeMtu = 21013;
constexpr uint16_t kMouseState = 21015;
constexpr uint16_t kTokenResult = 31002;
constexpr uint16_t kCloseEncoder = 31003;
constexpr uint32_t kMaxCapsLen = 102400;
constexpr uint32_t kMaxRecreateLen = 1048576;
constexpr uint32_t kRealtimeReportMs = 500;
constexpr uint32_t kReasonEncoderClosed = 1;
constexpr uint32_t kReasonReceiverStopped = 0;
constexpr uint32_t kEncParamFields = 10;
constexpr size_t kCapsBandwidthOffset = 20;  // u32 kbit/s in the receiver's capability record
constexpr uint32_t kPeerRateFloor = 12;      // kbit/s, the encoder's lowest rate

std::atomic<uint32_t> g_bSubmitDataResult{0};
std::atomic<uint32_t> g_bWaitShareResult{0};
// g_bStartUpStopped is set when the share or its start-up has ended on the client's side: the
// app's stop (of a running share too), a refused start of sharing, the encoder's close during the
// start-up, the connection's end. The receiver's later answers (its token result, capability
// reply, start-share result and sharing started, late or repeated) are then ignored, until the
// next play clears it; the receiver's own stop (21007) leaves it clear, so that it may start the
// share again. g_bStartShareSent: 20005 went out in this start-up, so the receiver is told of the
// stop. The lock orders a stop's status change and
// notification against the receive thread's "sharing started", so that the app never hears
// "started" after "stopped" and the status ends as the last notification said.
std::atomic<uint32_t> g_bStartUpStopped{0};
std::atomic<uint32_t> g_bStartShareSent{0};
// 1 from a play until its outcome ("started", or the reason it cannot start) has been told to the
// app; a stop that ends the start-up before then tells it that the play failed.
std::atomic<uint32_t> g_bPlayOutcomePending{0};
// Held over the share's status changes on the receive thread and over a stop's, and over the
// posting of their notifications.
PlaxMutex g_stShareStateLock;
// The report timer is made and started on the receive thread and freed from the main thread (a
// stop, the tear-down): its lock keeps a start from meeting a free of the same handle. A report
// still being sent when the timer is freed is waited for (bounded), so that none leaves after the
// stop has been told to the app.
PlaxMutex g_stRealTimerLock;  // guards g_hRealFrameRateTimer
PLAX_TIMER_H g_hRealFrameRateTimer = nullptr;
std::atomic<uint32_t> g_uiRealTicksRunning{0};
// The screen-size timer lives from start-up to shut-down; a tick still running when it is
// freed is waited for (bounded), since it reads the connection manager, the media service's
// record and the media data that shut-down deletes. A tick counts itself before it reads the
// handle, and the free clears the handle before it reads the count: a tick either finds the
// handle cleared and reads nothing, or is waited for.
std::atomic<PLAX_TIMER_H> g_hScrnSizeTimer{nullptr};
std::atomic<uint32_t> g_uiScrnTicksRunning{0};
constexpr uint32_t kScreenSizeMs = 300;
constexpr uint32_t kTickWaitMs = 2000;
constexpr uint32_t kTickWaitStepMs = 5;

// Waits (bounded) until no tick of a freed timer runs any more; false when one still does.
bool WaitForTicks(const std::atomic<uint32_t> &uiRunning) {
  if (ProjectionClientWaitUntilZero(uiRunning, kTickWaitMs, kTickWaitStepMs)) return true;
  PC_LOG_ERR("timer tick still running after %u ms", kTickWaitMs);
  return false;
}

ProjectionClientTcpClientGlbMngr *TcpMngr() {
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  if (pstTcp == nullptr) PC_LOG_ERR("ProjectionClientGetTcpClientGlbMngr fail");
  return pstTcp;
}

void LogNotify(uint32_t uiRet) {
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("share notification not posted: %u", uiRet);
}

// A received capability record in a zero-filled copy of at least the record's known length, so
// that a short record (a flow-control-only one carries 24 bytes) is read as zeros beyond its end
// and never past the received bytes. The copy is handed on with its padded length, *puiPadded.
std::vector<uint8_t> CopyCaps(const uint8_t *pucBody, uint32_t uiLen, uint32_t *puiPadded) {
  *puiPadded = std::max<uint32_t>(uiLen, PROJECTION_COMMON_CAPS_LEN);
  std::vector<uint8_t> copy(*puiPadded + 1, 0);
  lumora::ByteReader stReader(pucBody, uiLen);
  (void)stReader.ReadBytes(copy.data(), uiLen);
  return copy;
}

uint32_t CapsWord(const std::vector<uint8_t> &copy, size_t uiOffset) {
  lumora::ByteReader stReader(copy.data(), copy.size());
  uint32_t uiValue = 0;
  if (!stReader.Skip(uiOffset) || !stReader.ReadU32Le(&uiValue)) return 0;
  return uiValue;
}

// Opens the encoder and starts the real-time report. 0, 1 for a failed open, or the timer's code.
uint32_t OpenMediaEncoder(ProjectionClientTcpClientGlbMngr *pstTcp) {
  const uint32_t uiRet = ProjectionClientOpenMediaChannel(pstTcp->udwMediaSessionId.load(),
                                                          pstTcp->udwConfState.load());
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("VelCM_OpenChannel fail: 0x%x", uiRet);
    return PROJECTION_E_FAILED;
  }
  const uint32_t uiTimer = ProjectionClientStartRealtimeFrameTimer();
  if (uiTimer != PROJECTION_E_OK) PC_LOG_ERR("StartTimerforRealTimeFrame fail: 0x%x", uiTimer);
  return uiTimer;
}

uint32_t CloseMediaChannel() {
  (void)ProjectionClientFreeRealtimeFrameTimer();
  return ProjectionClientCloseMediaChannel();
}

// Opens the encoder, asks the receiver to start sharing and switches the audio on.
uint32_t StartShareData(ProjectionClientTcpClientGlbMngr *pstTcp) {
  uint32_t uiRet = OpenMediaEncoder(pstTcp);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientOpenMediaEncoder fail: 0x%x", uiRet);
    return uiRet;
  }
  uiRet = ProjectionClientSentTlsCtrlMessage(kMsgStartShare, 0, 0, nullptr);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] dev share data fail", kMsgStartShare);
    return uiRet;
  }
  g_bStartShareSent.store(1);
  (void)ProjectionClientRtpSetAudioSwitch(1);
  g_bWaitShareResult.store(1);
  return PROJECTION_E_OK;
}

// True (and logged) when a stop has ended the start-up this answer belongs to.
bool StartUpStopped(const char *pcWhat) {
  if (g_bStartUpStopped.load() == 0) return false;
  PC_LOG_INFO("%s after the share start-up was stopped: ignored", pcWhat);
  return true;
}

// A refusal of the receiver is the play's outcome unless a stop or the connection's end has
// ended the start-up (and answered the play) already. Called with the share state's lock held,
// and the refusal is posted before it is released, as "sharing started" is: the connection's end
// then either finds the play answered or the refusal finds the start-up ended, never both, and a
// "disconnected" cannot come between.
bool ClaimRefusal(const char *pcWhat) {
  if (StartUpStopped(pcWhat)) return false;
  g_bPlayOutcomePending.store(0);
  return true;
}

// A share the client has ended (the app's stop, a refusal, the encoder's close during the
// start-up) takes no more answers of the receiver: they are ignored until the next play, and the
// share's indications (21006, 21007) until the next capability reply, so that a late or repeated
// "sharing started" cannot start a share the next play has not yet been granted. Called with the
// share state's lock held.
void EndShareAnswers() {
  g_bStartUpStopped.store(1);
  g_bSubmitDataResult.store(0);
  g_bWaitShareResult.store(0);
}

// Moves the status back to connected from the share's own states (2, 3, 5) only, never over a
// connection being made or ended (1, 6, 0): the connection's end writes those without the state
// lock, so the move is a compare-and-swap. Called with the share state's lock held; returns the
// status moved from, or PROJECTION_C_STATUS_FREE when nothing was moved.
uint32_t LeaveShareStatus(ProjectionClientTcpClientGlbMngr *pstTcp) {
  uint32_t uiStatus = pstTcp->nVelStatus.load();
  if (uiStatus != PROJECTION_C_STATUS_TOKEN && uiStatus != PROJECTION_C_STATUS_VERIFY &&
      uiStatus != PROJECTION_C_STATUS_SEND) {
    return PROJECTION_C_STATUS_FREE;
  }
  if (!pstTcp->nVelStatus.compare_exchange_strong(uiStatus, PROJECTION_C_STATUS_CONNECT)) {
    return PROJECTION_C_STATUS_FREE;
  }
  return uiStatus;
}

// The encoder's close (the receiver's, or a channel not opened again) ends the share: the app
// hears share status 2 with reason 1, which answers a play still starting, and that start-up's
// later answers are ignored. A start-up already ended (stopped, refused, its connection ending)
// is not ended again. Posted under the state lock: a tear-down that begins after the move posts
// its "disconnected" behind it, one that began before has left nothing to move.
void EncoderClosed(ProjectionClientTcpClientGlbMngr *pstTcp) {
  const PlaxScopedLock lock(g_stShareStateLock.Get());
  if (pstTcp->nVelStatus.load() != PROJECTION_C_STATUS_SEND && StartUpStopped("encoder closed")) {
    return;
  }
  const uint32_t uiFrom = LeaveShareStatus(pstTcp);
  if (uiFrom == PROJECTION_C_STATUS_FREE) return;
  if (uiFrom != PROJECTION_C_STATUS_SEND) {
    EndShareAnswers();
    g_bPlayOutcomePending.store(0);
  }
  LogNotify(ProjectionClientNotifyShareStatus(LUMORA_SERV_SHARE_STOPPED, kReasonEncoderClosed));
}

// A share that cannot start is told to the app, so that it does not wait for "sharing started";
// unless a stop or the connection's end has answered the play already.
void TellShareNotStarted() {
  // Under the state lock, as a refusal is posted (see ClaimRefusal).
  const PlaxScopedLock lock(g_stShareStateLock.Get());
  if (g_bPlayOutcomePending.exchange(0) == 0) return;
  LogNotify(ProjectionClientNotifyShareStatus(LUMORA_SERV_SHARE_STOPPED, kReasonEncoderClosed));
}

void ShareStartFailed(uint32_t uiCode) {
  PC_LOG_ERR("projectionClientShareData fail : 0x%x", uiCode);
  (void)ProjectionClientRtpSetAudioSwitch(0);
  TellShareNotStarted();
}

// The media channel was closed for new capabilities and could not be opened again: the share has
// ended, so the app is told (as for the receiver's encoder close) instead of being left with a
// status that still says sharing while every frame is refused.
void ChannelNotReopened(ProjectionClientTcpClientGlbMngr *pstTcp) {
  (void)ProjectionClientFreeRealtimeFrameTimer();
  (void)ProjectionClientRtpSetAudioSwitch(0);
  EncoderClosed(pstTcp);
}

// The receiver's rate also bounds what the share's resends may add to its packets.
void KeepPeerRate(uint32_t uiKbps) {
  // A requested rate below the encoder's floor is coded at the floor.
  const uint32_t uiRate = uiKbps > kPeerRateFloor ? uiKbps : kPeerRateFloor;
  if (ProjectionClientRtpSetPeerRate(uiRate) != PROJECTION_E_OK)
    PC_LOG_ERR("peer rate not set: %u", uiRate);
}

// A capability record without a bandwidth leaves the rate as it was.
void KeepCapsPeerRate(const std::vector<uint8_t> &copy) {
  const uint32_t uiKbps = CapsWord(copy, kCapsBandwidthOffset);
  if (uiKbps != 0) KeepPeerRate(uiKbps);
}

void RecreateEncode(ProjectionClientTcpClientGlbMngr *pstTcp, const uint8_t *pucBody,
                    uint32_t uiLen) {
  PC_LOG_DEBUG("need re-create enc");
  if (pucBody == nullptr || uiLen == 0 || uiLen > kMaxRecreateLen) {
    PC_LOG_ERR("the restart encode data is null, datalen:%u", uiLen);
    return;
  }
  uint32_t uiPadded = 0;
  const std::vector<uint8_t> copy = CopyCaps(pucBody, uiLen, &uiPadded);
  // Profile and frame rate 0 with a bandwidth: only the bit rate changes.
  const bool bFlowCtrl = CapsWord(copy, 8) == 0 && CapsWord(copy, 16) == 0 &&
                         CapsWord(copy, kCapsBandwidthOffset) != 0;
  if (!bFlowCtrl && CloseMediaChannel() != PROJECTION_E_OK) return;
  int32_t iSendFlag = 1;
  uint32_t uiRet =
      ProjectionClientMediaSetCommonCaps(pstTcp->udwMediaSessionId.load(), copy.data(), uiPadded,
                                         &iSendFlag, pstTcp->udwConfState.load());
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientMediaSetCommonCaps set media data fail: 0x%x", uiRet);
    if (!bFlowCtrl) ChannelNotReopened(pstTcp);
    return;
  }
  KeepCapsPeerRate(copy);
  if (iSendFlag != 0) ProjectionClientSendEncParamsToTerminal(1);
  uiRet = bFlowCtrl ? ProjectionClientUpdateMediaChannel(pstTcp->udwMediaSessionId.load(),
                                                         pstTcp->udwConfState.load())
                    : OpenMediaEncoder(pstTcp);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("update or open media channel fail: bIsFlowCtrl(%d), 0x%x", bFlowCtrl ? 1 : 0,
               uiRet);
    if (!bFlowCtrl) ChannelNotReopened(pstTcp);
  }
}

void SubmitDataResult(ProjectionClientTcpClientGlbMngr *pstTcp, const uint8_t *pucBody,
                      uint32_t uiLen) {
  // A first capability reply belongs to a start-up that is still going on.
  if (g_bSubmitDataResult.load() == 0 && StartUpStopped("capability reply")) return;
  if (g_bSubmitDataResult.exchange(1) != 0) {
    RecreateEncode(pstTcp, pucBody, uiLen);  // a further reply without a new record
    return;
  }
  if (pucBody == nullptr || uiLen == 0) {
    PC_LOG_ERR("Not support the vel client, the data is null");
    ShareStartFailed(PROJECTION_E_FAILED);
    return;
  }
  if (uiLen > kMaxCapsLen) {
    PC_LOG_ERR("capability reply of %u bytes ignored", uiLen);
    ShareStartFailed(PROJECTION_E_FAILED);
    return;
  }
  if (uiLen == 1) {
    const char acCode[2] = {static_cast<char>(pucBody[0]), '\0'};
    PC_LOG_ERR("Not support the vel client, the datalen is: %u, the errcode is: %s", uiLen, acCode);
    ShareStartFailed(PROJECTION_E_FAILED);
    return;
  }
  uint32_t uiPadded = 0;
  const std::vector<uint8_t> copy = CopyCaps(pucBody, uiLen, &uiPadded);
  int32_t iSendFlag = 1;
  uint32_t uiRet =
      ProjectionClientMediaSetCommonCaps(pstTcp->udwMediaSessionId.load(), copy.data(), uiPadded,
                                         &iSendFlag, pstTcp->udwConfState.load());
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientMediaSetCommonCaps set media data fail: 0x%x", uiRet);
    ShareStartFailed(uiRet);
    return;
  }
  KeepCapsPeerRate(copy);
  if (iSendFlag != 0) ProjectionClientSendEncParamsToTerminal(1);
  uiRet = StartShareData(pstTcp);
  if (uiRet != PROJECTION_E_OK) {
    ShareStartFailed(uiRet);
    return;
  }
  // A stop that came while the channel was being opened found nothing to close yet.
  if (StartUpStopped("channel opened")) {
    (void)CloseMediaChannel();
    (void)ProjectionClientRtpSetAudioSwitch(0);
    if (g_bStartShareSent.exchange(0) != 0) {
      (void)ProjectionClientSentTlsCtrlMessage(kMsgStopShare, 0, 0, nullptr);
    }
  }
}

// Closes the media channel for the encoder's close (the receiver's 31003, or a refused start of
// sharing); false without the configuration (shut-down), when nothing is done.
bool CloseEncoderChannel(const ProjectionClientTcpClientGlbMngr *pstTcp) {
  PC_LOG_DEBUG("the current connect status: %u[1:connecting; 5:send]", pstTcp->nVelStatus.load());
  if (!ProjectionClientCfgExists()) {
    PC_LOG_ERR("VelConfig is %p", static_cast<void *>(nullptr));
    return false;
  }
  const uint32_t uiRet = CloseMediaChannel();
  if (uiRet != PROJECTION_E_OK) PC_LOG_INFO("MediaCloseEncoder result: 0x%x[0:success]", uiRet);
  return true;
}

void CloseEncoder(ProjectionClientTcpClientGlbMngr *pstTcp) {
  if (CloseEncoderChannel(pstTcp)) EncoderClosed(pstTcp);
}

void TokenResult(ProjectionClientTcpClientGlbMngr *pstTcp, uint32_t uiResult) {
  if (uiResult != 0) {
    PC_LOG_ERR("share token refused: %u", uiResult);
    const PlaxScopedLock lock(g_stShareStateLock.Get());
    if (!ClaimRefusal("token refused")) return;
    LogNotify(ProjectionClientNotifyReqTokenResult(uiResult));
    return;
  }
  {
    // Checked and written under the state lock, so a stop between the two cannot be undone. Only
    // a token waited for moves the status on: a grant that finds the connection ending, sharing
    // already, or a start-up past its token (the grant of a play repeated behind a play) would
    // otherwise put the status back to verify over it.
    PlaxScopedLock lock(g_stShareStateLock.Get());
    if (StartUpStopped("token granted")) return;
    uint32_t uiStatus = PROJECTION_C_STATUS_TOKEN;
    if (!pstTcp->nVelStatus.compare_exchange_strong(uiStatus, PROJECTION_C_STATUS_VERIFY)) {
      PC_LOG_INFO("token granted in status %u: not waited for, ignored", uiStatus);
      return;
    }
  }
  const uint32_t uiRet = ProjectionClientSendSubmitData();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSendSubmitData fail : 0x%x", uiRet);
    // Mended: the app learns that the share will not start.
    TellShareNotStarted();
  }
}

void ShareResult(ProjectionClientTcpClientGlbMngr *pstTcp, uint32_t uiResult, uint32_t uiReason) {
  if (uiResult != 0) {
    // A refusal of a start-up that was stopped meanwhile: the stop has closed the channel and
    // answered the play.
    {
      const PlaxScopedLock lock(g_stShareStateLock.Get());
      if (!ClaimRefusal("share refused")) return;
      LogNotify(ProjectionClientNotifyAuxResult(uiResult, uiReason));
      // The refused share (or its start-up) is over: a "sharing started" that follows, late or
      // repeated, starts nothing. The status moves and the app hears the stop under the lock, as
      // for the encoder's close.
      EndShareAnswers();
      if (LeaveShareStatus(pstTcp) != PROJECTION_C_STATUS_FREE) {
        LogNotify(
            ProjectionClientNotifyShareStatus(LUMORA_SERV_SHARE_STOPPED, kReasonEncoderClosed));
      }
    }
    (void)CloseEncoderChannel(pstTcp);
    (void)ProjectionClientRtpSetAudioSwitch(0);
    return;
  }
  PlaxScopedLock lock(g_stShareStateLock.Get());
  if (StartUpStopped("share result")) return;
  g_bWaitShareResult.store(0);
  g_bSubmitDataResult.store(1);
}

void ShareStarted(ProjectionClientTcpClientGlbMngr *pstTcp) {
  if (g_bSubmitDataResult.load() == 0) {
    PC_LOG_INFO("Receive the state msg before submit data. so return!");
    return;
  }
  PlaxScopedLock lock(g_stShareStateLock.Get());
  if (StartUpStopped("sharing started")) return;
  g_bWaitShareResult.store(0);
  pstTcp->nVelStatus.store(PROJECTION_C_STATUS_SEND);
  g_bPlayOutcomePending.store(0);
  LogNotify(ProjectionClientNotifyStartPlay());  // posted to the notify queue, no call up
}

void ShareStopped(ProjectionClientTcpClientGlbMngr *pstTcp) {
  if (ProjectionClientGetHttpsClientGlbMngr() == nullptr) return;
  if (g_bSubmitDataResult.load() == 0) {
    PC_LOG_INFO("Receive the state msg before submit data. so return!");
    return;
  }
  if (g_bWaitShareResult.load() != 0) {
    PC_LOG_INFO("Receive 21007 between 20005 and 21010/21006. so return!");
    return;
  }
  {
    // As for the encoder's close: the status moves only from the share's own states, and the app
    // hears the stop under the lock. A share stopped this way may be started again by the
    // receiver (21006) on the channel that stays open.
    const PlaxScopedLock lock(g_stShareStateLock.Get());
    if (LeaveShareStatus(pstTcp) == PROJECTION_C_STATUS_SEND) {
      LogNotify(
          ProjectionClientNotifyShareStatus(LUMORA_SERV_SHARE_STOPPED, kReasonReceiverStopped));
    }
  }
  (void)ProjectionClientRtpSetAudioSwitch(0);
}

void IFrameRequest(ProjectionClientTcpClientGlbMngr *pstTcp) {
  const uint32_t uiStatus = pstTcp->nVelStatus.load();
  if (uiStatus != PROJECTION_C_STATUS_SEND && uiStatus != PROJECTION_C_STATUS_CONNECT) {
    PC_LOG_ERR("VelStatus is not PROJECTION_C_STATUS_SEND and PROJECTION_C_STATUS_CONNECT: %u",
               uiStatus);
    return;
  }
  PC_LOG_ERR("Dev Send I Frame Request");
  const uint32_t uiRet = ProjectionClientForceSendIFrame(pstTcp->udwMediaSessionId.load());
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("VelCM_ForceSendIFrame fail: 0x%x", uiRet);
}

void FrameCode(ProjectionClientTcpClientGlbMngr *pstTcp, uint32_t uiFrameRate, uint32_t uiRate) {
  const uint32_t uiSession = pstTcp->udwMediaSessionId.load();
  PC_LOG_INFO("Receive FrameCode FrameRate: %u, udwCodeRate: %u, mediaid: %u", uiFrameRate, uiRate,
              uiSession);
  uint32_t uiRet = ProjectionClientFlowControl(uiSession, uiRate, pstTcp->udwConfState.load());
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("VelCM_FlowControl fail: %u", uiRet);
    return;
  }
  KeepPeerRate(uiRate);
  uiRet = ProjectionClientFrameControl(uiSession, uiFrameRate, pstTcp->udwConfState.load());
  if (uiRet != PROJECTION_E_OK) PC_LOG_ERR("VelCM_FrameControl fail: %u", uiRet);
}

void MouseState(uint32_t uiState) {
  if (uiState > 1) PC_LOG_DEBUG("Invalid param");
  PC_LOG_INFO("mouse state:%u(0:hidden, 1:show)", uiState);
  (void)ProjectionSetMouseHiddenState(uiState);
}

int RealtimeFrameTimerProc(void *) {
  g_uiRealTicksRunning.fetch_add(1);
  ProjectionClientSendEncParamsToTerminal(0);
  g_uiRealTicksRunning.fetch_sub(1);
  return 0;
}

void UpdateScreenSize(ProjectionClientTcpClientGlbMngr *pstTcp) {
  if (pstTcp->nVelStatus.load() != PROJECTION_C_STATUS_SEND) return;
  PC_LOG_INFO("screen update size");
  const uint32_t uiRet = ProjectionClientUpdateMediaChannel(pstTcp->udwMediaSessionId.load(),
                                                            pstTcp->udwConfState.load());
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("VelCM_UpdateEncResolution err:%u", uiRet);
    return;
  }
  ProjectionClientSendEncParamsToTerminal(1);
}

int DetectScreenSize(void *) {
  g_uiScrnTicksRunning.fetch_add(1);  // before the handle is read, see g_hScrnSizeTimer
  if (g_hScrnSizeTimer.load() != nullptr) {
    ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
    if (pstTcp == nullptr) {
      PC_LOG_ERR("get tcp param fail");
    } else if (ProjectionClientDetectScreenChange() != 0) {
      UpdateScreenSize(pstTcp);
    }
  }
  g_uiScrnTicksRunning.fetch_sub(1);
  return 0;
}

}  // namespace

uint32_t ProjectionClientStartScreenSizeTimer(void) {
  if (ProjectionClientGetTcpClientGlbMngr() == nullptr) {
    PC_LOG_ERR("get tcp param failed");
    return PROJECTION_E_FAILED;
  }
  PLAX_TIMER_H hTimer = g_hScrnSizeTimer.load();
  if (hTimer == nullptr) {
    hTimer = PLAX_CreateRelTimer(DetectScreenSize, PLAX_TIMER_MODE_PERIODIC);
    if (hTimer == nullptr) {
      PC_LOG_ERR("PLAX_CreateRelTimer pScrnSizeTimer failed");
      return PROJECTION_E_FAILED;
    }
    g_hScrnSizeTimer.store(hTimer);
  }
  PC_LOG_INFO("createreltimer pScrnSizeTimer success, timer: %p", static_cast<void *>(hTimer));
  const int iRet = PLAX_StartRelTimer(hTimer, kScreenSizeMs, nullptr);
  if (iRet != 0) {
    PC_LOG_ERR("StartRelTimer pScrnSizeTimer fail: 0x%x", static_cast<unsigned>(iRet));
    ProjectionClientFreeScreenSizeTimer();
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("StartRelTimer pScrnSizeTimer success");
  return PROJECTION_E_OK;
}

bool ProjectionClientFreeScreenSizeTimer(void) {
  PLAX_TIMER_H hTimer = g_hScrnSizeTimer.exchange(nullptr);
  if (hTimer != nullptr) (void)PLAX_FreeRelTimer(hTimer);
  return WaitForTicks(g_uiScrnTicksRunning);
}

bool ProjectionClientScreenSizeTickInside(void) {
  return g_uiScrnTicksRunning.load() != 0;
}

void ProjectionClientShareReset(void) {
  g_bSubmitDataResult.store(0);
  g_bWaitShareResult.store(0);
}

void ProjectionClientShareConnectionEnds(bool bTellPlay) {
  bool bPlayPending = false;
  {
    PlaxScopedLock lock(g_stShareStateLock.Get());
    g_bStartUpStopped.store(1);
    bPlayPending = g_bPlayOutcomePending.exchange(0) != 0;
  }
  // Posted after the lock is released, as a stop's are: a "sharing started" that comes later
  // sees the stop flag and posts nothing.
  if (bPlayPending && bTellPlay) {
    PC_LOG_INFO("a play still starting ends with its connection");
    LogNotify(ProjectionClientNotifyErrorStatus(LUMORA_ERR_START_SHARE));
  }
}

void ProjectionClientShareAppStopped(ProjectionClientTcpClientGlbMngr *pstTcp) {
  const PlaxScopedLock lock(g_stShareStateLock.Get());
  EndShareAnswers();
  (void)LeaveShareStatus(pstTcp);
}

void ProjectionClientShareStartUpFailed(void) {
  g_bPlayOutcomePending.store(0);
}

void ProjectionClientShareStartUpBegin(void) {
  PlaxScopedLock lock(g_stShareStateLock.Get());
  g_bStartUpStopped.store(0);
  g_bStartShareSent.store(0);
  g_bPlayOutcomePending.store(1);
}

uint32_t ProjectionClientShareStartUpStop(ProjectionClientTcpClientGlbMngr *pstTcp) {
  uint32_t uiStatus = 0;
  {
    PlaxScopedLock lock(g_stShareStateLock.Get());
    uiStatus = pstTcp->nVelStatus.load();
    if (uiStatus != PROJECTION_C_STATUS_TOKEN && uiStatus != PROJECTION_C_STATUS_VERIFY) {
      return uiStatus;
    }
    g_bStartUpStopped.store(1);
    g_bWaitShareResult.store(0);
    g_bSubmitDataResult.store(0);
    pstTcp->nVelStatus.store(PROJECTION_C_STATUS_CONNECT);
  }
  // Posted after the lock is released: a full notify queue may hold this thread for its bounded
  // wait, and the receive thread must not wait on the state lock meanwhile. A "sharing started"
  // that comes later sees the stop flag and posts nothing, so "stopped" stays the last word. The
  // play this stop cut short is answered first: it failed to start.
  if (g_bPlayOutcomePending.exchange(0) != 0) {
    LogNotify(ProjectionClientNotifyErrorStatus(LUMORA_ERR_START_SHARE));
  }
  LogNotify(ProjectionClientNotifyStopPlay());
  PC_LOG_INFO("share start-up stopped in status %u", uiStatus);
  if (g_bStartShareSent.exchange(0) != 0 &&
      ProjectionClientSentTlsCtrlMessage(kMsgStopShare, 0, 0, nullptr) != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientSentTlsCtrlMessage[%u] dev stop share data fail", kMsgStopShare);
  }
  CloseMediaChannel();
  return PROJECTION_C_STATUS_CONNECT;
}

bool ProjectionClientOnShareMessage(const ProjectionClientCtrlMsg &stMsg) {
  switch (stMsg.usType) {
    case kTokenResult:
    case kSubmitDataResult:
    case kShareResult:
    case kShareStarted:
    case kShareStopped:
    case kChangeMtu:
    case kIFrameReq:
    case kRecreateEncode:
    case kFrameCode:
    case kMouseState:
    case kCloseEncoder:
      break;
    default:
      return false;
  }
  ProjectionClientTcpClientGlbMngr *pstTcp = TcpMngr();
  if (pstTcp == nullptr) return true;
  // A command's values and a data message's body are read only from the kind that carries them.
  const bool bCmd = stMsg.bCommand;
  const uint8_t *pucBody = bCmd ? nullptr : stMsg.pucBody;
  const uint32_t uiLen = bCmd ? 0 : stMsg.uiBodyLen;
  switch (stMsg.usType) {
    case kTokenResult:
      if (bCmd) TokenResult(pstTcp, stMsg.uiValue1);
      break;
    case kSubmitDataResult:
      SubmitDataResult(pstTcp, pucBody, uiLen);
      break;
    case kRecreateEncode:
      RecreateEncode(pstTcp, pucBody, uiLen);
      break;
    case kShareResult:
      if (bCmd) ShareResult(pstTcp, stMsg.uiValue1, stMsg.uiValue2);
      break;
    case kShareStarted:
      ShareStarted(pstTcp);
      break;
    case kShareStopped:
      ShareStopped(pstTcp);
      break;
    case kCloseEncoder:
      CloseEncoder(pstTcp);
      break;
    case kIFrameReq:
      IFrameRequest(pstTcp);
      break;
    case kFrameCode:
      if (bCmd) FrameCode(pstTcp, stMsg.uiValue1, stMsg.uiValue2);
      break;
    case kChangeMtu:
      if (bCmd) {
        const uint16_t usRet = ProjectionClientMtuControl(stMsg.uiValue1);
        if (usRet != 0) PC_LOG_ERR("ProjectionClientMtuControl fail: %u", usRet);
      }
      break;
    case kMouseState:
      if (bCmd) MouseState(stMsg.uiValue1);
      break;
    default:
      break;
  }
  return true;
}

uint32_t ProjectionClientSendSubmitData(void) {
  PC_LOG_INFO("ProjectionClientSendSubmitData");
  ProjectionClientTcpClientGlbMngr *pstTcp = ProjectionClientGetTcpClientGlbMngr();
  ProjectionClientHttpsClientGlbMngr *pstHttps = ProjectionClientGetHttpsClientGlbMngr();
  if (pstTcp == nullptr || pstHttps == nullptr) return PROJECTION_E_FAILED;
  const uint32_t uiStatus = pstTcp->nVelStatus.load();
  if (uiStatus != PROJECTION_C_STATUS_CONNECT && uiStatus != PROJECTION_C_STATUS_VERIFY) {
    PC_LOG_ERR("pstGlbMngr->nVelStatus is %u, not connect or verify!", uiStatus);
    return PROJECTION_E_FAILED;
  }
  g_bSubmitDataResult.store(0);
  uint32_t uiRet = ProjectionClientSetLocalVideoCaps();
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("get media localcaps fail: %u", uiRet);
    return uiRet;
  }
  uiRet = ProjectionClientRegAuxDataCallback(ProjectionClientSendVelAuxDataFn);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientRegAuxDataCallback fail: %u", uiRet);
    return uiRet;
  }
  uiRet = ProjectionClientRegMouseCallback(ProjectClientMouseDataSendFn,
                                           ProjectionClientSetMoveStateFn);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("ProjectionClientRegMouseCallback fail: %u", uiRet);
    return uiRet;
  }
  char acSessionId[sizeof(pstHttps->acSessionId)] = {};
  {
    PlaxScopedLock lock(pstHttps->stTextLock.Get());
    (void)memcpy(acSessionId, pstHttps->acSessionId, sizeof(acSessionId));
  }
  acSessionId[sizeof(acSessionId) - 1] = '\0';
  uint32_t uiSession = pstTcp->udwMediaSessionId.load();
  if (uiSession == 0) {
    uiRet = ProjectionClientCreateSession(acSessionId, &uiSession);
    if (uiRet != PROJECTION_E_OK) {
      PC_LOG_ERR("get media localcaps fail: %u", uiRet);
      return uiRet;
    }
    pstTcp->udwMediaSessionId.store(uiSession);
  }
  uint8_t aucCaps[PROJECTION_LOCAL_CAPS_LEN] = {};
  uiRet = ProjectionClientGetLocalCaps(aucCaps);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("get media localcaps fail: %u", uiRet);
    return uiRet;
  }
  lumora::ByteReader stCaps(aucCaps, sizeof(aucCaps));
  uint32_t uiBandwidth = 0;
  uint32_t uiFrameRate = 0;
  (void)stCaps.ReadU32Le(&uiBandwidth);
  (void)stCaps.ReadU32Le(&uiFrameRate);
  PC_LOG_DEBUG("udwBandwidth = %u ", uiBandwidth);
  PC_LOG_DEBUG("udwFrameRate = %u ", uiFrameRate);
  uiRet = ProjectionClientSentTlsCtrlMessage(kMsgSubmitData, 0, sizeof(aucCaps), aucCaps);
  if (uiRet != PROJECTION_E_OK) {
    PC_LOG_ERR("projection_client_send_ctrlmessage[%u] send submit data error", kMsgSubmitData);
  }
  return uiRet;
}

void ProjectionClientPackEncParams(const uint32_t (&auiFields)[10], uint8_t (&aucOut)[40]) {
  lumora::ByteWriter stWriter(aucOut, sizeof(aucOut));
  for (uint32_t uiField : auiFields)
    (void)stWriter.WriteU32(uiField);
}

void ProjectionClientSendEncParamsToTerminal(uint32_t uiReportType) {
  if (ProjectionClientGetTcpClientGlbMngr() == nullptr) return;
  PC_LOG_DEBUG("sendEncParamsToTerminal(%u)", uiReportType);
  // format, frame rate, width, height, report type, data frame rate, data width, data height,
  // screen width, screen height
  uint32_t auiFields[kEncParamFields] = {};
  if (uiReportType == 0) {
    if (ProjectionClientGetRealtimeEncParam(auiFields) == PROJECTION_E_OK) {
      PC_LOG_DEBUG("ProjectionClientGetRealtimeEncParam success");
    }
  } else {
    uint32_t auiFinal[9] = {};
    if (ProjectionClientGetFinalEncParam(auiFinal) == PROJECTION_E_OK) {
      auiFields[1] = auiFinal[2];
      auiFields[2] = auiFinal[0];
      auiFields[3] = auiFinal[1];
      auiFields[5] = auiFinal[4];
      auiFields[6] = auiFinal[5];
      auiFields[7] = auiFinal[6];
      auiFields[8] = auiFinal[7];
      auiFields[9] = auiFinal[8];
    }
  }
  auiFields[4] = uiReportType;
  PC_LOG_DEBUG(
      "Format:%u, %ux%u@%ufps, data %ux%u@%ufps, screen %ux%u, type:%u[0:realtime, 1:policy]",
      auiFields[0], auiFields[2], auiFields[3], auiFields[1], auiFields[6], auiFields[7],
      auiFields[5], auiFields[8], auiFields[9], auiFields[4]);
  uint8_t aucBody[4 * kEncParamFields] = {};
  ProjectionClientPackEncParams(auiFields, aucBody);
  if (ProjectionClientSentTlsCtrlMessage(kMsgEncParams, 0, sizeof(aucBody), aucBody) !=
      PROJECTION_E_OK) {
    PC_LOG_WARN("SendCtrlMessageToDev[%u] send encoder param fail", kMsgEncParams);
  }
}

uint32_t ProjectionClientStartRealtimeFrameTimer(void) {
  if (ProjectionClientGetTcpClientGlbMngr() == nullptr) return PROJECTION_E_FAILED;
  PlaxScopedLock lock(g_stRealTimerLock.Get());
  if (g_hRealFrameRateTimer == nullptr) {
    g_hRealFrameRateTimer = PLAX_CreateRelTimer(RealtimeFrameTimerProc, PLAX_TIMER_MODE_PERIODIC);
    if (g_hRealFrameRateTimer == nullptr) {
      PC_LOG_ERR("createreltimer RealFrameRateTimer fail");
      return PROJECTION_E_FAILED;
    }
  }
  PC_LOG_INFO("create RealFrameRateTimer timer success, timer: %p",
              static_cast<void *>(g_hRealFrameRateTimer));
  const int iRet = PLAX_StartRelTimer(g_hRealFrameRateTimer, kRealtimeReportMs, nullptr);
  if (iRet != 0) {
    PC_LOG_ERR("StartRelTimer RealFrameRateTimer fail: 0x%x", static_cast<unsigned>(iRet));
    (void)PLAX_FreeRelTimer(g_hRealFrameRateTimer);
    g_hRealFrameRateTimer = nullptr;
    return PROJECTION_E_FAILED;
  }
  PC_LOG_INFO("StartRelTimer RealFrameRateTimer success");
  return PROJECTION_E_OK;
}

bool ProjectionClientFreeRealtimeFrameTimer(void) {
  {
    PlaxScopedLock lock(g_stRealTimerLock.Get());
    if (g_hRealFrameRateTimer != nullptr) {
      const int iRet = PLAX_FreeRelTimer(g_hRealFrameRateTimer);
      g_hRealFrameRateTimer = nullptr;
      if (iRet != 0) PC_LOG_ERR("PLAX_FreeRelTimer RealFrameRateTimer fail: %d", iRet);
    }
  }
  // Also without a timer: a tick of one freed before may still be inside.
  return WaitForTicks(g_uiRealTicksRunning);
}

bool ProjectionClientRealtimeTickInside(void) {
  return g_uiRealTicksRunning.load() != 0;
}
