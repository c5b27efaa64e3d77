#include "engine/transport/utility/rtp_utility.h"

#include <strings.h>
#include <sys/time.h>

#include <cstring>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {
namespace ModuleRTPUtility {

namespace {

constexpr uint8_t kRtpVersion = 2;
constexpr uint16_t kOneByteHeaderProfile = 0xBEDE;  // RFC 5285
constexpr uint8_t kFirRtcpType = 192;               // RFC 2032 full intra request
constexpr uint8_t kRtcpFirstType = 200;             // SR
constexpr uint8_t kRtcpLastType = 207;              // XR
constexpr uint8_t kNoCvo = 255;
constexpr uint32_t kMsToFraction = 4294967u;  // 2^32 / 1000, truncated

#define RTPU_REFUSE(...)                                        \
  do {                                                          \
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, __VA_ARGS__); \
    return 0;                                                   \
  } while (0)

}  // namespace

uint32_t GetTimeInMS() {
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(stNow.tv_sec) * 1000 + stNow.tv_usec / 1000);
}

int CurrentNTP(uint32_t &uiSeconds, uint32_t &uiFraction) {
  struct timeval stNow = {};
  (void)gettimeofday(&stNow, nullptr);
  uiSeconds = static_cast<uint32_t>(stNow.tv_sec) + kNtpJan1970;
  uiFraction = static_cast<uint32_t>(stNow.tv_usec / 1000) * kMsToFraction;
  return 0;
}

uint32_t ConvertNTPTimeToMS(uint32_t uiSeconds, uint32_t uiFraction) {
  const float fMs = static_cast<float>(uiFraction) * (1.0f / 4294967296.0f) * 1000.0f;
  return uiSeconds * 1000u + static_cast<uint32_t>(fMs);
}

uint32_t NtpToRtp(uint32_t uiSeconds, uint32_t uiFraction, uint32_t uiFrequency) {
  const float fTicks =
      static_cast<float>(uiFraction) * (1.0f / 4294967296.0f) * static_cast<float>(uiFrequency);
  return uiSeconds * uiFrequency + static_cast<uint32_t>(fTicks);
}

uint32_t CurrentRTP(uint32_t uiFrequency) {
  uint32_t uiSeconds = 0, uiFraction = 0;
  (void)CurrentNTP(uiSeconds, uiFraction);
  return NtpToRtp(uiSeconds, uiFraction, uiFrequency);
}

void AssignUWord32ToBuffer(uint8_t *pDst, uint32_t uiValue) {
  pDst[0] = static_cast<uint8_t>(uiValue >> 24);
  pDst[1] = static_cast<uint8_t>(uiValue >> 16);
  pDst[2] = static_cast<uint8_t>(uiValue >> 8);
  pDst[3] = static_cast<uint8_t>(uiValue);
}

void AssignUWord24ToBuffer(uint8_t *pDst, uint32_t uiValue) {
  pDst[0] = static_cast<uint8_t>(uiValue >> 16);
  pDst[1] = static_cast<uint8_t>(uiValue >> 8);
  pDst[2] = static_cast<uint8_t>(uiValue);
}

void AssignUWord16ToBuffer(uint8_t *pDst, uint16_t usValue) {
  pDst[0] = static_cast<uint8_t>(usValue >> 8);
  pDst[1] = static_cast<uint8_t>(usValue);
}

uint32_t BufferToUWord32(const uint8_t *pSrc) {
  return (uint32_t{pSrc[0]} << 24) | (uint32_t{pSrc[1]} << 16) | (uint32_t{pSrc[2]} << 8) | pSrc[3];
}

uint32_t BufferToUWord24(const uint8_t *pSrc) {
  return (uint32_t{pSrc[0]} << 16) | (uint32_t{pSrc[1]} << 8) | pSrc[2];
}

uint16_t BufferToUWord16(const uint8_t *pSrc) {
  return static_cast<uint16_t>((pSrc[0] << 8) | pSrc[1]);
}

int StringCompare(const char *pszA, const char *pszB, uint32_t uiLength) {
  if (pszA == nullptr || pszB == nullptr) return 0;
  return strncasecmp(pszA, pszB, uiLength) == 0 ? 1 : 0;
}

