// The channel layer's raw picture record. Every picture that moves between the capture stage,
// the frame providers, pre-processing and the channel encoders is one of these.
//
// The record lives in vxe_engine::channel: the coding module has a narrower frame record of its
// own (engine/coding/video_coding_defines.h, vxe_engine::VideoFrame) that the channel encoder
// fills from this one.
//
// Ownership:
// - _buffer is one heap block allocated by the buffer rule (VerifyAndAllocate): N + 16 bytes,
//   _buffer at the first 16-byte boundary strictly inside the block, the byte before it holding
//   the distance. A buffer only grows; no buffer above kMaxBufferSize is allocated.
// - _rawType kRawTypePixelBuffer (16): the first 8 bytes of _buffer (the reference slot) hold one
//   platform pixel-buffer reference that the frame owns. SetPixelBuffer retains what it stores,
//   TakePixelBuffer hands the reference on (the slot is cleared), ReleaseSurface(true) and the
//   destructor release what is still there. CopyFrame of such a frame retains the reference for
//   the copy, so every frame that holds it releases it exactly once.
// - A frame whose content changes kind goes through SetRawType: leaving raw type 16 releases the
//   reference first, so converted pixels are never taken for a reference.
// - _surfaceType 0: the picture is in _buffer; 4: _surface and _buffer are borrowed (nothing is
//   released or freed); any other value: the frame owns one reference to _surface.
//
// Threads: a frame has no lock; one thread at a time uses it (the provider's delivery lock, or the
// capturer's section around its swap).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIDEO_FRAME_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIDEO_FRAME_H

#include <cstdint>

#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {

// Engine raw video types (the C interface maps its own format codes onto these).
enum RawVideoType : uint32_t {
  kVideoI420 = 0,
  kVideoYV12 = 1,
  kVideoYUY2 = 2,
  kVideoUYVY = 3,
  kVideoIYUV = 4,
  kVideoARGB = 5,
  kVideoRGB24 = 6,
  kVideoRGB565 = 7,
  kVideoARGB4444 = 8,
  kVideoARGB1555 = 9,
  kVideoMJPEG = 10,
  kVideoNV12 = 11,
  kVideoNV21 = 12,
  kVideoBGRA = 13,
  kVideoRGBA = 14,
  kVideoARGBNew = 15,
  kVideoPixelBuffer = 16,  // the buffer carries one platform pixel-buffer reference
  kVideoUnknown = 99,
};

// A platform picture object a frame may carry instead of pixels (capture sources supply it).
// AddRef takes one more reference, Release drops one.
class VideoSurface {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;

 protected:
  virtual ~VideoSurface() = default;
};

namespace channel {

class VideoFrame {
 public:
  // The largest buffer the rule allocates.
  static constexpr uint32_t kMaxBufferSize = 0x7FFFFFEFu;
  // Bytes of the reference slot of a pixel-buffer frame.
  static constexpr uint32_t kReferenceBytes = 8;
  // Surface types.
  static constexpr uint32_t kSurfaceNone = 0;
  static constexpr uint32_t kSurfaceBorrowed = 4;

  VideoFrame() = default;
  // Unless _surfaceType is 4: releases what the frame holds and frees its buffer.
  ~VideoFrame();
  VideoFrame(const VideoFrame &) = delete;
  VideoFrame &operator=(const VideoFrame &) = delete;

  // Gives up what the frame holds outside its pixels: the surface (released when bRelease) and,
  // for raw type 16, the reference in the slot (released when bRelease). bRelease false only
  // forgets them, for a holder that passed ownership elsewhere. Pixels stay untouched.
  void ReleaseSurface(bool bRelease);

  // Grows the buffer to at least uiMinSize bytes by the buffer rule (the old _size bytes are kept).
  // 0, or -1 when uiMinSize exceeds kMaxBufferSize, the frame carries a surface (_surfaceType not
  // 0) or memory is short; the frame is unchanged on failure.
  int VerifyAndAllocate(uint32_t uiMinSize);
  // Sets _length; -1 (unchanged) when it exceeds _size.
  int SetLength(uint32_t uiLength);
  // Grows the buffer as needed and copies uiLength bytes into it; _length becomes uiLength.
  // -1 (unchanged) as VerifyAndAllocate, or for null data with a non-zero length. _rawType is not
  // touched: call SetRawType for what the bytes are.
  int CopyBuffer(const uint8_t *pucData, uint32_t uiLength);

  // Copies the source into this frame (see video_frame.cpp for the rules); 0 or -1.
  int CopyFrame(const VideoFrame &stSource);
  // Exchanges every field of the two records; nothing is copied or released.
  void SwapFrame(VideoFrame &stOther);

  // Sets what the buffer holds. Leaving raw type 16 releases the reference still in the slot;
  // entering it empties the slot (the bytes there were pixels). Store a reference with
  // SetPixelBuffer.
  void SetRawType(uint32_t uiRawType);
  // Makes the frame a pixel-buffer frame holding its own (retained) reference to pBuffer: a
  // reference already in the slot is released, the buffer grows to the 8 reference bytes,
  // _rawType becomes 16 and _length 8. Null stores an empty slot. 0, or -1 when the buffer cannot
  // grow (nothing retained, frame unchanged).
  int SetPixelBuffer(CVPixelBufferRef pBuffer);
  // The reference in the slot (null for another raw type or an empty slot); still the frame's.
  CVPixelBufferRef PixelBuffer() const;
  // Hands the reference on: returns it and clears the slot; the caller now owns it.
  CVPixelBufferRef TakePixelBuffer();
  bool IsPixelBufferFrame() const { return _rawType == kVideoPixelBuffer; }

  // Fields, in record order.
  uint8_t *_buffer = nullptr;
  VideoSurface *_surface = nullptr;
  uint32_t _size = 0;
  uint32_t _length = 0;
  uint64_t _timeStamp = 0;  // 90 kHz
  int64_t _captureTimeUs = 0;
  uint32_t _width = 0;
  uint32_t _height = 0;
  uint32_t _targetWidth = 0;
  uint32_t _targetHeight = 0;
  int64_t _renderTimeMs = 0;
  uint16_t _rotation = 0;
  uint8_t _flag1 = 0;
  uint8_t _flag2 = 0;
  uint32_t _isMetaData = 0;
  uint32_t _spare = 0;
  uint32_t _rawType = kVideoUnknown;
  uint32_t _fastMotionState = 1;
  uint32_t _surfaceType = kSurfaceNone;

 private:
  void FreeBuffer();
  void ReleaseSlot(bool bRelease);
  CVPixelBufferRef ReadSlot() const;
  void WriteSlot(CVPixelBufferRef pBuffer);
};

}  // namespace channel
}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIDEO_FRAME_H
