// The state of the VXE_V_ C interface, shared by its source files: the one engine record with its
// handle tables, the encoder-channel handle record, the send-session table, the process-wide mode
// switches, the limits, and the internal operations that one file of the interface calls in
// another (all of them run with the interface lock held unless their comment says otherwise).
//
// Threads: every field of the engine record, of the handle records and of the session table is
// read and written under gstGlobalInfo.stApiMutex (the interface lock, not recursive). The mode
// switches and the started flag are atomic: a few entries read or set them without the lock.
#ifndef LUMORA_ENGINE_CHANNEL_API_VXE_V_INTERNAL_H
#define LUMORA_ENGINE_CHANNEL_API_VXE_V_INTERNAL_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/channel/vxe_v_api.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/rtp_rtcp/session_info.h"

namespace vxe_engine {
class VideoEngine;
class ViEBase;
class ViECapture;
class ViERTP_RTCP;
class ViECodec;
class ViENetwork;
class ViEEncryption;
// The callback adapters and dumpers (vxe_v_callback_adapters.h).
class TraceCallbackImpl;
class VideoCaptureDeviceChangeImpl;
class TransportImpl;
class DataHookImpl;
class DataPreRecode;
class ViEUpResampleImpl;
class CallbackGate;
}  // namespace vxe_engine

// The capture-channel handle record (vxe_v_capture_internal.h).
struct STRU_CAPTURE_HANDLE;

// ---- Limits and markers ----------------------------------------------------------------------
#define VXE_MAX_VIDEO_CHN_NUM 30           // encoder-channel handles in all
#define VXE_MAX_CAPTURE_CHN_NUM 3          // capture handles
#define VXE_MAX_RTP_ENC_CHN_NUM 5          // RTP_RTCP and ONLY_RTP channels together
#define VXE_MAX_RTCP_ENC_CHN_NUM 25        // ONLY_RTCP channels
#define VXE_MAX_HARD_ENC_CHN_NUM 1         // channels with a hardware codec (1001 / 1031)
#define MAX_USED_ENC_NUM_PER_CHN 30        // saved send summaries
#define ENCODER_CHANNEL_MASK 0x40404040u   // iEncChannelMask of a live handle
#define VXE_V_LAST_ERROR_LEN 400u          // the engine record's last-error text
#define VXE_V_CODEC_LIST_MAX 8u            // the codec enumeration list
#define VXE_V_LOG_PATH_LEN 256u            // each log file's path buffer
#define VXE_V_PKT_STORE_TIME_DEFAULT 200u  // retransmission store time of a new channel, ms
#define VXE_V_PKT_STORE_TIME_MAX 1000u
#define MIN_ARS_BIT_RATE 12u     // kbit/s
#define MAX_ARS_BIT_RATE 10240u  // kbit/s
#define VXE_SRTP_MAX_MKI_LEN 16u

// Trace tags of the encoder entries.
#define VXE_ENC_TAG "Dfx_0_Bs_Enc"
#define VXE_ENC_TAG_FAIL "Dfx_1_Bs_Enc"

// ---- Records ---------------------------------------------------------------------------------

// The send-session table (the summaries are those of the RTP/RTCP module, session_info.h).
typedef struct STRU_SESSION_INFO {
  uint32_t ucSessionSendNum;
  uint32_t ucSessionRecvNum;
  STRU_SESSION_SEND_INFO *sessionSendInfo[MAX_USED_ENC_NUM_PER_CHN];
  STRU_SESSION_RECV_INFO
  *sessionRecvInfo[MAX_USED_ENC_NUM_PER_CHN];  // nothing in this system creates one
} STRU_SESSION_INFO;

struct STRU_ENCODER_CHANNEL_HANDLE;

