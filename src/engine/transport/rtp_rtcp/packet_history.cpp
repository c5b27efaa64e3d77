// The packet history ring, the NACK answer with its byte-rate cap, RTX packets and the key-frame
// fall-back.
#include "engine/transport/rtp_rtcp/packet_history.h"

#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int kRtpHeaderBytes = 12;
constexpr uint32_t kNackWindowMs = 1000;

uint16_t SeqOf(const uint8_t *p) {
  return static_cast<uint16_t>(p[2] << 8 | p[3]);
}

// The header length of a stored RTP packet: fixed header, CSRC list and, when flagged, the
// header extension; as far as the packet holds them.
int HeaderLength(const uint8_t *pPacket, uint16_t usLength, int iId) {
  ByteReader in(pPacket, usLength);
  uint8_t ucFirst = 0;
  if (!in.Peek(&ucFirst) || !in.Skip(kRtpHeaderBytes)) return usLength;
  int iLength = kRtpHeaderBytes;
  const int iCsrc = 4 * (ucFirst & 0x0F);
  if (!in.Skip(static_cast<size_t>(iCsrc))) {
    VXE_TRACE(kTraceKindModule, kTraceError, iId, "rtp packet is error!");
    return iLength;
  }
  iLength += iCsrc;
  if ((ucFirst & 0x10) == 0) return iLength;
  uint16_t usProfile = 0;
  uint16_t usWords = 0;
  if (!in.ReadU16(&usProfile) || !in.ReadU16(&usWords) || !in.Skip(4u * usWords)) {
    VXE_TRACE(kTraceKindModule, kTraceError, iId, "rtp packet is error!");
    return iLength;
  }
  return iLength + 4 + 4 * usWords;
}

}  // namespace

PacketHistory::PacketHistory(int iId, uint32_t uiRtxSsrc)
    : m_iId(iId),
      m_pLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_uiRtxSsrc(uiRtxSsrc) {}

PacketHistory::~PacketHistory() {
  delete m_pLock;
}

int PacketHistory::SetStorePacketsStatus(bool bEnable, uint16_t usNumberToStore) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId, "enable: %d  numberToStore: %d", bEnable ? 1 : 0,
            usNumberToStore);
  CriticalSectionScoped lock(m_pLock);
  if (!bEnable) {
    m_bStore = false;
    m_slots.clear();
    m_iWriteIndex = m_iBeginIndex = 0;
    m_usOccupied = 0;
    return 0;
  }
  if (m_bStore) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, m_iId,
              "ARQ_Test,_storeSentPackets already enabled!");
    m_slots.clear();
  }
  m_bStore = true;
  m_iWriteIndex = m_iBeginIndex = 0;
  m_usOccupied = 0;
  m_bDroppedByResize = false;
  if (usNumberToStore == 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Storing 0 packets does not make sense");
    return -1;
  }
  std::vector<Slot> slots;
  slots.resize(usNumberToStore);
  m_slots.swap(slots);
  return 0;
}

bool PacketHistory::StorePackets() const {
  CriticalSectionScoped lock(m_pLock);
  return m_bStore;
}

void PacketHistory::SetArqMaxStorePktTime(int16_t sMs) {
  VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId, "arqMaxStorePktTime: %d", sMs);
  CriticalSectionScoped lock(m_pLock);
  m_usMaxAgeMs = sMs > 0 ? static_cast<uint16_t>(sMs) : 0;
}

