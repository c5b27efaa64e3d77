// Portable pixel comparison kernels: SAD, SSD, 4x4-Hadamard SATD, 8x8-Hadamard SA8D, their three-
// and four-candidate forms, the intra three-mode cost kernels, and the variance kernels. These are
// the reference for the SIMD members.
#include <stdlib.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

// SAD and SSD: each row's loop is unrolled before the vectoriser sees it (the pragma), so the
// vectoriser takes the loop over rows, with a whole row as one vector: a row costs one
// sum-of-absolute-differences (or multiply-add) operation and the rows' sums stay in one
// vector until a single horizontal sum at the end. Narrow rows are packed two or four to a
// vector. Left as a plain inner loop, each row would be summed to a scalar on its own.
template <int W, int H>
uint32_t Sad(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  int32_t iSum = 0;
  for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
#pragma GCC unroll 16
    for (int32_t x = 0; x < W; ++x)
      iSum += abs(pucA[x] - pucB[x]);
  }
  return static_cast<uint32_t>(iSum);
}

// The difference is held in 16 bits so that the square-and-add is the 16-bit multiply-add form;
// a 16x16 sum is at most 16,646,400.
template <int W, int H>
uint32_t Ssd(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  int32_t iSum = 0;
  for (int32_t y = 0; y < H; ++y, pucA += iStrideA, pucB += iStrideB) {
#pragma GCC unroll 16
    for (int32_t x = 0; x < W; ++x) {
      const int16_t sDiff = static_cast<int16_t>(pucA[x] - pucB[x]);
      iSum += sDiff * sDiff;
    }
  }
  return static_cast<uint32_t>(iSum);
}

// Absolute value of each 16-bit half of a packed word (both halves hold signed values).
inline uint32_t PackedAbs(uint32_t uiValue) {
  const uint32_t uiSign = ((uiValue >> 15) & 0x10001u) * 0xFFFFu;
  return (uiValue + uiSign) ^ uiSign;
}

// Four-point Hadamard butterflies on packed words.
inline void Hadamard4(uint32_t &d0, uint32_t &d1, uint32_t &d2, uint32_t &d3, uint32_t s0,
                      uint32_t s1, uint32_t s2, uint32_t s3) {
  const uint32_t t0 = s0 + s1;
  const uint32_t t1 = s0 - s1;
  const uint32_t t2 = s2 + s3;
  const uint32_t t3 = s2 - s3;
  d0 = t0 + t2;
  d2 = t0 - t2;
  d1 = t1 + t3;
  d3 = t1 - t3;
}

// The eight outputs of an 8-point Hadamard transform, in an order of their own (only their
// absolute values are summed; this order lets the compiler keep the transposed middle of the
// 8x8 transform in registers).
inline void Hadamard8(int16_t s0, int16_t s1, int16_t s2, int16_t s3, int16_t s4, int16_t s5,
                      int16_t s6, int16_t s7, int16_t asOut[8]) {
  const int16_t a0 = static_cast<int16_t>(s0 + s1);
  const int16_t a1 = static_cast<int16_t>(s0 - s1);
  const int16_t a2 = static_cast<int16_t>(s2 + s3);
  const int16_t a3 = static_cast<int16_t>(s2 - s3);
  const int16_t a4 = static_cast<int16_t>(s4 + s5);
  const int16_t a5 = static_cast<int16_t>(s4 - s5);
  const int16_t a6 = static_cast<int16_t>(s6 + s7);
  const int16_t a7 = static_cast<int16_t>(s6 - s7);
  const int16_t b0 = static_cast<int16_t>(a0 + a2);
  const int16_t b1 = static_cast<int16_t>(a1 + a3);
  const int16_t b2 = static_cast<int16_t>(a0 - a2);
  const int16_t b3 = static_cast<int16_t>(a1 - a3);
  const int16_t b4 = static_cast<int16_t>(a4 + a6);
  const int16_t b5 = static_cast<int16_t>(a5 + a7);
  const int16_t b6 = static_cast<int16_t>(a4 - a6);
  const int16_t b7 = static_cast<int16_t>(a5 - a7);
  asOut[0] = static_cast<int16_t>(b0 + b4);
  asOut[4] = static_cast<int16_t>(b0 - b4);
  asOut[1] = static_cast<int16_t>(b1 + b5);
  asOut[5] = static_cast<int16_t>(b1 - b5);
  asOut[2] = static_cast<int16_t>(b2 + b6);
  asOut[6] = static_cast<int16_t>(b2 - b6);
  asOut[3] = static_cast<int16_t>(b3 + b7);
  asOut[7] = static_cast<int16_t>(b3 - b7);
}

