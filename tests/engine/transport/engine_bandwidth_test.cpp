// Bandwidth management driven by scripted receiver feedback: report intake, the estimate's
// limits and steps, the chain to the encoder side, the APP report reader and key-frame requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <cstdint>
#include <tuple>
#include <vector>

#include "engine/transport/rtp_rtcp/bandwidth_management.h"
#include "engine/transport/rtp_rtcp/key_frame_request.h"
#include "engine/transport/rtp_rtcp/network_feedback.h"
#include "engine_test_clock.h"

namespace {

using vxe_engine::BandwidthManagement;
using vxe_engine::KeyFrameRequester;
using vxe_engine::KeyFrameRequestOwner;
using vxe_engine::NetworkEstimate;
using vxe_engine::NetworkFeedback;
using vxe_engine::NetworkFeedbackOwner;
using vxe_engine::SenderBitrateEstimator;
using vxe_engine::STRU_ExtendRRBlockInfo;

struct EstimateOut {
  uint32_t uiBitrate = 0xDEADBEEF;
  uint8_t ucLoss = 0xAB;
  uint16_t usRtt = 0xABCD;
  uint8_t ucResiP = 0xAB;
  uint16_t usRun = 0xABCD;
  uint16_t us2 = 0xABCD;
  uint16_t us3 = 0xABCD;
  uint8_t ucResiF = 0xAB;
};

int Estimate(BandwidthManagement &bwe, EstimateOut &o) {
  return bwe.ProcessBWEstimate(o.uiBitrate, o.ucLoss, o.usRtt, o.ucResiP, o.usRun, o.us2, o.us3,
                               o.ucResiF);
}

int Report(BandwidthManagement &bwe, uint32_t uiSeq, uint32_t uiCumLost, uint8_t ucFraction,
           int iSsrcChanged = 0) {
  return bwe.UpdatePacketLoss(uiSeq, uiCumLost, ucFraction, 50, 0, 0, 500000, 0,
                              STRU_ExtendRRBlockInfo{}, iSsrcChanged);
}

// Receiver reports: the sequence-number gate, accumulation of small or close reports.
TEST(EngineBandwidthIntake, SequenceGateAndAccumulation) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  EXPECT_EQ(Report(bwe, 5, 0, 0), -2) << "5 packets are too few to evaluate";
  clock.AdvanceMs(100);
  EXPECT_EQ(Report(bwe, 20, 0, 0), -2) << "within 300 ms of the last report";
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 40, 0, 0), 0);
  EXPECT_EQ(bwe.GetRTCPRRReportTimes(), 1);
  EXPECT_EQ(Report(bwe, 40, 0, 0), -1) << "a sequence number that does not advance";
  EXPECT_EQ(Report(bwe, 40 + 32768, 0, 0), -1) << "a jump of more than half the range";
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 60, 0, 0), 0) << "the latest number stayed 40";
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 5, 0, 0, 1), -1);
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 30, 0, 0), 0) << "a changed SSRC takes the new number";
  // Two reports in a row with full loss are evaluated at once.
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 31, 1, 255), -2);
  EXPECT_EQ(Report(bwe, 32, 2, 255), 0);
}

TEST(EngineBandwidthIntake, FloodOfCloseReportsIsAveragedWithoutOverflow) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  uint32_t uiSeq = 0;
  clock.AdvanceMs(400);
  ASSERT_EQ(Report(bwe, uiSeq += 20, 0, 0), 0);
  for (int i = 0; i < 800; ++i) {
    ASSERT_EQ(Report(bwe, uiSeq += 32000, 1, 100), -2) << i;
  }
  clock.AdvanceMs(400);
  ASSERT_EQ(Report(bwe, uiSeq += 32000, 1, 100), 0);
  EstimateOut o;
  ASSERT_EQ(Estimate(bwe, o), 0);
  EXPECT_EQ(o.ucLoss, 100) << "the packet-weighted loss of all 801 reports";
}

TEST(EngineBandwidthIntake, CounterWrapIsAccepted) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  uint32_t uiSeq = 0;
  for (int i = 0; i < 3; ++i) {
    clock.AdvanceMs(400);
    uiSeq += 20000;
    ASSERT_EQ(Report(bwe, uiSeq, 0, 0), 0);
  }
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 100, 0, 0), -1) << "the 16-bit counter wrapped: taken, not evaluated";
  clock.AdvanceMs(400);
  EXPECT_EQ(Report(bwe, 200, 0, 0), 0);
}

struct TmmbrCase {
  uint16_t usMinKbps;
  int iResult;
  uint32_t uiRateAfter;
};

class EngineBandwidthTmmbr : public ::testing::TestWithParam<TmmbrCase> {};

