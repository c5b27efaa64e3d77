// Over-use detection and remote rate control: a Kalman filter over frame inter-arrival times
// that classifies the path as normal, over-using or under-using, and the rate control that turns
// those signals and the incoming bit rate (bit/s) into a target bit rate.
//
// Threads: none of their own; each owner serialises its calls.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_OVERUSE_DETECTOR_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_OVERUSE_DETECTOR_H

#include <cstdint>
#include <deque>

#include "engine/transport/utility/rtp_utility.h"

namespace vxe_engine {

enum BandwidthUsage : int { kBwNormal = 0, kBwOverusing = 1, kBwUnderusing = 2 };
enum RateControlState : int { kRcHold = 0, kRcIncrease = 1, kRcDecrease = 2 };
enum RateControlRegion : int { kRcNearMax = 0, kRcAboveMax = 1, kRcMaxUnknown = 2 };

struct RateControlInput {
  BandwidthUsage _bwState = kBwNormal;
  uint32_t _incomingBitRate = 0;
  double _noiseVar = 1.0;
};

class OverUseDetector {
 public:
  OverUseDetector();
  void Reset();
  // 1 when this packet completed a frame, else 0; the packet arrived at llNowMs.
  int Update(const VxeRTPHeader &header, uint16_t usPacketSize);
  int UpdateAt(const VxeRTPHeader &header, uint16_t usPacketSize, int64_t llNowMs);
  BandwidthUsage State() const { return m_eHypothesis; }
  double NoiseVar() const { return m_dVarNoise; }
  double CurrentDrift() const { return 1.0; }
  void SetRateControlRegion(RateControlRegion eRegion);
  double Offset() const { return m_dOffset; }

 private:
  struct Frame {
    uint32_t size = 0;
    int64_t completeTimeMs = -1;
    int64_t timestamp = -1;
  };
  static bool OldTimestamp(uint32_t uiNew, uint32_t uiExisting, bool &bWrapped);
  void UpdateKalman(int64_t llTDelta, double dTsDelta, uint32_t uiSize, uint32_t uiPrevSize);
  void Detect(double dTsDelta);

  Frame m_current, m_previous;
  uint16_t m_usNumDeltas = 0;
  double m_dSlope = 1.0 / 64;
  double m_dOffset = 0;
  double m_adE[2][2] = {{100, 0}, {0, 1e-1}};
  double m_adProcessNoise[2] = {1e-10, 1e-2};
  double m_dAvgNoise = 0;
  double m_dVarNoise = 500;
  double m_dThreshold = 25;
  std::deque<double> m_tsDeltaHist;  // at most 60
  double m_dPrevOffset = 0;
  double m_dTimeOverUsing = -1;
  uint16_t m_usOverUseCounter = 0;
  BandwidthUsage m_eHypothesis = kBwNormal;
};

class RemoteRateControl {
 public:
  RemoteRateControl() = default;
  void Reset();
  int32_t SetConfiguredBitRates(uint32_t uiMinBps, uint32_t uiMaxBps);
  RateControlRegion Update(const RateControlInput &input, int &iFirstOverUse);
  RateControlRegion UpdateAt(const RateControlInput &input, int &iFirstOverUse, int64_t llNowMs);
  uint32_t TargetBitRate(uint32_t uiRttMs);
  uint32_t TargetBitRateAt(uint32_t uiRttMs, int64_t llNowMs);
  void ChangeRegion(RateControlRegion eRegion);
  void ChangeState(RateControlState eState) { m_eState = eState; }
  RateControlState State() const { return m_eState; }
  uint32_t CurrentBitRate() const { return m_uiCurrentBitRate; }

 private:
  uint32_t ChangeBitRate(uint32_t uiCurrent, uint32_t uiIncoming, double dNoiseVar,
                         uint32_t uiRttMs, int64_t llNowMs);
  double RateIncreaseFactor(int64_t llNowMs, int64_t llLastMs, uint32_t uiReactionMs,
                            double dNoiseVar) const;
  void UpdateChangePeriod(int64_t llNowMs);
  void UpdateMaxBitRateEstimate(float fKbps);

  uint32_t m_uiMinConfigured = 30000;
  uint32_t m_uiMaxConfigured = 30000000;
  uint32_t m_uiCurrentBitRate = 30000000;
  uint32_t m_uiMaxHoldRate = 0;
  float m_fAvgMaxBitRate = -1.0f;
  float m_fVarMaxBitRate = 0.4f;
  RateControlState m_eState = kRcHold;
  RateControlRegion m_eRegion = kRcMaxUnknown;
  int64_t m_llLastBitRateChange = -1;
  RateControlInput m_input;
  int m_iUpdated = 0;
  int64_t m_llTimeFirstIncoming = -1;
  int m_iInitialized = 0;
  float m_fAvgChangePeriod = 1000.0f;
  int64_t m_llLastChangeMs = -1;
  float m_fBeta = 0.9f;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_OVERUSE_DETECTOR_H
