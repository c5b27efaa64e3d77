#include "engine/coding/video_coding_module.h"

#include <algorithm>
#include <new>

#include "engine/coding/media_optimization.h"

#include "engine/transport/rtp_rtcp/rtp_rtcp_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr uint32_t kSocketBacklogDrop = 26000;
constexpr int64_t kSkipPeriodMs = 200;
constexpr int64_t kSkipLagMs = 421;
constexpr uint32_t kSkipMinInputRate = 6;
constexpr uint32_t kNoDataPeriods = 5;
constexpr uint32_t kRuntimeCores = 2;
constexpr uint32_t kRuntimePayload = 1024;

}  // namespace

VideoCodingModule *VideoCodingModule::Create(int iId, int iChannelType) {
  return Create(iId, iChannelType, new (std::nothrow) VCMMediaOptimization(iId));
}

VideoCodingModule *VideoCodingModule::Create(int iId, int iChannelType,
                                             VCMMediaOptimizationInterface *pMediaOpt) {
  if (pMediaOpt == nullptr) return nullptr;
  VideoCodingModuleImpl *pModule =
      new (std::nothrow) VideoCodingModuleImpl(iId, iChannelType, pMediaOpt);
  if (pModule == nullptr) delete pMediaOpt;
  return pModule;
}

void VideoCodingModule::Destroy(VideoCodingModule *pModule) {
  delete pModule;
}

int VideoCodingModule::Codec(uint8_t ucListId, VideoCodec *pCodec) {
  if (pCodec == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, -1, "codec == NULL");
    return kVcmParameterError;
  }
  return VCMCodecDataBase::Codec(ucListId, pCodec);
}

int VideoCodingModule::Codec(VideoCodecType eType, VideoCodec *pCodec) {
  if (pCodec == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, -1, "codec == NULL");
    return kVcmParameterError;
  }
  return VCMCodecDataBase::Codec(eType, pCodec);
}

int VideoCodingModule::IsH264KeyFrame(const uint8_t *pucData, int iLength) {
  if (pucData == nullptr || iLength <= 2) return 0;
  for (int i = 0; i <= iLength - 4; ++i) {
    if (pucData[i] != 0 || pucData[i + 1] != 0) continue;
    int iHeader = -1;
    if (pucData[i + 2] == 1)
      iHeader = i + 3;
    else if (pucData[i + 2] == 0 && pucData[i + 3] == 1)
      iHeader = i + 4;
    if (iHeader < 0) continue;
    if (iHeader >= iLength) return 0;
    return (pucData[iHeader] & 0x1F) == 7 ? 1 : 0;
  }
  return 0;
}

VideoCodingModuleImpl::VideoCodingModuleImpl(int iId, int iChannelType,
                                             VCMMediaOptimizationInterface *pMediaOpt)
    : m_iId(iId),
      m_iChannelType(iChannelType),
      m_pSendLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pEncoderLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_pFrameTypeLock(CriticalSectionWrapper::CreateCriticalSection()),
      m_codecDataBase(iId),
      m_encodedFrameCallback(iId),
      m_pMediaOpt(pMediaOpt),
      m_receiveSide(iId) {}

VideoCodingModuleImpl::~VideoCodingModuleImpl() {
  {
    CriticalSectionScoped lock(m_pSendLock);
    CriticalSectionScoped encoderLock(m_pEncoderLock);
    m_codecDataBase.Reset();
    m_pEncoder = nullptr;
  }
  delete m_pMediaOpt;
  delete m_pFrameTypeLock;
  delete m_pEncoderLock;
  delete m_pSendLock;
}

int VideoCodingModuleImpl::InitializeSender() {
  CriticalSectionScoped lock(m_pSendLock);
  CriticalSectionScoped encoderLock(m_pEncoderLock);
  m_codecDataBase.ResetSender();
  m_pEncoder = nullptr;
  m_encodedFrameCallback.SetTransportCallback(nullptr);
  m_pMediaOpt->SetEncodingData(kVideoCodecUnknown, 0, 0, 0, 0, 0, 0, 0);
  m_pMediaOpt->Reset();
  return 0;
}

int VideoCodingModuleImpl::ResetEncoder() {
  CriticalSectionScoped lock(m_pSendLock);
  CriticalSectionScoped encoderLock(m_pEncoderLock);
  return m_pEncoder != nullptr ? m_pEncoder->Reset() : 0;
}

int VideoCodingModuleImpl::RegisterSendCodec(const VideoCodec *pCodec, uint32_t uiNumberOfCores,
                                             uint32_t uiMaxPayloadSize) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "RegisterSendCodec()");
  CriticalSectionScoped lock(m_pSendLock);
  if (pCodec == nullptr) return kVcmParameterError;
  const int iRet = m_codecDataBase.RegisterSendCodec(pCodec, uiNumberOfCores, uiMaxPayloadSize);
  if (iRet < 0) {
    VXE_TRACE(
        kTraceKindModule, kTraceError, m_iId,
        "RegisterSendCodec failed. CodecType: %d numberOfCores: %d maxPayloadSize: %d ret: %d",
        pCodec->codecType, uiNumberOfCores, uiMaxPayloadSize, iRet);
    return iRet;
  }
  VideoCodec stCodec = *pCodec;
  if (m_iEncodingStarted.load() != 0)
    ConfigEncoder(stCodec);
  else
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Encoder is not started,save params");
  m_eCodecType = pCodec->codecType;
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "bUsing360p: %u", pCodec->bUsing360p);
  m_pMediaOpt->SetEncodingData(pCodec->codecType, pCodec->maxBitrate, pCodec->maxFramerate,
                               pCodec->startBitrate, pCodec->width, pCodec->height,
                               pCodec->effectPriority, pCodec->bUsing360p);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "#slice_header# codectype %d  enableMultilayer %d  multilayer number %u",
            pCodec->codecType, pCodec->specific.h264.multilayerMode != 0 ? 1 : 0,
            pCodec->specific.h264.multilayerMode != 0
                ? (pCodec->specific.h264.referenceLayerNum & 0xFF)
                : 0);
  m_pMediaOpt->SetMtu(uiMaxPayloadSize);
  return 0;
}

