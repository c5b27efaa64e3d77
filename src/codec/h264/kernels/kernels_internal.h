// Declarations shared by the kernel sources only: the members that other kernels call directly
// (the intra cost kernels build predictions and score them), the SIMD initialisers, and small
// helpers and orders used by more than one source. Encoder code includes kernels.h and calls
// through the table instead.
#ifndef LUMORA_CODEC_H264_KERNELS_KERNELS_INTERNAL_H
#define LUMORA_CODEC_H264_KERNELS_KERNELS_INTERNAL_H

#include <stdint.h>

#if defined(__aarch64__)
#include <arm_neon.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "codec/h264/kernels/kernels.h"

inline uint8_t Qv264eClipPixel(int32_t iValue) {
  return static_cast<uint8_t>(iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue));
}

// The standard's frame zig-zag orders in the transforms' coefficient layout (the four values of
// one horizontal frequency together): scan position k takes coefficient order[k].
inline constexpr uint8_t kQv264eZigzag4x4[16] = {0, 4, 1, 2,  5,  8,  12, 9,
                                                 6, 3, 7, 10, 13, 14, 11, 15};
inline constexpr uint8_t kQv264eZigzag8x8[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

// Portable predictors used by the intra cost kernels.
void PredI16x16V(uint8_t *pucDst);
void PredI16x16H(uint8_t *pucDst);
void PredI16x16DC(uint8_t *pucDst);
void PredI4x4V(uint8_t *pucDst);
void PredI4x4H(uint8_t *pucDst);
void PredI4x4DC(uint8_t *pucDst);
void PredChromaDC(uint8_t *pucDst);
void PredChromaH(uint8_t *pucDst);
void PredChromaV(uint8_t *pucDst);
void QV264E_predict_8x8_v_c(uint8_t *pucDst, const uint8_t *pucEdge);
void QV264E_predict_8x8_h_c(uint8_t *pucDst, const uint8_t *pucEdge);
void QV264E_predict_8x8_dc_c(uint8_t *pucDst, const uint8_t *pucEdge);

// Portable metrics used by the intra cost kernels.
uint32_t QV264E_SAD_16x16(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);
uint32_t QV264E_SAD_8x8(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                        int32_t iStrideB);
uint32_t QV264E_SAD_4x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                        int32_t iStrideB);
uint32_t QV264E_SATD4_16x16(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                            int32_t iStrideB);
uint32_t QV264E_SATD4_8x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);
uint32_t QV264E_SATD4_4x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);
uint32_t QV264E_SATD8_8x8(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);

// Three- and four-candidate forms of a metric, one candidate at a time (source at pitch 16).
template <QV264E_PixelCmpFxn Metric>
inline void CmpX3(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
                  const uint8_t *pucRef2, int32_t iRefStride, int32_t aiScores[3]) {
  aiScores[0] = static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRef0, iRefStride));
  aiScores[1] = static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRef1, iRefStride));
  aiScores[2] = static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRef2, iRefStride));
}

template <QV264E_PixelCmpFxn Metric>
inline void CmpX4(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
                  const uint8_t *pucRef2, const uint8_t *pucRef3, int32_t iRefStride,
                  int32_t aiScores[4]) {
  CmpX3<Metric>(pucSrc, pucRef0, pucRef1, pucRef2, iRefStride, aiScores);
  aiScores[3] = static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRef3, iRefStride));
}

// Intra three-mode costs from the given predictors and metric, for the portable members and for
// the SIMD ones (a member that replaces only the metric keeps the portable predictors, so the
// block left in the reconstruction is the one they build).

// The costs of the three predictions of a block built in the reconstruction, in the order given;
// the last prediction stays in the block. Luma 16x16 and 4x4: V, H, DC; chroma: DC, H, V.
template <QV264E_PredictFxn Pred0, QV264E_PredictFxn Pred1, QV264E_PredictFxn Pred2,
          QV264E_PixelCmpFxn Metric>
inline void IntraX3(const uint8_t *pucSrc, uint8_t *pucRec, int32_t aiScores[3]) {
  Pred0(pucRec);
  aiScores[0] =
      static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRec, QV264E_FDEC_STRIDE));
  Pred1(pucRec);
  aiScores[1] =
      static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRec, QV264E_FDEC_STRIDE));
  Pred2(pucRec);
  aiScores[2] =
      static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, pucRec, QV264E_FDEC_STRIDE));
}

template <QV264E_PixelCmpFxn Metric>
inline void IntraChromaX3(const uint8_t *pucSrc, uint8_t *pucRec, int32_t aiScores[3]) {
  IntraX3<PredChromaDC, PredChromaH, PredChromaV, Metric>(pucSrc, pucRec, aiScores);
}

// The costs of an 8x8 luma block's V, H and DC predictions from its edge array, built in a
// private buffer: each predictor writes the whole 8x8 block that the metric reads.
template <QV264E_Predict8x8Fxn PredV, QV264E_Predict8x8Fxn PredH, QV264E_Predict8x8Fxn PredDc,
          QV264E_PixelCmpFxn Metric>
inline void Intra8x8X3From(const uint8_t *pucSrc, uint8_t *pucEdge, int32_t aiScores[3]) {
  alignas(16) uint8_t aucPred[8 * QV264E_FDEC_STRIDE];
  PredV(aucPred, pucEdge);
  aiScores[0] =
      static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, aucPred, QV264E_FDEC_STRIDE));
  PredH(aucPred, pucEdge);
  aiScores[1] =
      static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, aucPred, QV264E_FDEC_STRIDE));
  PredDc(aucPred, pucEdge);
  aiScores[2] =
      static_cast<int32_t>(Metric(pucSrc, QV264E_FENC_STRIDE, aucPred, QV264E_FDEC_STRIDE));
}