RTPHeaderParser::RTPHeaderParser(const uint8_t *pPacket, uint32_t uiLength)
    : m_pBegin(pPacket), m_uiLength(pPacket != nullptr ? uiLength : 0) {}

int RTPHeaderParser::RTCP() const {
  if (m_uiLength < 2) return 0;
  const uint8_t ucType = m_pBegin[1];
  return ucType == kFirRtcpType || (ucType >= kRtcpFirstType && ucType <= kRtcpLastType) ? 1 : 0;
}

int RTPHeaderParser::Parse(VxeRTPHeader &stHeader, uint8_t ucCvoId) const {
  lumora::ByteReader in(m_pBegin, m_uiLength);
  if (m_uiLength < 12) RTPU_REFUSE("length:%d < 12", static_cast<int>(m_uiLength));
  uint8_t ucB0 = 0, ucB1 = 0;
  uint16_t usSeq = 0;
  uint32_t uiTs = 0, uiSsrc = 0;
  (void)(in.ReadU8(&ucB0) && in.ReadU8(&ucB1) && in.ReadU16(&usSeq) && in.ReadU32(&uiTs) &&
         in.ReadU32(&uiSsrc));
  if ((ucB0 >> 6) != kRtpVersion) RTPU_REFUSE("V:%d != 2", ucB0 >> 6);
  const uint8_t ucCsrcs = ucB0 & 0x0F;
  if (in.Remaining() < size_t{4} * ucCsrcs) {
    RTPU_REFUSE("(ptr:0x%x + CSRCocts:%d) > _ptrRTPDataEnd:0x%x", 12u, 4 * ucCsrcs,
                static_cast<unsigned>(m_uiLength));
  }
  VxeRTPHeader stOut = {};
  stOut.markerBit = ucB1 >> 7;
  stOut.payloadType = ucB1 & 0x7F;
  stOut.sequenceNumber = usSeq;
  stOut.timestamp = uiTs;
  stOut.ssrc = uiSsrc;
  stOut.numCSRCs = ucCsrcs;
  stOut.numEnergy = ucCsrcs;
  for (uint8_t i = 0; i < ucCsrcs; ++i)
    (void)in.ReadU32(&stOut.arrOfCSRCs[i]);
  stOut.paddingLength = (ucB0 & 0x20) != 0 ? m_pBegin[m_uiLength - 1] : 0;
  stOut.headerLength = static_cast<uint16_t>(12 + 4 * ucCsrcs);
  stOut.orientation = kNoCvo;
  stOut.extension = stHeader.extension;  // untouched without an extension
  if ((ucB0 & 0x10) == 0) {
    stHeader = stOut;
    return 1;
  }
  uint16_t usProfile = 0, usWords = 0;
  if (in.Remaining() < 4) RTPU_REFUSE("remain: %d < 4", static_cast<int>(in.Remaining()));
  (void)(in.ReadU16(&usProfile) && in.ReadU16(&usWords));
  const size_t uiExtLen = size_t{4} * usWords;
  if (in.Remaining() < uiExtLen) {
    RTPU_REFUSE("remain:%d < (4 + XLen:%d)", static_cast<int>(in.Remaining() + 4),
                static_cast<int>(uiExtLen));
  }
  lumora::ByteReader ext;
  (void)in.TakeSub(uiExtLen, &ext);
  if (usProfile == kOneByteHeaderProfile && uiExtLen != 0) {
    uint8_t ucElement = 0;
    while (ext.ReadU8(&ucElement)) {
      const uint8_t ucId = ucElement >> 4;
      const size_t uiDataLen = static_cast<size_t>(ucElement & 0x0F) + 1;
      if (ucId == ucCvoId && ucCvoId != kNoCvo) {
        uint8_t ucCvo = 0;
        if (!ext.ReadU8(&ucCvo)) break;
        stOut.camera = (ucCvo >> 3) & 1;
        stOut.flip = (ucCvo >> 2) & 1;
        stOut.orientation = ucCvo & 3;
        break;
      }
      if (!ext.Skip(uiDataLen)) break;
    }
  }
  stOut.extension = 1;
  stOut.extensionLength = static_cast<uint8_t>(uiExtLen);
  stOut.headerLength = static_cast<uint16_t>(16 + 4 * ucCsrcs + uiExtLen);
  stHeader = stOut;
  return 1;
}

}  // namespace ModuleRTPUtility
}  // namespace vxe_engine
