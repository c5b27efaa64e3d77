#include "engine/coding/frame_buffer.h"

#include <cstring>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// Receive-side codec values of H.264 packets.
constexpr VideoCodecType kRecvCodecH264 = static_cast<VideoCodecType>(8);

const uint8_t kStartCode[4] = {0, 0, 0, 1};

VideoCodecType CodecFromRtp(RtpVideoCodecTypes eCodec) {
  switch (eCodec) {
    case kRtpH264Video:
      return kRecvCodecH264;
    case kRtpH263Video:
      return static_cast<VideoCodecType>(14);
    default:
      // Code 12 is the receive path's H.265 code.
      if (static_cast<uint32_t>(eCodec) == 12) return static_cast<VideoCodecType>(20);
      return kVideoCodecUnknown;
  }
}

// A copy that accepts an empty source (an empty packet may carry no payload pointer).
void CopyBytes(uint8_t *pDst, const uint8_t *pSrc, size_t uiCount) {
  if (uiCount > 0 && pSrc != nullptr) memcpy(pDst, pSrc, uiCount);
}

bool IsH264Codec(VideoCodecType eCodec) {
  return eCodec == 8 || eCodec == 9 || eCodec == 13;
}

void TraceWarn(const char *pszFormat, uint32_t a, uint32_t b) {
  VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, pszFormat, a, b);
}

}  // namespace

// ---- VCMPacket ----

VCMPacket::VCMPacket(const uint8_t *pData, uint32_t uiSize, const VxeRTPReceivedHeader &rHeader)
    : payloadType(rHeader.header.payloadType),
      timestamp(rHeader.header.timestamp),
      seqNum(rHeader.header.sequenceNumber),
      dataPtr(pData),
      sizeBytes(uiSize),
      markerBit(rHeader.header.markerBit != 0 ? 1 : 0),
      frameType(rHeader.frameType),
      firstInFrame(rHeader.type.isFirstPacket != 0 ? 1 : 0),
      preBuffered(rHeader.preBuffered),
      firstPktComingTime(rHeader.firstPktComingTime) {
  CopyCodecSpecifics(rHeader.type);
  if (codecType == 14) h263Continuation = rHeader.type.h263Words[1] != 0 ? 1 : 0;
  if (codecType == kRecvCodecH264) {
    addStartCode = codecHeader.startOfNalu != 0 ? 1 : 0;
    if (codecHeader.naluType == 28) {
      const bool bStart = codecHeader.fuStart != 0;
      const bool bEnd = codecHeader.fuEnd != 0;
      if (bStart && !bEnd)
        naluState = kNaluFirst;
      else if (!bStart && bEnd)
        naluState = kNaluLast;
      else if (!bStart && !bEnd)
        naluState = kNaluMiddle;
    }
  }
  cvoPresent = rHeader.header.extension != 0 ? 1 : 0;
  if (cvoPresent != 0 && rHeader.header.orientation != 255) {
    cvoRotation = static_cast<int16_t>(rHeader.header.orientation * 90);
    cvoCamera = rHeader.header.camera;
    cvoFlip = rHeader.header.flip;
  }
}

VCMPacket::VCMPacket(const uint8_t *pData, uint32_t uiSize, uint16_t usSeqNum, uint32_t uiTimestamp,
                     int iMarkerBit)
    : timestamp(uiTimestamp),
      seqNum(usSeqNum),
      dataPtr(pData),
      sizeBytes(uiSize),
      markerBit(iMarkerBit) {}

void VCMPacket::CopyCodecSpecifics(const RTPVideoHeader &rVideo) {
  codecHeader = rVideo.h264;
  if (codecHeader.nalusLength > kMaxNalusPerPacket) codecHeader.nalusLength = kMaxNalusPerPacket;
  codecType = CodecFromRtp(rVideo.codec);
}

// ---- VCMSessionInfo ----

VCMSessionInfo::VCMSessionInfo() {
  Reset();
}

