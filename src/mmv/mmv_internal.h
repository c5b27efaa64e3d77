// Shared by the video channel module's own files only: the channel instance record, the
// module-wide state, the log calls and the internal steps of the capture and encoder objects.
//
// Threads: every MMV entry and every step below runs on the media control service's task thread,
// one at a time, unless its comment says otherwise. The channel's worker threads (frame pull,
// statistics, key-frame request, keep-alive) and the engine's threads (packet callbacks, hooks)
// read an instance without a lock; the fields they read while the task thread may write are
// std::atomic.
#ifndef LUMORA_MMV_MMV_INTERNAL_H
#define LUMORA_MMV_MMV_INTERNAL_H

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "engine/channel/vxe_v_api.h"
#include "mmv/mmv_api.h"
#include "platform/plax.h"
#include "platform/plax_scoped_lock.h"

// ---- Log calls ----------------------------------------------------------------------------------

// Levels of the module's lines.
constexpr uint32_t kMmvLogError = 0;
constexpr uint32_t kMmvLogWarn = 1;
constexpr uint32_t kMmvLogInfo = 2;
constexpr uint32_t kMmvLogDebug = 3;

// MmvLog: formats one line and hands it to the media log hook of the channel (MMV_LOG_VIDEO or
// MMV_LOG_VIDEOTRACE); nothing happens without a hook. Any thread.
void MmvLog(uint32_t uiIndex, uint32_t uiLevel, const char *pcFunc, int iLine, const char *pcFormat,
            ...) __attribute__((format(printf, 5, 6)));

#define MMV_LOGE(...) MmvLog(MMV_LOG_VIDEO, kMmvLogError, __func__, __LINE__, __VA_ARGS__)
#define MMV_LOGW(...) MmvLog(MMV_LOG_VIDEO, kMmvLogWarn, __func__, __LINE__, __VA_ARGS__)
#define MMV_LOGI(...) MmvLog(MMV_LOG_VIDEO, kMmvLogInfo, __func__, __LINE__, __VA_ARGS__)
#define MMV_LOGD(...) MmvLog(MMV_LOG_VIDEO, kMmvLogDebug, __func__, __LINE__, __VA_ARGS__)
#define MMV_TRACEI(...) MmvLog(MMV_LOG_VIDEOTRACE, kMmvLogInfo, __func__, __LINE__, __VA_ARGS__)

// MmvLogHold: from now on the calling thread's lines are kept instead of written (a worker
// thread inside its gate, which the channel's close waits for: the log hook may end in the
// application's log function, which may take long). MmvLogRelease ends the hold and writes the
// kept lines; true when there were any. Only a thread's own lines are kept.
void MmvLogHold();
bool MmvLogRelease();

// The media log hooks (callback mode, parameter update, flush, switch); null members when unset.
uint32_t MmvLogGetMode(uint32_t uiIndex);
int MmvLogUpdateParams(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiSizeKB);
void MmvLogFlush(uint32_t uiIndex);
int MmvLogSwitch(uint32_t uiIndex, uint32_t bOn, const char *pcDir, uint32_t uiSizeKB,
                 uint32_t uiFileNum, uint32_t uiLevel, uint32_t bPause, void *pfnLog,
                 uint32_t uiMode);

// ---- Media sockets ---------------------------------------------------------------------------

// Stream indexes and socket types of the media socket layer.
constexpr uint32_t kMediaIndexVideo = 1;
constexpr uint32_t kMediaIndexData = 2;
constexpr uint32_t kMediaSockNormal = 0;
constexpr uint32_t kMediaSockQsn = 1;
constexpr uint32_t kMediaSockStg = 2;
constexpr uint32_t kMediaSockOther = 3;

int MediaSocket(uint32_t uiIndex, int iFamily, int iType, int iProtocol);  // -1 on failure
int MediaBind(uint32_t uiIndex, int iSock, const sockaddr *pstAddr, uint32_t uiLen);
int MediaCloseSock(uint32_t uiIndex, int iSock);
int MediaSendTo(uint32_t uiIndex, int iSock, const void *pvData, uint32_t uiLen, int iFlags,
                const sockaddr *pstAddr, uint32_t uiAddrLen);
