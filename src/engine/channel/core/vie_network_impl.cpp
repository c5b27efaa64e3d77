#include "engine/channel/core/vie_network_impl.h"

#include "engine/channel/core/video_engine_impl.h"
#include "engine/channel/core/vie_channel.h"
#include "engine/channel/core/vie_channel_manager.h"
#include "engine/channel/core/vie_defines.h"
#include "engine/channel/core/vie_impl_checks.h"
#include "engine/transport/wrappers/trace.h"

namespace vxe_engine {

namespace {

constexpr ViEInterfaceSlot kSlot = ViEInterfaceSlot::kNetwork;

}  // namespace

ViENetwork *ViENetwork::GetInterface(VideoEngine *pVie) {
  return ViEGetInterface<ViENetworkImpl>(pVie);
}

ViENetworkImpl::ViENetworkImpl() {
  RegisterInterfaceCount(kSlot, this);
  ViETraceInterfaceCtor(*this, ViETextsOf(kSlot));
}

ViENetworkImpl::~ViENetworkImpl() {
  ViETraceInterfaceDtor(*this, ViETextsOf(kSlot));
}

int ViENetworkImpl::Release() {
  return ViEReleaseInterface(*this, *this, ViETextsOf(kSlot));
}

// The channel lookup opens the channel-manager scope `stScope` for the rest of the operation.

#define NETWORK_LOOKUP(pChannel, ...)                                                        \
  ViEChannelManagerScoped stScope(ChannelManager());                                         \
  ViEChannel *pChannel = stScope.Channel(iChannel);                                          \
  do {                                                                                       \
    if (pChannel == nullptr) {                                                               \
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel), __VA_ARGS__); \
      SetLastError(kViENetworkInvalidChannelId);                                             \
      return -1;                                                                             \
    }                                                                                        \
  } while (0)

// A channel call whose failure is traced with `fmt` and stored as `code`.
#define NETWORK_CHECKED(call, code, ...)                                                     \
  do {                                                                                       \
    if ((call) != 0) {                                                                       \
      VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel), __VA_ARGS__); \
      SetLastError(code);                                                                    \
      return -1;                                                                             \
    }                                                                                        \
    return 0;                                                                                \
  } while (0)

#define NETWORK_INIT_TEXT "ViE instance %d not initialized"
#define NETWORK_INIT_TEXT_2 " - ViE instance %d not initialized"

int ViENetworkImpl::RegisterSendTransport(int iChannel, Transport *pTransport) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d)",
            iChannel);
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT_2)) return -1;
  NETWORK_LOOKUP(pChannel, " Channel doesn't exist");
  if (pChannel->Sending()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel),
              " Channel already sending.");
    SetLastError(kViENetworkAlreadySending);
    return -1;
  }
  NETWORK_CHECKED(pChannel->RegisterSendTransport(pTransport), kViENetworkUnknownError,
                  "RegisterSendTransport failed.");
}

int ViENetworkImpl::DeregisterSendTransport(int iChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d)",
            iChannel);
  NETWORK_LOOKUP(pChannel, " Channel doesn't exist");
  if (pChannel->Sending()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel),
              " Channel already sending");
    SetLastError(kViENetworkAlreadySending);
    return -1;
  }
  NETWORK_CHECKED(pChannel->DeregisterSendTransport(), kViENetworkUnknownError,
                  "DeregisterSendTransport failed.");
}

int ViENetworkImpl::ReceivedRTPPacket(int iChannel, const void *pData, int iLength) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel),
            "(channel: %d, data: -, length: %d)", iChannel, iLength);
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT_2)) return -1;
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  return pChannel->ReceivedRTPPacket(pData, iLength);
}

int ViENetworkImpl::ReceivedRTCPPacket(int iChannel, const void *pData, int iLength) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel),
            "(channel: %d, data: -, length: %d)", iChannel, iLength);
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT_2)) return -1;
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  return pChannel->ReceivedRTCPPacket(pData, iLength);
}

int ViENetworkImpl::GetLocalIP(char *, int) {
  return 0;
}

int ViENetworkImpl::SetSourceFilter(int iChannel, unsigned short usRtpPort,
                                    unsigned short usRtcpPort, const char *pszAddress,
                                    int iOption) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d)",
            iChannel);
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  NETWORK_CHECKED(pChannel->SetSourceFilter(usRtpPort, usRtcpPort, pszAddress, iOption),
                  kViENetworkUnknownError, "SetSourceFilter failed.");
}

int ViENetworkImpl::GetSourceFilter(int iChannel, unsigned short &usRtpPort,
                                    unsigned short &usRtcpPort, char *pszAddress) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d)",
            iChannel);
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  NETWORK_CHECKED(pChannel->GetSourceFilter(usRtpPort, usRtcpPort, pszAddress),
                  kViENetworkUnknownError, "GetSourceFilter failed");
}

int ViENetworkImpl::SetMTU(int iChannel, unsigned int uiMtu) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d, mtu: %u)",
            iChannel, uiMtu);
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  NETWORK_CHECKED(pChannel->SetMTU(static_cast<unsigned short>(uiMtu & 0xFFFFu)),
                  kViENetworkUnknownError, "SetMTU failed. mtu:%d", static_cast<int>(uiMtu));
}

