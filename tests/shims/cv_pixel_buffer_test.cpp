#include "shims/cv_pixel_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct LayoutCase {
  const char *pszName;
  OSType format;
  size_t width;
  size_t height;
  size_t planes;  // as reported: 0 for the packed layout
  // width and height of each laid-out plane
  std::vector<std::pair<size_t, size_t>> planeSizes;
  size_t minBytesPerRow0;
};

const LayoutCase kLayouts[] = {
    {"Bgra", kCVPixelFormatType_32BGRA, 33, 7, 0, {{33, 7}}, 33 * 4},
    {"Nv12VideoRange",
     kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange,
     64,
     48,
     2,
     {{64, 48}, {32, 24}},
     64},
    {"Nv12FullRangeOdd",
     kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
     31,
     17,
     2,
     {{31, 17}, {16, 9}},
     31},
    {"I420Odd", kCVPixelFormatType_420YpCbCr8Planar, 17, 3, 3, {{17, 3}, {9, 2}, {9, 2}}, 17},
};

class PixelBufferLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PixelBufferLayout, PlanesAreDisjointAndCoverEveryRow) {
  const LayoutCase &c = GetParam();
  CVPixelBufferRef buf = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(c.width, c.height, c.format, &buf), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferGetWidth(buf), c.width);
  EXPECT_EQ(CVPixelBufferGetHeight(buf), c.height);
  EXPECT_EQ(CVPixelBufferGetPixelFormatType(buf), c.format);
  EXPECT_EQ(CVPixelBufferGetPlaneCount(buf), c.planes);
  EXPECT_GE(CVPixelBufferGetBytesPerRow(buf), c.minBytesPerRow0);
  ASSERT_EQ(CVPixelBufferLockBaseAddress(buf, 0), kCVReturnSuccess);

  // Write a distinct byte over every row of every plane; a later plane must not overwrite an
  // earlier one, and everything stays inside the reported data size.
  const auto *pBase = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buf));
  size_t total = 0;
  for (size_t p = 0; p < c.planeSizes.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(CVPixelBufferGetWidthOfPlane(buf, p), c.planeSizes[p].first);
    EXPECT_EQ(CVPixelBufferGetHeightOfPlane(buf, p), c.planeSizes[p].second);
    auto *pPlane = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(buf, p));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buf, p);
    ASSERT_NE(pPlane, nullptr);
    EXPECT_EQ(stride % 16, 0u);
    const size_t bytes = stride * c.planeSizes[p].second;
    ASSERT_LE(static_cast<size_t>(pPlane - pBase) + bytes, CVPixelBufferGetDataSize(buf));
    std::memset(pPlane, static_cast<int>(p + 1), bytes);
    total += bytes;
  }
  for (size_t p = 0; p < c.planeSizes.size(); ++p) {
    const auto *pPlane = static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(buf, p));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buf, p);
    EXPECT_EQ(pPlane[stride * c.planeSizes[p].second - 1], p + 1);
  }
  EXPECT_EQ(total, CVPixelBufferGetDataSize(buf));
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(buf, c.planeSizes.size()), nullptr);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(buf, 0), kCVReturnSuccess);
  EXPECT_EQ(CVPixelBufferUnlockBaseAddress(buf, 0), kCVReturnUnlockFailed);
  CVBufferRelease(buf);
}

INSTANTIATE_TEST_SUITE_P(Formats, PixelBufferLayout, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(PixelBuffer, CreateRefusesBadArguments) {
  CVPixelBufferRef buf = nullptr;
  EXPECT_EQ(CVPixelBufferCreate(16, 16, kCVPixelFormatType_32BGRA, nullptr),
            kCVReturnInvalidArgument);
  EXPECT_EQ(CVPixelBufferCreate(0, 16, kCVPixelFormatType_32BGRA, &buf), kCVReturnInvalidSize);
  EXPECT_EQ(
      CVPixelBufferCreate(16, LUMORA_PIXEL_BUFFER_MAX_SIDE + 1, kCVPixelFormatType_32BGRA, &buf),
      kCVReturnInvalidSize);
  EXPECT_EQ(CVPixelBufferCreate(16, 16, LUMORA_FOURCC('x', 'x', 'x', 'x'), &buf),
            kCVReturnInvalidPixelFormat);
  EXPECT_EQ(buf, nullptr);  // untouched on failure
  // Null is tolerated everywhere.
  EXPECT_EQ(CVPixelBufferGetWidth(nullptr), 0u);
  EXPECT_EQ(CVPixelBufferGetBaseAddressOfPlane(nullptr, 0), nullptr);
  EXPECT_EQ(CVPixelBufferLockBaseAddress(nullptr, 0), kCVReturnInvalidArgument);
  CVBufferRelease(nullptr);
}

// Owners on several threads retain and release at once; the buffer survives until the last
// release (ASan reports a use after free or a leak otherwise).
TEST(PixelBuffer, RetainReleaseAcrossThreads) {
  CVPixelBufferRef buf = nullptr;
  ASSERT_EQ(CVPixelBufferCreate(64, 64, kCVPixelFormatType_420YpCbCr8Planar, &buf),
            kCVReturnSuccess);
  constexpr int kThreads = 8;
  constexpr int kRounds = 10000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([buf, t] {
      for (int i = 0; i < kRounds; ++i) {
        CVPixelBufferRef mine = CVPixelBufferRetain(buf);
        // Each thread touches a byte of its own: the pixels are not what is shared here.
        static_cast<uint8_t *>(CVPixelBufferGetBaseAddressOfPlane(mine, 0))[t] = 1;
        CVBufferRelease(mine);
      }
    });
  }
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(CVPixelBufferGetRetainCount(buf), 1u);
  CVBufferRelease(buf);
}

}  // namespace
