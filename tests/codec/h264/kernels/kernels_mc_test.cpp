// Block copies and macroblock-buffer helpers of the portable table: exact copies that touch
// nothing else, and the chroma interleaving round trip between the macroblock buffers and an
// interleaved plane.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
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

namespace {

// Weighted averages of constant blocks: weight 32 rounds, 64 and 0 pick one source, weights
// outside 0..64 clip.
TEST(Average, WeightsAndClipping) {
  const QV264E_FXN_TABLE t = PortableTable();
  struct Case {
    uint8_t ucA;
    uint8_t ucB;
    int32_t iWeight;
    uint8_t ucExpected;
  };
  const Case kCases[] = {{1, 2, 32, 2},     {200, 7, 64, 200}, {200, 7, 0, 7},
                         {255, 0, 96, 255}, {255, 0, -32, 0},  {100, 50, 16, 63}};
  static const int32_t kW[] = {16, 16, 8, 8, 8, 4, 4, 4, 2, 2};
  static const int32_t kH[] = {16, 8, 16, 8, 4, 8, 4, 2, 4, 2};
  for (const Case &c : kCases) {
    for (int32_t i = 0; i < QV264E_AVG_SIZES; ++i) {
      SCOPED_TRACE(std::to_string(i) + " weight " + std::to_string(c.iWeight));
      std::vector<uint8_t> a(17 * 20, c.ucA), b(19 * 20, c.ucB), dst(kFdec * 18, 0xA5);
      t.avg[i](dst.data() + kFdec, kFdec, a.data(), 17, b.data(), 19, c.iWeight);
      for (int32_t y = 0; y < 18; ++y) {
        for (int32_t x = 0; x < kFdec; ++x) {
          const bool bInside = y >= 1 && y <= kH[i] && x < kW[i];
          ASSERT_EQ(dst[y * kFdec + x], bInside ? c.ucExpected : 0xA5) << x << "," << y;
        }
      }
    }
  }
}

// A zero vector copies both chroma planes; a vector of -1 (seven eighths into the pair on the
// left) blends each sample with its left neighbour.
TEST(ChromaMc, ZeroAndMinusOneEighth) {
  const QV264E_FXN_TABLE t = PortableTable();
  kernels_test::Plane src(40, 12);
  std::mt19937 rng(5);
  kernels_test::Fill(&rng, &src.data, kernels_test::kFillRandom);
  const uint8_t *pucBlk = src.At(8, 2);
  uint8_t aucDst[kFdec * 8] = {};
  t.mc_chroma(aucDst, aucDst + 16, kFdec, pucBlk, src.iStride, 0, 0, 8, 8);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(aucDst[y * kFdec + x], pucBlk[y * src.iStride + 2 * x]);
      ASSERT_EQ(aucDst[y * kFdec + 16 + x], pucBlk[y * src.iStride + 2 * x + 1]);
    }
  }
  t.mc_chroma(aucDst, aucDst + 16, kFdec, pucBlk, src.iStride, -1, 0, 4, 2);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      for (int32_t c = 0; c < 2; ++c) {
        const uint8_t *pucRow = pucBlk + y * src.iStride + c;
        const int32_t iExpected = (8 * pucRow[2 * x - 2] + 56 * pucRow[2 * x] + 32) >> 6;
        ASSERT_EQ(aucDst[y * kFdec + 16 * c + x], iExpected) << x << "," << y;
      }
    }
  }
}

// The six taps sum to 32 (and the centre's to 1024): constants come back unchanged; a single
// bright sample shows the tap weights.
TEST(HalfSample, ConstantsAndImpulse) {
  const QV264E_FXN_TABLE t = PortableTable();
  kernels_test::Plane flat(40, 30);
  std::fill(flat.data.begin(), flat.data.end(), 77);
  for (QV264E_McHpelFxn pfn : {t.mc_hpel_h, t.mc_hpel_v, t.mc_hpel_hv}) {
    uint8_t aucDst[kFdec * 17] = {};
    pfn(flat.At(8, 6), flat.iStride, aucDst, kFdec, 17, 17);
    for (int32_t y = 0; y < 17; ++y) {
      for (int32_t x = 0; x < 17; ++x)
        ASSERT_EQ(aucDst[y * kFdec + x], 77);
    }
  }
  kernels_test::Plane impulse(40, 10);
  *impulse.At(11, 4) = 255;
  uint8_t aucDst[kFdec * 4] = {};
  t.mc_hpel_h(impulse.At(10, 4), impulse.iStride, aucDst, kFdec, 4, 1);
  EXPECT_EQ(aucDst[0], 159);  // (20 * 255 + 16) >> 5
  EXPECT_EQ(aucDst[2], 0);    // (-5 * 255 + 16) >> 5 clipped
}