TEST_P(EngineBandwidthTmmbr, LowersOnlyBelowTheCurrentRate) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  uint32_t uiBitrate = 1;
  uint8_t ucLoss = 0;
  uint16_t usRtt = 0;
  EXPECT_EQ(bwe.UpdateBandwidthEstimate(100, 0, uiBitrate, ucLoss, usRtt), -1)
      << "no current rate yet";
  EXPECT_EQ(uiBitrate, 0u);
  bwe.SetSendBitrate(500, 0, 0);
  EXPECT_EQ(bwe.UpdateBandwidthEstimate(GetParam().usMinKbps, 900, uiBitrate, ucLoss, usRtt),
            GetParam().iResult);
  EXPECT_EQ(bwe.AvailableBandwidth(), GetParam().uiRateAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineBandwidthTmmbr,
                         ::testing::Values(TmmbrCase{0, -1, 500000}, TmmbrCase{500, -1, 500000},
                                           TmmbrCase{600, -1, 500000}, TmmbrCase{300, 0, 300000}));

TEST(EngineBandwidthEstimate, RefusalsAndFirstShortIntervalIsHeldBack) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(500, 0, 0);
  uint16_t usRtt = 9;
  uint8_t ucLoss = 9;
  bwe.GetLossAndRtt(usRtt, ucLoss);
  EXPECT_EQ(usRtt, 0);
  EXPECT_EQ(ucLoss, 0);

  clock.AdvanceMs(400);
  ASSERT_EQ(Report(bwe, 30, 3, 25), 0);
  EstimateOut o;
  EXPECT_EQ(Estimate(bwe, o), 0);
  EXPECT_EQ(o.uiBitrate, 0xDEADBEEF) << "a first interval of 30 packets writes nothing";
  EXPECT_EQ(o.ucLoss, 0xAB);
  EXPECT_EQ(Estimate(bwe, o), 0) << "the next call evaluates the same short interval";
  EXPECT_EQ(o.ucLoss, 25) << "the first estimate takes the report's own loss";
  EXPECT_EQ(Estimate(bwe, o), -2) << "too soon";
  EXPECT_EQ(o.uiBitrate, bwe.AvailableBandwidth());
  bwe.EnableBandWidth(0);
  clock.AdvanceMs(600);
  EXPECT_EQ(Estimate(bwe, o), -1);
  bwe.GetLossAndRtt(usRtt, ucLoss);
  EXPECT_EQ(ucLoss, 3u * 255 / 30);
}

TEST(EngineBandwidthEstimate, HeavyLossIsRecordedAs128AndReportsThePreviousLoss) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(500, 0, 0);
  uint32_t uiSeq = 0;
  uint32_t uiLost = 0;
  EstimateOut o;
  const uint32_t auiLost[] = {10, 20, 80};  // of 100: the last is above 128/255
  for (uint32_t uiStepLost : auiLost) {
    clock.AdvanceMs(600);
    uiSeq += 100;
    uiLost += uiStepLost;
    ASSERT_EQ(Report(bwe, uiSeq, uiLost, static_cast<uint8_t>(uiStepLost * 256 / 100)), 0);
    ASSERT_EQ(Estimate(bwe, o), 0);
  }
  EXPECT_EQ(o.ucLoss, static_cast<uint8_t>(20 * 255.0 / 100 + 0.5));
}

TEST(EngineBandwidthEstimate, PeerCountsRunningBackwardsStayInsideTheLimits) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(500, 200, 800);
  uint32_t uiSeq = 0;
  const uint32_t auiCum[] = {0, 5000, 10, 0xFFFFFFF0u, 3};
  for (uint32_t uiCum : auiCum) {
    clock.AdvanceMs(600);
    uiSeq += 60;
    Report(bwe, uiSeq, uiCum, 0);
    EstimateOut o;
    ASSERT_EQ(Estimate(bwe, o), 0);
    EXPECT_GE(bwe.AvailableBandwidth(), 200000u);
    EXPECT_LE(bwe.AvailableBandwidth(), 800000u);
  }
}

TEST(EngineBandwidthEstimate, UnboundedRangeWhenNoMaximumIsGiven) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(10, 0, 0);
  clock.AdvanceMs(600);
  ASSERT_EQ(Report(bwe, 100, 0, 0), 0);
  EstimateOut o;
  ASSERT_EQ(Estimate(bwe, o), 0);
  EXPECT_EQ(o.uiBitrate, 32000u) << "10 kbit/s is raised to the 32 kbit/s floor";
}

// The module side for the chain tests: stands for the encoder through OnNetworkChanged.
class TestEncoderSide : public NetworkFeedbackOwner {
 public:
  struct Change {
    uint32_t uiBitrate;
    uint8_t ucLoss;
    uint16_t usRtt;
    bool bFromNetState;
  };
  uint32_t BitrateSent() override { return m_uiSent; }
  bool HasChildren() override { return false; }
  void TriggerBandWidthEstimateByRTP(uint8_t ucLoss, uint16_t usJitter, uint16_t usAudio,
                                     uint16_t usVideo) override {
    m_jitter.emplace_back(ucLoss, usJitter, usAudio, usVideo);
  }
  void ChangeNetParametesByNewEstimatedBW(const NetworkEstimate &st) override {
    OnNetworkChanged(st, false);
  }
  void ChangeNetParametesByNewEstimatedBW2(const NetworkEstimate &st) override {
    OnNetworkChanged(st, true);
  }
  void OnNetworkChanged(const NetworkEstimate &st, bool bNetState) {
    m_changes.push_back({st.uiBitrate, st.ucLossRate, st.usRtt, bNetState});
  }

