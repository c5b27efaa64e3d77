// SEC check packets: the Reed-Solomon and STND encoders, the check-packet builder and emulation
// prevention.
#include "engine/transport/rtp_rtcp/forward_error_correction_sec.h"

#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/rtp_rtcp/sec_galois_field.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace sec {

namespace {

// Rows as strings over the media packets 0..k-1 of a group (position 0 is the first packet).
const char kOnes34[] = "1111111111111111111111111111111111";
const StndMatrix kStndMatrices[kStndMatrixCount] = {
    {5, 5, {"11110", "11101", "11011", "10111", "01111"}},
    {7, 7, {"1101001", "1111010", "1011100", "1110111", "1001111", "0111101", "0101110"}},
    {8, 4, {"10011101", "11110101", "01110011", "01001111"}},
    {9, 6, {"110100111", "010101100", "001111101", "100110010", "011011111", "101100100"}},
    {10, 4, {"0110011111", "1010110011", "0111100101", "1111111010"}},
    {11, 4, {"11101100101", "10111010011", "01011001111", "00100111111"}},
    {12,
     6,
     {"011011101001", "001110011011", "111110100111", "101001111111", "010111111111",
      "101010101010"}},
    {15,
     5,
     {"111110101110011", "001010111010101", "101101111010010", "010011111001110",
      "010100100111111"}},
    {18,
     6,
     {"100100110011110101", "011001110101010011", "010101101011001111", "101111100100111111",
      "010010011111111111", "101010101001010110"}},
    {19,
     5,
     {"1010100111001001001", "1111101101011011011", "0110011100111000111", "0001111100000111111",
      "0000000011111111111"}},
    {24,
     7,
     {"110101110010010101000111", "101111001110001011001100", "010111100101011000111101",
      "001100111111111000010010", "001100100100100111111111", "110010111101100110100100",
      "101011110110111100101101"}},
    {26,
     6,
     {"11010111001100101011000111", "10111100111100010111001100", "01011110010010110010111101",
      "00110011111111110010010010", "00110010011001001101111111", "11001011111011001110100100"}},
    {34, 1, {kOnes34}},
};

}  // namespace

const StndMatrix &StndMatrixAt(int iMatrix) {
  if (iMatrix < 0 || iMatrix >= kStndMatrixCount) iMatrix = 0;
  return kStndMatrices[iMatrix];
}

bool StndCovers(int iMatrix, int iRow, int iMedia) {
  if (iMatrix < 0 || iMatrix >= kStndMatrixCount) return false;
  const StndMatrix &mat = kStndMatrices[iMatrix];
  if (iRow < 0 || iRow >= mat.m || iMedia < 0 || iMedia >= mat.k) return false;
  return mat.rows[iRow][iMedia] == '1';
}

}  // namespace sec

