/*
 * The media control service's interface (MEDIA_): start-up, logs and configuration, the
 * second-video capability registration, media sessions and their second-video (screen)
 * channel, and the stream controls and queries that the projection client uses.
 *
 * Results are unsigned 32-bit codes: MEDIA_OK (0) success, MEDIA_ERR_FAILED (1) the service
 * refused or failed the operation, MEDIA_ERR_NOT_INIT (2) the service is not initialised,
 * MEDIA_ERR_PARAM (3) a required pointer is null or a parameter is invalid. The channel entries
 * pass the service's own code through (0, or 0xFFFFFFFF for -1).
 *
 * Records travel by const pointer; the service reads them during the call only and keeps no
 * pointer to them. Every entry may be called from any thread.
 */
#ifndef LUMORA_MEDIA_MEDIA_API_H
#define LUMORA_MEDIA_MEDIA_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Result codes ------------------------------------------------------------------------ */
#define MEDIA_OK 0u
#define MEDIA_ERR_FAILED 1u
#define MEDIA_ERR_NOT_INIT 2u
#define MEDIA_ERR_PARAM 3u

/* ---- The task-message envelope ------------------------------------------------------------ */

/* tag_MEDIA_MSG: the fixed part (60 bytes) of the envelope of the media task and of the
 * projection client's own queues; ulBodyLen payload bytes follow it. All words in host order. */
typedef struct tag_MEDIA_MSG {
  uint32_t ulMsgID;     /* message id; 0 in a response */
  uint32_t ulReserved1; /* 0 */
  uint32_t ulReserved2; /* 0 */
  uint32_t ulValue;     /* 0 in a request; the handler's result in a response */
  uint32_t ulTag1;      /* 1 */
  uint32_t ulLen1;      /* 4 */
  uint32_t ulParam1;
  uint32_t ulTag2; /* 2 */
  uint32_t ulLen2; /* 4 */
  uint32_t ulParam2;
  uint32_t ulTag3; /* 3 */
  uint32_t ulLen3; /* 4 */
  uint32_t ulParam3;
  uint32_t ulTag4;    /* 4 */
  uint32_t ulBodyLen; /* payload bytes behind the fixed part */
} tag_MEDIA_MSG;

#define MEDIA_MSG_HEADER_LEN 60u
#define MEDIA_MSG_MAX_LEN 10240u

/* ---- Start-up, logs, configuration ------------------------------------------------------- */

#define MEDIA_INIT_TEXT1_LEN 128u
#define MEDIA_INIT_TEXT2_LEN 32u

/* _MediaInit: the start-up record (176 bytes). The projection client passes 0, 1, 1, 0 and
 * empty texts. */
typedef struct _MediaInit {
  uint32_t uiInitWord0;                   /* not read (0) */
  uint32_t bVideo;                        /* non-zero starts the video channel module */
  uint32_t bData;                         /* the data-channel switch */
  uint32_t uiInitWord3;                   /* a third switch word */
  char acInitText1[MEDIA_INIT_TEXT1_LEN]; /* not used by the service */
  char acInitText2[MEDIA_INIT_TEXT2_LEN]; /* not used by the service */
} _MediaInit;

/* The host's print function for log mode 1. */
typedef void (*MEDIA_LOG_PRINT_FUNC)(unsigned int uiLevel, const char *pcModule,
                                     const char *pcFormat, ...);

#define MEDIA_LOG_DIR_LEN 256u
#define MEDIA_SUPPORT_LOG_DIR_LEN 264u

/* tagMEDIA_LOG_PARAM: the service's own log (MEDIA_SetLog). */
typedef struct tagMEDIA_LOG_PARAM {
  uint32_t uiSwitch;                /* 0 off, otherwise on */
  int8_t cMode;                     /* 0 the service's own file, 1 hand lines to pfnLog */
  MEDIA_LOG_PRINT_FUNC pfnLog;      /* print function of mode 1, or null */
  char szLogDir[MEDIA_LOG_DIR_LEN]; /* directory of the log file */
  int8_t cLevel;                    /* 0 ERROR .. 3 DEBUG */
  uint32_t uiMaxSize;               /* maximum file size in units of 1024 KB; 0 default */
  uint32_t uiFileNum;               /* files kept; 0 default */
} tagMEDIA_LOG_PARAM;

/* tagMEDIA_SUPPORT_LOG_PARAM: the logs below the service (MEDIA_SetSupportLog). */
typedef struct tagMEDIA_SUPPORT_LOG_PARAM {
  char szLogDir[MEDIA_SUPPORT_LOG_DIR_LEN];
  int32_t iLevel;
  int32_t iMaxSize;
} tagMEDIA_SUPPORT_LOG_PARAM;

/* Mask bits of a video configuration part (uiFlags). */
#define MEDIA_VCFG_PORT_RANGE 0x1u
#define MEDIA_VCFG_QOS 0x2u
#define MEDIA_VCFG_CONF_WORD1 0x4u
#define MEDIA_VCFG_HD_ENCODER 0x10u
#define MEDIA_VCFG_HD_DECODER 0x20u
#define MEDIA_VCFG_ARS_SWITCH 0x40u
#define MEDIA_VCFG_KEY_INTERVAL 0x80u
#define MEDIA_VCFG_DEC_WORD 0x100u
#define MEDIA_VCFG_CONF_WORD2 0x200u
#define MEDIA_VCFG_CONF_WORD3 0x400u
#define MEDIA_VCFG_MTU 0x800u
#define MEDIA_VCFG_TRANS_WORD 0x1000u
#define MEDIA_VCFG_CONF_WORD4 0x2000u
#define MEDIA_VCFG_LOSS_RATE 0x4000u
#define MEDIA_VCFG_CONF_BYTES 0x8000u
#define MEDIA_VCFG_INSERT_SKIP_FRAME 0x20000u
#define MEDIA_VCFG_AUX_EMPTY_FRAME 0x40000u
#define MEDIA_VCFG_CONF_WORD5 0x80000u
#define MEDIA_VCFG_CONF_WORD6 0x100000u

/* _VideoConfig: the main-video part of _MediaConfig. */
typedef struct _VideoConfig {
  uint16_t usPortMin;
  uint16_t usPortMax;
  uint32_t uiQos;
  uint32_t uiConfWord1;
  uint32_t bHDEncoder;
  uint32_t bHDDecoder;
  uint32_t auiArsSwitch[7];
  uint32_t uiKeyInterval;
  uint32_t uiDecWord;
  uint32_t uiConfWord2;
  uint32_t uiConfWord3;
  uint32_t uiMtu;
  uint32_t uiTransWord;
  uint32_t uiConfWord4;
  float fLossRate;
  uint32_t uiFlags;
  uint8_t ucConfByte1;
  uint8_t ucConfByte2;
  uint32_t uiConfWord5;
  uint32_t uiConfWord6;
} _VideoConfig;

