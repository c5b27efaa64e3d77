// Portable intra predictors: 16x16, 4x4 and 8x8 luma and 8x8 chroma, built in the macroblock's
// reconstruction buffer (pitch 32) from the neighbours the caller has placed around the block, plus
// the 8x8 reference-sample filter. These are the reference for the SIMD members.
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

constexpr int32_t kStride = QV264E_FDEC_STRIDE;

void FillBlock(uint8_t *pucDst, int32_t iSize, uint8_t ucValue) {
  for (int32_t y = 0; y < iSize; ++y)
    memset(pucDst + y * kStride, ucValue, iSize);
}

int32_t SumTop(const uint8_t *pucDst, int32_t iFirst, int32_t iCount) {
  int32_t iSum = 0;
  for (int32_t x = iFirst; x < iFirst + iCount; ++x)
    iSum += pucDst[x - kStride];
  return iSum;
}

int32_t SumLeft(const uint8_t *pucDst, int32_t iFirst, int32_t iCount) {
  int32_t iSum = 0;
  for (int32_t y = iFirst; y < iFirst + iCount; ++y)
    iSum += pucDst[y * kStride - 1];
  return iSum;
}

void PredictV(uint8_t *pucDst, int32_t iSize) {
  for (int32_t y = 0; y < iSize; ++y)
    memcpy(pucDst + y * kStride, pucDst - kStride, iSize);
}

void PredictH(uint8_t *pucDst, int32_t iSize) {
  for (int32_t y = 0; y < iSize; ++y) {
    memset(pucDst + y * kStride, pucDst[y * kStride - 1], iSize);
  }
}

// Neighbours of an N x N block in the standard's notation: Top(x) = p[x, -1] for x = -1 .. 2N - 1,
// Left(y) = p[-1, y] for y = -1 .. N - 1; both give the corner at -1.
struct BufferNeighbours {  // raw samples around a block of the reconstruction buffer
  const uint8_t *pucBlock;
  int32_t Top(int32_t x) const { return pucBlock[x - kStride]; }
  int32_t Left(int32_t y) const { return pucBlock[y * kStride - 1]; }
};

struct EdgeNeighbours {  // filtered 8x8 edge array: left at 14 - y, corner 15, top at 16 + x
  const uint8_t *pucEdge;
  int32_t Top(int32_t x) const { return pucEdge[16 + x]; }
  int32_t Left(int32_t y) const { return pucEdge[14 - y]; }
};

inline uint8_t Avg2(int32_t a, int32_t b) {
  return static_cast<uint8_t>((a + b + 1) >> 1);
}
inline uint8_t Avg3(int32_t a, int32_t b, int32_t c) {
  return static_cast<uint8_t>((a + 2 * b + c + 2) >> 2);
}

template <int N, class Nb>
void PredictDdl(uint8_t *pucDst, const Nb &nb) {
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      const int32_t i = x + y;
      pucDst[y * kStride + x] = (i == 2 * N - 2)
                                    ? Avg3(nb.Top(2 * N - 2), nb.Top(2 * N - 1), nb.Top(2 * N - 1))
                                    : Avg3(nb.Top(i), nb.Top(i + 1), nb.Top(i + 2));
    }
  }
}

template <int N, class Nb>
void PredictDdr(uint8_t *pucDst, const Nb &nb) {
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      uint8_t ucValue;
      if (x > y) {
        ucValue = Avg3(nb.Top(x - y - 2), nb.Top(x - y - 1), nb.Top(x - y));
      } else if (x < y) {
        ucValue = Avg3(nb.Left(y - x - 2), nb.Left(y - x - 1), nb.Left(y - x));
      } else {
        ucValue = Avg3(nb.Top(0), nb.Top(-1), nb.Left(0));
      }
      pucDst[y * kStride + x] = ucValue;
    }
  }
}

