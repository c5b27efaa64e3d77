#include "sdk/frame/zolt_yuv_converter.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "libyuv/convert.h"
#include "libyuv/convert_from.h"
#include "libyuv/rotate.h"
#include "libyuv/scale.h"
#include "libyuv/video_common.h"
#include "sdk/sdk_internal.h"

namespace lumora {
namespace sdk {
namespace {

constexpr int kErrUnsupportedFormat = -1;  // reported like a conversion error
constexpr int32_t kNanosecondTimescale = 1000000000;

// Truncates toward zero into int32, saturating values out of range; NaN gives 0.
int32_t TruncToInt(double dValue) {
  if (std::isnan(dValue)) return 0;
  if (dValue >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (dValue <= static_cast<double>(std::numeric_limits<int32_t>::min()))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(dValue);
}

// Holds a pixel buffer's base address locked for its lifetime.
class BaseAddressLock {
 public:
  BaseAddressLock(CVPixelBufferRef buffer, uint64_t ulFlags)
      : m_buffer(buffer),
        m_ulFlags(ulFlags),
        m_bLocked(CVPixelBufferLockBaseAddress(buffer, ulFlags) == kCVReturnSuccess) {}
  ~BaseAddressLock() {
    if (m_bLocked) (void)CVPixelBufferUnlockBaseAddress(m_buffer, m_ulFlags);
  }
  BaseAddressLock(const BaseAddressLock &) = delete;
  BaseAddressLock &operator=(const BaseAddressLock &) = delete;
  bool IsLocked() const { return m_bLocked; }

 private:
  CVPixelBufferRef m_buffer;
  uint64_t m_ulFlags;
  bool m_bLocked;
};

int Stride(const ZOLTI420Frame &frame, int iPlane) {
  return static_cast<int>(frame.strideOfPlane(iPlane));
}

// Converts a locked pixel buffer into a new frame; the code is 0 or the conversion's error.
int ConvertLocked(CVPixelBufferRef buffer, ZOLTYUVConverter::FramePtr *pOut) {
  const bool bPlanar = CVPixelBufferIsPlanar(buffer) != 0;
  const size_t uiWidth =
      bPlanar ? CVPixelBufferGetWidthOfPlane(buffer, 0) : CVPixelBufferGetWidth(buffer);
  const size_t uiHeight =
      bPlanar ? CVPixelBufferGetHeightOfPlane(buffer, 0) : CVPixelBufferGetHeight(buffer);
  const uint8_t *pBase =
      static_cast<const uint8_t *>(bPlanar ? CVPixelBufferGetBaseAddressOfPlane(buffer, 0)
                                           : CVPixelBufferGetBaseAddress(buffer));
  const size_t uiRow =
      bPlanar ? CVPixelBufferGetBytesPerRowOfPlane(buffer, 0) : CVPixelBufferGetBytesPerRow(buffer);
  const OSType format = CVPixelBufferGetPixelFormatType(buffer);
  if (format != kCVPixelFormatType_32BGRA &&
      format != kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange &&
      format != kCVPixelFormatType_420YpCbCr8BiPlanarFullRange)
    return kErrUnsupportedFormat;
  if (pBase == nullptr || uiWidth > std::numeric_limits<int32_t>::max() ||
      uiHeight > std::numeric_limits<int32_t>::max() || uiRow > std::numeric_limits<int>::max())
    return kErrUnsupportedFormat;
  ZOLTYUVConverter::FramePtr frame =
      ZOLTI420Frame::initWithWidth(static_cast<int32_t>(uiWidth), static_cast<int32_t>(uiHeight));
  if (!frame) return kErrUnsupportedFormat;
  const int iW = frame->width();
  const int iH = frame->height();
  int iResult = 0;
  if (format == kCVPixelFormatType_32BGRA) {
    // The platform's BGRA byte order is what libyuv calls ARGB.
    iResult = libyuv::ARGBToI420(pBase, static_cast<int>(uiRow), frame->dataOfPlane(0),
                                 Stride(*frame, 0), frame->dataOfPlane(1), Stride(*frame, 1),
                                 frame->dataOfPlane(2), Stride(*frame, 2), iW, iH);
  } else {
    const uint8_t *pChroma =
        static_cast<const uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1));
    const size_t uiChromaRow = CVPixelBufferGetBytesPerRowOfPlane(buffer, 1);
    if (pChroma == nullptr || uiChromaRow > std::numeric_limits<int>::max())
      return kErrUnsupportedFormat;
    iResult =
        libyuv::NV12ToI420(pBase, static_cast<int>(uiRow), pChroma, static_cast<int>(uiChromaRow),
                           frame->dataOfPlane(0), Stride(*frame, 0), frame->dataOfPlane(1),
                           Stride(*frame, 1), frame->dataOfPlane(2), Stride(*frame, 2), iW, iH);
  }
  if (iResult != 0) return iResult;
  *pOut = frame;
  return 0;
}

// A frame of another size receiving the source rotated or scaled; null on failure.
ZOLTYUVConverter::FramePtr Rotate(const ZOLTI420Frame &src, int iDegrees) {
  const bool bSwap = iDegrees == 90 || iDegrees == 270;
  ZOLTYUVConverter::FramePtr dst = ZOLTI420Frame::initWithWidth(bSwap ? src.height() : src.width(),
                                                                bSwap ? src.width() : src.height());
  if (!dst || src.data() == nullptr) return nullptr;
  const int iResult =
      libyuv::I420Rotate(src.dataOfPlane(0), Stride(src, 0), src.dataOfPlane(1), Stride(src, 1),
                         src.dataOfPlane(2), Stride(src, 2), dst->dataOfPlane(0), Stride(*dst, 0),
                         dst->dataOfPlane(1), Stride(*dst, 1), dst->dataOfPlane(2), Stride(*dst, 2),
                         src.width(), src.height(), static_cast<libyuv::RotationMode>(iDegrees));
  if (iResult != 0) {
    SdkConsole("I420Rotate by %d of %d x %d failed with %d", iDegrees, src.width(), src.height(),
               iResult);
    return nullptr;
  }
  return dst;
}

ZOLTYUVConverter::FramePtr Scale(const ZOLTI420Frame &src, int32_t iWidth, int32_t iHeight,
                                 libyuv::FilterMode eFilter) {
  ZOLTYUVConverter::FramePtr dst = ZOLTI420Frame::initWithWidth(iWidth, iHeight);
  if (!dst || src.data() == nullptr) return nullptr;
  const int iResult =
      libyuv::I420Scale(src.dataOfPlane(0), Stride(src, 0), src.dataOfPlane(1), Stride(src, 1),
                        src.dataOfPlane(2), Stride(src, 2), src.width(), src.height(),
                        dst->dataOfPlane(0), Stride(*dst, 0), dst->dataOfPlane(1), Stride(*dst, 1),
                        dst->dataOfPlane(2), Stride(*dst, 2), iWidth, iHeight, eFilter);
  if (iResult != 0) {
    SdkConsole("I420Scale of %d x %d to %d x %d failed with %d", src.width(), src.height(), iWidth,
               iHeight, iResult);
    return nullptr;
  }
  return dst;
}

void ReportConvertError(int iError) {
  SdkConsole("error convert pixel buffer to i420 with error %d", iError);
}

}  // namespace

ZOLTYUVConverter::FramePtr ZOLTYUVConverter::I420ScaleWithSourceI420Frame(const FramePtr &frame,
                                                                          float fDstWidth,
                                                                          float fDstHeight) {
  if (!frame) return nullptr;
  return Scale(*frame, TruncToInt(fDstWidth), TruncToInt(fDstHeight), libyuv::kFilterNone);
}

ZOLTYUVConverter::FramePtr ZOLTYUVConverter::pixelBufferToI420(CVPixelBufferRef pixelBuffer) {
  return pixelBufferToI420(pixelBuffer, 1.0);
}

ZOLTYUVConverter::FramePtr ZOLTYUVConverter::pixelBufferToI420(CVPixelBufferRef pixelBuffer,
                                                               double dScale) {
  (void)dScale;
  if (pixelBuffer == nullptr) return nullptr;
  FramePtr frame;
  int iResult = kErrUnsupportedFormat;
  {
    BaseAddressLock lock(pixelBuffer, 0);
    if (lock.IsLocked()) iResult = ConvertLocked(pixelBuffer, &frame);
  }
  if (iResult != 0) {
    ReportConvertError(iResult);
    return nullptr;
  }
  return frame;
}

ZOLTYUVConverter::FramePtr ZOLTYUVConverter::pixelBufferToI420WithCrop(CVPixelBufferRef pixelBuffer,
                                                                       float fCrop,
                                                                       CGSize targetSize,
                                                                       uint8_t ucOrientation) {
  if (pixelBuffer == nullptr) return nullptr;
  BaseAddressLock lock(pixelBuffer, 0);  // held until the operation ends
  FramePtr frameA;
  const int iResult = lock.IsLocked() ? ConvertLocked(pixelBuffer, &frameA) : kErrUnsupportedFormat;
  if (iResult != 0) {
    ReportConvertError(iResult);
    return nullptr;
  }
  const int32_t iWidth = frameA->width();
  const int32_t iHeight = frameA->height();
  const ZOLTSize crop = ZOLTVideoUtil::outputVideoDimensEnhanced({iWidth, iHeight}, fCrop);
  const ZOLTSize target = ZOLTVideoUtil::outputVideoDimensEnhanced(
      {TruncToInt(targetSize.width), TruncToInt(targetSize.height)}, fCrop);
  // A crop or target without pixels would divide by zero below.
  if (crop.width <= 0 || crop.height <= 0 || target.width <= 0) {
    SdkConsole("crop %d x %d of %d x %d to width %d leaves no picture", crop.width, crop.height,
               iWidth, iHeight, target.width);
    return nullptr;
  }
  FramePtr frameB = ZOLTI420Frame::initWithWidth(crop.width, crop.height);
  if (!frameB) return nullptr;
  int iCropX = (iWidth - crop.width) / 2;
  int iCropY = (iHeight - crop.height) / 2;
  if (iCropX % 2 != 0) ++iCropX;  // chroma samples cover two pixels: start on an even one
  if (iCropY % 2 != 0) ++iCropY;
  const int iCropResult = libyuv::ConvertToI420(
      frameA->data(), static_cast<size_t>(frameA->i420DataLength()), frameB->dataOfPlane(0),
      Stride(*frameB, 0), frameB->dataOfPlane(1), Stride(*frameB, 1), frameB->dataOfPlane(2),
      Stride(*frameB, 2), iCropX, iCropY, iWidth, iHeight, crop.width, crop.height,
      libyuv::kRotate0, libyuv::FOURCC_I420);
  if (iCropResult != 0) {
    ReportConvertError(iCropResult);
    return nullptr;
  }
  const float fScale = static_cast<float>(static_cast<double>(target.width) / crop.width);
  FramePtr frameC = frameB;
  if (fScale != 1.0f) {
    const int32_t iScaledW = TruncToInt(static_cast<float>(crop.width) * fScale) & ~1;
    const int32_t iScaledH = TruncToInt(static_cast<float>(crop.height) * fScale) & ~1;
    frameC = Scale(*frameB, iScaledW, iScaledH, libyuv::kFilterBilinear);
    if (!frameC) return nullptr;
  }
  const int iDegrees = rotateMode(ucOrientation);
  if (iDegrees == 0) return frameC;
  return Rotate(*frameC, iDegrees);
}

ZOLTYUVConverter::FramePtr ZOLTYUVConverter::i420RotationWithFrameRotate(uint16_t usAngle,
                                                                         const FramePtr &frame) {
  if (!frame) return nullptr;
  uint8_t ucCode = 3;  // 270 degrees for every angle but the three below
  if (usAngle == 0) ucCode = 0;
  if (usAngle == 90) ucCode = 1;
  if (usAngle == 180) ucCode = 2;
  const int iDegrees = rotateMode(ucCode);
  if (iDegrees == 0) return frame;  // the very same object, not a copy
  return Rotate(*frame, iDegrees);
}

int ZOLTYUVConverter::rotateMode(uint8_t ucOrientation) {
  switch (ucOrientation) {
    case 1:
      return 90;
    case 2:
      return 180;
    case 3:
      return 270;
    default:
      return 0;
  }
}

CVPixelBufferRef ZOLTYUVConverter::i420FrameToPixelBuffer(const ZOLTI420Frame *pFrame) {
  if (pFrame == nullptr || pFrame->data() == nullptr) return nullptr;
  CVPixelBufferRef buffer = nullptr;
  if (CVPixelBufferCreate(
          static_cast<size_t>(pFrame->width()), static_cast<size_t>(pFrame->height()),
          kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, &buffer) != kCVReturnSuccess)
    return nullptr;
  int iResult = -1;
  {
    BaseAddressLock lock(buffer, 0);
    if (lock.IsLocked()) {
      iResult =
          libyuv::I420ToNV12(pFrame->dataOfPlane(0), Stride(*pFrame, 0), pFrame->dataOfPlane(1),
                             Stride(*pFrame, 1), pFrame->dataOfPlane(2), Stride(*pFrame, 2),
                             static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0)),
                             static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(buffer, 0)),
                             static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(buffer, 1)),
                             static_cast<int>(CVPixelBufferGetBytesPerRowOfPlane(buffer, 1)),
                             pFrame->width(), pFrame->height());
    }
  }
  if (iResult != 0) {
    CVBufferRelease(buffer);
    return nullptr;
  }
  return buffer;
}

