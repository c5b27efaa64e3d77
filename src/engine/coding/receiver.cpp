#include "engine/coding/receiver.h"

#include <algorithm>
#include <new>

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// A wait that a scripted clock cannot end is still bounded: at most this many 10 ms passes.
constexpr int kMaxWaitPasses = 1100;
constexpr int32_t kWaitForKeyRequiredDelayMs = 10;
constexpr int64_t kMinRenderSpacingMs = 25;
constexpr int64_t kDepthUpdatePeriodMs = 1000;

bool IsKey(const VCMFrameBuffer &rFrame) {
  return VCMEncodedFrame::ConvertFrameType(rFrame._frameType) == kVideoFrameKey;
}

}  // namespace

// ---- VCMReceiver ----

VCMReceiver::VCMReceiver(VCMTiming &rTiming, int iVcmId, int iReceiverId, int iPrimary, int iFourth)
    : _lock(CriticalSectionWrapper::CreateCriticalSection()),
      _traceIds{iVcmId, iReceiverId},
      _primary(iPrimary),
      _jitterBuffer(iVcmId, iReceiverId, iPrimary, iFourth),
      _timing(rTiming),
      _statusLock(CriticalSectionWrapper::CreateCriticalSection()) {}

VCMReceiver::~VCMReceiver() {
  // Wake a decode thread waiting for a frame first, and free the locks last.
  _renderWaitEvent.Set();
  _jitterBuffer.Stop();
  {
    CriticalSectionScoped stGuard(_statusLock);
    delete _statusTracker;
    _statusTracker = nullptr;
  }
  delete _statusLock;
  delete _lock;
}

void VCMReceiver::SetClock(VcmClock pfnClock, VcmSleep pfnSleep, void *pContext) {
  CriticalSectionScoped stGuard(_lock);
  _clock = pfnClock != nullptr ? pfnClock : VcmWallClock;
  _sleep = pfnSleep != nullptr ? pfnSleep : VcmRealSleep;
  _clockContext = pContext;
  _jitterBuffer.SetClock(pfnClock, pContext);
  CriticalSectionScoped stStatus(_statusLock);
  if (_statusTracker != nullptr) _statusTracker->SetClock(_clock, _clockContext);
}

int VCMReceiver::Initialize() {
  Restart(false);
  return 0;
}

int VCMReceiver::InitializeBySsrcChange() {
  Restart(true);
  return 0;
}

void VCMReceiver::Restart(bool bSsrcChange) {
  CriticalSectionScoped stGuard(_lock);
  if (_jitterBuffer.Running()) {
    if (bSsrcChange) {
      VXE_TRACE(kTraceKindKeyEvent, kTraceError, TraceId(), "%s %s ssrc change JB flush",
                "Dfx_1_Bs_JB", "Dfx_1_NotSmth_JB");
    } else {
      VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(), " VCMReceiver Initialize JB flush");
    }
    _jitterBuffer.Flush();
  } else {
    _jitterBuffer.Start();
  }
  _renderWaitEvent.Reset();
  if (_primary != 0) {
    _receiverState.store(kRcvActive);
  } else {
    _receiverState.store(kRcvPassive);
    _jitterBuffer.SetNackMode(kNackOff);
  }
  _maxDelayMs.store(100);
  _streamRestarted.store(1);
  if (!bSsrcChange) {
    // A new stream: frames are suspect until a key frame, and hand-outs are not spaced.
    _waitForKeyFrame.store(1);
    _lastHandOutMs = 0;
    _enableseqnumforARQ = 0;
    _resetDecTimeStamp = 0;
    _flushPktSeqNum = 0;
    _lastInsertedSeqNum = 0;
    _lastArqStartSeqNum = 0;
  }
  CriticalSectionScoped stStatus(_statusLock);
  if (_statusTracker != nullptr) _statusTracker->ResetStatus();
}

bool VCMReceiver::seqNumALessThanSeqNumB(uint16_t a, uint16_t b) {
  if (b > a) return !(b >= 61697 && a <= 4094);
  return a > 63232 && b < 2303;
}

bool VCMReceiver::HasStatusTracker() const {
  CriticalSectionScoped stStatus(_statusLock);
  return _statusTracker != nullptr;
}

