/*
 * RESIZE: the image resizer.
 *
 * Scales an I420 frame (or a luma plane alone) from one size to another, optionally keeping the
 * source's aspect ratio by drawing black borders (aspect mode 1, fit) or by cropping the source
 * (aspect mode 2, crop); any other mode stretches. The instance lives entirely in a block that
 * the caller allocates (its size from RESIZE_QuerryMem); there is no delete function: the caller
 * frees or reuses the block. Every frame is scaled by libyuv's box filter whatever the type; the
 * type decides the tap counts reported by RESIZE_GetTapCount, creation limits and the block size.
 *
 * Sizes: W, w are the source and destination widths rounded up to 16, H, h the heights rounded
 * up to even. Limits: type 0 to 6; W 32 to 7680, H 16 to 7680, w 32 to 3840, h 16 to 2176;
 * strides at least the width; type 6 needs w >= 2W and h >= 2H.
 *
 * One thread per instance at a time (it writes its staging planes). Instances are independent.
 */
#ifndef LUMORA_CODEC_RESIZE_RESIZE_API_H
#define LUMORA_CODEC_RESIZE_RESIZE_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
#define RESIZE_OK 0u
#define RESIZE_ERR_KERNEL 257u      /* unknown kernel while building a filter table */
#define RESIZE_ERR_NULL_ARG 258u    /* null size pointer, memory block or output pointer */
#define RESIZE_ERR_PARAM 259u       /* type above 6, or sizes outside the limits */
#define RESIZE_ERR_NULL_HANDLE 512u /* null handle or null handle pointer */
#define RESIZE_ERR_NOT_CREATED 514u /* the handle is not a created instance */
#define RESIZE_ERR_FILTER 516u      /* a filter table could not be built (vertical taps > 416) */
#define RESIZE_ERR_BLOCK_SIZE 1024u /* memory block smaller than required */
#define RESIZE_ERR_NULL_PLANE 1026u /* a null plane address, or a staging buffer missing */
#define RESIZE_ERR_ALIGNMENT 1030u  /* luma plane not 16-aligned or chroma plane not 8-aligned */

/* Aspect modes. */
#define RESIZE_ASPECT_STRETCH 0u
#define RESIZE_ASPECT_FIT 1u
#define RESIZE_ASPECT_CROP 2u

/* Three plane addresses of an I420 frame; chroma planes have half the luma stride. */
typedef struct tagRESIZE_PLANES {
  uint8_t *pucY;
  uint8_t *pucU;
  uint8_t *pucV;
} tagRESIZE_PLANES;

typedef void (*RESIZE_LOG_FXN)(int iLevel, const char *pszText);

typedef void *RESIZE_HANDLE;

/* RESIZE_QuerryMem: stores in *puiSize the bytes that an instance of this geometry needs.
 * Returns RESIZE_ERR_NULL_ARG (null puiSize) or RESIZE_ERR_PARAM (limits). */
uint32_t RESIZE_QuerryMem(uint32_t uiType, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                          uint32_t uiSrcStride, uint32_t uiDstWidth, uint32_t uiDstHeight,
                          uint32_t uiDstStride, uint32_t *puiSize, uint32_t uiAspectMode);

/* RESIZE_Create: builds an instance in pBlock (uiBlockSize bytes) and stores its address through
 * phHandle. Returns RESIZE_ERR_NULL_HANDLE (null phHandle), RESIZE_ERR_NULL_ARG (null block),
 * RESIZE_ERR_PARAM (limits, or a fit geometry whose picture would not fit the destination rows),
 * RESIZE_ERR_BLOCK_SIZE, or RESIZE_ERR_FILTER. Nothing is written to the block, and *phHandle is
 * left alone, on failure. The block stays the caller's; the instance lives until the caller
 * frees or reuses it. The log function is kept but never called. uiReserved is not used. Calls
 * must be serialised by the callers. */
uint32_t RESIZE_Create(RESIZE_HANDLE *phHandle, uint32_t uiReserved, uint32_t uiType,
                       uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                       uint32_t uiDstWidth, uint32_t uiDstHeight, uint32_t uiDstStride,
                       void *pBlock, uint32_t uiBlockSize, RESIZE_LOG_FXN LogFxn,
                       uint32_t uiAspectMode);

/* RESIZE_Zoom: scales one I420 frame with the geometry given at creation. Fit mode paints the
 * whole destination black (Y 16, U and V 128) first. Source columns between the width and W are
 * overwritten with each row's last sample when the source is used in place. The records
 * themselves are never changed. Returns RESIZE_ERR_NULL_HANDLE, RESIZE_ERR_NOT_CREATED,
 * RESIZE_ERR_NULL_PLANE or RESIZE_ERR_ALIGNMENT, checked before anything is written. */
uint32_t RESIZE_Zoom(RESIZE_HANDLE hHandle, const tagRESIZE_PLANES *pstSrc,
                     const tagRESIZE_PLANES *pstDst, uint32_t uiAspectMode);

/* RESIZE_Zoom_Gray: as RESIZE_Zoom for the Y plane alone (the U and V addresses are not used). */
uint32_t RESIZE_Zoom_Gray(RESIZE_HANDLE hHandle, const tagRESIZE_PLANES *pstSrc,
                          const tagRESIZE_PLANES *pstDst, uint32_t uiAspectMode);

/* RESIZE_GetTapCount: copies the tap counts of the four filter tables. Returns
 * RESIZE_ERR_NULL_HANDLE, RESIZE_ERR_NOT_CREATED or RESIZE_ERR_NULL_ARG (a null output). */
uint32_t RESIZE_GetTapCount(RESIZE_HANDLE hHandle, uint32_t *puiLumaHorz, uint32_t *puiChromaHorz,
                            uint32_t *puiLumaVert, uint32_t *puiChromaVert);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_CODEC_RESIZE_RESIZE_API_H */
