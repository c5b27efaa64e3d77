// arm64 NEON deblocking kernels: the filters of deblock_c.cpp on 16 lanes at once. A horizontal
// edge reads its rows directly; a vertical edge gathers its lines into lanes first and scatters
// them back. Each gives exactly its portable twin's samples, and returns at once when alpha or
// beta is 0 or every tC is negative.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <stddef.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

// Eight lines of 16 lanes: p3 p2 p1 p0 q0 q1 q2 q3.
struct Lines {
  uint8x16_t v[8];
};

// tC0 of each lane: four lanes per value.
inline int8x16_t LaneTc(const int8_t *pcTc0) {
  int8_t ac[16];
  for (int32_t i = 0; i < 16; ++i)
    ac[i] = pcTc0[i >> 2];
  return vld1q_s8(ac);
}

// The lanes where the edge is filtered: |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
inline uint8x16_t FilterMask(const Lines &l, uint8x16_t alpha, uint8x16_t beta) {
  const uint8x16_t m0 = vcltq_u8(vabdq_u8(l.v[3], l.v[4]), alpha);
  const uint8x16_t m1 = vcltq_u8(vabdq_u8(l.v[2], l.v[3]), beta);
  const uint8x16_t m2 = vcltq_u8(vabdq_u8(l.v[5], l.v[4]), beta);
  return vandq_u8(m0, vandq_u8(m1, m2));
}

inline int16x8_t Lo(uint8x16_t v) {
  return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(v)));
}
inline int16x8_t Hi(uint8x16_t v) {
  return vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(v)));
}
inline int16x8_t Lo8(int8x16_t v) {
  return vmovl_s8(vget_low_s8(v));
}
inline int16x8_t Hi8(int8x16_t v) {
  return vmovl_s8(vget_high_s8(v));
}
inline uint8x16_t Narrow(int16x8_t lo, int16x8_t hi) {
  return vcombine_u8(vqmovun_s16(lo), vqmovun_s16(hi));
}
inline int16x8_t Clip3(int16x8_t v, int16x8_t lim) {
  return vmaxq_s16(vminq_s16(v, lim), vnegq_s16(lim));
}

// Delta of p0/q0: clip(+-tc, ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3), per 8 lanes.
inline int16x8_t Delta(int16x8_t p1, int16x8_t p0, int16x8_t q0, int16x8_t q1, int16x8_t tc) {
  const int16x8_t d = vshrq_n_s16(
      vaddq_s16(vaddq_s16(vshlq_n_s16(vsubq_s16(q0, p0), 2), vsubq_s16(p1, q1)), vdupq_n_s16(4)),
      3);
  return Clip3(d, tc);
}

// p1 + clip(+-tc0, ((p2 + ((p0 + q0 + 1) >> 1)) >> 1) - p1), per 8 lanes.
inline int16x8_t Side(int16x8_t p2, int16x8_t p1, int16x8_t p0, int16x8_t q0, int16x8_t tc0) {
  const int16x8_t avg = vrhaddq_s16(p0, q0);
  const int16x8_t t = vshrq_n_s16(vaddq_s16(p2, avg), 1);
  return vaddq_s16(p1, Clip3(vsubq_s16(t, p1), tc0));
}