int VideoCodingModuleImpl::ConfigEncoder(VideoCodec &stCodec) {
  VCMGenericEncoder *pEncoder = nullptr;
  for (;;) {
    CriticalSectionScoped encoderLock(m_pEncoderLock);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "ConfigEncoder");
    pEncoder = m_codecDataBase.SetEncoder(&stCodec, &m_encodedFrameCallback);
    m_pEncoder = pEncoder;
    if (pEncoder == nullptr && stCodec.plType != m_codecDataBase.ExternalPayloadType() &&
        stCodec.codecType == kVideoCodecH264Hard) {
      VXE_TRACE(kTraceKindKeyEvent, kTraceWarning, m_iId,
                "===hardware encoder create failed,now switch to create software encoder!");
      stCodec.codecType = kVideoCodecH264Soft;
      // The software codec becomes the send codec.
      m_codecDataBase.RegisterSendCodec(&stCodec, m_codecDataBase.NumberOfCores(),
                                        m_codecDataBase.MaxPayloadSize());
      m_eCodecType = kVideoCodecH264Soft;
      continue;
    }
    break;
  }
  if (pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Failed to initialize encoder");
    return kVcmEncoderNotCreated;
  }
  if (m_bChrPending) {
    pEncoder->SetChrEncoderParams(&m_stChrParams);
    m_bChrPending = false;
  }
  if (pEncoder->InternalSource() == 0)
    pEncoder->EnableComplexityControlQP(m_iComplexityControlQP.load());
  return 0;
}

int VideoCodingModuleImpl::SendCodec(VideoCodec *pCodec) {
  CriticalSectionScoped lock(m_pSendLock);
  if (pCodec == nullptr) return kVcmParameterError;
  const int iRet = m_codecDataBase.SendCodec(pCodec);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "CodecType : %d, plName : %.32s, Codec : %d",
            pCodec->codecType, pCodec->plName, pCodec->plType);
  return iRet;
}

VideoCodecType VideoCodingModuleImpl::SendCodec() {
  CriticalSectionScoped lock(m_pSendLock);
  return m_codecDataBase.SendCodec();
}

int VideoCodingModuleImpl::RegisterExternalEncoder(VideoEncoder *pEncoder, uint8_t ucPayloadType,
                                                   int iInternalSource) {
  CriticalSectionScoped lock(m_pSendLock);
  if (pEncoder != nullptr)
    return m_codecDataBase.RegisterExternalEncoder(pEncoder, ucPayloadType, iInternalSource);
  CriticalSectionScoped encoderLock(m_pEncoderLock);
  int iWasSendCodec = 0;
  const int iRet = m_codecDataBase.DeRegisterExternalEncoder(ucPayloadType, iWasSendCodec);
  if (iWasSendCodec != 0) m_pEncoder = nullptr;
  return iRet;
}

int VideoCodingModuleImpl::CodecConfigParameters(uint8_t *pucBuffer, int iSize) {
  CriticalSectionScoped lock(m_pSendLock);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "size: %d", iSize);
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "failed");
    return kVcmUninitialized;
  }
  return m_pEncoder->CodecConfigParameters(pucBuffer, iSize);
}

uint32_t VideoCodingModuleImpl::Bitrate() {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "failed");
    return 0;
  }
  return m_pEncoder->BitRate();
}

uint32_t VideoCodingModuleImpl::FrameRate() {
  CriticalSectionScoped lock(m_pSendLock);
  return m_pEncoder != nullptr ? m_pEncoder->FrameRate() : 0;
}

int VideoCodingModuleImpl::SetEncInitBitrate(int iBitrate) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "iInitBitrate: %d", iBitrate);
  CriticalSectionScoped lock(m_pSendLock);
  if (m_codecDataBase.SetEncInitBitrate(iBitrate) < 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "_codecDataBase.SetEncInitBitrate fail in VideoCodingModuleImpl::SetEncInitBitrate!");
    return -1;
  }
  return 0;
}

int VideoCodingModuleImpl::SetChannelParameters(uint32_t uiAvailableBandWidth, uint8_t ucLossRate,
                                                uint8_t ucResidualPacketLoss,
                                                uint16_t usContinuePacketLossMax, uint16_t usIn2Frm,
                                                uint16_t usIn3Frm, uint8_t ucResidualFrameLoss,
                                                uint32_t uiRtt, int iForceUpdate,
                                                int iUseRefSettings) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "SetChannelParameters()");
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "availableBandWidth: %d lossRate: %d residualPacketLoss: %d continuePacketLossMax: %d "
            "in2Frm %d in3Frm %d residuaFrameLoss: %d RTT: %d",
            uiAvailableBandWidth, ucLossRate, ucResidualPacketLoss, usContinuePacketLossMax,
            usIn2Frm, usIn3Frm, ucResidualFrameLoss, uiRtt);
  CriticalSectionScoped lock(m_pSendLock);
  const int iFirst = m_iFirstRateUpdate;
  m_iFirstRateUpdate = 0;
  if (m_iArsEnabled.load() == 0 && iForceUpdate == 0) return 0;
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Not initaialized");
    return kVcmUninitialized;
  }
  m_iCpuOnlyUpdate = 0;
  uint8_t ucLoss = ucLossRate;
  if (!m_bFrameSizeList) {
    const uint32_t uiBitRate = m_pMediaOpt->SetTargetRates(
        uiAvailableBandWidth, &ucLoss, usContinuePacketLossMax, usIn2Frm, usIn3Frm, uiRtt);
    return SetEncoderNetParameters(ucLoss, uiBitRate, iFirst, 0);
  }
  // The frame-size list picks size and frame rate from the rate.
  const uint32_t uiBitRate = m_pMediaOpt->SetTargetRatesNew(
      uiAvailableBandWidth, &ucLoss, usContinuePacketLossMax, usIn2Frm, usIn3Frm, uiRtt);
  uint16_t usWidth = 0;
  uint16_t usHeight = 0;
  uint8_t ucFrameRate = 0;
  m_qmResolution.SelectResolution(static_cast<uint16_t>(std::min<uint32_t>(uiBitRate, 0xFFFF)),
                                  usWidth, usHeight, ucFrameRate);
  m_uiListFrameRate = ucFrameRate;
  if (m_pEncoder->InternalSource() != 0) {
    VideoCodec stCopy = *m_codecDataBase.GetSendCodec();
    stCopy.width = usWidth;
    stCopy.height = usHeight;
    stCopy.maxFramerate = ucFrameRate;
    stCopy.startBitrate = uiBitRate;
    int iRet = 0;
    {
      CriticalSectionScoped encoderLock(m_pEncoderLock);
      iRet = m_pEncoder->InitEncode(&stCopy, kRuntimeCores, kRuntimePayload, iUseRefSettings);
    }
    if (iRet < 0) {
      // The encoder keeps its old settings: say so rather than report success.
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "SetRates failed.bitrate %u framerate %u Error:%d", uiBitRate, ucFrameRate, iRet);
      return iRet;
    }
    m_codecDataBase.RegisterSendCodec(&stCopy, kRuntimeCores, kRuntimePayload);
    return 0;
  }
  if (m_pQmCallback != nullptr) m_pQmCallback->SetVideoQMSettings(ucFrameRate, usWidth, usHeight);
  return SetEncoderNetParameters(ucLoss, uiBitRate, iFirst, 0);
}

