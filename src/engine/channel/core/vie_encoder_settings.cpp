// The channel encoder's settings, feedback and statistics: what the sub-interfaces pass down and
// what the coding and RTP/RTCP modules report back (the frame path is in vie_encoder.cpp).
#include <cstring>

#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_encoder.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/engine_clock.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// Protection methods of the coding module's SetVideoProtection.
constexpr int kProtectionNack = 0;
constexpr int kProtectionFec = 4;
constexpr int kProtectionNackFec = 5;
// Intra requests closer together than this are dropped.
constexpr int64_t kMinIntraRequestIntervalMs = 500;
// Intra request kinds: 0 asks for a key frame, 255 asks for one and counts an acknowledged
// I-frame request.
constexpr uint8_t kIntraRequestKey = 0;
constexpr uint8_t kIntraRequestAck = 255;
// Codec configuration bytes asked of the coding module.
constexpr int kCodecConfigBytes = 128;
// Bits of RTP header per packet, without and with the header extension (12 and 28 bytes).
constexpr uint32_t kRtpHeaderBits = 96;
constexpr uint32_t kRtpHeaderExtBits = 224;
// The corrected target rate never falls below this (kbit/s).
constexpr uint32_t kMinTargetKbit = 16;
// The channel type whose packets carry no overhead correction.
constexpr uint8_t kChannelTypeNoOverhead = 2;

}  // namespace

#define ENC_TRACE(level, ...) VXE_TRACE(kTraceKindGeneral, (level), TraceId(), __VA_ARGS__)

// ---- Codec list and encoder options
// --------------------------------------------------------------

uint8_t ViEEncoder::NumberOfCodecs() {
  return VideoCodingModule::NumberOfCodecs();
}

uint32_t ViEEncoder::IsSupportHardCodec() {
  return VideoCodingModule::IsSupportHardCodec();
}

int ViEEncoder::GetCodec(uint8_t listIndex, VideoCodec &codec) {
  ENC_TRACE(kTraceInfo, "listIndex: %d", listIndex);
  if (VideoCodingModule::Codec(listIndex, &codec) != 0) {
    ENC_TRACE(kTraceError, "Could not get codec");
    return -1;
  }
  return 0;
}

// The three H.264 options share one failure text.
int ViEEncoder::EnableH264ComplexityControlQP(int bControlQP) {
  ENC_TRACE(kTraceInfo, "bControlQP: %d", bControlQP);
  return H264OptionResult(_vcm != nullptr ? _vcm->EnableComplexityControlQP(bControlQP) : -1);
}

int ViEEncoder::EnableH264FastMode(int bFastMode) {
  ENC_TRACE(kTraceInfo, "bFastMode: %d", bFastMode);
  return H264OptionResult(_vcm != nullptr ? _vcm->EnableFastMode(bFastMode) : -1);
}

int ViEEncoder::SetH264ThreadNumber(int iThreadNumber) {
  ENC_TRACE(kTraceInfo, "iThreadNumber: %d", iThreadNumber);
  return H264OptionResult(_vcm != nullptr ? _vcm->SetThreadNumber(iThreadNumber) : -1);
}

int ViEEncoder::H264OptionResult(int iResult) {
  if (iResult == 0) return 0;
  ENC_TRACE(kTraceError, "Could not get codec");
  return -1;
}

int ViEEncoder::RegisterExternalEncoder(VideoEncoder *encoder, uint8_t pltype, int internalSource) {
  ENC_TRACE(kTraceInfo, "pltype %u, internalSource:%d", pltype, internalSource);
  if (encoder == nullptr) {
    ENC_TRACE(kTraceError, "encoder == NULL");
    return -1;
  }
  if (_vcm == nullptr || _vcm->RegisterExternalEncoder(encoder, pltype, internalSource) != 0) {
    ENC_TRACE(kTraceError, "Could not register external encoder");
    return -1;
  }
  return 0;
}

