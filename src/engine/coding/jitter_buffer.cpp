#include "engine/coding/jitter_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/coding/receive_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// Rule A: a follows b.
bool SeqFollows(uint16_t a, uint16_t b) {
  return a > b || (a <= 4094 && b > 61440);
}

// Rule B: a is newer than b.
bool SeqNewer(int32_t a, int32_t b) {
  if (a > b) return !(a > 61440 && b <= 4094);
  return a <= 4094 && b > 61440;
}

bool Listable(VCMFrameBufferStateEnum eState) {
  return eState != kStateFree && eState != kStateReserved && eState != kStateDecoding;
}

}  // namespace

uint32_t VCMJitterBuffer::LatestTimestamp(uint32_t uiExisting, uint32_t uiNew) {
  const bool bWrap =
      (uiNew < 65535 && uiExisting > 4294901760u) || (uiExisting < 65535 && uiNew > 4294901760u);
  if (!bWrap) return std::max(uiExisting, uiNew);
  return std::min(uiExisting, uiNew);
}

VCMJitterBuffer::VCMJitterBuffer(int32_t iVcmId, int32_t iReceiverId, int iMaster, int)
    : _traceIds{iVcmId, iReceiverId},
      _lock(CriticalSectionWrapper::CreateCriticalSection()),
      _primary(iMaster),
      _jitterEstimator(iVcmId, iReceiverId),
      _clock(VcmWallClock) {
  for (int i = 0; i < kStartNumberOfFrames; i++) {
    _frames[i] = new VCMFrameBuffer();
    _numberOfFrames++;
  }
  std::fill(_nackInternal, _nackInternal + kNackHistoryLength, -1);
  std::fill(_nackList, _nackList + kNackHistoryLength, 0xFFFF);
  _frameCountStartTime = Now();
  _lastGetFrameTime = Now();
  _lastNullTrace = Now();
}

VCMJitterBuffer::~VCMJitterBuffer() {
  Stop();
  for (int i = 0; i < _numberOfFrames; i++)
    delete _frames[i];
  delete _lock;
}

int32_t VCMJitterBuffer::TraceId() const {
  return static_cast<int32_t>(static_cast<uint32_t>(_traceIds[0]) << 16) + _traceIds[1];
}

void VCMJitterBuffer::SetClock(VcmClock pfnClock, void *pContext) {
  CriticalSectionScoped stGuard(_lock);
  _clock = pfnClock != nullptr ? pfnClock : VcmWallClock;
  _clockContext = pContext;
  _frameCountStartTime = Now();
  _lastGetFrameTime = Now();
}

void VCMJitterBuffer::Start() {
  CriticalSectionScoped stGuard(_lock);
  _running.store(1);
  _inFrameCount = 0;
  _inBitCount = 0;
  _inBitRate = 0;
  _inFrameRate = 0;
  _discardBytes = 0;
  _frameStarts = 0;
  memset(_frameTypeCounts, 0, sizeof(_frameTypeCounts));
  _numConsecutiveOldFrames = 0;
  _numConsecutiveOldPackets = 0;
  _frameEvent.Reset();
  _packetEvent.Reset();
  _incompleteSample = VCMJitterSample();
  _nackListLength = 0;
  _markerInferred = 0;
  _rttMs = 0;
  _awaitingMedia = 1;
  _frameCountStartTime = Now();
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "JB(0x%x): Jitter buffer: start",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

void VCMJitterBuffer::Stop() {
  {
    CriticalSectionScoped stGuard(_lock);
    _running.store(0);
    _lastDecodedTimestamp = -1;
    _lastDecodedSeqNum = -1;
    _frameList.clear();
    FreePoolFrames(false);
  }
  _frameEvent.Set();
  _packetEvent.Set();
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "JB(0x%x): Jitter buffer: stop",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

bool VCMJitterBuffer::Running() const {
  return _running.load() != 0;
}

void VCMJitterBuffer::Flush() {
  CriticalSectionScoped stGuard(_lock);
  FlushInternal();
}

// A frame handed out for decoding is the decoder's until it gives it back with ReleaseFrame:
// freeing it here would hand its buffer to the next time stamp under the decoder's read, and the
// decoder's release would then free that new frame. Every other pool frame becomes free.
void VCMJitterBuffer::FreePoolFrames(bool bCountDiscarded) {
  for (int i = 0; i < _numberOfFrames; i++) {
    if (_frames[i]->GetState() == kStateDecoding) continue;
    if (bCountDiscarded) _discardBytes += _frames[i]->_length;
    _frames[i]->SetState(kStateFree);
  }
}

void VCMJitterBuffer::FlushInternal() {
  _frameList.clear();
  FreePoolFrames(true);
  _lastDecodedSeqNum = -1;
  _lastDecodedTimestamp = -1;
  _frameEvent.Reset();
  _packetEvent.Reset();
  _numConsecutiveOldFrames = 0;
  _numConsecutiveOldPackets = 0;
  _jitterEstimator.Reset();
  _interFrameDelay.Reset();
  _incompleteSample = VCMJitterSample();
  _awaitingMedia = 1;
  _nackListLength = 0;
  _markerInferred = 0;
  VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "%s JB(0x%x): JB flush", "Dfx_1_Bs_JB",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

void VCMJitterBuffer::ListInsert(VCMFrameBuffer *pFrame) {
  auto it = _frameList.begin();
  for (; it != _frameList.end(); ++it) {
    const uint32_t uiListed = (*it)->_timeStamp;
    if (uiListed != pFrame->_timeStamp &&
        LatestTimestamp(uiListed, pFrame->_timeStamp) == uiListed) {
      break;
    }
  }
  _frameList.insert(it, pFrame);
}

void VCMJitterBuffer::ListRemove(VCMFrameBuffer *pFrame) {
  auto it = std::find(_frameList.begin(), _frameList.end(), pFrame);
  if (it != _frameList.end()) _frameList.erase(it);
}

VCMFrameBuffer *VCMJitterBuffer::FindFrameByTimestamp(uint32_t uiTs) const {
  for (VCMFrameBuffer *pFrame : _frameList) {
    if (pFrame->_timeStamp == uiTs) return pFrame;
  }
  return nullptr;
}

VCMFrameBuffer *VCMJitterBuffer::GetEmptyFrame() {
  if (!Running()) return nullptr;
  for (int i = 0; i < _numberOfFrames; i++) {
    if (_frames[i]->GetState() == kStateFree) {
      _frames[i]->SetState(kStateReserved);
      _frameStarts++;
      return _frames[i];
    }
  }
  if (_numberOfFrames < kMaxNumberOfFrames) {
    VCMFrameBuffer *pFrame = new VCMFrameBuffer();
    _frames[_numberOfFrames++] = pFrame;
    pFrame->SetState(kStateReserved);
    _frameStarts++;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
              "JB(0x%x) FB(0x%x): Jitter buffer increased to:%d frames",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(pFrame)), _numberOfFrames);
    return pFrame;
  }
  return nullptr;
}

int VCMJitterBuffer::GetFrame(const VCMPacket &rPacket, VCMFrameBuffer *&rpFrame) {
  rpFrame = nullptr;
  if (!Running()) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Not start");
    return -7;
  }
  {
    CriticalSectionScoped stGuard(_lock);
    if (_lastDecodedTimestamp != -1 && rPacket.sizeBytes > 0 &&
        LatestTimestamp(static_cast<uint32_t>(_lastDecodedTimestamp), rPacket.timestamp) ==
            static_cast<uint32_t>(_lastDecodedTimestamp)) {
      _numConsecutiveOldPackets++;
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "Failed _numConsecutiveOldPackets[%d], packet.timestamp[0x%x], "
                "packet.seqNum[%d] latestTs %lld",
                _numConsecutiveOldPackets, rPacket.timestamp, rPacket.seqNum,
                static_cast<long long>(_lastDecodedTimestamp));
      if (_numConsecutiveOldPackets > kMaxConsecutiveOldPackets) {
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                  "_numConsecutiveOldPackets[%d] > kMaxConsecutiveOldPackets[%d]",
                  _numConsecutiveOldPackets, kMaxConsecutiveOldPackets);
        FlushInternal();
      }
      return -10;
    }
    _numConsecutiveOldPackets = 0;
    rpFrame = FindFrameByTimestamp(rPacket.timestamp);
    if (rpFrame != nullptr) return 0;
  }
  CriticalSectionScoped stGuard(_lock);
  rpFrame = GetEmptyFrame();
  if (rpFrame == nullptr) {
    if (!RecycleFramesUntilKeyFrame()) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "iRet %d", 0);
    }
    rpFrame = GetEmptyFrame();
    if (rpFrame == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Failed");
      return -9;
    }
  }
  return 0;
}

