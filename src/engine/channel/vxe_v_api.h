/*
 * The video engine's C interface (VXE_V_): engine start and stop, codec enumeration, message
 * callbacks and data hooks, capture channels and encoder channels.
 *
 * Every entry returns an unsigned 32-bit code: 0 success, a VXE_V_ERR_ code below, or 0xFFFFFFFF
 * when an engine object call failed. Handles are opaque; a handle passed to an entry must come from
 * the matching create entry and not yet be deleted. Records passed in are read during the call
 * (a few entries write documented fields back into them); no pointer to them is kept. The
 * callbacks registered here are called on the engine's own threads.
 *
 * Every entry that touches engine state refuses with VXE_V_ERR_NOT_INITED before
 * VXE_V_Engine_Init and after the last VXE_V_Engine_Exit, and is serialised with the others by one
 * interface lock; a handle deleted by one thread is refused with VXE_V_ERR_INVALID_HANDLE in
 * every other (it is compared with the live handles, never read). Setters whose value this engine
 * does not use return the result their entry documents and log that the value is not used. In a
 * build without the engine's classes every entry refuses with VXE_V_ERR_NOT_SUPPORTED.
 */
#ifndef LUMORA_ENGINE_CHANNEL_VXE_V_API_H
#define LUMORA_ENGINE_CHANNEL_VXE_V_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ---------------------------------------------------------------------------- */
#define VXE_V_OK 0u
#define VXE_V_ERR_INVALID_PARAM 0xF0000001u  /* null record, value out of range */
#define VXE_V_ERR_INVALID_HANDLE 0xF0000002u /* null, unknown or wrong-type handle */
#define VXE_V_ERR_NOT_INITED 0xF0000003u     /* the engine is not started */
#define VXE_V_ERR_NOT_SUPPORTED 0xF0000004u  /* not available on this platform or build */
#define VXE_V_ERR_NO_MEMORY 0xF0000005u
#define VXE_V_ERR_NOT_READY 0xF0000006u   /* a prerequisite call is missing */
#define VXE_V_ERR_NO_RESOURCE 0xF0000007u /* no free slot, a channel limit */
#define VXE_V_ERR_NOT_STARTED 0xF0000008u
#define VXE_V_ERR_ALREADY_STARTED 0xF0000009u
#define VXE_V_ERR_ALREADY_CONNECTED 0xF000000Au
#define VXE_V_ERR_ENGINE 0xFFFFFFFFu /* an engine object call failed */

/* ---- Codes -------------------------------------------------------------------------------------
 */

/* Codec codes (_VXE_V_CODEC_TYPE). */
#define VXE_V_ENCODER_H264_SW 1000u
#define VXE_V_ENCODER_H264_HW 1001u
#define VXE_V_ENCODER_H263_SW 1010u
#define VXE_V_ENCODER_SVC_SW 1020u
#define VXE_V_ENCODER_H265_SW 1030u
#define VXE_V_ENCODER_H265_HW 1031u
#define VXE_V_DECODER_H264_HW 2001u
#define VXE_V_DECODER_H264_HW2 2002u

/* Anti-packet-loss modes (_VXE_V_ENC_PARAMS.eAntiPktLoss). */
#define VXE_V_ANTI_PACKET_LOSS_NONE 0u
#define VXE_V_ANTI_PACKET_LOSS_FEC 10u    /* XOR FEC with RED; refused by VXE_V_Encoder_SetParams */
#define VXE_V_ANTI_PACKET_LOSS_STND 11u   /* SEC FEC, STND matrices; refused likewise */
#define VXE_V_ANTI_PACKET_LOSS_RS 12u     /* SEC FEC, Reed-Solomon */
#define VXE_V_ANTI_PACKET_LOSS_ARQ 20u    /* retransmission only */
#define VXE_V_ANTI_PACKET_LOSS_NACK 30u   /* retransmission on NACK */
#define VXE_V_ANTI_PACKET_LOSS_RS_ARQ 33u /* Reed-Solomon with retransmission */

/* H.264 packetisation (_VXE_V_H264_PARAMS.eRtpType) and profiles. */
#define VXE_V_H264_PACKET_SINGLE 0u /* single NAL unit; refused for the hardware codec */
#define VXE_V_H264_PACKET_NONINTERLEAVED 1u
#define VXE_V_H264_PACKET_INTERLEAVED 2u
#define VXE_V_H264_BP 66u
#define VXE_V_H264_MP 77u
#define VXE_V_H264_HP 100u

/* Channel data types of VXE_V_Encoder_Create. */
#define VXE_V_DATATYPE_RTP_RTCP 0u
#define VXE_V_DATATYPE_ONLY_RTP 1u
#define VXE_V_DATATYPE_ONLY_RTCP 2u

/* Capture types. */
#define VXE_V_CAPTURE_EXTERNAL 10u /* a channel created without camera information */

/* Encoder extension attributes (VXE_V_Encoder_SetHighExtAttribute). */
#define VXE_V_ENCODER_RTPHEADEXT_HARQ_ID 101u /* value: one byte, the header-extension id */
#define VXE_V_ENCODER_OVERADJ_RATE 102u       /* value: a float */
#define VXE_V_ENCODER_STG_MODE 103u           /* value: two u32, local and remote flag */
#define VXE_V_ENCODER_16BIT_CROP 105u /* value: u32 flag (the engine reads its first byte) */

/* Render extension attributes (VXE_V_Render_SetHighExtAttribute). */
#define VXE_V_RENDER_NEED_REMAIN_FRAME 100u

/* Application states (VXE_V_Engine_SetAppState). */
#define VXE_V_APPSTATE_ACTIVE 0u
#define VXE_V_APPSTATE_BACKGROUND 2u

/* Message types (_VXE_V_MSG_TYPE) of VXE_V_Engine_SetMsgCallback. */
typedef uint32_t _VXE_V_MSG_TYPE;
#define VXE_V_MSG_DEVICE_CHANGE 100u
#define VXE_V_MSG_CAMERA_FIRSTFRAME 101u
#define VXE_V_MSG_UP_RESAMPLE 300u
#define VXE_V_MSG_SENDER_TMMBR 409u
#define VXE_V_MSG_BITRATE_REPORT 620u

/* Data hook points (_VXE_V_DATA_HOOK_PID) of VXE_V_DFX_SetHookCallback. */
typedef uint32_t _VXE_V_DATA_HOOK_PID;
#define VXE_V_HOOK_CAPTURE_INPUT 0u /* refused */
#define VXE_V_HOOK_CAPTURE_OUTPUT 1u
#define VXE_V_HOOK_ENCODER_INPUT 2u
#define VXE_V_HOOK_ENCODER_OUTPUT 3u /* each encoded frame */
#define VXE_V_HOOK_SEND 4u           /* each RTP packet as the engine sends it */

/* ---- Records ----------------------------------------------------------------------------------
 */