  uint32_t m_uiSent = 0;
  std::vector<Change> m_changes;
  std::vector<std::tuple<uint8_t, uint16_t, uint16_t, uint16_t>> m_jitter;
};

class EngineBandwidthChain : public ::testing::Test {
 protected:
  static constexpr uint32_t kMin = 150000;
  static constexpr uint32_t kMax = 1500000;

  EngineBandwidthChain() : m_feedback(3, m_bwe, m_sendEstimator, m_encoder) {
    m_bwe.SetSendBitrate(500, kMin / 1000, kMax / 1000);
    m_encoder.m_uiSent = 500000;
  }

  // One net-status period: a receiver report with its extension, then the periodic step.
  void Step(uint32_t uiPackets, uint32_t uiLost, uint16_t usRtt, uint32_t uiRecvBps,
            uint32_t uiJitter = 0) {
    m_clock.AdvanceMs(1600);
    m_uiSeq += uiPackets;
    m_uiCumLost += uiLost;
    const uint8_t ucFraction = static_cast<uint8_t>(std::min(uiLost * 256 / uiPackets, 255u));
    m_feedback.OnPacketLossStatisticsUpdate(ucFraction, 1, 0, static_cast<uint16_t>(uiLost),
                                            static_cast<uint16_t>(uiRecvBps / 10000), 0, usRtt, 0,
                                            0, m_uiSeq, m_uiCumLost, uiJitter, 0);
    const size_t uiBefore = m_encoder.m_changes.size();
    m_feedback.ProcessUpdateNetstatus();
    ASSERT_EQ(m_encoder.m_changes.size(), uiBefore + 1) << "every counted period reaches it";
    const auto &change = m_encoder.m_changes.back();
    EXPECT_FALSE(change.bFromNetState);
    EXPECT_GE(change.uiBitrate, kMin);
    EXPECT_LE(change.uiBitrate, kMax);
    EXPECT_EQ(change.uiBitrate, m_bwe.AvailableBandwidth());
    // The sender follows the estimate.
    m_encoder.m_uiSent = change.uiBitrate;
  }

  ManualEngineClock m_clock;
  BandwidthManagement m_bwe{3};
  SenderBitrateEstimator m_sendEstimator{3};
  TestEncoderSide m_encoder;
  NetworkFeedback m_feedback;
  uint32_t m_uiSeq = 0;
  uint32_t m_uiCumLost = 0;
};

TEST_F(EngineBandwidthChain, CleanPathRisesInBoundedStepsThenLossCutsItBack) {
  uint32_t uiPrev = 500000;
  for (int i = 0; i < 40; ++i) {
    Step(200, 0, 40, m_encoder.m_uiSent);
    const uint32_t uiNow = m_encoder.m_changes.back().uiBitrate;
    EXPECT_LE(uiNow, uiPrev + 120000) << "step " << i << ": no rise beyond the quick step";
    EXPECT_GE(uiNow + 90000, uiPrev) << "step " << i;
    uiPrev = uiNow;
  }
  const uint32_t uiPeak = uiPrev;
  EXPECT_GT(uiPeak, 700000u) << "a clean path lets the rate climb";

  for (int i = 0; i < 30; ++i) {
    Step(200, 50, 40, m_encoder.m_uiSent * 7 / 10);
    const uint32_t uiNow = m_encoder.m_changes.back().uiBitrate;
    EXPECT_LE(uiNow, uiPrev + 30000) << "lossy step " << i;
    EXPECT_GE(uiNow + 90000, uiPrev) << "lossy step " << i << ": no cut beyond the step";
    EXPECT_EQ(m_encoder.m_changes.back().ucLoss, static_cast<uint8_t>(50 * 255.0 / 200 + 0.5));
    uiPrev = uiNow;
  }
  // The receiver still reports most of the rate arriving: the cut stops at 90 % of its
  // smoothed receive rate.
  EXPECT_LT(uiPrev, uiPeak) << "sustained loss brings the rate down";
}

