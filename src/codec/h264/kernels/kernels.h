// The encoder's kernel dispatch table: every pixel, transform, quantisation, prediction,
// interpolation and deblocking operation of the software H.264 encoder is called through one
// QV264E_FXN_TABLE embedded in each encoder and pre-analysis context.
//
// The table is filled once, when the context is created: the seven portable initialisers install a
// complete set of portable kernels (the reference behaviour), then, when the capability mask asks
// for it, the SIMD initialisers replace many slots with members that compute exactly the same
// results: NEON on arm64, and on x86-64 one member per instruction-set level (SSE2, SSSE3, SSE4.1,
// AVX2), the highest level the mask holds winning. A mask of 0 therefore gives the portable table.
//
// Every kernel is a plain function over caller buffers: no state, no allocation, no failure, no
// lock. Callers never name a kernel directly; they load the slot they need.
//
// Fixed buffer layouts the kernels build in:
//   - macroblock source buffer ("fenc"): row pitch 16; luma 16x16, then 8 rows with Cb in columns
//     0..7 and Cr in columns 8..15;
//   - macroblock reconstruction buffer ("fdec"): row pitch 32; predictions are built and inverse
//     transforms added here; chroma Cb in columns 0..7 and Cr in columns 16..23.
//   - coefficient blocks: signed 16-bit, the coefficient of horizontal frequency u and vertical
//     frequency v at index 4u + v (4x4), 8u + v (8x8), 2u + v (chroma DC).
#ifndef LUMORA_CODEC_H264_KERNELS_KERNELS_H
#define LUMORA_CODEC_H264_KERNELS_KERNELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Row pitches of the macroblock buffers. */
#define QV264E_FENC_STRIDE 16
#define QV264E_FDEC_STRIDE 32

/* Capability bits of the mask given to the initialisers. */
#define QV264E_CPU_NEON 0x00000001u /* arm64 Advanced SIMD members */
#define QV264E_CPU_SSE2 0x00000002u /* x86-64 members; each level needs the ones below it */
#define QV264E_CPU_SSSE3 0x00000004u
#define QV264E_CPU_SSE41 0x00000008u
#define QV264E_CPU_AVX2 0x00000010u

/* Partition index of every per-size slot group. */
enum {
  QV264E_PIXEL_16x16 = 0,
  QV264E_PIXEL_16x8 = 1,
  QV264E_PIXEL_8x16 = 2,
  QV264E_PIXEL_8x8 = 3,
  QV264E_PIXEL_8x4 = 4,
  QV264E_PIXEL_4x8 = 5,
  QV264E_PIXEL_4x4 = 6,
  QV264E_PIXEL_4x2 = 7, /* avg only */
  QV264E_PIXEL_2x4 = 8, /* avg only */
  QV264E_PIXEL_2x2 = 9, /* avg only */
  QV264E_PIXEL_SIZES = 7,
  QV264E_SA8D_SIZES = 4,
  QV264E_AVG_SIZES = 10
};

/* 16x16 luma prediction modes (index of predict_16x16). */
enum {
  QV264E_I16_PRED_V = 0,
  QV264E_I16_PRED_H = 1,
  QV264E_I16_PRED_DC = 2,
  QV264E_I16_PRED_P = 3,
  QV264E_I16_PRED_DC_LEFT = 4,
  QV264E_I16_PRED_DC_TOP = 5,
  QV264E_I16_PRED_DC_128 = 6,
  QV264E_I16_PRED_MODES = 7
};

/* 4x4 and 8x8 luma prediction modes (index of predict_4x4 and predict_8x8). */
enum {
  QV264E_I4_PRED_V = 0,
  QV264E_I4_PRED_H = 1,
  QV264E_I4_PRED_DC = 2,
  QV264E_I4_PRED_DDL = 3,
  QV264E_I4_PRED_DDR = 4,
  QV264E_I4_PRED_VR = 5,
  QV264E_I4_PRED_HD = 6,
  QV264E_I4_PRED_VL = 7,
  QV264E_I4_PRED_HU = 8,
  QV264E_I4_PRED_DC_LEFT = 9,
  QV264E_I4_PRED_DC_TOP = 10,
  QV264E_I4_PRED_DC_128 = 11,
  QV264E_I4_PRED_MODES = 12
};