int VideoCodingModuleImpl::SetEncoderNetParameters(uint8_t ucLossRate, uint32_t uiBitRate,
                                                   int iFirst, int iCpuOnly) {
  uint32_t uiFrameRate = m_pMediaOpt->TargetFrameRate();
  if (iFirst != 0) uiFrameRate = m_pMediaOpt->ConfiguredFrameRate();
  // With a frame-size list, the list's choice of this update sets the frame rate.
  if (m_bFrameSizeList && m_iArsEnabled.load() != 0 && m_uiListFrameRate != 0)
    uiFrameRate = m_uiListFrameRate;
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_encoder = NULL");
    return kVcmUninitialized;
  }
  m_pEncoder->SetPacketLoss(ucLossRate);
  if (uiBitRate == 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "No need to update rate");
    return 3;
  }
  if (iCpuOnly != 0) {
    if (!m_pMediaOpt->IsCPUChangedFps()) return 0;
    uint32_t uiCpuRate = static_cast<uint32_t>(
        m_pMediaOpt->GetPerFrameBitrate() * static_cast<float>(uiFrameRate) + 0.5f);
    if (m_eCodecType == kVideoCodecH263)
      uiCpuRate = std::min<uint32_t>(std::max<uint32_t>(uiCpuRate, 12), 2000);
    else if (m_eCodecType == kVideoCodecH264Soft || m_eCodecType == kVideoCodecSvcSoft)
      uiCpuRate = std::min<uint32_t>(std::max<uint32_t>(uiCpuRate, 10), 30000);
    const int iCpuRet = m_pEncoder->SetRates(uiCpuRate, uiFrameRate);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "OnlyByHighCpuLoading, set encoder,bitrate %u framerate %u", uiCpuRate, uiFrameRate);
    if (iCpuRet < 0)
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "OnlyByHighCpuLoading,SetRates failed.bitrate %u framerate %u Error:%d", uiCpuRate,
                uiFrameRate, iCpuRet);
    return iCpuRet;
  }
  const int iRet = m_pEncoder->SetRates(uiBitRate, uiFrameRate);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Set encoder,bitrate %u framerate %u", uiBitRate,
            uiFrameRate);
  if (iRet < 0)
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "SetRates failed.bitrate %u framerate %u Error:%d", uiBitRate, uiFrameRate, iRet);
  return iRet;
}

int VideoCodingModuleImpl::RegisterTransportCallback(VCMPacketizationCallback *pCallback) {
  CriticalSectionScoped lock(m_pSendLock);
  m_encodedFrameCallback.SetMediaOpt(m_pMediaOpt);
  m_encodedFrameCallback.SetTransportCallback(pCallback);
  return 0;
}

int VideoCodingModuleImpl::RegisterSendStatisticsCallback(VCMSendStatisticsCallback *pCallback) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pSendStatsCallback = pCallback;
  return 0;
}

int VideoCodingModuleImpl::RegisterVideoQMCallback(VCMQMSettingsCallback *pCallback) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pQmCallback = pCallback;
  m_pMediaOpt->RegisterVideoQMCallback(pCallback);
  return 0;
}

int VideoCodingModuleImpl::RegisterFrameTypeCallback(VCMFrameTypeCallback *pCallback) {
  m_pFrameTypeCallback = pCallback;
  return m_receiveSide.RegisterFrameTypeCallback(pCallback);
}

int VideoCodingModuleImpl::SetVideoProtection(int iProtection, int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "videoProtection: %d  enable: %d", iProtection,
            iEnable);
  switch (iProtection) {
    case 0:
    case 1: {
      {
        CriticalSectionScoped lock(m_pSendLock);
        m_pMediaOpt->EnableNack(iEnable);
      }
      if (iProtection == 0) m_receiveSide.SetNackMode(iEnable != 0 ? kNackOnly : kNackOff);
      return 0;
    }
    case 2:
      m_receiveSide.SetNackMode(iEnable != 0 ? kNackOnly : kNackOff);
      return 0;
    case 3:
      m_receiveSide.SetDualReceiver(iEnable);
      return 0;
    case 4: {
      CriticalSectionScoped lock(m_pSendLock);
      m_pMediaOpt->EnableFEC(iEnable);
      return 0;
    }
    case 5: {
      m_receiveSide.SetNackMode(iEnable != 0 ? kNackHybrid : kNackOff);
      CriticalSectionScoped lock(m_pSendLock);
      m_pMediaOpt->EnableNackFEC(iEnable);
      return 0;
    }
    case 6:
      if (iEnable != 0) {
        m_iKeyRequestMode = 2;
      } else {
        if (m_iKeyRequestMode.load() != 2) {
          VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "VCM_PARAMETER_ERROR");
          return kVcmParameterError;
        }
        m_iKeyRequestMode = 0;
      }
      return 0;
    case 7:
      if (iEnable != 0) {
        m_iKeyRequestMode = 1;
      } else {
        if (m_iKeyRequestMode.load() != 1) {
          VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "VCM_PARAMETER_ERROR");
          return kVcmParameterError;
        }
        m_iKeyRequestMode = 0;
      }
      return 0;
    case 8: {
      CriticalSectionScoped lock(m_pSendLock);
      return m_codecDataBase.SetPeriodicKeyFrames(iEnable);
    }
    default:
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "failed.");
      return kVcmParameterError;
  }
}