// Sum of absolute 8-point Hadamard coefficients of one 8x8 difference block: the vertical pass
// lane-wise over the columns (each row of differences one vector), then the horizontal pass
// lane-wise over the vertical frequencies, summed as it goes; the compiler keeps the transposed
// middle in vector registers. 16-bit values suffice: at most 8 x 255 after the vertical pass and
// 64 x 255 after the horizontal one.
uint32_t Hadamard8x8AbsSum(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                           int32_t iStrideB) {
  int16_t asDiff[8][8];  // [row y][column x]
  for (int32_t y = 0; y < 8; ++y, pucA += iStrideA, pucB += iStrideB) {
    for (int32_t x = 0; x < 8; ++x)
      asDiff[y][x] = static_cast<int16_t>(pucA[x] - pucB[x]);
  }
  int16_t asVert[8][8];  // [column x][vertical frequency]
  for (int32_t x = 0; x < 8; ++x) {
    Hadamard8(asDiff[0][x], asDiff[1][x], asDiff[2][x], asDiff[3][x], asDiff[4][x], asDiff[5][x],
              asDiff[6][x], asDiff[7][x], asVert[x]);
  }
  uint32_t uiSum = 0;
  for (int32_t v = 0; v < 8; ++v) {
    int16_t asCoef[8];
    Hadamard8(asVert[0][v], asVert[1][v], asVert[2][v], asVert[3][v], asVert[4][v], asVert[5][v],
              asVert[6][v], asVert[7][v], asCoef);
    for (int32_t u = 0; u < 8; ++u)
      uiSum += static_cast<uint32_t>(asCoef[u] < 0 ? -asCoef[u] : asCoef[u]);
  }
  return uiSum;
}

template <int W, int H>
uint32_t Sa8d(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  uint32_t uiSum = 0;
  for (int32_t y = 0; y < H; y += 8) {
    for (int32_t x = 0; x < W; x += 8) {
      uiSum +=
          Hadamard8x8AbsSum(pucA + y * iStrideA + x, iStrideA, pucB + y * iStrideB + x, iStrideB);
    }
  }
  return (uiSum + 2) >> 2;
}

// SATD of a W x H partition as a sum of 8x4 (or, for width 4, 4x4) kernels.
template <int W, int H>
uint32_t Satd(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB, int32_t iStrideB) {
  uint32_t uiSum = 0;
  for (int32_t y = 0; y < H; y += 4) {
    for (int32_t x = 0; x < W; x += (W == 4 ? 4 : 8)) {
      const uint8_t *pucBlockA = pucA + y * iStrideA + x;
      const uint8_t *pucBlockB = pucB + y * iStrideB + x;
      uiSum += W == 4 ? QV264E_SATD4_4x4(pucBlockA, iStrideA, pucBlockB, iStrideB)
                      : QV264E_SATD4_8x4(pucBlockA, iStrideA, pucBlockB, iStrideB);
    }
  }
  return uiSum;
}

// SAD of one source block (stride 16) against three or four candidates in one pass over the
// rows, each source row loaded once; the same sums as the single SADs. For rows of 8 and 16 the
// vectoriser keeps one vector sum per candidate; 4-wide blocks take the single kernel per
// candidate, which packs their rows better.
template <int W, int H>
void SadX3(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
           const uint8_t *pucRef2, int32_t iRefStride, int32_t aiScores[3]) {
  int32_t iSum0 = 0;
  int32_t iSum1 = 0;
  int32_t iSum2 = 0;
  for (int32_t y = 0; y < H;
       ++y, pucSrc += kFenc, pucRef0 += iRefStride, pucRef1 += iRefStride, pucRef2 += iRefStride) {
#pragma GCC unroll 16
    for (int32_t x = 0; x < W; ++x) {
      iSum0 += abs(pucSrc[x] - pucRef0[x]);
      iSum1 += abs(pucSrc[x] - pucRef1[x]);
      iSum2 += abs(pucSrc[x] - pucRef2[x]);
    }
  }
  aiScores[0] = iSum0;
  aiScores[1] = iSum1;
  aiScores[2] = iSum2;
}

