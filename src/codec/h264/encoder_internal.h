// Declarations shared by the encoder's own sources (src/codec/h264/ and its stage folders) only.
#ifndef LUMORA_CODEC_H264_ENCODER_INTERNAL_H
#define LUMORA_CODEC_H264_ENCODER_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include "codec/h264/entropy/bitstream.h"
#include "codec/h264/iqv264e_api.h"
#include "codec/h264/kernels/kernels.h"

// ---------------------------------------------------------------------------------------------
// Limits and fixed values
// ---------------------------------------------------------------------------------------------
constexpr int32_t kQv264eAlignment = 16;    // plane alignment
constexpr int32_t kQv264eMaxBlocks = 1024;  // memory manager table
constexpr int32_t kQv264eMaxMbs = 22000;    // largest maximum picture, in macroblocks
constexpr int32_t kQv264eMaxStride = 3840;  // largest input luma pitch
constexpr int32_t kQv264eMaxRefs = 16;      // short + long-term references
constexpr int32_t kQv264eMaxStoreEntries = kQv264eMaxRefs + 1;
constexpr uint32_t kQv264eMinNalBuffer = 131072;  // smallest raw NAL buffer
constexpr int32_t kQv264eSliceGuardBytes = 4096;  // a slice ends this far before the buffer end
constexpr int32_t kQv264eSliceCountLimit = 1024;
constexpr int32_t kQv264eMaxThreads = 4;     // thread contexts of one encoder
constexpr int32_t kQv264eMaxHeldNals = 8;    // NAL units a band keeps for the caller
constexpr int32_t kQv264eLumaBorder = 32;    // reconstructed luma border, samples
constexpr int32_t kQv264eChromaBorder = 16;  // reconstructed chroma border, Cb/Cr pairs and rows
constexpr int32_t kQv264eLowresBorder = 32;  // half-resolution luma border of the pre-analysis
constexpr int32_t kQv264eHpelBand = 16;      // rows of a half-sample plane built at once
constexpr int32_t kQv264eHpelTile = 64;      // and its columns
constexpr int32_t kQv264eQpCount = 52;
constexpr uint64_t kQv264eSpsPpsUserWord = 0xaf001ab0ull;

// Macroblock type codes.
constexpr int32_t kMbI4x4 = 0;  // intra NxN: 4x4, or 8x8 once written (the transform flag says)
constexpr int32_t kMbI8x8 = 1;  // intra 8x8 as chosen by the analysis
constexpr int32_t kMbI16x16 = 2;
constexpr int32_t kMbIPcm = 3;
constexpr int32_t kMbP = 4;
constexpr int32_t kMbP8x8 = 5;
constexpr int32_t kMbPSkip = 6;

// Partition codes beside types 4 and 5.
constexpr int32_t kPart16x16 = 16;
constexpr int32_t kPart16x8 = 14;
constexpr int32_t kPart8x16 = 15;
constexpr int32_t kPart8x8 = 13;

// Neighbour flags.
constexpr uint8_t kNeighLeft = 1;
constexpr uint8_t kNeighTop = 2;
constexpr uint8_t kNeighTopRight = 4;
constexpr uint8_t kNeighTopLeft = 8;

// Slice type codes (slice_type is the code + 5).
constexpr int32_t kSliceP = 0;
constexpr int32_t kSliceI = 2;

// NAL unit types.
constexpr int32_t kNalSlice = 1;
constexpr int32_t kNalIdr = 5;
constexpr int32_t kNalSei = 6;
constexpr int32_t kNalSps = 7;
constexpr int32_t kNalPps = 8;
constexpr int32_t kNalPrefix = 14;

// Frame types of the frame loop.
constexpr int32_t kFrameKey = 3;
constexpr int32_t kFrameP = 0;

// Non-zero count of an unavailable neighbour in the cache grid.
constexpr uint8_t kNnzUnavailable = 0x80;

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------
struct QV264E_MEM_MANAGE {
  uint64_t ullUserData;
  int32_t iValid;
  int32_t iCount;
  void *apBlock[kQv264eMaxBlocks];
  IQV264E_MALLOC_FXN MallocFxn;
  IQV264E_FREE_FXN FreeFxn;
};

// The control values as applied; copied whole into every thread context.
struct QV264E_PARAMS {
  int32_t iKeyInterval;
  int32_t iSliceBytes;
  int32_t iProfile;
  int32_t iLevel;
  int32_t bCabac;
  int32_t bDct8x8;
  int32_t iMIR;
  float fPeakRatio;
  double dPeakRatio;
  float fSkipThresh;
  int32_t iQuality;
  int32_t iWidth;
  int32_t iHeight;
  int32_t iStride;
  int32_t iRcType;
  int32_t iBitRate;      // bit/s
  int32_t iPeakBitRate;  // bit/s
  float fFrameRate;
  int32_t iHierarchical;
  int32_t iSvc;
  int32_t iTemporalLayerNum;
  int32_t iSmallPFrame;
  int32_t iLayerRcMode;
  int32_t iDesktopShare;
  int32_t bSkip;
  float fMinQp;
  float fMaxQp;
  int32_t bQpLimits;
  int32_t isFastEncode;
  int32_t isAdaptQPmax;
  int32_t iFMEThresh;
  int32_t isEnhanceRegion;
  int32_t bFmo;
  int32_t iSliceLimit;  // slice size limit in bytes (0x7FFFFFFF when unlimited)
  int32_t iMirLimit;    // intra refresh counter limit (-1 when off)
  int32_t iMirCounter;
  int32_t bLayersChanged;
  int32_t iLevelOverride;  // level_idc forced by IQV264E_GetSpsPps, else 0
};

struct QV264E_SPS {
  int32_t iProfileIdc;
  int32_t bConstraintSet0;
  int32_t bConstraintSet1;
  int32_t bConstraintSet2;
  int32_t bConstraintSet3;
  int32_t iLevelIdc;
  int32_t iSpsId;
  int32_t iChromaFormatIdc;
  int32_t iLog2MaxFrameNum;
  int32_t iPocType;
  int32_t iLog2MaxPocLsb;
  int32_t iNumRefFrames;
  int32_t bGapsInFrameNumAllowed;
  int32_t iWidthMbs;  // held wider than the standard's 8-bit counts need
  int32_t iHeightMbs;
  int32_t bFrameMbsOnly;
  int32_t bDirect8x8Inference;
  int32_t bFrameCropping;
  int32_t iCropLeft;
  int32_t iCropRight;
  int32_t iCropTop;
  int32_t iCropBottom;
  int32_t bVui;
  int32_t bBitstreamRestriction;
  int32_t iLog2MaxMvLength;
  int32_t iNumReorderFrames;
  int32_t iMaxDecFrameBuffering;
};

