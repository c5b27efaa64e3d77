// arm64 NEON block copies, averages, chroma interpolation, the half-sample region filter and the
// macroblock-buffer helpers. Each writes exactly the bytes its portable twin in mc_c.cpp writes,
// for every row or byte count.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <stddef.h>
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

// ---- averages ---------------------------------------------------------------------------------

// Weighted average in 16-bit lanes with a rounding, saturating narrow: exact for weights -64..128.
inline uint8x16_t WAvg16(uint8x16_t a, uint8x16_t b, int16x8_t w1, int16x8_t w2) {
  const int16x8_t lo = vaddq_s16(vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(a))), w1),
                                 vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(b))), w2));
  const int16x8_t hi = vaddq_s16(vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(a))), w1),
                                 vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(b))), w2));
  return vcombine_u8(vqrshrun_n_s16(lo, 6), vqrshrun_n_s16(hi, 6));
}

inline uint8x8_t WAvg8(uint8x8_t a, uint8x8_t b, int16x8_t w1, int16x8_t w2) {
  const int16x8_t v = vaddq_s16(vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(a)), w1),
                                vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(b)), w2));
  return vqrshrun_n_s16(v, 6);
}

inline uint8x8_t Load4(const uint8_t *p) {
  uint32_t ui;
  memcpy(&ui, p, 4);
  return vreinterpret_u8_u32(vdup_n_u32(ui));
}

inline void Store4(uint8_t *p, uint8x8_t v) {
  const uint32_t ui = vget_lane_u32(vreinterpret_u32_u8(v), 0);
  memcpy(p, &ui, 4);
}

template <int W, int H>
void PixelAvgNeon(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc1, int32_t iSrc1Stride,
                  const uint8_t *pucSrc2, int32_t iSrc2Stride, int32_t iWeight) {
  const int16x8_t w1 = vdupq_n_s16(static_cast<int16_t>(iWeight));
  const int16x8_t w2 = vdupq_n_s16(static_cast<int16_t>(64 - iWeight));
  for (int32_t y = 0; y < H; ++y) {
    const uint8_t *a = pucSrc1 + y * iSrc1Stride;
    const uint8_t *b = pucSrc2 + y * iSrc2Stride;
    uint8_t *d = pucDst + y * iDstStride;
    if constexpr (W == 16) {
      const uint8x16_t va = vld1q_u8(a);
      const uint8x16_t vb = vld1q_u8(b);
      vst1q_u8(d, iWeight == 32 ? vrhaddq_u8(va, vb) : WAvg16(va, vb, w1, w2));
    } else if constexpr (W == 8) {
      const uint8x8_t va = vld1_u8(a);
      const uint8x8_t vb = vld1_u8(b);
      vst1_u8(d, iWeight == 32 ? vrhadd_u8(va, vb) : WAvg8(va, vb, w1, w2));
    } else {
      const uint8x8_t va = Load4(a);
      const uint8x8_t vb = Load4(b);
      Store4(d, iWeight == 32 ? vrhadd_u8(va, vb) : WAvg8(va, vb, w1, w2));
    }
  }
}

// ---- chroma motion compensation -----------------------------------------------------------------

