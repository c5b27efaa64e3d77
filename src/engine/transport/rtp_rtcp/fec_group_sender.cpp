// SEC grouping, group release and the XOR FEC frame path.
#include "engine/transport/rtp_rtcp/fec_group_sender.h"

#include <cstring>
#include <new>

#include "engine/transport/rtp_rtcp/fec_packet_masks.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kHeaderWithExtension = 0x90;  // version 2, extension, no CSRC: the CVO header

void EmptyList(ListWrapper *pList) {
  while (pList->PopFront() == 0) {
  }
}

}  // namespace

FecGroupSender::FecGroupSender(int iId, FecPacketSink *pSink)
    : m_iId(iId),
      m_pSink(pSink),
      m_pRateLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_sec(iId, 0, 0, nullptr),
      m_xor(iId) {
  Init();
}

FecGroupSender::~FecGroupSender() {
  delete m_pRateLock;
}

void FecGroupSender::Init() {
  m_bXorEnabled = m_bSecEnabled = false;
  m_ucRedPayloadType = m_ucFecPayloadType = 0xFF;
  InitRates();
}

void FecGroupSender::InitRates() {
  CriticalSectionScoped lock(m_pRateLock);
  m_ucMaxCheckPackets = 0;
  m_rates[0].ucCurrent = 64;
  m_rates[1].ucCurrent = 64;
  m_rates[2].ucCurrent = 0;
  m_ucTxMaxFecRate = 0;
}

int FecGroupSender::SetGenericFECStatus(bool bEnable, uint8_t ucRedPayloadType,
                                        uint8_t ucFecPayloadType) {
  if (bEnable) m_bResetPending = true;
  m_bSecEnabled = false;
  m_bXorEnabled = bEnable;
  m_ucRedPayloadType = ucRedPayloadType;
  m_ucFecPayloadType = ucFecPayloadType;
  return 0;
}

int FecGroupSender::SetGenericSECStatus(bool bEnable, uint32_t uiMethod, uint32_t uiMultiFrame) {
  if (bEnable) m_bResetPending = true;
  m_bXorEnabled = false;
  m_bSecEnabled = bEnable;
  if (uiMethod == 32)
    m_iSecMode = kSecModeRs;
  else if (uiMethod == 31)
    m_iSecMode = kSecModeStnd;
  else
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "not the correct sec Mode: _fecSECMode %d",
              m_iSecMode);
  VXE_TRACE(kTraceKindModule, kTraceWarning, -1,
            "_fecEnabled %d _fecSECMode %d enableMultilFrame %d", bEnable ? 1 : 0, m_iSecMode,
            uiMultiFrame);
  return 0;
}

void FecGroupSender::GenericFECStatus(bool &bEnabled, uint8_t &ucRed, uint8_t &ucFec) const {
  bEnabled = m_bXorEnabled || m_bSecEnabled;
  ucRed = m_ucRedPayloadType;
  ucFec = m_ucFecPayloadType;
}

void FecGroupSender::GenericSECStatus(bool &bEnabled, uint32_t &uiMethod,
                                      uint32_t &uiMultiFrame) const {
  bEnabled = m_bSecEnabled;
  uiMethod = m_iSecMode == kSecModeStnd ? 31 : m_iSecMode == kSecModeRs ? 32 : 0;
  uiMultiFrame = m_ucMultiFrame;
}

void FecGroupSender::SetFECCodeRate(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd,
                                    int64_t llNowMs) {
  const uint8_t rates[3] = {ucKey, ucDelta, ucNrd};
  CriticalSectionScoped lock(m_pRateLock);
  if (!m_bRateSet) {
    for (int i = 0; i < 3; ++i) {
      RateRecord &r = m_rates[i];
      r.ucCurrent = r.ucMaximum = r.ucMinimum = r.ucLast = rates[i];
      r.llWeightedSum = 0;
    }
    m_llLastRateChange = m_llRateBase = llNowMs;
    m_bRateSet = true;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    RateRecord &r = m_rates[i];
    r.ucCurrent = rates[i];
    if (rates[i] > r.ucMaximum) r.ucMaximum = rates[i];
    if (rates[i] < r.ucMinimum) r.ucMinimum = rates[i];
    r.llWeightedSum +=
        static_cast<int64_t>(static_cast<double>(llNowMs - m_llLastRateChange) / 1000.0 * r.ucLast);
    r.ucLast = rates[i];
  }
  m_llLastRateChange = llNowMs;
}

