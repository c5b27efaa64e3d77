/*
 * IQV264E: the system's own software H.264 encoder.
 *
 * A handle-based encoder of I420 frames into an H.264 Annex B byte stream. The caller supplies
 * every allocation, release, log line and NAL output through the callbacks of the init record;
 * each callback receives the caller's 64-bit user word first. One caller thread per handle: no
 * entry point locks, and every NAL unit of a frame reaches StreamFxn on the thread that called
 * IQV264E_Encode, before that call returns.
 *
 * Every function returns an unsigned 32-bit result: 0 for success, 0xF0101xxx for arguments and
 * handle state, 0xF0102xxx for initialisation and structure, 0xF0103xxx for control values and
 * 0xF0104xxx for frame input. A refusal that has a text is logged through LogFxn at level 0
 * before the code is returned.
 */
#ifndef LUMORA_CODEC_H264_IQV264E_API_H
#define LUMORA_CODEC_H264_IQV264E_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define IQV264E_OK 0x00000000u
#define IQV264E_ERR_ARG 0xF0101000u        /* a null argument or a value outside its range */
#define IQV264E_ERR_HANDLE 0xF0101001u     /* null handle */
#define IQV264E_ERR_STATE 0xF0101002u      /* the handle is not live */
#define IQV264E_ERR_NOT_READY 0xF0101003u  /* no control record has been applied yet */
#define IQV264E_ERR_MALLOC 0xF0102000u     /* MallocFxn failed */
#define IQV264E_ERR_MAX_WIDTH 0xF0102003u  /* iMaxWidth */
#define IQV264E_ERR_MAX_HEIGHT 0xF0102004u /* iMaxHeight, or too many macroblocks */
#define IQV264E_ERR_KEY_INTERVAL 0xF0102005u
#define IQV264E_ERR_SLICE_BYTES 0xF0102006u
#define IQV264E_ERR_PROFILE 0xF0102007u
#define IQV264E_ERR_REF_NUM 0xF0102008u /* iRefNum, long-term settings, layers with iRefNum */
#define IQV264E_ERR_CABAC 0xF0102009u
#define IQV264E_ERR_DCT8X8 0xF010200Au
#define IQV264E_ERR_PEAK_RATIO 0xF010200Cu
#define IQV264E_ERR_MALLOC_FXN 0xF010200Eu
#define IQV264E_ERR_FREE_FXN 0xF010200Fu
#define IQV264E_ERR_STREAM_FXN 0xF0102010u
#define IQV264E_ERR_LOG_FXN 0xF0102011u
#define IQV264E_ERR_RC_TYPE 0xF0102012u
#define IQV264E_ERR_MIR 0xF0102013u
#define IQV264E_ERR_HIERARCHICAL 0xF0102014u
#define IQV264E_ERR_SVC 0xF0102015u
#define IQV264E_ERR_LAYER_NUM 0xF0102016u
#define IQV264E_ERR_DESKTOP_SHARE 0xF0102017u
#define IQV264E_ERR_SKIP 0xF0102018u
#define IQV264E_ERR_QP_RANGE 0xF0102019u
#define IQV264E_ERR_FAST_ENCODE 0xF010201Au
#define IQV264E_ERR_THREAD_NUM 0xF010201Bu
/* The frame held a macroblock that no entropy coder can write: the frame is dropped (its slices
 * not yet handed over are discarded) and the next frame is a key frame. */
#define IQV264E_ERR_MB_TYPE 0xF010201Cu
/* With several threads a band's NAL units did not fit the output it keeps for the caller: the
 * frame is dropped as for IQV264E_ERR_MB_TYPE (none of its slices reaches StreamFxn) and the next
 * frame is a key frame. */
#define IQV264E_ERR_BAND_OUTPUT 0xF010201Du
#define IQV264E_ERR_QUALITY 0xF0103000u
#define IQV264E_ERR_WIDTH 0xF0103001u
#define IQV264E_ERR_HEIGHT 0xF0103002u /* iImgHeight, or a picture that the maximum cannot hold */
#define IQV264E_ERR_STRIDE 0xF0103003u
#define IQV264E_ERR_BIT_RATE 0xF0103004u
#define IQV264E_ERR_MAX_BIT_RATE 0xF0103005u
#define IQV264E_ERR_FRAME_RATE 0xF0103006u
#define IQV264E_ERR_ADAPT_FLAG 0xF0103007u /* isAdaptQPmax or isEnhanceRegion */
#define IQV264E_ERR_FME_THRESH 0xF0103008u
#define IQV264E_ERR_INPUT_PLANE 0xF0104000u
#define IQV264E_ERR_ROI_NUM 0xF0104001u

