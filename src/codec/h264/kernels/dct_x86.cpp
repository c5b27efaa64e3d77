// x86-64 members of the transform and scan slots. They give exactly the portable results on every
// input: the forward transforms of 8-bit residuals stay far inside 16 bits, so they run in 16-bit
// lanes; the inverse transforms take any 16-bit coefficients and run in 32-bit lanes, as the
// portable ones do; the DC transforms whose results are cut to 16 bits anyway run in wrapping
// 16-bit lanes.
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// ---- forward 4x4 ---------------------------------------------------------------------------

// The 4-point forward transform on the halves of two vectors: in = [x0 | x1], [x2 | x3] (four
// 16-bit lanes per half), out = [y0 | y1], [y2 | y3].
inline void Dct4Halves(__m128i v01, __m128i v23, __m128i *pOut01, __m128i *pOut23) {
  const __m128i v32 = _mm_shuffle_epi32(v23, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i s = _mm_add_epi16(v01, v32);  // [s03 | s12]
  const __m128i d = _mm_sub_epi16(v01, v32);  // [d03 | d12]
  const __m128i sSwap = _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i dSwap = _mm_shuffle_epi32(d, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i y0 = _mm_add_epi16(s, sSwap);                        // s03 + s12
  const __m128i y2 = _mm_sub_epi16(s, sSwap);                        // s03 - s12
  const __m128i y1 = _mm_add_epi16(_mm_add_epi16(d, d), dSwap);      // 2 d03 + d12
  const __m128i y3 = _mm_sub_epi16(d, _mm_add_epi16(dSwap, dSwap));  // d03 - 2 d12
  *pOut01 = _mm_unpacklo_epi64(y0, y1);
  *pOut23 = _mm_unpacklo_epi64(y2, y3);
}

// [r0 | r1], [r2 | r3] (rows of four) to [c0 | c1], [c2 | c3] (columns of four).
inline void Transpose4x4Halves(__m128i v01, __m128i v23, __m128i *pOut01, __m128i *pOut23) {
  const __m128i t0 = _mm_unpacklo_epi16(v01, v23);  // r0x0 r2x0 r0x1 r2x1 ...
  const __m128i t1 = _mm_unpackhi_epi16(v01, v23);  // r1x0 r3x0 r1x1 r3x1 ...
  *pOut01 = _mm_unpacklo_epi16(t0, t1);
  *pOut23 = _mm_unpackhi_epi16(t0, t1);
}

// The transform of one 4x4 block: [u0 | u1] and [u2 | u3], lanes v (the coefficient layout).
inline void SubDct4x4(const uint8_t *pucSrc, const uint8_t *pucPred, __m128i *pOut01,
                      __m128i *pOut23) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s01 = _mm_unpacklo_epi32(Qv264eX86Load4(pucSrc), Qv264eX86Load4(pucSrc + kFenc));
  const __m128i s23 =
      _mm_unpacklo_epi32(Qv264eX86Load4(pucSrc + 2 * kFenc), Qv264eX86Load4(pucSrc + 3 * kFenc));
  const __m128i p01 = _mm_unpacklo_epi32(Qv264eX86Load4(pucPred), Qv264eX86Load4(pucPred + kFdec));
  const __m128i p23 =
      _mm_unpacklo_epi32(Qv264eX86Load4(pucPred + 2 * kFdec), Qv264eX86Load4(pucPred + 3 * kFdec));
  const __m128i d01 = _mm_sub_epi16(_mm_unpacklo_epi8(s01, zero), _mm_unpacklo_epi8(p01, zero));
  const __m128i d23 = _mm_sub_epi16(_mm_unpacklo_epi8(s23, zero), _mm_unpacklo_epi8(p23, zero));
  __m128i v01, v23;  // [v0 | v1], [v2 | v3], lanes x
  Dct4Halves(d01, d23, &v01, &v23);
  __m128i h01, h23;  // [x0 | x1], [x2 | x3], lanes v
  Transpose4x4Halves(v01, v23, &h01, &h23);
  Dct4Halves(h01, h23, pOut01, pOut23);
}

void qvenc_sub4x4_dct_sse2(int16_t asDct[16], const uint8_t *pucSrc, const uint8_t *pucPred) {
  __m128i o01, o23;
  SubDct4x4(pucSrc, pucPred, &o01, &o23);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(asDct), o01);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(asDct + 8), o23);
}

