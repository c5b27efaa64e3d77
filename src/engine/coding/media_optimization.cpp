#include "engine/coding/media_optimization.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

#include "engine/transport/wrappers/cpu_wrapper.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr int64_t kQualityIntervalMs = 5000;
constexpr int64_t kCpuCheckOverdueMs = 10000;

}  // namespace

// ---------------------------------------------------------------- loss protection logic

VCMLossProtectionLogic::VCMLossProtectionLogic(int iId) : _id(iId) {
  Reset(VcmWallClockMs());
}

VCMLossProtectionLogic::~VCMLossProtectionLogic() {
  ClearLossProtections();
}

void VCMLossProtectionLogic::Reset(int64_t llNowMs) {
  _lastLossTime = _lastPacketTime = _lastPacketKeyTime = llNowMs;
  _lossFilter.Reset(0.9999f);
  _packetsPerFrame.Reset(0.9999f);
  _fecRateKey = 0;
  _fecRateDelta = 0;
  _lossHistory.Reset();
  ClearLossProtections();
}

void VCMLossProtectionLogic::ClearLossProtections() {
  for (int i = 0; i < _methodCount; ++i) {
    delete _methodList[i];
    _methodList[i] = nullptr;
  }
  _methodCount = 0;
  _selectedMethod = nullptr;
}

VCMProtectionMethod *VCMLossProtectionLogic::Find(VCMProtectionMethodEnum eKind) const {
  for (int i = 0; i < _methodCount; ++i)
    if (_methodList[i]->Type() == eKind) return _methodList[i];
  return nullptr;
}

VCMProtectionMethod *VCMLossProtectionLogic::FindMethod(VCMProtectionMethodEnum eKind) const {
  VCMProtectionMethod *pMethod = Find(eKind);
  if (pMethod == nullptr)
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, _id, "Not found type %d", eKind);
  return pMethod;
}

int VCMLossProtectionLogic::AddMethod(VCMProtectionMethod *pMethod) {
  if (pMethod == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, _id, "newMethod == NULL");
    return 0;
  }
  if (Find(pMethod->Type()) != nullptr || _methodCount == kMaxMethods) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, _id,
              "Methodtype is the same as before. newMethodtype:%d", pMethod->Type());
    return 0;
  }
  _methodList[_methodCount++] = pMethod;
  return 1;
}

int VCMLossProtectionLogic::RemoveMethod(VCMProtectionMethodEnum eKind) {
  for (int i = 0; i < _methodCount; ++i) {
    if (_methodList[i]->Type() != eKind) continue;
    if (_selectedMethod == _methodList[i]) _selectedMethod = nullptr;
    delete _methodList[i];
    for (int j = i + 1; j < _methodCount; ++j)
      _methodList[j - 1] = _methodList[j];
    _methodList[--_methodCount] = nullptr;
    return 1;
  }
  return 0;
}

float VCMLossProtectionLogic::HighestOverhead() const {
  float fHighest = 0.0f;
  for (int i = 0; i < _methodCount; ++i)
    fHighest = std::max(fHighest, _methodList[i]->RequiredBitRate());
  return fHighest;
}

int VCMLossProtectionLogic::UpdateMethod(int64_t llNowMs, VCMProtectionMethod *) {
  UpdateCurrentParameter(llNowMs);
  for (int i = 0; i < _methodCount; ++i) {
    VCMProtectionMethod *pMethod = _methodList[i];
    if (pMethod->Type() < 3) {
      _selectedMethod = pMethod;
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
                "#fec# UpdateMethod select method: %d  kNACK(0),kFEC(1),kNackFec(2)",
                pMethod->Type());
    }
    pMethod->PreparingForUpdateParameters(&_currentParameters);
    pMethod->UpdateParameters(&_currentParameters);
  }
  // Whichever kind leads the list, a non-check-packet selection gives way to the last method.
  if (_selectedMethod != nullptr && _selectedMethod->Type() != kFEC && _methodCount > 0)
    _selectedMethod = _methodList[_methodCount - 1];
  return 1;
}

int VCMLossProtectionLogic::SetIniteLossRate(uint32_t uiFecMethod, float fLossRatePercent,
                                             uint16_t usFrameSize, VCMProtectionMethod *pMethod) {
  if (pMethod != nullptr) return 1;
  for (int i = 0; i < _methodCount; ++i) {
    VCMProtectionMethod *pEach = _methodList[i];
    if (pEach->Type() < 3) {
      _selectedMethod = pEach;
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
                "#fec# UpdateMethod select method: %d  kNACK(0),kFEC(1),kNackFec(2)",
                pEach->Type());
    }
    pEach->SetIniteLossRate(uiFecMethod, fLossRatePercent, usFrameSize);
    _fLastlossPr = fLossRatePercent / 100.0f;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "_fLastlossPr %f", _fLastlossPr);
  }
  return 1;
}

void VCMLossProtectionLogic::UpdateFrameSize(uint16_t usWidth, uint16_t usHeight) {
  _codecWidth = usWidth;
  _codecHeight = usHeight;
}

void VCMLossProtectionLogic::UpdateLossPr(uint8_t ucLoss, int64_t llNowMs) {
  _lossHistory.Update(ucLoss, llNowMs);
  _lossFilter.Apply(static_cast<float>(llNowMs - _lastLossTime), ucLoss);
  _lastLossTime = llNowMs;
  _lossPr = _lossFilter.Value() / 255.0f;
}

void VCMLossProtectionLogic::UpdatePacketsPerFrame(float fPackets, int64_t llNowMs) {
  _packetsPerFrame.Apply(static_cast<float>(llNowMs - _lastPacketTime), fPackets);
  _lastPacketTime = llNowMs;
}

void VCMLossProtectionLogic::UpdatePacketsPerFrameKey(float fPackets, int64_t llNowMs) {
  _packetsPerFrameKey.Apply(static_cast<float>(llNowMs - _lastPacketKeyTime), fPackets);
  _lastPacketKeyTime = llNowMs;
}

uint8_t VCMLossProtectionLogic::FilteredLoss(int64_t llNowMs) const {
  if (_selectedMethod != nullptr && _selectedMethod->Type() == kFEC)
    return _lossHistory.MaxFilteredLossPr(llNowMs);
  const float fValue = _lossFilter.Value();
  if (fValue < 0.0f) return 0;
  return static_cast<uint8_t>(std::min(fValue + 0.5f, 255.0f));
}