bool VideoCodingModuleImpl::SkipFrame() {
  if (m_iSkipFrameFlag.load() == 0 || m_eCodecType != kVideoCodecH264Soft ||
      m_iChannelDataType.load() != 1)
    return false;
  const uint32_t uiInRate = m_pMediaOpt->InputFrameRate();
  if (uiInRate == 0) return false;
  const int64_t llNow = VcmWallClockMs();
  const int64_t llD = llNow - m_llShouldArriveTime;
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, m_iId,
            "curTime:%lld, lasttime:%lld,_shouldArriverTime:%lld, inFrameRate:%d,",
            static_cast<long long>(llNow), static_cast<long long>(m_llLastTime),
            static_cast<long long>(m_llShouldArriveTime), uiInRate);
  m_llLastTime = llNow;
  if (llD >= kSkipLagMs) {
    m_llShouldArriveTime = llNow + kSkipPeriodMs;
    return false;
  }
  if (llD < 0 && uiInRate >= kSkipMinInputRate) return true;
  m_llShouldArriveTime += kSkipPeriodMs;
  return false;
}

int VideoCodingModuleImpl::AddVideoFrame(VideoFrame &stFrame, const void *,
                                         const CodecSpecificInfo *pInfo) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) {
    stFrame.ReleaseSurface();
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Not initaialized");
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "Capture deliver frame to encoder, drop frame!");
    return kVcmUninitialized;
  }
  ++m_uiFramesAdded;
  {
    CriticalSectionScoped typeLock(m_pFrameTypeLock);
    if (m_eNextFrameType == kFrameEmpty) {
      stFrame.ReleaseSurface();
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "_nextFrameType == kFrameEmpty");
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
                "Capture deliver frame to encoder, drop frame!");
      return 0;
    }
  }
  m_pMediaOpt->UpdateIncomingFrameRate();
  m_uiInputWidth = stFrame.uiWidth;
  m_uiInputHeight = stFrame.uiHeight;

  bool bDrop = false;
  if (g_bEnableZudORU.load() == 0 && m_eCodecType != kVideoCodecH264Hard) {
    if (m_pMediaOpt->DropFrame() != 0 || m_iSendSlowlyFlag.load() != 0) {
      bDrop = true;
      if (m_iSendSlowlyFlag.exchange(0) != 0)
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Drop frame due to send slowly");
      else
        VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Drop frame due to bitrate");
    }
    if (SkipFrame()) {
      bDrop = true;
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Drop frame due to Real Frame rate");
    }
  }
  const uint32_t uiUnsent = m_uiSocketUnsentDataLen.load();
  if (uiUnsent >= kSocketBacklogDrop) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "_socketBufferLen:%d, drop frame...", uiUnsent);
    stFrame.ReleaseSurface();
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
              "Capture deliver frame to encoder, drop frame!");
    return 0;
  }
  if (bDrop) {
    if (m_iEmptyFrameEnabled.load() != 0)
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
                "Capture deliver frame to encoder, drop frame!");
    // A dropped frame never reaches an encoder: its surface is released either way.
    stFrame.ReleaseSurface();
    return 0;
  }
  FrameType eRequested = kVideoFrameNonRef;
  {
    CriticalSectionScoped typeLock(m_pFrameTypeLock);
    eRequested = m_eNextFrameType;
    m_eNextFrameType = kVideoFrameNonRef;
  }
  m_pMediaOpt->SetEncDropFrame(0);
  FrameType eKind = eRequested;
  const int iRet = m_pEncoder->Encode(stFrame, pInfo, eKind, 0);
  (void)eKind;
  if (iRet < 0 || iRet == 1) {
    stFrame.ReleaseSurface();
    {
      CriticalSectionScoped typeLock(m_pFrameTypeLock);
      // A request made meanwhile stays; otherwise the one this frame carried comes back.
      if (m_eNextFrameType == kVideoFrameNonRef) m_eNextFrameType = eRequested;
    }
    if (iRet == 1) return 0;
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "Encode error: %d", iRet);
    return iRet;
  }
  stFrame.DropReferences();
  return 0;
}

int VideoCodingModuleImpl::FrameTypeRequest(FrameType eFrameType) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "frameType:%d", eFrameType);
  CriticalSectionScoped encoderLock(m_pEncoderLock);
  {
    CriticalSectionScoped typeLock(m_pFrameTypeLock);
    m_eNextFrameType = eFrameType;
  }
  if (m_pEncoder != nullptr && m_pEncoder->InternalSource() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "Enter InternalSource ...");
    if (m_pEncoder->RequestFrame(eFrameType) == 0) {
      CriticalSectionScoped typeLock(m_pFrameTypeLock);
      m_eNextFrameType = kVideoFrameNonRef;
    } else {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "RequestFrame fail in FrameTypeRequest!, _nextFrameType:%d ", eFrameType);
    }
  }
  return 0;
}

FrameType VideoCodingModuleImpl::NextFrameType() {
  CriticalSectionScoped typeLock(m_pFrameTypeLock);
  return m_eNextFrameType;
}

int VideoCodingModuleImpl::SetNextFrameRef(short sIndex) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  m_pEncoder->SetNextFrameRef(sIndex);
  return 0;
}

int VideoCodingModuleImpl::SentFrameCount(VCMFrameCount &stCount) {
  m_pMediaOpt->SentFrameCount(stCount);
  return 0;
}

int VideoCodingModuleImpl::GetChrEncoderStatistics(VXE_V_ENC_CHR_ENCODE_STATISTICS *pStats) {
  if (pStats == nullptr) return kVcmParameterError;
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) {
    pStats->uiFramesSinceReset = 0;
    pStats->uiKeyFramesSinceReset = 0;
    return 0;
  }
  pStats->uiFramesSinceReset = m_pEncoder->FramesSinceReset();
  pStats->uiKeyFramesSinceReset = m_pEncoder->KeyFramesSinceReset();
  pStats->uiFramesAdded = m_uiFramesAdded;
  return m_pEncoder->GetChrEncoderStatistics(pStats);
}

int VideoCodingModuleImpl::SetChrEncoderParams(_VXE_V_ENC_VCM_CHR_PARAMS *pParams) {
  if (pParams == nullptr) return kVcmParameterError;
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder != nullptr) return m_pEncoder->SetChrEncoderParams(pParams);
  m_stChrParams.uiEncOverTimeIntervalMs = pParams->uiEncOverTimeIntervalMs;
  if (pParams->pstSoftParams != nullptr) m_stChrSoft = *pParams->pstSoftParams;
  m_stChrParams.pstSoftParams = &m_stChrSoft;
  m_bChrPending = true;
  return 0;
}

