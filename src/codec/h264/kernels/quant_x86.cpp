// x86-64 members of the quantisation slots. The block quantisers work in 16-bit lanes exactly as
// the portable ones do (the level keeps the low 16 bits of ((|c| + bias) x mf) >> 16, the carry
// of |c| + bias adding mf); the DC quantisers and the scaling work in 32-bit lanes and keep the
// low 16 bits of the results, as the portable casts do.
#include "codec/h264/kernels/kernels_internal.h"

#if defined(__x86_64__)

namespace {

// ---- block quantisers ----------------------------------------------------------------------

// Eight coefficients: the level of c is (hi16(s x mf) + (carry ? mf : 0)) mod 2^16 with
// s = (|c| + bias) mod 2^16, negated unless c > 0 (zero takes the negative side).
QV264E_SSE41 inline __m128i QuantLanes(__m128i coef, __m128i mf, __m128i bias) {
  const __m128i abs = _mm_abs_epi16(coef);  // -32768 gives 32768 as an unsigned lane
  const __m128i sum = _mm_add_epi16(bias, abs);
  const __m128i noCarry = _mm_cmpeq_epi16(_mm_max_epu16(sum, abs), sum);
  const __m128i level = _mm_add_epi16(_mm_mulhi_epu16(sum, mf), _mm_andnot_si128(noCarry, mf));
  const __m128i notPositive = _mm_cmpgt_epi16(_mm_set1_epi16(1), coef);
  return _mm_sub_epi16(_mm_xor_si128(level, notPositive), notPositive);
}

// The 16-bit OR of all lanes, sign-extended, as the portable block quantisers return it.
inline int32_t OrOfLanes(__m128i x) {
  x = _mm_or_si128(x, _mm_srli_si128(x, 8));
  x = _mm_or_si128(x, _mm_srli_si128(x, 4));
  x = _mm_or_si128(x, _mm_srli_si128(x, 2));
  return static_cast<int16_t>(_mm_cvtsi128_si32(x));
}

// Quantises N coefficients in place; the OR of the levels.
template <int N>
QV264E_SSE41 inline __m128i QuantBlock(int16_t *psDct, const uint16_t *pusMf,
                                       const uint16_t *pusBias) {
  __m128i acc = _mm_setzero_si128();
  for (int32_t i = 0; i < N; i += 8) {
    const __m128i level = QuantLanes(Qv264eX86Load16(psDct + i), Qv264eX86Load16(pusMf + i),
                                     Qv264eX86Load16(pusBias + i));
    Qv264eX86Store16(psDct + i, level);
    acc = _mm_or_si128(acc, level);
  }
  return acc;
}

QV264E_SSE41 int32_t qvenc_quant_4x4_sse41(int16_t asDct[16], const uint16_t ausMf[16],
                                           const uint16_t ausBias[16]) {
  return OrOfLanes(QuantBlock<16>(asDct, ausMf, ausBias));
}

QV264E_SSE41 int32_t qvenc_quant_8x8_sse41(int16_t asDct[64], const uint16_t ausMf[64],
                                           const uint16_t ausBias[64]) {
  return OrOfLanes(QuantBlock<64>(asDct, ausMf, ausBias));
}

QV264E_SSE41 int32_t qvenc_quant_4x4x4_sse41(int16_t asDct[4][16], const uint16_t ausMf[16],
                                             const uint16_t ausBias[16]) {
  const __m128i mf0 = Qv264eX86Load16(ausMf);
  const __m128i mf1 = Qv264eX86Load16(ausMf + 8);
  const __m128i bias0 = Qv264eX86Load16(ausBias);
  const __m128i bias1 = Qv264eX86Load16(ausBias + 8);
  int32_t iMask = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const __m128i lo = QuantLanes(Qv264eX86Load16(asDct[i]), mf0, bias0);
    const __m128i hi = QuantLanes(Qv264eX86Load16(asDct[i] + 8), mf1, bias1);
    Qv264eX86Store16(asDct[i], lo);
    Qv264eX86Store16(asDct[i] + 8, hi);
    const __m128i any = _mm_or_si128(lo, hi);
    iMask |= (_mm_testz_si128(any, any) ^ 1) << i;
  }
  return iMask;
}

QV264E_AVX2 inline __m256i Load256(const void *p) {
  return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}

QV264E_AVX2 inline void Store256(void *p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i *>(p), v);
}

// ---- DC quantisers -------------------------------------------------------------------------

// Levels of eight coefficients widened to 32 bits: bits 16..31 of (|c| + bias) x mf, modulo 2^32.
QV264E_AVX2 inline __m256i DcLevels32(__m256i coef32, __m256i mf, __m256i bias) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_abs_epi32(coef32), bias), mf),
                           16);
}

