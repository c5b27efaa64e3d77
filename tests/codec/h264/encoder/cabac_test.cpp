// The CABAC coder's engine on its own: the reported position after initialisation and as bins
// go out, the carry through held 0xFF bytes, the context states at the QP extremes, the flush,
// and what a skipped P macroblock codes.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <vector>

#include "codec/h264/encoder_internal.h"
#include "codec/h264/entropy/cabac_tables.h"

namespace {

struct Coder {
  std::vector<uint8_t> buf = std::vector<uint8_t>(256, 0xAA);
  QV264E_CABAC c{};
  Coder() {
    QV264E_CabacEncodeInit(&c, buf.data() + 1, buf.data() + buf.size());
    memset(c.aucState, 64, sizeof(c.aucState));  // probability state 0, most probable symbol 1
  }
};

TEST(CabacEngine, PositionStartsAtMinusNineAndCountsEveryDeterminedBit) {
  Coder k;
  EXPECT_EQ(QV264E_CabacPos(&k.c), -9);
  EXPECT_EQ(k.c.iRange, 510);
  EXPECT_EQ(k.c.iLow, 0);
  EXPECT_EQ(k.c.iOutstanding, 0);
  // A bypass bin determines one bit, whatever its value.
  for (int32_t i = 0; i < 40; ++i) {
    QV264E_CabacEncodeBypass(&k.c, i % 3 == 0);
    EXPECT_EQ(QV264E_CabacPos(&k.c), -9 + i + 1) << "bin " << i;
  }
  // A regular bin determines as many bits as its renormalisation doubles the range.
  for (int32_t i = 0; i < 400; ++i) {
    const int32_t iCtx = i % 3;
    const int32_t iBin = (i * 7) % 5 == 0 ? 0 : 1;
    const int32_t iState = k.c.aucState[iCtx];
    const int32_t iLps = kCabacRangeLps[iState][(k.c.iRange >> 6) & 3];
    int32_t iNew = iBin == (iState >> 6) ? k.c.iRange - iLps : iLps;
    int32_t iShift = 0;
    for (; iNew < 256; iNew <<= 1)
      ++iShift;
    const int64_t llBefore = QV264E_CabacPos(&k.c);
    QV264E_CabacEncodeDecision(&k.c, iCtx, iBin);
    EXPECT_EQ(QV264E_CabacPos(&k.c) - llBefore, iShift) << "bin " << i;
    EXPECT_EQ(k.c.iRange, iNew);
  }
}

// The byte before a run of held 0xFF bytes takes the carry, and the held bytes become 0x00;
// without a carry they go out as 0xFF.
TEST(CabacEngine, CarryAfterHeldFfBytes) {
  for (const bool bCarry : {true, false}) {
    SCOPED_TRACE(bCarry);
    Coder k;
    k.buf[1] = 0x12;
    k.c.pucCur = k.buf.data() + 2;
    k.c.iOutstanding = 2;
    k.c.iQueue = -1;
    // The next bypass bin makes a whole byte: 0x105 carries into 0x12, 0x005 does not.
    k.c.iLow = (bCarry ? 0x105 : 0x005) << 9;
    QV264E_CabacEncodeBypass(&k.c, 0);
    ASSERT_EQ(k.c.pucCur, k.buf.data() + 5);
    EXPECT_EQ(k.c.iOutstanding, 0);
    EXPECT_EQ(k.buf[1], bCarry ? 0x13 : 0x12);
    EXPECT_EQ(k.buf[2], bCarry ? 0x00 : 0xFF);
    EXPECT_EQ(k.buf[3], bCarry ? 0x00 : 0xFF);
    EXPECT_EQ(k.buf[4], 0x05);
  }
  // A byte of 0xFF is held, not written.
  Coder k;
  k.c.iQueue = -1;
  k.c.iLow = 0xFF << 9;
  QV264E_CabacEncodeBypass(&k.c, 0);
  EXPECT_EQ(k.c.pucCur, k.buf.data() + 1);
  EXPECT_EQ(k.c.iOutstanding, 1);
}

// The flush ends on a byte boundary with the stop bit as the last 1 and writes held bytes.
TEST(CabacEngine, FlushEndsOnAByteWithTheStopBit) {
  for (int32_t iBins = 0; iBins < 64; ++iBins) {
    SCOPED_TRACE(iBins);
    Coder k;
    for (int32_t i = 0; i < iBins; ++i)
      QV264E_CabacEncodeDecision(&k.c, i % 11, (i * 5) % 3 == 0);
    QV264E_CabacEncodeTerminal(&k.c, 1);
    QV264E_CabacEncodeFlush(&k.c);
    EXPECT_EQ(k.c.iOutstanding, 0);
    ASSERT_GT(k.c.pucCur, k.c.pucStart);
    EXPECT_NE(k.c.pucCur[-1], 0) << "the last byte holds the stop bit";
    EXPECT_EQ(k.buf[0], 0xAA) << "nothing before the slice data changes";
    // Ten bits at least after the last regular bin: the terminal's seven and the flush's three.
    EXPECT_GE(8 * (k.c.pucCur - k.c.pucStart), iBins / 8);
  }
}

// Every context state lies in 1..126 after initialisation, for I and P slices, at QP 0 and 51
// and at the clipped values beyond; only cabac_init_idc 0 is held for P slices.
TEST(CabacContexts, StatesStayWithinRangeAtTheQpExtremes) {
  uint8_t aucState[kQv264eCabacContexts];
  for (const int32_t iQp : {-3, 0, 51, 60}) {
    for (const int32_t iType : {kSliceI, kSliceP}) {
      memset(aucState, 0, sizeof(aucState));
      ASSERT_EQ(QV264E_CabacContextInit(aucState, iType, iQp, 0), 0);
      for (int32_t i = 0; i < kQv264eCabacContexts; ++i) {
        EXPECT_GE(aucState[i], 1) << "qp " << iQp << " type " << iType << " ctx " << i;
        EXPECT_LE(aucState[i], 126) << "qp " << iQp << " type " << iType << " ctx " << i;
      }
    }
  }
  // QP beyond the range is clipped to it: the same states as at 0 and 51.
  uint8_t aucA[kQv264eCabacContexts];
  uint8_t aucB[kQv264eCabacContexts];
  QV264E_CabacContextInit(aucA, kSliceP, -3, 0);
  QV264E_CabacContextInit(aucB, kSliceP, 0, 0);
  EXPECT_EQ(memcmp(aucA, aucB, sizeof(aucA)), 0);
  QV264E_CabacContextInit(aucA, kSliceI, 60, 0);
  QV264E_CabacContextInit(aucB, kSliceI, 51, 0);
  EXPECT_EQ(memcmp(aucA, aucB, sizeof(aucA)), 0);
  // mb_type's first context in I slices, (20, -15): 1 at QP 0 (clipped), 48 at QP 51; the
  // transform_size_8x8_flag context 399 of P slices, (12, 40): 62 at QP 30.
  QV264E_CabacContextInit(aucA, kSliceI, 0, 0);
  EXPECT_EQ(aucA[0], 1);
  QV264E_CabacContextInit(aucA, kSliceI, 51, 0);
  EXPECT_EQ(aucA[0], 48);
  QV264E_CabacContextInit(aucA, kSliceP, 30, 0);
  EXPECT_EQ(aucA[399], 62);
  // Another cabac_init_idc is refused with the states left as they were.
  memset(aucA, 0x55, sizeof(aucA));
  EXPECT_EQ(QV264E_CabacContextInit(aucA, kSliceP, 30, 1), -1);
  EXPECT_EQ(aucA[0], 0x55);
}

// A skipped macroblock in a P slice codes the end-of-slice bin 0 (not for the slice's first
// macroblock) and mb_skip_flag 1, nothing else.
TEST(CabacMacroblock, SkippedPMacroblockCodesTwoBins) {
  auto pCtx = std::make_unique<QV264E_CTX>();
  memset(pCtx.get(), 0, sizeof(QV264E_CTX));
  std::vector<uint8_t> buf(4096, 0);
  std::vector<QV264E_MBROWINFO> rows(4 * 2);
  pCtx->stMb.apstRow[0] = rows.data();
  pCtx->stMb.apstRow[1] = rows.data() + 4;
  const QV264E_ENTROPY *pCabac = QV264E_GetCabac();
  for (const bool bFirst : {true, false}) {
    SCOPED_TRACE(bFirst);
    QV264E_BwInit(&pCtx->stBw, buf.data(), static_cast<uint32_t>(buf.size()));
    QV264E_BwPut(&pCtx->stBw, 0x5, 3);  // a slice header of 3 bits
    pCtx->stSlice.iSliceType = kSliceP;
    pCtx->stSlice.iSliceQp = 30;
    pCtx->stSlice.iSliceFirstMb = 0;
    pCtx->stMb.iMbIdx = bFirst ? 0 : 1;
    pCtx->stMb.iMbX = pCtx->stMb.iMbIdx;
    pCtx->stMb.ucNeigh = bFirst ? 0 : kNeighLeft;
    rows[0].ucSkipped = 1;  // the left neighbour is skipped too: skip context 11
    pCtx->stMb.iMbType = kMbPSkip;
    pCabac->StartSlice(pCtx.get());
    EXPECT_EQ(pCtx->stCabac.pucStart, buf.data() + 1) << "aligned with one bits";
    EXPECT_EQ(buf[0], 0xBF);  // 101 then five alignment ones
    QV264E_CABAC stExpected = pCtx->stCabac;
    if (!bFirst) QV264E_CabacEncodeTerminal(&stExpected, 0);
    QV264E_CabacEncodeDecision(&stExpected, 11, 1);
    ASSERT_EQ(pCabac->WriteMb(pCtx.get()), IQV264E_OK);
    const QV264E_CABAC &got = pCtx->stCabac;
    EXPECT_EQ(got.iLow, stExpected.iLow);
    EXPECT_EQ(got.iRange, stExpected.iRange);
    EXPECT_EQ(QV264E_CabacPos(&got), QV264E_CabacPos(&stExpected));
    EXPECT_EQ(memcmp(got.aucState, stExpected.aucState, sizeof(got.aucState)), 0);
  }
  // A skip in an I slice cannot be coded: refused with nothing written.
  pCtx->stSlice.iSliceType = kSliceI;
  const QV264E_CABAC stBefore = pCtx->stCabac;
  EXPECT_EQ(pCabac->WriteMb(pCtx.get()), IQV264E_ERR_MB_TYPE);
  EXPECT_EQ(QV264E_CabacPos(&pCtx->stCabac), QV264E_CabacPos(&stBefore));
}

}  // namespace
