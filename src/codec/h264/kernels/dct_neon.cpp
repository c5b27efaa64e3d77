// arm64 NEON transform and scan kernels. Each produces exactly what its portable twin in
// dct_c.cpp produces. The forward transforms of 8-bit residuals fit 16-bit lanes; the inverse and
// DC transforms work in 32-bit lanes so that every 16-bit input gives the portable result.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// Forward 4-point core transform across four vectors (each lane independent).
inline void Dct4(int16x8_t &y0, int16x8_t &y1, int16x8_t &y2, int16x8_t &y3, int16x8_t x0,
                 int16x8_t x1, int16x8_t x2, int16x8_t x3) {
  const int16x8_t s03 = vaddq_s16(x0, x3);
  const int16x8_t d03 = vsubq_s16(x0, x3);
  const int16x8_t s12 = vaddq_s16(x1, x2);
  const int16x8_t d12 = vsubq_s16(x1, x2);
  y0 = vaddq_s16(s03, s12);
  y1 = vaddq_s16(vshlq_n_s16(d03, 1), d12);
  y2 = vsubq_s16(s03, s12);
  y3 = vsubq_s16(d03, vshlq_n_s16(d12, 1));
}

// Transposes the two 4x4 halves of four vectors.
inline void Transpose4x4Halves(int16x8_t &c0, int16x8_t &c1, int16x8_t &c2, int16x8_t &c3,
                               int16x8_t v0, int16x8_t v1, int16x8_t v2, int16x8_t v3) {
  const int32x4_t a0 = vreinterpretq_s32_s16(vtrn1q_s16(v0, v1));
  const int32x4_t a1 = vreinterpretq_s32_s16(vtrn2q_s16(v0, v1));
  const int32x4_t a2 = vreinterpretq_s32_s16(vtrn1q_s16(v2, v3));
  const int32x4_t a3 = vreinterpretq_s32_s16(vtrn2q_s16(v2, v3));
  c0 = vreinterpretq_s16_s32(vtrn1q_s32(a0, a2));
  c1 = vreinterpretq_s16_s32(vtrn1q_s32(a1, a3));
  c2 = vreinterpretq_s16_s32(vtrn2q_s32(a0, a2));
  c3 = vreinterpretq_s16_s32(vtrn2q_s32(a1, a3));
}

// Forward transform of two side-by-side 4x4 blocks given as four residual rows (left block in
// lanes 0-3); the right block's coefficients are dropped when psRight is null.
void SubDct4x4Pair(int16_t *psLeft, int16_t *psRight, int16x8_t r0, int16x8_t r1, int16x8_t r2,
                   int16x8_t r3) {
  int16x8_t v0, v1, v2, v3;
  Dct4(v0, v1, v2, v3, r0, r1, r2, r3);
  int16x8_t c0, c1, c2, c3;  // c_x: column x of each block, lanes = vertical frequency
  Transpose4x4Halves(c0, c1, c2, c3, v0, v1, v2, v3);
  int16x8_t u0, u1, u2, u3;  // u_k: horizontal frequency k, lanes = vertical frequency
  Dct4(u0, u1, u2, u3, c0, c1, c2, c3);
  vst1_s16(psLeft + 0, vget_low_s16(u0));
  vst1_s16(psLeft + 4, vget_low_s16(u1));
  vst1_s16(psLeft + 8, vget_low_s16(u2));
  vst1_s16(psLeft + 12, vget_low_s16(u3));
  if (psRight == nullptr) return;
  vst1_s16(psRight + 0, vget_high_s16(u0));
  vst1_s16(psRight + 4, vget_high_s16(u1));
  vst1_s16(psRight + 8, vget_high_s16(u2));
  vst1_s16(psRight + 12, vget_high_s16(u3));
}

void SubDct8x4Pair(int16_t *psLeft, int16_t *psRight, const uint8_t *pucSrc,
                   const uint8_t *pucPred) {
  SubDct4x4Pair(psLeft, psRight, Qv264eNeonDiff8(pucSrc, pucPred),
                Qv264eNeonDiff8(pucSrc + kFenc, pucPred + kFdec),
                Qv264eNeonDiff8(pucSrc + 2 * kFenc, pucPred + 2 * kFdec),
                Qv264eNeonDiff8(pucSrc + 3 * kFenc, pucPred + 3 * kFdec));
}