float VCMLossProtectionLogic::UpdateCurrentParameter(int64_t llNowMs) {
  if (_lastParamTime == 0) _lastParamTime = llNowMs;
  const int64_t llPassed = llNowMs - _lastParamTime;
  const int64_t llSteps = llPassed < 1000 ? 1 : llPassed / 1000;
  _lastParamTime = llNowMs;
  for (int64_t i = 0; i < llSteps; ++i) {
    if (_fLastlossPr <= _lossPr) {
      _holdCounter = 0;
      _fLastlossPr = _lossPr;
      continue;
    }
    if (_holdCounter++ > 19) {
      _fLastlossPr = 0.05f * _lossPr + 0.95f * _fLastlossPr;
      if (_fLastlossPr <= 0.01f && _lossPr == 0.0f) _fLastlossPr = 0.0f;
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "_fLastlossPr %f _lossPr %f", _fLastlossPr, _lossPr);
  VCMProtectionParameters &p = _currentParameters;
  p.rtt = _rtt;
  p.lossPr = 2.0f * _fLastlossPr;
  p.bitRate = _bitRate;
  p.packetsPerFrame = _packetsPerFrame.Value();
  p.packetsPerFrameKey = _packetsPerFrameKey.Value();
  p.frameRate = _frameRate;
  p.keyFrameSize = _keyFrameSize;
  p.fecRateDelta = _fecRateDelta;
  p.fecRateKey = _fecRateKey;
  p.residualPacketLoss = _residualPacketLoss;
  p.fecType = _fecType;
  p.enableMultiframe = _multiframe;
  p.codecWidth = _codecWidth;
  p.codecHeight = _codecHeight;
  p.continueLossNum = _continueLoss[0];
  p.continuePacketLossMaxIn2Frame = _continueLoss[1];
  p.continuePacketLossMaxIn3Frame = _continueLoss[2];
  p.enableLayer = _enableLayer;
  p.referenceLayerNum = _referenceLayerNum;
  p.lenRatio = _lenRatio;
  return p.lossPr;
}

void VCMLossProtectionLogic::SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) {
  _fecRateKey = ucKey;
  _fecRateDelta = ucDelta;
  _fecRateNrd = ucNrd;
}

uint32_t VCMLossProtectionLogic::GetRedundantBitrateByinitFecrate() const {
  // The delta factor is check packets per media packet x 255, so of the whole rate the
  // protection takes D / (255 + D). With non-reference layers, the two kinds of delta frame
  // weigh by their length ratio.
  const float fD = _fecRateDelta;
  float fShare = fD / (255.0f + fD);
  if (_enableLayer != 0) {
    const float fN = _fecRateNrd;
    fShare = (_lenRatio * fD + fN) / (_lenRatio * (255.0f + fD) + 255.0f + fN);
  }
  const uint32_t uiRate = static_cast<uint32_t>(_bitRate * fShare);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "#fec# redundant bitrate by init fec rate %u inputBps %3.2f delta %d nrd %d ratio "
            "%3.2f",
            uiRate, _bitRate, _fecRateDelta, _fecRateNrd, _lenRatio);
  return uiRate;
}

void VCMLossProtectionLogic::SetContinueLossNums(uint8_t uc1, uint8_t uc2, uint8_t uc3) {
  _continueLoss[0] = uc1;
  _continueLoss[1] = uc2;
  _continueLoss[2] = uc3;
}

// ---------------------------------------------------------------- media optimisation

VCMMediaOptimization::VCMMediaOptimization(int iId, ClockFn pfnClock)
    : m_iId(iId),
      m_pfnClock(pfnClock != nullptr ? pfnClock : &VcmWallClockMs),
      m_pLock(CriticalSectionWrapper::CreateCriticalSection()),
      _frameDropper(iId),
      _lossProtLogic(iId) {
  std::fill(std::begin(_incomingFrameTimes), std::end(_incomingFrameTimes), -1);
  for (Sample &stSample : _encodedFrameSamples)
    stSample = {-1, -1};
  std::fill(std::begin(_refFrameLengths), std::end(_refFrameLengths), -1);
  std::fill(std::begin(_nrdFrameLengths), std::end(_nrdFrameLengths), -1);
  _statsStartTime = Now();
  _lossProtLogic.Reset(_statsStartTime);
}

VCMMediaOptimization::~VCMMediaOptimization() {
  delete m_pLock;
}

void VCMMediaOptimization::Reset() {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = Now();
  std::fill(std::begin(_incomingFrameTimes), std::end(_incomingFrameTimes), -1);
  ProcessIncomingFrameRate(llNow, false);
  _frameDropper.Reset();
  _frameDropper.SetRates(0.0f, 0.0f);
  _lossProtLogic.Reset(llNow);
  _content.Reset();
  _qmResolution.Reset();
  _lossProtLogic.UpdateFrameRate(_incomingFrameRate);
  _prevTargetBitRate = _targetBitRate = _netBitRate = _fecBitRate = 0;
  _sentFrameCount = {0, 0};
  _fpsChanged = 0;
  _codecWidth = _codecHeight = 0;
  _userFrameRate = 0.0f;
  _lastQMUpdateTime = _lastChangeTime = _lastDecisionTime = 0;
  for (Sample &stSample : _encodedFrameSamples)
    stSample = {-1, -1};
  _sentBitRate = _sentMin = _sentMax = _sentAvg = 0.0f;
  _sentSum = _sentCount = 0;
  _pendingQm = PendingQm();
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId, "---ARS---mediaOpt reset!----");
  _statsStartTime = llNow;
}

void VCMMediaOptimization::SetEncodingData(VideoCodecType eType, uint32_t uiMaxBitrate,
                                           uint32_t uiFrameRate, uint32_t uiBitRate,
                                           uint32_t uiWidth, uint32_t uiHeight,
                                           uint32_t uiEffectPriority, uint32_t uiUsing360p) {
  CriticalSectionScoped lock(m_pLock);
  _lastChangeTime = Now();
  _content.Reset();
  _content.UpdateFrameRate(uiFrameRate);
  _effectPriority = uiEffectPriority;
  _maxBitRate = uiMaxBitrate;
  _prevTargetBitRate = _targetBitRate = _netBitRate = uiBitRate;
  _lossProtLogic.UpdateBitRate(static_cast<float>(uiBitRate));
  _lossProtLogic.UpdateFrameRate(static_cast<float>(uiFrameRate));
  _lossProtLogic.UpdateFrameSize(static_cast<uint16_t>(uiWidth), static_cast<uint16_t>(uiHeight));
  if (uiWidth != _codecWidth || uiHeight != _codecHeight || eType != _sendCodecType)
    _frameDropper.Reset();
  _sendCodecType = eType;
  _frameDropper.SetRates(static_cast<float>(uiBitRate), static_cast<float>(uiFrameRate));
  _userFrameRate = static_cast<float>(uiFrameRate);
  _LastFps = static_cast<uint8_t>(std::min<uint32_t>(uiFrameRate, 255));
  _codecWidth = static_cast<uint16_t>(uiWidth);
  _codecHeight = static_cast<uint16_t>(uiHeight);
  _appliedWidth = uiWidth;
  _appliedHeight = uiHeight;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "#fec# _targetBitRate %d, _userFrameRate %f, _codecWidth %d, _codecHeight %d, "
            "bUsing360p %d",
            _targetBitRate, _userFrameRate, _codecWidth, _codecHeight, uiUsing360p);
  _encodingDataResult = _qmResolution.Initialize(static_cast<float>(uiBitRate), _userFrameRate,
                                                 uiWidth, uiHeight, uiEffectPriority, uiUsing360p);
}