VCMFrameBuffer *VCMJitterBuffer::GetFrame(const VCMPacket &rPacket) {
  VCMFrameBuffer *pFrame = nullptr;
  if (GetFrame(rPacket, pFrame) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Failed");
    return nullptr;
  }
  return pFrame;
}

bool VCMJitterBuffer::IsPacketInNackList(uint16_t usSeq) const {
  for (uint32_t i = 0; i < _nackListLength; i++) {
    if (_nackList[i] == usSeq) return true;
  }
  return false;
}

VCMInsertResult VCMJitterBuffer::InsertPacket(VCMFrameBuffer *pFrame, const VCMPacket &rPacket) {
  CriticalSectionScoped stGuard(_lock);
  const int64_t llNow = Now();
  if (rPacket.frameType != kFrameEmpty) {
    if (_awaitingMedia != 0) {
      _interFrameDelay.Reset();
      _awaitingMedia = 0;
      _lastGetFrameTime = llNow;
    }
    if (_incompleteSample.timestamp == rPacket.timestamp) {
      _incompleteSample.frameSize += rPacket.sizeBytes;
      _incompleteSample.lastPktTime = llNow;
    } else if (_incompleteSample.lastPktTime != -1 &&
               llNow - _incompleteSample.lastPktTime >= kIncompleteSampleCloseMs) {
      UpdateJitterAndDelayEstimates(_incompleteSample.lastPktTime, _incompleteSample.timestamp,
                                    _incompleteSample.frameSize, 1);
      _incompleteSample = VCMJitterSample();
    }
  }
  if (pFrame == nullptr) return kNothingStored;
  pFrame->SetPreBuffered(rPacket.preBuffered);
  if (rPacket.sizeBytes == 0 && _lastDecodedTimestamp != -1 &&
      rPacket.timestamp == static_cast<uint32_t>(_lastDecodedTimestamp)) {
    if (_lastDecodedSeqNum != -1 &&
        SeqFollows(rPacket.seqNum, static_cast<uint16_t>(_lastDecodedSeqNum))) {
      _lastDecodedSeqNum = rPacket.seqNum;
    }
    if (pFrame->GetState() != kStateDecoding) {
      ListRemove(pFrame);
      pFrame->SetState(kStateFree);
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "fec pkt from last frame timestamp:0x%x seqNum:%d!", rPacket.timestamp,
                rPacket.seqNum);
      return kNothingStored;
    }
  }
  const VCMFrameBufferStateEnum ePrev = pFrame->GetState();
  VCMInsertResult eResult = pFrame->InsertPacket(rPacket, llNow);
  VCMInsertResult eOwn = eResult;
  if (eResult > 0) {
    _inBitCount += 8 * rPacket.sizeBytes;
    _rxBytes += rPacket.sizeBytes;
    if (IsPacketInNackList(rPacket.seqNum)) pFrame->IncrementNackCount();
    if (ePrev == kStateReserved) {
      ListInsert(pFrame);
      eResult = kNewFrame;
    }
  }
  if (rPacket.cvoPresent != 0 && rPacket.cvoRotation != -1) {
    pFrame->SetCvo(rPacket.cvoRotation, rPacket.cvoCamera, rPacket.cvoFlip);
  }
  switch (eOwn) {
    case kStoredPartial:
      _packetEvent.Set();
      break;
    case kFrameFull:
      UpdateFrameState(pFrame);
      _packetEvent.Set();
      break;
    case kFrameFreeError:
    case kOtherTimestamp:
    case kSizeError:
      ListRemove(pFrame);
      pFrame->SetState(kStateFree);
      break;
    default:
      // A reserved frame that stored nothing goes back to the pool.
      if (pFrame->GetState() == kStateReserved && pFrame->_length == 0 &&
          std::find(_frameList.begin(), _frameList.end(), pFrame) == _frameList.end()) {
        pFrame->SetState(kStateFree);
      }
      break;
  }
  return eResult;
}