// Residual of one row of 4 samples in lanes 0-3; lanes 4-7 are 0.
inline int16x8_t Diff4(const uint8_t *pucSrc, const uint8_t *pucPred) {
  uint32_t uiSrc;
  uint32_t uiPred;
  memcpy(&uiSrc, pucSrc, 4);
  memcpy(&uiPred, pucPred, 4);
  return vreinterpretq_s16_u16(vsubl_u8(vcreate_u8(uiSrc), vcreate_u8(uiPred)));
}

void qvenc_sub4x4_dct_neon_arch64(int16_t asDct[16], const uint8_t *pucSrc,
                                  const uint8_t *pucPred) {
  SubDct4x4Pair(asDct, nullptr, Diff4(pucSrc, pucPred), Diff4(pucSrc + kFenc, pucPred + kFdec),
                Diff4(pucSrc + 2 * kFenc, pucPred + 2 * kFdec),
                Diff4(pucSrc + 3 * kFenc, pucPred + 3 * kFdec));
}

void qvenc_sub8x8_dct_neon_arch64(int16_t asDct[][16], const uint8_t *pucSrc,
                                  const uint8_t *pucPred) {
  SubDct8x4Pair(asDct[0], asDct[1], pucSrc, pucPred);
  SubDct8x4Pair(asDct[2], asDct[3], pucSrc + 4 * kFenc, pucPred + 4 * kFdec);
}

void qvenc_sub16x16_dct_neon_arch64(int16_t asDct[][16], const uint8_t *pucSrc,
                                    const uint8_t *pucPred) {
  qvenc_sub8x8_dct_neon_arch64(asDct, pucSrc, pucPred);
  qvenc_sub8x8_dct_neon_arch64(asDct + 4, pucSrc + 8, pucPred + 8);
  qvenc_sub8x8_dct_neon_arch64(asDct + 8, pucSrc + 8 * kFenc, pucPred + 8 * kFdec);
  qvenc_sub8x8_dct_neon_arch64(asDct + 12, pucSrc + 8 * kFenc + 8, pucPred + 8 * kFdec + 8);
}

// ---- 8x8 forward ---------------------------------------------------------------------------

inline void Dct8(int16x8_t r[8]) {
  const int16x8_t s07 = vaddq_s16(r[0], r[7]);
  const int16x8_t s16 = vaddq_s16(r[1], r[6]);
  const int16x8_t s25 = vaddq_s16(r[2], r[5]);
  const int16x8_t s34 = vaddq_s16(r[3], r[4]);
  const int16x8_t d07 = vsubq_s16(r[0], r[7]);
  const int16x8_t d16 = vsubq_s16(r[1], r[6]);
  const int16x8_t d25 = vsubq_s16(r[2], r[5]);
  const int16x8_t d34 = vsubq_s16(r[3], r[4]);
  const int16x8_t a0 = vaddq_s16(s07, s34);
  const int16x8_t a1 = vaddq_s16(s16, s25);
  const int16x8_t a2 = vsubq_s16(s07, s34);
  const int16x8_t a3 = vsubq_s16(s16, s25);
  const int16x8_t a4 = vaddq_s16(vaddq_s16(d16, d25), vaddq_s16(d07, vshrq_n_s16(d07, 1)));
  const int16x8_t a5 = vsubq_s16(vsubq_s16(d07, d34), vaddq_s16(d25, vshrq_n_s16(d25, 1)));
  const int16x8_t a6 = vsubq_s16(vaddq_s16(d07, d34), vaddq_s16(d16, vshrq_n_s16(d16, 1)));
  const int16x8_t a7 = vaddq_s16(vsubq_s16(d16, d25), vaddq_s16(d34, vshrq_n_s16(d34, 1)));
  r[0] = vaddq_s16(a0, a1);
  r[4] = vsubq_s16(a0, a1);
  r[2] = vaddq_s16(a2, vshrq_n_s16(a3, 1));
  r[6] = vsubq_s16(vshrq_n_s16(a2, 1), a3);
  r[1] = vaddq_s16(a4, vshrq_n_s16(a7, 2));
  r[7] = vsubq_s16(vshrq_n_s16(a4, 2), a7);
  r[3] = vaddq_s16(a5, vshrq_n_s16(a6, 2));
  r[5] = vsubq_s16(a6, vshrq_n_s16(a5, 2));
}