int FecGroupSender::GetFECCodeRate(FecRateQuery eQuery, int64_t llNowMs, uint8_t &ucKey,
                                   uint8_t &ucDelta, uint8_t &ucNrd) {
  uint8_t out[3] = {};
  CriticalSectionScoped lock(m_pRateLock);
  switch (eQuery) {
    case kFecRateCurrent:
      for (int i = 0; i < 3; ++i)
        out[i] = m_rates[i].ucCurrent;
      break;
    case kFecRateMinimum:
      for (int i = 0; i < 3; ++i)
        out[i] = m_rates[i].ucMinimum;
      break;
    case kFecRateMaximum:
      for (int i = 0; i < 3; ++i)
        out[i] = m_rates[i].ucMaximum;
      break;
    case kFecRateAverage: {
      const int64_t llSeconds = (llNowMs - m_llRateBase) / 1000;
      for (int i = 0; i < 3; ++i) {
        RateRecord &r = m_rates[i];
        if (llSeconds <= 0) {
          out[i] = r.ucCurrent;
          continue;
        }
        r.llWeightedSum += static_cast<int64_t>(static_cast<double>(llNowMs - m_llLastRateChange) /
                                                1000.0 * r.ucCurrent);
        int64_t llAverage = r.llWeightedSum / llSeconds;
        if (llAverage < r.ucMinimum) llAverage = r.ucMinimum;
        if (llAverage > r.ucMaximum) llAverage = r.ucMaximum;
        out[i] = static_cast<uint8_t>(llAverage);
      }
      if (llSeconds > 0) m_llLastRateChange = llNowMs;
      break;
    }
    default:
      return -1;
  }
  ucKey = out[0];
  ucDelta = out[1];
  ucNrd = out[2];
  return 0;
}

void FecGroupSender::GetFECCodeMaxRateAndNum(uint8_t &ucMaxRate, uint8_t &ucMaxCheckPackets) const {
  CriticalSectionScoped lock(m_pRateLock);
  ucMaxRate = m_ucTxMaxFecRate;
  ucMaxCheckPackets = m_ucMaxCheckPackets;
  VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId, "_ucTxMaxFecRate %d", m_ucTxMaxFecRate);
}

void FecGroupSender::BeginFrameOfKind(int iFrameKind, uint8_t ucWantedMultiFrame) {
  uint8_t ucRate = 0;
  {
    CriticalSectionScoped lock(m_pRateLock);
    const int iRecord = iFrameKind == kFecFrameKey ? 0 : iFrameKind == kFecFrameDelta ? 1 : 2;
    ucRate = m_rates[iRecord].ucCurrent;
    if (ucRate > m_ucTxMaxFecRate) m_ucTxMaxFecRate = ucRate;
  }
  if (m_bSecEnabled) {
    BeginFrame(iFrameKind == kFecFrameKey, ucWantedMultiFrame, ucRate);
    return;
  }
  m_ucRate = ucRate;
}

