// The channel's statistics, session figures, observer registrations and the callbacks through
// which the RTP/RTCP module and the coding module report to it; and the two adapters that carry
// the module's IDR-request and loss-rate notices to the user's objects.
#include <cstring>
#include <new>

#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/transport/wrappers/critical_section_wrapper.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

// ---- Adapters -----------------------------------------------------------------------------

IDRRequestReceiveImpl::IDRRequestReceiveImpl(int iChannelId, int iEngineId)
    : _critsect(CriticalSectionWrapper::CreateCriticalSection()),
      _channelId(iChannelId),
      _engineId(iEngineId) {}

IDRRequestReceiveImpl::~IDRRequestReceiveImpl() {
  {
    CriticalSectionScoped lock(_critsect);
    _pIDRRequestReceive = nullptr;
  }
  delete _critsect;
}

void IDRRequestReceiveImpl::IDRRequestRec() {
  CriticalSectionScoped lock(_critsect);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(_engineId, _channelId), "_pIDRRequestReceive:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(_pIDRRequestReceive)));
  if (_pIDRRequestReceive != nullptr) _pIDRRequestReceive->IDRRequestReceive();
}

void IDRRequestReceiveImpl::SetIDRRequestRec(ViEIDRRequestReceive &rTarget) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(_engineId, _channelId), "IDRRequestReceive:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&rTarget)));
  CriticalSectionScoped lock(_critsect);
  _pIDRRequestReceive = &rTarget;
}

RtpRtcpPktLossRateImpl::RtpRtcpPktLossRateImpl(int iChannelId, int iEngineId)
    : _critsect(CriticalSectionWrapper::CreateCriticalSection()),
      _channelId(iChannelId),
      _engineId(iEngineId) {}

RtpRtcpPktLossRateImpl::~RtpRtcpPktLossRateImpl() {
  {
    CriticalSectionScoped lock(_critsect);
    _pPktLossRate = nullptr;
  }
  delete _critsect;
}

int32_t RtpRtcpPktLossRateImpl::RtpPktLossRate() {
  CriticalSectionScoped lock(_critsect);
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(_engineId, _channelId), "_pPktLossRate:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(_pPktLossRate)));
  if (_pPktLossRate != nullptr) _pPktLossRate->RtpRtcpPktLossRate();
  return 0;
}

void RtpRtcpPktLossRateImpl::SetRtpPktLossRate(ViERtpRtcpPktLossRate &rTarget) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(_engineId, _channelId), "&rtpPktLossRate:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&rTarget)));
  CriticalSectionScoped lock(_critsect);
  _pPktLossRate = &rTarget;
}

// ---- Statistics ---------------------------------------------------------------------------

int32_t ViEChannel::ReceiveCodecStatistics(unsigned int &ruiNumKeyFrames,
                                           unsigned int &ruiNumDeltaFrames) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "ReceiveCodecStatistics");
  VCMFrameCount stCount{};
  _vcm->ReceivedFrameCount(stCount);
  ruiNumKeyFrames = stCount.numKeyFrames;
  ruiNumDeltaFrames = stCount.numDeltaFrames;
  return 0;
}

uint32_t ViEChannel::GetRtt() {
  if (_rtpRtcp == nullptr) return 0;
  const uint32_t uiRemoteSsrc = _rtpRtcp->RemoteSSRC();
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "%s", "");
  uint16_t usRtt = 0, usAvg = 0, usMin = 0, usMax = 0;
  if (_rtpRtcp->RTT(uiRemoteSsrc, &usRtt, &usAvg, &usMin, &usMax) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not get RTT remoteSSRC%d",
              static_cast<int>(uiRemoteSsrc));
    return 0;
  }
  return usRtt;
}