/* 8x8 chroma prediction modes (index of predict_8x8c), in the standard's chroma numbering. */
enum {
  QV264E_CHROMA_PRED_DC = 0,
  QV264E_CHROMA_PRED_H = 1,
  QV264E_CHROMA_PRED_V = 2,
  QV264E_CHROMA_PRED_P = 3,
  QV264E_CHROMA_PRED_DC_LEFT = 4,
  QV264E_CHROMA_PRED_DC_TOP = 5,
  QV264E_CHROMA_PRED_DC_128 = 6,
  QV264E_CHROMA_PRED_MODES = 7
};

/* Entries of intra_sad_x3, intra_satd_x3 and intra_cmp_x3; the last two are never filled. */
enum {
  QV264E_INTRA_X3_16x16 = 0,
  QV264E_INTRA_X3_8x8 = 1,
  QV264E_INTRA_X3_CHROMA = 2,
  QV264E_INTRA_X3_4x4 = 3,
  QV264E_INTRA_X3_SLOTS = 6
};

/* Neighbour flag bits of a block (the 8x8 edge filter reads only top-right and top-left). */
#define QV264E_NEIGHBOUR_LEFT 1
#define QV264E_NEIGHBOUR_TOP 2
#define QV264E_NEIGHBOUR_TOPRIGHT 4
#define QV264E_NEIGHBOUR_TOPLEFT 8

/* Edge request bits of predict_8x8_filter: left column and corner (edge[7..15]), top row
 * (edge[16..23]), top-right row (edge[24..32]; only together with the top row). */
#define QV264E_EDGE_LEFT 1
#define QV264E_EDGE_TOP 2
#define QV264E_EDGE_TOPRIGHT 4

/* Size of the 8x8 prediction edge array (indices 7..32 are used). */
#define QV264E_EDGE_SIZE 36

/* Edge request bits per 8x8 mode index 0..11 (the 8 within 11 is not read by the filter). */
extern const uint8_t QV264E_PredI8x8Neighbors[QV264E_I4_PRED_MODES];

/* ---- Slot signatures ------------------------------------------------------------------------ */

/* Pixel comparison (sad, ssd, satd, sa8d): metric of block A against block B. */
typedef uint32_t (*QV264E_PixelCmpFxn)(const uint8_t *pucA, int32_t iStrideA, const uint8_t *pucB,
                                       int32_t iStrideB);
/* Three-candidate metric: source at pitch 16, candidates share one stride; scores in order. */
typedef void (*QV264E_PixelCmpX3Fxn)(const uint8_t *pucSrc, const uint8_t *pucRef0,
                                     const uint8_t *pucRef1, const uint8_t *pucRef2,
                                     int32_t iRefStride, int32_t aiScores[3]);
/* Four-candidate metric. */
typedef void (*QV264E_PixelCmpX4Fxn)(const uint8_t *pucSrc, const uint8_t *pucRef0,
                                     const uint8_t *pucRef1, const uint8_t *pucRef2,
                                     const uint8_t *pucRef3, int32_t iRefStride,
                                     int32_t aiScores[4]);
/* Intra three-mode cost: source at pitch 16; pucRec is the block in the reconstruction buffer
 * (16x16, chroma and 4x4 entries: the predictions are built there, DC (luma) or vertical (chroma)
 * is left in it) or the 8x8 edge array (8x8 entry: read only). Scores in the standard's mode
 * order: luma V, H, DC; chroma DC, H, V. */
typedef void (*QV264E_IntraCmpX3Fxn)(const uint8_t *pucSrc, uint8_t *pucRec, int32_t aiScores[3]);
/* Chroma residual variance of both planes (source Cb|Cr at pitch 16, reconstruction at 32). */
typedef int32_t (*QV264E_PixelVar2Fxn)(const uint8_t *pucSrc, const uint8_t *pucRec,
                                       int32_t aiSsd[2]);
/* Sum of samples (low 32 bits) and of their squares (high 32 bits). */
typedef uint64_t (*QV264E_PixelVarFxn)(const uint8_t *pucPix, int32_t iStride);
/* 1 when the 16x16 block has many samples in two narrow value bands, else 0. */
typedef int32_t (*QV264E_PixelBandsFxn)(const uint8_t *pucPix, int32_t iStride);

