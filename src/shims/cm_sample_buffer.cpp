#include "shims/cm_sample_buffer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

const char *const RPVideoSampleOrientationKey = "RPVideoSampleOrientationKey";
const char *const kCMSampleAttachmentKey_DisplayImmediately = "DisplayImmediately";

struct CMBlockBufferS {
  std::atomic<uint32_t> refs{1};
  std::vector<uint8_t> bytes;
};

struct CMFormatDescriptionS {
  std::atomic<uint32_t> refs{1};
  bool bVideo = false;
  OSType format = 0;
  int32_t width = 0;
  int32_t height = 0;
  AudioStreamBasicDescription asbd{};
};

struct CMSampleBufferS {
  std::atomic<uint32_t> refs{1};
  CVPixelBufferRef image = nullptr;
  CMBlockBufferRef data = nullptr;
  CMFormatDescriptionRef desc = nullptr;
  size_t numSamples = 0;
  CMSampleTimingInfo timing{};
  std::mutex attachMutex;  // guards the two maps below
  std::map<std::string, int64_t> attachments;
  std::map<std::string, bool> sampleAttachments;
};

namespace {

template <class T>
T *Retain(T *p) {
  if (p != nullptr) p->refs.fetch_add(1, std::memory_order_relaxed);
  return p;
}

// Drops one reference; true when it was the last one.
template <class T>
bool DropRef(T *p) {
  return p != nullptr && p->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

}  // namespace

extern "C" {

CMTime CMTimeMakeWithSeconds(double dSeconds, int32_t iPreferredTimescale) {
  CMTime t{};
  if (iPreferredTimescale <= 0 || !std::isfinite(dSeconds)) return CMTimeInvalid();
  t.value = static_cast<int64_t>(std::llround(dSeconds * iPreferredTimescale));
  t.timescale = iPreferredTimescale;
  t.flags = kCMTimeFlags_Valid;
  return t;
}

CMTime CMTimeInvalid(void) {
  return CMTime{0, 0, 0, 0};
}

OSStatus CMBlockBufferCreateWithMemoryCopy(const void *pData, size_t uiLength,
                                           CMBlockBufferRef *pOut) {
  if (pOut == nullptr || (pData == nullptr && uiLength != 0))
    return kCMSampleBufferError_RequiredParameterMissing;
  CMBlockBufferS *pBlock = new (std::nothrow) CMBlockBufferS;
  if (pBlock == nullptr) return kCMSampleBufferError_AllocationFailed;
  try {
    pBlock->bytes.assign(static_cast<const uint8_t *>(pData),
                         static_cast<const uint8_t *>(pData) + uiLength);
  } catch (...) {
    delete pBlock;
    return kCMSampleBufferError_AllocationFailed;
  }
  *pOut = pBlock;
  return kCMSampleBufferNoErr;
}

CMBlockBufferRef CMBlockBufferRetain(CMBlockBufferRef block) {
  return Retain(block);
}

void CMBlockBufferRelease(CMBlockBufferRef block) {
  if (DropRef(block)) delete block;
}

size_t CMBlockBufferGetDataLength(CMBlockBufferRef block) {
  return block != nullptr ? block->bytes.size() : 0;
}

OSStatus CMBlockBufferCopyDataBytes(CMBlockBufferRef block, size_t uiOffset, size_t uiLength,
                                    void *pDest) {
  if (block == nullptr || pDest == nullptr) return kCMSampleBufferError_RequiredParameterMissing;
  if (uiOffset > block->bytes.size()) return kCMBlockBufferBadOffsetParameterErr;
  if (uiLength > block->bytes.size() - uiOffset) return kCMBlockBufferBadLengthParameterErr;
  if (uiLength != 0) std::memcpy(pDest, block->bytes.data() + uiOffset, uiLength);
  return kCMSampleBufferNoErr;
}

OSStatus CMBlockBufferGetDataPointer(CMBlockBufferRef block, uint8_t **ppData, size_t *puiLength) {
  if (block == nullptr || ppData == nullptr || puiLength == nullptr)
    return kCMSampleBufferError_RequiredParameterMissing;
  *ppData = block->bytes.data();
  *puiLength = block->bytes.size();
  return kCMSampleBufferNoErr;
}

OSStatus CMVideoFormatDescriptionCreateForImageBuffer(void *pAllocator, CVPixelBufferRef image,
                                                      CMVideoFormatDescriptionRef *pOut) {
  (void)pAllocator;
  if (image == nullptr || pOut == nullptr) return kCMFormatDescriptionError_InvalidParameter;
  CMFormatDescriptionS *pDesc = new (std::nothrow) CMFormatDescriptionS;
  if (pDesc == nullptr) return kCMSampleBufferError_AllocationFailed;
  pDesc->bVideo = true;
  pDesc->format = CVPixelBufferGetPixelFormatType(image);
  pDesc->width = static_cast<int32_t>(CVPixelBufferGetWidth(image));
  pDesc->height = static_cast<int32_t>(CVPixelBufferGetHeight(image));
  *pOut = pDesc;
  return kCMSampleBufferNoErr;
}

OSStatus CMAudioFormatDescriptionCreate(const AudioStreamBasicDescription *pAsbd,
                                        CMAudioFormatDescriptionRef *pOut) {
  if (pAsbd == nullptr || pOut == nullptr) return kCMFormatDescriptionError_InvalidParameter;
  CMFormatDescriptionS *pDesc = new (std::nothrow) CMFormatDescriptionS;
  if (pDesc == nullptr) return kCMSampleBufferError_AllocationFailed;
  pDesc->asbd = *pAsbd;
  *pOut = pDesc;
  return kCMSampleBufferNoErr;
}

const AudioStreamBasicDescription *CMAudioFormatDescriptionGetStreamBasicDescription(
    CMAudioFormatDescriptionRef desc) {
  if (desc == nullptr || desc->bVideo) return nullptr;
  return &desc->asbd;
}

int32_t CMVideoFormatDescriptionGetWidth(CMVideoFormatDescriptionRef desc) {
  return desc != nullptr && desc->bVideo ? desc->width : 0;
}

int32_t CMVideoFormatDescriptionGetHeight(CMVideoFormatDescriptionRef desc) {
  return desc != nullptr && desc->bVideo ? desc->height : 0;
}

CMFormatDescriptionRef CMFormatDescriptionRetain(CMFormatDescriptionRef desc) {
  return Retain(desc);
}

void CMFormatDescriptionRelease(CMFormatDescriptionRef desc) {
  if (DropRef(desc)) delete desc;
}

uint32_t CMFormatDescriptionGetRetainCount(CMFormatDescriptionRef desc) {
  return desc != nullptr ? desc->refs.load() : 0;
}

OSStatus CMSampleBufferCreateReadyWithImageBuffer(void *pAllocator, CVPixelBufferRef image,
                                                  CMVideoFormatDescriptionRef desc,
                                                  const CMSampleTimingInfo *pTiming,
                                                  CMSampleBufferRef *pOut) {
  (void)pAllocator;
  if (image == nullptr || desc == nullptr || pTiming == nullptr || pOut == nullptr)
    return kCMSampleBufferError_RequiredParameterMissing;
  if (!desc->bVideo || desc->format != CVPixelBufferGetPixelFormatType(image) ||
      desc->width != static_cast<int32_t>(CVPixelBufferGetWidth(image)) ||
      desc->height != static_cast<int32_t>(CVPixelBufferGetHeight(image)))
    return kCMSampleBufferError_InvalidMediaFormat;
  CMSampleBufferS *pSample = new (std::nothrow) CMSampleBufferS;
  if (pSample == nullptr) return kCMSampleBufferError_AllocationFailed;
  pSample->image = CVPixelBufferRetain(image);
  pSample->desc = CMFormatDescriptionRetain(desc);
  pSample->numSamples = 1;
  pSample->timing = *pTiming;
  *pOut = pSample;
  return kCMSampleBufferNoErr;
}

OSStatus CMAudioSampleBufferCreateReady(CMBlockBufferRef data, CMAudioFormatDescriptionRef desc,
                                        size_t uiNumSamples, CMTime presentationTime,
                                        CMSampleBufferRef *pOut) {
  if (data == nullptr || pOut == nullptr) return kCMSampleBufferError_RequiredParameterMissing;
  if (desc != nullptr && desc->bVideo) return kCMSampleBufferError_InvalidMediaFormat;
  CMSampleBufferS *pSample = new (std::nothrow) CMSampleBufferS;
  if (pSample == nullptr) return kCMSampleBufferError_AllocationFailed;
  pSample->data = CMBlockBufferRetain(data);
  pSample->desc = CMFormatDescriptionRetain(desc);
  pSample->numSamples = uiNumSamples;
  pSample->timing.duration = CMTimeInvalid();
  pSample->timing.presentationTimeStamp = presentationTime;
  pSample->timing.decodeTimeStamp = CMTimeInvalid();
  *pOut = pSample;
  return kCMSampleBufferNoErr;
}

CMSampleBufferRef CMSampleBufferRetain(CMSampleBufferRef sample) {
  return Retain(sample);
}

void CMSampleBufferRelease(CMSampleBufferRef sample) {
  if (!DropRef(sample)) return;
  CVBufferRelease(sample->image);
  CMBlockBufferRelease(sample->data);
  CMFormatDescriptionRelease(sample->desc);
  delete sample;
}

uint32_t CMSampleBufferGetRetainCount(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->refs.load() : 0;
}

CVPixelBufferRef CMSampleBufferGetImageBuffer(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->image : nullptr;
}

CMBlockBufferRef CMSampleBufferGetDataBuffer(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->data : nullptr;
}

CMFormatDescriptionRef CMSampleBufferGetFormatDescription(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->desc : nullptr;
}

size_t CMSampleBufferGetTotalSampleSize(CMSampleBufferRef sample) {
  return sample != nullptr ? CMBlockBufferGetDataLength(sample->data) : 0;
}

size_t CMSampleBufferGetNumSamples(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->numSamples : 0;
}

CMTime CMSampleBufferGetPresentationTimeStamp(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->timing.presentationTimeStamp : CMTimeInvalid();
}

CMTime CMSampleBufferGetDuration(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->timing.duration : CMTimeInvalid();
}

CMTime CMSampleBufferGetDecodeTimeStamp(CMSampleBufferRef sample) {
  return sample != nullptr ? sample->timing.decodeTimeStamp : CMTimeInvalid();
}

OSStatus CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer(
    CMSampleBufferRef sample, size_t *puiSizeNeeded, AudioBufferList *pList, size_t uiListSize,
    uint32_t uiFlags, CMBlockBufferRef *pBlockOut) {
  (void)uiFlags;  // the block's bytes are allocated by the vector, aligned well beyond 16 bytes
  if (sample == nullptr || sample->data == nullptr)
    return kCMSampleBufferError_RequiredParameterMissing;
  if (puiSizeNeeded != nullptr) *puiSizeNeeded = sizeof(AudioBufferList);
  if (pList == nullptr) return kCMSampleBufferNoErr;
  if (pBlockOut == nullptr) return kCMSampleBufferError_RequiredParameterMissing;
  if (uiListSize < sizeof(AudioBufferList)) return kCMSampleBufferError_ArrayTooSmall;
  const AudioStreamBasicDescription *pAsbd =
      CMAudioFormatDescriptionGetStreamBasicDescription(sample->desc);
  pList->mNumberBuffers = 1;
  pList->mBuffers[0].mNumberChannels = pAsbd != nullptr ? pAsbd->mChannelsPerFrame : 1;
  pList->mBuffers[0].mDataByteSize = static_cast<uint32_t>(sample->data->bytes.size());
  pList->mBuffers[0].mData = sample->data->bytes.data();
  *pBlockOut = CMBlockBufferRetain(sample->data);
  return kCMSampleBufferNoErr;
}

OSStatus CMSetAttachmentNumber(CMSampleBufferRef sample, const char *pszKey, int64_t llValue) {
  if (sample == nullptr || pszKey == nullptr) return kCMSampleBufferError_RequiredParameterMissing;
  try {
    std::lock_guard<std::mutex> lock(sample->attachMutex);
    sample->attachments[pszKey] = llValue;
  } catch (...) {
    return kCMSampleBufferError_AllocationFailed;
  }
  return kCMSampleBufferNoErr;
}

int CMGetAttachmentNumber(CMSampleBufferRef sample, const char *pszKey, int64_t *pllValue) {
  if (sample == nullptr || pszKey == nullptr || pllValue == nullptr) return 0;
  std::lock_guard<std::mutex> lock(sample->attachMutex);
  const auto it = sample->attachments.find(pszKey);
  if (it == sample->attachments.end()) return 0;
  *pllValue = it->second;
  return 1;
}

OSStatus CMSampleBufferSetFirstSampleAttachment(CMSampleBufferRef sample, const char *pszKey,
                                                int bValue) {
  if (sample == nullptr || pszKey == nullptr) return kCMSampleBufferError_RequiredParameterMissing;
  try {
    std::lock_guard<std::mutex> lock(sample->attachMutex);
    sample->sampleAttachments[pszKey] = bValue != 0;
  } catch (...) {
    return kCMSampleBufferError_AllocationFailed;
  }
  return kCMSampleBufferNoErr;
}

int CMSampleBufferGetFirstSampleAttachment(CMSampleBufferRef sample, const char *pszKey,
                                           int *pbValue) {
  if (sample == nullptr || pszKey == nullptr || pbValue == nullptr) return 0;
  std::lock_guard<std::mutex> lock(sample->attachMutex);
  const auto it = sample->sampleAttachments.find(pszKey);
  if (it == sample->sampleAttachments.end()) return 0;
  *pbValue = it->second ? 1 : 0;
  return 1;
}

}  // extern "C"
