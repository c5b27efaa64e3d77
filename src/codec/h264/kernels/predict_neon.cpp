// arm64 NEON intra predictors. Each writes exactly the block its portable twin in predict_c.cpp
// writes, for every neighbour value.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <string.h>

#include <array>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kStride = QV264E_FDEC_STRIDE;

// (a + 2b + c + 2) >> 2 without widening: ((a + c) >> 1 + b + 1) >> 1 is the same value.
inline uint8x16_t Avg3(uint8x16_t a, uint8x16_t b, uint8x16_t c) {
  return vrhaddq_u8(vhaddq_u8(a, c), b);
}
inline uint8x8_t Avg3(uint8x8_t a, uint8x8_t b, uint8x8_t c) {
  return vrhadd_u8(vhadd_u8(a, c), b);
}

inline void Store4(uint8_t *pucDst, uint8x8_t v) {
  const uint32_t uiWord = vget_lane_u32(vreinterpret_u32_u8(v), 0);
  memcpy(pucDst, &uiWord, 4);
}

inline uint32_t Load4(const uint8_t *pucSrc) {
  uint32_t uiWord;
  memcpy(&uiWord, pucSrc, 4);
  return uiWord;
}

int32_t SumLeft(const uint8_t *pucDst, int32_t iFirst, int32_t iCount) {
  int32_t iSum = 0;
  for (int32_t y = iFirst; y < iFirst + iCount; ++y)
    iSum += pucDst[y * kStride - 1];
  return iSum;
}

inline void Fill16(uint8_t *pucDst, uint8x16_t v) {
  for (int32_t y = 0; y < 16; ++y)
    vst1q_u8(pucDst + y * kStride, v);
}
inline void Fill8(uint8_t *pucDst, uint8x8_t v) {
  for (int32_t y = 0; y < 8; ++y)
    vst1_u8(pucDst + y * kStride, v);
}

// ---- 16x16 ---------------------------------------------------------------------------------

void qvenc_predict_16x16_dc_left_neon_arch64(uint8_t *pucDst) {
  Fill16(pucDst, vdupq_n_u8(static_cast<uint8_t>((SumLeft(pucDst, 0, 16) + 8) >> 4)));
}
void qvenc_predict_16x16_dc_top_neon_arch64(uint8_t *pucDst) {
  const uint32_t uiTop = vaddlvq_u8(vld1q_u8(pucDst - kStride));
  Fill16(pucDst, vdupq_n_u8(static_cast<uint8_t>((uiTop + 8) >> 4)));
}

// ---- 4x4 -----------------------------------------------------------------------------------

void qvenc_predict_4x4_v_arch64(uint8_t *pucDst) {
  const uint32_t uiTop = Load4(pucDst - kStride);
  for (int32_t y = 0; y < 4; ++y)
    memcpy(pucDst + y * kStride, &uiTop, 4);
}
void qvenc_predict_4x4_h_arch64(uint8_t *pucDst) {
  for (int32_t y = 0; y < 4; ++y) {
    const uint32_t uiRow = 0x01010101u * pucDst[y * kStride - 1];
    memcpy(pucDst + y * kStride, &uiRow, 4);
  }
}
void Fill4(uint8_t *pucDst, uint32_t uiValue) {
  const uint32_t uiRow = 0x01010101u * uiValue;
  for (int32_t y = 0; y < 4; ++y)
    memcpy(pucDst + y * kStride, &uiRow, 4);
}
uint32_t SumTop4(const uint8_t *pucDst) {
  return vaddlv_u8(vreinterpret_u8_u32(vset_lane_u32(Load4(pucDst - kStride), vdup_n_u32(0), 0)));
}
void qvenc_predict_4x4_dc_neon_arch64(uint8_t *pucDst) {
  Fill4(pucDst, (SumTop4(pucDst) + static_cast<uint32_t>(SumLeft(pucDst, 0, 4)) + 4) >> 3);
}
void qvenc_predict_4x4_dc_top_neon_arch64(uint8_t *pucDst) {
  Fill4(pucDst, (SumTop4(pucDst) + 2) >> 2);
}
// Row y is the filtered top row from T[y]: f[i] = avg3(T[i], T[i + 1], T[i + 2]) with T8 = T7.
void qvenc_predict_4x4_ddl_neon_arch64(uint8_t *pucDst) {
  const uint8x8_t t = vld1_u8(pucDst - kStride);
  const uint8x8_t t7 = vdup_lane_u8(t, 7);
  const uint8x8_t f = Avg3(t, vext_u8(t, t7, 1), vext_u8(t, t7, 2));
  Store4(pucDst, f);  // vext takes constant positions only
  Store4(pucDst + kStride, vext_u8(f, f, 1));
  Store4(pucDst + 2 * kStride, vext_u8(f, f, 2));
  Store4(pucDst + 3 * kStride, vext_u8(f, f, 3));
}
// The path L3 L2 L1 L0 C T0 T1 T2 T3, filtered; row y starts at path position 3 - y.
void qvenc_predict_4x4_ddr_neon_arch64(uint8_t *pucDst) {
  uint8_t aucPath[16] = {};
  for (int32_t i = 0; i < 4; ++i)
    aucPath[i] = pucDst[(3 - i) * kStride - 1];
  aucPath[4] = pucDst[-kStride - 1];
  memcpy(aucPath + 5, pucDst - kStride, 4);
  const uint8x16_t p = vld1q_u8(aucPath);
  const uint8x16_t f = Avg3(p, vextq_u8(p, p, 1), vextq_u8(p, p, 2));  // f[i] centred at i + 1
  Store4(pucDst, vget_low_u8(vextq_u8(f, f, 3)));  // vext takes constant positions only
  Store4(pucDst + kStride, vget_low_u8(vextq_u8(f, f, 2)));
  Store4(pucDst + 2 * kStride, vget_low_u8(vextq_u8(f, f, 1)));
  Store4(pucDst + 3 * kStride, vget_low_u8(f));
}

