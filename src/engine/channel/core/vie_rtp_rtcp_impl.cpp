#include "engine/channel/core/vie_rtp_rtcp_impl.h"

#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_encoder.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr ViEInterfaceSlot kSlot = ViEInterfaceSlot::kRtpRtcp;

}  // namespace

ViERTP_RTCP *ViERTP_RTCP::GetInterface(VideoEngine *pVie) {
  return ViEGetInterface<ViERTP_RTCPImpl>(pVie);
}

ViERTP_RTCPImpl::ViERTP_RTCPImpl() {
  RegisterInterfaceCount(kSlot, this);
  ViETraceInterfaceCtor(*this, ViETextsOf(kSlot));
}

ViERTP_RTCPImpl::~ViERTP_RTCPImpl() {
  ViETraceInterfaceDtor(*this, ViETextsOf(kSlot));
}

int ViERTP_RTCPImpl::Release() {
  return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot));
}

RTCPMethod ViERTP_RTCPImpl::ViERTCPModeToRTCPMethod(ViERTCPMode eMode) {
  switch (eMode) {
    case kRtcpCompound_RFC4585:
      return kRtcpCompound;
    case kRtcpNonCompound_RFC5506:
      return kRtcpNonCompound;
    default:
      return kRtcpOff;
  }
}

ViERTCPMode ViERTP_RTCPImpl::RTCPMethodToViERTCPMode(RTCPMethod eMethod) {
  switch (eMethod) {
    case kRtcpCompound:
      return kRtcpCompound_RFC4585;
    case kRtcpNonCompound:
      return kRtcpNonCompound_RFC5506;
    default:
      return kRtcpNone;
  }
}

FECMethod ViERTP_RTCPImpl::ViEFECModeToFECMethod(ViEFECMode eMode) {
  switch (eMode) {
    case kViEFecXor:
      return kFecMethodXor;
    case kViEFecStnd:
      return kFecMethodSecStnd;
    case kViEFecRs:
      return kFecMethodSecRs;
    default:
      return kFecMethodNone;
  }
}

ViEFECMode ViERTP_RTCPImpl::FECMethodToViEFECMode(FECMethod eMethod) {
  switch (eMethod) {
    case kFecMethodXor:
      return kViEFecXor;
    case kFecMethodSecStnd:
      return kViEFecStnd;
    case kFecMethodSecRs:
      return kViEFecRs;
    default:
      return kViEFecNone;
  }
}

KeyFrameRequestMethod ViERTP_RTCPImpl::APIRequestToModuleRequest(ViEKeyFrameRequestMethod eMethod) {
  switch (eMethod) {
    case kViEKeyFrameRequestPliRtcp:
      return kKeyFrameReqPliRtcp;
    case kViEKeyFrameRequestFirRtp:
      return kKeyFrameReqRtpIntra;
    case kViEKeyFrameRequestFirRtcp:
      return kKeyFrameReqFirRtcp;
    case kViEKeyFrameRequestMethod4:
      return kKeyFrameReqFirH261;
    case kViEKeyFrameRequestMethod5:
      return kKeyFrameReqAuto;
    default:
      return kKeyFrameReqNone;
  }
}

// The common pattern: the entry trace, then the channel looked up under the channel-manager
// scope `stScope`; a missing channel is traced with `fmt` and stored as 12600.
#define RTP_TRACE(level, ...) \
  VXE_TRACE(kTraceKindGeneral, (level), ViEId(InstanceId(), iChannel), __VA_ARGS__)

#define RTP_LOOKUP_TEXT(pChannel, fmt)               \
  ViEChannelManagerScoped stScope(ChannelManager()); \
  ViEChannel *pChannel = stScope.Channel(iChannel);  \
  do {                                               \
    if (pChannel == nullptr) {                       \
      RTP_TRACE(kTraceError, fmt, iChannel);         \
      SetLastError(kViERtpRtcpInvalidChannelId);     \
      return -1;                                     \
    }                                                \
  } while (0)

