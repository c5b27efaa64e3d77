// Shared helpers of the kernel tests: tables, deterministic random data, macroblock buffers.
#ifndef LUMORA_TESTS_CODEC_H264_KERNELS_KERNELS_TEST_UTIL_H
#define LUMORA_TESTS_CODEC_H264_KERNELS_KERNELS_TEST_UTIL_H

#include <stdint.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "codec/h264/kernels/kernels.h"

namespace kernels_test {

inline QV264E_FXN_TABLE PortableTable() {
  QV264E_FXN_TABLE stTable{};
  QV264E_InitFxnTable(&stTable, 0);
  return stTable;
}

inline QV264E_FXN_TABLE FullTable() {
  QV264E_FXN_TABLE stTable{};
  QV264E_InitFxnTable(&stTable, QV264E_GetKernelCpuMask());
  return stTable;
}

// One table per SIMD level this processor runs, lowest first: NEON on arm64; on x86-64 SSE2, then
// SSE2 with SSSE3, and so on up to the full mask. A member of a lower level that a higher one
// replaces is still checked through its own table. Empty where there is no SIMD pass.
struct LevelTable {
  std::string name;
  uint32_t uiMask;
  QV264E_FXN_TABLE table;
};

inline std::vector<LevelTable> LevelTables() {
  static const struct {
    const char *pszName;
    uint32_t uiBit;
  } kLevels[] = {{"neon", QV264E_CPU_NEON},
                 {"sse2", QV264E_CPU_SSE2},
                 {"ssse3", QV264E_CPU_SSSE3},
                 {"sse4.1", QV264E_CPU_SSE41},
                 {"avx2", QV264E_CPU_AVX2}};
  const uint32_t uiFull = QV264E_GetKernelCpuMask();
  std::vector<LevelTable> tables;
  uint32_t uiMask = 0;
  for (const auto &level : kLevels) {
    if ((uiFull & level.uiBit) == 0) continue;
    uiMask |= level.uiBit;
    LevelTable t{level.pszName, uiMask, {}};
    QV264E_InitFxnTable(&t.table, uiMask);
    tables.push_back(t);
  }
  return tables;
}

struct BlockSize {
  const char *pszName;
  int32_t iWidth;
  int32_t iHeight;
};

// Partition sizes in slot order.
constexpr BlockSize kPartitions[QV264E_PIXEL_SIZES] = {
    {"16x16", 16, 16}, {"16x8", 16, 8}, {"8x16", 8, 16}, {"8x8", 8, 8},
    {"8x4", 8, 4},     {"4x8", 4, 8},   {"4x4", 4, 4}};

// A plane of samples with a margin, so blocks can start at odd offsets with odd strides.
struct Plane {
  int32_t iStride;
  std::vector<uint8_t> data;
  Plane(int32_t iStrideIn, int32_t iRows) : iStride(iStrideIn), data(iStrideIn * iRows, 0) {}
  uint8_t *At(int32_t x, int32_t y) { return data.data() + y * iStride + x; }
};

enum FillKind { kFillRandom = 0, kFillMin = 1, kFillMax = 2 };

inline void Fill(std::mt19937 *pRng, std::vector<uint8_t> *pData, FillKind eKind) {
  std::uniform_int_distribution<int> dist(0, 255);
  for (uint8_t &b : *pData) {
    b = eKind == kFillRandom ? static_cast<uint8_t>(dist(*pRng)) : (eKind == kFillMin ? 0 : 255);
  }
}

}  // namespace kernels_test

#endif  // LUMORA_TESTS_CODEC_H264_KERNELS_KERNELS_TEST_UTIL_H