void VCMJitterBuffer::UpdateFrameState(VCMFrameBuffer *pFrame) {
  if (pFrame == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "JB(0x%x) FB(0x%x): UpdateFrameState NULL frame pointer",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), 0u);
    return;
  }
  if (_primary != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              "JB(0x%x) FB(0x%x): Complete frame added to jitter buffer, size:%d type %d "
              "lstDecodeTS %lld",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(pFrame)), pFrame->_length,
              static_cast<int>(pFrame->GetFrameType()),
              static_cast<long long>(_lastDecodedTimestamp));
  }
  if (pFrame->_length > 0 && pFrame->GetCountedFrame() == 0) {
    _inFrameCount++;
    pFrame->SetCountedFrame(1);
  }
  if (_lastDecodedTimestamp != -1 &&
      (pFrame->_timeStamp == static_cast<uint32_t>(_lastDecodedTimestamp) ||
       LatestTimestamp(static_cast<uint32_t>(_lastDecodedTimestamp), pFrame->_timeStamp) ==
           static_cast<uint32_t>(_lastDecodedTimestamp))) {
    ListRemove(pFrame);
    _discardBytes += pFrame->_length;
    pFrame->SetState(kStateFree);
    _dropCount++;
    _numConsecutiveOldFrames++;
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "Jitter buffer drop count: %d, consecutive drops: %u lastDecTS %lld", _dropCount,
              _numConsecutiveOldFrames, static_cast<long long>(_lastDecodedTimestamp));
    if (_numConsecutiveOldFrames > kMaxConsecutiveOldFrames) FlushInternal();
    return;
  }
  _numConsecutiveOldFrames = 0;
  pFrame->SetState(kStateFull);
  const FrameType eType = pFrame->GetFrameType();
  if (eType >= kVideoFrameKey && eType <= kVideoFrameRef) _frameTypeCounts[eType - 3]++;
  if (!WaitForNack() || FindOldestCompleteContinuousFrame() == pFrame) _frameEvent.Set();
}

bool VCMJitterBuffer::WaitForNack() const {
  switch (_nackMode) {
    case kNackOnly:
      return true;
    case kNackHybrid:
      return _rttMs < 100;
    default:
      return false;
  }
}

bool VCMJitterBuffer::CheckForCompleteFrame(size_t uiPos) {
  VCMFrameBuffer *pFrame = _frameList[uiPos];
  if (pFrame->HaveLastPacket() || uiPos + 1 >= _frameList.size()) return false;
  VCMFrameBuffer *pNext = _frameList[uiPos + 1];
  if (pFrame->GetHighSeqNum() < 0 || pNext->GetLowSeqNum() < 0) return false;
  if (static_cast<uint16_t>(pFrame->GetHighSeqNum() + 1) !=
      static_cast<uint16_t>(pNext->GetLowSeqNum())) {
    return false;
  }
  _markerInferred = 1;
  if (pFrame->ForceSetHaveLastPacket()) UpdateFrameState(pFrame);
  if (pFrame->GetState() == kStateFull && pFrame->_length > 0) {
    UpdateJitterAndDelayEstimates(*pFrame, 0);
    return true;
  }
  return false;
}

VCMFrameBuffer *VCMJitterBuffer::FindOldestCompleteContinuousFrame() {
  if (_frameList.empty()) return nullptr;
  VCMFrameBuffer *pFrame = _frameList.front();
  if (pFrame->GetState() != kStateFull && !CheckForCompleteFrame(0)) return nullptr;
  if (_frameList.empty() || _frameList.front() != pFrame) return nullptr;
  if (_lastDecodedSeqNum == -1) return pFrame;
  if (pFrame->GetLowSeqNum() == (_lastDecodedSeqNum + 1) % 0x10000) return pFrame;
  return nullptr;
}

void VCMJitterBuffer::RecycleFrame(VCMFrameBuffer *pFrame) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "JB(0x%x) FB(0x%x): RecycleFrame, size:%d",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pFrame)), pFrame->_length);
  _discardBytes += pFrame->_length;
  pFrame->SetState(kStateFree);
}

bool VCMJitterBuffer::RecycleFramesUntilKeyFrame() {
  while (!_frameList.empty()) {
    VCMFrameBuffer *pFrame = _frameList.front();
    _dropCount++;
    _lastDecodedSeqNum = pFrame->GetHighSeqNum();
    _lastDecodedTimestamp = pFrame->_timeStamp == 0 ? -1 : pFrame->_timeStamp;
    const FrameType eType = pFrame->GetFrameType();
    if (eType == kVideoFrameKey ||
        (_decComplementVideo.load() != 0 && eType != kVideoFrameNonRef)) {
      _lastDecodedSeqNum = (pFrame->GetLowSeqNum() + 65535) % 65536;
      _lastDecodedTimestamp = static_cast<int64_t>(pFrame->_timeStamp) - 1;
      return true;
    }
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Jitter buffer drop count:%d, lowSeq %d",
              _dropCount, pFrame->GetLowSeqNum());
    _frameList.erase(_frameList.begin());
    RecycleFrame(pFrame);
  }
  return false;
}

