// Receive-side settings and the reader of SEC check packets.
#include "engine/transport/rtp_rtcp/receiver_fec.h"

#include <atomic>
#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// Drops every 0x03 that follows two zero bytes; the output is never longer than the input.
size_t EbspToRbsp(const uint8_t *pIn, size_t uiLength, uint8_t *pOut) {
  ByteReader in(pIn, uiLength);
  size_t uiOut = 0;
  int iZeros = 0;
  uint8_t ucByte = 0;
  while (in.ReadU8(&ucByte)) {
    if (iZeros >= 2 && ucByte == 0x03) {
      iZeros = 0;
      continue;
    }
    pOut[uiOut++] = ucByte;
    iZeros = ucByte == 0 ? iZeros + 1 : 0;
  }
  return uiOut;
}

int DecodeWord(SecCheckPacketInfo *pInfo) {
  const uint32_t w = pInfo->uiGroupWord;
  if (pInfo->ucMediaCount == 0) return kSecReadMalformed;
  if (pInfo->ucSeiType == sec::kSeiTypeRs) {
    pInfo->ucMarkerParity = static_cast<uint8_t>(w >> sec::kRsWordMarkerParityShift);
    pInfo->ucCheckCount = static_cast<uint8_t>((w >> sec::kRsWordCheckCountShift) & 0xF);
    pInfo->ucParityCount = static_cast<uint8_t>((w >> sec::kRsWordParityCountShift) & 0xF);
    pInfo->ucIndex = static_cast<uint8_t>(w >> sec::kRsWordIndexShift);
    pInfo->bLastCheck = (w & sec::kRsWordLastCheck) != 0;
    pInfo->bLastMediaMarker = (w & sec::kRsWordMarker) != 0;
    pInfo->ucLastNri = static_cast<uint8_t>((w >> sec::kRsWordNriShift) & 0x3);
    pInfo->ucGroupCounter = static_cast<uint8_t>(w >> sec::kRsWordCounterShift);
    if (pInfo->ucMediaCount > sec::kRsMaxMediaPackets) return kSecReadMalformed;
    if (pInfo->ucCheckCount == 0 || pInfo->ucParityCount > sec::kRsMaxCheckPackets ||
        pInfo->ucParityCount != ((pInfo->ucCheckCount + 1) & ~1) ||
        pInfo->ucIndex >= pInfo->ucCheckCount)
      return kSecReadMalformed;
    return kSecReadOk;
  }
  pInfo->ucGroupCounter = static_cast<uint8_t>((w >> sec::kStndWordCounterShift) & 0xF);
  pInfo->ucMatrix = static_cast<uint8_t>((w >> sec::kStndWordMatrixShift) & 0xF);
  pInfo->bLastMediaMarker = (w & sec::kStndWordMarker) != 0;
  pInfo->ucMarkerParity = static_cast<uint8_t>((w >> sec::kStndWordMarkerXorShift) & 0x1);
  pInfo->ucIndex = static_cast<uint8_t>((w >> sec::kStndWordIndexShift) & 0xF);
  pInfo->bLastCheck = (w & sec::kStndWordLastCheck) != 0;
  const uint32_t uiSwapped = w >> sec::kStndWordMaskShift;
  pInfo->usSendMask = static_cast<uint16_t>((uiSwapped & 0xFF) << 8 | uiSwapped >> 8);
  if (pInfo->ucMediaCount > sec::kStndMaxMediaPackets) return kSecReadMalformed;
  if (pInfo->ucMatrix >= sec::kStndMatricesUsed) return kSecReadMalformed;
  if (pInfo->ucIndex >= sec::StndMatrixAt(pInfo->ucMatrix).m) return kSecReadMalformed;
  return kSecReadOk;
}

std::atomic<uint64_t> g_ullConstructed{0};

}  // namespace

bool IsSecCheckPayload(const uint8_t *pPayload, size_t uiLength) {
  ByteReader in(pPayload, uiLength);
  uint8_t ucHeader = 0;
  uint8_t ucType = 0;
  if (!in.ReadU8(&ucHeader) || !in.ReadU8(&ucType)) return false;
  return ucHeader == sec::kSeiNalHeader &&
         (ucType == sec::kSeiTypeRs || ucType == sec::kSeiTypeStnd);
}

