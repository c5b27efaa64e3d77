#include "engine/coding/qm_select.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/coding/video_codec_types.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

struct ImageTypeRow {
  uint32_t uiBelow;  // pixel count the type stays below
  uint32_t uiReference;
  uint32_t uiMaxRate;
  uint32_t uiComplementMaxRate;
};

constexpr ImageTypeRow kImageTypes[kVcmImageTypes] = {
    {57600, 19200, 210, 80},      {137088, 76800, 420, 100},     {240000, 168960, 630, 150},
    {356352, 307200, 810, 200},   {548352, 405504, 1200, 200},   {806400, 691200, 2100, 360},
    {1152000, 921600, 2400, 420}, {1920000, 1382400, 3000, 520}, {UINT32_MAX, 2073600, 3600, 620},
};

std::atomic<uint32_t> g_uiCpuThreshold{90};

// Kbit per frame from the per-frame budget b of the size: the richer the rate, the more each
// frame gets before the frame rate rises.
float FrameSizeForRate(float fRate, uint32_t uiBudget) {
  const float fB = static_cast<float>(uiBudget);
  if (fRate > 25.0f * fB) return fB;
  if (fRate > 22.0f * fB) return fB * 2.1f / 2.0f;
  if (fRate > 18.0f * fB) return fB * 2.3f / 2.0f;
  if (fRate > 13.0f * fB) return fB * 2.5f / 2.0f;
  if (fRate > 7.5f * fB) return fB * 2.8f / 2.0f;
  return 1.5f * fB;
}

}  // namespace

uint8_t VcmImageType(uint32_t uiWidth, uint32_t uiHeight) {
  const uint64_t ullPixels = static_cast<uint64_t>(uiWidth) * uiHeight;
  for (uint8_t i = 0; i + 1 < kVcmImageTypes; ++i)
    if (ullPixels < kImageTypes[i].uiBelow) return i;
  return kVcmImageTypes - 1;
}

uint32_t VcmMaxRateOfType(uint8_t ucType) {
  return kImageTypes[std::min<int>(ucType, kVcmImageTypes - 1)].uiMaxRate;
}

uint32_t VcmComplementMaxRateOfType(uint8_t ucType) {
  return kImageTypes[std::min<int>(ucType, kVcmImageTypes - 1)].uiComplementMaxRate;
}

float VcmSizeRatio(uint32_t uiWidth, uint32_t uiHeight) {
  const uint8_t ucType = VcmImageType(uiWidth, uiHeight);
  const float fR =
      static_cast<float>(static_cast<double>(uiWidth) * uiHeight / kImageTypes[ucType].uiReference);
  if (fR > 1.1f) return std::min(fR * 0.9f, 1.5f);
  if (fR < 0.8f) return std::max(fR * 1.2f, 0.5f);
  return 1.0f;
}

uint32_t VcmMaxRateOfSize(uint32_t uiWidth, uint32_t uiHeight) {
  return static_cast<uint32_t>(
      VcmSizeRatio(uiWidth, uiHeight) *
      static_cast<float>(VcmMaxRateOfType(VcmImageType(uiWidth, uiHeight))));
}

VCMQmResolution::VCMQmResolution() : _last240PChangeTime(VcmWallClockMs()) {}

void VCMQmResolution::SetCpuThreshold(uint32_t uiThreshold) {
  g_uiCpuThreshold.store(uiThreshold);
}

uint32_t VCMQmResolution::GetCpuThreshold() {
  return g_uiCpuThreshold.load();
}

uint8_t VCMQmResolution::UpdateBitrateRation(uint32_t uiWidth, uint32_t uiHeight) {
  const uint8_t ucType = VcmImageType(uiWidth, uiHeight);
  _MaxBitrateRatio = VcmSizeRatio(uiWidth, uiHeight);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS--- native width %u height %u imagetype %u resolution ratio %3.2f "
            "_MaxBitrateRatio change to %3.2f",
            uiWidth, uiHeight, ucType, _MaxBitrateRatio, _MaxBitrateRatio);
  return ucType;
}