TEST_F(EngineBandwidthChain, RisingRoundTripWithoutExtensionHolds) {
  // Without the receiver's extended information the round-trip trend steers the rate.
  uint32_t uiPrev = m_bwe.AvailableBandwidth();
  for (int i = 0; i < 12; ++i) {
    m_clock.AdvanceMs(1600);
    m_uiSeq += 200;
    m_feedback.OnPacketLossStatisticsUpdate(0, 0, 0, 0, 0, 0, static_cast<uint16_t>(100 + 150 * i),
                                            0, 0, m_uiSeq, 0, 0, 0);
    m_feedback.ProcessUpdateNetstatus();
    ASSERT_FALSE(m_encoder.m_changes.empty());
    EXPECT_LE(m_encoder.m_changes.back().uiBitrate, uiPrev) << "step " << i;
    uiPrev = m_encoder.m_changes.back().uiBitrate;
  }
  EXPECT_LT(uiPrev, 500000u);
}

TEST_F(EngineBandwidthChain, RisingLossWithoutReceiveRateCutsInBoundedSteps) {
  auto plain = [this](uint32_t uiLost) {
    m_clock.AdvanceMs(1600);
    m_uiSeq += 200;
    m_uiCumLost += uiLost;
    m_feedback.OnPacketLossStatisticsUpdate(static_cast<uint8_t>(uiLost * 256 / 200), 0, 0, 0, 0, 0,
                                            60, 0, 0, m_uiSeq, m_uiCumLost, 0, 0);
    m_feedback.ProcessUpdateNetstatus();
    m_encoder.m_uiSent = m_bwe.AvailableBandwidth();
    return m_bwe.AvailableBandwidth();
  };
  for (int i = 0; i < 20; ++i)
    plain(0);
  uint32_t uiPrev = m_bwe.AvailableBandwidth();
  const uint32_t uiStart = uiPrev;
  int iCuts = 0;
  for (uint32_t uiLost = 30; uiLost <= 190; uiLost += 20) {
    const uint32_t uiNow = plain(uiLost);
    EXPECT_LE(uiNow, uiPrev) << "loss " << uiLost;
    EXPECT_LE(uiPrev - uiNow, 50000u) << "loss " << uiLost << ": at most a fifth, 50 kbit/s";
    if (uiNow < uiPrev) ++iCuts;
    uiPrev = uiNow;
  }
  // Each cut of 50 kbit/s blocks the next until the estimates flatten out again.
  EXPECT_GE(iCuts, 2);
  EXPECT_LE(uiPrev, uiStart - 100000);
  EXPECT_GE(uiPrev, kMin);
}

TEST_F(EngineBandwidthChain, NothingCountedNothingChanges) {
  m_clock.AdvanceMs(2000);
  m_feedback.ProcessUpdateNetstatus();
  EXPECT_TRUE(m_encoder.m_changes.empty());
  m_clock.AdvanceMs(2000);
  m_feedback.ProcessUpdateNetstatus();
  EXPECT_TRUE(m_encoder.m_changes.empty());
}

