// Quantiser set-up and the rate control: the quantisation, dequantisation, coefficient-threshold
// and motion-vector cost tables of a thread context, and the frame QP, macroblock QP, row
// corrections and model update of the three rate-control types (0: a one-second window near its
// budget with row corrections; 1: VBR, two blended rate estimates, no row corrections; 2: row
// predictors keep the frame within its share of a virtual buffer).
#include <math.h>

#include <cmath>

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
constexpr double kResetCplxPerMb = 32.140958497160376;  // x sqrt(macroblocks)
constexpr double kResetLastScale = 4.283731569642569;
constexpr double kResetKindScale = 3.4;
constexpr double kScaleStep = 1.5874010519681994;   // 2^(2/3): the most a kind's scale moves
constexpr double kKeyQpBonus = 2.9125609630214515;  // added to the QP history by a key frame
constexpr float kQpRange = 18.0f;                   // the internal QP may pass the maximum by this
constexpr int32_t kKindP = 0;
constexpr int32_t kKindI = 2;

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

namespace {

double Clampd(double d, double dLo, double dHi) {
  return d < dLo ? dLo : (d > dHi ? dHi : d);
}

double Predict(const QV264E_RC_PRED &p, double dCplx, double dScale) {
  return (dCplx * p.dCoef + p.dOffset) / (dScale * p.dCount);
}

void UpdatePred(QV264E_RC_PRED *p, double dCplx, double dScale, double dBits, bool bType0) {
  if (dCplx < 10.0) return;
  const double dMean = p->dCoef / p->dCount;
  double dK = dScale * dBits / dCplx;
  if (bType0) {
    dK = (dScale * dBits - p->dOffset / p->dCount) / dCplx;
    if (dK < p->dFloor) dK = p->dFloor;
  }
  const double dKc = Clampd(dK, dMean / 1.5, 1.5 * dMean);
  double dRes = dScale * dBits - dKc * dCplx;
  double dUsed = dKc;
  if (dRes < 0.0) {
    dUsed = dK;
    dRes = 0.0;
  }
  p->dCoef = dUsed + p->dDecay * p->dCoef;
  p->dCount = p->dDecay * p->dCount + 1.0;
  p->dOffset = dRes + p->dDecay * p->dOffset;
}

// Type 0 frame target of a P frame: (T - S) / frame rate, weighted by the frame's layer with
// three temporal layers.
double Type0Target(const QV264E_RC *pRc, const QV264E_CTX *pCtx) {
  const double dBpf = pRc->dBitsPerFrame;
  const double dPer = static_cast<double>(pRc->llWindowBudget - pRc->llWindowSum) / pRc->dFrameRate;
  const QV264E_PARAMS &p = pCtx->stParam;
  const bool bLayers = (p.iHierarchical == 1 || p.iSvc == 1) && p.iTemporalLayerNum == 3;
  double dNum = 1.0;
  constexpr double dLo = 0.5;
  constexpr double dHi = 1.5;
  if (bLayers) {
    const int32_t iRef = pCtx->stFrm.iFrameNalRefIdc;
    if (p.iLayerRcMode == 1) {
      dNum = iRef == 0 ? 0.8 : 1.2;
    } else if (p.iLayerRcMode == 2) {
      dNum = iRef == 2 ? 1.6 : (iRef == 1 ? 1.2 : 0.6);
    } else if (p.iLayerRcMode == 3) {
      dNum = iRef == 2 ? 2.0 : (iRef == 1 ? 1.0 : 0.5);
    }
  }
  return Clampd(dNum * dPer, dNum * dLo * dBpf, dNum * dHi * dBpf);
}

// Upper bound of the frame's bits: m = bpf x peak ratio, M = 4 x coded area.
int32_t FrameBitLimit(const QV264E_RC *pRc, const QV264E_CTX *pCtx, int64_t llM) {
  const int64_t llPeak = static_cast<int64_t>(pRc->dBitsPerFrame * pRc->dPeakRatio);
  const int64_t llMin = llPeak < llM ? llPeak : llM;
  if (pRc->iType != 0) return static_cast<int32_t>(llMin);
  const QV264E_PARAMS &p = pCtx->stParam;
  const bool bLayers = (p.iHierarchical == 1 || p.iSvc == 1) && p.iTemporalLayerNum == 3;
  if (!bLayers) return pRc->iFrameTarget;
  const int32_t iRef = pCtx->stFrm.iFrameNalRefIdc;
  int64_t llX = llMin;
  if (p.iLayerRcMode == 1) {
    llX = iRef == 0 ? 4 * llPeak / 5 : 6 * llPeak / 5;
  } else if (p.iLayerRcMode == 2) {
    llX = iRef == 2 ? 8 * llPeak / 5 : (iRef == 1 ? 6 * llPeak / 5 : 3 * llPeak / 5);
  } else if (p.iLayerRcMode == 3) {
    if (iRef == 2) return static_cast<int32_t>(llPeak < llM ? 2 * llPeak : llM);
    if (iRef == 1) return static_cast<int32_t>(llMin);
    llX = llPeak / 2;
  }
  const int64_t llOut = llPeak >= llM ? llM : llX;
  return static_cast<int32_t>(llOut > 0x7FFFFFFF ? 0x7FFFFFFF : llOut);
}

// Buffer and window corrections of the base scale q0 (the frame complexity is at least 1).
double BufferCorrect(const QV264E_RC *pRc, double dQ0, bool bEarly, bool bKey) {
  const QV264E_RC_PRED &pred = pRc->astFramePred[pRc->iFrameKind];
  const double dCplx = pRc->iComplexity;
  const double dBpf = pRc->dBitsPerFrame;
  const double dSize = pRc->dBufferSize;
  const double dAvail = pRc->dAvail;
  const double dL = pRc->iFrameBitLimit > 0 ? pRc->iFrameBitLimit : 1.0;
  const double dK1 = dSize >= 5.0 * pRc->dBitRate / pRc->dFrameRate ? 2.0 : 1.0;
  double dQ = dQ0;
  double dE = 0.0;
  if (pRc->iType == 1) {
    const double dW = pRc->iFpsInt * pRc->dPeakBitRate / pRc->dFrameRate;
    const double dK1w = dW >= 5.0 * pRc->dBitRate / pRc->dFrameRate ? 2.0 : 1.0;
    const double dS = static_cast<double>(pRc->llWindowSum);
    if (bEarly && dW > 0.0 && dS / dW > 0.5) dQ = dQ0 * Clampd(2.0 * dS / dW, 1.0, 2.0);
    dE = Predict(pred, dCplx, dQ);
    const double dRoom = dW - dS;
    if (dE > dRoom / dK1w) {
      const double dF = Clampd(dRoom / (dE * dK1w), 0.2, 1.0);
      dQ /= dF;
      dE *= dF;
    }
    const double dK2 = pRc->bSmallBuffer ? 1.0 : 2.0;
    if (dE < dBpf / dK2) dQ = dQ * dK2 * dE / dBpf;
    dQ = dQ > dQ0 ? dQ : dQ0;
    const double dB = Predict(pred, dCplx, dQ);
    if (dB > dL) dQ = dQ * dB / dL;
    return dQ > dQ0 ? dQ : dQ0;
  }
  const double dLoEarly = pRc->iType == 0 ? 0.3 : 0.5;
  if (bEarly && dAvail / dSize < 0.5) dQ = dQ0 / Clampd(2.0 * dAvail / dSize, dLoEarly, 1.0);
  dE = Predict(pred, dCplx, dQ);
  if (dE > dAvail / dK1) {
    const double dF = Clampd(dAvail / (dE * dK1), 0.2, 1.0);
    dQ /= dF;
    dE *= dF;
  }
  if (pRc->iType == 0) {
    const double dK2 = pRc->bSmallBuffer ? 1.0 : (pRc->dFrameRate < 10.0 ? 1.5 : 1.2);
    const double dT = pRc->iFrameTarget > 0 ? pRc->iFrameTarget : 1.0;
    if (dE < dT / dK2) dQ = dQ * dK2 * dE / dT;
  } else {
    const double dK2 = pRc->bSmallBuffer ? 1.0 : 2.0;
    if (dE < dBpf / dK2) dQ = dQ * dK2 * dE / dBpf;
  }
  dQ = dQ > dQ0 ? dQ : dQ0;
  const double dB = Predict(pred, dCplx, dQ);
  if (dB > dL) dQ = dQ * dB / dL;
  if (!bKey && !pRc->bSmallBuffer) {
    dE = Predict(pred, dCplx, dQ);
    const double dR = dAvail + dBpf - dSize;
    if (dE < dR) {
      const double dDiv = dR < dSize / 2.0 ? dR : dSize / 2.0;
      dQ = dQ * dE / dDiv;
    }
    dQ = dQ > dQ0 / 2.0 ? dQ : dQ0 / 2.0;
  }
  return dQ > dQ0 ? dQ : dQ0;
}

// Bits of the band at QP x: the rows coded so far and an estimate of the rows still to come.
double BandPrediction(const QV264E_RC *pRc, int32_t iY, double dQp) {
  const double dS = QV264E_QpToScale(dQp);
  const bool bKey = pRc->iFrameKind == kKindI;
  const QV264E_RC_PRED *pPred = pRc->aastRowPred[pRc->iFrameKind];
  double dSum = 0.0;
  for (int32_t i = pRc->iBandFirst; i <= iY; ++i)
    dSum += pRc->apiRowBits[0][i];
  for (int32_t i = iY + 1; i < pRc->iBandEnd; ++i) {
    const double dCplx = pRc->apiRowCplx[0][i];
    const double dE1 = Predict(pPred[0], dCplx, dS);
    if (bKey) {
      dSum += dE1;
      continue;
    }
    const double dPrevCplx = pRc->apiRowCplx[1][i];
    if (pRc->apfRowQp[0][i] > dQp) {
      dSum += dE1 + Predict(pPred[1], dCplx, dS);
    } else if (dPrevCplx >= 1.0 && pRc->iPrevKind == pRc->iFrameKind &&
               fabs(dPrevCplx - dCplx) < dCplx / 2.0) {
      // The previous frame's bits of the row, scaled from its QP to this one.
      const double dPrevScale = QV264E_QpToScale(pRc->apfRowQp[1][i]);
      dSum += (dE1 + pRc->apiRowBits[1][i] * dCplx / dPrevCplx * dPrevScale / dS) / 2.0;
    } else {
      dSum += dE1;
    }
  }
  return dSum;
}

// Type 2 correction after a row: the band's predicted bits against its budget and the buffer.
void Type2RowCorrection(QV264E_RC *pRc, int32_t iY) {
  const double dN = pRc->iThreads > 0 ? pRc->iThreads : 1;
  const double dB = pRc->iBandBudget;
  const double dA = pRc->dAvail / dN;
  const float fRowQp = pRc->apfRowQp[0][iY];
  const float fTop = pRc->fMaxQp + kQpRange;
  const float fHi = fRowQp + 4.0f < fTop ? fRowQp + 4.0f : fTop;
  const float fLo = fRowQp - 4.0f > pRc->fMinQp ? fRowQp - 4.0f : pRc->fMinQp;
  const double dG = 1.0 / pRc->iMbHeight > 0.05 ? 1.0 / pRc->iMbHeight : 0.05;
  double dCoded = 0.0;
  for (int32_t i = pRc->iBandFirst; i <= iY; ++i)
    dCoded += pRc->apiRowBits[0][i];
  if (dCoded < 0.05 * dB) return;
  const double dE = pRc->iFrameKind == kKindI ? dA - dB : 0.5 * (dA - dB);
  float fQp = pRc->fQp;
  while (fQp < fHi) {
    const double dP = BandPrediction(pRc, iY, fQp);
    if (!(dP > dB + dE || dA - dP < 0.5 * (dA - dB) || (dP > dB && fQp < pRc->fExpectedQp))) break;
    fQp += 0.5f;
  }
  const float fFirstRowQp = pRc->apfRowQp[0][pRc->iBandFirst];
  while (fQp > fLo && (fQp > fFirstRowQp || pRc->bSmallBuffer)) {
    const double dP = BandPrediction(pRc, iY, fQp);
    if (!((dP < 0.8 * dB && fQp <= fRowQp) ||
          dP < 1.1 * (dA - pRc->dBufferSize / dN + pRc->dBitsPerFrame / dN)))
      break;
    fQp -= 0.5f;
  }
  const double dBpfN = pRc->dBitsPerFrame / dN;
  const double dLn = pRc->iFrameBitLimit / dN;
  while (fQp < fTop) {
    const double dP = BandPrediction(pRc, iY, fQp);
    if (!(dA - dP < dBpfN * dG / dN ||
          dLn - dP < static_cast<double>(static_cast<int64_t>(dLn)) * dG / dN))
      break;
    fQp += 0.5f;
  }
  pRc->fQp = fQp;
}

}  // namespace