int VCMQmResolution::Initialize(float fBitRate, float fUserFrameRate, uint32_t uiWidth,
                                uint32_t uiHeight, uint32_t uiEffectPriority,
                                uint32_t uiUsing360p) {
  if (fUserFrameRate > 30.0f || fUserFrameRate < 1.0f || uiWidth < 96 || uiWidth > 4096 ||
      uiHeight < 96 || uiHeight > 2048) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "---ARS--- paras error width:%d height:%d userFrameRate:%f _FirstIn %d", uiWidth,
              uiHeight, fUserFrameRate, _initialized);
    return -4;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "---ARS--- enter bitRate:%f width:%u height:%u userFrameRate:%f bUsing360p:%u!",
            fBitRate, uiWidth, uiHeight, fUserFrameRate, uiUsing360p);
  _targetBitRate = fBitRate;
  _userFrameRate = fUserFrameRate;
  _qm.frameRate = static_cast<uint16_t>(fUserFrameRate);
  _lastFrameRateSet = _qm.frameRate;
  _redLineFps = _qm.frameRate;
  _redLineCheckFlag = 0;
  _nativeWidth = _width = uiWidth;
  _nativeHeight = _height = uiHeight;
  _effectPriority = uiEffectPriority;
  _aspectRatio = static_cast<float>(uiWidth) / static_cast<float>(uiHeight);
  _imageType = VcmImageType(uiWidth, uiHeight);
  _qm.bUsing360p = uiUsing360p != 0 ? 1 : 0;
  _qm.bChangeTo240P = _qm.bUsing360p;
  UpdateBitrateRation(uiWidth, uiHeight);
  _bufferLevel = fBitRate * 0.5f;
  _perFrameBandwidth = fBitRate / fUserFrameRate;
  if (_incomingFrameRate >= 1.0f) {
    _perFrameBandwidthAvg = (_perFrameBandwidth + fBitRate / _incomingFrameRate) / 2.0f;
  } else {
    _perFrameBandwidthAvg = _perFrameBandwidth;
    _incomingFrameRate = fUserFrameRate;
  }
  _initialized = 1;
  CleanEnvionment();
  _frameCnt = 0;
  _lowBufferCnt = 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "---ARS-codec user set-----,bitRate:%f,width:%d,height:%d,userFrameRate%f", fBitRate,
            uiWidth, uiHeight, fUserFrameRate);
  return 0;
}

void VCMQmResolution::UpdateEnvionment(float fTargetBitRate, float fSentBitRate,
                                       float fIncomingFrameRate, uint8_t ucFractionLost,
                                       uint32_t uiCpuLoad) {
  _instantCpuLoad = (_instantCpuLoad + uiCpuLoad) / 2;
  _cpuHistory[_updateRateCnt % 20] = {static_cast<uint16_t>(uiCpuLoad), _qm.frameRate};
  _sumTargetRate += _followNewRate != 0 ? fTargetBitRate : _targetBitRate;
  _sumIncomingFrameRate += _incomingFrameRate;
  ++_updateRateCnt;
  _sumPacketLoss += static_cast<float>(ucFractionLost) / 255.0f;
  const float fDiff = _targetBitRate - fSentBitRate / 1000.0f;
  if (_targetBitRate > 0.0f) _sumRateMisMatch += std::fabs(fDiff) / _targetBitRate;
  _sumRateMisMatchSgn += fDiff > 0.0f ? 1.0f : (fDiff < 0.0f ? -1.0f : 0.0f);
  _targetBitRate = fTargetBitRate;
  _incomingFrameRate = fIncomingFrameRate;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS-codec status-----,_targetBitRate:%f, avgSentBitRatekbps:%f", _targetBitRate,
            fSentBitRate / 1000.0f);
  _perFrameBandwidthAvg = fIncomingFrameRate > 0.0f ? fTargetBitRate / fIncomingFrameRate : 0.0f;
}

void VCMQmResolution::UpdateEncodedSize(int64_t llBytes) {
  _sumEncodedBytes += llBytes;
  ++_frameCnt;
  _bufferLevel += _perFrameBandwidthAvg - static_cast<float>(llBytes) * 8.0f / 1000.0f;
  if (_targetBitRate * 0.06f >= _bufferLevel) ++_lowBufferCnt;
}

