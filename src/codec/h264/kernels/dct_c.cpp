// Portable transform and scan kernels: the H.264 forward and inverse 4x4 and 8x8 integer
// transforms (singly and over 8x8 and 16x16 areas), the DC Hadamard transforms, the DC-only paths
// and the frame zig-zag scans. Coefficient (u, v), u the horizontal frequency, sits at 4u + v
// (8u + v for 8x8). These are the reference for the SIMD members.
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// Offsets of the four 4x4 blocks of an 8x8 area (TL, TR, BL, BR) and of the four 8x8 quadrants
// of a 16x16 area, as (x, y) in samples.
constexpr int32_t kQuadX[4] = {0, 4, 0, 4};
constexpr int32_t kQuadY[4] = {0, 0, 4, 4};

// ---- 4x4 -----------------------------------------------------------------------------------

// The vertical pass runs first, across the four columns at once, then the horizontal pass across
// the four vertical frequencies at once, so that both passes are lane-wise operations on 16-bit
// values (at most 36 x 255 in magnitude) that the compiler turns into vector code. The transform
// is exact integer arithmetic, so the pass order does not change the result.
// The differences are formed two rows at a time, the rows packed to one 8-byte line, so that
// the compiler loads them with two narrow loads and stores whole vectors (a row at a time it
// stores 4-byte pieces that the wider loads of the next pass cannot take from the store queue).
inline void QV264E_SubDct4x4K4(int16_t asDct[16], const uint8_t *pucSrc, const uint8_t *pucPred) {
  int16_t asDiff[16];  // [4 row y + column x]
  for (int32_t y = 0; y < 4; y += 2) {
    uint8_t aucSrc[8];
    uint8_t aucPred[8];
    memcpy(aucSrc, pucSrc + y * kFenc, 4);
    memcpy(aucSrc + 4, pucSrc + (y + 1) * kFenc, 4);
    memcpy(aucPred, pucPred + y * kFdec, 4);
    memcpy(aucPred + 4, pucPred + (y + 1) * kFdec, 4);
    int16_t *psRows = asDiff + 4 * y;
    for (int32_t x = 0; x < 8; ++x)
      psRows[x] = static_cast<int16_t>(aucSrc[x] - aucPred[x]);
  }
  int16_t asTmp[4][4];  // [column x][vertical frequency v]
  for (int32_t x = 0; x < 4; ++x) {
    const int16_t s03 = static_cast<int16_t>(asDiff[0 + x] + asDiff[12 + x]);
    const int16_t d03 = static_cast<int16_t>(asDiff[0 + x] - asDiff[12 + x]);
    const int16_t s12 = static_cast<int16_t>(asDiff[4 + x] + asDiff[8 + x]);
    const int16_t d12 = static_cast<int16_t>(asDiff[4 + x] - asDiff[8 + x]);
    asTmp[x][0] = static_cast<int16_t>(s03 + s12);
    asTmp[x][1] = static_cast<int16_t>(2 * d03 + d12);
    asTmp[x][2] = static_cast<int16_t>(s03 - s12);
    asTmp[x][3] = static_cast<int16_t>(d03 - 2 * d12);
  }
  for (int32_t v = 0; v < 4; ++v) {
    const int16_t s03 = static_cast<int16_t>(asTmp[0][v] + asTmp[3][v]);
    const int16_t d03 = static_cast<int16_t>(asTmp[0][v] - asTmp[3][v]);
    const int16_t s12 = static_cast<int16_t>(asTmp[1][v] + asTmp[2][v]);
    const int16_t d12 = static_cast<int16_t>(asTmp[1][v] - asTmp[2][v]);
    asDct[0 + v] = static_cast<int16_t>(s03 + s12);
    asDct[4 + v] = static_cast<int16_t>(2 * d03 + d12);
    asDct[8 + v] = static_cast<int16_t>(s03 - s12);
    asDct[12 + v] = static_cast<int16_t>(d03 - 2 * d12);
  }
}