/* _SecondVideoConfig: the second-video part of _MediaConfig. */
typedef struct _SecondVideoConfig {
  uint16_t usPortMin;
  uint16_t usPortMax;
  uint32_t uiQos;
  uint32_t uiConfWord1;
  uint32_t bHDEncoder;
  uint32_t bHDDecoder;
  uint32_t auiArsSwitch[7];
  uint32_t uiKeyInterval;
  uint32_t uiDecWord;
  uint32_t uiConfWord2;
  uint32_t uiConfWord3;
  uint32_t uiMtu;
  uint32_t uiTransWord;
  float fLossRate;
  uint32_t uiFlags;
  uint32_t bInsertSkipFrame;
  uint32_t bAuxEmptyFrame;
} _SecondVideoConfig;

typedef struct _AppConfig {
  uint16_t usAppWord1;
  uint16_t usAppWord2;
} _AppConfig;

/* Mask bits of _MediaConfig.uiMask. */
#define MEDIA_CFG_VIDEO 0x2u
#define MEDIA_CFG_SECOND_VIDEO 0x4u
#define MEDIA_CFG_OPTION16 0x8u
#define MEDIA_CFG_APP_WORD 0x10u
#define MEDIA_CFG_APP_CONFIG 0x20u
#define MEDIA_CFG_OPTION17 0x1000u
#define MEDIA_CFG_CREATE_WORD 0x2000u
#define MEDIA_CFG_RMT_LYNC_GATE 0x4000u
#define MEDIA_CFG_FORCE_IDR 0x8000u

/* _MediaConfig: the record of MEDIA_Config; only the parts and fields whose bits are set apply. */
typedef struct _MediaConfig {
  _VideoConfig stVideoConfig;
  _SecondVideoConfig stSecondVideoConfig;
  _AppConfig stAppConfig;
  uint32_t uiForceIdrInfo; /* 0 auto, 1 open, 2 close */
  uint32_t uiOption16;
  uint32_t auiReserved[4];
  uint32_t uiOption17;
  uint32_t uiCreateWord;
  uint32_t uiAppWord;
  uint32_t bRmtLyncGate;
  uint32_t uiMask;
} _MediaConfig;

/* ---- Second-video capabilities ----------------------------------------------------------- */

/* Called by the video channel module's capture thread: a positive result is the frame's data
 * length, the buffer's first 8 bytes then hold a retained pixel-buffer reference whose
 * ownership passes to the service; 0 means no new frame. */
typedef int (*MEDIA_CAPTURE_FUNC)(uint8_t *pucBuffer, int *piWidth, int *piHeight);
/* Receives every encoded packet of the screen stream (12-byte RTP header, then payload). */
typedef int (*MEDIA_VEL_AUX_SEND_FUNC)(uint8_t *pucPacket, uint32_t uiLength, void *pInfo,
                                       void *pContext);
/* Takes mouse-pointer data for the receiver. */
typedef int (*MEDIA_VEL_MOUSE_SEND_FUNC)(uint8_t *pucData, uint32_t uiLength);
/* Takes the frame-move state for the receiver. */
typedef int (*MEDIA_VEL_FRAME_MOVE_STATE_FUNC)(uint32_t uiState);

#define MEDIA_RENDER_START_IMAGE_LEN 257u

typedef struct tagMEDIA_SECOND_VIDEO_RENDER {
  void *pRender;          /* the host's window or view */
  uint8_t aucReserved[8]; /* not read */
  uint8_t uiDisplayType;
  uint8_t uiMirrorType;
  uint8_t ucReserved;
  char szStartImage[MEDIA_RENDER_START_IMAGE_LEN];
  uint32_t uiParamMask; /* 0x1 pRender, 0x4 uiDisplayType, 0x10 uiMirrorType, 0x8 szStartImage */
} tagMEDIA_SECOND_VIDEO_RENDER;

/* Device mask bits (tagMEDIA_SECOND_VIDEO_DEVICE.uiParamMask). */
#define MEDIA_DEV_LOCAL_RENDER 0x10u
#define MEDIA_DEV_REMOTE_RENDER 0x20u
#define MEDIA_DEV_CAPTURE 0x40u /* pCaptureFunc and uiNoCap */
#define MEDIA_DEV_AUX_SEND 0x80u
#define MEDIA_DEV_RESOLUTION 0x100u
#define MEDIA_DEV_MOUSE_SEND 0x200u
#define MEDIA_DEV_FRAME_MOVE 0x400u

typedef struct tagMEDIA_SECOND_VIDEO_DEVICE {
  MEDIA_CAPTURE_FUNC pCaptureFunc;
  tagMEDIA_SECOND_VIDEO_RENDER stLocalRender;
  tagMEDIA_SECOND_VIDEO_RENDER stRemoteRender;
  MEDIA_VEL_AUX_SEND_FUNC pVelAuxSendFunc;
  void *pResolutionFunc; /* carried unchanged; nothing in this system sets it */
  uint32_t uiParamMask;
  uint32_t uiNoCap;
  MEDIA_VEL_MOUSE_SEND_FUNC pVelMouseSendFunc;
  MEDIA_VEL_FRAME_MOVE_STATE_FUNC pVelFrMvStateFn;
} tagMEDIA_SECOND_VIDEO_DEVICE;

#define MEDIA_CAPS_DEVICE 0x1u /* tagMEDIA_SECOND_VIDEO_CAPS.uiParamMask: the device part */

typedef struct tagMEDIA_SECOND_VIDEO_CAPS {
  uint32_t uiSsd; /* session id, or 0 for the service's own data parameters */
  tagMEDIA_SECOND_VIDEO_DEVICE stSecondVideoDevice;
  uint32_t uiParamMask;
} tagMEDIA_SECOND_VIDEO_CAPS;

/* tagMEDIA_SECOND_VIDEO_CONTROL: a data-channel control request (option, module, sync). */
typedef struct tagMEDIA_SECOND_VIDEO_CONTROL {
  uint32_t uiSsd;
  uint8_t ucOption;
  uint8_t ucModule;
  uint32_t uiSync;
} tagMEDIA_SECOND_VIDEO_CONTROL;

/* tagMEDIA_SECOND_VIDEO_OPERATE: a data-channel operation request (1 in ucSwitch: on). */
typedef struct tagMEDIA_SECOND_VIDEO_OPERATE {
  uint32_t uiSsd;
  uint8_t ucDirection;
  uint8_t ucSwitch;
} tagMEDIA_SECOND_VIDEO_OPERATE;

#define MEDIA_STAT_CODEC_NAME_LEN 31u
#define MEDIA_STAT_TEXT_LEN 32u
#define MEDIA_STAT_SHORT_TEXT_LEN 8u

/* One channel's part of tagMEDIA_SESS_VIDEO_STATISTIC: texts and values from the channel's
 * run-time information (texts 1 to 4, values 1 to 17, counters 1 to 3). A text that does not
 * fit is left empty. */