uint32_t ViEChannel::GetJitter() {
  if (_rtpRtcp == nullptr) return 0;
  uint8_t ucFraction = 0;
  uint32_t uiCumulative = 0, uiExtendedMax = 0, uiJitter = 0;
  RTCPExtendedReportBlock stExtended{};
  if (_rtpRtcp->StatisticsRTP(&ucFraction, &uiCumulative, &uiExtendedMax, &uiJitter, &stExtended,
                              nullptr) != 0) {
    return 0;
  }
  return uiJitter;
}

int32_t ViEChannel::GetChrRcvRtpRtcpStatistics(VXE_V_DEC_CHR_RTPRTCP_STATISTICS *pStats) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetChrRcvRtpRtcpStatistics");
  if (pStats == nullptr) return -1;
  ViERcvStatistics stReceiver{};
  VXE_V_DEC_CHR_RTPRTCP_SPECIAL_STATISTICS stSpecial{};
  VXE_V_DEC_CHR_JB_STATISTICS stJb{};
  if (_vieReceiver != nullptr) _vieReceiver->GetChrVieRcvStatistics(&stReceiver);
  if (_rtpRtcp != nullptr) _rtpRtcp->GetChrRcvRtpRtcpSpecialStatistics(&stSpecial);
  _vcm->GetChrJBStatistics(&stJb);
  // The module's and the jitter buffer's records are placed by byte range.
  uint8_t aucSpecial[sizeof(stSpecial)];
  memcpy(aucSpecial, &stSpecial, sizeof(stSpecial));
  uint8_t aucJb[24] = {};
  static_assert(sizeof(stJb) == sizeof(aucJb), "jitter-buffer record of 24 bytes");
  memcpy(aucJb, &stJb, sizeof(aucJb));

  pStats->uiJitter = GetJitter();
  pStats->uiRtt = GetRtt();
  pStats->ullRcvBytes = stReceiver.rcvBytes;
  pStats->ullRcvPackets = stReceiver.rcvPackets;
  pStats->ullLostNeverArrived = stReceiver.lostNeverArrived;
  pStats->ullNetLost = stReceiver.netLost;
  pStats->uiFirstSeq = stReceiver.firstSeq;
  memcpy(&pStats->uiRcvFirRequestCount, aucSpecial + 16, 4);
  pStats->uiAbnormalPackets = stReceiver.abnormalPackets;
  memcpy(pStats->auiDecodeDelays, aucSpecial, 16);
  memcpy(&pStats->uiJbWord0, aucJb, 4);
  memcpy(&pStats->ullJbWord1, aucJb + 8, 8);
  memcpy(&pStats->uiRcvReserved, aucSpecial + 32, 4);
  pStats->uiSrtpFailures = stReceiver.srtpFailures;
  memcpy(&pStats->ullRcvRedBytes, aucSpecial + 24, 8);
  memcpy(&pStats->ullJbWord2, aucJb + 16, 8);
  return 0;
}

int32_t ViEChannel::GetSendRtcpStatistics(unsigned short &rusFractionLost,
                                          unsigned int &ruiCumulativeLost,
                                          unsigned int &ruiExtendedMax, unsigned int &ruiJitter,
                                          int &riRttMs, unsigned char &rucResidualLoss,
                                          unsigned short &rusMaxLostInOneFrame,
                                          unsigned char &rucResidualFrameLoss) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetSendRtcpStatistics");
  if (_rtpRtcp == nullptr) return 0;
  const uint32_t uiRemoteSsrc = _rtpRtcp->RemoteSSRC();
  RTCPReportBlock stBlock;
  RTCPExtendedReportBlock stExtended{};
  if (_rtpRtcp->RemoteRTCPStat(uiRemoteSsrc, &stBlock, &stExtended) != 0) return 0;
  ruiCumulativeLost = stBlock.cumulativeLost;
  ruiExtendedMax = stBlock.extendedHighSeqNum;
  if (ruiExtendedMax != _prevExtendedMax) {
    const uint32_t uiLost = ruiCumulativeLost - _prevCumulativeLost;
    const uint32_t uiExpected = ruiExtendedMax - _prevExtendedMax;
    rusFractionLost = static_cast<uint8_t>((uiLost * 255u) / uiExpected);
    _prevCumulativeLost = ruiCumulativeLost;
    _prevExtendedMax = ruiExtendedMax;
  } else {
    rusFractionLost = stBlock.fractionLost;
  }
  ruiJitter = stBlock.jitter;
  rucResidualLoss = stExtended.residualPacketLoss;
  rusMaxLostInOneFrame = stExtended.maxLostInOneFrame;
  rucResidualFrameLoss = stExtended.residualFrameLoss;
  uint16_t usRtt = 0, usAvg = 0, usMin = 0, usMax = 0;
  if (_rtpRtcp->RTT(uiRemoteSsrc, &usRtt, &usAvg, &usMin, &usMax) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not get RTT");
    return -1;
  }
  riRttMs = usRtt;
  return 0;
}

