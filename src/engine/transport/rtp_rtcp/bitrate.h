// Send and receive rate windows: Bitrate (bit and packet rates over a ring of ten windows of
// about a second) and BitRateStats (a 2-second sliding byte window). One owner lock guards each.
#ifndef LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BITRATE_H
#define LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BITRATE_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <utility>

#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"

namespace vxe_engine {

class Bitrate {
 public:
  Bitrate();
  void Init();
  void Update(int iBytes);
  // Closes the open window once more than 1000 ms passed.
  void Process();
  void ProcessAt(uint32_t uiNowMs);
  uint32_t PacketRate() const { return m_uiPacketRate; }
  uint32_t BitrateNow() const;
  uint32_t BitrateNowAt(uint32_t uiNowMs) const;
  uint32_t BitrateLast(VieStatusType eType) const;
  void SetBitRateSessionStarting(int iStarting);
  float BytesTotal() const { return m_fTotalBytes; }
  // The bytes counted since Init as kbit/s over a session of uiIntervalMs (not 0), held at the
  // largest 16-bit figure rather than wrapped.
  uint16_t SessionKbit(uint32_t uiIntervalMs) const;

 private:
  static constexpr int kWindows = 10;
  int m_iStarting = 0;
  float m_fTotalBytes = 0;
  // Read by statistics queries on other threads while the process thread closes a window.
  std::atomic<uint32_t> m_uiPacketRate{0};
  std::atomic<uint32_t> m_uiBitrate{0};
  std::atomic<uint32_t> m_uiMax{0}, m_uiMin{0}, m_uiAverage{0};
  int64_t m_llSum = 0, m_llSamples = 0;
  uint8_t m_ucIndex = 0;
  uint32_t m_auiPacketRate[kWindows] = {};
  uint32_t m_auiBitrate[kWindows] = {};
  uint32_t m_auiLength[kWindows] = {};
  uint32_t m_uiLastCloseMs = 0;
  uint32_t m_uiBytes = 0;
  uint32_t m_uiPackets = 0;
};

class BitRateStats {
 public:
  void Init();
  void Update(uint32_t uiBytes, int64_t llNowMs);
  void EraseOld(int64_t llNowMs);
  uint32_t BitRate(int64_t llNowMs);

 private:
  std::deque<std::pair<uint32_t, int64_t>> m_samples;
  uint32_t m_uiBytes = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_RTP_RTCP_BITRATE_H