int MediaSetSockOpt(uint32_t uiIndex, int iSock, int iLevel, int iOption, const void *pvValue,
                    uint32_t uiLen);
int MediaGetSockName(uint32_t uiIndex, int iSock, sockaddr *pstAddr, uint32_t *puiLen);
uint32_t MediaGetType(uint32_t uiIndex);
uint32_t MediaIsInited(uint32_t uiIndex);
int MediaSockInit(uint32_t uiIndex, uint32_t uiType, const char *pcName);
int MediaSockUninit(uint32_t uiIndex);  // back to not initialised, normal type
int MediaSockSetType(uint32_t uiIndex, uint32_t uiType);
int MediaStgBindTunnel(uint32_t uiIndex, uint32_t uiTunnels);
int MediaStgUnBindTunnel(uint32_t uiIndex);
uint32_t MediaStgGetTunnelBufSize(uint32_t uiIndex);

// MMVMediaSocket: a channel's RTP/RTCP socket pair, also the handle of MMVPreOpen. The addresses
// are the platform's IPv4 socket addresses. The sockets and addresses are written on the media
// task only while no keep-alive thread runs (its start and stop bracket every change but the
// remote address update, whose words the sends read under the transport's address lock). A
// channel's pointer to its record changes under that lock too, and the pull and sending threads
// send through it only while they hold the lock.
struct MMVMediaSocket {
  int iRtpSock;
  int iRtcpSock;
  sockaddr_in stLocalRtpAddr;
  sockaddr_in stLocalRtcpAddr;
  sockaddr_in stRemoteRtpAddr;
  sockaddr_in stRemoteRtcpAddr;
};
static_assert(sizeof(sockaddr_in) == 16, "the module's socket addresses are 16 bytes");

// Masks an address text for log lines (first and last parts kept); 0 written, 1 not.
uint32_t orv_filter_ipaddr_str(const char *pcAddr, char *pcOut, uint32_t uiOutSize);
constexpr uint32_t kMaskedAddrLen = 46;

// ---- Worker threads ---------------------------------------------------------------------------

// MmvWorker: one worker thread of a channel with its stop flag. The thread runs pfnBody(worker)
// and signals its exit; Stop asks it to stop and waits a bounded time. A thread that does not end
// in time is detached and frees the worker itself when it ends. Its body must not touch the
// channel once IsStopping() is true, unless it does so inside the worker's gate (MmvWorkerGate):
// Stop marks a worker it gives up on as abandoned under the gate, so that the body, entering the
// gate again, learns that the channel may be gone. Start and Stop: media task only.
struct MMVChannelInstance;
struct MmvWorker;
using MmvWorkerBody = void (*)(MmvWorker *pstWorker);
struct MmvWorker {
  MMVChannelInstance *pstMmv;  // the channel; see above
  MmvWorkerBody pfnBody;
  std::atomic<uint32_t> bStop{0};
  PLAX_SEM_S stExitSem;  // posted by the thread when its body returned
  PLAX_THREAD_T hThread;
  std::atomic<uint32_t> uiRefs{2};  // the owner and the thread
  PlaxMutex stGate;                 // guards bAbandoned
  bool bAbandoned = false;          // Stop stopped waiting: the channel may be freed
  bool IsStopping() const { return bStop.load() != 0; }
};
// The body's hold on its channel: held from construction; Leave lets go of it around a call that
// may take long (a callback of the application, a sleep); Enter takes it again and is false, with
// the gate not held, once the owner has abandoned the worker: the channel must not be touched
// any more then. Nothing of the application's runs inside the gate, so the owner's wait for it
// stays short: the body's log lines are kept while it is held and written by Leave (true when
// there were any).
class MmvWorkerGate {
 public:
  explicit MmvWorkerGate(MmvWorker *pstWorker) : m_pstWorker(pstWorker) { (void)Enter(); }
  ~MmvWorkerGate() { (void)Leave(); }
  MmvWorkerGate(const MmvWorkerGate &) = delete;
  MmvWorkerGate &operator=(const MmvWorkerGate &) = delete;
  bool Enter();
  bool Leave();
  // Leave before a call into the application with values read inside: false, with the gate not
  // held, when the owner gave up on the worker while the kept lines were written (the call must
  // not be made then, its channel may be gone).
  bool LeaveForCall();
  bool Held() const { return m_bHeld; }  // false from the start: abandoned before it ran

