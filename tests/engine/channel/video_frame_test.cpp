// The channel frame record: buffer rule, copy and swap rules, and the ownership of the platform
// pixel-buffer references and surfaces a frame carries (counted with the stand-in's retain
// counter; the ASan run finds any leak or double release).
#include "engine/channel/core/video_frame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "shims/cv_pixel_buffer.h"

namespace vxe_engine {
namespace {

using channel::VideoFrame;

CVPixelBufferRef NewPixelBuffer() {
  CVPixelBufferRef pBuffer = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(64, 32, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, &pBuffer),
            kCVReturnSuccess);
  return pBuffer;
}

// A surface that counts its references; it frees nothing, the test owns it.
class CountedSurface : public VideoSurface {
 public:
  void AddRef() override { ++m_iRefs; }
  void Release() override { --m_iRefs; }
  int m_iRefs = 1;
};

void FillPixels(VideoFrame &stFrame, uint32_t uiLength, uint8_t ucSeed) {
  std::vector<uint8_t> data(uiLength);
  for (uint32_t i = 0; i < uiLength; ++i)
    data[i] = static_cast<uint8_t>(ucSeed + i);
  ASSERT_EQ(stFrame.CopyBuffer(data.data(), uiLength), 0);
  stFrame.SetRawType(kVideoI420);
}

TEST(ChannelVideoFrame, NewFrameHoldsNothing) {
  VideoFrame stFrame;
  EXPECT_EQ(stFrame._buffer, nullptr);
  EXPECT_EQ(stFrame._surface, nullptr);
  EXPECT_EQ(stFrame._size, 0u);
  EXPECT_EQ(stFrame._rawType, static_cast<uint32_t>(kVideoUnknown));
  EXPECT_EQ(stFrame._fastMotionState, 1u);
  EXPECT_EQ(stFrame._surfaceType, 0u);
  EXPECT_EQ(stFrame.PixelBuffer(), nullptr);
}

TEST(ChannelVideoFrame, BufferRuleAlignsGrowsAndKeepsBytes) {
  VideoFrame stFrame;
  ASSERT_EQ(stFrame.VerifyAndAllocate(5), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stFrame._buffer) % 16, 0u);
  const uint8_t ucDistance = stFrame._buffer[-1];
  EXPECT_GE(ucDistance, 1);
  EXPECT_LE(ucDistance, 16);
  std::memcpy(stFrame._buffer, "abcde", 5);
  ASSERT_EQ(stFrame.VerifyAndAllocate(3), 0);  // never shrinks
  EXPECT_EQ(stFrame._size, 5u);
  ASSERT_EQ(stFrame.VerifyAndAllocate(4096), 0);
  EXPECT_EQ(stFrame._size, 4096u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stFrame._buffer) % 16, 0u);
  EXPECT_EQ(std::memcmp(stFrame._buffer, "abcde", 5), 0);
  EXPECT_EQ(stFrame.SetLength(4097), -1);
  EXPECT_EQ(stFrame.SetLength(4096), 0);
}

TEST(ChannelVideoFrame, BufferRuleRefusals) {
  VideoFrame stFrame;
  EXPECT_EQ(stFrame.VerifyAndAllocate(VideoFrame::kMaxBufferSize + 1), -1);
  EXPECT_EQ(stFrame._buffer, nullptr);
  CountedSurface stSurface;
  stFrame._surface = &stSurface;
  stFrame._surfaceType = 2;
  EXPECT_EQ(stFrame.VerifyAndAllocate(16), -1);  // a surface frame never gets a buffer
  EXPECT_EQ(stFrame._buffer, nullptr);
  EXPECT_EQ(stFrame.CopyBuffer(nullptr, 4), -1);
  stFrame.ReleaseSurface(true);
  EXPECT_EQ(stSurface.m_iRefs, 0);
}

