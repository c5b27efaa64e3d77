// Portable in-loop deblocking kernels: the normal (strength 1 to 3) and strong (strength 4)
// filters of one luma edge of 16 lines or one interleaved chroma edge of 8 Cb/Cr positions.
// "h" kernels filter across a vertical edge (samples along a row), "v" kernels across a
// horizontal edge (samples down a column).
#include <stddef.h>
#include <algorithm>
#include <stdlib.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

inline int32_t Clip3(int32_t iLo, int32_t iHi, int32_t iValue) {
  return iValue < iLo ? iLo : (iValue > iHi ? iHi : iValue);
}

inline void LumaStrongLine(uint8_t *p, ptrdiff_t iStep, int32_t iAlpha, int32_t iBeta) {
  const int32_t p0 = p[-iStep], p1 = p[-2 * iStep], p2 = p[-3 * iStep], p3 = p[-4 * iStep];
  const int32_t q0 = p[0], q1 = p[iStep], q2 = p[2 * iStep], q3 = p[3 * iStep];
  if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) return;
  const bool bSmallStep = abs(p0 - q0) < ((iAlpha >> 2) + 2);
  if (bSmallStep && abs(p2 - p0) < iBeta) {
    p[-iStep] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    p[-2 * iStep] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    p[-3 * iStep] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    p[-iStep] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (bSmallStep && abs(q2 - q0) < iBeta) {
    p[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    p[iStep] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    p[2 * iStep] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// One chroma sample line: the samples across the edge lie iStep apart.
inline void ChromaNormalLine(uint8_t *p, ptrdiff_t iStep, int32_t iAlpha, int32_t iBeta,
                             int32_t iTc) {
  const int32_t p0 = p[-iStep], p1 = p[-2 * iStep];
  const int32_t q0 = p[0], q1 = p[iStep];
  if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) return;
  const int32_t iDelta = Clip3(-iTc, iTc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
  p[-iStep] = Qv264eClipPixel(p0 + iDelta);
  p[0] = Qv264eClipPixel(q0 - iDelta);
}

inline void ChromaStrongLine(uint8_t *p, ptrdiff_t iStep, int32_t iAlpha, int32_t iBeta) {
  const int32_t p0 = p[-iStep], p1 = p[-2 * iStep];
  const int32_t q0 = p[0], q1 = p[iStep];
  if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) return;
  p[-iStep] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
  p[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
}

// Luma: 16 lines. iAcross is the step across the edge, iAlong along it.
void LumaStrong(uint8_t *pucPix, ptrdiff_t iAcross, ptrdiff_t iAlong, int32_t iAlpha,
                int32_t iBeta) {
  for (int32_t i = 0; i < 16; ++i)
    LumaStrongLine(pucPix + i * iAlong, iAcross, iAlpha, iBeta);
}

// Chroma: 8 Cb/Cr positions, tc0 per 2 positions. A position is two bytes along a row and one
// row down a column.
void ChromaNormal(uint8_t *pucPix, ptrdiff_t iAcross, ptrdiff_t iAlong, int32_t iAlpha,
                  int32_t iBeta, const int8_t *pcTc0) {
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t iTc0 = pcTc0[i >> 1];
    if (iTc0 < 0) continue;
    uint8_t *p = pucPix + i * iAlong;
    ChromaNormalLine(p, iAcross, iAlpha, iBeta, iTc0 + 1);
    ChromaNormalLine(p + 1, iAcross, iAlpha, iBeta, iTc0 + 1);
  }
}

void ChromaStrong(uint8_t *pucPix, ptrdiff_t iAcross, ptrdiff_t iAlong, int32_t iAlpha,
                  int32_t iBeta) {
  for (int32_t i = 0; i < 8; ++i) {
    uint8_t *p = pucPix + i * iAlong;
    ChromaStrongLine(p, iAcross, iAlpha, iBeta);
    ChromaStrongLine(p + 1, iAcross, iAlpha, iBeta);
  }
}

// Across a horizontal edge the 16 lines are 16 neighbouring columns: the filter runs on all of
// them at once, each decision a lane-wise select, in 16-bit lanes (the same values as the line
// filter above).
void LumaNormalLanes(uint8_t *__restrict pucP1, uint8_t *__restrict pucP0,
                     uint8_t *__restrict pucQ0, uint8_t *__restrict pucQ1,
                     const uint8_t *__restrict pucP2, const uint8_t *__restrict pucQ2,
                     const int16_t *__restrict asTc0, int16_t sAlpha, int16_t sBeta) {
  for (int32_t i = 0; i < 16; ++i) {
    const int16_t p2 = pucP2[i], p1 = pucP1[i], p0 = pucP0[i];
    const int16_t q0 = pucQ0[i], q1 = pucQ1[i], q2 = pucQ2[i];
    const int16_t tc0 = asTc0[i];
    const int16_t dpq = static_cast<int16_t>(std::max(p0, q0) - std::min(p0, q0));
    const int16_t dp = static_cast<int16_t>(std::max(p1, p0) - std::min(p1, p0));
    const int16_t dq = static_cast<int16_t>(std::max(q1, q0) - std::min(q1, q0));
    const int16_t dp2 = static_cast<int16_t>(std::max(p2, p0) - std::min(p2, p0));
    const int16_t dq2 = static_cast<int16_t>(std::max(q2, q0) - std::min(q2, q0));
    // All-ones masks of the decisions.
    const int16_t mOn =
        static_cast<int16_t>(-((tc0 >= 0) & (dpq < sAlpha) & (dp < sBeta) & (dq < sBeta)));
    const int16_t mP = static_cast<int16_t>(-(dp2 < sBeta));
    const int16_t mQ = static_cast<int16_t>(-(dq2 < sBeta));
    const int16_t tc = static_cast<int16_t>(tc0 - mP - mQ);
    const int16_t ntc0 = static_cast<int16_t>(-tc0);
    const int16_t avg = static_cast<int16_t>((p0 + q0 + 1) >> 1);
    const int16_t dp1 = std::min(std::max(static_cast<int16_t>(((p2 + avg) >> 1) - p1), ntc0), tc0);
    const int16_t dq1 = std::min(std::max(static_cast<int16_t>(((q2 + avg) >> 1) - q1), ntc0), tc0);
    const int16_t d =
        std::min(std::max(static_cast<int16_t>((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3),
                          static_cast<int16_t>(-tc)),
                 tc);
    const int16_t np0 = std::min(std::max(static_cast<int16_t>(p0 + d), int16_t{0}), int16_t{255});
    const int16_t nq0 = std::min(std::max(static_cast<int16_t>(q0 - d), int16_t{0}), int16_t{255});
    pucP1[i] = static_cast<uint8_t>(p1 + (dp1 & mOn & mP));
    pucQ1[i] = static_cast<uint8_t>(q1 + (dq1 & mOn & mQ));
    pucP0[i] = static_cast<uint8_t>(p0 + ((np0 - p0) & mOn));
    pucQ0[i] = static_cast<uint8_t>(q0 + ((nq0 - q0) & mOn));
  }
}

void FilterNormalLumaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                       const int8_t *pcTc0) {
  int16_t asTc0[16];
  for (int32_t i = 0; i < 16; ++i)
    asTc0[i] = pcTc0[i >> 2];
  LumaNormalLanes(pucPix - 2 * iStride, pucPix - iStride, pucPix, pucPix + iStride,
                  pucPix - 3 * iStride, pucPix + 2 * iStride, asTc0, static_cast<int16_t>(iAlpha),
                  static_cast<int16_t>(iBeta));
}
// Across a vertical edge the six samples of each of the 16 rows are gathered into six lanes of
// 16, filtered as the columns of a horizontal edge are, and the four that may change are put
// back. A block whose lines are all off (tc0 below 0) is left alone.
void FilterNormalLumaH(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                       const int8_t *pcTc0) {
  if ((pcTc0[0] & pcTc0[1] & pcTc0[2] & pcTc0[3]) < 0) return;
  int16_t asTc0[16];
  for (int32_t i = 0; i < 16; ++i)
    asTc0[i] = pcTc0[i >> 2];
  uint8_t aaucLane[6][16];  // p2, p1, p0, q0, q1, q2
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t *p = pucPix + static_cast<ptrdiff_t>(i) * iStride - 3;
    for (int32_t k = 0; k < 6; ++k)
      aaucLane[k][i] = p[k];
  }
  LumaNormalLanes(aaucLane[1], aaucLane[2], aaucLane[3], aaucLane[4], aaucLane[0], aaucLane[5],
                  asTc0, static_cast<int16_t>(iAlpha), static_cast<int16_t>(iBeta));
  for (int32_t i = 0; i < 16; ++i) {
    uint8_t *p = pucPix + static_cast<ptrdiff_t>(i) * iStride - 2;
    for (int32_t k = 0; k < 4; ++k)
      p[k] = aaucLane[k + 1][i];
  }
}
void FilterNormalChromaH(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t *pcTc0) {
  ChromaNormal(pucPix, 2, iStride, iAlpha, iBeta, pcTc0);
}
void FilterNormalChromaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t *pcTc0) {
  ChromaNormal(pucPix, iStride, 2, iAlpha, iBeta, pcTc0);
}
void FilterStrongLumaH(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaStrong(pucPix, 1, iStride, iAlpha, iBeta);
}
void FilterStrongLumaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaStrong(pucPix, iStride, 1, iAlpha, iBeta);
}
void FilterStrongChromaH(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaStrong(pucPix, 2, iStride, iAlpha, iBeta);
}
void FilterStrongChromaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaStrong(pucPix, iStride, 2, iAlpha, iBeta);
}

}  // namespace

void InitDeblockFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->deblock_h_luma = FilterNormalLumaH;
  pTable->deblock_v_luma = FilterNormalLumaV;
  pTable->deblock_h_chroma = FilterNormalChromaH;
  pTable->deblock_v_chroma = FilterNormalChromaV;
  pTable->deblock_h_luma_intra = FilterStrongLumaH;
  pTable->deblock_v_luma_intra = FilterStrongLumaV;
  pTable->deblock_h_chroma_intra = FilterStrongChromaH;
  pTable->deblock_v_chroma_intra = FilterStrongChromaV;
}