#define VXE_V_LOG_DIR_LEN 236u
#define VXE_V_RESOLUTION_MAX 8u
#define VXE_V_QM_LEVEL_MAX 7u
#define VXE_V_CAMERA_NAME_LEN 256u
#define VXE_V_CAMERA_ID_LEN 1024u
#define VXE_V_CNAME_LEN 256u
#define VXE_V_VERSION_LEN 100u

/* _VXE_V_INIT_PARAMS: the engine's start parameters. */
typedef struct _VXE_V_INIT_PARAMS {
  uint32_t eLogLevel;
  uint32_t uiLogSize; /* bytes */
  char acLogDir[VXE_V_LOG_DIR_LEN];
  uint32_t bEnableOnlineDebug;
  uint32_t uiCpuLoadOptimization;
  uint32_t uiCpuLoadThreshold;
} _VXE_V_INIT_PARAMS;

/* _VXE_V_CODEC_CAPABILITY: one codec of the engine's codec list. */
typedef struct _VXE_V_CODEC_CAPABILITY {
  uint32_t eCodecType; /* codec code */
  uint32_t uiMaxWidth;
  uint32_t uiMaxHeight;
  uint32_t uiMaxFps;
  uint32_t uiHdEncoder;
  uint32_t uiHierarchicalLayer;
} _VXE_V_CODEC_CAPABILITY;

/* _VXE_V_BWE_PARAMS: bandwidth-estimation settings (VXE_V_Engine_SetBWEParam). */
typedef struct _VXE_V_BWE_PARAMS {
  uint32_t uiStgMode;
  uint32_t uiBitRate; /* kbit/s */
  uint32_t uiMinBitRate;
  uint32_t uiMaxBitRate;
  uint32_t uiReserved;
} _VXE_V_BWE_PARAMS;

/* _VXE_V_CAMERA_INFO: a camera's name and unique id. */
typedef struct _VXE_V_CAMERA_INFO {
  char szCameraName[VXE_V_CAMERA_NAME_LEN];
  char szCameraID[VXE_V_CAMERA_ID_LEN];
} _VXE_V_CAMERA_INFO;

/* _VXE_V_CAPTURE_CAPABILITY: one capture capability of a camera. */
typedef struct _VXE_V_CAPTURE_CAPABILITY {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiCapFps;
  uint32_t eRawType; /* format code */
} _VXE_V_CAPTURE_CAPABILITY;

/* _VXE_V_CAPTURE_PARAMS: capture size and rate. */
typedef struct _VXE_V_CAPTURE_PARAMS {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiFrameRate;
  uint32_t eRotationType; /* 0, 90, 180, 270 */
  uint32_t eCaptureSource;
} _VXE_V_CAPTURE_PARAMS;

/* _VXE_V_CAP_CHR_PARAMS: the capture over-time threshold of the capture statistics. */
typedef struct _VXE_V_CAP_CHR_PARAMS {
  uint32_t uiCapOverTimeInterval;
} _VXE_V_CAP_CHR_PARAMS;

/* _VXE_V_FRAME: a raw frame or hooked data. */
typedef struct _VXE_V_FRAME {
  uint32_t eFormat; /* 100 I420, ... */
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint8_t *pcData;
  uint32_t uiDataLen;
} _VXE_V_FRAME;

/* _VXE_V_RESOLUTION: one entry of the encoder's resolution list. */
typedef struct _VXE_V_RESOLUTION {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiMinFrameRate;
  uint32_t uiMaxFrameRate;
} _VXE_V_RESOLUTION;

/* _VXE_V_ENC_PARAMS: an encoder channel's parameters. VXE_V_Encoder_SetParams may adjust
 * uiBitRate and the order of the resolution list in the caller's record. */
typedef struct _VXE_V_ENC_PARAMS {
  uint32_t eChannelPriority; /* 0..2 */
  uint32_t eChannelMode;
  uint32_t bDataChannel;
  uint32_t eCodecType; /* codec code */
  uint32_t uiPayloadType;
  uint32_t uiEncQuality;
  uint32_t eEffectPriority;
  uint32_t uiResolutionLevel; /* entries used in stResolutionArch */
  _VXE_V_RESOLUTION stResolutionArch[VXE_V_RESOLUTION_MAX];
  uint32_t uiKeyInterval;
  uint32_t uiWidth;
  uint32_t uiHeight;
  float fFrameRate;
  uint32_t eRCType;
  uint32_t uiBitRate; /* kbit/s */
  uint32_t uiMaxBitRate;
  uint32_t uiSendBitRate;
  uint32_t uiMaxPktLen; /* bytes */
  uint32_t bRtpExtHeader;
  uint32_t isInConf; /* conference state handed to the encoder */
  uint32_t eAntiPktLoss;
} _VXE_V_ENC_PARAMS;

/* _VXE_V_QM_RATE: one rate pair of the quality-mode table (kbit/s). */
typedef struct _VXE_V_QM_RATE {
  uint16_t uiMinQmRate;
  uint16_t uiMaxQmRate;
} _VXE_V_QM_RATE;

/* _VXE_V_QUALITY_MODE_PARAMS: the quality-mode rate table. */
typedef struct _VXE_V_QUALITY_MODE_PARAMS {
  uint16_t uiResolutionLevel; /* 1..7 */
  _VXE_V_QM_RATE qmRateArch[VXE_V_QM_LEVEL_MAX];
} _VXE_V_QUALITY_MODE_PARAMS;

/* _VXE_V_H264_PARAMS: H.264 options. VXE_V_Encoder_SetH264Params may overwrite fields of the
 * caller's record. */
typedef struct _VXE_V_H264_PARAMS {
  uint32_t eRtpType;
  uint32_t bSvcPasciNal;
  uint32_t eProfile;
  uint32_t bCabac;
  uint32_t uiSliceBytes;
  uint32_t uiPeakRatio;
  uint32_t uiScalePNum;
  uint32_t bEnableEmptyFrame;
  int32_t iShortTermRefFrmCnt;
  int32_t iLongTermRefFrmCnt;
  int32_t iLongTermRefFrmInterval;
} _VXE_V_H264_PARAMS;

/* _VXE_V_RTCP_PARAMS: RTCP mode, TMMBR and canonical name (an empty name becomes "VXE-video",
 * written into the caller's record). */
typedef struct _VXE_V_RTCP_PARAMS {
  uint32_t eRtcpType; /* 0 compound, 1 non-compound */
  uint32_t bEnableTmmbr;
  char acCName[VXE_V_CNAME_LEN];
} _VXE_V_RTCP_PARAMS;

/* _VXE_V_NET_TYPE_PARAMS: local and remote network types (0..3). */
typedef struct _VXE_V_NET_TYPE_PARAMS {
  uint32_t eLocalNetType;
  uint32_t eRemoteNetType;
} _VXE_V_NET_TYPE_PARAMS;

/* _VXE_V_FEC_PARAMS: FEC parameters of the channel's anti-loss mode. */
typedef struct _VXE_V_FEC_PARAMS {
  float fLossRate; /* percent, at most 100 */
  uint32_t bMultiFrm;
} _VXE_V_FEC_PARAMS;