TEST(ChannelVideoFrame, CopyOfPixelsCopiesTheDocumentedFields) {
  VideoFrame stSource;
  FillPixels(stSource, 100, 7);
  stSource._timeStamp = 900;
  stSource._captureTimeUs = 11;
  stSource._width = 10;
  stSource._height = 6;
  stSource._targetWidth = 8;
  stSource._targetHeight = 4;
  stSource._renderTimeMs = 10;
  stSource._rotation = 90;
  stSource._flag1 = 1;
  stSource._flag2 = 2;
  stSource._isMetaData = 1;
  stSource._spare = 5;
  stSource._fastMotionState = 3;

  VideoFrame stTarget;
  ASSERT_EQ(stTarget.CopyFrame(stSource), 0);
  EXPECT_EQ(stTarget._length, 100u);
  EXPECT_EQ(stTarget._size, 100u);
  EXPECT_EQ(std::memcmp(stTarget._buffer, stSource._buffer, 100), 0);
  EXPECT_EQ(stTarget._timeStamp, 900u);
  EXPECT_EQ(stTarget._captureTimeUs, 11);
  EXPECT_EQ(stTarget._width, 10u);
  EXPECT_EQ(stTarget._height, 6u);
  EXPECT_EQ(stTarget._targetWidth, 8u);
  EXPECT_EQ(stTarget._targetHeight, 4u);
  EXPECT_EQ(stTarget._renderTimeMs, 10);
  EXPECT_EQ(stTarget._rotation, 90);
  EXPECT_EQ(stTarget._flag2, 2);
  // Kept from the target.
  EXPECT_EQ(stTarget._flag1, 0);
  EXPECT_EQ(stTarget._isMetaData, 0u);
  EXPECT_EQ(stTarget._spare, 0u);
  EXPECT_EQ(stTarget._rawType, static_cast<uint32_t>(kVideoUnknown));
  EXPECT_EQ(stTarget._fastMotionState, 1u);

  // A larger target keeps its buffer and size; only the length follows.
  VideoFrame stLarge;
  ASSERT_EQ(stLarge.VerifyAndAllocate(1000), 0);
  uint8_t *pucBuffer = stLarge._buffer;
  ASSERT_EQ(stLarge.CopyFrame(stSource), 0);
  EXPECT_EQ(stLarge._buffer, pucBuffer);
  EXPECT_EQ(stLarge._size, 1000u);
  EXPECT_EQ(stLarge._length, 100u);
}

TEST(ChannelVideoFrame, CopyOfPixelsIntoASurfaceTargetIsRefused) {
  VideoFrame stSource;
  FillPixels(stSource, 64, 1);
  struct Case {
    uint32_t uiSurfaceType;
    uint32_t uiTargetSize;
  } kCases[] = {{2, 0}, {3, 0}, {4, 0}, {4, 128}};
  for (const Case &stCase : kCases) {
    SCOPED_TRACE(stCase.uiSurfaceType);
    CountedSurface stSurface;
    VideoFrame stTarget;
    if (stCase.uiTargetSize > 0) {
      ASSERT_EQ(stTarget.VerifyAndAllocate(stCase.uiTargetSize), 0);
    }
    uint8_t *pucBuffer = stTarget._buffer;
    stTarget._surface = &stSurface;
    stTarget._surfaceType = stCase.uiSurfaceType;
    stTarget._width = 3;
    EXPECT_EQ(stTarget.CopyFrame(stSource), -1);
    EXPECT_EQ(stTarget._buffer, pucBuffer);
    EXPECT_EQ(stTarget._width, 3u);
    EXPECT_EQ(stTarget._surface, &stSurface);
    EXPECT_EQ(stSurface.m_iRefs, 1);
    if (stCase.uiSurfaceType != VideoFrame::kSurfaceBorrowed) {
      stTarget.ReleaseSurface(true);
      EXPECT_EQ(stSurface.m_iRefs, 0);
    } else {
      // The buffer is the test's own allocation: an ordinary frame again, it is freed.
      stTarget._surfaceType = 0;
      stTarget._surface = nullptr;
    }
  }
}

