// Helpers shared by the engine's RTP and RTCP code: clocks, big-endian byte order, name
// comparison and the RTP header parser (RFC 3550 with the RFC 5285 one-byte extension that
// carries the video orientation).
#ifndef LUMORA_ENGINE_TRANSPORT_UTILITY_RTP_UTILITY_H
#define LUMORA_ENGINE_TRANSPORT_UTILITY_RTP_UTILITY_H

#include <cstdint>

namespace vxe_engine {

constexpr int kRtpCsrcSize = 15;
// The NTP era offset: seconds from 1 January 1900 to 1 January 1970.
constexpr uint32_t kNtpJan1970 = 2208988800u;

// The received RTP header as the parser fills it.
struct VxeRTPHeader {
  uint32_t markerBit;
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint32_t reserved1;
  uint32_t timestamp;
  uint32_t ssrc;
  uint8_t numCSRCs;
  uint32_t arrOfCSRCs[kRtpCsrcSize];
  uint8_t paddingLength;
  uint16_t headerLength;
  uint32_t extension;       // 1 when an extension was parsed
  uint8_t extensionLength;  // bytes of extension data (8 bits)
  uint8_t camera;
  uint8_t flip;
  uint8_t orientation;  // 0..3 in 90-degree steps, 255 without a CVO element
  uint32_t reserved2;
  uint8_t numEnergy;
  uint8_t arrOfEnergy[kRtpCsrcSize];
};

namespace ModuleRTPUtility {

// Wall-clock milliseconds since 1970 modulo 2^32; for intervals only.
uint32_t GetTimeInMS();
int CurrentNTP(uint32_t &uiSeconds, uint32_t &uiFraction);
uint32_t ConvertNTPTimeToMS(uint32_t uiSeconds, uint32_t uiFraction);
// The current NTP time in units of 1/frequency, modulo 2^32.
uint32_t CurrentRTP(uint32_t uiFrequency);
// The conversions behind the two above, for a given NTP time.
uint32_t NtpToRtp(uint32_t uiSeconds, uint32_t uiFraction, uint32_t uiFrequency);

void AssignUWord32ToBuffer(uint8_t *pDst, uint32_t uiValue);
void AssignUWord24ToBuffer(uint8_t *pDst, uint32_t uiValue);
void AssignUWord16ToBuffer(uint8_t *pDst, uint16_t usValue);
uint32_t BufferToUWord32(const uint8_t *pSrc);
uint32_t BufferToUWord24(const uint8_t *pSrc);
uint16_t BufferToUWord16(const uint8_t *pSrc);
inline uint32_t pow2(uint8_t n) {
  return 1u << n;
}

// 1 when the first n characters are equal ignoring case, else 0.
int StringCompare(const char *pszA, const char *pszB, uint32_t uiLength);

class RTPHeaderParser {
 public:
  RTPHeaderParser(const uint8_t *pPacket, uint32_t uiLength);
  // 1 when the second byte is 192 or 200..207 (RTCP), else 0.
  int RTCP() const;
  // 1 parsed into header, 0 refused (traced). A cvo id of 255 never matches an element.
  int Parse(VxeRTPHeader &stHeader, uint8_t ucCvoId) const;

 private:
  const uint8_t *m_pBegin;
  uint32_t m_uiLength;
};

}  // namespace ModuleRTPUtility

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_UTILITY_RTP_UTILITY_H