void VCMJitterBuffer::CleanUpOldFrames() {
  if (_lastDecodedTimestamp == -1) return;
  while (!_frameList.empty()) {
    VCMFrameBuffer *pFrame = _frameList.front();
    const uint32_t uiLast = static_cast<uint32_t>(_lastDecodedTimestamp);
    if (LatestTimestamp(uiLast, pFrame->_timeStamp) != uiLast) break;
    if (pFrame->_timeStamp == uiLast && _lastDecodedSeqNum != -1 &&
        pFrame->GetLowSeqNum() == (_lastDecodedSeqNum + 1) % 65536) {
      _lastDecodedSeqNum = pFrame->GetHighSeqNum();
    }
    _frameList.erase(_frameList.begin());
    _discardBytes += pFrame->_length;
    pFrame->SetState(kStateFree);
  }
}

void VCMJitterBuffer::CleanUpSizeZeroFrames() {
  while (!_frameList.empty()) {
    // The listed frame with the lowest low sequence number, wrap-aware.
    VCMFrameBuffer *pOldest = nullptr;
    for (VCMFrameBuffer *pFrame : _frameList) {
      if (pOldest == nullptr || (pFrame->GetLowSeqNum() != -1 &&
                                 (pOldest->GetLowSeqNum() == -1 ||
                                  SeqNewer(pOldest->GetLowSeqNum(), pFrame->GetLowSeqNum())))) {
        pOldest = pFrame;
      }
    }
    if (pOldest->_length > 0) return;
    bool bRelease = false;
    const int32_t h = pOldest->GetHighSeqNum();
    const int32_t d = _lastDecodedSeqNum;
    if (pOldest->GetLowSeqNum() == -1 && h == -1) {
      bRelease = true;
    } else if (d != -1 && pOldest->GetLowSeqNum() == (d + 1) % 65536) {
      _lastDecodedSeqNum = h;
      bRelease = true;
    } else if (d == -1) {
      return;
    } else if (h < d) {
      if (h <= 4094 && d > 61440) return;
      bRelease = true;
    } else if (h > d) {
      if (!(h > 61440 && d <= 4094)) return;
      bRelease = true;
    } else {
      return;
    }
    if (!bRelease) return;
    ListRemove(pOldest);
    _discardBytes += pOldest->_length;
    pOldest->SetState(kStateFree);
  }
}

void VCMJitterBuffer::VerifyAndSetPreviousFrameLost(VCMFrameBuffer *pFrame) {
  pFrame->MakeSessionDecodable();
  if (_frameHandedOut == 0 || pFrame->GetFrameType() == kVideoFrameKey) return;
  const int iMax = pFrame->PreBuffered() != 0 ? 5 : 1;
  for (int i = 1; i <= iMax; i++) {
    if (pFrame->GetLowSeqNum() == (_lastDecodedSeqNum + i) % 65536) return;
  }
  pFrame->SetPreviousFrameLoss();
}

void VCMJitterBuffer::UpdateJitterAndDelayEstimates(VCMFrameBuffer &rFrame, int iIncomplete) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
            iIncomplete != 0 ? "Received incomplete frame timestamp %u frame type %d frame size "
                               "%u at time %u, jitter estimate was %u"
                             : "Received complete frame timestamp %u frame type %d frame size %u "
                               "at time %u, jitter estimate was %u",
            rFrame._timeStamp, static_cast<int>(rFrame.GetFrameType()), rFrame._length,
            static_cast<uint32_t>(rFrame.LatestPacketTimeMs()), 0u);
  UpdateJitterAndDelayEstimates(rFrame.LatestPacketTimeMs(), rFrame._timeStamp, rFrame._length,
                                iIncomplete);
}

void VCMJitterBuffer::UpdateJitterAndDelayEstimates(int64_t llLatestPacketTimeMs,
                                                    uint32_t uiTimestamp, uint32_t uiFrameSize,
                                                    int iIncomplete) {
  if (llLatestPacketTimeMs == -1) return;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
            "Packet received and sent to jitter estimate with: timestamp=%u wallClock=%u",
            uiTimestamp, static_cast<uint32_t>(llLatestPacketTimeMs));
  int64_t llDelay = 0;
  if (_interFrameDelay.CalculateDelay(uiTimestamp, &llDelay, llLatestPacketTimeMs)) {
    _jitterEstimator.UpdateEstimate(llDelay, uiFrameSize, iIncomplete);
  }
}

void VCMJitterBuffer::HandOut(VCMFrameBuffer *pFrame) {
  _lastDecodedSeqNum = pFrame->GetHighSeqNum();
  _frameHandedOut = 1;
  _lastDecodedTimestamp = pFrame->_timeStamp;
  if (pFrame->GetNackCount() > 0) {
    _jitterEstimator.FrameNacked();
  } else if (pFrame->_length > 0) {
    UpdateJitterAndDelayEstimates(*pFrame, 0);
  }
}