int ViEEncoder::DeRegisterExternalEncoder(uint8_t pltype) {
  ENC_TRACE(kTraceInfo, "pltype %u", pltype);
  if (_vcm == nullptr || _rtpRtcp == nullptr) return -1;
  VideoCodec current;
  std::memset(&current, 0, sizeof(current));
  const bool bHaveCodec = _vcm->SendCodec(&current) == 0;
  if (bHaveCodec) current.startBitrate = _vcm->Bitrate();
  if (_vcm->RegisterExternalEncoder(nullptr, pltype, 0) != 0) {
    ENC_TRACE(kTraceError, "Could not deregister external encoder");
    return -1;
  }
  if (bHaveCodec && current.plType == pltype &&
      _vcm->RegisterSendCodec(&current, _numberOfCores, _rtpRtcp->MaxDataPayloadLength()) != 0) {
    ENC_TRACE(kTraceError, "Could not use internal encoder");
    return -1;
  }
  return 0;
}

int ViEEncoder::GetCodecConfigParameters(uint8_t *buffer, uint8_t &length) {
  ENC_TRACE(kTraceInfo, "%s", "");
  const int iRet = (_vcm == nullptr || buffer == nullptr)
                       ? -1
                       : _vcm->CodecConfigParameters(buffer, kCodecConfigBytes);
  if (iRet < 0 || iRet > kCodecConfigBytes) {
    length = 0;
    ENC_TRACE(kTraceError, "Could not get config parameters");
    return -1;
  }
  length = static_cast<uint8_t>(iRet);
  return 0;
}

int ViEEncoder::SendCodecStatistics(uint32_t &keyFrames, uint32_t &deltaFrames) {
  ENC_TRACE(kTraceInfo, "SendCodecStatistics");
  VCMFrameCount stCount = {0, 0};
  if (_vcm != nullptr) (void)_vcm->SentFrameCount(stCount);
  keyFrames = stCount.numKeyFrames;
  deltaFrames = stCount.numDeltaFrames;
  return 0;
}

int ViEEncoder::SetResizeMode(int mode) {
  _resizeMode.store(mode);
  return 0;
}

int ViEEncoder::ScaleInputImage(int enable) {
  ENC_TRACE(kTraceInfo, "(enable %d)", enable);
  if (_vpm != nullptr)
    _vpm->SetInputFrameResampleMode(enable == 1 ? channel::kBiLinear : channel::kNoRescaling);
  return 0;
}

// ---- Protection ---------------------------------------------------------------------------------

int ViEEncoder::UpdateProtectionMethod() {
  ENC_TRACE(kTraceInfo, "UpdateProtectionMethod");
  if (_vcm == nullptr || _rtpRtcp == nullptr) return -1;
  int iFec = 0;
  uint8_t ucRed = 0;
  uint8_t ucFecType = 0;
  (void)_rtpRtcp->GenericFECStatus(iFec, ucRed, ucFecType);
  const int iFecOn = iFec != 0 ? 1 : 0;
  const int iNackOn = _rtpRtcp->NACK() != 0 ? 1 : 0;
  if (iFecOn == _fecEnabled.load() && iNackOn == _nackEnabled.load()) return 0;
  _fecEnabled.store(iFecOn);
  _nackEnabled.store(iNackOn);

  int iResult = 0;
  if (iFecOn != 0 && iNackOn != 0) {
    iResult = _vcm->SetVideoProtection(kProtectionNackFec, 1);
  } else {
    iResult = _vcm->SetVideoProtection(kProtectionFec, iFecOn);
    if (iResult == 0) iResult = _vcm->SetVideoProtection(kProtectionNack, iNackOn);
    if (iResult == 0) iResult = _vcm->SetVideoProtection(kProtectionNackFec, 0);
  }
  if (iResult != 0) {
    ENC_TRACE(kTraceWarning, "iRet %d", iResult);
    return -1;
  }
  if (iFecOn == 0 && iNackOn == 0) return _vcm->RegisterProtectionCallback(nullptr) != 0 ? -1 : 0;

  ENC_TRACE(kTraceInfo, "FEC status %d", iFecOn);
  (void)_vcm->RegisterProtectionCallback(this);
  VideoCodec current;
  std::memset(&current, 0, sizeof(current));
  if (_vcm->SendCodec(&current) != 0) return 0;  // no codec yet: it takes effect with the first
  current.startBitrate = _vcm->Bitrate();
  if (_vcm->RegisterSendCodec(&current, _numberOfCores, _rtpRtcp->MaxDataPayloadLength()) != 0) {
    ENC_TRACE(kTraceError, "Failed to update Sendcodec when enabling FEC");
    return -1;
  }
  return 0;
}

