// Every slot whose SIMD member differs from its portable member runs both on the same inputs and
// must give bit-identical results: fixed-seed random data, all-minimum and all-maximum inputs,
// every block size, and the odd strides and offsets the callers use. Output buffers are compared
// whole, so a kernel that writes one byte outside its block fails (the bytes around a block act
// as canaries). On x86-64 the member of every level is checked, also where a higher level
// replaces it. On a build without SIMD members every slot is portable and runs against itself;
// the null-slot check runs everywhere.
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "codec/h264/kernels/kernels_test_util.h"

namespace {

using kernels_test::FillKind;
using kernels_test::kFillMax;
using kernels_test::kFillMin;
using kernels_test::kFillRandom;
using kernels_test::kPartitions;

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;
constexpr int32_t kRounds = 60;  // per slot; rounds cycle through random, minimum and maximum

template <class F>
uintptr_t Address(F pfn) {
  return reinterpret_cast<uintptr_t>(pfn);
}

FillKind KindOf(int32_t iRound) {
  return static_cast<FillKind>(iRound % 3);
}

// The other operand of a comparison: maximum against minimum gives the largest differences.
FillKind OppositeOf(FillKind eKind) {
  return eKind == kFillMin ? kFillMax : (eKind == kFillMax ? kFillMin : kFillRandom);
}

std::vector<uint8_t> Bytes(std::mt19937 *pRng, size_t uiSize, FillKind eKind) {
  std::vector<uint8_t> v(uiSize);
  kernels_test::Fill(pRng, &v, eKind);
  return v;
}

// Coefficients: random over the whole 16-bit range, small values, the extremes, or sparse.
std::vector<int16_t> Coefficients(std::mt19937 *pRng, size_t uiCount, int32_t iRound) {
  std::vector<int16_t> v(uiCount);
  std::uniform_int_distribution<int32_t> full(-32768, 32767);
  std::uniform_int_distribution<int32_t> small(-300, 300);
  for (int16_t &c : v) {
    switch (iRound % 4) {
      case 0:
        c = static_cast<int16_t>(full(*pRng));
        break;
      case 1:
        c = static_cast<int16_t>(small(*pRng));
        break;
      case 2:
        c = static_cast<int16_t>(((*pRng)() & 1) ? 32767 : -32768);
        break;
      default:
        c = static_cast<int16_t>(((*pRng)() % 4 == 0) ? small(*pRng) : 0);
        break;
    }
  }
  return v;
}

// Strides the callers use: the macroblock pitches, odd reference strides, a wide frame.
constexpr int32_t kStrides[] = {16, 32, 17, 33, 47, 1920 + 64 + 3};
int32_t StrideOf(int32_t iRound) {
  return kStrides[iRound % 6];
}

// A macroblock reconstruction buffer: one row and column of neighbours around a 16x16 block,
// 8 top-right samples, and the chroma blocks below; every byte random, minimum or maximum.
constexpr int32_t kRecRows = 1 + 16 + 1 + 8 + 2;
constexpr int32_t kRecLumaOffset = kFdec + 8;                   // luma block at row 1, column 8
constexpr int32_t kRecChromaOffset = (1 + 16 + 1) * kFdec + 8;  // Cb; Cr 16 columns right

struct SlotCase {
  std::string name;
  std::function<uintptr_t(const QV264E_FXN_TABLE &)> address;
  std::function<void(const QV264E_FXN_TABLE &ref, const QV264E_FXN_TABLE &opt)> compare;
};

std::vector<SlotCase> *g_pCases = nullptr;  // the list AllSlotCases() is filling

template <class Fxn>
void Add(const std::string &name, std::function<Fxn(const QV264E_FXN_TABLE &)> get,
         std::function<void(Fxn pfnRef, Fxn pfnOpt, std::mt19937 *pRng)> compare) {
  const uint32_t uiSeed = static_cast<uint32_t>(std::hash<std::string>()(name));
  g_pCases->push_back(
      {name, [get](const QV264E_FXN_TABLE &t) { return Address(get(t)); },
       [get, compare, uiSeed](const QV264E_FXN_TABLE &ref, const QV264E_FXN_TABLE &opt) {
         std::mt19937 rng(uiSeed);
         compare(get(ref), get(opt), &rng);
       }});
}

// ---- pixel comparison ----------------------------------------------------------------------

void ComparePixelCmp(QV264E_PixelCmpFxn pfnRef, QV264E_PixelCmpFxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iStrideA = StrideOf(iRound);
    const int32_t iStrideB = StrideOf(iRound / 6 + 1);
    const std::vector<uint8_t> a = Bytes(pRng, iStrideA * 20 + 8, KindOf(iRound));
    const std::vector<uint8_t> b = Bytes(pRng, iStrideB * 20 + 8, OppositeOf(KindOf(iRound)));
    const uint8_t *pucA = a.data() + iStrideA + iRound % 5;
    const uint8_t *pucB = b.data() + 2 * iStrideB + iRound % 3;
    SCOPED_TRACE(iRound);
    ASSERT_EQ(pfnOpt(pucA, iStrideA, pucB, iStrideB), pfnRef(pucA, iStrideA, pucB, iStrideB));
  }
}

template <int N, class Fxn>
void CompareMulti(Fxn pfnRef, Fxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iStride = StrideOf(iRound + 1);
    const std::vector<uint8_t> src = Bytes(pRng, 16 * kFenc, KindOf(iRound));
    const std::vector<uint8_t> ref = Bytes(pRng, iStride * 24 + 16, OppositeOf(KindOf(iRound)));
    const uint8_t *apucRef[4] = {ref.data() + 1, ref.data() + iStride + 2,
                                 ref.data() + 3 * iStride + 5, ref.data() + 4 * iStride};
    int32_t aiRef[N + 1];
    int32_t aiOpt[N + 1];
    aiRef[N] = aiOpt[N] = 0x5A5A5A5A;  // canary after the scores
    if constexpr (N == 3) {
      pfnRef(src.data(), apucRef[0], apucRef[1], apucRef[2], iStride, aiRef);
      pfnOpt(src.data(), apucRef[0], apucRef[1], apucRef[2], iStride, aiOpt);
    } else {
      pfnRef(src.data(), apucRef[0], apucRef[1], apucRef[2], apucRef[3], iStride, aiRef);
      pfnOpt(src.data(), apucRef[0], apucRef[1], apucRef[2], apucRef[3], iStride, aiOpt);
    }
    SCOPED_TRACE(iRound);
    for (int32_t k = 0; k <= N; ++k)
      ASSERT_EQ(aiOpt[k], aiRef[k]) << "score " << k;
  }
}

// Intra three-mode costs built in the reconstruction buffer (luma 16x16, chroma, 4x4 at every
// block position), or from an edge array (8x8 entry).
void CompareIntraX3(int32_t iEntry, QV264E_IntraCmpX3Fxn pfnRef, QV264E_IntraCmpX3Fxn pfnOpt,
                    std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const std::vector<uint8_t> src = Bytes(pRng, 24 * kFenc, KindOf(iRound));
    std::vector<uint8_t> recRef = Bytes(pRng, kRecRows * kFdec, OppositeOf(KindOf(iRound)));
    int32_t iOffset = kRecLumaOffset;
    const uint8_t *pucSrc = src.data();
    if (iEntry == QV264E_INTRA_X3_CHROMA) {
      const bool bCr = iRound & 1;
      iOffset = kRecChromaOffset + (bCr ? 16 : 0);
      pucSrc = src.data() + 16 * kFenc + (bCr ? 8 : 0);
    } else if (iEntry == QV264E_INTRA_X3_4x4) {
      const int32_t iBlock = iRound % 16;
      iOffset += (iBlock / 4) * 4 * kFdec + (iBlock % 4) * 4;
      pucSrc += (iBlock / 4) * 4 * kFenc + (iBlock % 4) * 4;
    }
    std::vector<uint8_t> recOpt = recRef;
    int32_t aiRef[4] = {0, 0, 0, 0x5A5A};
    int32_t aiOpt[4] = {0, 0, 0, 0x5A5A};
    if (iEntry == QV264E_INTRA_X3_8x8) {
      pfnRef(pucSrc, recRef.data(), aiRef);  // the buffer serves as the edge array
      pfnOpt(pucSrc, recOpt.data(), aiOpt);
    } else {
      pfnRef(pucSrc, recRef.data() + iOffset, aiRef);
      pfnOpt(pucSrc, recOpt.data() + iOffset, aiOpt);
    }
    SCOPED_TRACE(iRound);
    for (int32_t k = 0; k < 4; ++k)
      ASSERT_EQ(aiOpt[k], aiRef[k]) << "score " << k;
    ASSERT_EQ(recOpt, recRef);
  }
}

void CompareVar(QV264E_PixelVarFxn pfnRef, QV264E_PixelVarFxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iStride = StrideOf(iRound);
    const std::vector<uint8_t> pix = Bytes(pRng, iStride * 17 + 8, KindOf(iRound));
    SCOPED_TRACE(iRound);
    ASSERT_EQ(pfnOpt(pix.data() + iRound % 7, iStride), pfnRef(pix.data() + iRound % 7, iStride));
  }
}