VCMFrameBuffer *VCMJitterBuffer::GetCompleteFrameForDecoding(uint32_t uiMaxWaitTimeMs) {
  if (!Running()) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Not start");
    return nullptr;
  }
  _lock->Enter();
  if (_resetLastDecEnabled != 0 && _lastDecodedTimestamp == -1) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "reset timestamp, last is %lld,new  is 0x%x,",
              static_cast<long long>(_lastDecodedTimestamp), _resetLastDecTimeStamp);
    _lastDecodedTimestamp = _resetLastDecTimeStamp;
    _resetLastDecEnabled = 0;
  }
  CleanUpOldFrames();
  CleanUpSizeZeroFrames();
  VCMFrameBuffer *pFrame = FindOldestCompleteContinuousFrame();
  if (pFrame == nullptr && _decComplementVideo.load() == 0 && _awaitingMedia == 0 &&
      !_frameList.empty() && Now() - _lastGetFrameTime >= kForceHandOutMs + 1) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "%s more than 1500 ms not get frame force get frame currentTime %lld  "
              "_lastGetFrameTime %lld",
              "Dfx_1_NotSmth_JB", static_cast<long long>(Now()),
              static_cast<long long>(_lastGetFrameTime));
    pFrame = _frameList.front();
  }
  if (pFrame == nullptr) {
    if (uiMaxWaitTimeMs == 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "maxWaitTimeMS == 0");
      _lock->Leave();
      return nullptr;
    }
    const int64_t llDeadline = VcmNowMs() + uiMaxWaitTimeMs;
    int64_t llRemaining = uiMaxWaitTimeMs;
    while (pFrame == nullptr) {
      _lock->Leave();
      const int iWait = _frameEvent.Wait(static_cast<unsigned long>(llRemaining));
      _lock->Enter();
      if (iWait != kEventSignaled) {
        _waitFailCount++;
        if (VcmNowMs() - _lastWaitFailTrace >= 1000) {
          VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
                    "frameEvent.Wait failed. Error:%d, continus times:%d", iWait, _waitFailCount);
          _lastWaitFailTrace = VcmNowMs();
        }
        _lock->Leave();
        return nullptr;
      }
      _waitFailCount = 0;
      if (!Running()) {
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Not start");
        _lock->Leave();
        return nullptr;
      }
      CleanUpOldFrames();
      CleanUpSizeZeroFrames();
      pFrame = FindOldestCompleteContinuousFrame();
      llRemaining = llDeadline - VcmNowMs();
      if (pFrame == nullptr && llRemaining <= 0) {
        VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "oldestFrame == NULL");
        _lock->Leave();
        return nullptr;
      }
    }
  }
  _frameEvent.Reset();
  if (_decComplementVideo.load() == 0) _lastGetFrameTime = Now();
  if (_resetLastDecTimeStamp != 0 &&
      static_cast<int64_t>(_resetLastDecTimeStamp) == _lastDecodedTimestamp) {
    pFrame->SetPreviousFrameLoss();
  }
  ListRemove(pFrame);
  if (pFrame->GetState() == kStateFree || pFrame->GetState() == kStateReserved) {
    // Nothing to decode: the frame goes back to the pool and the decoded position stays.
    pFrame->SetState(kStateFree);
    _lock->Leave();
    return nullptr;
  }
  HandOut(pFrame);
  pFrame->SetState(kStateDecoding);
  _lock->Leave();
  return pFrame;
}

VCMFrameBuffer *VCMJitterBuffer::GetFrameForDecoding() {
  CriticalSectionScoped stGuard(_lock);
  if (!Running()) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Not start");
    return nullptr;
  }
  CleanUpOldFrames();
  CleanUpSizeZeroFrames();
  VCMFrameBuffer *pFrame = nullptr;
  if (WaitForNack()) {
    pFrame = FindOldestCompleteContinuousFrame();
    if (pFrame == nullptr) {
      for (VCMFrameBuffer *pListed : _frameList) {
        if (pListed->GetFrameType() == kVideoFrameKey &&
            (pListed->GetState() == kStateFull || pListed->GetState() == kStateUsable)) {
          pFrame = pListed;
          break;
        }
      }
    }
    if (pFrame == nullptr && _frameHandedOut == 0 && _awaitingMedia == 0 && !_frameList.empty() &&
        Now() - _lastGetFrameTime >= kForceHandOutMs + 1) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "find first frame in JB\n");
      pFrame = _frameList.front();
    }
    if (pFrame == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "oldestFrame == NULL");
      return nullptr;
    }
    HandOut(pFrame);
    pFrame->SetState(kStateDecoding);
    ListRemove(pFrame);
    CleanUpOldFrames();
    return pFrame;
  }
  if (_frameList.empty()) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "oldestFrameListItem == NULL");
    return nullptr;
  }
  if (_frameList.size() < 2) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "nextFrameItem:0x%x nextFrame:0x%x", 0u,
              0u);
    return nullptr;
  }
  pFrame = _frameList.front();
  if (pFrame->GetNackCount() > 0) _jitterEstimator.FrameNacked();
  if (pFrame->_length > 0) {
    if (_incompleteSample.lastPktTime != -1) {
      UpdateJitterAndDelayEstimates(_incompleteSample.lastPktTime, _incompleteSample.timestamp,
                                    _incompleteSample.frameSize, 1);
    }
    _incompleteSample.frameSize = pFrame->_length;
    _incompleteSample.lastPktTime = pFrame->LatestPacketTimeMs();
    _incompleteSample.timestamp = pFrame->_timeStamp;
  }
  pFrame->SetState(kStateDecoding);
  ListRemove(pFrame);
  CleanUpOldFrames();
  VerifyAndSetPreviousFrameLost(pFrame);
  _lastDecodedTimestamp = pFrame->_timeStamp;
  _lastDecodedSeqNum = pFrame->GetHighSeqNum();
  _frameHandedOut = 1;
  return pFrame;
}

void VCMJitterBuffer::ReleaseFrame(VCMFrameBuffer *pFrame) {
  if (pFrame == nullptr) return;
  CriticalSectionScoped stGuard(_lock);
  for (int i = 0; i < _numberOfFrames; i++) {
    if (_frames[i] == pFrame) {
      _discardBytes += pFrame->_length;
      ListRemove(pFrame);
      pFrame->SetState(kStateFree);
      return;
    }
  }
}

