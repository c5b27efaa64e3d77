#include "shims/cv_pixel_buffer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kMaxPlanes = 3;
constexpr size_t kRowAlign = 16;  // rows start on 16-byte boundaries, as SIMD readers expect

struct Plane {
  size_t width = 0;
  size_t height = 0;
  size_t bytesPerRow = 0;
  size_t offset = 0;
};

size_t AlignRow(size_t bytes) { return (bytes + kRowAlign - 1) / kRowAlign * kRowAlign; }

}  // namespace

struct CVPixelBufferS {
  std::atomic<uint32_t> refs{1};
  std::atomic<uint32_t> locks{0};
  OSType format = 0;
  size_t width = 0;
  size_t height = 0;
  size_t planeCount = 0;  // planes actually laid out (1 for 'BGRA')
  Plane planes[kMaxPlanes];
  size_t dataSize = 0;
  uint8_t *data = nullptr;
};

namespace {

// Lays out the planes of a format; false for a format this stand-in does not know.
bool LayOut(CVPixelBufferS *pBuf) {
  const size_t w = pBuf->width;
  const size_t h = pBuf->height;
  const size_t cw = (w + 1) / 2;
  const size_t ch = (h + 1) / 2;
  switch (pBuf->format) {
    case kCVPixelFormatType_32BGRA:
      pBuf->planeCount = 1;
      pBuf->planes[0] = {w, h, AlignRow(w * 4), 0};
      break;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
      pBuf->planeCount = 2;
      pBuf->planes[0] = {w, h, AlignRow(w), 0};
      pBuf->planes[1] = {cw, ch, AlignRow(cw * 2), 0};
      break;
    case kCVPixelFormatType_420YpCbCr8Planar:
      pBuf->planeCount = 3;
      pBuf->planes[0] = {w, h, AlignRow(w), 0};
      pBuf->planes[1] = {cw, ch, AlignRow(cw), 0};
      pBuf->planes[2] = {cw, ch, AlignRow(cw), 0};
      break;
    default:
      return false;
  }
  size_t offset = 0;
  for (size_t i = 0; i < pBuf->planeCount; ++i) {
    pBuf->planes[i].offset = offset;
    offset += pBuf->planes[i].bytesPerRow * pBuf->planes[i].height;
  }
  pBuf->dataSize = offset;
  return true;
}

const Plane *GetPlane(CVPixelBufferRef buffer, size_t plane) {
  if (buffer == nullptr || plane >= buffer->planeCount) return nullptr;
  return &buffer->planes[plane];
}

}  // namespace

extern "C" {

CVReturn CVPixelBufferCreate(size_t width, size_t height, OSType format, CVPixelBufferRef *pOut) {
  if (pOut == nullptr) return kCVReturnInvalidArgument;
  if (width == 0 || height == 0 || width > LUMORA_PIXEL_BUFFER_MAX_SIDE ||
      height > LUMORA_PIXEL_BUFFER_MAX_SIDE) {
    return kCVReturnInvalidSize;
  }
  CVPixelBufferS *pBuf = new (std::nothrow) CVPixelBufferS;
  if (pBuf == nullptr) return kCVReturnAllocationFailed;
  pBuf->format = format;
  pBuf->width = width;
  pBuf->height = height;
  if (!LayOut(pBuf)) {
    delete pBuf;
    return kCVReturnInvalidPixelFormat;
  }
  pBuf->data = static_cast<uint8_t *>(std::calloc(1, pBuf->dataSize));
  if (pBuf->data == nullptr) {
    delete pBuf;
    return kCVReturnAllocationFailed;
  }
  *pOut = pBuf;
  return kCVReturnSuccess;
}

CVPixelBufferRef CVPixelBufferRetain(CVPixelBufferRef buffer) {
  if (buffer != nullptr) buffer->refs.fetch_add(1, std::memory_order_relaxed);
  return buffer;
}

void CVBufferRelease(CVPixelBufferRef buffer) {
  if (buffer == nullptr) return;
  if (buffer->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::free(buffer->data);
  delete buffer;
}

void CVPixelBufferRelease(CVPixelBufferRef buffer) { CVBufferRelease(buffer); }

uint32_t CVPixelBufferGetRetainCount(CVPixelBufferRef buffer) {
  return buffer == nullptr ? 0 : buffer->refs.load(std::memory_order_acquire);
}

CVReturn CVPixelBufferLockBaseAddress(CVPixelBufferRef buffer, uint64_t /*lockFlags*/) {
  if (buffer == nullptr) return kCVReturnInvalidArgument;
  buffer->locks.fetch_add(1, std::memory_order_acq_rel);
  return kCVReturnSuccess;
}

CVReturn CVPixelBufferUnlockBaseAddress(CVPixelBufferRef buffer, uint64_t /*unlockFlags*/) {
  if (buffer == nullptr) return kCVReturnInvalidArgument;
  uint32_t uiLocks = buffer->locks.load(std::memory_order_acquire);
  do {
    if (uiLocks == 0) return kCVReturnUnlockFailed;
  } while (!buffer->locks.compare_exchange_weak(uiLocks, uiLocks - 1, std::memory_order_acq_rel));
  return kCVReturnSuccess;
}

size_t CVPixelBufferGetWidth(CVPixelBufferRef buffer) {
  return buffer == nullptr ? 0 : buffer->width;
}

size_t CVPixelBufferGetHeight(CVPixelBufferRef buffer) {
  return buffer == nullptr ? 0 : buffer->height;
}

OSType CVPixelBufferGetPixelFormatType(CVPixelBufferRef buffer) {
  return buffer == nullptr ? 0 : buffer->format;
}

int CVPixelBufferIsPlanar(CVPixelBufferRef buffer) {
  return (buffer != nullptr && buffer->format != kCVPixelFormatType_32BGRA) ? 1 : 0;
}

size_t CVPixelBufferGetPlaneCount(CVPixelBufferRef buffer) {
  return CVPixelBufferIsPlanar(buffer) ? buffer->planeCount : 0;
}

size_t CVPixelBufferGetDataSize(CVPixelBufferRef buffer) {
  return buffer == nullptr ? 0 : buffer->dataSize;
}

void *CVPixelBufferGetBaseAddress(CVPixelBufferRef buffer) {
  return CVPixelBufferGetBaseAddressOfPlane(buffer, 0);
}

size_t CVPixelBufferGetBytesPerRow(CVPixelBufferRef buffer) {
  return CVPixelBufferGetBytesPerRowOfPlane(buffer, 0);
}

void *CVPixelBufferGetBaseAddressOfPlane(CVPixelBufferRef buffer, size_t plane) {
  const Plane *pPlane = GetPlane(buffer, plane);
  return pPlane == nullptr ? nullptr : buffer->data + pPlane->offset;
}

size_t CVPixelBufferGetBytesPerRowOfPlane(CVPixelBufferRef buffer, size_t plane) {
  const Plane *pPlane = GetPlane(buffer, plane);
  return pPlane == nullptr ? 0 : pPlane->bytesPerRow;
}

size_t CVPixelBufferGetWidthOfPlane(CVPixelBufferRef buffer, size_t plane) {
  const Plane *pPlane = GetPlane(buffer, plane);
  return pPlane == nullptr ? 0 : pPlane->width;
}

size_t CVPixelBufferGetHeightOfPlane(CVPixelBufferRef buffer, size_t plane) {
  const Plane *pPlane = GetPlane(buffer, plane);
  return pPlane == nullptr ? 0 : pPlane->height;
}

}  // extern "C"
