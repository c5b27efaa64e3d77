// Prints the noise suppressor's speed on one core: 160-sample blocks at 44100 Hz (analysis and
// processing, as the audio pump runs them) per second, against the 275.6 blocks per second that
// real time needs, for a noisy voiced signal and for each policy.
#include <math.h>
#include <stdio.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "sdk/ns/audio_ns.h"

int main() {
  constexpr size_t kBlock = 160;
  constexpr size_t kBlocks = 4000;  // 14.5 s of sound
  constexpr double kRealTimeBlocks = 44100.0 / kBlock;
  std::vector<int16_t> in(kBlock * kBlocks);
  uint32_t seed = 1;
  for (size_t i = 0; i < in.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / 44100.0;
    const double voiced = fmod(t, 0.45) < 0.25
                              ? 6000.0 * sin(2.0 * M_PI * 150.0 * t) * sin(2.0 * M_PI * 2.2 * t)
                              : 0.0;
    in[i] = static_cast<int16_t>(
        voiced + static_cast<double>(static_cast<int32_t>(seed >> 20) - 2048) / 4.0);
  }
  std::vector<int16_t> out(kBlock);
  for (int policy = 0; policy < 4; ++policy) {
    double dBest = 1e300;
    for (int round = 0; round < 3; ++round) {
      NoiseSuppressionC_ *pNs = AudioNs_Create();
      if (pNs == nullptr || AudioNs_Init(pNs, 44100) != 0) return 1;
      AudioNs_set_policy(pNs, policy);
      const auto t0 = std::chrono::steady_clock::now();
      for (size_t b = 0; b < kBlocks; ++b) {
        const int16_t *pIn = in.data() + b * kBlock;
        AudioNs_Analyze(pNs, pIn);
        int16_t *pOut = out.data();
        AudioNs_Process(pNs, &pIn, 1, &pOut);
      }
      const double dSec =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      AudioNs_Free(pNs);
      if (dSec < dBest) dBest = dSec;
    }
    const double dBlocksPerSec = static_cast<double>(kBlocks) / dBest;
    printf(
        "policy %d: %.0f blocks/s, %.2f us per block, real-time factor %.0fx (real time needs "
        "%.1f blocks/s)\n",
        policy, dBlocksPerSec, 1e6 / dBlocksPerSec, dBlocksPerSec / kRealTimeBlocks,
        kRealTimeBlocks);
  }
  return 0;
}
