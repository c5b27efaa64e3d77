// Block copies and macroblock-buffer helpers of the portable table: exact copies that touch
// nothing else, and the chroma interleaving round trip between the macroblock buffers and an
// interleaved plane.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "codec/h264/kernels/kernels_test_util.h"

namespace {

using kernels_test::PortableTable;

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

TEST(BlockCopy, CopiesTheRowsAndNothingElse) {
  const QV264E_FXN_TABLE t = PortableTable();
  const struct {
    QV264E_McCopyFxn pfn;
    int32_t iWidth;
  } kernels[] = {{t.mc_copy_w16, 16}, {t.mc_copy_w8, 8}, {t.mc_copy_w4, 4}};
  std::mt19937 rng(2);
  for (const auto &k : kernels) {
    for (int32_t iRows : {4, 8, 16}) {
      SCOPED_TRACE(std::to_string(k.iWidth) + "x" + std::to_string(iRows));
      kernels_test::Plane src(37, 20);
      kernels_test::Fill(&rng, &src.data, kernels_test::kFillRandom);
      std::vector<uint8_t> dst(32 * 20, 0xA5);
      k.pfn(dst.data() + 32 + 1, 32, src.At(3, 2), src.iStride, iRows);
      for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 32; ++x) {
          const bool bInside = y >= 1 && y < 1 + iRows && x >= 1 && x < 1 + k.iWidth;
          const uint8_t ucExpected = bInside ? *src.At(3 + x - 1, 2 + y - 1) : 0xA5;
          ASSERT_EQ(dst[y * 32 + x], ucExpected) << "x " << x << " y " << y;
        }
      }
    }
  }
}

// The reconstruction's Cb and Cr blocks go into an interleaved plane and come back unchanged;
// the source-buffer layout puts Cr at column 8 of a 16-byte row.
TEST(ChromaInterleave, StoreThenLoadRestoresTheBlocks) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(6);
  std::vector<uint8_t> rec(8 * kFdec);
  for (uint8_t &v : rec)
    v = static_cast<uint8_t>(rng());
  std::vector<uint8_t> plane(40 * 9, 0xA5);
  t.store_interleave_chroma(plane.data() + 40 + 4, 40, rec.data(), rec.data() + 16, 8);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(plane[(y + 1) * 40 + 4 + 2 * x], rec[y * kFdec + x]);
      ASSERT_EQ(plane[(y + 1) * 40 + 4 + 2 * x + 1], rec[y * kFdec + 16 + x]);
    }
    ASSERT_EQ(plane[(y + 1) * 40 + 3], 0xA5);   // before the row
    ASSERT_EQ(plane[(y + 1) * 40 + 20], 0xA5);  // after its 16 bytes
  }
  std::vector<uint8_t> back(8 * kFdec, 0);
  for (int32_t y = 0; y < 8; ++y) {  // the columns the kernel does not own keep their bytes
    memcpy(back.data() + y * kFdec + 8, rec.data() + y * kFdec + 8, 8);
    memcpy(back.data() + y * kFdec + 24, rec.data() + y * kFdec + 24, 8);
  }
  t.load_deinterleave_chroma_fdec(back.data(), plane.data() + 40 + 4, 40, 8);
  EXPECT_EQ(back, rec);
  std::vector<uint8_t> fenc(8 * kFenc, 0);
  t.load_deinterleave_chroma_fenc(fenc.data(), plane.data() + 40 + 4, 40, 8);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(fenc[y * kFenc + x], rec[y * kFdec + x]);
      ASSERT_EQ(fenc[y * kFenc + 8 + x], rec[y * kFdec + 16 + x]);
    }
  }
}

TEST(AlignedBuffers, CopyAndClearExactlyTheCount) {
  const QV264E_FXN_TABLE t = PortableTable();
  alignas(16) uint8_t aucSrc[640];
  alignas(16) uint8_t aucDst[640];
  for (int32_t i = 0; i < 640; ++i)
    aucSrc[i] = static_cast<uint8_t>(i * 7);
  memset(aucDst, 0xA5, sizeof(aucDst));
  t.memcpy_aligned(aucDst, aucSrc, 512);
  EXPECT_EQ(memcmp(aucDst, aucSrc, 512), 0);
  EXPECT_EQ(aucDst[512], 0xA5);
  t.memzero_aligned(aucDst + 128, 128);
  for (int32_t i = 0; i < 640; ++i) {
    const uint8_t ucExpected = (i >= 128 && i < 256) ? 0 : (i < 512 ? aucSrc[i] : 0xA5);
    ASSERT_EQ(aucDst[i], ucExpected) << i;
  }
}

}  // namespace
