// x86-64 members of the interpolation and buffer slots.
#include <stddef.h>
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

// ---- half-sample planes ---------------------------------------------------------------------
// Every six-tap sum of samples lies in [-2550, 10710] and is formed in 16-bit lanes as
// e + 5 (4g - f) of the outer, middle and inner pair sums e, f, g (no step leaves 16 bits). The
// centre plane repeats the portable 16-bit steps on the vertical sums exactly.

inline uint8_t ClipShort(int32_t iValue) {
  return static_cast<uint8_t>(iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue));
}

inline int16_t TapScalar(const uint8_t *p, ptrdiff_t iStep) {
  return static_cast<int16_t>(p[-2 * iStep] + p[3 * iStep] - 5 * (p[-iStep] + p[2 * iStep]) +
                              20 * (p[0] + p[iStep]));
}

inline uint8_t CentreScalar(const int16_t *s) {
  const int16_t a = static_cast<int16_t>(s[0] + s[5]);
  const int16_t b = static_cast<int16_t>(s[1] + s[4]);
  const int16_t c = static_cast<int16_t>(s[2] + s[3]);
  const int16_t t = static_cast<int16_t>(static_cast<int16_t>(a - b) >> 2);
  const int16_t u =
      static_cast<int16_t>(static_cast<int16_t>(t - static_cast<int16_t>(b - c)) >> 2);
  const int16_t v = static_cast<int16_t>(u + c);
  return ClipShort(static_cast<int16_t>(static_cast<int16_t>(v >> 1) + 16) >> 5);
}

// One row of all three planes, sample by sample (regions narrower than one vector step).
void HpelRowScalar(uint8_t *pucH, uint8_t *pucV, uint8_t *pucC, const uint8_t *pucSrc,
                   ptrdiff_t iStride, int32_t iWidth, int16_t *psScratch) {
  for (int32_t j = 0; j < iWidth + 5; ++j)
    psScratch[j] = TapScalar(pucSrc + j - 2, iStride);
  for (int32_t x = 0; x < iWidth; ++x) {
    pucV[x] = ClipShort((psScratch[x + 2] + 16) >> 5);
    pucH[x] = ClipShort((TapScalar(pucSrc + x, 1) + 16) >> 5);
    pucC[x] = CentreScalar(psScratch + x);
  }
}

// The SSSE3 member works on 128-bit vectors with in-lane shuffles only. The AVX2 member further
// down does the same in 256-bit vectors: it pays on processors that execute 256-bit operations
// whole; on those that split them in two it does about the SSSE3 member's work.

inline __m128i SixTap8(__m128i e, __m128i f, __m128i g) {
  const __m128i t = _mm_sub_epi16(_mm_slli_epi16(g, 2), f);
  return _mm_add_epi16(e, _mm_add_epi16(t, _mm_slli_epi16(t, 2)));
}

// Vertical six-tap sums of the 8 columns from p.
inline __m128i VerticalTap8(const uint8_t *p, ptrdiff_t s) {
  const __m128i z = _mm_setzero_si128();
  auto row = [p, s, z](ptrdiff_t i) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i * s)), z);
  };
  return SixTap8(_mm_add_epi16(row(-2), row(3)), _mm_add_epi16(row(-1), row(2)),
                 _mm_add_epi16(row(0), row(1)));
}

// 16 columns as 16-bit lanes, even columns (e) and odd ones (o): the byte vector's words masked
// and shifted.
struct EvenOdd {
  __m128i e, o;
};

inline EvenOdd SplitBytes(const uint8_t *p) {
  const __m128i v = Qv264eX86Load16(p);
  return {_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8)};
}