void VCMReceiver::FlushFor(const VCMPacket &rPacket) {
  _resetDecTimeStamp = rPacket.timestamp;
  _flushPktSeqNum = rPacket.seqNum;
  _jitterBuffer.Flush();
  _enableseqnumforARQ = 1;
  _timing.Reset(-1);
}

bool VCMReceiver::FlushOnRenderTime(const VCMPacket &rPacket, int64_t llNowMs) {
  const int iComplement = _enableDecComplememtVideo.load();
  const int64_t llRender = _timing.RenderTimeMs(
      rPacket.timestamp, llNowMs, _jitterBuffer.GetOdestFrameLastPktTime(), iComplement);
  if (llRender < 0) {
    VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, TraceId(),
              "JB flush:renderTimeMs:%lld < 0 Packet seqNo %u of frame %u",
              static_cast<long long>(llRender), rPacket.seqNum, rPacket.timestamp);
    FlushFor(rPacket);
    VXE_TRACE(kTraceKindKeyEvent, kTraceError, TraceId(),
              "%s %s renderTimeMs less than 0  renderTimeMs:%lld < 0 Packet seqNo %u of frame %u "
              "JB flush",
              "Dfx_1_Bs_JB", "Dfx_1_NotSmth_JB", static_cast<long long>(llRender), rPacket.seqNum,
              rPacket.timestamp);
    return true;
  }
  if (llRender < llNowMs - kFlushLateMs) {
    if (iComplement == 0) {
      VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, TraceId(),
                "JB_FLUSH:This frame(packet.timestamp:0x%x seqNum:%d)should have been rendered "
                "more than %u ms ago.Flushing jitter buffer and resetting timing.",
                rPacket.timestamp, rPacket.seqNum, static_cast<unsigned>(kFlushLateMs));
      // A render time more than an hour in the past is not taken as a stream gone wrong.
      if (llRender < llNowMs - kIgnoreLateMs) return false;
    } else {
      VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, TraceId(),
                "JB_FLUSH:_enableDecComplememtVideo is %d,This frame should have been rendered "
                "more than %u ms ago.Flushing jitter buffer and resetting timing.",
                iComplement, static_cast<unsigned>(kFlushLateMs));
    }
    FlushFor(rPacket);
    return true;
  }
  if (_timing.TargetVideoDelay() > kFlushTargetDelayMs) {
    if (iComplement == 0) {
      VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, TraceId(),
                "JB_FLUSH:More than %u ms target delay. Flushing jitter buffer and resetting "
                "timing.",
                kFlushTargetDelayMs);
    } else {
      VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, TraceId(),
                "JB_FLUSH:_enableDecComplememtVideo is %d,More than %u ms target delay. "
                "Flushing jitter buffer and resetting timing.",
                iComplement, kFlushTargetDelayMs);
    }
    FlushFor(rPacket);
    return true;
  }
  return false;
}

