// arm64 NEON pixel comparison kernels. Each returns exactly what its portable twin in pixel_c.cpp
// returns for every input of 8-bit samples.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// Two rows of 4 samples in one vector (row 0 in lanes 0-3).
inline uint8x8_t Load4x2(const uint8_t *pucRow0, const uint8_t *pucRow1) {
  uint32_t uiRow0;
  uint32_t uiRow1;
  memcpy(&uiRow0, pucRow0, 4);
  memcpy(&uiRow1, pucRow1, 4);
  return vreinterpret_u8_u32(vset_lane_u32(uiRow1, vdup_n_u32(uiRow0), 1));
}

// ---- SAD and SSD ---------------------------------------------------------------------------

template <int W, int H>
uint32_t SadNeon(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  uint16x8_t acc = vdupq_n_u16(0);  // at most 2 x 16 x 255 per lane
  if (W == 16) {
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
      const uint8x16_t a = vld1q_u8(pucA);
      const uint8x16_t b = vld1q_u8(pucB);
      acc = vabal_u8(acc, vget_low_u8(a), vget_low_u8(b));
      acc = vabal_u8(acc, vget_high_u8(a), vget_high_u8(b));
    }
  } else if (W == 8) {
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
      acc = vabal_u8(acc, vld1_u8(pucA), vld1_u8(pucB));
    }
  } else {
    for (int32_t y = 0; y < H; y += 2, pucA += 2 * iStrideA, pucB += 2 * iStrideB) {
      acc = vabal_u8(acc, Load4x2(pucA, pucA + iStrideA), Load4x2(pucB, pucB + iStrideB));
    }
  }
  return vaddlvq_u16(acc);
}

inline uint32x4_t SsdAccumulate(uint32x4_t acc, uint8x8_t a, uint8x8_t b) {
  const uint8x8_t d = vabd_u8(a, b);
  return vpadalq_u16(acc, vmull_u8(d, d));
}

template <int W, int H>
uint32_t SsdNeon(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  uint32x4_t acc = vdupq_n_u32(0);
  if (W == 16) {
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
      const uint8x16_t a = vld1q_u8(pucA);
      const uint8x16_t b = vld1q_u8(pucB);
      acc = SsdAccumulate(acc, vget_low_u8(a), vget_low_u8(b));
      acc = SsdAccumulate(acc, vget_high_u8(a), vget_high_u8(b));
    }
  } else if (W == 8) {
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
      acc = SsdAccumulate(acc, vld1_u8(pucA), vld1_u8(pucB));
    }
  } else {
    for (int32_t y = 0; y < H; y += 2, pucA += 2 * iStrideA, pucB += 2 * iStrideB) {
      acc = SsdAccumulate(acc, Load4x2(pucA, pucA + iStrideA), Load4x2(pucB, pucB + iStrideB));
    }
  }
  return vaddvq_u32(acc);
}

// ---- SATD (4x4 Hadamard) -------------------------------------------------------------------

inline int16x4_t Diff4(const uint8_t *pucA, const uint8_t *pucB) {
  uint32_t uiA;
  uint32_t uiB;
  memcpy(&uiA, pucA, 4);
  memcpy(&uiB, pucB, 4);
  const uint16x8_t d =
      vsubl_u8(vreinterpret_u8_u32(vdup_n_u32(uiA)), vreinterpret_u8_u32(vdup_n_u32(uiB)));
  return vreinterpret_s16_u16(vget_low_u16(d));
}

