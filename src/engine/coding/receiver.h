// The receive side's front: a receiver inserts packets into its jitter buffer, flushes it when
// the render clock says the stream went wrong, keeps the adaptive jitter-buffer depth through
// the status tracker, hands frames out paced by the render clock and answers the
// retransmission-list requests. The coding module's receive side holds the main and the dual
// receiver and turns failed lists into key-frame requests.
#ifndef LUMORA_ENGINE_CODING_RECEIVER_H
#define LUMORA_ENGINE_CODING_RECEIVER_H

#include <atomic>
#include <cstdint>

#include "engine/coding/jb_status_info.h"
#include "engine/coding/jitter_buffer.h"
#include "engine/coding/timing.h"
#include "engine/coding/video_coding_defines.h"

namespace vxe_engine {

enum VCMReceiverState : uint32_t {
  kRcvActive = 0,
  kRcvPassive = 1,
  kRcvWaitForPrimary = 2,
};

enum VCMNackResult : int {
  kNackOk = 0,
  kNackNeedMoreMemory = 1,
  kNackKeyFrameRequest = 2,
};

// Threads: the receive path calls InsertPacket and NackList, the decode path FrameForDecoding
// and ReleaseFrame, the module its configuration calls. _lock guards the insertion state (the
// render checks, a flush and the insertion are atomic to each other); _statusLock the tracker
// and the depth updates. Flags the decode path reads without a lock are atomic. Lock order:
// _lock, then the jitter buffer's and the timing's locks; _statusLock is never held with _lock.
class VCMReceiver {
 public:
  static constexpr int32_t kTrackerMaxDepthMs = 1500;
  static constexpr int32_t kTrackerMinDepthMs = 100;
  static constexpr int64_t kFlushLateMs = 10000;
  static constexpr int64_t kIgnoreLateMs = 3600000;
  static constexpr uint32_t kFlushTargetDelayMs = 10000;

  VCMReceiver(VCMTiming &rTiming, int iVcmId, int iReceiverId, int iPrimary, int iFourth = 0);
  ~VCMReceiver();
  VCMReceiver(const VCMReceiver &) = delete;
  VCMReceiver &operator=(const VCMReceiver &) = delete;

  // The clock and sleep of the receiver and its jitter buffer and tracker (not the timing's).
  void SetClock(VcmClock pfnClock, VcmSleep pfnSleep, void *pContext);

  int Initialize();
  int InitializeBySsrcChange();
  // 0 (also for an old packet and for a packet that caused a flush), or a negative code: the
  // jitter buffer's refusal (-7 not started, -9 no frame), or -9 when the frame refused it.
  int InsertPacket(const VCMPacket &rPacket, uint16_t usWidth, uint16_t usHeight);
  // The next frame for the decoder (to be given back with ReleaseFrame), or none. renderTiming
  // non-zero selects the decode-timed path, else the render-timed one; dual is the secondary
  // receiver (or null) whose state follows the frames handed out. Both paths wait for a frame
  // at most maxWaitTimeMs in all; the decode-timed one may add its fixed pacing (10 ms after
  // none, up to 25 ms between render times, up to 9 ms between hand-outs).
  VCMFrameBuffer *FrameForDecoding(uint16_t usMaxWaitTimeMs, int64_t &rllNextRenderTimeMs,
                                   int iRenderTiming, VCMReceiver *pDual);
  void ReleaseFrame(VCMFrameBuffer *pFrame) { _jitterBuffer.ReleaseFrame(pFrame); }
  void UpdateState(const VCMFrameBuffer &rFrame);
  void UpdateState(VCMReceiverState eState);
  VCMReceiverState State() const;
  void CopyJitterBufferStateFromReceiver(const VCMReceiver &rOther);
  VCMNackResult NackList(uint16_t *pList, uint16_t &rusSize);
  void SetNackMode(VCMNackMode eMode);
  VCMNackMode NackMode() const;
  void UpdateRtt(uint32_t uiRttMs) { _jitterBuffer.UpdateRtt(uiRttMs); }
  void SetARQWaitPktTime(uint32_t uiMs);
  // Receive rates of the last measurement: kbit/s and frames/s.
  void ReceiveStatistics(uint32_t &ruiBitRate, uint32_t &ruiFrameRate);
  void ReceivedFrameCount(VCMFrameCount &rCount) const;
  void EnableDecComplementVideo(int iEnable);
  void SetTSMode(int iRenderBaseTS);
  int SetSessionStarting(int iStarting);
  int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const;
  uint32_t GetJBDepthMs() const { return _jitterBuffer.GetJBDepthMs(); }
  uint64_t GetJBDiscardBytes() const { return _jitterBuffer.GetJBDiscardBytes(); }
  uint64_t GetJBRcvFrameCounts() const { return _jitterBuffer.GetJBRcvFrameCounts(); }
  int32_t MaxDelayMs() const { return _maxDelayMs.load(); }
  bool WaitingForKeyFrame() const { return _waitForKeyFrame.load() != 0; }
  bool HasStatusTracker() const;
  VCMJitterBuffer &JitterBuffer() { return _jitterBuffer; }