namespace {

// Entry k - 1: the lowest k bits.
constexpr uint16_t kSendMask[sec::kRsMaxCheckPackets] = {0x1,  0x3,  0x7,   0xF,   0x1F,  0x3F,
                                                         0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

void PutLe32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLe32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Appends group word, length parity (low 16 bits, MSB first), count and stop byte behind the
// parity body.
void WriteTrailer(SecCheckBuffer *pBuffer, int iParityLen, uint32_t uiWord, uint32_t uiCount) {
  uint8_t *p = pBuffer->data + iParityLen;
  PutLe32(p, uiWord);
  p[4] = static_cast<uint8_t>(pBuffer->uiLengthParity >> 8);
  p[5] = static_cast<uint8_t>(pBuffer->uiLengthParity);
  p[6] = static_cast<uint8_t>(uiCount);
  p[7] = sec::kRbspTrailer;
}

void ClearBuffer(SecCheckBuffer *pBuffer) {
  std::memset(pBuffer->data, 0, sizeof(pBuffer->data));
  pBuffer->sdwDataLen = 0;
  pBuffer->uiLengthParity = 0;
  pBuffer->uiMarkerParity = 0;
}

}  // namespace

ForwardErrorCorrectionSEC::ForwardErrorCorrectionSEC(int iId, int iChannelType, int iMultiFrame,
                                                     void *pReceiver)
    : m_iId(iId) {
  (void)iMultiFrame;
  (void)pReceiver;
  std::memset(m_ucRbsp, 0, sizeof(m_ucRbsp));
  if (iChannelType != 0) return;
  _pChkBuff = new (std::nothrow) SecCheckBuffer[sec::kRsMaxCheckPackets];
  if (_pChkBuff == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_pChkBuff get memory fail!");
    return;
  }
  for (int i = 0; i < sec::kRsMaxCheckPackets; ++i)
    ClearBuffer(&_pChkBuff[i]);
}

ForwardErrorCorrectionSEC::~ForwardErrorCorrectionSEC() {
  delete[] _pChkBuff;
}

int ForwardErrorCorrectionSEC::CheckMediaList(ListWrapper *pMedia, ListWrapper *pOut,
                                              const char *pszCaller) const {
  if (pMedia == nullptr || pMedia->Empty()) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "%s: media packet list is empty", pszCaller);
    return -1;
  }
  if (pOut == nullptr || !pOut->Empty()) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "%s: FEC packet list is not empty", pszCaller);
    return -1;
  }
  if (_pChkBuff == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "%s: no check buffers", pszCaller);
    return -1;
  }
  // Every record must hold its header and fit its payload, padded to the group's longest one,
  // inside its own data: the encoders pad in place.
  int iLongest = 0;
  for (ListItem *pItem = pMedia->First(); pItem != nullptr; pItem = pMedia->Next(pItem)) {
    const auto *pPacket = static_cast<const FecPacketRecord *>(pItem->GetItem());
    if (pPacket == nullptr) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "%s: null media packet", pszCaller);
      return -1;
    }
    const int iOffset = fec_rtp::PayloadOffset(*pPacket);
    if (pPacket->length < iOffset || pPacket->length > kFecPacketDataBytes) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "%s: media packet length %d outside %d..%d",
                pszCaller, pPacket->length, iOffset, kFecPacketDataBytes);
      return -1;
    }
    if (pPacket->length - iOffset > iLongest) iLongest = pPacket->length - iOffset;
  }
  for (ListItem *pItem = pMedia->First(); pItem != nullptr; pItem = pMedia->Next(pItem)) {
    const auto *pPacket = static_cast<const FecPacketRecord *>(pItem->GetItem());
    if (fec_rtp::PayloadOffset(*pPacket) + iLongest > kFecPacketDataBytes - sec::kTrailerBytes) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "%s: payload of %d bytes does not fit behind a %d-byte header", pszCaller, iLongest,
                fec_rtp::PayloadOffset(*pPacket));
      return -1;
    }
  }
  return 0;
}