struct QV264E_PPS {
  int32_t iPpsId;
  int32_t iSpsId;
  int32_t bCabac;
  int32_t iNumRefIdxL0DefaultMinus1;
  int32_t iChromaQpIndexOffset;
  int32_t bDeblockingControl;
  int32_t bTransform8x8;
  int32_t iSecondChromaQpIndexOffset;
};

// One entry of the frame stores: a reconstructed picture and its per-macroblock data.
struct QV264E_FRAME {
  int32_t iKey;  // picture order count, -1 = empty
  int32_t iFrameNum;
  int32_t iFrameType;
  int32_t iMarking;
  int32_t iLongIdx;
  uint8_t *pucLumaBuf;  // plane with its borders
  uint8_t *pucChromaBuf;
  uint8_t *pucY;   // first visible luma sample
  uint8_t *pucUV;  // first visible Cb/Cr pair
  // Half-sample planes of a reference, at the luma pitch: horizontal (between x and x + 1),
  // vertical (between y and y + 1) and centre, each at the position of its top-left full sample.
  uint8_t *apucHpelBuf[3];
  uint8_t *apucHpel[3];
  uint8_t *pucHpelBands;  // per band of 16 rows (from the top of the border): built
  int32_t iHpelTiles;     // tiles of 64 columns per band, each with its own built flag
  int32_t iHpelFlags;     // bands x tiles
  // Half-resolution luma of the pre-analysis and its per-macroblock vectors (quarter samples of
  // the half-resolution plane).
  uint8_t *pucLowresBuf;
  uint8_t *pucLowres;
  int16_t *psLowresMv;
  uint8_t *pucIntraHint;  // per macroblock: the pre-analysis found intra within 3x the inter cost
  // Per-macroblock data, for deblocking and temporal candidates.
  int8_t *pcMbType;
  uint8_t *pucMbQp;
  uint8_t *pucMbT8x8;
  uint8_t *pucMbNeigh;
  int8_t *pcMbRef;
  int16_t *psMbMv;    // 4 x (x, y) per macroblock
  uint8_t *pucMbNnz;  // 16 per macroblock
  int16_t *psMbCbp;
  int32_t iRefCount;
  int32_t aiRefKeys[kQv264eMaxRefs];
};

// One macroblock of a row, kept for the row below.
struct QV264E_MBROWINFO {
  int8_t acIntraModes[16];  // 4x4 modes in raster order; 2 when not intra NxN
  uint8_t ucChromaMode;
  uint8_t aucNnzLuma[16];   // raster order
  uint8_t aucNnzChroma[8];  // Cb 2x2 then Cr 2x2, raster order
  int16_t asMv[4][2];
  int16_t asMvd[4][2];
  int32_t iType;
  int16_t sCbp;
  uint8_t ucQp;
  uint8_t ucT8x8;
  uint8_t ucSkipped;
  int8_t cRef;
};

// The current macroblock and the edges of its neighbours.
struct QV264E_MBCACHE {
  int32_t aiNeighType[4];     // top-left, top, top-right, left; -1 when unavailable
  uint8_t aucNnz[6 * 8];      // non-zero grid (kNnzUnavailable for unavailable neighbours)
  int8_t acIntraMode[5 * 6];  // -1 for unavailable neighbours
  int8_t acRef[5];
  int16_t asMv[3 * 4][2];
  int16_t asMvd[3 * 4][2];
};

// Coefficients of one macroblock, in zig-zag order.
struct QV264E_COEFS {
  int16_t asLuma[16][16];     // 4x4 blocks in coding order (intra 16x16: AC in 1..15)
  int16_t asChromaAc[8][16];  // Cb 0..3 then Cr 0..3, AC in 1..15
  int16_t asLumaDc[16];
  int16_t asLuma8x8[4][64];
  int16_t asCbDc[16];  // 4 used
  int16_t asCrDc[16];  // 4 used
};

// A motion vector in quarter samples.
struct QV264E_MV {
  int16_t sX;
  int16_t sY;
};

// Motion-vector limits of the current macroblock, quarter samples, inclusive.
struct QV264E_MV_LIMITS {
  int32_t iMinX;
  int32_t iMaxX;
  int32_t iMinY;
  int32_t iMaxY;
};

// The intra candidates the analysis keeps while it tries the next size.
struct QV264E_INTRA_SAVE {
  uint8_t aucRec[16 * 32];  // reconstructed luma rows of the reconstruction block
  uint8_t aucNnz[16];       // luma counts in coding order
  int32_t iCbpLuma;
};

// Quantisation tables of one thread context.
struct QV264E_QUANT {
  // 4x4 lists: 0 intra Y, 1 intra Cb, 2 intra Cr, 3 inter Y, 4 inter Cb, 5 inter Cr.
  uint16_t aausMf4[6][kQv264eQpCount][16];
  uint16_t aausBias4[6][kQv264eQpCount][16];
  // 8x8 lists: 0 intra Y, 1 inter Y.
  uint16_t aausMf8[2][kQv264eQpCount][64];
  uint16_t aausBias8[2][kQv264eQpCount][64];
  int32_t aaiDequant4[6][6][16];
  int32_t aaiDequant8[2][6][64];
  // Coefficient-threshold tables: 18 strength levels.
  int16_t asThresh4[18][16];
  int16_t asThresh8[18][64];
  int16_t asThreshChroma[18][16];
  // Motion-vector cost tables: 31 shared tables, centred, for components -8192..8192.
  int16_t *apsMvCostBase[31];
  const int16_t *apsMvCost[kQv264eQpCount];  // the table of each QP, at its centre
};

constexpr int32_t kQuantIntraY = 0;
constexpr int32_t kQuantIntraCb = 1;
constexpr int32_t kQuantIntraCr = 2;
constexpr int32_t kQuantInterY = 3;
constexpr int32_t kQuantInterCb = 4;
constexpr int32_t kQuantInterCr = 5;

// Bits predictor of a picture part: (complexity x coefficient + offset) / (scale x count).
struct QV264E_RC_PRED {
  double dCoef;
  double dCount;
  double dDecay;
  double dOffset;
  double dFloor;
};

constexpr int32_t kQv264eRcRing = 60;  // frames of the rate window's bit ring

