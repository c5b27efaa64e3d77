// ViENetworkImpl: the engine object's implementation of ViENetwork (vie_network.h).
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_NETWORK_IMPL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_NETWORK_IMPL_H

#include "engine/channel/core/vie_network.h"
#include "engine/channel/core/vie_ref_count.h"
#include "engine/channel/core/vie_shared_data.h"

namespace vxe_engine {

class ViENetworkImpl : public virtual ViESharedData, public ViENetwork, public ViERefCount {
 public:
  int Release() override;
  int RegisterSendTransport(int iChannel, Transport *pTransport) override;
  int DeregisterSendTransport(int iChannel) override;
  int ReceivedRTPPacket(int iChannel, const void *pData, int iLength) override;
  int ReceivedRTCPPacket(int iChannel, const void *pData, int iLength) override;
  int GetLocalIP(char *pszAddress, int iLength) override;
  int SetSourceFilter(int iChannel, unsigned short usRtpPort, unsigned short usRtcpPort,
                      const char *pszAddress, int iOption) override;
  int GetSourceFilter(int iChannel, unsigned short &usRtpPort, unsigned short &usRtcpPort,
                      char *pszAddress) override;
  int SetMTU(int iChannel, unsigned int uiMtu) override;
  int SetPacketTimeoutNotification(int iChannel, int iEnable, int iTimeoutSeconds) override;
  int RegisterObserver(int iChannel, ViENetworkObserver &stObserver) override;
  int DeregisterObserver(int iChannel) override;
  int SetPeriodicDeadOrAliveStatus(int iChannel, int iEnable,
                                   unsigned int uiSampleTimeSeconds) override;
  int SetReceiveType(int iChannel, VideoReceiveType eType, ViENetworkCallback *pCallback) override;
  int GetLocalIPs(char (*pacAddresses)[64], int iCount) override;
  int RegisterSendDataHook(int iChannel, DataHook &stHook) override;
  int DeregisterSendDataHook(int iChannel) override;
  int RegisterRecvDataHook(int iChannel, DataHook &stHook) override;
  int DeregisterRecvDataHook(int iChannel) override;
  int SetSendPreRecord(int iChannel, DataHook *pHook) override;
  int SetRecvPreRecord(int iChannel, DataHook *pHook) override;

 protected:
  ViENetworkImpl();
  ~ViENetworkImpl() override;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_NETWORK_IMPL_H