int32_t ViEChannel::GetReceivedRtcpStatistics(unsigned short &rusFractionLost,
                                              unsigned int &ruiCumulativeLost,
                                              unsigned int &ruiExtendedMax, unsigned int &ruiJitter,
                                              int &riRttMs, unsigned char &rucResidualLoss,
                                              unsigned short &rusMaxLostInOneFrame,
                                              unsigned char &rucResidualFrameLoss) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetReceivedRtcpStatistics");
  if (_rtpRtcp == nullptr) return 0;
  uint8_t ucFraction = 0;
  uint32_t uiCumulative = 0, uiExtendedMax = 0, uiJitter = 0;
  RTCPExtendedReportBlock stExtended{};
  const int32_t iResult = _rtpRtcp->StatisticsRTP(&ucFraction, &uiCumulative, &uiExtendedMax,
                                                  &uiJitter, &stExtended, nullptr);
  ruiCumulativeLost = uiCumulative;
  ruiExtendedMax = uiExtendedMax;
  ruiJitter = uiJitter;
  rucResidualLoss = stExtended.residualPacketLoss;
  rusMaxLostInOneFrame = stExtended.maxLostInOneFrame;
  rucResidualFrameLoss = stExtended.residualFrameLoss;
  rusFractionLost = ucFraction;
  if (iResult != 0) return 0;
  const uint32_t uiRemoteSsrc = _rtpRtcp->RemoteSSRC();
  uint16_t usRtt = 0, usAvg = 0, usMin = 0, usMax = 0;
  if (_rtpRtcp->RTT(uiRemoteSsrc, &usRtt, &usAvg, &usMin, &usMax) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not get RTT remoteSSRC%d",
              static_cast<int>(uiRemoteSsrc));
    return -1;
  }
  riRttMs = usRtt;
  return 0;
}

int32_t ViEChannel::GetRtpStatistics(VieStatusType eType, unsigned int &ruiPacketsSent,
                                     unsigned int &ruiBitsReceived,
                                     unsigned int &ruiPacketsReceived) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRtpStatistics");
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->DataCountersRTP(eType, &ruiPacketsSent, &ruiBitsReceived, &ruiPacketsReceived);
}

int32_t ViEChannel::GetSendStatus(VieStatusType, _VXE_V_ENC_STATISTICS *) {
  return 0;
}

int32_t ViEChannel::GetChrSndRTPRTCPStatistics(VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetChrSndRTPRTCPStatistics");
  if (pStats == nullptr) return -1;
  if (_rtpRtcp != nullptr) _rtpRtcp->GetChrSndRTPRTCPStatistics(pStats);
  return 0;
}

int32_t ViEChannel::GetNetBandWidth(unsigned int &ruiBandwidth) {
  if (_rtpRtcp != nullptr) ruiBandwidth = _rtpRtcp->NetBandWidth();
  return 0;
}

unsigned int ViEChannel::GetBytesLeft(VieStatusType eType, unsigned int &ruiBytesLeft) {
  if (_vieSender == nullptr) return 0;
  ruiBytesLeft = _vieSender->GetBytesLeft(eType);
  return ruiBytesLeft;
}

