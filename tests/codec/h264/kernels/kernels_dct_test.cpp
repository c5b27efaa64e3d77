// Transform and scan kernels of the portable table: coefficient layout, DC terms of flat
// residuals, group order of the 8x8 and 16x16 kernels, DC-only paths, clipping, the DC Hadamard
// identities, quantisation round trips with the standard's factors, and the frame zig-zag orders.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "codec/h264/kernels/kernels_test_util.h"

namespace {

using kernels_test::PortableTable;

constexpr int32_t kFenc = QV264E_FENC_STRIDE;
constexpr int32_t kFdec = QV264E_FDEC_STRIDE;

struct Mb {
  alignas(16) uint8_t aucSrc[16 * kFenc];
  alignas(16) uint8_t aucPred[16 * kFdec];
};

Mb RandomMb(uint32_t uiSeed) {
  Mb mb;
  std::mt19937 rng(uiSeed);
  for (uint8_t &v : mb.aucSrc)
    v = static_cast<uint8_t>(rng());
  for (uint8_t &v : mb.aucPred)
    v = static_cast<uint8_t>(rng());
  return mb;
}

// Residual source - prediction = f(x, y) on a 16x16 area.
template <class F>
Mb ResidualMb(F f) {
  Mb mb;
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      mb.aucPred[y * kFdec + x] = 128;
      mb.aucSrc[y * kFenc + x] = static_cast<uint8_t>(128 + f(x, y));
    }
  }
  return mb;
}

// A residual that changes only along x has only horizontal frequencies (v = 0), and one that
// changes only along y only vertical ones (u = 0): this pins down the 4u + v and 8u + v layout.
TEST(ForwardTransform, CoefficientLayoutIsHorizontalFrequencyMajor) {
  const QV264E_FXN_TABLE t = PortableTable();
  const Mb horizontal = ResidualMb([](int32_t x, int32_t) { return 3 * (x % 8) - 10; });
  const Mb vertical = ResidualMb([](int32_t, int32_t y) { return 3 * (y % 8) - 10; });
  int16_t asDct4[16];
  int16_t asDct8[64];
  t.sub4x4_dct(asDct4, horizontal.aucSrc, horizontal.aucPred);
  t.sub8x8_dct8(asDct8, horizontal.aucSrc, horizontal.aucPred);
  for (int32_t i = 0; i < 16; ++i) {
    if (i % 4 != 0) {
      EXPECT_EQ(asDct4[i], 0) << "4x4 horizontal " << i;
    }
  }
  EXPECT_NE(asDct4[4], 0);  // u = 1, v = 0
  for (int32_t i = 0; i < 64; ++i) {
    if (i % 8 != 0) {
      EXPECT_EQ(asDct8[i], 0) << "8x8 horizontal " << i;
    }
  }
  EXPECT_NE(asDct8[8], 0);
  t.sub4x4_dct(asDct4, vertical.aucSrc, vertical.aucPred);
  t.sub8x8_dct8(asDct8, vertical.aucSrc, vertical.aucPred);
  for (int32_t i = 4; i < 16; ++i)
    EXPECT_EQ(asDct4[i], 0) << "4x4 vertical " << i;
  EXPECT_NE(asDct4[1], 0);
  for (int32_t i = 8; i < 64; ++i)
    EXPECT_EQ(asDct8[i], 0) << "8x8 vertical " << i;
  EXPECT_NE(asDct8[1], 0);
}