typedef struct tagMEDIA_VIDEO_STATISTIC_PART {
  char szEncName[MEDIA_STAT_CODEC_NAME_LEN];
  char szDecName[MEDIA_STAT_CODEC_NAME_LEN];
  char szRtText1[MEDIA_STAT_TEXT_LEN];
  char szRtText3[MEDIA_STAT_TEXT_LEN];
  uint32_t auiRtValue[4]; /* run-time values 3, 11, 5, 13 */
  char szRtText2[MEDIA_STAT_SHORT_TEXT_LEN];
  char szRtText4[MEDIA_STAT_SHORT_TEXT_LEN];
  uint32_t auiRtExtra[7]; /* run-time values 6, 7, 8, 15, 16, 17, then the SRTP flag */
  uint8_t aucReserved[20];
  uint64_t aulRtCounter[3]; /* the main-video part only */
} tagMEDIA_VIDEO_STATISTIC_PART;

/* tagMEDIA_SESS_VIDEO_STATISTIC: the output record of the session statistics query. */
typedef struct tagMEDIA_SESS_VIDEO_STATISTIC {
  tagMEDIA_VIDEO_STATISTIC_PART stVideo;
  tagMEDIA_VIDEO_STATISTIC_PART stData;
  uint8_t aucReserved[5568];
  char szVideoRemoteAddr[40];
  char szDataRemoteAddr[40];
} tagMEDIA_SESS_VIDEO_STATISTIC;

/* ---- Channel records --------------------------------------------------------------------- */

typedef enum _MEDIA_CHANNEL_TYPE_E {
  MEDIA_CHANNEL_SECOND_VIDEO = 2,    /* the session's second-video (data) channel */
  MEDIA_CHANNEL_SECOND_VIDEO_ALT = 5 /* accepted by start and close as the same channel */
} _MEDIA_CHANNEL_TYPE_E;

typedef enum _MEDIA_DIRECTION_E {
  MEDIA_DIRECTION_SEND = 1,
  MEDIA_DIRECTION_RECV = 2
} _MEDIA_DIRECTION_E;

typedef enum _ENUM_VIDEO_STREAM_SRC_TYPE {
  VIDEO_STREAM_SRC_SCREEN = 3,
  VIDEO_STREAM_SRC_AUX_ENCODED = 4
} _ENUM_VIDEO_STREAM_SRC_TYPE;

typedef enum _ENUM_VIDEO_RPOTOCOL_TYPE {
  VIDEO_PROTOCOL_H264 = 0,
  VIDEO_PROTOCOL_MOUSE = 1,
  VIDEO_PROTOCOL_H264_HW = 2,
  VIDEO_PROTOCOL_BUTT = 3,
  VIDEO_PROTOCOL_H264_HW_CODEC = 5 /* gives the encoder the codec name "H264_HW" */
} _ENUM_VIDEO_RPOTOCOL_TYPE;

typedef enum tagMEDIA_E_CALL_PROTOCOL {
  MEDIA_CALL_PROTOCOL_NO_RTCP_IFRAME = 1, /* RTCP key-frame requests off on the data channel */
  MEDIA_CALL_PROTOCOL_PROJECTION = 3      /* the projection client's sessions */
} tagMEDIA_E_CALL_PROTOCOL;

typedef enum _ENUM__DATA_AUX_RPOTOCOL_TYPE {
  DATA_AUX_PROTOCOL_H264_1 = 1, /* codec name "H264" */
  DATA_AUX_PROTOCOL_H264_2 = 2, /* codec name "H264" */
  DATA_AUX_PROTOCOL_H264_HW = 5 /* codec name "H264_HW"; other values leave the name empty */
} _ENUM__DATA_AUX_RPOTOCOL_TYPE;

/* ENUM_MEDIA_TYPE: the kind of handle a session look-up asks for. */
typedef enum ENUM_MEDIA_TYPE {
  MEDIA_TYPE_VIDEO_HANDLE = 2, /* the main-video channel handle */
  MEDIA_TYPE_DATA_HANDLE = 4   /* the second-video (data) channel handle */
} ENUM_MEDIA_TYPE;

/* tagMEDIA_S_ENCODER_MAX_CAP: four values passed on unchanged to the video channel module. */
typedef struct tagMEDIA_S_ENCODER_MAX_CAP {
  uint32_t auiValue[4];
} tagMEDIA_S_ENCODER_MAX_CAP;

#define MEDIA_ADDR_TYPE_IPV4 2u
#define MEDIA_ADDR_TYPE_IPV6 23u
#define MEDIA_ADDR_TEXT_LEN 40u

/* _MEDIA_NET_ADDR_S: a network address (52 bytes). */
typedef struct _MEDIA_NET_ADDR_S {
  uint32_t enAddrType;                /* MEDIA_ADDR_TYPE_IPV4 or MEDIA_ADDR_TYPE_IPV6 */
  char unAddrIP[MEDIA_ADDR_TEXT_LEN]; /* the address text */
  uint32_t uiV6Extra;
  uint16_t usPort; /* RTP port; RTCP goes to the next port up */
  uint16_t usPort2;
} _MEDIA_NET_ADDR_S;

typedef struct tagMEDIA_RESOLUTION_LEVEL {
  uint32_t auiValue[6];
  uint8_t aucReserved[8];
} tagMEDIA_RESOLUTION_LEVEL;

typedef struct tagMEDIA_SVC_LAYER {
  uint32_t auiWord[4];
} tagMEDIA_SVC_LAYER;

/* tagMEDIA_VIDEO_CHAN_PARAMS: the video part of the channel record (1472 bytes). */
typedef struct tagMEDIA_VIDEO_CHAN_PARAMS {
  uint32_t enStreamSrcType; /* _ENUM_VIDEO_STREAM_SRC_TYPE; default 3 */
  uint32_t enProtocolType;  /* _ENUM_VIDEO_RPOTOCOL_TYPE; default 0 */
  uint32_t enDataAuxProtocol;
  uint32_t uiPayloadType; /* default 105 */
  uint32_t bLocalPreview;
  uint8_t ucProfile; /* H.264 profile_idc; default 100 */
  uint8_t ucReserved1;
  uint16_t usLevel; /* H.264 level_idc; default 40 */
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiMinDataRate;
  uint32_t uiMaxDataRate;
  uint32_t uiFrameRate;
  uint32_t uiMinFrameRate;
  uint32_t bUseRtcpFir;
  uint32_t bUseRtcpPli;
  uint32_t bUseRtcpNack;
  uint8_t aucReserved2[4];
  uint64_t ulAuxFormatCap;
  uint8_t aucReserved3[4];
  _MEDIA_NET_ADDR_S stRemoteAddr;
  uint8_t aucReserved4[920];
  uint32_t uiResolutionAdjNum;
  tagMEDIA_RESOLUTION_LEVEL astResolution[4];
  uint32_t enPacketMode;
  uint8_t aucReserved5[44];
  uint32_t nRfcNum;
  uint8_t aucReserved6[8];
  uint32_t uiLineBandwidth;
  uint8_t aucReserved7[4];
  uint32_t bPeerIsMCU;
  uint32_t bPeerIsKdX0;
  uint32_t bSvc;
  uint32_t uiSvcLayerNum;
  tagMEDIA_SVC_LAYER astSvcLayer[7];
  uint32_t uiTmmbrValue1;
  uint32_t uiTmmbrValue2;
  uint32_t uiComplexityCtrl;
  uint32_t uiFirResponeInterval;
  uint32_t uiPeerWord2;
  uint32_t uiPeerWord3;
  uint32_t uiTailWord1;
  uint32_t bTmmbrEnabled;
  uint8_t aucReserved8[4];
  uint32_t uiSceneWord;
  uint32_t uiOverrideHeight;
  uint32_t uiOverrideWidth;
  uint32_t uiOverrideFrameRate;
  uint32_t uiOverrideMinFrameRate;
  uint32_t uiSvcIndex;
  uint32_t uiOpenWord2;
  uint32_t uiTailWord3;
  uint32_t uiOpenWord3;
  uint32_t auiOpenWord4[4];
  uint32_t uiOpenWord5;
  uint8_t aucReserved9[4];
} tagMEDIA_VIDEO_CHAN_PARAMS;

