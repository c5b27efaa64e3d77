// The jitter-buffer status tracker: per received frame (RTP time stamp) a small record of how its
// packets arrived, from which it derives the receive frame rate, loss and reordering rates, the
// receive side's FEC figures, the distribution of losses per frame group and an adaptive
// jitter-buffer depth that rises on late or reordered packets and falls while the stream runs
// clean. It has no lock: its owner calls it under its own.
#ifndef LUMORA_ENGINE_CODING_JB_STATUS_INFO_H
#define LUMORA_ENGINE_CODING_JB_STATUS_INFO_H

#include <cstdint>

#include "engine/coding/receive_clock.h"

namespace vxe_engine {

// One frame's record; the records form a ring linked both ways.
struct IncompleteFrameInfo {
  uint32_t timestamp;
  int64_t firstPktComeTime;
  uint16_t minSeq;
  uint16_t maxseq;
  uint32_t pktCount;
  uint32_t dataPktNum;
  uint32_t fecPktNum;
  uint32_t reorderedPkts;
  uint32_t maxInorder;
  uint32_t inUse;
  uint32_t wrapMark;
  uint32_t seqWrapped;
  uint32_t compensate;
  uint32_t adjustType;
  uint32_t depthAtDecode;
  uint32_t markerSeen;
  uint32_t fecCounted;
  uint16_t lostNum;
  IncompleteFrameInfo *previous;  // older
  IncompleteFrameInfo *next;      // newer
};

class JBStatusInfoUpdate {
 public:
  static constexpr int kItemCount = 300;
  static constexpr int kMaxLateItems = 288;
  static constexpr int kLossKinds = 6;

  // Depth bounds and initial depth in ms (depthInMs 1) or frames (0).
  JBStatusInfoUpdate(int32_t iMaxDepth, int32_t iMinDepth, int32_t iInitialDepth,
                     uint32_t uiDepthInMs);
  ~JBStatusInfoUpdate();
  JBStatusInfoUpdate(const JBStatusInfoUpdate &) = delete;
  JBStatusInfoUpdate &operator=(const JBStatusInfoUpdate &) = delete;

  // 0, or -1 when the packet could not be tracked or the frame rate could not be measured (the
  // tracker then restarted). A depth change is written to riJbDepth.
  int InsertPkt(uint32_t uiTimestamp, uint16_t usSeqNum, int64_t llNowMs, int iMarkerBit,
                int32_t &riJbDepth, int iIsFec);
  // A frame is handed out (isActive 1) or found suspect (0): adapts the depth; -1 without records.
  int UpdateJBDepth(int32_t &riJbDepth, int iIsActive, uint32_t uiTimestamp);
  void ResetStatus();
  int GetFecInfo(uint8_t &rucMaxFecRate, uint8_t &rucMaxFecNum, uint16_t ausLostNum[kLossKinds]);
  uint8_t getMaxlostnumInnerFrame(uint8_t ucMultiframeNum);
  int32_t GetRecFrameRate() const { return _frameRate; }
  int32_t GetJBDepthNow() const { return _jbDepthNow; }
  // Records that hold a frame (live or kept for the 10-second figures).
  int RecordCount() const;
  // Tables of counters indexed by packets lost (0..6) in groups of multiframeNum frames; 0, -1
  // without any record, -2 for a record with an impossible loss count.
  int getLostpacketSatistics(uint16_t ausRecent[7], uint16_t ausReport[7], uint16_t ausHistory[7],
                             uint8_t ucMultiframeNum);

  // The clock ResetStatus and construction read; replaceable for scripted traces.
  void SetClock(VcmClock pfnClock, void *pContext);

 private:
  int64_t Now() const { return _clock(_clockContext); }
  IncompleteFrameInfo *Newest() const;
  int64_t TsKey(uint32_t uiTs) const;
  IncompleteFrameInfo *FindCorrectLocation(uint32_t uiTimestamp, bool bCreate);
  IncompleteFrameInfo *TakeWriteItem();
  void FindOneItem(IncompleteFrameInfo *pOlder);
  void UpdateFrameInfo(uint32_t uiTimestamp, uint16_t usSeq, IncompleteFrameInfo *pItem,
                       int64_t llNowMs, int iMarkerBit, int32_t &riJbDepth, int iIsFec);
  void ClearOldestFrames(int32_t &riJbDepth, int64_t llNowMs);
  int UpdateFrameRate(int64_t llNowMs);
  void UpdateFecInfo(int64_t llNowMs);
  void GetMaxInorder(int64_t llWindowMs);
  void GetLossAndInorder();
  void GetOldLossAndInorder(uint32_t &ruiLoss, uint32_t &ruiReordered);
  int32_t MaxInorderTime() const;
  int32_t Bound(int32_t iMs) const;
  int32_t Clamp(int32_t iDepth) const;
  void SetDepth(int32_t iDepth, int32_t &riJbDepth);
  void ResetItem(IncompleteFrameInfo *pItem);
  void MarkCleared(IncompleteFrameInfo *pItem);
  bool IsComplete(const IncompleteFrameInfo *pItem) const;
  static uint16_t getPacketNum(uint16_t usHigh, uint16_t usLow) {
    return static_cast<uint16_t>(usHigh - usLow + 1);
  }
  int32_t getResultContinuelostNum(const uint16_t ausReport[7], const uint16_t ausHistory[7]);

  IncompleteFrameInfo _items[kItemCount];
  IncompleteFrameInfo *_readItem;
  IncompleteFrameInfo *_writeItem;
  IncompleteFrameInfo *_compensateItem;
  IncompleteFrameInfo *_clearItem;
  int32_t _maxInorderFrame = 0;
  uint8_t _pktLossRate = 0;
  uint8_t _pktInorderRate = 0;
  uint8_t _latestpktInorderRate = 0;
  int32_t _frameRate = 20;
  int64_t _lastUpdateTime = 0;
  int _wrapActive = 0;
  IncompleteFrameInfo *_wrapItem = nullptr;
  int32_t _maxJBDepth;
  int32_t _minJBDepth;
  uint32_t _depthInMs;
  int32_t _jbDepthNow;
  int32_t _initialJBDepth;
  uint16_t _usRxLostNum[kLossKinds] = {};
  uint8_t _ucRxMaxFecRate = 0;
  uint8_t _ucRxMaxFecNum = 0;
  VcmClock _clock;
  void *_clockContext = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_JB_STATUS_INFO_H