/* Intra prediction into the reconstruction buffer (pitch 32), reading the neighbours there. */
typedef void (*QV264E_PredictFxn)(uint8_t *pucDst);
/* 8x8 luma prediction from an edge array built by predict_8x8_filter. */
typedef void (*QV264E_Predict8x8Fxn)(uint8_t *pucDst, const uint8_t *pucEdge);
/* Builds the requested parts of the edge array from the raw neighbours of pucSrc (pitch 32). */
typedef void (*QV264E_Predict8x8FilterFxn)(const uint8_t *pucSrc, uint8_t *pucEdge,
                                           int32_t iNeighbour, int32_t iRequest);

/* Forward transforms of (source at pitch 16) - (prediction at pitch 32). */
typedef void (*QV264E_Sub4x4DctFxn)(int16_t asDct[16], const uint8_t *pucSrc,
                                    const uint8_t *pucPred);
typedef void (*QV264E_SubNxNDctFxn)(int16_t asDct[][16], const uint8_t *pucSrc,
                                    const uint8_t *pucPred);
typedef void (*QV264E_Sub8x8Dct8Fxn)(int16_t asDct[64], const uint8_t *pucSrc,
                                     const uint8_t *pucPred);
typedef void (*QV264E_Sub16x16Dct8Fxn)(int16_t asDct[][64], const uint8_t *pucSrc,
                                       const uint8_t *pucPred);
/* Inverse transforms added into the reconstruction buffer (pitch 32) with clipping. */
typedef void (*QV264E_Add4x4IdctFxn)(uint8_t *pucDst, const int16_t asDct[16]);
typedef void (*QV264E_AddNxNIdctFxn)(uint8_t *pucDst, const int16_t asDct[][16]);
typedef void (*QV264E_Add8x8Idct8Fxn)(uint8_t *pucDst, const int16_t asDct[64]);
typedef void (*QV264E_Add16x16Idct8Fxn)(uint8_t *pucDst, const int16_t asDct[][64]);
/* DC-only inverse: 4 DC values (8x8: TL, TR, BL, BR) or 16 (16x16, raster order of the blocks). */
typedef void (*QV264E_AddIdctDcFxn)(uint8_t *pucDst, const int16_t *psDc);
/* Per-4x4 residual sums of an 8x8 area, combined by the 2x2 Hadamard transform. */
typedef void (*QV264E_Sub8x8DctDcFxn)(int16_t asDc[4], const uint8_t *pucSrc,
                                      const uint8_t *pucPred);
/* In-place DC transforms: 4 values (2x2) or 16 values (4x4). */
typedef void (*QV264E_DctDcFxn)(int16_t *psDc);

/* Scans: asLevel[k] = asDct[table[k]]. */
typedef void (*QV264E_Zigzag4x4Fxn)(int16_t asLevel[16], const int16_t asDct[16]);
typedef void (*QV264E_Zigzag8x8Fxn)(int16_t asLevel[64], const int16_t asDct[64]);
typedef void (*QV264E_Zigzag4x4AcFxn)(int16_t asLevel[15], const int16_t asDct[16]);
typedef void (*QV264E_Zigzag2x2DcFxn)(int16_t asLevel[4], const int16_t asDct[4]);

/* Quantisation in place; nonzero result exactly when some level is nonzero. */
typedef int32_t (*QV264E_Quant4x4Fxn)(int16_t asDct[16], const uint16_t ausMf[16],
                                      const uint16_t ausBias[16]);
typedef int32_t (*QV264E_Quant8x8Fxn)(int16_t asDct[64], const uint16_t ausMf[64],
                                      const uint16_t ausBias[64]);
/* Four consecutive 4x4 blocks with one pair of tables; bit i set when block i has a level. */
typedef int32_t (*QV264E_Quant4x4x4Fxn)(int16_t asDct[4][16], const uint16_t ausMf[16],
                                        const uint16_t ausBias[16]);