// The four 4x4 blocks of an 8x8 area at once: each 256-bit vector holds a row of the top blocks
// in its low half and the same row of the bottom blocks in its high half.
QV264E_AVX2 inline void SubDct8x8Avx2(int16_t *psDct, const uint8_t *pucSrc,
                                      const uint8_t *pucPred) {
  __m256i r[4];
  for (int32_t k = 0; k < 4; ++k) {
    const __m256i s =
        _mm256_cvtepu8_epi16(Qv264eX86Load8x2(pucSrc + k * kFenc, pucSrc + (k + 4) * kFenc));
    const __m256i p =
        _mm256_cvtepu8_epi16(Qv264eX86Load8x2(pucPred + k * kFdec, pucPred + (k + 4) * kFdec));
    r[k] = _mm256_sub_epi16(s, p);
  }
  // Vertical pass: rows to vertical frequencies, lanes x.
  const __m256i s03 = _mm256_add_epi16(r[0], r[3]);
  const __m256i d03 = _mm256_sub_epi16(r[0], r[3]);
  const __m256i s12 = _mm256_add_epi16(r[1], r[2]);
  const __m256i d12 = _mm256_sub_epi16(r[1], r[2]);
  const __m256i v0 = _mm256_add_epi16(s03, s12);
  const __m256i v1 = _mm256_add_epi16(_mm256_add_epi16(d03, d03), d12);
  const __m256i v2 = _mm256_sub_epi16(s03, s12);
  const __m256i v3 = _mm256_sub_epi16(d03, _mm256_add_epi16(d12, d12));
  // Per 128-bit half: h_x = [left block: v0..v3 of column x | right block: v0..v3 of column x].
  const __m256i a = _mm256_unpacklo_epi16(v0, v1);
  const __m256i b = _mm256_unpacklo_epi16(v2, v3);
  const __m256i c = _mm256_unpackhi_epi16(v0, v1);
  const __m256i d = _mm256_unpackhi_epi16(v2, v3);
  const __m256i e = _mm256_unpacklo_epi32(a, b);  // left x0 | left x1
  const __m256i f = _mm256_unpackhi_epi32(a, b);  // left x2 | left x3
  const __m256i g = _mm256_unpacklo_epi32(c, d);  // right x0 | right x1
  const __m256i h = _mm256_unpackhi_epi32(c, d);  // right x2 | right x3
  const __m256i h0 = _mm256_unpacklo_epi64(e, g);
  const __m256i h1 = _mm256_unpackhi_epi64(e, g);
  const __m256i h2 = _mm256_unpacklo_epi64(f, h);
  const __m256i h3 = _mm256_unpackhi_epi64(f, h);
  // Horizontal pass: lanes (block, v), block order TL, TR | BL, BR.
  const __m256i t03 = _mm256_add_epi16(h0, h3);
  const __m256i e03 = _mm256_sub_epi16(h0, h3);
  const __m256i t12 = _mm256_add_epi16(h1, h2);
  const __m256i e12 = _mm256_sub_epi16(h1, h2);
  const __m256i o0 = _mm256_add_epi16(t03, t12);
  const __m256i o1 = _mm256_add_epi16(_mm256_add_epi16(e03, e03), e12);
  const __m256i o2 = _mm256_sub_epi16(t03, t12);
  const __m256i o3 = _mm256_sub_epi16(e03, _mm256_add_epi16(e12, e12));
  // Block b is the b-th 64-bit piece of o0..o3.
  const __m256i p = _mm256_unpacklo_epi64(o0, o1);  // TL u0 u1 | BL u0 u1
  const __m256i q = _mm256_unpacklo_epi64(o2, o3);  // TL u2 u3 | BL u2 u3
  const __m256i x = _mm256_unpackhi_epi64(o0, o1);  // TR | BR
  const __m256i y = _mm256_unpackhi_epi64(o2, o3);
  __m256i *pOut = reinterpret_cast<__m256i *>(psDct);
  _mm256_storeu_si256(pOut + 0, _mm256_permute2x128_si256(p, q, 0x20));
  _mm256_storeu_si256(pOut + 1, _mm256_permute2x128_si256(x, y, 0x20));
  _mm256_storeu_si256(pOut + 2, _mm256_permute2x128_si256(p, q, 0x31));
  _mm256_storeu_si256(pOut + 3, _mm256_permute2x128_si256(x, y, 0x31));
}

QV264E_AVX2 void qvenc_sub8x8_dct_avx2(int16_t asDct[][16], const uint8_t *pucSrc,
                                       const uint8_t *pucPred) {
  SubDct8x8Avx2(asDct[0], pucSrc, pucPred);
}

QV264E_AVX2 void qvenc_sub16x16_dct_avx2(int16_t asDct[][16], const uint8_t *pucSrc,
                                         const uint8_t *pucPred) {
  SubDct8x8Avx2(asDct[0], pucSrc, pucPred);
  SubDct8x8Avx2(asDct[4], pucSrc + 8, pucPred + 8);
  SubDct8x8Avx2(asDct[8], pucSrc + 8 * kFenc, pucPred + 8 * kFdec);
  SubDct8x8Avx2(asDct[12], pucSrc + 8 * kFenc + 8, pucPred + 8 * kFdec + 8);
}

// ---- inverse 4x4 ---------------------------------------------------------------------------

// The inverse 4-point transform, lane-wise, in 32-bit lanes.
inline void Idct4Lanes(__m128i d0, __m128i d1, __m128i d2, __m128i d3, __m128i aOut[4]) {
  const __m128i e0 = _mm_add_epi32(d0, d2);
  const __m128i e1 = _mm_sub_epi32(d0, d2);
  const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(d1, 1), d3);
  const __m128i e3 = _mm_add_epi32(d1, _mm_srai_epi32(d3, 1));
  aOut[0] = _mm_add_epi32(e0, e3);
  aOut[1] = _mm_add_epi32(e1, e2);
  aOut[2] = _mm_sub_epi32(e1, e2);
  aOut[3] = _mm_sub_epi32(e0, e3);
}

QV264E_AVX2 inline void Idct4Lanes(__m256i d0, __m256i d1, __m256i d2, __m256i d3,
                                   __m256i aOut[4]) {
  const __m256i e0 = _mm256_add_epi32(d0, d2);
  const __m256i e1 = _mm256_sub_epi32(d0, d2);
  const __m256i e2 = _mm256_sub_epi32(_mm256_srai_epi32(d1, 1), d3);
  const __m256i e3 = _mm256_add_epi32(d1, _mm256_srai_epi32(d3, 1));
  aOut[0] = _mm256_add_epi32(e0, e3);
  aOut[1] = _mm256_add_epi32(e1, e2);
  aOut[2] = _mm256_sub_epi32(e1, e2);
  aOut[3] = _mm256_sub_epi32(e0, e3);
}