#define RTP_LOOKUP(pChannel) RTP_LOOKUP_TEXT(pChannel, "Channel %d doesn't exist")
#define RTP_LOOKUP_STAR(pChannel) RTP_LOOKUP_TEXT(pChannel, " Channel %d doesn't exist")

// chk: a non-zero forwarded result is traced and stored as 12606.
#define RTP_CHECKED(call, ...)               \
  do {                                       \
    if ((call) != 0) {                       \
      RTP_TRACE(kTraceError, __VA_ARGS__);   \
      SetLastError(kViERtpRtcpUnknownError); \
      return -1;                             \
    }                                        \
    return 0;                                \
  } while (0)

int ViERTP_RTCPImpl::SetLocalSSRC(int iChannel, uint32_t uiSsrc) {
  RTP_TRACE(kTraceDebug, "(channel: %d, SSRC: %d)", iChannel, static_cast<int>(uiSsrc));
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->SetLocalSSRC(uiSsrc), "SeLocaltSSRC failed. SSRC: %d",
              static_cast<int>(uiSsrc));
}

int ViERTP_RTCPImpl::GetLocalSSRC(int iChannel, uint32_t &uiSsrc) const {
  RTP_TRACE(kTraceDebug, "(channel: %d, SSRC: %d)", iChannel, static_cast<int>(uiSsrc));
  RTP_LOOKUP_STAR(pChannel);
  return pChannel->GetLocalSSRC(uiSsrc);
}

int ViERTP_RTCPImpl::GetRemoteSSRC(int iChannel, uint32_t &uiSsrc) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_STAR(pChannel);
  return pChannel->GetRemoteSSRC(uiSsrc);
}

int ViERTP_RTCPImpl::GetRemoteCSRCs(int iChannel, uint32_t *puiCsrcs) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_STAR(pChannel);
  if (puiCsrcs == nullptr) {
    RTP_TRACE(kTraceError, "CSRC output is null");
    return -1;
  }
  // The channel's CSRCs are its own module's: up to 15 of them; none without a module.
  ModuleRtpRtcpImpl *pModule = pChannel->GetDecRtprtcpModule();
  if (pModule != nullptr) pModule->RemoteCSRCs(puiCsrcs);
  return 0;
}

int ViERTP_RTCPImpl::SetStartSequenceNumber(int iChannel, uint16_t usSequenceNumber) {
  RTP_TRACE(kTraceDebug, "(channel: %d, sequenceNumber: %u)", iChannel, usSequenceNumber);
  RTP_LOOKUP_STAR(pChannel);
  if (pChannel->Sending()) {
    RTP_TRACE(kTraceError, " Channel %d already sending.", iChannel);
    SetLastError(kViERtpRtcpAlreadySending);
    return -1;
  }
  RTP_CHECKED(pChannel->SetStartSequenceNumber(usSequenceNumber),
              "SetStartSequenceNumber failed.sequenceNumber: %d", usSequenceNumber);
}

int ViERTP_RTCPImpl::SetRTCPStatus(int iChannel, ViERTCPMode eMode) {
  RTP_TRACE(kTraceDebug, "(channel: %d, mode: %d)", iChannel, static_cast<int>(eMode));
  RTP_LOOKUP_STAR(pChannel);
  return pChannel->SetRTCPMode(ViERTCPModeToRTCPMethod(eMode));
}

int ViERTP_RTCPImpl::GetRTCPStatus(int iChannel, ViERTCPMode &eMode) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTCPMethod eMethod = kRtcpOff;
  pChannel->GetRTCPMode(eMethod);
  eMode = RTCPMethodToViERTCPMode(eMethod);
  return 0;
}

int ViERTP_RTCPImpl::SetRTCPCName(int iChannel, const char *pszCName) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  if (pChannel->Sending()) {
    RTP_TRACE(kTraceError, " Channel %d already sending.", iChannel);
    SetLastError(kViERtpRtcpAlreadySending);
    return -1;
  }
  RTP_CHECKED(pszCName == nullptr ? -1 : pChannel->SetRTCPCName(pszCName), "SetRTCPCName failed.");
}

