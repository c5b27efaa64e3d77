// x86-64 members of the pixel comparison slots. Each returns exactly what its portable twin in
// pixel_c.cpp returns for every input of 8-bit samples.
//
// The SSE2 and SSSE3 bodies are written once as always-inline helpers; most AVX2 members inline
// the same bodies, so they get the three-operand encoding with unaligned memory operands. Wider
// lanes were measured on an AMD Zen processor, which issues a 256-bit operation as two halves:
// for SAD, SSD and SATD the widening and lane-crossing loads cost more than the second lane
// saves; for the SA8D of 16-wide blocks, whose transform work outweighs its loads, they pay.
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// ---- loads and sums --------------------------------------------------------------------------

// Four rows of 4 samples in one vector, the first in the lowest word.
QV264E_X86_INLINE __m128i Load4x4(const uint8_t *pucPix, int32_t iStride) {
  const __m128i r01 = _mm_unpacklo_epi32(Qv264eX86Load4(pucPix), Qv264eX86Load4(pucPix + iStride));
  const __m128i r23 = _mm_unpacklo_epi32(Qv264eX86Load4(pucPix + 2 * iStride),
                                         Qv264eX86Load4(pucPix + 3 * iStride));
  return _mm_unpacklo_epi64(r01, r23);
}

// Residual of the 8 low samples of two vectors, widened to 16-bit lanes.
QV264E_X86_INLINE __m128i Diff8(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
}

// Total of the two 64-bit sums a sum-of-absolute-differences accumulator holds.
QV264E_X86_INLINE uint32_t SumSad(__m128i v) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(v, _mm_unpackhi_epi64(v, v))));
}

// Total of four 32-bit lanes (modulo 2^32).
QV264E_X86_INLINE uint32_t Sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_unpackhi_epi64(v, v));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x55));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

QV264E_AVX2 QV264E_X86_INLINE uint32_t Sum32(__m256i v) {
  return Sum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Residual of a row of 16 samples, widened to 16-bit lanes.
QV264E_AVX2 QV264E_X86_INLINE __m256i Diff16Avx2(const uint8_t *pucA, const uint8_t *pucB) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(Qv264eX86Load16(pucA)),
                          _mm256_cvtepu8_epi16(Qv264eX86Load16(pucB)));
}

// ---- SAD -------------------------------------------------------------------------------------

template <int W, int H>
QV264E_X86_INLINE uint32_t SadBody(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                   int32_t iStrideB) {
  __m128i acc = _mm_setzero_si128();  // two 64-bit sums, each at most 128 x 255
  if constexpr (W == 16) {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB)
      acc = _mm_add_epi32(acc, _mm_sad_epu8(Qv264eX86Load16(pucA), Qv264eX86Load16(pucB)));
  } else if constexpr (W == 8) {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += 2, pucA += 2 * iStrideA, pucB += 2 * iStrideB) {
      acc = _mm_add_epi32(acc, _mm_sad_epu8(Qv264eX86Load8x2(pucA, pucA + iStrideA),
                                            Qv264eX86Load8x2(pucB, pucB + iStrideB)));
    }
  } else {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += 4, pucA += 4 * iStrideA, pucB += 4 * iStrideB)
      acc = _mm_add_epi32(acc, _mm_sad_epu8(Load4x4(pucA, iStrideA), Load4x4(pucB, iStrideB)));
  }
  return SumSad(acc);
}

// SAD of the source block (pitch 16) against N candidates sharing one stride, source read once.
template <int W, int H, int N>
QV264E_X86_INLINE void SadMultiBody(const uint8_t *pucSrc, const uint8_t *const apucRef[N],
                                    int32_t iRefStride, int32_t *piScores) {
  __m128i acc[N];
#pragma GCC unroll 8
  for (int32_t k = 0; k < N; ++k)
    acc[k] = _mm_setzero_si128();
  constexpr int32_t kRowsPerStep = W == 16 ? 1 : (W == 8 ? 2 : 4);
#pragma GCC unroll 4
  for (int32_t y = 0; y < H; y += kRowsPerStep) {
    const uint8_t *pucS = pucSrc + y * kFenc;
    const int32_t iOffset = y * iRefStride;
    if constexpr (W == 16) {
      const __m128i s = Qv264eX86Load16(pucS);
#pragma GCC unroll 8
      for (int32_t k = 0; k < N; ++k)
        acc[k] = _mm_add_epi32(acc[k], _mm_sad_epu8(s, Qv264eX86Load16(apucRef[k] + iOffset)));
    } else if constexpr (W == 8) {
      const __m128i s = Qv264eX86Load8x2(pucS, pucS + kFenc);
#pragma GCC unroll 8
      for (int32_t k = 0; k < N; ++k) {
        const uint8_t *pucR = apucRef[k] + iOffset;
        acc[k] = _mm_add_epi32(acc[k], _mm_sad_epu8(s, Qv264eX86Load8x2(pucR, pucR + iRefStride)));
      }
    } else {
      const __m128i s = Load4x4(pucS, kFenc);
#pragma GCC unroll 8
      for (int32_t k = 0; k < N; ++k)
        acc[k] = _mm_add_epi32(acc[k], _mm_sad_epu8(s, Load4x4(apucRef[k] + iOffset, iRefStride)));
    }
  }
#pragma GCC unroll 8
  for (int32_t k = 0; k < N; ++k)
    piScores[k] = static_cast<int32_t>(SumSad(acc[k]));
}