// Sign-extends four 16-bit values to 32 bits.
inline __m128i Widen4(const int16_t *ps) {
  const __m128i v = Qv264eX86Load8(ps);
  return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
}

inline void Transpose4x4x32(__m128i a[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(a[0], a[1]);
  const __m128i t1 = _mm_unpackhi_epi32(a[0], a[1]);
  const __m128i t2 = _mm_unpacklo_epi32(a[2], a[3]);
  const __m128i t3 = _mm_unpackhi_epi32(a[2], a[3]);
  a[0] = _mm_unpacklo_epi64(t0, t2);
  a[1] = _mm_unpackhi_epi64(t0, t2);
  a[2] = _mm_unpacklo_epi64(t1, t3);
  a[3] = _mm_unpackhi_epi64(t1, t3);
}

void qvenc_add4x4_idct_sse2(uint8_t *pucDst, const int16_t asDct[16]) {
  __m128i t[4];  // t_x, lanes v
  Idct4Lanes(Widen4(asDct), Widen4(asDct + 4), Widen4(asDct + 8), Widen4(asDct + 12), t);
  Transpose4x4x32(t);                              // lanes x, by v
  t[0] = _mm_add_epi32(t[0], _mm_set1_epi32(32));  // the final rounding, through the DC row
  __m128i o[4];                                    // o_y, lanes x
  Idct4Lanes(t[0], t[1], t[2], t[3], o);
  const __m128i r01 = _mm_packs_epi32(_mm_srai_epi32(o[0], 6), _mm_srai_epi32(o[1], 6));
  const __m128i r23 = _mm_packs_epi32(_mm_srai_epi32(o[2], 6), _mm_srai_epi32(o[3], 6));
  const __m128i zero = _mm_setzero_si128();
  const __m128i x01 = _mm_unpacklo_epi32(Qv264eX86Load4(pucDst), Qv264eX86Load4(pucDst + kFdec));
  const __m128i x23 =
      _mm_unpacklo_epi32(Qv264eX86Load4(pucDst + 2 * kFdec), Qv264eX86Load4(pucDst + 3 * kFdec));
  const __m128i sum01 = _mm_adds_epi16(_mm_unpacklo_epi8(x01, zero), r01);
  const __m128i sum23 = _mm_adds_epi16(_mm_unpacklo_epi8(x23, zero), r23);
  const __m128i pix = _mm_packus_epi16(sum01, sum23);
  Qv264eX86Store4(pucDst, pix);
  Qv264eX86Store4(pucDst + kFdec, _mm_srli_si128(pix, 4));
  Qv264eX86Store4(pucDst + 2 * kFdec, _mm_srli_si128(pix, 8));
  Qv264eX86Store4(pucDst + 3 * kFdec, _mm_srli_si128(pix, 12));
}

// Two horizontally adjacent 4x4 blocks (left in the low halves, right in the high halves).
QV264E_AVX2 inline void AddIdct4x4PairAvx2(uint8_t *pucDst, const int16_t *psLeft,
                                           const int16_t *psRight) {
  __m256i t[4];
  {
    __m256i r[4];  // row u of both blocks, lanes v
    for (int32_t u = 0; u < 4; ++u)
      r[u] = _mm256_cvtepi16_epi32(Qv264eX86Load8x2(psLeft + 4 * u, psRight + 4 * u));
    Idct4Lanes(r[0], r[1], r[2], r[3], t);
  }
  const __m256i a0 = _mm256_unpacklo_epi32(t[0], t[1]);
  const __m256i a1 = _mm256_unpackhi_epi32(t[0], t[1]);
  const __m256i a2 = _mm256_unpacklo_epi32(t[2], t[3]);
  const __m256i a3 = _mm256_unpackhi_epi32(t[2], t[3]);
  const __m256i w0 = _mm256_add_epi32(_mm256_unpacklo_epi64(a0, a2), _mm256_set1_epi32(32));
  __m256i o[4];  // row y of both blocks, lanes x
  Idct4Lanes(w0, _mm256_unpackhi_epi64(a0, a2), _mm256_unpacklo_epi64(a1, a3),
             _mm256_unpackhi_epi64(a1, a3), o);
  // [left y, left y+1 | right y, right y+1] to [row y | row y+1], 8 samples each.
  const __m256i r01 = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_srai_epi32(o[0], 6), _mm256_srai_epi32(o[1], 6)),
      _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i r23 = _mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_srai_epi32(o[2], 6), _mm256_srai_epi32(o[3], 6)),
      _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i x01 = _mm256_cvtepu8_epi16(Qv264eX86Load8x2(pucDst, pucDst + kFdec));
  const __m256i x23 =
      _mm256_cvtepu8_epi16(Qv264eX86Load8x2(pucDst + 2 * kFdec, pucDst + 3 * kFdec));
  // Per half: [row 0, row 2] and [row 1, row 3].
  const __m256i pix = _mm256_packus_epi16(_mm256_adds_epi16(x01, r01), _mm256_adds_epi16(x23, r23));
  const __m128i lo = _mm256_castsi256_si128(pix);
  const __m128i hi = _mm256_extracti128_si256(pix, 1);
  Qv264eX86Store8(pucDst, lo);
  Qv264eX86Store8(pucDst + kFdec, hi);
  Qv264eX86Store8High(pucDst + 2 * kFdec, lo);
  Qv264eX86Store8High(pucDst + 3 * kFdec, hi);
}

