// x86-64 members of the deblocking slots. Every filter runs on 16 lines across its edge at once,
// one 16-bit lane per line of a 256-bit register (the same 16-bit arithmetic as the portable
// lanes): a horizontal edge loads its rows as they lie, a vertical edge first turns its rows into
// columns and back.
#include <stddef.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

namespace {

// Every helper is built for AVX2 and inlined into the members, so that no call and no change
// between the two instruction encodings sits inside a filter.
#define DEBLOCK_AVX2_INLINE QV264E_AVX2 inline __attribute__((always_inline))

// ---- loads, stores and transposes ----------------------------------------------------------

// The 8 bytes at pucPix - 4 of each of 16 rows, turned into 8 columns of 16 (aCol[k] holds the
// byte at column k - 4 of every row).
DEBLOCK_AVX2_INLINE void LoadColumns16x8(const uint8_t *pucPix, int32_t iStride, __m128i aCol[8]) {
  const uint8_t *p = pucPix - 4;
  const ptrdiff_t s = iStride;
  __m128i a[8];
  for (int32_t i = 0; i < 8; ++i)
    a[i] = _mm_unpacklo_epi8(Qv264eX86Load8(p + (2 * i) * s), Qv264eX86Load8(p + (2 * i + 1) * s));
  // a[i]: rows 2i and 2i + 1, byte pairs per column.
  __m128i b[8];
  for (int32_t i = 0; i < 4; ++i) {
    b[2 * i] = _mm_unpacklo_epi16(a[2 * i], a[2 * i + 1]);      // rows 4i..4i+3, columns 0..3
    b[2 * i + 1] = _mm_unpackhi_epi16(a[2 * i], a[2 * i + 1]);  // columns 4..7
  }
  __m128i c[8];
  for (int32_t h = 0; h < 2; ++h) {  // h: columns 0..3 or 4..7
    const __m128i r03 = b[h], r47 = b[2 + h], r811 = b[4 + h], r1215 = b[6 + h];
    c[4 * h + 0] = _mm_unpacklo_epi32(r03, r47);     // rows 0..7, columns 4h, 4h + 1
    c[4 * h + 1] = _mm_unpackhi_epi32(r03, r47);     // rows 0..7, columns 4h + 2, 4h + 3
    c[4 * h + 2] = _mm_unpacklo_epi32(r811, r1215);  // rows 8..15
    c[4 * h + 3] = _mm_unpackhi_epi32(r811, r1215);
  }
  for (int32_t h = 0; h < 2; ++h) {
    aCol[4 * h + 0] = _mm_unpacklo_epi64(c[4 * h + 0], c[4 * h + 2]);
    aCol[4 * h + 1] = _mm_unpackhi_epi64(c[4 * h + 0], c[4 * h + 2]);
    aCol[4 * h + 2] = _mm_unpacklo_epi64(c[4 * h + 1], c[4 * h + 3]);
    aCol[4 * h + 3] = _mm_unpackhi_epi64(c[4 * h + 1], c[4 * h + 3]);
  }
}

// Four columns of 16 (p1, p0, q0, q1) back into the 4 bytes at pucPix - 2 of each of 16 rows.
DEBLOCK_AVX2_INLINE void StoreColumns16x4(uint8_t *pucPix, int32_t iStride, __m128i p1, __m128i p0,
                                          __m128i q0, __m128i q1) {
  uint8_t *p = pucPix - 2;
  const ptrdiff_t s = iStride;
  const __m128i pLo = _mm_unpacklo_epi8(p1, p0), pHi = _mm_unpackhi_epi8(p1, p0);
  const __m128i qLo = _mm_unpacklo_epi8(q0, q1), qHi = _mm_unpackhi_epi8(q0, q1);
  const __m128i aRows[4] = {_mm_unpacklo_epi16(pLo, qLo), _mm_unpackhi_epi16(pLo, qLo),
                            _mm_unpacklo_epi16(pHi, qHi), _mm_unpackhi_epi16(pHi, qHi)};
  for (int32_t i = 0; i < 4; ++i) {
    __m128i v = aRows[i];
    for (int32_t r = 0; r < 4; ++r) {
      Qv264eX86Store4(p + (4 * i + r) * s, v);
      v = _mm_srli_si128(v, 4);
    }
  }
}

// Eight columns of 16 back into the 8 bytes at pucPix - 4 of each of 16 rows.
DEBLOCK_AVX2_INLINE void StoreColumns16x8(uint8_t *pucPix, int32_t iStride, const __m128i aCol[8]) {
  uint8_t *p = pucPix - 4;
  const ptrdiff_t s = iStride;
  __m128i a[8];
  for (int32_t i = 0; i < 4; ++i) {
    a[2 * i] = _mm_unpacklo_epi8(aCol[2 * i], aCol[2 * i + 1]);      // rows 0..7
    a[2 * i + 1] = _mm_unpackhi_epi8(aCol[2 * i], aCol[2 * i + 1]);  // rows 8..15
  }
  // a[2i + h]: columns 2i, 2i + 1 of rows 8h .. 8h + 7.
  for (int32_t h = 0; h < 2; ++h) {
    const __m128i c01 = a[h], c23 = a[2 + h], c45 = a[4 + h], c67 = a[6 + h];
    const __m128i lo03 = _mm_unpacklo_epi16(c01, c23);  // rows 8h..8h+3, columns 0..3
    const __m128i hi03 = _mm_unpackhi_epi16(c01, c23);  // rows 8h+4..8h+7
    const __m128i lo47 = _mm_unpacklo_epi16(c45, c67);
    const __m128i hi47 = _mm_unpackhi_epi16(c45, c67);
    const __m128i aRows[4] = {_mm_unpacklo_epi32(lo03, lo47), _mm_unpackhi_epi32(lo03, lo47),
                              _mm_unpacklo_epi32(hi03, hi47), _mm_unpackhi_epi32(hi03, hi47)};
    for (int32_t i = 0; i < 4; ++i) {
      Qv264eX86Store8(p + (8 * h + 2 * i) * s, aRows[i]);
      Qv264eX86Store8(p + (8 * h + 2 * i + 1) * s, _mm_unpackhi_epi64(aRows[i], aRows[i]));
    }
  }
}

// The 8 bytes at pucPix - 4 of each of 8 chroma rows (p1, p0, q0, q1 as Cb/Cr pairs), turned into
// four 16-byte vectors whose lane 2 x row + component holds that sample.
DEBLOCK_AVX2_INLINE void LoadChromaColumns(const uint8_t *pucPix, int32_t iStride,
                                           __m128i aCol[4]) {
  const uint8_t *p = pucPix - 4;
  const ptrdiff_t s = iStride;
  __m128i a[4];
  for (int32_t i = 0; i < 4; ++i)
    a[i] = _mm_unpacklo_epi16(Qv264eX86Load8(p + (2 * i) * s), Qv264eX86Load8(p + (2 * i + 1) * s));
  const __m128i b0 = _mm_unpacklo_epi32(a[0], a[1]);  // rows 0..3: p1, p0
  const __m128i b1 = _mm_unpackhi_epi32(a[0], a[1]);  // rows 0..3: q0, q1
  const __m128i b2 = _mm_unpacklo_epi32(a[2], a[3]);  // rows 4..7
  const __m128i b3 = _mm_unpackhi_epi32(a[2], a[3]);
  aCol[0] = _mm_unpacklo_epi64(b0, b2);
  aCol[1] = _mm_unpackhi_epi64(b0, b2);
  aCol[2] = _mm_unpacklo_epi64(b1, b3);
  aCol[3] = _mm_unpackhi_epi64(b1, b3);
}

// The p0 and q0 pairs back into the 4 bytes at pucPix - 2 of each of 8 chroma rows.
DEBLOCK_AVX2_INLINE void StoreChromaColumns(uint8_t *pucPix, int32_t iStride, __m128i p0,
                                            __m128i q0) {
  uint8_t *p = pucPix - 2;
  const ptrdiff_t s = iStride;
  __m128i aRows[2] = {_mm_unpacklo_epi16(p0, q0), _mm_unpackhi_epi16(p0, q0)};
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t r = 0; r < 4; ++r) {
      Qv264eX86Store4(p + (4 * i + r) * s, aRows[i]);
      aRows[i] = _mm_srli_si128(aRows[i], 4);
    }
  }
}