// Sum of |T| / 2 over two side-by-side 4x4 blocks (rows r0..r3, left block in lanes 0-3). The last
// butterfly stage is folded into max(|a|, |b|) = (|a + b| + |a - b|) / 2, so no halving is needed.
inline uint16x8_t Satd8x4Rows(int16x8_t r0, int16x8_t r1, int16x8_t r2, int16x8_t r3) {
  const int16x8_t t0 = vaddq_s16(r0, r1);
  const int16x8_t t1 = vsubq_s16(r0, r1);
  const int16x8_t t2 = vaddq_s16(r2, r3);
  const int16x8_t t3 = vsubq_s16(r2, r3);
  const int16x8_t v0 = vaddq_s16(t0, t2);
  const int16x8_t v1 = vaddq_s16(t1, t3);
  const int16x8_t v2 = vsubq_s16(t0, t2);
  const int16x8_t v3 = vsubq_s16(t1, t3);
  // Transpose each 4x4 half: columns become vectors.
  const int16x8_t a0 = vtrn1q_s16(v0, v1);
  const int16x8_t a1 = vtrn2q_s16(v0, v1);
  const int16x8_t a2 = vtrn1q_s16(v2, v3);
  const int16x8_t a3 = vtrn2q_s16(v2, v3);
  const int16x8_t c0 =
      vreinterpretq_s16_s32(vtrn1q_s32(vreinterpretq_s32_s16(a0), vreinterpretq_s32_s16(a2)));
  const int16x8_t c2 =
      vreinterpretq_s16_s32(vtrn2q_s32(vreinterpretq_s32_s16(a0), vreinterpretq_s32_s16(a2)));
  const int16x8_t c1 =
      vreinterpretq_s16_s32(vtrn1q_s32(vreinterpretq_s32_s16(a1), vreinterpretq_s32_s16(a3)));
  const int16x8_t c3 =
      vreinterpretq_s16_s32(vtrn2q_s32(vreinterpretq_s32_s16(a1), vreinterpretq_s32_s16(a3)));
  const int16x8_t h0 = vaddq_s16(c0, c1);
  const int16x8_t h1 = vsubq_s16(c0, c1);
  const int16x8_t h2 = vaddq_s16(c2, c3);
  const int16x8_t h3 = vsubq_s16(c2, c3);
  const uint16x8_t m0 =
      vmaxq_u16(vreinterpretq_u16_s16(vabsq_s16(h0)), vreinterpretq_u16_s16(vabsq_s16(h2)));
  const uint16x8_t m1 =
      vmaxq_u16(vreinterpretq_u16_s16(vabsq_s16(h1)), vreinterpretq_u16_s16(vabsq_s16(h3)));
  return vaddq_u16(m0, m1);
}

inline uint16x4_t Satd4x4Rows(int16x4_t r0, int16x4_t r1, int16x4_t r2, int16x4_t r3) {
  const int16x4_t t0 = vadd_s16(r0, r1);
  const int16x4_t t1 = vsub_s16(r0, r1);
  const int16x4_t t2 = vadd_s16(r2, r3);
  const int16x4_t t3 = vsub_s16(r2, r3);
  const int16x4_t v0 = vadd_s16(t0, t2);
  const int16x4_t v1 = vadd_s16(t1, t3);
  const int16x4_t v2 = vsub_s16(t0, t2);
  const int16x4_t v3 = vsub_s16(t1, t3);
  const int16x4_t a0 = vtrn1_s16(v0, v1);
  const int16x4_t a1 = vtrn2_s16(v0, v1);
  const int16x4_t a2 = vtrn1_s16(v2, v3);
  const int16x4_t a3 = vtrn2_s16(v2, v3);
  const int16x4_t c0 =
      vreinterpret_s16_s32(vtrn1_s32(vreinterpret_s32_s16(a0), vreinterpret_s32_s16(a2)));
  const int16x4_t c2 =
      vreinterpret_s16_s32(vtrn2_s32(vreinterpret_s32_s16(a0), vreinterpret_s32_s16(a2)));
  const int16x4_t c1 =
      vreinterpret_s16_s32(vtrn1_s32(vreinterpret_s32_s16(a1), vreinterpret_s32_s16(a3)));
  const int16x4_t c3 =
      vreinterpret_s16_s32(vtrn2_s32(vreinterpret_s32_s16(a1), vreinterpret_s32_s16(a3)));
  const int16x4_t h0 = vadd_s16(c0, c1);
  const int16x4_t h1 = vsub_s16(c0, c1);
  const int16x4_t h2 = vadd_s16(c2, c3);
  const int16x4_t h3 = vsub_s16(c2, c3);
  const uint16x4_t m0 =
      vmax_u16(vreinterpret_u16_s16(vabs_s16(h0)), vreinterpret_u16_s16(vabs_s16(h2)));
  const uint16x4_t m1 =
      vmax_u16(vreinterpret_u16_s16(vabs_s16(h1)), vreinterpret_u16_s16(vabs_s16(h3)));
  return vadd_u16(m0, m1);
}