int PacketHistory::SetMaxPacketLength(uint16_t usLength) {
  if (usLength == 0 || usLength > kMaxPacketBytes) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "invalid argument maxPayloadLength:%d > IP_PACKET_SIZE:%d", usLength,
              kMaxPacketBytes);
    return -1;
  }
  CriticalSectionScoped lock(m_pLock);
  if (usLength > m_usSlotBytes) {
    // Larger slots: the buffers are made anew by the next store. The ring is emptied here, with
    // the buffers, so that no slot keeps a length or a place without its bytes; the packets sent
    // before are gone, and a NACK for one of them asks for a key frame.
    if (m_usOccupied != 0) m_bDroppedByResize = true;
    for (Slot &slot : m_slots) {
      slot.buffer.reset();
      slot.usLength = 0;
    }
    m_iWriteIndex = m_iBeginIndex = 0;
    m_usOccupied = 0;
  }
  m_usSlotBytes = usLength;
  return 0;
}

void PacketHistory::SetRtxSsrc(uint32_t uiSsrc) {
  CriticalSectionScoped lock(m_pLock);
  m_uiRtxSsrc = uiSsrc;
}

void PacketHistory::SetRtxMode(ReTransMissionMode eMode) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId, "rtxMode:%d", eMode);
  CriticalSectionScoped lock(m_pLock);
  m_eRtxMode = eMode;
}

void PacketHistory::SetRtxPayloadType(int8_t cPayloadType) {
  CriticalSectionScoped lock(m_pLock);
  m_usRtxPayloadType = cPayloadType < 0 ? 0xFFFF : static_cast<uint16_t>(cPayloadType);
}

void PacketHistory::SetTransport(ResendTransport *pTransport) {
  CriticalSectionScoped lock(m_pLock);
  m_pTransport = pTransport;
}

void PacketHistory::SetRtxTransport(ResendTransport *pTransport) {
  CriticalSectionScoped lock(m_pLock);
  m_pRtxTransport = pTransport;
}

void PacketHistory::SetTargetSendKbps(uint32_t uiKbps) {
  CriticalSectionScoped lock(m_pLock);
  m_uiTargetKbps = uiKbps;
}

int PacketHistory::Store(const uint8_t *pPacket, uint16_t usLength, uint16_t usPayloadLength,
                         uint32_t uiNowMs, bool bKeyFrame) {
  CriticalSectionScoped lock(m_pLock);
  if (!m_bStore || usPayloadLength == 0) return 1;
  if (pPacket == nullptr || usLength < kRtpHeaderBytes) return -1;
  if (m_slots.empty()) return -1;
  if (usLength > m_usSlotBytes) {
    // Never copied past a slot: the packet is not kept (a NACK for it asks for a key frame).
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "packet of %d bytes larger than the history's %d-byte slots", usLength,
              m_usSlotBytes);
    return -1;
  }
  if (!m_slots[0].buffer) {
    for (Slot &slot : m_slots) {
      slot.buffer.reset(new (std::nothrow) uint8_t[m_usSlotBytes]());
      slot.usLength = 0;
      if (!slot.buffer) {
        for (Slot &undo : m_slots)
          undo.buffer.reset();
        VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "no memory for the packet history");
        return -1;
      }
    }
    m_iWriteIndex = m_iBeginIndex = 0;
    m_usOccupied = 0;
  }
  m_bDroppedByResize = false;
  Slot &slot = m_slots[static_cast<size_t>(m_iWriteIndex)];
  std::memcpy(slot.buffer.get(), pPacket, usLength);
  slot.usSeq = SeqOf(pPacket);
  slot.usLength = usLength;
  slot.uiResendTime = 0;
  slot.uiStoreTime = uiNowMs;
  slot.bKeyFrame = bKeyFrame;
  const int iSlots = static_cast<int>(m_slots.size());
  ++m_iWriteIndex;
  if (m_usOccupied < iSlots) ++m_usOccupied;
  if (m_iWriteIndex >= iSlots) m_iWriteIndex = 0;
  if (m_usOccupied == iSlots) m_iBeginIndex = m_iWriteIndex + 1;
  return 0;
}