void QV264E_SubDct8x8K4(int16_t asDct[][16], const uint8_t *pucSrc, const uint8_t *pucPred) {
  for (int32_t i = 0; i < 4; ++i) {
    QV264E_SubDct4x4K4(asDct[i], pucSrc + kQuadY[i] * kFenc + kQuadX[i],
                       pucPred + kQuadY[i] * kFdec + kQuadX[i]);
  }
}

void QV264E_SubDct16x16K4(int16_t asDct[][16], const uint8_t *pucSrc, const uint8_t *pucPred) {
  for (int32_t q = 0; q < 4; ++q) {
    QV264E_SubDct8x8K4(asDct + 4 * q, pucSrc + 2 * kQuadY[q] * kFenc + 2 * kQuadX[q],
                       pucPred + 2 * kQuadY[q] * kFdec + 2 * kQuadX[q]);
  }
}

// One inverse 4-point pass.
inline void Idct4(int32_t d0, int32_t d1, int32_t d2, int32_t d3, int32_t aiOut[4]) {
  const int32_t e0 = d0 + d2;
  const int32_t e1 = d0 - d2;
  const int32_t e2 = (d1 >> 1) - d3;
  const int32_t e3 = d1 + (d3 >> 1);
  aiOut[0] = e0 + e3;
  aiOut[1] = e1 + e2;
  aiOut[2] = e1 - e2;
  aiOut[3] = e0 - e3;
}

inline void QV264E_AddIDct4x4K4(uint8_t *pucDst, const int16_t asDct[16]) {
  int32_t aiTmp[4][4];  // [vertical frequency v][column x]
  for (int32_t v = 0; v < 4; ++v) {
    Idct4(asDct[v], asDct[4 + v], asDct[8 + v], asDct[12 + v], aiTmp[v]);
  }
  for (int32_t x = 0; x < 4; ++x) {
    int32_t aiCol[4];
    Idct4(aiTmp[0][x], aiTmp[1][x], aiTmp[2][x], aiTmp[3][x], aiCol);
    for (int32_t y = 0; y < 4; ++y) {
      uint8_t *pucPix = pucDst + y * kFdec + x;
      *pucPix = Qv264eClipPixel(*pucPix + ((aiCol[y] + 32) >> 6));
    }
  }
}

void QV264E_AddIDct8x8K4(uint8_t *pucDst, const int16_t asDct[][16]) {
  for (int32_t i = 0; i < 4; ++i) {
    QV264E_AddIDct4x4K4(pucDst + kQuadY[i] * kFdec + kQuadX[i], asDct[i]);
  }
}

void QV264E_AddIDct16x16K4(uint8_t *pucDst, const int16_t asDct[][16]) {
  for (int32_t q = 0; q < 4; ++q) {
    QV264E_AddIDct8x8K4(pucDst + 2 * kQuadY[q] * kFdec + 2 * kQuadX[q], asDct + 4 * q);
  }
}

// ---- 8x8 -----------------------------------------------------------------------------------

// The forward 8-point transform of one line.
inline void Dct8(const int32_t x[8], int32_t y[8]) {
  const int32_t s07 = x[0] + x[7];
  const int32_t s16 = x[1] + x[6];
  const int32_t s25 = x[2] + x[5];
  const int32_t s34 = x[3] + x[4];
  const int32_t d07 = x[0] - x[7];
  const int32_t d16 = x[1] - x[6];
  const int32_t d25 = x[2] - x[5];
  const int32_t d34 = x[3] - x[4];
  const int32_t a0 = s07 + s34;
  const int32_t a1 = s16 + s25;
  const int32_t a2 = s07 - s34;
  const int32_t a3 = s16 - s25;
  const int32_t a4 = d16 + d25 + (d07 + (d07 >> 1));
  const int32_t a5 = d07 - d34 - (d25 + (d25 >> 1));
  const int32_t a6 = d07 + d34 - (d16 + (d16 >> 1));
  const int32_t a7 = d16 - d25 + (d34 + (d34 >> 1));
  y[0] = a0 + a1;
  y[4] = a0 - a1;
  y[2] = a2 + (a3 >> 1);
  y[6] = (a2 >> 1) - a3;
  y[1] = a4 + (a7 >> 2);
  y[7] = (a4 >> 2) - a7;
  y[3] = a5 + (a6 >> 2);
  y[5] = a6 - (a5 >> 2);
}