// ---- the filters on 16 lanes ---------------------------------------------------------------

DEBLOCK_AVX2_INLINE __m256i Widen(__m128i v) {
  return _mm256_cvtepu8_epi16(v);
}

// Two 16-lane results back to bytes: the low half of the return holds a, the high half b.
DEBLOCK_AVX2_INLINE __m256i Narrow2(__m256i a, __m256i b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

DEBLOCK_AVX2_INLINE __m256i AbsDiff(__m256i a, __m256i b) {
  return _mm256_abs_epi16(_mm256_sub_epi16(a, b));
}

// Lane masks: all ones where a < b.
DEBLOCK_AVX2_INLINE __m256i Less(__m256i a, __m256i b) {
  return _mm256_cmpgt_epi16(b, a);
}

DEBLOCK_AVX2_INLINE __m256i Clamp(__m256i v, __m256i lo, __m256i hi) {
  return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi);
}

DEBLOCK_AVX2_INLINE __m256i Select(__m256i mask, __m256i on, __m256i off) {
  return _mm256_blendv_epi8(off, on, mask);
}

// The 16 tc0 lanes of an edge, one value per 4 lanes (luma lines, or 2 Cb/Cr positions).
DEBLOCK_AVX2_INLINE __m256i Tc0Lanes(const int8_t *pcTc0) {
  int32_t iWord;
  memcpy(&iWord, pcTc0, 4);
  __m128i v = _mm_cvtsi32_si128(iWord);
  v = _mm_unpacklo_epi8(v, v);
  v = _mm_unpacklo_epi16(v, v);
  return _mm256_cvtepi8_epi16(v);
}

