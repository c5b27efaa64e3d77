// Declarations shared by the kernel sources only: the members that other kernels call directly
// (the intra cost kernels build predictions and score them), the SIMD initialisers, and small
// helpers. Encoder code includes kernels.h and calls through the table instead.
#ifndef LUMORA_CODEC_H264_KERNELS_KERNELS_INTERNAL_H
#define LUMORA_CODEC_H264_KERNELS_KERNELS_INTERNAL_H

#include <stdint.h>

#include "codec/h264/kernels/kernels.h"

inline uint8_t Qv264eClipPixel(int32_t iValue) {
  return static_cast<uint8_t>(iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue));
}

// Portable predictors used by the intra cost kernels.
void PredI16x16V(uint8_t *pucDst);
void PredI16x16H(uint8_t *pucDst);
void PredI16x16DC(uint8_t *pucDst);
void PredI4x4V(uint8_t *pucDst);
void PredI4x4H(uint8_t *pucDst);
void PredI4x4DC(uint8_t *pucDst);
void PredChromaDC(uint8_t *pucDst);
void PredChromaH(uint8_t *pucDst);
void PredChromaV(uint8_t *pucDst);
void QV264E_predict_8x8_v_c(uint8_t *pucDst, const uint8_t *pucEdge);
void QV264E_predict_8x8_h_c(uint8_t *pucDst, const uint8_t *pucEdge);
void QV264E_predict_8x8_dc_c(uint8_t *pucDst, const uint8_t *pucEdge);

// Portable metrics used by the intra cost kernels.
uint32_t QV264E_SAD_16x16(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);
uint32_t QV264E_SAD_8x8(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                        int32_t iStrideB);
uint32_t QV264E_SAD_4x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                        int32_t iStrideB);
uint32_t QV264E_SATD4_16x16(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                            int32_t iStrideB);
uint32_t QV264E_SATD4_8x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);
uint32_t QV264E_SATD4_4x4(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);
uint32_t QV264E_SATD8_8x8(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                          int32_t iStrideB);

#if defined(__aarch64__)
// SIMD initialisers: each writes only the slots it replaces.
void armneon_InitPixelMcFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitPixelFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitPredictFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitDctFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitZigzagFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitQuantFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void armneon_InitDeblockFxn_arch64(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);

// NEON predictors used by the NEON intra cost kernels.
void qvenc_predict_16x16_v_neon_arch64(uint8_t *pucDst);
void qvenc_predict_16x16_h_neon_arch64(uint8_t *pucDst);
void qvenc_predict_16x16_dc_neon_arch64(uint8_t *pucDst);
void qvenc_predict_8x8_v_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge);
void qvenc_predict_8x8_h_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge);
void qvenc_predict_8x8_dc_neon_arch64(uint8_t *pucDst, const uint8_t *pucEdge);
#endif

#endif  // LUMORA_CODEC_H264_KERNELS_KERNELS_INTERNAL_H