int32_t ViEChannel::GetFecRate(VieStatusType eType, unsigned char &rucKey, unsigned char &rucDelta,
                               unsigned char &rucNrd) {
  return _rtpRtcp != nullptr ? _rtpRtcp->GetFECCodeRate(eType, rucKey, rucDelta, rucNrd) : 0;
}

int32_t ViEChannel::GetFECChoiceCause(unsigned char &rucLoss, unsigned char &rucContiNum) {
  return _rtpRtcp != nullptr ? _rtpRtcp->GetFECChoiceCause(rucLoss, rucContiNum) : 0;
}

int32_t ViEChannel::GetSendBitrate(unsigned int &ruiBps, VieStatusType eType) {
  if (_rtpRtcp == nullptr) return 0;
  return static_cast<int32_t>(_rtpRtcp->GetSendBitrate(ruiBps, eType));
}

int32_t ViEChannel::GetRecvBitrate(unsigned int &ruiBps, unsigned int &ruiFps) {
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRecvBitrate(ruiBps, ruiFps) : 0;
}

int32_t ViEChannel::GetNtpInfo(unsigned int &ruiNtpSec, unsigned int &ruiNtpFrac,
                               unsigned int &ruiRtp) {
  if (_rtpRtcp != nullptr) _rtpRtcp->GetNtpInfo(ruiNtpSec, ruiNtpFrac, ruiRtp);
  return 0;
}

// ---- Sessions -----------------------------------------------------------------------------

int32_t ViEChannel::SetSessionStarting(int iIsStarting) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "isStarting %d", iIsStarting);
  _vcm->SetSessionStarting(iIsStarting);
  if (_rtpRtcp != nullptr) _rtpRtcp->SetSessionStarting(iIsStarting);
  return 0;
}

int32_t ViEChannel::GetSenderSessionTimeInterval(unsigned int &ruiMs) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetSenderSessionTimeInterval");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetSenderSessionTimeInterval(ruiMs) : 0;
}

int32_t ViEChannel::GetRecvSessionTimeInterval(unsigned int &ruiMs) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetRecvSessionTimeInterval");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRecvSessionTimeInterval(ruiMs) : 0;
}

int32_t ViEChannel::GetSenderSessionInfo(unsigned int uiIntervalMs,
                                         STRU_SESSION_SEND_INFO &rstInfo) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "GetSenderSessionInfo");
  return _rtpRtcp != nullptr ? _rtpRtcp->GetSenderSessionInfo(uiIntervalMs, rstInfo) : 0;
}

int32_t ViEChannel::GetRecvSessionInfo(unsigned int uiIntervalMs, STRU_SESSION_RECV_INFO &rstInfo) {
  uint16_t usRaw = rstInfo.usRxBrRaw;
  _vcm->GetSessionRxBrRaw(uiIntervalMs, usRaw);
  rstInfo.usRxBrRaw = usRaw;
  return _rtpRtcp != nullptr ? _rtpRtcp->GetRecvSessionInfo(uiIntervalMs, rstInfo) : 0;
}

// ---- Observers ----------------------------------------------------------------------------

namespace {

// The one registration rule of the three observers; under the caller's callback lock.
template <class T>
int32_t RegisterObserver(T *&rpSlot, T *pObserver, int iTraceId) {
  if (pObserver != nullptr) {
    if (rpSlot != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "observer alread added");
      return -1;
    }
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, iTraceId, "observer added");
    rpSlot = pObserver;
    return 0;
  }
  if (rpSlot == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iTraceId, "no observer added");
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, iTraceId, "observer removed");
  rpSlot = nullptr;
  return 0;
}

}  // namespace

int32_t ViEChannel::RegisterRtpObserver(ViERTPObserver *pObserver) {
  CriticalSectionScoped lock(_callbackCritsect);
  return RegisterObserver(_rtpObserver, pObserver, Id());
}

int32_t ViEChannel::RegisterRtcpObserver(ViERTCPObserver *pObserver) {
  CriticalSectionScoped lock(_callbackCritsect);
  return RegisterObserver(_rtcpObserver, pObserver, Id());
}