TEST(ChannelVideoFrame, CopyOfASurfaceDropsPixelsAndTakesItsOwnReference) {
  CountedSurface stSurface;
  {
    VideoFrame stSource;
    stSource._surface = &stSurface;
    stSource._surfaceType = 2;
    stSource._width = 640;
    stSource._height = 480;
    VideoFrame stTarget;
    FillPixels(stTarget, 256, 3);
    stTarget._timeStamp = 77;
    ASSERT_EQ(stTarget.CopyFrame(stSource), 0);
    EXPECT_EQ(stTarget._buffer, nullptr);
    EXPECT_EQ(stTarget._size, 0u);
    EXPECT_EQ(stTarget._length, 0u);
    EXPECT_EQ(stTarget._surface, &stSurface);
    EXPECT_EQ(stTarget._surfaceType, 2u);
    EXPECT_EQ(stTarget._width, 640u);
    EXPECT_EQ(stSurface.m_iRefs, 2);  // the copy owns a reference of its own
  }
  EXPECT_EQ(stSurface.m_iRefs, 0);  // each frame released exactly its own

  // A borrowed surface (type 4) is neither referenced by the copy nor released by anyone.
  CountedSurface stBorrowed;
  {
    VideoFrame stSource;
    stSource._surface = &stBorrowed;
    stSource._surfaceType = VideoFrame::kSurfaceBorrowed;
    VideoFrame stTarget;
    ASSERT_EQ(stTarget.CopyFrame(stSource), 0);
    EXPECT_EQ(stTarget._surfaceType, VideoFrame::kSurfaceBorrowed);
  }
  EXPECT_EQ(stBorrowed.m_iRefs, 1);
}

TEST(ChannelVideoFrame, BorrowedFrameIsDestroyedWithoutReleaseOrFree) {
  CountedSurface stSurface;
  std::vector<uint8_t> external(32, 0);
  {
    VideoFrame stFrame;
    stFrame._surface = &stSurface;
    stFrame._surfaceType = VideoFrame::kSurfaceBorrowed;
    stFrame._buffer = external.data();  // not from the buffer rule: freeing it would crash
    stFrame._size = 32;
  }
  EXPECT_EQ(stSurface.m_iRefs, 1);
}

TEST(ChannelVideoFrame, PixelBufferReferenceIsOwnedAndReleasedOnce) {
  CVPixelBufferRef pBuffer = NewPixelBuffer();
  ASSERT_NE(pBuffer, nullptr);
  {
    VideoFrame stFrame;
    ASSERT_EQ(stFrame.SetPixelBuffer(pBuffer), 0);
    EXPECT_EQ(stFrame._rawType, static_cast<uint32_t>(kVideoPixelBuffer));
    EXPECT_EQ(stFrame._length, VideoFrame::kReferenceBytes);
    EXPECT_EQ(stFrame.PixelBuffer(), pBuffer);
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    // Storing the same reference again keeps one owner per frame.
    ASSERT_EQ(stFrame.SetPixelBuffer(pBuffer), 0);
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    {
      VideoFrame stCopy;
      ASSERT_EQ(stCopy.CopyFrame(stFrame), 0);
      EXPECT_EQ(stCopy._rawType, static_cast<uint32_t>(kVideoPixelBuffer));
      EXPECT_EQ(stCopy.PixelBuffer(), pBuffer);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 3u);
      // Copying again into the same target does not stack references.
      ASSERT_EQ(stCopy.CopyFrame(stFrame), 0);
      EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 3u);
    }
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    // Handing on: the taker owns it, the frame forgets it.
    CVPixelBufferRef pTaken = stFrame.TakePixelBuffer();
    EXPECT_EQ(pTaken, pBuffer);
    EXPECT_EQ(stFrame.PixelBuffer(), nullptr);
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
    CVBufferRelease(pTaken);
    // ReleaseSurface(false) only forgets; ReleaseSurface(true) releases.
    ASSERT_EQ(stFrame.SetPixelBuffer(pBuffer), 0);
    stFrame.ReleaseSurface(true);
    EXPECT_EQ(stFrame.PixelBuffer(), nullptr);
    EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  }
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  CVBufferRelease(pBuffer);
}