// The delta of the normal filters, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3, clipped to [-tc, tc].
DEBLOCK_AVX2_INLINE __m256i NormalDelta(__m256i p1, __m256i p0, __m256i q0, __m256i q1,
                                        __m256i tc) {
  const __m256i d = _mm256_srai_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2),
                                        _mm256_sub_epi16(p1, q1)),
                       _mm256_set1_epi16(4)),
      3);
  return Clamp(d, _mm256_sub_epi16(_mm256_setzero_si256(), tc), tc);
}

// Lanes the filters act on: a step across the edge below alpha and steps beside it below beta.
DEBLOCK_AVX2_INLINE __m256i EdgeOn(__m256i p1, __m256i p0, __m256i q0, __m256i q1, int32_t iAlpha,
                                   int32_t iBeta) {
  const __m256i vBeta = _mm256_set1_epi16(static_cast<int16_t>(iBeta));
  return _mm256_and_si256(
      Less(AbsDiff(p0, q0), _mm256_set1_epi16(static_cast<int16_t>(iAlpha))),
      _mm256_and_si256(Less(AbsDiff(p1, p0), vBeta), Less(AbsDiff(q1, q0), vBeta)));
}

// Lanes of a segment that is filtered (tc0 of 0 or more).
DEBLOCK_AVX2_INLINE __m256i Tc0On(__m256i tc0) {
  return _mm256_cmpgt_epi16(tc0, _mm256_set1_epi16(-1));
}

// The 3-tap mean of the strong filters' other case, (2 a1 + a0 + b1 + 2) >> 2.
DEBLOCK_AVX2_INLINE __m256i WeakMean(__m256i a1, __m256i a0, __m256i b1) {
  return _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(a1, 1), _mm256_add_epi16(a0, b1)),
                       _mm256_set1_epi16(2)),
      2);
}

