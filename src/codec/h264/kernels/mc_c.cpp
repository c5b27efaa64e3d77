// Portable motion compensation and macroblock-buffer helpers: weighted and plain averages, row
// copies of 16, 8 and 4 bytes, chroma eighth-sample interpolation from interleaved chroma, the
// six-tap half-sample interpolation (whole planes and per block), the 2:1 luma down-sampler, the
// chroma interleaving between the macroblock buffers and the interleaved planes, and the aligned
// copy and clear. The loops have fixed trip counts where the block size allows, so the compiler
// vectorises them.
#include <stddef.h>
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

// Plain rounded average of two blocks (the weight-32 path).
template <int W, int H>
void PixelAvg(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc1, int32_t iSrc1Stride,
              const uint8_t *pucSrc2, int32_t iSrc2Stride) {
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      pucDst[x] = static_cast<uint8_t>((pucSrc1[x] + pucSrc2[x] + 1) >> 1);
    }
    pucDst += iDstStride;
    pucSrc1 += iSrc1Stride;
    pucSrc2 += iSrc2Stride;
  }
}

template <int W, int H>
void PixelWAvg(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc1, int32_t iSrc1Stride,
               const uint8_t *pucSrc2, int32_t iSrc2Stride, int32_t iWeight) {
  if (iWeight == 32) {
    PixelAvg<W, H>(pucDst, iDstStride, pucSrc1, iSrc1Stride, pucSrc2, iSrc2Stride);
    return;
  }
  const int32_t iWeight2 = 64 - iWeight;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      pucDst[x] = Qv264eClipPixel((pucSrc1[x] * iWeight + pucSrc2[x] * iWeight2 + 32) >> 6);
    }
    pucDst += iDstStride;
    pucSrc1 += iSrc1Stride;
    pucSrc2 += iSrc2Stride;
  }
}

// The six-tap sum at p between p[0] and p[iStep], unrounded.
inline int32_t Tap(const uint8_t *p, ptrdiff_t iStep) {
  return p[-2 * iStep] - 5 * p[-iStep] + 20 * p[0] + 20 * p[iStep] - 5 * p[2 * iStep] +
         p[3 * iStep];
}

inline int32_t Tap16(const int16_t *p) {
  return p[0] - 5 * p[1] + 20 * p[2] + 20 * p[3] - 5 * p[4] + p[5];
}

// Rows of the chroma interpolation, formed on the interleaved samples (Cb and Cr alternate, so
// the pair to the right is 2 bytes on) and split into the two blocks afterwards. The weights sum
// to 64, so every weighted sum is at most 64 x 255 and the rows work in 16-bit lanes. A vector
// without a vertical fraction reads no row below the block, one without a horizontal fraction no
// pair to its right. N is the count of interleaved bytes of a row (twice the block width), 0
// for a count known only at run time (iN, at most 2 x kMaxChromaWidth).
constexpr int32_t kMaxChromaWidth = 8;

template <int N>
void SplitPairs(uint8_t *__restrict pucCb, uint8_t *__restrict pucCr,
                const uint8_t *__restrict pucRow, int32_t iN) {
  const int32_t n = N > 0 ? N : iN;
  for (int32_t x = 0; x < n / 2; ++x) {
    pucCb[x] = pucRow[2 * x];
    pucCr[x] = pucRow[2 * x + 1];
  }
}

template <int N>
void ChromaRow4(uint8_t *__restrict pucOut, const uint8_t *__restrict s,
                const uint8_t *__restrict t, uint16_t usA, uint16_t usB, uint16_t usC, uint16_t usD,
                int32_t iN) {
  const int32_t n = N > 0 ? N : iN;
  for (int32_t k = 0; k < n; ++k) {
    pucOut[k] = static_cast<uint8_t>(
        static_cast<uint16_t>(usA * s[k] + usB * s[k + 2] + usC * t[k] + usD * t[k + 2] + 32) >> 6);
  }
}

template <int N>
void ChromaRow2(uint8_t *__restrict pucOut, const uint8_t *__restrict s,
                const uint8_t *__restrict t, uint16_t usA, uint16_t usB, int32_t iN) {
  const int32_t n = N > 0 ? N : iN;
  for (int32_t k = 0; k < n; ++k)
    pucOut[k] = static_cast<uint8_t>(static_cast<uint16_t>(usA * s[k] + usB * t[k] + 32) >> 6);
}