inline __m128i RoundClip(__m128i sSums) {
  const __m128i r = _mm_srai_epi16(_mm_add_epi16(sSums, _mm_set1_epi16(16)), 5);
  return _mm_min_epi16(_mm_max_epi16(r, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// (sum + 16) >> 5 of the even and odd columns' sums, clipped, stored as 16 bytes.
inline void StoreRoundedEvenOdd(uint8_t *p, __m128i sE, __m128i sO) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                   _mm_or_si128(RoundClip(sE), _mm_slli_epi16(RoundClip(sO), 8)));
}

// Vertical sums of 16 columns in column order (lo: the first 8); their vertical-plane samples are
// stored at pucV as they are formed (from the sums by column parity).
struct VerticalSums16 {
  __m128i lo, hi;
};

inline VerticalSums16 VerticalTap16(const uint8_t *p, ptrdiff_t s, uint8_t *pucV) {
  const EvenOdd r0 = SplitBytes(p - 2 * s), r1 = SplitBytes(p - s), r2 = SplitBytes(p);
  const EvenOdd r3 = SplitBytes(p + s), r4 = SplitBytes(p + 2 * s), r5 = SplitBytes(p + 3 * s);
  const __m128i e =
      SixTap8(_mm_add_epi16(r0.e, r5.e), _mm_add_epi16(r1.e, r4.e), _mm_add_epi16(r2.e, r3.e));
  const __m128i o =
      SixTap8(_mm_add_epi16(r0.o, r5.o), _mm_add_epi16(r1.o, r4.o), _mm_add_epi16(r2.o, r3.o));
  StoreRoundedEvenOdd(pucV, e, o);
  return {_mm_unpacklo_epi16(e, o), _mm_unpackhi_epi16(e, o)};
}

// Horizontal plane of 16 columns: each pair of taps is one unsigned-by-signed byte multiply-add
// (no pair sum leaves 16 bits), the even columns from the bytes at x - 2, x and x + 2, the odd
// ones from those one on.
QV264E_SSSE3 inline void StoreHorizontal16(uint8_t *pucH, const uint8_t *p) {
  const __m128i kOuter = _mm_set1_epi16(static_cast<int16_t>(0xFB01));  // bytes 1, -5
  const __m128i kInner = _mm_set1_epi16(0x1414);                        // bytes 20, 20
  const __m128i kLast = _mm_set1_epi16(0x01FB);                         // bytes -5, 1
  const __m128i e = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(Qv264eX86Load16(p - 2), kOuter),
                                                _mm_maddubs_epi16(Qv264eX86Load16(p), kInner)),
                                  _mm_maddubs_epi16(Qv264eX86Load16(p + 2), kLast));
  const __m128i o = _mm_add_epi16(_mm_add_epi16(_mm_maddubs_epi16(Qv264eX86Load16(p - 1), kOuter),
                                                _mm_maddubs_epi16(Qv264eX86Load16(p + 1), kInner)),
                                  _mm_maddubs_epi16(Qv264eX86Load16(p + 3), kLast));
  StoreRoundedEvenOdd(pucH, e, o);
}

// Centre values of 8 columns, before the final rounding, from the vertical sums of the columns
// (C), of the 8 before them (P, only its last two lanes are used) and after them (N, only its
// first three).
QV264E_SSSE3 inline __m128i Centre8(__m128i sP, __m128i sC, __m128i sN) {
  const __m128i a = _mm_add_epi16(_mm_alignr_epi8(sC, sP, 12), _mm_alignr_epi8(sN, sC, 6));
  const __m128i b = _mm_add_epi16(_mm_alignr_epi8(sC, sP, 14), _mm_alignr_epi8(sN, sC, 4));
  const __m128i c = _mm_add_epi16(sC, _mm_alignr_epi8(sN, sC, 2));
  const __m128i t = _mm_srai_epi16(_mm_sub_epi16(a, b), 2);
  const __m128i u = _mm_srai_epi16(_mm_sub_epi16(t, _mm_sub_epi16(b, c)), 2);
  const __m128i v = _mm_add_epi16(u, c);
  // (v + 32) >> 6 as ((v >> 1) + 16) >> 5 in 16 bits.
  return _mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(v, 1), _mm_set1_epi16(16)), 5);
}