int VCMReceiver::InsertPacket(const VCMPacket &rPacket, uint16_t usWidth, uint16_t usHeight) {
  if (rPacket.preBuffered == 0) {
    CriticalSectionScoped stStatus(_statusLock);
    if (_statusTracker == nullptr) {
      _statusTracker = new (std::nothrow)
          JBStatusInfoUpdate(kTrackerMaxDepthMs, kTrackerMinDepthMs, _maxDelayMs.load(), 1);
      if (_statusTracker != nullptr) _statusTracker->SetClock(_clock, _clockContext);
    }
    if (_statusTracker != nullptr) {
      int32_t iDepth = _maxDelayMs.load();
      _statusTracker->InsertPkt(rPacket.timestamp, rPacket.seqNum, Now(), rPacket.markerBit, iDepth,
                                0);
      _maxDelayMs.store(iDepth);
    }
  }
  VCMFrameBuffer *pFrame = nullptr;
  const int iGet = _jitterBuffer.GetFrame(rPacket, pFrame);
  if (iGet == -10) {
    CriticalSectionScoped stGuard(_lock);
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "_resetDecTimeStamp 0x%x,_flushPktSeqNum %d,packet.timestamp:0x%x seqNum:%d "
              "_jitterBuffer.GetFrame failed!error:%d",
              _resetDecTimeStamp, _flushPktSeqNum, rPacket.timestamp, rPacket.seqNum, iGet);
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
    CriticalSectionScoped stGuard(_lock);
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "_resetDecTimeStamp ox%x,_flushPktSeqNum %d,packet.timestamp:0x%x seqNum:%d "
              "_jitterBuffer.GetFrame failed!error:%d",
              _resetDecTimeStamp, _flushPktSeqNum, rPacket.timestamp, rPacket.seqNum, iGet);
    if (_resetDecTimeStamp == rPacket.timestamp && _flushPktSeqNum < rPacket.seqNum)
      _jitterBuffer.SetARQstartSeqNum(rPacket.seqNum);
    return iGet;
  }
  CriticalSectionScoped stGuard(_lock);
  const int64_t llNow = Now();
  if (usWidth != 0 && usHeight != 0) {
    pFrame->_width = usWidth;
    pFrame->_height = usHeight;
  }
  if (_primary != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "Packet seqNo %u of frame 0x%x at %lld",
              rPacket.seqNum, rPacket.timestamp, static_cast<long long>(llNow));
  }
  _lastInsertedSeqNum = rPacket.seqNum;
  if (bRenderBaseTS.load() != 0) {
    if (FlushOnRenderTime(rPacket, llNow)) return 0;
    if (_enableseqnumforARQ != 0 && rPacket.timestamp >= _resetDecTimeStamp) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "_enableseqnumforARQ %d, set start seqNum is %d,_resetDecTimeStamp %u",
                _enableseqnumforARQ, static_cast<uint16_t>(rPacket.seqNum - 1), _resetDecTimeStamp);
      _jitterBuffer.SetARQstartSeqNum(static_cast<uint16_t>(rPacket.seqNum - 1));
      _jitterBuffer.SetLastDecTimeStamp(_resetDecTimeStamp);
      _enableseqnumforARQ = 0;
    }
    _lastPreBuffered.store(rPacket.preBuffered != 0 ? 1 : 0);
    if (pFrame->_length == 0) {
      const int64_t llOldest = _jitterBuffer.GetOdestFrameLastPktTime();
      int64_t llRender;
      if (rPacket.preBuffered != 0 && rPacket.firstPktComingTime != 0) {
        llRender = _timing.RenderTimeMs(rPacket.timestamp, rPacket.firstPktComingTime, llOldest, 0);
      } else {
        llRender = _timing.RenderTimeMs(rPacket.timestamp, llNow, llOldest,
                                        _enableDecComplememtVideo.load());
      }
      if (llRender < 0) llRender = llNow;
      pFrame->renderTimeMs = llRender;
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "timestamp:%u _firstPktComingTime:%lld nowMs:%lld renderTimeMs:%lld delta:%lld "
                "seqNum:%d",
                rPacket.timestamp, static_cast<long long>(rPacket.firstPktComingTime),
                static_cast<long long>(llNow), static_cast<long long>(llRender),
                static_cast<long long>(llRender - llNow), rPacket.seqNum);
    }
  } else if (pFrame->_length == 0) {
    pFrame->renderTimeMs = _timing.GetCurTime(llNow);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
              "timestamp:0x%x, seqNum:%d, _firstPktComingTime:%lld, nowMs:%lld, "
              "renderTimeMs:%lld",
              rPacket.timestamp, rPacket.seqNum, static_cast<long long>(rPacket.firstPktComingTime),
              static_cast<long long>(llNow), static_cast<long long>(pFrame->renderTimeMs));
  }
  if (_jitterBuffer.InsertPacket(pFrame, rPacket) < 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, TraceId(),
              "Error inserting packet seqNo=%u, timeStamp=%u", rPacket.seqNum, rPacket.timestamp);
    return -9;
  }
  return 0;
}

