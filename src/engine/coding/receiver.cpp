#include "engine/coding/receiver.h"

#include <algorithm>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

// ---- VCMReceiver ----

VCMReceiver::VCMReceiver(int iVcmId, int iReceiverId, int iPrimary, int iFourth)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()),
      _traceIds{iVcmId, iReceiverId},
      _primary(iPrimary),
      _jitterBuffer(iVcmId, iReceiverId, iPrimary, iFourth) {}

VCMReceiver::~VCMReceiver() {
  _jitterBuffer.Stop();
  delete _lock;
}

int VCMReceiver::Initialize() {
  CriticalSectionScoped stGuard(_lock);
  _jitterBuffer.Flush();
  _jitterBuffer.Start();
  _resetDecTimeStamp = 0;
  _flushPktSeqNum = 0;
  _lastInsertedSeqNum = 0;
  _lastArqStartSeqNum = 0;
  _receiverState.store(_primary != 0 ? kRcvActive : kRcvPassive);
  return 0;
}

bool VCMReceiver::seqNumALessThanSeqNumB(uint16_t a, uint16_t b) {
  if (b > a) return !(b >= 61697 && a <= 4094);
  return a > 63232 && b < 2303;
}

int VCMReceiver::InsertPacket(const VCMPacket &rPacket, uint16_t usWidth, uint16_t usHeight) {
  VCMFrameBuffer *pFrame = nullptr;
  const int iGet = _jitterBuffer.GetFrame(rPacket, pFrame);
  if (iGet == -10) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "_resetDecTimeStamp 0x%x,_flushPktSeqNum %d,packet.timestamp:0x%x seqNum:%d "
              "_jitterBuffer.GetFrame failed!error:%d",
              _resetDecTimeStamp, _flushPktSeqNum, rPacket.timestamp, rPacket.seqNum, iGet);
    CriticalSectionScoped stGuard(_lock);
    if (_resetDecTimeStamp != 0 && _flushPktSeqNum != 0 &&
        _resetDecTimeStamp == rPacket.timestamp && _flushPktSeqNum < rPacket.seqNum) {
      _jitterBuffer.SetARQstartSeqNum(rPacket.seqNum);
      _lastArqStartSeqNum = rPacket.seqNum;
    } else if (seqNumALessThanSeqNumB(_lastInsertedSeqNum, rPacket.seqNum) &&
               seqNumALessThanSeqNumB(_lastArqStartSeqNum, rPacket.seqNum) &&
               _jitterBuffer.LastDecodedTimestamp() < static_cast<int64_t>(rPacket.timestamp)) {
      _jitterBuffer.SetARQstartSeqNum(rPacket.seqNum);
      _lastArqStartSeqNum = rPacket.seqNum;
    }
    return 0;
  }
  if (iGet < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "_resetDecTimeStamp ox%x,_flushPktSeqNum %d,packet.timestamp:0x%x seqNum:%d "
              "_jitterBuffer.GetFrame failed!error:%d",
              _resetDecTimeStamp, _flushPktSeqNum, rPacket.timestamp, rPacket.seqNum, iGet);
    return iGet;
  }
  CriticalSectionScoped stGuard(_lock);
  if (pFrame != nullptr && usWidth != 0 && usHeight != 0) {
    pFrame->_width = usWidth;
    pFrame->_height = usHeight;
  }
  _lastInsertedSeqNum = rPacket.seqNum;
  if (_jitterBuffer.InsertPacket(pFrame, rPacket) < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Error inserting packet seqNo=%u, timeStamp=%u", rPacket.seqNum, rPacket.timestamp);
    return -9;
  }
  return 0;
}

VCMNackResult VCMReceiver::NackList(uint16_t *pList, uint16_t &rusSize) {
  uint16_t usSize = 0;
  int iExtended = 0;
  const uint16_t *pInternal = _jitterBuffer.GetNackList(usSize, iExtended);
  if (pInternal == nullptr && usSize == 0xFFFF) {
    rusSize = 0;
    _uiArqReqstCnt++;
    return kNackKeyFrameRequest;
  }
  if (usSize > rusSize) {
    rusSize = usSize;
    return kNackNeedMoreMemory;
  }
  if (pInternal != nullptr && usSize > 0 && pList != nullptr) {
    std::copy(pInternal, pInternal + usSize, pList);
  }
  rusSize = pInternal != nullptr ? usSize : 0;
  return kNackOk;
}

void VCMReceiver::SetNackMode(VCMNackMode eMode) {
  CriticalSectionScoped stGuard(_lock);
  _jitterBuffer.SetNackMode(eMode);
  if (_primary == 0) _receiverState.store(kRcvPassive);
}

VCMNackMode VCMReceiver::NackMode() const {
  CriticalSectionScoped stGuard(_lock);
  return _jitterBuffer.GetNackMode();
}

void VCMReceiver::SetARQWaitPktTime(uint32_t uiMs) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "arqMaxWaitResendPktTime %d", uiMs);
  _jitterBuffer.SetARQWaitPktTime(uiMs);
}

void VCMReceiver::UpdateState(VCMReceiverState eState) {
  CriticalSectionScoped stGuard(_lock);
  _receiverState.store(eState);
}

void VCMReceiver::ReceivedFrameCount(VCMFrameCount &rCount) const {
  _jitterBuffer.GetFrameStatistics(rCount.numDeltaFrames, rCount.numKeyFrames);
}

int VCMReceiver::GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "usRxBrRaw %d", rusBitRate);
  return _jitterBuffer.GetSessionRxBrRaw(uiIntervalMs, rusBitRate);
}

// ---- VideoCodingReceiveSide ----