int ViERTP_RTCPImpl::GetRTCPCName(int iChannel, char *pszCName) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_STAR(pChannel);
  RTP_CHECKED(pszCName == nullptr ? -1 : pChannel->GetRTCPCName(pszCName), "GetRTCPCName failed");
}

int ViERTP_RTCPImpl::GetRemoteRTCPCName(int iChannel, char *pszCName) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_STAR(pChannel);
  RTP_CHECKED(pszCName == nullptr ? -1 : pChannel->GetRemoteRTCPCName(pszCName),
              "GetRemoteRTCPCName failed");
}

int ViERTP_RTCPImpl::SendApplicationDefinedRTCPPacket(int iChannel, uint8_t ucSubType,
                                                      uint32_t uiName, const char *pData,
                                                      uint16_t usLength) {
  RTP_TRACE(kTraceDebug, "(channel: %d, subType: %c, name: %d, data: x, length: %u)", iChannel,
            ucSubType, static_cast<int>(uiName), usLength);
  RTP_LOOKUP(pChannel);
  if (!pChannel->Sending()) {
    RTP_TRACE(kTraceError, " Channel %d not sending", iChannel);
    SetLastError(kViERtpRtcpNotSending);
    return -1;
  }
  RTCPMethod eMethod = kRtcpOff;
  pChannel->GetRTCPMode(eMethod);
  if (eMethod == kRtcpOff) {
    RTP_TRACE(kTraceError, " RTCP disabled on channel %d.", iChannel);
    SetLastError(kViERtpRtcpRtcpDisabled);
    return -1;
  }
  RTP_CHECKED(pChannel->SendApplicationDefinedRTCPPacket(
                  ucSubType, uiName, reinterpret_cast<const unsigned char *>(pData), usLength),
              "SendApplicationDefinedRTCPPacket failed. subType: %c, name: %d, data: 0x%p, "
              "dataLengthInBytes: %u",
              ucSubType, static_cast<int>(uiName), static_cast<const void *>(pData), usLength);
}