VCMFrameBuffer *VCMReceiver::FrameForDecoding(uint16_t usMaxWaitTimeMs,
                                              int64_t &rllNextRenderTimeMs, int iRenderTiming,
                                              VCMReceiver *pDual) {
  FrameType eType = kVideoFrameNonRef;
  rllNextRenderTimeMs = -1;
  const int64_t llStart = Now();
  const int64_t llTs = _jitterBuffer.GetNextTimeStamp(usMaxWaitTimeMs, eType, rllNextRenderTimeMs);
  if (llTs < 0) return nullptr;
  if (_waitForKeyFrame.load() != 0 && _streamRestarted.load() == 0) {
    _timing.SetRequiredDelay(kWaitForKeyRequiredDelayMs);
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              "#time# timestamp %u SetRequiredDelay 10 by constant", static_cast<uint32_t>(llTs));
  } else {
    const uint32_t uiJitter = _jitterBuffer.GetEstimatedJitterMS();
    _timing.SetRequiredDelay(uiJitter);
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "GetEstimatedJitterMS:%d!", uiJitter);
  }
  _timing.UpdateCurrentDelay(static_cast<uint32_t>(llTs));
  // What is left of the caller's wait after the wait for a time stamp.
  const uint16_t usLeft = static_cast<uint16_t>(
      std::min<int64_t>(std::max<int64_t>(0, usMaxWaitTimeMs - (Now() - llStart)), 0xFFFF));
  VCMFrameBuffer *pFrame = nullptr;
  if (iRenderTiming != 0) {
    pFrame = FrameForDecoding(usLeft, eType, rllNextRenderTimeMs, pDual);
  } else {
    pFrame = FrameForRendering(usLeft, rllNextRenderTimeMs, pDual);
  }
  if (pFrame == nullptr) return nullptr;
  int iRetransmitted = 0;
  const int64_t llLastPacket = _jitterBuffer.LastPacketTime(pFrame, iRetransmitted);
  if (llLastPacket >= 0) _timing.IncomingTimestamp(static_cast<uint32_t>(llTs), llLastPacket);
  if (pDual != nullptr) pDual->UpdateState(*pFrame);
  return pFrame;
}

VCMFrameBuffer *VCMReceiver::IncompleteFrame(VCMReceiver *pDual) {
  if (pDual != nullptr && pDual->State() == kRcvPassive && pDual->NackMode() == kNackOnly &&
      !_jitterBuffer.CompleteSequenceWithNextFrame()) {
    pDual->CopyJitterBufferStateFromReceiver(*this);
  }
  return _jitterBuffer.GetFrameForDecoding();
}

void VCMReceiver::UpdateDepth(int iIsActive, uint32_t uiTimestamp) {
  int32_t iDepth = _maxDelayMs.load();
  _statusTracker->UpdateJBDepth(iDepth, iIsActive, uiTimestamp);
  _maxDelayMs.store(iDepth);
}

