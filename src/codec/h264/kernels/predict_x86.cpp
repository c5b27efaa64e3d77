// x86-64 members of the intra prediction slots. The 16x16 and chroma predictors fill whole rows
// of the reconstruction buffer (pitch 32); the directional 4x4 predictors form every averaged
// neighbour of a block at once, in bytes, and pick each row's four from them.
#include <stddef.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

namespace {

constexpr int32_t kStride = QV264E_FDEC_STRIDE;

int32_t SumLeft(const uint8_t *pucDst, int32_t iFirst, int32_t iCount) {
  int32_t iSum = 0;
  for (int32_t y = iFirst; y < iFirst + iCount; ++y)
    iSum += pucDst[y * kStride - 1];
  return iSum;
}

// Sum of the 16 bytes of v.
inline int32_t Sum16(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
}

void Fill16(uint8_t *pucDst, __m128i v) {
  for (int32_t y = 0; y < 16; ++y)
    Qv264eX86Store16(pucDst + y * kStride, v);
}

void Fill8(uint8_t *pucDst, __m128i v) {
  for (int32_t y = 0; y < 8; ++y)
    Qv264eX86Store8(pucDst + y * kStride, v);
}

// ---- 16x16 ---------------------------------------------------------------------------------

void qvenc_predict_16x16_v_sse2(uint8_t *pucDst) {
  Fill16(pucDst, Qv264eX86Load16(pucDst - kStride));
}

void qvenc_predict_16x16_h_sse2(uint8_t *pucDst) {
  for (int32_t y = 0; y < 16; ++y) {
    uint8_t *pucRow = pucDst + y * kStride;
    Qv264eX86Store16(pucRow, _mm_set1_epi8(static_cast<char>(pucRow[-1])));
  }
}

void qvenc_predict_16x16_dc_sse2(uint8_t *pucDst) {
  const int32_t iSum = Sum16(Qv264eX86Load16(pucDst - kStride)) + SumLeft(pucDst, 0, 16);
  Fill16(pucDst, _mm_set1_epi8(static_cast<char>((iSum + 16) >> 5)));
}

void qvenc_predict_16x16_dc_left_sse2(uint8_t *pucDst) {
  Fill16(pucDst, _mm_set1_epi8(static_cast<char>((SumLeft(pucDst, 0, 16) + 8) >> 4)));
}

void qvenc_predict_16x16_dc_top_sse2(uint8_t *pucDst) {
  Fill16(pucDst,
         _mm_set1_epi8(static_cast<char>((Sum16(Qv264eX86Load16(pucDst - kStride)) + 8) >> 4)));
}

void qvenc_predict_16x16_dc_128_sse2(uint8_t *pucDst) {
  Fill16(pucDst, _mm_set1_epi8(static_cast<char>(128)));
}

// Gradients of the plane predictor of a block of 2 x kHalf: the sums of k times the difference of
// the neighbours k either side of the middle, along the top row and down the left column.
template <int kHalf>
void PlaneGradients(const uint8_t *pucDst, int32_t *piH, int32_t *piV) {
  const uint8_t *pucTop = pucDst - kStride;
  int32_t iH = 0;
  int32_t iV = 0;
  for (int32_t k = 1; k <= kHalf; ++k) {
    iH += k * (pucTop[kHalf - 1 + k] - pucTop[kHalf - 1 - k]);
    iV += k * (pucDst[(kHalf - 1 + k) * kStride - 1] - pucDst[(kHalf - 1 - k) * kStride - 1]);
  }
  *piH = iH;
  *piV = iV;
}

// With 8-bit neighbours every value before the shift lies within [-11472, 19648] (16x16) and
// the chroma range below it, so the 16-bit lanes give the portable values; packing to bytes
// clips to 0..255.
void qvenc_predict_16x16_p_sse2(uint8_t *pucDst) {
  int32_t iH, iV;
  PlaneGradients<8>(pucDst, &iH, &iV);
  const int32_t iB = (5 * iH + 32) >> 6;
  const int32_t iC = (5 * iV + 32) >> 6;
  const int32_t iA = 16 * (pucDst[15 * kStride - 1] + pucDst[15 - kStride]);
  const __m128i vB = _mm_set1_epi16(static_cast<int16_t>(iB));
  const __m128i vLo = _mm_mullo_epi16(vB, _mm_setr_epi16(-7, -6, -5, -4, -3, -2, -1, 0));
  const __m128i vHi = _mm_mullo_epi16(vB, _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8));
  const __m128i vC = _mm_set1_epi16(static_cast<int16_t>(iC));
  __m128i vRow = _mm_set1_epi16(static_cast<int16_t>(iA - 7 * iC + 16));
  for (int32_t y = 0; y < 16; ++y) {
    const __m128i lo = _mm_srai_epi16(_mm_add_epi16(vRow, vLo), 5);
    const __m128i hi = _mm_srai_epi16(_mm_add_epi16(vRow, vHi), 5);
    Qv264eX86Store16(pucDst + y * kStride, _mm_packus_epi16(lo, hi));
    vRow = _mm_add_epi16(vRow, vC);
  }
}