// One row of the three planes, 16 columns a step, the vertical sums kept in registers (the
// step's, and those before and after it for the centre taps). A last step that would pass the
// row's end is moved back to end there (it rewrites a few samples with the same values); the
// sums beyond either end of the row are formed from columns inside the taps' reach only (the
// two left of the step as the last lanes of a vector, the three right of it as the first).
QV264E_SSSE3 void HpelRowSsse3(uint8_t *pucH, uint8_t *pucV, uint8_t *pucC, const uint8_t *pucSrc,
                               ptrdiff_t s, int32_t iWidth) {
  __m128i sP = _mm_slli_si128(VerticalTap8(pucSrc - 2, s), 12);
  VerticalSums16 cur = VerticalTap16(pucSrc, s, pucV);
  for (int32_t x = 0;;) {
    const bool bCarry = x + 32 <= iWidth;
    VerticalSums16 next = cur;
    __m128i sN;
    if (bCarry) {
      next = VerticalTap16(pucSrc + x + 16, s, pucV + x + 16);
      sN = next.lo;
    } else {
      sN = _mm_srli_si128(VerticalTap8(pucSrc + x + 11, s), 10);
    }
    StoreHorizontal16(pucH + x, pucSrc + x);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pucC + x),
                     _mm_packus_epi16(Centre8(sP, cur.lo, cur.hi), Centre8(cur.lo, cur.hi, sN)));
    if (x + 16 >= iWidth) break;
    if (bCarry) {
      x += 16;
      sP = cur.hi;
      cur = next;
    } else {
      x = iWidth - 16;
      sP = _mm_slli_si128(VerticalTap8(pucSrc + x - 2, s), 12);
      cur = VerticalTap16(pucSrc + x, s, pucV + x);
    }
  }
}

QV264E_SSSE3 void qvenc_hpel_filter_ssse3(uint8_t *pucDstH, uint8_t *pucDstV, uint8_t *pucDstC,
                                          const uint8_t *pucSrc, int32_t iStride, int32_t iWidth,
                                          int32_t iHeight, int16_t *psScratch) {
  const ptrdiff_t s = iStride;
  for (int32_t y = 0; y < iHeight; ++y) {
    // The reference rows a few rows on, which are seldom still in the cache.
    const uint8_t *pucAhead = pucSrc + 8 * s - 2;
    for (int32_t x = 0; x < iWidth + 5; x += 64)
      _mm_prefetch(reinterpret_cast<const char *>(pucAhead + x), _MM_HINT_T0);
    if (iWidth >= 16) {
      HpelRowSsse3(pucDstH, pucDstV, pucDstC, pucSrc, s, iWidth);
    } else {
      HpelRowScalar(pucDstH, pucDstV, pucDstC, pucSrc, s, iWidth, psScratch);
    }
    pucDstH += s;
    pucDstV += s;
    pucDstC += s;
    pucSrc += s;
  }
}

// The AVX2 member: 32 columns a step, the same sums in 256-bit vectors. Each 128-bit half holds
// 16 columns and every step but the centre taps stays inside its half; the centre taps of a half
// need the vertical sums of the 8 columns before and after it, which come from the other half or
// the neighbouring step and are put in place with one 128-bit insert each.

QV264E_AVX2 inline __m256i SixTap16(__m256i e, __m256i f, __m256i g) {
  const __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(g, 2), f);
  return _mm256_add_epi16(e, _mm256_add_epi16(t, _mm256_slli_epi16(t, 2)));
}

struct EvenOdd32 {
  __m256i e, o;
};

QV264E_AVX2 inline EvenOdd32 SplitBytes32(const uint8_t *p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  return {_mm256_and_si256(v, _mm256_set1_epi16(0xFF)), _mm256_srli_epi16(v, 8)};
}

QV264E_AVX2 inline __m256i RoundClip32(__m256i sSums) {
  const __m256i r = _mm256_srai_epi16(_mm256_add_epi16(sSums, _mm256_set1_epi16(16)), 5);
  return _mm256_min_epi16(_mm256_max_epi16(r, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

QV264E_AVX2 inline void StoreRoundedEvenOdd32(uint8_t *p, __m256i sE, __m256i sO) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p),
                      _mm256_or_si256(RoundClip32(sE), _mm256_slli_epi16(RoundClip32(sO), 8)));
}

// Vertical sums of 32 columns: lo holds columns 0-7 and 16-23, hi 8-15 and 24-31 (the halves'
// own column order); their vertical-plane samples are stored at pucV.
struct VerticalSums32 {
  __m256i lo, hi;
};

QV264E_AVX2 inline VerticalSums32 VerticalTap32(const uint8_t *p, ptrdiff_t s, uint8_t *pucV) {
  const EvenOdd32 r0 = SplitBytes32(p - 2 * s), r1 = SplitBytes32(p - s), r2 = SplitBytes32(p);
  const EvenOdd32 r3 = SplitBytes32(p + s), r4 = SplitBytes32(p + 2 * s);
  const EvenOdd32 r5 = SplitBytes32(p + 3 * s);
  const __m256i e = SixTap16(_mm256_add_epi16(r0.e, r5.e), _mm256_add_epi16(r1.e, r4.e),
                             _mm256_add_epi16(r2.e, r3.e));
  const __m256i o = SixTap16(_mm256_add_epi16(r0.o, r5.o), _mm256_add_epi16(r1.o, r4.o),
                             _mm256_add_epi16(r2.o, r3.o));
  StoreRoundedEvenOdd32(pucV, e, o);
  return {_mm256_unpacklo_epi16(e, o), _mm256_unpackhi_epi16(e, o)};
}