template <int W, int H>
uint32_t SatdNeon(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  uint32x4_t acc = vdupq_n_u32(0);
  for (int32_t y = 0; y < H; y += 4) {
    const uint8_t *pucRowA = pucA + y * iStrideA;
    const uint8_t *pucRowB = pucB + y * iStrideB;
    if (W == 4) {
      const uint16x4_t s =
          Satd4x4Rows(Diff4(pucRowA, pucRowB), Diff4(pucRowA + iStrideA, pucRowB + iStrideB),
                      Diff4(pucRowA + 2 * iStrideA, pucRowB + 2 * iStrideB),
                      Diff4(pucRowA + 3 * iStrideA, pucRowB + 3 * iStrideB));
      acc = vaddw_u16(acc, s);
      continue;
    }
    for (int32_t x = 0; x < W; x += 8) {
      const uint16x8_t s =
          Satd8x4Rows(Qv264eNeonDiff8(pucRowA + x, pucRowB + x),
                      Qv264eNeonDiff8(pucRowA + iStrideA + x, pucRowB + iStrideB + x),
                      Qv264eNeonDiff8(pucRowA + 2 * iStrideA + x, pucRowB + 2 * iStrideB + x),
                      Qv264eNeonDiff8(pucRowA + 3 * iStrideA + x, pucRowB + 3 * iStrideB + x));
      acc = vpadalq_u16(acc, s);
    }
  }
  return vaddvq_u32(acc);
}

// ---- SA8D (8x8 Hadamard) -------------------------------------------------------------------

inline void Hadamard8(int16x8_t r[8]) {
  for (int32_t iSpan = 1; iSpan < 8; iSpan <<= 1) {
    for (int32_t i = 0; i < 8; i += 2 * iSpan) {
      for (int32_t j = i; j < i + iSpan; ++j) {
        const int16x8_t a = r[j];
        const int16x8_t b = r[j + iSpan];
        r[j] = vaddq_s16(a, b);
        r[j + iSpan] = vsubq_s16(a, b);
      }
    }
  }
}

// Sum of |T| of one 8x8 difference block; every coefficient fits 16 bits (|T| <= 64 x 255).
inline uint32x4_t Sa8dBlock(uint32x4_t acc, const uint8_t *pucA, int32_t iStrideA,
                            const uint8_t *pucB, int32_t iStrideB) {
  int16x8_t r[8];
  for (int32_t y = 0; y < 8; ++y)
    r[y] = Qv264eNeonDiff8(pucA + y * iStrideA, pucB + y * iStrideB);
  Hadamard8(r);
  Qv264eNeonTranspose8x8(r);
  Hadamard8(r);
  for (int32_t i = 0; i < 8; ++i)
    acc = vpadalq_u16(acc, vreinterpretq_u16_s16(vabsq_s16(r[i])));
  return acc;
}

template <int W, int H>
uint32_t Sa8dNeon(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  uint32x4_t acc = vdupq_n_u32(0);
  for (int32_t y = 0; y < H; y += 8) {
    for (int32_t x = 0; x < W; x += 8) {
      acc = Sa8dBlock(acc, pucA + y * iStrideA + x, iStrideA, pucB + y * iStrideB + x, iStrideB);
    }
  }
  return (vaddvq_u32(acc) + 2) >> 2;
}

// ---- multi-candidate SAD -------------------------------------------------------------------