void QV264E_InitRc(QV264E_CTX *pCtx) {
  QV264E_RC *pRc = &pCtx->stRc;
  const int32_t iMax = pCtx->iMaxWidthAligned > pCtx->iMaxHeightAligned ? pCtx->iMaxWidthAligned
                                                                        : pCtx->iMaxHeightAligned;
  const uint32_t uiRows = static_cast<uint32_t>(iMax / 16 + 1);
  for (int32_t k = 0; k < 2; ++k) {
    pRc->apiRowCplx[k] =
        static_cast<int32_t *>(QV264E_MmMalloc(&pCtx->stMM, uiRows * sizeof(int32_t), 16));
    pRc->apiRowBits[k] =
        static_cast<int32_t *>(QV264E_MmMalloc(&pCtx->stMM, uiRows * sizeof(int32_t), 16));
    pRc->apfRowQp[k] =
        static_cast<float *>(QV264E_MmMalloc(&pCtx->stMM, uiRows * sizeof(float), 16));
  }
  pRc->fQpSum = 12.0f;
  pRc->iLastKind = -1;
  pRc->iPrevKind = -1;
}

void QV264E_SetBitRate(QV264E_RC *pRc, int32_t bReset, const QV264E_PARAMS *pParam) {
  pRc->dFrameRate = pParam->fFrameRate;
  pRc->dBitRate = pParam->iBitRate;
  pRc->dPeakBitRate = pParam->iPeakBitRate;
  pRc->dPeakRatio = pParam->dPeakRatio;
  pRc->dBitsPerFrame =
      static_cast<double>(static_cast<float>(pRc->dBitRate) / static_cast<float>(pRc->dFrameRate));
  // A new rate keeps the buffer as full, relative to its size, as it was: an absolute fill
  // would make a higher rate look like an overspent buffer and a lower one like a rich one.
  const double dOldSize = pRc->dBufferSize;
  pRc->dBufferSize = 5.0 * pRc->dBitRate;
  if (!bReset && dOldSize > 0.0) {
    pRc->llBufferFill =
        static_cast<int64_t>(static_cast<double>(pRc->llBufferFill) * pRc->dBufferSize / dOldSize);
  }
  pRc->bSmallBuffer = 1.1 * pRc->dBitsPerFrame > pRc->dBufferSize ? 1 : 0;
  const double dX = 0.25 * pRc->dBitsPerFrame / pRc->dBufferSize;
  pRc->dDecay = dX < 0.15 ? 0.85 : 1.0 - dX;
  pRc->iFpsInt = static_cast<int32_t>(pRc->dFrameRate);
  pRc->llWindowPeak = pParam->iPeakBitRate;
  pRc->llHalfRate = pParam->iBitRate / 2;
  if (pRc->iType == 0) {
    pRc->iWindowLen = pRc->iFpsInt;
    pRc->llWindowBudget = 2 * static_cast<int64_t>(pParam->iBitRate);
    pRc->llWindowSum = pParam->iBitRate;
    pRc->llType0Counter = 0;
  } else {
    pRc->iWindowLen = static_cast<int32_t>(0.5 * pRc->dFrameRate);
    pRc->llWindowBudget = pParam->iBitRate;
    pRc->llWindowSum = 0;
  }
  if (pRc->iWindowLen > kQv264eRcRing) pRc->iWindowLen = kQv264eRcRing;
  pRc->iRingPos = 0;
  for (int32_t &i : pRc->aiRing)
    i = 0;
  pRc->iLastKind = kKindI;
  pRc->bSkip = pParam->bSkip;
  pRc->fMinQp = pParam->fMinQp;
  pRc->fMaxQp = pParam->fMaxQp;
  if (bReset) pRc->llBufferFill = static_cast<int64_t>(pRc->dBufferSize / 2.0);
}