int ViENetworkImpl::SetPacketTimeoutNotification(int iChannel, int iEnable, int iTimeoutSeconds) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel),
            "(channel: %d, enable: %d, timeoutSeconds: %u)", iChannel, iEnable,
            static_cast<unsigned>(iTimeoutSeconds));
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  NETWORK_CHECKED(
      pChannel->SetPacketTimeoutNotification(iEnable, static_cast<unsigned>(iTimeoutSeconds)),
      kViENetworkUnknownError,
      "SetPacketTimeoutNotification failed. enable: %d, timeoutSeconds: %u", iEnable,
      static_cast<unsigned>(iTimeoutSeconds));
}

int ViENetworkImpl::RegisterObserver(int iChannel, ViENetworkObserver &stObserver) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d)",
            iChannel);
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  NETWORK_CHECKED(pChannel->RegisterNetworkObserver(&stObserver),
                  kViENetworkObserverAlreadyRegistered, "RegisterNetworkObserver failed");
}

int ViENetworkImpl::DeregisterObserver(int iChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel), "(channel: %d)",
            iChannel);
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  if (!pChannel->NetworkObserverRegistered()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel),
              "NetworkObserverRegistered failed");
    SetLastError(kViENetworkObserverNotRegistered);
    return -1;
  }
  return pChannel->RegisterNetworkObserver(nullptr);
}

int ViENetworkImpl::SetPeriodicDeadOrAliveStatus(int iChannel, int iEnable,
                                                 unsigned int uiSampleTimeSeconds) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel),
            "(channel: %d, enable: %d, sampleTimeSeconds: %ul)", iChannel, iEnable,
            uiSampleTimeSeconds);
  NETWORK_LOOKUP(pChannel, "Channel doesn't exist");
  if (!pChannel->NetworkObserverRegistered()) {
    VXE_TRACE(kTraceKindGeneral, kTraceError, ViEId(InstanceId(), iChannel),
              "NetworkObserverRegistered failed");
    SetLastError(kViENetworkObserverNotRegistered);
    return -1;
  }
  NETWORK_CHECKED(pChannel->SetPeriodicDeadOrAliveStatus(iEnable, uiSampleTimeSeconds),
                  kViENetworkUnknownError,
                  "SetPeriodicDeadOrAliveStatus failed. enable:%d, sampleTimeSeconds:%d", iEnable,
                  static_cast<int>(uiSampleTimeSeconds));
}

int ViENetworkImpl::SetReceiveType(int iChannel, VideoReceiveType eType,
                                   ViENetworkCallback *pCallback) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId(), iChannel),
            "channel: %d, receiveType: %d", iChannel, static_cast<int>(eType));
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT_2)) return -1;
  NETWORK_LOOKUP(pChannel, " Channel doesn't exist");
  return pChannel->SetReceiveType(eType, pCallback);
}

int ViENetworkImpl::GetLocalIPs(char (*)[64], int) {
  return 0;
}

int ViENetworkImpl::RegisterSendDataHook(int iChannel, DataHook &stHook) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT)) return -1;
  NETWORK_LOOKUP(pChannel, "Channel(%d) doesn't exist", iChannel);
  return pChannel->RegisterSendDataHook(stHook);
}

int ViENetworkImpl::DeregisterSendDataHook(int iChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT)) return -1;
  NETWORK_LOOKUP(pChannel, "Channel(%d) doesn't exist", iChannel);
  return pChannel->DeregisterSendDataHook();
}

int ViENetworkImpl::RegisterRecvDataHook(int iChannel, DataHook &stHook) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT)) return -1;
  NETWORK_LOOKUP(pChannel, "Channel(%d) doesn't exist", iChannel);
  return pChannel->RegisterRecvDataHook(stHook);
}

int ViENetworkImpl::DeregisterRecvDataHook(int iChannel) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  NETWORK_LOOKUP(pChannel, "Channel(%d) doesn't exist", iChannel);
  return pChannel->DeregisterRecvDataHook();
}

int ViENetworkImpl::SetSendPreRecord(int iChannel, DataHook *pHook) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  NETWORK_LOOKUP(pChannel, "Channel(%d) doesn't exist", iChannel);
  return pChannel->SetSendPreRecord(pHook);
}

int ViENetworkImpl::SetRecvPreRecord(int iChannel, DataHook *pHook) {
  VXE_TRACE(kTraceKindGeneral, kTraceDebug, ViEId(InstanceId()), "%s", "");
  if (ViERefuseUninitialized(*this, NETWORK_INIT_TEXT)) return -1;
  NETWORK_LOOKUP(pChannel, "Channel(%d) doesn't exist", iChannel);
  return pChannel->SetRecvPreRecord(pHook);
}

#undef NETWORK_INIT_TEXT_2
#undef NETWORK_INIT_TEXT
#undef NETWORK_CHECKED
#undef NETWORK_LOOKUP

}  // namespace vxe_engine
