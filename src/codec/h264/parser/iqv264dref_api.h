/*
 * IQV264DRef: the reference-stream parser.
 *
 * Follows an H.264 stream of the system's own encoder at header level, as a decoder would,
 * without decoding pixels: parameter sets, slice headers, picture order counts, the decoded
 * picture buffer with its reference marking, and reference list 0 of every slice. Its main use
 * is to find a slice that depends on a reference picture that never passed through it (result
 * IQV264DREF_ERR_LOST_SLICE), so that the caller can hold back a frame that the receiver could
 * not decode. Accepted subset: Baseline, Main and High profile, 4:2:0, 8 bits, frames only, I and
 * P slices, one slice group, no weighted prediction, no redundant slices.
 *
 * Memory comes from the caller's MallocFxn and goes back through FreeFxn; every callback gets the
 * caller's 64-bit user word first. Every message is logged at level 0 and ends with a line feed.
 * One thread per handle at a time; separate handles are independent. Nothing locks.
 */
#ifndef LUMORA_CODEC_H264_PARSER_IQV264DREF_API_H
#define LUMORA_CODEC_H264_PARSER_IQV264DREF_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define IQV264DREF_OK 0x00000000u
#define IQV264DREF_ERR_NULL_HANDLE 0xF0201000u
#define IQV264DREF_ERR_STATE 0xF0201001u       /* the handle does not carry the state word */
#define IQV264DREF_ERR_MALLOC 0xF0201002u      /* an allocation failed */
#define IQV264DREF_ERR_NULL_ARGS 0xF0202000u   /* null init, in or out record */
#define IQV264DREF_ERR_MALLOC_FXN 0xF0202001u  /* MallocFxn missing */
#define IQV264DREF_ERR_FREE_FXN 0xF0202002u    /* FreeFxn missing */
#define IQV264DREF_ERR_NULL_STREAM 0xF0202005u /* null pStream */
#define IQV264DREF_ERR_STREAM_SIZE 0xF0202006u /* iStreamSize of 5 or less */
#define IQV264DREF_ERR_PROFILE 0xF0204001u     /* profile_idc not 66, 77 or 100 */
#define IQV264DREF_ERR_LEVEL 0xF0204002u       /* level_idc above 51 */
#define IQV264DREF_ERR_PIC_SIZE 0xF0204003u    /* picture width or height out of range */
#define IQV264DREF_ERR_REF_FRAMES 0xF0204005u  /* num_ref_frames above 16 */
#define IQV264DREF_ERR_FIELD 0xF0204006u       /* frame_mbs_only_flag 0 */
#define IQV264DREF_ERR_WEIGHTED 0xF0204007u    /* weighted prediction asked for */
#define IQV264DREF_ERR_SPS 0xF0204008u         /* another sequence parameter set limit */
#define IQV264DREF_ERR_PPS 0xF0204009u         /* a picture parameter set limit */
/* No start code, an unusable or empty NAL unit, a NAL header error, or a picture whose size
 * differs from the last sequence parameter set. */
#define IQV264DREF_ERR_NAL 0xF020400Au
/* A slice header limit, a read past the end of the unit, a reference list or marking error, or
 * no picture buffer free. */
#define IQV264DREF_ERR_SLICE 0xF020400Bu
#define IQV264DREF_ERR_NO_SPS 0xF020400Cu     /* slice before any sequence parameter set */
#define IQV264DREF_ERR_NO_PPS 0xF020400Du     /* slice before any picture parameter set */
#define IQV264DREF_ERR_LOST_SLICE 0xF020400Fu /* the slice depends on a picture never seen */

/* The state word of a live parser. */
#define IQV264DREF_STATE_CREATED 0x11335577u

/* Entries of tagIQV264DRef_OUTARGS.aiValue. */
#define IQV264DREF_OUT_NAL_TYPE 0   /* NAL unit type; -1 for a unit empty after its start code */
#define IQV264DREF_OUT_WIDTH 1      /* cropped width of the last sequence parameter set */
#define IQV264DREF_OUT_HEIGHT 2     /* cropped height of the last sequence parameter set */
#define IQV264DREF_OUT_FRAME_NUM 3  /* frame_num of the slice */
#define IQV264DREF_OUT_QP 4         /* slice QP, 0 to 51 */
#define IQV264DREF_OUT_POC 5        /* picture order count of the slice's picture */
#define IQV264DREF_OUT_REF_POC 6    /* 16 entries: POC of each list 0 entry, 0 after the last */
#define IQV264DREF_OUT_REF_COUNT 22 /* number of entries in reference list 0 */
#define IQV264DREF_OUT_IDR 23       /* 3 for an IDR slice and for parameter sets, else 0 */
#define IQV264DREF_OUT_REF_POCS 16
#define IQV264DREF_OUT_ENTRIES 24