QV264E_AVX2 inline __m256i Load32(const uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

QV264E_AVX2 inline void StoreHorizontal32(uint8_t *pucH, const uint8_t *p) {
  const __m256i kOuter = _mm256_set1_epi16(static_cast<int16_t>(0xFB01));  // bytes 1, -5
  const __m256i kInner = _mm256_set1_epi16(0x1414);                        // bytes 20, 20
  const __m256i kLast = _mm256_set1_epi16(0x01FB);                         // bytes -5, 1
  const __m256i e = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(Load32(p - 2), kOuter),
                                                      _mm256_maddubs_epi16(Load32(p), kInner)),
                                     _mm256_maddubs_epi16(Load32(p + 2), kLast));
  const __m256i o = _mm256_add_epi16(_mm256_add_epi16(_mm256_maddubs_epi16(Load32(p - 1), kOuter),
                                                      _mm256_maddubs_epi16(Load32(p + 1), kInner)),
                                     _mm256_maddubs_epi16(Load32(p + 3), kLast));
  StoreRoundedEvenOdd32(pucH, e, o);
}

// Centre8 on both halves at once: in each half, sP's last two lanes are the two columns before
// sC's and sN's first three the three after them.
QV264E_AVX2 inline __m256i Centre16(__m256i sP, __m256i sC, __m256i sN) {
  const __m256i a = _mm256_add_epi16(_mm256_alignr_epi8(sC, sP, 12), _mm256_alignr_epi8(sN, sC, 6));
  const __m256i b = _mm256_add_epi16(_mm256_alignr_epi8(sC, sP, 14), _mm256_alignr_epi8(sN, sC, 4));
  const __m256i c = _mm256_add_epi16(sC, _mm256_alignr_epi8(sN, sC, 2));
  const __m256i t = _mm256_srai_epi16(_mm256_sub_epi16(a, b), 2);
  const __m256i u = _mm256_srai_epi16(_mm256_sub_epi16(t, _mm256_sub_epi16(b, c)), 2);
  const __m256i v = _mm256_add_epi16(u, c);
  return _mm256_srai_epi16(_mm256_add_epi16(_mm256_srai_epi16(v, 1), _mm256_set1_epi16(16)), 5);
}

QV264E_AVX2 inline __m256i Halves(__m128i lo, __m128i hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// The first 32 x floor(iWidth / 32) columns of a row (iWidth >= 32); returns how many.
QV264E_AVX2 int32_t HpelRowAvx2(uint8_t *pucH, uint8_t *pucV, uint8_t *pucC, const uint8_t *pucSrc,
                                ptrdiff_t s, int32_t iWidth) {
  // The vertical sums of the 8 columns before the step; only the last two lanes are used.
  __m128i sBefore = _mm_slli_si128(VerticalTap8(pucSrc - 2, s), 12);
  VerticalSums32 cur = VerticalTap32(pucSrc, s, pucV);
  int32_t x = 0;
  for (;;) {
    const bool bNext = x + 64 <= iWidth;
    VerticalSums32 next = cur;
    // The vertical sums of the 8 columns after the step; only the first three lanes are used.
    __m128i sAfter;
    if (bNext) {
      next = VerticalTap32(pucSrc + x + 32, s, pucV + x + 32);
      sAfter = _mm256_castsi256_si128(next.lo);
    } else {
      sAfter = _mm_srli_si128(VerticalTap8(pucSrc + x + 27, s), 10);
    }
    StoreHorizontal32(pucH + x, pucSrc + x);
    const __m256i sPrevLo = Halves(sBefore, _mm256_castsi256_si128(cur.hi));
    const __m256i sNextHi = Halves(_mm256_extracti128_si256(cur.lo, 1), sAfter);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i *>(pucC + x),
        _mm256_packus_epi16(Centre16(sPrevLo, cur.lo, cur.hi), Centre16(cur.lo, cur.hi, sNextHi)));
    if (!bNext) return x + 32;
    sBefore = _mm256_extracti128_si256(cur.hi, 1);
    cur = next;
    x += 32;
  }
}