int32_t ViEChannel::RegisterNetworkObserver(ViENetworkObserver *pObserver) {
  CriticalSectionScoped lock(_callbackCritsect);
  return RegisterObserver(_networkObserver, pObserver, Id());
}

bool ViEChannel::NetworkObserverRegistered() {
  CriticalSectionScoped lock(_callbackCritsect);
  return _networkObserver != nullptr;
}

int32_t ViEChannel::RegisterNetQualityChg(ViENetQualityChange *pObserver) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "netQualityChange: 0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pObserver)));
  CriticalSectionScoped lock(_callbackCritsect);
  if (_rtpRtcp == nullptr) return 0;
  if (pObserver != nullptr) {
    if (_netQualityChange != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(),
                "netQualityChange alread added, recover it");
    }
    _netQualityChange = pObserver;
    _rtpRtcp->EnableStatsPktLossRateNQ(1);
    return 0;
  }
  if (_netQualityChange == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "no netQualityChange added before");
  }
  _netQualityChange = nullptr;
  _rtpRtcp->EnableStatsPktLossRateNQ(0);
  return 0;
}

int32_t ViEChannel::SetNetQualityParam(const VXE_V_NET_QUALITY_CHANGE *pParams) {
  if (pParams == nullptr) return -1;
  CriticalSectionScoped lock(_dataCritsect);
  _netQualityPeriodMs = pParams->uiPeriodS * 1000u;
  _netQualityValue1 = pParams->fValue1;
  _netQualityValue2 = pParams->fValue2;
  _netQualityValue3 = pParams->iValue1;
  _netQualityValue4 = pParams->iValue2;
  return 0;
}

int32_t ViEChannel::RegisterNetERRCallBack(ViENetERR &rCallback) {
  CriticalSectionScoped lock(_callbackCritsect);
  _netErr = &rCallback;
  return 0;
}

int32_t ViEChannel::DeRegisterNetERRCallBack() {
  CriticalSectionScoped lock(_callbackCritsect);
  _netErr = nullptr;
  return 0;
}

int32_t ViEChannel::RegisterNetOKCallBack(ViENetOK &rCallback) {
  CriticalSectionScoped lock(_callbackCritsect);
  _netOk = &rCallback;
  return 0;
}

int32_t ViEChannel::DeRegisterNetOKCallBack() {
  CriticalSectionScoped lock(_callbackCritsect);
  _netOk = nullptr;
  return 0;
}

int32_t ViEChannel::RegisterEffectFilter(ViEEffectFilter *pFilter) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "effectFilter: 0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(pFilter)));
  CriticalSectionScoped lock(_callbackCritsect);
  if (pFilter != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "register effect filter for device %d",
              _channelId);
    if (_effectFilter != nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "effect filter already added for channel %d",
                _channelId);
      return -1;
    }
    _effectFilter = pFilter;
    return 0;
  }
  if (_effectFilter == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, Id(), "no effect filter added for channel %d",
              _channelId);
    return 0;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "deregister effect filter for device %d",
            _channelId);
  _effectFilter = nullptr;
  return 0;
}

int32_t ViEChannel::RegisterIDRRequestRec(ViEIDRRequestReceive &rTarget) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "&RequestIDRReceive:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&rTarget)));
  CriticalSectionScoped lock(_callbackCritsect);
  if (_idrRequest == nullptr) {
    _idrRequest = new (std::nothrow) IDRRequestReceiveImpl(_channelId, _engineId);
    if (_idrRequest == nullptr) return -1;
  }
  _idrRequest->SetIDRRequestRec(rTarget);
  if (_rtpRtcp != nullptr) _rtpRtcp->RegisterIDRRequestRec(*_idrRequest);
  return 0;
}

int32_t ViEChannel::DeregisterIDRRequestRec() {
  if (_rtpRtcp != nullptr) _rtpRtcp->DeregisterIDRRequestRec();
  return 0;
}