  static bool seqNumALessThanSeqNumB(uint16_t a, uint16_t b);

 private:
  int32_t TraceId() const { return (_traceIds[0] << 16) + _traceIds[1]; }
  int64_t Now() const { return _clock(_clockContext); }
  void Sleep(uint32_t uiMs) const { _sleep(_clockContext, uiMs); }
  // Both initialisations; an SSRC change keeps the key-frame wait and the hand-out spacing.
  void Restart(bool bSsrcChange);
  // The render checks of an insertion; true when the packet flushed the buffer.
  bool FlushOnRenderTime(const VCMPacket &rPacket, int64_t llNowMs);
  void FlushFor(const VCMPacket &rPacket);
  // The decode-timed path for the oldest frame, whose type and render time the entry read; its
  // waits end once maxWaitTimeMs have passed.
  VCMFrameBuffer *FrameForDecoding(uint16_t usMaxWaitTimeMs, FrameType eType, int64_t llRender,
                                   VCMReceiver *pDual);
  VCMFrameBuffer *FrameForRendering(uint16_t usMaxWaitTimeMs, int64_t llNextRenderTimeMs,
                                    VCMReceiver *pDual);
  // A complete frame was not there: the dual receiver may take this buffer's state, then the
  // next frame is taken whether complete or not.
  VCMFrameBuffer *IncompleteFrame(VCMReceiver *pDual);
  void UpdateDepth(int iIsActive, uint32_t uiTimestamp);

  CriticalSectionWrapper *_lock;
  int32_t _traceIds[2];
  int _primary;
  VCMJitterBuffer _jitterBuffer;
  VCMTiming &_timing;
  VCMEvent _renderWaitEvent;
  std::atomic<VCMReceiverState> _receiverState{kRcvPassive};
  int64_t _lastRenderTimeMs = 0;  // decode path only
  std::atomic<int> _lastPreBuffered{0};
  std::atomic<int32_t> _maxDelayMs{100};
  std::atomic<int> _waitForKeyFrame{1};
  std::atomic<int> _streamRestarted{1};
  CriticalSectionWrapper *_statusLock;
  // Guarded by _statusLock.
  JBStatusInfoUpdate *_statusTracker = nullptr;
  int64_t _lastUpdateTime = 0;
  int64_t _lastHandOutMs = 0;  // decode path only
  std::atomic<int> bRenderBaseTS{1};
  std::atomic<int> _enableDecComplememtVideo{0};
  // Guarded by _lock.
  int _enableseqnumforARQ = 0;
  uint32_t _resetDecTimeStamp = 0;
  uint16_t _flushPktSeqNum = 0;
  uint16_t _lastInsertedSeqNum = 0;
  uint16_t _lastArqStartSeqNum = 0;
  // Counted by every caller of NackList (the receive path and the retransmission check).
  std::atomic<uint32_t> _uiArqReqstCnt{0};
  std::atomic<int> _arqReqTraced{0};
  VcmClock _clock = VcmWallClock;
  VcmSleep _sleep = VcmRealSleep;
  void *_clockContext = nullptr;
};

// Asks the channel for a key frame through the frame-type callback: 0 when it accepted, its
// negative result when it refused, 1 without a callback. iId is the caller's trace id.
int RequestKeyFrameThrough(VCMFrameTypeCallback *pCallback, int iId);

// What a channel receives from the coding module's receive side.
class VCMReceiveStatisticsCallback {
 public:
  virtual int ReceiveStatistics(uint32_t uiBitRate, uint32_t uiFrameRate) = 0;
  virtual ~VCMReceiveStatisticsCallback() = default;
};

class VCMPacketRequestCallback {
 public:
  virtual int ResendPackets(const uint16_t *pusSequenceNumbers, uint16_t usLength) = 0;
  virtual ~VCMPacketRequestCallback() = default;
};

// The coding module's receive side: packet input, retransmission lists, playout delays,
// statistics, key-frame and slice-loss requests towards the channel. Locks: receiveLock guards
// the receivers' configuration and every callback but the packet-request one, which
// packetRequestLock guards; no callback is called with either held.
class VideoCodingReceiveSide {
 public:
  explicit VideoCodingReceiveSide(int iId);
  ~VideoCodingReceiveSide();
  VideoCodingReceiveSide(const VideoCodingReceiveSide &) = delete;
  VideoCodingReceiveSide &operator=(const VideoCodingReceiveSide &) = delete;