 private:
  MmvWorker *m_pstWorker;
  bool m_bHeld = false;
};
// Starts a worker; null when it cannot be created or started.
MmvWorker *MmvWorkerStart(MMVChannelInstance *pstMmv, MmvWorkerBody pfnBody);
// Stops and releases a worker (null: nothing); 0 when the thread ended within uiBoundMs, else 1
// (the thread is then detached and releases the worker itself).
int MmvWorkerStop(MmvWorker *pstWorker, uint32_t uiBoundMs);
// Sleeps uiMs in steps of at most uiStepMs; false as soon as the worker is asked to stop.
bool MmvWorkerSleep(MmvWorker *pstWorker, uint32_t uiMs);

// ---- Channel instance ------------------------------------------------------------------------

// Render settings a channel keeps of one render part of the open record.
struct MmvRenderSettings {
  uint64_t pRender;
  tagMMVRECT stRect;
  std::atomic<uint32_t> uiDisplay;  // the three words are read by the statistics thread
  std::atomic<uint32_t> uiMirror;
  std::atomic<uint32_t> uiRotate;
  char acText[MMV_NAME_LEN];
};

// MMVChannelInstance: the record behind a handle. Created zero-filled by MMVOpenChannel.
struct MMVChannelInstance {
  // Capture object.
  void *hCapture;                        // engine capture channel, null while closed
  uint32_t bCapConnected;                // the capture is connected to the encoder channel
  std::atomic<uint32_t> bCapFirstFrame;  // the capture delivered its first frame
  std::atomic<uint32_t> enCaptureType;   // MMV_CAPTURE_; read by the worker threads
  uint32_t uiCaptureId;                  // camera index (always 0 here)
  uint32_t uniDeviceId;                  // camera's unique device id
  uint32_t uiReqCamWidth, uiReqCamHeight, uiReqCamFps;  // camera size and rate asked for
  std::atomic<uint32_t> uiCaptureWidth;  // size in use; the pull thread writes it back
  std::atomic<uint32_t> uiCaptureHeight;
  uint32_t uiCaptureFrameRate;
  char acCaptureFile[MMV_NAME_LEN];          // picture file of the picture type
  std::atomic<uint32_t> bCaptureThreadExit;  // the frame-pull thread is asked to stop
  MmvWorker *pstCaptureWorker;               // the frame-pull thread, while bCaptureThreadValid
  uint32_t bCaptureThreadValid;
  MMVDataCaptureFunc pfnDataCapture;  // frame source of the data and vel-aux types
  MMVResolutionFunc pfnSecondDevice;  // reports the source's frame size only
  uint32_t uiCaptureRotation;
  uint32_t bPreview;       // the channel runs as a local preview
  uint32_t uiNoCap;        // non-zero: no pull thread
  uint32_t uiDataRawType;  // data format of pulled frames
  MmvRenderSettings stLocalRender;
  MmvRenderSettings stRemoteRender;