struct LumaNormal {
  __m256i p1, p0, q0, q1;
};

// The normal luma filter: p0 and q0 move by the clipped delta, p1 (q1) towards the average of p2
// (q2) and the edge where that side is smooth.
DEBLOCK_AVX2_INLINE LumaNormal LumaNormalLanes(__m256i p2, __m256i p1, __m256i p0, __m256i q0,
                                               __m256i q1, __m256i q2, __m256i tc0, int32_t iAlpha,
                                               int32_t iBeta) {
  const __m256i vBeta = _mm256_set1_epi16(static_cast<int16_t>(iBeta));
  const __m256i mOn = _mm256_and_si256(Tc0On(tc0), EdgeOn(p1, p0, q0, q1, iAlpha, iBeta));
  const __m256i mP = Less(AbsDiff(p2, p0), vBeta);
  const __m256i mQ = Less(AbsDiff(q2, q0), vBeta);
  const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, mP), mQ);
  const __m256i ntc0 = _mm256_sub_epi16(_mm256_setzero_si256(), tc0);
  const __m256i avg = _mm256_avg_epu16(p0, q0);
  const __m256i dp1 =
      Clamp(_mm256_sub_epi16(_mm256_srli_epi16(_mm256_add_epi16(p2, avg), 1), p1), ntc0, tc0);
  const __m256i dq1 =
      Clamp(_mm256_sub_epi16(_mm256_srli_epi16(_mm256_add_epi16(q2, avg), 1), q1), ntc0, tc0);
  const __m256i d = NormalDelta(p1, p0, q0, q1, tc);
  LumaNormal out;
  // p0 + d and q0 - d saturate to 0..255 when they are narrowed to bytes.
  out.p0 = Select(mOn, _mm256_add_epi16(p0, d), p0);
  out.q0 = Select(mOn, _mm256_sub_epi16(q0, d), q0);
  out.p1 = _mm256_add_epi16(p1, _mm256_and_si256(dp1, _mm256_and_si256(mOn, mP)));
  out.q1 = _mm256_add_epi16(q1, _mm256_and_si256(dq1, _mm256_and_si256(mOn, mQ)));
  return out;
}

struct LumaStrong {
  __m256i p2, p1, p0, q0, q1, q2;
};

// One side of the strong luma filter, x0 next to the edge and y0, y1 across it: where m is set
// x0, x1, x2 become (x2 + 2 x1 + 2 x0 + 2 y0 + y1 + 4) >> 3, (x2 + x1 + x0 + y0 + 2) >> 2 and
// (2 x3 + 3 x2 + x1 + x0 + y0 + 4) >> 3, else where mOn is set x0 becomes the 3-tap mean.
DEBLOCK_AVX2_INLINE void StrongLumaSide(__m256i m, __m256i mOn, __m256i x3, __m256i *pX2,
                                        __m256i *pX1, __m256i *pX0, __m256i y0, __m256i y1) {
  const __m256i x2 = *pX2, x1 = *pX1, x0 = *pX0;
  const __m256i v2 = _mm256_set1_epi16(2);
  const __m256i v4 = _mm256_set1_epi16(4);
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(x1, x0), y0);  // shared by all three
  const __m256i n0 = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(x2, y1), _mm256_slli_epi16(sum, 1)), v4),
      3);
  const __m256i n1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x2, sum), v2), 2);
  const __m256i n2 = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(x3, x2), 1),
                                        _mm256_add_epi16(x2, sum)),
                       v4),
      3);
  *pX0 = Select(m, n0, Select(mOn, WeakMean(x1, x0, y1), x0));
  *pX1 = Select(m, n1, x1);
  *pX2 = Select(m, n2, x2);
}