// A frame that held a reference and then receives converted pixels (or a copy of an I420 frame)
// gives the reference back and no longer claims raw type 16: its pixel bytes are never released
// as if they were a reference.
TEST(ChannelVideoFrame, ConvertedFrameDropsTheStaleReferenceType) {
  CVPixelBufferRef pBuffer = NewPixelBuffer();
  ASSERT_NE(pBuffer, nullptr);
  VideoFrame stI420;
  FillPixels(stI420, 48, 0x55);

  VideoFrame stByCopy;
  ASSERT_EQ(stByCopy.SetPixelBuffer(pBuffer), 0);
  ASSERT_EQ(stByCopy.CopyFrame(stI420), 0);
  EXPECT_EQ(stByCopy._rawType, static_cast<uint32_t>(kVideoI420));
  EXPECT_EQ(stByCopy.PixelBuffer(), nullptr);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  EXPECT_EQ(stByCopy._buffer[0], 0x55);

  VideoFrame stByConversion;
  ASSERT_EQ(stByConversion.SetPixelBuffer(pBuffer), 0);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);
  stByConversion.SetRawType(kVideoI420);  // what a converter does before writing pixels
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 1u);
  std::vector<uint8_t> pixels(48, 0xAA);
  ASSERT_EQ(stByConversion.CopyBuffer(pixels.data(), 48), 0);
  stByConversion.ReleaseSurface(true);  // must not take 0xAAAA... for a reference
  EXPECT_EQ(stByConversion._buffer[0], 0xAA);
  // The other way: pixels declared a pixel-buffer frame are not taken for a reference either.
  stByConversion.SetRawType(kVideoPixelBuffer);
  EXPECT_EQ(stByConversion.PixelBuffer(), nullptr);
  CVBufferRelease(pBuffer);
}

TEST(ChannelVideoFrame, SwapExchangesEveryField) {
  CVPixelBufferRef pBuffer = NewPixelBuffer();
  VideoFrame stA;
  ASSERT_EQ(stA.SetPixelBuffer(pBuffer), 0);
  stA._width = 1;
  stA._flag1 = 1;
  stA._spare = 9;
  stA._fastMotionState = 4;
  VideoFrame stB;
  FillPixels(stB, 20, 2);
  stB._height = 2;
  uint8_t *pucA = stA._buffer;
  uint8_t *pucB = stB._buffer;
  stA.SwapFrame(stB);
  EXPECT_EQ(stA._buffer, pucB);
  EXPECT_EQ(stB._buffer, pucA);
  EXPECT_EQ(stA._length, 20u);
  EXPECT_EQ(stB._length, VideoFrame::kReferenceBytes);
  EXPECT_EQ(stB._rawType, static_cast<uint32_t>(kVideoPixelBuffer));
  EXPECT_EQ(stA._rawType, static_cast<uint32_t>(kVideoI420));
  EXPECT_EQ(stB._width, 1u);
  EXPECT_EQ(stA._height, 2u);
  EXPECT_EQ(stB._flag1, 1);
  EXPECT_EQ(stB._spare, 9u);
  EXPECT_EQ(stB._fastMotionState, 4u);
  EXPECT_EQ(stB.PixelBuffer(), pBuffer);
  EXPECT_EQ(CVPixelBufferGetRetainCount(pBuffer), 2u);  // nothing taken or released
  CVBufferRelease(pBuffer);
}

}  // namespace
}  // namespace vxe_engine
