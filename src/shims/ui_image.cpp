#include "shims/ui_image.h"

#include <errno.h>

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

namespace {
// The eight bytes every PNG file starts with.
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}  // namespace

struct UIImageS {
  std::atomic<uint32_t> refs{1};
  std::vector<uint8_t> png;
};

extern "C" {

int UIImageCreateWithPNGData(const void *pData, size_t uiLength, UIImageRef *pOut) {
  if (pOut == nullptr || pData == nullptr || uiLength < sizeof(kPngSignature)) return EINVAL;
  if (std::memcmp(pData, kPngSignature, sizeof(kPngSignature)) != 0) return EINVAL;
  UIImageS *pImage = new (std::nothrow) UIImageS;
  if (pImage == nullptr) return ENOMEM;
  try {
    const uint8_t *p = static_cast<const uint8_t *>(pData);
    pImage->png.assign(p, p + uiLength);
  } catch (...) {
    delete pImage;
    return ENOMEM;
  }
  *pOut = pImage;
  return 0;
}

UIImageRef UIImageRetain(UIImageRef image) {
  if (image != nullptr) image->refs.fetch_add(1, std::memory_order_relaxed);
  return image;
}

void UIImageRelease(UIImageRef image) {
  if (image != nullptr && image->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete image;
}

int UIImagePNGRepresentation(UIImageRef image, const uint8_t **ppData, size_t *puiLength) {
  if (image == nullptr || ppData == nullptr || puiLength == nullptr) return EINVAL;
  *ppData = image->png.data();
  *puiLength = image->png.size();
  return 0;
}

}  // extern "C"