QV264E_AVX2 void qvenc_hpel_filter_avx2(uint8_t *pucDstH, uint8_t *pucDstV, uint8_t *pucDstC,
                                        const uint8_t *pucSrc, int32_t iStride, int32_t iWidth,
                                        int32_t iHeight, int16_t *psScratch) {
  if (iWidth < 32) {
    qvenc_hpel_filter_ssse3(pucDstH, pucDstV, pucDstC, pucSrc, iStride, iWidth, iHeight, psScratch);
    return;
  }
  const ptrdiff_t s = iStride;
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *pucAhead = pucSrc + 8 * s - 2;
    for (int32_t x = 0; x < iWidth + 5; x += 64)
      _mm_prefetch(reinterpret_cast<const char *>(pucAhead + x), _MM_HINT_T0);
    const int32_t iDone = HpelRowAvx2(pucDstH, pucDstV, pucDstC, pucSrc, s, iWidth);
    if (iDone < iWidth) {
      // The rest as the SSSE3 row of at least 16 columns ending at the row's end; columns it
      // shares with the steps before get the same values again.
      const int32_t x = iWidth - iDone >= 16 ? iDone : iWidth - 16;
      HpelRowSsse3(pucDstH + x, pucDstV + x, pucDstC + x, pucSrc + x, s, iWidth - x);
    }
    pucDstH += s;
    pucDstV += s;
    pucDstC += s;
    pucSrc += s;
  }
}

// ---- half-resolution picture ----------------------------------------------------------------
// Each output sample is the rounded average of the rounded vertical averages of a 2x2 group:
// the byte average of the two rows, then the 16-bit average of its even and odd bytes.

QV264E_AVX2 inline __m256i LowresPairs(const uint8_t *r0, const uint8_t *r1) {
  const __m256i m = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r0)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1)));
  const __m256i even = _mm256_and_si256(m, _mm256_set1_epi16(0xFF));
  return _mm256_avg_epu16(even, _mm256_srli_epi16(m, 8));
}

inline __m128i LowresPairs8(const uint8_t *r0, const uint8_t *r1) {
  const __m128i m = _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r0)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(r1)));
  const __m128i even = _mm_and_si128(m, _mm_set1_epi16(0xFF));
  return _mm_avg_epu16(even, _mm_srli_epi16(m, 8));
}

// The outputs x.. of a row: 16 a step, then 8, then one at a time (the caller's widths are
// multiples of 8). Reads exactly the 2 x iWidth source bytes of the row pair.
inline void LowresRowSse2(const uint8_t *r0, const uint8_t *r1, uint8_t *d, int32_t x,
                          int32_t iWidth) {
  for (; x + 16 <= iWidth; x += 16) {
    const __m128i lo = LowresPairs8(r0 + 2 * x, r1 + 2 * x);
    const __m128i hi = LowresPairs8(r0 + 2 * x + 16, r1 + 2 * x + 16);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + x), _mm_packus_epi16(lo, hi));
  }
  for (; x + 8 <= iWidth; x += 8) {
    const __m128i v = LowresPairs8(r0 + 2 * x, r1 + 2 * x);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(d + x), _mm_packus_epi16(v, v));
  }
  for (; x < iWidth; ++x) {
    const int32_t iL = (r0[2 * x] + r1[2 * x] + 1) >> 1;
    const int32_t iR = (r0[2 * x + 1] + r1[2 * x + 1] + 1) >> 1;
    d[x] = static_cast<uint8_t>((iL + iR + 1) >> 1);
  }
}

void qvenc_frame_init_lowres_core_sse2(const uint8_t *pucSrc, uint8_t *pucDst, int32_t iSrcStride,
                                       int32_t iDstStride, int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *r0 = pucSrc + static_cast<ptrdiff_t>(2 * y) * iSrcStride;
    LowresRowSse2(r0, r0 + iSrcStride, pucDst + static_cast<ptrdiff_t>(y) * iDstStride, 0, iWidth);
  }
}