void VCMSessionInfo::Reset() {
  _firstPacketSeen = 0;
  _lastPacketSeen = 0;
  _needsRetransmission = 0;
  _complete = 0;
  _frameType = kVideoFrameRef;
  _previousFrameLost = 0;
  _lowSeqNum = -1;
  _highSeqNum = -1;
  _highestIndex = 0;
  memset(_packetSizes, 0, sizeof(_packetSizes));
  memset(_naluStates, kNaluNone, sizeof(_naluStates));
  _emptyLowSeqNum = -1;
  _emptyHighSeqNum = -1;
  _lastPacketSeqNum = -1;
  memset(_mergeWithPrevious, 0, sizeof(_mergeWithPrevious));
}

uint32_t VCMSessionInfo::GetSessionLength() const {
  uint32_t uiLength = 0;
  for (int i = 0; i <= _highestIndex; i++)
    uiLength += _packetSizes[i];
  return uiLength;
}

uint32_t VCMSessionInfo::OffsetOf(int iIndex) const {
  uint32_t uiOffset = 0;
  for (int i = 0; i < iIndex; i++)
    uiOffset += _packetSizes[i];
  return uiOffset;
}

void VCMSessionInfo::SetStartSeqNumber(uint16_t usSeq) {
  _lowSeqNum = usSeq;
  _highSeqNum = usSeq;
}

int32_t VCMSessionInfo::GetHighSeqNum() const {
  return _emptyHighSeqNum != -1 ? _emptyHighSeqNum : _highSeqNum;
}

void VCMSessionInfo::InformOfEmptyPacket(uint16_t usSeqNum) {
  const int32_t iSeq = usSeqNum;
  if (_emptyLowSeqNum == -1 && _emptyHighSeqNum == -1) {
    _emptyLowSeqNum = iSeq;
    _emptyHighSeqNum = iSeq;
    return;
  }
  if (iSeq > _emptyHighSeqNum) {
    if (!(iSeq >= 65281 && _emptyHighSeqNum < 255)) _emptyHighSeqNum = iSeq;
  } else if (iSeq <= 254 && _emptyHighSeqNum >= 65281) {
    _emptyHighSeqNum = iSeq;
  }
  if (iSeq > 65280 && _emptyLowSeqNum <= 254) _emptyLowSeqNum = iSeq;
}

void VCMSessionInfo::UpdateCompleteness() {
  if (_firstPacketSeen == 0 || _lastPacketSeen == 0) {
    _complete = 0;
    return;
  }
  for (int i = 0; i <= _highestIndex; i++) {
    if (_naluStates[i] == kNaluNone) {
      _complete = 0;
      return;
    }
  }
  _complete = 1;
}

bool VCMSessionInfo::ForceSetHaveLastPacket() {
  _lastPacketSeen = 1;
  UpdateCompleteness();
  return _complete != 0;
}

int64_t VCMSessionInfo::InsertPacket(const VCMPacket &rPacket, uint8_t *pBuffer,
                                     uint32_t uiBufferSize) {
  if (rPacket.frameType == kFrameEmpty) {
    if (rPacket.firstInFrame != 0) _frameType = kFrameEmpty;
    InformOfEmptyPacket(rPacket.seqNum);
    return 0;
  }
  _frameType = rPacket.frameType;
  const int32_t iSeq = rPacket.seqNum;
  if (_lowSeqNum == -1) SetStartSeqNumber(rPacket.seqNum);
  int32_t iNewHigh = _highSeqNum;
  if (iSeq > _highSeqNum) {
    if (!(iSeq >= 65281 && _highSeqNum < 255)) iNewHigh = iSeq;
  } else if (iSeq <= 254 && _highSeqNum >= 65281) {
    iNewHigh = iSeq;
  }
  int iIndex = iSeq - _lowSeqNum;
  if (_lowSeqNum < 255 && iSeq > 65280) iIndex = iSeq - 65536 - _lowSeqNum;
  if (iIndex < 0) {
    if (iSeq < 16384 && _lowSeqNum > 49152) {
      iIndex = iSeq + 65536 - _lowSeqNum;
    } else {
      // Older than every stored packet: move the map up to make it index 0.
      const int iShift = -iIndex;
      const int iCount = _highestIndex + 1;
      if (iShift > kMaxPacketsInSession - 1 || iCount > kMaxPacketsInSession - 1 ||
          iShift + iCount > kMaxPacketsInSession) {
        return -1;
      }
      memmove(&_packetSizes[iShift], &_packetSizes[0], iCount * sizeof(_packetSizes[0]));
      memmove(&_naluStates[iShift], &_naluStates[0], iCount * sizeof(_naluStates[0]));
      memmove(&_mergeWithPrevious[iShift], &_mergeWithPrevious[0],
              iCount * sizeof(_mergeWithPrevious[0]));
      memset(&_packetSizes[0], 0, iShift * sizeof(_packetSizes[0]));
      memset(&_naluStates[0], kNaluNone, iShift * sizeof(_naluStates[0]));
      memset(&_mergeWithPrevious[0], 0, iShift * sizeof(_mergeWithPrevious[0]));
      _highestIndex = static_cast<uint16_t>(_highestIndex + iShift);
      _lowSeqNum = iSeq;
      iIndex = 0;
    }
  }
  if (iIndex >= kMaxPacketsInSession) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "index(%d) >= max(%d)!", iIndex,
              kMaxPacketsInSession);
    return -1;
  }
  if (_packetSizes[iIndex] > 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "received duplicat pkt!");
    return -2;
  }
  _highSeqNum = iNewHigh;
  if (iIndex > _highestIndex) _highestIndex = static_cast<uint16_t>(iIndex);
  return InsertBuffer(pBuffer, iIndex, rPacket, uiBufferSize);
}