int ViERTP_RTCPImpl::SetNACKStatus(int iChannel, int iEnable, uint16_t usMaxStoreTime) {
  RTP_TRACE(kTraceDebug, "(channel: %d, enable: %d)", iChannel, iEnable);
  RTP_LOOKUP(pChannel);
  if (pChannel->SetNACKStatus(iEnable, usMaxStoreTime) != 0) {
    RTP_TRACE(kTraceError, " failed for channel %d", iChannel);
    SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    RTP_TRACE(kTraceError, " Could not get encoder for channel %d", iChannel);
    SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  pEncoder->UpdateProtectionMethod();
  return 0;
}

int ViERTP_RTCPImpl::SetRtxSendPT(int iChannel, int8_t cPayloadType) {
  RTP_LOOKUP(pChannel);
  pChannel->SetRtxSendPT(static_cast<char>(cPayloadType));
  return 0;
}

int ViERTP_RTCPImpl::SetRtxMode(int iChannel, ReTransMissionMode eMode, int iIsSender) {
  RTP_TRACE(kTraceInfo, "SetRtxMode:%d, isSender:%d", static_cast<int>(eMode), iIsSender);
  RTP_LOOKUP(pChannel);
  return pChannel->SetRtxMode(eMode, iIsSender);
}

int ViERTP_RTCPImpl::SetFECStatus(int iChannel, int iEnable, uint8_t ucPayloadTypeRED,
                                  uint8_t ucPayloadTypeFEC) {
  RTP_TRACE(kTraceDebug, "(channel: %d, enable: %d, payloadTypeRED: %u, payloadTypeFEC: %u)",
            iChannel, iEnable, ucPayloadTypeRED, ucPayloadTypeFEC);
  RTP_LOOKUP_STAR(pChannel);
  pChannel->SetFECStatus(iEnable, ucPayloadTypeRED, ucPayloadTypeFEC);
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    RTP_TRACE(kTraceError, " Could not get encoder for channel %d", iChannel);
    SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  pEncoder->UpdateProtectionMethod();
  if (iEnable != 0) pEncoder->SetFecType(kFecMethodXor);
  return 0;
}

int ViERTP_RTCPImpl::SetSECStatus(int iChannel, int iEnable, ViEFECMode eMode,
                                  uint32_t uiEnableMultiFrame) {
  RTP_TRACE(kTraceDebug, "channel: %d, enable: %d, fecMethod: %d, enableMultilFrame: %d", iChannel,
            iEnable, static_cast<int>(eMode), static_cast<int>(uiEnableMultiFrame));
  RTP_LOOKUP(pChannel);
  const FECMethod eMethod = ViEFECModeToFECMethod(eMode);
  if (pChannel->SetSECStatus(iEnable, eMethod, uiEnableMultiFrame) != 0) {
    RTP_TRACE(kTraceError, "failed for channel %d", iChannel);
    SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    RTP_TRACE(kTraceError, "Could not get encoder for channel %d", iChannel);
    SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  pEncoder->UpdateProtectionMethod();
  if (iEnable != 0) {
    pEncoder->SetFecType(eMethod);
    pEncoder->EnableMultiFrameSEC(uiEnableMultiFrame);
  }
  return 0;
}

int ViERTP_RTCPImpl::ChangeSECFactor(int iChannel, int iChange) {
  RTP_TRACE(kTraceDebug, "channel: %d, bChangeSECfactor: %d", iChannel, iChange);
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->ChangeSECFactor(iChange), "failed for channel %d", iChannel);
}

int ViERTP_RTCPImpl::SetFECLossRate(int iChannel, ViEFECMode eMode, float fLossRate,
                                    uint16_t usValue) {
  RTP_TRACE(kTraceDebug, "(channel: %d,  fLossRate: %f)", iChannel, static_cast<double>(fLossRate));
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    RTP_TRACE(kTraceError, " Could not get encoder for channel %d", iChannel);
    SetLastError(kViERtpRtcpUnknownError);
    return -1;
  }
  return pEncoder->SetVieEncodeFECLossRate(ViEFECModeToFECMethod(eMode), fLossRate, usValue);
}

int ViERTP_RTCPImpl::SetH264PacketizationMode(int iChannel, H264Packetization eMode) {
  RTP_TRACE(kTraceDebug, "(channel: %d, H264Packetization: %d)", iChannel, static_cast<int>(eMode));
  RTP_LOOKUP(pChannel);
  return pChannel->SetH264PacketizationMode(eMode);
}

int ViERTP_RTCPImpl::SetNetworkType(int iChannel, uint32_t uiType) {
  RTP_TRACE(kTraceDebug, "%s", "");
  RTP_LOOKUP(pChannel);
  pChannel->SetNetworkType(uiType);
  return 0;
}

int ViERTP_RTCPImpl::SetNetworkTypeLocal(int iChannel, uint32_t uiType) {
  RTP_TRACE(kTraceDebug, "%s", "");
  RTP_LOOKUP(pChannel);
  pChannel->SetNetworkTypeLocal(uiType);
  return 0;
}

int ViERTP_RTCPImpl::SetH264SendModeNALU_PPS_SPS(int iChannel, int iDontSend) {
  RTP_TRACE(kTraceDebug, "(channel: %d, dontSend: %d)", iChannel, iDontSend);
  RTP_LOOKUP(pChannel);
  return pChannel->SetH264SendModeNALU_PPS_SPS(iDontSend);
}

int ViERTP_RTCPImpl::SetKeyFrameRequestMethod(int iChannel, ViEKeyFrameRequestMethod eMethod) {
  RTP_TRACE(kTraceDebug, "(channel: %d, method: %d)", iChannel, static_cast<int>(eMethod));
  RTP_LOOKUP(pChannel);
  return pChannel->SetKeyFrameRequestMethod(APIRequestToModuleRequest(eMethod));
}