int PacketHistory::FindLocked(uint16_t usPacketId) const {
  if (m_slots.empty() || m_usOccupied == 0) return -1;
  const int iSlots = static_cast<int>(m_slots.size());
  const int iNewest = m_iWriteIndex == 0 ? iSlots - 1 : m_iWriteIndex - 1;
  // Direct guess from the newest packet's number (numbers are consecutive in the ring).
  const uint16_t usBack =
      static_cast<uint16_t>(m_slots[static_cast<size_t>(iNewest)].usSeq - usPacketId);
  if (usBack < m_usOccupied) {
    int m = iNewest - usBack;
    if (m < 0) m += iSlots;
    const Slot &slot = m_slots[static_cast<size_t>(m)];
    if (slot.usLength != 0 && slot.usSeq == usPacketId) return m;
  }
  int iIndex = m_iBeginIndex;
  for (int i = 0; i < m_usOccupied; ++i, ++iIndex) {
    if (iIndex >= iSlots) iIndex = 0;
    const Slot &slot = m_slots[static_cast<size_t>(iIndex)];
    if (slot.usLength != 0 && slot.usSeq == usPacketId) return iIndex;
  }
  return -1;
}

int PacketHistory::BuildRtxLocked(uint8_t *pOut, const Slot &slot) {
  const uint8_t *p = slot.buffer.get();
  const int iHeader = HeaderLength(p, slot.usLength, m_iId);
  std::memcpy(pOut, p, static_cast<size_t>(iHeader));
  if (m_usRtxPayloadType != 0xFFFF)
    pOut[1] = static_cast<uint8_t>((p[1] & 0x80) | (m_usRtxPayloadType & 0x7F));
  pOut[2] = static_cast<uint8_t>(m_usRtxSeq >> 8);
  pOut[3] = static_cast<uint8_t>(m_usRtxSeq);
  ++m_usRtxSeq;
  if (m_eRtxMode == kRtxOwnSsrc) {
    for (int i = 0; i < 4; ++i)
      pOut[8 + i] = static_cast<uint8_t>(m_uiRtxSsrc >> (24 - 8 * i));
  }
  // The original sequence number (OSN), then the original payload.
  pOut[iHeader] = p[2];
  pOut[iHeader + 1] = p[3];
  std::memcpy(pOut + iHeader + 2, p + iHeader, static_cast<size_t>(slot.usLength - iHeader));
  return slot.usLength + 2;
}

void PacketHistory::KeyFrameFallback(int iIndex) {
  ResendTransport *pTransport = nullptr;
  {
    CriticalSectionScoped lock(m_pLock);
    VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
              "RecRTCP_Nack_Log: seqNumIndex[%d], _prevSentPacketsStoreBeginIndex[%d], "
              "_prevSentPacketsIndex[%d]",
              iIndex, m_iBeginIndex, m_iWriteIndex);
    const int iSlots = static_cast<int>(m_slots.size());
    int iAt = iIndex < 0 ? m_iBeginIndex : iIndex;
    int iSkipped = 0;
    bool bFound = false;
    for (; iSkipped < m_usOccupied; ++iSkipped, ++iAt) {
      if (iAt >= iSlots) iAt = 0;
      const Slot &slot = m_slots[static_cast<size_t>(iAt)];
      if (slot.usLength != 0 && slot.bKeyFrame) {
        bFound = true;
        break;
      }
    }
    m_bDroppedByResize = false;  // the key frame replaces whatever was lost
    if (!bFound) {
      m_iWriteIndex = m_iBeginIndex = 0;
      m_usOccupied = 0;
      for (Slot &slot : m_slots)
        slot.usLength = 0;
    } else {
      // Everything from the oldest slot up to the key-frame packet leaves the ring.
      const int iBegin = m_iBeginIndex >= iSlots ? 0 : m_iBeginIndex;
      const int iDropped = (iAt - iBegin + iSlots) % iSlots;
      m_iBeginIndex = iAt;
      m_usOccupied = static_cast<uint16_t>(iDropped < m_usOccupied ? m_usOccupied - iDropped : 0);
    }
    pTransport = m_pTransport;
  }
  VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
            "RecRTCP_Nack_Log: OnReceivedIntraFrameRequest()");
  if (pTransport == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_transport == NULL.");
    return;
  }
  pTransport->OnReceivedIntraFrameRequest();
}

