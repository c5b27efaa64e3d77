// Frame assembly on the receive side: the received-packet record, the packet map of one frame
// and the frame buffer that is filled packet by packet before it goes to a decoder.
#ifndef LUMORA_ENGINE_CODING_FRAME_BUFFER_H
#define LUMORA_ENGINE_CODING_FRAME_BUFFER_H

#include <cstdint>

#include "engine/coding/video_codec_types.h"
#include "engine/transport/rtp_rtcp/h264_information.h"
#include "engine/transport/utility/rtp_utility.h"

namespace vxe_engine {

// The H.264 part of a received packet's video header, as the RTP receive path fills it from an
// RFC 6184 payload. For an aggregation packet the payload handed over starts at the first NAL
// unit and the offsets are relative to it; for a fragmentation unit it starts behind the two
// FU bytes and `nalHeader` is the reconstructed NAL unit header.
constexpr int kMaxNalusPerPacket = 128;
struct RTPVideoHeaderH264 {
  uint8_t naluType = 0;  // 24 aggregation (STAP-A), 28 fragmentation unit (FU-A)
  uint8_t nalusLength = 0;
  uint16_t nalOffsets[kMaxNalusPerPacket] = {};
  uint16_t nalSizes[kMaxNalusPerPacket] = {};
  uint8_t nalHeader = 0;
  uint32_t fuStart = 0;
  uint32_t fuEnd = 0;
  uint32_t startOfNalu = 0;
};

struct RTPVideoHeader {
  uint32_t isFirstPacket = 0;
  RtpVideoCodecTypes codec = kRtpNoVideo;
  uint32_t h263Words[2] = {};  // second word: bit-level continuation of the previous packet
  RTPVideoHeaderH264 h264;
};

// A received packet as the RTP receive path hands it to the coding module.
struct VxeRTPReceivedHeader {
  VxeRTPHeader header = {};
  FrameType frameType = kFrameEmpty;
  RTPVideoHeader type;
  uint16_t width = 0;  // the frame's picture size when the stream carries it, else 0
  uint16_t height = 0;
  uint32_t preBuffered = 0;
  int64_t firstPktComingTime = 0;
};

enum VCMNaluState : uint8_t {
  kNaluNone = 0,
  kNaluWhole = 1,
  kNaluFirst = 2,
  kNaluMiddle = 3,
  kNaluLast = 4,
};

enum VCMFrameBufferStateEnum : uint32_t {
  kStateFree = 0,
  kStateReserved = 1,
  kStatePartial = 2,
  kStateFull = 3,
  kStateDecoding = 4,
  kStateUsable = 5,
};

enum VCMInsertResult : int {
  kFrameFreeError = -4,
  kOtherTimestamp = -2,
  kSizeError = -1,
  kNothingStored = 0,
  kStoredPartial = 1,
  kNewFrame = 2,
  kFrameFull = 3,
  kDuplicatePacket = 5,
};

// One received RTP payload; the payload is not owned.
struct VCMPacket {
  VCMPacket(const uint8_t *pData, uint32_t uiSize, const VxeRTPReceivedHeader &rHeader);
  VCMPacket(const uint8_t *pData, uint32_t uiSize, uint16_t usSeqNum, uint32_t uiTimestamp,
            int iMarkerBit);
  void CopyCodecSpecifics(const RTPVideoHeader &rVideo);

  uint8_t payloadType = 0;
  uint32_t timestamp = 0;
  uint16_t seqNum = 0;
  const uint8_t *dataPtr = nullptr;
  uint32_t sizeBytes = 0;
  int markerBit = 0;
  FrameType frameType = kVideoFrameNonRef;
  VideoCodecType codecType = kVideoCodecUnknown;
  int firstInFrame = 0;
  VCMNaluState naluState = kNaluWhole;
  int addStartCode = 0;
  int h263Continuation = 0;
  RTPVideoHeaderH264 codecHeader;
  uint32_t preBuffered = 0;
  int64_t firstPktComingTime = 0;
  int cvoPresent = 0;
  int16_t cvoRotation = -1;
  int16_t cvoCamera = -1;
  int16_t cvoFlip = -1;
};

constexpr int kMaxPacketsInSession = 2048;
constexpr uint32_t kFrameSizeLimit = 4000000;
constexpr uint32_t kFrameGrowStep = 30000;

class VCMSessionInfo {
 public:
  VCMSessionInfo();
  virtual ~VCMSessionInfo() = default;
  virtual void Reset();
  // The stored length, -1 when the packet cannot be placed, -2 for a duplicate.
  int64_t InsertPacket(const VCMPacket &rPacket, uint8_t *pBuffer, uint32_t uiBufferSize);
  void InformOfEmptyPacket(uint16_t usSeqNum);
  virtual bool IsSessionComplete() const { return _complete != 0; }
  uint32_t MakeSessionDecodable(uint8_t *pBuffer);
  uint32_t GetSessionLength() const;
  bool HaveLastPacket() const { return _lastPacketSeen != 0; }
  bool ForceSetHaveLastPacket();
  bool IsRetransmitted() const { return _needsRetransmission != 0; }
  virtual int GetHighestPacketIndex() const { return _highestIndex; }
  void SetStartSeqNumber(uint16_t usSeq);
  bool HaveStartSeqNumber() const { return _lowSeqNum != -1 && _highSeqNum != -1; }
  int32_t GetLowSeqNum() const { return _lowSeqNum; }
  int32_t GetHighSeqNum() const;
  int ZeroOutSeqNum(int32_t *pList, int32_t iCount);
  // The hybrid form: a missing packet keeps its entry only when retransmission is worth it
  // (rttScore above 0.25); entries of empty packets become -2.
  int ZeroOutSeqNumHybrid(int32_t *pList, int32_t iCount, float fRttScore);
  // The decodable length; a lost H.263 packet gets 10 zero bytes where the buffer has room.
  uint32_t PrepareForDecode(uint8_t *pBuffer, uint32_t uiBufferSize, VideoCodecType eCodec);
  FrameType SessionFrameType() const { return _frameType; }
  int PreviousFrameLoss() const { return _previousFrameLost; }
  void SetPreviousFrameLoss() { _previousFrameLost = 1; }

