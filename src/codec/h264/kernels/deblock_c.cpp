// Portable in-loop deblocking kernels: the normal (strength 1 to 3) and strong (strength 4)
// filters of one luma edge of 16 lines or one interleaved chroma edge of 8 Cb/Cr positions.
// "h" kernels filter across a vertical edge (samples along a row), "v" kernels across a
// horizontal edge (samples down a column).
#include <stddef.h>
#include <algorithm>
#include <stdlib.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

// The strong filters across a vertical edge run line by line: gathering the rows into lanes
// costs more than the lanes save.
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

// Chroma: 8 Cb/Cr positions, a position being two bytes along a row.
void ChromaStrong(uint8_t *pucPix, ptrdiff_t iAcross, ptrdiff_t iAlong, int32_t iAlpha,
                  int32_t iBeta) {
  for (int32_t i = 0; i < 8; ++i) {
    uint8_t *p = pucPix + i * iAlong;
    ChromaStrongLine(p, iAcross, iAlpha, iBeta);
    ChromaStrongLine(p + 1, iAcross, iAlpha, iBeta);
  }
}

inline int16_t AbsDiff(int16_t a, int16_t b) {
  return static_cast<int16_t>(std::max(a, b) - std::min(a, b));
}

inline int16_t Clamp16(int16_t sValue, int16_t sLo, int16_t sHi) {
  return std::min(std::max(sValue, sLo), sHi);
}

inline int16_t Select(int16_t sMask, int16_t sOn, int16_t sOff) {
  return static_cast<int16_t>((sOn & sMask) | (sOff & ~sMask));
}

// The strong luma filter on 16 lanes, one line across the edge each, in 16-bit lanes: where
// the step is small and the side is smooth, p0..p2 (q0..q2) become the 5-, 4- and 5-tap
// averages, else p0 (q0) the 3-tap one.
void LumaStrongLanes(uint8_t *__restrict pucP2, uint8_t *__restrict pucP1,
                     uint8_t *__restrict pucP0, uint8_t *__restrict pucQ0,
                     uint8_t *__restrict pucQ1, uint8_t *__restrict pucQ2,
                     const uint8_t *__restrict pucP3, const uint8_t *__restrict pucQ3,
                     int16_t sAlpha, int16_t sBeta) {
  const int16_t sSmall = static_cast<int16_t>((sAlpha >> 2) + 2);
  for (int32_t i = 0; i < 16; ++i) {
    const int16_t p3 = pucP3[i], p2 = pucP2[i], p1 = pucP1[i], p0 = pucP0[i];
    const int16_t q0 = pucQ0[i], q1 = pucQ1[i], q2 = pucQ2[i], q3 = pucQ3[i];
    const int16_t dpq = AbsDiff(p0, q0);
    const int16_t mOn =
        static_cast<int16_t>(-(static_cast<int32_t>(dpq < sAlpha) & (AbsDiff(p1, p0) < sBeta) &
                               (AbsDiff(q1, q0) < sBeta)));
    const int16_t mSmall = static_cast<int16_t>(-(dpq < sSmall));
    const int16_t mP = static_cast<int16_t>(mOn & mSmall & -(AbsDiff(p2, p0) < sBeta));
    const int16_t mQ = static_cast<int16_t>(mOn & mSmall & -(AbsDiff(q2, q0) < sBeta));
    const int16_t mP0 = static_cast<int16_t>(mOn & ~mP);  // only p0, by the 3-tap average
    const int16_t mQ0 = static_cast<int16_t>(mOn & ~mQ);
    const int16_t sP0 = static_cast<int16_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    const int16_t sP1 = static_cast<int16_t>((p2 + p1 + p0 + q0 + 2) >> 2);
    const int16_t sP2 = static_cast<int16_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    const int16_t sP0Weak = static_cast<int16_t>((2 * p1 + p0 + q1 + 2) >> 2);
    const int16_t sQ0 = static_cast<int16_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    const int16_t sQ1 = static_cast<int16_t>((p0 + q0 + q1 + q2 + 2) >> 2);
    const int16_t sQ2 = static_cast<int16_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    const int16_t sQ0Weak = static_cast<int16_t>((2 * q1 + q0 + p1 + 2) >> 2);
    pucP0[i] = static_cast<uint8_t>(Select(mP, sP0, Select(mP0, sP0Weak, p0)));
    pucP1[i] = static_cast<uint8_t>(Select(mP, sP1, p1));
    pucP2[i] = static_cast<uint8_t>(Select(mP, sP2, p2));
    pucQ0[i] = static_cast<uint8_t>(Select(mQ, sQ0, Select(mQ0, sQ0Weak, q0)));
    pucQ1[i] = static_cast<uint8_t>(Select(mQ, sQ1, q1));
    pucQ2[i] = static_cast<uint8_t>(Select(mQ, sQ2, q2));
  }
}