int64_t VCMSessionInfo::InsertBuffer(uint8_t *pBuffer, int iIndex, const VCMPacket &rPacket,
                                     uint32_t uiBufferSize) {
  const RTPVideoHeaderH264 &rH264 = rPacket.codecHeader;
  const bool bH264 = IsH264Codec(rPacket.codecType);
  const bool bStap = bH264 && rH264.naluType == 24 && rPacket.addStartCode != 0;
  uint32_t uiLength = rPacket.sizeBytes;
  if (rPacket.h263Continuation == 0) {
    if (bH264 && rH264.naluType == 24) {
      uiLength = rPacket.sizeBytes + 2u * rH264.nalusLength + 2u;
    } else if (bH264) {
      if (rH264.naluType == 28 && rH264.fuStart == 1 && rPacket.addStartCode != 0) uiLength += 1;
      if (rPacket.addStartCode != 0) uiLength += 4;
    } else if (rPacket.addStartCode != 0) {
      uiLength += 4;
    }
  }
  // Every NAL unit of an aggregation packet must lie inside the payload.
  if (bStap) {
    if (rH264.nalusLength == 0) return -1;
    uint64_t ullWritten = 0;
    for (int i = 0; i < rH264.nalusLength; i++) {
      const uint32_t uiOff = i == 0 ? 0 : rH264.nalOffsets[i];
      if (uiOff + rH264.nalSizes[i] > rPacket.sizeBytes) return -1;
      ullWritten += 4u + rH264.nalSizes[i];
    }
    if (ullWritten > uiLength) return -1;
  }
  const uint32_t uiOffset = OffsetOf(iIndex);
  const uint32_t uiTotal = GetSessionLength();
  if (pBuffer == nullptr || uiTotal + uiLength > uiBufferSize) return -1;
  const uint32_t uiBehind = uiTotal - uiOffset;
  memmove(pBuffer + uiOffset + uiLength, pBuffer + uiOffset, uiBehind);
  uint8_t *pDst = pBuffer + uiOffset;
  memset(pDst, 0, uiLength);
  if (rPacket.h263Continuation != 0) {
    CopyBytes(pDst, rPacket.dataPtr, rPacket.sizeBytes);
    _mergeWithPrevious[iIndex] = 1;
  } else {
    _mergeWithPrevious[iIndex] = 0;
    if (bH264 && rPacket.addStartCode != 0) {
      memcpy(pDst, kStartCode, 4);
      uint32_t uiPos = 4;
      if (rH264.naluType == 24) {
        CopyBytes(pDst + uiPos, rPacket.dataPtr, rH264.nalSizes[0]);
        uiPos += rH264.nalSizes[0];
        for (int i = 1; i < rH264.nalusLength; i++) {
          memcpy(pDst + uiPos, kStartCode, 4);
          uiPos += 4;
          CopyBytes(pDst + uiPos, rPacket.dataPtr + rH264.nalOffsets[i], rH264.nalSizes[i]);
          uiPos += rH264.nalSizes[i];
        }
      } else {
        if (rH264.naluType == 28 && rH264.fuStart == 1) pDst[uiPos++] = rH264.nalHeader;
        if (rPacket.sizeBytes > 0) memcpy(pDst + uiPos, rPacket.dataPtr, rPacket.sizeBytes);
      }
    } else {
      uint32_t uiPos = 0;
      if (rPacket.addStartCode != 0) {
        memcpy(pDst, kStartCode, 4);
        uiPos = 4;
      }
      if (rPacket.sizeBytes > 0 && uiPos + rPacket.sizeBytes <= uiLength) {
        memcpy(pDst + uiPos, rPacket.dataPtr, rPacket.sizeBytes);
      }
    }
  }
  _packetSizes[iIndex] += uiLength;
  if (rPacket.firstInFrame != 0) _firstPacketSeen = 1;
  if (rPacket.markerBit != 0) {
    _lastPacketSeen = 1;
    _lastPacketSeqNum = rPacket.seqNum;
  }
  _naluStates[iIndex] = rPacket.naluState;
  UpdateCompleteness();
  return uiLength;
}