 private:
  int64_t InsertBuffer(uint8_t *pBuffer, int iIndex, const VCMPacket &rPacket,
                       uint32_t uiBufferSize);
  void UpdateCompleteness();
  int FindNaluStart(int iIndex) const;
  int FindNaluEnd(int iIndex) const;
  uint32_t DeletePackets(uint8_t *pBuffer, int iStart, int iEnd);
  uint32_t OffsetOf(int iIndex) const;

  int _firstPacketSeen = 0;
  int _lastPacketSeen = 0;
  int _needsRetransmission = 0;
  int _complete = 0;
  FrameType _frameType = kVideoFrameRef;
  int _previousFrameLost = 0;
  int32_t _lowSeqNum = -1;
  int32_t _highSeqNum = -1;
  uint16_t _highestIndex = 0;
  uint32_t _packetSizes[kMaxPacketsInSession];
  uint8_t _naluStates[kMaxPacketsInSession];
  int32_t _emptyLowSeqNum = -1;
  int32_t _emptyHighSeqNum = -1;
  int32_t _lastPacketSeqNum = -1;
  uint32_t _mergeWithPrevious[kMaxPacketsInSession];
};

class VCMFrameBuffer : public VCMEncodedFrame {
 public:
  VCMFrameBuffer() = default;
  // A deep copy of the payload, the state, the counted flag, the NACK count, the latest packet
  // time and the packet map; the pre-buffered flag and the orientation start at their defaults.
  VCMFrameBuffer(const VCMFrameBuffer &rOther);
  VCMFrameBuffer &operator=(const VCMFrameBuffer &) = delete;
  ~VCMFrameBuffer() override = default;

  VCMInsertResult InsertPacket(const VCMPacket &rPacket, int64_t llTimeInMs);
  void SetState(VCMFrameBufferStateEnum eState);
  VCMFrameBufferStateEnum GetState() const { return _state; }
  VCMFrameBufferStateEnum GetState(uint32_t &uiTimeStamp) const {
    uiTimeStamp = _timeStamp;
    return _state;
  }
  FrameType GetFrameType() const { return _sessionInfo.SessionFrameType(); }
  // The previous-frame-loss mark of the packet map and the frame's missing-frame flag.
  void SetPreviousFrameLoss() {
    _sessionInfo.SetPreviousFrameLoss();
    uiAttr0 = 1;
  }
  int PreviousFrameLoss() const { return _sessionInfo.PreviousFrameLoss(); }
  int32_t GetLowSeqNum() const { return _sessionInfo.GetLowSeqNum(); }
  int32_t GetHighSeqNum() const { return _sessionInfo.GetHighSeqNum(); }
  int32_t GetHighSeqNumComplete() const {
    return _sessionInfo.IsSessionComplete() ? GetHighSeqNum() : -1;
  }
  bool IsSessionComplete() const { return _sessionInfo.IsSessionComplete(); }
  bool HaveLastPacket() const { return _sessionInfo.HaveLastPacket(); }
  bool ForceSetHaveLastPacket() { return _sessionInfo.ForceSetHaveLastPacket(); }
  bool IsRetransmitted() const { return _sessionInfo.IsRetransmitted(); }
  void MakeSessionDecodable();
  int ZeroOutSeqNum(int32_t *pList, int32_t iCount);
  int ZeroOutSeqNumHybrid(int32_t *pList, int32_t iCount, float fRttScore);
  // Takes a frame handed back from storage; 0, or -3 when its payload cannot be allocated.
  int ExtractFromStorage(const EncodedVideoData &rData);
  void IncrementNackCount() { _nackCount++; }
  uint16_t GetNackCount() const { return _nackCount; }
  int64_t LatestPacketTimeMs() const { return _latestPacketTimeMs; }
  void SetLatestPacketTimeMs(int64_t llTimeMs) { _latestPacketTimeMs = llTimeMs; }
  void SetCountedFrame(int iCounted) { _counted = iCounted; }
  int GetCountedFrame() const { return _counted; }
  uint32_t PreBuffered() const { return _preBuffered; }
  void SetPreBuffered(uint32_t uiValue) { _preBuffered = uiValue; }
  void SetCvo(int16_t sRotation, int16_t sCamera, int16_t sFlip) {
    _cvoRotation = sRotation;
    _cvoCamera = sCamera;
    _cvoFlip = sFlip;
  }
  int16_t CvoRotation() const { return _cvoRotation; }
  // The frame as the decoder sees it: the complete flag (the image's spare word, which storage
  // carries) and the missing-frame flag (the first attribute word).
  bool Complete() const { return _spare != 0; }
  int MissingFrame() const { return static_cast<int>(uiAttr0); }
  virtual void ResetFrame();

 private:
  void RestructureFrameInformation();

  VCMFrameBufferStateEnum _state = kStateFree;
  int _counted = 0;
  VCMSessionInfo _sessionInfo;
  uint16_t _nackCount = 0;
  int64_t _latestPacketTimeMs = -1;
  uint32_t _preBuffered = 0;
  int16_t _cvoRotation = -1;
  int16_t _cvoCamera = -1;
  int16_t _cvoFlip = -1;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_FRAME_BUFFER_H
