// Helpers shared by the engine's RTP and RTCP code: clocks, big-endian byte order, name
// comparison and the RTP header parser (RFC 3550 with the RFC 5285 one-byte extension that
// carries the video orientation).
#ifndef LUMORA_ENGINE_TRANSPORT_UTILITY_RTP_UTILITY_H
#define LUMORA_ENGINE_TRANSPORT_UTILITY_RTP_UTILITY_H

#include <cstdint>

#include "engine/transport/rtp_rtcp/h264_information.h"

namespace vxe_engine {

constexpr int kRtpCsrcSize = 15;
// The NTP era offset: seconds from 1 January 1900 to 1 January 1970.
constexpr uint32_t kNtpJan1970 = 2208988800u;

// The received RTP header as the parser fills it.
struct VxeRTPHeader {
  uint32_t markerBit;
  uint8_t payloadType;
  uint16_t sequenceNumber;
  uint16_t originalSequenceNumber;  // set by the retransmission rewrite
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

constexpr int kMaxAggregatedNalUnits = 128;

// H.263 (RFC 2190) and H.263+ (RFC 4629) payload.
struct RTPPayloadH263 {
  uint32_t hasPictureStartCode;
  uint32_t insert2byteStartCode;
  uint32_t hasPbit;
  uint16_t frameWidth;
  uint16_t frameHeight;
  uint8_t endBits;    // EBIT
  uint8_t startBits;  // SBIT
  const uint8_t *data;
  uint16_t dataLength;
};

struct RTPPayloadMPEG4 {
  uint32_t isFirstPacket;
  const uint8_t *data;
  uint16_t dataLength;
};

// H.264 payload (RFC 6184): a single NAL unit, a STAP-A or an FU-A fragment. The offsets of
// aggregated units count from the first unit's NAL header.
struct RTPPayloadH264 {
  uint8_t nalType;
  uint8_t nalNum;
  uint16_t nalOffset[kMaxAggregatedNalUnits];
  uint16_t nalSize[kMaxAggregatedNalUnits];
  uint8_t fuNalHeader;  // the rebuilt NAL header of a start fragment
  uint32_t fuStart;
  uint32_t fuEnd;
  uint32_t isFirstSlice;
  uint32_t isComplete;
  const uint8_t *data;
  uint16_t dataLength;
  uint8_t subNalType;  // type of the first aggregated or of the fragmented unit
};

// VP8 payload with the early one-byte descriptor.
struct RTPPayloadVP8 {
  uint32_t beginningOfPartition;
  uint32_t hasPictureId;  // descriptor bit 4
  uint32_t nonReference;  // descriptor bit 3
  uint32_t fragments;
  uint32_t startFragment;
  uint32_t endFragment;
  const uint8_t *data;
  uint16_t dataLength;
};

// Frame kinds of a parsed payload.
enum RtpPayloadFrameKind : uint32_t {
  kPayloadKeyFrame = 0,
  kPayloadDeltaFrame = 1,
  kPayloadNonRefDeltaFrame = 2,  // H.264 with NRI 0
};

struct RTPPayload {
  // Stores the type and clears that codec's part.
  void SetType(RtpVideoCodecTypes eType);

  uint32_t type;
  uint32_t frameType;  // RtpPayloadFrameKind
  union {
    RTPPayloadH263 H263;
    RTPPayloadMPEG4 MPEG4;
    RTPPayloadH264 H264;
    RTPPayloadVP8 VP8;
  } info;
};

namespace ModuleRTPUtility {

constexpr int kPayloadNameSize = 32;
// A registered payload type (send or receive side). The receive side also stores the ULPFEC
// type (10) in videoCodecType.
struct Payload {
  char name[kPayloadNameSize];  // always terminated
  int32_t audio;
  RtpVideoCodecTypes videoCodecType;
  uint32_t maxRate;
};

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

// Receive-side payload parser. The payload is borrowed and must outlive the filled record, whose
// data pointers point into it. Every parse answers 1, or 0 for a refused payload (traced).
class RTPPayloadParser {
 public:
  RTPPayloadParser(RtpVideoCodecTypes eType, const uint8_t *pPayload, uint16_t usLength);
  int Parse(RTPPayload &stPayload) const;

  int ParseGeneric(RTPPayload &stPayload) const;
  int ParseH263(RTPPayload &stPayload) const;
  int ParseH2631998(RTPPayload &stPayload) const;
  int ParseMPEG4(RTPPayload &stPayload) const;
  int ParseH264(RTPPayload &stPayload) const;
  int ParseVP8(RTPPayload &stPayload) const;

  // The H.263 picture helpers read a picture header at pData of uiLength bytes; a header too
  // short for the fields they need is refused (0, or a frame type of 1 = inter).
  static int H263PictureStartCode(const uint8_t *pData, uint32_t uiLength, int iSkipFirstTwo);
  static int GetH263FrameSize(const uint8_t *pData, uint32_t uiLength, uint16_t &usWidth,
                              uint16_t &usHeight);
  static uint32_t GetH263FrameType(const uint8_t *pData, uint32_t uiLength);

 private:
  const uint8_t *m_pData;
  int32_t m_iLength;
  RtpVideoCodecTypes m_eType;
};

}  // namespace ModuleRTPUtility

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_UTILITY_RTP_UTILITY_H