// Rate-control record of one thread context (the main context's is the master; workers get a
// copy per frame). The per-row arrays are shared by every copy: each band writes its own rows.
struct QV264E_RC {
  double dFrameRate;
  double dBitRate;
  double dPeakBitRate;
  int32_t iMbWidth;
  int32_t iMbHeight;
  int32_t iMbCount;
  int32_t iQp;   // frame QP rounded (may exceed the maximum QP by up to 18)
  float fQp;     // current QP, moved by the row corrections
  float fQpSum;  // sum of the macroblock QPs of the frame
  float fExpectedQp;
  int64_t llBufferFill;
  double dBufferSize;
  double dAvail;
  double dBitsPerFrame;
  QV264E_RC_PRED astFramePred[3];
  int32_t bSmallBuffer;
  int32_t iComplexity;
  double dRateFactor;
  double dCplxSum;
  double dWantedSum;
  double dDecay;
  double dShortCplxSum;
  double dShortCplxCount;
  double dLastScale;
  double adLastScale[3];
  int32_t iLastKind;
  double dQpAvgSum;
  double dQpAvgWeight;
  int32_t iType;
  double dPeakSum;
  double dMeasure;
  int32_t iFrameBitLimit;
  double dPredictedBits;
  QV264E_RC_PRED aastRowPred[3][2];  // per kind
  int32_t iFpsInt;
  int32_t iWindowLen;
  int64_t llWindowPeak;
  int64_t llHalfRate;
  int64_t llWindowBudget;
  int64_t llWindowSum;
  int32_t iRingPos;
  int32_t aiRing[kQv264eRcRing];
  double dPeakRatio;
  int64_t llFrameCounter;
  int32_t iKeyInterval;
  int32_t iFrameKind;
  int32_t iPrevKind;  // kind of the frame the previous row arrays belong to (-1 none)
  // Per macroblock row, [0] current frame, [1] previous frame; exchanged at every frame end.
  int32_t *apiRowCplx[2];
  int32_t *apiRowBits[2];
  float *apfRowQp[2];
  float fMinQp;
  float fMaxQp;
  int32_t iFrameQp;  // returned frame QP
  int32_t bSkip;
  int32_t bLongTerm;
  int32_t iFrameTarget;  // type 0
  int64_t llType0Counter;
  int64_t llFrameCplx;  // the rows' complexity summed, once per frame at its start
  // This thread context's band: rows [iBandFirst, iBandEnd), its complexity and bit budget.
  int32_t iBandFirst;
  int32_t iBandEnd;
  int32_t iBandCplx;
  int32_t iBandBudget;
  int32_t iThreads;
  int32_t iMbQp;  // QP of the macroblock being coded
  // The bits of the row being coded, summed here and stored in apiRowBits[0] at the row's end:
  // the bands' rows share cache lines of that array.
  int64_t llRowBitsRun;
};

// The slice's entropy coder. The frame loop writes slice headers and NAL framing itself and
// hands every macroblock and the slice end to these entries, so another coder (CABAC) plugs in
// beside CAVLC without touching the loop.
struct QV264E_CTX;
struct QV264E_THREADPOOL;
struct QV264E_SYNC_LIST;

// The CABAC arithmetic coder of one thread context (entropy/cabac.cpp).
constexpr int32_t kQv264eCabacContexts = 460;
struct QV264E_CABAC {
  int32_t iLow;          // interval base, 10 bits of extra precision below the next output byte
  int32_t iRange;        // interval width, 510 after initialisation
  int32_t iQueue;        // bits of low ready above the byte position (-9 after initialisation)
  int32_t iOutstanding;  // held 0xFF bytes (carry pending)
  uint8_t *pucStart;     // first byte of the slice data
  uint8_t *pucCur;
  uint8_t *pucEnd;
  uint8_t aucState[kQv264eCabacContexts];  // combined state per context: 1..126
};

// What the slice loop keeps of the coder before a macroblock it may code again in a new slice.
struct QV264E_ENTROPY_STATE {
  QV264E_BITWRITER stBw;
  QV264E_CABAC stCabac;
  uint8_t ucLastByte;  // a carry may change the byte before the cursor
};

struct QV264E_ENTROPY {
  // One analysed and coded macroblock (a skipped one too); IQV264E_ERR_MB_TYPE, with nothing
  // written, for a type the coder cannot write.
  uint32_t (*WriteMb)(QV264E_CTX *pCtx);
  // Ends the slice's data (pending skip run or termination, trailing bits).
  void (*EndSlice)(QV264E_CTX *pCtx);
  // Bytes of slice data written so far.
  int32_t (*Bytes)(const QV264E_CTX *pCtx);
  // Starts the slice data after the slice header.
  void (*StartSlice)(QV264E_CTX *pCtx);
  // Bits written so far; the slice loop and the rate control take differences of it.
  int64_t (*Pos)(const QV264E_CTX *pCtx);
  // The coder state before a macroblock, and its restoration when the macroblock moves to a new
  // slice.
  void (*Save)(const QV264E_CTX *pCtx, QV264E_ENTROPY_STATE *pState);
  void (*Restore)(QV264E_CTX *pCtx, const QV264E_ENTROPY_STATE *pState);
};

// The coder of the picture parameter set's entropy_coding_mode_flag (cabac.cpp), and each coder.
const QV264E_ENTROPY *QV264E_GetEntropy(int32_t bCabac);
const QV264E_ENTROPY *QV264E_GetCavlc();
const QV264E_ENTROPY *QV264E_GetCabac();

