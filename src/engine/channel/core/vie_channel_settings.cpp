// The channel's send settings: the send codec, NACK, FEC and SEC against each other and the
// coding module, and the settings the sub-interfaces pass through to the module, the coding
// module and the sender.
#include <cstring>

#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

// Protections of the coding module the channel switches.
constexpr int kVcmProtectionNack = 0;
constexpr int kVcmProtectionKeyOnLoss = 6;
constexpr int kVcmProtectionKeyOnKeyLoss = 7;
// NACK method 2: RTCP NACK; the sent packets kept for resending.
constexpr int kNackRtcp = 2;
constexpr uint16_t kNackStorePackets = 200;
// Codec types refused as send codecs.
constexpr uint32_t kRefusedCodecA = 21;
constexpr uint32_t kRefusedCodecB = 22;

H264Packetization PacketizationFor(uint32_t uiSetting) {
  if (uiSetting == kH264SingleMode) return kH264SingleMode;
  if (uiSetting == kH264NonAggregateMode) return kH264NonAggregateMode;
  return kH264StapAMode;
}

}  // namespace

int32_t ViEChannel::SetSendCodec(const VideoCodec &stCodec, int iRestart, int iBandwidth, int) {
  const uint32_t uiType = static_cast<uint32_t>(stCodec.codecType);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "codecType: %d", static_cast<int>(uiType));
  if (uiType == kRefusedCodecA || uiType == kRefusedCodecB) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "codecType: %d is not a valid send codec.",
              static_cast<int>(uiType));
    return -1;
  }
  bool bRestartSending = false;
  if (_rtpRtcp != nullptr) {
    if (iRestart != 0 && _rtpRtcp->Sending() != 0) {
      if (_rtpRtcp->SetSendingStatus(0) != 0) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not start sending RTP");
        return -1;
      }
      bRestartSending = true;
    }
    if (_rtpRtcp->SetSendBitrate(stCodec.startBitrate * 1000u,
                                 static_cast<uint16_t>(stCodec.minBitrate),
                                 static_cast<uint16_t>(stCodec.maxBitrate)) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "could not set send bitrates");
      return -1;
    }
  }
  const uint32_t uiStartBps = stCodec.startBitrate * 1000u;
  _startBitrateBps.store(uiStartBps);
  _minBitrateKbps.store(stCodec.minBitrate);
  _maxBitrateKbps.store(stCodec.maxBitrate);
  if (_rtpRtcp != nullptr) {
    if (uiType == kVideoCodecH264Soft || uiType == kVideoCodecH264Hard ||
        uiType == kVideoCodecSvcSoft) {
      _rtpRtcp->SetH264PacketizationMode(PacketizationFor(stCodec.specific.h264.packetMode));
    }
    // The SPS/PPS send mode is kept as the module's default: the codec record carries no flag
    // for it.
    _rtpRtcp->DeRegisterSendPayload(static_cast<int8_t>(stCodec.plType));
    char szName[sizeof(stCodec.plName) + 1] = {};
    memcpy(szName, stCodec.plName, sizeof(stCodec.plName));
    if (_rtpRtcp->RegisterSendPayload(szName, static_cast<int8_t>(stCodec.plType), 0, 1, 0) != 0) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(),
                "could not register payload type,plName: %s plType: %d", szName,
                static_cast<int>(stCodec.plType));
      return -1;
    }
  }
  if (_vieSender != nullptr) {
    if (iBandwidth != 0) _vieSender->SetBandWidthParams(uiStartBps / 2, iBandwidth);
    _vieSender->SetTargetByterate(uiStartBps / 8, 0, 0);
  }
  if (bRestartSending && _rtpRtcp->SetSendingStatus(1) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "_rtpRtcp->SetSendingStatus(true) failed!");
  }
  return 0;
}

int32_t ViEChannel::SetNACKStatus(int iEnable, unsigned short usMaxStoreTime) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "(enable: %d)", iEnable);
  if (_vcm->SetVideoProtection(kVcmProtectionNack, iEnable) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not set VCM NACK protection: %d",
              iEnable);
    return -1;
  }
  if (iEnable != 0) ProcessFECRequest(0, 0, 0);
  if (_vcm->SetVideoProtection(kVcmProtectionNack, iEnable) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not set VCM NACK protection: %d",
              iEnable);
    return -1;
  }
  if (_vieSender != nullptr) _vieSender->SetNackStatus(iEnable);
  if (_rtpRtcp != nullptr) _rtpRtcp->SetArqMaxStorePktTime(iEnable != 0 ? usMaxStoreTime : 0);
  return ProcessNACKRequest(iEnable);
}