int VCMSessionInfo::FindNaluStart(int iIndex) const {
  if (_naluStates[iIndex] == kNaluWhole || _naluStates[iIndex] == kNaluFirst) return iIndex;
  for (int i = iIndex; i >= 0; i--) {
    if (_naluStates[i] == kNaluFirst) return i;
    if ((_naluStates[i] == kNaluWhole && _packetSizes[i] > 0) ||
        (_naluStates[i] == kNaluLast && i > 0 && i != iIndex)) {
      return i + 1;
    }
  }
  return -1;
}

int VCMSessionInfo::FindNaluEnd(int iIndex) const {
  if (_naluStates[iIndex] == kNaluWhole || _naluStates[iIndex] == kNaluLast) return iIndex;
  for (int i = iIndex; i <= _highestIndex; i++) {
    if (_naluStates[i] == kNaluLast) return i;
    if (i != iIndex &&
        (_naluStates[i] == kNaluFirst || (_naluStates[i] == kNaluWhole && _packetSizes[i] > 0))) {
      return i - 1;
    }
  }
  return -1;
}

uint32_t VCMSessionInfo::DeletePackets(uint8_t *pBuffer, int iStart, int iEnd) {
  if (iEnd < iStart || pBuffer == nullptr) return 0;
  const uint32_t uiOffset = OffsetOf(iStart);
  uint32_t uiRemoved = 0;
  for (int i = iStart; i <= iEnd; i++) {
    uiRemoved += _packetSizes[i];
    _packetSizes[i] = 0;
  }
  if (uiRemoved == 0) return 0;
  const uint32_t uiBehind = GetSessionLength() - uiOffset;
  memmove(pBuffer + uiOffset, pBuffer + uiOffset + uiRemoved, uiBehind);
  return uiRemoved;
}

uint32_t VCMSessionInfo::MakeSessionDecodable(uint8_t *pBuffer) {
  if (_lowSeqNum < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "_lowSeqNum %d is below zero", _lowSeqNum);
    return 0;
  }
  uint32_t uiRemoved = 0;
  for (int i = 0; i <= _highestIndex; i++) {
    if (_naluStates[i] != kNaluNone) continue;
    int iStart = FindNaluStart(i);
    int iEnd = FindNaluEnd(i);
    if (iStart < 0) iStart = 0;
    if (iEnd < 0) iEnd = _highestIndex;
    uiRemoved += DeletePackets(pBuffer, iStart, iEnd);
    i = iEnd;
  }
  if (_packetSizes[0] > 0) {
    if (_naluStates[0] == kNaluLast) {
      uiRemoved += DeletePackets(pBuffer, 0, 0);
    } else if (_naluStates[0] == kNaluMiddle) {
      int iEnd = FindNaluEnd(0);
      if (iEnd < 0) iEnd = _highestIndex;
      uiRemoved += DeletePackets(pBuffer, 0, iEnd);
    }
  }
  return uiRemoved;
}