// A flat residual d transforms to a lone DC of 16d (4x4) or 64d (8x8); identical source and
// prediction transform to zeros.
TEST(ForwardTransform, FlatResidualHasOnlyTheDcTerm) {
  const QV264E_FXN_TABLE t = PortableTable();
  for (int32_t d : {0, 1, -1, 127, -128}) {
    SCOPED_TRACE(d);
    const Mb mb = ResidualMb([d](int32_t, int32_t) { return d; });
    int16_t asDct4[16][16];
    int16_t asDct8[4][64];
    int16_t asDc[4];
    t.sub16x16_dct(asDct4, mb.aucSrc, mb.aucPred);
    t.sub16x16_dct8(asDct8, mb.aucSrc, mb.aucPred);
    t.sub8x8_dct_dc(asDc, mb.aucSrc, mb.aucPred);
    for (int32_t b = 0; b < 16; ++b) {
      for (int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(asDct4[b][i], i == 0 ? 16 * d : 0) << b << "/" << i;
    }
    for (int32_t b = 0; b < 4; ++b) {
      for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(asDct8[b][i], i == 0 ? 64 * d : 0) << b << "/" << i;
    }
    EXPECT_EQ(asDc[0], 4 * 16 * d);
    EXPECT_EQ(asDc[1], 0);
    EXPECT_EQ(asDc[2], 0);
    EXPECT_EQ(asDc[3], 0);
  }
}

// The group kernels equal their single-block kernel applied block by block: 8x8 areas in the
// order TL, TR, BL, BR, and 16x16 areas quadrant by quadrant.
TEST(TransformGroups, FollowTheQuadrantOrder) {
  const QV264E_FXN_TABLE t = PortableTable();
  const int32_t aiX[4] = {0, 4, 0, 4};
  const int32_t aiY[4] = {0, 0, 4, 4};
  const Mb mb = RandomMb(21);
  int16_t asGroup[16][16];
  int16_t asSingle[16];
  t.sub16x16_dct(asGroup, mb.aucSrc, mb.aucPred);
  for (int32_t b = 0; b < 16; ++b) {
    const int32_t x = 2 * aiX[b / 4] + aiX[b % 4];
    const int32_t y = 2 * aiY[b / 4] + aiY[b % 4];
    t.sub4x4_dct(asSingle, mb.aucSrc + y * kFenc + x, mb.aucPred + y * kFdec + x);
    EXPECT_EQ(memcmp(asSingle, asGroup[b], sizeof(asSingle)), 0) << "block " << b;
  }
  int16_t asGroup8[4][64];
  int16_t asSingle8[64];
  t.sub16x16_dct8(asGroup8, mb.aucSrc, mb.aucPred);
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t x = 2 * aiX[q];
    const int32_t y = 2 * aiY[q];
    t.sub8x8_dct8(asSingle8, mb.aucSrc + y * kFenc + x, mb.aucPred + y * kFdec + x);
    EXPECT_EQ(memcmp(asSingle8, asGroup8[q], sizeof(asSingle8)), 0) << "quadrant " << q;
  }
  // Inverse groups: small coefficients so that no clipping hides a wrong order.
  std::mt19937 rng(4);
  for (auto &block : asGroup) {
    for (int16_t &c : block)
      c = static_cast<int16_t>(static_cast<int32_t>(rng() % 401) - 200);
  }
  Mb a = mb;
  Mb b = mb;
  t.add16x16_idct(a.aucPred, asGroup);
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t x = 2 * aiX[i / 4] + aiX[i % 4];
    const int32_t y = 2 * aiY[i / 4] + aiY[i % 4];
    t.add4x4_idct(b.aucPred + y * kFdec + x, asGroup[i]);
  }
  EXPECT_EQ(memcmp(a.aucPred, b.aucPred, sizeof(a.aucPred)), 0);
  a = mb;
  b = mb;
  t.add8x8_idct(a.aucPred + 8, asGroup + 4);
  for (int32_t i = 0; i < 4; ++i)
    t.add4x4_idct(b.aucPred + 8 + aiY[i] * kFdec + aiX[i], asGroup[4 + i]);
  EXPECT_EQ(memcmp(a.aucPred, b.aucPred, sizeof(a.aucPred)), 0);
  for (auto &block : asGroup8) {
    for (int16_t &c : block)
      c = static_cast<int16_t>(static_cast<int32_t>(rng() % 401) - 200);
  }
  a = mb;
  b = mb;
  t.add16x16_idct8(a.aucPred, asGroup8);
  for (int32_t q = 0; q < 4; ++q)
    t.add8x8_idct8(b.aucPred + 2 * aiY[q] * kFdec + 2 * aiX[q], asGroup8[q]);
  EXPECT_EQ(memcmp(a.aucPred, b.aucPred, sizeof(a.aucPred)), 0);
}

