#include "engine/transport/rtp_rtcp/rtp_receiver_video.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/util/byte_reader.h"
#include "engine/transport/rtp_rtcp/rtcp_receiver.h"
#include "engine/transport/rtp_rtcp/sender_bitrate_estimator.h"
#include "engine/transport/wrappers/trace.h"
#include "platform/plax_securec.h"

namespace vxe_engine {

namespace {

#define VRX_TRACE(level, ...) VXE_TRACE(kTraceKindModule, level, m_iId.load(), __VA_ARGS__)

constexpr uint8_t kRedFollowBit = 0x80;  // RFC 2198: another block header follows
constexpr uint8_t kRedBlockTypeMask = 0x7F;

struct NamedCodec {
  const char *pszName;
  uint32_t uiCompare;
  uint32_t eType;
};
constexpr NamedCodec kVideoCodecs[] = {
    {"I420", 4, kReceiveCodecI420},
    {"H264", 4, kReceiveCodecH264},
    {"H265", 4, kReceiveCodecH265},
    {"ULPFEC", 6, kReceiveCodecUlpfec},
};

}  // namespace

uint32_t BitRateBPS(uint16_t usValue) {
  const uint32_t uiExponent = usValue >> 14;
  uint32_t uiValue = usValue & 0x3FFFu;
  for (uint32_t i = 0; i < uiExponent + 2; ++i)
    uiValue *= 10;
  return uiValue;
}

RTPReceiverVideo::RTPReceiverVideo(int32_t iId, int32_t iChannelType)
    : m_iId(iId), m_iChannelType(iChannelType), m_mainFec(iId, iChannelType, 0, this) {}

RTPReceiverVideo::~RTPReceiverVideo() = default;

void RTPReceiverVideo::GetChannelDecodeDelay(uint32_t &uiA, uint32_t &uiB, uint32_t &uiC,
                                             uint32_t &uiD) {
  CriticalSectionScoped lock(&m_receiveLock);
  uiA = m_auiDecodeDelay[0];
  uiB = m_auiDecodeDelay[1];
  uiC = m_auiDecodeDelay[2];
  uiD = m_auiDecodeDelay[3];
}

void RTPReceiverVideo::InitVideo() {
  m_iIdrCome.store(0);
  m_usPacketOverhead.store(28);
  {
    CriticalSectionScoped lock(&m_receiveLock);
    std::fill(std::begin(m_ausSessionFigures), std::end(m_ausSessionFigures), 0);
    m_uiFrames = m_uiFramesReceived = m_uiPackets = m_uiPacketsLost = 0;
    m_auiDecodeDelay[0] = 0;
    m_auiDecodeDelay[1] = 100000;
    m_auiDecodeDelay[2] = 0;
    m_auiDecodeDelay[3] = 0;
  }
  ResetOverUseDetector();
  ResetStatic(0, 0, 0);
}

void RTPReceiverVideo::ResetStatic(int64_t, uint32_t, int iFlag) {
  CriticalSectionScoped lock(&m_receiveLock);
  for (FrameRecord &frame : m_frames)
    frame.fec->Reset(iFlag);
  m_frames.clear();
  m_spareFecs.clear();
  m_uiBufferedPackets = 0;
  m_bDelivered = false;
  m_uiLastDeliveredTs = 0;
  m_usLastDeliveredSeq = 0;
  m_bSeqDelivered = false;
  m_delivered.reset();
  m_usNewestDeliveredSeq = 0;
}

void RTPReceiverVideo::ResetOverUseDetector() {
  CriticalSectionScoped lock(&m_receiveLock);
  m_overuse.Reset();
}

int32_t RTPReceiverVideo::RegisterIncomingVideoCallback(RtpVideoFeedback *pCallback) {
  return m_videoCallback.Set(pCallback) ? 0 : -1;
}

void RTPReceiverVideo::UpdateBandwidthManagement(uint32_t uiBitrate, uint32_t uiSecondBitrate,
                                                 uint8_t ucLossRate, uint8_t ucAvgResidualLoss,
                                                 uint16_t usMaxContinuousLoss, uint16_t usLostIn2,
                                                 uint16_t usLostIn3, uint8_t ucAvgResidualFrameLoss,
                                                 uint16_t usRtt, uint16_t usA, uint16_t usB,
                                                 int iC) {
  VRX_TRACE(kTraceInfo, "#BWE# change bandwidth to %d lossrate %d(/255) rtt %d contiloss %d",
            static_cast<int>(uiBitrate), ucLossRate, usRtt, usMaxContinuousLoss);
  if (SenderBitrateEstimator::isUsed()) return;
  (void)m_videoCallback.Call([&](RtpVideoFeedback &callback) {
    callback.OnNetworkChanged(m_iId.load(), uiBitrate, uiSecondBitrate, ucLossRate,
                              ucAvgResidualLoss, usMaxContinuousLoss, usLostIn2, usLostIn3,
                              ucAvgResidualFrameLoss, usRtt, usA, usB, iC);
  });
}

void RTPReceiverVideo::UpdateBandwidthManagement2(uint32_t uiBitrate, uint32_t uiSecondBitrate,
                                                  uint8_t ucLossRate, uint8_t ucAvgResidualLoss,
                                                  uint16_t usMaxContinuousLoss, uint16_t usLostIn2,
                                                  uint16_t usLostIn3,
                                                  uint8_t ucAvgResidualFrameLoss, uint16_t usRtt,
                                                  uint16_t usA, uint16_t usB) {
  VRX_TRACE(kTraceInfo, "#BWE# change bandwidth to %d lossrate %d(/255) rtt %d contiloss %d",
            static_cast<int>(uiBitrate), ucLossRate, usRtt, usMaxContinuousLoss);
  (void)m_videoCallback.Call([&](RtpVideoFeedback &callback) {
    callback.OnNetworkChanged(m_iId.load(), uiBitrate, uiSecondBitrate, ucLossRate,
                              ucAvgResidualLoss, usMaxContinuousLoss, usLostIn2, usLostIn3,
                              ucAvgResidualFrameLoss, usRtt, usA, usB, 0);
  });
}

bool RTPReceiverVideo::RegisterReceiveVideoPayload(const char *pszName, int8_t cPayloadType,
                                                   uint32_t uiRate,
                                                   ModuleRTPUtility::Payload &stOut) {
  if (pszName == nullptr) return false;
  const NamedCodec *pCodec = nullptr;
  for (const NamedCodec &codec : kVideoCodecs) {
    if (std::strlen(pszName) >= codec.uiCompare &&
        ModuleRTPUtility::StringCompare(pszName, codec.pszName, codec.uiCompare) == 1) {
      pCodec = &codec;
      break;
    }
  }
  if (pCodec == nullptr) return false;
  if (pCodec->eType == kReceiveCodecUlpfec) {
    CriticalSectionScoped lock(&m_receiveLock);
    if (cPayloadType != m_cPayloadTypeFEC) {
      m_cPayloadTypeFEC = cPayloadType;
      for (FrameRecord &frame : m_frames)
        frame.fec->SetPayloadTypeFEC(cPayloadType);
      m_mainFec.SetPayloadTypeFEC(cPayloadType);
    }
  }
  ModuleRTPUtility::Payload stPayload = {};
  if (strncpy_s(stPayload.name, sizeof(stPayload.name), pszName, sizeof(stPayload.name) - 1) != 0) {
    VRX_TRACE(kTraceError, "memcpy_s failed");
    return false;
  }
  stPayload.videoCodecType = static_cast<RtpVideoCodecTypes>(pCodec->eType);
  stPayload.maxRate = uiRate;
  stOut = stPayload;
  return true;
}

uint16_t RTPReceiverVideo::getMaxlostnumInnerFrame(uint8_t) {
  // No jitter-buffer status is kept on this side.
  VRX_TRACE(kTraceInfo, "NULL == _jbUpdate!no RTP packets has comed or not enanle FEC");
  return 0;
}

uint64_t RTPReceiverVideo::GetRcvRedBytes() {
  CriticalSectionScoped lock(&m_receiveLock);
  return m_ullRedBytes;
}

int32_t RTPReceiverVideo::EnableDecComplementVideo(int iType) {
  VRX_TRACE(kTraceInfo, "setenableComplementVideoType %d", iType);
  m_iComplementType.store(iType);
  return 0;
}

int32_t RTPReceiverVideo::SetReceiveFECMethod(FECMethod eMethod) {
  VRX_TRACE(kTraceInfo, "set net fecTpye %d", static_cast<int>(eMethod));
  int iSecEnable = 0;
  FECMethod eSecMethod = kFecMethodNone;
  {
    CriticalSectionScoped lockMethod(&m_fecMethodLock);
    if (eMethod == kFecMethodXor) {
      if (m_iXorEnabled == 0) m_iMethodChanged = 1;
      m_iXorEnabled = 1;
      m_iFecSecEnable = 0;
    } else if (eMethod == kFecMethodSecStnd || eMethod == kFecMethodSecRs) {
      if (m_iFecSecEnable == 0) m_iMethodChanged = 1;
      m_eSecMethod = eMethod;
      m_iFecSecEnable = 1;
      m_iXorEnabled = 0;
    } else {
      m_iFecSecEnable = 0;
      m_iXorEnabled = 0;
      m_iMethodChanged = 0;
    }
    iSecEnable = m_iFecSecEnable;
    eSecMethod = m_eSecMethod;
    CriticalSectionScoped lockReceive(&m_receiveLock);
    for (FrameRecord &frame : m_frames)
      frame.fec->SetFECSECStatus(iSecEnable, eSecMethod);
  }
  CriticalSectionScoped lockReceive(&m_receiveLock);
  m_mainFec.SetFECSECStatus(iSecEnable, eSecMethod);
  return 0;
}

void RTPReceiverVideo::ReceiveFECStatus(int &iSecEnabled, FECMethod &eSecMethod, int &iXorEnabled) {
  CriticalSectionScoped lock(&m_fecMethodLock);
  iSecEnabled = m_iFecSecEnable;
  eSecMethod = m_eSecMethod;
  iXorEnabled = m_iXorEnabled;
}

int32_t RTPReceiverVideo::SetVideoSessionStarting(int iStarting) {
  VRX_TRACE(kTraceInfo, "session isStarting:%d", iStarting);
  m_iSessionStarting.store(iStarting);
  return 0;
}

int32_t RTPReceiverVideo::GetRecvSessionInfoByVideo(STRU_SESSION_RECV_INFO &stInfo) {
  {
    CriticalSectionScoped lock(&m_receiveLock);
    stInfo.usRxJBMaxDepth = m_ausSessionFigures[0];
    stInfo.usRxMaxPktInterval = m_ausSessionFigures[1];
    stInfo.usRxFecUnrecovered = m_ausSessionFigures[2];
  }
  // The FEC figures and loss counts come from the jitter buffer's status, which this side does
  // not keep: they are left to whoever holds it.
  VRX_TRACE(kTraceInfo, "session usRxJBMaxDepth:%d usRxMaxPktInterval:%d usRxFecUnrecovered:%d",
            stInfo.usRxJBMaxDepth, stInfo.usRxMaxPktInterval, stInfo.usRxFecUnrecovered);
  return 0;
}

void RTPReceiverVideo::SetTSMode(int iMode) {
  VRX_TRACE(kTraceInfo, "bRenderBaseTS:%d", iMode);
  m_iRenderBaseTS.store(iMode);
}

int32_t RTPReceiverVideo::SetCVOID(uint8_t ucId) {
  VRX_TRACE(kTraceInfo, "SetCVOID:%d", ucId);
  m_ucCvoId.store(ucId);
  return 0;
}

void RTPReceiverVideo::GetStatisticAfterFec(uint32_t *puiFrames, uint32_t *puiFramesReceived,
                                            uint32_t *puiPackets, uint32_t *puiLost) {
  CriticalSectionScoped lock(&m_receiveLock);
  if (puiFrames != nullptr) *puiFrames = m_uiFrames;
  if (puiFramesReceived != nullptr) *puiFramesReceived = m_uiFramesReceived;
  if (puiPackets != nullptr) *puiPackets = m_uiPackets;
  if (puiLost != nullptr) *puiLost = m_uiPacketsLost;
}

// ---- The received-packet path ------------------------------------------------------------------

int32_t RTPReceiverVideo::ReceivePacket(const VxeRTPHeader &header, const uint8_t *pPacket,
                                        uint16_t usLength, int iIsRed) {
  return ReceivePacketAt(header, pPacket, usLength, iIsRed, ModuleRTPUtility::GetTimeInMS());
}

int32_t RTPReceiverVideo::ReceivePacketAt(const VxeRTPHeader &header, const uint8_t *pPacket,
                                          uint16_t usLength, int iIsRed, uint32_t uiNowMs) {
  if (pPacket == nullptr || size_t{header.headerLength} + header.paddingLength > usLength) {
    VRX_TRACE(kTraceError, "packet of %u bytes too short for header %u and padding %u", usLength,
              header.headerLength, header.paddingLength);
    return -1;
  }
  lumora::ByteReader payload(pPacket + header.headerLength,
                             size_t{usLength} - header.headerLength - header.paddingLength);
  uint16_t usOffset = header.headerLength;
  VxeRTPHeader media = header;
  std::vector<FrameRecord> ready;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    if (m_mainFec.IsFecPacket(payload.Data(), payload.Remaining())) {
      // Check packets are counted; nothing rebuilds a lost packet from them here.
      m_ullRedBytes += usLength;
      VRX_TRACE(kTraceDebug, "check packet seq %u ts 0x%x", header.sequenceNumber,
                header.timestamp);
      return 0;
    }
    if (iIsRed != 0) {
      uint8_t ucBlock = 0;
      if (!payload.ReadU8(&ucBlock) || (ucBlock & kRedFollowBit) != 0) {
        VRX_TRACE(kTraceError, "RED packet seq %u without a single primary block",
                  header.sequenceNumber);
        return -1;
      }
      media.payloadType = ucBlock & kRedBlockTypeMask;
      ++usOffset;
    }
    if (m_bDelivered && !TsBefore(m_uiLastDeliveredTs, header.timestamp)) {
      // A late packet of a frame already handed on (a retransmission): it goes on at once,
      // unless a copy of it went on before.
      if (DeliveredLocked(header.sequenceNumber)) {
        VRX_TRACE(kTraceDebug, "late packet seq %u handed on already", header.sequenceNumber);
        return 0;
      }
      MarkDeliveredLocked(header.sequenceNumber);
      ready.emplace_back();
      ready.back().packets.push_back(
          BufferedPacket{media, usOffset,
                         std::vector<uint8_t>(pPacket, pPacket + usLength - media.paddingLength)});
    } else {
      auto it = std::find_if(m_frames.begin(), m_frames.end(), [&](const FrameRecord &f) {
        return !TsBefore(f.uiTimestamp, header.timestamp);
      });
      if (it == m_frames.end() || it->uiTimestamp != header.timestamp) {
        FrameRecord frame;
        frame.uiTimestamp = header.timestamp;
        frame.uiFirstArrivalMs = uiNowMs;
        frame.fec = TakeFrameFecLocked();
        if (!frame.fec) {
          VRX_TRACE(kTraceError, "no memory for the frame of ts 0x%x", header.timestamp);
          return -1;
        }
        it = m_frames.insert(it, std::move(frame));
      }
      FrameRecord &frame = *it;
      auto pos = std::find_if(frame.packets.begin(), frame.packets.end(), [&](const auto &p) {
        return !SeqBefore(p.header.sequenceNumber, header.sequenceNumber);
      });
      if (pos != frame.packets.end() && pos->header.sequenceNumber == header.sequenceNumber) {
        VRX_TRACE(kTraceDebug, "duplicate packet seq %u", header.sequenceNumber);
        return 0;
      }
      frame.packets.insert(
          pos,
          BufferedPacket{media, usOffset,
                         std::vector<uint8_t>(pPacket, pPacket + usLength - media.paddingLength)});
      ++m_uiBufferedPackets;
      if (header.markerBit != 0) {
        frame.bMarker = true;
        frame.usMarkerSeq = header.sequenceNumber;
      }
      TakeReadyLocked(uiNowMs, false, ready);
    }
  }
  Deliver(ready);
  return 0;
}

