// The serialised I420 frame parser, both forms, and a round trip of what it accepts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sdk/frame/zolt_i420_frame.h"
#include "sdk/frame/zolt_yuv_converter.h"
#include "sdk/sdk_internal.h"

using namespace lumora::sdk;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  SdkConsoleSetQuiet(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uiSize) {
  // An exact-size copy, so that a read past the input is caught.
  std::vector<uint8_t> bytes(pData, pData + uiSize);
  auto frame = ZOLTI420Frame::initWithBuffer(bytes.data(), bytes.size());
  auto frameData = ZOLTI420Frame::initWithData(bytes);
  if (static_cast<bool>(frame) && !frameData) std::abort();  // the data form only drops a limit
  if (!frame) return 0;
  const std::vector<uint8_t> again = frame->bytes();
  if (again.size() != 20u + static_cast<size_t>(frame->i420DataLength())) std::abort();
  if (std::memcmp(again.data() + 20, bytes.data() + 20, again.size() - 20) != 0) std::abort();
  if (frame->i420DataLength() <= 64 * 1024) {
    auto rotated = ZOLTYUVConverter::i420RotationWithFrameRotate(90, frame);
    if (!rotated || rotated->width() != frame->height()) std::abort();
    CVPixelBufferRef pixelBuffer = frame->convertToPixelBuffer();
    CVBufferRelease(pixelBuffer);
  }
  return 0;
}