// ---------------------------------------------------------------------------------------------
// The encoder context
// ---------------------------------------------------------------------------------------------
// Per-frame state: the input planes, picture geometry, counters, frame type, the reference
// store and list, and what the pre-analysis measured. Set up by the frame loop before the slices.
struct QV264E_FRAME_CTX {
  const uint8_t *apucIn[3];
  int32_t aiInPitch[3];
  uint8_t *apucInternal[3];
  // Per-macroblock QP offsets handed to the rate control (none of the encoder's own stages fills
  // them: the offsets stay 0 unless a caller inside the library sets them).
  int8_t *pcMbQpOffset;
  // Per macroblock, the pre-analysis cost of its block: the rate control's macroblock complexity.
  int32_t *piMbCost;
  int32_t bPad;
  int32_t iCodedWidth;
  int32_t iCodedHeight;
  int32_t iLumaPitchIn;
  int32_t iChromaWidth;
  int32_t iChromaPitchIn;
  int32_t iMbWidth;
  int32_t iMbHeight;
  int32_t iMbCount;
  int32_t iRefPitchY;
  int32_t iRefPitchC;
  uint64_t ullFrameCounter;
  int64_t llLastKeyFrame;
  int64_t llCurFrame;
  int32_t iGroupCounter;
  int32_t iFrameType;
  int32_t iPoc;
  int32_t iFrameNum;
  int32_t iIdrPicId;
  int32_t bRefFlag;
  int32_t iFrameNalRefIdc;
  int32_t iTemporalId;
  int32_t iRefsAvailable;
  int32_t iRefsActive;
  int32_t bUseLtr;
  int32_t bMarkLtr;
  int32_t iFrameQp;
  int64_t llFrameBits;
  int32_t iIntraMbCount;
  QV264E_FRAME astShort[kQv264eMaxStoreEntries];
  QV264E_FRAME astLong[kQv264eMaxRefs];
  QV264E_FRAME *pstRec;
  QV264E_FRAME *apstRef[kQv264eMaxRefs];  // the reference list of the P frame, most recent first
  int32_t bLoopFilter;                    // the frame's reconstruction is deblocked
  int32_t iLowresPitch;
  double dIntraShare;
  double dMeanMotion;
  double adIntraShareHist[5];
  double adMotionHist[5];
  int32_t bHighMotion;
  int32_t bSceneChange;
  int32_t bIntra8x8InPFrame;  // the P-slice intra sizes of this frame
  int32_t bIntra4x4InPFrame;
  // Rate control, temporal layers and long-term references.
  int32_t iComplexity;  // the pre-analysis' frame complexity
  int32_t iLayerRestartPoc;
  int32_t bAnchor;           // a layer anchor: predicts from an older picture of its layer
  int32_t iPrevRefFrameNum;  // frame_num of the last reference picture
  int32_t iLtrPos;           // long-term position used (-1 none)
  int32_t bDeferMark;
  int32_t bDeferUse;
  int32_t iDeferKey;
  int32_t iLtrWritePos;
  int32_t iSaveSlot;       // where the picture is filed: long-term position, or short-term entry
  int32_t iEvictNum;       // frame_num of the short-term picture it pushes out, -1 none
  int32_t bMaxLtIdxSet;    // the decoder's maximum long-term index has been raised since the key
  int32_t bRaiseMaxLtIdx;  // this frame raises it before marking
};

// Per-slice state: the slice being written and its pending skip run.
struct QV264E_SLICE_CTX {
  int32_t iSliceType;
  int32_t iSliceNum;
  int32_t iSliceFirstMb;
  int32_t iSliceLastMb;  // last macroblock written into the current slice
  int32_t iSliceQp;
  int32_t iSkipRun;
  int32_t bPrefixSent;  // the next slice's prefix NAL unit went out with a first pass
};

// Per-macroblock state of one worker: its buffers, the row records and neighbour cache, the
// current macroblock's position, QP and masks, and the decision being made. A worker thread owns
// one of these; nothing in it is shared between workers.
struct QV264E_MB_CTX {
  uint8_t *pucSrcBlk;  // pitch 16: luma 16 rows, then Cb | Cr 8 rows
  uint8_t *pucRecBlk;  // pitch 32, see QV264E_REC_* offsets
  QV264E_COEFS *pstCoefs;
  int16_t *psDctScratch;  // 256 coefficients
  int16_t *psDcScratch;   // 16 values
  QV264E_INTRA_SAVE *pstSave4x4;
  QV264E_INTRA_SAVE *pstSave8x8;
  QV264E_MBROWINFO *apstRow[2];  // 0 current row, 1 the row above
  uint32_t *apuiBestMv[2];
  QV264E_MBCACHE stCache;
  int32_t iRowInfoCount;
  int32_t iMbIdx;
  int32_t iMbX;
  int32_t iMbY;
  int32_t iRecOffsetY;
  int32_t iRecOffsetC;
  int32_t iQp;
  int32_t iChromaQp;
  int32_t iQpDelta;  // the QP difference to the previous macroblock, wrapped into -26..25
  int32_t iPrevType;
  int32_t iPrevQp;
  int32_t iPrevQpDelta;
  int32_t iPrevCbp;
  int32_t iT8x8Ctx;
  int32_t iLambda;
  uint8_t ucNeigh;
  uint8_t aucMask8x8[4];
  uint8_t aucMask4x4[16];
  int32_t iMbType;
  int32_t iPartition;
  int32_t bTransform8x8;
  int32_t iI16Mode;
  int8_t acI4Mode[16];  // internal modes, coding order
  int8_t acI8Mode[4];
  int32_t iChromaMode;
  int32_t iCbpLuma;
  int32_t iCbpChroma;
  int32_t iCbp;
  int32_t iBestI4Cost;
  int32_t iBestI8Cost;
  QV264E_MV_LIMITS stMvLimits;
  QV264E_MV stSkipMv;
  int32_t bSkipMvValid;    // the skip vector lies inside the limits
  int32_t bSkipPredReady;  // the skip probe left the skip prediction in the reconstruction block
  QV264E_MV stMv;          // chosen vector (16x16)
  QV264E_MV stMvp;         // its predictor
  int32_t iRef;            // chosen reference index
};

struct QV264E_CTX {
  uint32_t uiState;  // first word: tested by every entry point
  // Identity.
  uint64_t ullUserData;
  uint32_t uiCpu;
  int32_t iAlign;
  int32_t iThreadIdx;
  QV264E_CTX *apThreadCtx[kQv264eMaxThreads];
  QV264E_THREADPOOL *pstPool;  // main context only, with two or more threads
  // The band of macroblock rows this context codes in the current frame and its result.
  int32_t iBandFirstRow;
  int32_t iBandEndRow;
  uint32_t uiBandResult;
  uint64_t ullJobUs;       // time the last pool job of this context took, waits left out
  int32_t bDeblockInBand;  // this frame's deblocking runs in the band jobs, behind the bands
  // With it: no second pass can code this frame's bands again, so each band publishes its rows
  // as it codes them and the deblocking follows them inside the band.
  int32_t bPublishRows;
  // Main context, with two or more threads: the rows shared by a frame-wide pool job, each
  // thread's job time in the current frame and the calling thread's time inside the pool's
  // waits; the sums over the frames so far of the frame time and the threads' time without a
  // job (summed over the threads).
  struct QV264E_ROW_SYNC *pstRowSync;
  uint64_t aullThreadJobUs[kQv264eMaxThreads];
  uint64_t ullPoolWaitUs;
  uint64_t ullStatFrameUs;
  uint64_t ullStatIdleUs;
  uint32_t uiStatFrames;

  // Init values.
  int32_t iMaxWidth;
  int32_t iMaxHeight;
  int32_t iMaxWidthAligned;
  int32_t iMaxHeightAligned;
  int32_t iThreadNum;
  int32_t iShortTermRefFrmCnt;
  int32_t iLongTermRefFrmCnt;
  int32_t iLongTermRefFrmInterval;
  int32_t iRefNum;