/* _VXE_V_PRIVATE_FEC_PARAMS: FEC and RED payload types. */
typedef struct _VXE_V_PRIVATE_FEC_PARAMS {
  uint32_t uiFecPayloadType;
  uint32_t uiRedPayloadType;
} _VXE_V_PRIVATE_FEC_PARAMS;

/* _VXE_V_PREPROCESS_PARAMS: pre-processing of the encoder input. */
typedef struct _VXE_V_PREPROCESS_PARAMS {
  uint32_t bDenoise;
  uint32_t bColorEnhance;
  uint32_t eResizeMode; /* 0..5 */
} _VXE_V_PREPROCESS_PARAMS;

/* _VXE_V_ENC_VCM_CHR_PARAMS: the encoder's CHR report thresholds. */
typedef struct _VXE_V_ENC_VCM_CHR_PARAMS {
  uint32_t uiEncOverTimeInterval;
  uint32_t uiEncDelayOverTimeInterval;
  uint32_t uiSecPackOverTimeInterval;
} _VXE_V_ENC_VCM_CHR_PARAMS;

/* _VXE_V_SEND_PARAMS: send addresses (not read in this system). */
typedef struct _VXE_V_SEND_PARAMS {
  uint32_t bEnableIPV6;
  char acLocalAddr[64];
  uint32_t uiLocalPort;
  char acRemoteAddr[64];
  uint32_t uiRemotePort;
  int32_t iTos; /* -1: not set */
} _VXE_V_SEND_PARAMS;

/* _VXE_V_SRTP_PARAMS: an SRTP or SRTCP key set (reported by the SRTP getters; nothing in this
 * system stores one). */
typedef struct _VXE_V_SRTP_PARAMS {
  uint32_t eCipherType; /* 0 CIPHER_NULL, 1 CIPHER_AES128 */
  uint32_t uiCipherKeyLen;
  uint32_t eAuthType; /* 0 AUTH_NULL, 3 HMAC-SHA1 */
  uint32_t uiAuthKeyLen;
  uint32_t uiAuthTagLen;
  uint8_t aucSrtpKey[36]; /* NUL-terminated key text of at most 30 characters */
  uint32_t uiMkiLength;   /* at most 16 */
} _VXE_V_SRTP_PARAMS;

/* VXE_V_ARS_PARAMS: adaptive rate and size settings. */
typedef struct VXE_V_ARS_PARAMS {
  uint32_t bCtrlResolution;
  uint32_t bMotiondetect;
  uint32_t bCtrlFrameRate;
  uint32_t bCtrlFec;
  uint32_t bDateTrafficShaping;
  uint32_t uiMaxBitRate; /* kbit/s */
  uint32_t uiMinBitRate;
  uint32_t uiMaxFrameRate;
  uint32_t uiMinFrameRate;
} VXE_V_ARS_PARAMS;

/* ---- Callbacks --------------------------------------------------------------------------------
 */

/* A message callback (user id, message type, message data). */
typedef void (*VXE_V_MSG_CALLBACK)(uint64_t uiUserID, _VXE_V_MSG_TYPE eType, void *pvData);
/* A data hook (user id, hook point, hooked data). */
typedef void (*VXE_V_HOOK_CALLBACK)(uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID,
                                    _VXE_V_FRAME *pstFrame);
/* The packet callback: every outgoing packet of an external-send channel (user id, 0 RTP or
 * 1 RTCP, packet, length, flag). */
typedef void (*VXE_V_PKT_CALLBACK)(uint64_t uiUserID, int iType, const uint8_t *pucData,
                                   uint32_t uiLength, int iFlag);
/* The unsent-count callback: the number of packets the caller still holds unsent. */
typedef int (*VXE_V_UNSENT_PKT_CALLBACK)(uint64_t uiUserID);
/* The log-line transform (user pointer, line, its length, output buffer of 1073 bytes, output
 * length out): 0 keeps the line as written to the output (1..1072 bytes); any other result, or
 * an output length outside 1..1072, drops the line. */
typedef int (*VXE_V_LOG_ENCRYPT_CALLBACK)(void *pUser, const char *pcLine, uint32_t uiLength,
                                          char *pcOut, int32_t *piOutLength);

/* ---- Engine ------------------------------------------------------------------------------------
 */

/* VXE_V_Engine_GetVersion: copies the version text (99 bytes at most) into the buffer; 0, or
 * INVALID_PARAM for a null buffer or a length below VXE_V_VERSION_LEN. */
uint32_t VXE_V_Engine_GetVersion(char *pszVersion, uint32_t uiLength);
/* VXE_V_Engine_Init: starts the engine (reference counted); 0, INVALID_PARAM for a null record,
 * ENGINE when the engine cannot be built. */
uint32_t VXE_V_Engine_Init(const _VXE_V_INIT_PARAMS *pstInitParams);
/* VXE_V_Engine_SetParams: re-applies the log and CPU-load settings of a started engine. */
uint32_t VXE_V_Engine_SetParams(const _VXE_V_INIT_PARAMS *pstInitParams);
/* VXE_V_Engine_Exit: lowers the start count; the last call tears the engine down, after waiting
 * (with the interface released) for the channels' callbacks that are running. NOT_SUPPORTED when
 * called from inside a callback of a channel (encoder or capture) or of the device-change message;
 * ENGINE, with the engine left started and the start still counted, when a callback still runs
 * after 10 s. */
uint32_t VXE_V_Engine_Exit(void);
/* VXE_V_Engine_GetCodecCount: the number of codecs of the engine's list. */
uint32_t VXE_V_Engine_GetCodecCount(uint32_t *puiCount);
/* VXE_V_Engine_EnumCodec: the capability of one codec; INVALID_PARAM at or above the count. */
uint32_t VXE_V_Engine_EnumCodec(uint32_t uiIndex, _VXE_V_CODEC_CAPABILITY *pstCapability);
/* VXE_V_Engine_GetEncoderCapability: not available; ENGINE, writes nothing. */
uint32_t VXE_V_Engine_GetEncoderCapability(int *piCapability);
/* VXE_V_Engine_SetAppState: 0 active .. 2 background; INVALID_PARAM above 2. */
uint32_t VXE_V_Engine_SetAppState(uint32_t eAppState);
/* VXE_V_Engine_SetZudORUMode: stores the net-ATE switch; 0. */
uint32_t VXE_V_Engine_SetZudORUMode(uint32_t uiMode);
/* VXE_V_Engine_SetBWEParam: bandwidth-estimation settings; 0 (no effect in this system). */
uint32_t VXE_V_Engine_SetBWEParam(const _VXE_V_BWE_PARAMS *pstParams);
/* VXE_V_Engine_SetMsgCallback: registers (or with a null function clears) the message callback of
 * one message type on a handle; 409 and 620 are accepted without effect. The device-change
 * callback (100, engine-wide) is replaced or cleared once its running call has left, as a hook
 * removal is (NOT_SUPPORTED from inside that call, ENGINE after 10 s, the old callback kept). */