// The engine record: one instance in the process (g_stVideoEngineCtx), cleared by the first
// successful start.
typedef struct STRU_VIDEO_ENGINE {
  STRU_CAPTURE_HANDLE *apstCapHandle[VXE_MAX_CAPTURE_CHN_NUM];  // null: a free slot
  STRU_ENCODER_CHANNEL_HANDLE *apstEncChannel[VXE_MAX_VIDEO_CHN_NUM];
  uint32_t uiCapHandleNum;
  uint32_t uiEncHandleNum;
  uint32_t uiCodecNum;  // entries of the codec enumeration list, 0 until built
  char acLastErrorMsg[VXE_V_LAST_ERROR_LEN];  // under gstGlobalInfo.stLogMutex
  uint32_t bEnableOnlineDebug;                // always 0
  uint32_t uiCpuLoadOptimization;
  uint32_t uiCpuLoadThreshold;
  vxe_engine::VideoEngine *pstVideoEngine;
  vxe_engine::ViEBase *pstViEBase;
  vxe_engine::ViECapture *pstViECapture;
  vxe_engine::ViERTP_RTCP *pstViERtpRtcp;
  vxe_engine::ViECodec *pstViECodec;
  vxe_engine::ViENetwork *pstViENetwork;
  vxe_engine::ViEEncryption *pstViEEncryption;  // never acquired here
  vxe_engine::TraceCallbackImpl *pstTraceCallback;
  vxe_engine::VideoCaptureDeviceChangeImpl *pstDevChangeCallback;
} STRU_VIDEO_ENGINE;

// An encoder channel's handle record: allocated zero-filled by VXE_V_Encoder_Create, freed by its
// deletion; opaque to callers. A handle is valid exactly while it is in the engine record's
// encoder table (compared by identity, under the interface lock).
struct STRU_ENCODER_CHANNEL_HANDLE {
  int32_t iVEngineChnId;     // the engine channel id
  uint32_t iEncChannelMask;  // ENCODER_CHANNEL_MASK while alive
  STRU_VIDEO_ENGINE *pstEngine;
  uint32_t bEncParamsSet;
  _VXE_V_ENC_PARAMS stEncParams;
  uint32_t bH264ParamsSet;
  _VXE_V_H264_PARAMS stH264Params;
  uint32_t bArsEnable;
  VXE_V_ARS_PARAMS stArsParams;
  _VXE_V_NET_TYPE_PARAMS stNetType;
  uint32_t bRtcpParamsSet;
  _VXE_V_RTCP_PARAMS stRtcpParams;
  uint32_t bSendReady;              // a packet callback was given
  _VXE_V_SEND_PARAMS stSendParams;  // never written in this system
  uint32_t bSrtpEnable;
  uint32_t bSrtcpEnable;
  _VXE_V_SRTP_PARAMS stSrtpParams;
  _VXE_V_SRTP_PARAMS stSrtcpParams;
  uint32_t bFecPtSet;
  uint32_t uiFecPktPT;
  uint32_t uiRedPktPT;
  uint32_t bFecParamsSet;
  _VXE_V_FEC_PARAMS stFecParams;
  uint32_t uiPktStoreTime;  // ms
  uint32_t bDenoise;
  uint32_t bColorEnhance;
  uint32_t eResizeMode;     // 1 at creation
  uint32_t uiComplexityQP;  // nothing writes it
  uint32_t bStarted;
  uint32_t bDeleting;
  uint32_t eChannelType;  // VXE_V_DATATYPE_
  uint32_t bSending;
  uint32_t bExternalSend;
  void *hDecHandle;  // nothing sets it
  vxe_engine::TransportImpl *pstTransport;
  vxe_engine::DataHookImpl *pstEncInHook;
  vxe_engine::DataHookImpl *pstEncOutHook;
  vxe_engine::DataHookImpl *pstSendHook;
  vxe_engine::ViEUpResampleImpl *pstUpResample;
  vxe_engine::DataPreRecode *pstEncInPreRecord;
  vxe_engine::DataPreRecode *pstEncOutPreRecord;
  vxe_engine::DataPreRecode *pstSendPreRecord;
  STRU_CAPTURE_HANDLE *hCapHandle;  // the connected capture, or null
  // The gate every callback of the channel passes (vxe_v_callback_adapters.h); shared with the
  // adapters, so it outlives the record while one of them is still inside a call.
  std::shared_ptr<vxe_engine::CallbackGate> pstGate;
};