int VCMMediaOptimization::LastEncodingDataResult() {
  CriticalSectionScoped lock(m_pLock);
  return _encodingDataResult;
}

void VCMMediaOptimization::SetMtu(uint32_t uiMtu) {
  CriticalSectionScoped lock(m_pLock);
  _mtu = uiMtu;
}

float VCMMediaOptimization::ProcessIncomingFrameRate(int64_t llNowMs, bool bUpdateStats) {
  int iCount = 0;
  int64_t llOldest = llNowMs;
  for (int i = 1; i < kFrameTimes - 1; ++i) {
    if (_incomingFrameTimes[i] < 0 || llNowMs - _incomingFrameTimes[i] > 2000) break;
    llOldest = _incomingFrameTimes[i];
    ++iCount;
  }
  float fRate = 0.0f;
  if (iCount > 0) {
    const int64_t llSpan = llNowMs - llOldest;
    fRate = llSpan == 0 ? 1.0f : static_cast<float>(iCount) * 1000.0f / static_cast<float>(llSpan);
  }
  _incomingFrameRate = fRate;
  if (bUpdateStats) {
    if (fRate != 0.0f && (_inMin < 0.0f || fRate < _inMin)) _inMin = fRate;
    if (_inMax < 0.0f || fRate > _inMax) _inMax = fRate;
    _inSum += static_cast<int64_t>(fRate);
    ++_inCount;
    _inAvg = static_cast<float>(_inSum / _inCount);
  }
  return fRate;
}

void VCMMediaOptimization::UpdateIncomingFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = Now();
  if (_incomingFrameTimes[0] >= 0 && _encDropFrame == 0)
    std::move_backward(_incomingFrameTimes, _incomingFrameTimes + kFrameTimes - 1,
                       _incomingFrameTimes + kFrameTimes);
  _incomingFrameTimes[0] = llNow;
  _encodedFrames += 1.0f;
  ProcessIncomingFrameRate(llNow, false);
}

uint32_t VCMMediaOptimization::InputFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  return static_cast<uint32_t>(ProcessIncomingFrameRate(Now(), false) + 0.5f);
}

void VCMMediaOptimization::UpdateBitRateEstimate(int64_t llBytes, int64_t llNowMs) {
  int iEmpty = 0;
  int64_t llSum = 0;
  bool bRecent = false;
  for (; iEmpty < kSamples && _encodedFrameSamples[iEmpty].llBytes >= 0; ++iEmpty) {
    if (llNowMs - _encodedFrameSamples[iEmpty].llTimeMs <= 999) {
      llSum += _encodedFrameSamples[iEmpty].llBytes;
      bRecent = true;
    }
  }
  if (llBytes >= 1) {
    if (iEmpty == kSamples) {
      std::move(_encodedFrameSamples + 1, _encodedFrameSamples + kSamples, _encodedFrameSamples);
      iEmpty = kSamples - 1;
    }
    _encodedFrameSamples[iEmpty] = {llBytes, llNowMs};
  }
  const int64_t llNew = llBytes >= 1 ? llBytes : 0;
  _sentBitRate = bRecent ? static_cast<float>((llSum + llNew) * 8) : static_cast<float>(llNew * 8);
  if (llBytes == -2) {
    if (_sentCount == 0) {
      if (_sentBitRate != 0.0f) {
        _sentCount = 1;
        _sentMin = _sentMax = _sentAvg = _sentBitRate;
        _sentSum = static_cast<int64_t>(_sentBitRate);
        _statsStartTime = llNowMs;
      }
    } else {
      ++_sentCount;
      _sentMin = std::min(_sentMin, _sentBitRate);
      _sentMax = std::max(_sentMax, _sentBitRate);
      _sentSum += static_cast<int64_t>(_sentBitRate);
      _sentAvg = static_cast<float>(_sentSum / _sentCount);
    }
  }
}

void VCMMediaOptimization::UpdateEncodeStatus() {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = Now();
  UpdateBitRateEstimate(-2, llNow);
  ProcessIncomingFrameRate(llNow, true);
}

float VCMMediaOptimization::SentFrameRateLocked() {
  const float fRate = std::floor(_incomingFrameRate + 0.5f);
  if (_skipFrameFlag != 0) return fRate;
  return _frameDropper.ActualFrameRate(static_cast<uint32_t>(fRate));
}

void VCMMediaOptimization::UpdateWithEncodedData(uint32_t uiLength, FrameType eType) {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = Now();
  UpdateBitRateEstimate(uiLength, llNow);
  if (uiLength == 0) return;
  const bool bKey = eType == kVideoFrameKey || eType == kVideoFrameKind5;
  _frameDropper.Fill(uiLength, !bKey);
  if (eType == kVideoFrameNonRef) {
    _nrdFrameLengths[_nrdIndex] = static_cast<int32_t>(uiLength);
    _nrdIndex = (_nrdIndex + 1) % 10;
  } else if (eType == kVideoFrameRef) {
    _refFrameLengths[_refIndex] = static_cast<int32_t>(uiLength);
    _refIndex = (_refIndex + 1) % 10;
  }
  if (_mtu >= 1) {
    const float fPackets = static_cast<float>(uiLength) / static_cast<float>(_mtu);
    if (bKey)
      _lossProtLogic.UpdatePacketsPerFrameKey(fPackets, llNow);
    else
      _lossProtLogic.UpdatePacketsPerFrame(fPackets, llNow);
    if (_enableQm != 0) _qmResolution.UpdateEncodedSize(uiLength);
  }
  if (bKey) _lossProtLogic.UpdateKeyFrameSize(static_cast<float>(uiLength));
  if (bKey)
    ++_sentFrameCount.numKeyFrames;
  else
    ++_sentFrameCount.numDeltaFrames;
  _encodedBytes += static_cast<float>(uiLength);
}

