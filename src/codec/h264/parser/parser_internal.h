// Records and helpers shared by the reference-stream parser's sources.
#ifndef LUMORA_CODEC_H264_PARSER_PARSER_INTERNAL_H
#define LUMORA_CODEC_H264_PARSER_PARSER_INTERNAL_H

#include <stdint.h>

#include "codec/h264/parser/iqv264dref_api.h"

constexpr int32_t kDrefMaxBlocks = 512;
constexpr int32_t kDrefMaxParamSets = 16;
constexpr int32_t kDrefMaxRefFrames = 16;
constexpr int32_t kDrefMaxDpb = kDrefMaxRefFrames + 1;
constexpr int32_t kDrefMaxReorder = 32;
constexpr int32_t kDrefMaxMmco = 64;
constexpr int32_t kDrefMaxListLen = 33;  // 32 active entries and the one that reordering moves
constexpr int32_t kDrefMaxPocCycle = 255;
constexpr int32_t kDrefMaxPicMbs = 32400;

constexpr int32_t kNalSlice = 1;
constexpr int32_t kNalIdr = 5;
constexpr int32_t kNalSps = 7;
constexpr int32_t kNalPps = 8;

constexpr int32_t kSliceP = 0;
constexpr int32_t kSliceI = 2;

// Aligned, zero-filled blocks from the caller's allocation callback, released together.
struct tagQV264E_MEM_MANAGE {
  uint64_t ullUserData;
  int32_t iValid;  // 1 while allocations still succeed
  IQV264DREF_MALLOC_FXN MallocFxn;
  IQV264DREF_FREE_FXN FreeFxn;
  void *apBlock[kDrefMaxBlocks];
  int32_t iCount;
};

void init_mm(tagQV264E_MEM_MANAGE *pMM, uint64_t ullUser, IQV264DREF_MALLOC_FXN MallocFxn,
             IQV264DREF_FREE_FXN FreeFxn);
void *mm_malloc(tagQV264E_MEM_MANAGE *pMM, uint32_t uiSize, uint32_t uiAlign);
void mm_free(tagQV264E_MEM_MANAGE *pMM, void *pBlock);
void mm_destroy(tagQV264E_MEM_MANAGE *pMM);
void *QV264D_align_malloc(IQV264DREF_MALLOC_FXN MallocFxn, uint64_t ullUser, uint32_t uiSize,
                          uint32_t uiAlign);
void QV264D_align_free(IQV264DREF_FREE_FXN FreeFxn, uint64_t ullUser, void *pBlock);

// Bit reader over an RBSP. A read past the end returns 0 and sets the sticky error flag, which
// every parsing step tests before it uses what it read.
struct tagBIT_STREAM {
  const uint8_t *pucData;
  int32_t iSize;        // bytes
  int32_t iBytePos;     // next byte to load into the cache
  uint64_t ullCache;    // valid bits left-aligned
  int32_t iCacheBits;   // valid bits in the cache
  int64_t llConsumed;   // bits consumed
  int32_t iLastOneBit;  // bit position of the stop bit (-1: none)
  int32_t bError;
};

void bs_init(tagBIT_STREAM *pBs, const uint8_t *pucData, int32_t iSize);
uint32_t bs_read_n_bits(tagBIT_STREAM *pBs, int32_t iBits);  // 0 <= iBits <= 32
uint32_t bs_read_1_bits(tagBIT_STREAM *pBs);
uint32_t ue_v(tagBIT_STREAM *pBs);
int32_t se_v(tagBIT_STREAM *pBs);
int32_t se_v32bit(tagBIT_STREAM *pBs);
bool more_rbsp_data(const tagBIT_STREAM *pBs);
void Scaling_List(tagBIT_STREAM *pBs, int32_t iSize);
// Removes emulation-prevention bytes in place; returns the new length.
int32_t ebsp_to_rbsp(uint8_t *pucData, int32_t iSize);

struct tagSPS {
  int32_t bValid;
  int32_t iProfileIdc;
  int32_t iLevelIdc;
  int32_t iLog2MaxFrameNum;
  int32_t iPocType;
  int32_t iLog2MaxPocLsb;
  int32_t bDeltaPicOrderAlwaysZero;
  int32_t iOffsetForNonRefPic;
  int32_t iOffsetForTopToBottomField;
  int32_t iNumRefFramesInPocCycle;
  int32_t aiOffsetForRefFrame[kDrefMaxPocCycle];
  int32_t iNumRefFrames;
  int32_t iWidthMbs;
  int32_t iHeightMbs;
  int32_t aiCrop[4];  // left, right, top, bottom in crop units of two samples
};

struct tagPPS {
  int32_t bValid;
  int32_t iSpsId;
  int32_t bCabac;
  int32_t bBottomFieldPicOrder;
  int32_t iNumSliceGroups;
  int32_t iNumRefIdxL0DefaultMinus1;
  int32_t iNumRefIdxL1DefaultMinus1;
  int32_t iPicInitQpMinus26;
  int32_t bDeblockingControl;
  int32_t bRedundantPicCntPresent;
};