int ForwardErrorCorrectionSEC::GenerateRSPacket(ListWrapper *pMedia, uint8_t ucFactor,
                                                ListWrapper *pOut, int iMarkLast, int iAtLeastOne) {
  if (CheckMediaList(pMedia, pOut, "GenerateRSPacket") != 0) return -1;
  if (ucFactor == 0) return 0;
  const int iMedia = static_cast<int>(pMedia->GetSize());
  if (iMedia > sec::kRsMaxMediaPackets) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "can only generate %d protect media packets per frame; %d requested",
              sec::kRsMaxMediaPackets, iMedia);
    return -1;
  }
  int iCheck = (iMedia * ucFactor + 128) / 256;
  if (iCheck == 0 && iAtLeastOne != 0) iCheck = 1;
  int iParity = (iCheck + 1) & ~1;
  if (iParity > sec::kRsMaxCheckPackets) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, m_iId,
              "uwRSChkNum[%d] is larger than EC_RS_MAX_CHK_NUM[%d]", iParity,
              sec::kRsMaxCheckPackets);
    iCheck = iParity = sec::kRsMaxCheckPackets;
  }
  if (iParity == 0) {
    VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId, "uwRSChkNum[%d], not generate RS packet.",
              iParity);
    return 0;
  }

  const GaloisField &gf = GaloisField::Instance();
  m_usMediaCount = static_cast<uint16_t>(iMedia);
  uwRSChkNum = static_cast<uint16_t>(iParity);
  m_usCheckCount = static_cast<uint16_t>(iCheck);
  std::memcpy(m_generator, gf.GeneratorRow(iParity), sizeof(m_generator));
  // Product tables of the group's generator coefficients: antilog(log g + log x), 0 for x = 0.
  for (int c = 0; c < iParity; ++c) {
    m_products[c][0] = 0;
    for (int x = 1; x < 256; ++x)
      m_products[c][x] =
          m_generator[c] < 0 ? 0 : gf.AntiLog(m_generator[c] + gf.Log(static_cast<uint8_t>(x)));
  }
  m_usGroupMarker = 0;
  uint8_t *pRows[sec::kRsMaxCheckPackets];
  uint8_t lengthRows[sec::kRsMaxCheckPackets][4] = {};
  uint8_t markerRows[sec::kRsMaxCheckPackets][4] = {};
  uint8_t *pLengthRows[sec::kRsMaxCheckPackets];
  uint8_t *pMarkerRows[sec::kRsMaxCheckPackets];
  for (int i = 0; i < iParity; ++i) {
    ClearBuffer(&_pChkBuff[i]);
    pRows[i] = _pChkBuff[i].data;
    pLengthRows[i] = lengthRows[i];
    pMarkerRows[i] = markerRows[i];
  }
  for (int i = 0; i < iCheck; ++i)
    pOut->PushBack(&_pChkBuff[i]);

  int iParityLen = 0;
  int iIndex = 0;
  for (ListItem *pItem = pMedia->First(); pItem != nullptr; pItem = pMedia->Next(pItem), ++iIndex) {
    auto *pPacket = static_cast<FecPacketRecord *>(pItem->GetItem());
    const int iOffset = fec_rtp::PayloadOffset(*pPacket);
    const int iLen = pPacket->length - iOffset;
    uint8_t *pPayload = pPacket->data + iOffset;
    const bool bLast = iIndex == iMedia - 1;
    if (iLen > 0) SecCorrectNaluHeaderOf(pPayload);
    if (bLast) {
      m_uiRsLastNri = iLen > 0 ? (pPayload[0] & fec_nal::kNriMask) >> 5 : 0;
      if (iMarkLast != 0) SecCorrectFUAHeaderOfLastPkt(pPayload, static_cast<uint32_t>(iLen));
    }
    if (iLen > iParityLen) {
      iParityLen = iLen;
      for (int i = 0; i < iParity; ++i)
        _pChkBuff[i].sdwDataLen = iLen;
    }
    if (iParityLen > iLen) std::memset(pPayload + iLen, 0, static_cast<size_t>(iParityLen - iLen));
    EcEncH264RsEncoding(pPayload, iLen, iParityLen, pRows);
    uint8_t lengthBytes[4];
    PutLe32(lengthBytes, static_cast<uint32_t>(iLen));
    EcEncH264RsEncoding(lengthBytes, 4, 4, pLengthRows);
    const bool bMarker = fec_rtp::Marker(*pPacket);
    const uint8_t markerBytes[4] = {static_cast<uint8_t>(bMarker ? 1 : 0), 0, 0, 0};
    EcEncH264RsEncoding(markerBytes, 4, 4, pMarkerRows);
    if (bLast && bMarker) m_usGroupMarker = 1;
  }
  for (int i = 0; i < iParity; ++i) {
    _pChkBuff[i].uiLengthParity = GetLe32(lengthRows[i]);
    _pChkBuff[i].uiMarkerParity = GetLe32(markerRows[i]);
  }
  return BuildRSPacket();
}

int ForwardErrorCorrectionSEC::EcEncH264RsEncoding(const uint8_t *pInput, int iInputLen,
                                                   int iParityLen, uint8_t *const *ppParityRows) {
  const int iParity = uwRSChkNum;
  if (iParity <= 0 || iParity > sec::kRsMaxCheckPackets) return 0;
  // Row i of the register takes the product with g_(r-1-i), looked up in its table.
  const uint8_t *pProduct[sec::kRsMaxCheckPackets];
  for (int i = 0; i < iParity; ++i)
    pProduct[i] = m_products[iParity - 1 - i];
  // The feedback symbols of all columns first (each depends only on the old first row), then the
  // register shifts row by row.
  if (iParityLen > kFecPacketDataBytes) return 0;
  uint8_t *pFeedback = m_ucFeedback;
  const int iCopy = iInputLen < iParityLen ? iInputLen : iParityLen;
  for (int j = 0; j < iCopy; ++j)
    pFeedback[j] = static_cast<uint8_t>(pInput[j] ^ ppParityRows[0][j]);
  for (int j = iCopy; j < iParityLen; ++j)
    pFeedback[j] = ppParityRows[0][j];
  for (int i = 0; i < iParity - 1; ++i) {
    uint8_t *pRow = ppParityRows[i];
    const uint8_t *pNext = ppParityRows[i + 1];
    const uint8_t *pTable = pProduct[i];
    for (int j = 0; j < iParityLen; ++j)
      pRow[j] = static_cast<uint8_t>(pTable[pFeedback[j]] ^ pNext[j]);
  }
  uint8_t *pLastRow = ppParityRows[iParity - 1];
  const uint8_t *pLastTable = pProduct[iParity - 1];
  for (int j = 0; j < iParityLen; ++j)
    pLastRow[j] = pLastTable[pFeedback[j]];
  return 0;
}

