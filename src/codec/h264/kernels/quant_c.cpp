// Portable quantisation kernels: block and DC quantisers, scaling (dequantisation), decimation
// scores, the chroma DC level optimiser, the last-coefficient finders and the motion-vector cost
// filler. These are the reference for the SIMD members.
#include <stdlib.h>

#include "codec/h264/kernels/kernels_internal.h"

namespace {

// level = ((|c| + bias) x mf) >> 16 with the sign of c; the product is formed in 32 bits.
// The sign is applied by selects rather than branches (DC signs are unpredictable), so that the
// DC loops vectorise.
inline int16_t QuantOne(int32_t iCoef, uint32_t uiMf, uint32_t uiBias) {
  const uint32_t uiAbs = static_cast<uint32_t>(iCoef > 0 ? iCoef : -iCoef);
  const uint32_t uiLevel = ((uiBias + uiAbs) * uiMf) >> 16;
  return static_cast<int16_t>(iCoef > 0 ? static_cast<int32_t>(uiLevel)
                                        : -static_cast<int32_t>(uiLevel));
}

// The same quantiser as QuantOne without branches and in 16-bit lanes, so that the loop
// vectorises to 16-bit multiplies: the level is stored in 16 bits, so only the low half of
// ((|c| + bias) x mf) >> 16 counts. With s = |c| + bias = 65536 x carry + low half, that is the
// high half of low half x mf plus mf when the addition carried, in 16-bit wrapping arithmetic.
// Zero takes the negative side, as in QuantOne (it matters only for a bias that survives).
template <int N>
int32_t QuantBlock(int16_t *__restrict psDct, const uint16_t *__restrict pusMf,
                   const uint16_t *__restrict pusBias) {
  int16_t sNonzero = 0;
  for (int32_t i = 0; i < N; ++i) {
    const int16_t sCoef = psDct[i];
    const uint16_t usAbs = static_cast<uint16_t>(sCoef > 0 ? sCoef : -sCoef);
    const uint16_t usSum = static_cast<uint16_t>(pusBias[i] + usAbs);
    const uint16_t usCarry = static_cast<uint16_t>(usSum < usAbs ? pusMf[i] : 0);
    const uint16_t usLevel = static_cast<uint16_t>(
        static_cast<uint16_t>((static_cast<uint32_t>(usSum) * pusMf[i]) >> 16) + usCarry);
    const int16_t sOut = static_cast<int16_t>(sCoef > 0 ? usLevel : -usLevel);
    psDct[i] = sOut;
    sNonzero = static_cast<int16_t>(sNonzero | sOut);
  }
  return sNonzero;
}

int32_t QV264E_Quant4x4(int16_t asDct[16], const uint16_t ausMf[16], const uint16_t ausBias[16]) {
  return QuantBlock<16>(asDct, ausMf, ausBias);
}

int32_t QV264E_Quant8x8(int16_t asDct[64], const uint16_t ausMf[64], const uint16_t ausBias[64]) {
  return QuantBlock<64>(asDct, ausMf, ausBias);
}

int32_t QV264E_Quant4x4x4(int16_t asDct[4][16], const uint16_t ausMf[16],
                          const uint16_t ausBias[16]) {
  int32_t iMask = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (QuantBlock<16>(asDct[i], ausMf, ausBias) != 0) iMask |= 1 << i;
  }
  return iMask;
}

template <int N>
int32_t QuantDc(int16_t *psDct, int32_t iMf, int32_t iBias) {
  int32_t iNonzero = 0;
  for (int32_t i = 0; i < N; ++i) {
    psDct[i] = QuantOne(psDct[i], static_cast<uint32_t>(iMf), static_cast<uint32_t>(iBias));
    iNonzero |= psDct[i];
  }
  return iNonzero != 0 ? 1 : 0;
}

int32_t QV264E_Quant4x4Dc(int16_t *psDct, int32_t iMf, int32_t iBias) {
  return QuantDc<16>(psDct, iMf, iBias);
}
int32_t QV264E_Quant2x2Dc(int16_t *psDct, int32_t iMf, int32_t iBias) {
  return QuantDc<4>(psDct, iMf, iBias);
}