int ReadSecCheckPacket(const uint8_t *pPayload, size_t uiLength, uint8_t *pRbsp, size_t uiRbspRoom,
                       SecCheckPacketInfo *pOut) {
  if (pOut == nullptr || pRbsp == nullptr || !IsSecCheckPayload(pPayload, uiLength))
    return kSecReadNotCheckPacket;
  if (uiRbspRoom < uiLength) return kSecReadTruncated;
  ByteReader in(pRbsp, EbspToRbsp(pPayload, uiLength, pRbsp));
  SecCheckPacketInfo info{};
  uint8_t ucByte = 0;
  if (!in.Skip(1) || !in.ReadU8(&info.ucSeiType)) return kSecReadTruncated;
  size_t uiSize = 0;
  do {
    if (!in.ReadU8(&ucByte)) return kSecReadTruncated;
    uiSize += ucByte;
  } while (ucByte == 0xFF);
  if (uiSize < static_cast<size_t>(sec::kSeiSizeExtra)) return kSecReadMalformed;
  info.uiParityLength = static_cast<uint32_t>(uiSize - sec::kSeiSizeExtra);
  // The SEI payload, then exactly the stop byte.
  if (uiSize + 1 != in.Remaining()) return kSecReadTruncated;
  if (!in.ReadSpan(&info.pParity, info.uiParityLength) || !in.ReadU32Le(&info.uiGroupWord) ||
      !in.ReadU16(&info.usLengthParity) || !in.ReadU8(&info.ucMediaCount) || !in.ReadU8(&ucByte))
    return kSecReadTruncated;
  if (ucByte != sec::kRbspTrailer) return kSecReadMalformed;
  const int iResult = DecodeWord(&info);
  if (iResult != kSecReadOk) return iResult;
  *pOut = info;
  return kSecReadOk;
}

ReceiverFEC::ReceiverFEC(int iId, int iChannelType, int iMultiFrame, void *pReceiver)
    : m_iId(iId),
      m_sec(new (std::nothrow)
                ForwardErrorCorrectionSEC(iId, iChannelType, iMultiFrame, pReceiver)) {
  g_ullConstructed.fetch_add(1, std::memory_order_relaxed);
}

uint64_t ReceiverFEC::ConstructedCount() {
  return g_ullConstructed.load(std::memory_order_relaxed);
}

ReceiverFEC::~ReceiverFEC() = default;

void ReceiverFEC::SetFECSECStatus(int iEnable, FECMethod eMethod) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId, "set enable %d", iEnable);
  m_iSecEnabled = iEnable;
  m_eSecMethod = eMethod;
}

void ReceiverFEC::Reset(int iFlag) {
  (void)iFlag;
  _minSeqNum = 0xFFFF;
  _maxSeqNum = 0;
  _lastFrameSeqNum = 0;
  _markerSeqNum = 0;
  _frameComplete = 1;
  _groupLastFrameRecMarker = 0;
  m_uiReceivedSeqCount = 0;
  m_bHeaderPending = true;
  std::memset(m_header, 0, sizeof(m_header));
}

void ReceiverFEC::GetFECStatistcs(uint32_t *puiFirst, uint32_t *puiSecond) const {
  if (puiFirst != nullptr) *puiFirst = m_usStatistics[0];
  if (puiSecond != nullptr) *puiSecond = m_usStatistics[1];
}

bool ReceiverFEC::IsFecPacket(const uint8_t *pPayload, size_t uiLength) const {
  if (m_iSecEnabled != 0) return IsSecCheckPayload(pPayload, uiLength);
  ByteReader in(pPayload, uiLength);
  uint8_t ucRed = 0;
  if (m_cFecPayloadType < 0 || !in.ReadU8(&ucRed)) return false;
  return (ucRed & 0x7F) == static_cast<uint8_t>(m_cFecPayloadType);
}

}  // namespace vxe_engine