/* tagMEDIA_CHAN_PARAMS: the channel record of MEDIA_OpenChannel and MEDIA_UpdateChannel
 * (1512 bytes). */
typedef struct tagMEDIA_CHAN_PARAMS {
  uint32_t enMediaType; /* _MEDIA_CHANNEL_TYPE_E */
  uint32_t enMediaDir;  /* _MEDIA_DIRECTION_E */
  uint8_t aucReserved1[4];
  uint32_t bSecs;
  uint32_t bSrtp;
  uint32_t uiBandwidth; /* kbit/s */
  uint32_t bIsVirtual;
  uint32_t uiEncryptBandwidth;
  uint8_t aucReserved2[8];
  tagMEDIA_VIDEO_CHAN_PARAMS stVideoParam;
} tagMEDIA_CHAN_PARAMS;

/* ---- Entries ----------------------------------------------------------------------------- */

/* MEDIA_Init: starts the service (later calls return 0 at once until MEDIA_Uninit).
 * 0 started; 1 the start failed (MEDIA_Uninit undoes what it started) or the call came from the
 * media task (an event callback); 3 null record. */
uint32_t MEDIA_Init(const _MediaInit *pstMediaInit);

/* MEDIA_SetLog: the service's own log; needs no MEDIA_Init. 0, 1, or 3 for a bad record. */
uint32_t MEDIA_SetLog(const tagMEDIA_LOG_PARAM *pstLogParam);

/* MEDIA_SetSupportLog: the video module's logs; needs no MEDIA_Init. 0, 1 or 3. */
uint32_t MEDIA_SetSupportLog(const tagMEDIA_SUPPORT_LOG_PARAM *pstSetLog);

/* MEDIA_Config: applies the fields whose mask bits are set. 0, 2, 3, 1 or the field check's
 * code. */
uint32_t MEDIA_Config(const _MediaConfig *pstMediaConfig);

/* MEDIA_SetSecondVideoCaps: registers the second-video functions. 0, 1, 2 or 3. */
uint32_t MEDIA_SetSecondVideoCaps(const tagMEDIA_SECOND_VIDEO_CAPS *pstSecondVideoCaps);

/* MEDIA_CreateSession: 0 with the new id in *puiSessionId; 1, 2, or 3 for a null output. */
uint32_t MEDIA_CreateSession(uint32_t uiCallId, tagMEDIA_E_CALL_PROTOCOL enCallProtocol,
                             uint32_t bRtpRedirection, uint32_t *puiSessionId);

/* MEDIA_DeleteSession: 0 (also for an unknown id) or 2. */
uint32_t MEDIA_DeleteSession(uint32_t uiSessionId);

/* Channel entries of a session's second-video channel: the service's code. A close that meets
 * another close of the channel under way (one an event callback makes during the first, say)
 * answers 0 and the channel ends closed, also when the close under way is the restart of an
 * update (a key parameter changed): that update then leaves the channel closed and answers
 * non-zero. A session that outlived a MEDIA_Uninit (a call was still inside it) refuses every
 * entry; its close answers 0, its channels were closed by that shut-down. */
uint32_t MEDIA_OpenChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams);
uint32_t MEDIA_StartChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir);
uint32_t MEDIA_UpdateChannel(uint32_t uiSessionId, const tagMEDIA_CHAN_PARAMS *pstChanParams);
uint32_t MEDIA_StopChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                           _MEDIA_DIRECTION_E enDir);
uint32_t MEDIA_CloseChannel(uint32_t uiSessionId, _MEDIA_CHANNEL_TYPE_E enType,
                            _MEDIA_DIRECTION_E enDir);

/* MEDIA_SecondVideoControl: a data-channel control request. With uiSync 0 it is queued to the
 * media task; otherwise it runs there and the call returns once it has (at most 6000 ms), with 0
 * only when the control did its work. 0; 1 the service refused, the control failed or did not
 * run in time (it then never runs), or a close of the channel is under way; 2 not initialised;
 * 3 null record. */
uint32_t MEDIA_SecondVideoControl(const tagMEDIA_SECOND_VIDEO_CONTROL *pstSecondVideoControl);

/* MEDIA_SecondVideoOperate: a data-channel operation request. 0, 1, 2 or 3 as above. */
uint32_t MEDIA_SecondVideoOperate(const tagMEDIA_SECOND_VIDEO_OPERATE *pstSecondVideoOperate);

/* MEDIA_GetSessVideoStatistic: fills the caller's record with the session's main-video and
 * data statistics. 0; 1 the data statistics are not available; 2 not initialised; 3 null
 * record. */
uint32_t MEDIA_GetSessVideoStatistic(uint32_t uiSessionId,
                                     tagMEDIA_SESS_VIDEO_STATISTIC *pstStatistic);

/* MEDIA_GetMicInputLevel: there is no audio in this system: 0 and nothing written; 2 not
 * initialised; 3 null pointer. */
uint32_t MEDIA_GetMicInputLevel(void *pvLevel);

/* MEDIA_SendIdr: asks the encoder for a key frame (stream 2 = data channel). 0 or 1; 1 also
 * when the channel has no instance or is being closed (the request is dropped, with a log
 * line). The request is queued before any later close of the channel. */
uint32_t MEDIA_SendIdr(uint32_t uiSessionId, uint32_t uiStream);

/* MEDIA_SendMouseHiddenState: 0 pointer hidden, 1 shown. 0 or 1. */
uint32_t MEDIA_SendMouseHiddenState(uint32_t uiSessionId, int32_t iState);