QV264E_AVX2 void qvenc_add8x8_idct_avx2(uint8_t *pucDst, const int16_t asDct[][16]) {
  AddIdct4x4PairAvx2(pucDst, asDct[0], asDct[1]);
  AddIdct4x4PairAvx2(pucDst + 4 * kFdec, asDct[2], asDct[3]);
}

QV264E_AVX2 void qvenc_add16x16_idct_avx2(uint8_t *pucDst, const int16_t asDct[][16]) {
  for (int32_t q = 0; q < 4; ++q) {
    uint8_t *pucQuad = pucDst + (q >> 1) * 8 * kFdec + (q & 1) * 8;
    AddIdct4x4PairAvx2(pucQuad, asDct[4 * q], asDct[4 * q + 1]);
    AddIdct4x4PairAvx2(pucQuad + 4 * kFdec, asDct[4 * q + 2], asDct[4 * q + 3]);
  }
}

// ---- 8x8 -----------------------------------------------------------------------------------

// The forward 8-point transform, lane-wise. With 8-bit residuals every intermediate of both
// passes stays below 2^15 in magnitude, so 16-bit lanes give the 32-bit results.
inline void Dct8Lanes(__m128i v[8]) {
  const __m128i s07 = _mm_add_epi16(v[0], v[7]);
  const __m128i s16 = _mm_add_epi16(v[1], v[6]);
  const __m128i s25 = _mm_add_epi16(v[2], v[5]);
  const __m128i s34 = _mm_add_epi16(v[3], v[4]);
  const __m128i d07 = _mm_sub_epi16(v[0], v[7]);
  const __m128i d16 = _mm_sub_epi16(v[1], v[6]);
  const __m128i d25 = _mm_sub_epi16(v[2], v[5]);
  const __m128i d34 = _mm_sub_epi16(v[3], v[4]);
  const __m128i a0 = _mm_add_epi16(s07, s34);
  const __m128i a1 = _mm_add_epi16(s16, s25);
  const __m128i a2 = _mm_sub_epi16(s07, s34);
  const __m128i a3 = _mm_sub_epi16(s16, s25);
  const __m128i a4 =
      _mm_add_epi16(_mm_add_epi16(d16, d25), _mm_add_epi16(d07, _mm_srai_epi16(d07, 1)));
  const __m128i a5 =
      _mm_sub_epi16(_mm_sub_epi16(d07, d34), _mm_add_epi16(d25, _mm_srai_epi16(d25, 1)));
  const __m128i a6 =
      _mm_sub_epi16(_mm_add_epi16(d07, d34), _mm_add_epi16(d16, _mm_srai_epi16(d16, 1)));
  const __m128i a7 =
      _mm_add_epi16(_mm_sub_epi16(d16, d25), _mm_add_epi16(d34, _mm_srai_epi16(d34, 1)));
  v[0] = _mm_add_epi16(a0, a1);
  v[4] = _mm_sub_epi16(a0, a1);
  v[2] = _mm_add_epi16(a2, _mm_srai_epi16(a3, 1));
  v[6] = _mm_sub_epi16(_mm_srai_epi16(a2, 1), a3);
  v[1] = _mm_add_epi16(a4, _mm_srai_epi16(a7, 2));
  v[7] = _mm_sub_epi16(_mm_srai_epi16(a4, 2), a7);
  v[3] = _mm_add_epi16(a5, _mm_srai_epi16(a6, 2));
  v[5] = _mm_sub_epi16(a6, _mm_srai_epi16(a5, 2));
}

inline void Transpose8x8x16(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]);
  const __m128i a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]);
  const __m128i a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]);
  const __m128i a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]);
  const __m128i a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

void qvenc_sub8x8_dct8_sse2(int16_t asDct[64], const uint8_t *pucSrc, const uint8_t *pucPred) {
  const __m128i zero = _mm_setzero_si128();
  __m128i v[8];  // rows y, lanes x
  for (int32_t y = 0; y < 8; ++y) {
    v[y] = _mm_sub_epi16(_mm_unpacklo_epi8(Qv264eX86Load8(pucSrc + y * kFenc), zero),
                         _mm_unpacklo_epi8(Qv264eX86Load8(pucPred + y * kFdec), zero));
  }
  Dct8Lanes(v);        // vertical frequencies v, lanes x
  Transpose8x8x16(v);  // columns x, lanes v
  Dct8Lanes(v);        // horizontal frequencies u, lanes v: row u of the layout
  for (int32_t u = 0; u < 8; ++u)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(asDct + 8 * u), v[u]);
}

void qvenc_sub16x16_dct8_sse2(int16_t asDct[][64], const uint8_t *pucSrc, const uint8_t *pucPred) {
  qvenc_sub8x8_dct8_sse2(asDct[0], pucSrc, pucPred);
  qvenc_sub8x8_dct8_sse2(asDct[1], pucSrc + 8, pucPred + 8);
  qvenc_sub8x8_dct8_sse2(asDct[2], pucSrc + 8 * kFenc, pucPred + 8 * kFdec);
  qvenc_sub8x8_dct8_sse2(asDct[3], pucSrc + 8 * kFenc + 8, pucPred + 8 * kFdec + 8);
}

