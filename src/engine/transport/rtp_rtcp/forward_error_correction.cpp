// The XOR FEC encoder.
#include "engine/transport/rtp_rtcp/forward_error_correction.h"

#include <cstring>
#include <new>

#include "engine/transport/rtp_rtcp/fec_packet_masks.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

std::unique_ptr<FecPacketRecord[]> NewRecords(uint32_t uiCount) {
  std::unique_ptr<FecPacketRecord[]> records(new (std::nothrow) FecPacketRecord[uiCount]);
  if (records) std::memset(records.get(), 0, sizeof(FecPacketRecord) * uiCount);
  return records;
}

const FecPacketRecord *At(const ListItem *pItem) {
  return static_cast<const FecPacketRecord *>(pItem->GetItem());
}

}  // namespace

ForwardErrorCorrection::ForwardErrorCorrection(int iId) : m_iId(iId) {
  m_records = NewRecords(xor_fec::kInitialRecords);
  m_uiRecords = m_records ? xor_fec::kInitialRecords : 0;
}

ForwardErrorCorrection::~ForwardErrorCorrection() = default;

int ForwardErrorCorrection::GenerateFEC(const ListWrapper &media, uint8_t ucFactor,
                                        uint32_t uiImportant, ListWrapper &fecPackets,
                                        uint8_t *pMaskBuffer) {
  if (media.Empty()) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "media packet list is empty");
    return -1;
  }
  if (!fecPackets.Empty()) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "FEC packet list is not empty");
    return -1;
  }
  if (pMaskBuffer == nullptr || !m_records) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "point null! _pPacketMaskis:%p, _generatedFecPackets:%p ",
              static_cast<void *>(pMaskBuffer), static_cast<void *>(m_records.get()));
    return -1;
  }
  const uint32_t uiMedia = media.GetSize();
  if (uiImportant > uiMedia) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "Number of Important packet greater than number of Media Packets %d %d", uiImportant,
              uiMedia);
    return -1;
  }
  if (At(media.First()) != nullptr)
    VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId, "GenerateFEC: first mediaPkt length %d",
              At(media.First())->length);
  for (ListItem *pItem = media.First(); pItem != nullptr; pItem = media.Next(pItem)) {
    const FecPacketRecord *pPacket = At(pItem);
    if (pPacket == nullptr || pPacket->length < fec_rtp::kFixedHeaderBytes) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "media packet (%d bytes) is smaller than RTP header",
                pPacket != nullptr ? pPacket->length : 0);
      return -1;
    }
    if (pPacket->length > xor_fec::kMaxMediaPacketBytes) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "media packet (%d bytes) with overhead is larger than MTU (%d bytes)",
                pPacket->length, kFecPacketDataBytes);
      return -1;
    }
  }

  const uint32_t uiBlock = internal::kMaxMediaPackets;
  const uint32_t uiFec = ((uiBlock * ucFactor + 128) / 256) * (uiMedia / uiBlock) +
                         ((uiMedia % uiBlock) * ucFactor + 128) / 256;
  VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
            "GenerateFEC: media %d  fec %d protectionFactor %d", uiMedia, uiFec, ucFactor);
  if (uiFec == 0) {
    VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
              "numFecPackets %d, numMediaPackets %d, protectionFactor %d", 0, uiMedia, ucFactor);
    return 0;
  }
  std::unique_ptr<FecPacketRecord[]> records = NewRecords(uiFec);
  if (!records) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "no memory for %d FEC packets", uiFec);
    return -1;
  }
  m_records = std::move(records);
  m_uiRecords = uiFec;
  for (uint32_t i = 0; i < uiFec; ++i)
    fecPackets.PushBack(&m_records[i]);

  ListItem *pBlockStart = media.First();
  uint32_t uiLeft = uiMedia;
  uint32_t uiNextRecord = 0;
  while (uiLeft > 0) {
    const uint32_t uiCount = uiLeft < uiBlock ? uiLeft : uiBlock;
    const bool bLongMask = uiCount > 16;
    const int iMaskBytes = internal::MaskRowBytes(uiCount);
    const int iLevelHeader =
        bLongMask ? xor_fec::kLevelHeaderLongMask : xor_fec::kLevelHeaderShortMask;
    const int iBodyOffset = xor_fec::kFecHeaderBytes + iLevelHeader;
    const uint32_t uiBlockFec = (uiCount * ucFactor + 128) / 256;
    if (uiBlockFec == 0) return 0;
    std::memset(pMaskBuffer, 0, internal::kMaskBufferBytes);
    internal::GeneratePacketMasks(uiCount, uiBlockFec, uiImportant, pMaskBuffer);
    const FecPacketRecord *pFirst = At(pBlockStart);
    for (uint32_t r = 0; r < uiBlockFec; ++r) {
      FecPacketRecord *pFec = &m_records[uiNextRecord + r];
      const uint8_t *pRow = pMaskBuffer + r * static_cast<uint32_t>(iMaskBytes);
      int iLongest = -1;
      ListItem *pItem = pBlockStart;
      for (uint32_t i = 0; i < uiCount; ++i, pItem = media.Next(pItem)) {
        if ((pRow[i / 8] & (0x80 >> (i % 8))) == 0) continue;
        const FecPacketRecord *pPacket = At(pItem);
        const int iBody = pPacket->length - fec_rtp::kFixedHeaderBytes;
        pFec->data[0] ^= pPacket->data[0];
        pFec->data[1] ^= pPacket->data[1];
        for (int b = 4; b < 8; ++b)
          pFec->data[b] ^= pPacket->data[b];
        pFec->data[8] ^= static_cast<uint8_t>(iBody >> 8);
        pFec->data[9] ^= static_cast<uint8_t>(iBody);
        for (int b = 0; b < iBody; ++b)
          pFec->data[iBodyOffset + b] ^= pPacket->data[fec_rtp::kFixedHeaderBytes + b];
        if (iBody > iLongest) iLongest = iBody;
      }
      if (iLongest < 0) {
        VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Packet mask has row of zeros %d %d %d ",
                  uiCount, uiImportant, uiBlockFec);
        return -1;
      }
      pFec->length = static_cast<uint16_t>(iLongest + iBodyOffset);
      pFec->data[0] = static_cast<uint8_t>((pFec->data[0] & 0x3F) | (bLongMask ? 0x40 : 0x00));
      pFec->data[2] = pFirst->data[2];
      pFec->data[3] = pFirst->data[3];
      pFec->data[10] = static_cast<uint8_t>(iLongest >> 8);
      pFec->data[11] = static_cast<uint8_t>(iLongest);
      std::memcpy(pFec->data + xor_fec::kFecHeaderBytes + 2, pRow, static_cast<size_t>(iMaskBytes));
    }
    uiNextRecord += uiBlockFec;
    for (uint32_t i = 0; i < uiCount; ++i)
      pBlockStart = media.Next(pBlockStart);
    uiLeft -= uiCount;
  }
  return 0;
}

}  // namespace vxe_engine