// The strong luma filter: where the step is small and the side smooth, p0..p2 (q0..q2) become
// the 5-, 4- and 5-tap averages, else p0 (q0) the 3-tap one.
DEBLOCK_AVX2_INLINE LumaStrong LumaStrongLanes(__m256i p3, __m256i p2, __m256i p1, __m256i p0,
                                               __m256i q0, __m256i q1, __m256i q2, __m256i q3,
                                               int32_t iAlpha, int32_t iBeta) {
  const __m256i vBeta = _mm256_set1_epi16(static_cast<int16_t>(iBeta));
  const __m256i vSmall = _mm256_set1_epi16(static_cast<int16_t>((iAlpha >> 2) + 2));
  const __m256i mOn = EdgeOn(p1, p0, q0, q1, iAlpha, iBeta);
  const __m256i mOnSmall = _mm256_and_si256(mOn, Less(AbsDiff(p0, q0), vSmall));
  const __m256i mP = _mm256_and_si256(mOnSmall, Less(AbsDiff(p2, p0), vBeta));
  const __m256i mQ = _mm256_and_si256(mOnSmall, Less(AbsDiff(q2, q0), vBeta));
  LumaStrong out{p2, p1, p0, q0, q1, q2};
  StrongLumaSide(mP, mOn, p3, &out.p2, &out.p1, &out.p0, q0, q1);
  StrongLumaSide(mQ, mOn, q3, &out.q2, &out.q1, &out.q0, p0, p1);
  return out;
}

// The normal chroma filter: p0 and q0 move by the delta clipped to tc0 + 1; a lane whose tc0 is
// below 0 is left alone.
DEBLOCK_AVX2_INLINE void ChromaNormalLanes(__m256i p1, __m256i *pP0, __m256i *pQ0, __m256i q1,
                                           __m256i tc0, int32_t iAlpha, int32_t iBeta) {
  const __m256i p0 = *pP0, q0 = *pQ0;
  const __m256i mOn = _mm256_and_si256(Tc0On(tc0), EdgeOn(p1, p0, q0, q1, iAlpha, iBeta));
  const __m256i d = NormalDelta(p1, p0, q0, q1, _mm256_add_epi16(tc0, _mm256_set1_epi16(1)));
  *pP0 = Select(mOn, _mm256_add_epi16(p0, d), p0);
  *pQ0 = Select(mOn, _mm256_sub_epi16(q0, d), q0);
}

// The strong chroma filter: p0 and q0 become the 3-tap averages.
DEBLOCK_AVX2_INLINE void ChromaStrongLanes(__m256i p1, __m256i *pP0, __m256i *pQ0, __m256i q1,
                                           int32_t iAlpha, int32_t iBeta) {
  const __m256i p0 = *pP0, q0 = *pQ0;
  const __m256i mOn = EdgeOn(p1, p0, q0, q1, iAlpha, iBeta);
  *pP0 = Select(mOn, WeakMean(p1, p0, q1), p0);
  *pQ0 = Select(mOn, WeakMean(q1, q0, p1), q0);
}

// ---- the slots -----------------------------------------------------------------------------

DEBLOCK_AVX2_INLINE bool AllSkipped(const int8_t *pcTc0) {
  return (pcTc0[0] & pcTc0[1] & pcTc0[2] & pcTc0[3]) < 0;
}

QV264E_AVX2 void qvenc_deblock_v_luma_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                           int32_t iBeta, const int8_t *pcTc0) {
  if (AllSkipped(pcTc0)) return;
  const ptrdiff_t s = iStride;
  const __m256i p2 = Widen(Qv264eX86Load16(pucPix - 3 * s)),
                p1 = Widen(Qv264eX86Load16(pucPix - 2 * s));
  const __m256i p0 = Widen(Qv264eX86Load16(pucPix - s)), q0 = Widen(Qv264eX86Load16(pucPix));
  const __m256i q1 = Widen(Qv264eX86Load16(pucPix + s)),
                q2 = Widen(Qv264eX86Load16(pucPix + 2 * s));
  const LumaNormal r = LumaNormalLanes(p2, p1, p0, q0, q1, q2, Tc0Lanes(pcTc0), iAlpha, iBeta);
  const __m256i vP = Narrow2(r.p1, r.p0), vQ = Narrow2(r.q0, r.q1);
  Qv264eX86Store16(pucPix - 2 * s, _mm256_castsi256_si128(vP));
  Qv264eX86Store16(pucPix - s, _mm256_extracti128_si256(vP, 1));
  Qv264eX86Store16(pucPix, _mm256_castsi256_si128(vQ));
  Qv264eX86Store16(pucPix + s, _mm256_extracti128_si256(vQ, 1));
}