// The RTCP receive path and the process thread at once; run under the thread sanitizer too.
TEST_F(EngineBandwidthChain, ReportsAndEstimatesFromTwoThreads) {
  std::thread feeder([this] {
    const uint8_t aucJitter[8] = {0, 7, 0, 30, 0, 0, 0, 0};
    const uint8_t aucExt[8] = {0, 3, 1, 5, 2, 1, 0x01, 0x90};
    for (uint32_t i = 1; i <= 2000; ++i) {
      m_feedback.OnPacketLossStatisticsUpdate(10, 1, 2, 3, 50, 1, 40, 0, 0, i * 20, i, 100, 0);
      m_feedback.OnReceivedAPPReport(10, NetworkFeedback::kAppName, 8, aucJitter);
      m_feedback.OnReceivedAPPReport(20, NetworkFeedback::kAppName, 8, aucExt);
      m_clock.AdvanceMs(7);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    m_feedback.ProcessUpdateNetstatus();
    EstimateOut o;
    Estimate(m_bwe, o);
    const uint32_t uiRate = m_bwe.AvailableBandwidth();
    EXPECT_GE(uiRate, kMin);
    EXPECT_LE(uiRate, kMax);
  }
  feeder.join();
}

struct AppCase {
  uint8_t ucSubType;
  uint32_t uiName;
  std::vector<uint8_t> data;
  size_t uiChanges;
  size_t uiJitterReports;
  uint16_t usExtendedReports;
  uint8_t ucLoss;  // of the net-state change, when there is one
};

class EngineBandwidthApp : public EngineBandwidthChain,
                           public ::testing::WithParamInterface<AppCase> {};

TEST_P(EngineBandwidthApp, ReportsAreReadFromTheirLayout) {
  const AppCase &c = GetParam();
  m_feedback.OnReceivedAPPReport(c.ucSubType, c.uiName, static_cast<uint16_t>(c.data.size()),
                                 c.data.data());
  ASSERT_EQ(m_encoder.m_changes.size(), c.uiChanges);
  EXPECT_EQ(m_encoder.m_jitter.size(), c.uiJitterReports);
  EXPECT_EQ(m_bwe.GetRtcpExtendRRInfoTimes(), c.usExtendedReports);
  if (c.uiChanges != 0) {
    EXPECT_TRUE(m_encoder.m_changes[0].bFromNetState);
    EXPECT_EQ(m_encoder.m_changes[0].ucLoss, c.ucLoss);
  }
  if (c.uiJitterReports != 0) {
    EXPECT_EQ(m_encoder.m_jitter[0],
              std::make_tuple(uint8_t{7}, uint16_t{0x0102}, uint16_t{0x0304}, uint16_t{0x0506}));
  }
}

constexpr uint32_t kQvgg = NetworkFeedback::kAppName;

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineBandwidthApp,
    ::testing::Values(
        // Extended report: received 0x0190 = 400 kbit/s.
        AppCase{20, kQvgg, {0, 3, 1, 5, 2, 1, 0x01, 0x90}, 0, 0, 1, 0},
        AppCase{20, kQvgg, {0, 3, 1, 5, 2, 1, 0x01}, 0, 0, 0, 0},
        AppCase{20, 0x41424344, {0, 3, 1, 5, 2, 1, 0x01, 0x90}, 0, 0, 0, 0},
        // Net state, big-endian words: state 0, lost 10 %, 400 and 500 kbit/s.
        AppCase{15, kQvgg, {0, 0, 0, 10, 0x01, 0x90, 0x01, 0xF4}, 1, 0, 0, 25},
        AppCase{15, kQvgg, {0, 0, 0, 100, 0x01, 0x90, 0x01, 0xF4}, 1, 0, 0, 255},
        AppCase{15, kQvgg, {0, 0, 0x01, 0x2C, 0x01, 0x90, 0x01, 0xF4}, 1, 0, 0, 255},
        AppCase{15, kQvgg, {0, 0, 0, 10, 0x01, 0x90, 0x01}, 0, 0, 0, 0},
        // Jitter: loss 7, big-endian jitter, audio and video bandwidth.
        AppCase{10, kQvgg, {0, 7, 1, 2, 3, 4, 5, 6}, 0, 1, 0, 0},
        AppCase{10, kQvgg, {0, 7, 1, 2, 3, 4, 5, 6, 9}, 0, 0, 0, 0},
        AppCase{99, kQvgg, {0, 7, 1, 2, 3, 4, 5, 6}, 0, 0, 0, 0}));

TEST(EngineBandwidthJitter, LowJitterCutsAtOnceThenWaitsForTheOwner) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(500, 0, 0);
  uint32_t uiBitrate = 1;
  clock.AdvanceMs(1000);
  EXPECT_EQ(bwe.UpdateRTPExtendInfo(0, 30, 0, 0, uiBitrate), 0);
  EXPECT_EQ(uiBitrate, 400000u) << "jitter value below 40 cuts to 80 %";
  clock.AdvanceMs(100);
  EXPECT_EQ(bwe.UpdateRTPExtendInfo(0, 30, 0, 0, uiBitrate), -1) << "within 300 ms";
  clock.AdvanceMs(1000);
  EXPECT_EQ(bwe.UpdateRTPExtendInfo(0, 30, 0, 0, uiBitrate), 0);
  EXPECT_EQ(uiBitrate, 0u) << "disarmed until the owner applied the estimate";
  bwe.AllowJitterReaction();
  clock.AdvanceMs(1000);
  EXPECT_EQ(bwe.UpdateRTPExtendInfo(0, 45, 0, 0, uiBitrate), 0);
  EXPECT_EQ(uiBitrate, 360000u) << "40..59 cuts to 90 %";
  for (int i = 0; i < 12; ++i) {
    clock.AdvanceMs(400);
    bwe.UpdateRTPExtendInfo(0, 150, 0, 0, uiBitrate);
  }
  EXPECT_EQ(bwe.GetAppReportTimes(), 10);
}

// ---- Auxiliary operations ------------------------------------------------------------------

// The TCP-friendly rate of RFC 3448 3.1 (b = 1, t_RTO = 4R), in bit/s; the expected values were
// worked out from the RFC's equation by hand (Python), not from this code.
TEST(EngineBandwidthAux, TfrcRateFollowsTheRfcEquation) {
  BandwidthManagement bwe(1);
  EXPECT_EQ(bwe.CalcTFRCbps(1000, 100, 51), 42924u);   // 100 ms, p = 0.2
  EXPECT_EQ(bwe.CalcTFRCbps(1200, 0, 0), 181349315u);  // below 2 counted as 1 ms, 1/255
  EXPECT_EQ(bwe.CalcTFRCbps(1200, 1, 1), 181349315u);
  EXPECT_EQ(bwe.CalcTFRCbps(1000, 100, 255), 328u);     // every packet lost
  EXPECT_EQ(bwe.CalcTFRCbps(1000, 100, 100000), 328u);  // a loss above 255 is all lost
  EXPECT_EQ(bwe.CalcTFRCbps(0, 100, 51), 0xFFFFFFFFu);
  EXPECT_EQ(bwe.CalcTFRCbps(-5, 100, 51), 0xFFFFFFFFu);
}