void VCMQmResolution::ComputeCodecStatusPara() {
  ratioBufferLow = _frameCnt > 0 ? static_cast<float>(_lowBufferCnt) / _frameCnt : 0.0f;
  if (_updateRateCnt > 0) {
    rateMisMatch = _sumRateMisMatch / _updateRateCnt;
    _avgMMSgn = _sumRateMisMatchSgn / _updateRateCnt;
    _avgTargetRate = _sumTargetRate / _updateRateCnt;
  }
  _targetRatePercent = _maxRateForCurrentSTmax > 0
                           ? _avgTargetRate * 100.0f / static_cast<float>(_maxRateForCurrentSTmax)
                           : 0.0f;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS-codec status-----,rateMisMatch = %f, avg_MM_sgn = %f,ratioBufferLow = "
            "%f,_frameCnt:%d,_lastFrameRateSet:%d,_avgTargetRate:%f,_maxRateForCurrentSTmax:%d",
            rateMisMatch, _avgMMSgn, ratioBufferLow, _frameCnt, _lastFrameRateSet, _avgTargetRate,
            _maxRateForCurrentSTmax);
}

void VCMQmResolution::UpdateCPULoad() {
  const uint32_t uiCalcNum = std::min<uint32_t>(_updateRateCnt, 20);
  uint32_t uiSum = 0, uiCount = 0;
  for (uint32_t i = 0; i < uiCalcNum; ++i) {
    if (_cpuHistory[i].cpuLoad == 0) continue;
    uiSum += _cpuHistory[i].cpuLoad;
    ++uiCount;
  }
  _avgCpuLoad = uiCount > 0 ? uiSum / uiCount : 0;
  _firstHistoryFps = _cpuHistory[0].frameRate;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS--calc--CPU----,CalcNum = %d, _avgCpuLoad = %u", uiCalcNum, _avgCpuLoad);
}

int VCMQmResolution::SelectResolution(VCMResolutionScale **ppOut) {
  if (_initialized == 0) return -7;
  if (_followNewRate != 0)
    _maxRateForCurrentSTmax = static_cast<uint16_t>(_enableComplementVideo != 0
                                                        ? VcmComplementMaxRateOfType(_imageType)
                                                        : GetMaxbitrateForCurImageType(_imageType));
  UpdateCPULoad();
  ComputeCodecStatusPara();
  ComputeContentReduct();
  _contentFactor = 1.0f;
  ChooseResolution(VcmWallClockMs());
  ChooseFramerate();
  checkDecision();
  RecordHistory();
  if (ppOut != nullptr) *ppOut = &_qm;
  return 0;
}

bool VCMQmResolution::checkDiff(float fA, float fB) {
  return fA > 2.0f * fB || fB > 2.0f * fA;
}

void VCMQmResolution::ComputeContentReduct() {
  MotionNFD();
  Spatial(_imageType);
}

void VCMQmResolution::RecordHistory() {
  _lastTargetRatePercent = _targetRatePercent;
  _lastContentFactor = _contentFactor;
  _lastFrameRateSet = _qm.frameRate;
  _lastResizeFactor = _qm.resizeTimes;
  _lastAvgCpuLoad = _avgCpuLoad;
  _lastFirstHistoryFps = _firstHistoryFps;
}

void VCMQmResolution::SelectSpatialDirectionMode(float fRate) {
  const VideoContentMetrics &c = _content;
  if (0.6f * fRate > _targetBitRate) {
    _qm.appliedResizeTimes = 2;
    _qm.resizeTimes = 2;
    return;
  }
  // Wide content that is smoothest horizontally keeps its size.
  if (c.spatialErrH < c.spatialErrV && c.spatialErrH < c.spatialErr && _aspectRatio >= 16.0f / 9.0f)
    return;
  if (1.1f * c.spatialErrH > c.spatialErr && c.spatialErr < 1.1f * c.spatialErrV) {
    _qm.appliedResizeTimes = 2;
    _qm.resizeTimes = 2;
    return;
  }
  if (c.spatialErrV < 0.9f * c.spatialErrH && c.spatialErrV < 0.9f * c.spatialErr) {
    _qm.appliedResizeTimes = 1;
    _qm.resizeTimes = 2;
  }
}