struct tagSLICE_HEADER {
  int32_t iFirstMb;
  int32_t iSliceType;
  int32_t iPpsId;
  int32_t iFrameNum;
  int32_t iIdrPicId;
  int32_t iPocLsb;
  int32_t iDeltaPocBottom;
  int32_t aiDeltaPoc[2];
  int32_t iNumRefIdxL0ActiveMinus1;
  int32_t iNumRefIdxL1ActiveMinus1;
  int32_t bReorderFlag;
  int32_t iReorderCount;  // commands before the end command
  int32_t aiReorderIdc[kDrefMaxReorder];
  int32_t aiReorderValue[kDrefMaxReorder];
  int32_t bNoOutputOfPriorPics;
  int32_t bLongTermReference;
  int32_t bAdaptiveMarking;
  int32_t iMmcoCount;  // commands before the end command
  int32_t aiMmco[kDrefMaxMmco];
  int32_t aiMmcoValue1[kDrefMaxMmco];  // difference_of_pic_nums_minus1, long_term_pic_num or
                                       // max_long_term_frame_idx_plus1
  int32_t aiMmcoValue2[kDrefMaxMmco];  // long_term_frame_idx
  int32_t iSliceQp;
};

struct tag_PICTRUE_DATA {
  int32_t iShortMark;  // 3 used for short-term reference, 0 not
  int32_t iLongMark;   // 3 used for long-term reference, 0 not
  int32_t iState;      // bit 0 delivered for output, bit 1 no longer needed; 3 free
  int32_t bIsRef;
  int32_t bIsLong;
  int32_t iPoc;
  int32_t iPicNum;
  int32_t iLongTermPicNum;
  int32_t iFrameNum;
  int32_t iFrameNumWrap;
  int32_t iLongTermFrameIdx;
  int32_t iWidth;
  int32_t iHeight;
};

struct tagDBP_BUFFER {
  int32_t iCount;  // records in apstPic
  tag_PICTRUE_DATA *pstRecords;
};

// Marking of a reference picture, kept from its first slice until the picture is complete.
struct tagPENDING_MARK {
  int32_t bPending;
  int32_t bAdaptive;
  int32_t iMmcoCount;
  int32_t aiMmco[kDrefMaxMmco];
  int32_t aiMmcoValue1[kDrefMaxMmco];
  int32_t aiMmcoValue2[kDrefMaxMmco];
};

struct tagCOMMON_OBJ {
  int32_t iForbiddenBit;
  int32_t iNalRefIdc;
  int32_t iNalType;
  int32_t iMaxFrameNum;
  int32_t iMaxPocLsb;
  int32_t iNumSliceGroups;
  int32_t iPrevRefFrameNum;
  int32_t iPrevFrameNum;
  int32_t iPrevPoc;
  int32_t iNonRefMode;  // 0 unknown, 1 keep, 2 advance
  int32_t bSeenPicture;
  // POC state of the previous picture.
  int32_t iPrevPocMsb;
  int32_t iPrevPocLsb;
  int32_t iPrevFrameNumOffset;
  // The picture being parsed and its own POC values.
  tag_PICTRUE_DATA *pstCurPic;
  int32_t bCurComplete;  // its marking and POC state are done
  int32_t iCurPocMsb;
  int32_t iCurPocLsb;
  int32_t iCurFrameNumOffset;
  int32_t iCurNalRefIdc;
  int32_t bCurIdr;
  tagPENDING_MARK stPending;
  tagDBP_BUFFER *pstDpb;
  int32_t iMaxLongTermFrameIdx;  // -1: no long-term index
  int32_t bFlush;
  int32_t bFlushByIdr;
};

constexpr int32_t kNonRefUnknown = 0;
constexpr int32_t kNonRefKeep = 1;
constexpr int32_t kNonRefAdvance = 2;

struct tag_DECODER_OBJECT {
  uint32_t uiState;
  uint64_t ullUserData;
  IQV264DREF_LOG_FXN LogFxn;
  tagQV264E_MEM_MANAGE stMM;
  tagBIT_STREAM stBs;
  tagCOMMON_OBJ stCommon;
  tagSPS astSps[kDrefMaxParamSets];
  tagPPS astPps[kDrefMaxParamSets];
  int32_t bSpsParsed;
  int32_t bPpsParsed;
  tagSLICE_HEADER stSlice;
  tag_PICTRUE_DATA *apstRefList[kDrefMaxListLen];
  int32_t iRefListLen;
  // The sequence that the picture buffer was built for.
  int32_t iSeqMbs;
  int32_t iSeqNumRefFrames;
  int32_t iSeqWidth;
  int32_t iSeqHeight;
  int32_t iDpbSize;
  int32_t aiStoredOut[IQV264DREF_OUT_ENTRIES];
  int32_t iSlicesSinceSps;
  int32_t iPrevSliceSpsId;
  // Values of the last parsed slice for the out record.
  int32_t iLastFrameNum;
  int32_t iLastQp;
  int32_t iLastPoc;
};

#define DREF_LOG(pObj, ...)                                                             \
  do {                                                                                  \
    if ((pObj)->LogFxn != nullptr) (pObj)->LogFxn((pObj)->ullUserData, 0, __VA_ARGS__); \
  } while (0)

uint32_t decode_sps_nal(tag_DECODER_OBJECT *pObj, int32_t *piSpsId);
uint32_t decode_pps_nal(tag_DECODER_OBJECT *pObj);
// Processes one slice; *pbProcessed tells whether list 0 was built for it. Returns 0,
// kDrefSliceSkipped (not parsed while the flush flag was set; counts as success) or a code.
constexpr uint32_t kDrefSliceSkipped = 1;
uint32_t decode_slice_nal(tag_DECODER_OBJECT *pObj, int32_t *pbProcessed);
uint32_t get_decode_output(tag_DECODER_OBJECT *pObj);

#endif  // LUMORA_CODEC_H264_PARSER_PARSER_INTERNAL_H
