#include "engine/coding/frame_dropper.h"

#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {
constexpr uint64_t kLeakTraceMask = 255;
}  // namespace

VCMFrameDropper::VCMFrameDropper(int iVcmId) : _vcmId(iVcmId) {
  Reset();
}

void VCMFrameDropper::Reset() {
  _keyFrameSizeAvgKbits.Reset(0.9f);
  _keyFrameRatio.Reset(0.99f);
  _keyFrameRatio.Apply(1.0f, 1.0f / 300.0f);
  _keyFrameSpreadFrames = 7.5f;
  _keyFrameCount = 0;
  _accumulator = 0.0f;
  _accumulatorMax = 300.0f;
  _targetBitRate = 300.0f;
  _dropNext = 0;
  _dropRatio.Reset(0.9f);
  _dropRatio.Apply(0.0f, 0.0f);
  _dropCount = 0;
  _windowSize = 1.0f;
  _userFrameRate = 15.0f;
  _wasBelowMax = 1;
  _enabled = 1;
  _fastMode = 0;
}

void VCMFrameDropper::Enable(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo,
            static_cast<int32_t>(static_cast<uint32_t>(_vcmId) << 16), "_enabled %d", iEnable);
  _enabled = iEnable != 0 ? 1 : 0;
}

void VCMFrameDropper::Fill(uint32_t uiBytes, bool bDeltaFrame) {
  if (_enabled == 0) return;
  float fSizeKbits = static_cast<float>(uiBytes) * 8.0f / 1000.0f;
  if (bDeltaFrame || _fastMode != 0) {
    _keyFrameRatio.Apply(1.0f, 0.0f);
  } else {
    _keyFrameSizeAvgKbits.Apply(1.0f, fSizeKbits);
    _keyFrameRatio.Apply(1.0f, 1.0f);
    // Only the part above the usual key-frame size goes in now; the average is spread over the
    // following frames by Leak.
    const float fAvg = _keyFrameSizeAvgKbits.Value();
    fSizeKbits = fSizeKbits > fAvg ? fSizeKbits - fAvg : 0.0f;
    const float fRatio = _keyFrameRatio.Value();
    if (fRatio > 1e-5f && 1.0f / fRatio < _keyFrameSpreadFrames)
      _keyFrameCount = static_cast<int>(1.0f / fRatio + 0.5f);
    else
      _keyFrameCount = static_cast<int>(_keyFrameSpreadFrames + 0.5f);
  }
  _accumulator += fSizeKbits;
}

void VCMFrameDropper::Leak(uint32_t uiInputFrameRate) {
  if (_enabled == 0 || uiInputFrameRate == 0 || _targetBitRate < 0.0f) return;
  const float fRate = static_cast<float>(uiInputFrameRate);
  _keyFrameSpreadFrames = 0.5f * fRate;
  float fT = _targetBitRate / fRate;
  if (_keyFrameCount >= 1) {
    const float fRatio = _keyFrameRatio.Value();
    if (fRatio > 0.0f && 1.0f / fRatio < _keyFrameSpreadFrames)
      fT -= _keyFrameSizeAvgKbits.Value() * fRatio;
    else
      fT -= _keyFrameSizeAvgKbits.Value() / _keyFrameSpreadFrames;
    --_keyFrameCount;
  }
  _accumulator -= fT;
  UpdateRatio();
  if ((_traceCounter++ & kLeakTraceMask) == 0)
    VXE_TRACE(kTraceKindGeneral, kTraceInfo,
              static_cast<int32_t>(static_cast<uint32_t>(_vcmId) << 16),
              "---ARS-FrameDropper leak off: dropRatio = %f accumulator = %f, accumulatorMax = "
              "%f,T:%f",
              _dropRatio.Value(), _accumulator, _accumulatorMax, fT);
}

void VCMFrameDropper::UpdateRatio() {
  if (_accumulator > 1.3f * _accumulatorMax)
    _dropRatio.UpdateBase(0.8f);
  else
    _dropRatio.UpdateBase(0.9f);
  if (_accumulator > _accumulatorMax) {
    if (_wasBelowMax != 0 || _fastMode != 0) _dropNext = 1;
    _dropRatio.Apply(1.0f, 1.0f);
    _dropRatio.UpdateBase(0.9f);
  } else {
    _dropRatio.Apply(1.0f, 0.0f);
  }
  if (_accumulator < 0.0f) _accumulator = 0.0f;
  _wasBelowMax = _accumulator < _accumulatorMax ? 1 : 0;
}

int VCMFrameDropper::DropFrame() {
  if (_enabled == 0) return 0;
  if (_dropNext != 0) {
    _dropNext = 0;
    _dropCount = 0;
  }
  return DropByRatio(_dropRatio.Value(), _dropCount, _vcmId);
}

int VCMFrameDropper::DropByRatio(float fR, int &iDropCount, int iVcmId) {
  if (fR >= 0.5f) {
    // Drop more than keep: drop `limit` frames, then keep one.
    const float fKeep = 1.0f - fR;
    const int iLimit = fKeep < 1e-5f ? 99999 : static_cast<int>(1.0f / fKeep - 1.0f + 0.5f);
    if (iDropCount < 0) iDropCount = fR > 0.4f ? -iDropCount : 0;
    VXE_TRACE(kTraceKindGeneral, kTraceDebug,
              static_cast<int32_t>(static_cast<uint32_t>(iVcmId) << 16),
              "---ARS-FrameDropper: _dropCount = %d,limit = %d", iDropCount, iLimit);
    if (iDropCount < iLimit) {
      ++iDropCount;
      return 1;
    }
    iDropCount = 0;
    return 0;
  }
  if (fR > 0.0f) {
    // Keep more than drop: count down from 0 to -limit, dropping the frame at 0.
    const int iLimit = fR < 1e-5f ? -99999 : -static_cast<int>(1.0f / fR - 1.0f + 0.5f);
    if (iDropCount > 0) iDropCount = fR < 0.6f ? -iDropCount : 0;
    if (iDropCount > iLimit) {
      const int iWas = iDropCount;
      --iDropCount;
      return iWas == 0 ? 1 : 0;
    }
    iDropCount = 0;
    return 0;
  }
  iDropCount = 0;
  return 0;
}

void VCMFrameDropper::SetRates(float fBitRate, float fFrameRate) {
  _accumulatorMax = fBitRate * _windowSize;
  if (_targetBitRate > 0.0f && fBitRate < _targetBitRate && _accumulator > _accumulatorMax)
    _accumulator = fBitRate / _targetBitRate * _accumulator;
  _targetBitRate = fBitRate;
  if (fFrameRate > 0.0f) {
    _userFrameRate = fFrameRate;
    _keyFrameSpreadFrames = 0.5f * fFrameRate;
  }
}

void VCMFrameDropper::UpdateNack(uint32_t uiBytes) {
  if (_enabled == 0) return;
  _accumulator += static_cast<float>(uiBytes) * 8.0f / 1000.0f;
}

void VCMFrameDropper::FillBucket(float fInKbits, float fOutKbits) {
  if (_enabled == 0) return;
  _accumulator += fInKbits - fOutKbits;
}

float VCMFrameDropper::ActualFrameRate(uint32_t uiInputFrameRate) const {
  if (_enabled == 0) return static_cast<float>(uiInputFrameRate);
  return static_cast<float>(uiInputFrameRate) * (1.0f - _dropRatio.Value());
}

}  // namespace vxe_engine
