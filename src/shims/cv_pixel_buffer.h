/*
 * Pixel buffers: a small stand-in for the platform's reference-counted image buffer.
 *
 * A pixel buffer holds one picture in one of four layouts:
 *   'BGRA'  one plane, 4 bytes a pixel (B, G, R, A)
 *   '420v'  two planes, Y then interleaved CbCr at half size (video range)
 *   '420f'  as '420v' with full-range samples
 *   'y420'  three planes, Y, Cb and Cr, the chroma planes at half size (I420)
 * Odd widths and heights round the chroma planes up. Every buffer is handed between the
 * layers as its 8-byte reference; CVPixelBufferRetain/CVBufferRelease count the owners and
 * the last release frees it. Retain and release may be called from any thread.
 *
 * The base addresses are valid while the caller holds a reference; the lock calls exist so that
 * code written for the platform's buffers keeps its shape (they count, and refuse an unlock
 * without a lock).
 */
#ifndef LUMORA_SHIMS_CV_PIXEL_BUFFER_H
#define LUMORA_SHIMS_CV_PIXEL_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CVPixelBufferS *CVPixelBufferRef;
typedef uint32_t OSType;
typedef int32_t CVReturn;

#define LUMORA_FOURCC(a, b, c, d) \
  ((OSType)(((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d)))

enum {
  kCVPixelFormatType_32BGRA = LUMORA_FOURCC('B', 'G', 'R', 'A'),
  kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = LUMORA_FOURCC('4', '2', '0', 'v'),
  kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = LUMORA_FOURCC('4', '2', '0', 'f'),
  kCVPixelFormatType_420YpCbCr8Planar = LUMORA_FOURCC('y', '4', '2', '0'),
};

enum {
  kCVReturnSuccess = 0,
  kCVReturnInvalidArgument = -6661,
  kCVReturnAllocationFailed = -6662,
  kCVReturnInvalidPixelFormat = -6680,
  kCVReturnInvalidSize = -6681,
  kCVReturnUnlockFailed = -6683,
};

/* Lock flag: the caller only reads the planes. */
enum { kCVPixelBufferLock_ReadOnly = 1 };

/* The largest side a buffer may have. */
#define LUMORA_PIXEL_BUFFER_MAX_SIDE 8192u

/*
 * CVPixelBufferCreate: allocates a zeroed buffer of the given size and layout with a reference
 * count of one, owned by the caller. Rows are padded to a multiple of 16 bytes.
 * Returns kCVReturnSuccess, kCVReturnInvalidArgument (null output), kCVReturnInvalidSize (a side of
 * 0 or above LUMORA_PIXEL_BUFFER_MAX_SIDE), kCVReturnInvalidPixelFormat (not one of the four
 * layouts) or kCVReturnAllocationFailed. *pOut is written only on success.
 */
CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType format, CVPixelBufferRef *pOut);

/* CVPixelBufferRetain: adds an owner; returns the buffer (null stays null). */
CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer);
/* CVBufferRelease / CVPixelBufferRelease: drops an owner; the last frees the buffer; null is ignored. */
void CVBufferRelease(CVPixelBufferRef buffer);
void CVPixelBufferRelease(CVPixelBufferRef buffer);
/* CVPixelBufferGetRetainCount: the number of owners (0 for null); for tests and diagnostics. */
uint32_t CVPixelBufferGetRetainCount(CVPixelBufferRef buffer);

/*
 * CVPixelBufferLockBaseAddress / CVPixelBufferUnlockBaseAddress: pair around plane access.
 * Return kCVReturnSuccess, kCVReturnInvalidArgument for null, kCVReturnUnlockFailed for an unlock
 * without a lock.
 */
CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, uint64_t lockFlags);
CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, uint64_t unlockFlags);

/* Read-only properties; each returns 0 (or null) for a null buffer or a plane index out of range. */
size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer);
size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer);
OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer);
int CVPixelBufferIsPlanar(CVPixelBufferRef buffer);
size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer); /* 0 for 'BGRA', as the platform does */
size_t CVPixelBufferGetDataSize(CVPixelBufferRef buffer);   /* bytes of all planes together */
void *CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer); /* the first plane */
size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer);
void *CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t plane);
size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t plane);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_CV_PIXEL_BUFFER_H */