// Columns first (across the row vectors), then rows; every intermediate of an 8-bit residual fits
// 16 bits (at most about 19500), so the 16-bit shifts equal the 32-bit ones.
void qvenc_sub8x8_dct8_neon_arch64(int16_t asDct[64], const uint8_t *pucSrc,
                                   const uint8_t *pucPred) {
  int16x8_t r[8];
  for (int32_t y = 0; y < 8; ++y)
    r[y] = Qv264eNeonDiff8(pucSrc + y * kFenc, pucPred + y * kFdec);
  Dct8(r);                    // r[v]: vertical frequency v, lanes = column x
  Qv264eNeonTranspose8x8(r);  // r[x]: lanes = vertical frequency
  Dct8(r);                    // r[u]: horizontal frequency u, lanes = vertical frequency
  for (int32_t u = 0; u < 8; ++u)
    vst1q_s16(asDct + 8 * u, r[u]);
}

void qvenc_sub16x16_dct8_neon_arch64(int16_t asDct[][64], const uint8_t *pucSrc,
                                     const uint8_t *pucPred) {
  qvenc_sub8x8_dct8_neon_arch64(asDct[0], pucSrc, pucPred);
  qvenc_sub8x8_dct8_neon_arch64(asDct[1], pucSrc + 8, pucPred + 8);
  qvenc_sub8x8_dct8_neon_arch64(asDct[2], pucSrc + 8 * kFenc, pucPred + 8 * kFdec);
  qvenc_sub8x8_dct8_neon_arch64(asDct[3], pucSrc + 8 * kFenc + 8, pucPred + 8 * kFdec + 8);
}

// ---- inverse (32-bit lanes) ----------------------------------------------------------------

inline void Idct4(int32x4_t &f0, int32x4_t &f1, int32x4_t &f2, int32x4_t &f3, int32x4_t d0,
                  int32x4_t d1, int32x4_t d2, int32x4_t d3) {
  const int32x4_t e0 = vaddq_s32(d0, d2);
  const int32x4_t e1 = vsubq_s32(d0, d2);
  const int32x4_t e2 = vsubq_s32(vshrq_n_s32(d1, 1), d3);
  const int32x4_t e3 = vaddq_s32(d1, vshrq_n_s32(d3, 1));
  f0 = vaddq_s32(e0, e3);
  f1 = vaddq_s32(e1, e2);
  f2 = vsubq_s32(e1, e2);
  f3 = vsubq_s32(e0, e3);
}

inline void Transpose4x4(int32x4_t &r0, int32x4_t &r1, int32x4_t &r2, int32x4_t &r3) {
  const int32x4_t a0 = vtrn1q_s32(r0, r1);
  const int32x4_t a1 = vtrn2q_s32(r0, r1);
  const int32x4_t a2 = vtrn1q_s32(r2, r3);
  const int32x4_t a3 = vtrn2q_s32(r2, r3);
  r0 = vreinterpretq_s32_s64(vtrn1q_s64(vreinterpretq_s64_s32(a0), vreinterpretq_s64_s32(a2)));
  r1 = vreinterpretq_s32_s64(vtrn1q_s64(vreinterpretq_s64_s32(a1), vreinterpretq_s64_s32(a3)));
  r2 = vreinterpretq_s32_s64(vtrn2q_s64(vreinterpretq_s64_s32(a0), vreinterpretq_s64_s32(a2)));
  r3 = vreinterpretq_s32_s64(vtrn2q_s64(vreinterpretq_s64_s32(a1), vreinterpretq_s64_s32(a3)));
}

// Adds residual rows (32-bit, already rounded) to 4 samples of a row, clipped to 0..255.
inline void AddRow4(uint8_t *pucDst, int32x4_t residual) {
  uint32_t uiWord;
  memcpy(&uiWord, pucDst, 4);
  const uint16x8_t pix16 = vmovl_u8(vreinterpret_u8_u32(vdup_n_u32(uiWord)));
  const int32x4_t sum = vaddq_s32(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(pix16))), residual);
  const uint16x4_t clipped16 = vqmovun_s32(sum);
  const uint8x8_t clipped = vqmovn_u16(vcombine_u16(clipped16, clipped16));
  uiWord = vget_lane_u32(vreinterpret_u32_u8(clipped), 0);
  memcpy(pucDst, &uiWord, 4);
}