template <int N, class Nb>
void PredictVr(uint8_t *pucDst, const Nb &nb) {
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      const int32_t z = 2 * x - y;
      const int32_t t = x - (y >> 1);
      uint8_t ucValue;
      if (z >= 0 && (z & 1) == 0) {
        ucValue = Avg2(nb.Top(t - 1), nb.Top(t));
      } else if (z >= 0) {
        ucValue = Avg3(nb.Top(t - 2), nb.Top(t - 1), nb.Top(t));
      } else if (z == -1) {
        ucValue = Avg3(nb.Left(0), nb.Left(-1), nb.Top(0));
      } else {
        ucValue = Avg3(nb.Left(y - 2 * x - 1), nb.Left(y - 2 * x - 2), nb.Left(y - 2 * x - 3));
      }
      pucDst[y * kStride + x] = ucValue;
    }
  }
}

template <int N, class Nb>
void PredictHd(uint8_t *pucDst, const Nb &nb) {
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      const int32_t z = 2 * y - x;
      const int32_t l = y - (x >> 1);
      uint8_t ucValue;
      if (z >= 0 && (z & 1) == 0) {
        ucValue = Avg2(nb.Left(l - 1), nb.Left(l));
      } else if (z >= 0) {
        ucValue = Avg3(nb.Left(l - 2), nb.Left(l - 1), nb.Left(l));
      } else if (z == -1) {
        ucValue = Avg3(nb.Left(0), nb.Left(-1), nb.Top(0));
      } else {
        ucValue = Avg3(nb.Top(x - 2 * y - 1), nb.Top(x - 2 * y - 2), nb.Top(x - 2 * y - 3));
      }
      pucDst[y * kStride + x] = ucValue;
    }
  }
}

template <int N, class Nb>
void PredictVl(uint8_t *pucDst, const Nb &nb) {
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      const int32_t t = x + (y >> 1);
      pucDst[y * kStride + x] = (y & 1) == 0 ? Avg2(nb.Top(t), nb.Top(t + 1))
                                             : Avg3(nb.Top(t), nb.Top(t + 1), nb.Top(t + 2));
    }
  }
}

template <int N, class Nb>
void PredictHu(uint8_t *pucDst, const Nb &nb) {
  for (int32_t y = 0; y < N; ++y) {
    for (int32_t x = 0; x < N; ++x) {
      const int32_t z = x + 2 * y;
      const int32_t l = y + (x >> 1);
      uint8_t ucValue;
      if (z < 2 * N - 3 && (z & 1) == 0) {
        ucValue = Avg2(nb.Left(l), nb.Left(l + 1));
      } else if (z < 2 * N - 3) {
        ucValue = Avg3(nb.Left(l), nb.Left(l + 1), nb.Left(l + 2));
      } else if (z == 2 * N - 3) {
        ucValue = Avg3(nb.Left(N - 2), nb.Left(N - 1), nb.Left(N - 1));
      } else {
        ucValue = static_cast<uint8_t>(nb.Left(N - 1));
      }
      pucDst[y * kStride + x] = ucValue;
    }
  }
}

// Plane prediction of a 16x16 (half 8, scale 5) or 8x8 chroma (half 4, scale 34) block. The
// samples are formed in 16-bit lanes, which the compiler vectorises: with 8-bit neighbours the
// gradients are at most 717 (16x16) and 1355 (chroma) in size, so every sum before the shift
// lies within [-11472, 19648].
template <int kHalf, int kScale>
void PredictPlane(uint8_t *pucDst) {
  constexpr int32_t kSize = 2 * kHalf;
  const BufferNeighbours nb{pucDst};
  int32_t iH = 0;
  int32_t iV = 0;
  for (int32_t k = 1; k <= kHalf; ++k) {
    iH += k * (nb.Top(kHalf - 1 + k) - nb.Top(kHalf - 1 - k));
    iV += k * (nb.Left(kHalf - 1 + k) - nb.Left(kHalf - 1 - k));
  }
  const int16_t sB = static_cast<int16_t>((kScale * iH + 32) >> 6);
  const int32_t iC = (kScale * iV + 32) >> 6;
  const int32_t iA = 16 * (nb.Left(kSize - 1) + nb.Top(kSize - 1));
  for (int32_t y = 0; y < kSize; ++y) {
    const int16_t sRow = static_cast<int16_t>(iA + iC * (y - (kHalf - 1)) + 16);
    uint8_t *__restrict pucRow = pucDst + y * kStride;
    for (int32_t x = 0; x < kSize; ++x) {
      const int16_t sValue = static_cast<int16_t>(
          (sRow + static_cast<int16_t>(sB * static_cast<int16_t>(x - (kHalf - 1)))) >> 5);
      pucRow[x] = static_cast<uint8_t>(sValue < 0 ? 0 : (sValue > 255 ? 255 : sValue));
    }
  }
}