QV264E_AVX2 int32_t qvenc_quant_4x4_dc_avx2(int16_t *psDct, int32_t iMf, int32_t iBias) {
  const __m256i mf = _mm256_set1_epi32(iMf);
  const __m256i bias = _mm256_set1_epi32(iBias);
  const __m256i coef = Load256(psDct);
  const __m256i lo = DcLevels32(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(coef)), mf, bias);
  const __m256i hi = DcLevels32(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(coef, 1)), mf, bias);
  // The levels are below 2^16, so the unsigned pack keeps them whole.
  const __m256i level =
      _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), _MM_SHUFFLE(3, 1, 2, 0));
  const __m256i notPositive = _mm256_cmpgt_epi16(_mm256_set1_epi16(1), coef);
  const __m256i out = _mm256_sub_epi16(_mm256_xor_si256(level, notPositive), notPositive);
  Store256(psDct, out);
  return _mm256_testz_si256(out, out) ^ 1;
}

QV264E_SSE41 int32_t qvenc_quant_2x2_dc_sse41(int16_t *psDct, int32_t iMf, int32_t iBias) {
  const __m128i coef = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(psDct));
  const __m128i level32 = _mm_srli_epi32(
      _mm_mullo_epi32(_mm_add_epi32(_mm_abs_epi32(_mm_cvtepi16_epi32(coef)), _mm_set1_epi32(iBias)),
                      _mm_set1_epi32(iMf)),
      16);
  const __m128i level = _mm_packus_epi32(level32, level32);
  const __m128i notPositive = _mm_cmpgt_epi16(_mm_set1_epi16(1), coef);
  const __m128i out = _mm_sub_epi16(_mm_xor_si128(level, notPositive), notPositive);
  _mm_storel_epi64(reinterpret_cast<__m128i *>(psDct), out);
  return _mm_cvtsi128_si64(out) != 0 ? 1 : 0;
}

// ---- scaling -------------------------------------------------------------------------------

// c x L scaled by 2^iShift (right shifts rounding to nearest) in 32-bit lanes.
QV264E_SSE41 inline __m128i ScaleLanes(__m128i coef32, __m128i scale, int32_t iShift) {
  const __m128i product = _mm_mullo_epi32(coef32, scale);
  if (iShift >= 0) return _mm_sll_epi32(product, _mm_cvtsi32_si128(iShift));
  return _mm_sra_epi32(_mm_add_epi32(product, _mm_set1_epi32(1 << (-iShift - 1))),
                       _mm_cvtsi32_si128(-iShift));
}

// Eight coefficients at psDct scaled by the factors at piScale (or one factor for all), the
// results cut to their low 16 bits.
template <bool kOneFactor>
QV264E_SSE41 inline void Scale8(int16_t *psDct, const int32_t *piScale, int32_t iShift) {
  const __m128i coef = Qv264eX86Load16(psDct);
  const __m128i scaleLo = kOneFactor ? _mm_set1_epi32(piScale[0]) : Qv264eX86Load16(piScale);
  const __m128i scaleHi = kOneFactor ? scaleLo : Qv264eX86Load16(piScale + 4);
  const __m128i mask = _mm_set1_epi32(0xFFFF);
  const __m128i lo = _mm_and_si128(ScaleLanes(_mm_cvtepi16_epi32(coef), scaleLo, iShift), mask);
  const __m128i hi =
      _mm_and_si128(ScaleLanes(_mm_cvtepi16_epi32(_mm_srli_si128(coef, 8)), scaleHi, iShift), mask);
  Qv264eX86Store16(psDct, _mm_packus_epi32(lo, hi));
}

QV264E_SSE41 void qvenc_dequant_4x4_sse41(int16_t asDct[16], const int32_t aiScale[6][16],
                                          int32_t iQp) {
  const int32_t *piScale = aiScale[iQp % 6];
  const int32_t iShift = iQp / 6 - 4;
  Scale8<false>(asDct, piScale, iShift);
  Scale8<false>(asDct + 8, piScale + 8, iShift);
}

QV264E_SSE41 void qvenc_dequant_8x8_sse41(int16_t asDct[64], const int32_t aiScale[6][64],
                                          int32_t iQp) {
  const int32_t *piScale = aiScale[iQp % 6];
  const int32_t iShift = iQp / 6 - 6;
  for (int32_t i = 0; i < 64; i += 8)
    Scale8<false>(asDct + i, piScale + i, iShift);
}

QV264E_SSE41 void qvenc_dequant_4x4_dc_sse41(int16_t asDct[16], const int32_t aiScale[6][16],
                                             int32_t iQp) {
  const int32_t *piScale = aiScale[iQp % 6];
  const int32_t iShift = iQp / 6 - 6;
  Scale8<true>(asDct, piScale, iShift);
  Scale8<true>(asDct + 8, piScale, iShift);
}