  // Applied parameters.
  QV264E_PARAMS stParam;

  // Callbacks.
  IQV264E_MALLOC_FXN MallocFxn;
  IQV264E_FREE_FXN FreeFxn;
  IQV264E_LOG_FXN LogFxn;
  IQV264E_STREAM_FXN StreamFxn;

  QV264E_MEM_MANAGE stMM;

  // Pending control record.
  tagIQV264E_CTRL_PARAM stPending;
  int32_t bPending;

  // Bitstream state.
  const QV264E_ENTROPY *pstEntropy;
  QV264E_BITWRITER stBw;
  QV264E_CABAC stCabac;
  uint8_t *pucRawBuf;
  uint8_t *pucNalBuf;
  uint32_t uiRawSize;
  uint32_t uiNalSize;
  int32_t iNalType;
  int32_t iNalRefIdc;
  tagIQV264E_NAL stNal;
  QV264E_SPS stSps;
  QV264E_PPS stPps;
  int64_t llStreamBytes;  // bytes of the frame's NAL units so far
  // With several threads a band's NAL units wait in the output buffer, one after the other,
  // until every band is done; they then reach StreamFxn in band order.
  int32_t bHoldNals;
  uint32_t uiNalUsed;
  int32_t iHeldNals;
  tagIQV264E_NAL astHeldNal[kQv264eMaxHeldNals];
  int32_t bNalDropped;  // a unit of this band found no room: the frame cannot go out whole

  // Rate control and quantiser tables.
  QV264E_RC stRc;
  QV264E_QUANT *pstQuant;

  // Kernels.
  QV264E_FXN_TABLE stFxn;

  // Analysis settings.
  int32_t iAnalyseQuality;
  int32_t bIntra4x4InI;
  int32_t bIntra8x8InI;
  int32_t bIntra8x8InP;
  int32_t bIntra4x4InP;
  int32_t iLevelMvRangeY;   // the level's vertical vector range, quarter samples: [-R, R - 1]
  int32_t iPrevComplexity;  // pre-analysis complexity of the previous frame
  float fQuietFrames;       // desktop sharing: half the run of quiet frames
  int32_t bDecimate;
  int32_t bSubPel;
  // Per QP, the SAD of an 8x8 luma residual up to which every inter 4x4 level is 0 (-1: none).
  int32_t aiZeroSadInter[kQv264eQpCount];

  // Frame, slice and macroblock state.
  QV264E_FRAME_CTX stFrm;
  QV264E_SLICE_CTX stSlice;
  QV264E_MB_CTX stMb;
};

// ---------------------------------------------------------------------------------------------
// Reconstruction block layout (pitch 32): row 0 holds the top neighbours, luma rows 1..16 with
// the left column at column 7; chroma: row 17 holds the top neighbours, rows 18..25 Cb at
// columns 8..15 and Cr at 24..31, left columns at 7 and 23.
// ---------------------------------------------------------------------------------------------
constexpr int32_t kRecPitch = 32;
constexpr int32_t kSrcPitch = 16;
constexpr int32_t kRecLuma = 1 * kRecPitch + 8;
constexpr int32_t kRecCb = 18 * kRecPitch + 8;
constexpr int32_t kRecCr = kRecCb + 16;
constexpr int32_t kRecBlkBytes = 26 * kRecPitch;
constexpr int32_t kSrcLuma = 0;
constexpr int32_t kSrcCb = 16 * kSrcPitch;
constexpr int32_t kSrcCr = kSrcCb + 8;
constexpr int32_t kSrcBlkBytes = 24 * kSrcPitch;

// Coding order of the 4x4 luma blocks.
extern const uint8_t kBlk4x4X[16];
extern const uint8_t kBlk4x4Y[16];
// Non-zero grid position of luma blocks 0..15 (coding order), Cb 0..3, Cr 0..3, then the DC
// flags of luma, Cb and Cr.
extern const uint8_t kNnzScan[16 + 8 + 3];
// Intra-mode grid position of luma blocks 0..15 (coding order).
extern const uint8_t kModeScan[16];

// Every non-zero grid position of the macroblock's own blocks (all of kNnzScan) to 0: the luma
// rows 2..5 at columns 4..7, Cb at rows 1..2 and Cr at rows 4..5 at columns 1..2, and the three
// DC flags.
inline void QV264E_ClearOwnNnz(QV264E_MBCACHE *pCache) {
  uint8_t *p = pCache->aucNnz;
  for (int32_t r = 2; r < 6; ++r)
    memset(p + r * 8 + 4, 0, 4);
  for (int32_t r : {1, 2, 4, 5})
    memset(p + r * 8 + 1, 0, 2);
  p[1 * 8 + 3] = 0;
  p[0] = 0;
  p[3 * 8 + 0] = 0;
}

// Every intra-mode grid position of the macroblock's own blocks (all of kModeScan) to cMode: rows
// 1..4 at columns 1..4.
inline void QV264E_SetOwnIntraModes(QV264E_MBCACHE *pCache, int8_t cMode) {
  for (int32_t r = 1; r < 5; ++r)
    memset(pCache->acIntraMode + r * 6 + 1, cMode, 4);
}

// ---------------------------------------------------------------------------------------------
// Logging, memory and bounded copies (encoder_api.cpp)
// ---------------------------------------------------------------------------------------------
#define QV264E_LOG(ctx, level, ...)                                                        \
  do {                                                                                     \
    if ((ctx)->LogFxn != nullptr) (ctx)->LogFxn((ctx)->ullUserData, (level), __VA_ARGS__); \
  } while (0)

// A cleared context block on whole cache lines of its own from the caller's allocator (null when it
// fails), and its release with every block of its memory manager.
QV264E_CTX *QV264E_AllocContext(uint64_t ullUser, IQV264E_MALLOC_FXN MallocFxn);
void QV264E_ReleaseContext(QV264E_CTX *pCtx);
// Kernel table and capability words of a fresh context; the set-up log lines of the CPU, the
// alignment and the maximum size.
void QV264E_InitArch(QV264E_CTX *pCtx);
void QV264E_LogSetup(const QV264E_CTX *pCtx);
void QV264E_InitMM(QV264E_CTX *pCtx);
void *QV264E_MmMalloc(QV264E_MEM_MANAGE *pMM, uint32_t uiSize, uint32_t uiAlign);
void QV264E_DestroyMM(QV264E_MEM_MANAGE *pMM);
int vxe_memcpy_s(void *pDst, size_t uiDstSize, const void *pSrc, size_t uiCount);
int vxe_memset_s(void *pDst, size_t uiDstSize, int iValue, size_t uiCount);