// 32 outputs a step, the rest as the SSE2 member; reads exactly the 2 x iWidth source bytes of
// each row pair and writes iWidth bytes.
QV264E_AVX2 void qvenc_frame_init_lowres_core_avx2(const uint8_t *pucSrc, uint8_t *pucDst,
                                                   int32_t iSrcStride, int32_t iDstStride,
                                                   int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *r0 = pucSrc + static_cast<ptrdiff_t>(2 * y) * iSrcStride;
    const uint8_t *r1 = r0 + iSrcStride;
    uint8_t *d = pucDst + static_cast<ptrdiff_t>(y) * iDstStride;
    int32_t x = 0;
    for (; x + 32 <= iWidth; x += 32) {
      const __m256i lo = LowresPairs(r0 + 2 * x, r1 + 2 * x);
      const __m256i hi = LowresPairs(r0 + 2 * x + 32, r1 + 2 * x + 32);
      _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + x),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
    }
    LowresRowSse2(r0, r1, d, x, iWidth);
  }
}

// ---- chroma buffers -------------------------------------------------------------------------

// 16 interleaved bytes as 8 Cb bytes then 8 Cr bytes.
inline __m128i SplitPairs16(__m128i v) {
  const __m128i even = _mm_and_si128(v, _mm_set1_epi16(0xFF));
  return _mm_packus_epi16(even, _mm_srli_epi16(v, 8));
}

void qvenc_load_deinterleave_chroma_fdec_sse2(uint8_t *pucDst, const uint8_t *pucSrc,
                                              int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    const __m128i v =
        SplitPairs16(Qv264eX86Load16(pucSrc + static_cast<ptrdiff_t>(y) * iSrcStride));
    uint8_t *d = pucDst + y * QV264E_FDEC_STRIDE;
    Qv264eX86Store8(d, v);
    Qv264eX86Store8High(d + 16, v);
  }
}

void qvenc_load_deinterleave_chroma_fenc_sse2(uint8_t *pucDst, const uint8_t *pucSrc,
                                              int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i *>(pucDst + y * QV264E_FENC_STRIDE),
        SplitPairs16(Qv264eX86Load16(pucSrc + static_cast<ptrdiff_t>(y) * iSrcStride)));
  }
}

void qvenc_store_interleave_chroma_sse2(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucCb,
                                        const uint8_t *pucCr, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    const __m128i v = _mm_unpacklo_epi8(Qv264eX86Load8(pucCb + y * QV264E_FDEC_STRIDE),
                                        Qv264eX86Load8(pucCr + y * QV264E_FDEC_STRIDE));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pucDst + static_cast<ptrdiff_t>(y) * iDstStride),
                     v);
  }
}

// ---- chroma interpolation -------------------------------------------------------------------
// The weighted sums of 2 x 8 interleaved samples: each product pair (sample, its right
// neighbour) is one unsigned-by-signed byte multiply-add (weights at most 64, sums at most
// 64 x 255), so the rows work in 16-bit lanes as the portable rows do. A vector without a
// vertical fraction passes the row itself as the lower row (weight 0), one without a horizontal
// fraction the samples themselves as their neighbours, so nothing outside the portable reads is
// read.

struct ChromaWeights {
  __m128i ab;  // the upper row's (A, B) byte pairs
  __m128i cd;  // the lower row's (C, D) byte pairs
};

QV264E_SSSE3 inline __m128i ChromaSums(const ChromaWeights &w, __m128i s, __m128i s2, __m128i t,
                                       __m128i t2, bool bHigh) {
  const __m128i us = bHigh ? _mm_unpackhi_epi8(s, s2) : _mm_unpacklo_epi8(s, s2);
  const __m128i ut = bHigh ? _mm_unpackhi_epi8(t, t2) : _mm_unpacklo_epi8(t, t2);
  const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(us, w.ab), _mm_maddubs_epi16(ut, w.cd));
  return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(32)), 6);
}