// The standard's inverse 8-point transform of one line.
inline void Idct8(const int32_t d[8], int32_t f[8]) {
  const int32_t e0 = d[0] + d[4];
  const int32_t e1 = -d[3] + d[5] - d[7] - (d[7] >> 1);
  const int32_t e2 = d[0] - d[4];
  const int32_t e3 = d[1] + d[7] - d[3] - (d[3] >> 1);
  const int32_t e4 = (d[2] >> 1) - d[6];
  const int32_t e5 = -d[1] + d[7] + d[5] + (d[5] >> 1);
  const int32_t e6 = d[2] + (d[6] >> 1);
  const int32_t e7 = d[3] + d[5] + d[1] + (d[1] >> 1);
  const int32_t g0 = e0 + e6;
  const int32_t g1 = e1 + (e7 >> 2);
  const int32_t g2 = e2 + e4;
  const int32_t g3 = e3 + (e5 >> 2);
  const int32_t g4 = e2 - e4;
  const int32_t g5 = (e3 >> 2) - e5;
  const int32_t g6 = e0 - e6;
  const int32_t g7 = e7 - (e1 >> 2);
  f[0] = g0 + g7;
  f[1] = g2 + g5;
  f[2] = g4 + g3;
  f[3] = g6 + g1;
  f[4] = g6 - g1;
  f[5] = g4 - g3;
  f[6] = g2 - g5;
  f[7] = g0 - g7;
}

void QV264E_SubDct8x8K8(int16_t asDct[64], const uint8_t *pucSrc, const uint8_t *pucPred) {
  int32_t aiTmp[8][8];  // [vertical frequency v][column x]
  for (int32_t x = 0; x < 8; ++x) {
    int32_t aiCol[8];
    int32_t aiOut[8];
    for (int32_t y = 0; y < 8; ++y)
      aiCol[y] = pucSrc[y * kFenc + x] - pucPred[y * kFdec + x];
    Dct8(aiCol, aiOut);
    for (int32_t v = 0; v < 8; ++v)
      aiTmp[v][x] = aiOut[v];
  }
  for (int32_t v = 0; v < 8; ++v) {
    int32_t aiOut[8];
    Dct8(aiTmp[v], aiOut);
    for (int32_t u = 0; u < 8; ++u)
      asDct[8 * u + v] = static_cast<int16_t>(aiOut[u]);
  }
}

void QV264E_SubDct16x16K8(int16_t asDct[][64], const uint8_t *pucSrc, const uint8_t *pucPred) {
  for (int32_t q = 0; q < 4; ++q) {
    QV264E_SubDct8x8K8(asDct[q], pucSrc + 2 * kQuadY[q] * kFenc + 2 * kQuadX[q],
                       pucPred + 2 * kQuadY[q] * kFdec + 2 * kQuadX[q]);
  }
}

void QV264E_AddIDct8x8K8(uint8_t *pucDst, const int16_t asDct[64]) {
  int32_t aiTmp[8][8];  // [vertical frequency v][column x]
  for (int32_t v = 0; v < 8; ++v) {
    int32_t aiRow[8];
    for (int32_t u = 0; u < 8; ++u)
      aiRow[u] = asDct[8 * u + v];
    if (v == 0) aiRow[0] += 32;  // the final rounding, carried by the DC term
    Idct8(aiRow, aiTmp[v]);
  }
  for (int32_t x = 0; x < 8; ++x) {
    int32_t aiCol[8];
    int32_t aiOut[8];
    for (int32_t v = 0; v < 8; ++v)
      aiCol[v] = aiTmp[v][x];
    Idct8(aiCol, aiOut);
    for (int32_t y = 0; y < 8; ++y) {
      uint8_t *pucPix = pucDst + y * kFdec + x;
      *pucPix = Qv264eClipPixel(*pucPix + (aiOut[y] >> 6));
    }
  }
}