/* DC blocks (16 or 4 values) with one multiplier and one bias. */
typedef int32_t (*QV264E_QuantDcFxn)(int16_t *psDct, int32_t iMf, int32_t iBias);
/* Scaling in place, from the category's table indexed by QP mod 6; QP 0..51. */
typedef void (*QV264E_Dequant4x4Fxn)(int16_t asDct[16], const int32_t aiScale[6][16], int32_t iQp);
typedef void (*QV264E_Dequant8x8Fxn)(int16_t asDct[64], const int32_t aiScale[6][64], int32_t iQp);
typedef void (*QV264E_Dequant2x2DcFxn)(int16_t asDct[4], const int32_t aiScale[6][16], int32_t iQp);
/* Decimation score of levels in coding order (16 levels for 15 and 16, 64 for 64). */
typedef int32_t (*QV264E_DecimateFxn)(const int16_t *psLevel);
/* Chroma DC level optimiser: 0 when the DC contributes nothing, else 1 (levels trimmed). */
typedef int32_t (*QV264E_OptimizeChromaDcFxn)(int16_t asDct[4], int32_t iDequantMf);
/* Fills the motion-vector cost entries +-1..+-8192 around psCostCentre. */
typedef void (*QV264E_FloatLog2Fxn)(int16_t *psCostCentre, int32_t iLambda, float fOffset);
/* Index of the last nonzero coefficient, or -1 when all are zero. */
typedef int32_t (*QV264E_CoeffLastFxn)(const int16_t *psLevel);

/* Motion compensation and buffer helpers (interpolation path). */
typedef void (*QV264E_AvgFxn)(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc1,
                              int32_t iSrc1Stride, const uint8_t *pucSrc2, int32_t iSrc2Stride,
                              int32_t iWeight);
/* Copies iRows rows (a multiple of 4) of 16, 8 or 4 bytes. */
typedef void (*QV264E_McCopyFxn)(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucSrc,
                                 int32_t iSrcStride, int32_t iRows);
typedef void (*QV264E_McChromaFxn)(uint8_t *pucDstCb, uint8_t *pucDstCr, int32_t iDstStride,
                                   const uint8_t *pucSrc, int32_t iSrcStride, int32_t iMvx,
                                   int32_t iMvy, int32_t iWidth, int32_t iHeight);
typedef void (*QV264E_HpelFilterFxn)(uint8_t *pucDstH, uint8_t *pucDstV, uint8_t *pucDstC,
                                     const uint8_t *pucSrc, int32_t iStride, int32_t iWidth,
                                     int32_t iHeight, int16_t *psScratch);
typedef void (*QV264E_McHpelFxn)(const uint8_t *pucSrc, int32_t iSrcStride, uint8_t *pucDst,
                                 int32_t iDstStride, int32_t iWidth, int32_t iHeight);
typedef void (*QV264E_LowresFxn)(const uint8_t *pucSrc, uint8_t *pucDst, int32_t iSrcStride,
                                 int32_t iDstStride, int32_t iWidth, int32_t iHeight);
/* Interleaves the reconstruction's Cb and Cr 8x8 blocks (pitch 32) into an interleaved plane. */
typedef void (*QV264E_StoreInterleaveFxn)(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucCb,
                                          const uint8_t *pucCr, int32_t iRows);
/* De-interleaves 8 chroma pairs per row into the fdec (Cr at column 16) or fenc (Cr at column 8)
 * chroma layout. */
typedef void (*QV264E_LoadDeinterleaveFxn)(uint8_t *pucDst, const uint8_t *pucSrc,
                                           int32_t iSrcStride, int32_t iRows);
/* Copies (multiple of 16) or clears (positive multiple of 128) 16-byte aligned buffers. */
typedef void (*QV264E_MemcpyAlignedFxn)(void *pDst, const void *pSrc, int32_t iBytes);
typedef void (*QV264E_MemzeroAlignedFxn)(void *pDst, int32_t iBytes);
typedef void (*QV264E_PlaneInterleaveFxn)(uint8_t *pucDst, int32_t iDstStride, const uint8_t *pucCb,
                                          int32_t iCbStride, const uint8_t *pucCr,
                                          int32_t iCrStride, int32_t iWidth, int32_t iHeight);
typedef void (*QV264E_PlaneDeinterleaveFxn)(uint8_t *pucCb, int32_t iCbStride, uint8_t *pucCr,
                                            int32_t iCrStride, const uint8_t *pucSrc,
                                            int32_t iSrcStride, int32_t iWidth, int32_t iHeight);