TEST(EngineBandwidthAux, SpreadAndNearestTime) {
  const uint32_t kValues[] = {2, 4, 4, 4, 5, 5, 7, 9};  // population deviation exactly 2
  EXPECT_EQ(BandwidthManagement::StdEv(kValues, 8), 2u);
  EXPECT_EQ(BandwidthManagement::StdEv(kValues, 0), 0u);
  EXPECT_EQ(BandwidthManagement::StdEv(nullptr, 3), 0u);
  const int64_t kTimes[] = {10, 20, 30, 40};
  struct {
    int64_t llTime;
    int iIndex;
  } const kNearest[] = {{5, 0}, {10, 0}, {24, 1}, {26, 2}, {40, 3}, {1000, 3}};
  for (const auto &c : kNearest)
    EXPECT_EQ(BandwidthManagement::FindMostClose(kTimes, 0, 3, c.llTime), c.iIndex) << c.llTime;
  EXPECT_EQ(BandwidthManagement::FindMostClose(kTimes, 2, 2, 0), 2);
  EXPECT_EQ(BandwidthManagement::FindMostClose(kTimes, 3, 2, 0), -1);
  EXPECT_EQ(BandwidthManagement::FindMostClose(nullptr, 0, 3, 0), -1);
}

// The per-estimate figures of the extended reports, read back and cleared.
TEST(EngineBandwidthAux, ExtendedReportFiguresAndLimits) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(500, 100, 800);
  uint16_t usKbps = 0;
  ASSERT_EQ(bwe.MaxConfiguredBitrate(usKbps), 0);
  EXPECT_EQ(usKbps, 800);
  bwe.SetSendBitrate(500, 0, 0);
  ASSERT_EQ(bwe.MaxConfiguredBitrate(usKbps), 0);
  EXPECT_EQ(usKbps, 0xFFFF) << "no upper limit";
  EXPECT_EQ(bwe.GetAverageResidulPacketLoss(), 0) << "no report yet";
  ASSERT_EQ(bwe.UpdateAPPEtendRRAndSendBitrate(400000, 10, 3, 2, 5, 20, 300000), 0);
  ASSERT_EQ(bwe.UpdateAPPEtendRRAndSendBitrate(400000, 15, 7, 1, 4, 25, 300000), 0);
  EXPECT_EQ(bwe.GetAverageResidulPacketLoss(), 13);  // 25 / 2 + 0.5
  EXPECT_EQ(bwe.GetAverageResidulFrametLoss(), 23);  // 45 / 2 + 0.5
  EXPECT_EQ(bwe.GetMaxContinueLossNumber(), 7);
  uint16_t us2 = 0, us3 = 0;
  bwe.GetMaxContinueLossNumberInMultiFrame(us2, us3);
  EXPECT_EQ(us2, 2);
  EXPECT_EQ(us3, 5);
  bwe.ResetRTPRRReportInternal();
  EXPECT_EQ(bwe.GetRtcpExtendRRInfoTimes(), 0);
  EXPECT_EQ(bwe.GetAverageResidulPacketLoss(), 0);
  EXPECT_EQ(bwe.GetMaxContinueLossNumber(), 0);
  uint32_t uiRate = 0;
  uint8_t ucLoss = 0;
  uint16_t usRtt = 0;
  ASSERT_EQ(bwe.UpdateBandwidthEstimate(300, 900, uiRate, ucLoss, usRtt), 0);
  EXPECT_EQ(bwe.GetEstimateKbitMin(), 300);
  EXPECT_EQ(bwe.GetMaxEstimateKbit(), 900);
  EXPECT_EQ(bwe.GetAverageLossLongtime(), 60) << "the filtered losses start at 60";
  EXPECT_EQ(bwe.SetSessionStarting(1), 0);
  // Every average-send entry is the start rate, every raw loss 60: the rate at that loss.
  bwe.SetSendBitrate(100, 0, 0);
  EXPECT_EQ(bwe.GetMaxBwAtMinLoss(), 2500000u * 60 / 255);
  bwe.SetSendBitrate(1000, 0, 0);
  EXPECT_EQ(bwe.GetMaxBwAtMinLoss(), 1000000u);
}