int ForwardErrorCorrectionSEC::BuildNal(SecCheckBuffer *pBuffer, uint8_t ucSeiType,
                                        int iParityLen) {
  ByteWriter rbsp(m_ucRbsp, sizeof(m_ucRbsp));
  int iSize = iParityLen + sec::kSeiSizeExtra;
  bool bOk = rbsp.WriteU8(sec::kSeiNalHeader) && rbsp.WriteU8(ucSeiType);
  for (; bOk && iSize >= 255; iSize -= 255)
    bOk = rbsp.WriteU8(0xFF);
  bOk = bOk && rbsp.WriteU8(static_cast<uint8_t>(iSize)) &&
        rbsp.WriteBytes(pBuffer->data, static_cast<size_t>(iParityLen + sec::kTrailerBytes));
  if (!bOk) return -1;
  return EcEncH264TndRbspToEbsp(pBuffer->data + fec_rtp::kFixedHeaderBytes, m_ucRbsp,
                                static_cast<int>(rbsp.Size()), sec::kEbspLimit);
}

int ForwardErrorCorrectionSEC::BuildRSPacket() {
  if (_pChkBuff == nullptr) return -1;
  const int iCheck = m_usCheckCount;
  for (int i = 0; i < iCheck; ++i) {
    SecCheckBuffer *pBuffer = &_pChkBuff[i];
    if (pBuffer->sdwDataLen == 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "0 == pVryBuff[i].sdwDataLen");
      continue;
    }
    const int iParityLen = pBuffer->sdwDataLen;
    const uint32_t uiWord =
        (pBuffer->uiMarkerParity & 0xFF) << sec::kRsWordMarkerParityShift |
        static_cast<uint32_t>(iCheck & 0xF) << sec::kRsWordCheckCountShift |
        static_cast<uint32_t>(uwRSChkNum & 0xF) << sec::kRsWordParityCountShift |
        static_cast<uint32_t>(i & 0xFF) << sec::kRsWordIndexShift |
        (i == iCheck - 1 ? sec::kRsWordLastCheck : 0) |
        (m_usGroupMarker != 0 ? sec::kRsWordMarker : 0) |
        (m_uiRsLastNri & 0x3) << sec::kRsWordNriShift |
        static_cast<uint32_t>(m_ucRsGroupCounter & 0xF) << sec::kRsWordCounterShift;
    WriteTrailer(pBuffer, iParityLen, uiWord, m_usMediaCount);
    const int iNalLen = BuildNal(pBuffer, sec::kSeiTypeRs, iParityLen);
    if (iNalLen < 0) {
      VXE_TRACE(kTraceKindModule, kTraceWarning, m_iId, "sdwNaluLen %d < 0", iNalLen);
      pBuffer->sdwDataLen = 0;
      pBuffer->uiLengthParity = 0;
      pBuffer->uiMarkerParity = 0;
      continue;
    }
    pBuffer->data[1] &= static_cast<uint8_t>(~fec_rtp::kMarkerBit);
    pBuffer->sdwDataLen = iNalLen + fec_rtp::kFixedHeaderBytes;
  }
  m_ucRsGroupCounter = static_cast<uint8_t>((m_ucRsGroupCounter + 1) % 16);
  return 0;
}

