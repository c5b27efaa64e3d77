#include "engine/channel/core/vie_base_impl.h"

#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_impl_checks.h"
#include "engine/channel/core/vie_encoder.h"
#include "engine/channel/core/vie_input_manager.h"
#include "engine/transport/wrappers/sys_info.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr ViEInterfaceSlot kSlot = ViEInterfaceSlot::kBase;

// The per-channel encoder switches: the channel must exist (12002); a channel without an encoder
// is refused without a code. fn gets the encoder while the channel-manager scope is open.
template <class Fn>
int ForEncoderOf(const ViESharedData &stShared, int iChannel, Fn fn) {
  const int iId = ViEId(stShared.InstanceId(), iChannel);
  ViEChannelManagerScoped stScope(stShared.ChannelManager());
  if (stScope.Channel(iChannel) == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Channel %d does not exist", iChannel);
    stShared.SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Could not find encoder for channel %d",
              iChannel);
    return -1;
  }
  fn(*pEncoder);
  return 0;
}

}  // namespace

ViEBase *ViEBase::GetInterface(VideoEngine *pVie) {
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, 0xFFFF, " ViEBase::GetInterface");
  if (pVie == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, 0xFFFF, " ViEBase::GetInterface");
    return nullptr;
  }
  return ViEGetInterface<ViEBaseImpl>(pVie);
}

ViEBaseImpl::ViEBaseImpl()
    : m_performanceMonitor(0), m_pSysInfo(SysInfoGetWrapper::CreateSysInfoGet()) {
  RegisterInterfaceCount(kSlot, this);
  ViETraceInterfaceCtor(*this, ViETextsOf(kSlot));
}

ViEBaseImpl::~ViEBaseImpl() {
  ViETraceInterfaceDtor(*this, ViETextsOf(kSlot));
  delete m_pSysInfo;
  m_pSysInfo = nullptr;
}

int ViEBaseImpl::Release() {
  return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot));
}

int ViEBaseImpl::Init() {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, InstanceId(), "Init");
  if (IsInitialized() != 0) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, InstanceId(), "Init called twice");
    return -1;
  }
  SetInitialized();
  return 0;
}

int ViEBaseImpl::CreateChannel(int &iChannel, _VXE_V_CHANNEL_DATATYPE_INSIDE eType) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "ViEBaseImpl::CreateChannel");
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  if (ChannelManager().CreateChannel(iChannel, eType) == -1) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()), "Could not create channel");
    iChannel = -1;
    SetLastError(kViEBaseChannelCreationFailed);
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(InstanceId()), "channel created: %d", iChannel);
  return 0;
}

int ViEBaseImpl::CreateChannel(int &iChannel, int iOriginalChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "originalChannel:%d",
            iOriginalChannel);
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  ViEChannelManagerScoped stScope(ChannelManager());
  if (stScope.Channel(iOriginalChannel) == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()),
              "originalChannel does not exist.");
    SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  if (ChannelManager().CreateChannel(iChannel, iOriginalChannel) == -1) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()), "Could not create channel");
    iChannel = -1;
    SetLastError(kViEBaseChannelCreationFailed);
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(InstanceId()), "channel created: %d", iChannel);
  return 0;
}

int ViEBaseImpl::DeleteChannel(int iChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "videoChannel: %d", iChannel);
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  {
    ViEChannelManagerScoped stScope(ChannelManager());
    if (stScope.Channel(iChannel) == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()), "channel %d doesn't exist",
                iChannel);
      SetLastError(kViEBaseInvalidChannelId);
      return -1;
    }
    ViEEncoder *pEncoder = stScope.Encoder(iChannel);
    if (pEncoder != nullptr) pEncoder->Pause();
    // The encoder's last channel takes it off its capture device.
    if (pEncoder != nullptr && !stScope.ChannelUsingViEEncoder(iChannel)) {
      ViEInputManagerScoped stInputScope(InputManager());
      ViEFrameProviderBase *pProvider = stInputScope.FrameProvider(pEncoder);
      if (pProvider != nullptr) pProvider->DeregisterFrameCallback(pEncoder);
    }
  }
  // Deletion takes the manager's lock exclusive: the scope above is closed.
  if (ChannelManager().DeleteChannel(iChannel) == -1) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId()), "Could not delete channel %d",
              iChannel);
    SetLastError(kViEBaseUnknownError);
    return -1;
  }
  VXE_TRACE(kTraceKindGeneral, kTraceInfo, ViEId(InstanceId()), "channel deleted: %d", iChannel);
  return 0;
}

int ViEBaseImpl::StartSend(int iChannel, unsigned char ucChannelType) {
  const int iId = ViEId(InstanceId(), iChannel);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "channel: %d", iChannel);
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Channel %d does not exist", iChannel);
    SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  ViEEncoder *pEncoder = stScope.Encoder(iChannel);
  if (pEncoder != nullptr) {
    pEncoder->MarkChannelType(ucChannelType);
    pEncoder->Pause();
  } else if (ucChannelType != kViEChannelDataTypeOnlyRtcp) {
    // The channel manager gives every channel an encoder except the RTCP-only ones; the C
    // interface passes the channel's data type as ucChannelType.
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Could not find encoder for channel %d",
              iChannel);
    return -1;
  }
  const int iResult = pChannel->StartSend(ucChannelType);
  if (iResult != 0) {
    if (pEncoder != nullptr) pEncoder->Restart();
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Could not start sending on channel %d",
              iChannel);
    SetLastError(iResult == kViEBaseAlreadySending ? kViEBaseAlreadySending : kViEBaseUnknownError);
    return -1;
  }
  if (pEncoder != nullptr) {
    pEncoder->SendKeyFrame();
    pEncoder->Restart();
  }
  return 0;
}