int ViEEncoder::ViEEncSetEncInitBitrate(int iInitBitrate) {
  if (_fecEnabled.load() == 0) {
    ENC_TRACE(kTraceWarning,
              "fec not enabled in SetEncInitBitrate! not need to set enc init bitrate!");
    return 0;
  }
  if (_vcm == nullptr) return -1;
  (void)_vcm->RegisterProtectionCallback(this);
  if (_vcm->SetEncInitBitrate(iInitBitrate) != 0) {
    ENC_TRACE(kTraceError,
              "_vcm->SetEncInitBitrate fail in ViEEncoder::ViEEncSetEncInitBitrate! "
              "iInitBitrate: %d",
              iInitBitrate);
    return -1;
  }
  return 0;
}

int ViEEncoder::SetFecType(FECMethod fecType) {
  ENC_TRACE(kTraceInfo, "fecType %d", static_cast<int>(fecType));
  if (_vcm != nullptr) (void)_vcm->SetFecType(static_cast<int>(fecType));
  return 0;
}

int ViEEncoder::EnableMultiFrameSEC(uint32_t enable) {
  ENC_TRACE(kTraceInfo, "EnableMultiFrameSEC %d", enable);
  if (_vcm != nullptr) (void)_vcm->EnableMultiFrameSEC(enable != 0 ? 1 : 0);
  return 0;
}

int ViEEncoder::SetVieEncodeFECLossRate(FECMethod fecType, float lossRate, uint16_t value) {
  if (_vcm == nullptr) return -1;
  return _vcm->SetCodecFECLossRate(static_cast<int>(fecType), lossRate, value);
}

int ViEEncoder::ProtectionRequest(uint8_t deltaFECRate, uint8_t nrdFECRate, uint8_t keyFECRate,
                                  int nack) {
  ENC_TRACE(kTraceDebug, "deltaFECRate: %u, keyFECRate: %u, nack: %d", deltaFECRate, keyFECRate,
            nack);
  if (_vcm == nullptr || _vcm->SetInitFecFactor(keyFECRate, deltaFECRate, nrdFECRate) != 0)
    ENC_TRACE(kTraceWarning, "set initial fec factor to mediaOpt failed!!");
  if (_rtpRtcp == nullptr || _rtpRtcp->SetFECCodeRate(keyFECRate, deltaFECRate, nrdFECRate) != 0)
    ENC_TRACE(kTraceError, "Could not update FEC code rate");
  return 0;
}

int ViEEncoder::SetTargetMtu(uint16_t mtu) {
  ENC_TRACE(kTraceInfo, "dynamicly change MTU to %d", mtu);
  if (_rtpRtcp == nullptr || _rtpRtcp->SetTargetMtu(mtu) != 0)
    ENC_TRACE(kTraceError, "Could not update MTU setting");
  return 0;
}

int ViEEncoder::SetTargetMediaNum(uint8_t media, uint8_t mediaNRD, uint8_t keyFrm) {
  ENC_TRACE(kTraceInfo, "dynamicly change media %d mediaNRD %d keyFrm %d", media, mediaNRD, keyFrm);
  if (_rtpRtcp == nullptr || _rtpRtcp->SetTargetMediaNum(media, mediaNRD, keyFrm) != 0)
    ENC_TRACE(kTraceError, "Could not update target media %d mediaNRD %d byTagetMediaNumKeyFrm %d",
              media, mediaNRD, keyFrm);
  return 0;
}

int ViEEncoder::SetTargetMultiFrameNum(uint8_t num) {
  ENC_TRACE(kTraceInfo, "dynamicly change multiframe num to %d", num);
  if (_rtpRtcp == nullptr || _rtpRtcp->SetTargetMultiFrameNum(num) != 0)
    ENC_TRACE(kTraceError, "Could not update multiframe num to %d", num);
  return 0;
}