int PacketHistory::ReSendToNetwork(uint16_t usPacketId, uint32_t uiMinResendTime,
                                   uint32_t uiNowMs) {
  VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId, "packetID:%u minResendTime:%u", usPacketId,
            uiMinResendTime);
  uint8_t buffer[kMaxPacketBytes + 2];
  int iLength = 0;
  ResendTransport *pTransport = nullptr;
  bool bRtxTransport = false;
  bool bMiss = false;
  int iMissSlot = -1;
  {
    CriticalSectionScoped lock(m_pLock);
    if (!m_bStore || m_slots.empty()) {
      VXE_TRACE(kTraceKindModule, kTraceWarning, m_iId, "RecRTCP_Nack_Log:  length ==0.");
      return -1;
    }
    if (m_usOccupied == 0 && !m_bDroppedByResize) {
      VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId, "packetID:%u _realStoreSentPacketsNumber:%d",
                usPacketId, m_usOccupied);
      return 0;
    }
    int iIndex = FindLocked(usPacketId);
    if (iIndex >= 0 && m_usMaxAgeMs != 0) {
      const int iSlots = static_cast<int>(m_slots.size());
      const int iNewest = m_iWriteIndex == 0 ? iSlots - 1 : m_iWriteIndex - 1;
      const uint32_t uiAge = m_slots[static_cast<size_t>(iNewest)].uiStoreTime -
                             m_slots[static_cast<size_t>(iIndex)].uiStoreTime;
      if (uiAge > m_usMaxAgeMs) {
        VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
                  "RecRTCP_Nack_Log: request I frame _prevSentPacketsSeqNum[%d]:%u age %u "
                  "_arqMaxStorePktTime:%u",
                  iIndex, usPacketId, uiAge, m_usMaxAgeMs);
        iMissSlot = iIndex;  // too old: a miss that names its slot
        iIndex = -1;
      }
    }
    bMiss = iIndex < 0;
  }
  if (bMiss) {
    KeyFrameFallback(iMissSlot);  // without the lock: it calls the transport
    return -1;
  }
  {
    CriticalSectionScoped lock(m_pLock);
    const int iIndex = FindLocked(usPacketId);
    if (iIndex < 0) return -1;  // overwritten in between
    Slot &slot = m_slots[static_cast<size_t>(iIndex)];
    if (uiMinResendTime != 0 && slot.uiResendTime != 0 &&
        uiNowMs - slot.uiResendTime < uiMinResendTime) {
      VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
                "RecRTCP_Nack_Log:  Skipping to resend RTP packet[%d] because it was just resent, "
                "timeNow[%u], _prevSentPacketsResendTime[index][%u], minResendTime[%u]",
                usPacketId, uiNowMs, slot.uiResendTime, uiMinResendTime);
      return 0;
    }
    bRtxTransport = m_eRtxMode == kRtxSecondTransport;
    pTransport = bRtxTransport ? m_pRtxTransport : m_pTransport;
    if (pTransport == nullptr) {
      if (bRtxTransport) VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_transportRtx is null");
      return -1;  // before an RTX number is taken
    }
    if (m_eRtxMode != kRtxOff) {
      iLength = BuildRtxLocked(buffer, slot);
    } else {
      std::memcpy(buffer, slot.buffer.get(), slot.usLength);
      iLength = slot.usLength;
    }
  }
  const int iSent = pTransport->SendPacket(buffer, iLength);
  if (iSent < 1) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Error.");
    return -1;
  }
  CriticalSectionScoped lock(m_pLock);
  if (m_usArqAckCount != 0xFFFF && !m_bArqAckFlag) {
    ++m_usArqAckCount;
    m_bArqAckFlag = true;
  }
  const int iIndex = m_bStore && !m_slots.empty() ? FindLocked(usPacketId) : -1;
  if (iIndex >= 0) m_slots[static_cast<size_t>(iIndex)].uiResendTime = uiNowMs;
  return iSent;
}