void qvenc_add4x4_idct_neon_arch64(uint8_t *pucDst, const int16_t asDct[16]) {
  // asDct + 4u holds horizontal frequency u for the four vertical frequencies.
  int32x4_t f0, f1, f2, f3;  // f_x: lanes = vertical frequency
  Idct4(f0, f1, f2, f3, vmovl_s16(vld1_s16(asDct)), vmovl_s16(vld1_s16(asDct + 4)),
        vmovl_s16(vld1_s16(asDct + 8)), vmovl_s16(vld1_s16(asDct + 12)));
  Transpose4x4(f0, f1, f2, f3);  // lanes = column x
  int32x4_t h0, h1, h2, h3;      // h_y: output row y
  Idct4(h0, h1, h2, h3, f0, f1, f2, f3);
  AddRow4(pucDst, vrshrq_n_s32(h0, 6));
  AddRow4(pucDst + kFdec, vrshrq_n_s32(h1, 6));
  AddRow4(pucDst + 2 * kFdec, vrshrq_n_s32(h2, 6));
  AddRow4(pucDst + 3 * kFdec, vrshrq_n_s32(h3, 6));
}

void qvenc_add8x8_idct_neon_arch64(uint8_t *pucDst, const int16_t asDct[][16]) {
  qvenc_add4x4_idct_neon_arch64(pucDst, asDct[0]);
  qvenc_add4x4_idct_neon_arch64(pucDst + 4, asDct[1]);
  qvenc_add4x4_idct_neon_arch64(pucDst + 4 * kFdec, asDct[2]);
  qvenc_add4x4_idct_neon_arch64(pucDst + 4 * kFdec + 4, asDct[3]);
}

void qvenc_add16x16_idct_neon_arch64(uint8_t *pucDst, const int16_t asDct[][16]) {
  qvenc_add8x8_idct_neon_arch64(pucDst, asDct);
  qvenc_add8x8_idct_neon_arch64(pucDst + 8, asDct + 4);
  qvenc_add8x8_idct_neon_arch64(pucDst + 8 * kFdec, asDct + 8);
  qvenc_add8x8_idct_neon_arch64(pucDst + 8 * kFdec + 8, asDct + 12);
}

// One inverse 8-point pass over eight vectors (each lane independent).
inline void Idct8(int32x4_t d[8]) {
  const int32x4_t e0 = vaddq_s32(d[0], d[4]);
  const int32x4_t e1 = vsubq_s32(vsubq_s32(d[5], d[3]), vaddq_s32(d[7], vshrq_n_s32(d[7], 1)));
  const int32x4_t e2 = vsubq_s32(d[0], d[4]);
  const int32x4_t e3 = vsubq_s32(vaddq_s32(d[1], d[7]), vaddq_s32(d[3], vshrq_n_s32(d[3], 1)));
  const int32x4_t e4 = vsubq_s32(vshrq_n_s32(d[2], 1), d[6]);
  const int32x4_t e5 = vaddq_s32(vsubq_s32(d[7], d[1]), vaddq_s32(d[5], vshrq_n_s32(d[5], 1)));
  const int32x4_t e6 = vaddq_s32(d[2], vshrq_n_s32(d[6], 1));
  const int32x4_t e7 = vaddq_s32(vaddq_s32(d[3], d[5]), vaddq_s32(d[1], vshrq_n_s32(d[1], 1)));
  const int32x4_t g0 = vaddq_s32(e0, e6);
  const int32x4_t g1 = vaddq_s32(e1, vshrq_n_s32(e7, 2));
  const int32x4_t g2 = vaddq_s32(e2, e4);
  const int32x4_t g3 = vaddq_s32(e3, vshrq_n_s32(e5, 2));
  const int32x4_t g4 = vsubq_s32(e2, e4);
  const int32x4_t g5 = vsubq_s32(vshrq_n_s32(e3, 2), e5);
  const int32x4_t g6 = vsubq_s32(e0, e6);
  const int32x4_t g7 = vsubq_s32(e7, vshrq_n_s32(e1, 2));
  d[0] = vaddq_s32(g0, g7);
  d[1] = vaddq_s32(g2, g5);
  d[2] = vaddq_s32(g4, g3);
  d[3] = vaddq_s32(g6, g1);
  d[4] = vsubq_s32(g6, g1);
  d[5] = vsubq_s32(g4, g3);
  d[6] = vsubq_s32(g2, g5);
  d[7] = vsubq_s32(g0, g7);
}