int FecGroupSender::SendVideoPacket(int iFrameKind, const uint8_t *pPacket,
                                    uint16_t usPayloadLength, uint16_t usHeaderLength) {
  if (m_bResetPending) {
    Reset();
    m_bResetPending = false;
  }
  const bool bKey = iFrameKind == kFecFrameKey;
  const uint32_t uiLength = static_cast<uint32_t>(usPayloadLength) + usHeaderLength;
  if (uiLength > kFecPacketDataBytes) return -1;
  if (m_bXorEnabled)
    return SendPacketWithXorFec(pPacket, static_cast<uint16_t>(uiLength), usHeaderLength, bKey);
  if (m_bSecEnabled)
    return SendPacketWithSecFec(pPacket, static_cast<uint16_t>(uiLength), usHeaderLength, bKey);
  if (pPacket == nullptr || usHeaderLength < fec_rtp::kFixedHeaderBytes) return -1;
  return m_pSink->SendToNetwork(pPacket, usPayloadLength, usHeaderLength,
                                (pPacket[1] & fec_rtp::kMarkerBit) != 0, bKey);
}

uint16_t FecGroupSender::PacketOverhead() const {
  if (m_bXorEnabled) return static_cast<uint16_t>(ForwardErrorCorrection::PacketOverhead() + 1);
  if (m_bSecEnabled) return ForwardErrorCorrectionSEC::PacketOverheadSEC();
  return 0;
}

int FecGroupSender::GetGroupPktNum(int iMode, int iPackets, uint8_t ucRate, int &iGroupSize,
                                   int &iMatrixK) {
  iGroupSize = iPackets;
  if (iMode == kSecModeRs) {
    iGroupSize = iPackets < sec::kRsMaxMediaPackets ? iPackets : sec::kRsMaxMediaPackets;
    if (iPackets <= 0) return 0;
    return (iPackets + iGroupSize - 1) / iGroupSize;
  }
  if (iMode != kSecModeStnd) {
    VXE_TRACE(kTraceKindModule, kTraceError, -1, "_fecSECMode:%d is invaild", iMode);
    return 1;
  }
  uint32_t uiAllowed = 0x00B;
  if (ucRate <= 113)
    uiAllowed = 0xFF0;
  else if (ucRate <= 152)
    uiAllowed = 0x1CC;
  else if (ucRate <= 203)
    uiAllowed = iPackets < 19 ? 0x148 : 0x048;
  int iBest = 0;
  for (int i = 0; i < sec::kStndMatricesUsed; ++i) {
    if (((uiAllowed >> i) & 1) == 0) continue;
    const int k = sec::StndMatrixAt(i).k;
    if (k >= iPackets) {
      iMatrixK = k;
      iGroupSize = iPackets;
      return 1;
    }
    const int g = (iPackets + k - 1) / k;
    if (iBest == 0 || g < iBest) {
      iBest = g;
      iMatrixK = k;
      iGroupSize = k;
    }
  }
  return iBest;
}

void FecGroupSender::Reset() {
  m_current.clear();
  m_preserved.clear();
  m_iFramesInGroup = 0;
}

void FecGroupSender::NoteCheckCount(unsigned int uiCount) {
  CriticalSectionScoped lock(m_pRateLock);  // read by the statistics from other threads
  if (uiCount > m_ucMaxCheckPackets) m_ucMaxCheckPackets = static_cast<uint8_t>(uiCount);
}

int FecGroupSender::CopyIn(const uint8_t *pPacket, uint16_t usLength, uint16_t usHeaderLength,
                           PacketList *pList) {
  if (pPacket == nullptr || usLength > kFecPacketDataBytes || usHeaderLength > usLength ||
      usHeaderLength < fec_rtp::kFixedHeaderBytes) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "packet of %d bytes, header %d refused",
              usLength, usHeaderLength);
    return -1;
  }
  std::unique_ptr<Packet> packet(new (std::nothrow) Packet);
  if (!packet) return -1;
  std::memset(packet.get(), 0, sizeof(Packet));
  packet->usHeaderLength = usHeaderLength;
  packet->record.length = usLength;
  std::memcpy(packet->record.data, pPacket, usLength);
  pList->push_back(std::move(packet));
  return 0;
}