// ---- Process-wide state ------------------------------------------------------------------------
// gstGlobalInfo and g_stVideoEngineCtx are declared in core/vxe_video_util.h.
extern STRU_SESSION_INFO g_sessionInfo;    // under the interface lock
extern std::atomic<uint32_t> g_sceneMode;  // always 0 in this system
extern std::atomic<uint32_t> g_bIsVTConversation;
// The ZudORU switch is the transport's engine-wide one (rtp_rtcp_defines.h).
using vxe_engine::g_bEnableZudORU;
extern std::atomic<uint32_t> bHorizontal;  // a landscape ARS list is in use
extern std::atomic<uint32_t> eInitLogLevel;

// ---- Internal operations -----------------------------------------------------------------------
// Encoder channels (lock held).

// FindEncbDeletedInVideoEngine: 0 for a live handle; NOT_INITED before the start, INVALID_HANDLE
// for null or a handle that is not in the encoder table (deleted, or never one). pcFunc names the
// caller in the trace.
uint32_t FindEncbDeletedInVideoEngine(const void *hEncHandle, const char *pcFunc);
uint32_t EncoderChannel_Start_Internal(STRU_ENCODER_CHANNEL_HANDLE *pstHandle);
uint32_t EncoderChannel_Stop_Internal(STRU_ENCODER_CHANNEL_HANDLE *pstHandle);
// Deletes a valid handle and sets *ppstHandle to null; the engine's DeleteChannel result.
uint32_t EncoderChannel_Delete_Internal(STRU_ENCODER_CHANNEL_HANDLE **ppstHandle);
// Re-applies an encoding record to the engine channel (protection, send codec, MTU).
uint32_t SetVideoEncParams(STRU_ENCODER_CHANNEL_HANDLE *pstHandle,
                           const _VXE_V_ENC_PARAMS *pstParams);
// The capture connection of an encoder channel: ALREADY_CONNECTED when it has one.
uint32_t RegisterConnectCap(STRU_CAPTURE_HANDLE *pstCap, STRU_ENCODER_CHANNEL_HANDLE *pstEnc);
void DeregisterConnectCap(STRU_ENCODER_CHANNEL_HANDLE *pstEnc);
// The engine's teardown (lock held; the caller releases it).
uint32_t VideoEngine_Exit_Internal(void);
// Closes a callback gate (a channel's, a hook's, a notifier's) and waits until no callback that
// passes it runs on another thread. Called with the interface lock held; the lock is released while
// waiting (a running callback may itself be waiting for it) and held again on return, so the caller
// must validate its handles again. false (traced) when callbacks were still running after the
// bound.
bool VxeDrainCallbacks(const std::shared_ptr<vxe_engine::CallbackGate> &pGate);
// The removal of one callback through the interface (lock held): find(&pGate) validates the
// caller's handle again and gives the gate of the callback stored now (null when none is);
// remove() takes that callback out of the engine and frees it (or puts another in its place).
// Refused with NOT_SUPPORTED from inside the callback's own call on this thread; otherwise the
// callback's gate is closed and its calls on other threads are drained with the lock released
// (VxeDrainCallbacks), ENGINE with the gate opened again when one still runs after the
// bound. A callback stored anew meanwhile is drained in turn. The result is find's code, one of
// those, or remove's.
uint32_t VxeWithdrawCallback(
    const std::function<uint32_t(std::shared_ptr<vxe_engine::CallbackGate> *)> &find,
    const std::function<uint32_t()> &remove);
// Whether the calling thread is inside a callback of any encoder or capture channel or of the
// device-change notifier (lock held).
bool VxeInsideChannelCallback(void);
// Send-session bookkeeping.
uint32_t InsertSendSessionInfo(STRU_ENCODER_CHANNEL_HANDLE *pstHandle);
uint32_t DeleteSessionInfoByChannelId(STRU_VIDEO_ENGINE *pstEngine, int32_t iChannelId,
                                      uint32_t uiSend);
void VXE_Video_ClearSessionInfo(void);

// The capture entries and the hook functions are declared in vxe_v_capture_internal.h and
// vxe_v_callback_adapters.h.

#endif  // LUMORA_ENGINE_CHANNEL_API_VXE_V_INTERNAL_H
