// Tables of the CABAC coder (cabac_tables.cpp).
#ifndef LUMORA_CODEC_H264_ENTROPY_CABAC_TABLES_H
#define LUMORA_CODEC_H264_ENTROPY_CABAC_TABLES_H

#include <stdint.h>

constexpr int32_t kCabacContextCount = 460;

// Context initialisation (m, n) per context index: I slices, and P slices with cabac_init_idc 0.
// Entries of syntax elements that the encoder never codes (the P and B elements in I slices, the
// B elements, the field-coded blocks of 277-398 and 436-459) are 0.
extern const int8_t kCabacContextInitI[kCabacContextCount][2];
extern const int8_t kCabacContextInitP[kCabacContextCount][2];
// rangeTabLPS per combined state (0..127) and range quarter ((range >> 6) & 3).
extern const uint8_t kCabacRangeLps[128][4];
// Next combined state per coded bin value and combined state.
extern const uint8_t kCabacTransition[2][128];
// Renormalisation shift by range >> 3 (range 2..510).
extern const uint8_t kCabacRenormShift[64];
// Residual context offsets per block category (0 luma DC, 1 luma AC, 2 luma 4x4, 3 chroma DC,
// 4 chroma AC, 5 luma 8x8), from the element's first context index.
extern const uint16_t kCabacSigOffset[6];
extern const uint16_t kCabacLastOffset[6];
extern const uint16_t kCabacAbsOffset[6];
extern const uint16_t kCabacCbfOffset[5];
// Context increments by position for 8x8 blocks (frame coding).
extern const uint8_t kCabacSig8x8[63];
extern const uint8_t kCabacLast8x8[63];
// Level contexts: the first bin's increment per coder state, the further bins' increment per
// state, and the next state after a level of 1 (index 0) or above 1 (index 1).
extern const uint8_t kCabacAbsLevel1Ctx[8];
extern const uint8_t kCabacAbsLevelGt1Ctx[8];
extern const uint8_t kCabacAbsLevelTransition[2][8];

#endif  // LUMORA_CODEC_H264_ENTROPY_CABAC_TABLES_H