// The earlier improve check proposes a rate and keeps the current one: two cuts to 90 % while the
// loss stays above the background level (5 s apart), then, 15 s after the second, the loss is
// taken as the background; quiet checks raise by a twentieth every second time.
TEST(EngineBandwidthAux, EarlierImproveCheckProposesWithoutChanging) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(1000, 0, 0);  // the losses start at 60, the background level at 0
  struct Step {
    int64_t llAtMs;
    uint32_t uiProposed;
  } const kSteps[] = {
      {10000, 900000},   // lossy, first cut (no receive rate known: of the current rate)
      {14000, 1000000},  // within 5 s: kept
      {15001, 900000},   // second cut
      {25000, 1000000},  // within 15 s of the second cut
      {30002, 1000000},  // third lossy check: 60 becomes the background level
      {34000, 1000000},  // within 5 s of that decision
      {35003, 1000000},  // quiet, first time
      {35004, 1030000},  // quiet, second time: + min(max(5 %, 10,000), 30,000)
      {35005, 1000000},  // quiet, first time again
  };
  for (const Step &step : kSteps) {
    SCOPED_TRACE(step.llAtMs);
    EXPECT_EQ(bwe.UpdateBitrateByReportOfRTCP(step.llAtMs), step.uiProposed);
    EXPECT_EQ(bwe.AvailableBandwidth(), 1000000u);
  }
}

// Round-trip samples from receiver reports (no jitter: each sample is its round trip) steer the
// trend and the upward checks.
TEST(EngineBandwidthAux, RoundTripTrendAndUpwardChecks) {
  struct TrendCase {
    const char *pszName;
    uint16_t ausRtt[3];  // oldest first
    int iTrend;
    bool bCanUpAtHighRtt;
  };
  const TrendCase kCases[] = {
      {"Flat", {100, 100, 100}, 2, false},
      {"Falling", {300, 150, 100}, 4, true},  // s0 100 < s1 150 < s2 300: the past was higher
      {"SlowlyRising", {150, 120, 100}, 3, false},
      {"JumpBefore", {100, 250, 100}, 4, true},
  };
  for (const TrendCase &c : kCases) {
    SCOPED_TRACE(c.pszName);
    ManualEngineClock clock;
    BandwidthManagement bwe(1);
    uint32_t uiSeq = 0;
    for (uint16_t usRtt : c.ausRtt) {
      clock.AdvanceMs(400);
      uiSeq += 20;
      ASSERT_EQ(
          bwe.UpdatePacketLoss(uiSeq, 0, 0, usRtt, 0, 0, 500000, 0, STRU_ExtendRRBlockInfo{}, 0),
          0);
    }
    EXPECT_EQ(bwe.RttChangeTrend(), c.iTrend);
    EXPECT_EQ(bwe.CanUpEstimate(BandwidthManagement::kRttBoundMs + 10, 500000, 500000),
              c.bCanUpAtHighRtt);
    EXPECT_TRUE(bwe.CanUpEstimate(BandwidthManagement::kRttBoundMs, 500000, 500000));
    EXPECT_FALSE(bwe.CanUpEstimate(100, 500000, 600001)) << "the second rate far above";
  }
}

// Jitter cuts fill the estimated-rate history: a newer rate below older ones.
TEST(EngineBandwidthAux, EstimateHistoryChecks) {
  ManualEngineClock clock;
  BandwidthManagement bwe(1);
  bwe.SetSendBitrate(1000, 0, 0);
  EXPECT_TRUE(bwe.CanUpEstimate());
  EXPECT_FALSE(bwe.EstimateBwDecrease(60, 0)) << "a flat history";
  uint32_t uiRate = 0;
  for (int i = 0; i < 2; ++i) {
    clock.AdvanceMs(1000);
    ASSERT_EQ(bwe.UpdateRTPExtendInfo(0, 30, 0, 0, uiRate), 0);
    bwe.AllowJitterReaction();
  }
  EXPECT_EQ(uiRate, 640000u);  // 1,000,000 x 0.8 x 0.8: history 640k, 800k, 1M ...
  EXPECT_TRUE(bwe.EstimateBwDecrease(2, 100000));
  EXPECT_FALSE(bwe.EstimateBwDecrease(2, 200000));
  EXPECT_TRUE(bwe.EstimateBwDecrease(3, 200000));
  EXPECT_FALSE(bwe.EstimateBwDecrease(60, 400000));
  EXPECT_TRUE(bwe.CanUpEstimate()) << "older rates above the newest never block";
  EXPECT_FALSE(bwe.AvgSentDecrease(60, 0)) << "no send rate reported";
  EXPECT_EQ(bwe.CalcCorrelOfLossandBw(10), 0.0) << "flat send rates: no deviation";
  EXPECT_EQ(bwe.CalcCorrelOfRTTandBw(0), 0.0);
  // Three reports: rising round trips against a falling estimate history.
  uint32_t uiSeq = 0;
  for (uint16_t usRtt : {300, 200, 100}) {
    clock.AdvanceMs(400);
    uiSeq += 20;
    ASSERT_EQ(
        bwe.UpdatePacketLoss(uiSeq, 0, 0, usRtt, 0, 0, 500000, 0, STRU_ExtendRRBlockInfo{}, 0), 0);
  }
  // Newest first: estimates 640k, 800k, 1M against samples 100, 200, 300.
  EXPECT_NEAR(bwe.CalcCorrelOfRTTandBw(3), 0.99795, 1e-4);  // worked out by hand
}