void QV264E_ResetRc(QV264E_RC *pRc, const QV264E_PARAMS *pParam) {
  pRc->iMbWidth = (pParam->iWidth + 15) / 16;
  pRc->iMbHeight = (pParam->iHeight + 15) / 16;
  pRc->iMbCount = pRc->iMbWidth * pRc->iMbHeight;
  pRc->iType = pParam->iRcType;
  pRc->iLastKind = -1;
  pRc->iKeyInterval = pParam->iKeyInterval;
  QV264E_SetBitRate(pRc, 1, pParam);
  pRc->dQpAvgWeight = kResetQpAvgWeight;
  pRc->dQpAvgSum = kResetQpAvgSum;
  pRc->dCplxSum = sqrt(static_cast<double>(pRc->iMbCount)) * kResetCplxPerMb;
  const bool bType0 = pRc->iType == 0;
  pRc->dWantedSum = bType0 ? 0.0 : pRc->dBitRate / pRc->dFrameRate;
  pRc->dPeakSum = bType0 ? 0.0 : pRc->dPeakBitRate / pRc->dFrameRate;
  pRc->dShortCplxSum = 0.0;
  pRc->dShortCplxCount = 0.0;
  pRc->dRateFactor = 1.0;
  pRc->iLastKind = kKindI;
  pRc->iPrevKind = -1;
  pRc->dLastScale = kResetLastScale;
  const double adFloor[3] = {0.5, 0.5, 0.75};
  for (int32_t k = 0; k < 3; ++k) {
    pRc->adLastScale[k] = kResetKindScale;
    pRc->astFramePred[k] = QV264E_RC_PRED{2.0, 1.0, 0.5, 0.0, adFloor[k]};
    pRc->aastRowPred[k][0] = QV264E_RC_PRED{0.25, 1.0, 0.5, 0.0, 0.0625};
    pRc->aastRowPred[k][1] = pRc->aastRowPred[k][0];
  }
  pRc->fMinQp = pParam->fMinQp;
  pRc->fMaxQp = pParam->fMaxQp;
  pRc->llFrameCounter = 0;
  pRc->iThreads = 1;
  // The QP a frame keeps when the frame-level rate control does not run (skip mode).
  const float fQp =
      Clampf(static_cast<float>(pRc->dQpAvgSum / pRc->dQpAvgWeight), pRc->fMinQp, pRc->fMaxQp);
  pRc->fQp = fQp;
  pRc->iQp = static_cast<int32_t>(fQp + 0.5f);
  pRc->iFrameQp = pRc->iQp;
}

