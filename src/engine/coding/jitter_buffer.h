// The receive side's jitter buffer: collects received packets into frames kept in time-stamp
// order, hands out the next complete frame in sequence (or the oldest one after a long wait),
// builds the list of missing sequence numbers for retransmission requests and keeps the jitter
// estimate and receive statistics.
#ifndef LUMORA_ENGINE_CODING_JITTER_BUFFER_H
#define LUMORA_ENGINE_CODING_JITTER_BUFFER_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/coding/frame_buffer.h"
#include "engine/coding/inter_frame_delay.h"
#include "engine/coding/receive_clock.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/event_wrapper.h"

namespace vxe_engine {

enum VCMNackMode : uint32_t {
  kNackOnly = 0,
  kNackHybrid = 1,
  kNackOff = 2,
};

// An event that may be missing (creation failed): waits then report an error.
class VCMEvent : public EventWrapper {
 public:
  VCMEvent() : _event(EventWrapper::Create()) {}
  ~VCMEvent() override { delete _event; }
  VCMEvent(const VCMEvent &) = delete;
  VCMEvent &operator=(const VCMEvent &) = delete;
  bool Set() override { return _event != nullptr && _event->Set(); }
  bool Reset() override { return _event != nullptr && _event->Reset(); }
  int Wait(unsigned long uiMaxTimeMs) override {
    return _event != nullptr ? _event->Wait(uiMaxTimeMs) : kEventError;
  }
  bool StartTimer(bool bPeriodic, unsigned long uiTimeMs) override {
    return _event != nullptr && _event->StartTimer(bPeriodic, uiTimeMs);
  }
  bool StopTimer() override { return _event != nullptr && _event->StopTimer(); }

 private:
  EventWrapper *_event;
};

struct VCMJitterSample {
  uint32_t timestamp = 0;
  uint32_t frameSize = 0;
  int64_t lastPktTime = -1;
};

class VCMJitterBuffer {
 public:
  static constexpr int kStartNumberOfFrames = 6;
  static constexpr int kMaxNumberOfFrames = 100;
  static constexpr int kNackHistoryLength = 450;
  static constexpr uint32_t kMaxConsecutiveOldFrames = 60;
  static constexpr uint32_t kMaxConsecutiveOldPackets = 300;
  static constexpr int64_t kForceHandOutMs = 1500;
  static constexpr int64_t kIncompleteSampleCloseMs = 2000;

  VCMJitterBuffer(int32_t iVcmId = 0, int32_t iReceiverId = 0, int iMaster = 1, int iFourth = 0);
  ~VCMJitterBuffer();
  VCMJitterBuffer(const VCMJitterBuffer &) = delete;
  // Takes over another buffer's state and a copy of its frames (a secondary receiver taking
  // the place of the primary one). Both locks are held, this buffer's first.
  VCMJitterBuffer &operator=(const VCMJitterBuffer &rOther);

  void SetClock(VcmClock pfnClock, void *pContext);

  void Start();
  void Stop();
  bool Running() const;
  void Flush();

  // 0 with the frame for the packet's time stamp, -7 not started, -9 no frame, -10 too old.
  int GetFrame(const VCMPacket &rPacket, VCMFrameBuffer *&rpFrame);
  // The same, the frame or none.
  VCMFrameBuffer *GetFrame(const VCMPacket &rPacket);
  VCMInsertResult InsertPacket(VCMFrameBuffer *pFrame, const VCMPacket &rPacket);

  // The next complete frame in sequence, waiting up to maxWaitTimeMs; the oldest frame once
  // none has been handed out for 1500 ms.
  VCMFrameBuffer *GetCompleteFrameForDecoding(uint32_t uiMaxWaitTimeMs);
  // The next frame whether complete or not (with a later frame present).
  VCMFrameBuffer *GetFrameForDecoding();
  void ReleaseFrame(VCMFrameBuffer *pFrame);
  bool CompleteSequenceWithNextFrame();
  // The time stamp of the oldest listed frame (waiting up to maxWaitTimeMS for a packet) with
  // its frame type and render time; -1 when there is none.
  int64_t GetNextTimeStamp(uint32_t uiMaxWaitTimeMS, FrameType &reIncomingFrameType,
                           int64_t &rllRenderTimeMs);

  // Builds the list of missing sequence numbers and, when it fits usRoom, copies it into pList
  // under the lock. True when a list was built (rusNackSize its length, copied only when it is
  // at most usRoom); false without a list, with rusNackSize 0xFFFF when a key frame is needed.
  bool GetNackList(uint16_t *pList, uint16_t usRoom, uint16_t &rusNackSize, int &riListExtended);

  uint32_t GetEstimatedJitterMS();
  void UpdateRtt(uint32_t uiRttMs);
  void SetNackMode(VCMNackMode eMode);
  VCMNackMode GetNackMode() const;
  void SetARQWaitPktTime(uint32_t uiMs);
  void SetARQstartSeqNum(int32_t iSeq);
  void SetLastDecTimeStamp(uint32_t uiTs);
  void EnableDecComplementVideo(int iFlag) { _decComplementVideo.store(iFlag); }