VCMFrameBuffer *VCMReceiver::FrameForDecoding(uint16_t usMaxWaitTimeMs, FrameType eType,
                                              int64_t llRender, VCMReceiver *pDual) {
  const int64_t llStart = Now();
  const int64_t llDeadline = llStart + usMaxWaitTimeMs;
  int32_t iWaitTime = 0;
  const int n = _jitterBuffer.NumberOfFrames();
  for (int iPass = 0; iPass < kMaxWaitPasses; iPass++) {
    int32_t iDelta = _timing.CurrentDeltaTime(llRender, Now());
    // Larger pools mean a deeper buffer: the wait is cut the more, the more frames it holds.
    if (n >= 6 && n <= 10) {
      if (iDelta >= 650) llRender -= iDelta;
      llRender -= 200;
    } else if (n >= 11 && n <= 20) {
      if (iDelta >= 800) llRender -= iDelta;
      llRender -= 300;
    } else if (n >= 21 && n <= 35) {
      llRender -= iDelta;
    } else if (n >= 36 && iDelta > 4) {
      iDelta = 5;
    }
    if (iWaitTime == 0 && iDelta != 0) iWaitTime = iDelta;
    const int64_t llLeft = llDeadline - Now();
    if (iDelta < 1 || llLeft <= 0) break;
    if (iDelta >= 11) {
      Sleep(static_cast<uint32_t>(std::min<int64_t>(10, llLeft)));
      continue;
    }
    Sleep(static_cast<uint32_t>(std::min<int64_t>(iDelta, llLeft)));
    break;
  }
  VCMFrameBuffer *pFrame = nullptr;
  if (_lastPreBuffered.load() != 0) {
    pFrame = _jitterBuffer.GetCompleteFrameForDecoding(0);
  } else {
    int32_t iBudget = _maxDelayMs.load() - static_cast<int32_t>(std::max<int64_t>(
                                               0, _timing.GetCurTime(Now()) - llRender));
    bool bPoll = true;
    if (_waitForKeyFrame.load() != 0 && iBudget >= 1) {
      if (eType != kVideoFrameKey) {
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                  "kVideoFrameKey != incomingFrameType");
        pFrame = _jitterBuffer.GetCompleteFrameForDecoding(0);
        bPoll = false;
      } else {
        const int64_t llAhead = llRender - _timing.GetCurTime(Now());
        if (llAhead >= 1) iBudget += static_cast<int32_t>(llAhead);
      }
    }
    if (bPoll) {
      // The polls wait no longer than the caller allows.
      iBudget = static_cast<int32_t>(
          std::min<int64_t>(iBudget, std::max<int64_t>(0, llDeadline - Now())));
      if (iBudget >= 1) {
        for (; pFrame == nullptr && iBudget >= 1; iBudget -= 10)
          pFrame = _jitterBuffer.GetCompleteFrameForDecoding(
              static_cast<uint32_t>(std::min<int32_t>(iBudget, 10)));
      } else {
        pFrame = _jitterBuffer.GetCompleteFrameForDecoding(0);
      }
    }
  }
  if (pFrame == nullptr) pFrame = IncompleteFrame(pDual);
  const int64_t llEnd = Now();
  const int iWaitKey = _waitForKeyFrame.load();
  // One line per call: the debug level when nothing came, the info level with the frame.
  if (pFrame == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              "timestamp:%u complete:%d frame:0x%x beginTime:%lld endTime:%lld delta:%lld "
              "oldRenderTime:%lld waittime:%d _waitForKeyFrame:%d frameType:%d",
              0u, 0, 0u, static_cast<long long>(llStart), static_cast<long long>(llEnd),
              static_cast<long long>(llEnd - llStart), static_cast<long long>(llRender), iWaitTime,
              iWaitKey, static_cast<int>(eType));
    Sleep(10);
    return nullptr;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(),
            "timestamp:0x%x complete:%d frame:0x%x beginTime:%lld endTime:%lld delta:%lld "
            "oldRenderTime:%lld waittime:%d _waitForKeyFrame:%d frameType:%d",
            pFrame->_timeStamp, pFrame->Complete() ? 1 : 0,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pFrame)),
            static_cast<long long>(llStart), static_cast<long long>(llEnd),
            static_cast<long long>(llEnd - llStart), static_cast<long long>(llRender), iWaitTime,
            iWaitKey, static_cast<int>(eType));
  const FrameType eFrameType = VCMEncodedFrame::ConvertFrameType(pFrame->_frameType);
  const bool bMarked = pFrame->MissingFrame() != 0 || pFrame->PreviousFrameLoss() != 0;
  if (iWaitKey == 0 && (!pFrame->Complete() || (bMarked && eFrameType != kVideoFrameKey))) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "timestamp:0x%x Frame has some problem, so not decode this frame! complete:%d "
              "missing:%d preLost:%d frameType:%d",
              pFrame->_timeStamp, pFrame->Complete() ? 1 : 0, pFrame->MissingFrame(),
              pFrame->PreviousFrameLoss(), static_cast<int>(eFrameType));
    CriticalSectionScoped stStatus(_statusLock);
    if (_statusTracker != nullptr) {
      UpdateDepth(0, pFrame->_timeStamp);
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "_maxDelayMs:%d after update passive!",
                _maxDelayMs.load());
      _lastUpdateTime = llEnd;
    }
    if (eFrameType != kVideoFrameNonRef) _waitForKeyFrame.store(1);
  } else if (iWaitKey != 0 && pFrame->Complete() && eFrameType == kVideoFrameKey) {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(),
              " kVideoFrameKey == frame->FrameType() complete:%d curTime:%lld!",
              pFrame->Complete() ? 1 : 0, static_cast<long long>(llEnd));
    _waitForKeyFrame.store(0);
    _streamRestarted.store(0);
  }
  int64_t llRenderAt = _timing.GetCurTime(Now());
  if (llRenderAt - _lastRenderTimeMs <= kMinRenderSpacingMs - 1) {
    if (_waitForKeyFrame.load() == 0) Sleep(static_cast<uint32_t>(kMinRenderSpacingMs));
    llRenderAt = _lastRenderTimeMs + kMinRenderSpacingMs;
  }
  pFrame->renderTimeMs = llRenderAt;
  _lastRenderTimeMs = llRenderAt;
  if (_lastPreBuffered.load() == 0) {
    CriticalSectionScoped stStatus(_statusLock);
    if (_statusTracker != nullptr) {
      const int64_t llNow = Now();
      if (_lastUpdateTime == 0) _lastUpdateTime = llNow;
      if (llNow - _lastUpdateTime >= kDepthUpdatePeriodMs) {
        UpdateDepth(1, 0);
        VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                  "_lastUpdateTime:%lld VCMTickTime::MillisecondTimestamp():%lld delta:%lld "
                  "_maxDelayMs:%d",
                  static_cast<long long>(_lastUpdateTime), static_cast<long long>(llNow),
                  static_cast<long long>(llNow - _lastUpdateTime), _maxDelayMs.load());
        _lastUpdateTime = llNow;
      }
    }
  }
  if (_lastHandOutMs != 0 && llEnd - _lastHandOutMs >= 1 && llEnd - _lastHandOutMs <= 9)
    Sleep(static_cast<uint32_t>(llEnd - _lastHandOutMs));
  _lastHandOutMs = llEnd;
  return pFrame;
}