int32_t ViEChannel::SetRTPPktLossRateParams(int iStatPeriod, float fPktLossRate) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "statPeriod:%d pktLossRate:%f", iStatPeriod,
            static_cast<double>(fPktLossRate));
  return _rtpRtcp != nullptr ? _rtpRtcp->SetRTPPktLossRateParams(iStatPeriod, fPktLossRate) : 0;
}

int32_t ViEChannel::RegisterRTPPktLossRate(ViERtpRtcpPktLossRate &rTarget) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "&RtpRtcpPktLossRate:0x%x",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(&rTarget)));
  CriticalSectionScoped lock(_callbackCritsect);
  if (_pktLossRate == nullptr) {
    _pktLossRate = new (std::nothrow) RtpRtcpPktLossRateImpl(_channelId, _engineId);
    if (_pktLossRate == nullptr) return -1;
  }
  _pktLossRate->SetRtpPktLossRate(rTarget);
  if (_rtpRtcp != nullptr) return _rtpRtcp->RegisterRTPPktLossRate(*_pktLossRate);
  return 0;
}

int32_t ViEChannel::DeregisterRTPPktLossRate() {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "DeregisterRTPPktLossRate");
  CriticalSectionScoped lock(_callbackCritsect);
  if (_pktLossRate == nullptr) return 0;
  // The module still holds the adapter and calls it from the process thread: it lets go first
  // (and waits for a call in progress), then the adapter goes.
  if (_rtpRtcp != nullptr) _rtpRtcp->DeregisterRTPPktLossRate();
  delete _pktLossRate;
  _pktLossRate = nullptr;
  return 0;
}

int32_t ViEChannel::SetPacketTimeoutNotification(int iEnable, unsigned int uiTimeoutSeconds) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "SetPacketTimeoutNotification");
  if (_rtpRtcp == nullptr) return 0;
  const uint32_t uiTimeoutMs = iEnable != 0 ? uiTimeoutSeconds * 1000u : 0u;
  if (_rtpRtcp->SetPacketTimeout(uiTimeoutMs, 0) != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "%s", "");
    return -1;
  }
  return 0;
}

int32_t ViEChannel::SetPeriodicDeadOrAliveStatus(int iEnable, unsigned int uiSampleTimeSeconds) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "SetPeriodicDeadOrAliveStatus");
  if (_rtpRtcp == nullptr) return 0;
  CriticalSectionScoped lock(_callbackCritsect);
  if (_networkObserver == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "no observer added");
    return -1;
  }
  int iWasEnabled = 0;
  uint8_t ucPreviousSample = 0;
  _rtpRtcp->PeriodicDeadOrAliveStatus(iWasEnabled, ucPreviousSample);
  if (_rtpRtcp->SetPeriodicDeadOrAliveStatus(iEnable, static_cast<uint8_t>(uiSampleTimeSeconds)) !=
      0) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "Could not set periodic dead-or-alive status");
    return -1;
  }
  if (iEnable == 0) _rtpRtcp->SetPeriodicDeadOrAliveStatus(0, ucPreviousSample);
  return 0;
}

int32_t ViEChannel::SendApplicationDefinedRTCPPacket(unsigned char ucSubType, unsigned int uiName,
                                                     const unsigned char *pData,
                                                     unsigned short usLength) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "SendApplicationDefinedRTCPPacket");
  if (_rtpRtcp == nullptr) return 0;
  const char *pszError = nullptr;
  if (_rtpRtcp->Sending() == 0) {
    pszError = "not sending";
  } else if (pData == nullptr) {
    pszError = "no input argument";
  } else if (usLength % 4 != 0) {
    pszError = "input length error";
  } else if (_rtpRtcp->RTCP() == kRtcpOff) {
    pszError = "RTCP not enabled";
  } else if (_rtpRtcp->SetRTCPApplicationSpecificData(ucSubType, uiName, pData, usLength) != 0) {
    pszError = "Could not send RTCP application data";
  }
  if (pszError != nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "%s", pszError);
    return -1;
  }
  return 0;
}

