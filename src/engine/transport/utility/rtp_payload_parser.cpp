// Receive-side video payload parser: H.264 (RFC 6184), H.263 (RFC 2190), H.263+ (RFC 4629),
// MPEG-4 and the early VP8 descriptor. Every field is read through the bounded reader or after an
// explicit length check; a refused payload leaves a record whose pointers are null.
#include <cstring>

#include "common/util/byte_reader.h"
#include "engine/transport/utility/rtp_utility.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

void RTPPayload::SetType(RtpVideoCodecTypes eType) {
  type = eType;
  switch (eType) {
    case kRtpH263Video:
    case kRtpH2631998Video:
      std::memset(&info.H263, 0, sizeof(info.H263));
      break;
    case kRtpH264Video:
      std::memset(&info.H264, 0, sizeof(info.H264));
      break;
    case kRtpMpeg4Video:
      std::memset(&info.MPEG4, 0, sizeof(info.MPEG4));
      break;
    default:
      break;
  }
}

namespace ModuleRTPUtility {

namespace {

#define RTPP_REFUSE(...)                                        \
  do {                                                          \
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, __VA_ARGS__); \
    return 0;                                                   \
  } while (0)

constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalPrefix = 14;
constexpr uint8_t kNalStapA = 24;
constexpr uint8_t kNalFuA = 28;
constexpr uint32_t kH263Mode = 4;        // RFC 2190 mode A header bytes
constexpr uint32_t kH263ModeB = 8;       // mode B
constexpr uint32_t kH263ModeC = 12;      // mode C
constexpr uint32_t kH2631998Header = 2;  // RFC 4629 fixed header
constexpr uint32_t kMpeg4MinLength = 5;

bool IsSlice(uint8_t ucType) {
  return ucType == kNalSlice || ucType == kNalIdr;
}

uint32_t KindByNri(uint8_t ucNalHeader) {
  return (ucNalHeader & 0x60) != 0 ? kPayloadDeltaFrame : kPayloadNonRefDeltaFrame;
}

// A picture start's third byte: its top six bits are 100000.
bool IsPictureStartByte(uint8_t uc) {
  return (uc & 0xFC) == 0x80;
}

bool H263SizeOfFormat(uint32_t uiFormat, uint16_t &usWidth, uint16_t &usHeight) {
  static const uint16_t kSizes[5][2] = {
      {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
  if (uiFormat < 1 || uiFormat > 5) return false;
  usWidth = kSizes[uiFormat - 1][0];
  usHeight = kSizes[uiFormat - 1][1];
  return true;
}

}  // namespace

RTPPayloadParser::RTPPayloadParser(RtpVideoCodecTypes eType, const uint8_t *pPayload,
                                   uint16_t usLength)
    : m_pData(pPayload), m_iLength(pPayload != nullptr ? usLength : 0), m_eType(eType) {}

int RTPPayloadParser::Parse(RTPPayload &stPayload) const {
  stPayload.SetType(m_eType);
  switch (m_eType) {
    case kRtpNoVideo:
      return ParseGeneric(stPayload);
    case kRtpH263Video:
      return ParseH263(stPayload);
    case kRtpH2631998Video:
      return ParseH2631998(stPayload);
    case kRtpH264Video:
      return ParseH264(stPayload);
    case kRtpMpeg4Video:
      return ParseMPEG4(stPayload);
    default:
      RTPP_REFUSE("_videoType:%d is not supported!", static_cast<int>(m_eType));
  }
}

int RTPPayloadParser::ParseGeneric(RTPPayload &) const {
  RTPP_REFUSE("not supported!");
}

int RTPPayloadParser::ParseH264(RTPPayload &stPayload) const {
  RTPPayloadH264 &h = stPayload.info.H264;
  lumora::ByteReader in(m_pData, static_cast<size_t>(m_iLength));
  uint8_t ucB0 = 0;
  if (!in.ReadU8(&ucB0)) RTPP_REFUSE("usLength:%d < 0!", m_iLength - 1);
  const uint8_t ucType = ucB0 & 0x1F;
  h.nalType = ucType;
  stPayload.frameType = KindByNri(ucB0);
  uint8_t ucNext = 0;
  const bool bHasNext = in.Peek(&ucNext);

  if (ucType >= 1 && ucType <= 23) {
    h.nalNum = 1;
    h.subNalType = ucType;
    bool bSliceTest = true;
    if (ucType == kNalIdr || ucType == kNalSps || ucType == kNalPps) {
      stPayload.frameType = kPayloadKeyFrame;
      if (ucType != kNalIdr) h.isFirstSlice = 1;
    } else if (ucType == kNalPrefix && bHasNext && (ucNext & 0x40) != 0) {
      stPayload.frameType = kPayloadKeyFrame;
      bSliceTest = false;
    }
    if (bSliceTest && IsSlice(ucType) && bHasNext) h.isFirstSlice = ucNext & 0x80;
    h.nalSize[0] = static_cast<uint16_t>(m_iLength);
    h.isComplete = 1;
    h.data = m_pData;
    h.dataLength = static_cast<uint16_t>(m_iLength);
    return 1;
  }

  if (ucType == kNalStapA) {
    if (in.Empty()) RTPP_REFUSE("usLength:%d < 0!", 0);
    bool bSliceFound = false;
    bool bKey = false;
    uint16_t usOffset = 0;
    while (!in.Empty()) {
      if (h.nalNum >= kMaxAggregatedNalUnits) {
        RTPP_REFUSE("ucNalNum:%d = MAX_NAL_NUM && usLength:%d != 0!", h.nalNum,
                    static_cast<int>(in.Remaining()));
      }
      uint16_t usSize = 0;
      if (!in.ReadU16(&usSize))
        RTPP_REFUSE("usLength:%d < 0!", static_cast<int>(in.Remaining()) - 2);
      if (usSize == 0 || usSize > in.Remaining()) {
        RTPP_REFUSE("usNalSize:%d = 0 or > left len:%d!", usSize, static_cast<int>(in.Remaining()));
      }
      const uint8_t *pUnit = in.Data();
      const uint8_t ucUnitType = pUnit[0] & 0x1F;
      if (h.nalNum == 0) h.subNalType = ucUnitType;
      if (ucUnitType == kNalIdr) bKey = true;
      if (!bSliceFound && IsSlice(ucUnitType)) {
        bSliceFound = true;
        if (usSize >= 2) h.isFirstSlice = pUnit[1] & 0x80;
      }
      h.nalOffset[h.nalNum] = usOffset;
      h.nalSize[h.nalNum] = usSize;
      ++h.nalNum;
      usOffset = static_cast<uint16_t>(usOffset + usSize + 2);
      (void)in.Skip(usSize);
    }
    stPayload.frameType = bKey ? kPayloadKeyFrame : KindByNri(ucB0);
    h.isComplete = 1;
    h.data = m_pData + 3;
    h.dataLength = static_cast<uint16_t>(m_iLength - 3);
    return 1;
  }

  if (ucType == kNalFuA) {
    uint8_t ucFu = 0;
    if (!in.ReadU8(&ucFu)) RTPP_REFUSE("usLength:%d < 0!", m_iLength - 2);
    const uint8_t ucUnitType = ucFu & 0x1F;
    h.nalNum = 1;
    h.subNalType = ucUnitType;
    h.fuStart = ucFu >> 7;
    h.fuEnd = (ucFu >> 6) & 1;
    stPayload.frameType = ucUnitType == kNalIdr ? kPayloadKeyFrame : KindByNri(ucB0);
    if (h.fuStart != 0 && h.fuEnd == 0) {
      h.isComplete = 1;
      uint8_t ucFirst = 0;
      if (IsSlice(ucUnitType) && in.Peek(&ucFirst)) h.isFirstSlice = ucFirst & 0x80;
      h.fuNalHeader = static_cast<uint8_t>((ucB0 & 0xE0) | ucUnitType);
    }
    h.data = m_pData + 2;
    h.dataLength = static_cast<uint16_t>(m_iLength - 2);
    return 1;
  }

  RTPP_REFUSE("ucPktType:%d is not support!", ucType);
}

int RTPPayloadParser::ParseH263(RTPPayload &stPayload) const {
  RTPPayloadH263 &h = stPayload.info.H263;
  if (m_iLength <= 2) RTPP_REFUSE("data length sanity check, _dataLength:%d <= 2", m_iLength);
  const uint8_t ucB0 = m_pData[0];
  const bool bF = (ucB0 & 0x80) != 0;
  const bool bP = (ucB0 & 0x40) != 0;
  const uint32_t uiHeader = !bF ? kH263Mode : (bP ? kH263ModeC : kH263ModeB);
  if (static_cast<uint32_t>(m_iLength) <= uiHeader) {
    RTPP_REFUSE("Received empty H263 packet, _dataLength:%d <= h263HeaderLength:%d", m_iLength,
                static_cast<int>(uiHeader));
  }
  stPayload.frameType = !bF ? (m_pData[1] >> 4) & 1 : m_pData[4] >> 7;
  h.startBits = (ucB0 >> 3) & 7;
  h.endBits = (ucB0 & 0x3F) != 0 ? ucB0 & 7 : 0;
  const uint8_t *pPicture = m_pData + uiHeader;
  const uint32_t uiPictureLen = static_cast<uint32_t>(m_iLength) - uiHeader;
  if (H263PictureStartCode(pPicture, uiPictureLen, 0) != 0) {
    (void)GetH263FrameSize(pPicture, uiPictureLen, h.frameWidth, h.frameHeight);
    h.hasPictureStartCode = 1;
  }
  h.insert2byteStartCode = 0;
  h.hasPbit = 1;
  h.data = pPicture;
  h.dataLength = static_cast<uint16_t>(uiPictureLen);
  return 1;
}

int RTPPayloadParser::ParseH2631998(RTPPayload &stPayload) const {
  RTPPayloadH263 &h = stPayload.info.H263;
  if (m_iLength <= static_cast<int32_t>(kH2631998Header)) {
    RTPP_REFUSE("Received empty H263 (1998) packet, _dataLength:%d <= h2631998HeaderLength:%d",
                m_iLength, static_cast<int>(kH2631998Header));
  }
  stPayload.frameType = kPayloadDeltaFrame;
  const uint8_t ucB0 = m_pData[0];
  const uint8_t ucB1 = m_pData[1];
  const uint32_t uiP = (ucB0 >> 2) & 1;
  const uint32_t uiV = (ucB0 >> 1) & 1;
  if (uiV != 0) RTPP_REFUSE("vrc:%d != 0", static_cast<int>(uiV));
  const uint32_t uiPlen = ((ucB0 & 1u) << 5) | (ucB1 >> 3);
  const uint32_t uiHeader = kH2631998Header + uiPlen;
  if (static_cast<uint32_t>(m_iLength) <= uiHeader) {
    RTPP_REFUSE("Received empty H263 (1998) packet, _dataLength:%d <= h2631998HeaderLength:%d",
                m_iLength, static_cast<int>(uiHeader));
  }
  const uint8_t *pPicture = m_pData + uiHeader;
  const uint32_t uiPictureLen = static_cast<uint32_t>(m_iLength) - uiHeader;
  if (uiP != 0) {
    if (IsPictureStartByte(pPicture[0])) {
      // The two zero bytes of the start code are omitted (P bit): count them in front.
      const uint8_t *pWithZeros = pPicture - 2;
      stPayload.frameType = GetH263FrameType(pWithZeros, uiPictureLen + 2);
      (void)GetH263FrameSize(pWithZeros, uiPictureLen + 2, h.frameWidth, h.frameHeight);
      h.hasPictureStartCode = 1;
    }
  } else if (H263PictureStartCode(pPicture, uiPictureLen, 0) != 0) {
    h.hasPictureStartCode = 1;
    h.frameWidth = 0;
    h.frameHeight = 0;
  }
  h.insert2byteStartCode = uiP;
  h.hasPbit = uiP;
  h.data = pPicture;
  h.dataLength = static_cast<uint16_t>(uiPictureLen);
  return 1;
}

int RTPPayloadParser::ParseMPEG4(RTPPayload &stPayload) const {
  RTPPayloadMPEG4 &m = stPayload.info.MPEG4;
  if (m_iLength <= static_cast<int32_t>(kMpeg4MinLength)) {
    RTPP_REFUSE("Received empty MPEG4 packet, _dataLength:%d <= 5", m_iLength);
  }
  stPayload.frameType = kPayloadDeltaFrame;
  if (m_pData[0] == 0 && m_pData[1] == 0 && m_pData[2] == 1) {
    m.isFirstPacket = 1;
    if ((m_pData[4] & 0x40) == 0) stPayload.frameType = kPayloadKeyFrame;
  }
  m.data = m_pData;
  m.dataLength = static_cast<uint16_t>(m_iLength);
  return 1;
}

int RTPPayloadParser::ParseVP8(RTPPayload &stPayload) const {
  RTPPayloadVP8 &v = stPayload.info.VP8;
  std::memset(&v, 0, sizeof(v));
  lumora::ByteReader in(m_pData, static_cast<size_t>(m_iLength));
  uint8_t ucB0 = 0;
  if (!in.ReadU8(&ucB0)) RTPP_REFUSE("VP8 payload length:%d < 2", m_iLength);
  v.hasPictureId = (ucB0 >> 4) & 1;
  v.nonReference = (ucB0 >> 3) & 1;
  v.beginningOfPartition = ucB0 & 1;
  const uint32_t uiFrag = (ucB0 >> 1) & 3;
  v.fragments = uiFrag != 0 ? 1 : 0;
  v.startFragment = uiFrag == 0 || uiFrag == 1 ? 1 : 0;
  v.endFragment = uiFrag == 0 || uiFrag == 3 ? 1 : 0;
  const uint8_t *pStart = in.Data();
  if (v.hasPictureId != 0) {
    uint8_t uc = 0;
    const uint8_t *pLastSkipped = nullptr;
    while (in.Peek(&uc) && (uc & 0x80) != 0) {
      pLastSkipped = in.Data();
      (void)in.Skip(1);
    }
    if (v.startFragment == 0 && pLastSkipped != nullptr) {
      pStart = pLastSkipped;
      v.hasPictureId = 0;
    }
  }
  uint8_t ucKindByte = 0;
  if (!in.Peek(&ucKindByte)) RTPP_REFUSE("VP8 payload length:%d has no frame data", m_iLength);
  stPayload.frameType = ucKindByte & 1;
  v.data = pStart;
  v.dataLength = static_cast<uint16_t>(m_pData + m_iLength - pStart);
  return 1;
}

int RTPPayloadParser::H263PictureStartCode(const uint8_t *pData, uint32_t uiLength,
                                           int iSkipFirstTwo) {
  if (pData == nullptr) return 0;
  if (iSkipFirstTwo != 0) return uiLength >= 1 && IsPictureStartByte(pData[0]) ? 1 : 0;
  return uiLength >= 3 && pData[0] == 0 && pData[1] == 0 && IsPictureStartByte(pData[2]) ? 1 : 0;
}

int RTPPayloadParser::GetH263FrameSize(const uint8_t *pData, uint32_t uiLength, uint16_t &usWidth,
                                       uint16_t &usHeight) {
  if (pData == nullptr || uiLength < 6) RTPP_REFUSE("H263 picture header length:%u < 6", uiLength);
  const uint32_t uiFormat = (pData[4] >> 2) & 7;
  if (uiFormat != 7) {
    if (!H263SizeOfFormat(uiFormat, usWidth, usHeight)) {
      RTPP_REFUSE("uiH263PTypeFmt:%d is not support!", static_cast<int>(uiFormat));
    }
    return 1;
  }
  const uint32_t uiUfep = ((pData[4] & 3u) << 1) | (pData[5] >> 7);
  if (uiUfep != 1) return 1;
  const uint32_t uiPlusFormat = (pData[5] >> 4) & 7;
  if (uiPlusFormat == 6) {
    if (uiLength < 12) RTPP_REFUSE("H263 custom picture header length:%u < 12", uiLength);
    usWidth = static_cast<uint16_t>((((pData[10] & 0x1Fu) << 4) | (pData[11] >> 4)) * 4);
    return 1;
  }
  if (!H263SizeOfFormat(uiPlusFormat, usWidth, usHeight)) {
    RTPP_REFUSE("uiH263PlusPTypeFmt:%d is not support!", static_cast<int>(uiPlusFormat));
  }
  return 1;
}

uint32_t RTPPayloadParser::GetH263FrameType(const uint8_t *pData, uint32_t uiLength) {
  if (pData == nullptr || uiLength < 6) return kPayloadDeltaFrame;
  const uint32_t uiFormat = (pData[4] >> 2) & 7;
  if (uiFormat != 7) return (pData[4] >> 1) & 1;
  const uint32_t uiUfep = ((pData[4] & 3u) << 1) | (pData[5] >> 7);
  if (uiUfep == 0) return (pData[5] & 0x70) != 0 ? 1 : 0;
  if (uiUfep == 1) {
    if (uiLength < 8) return kPayloadDeltaFrame;
    return (pData[7] & 0x1C) != 0 ? 1 : 0;
  }
  return kPayloadDeltaFrame;
}

}  // namespace ModuleRTPUtility
}  // namespace vxe_engine
