// The network sub-interface of the engine: a channel's outgoing transport, received RTP and RTCP
// packets, MTU, source filter, packet time-out and dead-or-alive reporting, and the data hooks on
// the send and receive paths. Every channel operation looks the channel up under the channel
// manager's read scope; an unknown channel stores 12500.
//
// Threads: the C interface serialises every call with its API mutex.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_NETWORK_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_NETWORK_H

#include "engine/channel/core/vie_channel_observers.h"  // VideoReceiveType, the observers

namespace vxe_engine {

class VideoEngine;
class Transport;
class DataHook;

class ViENetwork {
 public:
  // The engine's network sub-interface with its count raised, or null for a null engine.
  static ViENetwork *GetInterface(VideoEngine *pVie);

  virtual int Release() = 0;
  // The transport is borrowed and must outlive its registration. 0; -1 with 12000, 12500, 12503
  // (the channel is sending) or 12511 (the channel refused).
  virtual int RegisterSendTransport(int iChannel, Transport *pTransport) = 0;
  virtual int DeregisterSendTransport(int iChannel) = 0;
  // The channel's result; -1 with 12000 or 12500.
  virtual int ReceivedRTPPacket(int iChannel, const void *pData, int iLength) = 0;
  virtual int ReceivedRTCPPacket(int iChannel, const void *pData, int iLength) = 0;
  // Always 0; nothing is written.
  virtual int GetLocalIP(char *pszAddress, int iLength) = 0;
  // 0; -1 with 12500 or 12511.
  virtual int SetSourceFilter(int iChannel, unsigned short usRtpPort, unsigned short usRtcpPort,
                              const char *pszAddress, int iOption) = 0;
  virtual int GetSourceFilter(int iChannel, unsigned short &usRtpPort, unsigned short &usRtcpPort,
                              char *pszAddress) = 0;
  // The MTU is cut to its low 16 bits. 0; -1 with 12500 or 12511.
  virtual int SetMTU(int iChannel, unsigned int uiMtu) = 0;
  virtual int SetPacketTimeoutNotification(int iChannel, int iEnable, int iTimeoutSeconds) = 0;
  // 0; -1 with 12500 or 12509.
  virtual int RegisterObserver(int iChannel, ViENetworkObserver &stObserver) = 0;
  // The channel's result; -1 with 12500 or 12510 (no observer).
  virtual int DeregisterObserver(int iChannel) = 0;
  // 0; -1 with 12500, 12510 or 12511.
  virtual int SetPeriodicDeadOrAliveStatus(int iChannel, int iEnable,
                                           unsigned int uiSampleTimeSeconds) = 0;
  virtual int SetReceiveType(int iChannel, VideoReceiveType eType,
                             ViENetworkCallback *pCallback) = 0;
  // Always 0; nothing is written.
  virtual int GetLocalIPs(char (*pacAddresses)[64], int iCount) = 0;
  // The channel's result; -1 with 12000 (where checked) or 12500.
  virtual int RegisterSendDataHook(int iChannel, DataHook &stHook) = 0;
  virtual int DeregisterSendDataHook(int iChannel) = 0;
  virtual int RegisterRecvDataHook(int iChannel, DataHook &stHook) = 0;
  virtual int DeregisterRecvDataHook(int iChannel) = 0;
  virtual int SetSendPreRecord(int iChannel, DataHook *pHook) = 0;
  virtual int SetRecvPreRecord(int iChannel, DataHook *pHook) = 0;

 protected:
  ViENetwork() = default;
  virtual ~ViENetwork() = default;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_NETWORK_H