// Key-frame requests, with the owner recording what was sent.
class TestRequestOwner : public KeyFrameRequestOwner {
 public:
  int SendRtcpKeyFrameRequest(uint32_t uiFlags, uint16_t usRtt) override {
    m_sent.push_back(uiFlags);
    m_usLastRtt = usRtt;
    return 0;
  }
  int SendRTPIntraRequest() override {
    m_sent.push_back(1);
    return 0;
  }
  uint16_t RttToRemote() override { return 33; }
  int GetIsReceivePLI() override { return 0; }
  int GetIsReceiveFIR() override { return m_iFir; }
  int GetIsReceiveFIRH261() override { return 0; }
  void SetIsIDRComedFlag(int iValue) override { m_iIdr = iValue; }
  int GetIsIDRCome() override { return m_iIdr; }

  std::vector<uint32_t> m_sent;
  uint16_t m_usLastRtt = 0;
  int m_iIdr = 0;
  int m_iFir = 0;
};

constexpr uint32_t kFir = KeyFrameRequestOwner::kFlagFir;
constexpr uint32_t kFirH261 = KeyFrameRequestOwner::kFlagFirH261;

TEST(EngineKeyFrameRequest, AutomaticModeFallsBackWhenNoKeyFrameArrives) {
  ManualEngineClock clock;
  TestRequestOwner owner;
  KeyFrameRequester req(1, owner);
  req.SetKeyFrameRequestMethod(vxe_engine::kKeyFrameReqAuto);
  EXPECT_EQ(req.RequestKeyFrame(3), 0);
  clock.AdvanceMs(500);
  EXPECT_EQ(req.RequestKeyFrame(3), 0);
  clock.AdvanceMs(2000);
  EXPECT_EQ(req.RequestKeyFrame(3), 0);
  EXPECT_EQ(req.CurrentMethod(), vxe_engine::kKeyFrameReqFirH261);
  EXPECT_EQ(req.RequestKeyFrame(3), 0);
  EXPECT_EQ(owner.m_sent, (std::vector<uint32_t>{kFir, kFir, kFirH261, kFirH261}));
  EXPECT_EQ(owner.m_usLastRtt, 33);
}

TEST(EngineKeyFrameRequest, AutomaticModeRestartsThreeCyclesThenSettlesOnFir) {
  ManualEngineClock clock;
  TestRequestOwner owner;
  KeyFrameRequester req(1, owner);
  req.SetKeyFrameRequestMethod(vxe_engine::kKeyFrameReqAuto);
  for (int i = 0; i < 5; ++i) {
    clock.AdvanceMs(300);
    owner.m_iIdr = 1;  // the remote answers every request within the window
    req.RequestKeyFrame(3);
  }
  EXPECT_EQ(req.CurrentMethod(), vxe_engine::kKeyFrameReqFirRtcp);
  // A first request, three restarts each sending a new first request, and the final FIR.
  EXPECT_EQ(owner.m_sent, (std::vector<uint32_t>(5, kFir)));
  clock.AdvanceMs(5000);
  req.RequestKeyFrame(3);
  EXPECT_EQ(owner.m_sent.back(), kFir);
}

TEST(EngineKeyFrameRequest, MethodsAndPliSwitch) {
  ManualEngineClock clock;
  TestRequestOwner owner;
  KeyFrameRequester req(1, owner);
  EXPECT_EQ(req.RequestKeyFrame(3), 0) << "no method: nothing sent";
  EXPECT_TRUE(owner.m_sent.empty());
  req.SetKeyFrameRequestMethod(vxe_engine::kKeyFrameReqRtpIntra);
  req.EnablePLI(1);
  req.RequestKeyFrame(3);
  req.EnablePLI(0);
  EXPECT_EQ(req.CurrentMethod(), vxe_engine::kKeyFrameReqRtpIntra);
  req.RequestKeyFrame(3);
  req.SetKeyFrameRequestMethod(static_cast<vxe_engine::KeyFrameRequestMethod>(9));
  EXPECT_EQ(req.RequestKeyFrame(3), -1);
  EXPECT_EQ(owner.m_sent, (std::vector<uint32_t>{KeyFrameRequestOwner::kFlagPli, 1}));
}

TEST(EngineKeyFrameRequest, AutomaticModeFollowsTheRemotesFir) {
  ManualEngineClock clock;
  TestRequestOwner owner;
  owner.m_iFir = 1;
  KeyFrameRequester req(1, owner);
  req.SetKeyFrameRequestMethod(vxe_engine::kKeyFrameReqAuto);
  req.RequestKeyFrame(3);
  EXPECT_EQ(req.CurrentMethod(), vxe_engine::kKeyFrameReqFirRtcp);
  EXPECT_EQ(owner.m_sent, (std::vector<uint32_t>{kFir}));
}

}  // namespace