// Chroma residual variance: source Cb|Cr at pitch 16, reconstruction Cb at column 0 and Cr at
// column 16 of pitch 32, at the offsets of a macroblock's chroma rows; the two per-plane sums are
// checked with a canary after them.
void CompareVar2(QV264E_PixelVar2Fxn pfnRef, QV264E_PixelVar2Fxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const std::vector<uint8_t> src = Bytes(pRng, 24 * kFenc, KindOf(iRound));
    const std::vector<uint8_t> rec = Bytes(pRng, kRecRows * kFdec, OppositeOf(KindOf(iRound)));
    const uint8_t *pucSrc = src.data() + 16 * kFenc;
    const uint8_t *pucRec = rec.data() + (1 + 16 + 1) * kFdec;
    int32_t aiRef[3] = {0, 0, 0x5A5A5A5A};
    int32_t aiOpt[3] = {0, 0, 0x5A5A5A5A};
    SCOPED_TRACE(iRound);
    ASSERT_EQ(pfnOpt(pucSrc, pucRec, aiOpt), pfnRef(pucSrc, pucRec, aiRef));
    for (int32_t k = 0; k < 3; ++k)
      ASSERT_EQ(aiOpt[k], aiRef[k]) << "ssd " << k;
  }
}

// ---- prediction ----------------------------------------------------------------------------

// Predictors of a block in the reconstruction buffer: 16x16 luma, chroma Cb or Cr, or any of the
// sixteen 4x4 luma blocks; the whole buffer is compared.
void ComparePredict(int32_t iKind, QV264E_PredictFxn pfnRef, QV264E_PredictFxn pfnOpt,
                    std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    std::vector<uint8_t> recRef = Bytes(pRng, kRecRows * kFdec, KindOf(iRound));
    if (iRound % 5 == 4) {  // smooth neighbours, where rounding edge cases are common
      for (size_t i = 0; i < recRef.size(); ++i)
        recRef[i] = static_cast<uint8_t>(100 + i % 7);
    }
    std::vector<uint8_t> recOpt = recRef;
    int32_t iOffset = kRecLumaOffset;
    if (iKind == 1) iOffset = kRecChromaOffset + ((iRound & 1) ? 16 : 0);
    if (iKind == 2) iOffset += ((iRound % 16) / 4) * 4 * kFdec + (iRound % 4) * 4;
    pfnRef(recRef.data() + iOffset);
    pfnOpt(recOpt.data() + iOffset);
    SCOPED_TRACE(iRound);
    ASSERT_EQ(recOpt, recRef);
  }
}

void ComparePredict8x8(QV264E_Predict8x8Fxn pfnRef, QV264E_Predict8x8Fxn pfnOpt,
                       std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const std::vector<uint8_t> edge = Bytes(pRng, QV264E_EDGE_SIZE, KindOf(iRound));
    std::vector<uint8_t> dstRef = Bytes(pRng, 10 * kFdec, kFillRandom);  // canary around
    std::vector<uint8_t> dstOpt = dstRef;
    pfnRef(dstRef.data() + kFdec + 8, edge.data());
    pfnOpt(dstOpt.data() + kFdec + 8, edge.data());
    SCOPED_TRACE(iRound);
    ASSERT_EQ(dstOpt, dstRef);
  }
}

// The 8x8 edge filter on each quadrant of the macroblock, for every neighbour and request
// combination the callers give (the top-right row only with the top row); the whole edge array
// is compared, its unrequested bytes acting as canaries.
void ComparePredict8x8Filter(QV264E_Predict8x8FilterFxn pfnRef, QV264E_Predict8x8FilterFxn pfnOpt,
                             std::mt19937 *pRng) {
  static const int32_t kRequests[] = {QV264E_EDGE_LEFT, QV264E_EDGE_TOP,
                                      QV264E_EDGE_LEFT | QV264E_EDGE_TOP,
                                      QV264E_EDGE_TOP | QV264E_EDGE_TOPRIGHT,
                                      QV264E_EDGE_LEFT | QV264E_EDGE_TOP | QV264E_EDGE_TOPRIGHT};
  for (int32_t iRound = 0; iRound < 2 * kRounds; ++iRound) {
    std::vector<uint8_t> rec = Bytes(pRng, kRecRows * kFdec, KindOf(iRound));
    const int32_t iQuad = iRound % 4;
    const uint8_t *pucBlk = rec.data() + kRecLumaOffset + (iQuad / 2) * 8 * kFdec + (iQuad % 2) * 8;
    for (const int32_t iRequest : kRequests) {
      for (int32_t iNeighbour = 0; iNeighbour < 16; ++iNeighbour) {
        std::vector<uint8_t> edgeRef = Bytes(pRng, QV264E_EDGE_SIZE, kFillRandom);
        std::vector<uint8_t> edgeOpt = edgeRef;
        pfnRef(pucBlk, edgeRef.data(), iNeighbour, iRequest);
        pfnOpt(pucBlk, edgeOpt.data(), iNeighbour, iRequest);
        SCOPED_TRACE("round " + std::to_string(iRound) + " request " + std::to_string(iRequest) +
                     " neighbours " + std::to_string(iNeighbour));
        ASSERT_EQ(edgeOpt, edgeRef);
      }
    }
  }
}

// ---- transforms ----------------------------------------------------------------------------

struct MbBuffers {
  std::vector<uint8_t> src;
  std::vector<uint8_t> rec;
};

MbBuffers RandomMbBuffers(std::mt19937 *pRng, int32_t iRound) {
  return {Bytes(pRng, 24 * kFenc, KindOf(iRound)),
          Bytes(pRng, kRecRows * kFdec, OppositeOf(KindOf(iRound)))};
}

// Forward kernels on areas of iSize x iSize at the positions the coder uses (4x4 blocks anywhere
// in the macroblock, 8x8 quadrants).
template <class Fxn, class Call>
void CompareForwardGroup(int32_t iSize, size_t uiCoefs, Fxn pfnRef, Fxn pfnOpt, Call call,
                         std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const MbBuffers mb = RandomMbBuffers(pRng, iRound);
    const int32_t iSteps = 16 / iSize;
    const int32_t iBlock = iRound % (iSteps * iSteps);
    const int32_t x = (iBlock % iSteps) * iSize;
    const int32_t y = (iBlock / iSteps) * iSize;
    std::vector<int16_t> outRef(uiCoefs + 8, 0x5A5A);
    std::vector<int16_t> outOpt(uiCoefs + 8, 0x5A5A);
    const uint8_t *pucSrc = mb.src.data() + y * kFenc + x;
    const uint8_t *pucPred = mb.rec.data() + kRecLumaOffset + y * kFdec + x;
    call(pfnRef, outRef.data(), pucSrc, pucPred);
    call(pfnOpt, outOpt.data(), pucSrc, pucPred);
    SCOPED_TRACE(iRound);
    ASSERT_EQ(outOpt, outRef);
  }
}

// Inverse kernels adding coefficients into the reconstruction buffer at iSize-aligned positions.
template <class Fxn, class Call>
void CompareInverse(int32_t iSize, size_t uiCoefs, Fxn pfnRef, Fxn pfnOpt, Call call,
                    std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    std::vector<uint8_t> recRef = Bytes(pRng, kRecRows * kFdec, KindOf(iRound));
    std::vector<uint8_t> recOpt = recRef;
    std::vector<int16_t> coefs = Coefficients(pRng, uiCoefs, iRound);
    if (iRound % 8 == 7) {  // a lone DC
      for (size_t i = 1; i < coefs.size(); ++i)
        coefs[i] = 0;
    }
    const int32_t iSteps = 16 / iSize;
    const int32_t iBlock = iRound % (iSteps * iSteps);
    const int32_t iOffset =
        kRecLumaOffset + (iBlock / iSteps) * iSize * kFdec + (iBlock % iSteps) * iSize;
    const std::vector<int16_t> coefsOpt = coefs;
    call(pfnRef, recRef.data() + iOffset, coefs.data());
    call(pfnOpt, recOpt.data() + iOffset, coefsOpt.data());
    SCOPED_TRACE(iRound);
    ASSERT_EQ(recOpt, recRef);
    ASSERT_EQ(coefsOpt, coefs);  // inputs are not modified
  }
}

void CompareDctDc(QV264E_DctDcFxn pfnRef, QV264E_DctDcFxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    std::vector<int16_t> ref = Coefficients(pRng, 16 + 4, iRound);
    ref[16] = ref[17] = ref[18] = ref[19] = 0x5A5A;
    std::vector<int16_t> opt = ref;
    pfnRef(ref.data());
    pfnOpt(opt.data());
    SCOPED_TRACE(iRound);
    ASSERT_EQ(opt, ref);
  }
}

