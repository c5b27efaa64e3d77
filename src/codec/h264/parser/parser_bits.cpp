// The parser's memory manager and its bit reader.
#include <string.h>

#include "codec/h264/parser/parser_internal.h"
#include "platform/plax.h"

namespace {

// Rounds pucBlock up to uiAlign, moved on by a whole alignment when already aligned, and stores
// the distance (1 to uiAlign) in the byte before the result.
uint8_t *AlignBlock(uint8_t *pucBlock, uint32_t uiAlign) {
  const uintptr_t uiAddr = reinterpret_cast<uintptr_t>(pucBlock);
  const uint32_t uiDist = uiAlign - static_cast<uint32_t>(uiAddr % uiAlign);
  uint8_t *pucOut = pucBlock + uiDist;
  pucOut[-1] = static_cast<uint8_t>(uiDist);
  return pucOut;
}

bool AlignOk(uint32_t uiSize, uint32_t uiAlign) {
  // The distance byte holds at most 255; the total must fit the callback's 32-bit size.
  return uiAlign >= 1 && uiAlign <= 128 && uiSize <= UINT32_MAX - uiAlign;
}

}  // namespace

void init_mm(tagQV264E_MEM_MANAGE *pMM, uint64_t ullUser, IQV264DREF_MALLOC_FXN MallocFxn,
             IQV264DREF_FREE_FXN FreeFxn) {
  pMM->ullUserData = ullUser;
  pMM->MallocFxn = MallocFxn;
  pMM->FreeFxn = FreeFxn;
  pMM->iValid = 1;
  memset_s(pMM->apBlock, sizeof(pMM->apBlock), 0, sizeof(pMM->apBlock));
  pMM->iCount = 0;
}

void *mm_malloc(tagQV264E_MEM_MANAGE *pMM, uint32_t uiSize, uint32_t uiAlign) {
  if (pMM->iValid == 0 || !AlignOk(uiSize, uiAlign)) return nullptr;
  int32_t iSlot = 0;
  while (iSlot < kDrefMaxBlocks && pMM->apBlock[iSlot] != nullptr)
    ++iSlot;
  if (iSlot == kDrefMaxBlocks) return nullptr;
  uint8_t *pucBlock = static_cast<uint8_t *>(pMM->MallocFxn(pMM->ullUserData, uiSize + uiAlign));
  if (pucBlock == nullptr) {
    pMM->iValid = 0;
    return nullptr;
  }
  memset_s(pucBlock, uiSize + uiAlign, 0, uiSize + uiAlign);
  pMM->apBlock[iSlot] = pucBlock;
  ++pMM->iCount;
  return AlignBlock(pucBlock, uiAlign);
}

void mm_free(tagQV264E_MEM_MANAGE *pMM, void *pBlock) {
  if (pBlock == nullptr) return;
  uint8_t *pucOut = static_cast<uint8_t *>(pBlock);
  uint8_t *pucBlock = pucOut - pucOut[-1];
  for (int32_t i = 0; i < kDrefMaxBlocks; ++i) {
    if (pMM->apBlock[i] != pucBlock) continue;
    pMM->apBlock[i] = nullptr;
    --pMM->iCount;
    pMM->FreeFxn(pMM->ullUserData, pucBlock);
    return;
  }
}

void mm_destroy(tagQV264E_MEM_MANAGE *pMM) {
  for (void *&pBlock : pMM->apBlock) {
    if (pBlock != nullptr) pMM->FreeFxn(pMM->ullUserData, pBlock);
    pBlock = nullptr;
  }
  pMM->iCount = 0;
}

void *QV264D_align_malloc(IQV264DREF_MALLOC_FXN MallocFxn, uint64_t ullUser, uint32_t uiSize,
                          uint32_t uiAlign) {
  if (!AlignOk(uiSize, uiAlign)) return nullptr;
  uint8_t *pucBlock = static_cast<uint8_t *>(MallocFxn(ullUser, uiSize + uiAlign));
  if (pucBlock == nullptr) return nullptr;
  memset_s(pucBlock, uiSize + uiAlign, 0, uiSize + uiAlign);
  return AlignBlock(pucBlock, uiAlign);
}

void QV264D_align_free(IQV264DREF_FREE_FXN FreeFxn, uint64_t ullUser, void *pBlock) {
  if (pBlock == nullptr) return;
  uint8_t *pucOut = static_cast<uint8_t *>(pBlock);
  FreeFxn(ullUser, pucOut - pucOut[-1]);
}

int32_t ebsp_to_rbsp(uint8_t *pucData, int32_t iSize) {
  int32_t iOut = 0;
  int32_t iZeros = 0;
  for (int32_t i = 0; i < iSize; ++i) {
    const uint8_t uc = pucData[i];
    if (iZeros >= 2 && uc == 0x03) {
      iZeros = 0;  // the emulation-prevention byte goes; the next byte starts a new count
      continue;
    }
    iZeros = (uc == 0) ? iZeros + 1 : 0;
    pucData[iOut++] = uc;
  }
  return iOut;
}