template <int W, int H>
uint32_t qvenc_sad_sse2(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                        int32_t iStrideB) {
  return SadBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

template <int W, int H>
QV264E_AVX2 uint32_t qvenc_sad_avx2(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                    int32_t iStrideB) {
  return SadBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

template <int W, int H>
void qvenc_sad_x3_sse2(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
                       const uint8_t *pucRef2, int32_t iRefStride, int32_t aiScores[3]) {
  const uint8_t *const apucRef[3] = {pucRef0, pucRef1, pucRef2};
  SadMultiBody<W, H, 3>(pucSrc, apucRef, iRefStride, aiScores);
}

template <int W, int H>
void qvenc_sad_x4_sse2(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
                       const uint8_t *pucRef2, const uint8_t *pucRef3, int32_t iRefStride,
                       int32_t aiScores[4]) {
  const uint8_t *const apucRef[4] = {pucRef0, pucRef1, pucRef2, pucRef3};
  SadMultiBody<W, H, 4>(pucSrc, apucRef, iRefStride, aiScores);
}

template <int W, int H>
QV264E_AVX2 void qvenc_sad_x3_avx2(const uint8_t *pucSrc, const uint8_t *pucRef0,
                                   const uint8_t *pucRef1, const uint8_t *pucRef2,
                                   int32_t iRefStride, int32_t aiScores[3]) {
  const uint8_t *const apucRef[3] = {pucRef0, pucRef1, pucRef2};
  SadMultiBody<W, H, 3>(pucSrc, apucRef, iRefStride, aiScores);
}

template <int W, int H>
QV264E_AVX2 void qvenc_sad_x4_avx2(const uint8_t *pucSrc, const uint8_t *pucRef0,
                                   const uint8_t *pucRef1, const uint8_t *pucRef2,
                                   const uint8_t *pucRef3, int32_t iRefStride,
                                   int32_t aiScores[4]) {
  const uint8_t *const apucRef[4] = {pucRef0, pucRef1, pucRef2, pucRef3};
  SadMultiBody<W, H, 4>(pucSrc, apucRef, iRefStride, aiScores);
}

// ---- intra three-mode SAD (chroma 8x8, luma 4x4) ---------------------------------------------

// The N samples left of a block in the reconstruction buffer, the top one in the lowest byte.
template <int N>
inline uint64_t LeftColumn(const uint8_t *pucRec) {
  uint64_t ullLeft = 0;
  for (int32_t y = N - 1; y >= 0; --y)
    ullLeft = (ullLeft << 8) | pucRec[y * kFdec - 1];
  return ullLeft;
}

// The DC, horizontal and vertical costs of an 8x8 chroma block (scores in that order) in one pass
// over the source, each prediction formed in registers two rows at a time, as the portable
// predictors build them from the row above and the column to the left. The vertical prediction
// is then left in the block, as the three-step member leaves its last one.
QV264E_X86_INLINE void IntraSadX3ChromaBody(const uint8_t *pucSrc, uint8_t *pucRec,
                                            int32_t aiScores[3]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = Qv264eX86Load8(pucRec - kFdec);
  const __m128i left = _mm_cvtsi64_si128(static_cast<int64_t>(LeftColumn<8>(pucRec)));
  // Sums of samples 0-3 and 4-7 of the row above and of the left column, one per 64-bit half.
  const __m128i topSums = _mm_sad_epu8(_mm_unpacklo_epi32(top, zero), zero);
  const __m128i leftSums = _mm_sad_epu8(_mm_unpacklo_epi32(left, zero), zero);
  const uint32_t uiTop0 = static_cast<uint32_t>(_mm_cvtsi128_si32(topSums));
  const uint32_t uiTop1 = static_cast<uint32_t>(_mm_extract_epi16(topSums, 4));
  const uint32_t uiLeft0 = static_cast<uint32_t>(_mm_cvtsi128_si32(leftSums));
  const uint32_t uiLeft1 = static_cast<uint32_t>(_mm_extract_epi16(leftSums, 4));
  // The quadrants' values: top left, top right, bottom left, bottom right.
  const uint64_t ullTl = (uiTop0 + uiLeft0 + 4) >> 3;
  const uint64_t ullTr = (uiTop1 + 2) >> 2;
  const uint64_t ullBl = (uiLeft1 + 2) >> 2;
  const uint64_t ullBr = (uiTop1 + uiLeft1 + 4) >> 3;
  constexpr uint64_t kBytes4 = 0x01010101ull;
  const __m128i dcTop =
      _mm_set1_epi64x(static_cast<int64_t>(ullTl * kBytes4 | (ullTr * kBytes4) << 32));
  const __m128i dcBottom =
      _mm_set1_epi64x(static_cast<int64_t>(ullBl * kBytes4 | (ullBr * kBytes4) << 32));
  // Each left sample repeated over its row, two rows a vector.
  const __m128i left2 = _mm_unpacklo_epi8(left, left);
  const __m128i left4Lo = _mm_unpacklo_epi16(left2, left2);
  const __m128i left4Hi = _mm_unpackhi_epi16(left2, left2);
  const __m128i aH[4] = {_mm_unpacklo_epi32(left4Lo, left4Lo), _mm_unpackhi_epi32(left4Lo, left4Lo),
                         _mm_unpacklo_epi32(left4Hi, left4Hi),
                         _mm_unpackhi_epi32(left4Hi, left4Hi)};
  const __m128i v = _mm_unpacklo_epi64(top, top);
  __m128i accDc = zero;
  __m128i accH = zero;
  __m128i accV = zero;
#pragma GCC unroll 4
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t *pucS = pucSrc + 2 * i * kFenc;
    const __m128i src = Qv264eX86Load8x2(pucS, pucS + kFenc);
    accDc = _mm_add_epi32(accDc, _mm_sad_epu8(src, i < 2 ? dcTop : dcBottom));
    accH = _mm_add_epi32(accH, _mm_sad_epu8(src, aH[i]));
    accV = _mm_add_epi32(accV, _mm_sad_epu8(src, v));
  }
  aiScores[0] = static_cast<int32_t>(SumSad(accDc));
  aiScores[1] = static_cast<int32_t>(SumSad(accH));
  aiScores[2] = static_cast<int32_t>(SumSad(accV));
#pragma GCC unroll 8
  for (int32_t y = 0; y < 8; ++y)
    Qv264eX86Store8(pucRec + y * kFdec, top);
}

// The vertical, horizontal and DC costs of a 4x4 luma block (scores in that order), the
// predictions formed in registers; the DC prediction is then left in the block, as the
// three-step member leaves its last one.
QV264E_X86_INLINE void IntraSadX3Luma4x4Body(const uint8_t *pucSrc, uint8_t *pucRec,
                                             int32_t aiScores[3]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = Qv264eX86Load4(pucRec - kFdec);
  const __m128i left = _mm_cvtsi32_si128(static_cast<int32_t>(LeftColumn<4>(pucRec)));
  const __m128i src = Load4x4(pucSrc, kFenc);
  const __m128i v = _mm_shuffle_epi32(top, 0);
  const __m128i left2 = _mm_unpacklo_epi8(left, left);
  const __m128i h = _mm_unpacklo_epi16(left2, left2);
  const uint32_t uiSum =
      static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_sad_epu8(_mm_unpacklo_epi32(top, left), zero)));
  const uint8_t ucDc = static_cast<uint8_t>((uiSum + 4) >> 3);
  const __m128i dc = _mm_set1_epi8(static_cast<char>(ucDc));
  aiScores[0] = static_cast<int32_t>(SumSad(_mm_sad_epu8(src, v)));
  aiScores[1] = static_cast<int32_t>(SumSad(_mm_sad_epu8(src, h)));
  aiScores[2] = static_cast<int32_t>(SumSad(_mm_sad_epu8(src, dc)));
  const uint32_t uiRow = ucDc * 0x01010101u;