  void GetFrameStatistics(uint32_t &ruiDelta, uint32_t &ruiKey) const;
  int GetUpdate(uint32_t &ruiFrameRate, uint32_t &ruiBitRate);
  uint32_t GetJBDepthMs() const;
  uint64_t GetJBDiscardBytes() const;
  uint64_t GetJBRcvFrameCounts() const;
  int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const;
  // Stored only.
  void SetSessionStarting(int iStarting) { _sessionStarting.store(iStarting); }
  int64_t LastPacketTime(const VCMFrameBuffer *pFrame, int &riRetransmitted) const;
  void SetLastPacketTime(VCMFrameBuffer *pFrame, int64_t llTimeMs);
  int64_t LastDecodedTimestamp() const;
  int64_t GetOdestFrameLastPktTime() const;
  int NumberOfFrames() const;

  // The later of two RTP time stamps, wrap-aware.
  static uint32_t LatestTimestamp(uint32_t uiExisting, uint32_t uiNew);

 private:
  int64_t Now() const { return _clock(_clockContext); }
  int32_t TraceId() const;
  VCMFrameBuffer *GetEmptyFrame();
  bool WaitForNack() const;
  void FlushInternal();
  void FreePoolFrames(bool bCountDiscarded);
  void ListInsert(VCMFrameBuffer *pFrame);
  void ListRemove(VCMFrameBuffer *pFrame);
  VCMFrameBuffer *FindFrameByTimestamp(uint32_t uiTs) const;
  VCMFrameBuffer *FindOldestCompleteContinuousFrame();
  bool CheckForCompleteFrame(size_t uiPos);
  void UpdateFrameState(VCMFrameBuffer *pFrame);
  void CleanUpOldFrames();
  void CleanUpSizeZeroFrames();
  bool RecycleFramesUntilKeyFrame();
  void RecycleFrame(VCMFrameBuffer *pFrame);
  void VerifyAndSetPreviousFrameLost(VCMFrameBuffer *pFrame);
  void HandOut(VCMFrameBuffer *pFrame);
  void UpdateJitterAndDelayEstimates(VCMFrameBuffer &rFrame, int iIncomplete);
  void UpdateJitterAndDelayEstimates(int64_t llLatestPacketTimeMs, uint32_t uiTimestamp,
                                     uint32_t uiFrameSize, int iIncomplete);
  const uint16_t *CreateNackList(uint16_t &rusNackSize, int &riListExtended);
  int32_t HighestPoolSeqNum() const;
  bool IsPacketInNackList(uint16_t usSeq) const;

  int32_t _traceIds[2];
  std::atomic<int> _running{0};
  CriticalSectionWrapper *_lock;
  int _primary;
  VCMEvent _frameEvent;
  VCMEvent _packetEvent;
  int _numberOfFrames = 0;
  VCMFrameBuffer *_frames[kMaxNumberOfFrames] = {};
  std::vector<VCMFrameBuffer *> _frameList;  // frames with packets, ascending time stamps
  int32_t _startseqnumforARQ = -1;
  int _enablestartseqnumforARQ = 0;
  uint32_t _resetLastDecTimeStamp = 0;
  int _resetLastDecEnabled = 0;
  std::atomic<int> _decComplementVideo{0};
  int32_t _lastDecodedSeqNum = -1;
  int64_t _lastDecodedTimestamp = -1;
  int _frameHandedOut = 0;
  uint16_t _minNackSeqNum = 0;
  uint32_t _minLastNackSeqNumTime = 0;
  uint8_t _frameTypeCounts[4] = {};
  uint8_t _inFrameRate = 0;
  uint32_t _inFrameCount = 0;
  int64_t _frameCountStartTime = 0;
  uint32_t _inBitCount = 0;
  uint32_t _inBitRate = 0;
  uint32_t _dropCount = 0;
  uint32_t _numConsecutiveOldFrames = 0;
  uint32_t _numConsecutiveOldPackets = 0;
  VCMJitterEstimator _jitterEstimator;
  VCMInterFrameDelay _interFrameDelay;
  VCMJitterSample _incompleteSample;
  uint32_t _rttMs = 0;
  VCMNackMode _nackMode = kNackOff;
  int32_t _nackInternal[kNackHistoryLength];
  uint16_t _nackList[kNackHistoryLength];
  uint32_t _nackListLength = 0;
  int _markerInferred = 0;
  int _awaitingMedia = 1;
  std::atomic<uint32_t> _arqMaxWaitResendPktTime{100};
  std::atomic<int> _sessionStarting{0};
  double _rxBytes = 0;
  int64_t _lastGetFrameTime = 0;
  int64_t _lastWaitFailTrace = 0;
  uint16_t _waitFailCount = 0;
  int64_t _lastNullTrace = 0;
  uint32_t _nullCount = 0;
  uint64_t _discardBytes = 0;
  uint64_t _frameStarts = 0;
  VcmClock _clock;
  void *_clockContext = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_JITTER_BUFFER_H
