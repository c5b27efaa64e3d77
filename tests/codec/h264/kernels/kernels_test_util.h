// Shared helpers of the kernel tests: tables, deterministic random data, macroblock buffers.
#ifndef LUMORA_TESTS_CODEC_H264_KERNELS_KERNELS_TEST_UTIL_H
#define LUMORA_TESTS_CODEC_H264_KERNELS_KERNELS_TEST_UTIL_H

#include <stdint.h>

#include <array>
#include <random>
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