// The inverse 8-point transform, lane-wise, in 32-bit lanes.
QV264E_AVX2 inline void Idct8Lanes(__m256i d[8]) {
  const __m256i e0 = _mm256_add_epi32(d[0], d[4]);
  const __m256i e1 = _mm256_sub_epi32(_mm256_sub_epi32(d[5], d[3]),
                                      _mm256_add_epi32(d[7], _mm256_srai_epi32(d[7], 1)));
  const __m256i e2 = _mm256_sub_epi32(d[0], d[4]);
  const __m256i e3 = _mm256_sub_epi32(_mm256_add_epi32(d[1], d[7]),
                                      _mm256_add_epi32(d[3], _mm256_srai_epi32(d[3], 1)));
  const __m256i e4 = _mm256_sub_epi32(_mm256_srai_epi32(d[2], 1), d[6]);
  const __m256i e5 = _mm256_add_epi32(_mm256_sub_epi32(d[7], d[1]),
                                      _mm256_add_epi32(d[5], _mm256_srai_epi32(d[5], 1)));
  const __m256i e6 = _mm256_add_epi32(d[2], _mm256_srai_epi32(d[6], 1));
  const __m256i e7 = _mm256_add_epi32(_mm256_add_epi32(d[3], d[5]),
                                      _mm256_add_epi32(d[1], _mm256_srai_epi32(d[1], 1)));
  const __m256i g0 = _mm256_add_epi32(e0, e6);
  const __m256i g1 = _mm256_add_epi32(e1, _mm256_srai_epi32(e7, 2));
  const __m256i g2 = _mm256_add_epi32(e2, e4);
  const __m256i g3 = _mm256_add_epi32(e3, _mm256_srai_epi32(e5, 2));
  const __m256i g4 = _mm256_sub_epi32(e2, e4);
  const __m256i g5 = _mm256_sub_epi32(_mm256_srai_epi32(e3, 2), e5);
  const __m256i g6 = _mm256_sub_epi32(e0, e6);
  const __m256i g7 = _mm256_sub_epi32(e7, _mm256_srai_epi32(e1, 2));
  d[0] = _mm256_add_epi32(g0, g7);
  d[1] = _mm256_add_epi32(g2, g5);
  d[2] = _mm256_add_epi32(g4, g3);
  d[3] = _mm256_add_epi32(g6, g1);
  d[4] = _mm256_sub_epi32(g6, g1);
  d[5] = _mm256_sub_epi32(g4, g3);
  d[6] = _mm256_sub_epi32(g2, g5);
  d[7] = _mm256_sub_epi32(g0, g7);
}

QV264E_AVX2 inline void Transpose8x8x32(__m256i v[8]) {
  const __m256i a0 = _mm256_unpacklo_epi32(v[0], v[1]);
  const __m256i a1 = _mm256_unpackhi_epi32(v[0], v[1]);
  const __m256i a2 = _mm256_unpacklo_epi32(v[2], v[3]);
  const __m256i a3 = _mm256_unpackhi_epi32(v[2], v[3]);
  const __m256i a4 = _mm256_unpacklo_epi32(v[4], v[5]);
  const __m256i a5 = _mm256_unpackhi_epi32(v[4], v[5]);
  const __m256i a6 = _mm256_unpacklo_epi32(v[6], v[7]);
  const __m256i a7 = _mm256_unpackhi_epi32(v[6], v[7]);
  const __m256i b0 = _mm256_unpacklo_epi64(a0, a2);
  const __m256i b1 = _mm256_unpackhi_epi64(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi64(a1, a3);
  const __m256i b3 = _mm256_unpackhi_epi64(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi64(a4, a6);
  const __m256i b5 = _mm256_unpackhi_epi64(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi64(a5, a7);
  const __m256i b7 = _mm256_unpackhi_epi64(a5, a7);
  v[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
  v[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
  v[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
  v[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
  v[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
  v[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
  v[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
  v[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

QV264E_AVX2 void qvenc_add8x8_idct8_avx2(uint8_t *pucDst, const int16_t asDct[64]) {
  __m256i v[8];  // row u of the layout, lanes v
  for (int32_t u = 0; u < 8; ++u) {
    v[u] = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(asDct + 8 * u)));
  }
  v[0] = _mm256_add_epi32(v[0], _mm256_setr_epi32(32, 0, 0, 0, 0, 0, 0, 0));  // final rounding
  Idct8Lanes(v);                                                              // columns x, lanes v
  Transpose8x8x32(v);  // vertical frequencies v, lanes x
  Idct8Lanes(v);       // rows y, lanes x
  for (int32_t y = 0; y < 8; y += 4) {
    const __m256i r01 = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_srai_epi32(v[y], 6), _mm256_srai_epi32(v[y + 1], 6)),
        _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i r23 = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_srai_epi32(v[y + 2], 6), _mm256_srai_epi32(v[y + 3], 6)),
        _MM_SHUFFLE(3, 1, 2, 0));
    uint8_t *pucRow = pucDst + y * kFdec;
    const __m256i x01 = _mm256_cvtepu8_epi16(Qv264eX86Load8x2(pucRow, pucRow + kFdec));
    const __m256i x23 =
        _mm256_cvtepu8_epi16(Qv264eX86Load8x2(pucRow + 2 * kFdec, pucRow + 3 * kFdec));
    const __m256i pix =
        _mm256_packus_epi16(_mm256_adds_epi16(x01, r01), _mm256_adds_epi16(x23, r23));
    const __m128i lo = _mm256_castsi256_si128(pix);
    const __m128i hi = _mm256_extracti128_si256(pix, 1);
    Qv264eX86Store8(pucRow, lo);
    Qv264eX86Store8(pucRow + kFdec, hi);
    Qv264eX86Store8High(pucRow + 2 * kFdec, lo);
    Qv264eX86Store8High(pucRow + 3 * kFdec, hi);
  }
}

QV264E_AVX2 void qvenc_add16x16_idct8_avx2(uint8_t *pucDst, const int16_t asDct[][64]) {
  qvenc_add8x8_idct8_avx2(pucDst, asDct[0]);
  qvenc_add8x8_idct8_avx2(pucDst + 8, asDct[1]);
  qvenc_add8x8_idct8_avx2(pucDst + 8 * kFdec, asDct[2]);
  qvenc_add8x8_idct8_avx2(pucDst + 8 * kFdec + 8, asDct[3]);
}

// ---- DC blocks -----------------------------------------------------------------------------

// a + b x (+1, -1, +1, -1) in 16-bit lanes.
inline __m128i AddAlternating16(__m128i a, __m128i b) {
  const __m128i sign = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
  return _mm_add_epi16(a, _mm_sub_epi16(_mm_xor_si128(b, sign), sign));
}

// The 2x2 transform: its results are cut to 16 bits, so wrapping 16-bit lanes are exact.
void qvenc_dct2x2dc_sse2(int16_t *psDc) {
  const __m128i v = Qv264eX86Load8(psDc);
  const __m128i u = AddAlternating16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0)),
                                     _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 1, 1)));
  // u = s01, d01, s23, d23
  const __m128i o = AddAlternating16(_mm_shufflelo_epi16(u, _MM_SHUFFLE(1, 1, 0, 0)),
                                     _mm_shufflelo_epi16(u, _MM_SHUFFLE(3, 3, 2, 2)));
  Qv264eX86Store8(psDc, o);
}

// The 4-point Hadamard [1 1 1 1; 1 1 -1 -1; 1 -1 -1 1; 1 -1 1 -1] inside every group of four
// 16-bit lanes.
inline __m128i HadamardGroups16(__m128i v) {
  const __m128i u = AddAlternating16(
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0)),
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 1, 1)),
                          _MM_SHUFFLE(3, 3, 1, 1)));  // a+b, a-b, c+d, c-d
  const __m128i p =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(u, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(1, 1, 0, 0));
  const __m128i q =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(u, _MM_SHUFFLE(3, 3, 2, 2)), _MM_SHUFFLE(3, 3, 2, 2));
  const __m128i sign = _mm_set_epi16(0, -1, -1, 0, 0, -1, -1, 0);  // + - - + per group
  return _mm_add_epi16(p, _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
}