/* State words: the first word of every encoder context. */
#define IQV264E_STATE_CREATED 0x33CC44DDu
#define IQV264E_STATE_APPLIED 0x55EE66FFu
#define IQV264E_STATE_ENCODING 0x77008811u
#define IQV264E_STATE_DELETED 0x11AA22BBu

/* Control commands. */
#define IQV264E_CTRL_SET 0
#define IQV264E_CTRL_GET 1

/* Frame types of tagIQV264E_OUTARGS.eFrmType. */
#define IQV264E_FRAME_P 0
#define IQV264E_FRAME_IDR 3

/* Profiles of eProfile. */
#define IQV264E_PROFILE_BASELINE 66
#define IQV264E_PROFILE_MAIN 77
#define IQV264E_PROFILE_HIGH 100

#define IQV264E_MAX_ROI 5
#define IQV264E_LTR_INDEX_COUNT 32
#define IQV264E_SPSPPS_BUFFER_BYTES 256

/* Log levels passed to LogFxn. */
typedef enum tagIQVVIDEO_ALG_LOG_LEVEL {
  IQVVIDEO_ALG_LOG_ERROR = 0,
  IQVVIDEO_ALG_LOG_WARNING = 1,
  IQVVIDEO_ALG_LOG_INFO = 2,
  IQVVIDEO_ALG_LOG_DEBUG = 3
} tagIQVVIDEO_ALG_LOG_LEVEL;

/* One finished NAL unit: start code, header byte and payload with emulation prevention. The
 * bytes belong to the encoder and stay valid until the next NAL unit is finished. */
typedef struct tagIQV264E_NAL {
  const uint8_t *pucData;
  int32_t iSize;
  int32_t eNalType;
  int32_t iNalRefIdc;
  uint64_t ullFrameNum; /* frames counted from 0 at the last full parameter application */
  int32_t bFirstInPart; /* parameter sets, and the first slice (with its prefix) of a part */
  int32_t bFrameEnd;    /* parameter sets, and the slice that holds the frame's last macroblock */
} tagIQV264E_NAL;

typedef void *(*IQV264E_MALLOC_FXN)(uint64_t ullUserData, uint32_t uiSize);
typedef void (*IQV264E_FREE_FXN)(uint64_t ullUserData, void *pMem);
typedef void (*IQV264E_LOG_FXN)(uint64_t ullUserData, int32_t iLevel, const char *pszFormat, ...);
typedef void (*IQV264E_STREAM_FXN)(uint64_t ullUserData, int32_t iPartIndex,
                                   const tagIQV264E_NAL *pstNal);

typedef struct tagIQV264E_INIT_PARAM {
  uint64_t ullUserData;
  int32_t iMaxWidth;  /* at least 64, even */
  int32_t iMaxHeight; /* at least 64, even */
  int32_t iRefNum;    /* 1 to 16 */
  IQV264E_MALLOC_FXN MallocFxn;
  IQV264E_FREE_FXN FreeFxn;
  IQV264E_LOG_FXN LogFxn;
  IQV264E_STREAM_FXN StreamFxn;
  int32_t iThreadNum;          /* 1 to 4, checked with every control record */
  int32_t iShortTermRefFrmCnt; /* at least 1 */
  int32_t iLongTermRefFrmCnt;  /* 0 switches long-term references off; short + long <= 16 */
  int32_t iLongTermRefFrmInterval;
} tagIQV264E_INIT_PARAM;

typedef struct tagIQV264E_CTRL_PARAM {
  int32_t iQuality;   /* 0 to 3 */
  int32_t iImgWidth;  /* at least 64, even */
  int32_t iImgHeight; /* at least 64, even */
  int32_t iImgStride; /* iImgWidth to 3840, even */
  int32_t iBitRate;   /* kbit/s, 10 to 30000 */
  int32_t iMaxBitRate;
  float fFrameRate; /* 1.0 to 60.0 */
  int32_t iKeyInterval;
  int32_t iSliceBytes; /* 0, or at least 100 */
  int32_t eProfile;    /* 66, 77 or 100 */
  int32_t eRcType;     /* 0, 1 or 2 */
  int32_t bCabac;
  int32_t bDct8x8;
  int32_t bFmo;
  int32_t iMIR;
  float fPeakRatio;
  float fSkipThresh;
  int32_t iHierarchical_flag;
  int32_t svc_extension_flag;
  int32_t temporallayer_num;
  int32_t iSmallPFrame;
  int32_t iLayerRcMode;
  int32_t iDesktopShare;
  int32_t bSkip;
  int32_t iMinQP;
  int32_t iMaxQP;
  int32_t isFastEncode;
  int32_t isAdaptQPmax;
  int32_t iFMEThresh;
  int32_t isEnhanceRegion;
} tagIQV264E_CTRL_PARAM;