void LumaNormalLanes(Lines *pL, int32_t iAlpha, int32_t iBeta, const int8_t *pcTc0, bool bChroma) {
  const uint8x16_t alpha = vdupq_n_u8(static_cast<uint8_t>(iAlpha));
  const uint8x16_t beta = vdupq_n_u8(static_cast<uint8_t>(iBeta));
  const int8x16_t tc0 = LaneTc(pcTc0);
  uint8x16_t mask = vandq_u8(FilterMask(*pL, alpha, beta), vcgeq_s8(tc0, vdupq_n_s8(0)));
  const uint8x16_t p2 = pL->v[1], p1 = pL->v[2], p0 = pL->v[3];
  const uint8x16_t q0 = pL->v[4], q1 = pL->v[5], q2 = pL->v[6];
  int8x16_t tc = tc0;
  uint8x16_t ap = vdupq_n_u8(0);
  uint8x16_t aq = vdupq_n_u8(0);
  if (bChroma) {
    tc = vaddq_s8(tc0, vdupq_n_s8(1));
  } else {
    ap = vandq_u8(vcltq_u8(vabdq_u8(p2, p0), beta), mask);
    aq = vandq_u8(vcltq_u8(vabdq_u8(q2, q0), beta), mask);
    tc = vsubq_s8(vsubq_s8(tc0, vreinterpretq_s8_u8(ap)), vreinterpretq_s8_u8(aq));
  }
  const int16x8_t d0 = Delta(Lo(p1), Lo(p0), Lo(q0), Lo(q1), Lo8(tc));
  const int16x8_t d1 = Delta(Hi(p1), Hi(p0), Hi(q0), Hi(q1), Hi8(tc));
  const uint8x16_t np0 = Narrow(vaddq_s16(Lo(p0), d0), vaddq_s16(Hi(p0), d1));
  const uint8x16_t nq0 = Narrow(vsubq_s16(Lo(q0), d0), vsubq_s16(Hi(q0), d1));
  pL->v[3] = vbslq_u8(mask, np0, p0);
  pL->v[4] = vbslq_u8(mask, nq0, q0);
  if (bChroma) return;
  const uint8x16_t np1 = Narrow(Side(Lo(p2), Lo(p1), Lo(p0), Lo(q0), Lo8(tc0)),
                                Side(Hi(p2), Hi(p1), Hi(p0), Hi(q0), Hi8(tc0)));
  const uint8x16_t nq1 = Narrow(Side(Lo(q2), Lo(q1), Lo(p0), Lo(q0), Lo8(tc0)),
                                Side(Hi(q2), Hi(q1), Hi(p0), Hi(q0), Hi8(tc0)));
  pL->v[2] = vbslq_u8(ap, np1, p1);
  pL->v[5] = vbslq_u8(aq, nq1, q1);
}

// (a + b + ... + rounding) >> shift on widened lanes.
inline uint8x16_t Sum3(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t e, int32_t iWa,
                       int32_t iWb, int32_t iWc, int32_t iWe, int32_t iRound, int32_t iShift,
                       uint8x16_t f = vdupq_n_u8(0), int32_t iWf = 0) {
  auto Half = [&](int16x8_t (*Get)(uint8x16_t)) {
    int16x8_t s = vmulq_n_s16(Get(a), static_cast<int16_t>(iWa));
    s = vmlaq_n_s16(s, Get(b), static_cast<int16_t>(iWb));
    s = vmlaq_n_s16(s, Get(c), static_cast<int16_t>(iWc));
    s = vmlaq_n_s16(s, Get(e), static_cast<int16_t>(iWe));
    s = vmlaq_n_s16(s, Get(f), static_cast<int16_t>(iWf));
    s = vaddq_s16(s, vdupq_n_s16(static_cast<int16_t>(iRound)));
    return vshlq_s16(s, vdupq_n_s16(static_cast<int16_t>(-iShift)));
  };
  return Narrow(Half(Lo), Half(Hi));
}