namespace {

void bs_fill_cache(tagBIT_STREAM *pBs) {
  // Four bytes at a time while they fit behind the valid bits, then what is left of the unit.
  if (pBs->iCacheBits <= 32 && pBs->iSize - pBs->iBytePos >= 4) {
    const uint8_t *p = pBs->pucData + pBs->iBytePos;
    const uint64_t ullWord = (static_cast<uint64_t>(p[0]) << 24) |
                             (static_cast<uint64_t>(p[1]) << 16) |
                             (static_cast<uint64_t>(p[2]) << 8) | static_cast<uint64_t>(p[3]);
    pBs->ullCache |= ullWord << (32 - pBs->iCacheBits);
    pBs->iCacheBits += 32;
    pBs->iBytePos += 4;
    return;
  }
  while (pBs->iCacheBits <= 56 && pBs->iBytePos < pBs->iSize) {
    pBs->ullCache |= static_cast<uint64_t>(pBs->pucData[pBs->iBytePos]) << (56 - pBs->iCacheBits);
    pBs->iCacheBits += 8;
    ++pBs->iBytePos;
  }
}

}  // namespace

void bs_init(tagBIT_STREAM *pBs, const uint8_t *pucData, int32_t iSize) {
  pBs->pucData = pucData;
  pBs->iSize = iSize > 0 ? iSize : 0;
  pBs->iBytePos = 0;
  pBs->ullCache = 0;
  pBs->iCacheBits = 0;
  pBs->llConsumed = 0;
  pBs->bError = 0;
  pBs->iLastOneBit = -1;
  for (int32_t i = pBs->iSize - 1; i >= 0; --i) {
    const uint8_t uc = pucData[i];
    if (uc == 0) continue;
    pBs->iLastOneBit = i * 8 + 7 - __builtin_ctz(uc);
    break;
  }
}

uint32_t bs_read_n_bits(tagBIT_STREAM *pBs, int32_t iBits) {
  if (iBits <= 0) return 0;
  if (pBs->iCacheBits < iBits) bs_fill_cache(pBs);
  if (pBs->iCacheBits < iBits) {
    pBs->bError = 1;
    pBs->iCacheBits = 0;
    pBs->ullCache = 0;
    pBs->iBytePos = pBs->iSize;
    return 0;
  }
  const uint32_t uiValue = static_cast<uint32_t>(pBs->ullCache >> (64 - iBits));
  pBs->ullCache <<= iBits;
  pBs->iCacheBits -= iBits;
  pBs->llConsumed += iBits;
  return uiValue;
}

uint32_t bs_read_1_bits(tagBIT_STREAM *pBs) {
  return bs_read_n_bits(pBs, 1);
}

namespace {

// Exp-Golomb code number with up to iMaxZeros leading zero bits; a longer prefix is an error.
uint64_t ReadGolomb(tagBIT_STREAM *pBs, int32_t iMaxZeros) {
  int32_t iZeros = 0;
  while (bs_read_1_bits(pBs) == 0) {
    if (pBs->bError != 0) return 0;
    if (++iZeros > iMaxZeros) {
      pBs->bError = 1;
      return 0;
    }
  }
  const uint64_t ullSuffix = bs_read_n_bits(pBs, iZeros);
  return ((uint64_t{1} << iZeros) - 1u) + ullSuffix;
}

int64_t SignedOf(uint64_t ullK) {
  return (ullK & 1u) != 0 ? static_cast<int64_t>((ullK + 1) / 2) : -static_cast<int64_t>(ullK / 2);
}

}  // namespace

// Every unsigned element of the accepted streams fits 31 leading zeros (idr_pic_id reaches
// 65535, which takes 16); longer prefixes cannot come from a valid stream.
uint32_t ue_v(tagBIT_STREAM *pBs) {
  const uint64_t ullK = ReadGolomb(pBs, 31);
  return ullK > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ullK);
}

int32_t se_v(tagBIT_STREAM *pBs) {
  const int64_t llV = SignedOf(ReadGolomb(pBs, 31));
  return llV > INT32_MAX ? INT32_MAX : (llV < INT32_MIN ? INT32_MIN : static_cast<int32_t>(llV));
}

int32_t se_v32bit(tagBIT_STREAM *pBs) {
  const int64_t llV = SignedOf(ReadGolomb(pBs, 32));
  return llV > INT32_MAX ? INT32_MAX : (llV < INT32_MIN ? INT32_MIN : static_cast<int32_t>(llV));
}

bool more_rbsp_data(const tagBIT_STREAM *pBs) {
  if (pBs->bError != 0 || pBs->iLastOneBit < 0) return false;
  return pBs->llConsumed < pBs->iLastOneBit;
}

void Scaling_List(tagBIT_STREAM *pBs, int32_t iSize) {
  int32_t iLast = 8;
  int32_t iNext = 8;
  for (int32_t j = 0; j < iSize && pBs->bError == 0; ++j) {
    if (iNext != 0) {
      const int32_t iDelta = se_v(pBs);
      if (iDelta < -128 || iDelta > 127) {
        pBs->bError = 1;
        return;
      }
      iNext = (iLast + iDelta + 256) % 256;
      if (j == 0 && iNext == 0) return;  // the default matrix
    }
    iLast = (iNext == 0) ? iLast : iNext;
  }
}