#pragma GCC unroll 4
  for (int32_t y = 0; y < 4; ++y)
    __builtin_memcpy(pucRec + y * kFdec, &uiRow, 4);
}

void qvenc_intra_sad_x3_4x4_sse2(const uint8_t *pucSrc, uint8_t *pucRec, int32_t aiScores[3]) {
  IntraSadX3Luma4x4Body(pucSrc, pucRec, aiScores);
}

QV264E_AVX2 void qvenc_intra_sad_x3_4x4_avx2(const uint8_t *pucSrc, uint8_t *pucRec,
                                             int32_t aiScores[3]) {
  IntraSadX3Luma4x4Body(pucSrc, pucRec, aiScores);
}

void qvenc_intra_sad_x3_8x8c_sse2(const uint8_t *pucSrc, uint8_t *pucRec, int32_t aiScores[3]) {
  IntraSadX3ChromaBody(pucSrc, pucRec, aiScores);
}

QV264E_AVX2 void qvenc_intra_sad_x3_8x8c_avx2(const uint8_t *pucSrc, uint8_t *pucRec,
                                              int32_t aiScores[3]) {
  IntraSadX3ChromaBody(pucSrc, pucRec, aiScores);
}

// ---- SSD -------------------------------------------------------------------------------------

// Squares of the 16-bit residual lanes, summed in pairs into 32-bit lanes.
QV264E_X86_INLINE __m128i SquareSum(__m128i d) {
  return _mm_madd_epi16(d, d);
}

template <int W, int H>
QV264E_X86_INLINE uint32_t SsdBody(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                   int32_t iStrideB) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  if constexpr (W == 16) {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
      const __m128i a = Qv264eX86Load16(pucA);
      const __m128i b = Qv264eX86Load16(pucB);
      const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      acc = _mm_add_epi32(acc, _mm_add_epi32(SquareSum(dLo), SquareSum(dHi)));
    }
  } else if constexpr (W == 8) {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB)
      acc = _mm_add_epi32(acc, SquareSum(Diff8(Qv264eX86Load8(pucA), Qv264eX86Load8(pucB))));
  } else {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += 4, pucA += 4 * iStrideA, pucB += 4 * iStrideB) {
      const __m128i a = Load4x4(pucA, iStrideA);
      const __m128i b = Load4x4(pucB, iStrideB);
      const __m128i dLo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i dHi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      acc = _mm_add_epi32(acc, _mm_add_epi32(SquareSum(dLo), SquareSum(dHi)));
    }
  }
  return Sum32(acc);
}