// ---- chroma 8x8 ----------------------------------------------------------------------------

// Fills the four 4x4 quadrants: the low 4 bytes of vTop go to the top rows' left half, and so on.
void FillQuadrants(uint8_t *pucDst, __m128i vTop, __m128i vBottom) {
  for (int32_t y = 0; y < 4; ++y)
    Qv264eX86Store8(pucDst + y * kStride, vTop);
  for (int32_t y = 4; y < 8; ++y)
    Qv264eX86Store8(pucDst + y * kStride, vBottom);
}

// Two 4-byte halves of a row of 8: a in bytes 0..3, b in bytes 4..7.
inline __m128i Halves(int32_t a, int32_t b) {
  return _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(a)),
                            _mm_set1_epi8(static_cast<char>(b)));
}

// Sums of the two halves of the top row.
inline void TopHalfSums(const uint8_t *pucDst, int32_t *piLeft, int32_t *piRight) {
  const __m128i vTop = Qv264eX86Load8(pucDst - kStride);
  const __m128i s =
      _mm_sad_epu8(_mm_unpacklo_epi32(vTop, _mm_setzero_si128()), _mm_setzero_si128());
  *piLeft = _mm_cvtsi128_si32(s);
  *piRight = _mm_extract_epi16(s, 4);
}

void qvenc_predict_8x8c_dc_sse2(uint8_t *pucDst) {
  int32_t iTop0, iTop1;
  TopHalfSums(pucDst, &iTop0, &iTop1);
  const int32_t iLeft0 = SumLeft(pucDst, 0, 4);
  const int32_t iLeft1 = SumLeft(pucDst, 4, 4);
  FillQuadrants(pucDst, Halves((iTop0 + iLeft0 + 4) >> 3, (iTop1 + 2) >> 2),
                Halves((iLeft1 + 2) >> 2, (iTop1 + iLeft1 + 4) >> 3));
}

void qvenc_predict_8x8c_dc_left_sse2(uint8_t *pucDst) {
  const __m128i vTop = _mm_set1_epi8(static_cast<char>((SumLeft(pucDst, 0, 4) + 2) >> 2));
  const __m128i vBottom = _mm_set1_epi8(static_cast<char>((SumLeft(pucDst, 4, 4) + 2) >> 2));
  FillQuadrants(pucDst, vTop, vBottom);
}

void qvenc_predict_8x8c_dc_top_sse2(uint8_t *pucDst) {
  int32_t iTop0, iTop1;
  TopHalfSums(pucDst, &iTop0, &iTop1);
  const __m128i v = Halves((iTop0 + 2) >> 2, (iTop1 + 2) >> 2);
  FillQuadrants(pucDst, v, v);
}

void qvenc_predict_8x8c_dc_128_sse2(uint8_t *pucDst) {
  Fill8(pucDst, _mm_set1_epi8(static_cast<char>(128)));
}

void qvenc_predict_8x8c_v_sse2(uint8_t *pucDst) {
  Fill8(pucDst, Qv264eX86Load8(pucDst - kStride));
}