int ViERTP_RTCPImpl::SetTMMBRStatus(int iChannel, int iEnable) {
  RTP_TRACE(kTraceDebug, "(channel: %d, enable: %d)", iChannel, iEnable);
  RTP_LOOKUP(pChannel);
  return pChannel->EnableTMMBR(iEnable);
}

int ViERTP_RTCPImpl::GetReceivedRTCPStatistics(int iChannel, uint16_t &usFractionLost,
                                               uint32_t &uiCumulativeLost, uint32_t &uiExtendedMax,
                                               uint32_t &uiJitter, int &iRttMs, uint8_t &ucA,
                                               uint16_t &usB, uint8_t &ucC) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->GetReceivedRtcpStatistics(usFractionLost, uiCumulativeLost, uiExtendedMax,
                                                  uiJitter, iRttMs, ucA, usB, ucC),
              "GetReceivedRtcpStatistics failed.");
}

int ViERTP_RTCPImpl::GetSentRTCPStatistics(int iChannel, uint16_t &usFractionLost,
                                           uint32_t &uiCumulativeLost, uint32_t &uiExtendedMax,
                                           uint32_t &uiJitter, int &iRttMs, uint8_t &ucA,
                                           uint16_t &usB, uint8_t &ucC) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->GetSendRtcpStatistics(usFractionLost, uiCumulativeLost, uiExtendedMax,
                                              uiJitter, iRttMs, ucA, usB, ucC),
              "GetSendRtcpStatistics failed.");
}

int ViERTP_RTCPImpl::GetRTPStatistics(int iChannel, VieStatusType eType, uint32_t &uiA,
                                      uint32_t &uiB, uint32_t &uiC) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->GetRtpStatistics(eType, uiA, uiB, uiC);
}

int ViERTP_RTCPImpl::GetSendNetStatus(int iChannel, VieStatusType eType,
                                      _VXE_V_ENC_STATISTICS *pStats) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->GetSendStatus(eType, pStats);
}

int ViERTP_RTCPImpl::GetChrSndRTPRTCPStatistics(int iChannel,
                                                VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  if (pStats == nullptr) {
    RTP_TRACE(kTraceError, "pstChrStatistics == NULL");
    return -1;
  }
  return pChannel->GetChrSndRTPRTCPStatistics(pStats);
}

int ViERTP_RTCPImpl::GetChrRcvRtpRtcpStatistics(int iChannel,
                                                VXE_V_DEC_CHR_RTPRTCP_STATISTICS *pStats) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  if (pStats == nullptr) {
    RTP_TRACE(kTraceError, "pstChrStatistics == NULL");
    return -1;
  }
  return pChannel->GetChrRcvRtpRtcpStatistics(pStats);
}

int ViERTP_RTCPImpl::GetNetBandWidth(int iChannel, uint32_t &uiBandwidth) const {
  RTP_LOOKUP_STAR(pChannel);
  pChannel->GetNetBandWidth(uiBandwidth);
  return 0;
}

int ViERTP_RTCPImpl::StartRTPDump(int iChannel, const char *pszFileName, RTPDirections eDirection) {
  RTP_TRACE(kTraceDebug, "(channel: %d, fileName: %s, direction: %d)", iChannel,
            pszFileName != nullptr ? pszFileName : "", static_cast<int>(eDirection));
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pszFileName == nullptr ? -1 : pChannel->StartRTPDump(pszFileName, eDirection),
              "StartRTPDump failed. fileNameUTF8:%s direction:%d",
              pszFileName != nullptr ? pszFileName : "", static_cast<int>(eDirection));
}

int ViERTP_RTCPImpl::StopRTPDump(int iChannel, RTPDirections eDirection) {
  RTP_TRACE(kTraceDebug, "(channel: %d, direction: %d)", iChannel, static_cast<int>(eDirection));
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->StopRTPDump(eDirection), "StopRTPDump failed. direction:%d",
              static_cast<int>(eDirection));
}