bool RTPReceiverVideo::FrameCompleteLocked(const FrameRecord &frame) const {
  if (!frame.bMarker || frame.packets.empty()) return false;
  const uint16_t usFirst = frame.packets.front().header.sequenceNumber;
  if (frame.packets.back().header.sequenceNumber != frame.usMarkerSeq) return false;
  if (m_bDelivered && usFirst != static_cast<uint16_t>(m_usLastDeliveredSeq + 1)) return false;
  return static_cast<uint16_t>(frame.usMarkerSeq - usFirst) + 1u == frame.packets.size();
}

void RTPReceiverVideo::TakeReadyLocked(uint32_t uiNowMs, bool bAll, std::vector<FrameRecord> &out) {
  // A frame goes when it is complete, when it waited too long (what is missing will not come in
  // time) or when the table is full.
  while (!m_frames.empty()) {
    FrameRecord &oldest = m_frames.front();
    const bool bGo = bAll || FrameCompleteLocked(oldest) ||
                     uiNowMs - oldest.uiFirstArrivalMs >= kFrameWaitMs ||
                     m_frames.size() > static_cast<size_t>(kMaxFrames) ||
                     m_uiBufferedPackets > kMaxBufferedPackets;
    if (!bGo) return;
    const bool bComplete = FrameCompleteLocked(oldest);
    ++m_uiFrames;
    if (bComplete) ++m_uiFramesReceived;
    m_uiPackets += static_cast<uint32_t>(oldest.packets.size());
    for (const BufferedPacket &packet : oldest.packets)
      MarkDeliveredLocked(packet.header.sequenceNumber);
    if (!oldest.packets.empty()) {
      const uint16_t usFirst = m_bDelivered ? static_cast<uint16_t>(m_usLastDeliveredSeq + 1)
                                            : oldest.packets.front().header.sequenceNumber;
      const uint16_t usLast = oldest.packets.back().header.sequenceNumber;
      const uint32_t uiSpan = static_cast<uint16_t>(usLast - usFirst) + 1u;
      if (uiSpan > oldest.packets.size() && uiSpan < 0x8000u)
        m_uiPacketsLost += uiSpan - static_cast<uint32_t>(oldest.packets.size());
      m_usLastDeliveredSeq = usLast;
    }
    m_bDelivered = true;
    m_uiLastDeliveredTs = oldest.uiTimestamp;
    m_uiBufferedPackets -= oldest.packets.size();
    if (oldest.fec && m_spareFecs.size() < static_cast<size_t>(kMaxFrames)) {
      oldest.fec->Reset(0);
      m_spareFecs.push_back(std::move(oldest.fec));
    }
    out.push_back(std::move(oldest));
    m_frames.erase(m_frames.begin());
  }
}