void FecGroupSender::BeginFrame(bool bKeyFrame, uint8_t ucWantedMultiFrame, uint8_t ucRate) {
  if (ucWantedMultiFrame == 0) ucWantedMultiFrame = 1;
  if (ucWantedMultiFrame != m_ucMultiFrame && m_iFramesInGroup == 0) {
    VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId,
              "#fec# change multiframe num from old %d to new %d", m_ucMultiFrame,
              ucWantedMultiFrame);
    ReleaseAllFrameInGroup(false);
    m_ucMultiFrame = ucWantedMultiFrame;
  }
  if (bKeyFrame) {
    // A key frame never shares a group with other frames.
    if (!m_preserved.empty()) ReleaseAllFrameInGroup(false);
    m_iFramesInGroup = 0;
    m_ucMultiFrame = 1;
    VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId,
              "#fec# encode key frame!set multiframeNum to 1!!!");
  }
  m_ucRate = ucRate;
}

void FecGroupSender::UpdateLastPacketInfo(const Packet &packet) {
  m_usLastHeaderLength = packet.usHeaderLength;
  std::memcpy(m_lastHeader, packet.record.data, packet.usHeaderLength);
  m_lastHeader[1] &= static_cast<uint8_t>(~fec_rtp::kMarkerBit);
}

void FecGroupSender::AddCurrentFrmToPreservedList() {
  for (std::unique_ptr<Packet> &packet : m_current)
    m_preserved.push_back(std::move(packet));
  m_current.clear();
}

int FecGroupSender::SendPacketWithSecFec(const uint8_t *pPacket, uint16_t usLength,
                                         uint16_t usHeaderLength, bool bKeyFrame) {
  if (m_iSecFactor != 0 && m_ucRate == 0) m_ucRate = 1;
  if (CopyIn(pPacket, usLength, usHeaderLength, &m_current) != 0) return -1;
  if (!fec_rtp::Marker(m_current.back()->record)) return 0;
  VXE_TRACE(kTraceKindModule, kTraceDebug, -1,
            "#test# _fecCurrentMultilFrame %d _fecProtectionFactor %d", m_ucMultiFrame, m_ucRate);
  const Packet &marked = *m_current.back();
  if (m_ucMultiFrame < 2) {
    UpdateLastPacketInfo(marked);
    AddCurrentFrmToPreservedList();
    const int iResult = SendMediaAndSecPacketsIngroup(bKeyFrame, false);
    m_iFramesInGroup = 0;
    return iResult;
  }
  if (m_ucRate == 0) {
    UpdateLastPacketInfo(marked);
    const size_t uiFirst = m_preserved.size();
    AddCurrentFrmToPreservedList();
    const int iResult = SendMediaPktsOfCurrentFrm(bKeyFrame, false, uiFirst);
    m_preserved.resize(uiFirst);  // sent without check packets
    return iResult;
  }
  const int iFrame = static_cast<int>(m_current.size());
  int iSize = 0;
  int k = 0;
  const int iGroups = GetGroupPktNum(m_iSecMode, iFrame, m_ucRate, iSize, k);
  int iTogether = 1;
  if (iGroups <= 1) {
    iTogether = GetGroupPktNum(m_iSecMode, iFrame + static_cast<int>(m_preserved.size()), m_ucRate,
                               iSize, k);
  }
  int iResult = 0;
  if (iGroups > 1 || iTogether >= 2) {
    // The frame goes out as its own group(s), behind the open group's check packets.
    if (!m_preserved.empty()) iResult |= ReleaseAllFrameInGroup(false);
    UpdateLastPacketInfo(marked);
    AddCurrentFrmToPreservedList();
    iResult |= SendMediaAndSecPacketsIngroup(bKeyFrame, true);
    m_iFramesInGroup = 0;
    return iResult;
  }
  ++m_iFramesInGroup;
  UpdateLastPacketInfo(marked);
  const size_t uiFirst = m_preserved.size();
  AddCurrentFrmToPreservedList();
  if (m_iFramesInGroup < m_ucMultiFrame)
    return SendMediaPktsOfCurrentFrm(bKeyFrame, false, uiFirst);
  iResult |= SendMediaPktsOfCurrentFrm(bKeyFrame, true, uiFirst);
  iResult |= ReleaseAllFrameInGroup(true);
  m_iFramesInGroup = 0;
  return iResult;
}