VCMFrameBuffer *VCMReceiver::FrameForRendering(uint16_t usMaxWaitTimeMs, int64_t llNextRenderTimeMs,
                                               VCMReceiver *pDual) {
  const uint32_t uiWait = _timing.MaxWaitingTime(llNextRenderTimeMs, Now());
  if (uiWait > usMaxWaitTimeMs) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(), "maxWaitTimeMs(%u) < waitTimeMs(%u)",
              usMaxWaitTimeMs, uiWait);
    return nullptr;
  }
  if (_renderWaitEvent.Wait(uiWait) == kEventError) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
              "Wait until it's time to render is failed!");
  }
  VCMFrameBuffer *pFrame = _jitterBuffer.GetCompleteFrameForDecoding(0);
  if (pFrame == nullptr) pFrame = IncompleteFrame(pDual);
  return pFrame;
}

void VCMReceiver::UpdateState(const VCMFrameBuffer &rFrame) {
  if (NackMode() == kNackOff) return;
  CriticalSectionScoped stGuard(_lock);
  const bool bComplete = rFrame.Complete();
  const bool bMissing = rFrame.MissingFrame() != 0;
  if (bComplete && IsKey(rFrame)) _receiverState.store(kRcvPassive);
  if (_receiverState.load() == kRcvWaitForPrimary && bComplete && !bMissing)
    _receiverState.store(kRcvPassive);
  if (bMissing || !bComplete) _receiverState.store(kRcvActive);
}

void VCMReceiver::UpdateState(VCMReceiverState eState) {
  CriticalSectionScoped stGuard(_lock);
  _receiverState.store(eState);
}

VCMReceiverState VCMReceiver::State() const {
  CriticalSectionScoped stGuard(_lock);
  return _receiverState.load();
}

void VCMReceiver::CopyJitterBufferStateFromReceiver(const VCMReceiver &rOther) {
  if (&rOther == this) return;
  _jitterBuffer = rOther._jitterBuffer;
}

VCMNackResult VCMReceiver::NackList(uint16_t *pList, uint16_t &rusSize) {
  uint16_t usSize = 0;
  int iExtended = 0;
  // A missing array has no room: a non-empty list is then reported as too long for it.
  const uint16_t usRoom = pList != nullptr ? rusSize : 0;
  const bool bList = _jitterBuffer.GetNackList(pList, usRoom, usSize, iExtended);
  if (!bList && usSize == 0xFFFF) {
    rusSize = 0;
    // Written the first time and then once every 9 such results.
    const uint32_t uiCount = _uiArqReqstCnt.fetch_add(1);
    if (_arqReqTraced.exchange(1) == 0 || uiCount % 9 == 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, -1,
                "%s return kNackKeyFrameRequest!_uiArqReqstCnt %d ", "Dfx_1_NotSmth_Arq", uiCount);
    }
    return kNackKeyFrameRequest;
  }
  if (bList) {
    if (usSize > usRoom) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, TraceId(),
                "return kNackNeedMoreMemory!nackListSize(%d) > size(%d)", usSize, usRoom);
      rusSize = usSize;
      return kNackNeedMoreMemory;
    }
    rusSize = usSize;
    return kNackOk;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, TraceId(), "internalNackList:0x%x nackListSize:%d", 0u,
            usSize);
  rusSize = 0;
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