void qvenc_add8x8_idct8_neon_arch64(uint8_t *pucDst, const int16_t asDct[64]) {
  // lo[u], hi[u]: horizontal frequency u for vertical frequencies 0-3 and 4-7.
  int32x4_t lo[8];
  int32x4_t hi[8];
  for (int32_t u = 0; u < 8; ++u) {
    const int16x8_t c = vld1q_s16(asDct + 8 * u);
    lo[u] = vmovl_s16(vget_low_s16(c));
    hi[u] = vmovl_s16(vget_high_s16(c));
  }
  Idct8(lo);  // lo[x]: column x, vertical frequencies 0-3
  Idct8(hi);
  // Transpose the 8x8 (x, v) matrix into rows of v with lanes x: four 4x4 blocks.
  int32x4_t rowLo[8];  // rowLo[v]: columns 0-3
  int32x4_t rowHi[8];  // rowHi[v]: columns 4-7
  for (int32_t i = 0; i < 4; ++i) {
    rowLo[i] = lo[i];
    rowHi[i] = lo[i + 4];
    rowLo[i + 4] = hi[i];
    rowHi[i + 4] = hi[i + 4];
  }
  Transpose4x4(rowLo[0], rowLo[1], rowLo[2], rowLo[3]);
  Transpose4x4(rowHi[0], rowHi[1], rowHi[2], rowHi[3]);
  Transpose4x4(rowLo[4], rowLo[5], rowLo[6], rowLo[7]);
  Transpose4x4(rowHi[4], rowHi[5], rowHi[6], rowHi[7]);
  Idct8(rowLo);  // rowLo[y]: output row y, columns 0-3
  Idct8(rowHi);
  for (int32_t y = 0; y < 8; ++y) {
    AddRow4(pucDst + y * kFdec, vrshrq_n_s32(rowLo[y], 6));
    AddRow4(pucDst + y * kFdec + 4, vrshrq_n_s32(rowHi[y], 6));
  }
}

// ---- DC transforms and DC-only paths -------------------------------------------------------

// 2-D 4x4 Hadamard in 32-bit lanes; out[4a + b] as in the portable kernel.
inline void Hadamard4x4(const int16_t *psIn, int32x4_t &w0, int32x4_t &w1, int32x4_t &w2,
                        int32x4_t &w3) {
  const int32x4_t r0 = vmovl_s16(vld1_s16(psIn));
  const int32x4_t r1 = vmovl_s16(vld1_s16(psIn + 4));
  const int32x4_t r2 = vmovl_s16(vld1_s16(psIn + 8));
  const int32x4_t r3 = vmovl_s16(vld1_s16(psIn + 12));
  // Across the rows: s_a = sum_i H[a][i] r_i.
  const int32x4_t p01 = vaddq_s32(r0, r1);
  const int32x4_t m01 = vsubq_s32(r0, r1);
  const int32x4_t p23 = vaddq_s32(r2, r3);
  const int32x4_t m23 = vsubq_s32(r2, r3);
  int32x4_t s0 = vaddq_s32(p01, p23);
  int32x4_t s1 = vsubq_s32(p01, p23);
  int32x4_t s2 = vsubq_s32(m01, m23);
  int32x4_t s3 = vaddq_s32(m01, m23);
  Transpose4x4(s0, s1, s2, s3);
  const int32x4_t q01 = vaddq_s32(s0, s1);
  const int32x4_t n01 = vsubq_s32(s0, s1);
  const int32x4_t q23 = vaddq_s32(s2, s3);
  const int32x4_t n23 = vsubq_s32(s2, s3);
  w0 = vaddq_s32(q01, q23);
  w1 = vsubq_s32(q01, q23);
  w2 = vsubq_s32(n01, n23);
  w3 = vaddq_s32(n01, n23);
  Transpose4x4(w0, w1, w2, w3);
}