// A DC-only block adds (dc + 32) >> 6 to each of its 16 samples, with clipping; the DC-only
// kernels equal the full inverse of DC-only blocks.
TEST(InverseTransform, DcOnlyBlocksAddTheRoundedDcWithClipping) {
  const QV264E_FXN_TABLE t = PortableTable();
  int16_t asDct[16] = {1000};
  alignas(16) uint8_t aucRec[4 * kFdec];
  memset(aucRec, 250, sizeof(aucRec));
  t.add4x4_idct(aucRec, asDct);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(aucRec[y * kFdec + x], 255);
  }
  memset(aucRec, 5, sizeof(aucRec));
  asDct[0] = -1000;
  t.add4x4_idct(aucRec, asDct);
  EXPECT_EQ(aucRec[0], 0);
  const int16_t asZero[16] = {};
  Mb mb = RandomMb(8);
  const Mb before = mb;
  t.add4x4_idct(mb.aucPred, asZero);
  EXPECT_EQ(memcmp(mb.aucPred, before.aucPred, sizeof(mb.aucPred)), 0);

  std::mt19937 rng(9);
  int16_t asDc[16];
  for (int16_t &v : asDc)
    v = static_cast<int16_t>(static_cast<int32_t>(rng() % 4001) - 2000);
  Mb a = RandomMb(10);
  Mb b = a;
  t.add16x16_idct_dc(a.aucPred, asDc);  // raster order of the 4x4 blocks
  for (int32_t i = 0; i < 16; ++i) {
    int16_t asBlock[16] = {asDc[i]};
    t.add4x4_idct(b.aucPred + (i / 4) * 4 * kFdec + (i % 4) * 4, asBlock);
  }
  EXPECT_EQ(memcmp(a.aucPred, b.aucPred, sizeof(a.aucPred)), 0);
  a = RandomMb(11);
  b = a;
  t.add8x8_idct_dc(a.aucPred, asDc);  // TL, TR, BL, BR
  for (int32_t i = 0; i < 4; ++i) {
    int16_t asBlock[16] = {asDc[i]};
    t.add4x4_idct(b.aucPred + (i / 2) * 4 * kFdec + (i % 2) * 4, asBlock);
  }
  EXPECT_EQ(memcmp(a.aucPred, b.aucPred, sizeof(a.aucPred)), 0);
}

// The 4x4 Hadamard H satisfies H H = 4 I: two inverse passes give 16x, and the forward kernel is
// the inverse one halved with rounding. The 2x2 transform applied twice gives 4x.
TEST(DcTransforms, HadamardIdentities) {
  const QV264E_FXN_TABLE t = PortableTable();
  std::mt19937 rng(12);
  for (int32_t iRound = 0; iRound < 20; ++iRound) {
    int16_t asIn[16];
    for (int16_t &v : asIn)
      v = static_cast<int16_t>(static_cast<int32_t>(rng() % 2001) - 1000);
    int16_t asTwice[16];
    memcpy(asTwice, asIn, sizeof(asIn));
    t.idct4x4dc(asTwice);
    int16_t asOnce[16];
    memcpy(asOnce, asTwice, sizeof(asOnce));
    t.idct4x4dc(asTwice);
    int16_t asForward[16];
    memcpy(asForward, asIn, sizeof(asIn));
    t.dct4x4dc(asForward);
    for (int32_t i = 0; i < 16; ++i) {
      ASSERT_EQ(asTwice[i], 16 * asIn[i]) << i;
      ASSERT_EQ(asForward[i], (asOnce[i] + 1) >> 1) << i;
    }
    int16_t asDc[4] = {asIn[0], asIn[1], asIn[2], asIn[3]};
    t.dct2x2dc(asDc);
    t.dct2x2dc(asDc);
    for (int32_t i = 0; i < 4; ++i)
      ASSERT_EQ(asDc[i], 4 * asIn[i]);
  }
  int16_t asOnes[16];
  for (int16_t &v : asOnes)
    v = 1;
  t.dct4x4dc(asOnes);
  EXPECT_EQ(asOnes[0], 8);
  for (int32_t i = 1; i < 16; ++i)
    EXPECT_EQ(asOnes[i], 0);
}

// ---- round trips through quantisation with the standard's factors ----------------------------

// The standard's 4x4 quantisation multipliers and scaling factors by QP mod 6 and position class
// (0: both frequencies even, 1: one odd, 2: both odd).
constexpr int32_t kMf4[6][3] = {{13107, 8066, 5243}, {11916, 7490, 4660}, {10082, 6554, 4194},
                                {9362, 5825, 3647},  {8192, 5243, 3355},  {7282, 4559, 2893}};