int32_t QV264E_RcFrameStart(QV264E_CTX *pCtx, QV264E_RC *pRc, int32_t iFrameType,
                            int64_t llHeaderBits) {
  const QV264E_FRAME_CTX &f = pCtx->stFrm;
  const bool bKey = iFrameType == kFrameKey;
  const int32_t iPrevKind = pRc->iLastKind;
  pRc->llFrameCounter = static_cast<int64_t>(f.ullFrameCounter);
  pRc->iFrameKind = bKey ? kKindI : kKindP;
  pRc->iComplexity = f.iComplexity;
  pRc->dMeasure = f.dMeanMotion;
  pRc->bLongTerm = f.bUseLtr;
  pRc->iThreads = pCtx->iThreadNum > 1 ? pCtx->iThreadNum : 1;
  const double dBpf = pRc->dBitsPerFrame;
  // 2. Type 0: the frame's bit target.
  if (pRc->iType == 0) {
    const double dT = bKey ? dBpf * pRc->dPeakRatio : Type0Target(pRc, pCtx);
    pRc->iFrameTarget = static_cast<int32_t>(dT > 2147483647.0 ? 2147483647.0 : dT);
    pRc->dWantedSum = (pRc->dWantedSum + dT) * pRc->dDecay;
  }
  // 3. Per-row complexity of this frame, and its total for every band's share.
  pRc->llFrameCplx = 0;
  for (int32_t y = 0; y < pRc->iMbHeight; ++y) {
    int64_t llRow = 0;
    for (int32_t x = 0; x < pRc->iMbWidth && f.piMbCost != nullptr; ++x)
      llRow += f.piMbCost[y * pRc->iMbWidth + x];
    pRc->apiRowCplx[0][y] = static_cast<int32_t>(llRow > 0x7FFFFFFF ? 0x7FFFFFFF : llRow);
    pRc->llFrameCplx += pRc->apiRowCplx[0][y];
    pRc->apiRowBits[0][y] = 0;
  }
  // 4, 5. Available bits and the frame's bit limit.
  const double dFill = static_cast<double>(pRc->llBufferFill);
  pRc->dAvail =
      (dFill < pRc->dBufferSize ? dFill : pRc->dBufferSize) - static_cast<double>(llHeaderBits);
  pRc->iFrameBitLimit =
      FrameBitLimit(pRc, pCtx, 4 * static_cast<int64_t>(f.iCodedWidth) * f.iCodedHeight);
  // 6. Short-term complexity.
  double dC = pRc->iComplexity;
  if (pRc->iType != 0) dC /= 25.0 / pRc->dFrameRate;
  pRc->dShortCplxSum = 0.5 * pRc->dShortCplxSum + dC;
  pRc->dShortCplxCount = 0.5 * pRc->dShortCplxCount + 1.0;
  // 7. Base scale.
  double dQ0 = 0.0;
  const int32_t iKind = pRc->iFrameKind;
  if (bKey && pRc->iKeyInterval != 1 && iPrevKind == kKindP) {
    dQ0 = 0.85 * pow(2.0, (pRc->dQpAvgSum / pRc->dQpAvgWeight - 12.0) / 6.0) / 1.4;
  } else {
    const double dA = pow(pRc->dShortCplxSum / pRc->dShortCplxCount, 0.4);
    double dQ1 = pRc->adLastScale[iKind];
    double dQ2 = dQ1;
    if (std::isfinite(dA) && pRc->iComplexity != 0) {
      pRc->dRateFactor = dA;
      dQ1 = dA / (pRc->dWantedSum / pRc->dCplxSum);
      dQ2 = dA / (pRc->dPeakSum / pRc->dCplxSum);
    }
    if (pRc->bLongTerm) dQ1 *= 1.2;
    if (pRc->iType == 1) {
      const double dM = pRc->dMeasure < 8.0 ? pRc->dMeasure : 8.0;
      dQ0 = (dQ2 * dM + dQ1 * (8.0 - dM)) / 8.0;
    } else {
      dQ0 = dQ1;
    }
    if (pRc->llFrameCounter > 0) {
      dQ0 = Clampd(dQ0, pRc->adLastScale[iKind] / kScaleStep, pRc->adLastScale[iKind] * kScaleStep);
    }
  }
  if (!std::isfinite(dQ0) || dQ0 <= 0.0) dQ0 = pRc->adLastScale[iKind];
  pRc->fExpectedQp = static_cast<float>(QV264E_ScaleToQp(dQ0));
  // 8. Buffer and window corrections.
  const bool bEarly = !bKey || iPrevKind == kKindI;
  double dQ = pRc->iComplexity >= 1 ? BufferCorrect(pRc, dQ0, bEarly, bKey) : dQ0;
  // 9. The scale within the QP range, stored for the next frames.
  const double dTopQp = static_cast<double>(pRc->fMaxQp) + kQpRange;
  dQ = Clampd(dQ, QV264E_QpToScale(pRc->fMinQp), QV264E_QpToScale(dTopQp));
  pRc->dLastScale = dQ;
  pRc->adLastScale[iKind] = dQ;
  if (pRc->llFrameCounter == 0) pRc->adLastScale[kKindP] = 1.4 * dQ;
  pRc->dPredictedBits =
      pRc->bSmallBuffer ? dBpf : Predict(pRc->astFramePred[iKind], pRc->iComplexity, dQ);
  // 10. QP of the scale.
  const double dQp = Clampd(QV264E_ScaleToQp(dQ), pRc->fMinQp, dTopQp);
  int32_t iQp = static_cast<int32_t>(dQp + 0.5);
  const int32_t iTop = static_cast<int32_t>(pRc->fMaxQp) + static_cast<int32_t>(kQpRange);
  iQp = iQp < 0 ? 0 : (iQp > iTop ? iTop : iQp);
  pRc->fQp = static_cast<float>(dQp);
  pRc->iQp = iQp;
  pRc->fQpSum = 0.0f;
  // 11. QP history.
  pRc->dQpAvgSum = 0.95 * pRc->dQpAvgSum + dQp + (bKey ? kKeyQpBonus : 0.0);
  pRc->dQpAvgWeight = 0.95 * pRc->dQpAvgWeight + 1.0;
  pRc->iLastKind = iKind;
  // 12. The frame QP within the range.
  int32_t iFrameQp = static_cast<int32_t>(dQp + 0.5);
  if (iFrameQp < static_cast<int32_t>(pRc->fMinQp)) iFrameQp = static_cast<int32_t>(pRc->fMinQp);
  if (iFrameQp > static_cast<int32_t>(pRc->fMaxQp)) iFrameQp = static_cast<int32_t>(pRc->fMaxQp);
  pRc->iFrameQp = iFrameQp;
  return iFrameQp;
}

