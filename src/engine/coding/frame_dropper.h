#ifndef LUMORA_ENGINE_CODING_FRAME_DROPPER_H
#define LUMORA_ENGINE_CODING_FRAME_DROPPER_H

#include <cstdint>

#include "engine/coding/video_codec_types.h"

namespace vxe_engine {

// Leaky bucket over the encoded sizes: the bucket fills with every encoded frame (kbit), leaks
// the target rate per input frame, and a drop ratio filtered from overflows decides which input
// frames are skipped. Not locked: its owner serialises the calls.
class VCMFrameDropper {
 public:
  explicit VCMFrameDropper(int iVcmId = 0);
  virtual ~VCMFrameDropper() = default;
  void Reset();
  void Enable(int iEnable);
  void SetFastMode(int iFast) { _fastMode = iFast != 0 ? 1 : 0; }
  void Fill(uint32_t uiBytes, bool bDeltaFrame);
  void Leak(uint32_t uiInputFrameRate);
  // 1: drop the next frame.
  int DropFrame();
  // One drop decision at drop ratio fR with the running count; 1: drop.
  static int DropByRatio(float fR, int &iDropCount, int iVcmId = 0);
  void SetRates(float fBitRate, float fFrameRate);
  void UpdateNack(uint32_t uiBytes);
  void FillBucket(float fInKbits, float fOutKbits);
  float ActualFrameRate(uint32_t uiInputFrameRate) const;

  float Accumulator() const { return _accumulator; }
  float AccumulatorMax() const { return _accumulatorMax; }
  float DropRatio() const { return _dropRatio.Value(); }
  int KeyFrameCount() const { return _keyFrameCount; }

 private:
  void UpdateRatio();

  int _vcmId;
  VCMExpFilter _keyFrameSizeAvgKbits{0.9f};
  VCMExpFilter _keyFrameRatio{0.99f};
  float _keyFrameSpreadFrames = 7.5f;
  int _keyFrameCount = 0;
  float _accumulator = 0.0f;
  float _accumulatorMax = 300.0f;
  float _targetBitRate = 300.0f;
  uint32_t _dropNext = 0;
  VCMExpFilter _dropRatio{0.9f, 0.99f};
  int _dropCount = 0;
  float _windowSize = 1.0f;
  float _userFrameRate = 15.0f;
  uint32_t _wasBelowMax = 1;
  uint32_t _enabled = 1;
  uint32_t _fastMode = 0;
  uint64_t _traceCounter = 0;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CODING_FRAME_DROPPER_H
