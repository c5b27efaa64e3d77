// Conversions between pixel buffers, sample buffers, I420 frames and raw RGBA bytes, and the
// scale, crop and rotation of frames (libyuv does the pixel work). Class operations only; they
// share no state and may run on any thread.
//
// Pixel formats read: 'BGRA' (libyuv's ARGB), '420v' and '420f' (both read as NV12). '420f' is
// the only format created. Orientation codes: 1 = 90 degrees, 2 = 180, 3 = 270, else 0.
#ifndef LUMORA_SDK_FRAME_ZOLT_YUV_CONVERTER_H
#define LUMORA_SDK_FRAME_ZOLT_YUV_CONVERTER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sdk/frame/zolt_i420_frame.h"
#include "shims/cg_geometry.h"
#include "shims/cm_sample_buffer.h"
#include "shims/cv_pixel_buffer.h"

namespace lumora {
namespace sdk {

class ZOLTYUVConverter {
 public:
  using FramePtr = std::shared_ptr<ZOLTI420Frame>;

  // A new frame of (width, height) truncated toward zero, scaled without filtering; null for a
  // null frame, a size that is not a valid frame size, or a failed scale.
  static FramePtr I420ScaleWithSourceI420Frame(const FramePtr &frame, float fDstWidth,
                                               float fDstHeight);

  // A new frame with the pixel buffer's picture; null (with the console line "error convert
  // pixel buffer to i420 with error %d") for a format other than 'BGRA', '420v', '420f' (error
  // -1) or a failed conversion; null without a line for a null buffer. dScale is not used.
  static FramePtr pixelBufferToI420(CVPixelBufferRef pixelBuffer);
  static FramePtr pixelBufferToI420(CVPixelBufferRef pixelBuffer, double dScale);

  // Converts, crops the centre to the crop ratio, scales to the target width and rotates by the
  // orientation code. Null for the failures of pixelBufferToI420, a crop or target that leaves
  // no picture, or a failed crop, scale or rotation.
  static FramePtr pixelBufferToI420WithCrop(CVPixelBufferRef pixelBuffer, float fCrop,
                                            CGSize targetSize, uint8_t ucOrientation);

  // The frame rotated by the angle (0 gives the same object; 90 and 180 rotate by that much;
  // every other angle by 270). Null for a null frame or a failed rotation.
  static FramePtr i420RotationWithFrameRotate(uint16_t usAngle, const FramePtr &frame);

  // 90, 180, 270 for the orientation codes 1, 2, 3; 0 for every other code.
  static int rotateMode(uint8_t ucOrientation);

  // A new '420f' pixel buffer with the frame's picture (the caller releases it), or null.
  static CVPixelBufferRef i420FrameToPixelBuffer(const ZOLTI420Frame *pFrame);
  static CVPixelBufferRef i420FrameToPixelBuffer(const FramePtr &frame) {
    return i420FrameToPixelBuffer(frame.get());
  }

  // Wraps the pixel buffer in a new sample buffer (the caller releases it) stamped with the
  // wall-clock time and marked to display at once. Takes over the caller's reference to the
  // pixel buffer in every case. Null (with "Failed to create sample buffer with error %d.") when
  // the description or the sample buffer cannot be made; null for a null buffer.
  static CMSampleBufferRef pixelBufferToSampleBuffer(CVPixelBufferRef pixelBuffer);

  // RGBA to planar 4:2:0: the source holds width x height pixels of 4 bytes in libyuv's RGBA
  // order (A, B, G, R in memory), rows of width x 4 bytes; the destination receives Y (stride
  // width), then U and V (stride (width + 1) / 2, (height + 1) / 2 rows each). width and height
  // are the size truncated toward zero. Returns 0; kSdkErrInvalidParam for a null pointer, a
  // side not above 0, or a source or destination smaller than the picture needs (nothing is
  // written then); kSdkErrConvert when libyuv fails.
  static int rgbaDataConvertYUV420P(const uint8_t *pSrc, size_t uiSrcLength, uint8_t *pDst,
                                    size_t uiDstLength, CGSize imageSize);
};

// Even output sizes for a crop ratio (a size is width first).
struct ZOLTSize {
  int32_t width = 0;
  int32_t height = 0;
};

class ZOLTVideoUtil {
 public:
  // Each side rounded toward zero to an even number (not halved).
  static ZOLTSize calculateDiemnsDividedByTwo(int32_t iWidth, int32_t iHeight);
  // The size cropped to the ratio (short side over long side), then rounded to even; unchanged
  // when the ratio is at most 0 or above 1.
  static ZOLTSize outputVideoDimens(ZOLTSize size, float fRatio);
  // The largest even size (w, h) inside the even-rounded size with h x ratio == w exactly in
  // single precision; (0, 0) when none; the even-rounded size itself for a ratio at most 0 or
  // above 1, or when the integer quotient width / height equals the ratio.
  static ZOLTSize outputVideoDimensEnhanced(ZOLTSize size, float fRatio);
};

}  // namespace sdk
}  // namespace lumora

#endif  // LUMORA_SDK_FRAME_ZOLT_YUV_CONVERTER_H