// SAD of the source block (pitch 16) against N candidates sharing one stride, source read once.
template <int W, int H, int N>
void SadMultiNeon(const uint8_t *pucSrc, const uint8_t *const apucRef[N], int32_t iRefStride,
                  int32_t *piScores) {
  uint16x8_t acc[N];
  for (int32_t k = 0; k < N; ++k)
    acc[k] = vdupq_n_u16(0);
  for (int32_t y = 0; y < H; y += (W == 4 ? 2 : 1)) {
    const uint8_t *pucS = pucSrc + y * kFenc;
    if (W == 16) {
      const uint8x16_t s = vld1q_u8(pucS);
      for (int32_t k = 0; k < N; ++k) {
        const uint8x16_t r = vld1q_u8(apucRef[k] + y * iRefStride);
        acc[k] = vabal_u8(acc[k], vget_low_u8(s), vget_low_u8(r));
        acc[k] = vabal_u8(acc[k], vget_high_u8(s), vget_high_u8(r));
      }
    } else if (W == 8) {
      const uint8x8_t s = vld1_u8(pucS);
      for (int32_t k = 0; k < N; ++k)
        acc[k] = vabal_u8(acc[k], s, vld1_u8(apucRef[k] + y * iRefStride));
    } else {
      const uint8x8_t s = Load4x2(pucS, pucS + kFenc);
      for (int32_t k = 0; k < N; ++k) {
        const uint8_t *pucR = apucRef[k] + y * iRefStride;
        acc[k] = vabal_u8(acc[k], s, Load4x2(pucR, pucR + iRefStride));
      }
    }
  }
  for (int32_t k = 0; k < N; ++k)
    piScores[k] = static_cast<int32_t>(vaddlvq_u16(acc[k]));
}

template <int W, int H>
void SadX3Neon(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
               const uint8_t *pucRef2, int32_t iRefStride, int32_t aiScores[3]) {
  const uint8_t *const apucRef[3] = {pucRef0, pucRef1, pucRef2};
  SadMultiNeon<W, H, 3>(pucSrc, apucRef, iRefStride, aiScores);
}

template <int W, int H>
void SadX4Neon(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
               const uint8_t *pucRef2, const uint8_t *pucRef3, int32_t iRefStride,
               int32_t aiScores[4]) {
  const uint8_t *const apucRef[4] = {pucRef0, pucRef1, pucRef2, pucRef3};
  SadMultiNeon<W, H, 4>(pucSrc, apucRef, iRefStride, aiScores);
}

// ---- intra three-mode costs ----------------------------------------------------------------

uint32_t qvenc_pixel_sad_16x16_neon_arch64(const uint8_t *a, int32_t sa, const uint8_t *b,
                                           int32_t sb) {
  return SadNeon<16, 16>(a, sa, b, sb);
}
uint32_t qvenc_pixel_satd_16x16_neon_arch64(const uint8_t *a, int32_t sa, const uint8_t *b,
                                            int32_t sb) {
  return SatdNeon<16, 16>(a, sa, b, sb);
}
uint32_t qvenc_pixel_sa8d_8x8_neon_arch64(const uint8_t *a, int32_t sa, const uint8_t *b,
                                          int32_t sb) {
  return Sa8dNeon<8, 8>(a, sa, b, sb);
}

// ---- variance ------------------------------------------------------------------------------

template <int N>
uint64_t VarNeon(const uint8_t *pucPix, int32_t iStride) {
  uint16x8_t sum = vdupq_n_u16(0);
  uint32x4_t sqr = vdupq_n_u32(0);
  for (int32_t y = 0; y < N; ++y, pucPix += iStride) {
    if (N == 16) {
      const uint8x16_t p = vld1q_u8(pucPix);
      sum = vpadalq_u8(sum, p);
      sqr = vpadalq_u16(sqr, vmull_u8(vget_low_u8(p), vget_low_u8(p)));
      sqr = vpadalq_u16(sqr, vmull_u8(vget_high_u8(p), vget_high_u8(p)));
    } else {
      const uint8x8_t p = vld1_u8(pucPix);
      sum = vaddw_u8(sum, p);
      sqr = vpadalq_u16(sqr, vmull_u8(p, p));
    }
  }
  return vaddlvq_u16(sum) + (static_cast<uint64_t>(vaddvq_u32(sqr)) << 32);
}

}  // namespace