bool VCMJitterBuffer::CompleteSequenceWithNextFrame() {
  CriticalSectionScoped stGuard(_lock);
  CleanUpOldFrames();
  CleanUpSizeZeroFrames();
  if (_frameList.empty()) return true;
  VCMFrameBuffer *pFrame = _frameList.front();
  if (_frameList.size() < 2 && !pFrame->HaveLastPacket()) return true;
  if (_frameHandedOut == 0) return pFrame->GetFrameType() == kVideoFrameKey;
  if (pFrame->GetLowSeqNum() == -1) return false;
  return pFrame->GetLowSeqNum() == (_lastDecodedSeqNum + 1) % 0x10000;
}

int64_t VCMJitterBuffer::GetNextTimeStamp(uint32_t uiMaxWaitTimeMS, FrameType &reIncomingFrameType,
                                          int64_t &rllRenderTimeMs) {
  if (!Running()) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Not start");
    return -1;
  }
  _lock->Enter();
  CleanUpOldFrames();
  CleanUpSizeZeroFrames();
  VCMFrameBuffer *pFrame = _frameList.empty() ? nullptr : _frameList.front();
  if (pFrame == nullptr) {
    _lock->Leave();
    const int iWait = _packetEvent.Wait(uiMaxWaitTimeMS);
    if (iWait == kEventSignaled && !Running()) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "Not start");
      return -1;
    }
    _lock->Enter();
    if (iWait == kEventSignaled) {
      CleanUpOldFrames();
      CleanUpSizeZeroFrames();
      pFrame = _frameList.empty() ? nullptr : _frameList.front();
    }
  }
  _packetEvent.Reset();
  if (pFrame == nullptr) {
    _nullCount++;
    const int64_t llNow = Now();
    if (llNow - _lastNullTrace >= 1000) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "oldestFrame == NULL %d", _nullCount);
      _lastNullTrace = llNow;
    }
    _lock->Leave();
    return -1;
  }
  reIncomingFrameType = pFrame->GetFrameType();
  rllRenderTimeMs = pFrame->renderTimeMs;
  const int64_t llTs = pFrame->_timeStamp;
  _lock->Leave();
  return llTs;
}

VCMJitterBuffer &VCMJitterBuffer::operator=(const VCMJitterBuffer &rOther) {
  if (this == &rOther) return *this;
  CriticalSectionScoped stOwn(_lock);
  CriticalSectionScoped stOther(rOther._lock);
  _traceIds[0] = rOther._traceIds[0];
  _traceIds[1] = rOther._traceIds[1];
  _running.store(rOther._running.load());
  _primary = rOther._primary != 0 ? 0 : 1;
  _lastDecodedSeqNum = rOther._lastDecodedSeqNum;
  _lastDecodedTimestamp = rOther._lastDecodedTimestamp;
  memcpy(_frameTypeCounts, rOther._frameTypeCounts, sizeof(_frameTypeCounts));
  _inFrameRate = rOther._inFrameRate;
  _inFrameCount = rOther._inFrameCount;
  _frameCountStartTime = rOther._frameCountStartTime;
  _inBitCount = rOther._inBitCount;
  _dropCount = rOther._dropCount;
  _numConsecutiveOldFrames = rOther._numConsecutiveOldFrames;
  _numConsecutiveOldPackets = rOther._numConsecutiveOldPackets;
  _discardBytes = rOther._discardBytes;
  _frameStarts = rOther._frameStarts;
  _jitterEstimator = rOther._jitterEstimator;
  _interFrameDelay = rOther._interFrameDelay;
  _incompleteSample = rOther._incompleteSample;
  _rttMs = rOther._rttMs;
  // The NACK mode stays this buffer's own: a secondary buffer taking over from a primary one
  // that leaves retransmission to it must keep asking for the missing packets.
  memcpy(_nackInternal, rOther._nackInternal, sizeof(_nackInternal));
  memcpy(_nackList, rOther._nackList, sizeof(_nackList));
  _nackListLength = rOther._nackListLength;
  _markerInferred = rOther._markerInferred;
  _awaitingMedia = rOther._awaitingMedia;
  _arqMaxWaitResendPktTime.store(rOther._arqMaxWaitResendPktTime.load());
  _frameList.clear();
  for (int i = 0; i < _numberOfFrames; i++) {
    delete _frames[i];
    _frames[i] = nullptr;
  }
  _numberOfFrames = 0;
  for (int i = 0; i < rOther._numberOfFrames; i++) {
    VCMFrameBuffer *pFrame = new (std::nothrow) VCMFrameBuffer(*rOther._frames[i]);
    if (pFrame == nullptr) break;
    _frames[_numberOfFrames++] = pFrame;
    if (pFrame->_length > 0) {
      ListInsert(pFrame);
    } else {
      // A frame the other buffer reserved for a packet it is inserting has nobody here.
      pFrame->SetState(kStateFree);
    }
  }
  return *this;
}

int32_t VCMJitterBuffer::HighestPoolSeqNum() const {
  int32_t iHigh = -1;
  for (int i = 0; i < _numberOfFrames; i++) {
    if (!Listable(_frames[i]->GetState())) continue;
    const int32_t iSeq = _frames[i]->GetHighSeqNum();
    if (iSeq == -1) continue;
    if (iHigh == -1 || SeqNewer(iSeq, iHigh)) iHigh = iSeq;
  }
  return iHigh;
}