uint32_t VXE_V_Engine_SetMsgCallback(uint64_t uiUserID, _VXE_V_MSG_TYPE eType, void *hHandle,
                                     VXE_V_MSG_CALLBACK fxnMsg);
/* VXE_V_Engine_EnumCamera: name and id of a camera; an engine code when there is none. */
uint32_t VXE_V_Engine_EnumCamera(uint32_t uiIndex, _VXE_V_CAMERA_INFO *pstCamera);
/* VXE_V_Engine_GetCapabilityCount: the number of capture capabilities of a camera. */
uint32_t VXE_V_Engine_GetCapabilityCount(const _VXE_V_CAMERA_INFO *pstCameraInfo,
                                         int *piCapabilityCount);
/* VXE_V_Engine_EnumCapability: one capture capability of a camera; the out record is written on
 * success only. */
uint32_t VXE_V_Engine_EnumCapability(const _VXE_V_CAMERA_INFO *pstCameraInfo, int iIndex,
                                     _VXE_V_CAPTURE_CAPABILITY *pstCaptureCapbility);
/* VXE_V_DFX_SetHookCallback: registers (or with a null function removes) the data hook of one hook
 * point on a capture (point 1) or encoder (points 2 to 4) handle. A removal returns once no call of
 * that hook runs any more and none starts (the wait releases the interface, so a running hook may
 * call other entries meanwhile); the hook function may then be freed. It is refused with
 * NOT_SUPPORTED from inside that hook's own call (the hook stays registered: remove it from another
 * thread), and with ENGINE, the hook left as it was, when a call still runs after 10 s. */
uint32_t VXE_V_DFX_SetHookCallback(void *hHandle, uint64_t uiUserID, _VXE_V_DATA_HOOK_PID ePID,
                                   VXE_V_HOOK_CALLBACK fxnHook);

/* ---- Capture channels ---------------------------------------------------------------------- */

/* VXE_V_Capture_Create: a capture channel; with a null camera record an external-input channel that
 * receives only pushed frames. The handle is written on success only. */
uint32_t VXE_V_Capture_Create(void **phCapHandle, const _VXE_V_CAMERA_INFO *pstCameraInfo,
                              int szCameraType);
/* VXE_V_Capture_Delete: stops and releases the channel once none of its callbacks (hooks,
 * first-frame message) runs any more; the wait releases the interface, as a hook removal's does.
 * NOT_SUPPORTED from inside one of the channel's own callbacks; ENGINE, with the channel left as it
 * was, when a callback still runs after 10 s. */
uint32_t VXE_V_Capture_Delete(void *hCapHandle);
/* VXE_V_Capture_SetParams: checks and applies size and rate (camera channels; external channels are
 * refused with INVALID_HANDLE). May write eCaptureSource back. */
uint32_t VXE_V_Capture_SetParams(void *hCapHandle, _VXE_V_CAPTURE_PARAMS *pstCapParams);
/* VXE_V_Capture_GetParams: the parameters last set; NOT_READY before the first set. */
uint32_t VXE_V_Capture_GetParams(void *hCapHandle, _VXE_V_CAPTURE_PARAMS *pstCapParams);
/* VXE_V_Capture_SetChrParams: the capture statistics' over-time threshold. */
uint32_t VXE_V_Capture_SetChrParams(void *hCapHandle, const _VXE_V_CAP_CHR_PARAMS *pstParams);
uint32_t VXE_V_Capture_Start(void *hCapHandle);
uint32_t VXE_V_Capture_Stop(void *hCapHandle);
/* VXE_V_Capture_Connect: makes the encoder channel a consumer of the capture's frames. */
uint32_t VXE_V_Capture_Connect(void *hCapHandle, void *hEncHandle);
/* VXE_V_Capture_Disconnect: removes that connection. */
uint32_t VXE_V_Capture_Disconnect(void *hCapHandle, void *hEncHandle);
/* Not supported on this platform: NOT_SUPPORTED. */
uint32_t VXE_V_Capture_SetWindowsDesktopCapturePort(uint32_t uiPort);
uint32_t VXE_V_Capture_SetWindowsDesktopCaptureMouseShape(uint32_t uiShape);

/* Capture-device codes beside the VXE_V_ERR_ family. */
#define VXE_V_ERR_CAMERA_IN_USE 0xFF000001u     /* the camera is in use */
#define VXE_V_ERR_CAPTURE_ALLOCATE 0xFF000002u  /* the capture device could not be allocated */
#define VXE_V_ERR_CAMERA_OPEN 0xFF000003u       /* the camera could not be opened */

/* Further capture types: a camera channel, and a type only some entries handle. */
#define VXE_V_CAPTURE_CAMERA 11u
#define VXE_V_CAPTURE_SPECIAL 20u

/* Image format codes of _VXE_V_FRAME.eFormat (selection). */
#define VXE_V_IMAGE_I420 100u
#define VXE_V_IMAGE_NV12 104u
#define VXE_V_IMAGE_JPEG 300u
#define VXE_V_IMAGE_PIXEL_BUFFER 301u /* pcData points at an 8-byte pixel-buffer reference */
#define VXE_V_IMAGE_NONE 999u

/* _VXE_V_CAPTURE_STATE: size, rate and format of a started camera (VXE_V_Capture_GetState). */
typedef struct _VXE_V_CAPTURE_STATE {
  uint32_t uiCapWidth, uiCapHeight, uiCapFrameRate;
  uint32_t eCapFormat; /* format code */
  uint32_t uiOutWidth, uiOutHeight, uiOutFrameRate;
} _VXE_V_CAPTURE_STATE;

/* _VXE_V_CAPTURE_STATE_EX: the same with the two words only type-20 channels fill. */
typedef struct _VXE_V_CAPTURE_STATE_EX {
  uint32_t uiCapWidth, uiCapHeight, uiCapFrameRate;
  uint32_t eCapFormat;
  uint32_t uiOutWidth, uiOutHeight;
  uint32_t uiStateValue; /* type 20 only */
  uint32_t uiOutFrameRate;
  uint32_t uiStateFlag; /* type 20 only */
} _VXE_V_CAPTURE_STATE_EX;

/* _VXE_V_CAPTURE_PROCESS_PARAMS: capture processing switches. */
typedef struct _VXE_V_CAPTURE_PROCESS_PARAMS {
  uint32_t bDenoise;
  uint32_t bContrastEnhancement;
  uint32_t bMultFrameDenoise;
} _VXE_V_CAPTURE_PROCESS_PARAMS;

/* The cursor and move-state callbacks handed to the engine unchanged. */
typedef void (*VXE_V_MOUSE_CALLBACK)(void);
typedef int (*VXE_V_MOVE_STATE_CALLBACK)(unsigned int uiState);

/* Capture entries that need a started camera, or work on any channel. Every one returns 0,
 * INVALID_PARAM for a null record or a value out of range, NOT_INITED, INVALID_HANDLE for an
 * unknown handle or a capture type the entry refuses (external channels for the camera-only
 * ones), NOT_STARTED, or the engine's code. */
