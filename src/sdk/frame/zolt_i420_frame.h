// One planar YUV 4:2:0 (I420) picture in one owned buffer, and its serialised byte form.
//
// Planes: Y (width x height bytes), then U and V, each ((width + 1) / 2) x ((height + 1) / 2)
// bytes, so that odd sizes keep their last chroma column and row. Strides are width,
// (width + 1) / 2 and (width + 1) / 2; i420DataLength is the sum of the three planes (for even
// sizes width x height x 3 / 2). A frame needs a width and height above 0 and a data length that
// fits a signed 32-bit value.
//
// Serialised I420 frame (little-endian, packed):
//   0  i32 width       4  i32 height       8  i32 data length       12  u64 time tag
//   20 Y plane, then U plane, then V plane (the sizes above); 20 + data length bytes in all.
//
// Frames are shared objects (std::shared_ptr); a frame is used by one thread at a time.
#ifndef LUMORA_SDK_FRAME_ZOLT_I420_FRAME_H
#define LUMORA_SDK_FRAME_ZOLT_I420_FRAME_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "shims/cm_sample_buffer.h"
#include "shims/cv_pixel_buffer.h"

namespace lumora {
namespace sdk {

class ZOLTI420Frame {
 public:
  static constexpr uint32_t kHeaderSize = 20;      // width, height, data length, time tag
  static constexpr uint32_t kMaxParseSide = 5000;  // initWithBuffer's limit on width and height
  static constexpr int kPlaneCount = 3;

  // initWithWidth:height: a new frame with an uncleared buffer; null for a side not above 0,
  // a size whose data length does not fit 32 bits, or when the buffer cannot be allocated.
  static std::shared_ptr<ZOLTI420Frame> initWithWidth(int32_t iWidth, int32_t iHeight);

  // initWithBuffer:Length: parses a serialised frame; null when the buffer is shorter than 20
  // bytes or than 20 + its stated data length, the stated length is negative or below what the
  // three planes need, or a side is above 5000 (or not above 0). The time tag is not read.
  static std::shared_ptr<ZOLTI420Frame> initWithBuffer(const uint8_t *pBuf, uint64_t ulLength);
  // initWithData: the same parse without the 5000 limit (sizes must still fit 32 bits).
  static std::shared_ptr<ZOLTI420Frame> initWithData(const std::vector<uint8_t> &data);

  ~ZOLTI420Frame() { freeData(); }
  ZOLTI420Frame(const ZOLTI420Frame &) = delete;
  ZOLTI420Frame &operator=(const ZOLTI420Frame &) = delete;

  // bytes / convertToI420Data: the serialised frame; empty when it cannot be allocated.
  std::vector<uint8_t> bytes() const;
  std::vector<uint8_t> convertToI420Data() const { return bytes(); }

  // getBytesQueue: calls pfnCallback with (the 20-byte header, 0), (Y, 1), (U, 2), (V, 3); no
  // calls for an empty callback.
  using BytesCallback = std::function<void(const std::vector<uint8_t> &, unsigned)>;
  void getBytesQueue(const BytesCallback &pfnCallback) const;

  // Plane pointers and strides; null and 0 for an index other than 0, 1, 2 or a freed frame.
  uint8_t *dataOfPlane(int iPlane) const;
  uint64_t strideOfPlane(int iPlane) const;
  // Rows of the plane: height for Y, (height + 1) / 2 for U and V; 0 out of range.
  int32_t rowsOfPlane(int iPlane) const;

  // freeData: releases the buffer; data() becomes null and the sizes 0. The destructor calls it.
  void freeData();

  // convertToPixelBuffer: a new '420f' pixel buffer with this picture (the caller releases it),
  // or null. convertToSampleBuffer: that buffer wrapped in a new sample buffer, or null.
  CVPixelBufferRef convertToPixelBuffer() const;
  CMSampleBufferRef convertToSampleBuffer() const;

  int32_t width() const { return m_iWidth; }
  int32_t height() const { return m_iHeight; }
  int32_t i420DataLength() const { return m_iDataLength; }
  uint64_t timetag() const { return m_ulTimetag; }
  void setTimetag(uint64_t ulTimetag) { m_ulTimetag = ulTimetag; }
  uint8_t *data() const { return m_pBuffer.get(); }

  // The data length of a width x height frame, or -1 when it does not fit (or a side <= 0).
  static int64_t DataLengthFor(int64_t llWidth, int64_t llHeight);

 private:
  ZOLTI420Frame() = default;
  static std::shared_ptr<ZOLTI420Frame> Parse(const uint8_t *pBuf, uint64_t ulLength,
                                              bool bLimitSides);

  std::unique_ptr<uint8_t[]> m_pBuffer;
  uint8_t *m_apPlane[kPlaneCount] = {nullptr, nullptr, nullptr};
  uint64_t m_aulStride[kPlaneCount] = {0, 0, 0};
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  int32_t m_iDataLength = 0;
  uint64_t m_ulTimetag = 0;
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_FRAME_ZOLT_I420_FRAME_H