void VCMMediaOptimization::SentRates(float *pfBitRateKbit, float *pfFrameRate) {
  CriticalSectionScoped lock(m_pLock);
  const int64_t llNow = Now();
  UpdateBitRateEstimate(-1, llNow);
  ProcessIncomingFrameRate(llNow, false);
  if (pfBitRateKbit != nullptr) *pfBitRateKbit = _sentBitRate / 1000.0f;
  if (pfFrameRate != nullptr) *pfFrameRate = SentFrameRateLocked();
}

float VCMMediaOptimization::SentFrameRate(int iStatus) {
  float fRate = 0.0f;
  switch (iStatus) {
    case 0:
      fRate = std::floor(_incomingFrameRate + 0.5f);
      break;
    case 1:
      fRate = _inAvg;
      break;
    case 2:
      fRate = _inMin;
      break;
    case 3:
      fRate = _inMax;
      break;
    default:
      return -6.0f;
  }
  // A statistic without samples stays -1: the dropper has nothing to correct.
  if (_skipFrameFlag != 0 || fRate < 0.0f) return fRate;
  return _frameDropper.ActualFrameRate(static_cast<uint32_t>(fRate));
}

float VCMMediaOptimization::SentBitRate(uint32_t &ruiIntervalMs, int iStatus) {
  const int64_t llNow = Now();
  const int64_t llSpan = std::max<int64_t>(0, llNow - _statsStartTime);
  const uint32_t uiSpan = static_cast<uint32_t>(std::min<int64_t>(llSpan, UINT32_MAX));
  switch (iStatus) {
    case 0:
      UpdateBitRateEstimate(-1, llNow);
      ruiIntervalMs = 1000;
      return _sentBitRate / 1000.0f;
    case 1:
      ruiIntervalMs = uiSpan;
      return _sentAvg / 1000.0f;
    case 2:
      ruiIntervalMs = uiSpan;
      return _sentMin / 1000.0f;
    case 3:
      ruiIntervalMs = uiSpan;
      return _sentMax / 1000.0f;
    default:
      return 0.0f;
  }
}

int VCMMediaOptimization::SentRatesOfStatus(int iStatus, float *pfBitRateKbit, float *pfFrameRate,
                                            uint32_t *puiIntervalMs) {
  if (iStatus < 0 || iStatus > 3) return -1;
  CriticalSectionScoped lock(m_pLock);
  if (iStatus == 0) ProcessIncomingFrameRate(Now(), false);
  uint32_t uiInterval = 0;
  const float fBit = SentBitRate(uiInterval, iStatus);
  if (pfBitRateKbit != nullptr) *pfBitRateKbit = fBit;
  if (pfFrameRate != nullptr) *pfFrameRate = SentFrameRate(iStatus);
  if (puiIntervalMs != nullptr) *puiIntervalMs = uiInterval;
  return 0;
}

int VCMMediaOptimization::GetEncodingFpsAndRate(uint32_t uiIntervalMs, uint8_t &rucFps,
                                                uint16_t &rusKbps) {
  CriticalSectionScoped lock(m_pLock);
  if (uiIntervalMs == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "senderTimeInterval == 0, could not get the session info, _ucTxFps %d _usTxBrRaw %d",
              0, 0);
    return -1;
  }
  // A short interval over a long session must not convert beyond 8 and 16 bits.
  const double dFps = static_cast<double>(_encodedFrames) * 1000.0 / uiIntervalMs;
  const double dKbps = static_cast<double>(_encodedBytes) * 8.0 / uiIntervalMs;
  rucFps = static_cast<uint8_t>(std::min(dFps, 255.0));
  rusKbps = static_cast<uint16_t>(std::min(dKbps, 65535.0));
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "_ucTxFps %f _usTxBrRaw %f senderTimeInterval:%d ucTxFps:%d usTxBrRaw:%d", dFps, dKbps,
            uiIntervalMs, rucFps, rusKbps);
  return 0;
}

uint32_t VCMMediaOptimization::GetCpuPayload() {
  return VCMQmResolution::GetCpuThreshold();
}

void VCMMediaOptimization::CodedSize(uint32_t *puiWidth, uint32_t *puiHeight) {
  CriticalSectionScoped lock(m_pLock);
  if (puiWidth != nullptr) *puiWidth = _codecWidth;
  if (puiHeight != nullptr) *puiHeight = _codecHeight;
}

void VCMMediaOptimization::SentFrameCount(VCMFrameCount &stCount) {
  CriticalSectionScoped lock(m_pLock);
  stCount = _sentFrameCount;
}

float VCMMediaOptimization::GetFrameLengthRatio() const {
  int64_t llRef = 0, llNrd = 0;
  for (int i = 0; i < 10; ++i) {
    if (_refFrameLengths[i] <= 0 || _nrdFrameLengths[i] <= 0) return 1.0f;
    llRef += _refFrameLengths[i];
    llNrd += _nrdFrameLengths[i];
  }
  if (llNrd == 0) return 1.0f;
  const float fRatio =
      std::min(std::max(static_cast<float>(llRef) / static_cast<float>(llNrd), 1.0f), 5.0f);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "#fec# calc frame length ratio!sumRefFrameLength %d sumDeltaFrameLength %d ratio is "
            "%2.3f ",
            static_cast<int>(llRef), static_cast<int>(llNrd), fRatio);
  return fRatio;
}

uint8_t VCMMediaOptimization::GetContinuelossNum(uint16_t usInput) {
  const uint8_t ucType = _qmResolution.getNewImageType();
  uint8_t ucNum = ucType == 3 ? 3 : (ucType < 3 ? 2 : 4);
  const uint8_t ucInit = ucNum;
  if (_filteredLoss > 15 && ucNum < 3) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "#fec# filterlossrate %d(/255) change lostnum from %d to %d", _filteredLoss, ucNum,
              3);
    ucNum = 3;
  }
  if (_innerFecType == 1 && ucNum < usInput) ucNum = static_cast<uint8_t>(usInput);
  const uint8_t ucBefore = ucNum;
  if (_innerFecType == 0)
    ucNum = std::min<uint8_t>(std::max<uint8_t>(ucNum, 2), 5);
  else if (_innerFecType == 1)
    ucNum = std::min<uint8_t>(std::max<uint8_t>(ucNum, 2), 6);
  else
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "fec fecType %d no need to care about inner frame lostnum!!", _innerFecType);
  if (ucNum != ucBefore)
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "fec fecType %d change contilossnum from %d to %d!!", _innerFecType, ucBefore, ucNum);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "fec fecType %d init imagetype %d current %d inputLostNumInnerframe %d lossrate "
            "%d(/255) result %d",
            _innerFecType, ucType, ucInit, usInput, _filteredLoss, ucNum);
  return ucNum;
}