void qvenc_predict_8x8c_h_sse2(uint8_t *pucDst) {
  for (int32_t y = 0; y < 8; ++y) {
    uint8_t *pucRow = pucDst + y * kStride;
    Qv264eX86Store8(pucRow, _mm_set1_epi8(static_cast<char>(pucRow[-1])));
  }
}

// Two rows of 8 per register: the low half is row y, the high half row y + 1.
void qvenc_predict_8x8c_p_sse2(uint8_t *pucDst) {
  int32_t iH, iV;
  PlaneGradients<4>(pucDst, &iH, &iV);
  const int32_t iB = (34 * iH + 32) >> 6;
  const int32_t iC = (34 * iV + 32) >> 6;
  const int32_t iA = 16 * (pucDst[7 * kStride - 1] + pucDst[7 - kStride]);
  const __m128i vX = _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(iB)),
                                     _mm_setr_epi16(-3, -2, -1, 0, 1, 2, 3, 4));
  const __m128i vC = _mm_set1_epi16(static_cast<int16_t>(iC));
  const __m128i vC2 = _mm_add_epi16(vC, vC);
  __m128i vRow0 = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(iA - 3 * iC + 16)), vX);
  __m128i vRow1 = _mm_add_epi16(vRow0, vC);
  for (int32_t y = 0; y < 8; y += 2) {
    const __m128i v = _mm_packus_epi16(_mm_srai_epi16(vRow0, 5), _mm_srai_epi16(vRow1, 5));
    Qv264eX86Store8(pucDst + y * kStride, v);
    Qv264eX86Store8(pucDst + (y + 1) * kStride, _mm_unpackhi_epi64(v, v));
    vRow0 = _mm_add_epi16(vRow0, vC2);
    vRow1 = _mm_add_epi16(vRow1, vC2);
  }
}

// ---- 4x4 directional -----------------------------------------------------------------------

// (a + 2 b + c + 2) >> 2 per byte: the rounded-up mean of b and the rounded-down mean of a and c.
inline __m128i Avg3(__m128i a, __m128i b, __m128i c) {
  const __m128i ac =
      _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(ac, b);
}

// Left column of a 4x4 block: Left(y) in byte 3 - y (bNatural false) or byte y (true).
inline int32_t LeftWord(const uint8_t *pucDst, bool bNatural) {
  const uint32_t l0 = pucDst[-1], l1 = pucDst[kStride - 1];
  const uint32_t l2 = pucDst[2 * kStride - 1], l3 = pucDst[3 * kStride - 1];
  const uint32_t uiWord =
      bNatural ? (l0 | l1 << 8 | l2 << 16 | l3 << 24) : (l3 | l2 << 8 | l1 << 16 | l0 << 24);
  return static_cast<int32_t>(uiWord);
}

// The neighbours of a 4x4 block on one line: bytes 0..3 Left(3)..Left(0), byte 4 the corner,
// bytes 5..12 Top(0)..Top(7).
inline __m128i EdgeLine(const uint8_t *pucDst) {
  const __m128i vTop = Qv264eX86Load16(pucDst - kStride - 1);  // corner, Top(0..14)
  return _mm_or_si128(_mm_slli_si128(vTop, 4), _mm_cvtsi32_si128(LeftWord(pucDst, false)));
}

// Rows 0..3 of a block from the four 32-bit words of v.
inline void StoreRows4(uint8_t *pucDst, __m128i v) {
  for (int32_t y = 0; y < 4; ++y) {
    Qv264eX86Store4(pucDst + y * kStride, v);
    v = _mm_srli_si128(v, 4);
  }
}

// Rows 0..3 of a block, row y the 4 bytes of v from byte y x iStep.
template <int kStep>
inline void StoreSteppedRows4(uint8_t *pucDst, __m128i v) {
  for (int32_t y = 0; y < 4; ++y) {
    Qv264eX86Store4(pucDst + y * kStride, v);
    v = _mm_srli_si128(v, kStep);
  }
}