// c x L scaled by 2^iShift: left shifts multiply, right shifts round to nearest.
inline int16_t ScaleOne(int32_t iLevel, int32_t iFactor, int32_t iShift) {
  const int32_t iProduct = iLevel * iFactor;
  if (iShift >= 0) return static_cast<int16_t>(iProduct * (1 << iShift));
  return static_cast<int16_t>((iProduct + (1 << (-iShift - 1))) >> -iShift);
}

// ScaleOne over a block, with the shift's direction decided once so that each loop vectorises.
template <int N>
void ScaleBlock(int16_t *__restrict psDct, const int32_t *__restrict piScale, int32_t iShift) {
  if (iShift >= 0) {
    for (int32_t i = 0; i < N; ++i)
      psDct[i] = static_cast<int16_t>(psDct[i] * piScale[i] * (1 << iShift));
    return;
  }
  const int32_t iRound = 1 << (-iShift - 1);
  for (int32_t i = 0; i < N; ++i)
    psDct[i] = static_cast<int16_t>((psDct[i] * piScale[i] + iRound) >> -iShift);
}

void QV264E_Dequant4x4(int16_t asDct[16], const int32_t aiScale[6][16], int32_t iQp) {
  ScaleBlock<16>(asDct, aiScale[iQp % 6], iQp / 6 - 4);
}

void QV264E_Dequant8x8(int16_t asDct[64], const int32_t aiScale[6][64], int32_t iQp) {
  ScaleBlock<64>(asDct, aiScale[iQp % 6], iQp / 6 - 6);
}

void QV264E_Dequant4x4Dc(int16_t asDct[16], const int32_t aiScale[6][16], int32_t iQp) {
  const int32_t iShift = iQp / 6 - 6;
  const int32_t iScale = aiScale[iQp % 6][0];
  for (int32_t i = 0; i < 16; ++i)
    asDct[i] = ScaleOne(asDct[i], iScale, iShift);
}

void QV264E_Dequant2x2Dc(int16_t asDct[4], const int32_t aiScale[6][16], int32_t iQp) {
  const int32_t iShift = iQp / 6 - 5;
  const int32_t iScale = aiScale[iQp % 6][0];
  for (int32_t i = 0; i < 4; ++i) {
    if (iShift >= 0) {
      asDct[i] = static_cast<int16_t>(asDct[i] * (iScale << iShift));
    } else {
      asDct[i] = static_cast<int16_t>((asDct[i] * iScale) >> -iShift);  // no rounding term
    }
  }
}