void QV264E_AddIDct16x16K8(uint8_t *pucDst, const int16_t asDct[][64]) {
  for (int32_t q = 0; q < 4; ++q) {
    QV264E_AddIDct8x8K8(pucDst + 2 * kQuadY[q] * kFdec + 2 * kQuadX[q], asDct[q]);
  }
}

// ---- DC blocks -----------------------------------------------------------------------------

void QV264E_Dct2x2Dc(int16_t *psDc) {
  const int32_t s01 = psDc[0] + psDc[1];
  const int32_t d01 = psDc[0] - psDc[1];
  const int32_t s23 = psDc[2] + psDc[3];
  const int32_t d23 = psDc[2] - psDc[3];
  psDc[0] = static_cast<int16_t>(s01 + s23);
  psDc[1] = static_cast<int16_t>(s01 - s23);
  psDc[2] = static_cast<int16_t>(d01 + d23);
  psDc[3] = static_cast<int16_t>(d01 - d23);
}

// 4x4 Hadamard along rows then columns of the coefficient layout, into 32-bit results.
void Hadamard4x4(const int16_t *psIn, int32_t aiOut[16]) {
  int32_t aiTmp[16];
  for (int32_t i = 0; i < 4; ++i) {  // over the second index first
    const int32_t a = psIn[4 * i + 0];
    const int32_t b = psIn[4 * i + 1];
    const int32_t c = psIn[4 * i + 2];
    const int32_t d = psIn[4 * i + 3];
    aiTmp[4 * i + 0] = a + b + c + d;
    aiTmp[4 * i + 1] = a + b - c - d;
    aiTmp[4 * i + 2] = a - b - c + d;
    aiTmp[4 * i + 3] = a - b + c - d;
  }
  for (int32_t j = 0; j < 4; ++j) {
    const int32_t a = aiTmp[j];
    const int32_t b = aiTmp[4 + j];
    const int32_t c = aiTmp[8 + j];
    const int32_t d = aiTmp[12 + j];
    aiOut[j] = a + b + c + d;
    aiOut[4 + j] = a + b - c - d;
    aiOut[8 + j] = a - b - c + d;
    aiOut[12 + j] = a - b + c - d;
  }
}

void QV264E_Dct4x4Dc(int16_t *psDc) {
  int32_t aiOut[16];
  Hadamard4x4(psDc, aiOut);
  for (int32_t i = 0; i < 16; ++i)
    psDc[i] = static_cast<int16_t>((aiOut[i] + 1) >> 1);
}

void QV264E_IDct4x4Dc(int16_t *psDc) {
  int32_t aiOut[16];
  Hadamard4x4(psDc, aiOut);
  for (int32_t i = 0; i < 16; ++i)
    psDc[i] = static_cast<int16_t>(aiOut[i]);
}

void AddDc4x4(uint8_t *pucDst, int32_t iDc) {
  const int32_t iDelta = (iDc + 32) >> 6;
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      pucDst[y * kFdec + x] = Qv264eClipPixel(pucDst[y * kFdec + x] + iDelta);
    }
  }
}

void QV264E_add8x8_idct_dc(uint8_t *pucDst, const int16_t *psDc) {
  for (int32_t i = 0; i < 4; ++i)
    AddDc4x4(pucDst + kQuadY[i] * kFdec + kQuadX[i], psDc[i]);
}

void QV264E_add16x16_idct_dc(uint8_t *pucDst, const int16_t *psDc) {
  for (int32_t by = 0; by < 4; ++by) {
    for (int32_t bx = 0; bx < 4; ++bx)
      AddDc4x4(pucDst + 4 * by * kFdec + 4 * bx, psDc[4 * by + bx]);
  }
}

