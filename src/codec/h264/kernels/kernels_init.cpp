// Filling a dispatch table: the portable pass, then the SIMD replacement pass for the capability
// bits this build supports.
#include "codec/h264/kernels/kernels_internal.h"

namespace {

#if defined(__x86_64__)
// The x86-64 levels the processor has, from SSE2 up to the first one it lacks (the members of a
// level may use the instructions of every level below it).
uint32_t DetectX86Levels() {
  __builtin_cpu_init();
  uint32_t uiMask = QV264E_CPU_SSE2;  // part of every x86-64 processor
  if (!__builtin_cpu_supports("ssse3")) return uiMask;
  uiMask |= QV264E_CPU_SSSE3;
  if (!__builtin_cpu_supports("sse4.1")) return uiMask;
  uiMask |= QV264E_CPU_SSE41;
  if (!__builtin_cpu_supports("avx2")) return uiMask;
  return uiMask | QV264E_CPU_AVX2;
}

// A level counts only with every level below it.
uint32_t ContiguousX86Levels(uint32_t uiMask) {
  static const uint32_t kLevels[] = {QV264E_CPU_SSE2, QV264E_CPU_SSSE3, QV264E_CPU_SSE41,
                                     QV264E_CPU_AVX2};
  uint32_t uiKept = 0;
  for (const uint32_t uiBit : kLevels) {
    if ((uiMask & uiBit) == 0) break;
    uiKept |= uiBit;
  }
  return uiKept;
}
#endif

}  // namespace

uint32_t QV264E_GetKernelCpuMask(void) {
#if defined(__aarch64__)
  return QV264E_CPU_NEON;
#elif defined(__x86_64__)
  static const uint32_t s_uiLevels = DetectX86Levels();
  return s_uiLevels;
#else
  return 0;
#endif
}

void QV264E_InitPortableFxn(QV264E_FXN_TABLE *pTable) {
  const uint32_t uiCpu = 0;  // the portable initialisers do not look at it
  InitPredictFxn(pTable, uiCpu);
  InitPixelFxn(pTable, uiCpu);
  InitDctFxn(pTable, uiCpu);
  InitZigzagFxn(pTable, uiCpu);
  InitQuantFxn(pTable, uiCpu);
  InitDeblockFxn(pTable, uiCpu);
  InitPixelMcFxn(pTable, uiCpu);
}

void QV264E_InitSimdFxn(QV264E_FXN_TABLE *pTable, uint32_t uiCpuMask) {
#if defined(__aarch64__)
  if ((uiCpuMask & QV264E_CPU_NEON) == 0) return;
  armneon_InitPixelMcFxn_arch64(pTable, uiCpuMask);
  armneon_InitPixelFxn_arch64(pTable, uiCpuMask);
  armneon_InitPredictFxn_arch64(pTable, uiCpuMask);
  armneon_InitDctFxn_arch64(pTable, uiCpuMask);
  armneon_InitZigzagFxn_arch64(pTable, uiCpuMask);
  armneon_InitQuantFxn_arch64(pTable, uiCpuMask);
  armneon_InitDeblockFxn_arch64(pTable, uiCpuMask);
#elif defined(__x86_64__)
  // Only the levels the processor has: a mask asking for more is cut to what can run.
  const uint32_t uiLevels = ContiguousX86Levels(uiCpuMask & QV264E_GetKernelCpuMask());
  if (uiLevels == 0) return;
  x86_InitPixelMcFxn(pTable, uiLevels);
  x86_InitPixelFxn(pTable, uiLevels);
  x86_InitPredictFxn(pTable, uiLevels);
  x86_InitDctFxn(pTable, uiLevels);
  x86_InitZigzagFxn(pTable, uiLevels);
  x86_InitQuantFxn(pTable, uiLevels);
  x86_InitDeblockFxn(pTable, uiLevels);
#else
  (void)pTable;
  (void)uiCpuMask;
#endif
}

void QV264E_InitFxnTable(QV264E_FXN_TABLE *pTable, uint32_t uiCpuMask) {
  QV264E_InitPortableFxn(pTable);
  QV264E_InitSimdFxn(pTable, uiCpuMask);
}
