// arm64 NEON block copies and macroblock-buffer helpers. Each writes exactly the bytes its
// portable twin in mc_c.cpp writes, for every row or byte count.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// Four rows per step, then the rows that remain.
void qvenc_mc_copy_w16_neon_arch64(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc,
                                   int32_t iSrcStride, int32_t iRows) {
  int32_t y = 0;
  for (; y + 4 <= iRows; y += 4) {
    const uint8x16_t r0 = vld1q_u8(pucSrc + y * iSrcStride);
    const uint8x16_t r1 = vld1q_u8(pucSrc + (y + 1) * iSrcStride);
    const uint8x16_t r2 = vld1q_u8(pucSrc + (y + 2) * iSrcStride);
    const uint8x16_t r3 = vld1q_u8(pucSrc + (y + 3) * iSrcStride);
    vst1q_u8(pucDst + y * iDstStride, r0);
    vst1q_u8(pucDst + (y + 1) * iDstStride, r1);
    vst1q_u8(pucDst + (y + 2) * iDstStride, r2);
    vst1q_u8(pucDst + (y + 3) * iDstStride, r3);
  }
  for (; y < iRows; ++y)
    vst1q_u8(pucDst + y * iDstStride, vld1q_u8(pucSrc + y * iSrcStride));
}

void qvenc_mc_copy_w8_neon_arch64(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc,
                                  int32_t iSrcStride, int32_t iRows) {
  int32_t y = 0;
  for (; y + 4 <= iRows; y += 4) {
    const uint8x8_t r0 = vld1_u8(pucSrc + y * iSrcStride);
    const uint8x8_t r1 = vld1_u8(pucSrc + (y + 1) * iSrcStride);
    const uint8x8_t r2 = vld1_u8(pucSrc + (y + 2) * iSrcStride);
    const uint8x8_t r3 = vld1_u8(pucSrc + (y + 3) * iSrcStride);
    vst1_u8(pucDst + y * iDstStride, r0);
    vst1_u8(pucDst + (y + 1) * iDstStride, r1);
    vst1_u8(pucDst + (y + 2) * iDstStride, r2);
    vst1_u8(pucDst + (y + 3) * iDstStride, r3);
  }
  for (; y < iRows; ++y)
    vst1_u8(pucDst + y * iDstStride, vld1_u8(pucSrc + y * iSrcStride));
}

void qvenc_mc_copy_w4_neon_arch64(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc,
                                  int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y)
    memcpy(pucDst + y * iDstStride, pucSrc + y * iSrcStride, 4);
}

void qvenc_store_interleave_chroma_neon_arch64(uint8_t *pucDst, int32_t iDstStride,
                                               const uint8_t *pucCb, const uint8_t *pucCr,
                                               int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    uint8x8x2_t pair;
    pair.val[0] = vld1_u8(pucCb + y * kFdec);
    pair.val[1] = vld1_u8(pucCr + y * kFdec);
    vst2_u8(pucDst + y * iDstStride, pair);
  }
}

void LoadDeinterleave(uint8_t *pucDst, int32_t iDstStride, int32_t iCrOffset, const uint8_t *pucSrc,
                      int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    const uint8x8x2_t pair = vld2_u8(pucSrc + y * iSrcStride);
    vst1_u8(pucDst + y * iDstStride, pair.val[0]);
    vst1_u8(pucDst + y * iDstStride + iCrOffset, pair.val[1]);
  }
}

void qvenc_load_deinterleave_chroma_fdec_neon_arch64(uint8_t *pucDst, const uint8_t *pucSrc,
                                                     int32_t iSrcStride, int32_t iRows) {
  LoadDeinterleave(pucDst, kFdec, 16, pucSrc, iSrcStride, iRows);
}

void qvenc_load_deinterleave_chroma_fenc_neon_arch64(uint8_t *pucDst, const uint8_t *pucSrc,
                                                     int32_t iSrcStride, int32_t iRows) {
  LoadDeinterleave(pucDst, kFenc, 8, pucSrc, iSrcStride, iRows);
}

// 64-byte pieces, then 16-byte pieces, then single bytes: every count is copied in full.
void qvenc_memcpy_aligned_neon_arch64(void *pDst, const void *pSrc, int32_t iBytes) {
  uint8_t *pucDst = static_cast<uint8_t *>(pDst);
  const uint8_t *pucSrc = static_cast<const uint8_t *>(pSrc);
  int32_t i = 0;
  for (; i + 64 <= iBytes; i += 64)
    vst1q_u8_x4(pucDst + i, vld1q_u8_x4(pucSrc + i));
  for (; i + 16 <= iBytes; i += 16)
    vst1q_u8(pucDst + i, vld1q_u8(pucSrc + i));
  for (; i < iBytes; ++i)
    pucDst[i] = pucSrc[i];
}

void qvenc_memzero_aligned_neon_arch64(void *pDst, int32_t iBytes) {
  uint8_t *pucDst = static_cast<uint8_t *>(pDst);
  const uint8x16_t zero = vdupq_n_u8(0);
  int32_t i = 0;
  for (; i + 16 <= iBytes; i += 16)
    vst1q_u8(pucDst + i, zero);
  for (; i < iBytes; ++i)
    pucDst[i] = 0;
}

}  // namespace

void armneon_InitPixelMcFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->mc_copy_w16 = qvenc_mc_copy_w16_neon_arch64;
  pTable->mc_copy_w8 = qvenc_mc_copy_w8_neon_arch64;
  pTable->mc_copy_w4 = qvenc_mc_copy_w4_neon_arch64;
  pTable->store_interleave_chroma = qvenc_store_interleave_chroma_neon_arch64;
  pTable->load_deinterleave_chroma_fenc = qvenc_load_deinterleave_chroma_fenc_neon_arch64;
  pTable->load_deinterleave_chroma_fdec = qvenc_load_deinterleave_chroma_fdec_neon_arch64;
  pTable->memcpy_aligned = qvenc_memcpy_aligned_neon_arch64;
  pTable->memzero_aligned = qvenc_memzero_aligned_neon_arch64;
}

void armneon_InitDeblockFxn_arch64(QV264E_FXN_TABLE * /*pTable*/, uint32_t /*uiCpu*/) {
  // The deblocking group is installed with the loop filter; nothing to replace yet.
}

#endif  // __aarch64__