template <int W, int H>
void SadX4(const uint8_t *pucSrc, const uint8_t *pucRef0, const uint8_t *pucRef1,
           const uint8_t *pucRef2, const uint8_t *pucRef3, int32_t iRefStride,
           int32_t aiScores[4]) {
  int32_t iSum0 = 0;
  int32_t iSum1 = 0;
  int32_t iSum2 = 0;
  int32_t iSum3 = 0;
  for (int32_t y = 0; y < H; ++y, pucSrc += kFenc, pucRef0 += iRefStride, pucRef1 += iRefStride,
               pucRef2 += iRefStride, pucRef3 += iRefStride) {
#pragma GCC unroll 16
    for (int32_t x = 0; x < W; ++x) {
      iSum0 += abs(pucSrc[x] - pucRef0[x]);
      iSum1 += abs(pucSrc[x] - pucRef1[x]);
      iSum2 += abs(pucSrc[x] - pucRef2[x]);
      iSum3 += abs(pucSrc[x] - pucRef3[x]);
    }
  }
  aiScores[0] = iSum0;
  aiScores[1] = iSum1;
  aiScores[2] = iSum2;
  aiScores[3] = iSum3;
}

// ---- members -------------------------------------------------------------------------------

uint32_t QV264E_SAD_16x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<16, 8>(a, sa, b, sb);
}
uint32_t QV264E_SAD_8x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<8, 16>(a, sa, b, sb);
}
uint32_t QV264E_SAD_8x4(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<8, 4>(a, sa, b, sb);
}
uint32_t QV264E_SAD_4x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<4, 8>(a, sa, b, sb);
}

uint32_t QV264E_SSD_16x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<16, 16>(a, sa, b, sb);
}
uint32_t QV264E_SSD_16x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<16, 8>(a, sa, b, sb);
}
uint32_t QV264E_SSD_8x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<8, 16>(a, sa, b, sb);
}
uint32_t QV264E_SSD_8x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<8, 8>(a, sa, b, sb);
}
uint32_t QV264E_SSD_8x4(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<8, 4>(a, sa, b, sb);
}
uint32_t QV264E_SSD_4x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<4, 8>(a, sa, b, sb);
}
uint32_t QV264E_SSD_4x4(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Ssd<4, 4>(a, sa, b, sb);
}

uint32_t QV264E_SATD4_16x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Satd<16, 8>(a, sa, b, sb);
}
uint32_t QV264E_SATD4_8x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Satd<8, 16>(a, sa, b, sb);
}
uint32_t QV264E_SATD4_8x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Satd<8, 8>(a, sa, b, sb);
}
uint32_t QV264E_SATD4_4x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Satd<4, 8>(a, sa, b, sb);
}

uint32_t QV264E_SATD8_16x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sa8d<16, 16>(a, sa, b, sb);
}
uint32_t QV264E_SATD8_16x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sa8d<16, 8>(a, sa, b, sb);
}
uint32_t QV264E_SATD8_8x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sa8d<8, 16>(a, sa, b, sb);
}

int32_t QV264E_pixel_var2_8x8(const uint8_t *pucSrc, const uint8_t *pucRec, int32_t aiSsd[2]) {
  int64_t llVar = 0;
  for (int32_t iPlane = 0; iPlane < 2; ++iPlane) {
    const uint8_t *pucS = pucSrc + iPlane * 8;
    const uint8_t *pucR = pucRec + iPlane * 16;
    int32_t iSum = 0;
    int32_t iSqr = 0;
    for (int32_t y = 0; y < 8; ++y, pucS += kFenc, pucR += kFdec) {
#pragma GCC unroll 8
      for (int32_t x = 0; x < 8; ++x) {  // rows as vectors, as in Ssd
        const int16_t d = static_cast<int16_t>(pucS[x] - pucR[x]);
        iSum += d;
        iSqr += d * d;
      }
    }
    aiSsd[iPlane] = iSqr;
    llVar += iSqr - ((static_cast<int64_t>(iSum) * iSum) >> 6);
  }
  return static_cast<int32_t>(llVar);
}

template <int N>
uint64_t PixelVar(const uint8_t *pucPix, int32_t iStride) {
  uint32_t uiSum = 0;
  uint32_t uiSqr = 0;
  for (int32_t y = 0; y < N; ++y, pucPix += iStride) {
    for (int32_t x = 0; x < N; ++x) {
      uiSum += pucPix[x];
      uiSqr += static_cast<uint32_t>(pucPix[x]) * pucPix[x];
    }
  }
  return uiSum + (static_cast<uint64_t>(uiSqr) << 32);
}

uint64_t PixelVar16x16(const uint8_t *p, int32_t s) {
  return PixelVar<16>(p, s);
}
uint64_t PixelVar8x8(const uint8_t *p, int32_t s) {
  return PixelVar<8>(p, s);
}