template <class Fxn>
void CompareScan(size_t uiIn, size_t uiOut, Fxn pfnRef, Fxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < 8; ++iRound) {
    const std::vector<int16_t> in = Coefficients(pRng, uiIn, iRound);
    std::vector<int16_t> outRef(uiOut + 8, 0x5A5A);
    std::vector<int16_t> outOpt = outRef;
    pfnRef(outRef.data(), in.data());
    pfnOpt(outOpt.data(), in.data());
    SCOPED_TRACE(iRound);
    ASSERT_EQ(outOpt, outRef);
  }
}

// ---- quantisation --------------------------------------------------------------------------

// Multipliers and biases: random over 16 bits, or the flat tables of a real QP.
void QuantTables(std::mt19937 *pRng, int32_t iRound, size_t uiCount, std::vector<uint16_t> *pMf,
                 std::vector<uint16_t> *pBias) {
  pMf->resize(uiCount);
  pBias->resize(uiCount);
  for (size_t i = 0; i < uiCount; ++i) {
    if ((iRound / 4) % 2 == 0) {  // every coefficient kind meets both kinds of table
      (*pMf)[i] = static_cast<uint16_t>((*pRng)());
      (*pBias)[i] = static_cast<uint16_t>((*pRng)());
    } else {
      (*pMf)[i] = static_cast<uint16_t>(13107 >> (iRound % 8));
      (*pBias)[i] = static_cast<uint16_t>((1 << 15) / (*pMf)[i] / 3);
    }
  }
}

template <class Fxn, class Call>
void CompareQuant(size_t uiCoefs, size_t uiTable, Fxn pfnRef, Fxn pfnOpt, Call call,
                  std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    std::vector<int16_t> ref = Coefficients(pRng, uiCoefs, iRound);
    std::vector<int16_t> opt = ref;
    std::vector<uint16_t> mf;
    std::vector<uint16_t> bias;
    QuantTables(pRng, iRound, uiTable, &mf, &bias);
    const int32_t iRef = call(pfnRef, ref.data(), mf.data(), bias.data());
    const int32_t iOpt = call(pfnOpt, opt.data(), mf.data(), bias.data());
    SCOPED_TRACE(iRound);
    ASSERT_EQ(iOpt, iRef);
    ASSERT_EQ(opt, ref);
  }
}

void CompareQuantDc(size_t uiCoefs, QV264E_QuantDcFxn pfnRef, QV264E_QuantDcFxn pfnOpt,
                    std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    std::vector<int16_t> ref = Coefficients(pRng, uiCoefs + 4, iRound);
    for (size_t i = uiCoefs; i < ref.size(); ++i)
      ref[i] = 0x5A5A;
    std::vector<int16_t> opt = ref;
    const int32_t iMf = iRound % 5 == 4 ? (1 << 20) + 3 : static_cast<int32_t>((*pRng)() & 0xFFFF);
    const int32_t iBias = static_cast<int32_t>((*pRng)() & 0xFFFF);
    const int32_t iRef = pfnRef(ref.data(), iMf, iBias);
    const int32_t iOpt = pfnOpt(opt.data(), iMf, iBias);
    SCOPED_TRACE(iRound);
    ASSERT_EQ(iOpt, iRef);
    ASSERT_EQ(opt, ref);
  }
}