uint32_t VCMQmResolution::GetMaxbitrateForCurImageType(uint8_t ucType) const {
  return static_cast<uint32_t>(_MaxBitrateRatio * static_cast<float>(VcmMaxRateOfType(ucType)));
}

bool VCMQmResolution::canDownsizeResolution(uint8_t ucType, float fAvg) const {
  if (ucType == 0) return false;
  const uint32_t uiMax =
      static_cast<uint32_t>(_MaxBitrateRatio * static_cast<float>(VcmMaxRateOfType(ucType)));
  const bool bDown = fAvg < static_cast<float>(uiMax) / 6.0f;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "#ARS# init imageType %u maxBitrate %u newBitrate %4.2f canDownsizeResolution(1/2) %s",
            ucType, uiMax, fAvg, bDown ? "true" : "false");
  return bDown;
}

bool VCMQmResolution::canBackToResolution(uint8_t ucType, float fAvg) const {
  const uint32_t uiMax =
      static_cast<uint32_t>(_MaxBitrateRatio * static_cast<float>(VcmMaxRateOfType(ucType)));
  const bool bBack = fAvg > static_cast<float>(uiMax) * 1.5f / 6.0f;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "#ARS# init imageType %u maxBitrate %u newBitrate %4.2f canBackToResolution(1x) %s",
            ucType, uiMax, fAvg, bBack ? "true" : "false");
  return bBack;
}

void VCMQmResolution::ChooseResolution(int64_t llNowMs) {
  _qm.appliedResizeTimes = 1;
  _qm.resizeTimes = 1;
  const uint32_t uiSizeControl = _enableComplementVideo != 0 ? 0 : _enableFrameSize;
  if (uiSizeControl == 0) return;
  const float fAvg = _avgTargetRate;
  uint16_t usFactor = 1;
  if (_targetRatePercent < 50.0f) {
    switch (_lastResizeFactor) {
      case 4:
        usFactor = 4;
        if (canBackToResolution(UpdateBitrateRation(_nativeWidth / 4, _nativeHeight / 4), fAvg)) {
          usFactor = 2;
          if (canBackToResolution(UpdateBitrateRation(_nativeWidth / 2, _nativeHeight / 2), fAvg))
            usFactor = 1;
        }
        break;
      case 2: {
        const uint8_t ucHalf = UpdateBitrateRation(_nativeWidth / 2, _nativeHeight / 2);
        if (canBackToResolution(ucHalf, fAvg))
          usFactor = 1;
        else if (canDownsizeResolution(ucHalf, fAvg))
          usFactor = 4;
        else
          usFactor = 2;
        break;
      }
      case 1:
        if (canDownsizeResolution(UpdateBitrateRation(_nativeWidth, _nativeHeight), fAvg)) {
          usFactor = 2;
          if (canDownsizeResolution(UpdateBitrateRation(_nativeWidth / 2, _nativeHeight / 2), fAvg))
            usFactor = 4;
        }
        break;
      default:
        VXE_TRACE(
            kTraceKindGeneral, kTraceError, -1,
            "#ARS# wrong history paras!!history resize times: %u averageBW %4.2f imageType %u",
            _lastResizeFactor, fAvg, _imageType);
        usFactor = 1;
        break;
    }
  }
  _qm.appliedResizeTimes = usFactor;
  _qm.resizeTimes = usFactor;
  if (_qm.bUsing360p != 0) {
    if (_targetBitRate >= 450.0f) {
      if (_goodTargetRateMark == 0) {
        _goodTargetRateMark = 1;
        _toGoodTargetRateTime = llNowMs;
      }
    } else {
      _goodTargetRateMark = 0;
      _toGoodTargetRateTime = 0;
    }
    const uint32_t uiLast = _qm.bChangeTo240P;
    if (_qm.bChangeTo240P == 0) {
      if (_targetBitRate <= 350.0f) {
        _qm.bChangeTo240P = 1;
        _last240PChangeTime = llNowMs;
      }
    } else if (_goodTargetRateMark != 0 && llNowMs - _toGoodTargetRateTime >= 30000) {
      _qm.bChangeTo240P = 0;
      _last240PChangeTime = llNowMs;
    }
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
              "#ARS# _avgTargetRate %3.2f lastchange %d nowchange %d timeInternal %lld "
              "_goodTargetRateMark %d timeInternalTo360 %lld toGoodTargetRateTime %lld "
              "_targetBitRate %3.2f",
              fAvg, uiLast, _qm.bChangeTo240P,
              static_cast<long long>(llNowMs - _last240PChangeTime), _goodTargetRateMark,
              static_cast<long long>(llNowMs - _toGoodTargetRateTime),
              static_cast<long long>(_toGoodTargetRateTime), _targetBitRate);
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "#ARS# choose resolution!enable %d init imageType %u target bitrate %4.2f "
            "last-resolution %u now-resolution %u",
            uiSizeControl, _imageType, fAvg, _lastResizeFactor, usFactor);
}