int32_t PixelBands16x16(const uint8_t *pucPix, int32_t iStride) {
  int32_t iCount = 0;
  for (int32_t y = 0; y < 16; ++y, pucPix += iStride) {
    for (int32_t x = 0; x < 16; ++x) {
      const int32_t v = pucPix[x];
      if ((v >= 15 && v <= 18) || (v >= 142 && v <= 145)) ++iCount;
    }
  }
  return (iCount >= 120 && iCount <= 253) ? 1 : 0;
}

}  // namespace

uint32_t QV264E_SAD_16x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<16, 16>(a, sa, b, sb);
}
uint32_t QV264E_SAD_8x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<8, 8>(a, sa, b, sb);
}
uint32_t QV264E_SAD_4x4(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sad<4, 4>(a, sa, b, sb);
}
uint32_t QV264E_SATD4_16x16(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Satd<16, 16>(a, sa, b, sb);
}
uint32_t QV264E_SATD8_8x8(const uint8_t *a, int32_t sa, const uint8_t *b, int32_t sb) {
  return Sa8d<8, 8>(a, sa, b, sb);
}

uint32_t QV264E_SATD4_4x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB) {
  uint32_t auiTmp[4][4];
  for (int32_t y = 0; y < 4; ++y, pucA += iStrideA, pucB += iStrideB) {
    // Row transform in 32-bit words; the high halves stay empty.
    Hadamard4(auiTmp[y][0], auiTmp[y][1], auiTmp[y][2], auiTmp[y][3],
              static_cast<uint32_t>(pucA[0] - pucB[0]), static_cast<uint32_t>(pucA[1] - pucB[1]),
              static_cast<uint32_t>(pucA[2] - pucB[2]), static_cast<uint32_t>(pucA[3] - pucB[3]));
  }
  uint32_t uiSum = 0;
  for (int32_t x = 0; x < 4; ++x) {
    uint32_t t0, t1, t2, t3;
    Hadamard4(t0, t1, t2, t3, auiTmp[0][x], auiTmp[1][x], auiTmp[2][x], auiTmp[3][x]);
    uiSum += PackedAbs(t0) + PackedAbs(t1) + PackedAbs(t2) + PackedAbs(t3);
  }
  // Every coefficient fits a signed 16-bit half, so the packed absolute value is exact.
  return ((uiSum & 0xFFFFu) + (uiSum >> 16)) >> 1;
}

uint32_t QV264E_SATD4_8x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB) {
  // Left 4x4 block in the low halves, right block in the high halves of each word.
  uint32_t auiTmp[4][4];
  for (int32_t y = 0; y < 4; ++y, pucA += iStrideA, pucB += iStrideB) {
    uint32_t s[4];
    for (int32_t x = 0; x < 4; ++x) {
      s[x] = static_cast<uint32_t>(pucA[x] - pucB[x]) +
             (static_cast<uint32_t>(pucA[x + 4] - pucB[x + 4]) << 16);
    }
    Hadamard4(auiTmp[y][0], auiTmp[y][1], auiTmp[y][2], auiTmp[y][3], s[0], s[1], s[2], s[3]);
  }
  uint32_t uiSum = 0;
  for (int32_t x = 0; x < 4; ++x) {
    uint32_t t0, t1, t2, t3;
    Hadamard4(t0, t1, t2, t3, auiTmp[0][x], auiTmp[1][x], auiTmp[2][x], auiTmp[3][x]);
    uiSum += PackedAbs(t0) + PackedAbs(t1) + PackedAbs(t2) + PackedAbs(t3);
  }
  // Each half is at most 16 x 4080 = 65280, so neither half carries into the other.
  return ((uiSum & 0xFFFFu) + (uiSum >> 16)) >> 1;
}

void InitPixelFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  const QV264E_PixelCmpFxn apfnSad[QV264E_PIXEL_SIZES] = {
      QV264E_SAD_16x16, QV264E_SAD_16x8, QV264E_SAD_8x16, QV264E_SAD_8x8,
      QV264E_SAD_8x4,   QV264E_SAD_4x8,  QV264E_SAD_4x4};
  const QV264E_PixelCmpFxn apfnSsd[QV264E_PIXEL_SIZES] = {
      QV264E_SSD_16x16, QV264E_SSD_16x8, QV264E_SSD_8x16, QV264E_SSD_8x8,
      QV264E_SSD_8x4,   QV264E_SSD_4x8,  QV264E_SSD_4x4};
  const QV264E_PixelCmpFxn apfnSatd[QV264E_PIXEL_SIZES] = {
      QV264E_SATD4_16x16, QV264E_SATD4_16x8, QV264E_SATD4_8x16, QV264E_SATD4_8x8,
      QV264E_SATD4_8x4,   QV264E_SATD4_4x8,  QV264E_SATD4_4x4};
  const QV264E_PixelCmpFxn apfnSa8d[QV264E_SA8D_SIZES] = {QV264E_SATD8_16x16, QV264E_SATD8_16x8,
                                                          QV264E_SATD8_8x16, QV264E_SATD8_8x8};
  const QV264E_PixelCmpX3Fxn apfnSadX3[QV264E_PIXEL_SIZES] = {
      SadX3<16, 16>, SadX3<16, 8>,          SadX3<8, 16>,         SadX3<8, 8>,
      SadX3<8, 4>,   CmpX3<QV264E_SAD_4x8>, CmpX3<QV264E_SAD_4x4>};
  const QV264E_PixelCmpX4Fxn apfnSadX4[QV264E_PIXEL_SIZES] = {
      SadX4<16, 16>, SadX4<16, 8>,          SadX4<8, 16>,         SadX4<8, 8>,
      SadX4<8, 4>,   CmpX4<QV264E_SAD_4x8>, CmpX4<QV264E_SAD_4x4>};
  const QV264E_PixelCmpX3Fxn apfnSatdX3[QV264E_PIXEL_SIZES] = {
      CmpX3<QV264E_SATD4_16x16>, CmpX3<QV264E_SATD4_16x8>, CmpX3<QV264E_SATD4_8x16>,
      CmpX3<QV264E_SATD4_8x8>,   CmpX3<QV264E_SATD4_8x4>,  CmpX3<QV264E_SATD4_4x8>,
      CmpX3<QV264E_SATD4_4x4>};
  const QV264E_PixelCmpX4Fxn apfnSatdX4[QV264E_PIXEL_SIZES] = {
      CmpX4<QV264E_SATD4_16x16>, CmpX4<QV264E_SATD4_16x8>, CmpX4<QV264E_SATD4_8x16>,
      CmpX4<QV264E_SATD4_8x8>,   CmpX4<QV264E_SATD4_8x4>,  CmpX4<QV264E_SATD4_4x8>,
      CmpX4<QV264E_SATD4_4x4>};
  for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i) {
    pTable->sad[i] = apfnSad[i];
    pTable->ssd[i] = apfnSsd[i];
    pTable->satd[i] = apfnSatd[i];
    pTable->sad_x3[i] = apfnSadX3[i];
    pTable->sad_x4[i] = apfnSadX4[i];
    pTable->satd_x3[i] = apfnSatdX3[i];
    pTable->satd_x4[i] = apfnSatdX4[i];
  }
  for (int32_t i = 0; i < QV264E_SA8D_SIZES; ++i)
    pTable->sa8d[i] = apfnSa8d[i];

  pTable->intra_sad_x3[QV264E_INTRA_X3_16x16] =
      IntraX3<PredI16x16V, PredI16x16H, PredI16x16DC, QV264E_SAD_16x16>;
  pTable->intra_sad_x3[QV264E_INTRA_X3_8x8] = Intra8x8X3<QV264E_SAD_8x8>;
  pTable->intra_sad_x3[QV264E_INTRA_X3_CHROMA] = IntraChromaX3<QV264E_SAD_8x8>;
  pTable->intra_sad_x3[QV264E_INTRA_X3_4x4] =
      IntraX3<PredI4x4V, PredI4x4H, PredI4x4DC, QV264E_SAD_4x4>;
  pTable->intra_satd_x3[QV264E_INTRA_X3_16x16] =
      IntraX3<PredI16x16V, PredI16x16H, PredI16x16DC, QV264E_SATD4_16x16>;
  pTable->intra_satd_x3[QV264E_INTRA_X3_8x8] = Intra8x8X3<QV264E_SATD8_8x8>;
  pTable->intra_satd_x3[QV264E_INTRA_X3_CHROMA] = IntraChromaX3<QV264E_SATD4_8x8>;
  pTable->intra_satd_x3[QV264E_INTRA_X3_4x4] =
      IntraX3<PredI4x4V, PredI4x4H, PredI4x4DC, QV264E_SATD4_4x4>;

  pTable->var_16x16 = PixelVar16x16;
  pTable->var_8x8 = PixelVar8x8;
  pTable->bands_16x16 = PixelBands16x16;
  pTable->var2_8x8 = QV264E_pixel_var2_8x8;
}