// One run of iN interleaved bytes (16, 8 or 4) of every row.
template <int N>
QV264E_SSSE3 void ChromaRun(uint8_t *pucCb, uint8_t *pucCr, int32_t iDstStride,
                            const uint8_t *pucSrc, ptrdiff_t iSrcStride, ptrdiff_t iRight,
                            ptrdiff_t iBelow, const ChromaWeights &w, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *s = pucSrc + y * iSrcStride;
    const uint8_t *t = s + iBelow;
    __m128i v;
    if (N == 16) {
      const __m128i a = Qv264eX86Load16(s), b = Qv264eX86Load16(s + iRight), c = Qv264eX86Load16(t),
                    d = Qv264eX86Load16(t + iRight);
      v = _mm_packus_epi16(ChromaSums(w, a, b, c, d, false), ChromaSums(w, a, b, c, d, true));
    } else if (N == 8) {
      const __m128i r = ChromaSums(w, Qv264eX86Load8(s), Qv264eX86Load8(s + iRight),
                                   Qv264eX86Load8(t), Qv264eX86Load8(t + iRight), false);
      v = _mm_packus_epi16(r, r);
    } else {
      int32_t aiWord[4];
      memcpy(&aiWord[0], s, 4);
      memcpy(&aiWord[1], s + iRight, 4);
      memcpy(&aiWord[2], t, 4);
      memcpy(&aiWord[3], t + iRight, 4);
      const __m128i r =
          ChromaSums(w, _mm_cvtsi32_si128(aiWord[0]), _mm_cvtsi32_si128(aiWord[1]),
                     _mm_cvtsi32_si128(aiWord[2]), _mm_cvtsi32_si128(aiWord[3]), false);
      v = _mm_packus_epi16(r, r);
    }
    // Only the low N bytes of v are this run's; its pairs split into Cb (low 8) and Cr (high 8).
    const __m128i p = SplitPairs16(N == 16 ? v : _mm_unpacklo_epi64(v, _mm_setzero_si128()));
    uint8_t *pCb = pucCb + y * iDstStride;
    uint8_t *pCr = pucCr + y * iDstStride;
    if (N == 16) {
      Qv264eX86Store8(pCb, p);
      Qv264eX86Store8High(pCr, p);
    } else {
      uint8_t aucOut[16];
      _mm_storeu_si128(reinterpret_cast<__m128i *>(aucOut), p);
      memcpy(pCb, aucOut, N / 2);
      memcpy(pCr, aucOut + 8, N / 2);
    }
  }
}

QV264E_SSSE3 void qvenc_mc_chroma_ssse3(uint8_t *pucDstCb, uint8_t *pucDstCr, int32_t iDstStride,
                                        const uint8_t *pucSrc, int32_t iSrcStride, int32_t iMvx,
                                        int32_t iMvy, int32_t iWidth, int32_t iHeight) {
  pucSrc += static_cast<ptrdiff_t>(iMvy >> 3) * iSrcStride + 2 * (iMvx >> 3);
  const int32_t iDx = iMvx & 7;
  const int32_t iDy = iMvy & 7;
  const int32_t iA = (8 - iDx) * (8 - iDy), iB = iDx * (8 - iDy);
  const int32_t iC = (8 - iDx) * iDy, iD = iDx * iDy;
  const ChromaWeights w = {_mm_set1_epi16(static_cast<int16_t>(iA | (iB << 8))),
                           _mm_set1_epi16(static_cast<int16_t>(iC | (iD << 8)))};
  const ptrdiff_t iRight = iDx != 0 ? 2 : 0;
  const ptrdiff_t iBelow = iDy != 0 ? iSrcStride : 0;
  for (int32_t x = 0; x < iWidth;) {
    const int32_t iLeft = iWidth - x;
    uint8_t *pCb = pucDstCb + x;
    uint8_t *pCr = pucDstCr + x;
    const uint8_t *s = pucSrc + 2 * x;
    if (iLeft >= 8) {
      ChromaRun<16>(pCb, pCr, iDstStride, s, iSrcStride, iRight, iBelow, w, iHeight);
      x += 8;
    } else if (iLeft >= 4) {
      ChromaRun<8>(pCb, pCr, iDstStride, s, iSrcStride, iRight, iBelow, w, iHeight);
      x += 4;
    } else if (iLeft >= 2) {
      ChromaRun<4>(pCb, pCr, iDstStride, s, iSrcStride, iRight, iBelow, w, iHeight);
      x += 2;
    } else {
      for (int32_t y = 0; y < iHeight; ++y) {
        const uint8_t *r = s + y * static_cast<ptrdiff_t>(iSrcStride);
        const uint8_t *q = r + iBelow;
        for (int32_t c = 0; c < 2; ++c) {
          const int32_t iV =
              (iA * r[c] + iB * r[c + iRight] + iC * q[c] + iD * q[c + iRight] + 32) >> 6;
          (c == 0 ? pCb : pCr)[y * iDstStride] = static_cast<uint8_t>(iV);
        }
      }
      x += 1;
    }
  }
}