uint32_t VCMMediaOptimization::SetTargetRates(uint32_t uiBitRate, uint8_t *pucLossRate,
                                              uint16_t usContLoss, uint16_t usIn2, uint16_t usIn3,
                                              uint32_t uiRtt) {
  uint32_t uiResult = 0;
  PendingQm stPending;
  PendingProtection stProtection;
  {
    CriticalSectionScoped lock(m_pLock);
    const int64_t llNow = Now();
    const uint8_t ucLoss = pucLossRate != nullptr ? *pucLossRate : 0;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "#fec# input_paras  kbps:%u  fractionLost:%u rtt:%u ars_enable %d, "
              "_enableProtectionType %d,_innerFecType %d  input_continue_loss %d "
              "_bEnableMultiframeSEC %d , continuePacketLossMaxIn2Frame %d, "
              "continuePacketLossMaxIn3Frame %d",
              uiBitRate, ucLoss, uiRtt, _arsCtrlFec, _enableProtectionType, _innerFecType,
              usContLoss, _bEnableMultiframeSEC, usIn2, usIn3);
    // Below 128 kbit/s protection is planned on 90 % of the rate.
    uint32_t uiProtRate = uiBitRate;
    if (uiBitRate < 128) {
      uiProtRate = static_cast<uint32_t>(static_cast<float>(uiBitRate) * 0.9f);
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
                "#fec# bit is low than %u change from %u to %u", 128, uiBitRate, uiProtRate);
    }
    _lossProtLogic.UpdateBitRate(static_cast<float>(uiProtRate));
    _lossProtLogic.UpdateLossPr(ucLoss, llNow);
    _lossProtLogic.UpdateRtt(uiRtt);
    _lossProtLogic.UpdateResidualPacketLoss(ucLoss);
    _lossProtLogic.UpdateFecType(_innerFecType);
    _lossProtLogic.EnableMultiframeSEC(_bEnableMultiframeSEC);
    _lossProtLogic.UpdateFrameRate(std::max(SentFrameRateLocked(), 1.0f));
    _fractionLost = ucLoss;
    _filteredLoss = _lossProtLogic.FilteredLoss(llNow);
    const uint8_t uc1 = GetContinuelossNum(usContLoss);
    const uint8_t uc2 = GetContinuelossNum(usIn2);
    const uint8_t uc3 = GetContinuelossNum(usIn3);
    _lossProtLogic.SetContinueLossNums(uc1, uc2, uc3);
    _lossProtLogic.UpdateFilteredLossPr(_filteredLoss);
    _lossProtLogic.SetFrameLengthRatio(GetFrameLengthRatio());
    _fecBitRate = 0;
    uint8_t ucReported = _filteredLoss;
    VCMProtectionMethod *pSelected = _lossProtLogic.SelectedMethod();
    if (pSelected != nullptr && (pSelected->Type() == kFEC || pSelected->Type() == kNackFec)) {
      _lossProtLogic.UpdateMethod(llNow);
      pSelected = _lossProtLogic.SelectedMethod();
    } else {
      pSelected = nullptr;
    }
    if (_arsCtrlFec != 0 && _enableProtectionType != 0) {
      if (pSelected != nullptr) {
        stProtection = TakeMethodDecision(pSelected);
        ucReported = pSelected->RequiredPacketLossER();
        _fecBitRate = static_cast<uint32_t>(_lossProtLogic.HighestOverhead() + 0.5f);
      }
    } else {
      _fecBitRate = _lossProtLogic.GetRedundantBitrateByinitFecrate();
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
                "#fec# ArsCtrlFEC %d inputBps %d lossProtec %d", _arsCtrlFec, uiBitRate,
                _fecBitRate);
    }
    if (_lossProtLogic.HasMethod(kNACK)) {
      const uint32_t uiNack = static_cast<uint32_t>(std::min<uint64_t>(
          _targetBitRate, static_cast<uint64_t>(_prevTargetBitRate) * ucReported / 255));
      _frameDropper.SetRates(static_cast<float>(uiBitRate - std::min(uiNack, uiBitRate)), 0.0f);
    } else if (_enableQm == 0) {
      _frameDropper.SetRates(static_cast<float>(uiBitRate - std::min(_fecBitRate, uiBitRate)),
                             0.0f);
    }
    _fecBitRate = std::min(_fecBitRate, uiBitRate / 2);
    _targetBitRate = uiBitRate - _fecBitRate;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "#fec# init_kbps %d target_kbps %d fec_kbps: %d _enableQm %d", uiBitRate,
              _targetBitRate, _fecBitRate, _enableQm);
    DecideEncoderParameters(llNow);
    if (_enableQm != 0 && _arsCtrlBitRate != 0)
      _targetBitRate = _qmResolution.checkRateOnceMore(_targetBitRate);
    if (_sendCodecType == kVideoCodecH264Soft || _sendCodecType == kVideoCodecSvcSoft)
      _targetBitRate = std::min<uint32_t>(std::max<uint32_t>(_targetBitRate, 10), 30000);
    else if (_sendCodecType == kVideoCodecH263)
      _targetBitRate = std::min<uint32_t>(std::max<uint32_t>(_targetBitRate, 12), 2000);
    _frameDropper.SetRates(static_cast<float>(_targetBitRate), 0.0f);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "---ARS set para--- now %lld availablebitrate %u encodebitrate %u fecbitrate %u "
              "framerate %u resolution %u",
              static_cast<long long>(llNow), uiBitRate, _targetBitRate, _fecBitRate, _LastFps,
              _lastResizeTimes);
    _prevTargetBitRate = _targetBitRate;
    if (pucLossRate != nullptr) *pucLossRate = ucReported;
    uiResult = _targetBitRate;
    stPending = TakePendingQm();
  }
  ApplyPendingProtection(stProtection);
  ApplyPendingQm(stPending);
  return uiResult;
}