// ---- 16x16 ---------------------------------------------------------------------------------

void PredI16x16P(uint8_t *pucDst) {
  PredictPlane<8, 5>(pucDst);
}
void PredI16x16DCLeft(uint8_t *pucDst) {
  FillBlock(pucDst, 16, static_cast<uint8_t>((SumLeft(pucDst, 0, 16) + 8) >> 4));
}
void PredI16x16DCTop(uint8_t *pucDst) {
  FillBlock(pucDst, 16, static_cast<uint8_t>((SumTop(pucDst, 0, 16) + 8) >> 4));
}
void PredI16x16DC128(uint8_t *pucDst) {
  FillBlock(pucDst, 16, 128);
}

// ---- 4x4 -----------------------------------------------------------------------------------

void PredI4x4DDL(uint8_t *pucDst) {
  PredictDdl<4>(pucDst, BufferNeighbours{pucDst});
}
void PredI4x4DDR(uint8_t *pucDst) {
  PredictDdr<4>(pucDst, BufferNeighbours{pucDst});
}
void PredI4x4VR(uint8_t *pucDst) {
  PredictVr<4>(pucDst, BufferNeighbours{pucDst});
}
void PredI4x4HD(uint8_t *pucDst) {
  PredictHd<4>(pucDst, BufferNeighbours{pucDst});
}
void PredI4x4VL(uint8_t *pucDst) {
  PredictVl<4>(pucDst, BufferNeighbours{pucDst});
}
void PredI4x4HU(uint8_t *pucDst) {
  PredictHu<4>(pucDst, BufferNeighbours{pucDst});
}
void PredI4x4DCLeft(uint8_t *pucDst) {
  FillBlock(pucDst, 4, static_cast<uint8_t>((SumLeft(pucDst, 0, 4) + 2) >> 2));
}
void PredI4x4DCTop(uint8_t *pucDst) {
  FillBlock(pucDst, 4, static_cast<uint8_t>((SumTop(pucDst, 0, 4) + 2) >> 2));
}
void PredI4x4DC128(uint8_t *pucDst) {
  FillBlock(pucDst, 4, 128);
}

// ---- chroma 8x8 ----------------------------------------------------------------------------

// Fills the four 4x4 quadrants (TL, TR, BL, BR) with their own values. Each row is one 8-byte
// store: the comparison that reads the block next loads its rows 8 bytes at a time, and a load
// that spans two smaller stores cannot take its data from them while they are pending.
void FillQuadrants(uint8_t *pucDst, const uint8_t aucDc[4]) {
  for (int32_t iHalf = 0; iHalf < 2; ++iHalf) {
    // The left quadrant's value in the first four bytes in memory, the right one's after them.
    const uint64_t ullLeft = aucDc[2 * iHalf] * 0x01010101ull;
    const uint64_t ullRight = aucDc[2 * iHalf + 1] * 0x01010101ull;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint64_t ullRow = (ullLeft << 32) | ullRight;
#else
    const uint64_t ullRow = ullLeft | (ullRight << 32);
#endif
    for (int32_t y = 4 * iHalf; y < 4 * iHalf + 4; ++y)
      memcpy(pucDst + y * kStride, &ullRow, sizeof(ullRow));
  }
}