// The same Hadamard across the four rows [r0 | r1], [r2 | r3].
inline void HadamardRows16(__m128i v01, __m128i v23, __m128i *pOut01, __m128i *pOut23) {
  const __m128i a = _mm_add_epi16(v01, v23);  // r0 + r2 | r1 + r3
  const __m128i b = _mm_sub_epi16(v01, v23);  // r0 - r2 | r1 - r3
  const __m128i x = _mm_unpacklo_epi64(a, b);
  const __m128i y = _mm_unpackhi_epi64(a, b);
  const __m128i sum = _mm_add_epi16(x, y);  // out0 | out1
  const __m128i dif = _mm_sub_epi16(x, y);  // out3 | out2
  *pOut01 = sum;
  *pOut23 = _mm_shuffle_epi32(dif, _MM_SHUFFLE(1, 0, 3, 2));
}

// The inverse luma DC transform: no rounding, results cut to 16 bits, so wrapping 16-bit lanes
// are exact.
void qvenc_idct4x4dc_sse2(int16_t *psDc) {
  __m128i *pV = reinterpret_cast<__m128i *>(psDc);
  __m128i o01, o23;
  HadamardRows16(HadamardGroups16(_mm_loadu_si128(pV)), HadamardGroups16(_mm_loadu_si128(pV + 1)),
                 &o01, &o23);
  _mm_storeu_si128(pV, o01);
  _mm_storeu_si128(pV + 1, o23);
}

// The 4-point Hadamard inside every group of four 32-bit lanes.
QV264E_AVX2 inline __m256i HadamardGroups32(__m256i v) {
  const __m256i sign1 = _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1);
  const __m256i sign2 = _mm256_setr_epi32(1, -1, -1, 1, 1, -1, -1, 1);
  const __m256i u =
      _mm256_add_epi32(_mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 0, 0)),
                       _mm256_sign_epi32(_mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1)), sign1));
  return _mm256_add_epi32(
      _mm256_shuffle_epi32(u, _MM_SHUFFLE(1, 1, 0, 0)),
      _mm256_sign_epi32(_mm256_shuffle_epi32(u, _MM_SHUFFLE(3, 3, 2, 2)), sign2));
}

