// CVideo: the adapter through which the media service reaches the video channel module (MMV).
// The service owns two of them, one for the main video and one for the data (second-video)
// channel. Start-up, capability queries and pre-open run on the caller's thread; every command
// that changes a channel is posted to the media task as a deferred call and runs there, one at a
// time, in posting order, for both objects. Only Close and the synchronous VideoControl wait for
// their command (with a bound).
#ifndef LUMORA_MEDIA_MEDIA_VIDEO_H
#define LUMORA_MEDIA_MEDIA_VIDEO_H

#include <atomic>
#include <cstdint>
#include <string>

#include "common/common_api.h"
#include "media/media_api.h"
#include "media/media_internal.h"
#include "media/media_msg.h"
#include "media/media_video_params.h"
#include "mmv/mmv_api.h"
#include "platform/plax.h"

class CIpAddr;

// The adapter's own failure (null argument, allocation failure, invalid direction, failed post
// where one is reported, a close that did not complete in time).
constexpr uint32_t kVideoErr = 0xFFFFFFFFu;

// Close waits at most this long for its command to have run on the media task, polling in steps.
constexpr uint32_t kVideoCloseWaitMaxMs = 10000;
constexpr uint32_t kVideoCloseWaitStepMs = 10;

// The keep-alive schedule of the pre-open sockets: one tick of 50 ms, a warm-up of 600 ticks
// with a packet every 20 ticks, then a packet every interval.
constexpr uint32_t kVideoKeepAliveTickMs = 50;
constexpr uint32_t kVideoKeepAliveWarmupTicks = 600;
constexpr uint32_t kVideoKeepAliveWarmupStep = 20;

// Argument block sizes of the deferred commands (channel handle, then the record).
constexpr uint32_t kVideoHandleLen = 8;
constexpr uint32_t kVideoOpenBlockLen = kVideoHandleLen + sizeof(tagMMVOPENPARAMS);
constexpr uint32_t kVideoCodecBlockLen = kVideoHandleLen + sizeof(tagMMVCODEC);
constexpr uint32_t kVideoChanBlockLen = kVideoHandleLen + sizeof(tagMMVCHANPARAMS);
constexpr uint32_t kVideoFecBlockLen = kVideoHandleLen + sizeof(tagMMVFECPARAMS);
constexpr uint32_t kVideoTransBlockLen = kVideoHandleLen + sizeof(tagMMVTRANS);
constexpr uint32_t kVideoSecsBlockLen = kVideoHandleLen + sizeof(tagMMVSECSPARAMS);

// The post-to-self function: posts (message id, handler, first value, second value, argument
// block, block length, module id) to the media task; 0 when posted.
typedef uint32_t (*VideoSendMsgToSelfFunc)(uint32_t uiMsgId, VideoAsynFunc pfnHandler,
                                           uint32_t uiValue1, uint32_t uiValue2,
                                           const uint8_t *pucArgs, uint32_t uiArgLen,
                                           uint32_t uiModule);

// Threads: the commands are called on the MEDIA_ callers' threads; their handlers run on the
// media task. Close holds m_pMediaVideoMutex while it waits; a Close on the media task itself
// runs at once without it, as does a synchronous VideoControl made there. The keep-alive members
// are used by the thread that calls Open, Close, Stop or PostClose and by the keep-alive thread.
class CVideo {
 public:
  CVideo();
  // Stops a keep-alive thread that still runs.
  virtual ~CVideo();
  CVideo(const CVideo &) = delete;
  CVideo &operator=(const CVideo &) = delete;