int32_t ViEChannel::ProcessNACKRequest(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "(enable: %d)", iEnable);
  if (iEnable != 0) {
    if (_rtpRtcp != nullptr) {
      if (_rtpRtcp->RTCP() == kRtcpOff) {
        VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not enable NACK, RTPC not on ");
        return -1;
      }
      _rtpRtcp->SetNACKStatus(kNackRtcp);
      VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "Using NACK method %d", kNackRtcp);
      _rtpRtcp->SetStorePacketsStatus(1, kNackStorePackets);
    }
    _vcm->RegisterPacketRequestCallback(static_cast<VCMPacketRequestCallback *>(this));
    return 0;
  }
  if (_rtpRtcp != nullptr) {
    _rtpRtcp->SetStorePacketsStatus(0, kNackStorePackets);
    _rtpRtcp->SetNACKStatus(0);
  }
  _vcm->RegisterPacketRequestCallback(nullptr);
  return 0;
}

int32_t ViEChannel::SetNackStatusCallback(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "(enable: %d)", iEnable);
  if (_vcm->SetVideoProtection(kVcmProtectionNack, iEnable) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not set VCM NACK protection: %d",
              iEnable);
    return -1;
  }
  if (iEnable != 0) {
    if (_rtpRtcp != nullptr) _rtpRtcp->SetNACKStatus(kNackRtcp);
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "Using NACK method %d", kNackRtcp);
    _vcm->RegisterPacketRequestCallback(static_cast<VCMPacketRequestCallback *>(this));
    return 0;
  }
  _vcm->RegisterPacketRequestCallback(nullptr);
  if (_rtpRtcp != nullptr) _rtpRtcp->SetNACKStatus(0);
  return 0;
}

int32_t ViEChannel::SetFECStatus(int iEnable, unsigned char ucPayloadTypeRED,
                                 unsigned char ucPayloadTypeFEC) {
  if (iEnable != 0) SetNACKStatus(0, 0);
  return ProcessFECRequest(iEnable, ucPayloadTypeRED, ucPayloadTypeFEC);
}

int32_t ViEChannel::ProcessFECRequest(int iEnable, unsigned char ucPayloadTypeRED,
                                      unsigned char ucPayloadTypeFEC) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(),
            "(enable: %d, payloadTypeRED: %u, payloadTypeFEC: %u)", iEnable,
            static_cast<unsigned>(ucPayloadTypeRED), static_cast<unsigned>(ucPayloadTypeFEC));
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetGenericFECStatus(iEnable, ucPayloadTypeRED, ucPayloadTypeFEC);
}

int32_t ViEChannel::SetSECStatus(int iEnable, FECMethod eFecMethod,
                                 unsigned int uiEnableMultiFrame) {
  if (iEnable != 0) SetNACKStatus(0, 0);
  return ProcessSECRequest(iEnable, eFecMethod, uiEnableMultiFrame);
}

int32_t ViEChannel::ProcessSECRequest(int iEnable, FECMethod eFecMethod,
                                      unsigned int uiEnableMultiFrame) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(),
            "enable: %d, fecMethod: %u, enableMultilFrame: %u)", iEnable,
            static_cast<unsigned>(eFecMethod), uiEnableMultiFrame);
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetGenericSECStatus(iEnable, static_cast<uint32_t>(eFecMethod),
                                       uiEnableMultiFrame);
}

int32_t ViEChannel::ChangeSECFactor(int bChangeSECfactor) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "bChangeSECfactor: %d", bChangeSECfactor);
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->ChangeSECFactor(bChangeSECfactor);
}