void VCMReceiver::ReceiveStatistics(uint32_t &ruiBitRate, uint32_t &ruiFrameRate) {
  _jitterBuffer.GetUpdate(ruiFrameRate, ruiBitRate);
  ruiBitRate /= 1000;
}

void VCMReceiver::ReceivedFrameCount(VCMFrameCount &rCount) const {
  _jitterBuffer.GetFrameStatistics(rCount.numDeltaFrames, rCount.numKeyFrames);
}

void VCMReceiver::EnableDecComplementVideo(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "enableComplementVideoType:%d", iEnable);
  _enableDecComplememtVideo.store(iEnable);
  _jitterBuffer.EnableDecComplementVideo(iEnable);
}

void VCMReceiver::SetTSMode(int iRenderBaseTS) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "bRenderBaseTS:%d", iRenderBaseTS);
  bRenderBaseTS.store(iRenderBaseTS);
}

int VCMReceiver::SetSessionStarting(int iStarting) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, TraceId(), "isSessionStarting %d", iStarting);
  _jitterBuffer.SetSessionStarting(iStarting);
  return 0;
}

int VCMReceiver::GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const {
  return _jitterBuffer.GetSessionRxBrRaw(uiIntervalMs, rusBitRate);
}

// ---- VideoCodingReceiveSide ----

VideoCodingReceiveSide::VideoCodingReceiveSide(int iId)
    : _id(iId),
      receiveLock(CriticalSectionWrapper::CreateCriticalSection()),
      packetRequestLock(CriticalSectionWrapper::CreateCriticalSection()),
      _timing(iId, 1),
      dualTiming(iId, 2, &_timing),
      _receiver(_timing, iId, 1, 1),
      dualReceiver(dualTiming, iId, 2, 0) {}

VideoCodingReceiveSide::~VideoCodingReceiveSide() {
  delete packetRequestLock;
  delete receiveLock;
}

void VideoCodingReceiveSide::SetClock(VcmClock pfnClock, VcmSleep pfnSleep, void *pContext) {
  CriticalSectionScoped stGuard(receiveLock);
  _timing.SetClock(pfnClock, pContext);
  _receiver.SetClock(pfnClock, pfnSleep, pContext);
  dualReceiver.SetClock(pfnClock, pfnSleep, pContext);
}

int VideoCodingReceiveSide::InitializeReceiver() {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "InitializeReceiver()");
  {
    CriticalSectionScoped stGuard(receiveLock);
    _receiver.Initialize();
    dualReceiver.Initialize();
    _timing.Reset(-1);
    receiverInitialized.store(1);
    _frameTypeCallback = nullptr;
    receiveStatsCallback = nullptr;
    frameStorageCallback = nullptr;
  }
  CriticalSectionScoped stGuard(packetRequestLock);
  packetRequestCallback = nullptr;
  return 0;
}

int VideoCodingReceiveSide::RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "RegisterFrameTypeCallback()");
  CriticalSectionScoped stGuard(receiveLock);
  _frameTypeCallback = pCallback;
  return 0;
}

int VideoCodingReceiveSide::RegisterReceiveStatisticsCallback(
    VCMReceiveStatisticsCallback *pCallback) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "RegisterReceiveStatisticsCallback()");
  CriticalSectionScoped stGuard(receiveLock);
  receiveStatsCallback = pCallback;
  return 0;
}

int VideoCodingReceiveSide::RegisterFrameStorageCallback(VCMFrameStorageCallback *pCallback) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "RegisterFrameStorageCallback()");
  CriticalSectionScoped stGuard(receiveLock);
  frameStorageCallback = pCallback;
  return 0;
}