// Top(0..7) and Top(7) again in byte 8.
inline __m128i TopWithLastRepeated(const uint8_t *pucDst) {
  const __m128i vTop = Qv264eX86Load8(pucDst - kStride);
  return _mm_unpacklo_epi64(vTop, _mm_srli_epi64(vTop, 56));
}

void qvenc_predict_4x4_ddl_sse2(uint8_t *pucDst) {
  const __m128i t = TopWithLastRepeated(pucDst);
  const __m128i g = Avg3(t, _mm_srli_si128(t, 1), _mm_srli_si128(t, 2));
  StoreSteppedRows4<1>(pucDst, g);
}

void qvenc_predict_4x4_vl_sse2(uint8_t *pucDst) {
  const __m128i t = Qv264eX86Load8(pucDst - kStride);
  const __m128i t1 = _mm_srli_si128(t, 1);
  const __m128i a2 = _mm_avg_epu8(t, t1);
  const __m128i a3 = Avg3(t, t1, _mm_srli_si128(t, 2));
  // Rows 0 and 2 from the 2-tap means, 1 and 3 from the 3-tap ones, one sample further each pair.
  const __m128i lo = _mm_unpacklo_epi32(a2, a3);                                        // rows 0, 1
  const __m128i hi = _mm_unpacklo_epi32(_mm_srli_si128(a2, 1), _mm_srli_si128(a3, 1));  // 2, 3
  StoreRows4(pucDst, _mm_unpacklo_epi64(lo, hi));
}

void qvenc_predict_4x4_ddr_sse2(uint8_t *pucDst) {
  const __m128i e = EdgeLine(pucDst);
  const __m128i f = Avg3(_mm_slli_si128(e, 1), e, _mm_srli_si128(e, 1));
  // Row y is bytes 4 - y .. 7 - y of the filtered line.
  Qv264eX86Store4(pucDst, _mm_srli_si128(f, 4));
  Qv264eX86Store4(pucDst + kStride, _mm_srli_si128(f, 3));
  Qv264eX86Store4(pucDst + 2 * kStride, _mm_srli_si128(f, 2));
  Qv264eX86Store4(pucDst + 3 * kStride, _mm_srli_si128(f, 1));
}

// The 3-tap means of the edge line in bytes 0..7, the 2-tap means of its neighbouring pairs
// (byte i: the mean of edge bytes i and i + 1) in bytes 8..15; each row is a shuffle of them.
QV264E_SSSE3 inline __m128i EdgeMeans(const uint8_t *pucDst) {
  const __m128i e = EdgeLine(pucDst);
  const __m128i e1 = _mm_srli_si128(e, 1);
  const __m128i f = Avg3(_mm_slli_si128(e, 1), e, e1);
  return _mm_unpacklo_epi64(f, _mm_avg_epu8(e, e1));
}

QV264E_SSSE3 void qvenc_predict_4x4_vr_ssse3(uint8_t *pucDst) {
  const __m128i kPick = _mm_setr_epi8(12, 13, 14, 15, 4, 5, 6, 7, 3, 12, 13, 14, 2, 4, 5, 6);
  StoreRows4(pucDst, _mm_shuffle_epi8(EdgeMeans(pucDst), kPick));
}

QV264E_SSSE3 void qvenc_predict_4x4_hd_ssse3(uint8_t *pucDst) {
  const __m128i kPick = _mm_setr_epi8(11, 4, 5, 6, 10, 3, 11, 4, 9, 2, 10, 3, 8, 1, 9, 2);
  StoreRows4(pucDst, _mm_shuffle_epi8(EdgeMeans(pucDst), kPick));
}

// Left(0..3) with Left(3) repeated after it; rows step two samples of the interleaved 2- and
// 3-tap means down the column.
QV264E_SSSE3 void qvenc_predict_4x4_hu_ssse3(uint8_t *pucDst) {
  const __m128i l = _mm_shuffle_epi8(_mm_cvtsi32_si128(LeftWord(pucDst, true)),
                                     _mm_setr_epi8(0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3));
  const __m128i l1 = _mm_srli_si128(l, 1);
  const __m128i i = _mm_unpacklo_epi8(_mm_avg_epu8(l, l1), Avg3(l, l1, _mm_srli_si128(l, 2)));
  StoreSteppedRows4<2>(pucDst, i);
}