// ---- averages -------------------------------------------------------------------------------
// The encoder averages with weight 32, the rounded byte average; other weights take the
// weighted sum sample by sample (their products leave 16 bits).

template <int W, int H>
void AvgWeighted(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc1, int32_t iSrc1Stride,
                 const uint8_t *pucSrc2, int32_t iSrc2Stride, int32_t iWeight) {
  const int32_t iWeight2 = 64 - iWeight;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      pucDst[x] = ClipShort((pucSrc1[x] * iWeight + pucSrc2[x] * iWeight2 + 32) >> 6);
    }
    pucDst += iDstStride;
    pucSrc1 += iSrc1Stride;
    pucSrc2 += iSrc2Stride;
  }
}

template <int W, int H>
void qvenc_avg_sse2(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc1,
                    int32_t iSrc1Stride, const uint8_t *pucSrc2, int32_t iSrc2Stride,
                    int32_t iWeight) {
  if (iWeight != 32) {
    AvgWeighted<W, H>(pucDst, iDstStride, pucSrc1, iSrc1Stride, pucSrc2, iSrc2Stride, iWeight);
    return;
  }
  for (int32_t y = 0; y < H; ++y) {
    if (W == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(pucDst),
                       _mm_avg_epu8(Qv264eX86Load16(pucSrc1), Qv264eX86Load16(pucSrc2)));
    } else if (W == 8) {
      Qv264eX86Store8(pucDst, _mm_avg_epu8(Qv264eX86Load8(pucSrc1), Qv264eX86Load8(pucSrc2)));
    } else {
      uint32_t uiA = 0, uiB = 0;
      memcpy(&uiA, pucSrc1, W);
      memcpy(&uiB, pucSrc2, W);
      const uint32_t uiV = static_cast<uint32_t>(
          _mm_cvtsi128_si32(_mm_avg_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(uiA)),
                                         _mm_cvtsi32_si128(static_cast<int32_t>(uiB)))));
      memcpy(pucDst, &uiV, W);
    }
    pucDst += iDstStride;
    pucSrc1 += iSrc1Stride;
    pucSrc2 += iSrc2Stride;
  }
}

}  // namespace

void x86_InitPixelMcFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) == 0) return;
  pTable->mc_copy_w16 = qvenc_mc_copy_w16_sse2;
  pTable->mc_copy_w8 = qvenc_mc_copy_w8_sse2;
  pTable->load_deinterleave_chroma_fdec = qvenc_load_deinterleave_chroma_fdec_sse2;
  pTable->load_deinterleave_chroma_fenc = qvenc_load_deinterleave_chroma_fenc_sse2;
  pTable->store_interleave_chroma = qvenc_store_interleave_chroma_sse2;
  pTable->frame_init_lowres_core = qvenc_frame_init_lowres_core_sse2;
  pTable->avg[QV264E_PIXEL_16x16] = qvenc_avg_sse2<16, 16>;
  pTable->avg[QV264E_PIXEL_16x8] = qvenc_avg_sse2<16, 8>;
  pTable->avg[QV264E_PIXEL_8x16] = qvenc_avg_sse2<8, 16>;
  pTable->avg[QV264E_PIXEL_8x8] = qvenc_avg_sse2<8, 8>;
  pTable->avg[QV264E_PIXEL_8x4] = qvenc_avg_sse2<8, 4>;
  pTable->avg[QV264E_PIXEL_4x8] = qvenc_avg_sse2<4, 8>;
  pTable->avg[QV264E_PIXEL_4x4] = qvenc_avg_sse2<4, 4>;
  pTable->avg[QV264E_PIXEL_4x2] = qvenc_avg_sse2<4, 2>;
  pTable->avg[QV264E_PIXEL_2x4] = qvenc_avg_sse2<2, 4>;
  pTable->avg[QV264E_PIXEL_2x2] = qvenc_avg_sse2<2, 2>;
  if ((uiCpu & QV264E_CPU_SSSE3) == 0) return;
  pTable->mc_chroma = qvenc_mc_chroma_ssse3;
  pTable->hpel_filter = qvenc_hpel_filter_ssse3;
  if ((uiCpu & QV264E_CPU_AVX2) == 0) return;
  pTable->frame_init_lowres_core = qvenc_frame_init_lowres_core_avx2;
  pTable->hpel_filter = qvenc_hpel_filter_avx2;
}

#endif  // __x86_64__