int ViEEncoder::SetFecDecisionCause(uint8_t filterLoss, uint8_t maxContinueLoss) {
  ENC_TRACE(kTraceInfo, "Fec filterloss to %d maxcontinuelosspackets %d", filterLoss,
            maxContinueLoss);
  if (_rtpRtcp == nullptr || _rtpRtcp->SetFECChoiceCause(filterLoss, maxContinueLoss) != 0)
    ENC_TRACE(kTraceError, "Could not update fec choice cause!!");
  return 0;
}

// ---- Feedback -----------------------------------------------------------------------------------

int ViEEncoder::SendStatistics(uint32_t bitRate, uint32_t frameRate) {
  CriticalSectionScoped lock(_callbackCritsect);
  if (_codecObserver != nullptr) {
    ENC_TRACE(kTraceInfo, "bitrate %u, framerate %u", bitRate, frameRate);
    _codecObserver->OutgoingRate(_channelId, frameRate, bitRate);
  }
  return 0;
}

void ViEEncoder::OnSLIReceived(int32_t, uint8_t pictureId) {
  _sliPictureId.store(pictureId);
  _sliReceived.store(1);
}

void ViEEncoder::OnRPSIReceived(int32_t, uint64_t pictureId) {
  _rpsiPictureId.store(pictureId);
  _rpsiReceived.store(1);
}

void ViEEncoder::OnReceivedIntraFrameRequest(int32_t, uint8_t frameType) {
  const int64_t llNow = EngineNowMs();
  {
    CriticalSectionScoped lock(_dataCritsect);
    if (_timeLastIntraRequestMs != kNoIntraRequest &&
        llNow < _timeLastIntraRequestMs + kMinIntraRequestIntervalMs) {
      ENC_TRACE(kTraceWarning,
                "Not encoding new intra due to timing! _timeLastIntraRequestMs:%lld, "
                "MillisecondTimestamp:%lld ",
                static_cast<long long>(_timeLastIntraRequestMs), static_cast<long long>(llNow));
      return;
    }
    _timeLastIntraRequestMs = llNow;
  }
  FrameType eType = static_cast<FrameType>(frameType);
  if (frameType == kIntraRequestKey) {
    eType = kVideoFrameKey;
  } else if (frameType == kIntraRequestAck) {
    uint16_t usCount = _usAckIFrameCnt.load();
    while (usCount != 0xFFFF &&
           !_usAckIFrameCnt.compare_exchange_weak(usCount, static_cast<uint16_t>(usCount + 1))) {
    }
    eType = kVideoFrameKey;
  }
  if (_vcm != nullptr) (void)_vcm->FrameTypeRequest(eType);
}

void ViEEncoder::OnNetworkChanged(int32_t, uint32_t targetBitrateBps, uint32_t maxBitrateBps,
                                  uint8_t fractionLost, uint8_t residualPacketLoss,
                                  uint16_t continuePacketLossMax, uint16_t in2Frm, uint16_t in3Frm,
                                  uint8_t residuaFrameLoss, uint16_t rttMs, uint16_t bwEstMinKbit,
                                  uint16_t bwEstMaxKbit, int extra) {
  (void)NetworkChanged(targetBitrateBps, maxBitrateBps, fractionLost, residualPacketLoss,
                       continuePacketLossMax, in2Frm, in3Frm, residuaFrameLoss, rttMs, bwEstMinKbit,
                       bwEstMaxKbit, extra);
}