constexpr int32_t kV4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20},
                               {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
// 8x8: six position classes.
constexpr int32_t kMf8[6][6] = {
    {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
    {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
    {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};
constexpr int32_t kV8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                               {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                               {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};

int32_t Class4(int32_t i) {
  return (i & 1) + ((i >> 2) & 1);
}
int32_t Class8(int32_t i) {
  const int32_t u = i >> 3;
  const int32_t v = i & 7;
  if (u % 4 == 0 && v % 4 == 0) return 0;
  if (u % 2 == 1 && v % 2 == 1) return 1;
  if (u % 4 == 2 && v % 4 == 2) return 2;
  if ((u % 4 == 0 && v % 2 == 1) || (u % 2 == 1 && v % 4 == 0)) return 3;
  if ((u % 4 == 0 && v % 4 == 2) || (u % 4 == 2 && v % 4 == 0)) return 4;
  return 5;
}

// Multiplier with the QP shift folded in, for level = ((|c| + bias) x mf) >> 16: the standard
// divides by 2^(15 + QP/6) (4x4) or 2^(16 + QP/6) (8x8).
uint16_t FoldedMf(int32_t iMf, int32_t iShift) {
  return static_cast<uint16_t>(iShift >= 0 ? iMf >> iShift : iMf << -iShift);
}

struct QuantTables {
  uint16_t ausMf4[16], ausBias4[16];
  uint16_t ausMf8[64], ausBias8[64];
  int32_t aiScale4[6][16];
  int32_t aiScale8[6][64];
};

QuantTables TablesFor(int32_t iQp) {
  QuantTables q{};
  for (int32_t i = 0; i < 16; ++i) {
    q.ausMf4[i] = FoldedMf(kMf4[iQp % 6][Class4(i)], iQp / 6 - 1);
    q.ausBias4[i] = static_cast<uint16_t>((1 << 15) / q.ausMf4[i]);  // half a step
    for (int32_t r = 0; r < 6; ++r)
      q.aiScale4[r][i] = kV4[r][Class4(i)] * 16;
  }
  for (int32_t i = 0; i < 64; ++i) {
    q.ausMf8[i] = FoldedMf(kMf8[iQp % 6][Class8(i)], iQp / 6);
    q.ausBias8[i] = static_cast<uint16_t>((1 << 15) / q.ausMf8[i]);
    for (int32_t r = 0; r < 6; ++r)
      q.aiScale8[r][i] = kV8[r][Class8(i)] * 16;
  }
  return q;
}

// Mean squared reconstruction error of random 16x16 areas coded at one QP with the 4x4 and the
// 8x8 transform.
void RoundTripError(const QV264E_FXN_TABLE &t, int32_t iQp, double *pdMse4, double *pdMse8) {
  const QuantTables q = TablesFor(iQp);
  double dErr4 = 0;
  double dErr8 = 0;
  int32_t iCount = 0;
  for (uint32_t uiSeed = 0; uiSeed < 8; ++uiSeed) {
    Mb mb = RandomMb(100 + uiSeed);
    // Keep the residual moderate, as a prediction would.
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        mb.aucPred[y * kFdec + x] = static_cast<uint8_t>(64 + (mb.aucSrc[y * kFenc + x] >> 1) +
                                                         (mb.aucPred[y * kFdec + x] & 31) - 16);
      }
    }
    Mb rec4 = mb;
    Mb rec8 = mb;
    int16_t asDct4[16][16];
    t.sub16x16_dct(asDct4, mb.aucSrc, mb.aucPred);
    for (auto &block : asDct4) {
      t.quant_4x4(block, q.ausMf4, q.ausBias4);
      t.dequant_4x4(block, q.aiScale4, iQp);
    }
    t.add16x16_idct(rec4.aucPred, asDct4);
    int16_t asDct8[4][64];
    t.sub16x16_dct8(asDct8, mb.aucSrc, mb.aucPred);
    for (auto &block : asDct8) {
      t.quant_8x8(block, q.ausMf8, q.ausBias8);
      t.dequant_8x8(block, q.aiScale8, iQp);
    }
    t.add16x16_idct8(rec8.aucPred, asDct8);
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const double d4 = mb.aucSrc[y * kFenc + x] - rec4.aucPred[y * kFdec + x];
        const double d8 = mb.aucSrc[y * kFenc + x] - rec8.aucPred[y * kFdec + x];
        dErr4 += d4 * d4;
        dErr8 += d8 * d8;
        ++iCount;
      }
    }
  }
  *pdMse4 = dErr4 / iCount;
  *pdMse8 = dErr8 / iCount;
}

// Forward transform, quantisation, scaling and inverse transform reconstruct the source: almost
// exactly at QP 0, and with an error that grows with the quantiser step.
TEST(TransformRoundTrip, ReconstructsTheSourceWithinTheQuantiserStep) {
  const QV264E_FXN_TABLE t = PortableTable();
  double dPrev4 = -1;
  double dPrev8 = -1;
  for (int32_t iQp = 0; iQp <= 48; iQp += 6) {
    double dMse4 = 0;
    double dMse8 = 0;
    RoundTripError(t, iQp, &dMse4, &dMse8);
    SCOPED_TRACE("QP " + std::to_string(iQp) + " mse4 " + std::to_string(dMse4) + " mse8 " +
                 std::to_string(dMse8));
    // Uniform quantisation error of a step s has variance s^2 / 12; the step doubles every 6 QP
    // from 0.625 at QP 0, so a wrong factor, layout or rounding shows as a much larger error.
    const double dStep = 0.625 * (1 << (iQp / 6));
    EXPECT_LT(dMse4, 0.5 + dStep * dStep / 4);
    EXPECT_LT(dMse8, 0.5 + dStep * dStep / 4);
    EXPECT_GE(dMse4, dPrev4);
    EXPECT_GE(dMse8, dPrev8);
    dPrev4 = dMse4;
    dPrev8 = dMse8;
  }
}

// ---- scans ---------------------------------------------------------------------------------

// The frame zig-zag order of an N x N block, walked along anti-diagonals starting to the right,
// as positions 4u + v (or 8u + v).
std::vector<int32_t> ZigzagByDiagonals(int32_t n) {
  std::vector<int32_t> order;
  for (int32_t s = 0; s <= 2 * (n - 1); ++s) {
    for (int32_t i = 0; i <= s; ++i) {
      // Even diagonals run from bottom-left to top-right (u rising), odd ones the other way.
      const int32_t u = (s % 2 == 0) ? i : s - i;
      const int32_t v = s - u;
      if (u < n && v < n) order.push_back(n * u + v);
    }
  }
  return order;
}

TEST(Scans, FollowTheFrameZigzagOrder) {
  const QV264E_FXN_TABLE t = PortableTable();
  int16_t asIn[64];
  for (int32_t i = 0; i < 64; ++i)
    asIn[i] = static_cast<int16_t>(i * 3 - 50);
  const std::vector<int32_t> zz4 = ZigzagByDiagonals(4);
  const std::vector<int32_t> zz8 = ZigzagByDiagonals(8);
  int16_t asOut[64];
  t.zigzag_scan_4x4_frame(asOut, asIn);
  for (int32_t k = 0; k < 16; ++k)
    EXPECT_EQ(asOut[k], asIn[zz4[k]]) << k;
  t.zigzag_scan_8x8_frame(asOut, asIn);
  for (int32_t k = 0; k < 64; ++k)
    EXPECT_EQ(asOut[k], asIn[zz8[k]]) << k;
  int16_t asAc[16];
  asAc[15] = 0x7777;
  t.zigzag_scan_4x4ac_frame(asAc, asIn);
  for (int32_t k = 1; k < 16; ++k)
    EXPECT_EQ(asAc[k - 1], asIn[zz4[k]]) << k;
  EXPECT_EQ(asAc[15], 0x7777);  // 15 outputs only
  int16_t asDc[4];
  t.zigzag_scan_2x2dc_frame(asDc, asIn);
  EXPECT_EQ(asDc[0], asIn[0]);
  EXPECT_EQ(asDc[1], asIn[2]);  // u = 1 before v = 1
  EXPECT_EQ(asDc[2], asIn[1]);
  EXPECT_EQ(asDc[3], asIn[3]);
}

}  // namespace