typedef void *(*IQV264DREF_MALLOC_FXN)(uint64_t ullUserData, uint32_t uiSize);
typedef void (*IQV264DREF_FREE_FXN)(uint64_t ullUserData, void *pMem);
typedef void (*IQV264DREF_LOG_FXN)(uint64_t ullUserData, int32_t iLevel, const char *pszFormat,
                                   ...);

typedef struct tagIQV264DRef_INIT_PARAM {
  uint64_t ullUserData;
  IQV264DREF_MALLOC_FXN MallocFxn;
  IQV264DREF_FREE_FXN FreeFxn;
  IQV264DREF_LOG_FXN LogFxn; /* may be null: nothing is logged */
} tagIQV264DRef_INIT_PARAM;

typedef struct tagIQV264DRef_INARGS {
  uint8_t *pStream;    /* the unit's bytes; emulation prevention is removed in place */
  int32_t iStreamSize; /* number of bytes */
  int32_t bSingleNal;  /* 1: the bytes are one NAL unit that begins with a start code;
                          otherwise the unit lies between the first two start codes */
} tagIQV264DRef_INARGS;

typedef struct tagIQV264DRef_OUTARGS {
  int32_t aiValue[IQV264DREF_OUT_ENTRIES];
} tagIQV264DRef_OUTARGS;

typedef void *IQV264DREF_HANDLE;

/* IQV264DRef_Create: creates a parser and stores its handle in *phDecoder.
 * Returns IQV264DREF_ERR_NULL_HANDLE (null phDecoder), IQV264DREF_ERR_NULL_ARGS (null record),
 * IQV264DREF_ERR_MALLOC_FXN, IQV264DREF_ERR_FREE_FXN, or IQV264DREF_ERR_MALLOC (nothing is kept).
 * The record is only read during the call; the caller ends the parser with IQV264DRef_Delete. */
uint32_t IQV264DRef_Create(IQV264DREF_HANDLE *phDecoder, const tagIQV264DRef_INIT_PARAM *pstInit);

/* IQV264DRef_Decode: parses one NAL unit (see tagIQV264DRef_INARGS) and fills *pstOutArgs.
 * Parameter sets replace the record with the stored one (width, height, entry 23 = 3); a slice
 * writes its NAL type, frame_num, QP, POC and IDR entry, and its list 0 when it was processed.
 * Returns 0, IQV264DREF_ERR_NULL_HANDLE, IQV264DREF_ERR_STATE, IQV264DREF_ERR_NULL_ARGS,
 * IQV264DREF_ERR_NULL_STREAM, IQV264DREF_ERR_STREAM_SIZE, a parameter set code, IQV264DREF_ERR_NAL,
 * IQV264DREF_ERR_SLICE, IQV264DREF_ERR_NO_SPS, IQV264DREF_ERR_NO_PPS, IQV264DREF_ERR_MALLOC (the
 * picture buffer could not be built; the next slice tries again) or IQV264DREF_ERR_LOST_SLICE
 * (reported for every slice until an IDR slice, a long-term recovery slice, or a slice that
 * follows the last reference frame_num again). The parser never reads outside the given bytes;
 * it changes them (emulation prevention) and keeps no pointer to them after the call. */
uint32_t IQV264DRef_Decode(IQV264DREF_HANDLE hDecoder, const tagIQV264DRef_INARGS *pstInArgs,
                           tagIQV264DRef_OUTARGS *pstOutArgs);

/* IQV264DRef_Delete: releases the parser and all its memory through FreeFxn.
 * Returns IQV264DREF_ERR_NULL_HANDLE or IQV264DREF_ERR_STATE. The handle is invalid afterwards. */
uint32_t IQV264DRef_Delete(IQV264DREF_HANDLE hDecoder);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_CODEC_H264_PARSER_IQV264DREF_API_H */