void QV264E_RcBandStart(QV264E_RC *pRc, int32_t iFirstRow, int32_t iEndRow, int32_t iThreads) {
  pRc->iBandFirst = iFirstRow;
  pRc->iBandEnd = iEndRow;
  pRc->iThreads = iThreads > 1 ? iThreads : 1;
  int64_t llBand = 0;
  const int64_t llTotal = pRc->llFrameCplx;
  for (int32_t y = iFirstRow > 0 ? iFirstRow : 0; y < iEndRow && y < pRc->iMbHeight; ++y) {
    llBand += pRc->apiRowCplx[0][y];
    pRc->apiRowBits[0][y] = 0;  // a second pass over the band counts afresh
  }
  pRc->llRowBitsRun = 0;
  const double dBits = pRc->iType == 0 ? pRc->iFrameTarget : pRc->dPredictedBits;
  // Without complexity (a flat picture) the budget follows the band's share of the rows.
  const double dShare = llTotal > 0 ? static_cast<double>(llBand) / static_cast<double>(llTotal)
                                    : static_cast<double>(iEndRow - iFirstRow) / pRc->iMbHeight;
  pRc->iBandCplx = static_cast<int32_t>(llBand > 0x7FFFFFFF ? 0x7FFFFFFF : llBand);
  const double dBudget = dBits * dShare;
  pRc->iBandBudget = static_cast<int32_t>(dBudget > 2147483647.0 ? 2147483647.0 : dBudget);
}

