// The encoder's bit writer: RBSP bits, most significant first, into a bounded byte buffer.
#ifndef LUMORA_CODEC_H264_ENTROPY_BITSTREAM_H
#define LUMORA_CODEC_H264_ENTROPY_BITSTREAM_H

#include <stdint.h>
#include <string.h>

// Elements are dropped, never written past the end, once fewer than this many bytes remain;
// the slice loop closes a slice long before that happens.
constexpr int32_t kQv264eBitWriterGuardBytes = 4;

struct QV264E_BITWRITER {
  uint8_t *pucStart;
  uint8_t *pucCur;  // next whole byte to store
  uint8_t *pucEnd;
  uint64_t ullAcc;   // pending bits, the oldest at bit iAccBits - 1
  int32_t iAccBits;  // 0 .. 31 between writes
};

inline void QV264E_BwInit(QV264E_BITWRITER *pBw, uint8_t *pucBuf, uint32_t uiSize) {
  pBw->pucStart = pucBuf;
  pBw->pucCur = pucBuf;
  pBw->pucEnd = pucBuf + uiSize;
  pBw->ullAcc = 0;
  pBw->iAccBits = 0;
}

// Bits written so far.
inline int64_t QV264E_BwPos(const QV264E_BITWRITER *pBw) {
  return static_cast<int64_t>(pBw->pucCur - pBw->pucStart) * 8 + pBw->iAccBits;
}

// Whole bytes written so far (a partly filled byte is not counted).
inline int32_t QV264E_BwBytes(const QV264E_BITWRITER *pBw) {
  return static_cast<int32_t>(pBw->pucCur - pBw->pucStart) + pBw->iAccBits / 8;
}

// Stores a 32-bit word most significant byte first, as one store where the byte order allows.
inline void QV264E_BwStoreWord(uint8_t *pucDst, uint32_t uiWord) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint32_t uiBig = __builtin_bswap32(uiWord);
  memcpy(pucDst, &uiBig, sizeof(uiBig));
#else
  pucDst[0] = static_cast<uint8_t>(uiWord >> 24);
  pucDst[1] = static_cast<uint8_t>(uiWord >> 16);
  pucDst[2] = static_cast<uint8_t>(uiWord >> 8);
  pucDst[3] = static_cast<uint8_t>(uiWord);
#endif
}

// Writes the low iBits bits of uiValue (0 <= iBits <= 32).
inline void QV264E_BwPut(QV264E_BITWRITER *pBw, uint32_t uiValue, int32_t iBits) {
  // The element is dropped when fewer than the guard bytes remain after the bytes written.
  if (pBw->pucEnd - pBw->pucCur - pBw->iAccBits / 8 <= kQv264eBitWriterGuardBytes) return;
  if (iBits <= 0) return;
  const uint64_t ullValue = iBits >= 32 ? uiValue : (uiValue & ((1u << iBits) - 1u));
  pBw->ullAcc = (pBw->ullAcc << iBits) | ullValue;
  pBw->iAccBits += iBits;
  if (pBw->iAccBits >= 32) {
    const int32_t iRest = pBw->iAccBits - 32;
    QV264E_BwStoreWord(pBw->pucCur, static_cast<uint32_t>(pBw->ullAcc >> iRest));
    pBw->pucCur += 4;
    pBw->iAccBits = iRest;
    pBw->ullAcc &= (uint64_t{1} << iRest) - 1u;
  }
}

inline void QV264E_BwPut1(QV264E_BITWRITER *pBw, uint32_t uiBit) {
  QV264E_BwPut(pBw, uiBit & 1u, 1);
}

// Stores the whole pending bytes; a partial byte stays pending.
inline void QV264E_BwFlushBytes(QV264E_BITWRITER *pBw) {
  while (pBw->iAccBits >= 8) {
    pBw->iAccBits -= 8;
    *pBw->pucCur++ = static_cast<uint8_t>(pBw->ullAcc >> pBw->iAccBits);
  }
  pBw->ullAcc &= (uint64_t{1} << pBw->iAccBits) - 1u;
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

inline bool QV264E_BwAligned(const QV264E_BITWRITER *pBw) {
  return pBw->iAccBits % 8 == 0;
}

// rbsp_trailing_bits: the stop bit, then zero bits to the byte boundary; every byte is stored.
inline void QV264E_BwTrailing(QV264E_BITWRITER *pBw) {
  QV264E_BwPut1(pBw, 1);
  if (!QV264E_BwAligned(pBw)) QV264E_BwPut(pBw, 0, 8 - pBw->iAccBits % 8);
  QV264E_BwFlushBytes(pBw);
}

#endif  // LUMORA_CODEC_H264_ENTROPY_BITSTREAM_H