template <int W, int H>
uint32_t qvenc_ssd_sse2(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                        int32_t iStrideB) {
  return SsdBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

template <int W, int H>
QV264E_AVX2 uint32_t qvenc_ssd_avx2(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                    int32_t iStrideB) {
  return SsdBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

// ---- SATD (4x4 Hadamard) ---------------------------------------------------------------------
//
// Four rows of residuals hold two 4x4 blocks side by side (the left one in lanes 0-3). The
// vertical butterflies run lane-wise over the rows, a transpose makes the columns of each block
// vectors, the first horizontal stage runs lane-wise, and the last one is folded into
// max(|a|, |b|) = (|a + b| + |a - b|) / 2, which is exactly the halving the portable kernel
// applies (the absolute coefficients of a 4x4 block always add up to an even number). Each
// result lane is at most 2 x 16 x 255.

QV264E_SSSE3 QV264E_X86_INLINE __m128i Satd8x4Lanes(__m128i r0, __m128i r1, __m128i r2,
                                                    __m128i r3) {
  const __m128i t0 = _mm_add_epi16(r0, r1);
  const __m128i t1 = _mm_sub_epi16(r0, r1);
  const __m128i t2 = _mm_add_epi16(r2, r3);
  const __m128i t3 = _mm_sub_epi16(r2, r3);
  const __m128i v0 = _mm_add_epi16(t0, t2);
  const __m128i v1 = _mm_add_epi16(t1, t3);
  const __m128i v2 = _mm_sub_epi16(t0, t2);
  const __m128i v3 = _mm_sub_epi16(t1, t3);
  const __m128i a0 = _mm_unpacklo_epi16(v0, v1);
  const __m128i a1 = _mm_unpackhi_epi16(v0, v1);
  const __m128i a2 = _mm_unpacklo_epi16(v2, v3);
  const __m128i a3 = _mm_unpackhi_epi16(v2, v3);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);  // left block: columns 0 | 1
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);  // left block: columns 2 | 3
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);  // right block: columns 0 | 1
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);  // right block: columns 2 | 3
  const __m128i c0 = _mm_unpacklo_epi64(b0, b2);
  const __m128i c1 = _mm_unpackhi_epi64(b0, b2);
  const __m128i c2 = _mm_unpacklo_epi64(b1, b3);
  const __m128i c3 = _mm_unpackhi_epi64(b1, b3);
  const __m128i h0 = _mm_abs_epi16(_mm_add_epi16(c0, c1));
  const __m128i h1 = _mm_abs_epi16(_mm_sub_epi16(c0, c1));
  const __m128i h2 = _mm_abs_epi16(_mm_add_epi16(c2, c3));
  const __m128i h3 = _mm_abs_epi16(_mm_sub_epi16(c2, c3));
  return _mm_add_epi16(_mm_max_epi16(h0, h2), _mm_max_epi16(h1, h3));
}

template <int W, int H>
QV264E_SSSE3 QV264E_X86_INLINE uint32_t SatdBody(const uint8_t *pucA, int32_t iStrideA,
                                                 const uint8_t *pucB, int32_t iStrideB) {
  const __m128i ones = _mm_set1_epi16(1);
  __m128i acc = _mm_setzero_si128();
  if constexpr (W == 4) {
    // 4x8: the upper 4x4 block on the left, the lower one on the right; 4x4: the right is empty.
    __m128i r[4];
    for (int32_t y = 0; y < 4; ++y) {
      const uint8_t *pucRowA = pucA + y * iStrideA;
      const uint8_t *pucRowB = pucB + y * iStrideB;
      if constexpr (H == 8) {
        r[y] = Diff8(
            _mm_unpacklo_epi32(Qv264eX86Load4(pucRowA), Qv264eX86Load4(pucRowA + 4 * iStrideA)),
            _mm_unpacklo_epi32(Qv264eX86Load4(pucRowB), Qv264eX86Load4(pucRowB + 4 * iStrideB)));
      } else {
        r[y] = Diff8(Qv264eX86Load4(pucRowA), Qv264eX86Load4(pucRowB));
      }
    }
    acc = _mm_madd_epi16(Satd8x4Lanes(r[0], r[1], r[2], r[3]), ones);
  } else {
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += 4) {
#pragma GCC unroll 16
      for (int32_t x = 0; x < W; x += 8) {
        const uint8_t *pucRowA = pucA + y * iStrideA + x;
        const uint8_t *pucRowB = pucB + y * iStrideB + x;
        const __m128i s = Satd8x4Lanes(
            Diff8(Qv264eX86Load8(pucRowA), Qv264eX86Load8(pucRowB)),
            Diff8(Qv264eX86Load8(pucRowA + iStrideA), Qv264eX86Load8(pucRowB + iStrideB)),
            Diff8(Qv264eX86Load8(pucRowA + 2 * iStrideA), Qv264eX86Load8(pucRowB + 2 * iStrideB)),
            Diff8(Qv264eX86Load8(pucRowA + 3 * iStrideA), Qv264eX86Load8(pucRowB + 3 * iStrideB)));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(s, ones));
      }
    }
  }
  return Sum32(acc);
}