VCMMediaOptimization::PendingProtection VCMMediaOptimization::TakeMethodDecision(
    VCMProtectionMethod *pMethod, bool bFrameSizeList) {
  PendingProtection stOut;
  stOut.ucKey = pMethod->RequiredProtectionFactorK();
  stOut.ucDelta = pMethod->RequiredProtectionFactorD();
  stOut.ucNrd = pMethod->RequiredProtectionFactorNRD();
  _lossProtLogic.SetInitFecFactor(stOut.ucKey, stOut.ucDelta, stOut.ucNrd);
  stOut.usMtu = pMethod->GetMaxPayLoadSize();
  stOut.ucMedia = pMethod->GetTagetMediaNum();
  stOut.ucMediaNrd = pMethod->GetTagetMediaNumNRD();
  stOut.ucMediaKey = pMethod->GetTagetMediaNumKeyFrm();
  stOut.ucFilterLoss = pMethod->GetFilterLoss();
  stOut.ucMaxContinue = pMethod->GetMaxContinueNum();
  stOut.ucMultiFrame = pMethod->GetTagetMultiFrameNum();
  stOut.iNack = pMethod->Type() == kNackFec ? 1 : 0;
  stOut.pCallback = _videoProtectionCallback;
  stOut.bValid = stOut.pCallback != nullptr;
  if (bFrameSizeList)
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "#fec# change factorD %d factorNRD %d factorK %d keyFrmNum %d media:%d mediaNRD %d "
              "multiframeNum %d",
              stOut.ucDelta, stOut.ucNrd, stOut.ucKey, stOut.ucMediaKey, stOut.ucMedia,
              stOut.ucMediaNrd, stOut.ucMultiFrame);
  else
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "fec change factorD %d factorNRD %d factorK %d MTU %d media:%d mediaNRD %d "
              "keyFrmNum %d multiframeNum %d",
              stOut.ucDelta, stOut.ucNrd, stOut.ucKey, stOut.usMtu, stOut.ucMedia, stOut.ucMediaNrd,
              stOut.ucMediaKey, stOut.ucMultiFrame);
  return stOut;
}

void VCMMediaOptimization::ApplyPendingProtection(const PendingProtection &stIn) {
  if (!stIn.bValid) return;
  stIn.pCallback->ProtectionRequest(stIn.ucDelta, stIn.ucNrd, stIn.ucKey, stIn.iNack);
  stIn.pCallback->SetTargetMtu(stIn.usMtu);
  stIn.pCallback->SetTargetMediaNum(stIn.ucMedia, stIn.ucMediaNrd, stIn.ucMediaKey);
  stIn.pCallback->SetTargetMultiFrameNum(stIn.ucMultiFrame);
  stIn.pCallback->SetFecDecisionCause(stIn.ucFilterLoss, stIn.ucMaxContinue);
}

uint32_t VCMMediaOptimization::SetTargetRatesNew(uint32_t uiBitRate, uint8_t *pucLossRate,
                                                 uint16_t usContLoss, uint16_t usIn2,
                                                 uint16_t usIn3, uint32_t uiRtt) {
  PendingProtection stProtection;
  uint32_t uiResult = 0;
  {
    CriticalSectionScoped lock(m_pLock);
    const int64_t llNow = Now();
    const uint8_t ucLoss = pucLossRate != nullptr ? *pucLossRate : 0;
    _lossProtLogic.UpdateBitRate(static_cast<float>(uiBitRate));
    _lossProtLogic.UpdateRtt(uiRtt);
    _lossProtLogic.UpdateFecType(_innerFecType);
    _lossProtLogic.EnableMultiframeSEC(_bEnableMultiframeSEC);
    _lossProtLogic.UpdateFrameRate(std::max(SentFrameRateLocked(), 1.0f));
    _fractionLost = ucLoss;
    _filteredLoss = ucLoss;
    _lossProtLogic.SetContinueLossNums(GetContinuelossNum(usContLoss), GetContinuelossNum(usIn2),
                                       GetContinuelossNum(usIn3));
    _lossProtLogic.SetFrameLengthRatio(GetFrameLengthRatio());
    _lossProtLogic.UpdateFilteredLossPr(_filteredLoss);
    _fecBitRate = 0;
    VCMProtectionMethod *pSelected = _lossProtLogic.SelectedMethod();
    if (pSelected != nullptr && pSelected->Type() < 3) {
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
                "#fec# select method is %d CtrlFec %d update this method!!", pSelected->Type(),
                _arsCtrlFec);
      _lossProtLogic.UpdateMethod(llNow);
      pSelected = _lossProtLogic.SelectedMethod();
    } else {
      pSelected = nullptr;
    }
    if (_arsCtrlFec != 0 && _enableProtectionType != 0) {
      if (pSelected != nullptr) {
        stProtection = TakeMethodDecision(pSelected);
        _lossProtLogic.UpdateMethod(llNow);
        _fecBitRate = static_cast<uint32_t>(_lossProtLogic.HighestOverhead() + 0.5f);
        if (pucLossRate != nullptr) *pucLossRate = pSelected->RequiredPacketLossER();
      }
    } else {
      _fecBitRate = _lossProtLogic.GetRedundantBitrateByinitFecrate();
    }
    _fecBitRate = std::min(_fecBitRate, uiBitRate);
    _targetBitRate = uiBitRate - _fecBitRate;
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "#fec# init_kbps %d target_kbps %d fec_kbps: %d _enableQm %d", uiBitRate,
              _targetBitRate, _fecBitRate, _enableQm);
    _frameDropper.SetRates(static_cast<float>(_targetBitRate), 0.0f);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "---ARS set para---  availablebitrate %u encodebitrate %u fecbitrate %u framerate %u "
              "resolution %u",
              uiBitRate, _targetBitRate, _fecBitRate, _LastFps, _lastResizeTimes);
    _prevTargetBitRate = _targetBitRate;
    uiResult = _targetBitRate;
  }
  ApplyPendingProtection(stProtection);
  return uiResult;
}

void VCMMediaOptimization::DecideEncoderParameters(int64_t llNowMs) {
  if (_enableQm != 0) {
    _qmResolution.UpdateEnvionment(static_cast<float>(_targetBitRate), _sentBitRate,
                                   _incomingFrameRate, _fractionLost, g_iCpuLoad.load());
    if ((llNowMs - _lastQMUpdateTime >= kQualityIntervalMs &&
         llNowMs - _lastChangeTime >= kQualityIntervalMs) ||
        _forceSelectQuality != 0) {
      _forceSelectQuality = 0;
      SelectQuality(llNowMs);
    }
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId,
              "---ARS--short term----OptInFps = %f,_targetBR:%d,load = %d, _LastFps:%d",
              _incomingFrameRate, _targetBitRate, g_iCpuLoad.load(), _LastFps);
    _content.ResetShortTermAvgData();
  }
  if (_arsCtrlBitRate != 0) _targetBitRate = _qmResolution.checkRateOnceMore(_targetBitRate);
  _lastDecisionTime = llNowMs;
}