// ---- chroma 8x8 ----------------------------------------------------------------------------

void qvenc_predict_8x8c_h_neon_arch64(uint8_t *pucDst) {
  for (int32_t y = 0; y < 8; ++y)
    vst1_u8(pucDst + y * kStride, vdup_n_u8(pucDst[y * kStride - 1]));
}
void qvenc_predict_8x8c_v_neon_arch64(uint8_t *pucDst) {
  Fill8(pucDst, vld1_u8(pucDst - kStride));
}

// Top sums of columns 0-3 and 4-7.
inline void TopSums(const uint8_t *pucDst, uint32_t *puiLeft, uint32_t *puiRight) {
  const uint16x4_t s = vpaddl_u8(vld1_u8(pucDst - kStride));  // pairs
  const uint32x2_t q = vpaddl_u16(s);                         // halves
  *puiLeft = vget_lane_u32(q, 0);
  *puiRight = vget_lane_u32(q, 1);
}

inline void FillQuadrants(uint8_t *pucDst, uint32_t uiTl, uint32_t uiTr, uint32_t uiBl,
                          uint32_t uiBr) {
  const uint8x8_t top =
      vreinterpret_u8_u32(vset_lane_u32(0x01010101u * uiTr, vdup_n_u32(0x01010101u * uiTl), 1));
  const uint8x8_t bottom =
      vreinterpret_u8_u32(vset_lane_u32(0x01010101u * uiBr, vdup_n_u32(0x01010101u * uiBl), 1));
  for (int32_t y = 0; y < 4; ++y)
    vst1_u8(pucDst + y * kStride, top);
  for (int32_t y = 4; y < 8; ++y)
    vst1_u8(pucDst + y * kStride, bottom);
}

void qvenc_predict_8x8c_dc_neon_arch64(uint8_t *pucDst) {
  uint32_t uiT0;
  uint32_t uiT1;
  TopSums(pucDst, &uiT0, &uiT1);
  const uint32_t uiL0 = static_cast<uint32_t>(SumLeft(pucDst, 0, 4));
  const uint32_t uiL1 = static_cast<uint32_t>(SumLeft(pucDst, 4, 4));
  FillQuadrants(pucDst, (uiT0 + uiL0 + 4) >> 3, (uiT1 + 2) >> 2, (uiL1 + 2) >> 2,
                (uiT1 + uiL1 + 4) >> 3);
}
void qvenc_predict_8x8c_dc_left_neon_arch64(uint8_t *pucDst) {
  const uint32_t uiTop = (static_cast<uint32_t>(SumLeft(pucDst, 0, 4)) + 2) >> 2;
  const uint32_t uiBottom = (static_cast<uint32_t>(SumLeft(pucDst, 4, 4)) + 2) >> 2;
  FillQuadrants(pucDst, uiTop, uiTop, uiBottom, uiBottom);
}
void qvenc_predict_8x8c_dc_top_neon_arch64(uint8_t *pucDst) {
  uint32_t uiT0;
  uint32_t uiT1;
  TopSums(pucDst, &uiT0, &uiT1);
  FillQuadrants(pucDst, (uiT0 + 2) >> 2, (uiT1 + 2) >> 2, (uiT0 + 2) >> 2, (uiT1 + 2) >> 2);
}