uint32_t VXE_V_Capture_GetState(void *hCapHandle, _VXE_V_CAPTURE_STATE *pstState);
uint32_t VXE_V_Capture_GetStateEx(void *hCapHandle, _VXE_V_CAPTURE_STATE_EX *pstState);
uint32_t VXE_V_Capture_SetProcessParams(void *hCapHandle,
                                        const _VXE_V_CAPTURE_PROCESS_PARAMS *pstParams);
uint32_t VXE_V_Capture_SetVideoPreview(void *hCapHandle, void *pView);
/* VXE_V_Capture_SetPreviewDisplayMode: 0..2, before the start (ALREADY_STARTED after it). */
uint32_t VXE_V_Capture_SetPreviewDisplayMode(void *hCapHandle, uint32_t eDisplayMode);
/* VXE_V_Capture_SetMouseTransportMode: a non-zero isIndependent needs a callback. */
uint32_t VXE_V_Capture_SetMouseTransportMode(void *hCapHandle, uint32_t isIndependent,
                                             uint32_t mouseCapRate, VXE_V_MOUSE_CALLBACK callback);
uint32_t VXE_V_Capture_SetMoveSateCallback(void *hCapHandle, VXE_V_MOVE_STATE_CALLBACK callback);
/* VXE_V_Capture_SetMouseState: traced only; 0 (NOT_INITED before the start). */
uint32_t VXE_V_Capture_SetMouseState(void *hCapHandle, uint32_t isHide);
/* Fixed answers: 0, nothing done. */
uint32_t VXE_V_Capture_SetStartImage(void *hCapHandle, const _VXE_V_FRAME *pstFrame);
uint32_t VXE_V_Capture_GetSnapshot(void *hCapHandle, _VXE_V_FRAME *pstFrame);
void VXE_V_Capture_TouchEvent(void *hCapHandle, int32_t iX, int32_t iY);
void CreateThreadShowMouse(void);
/* Not supported on this platform: NOT_SUPPORTED, no argument read. */
uint32_t VXE_V_Capture_FixLayout(void *hCapHandle, uint32_t bFixed);
uint32_t VXE_V_Capture_SetWindowsDesktopGdi(uint32_t bEnable);
uint32_t VXE_V_Capture_GetWindowsDesktopCaptureInfo(void *pvInfo);
uint32_t VXE_V_Capture_SetDeinterleave(void *hCapHandle, uint32_t uiMode);
uint32_t VXE_V_Engine_QueryCameraCapability(const _VXE_V_CAMERA_INFO *pstCamera, void *pvCap);
uint32_t VXE_V_Capture_OpenFlashLight(void *hCapHandle, uint32_t bOpen);
uint32_t VXE_V_Capture_ShowSettingsDialogBox(void *hCapHandle, void *pvParent);

/* Camera enumeration without a channel. GetCameraCount: the engine's count (a negative count is
 * written out and returned as the result); GetOrientation: the camera's orientation. */
uint32_t VXE_V_Engine_GetCameraCount(uint32_t *puiCount);
uint32_t VXE_V_Engine_GetOrientation(const _VXE_V_CAMERA_INFO *pstCamera, int *piOrientation);

/* Render entries: the engine has no render path. They read no argument; 0 unless noted. */
uint32_t VXE_V_Render_UseIndex(uint32_t uiIndex);
uint32_t VXE_V_Render_Create(void **phRender, void *pvView);
uint32_t VXE_V_Render_Delete(void *hRender);
uint32_t VideoRender_Delete_Internal(void **phRender);
uint32_t VXE_V_Render_SetSurface(void *hRender, void *pvSurface);
uint32_t VXE_V_Render_SetMode(void *hRender, uint32_t uiMode);
uint32_t VXE_V_Render_AddStream(void *hRender, void *hStream);
uint32_t VXE_V_Render_Start(void *hRender);
uint32_t VXE_V_Render_RemoveStream(void *hRender, void *hStream);
uint32_t VXE_V_Render_Stop(void *hRender);
uint32_t VXE_V_Render_SetParams(void *hRender, const void *pvParams);
uint32_t VXE_V_Render_GetParams(void *hRender, void *pvParams);
uint32_t VXE_V_Render_SetStartImage(void *hRender, const _VXE_V_FRAME *pstFrame);
uint32_t VXE_V_Render_DisplayImage(void *hRender, const _VXE_V_FRAME *pstFrame);
uint32_t VXE_V_Render_SetTimeOutImage(void *hRender, const _VXE_V_FRAME *pstFrame,
                                      uint32_t uiTimeout);
uint32_t VXE_V_Render_GetSnapshot(void *hRender, _VXE_V_FRAME *pstFrame);
uint32_t VXE_V_Render_SetFrameCallBack(void *hRender, uint64_t uiUserID, void *pvCallback);
/* INVALID_PARAM ("Not supported"). */
uint32_t VXE_V_Render_SetRegion(void *hRender, const void *pvRegion);
uint32_t VXE_V_Render_STBSetLayer(void *hRender, uint32_t uiLayer);
/* NOT_SUPPORTED. */
uint32_t VXE_V_Render_GetRegion(void *hRender, void *pvRegion);
uint32_t VXE_V_Render_FixLayout(void *hRender, uint32_t bFixed);
uint32_t VXE_V_Render_SetScaleRate(void *hRender, float fScaleRate);

/* VXE_V_Render_SetHighExtAttribute: no render path in this engine; 0. */
uint32_t VXE_V_Render_SetHighExtAttribute(void *hRender, uint32_t uiAttribute, const void *pvValue);

/* ---- Encoder channels --------------------------------------------------------------------------
 */

/* VXE_V_Encoder_Create: an encoder channel; bExternalSend 1 sends every packet through the packet
 * callback. The handle is written on success only. */
uint32_t VXE_V_Encoder_Create(void **phEncHandle, uint32_t bExternalSend,
                              uint32_t enChannelDataType);
/* VXE_V_Encoder_Delete: deletes the channel once none of its callbacks runs any more (the wait
 * releases the interface, so a callback may call other entries meanwhile). NOT_SUPPORTED from
 * inside one of the channel's own callbacks; ENGINE, with the channel left as it was, when a
 * callback still runs after 10 s. The handle must not be used again after a 0. */
uint32_t VXE_V_Encoder_Delete(void *hEncHandle);
/* VXE_V_Encoder_Start: starts sending; NOT_READY without parameters or packet callback. */
uint32_t VXE_V_Encoder_Start(void *hEncHandle);
/* VXE_V_Encoder_Stop: stops sending. Once it has returned 0 no callback of the channel runs or
 * starts until the next start (it waits for running ones as a deletion does, ENGINE after 10 s). */
uint32_t VXE_V_Encoder_Stop(void *hEncHandle);
uint32_t VXE_V_Encoder_ForceKeyFrame(void *hEncHandle);
/* VXE_V_Encoder_SetParams: validates and applies the parameters; INVALID_PARAM for anti-loss modes
 * 10 and 11 among others. */