/* A region of interest; the encoder checks only how many are given. */
typedef struct tagIQV264E_ROI {
  int32_t iLeft;
  int32_t iTop;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iQpOffset;
} tagIQV264E_ROI;

typedef struct tagIQV264E_INARGS {
  const uint8_t *pucY; /* pitch iImgStride */
  const uint8_t *pucU; /* pitch iImgStride / 2 */
  const uint8_t *pucV; /* pitch iImgStride / 2 */
  int32_t bForceKeyFrame;
  uint32_t uiROINum; /* 0 to 5 */
  tagIQV264E_ROI astROI[IQV264E_MAX_ROI];
  int32_t bCurFrmMarkLTR;
  int32_t bCurFrmUseLTR;
  int32_t iLTRFIdxArray[IQV264E_LTR_INDEX_COUNT];
} tagIQV264E_INARGS;

typedef struct tagIQV264E_OUTARGS {
  uint64_t ullUserData;
  int32_t eFrmType; /* IQV264E_FRAME_IDR or IQV264E_FRAME_P */
  int32_t iStreamLen;
  int32_t iCurLongIndex;
  int32_t bCurFrmIsLTR;
  int32_t bUsedLTR;
  double dIntraShare;
  double dMeanMotion;
  const uint8_t *pucRecY;  /* first visible luma sample of the reconstruction */
  const uint8_t *pucRecUV; /* first visible Cb/Cr pair, interleaved */
  int32_t iRecStrideY;
  int32_t iRecStrideUV;
} tagIQV264E_OUTARGS;

typedef struct tagIQV264E_SPSPPS_PARAM {
  int32_t eProfile;
  int32_t iLevelId; /* level_idc: 9 (level 1b), 10 to 13, 20 to 22, 30 to 32, 40 to 42, 50, 51 */
  int32_t iMaxWidth;
  int32_t iMaxHeight;
  int32_t iRefNum;
  int32_t bCabac;
  IQV264E_MALLOC_FXN MallocFxn;
  IQV264E_FREE_FXN FreeFxn;
  IQV264E_LOG_FXN LogFxn;
} tagIQV264E_SPSPPS_PARAM;

typedef struct tagIQV264E_VERSION {
  char CodecVersion[48];
  char ReleaseTime[28];
  uint32_t uiCompileVersion;
} tagIQV264E_VERSION;

typedef void *IQV264E_HANDLE;

/* IQV264E_Create: creates an encoder and stores its handle in *phEncoder.
 * Returns IQV264E_ERR_ARG (null phEncoder or record), IQV264E_ERR_LOG_FXN (null LogFxn, nothing
 * logged), the init-check codes IQV264E_ERR_MALLOC_FXN, _FREE_FXN, _STREAM_FXN, _MAX_WIDTH,
 * _MAX_HEIGHT, _REF_NUM, or IQV264E_ERR_MALLOC when MallocFxn fails (everything taken so far is
 * released). The handle starts in state IQV264E_STATE_CREATED; it must get a control record
 * (IQV264E_Control, command IQV264E_CTRL_SET) before it can encode. The caller releases it with
 * IQV264E_Delete. The record is only read during the call. */
uint32_t IQV264E_Create(IQV264E_HANDLE *phEncoder, const tagIQV264E_INIT_PARAM *pstInitParam);

/* IQV264E_Control: command IQV264E_CTRL_SET checks the record and keeps it pending; the next
 * IQV264E_Encode applies it first. Command IQV264E_CTRL_GET writes the first 20 fields of
 * *pstCtrlParam from the applied parameters (bit rates in bit/s).
 * Returns IQV264E_ERR_HANDLE (null handle), IQV264E_ERR_STATE (handle not live), IQV264E_ERR_ARG
 * (null record or unknown command), or the code of the first failed control check (the previous
 * pending record then stays pending). The record is only read or written during the call. */
uint32_t IQV264E_Control(IQV264E_HANDLE hEncoder, int32_t iCmd,
                         tagIQV264E_CTRL_PARAM *pstCtrlParam);

/* IQV264E_Encode: applies a pending control record, then encodes one I420 frame; its NAL units
 * reach StreamFxn (parameter sets first on key frames) before the call returns, and *pstOutArgs
 * is filled. Returns IQV264E_ERR_HANDLE, IQV264E_ERR_NOT_READY (no control record applied),
 * IQV264E_ERR_ARG (null records, or long-term flags without long-term references),
 * IQV264E_ERR_INPUT_PLANE (a null plane), IQV264E_ERR_ROI_NUM (more than 5 regions), or, with the
 * frame dropped, IQV264E_ERR_MB_TYPE, IQV264E_ERR_BAND_OUTPUT or IQV264E_ERR_THREAD_NUM (a band
 * that outlasted the worker pool's wait, and every frame after it).
 * The planes are only read during the call; the reconstruction pointers of *pstOutArgs stay
 * valid until the next call on the handle. */