template <int W, int H>
QV264E_SSSE3 uint32_t qvenc_satd_ssse3(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                       int32_t iStrideB) {
  return SatdBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

template <int W, int H>
QV264E_AVX2 uint32_t qvenc_satd_avx2(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                     int32_t iStrideB) {
  return SatdBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

// ---- SA8D (8x8 Hadamard) ---------------------------------------------------------------------
//
// Eight rows of residuals of one 8x8 block per 128-bit lane. The vertical transform runs
// lane-wise, a transpose makes the columns vectors, the horizontal transform's first two stages
// run lane-wise and the last is folded into max(|a|, |b|): the portable sum of |T| is twice the
// sum of the maxima. Each result lane is at most 4 x 4 x 8 x 255 = 32640.

QV264E_SSSE3 QV264E_X86_INLINE void Butterfly(__m128i &a, __m128i &b) {
  const __m128i s = _mm_add_epi16(a, b);
  b = _mm_sub_epi16(a, b);
  a = s;
}

QV264E_SSSE3 QV264E_X86_INLINE __m128i Sa8dLanes(__m128i r[8]) {
#pragma GCC unroll 8
  for (int32_t i = 0; i < 4; ++i)
    Butterfly(r[i], r[i + 4]);
  Butterfly(r[0], r[2]);
  Butterfly(r[1], r[3]);
  Butterfly(r[4], r[6]);
  Butterfly(r[5], r[7]);
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; i += 2)
    Butterfly(r[i], r[i + 1]);
  __m128i a[8];
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; i += 2) {
    a[i] = _mm_unpacklo_epi16(r[i], r[i + 1]);
    a[i + 1] = _mm_unpackhi_epi16(r[i], r[i + 1]);
  }
  __m128i b[8];
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; i += 4) {
    b[i + 0] = _mm_unpacklo_epi32(a[i], a[i + 2]);
    b[i + 1] = _mm_unpackhi_epi32(a[i], a[i + 2]);
    b[i + 2] = _mm_unpacklo_epi32(a[i + 1], a[i + 3]);
    b[i + 3] = _mm_unpackhi_epi32(a[i + 1], a[i + 3]);
  }
  __m128i c[8];  // columns, in the order 0, 1, 2, 3, 4, 5, 6, 7
#pragma GCC unroll 8
  for (int32_t i = 0; i < 4; ++i) {
    c[2 * i] = _mm_unpacklo_epi64(b[i], b[i + 4]);
    c[2 * i + 1] = _mm_unpackhi_epi64(b[i], b[i + 4]);
  }
  Butterfly(c[0], c[1]);
  Butterfly(c[2], c[3]);
  Butterfly(c[4], c[5]);
  Butterfly(c[6], c[7]);
  Butterfly(c[0], c[2]);
  Butterfly(c[1], c[3]);
  Butterfly(c[4], c[6]);
  Butterfly(c[5], c[7]);
  __m128i m = _mm_max_epi16(_mm_abs_epi16(c[0]), _mm_abs_epi16(c[4]));
#pragma GCC unroll 8
  for (int32_t i = 1; i < 4; ++i)
    m = _mm_add_epi16(m, _mm_max_epi16(_mm_abs_epi16(c[i]), _mm_abs_epi16(c[i + 4])));
  return m;
}

QV264E_AVX2 QV264E_X86_INLINE void Butterfly(__m256i &a, __m256i &b) {
  const __m256i s = _mm256_add_epi16(a, b);
  b = _mm256_sub_epi16(a, b);
  a = s;
}

QV264E_AVX2 QV264E_X86_INLINE __m256i Sa8dLanes(__m256i r[8]) {
#pragma GCC unroll 8
  for (int32_t i = 0; i < 4; ++i)
    Butterfly(r[i], r[i + 4]);
  Butterfly(r[0], r[2]);
  Butterfly(r[1], r[3]);
  Butterfly(r[4], r[6]);
  Butterfly(r[5], r[7]);
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; i += 2)
    Butterfly(r[i], r[i + 1]);
  __m256i a[8];
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; i += 2) {
    a[i] = _mm256_unpacklo_epi16(r[i], r[i + 1]);
    a[i + 1] = _mm256_unpackhi_epi16(r[i], r[i + 1]);
  }
  __m256i b[8];
#pragma GCC unroll 8
  for (int32_t i = 0; i < 8; i += 4) {
    b[i + 0] = _mm256_unpacklo_epi32(a[i], a[i + 2]);
    b[i + 1] = _mm256_unpackhi_epi32(a[i], a[i + 2]);
    b[i + 2] = _mm256_unpacklo_epi32(a[i + 1], a[i + 3]);
    b[i + 3] = _mm256_unpackhi_epi32(a[i + 1], a[i + 3]);
  }
  __m256i c[8];
#pragma GCC unroll 8
  for (int32_t i = 0; i < 4; ++i) {
    c[2 * i] = _mm256_unpacklo_epi64(b[i], b[i + 4]);
    c[2 * i + 1] = _mm256_unpackhi_epi64(b[i], b[i + 4]);
  }
  Butterfly(c[0], c[1]);
  Butterfly(c[2], c[3]);
  Butterfly(c[4], c[5]);
  Butterfly(c[6], c[7]);
  Butterfly(c[0], c[2]);
  Butterfly(c[1], c[3]);
  Butterfly(c[4], c[6]);
  Butterfly(c[5], c[7]);
  __m256i m = _mm256_max_epi16(_mm256_abs_epi16(c[0]), _mm256_abs_epi16(c[4]));