// ---------------------------------------------------------------------------------------------
// NAL units and parameter sets (nal.cpp)
// ---------------------------------------------------------------------------------------------
uint32_t QV264E_RawBufferSize(int32_t iMaxWidthAligned, int32_t iMaxHeightAligned);
uint32_t QV264E_NalBufferSize(uint32_t uiRawSize);
void QV264E_InitNal(QV264E_CTX *pCtx);
void QV264E_StartNal(QV264E_CTX *pCtx, int32_t iNalType, int32_t iNalRefIdc);
// Builds the NAL unit in the output buffer; iKind 1 for a slice, 0 otherwise.
void QV264E_EndNal(QV264E_CTX *pCtx, int32_t iKind, int64_t *pllBits);
void QV264E_EndSpsPpsNal(QV264E_CTX *pCtx, tagIQV264E_NAL *pstOut);
// Emulation prevention from raw bytes into out; returns bytes written, or -1 when it would not
// fit uiOutCap.
int64_t QV264E_EscapeNal(const uint8_t *pucRaw, uint32_t uiRawLen, uint8_t *pucOut,
                         uint32_t uiOutCap);
void QV264E_GenerateSPS(QV264E_CTX *pCtx);
void QV264E_GeneratePPS(QV264E_CTX *pCtx);
void QV264E_WriteSPS(QV264E_BITWRITER *pBw, const QV264E_SPS *pSps);
void QV264E_WritePPS(QV264E_BITWRITER *pBw, const QV264E_PPS *pPps);
// level_idc for the rate and picture size, raised until the level's macroblock rate holds the
// frame rate.
int32_t QV264E_LevelFor(int32_t iBitRateKbps, int32_t iWidth, int32_t iHeight, float fFrameRate);
// Temporal layer of a P frame: temporal_id, nal_ref_idc, reference and anchor flags.
void QV264E_CalcTemporalId(QV264E_CTX *pCtx);

// ---------------------------------------------------------------------------------------------
// Frame loop (frame.cpp)
// ---------------------------------------------------------------------------------------------
void QV264E_InitFrame(QV264E_CTX *pCtx);
// Copies a plane into a buffer of pitch width + pad, repeating the last sample of every row
// iPadW times and then the last padded row iPadH times.
void QV264E_CopyPlanePad(uint8_t *pucDst, const uint8_t *pucSrc, int32_t iSrcPitch, int32_t iWidth,
                         int32_t iHeight, int32_t iPadW, int32_t iPadH);
void QV264E_SetFrame(QV264E_CTX *pCtx);
// Worker pool (thread_pool.cpp): n - 1 worker threads beside the calling thread. init returns
// 0 or -1 (nothing is left running on failure); wait returns the job's result.
int32_t qv264_threadpool_init(QV264E_CTX *pCtx, QV264E_THREADPOOL **ppPool, int32_t iThreads);
int32_t qv264_threadpool_run(QV264E_THREADPOOL *pPool, uint32_t (*pfnRun)(void *), void *pArg);
uint32_t qv264_threadpool_wait(QV264E_THREADPOOL *pPool, void *pArg);
// True once a wait ran out: a worker may still be inside its band and takes no more jobs.
bool qv264_threadpool_failed(const QV264E_THREADPOOL *pPool);
bool qv264_threadpool_on_worker();  // true on one of a pool's worker threads
int32_t qv264_threadpool_delete(QV264E_THREADPOOL *pPool);
// The shared rows of the frame-wide jobs, from the main context's memory (null on failure).
QV264E_ROW_SYNC *QV264E_NewRowSync(QV264E_CTX *pCtx);
// Figures of the frames coded so far on several threads, for the benchmarks: the time of the
// frames and the threads' time without a band (summed over the threads, so at most threads x
// frame time). 0, IQV264E_ERR_HANDLE, IQV264E_ERR_STATE (the handle is not live) or
// IQV264E_ERR_ARG (a null output).
extern "C" uint32_t QV264E_GetThreadFigures(void *hEncoder, uint64_t *pullFrameUs,
                                            uint64_t *pullIdleUs, uint32_t *puiFrames);
int32_t qv264_sync_frame_list_init(QV264E_SYNC_LIST *pList, int32_t iCapacity);
int32_t qv264_sync_frame_list_push(QV264E_SYNC_LIST *pList, void *pItem);
void *qv264_sync_frame_list_pop(QV264E_SYNC_LIST *pList);
// The worker contexts and the pool of a context created with two or more threads: 0, or
// IQV264E_ERR_MALLOC / IQV264E_ERR_THREAD_NUM (a thread did not start), with what was set up
// released.
uint32_t QV264E_InitThreads(QV264E_CTX *pCtx);
int32_t QV264E_DeleteThreads(QV264E_CTX *pCtx);
uint32_t QV264E_EncodeFrame(QV264E_CTX *pCtx, const tagIQV264E_INARGS *pstIn,
                            tagIQV264E_OUTARGS *pstOut);

// ---------------------------------------------------------------------------------------------
// Rate control and quantiser set-up (rate_control.cpp)
// ---------------------------------------------------------------------------------------------
double QV264E_QpToScale(double dQp);
double QV264E_ScaleToQp(double dScale);
void QV264E_InitQuantizer(QV264E_CTX *pCtx);
void QV264E_InitRc(QV264E_CTX *pCtx);
void QV264E_ResetRc(QV264E_RC *pRc, const QV264E_PARAMS *pParam);
void QV264E_SetBitRate(QV264E_RC *pRc, int32_t bReset, const QV264E_PARAMS *pParam);
// The frame QP; llHeaderBits are the bits of the frame's parameter sets.
int32_t QV264E_RcFrameStart(QV264E_CTX *pCtx, QV264E_RC *pRc, int32_t iFrameType,
                            int64_t llHeaderBits);
// The thread context's band of rows [iFirstRow, iEndRow): its complexity and bit budget.
void QV264E_RcBandStart(QV264E_RC *pRc, int32_t iFirstRow, int32_t iEndRow, int32_t iThreads);
int32_t QV264E_RcMBStart(QV264E_RC *pRc, int32_t bRefFlag, int32_t iOffset);
void QV264E_RcMBEnd(QV264E_RC *pRc, int64_t llBits, int32_t iX, int32_t iY);
void QV264E_RcFrameEnd(QV264E_RC *pRc, int64_t llBits);
int32_t QV264E_SetRoiParam();
extern const uint8_t kChromaQpTable[52];
extern const uint8_t kQpLambda[52];