void VCMMediaOptimization::SelectQuality(int64_t llNowMs) {
  _qmResolution.ResetQM();
  _qmResolution.UpdateContent(_content.LongTermAvgData());
  VCMResolutionScale *pScale = nullptr;
  const int iRet = _qmResolution.SelectResolution(&pScale);
  if (iRet < 0 || pScale == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, m_iId, "---ARS-SelectResolution--failed!!!");
    return;
  }
  if (pScale->resizeTimes != _lastResizeTimes) _lastQMUpdateTime = llNowMs;
  const uint8_t ucFpsBefore = _LastFps;
  _fpsChanged = (_LastFps != 0 && _LastFps != pScale->frameRate) ? 1 : 0;
  // The change itself: unless nothing changed, the QM settings are handed out after the lock.
  const bool bSame =
      pScale->bUsing360p == 0
          ? (pScale->resizeTimes == _lastResizeTimes && pScale->frameRate == _LastFps)
          : (pScale->bChangeTo240P == _lastTo320x240 && pScale->frameRate == _LastFps);
  if (!bSame) {
    pScale->appliedResizeTimes = pScale->resizeTimes;
    _pendingQm.bValid = true;
    _pendingQm.uiFrameRate = pScale->frameRate;
    _pendingQm.usResizeTimes = pScale->resizeTimes;
    _pendingQm.bUsing360p = pScale->bUsing360p;
    _pendingQm.bChangeTo240P = pScale->bChangeTo240P;
    _cpuChangedFps = pScale->frameRate != _LastFps ? 1 : 0;
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId,
              "---ARS--SET-no need-update---,FR:%d,heightFactor:%d", pScale->frameRate,
              pScale->resizeTimes);
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "#fec# check fps changed: %d!last fps %u now fps %u", _fpsChanged, ucFpsBefore,
            pScale->frameRate);
  _lastTargetBitRate = _targetBitRate;
  _lastResizeTimes = static_cast<uint8_t>(pScale->resizeTimes);
  _LastFps = static_cast<uint8_t>(pScale->frameRate);
  _lastTo320x240 = pScale->bChangeTo240P;
  _qmResolution.CleanEnvionment();
  _content.Reset();
}

VCMMediaOptimization::PendingQm VCMMediaOptimization::TakePendingQm() {
  PendingQm stPending = _pendingQm;
  _pendingQm = PendingQm();
  return stPending;
}

void VCMMediaOptimization::ApplyPendingQm(const PendingQm &stPending) {
  if (!stPending.bValid) return;
  VCMQMSettingsCallback *pQm = nullptr;
  VCMEncoderSettingCallback *pSettings = nullptr;
  uint32_t uiCodecW = 0, uiCodecH = 0;
  {
    CriticalSectionScoped lock(m_pLock);
    pQm = _videoQMSettingsCallback;
    pSettings = _encoderSettingCallback;
    uiCodecW = _codecWidth;
    uiCodecH = _codecHeight;
  }
  const uint32_t uiTimes = stPending.usResizeTimes;
  uint32_t uiW = 0, uiH = 0;
  int iRet = 0;
  if (stPending.bUsing360p != 0) {
    uiW = stPending.bChangeTo240P != 0 ? 320 : 480;
    uiH = stPending.bChangeTo240P != 0 ? 240 : 352;
  } else if (pSettings != nullptr) {
    iRet = pSettings->GetEncResizeResolution(uiCodecW, uiCodecH, uiTimes, uiW, uiH);
  } else if (uiTimes != 0) {
    uiW = uiCodecW / uiTimes;
    uiH = uiCodecH / uiTimes;
  }
  VXE_TRACE(kTraceKindKeyEvent, kTraceInfo, m_iId,
            "ARS_SIZE:initial width %u height %u resizeTimes %u target width %u height %u ret %d",
            uiCodecW, uiCodecH, uiTimes, uiW, uiH, iRet);
  if (uiW < 96 || uiW > 4096 || uiH < 96 || uiH > 2048) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, m_iId,
              "---ARS--- resolution choise error!!!!choose([W x H]):[%u x %u] initial([W x "
              "H]):[%u x %u]",
              uiW, uiH, uiCodecW, uiCodecH);
    uiW = uiCodecW;
    uiH = uiCodecH;
  }
  {
    CriticalSectionScoped lock(m_pLock);
    _appliedWidth = uiW;
    _appliedHeight = uiH;
  }
  if (pQm != nullptr) pQm->SetVideoQMSettings(stPending.uiFrameRate, uiW, uiH);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "---ARS SET---FrameRate = %d, br = %d,SizeWidth = %d, SizeHeight = %d",
            stPending.uiFrameRate, 0, uiW, uiH);
}

int VCMMediaOptimization::CheckEncoderParasOnlyByCpuLoading(uint8_t *pucLoss,
                                                            uint32_t *puiBitRate) {
  int iRet = -1;
  PendingQm stPending;
  {
    CriticalSectionScoped lock(m_pLock);
    const int64_t llNow = Now();
    _targetBitRate = static_cast<uint32_t>(static_cast<uint64_t>(_netBitRate) * 255 /
                                           (255 + _lossProtLogic.InitDeltaFactor()));
    UpdateBitRateEstimate(-1, llNow);
    ProcessIncomingFrameRate(llNow, false);
    DecideEncoderParameters(llNow);
    _prevTargetBitRate = _targetBitRate;
    if (pucLoss != nullptr) *pucLoss = _filteredLoss;
    if (puiBitRate != nullptr) *puiBitRate = _targetBitRate;
    if (_fpsChanged != 0)
      iRet = 0;
    else
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "no need to update encoder parameters");
    stPending = TakePendingQm();
  }
  ApplyPendingQm(stPending);
  return iRet;
}

uint32_t VCMMediaOptimization::TargetFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  return _LastFps;
}

uint32_t VCMMediaOptimization::ConfiguredFrameRate() {
  CriticalSectionScoped lock(m_pLock);
  return static_cast<uint32_t>(_userFrameRate);
}

int VCMMediaOptimization::DropFrame() {
  CriticalSectionScoped lock(m_pLock);
  _frameDropper.Leak(static_cast<uint32_t>(ProcessIncomingFrameRate(Now(), false) + 0.5f));
  return _frameDropper.DropFrame();
}

void VCMMediaOptimization::SetDropFrameNew(int iDrop) {
  CriticalSectionScoped lock(m_pLock);
  _dropFrameNew = iDrop != 0 ? 1 : 0;
}

void VCMMediaOptimization::SetEncDropFrame(int iDrop) {
  CriticalSectionScoped lock(m_pLock);
  _encDropFrame = iDrop != 0 ? 1 : 0;
}

int VCMMediaOptimization::SetSessionStarting(int iStarting) {
  CriticalSectionScoped lock(m_pLock);
  const uint32_t uiStarting = iStarting != 0 ? 1 : 0;
  if (uiStarting == _bStarting) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "the channel is already _bStarting %d before",
              _bStarting);
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Set _bStarting %d to isStarting %d",
              _bStarting, uiStarting);
    _bStarting = uiStarting;
  }
  return 0;
}

