// Loss-protection methods: the check-packet tables and their shape, the factor decisions of each
// method, the method selection and loss history of the logic, and the protection share a rate
// update hands to the RTP sender, driven through media optimisation and the coding module.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "coding_test_util.h"
#include "engine/coding/media_opt_util.h"
#include "engine/coding/media_optimization.h"
#include "engine/coding/video_coding_module.h"

namespace {

using namespace vxe_engine;

std::atomic<int64_t> g_llNowMs{5000000};
int64_t FakeNow() {
  return g_llNowMs.load();
}

VCMProtectionParameters Block(float fLoss, float fKbps, float fFps, uint32_t uiCode,
                              uint8_t ucCount = 2) {
  VCMProtectionParameters p;
  p.lossPr = fLoss;
  p.bitRate = fKbps;
  p.frameRate = fFps;
  p.fecType = uiCode;
  p.continueLossNum = ucCount;
  p.continuePacketLossMaxIn2Frame = ucCount;
  p.continuePacketLossMaxIn3Frame = ucCount;
  return p;
}

// A check-packet method whose lookups use the single-frame tables.
VCMFecMethod *SingleFrameFec() {
  VCMFecMethod *pFec = new VCMFecMethod(1);
  VCMProtectionParameters p = Block(0.0f, 100.0f, 10.0f, kXorFec);
  pFec->UpdateParameters(&p);
  return pFec;
}

// ---- tables ----------------------------------------------------------------------------------

struct Lookup {
  VCMFecTypes eCode;
  uint8_t ucCount;
  uint16_t usSize;
  uint8_t ucLoss;
  uint8_t ucMedia, ucFactor, ucThird;
};

class TableLookupTest : public ::testing::TestWithParam<Lookup> {};

TEST_P(TableLookupTest, GivesTheEntry) {
  const Lookup &c = GetParam();
  VCMFecMethod *pFec = SingleFrameFec();
  EXPECT_EQ(c.ucMedia, pFec->GetTargetPacketNum(c.eCode, c.ucCount, c.usSize, c.ucLoss));
  EXPECT_EQ(c.ucFactor, pFec->GetProtectionFactor(c.eCode, c.ucCount, c.usSize, c.ucLoss));
  EXPECT_EQ(c.ucThird, pFec->GetResidulPktLoss(c.eCode, c.ucCount, c.usSize, c.ucLoss));
  delete pFec;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, TableLookupTest,
    ::testing::Values(
        // Reference XOR rows.
        Lookup{kXorFec, 2, 1, 0, 2, 127, 1}, Lookup{kXorFec, 2, 1, 1, 2, 127, 1},
        Lookup{kXorFec, 2, 1, 26, 3, 170, 1}, Lookup{kXorFec, 2, 1, 100, 3, 255, 22},
        Lookup{kXorFec, 2, 40, 26, 6, 127, 1}, Lookup{kXorFec, 3, 70, 10, 11, 92, 1},
        Lookup{kXorFec, 3, 70, 128, 7, 255, 63}, Lookup{kXorFec, 5, 20, 40, 8, 223, 1},
        // Reed-Solomon single-frame rows (loss group = loss / 3); t = trunc(fs / 3 - 0.5).
        Lookup{kRsFec, 2, 33, 0, 8, 32, 1}, Lookup{kRsFec, 2, 33, 30, 5, 153, 1},
        Lookup{kRsFec, 2, 33, 128, 2, 255, 24}, Lookup{kRsFec, 2, 198, 51, 21, 146, 1},
        // Sparse-matrix code bands.
        Lookup{kStndFec, 2, 10, 1, 0, 0, 0}, Lookup{kStndFec, 2, 10, 5, 10, 102, 0},
        Lookup{kStndFec, 2, 10, 9, 7, 255, 0},
        // Unknown code: nothing.
        Lookup{static_cast<VCMFecTypes>(7), 2, 10, 20, 0, 0, 0}));

TEST(FecTableShapeTest, XorTableFollowsItsRules) {
  VCMFecMethod *pFec = SingleFrameFec();
  for (uint8_t c = 2; c <= 5; ++c)
    for (uint16_t fs = 1; fs <= 70; ++fs)
      for (int l = 0; l <= 128; ++l) {
        const uint8_t ucL = static_cast<uint8_t>(l);
        const int m = pFec->GetTargetPacketNum(kXorFec, c, fs, ucL);
        const int f = pFec->GetProtectionFactor(kXorFec, c, fs, ucL);
        const int r = pFec->GetResidulPktLoss(kXorFec, c, fs, ucL);
        ASSERT_TRUE(m >= 2 && m <= 12 && f >= 21 && r >= 1 && r <= 70)
            << int(c) << "/" << fs << "/" << l << ": " << m << " " << f << " " << r;
        if (l >= 51) {
          ASSERT_EQ(255, f) << int(c) << "/" << fs << "/" << l;
        }
        if (l == 1) {
          ASSERT_EQ(pFec->GetTargetPacketNum(kXorFec, c, fs, 0), m);
          ASSERT_EQ(pFec->GetProtectionFactor(kXorFec, c, fs, 0), f);
        }
      }
  delete pFec;
}

TEST(FecTableShapeTest, ReedSolomonTablesFollowTheirRules) {
  VCMFecMethod *pFec = SingleFrameFec();
  for (uint8_t c = 2; c <= 6; ++c)
    for (int g = 0; g <= 42; ++g) {
      const uint8_t ucL = static_cast<uint8_t>(g * 3);
      // Frame sizes 3..4 fall in group 0 or 1: too small to protect.
      for (uint16_t fs : {3, 4})
        ASSERT_EQ(0, pFec->GetProtectionFactor(kRsFec, c, fs, ucL));
      for (uint16_t fs = 3; fs <= 198; ++fs) {
        const int r = pFec->GetResidulPktLoss(kRsFec, c, fs, ucL);
        ASSERT_TRUE(r >= 1 && r <= 49) << fs << "/" << g;
        ASSERT_EQ(1, pFec->GetMultiFrameNum(kRsFec, c, fs, ucL));
      }
    }
  delete pFec;
  // Grouped tables: the frames per group and group 0 without protection.
  for (int n : {2, 3}) {
    VCMFecMethod stFec(1);
    VCMProtectionParameters p = Block(0.0f, 100.0f, n == 2 ? 6.0f : 30.0f, kRsFec);
    p.enableMultiframe = 1;
    stFec.UpdateParameters(&p);
    ASSERT_EQ(n, stFec.MaxMultiframeNum());
    // The update leaves grouping off; a grouped lookup needs it on, as during an update.
    for (uint8_t c = 2; c <= 6; ++c)
      for (int g = 0; g <= 42; ++g) {
        const uint8_t ucL = static_cast<uint8_t>(g * 3);
        VCMFecMethod stGrouped(1);
        VCMProtectionParameters q = Block(g / 255.0f, 300.0f, n == 2 ? 6.0f : 30.0f, kRsFec, c);
        q.enableMultiframe = 1;
        q.continuePacketLossMaxIn2Frame = q.continuePacketLossMaxIn3Frame = c;
        stGrouped.UpdateParameters(&q);
        const int frames = stGrouped.GetTagetMultiFrameNum();
        ASSERT_TRUE(frames >= 1 && frames <= n) << n << "/" << int(c) << "/" << g;
        (void)ucL;
      }
  }
}

TEST(FecTableShapeTest, CodeRateRowsAreStepsFromZero) {
  for (int r = 0; r < 50; ++r) {
    EXPECT_EQ(0, fec_tables::CodeRate(r, 0));
    for (int l = 1; l <= 128; ++l)
      ASSERT_GE(fec_tables::CodeRate(r, l), fec_tables::CodeRate(r, l - 1)) << r << "/" << l;
  }
  EXPECT_EQ(0, fec_tables::CodeRate(0, 128));
  EXPECT_EQ(0, fec_tables::CodeRate(1, 41));
  EXPECT_EQ(63, fec_tables::CodeRate(1, 42));
  EXPECT_EQ(127, fec_tables::CodeRate(1, 121));
  EXPECT_EQ(121, fec_tables::CodeRate(49, 128));
  EXPECT_EQ(27, fec_tables::RttScale(0));
  EXPECT_EQ(310, fec_tables::RttScale(50));
  EXPECT_EQ(1996, fec_tables::RttScale(99));
}

// ---- method decisions ------------------------------------------------------------------------

TEST(FecMethodTest, RateConversionAndPayloadLimits) {
  VCMFecMethod stFec(1);
  struct {
    uint8_t in, out;
  } const conv[] = {{127, 253}, {128, 255}, {255, 0}, {0, 0}, {51, 64}};
  for (const auto &c : conv)
    EXPECT_EQ(c.out, stFec.ConvertFECRate(c.in)) << int(c.in);
  EXPECT_EQ(0, stFec.SetMaxPayLoadSize(1501));
  EXPECT_EQ(0, stFec.SetMaxPayLoadSize(299));
  EXPECT_EQ(1440, stFec.GetMaxPayLoadSize());
  EXPECT_EQ(1, stFec.SetMaxPayLoadSize(300));
  EXPECT_EQ(300, stFec.GetMaxPayLoadSize());
}

struct FecCase {
  const char *pszName;
  float fLoss, fKbps, fFps;
  uint32_t uiCode;
  uint32_t uiMultiframe;
  uint8_t ucFilterLoss, ucMaxMulti, ucD, ucK, ucMedia;
};

class FecDecisionTest : public ::testing::TestWithParam<FecCase> {};

TEST_P(FecDecisionTest, FactorsAndCounts) {
  const FecCase &c = GetParam();
  VCMFecMethod stFec(1);
  VCMProtectionParameters p = Block(c.fLoss, c.fKbps, c.fFps, c.uiCode);
  p.enableMultiframe = c.uiMultiframe;
  EXPECT_EQ(1, stFec.UpdateParameters(&p));
  EXPECT_EQ(c.ucFilterLoss, stFec.GetFilterLoss()) << c.pszName;
  EXPECT_EQ(c.ucMaxMulti, stFec.MaxMultiframeNum()) << c.pszName;
  EXPECT_EQ(c.ucD, stFec.RequiredProtectionFactorD()) << c.pszName;
  EXPECT_EQ(c.ucK, stFec.RequiredProtectionFactorK()) << c.pszName;
  EXPECT_EQ(c.ucMedia, stFec.GetTagetMediaNum()) << c.pszName;
  EXPECT_EQ(0, stFec.RequiredPacketLossER()) << c.pszName;
  EXPECT_EQ(0u, stFec.MultiframeOn()) << c.pszName;
  const float fD = c.ucD / 255.0f;
  EXPECT_FLOAT_EQ(c.fKbps * fD / (fD + 1.0f), stFec.RequiredBitRate()) << c.pszName;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FecDecisionTest,
    ::testing::Values(
        // 10 kbit/s at 10 fps: frame size 1; no loss leaves no factors but keeps the count.
        FecCase{"xor no loss", 0.0f, 10.0f, 10.0f, kXorFec, 0, 0, 3, 0, 0, 2},
        // trunc(0.8 x 255 x 1.1) = 224 is held at 128.
        FecCase{"xor heavy loss", 0.8f, 10.0f, 10.0f, kXorFec, 0, 128, 3, 255, 255, 3},
        // trunc(0.0357 x 255 x 1.1) = 10 at frame size 1 (key size 2 rounds down to 2).
        FecCase{"xor loss 10", 0.0357f, 10.0f, 10.0f, kXorFec, 0, 10, 3, 170, 255, 3},
        FecCase{"stnd loss 5", 0.018f, 100.0f, 10.0f, kStndFec, 0, 5, 3, 102, 102, 10},
        // Grouping: 30 fps gives 3 frames, 6 fps 2, 5 fps switches grouping off.
        FecCase{"30 fps", 0.0f, 300.0f, 30.0f, kRsFec, 1, 0, 3, 0, 0, 5},
        FecCase{"6 fps", 0.0f, 300.0f, 6.0f, kRsFec, 1, 0, 2, 0, 0, 9},
        FecCase{"5 fps", 0.0f, 300.0f, 5.0f, kRsFec, 1, 0, 1, 0, 0, 9}),
    [](const ::testing::TestParamInfo<FecCase> &i) { return std::to_string(i.index); });

TEST(NackMethodTest, RoundTripLimitDecides) {
  struct {
    uint32_t rtt;
    uint8_t lossER;
    int result;
    bool scored;
  } const cases[] = {{150, 0, 1, true}, {200, 51, 1, true}, {250, 51, 0, false}};
  for (const auto &c : cases) {
    VCMNackMethod stNack(200, 1);
    VCMProtectionParameters p = Block(0.2f, 500.0f, 15.0f, kXorFec);
    p.rtt = c.rtt;
    EXPECT_EQ(c.result, stNack.UpdateParameters(&p)) << c.rtt;
    EXPECT_EQ(c.lossER, stNack.RequiredPacketLossER()) << c.rtt;
    EXPECT_FLOAT_EQ(0.2f * 500.0f / 1.2f, stNack.RequiredBitRate());
    EXPECT_EQ(c.scored, stNack.Score() > 0.0f) << c.rtt;
    EXPECT_EQ(0, stNack.RequiredProtectionFactorD());
  }
}

// A loss share above one (loss above 50 % counted twice) at the round-trip limit holds the
// 8-bit residual-loss figure at its top instead of converting 510 into 8 bits.
TEST(NackMethodTest, LossShareAboveOneHoldsTheResidualLossAtItsTop) {
  for (const float fLoss : {1.0f, 1.5f, 2.0f, 1e30f}) {
    SCOPED_TRACE(fLoss);
    VCMNackMethod stNack(200, 1);
    VCMProtectionParameters p = Block(fLoss, 500.0f, 15.0f, kXorFec);
    p.rtt = 200;
    stNack.UpdateParameters(&p);
    EXPECT_EQ(255, stNack.RequiredPacketLossER());
  }
}

// Extreme target rates and packet counts only saturate the code-rate rows: the factors are
// those of a rate already on the top row, and a figure that is not a number protects nothing.
TEST(NackFecMethodTest, ExtremeRatesProtectLikeTheTopRow) {
  struct Case {
    const char *name;
    float kbps;
    float packetsKey;
    float loss;
  };
  VCMProtectionParameters ref = Block(0.2f, 15000.0f, 30.0f, kXorFec);
  ref.rtt = 50;
  ref.packetsPerFrame = 1.0f;
  ref.packetsPerFrameKey = 100.0f;
  VCMNackFecMethod stRef(1);
  ASSERT_EQ(1, stRef.UpdateParameters(&ref));
  ASSERT_NE(0, stRef.RequiredProtectionFactorD());
  const Case cases[] = {
      {"TeraBitTarget", 1e9f, 100.0f, 0.2f},
      {"TargetBeyondAnyInteger", 1e30f, 100.0f, 0.2f},
      {"KeyFramesOfAnyPacketCount", 15000.0f, 1e30f, 0.2f},
      {"BothAtTheirLimits", 1e30f, 1e30f, 0.2f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VCMProtectionParameters p = ref;
    p.bitRate = c.kbps;
    p.packetsPerFrameKey = c.packetsKey;
    p.lossPr = c.loss;
    VCMNackFecMethod stHybrid(1);
    EXPECT_EQ(1, stHybrid.UpdateParameters(&p));
    EXPECT_EQ(stRef.RequiredProtectionFactorD(), stHybrid.RequiredProtectionFactorD());
    EXPECT_EQ(stRef.RequiredProtectionFactorK(), stHybrid.RequiredProtectionFactorK());
  }
  {
    SCOPED_TRACE("NegativeDeltaCountAndKeyCountNotANumber");
    VCMProtectionParameters p = ref;
    p.packetsPerFrame = -1.0f;
    p.packetsPerFrameKey = std::nanf("");
    VCMNackFecMethod stHybrid(1);
    EXPECT_EQ(1, stHybrid.UpdateParameters(&p));
    EXPECT_EQ(stRef.RequiredProtectionFactorK(), stHybrid.RequiredProtectionFactorK());
  }
  VCMProtectionParameters p = ref;
  p.lossPr = std::nanf("");
  p.bitRate = std::nanf("");
  VCMNackFecMethod stHybrid(1);
  EXPECT_EQ(1, stHybrid.UpdateParameters(&p));
  EXPECT_EQ(0, stHybrid.RequiredProtectionFactorD());
  EXPECT_EQ(0, stHybrid.RequiredPacketLossER());
  VCMFecMethod stFec(1);
  EXPECT_EQ(1, stFec.UpdateParameters(&p));
  EXPECT_EQ(0, stFec.RequiredProtectionFactorD());
}

TEST(NackFecMethodTest, RoundTripShapesTheHybrid) {
  VCMNackFecMethod stHybrid(1);
  // 1000 kbit/s at 10 fps, loss fraction 0.4: the code-rate factors are 128 for delta and key
  // frames, which become 255 of the media rate.
  VCMProtectionParameters p = Block(0.4f, 1000.0f, 10.0f, kXorFec);
  p.rtt = 10;
  EXPECT_EQ(1, stHybrid.UpdateParameters(&p));
  EXPECT_EQ(0, stHybrid.RequiredProtectionFactorD());
  EXPECT_EQ(0, stHybrid.RequiredPacketLossER());
  p.rtt = 50;
  EXPECT_EQ(1, stHybrid.UpdateParameters(&p));
  EXPECT_EQ(static_cast<uint8_t>(310.0f / 4096.0f * 102), stHybrid.RequiredPacketLossER());
  EXPECT_EQ(255, stHybrid.RequiredProtectionFactorD());
  EXPECT_EQ(255, stHybrid.RequiredProtectionFactorK());
  const float fR = 102 / 255.0f;
  EXPECT_FLOAT_EQ(fR * 1000.0f / (fR + 1.0f), stHybrid.RequiredBitRate());
  // From 100 ms on the cost is the held delta factor's share of the whole rate.
  p.rtt = 150;
  EXPECT_EQ(1, stHybrid.UpdateParameters(&p));
  EXPECT_FLOAT_EQ(1000.0f, stHybrid.RequiredBitRate());
}

TEST(FecMethodTest, ConfiguredLossSetsTheInitialFactors) {
  struct {
    uint32_t method;
    float lossPercent;
    uint8_t d;
  } const cases[] = {{31, 3.0f, 102}, {31, 0.0f, 0}, {31, 50.0f, 255}, {1, 10.0f, 0}};
  for (const auto &c : cases) {
    VCMFecMethod stFec(1);
    EXPECT_EQ(1, stFec.SetIniteLossRate(c.method, c.lossPercent, 20));
    if (c.method == 31) {
      EXPECT_EQ(c.d, stFec.RequiredProtectionFactorD()) << c.lossPercent;
      EXPECT_EQ(c.d, stFec.RequiredProtectionFactorK()) << c.lossPercent;
    } else {
      VCMFecMethod *pRef = SingleFrameFec();
      // 10 % gives trunc(28.05) = 28 on the XOR table, always with four consecutive losses.
      EXPECT_EQ(pRef->GetProtectionFactor(kXorFec, 4, 20, 28), stFec.RequiredProtectionFactorD());
      EXPECT_EQ(pRef->GetProtectionFactor(kXorFec, 4, 50, 28), stFec.RequiredProtectionFactorK());
      delete pRef;
    }
    EXPECT_EQ(stFec.RequiredProtectionFactorD(), stFec.RequiredProtectionFactorNRD());
  }
}

TEST(IntraMethodTest, RefusalsAndCosts) {
  VCMIntraReqMethod stReq(300, 1);
  VCMProtectionParameters p = Block(0.01f, 500.0f, 10.0f, kXorFec);
  p.keyFrameSize = 0.0f;
  EXPECT_EQ(0, stReq.UpdateParameters(&p));
  p.keyFrameSize = 50.0f;
  p.packetsPerFrame = 2.0f;
  p.rtt = 100;
  EXPECT_EQ(1, stReq.UpdateParameters(&p));
  EXPECT_FLOAT_EQ(0.01f * 2.0f * 10.0f * 50.0f, stReq.RequiredBitRate());
  p.rtt = 400;
  EXPECT_EQ(0, stReq.UpdateParameters(&p));
  VCMMbIntraRefreshMethod stMb(200, 1);
  EXPECT_EQ(1, stMb.UpdateParameters(&p));
  EXPECT_EQ(0.0f, stMb.RequiredBitRate());
  p.bitRate = 100.0f;
  EXPECT_EQ(0, stMb.UpdateParameters(&p));
  VCMPeriodicIntraMethod stPeriodic(1);
  EXPECT_EQ(1, stPeriodic.UpdateParameters(&p));
  EXPECT_FALSE(stPeriodic.BetterThan(&stMb));
  EXPECT_TRUE(stMb.BetterThan(&stPeriodic));
  EXPECT_TRUE(stMb.BetterThan(nullptr));
}

class SettingsRecorder : public VCMEncoderSettingCallback {
 public:
  std::vector<int> keyPeriod, quality;
  int SetKeyFramePeriodAtLowBitrate(int i) override {
    keyPeriod.push_back(i);
    return 0;
  }
  int SetCodecHighQuality(int i) override {
    quality.push_back(i);
    return 0;
  }
  int GetEncResizeResolution(uint32_t, uint32_t, uint32_t, uint32_t &, uint32_t &) override {
    return 0;
  }
};

TEST(ProtectionMethodTest, LowRateSwitchRollsTheEncoderBack) {
  VCMFecMethod stFec(1);
  VCMProtectionParameters p = Block(0.2f, 50.0f, 10.0f, kXorFec);
  EXPECT_EQ(0, stFec.PreparingForUpdateParameters(&p));
  SettingsRecorder rec;
  EXPECT_EQ(0, stFec.RegisterEncoderSettingCallback(&rec));
  EXPECT_EQ(0, stFec.PreparingForUpdateParameters(&p));
  EXPECT_EQ(std::vector<int>{0}, rec.keyPeriod);
  EXPECT_EQ(std::vector<int>{0}, rec.quality);
}

// ---- logic -----------------------------------------------------------------------------------

TEST(LossProtectionLogicTest, SelectionFollowsTheListOrder) {
  for (bool bFecFirst : {true, false}) {
    VCMLossProtectionLogic logic(1);
    VCMProtectionMethod *pFec = new VCMFecMethod(1);
    VCMProtectionMethod *pNack = new VCMNackMethod(200, 1);
    ASSERT_EQ(1, logic.AddMethod(bFecFirst ? pFec : pNack));
    ASSERT_EQ(1, logic.AddMethod(bFecFirst ? pNack : pFec));
    EXPECT_EQ(nullptr, logic.SelectedMethod());
    logic.UpdateMethod(FakeNow());
    EXPECT_EQ(bFecFirst ? kNACK : kFEC, logic.SelectedMethod()->Type());
    // A second of the same kind and NULL are refused and stay with the caller.
    VCMFecMethod *pAgain = new VCMFecMethod(1);
    EXPECT_EQ(0, logic.AddMethod(pAgain));
    delete pAgain;
    EXPECT_EQ(0, logic.AddMethod(nullptr));
    EXPECT_EQ(1, logic.RemoveMethod(logic.SelectedMethod()->Type()));
    EXPECT_EQ(nullptr, logic.SelectedMethod());
    EXPECT_EQ(0, logic.RemoveMethod(kNackFec));
    EXPECT_EQ(nullptr, logic.FindMethod(kNackFec));
  }
}

TEST(LossProtectionLogicTest, HighestOverheadIsTheCostliestMethod) {
  VCMLossProtectionLogic logic(1);
  EXPECT_EQ(0.0f, logic.HighestOverhead());
  logic.AddMethod(new VCMNackMethod(200, 1));
  logic.AddMethod(new VCMFecMethod(1));
  logic.UpdateBitRate(1000.0f);
  logic.UpdateFrameRate(10.0f);
  logic.UpdateRtt(50);
  logic.SetContinueLossNums(2, 2, 2);
  logic.UpdateFilteredLossPr(26);
  logic.UpdateMethod(FakeNow());
  const float fNack = logic.FindMethod(kNACK)->RequiredBitRate();
  const float fFec = logic.FindMethod(kFEC)->RequiredBitRate();
  EXPECT_GT(fNack, 0.0f);
  EXPECT_GT(fFec, 0.0f);
  EXPECT_EQ(std::max(fNack, fFec), logic.HighestOverhead());
  EXPECT_FLOAT_EQ(2.0f * 26 / 255.0f, logic.CurrentParameters().lossPr);
}

struct HistoryStep {
  int64_t llAtMs;
  uint8_t ucLoss;
  uint8_t ucWantMax;
};

TEST(LossProtectionLogicTest, LossHistoryKeepsRecentSecondMaxima) {
  // Within a second the maximum grows; each new second files it; old seconds age out after the
  // sixth entry once they are more than ten seconds old.
  const HistoryStep trace[] = {
      {0, 10, 10},     {200, 40, 40},   {900, 5, 40},   {1000, 3, 40},  {2000, 0, 40},
      {3000, 0, 40},   {4000, 0, 40},   {5000, 0, 40},  {6000, 0, 40},  {7000, 0, 40},
      {8000, 0, 40},   {9000, 0, 40},   {10000, 0, 40}, {11000, 0, 40}, {12000, 0, 0},
      {12500, 90, 90}, {13000, 20, 90},
  };
  VCMLossProtectionLogic logic(1);
  const int64_t llBase = 100000;
  for (const HistoryStep &s : trace) {
    logic.UpdateLossPr(s.ucLoss, llBase + s.llAtMs);
    EXPECT_EQ(s.ucWantMax, logic.MaxFilteredLossPr(llBase + s.llAtMs)) << s.llAtMs;
  }
  // The sample that opens a second after a lossy one is not counted (the 20 above). The average
  // covers the seconds within the window (90, 0, 0, 0); past it, the current second's maximum.
  EXPECT_EQ(22, logic.AverageFilteredLossPr(llBase + 13000, 3000));
  EXPECT_EQ(0, logic.AverageFilteredLossPr(llBase + 20000, 1000));
  logic.UpdateLossPr(7, llBase + 13100);
  EXPECT_EQ(7, logic.AverageFilteredLossPr(llBase + 20000, 1000));
}

// ---- rate updates ----------------------------------------------------------------------------

class ProtectionRecorder : public VCMProtectionCallback {
 public:
  struct Call {
    uint8_t d, nrd, k;
    int nack;
    uint16_t mtu;
    uint8_t media, mediaNrd, mediaKey, frames, loss, cont;
  };
  std::vector<Call> calls;
  int ProtectionRequest(uint8_t d, uint8_t nrd, uint8_t k, int nack) override {
    calls.push_back({d, nrd, k, nack, 0, 0, 0, 0, 0, 0, 0});
    return 0;
  }
  int SetTargetMtu(uint16_t mtu) override {
    calls.back().mtu = mtu;
    return 0;
  }
  int SetTargetMediaNum(uint8_t m, uint8_t n, uint8_t k) override {
    calls.back().media = m;
    calls.back().mediaNrd = n;
    calls.back().mediaKey = k;
    return 0;
  }
  int SetTargetMultiFrameNum(uint8_t f) override {
    calls.back().frames = f;
    return 0;
  }
  int SetFecDecisionCause(uint8_t l, uint8_t c) override {
    calls.back().loss = l;
    calls.back().cont = c;
    return 0;
  }
};

struct ShareStep {
  uint32_t uiKbps;
  uint8_t ucLoss;
  uint32_t uiRtt;
  uint32_t uiWantTarget, uiWantFec;
  uint8_t ucWantD;
  uint8_t ucWantReported;
};

TEST(ProtectionShareTest, HybridDecisionsReachTheSenderAndAreCutToHalf) {
  VCMMediaOptimization mo(3, &FakeNow);
  ProtectionRecorder rec;
  mo.RegisterProtectionCallback(&rec, nullptr);
  mo.SetEncodingData(kVideoCodecH265Soft, 0, 15, 1000, 1280, 720, 0, 0);
  mo.EnableARSCtrlFec(1);
  mo.EnableProtectionType(1);
  mo.EnableNackFEC(1);
  // Loss 51 (/255) is held as 0.2 and handed on doubled: code-rate loss 102.
  const ShareStep trace[] = {
      // Short round trip: retransmission repairs, so no check packets are planned.
      {1000, 51, 10, 1000, 0, 0, 0},
      // 50 ms: the residual 0.4 costs 0.4 / 1.4 of the rate; the sender is told to expect
      // trunc(102 x 310 / 4096) = 7.
      {1000, 51, 50, 714, 286, 255, 7},
      // 150 ms: the held factor 255 asks for the whole rate, which is cut to half.
      {1000, 51, 150, 500, 500, 255, 7},
  };
  for (const ShareStep &s : trace) {
    g_llNowMs += 1000;
    uint8_t ucLoss = s.ucLoss;
    const size_t uiBefore = rec.calls.size();
    EXPECT_EQ(s.uiWantTarget, mo.SetTargetRates(s.uiKbps, &ucLoss, 0, 0, 0, s.uiRtt)) << s.uiRtt;
    EXPECT_EQ(s.uiWantFec, mo.FecBitRate()) << s.uiRtt;
    EXPECT_EQ(s.ucWantReported, ucLoss) << s.uiRtt;
    ASSERT_EQ(uiBefore + 1, rec.calls.size());
    EXPECT_EQ(s.ucWantD, rec.calls.back().d) << s.uiRtt;
    EXPECT_EQ(1, rec.calls.back().nack);
    EXPECT_EQ(1440, rec.calls.back().mtu);
  }
}

TEST(ProtectionShareTest, CheckPacketDecisionFollowsTheHeldLoss) {
  VCMMediaOptimization mo(3, &FakeNow);
  ProtectionRecorder rec;
  mo.RegisterProtectionCallback(&rec, nullptr);
  mo.SetEncodingData(kVideoCodecH265Soft, 0, 15, 1000, 1280, 720, 0, 0);
  mo.EnableARSCtrlFec(1);
  mo.EnableProtectionType(1);
  mo.EnableFEC(1);
  // XOR code: loss 51 is planned as trunc(0.4 x 255 x 1.1) = 112, where every group gets one
  // check packet per media packet, costing half the rate.
  g_llNowMs += 1000;
  uint8_t ucLoss = 51;
  EXPECT_EQ(500u, mo.SetTargetRates(1000, &ucLoss, 0, 0, 0, 50));
  EXPECT_EQ(500u, mo.FecBitRate());
  EXPECT_EQ(0, ucLoss);  // the check-packet method reports no remaining loss
  ASSERT_EQ(1u, rec.calls.size());
  EXPECT_EQ(255, rec.calls[0].d);
  EXPECT_EQ(255, rec.calls[0].k);
  EXPECT_EQ(0, rec.calls[0].nack);
  EXPECT_EQ(112, rec.calls[0].loss);
  EXPECT_EQ(1, rec.calls[0].frames);
  // Without loss the factors fall to 0, yet the held loss keeps the plan for 20 seconds.
  g_llNowMs += 1000;
  ucLoss = 0;
  mo.SetTargetRates(1000, &ucLoss, 0, 0, 0, 50);
  EXPECT_EQ(255, rec.calls.back().d);
}

TEST(ProtectionShareTest, WithoutBothSwitchesTheInitialFactorDecides) {
  VCMMediaOptimization mo(3, &FakeNow);
  ProtectionRecorder rec;
  mo.RegisterProtectionCallback(&rec, nullptr);
  mo.SetEncodingData(kVideoCodecH265Soft, 0, 15, 1000, 1280, 720, 0, 0);
  mo.SetInitFecFactor(0, 51, 0);
  mo.EnableFEC(1);
  mo.EnableARSCtrlFec(1);
  uint8_t ucLoss = 60;
  EXPECT_EQ(834u, mo.SetTargetRates(1000, &ucLoss, 0, 0, 0, 50));
  EXPECT_EQ(166u, mo.FecBitRate());
  EXPECT_TRUE(rec.calls.empty());
}

// ---- coding module ---------------------------------------------------------------------------

class RateOnlyEncoder : public VideoEncoder {
 public:
  std::vector<uint32_t> rates;
  int InitEncode(const VideoCodec *, int, uint32_t, int) override { return 0; }
  int Encode(const RawImage &, const CodecSpecificInfo *, VideoFrameType &, int) override {
    return 0;
  }
  int RegisterEncodeCompleteCallback(EncodedImageCallback *) override { return 0; }
  int Release() override { return 0; }
  int Reset() override { return 0; }
  int SetPacketLoss(uint32_t) override { return 0; }
  int SetRates(uint32_t uiRate, uint32_t) override {
    rates.push_back(uiRate);
    return 0;
  }
};

struct ChannelStep {
  uint32_t uiKbps;
  uint8_t ucLoss;
  uint32_t uiRtt;
  uint32_t uiWantEncoderRate;
  uint8_t ucWantDelta;
};

TEST(ProtectionShareTest, NetworkTraceThroughTheCodingModule) {
  RateOnlyEncoder enc;
  ProtectionRecorder rec;
  coding_test::RecordingTransport transport;
  VCMMediaOptimization *pMo = new VCMMediaOptimization(6, &FakeNow);
  VideoCodingModule *pModule = VideoCodingModule::Create(6, kVcmChannelSend, pMo);
  ASSERT_NE(nullptr, pModule);
  VideoCodec c{};
  VideoCodingModule::Codec(kVideoCodecH264Soft, &c);
  c.plType = 99;
  c.width = 1280;
  c.height = 720;
  c.maxFramerate = 15;
  c.startBitrate = 800;
  pModule->RegisterTransportCallback(&transport);
  ASSERT_EQ(0, pModule->RegisterExternalEncoder(&enc, 99, 0));
  ASSERT_EQ(0, pModule->RegisterSendCodec(&c, 1, 1440));
  ASSERT_EQ(0, pModule->SetSessionStarting(1));
  pModule->EnableARS(1);
  ASSERT_EQ(0, pModule->RegisterProtectionCallback(&rec));
  ASSERT_EQ(0, pModule->EnableARSCtrlFec(1));
  ASSERT_EQ(0, pModule->EnableProtectionType(1));
  ASSERT_EQ(0, pModule->SetVideoProtection(5, 1));
  // 1280x720 at 15 fps carries at most 2400 kbit/s for the encoder.
  const ChannelStep trace[] = {
      {1000, 51, 10, 1000, 0},    // retransmission covers a short round trip
      {1000, 51, 50, 714, 255},   // 0.4 / 1.4 of the rate protects
      {1000, 51, 150, 500, 255},  // the whole rate asked for, half granted
      // Back under 20 ms the factors fall to 0 but the hybrid keeps its last cost.
      {1000, 51, 15, 500, 0},
  };
  for (const ChannelStep &s : trace) {
    g_llNowMs += 1000;
    const size_t uiBefore = rec.calls.size();
    ASSERT_EQ(0, pModule->SetChannelParameters(s.uiKbps, s.ucLoss, 0, 0, 0, 0, 0, s.uiRtt, 1, 0));
    ASSERT_FALSE(enc.rates.empty());
    EXPECT_EQ(s.uiWantEncoderRate, enc.rates.back()) << s.uiRtt;
    ASSERT_EQ(uiBefore + 1, rec.calls.size()) << s.uiRtt;
    EXPECT_EQ(s.ucWantDelta, rec.calls.back().d) << s.uiRtt;
  }
  VideoCodingModule::Destroy(pModule);
}

TEST(ProtectionShareTest, ConfiguredLossReachesTheSenderThroughTheModule) {
  VCMMediaOptimization *pMo = new VCMMediaOptimization(4, &FakeNow);
  VideoCodingModule *pModule = VideoCodingModule::Create(4, kVcmChannelSend, pMo);
  ASSERT_NE(nullptr, pModule);
  ProtectionRecorder rec;
  ASSERT_EQ(0, pModule->RegisterProtectionCallback(&rec));
  ASSERT_EQ(0, pModule->SetVideoProtection(4, 1));
  const size_t uiBefore = rec.calls.size();
  EXPECT_EQ(0, pModule->SetCodecFECLossRate(31, 3.0f, 20));
  ASSERT_EQ(uiBefore + 1, rec.calls.size());
  EXPECT_EQ(102, rec.calls.back().d);
  EXPECT_EQ(102, rec.calls.back().k);
  VideoCodingModule::Destroy(pModule);
}

TEST(ProtectionShareTest, ConfiguredLossReachesTheSender) {
  VCMMediaOptimization mo(3, &FakeNow);
  ProtectionRecorder rec;
  mo.RegisterProtectionCallback(&rec, nullptr);
  EXPECT_EQ(0, mo.SetCodecFECLossRate(31, 3.0f, 20));
  EXPECT_TRUE(rec.calls.empty());  // no method selected yet
  mo.EnableFEC(1);
  EXPECT_EQ(0, mo.SetCodecFECLossRate(31, 3.0f, 20));
  ASSERT_EQ(1u, rec.calls.size());
  EXPECT_EQ(102, rec.calls[0].d);
  EXPECT_EQ(102, rec.calls[0].k);
  EXPECT_EQ(0, rec.calls[0].nack);
}

}  // namespace