CMSampleBufferRef ZOLTYUVConverter::pixelBufferToSampleBuffer(CVPixelBufferRef pixelBuffer) {
  if (pixelBuffer == nullptr) return nullptr;
  const double dNow =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  CMSampleTimingInfo timing;
  timing.duration = CMTimeInvalid();
  timing.presentationTimeStamp = CMTimeMakeWithSeconds(dNow, kNanosecondTimescale);
  timing.decodeTimeStamp = CMTimeInvalid();

  CMVideoFormatDescriptionRef desc = nullptr;
  CMSampleBufferRef sample = nullptr;
  OSStatus status = CMVideoFormatDescriptionCreateForImageBuffer(nullptr, pixelBuffer, &desc);
  if (status == kCMSampleBufferNoErr)
    status = CMSampleBufferCreateReadyWithImageBuffer(nullptr, pixelBuffer, desc, &timing, &sample);
  if (status == kCMSampleBufferNoErr)
    status = CMSampleBufferSetFirstSampleAttachment(sample,
                                                    kCMSampleAttachmentKey_DisplayImmediately, 1);
  if (status != kCMSampleBufferNoErr) {
    SdkConsole("Failed to create sample buffer with error %d.", static_cast<int>(status));
    CMSampleBufferRelease(sample);
    sample = nullptr;
  }
  CMFormatDescriptionRelease(desc);
  CVBufferRelease(
      pixelBuffer);  // the caller's reference was handed to us; the sample keeps its own
  return sample;
}