template <int N>
void McChromaBlock(uint8_t *pucDstCb, uint8_t *pucDstCr, int32_t iDstStride, const uint8_t *pucSrc,
                   ptrdiff_t iSrcStride, int32_t iDx, int32_t iDy, int32_t iHeight,
                   int32_t iN = N) {
  const uint16_t usA = static_cast<uint16_t>((8 - iDx) * (8 - iDy));
  const uint16_t usB = static_cast<uint16_t>(iDx * (8 - iDy));
  const uint16_t usC = static_cast<uint16_t>((8 - iDx) * iDy);
  const uint16_t usD = static_cast<uint16_t>(iDx * iDy);
  uint8_t aucRow[N > 0 ? N : 2 * kMaxChromaWidth];
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *s = pucSrc + y * iSrcStride;
    if (iDx != 0 && iDy != 0) {
      ChromaRow4<N>(aucRow, s, s + iSrcStride, usA, usB, usC, usD, iN);
    } else if (iDx != 0) {
      ChromaRow2<N>(aucRow, s, s + 2, usA, usB, iN);
    } else if (iDy != 0) {
      ChromaRow2<N>(aucRow, s, s + iSrcStride, usA, usC, iN);
    } else {
      memcpy(aucRow, s, static_cast<size_t>(iN));
    }
    SplitPairs<N>(pucDstCb, pucDstCr, aucRow, iN);
    pucDstCb += iDstStride;
    pucDstCr += iDstStride;
  }
}

// Eighth-sample chroma interpolation from an interleaved plane into separate Cb and Cr blocks;
// the partitions' widths 8, 4 and 2 have fixed row lengths, any other width is taken in runs of
// at most 8 at the run-time length.
void McChroma(uint8_t *pucDstCb, uint8_t *pucDstCr, int32_t iDstStride, const uint8_t *pucSrc,
              int32_t iSrcStride, int32_t iMvx, int32_t iMvy, int32_t iWidth, int32_t iHeight) {
  pucSrc += static_cast<ptrdiff_t>(iMvy >> 3) * iSrcStride + 2 * (iMvx >> 3);
  const int32_t iDx = iMvx & 7;
  const int32_t iDy = iMvy & 7;
  switch (iWidth) {
    case 8:
      McChromaBlock<16>(pucDstCb, pucDstCr, iDstStride, pucSrc, iSrcStride, iDx, iDy, iHeight);
      break;
    case 4:
      McChromaBlock<8>(pucDstCb, pucDstCr, iDstStride, pucSrc, iSrcStride, iDx, iDy, iHeight);
      break;
    case 2:
      McChromaBlock<4>(pucDstCb, pucDstCr, iDstStride, pucSrc, iSrcStride, iDx, iDy, iHeight);
      break;
    default:
      for (int32_t iX0 = 0; iX0 < iWidth; iX0 += kMaxChromaWidth) {
        const int32_t iRun = iWidth - iX0 < kMaxChromaWidth ? iWidth - iX0 : kMaxChromaWidth;
        McChromaBlock<0>(pucDstCb + iX0, pucDstCr + iX0, iDstStride, pucSrc + 2 * iX0, iSrcStride,
                         iDx, iDy, iHeight, 2 * iRun);
      }
      break;
  }
}

// Half-sample planes of a region: horizontal, vertical and centre, all at one stride.
// Row passes of the region filter; the buffers never overlap, which the compiler is told so
// that it vectorises each pass. Every intermediate fits 16 bits (a six-tap sum of samples lies
// in [-2550, 10710]), so the passes work on 16-bit lanes.
inline int16_t Tap8Bit(const uint8_t *p, ptrdiff_t iStep) {
  const int16_t e = static_cast<int16_t>(p[-2 * iStep] + p[3 * iStep]);
  const int16_t f = static_cast<int16_t>(p[-iStep] + p[2 * iStep]);
  const int16_t g = static_cast<int16_t>(p[0] + p[iStep]);
  return static_cast<int16_t>(e - 5 * f + 20 * g);
}