bool PacketHistory::NackRateAllowsLocked(uint32_t uiNowMs) const {
  if (m_uiTargetKbps == 0) return true;
  uint64_t ullBytes = 0;
  int i = 0;
  for (; i < kNackRecords; ++i) {
    if (uiNowMs - m_nackTimes[i] > kNackWindowMs) break;
    ullBytes += m_nackBytes[i];
  }
  int64_t llInterval = kNackWindowMs;
  if (i == kNackRecords) {
    llInterval = static_cast<int64_t>(uiNowMs) - m_nackTimes[kNackRecords - 1];
    if (llInterval <= 0) llInterval = kNackWindowMs;
  }
  return static_cast<uint64_t>(m_uiTargetKbps) * static_cast<uint64_t>(llInterval) > ullBytes * 8;
}

void PacketHistory::UpdateNackRateLocked(uint32_t uiBytes, uint32_t uiNowMs) {
  if (uiBytes == 0) return;
  if (uiNowMs == 0) {
    m_nackBytes[0] += uiBytes;
    return;
  }
  if (m_nackTimes[0] != 0) {
    std::memmove(m_nackTimes + 1, m_nackTimes, sizeof(m_nackTimes[0]) * (kNackRecords - 1));
    std::memmove(m_nackBytes + 1, m_nackBytes, sizeof(m_nackBytes[0]) * (kNackRecords - 1));
  }
  m_nackTimes[0] = uiNowMs;
  m_nackBytes[0] = uiBytes;
}

void PacketHistory::OnReceivedNACK(uint16_t usCount, const uint16_t *pSequenceNumbers,
                                   uint16_t usAvgRtt, uint32_t uiNowMs) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId,
            "nackSequenceNumbersLength:%u nackSequenceNumbers:0x%x avgRTT:%u", usCount,
            pSequenceNumbers != nullptr && usCount > 0 ? pSequenceNumbers[0] : 0u, usAvgRtt);
  if (pSequenceNumbers == nullptr || usCount == 0) return;
  {
    CriticalSectionScoped lock(m_pLock);
    if (!NackRateAllowsLocked(uiNowMs)) return;
    m_bArqAckFlag = false;
  }
  uint32_t uiBytes = 0;
  for (uint16_t i = 0; i < usCount; ++i) {
    const int iSent = ReSendToNetwork(pSequenceNumbers[i], usAvgRtt + 5u, uiNowMs);
    if (iSent > 0) {
      uiBytes += static_cast<uint32_t>(iSent);
      continue;
    }
    if (iSent == 0) {
      VXE_TRACE(kTraceKindModule, kTraceDebug, m_iId,
                "The packet has previously been resent. Try resending next packet in the list.");
      continue;
    }
    break;
  }
  CriticalSectionScoped lock(m_pLock);
  UpdateNackRateLocked(uiBytes, uiNowMs);
}

uint16_t PacketHistory::SlotCount() const {
  CriticalSectionScoped lock(m_pLock);
  return static_cast<uint16_t>(m_slots.size());
}
uint16_t PacketHistory::OccupiedCount() const {
  CriticalSectionScoped lock(m_pLock);
  return m_usOccupied;
}
int PacketHistory::BeginIndex() const {
  CriticalSectionScoped lock(m_pLock);
  return m_iBeginIndex;
}
int PacketHistory::WriteIndex() const {
  CriticalSectionScoped lock(m_pLock);
  return m_iWriteIndex;
}
uint16_t PacketHistory::ArqAckCount() const {
  CriticalSectionScoped lock(m_pLock);
  return m_usArqAckCount;
}

}  // namespace vxe_engine