// The standard's scaling factors times the flat matrix 16, by QP mod 6 and position class.
void ScaleTables(int32_t aiScale4[6][16], int32_t aiScale8[6][64]) {
  static const int32_t kV4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                                    {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
  static const int32_t kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                    {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                    {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
  for (int32_t r = 0; r < 6; ++r) {
    for (int32_t i = 0; i < 16; ++i)
      aiScale4[r][i] = 16 * kV4[r][(i & 1) + ((i >> 2) & 1)];
    for (int32_t i = 0; i < 64; ++i) {
      const int32_t u = i >> 3;
      const int32_t v = i & 7;
      int32_t c = 5;
      if (u % 4 == 0 && v % 4 == 0) {
        c = 0;
      } else if (u % 2 == 1 && v % 2 == 1) {
        c = 1;
      } else if (u % 4 == 2 && v % 4 == 2) {
        c = 2;
      } else if ((u % 4 == 0 && v % 2 == 1) || (u % 2 == 1 && v % 4 == 0)) {
        c = 3;
      } else if ((u % 4 == 0 && v % 4 == 2) || (u % 4 == 2 && v % 4 == 0)) {
        c = 4;
      }
      aiScale8[r][i] = 16 * kV8[r][c];
    }
  }
}

template <class Fxn, class Call>
void CompareDequant(size_t uiCoefs, Fxn pfnRef, Fxn pfnOpt, Call call, std::mt19937 *pRng) {
  int32_t aiScale4[6][16];
  int32_t aiScale8[6][64];
  ScaleTables(aiScale4, aiScale8);
  for (int32_t iQp = 0; iQp <= 51; ++iQp) {
    for (int32_t iRound = 0; iRound < 4; ++iRound) {
      std::vector<int16_t> ref = Coefficients(pRng, uiCoefs + 4, iRound);
      for (size_t i = uiCoefs; i < ref.size(); ++i)
        ref[i] = 0x5A5A;
      std::vector<int16_t> opt = ref;
      call(pfnRef, ref.data(), aiScale4, aiScale8, iQp);
      call(pfnOpt, opt.data(), aiScale4, aiScale8, iQp);
      SCOPED_TRACE("QP " + std::to_string(iQp) + " round " + std::to_string(iRound));
      ASSERT_EQ(opt, ref);
    }
  }
}

// Levels of a 4x4 (16) or 8x8 (64) block in coding order: mostly 0 and +-1, with a big level,
// a 2 or a level at position 0 now and then; the 8x8 blocks also with long runs of zeros.
template <size_t N>
void CompareDecimate(QV264E_DecimateFxn pfnRef, QV264E_DecimateFxn pfnOpt, std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < 400; ++iRound) {
    std::vector<int16_t> levels(N, 0);
    const uint32_t uiDensity = N == 64 && iRound % 3 == 0 ? 64 : 16;
    for (int16_t &l : levels) {
      const uint32_t r = (*pRng)() % uiDensity;
      l = static_cast<int16_t>(
          r < uiDensity - 6 ? 0 : (r < uiDensity - 3 ? 1 : (r < uiDensity - 1 ? -1 : 0)));
    }
    if (iRound % 10 == 9)
      levels[(*pRng)() % N] = static_cast<int16_t>(((*pRng)() & 1) ? -32768 : 300);
    if (iRound % 10 == 8) levels[(*pRng)() % N] = 2;
    if (iRound % 10 == 7) levels[0] = 5;  // position 0 is not looked at by the 15-level score
    if (iRound % 10 == 6) levels[N - 1] = -2;
    SCOPED_TRACE(iRound);
    ASSERT_EQ(pfnOpt(levels.data()), pfnRef(levels.data()));
  }
}

// ---- copies and buffer helpers -------------------------------------------------------------

void CompareCopy(int32_t iWidth, QV264E_McCopyFxn pfnRef, QV264E_McCopyFxn pfnOpt,
                 std::mt19937 *pRng) {
  const int32_t aiRows[] = {16, 8, 4, 1, 3, 5};
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iRows = aiRows[iRound % 6];
    const int32_t iSrcStride = StrideOf(iRound);
    const int32_t iDstStride = StrideOf(iRound / 6 + 2);
    const std::vector<uint8_t> src = Bytes(pRng, iSrcStride * 18 + 32, KindOf(iRound));
    std::vector<uint8_t> dstRef = Bytes(pRng, iDstStride * 18 + 32, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    pfnRef(dstRef.data() + 3, iDstStride, src.data() + 1, iSrcStride, iRows);
    pfnOpt(dstOpt.data() + 3, iDstStride, src.data() + 1, iSrcStride, iRows);
    SCOPED_TRACE("width " + std::to_string(iWidth) + " round " + std::to_string(iRound));
    ASSERT_EQ(dstOpt, dstRef);
  }
}

// The selected groups and the trailing intra entries, which stay empty until the analysis
// set-up.
std::set<size_t> EmptySlotOffsets() {
  std::set<size_t> offsets;
  auto add = [&offsets](size_t uiOffset, size_t uiBytes) {
    for (size_t i = 0; i < uiBytes; i += sizeof(void (*)()))
      offsets.insert(uiOffset + i);
  };
#define EMPTY_SLOT(member) \
  add(offsetof(QV264E_FXN_TABLE, member), sizeof(static_cast<QV264E_FXN_TABLE *>(nullptr)->member))
  EMPTY_SLOT(cmp_x3);
  EMPTY_SLOT(cmp_x4);
  EMPTY_SLOT(intra_cmp_x3);
  EMPTY_SLOT(intra_sad_x3[4]);
  EMPTY_SLOT(intra_sad_x3[5]);
  EMPTY_SLOT(intra_satd_x3[4]);
  EMPTY_SLOT(intra_satd_x3[5]);
#undef EMPTY_SLOT
  return offsets;
}

void CompareStoreInterleave(QV264E_StoreInterleaveFxn pfnRef, QV264E_StoreInterleaveFxn pfnOpt,
                            std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iRows = iRound % 2 ? 8 : 1 + iRound % 8;
    const int32_t iStride = StrideOf(iRound) + 16;  // room for 16 interleaved bytes
    const std::vector<uint8_t> rec = Bytes(pRng, kRecRows * kFdec, KindOf(iRound));
    std::vector<uint8_t> dstRef = Bytes(pRng, iStride * 10 + 32, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    const uint8_t *pucCb = rec.data() + kRecChromaOffset;
    pfnRef(dstRef.data() + iStride + 2, iStride, pucCb, pucCb + 16, iRows);
    pfnOpt(dstOpt.data() + iStride + 2, iStride, pucCb, pucCb + 16, iRows);
    SCOPED_TRACE(iRound);
    ASSERT_EQ(dstOpt, dstRef);
  }
}

void CompareLoadDeinterleave(QV264E_LoadDeinterleaveFxn pfnRef, QV264E_LoadDeinterleaveFxn pfnOpt,
                             std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iRows = iRound % 2 ? 8 : 1 + iRound % 8;
    const int32_t iStride = StrideOf(iRound) + 16;
    const std::vector<uint8_t> src = Bytes(pRng, iStride * 10 + 32, KindOf(iRound));
    std::vector<uint8_t> dstRef = Bytes(pRng, kRecRows * kFdec, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    pfnRef(dstRef.data() + kRecChromaOffset, src.data() + 3, iStride, iRows);
    pfnOpt(dstOpt.data() + kRecChromaOffset, src.data() + 3, iStride, iRows);
    SCOPED_TRACE(iRound);
    ASSERT_EQ(dstOpt, dstRef);
  }
}

void CompareMemcpy(QV264E_MemcpyAlignedFxn pfnRef, QV264E_MemcpyAlignedFxn pfnOpt,
                   std::mt19937 *pRng) {
  for (int32_t iBytes : {16, 32, 48, 64, 128, 512, 1024, 0, 1, 17, 100}) {
    alignas(16) uint8_t aucSrc[1100];
    alignas(16) uint8_t aucRef[1100];
    alignas(16) uint8_t aucOpt[1100];
    for (uint8_t &b : aucSrc)
      b = static_cast<uint8_t>((*pRng)());
    memset(aucRef, 0xA5, sizeof(aucRef));
    memset(aucOpt, 0xA5, sizeof(aucOpt));
    pfnRef(aucRef, aucSrc, iBytes);
    pfnOpt(aucOpt, aucSrc, iBytes);
    ASSERT_EQ(memcmp(aucOpt, aucRef, sizeof(aucRef)), 0) << iBytes << " bytes";
  }
}

void CompareMemzero(QV264E_MemzeroAlignedFxn pfnRef, QV264E_MemzeroAlignedFxn pfnOpt,
                    std::mt19937 * /*pRng*/) {
  for (int32_t iBytes : {128, 256, 512, 1024, 0, 16, 100}) {
    alignas(16) uint8_t aucRef[1100];
    alignas(16) uint8_t aucOpt[1100];
    memset(aucRef, 0xA5, sizeof(aucRef));
    memset(aucOpt, 0xA5, sizeof(aucOpt));
    pfnRef(aucRef, iBytes);
    pfnOpt(aucOpt, iBytes);
    ASSERT_EQ(memcmp(aucOpt, aucRef, sizeof(aucRef)), 0) << iBytes << " bytes";
  }
}

// ---- the slot list -------------------------------------------------------------------------

using Table = QV264E_FXN_TABLE;
using Rng = std::mt19937;

void RegisterPixelSlots() {
  for (int32_t i = 0; i < QV264E_PIXEL_SIZES; ++i) {
    const std::string size = kPartitions[i].pszName;
    Add<QV264E_PixelCmpFxn>(
        "sad_" + size, [i](const Table &t) { return t.sad[i]; }, ComparePixelCmp);
    Add<QV264E_PixelCmpFxn>(
        "ssd_" + size, [i](const Table &t) { return t.ssd[i]; }, ComparePixelCmp);
    Add<QV264E_PixelCmpFxn>(
        "satd_" + size, [i](const Table &t) { return t.satd[i]; }, ComparePixelCmp);
    Add<QV264E_PixelCmpX3Fxn>(
        "sad_x3_" + size, [i](const Table &t) { return t.sad_x3[i]; },
        CompareMulti<3, QV264E_PixelCmpX3Fxn>);
    Add<QV264E_PixelCmpX3Fxn>(
        "satd_x3_" + size, [i](const Table &t) { return t.satd_x3[i]; },
        CompareMulti<3, QV264E_PixelCmpX3Fxn>);
    Add<QV264E_PixelCmpX4Fxn>(
        "sad_x4_" + size, [i](const Table &t) { return t.sad_x4[i]; },
        CompareMulti<4, QV264E_PixelCmpX4Fxn>);
    Add<QV264E_PixelCmpX4Fxn>(
        "satd_x4_" + size, [i](const Table &t) { return t.satd_x4[i]; },
        CompareMulti<4, QV264E_PixelCmpX4Fxn>);
    if (i < QV264E_SA8D_SIZES) {
      Add<QV264E_PixelCmpFxn>(
          "sa8d_" + size, [i](const Table &t) { return t.sa8d[i]; }, ComparePixelCmp);
    }
  }
  const char *apszIntra[4] = {"16x16", "8x8", "chroma", "4x4"};
  for (int32_t e = 0; e < 4; ++e) {
    auto compare = [e](QV264E_IntraCmpX3Fxn r, QV264E_IntraCmpX3Fxn o, Rng *pRng) {
      CompareIntraX3(e, r, o, pRng);
    };
    Add<QV264E_IntraCmpX3Fxn>(
        std::string("intra_sad_x3_") + apszIntra[e],
        [e](const Table &t) { return t.intra_sad_x3[e]; }, compare);
    Add<QV264E_IntraCmpX3Fxn>(
        std::string("intra_satd_x3_") + apszIntra[e],
        [e](const Table &t) { return t.intra_satd_x3[e]; }, compare);
  }
  Add<QV264E_PixelVarFxn>(
      "var_16x16", [](const Table &t) { return t.var_16x16; }, CompareVar);
  Add<QV264E_PixelVarFxn>(
      "var_8x8", [](const Table &t) { return t.var_8x8; }, CompareVar);
  Add<QV264E_PixelVar2Fxn>(
      "var2_8x8", [](const Table &t) { return t.var2_8x8; }, CompareVar2);
}

void RegisterPredictSlots() {
  for (int32_t m = 0; m < QV264E_I16_PRED_MODES; ++m) {
    Add<QV264E_PredictFxn>(
        "predict_16x16_" + std::to_string(m), [m](const Table &t) { return t.predict_16x16[m]; },
        [](QV264E_PredictFxn r, QV264E_PredictFxn o, Rng *p) { ComparePredict(0, r, o, p); });
  }
  for (int32_t m = 0; m < QV264E_CHROMA_PRED_MODES; ++m) {
    Add<QV264E_PredictFxn>(
        "predict_8x8c_" + std::to_string(m), [m](const Table &t) { return t.predict_8x8c[m]; },
        [](QV264E_PredictFxn r, QV264E_PredictFxn o, Rng *p) { ComparePredict(1, r, o, p); });
  }
  for (int32_t m = 0; m < QV264E_I4_PRED_MODES; ++m) {
    Add<QV264E_PredictFxn>(
        "predict_4x4_" + std::to_string(m), [m](const Table &t) { return t.predict_4x4[m]; },
        [](QV264E_PredictFxn r, QV264E_PredictFxn o, Rng *p) { ComparePredict(2, r, o, p); });
    Add<QV264E_Predict8x8Fxn>(
        "predict_8x8_" + std::to_string(m), [m](const Table &t) { return t.predict_8x8[m]; },
        ComparePredict8x8);
  }
  Add<QV264E_Predict8x8FilterFxn>(
      "predict_8x8_filter", [](const Table &t) { return t.predict_8x8_filter; },
      ComparePredict8x8Filter);
}

void RegisterDctSlots() {
  using Sub4 = QV264E_Sub4x4DctFxn;
  using SubN = QV264E_SubNxNDctFxn;
  using Sub8 = QV264E_Sub8x8Dct8Fxn;
  using Sub16 = QV264E_Sub16x16Dct8Fxn;
  using Add4 = QV264E_Add4x4IdctFxn;
  using AddN = QV264E_AddNxNIdctFxn;
  using Add8 = QV264E_Add8x8Idct8Fxn;
  using Add16 = QV264E_Add16x16Idct8Fxn;
  using AddDc = QV264E_AddIdctDcFxn;
  using SubDc = QV264E_Sub8x8DctDcFxn;
  auto blocks16 = [](int16_t *p) { return reinterpret_cast<int16_t(*)[16]>(p); };
  auto blocks64 = [](int16_t *p) { return reinterpret_cast<int16_t(*)[64]>(p); };
  auto cblocks16 = [](const int16_t *p) { return reinterpret_cast<const int16_t(*)[16]>(p); };
  auto cblocks64 = [](const int16_t *p) { return reinterpret_cast<const int16_t(*)[64]>(p); };
  Add<Sub4>(
      "sub4x4_dct", [](const Table &t) { return t.sub4x4_dct; },
      [](Sub4 r, Sub4 o, Rng *p) {
        CompareForwardGroup(
            4, 16, r, o,
            [](Sub4 f, int16_t *out, const uint8_t *s, const uint8_t *d) { f(out, s, d); }, p);
      });
  Add<SubN>(
      "sub8x8_dct", [](const Table &t) { return t.sub8x8_dct; },
      [blocks16](SubN r, SubN o, Rng *p) {
        CompareForwardGroup(
            8, 64, r, o,
            [blocks16](SubN f, int16_t *out, const uint8_t *s, const uint8_t *d) {
              f(blocks16(out), s, d);
            },
            p);
      });
  Add<SubN>(
      "sub16x16_dct", [](const Table &t) { return t.sub16x16_dct; },
      [blocks16](SubN r, SubN o, Rng *p) {
        CompareForwardGroup(
            16, 256, r, o,
            [blocks16](SubN f, int16_t *out, const uint8_t *s, const uint8_t *d) {
              f(blocks16(out), s, d);
            },
            p);
      });
  Add<Sub8>(
      "sub8x8_dct8", [](const Table &t) { return t.sub8x8_dct8; },
      [](Sub8 r, Sub8 o, Rng *p) {
        CompareForwardGroup(
            8, 64, r, o,
            [](Sub8 f, int16_t *out, const uint8_t *s, const uint8_t *d) { f(out, s, d); }, p);
      });
  Add<Sub16>(
      "sub16x16_dct8", [](const Table &t) { return t.sub16x16_dct8; },
      [blocks64](Sub16 r, Sub16 o, Rng *p) {
        CompareForwardGroup(
            16, 256, r, o,
            [blocks64](Sub16 f, int16_t *out, const uint8_t *s, const uint8_t *d) {
              f(blocks64(out), s, d);
            },
            p);
      });
  Add<SubDc>(
      "sub8x8_dct_dc", [](const Table &t) { return t.sub8x8_dct_dc; },
      [](SubDc r, SubDc o, Rng *p) {
        CompareForwardGroup(
            8, 4, r, o,
            [](SubDc f, int16_t *out, const uint8_t *s, const uint8_t *d) { f(out, s, d); }, p);
      });
  Add<Add4>(
      "add4x4_idct", [](const Table &t) { return t.add4x4_idct; },
      [](Add4 r, Add4 o, Rng *p) {
        CompareInverse(
            4, 16, r, o, [](Add4 f, uint8_t *d, const int16_t *c) { f(d, c); }, p);
      });
  Add<AddN>(
      "add8x8_idct", [](const Table &t) { return t.add8x8_idct; },
      [cblocks16](AddN r, AddN o, Rng *p) {
        CompareInverse(
            8, 64, r, o, [cblocks16](AddN f, uint8_t *d, const int16_t *c) { f(d, cblocks16(c)); },
            p);
      });
  Add<AddN>(
      "add16x16_idct", [](const Table &t) { return t.add16x16_idct; },
      [cblocks16](AddN r, AddN o, Rng *p) {
        CompareInverse(
            16, 256, r, o,
            [cblocks16](AddN f, uint8_t *d, const int16_t *c) { f(d, cblocks16(c)); }, p);
      });
  Add<Add8>(
      "add8x8_idct8", [](const Table &t) { return t.add8x8_idct8; },
      [](Add8 r, Add8 o, Rng *p) {
        CompareInverse(
            8, 64, r, o, [](Add8 f, uint8_t *d, const int16_t *c) { f(d, c); }, p);
      });
  Add<Add16>(
      "add16x16_idct8", [](const Table &t) { return t.add16x16_idct8; },
      [cblocks64](Add16 r, Add16 o, Rng *p) {
        CompareInverse(
            16, 256, r, o,
            [cblocks64](Add16 f, uint8_t *d, const int16_t *c) { f(d, cblocks64(c)); }, p);
      });
  Add<AddDc>(
      "add16x16_idct_dc", [](const Table &t) { return t.add16x16_idct_dc; },
      [](AddDc r, AddDc o, Rng *p) {
        CompareInverse(
            16, 16, r, o, [](AddDc f, uint8_t *d, const int16_t *c) { f(d, c); }, p);
      });
  Add<AddDc>(
      "add8x8_idct_dc", [](const Table &t) { return t.add8x8_idct_dc; },
      [](AddDc r, AddDc o, Rng *p) {
        CompareInverse(
            8, 4, r, o, [](AddDc f, uint8_t *d, const int16_t *c) { f(d, c); }, p);
      });
  Add<QV264E_DctDcFxn>(
      "dct2x2dc", [](const Table &t) { return t.dct2x2dc; }, CompareDctDc);
  Add<QV264E_DctDcFxn>(
      "dct4x4dc", [](const Table &t) { return t.dct4x4dc; }, CompareDctDc);
  Add<QV264E_DctDcFxn>(
      "idct4x4dc", [](const Table &t) { return t.idct4x4dc; }, CompareDctDc);
  Add<QV264E_Zigzag4x4Fxn>(
      "zigzag_scan_4x4_frame", [](const Table &t) { return t.zigzag_scan_4x4_frame; },
      [](QV264E_Zigzag4x4Fxn r, QV264E_Zigzag4x4Fxn o, Rng *p) { CompareScan(16, 16, r, o, p); });
  Add<QV264E_Zigzag8x8Fxn>(
      "zigzag_scan_8x8_frame", [](const Table &t) { return t.zigzag_scan_8x8_frame; },
      [](QV264E_Zigzag8x8Fxn r, QV264E_Zigzag8x8Fxn o, Rng *p) { CompareScan(64, 64, r, o, p); });
  Add<QV264E_Zigzag4x4AcFxn>(
      "zigzag_scan_4x4ac_frame", [](const Table &t) { return t.zigzag_scan_4x4ac_frame; },
      [](QV264E_Zigzag4x4AcFxn r, QV264E_Zigzag4x4AcFxn o, Rng *p) {
        CompareScan(16, 15, r, o, p);
      });
  Add<QV264E_Zigzag2x2DcFxn>(
      "zigzag_scan_2x2dc_frame", [](const Table &t) { return t.zigzag_scan_2x2dc_frame; },
      [](QV264E_Zigzag2x2DcFxn r, QV264E_Zigzag2x2DcFxn o, Rng *p) { CompareScan(4, 4, r, o, p); });
}

void RegisterQuantSlots() {
  using Q4 = QV264E_Quant4x4Fxn;
  using Q8 = QV264E_Quant8x8Fxn;
  using Q44 = QV264E_Quant4x4x4Fxn;
  using D4 = QV264E_Dequant4x4Fxn;
  using D8 = QV264E_Dequant8x8Fxn;
  using D2 = QV264E_Dequant2x2DcFxn;
  Add<Q4>(
      "quant_4x4", [](const Table &t) { return t.quant_4x4; },
      [](Q4 r, Q4 o, Rng *p) {
        CompareQuant(
            16, 16, r, o,
            [](Q4 f, int16_t *c, const uint16_t *m, const uint16_t *b) { return f(c, m, b); }, p);
      });
  Add<Q8>(
      "quant_8x8", [](const Table &t) { return t.quant_8x8; },
      [](Q8 r, Q8 o, Rng *p) {
        CompareQuant(
            64, 64, r, o,
            [](Q8 f, int16_t *c, const uint16_t *m, const uint16_t *b) { return f(c, m, b); }, p);
      });
  Add<Q44>(
      "quant_4x4x4", [](const Table &t) { return t.quant_4x4x4; },
      [](Q44 r, Q44 o, Rng *p) {
        CompareQuant(
            64, 16, r, o,
            [](Q44 f, int16_t *c, const uint16_t *m, const uint16_t *b) {
              return f(reinterpret_cast<int16_t(*)[16]>(c), m, b);
            },
            p);
      });
  Add<QV264E_QuantDcFxn>(
      "quant_4x4_dc", [](const Table &t) { return t.quant_4x4_dc; },
      [](QV264E_QuantDcFxn r, QV264E_QuantDcFxn o, Rng *p) { CompareQuantDc(16, r, o, p); });
  Add<QV264E_QuantDcFxn>(
      "quant_2x2_dc", [](const Table &t) { return t.quant_2x2_dc; },
      [](QV264E_QuantDcFxn r, QV264E_QuantDcFxn o, Rng *p) { CompareQuantDc(4, r, o, p); });
  Add<D4>(
      "dequant_4x4", [](const Table &t) { return t.dequant_4x4; },
      [](D4 r, D4 o, Rng *p) {
        CompareDequant(
            16, r, o,
            [](D4 f, int16_t *c, int32_t(*s4)[16], int32_t(*)[64], int32_t q) { f(c, s4, q); }, p);
      });
  Add<D4>(
      "dequant_4x4_dc", [](const Table &t) { return t.dequant_4x4_dc; },
      [](D4 r, D4 o, Rng *p) {
        CompareDequant(
            16, r, o,
            [](D4 f, int16_t *c, int32_t(*s4)[16], int32_t(*)[64], int32_t q) { f(c, s4, q); }, p);
      });
  Add<D8>(
      "dequant_8x8", [](const Table &t) { return t.dequant_8x8; },
      [](D8 r, D8 o, Rng *p) {
        CompareDequant(
            64, r, o,
            [](D8 f, int16_t *c, int32_t(*)[16], int32_t(*s8)[64], int32_t q) { f(c, s8, q); }, p);
      });
  Add<D2>(
      "dequant_2x2_dc", [](const Table &t) { return t.dequant_2x2_dc; },
      [](D2 r, D2 o, Rng *p) {
        CompareDequant(
            4, r, o,
            [](D2 f, int16_t *c, int32_t(*s4)[16], int32_t(*)[64], int32_t q) { f(c, s4, q); }, p);
      });
  Add<QV264E_DecimateFxn>(
      "decimate_score15", [](const Table &t) { return t.decimate_score15; }, CompareDecimate<16>);
  Add<QV264E_DecimateFxn>(
      "decimate_score16", [](const Table &t) { return t.decimate_score16; }, CompareDecimate<16>);
  Add<QV264E_DecimateFxn>(
      "decimate_score64", [](const Table &t) { return t.decimate_score64; }, CompareDecimate<64>);
}

void RegisterMcSlots() {
  Add<QV264E_McCopyFxn>(
      "mc_copy_w16", [](const Table &t) { return t.mc_copy_w16; },
      [](QV264E_McCopyFxn r, QV264E_McCopyFxn o, Rng *p) { CompareCopy(16, r, o, p); });
  Add<QV264E_McCopyFxn>(
      "mc_copy_w8", [](const Table &t) { return t.mc_copy_w8; },
      [](QV264E_McCopyFxn r, QV264E_McCopyFxn o, Rng *p) { CompareCopy(8, r, o, p); });
  Add<QV264E_McCopyFxn>(
      "mc_copy_w4", [](const Table &t) { return t.mc_copy_w4; },
      [](QV264E_McCopyFxn r, QV264E_McCopyFxn o, Rng *p) { CompareCopy(4, r, o, p); });
  Add<QV264E_StoreInterleaveFxn>(
      "store_interleave_chroma", [](const Table &t) { return t.store_interleave_chroma; },
      CompareStoreInterleave);
  Add<QV264E_LoadDeinterleaveFxn>(
      "load_deinterleave_chroma_fenc",
      [](const Table &t) { return t.load_deinterleave_chroma_fenc; }, CompareLoadDeinterleave);
  Add<QV264E_LoadDeinterleaveFxn>(
      "load_deinterleave_chroma_fdec",
      [](const Table &t) { return t.load_deinterleave_chroma_fdec; }, CompareLoadDeinterleave);
  Add<QV264E_MemcpyAlignedFxn>(
      "memcpy_aligned", [](const Table &t) { return t.memcpy_aligned; }, CompareMemcpy);
  Add<QV264E_MemzeroAlignedFxn>(
      "memzero_aligned", [](const Table &t) { return t.memzero_aligned; }, CompareMemzero);
}

// ---- motion compensation and deblocking -----------------------------------------------------

// Weights the encoder passes (32) and the range the averages must agree on.
constexpr int32_t kWeights[] = {32, 0, 64, 16, 48, -64, 128, 96, -32, 1};

void CompareAvg(int32_t iW, int32_t iH, QV264E_AvgFxn pfnRef, QV264E_AvgFxn pfnOpt,
                std::mt19937 *pRng) {
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iStride1 = StrideOf(iRound);
    const int32_t iStride2 = StrideOf(iRound / 6 + 1);
    const std::vector<uint8_t> a = Bytes(pRng, iStride1 * 17 + 20, KindOf(iRound));
    const std::vector<uint8_t> b = Bytes(pRng, iStride2 * 17 + 20, OppositeOf(KindOf(iRound)));
    std::vector<uint8_t> dstRef = Bytes(pRng, kFdec * 17 + 20, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    const int32_t iWeight = kWeights[iRound % 10];
    pfnRef(dstRef.data() + 1, kFdec, a.data() + 2, iStride1, b.data() + 3, iStride2, iWeight);
    pfnOpt(dstOpt.data() + 1, kFdec, a.data() + 2, iStride1, b.data() + 3, iStride2, iWeight);
    SCOPED_TRACE(std::to_string(iW) + "x" + std::to_string(iH) + " weight " +
                 std::to_string(iWeight));
    ASSERT_EQ(dstOpt, dstRef);
  }
}

void CompareMcChroma(QV264E_McChromaFxn pfnRef, QV264E_McChromaFxn pfnOpt, std::mt19937 *pRng) {
  const int32_t aiSizes[][2] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}};
  constexpr int32_t kMargin = 24;  // rows and pairs around the block for the vector to reach
  std::uniform_int_distribution<int32_t> mv(-8 * 16, 8 * 16);
  for (int32_t iRound = 0; iRound < 2 * kRounds; ++iRound) {
    const int32_t iW = aiSizes[iRound % 7][0];
    const int32_t iH = aiSizes[iRound % 7][1];
    const int32_t iStride = 2 * (8 + 2 * kMargin) + (iRound % 3) * 2;
    const std::vector<uint8_t> src = Bytes(pRng, iStride * (8 + 2 * kMargin + 1), KindOf(iRound));
    const uint8_t *pucSrc = src.data() + kMargin * iStride + 2 * kMargin;
    std::vector<uint8_t> dstRef = Bytes(pRng, kFdec * 9, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    // Small vectors, then whole-sample ones (no fraction either way), then any.
    const int32_t iMvx = iRound < 8 ? iRound - 4 : (iRound < 12 ? 8 * (iRound - 10) : mv(*pRng));
    const int32_t iMvy = iRound < 8 ? 3 - iRound : (iRound < 12 ? 8 * (iRound % 3 - 1) : mv(*pRng));
    pfnRef(dstRef.data(), dstRef.data() + 16, kFdec, pucSrc, iStride, iMvx, iMvy, iW, iH);
    pfnOpt(dstOpt.data(), dstOpt.data() + 16, kFdec, pucSrc, iStride, iMvx, iMvy, iW, iH);
    SCOPED_TRACE(std::to_string(iW) + "x" + std::to_string(iH) + " mv " + std::to_string(iMvx) +
                 "," + std::to_string(iMvy));
    ASSERT_EQ(dstOpt, dstRef);
  }
}

void CompareHpel(QV264E_McHpelFxn pfnRef, QV264E_McHpelFxn pfnOpt, std::mt19937 *pRng) {
  const int32_t aiSizes[][2] = {{16, 16}, {17, 16}, {17, 17}, {16, 8}, {8, 16}, {8, 8}, {4, 4}};
  for (int32_t iRound = 0; iRound < kRounds; ++iRound) {
    const int32_t iW = aiSizes[iRound % 7][0];
    const int32_t iH = aiSizes[iRound % 7][1];
    const int32_t iStride = 32 + StrideOf(iRound);
    const std::vector<uint8_t> src = Bytes(pRng, iStride * (iH + 6) + 8, KindOf(iRound));
    std::vector<uint8_t> dstRef = Bytes(pRng, kFdec * 18, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    const uint8_t *pucSrc = src.data() + 2 * iStride + 3;
    pfnRef(pucSrc, iStride, dstRef.data(), kFdec, iW, iH);
    pfnOpt(pucSrc, iStride, dstOpt.data(), kFdec, iW, iH);
    SCOPED_TRACE(std::to_string(iW) + "x" + std::to_string(iH));
    ASSERT_EQ(dstOpt, dstRef);
  }
}

// The region filter over widths that are and are not multiples of the SIMD group: all three
// planes, every written byte. The first rounds are narrow regions, the later ones the caller's
// tiles (64 columns and runs of them, the picture's right edge) and lengths around the vector
// steps and strips.
void CompareHpelFilter(QV264E_HpelFilterFxn pfnRef, QV264E_HpelFilterFxn pfnOpt,
                       std::mt19937 *pRng) {
  const int32_t aiWide[] = {32,  33,  47,  48,  63,  64,  65,  96,  128, 180,
                            255, 256, 257, 287, 288, 289, 320, 511, 513, 1332};
  const int32_t iNarrow = kRounds / 2;
  const int32_t iWideRounds = static_cast<int32_t>(sizeof(aiWide) / sizeof(aiWide[0]));
  for (int32_t iRound = 0; iRound < iNarrow + iWideRounds; ++iRound) {
    const bool bWide = iRound >= iNarrow;
    const int32_t iW = bWide ? aiWide[iRound - iNarrow] : 1 + (iRound * 7) % 45;
    const int32_t iH = bWide ? 1 + (iRound * 5) % 17 : 1 + iRound % 5;
    const int32_t iStride = (bWide ? iW + 8 : 64) + iRound % 3;
    const std::vector<uint8_t> src = Bytes(pRng, iStride * (iH + 8), KindOf(iRound));
    const uint8_t *pucSrc = src.data() + 3 * iStride + 4;
    std::vector<uint8_t> ref = Bytes(pRng, 3 * iStride * (iH + 1), kFillRandom);
    std::vector<uint8_t> opt = ref;
    std::vector<int16_t> scratch(iW + 5);
    const size_t uiPlane = static_cast<size_t>(iStride) * (iH + 1);
    pfnRef(ref.data(), ref.data() + uiPlane, ref.data() + 2 * uiPlane, pucSrc, iStride, iW, iH,
           scratch.data());
    pfnOpt(opt.data(), opt.data() + uiPlane, opt.data() + 2 * uiPlane, pucSrc, iStride, iW, iH,
           scratch.data());
    SCOPED_TRACE(std::to_string(iW) + "x" + std::to_string(iH));
    ASSERT_EQ(opt, ref);
  }
}

// The down-sampler as its caller uses the SIMD member: widths that are multiples of 8 (half a
// coded width less 16: 624 of 720p, 344 of 720-wide pictures) and a destination stride that is
// a multiple of 16.
void CompareLowres(QV264E_LowresFxn pfnRef, QV264E_LowresFxn pfnOpt, std::mt19937 *pRng) {
  const int32_t aiWide[] = {8, 24, 40, 56, 72, 344, 624, 944};
  for (int32_t iRound = 0; iRound < kRounds / 4 + 8; ++iRound) {
    const int32_t iW = iRound < kRounds / 4 ? 16 * (1 + iRound % 4) : aiWide[iRound - kRounds / 4];
    const int32_t iH = 1 + iRound % 9;
    const int32_t iSrcStride = 2 * iW + 64 + iRound % 3;
    const int32_t iDstStride = (iW + 32 + 15) & ~15;
    const std::vector<uint8_t> src = Bytes(pRng, iSrcStride * (2 * iH + 2), KindOf(iRound));
    std::vector<uint8_t> dstRef = Bytes(pRng, iDstStride * iH, kFillRandom);
    std::vector<uint8_t> dstOpt = dstRef;
    pfnRef(src.data(), dstRef.data(), iSrcStride, iDstStride, iW, iH);
    pfnOpt(src.data(), dstOpt.data(), iSrcStride, iDstStride, iW, iH);
    SCOPED_TRACE(std::to_string(iW) + "x" + std::to_string(iH));
    for (int32_t y = 0; y < iH; ++y) {
      for (int32_t x = 0; x < iW; ++x)
        ASSERT_EQ(dstOpt[y * iDstStride + x], dstRef[y * iDstStride + x]) << x << "," << y;
    }
  }
}

// Lines across an edge built at the filters' decision bounds: the step across the edge at alpha,
// just below it, or about (alpha >> 2) + 2 (the strong filters' small step), and the steps
// beside the edge at beta, just below it, or anywhere within it.
void PlaceThresholdLines(bool bLuma, bool bAcross, int32_t iAlpha, int32_t iBeta, int32_t iStride,
                         uint8_t *pucEdge, std::mt19937 *pRng) {
  std::uniform_int_distribution<int32_t> pick(0, 5);
  std::uniform_int_distribution<int32_t> within(-iBeta, iBeta);
  const auto Step = [&]() {
    const int32_t aiSteps[6] = {iAlpha,
                                iAlpha - 1,
                                (iAlpha >> 2) + 1,
                                (iAlpha >> 2) + 2,
                                (iAlpha >> 2) + 3,
                                std::uniform_int_distribution<int32_t>(0, iAlpha)(*pRng)};
    return aiSteps[pick(*pRng)];
  };
  const auto Side = [&]() {
    const int32_t iSign = ((*pRng)() & 1) ? 1 : -1;
    const int32_t aiSides[6] = {iBeta, iBeta - 1, iBeta, iBeta - 1, within(*pRng), 0};
    return iSign * aiSides[pick(*pRng)];
  };
  const ptrdiff_t iAcross = bAcross ? (bLuma ? 1 : 2) : iStride;
  for (int32_t i = 0; i < 16; ++i) {
    const ptrdiff_t iAlong =
        bAcross ? (bLuma ? i * iStride : (i / 2) * iStride + (i & 1)) : static_cast<ptrdiff_t>(i);
    uint8_t *p = pucEdge + iAlong;
    const int32_t iP0 = 64 + static_cast<int32_t>((*pRng)() % 128);
    const int32_t iQ0 = iP0 + (((*pRng)() & 1) ? Step() : -Step());
    int32_t aiLine[8];  // p3, p2, p1, p0, q0, q1, q2, q3
    aiLine[3] = iP0;
    aiLine[4] = iQ0;
    aiLine[2] = iP0 + Side();
    aiLine[1] = iP0 + Side();
    aiLine[0] = aiLine[1] + Side();
    aiLine[5] = iQ0 + Side();
    aiLine[6] = iQ0 + Side();
    aiLine[7] = aiLine[6] + Side();
    for (int32_t k = 0; k < 8; ++k)
      p[(k - 4) * iAcross] =
          static_cast<uint8_t>(aiLine[k] < 0 ? 0 : (aiLine[k] > 255 ? 255 : aiLine[k]));
  }
}

// Strengths 1 to 3 per segment, with skipped (-1) segments, over edges of small steps (the
// filter acts), of large ones (it must not), and at the decision bounds.
template <class Fxn>
void CompareDeblock(bool bLuma, bool bAcross, Fxn pfnRef, Fxn pfnOpt, std::mt19937 *pRng) {
  std::uniform_int_distribution<int32_t> alpha(0, 255);
  std::uniform_int_distribution<int32_t> beta(0, 18);
  std::uniform_int_distribution<int32_t> tc(-1, 25);
  for (int32_t iRound = 0; iRound < 6 * kRounds; ++iRound) {
    constexpr int32_t kStride = 48;
    std::vector<uint8_t> base(kStride * 24);
    const int32_t iSpread = 1 + iRound % 40;
    std::uniform_int_distribution<int32_t> step(-iSpread, iSpread);
    int32_t iLevel = 128;
    for (uint8_t &b : base) {
      iLevel = iLevel + step(*pRng);
      iLevel = iLevel < 0 ? 0 : (iLevel > 255 ? 255 : iLevel);
      b = static_cast<uint8_t>(iLevel);
    }
    const int32_t iOffset = 4 * kStride + 8;
    const int32_t iAlpha = iRound % 10 == 0 ? 0 : alpha(*pRng);
    const int32_t iBeta = iRound % 10 == 1 ? 0 : beta(*pRng);
    int8_t acTc[4];
    for (int8_t &c : acTc)
      c = static_cast<int8_t>(iRound % 10 == 2 ? -1 : tc(*pRng));
    if (iRound >= kRounds)
      PlaceThresholdLines(bLuma, bAcross, iAlpha, iBeta, kStride, base.data() + iOffset, pRng);
    std::vector<uint8_t> ref = base;
    std::vector<uint8_t> opt = base;
    if constexpr (std::is_same_v<Fxn, QV264E_DeblockFxn>) {
      pfnRef(ref.data() + iOffset, kStride, iAlpha, iBeta, acTc);
      pfnOpt(opt.data() + iOffset, kStride, iAlpha, iBeta, acTc);
    } else {
      pfnRef(ref.data() + iOffset, kStride, iAlpha, iBeta);
      pfnOpt(opt.data() + iOffset, kStride, iAlpha, iBeta);
    }
    SCOPED_TRACE(std::string(bLuma ? "luma" : "chroma") + (bAcross ? " h" : " v") + " round " +
                 std::to_string(iRound));
    ASSERT_EQ(opt, ref);
  }
}

void RegisterInterSlots() {
  for (int32_t i = 0; i < QV264E_AVG_SIZES; ++i) {
    static const int32_t kAvgW[] = {16, 16, 8, 8, 8, 4, 4, 4, 2, 2};
    static const int32_t kAvgH[] = {16, 8, 16, 8, 4, 8, 4, 2, 4, 2};
    const int32_t iW = kAvgW[i];
    const int32_t iH = kAvgH[i];
    Add<QV264E_AvgFxn>(
        "avg_" + std::to_string(iW) + "x" + std::to_string(iH),
        [i](const Table &t) { return t.avg[i]; },
        [iW, iH](QV264E_AvgFxn r, QV264E_AvgFxn o, Rng *p) { CompareAvg(iW, iH, r, o, p); });
  }
  Add<QV264E_McChromaFxn>(
      "mc_chroma", [](const Table &t) { return t.mc_chroma; }, CompareMcChroma);
  Add<QV264E_HpelFilterFxn>(
      "hpel_filter", [](const Table &t) { return t.hpel_filter; }, CompareHpelFilter);
  Add<QV264E_McHpelFxn>(
      "mc_hpel_h", [](const Table &t) { return t.mc_hpel_h; }, CompareHpel);
  Add<QV264E_McHpelFxn>(
      "mc_hpel_v", [](const Table &t) { return t.mc_hpel_v; }, CompareHpel);
  Add<QV264E_McHpelFxn>(
      "mc_hpel_hv", [](const Table &t) { return t.mc_hpel_hv; }, CompareHpel);
  Add<QV264E_LowresFxn>(
      "frame_init_lowres_core", [](const Table &t) { return t.frame_init_lowres_core; },
      CompareLowres);
  Add<QV264E_DeblockFxn>(
      "deblock_h_luma", [](const Table &t) { return t.deblock_h_luma; },
      [](QV264E_DeblockFxn r, QV264E_DeblockFxn o, Rng *p) {
        CompareDeblock(true, true, r, o, p);
      });
  Add<QV264E_DeblockFxn>(
      "deblock_v_luma", [](const Table &t) { return t.deblock_v_luma; },
      [](QV264E_DeblockFxn r, QV264E_DeblockFxn o, Rng *p) {
        CompareDeblock(true, false, r, o, p);
      });
  Add<QV264E_DeblockFxn>(
      "deblock_h_chroma", [](const Table &t) { return t.deblock_h_chroma; },
      [](QV264E_DeblockFxn r, QV264E_DeblockFxn o, Rng *p) {
        CompareDeblock(false, true, r, o, p);
      });
  Add<QV264E_DeblockFxn>(
      "deblock_v_chroma", [](const Table &t) { return t.deblock_v_chroma; },
      [](QV264E_DeblockFxn r, QV264E_DeblockFxn o, Rng *p) {
        CompareDeblock(false, false, r, o, p);
      });
  Add<QV264E_DeblockIntraFxn>(
      "deblock_h_luma_intra", [](const Table &t) { return t.deblock_h_luma_intra; },
      [](QV264E_DeblockIntraFxn r, QV264E_DeblockIntraFxn o, Rng *p) {
        CompareDeblock(true, true, r, o, p);
      });
  Add<QV264E_DeblockIntraFxn>(
      "deblock_v_luma_intra", [](const Table &t) { return t.deblock_v_luma_intra; },
      [](QV264E_DeblockIntraFxn r, QV264E_DeblockIntraFxn o, Rng *p) {
        CompareDeblock(true, false, r, o, p);
      });
  Add<QV264E_DeblockIntraFxn>(
      "deblock_h_chroma_intra", [](const Table &t) { return t.deblock_h_chroma_intra; },
      [](QV264E_DeblockIntraFxn r, QV264E_DeblockIntraFxn o, Rng *p) {
        CompareDeblock(false, true, r, o, p);
      });
  Add<QV264E_DeblockIntraFxn>(
      "deblock_v_chroma_intra", [](const Table &t) { return t.deblock_v_chroma_intra; },
      [](QV264E_DeblockIntraFxn r, QV264E_DeblockIntraFxn o, Rng *p) {
        CompareDeblock(false, false, r, o, p);
      });
}

const std::vector<SlotCase> &AllSlotCases() {
  static const std::vector<SlotCase> cases = [] {
    std::vector<SlotCase> list;
    g_pCases = &list;
    RegisterPixelSlots();
    RegisterPredictSlots();
    RegisterDctSlots();
    RegisterQuantSlots();
    RegisterMcSlots();
    RegisterInterSlots();
    g_pCases = nullptr;
    return list;
  }();
  return cases;
}

std::vector<size_t> CaseIndices() {
  std::vector<size_t> indices(AllSlotCases().size());
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = i;
  return indices;
}

// The table as its function-pointer words.
std::vector<uintptr_t> Words(const QV264E_FXN_TABLE &t) {
  static_assert(sizeof(QV264E_FXN_TABLE) % sizeof(uintptr_t) == 0, "table of pointers");
  std::vector<uintptr_t> words(sizeof(t) / sizeof(uintptr_t));
  memcpy(words.data(), &t, sizeof(t));
  return words;
}

}  // namespace

class SimdSlot : public ::testing::TestWithParam<size_t> {};

TEST_P(SimdSlot, MatchesThePortableKernel) {
  const SlotCase &c = AllSlotCases()[GetParam()];
  const QV264E_FXN_TABLE ref = kernels_test::PortableTable();
  // A slot left portable on this build is run against itself: the comparison still checks its
  // canaries and that it gives the same result twice, instead of passing unchecked.
  c.compare(ref, kernels_test::FullTable());
  // Every lower level's member too, where a higher level replaces it.
  uintptr_t uiChecked = c.address(kernels_test::FullTable());
  for (const kernels_test::LevelTable &level : kernels_test::LevelTables()) {
    const uintptr_t uiMember = c.address(level.table);
    if (uiMember == uiChecked || uiMember == c.address(ref)) continue;
    SCOPED_TRACE(level.name);
    c.compare(ref, level.table);
    uiChecked = uiMember;
  }
}

INSTANTIATE_TEST_SUITE_P(Slots, SimdSlot, ::testing::ValuesIn(CaseIndices()),
                         [](const auto &info) { return AllSlotCases()[info.param].name; });

// A slot that the SIMD pass replaces must be one the comparison above knows.
TEST(SimdCheck, EveryReplacedSlotIsCompared) {
  const std::vector<uintptr_t> ref = Words(kernels_test::PortableTable());
  std::vector<kernels_test::LevelTable> levels = kernels_test::LevelTables();
  if (levels.empty()) levels.push_back({"full", 0, kernels_test::FullTable()});
  for (const kernels_test::LevelTable &level : levels) {
    SCOPED_TRACE(level.name);
    const std::vector<uintptr_t> opt = Words(level.table);
    std::set<std::pair<uintptr_t, uintptr_t>> compared;
    for (const SlotCase &c : AllSlotCases())
      compared.insert({c.address(kernels_test::PortableTable()), c.address(level.table)});
    int32_t iReplaced = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      if (ref[i] == opt[i]) continue;
      ++iReplaced;
      EXPECT_EQ(compared.count({ref[i], opt[i]}), 1u) << "table word " << i << " is not compared";
    }
    if (QV264E_GetKernelCpuMask() == 0) {
      EXPECT_EQ(iReplaced, 0);
    } else {
      EXPECT_GT(iReplaced, 0);
    }
  }
}

