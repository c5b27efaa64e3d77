/*
 * Hardware H.264 compression sessions: a stand-in with the shape of the platform's compression
 * session calls.
 *
 * A session is created for a picture size with an output function; every submitted pixel buffer
 * comes back once through that function, on a thread of the session's choosing, with a status,
 * info flags (kVTEncodeInfo_FrameDropped) and an encoded frame: length-prefixed (4-byte
 * big-endian) NAL units, a "depends on other frames" attachment that is absent or false for key
 * frames, and the stream's parameter sets (index 0 the SPS, 1 the PPS).
 *
 * This system has no hardware encoder: the built-in backend refuses every session with
 * kVTCouldNotFindVideoEncoderErr. Tests install a backend of their own (VTCompressionSetBackend)
 * that creates sessions and produces frames as they script. A session keeps the backend it was
 * created with.
 */
#ifndef LUMORA_SHIMS_VT_COMPRESSION_SESSION_H
#define LUMORA_SHIMS_VT_COMPRESSION_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "shims/cm_sample_buffer.h"
#include "shims/cv_pixel_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kVTInvalidSessionErr = -12903,
  kVTParameterErr = -12902,
  kVTAllocationFailedErr = -12904,
  kVTCouldNotFindVideoEncoderErr = -12908,
  kVTPropertyNotSupportedErr = -12900,
};

/* Codec type of a session: 'avc1'. */
#define kCMVideoCodecType_H264 LUMORA_FOURCC('a', 'v', 'c', '1')

/* Info flag of the output function: the session dropped the frame (no encoded frame). */
enum { kVTEncodeInfo_FrameDropped = 2u };

/* Session properties and their values. Integer properties take one value; DataRateLimits takes
 * two (bytes, seconds). Booleans are 0 or 1. */
typedef enum VTPropertyKey {
  kVTCompressionPropertyKey_MaxKeyFrameInterval = 1,
  kVTCompressionPropertyKey_AllowFrameReordering = 2,
  kVTCompressionPropertyKey_AverageBitRate = 3,
  kVTCompressionPropertyKey_ExpectedFrameRate = 4,
  kVTCompressionPropertyKey_RealTime = 5,
  kVTCompressionPropertyKey_ProfileLevel = 6,
  kVTCompressionPropertyKey_H264EntropyMode = 7,
  kVTCompressionPropertyKey_DataRateLimits = 8,
} VTPropertyKey;

enum {
  kVTProfileLevel_H264_Baseline_AutoLevel = 1,
  kVTProfileLevel_H264_Main_AutoLevel = 2,
  kVTProfileLevel_H264_High_AutoLevel = 3,
};
enum { kVTH264EntropyMode_CAVLC = 1, kVTH264EntropyMode_CABAC = 2 };

typedef struct VTCompressionSessionS *VTCompressionSessionRef;
typedef struct VTEncodedFrameS *VTEncodedFrameRef;

/* The output function: refCon as given at creation, the frame's reference value, the status,
 * the info flags and the encoded frame (borrowed for the call; null when dropped or failed). */
typedef void (*VTCompressionOutputCallback)(void *pOutputRefCon, void *pSourceFrameRefCon,
                                            OSStatus iStatus, uint32_t uiInfoFlags,
                                            VTEncodedFrameRef frame);

/* VTCompressionSessionCreate: a session for width x height of the codec type; bEnableHardware
 * stands for the encoder-choice dictionary that asks for the hardware encoder. Returns 0 and the
 * session (owned by the caller) or the backend's status; *pOut is written only on success. */
OSStatus VTCompressionSessionCreate(void *pAllocator, int32_t iWidth, int32_t iHeight,
                                    uint32_t uiCodecType, int bEnableHardware,
                                    void *pSourceAttributes, void *pDataAllocator,
                                    VTCompressionOutputCallback pfnOutput, void *pOutputRefCon,
                                    VTCompressionSessionRef *pOut);
/* VTSessionSetProperty: 0, kVTParameterErr (null session or values, wrong count), or the
 * backend's status. */
OSStatus VTSessionSetProperty(VTCompressionSessionRef session, VTPropertyKey eKey,
                              const int64_t *pllValues, size_t uiCount);
OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session);
/* VTCompressionSessionEncodeFrame: submits one picture; bForceKeyFrame stands for the frame
 * option that forces a key frame. 0 or a status; the output function reports the frame. */
OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session, CVPixelBufferRef image,
                                         CMTime presentationTime, CMTime duration,
                                         int bForceKeyFrame, void *pSourceFrameRefCon,
                                         uint32_t *puiInfoFlagsOut);
/* VTCompressionSessionCompleteFrames: waits for frames submitted up to the time (an invalid time:
 * all of them). */
OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntil);
void VTCompressionSessionInvalidate(VTCompressionSessionRef session);
/* VTCompressionSessionRelease: ends the session object; null is ignored. */
void VTCompressionSessionRelease(VTCompressionSessionRef session);

/* Encoded frames (backends create them; the output function borrows them). bDependsOnOthers:
 * 1 depends on other frames, 0 does not (a key frame), -1 carries no such attachment. */
OSStatus VTEncodedFrameCreate(const uint8_t *pucData, size_t uiLength, int bDependsOnOthers,
                              const uint8_t *pucSps, size_t uiSpsLength, const uint8_t *pucPps,
                              size_t uiPpsLength, VTEncodedFrameRef *pOut);
void VTEncodedFrameRelease(VTEncodedFrameRef frame);
/* The frame's bytes, borrowed; 0 or kVTParameterErr for null arguments. */
OSStatus VTEncodedFrameGetDataPointer(VTEncodedFrameRef frame, const uint8_t **ppucData,
                                      size_t *puiLength);
/* 1 and *pbValue when the frame carries the "depends on other frames" attachment, else 0. */
int VTEncodedFrameGetDependsOnOthers(VTEncodedFrameRef frame, int *pbValue);
/* Parameter set uiIndex (0 SPS, 1 PPS), borrowed; 0 or kVTParameterErr. */
OSStatus VTEncodedFrameGetH264ParameterSetAtIndex(VTEncodedFrameRef frame, size_t uiIndex,
                                                  const uint8_t **ppucSet, size_t *puiSize);

/* A backend behind the session calls. Every function gets the backend's own session handle. */
typedef struct VTCompressionBackend {
  OSStatus (*Create)(int32_t iWidth, int32_t iHeight, uint32_t uiCodecType, int bEnableHardware,
                     VTCompressionOutputCallback pfnOutput, void *pOutputRefCon, void **ppSession);
  OSStatus (*SetProperty)(void *pSession, VTPropertyKey eKey, const int64_t *pllValues,
                          size_t uiCount);
  OSStatus (*Prepare)(void *pSession);
  OSStatus (*EncodeFrame)(void *pSession, CVPixelBufferRef image, CMTime presentationTime,
                          CMTime duration, int bForceKeyFrame, void *pSourceFrameRefCon);
  OSStatus (*CompleteFrames)(void *pSession, CMTime completeUntil);
  void (*Invalidate)(void *pSession);
  void (*Release)(void *pSession);
} VTCompressionBackend;

/* Installs the backend for sessions created from now on; null restores the built-in one (no
 * hardware encoder). The backend must outlive every session created with it. */
void VTCompressionSetBackend(const VTCompressionBackend *pBackend);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_VT_COMPRESSION_SESSION_H */