const uint16_t *VCMJitterBuffer::CreateNackList(uint16_t &rusNackSize, int &riListExtended) {
  CriticalSectionScoped stGuard(_lock);
  riListExtended = 0;
  if (!WaitForNack()) {
    rusNackSize = 0;
    return nullptr;
  }
  int32_t iLow = _lastDecodedSeqNum;
  int32_t iHigh = HighestPoolSeqNum();
  if (_enablestartseqnumforARQ != 0) {
    _enablestartseqnumforARQ = 0;
    _lastDecodedSeqNum = iLow = _startseqnumforARQ;
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "ARQ_TEST, after flush, setARQ startseqnumber!_enablestartseqnumforARQ %d,"
              "_startseqnumforARQ %d,_lastDecodedSeqNum %d",
              _enablestartseqnumforARQ, _startseqnumforARQ, _lastDecodedSeqNum);
  }
  if (iLow == -1 || iHigh == -1) {
    rusNackSize = (iHigh == -1 || _frameHandedOut == 0) ? 0 : 0xFFFF;
    return nullptr;
  }
  int32_t iCount = iHigh - iLow;
  if (iLow > iHigh) iCount = (iLow - iHigh < 256) ? 0 : iHigh + 65536 - iLow;
  if (iCount > kNackHistoryLength) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "Nack list too large, try to find a key frame and restart from seq: %d. Lowest seq "
              "in jb %d",
              iLow, iHigh);
    if (RecycleFramesUntilKeyFrame()) {
      iLow = _lastDecodedSeqNum;
      iHigh = HighestPoolSeqNum();
      if (iLow == -1 || iHigh == -1) return nullptr;
      iCount = iHigh - iLow;
      if (iLow > iHigh) iCount = (iLow - iHigh < 256) ? 0 : iHigh + 65536 - iLow;
      if (iCount > kNackHistoryLength) {
        VXE_TRACE(kTraceKindKeyEvent, kTraceError, TraceId(),
                  "%s  %s Nacklist len %d is more than %d JB flush", "Dfx_1_Bs_JB",
                  "Dfx_1_NotSmth_JB", iCount, kNackHistoryLength);
        FlushInternal();
      }
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "\tKey frame found. _lastDecodedSeqNum[0] %d", _lastDecodedSeqNum);
      rusNackSize = 0;
    } else {
      _lastDecodedSeqNum = iHigh;
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "\tNo key frame found, request one. _lastDecodedSeqNum[0] %d", _lastDecodedSeqNum);
      rusNackSize = 0xFFFF;
      riListExtended = 1;
    }
    return nullptr;
  }
  for (int32_t i = 0; i < iCount; i++)
    _nackInternal[i] = (iLow + 1 + i) & 0xFFFF;
  for (int i = 0; i < _numberOfFrames && iCount > 0; i++) {
    VCMFrameBuffer *pFrame = _frames[i];
    if (!Listable(pFrame->GetState())) continue;
    if (_nackMode == kNackHybrid) {
      pFrame->ZeroOutSeqNumHybrid(_nackInternal, iCount, 1.0f);
      // A frame that needs nothing resent may be decoded as it is.
      if (!pFrame->IsRetransmitted()) pFrame->SetState(kStateUsable);
    } else {
      pFrame->ZeroOutSeqNum(_nackInternal, iCount);
    }
  }
  uint32_t uiKept = 0;
  uint16_t usNew[kNackHistoryLength];
  for (int32_t i = 0; i < iCount; i++) {
    if (_nackInternal[i] == -1 || _nackInternal[i] == -2) continue;
    usNew[uiKept++] = static_cast<uint16_t>(_nackInternal[i]);
  }
  if (uiKept > _nackListLength) riListExtended = 1;
  for (uint32_t i = 0; i < uiKept && riListExtended == 0; i++) {
    bool bFound = false;
    for (uint32_t j = i; j < _nackListLength; j++) {
      if (_nackList[j] == usNew[i]) {
        bFound = true;
        break;
      }
    }
    if (!bFound) riListExtended = 1;
  }
  std::copy(usNew, usNew + uiKept, _nackList);
  _nackListLength = uiKept;
  rusNackSize = static_cast<uint16_t>(uiKept);
  return _nackList;
}

bool VCMJitterBuffer::GetNackList(uint16_t *pList, uint16_t usRoom, uint16_t &rusNackSize,
                                  int &riListExtended) {
  // One hold for the list, its wait check and the copy: the packet path and a second caller
  // rebuild the same internal list.
  CriticalSectionScoped stGuard(_lock);
  const uint16_t *pInternal = CreateNackList(rusNackSize, riListExtended);
  if (pInternal == nullptr) return false;
  if (rusNackSize != 0) {
    const uint16_t usFirst = pInternal[0];
    const uint32_t uiNow = static_cast<uint32_t>(Now());
    const uint32_t uiWait = _arqMaxWaitResendPktTime.load();
    if (usFirst == _minNackSeqNum && _minLastNackSeqNumTime != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
                "Nack_Log: minNackSeqNum[%u], now[%u], _minLastNackSeqNumTime[%u], _rttMs[%u] "
                "_arqMaxWaitResendPktTime %u",
                usFirst, uiNow, _minLastNackSeqNumTime, _rttMs, uiWait);
      if (uiNow - _minLastNackSeqNumTime > uiWait && !RecycleFramesUntilKeyFrame()) {
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                  "Nack_Log: minNackSeqNum[%u], now -_minLastNackSeqNumTime=%u, "
                  "_arqMaxWaitResendPktTime %u",
                  usFirst, uiNow - _minLastNackSeqNumTime, uiWait);
        rusNackSize = 0xFFFF;
        return false;
      }
    } else {
      _minNackSeqNum = usFirst;
      _minLastNackSeqNumTime = uiNow;
    }
  }
  if (pList != nullptr && rusNackSize <= usRoom)
    std::copy(pInternal, pInternal + rusNackSize, pList);
  return true;
}

uint32_t VCMJitterBuffer::GetEstimatedJitterMS() {
  CriticalSectionScoped stGuard(_lock);
  const double dMultiplier = (_nackMode == kNackHybrid && _rttMs > 20) ? 0.0 : 1.0;
  uint32_t uiEstimate =
      static_cast<uint32_t>(_jitterEstimator.GetJitterEstimate(dMultiplier) + 0.5) + 10;
  if (_markerInferred != 0) uiEstimate += _interFrameDelay.CurrentTimeStampDiffMs();
  return uiEstimate;
}