int32_t ViEChannel::SetSignalPacketLossStatus(int iEnable, int iOnlyKeyFrames) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "enable: %d onlyKeyFrames: %d", iEnable,
            iOnlyKeyFrames);
  int iResult = 0;
  if (iEnable != 0 && iOnlyKeyFrames != 0) {
    _vcm->SetVideoProtection(kVcmProtectionKeyOnLoss, 0);
    iResult = _vcm->SetVideoProtection(kVcmProtectionKeyOnKeyLoss, 1);
  } else if (iEnable != 0) {
    _vcm->SetVideoProtection(kVcmProtectionKeyOnKeyLoss, 0);
    iResult = _vcm->SetVideoProtection(kVcmProtectionKeyOnLoss, 1);
  } else {
    _vcm->SetVideoProtection(kVcmProtectionKeyOnLoss, 0);
    _vcm->SetVideoProtection(kVcmProtectionKeyOnKeyLoss, 0);
    return 0;
  }
  if (iResult != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "failed, enable: %d onlyKeyFrames: %d", iEnable,
              iOnlyKeyFrames);
    return -1;
  }
  return 0;
}

int32_t ViEChannel::SetRTCPMode(RTCPMethod eMode) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "rtcpMode: %d", static_cast<int>(eMode));
  _rtcpMode.store(eMode);
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetRTCPStatus(eMode);
}

int32_t ViEChannel::GetRTCPMode(RTCPMethod &reMode) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRTCPMode");
  reMode = static_cast<RTCPMethod>(_rtcpMode.load());
  return 0;
}

int32_t ViEChannel::SetReceiveFECMethod(FECMethod eMethod) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "fecMethod %d", static_cast<int>(eMethod));
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetReceiveFECMethod(eMethod);
}

int32_t ViEChannel::SetARQWaitPktTime(unsigned int uiMs) {
  return _vcm->SetARQWaitPktTime(uiMs);
}

int32_t ViEChannel::SetH264PacketizationMode(H264Packetization eMode) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "(H264Packetization: %d)",
            static_cast<int>(eMode));
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetH264PacketizationMode(eMode);
}

int32_t ViEChannel::SetNetworkType(unsigned int uiType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "SetNetworkType");
  if (_rtpRtcp != nullptr) _rtpRtcp->SetNetworkType(uiType);
  return 0;
}

int32_t ViEChannel::SetNetworkTypeLocal(unsigned int uiType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "SetNetworkTypeLocal");
  if (_rtpRtcp != nullptr) _rtpRtcp->SetNetworkTypeLocal(uiType);
  return 0;
}

int32_t ViEChannel::SetH264SendModeNALU_PPS_SPS(int iDontSend) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "dontSend: %d", iDontSend);
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetH264SendModeNALU_PPS_SPS(iDontSend);
}

int32_t ViEChannel::SetKeyFrameRequestMethod(KeyFrameRequestMethod eMethod) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "method: %d", static_cast<int>(eMethod));
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SetKeyFrameRequestMethod(eMethod);
}

int32_t ViEChannel::EnablePLI(int iEnable) {
  return _rtpRtcp != nullptr ? _rtpRtcp->EnablePLI(iEnable) : 0;
}

int32_t ViEChannel::EnableTMMBR(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "enable: %d", iEnable);
  return _rtpRtcp != nullptr ? _rtpRtcp->SetTMMBRStatus(iEnable) : 0;
}

int32_t ViEChannel::EnableKeyFrameRequestCallback(int iEnable) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "enable: %d", iEnable);
  CriticalSectionScoped lock(_callbackCritsect);
  _keyFrameRequestCallback = iEnable;
  return 0;
}

int32_t ViEChannel::EnableCVO(int iEnableCVO, unsigned char ucId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "enableCVO: %d, id:%d", iEnableCVO,
            static_cast<int>(ucId));
  return _rtpRtcp != nullptr ? _rtpRtcp->EnableCVO(iEnableCVO, ucId) : 0;
}

void ViEChannel::GetCVO(int *piEnabled) {
  if (_rtpRtcp != nullptr && piEnabled != nullptr) _rtpRtcp->GetCVO(piEnabled);
}

void ViEChannel::SetRecvCVOID(unsigned char ucId) {
  if (_rtpRtcp != nullptr) _rtpRtcp->SetRecvCVOID(ucId);
}

int32_t ViEChannel::SetSSRC(unsigned int uiSsrc) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "(SSRC: %u)", uiSsrc);
  return _rtpRtcp != nullptr ? _rtpRtcp->SetSSRC(uiSsrc) : 0;
}