  // ---- Module start-up and queries (caller's thread) ----
  // Init: starts the module (MMVInit with the log path) and registers the service's module
  // callbacks; every step runs even after a failure. The last setter's code (2 when MMVInit
  // failed, the setters then find the module uninitialised).
  virtual uint32_t Init();
  // Finish: MMVExit's code.
  virtual uint32_t Finish();
  // OpenLog: stores the engine log level and size; MMVSetLog's code.
  virtual uint32_t OpenLog(uint32_t uiLevel, uint32_t uiSize);
  virtual uint32_t GetDeviceNum(uint32_t &ruiCount);
  virtual uint32_t GetDeviceCaps(CMediaVideoDeviceCapsList &rList);
  virtual uint32_t SetDeviceCaps(uint16_t usIndex, const CMediaVideoCaptureCaps &rCaps);
  virtual uint32_t GetCodecsCaps(CMediaVideoCodecCapsList &rList);
  virtual uint32_t SetCodecsCaps(uint16_t usIndex, const CMediaVideoCodecCaps &rCaps);
  virtual uint32_t StgInitSubTunnel();
  virtual uint32_t StgUninitSubTunnel();
  virtual uint32_t StgBindSubTunnel(uint32_t uiIndex, int iValue);  // 0, no effect
  // PreOpen: binds the channel's sockets ahead of opening; 0 (also for a first port of 0, then
  // nothing is done), kVideoErr for a null record, an empty address or a failed MMVPreOpen.
  virtual uint32_t PreOpen(CMediaVideoParams *pParams);
  // PostClose: stops the keep-alive thread and releases the pre-open handle; MMVPostClose's code.
  virtual uint32_t PostClose(void *pPreOpenHandle);

  // ---- Direct channel operations (caller's thread) ----
  // OpenVideoHandle: a module instance into *ppHandle (reused when it names one). 0, kVideoErr.
  virtual uint32_t OpenVideoHandle(void **ppHandle);
  // CloseVideoHandle: frees the instance and sets *ppHandle to null. 0; kVideoErr for a null
  // handle. A handle whose close has not completed is not freed here: the pending close frees
  // it on the media task once it has run.
  virtual uint32_t CloseVideoHandle(void **ppHandle);