// ---------------------------------------------------------------------------------------------
// Macroblock neighbour state (mb_cache.cpp)
// ---------------------------------------------------------------------------------------------
void QV264E_InitMB(QV264E_CTX *pCtx);
void QV264E_MBUpdateInfo(QV264E_CTX *pCtx, int32_t iX, int32_t iY, int32_t iMbIdx, int32_t iQp);
void QV264E_InvalidLeftMbInfo(QV264E_CTX *pCtx, int32_t iQp);
void QV264E_MBUpdateInfo_UpLeftEdge(QV264E_CTX *pCtx);
void QV264E_MBSaveInfo(QV264E_CTX *pCtx);
void QV264E_MBLineUpdate(QV264E_CTX *pCtx);
void QV264E_SetSliceBlockMasks(QV264E_CTX *pCtx);
// Writes the macroblock with the slice's entropy coder; IQV264E_ERR_MB_TYPE, with nothing
// written, for a type that no coder can write.
uint32_t QV264E_WriteMb(QV264E_CTX *pCtx);

// ---------------------------------------------------------------------------------------------
// Macroblock analysis (analyse.cpp)
// ---------------------------------------------------------------------------------------------
void QV264E_InitAnalysis(QV264E_CTX *pCtx);
void QV264E_AnalyseMB(QV264E_CTX *pCtx);
int32_t QV264E_GetPredPredModeI4x4(const QV264E_MBCACHE *pCache, int32_t iBlock);

// ---------------------------------------------------------------------------------------------
// Macroblock transform coding (encode_mb.cpp)
// ---------------------------------------------------------------------------------------------
void QV264E_EncodeMB(QV264E_CTX *pCtx);
void QV264E_EncodeIntra(QV264E_CTX *pCtx);
void QV264E_PredictI4x4(QV264E_CTX *pCtx, int32_t iBlock, int32_t iMode);
void QV264E_PredictI8x8(QV264E_CTX *pCtx, int32_t iBlock, int32_t iMode, uint8_t *pucEdge);
void QV264E_EncodeI4x4(QV264E_CTX *pCtx, int32_t iBlock, int32_t iQp);
void QV264E_EncodeI8x8(QV264E_CTX *pCtx, int32_t iBlock, int32_t iQp);
void QV264E_EncodeChroma(QV264E_CTX *pCtx, int32_t bInter);

// Residual threshold scale of chroma by QP: min(2^27 - 1, floor(230.4 x 2^((QP - 12) / 3))).
int32_t QV264E_ChromaLambda2(int32_t iQp);

// ---------------------------------------------------------------------------------------------
// Motion estimation and compensation (motion.cpp)
// ---------------------------------------------------------------------------------------------
// Vector limits of the macroblock at (iMbX, iMbY) from the picture and the level.
void QV264E_SetMvLimits(QV264E_CTX *pCtx);
// Median predictor of the 16x16 partition for a reference, from the neighbour cache.
QV264E_MV QV264E_Get16x16MVP(const QV264E_MBCACHE *pCache, int32_t iRef);
QV264E_MV QV264E_GetSkipMv(const QV264E_MBCACHE *pCache);
// Quarter-sample luma prediction of a 16x16 block at mv into a buffer of pitch 32.
void QV264E_McLuma(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv,
                   uint8_t *pucDst);
// The same for one partition: iSize a pixel-size index, (iOffX, iOffY) its offset in the
// macroblock; the block of the prediction starts at pucDst.
void QV264E_McLumaPart(const QV264E_CTX *pCtx, const QV264E_FRAME *pRef, QV264E_MV stMv,
                       uint8_t *pucDst, int32_t iOffX, int32_t iOffY, int32_t iSize);
// Luma and chroma prediction of the macroblock at (iRef, mv) into the reconstruction block.
void QV264E_MbMcP(QV264E_CTX *pCtx, int32_t iRef, QV264E_MV stMv);
// Prediction of the chosen partitions with the vectors in the cache.
void QV264E_MbMcPartitions(QV264E_CTX *pCtx);
int32_t QV264E_ProbeSkipMbP(QV264E_CTX *pCtx);
void QV264E_InitZeroSad(QV264E_CTX *pCtx);
// True when every inter 4x4 level of quadrant iQuad (raster order) of the macroblock's luma
// against the prediction (at the reconstruction pitch) is 0, from the quadrant's SAD.
bool QV264E_InterQuadIsZero(const QV264E_CTX *pCtx, const uint8_t *pucPred, int32_t iQuad);
// The same for 4x4 block iBlk (coding order), from its SAD.
bool QV264E_InterBlockIsZero(const QV264E_CTX *pCtx, const uint8_t *pucPred, int32_t iBlk);
// P analysis; 1 when inter or skip was chosen, 0 for intra.
int32_t QV264E_AnalysePMB(QV264E_CTX *pCtx);
int32_t QV264E_FastILumaAnalyse(QV264E_CTX *pCtx, int32_t iThreshold, int32_t bFast);
int32_t QV264E_FastIChromaAnalyse(QV264E_CTX *pCtx);

// ---------------------------------------------------------------------------------------------
// Pre-analysis (pre_analysis.cpp)
// ---------------------------------------------------------------------------------------------
// Half-resolution copy, block costs and motion of the frame; bIntraOnly for a key frame.
void QV264E_PreAnalyse(QV264E_CTX *pCtx, bool bIntraOnly);
// Half-resolution copy of the input luma (stFrm.apucIn[0] at aiInPitch[0], coded size) into the
// entry's plane, its borders repeated.
void QV264E_BuildLowres(QV264E_CTX *pCtx, QV264E_FRAME *pF);
// Lowres rows [iFirstRow, iEndRow) with their side borders, and the rows above or below the
// picture when the range holds its first or last row.
void QV264E_BuildLowresRows(const QV264E_CTX *pCtx, QV264E_FRAME *pF, int32_t iFirstRow,
                            int32_t iEndRow);
// Block costs of the entry's half-resolution plane against the previous entry's (intra only when
// pPrev is null): fills the entry's vectors and intra hints and stFrm.dIntraShare, and
// stFrm.dMeanMotion unless intra only; returns the frame complexity (at least 1).
int32_t QV264E_LowresFrameCost(QV264E_CTX *pCtx, QV264E_FRAME *pCur, const QV264E_FRAME *pPrev);
// The frame cost block by block: block (x, y) after (x + 1, y - 1) and (x - 1, y), its figures
// added to the sums (integers: the order does not matter); then the frame's figures from them.
// The banded form shares the blocks among the pool's threads.
struct QV264E_LOWRES_SUMS {
  int64_t llMotion;
  int64_t llComplexity;
  int64_t llIntraTotal;
  int64_t llIntraBetter;
};
void QV264E_LowresCostBlock(const QV264E_CTX *pCtx, QV264E_FRAME *pCur, const QV264E_FRAME *pPrev,
                            int32_t x, int32_t y, QV264E_LOWRES_SUMS *pSums);