// ---- 8x8 luma from the edge array ----------------------------------------------------------
// The edge array holds Left(7)..Left(0) in bytes 7..14, the corner in 15 and Top(0)..Top(15) in
// 16..31: one line, so a 3-tap mean of its neighbours at every byte serves every mode.

inline int32_t Sum8(__m128i v) {
  return _mm_cvtsi128_si32(_mm_sad_epu8(v, _mm_setzero_si128()));
}

void qvenc_predict_8x8_v_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  Fill8(pucDst, Qv264eX86Load8(pucEdge + 16));
}

void qvenc_predict_8x8_h_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  for (int32_t y = 0; y < 8; ++y)
    Qv264eX86Store8(pucDst + y * kStride, _mm_set1_epi8(static_cast<char>(pucEdge[14 - y])));
}

void qvenc_predict_8x8_dc_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  const int32_t iSum = Sum8(Qv264eX86Load8(pucEdge + 7)) + Sum8(Qv264eX86Load8(pucEdge + 16));
  Fill8(pucDst, _mm_set1_epi8(static_cast<char>((iSum + 8) >> 4)));
}

void qvenc_predict_8x8_dc_left_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  Fill8(pucDst, _mm_set1_epi8(static_cast<char>((Sum8(Qv264eX86Load8(pucEdge + 7)) + 4) >> 3)));
}

void qvenc_predict_8x8_dc_top_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  Fill8(pucDst, _mm_set1_epi8(static_cast<char>((Sum8(Qv264eX86Load8(pucEdge + 16)) + 4) >> 3)));
}

void qvenc_predict_8x8_dc_128_sse2(uint8_t *pucDst, const uint8_t * /*pucEdge*/) {
  Fill8(pucDst, _mm_set1_epi8(static_cast<char>(128)));
}

// The 3-tap means of edge bytes 8..23 (byte j: the mean centred on edge byte 8 + j).
inline __m128i EdgeMeans3(const uint8_t *pucEdge) {
  return Avg3(Qv264eX86Load16(pucEdge + 7), Qv264eX86Load16(pucEdge + 8),
              Qv264eX86Load16(pucEdge + 9));
}

// Row y is the 8 means centred on edge bytes 15 - y .. 22 - y; rows 7 up to 0 step one byte on.
void qvenc_predict_8x8_ddr_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  __m128i v = EdgeMeans3(pucEdge);
  for (int32_t y = 7; y >= 0; --y) {
    Qv264eX86Store8(pucDst + y * kStride, v);
    v = _mm_srli_si128(v, 1);
  }
}

// Rows 2m and 2m + 1 are the 2- and 3-tap means of the top row from Top(m) on.
void qvenc_predict_8x8_vl_sse2(uint8_t *pucDst, const uint8_t *pucEdge) {
  const __m128i t = Qv264eX86Load16(pucEdge + 16), t1 = Qv264eX86Load16(pucEdge + 17);
  __m128i a2 = _mm_avg_epu8(t, t1);
  __m128i a3 = Avg3(t, t1, Qv264eX86Load16(pucEdge + 18));
  for (int32_t y = 0; y < 8; y += 2) {
    Qv264eX86Store8(pucDst + y * kStride, a2);
    Qv264eX86Store8(pucDst + (y + 1) * kStride, a3);
    a2 = _mm_srli_si128(a2, 1);
    a3 = _mm_srli_si128(a3, 1);
  }
}

// Row y is the 3-tap means of Top(y) on; the last one repeats Top(15) instead of reading past it.
QV264E_SSSE3 void qvenc_predict_8x8_ddl_ssse3(uint8_t *pucDst, const uint8_t *pucEdge) {
  const __m128i t = Qv264eX86Load16(pucEdge + 16);
  const __m128i t1 =
      _mm_shuffle_epi8(t, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15));
  const __m128i t2 =
      _mm_shuffle_epi8(t, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15, 15));
  __m128i v = Avg3(t, t1, t2);
  for (int32_t y = 0; y < 8; ++y) {
    Qv264eX86Store8(pucDst + y * kStride, v);
    v = _mm_srli_si128(v, 1);
  }
}