void VCMQmResolution::ChooseFramerate() {
  const float fAvg = _avgTargetRate;
  const uint16_t usLast = _lastFrameRateSet;
  uint32_t uiRate = 0;
  if (_enableFrameRate == 0) {
    _qm.frameRate = static_cast<uint16_t>(_userFrameRate);
    return;
  }
  if (_enableComplementVideo == 0) {
    const uint8_t ucType = getNewImageType();
    uint32_t uiW = _nativeWidth, uiH = _nativeHeight;
    if (_qm.bUsing360p != 0 && _qm.bChangeTo240P != 0) {
      uiW = 320;
      uiH = 240;
    } else if (_qm.bUsing360p != 0) {
      uiW = 480;
      uiH = 352;
    } else if (_qm.resizeTimes == 2 || _qm.resizeTimes == 4) {
      uiW /= _qm.resizeTimes;
      uiH /= _qm.resizeTimes;
    }
    float fMax = static_cast<float>(static_cast<uint32_t>(
        VcmSizeRatio(uiW, uiH) * static_cast<float>(VcmMaxRateOfType(ucType))));
    if (_effectPriority == 2)
      fMax *= 0.5f;
    else if (_effectPriority == 1)
      fMax *= 0.8f;
    const uint32_t uiBudget = static_cast<uint32_t>(fMax) / 30;
    const uint32_t uiLow = 8 * uiBudget;
    if (fAvg > static_cast<float>(uiLow) &&
        fAvg < static_cast<float>(static_cast<uint32_t>(1.5f * static_cast<float>(uiLow)))) {
      uiRate = 8;
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
                "#ARS# choose framerate!avgTargetBps %3.1f is between min(%u) and max(%u) set "
                "Fps to %u",
                fAvg, uiLow, static_cast<uint32_t>(1.5f * static_cast<float>(uiLow)), uiRate);
    } else {
      const float fFrame = fAvg < static_cast<float>(uiLow) ? static_cast<float>(uiBudget)
                                                            : FrameSizeForRate(fAvg, uiBudget);
      uiRate = fFrame > 0.0f ? static_cast<uint32_t>(fAvg / fFrame + 1.0f) : 1;
    }
    const uint32_t uiLo = usLast > 2 ? usLast - 2u : 0u;
    uiRate = std::min<uint32_t>(std::max(uiRate, uiLo), usLast + 2u);
  } else {
    const uint32_t uiBudget = VcmComplementMaxRateOfType(_imageType) / 3;
    const float fB = static_cast<float>(uiBudget);
    if (fAvg >= 8.0f * fB) {
      uiRate = 8;
    } else {
      float fFrame = 1.3f * fB;
      if (fAvg > 7.0f * fB)
        fFrame = fB;
      else if (fAvg > 5.0f * fB)
        fFrame = 1.1f * fB;
      else if (fAvg > 3.0f * fB)
        fFrame = 1.15f * fB;
      else if (fAvg > 2.4f * fB)
        fFrame = 1.2f * fB;
      uiRate = fFrame > 0.0f ? static_cast<uint32_t>(fAvg / fFrame + 0.5f) : 1;
    }
    if (_followNewRate == 0 && (2 * uiRate < usLast || uiRate > 2u * usLast))
      uiRate = (uiRate + usLast) / 2;
  }
  uiRate = std::max(std::min(uiRate, _usrMaxFrameRate), _usrMinFrameRate);
  _qm.frameRate = static_cast<uint16_t>(uiRate);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "#ARS# choose framerate!enable %d init imageType %u target bitrate %4.2f "
            "new-resolution %u Framesize %3.2f new-framerate %u,_usrMaxFrameRate %d",
            _enableFrameRate, _imageType, fAvg, _qm.resizeTimes, 0.0, uiRate, _usrMaxFrameRate);
}