int VideoCodingModuleImpl::EnableARS(int iOn) {
  m_iArsEnabled = iOn;
  return 0;
}

int VideoCodingModuleImpl::EnableEmptyFrame(int iOn) {
  m_iEmptyFrameEnabled = iOn;
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->SetSkipFrameFlag(static_cast<char>(iOn != 0 ? 1 : 0));
  return 0;
}

int VideoCodingModuleImpl::SetARSFramerateRange(uint32_t uiMax, uint32_t uiMin) {
  CriticalSectionScoped lock(m_pSendLock);
  m_uiArsMinFrameRate = uiMin;
  m_pMediaOpt->SetARSFramerateRange(uiMax, uiMin);
  return 0;
}

int VideoCodingModuleImpl::SetFecType(int iFecMethod) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "fecType: %d", iFecMethod);
  CriticalSectionScoped lock(m_pSendLock);
  if (iFecMethod == 32) {
    m_pMediaOpt->SetFecCode(1);
    m_pMediaOpt->EnableFEC(1);
  } else if (iFecMethod == 31) {
    m_pMediaOpt->SetFecCode(2);
    m_pMediaOpt->EnableFEC(1);
  } else if (iFecMethod == 1) {
    m_pMediaOpt->SetFecCode(0);
  }
  return 0;
}

int VideoCodingModuleImpl::EnableMultiFrameSEC(int iOn) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "EnableMultiFrameSEC: %d", iOn);
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableMultiframeSEC(iOn != 0 ? 1 : 0);
  return 0;
}

int VideoCodingModuleImpl::SetInitFecFactor(uint8_t ucKey, uint8_t ucDelta, uint8_t ucNrd) {
  CriticalSectionScoped lock(m_pSendLock);
  const int iRet = m_pMediaOpt->SetInitFecFactor(ucKey, ucDelta, ucNrd);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "set init fec factor!iRet %d key %u(/255) delta %u(/255) NRD %u(/255)", iRet, ucKey,
            ucDelta, ucNrd);
  return iRet;
}

int VideoCodingModuleImpl::EnableFrameDropper(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableFrameDropper(iOn);
  return 0;
}

int VideoCodingModuleImpl::EnableProtectionType(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableProtectionType(iOn);
  return 0;
}

int VideoCodingModuleImpl::EnableARSCtrlFec(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableARSCtrlFec(iOn);
  return 0;
}

int VideoCodingModuleImpl::SetARSFramesizeRange(uint32_t uiCount, const uint32_t *puiWidths,
                                                const uint32_t *puiHeights,
                                                const uint32_t *puiMinRates,
                                                const uint32_t *puiMaxRates) {
  if (uiCount > 7 || (uiCount > 0 && (puiWidths == nullptr || puiHeights == nullptr ||
                                      puiMinRates == nullptr || puiMaxRates == nullptr))) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "SetARSFramesizeRange: bad list, count %u",
              uiCount);
    return -1;
  }
  for (uint32_t i = 0; i < uiCount; ++i) {
    if (puiWidths[i] < 96 || puiWidths[i] > 4096 || puiHeights[i] < 96 || puiHeights[i] > 2048 ||
        puiMinRates[i] < 1 || puiMinRates[i] > puiMaxRates[i] || puiMaxRates[i] > 255) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "SetARSFramesizeRange: bad entry %u: %ux%u frame rates %u..%u", i, puiWidths[i],
                puiHeights[i], puiMinRates[i], puiMaxRates[i]);
      return -1;
    }
  }
  VCMResolutionScope stScope = {};
  for (uint32_t i = 0; i < uiCount; ++i) {
    stScope.widthList[i] = static_cast<uint16_t>(std::min<uint32_t>(puiWidths[i], 0xFFFF));
    stScope.heigthList[i] = static_cast<uint16_t>(std::min<uint32_t>(puiHeights[i], 0xFFFF));
    stScope.minFrameRate[i] = static_cast<uint16_t>(std::min<uint32_t>(puiMinRates[i], 0xFFFF));
    stScope.maxFrameRate[i] = static_cast<uint16_t>(std::min<uint32_t>(puiMaxRates[i], 0xFFFF));
  }
  stScope.listSize = static_cast<uint8_t>(uiCount);
  CriticalSectionScoped lock(m_pSendLock);
  m_qmResolution.SetScope(stScope);
  const VideoCodec *pCodec = m_codecDataBase.GetSendCodec();
  if (pCodec != nullptr)
    m_qmResolution.SetResolution(static_cast<uint16_t>(pCodec->width),
                                 static_cast<uint16_t>(pCodec->height));
  m_bFrameSizeList = uiCount > 0;
  return 0;
}

int VideoCodingModuleImpl::EnableARSCtrlFrameSize(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableARSCtrlFrameSize(iOn);
  return 0;
}

int VideoCodingModuleImpl::EnableARSCtrlFrameRate(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableARSCtrlFrameRate(iOn);
  return 0;
}

int VideoCodingModuleImpl::EnableARSCtrlBitRate(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableARSCtrlBitRate(iOn);
  return 0;
}

int VideoCodingModuleImpl::EnableComplementVideoARS(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->EnableComplementVideoARS(iOn);
  return 0;
}

void VideoCodingModuleImpl::ConfigEncoderOnlyByCpuLoading() {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr || m_bFrameSizeList || m_eCodecType == kVideoCodecH264Hard) return;
  if (m_iCpuOnlyUpdate == 0 && m_pMediaOpt->IsQMDecitionMaxInternalTimeup()) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "too long time not to check CPU load!!");
    m_iCpuOnlyUpdate = 1;
  }
  if (m_iCpuOnlyUpdate == 0) return;
  uint8_t ucLoss = 0;
  uint32_t uiBitRate = 0;
  if (m_pMediaOpt->CheckEncoderParasOnlyByCpuLoading(&ucLoss, &uiBitRate) != 0) return;
  if (SetEncoderNetParameters(ucLoss, uiBitRate, m_iFirstRateUpdate, m_iCpuOnlyUpdate) < 0)
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "SetEncoderNetParameters failed!");
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId,
            "set encoder by CPU loading!lossrate %u new bitrate %u first %d", ucLoss, uiBitRate,
            m_iFirstRateUpdate);
  m_iFirstRateUpdate = 0;
}