// Observer registrations: the channel refuses a second observer and a removal without one.
#define RTP_OBSERVER(call, code, text) \
  do {                                 \
    if ((call) != 0) {                 \
      RTP_TRACE(kTraceError, text);    \
      SetLastError(code);              \
      return -1;                       \
    }                                  \
    return 0;                          \
  } while (0)

int ViERTP_RTCPImpl::RegisterRTPObserver(int iChannel, ViERTPObserver &stObserver) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTP_OBSERVER(pChannel->RegisterRtpObserver(&stObserver), kViERtpRtcpObserverAlreadyRegistered,
               "RegisterRtpObserver failed");
}

int ViERTP_RTCPImpl::DeregisterRTPObserver(int iChannel) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTP_OBSERVER(pChannel->RegisterRtpObserver(nullptr), kViERtpRtcpObserverNotRegistered,
               "DeregisterRTPObserver failed");
}

int ViERTP_RTCPImpl::RegisterRTCPObserver(int iChannel, ViERTCPObserver &stObserver) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTP_OBSERVER(pChannel->RegisterRtcpObserver(&stObserver), kViERtpRtcpObserverAlreadyRegistered,
               "RegisterRtcpObserver failed");
}

int ViERTP_RTCPImpl::DeregisterRTCPObserver(int iChannel) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  RTP_OBSERVER(pChannel->RegisterRtcpObserver(nullptr), kViERtpRtcpObserverNotRegistered,
               "DeregisterRTCPObserver failed");
}

#undef RTP_OBSERVER

int ViERTP_RTCPImpl::RegisterNetQualityChg(int iChannel, ViENetQualityChange &stObserver) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->RegisterNetQualityChg(&stObserver);
}

int ViERTP_RTCPImpl::DeregisterNetQualityChg(int iChannel) {
  RTP_TRACE(kTraceDebug, "channel: %d", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->RegisterNetQualityChg(nullptr);
}

int ViERTP_RTCPImpl::SetNetQualityParam(int iChannel, VXE_V_NET_QUALITY_CHANGE *pParams) {
  RTP_LOOKUP(pChannel);
  if (pParams == nullptr) {
    RTP_TRACE(kTraceError, "net-quality parameters are null");
    return -1;
  }
  return pChannel->SetNetQualityParam(pParams);
}

int ViERTP_RTCPImpl::GetFECRate(int iChannel, VieStatusType eType, uint8_t &ucKeyFrameRate,
                                uint8_t &ucDeltaFrameRate, uint8_t &ucThirdRate) const {
  RTP_TRACE(kTraceDebug, "(channel: %d, keyFrameRate: %u,deltaFrameRate: %u)", iChannel,
            ucKeyFrameRate, ucDeltaFrameRate);
  RTP_LOOKUP(pChannel);
  pChannel->GetFecRate(eType, ucKeyFrameRate, ucDeltaFrameRate, ucThirdRate);
  return 0;
}

int ViERTP_RTCPImpl::GetFECChoiceCause(int iChannel, uint8_t &ucFilterLoss,
                                       uint8_t &ucMaxContiLoss) const {
  RTP_TRACE(kTraceDebug, "(channel: %d, byFilterLoss: %u,byMaxContiloss: %u)", iChannel,
            ucFilterLoss, ucMaxContiLoss);
  RTP_LOOKUP(pChannel);
  pChannel->GetFECChoiceCause(ucFilterLoss, ucMaxContiLoss);
  return 0;
}

int ViERTP_RTCPImpl::GetSendBitrate(int iChannel, uint32_t &uiBitrate, VieStatusType eType) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  pChannel->GetSendBitrate(uiBitrate, eType);
  return 0;
}

int ViERTP_RTCPImpl::GetReceiveBitrate(int iChannel, uint32_t &uiA, uint32_t &uiB) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  pChannel->GetRecvBitrate(uiA, uiB);
  return 0;
}

