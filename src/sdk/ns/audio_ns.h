/*
 * AudioNs: the noise suppressor of the shared sound.
 *
 * Removes stationary background noise from mono 16-bit PCM in blocks of 160 samples (80 at
 * 8000 Hz): a quantile-based noise estimate, a speech/noise likelihood model on three spectral
 * features, a decision-directed Wiener filter with windowed overlap-add synthesis, an optional
 * time-domain gain map (policies 1 to 3) and one common gain for up to two high bands. Accepted
 * rates: 8000, 16000, 32000, 44100 and 48000 Hz. The output lags the input by 96 samples (48 at
 * 8000 Hz). Samples are used at their integer values; results saturate to 16 bits.
 *
 * A state is used by one thread at a time and needs no memory after AudioNs_Create. A call on a
 * missing or not initialised state does nothing (or returns -1 / null as stated).
 */
#ifndef LUMORA_SDK_NS_AUDIO_NS_H
#define LUMORA_SDK_NS_AUDIO_NS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NoiseSuppressionC_ NoiseSuppressionC_;

/* AudioNs_Create: a new state, not ready until AudioNs_Init; null when memory is short. The
 * caller owns it and releases it with AudioNs_Free. */
NoiseSuppressionC_ *AudioNs_Create(void);

/* AudioNs_Free: releases a state; null is ignored. */
void AudioNs_Free(NoiseSuppressionC_ *pNs);

/* AudioNs_Init: (re)starts the state for a sample rate and selects policy 0. Returns 0, or -1 for
 * a null state or an unsupported rate (the state is then unchanged). */
int AudioNs_Init(NoiseSuppressionC_ *pNs, uint32_t uiSampleRateHz);

/* AudioNs_set_policy: mode 0 (mild) to 3 (aggressive). Returns 0, or -1 for a null state or a
 * mode outside 0..3 (the previous policy stays). */
int AudioNs_set_policy(NoiseSuppressionC_ *pNs, int iMode);

/* AudioNs_Analyze: feeds one block (blockSamples samples) to the noise and speech estimates. */
void AudioNs_Analyze(NoiseSuppressionC_ *pNs, const int16_t *psBlock);

/* AudioNs_Process: filters one block of each of uiBands bands (1 to 3; band 0 the whole signal,
 * bands 1 and 2 optional high bands) from ppsIn into ppsOut (blockSamples samples each). Another
 * band count, or a state that is not ready, leaves the outputs untouched. In and out may be the
 * same buffers. */
void AudioNs_Process(NoiseSuppressionC_ *pNs, const int16_t *const *ppsIn, size_t uiBands,
                     int16_t *const *ppsOut);

/* AudioNs_prior_speech_probability: the prior speech probability, or -1 without a ready state. */
float AudioNs_prior_speech_probability(const NoiseSuppressionC_ *pNs);

/* AudioNs_noise_estimate: the noise estimate of the last analysed block (binCount values, owned
 * by the state), or null without a ready state. */
const float *AudioNs_noise_estimate(const NoiseSuppressionC_ *pNs);

/* AudioNs_num_freq: 129, at every rate. */
size_t AudioNs_num_freq(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_SDK_NS_AUDIO_NS_H */