// ---- 8x8 luma from the edge array ----------------------------------------------------------

// Every directional 8x8 mode picks, per sample, one filtered value along the neighbour path
// (left column bottom to top, corner, top row; path position k = x + 1 for top sample x, -(y + 1)
// for left sample y): a three-tap value A3[k] centred at k, or a two-tap value A2[k] between k and
// k + 1. The path is extended by repeating its end samples, which gives the end cases
// ((T14 + 3 T15 + 2) >> 2, (L6 + 3 L7 + 2) >> 2 and the raw L7) as A3 values too. The lookup table
// holds A3[-9 .. 22] in bytes 0-31 and A2[-8 .. 23] in bytes 32-63.
constexpr uint8_t A3(int32_t k) {
  return static_cast<uint8_t>(k + 9);
}
constexpr uint8_t A2(int32_t k) {
  return static_cast<uint8_t>(32 + k + 8);
}

constexpr uint8_t PathIndex(int32_t iMode, int32_t x, int32_t y) {
  switch (iMode) {
    case QV264E_I4_PRED_DDL:
      return A3(x + y + 2);
    case QV264E_I4_PRED_DDR:
      return A3(x - y);
    case QV264E_I4_PRED_VR: {
      const int32_t z = 2 * x - y;
      const int32_t t = x - (y >> 1);
      if (z >= 0) return (z & 1) ? A3(t) : A2(t);
      return z == -1 ? A3(0) : A3(2 * x - y + 1);
    }
    case QV264E_I4_PRED_HD: {
      const int32_t z = 2 * y - x;
      const int32_t l = y - (x >> 1);
      if (z >= 0) return (z & 1) ? A3(-l) : A2(-(l + 1));
      return z == -1 ? A3(0) : A3(x - 2 * y - 1);
    }
    case QV264E_I4_PRED_VL: {
      const int32_t t = x + (y >> 1);
      return (y & 1) ? A3(t + 2) : A2(t + 1);
    }
    default: {  // QV264E_I4_PRED_HU
      const int32_t z = x + 2 * y;
      const int32_t l = y + (x >> 1);
      if (z < 13) return (z & 1) ? A3(-(l + 2)) : A2(-(l + 2));
      return z == 13 ? A3(-8) : A3(-9);
    }
  }
}

constexpr std::array<uint8_t, 64> PathIndexTable(int32_t iMode) {
  std::array<uint8_t, 64> aucIndex{};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x)
      aucIndex[y * 8 + x] = PathIndex(iMode, x, y);
  }
  return aucIndex;
}

template <int Mode>
void Predict8x8Directional(uint8_t *pucDst, const uint8_t *pucEdge) {
  static constexpr std::array<uint8_t, 64> kIndex = PathIndexTable(Mode);
  // Path buffer: byte j holds path position j - 10; positions -10 and -9 repeat L7 (edge 7),
  // positions 0..16 are edge 15..31, and position 17 repeats T15 (edge 31).
  alignas(16) uint8_t aucPath[48] = {};
  vst1q_u8(aucPath + 2, vld1q_u8(pucEdge + 7));    // edge 7..22
  const uint8x16_t high = vld1q_u8(pucEdge + 17);  // edge 17..32; lane 15 becomes edge 31
  vst1q_u8(aucPath + 12, vsetq_lane_u8(vgetq_lane_u8(high, 14), high, 15));
  aucPath[0] = pucEdge[7];
  aucPath[1] = pucEdge[7];
  uint8x16x4_t table;
  table.val[0] = Avg3(vld1q_u8(aucPath + 0), vld1q_u8(aucPath + 1), vld1q_u8(aucPath + 2));
  table.val[1] = Avg3(vld1q_u8(aucPath + 16), vld1q_u8(aucPath + 17), vld1q_u8(aucPath + 18));
  table.val[2] = vrhaddq_u8(vld1q_u8(aucPath + 2), vld1q_u8(aucPath + 3));
  table.val[3] = vrhaddq_u8(vld1q_u8(aucPath + 18), vld1q_u8(aucPath + 19));
  for (int32_t y = 0; y < 8; ++y) {
    vst1_u8(pucDst + y * kStride, vqtbl4_u8(table, vld1_u8(kIndex.data() + 8 * y)));
  }
}

}  // namespace

// ---- members other kernels call ------------------------------------------------------------