QV264E_AVX2 void qvenc_deblock_h_luma_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                           int32_t iBeta, const int8_t *pcTc0) {
  if (AllSkipped(pcTc0)) return;
  __m128i aCol[8];
  LoadColumns16x8(pucPix, iStride, aCol);
  const LumaNormal r =
      LumaNormalLanes(Widen(aCol[1]), Widen(aCol[2]), Widen(aCol[3]), Widen(aCol[4]),
                      Widen(aCol[5]), Widen(aCol[6]), Tc0Lanes(pcTc0), iAlpha, iBeta);
  const __m256i vP = Narrow2(r.p1, r.p0), vQ = Narrow2(r.q0, r.q1);
  StoreColumns16x4(pucPix, iStride, _mm256_castsi256_si128(vP), _mm256_extracti128_si256(vP, 1),
                   _mm256_castsi256_si128(vQ), _mm256_extracti128_si256(vQ, 1));
}

QV264E_AVX2 void qvenc_deblock_v_luma_intra_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                                 int32_t iBeta) {
  const ptrdiff_t s = iStride;
  const LumaStrong r = LumaStrongLanes(
      Widen(Qv264eX86Load16(pucPix - 4 * s)), Widen(Qv264eX86Load16(pucPix - 3 * s)),
      Widen(Qv264eX86Load16(pucPix - 2 * s)), Widen(Qv264eX86Load16(pucPix - s)),
      Widen(Qv264eX86Load16(pucPix)), Widen(Qv264eX86Load16(pucPix + s)),
      Widen(Qv264eX86Load16(pucPix + 2 * s)), Widen(Qv264eX86Load16(pucPix + 3 * s)), iAlpha,
      iBeta);
  const __m256i v21 = Narrow2(r.p2, r.p1), v00 = Narrow2(r.p0, r.q0), v12 = Narrow2(r.q1, r.q2);
  Qv264eX86Store16(pucPix - 3 * s, _mm256_castsi256_si128(v21));
  Qv264eX86Store16(pucPix - 2 * s, _mm256_extracti128_si256(v21, 1));
  Qv264eX86Store16(pucPix - s, _mm256_castsi256_si128(v00));
  Qv264eX86Store16(pucPix, _mm256_extracti128_si256(v00, 1));
  Qv264eX86Store16(pucPix + s, _mm256_castsi256_si128(v12));
  Qv264eX86Store16(pucPix + 2 * s, _mm256_extracti128_si256(v12, 1));
}

// The eight columns p3..q3 are put back whole; p3 and q3 keep the values read.
QV264E_AVX2 void qvenc_deblock_h_luma_intra_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                                 int32_t iBeta) {
  __m128i aCol[8];
  LoadColumns16x8(pucPix, iStride, aCol);
  const LumaStrong r = LumaStrongLanes(Widen(aCol[0]), Widen(aCol[1]), Widen(aCol[2]),
                                       Widen(aCol[3]), Widen(aCol[4]), Widen(aCol[5]),
                                       Widen(aCol[6]), Widen(aCol[7]), iAlpha, iBeta);
  const __m256i v21 = Narrow2(r.p2, r.p1), v00 = Narrow2(r.p0, r.q0), v12 = Narrow2(r.q1, r.q2);
  aCol[1] = _mm256_castsi256_si128(v21);
  aCol[2] = _mm256_extracti128_si256(v21, 1);
  aCol[3] = _mm256_castsi256_si128(v00);
  aCol[4] = _mm256_extracti128_si256(v00, 1);
  aCol[5] = _mm256_castsi256_si128(v12);
  aCol[6] = _mm256_extracti128_si256(v12, 1);
  StoreColumns16x8(pucPix, iStride, aCol);
}