void PredChromaP(uint8_t *pucDst) {
  PredictPlane<4, 34>(pucDst);
}
void PredChromaDCLeft(uint8_t *pucDst) {
  const uint8_t ucTop = static_cast<uint8_t>((SumLeft(pucDst, 0, 4) + 2) >> 2);
  const uint8_t ucBottom = static_cast<uint8_t>((SumLeft(pucDst, 4, 4) + 2) >> 2);
  const uint8_t aucDc[4] = {ucTop, ucTop, ucBottom, ucBottom};
  FillQuadrants(pucDst, aucDc);
}
void PredChromaDCTop(uint8_t *pucDst) {
  const uint8_t ucLeft = static_cast<uint8_t>((SumTop(pucDst, 0, 4) + 2) >> 2);
  const uint8_t ucRight = static_cast<uint8_t>((SumTop(pucDst, 4, 4) + 2) >> 2);
  const uint8_t aucDc[4] = {ucLeft, ucRight, ucLeft, ucRight};
  FillQuadrants(pucDst, aucDc);
}
void PredChromaDC128(uint8_t *pucDst) {
  FillBlock(pucDst, 8, 128);
}

// ---- 8x8 luma from the edge array ----------------------------------------------------------

void QV264E_predict_8x8_ddl_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  PredictDdl<8>(pucDst, EdgeNeighbours{pucEdge});
}
void QV264E_predict_8x8_ddr_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  PredictDdr<8>(pucDst, EdgeNeighbours{pucEdge});
}
void QV264E_predict_8x8_vr_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  PredictVr<8>(pucDst, EdgeNeighbours{pucEdge});
}
void QV264E_predict_8x8_hd_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  PredictHd<8>(pucDst, EdgeNeighbours{pucEdge});
}
void QV264E_predict_8x8_vl_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  PredictVl<8>(pucDst, EdgeNeighbours{pucEdge});
}
void QV264E_predict_8x8_hu_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  PredictHu<8>(pucDst, EdgeNeighbours{pucEdge});
}

int32_t SumEdge(const uint8_t *pucEdge, int32_t iFirst) {
  int32_t iSum = 0;
  for (int32_t i = iFirst; i < iFirst + 8; ++i)
    iSum += pucEdge[i];
  return iSum;
}

void QV264E_predict_8x8_dc_left_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  FillBlock(pucDst, 8, static_cast<uint8_t>((SumEdge(pucEdge, 7) + 4) >> 3));
}
void QV264E_predict_8x8_dc_top_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  FillBlock(pucDst, 8, static_cast<uint8_t>((SumEdge(pucEdge, 16) + 4) >> 3));
}
void QV264E_predict_8x8_dc_128_c(uint8_t *pucDst, const uint8_t * /*pucEdge*/) {
  FillBlock(pucDst, 8, 128);
}