int ViEEncoder::NetworkChanged(uint32_t targetBitrateBps, uint32_t maxBitrateBps,
                               uint8_t fractionLost, uint8_t residualPacketLoss,
                               uint16_t continuePacketLossMax, uint16_t in2Frm, uint16_t in3Frm,
                               uint8_t residuaFrameLoss, uint16_t rttMs, uint16_t bwEstMinKbit,
                               uint16_t bwEstMaxKbit, int extra) {
  ENC_TRACE(kTraceInfo,
            "(minBitrateBps: %u, maxBitrateBps: %u,fractionLost: %u, rttMs: %u, bwEstMinKbit: %u, "
            "bwEstMaxKbit: %u, enableLRF %d",
            targetBitrateBps, maxBitrateBps, fractionLost, rttMs, bwEstMinKbit, bwEstMaxKbit, 0);
  if (_vcm == nullptr) return -1;
  const int iRet = _vcm->SetChannelParameters(targetBitrateBps / 1000, fractionLost,
                                              residualPacketLoss, continuePacketLossMax, in2Frm,
                                              in3Frm, residuaFrameLoss, rttMs, extra, 0);
  const int iArs = _arsEnabled.load();
  SendTargetBitrate *pCallback = _targetBitrateCb.load();
  if (iArs != 0 && iRet == 0 && pCallback != nullptr)
    (void)pCallback->SetTargetBitrate(targetBitrateBps, iArs, _complementVideoArs.load());
  return iRet;
}

int ViEEncoder::OnReceivedDropFrameRequest(int) {
  return _vcm != nullptr ? _vcm->SetDropFrameFlag() : -1;
}

int ViEEncoder::SendKeyFrame() {
  ENC_TRACE(kTraceInfo, "SendKeyFrame");
  return _vcm != nullptr ? _vcm->FrameTypeRequest(kVideoFrameKey) : -1;
}

int ViEEncoder::OnReceivedRefFrameRequest(int16_t ref) {
  return _vcm != nullptr ? _vcm->SetNextFrameRef(ref) : -1;
}

// ---- Observer and filter ------------------------------------------------------------------------

int ViEEncoder::RegisterCodecObserver(ViEEncoderObserver *observer) {
  CriticalSectionScoped lock(_callbackCritsect);
  if (observer != nullptr) {
    ENC_TRACE(kTraceInfo, "observer added");
    if (_codecObserver != nullptr) {
      ENC_TRACE(kTraceError, "observer already set.");
      return -1;
    }
    _codecObserver = observer;
    return 0;
  }
  if (_codecObserver == nullptr) {
    ENC_TRACE(kTraceInfo, "observer does not exist.");
    return -1;
  }
  ENC_TRACE(kTraceInfo, "observer removed");
  _codecObserver = nullptr;
  return 0;
}

int ViEEncoder::RegisterEffectFilter(ViEEffectFilter *filter) {
  CriticalSectionScoped lock(_callbackCritsect);
  if (filter != nullptr) {
    ENC_TRACE(kTraceInfo, "register effect");
    if (_effectFilter != nullptr) {
      ENC_TRACE(kTraceError, "effect filter already added ");
      return -1;
    }
    _effectFilter = filter;
    return 0;
  }
  if (_effectFilter == nullptr) {
    ENC_TRACE(kTraceError, "no effect filter added");
    return -1;
  }
  ENC_TRACE(kTraceInfo, "deregister effect filter");
  _effectFilter = nullptr;
  return 0;
}

// ---- ARS and coding-module switches
// ----------------------------------------------------------------

int ViEEncoder::EnableARS(int enable) {
  _arsEnabled.store(enable);
  return _vcm != nullptr ? _vcm->EnableARS(enable) : -1;
}

int ViEEncoder::EnableMotionDetect(int enable) {
  _motionDetect.store(enable);
  return 0;
}

int ViEEncoder::EnableEmptyFrame(int enable) {
  return _vcm != nullptr ? _vcm->EnableEmptyFrame(enable) : -1;
}

int ViEEncoder::EnableProtectionType(int enable) {
  return _vcm != nullptr ? _vcm->EnableProtectionType(enable) : -1;
}

int ViEEncoder::EnableCA(int enable) {
  if (_vpm != nullptr) (void)_vpm->EnableContentAnalysis(enable);
  return 0;
}

int ViEEncoder::EnableARSCtrlSize(int enable) {
  return _vcm != nullptr ? _vcm->EnableARSCtrlFrameSize(enable) : -1;
}

int ViEEncoder::EnableARSCtrlFps(int enable) {
  return _vcm != nullptr ? _vcm->EnableARSCtrlFrameRate(enable) : -1;
}