void LumaStrongLanes(Lines *pL, int32_t iAlpha, int32_t iBeta, bool bChroma) {
  const uint8x16_t alpha = vdupq_n_u8(static_cast<uint8_t>(iAlpha));
  const uint8x16_t beta = vdupq_n_u8(static_cast<uint8_t>(iBeta));
  const uint8x16_t mask = FilterMask(*pL, alpha, beta);
  const uint8x16_t p3 = pL->v[0], p2 = pL->v[1], p1 = pL->v[2], p0 = pL->v[3];
  const uint8x16_t q0 = pL->v[4], q1 = pL->v[5], q2 = pL->v[6], q3 = pL->v[7];
  // Weak form: p0 = (2p1 + p0 + q1 + 2) >> 2, q0 mirrored.
  const uint8x16_t wp0 = Sum3(p1, p0, q1, q1, 2, 1, 1, 0, 2, 2);
  const uint8x16_t wq0 = Sum3(q1, q0, p1, p1, 2, 1, 1, 0, 2, 2);
  if (bChroma) {
    pL->v[3] = vbslq_u8(mask, wp0, p0);
    pL->v[4] = vbslq_u8(mask, wq0, q0);
    return;
  }
  const uint8x16_t small =
      vcltq_u8(vabdq_u8(p0, q0), vdupq_n_u8(static_cast<uint8_t>((iAlpha >> 2) + 2)));
  const uint8x16_t sp = vandq_u8(mask, vandq_u8(small, vcltq_u8(vabdq_u8(p2, p0), beta)));
  const uint8x16_t sq = vandq_u8(mask, vandq_u8(small, vcltq_u8(vabdq_u8(q2, q0), beta)));
  const uint8x16_t sp0 = Sum3(p2, p1, p0, q0, 1, 2, 2, 2, 4, 3, q1, 1);
  const uint8x16_t sp1 = Sum3(p2, p1, p0, q0, 1, 1, 1, 1, 2, 2);
  const uint8x16_t sp2 = Sum3(p3, p2, p1, p0, 2, 3, 1, 1, 4, 3, q0, 1);
  const uint8x16_t sq0 = Sum3(p1, p0, q0, q1, 1, 2, 2, 2, 4, 3, q2, 1);
  const uint8x16_t sq1 = Sum3(p0, q0, q1, q2, 1, 1, 1, 1, 2, 2);
  const uint8x16_t sq2 = Sum3(q3, q2, q1, q0, 2, 3, 1, 1, 4, 3, p0, 1);
  pL->v[3] = vbslq_u8(sp, sp0, vbslq_u8(mask, wp0, p0));
  pL->v[2] = vbslq_u8(sp, sp1, p1);
  pL->v[1] = vbslq_u8(sp, sp2, p2);
  pL->v[4] = vbslq_u8(sq, sq0, vbslq_u8(mask, wq0, q0));
  pL->v[5] = vbslq_u8(sq, sq1, q1);
  pL->v[6] = vbslq_u8(sq, sq2, q2);
}

bool Skip(int32_t iAlpha, int32_t iBeta, const int8_t *pcTc0) {
  if (iAlpha == 0 || iBeta == 0) return true;
  return pcTc0 != nullptr && pcTc0[0] < 0 && pcTc0[1] < 0 && pcTc0[2] < 0 && pcTc0[3] < 0;
}

// A horizontal edge: line k is row k - 4 (p3 .. q3), 16 bytes each.
void LoadRows(Lines *pL, const uint8_t *pucPix, int32_t iStride, int32_t iCount) {
  for (int32_t k = 4 - iCount; k < 4 + iCount; ++k)
    pL->v[k] = vld1q_u8(pucPix + (k - 4) * iStride);
}
void StoreRows(const Lines &l, uint8_t *pucPix, int32_t iStride, int32_t iFirst, int32_t iLast) {
  for (int32_t k = iFirst; k <= iLast; ++k)
    vst1q_u8(pucPix + (k - 4) * iStride, l.v[k]);
}

// A vertical edge: lane i is line i (16 luma rows, or Cb and Cr of 8 chroma rows); sample k of a
// line lies (k - 4) * iStep bytes from the edge.
void Gather(Lines *pL, const uint8_t *pucPix, int32_t iStride, bool bChroma) {
  uint8_t aucBuf[8][16];
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t *p = bChroma ? pucPix + (i >> 1) * iStride + (i & 1) : pucPix + i * iStride;
    const int32_t iStep = bChroma ? 2 : 1;
    for (int32_t k = 0; k < 8; ++k) {
      const bool bUsed = !bChroma || (k >= 2 && k < 6);
      aucBuf[k][i] = bUsed ? p[(k - 4) * iStep] : 0;
    }
  }
  for (int32_t k = 0; k < 8; ++k)
    pL->v[k] = vld1q_u8(aucBuf[k]);
}
void Scatter(const Lines &l, uint8_t *pucPix, int32_t iStride, bool bChroma, int32_t iFirst,
             int32_t iLast) {
  uint8_t aucBuf[8][16];
  for (int32_t k = iFirst; k <= iLast; ++k)
    vst1q_u8(aucBuf[k], l.v[k]);
  for (int32_t i = 0; i < 16; ++i) {
    uint8_t *p = bChroma ? pucPix + (i >> 1) * iStride + (i & 1) : pucPix + i * iStride;
    const int32_t iStep = bChroma ? 2 : 1;
    for (int32_t k = iFirst; k <= iLast; ++k)
      p[(k - 4) * iStep] = aucBuf[k][i];
  }
}

