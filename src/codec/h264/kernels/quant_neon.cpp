// arm64 NEON quantisation kernels. Each produces exactly what its portable twin in quant_c.cpp
// produces for every 16-bit input: the quantiser forms (|c| + bias) x mf in 32-bit lanes with the
// same wrap-around as the portable product, and the scaling works in 32-bit lanes.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

// Eight levels: sign(c) x (((|c| + bias) x mf) >> 16), the negative branch for c <= 0; mf and
// bias per lane as 32-bit values (lanes 0-3 and 4-7).
inline int16x8_t Quant8(int16x8_t c, uint32x4_t mfLo, uint32x4_t mfHi, uint32x4_t biasLo,
                        uint32x4_t biasHi) {
  const uint16x8_t absC = vreinterpretq_u16_s16(vabsq_s16(c));  // |-32768| reads as 32768
  const uint32x4_t lo = vmulq_u32(vaddw_u16(biasLo, vget_low_u16(absC)), mfLo);
  const uint32x4_t hi = vmulq_u32(vaddw_u16(biasHi, vget_high_u16(absC)), mfHi);
  const int16x8_t level =
      vreinterpretq_s16_u16(vcombine_u16(vshrn_n_u32(lo, 16), vshrn_n_u32(hi, 16)));
  const uint16x8_t negative = vcleq_s16(c, vdupq_n_s16(0));
  return vbslq_s16(negative, vnegq_s16(level), level);
}

inline int16x8_t Quant8(int16x8_t c, uint16x8_t mf, uint16x8_t bias) {
  return Quant8(c, vmovl_u16(vget_low_u16(mf)), vmovl_u16(vget_high_u16(mf)),
                vmovl_u16(vget_low_u16(bias)), vmovl_u16(vget_high_u16(bias)));
}

inline int16x8_t QuantDc8(int16x8_t c, int32_t iMf, int32_t iBias) {
  const uint32x4_t mf = vdupq_n_u32(static_cast<uint32_t>(iMf));
  const uint32x4_t bias = vdupq_n_u32(static_cast<uint32_t>(iBias));
  return Quant8(c, mf, mf, bias, bias);
}

// The bitwise OR of eight levels, as the portable block quantisers return it.
inline int32_t OrLanes(int16x8_t v) {
  const uint64x2_t q = vreinterpretq_u64_s16(v);
  uint64_t ullOr = vgetq_lane_u64(q, 0) | vgetq_lane_u64(q, 1);
  ullOr |= ullOr >> 32;
  ullOr |= ullOr >> 16;
  return static_cast<int16_t>(ullOr & 0xFFFFu);
}

inline int16x8_t QuantStore(int16_t *psDct, const uint16_t *pusMf, const uint16_t *pusBias) {
  const int16x8_t level = Quant8(vld1q_s16(psDct), vld1q_u16(pusMf), vld1q_u16(pusBias));
  vst1q_s16(psDct, level);
  return level;
}

int32_t qvenc_quant_4x4_neon_arch64(int16_t asDct[16], const uint16_t ausMf[16],
                                    const uint16_t ausBias[16]) {
  const int16x8_t a = QuantStore(asDct, ausMf, ausBias);
  const int16x8_t b = QuantStore(asDct + 8, ausMf + 8, ausBias + 8);
  return OrLanes(vorrq_s16(a, b));
}

int32_t qvenc_quant_8x8_neon_arch64(int16_t asDct[64], const uint16_t ausMf[64],
                                    const uint16_t ausBias[64]) {
  int16x8_t acc = vdupq_n_s16(0);
  for (int32_t i = 0; i < 64; i += 8)
    acc = vorrq_s16(acc, QuantStore(asDct + i, ausMf + i, ausBias + i));
  return OrLanes(acc);
}

int32_t qvenc_quant_4x4x4_neon_arch64(int16_t asDct[4][16], const uint16_t ausMf[16],
                                      const uint16_t ausBias[16]) {
  int32_t iMask = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (qvenc_quant_4x4_neon_arch64(asDct[i], ausMf, ausBias) != 0) iMask |= 1 << i;
  }
  return iMask;
}

int32_t qvenc_quant_4x4_dc_neon_arch64(int16_t *psDct, int32_t iMf, int32_t iBias) {
  const int16x8_t a = QuantDc8(vld1q_s16(psDct), iMf, iBias);
  const int16x8_t b = QuantDc8(vld1q_s16(psDct + 8), iMf, iBias);
  vst1q_s16(psDct, a);
  vst1q_s16(psDct + 8, b);
  return OrLanes(vorrq_s16(a, b)) != 0 ? 1 : 0;
}

