/*
 * The video channel module's interface (MMV): module start and stop, channel instances behind
 * handles, the capture and encoder objects a channel drives through the video engine's VXE_V_
 * interface, encoder settings and their later change, module options, queries and log control.
 *
 * Results are unsigned 32-bit module codes (MMV_OK .. MMV_ERR_NO_MEMORY below). Every entry is
 * called from the media control service's task thread, one call at a time; the records passed in
 * are read during the call only and no pointer to them is kept. A handle is the address of one
 * channel instance of the module; it stays valid until MMVCloseChannel frees it.
 *
 * The records below are the one definition shared with the media control service, which builds
 * them. In C++ each record starts with its documented defaults (a plain constructed record is what
 * the service fills); from C, set every field. Pointers and function addresses travel in 64-bit
 * slots.
 */
#ifndef LUMORA_MMV_MMV_API_H
#define LUMORA_MMV_MMV_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MMV_DEFAULT(...) = __VA_ARGS__
extern "C" {
#else
#define MMV_DEFAULT(...)
#endif

/* ---- Result codes of the entries ------------------------------------------------------------ */
#define MMV_OK 0u              /* success, also for a call that had nothing to do */
#define MMV_ERR_FAILED 1u      /* the handle is not a listed instance, or a step failed */
#define MMV_ERR_NOT_INIT 2u    /* the module is not initialised */
#define MMV_ERR_NULL_HANDLE 3u /* the handle is null */
#define MMV_ERR_PARAM 4u       /* a required pointer is null or an index is out of range */
#define MMV_ERR_NO_MEMORY 5u   /* the instance record could not be allocated */

/* ---- Switch bits (open, close, start, stop) and part bits of a channel ----------------------- */
#define MMV_PART_CAPTURE 0x1ull      /* the capture object */
#define MMV_PART_PREVIEW 0x2ull      /* a further part, only bookkept (preview, capture restart) */
#define MMV_PART_LOCAL_VIDEO 0x4ull  /* capture and encoder: the sending side */
#define MMV_PART_REMOTE_VIDEO 0x8ull /* the receiving side */
#define MMV_PART_STATUS 0x10ull      /* a further part, only bookkept */
#define MMV_PART_ALL 0x1Full         /* the five part bits */

/* ---- Media types (_EN_MMV_MEDIATYPE) -------------------------------------------------------- */
typedef enum _EN_MMV_MEDIATYPE {
  MMV_VIDEO = 1,   /* main video */
  MMV_AUX = 2,     /* aux (second video) */
  MMV_VEL_AUX = 4, /* the projection stream */
  MMV_DATA_AUX = 5 /* data aux */
} _EN_MMV_MEDIATYPE;

/* ---- Capture source types of a channel ------------------------------------------------------ */
#define MMV_CAPTURE_NONE 0u
#define MMV_CAPTURE_DEFAULT 1u /* generated black frames */
#define MMV_CAPTURE_EMPTY 2u   /* no frames */
#define MMV_CAPTURE_CAMERA 3u
#define MMV_CAPTURE_PICTURE 4u
#define MMV_CAPTURE_DATA 5u   /* frames pulled from the application */
#define MMV_CAPTURE_VELAUX 6u /* frames pulled from the application for the projection stream */

/* Device types (tagMMVDEVICE.uiFlag). */
#define MMV_DEVICE_CAMERA 0x1ull
#define MMV_DEVICE_FILE 0x4ull
#define MMV_DEVICE_DATA 0x10ull

/* Forced-IDR policy (tagMMVTRANS.uiForceIdrInfo). */
#define MMV_IDR_INFO_AUTO 0u
#define MMV_IDR_INFO_FORCE_OPEN 1u
#define MMV_IDR_INFO_FORCE_CLOSE 2u

/* Option bits of tagMMVTRANS.ulOption. */
#define MMV_TRANS_OPT_ARS 0x20ull
#define MMV_TRANS_OPT_ARS_CTRL_FEC 0x100ull
#define MMV_TRANS_OPT_ARS_CTRL_SIZE 0x200ull
#define MMV_TRANS_OPT_ARS_CTRL_FPS 0x400ull
#define MMV_TRANS_OPT_NET_TYPE 0x8000ull
#define MMV_TRANS_OPT_ARS_DATA_SHAPING 0x40000ull

/* Change-mask bits of tagMMVCODEC.ulCodecWord read by MMVModifyCodec. */
#define MMV_CODEC_CHANGE_MIN_FPS 0x2ull
#define MMV_CODEC_CHANGE_CODEC 0x10ull
#define MMV_CODEC_CHANGE_HD 0x20ull

/* ---- Events of a channel (MMVEventCallback) ------------------------------------------------- */
#define MMV_LOCAL_VIDEO_OPENED 0u
#define MMV_LOCAL_VIDEO_CLOSED 1u
#define MMV_LOCAL_VIDEO_STARTED 2u
#define MMV_LOCAL_VIDEO_STOPPED 3u
#define MMV_REMOTE_VIDEO_OPENED 4u
#define MMV_REMOTE_VIDEO_CLOSED 5u
#define MMV_REMOTE_VIDEO_STARTED 6u
#define MMV_REMOTE_VIDEO_STOPPED 7u
#define MMV_NEED_I_FRAME 10u
#define MMV_ERROR_START_SEND_ERROR 11u
#define MMV_NET_QUALITY 13u /* u32, 4 bytes */
#define MMV_NET_INFO 14u    /* 24-byte record */
#define MMV_CODEC_INFO 15u  /* tagMMVCODECINFOEVENT, 36 bytes */
#define MMV_IDR_REQUEST_RECEIVED 16u
#define MMV_NEED_REFRESH_CAMERA_VIEW 18u         /* u32 bAddView */
#define MMV_NEED_REFRESH_CAMERA_VIEW_PREVIEW 21u /* u32 bAddView */
#define MMV_MEDIA_INFO 22u                       /* 208-byte record */
#define MMV_SEND_FLOWCTRL_REQ 26u                /* u32 rate */
#define MMV_TMMBR_REQUEST 28u                    /* 12-byte record */
#define MMV_CHR_STATISTICS 30u                   /* 440-byte record */
#define MMV_LOCAL_TMMBR 32u                      /* 12-byte record */
#define MMV_CAPTURE_FIRST_FRAME 35u

/* MMVEventCallback: the per-channel event sink (handle, event id, the channel's user data, event
 * data owned by the module and valid during the call only, data length). Called synchronously on
 * the thread that detects the event; its result is ignored. */
typedef int (*MMVEventCallback)(void *hMmv, uint32_t uiEventId, void *pvUserData, void *pvData,
                                uint32_t uiDataLen);

/* MMVFrameCallback: a captured local frame (width, height, frame bytes, length). */
typedef void (*MMVFrameCallback)(uint32_t uiWidth, uint32_t uiHeight, char *pcFrame,
                                 uint32_t uiLength);

/* MMVTakePictureCallback: stored by MMVSetTakePictureCallBack, never called in this system. */
typedef void (*MMVTakePictureCallback)(void *pvData, uint32_t uiLength);

/* The data source's frame-pull function (tagMMVDEVICE.ulDeviceId of a data device): writes the
 * frame into the buffer and its size into width and height and returns the frame length; a null
 * buffer asks for the size only. */
typedef int (*MMVDataCaptureFunc)(uint8_t *pucBuffer, int *piWidth, int *piHeight);

/* The resolution query function of the source (tagMMVDEVICE.pfnResolution): reports the frame
 * size only. */
typedef int (*MMVResolutionFunc)(int *piWidth, int *piHeight);

/* ---- Records -------------------------------------------------------------------------------- */

#define MMV_NAME_LEN 256u
#define MMV_CODEC_NAME_LEN 32u
#define MMV_ADDR_LEN 40u
#define MMV_DEC_PT_MAX 18u
#define MMV_SVC_LAYER_MAX 7u
#define MMV_RESOLUTION_MAX 4u
#define MMV_PT_PAIR_MAX 7u

/* MMVResolutionLevel: one resolution level of automatic size adjustment. */
typedef struct MMVResolutionLevel {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiMaxFrameRate;
  uint32_t uiMinFrameRate;
  uint32_t uiMaxBitRate; /* kbit/s */
  uint32_t uiMinBitRate; /* kbit/s */
} MMVResolutionLevel;

/* tagMMVINITPARAMS: the argument of MMVInit. */
typedef struct tagMMVINITPARAMS {
  char *pcLogPath MMV_DEFAULT(nullptr); /* the engine's log directory (text owned by the caller) */
} tagMMVINITPARAMS;

/* tagMMVCAPTURECAPS: filled by MMVGetCaptureCaps. */
typedef struct tagMMVCAPTURECAPS {
  char acName[MMV_NAME_LEN]; /* capture device name */
  uint32_t uiDeviceId;       /* CRC-32 of the device id text, masked to 31 bits */
  uint32_t uiIndex;          /* written as 0 */
} tagMMVCAPTURECAPS;

/* tagMMVCAPTUREINFO: argument of MMVGetCaptureCapsCount. */
typedef struct tagMMVCAPTUREINFO {
  uint32_t uiIndex;          /* camera index (input) */
  char acName[MMV_NAME_LEN]; /* camera name (output) */
  char acId[1024];           /* camera id text (output) */
  uint32_t uiCapsCount;      /* capability count (output) */
} tagMMVCAPTUREINFO;

/* tagMMVCAPTURECAPABILITY: argument of MMVEnumCaptureCaps. */
typedef struct tagMMVCAPTURECAPABILITY {
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiFrameRate;
} tagMMVCAPTURECAPABILITY;

/* tagMMVCODECCAPS: filled by MMVGetCodecCaps. */
typedef struct tagMMVCODECCAPS {
  char acName[16];        /* "H264" (software) or "H264_HW" (hardware) */
  uint32_t uiPayloadType; /* RTP payload type */
  uint16_t usHDEncoder;   /* 1 when the codec is a hardware encoder */
  uint16_t usHDDecoder;   /* 1 when the codec is a hardware decoder */
} tagMMVCODECCAPS;

/* tagMMVFECPARAMS: the argument of MMVSetFecSend and MMVSetFecRecv. */
typedef struct tagMMVFECPARAMS {
  uint32_t uiFecValue1 MMV_DEFAULT(0); /* first private-FEC value */
  uint32_t uiFecValue2 MMV_DEFAULT(0); /* second private-FEC value */
  uint32_t uiFecType MMV_DEFAULT(0);   /* protection type; 0 and 6 none */
} tagMMVFECPARAMS;

/* tagMMVPREOPENPARAMS: the argument of the socket pre-open (MMVPreOpen). */
typedef struct tagMMVPREOPENPARAMS {
  char acAddr[MMV_ADDR_LEN]; /* local address text to bind */
  uint16_t usPort;           /* first RTP port to try; receives the bound RTP port */
  uint64_t ulAddrWord;       /* the local address record's word; not read */
  uint64_t ulPreOpenWord;    /* 127 from the adapter; not read */
  uint32_t uiRange;          /* number of ports that may be tried (an odd count loses 1) */
  uint64_t ulReserved;       /* 0 */
  uint32_t bMainVdieo;       /* 1 for the main video channel, 0 for the data channel */
  uint32_t uiCallId;         /* not read */
} tagMMVPREOPENPARAMS;

/* tagMMVRECT: a rectangle in render coordinates. */
typedef struct tagMMVRECT {
  uint64_t ulLeft;
  uint64_t ulTop;
  uint64_t ulWidth;
  uint64_t ulHeight;
} tagMMVRECT;

/* tagMMVRENDER: one render window's settings. */
typedef struct tagMMVRENDER {
  uint64_t ulParamMask MMV_DEFAULT(0); /* 0x1 window, 0x2 display, 0x4 mirror, 0x8 rotation,
                                          0x10 start image path */
  uint64_t pRender MMV_DEFAULT(0);     /* render window handle */
  tagMMVRECT stRect MMV_DEFAULT({0, 0, 352, 288});
  tagMMVRECT stRect2 MMV_DEFAULT({0, 0, 352, 288});
  char acImagePath[MMV_NAME_LEN] MMV_DEFAULT({});
  uint32_t uiDisplay MMV_DEFAULT(0);
  uint32_t uiMirror MMV_DEFAULT(0);
  uint32_t uiRotate MMV_DEFAULT(0);
} tagMMVRENDER;

/* tagMMVDEVICE: the capture source of a channel. */
typedef struct tagMMVDEVICE {
  uint64_t uiFlag MMV_DEFAULT(0);        /* MMV_DEVICE_CAMERA, _FILE or _DATA; other: default */
  uint64_t ulDeviceId MMV_DEFAULT(0);    /* camera: the camera id; data: MMVDataCaptureFunc */
  uint32_t uiRotation MMV_DEFAULT(0);    /* camera rotation */
  uint64_t pfnVelAuxSend MMV_DEFAULT(0); /* sends each encoded output of the projection stream;
                                            non-zero selects the vel-aux capture type */
  uint64_t pfnResolution MMV_DEFAULT(0); /* MMVResolutionFunc of the source, or 0 */
  char acFileName[MMV_NAME_LEN] MMV_DEFAULT({}); /* file source name ("empty": no frames) */
  uint32_t uiDeviceWord MMV_DEFAULT(0);          /* the camera's unique device id */
  uint32_t uiNoCap MMV_DEFAULT(0);               /* non-zero: no frame-pull thread for the source */
  uint64_t pfnMouseSend MMV_DEFAULT(0);          /* int (u8 *, u32) */
  uint64_t pfnFrMvState MMV_DEFAULT(0);          /* int (u32) */
} tagMMVDEVICE;

/* tagMMVSVCLAYER: one SVC layer (four words of the model). */
typedef struct tagMMVSVCLAYER {
  uint32_t auiWord[4];
} tagMMVSVCLAYER;

/* tagMMVCODEC: the codec settings of one direction (encoder and decoder parts of the open
 * record). The module reads uiTailWord1 as the aux encode quality, uiTailWord2 as the
 * clarity-before-fluency flag and uiTailWord3 as the 16-pixel crop flag. */
typedef struct tagMMVCODEC {
  uint64_t ulCodecWord MMV_DEFAULT(0);                  /* change mask of MMVModifyCodec */
  char acCodecName[MMV_CODEC_NAME_LEN] MMV_DEFAULT({}); /* "H264", "H264_HW" or "H265" */
  uint32_t uiPayloadType MMV_DEFAULT(0);
  uint32_t uiAuxProtocol MMV_DEFAULT(0);
  uint16_t ausDecPt[MMV_DEC_PT_MAX] MMV_DEFAULT({});
  uint16_t usDecPtNum MMV_DEFAULT(0); /* at most MMV_DEC_PT_MAX */
  uint16_t ausDecParam1[MMV_DEC_PT_MAX] MMV_DEFAULT({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                                                     2, 2});
  uint16_t ausDecParam2[MMV_DEC_PT_MAX] MMV_DEFAULT({});
  uint32_t aulDecParam1[MMV_DEC_PT_MAX] MMV_DEFAULT({});
  uint32_t aulDecParam2[MMV_DEC_PT_MAX] MMV_DEFAULT({});
  uint32_t aulDecParam3[MMV_DEC_PT_MAX] MMV_DEFAULT({});
  uint16_t usFrameSize MMV_DEFAULT(0);
  uint32_t uiWidth MMV_DEFAULT(0);  /* encoded width */
  uint32_t uiHeight MMV_DEFAULT(0); /* encoded height */
  uint32_t uiCamWidth MMV_DEFAULT(0);
  uint32_t uiCamHeight MMV_DEFAULT(0);
  uint32_t uiCamFps MMV_DEFAULT(0);
  uint32_t uiBitRate MMV_DEFAULT(0); /* kbit/s */
  uint32_t uiEncMinBitrate MMV_DEFAULT(0);
  uint32_t uiEncMaxBitrate MMV_DEFAULT(0);
  uint64_t ulReserved1 MMV_DEFAULT(0);
  uint16_t usFrameRate MMV_DEFAULT(0);
  uint32_t uiMinFramerate MMV_DEFAULT(0);
  uint16_t ucKeyInterval MMV_DEFAULT(0); /* key-frame interval (16 bits) */
  uint16_t uiProfile MMV_DEFAULT(0);     /* H.264 profile (66, 77, 100) */
  uint32_t uiEncWord MMV_DEFAULT(0);
  uint16_t usHDCodec MMV_DEFAULT(0); /* use hardware acceleration */
  uint32_t bIsEnableARQ MMV_DEFAULT(0);
  uint32_t uiFecParam2 MMV_DEFAULT(0);   /* second private-FEC value */
  uint32_t uiFecParam1 MMV_DEFAULT(0);   /* first private-FEC value */
  uint32_t uiSendFecType MMV_DEFAULT(0); /* 0 and 6 none, 1 private FEC, 2..4 */
  uint8_t ucFecIRedRate MMV_DEFAULT(64);
  uint8_t ucFecXRedRate MMV_DEFAULT(64);
  float fLossRate MMV_DEFAULT(20.0f); /* assumed loss rate, percent */
  uint32_t uiCodecFlag MMV_DEFAULT(1);
  uint32_t uiMinWidth MMV_DEFAULT(0);
  uint32_t uiMinHeight MMV_DEFAULT(0);
  uint32_t uiProfileLevel MMV_DEFAULT(0);
  uint8_t ucPacketMode MMV_DEFAULT(0); /* H.264 packetisation mode */
  uint64_t ulAuxFormatCap MMV_DEFAULT(0xFFFFFFFFull);
  uint32_t uiReserved2 MMV_DEFAULT(0);
  uint32_t bVelAuxCodec MMV_DEFAULT(0); /* 1 for the projection stream */
  uint32_t bIsVirtual MMV_DEFAULT(0);
  uint32_t uiLineBandwidth MMV_DEFAULT(0); /* kbit/s, 0 unknown */
  uint32_t bSvc MMV_DEFAULT(0);
  uint32_t uiSvcLayerNum MMV_DEFAULT(0);
  uint32_t uiSvcIndex MMV_DEFAULT(0);
  uint32_t uiPeerWord MMV_DEFAULT(0);
  uint32_t bPeerIsMCU MMV_DEFAULT(0);
  uint32_t bPeerIsKdX0 MMV_DEFAULT(0);
  uint32_t uiComplexityCtrl MMV_DEFAULT(0);
  uint32_t uiFirResponeInterval MMV_DEFAULT(0);
  uint32_t uiPeerWord2 MMV_DEFAULT(0);
  uint32_t uiPeerWord3 MMV_DEFAULT(0);
  tagMMVSVCLAYER astSvcLayer[MMV_SVC_LAYER_MAX] MMV_DEFAULT({});
  uint32_t uiResolutionAdjNum MMV_DEFAULT(0); /* at most MMV_RESOLUTION_MAX */
  MMVResolutionLevel astResolution[MMV_RESOLUTION_MAX] MMV_DEFAULT({});
  uint32_t uiTailWord1 MMV_DEFAULT(2); /* aux encode quality */
  uint32_t uiTailWord2 MMV_DEFAULT(1); /* clarity before fluency */
  uint32_t uiTailWord3 MMV_DEFAULT(0); /* 16-pixel crop */
} tagMMVCODEC;

/* tagMMVTRANS: the transport of a channel. */
typedef struct tagMMVTRANS {
  uint64_t ulReserved1 MMV_DEFAULT(0);
  uint32_t uiIpType MMV_DEFAULT(2); /* 2 IPv4, 23 IPv6 */
  char acLocalAddr[MMV_ADDR_LEN] MMV_DEFAULT({});
  char acRemoteAddr[MMV_ADDR_LEN] MMV_DEFAULT({});
  uint16_t usLocalPort MMV_DEFAULT(0);   /* local RTP port */
  uint16_t usRemotePort MMV_DEFAULT(0);  /* remote RTP port */
  uint16_t usRemotePort2 MMV_DEFAULT(0); /* remote RTCP port */
  uint32_t uiQos MMV_DEFAULT(0);         /* 0xFFFFFFFF: none given */
  uint64_t ulLocalWord MMV_DEFAULT(0);
  uint64_t ulRemoteWord MMV_DEFAULT(0);
  uint64_t ulOption MMV_DEFAULT(0); /* MMV_TRANS_OPT_ bits */
  uint32_t uiKeyFrameType MMV_DEFAULT(0);
  uint32_t uiReserved2 MMV_DEFAULT(0);
  uint32_t uiForceIdrInfo MMV_DEFAULT(0); /* MMV_IDR_INFO_ */
  uint32_t uiTransWord MMV_DEFAULT(0);
  uint32_t uiMtu MMV_DEFAULT(1500);
  uint32_t bEnableRtcpIFrame MMV_DEFAULT(1);
  uint32_t bPliIdr MMV_DEFAULT(0);
  uint32_t bSupportNack MMV_DEFAULT(0);
  uint32_t bRmtLyncGate MMV_DEFAULT(0);
  uint32_t bInsertSkipFrame MMV_DEFAULT(0);
  uint32_t bEnableEmptyFrame MMV_DEFAULT(0);
} tagMMVTRANS;

/* tagMMVOPENBLOCK: the sub-record the open record carries whole from the model (60 bytes). The
 * module reads its first five words as local STG mode, remote STG mode, quality mode, RTP
 * header-extension id and the data format of pulled frames. */
typedef struct tagMMVOPENBLOCK {
  uint32_t uiLocalStgMode MMV_DEFAULT(0);  /* 1: the local side runs over the secure tunnel */
  uint32_t uiRemoteStgMode MMV_DEFAULT(0); /* 1: the remote side does */
  uint32_t uiQualityMode MMV_DEFAULT(0);
  uint32_t uiRtpHdrExtId MMV_DEFAULT(0); /* HARQ header-extension id; 1..14 use it */
  uint32_t uiDataRawType MMV_DEFAULT(2); /* data format of pulled frames */
  uint32_t uiBlockWord MMV_DEFAULT(0);
  char acBlockText[32] MMV_DEFAULT({});
  uint32_t uiBlockWord2 MMV_DEFAULT(0);
} tagMMVOPENBLOCK;

/* tagMMVPTPAIR: one payload-type pair of the open record. */
typedef struct tagMMVPTPAIR {
  uint32_t auiPt[2];
} tagMMVPTPAIR;

/* tagMMVOPENPARAMS: the argument of MMVOpenWithSwitch. auiOpenWord4[3] is "bUseRTP": take the
 * projection stream from the engine as RTP packets rather than whole encoded frames. */
typedef struct tagMMVOPENPARAMS {
  tagMMVDEVICE stDevice;
  tagMMVCODEC stEncoder;
  tagMMVCODEC stDecoder;
  tagMMVTRANS stTrans;
  tagMMVRENDER stLocalRender;
  tagMMVRENDER stRemoteRender;
  uint64_t pSocket MMV_DEFAULT(0);   /* the handle of an earlier MMVPreOpen, adopted */
  uint64_t pfnEvent MMV_DEFAULT(0);  /* MMVEventCallback of the channel */
  uint64_t pUserData MMV_DEFAULT(0); /* user data handed to the event callback */
  uint32_t uiCallId MMV_DEFAULT(0);
  uint32_t enMediaType MMV_DEFAULT(1); /* _EN_MMV_MEDIATYPE */
  uint32_t uiTmmbrValue1 MMV_DEFAULT(0);
  uint32_t uiTmmbrValue2 MMV_DEFAULT(0);
  uint32_t bTmmbrEnabled MMV_DEFAULT(0);
  uint32_t uiOpenWord1 MMV_DEFAULT(0);
  uint32_t uiSceneWord MMV_DEFAULT(0);
  tagMMVPTPAIR astPtPair[MMV_PT_PAIR_MAX] MMV_DEFAULT({});
  tagMMVOPENBLOCK stOpenBlock;
  uint32_t uiOpenWord2 MMV_DEFAULT(0);
  uint32_t uiKeepAliveInterval MMV_DEFAULT(0); /* seconds */
  uint32_t uiOpenWord3 MMV_DEFAULT(0);
  uint32_t auiOpenWord4[4] MMV_DEFAULT({});
  uint32_t uiOpenWord5 MMV_DEFAULT(1);
} tagMMVOPENPARAMS;

/* tagMMVCHANPARAMS: the argument of MMVUpdateChanParams. The module reads uiChanWord as the
 * "video rate gives way to aux" flag (1: basic parameters before rate adaptation). */
typedef struct tagMMVCHANPARAMS {
  char acCodecName[MMV_CODEC_NAME_LEN] MMV_DEFAULT({});
  uint32_t uiPayloadType MMV_DEFAULT(0);
  uint32_t uiWidth MMV_DEFAULT(0);
  uint32_t uiHeight MMV_DEFAULT(0);
  uint16_t usFrameRate MMV_DEFAULT(0);
  uint32_t uiBitRate MMV_DEFAULT(0);
  uint32_t uiMinBitrate MMV_DEFAULT(0);
  uint32_t uiMaxBitrate MMV_DEFAULT(0);
  uint32_t uiMinFramerate MMV_DEFAULT(0);
  uint32_t uiReserved1 MMV_DEFAULT(0);
  uint16_t usProfileLevel MMV_DEFAULT(0);
  uint64_t ulAuxFormatCap MMV_DEFAULT(0);
  uint16_t ausReserved[MMV_DEC_PT_MAX] MMV_DEFAULT({});
  uint32_t uiReserved2 MMV_DEFAULT(0);
  uint32_t uiChanWord MMV_DEFAULT(0);
  uint32_t bTmmbrEnabled MMV_DEFAULT(0);
  uint32_t uiLineBandwidth MMV_DEFAULT(0);
  uint32_t uiResolutionNum MMV_DEFAULT(0); /* at most MMV_RESOLUTION_MAX */
  MMVResolutionLevel astResolution[MMV_RESOLUTION_MAX] MMV_DEFAULT({});
  uint32_t uiChanKind MMV_DEFAULT(5); /* 3 for the projection stream */
} tagMMVCHANPARAMS;

/* tagMMVSRTPPARAMS: media-security parameters of MMVEnableSrtpInfo. */
typedef struct tagMMVSRTPPARAMS {
  uint32_t uiSuite MMV_DEFAULT(0);        /* 1: the first suite */
  uint32_t uiMasterKeyLen MMV_DEFAULT(0); /* bytes of aucMasterKey used, at most 32 */
  uint32_t uiAuthSuite MMV_DEFAULT(0);    /* 3: the second selector */
  uint32_t uiWord4 MMV_DEFAULT(0);
  uint32_t uiWord5 MMV_DEFAULT(0);
  uint8_t aucMasterKey[32] MMV_DEFAULT({});
  uint32_t uiWord6 MMV_DEFAULT(0);
  uint8_t ucByte MMV_DEFAULT(0);
  uint32_t bUpdate MMV_DEFAULT(0); /* re-apply although sending is already secured */
} tagMMVSRTPPARAMS;

/* tagMMVSECSPARAMS: media-security settings; only its address is logged in this system. */
typedef struct tagMMVSECSPARAMS {
  uint32_t auiWord[4];
} tagMMVSECSPARAMS;

/* tagMMVCODECINFO: argument of the codec-action callback; nothing in the module fills it. */
typedef struct tagMMVCODECINFO {
  uint32_t enMediaType;
  uint32_t uiWord1;
  uint32_t uiWord2;
  uint64_t ulWord3;
  uint32_t uiWord4;
} tagMMVCODECINFO;

/* tagMMV_DATA_AUX_ENC_REPORT_INFO: nothing in the module fills it. */
typedef struct tagMMV_DATA_AUX_ENC_REPORT_INFO {
  uint32_t auiWord[4];
} tagMMV_DATA_AUX_ENC_REPORT_INFO;

/* tagMMVCODECINFOEVENT: the data of event MMV_CODEC_INFO (36 bytes). */
typedef struct tagMMVCODECINFOEVENT {
  uint32_t uiCodecType;                 /* always 1 */
  char acCodecName[MMV_CODEC_NAME_LEN]; /* "H264", "H264_HW" or "Unknown" */
} tagMMVCODECINFOEVENT;

/* MMVVelAuxFrameInfo: handed to the vel-aux send function with each output; valid during the call
 * only. */
typedef struct MMVVelAuxFrameInfo {
  uint32_t uiReserved;
  uint32_t uiWidth;
  uint32_t uiHeight;
  uint32_t uiFrameRate; /* 0 in this system */
  uint32_t uiTimeStamp; /* 90 kHz */
} MMVVelAuxFrameInfo;

/* The vel-aux send function (tagMMVDEVICE.pfnVelAuxSend). */
typedef int (*MMVVelAuxSendFunc)(uint8_t *pucPacket, uint32_t uiLength, MMVVelAuxFrameInfo *pstInfo,
                                 void *pvContext);

typedef void (*MMVCodecActionResCallback)(uint32_t uiResult, tagMMVCODECINFO *pstInfo);
typedef void (*MMVDataAuxEncCodecCallback)(uint32_t uiResult,
                                           tagMMV_DATA_AUX_ENC_REPORT_INFO *pstInfo);
typedef void (*MMVGenericCallback)(void);

/* ---- Media log hooks ------------------------------------------------------------------------
 * The module writes its log lines through the media control service's two video log channels
 * (index 1 video, 2 video trace). The service lives above this module, so it hands the module its
 * log functions at start-up; until then the module's lines go nowhere and MMVLogSwitch reports 1.
 * Every hook may be null. */
typedef struct tagMMVMEDIALOGHOOKS {
  /* Writes one finished line to a channel (index, level 0 error .. 3 debug, function, line, text).
   */
  void (*pfnWrite)(uint32_t uiIndex, uint32_t uiLevel, const char *pcFunc, int iLine,
                   const char *pcText);
  /* Turns a channel on or off: (index, on, directory, size KB, file count, level, pause, print
   * function, mode); 0 on success. */
  int (*pfnSwitch)(uint32_t uiIndex, uint32_t bOn, const char *pcDir, uint32_t uiSizeKB,
                   uint32_t uiFileNum, uint32_t uiLevel, uint32_t bPause, void *pfnLog,
                   uint32_t uiMode);
  uint32_t (*pfnGetMode)(uint32_t uiIndex); /* 1 callback mode, 0 own file */
  int (*pfnUpdateParams)(uint32_t uiIndex, uint32_t uiLevel, uint32_t uiSizeKB); /* 0 ok, -1 */
  void (*pfnFlush)(uint32_t uiIndex);
} tagMMVMEDIALOGHOOKS;

#define MMV_LOG_VIDEO 1u
#define MMV_LOG_VIDEOTRACE 2u

/* MMVSetMediaLogHooks: installs (or, with null, removes) the media log hooks; the record is
 * copied. Call before MMVInit and not while other entries run. */
void MMVSetMediaLogHooks(const tagMMVMEDIALOGHOOKS *pstHooks);

/* ---- Module core ------------------------------------------------------------------------------
 */

/* MMVInit: creates the module locks, starts the video engine with the stored log settings and the
 * log directory of the record, and reads the engine's codec table. 0 (also when already started),
 * 1 a lock, the socket layer or the engine start failed, 4 null record. The text is copied. */
uint32_t MMVInit(tagMMVINITPARAMS *pstInitParams);
/* MMVExit: stops the engine and the module. 0 (also when not started), 1 the engine refused (the
 * module stays started). Instances still listed are not touched. */
uint32_t MMVExit(void);
/* MMVEnableZudOru: passes the net-ATE mode to the engine when the module is started. */
void MMVEnableZudOru(uint32_t uiMode);
/* MMVSetLog: stores the engine log level and size (MB) for the next engine start; 0. */
uint32_t MMVSetLog(uint32_t uiLevel, uint32_t uiSize);
/* MMVUpdateLogParams: updates the two video logs and the engine's log level. */
void MMVUpdateLogParams(uint32_t uiLevel, uint32_t uiSize);
/* MMVUpdateVxeLogParams: updates the engine's log level and size (MB) only. */
void MMVUpdateVxeLogParams(uint32_t uiLevel, uint32_t uiSize);
/* MMVFlushLog: flushes the two video logs. */
void MMVFlushLog(void);
uint32_t MMVTraceSample(uint32_t uiValue1, uint32_t uiValue2); /* 0, no effect */

/* MMVOpenChannel: creates a channel instance, or reuses the one *phMmv names when it is listed.
 * 0, 1 the list node could not be allocated, 2, 4 null pointer, 5 no memory. The handle is
 * written only on success. */
uint32_t MMVOpenChannel(void **phMmv);
/* MMVCloseChannel: frees the instance when none of its five part bits is open, after releasing any
 * engine capture or encoder object it still holds; 0 (also when parts are still open and nothing
 * is freed, or for a handle that is not listed, which is not touched), 1 the engine still holds
 * an object of the channel (the instance stays listed and the close can be repeated), 3 null
 * handle. */
uint32_t MMVCloseChannel(void *hMmv);

/* MMVGetCodecsCount: writes 2; 0, 4 null pointer. Works before MMVInit. */
uint32_t MMVGetCodecsCount(uint32_t *puiCodecsCount);
/* MMVGetCodecCaps: entry 0 "H264" (payload type 106), entry 1 "H264_HW" (108); 0, 4 for an index
 * of 2 or more or a null record. */
uint32_t MMVGetCodecCaps(uint32_t uiCodecID, tagMMVCODECCAPS *pstCodecCaps);

uint32_t MMVSetCallback(void *pfnCallback, void *pvUserData); /* 0, 2; stored, never called */
void MMVSetExRenderCallBack(MMVFrameCallback pfnLocal, MMVFrameCallback pfnRemote,
                            MMVFrameCallback pfnData);
void MMVSetTakePictureCallBack(MMVTakePictureCallback pfnCallback);

/* Registration entries that keep nothing (0, or 2 when the module is not started). */
uint32_t MMVSetCodecActionResCallback(MMVCodecActionResCallback pfnCallback);
uint32_t MMVSetDecDuccCallback(MMVGenericCallback pfnCallback);
uint32_t MMVSetVelIFrameCallBack(MMVGenericCallback pfnCallback);
uint32_t MMVSetVelSecCapsCallBack(MMVGenericCallback pfnCallback);
uint32_t MMVSetMTUCallBack(MMVGenericCallback pfnCallback);
uint32_t MMVSetDataAuxEncCodecCallBack(MMVDataAuxEncCodecCallback pfnCallback); /* 0 */

/* Entries without effect in this system. */
uint32_t MMVStartKDConf(uint32_t uiValue);
uint32_t MMVEndKDConf(void);
uint32_t MMVSetLocalLoopInConf(void *hMmv, uint32_t uiValue);
uint32_t MMVSetRemoteLoop(void *hMmv, uint32_t uiValue);
/* The two flow-control entries check the module and the handle (0, 1, 2, 3) and send nothing. */
uint32_t MMVEncoderSendFlowCtrlInd(void *hMmv, uint32_t uiRate);
uint32_t MMVEncoderSendFlowCtrlReq(void *hMmv, uint32_t uiRate);
/* MMVSetMouseHiddenState: checks the handle only: 0, 1 not listed, 3 null. */
uint32_t MMVSetMouseHiddenState(void *hMmv, uint32_t uiState);

/* ---- Capture ------------------------------------------------------------------------------ */

/* MMVModifyDevice: switches a running channel to another capture source; 0, 1 not listed, 2, 3
 * null handle, 4 null device. */
uint32_t MMVModifyDevice(void *hMmv, tagMMVDEVICE *pstDevice);
/* MMVGetCaptureCount: writes 0 (no capture device on this platform); 0, 4 null pointer. */
uint32_t MMVGetCaptureCount(uint32_t *puiCount);
/* MMVGetCaptureCapsCount: fills name, id and capability count of the camera of the record's
 * index; 0, 1 no such camera, 4 null record. */
uint32_t MMVGetCaptureCapsCount(tagMMVCAPTUREINFO *pstCaptureInfo);
/* MMVEnumCaptureCaps: one capability of a camera; 0, 1 no such camera, 2, 4 null record. */
uint32_t MMVEnumCaptureCaps(uint32_t uiCamera, uint32_t uiCapability,
                            tagMMVCAPTURECAPABILITY *pstCaps);
/* MMVGetCaptureCaps: name and device id of a camera; 0, 1 no such camera, 4 null record. */
uint32_t MMVGetCaptureCaps(uint32_t uiIndex, tagMMVCAPTURECAPS *pstDeviceCaps);
/* MMVGetDeviceIDFromName: CRC-32 of the text masked to 31 bits; 0 for a null or empty text. */
uint32_t MMVGetDeviceIDFromName(const char *pcName);

/* ---- Encoder settings ------------------------------------------------------------------------ */

/* MMVModifyCodec: with switch bit 0x1, applies new size, rates and bit-rate range to the running
 * encoder; 0, 1 not listed or no encoder channel, 2, 3, 4 null record. */
uint32_t MMVModifyCodec(void *hMmv, tagMMVCODEC *pstCodec, uint64_t ulSwitch);
/* MMVUpdateChanParams: with the local-video bit, takes the record's encoder values and re-applies
 * encoder and capture settings; 0, 1 not listed or a failed step, 2, 3, 4 null record. */
uint32_t MMVUpdateChanParams(void *hMmv, tagMMVCHANPARAMS *pstChanParams, uint64_t ulSwitch);
/* MMVSendKeyFrame: forces a key frame unless signalled requests are ignored; 0, 1, 2, 3. */
uint32_t MMVSendKeyFrame(void *hMmv);
/* MMVRecvTmmbr: checks the handle; no other effect. 0, 1, 2, 3. */
uint32_t MMVRecvTmmbr(void *hMmv, uint32_t uiValue);

/* MMVSetClarityFluencyPolicy: changes the clarity flag of every channel of the media type and
 * re-applies its encoder parameters. */
void MMVSetClarityFluencyPolicy(uint32_t uiMediaType, uint32_t bClarity);
/* MMVCheckVelAuxMTUValue: whether MMVSetVelAuxMTUValue takes the MTU: 0 for 0 (the default
 * packet length) and for the packet lengths the engine takes, 400..2000; 1 for any other. Needs
 * no channel and no initialisation; any thread. */
uint32_t MMVCheckVelAuxMTUValue(uint32_t uiMtu);
/* MMVSetVelAuxMTUValue: stores the MTU and re-applies the encoder parameters; 0, 1 not listed, an
 * MTU MMVCheckVelAuxMTUValue refuses (not stored) or refused by the engine, 2, 3. */
uint32_t MMVSetVelAuxMTUValue(void *hMmv, uint32_t uiMtu);
/* MMVSetConfState: the receiver's conference state, used by the next encoder configuration. */
void MMVSetConfState(uint32_t uiState);
/* MMVSetEncoderResizeMode: 1 selects engine resize mode 4, 2 mode 5, any other 2; 0 (also when the
 * engine refuses), 1 not listed, 2, 3 null handle or no encoder channel. */
uint32_t MMVSetEncoderResizeMode(void *hMmv, uint32_t uiMode);

/* MMVEnableCabacEncode: stores the channel's CABAC choice and applies it to an open software
 * encoder; 0, 1, 2, 3. */
uint32_t MMVEnableCabacEncode(void *hMmv, uint32_t uiCabac);
/* MMVSetCabacEnable: 0 turns CABAC off for channels without a choice of their own; 0, 2. */
uint32_t MMVSetCabacEnable(uint32_t bEnable);
/* MMVSetTmmbrBandwidth: 0, 1, 2, 3, or the engine's code. */
uint32_t MMVSetTmmbrBandwidth(void *hMmv, uint32_t uiBandwidth);

/* ---- Module options, queries and log control ---------------------------------------------------
 */
uint32_t MMVSetBackgrounded(uint32_t bBackgrounded);   /* 0 */
uint32_t MMVSetAppState(uint32_t uiState);             /* the engine's result; 1 above 2 */
uint32_t MMVSetCHRCollectDuration(uint32_t uiSeconds); /* 0, 2 */
uint32_t MMVSetEnableECPkt(uint32_t bEnable);          /* 0 */
uint32_t MMVSetNeedRemainFrame(void *hMmv, uint32_t uiNeed, uint32_t bDataRender); /* 0, 1, 3 */
uint32_t MMVGetIsSupportH264HW(int *piIsSupport); /* 0, 2 null pointer */
uint32_t MMVVideoGetVxevPolicy(void);             /* 1 when the engine has hardware H.264 */
uint32_t MMVGetEncoderCap(int *piCap);            /* the engine's result */
uint32_t MMVVideoSetWindowsDesktopCapturePort(uint32_t uiPort);
uint32_t MMVSetDesktopCaptureMouseShape(uint32_t uiShape);
/* MMVLogSwitch: switches the video and the video trace log; 0, or 1 when either failed. */
uint32_t MMVLogSwitch(uint32_t bOn, const char *pcDir, uint32_t uiSizeKB, uint32_t uiFileNum,
                      uint32_t uiLevel, uint32_t bPause, void *pfnLog, uint32_t uiMode);

void MMVSetSporadicAntiPkt(uint32_t uiValue);
void MMVSetH264CIFEncFmt(uint32_t uiValue);
void MMVSetSecCloseTime(uint32_t uiValue);
void MMVSetMultiSliceMode(uint32_t uiValue);
void MMVSetRtpFlowCtrlMode(uint32_t uiValue);
void MMVSetDelayedPktMode(uint32_t uiValue);
void MMVSetReDecMode(uint32_t uiValue);
void MMVSetSuperDecMode(uint32_t uiValue);
void MMVSetDecArtifactFreezeCtrlMode(uint32_t uiValue);
void MMVSetAuxDelayPktMode(uint32_t uiValue);
void MMVSetAuxRemotePort(uint32_t uiValue1, uint32_t uiValue2);
void MMVSetSendQos(uint32_t uiValue);
void MMVideoTouchEvent(void);
uint32_t MMVSetReqIdrUpdateDataWin(uint32_t uiValue);
uint32_t MMVSetLinkedInfo(void *hMmv, uint32_t uiValue, void *pvInfo);
uint32_t MMVSetEncoderMaxCap(void *hMmv, uint32_t uiValue1, uint32_t uiValue2, uint32_t uiValue3,
                             uint32_t uiValue4);
uint32_t MMVSvcSetSsrcRange(uint32_t uiValue, void *pvRange);
uint32_t MMVSetLineBandWidth(uint32_t uiValue1, uint32_t uiValue2);
uint32_t MMVGetNoStream(uint32_t uiValue, uint32_t *puiOut);
uint32_t MMVSetRmtAuxDetectAddr(uint32_t uiValue1, void *pvAddr, uint32_t uiValue2,
                                uint32_t uiValue3);
uint32_t MMVGetHdEncoderMaxCount(uint32_t *puiCount); /* 0; writes 0 */

/* ---- Channel open, close, start, stop, transport and protection ------------------------------
 * The media control service drives a channel with these. */
/* MMVPreOpen: binds a free RTP/RTCP port pair (RTCP on the next port) on the record's address,
 * trying even offsets below the range from the record's port; writes the bound RTP port (and an
 * odd range lowered by one) back into the record. 0 with the handle written (the caller owns it
 * until MMVPostClose); 1 no pair free; 2 not initialised; 4 null pointer, empty address or range
 * not above 0; 5 no memory. */
uint32_t MMVPreOpen(void **phPreOpen, tagMMVPREOPENPARAMS *pstParams);
/* MMVPostClose: closes and frees a pre-open handle (channels that adopted it must be closed
 * first). 0; 2 not initialised; 3 null handle. */
uint32_t MMVPostClose(void *hPreOpen);
/* MMVSendEmptyPacket: sends the 12-byte keep-alive packet from both sockets of a pre-open handle
 * to its remote addresses; any thread. */
void MMVSendEmptyPacket(void *hPreOpen);
/* MMVInitTunnel: sets the socket type of the video stream (0 normal, 1 qsn, 2 stg); 0, or 1 when
 * the socket layer refuses it. */
uint32_t MMVInitTunnel(uint32_t uiType);
/* MMVStgInitSubTunnel / MMVStgUninitSubTunnel: nested bind and unbind of the secure tunnels (stg
 * type only); 0, or 1 when the count is at its maximum / at 0. */
uint32_t MMVStgInitSubTunnel(void);
uint32_t MMVStgUninitSubTunnel(void);
/* MMVStgBindSubTunnel: binds uiTunnels tunnels of the data (bData) or video stream; 0. */
uint32_t MMVStgBindSubTunnel(uint32_t bData, uint32_t uiTunnels);
/* MMVModifyTrans, MMVSetRecvMultiplexMode, MMVSetClientKeepAlive: accepted without effect; 0. */
uint32_t MMVModifyTrans(void *hMmv, tagMMVTRANS *pstTrans);
uint32_t MMVSetRecvMultiplexMode(uint32_t uiValue1, uint32_t uiValue2, uint32_t uiValue3,
                                 uint32_t uiValue4);
uint32_t MMVSetClientKeepAlive(uint32_t uiValue1, uint32_t uiValue2, uint32_t uiValue3,
                               uint8_t ucValue, void *pvValue);
/* MMVEnableSrtpInfo: notes media security switched on for sending (the key is not kept); 0;
 * 1 not listed or no memory; 2 not initialised; 4 null handle or record. */
uint32_t MMVEnableSrtpInfo(void *hMmv, tagMMVSRTPPARAMS *pstSrtpParams, uint32_t bIsSend);
uint32_t MMVOpenWithSwitch(void *hMmv, tagMMVOPENPARAMS *pstParams, uint64_t ulSwitch);
uint32_t MMVCloseWithSwitch(void *hMmv, uint32_t uiSwitch);
uint32_t MMVStartWithSwitch(void *hMmv, uint64_t ulSwitch);
uint32_t MMVStopWithSwitch(void *hMmv, uint64_t ulSwitch);
uint32_t MMVVideoControl(void *hMmv, uint32_t uiControl);
/* MMVSetFecSend: changes the send-side protection type of a channel whose encoder exists and
 * re-applies the encoder and ARS settings (their refusals are only logged). 0 also when nothing
 * changed (same type, or no encoder channel); 1 null record, null handle or not listed; 2 not
 * initialised. The record is read during the call only. */
uint32_t MMVSetFecSend(void *hMmv, tagMMVFECPARAMS *pstFecParams);
/* MMVSetFecRecv: accepted, nothing stored; 0; 1 null handle or not listed; 2 not initialised;
 * 3 null record. */
uint32_t MMVSetFecRecv(void *hMmv, tagMMVFECPARAMS *pstFecParams);
/* MMVSetModifyARSMaxBR: kbit/s taken off the top of the send bit-rate range of a channel whose
 * encoder exists; 0, or 1 when the engine refuses the range, the handle is null or not listed;
 * 2 not initialised. */
uint32_t MMVSetModifyARSMaxBR(void *hMmv, uint32_t uiReduce);
/* MMVSetARQCaps: switches retransmission of a channel whose encoder exists and re-applies the
 * encoder and ARS settings; 0, a re-application step's code, 1 null handle or not listed, 2 not
 * initialised. */
uint32_t MMVSetARQCaps(void *hMmv, uint32_t bEnable);
/* MMVSetHarqCap, MMVSetExtendRtpHeadId, MMVSetBT2020: accepted without effect; 0 always. */
uint32_t MMVSetHarqCap(void *hMmv, uint32_t bEnable);
uint32_t MMVSetExtendRtpHeadId(void *hMmv, uint32_t uiValue1, uint32_t uiValue2);
uint32_t MMVSetBT2020(void *hMmv, uint32_t uiValue1, uint32_t uiValue2);
/* MMVGetProfileStr: writes "BP" (66), "MP" (77) or "HP" (100) into a buffer of at least 4 bytes;
 * other profiles leave it untouched. 0; 1 for a null buffer. */
uint32_t MMVGetProfileStr(uint32_t uiProfile, char *pcProfile);
uint32_t MMVSetRemoteAddr(void *hMmv, tagMMVTRANS *pstTrans);
uint32_t MMVEnableSecsInfo(void *hMmv, uint8_t ucValue, tagMMVSECSPARAMS *pstSecs,
                           uint32_t bIsSend);
uint32_t MMVDisableSrtpSend(void *hMmv);
uint32_t MMVDisableSrtpRecv(void *hMmv);
uint32_t MMVDoVxeNotify(void *pvData);

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(MMVResolutionLevel) == 24, "MMVResolutionLevel");
static_assert(sizeof(tagMMVCODECCAPS) == 24, "tagMMVCODECCAPS");
static_assert(sizeof(tagMMVRECT) == 32, "tagMMVRECT");
static_assert(sizeof(tagMMVOPENBLOCK) == 60, "tagMMVOPENBLOCK");
static_assert(sizeof(tagMMVCODECINFOEVENT) == 36, "tagMMVCODECINFOEVENT");
static_assert(offsetof(tagMMVCODEC, acCodecName) == 8, "tagMMVCODEC acCodecName");
static_assert(offsetof(tagMMVTRANS, uiIpType) == 8, "tagMMVTRANS uiIpType");
#endif

#endif /* LUMORA_MMV_MMV_API_H */
