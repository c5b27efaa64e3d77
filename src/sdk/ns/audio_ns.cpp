// The noise suppressor: initialisation, policies, the analysis pass (noise and speech estimates)
// and the processing pass (Wiener filter, synthesis, gain map, high bands).
#include <math.h>
#include <stdio.h>

#include <new>

#include "platform/plax.h"
#include "sdk/ns/audio_ns_internal.h"

namespace {

constexpr int kStartupBlocks = 50;
constexpr int kLongStartupBlocks = 200;
constexpr size_t kFirstModelledBin = 5;
constexpr float kQuantile = 0.25f;
constexpr float kQuantileStep = 40.0f;
constexpr float kDensityWidth = 0.01f;
constexpr float kDensityIncrement = 1.0f / (2.0f * kDensityWidth);
constexpr float kDecisionDirected = 0.98f;
constexpr float kLrtSmoothing = 0.5f;
constexpr float kFeatureSmoothing = 0.3f;
constexpr float kPriorUpdate = 0.1f;
constexpr float kPriorFloor = 0.01f;
constexpr float kNoiseUpdate = 0.9f;
constexpr float kSpeechNoiseUpdate = 0.99f;
constexpr float kProbabilityThreshold = 0.2f;
constexpr float kPauseUpdate = 0.05f;
constexpr float kSigmoidWidth = 4.0f;
constexpr float kGainMapKnee = 0.5f;
constexpr float kGainMapSlopeHigh = 1.3f;
constexpr float kGainMapSlopeLow = 0.3f;
constexpr float kRegulariser = 0.0001f;
constexpr int kUpdateWindow = 500;

struct Policy {
  float fOverDrive;
  float fGainFloor;
  int iGainMapping;
};
constexpr Policy kPolicies[] = {
    {1.0f, 0.5f, 0}, {1.0f, 0.25f, 1}, {1.1f, 0.125f, 1}, {1.25f, 0.09f, 1}};

constexpr NsExtractionSettings kExtraction = {0.1f,  0.05f, 0.1f, 1.0f,  1.2f,  0.9f, 0.6f,
                                              0.1f,  0.2f,  0.5f, 0.5f,  0.05f, 1.0f, 0.2f,
                                              0.95f, 0.1f,  1.0f, 0.16f, 150,   150};

// The analysis window of one transform length: sine ramps over the overlap, 1 in between.
struct Window {
  float af[kNsMaxLength];
  Window(size_t uiLength, size_t uiBlock) {
    const size_t uiOverlap = uiLength - uiBlock;
    for (size_t i = 0; i < uiLength; ++i) {
      double d = 1.0;
      if (i < uiOverlap) d = sin(M_PI * static_cast<double>(i) / (2.0 * uiOverlap));
      if (i >= uiBlock) d = sin(M_PI * static_cast<double>(uiLength - i) / (2.0 * uiOverlap));
      af[i] = static_cast<float>(d);
    }
  }
};

const float *WindowFor(size_t uiLength) {
  static const Window kWindow128(128, 80);
  static const Window kWindow256(256, 160);
  return uiLength == 128 ? kWindow128.af : kWindow256.af;
}

// ln k for the bins of the pink-noise fit.
struct LogTable {
  float af[kNsMaxBins];
  LogTable() {
    for (size_t k = 0; k < kNsMaxBins; ++k)
      af[k] = k == 0 ? 0.0f : logf(static_cast<float>(k));
  }
};

const float *LogBins() {
  static const LogTable kTable;
  return kTable.af;
}

template <size_t N>
void Fill(float (&af)[N], float fValue) {
  for (float &f : af)
    f = fValue;
}

float Clamp(float f, float fLo, float fHi) {
  return f < fLo ? fLo : (f > fHi ? fHi : f);
}

void UpdateBuffer(const int16_t *psBlock, size_t uiBlock, size_t uiLength, float *pfBuffer) {
  const int iRc = memmove_s(pfBuffer, sizeof(float) * uiBlock, pfBuffer + uiBlock,
                            sizeof(float) * (uiLength - uiBlock));
  if (iRc != 0) printf("me mmove_s res is %d\n", iRc);
  float *pfTail = pfBuffer + uiLength - uiBlock;
  if (psBlock == nullptr) {
    memset_s(pfTail, sizeof(float) * uiBlock, 0, sizeof(float) * uiBlock);
    return;
  }
  for (size_t i = 0; i < uiBlock; ++i)
    pfTail[i] = static_cast<float>(psBlock[i]);
}

// Forward transform of the windowed block and its split into bins.
void FFT(NoiseSuppressionC_ *pNs, float *pfTime, float *pfReal, float *pfImag, float *pfMagn) {
  const size_t n = pNs->fftLength;
  const size_t uiBins = pNs->binCount;
  Audio_rdft(n, 1, pfTime, pNs->fftWorkIndex, pNs->fftTable);
  pfReal[0] = pfTime[0];
  pfImag[0] = 0.0f;
  pfReal[uiBins - 1] = pfTime[1];
  pfImag[uiBins - 1] = 0.0f;
  pfMagn[0] = fabsf(pfReal[0]) + 1.0f;
  pfMagn[uiBins - 1] = fabsf(pfReal[uiBins - 1]) + 1.0f;
  for (size_t k = 1; k < uiBins - 1; ++k) {
    pfReal[k] = pfTime[2 * k];
    pfImag[k] = pfTime[2 * k + 1];
    pfMagn[k] = sqrtf(pfReal[k] * pfReal[k] + pfImag[k] * pfImag[k]) + 1.0f;
  }
}

// Windows a sliding buffer into pfOut; returns the energy of the windowed block.
float WindowBlock(const NoiseSuppressionC_ *pNs, const float *pfIn, float *pfOut) {
  float fEnergy = 0.0f;
  for (size_t i = 0; i < pNs->fftLength; ++i) {
    pfOut[i] = pNs->analysisWindow[i] * pfIn[i];
    fEnergy += pfOut[i] * pfOut[i];
  }
  return fEnergy;
}

void QuantileNoise(NoiseSuppressionC_ *pNs, const float *pfMagn, float *pfNoise) {
  const size_t uiBins = pNs->binCount;
  if (pNs->startupUpdates < kLongStartupBlocks) ++pNs->startupUpdates;
  float afLog[kNsMaxBins];
  for (size_t k = 0; k < uiBins; ++k)
    afLog[k] = logf(pfMagn[k]);
  for (size_t s = 0; s < kNsEstimators; ++s) {
    const size_t off = s * uiBins;
    const int c = pNs->estimatorCounters[s];
    const float fInv = 1.0f / static_cast<float>(c + 1);
    for (size_t k = 0; k < uiBins; ++k) {
      float &fQ = pNs->logQuantiles[off + k];
      float &fD = pNs->quantileDensity[off + k];
      const float fDelta = fD > 1.0f ? kQuantileStep / fD : kQuantileStep;
      if (afLog[k] > fQ) {
        fQ += kQuantile * fDelta * fInv;
      } else {
        fQ -= (1.0f - kQuantile) * fDelta * fInv;
      }
      if (fabsf(afLog[k] - fQ) < kDensityWidth)
        fD = (fD * static_cast<float>(c) + kDensityIncrement) * fInv;
    }
    if (c >= kLongStartupBlocks) {
      pNs->estimatorCounters[s] = 0;
      if (pNs->startupUpdates >= kLongStartupBlocks) {
        for (size_t k = 0; k < uiBins; ++k)
          pNs->quantileNoise[k] = expf(pNs->logQuantiles[off + k]);
      }
    }
    ++pNs->estimatorCounters[s];
  }
  if (pNs->startupUpdates < kLongStartupBlocks) {
    const size_t off = 2 * uiBins;
    for (size_t k = 0; k < uiBins; ++k)
      pNs->quantileNoise[k] = expf(pNs->logQuantiles[off + k]);
  }
  for (size_t k = 0; k < uiBins; ++k)
    pfNoise[k] = pNs->quantileNoise[k];
}

void StartupModel(NoiseSuppressionC_ *pNs, const float afSums[4], float *pfNoise) {
  const size_t uiBins = pNs->binCount;
  const float fBlock = static_cast<float>(pNs->blockCounter);
  const float fN = static_cast<float>(uiBins - kFirstModelledBin);
  const float fS1 = afSums[0], fS2 = afSums[1], fS3 = afSums[2], fS4 = afSums[3];
  const float fDen = fS2 * fN - fS1 * fS1;
  pNs->whiteNoiseSum += pNs->magnitudeTotal / static_cast<float>(uiBins) * pNs->overDriveFactor;
  const float fNum = (fS2 * fS3 - fS1 * fS4) / fDen;
  pNs->pinkNumeratorSum += fNum > 0.0f ? fNum : 0.0f;
  pNs->pinkExponentSum += Clamp((fS1 * fS3 - fN * fS4) / fDen, 0.0f, 1.0f);
  const float fCount = fBlock + 1.0f;
  if (pNs->pinkExponentSum > 0.0f) {
    const float fA = expf(pNs->pinkNumeratorSum / fCount) * fCount;
    const float fP = pNs->pinkExponentSum / fCount;
    for (size_t k = 0; k < uiBins; ++k) {
      const float fK = static_cast<float>(k > kFirstModelledBin ? k : kFirstModelledBin);
      pNs->modelledNoise[k] = fA / powf(fK, fP);
    }
  } else {
    for (size_t k = 0; k < uiBins; ++k)
      pNs->modelledNoise[k] = pNs->whiteNoiseSum;
  }
  const float fStartup = static_cast<float>(kStartupBlocks);
  for (size_t k = 0; k < uiBins; ++k) {
    pfNoise[k] =
        (pfNoise[k] * fBlock + pNs->modelledNoise[k] * (fStartup - fBlock) / fCount) / fStartup;
  }
}

void FeaturesAndModelUpdate(NoiseSuppressionC_ *pNs, const float *pfMagn, const float *pfLogMagn) {
  const size_t uiBins = pNs->binCount;
  const float fBins = static_cast<float>(uiBins);
  float *pfFeat = pNs->featureValues;
  // Spectral flatness: geometric over arithmetic mean, bin 0 left out.
  float fLogSum = 0.0f;
  for (size_t k = 1; k < uiBins; ++k)
    fLogSum += pfLogMagn[k];
  const float fGeo = expf(fLogSum / fBins);
  const float fArith = (pNs->magnitudeTotal - pfMagn[0]) / fBins;
  pfFeat[0] += kFeatureSmoothing * (fGeo / fArith - pfFeat[0]);
  // Spectral difference against the pause spectrum.
  float fMeanPause = 0.0f;
  for (size_t k = 0; k < uiBins; ++k)
    fMeanPause += pNs->pauseSpectrum[k];
  fMeanPause /= fBins;
  const float fMeanMagn = pNs->magnitudeTotal / fBins;
  float fCov = 0.0f, fVarPause = 0.0f, fVarMagn = 0.0f;
  for (size_t k = 0; k < uiBins; ++k) {
    const float fDm = pfMagn[k] - fMeanMagn;
    const float fDp = pNs->pauseSpectrum[k] - fMeanPause;
    fCov += fDm * fDp;
    fVarPause += fDp * fDp;
    fVarMagn += fDm * fDm;
  }
  fCov /= fBins;
  fVarPause /= fBins;
  fVarMagn /= fBins;
  pfFeat[6] += pNs->blockEnergy;
  const float fDiff =
      (fVarMagn - fCov * fCov / (fVarPause + kRegulariser)) / (pfFeat[5] + kRegulariser);
  pfFeat[4] += kFeatureSmoothing * (fDiff - pfFeat[4]);
  // The update window: histograms, then thresholds once per window.
  --pNs->modelUpdateSettings[3];
  if (pNs->modelUpdateSettings[3] > 0) {
    FeatureParameterExtraction(pNs, 0);
    return;
  }
  FeatureParameterExtraction(pNs, 1);
  pNs->modelUpdateSettings[3] = pNs->modelUpdateSettings[1];
  pfFeat[5] = 0.5f * (pfFeat[6] / static_cast<float>(pNs->modelUpdateSettings[1]) + pfFeat[5]);
  pfFeat[6] = 0.0f;
}

float Indicator(float fX, float fWidth) {
  return 0.5f * (tanhf(fWidth * fX) + 1.0f);
}

void SpeechProbability(NoiseSuppressionC_ *pNs, const float *pfPrior, const float *pfPost) {
  const size_t uiBins = pNs->binCount;
  float fMean = 0.0f;
  for (size_t k = 0; k < uiBins; ++k) {
    const float fT = 1.0f + 2.0f * pfPrior[k];
    const float fR = 2.0f * pfPrior[k] / (fT + kRegulariser);
    float &fL = pNs->smoothedLogLikelihood[k];
    fL += kLrtSmoothing * ((pfPost[k] + 1.0f) * fR - logf(fT) - fL);
    fMean += fL;
  }
  float *pfFeat = pNs->featureValues;
  pfFeat[3] = fMean / static_cast<float>(uiBins);
  const float *pfModel = pNs->priorModelSettings;
  const float fT0 = pfModel[0], fT1 = pfModel[1], fT2 = pfModel[3];
  const float fW0 = pfModel[4], fW1 = pfModel[5], fW2 = pfModel[6];
  const float fWide = 2.0f * kSigmoidWidth;
  const float fI0 = Indicator(pfFeat[3] - fT0, pfFeat[3] < fT0 ? fWide : kSigmoidWidth);
  const float fI1 = Indicator(fT1 - pfFeat[0], pfFeat[0] > fT1 ? fWide : kSigmoidWidth);
  const float fI2 = Indicator(pfFeat[4] - fT2, pfFeat[4] < fT2 ? fWide : kSigmoidWidth);
  pNs->priorSpeech += kPriorUpdate * (fW0 * fI0 + fW1 * fI1 + fW2 * fI2 - pNs->priorSpeech);
  pNs->priorSpeech = Clamp(pNs->priorSpeech, kPriorFloor, 1.0f);
  const float fOdds = (1.0f - pNs->priorSpeech) / (pNs->priorSpeech + kRegulariser);
  for (size_t k = 0; k < uiBins; ++k)
    pNs->speechProbability[k] = 1.0f / (1.0f + fOdds * expf(-pNs->smoothedLogLikelihood[k]));
}

void NoiseUpdate(NoiseSuppressionC_ *pNs, const float *pfMagn, float *pfNoise) {
  float fG0 = kNoiseUpdate;
  for (size_t k = 0; k < pNs->binCount; ++k) {
    const float fP = pNs->speechProbability[k];
    const float fPrev = pNs->previousNoiseSpectrum[k];
    const float fMix = fP * fPrev + (1.0f - fP) * pfMagn[k];
    const float fCandidate = fG0 * fPrev + (1.0f - fG0) * fMix;
    const float fG = fP > kProbabilityThreshold ? kSpeechNoiseUpdate : kNoiseUpdate;
    if (fP < kProbabilityThreshold)
      pNs->pauseSpectrum[k] += kPauseUpdate * (pfMagn[k] - pNs->pauseSpectrum[k]);
    if (fG == fG0) {
      pfNoise[k] = fCandidate;
    } else {
      pfNoise[k] = fG * fPrev + (1.0f - fG) * fMix;
      if (fCandidate < pfNoise[k]) pfNoise[k] = fCandidate;
    }
    fG0 = fG;
  }
}

// Saturates to 16 bits and truncates toward zero; a value that is not a number becomes 0.
int16_t ToInt16(float f) {
  if (!(f == f)) return 0;
  if (f > 32767.0f) return 32767;
  if (f < -32768.0f) return -32768;
  return static_cast<int16_t>(f);
}

void Convert(const float *pf, size_t n, int16_t *ps) {
  for (size_t i = 0; i < n; ++i)
    ps[i] = ToInt16(pf[i]);
}

int InitCore(NoiseSuppressionC_ *pNs, uint32_t uiRate) {
  if (pNs == nullptr) return -1;
  if (uiRate != 8000 && uiRate != 16000 && uiRate != 32000 && uiRate != 44100 && uiRate != 48000)
    return -1;
  pNs->sampleRateHz = uiRate;
  pNs->blockSamples = uiRate == 8000 ? 80 : 160;
  pNs->fftLength = uiRate == 8000 ? 128 : 256;
  pNs->binCount = pNs->fftLength / 2 + 1;
  pNs->analysisWindow = WindowFor(pNs->fftLength);
  pNs->readOffset = 0;
  pNs->fftWorkIndex[0] = 0;
  memset_s(pNs->processInput, sizeof(pNs->processInput), 0, sizeof(pNs->processInput));
  Audio_rdft(pNs->fftLength, 1, pNs->processInput, pNs->fftWorkIndex, pNs->fftTable);
  memset_s(pNs->analysisInput, sizeof(pNs->analysisInput), 0, sizeof(pNs->analysisInput));
  memset_s(pNs->processInput, sizeof(pNs->processInput), 0, sizeof(pNs->processInput));
  memset_s(pNs->overlapOutput, sizeof(pNs->overlapOutput), 0, sizeof(pNs->overlapOutput));
  memset_s(pNs->highBandInput, sizeof(pNs->highBandInput), 0, sizeof(pNs->highBandInput));
  Fill(pNs->quantileDensity, 0.3f);
  Fill(pNs->logQuantiles, 8.0f);
  Fill(pNs->quantileNoise, 0.0f);
  for (size_t s = 0; s < kNsEstimators; ++s)
    pNs->estimatorCounters[s] = static_cast<int>(kLongStartupBlocks * (s + 1) / kNsEstimators);
  pNs->startupUpdates = 0;
  Fill(pNs->lastGain, 1.0f);
  pNs->blockCounter = -1;
  const int aiModel[4] = {2, kUpdateWindow, 0, kUpdateWindow};
  for (int i = 0; i < 4; ++i)
    pNs->modelUpdateSettings[i] = aiModel[i];
  const float afPrior[7] = {0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 7; ++i)
    pNs->priorModelSettings[i] = afPrior[i];
  Fill(pNs->noiseSpectrum, 0.0f);
  Fill(pNs->previousNoiseSpectrum, 0.0f);
  Fill(pNs->lastAnalysisMagnitude, 0.0f);
  Fill(pNs->lastProcessMagnitude, 0.0f);
  Fill(pNs->smoothedLogLikelihood, 0.5f);
  pNs->priorSpeech = 0.5f;
  const float afFeat[7] = {0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f};
  for (int i = 0; i < 7; ++i)
    pNs->featureValues[i] = afFeat[i];
  Fill(pNs->pauseSpectrum, 0.0f);
  pNs->blockEnergy = 0.0f;
  pNs->magnitudeTotal = 0.0f;
  pNs->whiteNoiseSum = 0.0f;
  Fill(pNs->startupMagnitudeSum, 0.0f);
  pNs->pinkNumeratorSum = 0.0f;
  pNs->pinkExponentSum = 0.0f;
  Fill(pNs->modelledNoise, 0.0f);
  memset_s(pNs->lrtHistogram, sizeof(pNs->lrtHistogram), 0, sizeof(pNs->lrtHistogram));
  memset_s(pNs->flatnessHistogram, sizeof(pNs->flatnessHistogram), 0,
           sizeof(pNs->flatnessHistogram));
  memset_s(pNs->differenceHistogram, sizeof(pNs->differenceHistogram), 0,
           sizeof(pNs->differenceHistogram));
  Fill(pNs->speechProbability, 0.0f);
  pNs->extractionSettings = kExtraction;
  AudioNs_set_policy(pNs, 0);
  pNs->ready = 1;
  return 0;
}

void AnalyzeCore(NoiseSuppressionC_ *pNs, const int16_t *psBlock) {
  if (pNs->ready != 1) return;
  const size_t uiBins = pNs->binCount;
  UpdateBuffer(psBlock, pNs->blockSamples, pNs->fftLength, pNs->analysisInput);
  float afTime[kNsMaxLength];
  if (WindowBlock(pNs, pNs->analysisInput, afTime) == 0.0f) return;
  ++pNs->blockCounter;
  float afReal[kNsMaxBins], afImag[kNsMaxBins], afMagn[kNsMaxBins];
  FFT(pNs, afTime, afReal, afImag, afMagn);
  float fEnergy = 0.0f;
  float fTotal = 0.0f;
  for (size_t k = 0; k < uiBins; ++k) {
    fEnergy += afReal[k] * afReal[k] + afImag[k] * afImag[k];
    fTotal += afMagn[k];
  }
  pNs->blockEnergy = fEnergy / static_cast<float>(uiBins);
  pNs->magnitudeTotal = fTotal;
  float afLogMagn[kNsMaxBins];
  for (size_t k = 0; k < uiBins; ++k)
    afLogMagn[k] = logf(afMagn[k]);
  float afSums[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (pNs->blockCounter < kStartupBlocks) {
    const float *pfLogK = LogBins();
    for (size_t k = kFirstModelledBin; k < uiBins; ++k) {
      afSums[0] += pfLogK[k];
      afSums[1] += pfLogK[k] * pfLogK[k];
      afSums[2] += afLogMagn[k];
      afSums[3] += pfLogK[k] * afLogMagn[k];
    }
  }
  float afNoise[kNsMaxBins];
  QuantileNoise(pNs, afMagn, afNoise);
  if (pNs->blockCounter < kStartupBlocks) StartupModel(pNs, afSums, afNoise);
  if (pNs->blockCounter < kLongStartupBlocks) {
    const float fB = static_cast<float>(pNs->blockCounter);
    pNs->featureValues[5] = (pNs->featureValues[5] * fB + pNs->blockEnergy) / (fB + 1.0f);
  }
  float afPrior[kNsMaxBins], afPost[kNsMaxBins];
  for (size_t k = 0; k < uiBins; ++k) {
    const float fPrevious = pNs->lastAnalysisMagnitude[k] /
                            (pNs->previousNoiseSpectrum[k] + kRegulariser) * pNs->lastGain[k];
    afPost[k] = afMagn[k] > afNoise[k] ? afMagn[k] / (afNoise[k] + kRegulariser) - 1.0f : 0.0f;
    afPrior[k] = kDecisionDirected * fPrevious + (1.0f - kDecisionDirected) * afPost[k];
  }
  FeaturesAndModelUpdate(pNs, afMagn, afLogMagn);
  SpeechProbability(pNs, afPrior, afPost);
  NoiseUpdate(pNs, afMagn, afNoise);
  memcpy_s(pNs->noiseSpectrum, sizeof(pNs->noiseSpectrum), afNoise, sizeof(float) * uiBins);
  memcpy_s(pNs->lastAnalysisMagnitude, sizeof(pNs->lastAnalysisMagnitude), afMagn,
           sizeof(float) * uiBins);
}

float HighBandGain(const NoiseSuppressionC_ *pNs) {
  const size_t uiBins = pNs->binCount;
  const size_t uiWidth = uiBins / 4;
  float fProb = 0.0f, fGain = 0.0f;
  for (size_t k = uiBins - uiWidth - 1; k < uiBins - 1; ++k) {
    fProb += pNs->speechProbability[k];
    fGain += pNs->lastGain[k];
  }
  float fProcess = 0.0f, fAnalysis = 0.0f;
  for (size_t k = 0; k < uiBins; ++k) {
    fProcess += pNs->lastProcessMagnitude[k];
    fAnalysis += pNs->lastAnalysisMagnitude[k];
  }
  // Without an analysed block there is no magnitude to compare with: the ratio counts as 1.
  const float fRatio = fAnalysis > 0.0f ? fProcess / fAnalysis : 1.0f;
  const float fWidth = static_cast<float>(uiWidth);
  const float fAvgP = fProb / fWidth * fRatio;
  const float fAvgG = fGain / fWidth;
  const float fGm = 0.5f * (1.0f + tanhf(2.0f * fAvgP - 1.0f));
  const float fG = fAvgP >= 0.5f ? 0.25f * fGm + 0.75f * fAvgG : 0.5f * fGm + 0.5f * fAvgG;
  return Clamp(fG, pNs->gainFloor, 1.0f);
}

void ProcessCore(NoiseSuppressionC_ *pNs, const int16_t *const *ppsIn, size_t uiBands,
                 int16_t *const *ppsOut) {
  if (pNs->ready != 1 || uiBands < 1 || uiBands > 1 + kNsMaxHighBands) return;
  if (ppsIn == nullptr || ppsOut == nullptr) return;
  for (size_t b = 0; b < uiBands; ++b) {
    if (ppsIn[b] == nullptr || ppsOut[b] == nullptr) return;
  }
  const size_t uiBins = pNs->binCount;
  const size_t uiBlock = pNs->blockSamples;
  const size_t n = pNs->fftLength;
  const size_t uiHigh = uiBands - 1;
  UpdateBuffer(ppsIn[0], uiBlock, n, pNs->processInput);
  for (size_t b = 0; b < uiHigh; ++b)
    UpdateBuffer(ppsIn[b + 1], uiBlock, n, pNs->highBandInput[b]);
  float afTime[kNsMaxLength];
  float afOut[kNsMaxLength];
  const float fE1 = WindowBlock(pNs, pNs->processInput, afTime);
  if (fE1 == 0.0f) {
    for (size_t i = 0; i < uiBlock; ++i)
      afOut[i] = pNs->overlapOutput[pNs->readOffset + i];
    UpdateBuffer(nullptr, uiBlock, n, pNs->overlapOutput);
    Convert(afOut, uiBlock, ppsOut[0]);
    for (size_t b = 0; b < uiHigh; ++b)
      Convert(pNs->highBandInput[b], uiBlock, ppsOut[b + 1]);
    return;
  }
  float afReal[kNsMaxBins], afImag[kNsMaxBins], afMagn[kNsMaxBins];
  FFT(pNs, afTime, afReal, afImag, afMagn);
  const bool bStartup = pNs->blockCounter < kStartupBlocks;
  if (bStartup) {
    for (size_t k = 0; k < uiBins; ++k)
      pNs->startupMagnitudeSum[k] += afMagn[k];
  }
  const float fBlock = static_cast<float>(pNs->blockCounter);
  const float fStartup = static_cast<float>(kStartupBlocks);
  for (size_t k = 0; k < uiBins; ++k) {
    const float fPrevious = pNs->lastProcessMagnitude[k] /
                            (pNs->previousNoiseSpectrum[k] + kRegulariser) * pNs->lastGain[k];
    const float fNoise = pNs->noiseSpectrum[k];
    const float fCurrent = afMagn[k] > fNoise ? afMagn[k] / (fNoise + kRegulariser) - 1.0f : 0.0f;
    const float fSnr = kDecisionDirected * fPrevious + (1.0f - kDecisionDirected) * fCurrent;
    float fG = Clamp(fSnr / (pNs->overDriveFactor + fSnr), pNs->gainFloor, 1.0f);
    if (bStartup) {
      const float fSum = pNs->startupMagnitudeSum[k];
      const float fG2 =
          Clamp((fSum - pNs->overDriveFactor * pNs->modelledNoise[k]) / (fSum + kRegulariser),
                pNs->gainFloor, 1.0f);
      fG = (fG * fBlock + fG2 * (fStartup - fBlock)) / fStartup;
    }
    pNs->lastGain[k] = fG;
    afReal[k] *= fG;
    afImag[k] *= fG;
  }
  memcpy_s(pNs->lastProcessMagnitude, sizeof(pNs->lastProcessMagnitude), afMagn,
           sizeof(float) * uiBins);
  memcpy_s(pNs->previousNoiseSpectrum, sizeof(pNs->previousNoiseSpectrum), pNs->noiseSpectrum,
           sizeof(float) * uiBins);
  afTime[0] = afReal[0];
  afTime[1] = afReal[uiBins - 1];
  for (size_t k = 1; k < uiBins - 1; ++k) {
    afTime[2 * k] = afReal[k];
    afTime[2 * k + 1] = afImag[k];
  }
  Audio_rdft(n, -1, afTime, pNs->fftWorkIndex, pNs->fftTable);
  const float fScale = 2.0f / static_cast<float>(n);
  for (size_t i = 0; i < n; ++i)
    afTime[i] *= fScale;
  float fFactor = 1.0f;
  if (pNs->gainMapping == 1 && pNs->blockCounter > kLongStartupBlocks) {
    float fE2 = 0.0f;
    for (size_t i = 0; i < n; ++i)
      fE2 += afTime[i] * afTime[i];
    const float fGain = sqrtf(fE2 / (fE1 + 1.0f));
    float fF1 = 1.0f;
    if (fGain > kGainMapKnee) {
      fF1 = 1.0f + kGainMapSlopeHigh * (fGain - kGainMapKnee);
      if (fGain * fF1 > 1.0f) fF1 = 1.0f / fGain;
    }
    float fF2 = 1.0f;
    if (fGain < kGainMapKnee) {
      const float fG = fGain > pNs->gainFloor ? fGain : pNs->gainFloor;
      fF2 = 1.0f - kGainMapSlopeLow * (kGainMapKnee - fG);
    }
    fFactor = pNs->priorSpeech * fF1 + (1.0f - pNs->priorSpeech) * fF2;
  }
  for (size_t i = 0; i < n; ++i)
    pNs->overlapOutput[i] += fFactor * pNs->analysisWindow[i] * afTime[i];
  for (size_t i = 0; i < uiBlock; ++i)
    afOut[i] = pNs->overlapOutput[pNs->readOffset + i];
  UpdateBuffer(nullptr, uiBlock, n, pNs->overlapOutput);
  Convert(afOut, uiBlock, ppsOut[0]);
  if (uiHigh == 0) return;
  const float fHighGain = HighBandGain(pNs);
  for (size_t b = 0; b < uiHigh; ++b) {
    for (size_t i = 0; i < uiBlock; ++i)
      afOut[i] = fHighGain * pNs->highBandInput[b][i];
    Convert(afOut, uiBlock, ppsOut[b + 1]);
  }
}

}  // namespace

void FeatureParameterExtraction(NoiseSuppressionC_ *pNs, int iMode) {
  const NsExtractionSettings &es = pNs->extractionSettings;
  const float *pfFeat = pNs->featureValues;
  if (iMode == 0) {
    const float afValue[3] = {pfFeat[3], pfFeat[0], pfFeat[4]};
    const float afBin[3] = {es.fBinSizeLrt, es.fBinSizeFlatness, es.fBinSizeDifference};
    int *apHist[3] = {pNs->lrtHistogram, pNs->flatnessHistogram, pNs->differenceHistogram};
    for (int f = 0; f < 3; ++f) {
      const float fV = afValue[f];
      if (!(fV >= 0.0f && fV < static_cast<float>(kNsHistogramBins) * afBin[f])) continue;
      const size_t uiIdx = static_cast<size_t>(fV / afBin[f]);
      if (uiIdx < kNsHistogramBins) ++apHist[f][uiIdx];
    }
    return;
  }
  // Average LRT and its fluctuation.
  float fAvg = 0.0f;
  int iCount = 0;
  float fAll = 0.0f, fSq = 0.0f;
  for (size_t i = 0; i < kNsHistogramBins; ++i) {
    const float fM = (static_cast<float>(i) + 0.5f) * es.fBinSizeLrt;
    const float fH = static_cast<float>(pNs->lrtHistogram[i]);
    if (fM <= es.fRangeAvgLrt) {
      iCount += pNs->lrtHistogram[i];
      fAvg += fH * fM;
    }
    fAll += fH * fM;
    fSq += fH * fM * fM;
  }
  const float fWindow = static_cast<float>(pNs->modelUpdateSettings[1]);
  fAvg = iCount > 0 ? fAvg / static_cast<float>(iCount) : 0.0f;
  fAll /= fWindow;
  fSq /= fWindow;
  const float fFluct = fSq - fAvg * fAll;
  float *pfModel = pNs->priorModelSettings;
  if (fFluct < es.fLimitFluctuationLrt) {
    pfModel[0] = es.fMaxLrt;
  } else {
    pfModel[0] = Clamp(es.fFactorLrtDifference * fAvg, es.fMinLrt, es.fMaxLrt);
  }
  // The two highest peaks of a histogram, merged when close and of similar weight.
  struct Peak {
    int iWeight;
    float fPos;
  };
  auto Peaks = [](const int *pHist, float fBin, float fSpacing, float fRatio) {
    Peak first{0, 0.0f}, second{0, 0.0f};
    for (size_t i = 0; i < kNsHistogramBins; ++i) {
      const float fM = (static_cast<float>(i) + 0.5f) * fBin;
      if (pHist[i] > first.iWeight) {
        second = first;
        first = {pHist[i], fM};
      } else if (pHist[i] > second.iWeight) {
        second = {pHist[i], fM};
      }
    }
    if (fabsf(second.fPos - first.fPos) < fSpacing &&
        static_cast<float>(second.iWeight) > fRatio * static_cast<float>(first.iWeight)) {
      first.iWeight += second.iWeight;
      first.fPos = 0.5f * (first.fPos + second.fPos);
    }
    return first;
  };
  const Peak flat = Peaks(pNs->flatnessHistogram, es.fBinSizeFlatness, es.fLimitPeakSpacingFlatness,
                          es.fLimitPeakWeightsFlatness);
  const bool bFlat =
      flat.iWeight >= es.iThresholdWeightFlatness && flat.fPos >= es.fLowestFlatnessPeak;
  if (bFlat) pfModel[1] = Clamp(es.fFactorFlatness * flat.fPos, es.fMinFlatness, es.fMaxFlatness);
  const Peak diff = Peaks(pNs->differenceHistogram, es.fBinSizeDifference,
                          es.fLimitPeakSpacingDifference, es.fLimitPeakWeightsDifference);
  pfModel[3] = Clamp(es.fFactorLrtDifference * diff.fPos, es.fMinDifference, es.fMaxDifference);
  const bool bDiff =
      diff.iWeight >= es.iThresholdWeightDifference && fFluct >= es.fLimitFluctuationLrt;
  const float fUsed = 1.0f + (bFlat ? 1.0f : 0.0f) + (bDiff ? 1.0f : 0.0f);
  pfModel[4] = 1.0f / fUsed;
  pfModel[5] = bFlat ? 1.0f / fUsed : 0.0f;
  pfModel[6] = bDiff ? 1.0f / fUsed : 0.0f;
  memset_s(pNs->lrtHistogram, sizeof(pNs->lrtHistogram), 0, sizeof(pNs->lrtHistogram));
  memset_s(pNs->flatnessHistogram, sizeof(pNs->flatnessHistogram), 0,
           sizeof(pNs->flatnessHistogram));
  memset_s(pNs->differenceHistogram, sizeof(pNs->differenceHistogram), 0,
           sizeof(pNs->differenceHistogram));
}

extern "C" NoiseSuppressionC_ *AudioNs_Create(void) {
  auto *pNs = new (std::nothrow) NoiseSuppressionC_();
  if (pNs != nullptr) pNs->ready = 0;
  return pNs;
}

extern "C" void AudioNs_Free(NoiseSuppressionC_ *pNs) {
  delete pNs;
}

extern "C" int AudioNs_Init(NoiseSuppressionC_ *pNs, uint32_t uiSampleRateHz) {
  return InitCore(pNs, uiSampleRateHz);
}

extern "C" int AudioNs_set_policy(NoiseSuppressionC_ *pNs, int iMode) {
  if (pNs == nullptr || iMode < 0 || iMode > 3) return -1;
  const Policy &p = kPolicies[iMode];
  pNs->overDriveFactor = p.fOverDrive;
  pNs->gainFloor = p.fGainFloor;
  pNs->gainMapping = p.iGainMapping;
  pNs->policyMode = iMode;
  return 0;
}

extern "C" void AudioNs_Analyze(NoiseSuppressionC_ *pNs, const int16_t *psBlock) {
  if (pNs == nullptr || psBlock == nullptr) return;
  AnalyzeCore(pNs, psBlock);
}

extern "C" void AudioNs_Process(NoiseSuppressionC_ *pNs, const int16_t *const *ppsIn,
                                size_t uiBands, int16_t *const *ppsOut) {
  if (pNs == nullptr) return;
  ProcessCore(pNs, ppsIn, uiBands, ppsOut);
}

extern "C" float AudioNs_prior_speech_probability(const NoiseSuppressionC_ *pNs) {
  if (pNs == nullptr || pNs->ready != 1) return -1.0f;
  return pNs->priorSpeech;
}

extern "C" const float *AudioNs_noise_estimate(const NoiseSuppressionC_ *pNs) {
  if (pNs == nullptr || pNs->ready != 1) return nullptr;
  return pNs->noiseSpectrum;
}

extern "C" size_t AudioNs_num_freq(void) {
  return kNsMaxBins;
}
