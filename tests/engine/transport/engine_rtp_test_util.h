// A test Transport that keeps every packet the sender hands it, and helpers to read them back.
#ifndef LUMORA_TESTS_ENGINE_TRANSPORT_ENGINE_RTP_TEST_UTIL_H
#define LUMORA_TESTS_ENGINE_TRANSPORT_ENGINE_RTP_TEST_UTIL_H

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"

class RecordingTransport : public vxe_engine::Transport {
 public:
  int SendPacket(int, const void *pData, int iLength, int iLastPacket, int iKeyFrame,
                 int) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_iFail != 0) return 0;
    const auto *p = static_cast<const uint8_t *>(pData);
    m_packets.emplace_back(p, p + iLength);
    m_lastFlags.push_back(iLastPacket);
    m_keyFlags.push_back(iKeyFrame);
    return iLength;
  }
  std::vector<std::vector<uint8_t>> Packets() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_packets;
  }
  std::vector<int> KeyFlags() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_keyFlags;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_packets.clear();
    m_lastFlags.clear();
    m_keyFlags.clear();
  }
  void SetFail(int iFail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_iFail = iFail;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::vector<uint8_t>> m_packets;
  std::vector<int> m_lastFlags;
  std::vector<int> m_keyFlags;
  int m_iFail = 0;
};

// Fields of an RTP packet written from RFC 3550 (no extension unless stated).
inline uint16_t RtpSeq(const std::vector<uint8_t> &p) {
  return static_cast<uint16_t>((p[2] << 8) | p[3]);
}
inline uint32_t RtpTs(const std::vector<uint8_t> &p) {
  return (uint32_t{p[4]} << 24) | (uint32_t{p[5]} << 16) | (uint32_t{p[6]} << 8) | p[7];
}
inline uint32_t RtpSsrc(const std::vector<uint8_t> &p) {
  return (uint32_t{p[8]} << 24) | (uint32_t{p[9]} << 16) | (uint32_t{p[10]} << 8) | p[11];
}
inline bool RtpMarker(const std::vector<uint8_t> &p) {
  return (p[1] & 0x80) != 0;
}
inline size_t RtpHeaderLen(const std::vector<uint8_t> &p) {
  size_t n = 12 + 4 * (p[0] & 0x0F);
  if ((p[0] & 0x10) != 0) n += 4 + 4 * ((p[n + 2] << 8) | p[n + 3]);
  return n;
}

// An RTP packet (RFC 3550): version 2, no extension unless given, padding bytes at the end.
inline std::vector<uint8_t> Rtp(uint16_t usSeq, uint32_t uiTs, uint32_t uiSsrc, uint8_t ucPt,
                                bool bMarker, const std::vector<uint8_t> &payload,
                                const std::vector<uint32_t> &csrcs = {}, uint8_t ucPadding = 0) {
  std::vector<uint8_t> p = {static_cast<uint8_t>(0x80 | (ucPadding != 0 ? 0x20 : 0) | csrcs.size()),
                            static_cast<uint8_t>((bMarker ? 0x80 : 0) | ucPt),
                            static_cast<uint8_t>(usSeq >> 8),
                            static_cast<uint8_t>(usSeq),
                            static_cast<uint8_t>(uiTs >> 24),
                            static_cast<uint8_t>(uiTs >> 16),
                            static_cast<uint8_t>(uiTs >> 8),
                            static_cast<uint8_t>(uiTs),
                            static_cast<uint8_t>(uiSsrc >> 24),
                            static_cast<uint8_t>(uiSsrc >> 16),
                            static_cast<uint8_t>(uiSsrc >> 8),
                            static_cast<uint8_t>(uiSsrc)};
  for (uint32_t c : csrcs)
    for (int s = 24; s >= 0; s -= 8)
      p.push_back(static_cast<uint8_t>(c >> s));
  p.insert(p.end(), payload.begin(), payload.end());
  for (uint8_t i = 1; i <= ucPadding; ++i)
    p.push_back(i == ucPadding ? ucPadding : 0);
  return p;
}

#endif  // LUMORA_TESTS_ENGINE_TRANSPORT_ENGINE_RTP_TEST_UTIL_H