void qvenc_predict_16x16_v_neon_arch64(uint8_t *pucDst) {
  Fill16(pucDst, vld1q_u8(pucDst - kStride));
}
void qvenc_predict_16x16_h_neon_arch64(uint8_t *pucDst) {
  for (int32_t y = 0; y < 16; ++y)
    vst1q_u8(pucDst + y * kStride, vdupq_n_u8(pucDst[y * kStride - 1]));
}
void qvenc_predict_16x16_dc_neon_arch64(uint8_t *pucDst) {
  const uint32_t uiSum =
      vaddlvq_u8(vld1q_u8(pucDst - kStride)) + static_cast<uint32_t>(SumLeft(pucDst, 0, 16));
  Fill16(pucDst, vdupq_n_u8(static_cast<uint8_t>((uiSum + 16) >> 5)));
}
void qvenc_predict_8x8_v_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge) {
  Fill8(pucDst, vld1_u8(pucEdge + 16));
}
void qvenc_predict_8x8_h_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge) {
  for (int32_t y = 0; y < 8; ++y)
    vst1_u8(pucDst + y * kStride, vdup_n_u8(pucEdge[14 - y]));
}
void qvenc_predict_8x8_dc_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge) {
  const uint32_t uiSum = vaddlv_u8(vld1_u8(pucEdge + 7)) + vaddlv_u8(vld1_u8(pucEdge + 16));
  Fill8(pucDst, vdup_n_u8(static_cast<uint8_t>((uiSum + 8) >> 4)));
}

void armneon_InitPredictFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  QV264E_PredictFxn *p16 = pTable->predict_16x16;
  p16[QV264E_I16_PRED_V] = qvenc_predict_16x16_v_neon_arch64;
  p16[QV264E_I16_PRED_H] = qvenc_predict_16x16_h_neon_arch64;
  p16[QV264E_I16_PRED_DC] = qvenc_predict_16x16_dc_neon_arch64;
  p16[QV264E_I16_PRED_DC_LEFT] = qvenc_predict_16x16_dc_left_neon_arch64;
  p16[QV264E_I16_PRED_DC_TOP] = qvenc_predict_16x16_dc_top_neon_arch64;

  QV264E_PredictFxn *p4 = pTable->predict_4x4;
  p4[QV264E_I4_PRED_V] = qvenc_predict_4x4_v_arch64;
  p4[QV264E_I4_PRED_H] = qvenc_predict_4x4_h_arch64;
  p4[QV264E_I4_PRED_DC] = qvenc_predict_4x4_dc_neon_arch64;
  p4[QV264E_I4_PRED_DDL] = qvenc_predict_4x4_ddl_neon_arch64;
  p4[QV264E_I4_PRED_DDR] = qvenc_predict_4x4_ddr_neon_arch64;
  p4[QV264E_I4_PRED_DC_TOP] = qvenc_predict_4x4_dc_top_neon_arch64;

  QV264E_PredictFxn *pc = pTable->predict_8x8c;
  pc[QV264E_CHROMA_PRED_DC] = qvenc_predict_8x8c_dc_neon_arch64;
  pc[QV264E_CHROMA_PRED_H] = qvenc_predict_8x8c_h_neon_arch64;
  pc[QV264E_CHROMA_PRED_V] = qvenc_predict_8x8c_v_neon_arch64;
  pc[QV264E_CHROMA_PRED_DC_LEFT] = qvenc_predict_8x8c_dc_left_neon_arch64;
  pc[QV264E_CHROMA_PRED_DC_TOP] = qvenc_predict_8x8c_dc_top_neon_arch64;

  QV264E_Predict8x8Fxn *p8 = pTable->predict_8x8;
  p8[QV264E_I4_PRED_V] = qvenc_predict_8x8_v_neon_arch64;
  p8[QV264E_I4_PRED_H] = qvenc_predict_8x8_h_neon_arch64;
  p8[QV264E_I4_PRED_DC] = qvenc_predict_8x8_dc_neon_arch64;
  p8[QV264E_I4_PRED_DDL] = Predict8x8Directional<QV264E_I4_PRED_DDL>;
  p8[QV264E_I4_PRED_DDR] = Predict8x8Directional<QV264E_I4_PRED_DDR>;
  p8[QV264E_I4_PRED_VR] = Predict8x8Directional<QV264E_I4_PRED_VR>;
  p8[QV264E_I4_PRED_HD] = Predict8x8Directional<QV264E_I4_PRED_HD>;
  p8[QV264E_I4_PRED_VL] = Predict8x8Directional<QV264E_I4_PRED_VL>;
  p8[QV264E_I4_PRED_HU] = Predict8x8Directional<QV264E_I4_PRED_HU>;
}

#endif  // __aarch64__