// After both passes every slot holds a kernel, except those that stay empty by design.
TEST(SimdCheck, NoSlotIsLeftEmpty) {
  const std::set<size_t> empty = EmptySlotOffsets();
  for (const QV264E_FXN_TABLE &t : {kernels_test::PortableTable(), kernels_test::FullTable()}) {
    const std::vector<uintptr_t> words = Words(t);
    for (size_t i = 0; i < words.size(); ++i) {
      const size_t uiOffset = i * sizeof(uintptr_t);
      if (empty.count(uiOffset) != 0) {
        EXPECT_EQ(words[i], 0u) << "offset " << uiOffset << " should be empty";
      } else {
        EXPECT_NE(words[i], 0u) << "offset " << uiOffset << " is empty";
      }
    }
  }
}

// Filling a table again (as every encoder creation does) changes nothing, and a table filled
// with mask 0 has no SIMD member at all.
TEST(SimdCheck, InitialisationIsRepeatableAndMaskZeroIsPortable) {
  QV264E_FXN_TABLE again = kernels_test::FullTable();
  QV264E_InitFxnTable(&again, QV264E_GetKernelCpuMask());
  EXPECT_EQ(Words(again), Words(kernels_test::FullTable()));
  QV264E_FXN_TABLE portable{};
  QV264E_InitPortableFxn(&portable);
  QV264E_InitSimdFxn(&portable, 0);
  EXPECT_EQ(Words(portable), Words(kernels_test::PortableTable()));
}

// An x86-64 level without the levels below it, or one the processor lacks, adds nothing: the
// table is the one of the levels that can run.
TEST(SimdCheck, AnX86LevelCountsOnlyAboveTheLevelsBelowIt) {
  QV264E_FXN_TABLE gap{};
  QV264E_InitFxnTable(&gap, QV264E_CPU_SSE2 | QV264E_CPU_AVX2);
  QV264E_FXN_TABLE sse2{};
  QV264E_InitFxnTable(&sse2, QV264E_CPU_SSE2 & QV264E_GetKernelCpuMask());
  EXPECT_EQ(Words(gap), Words(sse2));
  QV264E_FXN_TABLE onlyHigh{};
  QV264E_InitFxnTable(&onlyHigh, QV264E_CPU_AVX2);
  EXPECT_EQ(Words(onlyHigh), Words(kernels_test::PortableTable()));
  QV264E_FXN_TABLE all{};
  QV264E_InitFxnTable(&all, 0xFFFFFFFFu);
  EXPECT_EQ(Words(all), Words(kernels_test::FullTable()));
}