// Decimation run tables: the score of a +-1 level by the number of zeros in front of it.
const uint8_t QV264E_decimate_table4[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t QV264E_decimate_table8[64] = {
    3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// A level beyond +-1 anywhere scores 9 (tested first, in a loop that vectorises); otherwise
// every +-1 level adds the table's score of the zeros in front of it, in a loop without
// data-dependent branches. The run never passes the table's end: it is below End - First.
template <int First, int End>
int32_t DecimateScore(const int16_t *psLevel, const uint8_t *pucTable) {
  uint16_t usBig = 0;
  for (int32_t i = First; i < End; ++i)
    usBig = static_cast<uint16_t>(usBig | (static_cast<uint16_t>(psLevel[i] + 1) > 2u));
  if (usBig != 0) return 9;
  int32_t iScore = 0;
  int32_t iRun = 0;
  for (int32_t i = First; i < End; ++i) {
    const int32_t iKeep = -static_cast<int32_t>(psLevel[i] != 0);  // all ones for a level
    iScore += pucTable[iRun] & iKeep;
    iRun = (iRun + 1) & ~iKeep;
  }
  return iScore;
}

int32_t DecimateScore15(const int16_t *psLevel) {
  return DecimateScore<1, 16>(psLevel, QV264E_decimate_table4);
}
int32_t DecimateScore16(const int16_t *psLevel) {
  return DecimateScore<0, 16>(psLevel, QV264E_decimate_table4);
}
int32_t DecimateScore64(const int16_t *psLevel) {
  return DecimateScore<0, 64>(psLevel, QV264E_decimate_table8);
}

// Chroma DC reconstruction before the final >> 6: ((t x F) >> 5) + 32 of the 2x2 transform t.
void ReconstructChromaDc(const int16_t asDct[4], int64_t llFactor, int16_t asOut[4]) {
  const int32_t s01 = asDct[0] + asDct[1];
  const int32_t d01 = asDct[0] - asDct[1];
  const int32_t s23 = asDct[2] + asDct[3];
  const int32_t d23 = asDct[2] - asDct[3];
  const int32_t aiT[4] = {s01 + s23, s01 - s23, d01 + d23, d01 - d23};
  for (int32_t k = 0; k < 4; ++k) {
    asOut[k] = static_cast<int16_t>(((aiT[k] * llFactor) >> 5) + 32);
  }
}

bool SameAfterShift(const int16_t asA[4], const int16_t asB[4]) {
  for (int32_t k = 0; k < 4; ++k) {
    if ((asA[k] >> 6) != (asB[k] >> 6)) return false;
  }
  return true;
}

int32_t optimize_chroma_2x2_dc_c(int16_t asDct[4], int32_t iDequantMf) {
  int16_t asOrig[4];
  ReconstructChromaDc(asDct, iDequantMf, asOrig);
  const int16_t asZero[4] = {0, 0, 0, 0};
  if (SameAfterShift(asOrig, asZero)) return 0;  // every output in 0..63: the DC adds nothing
  int32_t iResult = 0;
  for (int32_t iPos = 3; iPos >= 0; --iPos) {
    while (asDct[iPos] != 0) {
      const int16_t sKept = asDct[iPos];
      asDct[iPos] = static_cast<int16_t>(sKept > 0 ? sKept - 1 : sKept + 1);
      int16_t asNew[4];
      ReconstructChromaDc(asDct, iDequantMf, asNew);
      if (!SameAfterShift(asNew, asOrig)) {
        asDct[iPos] = sKept;
        iResult = 1;
        break;
      }
    }
  }
  return iResult;
}

template <int N>
int32_t CoeffLast(const int16_t *psLevel) {
  int32_t i = N - 1;
  while (i >= 0 && psLevel[i] == 0)
    --i;
  return i;
}

int32_t QV264E_coeff_last4(const int16_t *p) {
  return CoeffLast<4>(p);
}
int32_t QV264E_coeff_last15(const int16_t *p) {
  return CoeffLast<15>(p);
}
int32_t QV264E_coeff_last16(const int16_t *p) {
  return CoeffLast<16>(p);
}
int32_t QV264E_coeff_last64(const int16_t *p) {
  return CoeffLast<64>(p);
}

// 2 (31 - z) for the number z of leading zero bits of a 32-bit value.
int32_t Log2LeadingZeros(int32_t z) {
  return 2 * (31 - z);
}

// 2 log2(1 + k / 128) for the seven bits k that follow the leading one.
const float LOG2_LUT_TABLE[128] = {
    0.00000f, 0.02246f, 0.04474f, 0.06685f, 0.08879f, 0.11056f, 0.13218f, 0.15363f, 0.17493f,
    0.19606f, 0.21705f, 0.23788f, 0.25857f, 0.27910f, 0.29949f, 0.31974f, 0.33985f, 0.35982f,
    0.37965f, 0.39934f, 0.41891f, 0.43834f, 0.45764f, 0.47681f, 0.49586f, 0.51478f, 0.53357f,
    0.55225f, 0.57080f, 0.58924f, 0.60756f, 0.62577f, 0.64386f, 0.66183f, 0.67970f, 0.69746f,
    0.71510f, 0.73264f, 0.75008f, 0.76741f, 0.78463f, 0.80176f, 0.81878f, 0.83571f, 0.85253f,
    0.86926f, 0.88589f, 0.90242f, 0.91886f, 0.93521f, 0.95147f, 0.96763f, 0.98371f, 0.99969f,
    1.01559f, 1.03140f, 1.04712f, 1.06276f, 1.07832f, 1.09379f, 1.10918f, 1.12448f, 1.13971f,
    1.15486f, 1.16993f, 1.18491f, 1.19983f, 1.21466f, 1.22942f, 1.24410f, 1.25871f, 1.27325f,
    1.28771f, 1.30210f, 1.31642f, 1.33067f, 1.34485f, 1.35896f, 1.37300f, 1.38697f, 1.40088f,
    1.41472f, 1.42849f, 1.44220f, 1.45584f, 1.46942f, 1.48293f, 1.49639f, 1.50978f, 1.52310f,
    1.53637f, 1.54957f, 1.56272f, 1.57581f, 1.58883f, 1.60180f, 1.61471f, 1.62756f, 1.64036f,
    1.65310f, 1.66578f, 1.67841f, 1.69098f, 1.70350f, 1.71596f, 1.72837f, 1.74073f, 1.75303f,
    1.76529f, 1.77749f, 1.78964f, 1.80173f, 1.81378f, 1.82578f, 1.83773f, 1.84963f, 1.86147f,
    1.87328f, 1.88503f, 1.89673f, 1.90839f, 1.92000f, 1.93157f, 1.94309f, 1.95456f, 1.96599f,
    1.97737f, 1.98871f,
};

// Motion-vector costs of components +-1 .. +-8192: lambda x 2 log2(v + 1) + offset, truncated.
// x = v + 1 runs through the octaves [2^n, 2^(n+1)), where the count of leading zeros is
// 31 - n; the seven bits after the leading one are constant over runs of 2^(n-7) values from
// n = 7 on, so each cost is computed once per run and repeated.
void FloatLog2f_c(int16_t *psCostCentre, int32_t iLambda, float fOffset) {
  const float fLambda = static_cast<float>(iLambda);
  constexpr int32_t kLast = 8193;  // x of the last entry
  for (int32_t n = 1; (1 << n) <= kLast; ++n) {
    const int32_t z = 31 - n;
    const int32_t iLo = (1 << n) > 2 ? (1 << n) : 2;
    const int32_t iHi = (2 << n) - 1 < kLast ? (2 << n) - 1 : kLast;
    const int32_t iRun = n >= 7 ? 1 << (n - 7) : 1;
    for (int32_t x = iLo; x <= iHi; x += iRun) {
      const uint32_t k = (static_cast<uint32_t>(x) << (z + 1)) >> 25;
      const float fLog2 = static_cast<float>(Log2LeadingZeros(z)) + LOG2_LUT_TABLE[k];
      const int16_t sCost = static_cast<int16_t>(static_cast<int32_t>(fLambda * fLog2 + fOffset));
      const int32_t iEnd = x + iRun - 1 < iHi ? x + iRun - 1 : iHi;
      for (int32_t v = x - 1; v <= iEnd - 1; ++v) {
        psCostCentre[v] = sCost;
        psCostCentre[-v] = sCost;
      }
    }
  }
}

}  // namespace

const QV264E_CoeffLastFxn QV264E_coeff_last[6] = {QV264E_coeff_last16, QV264E_coeff_last15,
                                                  QV264E_coeff_last16, QV264E_coeff_last4,
                                                  QV264E_coeff_last15, QV264E_coeff_last64};

void InitQuantFxn(QV264E_FXN_TABLE *pTable, uint32_t /*uiCpu*/) {
  pTable->quant_4x4 = QV264E_Quant4x4;
  pTable->quant_8x8 = QV264E_Quant8x8;
  pTable->quant_4x4x4 = QV264E_Quant4x4x4;
  pTable->quant_4x4_dc = QV264E_Quant4x4Dc;
  pTable->quant_2x2_dc = QV264E_Quant2x2Dc;
  pTable->dequant_4x4 = QV264E_Dequant4x4;
  pTable->dequant_8x8 = QV264E_Dequant8x8;
  pTable->dequant_4x4_dc = QV264E_Dequant4x4Dc;
  pTable->dequant_2x2_dc = QV264E_Dequant2x2Dc;
  pTable->decimate_score15 = DecimateScore15;
  pTable->decimate_score16 = DecimateScore16;
  pTable->decimate_score64 = DecimateScore64;
  pTable->float_log2 = FloatLog2f_c;
  pTable->optimize_chroma_2x2_dc = optimize_chroma_2x2_dc_c;
  // The process-wide coeff_last table is constant data: nothing to store here, so encoders
  // created on different threads never write shared memory.
}