#pragma GCC unroll 8
  for (int32_t i = 1; i < 4; ++i)
    m = _mm256_add_epi16(m, _mm256_max_epi16(_mm256_abs_epi16(c[i]), _mm256_abs_epi16(c[i + 4])));
  return m;
}

template <int W, int H>
QV264E_SSSE3 QV264E_X86_INLINE uint32_t Sa8dBody(const uint8_t *pucA, int32_t iStrideA,
                                                 const uint8_t *pucB, int32_t iStrideB) {
  const __m128i ones = _mm_set1_epi16(1);
  __m128i acc = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int32_t y = 0; y < H; y += 8) {
#pragma GCC unroll 16
    for (int32_t x = 0; x < W; x += 8) {
      __m128i r[8];
#pragma GCC unroll 8
      for (int32_t k = 0; k < 8; ++k) {
        r[k] = Diff8(Qv264eX86Load8(pucA + (y + k) * iStrideA + x),
                     Qv264eX86Load8(pucB + (y + k) * iStrideB + x));
      }
      acc = _mm_add_epi32(acc, _mm_madd_epi16(Sa8dLanes(r), ones));
    }
  }
  return (Sum32(acc) + 1) >> 1;  // (sum of |T| + 2) >> 2, the sum being twice the maxima
}

template <int W, int H>
QV264E_SSSE3 uint32_t qvenc_sa8d_ssse3(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                       int32_t iStrideB) {
  return Sa8dBody<W, H>(pucA, iStrideA, pucB, iStrideB);
}

// 16-wide: the two 8x8 blocks of a row band, one per 128-bit lane; 8-wide blocks take the 128-bit
// body.
template <int W, int H>
QV264E_AVX2 uint32_t qvenc_sa8d_avx2(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                     int32_t iStrideB) {
  if constexpr (W == 8) {
    return Sa8dBody<W, H>(pucA, iStrideA, pucB, iStrideB);
  } else {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (int32_t y = 0; y < H; y += 8, pucA += 8 * iStrideA, pucB += 8 * iStrideB) {
      __m256i r[8];
#pragma GCC unroll 8
      for (int32_t k = 0; k < 8; ++k)
        r[k] = Diff16Avx2(pucA + k * iStrideA, pucB + k * iStrideB);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(Sa8dLanes(r), ones));
    }
    return (Sum32(acc) + 1) >> 1;
  }
}

// ---- variance --------------------------------------------------------------------------------

template <int N>
uint64_t qvenc_var_sse2(const uint8_t *pucPix, int32_t iStride) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = _mm_setzero_si128();
  __m128i sqr = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int32_t y = 0; y < N; ++y, pucPix += iStride) {
    const __m128i p = N == 16 ? Qv264eX86Load16(pucPix) : Qv264eX86Load8(pucPix);
    sum = _mm_add_epi32(sum, _mm_sad_epu8(p, zero));
    const __m128i lo = _mm_unpacklo_epi8(p, zero);
    sqr = _mm_add_epi32(sqr, _mm_madd_epi16(lo, lo));
    if constexpr (N == 16) {
      const __m128i hi = _mm_unpackhi_epi8(p, zero);
      sqr = _mm_add_epi32(sqr, _mm_madd_epi16(hi, hi));
    }
  }
  return SumSad(sum) + (static_cast<uint64_t>(Sum32(sqr)) << 32);
}

// Cb in the low halves (source columns 0-7, reconstruction columns 0-7), Cr in the high halves
// (source columns 8-15, reconstruction columns 16-23).
int32_t qvenc_var2_8x8_sse2(const uint8_t *pucSrc, const uint8_t *pucRec, int32_t aiSsd[2]) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sumCb = _mm_setzero_si128();  // 16-bit lanes, at most 8 x 255 in magnitude
  __m128i sumCr = _mm_setzero_si128();
  __m128i sqrCb = _mm_setzero_si128();
  __m128i sqrCr = _mm_setzero_si128();
#pragma GCC unroll 16
  for (int32_t y = 0; y < 8; ++y, pucSrc += kFenc, pucRec += kFdec) {
    const __m128i s = Qv264eX86Load16(pucSrc);
    const __m128i r = Qv264eX86Load8x2(pucRec, pucRec + 16);
    const __m128i dCb = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(r, zero));
    const __m128i dCr = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(r, zero));
    sumCb = _mm_add_epi16(sumCb, dCb);
    sumCr = _mm_add_epi16(sumCr, dCr);
    sqrCb = _mm_add_epi32(sqrCb, _mm_madd_epi16(dCb, dCb));
    sqrCr = _mm_add_epi32(sqrCr, _mm_madd_epi16(dCr, dCr));
  }
  const __m128i ones = _mm_set1_epi16(1);
  const int32_t iSumCb = static_cast<int32_t>(Sum32(_mm_madd_epi16(sumCb, ones)));
  const int32_t iSumCr = static_cast<int32_t>(Sum32(_mm_madd_epi16(sumCr, ones)));
  const int32_t iSqrCb = static_cast<int32_t>(Sum32(sqrCb));
  const int32_t iSqrCr = static_cast<int32_t>(Sum32(sqrCr));
  aiSsd[0] = iSqrCb;
  aiSsd[1] = iSqrCr;
  const int64_t llVar = (iSqrCb - ((static_cast<int64_t>(iSumCb) * iSumCb) >> 6)) +
                        (iSqrCr - ((static_cast<int64_t>(iSumCr) * iSumCr) >> 6));
  return static_cast<int32_t>(llVar);
}

}  // namespace