// Media of the frame that starts at preserved packet uiFirst, sent ahead of their group's check
// packets. The modifications go into the preserved packets themselves, so that the parity built
// at release covers the bytes exactly as sent.
int FecGroupSender::SendMediaPktsOfCurrentFrm(bool bKeyFrame, bool bMarkLast, size_t uiFirst) {
  int iResult = 0;
  for (size_t i = uiFirst; i < m_preserved.size(); ++i) {
    Packet &packet = *m_preserved[i];
    const bool bLast = i + 1 == m_preserved.size();
    const int iPayload = packet.record.length - packet.usHeaderLength;
    uint8_t *pPayload = packet.record.data + packet.usHeaderLength;
    if (iPayload > 0) ForwardErrorCorrectionSEC::SecCorrectNaluHeaderOf(pPayload);
    if (bLast && bMarkLast)
      ForwardErrorCorrectionSEC::SecCorrectFUAHeaderOfLastPkt(pPayload,
                                                              static_cast<uint32_t>(iPayload));
    iResult |= m_pSink->SendToNetwork(packet.record.data, static_cast<uint16_t>(iPayload),
                                      packet.usHeaderLength, bLast, bKeyFrame);
  }
  return iResult;
}

int FecGroupSender::Encode(ListWrapper *pMedia, int iGroupSize, int iMatrixK, bool bLastGroup,
                           int iMarkLast, ListWrapper *pOut) {
  if (m_iSecMode == kSecModeRs) {
    if (m_sec.GenerateRSPacket(pMedia, m_ucRate, pOut, iMarkLast, m_iSecFactor) < 0) {
      VXE_TRACE(kTraceKindModule, kTraceWarning, m_iId, "GenerateRSPacket failed!");
      return -1;
    }
    return 0;
  }
  if (m_iSecMode != kSecModeStnd) {
    VXE_TRACE(kTraceKindModule, kTraceError, -1, "###_fecSECMode:%d is not a correct value",
              m_iSecMode);
    return -1;
  }
  if (m_ucRate == 0) return 0;
  m_sec.SetUcTndMatNo(static_cast<uint8_t>(iGroupSize));
  if (bLastGroup && iMatrixK != 0) m_sec.SetUcTndMatNo(static_cast<uint8_t>(iMatrixK));
  if (m_sec.GenerateSTNDPacket(pMedia, m_ucRate, pOut, iMarkLast) < 0) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, m_iId, "GenerateSTNDPacket failed!");
    return -1;
  }
  return 0;
}

int FecGroupSender::SendChecks(ListWrapper *pOut, const uint8_t *pTemplate,
                               uint16_t usTemplateLength, bool bKeyFrame) {
  int iResult = 0;
  uint8_t buffer[kFecPacketDataBytes];
  for (ListItem *pItem = pOut->First(); pItem != nullptr; pItem = pOut->Next(pItem)) {
    const auto *pCheck = static_cast<const SecCheckBuffer *>(pItem->GetItem());
    const bool bLast = pOut->Next(pItem) == nullptr;
    const int iPayload = pCheck->sdwDataLen - fec_rtp::kFixedHeaderBytes;
    if (iPayload <= 0 || usTemplateLength + iPayload > kFecPacketDataBytes) continue;  // unusable
    std::memcpy(buffer, pTemplate, usTemplateLength);
    const uint16_t usSeq = m_pSink->IncrementSequenceNumber();
    buffer[2] = static_cast<uint8_t>(usSeq >> 8);
    buffer[3] = static_cast<uint8_t>(usSeq);
    buffer[1] |= static_cast<uint8_t>(pCheck->data[1] & fec_rtp::kMarkerBit);
    std::memcpy(buffer + usTemplateLength, pCheck->data + fec_rtp::kFixedHeaderBytes,
                static_cast<size_t>(iPayload));
    iResult |= m_pSink->SendCheckToNetwork(buffer, static_cast<uint16_t>(iPayload),
                                           usTemplateLength, bLast, bKeyFrame);
  }
  return iResult;
}