// Left(0..7) in order with Left(7) repeated after it; row y is the interleaved 2- and 3-tap means
// from byte 2y on, Left(7) past their end.
QV264E_SSSE3 void qvenc_predict_8x8_hu_ssse3(uint8_t *pucDst, const uint8_t *pucEdge) {
  const __m128i e = Qv264eX86Load16(pucEdge + 7);
  const __m128i l =
      _mm_shuffle_epi8(e, _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m128i vLast = _mm_shuffle_epi8(e, _mm_setzero_si128());
  const __m128i l1 = _mm_srli_si128(l, 1);
  __m128i v = _mm_unpacklo_epi8(_mm_avg_epu8(l, l1), Avg3(l, l1, _mm_srli_si128(l, 2)));
  for (int32_t y = 0; y < 8; ++y) {
    Qv264eX86Store8(pucDst + y * kStride, v);
    v = _mm_alignr_epi8(vLast, v, 2);
  }
}

// Byte picks of VR and HD: each output byte of two rows takes one byte of the 3-tap means (f) or
// of the 2-tap means (a) of the edge, the other index being 0x80 (a zero).
struct PairPicks {
  alignas(16) int8_t acF[64];
  alignas(16) int8_t acA[64];
};

constexpr int8_t kNoPick = -128;

// VR: f byte j is the 3-tap mean centred on edge byte 8 + j, a byte j the mean of edge bytes 8 + j
// and 9 + j.
constexpr PairPicks VrPicks() {
  PairPicks p{};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t z = 2 * x - y, t = x - (y >> 1), i = 8 * y + x;
      p.acF[i] = kNoPick;
      p.acA[i] = kNoPick;
      if (z >= 0 && (z & 1) == 0) {
        p.acA[i] = static_cast<int8_t>(7 + t);
      } else if (z >= 0) {
        p.acF[i] = static_cast<int8_t>(7 + t);
      } else if (z == -1) {
        p.acF[i] = 7;
      } else {
        p.acF[i] = static_cast<int8_t>(8 + 2 * x - y);
      }
    }
  }
  return p;
}

// HD: f as for VR, a byte j the mean of edge bytes 7 + j and 8 + j.
constexpr PairPicks HdPicks() {
  PairPicks p{};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const int32_t z = 2 * y - x, l = y - (x >> 1), i = 8 * y + x;
      p.acF[i] = kNoPick;
      p.acA[i] = kNoPick;
      if (z >= 0 && (z & 1) == 0) {
        p.acA[i] = static_cast<int8_t>(7 - l);
      } else if (z >= 0) {
        p.acF[i] = static_cast<int8_t>(7 - l);
      } else if (z == -1) {
        p.acF[i] = 7;
      } else {
        p.acF[i] = static_cast<int8_t>(6 + x - 2 * y);
      }
    }
  }
  return p;
}

constexpr PairPicks kVrPicks = VrPicks();
constexpr PairPicks kHdPicks = HdPicks();

QV264E_SSSE3 inline void StorePicked(uint8_t *pucDst, __m128i f, __m128i a, const PairPicks &p) {
  for (int32_t k = 0; k < 4; ++k) {
    const __m128i v = _mm_or_si128(
        _mm_shuffle_epi8(f, _mm_load_si128(reinterpret_cast<const __m128i *>(p.acF + 16 * k))),
        _mm_shuffle_epi8(a, _mm_load_si128(reinterpret_cast<const __m128i *>(p.acA + 16 * k))));
    Qv264eX86Store8(pucDst + 2 * k * kStride, v);
    Qv264eX86Store8(pucDst + (2 * k + 1) * kStride, _mm_unpackhi_epi64(v, v));
  }
}