std::unique_ptr<ReceiverFEC> RTPReceiverVideo::TakeFrameFecLocked() {
  std::unique_ptr<ReceiverFEC> fec;
  if (!m_spareFecs.empty()) {
    fec = std::move(m_spareFecs.back());
    m_spareFecs.pop_back();
  } else {
    fec.reset(new (std::nothrow) ReceiverFEC(m_iId.load(), m_iChannelType, 0, this));
    if (!fec) return fec;
  }
  fec->SetPayloadTypeFEC(m_cPayloadTypeFEC);
  // Set (and traced) only when it changes: a spare keeps the settings it had.
  if (fec->SECEnabled() != m_mainFec.SECEnabled() || fec->SECMethod() != m_mainFec.SECMethod())
    fec->SetFECSECStatus(m_mainFec.SECEnabled(), m_mainFec.SECMethod());
  return fec;
}

bool RTPReceiverVideo::DeliveredLocked(uint16_t usSeq) const {
  if (!m_bSeqDelivered) return false;
  // Newer than anything handed on, or older than what is remembered: not known to have gone.
  const uint16_t usBehind = static_cast<uint16_t>(m_usNewestDeliveredSeq - usSeq);
  if (usBehind >= kDeliveredWindow) return false;
  return m_delivered.test(usSeq % kDeliveredWindow);
}