void armneon_InitPixelFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  const QV264E_PixelCmpFxn apfnSad[QV264E_PIXEL_SIZES] = {qvenc_pixel_sad_16x16_neon_arch64,
                                                          SadNeon<16, 8>,
                                                          SadNeon<8, 16>,
                                                          SadNeon<8, 8>,
                                                          SadNeon<8, 4>,
                                                          SadNeon<4, 8>,
                                                          SadNeon<4, 4>};
  const QV264E_PixelCmpFxn apfnSsd[QV264E_PIXEL_SIZES] = {
      SsdNeon<16, 16>, SsdNeon<16, 8>, SsdNeon<8, 16>, SsdNeon<8, 8>,
      SsdNeon<8, 4>,   SsdNeon<4, 8>,  SsdNeon<4, 4>};
  const QV264E_PixelCmpFxn apfnSatd[QV264E_PIXEL_SIZES] = {qvenc_pixel_satd_16x16_neon_arch64,
                                                           SatdNeon<16, 8>,
                                                           SatdNeon<8, 16>,
                                                           SatdNeon<8, 8>,
                                                           SatdNeon<8, 4>,
                                                           SatdNeon<4, 8>,
                                                           SatdNeon<4, 4>};
  const QV264E_PixelCmpX3Fxn apfnSadX3[QV264E_PIXEL_SIZES] = {
      SadX3Neon<16, 16>, SadX3Neon<16, 8>, SadX3Neon<8, 16>, SadX3Neon<8, 8>,
      SadX3Neon<8, 4>,   SadX3Neon<4, 8>,  SadX3Neon<4, 4>};
  const QV264E_PixelCmpX4Fxn apfnSadX4[QV264E_PIXEL_SIZES] = {
      SadX4Neon<16, 16>, SadX4Neon<16, 8>, SadX4Neon<8, 16>, SadX4Neon<8, 8>,
      SadX4Neon<8, 4>,   SadX4Neon<4, 8>,  SadX4Neon<4, 4>};
  for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i) {
    pTable->sad[i] = apfnSad[i];
    pTable->ssd[i] = apfnSsd[i];
    pTable->satd[i] = apfnSatd[i];
    pTable->sad_x3[i] = apfnSadX3[i];
    pTable->sad_x4[i] = apfnSadX4[i];
  }
  pTable->sa8d[QV264E_PIXEL_16x16] = Sa8dNeon<16, 16>;
  pTable->sa8d[QV264E_PIXEL_8x8] = qvenc_pixel_sa8d_8x8_neon_arch64;
  pTable->intra_sad_x3[QV264E_INTRA_X3_16x16] =
      IntraX3<qvenc_predict_16x16_v_neon_arch64, qvenc_predict_16x16_h_neon_arch64,
              qvenc_predict_16x16_dc_neon_arch64, qvenc_pixel_sad_16x16_neon_arch64>;
  pTable->intra_satd_x3[QV264E_INTRA_X3_16x16] =
      IntraX3<qvenc_predict_16x16_v_neon_arch64, qvenc_predict_16x16_h_neon_arch64,
              qvenc_predict_16x16_dc_neon_arch64, qvenc_pixel_satd_16x16_neon_arch64>;
  pTable->intra_satd_x3[QV264E_INTRA_X3_8x8] =
      Intra8x8X3From<qvenc_predict_8x8_v_neon_arch64, qvenc_predict_8x8_h_neon_arch64,
                     qvenc_predict_8x8_dc_neon_arch64, qvenc_pixel_sa8d_8x8_neon_arch64>;
  pTable->var_16x16 = VarNeon<16>;
  pTable->var_8x8 = VarNeon<8>;
}

#endif  // __aarch64__