void QV264E_predict_8x8_filter_c(const uint8_t *pucSrc, uint8_t *pucEdge, int32_t iNeighbour,
                                 int32_t iRequest) {
  const BufferNeighbours nb{pucSrc};
  const bool bTopLeft = (iNeighbour & QV264E_NEIGHBOUR_TOPLEFT) != 0;
  const bool bTopRight = (iNeighbour & QV264E_NEIGHBOUR_TOPRIGHT) != 0;
  const int32_t iCorner = nb.Top(-1);
  if (iRequest & QV264E_EDGE_LEFT) {
    pucEdge[15] = Avg3(nb.Top(0), iCorner, nb.Left(0));
    pucEdge[14] = Avg3(bTopLeft ? iCorner : nb.Left(0), nb.Left(0), nb.Left(1));
    for (int32_t i = 1; i <= 6; ++i)
      pucEdge[14 - i] = Avg3(nb.Left(i - 1), nb.Left(i), nb.Left(i + 1));
    pucEdge[7] = Avg3(nb.Left(6), nb.Left(7), nb.Left(7));
  }
  if (iRequest & QV264E_EDGE_TOP) {
    pucEdge[16] = Avg3(bTopLeft ? iCorner : nb.Top(0), nb.Top(0), nb.Top(1));
    for (int32_t i = 1; i <= 6; ++i)
      pucEdge[16 + i] = Avg3(nb.Top(i - 1), nb.Top(i), nb.Top(i + 1));
    pucEdge[23] = Avg3(nb.Top(6), nb.Top(7), bTopRight ? nb.Top(8) : nb.Top(7));
    if (iRequest & QV264E_EDGE_TOPRIGHT) {
      if (bTopRight) {
        for (int32_t i = 0; i <= 6; ++i) {
          pucEdge[24 + i] = Avg3(nb.Top(7 + i), nb.Top(8 + i), nb.Top(9 + i));
        }
        pucEdge[31] = Avg3(nb.Top(14), nb.Top(15), nb.Top(15));
        pucEdge[32] = pucEdge[31];
      } else {
        memset(pucEdge + 24, nb.Top(7), 9);
      }
    }
  }
}

}  // namespace

// ---- members other kernels call ------------------------------------------------------------

void PredI16x16V(uint8_t *pucDst) {
  PredictV(pucDst, 16);
}
void PredI16x16H(uint8_t *pucDst) {
  PredictH(pucDst, 16);
}
void PredI16x16DC(uint8_t *pucDst) {
  const int32_t iSum = SumTop(pucDst, 0, 16) + SumLeft(pucDst, 0, 16);
  FillBlock(pucDst, 16, static_cast<uint8_t>((iSum + 16) >> 5));
}
void PredI4x4V(uint8_t *pucDst) {
  PredictV(pucDst, 4);
}
void PredI4x4H(uint8_t *pucDst) {
  PredictH(pucDst, 4);
}
void PredI4x4DC(uint8_t *pucDst) {
  const int32_t iSum = SumTop(pucDst, 0, 4) + SumLeft(pucDst, 0, 4);
  FillBlock(pucDst, 4, static_cast<uint8_t>((iSum + 4) >> 3));
}
void PredChromaDC(uint8_t *pucDst) {
  const int32_t iTop0 = SumTop(pucDst, 0, 4);
  const int32_t iTop1 = SumTop(pucDst, 4, 4);
  const int32_t iLeft0 = SumLeft(pucDst, 0, 4);
  const int32_t iLeft1 = SumLeft(pucDst, 4, 4);
  const uint8_t aucDc[4] = {
      static_cast<uint8_t>((iTop0 + iLeft0 + 4) >> 3), static_cast<uint8_t>((iTop1 + 2) >> 2),
      static_cast<uint8_t>((iLeft1 + 2) >> 2), static_cast<uint8_t>((iTop1 + iLeft1 + 4) >> 3)};
  FillQuadrants(pucDst, aucDc);
}
void PredChromaH(uint8_t *pucDst) {
  PredictH(pucDst, 8);
}
void PredChromaV(uint8_t *pucDst) {
  PredictV(pucDst, 8);
}

void QV264E_predict_8x8_v_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  for (int32_t y = 0; y < 8; ++y)
    memcpy(pucDst + y * kStride, pucEdge + 16, 8);
}
void QV264E_predict_8x8_h_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  for (int32_t y = 0; y < 8; ++y)
    memset(pucDst + y * kStride, pucEdge[14 - y], 8);
}
void QV264E_predict_8x8_dc_c(uint8_t *pucDst, const uint8_t *pucEdge) {
  const int32_t iSum = SumEdge(pucEdge, 7) + SumEdge(pucEdge, 16);
  FillBlock(pucDst, 8, static_cast<uint8_t>((iSum + 8) >> 4));
}