// The forward luma DC transform needs the 17th bit before its halving: 32-bit lanes, two rows
// per vector.
QV264E_AVX2 void qvenc_dct4x4dc_avx2(int16_t *psDc) {
  const __m256i r01 =
      _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(psDc)));
  const __m256i r23 =
      _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(psDc + 8)));
  const __m256i t01 = HadamardGroups32(r01);
  const __m256i t23 = HadamardGroups32(r23);
  const __m256i a = _mm256_add_epi32(t01, t23);
  const __m256i b = _mm256_sub_epi32(t01, t23);
  const __m256i x = _mm256_permute2x128_si256(a, b, 0x20);
  const __m256i y = _mm256_permute2x128_si256(a, b, 0x31);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i o01 =
      _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(x, y), one), 1), low16);
  const __m256i o23 = _mm256_and_si256(
      _mm256_srai_epi32(
          _mm256_add_epi32(
              _mm256_permute4x64_epi64(_mm256_sub_epi32(x, y), _MM_SHUFFLE(1, 0, 3, 2)), one),
          1),
      low16);
  _mm256_storeu_si256(
      reinterpret_cast<__m256i *>(psDc),
      _mm256_permute4x64_epi64(_mm256_packus_epi32(o01, o23), _MM_SHUFFLE(3, 1, 2, 0)));
}

// (dc + 32) >> 6 in 16-bit lanes: ((dc >> 1) + 16) >> 5 is the same and cannot overflow.
inline __m128i DcDelta(__m128i dc) {
  return _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(dc, 1), _mm_set1_epi16(16)), 5);
}

void qvenc_add8x8_idct_dc_sse2(uint8_t *pucDst, const int16_t *psDc) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = DcDelta(Qv264eX86Load8(psDc));
  const __m128i dd = _mm_unpacklo_epi16(d, d);     // d0 d0 d1 d1 d2 d2 d3 d3
  const __m128i top = _mm_unpacklo_epi32(dd, dd);  // d0 x4, d1 x4
  const __m128i bot = _mm_unpackhi_epi32(dd, dd);  // d2 x4, d3 x4
  const __m128i add = _mm_packus_epi16(top, bot);
  const __m128i sub = _mm_packus_epi16(_mm_sub_epi16(zero, top), _mm_sub_epi16(zero, bot));
  for (int32_t y = 0; y < 8; y += 2) {
    const __m128i addRow = y < 4 ? _mm_unpacklo_epi64(add, add) : _mm_unpackhi_epi64(add, add);
    const __m128i subRow = y < 4 ? _mm_unpacklo_epi64(sub, sub) : _mm_unpackhi_epi64(sub, sub);
    uint8_t *pucRow = pucDst + y * kFdec;
    const __m128i pix =
        _mm_subs_epu8(_mm_adds_epu8(Qv264eX86Load8x2(pucRow, pucRow + kFdec), addRow), subRow);
    Qv264eX86Store8(pucRow, pix);
    Qv264eX86Store8High(pucRow + kFdec, pix);
  }
}

void qvenc_add16x16_idct_dc_sse2(uint8_t *pucDst, const int16_t *psDc) {
  const __m128i zero = _mm_setzero_si128();
  for (int32_t by = 0; by < 4; ++by) {
    const __m128i d = DcDelta(Qv264eX86Load8(psDc + 4 * by));
    const __m128i dd = _mm_unpacklo_epi16(d, d);
    const __m128i lo = _mm_unpacklo_epi32(dd, dd);
    const __m128i hi = _mm_unpackhi_epi32(dd, dd);
    const __m128i add = _mm_packus_epi16(lo, hi);
    const __m128i sub = _mm_packus_epi16(_mm_sub_epi16(zero, lo), _mm_sub_epi16(zero, hi));
    for (int32_t y = 0; y < 4; ++y) {
      __m128i *pRow = reinterpret_cast<__m128i *>(pucDst + (4 * by + y) * kFdec);
      _mm_storeu_si128(pRow, _mm_subs_epu8(_mm_adds_epu8(_mm_loadu_si128(pRow), add), sub));
    }
  }
}

// Sums of the left and right four samples of rows 0..3 of an 8-wide area, in the two 64-bit
// halves.
inline __m128i Sums4x4Pair(const uint8_t *puc, int32_t iStride) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i r01 = _mm_unpacklo_epi32(Qv264eX86Load8(puc), Qv264eX86Load8(puc + iStride));
  const __m128i r23 =
      _mm_unpacklo_epi32(Qv264eX86Load8(puc + 2 * iStride), Qv264eX86Load8(puc + 3 * iStride));
  return _mm_add_epi64(_mm_sad_epu8(r01, zero), _mm_sad_epu8(r23, zero));
}

void qvenc_sub8x8_dct_dc_sse2(int16_t asDc[4], const uint8_t *pucSrc, const uint8_t *pucPred) {
  const __m128i top = _mm_sub_epi32(Sums4x4Pair(pucSrc, kFenc), Sums4x4Pair(pucPred, kFdec));
  const __m128i bot = _mm_sub_epi32(Sums4x4Pair(pucSrc + 4 * kFenc, kFenc),
                                    Sums4x4Pair(pucPred + 4 * kFdec, kFdec));
  const int32_t iTl = _mm_cvtsi128_si32(top);
  const int32_t iTr = _mm_cvtsi128_si32(_mm_srli_si128(top, 8));
  const int32_t iBl = _mm_cvtsi128_si32(bot);
  const int32_t iBr = _mm_cvtsi128_si32(_mm_srli_si128(bot, 8));
  asDc[0] = static_cast<int16_t>(iTl + iTr + iBl + iBr);
  asDc[1] = static_cast<int16_t>((iTl + iTr) - (iBl + iBr));
  asDc[2] = static_cast<int16_t>((iTl + iBl) - (iTr + iBr));
  asDc[3] = static_cast<int16_t>(iTl - iTr - iBl + iBr);
}

// ---- scans ---------------------------------------------------------------------------------

