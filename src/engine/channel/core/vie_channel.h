// One channel of the video engine: it owns the channel's RTP/RTCP module, a receive-side coding
// module, the incoming-packet path (ViEReceiver), the outgoing transport (ViESender) and the
// channel's SRTP sessions, answers the send-state, transport, codec and statistics operations of
// the sub-interfaces, and is the feedback sink the two modules call back. In this system every
// channel sends and is paired with one ViEEncoder, whose RTP/RTCP module becomes the default
// module of the channel's own.
//
// Threads: the sub-interfaces call on the API thread (under the channel manager's scope); the
// modules call the feedback operations from the process thread; packets come in on the caller's
// network thread. Locks: the callback lock guards the observers, the external transport and the
// send state, and is held while StartSend/StopSend call the sender and while observers are
// called; the data lock guards the net-quality parameters; the encoder lock the encoder pointer.
// None of them is held while another of them is taken.
#ifndef LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_H
#define LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/channel/core/video_frame.h"
#include "engine/channel/core/vie_channel_observers.h"
#include "engine/channel/core/vie_channel_srtp.h"
#include "engine/channel/core/vie_data_hook.h"
#include "engine/channel/core/vie_frame_provider_base.h"
#include "engine/channel/core/vie_receiver.h"
#include "engine/channel/core/vie_sender.h"
#include "engine/coding/video_coding_module.h"
#include "engine/transport/rtp_rtcp/key_frame_request.h"
#include "engine/transport/rtp_rtcp/packet_history.h"
#include "engine/transport/rtp_rtcp/receiver_fec.h"
#include "engine/transport/rtp_rtcp/rtp_rtcp_impl.h"
#include "engine/transport/rtp_rtcp/session_info.h"

struct _VXE_V_ENC_STATISTICS;

namespace vxe_engine {

class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;
class ViEEncoder;

// Hands the module's IDR-request notice to the user's object.
class IDRRequestReceiveImpl : public IDRReqReceive {
 public:
  IDRRequestReceiveImpl(int iChannelId, int iEngineId);
  ~IDRRequestReceiveImpl() override;
  IDRRequestReceiveImpl(const IDRRequestReceiveImpl &) = delete;
  IDRRequestReceiveImpl &operator=(const IDRRequestReceiveImpl &) = delete;

  void IDRRequestRec() override;  // the module's thread
  void SetIDRRequestRec(ViEIDRRequestReceive &rTarget);

 private:
  CriticalSectionWrapper *_critsect;
  ViEIDRRequestReceive *_pIDRRequestReceive = nullptr;  // under _critsect
  const int _channelId;
  const int _engineId;
};

// Hands the module's loss-rate notice to the user's object.
class RtpRtcpPktLossRateImpl : public RtpRtcpPktLossRate {
 public:
  RtpRtcpPktLossRateImpl(int iChannelId, int iEngineId);
  ~RtpRtcpPktLossRateImpl() override;
  RtpRtcpPktLossRateImpl(const RtpRtcpPktLossRateImpl &) = delete;
  RtpRtcpPktLossRateImpl &operator=(const RtpRtcpPktLossRateImpl &) = delete;

  int32_t RtpPktLossRate() override;  // the process thread
  void SetRtpPktLossRate(ViERtpRtcpPktLossRate &rTarget);