// The whole-region filter gives the same three planes as the per-block interpolators.
TEST(HalfSample, RegionFilterMatchesBlockInterpolators) {
  const QV264E_FXN_TABLE t = PortableTable();
  constexpr int32_t kStride = 64;
  kernels_test::Plane src(kStride, 40);
  std::mt19937 rng(9);
  kernels_test::Fill(&rng, &src.data, kernels_test::kFillRandom);
  constexpr int32_t kW = 24;
  constexpr int32_t kH = 20;
  std::vector<uint8_t> h(kStride * kH), v(kStride * kH), c(kStride * kH);
  std::vector<int16_t> scratch(kW + 5);
  t.hpel_filter(h.data(), v.data(), c.data(), src.At(8, 6), kStride, kW, kH, scratch.data());
  uint8_t aucBlk[kFdec * kH] = {};
  const struct {
    QV264E_McHpelFxn pfn;
    const std::vector<uint8_t> *pPlane;
    int32_t iOff;  // the centre interpolator is given its top-left full sample
  } kPairs[] = {{t.mc_hpel_h, &h, 0}, {t.mc_hpel_v, &v, 0}, {t.mc_hpel_hv, &c, 0}};
  for (const auto &p : kPairs) {
    for (int32_t iX0 = 0; iX0 + 16 <= kW; iX0 += 8) {
      p.pfn(src.At(8 + iX0, 6), kStride, aucBlk, kFdec, 16, kH);
      for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < 16; ++x)
          ASSERT_EQ(aucBlk[y * kFdec + x], (*p.pPlane)[y * kStride + iX0 + x]) << x << "," << y;
      }
    }
  }
}

// The centre interpolator takes any width: every column of a block wider than one run of its
// vertical sums equals the region filter's centre plane, and nothing right of the block is
// written.
TEST(HalfSample, CentreInterpolatorTakesWideBlocks) {
  const QV264E_FXN_TABLE t = PortableTable();
  constexpr int32_t kStride = 96;
  constexpr int32_t kH = 6;
  kernels_test::Plane src(kStride, kH + 12);
  std::mt19937 rng(12);
  kernels_test::Fill(&rng, &src.data, kernels_test::kFillRandom);
  for (int32_t iW : {1, 17, 18, 32, 33, 48}) {
    SCOPED_TRACE("width " + std::to_string(iW));
    std::vector<uint8_t> h(kStride * kH), v(kStride * kH), c(kStride * kH);
    std::vector<int16_t> scratch(iW + 5);
    t.hpel_filter(h.data(), v.data(), c.data(), src.At(8, 6), kStride, iW, kH, scratch.data());
    std::vector<uint8_t> blk(kStride * kH, 0xA5);
    t.mc_hpel_hv(src.At(8, 6), kStride, blk.data(), kStride, iW, kH);
    for (int32_t y = 0; y < kH; ++y) {
      for (int32_t x = 0; x < kStride; ++x) {
        const uint8_t ucExpected = x < iW ? c[y * kStride + x] : 0xA5;
        ASSERT_EQ(blk[y * kStride + x], ucExpected) << x << "," << y;
      }
    }
  }
}