int VideoCodingModuleImpl::GetCurRate(VieStatusType eType, int &iFrameRate, int &iBitRate,
                                      uint32_t &) {
  float fBit = 0.0f;
  float fFrame = 0.0f;
  uint32_t uiInterval = 0;
  if (m_pMediaOpt->SentRatesOfStatus(static_cast<int>(eType), &fBit, &fFrame, &uiInterval) != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "GetCurRate: status type %d unknown",
              static_cast<int>(eType));
    return -1;
  }
  // Rounded; a statistic without samples (-1) and anything out of range are held in an int.
  iFrameRate = static_cast<int>(std::max(-1.0f, std::min(fFrame + 0.5f, 2147483520.0f)));
  iBitRate = static_cast<int>(std::max(0.0f, std::min(fBit + 0.5f, 2147483520.0f)));
  return 0;
}

int VideoCodingModuleImpl::GetEncodingFpsAndRate(uint32_t uiIntervalMs, uint8_t &rucFps,
                                                 uint16_t &rusKbps) {
  const int iRet = m_pMediaOpt->GetEncodingFpsAndRate(uiIntervalMs, rucFps, rusKbps);
  if (iRet != 0) return iRet;
  VXE_TRACE(kTraceKindModule, kTraceInfo, m_iId, "senderTimeInterval %u ucTxFps %d, usTxBrRaw %d",
            uiIntervalMs, rucFps, rusKbps);
  return 0;
}

int VideoCodingModuleImpl::SetCodecFECLossRate(int iFecMethod, float fLossRate,
                                               uint16_t usFrameSize) {
  return m_pMediaOpt->SetCodecFECLossRate(static_cast<uint32_t>(iFecMethod), fLossRate,
                                          usFrameSize);
}

uint32_t VideoCodingModuleImpl::GetCpuLoading() {
  return m_pMediaOpt->GetCpuPayload();
}

int VideoCodingModuleImpl::GetCurDelay(int &iMax, int &iMin, int &iAverage, int &iLast) {
  CriticalSectionScoped lock(m_pSendLock);
  iMax = iMin = iAverage = iLast = 0;
  if (m_pEncoder != nullptr) m_pEncoder->EncodeTimes(iMax, iMin, iAverage, iLast);
  return 0;
}

int VideoCodingModuleImpl::GetCurArsSet(int &iBitRate) {
  CriticalSectionScoped lock(m_pSendLock);
  iBitRate = m_pEncoder != nullptr ? static_cast<int>(m_pEncoder->BitRate()) : 0;
  return 0;
}

int VideoCodingModuleImpl::SetDropFrameFlag() {
  m_iSendSlowlyFlag = 1;
  return 0;
}

int VideoCodingModuleImpl::GetEncResizeResolution(uint32_t uiWidth, uint32_t uiHeight,
                                                  uint32_t uiTimes, uint32_t &uiOutWidth,
                                                  uint32_t &uiOutHeight) {
  uiOutWidth = 0;
  uiOutHeight = 0;
  if (uiTimes == 0) {
    uiOutWidth = uiWidth;
    uiOutHeight = uiHeight;
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "#fec# resizeTimes is 0!!!set taget resolution to initial width %u height %u",
              uiWidth, uiHeight);
    return -1;
  }
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) {
    uiOutWidth = uiWidth / uiTimes;
    uiOutHeight = uiHeight / uiTimes;
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "#fec# encoder is NUll!!!set taget resolution to width %u height %u", uiOutWidth,
              uiOutHeight);
    return -1;
  }
  const uint8_t ucTimes = uiTimes > 255 ? 255 : static_cast<uint8_t>(uiTimes);
  const int iRet =
      m_pEncoder->GetResizeResolution(uiWidth, uiHeight, ucTimes, uiOutWidth, uiOutHeight);
  if (iRet >= 0) return iRet;
  uiOutWidth = uiWidth / uiTimes;
  uiOutHeight = uiHeight / uiTimes;
  VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
            "#fec# GetEncResizeResolution failed!set taget resolution to width %u height %u",
            uiOutWidth, uiOutHeight);
  return -1;
}

int VideoCodingModuleImpl::GetVideoMotion(double *pd0, double *pd1) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  m_pEncoder->GetiMotionState(pd0, pd1);
  return 0;
}

int VideoCodingModuleImpl::SetChannelSnapshot(int iOn) {
  m_iChannelSnapshot = iOn;
  return 0;
}

int VideoCodingModuleImpl::SetNeterrLevel(uint32_t uiLevel) {
  m_uiNetErrLevel = uiLevel;
  return 0;
}

int VideoCodingModuleImpl::RequestKeyFrame() {
  const int iRet = RequestKeyFrameThrough(m_pFrameTypeCallback.load(), m_iId);
  // A request the channel refused stays pending: Process asks again every 500 ms.
  if (iRet == 0) m_bKeyRequestPending = false;
  if (iRet < 0) m_bKeyRequestPending = true;
  return iRet;
}

int VideoCodingModuleImpl::ForceIdrRequest() {
  if (RequestKeyFrame() != 0) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "ForceIdrRequest failed");
    return -1;
  }
  return 0;
}

int VideoCodingModuleImpl::SetSessionStarting(int iStarting) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "isStarting:%d _channelType:%d", iStarting,
            m_iChannelType);
  if (m_iChannelType != kVcmChannelSend) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "_channelType %d", m_iChannelType);
    return -1;
  }
  m_iEncodingStarted = iStarting;
  CriticalSectionScoped lock(m_pSendLock);
  const VideoCodec *pSend = m_codecDataBase.GetSendCodec();
  if (pSend == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "getSendCodec is NULL");
    return -1;
  }
  VideoCodec stCodec = *pSend;
  stCodec.isInConf = static_cast<uint32_t>(m_iConferenceStatus.load());
  if (iStarting != 0 && stCodec.width != 0 && stCodec.height != 0) {
    const int iRet = ConfigEncoder(stCodec);
    if (iRet != 0) {
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "ConfigEncoder failed");
      return iRet;
    }
  }
  return m_pMediaOpt->SetSessionStarting(iStarting);
}

