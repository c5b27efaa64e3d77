#include "shims/vt_compression_session.h"

#include <atomic>
#include <new>
#include <vector>

struct VTCompressionSessionS {
  const VTCompressionBackend *pBackend;
  void *pSession;
};

struct VTEncodedFrameS {
  std::vector<uint8_t> data;
  int bHasDepends;
  int bDependsOnOthers;
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
};

namespace {

OSStatus NoHardwareCreate(int32_t, int32_t, uint32_t, int, VTCompressionOutputCallback, void *,
                          void **) {
  return kVTCouldNotFindVideoEncoderErr;
}
OSStatus NoSessionSetProperty(void *, VTPropertyKey, const int64_t *, size_t) {
  return kVTInvalidSessionErr;
}
OSStatus NoSessionPrepare(void *) {
  return kVTInvalidSessionErr;
}
OSStatus NoSessionEncode(void *, CVPixelBufferRef, CMTime, CMTime, int, void *) {
  return kVTInvalidSessionErr;
}
OSStatus NoSessionComplete(void *, CMTime) {
  return kVTInvalidSessionErr;
}
void NoSessionVoid(void *) {}

const VTCompressionBackend kNoHardware = {NoHardwareCreate, NoSessionSetProperty, NoSessionPrepare,
                                          NoSessionEncode,  NoSessionComplete,    NoSessionVoid,
                                          NoSessionVoid};

std::atomic<const VTCompressionBackend *> g_pBackend{&kNoHardware};

}  // namespace

extern "C" {

void VTCompressionSetBackend(const VTCompressionBackend *pBackend) {
  g_pBackend = pBackend != nullptr ? pBackend : &kNoHardware;
}

OSStatus VTCompressionSessionCreate(void *, int32_t iWidth, int32_t iHeight, uint32_t uiCodecType,
                                    int bEnableHardware, void *, void *,
                                    VTCompressionOutputCallback pfnOutput, void *pOutputRefCon,
                                    VTCompressionSessionRef *pOut) {
  if (pOut == nullptr || pfnOutput == nullptr || iWidth <= 0 || iHeight <= 0)
    return kVTParameterErr;
  const VTCompressionBackend *pBackend = g_pBackend.load();
  void *pImpl = nullptr;
  const OSStatus iStatus = pBackend->Create(iWidth, iHeight, uiCodecType, bEnableHardware,
                                            pfnOutput, pOutputRefCon, &pImpl);
  if (iStatus != 0) return iStatus;
  VTCompressionSessionS *pSession = new (std::nothrow) VTCompressionSessionS{pBackend, pImpl};
  if (pSession == nullptr) {
    pBackend->Release(pImpl);
    return kVTAllocationFailedErr;
  }
  *pOut = pSession;
  return 0;
}

OSStatus VTSessionSetProperty(VTCompressionSessionRef session, VTPropertyKey eKey,
                              const int64_t *pllValues, size_t uiCount) {
  if (session == nullptr || pllValues == nullptr) return kVTParameterErr;
  const size_t uiNeed = eKey == kVTCompressionPropertyKey_DataRateLimits ? 2 : 1;
  if (uiCount != uiNeed) return kVTParameterErr;
  return session->pBackend->SetProperty(session->pSession, eKey, pllValues, uiCount);
}

OSStatus VTCompressionSessionPrepareToEncodeFrames(VTCompressionSessionRef session) {
  if (session == nullptr) return kVTParameterErr;
  return session->pBackend->Prepare(session->pSession);
}

OSStatus VTCompressionSessionEncodeFrame(VTCompressionSessionRef session, CVPixelBufferRef image,
                                         CMTime presentationTime, CMTime duration,
                                         int bForceKeyFrame, void *pSourceFrameRefCon,
                                         uint32_t *puiInfoFlagsOut) {
  if (puiInfoFlagsOut != nullptr) *puiInfoFlagsOut = 0;
  if (session == nullptr || image == nullptr) return kVTParameterErr;
  return session->pBackend->EncodeFrame(session->pSession, image, presentationTime, duration,
                                        bForceKeyFrame, pSourceFrameRefCon);
}

OSStatus VTCompressionSessionCompleteFrames(VTCompressionSessionRef session, CMTime completeUntil) {
  if (session == nullptr) return kVTParameterErr;
  return session->pBackend->CompleteFrames(session->pSession, completeUntil);
}

void VTCompressionSessionInvalidate(VTCompressionSessionRef session) {
  if (session != nullptr) session->pBackend->Invalidate(session->pSession);
}

void VTCompressionSessionRelease(VTCompressionSessionRef session) {
  if (session == nullptr) return;
  session->pBackend->Release(session->pSession);
  delete session;
}

OSStatus VTEncodedFrameCreate(const uint8_t *pucData, size_t uiLength, int bDependsOnOthers,
                              const uint8_t *pucSps, size_t uiSpsLength, const uint8_t *pucPps,
                              size_t uiPpsLength, VTEncodedFrameRef *pOut) {
  if (pOut == nullptr || (pucData == nullptr && uiLength != 0) ||
      (pucSps == nullptr && uiSpsLength != 0) || (pucPps == nullptr && uiPpsLength != 0))
    return kVTParameterErr;
  VTEncodedFrameS *pFrame = new (std::nothrow) VTEncodedFrameS();
  if (pFrame == nullptr) return kVTAllocationFailedErr;
  if (uiLength != 0) pFrame->data.assign(pucData, pucData + uiLength);
  if (uiSpsLength != 0) pFrame->sps.assign(pucSps, pucSps + uiSpsLength);
  if (uiPpsLength != 0) pFrame->pps.assign(pucPps, pucPps + uiPpsLength);
  pFrame->bHasDepends = bDependsOnOthers >= 0 ? 1 : 0;
  pFrame->bDependsOnOthers = bDependsOnOthers > 0 ? 1 : 0;
  *pOut = pFrame;
  return 0;
}

void VTEncodedFrameRelease(VTEncodedFrameRef frame) {
  delete frame;
}

OSStatus VTEncodedFrameGetDataPointer(VTEncodedFrameRef frame, const uint8_t **ppucData,
                                      size_t *puiLength) {
  if (frame == nullptr || ppucData == nullptr || puiLength == nullptr) return kVTParameterErr;
  *ppucData = frame->data.data();
  *puiLength = frame->data.size();
  return 0;
}

int VTEncodedFrameGetDependsOnOthers(VTEncodedFrameRef frame, int *pbValue) {
  if (frame == nullptr || pbValue == nullptr || frame->bHasDepends == 0) return 0;
  *pbValue = frame->bDependsOnOthers;
  return 1;
}

OSStatus VTEncodedFrameGetH264ParameterSetAtIndex(VTEncodedFrameRef frame, size_t uiIndex,
                                                  const uint8_t **ppucSet, size_t *puiSize) {
  if (frame == nullptr || ppucSet == nullptr || puiSize == nullptr || uiIndex > 1)
    return kVTParameterErr;
  const std::vector<uint8_t> &set = uiIndex == 0 ? frame->sps : frame->pps;
  if (set.empty()) return kVTParameterErr;
  *ppucSet = set.data();
  *puiSize = set.size();
  return 0;
}

}  // extern "C"