  // Encoder.
  void *hEncChannel;  // engine encoder channel, null while closed
  // 1 once the engine took encoding parameters for hEncChannel; until then it refuses the
  // settings and the start that need them (an open at a size it does not take leaves it 0).
  uint32_t bEncParamsTaken;
  void *hDecChannel;  // never created by this sending module
  int32_t iEncCodNo;  // 0 "H264", 4 "H264_HW", -1 unknown
  uint32_t uiEncWidth, uiEncHeight;
  uint32_t uiMinWidth, uiMinHeight;
  std::atomic<uint32_t> uiEncFrameRate;  // written on the media task, read by the pull thread
  uint32_t uiMinFramerate;
  uint32_t uiEncBitrate;                      // kbit/s
  uint32_t uiEncMinBitrate, uiEncMaxBitrate;  // kbit/s
  uint32_t uiSendPayloadType;
  std::atomic<uint32_t> bIsVirtual;  // read by the statistics thread
  uint32_t bPeerIsMCU, bPeerIsKdX0;
  uint32_t bClarity;
  uint32_t uiAuxEncQuality;
  uint32_t uiLineBandwidth;
  uint32_t uiResolutionAdjNum;  // 0..MMV_RESOLUTION_MAX
  MMVResolutionLevel astResolution[MMV_RESOLUTION_MAX];
  std::atomic<uint32_t> uiProfile;  // read by the statistics thread
  uint8_t ucPacketMode;
  uint32_t uiSendFecType;  // 0 and 6 none, 1 private FEC, 2..4
  uint32_t bHDEncoder;
  uint32_t uiKeyFrameInterval;  // 0xFFFFFFFF: no periodic key frames
  uint32_t bEnableCrop;
  uint32_t bUseRTP;
  uint32_t bIsInConf;
  uint32_t uiSvcIndex;
  uint32_t bSvc;                        // never set
  uint32_t uiCabacSetting;              // 255: not set
  uint32_t uiResizeMode;                // configured engine resize mode, 0 none
  std::atomic<float> fDataOverAdjRate;  // read by the statistics thread
  MMVVelAuxSendFunc pfnVelAuxSend;
  std::atomic<uint32_t> uiVelAuxTimeStamp;   // 90 kHz; the encoder output hook's
  std::atomic<uint32_t> uiVelAuxFrameCount;  // outputs hooked since the hook was registered

  // Protection and rate.
  uint32_t uiMtu;
  uint64_t ulTransOption;
  uint32_t bSupportNack;
  uint32_t bEnableEmptyFrame;
  uint32_t uiForceIdrInfo;
  std::atomic<uint32_t> bInfoIdrPermit;  // 1: key-frame requests from signalling are obeyed
  uint32_t uiArqPktStoreTime;
  uint32_t bIsEnableARQ;
  uint32_t uiFecPayloadType1, uiFecPayloadType2;  // the two private-FEC values
  float fFecLossRate;
  uint32_t bEnableArs, bArsCtrlFec, bArsCtrlFrameSize, bArsCtrlFrameRate;
  std::atomic<uint32_t> bArsDataShaping;  // read by the statistics thread
  uint32_t uiRtpHdrExtId;
  uint32_t bVideoRateSubAux;
  uint32_t uiQualityMode;
  uint32_t bLocalStgMode, bRemoteStgMode;
  uint32_t bTmmbrEnabled;
  uint32_t uiTmmbrValue1, uiTmmbrValue2;
  std::atomic<uint32_t> uiLastTmmbrRate;  // written by the engine message handler
  uint32_t uiSceneWord;
  uint32_t uiArsMaxBitrate, uiArsMinBitrate;  // ARS bit-rate range set at run time, kbit/s
  uint32_t uiArsMaxReduce;  // kbit/s taken off the top of the send range; kept across opens

  // Transport.
  std::atomic<uint32_t> enMediaType;  // _EN_MMV_MEDIATYPE; read by the worker threads
  uint32_t bEnableIPV6;
  char acLocalAddr[MMV_ADDR_LEN];
  char acRemoteAddr[MMV_ADDR_LEN];
  uint16_t usLocalPort, usRemotePort;  // host byte order
  uint64_t aulSendTiming[3];           // cleared at every open
  MMVMediaSocket *pstMediaSocket;      // null until opened or adopted
  uint32_t bExtSocket;                 // 1: adopted from a pre-open handle, closed by its owner
  MmvWorker *pstKeepAlive;             // the keep-alive thread, null when not running
  uint32_t bSrtpSend;
  int32_t iQos;
  uint32_t uiKeepAliveInterval;         // seconds
  std::atomic<int64_t> ulRtpSendCount;  // packet send path counters
  std::atomic<int64_t> ulRtcpSendCount;
  std::atomic<int64_t> ulRtpSendErrCount;

