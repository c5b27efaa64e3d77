// The CAVLC code tables of ITU-T H.264, shared by the CAVLC coder and its tests.
#ifndef LUMORA_CODEC_H264_ENTROPY_CAVLC_TABLES_H
#define LUMORA_CODEC_H264_ENTROPY_CAVLC_TABLES_H

#include <stdint.h>

struct CavlcCode {
  uint16_t usCode;
  uint8_t ucLength;  // 0 marks a combination that has no code
};

// Index of the chroma DC (nC = -1) table in kCavlcCoeffToken.
constexpr int32_t kCavlcChromaDcTable = 4;

extern const CavlcCode kCavlcCoeffToken[5][17][4];
extern const CavlcCode kCavlcTotalZeros[15][16];
extern const CavlcCode kCavlcTotalZerosDc[3][4];
extern const CavlcCode kCavlcRunBefore[7][15];
extern const uint8_t kCavlcIntraCbpCode[48];
extern const uint8_t kCavlcInterCbpCode[48];

#endif  // LUMORA_CODEC_H264_ENTROPY_CAVLC_TABLES_H