void VerticalSums(int16_t *__restrict psOut, const uint8_t *__restrict pucSrc, ptrdiff_t iStride,
                  int32_t iCount) {
  for (int32_t i = 0; i < iCount; ++i)
    psOut[i] = Tap8Bit(pucSrc + i, iStride);
}

inline uint8_t ClipShort(int16_t sValue) {
  return static_cast<uint8_t>(sValue < 0 ? 0 : (sValue > 255 ? 255 : sValue));
}

void RoundSums(uint8_t *__restrict pucOut, const int16_t *__restrict psSums, int32_t iCount) {
  for (int32_t x = 0; x < iCount; ++x)
    pucOut[x] = ClipShort(static_cast<int16_t>((psSums[x] + 16) >> 5));
}

// (a - 5b + 20c + 512) >> 10 of the sums a, b, c of the outer, middle and inner pairs, as
// ((((a - b) >> 2) - (b - c)) >> 2) + c rounded by 6 bits: the same value in 16-bit steps.
void CentreRow(uint8_t *__restrict pucOut, const int16_t *__restrict psSums, int32_t iCount) {
  for (int32_t x = 0; x < iCount; ++x) {
    const int16_t a = static_cast<int16_t>(psSums[x] + psSums[x + 5]);
    const int16_t b = static_cast<int16_t>(psSums[x + 1] + psSums[x + 4]);
    const int16_t c = static_cast<int16_t>(psSums[x + 2] + psSums[x + 3]);
    const int16_t t = static_cast<int16_t>(static_cast<int16_t>(a - b) >> 2);
    const int16_t u =
        static_cast<int16_t>(static_cast<int16_t>(t - static_cast<int16_t>(b - c)) >> 2);
    const int16_t v = static_cast<int16_t>(u + c);
    // (v + 32) >> 6 without leaving 16 bits.
    pucOut[x] = ClipShort(static_cast<int16_t>((static_cast<int16_t>(v >> 1) + 16) >> 5));
  }
}

void HorizontalRow(uint8_t *__restrict pucOut, const uint8_t *__restrict pucSrc, int32_t iCount) {
  for (int32_t x = 0; x < iCount; ++x)
    pucOut[x] = ClipShort(static_cast<int16_t>((Tap8Bit(pucSrc + x, 1) + 16) >> 5));
}

constexpr int32_t kPrefetchRows = 8;

void HPelFilter(uint8_t *pucDstH, uint8_t *pucDstV, uint8_t *pucDstC, const uint8_t *pucSrc,
                int32_t iStride, int32_t iWidth, int32_t iHeight, int16_t *psScratch) {
  for (int32_t y = 0; y < iHeight; ++y) {
    // The reference rows a few rows on, which are seldom still in the cache.
    const uint8_t *pucAhead = pucSrc + static_cast<ptrdiff_t>(kPrefetchRows) * iStride - 2;
    for (int32_t x = 0; x < iWidth + 5; x += 64)
      __builtin_prefetch(pucAhead + x);
    // The sums under the block are written in the vectors the vertical row reads back, so
    // that each load takes its data from one store; the 2 sums left and 3 right of it follow.
    VerticalSums(psScratch + 2, pucSrc, iStride, iWidth);
    VerticalSums(psScratch, pucSrc - 2, iStride, 2);
    VerticalSums(psScratch + 2 + iWidth, pucSrc + iWidth, iStride, 3);
    RoundSums(pucDstV, psScratch + 2, iWidth);
    HorizontalRow(pucDstH, pucSrc, iWidth);
    CentreRow(pucDstC, psScratch, iWidth);
    pucDstH += iStride;
    pucDstV += iStride;
    pucDstC += iStride;
    pucSrc += iStride;
  }
}

void McHorVer20(const uint8_t *pucSrc, int32_t iSrcStride, uint8_t *pucDst, int32_t iDstStride,
                int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    for (int32_t x = 0; x < iWidth; ++x)
      pucDst[x] = Qv264eClipPixel((Tap(pucSrc + x, 1) + 16) >> 5);
    pucSrc += iSrcStride;
    pucDst += iDstStride;
  }
}