int32_t ViEChannel::GetLocalSSRC(unsigned int &ruiSsrc) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetLocalSSRC");
  if (_rtpRtcp != nullptr) ruiSsrc = _rtpRtcp->SSRC();
  return 0;
}

int32_t ViEChannel::SetLocalSSRC(unsigned int uiSsrc) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "(SSRC: %u)", uiSsrc);
  return _rtpRtcp != nullptr ? _rtpRtcp->SetLocalSSRC(uiSsrc) : 0;
}

int32_t ViEChannel::GetRemoteSSRC(unsigned int &ruiSsrc) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRemoteSSRC");
  if (_rtpRtcp != nullptr) ruiSsrc = _rtpRtcp->RemoteSSRC();
  return 0;
}

int32_t ViEChannel::SetStartSequenceNumber(unsigned short usSequenceNumber) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "sequenceNumber: %d",
            static_cast<int>(usSequenceNumber));
  if (_rtpRtcp == nullptr) return 0;
  if (_rtpRtcp->Sending() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "already sending");
    return -1;
  }
  return _rtpRtcp->SetSequenceNumber(usSequenceNumber);
}

int32_t ViEChannel::SetRTCPCName(const char *pszName) {
  if (_rtpRtcp == nullptr) return 0;
  if (_rtpRtcp->Sending() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "already sending");
    return -1;
  }
  if (pszName == nullptr) return -1;
  return _rtpRtcp->SetCNAME(pszName);
}

int32_t ViEChannel::GetRTCPCName(char *pszName) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRTCPCName");
  if (_rtpRtcp == nullptr) return 0;
  if (pszName == nullptr) return -1;
  return _rtpRtcp->CNAME(pszName);
}

int32_t ViEChannel::GetRemoteRTCPCName(char *pszName) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRemoteRTCPCName");
  if (_rtpRtcp == nullptr) return 0;
  if (pszName == nullptr) return -1;
  return _rtpRtcp->RemoteCNAME(_rtpRtcp->RemoteSSRC(), pszName);
}

int32_t ViEChannel::SetRtxMode(ReTransMissionMode eMode, int iIsSender) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "SetRtxMode:%d, isSender:%d",
            static_cast<int>(eMode), iIsSender);
  return _rtpRtcp != nullptr ? _rtpRtcp->SetRtxMode(eMode, iIsSender) : 0;
}

void ViEChannel::SetRtxSendPT(char cPayloadType) {
  if (_rtpRtcp != nullptr) _rtpRtcp->SetRtxPayLoadTpye(static_cast<int8_t>(cPayloadType));
}

int32_t ViEChannel::RegisterTransportRtx(Transport *pTransport) {
  return _rtpRtcp != nullptr ? _rtpRtcp->RegisterSendTransportRtx(pTransport) : 0;
}

int32_t ViEChannel::SetTSMode(int bRenderBaseTS) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "bRenderBaseTS:%d", bRenderBaseTS);
  if (_rtpRtcp != nullptr) _rtpRtcp->SetTSMode(bRenderBaseTS);
  _vcm->SetTSMode(bRenderBaseTS);
  return 0;
}

int32_t ViEChannel::SetRtcpBwParams(unsigned int uiSenderBw, unsigned int uiReceiverBw) {
  return _rtpRtcp != nullptr ? _rtpRtcp->SetRtcpBwParams(uiSenderBw, uiReceiverBw) : 0;
}

int32_t ViEChannel::SetRtcpMinInterval(unsigned int uiMs) {
  return _rtpRtcp != nullptr ? _rtpRtcp->SetRtcpMinInterval(uiMs) : 0;
}

int32_t ViEChannel::WaitForKeyFrame(int iWait) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "wait: %d", iWait);
  _waitForKeyFrame.store(iWait);
  return 0;
}

int ViEChannel::SetTargetBitrate(unsigned int uiBits, int iArs, int iComplementArs) {
  if (_vieSender == nullptr) return -1;
  _vieSender->SetTargetByterate(uiBits / 8, iArs, iComplementArs);
  return 0;
}

int32_t ViEChannel::SetMaxBitrate(int iBits) {
  if (_vieSender == nullptr) return -1;
  _vieSender->SetMaxByterate(iBits / 8);
  return 0;
}

int32_t ViEChannel::SetKeyFrameReqCallback(RtpVideoFeedback *pCallback) {
  if (_vieSender == nullptr) return -1;
  _vieSender->SetKeyFrameReqCallback(pCallback);
  return 0;
}