int ForwardErrorCorrectionSEC::GenerateSTNDPacket(ListWrapper *pMedia, uint8_t ucFactor,
                                                  ListWrapper *pOut, int iMarkLast) {
  if (CheckMediaList(pMedia, pOut, "GenerateSTNDPacket") != 0) return -1;
  if (ucFactor == 0) return 0;
  const int iMedia = static_cast<int>(pMedia->GetSize());
  if (iMedia > sec::kStndMaxMediaPackets) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "can only protect %d media packets per frame; %d requested",
              sec::kStndMaxMediaPackets, iMedia);
    return -1;
  }
  if (_ucTndMatNo >= sec::kStndMatricesUsed) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "_ucTndMatNo %d > H264_MAX_NUM_STND_MAT_USED %d", _ucTndMatNo,
              sec::kStndMatricesUsed);
    return -1;
  }
  const sec::StndMatrix &mat = sec::StndMatrixAt(_ucTndMatNo);
  const int iRows = mat.m;
  if (iRows > sec::kStndMaxRows || iRows > sec::kRsMaxCheckPackets) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "something wrong happened H264_MAX_NUM_STND_MAT :%d < %d", sec::kStndMaxMediaPackets,
              iRows);
    return -1;
  }
  const int iSent = iMedia < iRows ? iMedia : iRows;
  m_usStndSendMask = kSendMask[iSent - 1];
  m_usGroupMarker = 0;
  for (int j = 0; j < iRows; ++j) {
    ClearBuffer(&_pChkBuff[j]);
    if ((m_usStndSendMask >> j) & 1) pOut->PushBack(&_pChkBuff[j]);
  }

  int iIndex = 0;
  for (ListItem *pItem = pMedia->First(); pItem != nullptr; pItem = pMedia->Next(pItem), ++iIndex) {
    auto *pPacket = static_cast<FecPacketRecord *>(pItem->GetItem());
    const int iOffset = fec_rtp::PayloadOffset(*pPacket);
    const int iLen = pPacket->length - iOffset;
    uint8_t *pPayload = pPacket->data + iOffset;
    const bool bLast = iIndex == iMedia - 1;
    if (bLast && iMarkLast != 0)
      SecCorrectFUAHeaderOfLastPkt(pPayload, static_cast<uint32_t>(iLen));
    const int iPadded = (iLen + 3) & ~3;  // header offsets are multiples of 4: stays in data
    const uint32_t uiMarker = fec_rtp::Marker(*pPacket) ? 1 : 0;
    bool bPadded = false;
    for (int j = 0; j < iRows; ++j) {
      if (!sec::StndCovers(_ucTndMatNo, j, iIndex) || ((m_usStndSendMask >> j) & 1) == 0) continue;
      if (!bPadded) {
        std::memset(pPayload + iLen, 0, static_cast<size_t>(iPadded - iLen));
        bPadded = true;
      }
      SecCheckBuffer *pBuffer = &_pChkBuff[j];
      for (int w = 0; w < iPadded; w += 4) {
        uint32_t uiDst = 0;
        uint32_t uiSrc = 0;
        std::memcpy(&uiDst, pBuffer->data + w, 4);
        std::memcpy(&uiSrc, pPayload + w, 4);
        uiDst ^= uiSrc;
        std::memcpy(pBuffer->data + w, &uiDst, 4);
      }
      if (pBuffer->sdwDataLen < iLen) pBuffer->sdwDataLen = iLen;
      pBuffer->uiMarkerParity ^= uiMarker;
      pBuffer->uiLengthParity ^= static_cast<uint32_t>(iLen);
    }
    if (bLast && uiMarker != 0) {
      m_usGroupMarker = 1;
      pPacket->data[1] &= static_cast<uint8_t>(~fec_rtp::kMarkerBit);
    }
  }
  m_uiStndMediaCount = static_cast<uint32_t>(iMedia);
  return BuildSTNDPacket(iRows);
}

int ForwardErrorCorrectionSEC::BuildSTNDPacket(int iRows) {
  if (_pChkBuff == nullptr) return -1;
  int iBuilt = 0;
  const uint32_t uiMask = m_usStndSendMask;
  const uint32_t uiSwappedMask = (uiMask & 0xFF) << 8 | (uiMask >> 8);
  for (int i = 0; i < iRows; ++i) {
    if (((uiMask >> i) & 1) == 0) {
      VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
                "EcEncH264STndSndChkPkts: chk pkt %d is ignored, mask = 0x%x", i, uiMask);
      continue;
    }
    SecCheckBuffer *pBuffer = &_pChkBuff[i];
    const int iParityLen = pBuffer->sdwDataLen;
    const bool bLastCheck = (uiMask >> (i + 1)) == 0;
    const uint32_t uiWord = (m_uiStndGroupCounter & 0xF) << sec::kStndWordCounterShift |
                            static_cast<uint32_t>(_ucTndMatNo & 0xF) << sec::kStndWordMatrixShift |
                            (m_usGroupMarker != 0 ? sec::kStndWordMarker : 0) |
                            (pBuffer->uiMarkerParity & 1) << sec::kStndWordMarkerXorShift |
                            static_cast<uint32_t>(i & 0xF) << sec::kStndWordIndexShift |
                            (bLastCheck ? sec::kStndWordLastCheck : 0) |
                            uiSwappedMask << sec::kStndWordMaskShift;
    WriteTrailer(pBuffer, iParityLen, uiWord, m_uiStndMediaCount);
    const int iNalLen = BuildNal(pBuffer, sec::kSeiTypeStnd, iParityLen);
    if (iNalLen < 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "fail to rbsp->ebsp: i %d sdwDataLen %d sdwNaluLen %d ", i, pBuffer->sdwDataLen,
                iNalLen);
      pBuffer->sdwDataLen = 0;
      pBuffer->uiLengthParity = 0;
      pBuffer->uiMarkerParity = 0;
      continue;
    }
    if (bLastCheck && m_usGroupMarker != 0)
      pBuffer->data[1] |= fec_rtp::kMarkerBit;
    else
      pBuffer->data[1] &= static_cast<uint8_t>(~fec_rtp::kMarkerBit);
    pBuffer->sdwDataLen = iNalLen + fec_rtp::kFixedHeaderBytes;
    ++iBuilt;
  }
  m_uiStndGroupCounter = (m_uiStndGroupCounter + 1) % 16;
  return iBuilt;
}

