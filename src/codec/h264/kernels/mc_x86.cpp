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
  const int16_t u = static_cast<int16_t>(static_cast<int16_t>(t - static_cast<int16_t>(b - c)) >> 2);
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

QV264E_AVX2 inline __m256i Widen16(const uint8_t *p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

QV264E_AVX2 inline __m256i SixTap16(__m256i e, __m256i f, __m256i g) {
  const __m256i t = _mm256_sub_epi16(_mm256_slli_epi16(g, 2), f);
  return _mm256_add_epi16(e, _mm256_add_epi16(t, _mm256_slli_epi16(t, 2)));
}

// Six-tap sums of 16 columns from p, the taps iStep apart.
QV264E_AVX2 inline __m256i Tap16(const uint8_t *p, ptrdiff_t iStep) {
  const __m256i e = _mm256_add_epi16(Widen16(p - 2 * iStep), Widen16(p + 3 * iStep));
  const __m256i f = _mm256_add_epi16(Widen16(p - iStep), Widen16(p + 2 * iStep));
  const __m256i g = _mm256_add_epi16(Widen16(p), Widen16(p + iStep));
  return SixTap16(e, f, g);
}

// (sum + 16) >> 5 of two vectors of sums, clipped, as 32 bytes in column order.
QV264E_AVX2 inline __m256i Round32(__m256i sLo, __m256i sHi) {
  const __m256i k16 = _mm256_set1_epi16(16);
  const __m256i lo = _mm256_srai_epi16(_mm256_add_epi16(sLo, k16), 5);
  const __m256i hi = _mm256_srai_epi16(_mm256_add_epi16(sHi, k16), 5);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8);
}