int32_t ViEChannel::SetChannelSnapshot(int iOn) {
  _channelSnapshot.store(iOn);
  return _vcm->SetChannelSnapshot(iOn);
}

int32_t ViEChannel::SetNeterrLevel(unsigned int uiLevel) {
  return _vcm->SetNeterrLevel(uiLevel);
}

int32_t ViEChannel::ForceIdrRequest() {
  if (_rtpRtcp != nullptr && _rtpRtcp->SendFir() > 0) return 0;
  return _vcm->ForceIdrRequest();
}

int32_t ViEChannel::SetDisplayOrientation(int iOrientation) {
  return _vcm->SetDisplayOrientation(iOrientation);
}

int32_t ViEChannel::SetDisplayMode(VideoRenderDisplayMode eMode) {
  return _vcm->SetDisplayMode(eMode);
}

int32_t ViEChannel::SetDevOrientation(unsigned char ucOrientation) {
  return _vcm->SetDevOrientation(ucOrientation);
}

int32_t ViEChannel::SetDisplayMirror(int iHorizontal, int iVertical) {
  return _vcm->SetDisplayMirror(iHorizontal, iVertical);
}

int32_t ViEChannel::SetDisplayScaleRate(float f0, float f1, float f2) {
  return _vcm->SetDisplayScaleRate(f0, f1, f2);
}

int32_t ViEChannel::GetVideoProfile(short *psProfile) {
  if (psProfile == nullptr) return -1;
  return _vcm->GetVideoProfile(psProfile);
}

int32_t ViEChannel::RemotePayloadType(unsigned char *pucPayloadType) {
  if (_rtpRtcp == nullptr) return 0;
  if (pucPayloadType == nullptr) return -1;
  return _rtpRtcp->RemotePayloadType(pucPayloadType);
}

int32_t ViEChannel::RegisterRtpSender(RTPSender *pSender) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterRtpSender");
  return _rtpRtcp != nullptr ? _rtpRtcp->RegisterRtpSender(pSender) : 0;
}

int32_t ViEChannel::DeregisterRtpSender() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterRtpSender");
  return _rtpRtcp != nullptr ? _rtpRtcp->DeregisterRtpSender() : 0;
}

int32_t ViEChannel::RegisterRtcpSender(RTCPSender *pSender) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterRtcpSender");
  return _rtpRtcp != nullptr ? _rtpRtcp->RegisterRtcpSender(pSender) : 0;
}

int32_t ViEChannel::DeregisterRtcpSender() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterRtcpSender");
  return _rtpRtcp != nullptr ? _rtpRtcp->DeregisterRtcpSender() : 0;
}

int32_t ViEChannel::RegisterRtpReceiver(int iChannelId, RTPReceiver *pReceiver) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterRtpReceiver");
  return _rtpRtcp != nullptr ? _rtpRtcp->RegisterRtpReceiver(iChannelId, pReceiver) : 0;
}

int32_t ViEChannel::DeregisterRtpReceiver(int iChannelId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterRtpReceiver");
  return _rtpRtcp != nullptr ? _rtpRtcp->DeregisterRtpReceiver(iChannelId) : 0;
}

int32_t ViEChannel::RegisterRtcpReceiver(int iChannelId, RTCPReceiver *pReceiver) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "RegisterRtcpReceiver");
  return _rtpRtcp != nullptr ? _rtpRtcp->RegisterRtcpReceiver(iChannelId, pReceiver) : 0;
}

int32_t ViEChannel::DeregisterRtcpReceiver(int iChannelId) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterRtcpReceiver");
  return _rtpRtcp != nullptr ? _rtpRtcp->DeregisterRtcpReceiver(iChannelId) : 0;
}

RTPSender *ViEChannel::GetRtpSender() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRtpSender");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRtpSender() : nullptr;
}

RTCPSender *ViEChannel::GetRtcpSender() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRtcpSender");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRtcpSender() : nullptr;
}

RTPReceiver *ViEChannel::GetRtpReceiver() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRtpReceiver");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRtpReceiver() : nullptr;
}

RTCPReceiver *ViEChannel::GetRtcpReceiver() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRtcpReceiver");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRtcpReceiver() : nullptr;
}

}  // namespace vxe_engine
