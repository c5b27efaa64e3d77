// x86-64 members of the interpolation and buffer slots.
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

namespace {

void qvenc_mc_copy_w16_sse2(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc,
                            int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pucDst),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(pucSrc)));
    pucSrc += iSrcStride;
    pucDst += iDstStride;
  }
}

void qvenc_mc_copy_w8_sse2(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc,
                           int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pucDst),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pucSrc)));
    pucSrc += iSrcStride;
    pucDst += iDstStride;
  }
}

}  // namespace

void x86_InitPixelMcFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) == 0) return;
  pTable->mc_copy_w16 = qvenc_mc_copy_w16_sse2;
  pTable->mc_copy_w8 = qvenc_mc_copy_w8_sse2;
}

#endif  // __x86_64__