 private:
  CriticalSectionWrapper *_critsect;
  ViERtpRtcpPktLossRate *_pPktLossRate = nullptr;  // under _critsect
  const int _channelId;
  const int _engineId;
};

class ViEChannel : public VCMFrameTypeCallback,
                   public VCMReceiveStatisticsCallback,
                   public VCMPacketRequestCallback,
                   public VCMFrameStorageCallback,
                   public RtcpFeedback,
                   public RtpFeedback,
                   public ViEFrameProviderBase,
                   public RtcpVideoCallback,
                   public SendTargetBitrate {
 public:
  // The receive buffer of the pull-mode pump, and the largest packet it grows to.
  static constexpr int kRecvBufferBytes = 2048;
  static constexpr int kMaxPulledPacket = 65536;

  ViEChannel(int iChannelId, int iEngineId, unsigned int uiNumberOfCores,
             ProcessThread &rModuleProcessThread, int iChannelType, int iChannelDataType);
  ~ViEChannel() override;
  ViEChannel(const ViEChannel &) = delete;
  ViEChannel &operator=(const ViEChannel &) = delete;

  // 0, or -1 when a module cannot be created or registered with the process thread.
  int Init();

  // ---- Send state -------------------------------------------------------------------------
  // 0; 12004 when already sending; -1 when the send thread or the module refuses.
  int32_t StartSend(unsigned char ucUnused = 0);
  // 0; 12005 when not sending; -1 when the send thread does not stop or the module refuses.
  int32_t StopSend();
  int32_t StartSending();
  int32_t StopSending();
  int Sending();
  int32_t SetStopDataSendFlag(int iFlag);

  // ---- Transport and packets in -----------------------------------------------------------
  // Only while not sending; one transport at a time.
  int32_t RegisterSendTransport(Transport *pTransport);
  int32_t DeregisterSendTransport();
  int32_t ReceivedRTPPacket(const void *pPacket, int iLength);
  int32_t ReceivedRTCPPacket(const void *pPacket, int iLength);
  int32_t SetSourceFilter(unsigned short usRtpPort, unsigned short usRtcpPort,
                          const char *pszIpAddress, int iAddressLength);
  int32_t GetSourceFilter(unsigned short &rusRtpPort, unsigned short &rusRtcpPort,
                          char *pszIpAddress);
  int32_t SetMTU(unsigned short usMtu);
  uint16_t MaxDataPayloadLength();
  virtual int32_t SetReceiveType(VideoReceiveType eType, ViENetworkCallback *pCallback);

  // ---- Module links -----------------------------------------------------------------------
  int32_t RegisterSendRtpRtcpModule(RtpRtcp &rSendModule);
  int32_t DeregisterSendRtpRtcpModule();
  virtual int32_t RegisterSendRtpRtcpModuleOnly(RtpRtcp &rSendModule);
  virtual int32_t DeregisterSendRtpRtcpModuleOnly();
  int32_t RegisterVCM(VideoCodingModule *pVcm);
  int32_t RegisterOriChannel(ViEChannel *pOriChannel);
  int32_t RegisterReceiverRtx(ViEReceiver *pReceiver);
  ViESender *GetTransport() { return _vieSender; }
  ViEReceiver *GetReceiver() { return _vieReceiver; }
  VideoCodingModule *GetVCM() { return _vcm; }
  int GetChannelType() const { return _channelType; }
  ModuleRtpRtcpImpl *GetDecRtprtcpModule();
  int isRTPRTCPNULL() const { return _rtpRtcp == nullptr ? 1 : 0; }
  void SetZudoruMode(int iMode);
  int ChannelId() const { return _channelId; }
  int ChannelDataType() const { return _channelDataType; }

  // ---- Encoder link -----------------------------------------------------------------------
  void RegisterSendEncoder(ViEEncoder *pEncoder);
  int32_t RequestKeyFrame();
  int32_t RequestRefFrame(short sValue);
  static uint32_t CbGetNowTime();
  static int32_t CbRequestKeyFrame(void *pChannel);
  static int32_t CbRequestRefFrame(void *pChannel, short sValue);

  // ---- Send settings ----------------------------------------------------------------------
  // iRestart: stop and restart sending around the change; iBandwidth: non-zero lets the sender
  // budget follow the start rate. 0, or -1 (traced) for a refused codec type or module call.
  int32_t SetSendCodec(const VideoCodec &stCodec, int iRestart = 1, int iBandwidth = 0,
                       int iUnused = 0);
  int32_t SetNACKStatus(int iEnable, unsigned short usMaxStoreTime);
  int32_t ProcessNACKRequest(int iEnable);
  int32_t SetNackStatusCallback(int iEnable) override;
  int32_t SetFECStatus(int iEnable, unsigned char ucPayloadTypeRED, unsigned char ucPayloadTypeFEC);
  int32_t ProcessFECRequest(int iEnable, unsigned char ucPayloadTypeRED,
                            unsigned char ucPayloadTypeFEC);
  int32_t SetSECStatus(int iEnable, FECMethod eFecMethod, unsigned int uiEnableMultiFrame);
  int32_t ProcessSECRequest(int iEnable, FECMethod eFecMethod, unsigned int uiEnableMultiFrame);
  int32_t ChangeSECFactor(int bChangeSECfactor);
  int32_t SetSignalPacketLossStatus(int iEnable, int iOnlyKeyFrames);

  int32_t SetRTCPMode(RTCPMethod eMode);
  int32_t GetRTCPMode(RTCPMethod &reMode);
  int32_t SetReceiveFECMethod(FECMethod eMethod);
  int32_t SetARQWaitPktTime(unsigned int uiMs);
  int32_t SetH264PacketizationMode(H264Packetization eMode);
  int32_t SetNetworkType(unsigned int uiType);
  int32_t SetNetworkTypeLocal(unsigned int uiType);
  int32_t SetH264SendModeNALU_PPS_SPS(int iDontSend);
  int32_t SetKeyFrameRequestMethod(KeyFrameRequestMethod eMethod);
  int32_t EnablePLI(int iEnable);
  int32_t EnableTMMBR(int iEnable);
  int32_t EnableKeyFrameRequestCallback(int iEnable);
  int32_t EnableCVO(int iEnableCVO, unsigned char ucId);
  void GetCVO(int *piEnabled);
  void SetRecvCVOID(unsigned char ucId);
  int32_t SetSSRC(unsigned int uiSsrc);
  int32_t GetLocalSSRC(unsigned int &ruiSsrc);
  int32_t SetLocalSSRC(unsigned int uiSsrc);
  int32_t GetRemoteSSRC(unsigned int &ruiSsrc);
  int32_t SetStartSequenceNumber(unsigned short usSequenceNumber);
  int32_t SetRTCPCName(const char *pszName);
  int32_t GetRTCPCName(char *pszName);  // kRtcpCnameSize bytes
  int32_t GetRemoteRTCPCName(char *pszName);
  int32_t SetRtxMode(ReTransMissionMode eMode, int iIsSender);
  void SetRtxSendPT(char cPayloadType);
  int32_t RegisterTransportRtx(Transport *pTransport);
  int32_t SetTSMode(int bRenderBaseTS);
  int32_t SetRtcpBwParams(unsigned int uiSenderBw, unsigned int uiReceiverBw);
  int32_t SetRtcpMinInterval(unsigned int uiMs);
  int32_t WaitForKeyFrame(int iWait);
  int SetTargetBitrate(unsigned int uiBits, int iArs, int iComplementArs) override;
  virtual int32_t SetMaxBitrate(int iBits);
  virtual int32_t SetKeyFrameReqCallback(RtpVideoFeedback *pCallback);
  void SetARSBitrateRange(unsigned int, unsigned int, unsigned int) {}
  void EnableARSCtrlBandWidth(int) {}
  int32_t SetChannelSnapshot(int iOn);
  int32_t SetNeterrLevel(unsigned int uiLevel);
  int32_t ForceIdrRequest();
  int32_t SetDisplayOrientation(int iOrientation);
  int32_t SetDisplayMode(VideoRenderDisplayMode eMode);
  int32_t SetDevOrientation(unsigned char ucOrientation);
  int32_t SetDisplayMirror(int iHorizontal, int iVertical);
  int32_t SetDisplayScaleRate(float f0, float f1, float f2);
  int32_t GetVideoProfile(short *psProfile);
  int32_t RemotePayloadType(unsigned char *pucPayloadType);
  virtual int32_t RegisterRtpSender(RTPSender *pSender);
  virtual int32_t DeregisterRtpSender();
  virtual int32_t RegisterRtcpSender(RTCPSender *pSender);
  virtual int32_t DeregisterRtcpSender();
  virtual int32_t RegisterRtpReceiver(int iChannelId, RTPReceiver *pReceiver);
  virtual int32_t DeregisterRtpReceiver(int iChannelId);
  virtual int32_t RegisterRtcpReceiver(int iChannelId, RTCPReceiver *pReceiver);
  virtual int32_t DeregisterRtcpReceiver(int iChannelId);
  virtual RTPSender *GetRtpSender();
  virtual RTCPSender *GetRtcpSender();
  virtual RTPReceiver *GetRtpReceiver();
  virtual RTCPReceiver *GetRtcpReceiver();

  // ---- Statistics -------------------------------------------------------------------------
  int32_t ReceiveCodecStatistics(unsigned int &ruiNumKeyFrames, unsigned int &ruiNumDeltaFrames);
  int32_t GetChrRcvRtpRtcpStatistics(VXE_V_DEC_CHR_RTPRTCP_STATISTICS *pStats);
  uint32_t GetRtt();
  uint32_t GetJitter();
  // The peer's view of what this channel sent (from its reports): 0, or -1 without an RTT.
  int32_t GetSendRtcpStatistics(unsigned short &rusFractionLost, unsigned int &ruiCumulativeLost,
                                unsigned int &ruiExtendedMax, unsigned int &ruiJitter, int &riRttMs,
                                unsigned char &rucResidualLoss,
                                unsigned short &rusMaxLostInOneFrame,
                                unsigned char &rucResidualFrameLoss);
  int32_t GetReceivedRtcpStatistics(unsigned short &rusFractionLost,
                                    unsigned int &ruiCumulativeLost, unsigned int &ruiExtendedMax,
                                    unsigned int &ruiJitter, int &riRttMs,
                                    unsigned char &rucResidualLoss,
                                    unsigned short &rusMaxLostInOneFrame,
                                    unsigned char &rucResidualFrameLoss);
  int32_t GetRtpStatistics(VieStatusType eType, unsigned int &ruiPacketsSent,
                           unsigned int &ruiBitsReceived, unsigned int &ruiPacketsReceived);
  int32_t GetSendStatus(VieStatusType eType, _VXE_V_ENC_STATISTICS *pStats);
  int32_t GetChrSndRTPRTCPStatistics(VXE_V_ENC_CHR_RTPRTCP_STATISTICS *pStats);
  int32_t GetNetBandWidth(unsigned int &ruiBandwidth);
  unsigned int GetBytesLeft(VieStatusType eType, unsigned int &ruiBytesLeft);
  virtual int32_t GetFecRate(VieStatusType eType, unsigned char &rucKey, unsigned char &rucDelta,
                             unsigned char &rucNrd);
  virtual int32_t GetFECChoiceCause(unsigned char &rucLoss, unsigned char &rucContiNum);
  virtual int32_t GetSendBitrate(unsigned int &ruiBps, VieStatusType eType);
  virtual int32_t GetRecvBitrate(unsigned int &ruiBps, unsigned int &ruiFps);
  virtual int32_t GetNtpInfo(unsigned int &ruiNtpSec, unsigned int &ruiNtpFrac,
                             unsigned int &ruiRtp);

  // ---- Sessions ---------------------------------------------------------------------------
  int32_t SetSessionStarting(int iIsStarting);
  int32_t GetSenderSessionTimeInterval(unsigned int &ruiMs);
  int32_t GetRecvSessionTimeInterval(unsigned int &ruiMs);
  int32_t GetSenderSessionInfo(unsigned int uiIntervalMs, STRU_SESSION_SEND_INFO &rstInfo);
  int32_t GetRecvSessionInfo(unsigned int uiIntervalMs, STRU_SESSION_RECV_INFO &rstInfo);

  // ---- Observers and callbacks ------------------------------------------------------------
  // A non-null observer while none is set adds it, null removes the one set: 0; -1 otherwise.
  int32_t RegisterRtpObserver(ViERTPObserver *pObserver);
  int32_t RegisterRtcpObserver(ViERTCPObserver *pObserver);
  int32_t RegisterNetworkObserver(ViENetworkObserver *pObserver);
  bool NetworkObserverRegistered();
  int32_t RegisterNetQualityChg(ViENetQualityChange *pObserver);
  int32_t SetNetQualityParam(const VXE_V_NET_QUALITY_CHANGE *pParams);
  virtual int32_t RegisterNetERRCallBack(ViENetERR &rCallback);
  virtual int32_t DeRegisterNetERRCallBack();
  virtual int32_t RegisterNetOKCallBack(ViENetOK &rCallback);
  virtual int32_t DeRegisterNetOKCallBack();
  int32_t RegisterEffectFilter(ViEEffectFilter *pFilter);
  virtual int32_t RegisterIDRRequestRec(ViEIDRRequestReceive &rTarget);
  virtual int32_t DeregisterIDRRequestRec();
  virtual int32_t SetRTPPktLossRateParams(int iStatPeriod, float fPktLossRate);
  virtual int32_t RegisterRTPPktLossRate(ViERtpRtcpPktLossRate &rTarget);
  virtual int32_t DeregisterRTPPktLossRate();
  int32_t SetPacketTimeoutNotification(int iEnable, unsigned int uiTimeoutSeconds);
  int32_t SetPeriodicDeadOrAliveStatus(int iEnable, unsigned int uiSampleTimeSeconds);
  int32_t SendApplicationDefinedRTCPPacket(unsigned char ucSubType, unsigned int uiName,
                                           const unsigned char *pData, unsigned short usLength);

  // ---- Module callbacks -------------------------------------------------------------------
  // RtpFeedback.
  void OnPacketTimeout(int32_t iId) override;
  virtual void OnReceivedPacket(int32_t iId, int iPacketType);
  void OnIncomingSSRCChanged(int32_t iId, uint32_t uiSsrc) override;
  void OnIncomingCSRCChanged(int32_t iId, uint32_t uiCsrc, int iAdded) override;
  // RtcpFeedback.
  void OnApplicationDataReceived(int32_t iId, uint8_t ucSubType, uint32_t uiName, uint16_t usLength,
                                 const uint8_t *pData) override;
  // VCMFrameTypeCallback.
  int FrameTypeRequest(FrameType eFrameType) override;
  int SliceLossIndicationRequest(uint64_t ullPictureId) override;
  // VCMPacketRequestCallback.
  int ResendPackets(const uint16_t *pusSequenceNumbers, uint16_t usLength) override;
  // VCMFrameStorageCallback.
  int StoreReceivedFrame(const EncodedVideoData &stFrame) override;
  // VCMReceiveStatisticsCallback.
  int ReceiveStatistics(uint32_t uiBitRate, uint32_t uiFrameRate) override;
  // ViEFrameProviderBase.
  int FrameCallbackChanged() override { return 0; }

  // ---- SRTP, dumps and hooks --------------------------------------------------------------
  // Every session is encrypted and authenticated and refuses repeated packets; a policy asking
  // for less is refused (-1), as is a session already enabled (disable it first).
  int32_t EnableSRTP(CipherTypes eCipher, unsigned int uiCipherKeyLength, AuthenticationTypes eAuth,
                     unsigned int uiAuthKeyLength, unsigned int uiAuthTagLength,
                     const unsigned char *pKey, int iIsRTP, int iIsSender, int iAllowRepeatTx,
                     unsigned int uiWindowSize);
  int32_t DisableSRTP(int iIsRTP, int iIsSender);
  // 0, or -1 for an identifier the path refuses (null or longer than 16 bytes).
  int32_t EnableSRTPMKI(int iIsRTP, unsigned int uiLength, unsigned char *pMki, int iIsSender);
  int32_t DisableSRTPMKI(int bIsSrtp, int iIsSender);
  int32_t StartRTPDump(const char *pszFileNameUTF8, RTPDirections eDirection);
  int32_t StopRTPDump(RTPDirections eDirection);
  virtual int32_t RegisterSendDataHook(DataHook &rHook);
  virtual int32_t DeregisterSendDataHook();
  virtual int32_t RegisterRecvDataHook(DataHook &rHook);
  virtual int32_t DeregisterRecvDataHook();
  virtual int32_t SetSendPreRecord(DataHook *pHook);
  virtual int32_t SetRecvPreRecord(DataHook *pHook);

  // ---- Thread bodies ----------------------------------------------------------------------
  static int DeliverFrameToRenderThread(void *pObject);
  static int ChannelRecvThreadFunction(void *pObject);
  bool DeliverFrameToRender();
  bool ChannelRecvProcess();

  int ModuleId() const { return _moduleId; }

 private:
  // The channel as a retransmission channel's source sees it.
  class RtxSource final : public ViERtxSource {
   public:
    explicit RtxSource(ViEChannel &rChannel) : _channel(rChannel) {}
    int32_t GetRemoteSSRC(uint32_t &ruiSsrc) override { return _channel.GetRemoteSSRC(ruiSsrc); }
    int32_t RemotePayloadType(uint8_t &rucPayloadType) override {
      return _channel.RemotePayloadType(&rucPayloadType);
    }

   private:
    ViEChannel &_channel;
  };

  // What the render thread touches: it outlives the channel when a stop gives up waiting.
  struct RenderState;

  int Id() const { return _traceId; }
  // The module's creation and its wiring to the receiver, the sender, the process thread and the
  // channel's feedback facets (Init, and SetZudoruMode for a channel without one): 0 or -1.
  int CreateRtpRtcpModule(ModuleRtpRtcpImpl *&rpModule);
  int WireRtpRtcp();
  void StopRenderThread();

  const int _channelDataType;
  const int _channelId;
  const int _engineId;
  const unsigned int _numberOfCores;
  const int _channelType;
  const int _moduleId;
  const int _traceId;
  ProcessThread &_moduleProcessThread;

  ModuleRtpRtcpImpl *_rtpRtcp = nullptr;
  VideoCodingModule *_vcm = nullptr;
  ViEReceiver *_vieReceiver = nullptr;
  ViESender *_vieSender = nullptr;
  ViEChannelSrtp *_srtp = nullptr;  // the four sessions; after the sender and receiver
  RtxSource _rtxSource{*this};
  std::atomic<bool> _processRegistered{false};
  std::atomic<bool> _vcmRegistered{false};

  CriticalSectionWrapper *_callbackCritsect;
  CriticalSectionWrapper *_dataCritsect;
  // Under the callback lock.
  int _keyFrameRequestCallback = 0;
  ViERTPObserver *_rtpObserver = nullptr;
  ViERTCPObserver *_rtcpObserver = nullptr;
  ViENetworkObserver *_networkObserver = nullptr;
  bool _packetTimeoutReported = false;
  Transport *_ptrExternalTransport = nullptr;
  ViEEffectFilter *_effectFilter = nullptr;
  ViENetQualityChange *_netQualityChange = nullptr;
  ViENetERR *_netErr = nullptr;
  ViENetOK *_netOk = nullptr;

  std::atomic<int> _waitForKeyFrame{0};
  const int64_t _createdUs;
  std::atomic<int> _receiveType{0};
  std::atomic<int> _pullReceive{0};
  std::atomic<ViENetworkCallback *> _networkCallback{nullptr};
  uint8_t *_recvBuffer = nullptr;  // the pull pump's thread only
  int _recvBufferSize = 0;

  std::atomic<uint32_t> _startBitrateBps{0};
  std::atomic<uint32_t> _minBitrateKbps{0};
  std::atomic<uint32_t> _maxBitrateKbps{0};

  // The adapters live from their first registration until the channel goes; the module holds a
  // reference to each while it is registered there. Under the callback lock.
  RtpRtcpPktLossRateImpl *_pktLossRate = nullptr;
  IDRRequestReceiveImpl *_idrRequest = nullptr;

  // Net-quality parameters, under the data lock.
  uint32_t _netQualityPeriodMs = 5000;
  float _netQualityValue1 = 10.0f;
  float _netQualityValue2 = 1.0f;
  int32_t _netQualityValue3 = 500;
  int32_t _netQualityValue4 = 100;

  std::atomic<int> _channelSnapshot{0};
  // The previous report-block pair of GetSendRtcpStatistics (API thread).
  uint32_t _prevCumulativeLost = 0;
  uint32_t _prevExtendedMax = 0;

  CriticalSectionWrapper *_encoderCritsect;
  ViEEncoder *_vieEncoder = nullptr;  // under the encoder lock
  std::atomic<int> _rtcpMode{kRtcpOff};

  std::shared_ptr<RenderState> _render;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_CHANNEL_CORE_VIE_CHANNEL_H