/* MEDIA_SetVelAuxMTU: the MTU of the screen stream. 0, 1 or 2; 1 as for MEDIA_SendIdr when
 * the channel has no instance or is being closed, and for an MTU MEDIA_CheckVelAuxMTU refuses
 * (the channel keeps the one it has). */
uint32_t MEDIA_SetVelAuxMTU(uint32_t uiSessionId, uint32_t uiMtu);

/* MEDIA_CheckVelAuxMTU: whether the screen stream's channel would take the MTU, asked without a
 * channel: 0 taken (0 stands for the default packet length), 1 refused. Needs no
 * initialisation; any thread. */
uint32_t MEDIA_CheckVelAuxMTU(uint32_t uiMtu);

/* MEDIA_SetVelConfState: the receiver's conference state. 0 or 1. */
uint32_t MEDIA_SetVelConfState(uint32_t uiConfState);

/* MEDIA_GetIsSupportH264HW: 0 with 1 written when hardware H.264 encoding is available, else
 * 0 written; 1 for a null output (or when the service cannot answer). */
uint32_t MEDIA_GetIsSupportH264HW(int32_t *piSupport);

/* MEDIA_GetVxevPolicy: 1 when the video engine offers its hardware H.264 codec, else 0. */
uint32_t MEDIA_GetVxevPolicy(void);

/* MEDIA_Uninit: stops a started service, or what a failed start left running: deletes every
 * session, closes and frees every channel, stops the media task, the video module and the
 * engine. Entries that check the start flag refuse from its beginning; a call still inside a
 * session finishes on it, and the session goes when that call returns. The service lock is not
 * held while the task is stopped, so an event callback on the task may still enter the
 * interface. 0 (a service that was not started is only logged); 1 when called on the media task
 * (from an event callback), which it would have to join. Not from the video module's threads
 * either (their channel's close waits for them).
 * A channel's pull thread is waited for at most 2 s inside the capture function, and so are its
 * statistics and key-frame threads inside the notification callback: one that is still inside
 * (a function that takes longer) is left behind and may still be inside that call after
 * MEDIA_Uninit returns; it calls nothing of the application's once that call has returned. The
 * application may therefore free what the capture function, the packet-send function and the
 * notification callback use (and the callback's user data) only once each of them has returned
 * from every call it was in: functions that return within 2 s make that the return of
 * MEDIA_Uninit; an application that cannot promise it keeps them valid for the life of the
 * process, or counts its own calls in them and waits for them before it frees. */
uint32_t MEDIA_Uninit(void);

/* ---- Further stream controls and queries -------------------------------------------------- */

/* _MEDIA_BWLIMITMODE_E: the RTP bandwidth-limit mode, passed on unchanged to the video module's
 * flow-control mode. */
typedef enum _MEDIA_BWLIMITMODE_E {
  MEDIA_BWLIMIT_MODE_0 = 0,
  MEDIA_BWLIMIT_MODE_1 = 1,
  MEDIA_BWLIMIT_MODE_2 = 2
} _MEDIA_BWLIMITMODE_E;

/* Encoder and decoder switches of the main-video adapter: 0 passed on (the setting reaches the
 * video module later, on the media task); 1 no adapter; 2 not initialised. */
uint32_t MEDIA_SetSporadicAntiPkt(uint32_t bSporadicAntiPkt);
uint32_t MEDIA_SetH264CifEncFmt(uint32_t bH264CifEnc);
uint32_t MEDIA_SetRtpBandWidthLimitMode(_MEDIA_BWLIMITMODE_E enMode);
uint32_t MEDIA_SetDecArtifactFreezeCtrlMode(uint32_t uiMode);
uint32_t MEDIA_SetSecCloseTime(uint32_t uiCloseTime);
uint32_t MEDIA_SetAuxDelayPktMode(uint32_t bAuxDelayPktMode);

/* MEDIA_EnableVideoZudOru: the video engine's net-ATE switch; no result. */
void MEDIA_EnableVideoZudOru(uint32_t uiEnable);

/* MEDIA_SetNeedRemainFrame, MEDIA_SetVideoLinkedInfo: main-video settings of a session; the
 * service's code (0, or its own non-zero failure code). */
uint32_t MEDIA_SetNeedRemainFrame(uint32_t uiSessionId, uint32_t uiNeed, uint32_t uiUseDataRender);
uint32_t MEDIA_SetVideoLinkedInfo(uint32_t uiSessionId, void *pvData, uint32_t uiLength);

/* MEDIA_ResetOutputDevice: 0; 1 refused; 2 not initialised. */
uint32_t MEDIA_ResetOutputDevice(uint32_t uiSessionId);

/* MEDIA_GetVideoIndex: the session's (0: the service's) camera index in *puiIndex. 0; 1 no
 * parameters to read; 2 not initialised; 3 null output. */
uint32_t MEDIA_GetVideoIndex(uint32_t uiSessionId, uint32_t *puiIndex);

/* MEDIA_SetEncoderMaxCap: four values handed to the session's channels. 0; 1 refused; 2 not
 * initialised. */
uint32_t MEDIA_SetEncoderMaxCap(uint32_t uiSessionId, uint32_t uiValue1, uint32_t uiValue2,
                                uint32_t uiValue3, uint32_t uiValue4);

/* MEDIA_SetWindowsDesktopCapturePort, MEDIA_SetDesktopCaptureMouseShape: the service's code. */
uint32_t MEDIA_SetWindowsDesktopCapturePort(uint32_t uiPort);
uint32_t MEDIA_SetDesktopCaptureMouseShape(uint32_t uiShape);

/* MEDIA_GetEncoderCap: the encoder capability in *piCapability (0 when the service leaves it
 * unset); the service's code; 3 for a null output. */
uint32_t MEDIA_GetEncoderCap(int32_t *piCapability);

/* ---- Notifications ------------------------------------------------------------------------ */

/* Application event ids of _CallBackParams.uiEventId (0: nothing to report). */
#define MEDIA_EVT_START_ERROR 18u
#define MEDIA_EVT_CODEC_INFO 19u
#define MEDIA_EVT_NET_QUALITY 27u
#define MEDIA_EVT_NET_INFO 28u
#define MEDIA_EVT_FRAMESIZE_CHANGE 30u
#define MEDIA_EVT_REFRESH_VIEW 32u
#define MEDIA_EVT_DECODE_SUCCESS 34u
#define MEDIA_EVT_IDR_REQUEST 35u
#define MEDIA_EVT_RECV_FLOWCTRL_REQ 40u
#define MEDIA_EVT_RECV_FLOWCTRL_IND 41u
#define MEDIA_EVT_REINVITE_REQ 43u
#define MEDIA_EVT_SEND_FLOWCTRL_REQ 44u
#define MEDIA_EVT_IDR_NORES_COUNT 45u
#define MEDIA_EVT_TMMBR_INFO 46u
#define MEDIA_EVT_RAW_VIDEO 101u /* a raw event of the main video */
#define MEDIA_EVT_RAW_DATA 102u  /* a raw event of the second video (the screen stream) */
#define MEDIA_EVT_CHR_REPORT 112u
#define MEDIA_EVT_RECV_MULTI_FLOWCTRL_REQ 115u
#define MEDIA_EVT_RECV_MULTI_FLOWCTRL_IND 116u