int VCMSessionInfo::ZeroOutSeqNum(int32_t *pList, int32_t iCount) {
  if (pList == nullptr || iCount < 1) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "list is null(%d) or numberOfSeqNum(%d) is less than 1", pList == nullptr ? 1 : 0,
              iCount);
    return -1;
  }
  if (_lowSeqNum == -1) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "_lowSeqNum is -1");
    return 0;
  }
  int iPos = 0;
  while (iPos < iCount && pList[iPos] != _lowSeqNum)
    iPos++;
  if (iPos == iCount) return 0;
  for (int i = 0; i <= _highestIndex && iPos + i < iCount; i++) {
    if (_naluStates[i] != kNaluNone)
      pList[iPos + i] = -1;
    else
      _needsRetransmission = 1;
  }
  if (_firstPacketSeen == 0) _needsRetransmission = 1;
  return 0;
}

uint32_t VCMSessionInfo::PrepareForDecode(uint8_t *pBuffer, uint32_t uiBufferSize,
                                          VideoCodecType eCodec) {
  uint32_t uiOffset = 0;
  bool bRealData = false;
  bool bPrevDiscarded = false;
  for (int i = 0; i <= _highestIndex; i++) {
    if (_mergeWithPrevious[i] != 0 && _packetSizes[i] > 0) {
      if (uiOffset == 0 || i == 0 || _packetSizes[i - 1] == 0 || bPrevDiscarded) {
        memset(pBuffer + uiOffset, 0, _packetSizes[i]);
        bPrevDiscarded = true;
      } else {
        pBuffer[uiOffset - 1] |= pBuffer[uiOffset];
        const uint32_t uiTail = GetSessionLength() - uiOffset - 1;
        memmove(pBuffer + uiOffset, pBuffer + uiOffset + 1, uiTail);
        _packetSizes[i] -= 1;
        bRealData = true;
        bPrevDiscarded = false;
      }
    } else if (_packetSizes[i] == 0 && eCodec == 14) {
      // A lost H.263 packet is replaced by zero bytes, as long as the buffer holds them.
      const uint32_t uiTotal = GetSessionLength();
      if (uiTotal + 10 > uiBufferSize) {
        bPrevDiscarded = true;
        continue;
      }
      const uint32_t uiTail = uiTotal - uiOffset;
      memmove(pBuffer + uiOffset + 10, pBuffer + uiOffset, uiTail);
      memset(pBuffer + uiOffset, 0, 10);
      _packetSizes[i] = 10;
      bPrevDiscarded = true;
    } else if (_packetSizes[i] > 0) {
      bRealData = true;
      bPrevDiscarded = false;
    }
    uiOffset += _packetSizes[i];
  }
  if (!bRealData) {
    memset(_packetSizes, 0, sizeof(_packetSizes));
    return 0;
  }
  return uiOffset;
}

int VCMSessionInfo::ZeroOutSeqNumHybrid(int32_t *pList, int32_t iCount, float fRttScore) {
  if (pList == nullptr || iCount < 1) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "list is null(%d) or numberOfSeqNum(%d) is less than 1", pList == nullptr ? 1 : 0,
              iCount);
    return -1;
  }
  if (_lowSeqNum == -1) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "_lowSeqNum is -1");
    return 0;
  }
  int iPos = 0;
  while (iPos < iCount && pList[iPos] != _lowSeqNum)
    iPos++;
  if (iPos == iCount) return 0;
  // The base is available when the packet before the frame's first one needs no request.
  const bool bBaseAvailable = iPos > 0 && (pList[iPos - 1] == -1 || pList[iPos - 1] == -2);
  bool bNackAllowed = _firstPacketSeen == 0 || !bBaseAvailable;
  int32_t iHighMedia = _lastPacketSeqNum;
  if (iHighMedia == -1) {
    iHighMedia = _highSeqNum;
    if (_emptyLowSeqNum != -1 &&
        static_cast<int16_t>(static_cast<uint16_t>(_emptyLowSeqNum - 1) - _highSeqNum) > 0) {
      iHighMedia = static_cast<uint16_t>(_emptyLowSeqNum - 1);
    }
  }
  const int iMediaCount = static_cast<uint16_t>(iHighMedia - _lowSeqNum) + 1;
  for (int i = 0; i < iMediaCount && iPos + i < iCount && i < kMaxPacketsInSession; i++) {
    if (i <= _highestIndex && _naluStates[i] != kNaluNone) {
      pList[iPos + i] = -1;
    } else if (fRttScore > 0.25f) {
      bNackAllowed = true;
    } else {
      pList[iPos + i] = -1;
    }
  }
  if (_emptyLowSeqNum != -1 && _emptyHighSeqNum != -1) {
    const int iEmptyCount = static_cast<uint16_t>(_emptyHighSeqNum - _emptyLowSeqNum) + 1;
    for (int i = 0; i < iCount; i++) {
      if (pList[i] < 0) continue;
      if (static_cast<uint16_t>(pList[i] - _emptyLowSeqNum) < iEmptyCount) pList[i] = -2;
    }
  }
  _needsRetransmission = bNackAllowed ? 1 : 0;
  return 0;
}