void QV264E_sub8x8_dct_dc(int16_t asDc[4], const uint8_t *pucSrc, const uint8_t *pucPred) {
  int32_t aiSum[4] = {0, 0, 0, 0};
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      aiSum[(y >> 2) * 2 + (x >> 2)] += pucSrc[y * kFenc + x] - pucPred[y * kFdec + x];
    }
  }
  asDc[0] = static_cast<int16_t>(aiSum[0] + aiSum[1] + aiSum[2] + aiSum[3]);
  asDc[1] = static_cast<int16_t>((aiSum[0] + aiSum[1]) - (aiSum[2] + aiSum[3]));
  asDc[2] = static_cast<int16_t>((aiSum[0] + aiSum[2]) - (aiSum[1] + aiSum[3]));
  asDc[3] = static_cast<int16_t>(aiSum[0] - aiSum[1] - aiSum[2] + aiSum[3]);
}

// ---- scans ---------------------------------------------------------------------------------

// The scans are unrolled so that every index is a constant: plain moves, no table reads.
void QV264E_ZigzagScan4x4Frame(int16_t asLevel[16], const int16_t asDct[16]) {
#pragma GCC unroll 16
  for (int32_t k = 0; k < 16; ++k)
    asLevel[k] = asDct[kQv264eZigzag4x4[k]];
}
void QV264E_ZigzagScan8x8Frame(int16_t asLevel[64], const int16_t asDct[64]) {
#pragma GCC unroll 64
  for (int32_t k = 0; k < 64; ++k)
    asLevel[k] = asDct[kQv264eZigzag8x8[k]];
}
void QV264E_ZigzagScan4x4AcFrame(int16_t asLevel[15], const int16_t asDct[16]) {
#pragma GCC unroll 16
  for (int32_t k = 1; k < 16; ++k)
    asLevel[k - 1] = asDct[kQv264eZigzag4x4[k]];
}
void QV264E_ZigzagScan2x2DcFrame(int16_t asLevel[4], const int16_t asDct[4]) {
  asLevel[0] = asDct[0];
  asLevel[1] = asDct[2];
  asLevel[2] = asDct[1];
  asLevel[3] = asDct[3];
}

}  // namespace

void InitDctFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->sub4x4_dct = QV264E_SubDct4x4K4;
  pTable->sub8x8_dct = QV264E_SubDct8x8K4;
  pTable->sub16x16_dct = QV264E_SubDct16x16K4;
  pTable->sub8x8_dct8 = QV264E_SubDct8x8K8;
  pTable->sub16x16_dct8 = QV264E_SubDct16x16K8;
  pTable->add4x4_idct = QV264E_AddIDct4x4K4;
  pTable->add8x8_idct = QV264E_AddIDct8x8K4;
  pTable->add16x16_idct = QV264E_AddIDct16x16K4;
  pTable->add8x8_idct8 = QV264E_AddIDct8x8K8;
  pTable->add16x16_idct8 = QV264E_AddIDct16x16K8;
  pTable->dct2x2dc = QV264E_Dct2x2Dc;
  pTable->dct4x4dc = QV264E_Dct4x4Dc;
  pTable->idct4x4dc = QV264E_IDct4x4Dc;
  pTable->add16x16_idct_dc = QV264E_add16x16_idct_dc;
  pTable->add8x8_idct_dc = QV264E_add8x8_idct_dc;
  pTable->sub8x8_dct_dc = QV264E_sub8x8_dct_dc;
}

void InitZigzagFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->zigzag_scan_4x4_frame = QV264E_ZigzagScan4x4Frame;
  pTable->zigzag_scan_8x8_frame = QV264E_ZigzagScan8x8Frame;
  pTable->zigzag_scan_4x4ac_frame = QV264E_ZigzagScan4x4AcFrame;
  pTable->zigzag_scan_2x2dc_frame = QV264E_ZigzagScan2x2DcFrame;
}