int ViEEncoder::EnableARSCtrlBR(int enable) {
  return _vcm != nullptr ? _vcm->EnableARSCtrlBitRate(enable) : -1;
}

int ViEEncoder::EnableARSCtrlFec(int enable) {
  return _vcm != nullptr ? _vcm->EnableARSCtrlFec(enable) : -1;
}

int ViEEncoder::EnableComplementVideoARS(int enable) {
  _complementVideoArs.store(enable);
  return _vcm != nullptr ? _vcm->EnableComplementVideoARS(enable) : -1;
}

int ViEEncoder::SetARSBitrateRange(uint32_t startBitrate, uint32_t maxBitrate,
                                   uint32_t minBitrate) {
  return _rtpRtcp != nullptr ? _rtpRtcp->SetARSBitrateRange(startBitrate, maxBitrate, minBitrate)
                             : -1;
}

int ViEEncoder::SetARSFramerateRange(uint32_t maxFramerate, uint32_t minFramerate) {
  return _vcm != nullptr ? _vcm->SetARSFramerateRange(maxFramerate, minFramerate) : -1;
}

int ViEEncoder::SetARSFramesizeRange(uint32_t count, uint32_t *widths, uint32_t *heights,
                                     uint32_t *minRates, uint32_t *maxRates) {
  return _vcm != nullptr ? _vcm->SetARSFramesizeRange(count, widths, heights, minRates, maxRates)
                         : -1;
}

int ViEEncoder::SetChrEncoderParams(int, _VXE_V_ENC_VCM_CHR_PARAMS *params) {
  if (params == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, 0, "NULL == pstChrEncParams");
    return -1;
  }
  if (_vcm != nullptr) (void)_vcm->SetChrEncoderParams(params);
  return 0;
}

int ViEEncoder::SetEncoderCb(VideoCodec &codec, uint32_t packetRate) {
  ENC_TRACE(kTraceInfo, "CodecType: %d, width: %u, height: %u, bitRate: %u", codec.codecType,
            codec.width, codec.height, codec.startBitrate);
  const uint32_t uiHeaderBits = _rtpExtHeader.load() != 0 ? kRtpHeaderExtBits : kRtpHeaderBits;
  const uint32_t uiRate = _channelType.load() == kChannelTypeNoOverhead ? 0 : packetRate;
  const uint32_t uiTarget = codec.startBitrate;
  uint64_t ullOverhead = static_cast<uint64_t>(uiHeaderBits) * uiRate / 1000;
  const uint64_t ullCap = static_cast<uint64_t>(uiTarget) * 20 / 100;
  if (ullOverhead > ullCap) ullOverhead = ullCap;
  if (uiTarget < ullOverhead) ullOverhead = uiTarget / 3;
  uint32_t uiNew = uiTarget - static_cast<uint32_t>(ullOverhead);
  if (uiNew < kMinTargetKbit) uiNew = kMinTargetKbit;
  codec.startBitrate = uiNew;
  return _vcm != nullptr ? _vcm->SetSendCodec(codec) : -1;
}

// ---- Statistics ---------------------------------------------------------------------------------

// The size of the pictures encoded: that of the last frame the coding module took. Pixel-buffer
// frames skip the pre-processing, so its output size says nothing about them; it stands in only
// until a frame was taken.
void ViEEncoder::PictureSize(VieStatusType type, uint32_t &width, uint32_t &height) {
  const uint64_t ullCoded = _codedSize.load();
  if (ullCoded != 0) {
    width = static_cast<uint32_t>(ullCoded >> 32);
    height = static_cast<uint32_t>(ullCoded);
    return;
  }
  width = _vpm->DecimatedWidth(type);
  height = _vpm->DecimatedHeight(type);
}

int ViEEncoder::GetCurEncStatus(VieStatusType type, uint32_t &width, uint32_t &height, uint32_t &a,
                                uint32_t &b, uint32_t &c) {
  if (_vpm == nullptr || _vcm == nullptr) return -1;
  PictureSize(type, width, height);
  int iFrameRate = 0;
  int iBitRate = 0;
  uint32_t uiThird = 0;
  const int iRet = _vcm->GetCurRate(type, iFrameRate, iBitRate, uiThird);
  if (iRet == 0) {
    a = static_cast<uint32_t>(iFrameRate);
    b = static_cast<uint32_t>(iBitRate);
    c = uiThird;
  }
  return iRet;
}