int32_t QV264E_RcMBStart(QV264E_RC *pRc, int32_t bRefFlag, int32_t iOffset) {
  float fOffset = static_cast<float>(iOffset);
  if (pRc->fQp > pRc->fMaxQp) fOffset *= (pRc->fMaxQp + kQpRange - pRc->fQp) / kQpRange;
  const float fValue = bRefFlag ? pRc->fQp + fOffset - 0.5f : pRc->fQp + fOffset;
  int32_t iQp = static_cast<int32_t>(fValue + 0.5f);
  if (iQp < static_cast<int32_t>(pRc->fMinQp)) iQp = static_cast<int32_t>(pRc->fMinQp);
  if (iQp > static_cast<int32_t>(pRc->fMaxQp)) iQp = static_cast<int32_t>(pRc->fMaxQp);
  pRc->iMbQp = iQp;
  return iQp;
}

void QV264E_RcMBEnd(QV264E_RC *pRc, int64_t llBits, int32_t iX, int32_t iY) {
  if (pRc->bSkip) return;
  pRc->llRowBitsRun += llBits;
  // The model learns from the QP the macroblock was coded with: the current QP may run up to 18
  // above the maximum, which no macroblock is coded at.
  pRc->fQpSum += static_cast<float>(pRc->iMbQp);
  if (iX != pRc->iMbWidth - 1) return;
  const int64_t llRow = pRc->llRowBitsRun;
  pRc->llRowBitsRun = 0;
  pRc->apiRowBits[0][iY] = static_cast<int32_t>(llRow > 0x7FFFFFFF ? 0x7FFFFFFF : llRow);
  if (pRc->iType == 1) return;
  pRc->apfRowQp[0][iY] = pRc->fQp;
  if (pRc->iType == 0) {
    const int32_t iLeft = pRc->iBandEnd - iY;
    const int32_t iA = iLeft > 0 ? pRc->iBandBudget / iLeft : 0;
    const float fLo = static_cast<float>(pRc->iQp) - 2.5f;
    const float fHi = static_cast<float>(pRc->iQp) + 4.0f;
    const int32_t iBits = pRc->apiRowBits[0][iY];
    if (iBits < 0.8 * iA) {
      pRc->fQp = Clampf(pRc->fQp - 0.7f, fLo, fHi);
    } else if (iBits > 1.1 * iA) {
      pRc->fQp = Clampf(pRc->fQp + 0.7f, fLo, fHi);
    }
    pRc->iBandBudget -= iBits;
    return;
  }
  UpdatePred(&pRc->aastRowPred[pRc->iFrameKind][0], pRc->apiRowCplx[0][iY],
             QV264E_QpToScale(pRc->fQp), pRc->apiRowBits[0][iY], false);
  if (iY == pRc->iBandEnd - 1) return;
  Type2RowCorrection(pRc, iY);
}