QV264E_AVX2 inline __m256i LoadSums(const int16_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Centre values of 16 columns from the vertical sums s[0..20], before the final shift.
QV264E_AVX2 inline __m256i Centre16(const int16_t *s) {
  const __m256i a = _mm256_add_epi16(LoadSums(s), LoadSums(s + 5));
  const __m256i b = _mm256_add_epi16(LoadSums(s + 1), LoadSums(s + 4));
  const __m256i c = _mm256_add_epi16(LoadSums(s + 2), LoadSums(s + 3));
  const __m256i t = _mm256_srai_epi16(_mm256_sub_epi16(a, b), 2);
  const __m256i u = _mm256_srai_epi16(_mm256_sub_epi16(t, _mm256_sub_epi16(b, c)), 2);
  const __m256i v = _mm256_add_epi16(u, c);
  // (v + 32) >> 6 as ((v >> 1) + 16) >> 5 in 16 bits; Round32 adds the 16 and shifts.
  return _mm256_srai_epi16(v, 1);
}

QV264E_AVX2 inline void Store32(uint8_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

QV264E_AVX2 inline void StoreSums(int16_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// Vertical sums of the columns -2..iWidth+2 of one row at psSums[0..iWidth+4], the vertical and
// horizontal planes of the row beside them. 32 columns a step; the last step is moved back to end
// at the strip's edge (it rewrites a few samples with the same values), so any width of at least
// 32 takes only vector steps.
QV264E_AVX2 void HpelSumsRow(uint8_t *pucH, uint8_t *pucV, const uint8_t *pucSrc, ptrdiff_t s,
                             int32_t iWidth, int16_t *psSums) {
  StoreSums(psSums, Tap16(pucSrc - 2, s));
  for (int32_t x = 0;; x += 32) {
    if (x > iWidth - 32) x = iWidth - 32;
    const __m256i v0 = Tap16(pucSrc + x, s);
    const __m256i v1 = Tap16(pucSrc + x + 16, s);
    StoreSums(psSums + 2 + x, v0);
    StoreSums(psSums + 18 + x, v1);
    Store32(pucV + x, Round32(v0, v1));
    Store32(pucH + x, Round32(Tap16(pucSrc + x, 1), Tap16(pucSrc + x + 16, 1)));
    if (x == iWidth - 32) break;
  }
  StoreSums(psSums + iWidth + 5 - 16, Tap16(pucSrc + iWidth + 3 - 16, s));
}

QV264E_AVX2 void HpelCentreRow(uint8_t *pucC, const int16_t *psSums, int32_t iWidth) {
  for (int32_t x = 0;; x += 32) {
    if (x > iWidth - 32) x = iWidth - 32;
    Store32(pucC + x, Round32(Centre16(psSums + x), Centre16(psSums + x + 16)));
    if (x == iWidth - 32) break;
  }
}

// The region is taken in strips of at most kHpelStrip columns (the last one at least 32 wide),
// each row by row; the centre row of a row is formed one row later, from sums stored a whole
// row earlier (reading back sums just stored, across two stores, would stall every load).
constexpr int32_t kHpelStrip = 256;

QV264E_AVX2 void qvenc_hpel_filter_avx2(uint8_t *pucDstH, uint8_t *pucDstV, uint8_t *pucDstC,
                                        const uint8_t *pucSrc, int32_t iStride, int32_t iWidth,
                                        int32_t iHeight, int16_t *psScratch) {
  const ptrdiff_t s = iStride;
  if (iHeight <= 0 || iWidth <= 0) return;
  if (iWidth < 32) {
    for (int32_t y = 0; y < iHeight; ++y) {
      // The reference rows a few rows on, which are seldom still in the cache.
      const uint8_t *pucAhead = pucSrc + 8 * s - 2;
      for (int32_t x = 0; x < iWidth + 5; x += 64)
        _mm_prefetch(reinterpret_cast<const char *>(pucAhead + x), _MM_HINT_T0);
      HpelRowScalar(pucDstH, pucDstV, pucDstC, pucSrc, s, iWidth, psScratch);
      pucDstH += s;
      pucDstV += s;
      pucDstC += s;
      pucSrc += s;
    }
    return;
  }
  alignas(32) int16_t asSums[2][kHpelStrip + 8];
  for (int32_t x0 = 0; x0 < iWidth;) {
    const int32_t iLeft = iWidth - x0;
    const int32_t iW =
        iLeft <= kHpelStrip ? iLeft : (iLeft - kHpelStrip >= 32 ? kHpelStrip : iLeft - 32);
    for (int32_t y = 0; y < iHeight; ++y) {
      const ptrdiff_t o = y * s + x0;
      const uint8_t *pucAhead = pucSrc + o + 8 * s - 2;
      for (int32_t x = 0; x < iW + 5; x += 64)
        _mm_prefetch(reinterpret_cast<const char *>(pucAhead + x), _MM_HINT_T0);
      HpelSumsRow(pucDstH + o, pucDstV + o, pucSrc + o, s, iW, asSums[y & 1]);
      if (y > 0) HpelCentreRow(pucDstC + o - s, asSums[(y - 1) & 1], iW);
    }
    HpelCentreRow(pucDstC + (iHeight - 1) * s + x0, asSums[(iHeight - 1) & 1], iW);
    x0 += iW;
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

// Reads exactly the 2 x iWidth source bytes of each row pair and writes iWidth bytes.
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
      Store32(d + x, _mm256_permute4x64_epi64(_mm256_packus_epi16(lo, hi), 0xD8));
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
}

}  // namespace

void x86_InitPixelMcFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) == 0) return;
  pTable->mc_copy_w16 = qvenc_mc_copy_w16_sse2;
  pTable->mc_copy_w8 = qvenc_mc_copy_w8_sse2;
  if ((uiCpu & QV264E_CPU_AVX2) == 0) return;
  pTable->hpel_filter = qvenc_hpel_filter_avx2;
  pTable->frame_init_lowres_core = qvenc_frame_init_lowres_core_avx2;
}

#endif  // __x86_64__