/* Deblocking of one edge: pucPix at the first sample after the edge; tc0 per segment (normal). */
typedef void (*QV264E_DeblockFxn)(uint8_t *pucPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                                  const int8_t *pcTc0);
typedef void (*QV264E_DeblockIntraFxn)(uint8_t *pucPix, int32_t iStride, int32_t iAlpha,
                                       int32_t iBeta);

/* ---- The table ------------------------------------------------------------------------------ */

typedef struct tagQV264E_FXN_TABLE {
  QV264E_PredictFxn predict_16x16[QV264E_I16_PRED_MODES];
  QV264E_PredictFxn predict_4x4[QV264E_I4_PRED_MODES];
  QV264E_PredictFxn predict_8x8c[QV264E_CHROMA_PRED_MODES];
  QV264E_Predict8x8Fxn predict_8x8[QV264E_I4_PRED_MODES];
  QV264E_Predict8x8FilterFxn predict_8x8_filter;

  QV264E_PixelCmpFxn sad[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpFxn satd[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpFxn sa8d[QV264E_SA8D_SIZES];
  QV264E_PixelCmpFxn ssd[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpX3Fxn sad_x3[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpX3Fxn satd_x3[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpX3Fxn cmp_x3[QV264E_PIXEL_SIZES]; /* filled by the analysis set-up */
  QV264E_PixelCmpX4Fxn sad_x4[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpX4Fxn satd_x4[QV264E_PIXEL_SIZES];
  QV264E_PixelCmpX4Fxn cmp_x4[QV264E_PIXEL_SIZES]; /* filled by the analysis set-up */
  QV264E_IntraCmpX3Fxn intra_sad_x3[QV264E_INTRA_X3_SLOTS];
  QV264E_IntraCmpX3Fxn intra_satd_x3[QV264E_INTRA_X3_SLOTS];
  QV264E_IntraCmpX3Fxn intra_cmp_x3[QV264E_INTRA_X3_SLOTS]; /* filled by the analysis set-up */
  QV264E_PixelVarFxn var_16x16;
  QV264E_PixelVarFxn var_8x8;
  QV264E_PixelBandsFxn bands_16x16;

  QV264E_Sub4x4DctFxn sub4x4_dct;
  QV264E_SubNxNDctFxn sub8x8_dct;
  QV264E_SubNxNDctFxn sub16x16_dct;
  QV264E_Sub8x8Dct8Fxn sub8x8_dct8;
  QV264E_Sub16x16Dct8Fxn sub16x16_dct8;
  QV264E_Add4x4IdctFxn add4x4_idct;
  QV264E_AddNxNIdctFxn add8x8_idct;
  QV264E_AddNxNIdctFxn add16x16_idct;
  QV264E_Add8x8Idct8Fxn add8x8_idct8;
  QV264E_Add16x16Idct8Fxn add16x16_idct8;
  QV264E_DctDcFxn dct2x2dc;
  QV264E_DctDcFxn dct4x4dc;
  QV264E_DctDcFxn idct4x4dc;
  QV264E_AddIdctDcFxn add16x16_idct_dc;
  QV264E_AddIdctDcFxn add8x8_idct_dc;
  QV264E_Sub8x8DctDcFxn sub8x8_dct_dc;

  QV264E_Zigzag4x4Fxn zigzag_scan_4x4_frame;
  QV264E_Zigzag8x8Fxn zigzag_scan_8x8_frame;
  QV264E_Zigzag4x4AcFxn zigzag_scan_4x4ac_frame;
  QV264E_Zigzag2x2DcFxn zigzag_scan_2x2dc_frame;

  QV264E_Quant4x4Fxn quant_4x4;
  QV264E_Quant8x8Fxn quant_8x8;
  QV264E_Quant4x4x4Fxn quant_4x4x4;
  QV264E_QuantDcFxn quant_4x4_dc;
  QV264E_QuantDcFxn quant_2x2_dc;
  QV264E_Dequant4x4Fxn dequant_4x4;
  QV264E_Dequant8x8Fxn dequant_8x8;
  QV264E_Dequant4x4Fxn dequant_4x4_dc;
  QV264E_Dequant2x2DcFxn dequant_2x2_dc;
  QV264E_DecimateFxn decimate_score15;
  QV264E_DecimateFxn decimate_score16;
  QV264E_DecimateFxn decimate_score64;

  QV264E_AvgFxn avg[QV264E_AVG_SIZES];
  QV264E_McCopyFxn mc_copy_w16;
  QV264E_McCopyFxn mc_copy_w8;
  QV264E_McCopyFxn mc_copy_w4;
  QV264E_McChromaFxn mc_chroma;
  QV264E_HpelFilterFxn hpel_filter;
  QV264E_McHpelFxn mc_hpel_h;
  QV264E_McHpelFxn mc_hpel_v;
  QV264E_McHpelFxn mc_hpel_hv;
  QV264E_LowresFxn frame_init_lowres_core;
  QV264E_StoreInterleaveFxn store_interleave_chroma;
  QV264E_LoadDeinterleaveFxn load_deinterleave_chroma_fenc;
  QV264E_LoadDeinterleaveFxn load_deinterleave_chroma_fdec;
  QV264E_MemcpyAlignedFxn memcpy_aligned;
  QV264E_MemzeroAlignedFxn memzero_aligned;

  QV264E_DeblockFxn deblock_h_luma;
  QV264E_DeblockFxn deblock_v_luma;
  QV264E_DeblockFxn deblock_h_chroma;
  QV264E_DeblockFxn deblock_v_chroma;
  QV264E_DeblockIntraFxn deblock_h_luma_intra;
  QV264E_DeblockIntraFxn deblock_v_luma_intra;
  QV264E_DeblockIntraFxn deblock_h_chroma_intra;
  QV264E_DeblockIntraFxn deblock_v_chroma_intra;

  QV264E_PlaneInterleaveFxn plane_copy_interleave;
  QV264E_PlaneDeinterleaveFxn plane_copy_deinterleave;

  QV264E_FloatLog2Fxn float_log2;
  QV264E_PixelVar2Fxn var2_8x8;
  QV264E_OptimizeChromaDcFxn optimize_chroma_2x2_dc;
} QV264E_FXN_TABLE;

/* Last-coefficient finders by the standard's residual block category (ctxBlockCat 0..5:
 * luma DC 16, luma AC 15, luma 4x4 16, chroma DC 4, chroma AC 15, luma 8x8 64 coefficients).
 * Constant; shared by every encoder. */
extern const QV264E_CoeffLastFxn QV264E_coeff_last[6];

/* ---- Initialisers --------------------------------------------------------------------------- */

/* Portable initialisers: each fills its slots of a table with the portable members; none looks at
 * the capability word. */
void InitPredictFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void InitPixelFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void InitDctFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void InitZigzagFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void InitQuantFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void InitDeblockFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);
void InitPixelMcFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpu);

/* QV264E_GetKernelCpuMask: the capability bits this build has SIMD members for and the running
 * processor has (QV264E_CPU_NEON on arm64; on x86-64 the levels from SSE2 up to the first one the
 * processor lacks; 0 elsewhere). A creator that gets 0 runs no SIMD pass and logs no SIMD line. */
uint32_t QV264E_GetKernelCpuMask(void);

/* QV264E_InitPortableFxn: step one of filling a freshly cleared table: the seven portable
 * initialisers in order (predict, pixel, dct, zigzag, quant, deblock, pixel mc). */
void QV264E_InitPortableFxn(QV264E_FXN_TABLE *pTable);

/* QV264E_InitSimdFxn: the SIMD replacement pass (pixel mc, pixel, predict, dct, zigzag, quant,
 * deblock), run only for the bits of uiCpuMask that this build supports; with 0 it changes
 * nothing. An x86-64 level counts only together with every level below it. Must follow
 * QV264E_InitPortableFxn. */
void QV264E_InitSimdFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpuMask);

/* QV264E_InitFxnTable: both passes; uiCpuMask 0 gives the portable table, QV264E_GetKernelCpuMask()
 * the full one. The three selected groups (cmp_x3, cmp_x4, intra_cmp_x3) are left as they were. */
void QV264E_InitFxnTable(QV264E_FXN_TABLE *pTable, uint32_t uiCpuMask);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_CODEC_H264_KERNELS_KERNELS_H */
