/*
 * Images: a stand-in for the platform's image object, enough to dump a picture as a PNG file.
 *
 * An image here is made from the bytes of an encoded PNG picture (as the platform makes one
 * from data) and hands those bytes back as its PNG representation. Images are reference counted;
 * the create call hands one reference to the caller. Reference counts may change on any thread.
 */
#ifndef LUMORA_SHIMS_UI_IMAGE_H
#define LUMORA_SHIMS_UI_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UIImageS *UIImageRef;

/* UIImageCreateWithPNGData: an image over a copy of the PNG bytes. Returns 0; EINVAL for a null
 * output, null data or bytes that do not start with the PNG signature; ENOMEM. *pOut is written
 * only on success. */
int UIImageCreateWithPNGData(const void *pData, size_t uiLength, UIImageRef *pOut);
UIImageRef UIImageRetain(UIImageRef image);
void UIImageRelease(UIImageRef image);

/* UIImagePNGRepresentation: borrows the image's PNG bytes (valid while the image lives). Returns
 * 0, or EINVAL for a null argument. */
int UIImagePNGRepresentation(UIImageRef image, const uint8_t **ppData, size_t *puiLength);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SHIMS_UI_IMAGE_H */
