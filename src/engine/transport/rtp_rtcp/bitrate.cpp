#include "engine/transport/rtp_rtcp/bitrate.h"

#include <cstring>

#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint32_t kWindowMs = 1000;
constexpr uint32_t kStaleMs = 10001;
constexpr int64_t kSlidingWindowMs = 2000;

}  // namespace

Bitrate::Bitrate() {
  Init();
}

void Bitrate::Init() {
  m_iStarting = 0;
  m_fTotalBytes = 0;
  m_uiPacketRate = 0;
  m_uiBitrate = 0;
  m_uiMax = 0;
  m_uiMin = 0;
  m_uiAverage = 0;
  m_llSum = m_llSamples = 0;
  m_ucIndex = 0;
  std::memset(m_auiPacketRate, 0, sizeof m_auiPacketRate);
  std::memset(m_auiBitrate, 0, sizeof m_auiBitrate);
  std::memset(m_auiLength, 0, sizeof m_auiLength);
  m_uiLastCloseMs = 0;
  m_uiBytes = m_uiPackets = 0;
}

void Bitrate::Update(int iBytes) {
  if (iBytes <= 0) return;
  m_uiBytes += static_cast<uint32_t>(iBytes);
  ++m_uiPackets;
  m_fTotalBytes += static_cast<float>(iBytes);
}

uint16_t Bitrate::SessionKbit(uint32_t uiIntervalMs) const {
  if (uiIntervalMs == 0) return 0;
  // Bytes per millisecond x 8 is kbit/s. In double, and held at 16 bits: a float total past the
  // int range, or a long fast session, must not wrap to a small figure.
  const double dKbit = static_cast<double>(m_fTotalBytes) * 8.0 / uiIntervalMs;
  return dKbit >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(dKbit);
}

void Bitrate::Process() {
  ProcessAt(ModuleRTPUtility::GetTimeInMS());
}

void Bitrate::ProcessAt(uint32_t uiNowMs) {
  const uint32_t uiElapsed = uiNowMs - m_uiLastCloseMs;
  if (uiElapsed <= kWindowMs) return;
  if (uiElapsed >= kStaleMs) {
    m_uiBytes = m_uiPackets = 0;
    m_uiLastCloseMs = uiNowMs;
    return;
  }
  m_auiPacketRate[m_ucIndex] = static_cast<uint32_t>(uint64_t{m_uiPackets} * 1000 / uiElapsed);
  m_auiBitrate[m_ucIndex] = static_cast<uint32_t>(uint64_t{m_uiBytes} * 1000 / uiElapsed * 8);
  m_auiLength[m_ucIndex] = uiElapsed;
  m_ucIndex = static_cast<uint8_t>((m_ucIndex + 1) % kWindows);
  m_uiBytes = m_uiPackets = 0;
  m_uiLastCloseMs = uiNowMs;
  uint64_t ullPackets = 0, ullBits = 0, ullLength = 0;
  for (int i = 0; i < kWindows; ++i) {
    ullPackets += uint64_t{m_auiPacketRate[i]} * m_auiLength[i];
    ullBits += uint64_t{m_auiBitrate[i]} * m_auiLength[i];
    ullLength += m_auiLength[i];
  }
  if (ullLength != 0) {
    m_uiPacketRate = static_cast<uint32_t>(ullPackets / ullLength);
    m_uiBitrate = static_cast<uint32_t>(ullBits / ullLength);
  }
  const uint32_t uiBitrate = m_uiBitrate;
  if (uiBitrate == 0 && m_llSamples == 0) return;
  ++m_llSamples;
  if (m_llSamples == 1) {
    m_uiMax = uiBitrate;
    m_uiMin = uiBitrate;
    m_uiAverage = uiBitrate;
    m_llSum = uiBitrate;
    return;
  }
  if (uiBitrate > m_uiMax) m_uiMax = uiBitrate;
  if (uiBitrate < m_uiMin) m_uiMin = uiBitrate;
  m_llSum += uiBitrate;
  m_uiAverage = static_cast<uint32_t>(m_llSum / m_llSamples);
}

uint32_t Bitrate::BitrateNow() const {
  return BitrateNowAt(ModuleRTPUtility::GetTimeInMS());
}

uint32_t Bitrate::BitrateNowAt(uint32_t uiNowMs) const {
  const uint32_t uiElapsed = uiNowMs - m_uiLastCloseMs;
  if (uiElapsed >= kStaleMs) return m_uiBitrate;
  return static_cast<uint32_t>((uint64_t{m_uiBytes} * 8000 + uint64_t{m_uiBitrate.load()} * 1000) /
                               (uint64_t{uiElapsed} + 1000));
}

uint32_t Bitrate::BitrateLast(VieStatusType eType) const {
  switch (eType) {
    case kVieStatusCurrent:
      return m_uiBitrate;
    case kVieStatusAverage:
      return m_uiAverage;
    case kVieStatusMin:
      return m_uiMin;
    case kVieStatusMax:
      return m_uiMax;
  }
  return 0;
}

void Bitrate::SetBitRateSessionStarting(int iStarting) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0xFFFF, "_isStarting:%d isStarting:%d", m_iStarting,
            iStarting);
  m_iStarting = iStarting;
}

void BitRateStats::Init() {
  m_samples.clear();
  m_uiBytes = 0;
}

void BitRateStats::Update(uint32_t uiBytes, int64_t llNowMs) {
  m_samples.emplace_back(uiBytes, llNowMs);
  m_uiBytes += uiBytes;
  EraseOld(llNowMs);
}

void BitRateStats::EraseOld(int64_t llNowMs) {
  while (!m_samples.empty() && llNowMs - m_samples.front().second > kSlidingWindowMs) {
    m_uiBytes -= m_samples.front().first;
    m_samples.pop_front();
  }
}

uint32_t BitRateStats::BitRate(int64_t llNowMs) {
  EraseOld(llNowMs);
  int64_t llSpan = m_samples.empty() ? 1000 : llNowMs - m_samples.front().second;
  if (llSpan == 0) llSpan = 1000;
  return static_cast<uint32_t>(m_uiBytes * 8.0 * 1000 / static_cast<double>(llSpan) + 0.5);
}

}  // namespace vxe_engine