  // Events: raised on the media task, the worker threads and engine threads; an open rewrites the
  // sink while the worker threads run.
  std::atomic<MMVEventCallback> pfnCallback;
  std::atomic<void *> pvUserData;
  uint32_t uiCallId;

  // Parts: what the caller asked for and what really is open or running.
  uint64_t ulOpenSwitch;
  uint64_t ulStartSwitch;
  uint64_t ulOpenStatus;
  std::atomic<uint64_t> ulStartStatus;  // read by the statistics thread

  // Worker threads: statistics and key-frame request.
  MmvWorker *pstNetWorker;
  MmvWorker *pstIFrameWorker;
  std::atomic<uint32_t> bIdrRequest;        // set when the peer asks for a key frame
  std::atomic<uint64_t> ulIdrRequestCount;  // key-frame requests the engine reported
};

// ---- Module-wide state
// ----------------------------------------------------------------------------

struct MmvModule {
  std::atomic<uint32_t> bInited{0};
  PLAX_MUTEX_S *pstHanderLock = nullptr;  // the three module locks
  PLAX_MUTEX_S *pstSendLock = nullptr;
  PLAX_MUTEX_S *pstModifyLock = nullptr;
  uint32_t uiVxeLogLevel = 0;
  uint32_t uiVxeLogSize = 0;  // MB
  char szVxeLogPath[VXE_V_LOG_DIR_LEN] = {};
  std::atomic<uint32_t> bIsSupportH264HW{0};
  void *pfnModuleCallback = nullptr;
  void *pvModuleUserData = nullptr;
  std::atomic<MMVFrameCallback> pfnLocalFrame{nullptr};
  MMVFrameCallback pfnRemoteFrame = nullptr;
  MMVFrameCallback pfnDataFrame = nullptr;
  MMVTakePictureCallback pfnTakePicture = nullptr;
  uint32_t uiConfState = 0;
  uint32_t bShutDownCabac = 0;
  uint32_t bBackgrounded = 0;
  std::atomic<uint32_t> uiCHRCollectDuration{0};
  std::atomic<uint32_t> bEnableECPkt{0};
  void *hVideoRender = nullptr;
  void *hDataRender = nullptr;
  uint32_t uiCameraCount = 0;
};
MmvModule &Mmv();

// The module sends the engine's packets itself over its own sockets.
constexpr uint32_t g_bExternalSend = 1;

// The instance list, under its own lock.
int CheckInstance(MMVChannelInstance *pstMmv);  // 1 listed, 0 not (or null)
PLAX_MUTEX_S *MmvListLock();
struct MmvListNode {
  MMVChannelInstance *pstMmv;
  MmvListNode *pNext;
};
MmvListNode *MmvListHead();  // under MmvListLock()

// Raises an event through the instance's event callback, when it has one.
void MmvRaiseEvent(MMVChannelInstance *pstMmv, uint32_t uiEventId, void *pvData,
                   uint32_t uiDataLen);
const char *MmvCaptureTypeText(uint32_t enCaptureType);

// The steps of the capture and encoder objects, and the case of a part's switch bit against its
// status bit: MmvLogCase logs the capture type and the case ("not Opened, Opening", "Closed, not
// Closing", ...) and gives the status bit (opened / started) and the switch bit (asked for).
enum class MmvStep { kOpen, kClose, kStart, kStop };
struct MmvCase {
  bool bStatus;
  bool bSwitch;
};
MmvCase MmvLogCase(const MMVChannelInstance *pstMmv, MmvStep eStep, uint64_t ulPart);

// Checks of the entries that take a handle, with their log lines: MmvCheckEntry 2 module not
// initialised, 3 null handle; MmvCheckListed 1 not in the instance list; else 0.
uint32_t MmvCheckEntry(const void *hMmv);
uint32_t MmvCheckListed(MMVChannelInstance *pstMmv);

