#include "engine/coding/video_codec_types.h"

#include <sys/time.h>

#include <cmath>
#include <cstring>

#include "engine/transport/wrappers/tick_time.h"

namespace vxe_engine {

RTPFragmentationHeader::~RTPFragmentationHeader() {
  delete[] fragmentationOffset;
  delete[] fragmentationLength;
  delete[] fragmentationTimeDiff;
  delete[] fragmentationPlType;
  fragmentationOffset = nullptr;
  fragmentationLength = nullptr;
  fragmentationTimeDiff = nullptr;
  fragmentationPlType = nullptr;
}

EncodedVideoData::~EncodedVideoData() {
  AlignFree(reinterpret_cast<const char *>(payloadData));
  payloadData = nullptr;
}

int EncodedVideoData::VerifyAndAllocate(uint32_t uiSize) {
  if (payloadData != nullptr && bufferSize >= uiSize) return 0;
  uint8_t *pucNew = uiSize > 0x7FFFFFEFu ? nullptr : static_cast<uint8_t *>(AlignMalloc(uiSize));
  if (pucNew == nullptr) {
    AlignFree(reinterpret_cast<const char *>(payloadData));
    payloadData = nullptr;
    bufferSize = 0;
    payloadSize = 0;
    return -1;
  }
  if (payloadData != nullptr && payloadSize > 0) memcpy(pucNew, payloadData, payloadSize);
  AlignFree(reinterpret_cast<const char *>(payloadData));
  payloadData = pucNew;
  bufferSize = uiSize;
  return 0;
}

VCMEncodedFrame::VCMEncodedFrame() {
  _frameType = kDeltaFrame;
}

VCMEncodedFrame::VCMEncodedFrame(const EncodedImage &stImage) {
  CopyImage(stImage);
}

VCMEncodedFrame::VCMEncodedFrame(const VCMEncodedFrame &stOther) : EncodedImage() {
  CopyImage(stOther);
  renderTimeMs = stOther.renderTimeMs;
  payloadType = stOther.payloadType;
  uiAttr0 = stOther.uiAttr0;
  codec = stOther.codec;
}

VCMEncodedFrame::~VCMEncodedFrame() {
  Free();
}

void VCMEncodedFrame::CopyImage(const EncodedImage &stImage) {
  uint8_t *pucOwn = _buffer;
  const uint32_t uiOwnSize = _size;
  const uint8_t *pucSource = stImage._buffer;
  const uint32_t uiLength = stImage._length;
  static_cast<EncodedImage &>(*this) = stImage;
  // The frame keeps a buffer of its own; the one it held is reused when large enough.
  _buffer = pucOwn;
  _size = uiOwnSize;
  if (pucSource == nullptr) {
    _length = 0;
    return;
  }
  if (pucSource == pucOwn) {
    // The image describes the frame's own bytes: they stay where they are.
    if (_length > uiOwnSize) _length = uiOwnSize;
    return;
  }
  if (VerifyAndAllocate(uiLength) != 0) {
    _length = 0;
    return;
  }
  if (uiLength > 0) memcpy(_buffer, pucSource, uiLength);
}

VCMEncodedFrame &VCMEncodedFrame::operator=(const EncodedImage &stImage) {
  if (!(*this != stImage)) return *this;
  CopyImage(stImage);
  return *this;
}

VCMEncodedFrame &VCMEncodedFrame::operator=(const VCMEncodedFrame &stOther) {
  if (this == &stOther) return *this;
  if (*this != stOther) CopyImage(stOther);
  renderTimeMs = stOther.renderTimeMs;
  payloadType = stOther.payloadType;
  uiAttr0 = stOther.uiAttr0;
  ullAttr1 = stOther.ullAttr1;
  uiAttr2 = stOther.uiAttr2;
  codec = stOther.codec;
  uiFlag = stOther.uiFlag;
  return *this;
}

bool VCMEncodedFrame::operator!=(const EncodedImage &o) const {
  return _width != o._width || _height != o._height || _timeStamp != o._timeStamp ||
         _frameType != o._frameType || _buffer != o._buffer || _length != o._length ||
         _size != o._size || _spare != o._spare || _isRequestedKey != o._isRequestedKey ||
         _rotation != o._rotation || _camera != o._camera || _flip != o._flip ||
         _sliceLost != o._sliceLost || _refNri != o._refNri;
}

int VCMEncodedFrame::VerifyAndAllocate(uint32_t uiSize) {
  if (_buffer != nullptr && _size >= uiSize) return 0;
  if (uiSize > 0x7FFFFFEFu) return kVcmNoMemory;
  uint8_t *pucNew = static_cast<uint8_t *>(Malloc(uiSize + 4));
  if (pucNew == nullptr) return kVcmNoMemory;
  if (_buffer != nullptr && _size > 0) memcpy(pucNew, _buffer, _size);
  vxe_engine::Free(_buffer);
  _buffer = pucNew;
  _size = uiSize;
  return 0;
}

void VCMEncodedFrame::Reset() {
  uint8_t *pucBuffer = _buffer;
  const uint32_t uiSize = _size;
  static_cast<EncodedImage &>(*this) = EncodedImage();
  _frameType = kDeltaFrame;
  _buffer = pucBuffer;
  _size = uiSize;
  renderTimeMs = -1;
  payloadType = 0;
  uiAttr0 = 0;
  ullAttr1 = 0;
  uiAttr2 = 0;
  codec = kVideoCodecUnknown;
  uiFlag = 0;
}

void VCMEncodedFrame::Free() {
  Reset();
  vxe_engine::Free(_buffer);
  _buffer = nullptr;
  _size = 0;
}

int VCMEncodedFrame::Store(VCMFrameStorageCallback &rStorage) const {
  EncodedVideoData stData;
  stData.payloadType = payloadType;
  stData.timeStamp = _timeStamp;
  stData.renderTimeMs = renderTimeMs;
  stData.encodedWidth = _width;
  stData.encodedHeight = _height;
  stData.uiWord0 = _spare;
  stData.uiWord1 = uiAttr0;
  if (_length > 0 && _buffer != nullptr) {
    if (stData.VerifyAndAllocate(_length) != 0) return -1;
    memcpy(stData.payloadData, _buffer, _length);
    stData.payloadSize = _length;
  }
  stData.frameType = ConvertFrameType(_frameType);
  stData.codec = codec;
  rStorage.StoreReceivedFrame(stData);
  return 0;
}

FrameType VCMEncodedFrame::ConvertFrameType(VideoFrameType eType) {
  static const FrameType kTable[] = {kVideoFrameKey, kVideoFrameNonRef, kVideoFrameKind5,
                                     kVideoFrameRef, kVideoFrameNonRef, kVideoFrameSpecial};
  const uint32_t uiIndex = static_cast<uint32_t>(eType);
  return uiIndex < sizeof(kTable) / sizeof(kTable[0]) ? kTable[uiIndex] : kVideoFrameNonRef;
}

VideoFrameType VCMEncodedFrame::ConvertFrameType(FrameType eType) {
  const uint32_t uiValue = static_cast<uint32_t>(eType);
  if (uiValue >= 3 && uiValue <= 6) return static_cast<VideoFrameType>(uiValue - 3);
  return kDeltaFrame;
}

int VideoEncoder::GetResizeResolution(uint32_t uiWidth, uint32_t uiHeight, uint8_t ucTimes,
                                      uint32_t &uiOutWidth, uint32_t &uiOutHeight) {
  if (ucTimes == 0) return kVcmParameterError;
  uiOutWidth = uiWidth / ucTimes;
  uiOutHeight = uiHeight / ucTimes;
  return 0;
}

int64_t VcmWallClockMs() {
  struct timeval stNow {};
  gettimeofday(&stNow, nullptr);
  return static_cast<int64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000;
}

VCMProcessTimer::VCMProcessTimer(uint32_t uiPeriodMs)
    : m_uiPeriod(uiPeriodMs), m_llLatestMs(VcmWallClockMs()) {}

uint32_t VCMProcessTimer::TimeUntilProcess() const {
  const int64_t llLeft = m_llLatestMs + m_uiPeriod - VcmWallClockMs();
  if (llLeft <= 0) return 0;
  return static_cast<uint32_t>(llLeft);
}

void VCMProcessTimer::Processed() {
  m_llLatestMs = VcmWallClockMs();
}

VCMExpFilter::VCMExpFilter(float fAlpha, float fMax) : m_fAlpha(fAlpha), m_fMax(fMax) {}

void VCMExpFilter::Reset(float fAlpha) {
  m_fAlpha = fAlpha;
  m_fFiltered = -1.0f;
}

float VCMExpFilter::Apply(float fExponent, float fSample) {
  if (m_fFiltered == -1.0f) {
    m_fFiltered = fSample;
    return m_fFiltered;
  }
  const float fA = fExponent == 1.0f ? m_fAlpha : std::pow(m_fAlpha, fExponent);
  m_fFiltered = fA * m_fFiltered + (1.0f - fA) * fSample;
  if (m_fMax != -1.0f && m_fFiltered > m_fMax) m_fFiltered = m_fMax;
  return m_fFiltered;
}

}  // namespace vxe_engine
