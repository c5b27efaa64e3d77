// Portable block copies and macroblock-buffer helpers: row copies of 16, 8 and 4 bytes, the chroma
// interleaving between the macroblock buffers and the interleaved chroma planes, and the aligned
// copy and clear. The interpolation kernels of this family come with the inter path.
#include <string.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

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
void LoadDeinterleave(uint8_t *pucDst, int32_t iDstStride, int32_t iCrOffset, const uint8_t *pucSrc,
                      int32_t iSrcStride, int32_t iRows) {
  for (int32_t y = 0; y < iRows; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      pucDst[y * iDstStride + x] = pucSrc[y * iSrcStride + 2 * x];
      pucDst[y * iDstStride + iCrOffset + x] = pucSrc[y * iSrcStride + 2 * x + 1];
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
  pTable->mc_copy_w16 = BlockCopyW16;
  pTable->mc_copy_w8 = BlockCopyW8;
  pTable->mc_copy_w4 = BlockCopyW4;
  pTable->store_interleave_chroma = StoreInterleaveCbCr;
  pTable->load_deinterleave_chroma_fenc = LoadDeinterleaveChromaFenc;
  pTable->load_deinterleave_chroma_fdec = LoadDeinterleaveChromaFdec;
  pTable->memcpy_aligned = MemcpyAligned;
  pTable->memzero_aligned = MemzeroAligned;
}