void QV264E_RcFrameEnd(QV264E_RC *pRc, int64_t llBits) {
  if (pRc->bSkip) return;
  const double dBits = static_cast<double>(llBits);
  const double dAvgQp = pRc->iMbCount > 0 ? pRc->fQpSum / pRc->iMbCount : pRc->fQp;
  const double dS = QV264E_QpToScale(dAvgQp);
  pRc->dCplxSum = (dBits * dS / pRc->dRateFactor + pRc->dCplxSum) * pRc->dDecay;
  if (pRc->iType != 0) {
    pRc->dWantedSum = (pRc->dBitsPerFrame + pRc->dWantedSum) * pRc->dDecay;
    pRc->dPeakSum = (pRc->dPeakBitRate / pRc->dFrameRate + pRc->dPeakSum) * pRc->dDecay;
  }
  // The window's bit sum over its last frames.
  const int32_t iBits = static_cast<int32_t>(llBits > 0x7FFFFFFF ? 0x7FFFFFFF : llBits);
  const int64_t llIdx = pRc->iType == 0 ? pRc->llType0Counter : pRc->llFrameCounter;
  pRc->aiRing[llIdx % kQv264eRcRing] = iBits;
  pRc->llWindowSum += iBits;
  const int64_t llJ = (llIdx - pRc->iWindowLen) % kQv264eRcRing;
  if (llJ >= 0) {
    pRc->llWindowSum -= pRc->aiRing[llJ];
  } else if (pRc->iType == 0) {
    pRc->llWindowSum -= static_cast<int64_t>(pRc->dBitsPerFrame);
  }
  if (pRc->iType == 0) ++pRc->llType0Counter;
  pRc->iRingPos = static_cast<int32_t>(llIdx % kQv264eRcRing);
  // The kind's predictor learns the frame.
  if (pRc->iType == 0 || pRc->iComplexity >= pRc->iMbCount) {
    UpdatePred(&pRc->astFramePred[pRc->iFrameKind], pRc->iComplexity, dS, dBits, pRc->iType == 0);
  }
  const double dQpFloor = pRc->iType == 0 ? static_cast<double>(pRc->fMinQp) : 20.0;
  if (dAvgQp > dQpFloor) {
    int64_t llFill = pRc->llBufferFill - llBits;
    llFill = llFill < 0 ? 0 : llFill;
    llFill += static_cast<int64_t>(pRc->dBitsPerFrame);
    const int64_t llSize = static_cast<int64_t>(pRc->dBufferSize);
    pRc->llBufferFill = llFill < llSize ? llFill : llSize;
  }
  int32_t *piC = pRc->apiRowCplx[0];
  pRc->apiRowCplx[0] = pRc->apiRowCplx[1];
  pRc->apiRowCplx[1] = piC;
  int32_t *piB = pRc->apiRowBits[0];
  pRc->apiRowBits[0] = pRc->apiRowBits[1];
  pRc->apiRowBits[1] = piB;
  float *pfQ = pRc->apfRowQp[0];
  pRc->apfRowQp[0] = pRc->apfRowQp[1];
  pRc->apfRowQp[1] = pfQ;
  pRc->iPrevKind = pRc->iFrameKind;
}

int32_t QV264E_SetRoiParam() {
  return 0;  // region-of-interest QP control takes no regions: every offset stays 0
}