// ---- VCMFrameBuffer ----

VCMFrameBuffer::VCMFrameBuffer(const VCMFrameBuffer &rOther)
    : VCMEncodedFrame(rOther),
      _state(rOther._state),
      _counted(rOther._counted),
      _sessionInfo(rOther._sessionInfo),
      _nackCount(rOther._nackCount),
      _latestPacketTimeMs(rOther._latestPacketTimeMs) {
  // The copy's payload is allocated to the source's length: a copy that could not get its
  // memory holds no packets rather than a map that points past its buffer.
  if (_length != rOther._length) {
    _length = 0;
    _sessionInfo.Reset();
  }
  _spare = rOther._spare;
  uiAttr0 = rOther.uiAttr0;
}

int VCMFrameBuffer::ExtractFromStorage(const EncodedVideoData &rData) {
  _frameType = ConvertFrameType(rData.frameType);
  _timeStamp = rData.timeStamp;
  payloadType = rData.payloadType;
  _width = rData.encodedWidth;
  _height = rData.encodedHeight;
  _spare = rData.uiWord0;
  uiAttr0 = rData.uiWord1;
  renderTimeMs = rData.renderTimeMs;
  codec = rData.codec;
  if (VerifyAndAllocate(rData.payloadSize) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "ExtractFromStorage memory allocate error!!");
    return kVcmNoMemory;
  }
  CopyBytes(_buffer, rData.payloadData, rData.payloadSize);
  _length = rData.payloadData != nullptr ? rData.payloadSize : 0;
  return 0;
}

int VCMFrameBuffer::ZeroOutSeqNumHybrid(int32_t *pList, int32_t iCount, float fRttScore) {
  if (_sessionInfo.ZeroOutSeqNumHybrid(pList, iCount, fRttScore) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "ZeroOutSeqNum: input paras are error!!");
    return -1;
  }
  return 0;
}