int FecGroupSender::SendMediaAndSecPacketsIngroup(bool bKeyFrame, bool bRenumber) {
  const int iTotal = static_cast<int>(m_preserved.size());
  int iGroupSize = iTotal;
  int k = 0;
  int iGroups = 1;
  if (m_ucRate != 0) iGroups = GetGroupPktNum(m_iSecMode, iTotal, m_ucRate, iGroupSize, k);
  if (iGroups < 1) iGroups = 1;
  if (!bRenumber && iGroups >= 2) {
    m_pSink->ResetSequenceNumber(static_cast<uint16_t>(m_pSink->SequenceNumber() - iTotal));
    bRenumber = true;
  }
  // The check packets' header: the frame's last media header; a CVO extension is dropped.
  uint8_t templ[kFecPacketDataBytes];
  uint16_t usTemplateLength = m_usLastHeaderLength;
  std::memcpy(templ, m_lastHeader, m_usLastHeaderLength);
  if (templ[0] == kHeaderWithExtension) {
    usTemplateLength = fec_rtp::kFixedHeaderBytes;
    templ[0] &= static_cast<uint8_t>(~kExtensionBit);
  }
  int iResult = 0;
  size_t uiNext = 0;
  for (int g = 0; g < iGroups; ++g) {
    const int iRemaining = iTotal - static_cast<int>(uiNext);
    int iSize = iRemaining;
    if (g < iGroups - 1) {
      if (m_iSecMode == kSecModeRs)
        iSize = g == iGroups - 2 ? (iRemaining + 1) / 2 : iGroupSize;
      else
        iSize = k;
    }
    if (iSize > iRemaining) iSize = iRemaining;
    ListWrapper media;
    for (int i = 0; i < iSize; ++i)
      media.PushBack(&m_preserved[uiNext + static_cast<size_t>(i)]->record);
    ListWrapper out;
    iResult |= Encode(&media, iSize, k, g == iGroups - 1, 1, &out);
    EmptyList(&media);
    for (int i = 0; i < iSize; ++i, ++uiNext) {
      Packet &packet = *m_preserved[uiNext];
      if (bRenumber) {
        const uint16_t usSeq = m_pSink->IncrementSequenceNumber();
        packet.record.data[2] = static_cast<uint8_t>(usSeq >> 8);
        packet.record.data[3] = static_cast<uint8_t>(usSeq);
      }
      const bool bLast = uiNext + 1 == m_preserved.size() && out.Empty();
      iResult |= m_pSink->SendToNetwork(
          packet.record.data, static_cast<uint16_t>(packet.record.length - packet.usHeaderLength),
          packet.usHeaderLength, bLast, bKeyFrame);
    }
    NoteCheckCount(out.GetSize());
    iResult |= SendChecks(&out, templ, usTemplateLength, bKeyFrame);
    EmptyList(&out);
  }
  m_preserved.clear();
  return iResult;
}

int FecGroupSender::ReleaseAllFrameInGroup(bool bLast) {
  if (m_preserved.empty()) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, -1,
              "#fec# no need to release group!packets is zero");
    m_iFramesInGroup = 0;
    return 0;
  }
  const int iTotal = static_cast<int>(m_preserved.size());
  int iGroupSize = iTotal;
  int k = 0;
  if (m_ucRate != 0) {
    const int iGroups = GetGroupPktNum(m_iSecMode, iTotal, m_ucRate, iGroupSize, k);
    if (iGroups >= 2) {
      VXE_TRACE(kTraceKindModule, kTraceError, -1,
                "#fec# could not release packets in group!!secMode %d saved packets %d group "
                "number %d",
                m_iSecMode, iTotal, iGroups);
      m_preserved.clear();
      m_iFramesInGroup = 0;
      return -1;
    }
  }
  ListWrapper media;
  for (int i = 0; i < iTotal && i < iGroupSize; ++i)
    media.PushBack(&m_preserved[static_cast<size_t>(i)]->record);
  ListWrapper out;
  int iResult = Encode(&media, iGroupSize, k, true, bLast ? 1 : 0, &out);
  EmptyList(&media);
  const uint16_t usLastSeq = static_cast<uint16_t>(m_lastHeader[2] << 8 | m_lastHeader[3]);
  m_pSink->ResetSequenceNumber(static_cast<uint16_t>(usLastSeq + 1));
  m_preserved.clear();
  NoteCheckCount(out.GetSize());
  iResult |= SendChecks(&out, m_lastHeader, m_usLastHeaderLength, false);
  EmptyList(&out);
  m_iFramesInGroup = 0;
  return iResult;
}