void VCMQmResolution::checkDecision() {
  if (_qm.resizeTimes == 0) _qm.resizeTimes = 1;
  if (_qm.resizeTimes > 4) _qm.resizeTimes = 4;
  if (_qm.frameRate == 0) _qm.frameRate = 1;
  if (_qm.frameRate > 30) _qm.frameRate = 30;
  if (_enableFrameRate != 0)
    _qm.frameRate = static_cast<uint16_t>(
        std::max<uint32_t>(std::min<uint32_t>(_qm.frameRate, _usrMaxFrameRate), _usrMinFrameRate));
  VXE_TRACE(kTraceKindKeyEvent, kTraceInfo, -1, "---ARS---update---,SIZE factor:%d,FR select:%d",
            _qm.resizeTimes, _qm.frameRate);
}

uint8_t VCMQmResolution::getNewImageType() const {
  if (_qm.bUsing360p != 0) return _qm.bChangeTo240P != 0 ? 1 : 2;
  if (_qm.resizeTimes == 2 || _qm.resizeTimes == 4)
    return VcmImageType(_nativeWidth / _qm.resizeTimes, _nativeHeight / _qm.resizeTimes);
  if (_qm.resizeTimes != 1)
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1,
              "#ARS# wrong history paras!!init-image %u resize times %u", _imageType,
              _qm.resizeTimes);
  return _imageType;
}

uint8_t VCMQmResolution::GetInitialImageType() const {
  if (_initialized == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, -1, "#ARS# ars is not initialized!!");
    return 0;
  }
  return _imageType;
}

uint32_t VCMQmResolution::checkRateOnceMore(uint32_t uiRate) const {
  uint32_t uiMax = 0;
  uint8_t ucType = _imageType;
  if (_enableComplementVideo == 0) {
    const uint32_t uiW = _width / std::max<uint16_t>(_qm.appliedResizeTimes, 1);
    const uint32_t uiH = _height / std::max<uint16_t>(_qm.resizeTimes, 1);
    ucType = VcmImageType(uiW, uiH);
    uiMax = VcmMaxRateOfSize(uiW, uiH);
    if (_lastFrameRateSet < 15) uiMax = uiMax * _lastFrameRateSet / 15;
  } else {
    uiMax = 10 * VcmComplementMaxRateOfType(_imageType);
    if (_lastFrameRateSet <= 1)
      uiMax = static_cast<uint32_t>(static_cast<float>(uiMax * _lastFrameRateSet) / 1.5f);
  }
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS--rate check-2----,usableRate:%d,_imageType:%d,_lastFrameRateSet:%d,"
            "MaxBitrateForCurrentFps:%d",
            uiRate, ucType, _lastFrameRateSet, uiMax);
  return std::min(uiRate, uiMax);
}

uint32_t VCMQmResolution::CheckInRate(uint32_t uiRate) const {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
            "---ARS--rate check-1----,usableRate:%d,_instantCpuLoad:%d,_maxRateForCurrentSTmax:%d",
            uiRate, _instantCpuLoad, _maxRateForCurrentSTmax);
  const uint32_t uiMax = _maxRateForCurrentSTmax;
  if (_instantCpuLoad > GetCpuThreshold())
    return uiRate > uiMax ? static_cast<uint32_t>(0.8f * static_cast<float>(uiMax)) : uiRate;
  return std::min(uiRate, uiMax);
}

