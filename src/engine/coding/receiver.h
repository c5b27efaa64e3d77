// The receive side's front: a receiver inserts packets into its jitter buffer and answers the
// retransmission-list requests; the coding module's receive side holds the main and the dual
// receiver and turns failed lists into key-frame requests.
#ifndef LUMORA_ENGINE_CODING_RECEIVER_H
#define LUMORA_ENGINE_CODING_RECEIVER_H

#include <atomic>
#include <cstdint>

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

class VCMReceiver {
 public:
  VCMReceiver(int iVcmId, int iReceiverId, int iPrimary, int iFourth = 0);
  ~VCMReceiver();
  VCMReceiver(const VCMReceiver &) = delete;
  VCMReceiver &operator=(const VCMReceiver &) = delete;

  int Initialize();
  // 0 or a negative code: the jitter buffer's refusal, or -9 when the frame refused the packet.
  int InsertPacket(const VCMPacket &rPacket, uint16_t usWidth, uint16_t usHeight);
  VCMNackResult NackList(uint16_t *pList, uint16_t &rusSize);
  void SetNackMode(VCMNackMode eMode);
  VCMNackMode NackMode() const;
  void UpdateRtt(uint32_t uiRttMs) { _jitterBuffer.UpdateRtt(uiRttMs); }
  void SetARQWaitPktTime(uint32_t uiMs);
  void UpdateState(VCMReceiverState eState);
  VCMReceiverState State() const { return _receiverState.load(); }
  void ReceivedFrameCount(VCMFrameCount &rCount) const;
  int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const;
  VCMJitterBuffer &JitterBuffer() { return _jitterBuffer; }

  static bool seqNumALessThanSeqNumB(uint16_t a, uint16_t b);

 private:
  int32_t TraceId() const { return (_traceIds[0] << 16) + _traceIds[1]; }

  CriticalSectionWrapper *_lock;
  int32_t _traceIds[2];
  int _primary;
  VCMJitterBuffer _jitterBuffer;
  std::atomic<VCMReceiverState> _receiverState{kRcvPassive};
  uint32_t _resetDecTimeStamp = 0;
  uint16_t _flushPktSeqNum = 0;
  uint16_t _lastInsertedSeqNum = 0;
  uint16_t _lastArqStartSeqNum = 0;
  uint32_t _uiArqReqstCnt = 0;
};

// The coding module's receive side: packet input, retransmission lists, key-frame and
// slice-loss requests towards the channel.
class VideoCodingReceiveSide {
 public:
  explicit VideoCodingReceiveSide(int iId);
  ~VideoCodingReceiveSide();
  VideoCodingReceiveSide(const VideoCodingReceiveSide &) = delete;
  VideoCodingReceiveSide &operator=(const VideoCodingReceiveSide &) = delete;

  int InitializeReceiver();
  int RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback);
  int RequestKeyFrame();
  int RequestSliceLossIndication(uint64_t ullPictureId);
  int SetARQWaitPktTime(uint32_t uiMs);
  int SetNackMode(VCMNackMode eMode);
  int IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                     const VxeRTPReceivedHeader &rHeader);
  int NackList(uint16_t *pList, uint16_t &rusSize);
  int ReceivedFrameCount(VCMFrameCount &rCount) const;
  int SetReceiveChannelParameters(uint32_t uiRttMs);
  int GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) const;
  int SetMinimumPlayoutDelay(uint32_t uiMs);
  int SetRenderDelay(uint32_t uiMs);
  uint32_t Delay() const { return _timing.TargetVideoDelay(); }
  VCMReceiver &Receiver() { return _receiver; }
  VCMReceiver &DualReceiver() { return dualReceiver; }

 private:
  int _id;
  CriticalSectionWrapper *receiveLock;
  VCMTiming _timing;
  VCMTiming dualTiming;
  VCMReceiver _receiver;
  VCMReceiver dualReceiver;
  std::atomic<int> receiverInitialized{0};
  VCMFrameTypeCallback *_frameTypeCallback = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_RECEIVER_H