void McHorVer02(const uint8_t *pucSrc, int32_t iSrcStride, uint8_t *pucDst, int32_t iDstStride,
                int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    for (int32_t x = 0; x < iWidth; ++x)
      pucDst[x] = Qv264eClipPixel((Tap(pucSrc + x, iSrcStride) + 16) >> 5);
    pucSrc += iSrcStride;
    pucDst += iDstStride;
  }
}

// Any width: the columns are taken 16 at a time, each run with its own row of vertical sums
// (16 + 5 values).
void McHorVer22(const uint8_t *pucSrc, int32_t iSrcStride, uint8_t *pucDst, int32_t iDstStride,
                int32_t iWidth, int32_t iHeight) {
  constexpr int32_t kRun = 16;
  int16_t asV[kRun + 5];
  for (int32_t iX0 = 0; iX0 < iWidth; iX0 += kRun) {
    const int32_t iRun = iWidth - iX0 < kRun ? iWidth - iX0 : kRun;
    const uint8_t *s = pucSrc + iX0;
    uint8_t *d = pucDst + iX0;
    for (int32_t y = 0; y < iHeight; ++y) {
      for (int32_t i = 0; i < iRun + 5; ++i)
        asV[i] = static_cast<int16_t>(Tap(s + i - 2, iSrcStride));
      for (int32_t x = 0; x < iRun; ++x)
        d[x] = Qv264eClipPixel((Tap16(asV + x) + 512) >> 10);
      s += iSrcStride;
      d += iDstStride;
    }
  }
}

// The rounded averages are kept in 8 bits, the form the compiler turns into byte-average vector
// instructions; the planes never overlap.
void DownSampleLowres(const uint8_t *pucSrc, uint8_t *pucDst, int32_t iSrcStride,
                      int32_t iDstStride, int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    const uint8_t *__restrict r0 = pucSrc + static_cast<ptrdiff_t>(2 * y) * iSrcStride;
    const uint8_t *__restrict r1 = r0 + iSrcStride;
    uint8_t *__restrict d = pucDst + static_cast<ptrdiff_t>(y) * iDstStride;
    for (int32_t x = 0; x < iWidth; ++x) {
      const uint8_t ucL = static_cast<uint8_t>((r0[2 * x] + r1[2 * x] + 1) >> 1);
      const uint8_t ucR = static_cast<uint8_t>((r0[2 * x + 1] + r1[2 * x + 1] + 1) >> 1);
      d[x] = static_cast<uint8_t>((ucL + ucR + 1) >> 1);
    }
  }
}

void Interleave(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucCb, int32_t iCbStride,
                const uint8_t *pucCr, int32_t iCrStride, int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    for (int32_t x = 0; x < iWidth; ++x) {
      pucDst[2 * x] = pucCb[x];
      pucDst[2 * x + 1] = pucCr[x];
    }
    pucDst += iDstStride;
    pucCb += iCbStride;
    pucCr += iCrStride;
  }
}

void Deinterleave(uint8_t *pucCb, int32_t iCbStride, uint8_t *pucCr, int32_t iCrStride,
                  const uint8_t *pucSrc, int32_t iSrcStride, int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; ++y) {
    for (int32_t x = 0; x < iWidth; ++x) {
      pucCb[x] = pucSrc[2 * x];
      pucCr[x] = pucSrc[2 * x + 1];
    }
    pucSrc += iSrcStride;
    pucCb += iCbStride;
    pucCr += iCrStride;
  }
}

template <int W>
void BlockCopy(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc, int32_t iSrcStride,
               int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y, pucDst += iDstStride, pucSrc += iSrcStride) {
    memcpy(pucDst, pucSrc, W);
  }
}

void BlockCopyW16(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t iRows) {
  BlockCopy<16>(d, ds, s, ss, iRows);
}
void BlockCopyW8(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t iRows) {
  BlockCopy<8>(d, ds, s, ss, iRows);
}
void BlockCopyW4(uint8_t *d, int32_t ds, const uint8_t *s, int32_t ss, int32_t iRows) {
  BlockCopy<4>(d, ds, s, ss, iRows);
}