int32_t qvenc_quant_2x2_dc_neon_arch64(int16_t *psDct, int32_t iMf, int32_t iBias) {
  const int16x4_t c = vld1_s16(psDct);
  const int16x8_t level = QuantDc8(vcombine_s16(c, c), iMf, iBias);
  vst1_s16(psDct, vget_low_s16(level));
  return vget_lane_u64(vreinterpret_u64_s16(vget_low_s16(level)), 0) != 0 ? 1 : 0;
}

// ---- scaling -------------------------------------------------------------------------------

// c x L, then a left shift or a rounding right shift by -iShift (vrshl does both), truncated to
// 16 bits.
inline int16x4_t Scale4(int16x4_t c, int32x4_t factor, int32x4_t shift) {
  return vmovn_s32(vrshlq_s32(vmulq_s32(vmovl_s16(c), factor), shift));
}

template <int N>
void DequantBlock(int16_t *psDct, const int32_t *piScale, int32_t iShift) {
  const int32x4_t shift = vdupq_n_s32(iShift);
  for (int32_t i = 0; i < N; i += 4) {
    vst1_s16(psDct + i, Scale4(vld1_s16(psDct + i), vld1q_s32(piScale + i), shift));
  }
}

void qvenc_dequant_4x4_neon_arch64(int16_t asDct[16], const int32_t aiScale[6][16], int32_t iQp) {
  DequantBlock<16>(asDct, aiScale[iQp % 6], iQp / 6 - 4);
}

void qvenc_dequant_8x8_neon_arch64(int16_t asDct[64], const int32_t aiScale[6][64], int32_t iQp) {
  DequantBlock<64>(asDct, aiScale[iQp % 6], iQp / 6 - 6);
}

void qvenc_dequant_4x4_dc_neon_arch64(int16_t asDct[16], const int32_t aiScale[6][16],
                                      int32_t iQp) {
  const int32x4_t factor = vdupq_n_s32(aiScale[iQp % 6][0]);
  const int32x4_t shift = vdupq_n_s32(iQp / 6 - 6);
  for (int32_t i = 0; i < 16; i += 4)
    vst1_s16(asDct + i, Scale4(vld1_s16(asDct + i), factor, shift));
}

// ---- decimation ----------------------------------------------------------------------------

// Run table of the 4x4 scores (the same values as the portable table).
const uint8_t decimate_table4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Levels saturated to 8 bits keep both "zero" and "magnitude above 1", which is all the score
// looks at.
template <int First>
int32_t DecimateScoreNeon(const int16_t *psLevel) {
  int8x16_t levels =
      vcombine_s8(vqmovn_s16(vld1q_s16(psLevel)), vqmovn_s16(vld1q_s16(psLevel + 8)));
  if (First == 1) levels = vsetq_lane_s8(0, levels, 0);
  if (vmaxvq_u8(vcgtq_u8(vreinterpretq_u8_s8(vqabsq_s8(levels)), vdupq_n_u8(1))) != 0) return 9;
  // One bit per nonzero position.
  static const uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(vtstq_s8(levels, levels), vld1q_u8(kBits));
  uint32_t uiMask =
      vaddv_u8(vget_low_u8(bits)) | (static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8);
  int32_t iScore = 0;
  int32_t iPrev = First - 1;
  while (uiMask != 0) {
    const int32_t iPos = __builtin_ctz(uiMask);
    iScore += decimate_table4[iPos - iPrev - 1];
    iPrev = iPos;
    uiMask &= uiMask - 1;
  }
  return iScore;
}

int32_t qvenc_decimate_score15_arch64(const int16_t *psLevel) {
  return DecimateScoreNeon<1>(psLevel);
}
int32_t qvenc_decimate_score16_arch64(const int16_t *psLevel) {
  return DecimateScoreNeon<0>(psLevel);
}

}  // namespace

void armneon_InitQuantFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->quant_4x4 = qvenc_quant_4x4_neon_arch64;
  pTable->quant_8x8 = qvenc_quant_8x8_neon_arch64;
  pTable->quant_4x4x4 = qvenc_quant_4x4x4_neon_arch64;
  pTable->quant_4x4_dc = qvenc_quant_4x4_dc_neon_arch64;
  pTable->quant_2x2_dc = qvenc_quant_2x2_dc_neon_arch64;
  pTable->dequant_4x4 = qvenc_dequant_4x4_neon_arch64;
  pTable->dequant_8x8 = qvenc_dequant_8x8_neon_arch64;
  pTable->dequant_4x4_dc = qvenc_dequant_4x4_dc_neon_arch64;
  pTable->decimate_score15 = qvenc_decimate_score15_arch64;
  pTable->decimate_score16 = qvenc_decimate_score16_arch64;
}

#endif  // __aarch64__