// ---- Module callbacks ---------------------------------------------------------------------

void ViEChannel::OnPacketTimeout(int32_t) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "OnPacketTimeout");
  CriticalSectionScoped lock(_callbackCritsect);
  if (_networkObserver != nullptr && _ptrExternalTransport != nullptr) {
    _networkObserver->PacketTimeout(_channelId, 0);
    _packetTimeoutReported = true;
  }
}

void ViEChannel::OnReceivedPacket(int32_t iId, int iPacketType) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "id: %d packetType: %d", iId, iPacketType);
  if (iPacketType != 0) return;
  CriticalSectionScoped lock(_callbackCritsect);
  if (!_packetTimeoutReported) return;
  if (_networkObserver != nullptr) _networkObserver->PacketTimeout(_channelId, 1);
  _packetTimeoutReported = false;
}

void ViEChannel::OnIncomingSSRCChanged(int32_t iId, uint32_t uiSsrc) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "id:%d SSRC:%u", iId, uiSsrc);
  if ((iId & 0xFFFF) != (_channelId & 0xFFFF)) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "incorrect id: %d", iId);
    return;
  }
  CriticalSectionScoped lock(_callbackCritsect);
  if (_rtpObserver != nullptr) _rtpObserver->IncomingSSRCChanged(_channelId, uiSsrc);
}

void ViEChannel::OnIncomingCSRCChanged(int32_t iId, uint32_t uiCsrc, int iAdded) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), " %u added: %d", uiCsrc, iAdded);
  if ((iId & 0xFFFF) != (_channelId & 0xFFFF)) {
    VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "incorrect id: %d", iId);
    return;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), " %u", uiCsrc);
  CriticalSectionScoped lock(_callbackCritsect);
  if (_rtpObserver != nullptr) _rtpObserver->IncomingCSRCChanged(_channelId, uiCsrc, iAdded);
}

void ViEChannel::OnApplicationDataReceived(int32_t iId, uint8_t ucSubType, uint32_t uiName,
                                           uint16_t usLength, const uint8_t *pData) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, Id(), "id: %d subType: %d name: %d length: %d", iId,
            static_cast<int>(ucSubType), static_cast<int>(uiName), static_cast<int>(usLength));
  if ((iId & 0xFFFF) != (_channelId & 0xFFFF)) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, Id(), "incorrect %d", iId);
    return;
  }
  CriticalSectionScoped lock(_callbackCritsect);
  if (_rtcpObserver != nullptr) {
    _rtcpObserver->OnApplicationDataReceived(_channelId, ucSubType, uiName, pData, usLength);
  }
}

int ViEChannel::FrameTypeRequest(FrameType eFrameType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "(frameType: %d)", static_cast<int>(eFrameType));
  { CriticalSectionScoped lock(_callbackCritsect); }
  if (_rtpRtcp == nullptr) return -1;
  return _rtpRtcp->RequestKeyFrame(eFrameType);
}

int ViEChannel::SliceLossIndicationRequest(uint64_t ullPictureId) {
  if (_rtpRtcp == nullptr) return 0;
  return _rtpRtcp->SendRTCPSliceLossIndication(static_cast<uint8_t>(ullPictureId & 0xFF));
}

int ViEChannel::ResendPackets(const uint16_t *pusSequenceNumbers, uint16_t usLength) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, Id(), "(length: %d)", static_cast<int>(usLength));
  if (_rtpRtcp == nullptr) return 0;
  if (pusSequenceNumbers == nullptr) return -1;
  return _rtpRtcp->SendNACK(pusSequenceNumbers, usLength);
}

int ViEChannel::StoreReceivedFrame(const EncodedVideoData &) {
  return 0;
}

int ViEChannel::ReceiveStatistics(uint32_t, uint32_t) {
  CriticalSectionScoped lock(_callbackCritsect);
  return 0;
}

}  // namespace vxe_engine