int VideoCodingReceiveSide::RegisterPacketRequestCallback(VCMPacketRequestCallback *pCallback) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "RegisterPacketRequestCallback()");
  CriticalSectionScoped stGuard(packetRequestLock);
  packetRequestCallback = pCallback;
  return 0;
}

int RequestKeyFrameThrough(VCMFrameTypeCallback *pCallback, int iId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, iId, "_frameTypeCallback:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pCallback)));
  if (pCallback == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, iId,
              "%s %s %s No frame type request callback registered!", "Dfx_1_Bs_Enc",
              "Dfx_1_NotSmth_Dec", "Dfx_1_Jam_RcvRkt");
    return 1;
  }
  const int iRet = pCallback->FrameTypeRequest(kVideoFrameKey);
  if (iRet < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, iId,
              "%s %s Failed to request key frame in VideoCodingModuleImpl::RequestKeyFrame!",
              "Dfx_1_Bs_Enc", "Dfx_1_NotSmth_Dec");
    return iRet;
  }
  return 0;
}

int VideoCodingReceiveSide::RequestKeyFrame() {
  VCMFrameTypeCallback *pCallback = nullptr;
  {
    CriticalSectionScoped stGuard(receiveLock);
    pCallback = _frameTypeCallback;
  }
  return RequestKeyFrameThrough(pCallback, _id);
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
  CriticalSectionScoped stGuard(receiveLock);
  _receiver.SetNackMode(eMode);
  return 0;
}

int VideoCodingReceiveSide::SetDualReceiver(int iEnable) {
  CriticalSectionScoped stGuard(receiveLock);
  if (iEnable != 0) {
    _receiver.SetNackMode(kNackOff);
    dualReceiver.SetNackMode(kNackOnly);
  } else {
    dualReceiver.SetNackMode(kNackOff);
  }
  return 0;
}

int VideoCodingReceiveSide::IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                                           const VxeRTPReceivedHeader &rHeader) {
  if (pPayload == nullptr && uiLength > 0) return kVcmParameterError;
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
  if (pList == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, _id, "NackList: list == NULL");
    return kVcmParameterError;
  }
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
    return kVcmNoMemory;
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

int VideoCodingReceiveSide::GetChrJBStatistics(VXE_V_DEC_CHR_JB_STATISTICS *pStats) const {
  if (pStats == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, _id, "GetChrJBStatistics: pstStatistics == NULL");
    return kVcmParameterError;
  }
  pStats->uiJBDepthMs = _receiver.GetJBDepthMs();
  pStats->ullJBDiscardBytes = _receiver.GetJBDiscardBytes();
  pStats->ullJBRcvFrameCounts = _receiver.GetJBRcvFrameCounts();
  return 0;
}

int VideoCodingReceiveSide::SetReceiveChannelParameters(uint32_t uiRttMs) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "SetReceiveChannelParameters()");
  CriticalSectionScoped stGuard(receiveLock);
  _receiver.UpdateRtt(uiRttMs);
  return 0;
}

int VideoCodingReceiveSide::SetTSMode(int iRenderBaseTS) {
  VXE_TRACE(kTraceKindModule, kTraceInfo, _id, "bRenderBaseTS:%d", iRenderBaseTS);
  _receiver.SetTSMode(iRenderBaseTS);
  return 0;
}

int VideoCodingReceiveSide::GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const {
  const int iRet = _receiver.GetSessionRxBrRaw(uiIntervalMs, rusBitRate);
  VXE_TRACE(kTraceKindModule, kTraceDebug, _id, "usRxBrRaw:%d", rusBitRate);
  return iRet;
}

int VideoCodingReceiveSide::GetVideoProfile(short *psProfile) const {
  // No decoder exists on this side: the stored receive profile is 0.
  if (psProfile != nullptr) *psProfile = 0;
  VXE_TRACE(kTraceKindModule, kTraceError, _id, "GetVideoProfile _decoder == null");
  return kVcmError;
}

int VideoCodingReceiveSide::ExtractStoredFrame(const EncodedVideoData &rData) {
  CriticalSectionScoped stGuard(receiveLock);
  return _frameFromStorage.ExtractFromStorage(rData);
}

}  // namespace vxe_engine