void VCMQmResolution::AdjustCpuloadRedline() {
  const uint32_t uiLoad = _avgCpuLoad;
  const uint32_t uiThreshold = GetCpuThreshold();
  if (uiLoad < 1 || uiLoad > 100) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, -1,
              "--- ARS --- cpuload %d is abnormal!redline %d checkflag %d exceedtimes %d", uiLoad,
              _redLineFps, _redLineCheckFlag, _exceedTimes);
    return;
  }
  const uint32_t uiUser = static_cast<uint32_t>(std::max(_userFrameRate, 1.0f));
  if (uiLoad > uiThreshold) {
    const uint32_t uiStep = _lastAvgCpuLoad > uiThreshold ? 2 : 1;
    _redLineFps = _redLineFps > uiStep ? _redLineFps - uiStep : 1;
    ++_exceedTimes;
  } else if (_redLineFps < _qm.frameRate) {
    _redLineCheckFlag ^= 1;
    if (_redLineCheckFlag == 0) {
      const uint32_t uiStep = _lastAvgCpuLoad < uiThreshold ? 2 : 1;
      _redLineFps = std::min(_redLineFps + uiStep, _usrMaxFrameRate);
    }
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1,
              "--- ARS --- no need to update redline!last _redLineFps %u ars-framerate %u "
              "checkflag %d exceedTimes %d",
              _redLineFps, _qm.frameRate, _redLineCheckFlag, _exceedTimes);
  }
  if (_enableFrameRate == 0) _redLineFps = std::min(_redLineFps, uiUser);
  _lastAvgCpuLoad = uiLoad;
}

void VCMQmResolution::CleanEnvionment() {
  _sumTargetRate = _sumIncomingFrameRate = _sumRateMisMatch = 0.0f;
  _sumRateMisMatchSgn = _sumPacketLoss = 0.0f;
  _updateRateCnt = 0;
  for (CpuSample &stSample : _cpuHistory)
    stSample = {0, 0};
  _sumEncodedBytes = 0;
}

void VCMQmResolution::Reset() {
  CleanEnvionment();
  _targetBitRate = _userFrameRate = _incomingFrameRate = 0.0f;
  _perFrameBandwidthAvg = _bufferLevel = _perFrameBandwidth = 0.0f;
  _frameCnt = _lowBufferCnt = 0;
  _avgTargetRate = _targetRatePercent = 0.0f;
  ResetQM();
}

void VCMQmResolution::EnableARSCtrlFrameSize(int iOn) {
  _enableFrameSize = iOn != 0 ? 1 : 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "---ARS----EnableARSCtrlFrameSize:%d", iOn);
}

void VCMQmResolution::EnableARSCtrlFrameRate(int iOn) {
  _enableFrameRate = iOn != 0 ? 1 : 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "---ARS----EnableARSCtrlFrameRate:%d", iOn);
}

void VCMQmResolution::EnableComplementVideoARS(int iOn) {
  _enableComplementVideo = iOn != 0 ? 1 : 0;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "---ARS----EnableARSCtrComplementVideolFrameRate:%d",
            iOn);
}

void VCMQmResolution::SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin) {
  if (_enableFrameRate == 0 || uiMin < 1 || uiMin > uiMax) return;
  _usrMaxFrameRate = uiMax;
  _usrMinFrameRate = uiMin;
}

void VCMQmResolutionNew::SetScope(const VCMResolutionScope &stScope) {
  _scope = stScope;
  if (_scope.listSize > 7) _scope.listSize = 7;
  _curListNO = _scope.listSize;
  VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, -1, "scope.listSize:%d,", _scope.listSize);
  for (int i = 0; i < _scope.listSize; ++i)
    VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, -1,
              "i:%d, widthList[i]:%d, heigthList[i]:%d, minFrameRate[i]:%d, maxFrameRate[i]:%d", i,
              _scope.widthList[i], _scope.heigthList[i], _scope.minFrameRate[i],
              _scope.maxFrameRate[i]);
}