int ViERTP_RTCPImpl::GetNtpInfo(int iChannel, uint32_t &uiA, uint32_t &uiB, uint32_t &uiC) const {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  pChannel->GetNtpInfo(uiA, uiB, uiC);
  return 0;
}

int ViERTP_RTCPImpl::SetSessionStarting(int iChannel, int iIsStarting) {
  RTP_TRACE(kTraceDebug, "channel: %d, isStarting: %d", iChannel, iIsStarting);
  RTP_LOOKUP(pChannel);
  pChannel->SetSessionStarting(iIsStarting);
  return 0;
}

int ViERTP_RTCPImpl::GetSenderSessionTimeInterval(int iChannel, uint32_t &uiInterval) const {
  RTP_TRACE(kTraceInfo, "channel: %d", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->GetSenderSessionTimeInterval(uiInterval);
}

int ViERTP_RTCPImpl::GetRecvSessionTimeInterval(int iChannel, uint32_t &uiInterval) const {
  RTP_TRACE(kTraceDebug, "channel:%d", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->GetRecvSessionTimeInterval(uiInterval);
}

int ViERTP_RTCPImpl::GetSenderSessionInfo(int iChannel, uint32_t uiIndex,
                                          STRU_SESSION_SEND_INFO &stInfo) const {
  RTP_TRACE(kTraceInfo, "channel: %d", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->GetSenderSessionInfo(uiIndex, stInfo);
}

int ViERTP_RTCPImpl::GetRecvSessionInfo(int iChannel, uint32_t uiIndex,
                                        STRU_SESSION_RECV_INFO &stInfo) const {
  RTP_TRACE(kTraceDebug, "channel:%d", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->GetRecvSessionInfo(uiIndex, stInfo);
}

int ViERTP_RTCPImpl::SetTSMode(int iChannel, int iRenderBaseTS) {
  RTP_TRACE(kTraceDebug, "channel:%d, bRenderBaseTS:%d", iChannel, iRenderBaseTS);
  RTP_LOOKUP_STAR(pChannel);
  return pChannel->SetTSMode(iRenderBaseTS);
}

int ViERTP_RTCPImpl::SetRTPPktLossRateParams(int iChannel, int iStatPeriod, float fPktLossRate) {
  RTP_TRACE(kTraceDebug, "statPeriod:%d pktLossRate:%f", iStatPeriod,
            static_cast<double>(fPktLossRate));
  RTP_LOOKUP(pChannel);
  return pChannel->SetRTPPktLossRateParams(iStatPeriod, fPktLossRate);
}

int ViERTP_RTCPImpl::RegisterRTPPktLossRate(int iChannel, ViERtpRtcpPktLossRate &stObserver) {
  RTP_TRACE(kTraceDebug, "pRtpRtcpPktLossRate:0x%p", static_cast<void *>(&stObserver));
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->RegisterRTPPktLossRate(stObserver),
              "RegisterRTPPktLossRate(pRtpRtcpPktLossRate:0x%p) failed",
              static_cast<void *>(&stObserver));
}

int ViERTP_RTCPImpl::DeregisterRTPPktLossRate(int iChannel) {
  RTP_TRACE(kTraceDebug, "%s", "");
  RTP_LOOKUP(pChannel);
  return pChannel->DeregisterRTPPktLossRate();
}

int ViERTP_RTCPImpl::EnableDecComplementVideo(int iChannel, int iType) {
  RTP_TRACE(kTraceDebug, "channel:%d, enableComplementVideoType:%d", iChannel, iType);
  RTP_LOOKUP_STAR(pChannel);
  return 1;
}

int ViERTP_RTCPImpl::RegisterIDRRequestRec(int iChannel, ViEIDRRequestReceive &stObserver) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->RegisterIDRRequestRec(stObserver);
}

int ViERTP_RTCPImpl::DeregisterIDRRequestRec(int iChannel) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->DeregisterIDRRequestRec();
}

int ViERTP_RTCPImpl::EnableCVO(int iChannel, int iEnable, uint8_t ucId) {
  RTP_TRACE(kTraceDebug, "enableCVO:%d, id:%d", iEnable, ucId);
  RTP_LOOKUP(pChannel);
  RTP_CHECKED(pChannel->EnableCVO(iEnable, ucId), "enableCVO failed: %d, id:%d", iEnable, ucId);
}

int ViERTP_RTCPImpl::GetCVO(int iChannel, int *piEnabled) const {
  RTP_LOOKUP(pChannel);
  if (piEnabled != nullptr) pChannel->GetCVO(piEnabled);
  return 0;
}

// The operations that pair two channels: both must exist.
#define RTP_LOOKUP_PAIR(pFirst, iFirst, pSecond, iSecond)                       \
  ViEChannelManagerScoped stScope(ChannelManager());                            \
  ViEChannel *pFirst = stScope.Channel(iFirst);                                 \
  ViEChannel *pSecond = stScope.Channel(iSecond);                               \
  do {                                                                          \
    const int iMissing_ = pFirst == nullptr ? (iFirst) : (iSecond);             \
    if (pFirst == nullptr || pSecond == nullptr) {                              \
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iMissing_), \
                "Channel %d doesn't exist", iMissing_);                         \
      SetLastError(kViERtpRtcpInvalidChannelId);                                \
      return -1;                                                                \
    }                                                                           \
  } while (0)