QV264E_SSSE3 void qvenc_predict_8x8_vr_ssse3(uint8_t *pucDst, const uint8_t *pucEdge) {
  const __m128i e8 = Qv264eX86Load16(pucEdge + 8);
  StorePicked(pucDst, EdgeMeans3(pucEdge), _mm_avg_epu8(e8, Qv264eX86Load16(pucEdge + 9)),
              kVrPicks);
}

QV264E_SSSE3 void qvenc_predict_8x8_hd_ssse3(uint8_t *pucDst, const uint8_t *pucEdge) {
  const __m128i e7 = Qv264eX86Load16(pucEdge + 7);
  StorePicked(pucDst, EdgeMeans3(pucEdge), _mm_avg_epu8(e7, Qv264eX86Load16(pucEdge + 8)),
              kHdPicks);
}

// The reference samples of an 8x8 block, smoothed along the line left column - corner - top row:
// every byte the 3-tap mean of its neighbours on the line, the ends and a missing corner or
// top-right repeating the nearest sample.
QV264E_SSSE3 void qvenc_predict_8x8_filter_ssse3(const uint8_t *pucSrc, uint8_t *pucEdge,
                                                 int32_t iNeighbour, int32_t iRequest) {
  const bool bTopLeft = (iNeighbour & QV264E_NEIGHBOUR_TOPLEFT) != 0;
  const bool bTopRight = (iNeighbour & QV264E_NEIGHBOUR_TOPRIGHT) != 0;
  const uint8_t *pucTop = pucSrc - kStride;
  const int32_t iCorner = pucTop[-1];
  if (iRequest & QV264E_EDGE_LEFT) {
    uint8_t aucLeft[8];
    for (int32_t y = 0; y < 8; ++y)
      aucLeft[y] = pucSrc[y * kStride - 1];
    // Line bytes 0..9: Left(7) twice, Left(6) .. Left(0), then the corner (Left(0) without it).
    const __m128i r = _mm_setr_epi8(
        static_cast<char>(aucLeft[7]), static_cast<char>(aucLeft[7]), static_cast<char>(aucLeft[6]),
        static_cast<char>(aucLeft[5]), static_cast<char>(aucLeft[4]), static_cast<char>(aucLeft[3]),
        static_cast<char>(aucLeft[2]), static_cast<char>(aucLeft[1]), static_cast<char>(aucLeft[0]),
        static_cast<char>(bTopLeft ? iCorner : aucLeft[0]), 0, 0, 0, 0, 0, 0);
    const __m128i f = Avg3(_mm_slli_si128(r, 1), r, _mm_srli_si128(r, 1));
    Qv264eX86Store8(pucEdge + 7, _mm_srli_si128(f, 1));
    pucEdge[15] = static_cast<uint8_t>((pucTop[0] + 2 * iCorner + aucLeft[0] + 2) >> 2);
  }
  if ((iRequest & QV264E_EDGE_TOP) == 0) return;
  const int32_t iBefore = bTopLeft ? iCorner : pucTop[0];  // the sample before Top(0)
  if (bTopRight) {
    const __m128i q = Qv264eX86Load16(pucTop);
    const __m128i q1 =
        _mm_shuffle_epi8(q, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15));
    const __m128i f = Avg3(_mm_or_si128(_mm_slli_si128(q, 1), _mm_cvtsi32_si128(iBefore)), q, q1);
    if ((iRequest & QV264E_EDGE_TOPRIGHT) == 0) {
      Qv264eX86Store8(pucEdge + 16, f);
      return;
    }
    Qv264eX86Store16(pucEdge + 16, f);
    pucEdge[32] = pucEdge[31];
    return;
  }
  // Without the top-right samples Top(7) stands for Top(8) and fills the top-right row.
  const __m128i q = Qv264eX86Load8(pucTop);
  const __m128i q1 =
      _mm_shuffle_epi8(q, _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7));
  Qv264eX86Store8(pucEdge + 16,
                  Avg3(_mm_or_si128(_mm_slli_si128(q, 1), _mm_cvtsi32_si128(iBefore)), q, q1));
  if ((iRequest & QV264E_EDGE_TOPRIGHT) == 0) return;
  Qv264eX86Store8(pucEdge + 24, _mm_set1_epi8(static_cast<char>(pucTop[7])));
  pucEdge[32] = pucTop[7];
}

}  // namespace