#define MEDIA_CB_MEDIA_KIND_SECOND_VIDEO 3u
#define MEDIA_CB_CHANNEL_SECOND_VIDEO 2u
#define MEDIA_CB_CODEC_NAME_LEN 31u
#define MEDIA_CB_STREAM_TEXT_LEN 32u
#define MEDIA_CB_FLOWCTRL_MAX 24u
#define MEDIA_CB_CHR_LEN 440u

/* Raw body (events 101, 102): the module's event as it was raised; pvData points into the video
 * module's memory and is valid during the callback only. */
typedef struct tagMEDIA_CB_RAW {
  void *hMMV;
  uint32_t uiEvent;
  void *pvUserData;
  void *pvData;
  uint32_t uiDataLen;
} tagMEDIA_CB_RAW;

typedef struct tagMEDIA_CB_START_ERROR { /* 18 */
  uint32_t ulSsd;
  uint8_t ucMediaKind; /* 3 */
  uint8_t ucErrorKind; /* 1 start-send error, 2 start-receive error */
} tagMEDIA_CB_START_ERROR;

typedef struct tagMEDIA_CB_CODEC_INFO { /* 19 */
  uint32_t ulSsd;
  uint8_t ucMediaKind; /* 3 */
  uint8_t ucCodecType; /* 1 or 2, else 0 */
  char szCodecName[MEDIA_CB_CODEC_NAME_LEN];
} tagMEDIA_CB_CODEC_INFO;

typedef struct tagMEDIA_CB_NET_QUALITY { /* 27 */
  uint32_t ulSsd;
  uint8_t ucReserved;
  uint8_t ucQuality;
} tagMEDIA_CB_NET_QUALITY;

typedef struct tagMEDIA_CB_NET_INFO { /* 28 */
  uint32_t ulSsd;
  uint32_t uiFirst;
  uint32_t uiSecond; /* 0 */
  uint32_t uiThird;
  uint32_t uiFourth;
} tagMEDIA_CB_NET_INFO;

typedef struct tagMEDIA_CB_FRAMESIZE { /* 30 */
  uint32_t ulSsd;
  uint32_t uiWidth;
  uint32_t uiHeight;
} tagMEDIA_CB_FRAMESIZE;

typedef struct tagMEDIA_CB_REFRESH_VIEW { /* 32 */
  uint32_t ulSsd;
  uint8_t ucMediaKind;  /* 3 */
  uint8_t ucViewAction; /* 1 add, 2 remove */
} tagMEDIA_CB_REFRESH_VIEW;

typedef struct tagMEDIA_CB_SSD { /* 34 */
  uint32_t ulSsd;
} tagMEDIA_CB_SSD;

typedef struct tagMEDIA_CB_IDR_REQUEST { /* 35 */
  uint32_t ulSsd;
  uint8_t ucStreamKind;  /* 2 */
  uint8_t ucRequestKind; /* 2 key frame needed, 1 request received, 0 request reset */
  char szStream[MEDIA_CB_STREAM_TEXT_LEN];
} tagMEDIA_CB_IDR_REQUEST;

typedef struct tagMEDIA_CB_CHANNEL_VALUE { /* 40, 41, 43, 44, 45 */
  uint32_t ulSsd;
  uint32_t uiChannelType; /* 2 */
  uint32_t uiValue;       /* flow-control value, rate or count; 0 for 43 */
} tagMEDIA_CB_CHANNEL_VALUE;

typedef struct tagMEDIA_CB_TMMBR { /* 46 */
  uint32_t uiValue1;
  uint32_t uiValue2;
  uint32_t uiValue0;
} tagMEDIA_CB_TMMBR;

typedef struct tagMEDIA_CB_CHR { /* 112 */
  uint32_t ulSsd;
  uint32_t uiKind;   /* 65 or 66 */
  void *pvStatistic; /* a copy for the receiver, allocated with PLAX_MemTypeMallocD; the
                        receiver frees it with PLAX_MemTypeFreeD */
  uint32_t uiLength; /* 440 */
} tagMEDIA_CB_CHR;

typedef struct tagMEDIA_CB_MULTI_FLOWCTRL { /* 115, 116 */
  uint32_t ulSsd;
  uint32_t uiCount; /* below 24 */
  uint32_t uiChannelType;
  uint32_t auiEntry[MEDIA_CB_FLOWCTRL_MAX][3];
} tagMEDIA_CB_MULTI_FLOWCTRL;

/* _CallBackParams: the record the application callback receives; zero-filled, then the body
 * that uiEventId selects is filled. It belongs to the caller and is valid during the call only. */
typedef struct _CallBackParams {
  uint32_t uiEventId;
  union {
    tagMEDIA_CB_RAW stRaw;
    tagMEDIA_CB_START_ERROR stStartError;
    tagMEDIA_CB_CODEC_INFO stCodecInfo;
    tagMEDIA_CB_NET_QUALITY stNetQuality;
    tagMEDIA_CB_NET_INFO stNetInfo;
    tagMEDIA_CB_FRAMESIZE stFrameSize;
    tagMEDIA_CB_REFRESH_VIEW stRefreshView;
    tagMEDIA_CB_SSD stDecodeSuccess;
    tagMEDIA_CB_IDR_REQUEST stIdrRequest;
    tagMEDIA_CB_CHANNEL_VALUE stChannelValue;
    tagMEDIA_CB_TMMBR stTmmbr;
    tagMEDIA_CB_CHR stChr;
    tagMEDIA_CB_MULTI_FLOWCTRL stMultiFlowCtrl;
  } unBody;
} _CallBackParams;

/* The application callback: (the registered user data, the record). Called synchronously on the
 * thread that raised the event, possibly several threads at once. */
typedef void (*MEDIA_NOTIFY_CALLBACK)(void *pvUserData, _CallBackParams *pstParams);

/* MEDIA_SetNotifyCallback: registers the callback that receives every application event (null
 * removes it). Works before MEDIA_Init. Always 0. A callback removed here may still be running
 * on another thread for an event that was dispatched before the call. */
uint32_t MEDIA_SetNotifyCallback(MEDIA_NOTIFY_CALLBACK pfnCallback, void *pvUserData);
/* MEDIA_SetNotifyCallbackEx: stores a second callback that nothing calls. Always 0. */
uint32_t MEDIA_SetNotifyCallbackEx(MEDIA_NOTIFY_CALLBACK pfnCallback, void *pvUserData);
/* MEDIA_DoAudioCallBack: there is no audio; 0. */
uint32_t MEDIA_DoAudioCallBack(void *pvHandle, uint32_t uiEvent, void *pvData);
/* MEDIA_DoSecondVideoCallBack: translates one raw second-video event (handle, module event id,
 * payload, as carried by application event 102) into its application event and reports it to
 * the registered callback. The translation runs under the service lock, the callback after it
 * on the calling thread, so the callback may call any MEDIA_ entry. Always 0. */