void RTPReceiverVideo::MarkDeliveredLocked(uint16_t usSeq) {
  if (!m_bSeqDelivered) {
    m_bSeqDelivered = true;
    m_delivered.reset();
    m_usNewestDeliveredSeq = usSeq;
  }
  const uint16_t usAhead = static_cast<uint16_t>(usSeq - m_usNewestDeliveredSeq);
  if (usAhead != 0 && usAhead < 0x8000u) {
    // The span moves forward: the slots it takes over belonged to numbers a window older.
    if (usAhead >= kDeliveredWindow) {
      m_delivered.reset();
    } else {
      for (uint16_t i = 1; i <= usAhead; ++i)
        m_delivered.reset(static_cast<uint16_t>(m_usNewestDeliveredSeq + i) % kDeliveredWindow);
    }
    m_usNewestDeliveredSeq = usSeq;
  } else if (static_cast<uint16_t>(m_usNewestDeliveredSeq - usSeq) >= kDeliveredWindow) {
    return;  // older than the span: nothing to remember it by
  }
  m_delivered.set(usSeq % kDeliveredWindow);
}

void RTPReceiverVideo::FlushFrames() {
  std::vector<FrameRecord> ready;
  {
    CriticalSectionScoped lock(&m_receiveLock);
    TakeReadyLocked(0, true, ready);
  }
  Deliver(ready);
}