void x86_InitPredictFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) == 0) return;
  QV264E_PredictFxn *p16 = pTable->predict_16x16;
  p16[QV264E_I16_PRED_V] = qvenc_predict_16x16_v_sse2;
  p16[QV264E_I16_PRED_H] = qvenc_predict_16x16_h_sse2;
  p16[QV264E_I16_PRED_DC] = qvenc_predict_16x16_dc_sse2;
  p16[QV264E_I16_PRED_P] = qvenc_predict_16x16_p_sse2;
  p16[QV264E_I16_PRED_DC_LEFT] = qvenc_predict_16x16_dc_left_sse2;
  p16[QV264E_I16_PRED_DC_TOP] = qvenc_predict_16x16_dc_top_sse2;
  p16[QV264E_I16_PRED_DC_128] = qvenc_predict_16x16_dc_128_sse2;

  QV264E_PredictFxn *pc = pTable->predict_8x8c;
  pc[QV264E_CHROMA_PRED_DC] = qvenc_predict_8x8c_dc_sse2;
  pc[QV264E_CHROMA_PRED_H] = qvenc_predict_8x8c_h_sse2;
  pc[QV264E_CHROMA_PRED_V] = qvenc_predict_8x8c_v_sse2;
  pc[QV264E_CHROMA_PRED_P] = qvenc_predict_8x8c_p_sse2;
  pc[QV264E_CHROMA_PRED_DC_LEFT] = qvenc_predict_8x8c_dc_left_sse2;
  pc[QV264E_CHROMA_PRED_DC_TOP] = qvenc_predict_8x8c_dc_top_sse2;
  pc[QV264E_CHROMA_PRED_DC_128] = qvenc_predict_8x8c_dc_128_sse2;

  QV264E_PredictFxn *p4 = pTable->predict_4x4;
  p4[QV264E_I4_PRED_DDL] = qvenc_predict_4x4_ddl_sse2;
  p4[QV264E_I4_PRED_DDR] = qvenc_predict_4x4_ddr_sse2;
  p4[QV264E_I4_PRED_VL] = qvenc_predict_4x4_vl_sse2;
  QV264E_Predict8x8Fxn *p8 = pTable->predict_8x8;
  p8[QV264E_I4_PRED_V] = qvenc_predict_8x8_v_sse2;
  p8[QV264E_I4_PRED_H] = qvenc_predict_8x8_h_sse2;
  p8[QV264E_I4_PRED_DC] = qvenc_predict_8x8_dc_sse2;
  p8[QV264E_I4_PRED_DDR] = qvenc_predict_8x8_ddr_sse2;
  p8[QV264E_I4_PRED_VL] = qvenc_predict_8x8_vl_sse2;
  p8[QV264E_I4_PRED_DC_LEFT] = qvenc_predict_8x8_dc_left_sse2;
  p8[QV264E_I4_PRED_DC_TOP] = qvenc_predict_8x8_dc_top_sse2;
  p8[QV264E_I4_PRED_DC_128] = qvenc_predict_8x8_dc_128_sse2;
  if ((uiCpu & QV264E_CPU_SSSE3) == 0) return;
  p8[QV264E_I4_PRED_DDL] = qvenc_predict_8x8_ddl_ssse3;
  p8[QV264E_I4_PRED_VR] = qvenc_predict_8x8_vr_ssse3;
  p8[QV264E_I4_PRED_HD] = qvenc_predict_8x8_hd_ssse3;
  p8[QV264E_I4_PRED_HU] = qvenc_predict_8x8_hu_ssse3;
  pTable->predict_8x8_filter = qvenc_predict_8x8_filter_ssse3;
  p4[QV264E_I4_PRED_VR] = qvenc_predict_4x4_vr_ssse3;
  p4[QV264E_I4_PRED_HD] = qvenc_predict_4x4_hd_ssse3;
  p4[QV264E_I4_PRED_HU] = qvenc_predict_4x4_hu_ssse3;
}

#endif  // __x86_64__