// Bilinear eighth-sample interpolation of interleaved chroma: one row of 2 * width bytes is
// formed from the row and the row below, each at the pair and the pair to its right, then split
// into Cb and Cr.
void qvenc_mc_chroma_neon_arch64(uint8_t *pucDstCb, uint8_t *pucDstCr, int32_t iDstStride,
                                 const uint8_t *pucSrc, int32_t iSrcStride, int32_t iMvx,
                                 int32_t iMvy, int32_t iWidth, int32_t iHeight) {
  pucSrc += static_cast<ptrdiff_t>(iMvy >> 3) * iSrcStride + 2 * (iMvx >> 3);
  const int32_t iDx = iMvx & 7;
  const int32_t iDy = iMvy & 7;
  const uint8x8_t a = vdup_n_u8(static_cast<uint8_t>((8 - iDx) * (8 - iDy)));
  const uint8x8_t b = vdup_n_u8(static_cast<uint8_t>(iDx * (8 - iDy)));
  const uint8x8_t c = vdup_n_u8(static_cast<uint8_t>((8 - iDx) * iDy));
  const uint8x8_t d = vdup_n_u8(static_cast<uint8_t>(iDx * iDy));
  // Without a vertical fraction the row below weighs nothing and is not read, nor without a
  // horizontal one the pair to the right: the block's own samples stand in for them.
  const ptrdiff_t iBelow = iDy != 0 ? iSrcStride : 0;
  const int32_t iRight = iDx != 0 ? 2 : 0;
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *s = pucSrc + static_cast<ptrdiff_t>(y) * iSrcStride;
    const uint8_t *t = s + iBelow;
    if (iWidth == 8) {
      for (int32_t h = 0; h < 2; ++h) {
        uint16x8_t acc = vmull_u8(vld1_u8(s + 8 * h), a);
        acc = vmlal_u8(acc, vld1_u8(s + 8 * h + iRight), b);
        acc = vmlal_u8(acc, vld1_u8(t + 8 * h), c);
        acc = vmlal_u8(acc, vld1_u8(t + 8 * h + iRight), d);
        const uint8x8_t r = vrshrn_n_u16(acc, 6);
        const uint8x8_t cb = vuzp1_u8(r, r);
        const uint8x8_t cr = vuzp2_u8(r, r);
        Store4(pucDstCb + 4 * h, cb);
        Store4(pucDstCr + 4 * h, cr);
      }
    } else {
      // Widths 4 and 2: one group of up to 4 pairs; only the block's samples are stored.
      uint16x8_t acc = vmull_u8(vld1_u8(s), a);
      acc = vmlal_u8(acc, vld1_u8(s + iRight), b);
      acc = vmlal_u8(acc, vld1_u8(t), c);
      acc = vmlal_u8(acc, vld1_u8(t + iRight), d);
      const uint8x8_t r = vrshrn_n_u16(acc, 6);
      uint8_t aucCb[8];
      uint8_t aucCr[8];
      vst1_u8(aucCb, vuzp1_u8(r, r));
      vst1_u8(aucCr, vuzp2_u8(r, r));
      memcpy(pucDstCb, aucCb, static_cast<size_t>(iWidth));
      memcpy(pucDstCr, aucCr, static_cast<size_t>(iWidth));
    }
    pucDstCb += iDstStride;
    pucDstCr += iDstStride;
  }
}

// ---- 2:1 down-sampling
// ---------------------------------------------------------------------------

// 16 outputs per step from 32 samples of two rows: rounded vertical averages of the columns,
// then rounded averages of the pairs; the row's last outputs one at a time. Writes only the
// requested outputs.
void qvenc_frame_init_lowres_core_neon_arch64(const uint8_t *pucSrc, uint8_t *pucDst,
                                              int32_t iSrcStride, int32_t iDstStride,
                                              int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *r0 = pucSrc + static_cast<ptrdiff_t>(2 * y) * iSrcStride;
    const uint8_t *r1 = r0 + iSrcStride;
    uint8_t *d = pucDst + static_cast<ptrdiff_t>(y) * iDstStride;
    int32_t x = 0;
    for (; x + 16 <= iWidth; x += 16) {
      const uint8x16x2_t a = vld2q_u8(r0 + 2 * x);
      const uint8x16x2_t b = vld2q_u8(r1 + 2 * x);
      vst1q_u8(d + x, vrhaddq_u8(vrhaddq_u8(a.val[0], b.val[0]), vrhaddq_u8(a.val[1], b.val[1])));
    }
    for (; x < iWidth; ++x) {
      const int32_t iL = (r0[2 * x] + r1[2 * x] + 1) >> 1;
      const int32_t iR = (r0[2 * x + 1] + r1[2 * x + 1] + 1) >> 1;
      d[x] = static_cast<uint8_t>((iL + iR + 1) >> 1);
    }
  }
}

// ---- half-sample planes -------------------------------------------------------------------------

inline int16x8_t Widen(const uint8_t *p) {
  return vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p)));
}

// The six-tap sum of 8 positions along iStep, unrounded (fits 16 bits).
inline int16x8_t Tap8(const uint8_t *p, ptrdiff_t iStep) {
  const int16x8_t e = vaddq_s16(Widen(p - 2 * iStep), Widen(p + 3 * iStep));
  const int16x8_t f = vaddq_s16(Widen(p - iStep), Widen(p + 2 * iStep));
  const int16x8_t g = vaddq_s16(Widen(p), Widen(p + iStep));
  return vaddq_s16(vsubq_s16(e, vmulq_n_s16(f, 5)), vmulq_n_s16(g, 20));
}