// The same from the portable predictors.
template <QV264E_PixelCmpFxn Metric>
inline void Intra8x8X3(const uint8_t *pucSrc, uint8_t *pucEdge, int32_t aiScores[3]) {
  Intra8x8X3From<QV264E_predict_8x8_v_c, QV264E_predict_8x8_h_c, QV264E_predict_8x8_dc_c, Metric>(
      pucSrc, pucEdge, aiScores);
}

#if defined(__aarch64__)
// Residual of 8 samples, widened to 16-bit lanes.
inline int16x8_t Qv264eNeonDiff8(const uint8_t *pucA, const uint8_t *pucB) {
  return vreinterpretq_s16_u16(vsubl_u8(vld1_u8(pucA), vld1_u8(pucB)));
}

// Transposes an 8x8 block of 16-bit values held as eight row vectors.
inline void Qv264eNeonTranspose8x8(int16x8_t r[8]) {
  int16x8_t a[8];
  for (int32_t i = 0; i < 8; i += 2) {
    a[i] = vtrn1q_s16(r[i], r[i + 1]);
    a[i + 1] = vtrn2q_s16(r[i], r[i + 1]);
  }
  int32x4_t b[8];
  for (int32_t i = 0; i < 8; i += 4) {
    b[i + 0] = vtrn1q_s32(vreinterpretq_s32_s16(a[i]), vreinterpretq_s32_s16(a[i + 2]));
    b[i + 2] = vtrn2q_s32(vreinterpretq_s32_s16(a[i]), vreinterpretq_s32_s16(a[i + 2]));
    b[i + 1] = vtrn1q_s32(vreinterpretq_s32_s16(a[i + 1]), vreinterpretq_s32_s16(a[i + 3]));
    b[i + 3] = vtrn2q_s32(vreinterpretq_s32_s16(a[i + 1]), vreinterpretq_s32_s16(a[i + 3]));
  }
  for (int32_t i = 0; i < 4; ++i) {
    r[i] = vreinterpretq_s16_s64(
        vtrn1q_s64(vreinterpretq_s64_s32(b[i]), vreinterpretq_s64_s32(b[i + 4])));
    r[i + 4] = vreinterpretq_s16_s64(
        vtrn2q_s64(vreinterpretq_s64_s32(b[i]), vreinterpretq_s64_s32(b[i + 4])));
  }
}

// SIMD initialisers: each writes only the slots it replaces.
void armneon_InitPixelMcFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitPixelFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitPredictFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitDctFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitZigzagFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitQuantFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitDeblockFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);

// NEON predictors used by the NEON intra cost kernels.
void qvenc_predict_16x16_v_neon_arch64(uint8_t *pucDst);
void qvenc_predict_16x16_h_neon_arch64(uint8_t *pucDst);
void qvenc_predict_16x16_dc_neon_arch64(uint8_t *pucDst);
void qvenc_predict_8x8_v_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge);
void qvenc_predict_8x8_h_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge);
void qvenc_predict_8x8_dc_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge);
#endif

#if defined(__x86_64__)
// The x86-64 members are built for their level function by function, so one binary runs on any
// x86-64 processor: a member (and every helper it inlines that uses that level's instructions)
// carries its level's mark, and the initialisers install it only when the mask holds the level.
#define QV264E_SSSE3 __attribute__((target("ssse3")))
#define QV264E_SSE41 __attribute__((target("sse4.1")))
#define QV264E_AVX2 __attribute__((target("avx2")))
// Helpers that must inline into the member of any level, so that no call sits in its loops.
#define QV264E_X86_INLINE inline __attribute__((always_inline))

// Unaligned loads into and stores from the low 4, 8 or 16 bytes of a vector (Load8x2: two lines of
// 8; Store8High: the high 8 bytes).
QV264E_X86_INLINE __m128i Qv264eX86Load4(const void *p) {
  int32_t iWord;
  __builtin_memcpy(&iWord, p, 4);
  return _mm_cvtsi32_si128(iWord);
}
QV264E_X86_INLINE __m128i Qv264eX86Load8(const void *p) {
  return _mm_loadl_epi64(static_cast<const __m128i *>(p));
}
QV264E_X86_INLINE __m128i Qv264eX86Load16(const void *p) {
  return _mm_loadu_si128(static_cast<const __m128i *>(p));
}
// Two 8-byte lines in one vector, the first in the low half.
QV264E_X86_INLINE __m128i Qv264eX86Load8x2(const void *p0, const void *p1) {
  return _mm_unpacklo_epi64(Qv264eX86Load8(p0), Qv264eX86Load8(p1));
}
QV264E_X86_INLINE void Qv264eX86Store4(void *p, __m128i v) {
  const int32_t iWord = _mm_cvtsi128_si32(v);
  __builtin_memcpy(p, &iWord, 4);
}
QV264E_X86_INLINE void Qv264eX86Store8(void *p, __m128i v) {
  _mm_storel_epi64(static_cast<__m128i *>(p), v);
}
QV264E_X86_INLINE void Qv264eX86Store8High(void *p, __m128i v) {
  _mm_storel_epi64(static_cast<__m128i *>(p), _mm_unpackhi_epi64(v, v));
}
QV264E_X86_INLINE void Qv264eX86Store16(void *p, __m128i v) {
  _mm_storeu_si128(static_cast<__m128i *>(p), v);
}

// SIMD initialisers: each writes only the slots it replaces, for the levels of uiCpu.
void x86_InitPixelMcFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void x86_InitPixelFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void x86_InitPredictFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void x86_InitDctFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void x86_InitZigzagFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void x86_InitQuantFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void x86_InitDeblockFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
#endif

#endif  // LUMORA_CODEC_H264_KERNELS_KERNELS_INTERNAL_H