uint32_t VideoIsHdEncoder(uint32_t uiCodecID, uint32_t uiIgnored);
uint32_t VideoLogLevelToEngine(uint32_t uiLevel);
void SetLogInitParams(const tagMMVINITPARAMS *pstInitParams, _VXE_V_INIT_PARAMS *pstVxeParams);
uint32_t VideoGetCameraCount(uint32_t *puiCount);

// ---- Capture object (1 success, 0 failure unless noted) ---------------------------------------
int OpenCapture(MMVChannelInstance *pstMmv);
uint32_t CaptureSetParams(MMVChannelInstance *pstMmv);  // 0, 4 null
int CloseCapture(MMVChannelInstance *pstMmv);
int StartCapture(MMVChannelInstance *pstMmv);
int StopCapture(MMVChannelInstance *pstMmv);
void CaptureRefreshView(MMVChannelInstance *pstMmv, uint32_t bAddView);
int ReStartCapture(MMVChannelInstance *pstMmv);
int EngineCaptureClose(MMVChannelInstance *pstMmv);  // 1 released, 0 the engine kept it
// True when a refused release leaves the object with the engine: not for a handle the engine does
// not know (deleted already, or the engine stopped, which deletes every object).
inline bool MmvEngineKeepsObject(uint32_t uiRet) {
  return uiRet != 0 && uiRet != VXE_V_ERR_INVALID_HANDLE && uiRet != VXE_V_ERR_NOT_INITED;
}

// Connects the capture to the encoder channel when both exist and are not connected yet.
void ConnectCaptureToEncoder(MMVChannelInstance *pstMmv);
int RegisterLocalFrameCallback(MMVChannelInstance *pstMmv);    // 0 ok, 1 failure
int DeRegisterLocalFrameCallback(MMVChannelInstance *pstMmv);  // 0 ok, 1 failure
void move_pthread_to_realtime_scheduling_class();

// ---- Encoder parameter intake and re-application ---------------------------------------------
void SetBasicEncoderParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams);
void SetProtectionParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams);
void SetOtherParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams,
                   uint64_t ulSwitch);
void SetBweParam(MMVChannelInstance *pstMmv);
uint32_t EncoderSetParams(MMVChannelInstance *pstMmv);     // 4 null, else the FEC step's result
uint32_t EncoderSetArsParams(MMVChannelInstance *pstMmv);  // 0, 1 refused, 4 null
int ModifyEncoder(MMVChannelInstance *pstMmv, const tagMMVCODEC *pstCodec);
int UpdateVideoChnEncoderParams(MMVChannelInstance *pstMmv, const tagMMVCHANPARAMS *pstChan);
void EngineEncoderForceKeyFrame(void *hEncChannel);
uint32_t EncoderSetArsBitrate(MMVChannelInstance *pstMmv);  // 0, 1 refused, 4 null

// ---- Encoder channel object (1 success, 0 failure) ---------------------------------------------
int OpenEncoder(MMVChannelInstance *pstMmv);
int StartEncoder(MMVChannelInstance *pstMmv);
int StopEncoder(MMVChannelInstance *pstMmv);
int CloseEncoder(MMVChannelInstance *pstMmv);
uint32_t EngineEncoderStart(MMVChannelInstance *pstMmv);  // the engine's code
void EngineStopEncoder(void *hEncChannel);
void EngineStopArs(MMVChannelInstance *pstMmv);
int RegisterEncoderChannelHooks(MMVChannelInstance *pstMmv);    // 0 ok, 1 failure
int DeregisterEncoderChannelHooks(MMVChannelInstance *pstMmv);  // 0 ok, 1 failure