void qvenc_dct4x4dc_neon_arch64(int16_t *psDc) {
  int32x4_t w0, w1, w2, w3;
  Hadamard4x4(psDc, w0, w1, w2, w3);
  vst1_s16(psDc, vmovn_s32(vrshrq_n_s32(w0, 1)));
  vst1_s16(psDc + 4, vmovn_s32(vrshrq_n_s32(w1, 1)));
  vst1_s16(psDc + 8, vmovn_s32(vrshrq_n_s32(w2, 1)));
  vst1_s16(psDc + 12, vmovn_s32(vrshrq_n_s32(w3, 1)));
}

void qvenc_idct4x4dc_neon_arch64(int16_t *psDc) {
  int32x4_t w0, w1, w2, w3;
  Hadamard4x4(psDc, w0, w1, w2, w3);
  vst1_s16(psDc, vmovn_s32(w0));
  vst1_s16(psDc + 4, vmovn_s32(w1));
  vst1_s16(psDc + 8, vmovn_s32(w2));
  vst1_s16(psDc + 12, vmovn_s32(w3));
}

// Adds four per-block deltas (one per 4 columns) to 16 samples of each of 4 rows.
inline void AddDcRows16(uint8_t *pucDst, int16x8_t deltaLo, int16x8_t deltaHi) {
  for (int32_t y = 0; y < 4; ++y, pucDst += kFdec) {
    const uint8x16_t pix = vld1q_u8(pucDst);
    const int16x8_t lo = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(pix))), deltaLo);
    const int16x8_t hi = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(pix))), deltaHi);
    vst1q_u8(pucDst, vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi)));
  }
}

inline void AddDcRows8(uint8_t *pucDst, int16x8_t delta) {
  for (int32_t y = 0; y < 4; ++y, pucDst += kFdec) {
    const int16x8_t sum = vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(vld1_u8(pucDst))), delta);
    vst1_u8(pucDst, vqmovun_s16(sum));
  }
}

// Each 16-bit lane pair (dc of block 2i, 2i + 1) spread over four lanes each: d = (dc + 32) >> 6.
inline void SpreadDeltas(int16x4_t dc, int16x8_t &first, int16x8_t &second) {
  const int16x4_t d = vrshr_n_s16(dc, 6);  // the rounding shift does not overflow
  first = vcombine_s16(vdup_lane_s16(d, 0), vdup_lane_s16(d, 1));
  second = vcombine_s16(vdup_lane_s16(d, 2), vdup_lane_s16(d, 3));
}

void qvenc_add16x16_idct_dc_neon_arch64(uint8_t *pucDst, const int16_t *psDc) {
  for (int32_t by = 0; by < 4; ++by) {
    int16x8_t lo, hi;
    SpreadDeltas(vld1_s16(psDc + 4 * by), lo, hi);
    AddDcRows16(pucDst + 4 * by * kFdec, lo, hi);
  }
}

void qvenc_add8x8_idct_dc_neon_arch64(uint8_t *pucDst, const int16_t *psDc) {
  int16x8_t top, bottom;
  SpreadDeltas(vld1_s16(psDc), top, bottom);
  AddDcRows8(pucDst, top);
  AddDcRows8(pucDst + 4 * kFdec, bottom);
}

void qvenc_sub8x8_dct_dc_neon_arch64(int16_t asDc[4], const uint8_t *pucSrc,
                                     const uint8_t *pucPred) {
  int16x8_t top = vdupq_n_s16(0);
  int16x8_t bottom = vdupq_n_s16(0);
  for (int32_t y = 0; y < 4; ++y) {
    top = vaddq_s16(top, Qv264eNeonDiff8(pucSrc + y * kFenc, pucPred + y * kFdec));
    bottom =
        vaddq_s16(bottom, Qv264eNeonDiff8(pucSrc + (y + 4) * kFenc, pucPred + (y + 4) * kFdec));
  }
  // Lane sums of columns 0-3 and 4-7: block sums TL, TR, BL, BR (each within 16 x 255).
  const int32x4_t pairs = vpaddlq_s16(vpaddq_s16(top, bottom));  // TL TR BL BR
  const int32_t tl = vgetq_lane_s32(pairs, 0);
  const int32_t tr = vgetq_lane_s32(pairs, 1);
  const int32_t bl = vgetq_lane_s32(pairs, 2);
  const int32_t br = vgetq_lane_s32(pairs, 3);
  asDc[0] = static_cast<int16_t>(tl + tr + bl + br);
  asDc[1] = static_cast<int16_t>((tl + tr) - (bl + br));
  asDc[2] = static_cast<int16_t>((tl + bl) - (tr + br));
  asDc[3] = static_cast<int16_t>(tl - tr - bl + br);
}