inline int32_t TapScalar(const uint8_t *p, ptrdiff_t iStep) {
  return p[-2 * iStep] - 5 * p[-iStep] + 20 * p[0] + 20 * p[iStep] - 5 * p[2 * iStep] +
         p[3 * iStep];
}

// The centre value from six vertical sums: (a - 5b + 20c + 512) >> 10 as ((((a - b) >> 2) -
// (b - c)) >> 2) + c, rounded with (x + 32) >> 6, which is exact and stays in 16 bits.
inline uint8x8_t Centre8(const int16_t *ps) {
  const int16x8_t a = vaddq_s16(vld1q_s16(ps), vld1q_s16(ps + 5));
  const int16x8_t b = vaddq_s16(vld1q_s16(ps + 1), vld1q_s16(ps + 4));
  const int16x8_t c = vaddq_s16(vld1q_s16(ps + 2), vld1q_s16(ps + 3));
  const int16x8_t x =
      vaddq_s16(vshrq_n_s16(vsubq_s16(vshrq_n_s16(vsubq_s16(a, b), 2), vsubq_s16(b, c)), 2), c);
  return vqrshrun_n_s16(x, 6);
}

// Writes exactly the requested columns: groups of 8, then single samples.
void qvenc_hpel_filter_neon_arch64(uint8_t *pucDstH, uint8_t *pucDstV, uint8_t *pucDstC,
                                   const uint8_t *pucSrc, int32_t iStride, int32_t iWidth,
                                   int32_t iHeight, int16_t *psScratch) {
  constexpr int32_t kPrefetchRows = 8;  // the reference rows a few rows on, as the portable one
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *pucAhead = pucSrc + static_cast<ptrdiff_t>(kPrefetchRows) * iStride - 2;
    for (int32_t p = 0; p < iWidth + 5; p += 64)
      __builtin_prefetch(pucAhead + p);
    int32_t i = 0;
    for (; i + 8 <= iWidth + 5; i += 8)
      vst1q_s16(psScratch + i, Tap8(pucSrc - 2 + i, iStride));
    for (; i < iWidth + 5; ++i)
      psScratch[i] = static_cast<int16_t>(TapScalar(pucSrc - 2 + i, iStride));
    int32_t x = 0;
    for (; x + 8 <= iWidth; x += 8) {
      vst1_u8(pucDstV + x, vqrshrun_n_s16(vld1q_s16(psScratch + x + 2), 5));
      vst1_u8(pucDstC + x, Centre8(psScratch + x));
      vst1_u8(pucDstH + x, vqrshrun_n_s16(Tap8(pucSrc + x, 1), 5));
    }
    for (; x < iWidth; ++x) {
      pucDstV[x] = Qv264eClipPixel((psScratch[x + 2] + 16) >> 5);
      const int32_t iC = psScratch[x] - 5 * psScratch[x + 1] + 20 * psScratch[x + 2] +
                         20 * psScratch[x + 3] - 5 * psScratch[x + 4] + psScratch[x + 5];
      pucDstC[x] = Qv264eClipPixel((iC + 512) >> 10);
      pucDstH[x] = Qv264eClipPixel((TapScalar(pucSrc + x, 1) + 16) >> 5);
    }
    pucDstH += iStride;
    pucDstV += iStride;
    pucDstC += iStride;
    pucSrc += iStride;
  }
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
  pTable->avg[QV264E_PIXEL_16x16] = PixelAvgNeon<16, 16>;
  pTable->avg[QV264E_PIXEL_16x8] = PixelAvgNeon<16, 8>;
  pTable->avg[QV264E_PIXEL_8x16] = PixelAvgNeon<8, 16>;
  pTable->avg[QV264E_PIXEL_8x8] = PixelAvgNeon<8, 8>;
  pTable->avg[QV264E_PIXEL_8x4] = PixelAvgNeon<8, 4>;
  pTable->avg[QV264E_PIXEL_4x8] = PixelAvgNeon<4, 8>;
  pTable->avg[QV264E_PIXEL_4x4] = PixelAvgNeon<4, 4>;
  pTable->avg[QV264E_PIXEL_4x2] = PixelAvgNeon<4, 2>;
  pTable->mc_chroma = qvenc_mc_chroma_neon_arch64;
  pTable->hpel_filter = qvenc_hpel_filter_neon_arch64;
  pTable->frame_init_lowres_core = qvenc_frame_init_lowres_core_neon_arch64;
}

#endif  // __aarch64__