int RTPReceiverVideo::BufferedFrames() {
  CriticalSectionScoped lock(&m_receiveLock);
  return static_cast<int>(m_frames.size());
}

void RTPReceiverVideo::Deliver(std::vector<FrameRecord> &frames) {
  for (const FrameRecord &frame : frames) {
    for (const BufferedPacket &packet : frame.packets)
      ParseVideoCodecSpecificSwitch(packet);
  }
}

void RTPReceiverVideo::ParseVideoCodecSpecificSwitch(const BufferedPacket &packet) {
  VxeRTPHeader header = packet.header;
  const uint8_t ucCvoId = m_ucCvoId.load();
  if (ucCvoId == 255) {
    VRX_TRACE(kTraceDebug, "may not set the CVOID");
  } else if (header.extension != 0) {
    // The rotation element with this receiver's own id.
    ModuleRTPUtility::RTPHeaderParser parser(packet.bytes.data(),
                                             static_cast<uint32_t>(packet.bytes.size()));
    VxeRTPHeader rotated = {};
    if (parser.Parse(rotated, ucCvoId) == 1) {
      header.camera = rotated.camera;
      header.flip = rotated.flip;
      header.orientation = rotated.orientation;
    }
  }
  ModuleRTPUtility::Payload stPayload = {};
  if (PayloadTypeToPayload(header.payloadType, stPayload) != 0) return;
  const uint8_t *pData = packet.bytes.data() + packet.usPayloadOffset;
  const uint16_t usSize = static_cast<uint16_t>(packet.bytes.size() - packet.usPayloadOffset);
  if (stPayload.videoCodecType == kReceiveCodecH264) {
    ModuleRTPUtility::RTPPayloadParser parser(kRtpH264Video, pData, usSize);
    RTPPayload parsed = {};
    if (parser.Parse(parsed) != 1) {
      VRX_TRACE(kTraceWarning, "H.264 payload of packet %u refused", header.sequenceNumber);
      return;
    }
    if (parsed.frameType == kPayloadKeyFrame) m_iIdrCome.store(1);
  } else if (stPayload.videoCodecType == kReceiveCodecUlpfec) {
    return;  // a FEC payload type without protection configured: nothing to decode
  }
  (void)CallbackOfReceivedPayloadData(pData, usSize, &header);
}

}  // namespace vxe_engine
