// The encoder's bit writer: RBSP bits, most significant first, into a bounded byte buffer.
#ifndef LUMORA_CODEC_H264_BITSTREAM_H
#define LUMORA_CODEC_H264_BITSTREAM_H

#include <stdint.h>

// Elements are dropped, never written past the end, once fewer than this many bytes remain;
// the slice loop closes a slice long before that happens.
constexpr int32_t kQv264eBitWriterGuardBytes = 4;

struct QV264E_BITWRITER {
  uint8_t *pucStart;
  uint8_t *pucCur;
  uint8_t *pucEnd;
  uint32_t uiByte;  // bits of the byte being filled, aligned to its top
  int32_t iFree;    // free bit positions in uiByte (8 = empty)
};

inline void QV264E_BwInit(QV264E_BITWRITER *pBw, uint8_t *pucBuf, uint32_t uiSize) {
  pBw->pucStart = pucBuf;
  pBw->pucCur = pucBuf;
  pBw->pucEnd = pucBuf + uiSize;
  pBw->uiByte = 0;
  pBw->iFree = 8;
}

// Bits written so far.
inline int64_t QV264E_BwPos(const QV264E_BITWRITER *pBw) {
  return static_cast<int64_t>(pBw->pucCur - pBw->pucStart) * 8 + (8 - pBw->iFree);
}

// Whole bytes stored so far (a partly filled byte is not counted).
inline int32_t QV264E_BwBytes(const QV264E_BITWRITER *pBw) {
  return static_cast<int32_t>(pBw->pucCur - pBw->pucStart);
}

// Writes the low iBits bits of uiValue (0 <= iBits <= 32).
inline void QV264E_BwPut(QV264E_BITWRITER *pBw, uint32_t uiValue, int32_t iBits) {
  if (pBw->pucEnd - pBw->pucCur <= kQv264eBitWriterGuardBytes) return;
  while (iBits >= pBw->iFree) {
    iBits -= pBw->iFree;
    const uint32_t uiMask = (1u << pBw->iFree) - 1u;
    const uint32_t uiTop = (iBits >= 32) ? 0u : (uiValue >> iBits);
    *pBw->pucCur++ = static_cast<uint8_t>(pBw->uiByte | (uiTop & uiMask));
    pBw->uiByte = 0;
    pBw->iFree = 8;
  }
  if (iBits > 0) {
    pBw->iFree -= iBits;
    pBw->uiByte |= (uiValue & ((1u << iBits) - 1u)) << pBw->iFree;
  }
}

inline void QV264E_BwPut1(QV264E_BITWRITER *pBw, uint32_t uiBit) {
  QV264E_BwPut(pBw, uiBit & 1u, 1);
}

// Number of bits of ue(v) for a code number.
inline int32_t QV264E_UeSize(uint32_t uiCodeNum) {
  const uint32_t uiX = uiCodeNum + 1u;
  const int32_t iLen = 31 - __builtin_clz(uiX);
  return 2 * iLen + 1;
}

inline void QV264E_BwUe(QV264E_BITWRITER *pBw, uint32_t uiCodeNum) {
  const uint64_t ullX = static_cast<uint64_t>(uiCodeNum) + 1u;
  const int32_t iLen = 63 - __builtin_clzll(ullX);  // number of leading zero bits
  if (iLen > 15) {
    QV264E_BwPut(pBw, 0, iLen);
    QV264E_BwPut(pBw, static_cast<uint32_t>(ullX >> 16), iLen + 1 - 16);
    QV264E_BwPut(pBw, static_cast<uint32_t>(ullX & 0xFFFFu), 16);
    return;
  }
  QV264E_BwPut(pBw, static_cast<uint32_t>(ullX), 2 * iLen + 1);
}

inline uint32_t QV264E_SeToCodeNum(int32_t iValue) {
  return iValue > 0 ? static_cast<uint32_t>(2 * static_cast<int64_t>(iValue) - 1)
                    : static_cast<uint32_t>(-2 * static_cast<int64_t>(iValue));
}

inline void QV264E_BwSe(QV264E_BITWRITER *pBw, int32_t iValue) {
  QV264E_BwUe(pBw, QV264E_SeToCodeNum(iValue));
}

inline int32_t QV264E_SeSize(int32_t iValue) {
  return QV264E_UeSize(QV264E_SeToCodeNum(iValue));
}

// rbsp_trailing_bits: the stop bit, then zero bits to the byte boundary (the byte is stored).
inline void QV264E_BwTrailing(QV264E_BITWRITER *pBw) {
  QV264E_BwPut1(pBw, 1);
  if (pBw->iFree < 8) QV264E_BwPut(pBw, 0, pBw->iFree);
}

inline bool QV264E_BwAligned(const QV264E_BITWRITER *pBw) {
  return pBw->iFree == 8;
}

#endif  // LUMORA_CODEC_H264_BITSTREAM_H