uint32_t VXE_V_Encoder_SetParams(void *hEncHandle, _VXE_V_ENC_PARAMS *pstEncParams);
uint32_t VXE_V_Encoder_SetQulityModeParams(void *hEncHandle, uint32_t bEnable,
                                           const _VXE_V_QUALITY_MODE_PARAMS *pstParams);
/* VXE_V_Encoder_SetH264Params: packetisation 0 is refused for the hardware codec. */
uint32_t VXE_V_Encoder_SetH264Params(void *hEncHandle, _VXE_V_H264_PARAMS *pstParams);
uint32_t VXE_V_Encoder_SetRtcpParams(void *hEncHandle, _VXE_V_RTCP_PARAMS *pstParams);
uint32_t VXE_V_Encoder_SetArqParams(void *hEncHandle, uint32_t uiPktStoreTime);
uint32_t VXE_V_Encoder_SetNetTypeParams(void *hEncHandle, const _VXE_V_NET_TYPE_PARAMS *pstParams);
uint32_t VXE_V_Encoder_GetFecParams(void *hEncHandle, _VXE_V_FEC_PARAMS *pstParams);
uint32_t VXE_V_Encoder_SetFecParams(void *hEncHandle, const _VXE_V_FEC_PARAMS *pstParams);
/* VXE_V_Encoder_SetPrivateFecParams: not supported; INVALID_PARAM every time. */
uint32_t VXE_V_Encoder_SetPrivateFecParams(void *hEncHandle,
                                           const _VXE_V_PRIVATE_FEC_PARAMS *pstParams);
uint32_t VXE_V_Encoder_SetHighExtAttribute(void *hEncHandle, uint32_t enType, const void *pInParam);
uint32_t VXE_V_Encoder_SetPreProcessParams(void *hEncHandle,
                                           const _VXE_V_PREPROCESS_PARAMS *pstParams);
uint32_t VXE_V_Encoder_SetAssignedTMMBR(void *hEncHandle, uint32_t uiBandwidth);
uint32_t VXE_V_Encoder_SetChrParams(void *hEncHandle, const _VXE_V_ENC_VCM_CHR_PARAMS *pstParams);
/* VXE_V_Encoder_SetPktCallBack: external-send channels only, before the channel starts. */
uint32_t VXE_V_Encoder_SetPktCallBack(void *hEncHandle, uint64_t uiUserID,
                                      VXE_V_PKT_CALLBACK fxnPktCallback);
uint32_t VXE_V_Encoder_SetUnsentPktCallBack(void *hEncHandle, uint64_t uiUserID,
                                            VXE_V_UNSENT_PKT_CALLBACK fxnCallback);
/* VXE_V_Encoder_SetSendParams: 0 at once (the record is not read). */
uint32_t VXE_V_Encoder_SetSendParams(void *hEncHandle, const _VXE_V_SEND_PARAMS *pstParams);
uint32_t VXE_V_Encoder_GetArsParams(void *hEncHandle, uint32_t *pbEnable,
                                    VXE_V_ARS_PARAMS *pstParams);
/* VXE_V_Encoder_SetArsParams: switches ARS on (checking and applying the ranges) or off (the record
 * is not checked then); writes bDateTrafficShaping back as 0 or 1. */
uint32_t VXE_V_Encoder_SetArsParams(void *hEncHandle, uint32_t bEnable,
                                    VXE_V_ARS_PARAMS *pstParams);
/* _VXE_V_ENC_STATISTICS: send statistics of an encoder channel over one statistics interval. */
typedef struct _VXE_V_ENC_STATISTICS {
  uint32_t uiStatInterval; /* length of the interval, s */
  uint32_t uiImageWidth;   /* encoded size */
  uint32_t uiImageHeight;
  uint32_t uiEncFrameRate;
  uint32_t uiEncBitRate;
  uint32_t uiPktRate;
  uint32_t uiSendBitRate; /* kbit/s */
  float fKeyRedundanceRate; /* FEC redundancy of key, reference and non-reference frames, % */
  float fRefRedundanceRate;
  float fNoRefRedundanceRate;
  uint32_t uiBufferData; /* data waiting in the encoder's buffer */
} _VXE_V_ENC_STATISTICS;

/* Capture statistics of a capture channel since it started. */
typedef struct VXE_V_CAP_CHR_STATISTICS {
  uint32_t eCapFormat;
  uint32_t uiCapWidth, uiCapHeight, uiCapFrameRate;
  uint32_t uiOutWidth, uiOutHeight;
  uint64_t uiOutCapFrames;
  uint64_t uiCapOvertimeCnt;
} VXE_V_CAP_CHR_STATISTICS;

/* Encoder statistics of an encoder channel since it started. */
typedef struct VXE_V_ENC_CHR_ENCODE_STATISTICS {
  uint32_t uiImageWidth, uiImageHeight;
  uint32_t uiActualImageWidth, uiActualImageHeight, uiActualImageFrameRate;
  uint32_t uiFirstSendSeq;
  float fKeyRedundanceRate, fRefRedundanceRate, fNoRefRedundanceRate;
  uint32_t uiEncMaxBitRateSet, uiEncMinBitRateSet, uiEncCurrentBitRateSet; /* kbit/s */
  uint32_t uiMaxEncodeDelay, uiMinEncodeDelay, uiMeanEncodeDelay, uiCurrentEncodeDelay; /* ms */
  uint32_t uiBufferData;
  uint32_t uiSendFirRequestCount;
  uint32_t auiReserved[3]; /* left 0 */
  uint32_t uiSndFirFrameCount;
  uint32_t uiMaxChannelEncodeDelay, uiMinChannelEncodeDelay; /* ms */
  uint32_t uiMeanChannelEncodeDelay, uiCurrentChannelEncodeDelay;
  uint64_t uiEncFrameCounts, uiSendFrameCounts;
  uint64_t uiEncBytesOut, uiBytesSent, uiPacketsSent;
  uint64_t uiEstimateBitrate;
  uint64_t uiRedBytesOut, uiNackBytesOut;
  uint64_t uiEncOverTimeCnt, uiEncDelayOverTimeCnt, uiChannelEncodeOverTimeCnt;
  uint64_t uiBeforePreProcessFrmCnt, uiAfterPreProcessFrmCnt;
} VXE_V_ENC_CHR_ENCODE_STATISTICS;

/* VXE_V_Encoder_GetStatistics: the send statistics of a started channel for statistics type
 * uiIntervalType (0 current period, 1 average, 2 minimum, 3 maximum). 0; INVALID_PARAM for a null
 * record or a type above 3; INVALID_HANDLE for an unknown or RTCP-only channel; NOT_STARTED before
 * the channel starts; an engine code when the encoder status cannot be read (fields filled before
 * the failure stay as they are). */
uint32_t VXE_V_Encoder_GetStatistics(void *hEncHandle, uint32_t uiIntervalType,
                                     _VXE_V_ENC_STATISTICS *pstStatistics);