void VCMMediaOptimization::RegisterProtectionCallback(VCMProtectionCallback *pProtection,
                                                      VCMEncoderSettingCallback *pSettings) {
  CriticalSectionScoped lock(m_pLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "#fec# RegisterProtectionCallback!");
  _videoProtectionCallback = pProtection;
  _encoderSettingCallback = pSettings;
}

void VCMMediaOptimization::RegisterVideoQMCallback(VCMQMSettingsCallback *pCallback) {
  CriticalSectionScoped lock(m_pLock);
  _videoQMSettingsCallback = pCallback;
  _enableQm = pCallback != nullptr ? 1 : 0;
}

void VCMMediaOptimization::SwitchMethod(VCMProtectionMethodEnum eKind, int iOn) {
  CriticalSectionScoped lock(m_pLock);
  if (iOn != 0) {
    VCMProtectionMethod *pMethod = nullptr;
    if (eKind == kNACK)
      pMethod = new VCMNackMethod(200, static_cast<uint32_t>(m_iId));
    else if (eKind == kFEC)
      pMethod = new VCMFecMethod(static_cast<uint32_t>(m_iId));
    else
      pMethod = new VCMNackFecMethod(static_cast<uint32_t>(m_iId));
    if (_lossProtLogic.AddMethod(pMethod) == 0) {
      delete pMethod;
      return;
    }
  } else if (_lossProtLogic.RemoveMethod(eKind) == 0) {
    return;
  }
  _lossProtLogic.UpdateMethod(Now());
}

int VCMMediaOptimization::SetCodecFECLossRate(uint32_t uiFecMethod, float fLossRate,
                                              uint16_t usFrameSize) {
  VCMProtectionCallback *pCallback = nullptr;
  uint8_t ucKey = 0, ucDelta = 0, ucNrd = 0;
  int iNack = 0;
  {
    CriticalSectionScoped lock(m_pLock);
    _lossProtLogic.SetIniteLossRate(uiFecMethod, fLossRate, usFrameSize);
    VCMProtectionMethod *pSelected = _lossProtLogic.SelectedMethod();
    if (pSelected != nullptr && _videoProtectionCallback != nullptr) {
      pCallback = _videoProtectionCallback;
      ucKey = pSelected->RequiredProtectionFactorK();
      ucDelta = pSelected->RequiredProtectionFactorD();
      ucNrd = pSelected->RequiredProtectionFactorNRD();
      iNack = pSelected->Type() == kNACK || pSelected->Type() == kNackFec ? 1 : 0;
    }
  }
  if (pCallback != nullptr) pCallback->ProtectionRequest(ucDelta, ucNrd, ucKey, iNack);
  return 0;
}

void VCMMediaOptimization::SetFecCode(uint32_t uiCode) {
  CriticalSectionScoped lock(m_pLock);
  _innerFecType = uiCode;
}

void VCMMediaOptimization::EnableMultiframeSEC(uint32_t uiOn) {
  CriticalSectionScoped lock(m_pLock);
  _bEnableMultiframeSEC = uiOn != 0 ? 1 : 0;
}

int VCMMediaOptimization::SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) {
  CriticalSectionScoped lock(m_pLock);
  _lossProtLogic.SetInitFecFactor(ucKey, ucDelta, ucNrd);
  return 0;
}

void VCMMediaOptimization::EnableARSCtrlFec(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  _arsCtrlFec = iOn != 0 ? 1 : 0;
}

void VCMMediaOptimization::EnableProtectionType(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "_enableProtectionType %d", iOn);
  _enableProtectionType = iOn != 0 ? 1 : 0;
}

void VCMMediaOptimization::EnableARSCtrlBitRate(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  _arsCtrlBitRate = iOn != 0 ? 1 : 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "---ARS---EnableARSCtrlBitRate:%d", iOn);
}

void VCMMediaOptimization::EnableARSCtrlFrameSize(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "---ARS-currently,size-changed not allowed! 2012-3-24");
  _qmResolution.EnableARSCtrlFrameSize(iOn);
}

void VCMMediaOptimization::EnableARSCtrlFrameRate(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "---ARS--- EnableARSCtrlFrameRate %d!", iOn);
  _qmResolution.EnableARSCtrlFrameRate(iOn);
}

void VCMMediaOptimization::EnableComplementVideoARS(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  _qmResolution.EnableComplementVideoARS(iOn);
}

void VCMMediaOptimization::SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin) {
  CriticalSectionScoped lock(m_pLock);
  _qmResolution.SetARSFramerateRange(uiMax, uiMin);
}

bool VCMMediaOptimization::IsCPUChangedFps() {
  CriticalSectionScoped lock(m_pLock);
  return _cpuChangedFps != 0;
}

bool VCMMediaOptimization::IsQMDecitionMaxInternalTimeup() {
  CriticalSectionScoped lock(m_pLock);
  return Now() - _lastDecisionTime > kCpuCheckOverdueMs;
}

float VCMMediaOptimization::GetPerFrameBitrate() {
  CriticalSectionScoped lock(m_pLock);
  return _qmResolution.GetPerFrameBandwidth();
}

void VCMMediaOptimization::EnableFrameDropper(int iOn) {
  CriticalSectionScoped lock(m_pLock);
  _frameDropper.Enable(iOn);
}

void VCMMediaOptimization::SetSkipFrameFlag(char cFlag) {
  CriticalSectionScoped lock(m_pLock);
  _skipFrameFlag = cFlag;
}

bool VCMMediaOptimization::IsNackEnabled() {
  CriticalSectionScoped lock(m_pLock);
  return _lossProtLogic.HasMethod(kNACK);
}

bool VCMMediaOptimization::IsFecEnabled() {
  CriticalSectionScoped lock(m_pLock);
  return _lossProtLogic.HasMethod(kFEC);
}

bool VCMMediaOptimization::IsNackFecEnabled() {
  CriticalSectionScoped lock(m_pLock);
  return _lossProtLogic.HasMethod(kNackFec);
}

uint32_t VCMMediaOptimization::FecBitRate() {
  CriticalSectionScoped lock(m_pLock);
  return _fecBitRate;
}

uint8_t VCMMediaOptimization::FilteredLoss() {
  CriticalSectionScoped lock(m_pLock);
  return _filteredLoss;
}

void VCMMediaOptimization::AppliedSettings(uint32_t *puiFrameRate, uint32_t *puiWidth,
                                           uint32_t *puiHeight) {
  CriticalSectionScoped lock(m_pLock);
  if (puiFrameRate != nullptr) *puiFrameRate = _LastFps;
  if (puiWidth != nullptr) *puiWidth = _appliedWidth;
  if (puiHeight != nullptr) *puiHeight = _appliedHeight;
}

}  // namespace vxe_engine