void x86_InitPixelFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) != 0) {
    const QV264E_PixelCmpFxn apfnSad[QV264E_PIXEL_SIZES] = {
        qvenc_sad_sse2<16, 16>, qvenc_sad_sse2<16, 8>, qvenc_sad_sse2<8, 16>, qvenc_sad_sse2<8, 8>,
        qvenc_sad_sse2<8, 4>,   qvenc_sad_sse2<4, 8>,  qvenc_sad_sse2<4, 4>};
    const QV264E_PixelCmpFxn apfnSsd[QV264E_PIXEL_SIZES] = {
        qvenc_ssd_sse2<16, 16>, qvenc_ssd_sse2<16, 8>, qvenc_ssd_sse2<8, 16>, qvenc_ssd_sse2<8, 8>,
        qvenc_ssd_sse2<8, 4>,   qvenc_ssd_sse2<4, 8>,  qvenc_ssd_sse2<4, 4>};
    const QV264E_PixelCmpX3Fxn apfnSadX3[QV264E_PIXEL_SIZES] = {
        qvenc_sad_x3_sse2<16, 16>, qvenc_sad_x3_sse2<16, 8>, qvenc_sad_x3_sse2<8, 16>,
        qvenc_sad_x3_sse2<8, 8>,   qvenc_sad_x3_sse2<8, 4>,  qvenc_sad_x3_sse2<4, 8>,
        qvenc_sad_x3_sse2<4, 4>};
    const QV264E_PixelCmpX4Fxn apfnSadX4[QV264E_PIXEL_SIZES] = {
        qvenc_sad_x4_sse2<16, 16>, qvenc_sad_x4_sse2<16, 8>, qvenc_sad_x4_sse2<8, 16>,
        qvenc_sad_x4_sse2<8, 8>,   qvenc_sad_x4_sse2<8, 4>,  qvenc_sad_x4_sse2<4, 8>,
        qvenc_sad_x4_sse2<4, 4>};
#pragma GCC unroll 8
    for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i) {
      pTable->sad[i] = apfnSad[i];
      pTable->ssd[i] = apfnSsd[i];
      pTable->sad_x3[i] = apfnSadX3[i];
      pTable->sad_x4[i] = apfnSadX4[i];
    }
    pTable->var_16x16 = qvenc_var_sse2<16>;
    pTable->var_8x8 = qvenc_var_sse2<8>;
    pTable->var2_8x8 = qvenc_var2_8x8_sse2;
    pTable->intra_sad_x3[QV264E_INTRA_X3_CHROMA] = qvenc_intra_sad_x3_8x8c_sse2;
    pTable->intra_sad_x3[QV264E_INTRA_X3_4x4] = qvenc_intra_sad_x3_4x4_sse2;
  }
  if ((uiCpu & QV264E_CPU_SSSE3) != 0) {
    const QV264E_PixelCmpFxn apfnSatd[QV264E_PIXEL_SIZES] = {
        qvenc_satd_ssse3<16, 16>, qvenc_satd_ssse3<16, 8>, qvenc_satd_ssse3<8, 16>,
        qvenc_satd_ssse3<8, 8>,   qvenc_satd_ssse3<8, 4>,  qvenc_satd_ssse3<4, 8>,
        qvenc_satd_ssse3<4, 4>};
#pragma GCC unroll 8
    for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i)
      pTable->satd[i] = apfnSatd[i];
    pTable->sa8d[QV264E_PIXEL_16x16] = qvenc_sa8d_ssse3<16, 16>;
    pTable->sa8d[QV264E_PIXEL_16x8] = qvenc_sa8d_ssse3<16, 8>;
    pTable->sa8d[QV264E_PIXEL_8x16] = qvenc_sa8d_ssse3<8, 16>;
    pTable->sa8d[QV264E_PIXEL_8x8] = qvenc_sa8d_ssse3<8, 8>;
  }
  if ((uiCpu & QV264E_CPU_AVX2) != 0) {
    const QV264E_PixelCmpFxn apfnSad[QV264E_PIXEL_SIZES] = {
        qvenc_sad_avx2<16, 16>, qvenc_sad_avx2<16, 8>, qvenc_sad_avx2<8, 16>, qvenc_sad_avx2<8, 8>,
        qvenc_sad_avx2<8, 4>,   qvenc_sad_avx2<4, 8>,  qvenc_sad_avx2<4, 4>};
    const QV264E_PixelCmpFxn apfnSsd[QV264E_PIXEL_SIZES] = {
        qvenc_ssd_avx2<16, 16>, qvenc_ssd_avx2<16, 8>, qvenc_ssd_avx2<8, 16>, qvenc_ssd_avx2<8, 8>,
        qvenc_ssd_avx2<8, 4>,   qvenc_ssd_avx2<4, 8>,  qvenc_ssd_avx2<4, 4>};
    const QV264E_PixelCmpFxn apfnSatd[QV264E_PIXEL_SIZES] = {
        qvenc_satd_avx2<16, 16>, qvenc_satd_avx2<16, 8>, qvenc_satd_avx2<8, 16>,
        qvenc_satd_avx2<8, 8>,   qvenc_satd_avx2<8, 4>,  qvenc_satd_avx2<4, 8>,
        qvenc_satd_avx2<4, 4>};
    const QV264E_PixelCmpX3Fxn apfnSadX3[QV264E_PIXEL_SIZES] = {
        qvenc_sad_x3_avx2<16, 16>, qvenc_sad_x3_avx2<16, 8>, qvenc_sad_x3_avx2<8, 16>,
        qvenc_sad_x3_avx2<8, 8>,   qvenc_sad_x3_avx2<8, 4>,  qvenc_sad_x3_avx2<4, 8>,
        qvenc_sad_x3_avx2<4, 4>};
    const QV264E_PixelCmpX4Fxn apfnSadX4[QV264E_PIXEL_SIZES] = {
        qvenc_sad_x4_avx2<16, 16>, qvenc_sad_x4_avx2<16, 8>, qvenc_sad_x4_avx2<8, 16>,
        qvenc_sad_x4_avx2<8, 8>,   qvenc_sad_x4_avx2<8, 4>,  qvenc_sad_x4_avx2<4, 8>,
        qvenc_sad_x4_avx2<4, 4>};
    const QV264E_PixelCmpX3Fxn apfnSatdX3[QV264E_PIXEL_SIZES] = {
        CmpX3<qvenc_satd_avx2<16, 16>>, CmpX3<qvenc_satd_avx2<16, 8>>,
        CmpX3<qvenc_satd_avx2<8, 16>>,  CmpX3<qvenc_satd_avx2<8, 8>>,
        CmpX3<qvenc_satd_avx2<8, 4>>,   CmpX3<qvenc_satd_avx2<4, 8>>,
        CmpX3<qvenc_satd_avx2<4, 4>>};
    const QV264E_PixelCmpX4Fxn apfnSatdX4[QV264E_PIXEL_SIZES] = {
        CmpX4<qvenc_satd_avx2<16, 16>>, CmpX4<qvenc_satd_avx2<16, 8>>,
        CmpX4<qvenc_satd_avx2<8, 16>>,  CmpX4<qvenc_satd_avx2<8, 8>>,
        CmpX4<qvenc_satd_avx2<8, 4>>,   CmpX4<qvenc_satd_avx2<4, 8>>,
        CmpX4<qvenc_satd_avx2<4, 4>>};
#pragma GCC unroll 8
    for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i) {
      pTable->sad[i] = apfnSad[i];
      pTable->ssd[i] = apfnSsd[i];
      pTable->satd[i] = apfnSatd[i];
      pTable->sad_x3[i] = apfnSadX3[i];
      pTable->sad_x4[i] = apfnSadX4[i];
      pTable->satd_x3[i] = apfnSatdX3[i];
      pTable->satd_x4[i] = apfnSatdX4[i];
    }
    pTable->sa8d[QV264E_PIXEL_16x16] = qvenc_sa8d_avx2<16, 16>;
    pTable->sa8d[QV264E_PIXEL_16x8] = qvenc_sa8d_avx2<16, 8>;
    pTable->sa8d[QV264E_PIXEL_8x16] = qvenc_sa8d_avx2<8, 16>;
    pTable->sa8d[QV264E_PIXEL_8x8] = qvenc_sa8d_avx2<8, 8>;
    pTable->intra_sad_x3[QV264E_INTRA_X3_16x16] =
        IntraX3<PredI16x16V, PredI16x16H, PredI16x16DC, qvenc_sad_avx2<16, 16>>;
    pTable->intra_sad_x3[QV264E_INTRA_X3_8x8] = Intra8x8X3<qvenc_sad_avx2<8, 8>>;
    pTable->intra_sad_x3[QV264E_INTRA_X3_CHROMA] = qvenc_intra_sad_x3_8x8c_avx2;
    pTable->intra_sad_x3[QV264E_INTRA_X3_4x4] = qvenc_intra_sad_x3_4x4_avx2;
    pTable->intra_satd_x3[QV264E_INTRA_X3_16x16] =
        IntraX3<PredI16x16V, PredI16x16H, PredI16x16DC, qvenc_satd_avx2<16, 16>>;
    pTable->intra_satd_x3[QV264E_INTRA_X3_8x8] = Intra8x8X3<qvenc_sa8d_avx2<8, 8>>;
    pTable->intra_satd_x3[QV264E_INTRA_X3_CHROMA] = IntraChromaX3<qvenc_satd_avx2<8, 8>>;
    pTable->intra_satd_x3[QV264E_INTRA_X3_4x4] =
        IntraX3<PredI4x4V, PredI4x4H, PredI4x4DC, qvenc_satd_avx2<4, 4>>;
  }
}

#endif  // __x86_64__