/* VXE_V_Encoder_GetChrStatistics: the CHR statistics of a started channel. 0; INVALID_PARAM for a
 * null record or handle, a channel not started or an RTCP-only channel; INVALID_HANDLE for an
 * unknown channel; an engine code when a source cannot be read. */
uint32_t VXE_V_Encoder_GetChrStatistics(void *hEncHandle,
                                        VXE_V_ENC_CHR_ENCODE_STATISTICS *pstStatistics);
/* VXE_V_Capture_GetChrStatistics: the CHR statistics of a started camera channel. 0;
 * INVALID_PARAM for a null record; INVALID_HANDLE for an unknown handle or a channel that is not a
 * camera (external channels always); NOT_STARTED; an engine code. */
uint32_t VXE_V_Capture_GetChrStatistics(void *hCapHandle, VXE_V_CAP_CHR_STATISTICS *pstStatistics);
/* VXE_V_Capture_InputData: pushes one frame into a started external-input capture channel. The
 * area width * height must lie in 8100..8294400 and eFormat be 100..203, 300 or 301. For format
 * 301 pcData points at an 8-byte platform pixel-buffer reference: on success the engine owns that
 * reference; on every refusal (any non-zero result) it has been released. Raw-byte frames stay
 * the caller's and are read during the call only. 0; INVALID_PARAM (null frame or data, length 0,
 * area or format out of range), NOT_INITED, INVALID_HANDLE (null, unknown or camera channel),
 * NOT_STARTED, or the engine's code. */
uint32_t VXE_V_Capture_InputData(void *hCapHandle, _VXE_V_FRAME *pstFrame);
/* VXE_V_Encoder_GetPreProcessParams: the stored pre-processing record (0, 0, 1 before a set);
 * INVALID_PARAM for a null record, INVALID_HANDLE for an RTCP-only channel. */
uint32_t VXE_V_Encoder_GetPreProcessParams(void *hEncHandle, _VXE_V_PREPROCESS_PARAMS *pstParams);
/* VXE_V_Encoder_EnableCVO: the CVO header extension with id CVOID (1..14); 0, or 0xFFFFFFFF for
 * every refusal (parameters not set, a codec without CVO, an id out of range). */
uint32_t VXE_V_Encoder_EnableCVO(void *hEncHandle, uint32_t bEnable, uint32_t CVOID);
/* VXE_V_Encoder_SetRtcpBwParams: RTCP bandwidth shares (both 0 is INVALID_PARAM); the engine's
 * result. */
uint32_t VXE_V_Encoder_SetRtcpBwParams(void *hEncHandle, uint32_t rs, uint32_t rr);
uint32_t VXE_V_Encoder_SetRtcpMinInterval(void *hEncHandle, uint32_t interval);
/* VXE_V_Encoder_SetFirResponseInterval: checked only (not stored); 0, 0xFFFFFFFF above 5000. */
uint32_t VXE_V_Encoder_SetFirResponseInterval(void *hEncHandle, uint32_t interval);
/* _VXE_V_LOCAL_SSRC_PARAMS: the channel's RTP priority id (0..63) and SSRCs. */
typedef struct _VXE_V_LOCAL_SSRC_PARAMS {
  uint8_t uiRtpPriorityId;
  uint32_t uiRtpLocalSSRC;  /* traced only */
  uint32_t uiRtcpLocalSSRC; /* applied */
} _VXE_V_LOCAL_SSRC_PARAMS;
uint32_t VXE_V_Encoder_SetLocalSSRC(void *hEncHandle, const _VXE_V_LOCAL_SSRC_PARAMS *pstParams);
/* VXE_V_Encoder_SetLinkedParam: link type 1..3; needs TMMBR enabled; nothing is applied. */
uint32_t VXE_V_Encoder_SetLinkedParam(void *hEncHandle, uint32_t eLinkType, const void *pstParams);
/* VXE_V_Encoder_SetSendBitrateRange: the send bit-rate range of an encoder channel (kbit/s);
 * 0, INVALID_PARAM for a minimum above the maximum. */
uint32_t VXE_V_Encoder_SetSendBitrateRange(void *hEncHandle, uint32_t uiMaxBitrate,
                                           uint32_t uiMinBitrate);

/* ---- Further engine and encoder entries ---------------------------------------------------------
 * Every entry below returns 0 or a code of the list at the top; NOT_INITED before the engine is
 * started (except where noted); INVALID_HANDLE for a null, deleted or foreign handle (a capture
 * handle passed as an encoder handle included); INVALID_PARAM for a null record. */

/* VXE_V_Engine_GetInitParams: the start parameters in effect (uiLogSize: the sum of the file
 * budgets in use). */
uint32_t VXE_V_Engine_GetInitParams(_VXE_V_INIT_PARAMS *pstInitParams);
/* VXE_V_Engine_GetInitCount: the start count; works before the start. */
uint32_t VXE_V_Engine_GetInitCount(uint32_t *puiCount);
/* VXE_V_DFX_GetLastErrorMsg: the last interface error line (400 bytes, terminated); INVALID_PARAM
 * for a length below 400; works before the start. */
uint32_t VXE_V_DFX_GetLastErrorMsg(char *pszMsg, uint32_t uiLength);
/* VXE_V_DFX_SetPreRecorde: arms the dumps of a capture or encoder handle before it starts
 * (ALREADY_STARTED after); a pointer that is no handle is accepted without effect. */
uint32_t VXE_V_DFX_SetPreRecorde(void *hHandle, uint64_t uiUserID);
/* VXE_V_DFX_SetChannelSnapshot: the snapshot switch of every encoder channel. */
uint32_t VXE_V_DFX_SetChannelSnapshot(int32_t iValue);
/* VXE_V_Engine_SetLogEncryptCallback: the log-line transform and its user pointer (null clears);
 * works before the start; 0. The pointer must stay valid until it is replaced. */
uint32_t VXE_V_Engine_SetLogEncryptCallback(void *pUser, VXE_V_LOG_ENCRYPT_CALLBACK fxnEncrypt);
/* VXE_V_Engine_SetSceneMode: the scene mode is always normal (0); 0. */
uint32_t VXE_V_Engine_SetSceneMode(uint32_t uiMode);
/* VXE_V_Engine_SetVTConversationMode: VT-conversation mode on (non-zero) or off; 0. */
uint32_t VXE_V_Engine_SetVTConversationMode(uint32_t uiMode);
/* Not available on this platform: NOT_SUPPORTED (the first three), INVALID_PARAM
 * (DetectPerformance); no state is touched. */
uint32_t VXE_V_Engine_SetDllDirectory(const char *pszDirectory);
uint32_t VXE_V_Engine_OpenLogcat(uint32_t bOpen);
uint32_t VXE_V_Engine_SetAndroidObjects(void *pJavaVm, void *pEnv, void *pContext);
uint32_t VXE_V_Engine_DetectPerformance(void *pvResult);
/* Accepted without effect once the engine is started: 0. */
uint32_t VXE_V_Engine_SetNetErrCallbackSensitive(uint32_t uiSensitive);
uint32_t VXE_V_Engine_SetCHRCallback(uint64_t uiUserID, void *pvCallback);