int VideoCodingModuleImpl::SetConferenceStatus(int iStatus) {
  m_iConferenceStatus = 1;
  return iStatus;
}

int VideoCodingModuleImpl::GetVideoCodecSps(uint8_t *pucOut, uint32_t uiSize, uint32_t *puiLength) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  return m_pEncoder->GetVideoCodecSps(pucOut, uiSize, puiLength);
}

int VideoCodingModuleImpl::SetSendCodec(VideoCodec &stCodec) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pQmCallback != nullptr)
    m_pQmCallback->SetVideoQMSettings(stCodec.maxFramerate, stCodec.width, stCodec.height);
  VideoCodec stCopy = *m_codecDataBase.GetSendCodec();
  stCopy.width = stCodec.width;
  stCopy.height = stCodec.height;
  stCopy.maxFramerate = stCodec.maxFramerate;
  stCopy.isInConf = stCodec.isInConf;
  stCopy.startBitrate = stCodec.sendBitrate;
  if (m_pEncoder == nullptr) return -1;
  const int iRet = m_pEncoder->SetRates(stCodec.sendBitrate, stCodec.maxFramerate);
  if (iRet != 0) return iRet;
  m_codecDataBase.RegisterSendCodec(&stCopy, kRuntimeCores, kRuntimePayload);
  return 0;
}

int VideoCodingModuleImpl::EnableComplexityControlQP(int iOn) {
  m_iComplexityControlQP = iOn;
  if (m_iEncodingStarted.load() == 0) return 0;
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder != nullptr && m_pEncoder->InternalSource() == 0)
    return m_pEncoder->EnableComplexityControlQP(iOn);
  return 0;
}

int VideoCodingModuleImpl::EnableFastMode(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  if (m_pEncoder->InternalSource() != 0) return 0;
  return m_pEncoder->EnableFastMode(iOn);
}

int VideoCodingModuleImpl::SetThreadNumber(int iCount) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  if (m_pEncoder->InternalSource() != 0) return 0;
  return m_pEncoder->SetTheadNumber(iCount);
}

int VideoCodingModuleImpl::EnableEncMetaData(int) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) {
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId, "no encoder instance, register it first");
    return -1;
  }
  return 0;
}

int VideoCodingModuleImpl::SetSocketUnsentDataLen(uint32_t uiLength) {
  m_uiSocketUnsentDataLen = uiLength;
  return 0;
}

int VideoCodingModuleImpl::SetSkipFrameFlag(signed char cFlag) {
  m_iSkipFrameFlag = cFlag;
  return 0;
}

int VideoCodingModuleImpl::SetChannelDataType(int iType) {
  m_iChannelDataType = iType;
  return 0;
}

int VideoCodingModuleImpl::StopEncoding() {
  CriticalSectionScoped lock(m_pSendLock);
  return m_codecDataBase.StopEncoding();
}

int VideoCodingModuleImpl::SetKeyFramePeriodAtLowBitrate(int iOn) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, m_iId, "bKeyFramePeriod: %d", iOn);
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  const int iRet = m_pEncoder->SetKeyFramePeriod(iOn != 0 ? 5 : 0xFFFF);
  if (iRet < 0)
    VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
              "#fec# SetKeyFramePeriod failed! period %u Error: %d", iOn != 0 ? 5u : 0u, iRet);
  return iRet;
}

int VideoCodingModuleImpl::SetCodecHighQuality(int iOn) {
  CriticalSectionScoped lock(m_pSendLock);
  if (m_pEncoder == nullptr) return -1;
  const int iRet = m_pEncoder->SetCodecQuality(iOn != 0 ? 2 : 0xFFFF);
  if (iRet < 0) {
    if (iOn != 0)
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "#fec# SetCodecHighQuality failed! quality %u Error:%d", 2u, iRet);
    else
      VXE_TRACE(kTraceKindModule, kTraceError, m_iId,
                "#fec# SetCodecHighQuality failed! period %u Error:%d", 0xFFFFu, iRet);
  }
  return iRet;
}

int VideoCodingModuleImpl::RegisterProtectionCallback(VCMProtectionCallback *pCallback) {
  CriticalSectionScoped lock(m_pSendLock);
  m_pMediaOpt->RegisterProtectionCallback(pCallback, pCallback != nullptr ? this : nullptr);
  return 0;
}

int VideoCodingModuleImpl::SetResizeMode(VideoRenderDisplayMode eMode) {
  CriticalSectionScoped lock(m_pSendLock);
  return m_codecDataBase.SetResizeMode(eMode);
}

int VideoCodingModuleImpl::RegSpecialSource(SpecialSourceModule *pSource) {
  CriticalSectionScoped lock(m_pSendLock);
  return m_codecDataBase.RegSpecialSource(pSource);
}

int VideoCodingModuleImpl::SetDisplayOrientation(int iOrientation) {
  m_iDisplayOrientation = iOrientation;
  return 0;
}

int VideoCodingModuleImpl::SetDisplayMode(VideoRenderDisplayMode eMode) {
  m_iDisplayMode = eMode;
  return 0;
}

int VideoCodingModuleImpl::SetDisplayMirror(int iHorizontal, int iVertical) {
  m_iMirrorH = iHorizontal;
  m_iMirrorV = iVertical;
  return 0;
}

int VideoCodingModuleImpl::GetVideoProfile(short *psProfile) {
  return m_receiveSide.GetVideoProfile(psProfile);
}

int VideoCodingModuleImpl::InitializeReceiver() {
  m_pFrameTypeCallback = nullptr;
  m_iKeyRequestMode = 0;
  m_bKeyRequestPending = false;
  return m_receiveSide.InitializeReceiver();
}

int VideoCodingModuleImpl::RegisterReceiveStatisticsCallback(
    VCMReceiveStatisticsCallback *pCallback) {
  return m_receiveSide.RegisterReceiveStatisticsCallback(pCallback);
}

int VideoCodingModuleImpl::RegisterFrameStorageCallback(VCMFrameStorageCallback *pCallback) {
  return m_receiveSide.RegisterFrameStorageCallback(pCallback);
}

int VideoCodingModuleImpl::RegisterPacketRequestCallback(VCMPacketRequestCallback *pCallback) {
  return m_receiveSide.RegisterPacketRequestCallback(pCallback);
}