void VCMQmResolutionNew::SetResolution(uint16_t usWidth, uint16_t usHeight) {
  _width = usWidth;
  _heigth = usHeight;
  _curListNO = _scope.listSize;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "_heigth:%d, _width:%d", _heigth, _width);
}

void VCMQmResolutionNew::InitCurListNO() {
  _curListNO = 0;
  const double dConfigured = static_cast<double>(_width) * _heigth;
  if (dConfigured > 0.0) {
    double dBest = 0.0;
    for (uint8_t i = 0; i < _scope.listSize; ++i) {
      const double dQ =
          static_cast<double>(_scope.widthList[i]) * _scope.heigthList[i] / dConfigured;
      if (dQ <= 0.0) continue;
      const double dClose = dQ < 1.0 ? dQ : 1.0 / dQ;
      if (dClose > dBest) {
        dBest = dClose;
        _curListNO = i;
      }
    }
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1, "_curListNO:%d", _curListNO);
}

uint32_t VCMQmResolutionNew::CalSuitableFrameRate(uint32_t uiWidth, uint32_t uiHeight,
                                                  float fRate) {
  const uint32_t uiBudget = VcmMaxRateOfSize(uiWidth, uiHeight) / 30;
  const float fFrame = FrameSizeForRate(fRate, uiBudget);
  if (fFrame <= 0.0f) return 1;
  return static_cast<uint32_t>(fRate / fFrame + 1.0f);
}

void VCMQmResolutionNew::SelectResolution(uint16_t usBitRate, uint16_t &usWidth, uint16_t &usHeight,
                                          uint8_t &ucFrameRate) {
  if (_scope.listSize == 0) return;
  if (_curListNO >= _scope.listSize) InitCurListNO();
  const float fRate = usBitRate;
  const uint8_t ucStart = _curListNO;
  // Down: the first entry from the current one that carries its minimum frame rate.
  uint8_t ucEntry = ucStart;
  while (ucEntry > 0 && CalSuitableFrameRate(_scope.widthList[ucEntry], _scope.heigthList[ucEntry],
                                             1.1f * fRate) < _scope.minFrameRate[ucEntry]) {
    _upSwitchCount = 0;
    --ucEntry;
  }
  // Up: only after seven updates in a row with room for the next entry.
  if (ucEntry == ucStart && ucEntry + 1 < _scope.listSize) {
    const uint8_t ucNext = ucEntry + 1;
    if (CalSuitableFrameRate(_scope.widthList[ucNext], _scope.heigthList[ucNext], 0.9f * fRate) >
        _scope.minFrameRate[ucNext]) {
      if (++_upSwitchCount > 6) {
        _upSwitchCount = 0;
        ucEntry = ucNext;
      }
    }
  }
  _curListNO = ucEntry;
  uint32_t uiFps =
      CalSuitableFrameRate(_scope.widthList[ucEntry], _scope.heigthList[ucEntry], fRate);
  uiFps = std::min<uint32_t>(std::max<uint32_t>(uiFps, _scope.minFrameRate[ucEntry]),
                             _scope.maxFrameRate[ucEntry]);
  usWidth = _scope.widthList[ucEntry];
  usHeight = _scope.heigthList[ucEntry];
  ucFrameRate = static_cast<uint8_t>(std::min<uint32_t>(uiFps, 255));
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, -1,
            "bitRate:%d, _curListNO:%d, width:%d, height:%d, frameRate:%d", usBitRate, _curListNO,
            usWidth, usHeight, ucFrameRate);
  if (usWidth != _lastWidth || usHeight != _lastHeight) {
    VXE_TRACE(kTraceKindKeyEvent, kTraceInfo, -1,
              "ARS_SIZE:initial width %u height %u target width %u height %u", _width, _heigth,
              usWidth, usHeight);
    _lastWidth = usWidth;
    _lastHeight = usHeight;
  }
}

}  // namespace vxe_engine
