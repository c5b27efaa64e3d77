#include "engine/transport/rtp_rtcp/h264_information.h"

#include <cstring>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalPrefix = 14;
constexpr uint8_t kNalSliceExt = 20;
constexpr uint8_t kNriHighest = 0x60;

#define H264I_FAIL(...)                                           \
  do {                                                            \
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, __VA_ARGS__); \
    return -1;                                                    \
  } while (0)

}  // namespace

H264Information::H264Information(int iSvc) : m_iSvc(iSvc) {
  std::memset(static_cast<void *>(&_info), 0, sizeof _info);
  for (auto &header : _info.SVCheader)
    header = H264_SVC_NALUHeader();
  Reset();
}

void H264Information::Reset() {
  _length = 0;
  _parsedLength = 0;
  _remLength = 0;
  _info.numNALUs = 0;
  _info.numLayers = 0;
  std::memset(_info.startCodeSize, 0, sizeof _info.startCodeSize);
  std::memset(_info.payloadSize, 0, sizeof _info.payloadSize);
  std::memset(_info.NRI, 0, sizeof _info.NRI);
  std::memset(_info.type, 0, sizeof _info.type);
  std::memset(_info.accLayerSize, 0, sizeof _info.accLayerSize);
  for (auto &header : _info.SVCheader)
    header = H264_SVC_NALUHeader();
  for (auto &pacsi : _info.PACSI)
    pacsi = H264_PACSI_NALU();
}

RtpVideoCodecTypes H264Information::Type() {
  return m_iSvc == 0 ? kRtpH264Video : kRtpH264SvcVideo;
}

int H264Information::HasInfo(uint32_t uiLength) {
  if (_info.numNALUs == 0) return 0;
  if (_length == uiLength) return 1;
  Reset();
  return 0;
}

int H264Information::GetInfo(const uint8_t *pData, uint32_t uiLength, const H264Info *&pInfo) {
  if (pData == nullptr || uiLength < 4) {
    H264I_FAIL("ptrEncodedBuffer==NULL or length:%d < 4", static_cast<int>(uiLength));
  }
  if (HasInfo(uiLength) != 0) {
    pInfo = &_info;
    return 0;
  }
  m_pData = pData;
  _length = _remLength = uiLength;
  _parsedLength = 0;
  if (FindInfo() == -1) {
    Reset();
    H264I_FAIL("FindInfo failed");
  }
  pInfo = &_info;
  return 0;
}

int H264Information::FindInfo() {
  const uint8_t *pBuffer = m_pData;
  for (;;) {
    const int n = _info.numNALUs;
    if (FindNALUStartCodeSize() == -1) H264I_FAIL("FindNALUStartCodeSize failed");
    const int iFoundLast = FindNALU();
    if (iFoundLast == -1) H264I_FAIL("foundLast == -1");
    if (_parsedLength > _length) {
      H264I_FAIL("_parsedLength:%d > _length:%d", static_cast<int>(_parsedLength),
                 static_cast<int>(_length));
    }
    if (FindNALUType() == -1) H264I_FAIL("FindNALUType failed");
    // Parameter sets and IDR slices always go with the highest priority.
    const uint8_t ucType = _info.type[n];
    _info.NRI[n] = (ucType == kNalIdr || ucType == kNalSps || ucType == kNalPps)
                       ? kNriHighest
                       : static_cast<uint8_t>(m_pData[_info.startCodeSize[n]] & 0x60);
    SetLayerSEBit(iFoundLast);
    if (iFoundLast == 1) break;
    const uint32_t uiUnit = _info.startCodeSize[n] + _info.payloadSize[n];
    m_pData += uiUnit;
    _remLength -= uiUnit;
    if (++_info.numNALUs >= KMaxNumberOfNALUs) {
      H264I_FAIL("_info.numNALUs:%d >= KMaxNumberOfNALUs:%d", _info.numNALUs, KMaxNumberOfNALUs);
    }
  }
  m_pData = pBuffer;
  if (_parsedLength != _length) {
    H264I_FAIL("_parsedLength:%d != _length:%d", static_cast<int>(_parsedLength),
               static_cast<int>(_length));
  }
  ++_info.numNALUs;
  return SetLayerLengths();
}

// Bytes in front of the unit: everything up to and including its 00 00 01.
int H264Information::FindNALUStartCodeSize() {
  if (_remLength < 3) return -1;
  for (uint32_t i = 0; i + 2 < _remLength; ++i) {
    if (m_pData[i] == 0 && m_pData[i + 1] == 0 && m_pData[i + 2] == 1) {
      if (i + 3 > 255) return -1;  // the size is kept in one byte
      _info.startCodeSize[_info.numNALUs] = static_cast<uint8_t>(i + 3);
      return 0;
    }
  }
  return -1;
}

