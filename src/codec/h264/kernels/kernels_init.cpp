// Filling a dispatch table: the portable pass, then the SIMD replacement pass for the capability
// bits this build supports.
#include "codec/h264/kernels/kernels_internal.h"

uint32_t QV264E_GetKernelCpuMask(void) {
#if defined(__aarch64__)
  return QV264E_CPU_NEON;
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
#else
  (void)pTable;
  (void)uiCpuMask;
#endif
}

void QV264E_InitFxnTable(QV264E_FXN_TABLE *pTable, uint32_t uiCpuMask) {
  QV264E_InitPortableFxn(pTable);
  QV264E_InitSimdFxn(pTable, uiCpuMask);
}