// ---- Encoder configuration steps (0 applied, 1 refused by the engine, 4 null instance) ----------
uint32_t EncoderSetBasicParams(MMVChannelInstance *pstMmv);
uint32_t EncoderChooseCodecType(const MMVChannelInstance *pstMmv);  // the engine codec code
uint32_t EncoderAntiPktLossMode(const MMVChannelInstance *pstMmv);  // the mode sent to the engine
void InitDataOverAdjRate(MMVChannelInstance *pstMmv, const _VXE_V_ENC_PARAMS *pstParams);
void SetDataOverAdjRate(MMVChannelInstance *pstMmv, uint32_t uiNetValue4, uint32_t uiNetValue5);
void EncoderGetArsBitrateRange(uint32_t *puiMax, uint32_t *puiMin,
                               const MMVChannelInstance *pstMmv);
void GetBitrateScope(uint32_t *puiMax, uint32_t *puiMin, const MMVChannelInstance *pstMmv,
                     uint32_t bUseEncoderRange);
uint32_t VideoIsCaptureSource(uint32_t enCaptureType);
uint32_t EncoderSetH264Params(MMVChannelInstance *pstMmv);
uint32_t EncoderSetRtcpParams(MMVChannelInstance *pstMmv, uint32_t uiLayerIndex);
uint32_t EncoderSetFecParams(MMVChannelInstance *pstMmv);
uint32_t EncoderSetSendParams(MMVChannelInstance *pstMmv);

// ---- Engine callbacks (engine threads) -------------------------------------------------------
void VideoEncoderVirtualProc(uint64_t uiUserID, int iType, const uint8_t *pucData,
                             uint32_t uiLength, int iFlag);
void VideoEncoderSendProc(uint64_t uiUserID, int iType, const uint8_t *pucData, uint32_t uiLength,
                          int iFlag);
int VideoStgGetSockLen(uint64_t uiUserID);
void HookEncoderOutput(uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID, _VXE_V_FRAME *pstFrame);
void CallbackLocalFrame(uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID, _VXE_V_FRAME *pstFrame);
void NotifyFromVxe(uint64_t uiUserID, _VXE_V_MSG_TYPE eType, void *pvData);
void *MMVActiveCapture(void *pvArg);  // the frame-pull thread; the argument is its MmvWorker
void VideoClearQos();

// ---- Worker threads of a channel (media task) --------------------------------------------------
void CreateNetThread(MMVChannelInstance *pstMmv);
void CreateIFrameThread(MMVChannelInstance *pstMmv);
void DeleteThread(MMVChannelInstance *pstMmv);
uint32_t VideoGetFrameSize(int iWidth, int iHeight, char *pcOut, uint32_t uiSize);  // 1, 0

// ---- Transport steps of the open and close (media task) -----------------------------------------
void SetTransParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams);
uint32_t SetOtherSocketParam(MMVChannelInstance *pstMmv, const tagMMVOPENPARAMS *pstParams,
                             uint64_t ulSwitch);             // 0, 1 no sockets
uint32_t VideoOpenMediaSocket(MMVChannelInstance *pstMmv);   // 1 created, 0 not
uint32_t VideoCloseMediaSocket(MMVChannelInstance *pstMmv);  // 1 closed, 0 nothing to close
// Lets go of adopted sockets (which their pre-open owner closes): the channel forgets the record.
void VideoReleaseAdoptedSocket(MMVChannelInstance *pstMmv);
// Sends the empty RTP header on the channel's sockets, if it has any (any thread).
void VideoSendEmptyOnChannel(MMVChannelInstance *pstMmv);
int VideoSetQos(MMVChannelInstance *pstMmv);  // 0 set, -1 not
void mmvStartRTPKeepAliveThread(MMVChannelInstance *pstMmv);
void mmvStopRTPKeepAliveThread(MMVChannelInstance *pstMmv);
uint32_t VideoGetSsrc(const uint8_t *pucPkt, uint32_t uiLen, uint32_t bIsRtcp);
void VideoSendECPacket(int iSock, const sockaddr_in *pstPeer, uint32_t uiSsrc);
// Ticks of 50 ms between two keep-alives after the start phase, at least 1.
uint64_t MmvKeepAliveTicks(uint32_t uiIntervalSec);

#endif  // LUMORA_MMV_MMV_INTERNAL_H