VideoCodingReceiveSide::VideoCodingReceiveSide(int iId)
    : _id(iId),
      receiveLock(CriticalSectionWrapper::CreateCriticalSection()),
      _timing(iId, 1),
      dualTiming(iId, 2, &_timing),
      _receiver(iId, 1, 1),
      dualReceiver(iId, 2, 0) {}

VideoCodingReceiveSide::~VideoCodingReceiveSide() {
  delete receiveLock;
}

int VideoCodingReceiveSide::InitializeReceiver() {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "InitializeReceiver()");
  CriticalSectionScoped stGuard(receiveLock);
  _receiver.Initialize();
  dualReceiver.Initialize();
  _timing.Reset(-1);
  receiverInitialized.store(1);
  _frameTypeCallback = nullptr;
  return 0;
}

int VideoCodingReceiveSide::RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "RegisterFrameTypeCallback()");
  CriticalSectionScoped stGuard(receiveLock);
  _frameTypeCallback = pCallback;
  return 0;
}

int VideoCodingReceiveSide::RequestKeyFrame() {
  VCMFrameTypeCallback *pCallback = nullptr;
  {
    CriticalSectionScoped stGuard(receiveLock);
    pCallback = _frameTypeCallback;
  }
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, _id,
              "%s %s %s No frame type request callback registered!", "Dfx_1_Bs_Enc",
              "Dfx_1_NotSmth_Dec", "Dfx_1_Jam_RcvRkt");
    return 1;
  }
  const int iRet = pCallback->FrameTypeRequest(kVideoFrameKey);
  if (iRet < 0) VXE_TRACE(kTraceKindModule, kTraceError, _id, "Failed to request key frame");
  return iRet < 0 ? iRet : 0;
}

int VideoCodingReceiveSide::RequestSliceLossIndication(uint64_t ullPictureId) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "RegisterSliceLossIndication()");
  VCMFrameTypeCallback *pCallback = nullptr;
  {
    CriticalSectionScoped stGuard(receiveLock);
    pCallback = _frameTypeCallback;
  }
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, _id, "No frame type request callback registered");
    return 1;
  }
  const int iRet = pCallback->SliceLossIndicationRequest(ullPictureId);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, _id, "Failed to request key frame");
    return iRet;
  }
  return 0;
}

int VideoCodingReceiveSide::SetARQWaitPktTime(uint32_t uiMs) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "arqMaxWaitResendPktTime: %d", uiMs);
  _receiver.SetARQWaitPktTime(uiMs);
  return 0;
}

int VideoCodingReceiveSide::SetNackMode(VCMNackMode eMode) {
  _receiver.SetNackMode(eMode);
  return 0;
}

int VideoCodingReceiveSide::IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                                           const VxeRTPReceivedHeader &rHeader) {
  if (pPayload == nullptr && uiLength > 0) return -4;
  const VCMPacket packet(pPayload, uiLength, rHeader);
  if (dualReceiver.State() != kRcvPassive) {
    const int iRet = dualReceiver.InsertPacket(packet, rHeader.width, rHeader.height);
    if (iRet < 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, _id, "dualReceiver.InsertPacket failed. Error: %d",
                iRet);
      return iRet;
    }
  }
  VXE_TRACE(kTraceKindModule, kTraceDebug, _id,
            "payloadLength: %d timestamp:%u seqNum:%d, orientation:%d", uiLength,
            rHeader.header.timestamp, rHeader.header.sequenceNumber, rHeader.header.orientation);
  const int iRet = _receiver.InsertPacket(packet, rHeader.width, rHeader.height);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, _id, "_receiver.InsertPacket failed!");
    return iRet;
  }
  return 0;
}

int VideoCodingReceiveSide::NackList(uint16_t *pList, uint16_t &rusSize) {
  VXE_TRACE(kTraceKindModule, kTraceDebug, _id, "NackList");
  VCMReceiver *pChosen = &_receiver;
  if (_receiver.NackMode() == kNackOff) {
    if (dualReceiver.State() == kRcvPassive) {
      rusSize = 0;
      return 0;
    }
    pChosen = &dualReceiver;
  }
  const VCMNackResult eResult = pChosen->NackList(pList, rusSize);
  if (eResult == kNackKeyFrameRequest) {
    VXE_TRACE(kTraceKindModule, kTraceWarning, _id,
              "Failed to get NACK list, requesting key frame");
    return RequestKeyFrame();
  }
  if (eResult == kNackNeedMoreMemory) {
    VXE_TRACE(kTraceKindModule, kTraceError, _id, "Out of memory");
    return -3;
  }
  return 0;
}

int VideoCodingReceiveSide::SetMinimumPlayoutDelay(uint32_t uiMs) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "SetMininumPlayoutDelay(%u)", uiMs);
  _timing.SetMinimumTotalDelay(uiMs);
  return 0;
}

int VideoCodingReceiveSide::SetRenderDelay(uint32_t uiMs) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "SetRenderDelay(%u)", uiMs);
  _timing.SetRenderDelay(uiMs);
  return 0;
}

int VideoCodingReceiveSide::ReceivedFrameCount(VCMFrameCount &rCount) const {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "ReceivedFrameCount()");
  _receiver.ReceivedFrameCount(rCount);
  return 0;
}

int VideoCodingReceiveSide::SetReceiveChannelParameters(uint32_t uiRttMs) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "SetReceiveChannelParameters()");
  CriticalSectionScoped stGuard(receiveLock);
  _receiver.UpdateRtt(uiRttMs);
  return 0;
}

int VideoCodingReceiveSide::GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const {
  const int iRet = _receiver.GetSessionRxBrRaw(uiIntervalMs, rusBitRate);
  VXE_TRACE(kTraceKindModule, kTraceDebug, _id, "usRxBrRaw:%d", rusBitRate);
  return iRet;
}

}  // namespace vxe_engine