// The chroma filters on 16 lanes, one sample line across the edge each (8 Cb/Cr positions of
// an edge, Cb and Cr alternating), in 16-bit lanes. Normal: p0 and q0 move by the delta
// clipped to tc0 + 1; a lane whose tc0 is below 0 is left alone. Strong: p0 and q0 become the
// 3-tap averages.
void ChromaNormalLanes(uint8_t *__restrict pucP0, uint8_t *__restrict pucQ0,
                       const uint8_t *__restrict pucP1, const uint8_t *__restrict pucQ1,
                       const int16_t *__restrict asTc0, int16_t sAlpha, int16_t sBeta) {
  for (int32_t i = 0; i < 16; ++i) {
    const int16_t p1 = pucP1[i], p0 = pucP0[i], q0 = pucQ0[i], q1 = pucQ1[i];
    const int16_t tc0 = asTc0[i];
    const int16_t mOn =
        static_cast<int16_t>(-(static_cast<int32_t>(tc0 >= 0) & (AbsDiff(p0, q0) < sAlpha) &
                               (AbsDiff(p1, p0) < sBeta) & (AbsDiff(q1, q0) < sBeta)));
    const int16_t tc = static_cast<int16_t>(tc0 + 1);
    const int16_t d = Clamp16(static_cast<int16_t>((((q0 - p0) * 4) + (p1 - q1) + 4) >> 3),
                              static_cast<int16_t>(-tc), tc);
    const int16_t np0 = Clamp16(static_cast<int16_t>(p0 + d), int16_t{0}, int16_t{255});
    const int16_t nq0 = Clamp16(static_cast<int16_t>(q0 - d), int16_t{0}, int16_t{255});
    pucP0[i] = static_cast<uint8_t>(p0 + ((np0 - p0) & mOn));
    pucQ0[i] = static_cast<uint8_t>(q0 + ((nq0 - q0) & mOn));
  }
}

void ChromaStrongLanes(uint8_t *__restrict pucP0, uint8_t *__restrict pucQ0,
                       const uint8_t *__restrict pucP1, const uint8_t *__restrict pucQ1,
                       int16_t sAlpha, int16_t sBeta) {
  for (int32_t i = 0; i < 16; ++i) {
    const int16_t p1 = pucP1[i], p0 = pucP0[i], q0 = pucQ0[i], q1 = pucQ1[i];
    const int16_t mOn =
        static_cast<int16_t>(-(static_cast<int32_t>(AbsDiff(p0, q0) < sAlpha) &
                               (AbsDiff(p1, p0) < sBeta) & (AbsDiff(q1, q0) < sBeta)));
    const int16_t np0 = static_cast<int16_t>((2 * p1 + p0 + q1 + 2) >> 2);
    const int16_t nq0 = static_cast<int16_t>((2 * q1 + q0 + p1 + 2) >> 2);
    pucP0[i] = static_cast<uint8_t>(p0 + ((np0 - p0) & mOn));
    pucQ0[i] = static_cast<uint8_t>(q0 + ((nq0 - q0) & mOn));
  }
}

// tc0 of each of the 16 chroma lanes: one per 2 positions, a position being 2 lanes.
void ChromaLaneTc0(int16_t asTc0[16], const int8_t *pcTc0) {
  for (int32_t i = 0; i < 16; ++i)
    asTc0[i] = pcTc0[i >> 2];
}

// Across a vertical edge the 8 rows' p1, p0, q0 and q1 pairs are gathered into lanes (lane
// 2 x row + component) and the two that may change are put back.
struct ChromaRowLanes {
  uint8_t aaucLane[4][16];  // p1, p0, q0, q1
  void Gather(const uint8_t *pucPix, int32_t iStride) {
    for (int32_t r = 0; r < 8; ++r) {
      const uint8_t *p = pucPix + static_cast<ptrdiff_t>(r) * iStride - 4;
      for (int32_t k = 0; k < 4; ++k) {
        aaucLane[k][2 * r] = p[2 * k];
        aaucLane[k][2 * r + 1] = p[2 * k + 1];
      }
    }
  }
  void Scatter(uint8_t *pucPix, int32_t iStride) const {
    for (int32_t r = 0; r < 8; ++r) {
      uint8_t *p = pucPix + static_cast<ptrdiff_t>(r) * iStride - 2;
      p[0] = aaucLane[1][2 * r];
      p[1] = aaucLane[1][2 * r + 1];
      p[2] = aaucLane[2][2 * r];
      p[3] = aaucLane[2][2 * r + 1];
    }
  }
};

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
  if ((pcTc0[0] & pcTc0[1] & pcTc0[2] & pcTc0[3]) < 0) return;
  int16_t asTc0[16];
  ChromaLaneTc0(asTc0, pcTc0);
  ChromaRowLanes l;
  l.Gather(pucPix, iStride);
  ChromaNormalLanes(l.aaucLane[1], l.aaucLane[2], l.aaucLane[0], l.aaucLane[3], asTc0,
                    static_cast<int16_t>(iAlpha), static_cast<int16_t>(iBeta));
  l.Scatter(pucPix, iStride);
}
void FilterNormalChromaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t *pcTc0) {
  int16_t asTc0[16];
  ChromaLaneTc0(asTc0, pcTc0);
  ChromaNormalLanes(pucPix - iStride, pucPix, pucPix - 2 * iStride, pucPix + iStride, asTc0,
                    static_cast<int16_t>(iAlpha), static_cast<int16_t>(iBeta));
}
void FilterStrongLumaH(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaStrong(pucPix, 1, iStride, iAlpha, iBeta);
}
void FilterStrongLumaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaStrongLanes(pucPix - 3 * iStride, pucPix - 2 * iStride, pucPix - iStride, pucPix,
                  pucPix + iStride, pucPix + 2 * iStride, pucPix - 4 * iStride,
                  pucPix + 3 * iStride, static_cast<int16_t>(iAlpha), static_cast<int16_t>(iBeta));
}
void FilterStrongChromaH(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaStrong(pucPix, 2, iStride, iAlpha, iBeta);
}
void FilterStrongChromaV(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaStrongLanes(pucPix - iStride, pucPix, pucPix - 2 * iStride, pucPix + iStride,
                    static_cast<int16_t>(iAlpha), static_cast<int16_t>(iBeta));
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