  // ---- Deferred commands (posted to the media task) ----
  // Open with the switch 0xFFFFFFFF.
  virtual uint32_t Open(void **ppHandle, CMediaVideoParams *pParams);
  // Open: the open record built from pParams and the switch is posted; 0, kVideoErr for a null
  // handle or no memory. When the module refuses the open, the channel's event callback of the
  // record receives MMV_ERROR_START_SEND_ERROR on the media task.
  virtual uint32_t Open(void **ppHandle, CMediaVideoParams *pParams, uint32_t uiSwitch);
  // Close: posts the close and waits (at most kVideoCloseWaitMaxMs) until it has run; on the
  // media task it closes at once. 0; kVideoErr for a null handle, a failed post, a close the
  // module refused or one that did not complete in time (its entry is dropped once it has run).
  virtual uint32_t Close(void **ppHandle, uint32_t uiSwitch);
  // CloseAndRelease: closes the parts and frees the instance without waiting; both run on the
  // media task after every command queued before them. For a channel whose owner goes away (a
  // session being deleted) on a thread that may hold locks the task's event path takes.
  // ulGeneration is InstanceGeneration() as it was when the owner came to be: an instance the
  // shut-down of that start has swept is left alone (also when a later start made another one at
  // the same address). When the task does not run, nothing is closed here: the shut-down's sweep
  // (CloseLeftChannels) closes every instance left, and is then the only one to drive it.
  // *ppHandle is null afterwards. 0; kVideoErr for a null handle or a close that could not be
  // queued while the task runs (the instance is then left to the module).
  virtual uint32_t CloseAndRelease(void **ppHandle, uint32_t uiSwitch, uint64_t ulGeneration);
  // CloseLeftChannels: closes and frees every instance OpenVideoHandle made that is still there,
  // on the caller's thread, forgets closes that never ran and starts the next generation, all
  // decided in one step; for the service's shut-down once the media task has stopped (with the
  // task running it does nothing). The number closed.
  static uint32_t CloseLeftChannels();
  // The generation of the instances OpenVideoHandle makes now: each shut-down's sweep ends one.
  static uint64_t InstanceGeneration();
  // The closes and synchronous controls posted whose entries are still kept (waited for, or
  // to free a handle let go).
  static size_t PendingCloseCount();
  // Start: 0. A refused start reaches the channel's event callback as MMV_ERROR_START_SEND_ERROR.
  virtual uint32_t Start(void *pHandle, uint32_t uiSwitch);
  virtual uint32_t Stop(void *pHandle, uint32_t uiSwitch);
  // VideoControl: control word from option (low 8 bits, shifted by 8) and module bits; posted,
  // or with uiSync posted and waited for (BeginVideoControl, then FinishVideoControl). Posted: 0;
  // kVideoErr for an invalid option or module. Synchronous: the module's own answer to the
  // control (0 when it did its work); kVideoErr for an invalid option or module or a control
  // that did not run (not queued, not run within kMediaVideoControlTimeoutMs, or dropped with
  // the media task).
  virtual uint32_t VideoControl(void *pHandle, uint32_t uiOption, uint32_t uiModule,
                                uint32_t uiSync);
  // The synchronous control in two steps, for a caller that makes the first inside a scope that
  // a close of the channel waits for (a session's channel entry) and the second once it has left
  // it. BeginVideoControl queues the control to the media task behind every command posted
  // before it and fills *pstCall; on the media task itself it only notes it there. 0; kVideoErr
  // for a null pstCall, an invalid option or module, or a failed post. FinishVideoControl waits
  // (at most kMediaVideoControlTimeoutMs) for the answer of a call Begin filled, or runs a
  // noted one on the task, and gives the answer as VideoControl does; a control not run by
  // then is given up and never runs. Every call Begin filled is finished once.
  struct VideoControlCall {
    void *pHandle;
    uint32_t uiControl;
    uint32_t uiTicket;  // 0: run by FinishVideoControl on the media task
  };
  uint32_t BeginVideoControl(void *pHandle, uint32_t uiOption, uint32_t uiModule,
                             VideoControlCall *pstCall);
  static uint32_t FinishVideoControl(const VideoControlCall &rstCall);
  virtual uint32_t ModifyCodec(void *pHandle, CMediaVideoCodec *pCodec, uint32_t uiSwitch);
  virtual uint32_t SetFecSend(void *pHandle, CMediaVideoCodec *pCodec);
  virtual uint32_t SetFecRecv(void *pHandle, CMediaVideoCodec *pCodec);
  virtual uint32_t SetARQCaps(void *pHandle, uint32_t uiEnable);
  virtual uint32_t SetHARQCap(void *pHandle, uint32_t uiValue);
  virtual uint32_t SendFlowCtrlInd(void *pHandle, uint32_t uiRate);
  virtual uint32_t SendFlowCtrlReq(void *pHandle, uint32_t uiRate);
  // UpdateCodec: direction 0x4 encoder codec, else 0x8 decoder codec, else kVideoErr. The
  // resolution count handed to the module never exceeds its table (MMV_RESOLUTION_MAX).
  virtual uint32_t UpdateCodec(void *pHandle, CMediaVideoParams *pParams, uint32_t uiDirection);
  virtual void SetSporadicAntiPkt(uint32_t uiValue);
  virtual void SetH264CifEncFmt(uint32_t uiValue);
  virtual void SetSecCloseTime(uint32_t uiValue);
  virtual void SetAuxDelayPktMode(uint32_t uiValue);
  // SetVelAuxMTU: kVideoErr, with nothing posted, for an MTU MMVCheckVelAuxMTUValue refuses.
  virtual uint32_t SetVelAuxMTU(void *pHandle, uint32_t uiMtu);
  virtual void SetRtpFlowCtrlMode(uint32_t uiMode);
  virtual void SetDecArtifactFreezeCtrlMode(uint32_t uiValue);
  virtual uint32_t SetLineBandWidth(uint32_t uiValue1, uint32_t uiValue2);
  virtual uint32_t SetVelConfState(uint32_t uiState);