// The chroma DC scaling: c x (L << s), or (c x L) >> -s without a rounding term.
QV264E_SSE41 void qvenc_dequant_2x2_dc_sse41(int16_t asDct[4], const int32_t aiScale[6][16],
                                             int32_t iQp) {
  const int32_t iShift = iQp / 6 - 5;
  const int32_t iScale = aiScale[iQp % 6][0];
  const __m128i coef =
      _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(asDct)));
  __m128i out;
  if (iShift >= 0) {
    out = _mm_mullo_epi32(
        coef, _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(iScale) << iShift)));
  } else {
    out = _mm_sra_epi32(_mm_mullo_epi32(coef, _mm_set1_epi32(iScale)), _mm_cvtsi32_si128(-iShift));
  }
  out = _mm_and_si128(out, _mm_set1_epi32(0xFFFF));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(asDct), _mm_packus_epi32(out, out));
}

// ---- decimation ----------------------------------------------------------------------------

// Bit i of the result set where level i is nonzero; bit i of *puiBig where it lies outside -1..1.
inline uint32_t NonzeroBits16(const int16_t *psLevel, uint32_t *puiBig) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i two = _mm_set1_epi16(2);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(psLevel));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(psLevel + 8));
  // Outside -1..1 exactly when (level + 1) as an unsigned lane is above 2.
  const __m128i smallA = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(a, one), two), zero);
  const __m128i smallB = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(b, one), two), zero);
  *puiBig = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(smallA, smallB))) & 0xFFFFu;
  const int32_t iZero =
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
  return ~static_cast<uint32_t>(iZero) & 0xFFFFu;
}

// Every set bit adds the table's score of the clear bits below it (down to the previous set bit).
template <class T>
inline int32_t RunScore(T bits, const uint8_t *pucTable) {
  int32_t iScore = 0;
  while (bits != 0) {
    const int32_t iRun = __builtin_ctzll(bits);
    iScore += pucTable[iRun];
    bits = (bits >> iRun) >> 1;
  }
  return iScore;
}

constexpr uint8_t kDecimate4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kDecimate8[64] = {
    3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int32_t qvenc_decimate_score16_sse2(const int16_t *psLevel) {
  uint32_t uiBig = 0;
  const uint32_t uiBits = NonzeroBits16(psLevel, &uiBig);
  return uiBig != 0 ? 9 : RunScore(uiBits, kDecimate4);
}

// Position 0 is not looked at: it neither scores nor counts as big.
int32_t qvenc_decimate_score15_sse2(const int16_t *psLevel) {
  uint32_t uiBig = 0;
  const uint32_t uiBits = NonzeroBits16(psLevel, &uiBig);
  return (uiBig >> 1) != 0 ? 9 : RunScore(uiBits >> 1, kDecimate4);
}

int32_t qvenc_decimate_score64_sse2(const int16_t *psLevel) {
  uint64_t ullBits = 0;
  for (int32_t i = 0; i < 64; i += 16) {
    uint32_t uiBig = 0;
    ullBits |= static_cast<uint64_t>(NonzeroBits16(psLevel + i, &uiBig)) << i;
    if (uiBig != 0) return 9;
  }
  return RunScore(ullBits, kDecimate8);
}

}  // namespace

void x86_InitQuantFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu) {
  if ((uiCpu & QV264E_CPU_SSE2) != 0) {
    pTable->decimate_score15 = qvenc_decimate_score15_sse2;
    pTable->decimate_score16 = qvenc_decimate_score16_sse2;
    pTable->decimate_score64 = qvenc_decimate_score64_sse2;
  }
  if ((uiCpu & QV264E_CPU_SSE41) != 0) {
    pTable->quant_4x4 = qvenc_quant_4x4_sse41;
    pTable->quant_8x8 = qvenc_quant_8x8_sse41;
    pTable->quant_4x4x4 = qvenc_quant_4x4x4_sse41;
    pTable->quant_2x2_dc = qvenc_quant_2x2_dc_sse41;
    pTable->dequant_4x4 = qvenc_dequant_4x4_sse41;
    pTable->dequant_8x8 = qvenc_dequant_8x8_sse41;
    pTable->dequant_4x4_dc = qvenc_dequant_4x4_dc_sse41;
    pTable->dequant_2x2_dc = qvenc_dequant_2x2_dc_sse41;
  }
  if ((uiCpu & QV264E_CPU_AVX2) != 0) {
    pTable->quant_4x4_dc = qvenc_quant_4x4_dc_avx2;
  }
}

#endif  // __x86_64__