QV264E_AVX2 void qvenc_deblock_v_chroma_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                             int32_t iBeta, const int8_t *pcTc0) {
  if (AllSkipped(pcTc0)) return;
  const ptrdiff_t s = iStride;
  __m256i p0 = Widen(Qv264eX86Load16(pucPix - s)), q0 = Widen(Qv264eX86Load16(pucPix));
  ChromaNormalLanes(Widen(Qv264eX86Load16(pucPix - 2 * s)), &p0, &q0,
                    Widen(Qv264eX86Load16(pucPix + s)), Tc0Lanes(pcTc0), iAlpha, iBeta);
  const __m256i v = Narrow2(p0, q0);
  Qv264eX86Store16(pucPix - s, _mm256_castsi256_si128(v));
  Qv264eX86Store16(pucPix, _mm256_extracti128_si256(v, 1));
}

QV264E_AVX2 void qvenc_deblock_h_chroma_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                             int32_t iBeta, const int8_t *pcTc0) {
  if (AllSkipped(pcTc0)) return;
  __m128i aCol[4];
  LoadChromaColumns(pucPix, iStride, aCol);
  __m256i p0 = Widen(aCol[1]), q0 = Widen(aCol[2]);
  ChromaNormalLanes(Widen(aCol[0]), &p0, &q0, Widen(aCol[3]), Tc0Lanes(pcTc0), iAlpha, iBeta);
  const __m256i v = Narrow2(p0, q0);
  StoreChromaColumns(pucPix, iStride, _mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

QV264E_AVX2 void qvenc_deblock_v_chroma_intra_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                                   int32_t iBeta) {
  const ptrdiff_t s = iStride;
  __m256i p0 = Widen(Qv264eX86Load16(pucPix - s)), q0 = Widen(Qv264eX86Load16(pucPix));
  ChromaStrongLanes(Widen(Qv264eX86Load16(pucPix - 2 * s)), &p0, &q0,
                    Widen(Qv264eX86Load16(pucPix + s)), iAlpha, iBeta);
  const __m256i v = Narrow2(p0, q0);
  Qv264eX86Store16(pucPix - s, _mm256_castsi256_si128(v));
  Qv264eX86Store16(pucPix, _mm256_extracti128_si256(v, 1));
}

QV264E_AVX2 void qvenc_deblock_h_chroma_intra_avx2(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                                   int32_t iBeta) {
  __m128i aCol[4];
  LoadChromaColumns(pucPix, iStride, aCol);
  __m256i p0 = Widen(aCol[1]), q0 = Widen(aCol[2]);
  ChromaStrongLanes(Widen(aCol[0]), &p0, &q0, Widen(aCol[3]), iAlpha, iBeta);
  const __m256i v = Narrow2(p0, q0);
  StoreChromaColumns(pucPix, iStride, _mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

#undef DEBLOCK_AVX2_INLINE

}  // namespace

void x86_InitDeblockFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_AVX2) == 0) return;
  pTable->deblock_h_luma = qvenc_deblock_h_luma_avx2;
  pTable->deblock_v_luma = qvenc_deblock_v_luma_avx2;
  pTable->deblock_h_chroma = qvenc_deblock_h_chroma_avx2;
  pTable->deblock_v_chroma = qvenc_deblock_v_chroma_avx2;
  pTable->deblock_h_luma_intra = qvenc_deblock_h_luma_intra_avx2;
  pTable->deblock_v_luma_intra = qvenc_deblock_v_luma_intra_avx2;
  pTable->deblock_h_chroma_intra = qvenc_deblock_h_chroma_intra_avx2;
  pTable->deblock_v_chroma_intra = qvenc_deblock_v_chroma_intra_avx2;
}

#endif  // __x86_64__