const uint8_t QV264E_PredI8x8Neighbors[QV264E_I4_PRED_MODES] = {2,  1, 3, 6, 11, 11,
                                                                11, 6, 1, 1, 2,  0};

void InitPredictFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  QV264E_PredictFxn *p16 = pTable->predict_16x16;
  p16[QV264E_I16_PRED_V] = PredI16x16V;
  p16[QV264E_I16_PRED_H] = PredI16x16H;
  p16[QV264E_I16_PRED_DC] = PredI16x16DC;
  p16[QV264E_I16_PRED_P] = PredI16x16P;
  p16[QV264E_I16_PRED_DC_LEFT] = PredI16x16DCLeft;
  p16[QV264E_I16_PRED_DC_TOP] = PredI16x16DCTop;
  p16[QV264E_I16_PRED_DC_128] = PredI16x16DC128;

  QV264E_PredictFxn *p4 = pTable->predict_4x4;
  p4[QV264E_I4_PRED_V] = PredI4x4V;
  p4[QV264E_I4_PRED_H] = PredI4x4H;
  p4[QV264E_I4_PRED_DC] = PredI4x4DC;
  p4[QV264E_I4_PRED_DDL] = PredI4x4DDL;
  p4[QV264E_I4_PRED_DDR] = PredI4x4DDR;
  p4[QV264E_I4_PRED_VR] = PredI4x4VR;
  p4[QV264E_I4_PRED_HD] = PredI4x4HD;
  p4[QV264E_I4_PRED_VL] = PredI4x4VL;
  p4[QV264E_I4_PRED_HU] = PredI4x4HU;
  p4[QV264E_I4_PRED_DC_LEFT] = PredI4x4DCLeft;
  p4[QV264E_I4_PRED_DC_TOP] = PredI4x4DCTop;
  p4[QV264E_I4_PRED_DC_128] = PredI4x4DC128;

  QV264E_PredictFxn *pc = pTable->predict_8x8c;
  pc[QV264E_CHROMA_PRED_DC] = PredChromaDC;
  pc[QV264E_CHROMA_PRED_H] = PredChromaH;
  pc[QV264E_CHROMA_PRED_V] = PredChromaV;
  pc[QV264E_CHROMA_PRED_P] = PredChromaP;
  pc[QV264E_CHROMA_PRED_DC_LEFT] = PredChromaDCLeft;
  pc[QV264E_CHROMA_PRED_DC_TOP] = PredChromaDCTop;
  pc[QV264E_CHROMA_PRED_DC_128] = PredChromaDC128;

  QV264E_Predict8x8Fxn *p8 = pTable->predict_8x8;
  p8[QV264E_I4_PRED_V] = QV264E_predict_8x8_v_c;
  p8[QV264E_I4_PRED_H] = QV264E_predict_8x8_h_c;
  p8[QV264E_I4_PRED_DC] = QV264E_predict_8x8_dc_c;
  p8[QV264E_I4_PRED_DDL] = QV264E_predict_8x8_ddl_c;
  p8[QV264E_I4_PRED_DDR] = QV264E_predict_8x8_ddr_c;
  p8[QV264E_I4_PRED_VR] = QV264E_predict_8x8_vr_c;
  p8[QV264E_I4_PRED_HD] = QV264E_predict_8x8_hd_c;
  p8[QV264E_I4_PRED_VL] = QV264E_predict_8x8_vl_c;
  p8[QV264E_I4_PRED_HU] = QV264E_predict_8x8_hu_c;
  p8[QV264E_I4_PRED_DC_LEFT] = QV264E_predict_8x8_dc_left_c;
  p8[QV264E_I4_PRED_DC_TOP] = QV264E_predict_8x8_dc_top_c;
  p8[QV264E_I4_PRED_DC_128] = QV264E_predict_8x8_dc_128_c;
  pTable->predict_8x8_filter = QV264E_predict_8x8_filter_c;
}
