// Quantiser set-up and the frame and macroblock QP: the quantisation, dequantisation,
// coefficient-threshold and motion-vector cost tables of a thread context, and the fixed-QP path
// of the rate control (the frame QP is the rate control's reset average, kept within the applied
// QP range; iMinQP = iMaxQP pins it).
#include <math.h>

#include "codec/h264/encoder_internal.h"

// The standard's chroma QP for qPI 0..51.
const uint8_t kChromaQpTable[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                                    13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                    26, 27, 28, 29, 29, 30, 31, 32, 32, 33, 34, 34, 35,
                                    35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

// Lambda of a macroblock by QP: max(1, round(2^((QP - 12) / 6))).
const uint8_t kQpLambda[52] = {1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
                               1,  1,  1,  2,  2,  2,  2,  3,  3,  3,  4,  4,  4,
                               5,  6,  6,  7,  8,  9,  10, 11, 13, 14, 16, 18, 20,
                               23, 25, 29, 32, 36, 40, 45, 51, 57, 64, 72, 81, 91};

namespace {

// Value of the zero vector difference in each QP's motion-vector cost table.
const uint8_t kQpLambdaFloat[52] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  3,  3,  3,
    4, 4, 4, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 17, 18, 21, 23, 26, 29, 32, 37, 41, 46, 52, 58, 65};

// Shared cost table of each QP (QPs with the same lambda share one).
int32_t QpLambdaTableIndex(int32_t iQp) {
  if (iQp <= 15) return 0;
  if (iQp <= 19) return 1;
  if (iQp <= 22) return 2;
  if (iQp <= 25) return 3;
  if (iQp == 26) return 4;
  if (iQp <= 28) return 5;
  return iQp - 23;
}

constexpr int32_t kMvCostTables = 31;
constexpr int32_t kMvCostRange = 8192;
constexpr int32_t kMvCostEntries = 2 * kMvCostRange + 1;

// The standard's quantisation multipliers and dequantisation factors by QP mod 6. 4x4 classes:
// 0 both frequencies even, 1 one odd, 2 both odd.
constexpr int32_t kMf4[6][3] = {{13107, 8066, 5243}, {11916, 7490, 4660}, {10082, 6554, 4194},
                                {9362, 5825, 3647},  {8192, 5243, 3355},  {7282, 4559, 2893}};
constexpr int32_t kDequant4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                                     {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
// 8x8 classes, see Class8x8.
constexpr int32_t kMf8[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};
constexpr int32_t kDequant8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                     {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                     {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
constexpr int32_t kFlatMatrix = 16;
constexpr int32_t kDeadZoneIntra = 21;  // in 1/64 of a step, times 16
constexpr int32_t kDeadZoneInter = 11;

// Reset values of the rate-control model.
constexpr double kResetQpAvgSum = 0.24;
constexpr double kResetQpAvgWeight = 0.01;

int32_t Class4x4(int32_t iPos) {
  return (iPos & 1) + ((iPos >> 2) & 1);
}

int32_t Class8x8(int32_t iPos) {
  const int32_t i = iPos >> 3;
  const int32_t j = iPos & 7;
  if (i % 4 == 0 && j % 4 == 0) return 0;
  if (i % 2 == 1 && j % 2 == 1) return 1;
  if (i % 4 == 2 && j % 4 == 2) return 2;
  if ((i % 4 == 0 && j % 2 == 1) || (i % 2 == 1 && j % 4 == 0)) return 3;
  if ((i % 4 == 0 && j % 4 == 2) || (i % 4 == 2 && j % 4 == 0)) return 4;
  return 5;
}

uint16_t RoundingThreshold(int32_t iStored, int32_t iDeadZone) {
  const int32_t iBias = (iDeadZone * 1024 + iStored / 2) / iStored;
  const int32_t iCap = 32768 / iStored;
  return static_cast<uint16_t>(iBias < iCap ? iBias : iCap);
}

void BuildQuantTables(QV264E_QUANT *pQ) {
  for (int32_t iList = 0; iList < 6; ++iList) {
    const int32_t iDz = iList < 3 ? kDeadZoneIntra : kDeadZoneInter;
    for (int32_t iQp = 0; iQp < kQv264eQpCount; ++iQp) {
      const int32_t iC = iQp / 6;
      for (int32_t iPos = 0; iPos < 16; ++iPos) {
        const int32_t iM = (kMf4[iQp % 6][Class4x4(iPos)] * 16 + kFlatMatrix / 2) / kFlatMatrix;
        int32_t iStored = iM;
        if (iQp < 6) {
          iStored = 2 * iM;
        } else if (iC > 1) {
          iStored = (iM + (1 << (iC - 2))) >> (iC - 1);
        }
        pQ->aausMf4[iList][iQp][iPos] = static_cast<uint16_t>(iStored);
        pQ->aausBias4[iList][iQp][iPos] = RoundingThreshold(iStored, iDz);
      }
    }
    for (int32_t iR = 0; iR < 6; ++iR) {
      for (int32_t iPos = 0; iPos < 16; ++iPos) {
        pQ->aaiDequant4[iList][iR][iPos] = kDequant4[iR][Class4x4(iPos)] * kFlatMatrix;
      }
    }
  }
  for (int32_t iList = 0; iList < 2; ++iList) {
    const int32_t iDz = iList == 0 ? kDeadZoneIntra : kDeadZoneInter;
    for (int32_t iQp = 0; iQp < kQv264eQpCount; ++iQp) {
      const int32_t iC = iQp / 6;
      for (int32_t iPos = 0; iPos < 64; ++iPos) {
        const int32_t iM = (kMf8[iQp % 6][Class8x8(iPos)] * 16 + kFlatMatrix / 2) / kFlatMatrix;
        const int32_t iStored = iQp < 6 ? iM : (iM + (1 << (iC - 1))) >> iC;
        pQ->aausMf8[iList][iQp][iPos] = static_cast<uint16_t>(iStored);
        pQ->aausBias8[iList][iQp][iPos] = RoundingThreshold(iStored, iDz);
      }
    }
    for (int32_t iR = 0; iR < 6; ++iR) {
      for (int32_t iPos = 0; iPos < 64; ++iPos) {
        pQ->aaiDequant8[iList][iR][iPos] = kDequant8[iR][Class8x8(iPos)] * kFlatMatrix;
      }
    }
  }
}

int16_t ThresholdAt(double dW, int32_t iLevel, int32_t iC) {
  if (iLevel == 17) return 32767;
  if (iLevel < iC) return 0;
  const double dStep = pow(2.0, 1.8 * (iLevel + 1 - iC) / (18 - iC)) * 0.003 - 0.003;
  double dValue = dW * dStep + 0.5;
  if (dValue > 32767.0) dValue = 32767.0;
  return static_cast<int16_t>(dValue);
}

void BuildThresholdTables(QV264E_QUANT *pQ) {
  constexpr int32_t kQpMod = 3;  // the tables are built from the multipliers of QP mod 6 = 3
  for (int32_t iLevel = 0; iLevel < 18; ++iLevel) {
    for (int32_t iPos = 0; iPos < 16; ++iPos) {
      const double dW = 2147483648.0 / kMf4[kQpMod][Class4x4(iPos)];
      pQ->asThresh4[iLevel][iPos] = ThresholdAt(dW, iLevel, 12);
      pQ->asThreshChroma[iLevel][iPos] = ThresholdAt(dW, iLevel, iPos == 0 ? 12 : 0);
    }
    for (int32_t iPos = 0; iPos < 64; ++iPos) {
      const double dW = 4294967296.0 / kMf8[kQpMod][Class8x8(iPos)];
      pQ->asThresh8[iLevel][iPos] = ThresholdAt(dW, iLevel, 12);
    }
  }
}

void BuildMvCostTables(QV264E_CTX *pCtx, QV264E_QUANT *pQ) {
  for (int32_t iQp = kQv264eQpCount - 1; iQp >= 0; --iQp) {
    int16_t *psBase = pQ->apsMvCostBase[QpLambdaTableIndex(iQp)];
    if (psBase == nullptr) continue;
    int16_t *psCentre = psBase + kMvCostRange;
    const int32_t iLambda = kQpLambda[iQp];
    psCentre[0] = kQpLambdaFloat[iQp];
    const float fOffset = static_cast<float>(iLambda) * 1.718f + 0.5f;
    pCtx->stFxn.float_log2(psCentre, iLambda, fOffset);
    pQ->apsMvCost[iQp] = psCentre;
  }
}

float Clampf(float f, float fLo, float fHi) {
  return f < fLo ? fLo : (f > fHi ? fHi : f);
}

}  // namespace

double QV264E_QpToScale(double dQp) {
  return 0.85 * pow(2.0, (dQp - 12.0) / 6.0);
}

double QV264E_ScaleToQp(double dScale) {
  return 12.0 + 6.0 * log2(dScale / 0.85);
}

void QV264E_InitQuantizer(QV264E_CTX *pCtx) {
  QV264E_QUANT *pQ = static_cast<QV264E_QUANT *>(
      QV264E_MmMalloc(&pCtx->stMM, sizeof(QV264E_QUANT), static_cast<uint32_t>(pCtx->iAlign)));
  if (pQ == nullptr) return;
  for (int32_t i = 0; i < kMvCostTables; ++i) {
    pQ->apsMvCostBase[i] =
        static_cast<int16_t *>(QV264E_MmMalloc(&pCtx->stMM, kMvCostEntries * sizeof(int16_t), 16));
  }
  if (pCtx->stMM.iValid == 0) return;
  BuildQuantTables(pQ);
  BuildThresholdTables(pQ);
  BuildMvCostTables(pCtx, pQ);
  pCtx->pstQuant = pQ;
  // New tables come with the coefficient-threshold switch on: inter residuals are decimated
  // until a frame is analysed at quality 3 (the pre-analysis then clears it for good).
  pCtx->bDecimate = 1;
}

void QV264E_InitRc(QV264E_CTX *pCtx) {
  pCtx->stRc.fQpSum = 12.0f;
  pCtx->stRc.iLastKind = -1;
  const int32_t iMax = pCtx->iMaxWidthAligned > pCtx->iMaxHeightAligned ? pCtx->iMaxWidthAligned
                                                                        : pCtx->iMaxHeightAligned;
  pCtx->stRc.piRowComplexity = static_cast<int32_t *>(
      QV264E_MmMalloc(&pCtx->stMM, static_cast<uint32_t>((iMax + 15) / 16) * sizeof(int32_t), 16));
}

// The complexity of each macroblock row: the sum of its macroblocks' pre-analysis costs.
void QV264E_RcRowComplexity(QV264E_RC *pRc, const int32_t *piMbCost) {
  if (pRc->piRowComplexity == nullptr || piMbCost == nullptr) return;
  for (int32_t y = 0; y < pRc->iMbHeight; ++y) {
    int64_t llSum = 0;
    for (int32_t x = 0; x < pRc->iMbWidth; ++x)
      llSum += piMbCost[y * pRc->iMbWidth + x];
    pRc->piRowComplexity[y] = static_cast<int32_t>(llSum < 0x7FFFFFFF ? llSum : 0x7FFFFFFF);
  }
}

int32_t QV264E_RcBandComplexity(const QV264E_RC *pRc, int32_t iFirstRow, int32_t iEndRow) {
  if (pRc->piRowComplexity == nullptr) return 0;
  int64_t llSum = 0;
  for (int32_t y = iFirstRow; y < iEndRow && y < pRc->iMbHeight; ++y)
    llSum += pRc->piRowComplexity[y];
  return static_cast<int32_t>(llSum < 0x7FFFFFFF ? llSum : 0x7FFFFFFF);
}

void QV264E_SetBitRate(QV264E_RC *pRc, int32_t bReset, const QV264E_PARAMS *pParam) {
  pRc->dFrameRate = pParam->fFrameRate;
  pRc->dBitRate = pParam->iBitRate;
  pRc->dPeakBitRate = pParam->iPeakBitRate;
  pRc->dBitsPerFrame =
      static_cast<double>(static_cast<float>(pRc->dBitRate) / static_cast<float>(pRc->dFrameRate));
  pRc->dBufferSize = 5.0 * pRc->dBitRate;
  pRc->iLastKind = 2;
  pRc->bSkip = pParam->bSkip;
  if (bReset) pRc->llBufferFill = static_cast<int64_t>(pRc->dBufferSize / 2.0);
}

void QV264E_ResetRc(QV264E_RC *pRc, const QV264E_PARAMS *pParam) {
  pRc->iMbWidth = (pParam->iWidth + 15) / 16;
  pRc->iMbHeight = (pParam->iHeight + 15) / 16;
  pRc->iMbCount = pRc->iMbWidth * pRc->iMbHeight;
  pRc->iType = pParam->iRcType;
  pRc->iLastKind = -1;
  QV264E_SetBitRate(pRc, 1, pParam);
  pRc->dQpAvgWeight = kResetQpAvgWeight;
  pRc->dQpAvgSum = kResetQpAvgSum;
  pRc->iLastKind = 2;
  pRc->fMinQp = pParam->fMinQp;
  pRc->fMaxQp = pParam->fMaxQp;
  pRc->llFrameCounter = 0;
  // The QP a frame keeps when the frame-level rate control does not run (skip mode).
  const float fQp =
      Clampf(static_cast<float>(pRc->dQpAvgSum / pRc->dQpAvgWeight), pRc->fMinQp, pRc->fMaxQp);
  pRc->fQp = fQp;
  pRc->iQp = static_cast<int32_t>(fQp + 0.5f);
  pRc->iFrameQp = pRc->iQp;
}

int32_t QV264E_RcFrameStart(QV264E_CTX *pCtx, QV264E_RC *pRc, int32_t iFrameType) {
  pRc->llFrameCounter = static_cast<int64_t>(pCtx->stFrm.ullFrameCounter);
  pRc->iFrameKind = iFrameType == kFrameKey ? 2 : 0;
  pRc->bLongTerm = pCtx->stFrm.bUseLtr;
  QV264E_RcRowComplexity(pRc, pCtx->stFrm.piMbCost);
  const float fAvg = static_cast<float>(pRc->dQpAvgSum / pRc->dQpAvgWeight);
  const float fQp = Clampf(fAvg, pRc->fMinQp, pRc->fMaxQp);
  pRc->fQp = fQp;
  pRc->fExpectedQp = fQp;
  pRc->iQp = static_cast<int32_t>(fQp + 0.5f);
  pRc->fQpSum = 0.0f;
  int32_t iFrameQp = static_cast<int32_t>(fQp + 0.5f);
  if (iFrameQp < static_cast<int32_t>(pRc->fMinQp)) iFrameQp = static_cast<int32_t>(pRc->fMinQp);
  if (iFrameQp > static_cast<int32_t>(pRc->fMaxQp)) iFrameQp = static_cast<int32_t>(pRc->fMaxQp);
  pRc->iFrameQp = iFrameQp;
  pRc->iLastKind = pRc->iFrameKind;
  return iFrameQp;
}

int32_t QV264E_RcMBStart(QV264E_RC *pRc, int32_t bRefFlag, int32_t iOffset) {
  float fOffset = static_cast<float>(iOffset);
  if (pRc->fQp > pRc->fMaxQp) fOffset *= (pRc->fMaxQp + 18.0f - pRc->fQp) / 18.0f;
  const float fValue = bRefFlag ? pRc->fQp + fOffset - 0.5f : pRc->fQp + fOffset;
  int32_t iQp = static_cast<int32_t>(fValue + 0.5f);
  if (iQp < static_cast<int32_t>(pRc->fMinQp)) iQp = static_cast<int32_t>(pRc->fMinQp);
  if (iQp > static_cast<int32_t>(pRc->fMaxQp)) iQp = static_cast<int32_t>(pRc->fMaxQp);
  return iQp;
}

void QV264E_RcMBEnd(QV264E_RC *pRc, int64_t /*llBits*/) {
  if (pRc->bSkip) return;
  pRc->fQpSum += pRc->fQp;
}

void QV264E_RcFrameEnd(QV264E_RC *pRc, int64_t /*llBits*/) {
  if (pRc->bSkip) return;
  // The fixed-QP path keeps no model; the QP history stays at its reset average.
}