int ViEEncoder::GetEncChrDelay(uint32_t &maxDelay, uint32_t &minDelay, uint32_t &meanDelay,
                               uint32_t &lastDelay) {
  int iMax = 0, iMin = 0, iMean = 0, iLast = 0;
  if (_vcm != nullptr) (void)_vcm->GetCurDelay(iMax, iMin, iMean, iLast);
  maxDelay = static_cast<uint32_t>(iMax);
  minDelay = static_cast<uint32_t>(iMin);
  meanDelay = static_cast<uint32_t>(iMean);
  lastDelay = static_cast<uint32_t>(iLast);
  return 0;
}

int ViEEncoder::GetChrEncoderStatistics(::VXE_V_ENC_CHR_ENCODE_STATISTICS *stats) {
  if (stats == nullptr || _vcm == nullptr || _vpm == nullptr) return -1;
  VideoCodec current;
  std::memset(&current, 0, sizeof(current));
  (void)GetEncoder(current);
  PictureSize(kVieStatusCurrent, stats->uiImageWidth, stats->uiImageHeight);
  stats->uiBeforePreProcessFrmCnt = static_cast<uint32_t>(_deliveredFrames.load());
  int iArs = 0;
  (void)_vcm->GetCurArsSet(iArs);
  const uint32_t uiArs = iArs > 0 ? static_cast<uint32_t>(iArs) : 0u;
  stats->uiEncMaxBitRateSet = current.maxBitrate;
  stats->uiEncMinBitRateSet = current.minBitrate < uiArs ? current.minBitrate : uiArs;
  stats->uiEstimateBitrate = uiArs;
  // The coding module's own record; its figures fill the rest of the channel's.
  VXE_V_ENC_CHR_ENCODE_STATISTICS stCoding;
  std::memset(&stCoding, 0, sizeof(stCoding));
  (void)_vcm->GetChrEncoderStatistics(&stCoding);
  stats->uiEncFrameCounts = stCoding.uiEncFrameCounts;
  stats->uiEncBytesOut = stCoding.uiEncBytesOut;
  stats->uiEncCurrentBitRateSet = stCoding.uiEncCurrentBitRateSet;
  stats->uiMeanEncodeDelay = stCoding.uiMeanEncodeDelay;
  stats->uiCurrentChannelEncodeDelay = stCoding.uiCurrentEncodeDelay;
  stats->uiSndFirFrameCount = stCoding.uiSndFirFrameCount;
  stats->uiEncOverTimeCnt = stCoding.uiEncOverTimeCnt;
  stats->uiAfterPreProcessFrmCnt = stCoding.uiFramesAdded;
  return 0;
}

int ViEEncoder::GetEncodingFpsAndRate(uint32_t intervalMs, uint8_t &fps, uint16_t &rateKbps,
                                      uint16_t &ackIFrames) {
  ENC_TRACE(kTraceInfo, "_usAckIFrameCnt:%d", _usAckIFrameCnt.load());
  ackIFrames = _usAckIFrameCnt.load();
  return _vcm != nullptr ? _vcm->GetEncodingFpsAndRate(intervalMs, fps, rateKbps) : -1;
}

// ---- Hooks --------------------------------------------------------------------------------------

int ViEEncoder::ReplaceHook(CriticalSectionWrapper *pLock, DataHook **ppSlot, DataHook *pHook) {
  DataHook *pOld = nullptr;
  {
    CriticalSectionScoped lock(pLock);
    pOld = *ppSlot;
    *ppSlot = pHook;
  }
  if (pOld == nullptr || pOld == pHook || _hookCalls.WaitIdle(pOld)) return 0;
  ENC_TRACE(kTraceError, "a frame was still inside the replaced hook %p",
            static_cast<void *>(pOld));
  return -1;
}

int ViEEncoder::RegisterEncInputDataHook(DataHook &hook) {
  return ReplaceHook(_callbackCritsect, &_encInputHook, &hook);
}