int ZOLTYUVConverter::rgbaDataConvertYUV420P(const uint8_t *pSrc, size_t uiSrcLength, uint8_t *pDst,
                                             size_t uiDstLength, CGSize imageSize) {
  SDK_ENSURE(pSrc != nullptr && pDst != nullptr, kSdkErrInvalidParam);
  const int32_t iWidth = TruncToInt(imageSize.width);
  const int32_t iHeight = TruncToInt(imageSize.height);
  // Rows of width x 4 bytes must fit an int stride.
  SDK_ENSURE(iWidth > 0 && iHeight > 0 && iWidth <= std::numeric_limits<int>::max() / 4,
             kSdkErrInvalidParam);
  const uint64_t ulHalfW = (static_cast<uint64_t>(iWidth) + 1) / 2;
  const uint64_t ulHalfH = (static_cast<uint64_t>(iHeight) + 1) / 2;
  const uint64_t ulLuma = static_cast<uint64_t>(iWidth) * static_cast<uint64_t>(iHeight);
  SDK_ENSURE(ulLuma * 4 <= uiSrcLength, kSdkErrInvalidParam);
  SDK_ENSURE(ulLuma + 2 * ulHalfW * ulHalfH <= uiDstLength, kSdkErrInvalidParam);
  uint8_t *pU = pDst + ulLuma;
  uint8_t *pV = pU + ulHalfW * ulHalfH;
  const int iResult =
      libyuv::RGBAToI420(pSrc, iWidth * 4, pDst, iWidth, pU, static_cast<int>(ulHalfW), pV,
                         static_cast<int>(ulHalfW), iWidth, iHeight);
  SDK_ENSURE(iResult == 0, kSdkErrConvert);
  return kSdkOk;
}