int ViEBaseImpl::StopSend(int iChannel) {
  const int iId = ViEId(InstanceId(), iChannel);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "channel: %d", iChannel);
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Channel %d does not exist", iChannel);
    SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  const int iResult = pChannel->StopSend();
  if (iResult == 0) return 0;
  VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Could not stop sending on channel %d", iChannel);
  if (iResult == kViEBaseNotSending) {
    VXE_TRACE(kTraceKindGeneral, kTraceWarning, iId, "Not sending on channel %d", iChannel);
    SetLastError(kViEBaseNotSending);
  } else {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Could not stop sending on channel %d. error:%d",
              iChannel, iResult);
    SetLastError(kViEBaseUnknownError);
  }
  return -1;
}

int ViEBaseImpl::SetStopDataSendFlag(int iChannel, int iFlag) {
  const int iId = ViEId(InstanceId(), iChannel);
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, iId, "videoChannel: %d SetStopDataSendFlag:%d ",
            iChannel, iFlag);
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "Channel %d does not exist!\n", iChannel);
    SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  return pChannel->SetStopDataSendFlag(iFlag);
}

int ViEBaseImpl::RegisterObserver(ViEBaseObserver &) {
  return 0;
}

int ViEBaseImpl::DeregisterObserver() {
  return 0;
}

int ViEBaseImpl::LastError() {
  return LastErrorInternal();
}

int ViEBaseImpl::GetChannelNum(int *piEncoderChannels, int *piOtherChannels) {
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  int iEncoders = 0;
  int iOthers = 0;
  ChannelManager().GetChannelNum(&iEncoders, &iOthers);
  if (piEncoderChannels != nullptr) *piEncoderChannels = iEncoders < 0 ? 0 : iEncoders;
  if (piOtherChannels != nullptr) *piOtherChannels = iOthers < 0 ? 0 : iOthers;
  return 0;
}

int ViEBaseImpl::GetCpuConsume(int &iLoad) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, -1, "%s", "");
  iLoad = m_performanceMonitor.GetAverageSystemCPU(iLoad);
  return iLoad;
}

int ViEBaseImpl::CpuUsageMultiCore(unsigned &uiCount, unsigned *&puiLoads) {
  return m_performanceMonitor.CpuUsageMultiCore(uiCount, puiLoads);
}

int ViEBaseImpl::SetAppState(unsigned char ucState) {
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  if (m_pSysInfo == nullptr || m_pSysInfo->SetAppState(ucState) != 0) {
    SetLastError(kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::GetAppState(unsigned char *pucState) {
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  if (pucState == nullptr || m_pSysInfo == nullptr || m_pSysInfo->GetAppState(pucState) != 0) {
    SetLastError(kViEBaseUnknownError);
    return -1;
  }
  return 0;
}

int ViEBaseImpl::SetChannelSnapshot(int iChannel, int iSnapshot, int iOnEncoder) {
  const int iId = ViEId(InstanceId(), iChannel);
  if (iOnEncoder != 0) {
    ViEEncoder *pEncoder = ChannelManager().ViEEncoderPtr(iChannel);
    if (pEncoder == nullptr) {
      VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "channel  encoder(%d) doesn't exist",
                iChannel);
      SetLastError(kViEBaseInvalidChannelId);
      return -1;
    }
    pEncoder->SetChannelSnapshot(iSnapshot);
    return 0;
  }
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, iId, "channel decoder(%d) doesn't exist", iChannel);
    SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  pChannel->SetChannelSnapshot(iSnapshot);
  return 0;
}

int ViEBaseImpl::GetVideoProfile(int iChannel, short *psProfile) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, 0, "decChannel:%d", iChannel);
  if (ViERefuseUninitialized(*this, "ViE instance %d not initialized")) return -1;
  ViEChannelManagerScoped stScope(ChannelManager());
  ViEChannel *pChannel = stScope.Channel(iChannel);
  if (pChannel == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, 0, "channel %d doesn't exist", iChannel);
    SetLastError(kViEBaseInvalidChannelId);
    return -1;
  }
  if (psProfile == nullptr) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, 0, "profile output is null");
    return -1;
  }
  return pChannel->GetVideoProfile(psProfile);
}

int ViEBaseImpl::SetSkipFrameFlag(int iChannel, signed char cFlag) {
  return ForEncoderOf(*this, iChannel,
                      [cFlag](ViEEncoder &stEncoder) { stEncoder.SetSkipFrameFlag(cFlag); });
}

int ViEBaseImpl::SetEnable16BitCrop(int iChannel, signed char cEnable) {
  return ForEncoderOf(*this, iChannel,
                      [cEnable](ViEEncoder &stEncoder) { stEncoder.SetEnable16BitCrop(cEnable); });
}

int ViEBaseImpl::SetZudoruMode(int iA, int iB, int iC) {
  return ChannelManager().SetZudoruMode(iA, iB, iC);
}

}  // namespace vxe_engine