uint32_t MEDIA_DoSecondVideoCallBack(void *pvHandle, uint32_t uiEvent, const void *pvPayload);

/* ---- H.264 level and format tables ----------------------------------------------------------
 * Levels are H.264 levels times ten (10 .. 51) plus the service's own codes 211 (640x360),
 * 212 (640x480) and 301 (1024x576). */

/* The picture format code of a level (4, with a warning, for a code outside the ranges). */
uint32_t MEDIAGetH264FmtByLevel(uint16_t usLevel);
/* The largest picture of a level: 0 with width and height written; 1 for a null pointer. */
uint32_t MEDIAGetH264MaxPixel(uint16_t usLevel, int32_t *piWidth, int32_t *piHeight);
/* The level's custom MaxMBPS and MaxFS (0 and 0 for a level without values); nothing written
 * for a null pointer. */
void MediaGetH264ParamByLevel(uint16_t usLevel, int32_t *piMaxMBPS, int32_t *piMaxFS);
/* The level a MaxFS needs when enable is set, never below the given level. */
uint16_t MEDIADoGetH264LevelByParam(uint16_t usLevel, uint32_t uiEnable, uint32_t uiMaxFS);
/* frame rate x MaxFS into *piMaxMBPS for rates 1 to 70 and a non-zero MaxFS; else nothing. */
void MediaGetH264ParamByFrameRate(uint8_t ucFrameRate, uint32_t uiMaxFS, int32_t *piMaxMBPS);
/* The detail entry of a video capability record (MEDIA_VIDEO_CAPS_LEN bytes) for a detail
 * type, or null. */
const void *MediaGetVideoDetail(const void *pvCaps, uint32_t uiType);
/* The first present H.264 detail entry of the record with the profile_idc, or null. */
const void *MediaGetH264DetailByProfile(const void *pvCaps, uint8_t ucProfile);

/* The record the detail look-ups read must hold at least this many bytes. */
#define MEDIA_VIDEO_CAPS_LEN 6816u

uint32_t MEDIA_GetH264PixByLevel(uint16_t usLevel, int32_t *piWidth, int32_t *piHeight);
void MEDIA_GetH264ParamByLevel(uint16_t usLevel, int32_t *piMaxMBPS, int32_t *piMaxFS);
uint16_t MEDIA_GetH264LevelByParam(uint16_t usLevel, uint32_t uiEnable, uint32_t uiMaxFS);
void MEDIA_GetH264ParamByFrameRate(uint8_t ucFrameRate, uint32_t uiMaxFS, int32_t *piMaxMBPS);
const void *MEDIA_GetVideoDetail(const void *pvCaps, uint32_t uiType);
/* dividend / divisor rounded to the nearest integer (halves up); 0 for a divisor of 0. */
uint32_t MEDIA_Divider(uint32_t uiDividend, uint32_t uiDivisor);
/* The low 8 bits of MEDIA_Divider. */
uint8_t MEDIA_CalcH264FrameRate(uint32_t uiDividend, uint32_t uiDivisor);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(tag_MEDIA_MSG) == MEDIA_MSG_HEADER_LEN, "tag_MEDIA_MSG fixed part");
static_assert(offsetof(tag_MEDIA_MSG, ulValue) == 12, "tag_MEDIA_MSG ulValue");
static_assert(offsetof(tag_MEDIA_MSG, ulParam1) == 24, "tag_MEDIA_MSG ulParam1");
static_assert(offsetof(tag_MEDIA_MSG, ulParam2) == 36, "tag_MEDIA_MSG ulParam2");
static_assert(offsetof(tag_MEDIA_MSG, ulParam3) == 48, "tag_MEDIA_MSG ulParam3");
static_assert(offsetof(tag_MEDIA_MSG, ulBodyLen) == 56, "tag_MEDIA_MSG ulBodyLen");
static_assert(sizeof(_MediaInit) == 176, "_MediaInit");
static_assert(offsetof(_MediaInit, bVideo) == 4, "_MediaInit bVideo");
static_assert(offsetof(_MediaInit, uiInitWord3) == 12, "_MediaInit uiInitWord3");
static_assert(offsetof(_MediaInit, acInitText1) == 16, "_MediaInit acInitText1");
static_assert(offsetof(_MediaInit, acInitText2) == 144, "_MediaInit acInitText2");
static_assert(sizeof(tagMEDIA_SUPPORT_LOG_PARAM) == 272, "tagMEDIA_SUPPORT_LOG_PARAM");
static_assert(offsetof(tagMEDIA_SUPPORT_LOG_PARAM, iMaxSize) == 268, "support log iMaxSize");
static_assert(sizeof(void *) != 8 || sizeof(tagMEDIA_LOG_PARAM) == 288, "tagMEDIA_LOG_PARAM");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_LOG_PARAM, szLogDir) == 16, "szLogDir");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_LOG_PARAM, uiFileNum) == 280, "uiFileNum");
static_assert(sizeof(_VideoConfig) == 96, "_VideoConfig");
static_assert(offsetof(_VideoConfig, uiConfWord4) == 72, "_VideoConfig uiConfWord4");
static_assert(offsetof(_VideoConfig, uiFlags) == 80, "_VideoConfig uiFlags");
static_assert(offsetof(_VideoConfig, uiConfWord6) == 92, "_VideoConfig uiConfWord6");
static_assert(sizeof(_SecondVideoConfig) == 88, "_SecondVideoConfig");
static_assert(offsetof(_SecondVideoConfig, fLossRate) == 72, "_SecondVideoConfig fLossRate");
static_assert(sizeof(_AppConfig) == 4, "_AppConfig");
static_assert(sizeof(_MediaConfig) == 232, "_MediaConfig");
static_assert(offsetof(_MediaConfig, uiForceIdrInfo) == 188, "_MediaConfig uiForceIdrInfo");
static_assert(offsetof(_MediaConfig, uiOption17) == 212, "_MediaConfig uiOption17");
static_assert(offsetof(_MediaConfig, uiMask) == 228, "_MediaConfig uiMask");
static_assert(sizeof(_MEDIA_NET_ADDR_S) == 52, "_MEDIA_NET_ADDR_S");
static_assert(offsetof(_MEDIA_NET_ADDR_S, usPort) == 48, "_MEDIA_NET_ADDR_S usPort");
static_assert(offsetof(_MEDIA_NET_ADDR_S, unAddrIP) == 4, "_MEDIA_NET_ADDR_S unAddrIP");
static_assert(offsetof(_MEDIA_NET_ADDR_S, uiV6Extra) == 44, "_MEDIA_NET_ADDR_S uiV6Extra");
static_assert(offsetof(_MEDIA_NET_ADDR_S, usPort2) == 50, "_MEDIA_NET_ADDR_S usPort2");
static_assert(sizeof(tagMEDIA_RESOLUTION_LEVEL) == 32, "resolution level");
static_assert(sizeof(tagMEDIA_SVC_LAYER) == 16, "svc layer");
static_assert(sizeof(tagMEDIA_VIDEO_CHAN_PARAMS) == 1472, "tagMEDIA_VIDEO_CHAN_PARAMS");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, ucProfile) == 20, "ucProfile");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, usLevel) == 22, "usLevel");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiPayloadType) == 12, "uiPayloadType");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, bLocalPreview) == 16, "bLocalPreview");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiWidth) == 24, "uiWidth");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiFrameRate) == 40, "uiFrameRate");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, bUseRtcpNack) == 56, "bUseRtcpNack");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, ulAuxFormatCap) == 64, "ulAuxFormatCap");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, astResolution) == 1052, "astResolution");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, bPeerIsMCU) == 1248, "bPeerIsMCU");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiSvcLayerNum) == 1260, "uiSvcLayerNum");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, astSvcLayer) == 1264, "astSvcLayer");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiComplexityCtrl) == 1384, "uiComplexityCtrl");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiTailWord1) == 1400, "uiTailWord1");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiOverrideHeight) == 1416, "uiOverrideHeight");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiSvcIndex) == 1432, "uiSvcIndex");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiOpenWord3) == 1444, "uiOpenWord3");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, stRemoteAddr) == 76, "stRemoteAddr");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiResolutionAdjNum) == 1048, "resolutions");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, enPacketMode) == 1180, "enPacketMode");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, nRfcNum) == 1228, "nRfcNum");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiLineBandwidth) == 1240, "uiLineBandwidth");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, bSvc) == 1256, "bSvc");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiTmmbrValue1) == 1376, "uiTmmbrValue1");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, bTmmbrEnabled) == 1404, "bTmmbrEnabled");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiSceneWord) == 1412, "uiSceneWord");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, auiOpenWord4) == 1448, "auiOpenWord4");
static_assert(offsetof(tagMEDIA_VIDEO_CHAN_PARAMS, uiOpenWord5) == 1464, "uiOpenWord5");
static_assert(sizeof(tagMEDIA_CHAN_PARAMS) == 1512, "tagMEDIA_CHAN_PARAMS");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, enMediaDir) == 4, "enMediaDir");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, bSecs) == 12, "bSecs");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, bSrtp) == 16, "bSrtp");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, uiBandwidth) == 20, "uiBandwidth");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, bIsVirtual) == 24, "bIsVirtual");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, uiEncryptBandwidth) == 28, "uiEncryptBandwidth");
static_assert(offsetof(tagMEDIA_CHAN_PARAMS, stVideoParam) == 40, "stVideoParam");
/* The capability records hold pointers: their layout is the platform's, checked here for the
 * 64-bit targets (fields in the documented order, natural alignment). */
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_RENDER, uiDisplayType) == 16,
              "uiDisplayType");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_RENDER, szStartImage) == 19,
              "szStartImage");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_RENDER, uiParamMask) == 276,
              "render uiParamMask");