// 0 when another unit follows, 1 for the last unit, -1 on failure.
int H264Information::FindNALU() {
  const int n = _info.numNALUs;
  const uint32_t s = _info.startCodeSize[n];
  const uint32_t r = _remLength;
  for (uint32_t p = s; r >= 2 && p < r - 2; p += 2) {
    if (m_pData[p] != 0) continue;
    const bool bHit = (m_pData[p + 1] == 1 && p >= 1 && m_pData[p - 1] == 0) ||
                      (m_pData[p + 1] == 0 && m_pData[p + 2] == 1);
    if (!bHit) continue;
    uint32_t q = p;  // walk back over the zeros: the unit ends after its last non-zero byte
    while (q > s && m_pData[q - 1] == 0)
      --q;
    if (q <= s) H264I_FAIL("FindNALU failed");
    _info.payloadSize[n] = q - s;
    _parsedLength += q;
    return 0;
  }
  if (r <= s) H264I_FAIL("FindNALU failed");
  _info.payloadSize[n] = r - s;
  _parsedLength += r;
  return 1;
}

int H264Information::FindNALUType() {
  const int n = _info.numNALUs;
  _info.type[n] = m_pData[_info.startCodeSize[n]] & 0x1F;
  if (_info.type[n] == 0) H264I_FAIL("FindNALUType failed, numNALUs:%d", n);
  if (ParseSVCNALUHeader() == -1) H264I_FAIL("ParseSVCNALUHeader() == -1");
  return 0;
}

int H264Information::ParseSVCNALUHeader() {
  const int n = _info.numNALUs;
  const uint8_t ucType = _info.type[n];
  if (ucType == kNalIdr) {
    _info.SVCheader[n].idr = 1;
    return 0;
  }
  if (ucType != kNalPrefix && ucType != kNalSliceExt) return 0;
  const uint32_t uiCur = _info.startCodeSize[n];
  if (_remLength < uiCur + 4) {
    H264I_FAIL("_remLength:%d < curByte:%d + 3", static_cast<int>(_remLength),
               static_cast<int>(uiCur));
  }
  const uint8_t *p = m_pData + uiCur + 1;
  H264_SVC_NALUHeader &h = _info.SVCheader[n];
  h.idr = (p[0] >> 6) & 1;
  h.priorityID = p[0] & 0x3F;
  h.interLayerPred = p[1] >> 7;
  h.dependencyID = (p[1] >> 4) & 7;
  h.qualityID = p[1] & 0x0F;
  h.temporalID = p[2] >> 5;
  h.useRefBasePic = (p[2] >> 4) & 1;
  h.discardable = (p[2] >> 3) & 1;
  h.output = (p[2] >> 2) & 1;
  return 0;
}

void H264Information::SetLayerSEBit(int iFoundLast) {
  const int n = _info.numNALUs;
  if (n == 0) {
    _info.PACSI[0].S = 1;
  } else if (_info.type[n] == kNalSliceExt) {
    const H264_SVC_NALUHeader &cur = _info.SVCheader[n];
    const H264_SVC_NALUHeader &prev = _info.SVCheader[n - 1];
    if (_info.type[n - 1] != kNalSliceExt || cur.temporalID != prev.temporalID ||
        cur.dependencyID != prev.dependencyID || cur.qualityID != prev.qualityID) {
      _info.PACSI[n].S = 1;
      _info.PACSI[n - 1].E = 1;
    }
  }
  if (iFoundLast == 1) _info.PACSI[n].E = 1;
}

int H264Information::SetLayerLengths() {
  for (int i = 0; i < _info.numNALUs; ++i) {
    _info.accLayerSize[_info.numLayers] += _info.startCodeSize[i] + _info.payloadSize[i];
    if (_info.PACSI[i].E == 0) continue;
    ++_info.numLayers;
    if (i + 1 == _info.numNALUs) break;
    if (_info.numLayers >= KMaxNumberOfLayers) {
      H264I_FAIL("_info.numLayers:%d >= KMaxNumberOfLayers:%d", _info.numLayers,
                 KMaxNumberOfLayers);
    }
    _info.accLayerSize[_info.numLayers] = _info.accLayerSize[_info.numLayers - 1];
  }
  if (_info.numLayers == 0 || _info.accLayerSize[_info.numLayers - 1] != _length) {
    H264I_FAIL("_info.accLayerSize[_info.numLayers:%d - 1] %d != _length %d", _info.numLayers,
               _info.numLayers > 0 ? static_cast<int>(_info.accLayerSize[_info.numLayers - 1]) : 0,
               static_cast<int>(_length));
  }
  return 0;
}

}  // namespace vxe_engine