ZOLTSize ZOLTVideoUtil::calculateDiemnsDividedByTwo(int32_t iWidth, int32_t iHeight) {
  return {iWidth / 2 * 2, iHeight / 2 * 2};
}

ZOLTSize ZOLTVideoUtil::outputVideoDimens(ZOLTSize size, float fRatio) {
  if (!(fRatio > 0.0f) || fRatio > 1.0f) return size;
  int32_t iW = size.width;
  int32_t iH = size.height;
  if (iW > iH) {
    const float fCut = static_cast<float>(iW) * fRatio;
    if (fCut <= static_cast<float>(iH)) {
      iH = TruncToInt(fCut);
    } else {
      iW = TruncToInt(static_cast<float>(iH) / fRatio);
    }
  } else {
    const float fCut = static_cast<float>(iH) * fRatio;
    if (fCut <= static_cast<float>(iW)) {
      iW = TruncToInt(fCut);
    } else {
      iH = TruncToInt(static_cast<float>(iW) / fRatio);
    }
  }
  return calculateDiemnsDividedByTwo(iW, iH);
}

ZOLTSize ZOLTVideoUtil::outputVideoDimensEnhanced(ZOLTSize size, float fRatio) {
  const int32_t iW = size.width & ~1;
  const int32_t iH = size.height & ~1;
  if (!(fRatio > 0.0f) || fRatio > 1.0f) return {iW, iH};
  const int32_t iQuotient = iH == 0 ? 0 : iW / iH;
  if (static_cast<float>(iQuotient) == fRatio) return {iW, iH};
  // Descending even heights; for each, the only width that can match is h x ratio itself.
  for (int32_t iCandH = iH; iCandH >= 2; iCandH -= 2) {
    const float fProduct = static_cast<float>(iCandH) * fRatio;
    if (fProduct < 2.0f || fProduct > static_cast<float>(iW)) continue;
    const int32_t iCandW = static_cast<int32_t>(fProduct);
    if (iCandW % 2 == 0 && static_cast<float>(iCandW) == fProduct) return {iCandW, iCandH};
  }
  return {0, 0};
}

}  // namespace sdk
}  // namespace lumora