  // The clock and sleep of both receivers and of the timings' extrapolator.
  void SetClock(VcmClock pfnClock, VcmSleep pfnSleep, void *pContext);

  int InitializeReceiver();
  int RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback);
  int RegisterReceiveStatisticsCallback(VCMReceiveStatisticsCallback *pCallback);
  int RegisterFrameStorageCallback(VCMFrameStorageCallback *pCallback);
  int RegisterPacketRequestCallback(VCMPacketRequestCallback *pCallback);
  int RequestKeyFrame();
  int RequestSliceLossIndication(uint64_t ullPictureId);
  int SetARQWaitPktTime(uint32_t uiMs);
  int SetNackMode(VCMNackMode eMode);
  // The dual receiver on (the main receiver leaves retransmission to it) or off.
  int SetDualReceiver(int iEnable);
  int IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                     const VxeRTPReceivedHeader &rHeader);
  // 0 (size: the entries written), kVcmNoMemory (size: the entries needed), the key-frame
  // request's result when no list can be built, kVcmParameterError for a null list.
  int NackList(uint16_t *pList, uint16_t &rusSize);
  int ReceivedFrameCount(VCMFrameCount &rCount) const;
  int GetChrJBStatistics(VXE_V_DEC_CHR_JB_STATISTICS *pStats) const;
  int SetReceiveChannelParameters(uint32_t uiRttMs);
  int SetTSMode(int iRenderBaseTS);
  int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const;
  int GetVideoProfile(short *psProfile) const;
  int SetMinimumPlayoutDelay(uint32_t uiMs);
  int SetRenderDelay(uint32_t uiMs);
  uint32_t Delay() const { return _timing.TargetVideoDelay(); }
  // Takes a frame handed back from storage into the module's storage frame buffer.
  int ExtractStoredFrame(const EncodedVideoData &rData);
  const VCMFrameBuffer &StoredFrame() const { return _frameFromStorage; }
  VCMReceiver &Receiver() { return _receiver; }
  VCMReceiver &DualReceiver() { return dualReceiver; }
  VCMTiming &Timing() { return _timing; }

 private:
  int _id;
  CriticalSectionWrapper *receiveLock;
  CriticalSectionWrapper *packetRequestLock;
  VCMTiming _timing;
  VCMTiming dualTiming;
  VCMReceiver _receiver;
  VCMReceiver dualReceiver;
  std::atomic<int> receiverInitialized{0};
  // Guarded by receiveLock.
  VCMFrameTypeCallback *_frameTypeCallback = nullptr;
  VCMFrameStorageCallback *frameStorageCallback = nullptr;
  VCMReceiveStatisticsCallback *receiveStatsCallback = nullptr;
  VCMFrameBuffer _frameFromStorage;
  // Guarded by packetRequestLock.
  VCMPacketRequestCallback *packetRequestCallback = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_RECEIVER_H