int32_t QV264E_LowresFrameFinish(QV264E_CTX *pCtx, bool bIntraOnly,
                                 const QV264E_LOWRES_SUMS &stSums);
int32_t QV264E_LowresFrameCostBands(QV264E_CTX *pCtx, QV264E_FRAME *pCur,
                                    const QV264E_FRAME *pPrev);

// ---------------------------------------------------------------------------------------------
// Reference store (refs.cpp)
// ---------------------------------------------------------------------------------------------
void QV264E_RefListReset(QV264E_FRAME *pStore, int32_t iCount);
// Files the frame's key in the short-term store and returns its reconstruction entry; the
// references (most recent first) go to papRefs and their number to *piRefs.
QV264E_FRAME *QV264E_RefListGetBuf(QV264E_FRAME *pStore, int32_t iKey, int32_t bRefFlag,
                                   int32_t iCount, QV264E_FRAME **papRefs, int32_t *piRefs);
// Long-term mode, for the frame in stFrm: the per-frame decision on the caller's request
// (P frames), the working reconstruction entry, the one reference, and the filing of the coded
// picture (reference frames).
void QV264E_CheckLTRParam(QV264E_CTX *pCtx, const tagIQV264E_INARGS *pstIn);
QV264E_FRAME *QV264E_LTRF_GetDecFrm(QV264E_CTX *pCtx);
void QV264E_LTRF_GetRefList(QV264E_CTX *pCtx);
void QV264E_LTRF_SaveDecFrm(QV264E_CTX *pCtx);
// The slice header's reference list modification (P slices) and reference marking (reference
// pictures), naming exactly the pictures the frame uses and keeps.
void QV264E_WriteRefListModification(const QV264E_CTX *pCtx, QV264E_BITWRITER *pBw);
void QV264E_WriteRefMarking(const QV264E_CTX *pCtx, QV264E_BITWRITER *pBw);

// ---------------------------------------------------------------------------------------------
// In-loop deblocking, border extension and half-sample planes (loop_filter.cpp)
// ---------------------------------------------------------------------------------------------
void QV264E_LoopFilterFrame(QV264E_CTX *pCtx);
// Whether the frame is deblocked at all, and the deblocking of one macroblock: in raster order,
// or with macroblock (x, y) after (x + 1, y - 1) and (x - 1, y), which gives the same picture.
bool QV264E_LoopFilterWanted(const QV264E_CTX *pCtx);
void QV264E_LoopFilterMb(const QV264E_CTX *pCtx, int32_t iX, int32_t iY);
// Fills the borders of a reconstructed picture from its edge samples: the whole picture, or the
// macroblock rows of a range once they are final (with the top and bottom borders when the range
// holds the first or last row).
void QV264E_ExtendBorders(QV264E_CTX *pCtx, QV264E_FRAME *pF);
void QV264E_ExtendBorderRows(const QV264E_CTX *pCtx, QV264E_FRAME *pF, int32_t iFirstMbRow,
                             int32_t iEndMbRow);
// The half-sample planes of a new reference are built on demand in tiles of 16 rows by 64
// columns: the reset marks them all unbuilt, and a prediction asks for the area it reads
// (picture rows and columns, the border included, last ones inclusive). Bands that run at once
// share the tiles: the first to need one filters it, the others wait for it.
void QV264E_ResetHpelPlanes(QV264E_CTX *pCtx, QV264E_FRAME *pF);
void QV264E_EnsureHpelArea(const QV264E_CTX *pCtx, const QV264E_FRAME *pF, int32_t iFirstRow,
                           int32_t iLastRow, int32_t iFirstCol, int32_t iLastCol);

// ---------------------------------------------------------------------------------------------
// CAVLC entropy coder (cavlc.cpp)
// ---------------------------------------------------------------------------------------------
// Writes the macroblock layer; IQV264E_ERR_MB_TYPE (nothing written) for a type it cannot code.
uint32_t QV264E_CavlcWriteMb(QV264E_CTX *pCtx, QV264E_BITWRITER *pBw);
// Writes one residual block; iPos -1 chroma DC, -2 intra 16x16 luma DC, 0..15 luma, 16..23
// chroma AC. Returns the number of non-zero coefficients.
int32_t QV264E_CavlcWriteResidual(const QV264E_MBCACHE *pCache, QV264E_BITWRITER *pBw, int32_t iPos,
                                  const int16_t *psCoef, int32_t iCount);

// ---------------------------------------------------------------------------------------------
// CABAC entropy coder (cabac.cpp)
// ---------------------------------------------------------------------------------------------
// Context states for a slice: clip(((m x clip(QP, 0, 51)) >> 4) + n, 1, 126) from the I table or
// the P set of cabac_init_idc. The slice loop always writes cabac_init_idc 0, the only P set held:
// -1, the states untouched, for another.
int32_t QV264E_CabacContextInit(uint8_t *pucState, int32_t iSliceType, int32_t iSliceQp,
                                int32_t iCabacInitIdc);
void QV264E_CabacEncodeInit(QV264E_CABAC *pCabac, uint8_t *pucCur, uint8_t *pucEnd);
void QV264E_CabacEncodeDecision(QV264E_CABAC *pCabac, int32_t iCtx, int32_t iBin);
void QV264E_CabacEncodeBypass(QV264E_CABAC *pCabac, int32_t iBin);
void QV264E_CabacEncodeTerminal(QV264E_CABAC *pCabac, int32_t iBin);
// Ends the code after the terminating bin 1; the data ends on a byte boundary with its stop bit.
void QV264E_CabacEncodeFlush(QV264E_CABAC *pCabac);
// Bits written so far: queue + 8 x (cursor + outstanding - start).
int64_t QV264E_CabacPos(const QV264E_CABAC *pCabac);
// mb_skip_flag of a P slice, its context from the left and top neighbours that are available and
// not skipped.
void QV264E_CabacWriteMbSkip(QV264E_CTX *pCtx, int32_t bSkip);
// The macroblock layer of an intra or inter macroblock (I and P slices).
void QV264E_CabacWriteMB(QV264E_CTX *pCtx, QV264E_CABAC *pCabac);

#endif  // LUMORA_CODEC_H264_ENCODER_INTERNAL_H