// ---- scans ---------------------------------------------------------------------------------

// Byte indices of the frame zig-zag orders: output k takes the two bytes of coefficient table[k].
template <int N>
struct ByteScan {
  uint8_t aucIndex[2 * N];
  constexpr explicit ByteScan(const uint8_t (&aucOrder)[N]) : aucIndex() {
    for (int32_t k = 0; k < N; ++k) {
      aucIndex[2 * k] = static_cast<uint8_t>(2 * aucOrder[k]);
      aucIndex[2 * k + 1] = static_cast<uint8_t>(2 * aucOrder[k] + 1);
    }
  }
};

constexpr ByteScan<16> scan4x4_table(kQv264eZigzag4x4);
constexpr ByteScan<64> scan8x8_table(kQv264eZigzag8x8);

void qvenc_zigzag_scan_4x4_frame_arch64(int16_t asLevel[16], const int16_t asDct[16]) {
  uint8x16x2_t in;
  in.val[0] = vreinterpretq_u8_s16(vld1q_s16(asDct));
  in.val[1] = vreinterpretq_u8_s16(vld1q_s16(asDct + 8));
  vst1q_s16(asLevel, vreinterpretq_s16_u8(vqtbl2q_u8(in, vld1q_u8(scan4x4_table.aucIndex))));
  vst1q_s16(asLevel + 8,
            vreinterpretq_s16_u8(vqtbl2q_u8(in, vld1q_u8(scan4x4_table.aucIndex + 16))));
}

void qvenc_zigzag_scan_8x8_frame_arch64(int16_t asLevel[64], const int16_t asDct[64]) {
  uint8x16x4_t lo;
  uint8x16x4_t hi;
  for (int32_t i = 0; i < 4; ++i) {
    lo.val[i] = vreinterpretq_u8_s16(vld1q_s16(asDct + 8 * i));
    hi.val[i] = vreinterpretq_u8_s16(vld1q_s16(asDct + 32 + 8 * i));
  }
  const uint8x16_t k64 = vdupq_n_u8(64);
  for (int32_t i = 0; i < 8; ++i) {
    const uint8x16_t idx = vld1q_u8(scan8x8_table.aucIndex + 16 * i);
    // Indices below 64 come from the first half; the rest (index - 64) from the second.
    const uint8x16_t out = vqtbx4q_u8(vqtbl4q_u8(lo, idx), hi, vsubq_u8(idx, k64));
    vst1q_s16(asLevel + 8 * i, vreinterpretq_s16_u8(out));
  }
}

}  // namespace

void armneon_InitDctFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->sub4x4_dct = qvenc_sub4x4_dct_neon_arch64;
  pTable->sub8x8_dct = qvenc_sub8x8_dct_neon_arch64;
  pTable->sub16x16_dct = qvenc_sub16x16_dct_neon_arch64;
  pTable->sub8x8_dct8 = qvenc_sub8x8_dct8_neon_arch64;
  pTable->sub16x16_dct8 = qvenc_sub16x16_dct8_neon_arch64;
  pTable->add4x4_idct = qvenc_add4x4_idct_neon_arch64;
  pTable->add8x8_idct = qvenc_add8x8_idct_neon_arch64;
  pTable->add16x16_idct = qvenc_add16x16_idct_neon_arch64;
  pTable->add8x8_idct8 = qvenc_add8x8_idct8_neon_arch64;
  pTable->dct4x4dc = qvenc_dct4x4dc_neon_arch64;
  pTable->idct4x4dc = qvenc_idct4x4dc_neon_arch64;
  pTable->add16x16_idct_dc = qvenc_add16x16_idct_dc_neon_arch64;
  pTable->add8x8_idct_dc = qvenc_add8x8_idct_dc_neon_arch64;
  pTable->sub8x8_dct_dc = qvenc_sub8x8_dct_dc_neon_arch64;
}

void armneon_InitZigzagFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->zigzag_scan_4x4_frame = qvenc_zigzag_scan_4x4_frame_arch64;
  pTable->zigzag_scan_8x8_frame = qvenc_zigzag_scan_8x8_frame_arch64;
}

#endif  // __aarch64__