// Byte shuffles gathering scan positions 0..7 and 8..15 from coefficients 0..7 (a) and 8..15 (b).
#define QV264E_W(i) static_cast<char>(2 * (i)), static_cast<char>(2 * (i) + 1)
#define QV264E_Z -1, -1
QV264E_SSSE3 inline void Scan4x4Halves(const int16_t asDct[16], __m128i *pLo, __m128i *pHi) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(asDct));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(asDct + 8));
  // 0 4 1 2 5 | 8 12 9
  const __m128i loA = _mm_setr_epi8(QV264E_W(0), QV264E_W(4), QV264E_W(1), QV264E_W(2), QV264E_W(5),
                                    QV264E_Z, QV264E_Z, QV264E_Z);
  const __m128i loB = _mm_setr_epi8(QV264E_Z, QV264E_Z, QV264E_Z, QV264E_Z, QV264E_Z, QV264E_W(0),
                                    QV264E_W(4), QV264E_W(1));
  // 6 3 7 | 10 13 14 11 15
  const __m128i hiA = _mm_setr_epi8(QV264E_W(6), QV264E_W(3), QV264E_W(7), QV264E_Z, QV264E_Z,
                                    QV264E_Z, QV264E_Z, QV264E_Z);
  const __m128i hiB = _mm_setr_epi8(QV264E_Z, QV264E_Z, QV264E_Z, QV264E_W(2), QV264E_W(5),
                                    QV264E_W(6), QV264E_W(3), QV264E_W(7));
  *pLo = _mm_or_si128(_mm_shuffle_epi8(a, loA), _mm_shuffle_epi8(b, loB));
  *pHi = _mm_or_si128(_mm_shuffle_epi8(a, hiA), _mm_shuffle_epi8(b, hiB));
}

QV264E_SSSE3 void qvenc_zigzag_scan_4x4_frame_ssse3(int16_t asLevel[16], const int16_t asDct[16]) {
  __m128i lo, hi;
  Scan4x4Halves(asDct, &lo, &hi);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(asLevel), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(asLevel + 8), hi);
}

// Scan positions 1..15: positions 1..8 from one shuffle pair, then 8..15 stored over position 8.
QV264E_SSSE3 void qvenc_zigzag_scan_4x4ac_frame_ssse3(int16_t asLevel[15],
                                                      const int16_t asDct[16]) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(asDct));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(asDct + 8));
  // 4 1 2 5 | 8 12 9 | 6
  const __m128i loA = _mm_setr_epi8(QV264E_W(4), QV264E_W(1), QV264E_W(2), QV264E_W(5), QV264E_Z,
                                    QV264E_Z, QV264E_Z, QV264E_W(6));
  const __m128i loB = _mm_setr_epi8(QV264E_Z, QV264E_Z, QV264E_Z, QV264E_Z, QV264E_W(0),
                                    QV264E_W(4), QV264E_W(1), QV264E_Z);
  __m128i unused, hi;
  Scan4x4Halves(asDct, &unused, &hi);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(asLevel),
                   _mm_or_si128(_mm_shuffle_epi8(a, loA), _mm_shuffle_epi8(b, loB)));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(asLevel + 7), hi);
}
#undef QV264E_W
#undef QV264E_Z

void qvenc_zigzag_scan_2x2dc_frame_sse2(int16_t asLevel[4], const int16_t asDct[4]) {
  Qv264eX86Store8(asLevel, _mm_shufflelo_epi16(Qv264eX86Load8(asDct), _MM_SHUFFLE(3, 1, 2, 0)));
}

}  // namespace

void x86_InitDctFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) != 0) {
    pTable->sub4x4_dct = qvenc_sub4x4_dct_sse2;
    pTable->add4x4_idct = qvenc_add4x4_idct_sse2;
    pTable->sub8x8_dct8 = qvenc_sub8x8_dct8_sse2;
    pTable->sub16x16_dct8 = qvenc_sub16x16_dct8_sse2;
    pTable->dct2x2dc = qvenc_dct2x2dc_sse2;
    pTable->idct4x4dc = qvenc_idct4x4dc_sse2;
    pTable->add8x8_idct_dc = qvenc_add8x8_idct_dc_sse2;
    pTable->add16x16_idct_dc = qvenc_add16x16_idct_dc_sse2;
    pTable->sub8x8_dct_dc = qvenc_sub8x8_dct_dc_sse2;
  }
  if ((uiCpu & QV264E_CPU_AVX2) != 0) {
    pTable->sub8x8_dct = qvenc_sub8x8_dct_avx2;
    pTable->sub16x16_dct = qvenc_sub16x16_dct_avx2;
    pTable->add8x8_idct = qvenc_add8x8_idct_avx2;
    pTable->add16x16_idct = qvenc_add16x16_idct_avx2;
    pTable->add8x8_idct8 = qvenc_add8x8_idct8_avx2;
    pTable->add16x16_idct8 = qvenc_add16x16_idct8_avx2;
    pTable->dct4x4dc = qvenc_dct4x4dc_avx2;
  }
}

void x86_InitZigzagFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) != 0) {
    pTable->zigzag_scan_2x2dc_frame = qvenc_zigzag_scan_2x2dc_frame_sse2;
  }
  if ((uiCpu & QV264E_CPU_SSSE3) != 0) {
    pTable->zigzag_scan_4x4_frame = qvenc_zigzag_scan_4x4_frame_ssse3;
    pTable->zigzag_scan_4x4ac_frame = qvenc_zigzag_scan_4x4ac_frame_ssse3;
  }
}

#endif  // __x86_64__