static_assert(sizeof(void *) != 8 || sizeof(tagMEDIA_SECOND_VIDEO_RENDER) == 280, "render size");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_DEVICE, stRemoteRender) == 288,
              "stRemoteRender");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_DEVICE, pVelAuxSendFunc) == 568,
              "pVelAuxSendFunc");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_DEVICE, uiParamMask) == 584,
              "device uiParamMask");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_DEVICE, uiNoCap) == 588,
              "uiNoCap");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_DEVICE, pVelFrMvStateFn) == 600,
              "pVelFrMvStateFn");
static_assert(sizeof(void *) != 8 || sizeof(tagMEDIA_SECOND_VIDEO_DEVICE) == 608, "device size");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_CAPS, stSecondVideoDevice) == 8,
              "stSecondVideoDevice");
static_assert(sizeof(void *) != 8 || offsetof(tagMEDIA_SECOND_VIDEO_CAPS, uiParamMask) == 616,
              "caps uiParamMask");
static_assert(sizeof(void *) != 8 || sizeof(tagMEDIA_SECOND_VIDEO_CAPS) == 624, "caps size");
static_assert(sizeof(tagMEDIA_S_ENCODER_MAX_CAP) == 16, "tagMEDIA_S_ENCODER_MAX_CAP");
static_assert(sizeof(tagMEDIA_SECOND_VIDEO_CONTROL) == 12, "tagMEDIA_SECOND_VIDEO_CONTROL");
static_assert(offsetof(tagMEDIA_SECOND_VIDEO_CONTROL, ucModule) == 5, "control ucModule");
static_assert(offsetof(tagMEDIA_SECOND_VIDEO_CONTROL, uiSync) == 8, "control uiSync");
static_assert(sizeof(tagMEDIA_SECOND_VIDEO_OPERATE) == 8, "tagMEDIA_SECOND_VIDEO_OPERATE");
static_assert(offsetof(tagMEDIA_SECOND_VIDEO_OPERATE, ucSwitch) == 5, "operate ucSwitch");
static_assert(offsetof(tagMEDIA_VIDEO_STATISTIC_PART, szRtText1) == 62, "stat szRtText1");
static_assert(offsetof(tagMEDIA_VIDEO_STATISTIC_PART, auiRtValue) == 128, "stat auiRtValue");
static_assert(offsetof(tagMEDIA_VIDEO_STATISTIC_PART, szRtText2) == 144, "stat szRtText2");
static_assert(offsetof(tagMEDIA_VIDEO_STATISTIC_PART, auiRtExtra) == 160, "stat auiRtExtra");
static_assert(offsetof(tagMEDIA_VIDEO_STATISTIC_PART, aulRtCounter) == 208, "stat counters");
static_assert(sizeof(tagMEDIA_VIDEO_STATISTIC_PART) == 232, "tagMEDIA_VIDEO_STATISTIC_PART");
static_assert(offsetof(tagMEDIA_SESS_VIDEO_STATISTIC, szVideoRemoteAddr) == 6032, "remote addr");
static_assert(sizeof(tagMEDIA_SESS_VIDEO_STATISTIC) == 6112, "tagMEDIA_SESS_VIDEO_STATISTIC");
static_assert(offsetof(_SecondVideoConfig, bInsertSkipFrame) ==
                  offsetof(_SecondVideoConfig, uiFlags) + 4,
              "_SecondVideoConfig flags");
#endif

#ifdef __cplusplus
static_assert(sizeof(tagMEDIA_CB_MULTI_FLOWCTRL) == 300, "flow-control list");
static_assert(offsetof(_CallBackParams, unBody) == sizeof(void *), "callback body");
#endif

#endif /* LUMORA_MEDIA_MEDIA_API_H */
