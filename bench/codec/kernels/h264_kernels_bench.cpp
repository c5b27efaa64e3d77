// Microseconds per call of the encoder's hottest kernels (SAD 16x16, SATD 16x16 and 8x8, 4x4
// forward transform with quantisation), for the portable table and for the full table of this
// build. Prints figures only; nothing is asserted.
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <random>

#include "codec/h264/kernels/kernels.h"

namespace {

volatile uint32_t g_uiSink;  // keeps the results alive

template <class F>
double MicrosecondsPerCall(int32_t iCalls, F body) {
  const auto start = std::chrono::steady_clock::now();
  for (int32_t i = 0; i < iCalls; ++i)
    body(i);
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  return elapsed.count() / iCalls;
}

void Run(const char *pszName, const QV264E_FXN_TABLE &t) {
  std::mt19937 rng(1);
  alignas(16) static uint8_t aucSrc[16 * QV264E_FENC_STRIDE];
  alignas(16) static uint8_t aucRef[64 * 128];
  alignas(16) static uint8_t aucPred[16 * QV264E_FDEC_STRIDE];
  for (uint8_t &v : aucSrc)
    v = static_cast<uint8_t>(rng());
  for (uint8_t &v : aucRef)
    v = static_cast<uint8_t>(rng());
  for (uint8_t &v : aucPred)
    v = static_cast<uint8_t>(rng());
  uint16_t ausMf[16];
  uint16_t ausBias[16];
  for (int32_t i = 0; i < 16; ++i) {
    ausMf[i] = 8192;  // a mid-range quantiser step
    ausBias[i] = 1365;
  }
  constexpr int32_t kCalls = 200000;
  uint32_t uiSum = 0;
  const double dSad = MicrosecondsPerCall(kCalls, [&](int32_t i) {
    uiSum += t.sad[QV264E_PIXEL_16x16](aucSrc, QV264E_FENC_STRIDE, aucRef + (i & 31), 128);
  });
  const double dSatd = MicrosecondsPerCall(kCalls, [&](int32_t i) {
    uiSum += t.satd[QV264E_PIXEL_16x16](aucSrc, QV264E_FENC_STRIDE, aucRef + (i & 31), 128);
  });
  const double dSatd8 = MicrosecondsPerCall(kCalls, [&](int32_t i) {
    uiSum += t.satd[QV264E_PIXEL_8x8](aucSrc, QV264E_FENC_STRIDE, aucRef + (i & 31), 128);
  });
  const double dDctQuant = MicrosecondsPerCall(kCalls, [&](int32_t i) {
    int16_t asDct[16];
    t.sub4x4_dct(asDct, aucSrc + (i & 3) * 4, aucPred + (i & 3) * 4);
    uiSum += static_cast<uint32_t>(t.quant_4x4(asDct, ausMf, ausBias));
  });
  g_uiSink = uiSum;
  printf("%-9s SAD 16x16 %.4f us  SATD 16x16 %.4f us  SATD 8x8 %.4f us  4x4 DCT+quant %.4f us\n",
         pszName, dSad, dSatd, dSatd8, dDctQuant);
}

}  // namespace

int main() {
  QV264E_FXN_TABLE portable{};
  QV264E_InitFxnTable(&portable, 0);
  QV264E_FXN_TABLE full{};
  QV264E_InitFxnTable(&full, QV264E_GetKernelCpuMask());
  Run("portable", portable);
  if (QV264E_GetKernelCpuMask() != 0) Run("simd", full);
  return 0;
}