void VCMJitterBuffer::UpdateRtt(uint32_t uiRttMs) {
  CriticalSectionScoped stGuard(_lock);
  _rttMs = uiRttMs;
  _jitterEstimator.UpdateRtt(uiRttMs);
}

void VCMJitterBuffer::SetNackMode(VCMNackMode eMode) {
  CriticalSectionScoped stGuard(_lock);
  _nackMode = eMode;
  if (eMode == kNackOff) _jitterEstimator.ResetNackCount();
}

VCMNackMode VCMJitterBuffer::GetNackMode() const {
  CriticalSectionScoped stGuard(_lock);
  return _nackMode;
}

void VCMJitterBuffer::SetARQWaitPktTime(uint32_t uiMs) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "arqMaxWaitResendPktTime %d", uiMs);
  _arqMaxWaitResendPktTime.store(uiMs);
}

void VCMJitterBuffer::SetARQstartSeqNum(int32_t iSeq) {
  CriticalSectionScoped stGuard(_lock);
  _startseqnumforARQ = iSeq;
  _enablestartseqnumforARQ = 1;
}

void VCMJitterBuffer::SetLastDecTimeStamp(uint32_t uiTs) {
  CriticalSectionScoped stGuard(_lock);
  _resetLastDecTimeStamp = uiTs;
  _resetLastDecEnabled = 1;
}

void VCMJitterBuffer::GetFrameStatistics(uint32_t &ruiDelta, uint32_t &ruiKey) const {
  CriticalSectionScoped stGuard(_lock);
  ruiDelta = static_cast<uint32_t>(_frameTypeCounts[3]) + _frameTypeCounts[1];
  ruiKey = static_cast<uint32_t>(_frameTypeCounts[2]) + _frameTypeCounts[0];
}

int VCMJitterBuffer::GetUpdate(uint32_t &ruiFrameRate, uint32_t &ruiBitRate) {
  CriticalSectionScoped stGuard(_lock);
  const int64_t llNow = Now();
  int64_t llSpan = llNow - _frameCountStartTime;
  if ((llSpan < 1000 || llSpan < 0) && _inFrameRate != 0 && _inBitRate != 0) {
    ruiFrameRate = _inFrameRate;
    ruiBitRate = _inBitRate;
    return 0;
  }
  if (_inFrameCount > 0) {
    if (llSpan < 1) llSpan = 1;
    uint32_t uiRate = static_cast<uint32_t>(_inFrameCount * 1000.0 / llSpan + 0.5);
    if (uiRate < 1) uiRate = 1;
    ruiFrameRate = (_inFrameRate + uiRate) / 2;
    _inFrameRate = static_cast<uint8_t>(uiRate);
    ruiBitRate = static_cast<uint32_t>(10 * ((100 * static_cast<uint64_t>(_inBitCount)) / llSpan));
    _inBitRate = ruiBitRate;
    _inFrameCount = 0;
    _inBitCount = 0;
    _frameCountStartTime = llNow;
  } else {
    _frameCountStartTime = llNow;
    ruiFrameRate = 0;
    ruiBitRate = 0;
    _inBitRate = 0;
  }
  return 0;
}

uint32_t VCMJitterBuffer::GetJBDepthMs() const {
  CriticalSectionScoped stGuard(_lock);
  return _inFrameRate == 0 ? 0 : static_cast<uint32_t>(_numberOfFrames) * 1000u / _inFrameRate;
}

uint64_t VCMJitterBuffer::GetJBDiscardBytes() const {
  CriticalSectionScoped stGuard(_lock);
  return _discardBytes;
}

uint64_t VCMJitterBuffer::GetJBRcvFrameCounts() const {
  CriticalSectionScoped stGuard(_lock);
  return _frameStarts;
}

int VCMJitterBuffer::GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const {
  if (uiIntervalMs == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), "recvTimeInterval is zero");
    return -1;
  }
  CriticalSectionScoped stGuard(_lock);
  // The byte count only grows: past 16 bits the rate is held at the top instead of converted
  // out of range.
  rusBitRate = static_cast<uint16_t>(std::min(_rxBytes * 8 / uiIntervalMs, 65535.0));
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
            "_usRxBrRaw %f, recvTimeInterval %u, usRxBrRaw %u", _rxBytes, uiIntervalMs, rusBitRate);
  return 0;
}

int64_t VCMJitterBuffer::LastPacketTime(const VCMFrameBuffer *pFrame, int &riRetransmitted) const {
  CriticalSectionScoped stGuard(_lock);
  if (pFrame == nullptr) return -1;
  riRetransmitted = pFrame->GetNackCount() > 0 ? 1 : 0;
  return pFrame->LatestPacketTimeMs();
}

void VCMJitterBuffer::SetLastPacketTime(VCMFrameBuffer *pFrame, int64_t llTimeMs) {
  CriticalSectionScoped stGuard(_lock);
  if (pFrame != nullptr) pFrame->SetLatestPacketTimeMs(llTimeMs);
}

int64_t VCMJitterBuffer::LastDecodedTimestamp() const {
  CriticalSectionScoped stGuard(_lock);
  return _lastDecodedTimestamp;
}

int64_t VCMJitterBuffer::GetOdestFrameLastPktTime() const {
  CriticalSectionScoped stGuard(_lock);
  return _frameList.empty() ? 0 : _frameList.front()->LatestPacketTimeMs();
}

int VCMJitterBuffer::NumberOfFrames() const {
  CriticalSectionScoped stGuard(_lock);
  return _numberOfFrames;
}

}  // namespace vxe_engine