uint32_t IQV264E_Encode(IQV264E_HANDLE hEncoder, const tagIQV264E_INARGS *pstInArgs,
                        tagIQV264E_OUTARGS *pstOutArgs);

/* IQV264E_GetSpsPps: writes into pucSpsPps (256 bytes) the SPS and PPS NAL units, each with a
 * four-byte start code, that an encoder with default settings of the record's profile, size,
 * reference count and CABAC flag would send, with iLevelId as level_idc; *piLen gets their total
 * length. Needs no handle; every callback gets the user word 0xaf001ab0.
 * Returns IQV264E_ERR_ARG (null arguments, a level_idc outside the list above, or parameter sets
 * that do not fit 256 bytes), IQV264E_ERR_LOG_FXN, the init-check codes of IQV264E_Create, the
 * control-check codes, or IQV264E_ERR_MALLOC. Nothing allocated outlives the call. */
uint32_t IQV264E_GetSpsPps(const tagIQV264E_SPSPPS_PARAM *pstParam, uint8_t *pucSpsPps,
                           int32_t *piLen);

/* IQV264E_GetVersion: copies the version record. Returns IQV264E_ERR_ARG for a null buffer. */
uint32_t IQV264E_GetVersion(tagIQV264E_VERSION *pstVersion);

/* IQV264E_GetLongIndex: fills the 32 entries of piLongIndex with the keys of the long-term
 * references held, the rest with -1. Returns IQV264E_ERR_HANDLE, IQV264E_ERR_NOT_READY (state
 * neither applied nor encoding) or IQV264E_ERR_ARG (null array). */
uint32_t IQV264E_GetLongIndex(IQV264E_HANDLE hEncoder, int32_t *piLongIndex);

/* IQV264E_Delete: releases the encoder and all its memory. Returns IQV264E_ERR_HANDLE (null),
 * IQV264E_ERR_STATE (not live) or IQV264E_ERR_THREAD_NUM (a worker thread still inside its band
 * after the worker pool's wait: it is left running and the encoder's memory is not freed). The
 * handle must not be used afterwards in every case. */
uint32_t IQV264E_Delete(IQV264E_HANDLE hEncoder);

/* The stand-alone pre-analysis instance: measures how much a picture moves against the previous
 * one (half-resolution block search) and how much of it is better coded as intra. */
typedef struct tagIQV264PreA_INIT_PARAM {
  uint64_t ullUserData;
  int32_t iMaxWidth;  /* at least 64, even: the luma handed in has this width and pitch */
  int32_t iMaxHeight; /* at least 64, even; at most 22000 macroblocks in all */
  IQV264E_MALLOC_FXN MallocFxn;
  IQV264E_FREE_FXN FreeFxn;
  IQV264E_LOG_FXN LogFxn;
} tagIQV264PreA_INIT_PARAM;

typedef void *IQV264PreA_HANDLE;

/* IQV264PreA_Create: creates an instance for pictures of iMaxWidth x iMaxHeight. Returns
 * IQV264E_ERR_ARG (null arguments), IQV264E_ERR_LOG_FXN (null LogFxn, nothing logged),
 * IQV264E_ERR_MALLOC_FXN, IQV264E_ERR_FREE_FXN, IQV264E_ERR_MAX_WIDTH, IQV264E_ERR_MAX_HEIGHT
 * (also too many macroblocks) or IQV264E_ERR_MALLOC (everything taken so far is released). */
uint32_t IQV264PreA_Create(IQV264PreA_HANDLE *phPreA, const tagIQV264PreA_INIT_PARAM *pstInit);

/* IQV264_PreAnalyse: measures the picture's luma (pucY; pucU and pucV must be non-null but are
 * not read) against the previous call's. The first call, and every call with bForceKeyFrame,
 * measures intra only: the intra share is then 1.0 and the mean motion keeps its last value. The
 * mean motion is the mean vector length in picture samples, scaled to a 352 x 288 picture.
 * Returns IQV264E_ERR_HANDLE (null handle), IQV264E_ERR_ARG (null records or outputs),
 * IQV264E_ERR_STATE (not a live instance) or IQV264E_ERR_INPUT_PLANE (a null plane). */
uint32_t IQV264_PreAnalyse(IQV264PreA_HANDLE hPreA, const tagIQV264E_INARGS *pstInArgs,
                           double *pdIntraShare, double *pdMeanMotion);

/* IQV264PreA_Delete: releases the instance. Returns IQV264E_ERR_HANDLE (null) or
 * IQV264E_ERR_STATE (not live). */
uint32_t IQV264PreA_Delete(IQV264PreA_HANDLE hPreA);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_CODEC_H264_IQV264E_API_H */