VCMInsertResult VCMFrameBuffer::InsertPacket(const VCMPacket &rPacket, int64_t llTimeInMs) {
  if (_state == kStateFree) {
    TraceWarn("_state == kStateFree timestamp:0x%x seqNum:%d!", rPacket.timestamp, rPacket.seqNum);
    return kFrameFreeError;
  }
  if (_state == kStateDecoding) {
    TraceWarn("_state == kStateDecoding timestamp:0x%x seqNum:%d!", rPacket.timestamp,
              rPacket.seqNum);
    return kStoredPartial;
  }
  if (_state != kStateReserved && _timeStamp != rPacket.timestamp) {
    TraceWarn("TimeStamp():0x%d != packet.timestamp timestamp:0x%x seqNum:%d!", rPacket.timestamp,
              rPacket.seqNum);
    return kOtherTimestamp;
  }
  const uint32_t uiExtra = rPacket.addStartCode != 0 ? 4 : 0;
  // A whole aggregation packet grows by two bytes per unit beyond its payload.
  const uint32_t uiNeeded = rPacket.sizeBytes + uiExtra + 2u * rPacket.codecHeader.nalusLength + 3;
  if (static_cast<uint64_t>(_size) + uiNeeded > kFrameSizeLimit) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "size over max(%d) timestamp:0x%x seqNum:%d!",
              kFrameSizeLimit, rPacket.timestamp, rPacket.seqNum);
    return kSizeError;
  }
  if (rPacket.sizeBytes > 0 && rPacket.dataPtr == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "packet.dataPtr:0x%x packet.sizeBytes:%d timestamp:0x%x seqNum:%d!", 0u,
              rPacket.sizeBytes, rPacket.timestamp, rPacket.seqNum);
    return kSizeError;
  }
  if (rPacket.frameType != kFrameEmpty && !_sessionInfo.HaveStartSeqNumber()) {
    _sessionInfo.SetStartSeqNumber(rPacket.seqNum);
  }
  if (rPacket.sizeBytes > 0) payloadType = rPacket.payloadType;
  if (_state == kStateReserved) {
    _timeStamp = rPacket.timestamp;
    codec = rPacket.codecType;
    if (rPacket.frameType != kFrameEmpty) _state = kStatePartial;
  }
  const uint64_t ullSum = static_cast<uint64_t>(_length) + uiNeeded;
  if (ullSum + 1500 >= _size) {
    // Grow to the next step above what is needed, at most to the frame limit (adding the old
    // size as well would double the buffer each time and refuse frames far below the limit).
    uint64_t ullNew = kFrameGrowStep * ((ullSum + 1500) / kFrameGrowStep) + kFrameGrowStep;
    if (ullNew > kFrameSizeLimit && ullSum <= kFrameSizeLimit) ullNew = kFrameSizeLimit;
    if (ullNew > kFrameSizeLimit) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
                "newSize(%d) > max(%d) timestamp:0x%x seqNum:%d!", static_cast<int>(ullNew),
                kFrameSizeLimit, rPacket.timestamp, rPacket.seqNum);
      return kSizeError;
    }
    if (VerifyAndAllocate(static_cast<uint32_t>(ullNew)) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
                "VerifyAndAllocate(%d) failed timestamp:0x%x seqNum:%d!", static_cast<int>(ullNew),
                rPacket.timestamp, rPacket.seqNum);
      return kSizeError;
    }
  }
  const int64_t llStored = _sessionInfo.InsertPacket(rPacket, _buffer, _size);
  if (llStored == -2) {
    TraceWarn("insert packet kDuplicatePacketts %u seq %u", rPacket.timestamp, rPacket.seqNum);
    return kDuplicatePacket;
  }
  if (llStored < 0) {
    TraceWarn("insert packet kSizeError!ts %u seq %u", rPacket.timestamp, rPacket.seqNum);
    return kSizeError;
  }
  _length += static_cast<uint32_t>(llStored);
  _latestPacketTimeMs = llTimeInMs;
  if (_sessionInfo.IsSessionComplete()) return kFrameFull;
  if (_state == kStateFull) _state = kStatePartial;
  return kStoredPartial;
}

void VCMFrameBuffer::ResetFrame() {
  _length = 0;
  _timeStamp = 0;
  _sessionInfo.Reset();
  payloadType = 0;
  _nackCount = 0;
  _latestPacketTimeMs = -1;
  _state = kStateFree;
  _counted = 0;
  _preBuffered = 0;
  _cvoRotation = _cvoCamera = _cvoFlip = -1;
  VCMEncodedFrame::Reset();
}

void VCMFrameBuffer::SetState(VCMFrameBufferStateEnum eState) {
  if (eState == _state || eState > kStateUsable) return;
  if (eState == kStateFree) ResetFrame();
  if (eState == kStateDecoding) RestructureFrameInformation();
  if (eState == kStateUsable && _state == kStateFull) return;
  _state = eState;
}

void VCMFrameBuffer::RestructureFrameInformation() {
  if (_buffer != nullptr) _length = _sessionInfo.PrepareForDecode(_buffer, _size, codec);
  _frameType = ConvertFrameType(_sessionInfo.SessionFrameType());
  _spare = _sessionInfo.IsSessionComplete() ? 1 : 0;
  uiAttr0 = static_cast<uint32_t>(_sessionInfo.PreviousFrameLoss());
}

void VCMFrameBuffer::MakeSessionDecodable() {
  if (_buffer == nullptr) return;
  const uint32_t uiRemoved = _sessionInfo.MakeSessionDecodable(_buffer);
  _length = uiRemoved > _length ? 0 : _length - uiRemoved;
}

int VCMFrameBuffer::ZeroOutSeqNum(int32_t *pList, int32_t iCount) {
  if (_sessionInfo.ZeroOutSeqNum(pList, iCount) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1, "ZeroOutSeqNum: input paras are error!!");
    return -1;
  }
  return 0;
}

}  // namespace vxe_engine
