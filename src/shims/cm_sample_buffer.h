/*
 * Sample buffers: a small stand-in for the platform's media sample containers.
 *
 * A sample buffer carries either one picture (an image buffer, i.e. a retained pixel buffer of
 * "shims/cv_pixel_buffer.h") or a run of audio bytes (a block buffer) with the audio stream
 * description of its format. Beside that it has a presentation time, buffer-level attachments
 * (integer values under text keys; the broadcast orientation is one of them) and the attachment
 * dictionary of its first sample (boolean values under text keys).
 *
 * Sample buffers, block buffers and format descriptions are reference counted; each Create call
 * hands one reference to the caller, Retain adds one and Release drops one (null is ignored).
 * Reference counts may be changed from any thread; the attachments are guarded by a lock of
 * their own, so they too may be read and written from any thread.
 */
#ifndef LUMORA_SHIMS_CM_SAMPLE_BUFFER_H
#define LUMORA_SHIMS_CM_SAMPLE_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include "shims/cv_pixel_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OSStatus;
typedef struct CMSampleBufferS *CMSampleBufferRef;
typedef struct CMBlockBufferS *CMBlockBufferRef;
typedef struct CMFormatDescriptionS *CMFormatDescriptionRef;
typedef CMFormatDescriptionRef CMVideoFormatDescriptionRef;
typedef CMFormatDescriptionRef CMAudioFormatDescriptionRef;

enum {
  kCMSampleBufferNoErr = 0,
  kCMSampleBufferError_RequiredParameterMissing = -12731,
  kCMSampleBufferError_AllocationFailed = -12730,
  kCMSampleBufferError_ArrayTooSmall = -12737,
  kCMSampleBufferError_BufferHasNoSampleSizes = -12735,
  kCMSampleBufferError_InvalidMediaFormat = -12743,
  kCMBlockBufferBadOffsetParameterErr = -12704,
  kCMBlockBufferBadLengthParameterErr = -12705,
  kCMFormatDescriptionError_InvalidParameter = -12710,
};

/* A rational time: value / timescale seconds; valid only with kCMTimeFlags_Valid. */
typedef struct {
  int64_t value;
  int32_t timescale;
  uint32_t flags;
  int64_t epoch;
} CMTime;
enum { kCMTimeFlags_Valid = 1u };

/* CMTimeMakeWithSeconds: the time closest to dSeconds at the given time scale (valid). */
CMTime CMTimeMakeWithSeconds(double dSeconds, int32_t iPreferredTimescale);
/* CMTimeInvalid: a time without kCMTimeFlags_Valid. */
CMTime CMTimeInvalid(void);

typedef struct {
  CMTime duration;
  CMTime presentationTimeStamp;
  CMTime decodeTimeStamp;
} CMSampleTimingInfo;

/* The audio format of a sample buffer (the fields the system reads). */
typedef struct {
  double mSampleRate;
  uint32_t mFormatID;
  uint32_t mFormatFlags;
  uint32_t mBytesPerPacket;
  uint32_t mFramesPerPacket;
  uint32_t mBytesPerFrame;
  uint32_t mChannelsPerFrame;
  uint32_t mBitsPerChannel;
  uint32_t mReserved;
} AudioStreamBasicDescription;

enum {
  kAudioFormatLinearPCM = LUMORA_FOURCC('l', 'p', 'c', 'm'),
  kAudioFormatFlagIsFloat = 1u,
  kAudioFormatFlagIsBigEndian = 2u,
  kAudioFormatFlagIsSignedInteger = 4u,
  kAudioFormatFlagIsPacked = 8u,
};

typedef struct {
  uint32_t mNumberChannels;
  uint32_t mDataByteSize;
  void *mData;
} AudioBuffer;

/* A list of audio buffers; mBuffers holds mNumberBuffers entries (one in this stand-in). */
typedef struct {
  uint32_t mNumberBuffers;
  AudioBuffer mBuffers[1];
} AudioBufferList;

/* Flag of CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer. */
enum { kCMSampleBufferFlag_AudioBufferList_Assure16ByteAlignment = 1u };

/* Buffer-level attachment key of broadcast video samples: the picture's orientation as an
 * image-orientation number (1 up, 3 down, 6 rotated right, 8 rotated left, ...). */
extern const char *const RPVideoSampleOrientationKey;
/* Sample attachment key: the sample is to be shown at once. */
extern const char *const kCMSampleAttachmentKey_DisplayImmediately;

/* ---- block buffers ------------------------------------------------------------------------ */

/* CMBlockBufferCreateWithMemoryCopy: a block buffer holding a copy of uiLength bytes of pData
 * (uiLength may be 0; pData may then be null). Returns kCMSampleBufferNoErr,
 * kCMSampleBufferError_RequiredParameterMissing (null output, or null data with a length) or
 * kCMSampleBufferError_AllocationFailed. *pOut (one reference) is written only on success. */
OSStatus CMBlockBufferCreateWithMemoryCopy(const void *pData, size_t uiLength,
                                           CMBlockBufferRef *pOut);
CMBlockBufferRef CMBlockBufferRetain(CMBlockBufferRef block);
void CMBlockBufferRelease(CMBlockBufferRef block);
/* CMBlockBufferGetDataLength: bytes held; 0 for null. */
size_t CMBlockBufferGetDataLength(CMBlockBufferRef block);
/* CMBlockBufferCopyDataBytes: copies uiLength bytes from uiOffset to pDest. Returns 0,
 * kCMSampleBufferError_RequiredParameterMissing (null block or destination),
 * kCMBlockBufferBadOffsetParameterErr / kCMBlockBufferBadLengthParameterErr (range outside the
 * data; nothing is copied). */
OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef block, size_t uiOffset, size_t uiLength,
                                    void *pDest);
/* CMBlockBufferGetDataPointer: borrows the block's own bytes (valid while it lives). */
OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef block, uint8_t **ppData, size_t *puiLength);

/* ---- format descriptions ------------------------------------------------------------------ */

/* CMVideoFormatDescriptionCreateForImageBuffer: describes the pixel buffer's size and format.
 * pAllocator is ignored (pass null). Returns 0, kCMFormatDescriptionError_InvalidParameter (null
 * buffer or output) or kCMSampleBufferError_AllocationFailed. */
OSStatus CMVideoFormatDescriptionCreateForImageBuffer(void *pAllocator, CVPixelBufferRef image,
                                                      CMVideoFormatDescriptionRef *pOut);
/* CMAudioFormatDescriptionCreate: an audio format description holding a copy of *pAsbd. */
OSStatus CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription *pAsbd,
                                        CMAudioFormatDescriptionRef *pOut);
/* CMAudioFormatDescriptionGetStreamBasicDescription: the description's audio format, or null
 * for null or a video description. Borrowed; valid while the description lives. */
const AudioStreamBasicDescription *CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc);
/* Width and height of a video description (0 for others). */
int32_t CMVideoFormatDescriptionGetWidth(CMVideoFormatDescriptionRef desc);
int32_t CMVideoFormatDescriptionGetHeight(CMVideoFormatDescriptionRef desc);
CMFormatDescriptionRef CMFormatDescriptionRetain(CMFormatDescriptionRef desc);
void CMFormatDescriptionRelease(CMFormatDescriptionRef desc);
uint32_t CMFormatDescriptionGetRetainCount(CMFormatDescriptionRef desc);

/* ---- sample buffers ----------------------------------------------------------------------- */

/* CMSampleBufferCreateReadyWithImageBuffer: a video sample buffer that retains the pixel buffer
 * and the description (which must describe that buffer's size and format). Returns 0,
 * kCMSampleBufferError_RequiredParameterMissing (a null argument),
 * kCMSampleBufferError_InvalidMediaFormat (the description does not match) or
 * kCMSampleBufferError_AllocationFailed. *pOut is written only on success. */
OSStatus CMSampleBufferCreateReadyWithImageBuffer(void *pAllocator, CVPixelBufferRef image,
                                                  CMVideoFormatDescriptionRef desc,
                                                  const CMSampleTimingInfo *pTiming,
                                                  CMSampleBufferRef *pOut);
/* CMAudioSampleBufferCreateReady: an audio sample buffer over the block buffer (retained) in the
 * audio format of desc (retained; may be null for a buffer without a format), holding
 * uiNumSamples samples whose total size is the block's length. */
OSStatus CMAudioSampleBufferCreateReady(CMBlockBufferRef data, CMAudioFormatDescriptionRef desc,
                                        size_t uiNumSamples, CMTime presentationTime,
                                        CMSampleBufferRef *pOut);
CMSampleBufferRef CMSampleBufferRetain(CMSampleBufferRef sample);
void CMSampleBufferRelease(CMSampleBufferRef sample);
uint32_t CMSampleBufferGetRetainCount(CMSampleBufferRef sample);

/* Borrowed parts (valid while the sample buffer lives); null when absent. */
CVPixelBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sample);
CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sample);
CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sample);
/* CMSampleBufferGetTotalSampleSize: bytes of audio data (0 for video or null). */
size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef sample);
size_t CMSampleBufferGetNumSamples(CMSampleBufferRef sample);
CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sample);
CMTime CMSampleBufferGetDuration(CMSampleBufferRef sample);
CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sample);

/*
 * CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer: the audio data as an audio buffer
 * list, in two calls as on the platform. With pList null, only *puiSizeNeeded is written. With a
 * list of at least that size, the list's one buffer points at the sample buffer's OWN bytes (no
 * copy) and *pBlockOut receives a retained block buffer that keeps them alive (release it).
 * Returns 0, kCMSampleBufferError_RequiredParameterMissing (null sample, a video sample, or a
 * list without a block output), kCMSampleBufferError_ArrayTooSmall (list size too small).
 */
OSStatus CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
    CMSampleBufferRef sample, size_t *puiSizeNeeded, AudioBufferList *pList, size_t uiListSize,
    uint32_t uiFlags, CMBlockBufferRef *pBlockOut);

/* ---- attachments -------------------------------------------------------------------------- */

/* CMSetAttachmentNumber: sets a buffer-level integer attachment (replacing an earlier value).
 * Returns 0, kCMSampleBufferError_RequiredParameterMissing for a null buffer or key. */
OSStatus CMSetAttachmentNumber(CMSampleBufferRef sample, const char *pszKey, int64_t llValue);
/* CMGetAttachmentNumber: 1 and *pllValue when the attachment exists, else 0. */
int CMGetAttachmentNumber(CMSampleBufferRef sample, const char *pszKey, int64_t *pllValue);
/* CMSampleBufferSetFirstSampleAttachment: sets a boolean in the first sample's attachment
 * dictionary, creating the dictionary when it is missing. 0, or the missing-parameter error. */
OSStatus CMSampleBufferSetFirstSampleAttachment(CMSampleBufferRef sample, const char *pszKey,
                                                int bValue);
/* CMSampleBufferGetFirstSampleAttachment: 1 and *pbValue when set, else 0. */
int CMSampleBufferGetFirstSampleAttachment(CMSampleBufferRef sample, const char *pszKey,
                                           int *pbValue);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_CM_SAMPLE_BUFFER_H */