// Every fraction of every partition width against the bilinear formula (the paths without a
// horizontal or vertical fraction among them), and nothing written beside the blocks.
TEST(ChromaMc, EveryFractionMatchesTheFormula) {
  const QV264E_FXN_TABLE t = PortableTable();
  kernels_test::Plane src(48, 24);
  std::mt19937 rng(13);
  kernels_test::Fill(&rng, &src.data, kernels_test::kFillRandom);
  const uint8_t *pucBlk = src.At(16, 8);
  constexpr int32_t kRows = 12;
  for (int32_t iW : {8, 4, 2, 3, 12}) {  // the partitions' widths, then other widths
    for (int32_t iMvy = 0; iMvy < 8; ++iMvy) {
      for (int32_t iMvx = 0; iMvx < 8; ++iMvx) {
        SCOPED_TRACE(std::to_string(iW) + " mv " + std::to_string(iMvx) + "," +
                     std::to_string(iMvy));
        uint8_t aucDst[kFdec * kRows];
        memset(aucDst, 0xA5, sizeof(aucDst));
        t.mc_chroma(aucDst, aucDst + 16, kFdec, pucBlk, src.iStride, iMvx, iMvy, iW, iW);
        for (int32_t y = 0; y < kRows; ++y) {
          for (int32_t iC = 0; iC < 2; ++iC) {  // Cb at columns 0..15, Cr at 16..31
            for (int32_t iX = 0; iX < 16; ++iX) {
              const uint8_t ucGot = aucDst[y * kFdec + 16 * iC + iX];
              if (y >= iW || iX >= iW) {
                ASSERT_EQ(ucGot, 0xA5) << iX << "," << y;
                continue;
              }
              const uint8_t *s = pucBlk + y * src.iStride + 2 * iX + iC;
              const int32_t iExpected =
                  ((8 - iMvx) * (8 - iMvy) * s[0] + iMvx * (8 - iMvy) * s[2] +
                   (8 - iMvx) * iMvy * s[src.iStride] + iMvx * iMvy * s[src.iStride + 2] + 32) >>
                  6;
              ASSERT_EQ(ucGot, iExpected) << iX << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(Lowres, RoundedAverages) {
  const QV264E_FXN_TABLE t = PortableTable();
  const uint8_t aucSrc[2 * 4] = {0, 1, 10, 20, 1, 1, 30, 41};
  uint8_t aucDst[2] = {};
  t.frame_init_lowres_core(aucSrc, aucDst, 4, 2, 2, 1);
  EXPECT_EQ(aucDst[0], 1);   // ((0 + 1 + 1) >> 1 + (1 + 1 + 1) >> 1 + 1) >> 1
  EXPECT_EQ(aucDst[1], 26);  // (20 + 31 + 1) >> 1
}

// Deblocking of one luma line pair of values: alpha 0 leaves everything; a small step is
// smoothed within tc; the strong filter replaces three samples on each side.
TEST(Deblock, LumaNormalAndStrong) {
  const QV264E_FXN_TABLE t = PortableTable();
  constexpr int32_t kStride = 16;
  auto Edge = [] {
    std::vector<uint8_t> v(kStride * 16);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < kStride; ++x)
        v[y * kStride + x] = x < 8 ? 60 : 70;
    }
    return v;
  };
  const int8_t acTc[4] = {1, 1, 1, -1};
  std::vector<uint8_t> a = Edge();
  t.deblock_h_luma(a.data() + 8, kStride, 0, 10, acTc);
  EXPECT_EQ(a, Edge());
  t.deblock_h_luma(a.data() + 8, kStride, 20, 4, acTc);
  // p2 - p0 = 0 < beta on both sides: tc = 1 + 2; delta = clip(3, (40 - 10 + 4) >> 3 = 4) = 3;
  // p1 and q1 move by at most tc0 = 1 toward (p2 + 65) >> 1 and (q2 + 65) >> 1.
  EXPECT_EQ(a[7], 63);
  EXPECT_EQ(a[8], 67);
  EXPECT_EQ(a[6], 61);
  EXPECT_EQ(a[9], 69);
  EXPECT_EQ(a[15 * kStride + 7], 60);  // the last segment (tc -1) is skipped
  std::vector<uint8_t> b = Edge();
  t.deblock_v_luma_intra(b.data() + 8 * kStride, kStride, 20, 4);
  EXPECT_EQ(b, Edge());  // a horizontal edge of a pattern constant down every column
  t.deblock_h_luma_intra(b.data() + 8, kStride, 60, 4);  // step 10 below (60 >> 2) + 2
  EXPECT_EQ(b[7], (60 + 120 + 120 + 140 + 70 + 4) >> 3);
  EXPECT_EQ(b[6], (60 + 60 + 60 + 70 + 2) >> 2);
  EXPECT_EQ(b[5], (120 + 180 + 60 + 60 + 70 + 4) >> 3);
  EXPECT_EQ(b[4], 60);
}

// The filters across a horizontal edge work on 16 columns at once, those across a vertical edge
// line by line: on a picture and its transpose they must give transposed results, for steps of
// every size around the thresholds, every strength pattern (segments left out with tc0 -1) and
// the alpha and beta of the whole QP range.
// The normal and strong filters of both edge directions (odd trials: the strong ones).
TEST(Deblock, HorizontalEdgeEqualsVerticalEdgeOnTheTransposedPicture) {
  const QV264E_FXN_TABLE t = PortableTable();
  constexpr int32_t kN = 16;  // 16 x 16 around the edge at row (column) 8
  std::mt19937 rng(11);
  for (int32_t iTrial = 0; iTrial < 4000; ++iTrial) {
    SCOPED_TRACE(iTrial);
    std::vector<uint8_t> a(kN * kN);
    const int32_t iBase = static_cast<int32_t>(rng() % 256);
    const int32_t iSpread = 1 + static_cast<int32_t>(rng() % (iTrial % 3 == 0 ? 255 : 24));
    for (uint8_t &v : a) {
      const int32_t iV = iBase + static_cast<int32_t>(rng() % iSpread) - iSpread / 2;
      v = static_cast<uint8_t>(iV < 0 ? 0 : (iV > 255 ? 255 : iV));
    }
    std::vector<uint8_t> b(kN * kN);
    for (int32_t y = 0; y < kN; ++y) {
      for (int32_t x = 0; x < kN; ++x)
        b[x * kN + y] = a[y * kN + x];
    }
    int8_t acTc[4];
    for (int8_t &c : acTc)
      c = static_cast<int8_t>(static_cast<int32_t>(rng() % 27) - 1);
    const int32_t iAlpha = static_cast<int32_t>(rng() % 256);
    const int32_t iBeta = static_cast<int32_t>(rng() % 19);
    if (iTrial % 2 == 0) {
      t.deblock_v_luma(a.data() + 8 * kN, kN, iAlpha, iBeta, acTc);
      t.deblock_h_luma(b.data() + 8, kN, iAlpha, iBeta, acTc);
    } else {
      t.deblock_v_luma_intra(a.data() + 8 * kN, kN, iAlpha, iBeta);
      t.deblock_h_luma_intra(b.data() + 8, kN, iAlpha, iBeta);
    }
    for (int32_t y = 0; y < kN; ++y) {
      for (int32_t x = 0; x < kN; ++x)
        ASSERT_EQ(a[y * kN + x], b[x * kN + y]) << "x " << x << " y " << y;
    }
  }
}

// Chroma of both edge directions on pictures whose Cb/Cr positions are transposed (the pair
// interleaving kept): the two give the same samples, and the normal filter's p0 and q0 are the
// standard's, with tc0 per 2 positions and -1 leaving its positions alone.
TEST(Deblock, ChromaEdgesMatchEachOtherAndTheFormula) {
  const QV264E_FXN_TABLE t = PortableTable();
  constexpr int32_t kPos = 8;         // positions around the edge at position 4
  constexpr int32_t kRow = 2 * kPos;  // bytes of a row
  std::mt19937 rng(14);
  for (int32_t iTrial = 0; iTrial < 4000; ++iTrial) {
    SCOPED_TRACE(iTrial);
    std::vector<uint8_t> a(kPos * kRow);  // vertical edge: 8 rows of 8 positions
    const int32_t iBase = static_cast<int32_t>(rng() % 256);
    const int32_t iSpread = 1 + static_cast<int32_t>(rng() % (iTrial % 3 == 0 ? 255 : 16));
    for (uint8_t &v : a) {
      const int32_t iV = iBase + static_cast<int32_t>(rng() % iSpread) - iSpread / 2;
      v = static_cast<uint8_t>(iV < 0 ? 0 : (iV > 255 ? 255 : iV));
    }
    std::vector<uint8_t> b(kPos * kRow);  // horizontal edge: row x holds position x of a's rows
    for (int32_t r = 0; r < kPos; ++r) {
      for (int32_t x = 0; x < kPos; ++x) {
        for (int32_t c = 0; c < 2; ++c)
          b[x * kRow + 2 * r + c] = a[r * kRow + 2 * x + c];
      }
    }
    int8_t acTc[4];
    for (int8_t &c : acTc)
      c = static_cast<int8_t>(static_cast<int32_t>(rng() % 27) - 1);
    const int32_t iAlpha = static_cast<int32_t>(rng() % 256);
    const int32_t iBeta = static_cast<int32_t>(rng() % 19);
    const bool bStrong = iTrial % 2 == 1;
    std::vector<uint8_t> expected = a;
    for (int32_t r = 0; r < kPos && !bStrong; ++r) {
      for (int32_t c = 0; c < 2; ++c) {
        uint8_t *e = expected.data() + r * kRow + 2 * 4 + c;
        const int32_t p1 = e[-4], p0 = e[-2], q0 = e[0], q1 = e[2];
        const int32_t iTc0 = acTc[r / 2];
        if (iTc0 < 0 || abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta)
          continue;
        int32_t iDelta = ((q0 - p0) * 4 + (p1 - q1) + 4) >> 3;
        iDelta = std::min(std::max(iDelta, -(iTc0 + 1)), iTc0 + 1);
        e[-2] = static_cast<uint8_t>(std::min(std::max(p0 + iDelta, 0), 255));
        e[0] = static_cast<uint8_t>(std::min(std::max(q0 - iDelta, 0), 255));
      }
    }
    if (bStrong) {
      t.deblock_h_chroma_intra(a.data() + 2 * 4, kRow, iAlpha, iBeta);
      t.deblock_v_chroma_intra(b.data() + 4 * kRow, kRow, iAlpha, iBeta);
    } else {
      t.deblock_h_chroma(a.data() + 2 * 4, kRow, iAlpha, iBeta, acTc);
      t.deblock_v_chroma(b.data() + 4 * kRow, kRow, iAlpha, iBeta, acTc);
      ASSERT_EQ(a, expected);
    }
    for (int32_t r = 0; r < kPos; ++r) {
      for (int32_t x = 0; x < kPos; ++x) {
        for (int32_t c = 0; c < 2; ++c)
          ASSERT_EQ(b[x * kRow + 2 * r + c], a[r * kRow + 2 * x + c]) << r << "," << x << "," << c;
      }
    }
  }
}

}  // namespace
