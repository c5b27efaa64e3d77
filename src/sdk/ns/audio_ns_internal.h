// The noise suppressor's state record and its transform, shared by its sources and tests.
#ifndef LUMORA_SDK_NS_AUDIO_NS_INTERNAL_H
#define LUMORA_SDK_NS_AUDIO_NS_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "sdk/ns/audio_ns.h"

constexpr size_t kNsMaxLength = 256;
constexpr size_t kNsMaxBins = 129;
constexpr size_t kNsEstimators = 3;
constexpr size_t kNsHistogramBins = 1000;
constexpr size_t kNsMaxHighBands = 2;

struct NsExtractionSettings {
  float fBinSizeLrt;
  float fBinSizeFlatness;
  float fBinSizeDifference;
  float fRangeAvgLrt;
  float fFactorLrtDifference;
  float fFactorFlatness;
  float fLowestFlatnessPeak;
  float fLimitPeakSpacingFlatness;
  float fLimitPeakSpacingDifference;
  float fLimitPeakWeightsFlatness;
  float fLimitPeakWeightsDifference;
  float fLimitFluctuationLrt;
  float fMaxLrt;
  float fMinLrt;
  float fMaxFlatness;
  float fMinFlatness;
  float fMaxDifference;
  float fMinDifference;
  int iThresholdWeightFlatness;
  int iThresholdWeightDifference;
};

struct NoiseSuppressionC_ {
  uint32_t sampleRateHz;
  size_t blockSamples;
  size_t readOffset;
  size_t fftLength;
  size_t binCount;
  int policyMode;
  const float *analysisWindow;
  float analysisInput[kNsMaxLength];
  float processInput[kNsMaxLength];
  float overlapOutput[kNsMaxLength];
  int ready;
  float quantileDensity[kNsEstimators * kNsMaxBins];
  float logQuantiles[kNsEstimators * kNsMaxBins];
  float quantileNoise[kNsMaxBins];
  int estimatorCounters[kNsEstimators];
  int startupUpdates;
  float lastGain[kNsMaxBins];
  float overDriveFactor;
  float gainFloor;
  int gainMapping;
  size_t fftWorkIndex[kNsMaxLength / 2];
  float fftTable[kNsMaxLength / 2];
  int32_t blockCounter;
  int modelUpdateSettings[4];
  float priorModelSettings[7];
  float noiseSpectrum[kNsMaxBins];
  float previousNoiseSpectrum[kNsMaxBins];
  float lastAnalysisMagnitude[kNsMaxBins];
  float lastProcessMagnitude[kNsMaxBins];
  float smoothedLogLikelihood[kNsMaxBins];
  float priorSpeech;
  float featureValues[7];
  float pauseSpectrum[kNsMaxBins];
  float blockEnergy;
  float magnitudeTotal;
  float whiteNoiseSum;
  float startupMagnitudeSum[kNsMaxBins];
  float pinkNumeratorSum;
  float pinkExponentSum;
  float modelledNoise[kNsMaxBins];
  NsExtractionSettings extractionSettings;
  int lrtHistogram[kNsHistogramBins];
  int flatnessHistogram[kNsHistogramBins];
  int differenceHistogram[kNsHistogramBins];
  float speechProbability[kNsMaxBins];
  float highBandInput[kNsMaxHighBands][kNsMaxLength];
};

// Real DFT in place on n floats (n a power of two, 8 to 256), in the packed layout
// a[0] = R(0), a[1] = R(n/2), a[2k] = R(k), a[2k+1] = I(k) with R(k) = sum x(j) cos(2 pi j k / n)
// and I(k) = sum x(j) sin(2 pi j k / n). iSign 1 is the forward transform; -1 the backward one,
// which returns n/2 times the input of a forward transform. piWork[0] records the length the
// table was built for (0 forces the build); pfTable holds n/2 cosines.
void Audio_rdft(size_t n, int iSign, float *pfA, size_t *piWork, float *pfTable);

// The feature histograms (mode 0) or the thresholds and weights taken from them (mode 1).
void FeatureParameterExtraction(NoiseSuppressionC_ *pNs, int iMode);

#endif  // LUMORA_SDK_NS_AUDIO_NS_INTERNAL_H