int FecGroupSender::SendPacketWithXorFec(const uint8_t *pPacket, uint16_t usLength,
                                         uint16_t usHeaderLength, bool bKeyFrame) {
  if (CopyIn(pPacket, usLength, usHeaderLength, &m_preserved) != 0) return -1;
  if (!fec_rtp::Marker(m_preserved.back()->record)) return 0;
  const Packet &marked = *m_preserved.back();
  uint8_t templ[kFecPacketDataBytes];
  const uint16_t usTemplateLength = marked.usHeaderLength;
  std::memcpy(templ, marked.record.data, usTemplateLength);
  templ[1] = m_ucRedPayloadType & 0x7F;
  ListWrapper media;
  for (const std::unique_ptr<Packet> &packet : m_preserved)
    media.PushBack(&packet->record);
  ListWrapper fec;
  uint8_t masks[internal::kMaskBufferBytes];
  int iResult = m_xor.GenerateFEC(media, m_ucRate, 0, fec, masks);
  EmptyList(&media);
  uint8_t buffer[kFecPacketDataBytes + 1];
  for (size_t i = 0; i < m_preserved.size(); ++i) {
    const Packet &packet = *m_preserved[i];
    const uint16_t usHeader = packet.usHeaderLength;
    const uint16_t usPayload = static_cast<uint16_t>(packet.record.length - usHeader);
    std::memcpy(buffer, packet.record.data, usHeader);
    buffer[1] = static_cast<uint8_t>((packet.record.data[1] & fec_rtp::kMarkerBit) |
                                     (m_ucRedPayloadType & 0x7F));
    buffer[usHeader] = packet.record.data[1] & 0x7F;  // RED block header: F = 0, the media type
    std::memcpy(buffer + usHeader + 1, packet.record.data + usHeader, usPayload);
    const bool bLast = i + 1 == m_preserved.size() && fec.Empty();
    iResult |= m_pSink->SendToNetwork(buffer, static_cast<uint16_t>(usPayload + 1), usHeader, bLast,
                                      bKeyFrame);
  }
  m_preserved.clear();
  NoteCheckCount(fec.GetSize());
  for (ListItem *pItem = fec.First(); pItem != nullptr; pItem = fec.Next(pItem)) {
    const auto *pFec = static_cast<const FecPacketRecord *>(pItem->GetItem());
    if (usTemplateLength + 1 + pFec->length > static_cast<int>(sizeof(buffer))) continue;
    std::memcpy(buffer, templ, usTemplateLength);
    const uint16_t usSeq = m_pSink->IncrementSequenceNumber();
    buffer[2] = static_cast<uint8_t>(usSeq >> 8);
    buffer[3] = static_cast<uint8_t>(usSeq);
    buffer[usTemplateLength] = m_ucFecPayloadType & 0x7F;
    std::memcpy(buffer + usTemplateLength + 1, pFec->data, pFec->length);
    iResult |= m_pSink->SendCheckToNetwork(buffer, static_cast<uint16_t>(pFec->length + 1),
                                           usTemplateLength, fec.Next(pItem) == nullptr, bKeyFrame);
  }
  EmptyList(&fec);
  return iResult;
}

}  // namespace vxe_engine