// Cb and Cr 8x8 blocks of the reconstruction buffer (pitch 32) into an interleaved plane.
void StoreInterleaveCbCr(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucCb,
                         const uint8_t *pucCr, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      pucDst[y * iDstStride + 2 * x] = pucCb[y * QV264E_FDEC_STRIDE + x];
      pucDst[y * iDstStride + 2 * x + 1] = pucCr[y * QV264E_FDEC_STRIDE + x];
    }
  }
}

// 8 chroma pairs per row into a buffer of the given pitch, Cb at column 0 and Cr at iCrOffset.
// The Cb and Cr rows of the buffer never overlap each other or the plane.
void LoadDeinterleave(uint8_t *pucDst, int32_t iDstStride, int32_t iCrOffset, const uint8_t *pucSrc,
                      int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    const uint8_t *__restrict s = pucSrc + static_cast<ptrdiff_t>(y) * iSrcStride;
    uint8_t *__restrict pucCb = pucDst + static_cast<ptrdiff_t>(y) * iDstStride;
    uint8_t *__restrict pucCr = pucCb + iCrOffset;
    for (int32_t x = 0; x < 8; ++x) {
      pucCb[x] = s[2 * x];
      pucCr[x] = s[2 * x + 1];
    }
  }
}

void LoadDeinterleaveChromaFdec(uint8_t *pucDst, const uint8_t *pucSrc, int32_t iSrcStride,
                                int32_t iRows) {
  LoadDeinterleave(pucDst, QV264E_FDEC_STRIDE, 16, pucSrc, iSrcStride, iRows);
}

void LoadDeinterleaveChromaFenc(uint8_t *pucDst, const uint8_t *pucSrc, int32_t iSrcStride,
                                int32_t iRows) {
  LoadDeinterleave(pucDst, QV264E_FENC_STRIDE, 8, pucSrc, iSrcStride, iRows);
}

void MemcpyAligned(void *pDst, const void *pSrc, int32_t iBytes) {
  if (iBytes > 0) memcpy(pDst, pSrc, static_cast<size_t>(iBytes));
}

void MemzeroAligned(void *pDst, int32_t iBytes) {
  if (iBytes > 0) memset(pDst, 0, static_cast<size_t>(iBytes));
}

}  // namespace

void InitPixelMcFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->avg[QV264E_PIXEL_16x16] = PixelWAvg<16, 16>;
  pTable->avg[QV264E_PIXEL_16x8] = PixelWAvg<16, 8>;
  pTable->avg[QV264E_PIXEL_8x16] = PixelWAvg<8, 16>;
  pTable->avg[QV264E_PIXEL_8x8] = PixelWAvg<8, 8>;
  pTable->avg[QV264E_PIXEL_8x4] = PixelWAvg<8, 4>;
  pTable->avg[QV264E_PIXEL_4x8] = PixelWAvg<4, 8>;
  pTable->avg[QV264E_PIXEL_4x4] = PixelWAvg<4, 4>;
  pTable->avg[QV264E_PIXEL_4x2] = PixelWAvg<4, 2>;
  pTable->avg[QV264E_PIXEL_2x4] = PixelWAvg<2, 4>;
  pTable->avg[QV264E_PIXEL_2x2] = PixelWAvg<2, 2>;
  pTable->mc_chroma = McChroma;
  pTable->hpel_filter = HPelFilter;
  pTable->mc_hpel_h = McHorVer20;
  pTable->mc_hpel_v = McHorVer02;
  pTable->mc_hpel_hv = McHorVer22;
  pTable->frame_init_lowres_core = DownSampleLowres;
  pTable->plane_copy_interleave = Interleave;
  pTable->plane_copy_deinterleave = Deinterleave;
  pTable->mc_copy_w16 = BlockCopyW16;
  pTable->mc_copy_w8 = BlockCopyW8;
  pTable->mc_copy_w4 = BlockCopyW4;
  pTable->store_interleave_chroma = StoreInterleaveCbCr;
  pTable->load_deinterleave_chroma_fenc = LoadDeinterleaveChromaFenc;
  pTable->load_deinterleave_chroma_fdec = LoadDeinterleaveChromaFdec;
  pTable->memcpy_aligned = MemcpyAligned;
  pTable->memzero_aligned = MemzeroAligned;
}