int ViERTP_RTCPImpl::RegisterSendTransportRtx(int iRtxChannel, int iOriginalChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iRtxChannel),
            "(rtxChannel: %d, oriChannel:%d)", iRtxChannel, iOriginalChannel);
  RTP_LOOKUP_PAIR(pRtx, iRtxChannel, pOriginal, iOriginalChannel);
  return pOriginal->RegisterTransportRtx(pRtx->GetTransport());
}

int ViERTP_RTCPImpl::RegisterRecvTransportRtx(int iChannel, int iOtherChannel) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_PAIR(pChannel, iChannel, pOther, iOtherChannel);
  return pChannel->RegisterReceiverRtx(pOther->GetReceiver());
}

int ViERTP_RTCPImpl::RegistVcmRtx(int iChannel, int iOtherChannel) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_PAIR(pChannel, iChannel, pOther, iOtherChannel);
  return pChannel->RegisterVCM(pOther->GetVCM());
}

int ViERTP_RTCPImpl::RegisterOriChannel(int iChannel, int iOriginalChannel) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP_PAIR(pChannel, iChannel, pOriginal, iOriginalChannel);
  return pChannel->RegisterOriChannel(pOriginal);
}

#undef RTP_LOOKUP_PAIR

int ViERTP_RTCPImpl::SetRtcpBwParams(int iChannel, uint32_t uiRs, uint32_t uiRr) {
  RTP_TRACE(kTraceDebug, "rs:%d rr:%d", static_cast<int>(uiRs), static_cast<int>(uiRr));
  RTP_LOOKUP(pChannel);
  return pChannel->SetRtcpBwParams(uiRs, uiRr);
}

int ViERTP_RTCPImpl::SetRtcpMinInterval(int iChannel, uint32_t uiTrr) {
  RTP_TRACE(kTraceDebug, "trr:%d", static_cast<int>(uiTrr));
  RTP_LOOKUP(pChannel);
  return pChannel->SetRtcpMinInterval(uiTrr);
}

int ViERTP_RTCPImpl::EnablePLI(int iChannel, int iEnable) {
  RTP_TRACE(kTraceDebug, "(channel: %d)", iChannel);
  RTP_LOOKUP(pChannel);
  return pChannel->EnablePLI(iEnable);
}

int ViERTP_RTCPImpl::SetRecvCVOID(int iChannel, uint8_t ucId) {
  RTP_LOOKUP(pChannel);
  pChannel->SetRecvCVOID(ucId);
  return 0;
}

#undef RTP_CHECKED
#undef RTP_LOOKUP_STAR
#undef RTP_LOOKUP
#undef RTP_LOOKUP_TEXT
#undef RTP_TRACE

}  // namespace vxe_engine