int ForwardErrorCorrectionSEC::SetUcTndMatNo(uint8_t ucPackets) {
  if (ucPackets > sec::kStndMaxMediaPackets) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "groupPacketNum %d is not the correct value",
              ucPackets);
    return -1;
  }
  for (int i = 0; i < sec::kStndMatrixCount; ++i) {
    if (sec::StndMatrixAt(i).k >= ucPackets) {
      _ucTndMatNo = static_cast<uint8_t>(i);
      return 0;
    }
  }
  return -1;
}

int ForwardErrorCorrectionSEC::SecCorrectNaluHeaderOf(uint8_t *pNalHeader) {
  if (pNalHeader == nullptr) return 0;
  if ((*pNalHeader & fec_nal::kNriMask) != 0)
    *pNalHeader = static_cast<uint8_t>((*pNalHeader & 0x9F) | 0x40);
  return 0;
}

int ForwardErrorCorrectionSEC::SecCorrectFUAHeaderOfLastPkt(uint8_t *pPayload,
                                                            uint32_t uiPayloadLength) {
  if (pPayload == nullptr || uiPayloadLength == 0) return 0;
  if ((pPayload[0] & fec_nal::kTypeMask) == fec_nal::kTypeFuA) {
    if (uiPayloadLength >= 2) pPayload[1] |= fec_nal::kFuReservedBit;
    return 0;
  }
  if ((pPayload[0] & fec_nal::kNriMask) == 0) return 0;  // stays a non-reference NAL
  pPayload[0] = static_cast<uint8_t>((pPayload[0] & 0xBF) | 0x20);
  return 0;
}

int ForwardErrorCorrectionSEC::EcEncH264TndRbspToEbsp(uint8_t *pDst, const uint8_t *pSrc,
                                                      int iSrcLen, int iDstLimit) {
  if (pDst == nullptr || pSrc == nullptr || iSrcLen < 0) return -1;
  int iOut = 0;
  int iZeros = 0;
  for (int i = 0; i < iSrcLen; ++i) {
    const uint8_t ucByte = pSrc[i];
    if (iZeros >= 2 && ucByte <= 0x03) {
      if (iOut >= iDstLimit) {
        VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "the ebsp is too long");
        return -1;
      }
      pDst[iOut++] = 0x03;
      iZeros = 0;
    }
    if (iOut >= iDstLimit) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "the ebsp is too long");
      return -1;
    }
    pDst[iOut++] = ucByte;
    iZeros = ucByte == 0 ? iZeros + 1 : 0;
  }
  return iOut;
}

int ForwardErrorCorrectionSEC::EcEncH264TndEbspToRbsp(int iCopyBack, uint8_t **ppData,
                                                      uint32_t *puiLength) {
  (void)iCopyBack;
  (void)ppData;
  (void)puiLength;
  return -1;
}

int ForwardErrorCorrectionSEC::VXE_V_Base_SystemU16Dif(uint16_t a, uint16_t b) {
  int iDiff = static_cast<int>(a) - static_cast<int>(b);
  if (iDiff > 32768) iDiff -= 65536;
  if (iDiff < -32768) iDiff += 65536;
  return iDiff;
}

}  // namespace vxe_engine