  uint32_t SetSecsSend(const void *pHandle, const tagMMVSECSPARAMS *pstParams);
  uint32_t SetSecsRecv(const void *pHandle, uint8_t ucFlag, const tagMMVSECSPARAMS *pstParams);
  uint32_t SetRtpSend(void *pHandle);
  uint32_t SetRtpRecv(void *pHandle);
  uint32_t SendKeyFrame(void *pHandle);
  uint32_t RecvTmmbr(void *pHandle, uint32_t uiValue);
  uint32_t SetRemoteIpAddr(const void *pHandle, const CIpAddr &rAddr);
  uint32_t SetMouseHiddenState(void *pHandle, int iState);
  void EnableZudOru(uint32_t uiMode);
  // ---- Direct pass-throughs (caller's thread) ----
  virtual uint32_t SetEncoderMaxCap(void *pHandle, const tagMEDIA_S_ENCODER_MAX_CAP *pstCap);
  uint32_t SetLinkedInfo(void *pHandle, void *pvInfo, uint32_t uiValue);
  uint32_t SetNeedRemainFrame(void *pHandle, uint32_t uiFirst, uint32_t uiSecond);
  uint32_t GetIsSupportH264HW(int *piSupported);
  uint32_t VideoGetVxevPolicy();
  uint32_t VideoSetWindowsDesktopCapturePort(uint32_t uiPort);
  uint32_t VideoGetEncoderCap(int &riCapability);
  uint32_t SetDesktopCaptureMouseShape(uint32_t uiShape);

  // ---- Settings ----
  void SetLogPath(const std::string &rstrPath) { m_strLogPath = rstrPath; }
  const std::string &GetLogPath() const { return m_strLogPath; }
  static void SetVideoITMSGCallback(VideoSendMsgToSelfFunc pfnFunc);
  static VideoSendMsgToSelfFunc GetVideoITMSGCallback();
  // The bound of Close's wait (kVideoCloseWaitMaxMs unless changed; for tests of a stuck task).
  static void SetCloseWaitMaxMs(uint32_t uiMs);
  static uint32_t GetCloseWaitMaxMs();
  void SetKeepAliveInterval(uint32_t uiSeconds) { m_uiKeepAliveInterval.store(uiSeconds); }
  uint32_t GetKeepAliveInterval() const { return m_uiKeepAliveInterval.load(); }
  void SetDataChannel(uint32_t bData) { m_bDataChannel = bData; }
  uint32_t IsDataChannel() const { return m_bDataChannel; }
  void *GetPreOpenHandle() const { return m_pPreOpenHandle.load(); }
  bool KeepAliveRunning() const { return m_bKeepAliveThread.load(); }

  // Posts a deferred call with message 159 to module 2 of the media task. 1 when no post-to-self
  // function is installed, else its code.
  static uint32_t VideoAsynMsgCall(VideoAsynFunc pfnHandler, uint32_t uiValue1, uint32_t uiValue2,
                                   const uint8_t *pucArgs, uint32_t uiArgLen);

  // ---- Media task handler and keep-alive thread ----
  // The module-2 handler of the media task: messages 113, 122 and 159.
  static void ProcessPLAXMsg(tagMSG_S_Block *pstBlock);
  void vidStartRTPKeepAliveThread();
  void vidStopRTPKeepAliveThread();
  static void *vidEmptySendThreadProcess(void *pvParam);

 private:
  std::string m_strLogPath;
  uint32_t m_uiLogLevel = 0;
  uint32_t m_uiLogSize = 0;
  // Serialises the keep-alive start and stop of the threads that call Open, Close, Stop and
  // PostClose; guards m_hKeepAliveThread.
  MediaMutex m_keepAliveMutex;
  PLAX_THREAD_T m_hKeepAliveThread{};           // valid while m_bKeepAliveThread
  std::atomic<bool> m_bKeepAliveThread{false};  // a keep-alive thread was started, not joined
  std::atomic<uint32_t> m_bKeepAliveStop{1};    // polled by the keep-alive thread every tick
  std::atomic<void *> m_pPreOpenHandle{nullptr};
  std::atomic<uint32_t> m_uiKeepAliveInterval{0};
  MediaMutex m_pMediaVideoMutex;  // held by a waiting Close for its whole run
  uint32_t m_bDataChannel = 0;
};

// The video module "library" hooks of the service start-up: nothing is loaded; both return 0.
uint32_t MediaLoadVideo();
uint32_t MediaunLoadVideo();

#endif  // LUMORA_MEDIA_MEDIA_VIDEO_H