void qvenc_deblock_v_luma_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                      int32_t iBeta, const int8_t *pcTc0) {
  if (Skip(iAlpha, iBeta, pcTc0)) return;
  Lines l;
  LoadRows(&l, pucPix, iStride, 3);
  l.v[0] = l.v[7] = vdupq_n_u8(0);
  LumaNormalLanes(&l, iAlpha, iBeta, pcTc0, false);
  StoreRows(l, pucPix, iStride, 2, 5);
}

void qvenc_deblock_h_luma_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                      int32_t iBeta, const int8_t *pcTc0) {
  if (Skip(iAlpha, iBeta, pcTc0)) return;
  Lines l;
  Gather(&l, pucPix, iStride, false);
  LumaNormalLanes(&l, iAlpha, iBeta, pcTc0, false);
  Scatter(l, pucPix, iStride, false, 2, 5);
}

void qvenc_deblock_v_chroma_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                        int32_t iBeta, const int8_t *pcTc0) {
  if (Skip(iAlpha, iBeta, pcTc0)) return;
  Lines l;
  LoadRows(&l, pucPix, iStride, 2);
  l.v[0] = l.v[1] = l.v[6] = l.v[7] = vdupq_n_u8(0);
  LumaNormalLanes(&l, iAlpha, iBeta, pcTc0, true);
  StoreRows(l, pucPix, iStride, 3, 4);
}

void qvenc_deblock_h_chroma_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                        int32_t iBeta, const int8_t *pcTc0) {
  if (Skip(iAlpha, iBeta, pcTc0)) return;
  Lines l;
  Gather(&l, pucPix, iStride, true);
  LumaNormalLanes(&l, iAlpha, iBeta, pcTc0, true);
  Scatter(l, pucPix, iStride, true, 3, 4);
}

void qvenc_deblock_v_luma_intra_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                            int32_t iBeta) {
  if (Skip(iAlpha, iBeta, nullptr)) return;
  Lines l;
  LoadRows(&l, pucPix, iStride, 4);
  LumaStrongLanes(&l, iAlpha, iBeta, false);
  StoreRows(l, pucPix, iStride, 1, 6);
}

void qvenc_deblock_h_luma_intra_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                            int32_t iBeta) {
  if (Skip(iAlpha, iBeta, nullptr)) return;
  Lines l;
  Gather(&l, pucPix, iStride, false);
  LumaStrongLanes(&l, iAlpha, iBeta, false);
  Scatter(l, pucPix, iStride, false, 1, 6);
}

void qvenc_deblock_v_chroma_intra_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                              int32_t iBeta) {
  if (Skip(iAlpha, iBeta, nullptr)) return;
  Lines l;
  LoadRows(&l, pucPix, iStride, 2);
  l.v[0] = l.v[1] = l.v[6] = l.v[7] = vdupq_n_u8(0);
  LumaStrongLanes(&l, iAlpha, iBeta, true);
  StoreRows(l, pucPix, iStride, 3, 4);
}

void qvenc_deblock_h_chroma_intra_neon_arch64(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                              int32_t iBeta) {
  if (Skip(iAlpha, iBeta, nullptr)) return;
  Lines l;
  Gather(&l, pucPix, iStride, true);
  LumaStrongLanes(&l, iAlpha, iBeta, true);
  Scatter(l, pucPix, iStride, true, 3, 4);
}

}  // namespace

void armneon_InitDeblockFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->deblock_h_luma = qvenc_deblock_h_luma_neon_arch64;
  pTable->deblock_v_luma = qvenc_deblock_v_luma_neon_arch64;
  pTable->deblock_h_chroma = qvenc_deblock_h_chroma_neon_arch64;
  pTable->deblock_v_chroma = qvenc_deblock_v_chroma_neon_arch64;
  pTable->deblock_h_luma_intra = qvenc_deblock_h_luma_intra_neon_arch64;
  pTable->deblock_v_luma_intra = qvenc_deblock_v_luma_intra_neon_arch64;
  pTable->deblock_h_chroma_intra = qvenc_deblock_h_chroma_intra_neon_arch64;
  pTable->deblock_v_chroma_intra = qvenc_deblock_v_chroma_intra_neon_arch64;
}

#endif  // __aarch64__
