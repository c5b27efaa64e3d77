#include "engine/channel/core/video_frame.h"

#include <cstring>
#include <utility>

#include "platform/plax.h"
#include "platform/plax_securec.h"

namespace vxe_engine {
namespace channel {

namespace {

// The buffer rule: a block of N + 16 bytes, the picture at the first 16-byte boundary strictly
// inside it, the distance in the byte just before the picture.
constexpr uint32_t kAlignment = 16;

uint8_t *AllocateAligned(uint32_t uiSize) {
  uint8_t *pucBlock = static_cast<uint8_t *>(
      PLAX_MemTypeMallocD(uiSize + kAlignment, PLAX_MEM_TYPE_NORMAL, __LINE__, __FILE__));
  if (pucBlock == nullptr) return nullptr;
  const uintptr_t ulStart = reinterpret_cast<uintptr_t>(pucBlock);
  const uint32_t uiOffset = kAlignment - static_cast<uint32_t>(ulStart % kAlignment);  // 1..16
  uint8_t *pucAligned = pucBlock + uiOffset;
  pucAligned[-1] = static_cast<uint8_t>(uiOffset);
  return pucAligned;
}

void FreeAligned(uint8_t *pucAligned) {
  if (pucAligned == nullptr) return;
  const uint32_t uiOffset = pucAligned[-1];
  PLAX_MemTypeFreeD(pucAligned - uiOffset, PLAX_MEM_TYPE_NORMAL, __LINE__, __FILE__);
}

// Surface types other than none and borrowed own one reference to the surface.
bool OwnsSurface(uint32_t uiSurfaceType) {
  return uiSurfaceType != VideoFrame::kSurfaceNone && uiSurfaceType != VideoFrame::kSurfaceBorrowed;
}

}  // namespace

VideoFrame::~VideoFrame() {
  if (_surfaceType == kSurfaceBorrowed) return;
  ReleaseSurface(true);
  FreeBuffer();
}

void VideoFrame::FreeBuffer() {
  FreeAligned(_buffer);
  _buffer = nullptr;
  _size = 0;
  _length = 0;
}

CVPixelBufferRef VideoFrame::ReadSlot() const {
  if (_buffer == nullptr || _size < kReferenceBytes) return nullptr;
  CVPixelBufferRef pRef = nullptr;
  static_assert(sizeof(pRef) == kReferenceBytes, "the reference slot holds one pointer");
  memcpy(&pRef, _buffer, sizeof(pRef));
  return pRef;
}

void VideoFrame::WriteSlot(CVPixelBufferRef pBuffer) {
  if (_buffer == nullptr || _size < kReferenceBytes) return;
  memcpy(_buffer, &pBuffer, sizeof(pBuffer));
}

void VideoFrame::ReleaseSlot(bool bRelease) {
  if (_rawType != kVideoPixelBuffer || _buffer == nullptr) return;
  CVPixelBufferRef pRef = ReadSlot();
  if (pRef == nullptr) return;
  if (bRelease) CVBufferRelease(pRef);
  WriteSlot(nullptr);
}

void VideoFrame::ReleaseSurface(bool bRelease) {
  if (_surface != nullptr) {
    if (bRelease) _surface->Release();
    _surface = nullptr;
    _surfaceType = kSurfaceNone;
  }
  ReleaseSlot(bRelease);
}

int VideoFrame::VerifyAndAllocate(uint32_t uiMinSize) {
  if (uiMinSize <= _size) return 0;
  if (uiMinSize > kMaxBufferSize || _surfaceType != kSurfaceNone) return -1;
  uint8_t *pucNew = AllocateAligned(uiMinSize);
  if (pucNew == nullptr) return -1;
  if (_buffer != nullptr && _size > 0) (void)memcpy_s(pucNew, uiMinSize, _buffer, _size);
  FreeAligned(_buffer);
  _buffer = pucNew;
  _size = uiMinSize;
  return 0;
}

int VideoFrame::SetLength(uint32_t uiLength) {
  if (uiLength > _size) return -1;
  _length = uiLength;
  return 0;
}

int VideoFrame::CopyBuffer(const uint8_t *pucData, uint32_t uiLength) {
  if (uiLength > 0 && pucData == nullptr) return -1;
  if (VerifyAndAllocate(uiLength) != 0) return -1;
  if (uiLength > 0 && memcpy_s(_buffer, _size, pucData, uiLength) != 0) return -1;
  _length = uiLength;
  return 0;
}

void VideoFrame::SetRawType(uint32_t uiRawType) {
  if (_rawType == kVideoPixelBuffer && uiRawType != kVideoPixelBuffer) ReleaseSlot(true);
  // Becoming a pixel-buffer frame: whatever bytes are there are pixels, not a reference.
  if (_rawType != kVideoPixelBuffer && uiRawType == kVideoPixelBuffer) WriteSlot(nullptr);
  _rawType = uiRawType;
}

int VideoFrame::SetPixelBuffer(CVPixelBufferRef pBuffer) {
  if (VerifyAndAllocate(kReferenceBytes) != 0) return -1;
  ReleaseSlot(true);
  _rawType = kVideoPixelBuffer;
  WriteSlot(CVPixelBufferRetain(pBuffer));
  if (_length < kReferenceBytes) _length = kReferenceBytes;
  return 0;
}

CVPixelBufferRef VideoFrame::PixelBuffer() const {
  return _rawType == kVideoPixelBuffer ? ReadSlot() : nullptr;
}

CVPixelBufferRef VideoFrame::TakePixelBuffer() {
  if (_rawType != kVideoPixelBuffer) return nullptr;
  CVPixelBufferRef pRef = ReadSlot();
  WriteSlot(nullptr);
  return pRef;
}

// Copy rules:
// - A source that carries a surface: the target drops its pixels (an owned buffer is freed, a
//   borrowed one forgotten), releases what it owned outside them and points to the source's
//   surface, taking its own reference when the surface type is an owning one.
// - A source with pixels: the target's buffer grows to the source's length unless that exceeds
//   the limit or the target carries a surface (-1, target unchanged); the bytes are copied. A
//   target whose surface and buffer are borrowed (type 4) refuses pixels: it owns no memory to
//   write them into.
// - Raw type 16 travels with the reference: the target becomes a pixel-buffer frame holding its
//   own retained reference; a target that held a reference and receives anything else releases
//   it and takes the source's raw type. Otherwise the target keeps its own raw type.
// - Copied in both cases: time stamps, both sizes, render time, rotation, _flag2, surface type
//   and surface. The target keeps _flag1, _isMetaData, _spare and _fastMotionState.
int VideoFrame::CopyFrame(const VideoFrame &stSource) {
  if (&stSource == this) return 0;
  const bool bSourceIsReference = stSource._rawType == kVideoPixelBuffer;
  if (stSource._surfaceType != kSurfaceNone) {
    _size = 0;
    _length = 0;
    _timeStamp = 0;
    _captureTimeUs = 0;
    _width = _height = _targetWidth = _targetHeight = 0;
    _renderTimeMs = 0;
    if (_surfaceType != kSurfaceBorrowed) {
      ReleaseSurface(true);
      FreeAligned(_buffer);
    }
    _buffer = nullptr;
    if (_rawType == kVideoPixelBuffer || bSourceIsReference) _rawType = stSource._rawType;
    if (OwnsSurface(stSource._surfaceType) && stSource._surface != nullptr) {
      stSource._surface->AddRef();
    }
  } else {
    if (_size < stSource._length) {
      if (stSource._length > kMaxBufferSize || _surfaceType != kSurfaceNone) return -1;
    } else if (_surfaceType == kSurfaceBorrowed) {
      return -1;
    }
    const uint32_t uiNeed = bSourceIsReference && stSource._length < kReferenceBytes
                                ? kReferenceBytes
                                : stSource._length;
    if (VerifyAndAllocate(uiNeed) != 0) return -1;
    // The target's own reference (if any) goes before its slot is overwritten; a surface it
    // owned goes before the source's surface fields replace it.
    ReleaseSurface(true);
    if (stSource._length > 0 && stSource._buffer != nullptr) {
      (void)memcpy_s(_buffer, _size, stSource._buffer, stSource._length);
    }
    _length = stSource._length;
    if (bSourceIsReference) {
      _rawType = kVideoPixelBuffer;
      WriteSlot(CVPixelBufferRetain(stSource.ReadSlot()));
    } else if (_rawType == kVideoPixelBuffer) {
      _rawType = stSource._rawType;
    }
  }
  _timeStamp = stSource._timeStamp;
  _captureTimeUs = stSource._captureTimeUs;
  _width = stSource._width;
  _height = stSource._height;
  _targetWidth = stSource._targetWidth;
  _targetHeight = stSource._targetHeight;
  _renderTimeMs = stSource._renderTimeMs;
  _rotation = stSource._rotation;
  _flag2 = stSource._flag2;
  _surfaceType = stSource._surfaceType;
  _surface = stSource._surface;
  return 0;
}

void VideoFrame::SwapFrame(VideoFrame &stOther) {
  std::swap(_buffer, stOther._buffer);
  std::swap(_surface, stOther._surface);
  std::swap(_size, stOther._size);
  std::swap(_length, stOther._length);
  std::swap(_timeStamp, stOther._timeStamp);
  std::swap(_captureTimeUs, stOther._captureTimeUs);
  std::swap(_width, stOther._width);
  std::swap(_height, stOther._height);
  std::swap(_targetWidth, stOther._targetWidth);
  std::swap(_targetHeight, stOther._targetHeight);
  std::swap(_renderTimeMs, stOther._renderTimeMs);
  std::swap(_rotation, stOther._rotation);
  std::swap(_flag1, stOther._flag1);
  std::swap(_flag2, stOther._flag2);
  std::swap(_isMetaData, stOther._isMetaData);
  std::swap(_spare, stOther._spare);
  std::swap(_rawType, stOther._rawType);
  std::swap(_fastMotionState, stOther._fastMotionState);
  std::swap(_surfaceType, stOther._surfaceType);
}

}  // namespace channel
}  // namespace vxe_engine