int ViEEncoder::DeregisterEncInputDataHook() {
  return ReplaceHook(_callbackCritsect, &_encInputHook, nullptr);
}

int ViEEncoder::RegisterEncOutputDataHook(DataHook &hook) {
  return ReplaceHook(_encOutputCritsect, &_encOutputHook, &hook);
}

int ViEEncoder::DeregisterEncOutputDataHook() {
  return ReplaceHook(_encOutputCritsect, &_encOutputHook, nullptr);
}

int ViEEncoder::SetEncInPreRecord(DataHook *hook) {
  return ReplaceHook(_callbackCritsect, &_encInPreRecord, hook);
}

int ViEEncoder::SetEncOutPreRecord(DataHook *hook) {
  _encOutPreRecord.store(hook);
  return 0;
}

// ---- Processing-module settings
// -------------------------------------------------------------------

int ViEEncoder::SetImageScaleType(channel::VideoFrameResampling mode) {
  if (_vpm != nullptr) _vpm->SetInputFrameResampleMode(mode);
  return 0;
}

int ViEEncoder::SetUpResampleCallback(ViEUpResample *callback) {
  if (_vpm != nullptr) _vpm->SetUpResampleCallback(callback);
  return 0;
}

int ViEEncoder::EnableMirrorLeftRight(int enable) {
  if (_vpm != nullptr) (void)_vpm->EnableMirrorLeftRight(enable);
  return 0;
}

int ViEEncoder::RegisterFramerateCB(channel::SetTargetFramerateCB *callback) {
  return _vpm != nullptr ? _vpm->RegisterFramerateCB(callback) : -1;
}

void ViEEncoder::SetEnable16BitCrop(int8_t enable) {
  if (_vpm != nullptr) (void)_vpm->SetEnable16BitCrop(enable);
}

// ---- Coding-module pass-throughs
// ------------------------------------------------------------------

int ViEEncoder::SetSessionStarting(int starting) {
  return _vcm != nullptr ? _vcm->SetSessionStarting(starting) : -1;
}

int ViEEncoder::SetConferenceStatus(int status) {
  return _vcm != nullptr ? _vcm->SetConferenceStatus(status) : -1;
}

int ViEEncoder::ResetEncoder() {
  return _vcm != nullptr ? _vcm->ResetEncoder() : -1;
}

int ViEEncoder::GetVideoCodecSps(uint8_t *buffer, uint32_t size, uint32_t *length) {
  return _vcm != nullptr ? _vcm->GetVideoCodecSps(buffer, size, length) : -1;
}

int ViEEncoder::RegSpecialSource(SpecialSourceModule *source) {
  return _vcm != nullptr ? _vcm->RegSpecialSource(source) : -1;
}

int ViEEncoder::StopEncoding() {
  ENC_TRACE(kTraceInfo, "StopEncoding");
  return _vcm != nullptr ? _vcm->StopEncoding() : -1;
}

void ViEEncoder::SetSkipFrameFlag(int8_t flag) {
  if (_vcm != nullptr) (void)_vcm->SetSkipFrameFlag(flag);
}

void ViEEncoder::SetChannelDataType(int type) {
  _bDataChannel.store(type);
  if (_vcm != nullptr) (void)_vcm->SetChannelDataType(type);
}

int ViEEncoder::SetEncSrc(int src) {
  if (src < -1 || src > 1) return -1;
  _encSrc.store(src);
  return 0;
}

int ViEEncoder::GetEncSrc(int *src) {
  if (src == nullptr) return -1;
  *src = _encSrc.load();
  return 0;
}

int ViEEncoder::SetTargetBitrateCb(SendTargetBitrate *callback) {
  _targetBitrateCb.store(callback);
  return 0;
}

void ViEEncoder::SetChannelSnapshot(int snapshot) {
  _channelSnapshot.store(snapshot);
}

void ViEEncoder::MarkRtpExtHeaderFlag(int flag) {
  _rtpExtHeader.store(flag);
}

void ViEEncoder::MarkChannelType(uint8_t type) {
  _channelType.store(type);
}

}  // namespace vxe_engine
