// The noise suppressor: its transform against the DFT written out, rates and policies, silence,
// saturation, delay, the high bands, the gain map and threshold extraction, and on a synthetic
// voiced signal with stationary noise, the noise floor falling by the policy's amount while the
// speech energy is kept (the figures are printed).
#include <gtest/gtest.h>
#include <math.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk/ns/audio_ns.h"
#include "sdk/ns/audio_ns_internal.h"

namespace {

struct NsFree {
  void operator()(NoiseSuppressionC_ *p) const { AudioNs_Free(p); }
};
using UniqueNs = std::unique_ptr<NoiseSuppressionC_, NsFree>;

UniqueNs MakeNs(uint32_t uiRate, int iPolicy = 0) {
  UniqueNs ns(AudioNs_Create());
  if (ns && AudioNs_Init(ns.get(), uiRate) == 0) AudioNs_set_policy(ns.get(), iPolicy);
  return ns;
}

// Runs one block through both passes, as the audio pump does.
void RunBlock(NoiseSuppressionC_ *pNs, const int16_t *psIn, int16_t *psOut) {
  AudioNs_Analyze(pNs, psIn);
  const int16_t *apIn[1] = {psIn};
  int16_t *apOut[1] = {psOut};
  AudioNs_Process(pNs, apIn, 1, apOut);
}

TEST(AudioNsTransform, MatchesTheDftWrittenOut) {
  for (size_t n : {size_t{128}, size_t{256}}) {
    SCOPED_TRACE(n);
    std::vector<float> x(n);
    uint32_t seed = 7;
    for (float &f : x) {
      seed = seed * 1664525u + 1013904223u;
      f = static_cast<float>(static_cast<int32_t>(seed >> 16) % 2000 - 1000);
    }
    std::vector<float> a = x;
    size_t work[kNsMaxLength / 2] = {0};
    float table[kNsMaxLength / 2] = {};
    Audio_rdft(n, 1, a.data(), work, table);
    double dMax = 0.0;
    for (size_t j = 0; j < n; ++j)
      dMax += fabs(x[j]);
    for (size_t k = 0; k <= n / 2; ++k) {
      double dR = 0.0, dI = 0.0;
      for (size_t j = 0; j < n; ++j) {
        const double t = 2.0 * M_PI * static_cast<double>(j * k) / static_cast<double>(n);
        dR += x[j] * cos(t);
        dI += x[j] * sin(t);
      }
      const double dGotR = k == 0 ? a[0] : (k == n / 2 ? a[1] : a[2 * k]);
      EXPECT_NEAR(dGotR, dR, 1e-5 * dMax) << "R(" << k << ")";
      if (k != 0 && k != n / 2) {
        EXPECT_NEAR(a[2 * k + 1], dI, 1e-5 * dMax) << "I(" << k << ")";
      }
    }
    Audio_rdft(n, -1, a.data(), work, table);
    for (size_t j = 0; j < n; ++j)
      EXPECT_NEAR(a[j], x[j] * static_cast<float>(n / 2), 1e-4 * dMax) << j;
  }
}

struct RateCase {
  uint32_t uiRate;
  int iResult;
  size_t uiBlock, uiLength, uiBins;
};

const RateCase kRates[] = {{8000, 0, 80, 128, 65},    {16000, 0, 160, 256, 129},
                           {32000, 0, 160, 256, 129}, {44100, 0, 160, 256, 129},
                           {48000, 0, 160, 256, 129}, {22050, -1, 0, 0, 0},
                           {0, -1, 0, 0, 0},          {96000, -1, 0, 0, 0}};

class AudioNsRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(AudioNsRates, SizesOrRefusal) {
  const RateCase &rc = GetParam();
  UniqueNs ns(AudioNs_Create());
  ASSERT_TRUE(ns);
  EXPECT_EQ(AudioNs_prior_speech_probability(ns.get()), -1.0f);
  EXPECT_EQ(AudioNs_noise_estimate(ns.get()), nullptr);
  ASSERT_EQ(AudioNs_Init(ns.get(), rc.uiRate), rc.iResult);
  EXPECT_EQ(AudioNs_num_freq(), 129u);
  if (rc.iResult != 0) {
    // Not ready: both passes leave everything alone.
    std::vector<int16_t> in(160, 1000), out(160, 77);
    RunBlock(ns.get(), in.data(), out.data());
    EXPECT_EQ(out, std::vector<int16_t>(160, 77));
    EXPECT_EQ(ns->blockCounter, 0);  // still as created
    return;
  }
  EXPECT_EQ(ns->blockSamples, rc.uiBlock);
  EXPECT_EQ(ns->fftLength, rc.uiLength);
  EXPECT_EQ(ns->binCount, rc.uiBins);
  EXPECT_EQ(AudioNs_prior_speech_probability(ns.get()), 0.5f);
  EXPECT_NE(AudioNs_noise_estimate(ns.get()), nullptr);
  EXPECT_EQ(ns->blockCounter, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioNsRates, ::testing::ValuesIn(kRates),
                         [](const auto &info) { return std::to_string(info.param.uiRate); });

struct PolicyCase {
  int iMode;
  int iResult;
  float fOverDrive, fFloor;
  int iMapping;
};

// A refused mode keeps policy 2, set before it.
const PolicyCase kPolicies[] = {{0, 0, 1.0f, 0.5f, 0},    {1, 0, 1.0f, 0.25f, 1},
                                {2, 0, 1.1f, 0.125f, 1},  {3, 0, 1.25f, 0.09f, 1},
                                {4, -1, 1.1f, 0.125f, 1}, {-1, -1, 1.1f, 0.125f, 1}};

class AudioNsPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(AudioNsPolicy, Table) {
  const PolicyCase &pc = GetParam();
  UniqueNs ns = MakeNs(44100, 2);
  ASSERT_TRUE(ns);
  EXPECT_EQ(AudioNs_set_policy(ns.get(), pc.iMode), pc.iResult);
  EXPECT_EQ(ns->overDriveFactor, pc.fOverDrive);
  EXPECT_EQ(ns->gainFloor, pc.fFloor);
  EXPECT_EQ(ns->gainMapping, pc.iMapping);
  EXPECT_EQ(AudioNs_set_policy(nullptr, 1), -1);
  // Initialisation selects policy 0 again.
  ASSERT_EQ(AudioNs_Init(ns.get(), 16000), 0);
  EXPECT_EQ(ns->gainFloor, 0.5f);
  EXPECT_EQ(ns->policyMode, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioNsPolicy, ::testing::ValuesIn(kPolicies),
                         [](const auto &info) {
                           return "Mode" + std::string(info.param.iMode < 0
                                                           ? "Minus1"
                                                           : std::to_string(info.param.iMode));
                         });

TEST(AudioNs, NullAndBandCountsDoNothing) {
  AudioNs_Analyze(nullptr, nullptr);
  AudioNs_Process(nullptr, nullptr, 1, nullptr);
  AudioNs_Free(nullptr);
  EXPECT_EQ(AudioNs_Init(nullptr, 44100), -1);
  UniqueNs ns = MakeNs(44100);
  std::vector<int16_t> in(160, 500), out(160, 9);
  const int16_t *apIn[4] = {in.data(), in.data(), in.data(), in.data()};
  int16_t *apOut[4] = {out.data(), out.data(), out.data(), out.data()};
  AudioNs_Process(ns.get(), apIn, 0, apOut);
  AudioNs_Process(ns.get(), apIn, 4, apOut);
  EXPECT_EQ(out, std::vector<int16_t>(160, 9));
}

// Silence: the analysis counts nothing, the processing hands out the rest of its overlap.
TEST(AudioNs, SilenceIsNotCounted) {
  UniqueNs ns = MakeNs(44100);
  std::vector<int16_t> zero(160, 0), out(160, 5);
  for (int i = 0; i < 5; ++i)
    RunBlock(ns.get(), zero.data(), out.data());
  EXPECT_EQ(ns->blockCounter, -1);
  EXPECT_EQ(out, zero);
  std::vector<int16_t> tone(160);
  for (size_t i = 0; i < 160; ++i)
    tone[i] = static_cast<int16_t>(8000 * sin(0.2 * static_cast<double>(i)));
  RunBlock(ns.get(), tone.data(), out.data());
  EXPECT_EQ(ns->blockCounter, 0);
  // Two silent blocks later the windowed input is all zero again (96 + 160 samples).
  RunBlock(ns.get(), zero.data(), out.data());
  RunBlock(ns.get(), zero.data(), out.data());
  const int32_t iCounted = ns->blockCounter;
  RunBlock(ns.get(), zero.data(), out.data());
  EXPECT_EQ(ns->blockCounter, iCounted);
}

// The output conversion saturates and truncates toward zero. The values reach it through the
// overlap buffer, which a block of silence hands out unchanged.
TEST(AudioNs, SaturatesAndTruncates) {
  UniqueNs ns = MakeNs(44100);
  const float afValues[] = {40000.7f, -40000.7f, 1.9f, -1.9f, 32767.0f, -32768.0f, 0.99f};
  const int16_t asWant[] = {32767, -32768, 1, -1, 32767, -32768, 0};
  for (size_t i = 0; i < 7; ++i)
    ns->overlapOutput[i] = afValues[i];
  std::vector<int16_t> zero(160, 0), out(160, 5);
  const int16_t *apIn[1] = {zero.data()};
  int16_t *apOut[1] = {out.data()};
  AudioNs_Process(ns.get(), apIn, 1, apOut);
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(out[i], asWant[i]) << i;
}

// A synthetic voiced signal: a glottal pulse train through three formant resonators, in
// syllables of 250 ms separated by 200 ms pauses, at 44100 Hz.
std::vector<float> VoicedSignal(size_t uiSamples, std::vector<bool> *pSpeech) {
  constexpr double kRate = 44100.0;
  std::vector<float> out(uiSamples, 0.0f);
  pSpeech->assign(uiSamples, false);
  const double aForm[3][2] = {{700.0, 90.0}, {1200.0, 110.0}, {2600.0, 160.0}};
  double y1[3] = {0, 0, 0}, y2[3] = {0, 0, 0};
  double dPhase = 0.0;
  for (size_t i = 0; i < uiSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double dCycle = fmod(t, 0.45);
    const bool bOn = dCycle < 0.25;
    (*pSpeech)[i] = bOn;
    const double f0 = 120.0 + 40.0 * sin(2.0 * M_PI * 1.3 * t);
    dPhase += f0 / kRate;
    double e = 0.0;
    if (dPhase >= 1.0) {
      dPhase -= 1.0;
      e = bOn ? 1.0 : 0.0;
    }
    const double dEnv = bOn ? sin(M_PI * dCycle / 0.25) : 0.0;
    double s = 0.0;
    for (int f = 0; f < 3; ++f) {
      const double r = exp(-M_PI * aForm[f][1] / kRate);
      const double th = 2.0 * M_PI * aForm[f][0] / kRate;
      const double y = e + 2.0 * r * cos(th) * y1[f] - r * r * y2[f];
      y2[f] = y1[f];
      y1[f] = y;
      s += y / (f + 1);
    }
    out[i] = static_cast<float>(s * dEnv);
  }
  double dPeak = 0.0;
  for (float f : out)
    dPeak = fmax(dPeak, fabs(f));
  for (float &f : out)
    f = static_cast<float>(f / dPeak * 12000.0);
  return out;
}

std::vector<float> WhiteNoise(size_t uiSamples, double dRms, uint32_t uiSeed) {
  std::vector<float> out(uiSamples);
  uint64_t s = uiSeed;
  auto Uniform = [&s]() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
  };
  for (float &f : out)
    f = static_cast<float>(dRms * sqrt(-2.0 * log(Uniform())) * cos(2.0 * M_PI * Uniform()));
  return out;
}

double Energy(const std::vector<float> &v, const std::vector<bool> &mask, bool bWant, size_t uiFrom,
              size_t uiShift) {
  double e = 0.0;
  size_t n = 0;
  for (size_t i = uiFrom; i + uiShift < v.size(); ++i) {
    if (mask[i] != bWant) continue;
    e += static_cast<double>(v[i + uiShift]) * v[i + uiShift];
    ++n;
  }
  return n > 0 ? e / static_cast<double>(n) : 0.0;
}

std::vector<float> Suppress(NoiseSuppressionC_ *pNs, const std::vector<float> &in) {
  std::vector<float> out(in.size(), 0.0f);
  std::vector<int16_t> block(160), res(160);
  for (size_t off = 0; off + 160 <= in.size(); off += 160) {
    for (size_t i = 0; i < 160; ++i)
      block[i] = static_cast<int16_t>(fmax(-32768.0, fmin(32767.0, in[off + i])));
    RunBlock(pNs, block.data(), res.data());
    for (size_t i = 0; i < 160; ++i)
      out[off + i] = res[i];
  }
  return out;
}

constexpr size_t kDelay = 96;

struct NoiseCase {
  int iPolicy;
  double dMinDropDb;  // noise floor drop in the pauses
  double dMaxDropDb;
};

// The floor cannot fall below the policy's gain floor (6, 12, 18 and 21 dB), a little more with
// the gain map of policies 1 to 3.
const NoiseCase kNoiseCases[] = {{0, 4.5, 7.5}, {1, 9.0, 14.0}, {2, 14.0, 20.0}, {3, 16.0, 24.0}};

class AudioNsSpeech : public ::testing::TestWithParam<NoiseCase> {};

TEST_P(AudioNsSpeech, NoiseFloorFallsSpeechKept) {
  const NoiseCase &nc = GetParam();
  constexpr size_t kSamples = 44100 * 12;
  std::vector<bool> speech;
  const std::vector<float> clean = VoicedSignal(kSamples, &speech);
  const std::vector<float> noise = WhiteNoise(kSamples, 600.0, 11);
  std::vector<float> noisy(kSamples);
  for (size_t i = 0; i < kSamples; ++i)
    noisy[i] = clean[i] + noise[i];
  UniqueNs ns = MakeNs(44100, nc.iPolicy);
  const std::vector<float> out = Suppress(ns.get(), noisy);
  const size_t uiFrom = 44100 * 4;  // past the start-up and the first threshold extraction
  const double dNoiseIn = Energy(noisy, speech, false, uiFrom, 0);
  const double dNoiseOut = Energy(out, speech, false, uiFrom, kDelay);
  const double dSpeechClean = Energy(clean, speech, true, uiFrom, 0);
  const double dSpeechIn = Energy(noisy, speech, true, uiFrom, 0);
  const double dSpeechOut = Energy(out, speech, true, uiFrom, kDelay);
  const double dDropDb = 10.0 * log10(dNoiseIn / dNoiseOut);
  const double dSnrIn = 10.0 * log10(dSpeechClean / dNoiseIn);
  const double dSnrOut = 10.0 * log10((dSpeechOut - dNoiseOut) / dNoiseOut);
  const double dKeptDb = 10.0 * log10((dSpeechOut - dNoiseOut) / dSpeechClean);
  printf(
      "policy %d: noise floor -%.1f dB, SNR %.1f dB -> %.1f dB (+%.1f dB), speech energy "
      "%+.1f dB (noisy speech %+.1f dB)\n",
      nc.iPolicy, dDropDb, dSnrIn, dSnrOut, dSnrOut - dSnrIn, dKeptDb,
      10.0 * log10(dSpeechIn / dSpeechClean));
  EXPECT_GE(dDropDb, nc.dMinDropDb);
  EXPECT_LE(dDropDb, nc.dMaxDropDb);
  EXPECT_GT(dSnrOut - dSnrIn, nc.dMinDropDb - 3.0);
  EXPECT_GT(dKeptDb, -3.0);  // the speech itself stays within 3 dB
  EXPECT_LT(dKeptDb, 1.0);
  EXPECT_GT(AudioNs_prior_speech_probability(ns.get()), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioNsSpeech, ::testing::ValuesIn(kNoiseCases),
                         [](const auto &info) {
                           return "Policy" + std::to_string(info.param.iPolicy);
                         });

// A loud tone passes with gain near 1: the output is the input 96 samples later.
TEST(AudioNs, DelayIs96Samples) {
  constexpr size_t kSamples = 160 * 300;
  std::vector<float> in(kSamples);
  for (size_t i = 0; i < kSamples; ++i)
    in[i] =
        static_cast<float>(10000.0 * sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0) +
                           3000.0 * sin(2.0 * M_PI * 1330.0 * static_cast<double>(i) / 44100.0));
  UniqueNs ns = MakeNs(44100);
  const std::vector<float> out = Suppress(ns.get(), in);
  size_t uiBest = 0;
  double dBest = -1e300;
  for (size_t lag = 0; lag < 200; ++lag) {
    double c = 0.0;
    for (size_t i = 160 * 200; i + lag < kSamples; ++i)
      c += static_cast<double>(in[i]) * out[i + lag];
    if (c > dBest) {
      dBest = c;
      uiBest = lag;
    }
  }
  EXPECT_EQ(uiBest, kDelay);
}

// With two bands the high band is its input 96 samples earlier times one gain per block.
TEST(AudioNs, HighBandIsDelayedAndScaledOnce) {
  UniqueNs ns = MakeNs(32000, 3);
  std::vector<bool> speech;
  const std::vector<float> clean = VoicedSignal(160 * 400, &speech);
  const std::vector<float> noise = WhiteNoise(160 * 400, 500.0, 3);
  std::vector<int16_t> lowAll(clean.size()), highAll(clean.size());
  for (size_t i = 0; i < clean.size(); ++i) {
    lowAll[i] = static_cast<int16_t>(clean[i] * 0.5f + noise[i]);
    highAll[i] = static_cast<int16_t>(4000.0 * sin(0.9 * static_cast<double>(i)) + noise[i] / 2);
  }
  std::vector<int16_t> outLow(160), outHigh(160);
  for (size_t off = 0; off + 160 <= clean.size(); off += 160) {
    AudioNs_Analyze(ns.get(), lowAll.data() + off);
    const int16_t *apIn[2] = {lowAll.data() + off, highAll.data() + off};
    int16_t *apOut[2] = {outLow.data(), outHigh.data()};
    AudioNs_Process(ns.get(), apIn, 2, apOut);
    if (off < kDelay) continue;
    // One gain for the whole block: the largest input gives it, the rest must follow it.
    size_t iMax = 0;
    for (size_t i = 0; i < 160; ++i) {
      if (abs(highAll[off + i - kDelay]) > abs(highAll[off + iMax - kDelay])) iMax = i;
    }
    const double g = static_cast<double>(outHigh[iMax]) / highAll[off + iMax - kDelay];
    ASSERT_GE(g, 0.09 - 0.01) << off;
    ASSERT_LE(g, 1.0 + 0.01) << off;
    for (size_t i = 0; i < 160; ++i)
      ASSERT_NEAR(outHigh[i], g * highAll[off + i - kDelay], 1.5) << off << " " << i;
  }
}

// The gain map acts only with policies 1 to 3 and only from analysed block 201 on: a state with
// the map switched off follows the same samples until then.
TEST(AudioNs, GainMapStartsAtBlock201) {
  UniqueNs a = MakeNs(44100, 1);
  UniqueNs b = MakeNs(44100, 1);
  b->gainMapping = 0;
  std::vector<bool> speech;
  const std::vector<float> clean = VoicedSignal(160 * 260, &speech);
  const std::vector<float> noise = WhiteNoise(clean.size(), 400.0, 5);
  std::vector<int16_t> in(160), outA(160), outB(160);
  int iFirstDiff = -1;
  for (size_t blk = 0; blk < 260; ++blk) {
    for (size_t i = 0; i < 160; ++i)
      in[i] = static_cast<int16_t>(clean[blk * 160 + i] + noise[blk * 160 + i]);
    RunBlock(a.get(), in.data(), outA.data());
    RunBlock(b.get(), in.data(), outB.data());
    if (outA != outB && iFirstDiff < 0) iFirstDiff = a->blockCounter;
  }
  EXPECT_EQ(iFirstDiff, 201);
  // Policy 0 has no map at all.
  UniqueNs c = MakeNs(44100, 0);
  EXPECT_EQ(c->gainMapping, 0);
}

// Thresholds and weights stay at their start values until the 500th analysed block.
TEST(AudioNs, ThresholdsFirstChangeAtBlock500) {
  UniqueNs ns = MakeNs(44100);
  std::vector<bool> speech;
  const std::vector<float> clean = VoicedSignal(160 * 501, &speech);
  const std::vector<float> noise = WhiteNoise(clean.size(), 400.0, 9);
  std::vector<float> noisy(clean.size());
  for (size_t i = 0; i < clean.size(); ++i)
    noisy[i] = clean[i] + noise[i];
  const std::vector<float> start(ns->priorModelSettings, ns->priorModelSettings + 7);
  std::vector<int16_t> in(160), out(160);
  for (size_t blk = 0; blk < 501; ++blk) {
    for (size_t i = 0; i < 160; ++i)
      in[i] = static_cast<int16_t>(noisy[blk * 160 + i]);
    RunBlock(ns.get(), in.data(), out.data());
    const std::vector<float> now(ns->priorModelSettings, ns->priorModelSettings + 7);
    if (ns->blockCounter < 499) {
      ASSERT_EQ(now, start) << ns->blockCounter;
    } else {
      EXPECT_NE(now, start) << ns->blockCounter;
    }
  }
}

struct PeakCase {
  const char *pszName;
  int iFirst, iSecond;  // counts in flatness bins 15 (0.775) and 16 (0.825)
  float fThreshold;     // expected flatness threshold T1
  float fWeight;        // expected flatness weight W1
};

const PeakCase kPeakCases[] = {
    {"Merged", 200, 150, 0.9f * 0.8f, 0.5f},
    {"SecondTooSmall", 200, 90, 0.9f * 0.775f, 0.5f},
    {"TooLight", 100, 40, 0.5f, 0.0f},  // weight below 150: the feature is not used
};

class AudioNsPeaks : public ::testing::TestWithParam<PeakCase> {};

TEST_P(AudioNsPeaks, FlatnessThreshold) {
  const PeakCase &pc = GetParam();
  UniqueNs ns = MakeNs(44100);
  ns->flatnessHistogram[15] = pc.iFirst;
  ns->flatnessHistogram[16] = pc.iSecond;
  // An LRT histogram spread enough to pass the fluctuation limit.
  for (int i = 0; i < 20; ++i)
    ns->lrtHistogram[i] = 25;
  FeatureParameterExtraction(ns.get(), 1);
  EXPECT_FLOAT_EQ(ns->priorModelSettings[1], pc.fThreshold);
  EXPECT_FLOAT_EQ(ns->priorModelSettings[5], pc.fWeight);
  EXPECT_EQ(ns->flatnessHistogram[15], 0);  // the histograms are cleared
  EXPECT_EQ(ns->lrtHistogram[3], 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AudioNsPeaks, ::testing::ValuesIn(kPeakCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

}  // namespace