int VideoCodingModuleImpl::SetARQWaitPktTime(uint32_t uiMs) {
  return m_receiveSide.SetARQWaitPktTime(uiMs);
}

int VideoCodingModuleImpl::IncomingPacket(const uint8_t *pPayload, uint32_t uiLength,
                                          const VxeRTPReceivedHeader &rHeader) {
  return m_receiveSide.IncomingPacket(pPayload, uiLength, rHeader);
}

int VideoCodingModuleImpl::SetMinimumPlayoutDelay(uint32_t uiMs) {
  return m_receiveSide.SetMinimumPlayoutDelay(uiMs);
}

int VideoCodingModuleImpl::SetRenderDelay(uint32_t uiMs) {
  return m_receiveSide.SetRenderDelay(uiMs);
}

uint32_t VideoCodingModuleImpl::Delay() {
  return m_receiveSide.Delay();
}

int VideoCodingModuleImpl::ReceivedFrameCount(VCMFrameCount &rCount) {
  return m_receiveSide.ReceivedFrameCount(rCount);
}

int VideoCodingModuleImpl::GetChrJBStatistics(VXE_V_DEC_CHR_JB_STATISTICS *pStats) {
  return m_receiveSide.GetChrJBStatistics(pStats);
}

int VideoCodingModuleImpl::SetReceiveChannelParameters(uint32_t uiRttMs) {
  return m_receiveSide.SetReceiveChannelParameters(uiRttMs);
}

int VideoCodingModuleImpl::SetTSMode(int iRenderBaseTS) {
  return m_receiveSide.SetTSMode(iRenderBaseTS);
}

int VideoCodingModuleImpl::GetSessionRxBrRaw(uint32_t uiIntervalMs, uint16_t &rusBitRate) {
  return m_receiveSide.GetSessionRxBrRaw(uiIntervalMs, rusBitRate);
}

int VideoCodingModuleImpl::NackList(uint16_t *pList, uint16_t &rusSize) {
  return m_receiveSide.NackList(pList, rusSize);
}

int VideoCodingModuleImpl::RequestSliceLossIndication(uint64_t ullPictureId) {
  return m_receiveSide.RequestSliceLossIndication(ullPictureId);
}

int VideoCodingModuleImpl::RegisterRecvZudORU(void *p0, void *p1) {
  m_pZudORU0 = p0;
  m_pZudORU1 = p1;
  return 0;
}

int32_t VideoCodingModuleImpl::TimeUntilNextProcess() {
  // Without retransmission on either receiver only the key-frame retry needs the thread.
  VideoCodingReceiveSide &rs = m_receiveSide;
  if (rs.Receiver().NackMode() == kNackOff && rs.DualReceiver().State() == kRcvPassive)
    return static_cast<int32_t>(m_keyRequestTimer.TimeUntilProcess());
  return static_cast<int32_t>(m_idleTimer.TimeUntilProcess());
}

int32_t VideoCodingModuleImpl::Process() {
  if (m_iChannelType == kVcmChannelSend && m_statusTimer.TimeUntilProcess() == 0) {
    m_statusTimer.Processed();
    uint32_t uiWidth = 0;
    uint32_t uiHeight = 0;
    float fBit = 0.0f;
    float fFrame = 0.0f;
    VCMFrameCount stCount{0, 0};
    VCMSendStatisticsCallback *pStats = nullptr;
    uint32_t uiInW = 0;
    uint32_t uiInH = 0;
    VideoCodecType eType = kVideoCodecUnknown;
    uint32_t uiArsMin = 0;
    {
      CriticalSectionScoped lock(m_pSendLock);
      m_pMediaOpt->CodedSize(&uiWidth, &uiHeight);
      m_pMediaOpt->SentRates(&fBit, &fFrame);
      m_pMediaOpt->SentFrameCount(stCount);
      pStats = m_pSendStatsCallback;
      uiInW = m_uiInputWidth;
      uiInH = m_uiInputHeight;
      eType = m_eCodecType;
      uiArsMin = m_uiArsMinFrameRate;
    }
    const uint32_t uiBitRate = static_cast<uint32_t>(fBit + 0.5f);
    const uint32_t uiFrameRate = static_cast<uint32_t>(fFrame + 0.5f);
    VXE_TRACE(kTraceKindKeyEvent, kTraceInfo, m_iId,
              "Enc_Status:codec type=%d codec width=%d codec height=%d width=%d height=%d "
              "EncbitRate=%d EncframeRate=%d EncodeKeyFrames=%d EncodedNonKeyFrames=%d",
              eType, uiWidth, uiHeight, uiInW, uiInH, uiBitRate, uiFrameRate, stCount.numKeyFrames,
              stCount.numDeltaFrames);
    if (g_bEnableZudORU.load() == 0) {
      if (uiInW != 0 && uiInH != 0 && (uiBitRate != 0 || uiFrameRate != 0)) {
        m_uiNoDataCount = 0;
        if (uiArsMin > uiFrameRate)
          VXE_TRACE(kTraceKindKeyEvent, kTraceError, m_iId,
                    "ENC_ERROR:Actual framerate %d < ars minFrameRate %d.", uiFrameRate, uiArsMin);
      } else if (++m_uiNoDataCount >= kNoDataPeriods) {
        VXE_TRACE(kTraceKindKeyEvent, kTraceError, m_iId, "ENC_ERROR:No encoder data in 5s");
        m_uiNoDataCount = 0;
      }
    }
    if (pStats != nullptr) pStats->SendStatistics(uiBitRate, uiFrameRate);
    if (m_cpuTimer.TimeUntilProcess() == 0) {
      m_cpuTimer.Processed();
      {
        CriticalSectionScoped lock(m_pSendLock);
        if (m_pEncoder != nullptr) m_pMediaOpt->UpdateEncodeStatus();
      }
      ConfigEncoderOnlyByCpuLoading();
    }
  }
  if (m_idleTimer.TimeUntilProcess() == 0) m_idleTimer.Processed();
  if (m_keyRequestTimer.TimeUntilProcess() == 0) {
    m_keyRequestTimer.Processed();
    if (m_bKeyRequestPending.load() && m_pFrameTypeCallback.load() != nullptr)
      return RequestKeyFrame();
  }
  return 0;
}

}  // namespace vxe_engine