/* VXE_V_Encoder_Connect: no decoder link exists in this engine; 0. VXE_V_Encoder_Disconnect: 0 for
 * a live handle. */
uint32_t VXE_V_Encoder_Connect(void *hEncHandle, void *hDecHandle);
uint32_t VXE_V_Encoder_Disconnect(void *hEncHandle);
/* VXE_V_Encoder_SetConnectMode: mode 0 or 1 is checked and not stored (logged). */
uint32_t VXE_V_Encoder_SetConnectMode(void *hEncHandle, uint32_t eConnectMode);
/* VxevEncoderSetConferenceStatus: 0 or 1; the engine is told the channel is in a conference. */
uint32_t VxevEncoderSetConferenceStatus(void *hEncHandle, uint32_t isInConf);
/* VXE_V_Encoder_AssociateRtxChannel, VXE_V_Encoder_AssociateRtxSSRC: VT scene only;
 * NOT_SUPPORTED. */
uint32_t VXE_V_Encoder_AssociateRtxChannel(void *phRtxChannel, void *phOriEncHandle);
uint32_t VXE_V_Encoder_AssociateRtxSSRC(void *hEncHandle, int32_t iPt);
/* VXE_V_Encoder_GetParams / GetH264Params: the stored records; NOT_READY before SetParams. */
uint32_t VXE_V_Encoder_GetParams(void *hEncHandle, _VXE_V_ENC_PARAMS *pstParams);
uint32_t VXE_V_Encoder_GetH264Params(void *hEncHandle, _VXE_V_H264_PARAMS *pstParams);
/* VXE_V_Encoder_ForceHQKeyFrame: the same as VXE_V_Encoder_ForceKeyFrame. */
uint32_t VXE_V_Encoder_ForceHQKeyFrame(void *hEncHandle);
/* Absent on this platform: NOT_SUPPORTED (the first four), INVALID_PARAM (H.263), 0 (H.265 and
 * TMMBR, without effect). Arguments are not read. */
uint32_t VXE_V_Encoder_EnableH264EncFastMode(void *hEncHandle, uint32_t bEnable);
uint32_t VXE_V_Encoder_SetH264EncThreadNumber(void *hEncHandle, uint32_t uiThreads);
uint32_t VXE_V_Encoder_GetH264SpsPps(void *hEncHandle, uint8_t *pucBuffer, uint32_t *puiLength);
uint32_t VXE_V_Encoder_Enable_ComplexityControlQP(void *hEncHandle, uint32_t uiValue);
uint32_t VXE_V_Encoder_SetH263Params(void *hEncHandle, void *pvParams);
uint32_t VXE_V_Encoder_GetH263Params(void *hEncHandle, void *pvParams);
uint32_t VXE_V_Encoder_SetH265Params(void *hEncHandle, void *pvParams);
uint32_t VXE_V_Encoder_GetH265Params(void *hEncHandle, void *pvParams);
uint32_t VXE_V_Encoder_GetAssignedTMMBR(void *hEncHandle, uint32_t *puiBandwidth);
/* VXE_V_Encoder_GetSendParams: a record of zeros once a packet callback is set; NOT_READY before.
 */
uint32_t VXE_V_Encoder_GetSendParams(void *hEncHandle, _VXE_V_SEND_PARAMS *pstParams);
/* VXE_V_Encoder_SetSrtpParams / SetSrtcpParams: 0 at once, nothing stored (packets are protected
 * above the engine). The getters report 0 (off). */
uint32_t VXE_V_Encoder_SetSrtpParams(void *hEncHandle, uint32_t bEnable,
                                     const _VXE_V_SRTP_PARAMS *pstParams);
uint32_t VXE_V_Encoder_SetSrtcpParams(void *hEncHandle, uint32_t bEnable,
                                      const _VXE_V_SRTP_PARAMS *pstParams);
uint32_t VXE_V_Encoder_GetSrtpParams(void *hEncHandle, uint32_t *pbEnable,
                                     _VXE_V_SRTP_PARAMS *pstParams);
uint32_t VXE_V_Encoder_GetSrtcpParams(void *hEncHandle, uint32_t *pbEnable,
                                      _VXE_V_SRTP_PARAMS *pstParams);
/* VXE_V_Encoder_GetArqParams: the retransmission store time (ms) of an ARQ channel (modes 20..22),
 * INVALID_PARAM otherwise. */
uint32_t VXE_V_Encoder_GetArqParams(void *hEncHandle, uint32_t *puiPktStoreTime);
uint32_t VXE_V_Encoder_GetNetTypeParams(void *hEncHandle, _VXE_V_NET_TYPE_PARAMS *pstParams);
/* VXE_V_Encoder_GetRtcpParams: the first 80 bytes of the stored RTCP record (type, TMMBR and the
 * first 72 bytes of the name); NOT_READY before SetRtcpParams. */
uint32_t VXE_V_Encoder_GetRtcpParams(void *hEncHandle, _VXE_V_RTCP_PARAMS *pstParams);
uint32_t VXE_V_Encoder_GetPrivateFecParams(void *hEncHandle, _VXE_V_PRIVATE_FEC_PARAMS *pstParams);
/* VXE_V_Encoder_ForceRedundance: changes the SEC protection factor of the channel. */
uint32_t VXE_V_Encoder_ForceRedundance(void *hEncHandle, int bForceRedundance);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(_VXE_V_INIT_PARAMS) == 256, "_VXE_V_INIT_PARAMS");
static_assert(sizeof(_VXE_V_QUALITY_MODE_PARAMS) == 30, "_VXE_V_QUALITY_MODE_PARAMS");
static_assert(sizeof(_VXE_V_H264_PARAMS) == 44, "_VXE_V_H264_PARAMS");
static_assert(sizeof(VXE_V_ARS_PARAMS) == 36, "VXE_V_ARS_PARAMS");
static_assert(sizeof(_VXE_V_CAMERA_INFO) == 1280, "_VXE_V_CAMERA_INFO");
static_assert(sizeof(_VXE_V_ENC_STATISTICS) == 44, "_VXE_V_ENC_STATISTICS");
static_assert(offsetof(VXE_V_ENC_CHR_ENCODE_STATISTICS, uiEncFrameCounts) == 104,
              "VXE_V_ENC_CHR_ENCODE_STATISTICS");
static_assert(sizeof(VXE_V_ENC_CHR_ENCODE_STATISTICS) == 208, "VXE_V_ENC_CHR_ENCODE_STATISTICS");
static_assert(offsetof(_VXE_V_ENC_PARAMS, uiKeyInterval) == 32 + 8 * 16, "_VXE_V_ENC_PARAMS");
#endif

#endif /* LUMORA_ENGINE_CHANNEL_VXE_V_API_H */
